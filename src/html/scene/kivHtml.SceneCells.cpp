/*
 * Decides how a table cell's content is treated when a scene is built. It picks which of the
 * cell's two HTML texts stands for it, judges by counted markup markers whether that text or the
 * cell's own fields should lead, and recognises small shapes such as buttons, spacers and lone
 * images. Most judgements are text scans with fixed thresholds; markup is parsed only where the
 * marker counts leave the choice open. The choice can be remembered in the thread's scene context,
 * keyed by both texts and the embedded styles. The rest builds text runs and cache keys and passes
 * measuring on to the shared text cache and cell flow context.
 */
#include "html/scene/kivHtml.SceneCells.h"

#include <algorithm>
#include <iterator>

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutCellRuns.h"
#include "html/scene/kivHtml.CellFlow.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneProbes.h"
#include "html/text/kivHtml.TextMetrics.h"

namespace kivHtml {

namespace {

bool CellsBlank(const QString &AText) { return TrimAscii(QStringView(AText)).isEmpty(); }

qsizetype CellsTrimmedLength(const QString &AText) { return TrimAscii(QStringView(AText)).size(); }

bool CellsHasAny(QStringView AHtml, std::initializer_list<QStringView> AMarkers)
{
  for (const QStringView m : AMarkers)
    if (CountHtmlMarker(AHtml, m, 1) > 0)
      return true;
  return false;
}

void LogCellStructured(const QString &AText)
{
  if (MailComponentLogEnabled())
    MailComponentLog(QStringLiteral("MAILHTML"), AText);
}

// The cell's plain text with line breaks and tabs as spaces, trimmed.
QString CompactLabelText(const THtmlLayoutCell &ACell)
{
  QString t = BuildCellPlainText(ACell);
  for (QChar &c : t)
    if (c == u'\r' || c == u'\n' || c == u'\t')
      c = u' ';
  return TrimAscii(t);
}

// Separates measurements of one cell at different widths; widths that SceneKeyHundredths maps to
// the same number share an entry.
QString WidthKeyPart(float AWidth) { return QStringLiteral("|w=") + QString::number(SceneKeyHundredths(AWidth)); }

// Ties the key of a cell with media to the viewer's image generation, so a size measured under one
// generation is not found under the next. Cells without media get no such part, and their entries
// outlive image changes.
QString MediaKeyPart(const THtmlLayoutCell &ACell)
{
  if (!CellHasMedia(ACell))
    return QString();
  return QStringLiteral("|img=") + QString::number(GetActiveViewerImageGeneration());
}

} // namespace

// Positions are 1-based and 0 means not found: "b" in "abc" gives 2. An empty marker or a start
// below 1 also gives 0. The marker comes before the text here, the reverse of CountHtmlMarker, and
// swapping the two still compiles.
qsizetype FindHtmlMarker(QStringView AMarker, QStringView AText, qsizetype AStart)
{
  if (AMarker.isEmpty() || AStart < 1)
    return 0;
  const qsizetype i = IndexOfAscii(AText, AMarker, AStart - 1);
  return i < 0 ? 0 : i + 1;
}

// Counts matches that do not overlap, ignoring ASCII case, and stops at AStopAfter, so the result
// means "at least this many" once it reaches the cap. Callers use a cap of 1 as a plain presence
// test, which ends at the first match.
int CountHtmlMarker(QStringView AHtml, QStringView AMarker, int AStopAfter)
{
  if (AHtml.isEmpty() || AMarker.isEmpty() || AStopAfter <= 0)
    return 0;
  int n = 0;
  qsizetype from = 0;
  while (n < AStopAfter) {
    const qsizetype i = IndexOfAscii(AHtml, AMarker, from);
    if (i < 0)
      break;
    ++n;
    from = i + AMarker.size();
  }
  return n;
}

// Approximates how much text a reader would see, without parsing. "<b>a&nbsp;b</b>" gives 2: the
// tags and the space do not count. Entities other than the ones handled here count letter by
// letter, so "&amp;" adds 5, and a character outside the basic plane adds 2, one for each UTF-16
// unit.
int CountVisibleHtmlChars(const QString &AHtml)
{
  if (AHtml.isEmpty())
    return 0;
  // Style and script elements must go before the general tag pass, which would remove only their
  // tags and leave their contents to be counted as text.
  QString s = RegExReplace(AHtml, QStringLiteral("(?is)<(style|script)\\b[^>]*>.*?</\\1\\s*>"), QStringLiteral(" "));
  s = RegExReplace(s, QStringLiteral("(?s)<[^>]*>"), QStringLiteral(" "));
  s = RegExReplace(s, QStringLiteral("(?i)&nbsp;"), QStringLiteral(" "));
  s.replace(QStringLiteral("&#160;"), QStringLiteral(" "));
  s = RegExReplace(s, QStringLiteral("(?i)&zwnj;"), QString());
  s.replace(QStringLiteral("&#8204;"), QString());
  // These placeholder tokens are dropped whole; otherwise their letters and digits would count as
  // visible text.
  s = RegExReplace(s, QStringLiteral("__KIVMAIL_UTF32_[0-9A-Fa-f]+__"), QString());
  int n = 0;
  for (const QChar c : s) {
    const char16_t u = c.unicode();
    if (u != u'\t' && u != u'\n' && u != u'\r' && u != u' ' && u != 0xA0)
      ++n;
  }
  return n;
}

// A lead of 4 characters is needed, so small differences do not decide: 104 against 100 is more,
// 103 against 100 is not.
bool HasMoreVisibleHtmlText(const QString &AHtmlA, const QString &AHtmlB)
{
  return CountVisibleHtmlChars(AHtmlA) >= CountVisibleHtmlChars(AHtmlB) + 4;
}

namespace {

// Picks between ContentHtml and NestedHtml, both trimmed. The tests run only when both are
// present, and their order matters, since the first that applies returns. With one text missing,
// or no test deciding, the size rule at the end chooses.
QString ChooseCellStructuredHtml(const THtmlLayoutCell &ACell)
{
  const QString c = TrimAscii(ACell.ContentHtml);
  const QString n = TrimAscii(ACell.NestedHtml);
  if (!c.isEmpty() && !n.isEmpty()) {
    // The fallback attribute settles the choice for the content at once, before any counting.
    if (CountHtmlMarker(c, u"data-htmlviewer-inlineblock-fallback=", 1) > 0)
      return c;
    const int builderCols = CountHtmlMarker(c, u"mj-column-per-", 8);
    const int groupFix = CountHtmlMarker(c, u"mj-outlook-group-fix", 8);
    const int inlineBlocks =
        CountHtmlMarker(c, u"display:inline-block", 8) + CountHtmlMarker(c, u"display: inline-block", 8);
    // Column markup counts only together with at least two inline blocks; the two spellings, with
    // and without a space after the colon, are added up.
    if ((builderCols >= 2 || groupFix >= 2) && inlineBlocks >= 2) {
      LogCellStructured(QStringLiteral("cell-structured prefer content builderCols=%1 groupFix=%2 inline=%3 "
                                       "contentLen=%4 nestedLen=%5")
                            .arg(builderCols)
                            .arg(groupFix)
                            .arg(inlineBlocks)
                            .arg(c.size())
                            .arg(n.size()));
      return c;
    }
    const int tables = CountHtmlMarker(c, u"<table", 12);
    const int rows = CountHtmlMarker(c, u"<tr", 32);
    const int blocks = CountHtmlMarker(c, u"<div", 24) + CountHtmlMarker(c, u"<section", 8) +
                       CountHtmlMarker(c, u"<article", 8) + CountHtmlMarker(c, u"<center", 8);
    const int nestedTables = CountHtmlMarker(n, u"<table", 12);
    // Reduced to 0 or 1, so the comparison below asks only whether the content has an image and
    // the nested text has none, not which of them has more.
    const int contentImages = HtmlHasImageMarkup(c) > 0 ? 1 : 0;
    const int nestedImages = HtmlHasImageMarkup(n) > 0 ? 1 : 0;
    if (nestedImages < contentImages) {
      LogCellStructured(QStringLiteral("cell-structured prefer content media contentImages=%1 nestedImages=%2 "
                                       "contentLen=%3 nestedLen=%4")
                            .arg(contentImages)
                            .arg(nestedImages)
                            .arg(c.size())
                            .arg(n.size()));
      return c;
    }
    if (nestedTables > 0 && ((blocks >= 2 && tables >= 1) || rows >= 4 || c.size() >= 1024)) {
      // Only here do the marker counts not decide: both texts are parsed and styled.
      QString tc, tn;
      float mn = 0, pr = 0;
      ExtractIntrinsicInlineHtmlMetrics(c, tc, mn, pr);
      ExtractIntrinsicInlineHtmlMetrics(n, tn, mn, pr);
      const qsizetype lc = CellsTrimmedLength(tc), ln = CellsTrimmedLength(tn);
      // The content needs 64 characters of extracted text and a lead of 24 over the nested text:
      // 100 against 76 passes, 100 against 77 does not.
      if (lc >= 64 && lc >= ln + 24)
        return c;
    }
    if (nestedTables > 0) {
      // Content counts as big through its structure, or through its length when it is also longer
      // than the nested text. For big or huge content the nested text is the default, and only
      // clearly more visible text wins the choice back.
      const bool big = ((blocks >= 4 && tables >= 1) || tables >= 3 || rows >= 10) ||
                       (c.size() >= 4096 && n.size() < c.size());
      if (big || c.size() >= KHtmlCellContentHtmlHugeLength) {
        // The length test comes first, so huge content never reaches the regular expressions
        // behind HasMoreVisibleHtmlText.
        if (c.size() >= KHtmlCellContentHtmlHugeLength || !HasMoreVisibleHtmlText(c, n))
          return n;
        LogCellStructured(QStringLiteral("cell-structured prefer content text contentLen=%1 nestedLen=%2")
                              .arg(c.size())
                              .arg(n.size()));
        return c;
      }
    }
  }
  // Content over the limit gives way to the nested text, even when that is empty, so callers must
  // be ready for an empty result.
  if (!c.isEmpty() && c.size() <= KHtmlCellStructuredHtmlLimit)
    return c;
  return n;
}

} // namespace

QString GetCellStructuredHtml(const THtmlLayoutCell &ACell)
{
  // The choice may parse both texts; a viewer's scene build and its token walks ask for the same
  // cells, so the viewer's kept scenes remember it (not while the log wants every choice told).
  const THtmlSceneThreadContext &ctx = SceneThreadContext();
  THtmlNestedScenePins *pins = ctx.NestedScenePins;
  // With neither store present, with logging on or during a fast layout pass, the choice is made
  // afresh and nothing is stored.
  if ((pins == nullptr && ctx.NestedSceneKeep == nullptr) || MailComponentLogEnabled() ||
      (ctx.ActiveViewer != nullptr && ctx.ActiveViewer->FastLayoutPassActive()))
    return ChooseCellStructuredHtml(ACell);
  QString result;
  // A build's keep, for the passes after it on other threads.
  if (pins == nullptr) {
    // Not null here: the test above has already returned when both the pins and the keep are
    // missing.
    THtmlNestedSceneKeep *keep = ctx.NestedSceneKeep;
    if (keep->FindCellStructuredHtml(ctx.EmbeddedStylesText, ACell.ContentHtml, ACell.NestedHtml, result))
      return result;
    result = ChooseCellStructuredHtml(ACell);
    keep->StoreCellStructuredHtml(ctx.EmbeddedStylesText, ACell.ContentHtml, ACell.NestedHtml, result);
    return result;
  }
  // The styles text is part of the lookup because the choice may rest on styled text; the same two
  // texts under other styles are looked up separately.
  if (pins->FindCellStructuredHtml(ctx.EmbeddedStylesText, ACell.ContentHtml, ACell.NestedHtml, result))
    return result;
  result = ChooseCellStructuredHtml(ACell);
  pins->StoreCellStructuredHtml(ctx.EmbeddedStylesText, ACell.ContentHtml, ACell.NestedHtml, result);
  return result;
}

// True when the structured HTML should stand for the cell alone, instead of the cell's own text,
// runs and image. Some limits on sheer size hold for any cell, while the finer rules need the cell
// to have content of its own. AStructuredHtml is expected to be the text chosen for this cell, as
// the lengths of both source texts are weighed along with it.
bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &ACell, const QString &AStructuredHtml)
{
  const QString &h = AStructuredHtml;
  if (CellsBlank(h))
    return false;
  const qsizetype l = h.size();
  const qsizetype contentLen = CellsTrimmedLength(ACell.ContentHtml);
  const qsizetype nestedLen = CellsTrimmedLength(ACell.NestedHtml);
  const qsizetype textLen = HasVisibleText(ACell.Text) ? CellsTrimmedLength(ACell.Text) : 0;
  // The tag markers, each counted as CountHtmlMarker counts it (ASCII case ignored, up to its cap),
  // in one walk over the tag openings: a marker starting with "<" and holding no other cannot
  // overlap itself, so its count is the number of "<" it stands at. The walk is asked for every
  // cell of a table several times a build; sixteen scans of the whole text were most of its cost.
  const QStringView hv(h);
  // The order is fixed: the code below reads the counts by index, with 7 to 12 as the headings and
  // 13 as the line break. A new marker belongs at the end, or those indexes must move with it.
  static constexpr QStringView KTagMarkers[] = {u"<table", u"<tr", u"<div", u"<td", u"<img", u"<a", u"<p",
                                                u"<h1",    u"<h2", u"<h3",  u"<h4", u"<h5",  u"<h6", u"<br"};
  int tags[std::size(KTagMarkers)] = {};
  for (qsizetype at = hv.indexOf(u'<'); at >= 0; at = hv.indexOf(u'<', at + 1)) {
    const QStringView rest = hv.mid(at);
    for (size_t m = 0; m < std::size(KTagMarkers); ++m)
      if (FastStartsText(KTagMarkers[m], rest))
        ++tags[m];
  }
  // Each cap lies above the thresholds tested below, so capping does not change an outcome.
  // Raising a threshold past its cap would make that test impossible to meet.
  const int tables = std::min(tags[0], 8);
  const int rows = std::min(tags[1], 20);
  const int divs = std::min(tags[2], 20);
  const int cells = std::min(tags[3], 24);
  const int images = std::min(tags[4], 16);
  const int links = std::min(tags[5], 24);
  const int paragraphs = std::min(tags[6], 24);
  int headings = 0;
  for (int m = 7; m < 13; ++m)
    headings += std::min(tags[m], 4);
  const int breaks = std::min(tags[13], 40);
  const int buttons = CountHtmlMarker(h, u"buttonwrapper", 6) + CountHtmlMarker(h, u"buttonclass", 6);

  const bool hasImage = !CellsBlank(ACell.ImageUrl);
  // Content of its own means an image, at least one run, or 24 characters of visible text. Shorter
  // text alone does not count.
  const bool hasOwn = hasImage || !ACell.Runs.isEmpty() || textLen >= 24;
  const bool presentation = hasOwn && ACell.TableIsPresentation;
  // Leaves out small wrapper tables. One table with a single cell, one image and 300 characters of
  // markup fails; a second cell in a row, a second image or a length of 768 makes it pass.
  const bool dataTable =
      hasOwn && contentLen > 0 && tables >= 1 && !((cells < 2 || rows <= 0) && images < 2 && l < 768);
  const bool anyHtml = contentLen > 0 || nestedLen > 0;
  const bool stackedPresentation =
      presentation && anyHtml &&
      ((ACell.RowSpan > 1 && tables >= 1) || (tables >= 1 && cells >= 3 && (images >= 1 || textLen >= 24)) ||
       (tables >= 2 && rows >= 3) || (l >= 640 && (cells >= 4 || images >= 1)));
  const bool linkedPresentation =
      presentation && tables >= 1 &&
      (links >= 1 || cells >= 2 || rows >= 2 || (images >= 1 && (cells >= 1 || textLen >= 24)));
  bool hiddenImageLayout = false;
  if (presentation && images >= 2) {
    // Looks for images collapsed to zero height inside a positioned, clipped or inline-block box,
    // an arrangement the cell's single image field cannot express.
    const bool hidden = CountHtmlMarker(h, u"max-height:0", 1) > 0 || CountHtmlMarker(h, u"height:0", 1) > 0;
    hiddenImageLayout = hidden && (CountHtmlMarker(h, u"position:relative", 1) > 0 ||
                                   CountHtmlMarker(h, u"overflow:hidden", 1) > 0 ||
                                   CountHtmlMarker(h, u"display:inline-block", 1) > 0);
  }
  const bool richPresentation =
      presentation && anyHtml &&
      ((paragraphs >= 3 && (breaks >= 4 || textLen >= 96)) || (headings >= 1 && (paragraphs >= 2 || divs >= 3)) ||
       (buttons >= 1 && (paragraphs >= 2 || headings >= 1)) || (divs >= 4 && (links >= 1 || images >= 1) && l >= 512));

  // A plain linked picture in a small wrapper stays with the cell's own image. This must come
  // before the rules below, since one link inside one presentation table would already satisfy
  // linkedPresentation.
  if (hasImage && ACell.Runs.isEmpty() && textLen <= 24 && images == 1 && (links == 1 || links == 2) &&
      paragraphs == 0 && headings == 0 && breaks <= 1 && tables <= 2 && rows <= 2 && cells <= 2)
    return false;

  bool r;
  // The huge length, 4 tables, 14 rows, or 3 tables with 8 divs decide without content of the
  // cell's own; the other conditions in this test all include hasOwn.
  if ((hasOwn && contentLen > 0 && nestedLen > 0) || l >= KHtmlCellContentHtmlHugeLength || tables >= 4 ||
      rows >= 14 || (tables >= 3 && divs >= 8) || stackedPresentation || linkedPresentation || hiddenImageLayout ||
      richPresentation || dataTable)
    r = true;
  else
    r = !ACell.Runs.isEmpty() && tables >= 2 && (textLen >= 96 || l >= 4096);
  if (r)
    return true;
  if (!hasOwn)
    return false;
  if (tables >= 1 && cells >= 4 && (images >= 1 || textLen >= 48))
    return true;
  if ((tables >= 2 && rows >= 4) || (divs >= 6 && (images >= 1 || textLen >= 64)))
    return true;
  return false;
}

