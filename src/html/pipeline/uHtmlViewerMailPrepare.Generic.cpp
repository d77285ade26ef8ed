// The generic and the lenient road and the extraction steps they share.
#include "html/pipeline/uHtmlViewerMailPrepare.h"

#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/pipeline/kivHtml.PrimaryContent.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"
#include "html/pipeline/uHtmlViewerRepair.h"
#include "html/pipeline/uHtmlViewerScan.h"
#include "platform/rtl/Exception.h"

namespace kivHtml {

namespace {

const QString BodyTagPattern = QStringLiteral("(?is)<body\\b([^>]*)>");
const QString Blank = QStringLiteral(" ");
const QString CrLf = QStringLiteral("\r\n");

// The attribute text of the first body tag without the blanks around it; empty when there is no
// such tag.
QString BodyAttributesOf(const QString &AText)
{
  const TRegexMatch m = RegExMatch(AText, BodyTagPattern);
  return m.Success() ? TrimAscii(m.Captured(1)) : QString();
}

// First element with that tag name (ASCII case ignored) in document order.
const THtmlNode *FindFirstElement(const THtmlNode *ARoot, QStringView ATag)
{
  // Uses its own stack instead of recursion, so deeply nested markup cannot exhaust the call
  // stack.
  std::vector<const THtmlNode *> stack;
  if (ARoot)
    stack.push_back(ARoot);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnElement && SameTextAscii(n->TagName, ATag))
      return n;
    // Pushed from last to first, so that the first child is taken next and the walk keeps document
    // order.
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return nullptr;
}

// "(?is)<\?xml\b.*?\?>" replaced by a blank, scanned.
QString ReplaceXmlDeclarations(const QString &AText)
{
  THtmlTextReplacer out(AText);
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = IndexOfAscii(AText, u"<?xml", from);
    if (at < 0)
      break;
    // Stands for the word boundary of the pattern: a longer name such as xmlfoo is no match, and
    // the search goes on one character later.
    if (at + 5 < AText.size() && IsRegExWordChar(AText[at + 5])) {
      from = at + 1;
      continue;
    }
    // Without an end mark here no later declaration has one either, so the rest of the text stays
    // as it is.
    const qsizetype end = AText.indexOf(u"?>", at + 5);
    if (end < 0)
      break;
    out.Replace(at, end + 2, Blank);
    from = end + 2;
  }
  return out.Result();
}

// Position after "<o:" [^>]+ ">" or "</o:" [^>]+ ">" starting at APos (the prefix already
// matched, APrefixLength long); -1 when the tag has no name or no end.
qsizetype OfficeTagEnd(const QString &AText, qsizetype APos, qsizetype APrefixLength)
{
  const qsizetype nameStart = APos + APrefixLength;
  const qsizetype gt = AText.indexOf(u'>', nameStart);
  if (gt < 0 || gt == nameStart)
    return -1;
  return gt + 1;
}

// "(?is)<o:[^>]+>.*?</o:[^>]+>" replaced by a blank, scanned.
QString ReplaceOfficeElements(const QString &AText)
{
  THtmlTextReplacer out(AText);
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = IndexOfAscii(AText, u"<o:", from);
    if (at < 0)
      break;
    const qsizetype openEnd = OfficeTagEnd(AText, at, 3);
    if (openEnd < 0) {
      if (AText.indexOf(u'>', at + 3) < 0)
        break; // no later opening has an end either
      from = at + 1;
      continue;
    }
    // Looks for the first complete closing tag with the o: prefix, whatever its name, as the lazy
    // pattern would. With one o: element inside another, the replaced part ends at the inner
    // closing tag.
    qsizetype search = openEnd, closeEnd = -1;
    for (;;) {
      const qsizetype close = IndexOfAscii(AText, u"</o:", search);
      if (close < 0)
        break;
      closeEnd = OfficeTagEnd(AText, close, 4);
      if (closeEnd >= 0)
        break;
      search = close + 1;
    }
    // No complete closing tag follows, so a later opening could not find one either.
    if (closeEnd < 0)
      break;
    out.Replace(at, closeEnd, Blank);
    from = closeEnd;
  }
  return out.Result();
}

