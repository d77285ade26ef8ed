// The mail road: damage that mail texts carry undone before the generic road takes over.
#include "html/pipeline/uHtmlViewerMailPrepare.h"

#include <QStringDecoder>
#include <QUrl>

#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.TagStart.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"
#include "html/pipeline/uHtmlViewerScan.h"

namespace kivHtml {

namespace {

// Turns the HTML of a mail into text the generic or the lenient road can parse. CleanMailHtml runs
// the repairs as a fixed chain of functions, each taking the whole text and returning a new one,
// and the two Prepare entries differ only in the road they hand the result to. Most steps look for
// a cheap sign of their damage first and return the text as it came when it is absent. The
// conditional comment steps use hand-written scanners in place of the patterns quoted beside them.
// No state is kept between calls; attachment data enters through AMessage alone.
const QString DoctypeText = QStringLiteral("<!doctype");
const QString Utf32MarkerPrefix = QStringLiteral("__KIVMAIL_UTF32_");

bool IsHexDigit(QChar c)
{
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Expects a character IsHexDigit has accepted, as nothing is checked here. The tests rely on the
// digits lying below the capitals and those below the small letters: 'F' gives 70 - 65 + 10 = 15.
int HexValue(QChar c)
{
  const char16_t u = c.unicode();
  if (u <= u'9')
    return u - u'0';
  if (u >= u'a')
    return u - u'a' + 10;
  return u - u'A' + 10;
}

// RepairQuotedPrintableArtefacts asks this about the character before an "=" inside a tag, to tell
// an attribute's own "=" from an escape.
bool IsAttributeNameChar(QChar c)
{
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' ||
         u == u':' || u == u'_';
}

// "\s" of the patterns: ASCII white space including the vertical tab.
bool IsPatternSpace(QChar c)
{
  const char16_t u = c.unicode();
  return u == u' ' || (u >= 9 && u <= 13);
}

// May return the size of the text, so callers test the bound before they read at the result.
qsizetype SkipPatternSpace(const QString &AText, qsizetype APos)
{
  while (APos < AText.size() && IsPatternSpace(AText[APos]))
    ++APos;
  return APos;
}

// The length test comes first, so a position close to the end gives false and callers need no
// check of their own.
bool AsciiAt(const QString &AText, qsizetype APos, QStringView AWord)
{
  return APos + AWord.size() <= AText.size() && SameTextAscii(QStringView(AText).mid(APos, AWord.size()), AWord);
}

// Length of "<![" \s* "endif" \s* "]" \s* "-->" at APos, 0 when there is none.
qsizetype ConditionalEndAt(const QString &AText, qsizetype APos)
{
  if (!AsciiAt(AText, APos, u"<!["))
    return 0;
  qsizetype p = SkipPatternSpace(AText, APos + 3);
  if (!AsciiAt(AText, p, u"endif"))
    return 0;
  p = SkipPatternSpace(AText, p + 5);
  if (p >= AText.size() || AText[p] != u']')
    return 0;
  p = SkipPatternSpace(AText, p + 1);
  if (!AsciiAt(AText, p, u"-->"))
    return 0;
  return p + 3 - APos;
}

// The opening "<!--" \s* "[if" \s+ (?!\!) [^\]]+ "]" \s* ">" of a non-negated conditional
// comment at APos; the position after it, or -1. The white space before the condition
// backtracks as in the pattern: with two or more blanks the lookahead already passes at the
// second one.
qsizetype ConditionalOpenEnd(const QString &AText, qsizetype APos)
{
  qsizetype p = SkipPatternSpace(AText, APos + 4);
  if (!AsciiAt(AText, p, u"[if"))
    return -1;
  p += 3;
  const qsizetype spaceEnd = SkipPatternSpace(AText, p);
  const qsizetype spaces = spaceEnd - p;
  if (spaces < 1)
    return -1;
  // With one blank the condition must start right there: "[if !mso]" is refused as negated and
  // "[if ]" as empty. With two blanks the second one already counts as the first character of the
  // condition, so neither test applies.
  if (spaces == 1 && (spaceEnd >= AText.size() || AText[spaceEnd] == u'!' || AText[spaceEnd] == u']'))
    return -1;
  const qsizetype bracket = AText.indexOf(u']', spaceEnd);
  if (bracket < 0)
    return -1;
  const qsizetype gt = SkipPatternSpace(AText, bracket + 1);
  if (gt >= AText.size() || AText[gt] != u'>')
    return -1;
  return gt + 1;
}

// "(?is)<!--\s*\[if\s+(?!\!)[^\]]+\]\s*>.*?<!\[\s*endif\s*\]\s*-->" by nothing, scanned: the lazy
// pattern would hit its limit on large mail and leave Outlook-only blocks in view.
QString RemoveConditionalBlocks(const QString &AText)
{
  // Positions handed to the replacer refer to AText, which stays unchanged during the scan, so
  // from and at need no correction after a removal.
  THtmlTextReplacer out(AText);
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = IndexOfExact(AText, u"<!--", from);
    if (at < 0)
      break;
    const qsizetype openEnd = ConditionalOpenEnd(AText, at);
    if (openEnd < 0) {
      from = at + 1;
      continue;
    }
    // The first end marker after the opening closes the block; openings in between are not
    // counted.
    qsizetype search = openEnd, endLength = 0, end = -1;
    for (;;) {
      end = IndexOfExact(AText, u"<![", search);
      if (end < 0)
        break;
      endLength = ConditionalEndAt(AText, end);
      if (endLength > 0)
        break;
      search = end + 1;
    }
    if (end < 0)
      break; // no later opening can find an end either
    out.Replace(at, end + endLength, QStringView());
    from = end + endLength;
  }
  return out.Result();
}

} // namespace

// Surrogates are replaced on entry so that the steps work on well-formed UTF-16, and once more on
// exit because the steps cut and join text.
QString CleanMailHtml(const QString &AHtml, const TMailViewerMessageDto &AMessage)
{
  QString text = CutDuplicatedDocument(AHtml);
  text = ReplaceInvalidSurrogates(text);
  text = InlineCidReferences(text, AMessage);
  // Has to precede the two steps below: a soft line break may split a marker or a conditional
  // comment, and their scanners find it only once the break is gone.
  text = RepairQuotedPrintableArtefacts(text);
  text = DecodeUtf32Markers(text);
  text = StripMsoConditionalComments(text);
  return ReplaceInvalidSurrogates(text);
}

QString PrepareMailHtml(const QString &AHtml, const TMailViewerMessageDto &AMessage,
                        const THtmlViewerPrepareOptions &AOptions, THtmlViewerJavaScriptResult &AJavaScript)
{
  return PrepareGenericHtml(CleanMailHtml(AHtml, AMessage), AOptions, AJavaScript);
}

// Cleans the unprepared mail text again, not the output of the first road, and reports no script
// result since this road runs none.
QString PrepareLenientMailHtml(const QString &AHtml, const TMailViewerMessageDto &AMessage)
{
  return PrepareLenientHtml(CleanMailHtml(AHtml, AMessage), false);
}

QString CutDuplicatedDocument(const QString &AHtml)
{
  // FastPosText counts from 1 and gives 0 for no match, unlike the indexOf calls elsewhere; hence
  // the "second - 1" when the first copy is taken.
  const qsizetype first = FastPosText(DoctypeText, AHtml);
  if (first == 0)
    return AHtml;
  // Nine is the length of "<!doctype", so the search resumes behind the first one.
  const qsizetype second = FastPosText(DoctypeText, AHtml, first + 9);
  if (second == 0)
    return AHtml;
  // A second doctype alone is not enough: at least 16 "<br" must stand before it, counted from the
  // start of the text. With 15 the text comes back whole.
  int breaks = 0;
  for (qsizetype p = FastPosText(u"<br", AHtml); p > 0 && p < second; p = FastPosText(u"<br", AHtml, p + 3))
    ++breaks;
  if (breaks <= 15)
    return AHtml;
  QStringView kept = QStringView(AHtml).left(second - 1);
  // Strips the separator between the copies from the end backwards, white space and one break tag
  // per round, until a round finds no tag. "</p><br> <br/>" ends as "</p>" after two cutting
  // rounds.
  for (;;) {
    qsizetype n = kept.size();
    while (n > 0 && kept[n - 1].unicode() <= 0x20)
      --n;
    kept = kept.left(n);
    bool cut = false;
    for (const QStringView tail : {QStringView(u"<br>"), QStringView(u"<br/>"), QStringView(u"<br />"),
                                   QStringView(u"</br>")}) {
      if (FastEndsText(tail, kept)) {
        kept.chop(tail.size());
        cut = true;
        break;
      }
    }
    if (!cut)
      break;
  }
  // The cut may have taken the end tags along, so those of body and html are added when their
  // start tag is there, body first to keep the nesting.
  QString result = kept.toString();
  if (FastContainsText(result, u"<body") && !FastContainsText(result, u"</body"))
    result += QStringLiteral("</body>");
  if (FastContainsText(result, u"<html") && !FastContainsText(result, u"</html"))
    result += QStringLiteral("</html>");
  return result;
}

// ---- Inline attachments ------------------------------------------------------------------------

namespace {

// RFC 2045 token characters: printable ASCII without blanks and tspecials.
bool IsMimeTokenChar(QChar c)
{
  // Characters from 0x7F up are refused too, so an accepted type is pure ASCII without quotes,
  // blanks or semicolons.
  const char16_t u = c.unicode();
  if (u <= 0x20 || u >= 0x7F)
    return false;
  return !QStringView(u"()<>@,;:\\\"/[]?=").contains(QChar(u));
}

bool IsMimeToken(QStringView AText)
{
  if (AText.isEmpty())
    return false;
  for (QChar c : AText)
    if (!IsMimeTokenChar(c))
      return false;
  return true;
}

} // namespace

QString SafeInlineMimeType(const QString &AMimeType)
{
  const QStringView text = TrimAscii(QStringView(AMimeType));
  // A second slash fails as a token character, and so does a parameter: "image/png" is kept, while
  // "image/png; name=a" becomes the fallback type.
  const qsizetype slash = text.indexOf(u'/');
  if (slash > 0 && IsMimeToken(text.left(slash)) && IsMimeToken(text.mid(slash + 1)))
    return text.toString();
  return QStringLiteral("application/octet-stream");
}

bool SanitizeInlineBase64(const QString &AContent, QString &AClean)
{
  // Cleared before AContent is read, so both must not be the same object; after a false result it
  // is empty.
  AClean.clear();
  QString clean;
  clean.reserve(AContent.size());
  for (QChar c : AContent) {
    const char16_t u = c.unicode();
    if (u == u' ' || u == u'\t' || u == u'\r' || u == u'\n' || u == u'\f' || u == 0x0B)
      continue;
    const bool alphabet = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
                          u == u'+' || u == u'/' || u == u'=';
    if (!alphabet)
      return false;
    clean.append(c);
  }
  if (clean.isEmpty())
    return false;
  qsizetype padding = 0;
  while (padding < clean.size() && padding < 2 && clean[clean.size() - 1 - padding] == u'=')
    ++padding;
  // Computes the decoded size without decoding. "QUJDRA==" gives 8 / 4 * 3 - 2 = 4 bytes, and the
  // unpadded "QUJDRA" gives 3 + 1 = 4 as well. A size equal to the limit still passes.
  const qsizetype decoded = clean.size() / 4 * 3 + (clean.size() % 4 ? (clean.size() % 4) - 1 : 0) - padding;
  if (decoded > KInlineAttachmentMaxBytes)
    return false;
  AClean = clean;
  return true;
}

QString TrustedInlineFileUrl(const QString &AFilePath)
{
  const QString path = TrimAscii(AFilePath);
  if (path.isEmpty())
    return QString();
  // The URL is built from the path the loader returns, not from the one the mail names.
  const QString canonical = SharedBrowserResourceLoader().ResolveLocalFilePath(path);
  if (canonical.isEmpty())
    return QString();
  // Everything but unreserved characters and "/" escaped: nothing of the path can end the
  // attribute or the URL it stands in.
  return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(canonical, "/"));
}

