/*
 * Turns any text into a small complete HTML page. TextToViewerHtml is the main entry: text without
 * a tag goes line by line into a paragraph page, anything else is reduced to its readable text and
 * set as one block. Both ways replace lone surrogates first and escape late, so the markup in a
 * result comes from the literals here and not from the input. Replacing surrogates twice changes
 * nothing more, so the functions can call one another freely. No state is kept between calls.
 */
#include "html/pipeline/uHtmlViewerPrepareCore.h"

#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/pipeline/uHtmlViewerScan.h"
#include "platform/rtl/Surrogates.h"

#include <string_view>

namespace kivHtml {

namespace {

// The back reference ties the end tag to the name that opened the element, so a hidden span is not
// ended by the end tag of a bold run inside it.
const QString AriaHiddenPattern =
    QStringLiteral("(?is)<([a-z][\\w:-]*)\\b[^>]*\\baria-hidden\\s*=\\s*[\"']true[\"'][^>]*>.*?</\\1\\s*>");
const QString LineBreakTagPattern = QStringLiteral("(?is)<br\\s*/?>");
// Table cells are left out on purpose of the list: their tags later become blanks, which keeps the
// cells of a row on one line.
const QString BlockEndTagPattern = QStringLiteral("(?is)</(?:p|div|tr|table|section|article|li|h[1-6])\\s*>");
const QString BlankRunPattern = QStringLiteral("[ \\t]{2,}");
// Two or more breaks, with white space between them, count as one run, so the reduced text keeps
// no empty lines.
const QString LineBreakRunPattern = QStringLiteral("(\\r?\\n\\s*){2,}");

const QString ViewerFallbackText = QStringLiteral("HTML-Inhalt konnte nicht direkt dargestellt werden.");

bool IsAsciiLetter(char16_t c)
{
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

QString ReplaceInvalidSurrogates(const QString &AText)
{
  // Only the places of surrogates are looked at one by one (the mail road asks this of a whole
  // document several times); a text without a lone one is handed back shared.
  const qsizetype n = AText.size();
  const char16_t *p = reinterpret_cast<const char16_t *>(AText.utf16());
  qsizetype i = NextSurrogateUnit(p, 0, n);
  for (; i < n; i = NextSurrogateUnit(p, i + 2, n))
    if (!(QChar::isHighSurrogate(p[i]) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])))
      break;
  if (i >= n)
    return AText;
  QString out = AText;
  // Asking for writable data detaches the copy from AText; index i stays valid, as both buffers
  // hold the same units.
  char16_t *q = reinterpret_cast<char16_t *>(out.data());
  while (i < n) {
    if (QChar::isHighSurrogate(q[i]) && i + 1 < n && QChar::isLowSurrogate(q[i + 1])) {
      i = NextSurrogateUnit(q, i + 2, n);
      continue;
    }
    // One unit is replaced by one unit, so the length holds. The search goes on at the very next
    // unit: in high, high, low only the first becomes "?", and the pair behind it survives.
    q[i] = u'?';
    i = NextSurrogateUnit(q, i + 1, n);
  }
  return out;
}

QString EscapeHtmlText(const QString &AText)
{
  const QString text = ReplaceInvalidSurrogates(AText);
  // Counts the growth: an ampersand becomes five characters (4 more), an angle bracket four (3
  // more). The writing loop below must treat the same characters, or the uninitialized buffer is
  // overrun or left partly unset. Five characters with one of each kind, "a<b&c", give 5 + 3 + 4 =
  // 12.
  qsizetype extra = 0;
  for (const QChar c : text)
    extra += c == u'&' ? 4 : (c == u'<' || c == u'>') ? 3 : 0;
  if (extra == 0)
    return text;
  // Written into a buffer of the final size: a mail of a million "<" must not pay an append each.
  QString out(text.size() + extra, Qt::Uninitialized);
  QChar *d = out.data();
  const auto put = [&d](std::u16string_view AEntity) {
    for (const char16_t e : AEntity)
      *d++ = QChar(e);
  };
  for (const QChar c : text) {
    if (c == u'&')
      put(u"&amp;");
    else if (c == u'<')
      put(u"&lt;");
    else if (c == u'>')
      put(u"&gt;");
    else
      *d++ = c;
  }
  return out;
}

QString EscapeHtmlLine(const QString &AText)
{
  if (!AText.contains(u'\t'))
    return EscapeHtmlText(AText);
  QString text = AText;
  return EscapeHtmlText(text.replace(u'\t', QStringLiteral("    ")));
}

int CountMarkupTags(const QString &AText)
{
  // "<[a-z!/][^>]*>" scanned: a tag start runs to the next ">"; without one no later start can
  // end either.
  const QStringView text = TrimAscii(QStringView(AText));
  int count = 0;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = text.indexOf(u'<', from);
    // A "<" as the last character has no name after it and cannot open a tag.
    if (at < 0 || at + 1 >= text.size())
      break;
    const char16_t c = text[at + 1].unicode();
    if (!IsAsciiLetter(c) && c != u'!' && c != u'/') {
      // Only the "<" itself is passed over, so a second one right behind it is still tested.
      from = at + 1;
      continue;
    }
    const qsizetype gt = text.indexOf(u'>', at + 2);
    if (gt < 0)
      break;
    ++count;
    from = gt + 1;
  }
  return count;
}