// "(?is)<o:p\b[^>]*>(.*?)</o:p>" by "$1", scanned.
QString UnwrapOfficeParagraphs(const QString &AText)
{
  // Works from the spans of the o:p elements; text without them is returned unchanged.
  const QList<THtmlElementBlockSpan> spans = ElementBlockSpans(AText, u"o:p");
  if (spans.isEmpty())
    return AText;
  THtmlTextReplacer out(AText);
  // Replaces the whole element by what lies between its tags, so the text survives.
  for (const THtmlElementBlockSpan &s : spans)
    out.Replace(s.Start, s.End, QStringView(AText).mid(s.ContentStart, s.ContentEnd - s.ContentStart));
  return out.Result();
}

} // namespace

// Turns two or more whitespace characters in a row into one blank. A single one stays as it is,
// even a line break, and no-break spaces do not count as whitespace here.
QString CollapseWhitespaceRuns(const QString &AText)
{
  const auto space = [](char16_t u) { return u == u' ' || (u >= 9 && u <= 13); };
  THtmlTextReplacer out(AText);
  const char16_t *d = reinterpret_cast<const char16_t *>(AText.constData());
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (!space(d[i]) || i + 1 >= n || !space(d[i + 1]))
      continue;
    qsizetype j = i + 2;
    while (j < n && space(d[j]))
      ++j;
    out.Replace(i, j, Blank);
    // The loop's own step then moves to j, the first character after the run. For "a", blank, line
    // feed, blank, "b" the run is 1 to 3, j is 4, and the scan goes on at 4.
    i = j - 1;
  }
  return out.Result();
}

// Puts the parts together without escaping, so the caller must pass finished markup and attribute
// text.
QString AssemblePreparedDocument(const QString &AStyleBlocks, const QString &ABodyAttributes, const QString &AContent)
{
  QString out;
  // The 80 covers the 62 characters of fixed markup, so appending does not need to enlarge the
  // buffer.
  out.reserve(AStyleBlocks.size() + ABodyAttributes.size() + AContent.size() + 80);
  out += QStringLiteral("<html><head><meta charset=\"utf-8\">");
  out += AStyleBlocks;
  out += QStringLiteral("</head><body");
  if (!ABodyAttributes.isEmpty()) {
    out += u' ';
    out += ABodyAttributes;
  }
  out += u'>';
  out += AContent;
  out += QStringLiteral("</body></html>");
  return out;
}

// The generic road: plain text leaves early, then scripts run, styles and body attributes are
// taken out, and the rest is stripped, repaired and wrapped again. AJavaScript is reset first, so
// the early returns do not leave an old result in it.
QString PrepareGenericHtml(const QString &AHtml, const THtmlViewerPrepareOptions &AOptions,
                           THtmlViewerJavaScriptResult &AJavaScript)
{
  AJavaScript = THtmlViewerJavaScriptResult();
  QString text = TrimAscii(ReplaceInvalidSurrogates(AHtml));
  if (text.isEmpty())
    return PlainTextToHtmlDocument(QString());
  if (LooksLikePlainText(text))
    return PlainTextToParagraphHtml(text);

  // Runs before the extraction, so that styles, body attributes and content come from the script's
  // output when it was applied.
  if (RunHtmlViewerJavaScript(text, AOptions, AJavaScript) && AJavaScript.Applied)
    text = AJavaScript.OutputHtml;
  // Attributes and styles are read before stripping and repair, so those steps cannot change or
  // remove them.
  const QString bodyAttributes = BodyAttributesOf(text);
  const QString styleBlocks = CollectStyleBlocks(text);
  text = StripNonContentMarkup(text);
  text = RepairHtmlMarkup(text, AOptions.ContentProfile == THtmlViewerContentProfile::hvcpGeneric);
  text = ReplaceInvalidSurrogates(text);
  // Tested after stripping, so that removed comments and Office tags do not count towards the
  // number of tags.
  if (IsTextLikeHtml(text))
    return PlainTextToHtmlDocument(FlattenTextLikeHtml(text));

  QString content = text;
  if (FastContainsText(text, u"<body")) {
    // "(?is)<body\b[^>]*>(.*?)</body>", scanned so that a large body never hits the limit.
    const QStringList bodies = ElementBlockContents(text, u"body");
    // Several body elements are joined with a rule between them. Without a complete one the whole
    // text remains the content.
    if (!bodies.isEmpty())
      content = bodies.join(QStringLiteral("<hr/>"));
  }
  // Replaces eight or more question marks by one blank, even with whitespace between them; seven
  // stay.
  content = RegExReplace(content, QStringLiteral("(?is)(?:\\?\\s*){8,}"), Blank);
  content = CollapseWhitespaceRuns(content);
  return AssemblePreparedDocument(styleBlocks, bodyAttributes, content);
}