// Tells markup that needs real layout from simple inline text. Text of 768 characters or more
// counts as complex whatever it holds.
bool HtmlHasComplexIntrinsicLayoutStructure(const QString &AHtml)
{
  const QStringView t = TrimAscii(QStringView(AHtml));
  if (t.isEmpty())
    return false;
  int divs = CountHtmlMarker(t, u"<div", 8);
  // Divs that carry the inherit attribute are wrappers and are taken off the count: two divs with
  // two such attributes leave 0, and the tag list below, which has no div, then decides. At most
  // two are taken off.
  const int inherit = CountHtmlMarker(t, u"data-htmlviewer-inherit=", 2);
  if (divs > 0 && inherit > 0)
    divs = std::max(divs - inherit, 0);
  if (divs > 0 || t.size() >= 768)
    return true;
  return CellsHasAny(t, {u"<table", u"<tr", u"<td", u"<p", u"<br", u"<section", u"<article", u"<center", u"<ul", u"<ol",
                    u"<li", u"<img", u"<picture", u"<svg", u"<canvas", u"<video", u"<hr", u"<h1", u"<h2", u"<h3",
                    u"<h4", u"<h5", u"<h6"});
}

// A call-to-action cell made only of a linked label in a visible box. Either HTML text or an image
// rules it out, as does the lack of a background, border and radius.
bool IsCompactActionCell(const THtmlLayoutCell &ACell)
{
  return ACell.SectionKind == THtmlLayoutSectionKind::mlsCta && !CellsBlank(ACell.LinkHref) && CellsBlank(ACell.ImageUrl) &&
         CellsBlank(ACell.NestedHtml) && CellsBlank(ACell.ContentHtml) && (!CellsBlank(ACell.Text) || !ACell.Runs.isEmpty()) &&
         (ACell.BackgroundColor != 0 || ACell.BorderWidth > 0 || ACell.BorderRadius > 0);
}