QString InlineCidReferences(const QString &AHtml, const TMailViewerMessageDto &AMessage)
{
  QString text = AHtml;
  for (const TMailViewerAttachmentDto &a : AMessage.Attachments) {
    // Content ids are often written in angle brackets while the markup refers to them without, so
    // the bare id is compared.
    QString id = TrimAscii(a.ContentId);
    id.remove(u'<');
    id.remove(u'>');
    if (id.isEmpty())
      continue;
    QString replacement;
    // Embedded content goes before a file path. When it is present but refused, the attachment is
    // skipped and its path is not tried, so the reference stays as it was.
    if (!TrimAscii(QStringView(a.ContentBase64)).isEmpty()) {
      QString content;
      if (!SanitizeInlineBase64(a.ContentBase64, content))
        continue;
      replacement = QStringLiteral("data:") + SafeInlineMimeType(a.MimeType) + QStringLiteral(";base64,") + content;
    } else if (!TrimAscii(QStringView(a.FilePath)).isEmpty()) {
      replacement = TrustedInlineFileUrl(a.FilePath);
      if (replacement.isEmpty())
        continue;
    } else {
      continue;
    }
    text.replace(QStringLiteral("cid:") + id, replacement, Qt::CaseInsensitive);
    // The bracketed spelling needs its own pass, because the "<" after "cid:" keeps the first one
    // from matching it.
    text.replace(QStringLiteral("cid:<") + id + u'>', replacement, Qt::CaseInsensitive);
  }
  return text;
}