// The lenient road runs no script and does not strip Office markup. It prefers the primary content
// over the whole body.
QString PrepareLenientHtml(const QString &AHtml, bool AFormsKept)
{
  QString text = TrimAscii(ReplaceInvalidSurrogates(AHtml));
  if (text.isEmpty())
    return PlainTextToHtmlDocument(QString());
  if (LooksLikePlainText(text))
    return PlainTextToParagraphHtml(text);
  // Comes before the extraction, so styles, body and attributes are read from the same repaired
  // text.
  text = RepairHtmlMarkup(text, AFormsKept);
  const QString styleBlocks = CollectStyleBlocks(text);
  QString content = ReplaceInvalidSurrogates(ExtractBodyInner(text));
  const QString primary = ReplaceInvalidSurrogates(ExtractPrimaryContent(text));
  // The body serves as the content when the search finds nothing or just blanks.
  if (!TrimAscii(QStringView(primary)).isEmpty())
    content = primary;
  // A blank body falls back to the whole repaired text, so that content outside it is not lost.
  if (TrimAscii(QStringView(content)).isEmpty())
    content = text;
  return AssemblePreparedDocument(styleBlocks, BodyAttributesOf(text), content);
}

// Looks for the part of the page that holds the main text, first by scoring the node tree, then by
// the main and article tags. An empty result means that nothing was found, and the caller keeps
// the body.
QString ExtractPrimaryContent(const QString &AHtml)
{
  QString bodyText = ReplaceInvalidSurrogates(ExtractBodyInner(AHtml));
  if (TrimAscii(QStringView(bodyText)).isEmpty())
    bodyText = ReplaceInvalidSurrogates(AHtml);
  // Wraps the content in a document of its own, so that the tree has a body to search even when
  // the input has no body tag.
  const QString scratch = QStringLiteral("<html><head><meta charset=\"utf-8\">") + CollectStyleBlocks(AHtml) +
                          QStringLiteral("</head><body>") + bodyText + QStringLiteral("</body></html>");
  QString result;
  bool found = false;
  try {
    // The search keeps plain pointers into the stylesheet and the node tree, so both must live
    // until result has been written as text.
    const std::unique_ptr<THtmlCssStylesheet> sheet = ParseHtmlStylesheet(AHtml, 0);
    const std::unique_ptr<THtmlNode> root = ParseHtmlNodeTree(scratch);
    const THtmlNode *body = FindFirstElement(root.get(), u"body");
    // Beyond the heuristics' budget the search is skipped (its work grows with siblings times
    // subtree sizes) and the main/article fallback answers.
    if (body && PrimaryContentWithinBudget(body)) {
      // The body's style is resolved on top of the default style. The search gets a separate
      // default style as parent, because it starts at the body itself.
      THtmlResolvedStyle base, bodyStyle, parent;
      InitDefaultResolvedStyle(base);
      ResolveHtmlNodeStyle(body, base, sheet.get(), bodyStyle);
      InitDefaultResolvedStyle(parent);
      TContentStats stats;
      TPrimaryContentSearch search;
      search.Stylesheet = sheet.get();
      FindPrimaryContentNode(body, parent, false, stats, search);
      if (search.BestNode) {
        // If the body itself is the best node its children are written directly; otherwise the
        // chosen node is rendered within the body.
        result = search.BestNode != body ? RenderPrimaryContent(body, search.BestNode, bodyStyle, sheet.get())
                                         : SerializeHtmlChildrenWithComputedStyles(body, bodyStyle, sheet.get());
        // Set after the rendering, so an exception thrown there still leads to the fallback below.
        found = true;
      }
    }
  } catch (const Exception &e) {
    // The error is not passed on: it is logged if logging is enabled, and the tag search takes
    // over.
    if (MailComponentLogEnabled())
      MailComponentLog(QStringLiteral("MAILHTML"),
                       QStringLiteral("lenient DOM primary-content extraction skipped: ") + e.Message());
  }
  if (found)
    return result;
  // "(?is)<main\b[^>]*>(.*?)</main>", then the same for article, scanned.
  for (const QStringView tag : {QStringView(u"main"), QStringView(u"article")}) {
    // A main element wins over an article even if the article comes first in the text. Of several
    // elements the first is used.
    const QList<THtmlElementBlockSpan> spans = ElementBlockSpans(bodyText, tag);
    if (!spans.isEmpty())
      return TrimAscii(bodyText.mid(spans.first().ContentStart, spans.first().ContentEnd - spans.first().ContentStart));
  }
  return QString();
}