bool IsCompactLinkHtml(const THtmlLayoutCell &ACell, const QString &APlainText, const QString &AStructuredHtml)
{
  Q_UNUSED(ACell);
  if (APlainText.isEmpty() || APlainText.size() > 48)
    return false;
  const QString &s = AStructuredHtml;
  // The cap of 2 is enough to tell exactly one link from several.
  if (CountHtmlMarker(s, u"<a", 2) != 1 || CountHtmlMarker(s, u"<img", 1) > 0)
    return false;
  return !CellsHasAny(s, {u"<table", u"<tr", u"<td", u"<div", u"<p", u"<ul", u"<ol", u"<li", u"<br", u"<section",
                     u"<article", u"<center"});
}

// Recognises a presentation cell that looks like a button: a visible box around a label of at most
// 48 characters with a single link target. The link is sought in the structured HTML first, then
// in the cell's LinkHref, then in its runs.
bool HasCompactActionLinkChrome(const THtmlLayoutCell &ACell)
{
  if (!ACell.TableIsPresentation || !CellsBlank(ACell.ImageUrl))
    return false;
  // A border counts as a box only when all four edges are drawn, so a cell with just a bottom line
  // does not pass as a button on that ground.
  const bool boxed = ACell.BorderWidth > 0 && (ACell.BorderEdges & HtmlAllBorderEdges) == HtmlAllBorderEdges;
  if (!(ACell.BackgroundColor != 0 || boxed || ACell.BorderRadius > 0))
    return false;
  const QString text = CompactLabelText(ACell);
  if (text.isEmpty() || text.size() > 48)
    return false;
  const QString s = TrimAscii(GetCellStructuredHtml(ACell));
  // Once there is structured HTML, its verdict is final; the cell's own link and runs are not
  // consulted.
  if (!s.isEmpty())
    return IsCompactLinkHtml(ACell, text, s);
  if (!CellsBlank(ACell.LinkHref))
    return true;
  QString firstLink;
  bool seen = false;
  // Blank runs are skipped, but each run with text must carry a link, and all of them the same
  // one. Without any such run the answer is false.
  for (const THtmlLayoutRun &run : ACell.Runs) {
    if (run.Kind != THtmlLayoutRunKind::mlrText || run.Text.contains(u'\r') || run.Text.contains(u'\n'))
      return false;
    if (CellsBlank(run.Text))
      continue;
    const QString link = TrimAscii(run.LinkHref);
    if (link.isEmpty())
      return false;
    if (!seen) {
      firstLink = link;
      seen = true;
    } else if (!SameTextAscii(firstLink, link))
      return false;
  }
  return seen;
}