// ---- Quoted-printable leftovers ----------------------------------------------------------------

bool HasQuotedPrintableArtefacts(const QString &AHtml)
{
  // Counts different kinds of leftovers, not occurrences: any number of plain "=3D" is one hit and
  // leaves the text alone, while a single "=3D&quot;" contains two kinds and is enough. The search
  // is case-sensitive.
  int hits = 0;
  for (const QStringView t : {QStringView(u"=3D"), QStringView(u"3D&quot;"), QStringView(u"=E2=80"),
                              QStringView(u"?=\"\""), QStringView(u"=C2=")}) {
    if (IndexOfExact(AHtml, t) >= 0 && ++hits >= 2)
      return true;
  }
  return false;
}

QString DecodeQuotedPrintableBytes(const QByteArray &ABytes)
{
  if (ABytes.isEmpty())
    return QString();
  // Stateless makes a sequence cut off at the end an error instead of being held for a next call,
  // and ConvertInitialBom keeps leading BOM bytes as U+FEFF.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                  QStringConverter::Flag::ConvertInitialBom);
  // The assignment to QString performs the conversion; hasError tells nothing useful before it.
  const QString text = utf8.decode(ABytes);
  if (!utf8.hasError() && !text.contains(QChar(0xFFFD)))
    return text;
  // One character per byte: 0xE4 alone is no valid UTF-8 and becomes U+00E4, while 0x80 goes
  // through the table and becomes the euro sign.
  QString out(ABytes.size(), Qt::Uninitialized);
  QChar *d = out.data();
  for (const char ch : ABytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80 && b <= 0x9F) {
      const char16_t mapped = Windows1252HighControlCharacter(b);
      *d++ = QChar(mapped ? mapped : char16_t(0xFFFD));
    } else {
      *d++ = QChar(char16_t(b));
    }
  }
  return out;
}