// Recognises plain text that merely carries a few tags: at most two of them, no link with href,
// and one of the signs tested at the end. Text without such a sign is treated as ordinary markup.
bool IsTextLikeHtml(const QString &AHtml)
{
  const QString text = TrimAscii(AHtml);
  if (text.isEmpty())
    return false;
  if (RegExIsMatch(text, QStringLiteral("(?is)<a\\b[^>]*\\bhref\\s*=")) || CountMarkupTags(text) > 2)
    return false;
  return FastContainsText(text, u"{behavior:url(#default#VML)}") || text.contains(u"&#43;") ||
         FastContainsText(text, u"http://") || FastContainsText(text, u"https://");
}

// Turns such text into lines and paragraphs by patterns, many of them for German business mail.
// Later steps work on the breaks set by earlier ones, so their order matters.
QString FlattenTextLikeHtml(const QString &AHtml)
{
  const TRegExOptions caseless = TRegExOptions(TRegExOption::roIgnoreCase);
  const TRegExOptions caselessDotAll = TRegExOption::roIgnoreCase | TRegExOption::roSingleLine;
  const TRegExOptions none = TRegExOptions(TRegExOption::roNone);
  const QString paragraph = QStringLiteral("\r\n\r\n");
  QString text = TrimAscii(ReplaceInvalidSurrogates(AHtml));
  // Removes style rules at the start of the text: "p {color:red} Hello" becomes "Hello". The
  // braces must contain a colon, so "a {b} c" stays.
  text = RegExReplace(text, QStringLiteral("^\\s*(?:[a-z\\\\\\.\\#\\:\\*\\s,_-]+\\{(?=[^{}]*:)[^{}]*\\}\\s*)+"),
                      QString(), caselessDotAll);
  // Tags go before the references are decoded; a decoded less-than sign would otherwise look like
  // the start of a tag.
  text = ReplaceMarkupTags(text, Blank);
  // The second pass resolves references that were escaped twice: an escaped ampersand followed by
  // #43; first becomes the reference and then a plus sign.
  text = DecodeHtmlCharacterReferences(DecodeHtmlCharacterReferences(text));
  text.replace(QStringLiteral(" -- "), paragraph);
  // A word of at least four letters after a full stop starts a new paragraph: "Hallo" does, "Der"
  // does not.
  text = RegExReplace(text, QString::fromUtf8("\\.\\s+([A-ZÄÖÜ][a-zäöüß]{3,})"), QStringLiteral(".") + paragraph + "$1");
  text = RegExReplace(text, QString::fromUtf8(":\\s+([A-ZÄÖÜ][^:]{8,40}\\s+:)"), QStringLiteral(":") + CrLf + "$1",
                      caseless);
  text = RegExReplace(text, QStringLiteral("\\s+(https?://\\S+)"), CrLf + "$1", caseless);
  // Case counts here, because the capitals mark the phrase: "Sales Team / Berlin" gets its own
  // line, "and / or" does not.
  text = RegExReplace(text, QStringLiteral("\\s+([A-Z][a-z]+(?:\\s+[A-Z][a-z]+){0,3}\\s*/\\s*[A-Z][a-z]+)"), CrLf + "$1",
                      none);
  text = RegExReplace(text, QStringLiteral("\\s+(E-Mail:\\s*)"), CrLf + "$1", caseless);
  text = RegExReplace(text, QStringLiteral("\\s+(Tel\\.:\\s*)"), CrLf + "$1", caseless);
  text = RegExReplace(text, QStringLiteral("\\s+(P\\.S\\.:)"), paragraph + "$1", caseless);
  text = RegExReplace(text, QString::fromUtf8("\\s+(Sie möchten keine Mails mehr erhalten\\?)"), paragraph + "$1",
                      caseless);
  text = RegExReplace(text, QString::fromUtf8("\\s+(Vier Gründe,\\s+warum.*?:)"), paragraph + "$1", caseless);
  text = RegExReplace(text,
                      QString::fromUtf8("\\s+((?:Kundenvertrauen stärken|Top-Talente gewinnen|Wettbewerbsdifferenzierung|"
                                        "Digitale Sichtbarkeit erhöhen)\\s*:)"),
                      CrLf + "$1", caseless);
  // The paragraph break follows the salutation, while the phrases above get theirs in front.
  text = RegExReplace(text, QStringLiteral("\\s+(Sehr geehrte [^,]+,)"), "$1" + paragraph, caseless);
  // Covers blanks and tabs alone; a pattern for all whitespace would swallow the line breaks just
  // inserted.
  text = RegExReplace(text, QStringLiteral("[ \\t]{2,}"), Blank, caseless);
  // Comes after the steps that insert breaks and reduces three or more in a row to one blank line.
  text = RegExReplace(text, QStringLiteral("(?:\\r\\n){3,}\\s*"), paragraph, caseless);
  return TrimAscii(text);
}