// Accepts short labels of at most 64 characters, 8 words and 3 visible text runs, without block
// markup or images. Unlike HasCompactActionLinkChrome it asks for neither a link nor a visible
// box.
bool ShouldPreserveCompactPreferredWidth(const THtmlLayoutCell &ACell, const QString &AStructuredHtml)
{
  if (!ACell.TableIsPresentation || !CellsBlank(ACell.ImageUrl))
    return false;
  const QString text = CompactLabelText(ACell);
  if (text.isEmpty() || text.size() > 64)
    return false;
  if (!CellsBlank(AStructuredHtml) &&
      CellsHasAny(AStructuredHtml, {u"<table", u"<tr", u"<td", u"<div", u"<p", u"<ul", u"<ol", u"<li", u"<br", u"<img",
                               u"<picture", u"<section", u"<article", u"<center"}))
    return false;
  int visibleRuns = 0;
  for (const THtmlLayoutRun &run : ACell.Runs) {
    if (run.Kind != THtmlLayoutRunKind::mlrText || run.Text.contains(u'\r') || run.Text.contains(u'\n'))
      return false;
    // Only runs with visible text count towards the limit; the fourth one rejects the cell.
    if (HasVisibleText(run.Text) && ++visibleRuns >= 4)
      return false;
  }
  int words = 0;
  bool inWord = false;
  for (const QChar c : text) {
    const bool sep = c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
    if (!sep && !inWord)
      ++words;
    inWord = !sep;
  }
  return words <= 8;
}