QString RepairQuotedPrintableArtefacts(const QString &AHtml)
{
  if (!HasQuotedPrintableArtefacts(AHtml))
    return AHtml;
  const qsizetype n = AHtml.size();
  const QStringView text(AHtml);
  QString out;
  out.reserve(n);
  bool inTag = false;
  QByteArray bytes;
  qsizetype i = 0, pending = 0; // characters from pending to i are copied as they are
  while (i < n) {
    const QChar c = AHtml[i];
    // Only a "<" that opens markup starts a tag: after the "<" of "Preis <10" the words are text
    // and their escapes are decoded.
    if (c == u'<' && StartsHtmlTag(text, i)) {
      inTag = true;
      ++i;
      continue;
    }
    if (c == u'>') {
      inTag = false;
      ++i;
      continue;
    }
    if (c != u'=') {
      ++i;
      continue;
    }
    // A soft line break is dropped inside tags as well as in text, together with all CR and LF
    // directly behind it.
    if (i + 1 < n && (AHtml[i + 1] == u'\r' || AHtml[i + 1] == u'\n')) {
      out.append(text.mid(pending, i - pending));
      i += 1;
      while (i < n && (AHtml[i] == u'\r' || AHtml[i] == u'\n'))
        ++i;
      pending = i;
      continue;
    }
    // Inside a tag an "=" right after a name character separates name and value: in "width=10" it
    // must not be read as the byte 0x10.
    if (!inTag || i == 0 || !IsAttributeNameChar(AHtml[i - 1])) {
      bytes.clear();
      qsizetype j = i;
      for (;;) {
        if (j + 2 < n && AHtml[j] == u'=' && IsHexDigit(AHtml[j + 1]) && IsHexDigit(AHtml[j + 2])) {
          // Bytes are gathered over the whole run, since one character may take several escapes:
          // "=E2=80=93" collects E2 80 93, which decode together to U+2013.
          bytes.append(char(HexValue(AHtml[j + 1]) * 16 + HexValue(AHtml[j + 2])));
          j += 3;
          continue;
        }
        // A soft line break between the escapes of one character must not split it: the run
        // goes on after the break when another escape follows.
        qsizetype k = j + 1;
        if (bytes.isEmpty() || j >= n || AHtml[j] != u'=' || k >= n || (AHtml[k] != u'\r' && AHtml[k] != u'\n'))
          break;
        while (k < n && (AHtml[k] == u'\r' || AHtml[k] == u'\n'))
          ++k;
        // No escape follows the break, so j stays on its "=" and the outer loop removes the break
        // in its next round.
        if (!(k + 2 < n && AHtml[k] == u'=' && IsHexDigit(AHtml[k + 1]) && IsHexDigit(AHtml[k + 2])))
          break;
        j = k;
      }
      if (!bytes.isEmpty()) {
        out.append(text.mid(pending, i - pending));
        out.append(DecodeQuotedPrintableBytes(bytes));
        i = j;
        pending = j;
        continue;
      }
    }
    ++i; // an "=" that is copied
  }
  out.append(text.mid(pending));
  // The first three patterns cannot match without their literal part; skipping them saves a
  // scan of every word boundary of large mail.
  if (out.contains(u"3D&quot;")) {
    // Handles a value quoted twice: class="3D&quot;a&quot;" becomes class="a".
    out = RegExReplace(out, QStringLiteral("(?is)=\\s*\"3D&quot;([^<>\"\\r\\n]*?)&quot;\"=?"), QStringLiteral("=\"$1\""));
    // Handles the form the loop leaves alone because its "=" follows an attribute name:
    // class=3D&quot;a&quot; becomes class="a".
    out = RegExReplace(out, QStringLiteral("(?is)\\b([a-zA-Z_:][a-zA-Z0-9_:\\-]*)\\s*=\\s*3D&quot;([^<>\"\\r\\n]*?)&quot;"),
                       QStringLiteral("$1=\"$2\""));
  }
  if (out.contains(u"?=\"\""))
    out = RegExReplace(out, QStringLiteral("(?is)\\?=\"\""), QString());
  // Applies to repaired texts only; the early return above leaves the white space of other mails
  // as it is.
  return CollapseWhitespaceRuns(out);
}