// Collects the complete style elements with their tags in document order, wherever they stand,
// with a line break after each. Without any the result is empty.
QString CollectStyleBlocks(const QString &AHtml)
{
  const QString text = ReplaceInvalidSurrogates(AHtml);
  QString out;
  for (const THtmlElementBlockSpan &s : ElementBlockSpans(text, u"style")) {
    out += QStringView(text).mid(s.Start, s.End - s.Start);
    out += CrLf;
  }
  return out;
}

QString StripNonContentMarkup(const QString &AHtml)
{
  QString text = ReplaceInvalidSurrogates(AHtml);
  // Comments go first, so that tags written inside them are not taken for real elements by the
  // steps below.
  text = ReplaceHtmlComments(text, Blank);
  text = ReplaceElementBlocks(text, u"noscript", Blank);
  text = ReplaceXmlDeclarations(text);
  text = ReplaceElementBlocks(text, u"xml", Blank);
  // Must come before the next step, which removes o: elements together with their content and
  // would take the paragraph text along.
  text = UnwrapOfficeParagraphs(text);
  text = ReplaceOfficeElements(text);
  // The patterns need "<v:" or "</v:" (and the same for w:); most mail has neither.
  if (IndexOfAscii(text, u"<v:") >= 0 || IndexOfAscii(text, u"</v:") >= 0)
    text = RegExReplace(text, QStringLiteral("(?is)</?v:[^>]+>"), Blank);
  // As with v:, just the tags are removed and the text between them stays, unlike the o: elements
  // above.
  if (IndexOfAscii(text, u"<w:") >= 0 || IndexOfAscii(text, u"</w:") >= 0)
    text = RegExReplace(text, QStringLiteral("(?is)</?w:[^>]+>"), Blank);
  // Also closes up the blanks that the replacements above have left side by side.
  return CollapseWhitespaceRuns(text);
}

// Gives the text between the first body tag and the next closing one. Without a complete opening
// tag the input comes back unchanged.
QString ExtractBodyInner(const QString &AHtml)
{
  const qsizetype body = FastPosText(u"<body", AHtml);
  if (body == 0)
    return AHtml;
  // FastPosText counts from 1 and gives 0 for no match, while indexOf counts from 0, hence the
  // minus 1.
  const qsizetype gt = AHtml.indexOf(u'>', body - 1);
  if (gt < 0)
    return AHtml;
  const qsizetype close = IndexOfAscii(AHtml, u"</body>", gt + 1);
  // Without a closing tag the content runs to the end of the text, so a truncated mail keeps what
  // it has.
  return close < 0 ? AHtml.mid(gt + 1) : AHtml.mid(gt + 1, close - gt - 1);
}

} // namespace kivHtml