// The cell's Text wins when it is not blank. Otherwise the trimmed runs are joined by single
// spaces, blank ones skipped: "Buy ", " " and "now" give "Buy now".
QString BuildCellPlainText(const THtmlLayoutCell &ACell)
{
  const QString t = TrimAscii(ACell.Text);
  if (!t.isEmpty())
    return t;
  QString r;
  for (const THtmlLayoutRun &run : ACell.Runs) {
    const QString p = TrimAscii(run.Text);
    if (p.isEmpty())
      continue;
    if (!r.isEmpty())
      r += u' ';
    r += p;
  }
  return r;
}

namespace {

// Serves cells and blocks alike, as both have these style fields under the same names. The link is
// left to the callers because it lies in different fields: LinkHref in a cell, MetaUrl in a block.
// A new text style field must be added here to reach both kinds of run.
template <typename TSource> THtmlLayoutRun TextRunFrom(const TSource &ASource, const QString &AText)
{
  THtmlLayoutRun r;
  r.Kind = THtmlLayoutRunKind::mlrText;
  r.Text = AText;
  r.FontSize = ASource.FontSize;
  r.FontFamily = ASource.FontFamily;
  r.FontColor = ASource.FontColor;
  r.BackgroundColor = ASource.BackgroundColor;
  r.Bold = ASource.Bold;
  r.Italic = ASource.Italic;
  r.Underline = ASource.Underline;
  r.StrikeThrough = ASource.StrikeThrough;
  r.LineHeight = ASource.LineHeight;
  r.LetterSpacing = ASource.LetterSpacing;
  r.TextDirection = ASource.TextDirection;
  r.UnicodeBidiKind = ASource.UnicodeBidiKind;
  r.PreserveWhitespace = ASource.PreserveWhitespace;
  r.PreserveLineBreaks = ASource.PreserveLineBreaks;
  r.NoWrapText = ASource.NoWrapText;
  r.WordBreakKind = ASource.WordBreakKind;
  r.OverflowWrapKind = ASource.OverflowWrapKind;
  return r;
}

} // namespace