// ---- Astral markers and Office comments --------------------------------------------------------

QString DecodeUtf32Markers(const QString &AHtml)
{
  qsizetype at = AHtml.indexOf(Utf32MarkerPrefix);
  if (at < 0)
    return AHtml;
  const qsizetype n = AHtml.size();
  QString out;
  out.reserve(n);
  qsizetype copied = 0;
  while (at >= 0) {
    out.append(QStringView(AHtml).mid(copied, at - copied));
    const qsizetype digits = at + Utf32MarkerPrefix.size();
    // The bound is tested before the reads. A marker is the prefix, six hex digits and two
    // underscores: "__KIVMAIL_UTF32_01F600__" gives U+1F600, stored as a surrogate pair.
    bool valid = digits + 8 <= n && AHtml[digits + 6] == u'_' && AHtml[digits + 7] == u'_';
    char32_t value = 0;
    for (int k = 0; valid && k < 6; ++k) {
      if (!IsHexDigit(AHtml[digits + k]))
        valid = false;
      else
        value = value * 16 + char32_t(HexValue(AHtml[digits + k]));
    }
    // Values beyond Unicode and lone surrogate values are no characters, so such a marker stays in
    // the text.
    if (valid && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
      const char32_t cp[1] = {value};
      out.append(QString::fromUcs4(cp, 1));
      copied = digits + 8;
    } else {
      // Only the prefix is copied and the search goes on behind it, so the loop advances and a
      // marker starting there is still found.
      out.append(Utf32MarkerPrefix);
      copied = digits;
    }
    at = AHtml.indexOf(Utf32MarkerPrefix, copied);
  }
  out.append(QStringView(AHtml).mid(copied));
  return out;
}