bool LooksLikePlainText(const QString &AText)
{
  const QString text = ReplaceInvalidSurrogates(AText);
  // Blank text is refused here, which sends it in TextToViewerHtml down to the fallback sentence
  // instead of an empty page.
  if (TrimAscii(QStringView(text)).isEmpty())
    return false;
  return CountMarkupTags(text) == 0;
}

QString PlainTextToHtmlDocument(const QString &AText)
{
  // Escaping comes before the breaks are inserted, otherwise the inserted tags would be escaped
  // too.
  QString text = EscapeHtmlText(AText);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
  text.replace(QStringLiteral("\n"), QStringLiteral("<br/>"));
  return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body style=\"font-family:Segoe UI, Arial, "
                        "sans-serif; font-size:14px; margin:16px;\">") +
         text + QStringLiteral("</body></html>");
}

QString PlainTextToParagraphHtml(const QString &AText)
{
  QString text = ReplaceInvalidSurrogates(AText);
  // Pairs are folded before single carriage returns; the other way round each CR LF would become
  // two breaks and add a spacer after every line.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  QStringList lines = text.split(u'\n');
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast(); // a final line break adds no empty line
  QString out = QStringLiteral("<html><head><meta charset=\"utf-8\"></head>"
                               "<body style=\"margin:10px; background:#ffffff; color:#000000; "
                               "font-family:Calibri, 'Segoe UI', Arial, sans-serif; font-size:11pt; line-height:1.35;\">");
  int blanks = 0;
  for (const QString &line : lines) {
    if (TrimAscii(QStringView(line)).isEmpty()) {
      // Five blank lines in a row give two spacers; the next line with text resets the count.
      if (++blanks <= 2)
        out += QStringLiteral("<div style=\"min-height:1.35em;\">&#160;</div>");
      continue;
    }
    blanks = 0;
    out += QStringLiteral("<div style=\"margin:0; white-space:pre-wrap; overflow-wrap:break-word;\">") +
           EscapeHtmlLine(line) + QStringLiteral("</div>");
  }
  out += QStringLiteral("</body></html>");
  return out;
}

QString TextToViewerHtml(const QString &AText)
{
  QString text = ReplaceInvalidSurrogates(AText);
  if (LooksLikePlainText(text))
    return PlainTextToParagraphHtml(text);
  // Once a complete body is found, all text outside the bodies is dropped; without one the whole
  // text goes on.
  if (FastContainsText(text, u"<body")) {
    // "(?is)<body\b[^>]*>(.*?)</body>", scanned: a large body would hit the pattern's limit.
    const QStringList bodies = ElementBlockContents(text, u"body");
    if (!bodies.isEmpty())
      text = bodies.join(QStringLiteral("\r\n\r\n"));
  }
  // Scanned, not matched: a limit hit of the lazy patterns would leave the blocks' text in view.
  const QString blank = QStringLiteral(" ");
  for (const QStringView name : {u"style", u"script", u"noscript", u"head"})
    text = ReplaceElementBlocks(text, name, blank);
  text = ReplaceHtmlComments(text, blank);
  if (FastContainsText(text, u"aria-hidden"))
    text = RegExReplace(text, AriaHiddenPattern, blank);
  // Breaks are taken from the tags before the remaining tags turn into blanks, otherwise all lines
  // would run together.
  text = RegExReplace(text, LineBreakTagPattern, QStringLiteral("\r\n"));
  text = RegExReplace(text, BlockEndTagPattern, QStringLiteral("\r\n"));
  text = ReplaceMarkupTags(text, blank);
  // Twice, so doubly escaped mail ("&amp;uuml;") reads right; every reference the parser knows.
  text = DecodeHtmlCharacterReferences(DecodeHtmlCharacterReferences(text));
  text = RegExReplace(text, BlankRunPattern, blank);
  text = RegExReplace(text, LineBreakRunPattern, QStringLiteral("\r\n"));
  text = TrimAscii(text);
  if (text.isEmpty())
    text = ViewerFallbackText;
  return PlainTextToHtmlDocument(text);
}

} // namespace kivHtml