THtmlLayoutRun BuildPlainCellTextRun(const THtmlLayoutCell &ACell, const QString &AText)
{
  THtmlLayoutRun r = TextRunFrom(ACell, AText);
  r.LinkHref = ACell.LinkHref;
  return r;
}

THtmlLayoutRun BuildBlockTextRun(const THtmlLayoutBlock &ABlock, const QString &AText)
{
  THtmlLayoutRun r = TextRunFrom(ABlock, AText);
  r.LinkHref = ABlock.MetaUrl;
  return r;
}

// The percentage width goes before the pixel width, then both maximums apply. With a content width
// of 600, a width of 50% gives 300, a pixel maximum of 250 cuts it to 250 and a maximum of 30% to
// 180. A result of 0 means no hint. Without a maximum the hint may exceed the content width.
float ResolveCellImageWidthHint(const THtmlLayoutCell &ACell, float AContentWidth)
{
  float w = ACell.ImageWidthPercent > 0 ? ACell.ImageWidthPercent / 100.0f * AContentWidth : 0.0f;
  if (w <= 0)
    w = ACell.ImageWidth;
  if (w > 0) {
    if (ACell.ImageMaxWidthPx > 0)
      w = std::min(w, ACell.ImageMaxWidthPx);
    if (ACell.ImageMaxWidthPercent > 0)
      w = std::min(w, AContentWidth * ACell.ImageMaxWidthPercent / 100.0f);
  }
  return w;
}