namespace {

// Removes every match of a pattern that starts with ALead (ASCII case ignored); AMatchEnd gives
// the end of the match at a lead position, or -1.
template <typename F>
QString RemoveLeadMatches(const QString &AText, QStringView ALead, F AMatchEnd)
{
  THtmlTextReplacer out(AText);
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = IndexOfAscii(AText, ALead, from);
    if (at < 0)
      break;
    // AMatchEnd receives the position behind the lead and returns one in the same text. The
    // callers' lambdas read text by reference, which works because it is assigned only after this
    // function has returned.
    const qsizetype end = AMatchEnd(at + ALead.size());
    if (end < 0) {
      from = at + 1;
      continue;
    }
    out.Replace(at, end, QStringView());
    from = end;
  }
  return out.Result();
}

// \s+ "!" [^\]]+ "]" \s* ">" from APos (after "[if" or "[ if"); the end or -1.
qsizetype NegatedConditionEnd(const QString &AText, qsizetype APos)
{
  const qsizetype bang = SkipPatternSpace(AText, APos);
  // At least one blank must precede the "!". No backtracking is needed here as in
  // ConditionalOpenEnd, because "!" is no white space.
  if (bang == APos || bang >= AText.size() || AText[bang] != u'!')
    return -1;
  if (bang + 1 >= AText.size() || AText[bang + 1] == u']')
    return -1;
  const qsizetype bracket = AText.indexOf(u']', bang + 1);
  if (bracket < 0)
    return -1;
  const qsizetype gt = SkipPatternSpace(AText, bracket + 1);
  return gt < AText.size() && AText[gt] == u'>' ? gt + 1 : -1;
}

} // namespace

QString StripMsoConditionalComments(const QString &AHtml)
{
  // Blocks meant for Office go with their content. The four passes below remove only the markers
  // of negated blocks, so "<!--[if !mso]><!-->text<!--<![endif]-->" leaves "text".
  QString text = RemoveConditionalBlocks(AHtml);
  // "(?is)<!--\s*\[if\s+![^\]]+\]\s*>\s*(?:<!-->|<!---->)": the opening of a negated block.
  text = RemoveLeadMatches(text, u"<!--", [&text](qsizetype APos) -> qsizetype {
    const qsizetype p = SkipPatternSpace(text, APos);
    if (!AsciiAt(text, p, u"[if"))
      return -1;
    qsizetype q = NegatedConditionEnd(text, p + 3);
    if (q < 0)
      return -1;
    q = SkipPatternSpace(text, q);
    // The results add the marker lengths, 5 for "<!-->" and 7 for "<!---->". Without either of
    // them the comment still hides its content, and the opening stays.
    if (AsciiAt(text, q, u"<!-->"))
      return q + 5;
    return AsciiAt(text, q, u"<!---->") ? q + 7 : -1;
  });
  // "(?is)<!--\s*<!\[endif\]\s*-->": its closing.
  text = RemoveLeadMatches(text, u"<!--", [&text](qsizetype APos) -> qsizetype {
    const qsizetype p = SkipPatternSpace(text, APos);
    if (!AsciiAt(text, p, u"<![endif]"))
      return -1;
    const qsizetype q = SkipPatternSpace(text, p + 9);
    return AsciiAt(text, q, u"-->") ? q + 3 : -1;
  });
  // "(?is)<!\[\s*if\s+![^\]]+\]\s*>": the opening of a revealed negated block.
  text = RemoveLeadMatches(text, u"<![", [&text](qsizetype APos) -> qsizetype {
    const qsizetype p = SkipPatternSpace(text, APos);
    return AsciiAt(text, p, u"if") ? NegatedConditionEnd(text, p + 2) : -1;
  });
  // "(?is)<!\[\s*endif\s*\]>": its closing.
  text = RemoveLeadMatches(text, u"<![", [&text](qsizetype APos) -> qsizetype {
    qsizetype p = SkipPatternSpace(text, APos);
    if (!AsciiAt(text, p, u"endif"))
      return -1;
    p = SkipPatternSpace(text, p + 5);
    // "]" and ">" must touch, so a "<![endif]-->" is not taken for this closing.
    return AsciiAt(text, p, u"]>") ? p + 2 : -1;
  });
  return text;
}

} // namespace kivHtml