// The room an image may take: the content width cut by both maximums, then raised to a floor of 24
// in presentation tables and 40 elsewhere. The floor is applied last, so in a content width of 20
// the result is wider than the content.
float ResolveCellImageContentWidth(const THtmlLayoutCell &ACell, float AContentWidth)
{
  float a = ACell.ImageMaxWidthPx > 0 ? std::min(ACell.ImageMaxWidthPx, AContentWidth) : AContentWidth;
  if (ACell.ImageMaxWidthPercent > 0)
    a = std::min(a, AContentWidth * ACell.ImageMaxWidthPercent / 100.0f);
  return std::max(a, ACell.TableIsPresentation ? 24.0f : 40.0f);
}

bool HtmlHasMediaMarkers(const QString &AHtml)
{
  // The markers as CountHtmlMarker finds them (ASCII case ignored), in three walks instead of
  // eight: the tags at the text's "<", both background forms at each "background", then "url(".
  // Asked twice for every cell key.
  const QStringView h(AHtml);
  for (qsizetype at = h.indexOf(u'<'); at >= 0; at = h.indexOf(u'<', at + 1)) {
    const QStringView rest = h.mid(at);
    for (const QStringView m : {u"<img", u"<picture", u"<svg", u"<canvas", u"<video"})
      if (FastStartsText(m, rest))
        return true;
  }
  constexpr QStringView KBackground = u"background";
  for (qsizetype at = IndexOfAscii(h, KBackground, 0); at >= 0; at = IndexOfAscii(h, KBackground, at + 1)) {
    const QStringView rest = h.mid(at + KBackground.size());
    // Only the attribute form and "background-image" count here. The shorthand "background:" may
    // hold just a colour, so it counts only when the last test finds a "url(".
    if (rest.startsWith(u'=') || FastStartsText(u"-image", rest))
      return true;
  }
  return CountHtmlMarker(h, u"url(", 1) > 0;
}

bool CellHasMedia(const THtmlLayoutCell &ACell)
{
  return !CellsBlank(ACell.ImageUrl) || !CellsBlank(ACell.BackgroundImageUrl) || RunsHaveImage(ACell.Runs) ||
         HtmlHasMediaMarkers(ACell.ContentHtml) || HtmlHasMediaMarkers(ACell.NestedHtml);
}

bool BlocksHaveMedia(const THtmlLayoutBlocks &ABlocks)
{
  for (const THtmlLayoutBlock &b : ABlocks) {
    if (!CellsBlank(b.BackgroundImageUrl) || HtmlHasMediaMarkers(b.NestedHtml))
      return true;
    for (const THtmlLayoutCell &c : b.CellItems)
      if (CellHasMedia(c))
        return true;
  }
  return false;
}

QString MakeCellParagraphsKey(const THtmlLayoutCell &ACell, float AWidth)
{
  return QStringLiteral("cell-paragraphs|") + MakeCellContentKey(ACell, QString()) + WidthKeyPart(AWidth) +
         MediaKeyPart(ACell);
}

QString MakeCellHeightKey(const THtmlLayoutCell &ACell, float AWidth)
{
  return QStringLiteral("cell-height|") + MakeCellContentKey(ACell, ACell.Text) + WidthKeyPart(AWidth) +
         MediaKeyPart(ACell);
}

// The key holds the bitmap's size but not its pixels, so two bitmaps of equal size share an entry
// for the same cell. A null bitmap falls back to the plain height key, and the different prefixes
// keep the two kinds apart.
QString MakeCellHeightWithBitmapKey(const THtmlLayoutCell &ACell, float AWidth, const QImage &ABitmap)
{
  if (ABitmap.isNull())
    return MakeCellHeightKey(ACell, AWidth);
  return QStringLiteral("cell-height-bmp|") + MakeCellContentKey(ACell, ACell.Text) + WidthKeyPart(AWidth) +
         QStringLiteral("|bmp=") + QString::number(ABitmap.width()) + u'x' + QString::number(ABitmap.height()) +
         MediaKeyPart(ACell);
}

// Blank text is tested first and fails; the limit then applies to the whole length, surrounding
// whitespace included.
bool IsNestedHtmlWithinLimit(const QString &AHtml)
{
  return !CellsBlank(AHtml) && AHtml.size() <= KHtmlCellStructuredHtmlLimit;
}

float MeasureTextHeightCached(const QString &AText, float AWidth, float AFontSize, TFontStyles AStyles,
                              const QString &AFontFamily)
{
  return MeasureHtmlTextHeight(GetSharedTextMeasureCache().get(), AText, AStyles, AWidth, AFontSize, AFontFamily);
}

// An image run counts by its URL and a form control counts even without text. Other runs need
// visible text, and so does an image run that has no URL.
bool RunsHaveContent(const THtmlLayoutRuns &ARuns)
{
  for (const THtmlLayoutRun &run : ARuns) {
    if (run.Kind == THtmlLayoutRunKind::mlrImage && !CellsBlank(run.ImageUrl))
      return true;
    if (run.Kind == THtmlLayoutRunKind::mlrFormControl || HasVisibleText(run.Text))
      return true;
  }
  return false;
}

// A cell that only holds height open: it needs a positive HeightPx and nothing to show. Its
// background colour and borders are not looked at, so a coloured bar is a spacer too.
bool IsSpacerCell(const THtmlLayoutCell &ACell)
{
  return ACell.HeightPx > 0 && CellsBlank(ACell.ImageUrl) && CellsBlank(ACell.ContentHtml) && CellsBlank(ACell.NestedHtml) &&
         CellsBlank(ACell.BackgroundImageUrl) && !RunsHaveContent(ACell.Runs) && !HasVisibleText(ACell.Text);
}

// The cell is its image and nothing more. A link, box decoration, clipping, hidden visibility or a
// section kind rules it out, so a caller may rely on none of these being present.
bool IsBareImageCell(const THtmlLayoutCell &ACell)
{
  return !CellsBlank(ACell.ImageUrl) && CellsBlank(ACell.LinkHref) && CellsBlank(ACell.ContentHtml) &&
         CellsBlank(ACell.NestedHtml) && CellsBlank(ACell.BackgroundImageUrl) && ACell.BackgroundColor == 0 &&
         ACell.BorderWidth <= 0 && ACell.BorderRadius <= 0 && !ACell.HasShadow && !ACell.OverflowHidden &&
         !ACell.VisibilityHidden && ACell.SectionKind == THtmlLayoutSectionKind::mlsNone &&
         !RunsHaveContent(ACell.Runs) && !HasVisibleText(ACell.Text);
}

// Measures through the shared table cell flow context, so no context has to be passed in; the
// variant with a bitmap below uses the same one.
float MeasureCellContentHeight(const THtmlLayoutCell &ACell, float AWidth)
{
  return MeasureCellFlowHeight(*GetSharedTableCellFlowContext(), ACell, AWidth);
}

float MeasureCellContentHeightWithBitmap(const THtmlLayoutCell &ACell, const QImage &ABitmap, float AWidth)
{
  return MeasureCellFlowHeightWithBitmap(*GetSharedTableCellFlowContext(), ACell, ABitmap, AWidth);
}

float MeasureTextWidth(const QString &AText, float AFontSize, TFontStyles AStyles, const QString &AFontFamily,
                       float ALetterSpacing)
{
  return MeasureShapedTextWidth(GetSharedTextMeasureCache().get(), AText, AStyles, 0, ALetterSpacing, AFontFamily,
                                AFontSize);
}

} // namespace kivHtml
