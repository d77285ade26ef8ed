/*
 * Turns one table cell and its resolved style into a layout cell that carries text runs, markup to
 * be laid out later, a picture or a button. The small helpers tally tags, look at class words and
 * read attributes; BuildLayoutCell uses their answers to choose between these forms. It collects
 * runs and markup candidates first, drops the ones that would repeat the chosen content, then
 * settles picture, box, alignment and button. The order matters, because a later stage reads what
 * earlier ones left blank. The build state supplies the style sheet and current block and takes
 * the finished cell into its pending row; row spans go to the caller's list.
 */
#include "html/layout/kivHtml.LayoutCellBuilder.h"
#include "html/layout/kivHtml.LayoutMaxContent.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssColors.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutButtonCells.h"
#include "html/layout/kivHtml.LayoutButtons.h"
#include "html/layout/kivHtml.LayoutCellRuns.h"
#include "html/layout/kivHtml.LayoutCellTests.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRuns.h"
#include "html/layout/kivHtml.LayoutSections.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutStyleProbes.h"
#include "html/layout/kivHtml.LayoutTableBoxes.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"
#include "html/layout/kivHtml.LayoutTemplateWrappers.h"
#include "html/layout/kivHtml.LayoutText.h"

namespace kivHtml {

namespace {

bool CellBuilderBlank(const QString &AText) { return AText.trimmed().isEmpty(); }

// The text as laid out: entities decoded, white space collapsed, trimmed.
QString CellBuilderCollapsed(const QString &AText) { return NormalizeLayoutText(AText, false, false).trimmed(); }

// False for null too, so the walks and the parent tests below can pass pointers unchecked.
bool CellBuilderIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

// A null or non-element node matches no tag.
bool CellBuilderTagIn(const THtmlNode *ANode, std::initializer_list<const char16_t *> ATags)
{
  if (!CellBuilderIsElement(ANode))
    return false;
  for (const char16_t *t : ATags)
    if (SameTextAscii(ANode->TagName, QStringView(t)))
      return true;
  return false;
}

// Visits the element descendants of ANode (not ANode) in preorder; AVisit returns false to skip
// an element's subtree. Iterative: cells nest a million elements deep.
template <typename F> void CellBuilderForEachElement(const THtmlNode *ANode, F &&AVisit)
{
  if (!ANode)
    return;
  std::vector<const THtmlNode *> stack;
  // Children are pushed last to first, so the first child is popped first and the visits follow
  // document order.
  for (auto it = ANode->Children.end(); it != ANode->Children.begin();)
    stack.push_back(*--it);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    // Text nodes and null entries are pushed like the rest and dropped here.
    if (!CellBuilderIsElement(n))
      continue;
    // A false answer skips this subtree and nothing more; siblings still on the stack are visited.
    // A visitor that wants to stop early keeps a flag and answers false from then on.
    if (!AVisit(n))
      continue;
    for (auto it = n->Children.end(); it != n->Children.begin();)
      stack.push_back(*--it);
  }
}

// A table reachable from the cell without passing through another table, holding rows outside
// head, script and style, or (unless AIgnoreImages) an image.
bool CellBuilderHasTopLevelTable(const THtmlNode *ACell, bool AIgnoreImages)
{
  bool found = false;
  CellBuilderForEachElement(ACell, [&](const THtmlNode *n) {
    // Once a table has qualified, the nodes left on the stack are popped without being entered.
    if (found || CellBuilderTagIn(n, {u"head", u"script", u"style"}))
      return false;
    if (!CellBuilderTagIn(n, {u"table"}))
      return true;
    // This inner walk does enter tables nested in n, so a row of an inner table qualifies the
    // outer one as well.
    CellBuilderForEachElement(n, [&](const THtmlNode *d) {
      if (found || CellBuilderTagIn(d, {u"head", u"script", u"style"}))
        return false;
      if (CellBuilderTagIn(d, {u"tr"}) || (!AIgnoreImages && CellBuilderTagIn(d, {u"img", u"picture"})))
        found = true;
      return !found;
    });
    // The table was searched above; entering it again would treat its inner tables as top-level
    // ones.
    return false;
  });
  return found;
}

// A tally of the cell's descendants by tag group. An element raises one group counter;
// WrappedParagraphs is an extra mark on some of the Paragraphs and must not be added to them in a
// sum.
struct TCellBuilderShape {
  int Headings = 0, Lists = 0, Quotes = 0, WrappedParagraphs = 0, Paragraphs = 0, Divs = 0, Images = 0, Links = 0,
      Inline = 0, Tables = 0;
};

// Tags without a group of their own end in Inline, and tr, td and tbody are among them, so a
// nested table raises that count too. Script, style and head are left out with all they hold.
TCellBuilderShape CellBuilderShapeOf(const THtmlNode *ACell)
{
  TCellBuilderShape s;
  CellBuilderForEachElement(ACell, [&](const THtmlNode *n) {
    if (CellBuilderTagIn(n, {u"script", u"style", u"head"}))
      return false;
    if (CellBuilderTagIn(n, {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"}))
      ++s.Headings;
    else if (CellBuilderTagIn(n, {u"ul", u"ol"}))
      ++s.Lists;
    else if (CellBuilderTagIn(n, {u"blockquote"}))
      ++s.Quotes;
    else if (CellBuilderTagIn(n, {u"p"})) {
      ++s.Paragraphs;
      // A paragraph directly in the cell is not wrapped. For a cell holding a div with one p
      // inside, the tally is Divs 1, Paragraphs 1, WrappedParagraphs 1.
      if (n->Parent && n->Parent != ACell && CellBuilderTagIn(n->Parent, {u"div", u"section", u"article"}))
        ++s.WrappedParagraphs;
    } else if (CellBuilderTagIn(n, {u"div", u"section", u"article", u"center"}))
      ++s.Divs;
    else if (CellBuilderTagIn(n, {u"img", u"picture", u"svg"}))
      ++s.Images;
    else if (CellBuilderTagIn(n, {u"a"}))
      ++s.Links;
    else if (CellBuilderTagIn(n, {u"table"}))
      ++s.Tables;
    else
      ++s.Inline;
    return true;
  });
  return s;
}

// Paragraphs standing directly in the cell do not count here; those inside a div, section or
// article do.
bool CellBuilderHasBlockContent(const TCellBuilderShape &S)
{
  return S.Headings + S.Lists + S.Quotes + S.WrappedParagraphs > 0;
}
// Up to three blocks without pictures or lists. A div around one p gives 1 + 1 = 2 and is simple,
// although its wrapped paragraph makes it block content as well.
bool CellBuilderIsSimpleBlockContent(const TCellBuilderShape &S)
{
  return S.Headings + S.Quotes + S.Paragraphs + S.Divs <= 3 && S.Images == 0 && S.Lists == 0;
}
// Two or more text blocks (a heading over a paragraph): as runs they would become one paragraph.
bool CellBuilderHasSeveralTextBlocks(const TCellBuilderShape &S)
{
  return S.Headings + S.Paragraphs + S.Quotes >= 2;
}
// A picture beside some block, or beside more than 40 characters of text. A picture with a short
// caption in inline tags does not qualify.
bool CellBuilderHasImageBlockContent(const TCellBuilderShape &S, int ATextLength)
{
  return S.Images > 0 && (S.Headings + S.Lists + S.Quotes + S.Paragraphs + S.Divs > 0 || ATextLength > 40);
}
// The class is lower-cased and searched for substrings, so the words must be given in lower case,
// and "column" also matches "two-columns". With ASubtree the descendants are asked when the cell
// itself does not match.
bool CellBuilderClassHasAny(const THtmlNode *ACell, const QStringList &AWords, bool ASubtree)
{
  auto has = [&](const THtmlNode *n) {
    const QString cls = n->Attr(u"class").toLower();
    for (const QString &w : AWords)
      if (!cls.isEmpty() && cls.contains(w))
        return true;
    return false;
  };
  if (has(ACell))
    return true;
  bool found = false;
  if (ASubtree)
    CellBuilderForEachElement(ACell, [&](const THtmlNode *n) {
      found = found || has(n);
      return !found;
    });
  return found;
}
// The element bound keeps a large cell from passing as a button block merely because one class
// somewhere inside matches.
bool CellBuilderIsButtonBlockContent(const THtmlNode *ACell, int AElements)
{
  static const QStringList words{QStringLiteral("button-block"), QStringLiteral("cta"), QStringLiteral("default-button")};
  return AElements <= 12 && CellBuilderClassHasAny(ACell, words, true);
}
// One picture, at most one link and fewer than nine characters of text. Divs are not tested, so
// wrappers around the picture do no harm.
bool CellBuilderIsLoneImageContent(const TCellBuilderShape &S, int ATextLength)
{
  return S.Images == 1 && S.Headings + S.Lists + S.Quotes + S.Paragraphs + S.Tables == 0 && S.Links <= 1 && ATextLength < 9;
}
// At least 12 characters of text in at most six inline elements and links together, with no block,
// table or picture.
bool CellBuilderIsSimpleInlineTextCell(const TCellBuilderShape &S, int ATextLength)
{
  return ATextLength >= 12 && S.Inline + S.Links <= 6 && S.Headings + S.Lists + S.Quotes + S.Paragraphs + S.Divs +
                                                              S.Tables + S.Images == 0;
}
// Looks at the cell's own class only; a matching class on a descendant does not count.
bool CellBuilderIsTemplateContentCell(const THtmlNode *ACell)
{
  static const QStringList words{QStringLiteral("mcntextblock"), QStringLiteral("mcnimageblock"), QStringLiteral("column"),
                                 QStringLiteral("responsive"), QStringLiteral("header"), QStringLiteral("footer"),
                                 QStringLiteral("content-padding"), QStringLiteral("styling-block")};
  return CellBuilderClassHasAny(ACell, words, false);
}

// The word boundary keeps longer tag names out: "<p>" and "<p class" match, "<pre" and "<picture"
// do not.
bool CellBuilderMarkupHasBlockTags(const QString &AMarkup)
{
  static const QRegularExpression re(QStringLiteral("(?i)<(?:p|h[1-6]|ul|ol|li|blockquote)\\b"));
  return re.match(AMarkup).hasMatch();
}
// The property names are searched in the whole markup string, so a declaration inside a style
// attribute is enough.
bool CellBuilderMarkupHasInlineTextStyling(const QString &AMarkup)
{
  static const QRegularExpression re(
      QStringLiteral("(?i)<(?:br|p)\\b|font-size\\s*:|font-family\\s*:|line-height\\s*:|text-align\\s*:|white-space\\s*:"));
  return re.match(AMarkup).hasMatch();
}

int CellBuilderCountMatches(const QString &AText, const QRegularExpression &ARe)
{
  int n = 0;
  for (auto it = ARe.globalMatch(AText); it.hasNext(); it.next())
    ++n;
  return n;
}

// Adds to the runs that are there; a caller that wants to replace them clears them first.
void CellBuilderPlainRuns(THtmlLayoutRuns &ARuns, const QString &AText, const THtmlResolvedStyle &AStyle,
                          const THtmlNode *ANode)
{
  AppendTextRunTo(ARuns, AText, AStyle, ANode);
}

// Resets the picture fields together, so that no size or limit of a dropped picture stays behind.
// AKeepRadius spares the corner radius for a cell whose picture is carried by its runs.
void CellBuilderClearImage(THtmlLayoutCell &ACell, bool AKeepRadius)
{
  ACell.ImageUrl.clear();
  ACell.ImageAlt.clear();
  ACell.ImageSourceNodeId = 0;
  ACell.ImageWidth = ACell.ImageHeight = 0;
  ACell.ImageWidthPercent = ACell.ImageMaxWidthPercent = 0;
  ACell.ImageMaxWidthPx = ACell.ImageMaxHeightPx = 0;
  if (!AKeepRadius)
    ACell.ImageBorderRadius = 0;
}

// For an unknown or empty value AAlign stays untouched and the answer is false, so callers can try
// the next source.
bool CellBuilderAlignAttr(const QString &AValue, THtmlTextAlign &AAlign)
{
  const QString v = AValue.trimmed().toLower();
  if (v == u"center")
    AAlign = THtmlTextAlign::mtaCenter;
  else if (v == u"right")
    AAlign = THtmlTextAlign::mtaRight;
  else if (v == u"justify")
    AAlign = THtmlTextAlign::mtaJustify;
  else if (v == u"left")
    AAlign = THtmlTextAlign::mtaLeft;
  else
    return false;
  return true;
}

// "top" is answered with false like an unknown value; the callers start from mvaTop, so the result
// is the same.
bool CellBuilderValignAttr(const QString &AValue, THtmlVerticalAlign &AAlign)
{
  const QString v = AValue.trimmed().toLower();
  if (v == u"middle" || v == u"center")
    AAlign = THtmlVerticalAlign::mvaMiddle;
  else if (v == u"bottom")
    AAlign = THtmlVerticalAlign::mvaBottom;
  else
    return false;
  return true;
}

// Zero stands for "no colour" throughout this code, so a value that parses to zero counts as a
// failure. The second parser is asked when the first fails or gives zero.
bool CellBuilderParseColor(const QString &AValue, TAlphaColor &AColor)
{
  const QString v = AValue.trimmed();
  if (v.isEmpty())
    return false;
  if (TryParseCssColor(v, AColor) && AColor != 0)
    return true;
  return ParseSimpleCssColor(v, AColor) && AColor != 0;
}

// Two percent-wide blocks side by side (floated or inline blocks, widths up to 100 % together)
// as one row of two cells of those widths; empty for any other content.
QString CellBuilderPercentPairTableHtml(const THtmlNode *ACell, const THtmlResolvedStyle &AStyle,
                                        THtmlLayoutBuildState &AState)
{
  const THtmlNode *pair[2] = {nullptr, nullptr};
  THtmlResolvedStyle styles[2];
  int count = 0;
  for (const THtmlNode *child : ACell->Children) {
    // Visible text between the blocks would be lost in a two-cell row, so it rules the pair out.
    // White space and comments are passed over.
    if (!CellBuilderIsElement(child)) {
      if (child && child->Kind == THtmlNodeKind::hnText && !CellBuilderBlank(NormalizeLayoutText(child->Text, false, false)))
        return QString();
      continue;
    }
    THtmlResolvedStyle st;
    ResolveHtmlNodeStyle(child, AStyle, AState.Stylesheet, st);
    if (st.Display == THtmlDisplayKind::mdHidden)
      continue;
    // A third visible child ends the attempt before the two-element arrays would be overrun.
    if (count == 2)
      return QString();
    pair[count] = child;
    styles[count] = st;
    ++count;
  }
  if (count != 2)
    return QString();
  float total = 0;
  for (const THtmlResolvedStyle &st : styles) {
    const bool sideBySide = st.FloatKind != THtmlFloatKind::mfNone || st.IsInlineBlock;
    // The negated comparison also refuses NaN; infinity is caught by isfinite.
    if (!sideBySide || !(st.WidthPercent > 0) || !std::isfinite(st.WidthPercent))
      return QString();
    total += st.WidthPercent;
  }
  // The half percent leaves room for rounded widths: 50 and 50 pass with 100, 60 and 45 are
  // refused with 105.
  if (total > 100.5f)
    return QString();
  // BuildLayoutCell looks for the data attribute by its exact text, so the two literals must
  // change together.
  QString html = QStringLiteral("<table role=\"presentation\" data-htmlviewer-aligned-percent-pair=\"1\" width=\"100%\" "
                                "cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%;border-collapse:collapse\"><tr>");
  for (int i = 0; i < 2; ++i) {
    const QString w = QString::number(double(styles[i].WidthPercent), 'g', 6);
    // arg() fills the template before the child's markup is appended, so a "%1" inside that markup
    // is not replaced. A width of 33.3333 gives both the width attribute and the style the value
    // "33.3333%".
    html += QStringLiteral("<td width=\"%1%\" style=\"width:%1%;vertical-align:top\">").arg(w) +
            SerializeHtmlWithComputedStyles(pair[i], AStyle, AState.Stylesheet, AState.AvailableWidth) +
            QStringLiteral("</td>");
  }
  return html + QStringLiteral("</tr></table>");
}

void CellBuilderDiag(const QString &AText) { MailComponentLog(QStringLiteral("MAILHTML"), AText); }

QString CellBuilderBool(bool A) { return A ? QStringLiteral("true") : QStringLiteral("false"); }

// The text is the plain form of the runs; clearing both together keeps later tests on either one
// in agreement.
void CellBuilderDropRuns(THtmlLayoutRuns &ARuns, QString &AText)
{
  ARuns.clear();
  AText.clear();
}

// The space the blocks at the cell's top (bottom) edge keep above (below) its text: a cell holds
// its content as its own formatting context, so the margin of a paragraph at its edge stays
// inside the cell, collapsed with those of the blocks around it up to a padding or border, which
// adds itself. Text before (after) the block, an inline or table child ends the walk.
float CellBuilderEdgeMargin(const THtmlNode *ACell, const THtmlResolvedStyle &ACellStyle, bool ATop,
                            THtmlLayoutBuildState &AState)
{
  // Blocks nested deeper than this no longer add to the margin.
  constexpr int KMaxDepth = 8;
  // offset holds what is settled, outside paddings and borders; margin is the largest margin of
  // the chain still collapsing. It starts at zero, so a negative margin never lowers it.
  float offset = 0, margin = 0;
  const THtmlNode *n = ACell;
  THtmlResolvedStyle parent = ACellStyle;
  for (int depth = 0; depth < KMaxDepth && n; ++depth) {
    const THtmlNode *edge = nullptr;
    THtmlResolvedStyle es;
    const qsizetype count = n->Children.Count();
    for (qsizetype i = 0; i < count && !edge; ++i) {
      // The same loop serves both edges: for the bottom one the children are read from the last
      // backwards.
      const THtmlNode *c = n->Children[ATop ? i : count - 1 - i];
      if (c->Kind == THtmlNodeKind::hnText) {
        // Text at the edge keeps what the blocks around it have gathered so far; blocks further in
        // no longer touch the edge.
        if (!CellBuilderBlank(c->Text))
          return std::isfinite(offset + margin) ? offset + margin : 0.0f;
        continue;
      }
      if (c->Kind != THtmlNodeKind::hnElement)
        continue;
      ResolveHtmlNodeStyle(c, parent, AState.Stylesheet, es);
      if (es.Display == THtmlDisplayKind::mdHidden)
        continue;
      edge = c;
    }
    if (!edge || !(es.Display == THtmlDisplayKind::mdBlock || es.Display == THtmlDisplayKind::mdListItem) ||
        es.IsInlineBlock || es.IsFlexContainer || es.FloatKind != THtmlFloatKind::mfNone ||
        es.PositionKind == THtmlPositionKind::mpAbsolute || SameTextAscii(edge->TagName, u"table"))
      break;
    // Touching margins collapse to the largest, they do not add up: a div with margin 10 around a
    // paragraph with margin 16 gives 16.
    margin = std::max(margin, ATop ? es.MarginTop : es.MarginBottom);
    // Padding or a border ends the collapsing: what lies inside starts a margin of its own.
    const float side = std::max(ATop ? es.PaddingTop : es.PaddingBottom, 0.0f) + std::max(es.BorderWidth, 0.0f);
    if (side > 0) {
      // With a padding of 5 on that div, 10 + 5 is settled first and the paragraph then adds its
      // own 16, which makes 31.
      offset += margin + side;
      margin = 0;
    }
    n = edge;
    // The next level resolves its children against this block's style, so inherited values follow
    // the chain.
    parent = es;
  }
  offset += margin;
  return std::isfinite(offset) ? offset : 0.0f;
}

} // namespace

// ACellStyle must already be the resolved style of ACell. Besides returning the cell, the call
// appends it to the state's pending row and may add an entry to APendingSpans, so calling it twice
// for one node puts two cells in the row.
THtmlLayoutCell BuildLayoutCell(const THtmlNode *ACell, const THtmlResolvedStyle &ACellStyle, int32_t AColumnIndex,
                                TPendingRowSpans &APendingSpans, THtmlLayoutBuildState &AState)
{
  const THtmlResolvedStyle &CS = ACellStyle;
  THtmlLayoutCell cell;
  // The style's own fields first; the stages below set the content and override what they name.
  CopySharedResolvedStyleFields(cell, CS);
  cell.TableIsPresentation = AState.CurrentBlock.TableIsPresentation;
  cell.IsSpanContinuation = false;
  // Without a node the caller gets a cell with style values only, and nothing is added to the row.
  if (!ACell)
    return cell;

  // Working values.
  const bool iconStrip = IsIconLinkStrip(ACell, &AState);
  float spacerHeight = 0;
  // A failed, negative or NaN height becomes zero, so the later stages need only ask whether it is
  // above zero.
  if (!CellSpacerHeight(ACell, CS, spacerHeight, AState) || !(spacerHeight > 0))
    spacerHeight = 0;
  // Handed to the button test here and read again in the button stage, where the two heights join
  // the outer insets.
  THtmlSpacerLineHeights spacers;
  const bool buttonOnly = IsButtonOnlyCell(ACell, CS, spacers, AState);
  const bool builderColumn = IsBuilderTemplateColumn(ACell, &AState);
  const QString nodeText = GetNodeText(ACell, &AState);
  const int textLength = int(nodeText.trimmed().length());
  const int sourceImages = CountDescendantTag(ACell, u"img", 8, &AState) + CountDescendantTag(ACell, u"picture", 4, &AState);
  const int tables = CountDescendantTag(ACell, u"table", 8, &AState);
  const TCellBuilderShape shape = CellBuilderShapeOf(ACell);
  const bool simpleText = CellBuilderIsSimpleInlineTextCell(shape, textLength);
  const bool loneImage = CellBuilderIsLoneImageContent(shape, textLength);
  const QString classText = ACell->Attr(u"class");
  // The visible text is asked by several stages; it is taken once.
  QString visibleText;
  bool visibleTextTaken = false;
  auto visible = [&]() -> const QString & {
    if (!visibleTextTaken) {
      visibleText = VisibleNodeText(ACell, CS, AState);
      visibleTextTaken = true;
    }
    return visibleText;
  };

  // 1. Runs and text. The children are collected under the cell's style (the cell's own style
  // must not be resolved a second time against itself).
  THtmlLayoutRuns runs;
  for (const THtmlNode *child : ACell->Children)
    CollectCellInlineRuns(child, CS, runs, iconStrip, AState);
  TrimRunsEdgeWhitespace(runs);
  // Runs of nothing visible are emptied, so that from here on isEmpty means there is nothing to
  // show.
  if (!RunsHaveVisibleContent(runs))
    runs.clear();
  QString text = RunsPlainText(runs);
  // Without runs, text or tables the cell falls back to its visible text, and to the plain node
  // text when that is blank too.
  if (CellBuilderBlank(text) && runs.isEmpty() && tables == 0) {
    QString v = visible();
    if (CellBuilderBlank(v))
      v = nodeText;
    if (!CellBuilderBlank(v)) {
      CellBuilderPlainRuns(runs, v, CS, ACell);
      text = RunsPlainText(runs);
    }
  }
  if (!runs.isEmpty() && !CellBuilderBlank(text)) {
    const QString v = visible();
    if (!CellBuilderBlank(v)) {
      const QString ct = CellBuilderCollapsed(text);
      const QString cv = CellBuilderCollapsed(v);
      // The collected runs are checked against the visible text. If they are its beginning and
      // more than 12 characters are missing, the rest is appended. Runs "Order" against "Order
      // number 12345 total": 5 + 12 is less than 24, so " number 12345 total" follows in the
      // cell's style.
      if (ct.length() + 12 < cv.length() && cv.startsWith(ct)) {
        const QString rest = cv.mid(ct.length());
        if (!CellBuilderBlank(rest))
          CellBuilderPlainRuns(runs, rest, CS, nullptr);
      } else if (ct.length() + 24 < cv.length() && !cv.contains(ct)) {
        // The visible text is more than 24 characters longer and does not contain the collected
        // text at all, so the runs are replaced by it. This loses their own styles.
        runs.clear();
        CellBuilderPlainRuns(runs, v, CS, ACell);
      }
      text = RunsPlainText(runs);
    }
  }

  // 2. Markup candidates.
  THtmlCssStylesheet *sheet = AState.Stylesheet;
  QString nested = SerializeHtmlChildrenWithComputedStyles(ACell, CS, sheet);
  static const QRegularExpression imageTagRe(QStringLiteral("(?is)<(?:img|picture)\\b"));
  // Most cells hold no picture: a folded search says so without running the expression.
  const bool mayHaveImage = IndexOfAscii(nested, u"<img") >= 0 || IndexOfAscii(nested, u"<picture") >= 0 ||
                            HasAsciiCaselessLookalike(nested);
  // Counted before nested may be replaced below; the table branch compares this number with the
  // pictures in the tree to see whether the serialisation lost any.
  const int nestedImages = mayHaveImage ? CellBuilderCountMatches(nested, imageTagRe) : 0;
  const bool imageAboveTable = IsImageAboveTableCell(ACell);
  if (imageAboveTable)
    nested = ImageAboveTableCellHtml(ACell, CS, AState);
  // Explicitly aligned columns are tried first, the inline-block table second. The containing
  // width is passed as a callable, so it is worked out only if the callee asks for it.
  QString aligned = AlignedColumnsHtml(ACell, CS, AState);
  if (CellBuilderBlank(aligned))
    aligned = BuildInlineBlockFallbackTable(
        ACell, CS, sheet, [ACell, &AState] { return InlineBlockContainingWidth(ACell, AState.AvailableWidth); },
        MailComponentLogEnabled());
  QString percentPair = CellBuilderPercentPairTableHtml(ACell, CS, AState);
  QString content;
  bool suppressImage = false;
  // Serialising the whole cell again is costly for large cells, so it is done inside the branches
  // that need it.
  auto fullSerialisation = [&]() { return SerializeChildrenWithAnchorRepair(ACell, CS, sheet); };

  // 3. Content choice.
  if (!CellBuilderBlank(aligned)) {
    // The branches run from the most specific layout to the plainest, and the first that fits
    // wins. The rebuilt columns hold the cell's content, so runs, nested markup and the percent
    // pair are dropped to keep it from appearing twice.
    content = aligned;
    CellBuilderDropRuns(runs, text);
    nested.clear();
    percentPair.clear();
  } else if (iconStrip && RunsHaveVisibleContent(runs)) {
    // An icon strip is the reverse case: its runs carry the icons and links, so the markup goes.
    content.clear();
    nested.clear();
    percentPair.clear();
  } else if (builderColumn) {
    const bool t1 = CellBuilderHasTopLevelTable(ACell, false);
    const bool t2 = CellBuilderHasTopLevelTable(ACell, true);
    bool synthetic = false;
    if (CellBuilderBlank(aligned)) {
      synthetic = true;
      // A row made from a single inline-block child is preferred; when that fails or comes out
      // blank, the whole cell is serialised.
      if (!SingleChildInlineBlockRowHtml(ACell, CS, aligned, AState) || CellBuilderBlank(aligned))
        aligned = fullSerialisation();
    }
    content = aligned;
    // If even the serialisation is blank, the runs stay as the cell's content.
    if (!CellBuilderBlank(content))
      CellBuilderDropRuns(runs, text);
    if (MailComponentLogEnabled())
      CellBuilderDiag(QStringLiteral("builder-cell tables=%1 text=%2 nestedLen=%3 fullLen=%4 alignedLen=%5 contentLen=%6 "
                                     "synthetic=%7 topLevel=%8 topLevelExcept=%9 class=%10")
                          .arg(tables)
                          .arg(textLength)
                          .arg(nested.length())
                          .arg(fullSerialisation().length())
                          .arg(aligned.length())
                          .arg(content.length())
                          .arg(CellBuilderBool(synthetic), CellBuilderBool(t1), CellBuilderBool(t2), classText));
  } else if (!CellBuilderBlank(percentPair)) {
    // The pair becomes a table of its own and is laid out as markup, which replaces the runs and
    // the nested markup.
    content = percentPair;
    CellBuilderDropRuns(runs, text);
    if (percentPair.toLower().contains(QStringLiteral("data-htmlviewer-aligned-percent-pair=\"1\"")))
      nested.clear();
  } else if (tables > 0) {
    // The first flag also accepts a table without rows that holds a picture; the second asks for
    // rows. So the second cannot be true without the first.
    const bool t1 = CellBuilderHasTopLevelTable(ACell, false);
    const bool t2 = CellBuilderHasTopLevelTable(ACell, true);
    if (MailComponentLogEnabled())
      CellBuilderDiag(QStringLiteral("mixed-table-content sourceImages=%1 nestedImages=%2 top=%3 topExcept=%4 nestedLen=%5 class=%6")
                          .arg(sourceImages)
                          .arg(nestedImages)
                          .arg(CellBuilderBool(t1), CellBuilderBool(t2))
                          .arg(nested.length())
                          .arg(classText));
    // Fewer pictures in the nested markup than in the tree means some were lost, so the full
    // serialisation takes over.
    if (t1 && nestedImages < sourceImages) {
      content = fullSerialisation();
      CellBuilderDropRuns(runs, text);
    } else if (CellBuilderBlank(nested) || t2) {
      if (!CellBuilderBlank(text) && !CellBuilderBlank(nested) && !t1) {
        content = nested;
        CellBuilderDropRuns(runs, text);
        suppressImage = true;
      } else {
        content = fullSerialisation();
      }
    } else {
      // The nested markup alone represents the cell: it is not blank, and no top-level table has
      // rows.
      content.clear();
      CellBuilderDropRuns(runs, text);
      // The tables hold neither rows nor pictures. The cell's own picture is then suppressed below
      // unless it stands alone.
      if (!t1)
        suppressImage = true;
    }
  } else {
    // A lone h2 is block content but simple, so it stays as runs. An h2 with a p is also simple,
    // yet two text blocks would merge into one paragraph, so it goes to markup.
    const bool blockTest = (CellBuilderHasBlockContent(shape) && !CellBuilderIsSimpleBlockContent(shape)) ||
                           CellBuilderHasSeveralTextBlocks(shape);
    // Pictures among blocks need markup, except in a small button block, which is left for the
    // button stage.
    const bool imageTest = CellBuilderHasImageBlockContent(shape, textLength) &&
                           !CellBuilderIsButtonBlockContent(ACell, CountDescendantElements(ACell, 13, &AState));
    if (blockTest || imageTest || CellBuilderIsTemplateContentCell(ACell)) {
      content = fullSerialisation();
      // Content exists although the plain serialisation is blank: either the runs or the markup is
      // kept here, never both.
      if (!CellBuilderBlank(content) && CellBuilderBlank(nested)) {
        const bool blockTags = CellBuilderMarkupHasBlockTags(content);
        const bool styling = CellBuilderMarkupHasInlineTextStyling(content);
        if (!blockTags && !styling && !simpleText) {
          CellBuilderDropRuns(runs, text);
        } else if (RunsHaveVisibleContent(runs)) {
          // Simple text or block tags speak for the runs, but text styling in the markup outweighs
          // the block tags. Simple text withstands the styling and loses its runs only through the
          // length check below.
          bool keepRuns = simpleText || blockTags;
          if (styling && !simpleText)
            keepRuns = false;
          // Runs that miss more than 12 characters of the visible text are not complete enough to
          // replace the markup.
          if (CellBuilderCollapsed(text).length() + 12 < CellBuilderCollapsed(visible()).length())
            keepRuns = false;
          if (keepRuns)
            content.clear();
          else
            CellBuilderDropRuns(runs, text);
        } else {
          CellBuilderDropRuns(runs, text);
        }
      } else {
        // No markup of its own, or the cell's markup is kept for the scene: the runs go.
        CellBuilderDropRuns(runs, text);
      }
    } else {
      // An ordinary cell is laid out from its runs.
      content.clear();
    }
  }
  // 7. Heavy markup.
  if (!CellBuilderBlank(content)) {
    // Heavy means more than 12287 characters, more than three tables, more than 13 rows, or three
    // tables with 80 or more elements. Runs can stand beside content here only when the table
    // branch serialised the whole cell; a light cell keeps both.
    const bool heavy = content.length() > 12287 || tables > 3 || CountDescendantTag(ACell, u"tr", 20, &AState) > 13 ||
                       (tables > 2 && CountDescendantElements(ACell, 200, &AState) > 79);
    if (heavy)
      CellBuilderDropRuns(runs, text);
  }
  // 8. Short header.
  // A header cell of blocks (a column's heading over its paragraph) keeps its markup: flattened
  // to one paragraph its blocks would share lines and lose the margins between them.
  if (SameTextAscii(ACell->TagName, u"th") && tables == 0 && sourceImages == 0 && textLength >= 1 &&
      textLength <= 256 && !CellBuilderBlank(content) && !CellBuilderMarkupHasBlockTags(content)) {
    // A short header of up to 256 characters becomes one plain run in the cell's own style. Inline
    // formatting inside it is given up, and both markups are cleared so that the run is its only
    // content.
    runs.clear();
    CellBuilderPlainRuns(runs, visible(), CS, ACell);
    text = RunsPlainText(runs);
    content.clear();
    nested.clear();
  }

  // 4. Image.
  CellBuilderClearImage(cell, false);
  cell.BackgroundImageUrl = CS.BackgroundImageUrl;
  cell.SectionKind = ClassifySectionKind(ACell, CS, &AState);
  cell.BoxSizingKind = CS.BoxSizingKind;
  // Kept outside the cell because it outlives a cleared picture: stage 6 uses it when the cell has
  // no alignment.
  THtmlTextAlign imageAlign = THtmlTextAlign::mtaAuto;
  THtmlImageWrapperInsets insets;
  THtmlCellImage image;
  FindCellImage(ACell, CS, image, AState);
  cell.ImageUrl = image.Source;
  cell.ImageAlt = image.Alt;
  cell.ImageSourceNodeId = image.SourceNodeId;
  cell.ImageWidth = image.Width;
  cell.ImageHeight = image.Height;
  cell.ImageWidthPercent = image.WidthPercent;
  cell.ImageMaxWidthPercent = image.MaxWidthPercent;
  cell.ImageMaxWidthPx = image.MaxWidthPx;
  cell.ImageMaxHeightPx = image.MaxHeightPx;
  cell.ImageBorderRadius = image.BorderRadius;
  imageAlign = image.Alignment;
  // Held apart until the picture is known to stay; only then does it become the cell's link.
  QString imageLink = image.LinkHref;
  // The runs already show the picture, and a cell picture beside them would draw it a second time.
  if (RunsHaveImage(runs))
    CellBuilderClearImage(cell, true);
  if (sourceImages == 1 && CellBuilderBlank(CellBuilderCollapsed(nodeText)) && !(tables > 0 && !loneImage)) {
    // The space that wrappers keep around a lone picture is added to the cell's paddings in stage
    // 5, and their alignment replaces the picture's.
    MeasureImageWrapperInsets(ACell, CS, insets, AState);
    imageAlign = insets.Alignment;
  }
  // Asked after the runs had their say, so a picture already cleared can no longer stand alone.
  const bool standsAlone = !cell.ImageUrl.isEmpty() && (loneImage || imageAboveTable);
  if (iconStrip)
    CellBuilderClearImage(cell, false);
  else if (suppressImage && !standsAlone)
    CellBuilderClearImage(cell, false);
  // A lone picture beats markup without block tags, so the markup goes. This has to come before
  // the next test, which clears the picture whenever markup is left.
  if (!CellBuilderBlank(content) && !cell.ImageUrl.isEmpty() && standsAlone && !CellBuilderMarkupHasBlockTags(content))
    content.clear();
  if (!CellBuilderBlank(content))
    CellBuilderClearImage(cell, false);
  // A last resort after the choices above: if nothing is left to show but there is visible text,
  // it becomes one plain run.
  if (CellBuilderBlank(text) && runs.isEmpty() && CellBuilderBlank(content) && CellBuilderBlank(nested) &&
      cell.ImageUrl.isEmpty()) {
    const QString v = visible();
    if (!CellBuilderBlank(CellBuilderCollapsed(v))) {
      CellBuilderPlainRuns(runs, v, CS, ACell);
      text = RunsPlainText(runs);
    }
  }
  // A spacer holds height and nothing else. This runs after the last resort so that filler text
  // restored there is removed again; the background colour stays.
  if (spacerHeight > 0) {
    CellBuilderDropRuns(runs, text);
    content.clear();
    nested.clear();
    CellBuilderClearImage(cell, false);
    cell.BackgroundImageUrl.clear();
  }

  // 5. Box and text style (the shared fields came from CS above).
  cell.PaddingLeft = CS.PaddingLeft + insets.Left;
  cell.PaddingTop = CS.PaddingTop + insets.Top;
  cell.PaddingRight = CS.PaddingRight + insets.Right;
  cell.PaddingBottom = CS.PaddingBottom + insets.Bottom;
  // Text laid out from the cell's runs loses its blocks; the margins at the cell's edges stay.
  if (CellBuilderBlank(content) && !runs.isEmpty() && cell.ImageUrl.isEmpty() &&
      !(spacerHeight > 0)) {
    // Markup brings its block margins with it, but runs have lost them. A cell padding of 10 over
    // a paragraph with a top margin of 16 puts the text 26 below the cell's edge.
    cell.PaddingTop += CellBuilderEdgeMargin(ACell, CS, true, AState);
    cell.PaddingBottom += CellBuilderEdgeMargin(ACell, CS, false, AState);
  }
  cell.ColumnIndex = AColumnIndex;
  {
    // A missing or unreadable colspan counts as 1, and so does zero or a negative number; large
    // values stop at KTableMaxColumns.
    bool ok = false;
    const int span = ACell->Attr(u"colspan").toInt(&ok);
    cell.ColSpan = std::clamp(ok ? span : 1, 1, KTableMaxColumns);
  }
  cell.RowSpan = EffectiveRowSpan(ACell, &AState);
  // The height attribute is read only when the style gives no height; an attribute that cannot be
  // used leaves zero or less, which is raised to zero.
  if (!(CS.HeightPx > 0))
    cell.HeightPx = std::max(ParseHtmlPxLength(ACell->Attr(u"height"), 0), 0.0f);
  // The cell's height (its style's or its attribute's) sizes its content box, as in browsers;
  // the row sizes a cell by its border box, so the cell's own paddings and borders join it: a
  // hero cell of height 120 with paddings of 70 stands 260 high, not 140 plus its text.
  if (cell.HeightPx > 0 && CS.BoxSizingKind != THtmlBoxSizingKind::mbxBorderBox)
    cell.HeightPx += std::max(CS.PaddingTop, 0.0f) + std::max(CS.PaddingBottom, 0.0f) +
                     BorderSideWidth(CS, THtmlBorderEdge::hbeTop) + BorderSideWidth(CS, THtmlBorderEdge::hbeBottom);
  // The spacer height is a lower bound taken after the paddings were added, so they do not enlarge
  // it.
  cell.HeightPx = std::max(cell.HeightPx, spacerHeight);
  cell.Bold = CS.Bold || CS.IsTableHeader;
  cell.Text = text;
  cell.Runs = runs;
  cell.ContentHtml = content;
  // The serialisation reserves for long markup; a cell of a few words keeps no such buffer.
  cell.ContentHtml.squeeze();
  cell.NestedHtml = nested;
  AdoptUniformRunFont(cell);
  // An empty cell with a border counts as a rule when its own style attribute mentions border-top;
  // a border set by the style sheet alone does not.
  cell.IsDivider = cell.Text.isEmpty() && cell.ImageUrl.isEmpty() && cell.BorderWidth > 0 &&
                   ACell->Attr(u"style").toLower().contains(QStringLiteral("border-top"));

  // 6. Alignment and fallbacks.
  const THtmlResolvedStyle &defaultStyle = DefaultResolvedStyle();
  // True when the cell itself names an alignment. The row and the table then cannot replace it
  // with theirs.
  bool cellExplicit = false;
  cell.Align = CS.TextAlign;
  {
    // Read only: the shared style itself, not a copy.
    const THtmlSharedResolvedStyle ownShared = ResolveHtmlNodeStyleShared(ACell, defaultStyle, sheet);
    const THtmlResolvedStyle &own = *ownShared;
    THtmlTextAlign a = THtmlTextAlign::mtaAuto;
    if (own.TextAlign != THtmlTextAlign::mtaAuto) {
      cell.Align = own.TextAlign;
      cellExplicit = true;
    } else if (CellBuilderAlignAttr(ACell->Attr(u"align"), a)) {
      cell.Align = a;
      cellExplicit = true;
    }
  }
  // The picture's alignment fills a gap only; an alignment from the style or attribute wins.
  if (cell.Align == THtmlTextAlign::mtaAuto)
    cell.Align = imageAlign;
  // Overrides the cell's own alignment, but when the cell names none, one named by the row or
  // table below can still replace the centring.
  if (iconStrip)
    cell.Align = THtmlTextAlign::mtaCenter;
  if (CS.IsTableHeader) {
    if (cell.Align == THtmlTextAlign::mtaAuto)
      cell.Align = THtmlTextAlign::mtaLeft;
    const THtmlLayoutBlock &row = AState.CurrentBlock;
    // A presentation table with a percentage width and no fixed layout must be able to shrink, so
    // its header widths do not become minimums. Elsewhere a header 120 wide also gets a minimum of
    // at least 120.
    const bool elastic = row.TableIsPresentation && !row.TableLayoutFixed &&
                         (row.WidthPercent > 0 || row.MinWidthPercent > 0 || row.MaxWidthPercent > 0);
    if (cell.WidthPx > 0 && !elastic)
      cell.MinWidthPx = std::max(cell.MinWidthPx, cell.WidthPx);
  }
  const QString styleAttr = ACell->Attr(u"style");
  // Only when the resolved style has no colour are the raw sources asked: bgcolor first, then
  // background-color, then the background shorthand. The first that gives a non-zero colour wins.
  if (cell.BackgroundColor == 0) {
    TAlphaColor c = 0;
    QString v;
    if (CellBuilderParseColor(ACell->Attr(u"bgcolor"), c) ||
        (MatchStyleDeclaration(styleAttr, QStringLiteral("background-color"), v) && CellBuilderParseColor(v, c)) ||
        (MatchStyleDeclaration(styleAttr, QStringLiteral("background"), v) && CellBuilderParseColor(v, c)))
      cell.BackgroundColor = c;
  }
  if (!(cell.BorderRadius > 0)) {
    QString v;
    if (MatchStyleDeclaration(styleAttr, QStringLiteral("border-radius"), v)) {
      // Accepts a single number with or without px, limited to 0 to 256. "8px" gives 8, while "8px
      // 4px" becomes "8 4", does not parse and is ignored.
      v = v.trimmed();
      v.remove(QStringLiteral("px"), Qt::CaseInsensitive);
      bool ok = false;
      const double r = v.trimmed().toDouble(&ok);
      if (ok && std::isfinite(r))
        cell.BorderRadius = float(std::clamp(r, 0.0, 256.0));
    }
  }
  bool rowExplicit = false;
  bool rowHasBackground = false;
  const THtmlNode *rowNode = ACell->Parent;
  if (CellBuilderTagIn(rowNode, {u"tr"})) {
    // Two views of the row: r includes what comes down from the cell's style and serves as the
    // fallback value, r0 starts from the default style and shows what the row sets itself.
    const THtmlSharedResolvedStyle rShared = ResolveHtmlNodeStyleShared(rowNode, CS, sheet);
    const THtmlSharedResolvedStyle r0Shared = ResolveHtmlNodeStyleShared(rowNode, defaultStyle, sheet);
    const THtmlResolvedStyle &r = *rShared, &r0 = *r0Shared;
    rowHasBackground = r0.BackgroundColor != 0 || r0.HasLinearGradient || !r0.BackgroundImageUrl.isEmpty();
    rowExplicit = r0.TextAlign != THtmlTextAlign::mtaAuto;
    THtmlTextAlign a = THtmlTextAlign::mtaAuto;
    // The row's own style is preferred to its align attribute; either one replaces an alignment
    // the cell merely inherited.
    if (!cellExplicit) {
      if (r0.TextAlign != THtmlTextAlign::mtaAuto)
        cell.Align = r0.TextAlign;
      else if (CellBuilderAlignAttr(rowNode->Attr(u"align"), a)) {
        cell.Align = a;
        rowExplicit = true;
      }
    }
    // The row's colour moves into a cell without one, together with its radius, unless the row is
    // painted with a gradient or an image.
    if (cell.BackgroundColor == 0 && !r.HasLinearGradient && r.BackgroundImageUrl.isEmpty() && r.BackgroundColor != 0) {
      cell.BackgroundColor = r.BackgroundColor;
      if (!(cell.BorderRadius > 0))
        cell.BorderRadius = r.BorderRadius;
    }
    if (cell.Align == THtmlTextAlign::mtaAuto)
      cell.Align = r.TextAlign;
    // mvaTop serves as "not set" here, so the row's resolved value is taken first and its valign
    // attribute next. The table is asked in the same way afterwards.
    if (cell.VerticalAlign == THtmlVerticalAlign::mvaTop)
      cell.VerticalAlign = r.VerticalAlign;
    if (cell.ZIndex == 0)
      cell.ZIndex = r.ZIndex;
    if (cell.Align == THtmlTextAlign::mtaAuto && CellBuilderAlignAttr(rowNode->Attr(u"align"), a))
      cell.Align = a;
    THtmlVerticalAlign va = THtmlVerticalAlign::mvaTop;
    if (cell.VerticalAlign == THtmlVerticalAlign::mvaTop && CellBuilderValignAttr(rowNode->Attr(u"valign"), va))
      cell.VerticalAlign = va;
    // The row's heights reach a cell that has no height of its own, whether from style, attribute
    // or spacer.
    if (!(cell.HeightPx > 0))
      cell.HeightPx = r.HeightPx;
    if (!(cell.MinHeightPx > 0))
      cell.MinHeightPx = r.MinHeightPx;
  }
  // The width the table names itself; the button stage asks whether it nearly fills its container.
  float tableWidthPercent = 0;
  if (const THtmlNode *table = EnclosingTable(ACell)) {
    const THtmlSharedResolvedStyle eShared = ResolveHtmlNodeStyleShared(table, CS, sheet);
    const THtmlSharedResolvedStyle e0Shared = ResolveHtmlNodeStyleShared(table, defaultStyle, sheet);
    const THtmlResolvedStyle &e = *eShared, &e0 = *e0Shared;
    tableWidthPercent = e0.WidthPercent;
    // The table's own text alignment comes last in rank, after one named by the cell or by the
    // row.
    if (!cellExplicit && !rowExplicit && e0.TextAlign != THtmlTextAlign::mtaAuto)
      cell.Align = e0.TextAlign;
    // Tested after the row has had its chance to give a colour, so a row colour already counts as
    // a background here.
    const bool cellHasBackground = cell.BackgroundColor != 0 || cell.HasLinearGradient || !cell.BackgroundImageUrl.isEmpty();
    if (!cellHasBackground && (e.HasLinearGradient || !e.BackgroundImageUrl.isEmpty()) && !rowHasBackground &&
        IsSingleCellTable(table, ACell)) {
      // A table with one cell hands its gradient or image to that cell. The scratch cell takes the
      // table's shared fields in the layout cell's form; only the background fields are copied
      // from it, so the cell's text and box values stay its own.
      THtmlLayoutCell background;
      CopySharedResolvedStyleFields(background, e);
      cell.BackgroundColor = e.BackgroundColor;
      cell.BackgroundImageUrl = e.BackgroundImageUrl;
      cell.HasLinearGradient = e.HasLinearGradient;
      cell.LinearGradientAngleDeg = e.LinearGradientAngleDeg;
      cell.LinearGradientStops = e.LinearGradientStops;
      cell.BackgroundSize = background.BackgroundSize;
      cell.BackgroundRepeat = background.BackgroundRepeat;
      cell.HasBackgroundWidthPercent = background.HasBackgroundWidthPercent;
      cell.HasBackgroundHeightPercent = background.HasBackgroundHeightPercent;
      cell.BackgroundWidthPercent = background.BackgroundWidthPercent;
      cell.BackgroundHeightPercent = background.BackgroundHeightPercent;
      cell.BackgroundWidthPx = background.BackgroundWidthPx;
      cell.BackgroundHeightPx = background.BackgroundHeightPx;
      cell.BackgroundPositionX = background.BackgroundPositionX;
      cell.BackgroundPositionY = background.BackgroundPositionY;
      cell.HasBackgroundPositionXPercent = background.HasBackgroundPositionXPercent;
      cell.HasBackgroundPositionYPercent = background.HasBackgroundPositionYPercent;
      cell.HasBackgroundPositionXPx = background.HasBackgroundPositionXPx;
      cell.HasBackgroundPositionYPx = background.HasBackgroundPositionYPx;
      cell.BackgroundPositionXPercent = background.BackgroundPositionXPercent;
      cell.BackgroundPositionYPercent = background.BackgroundPositionYPercent;
      cell.BackgroundPositionXPx = background.BackgroundPositionXPx;
      cell.BackgroundPositionYPx = background.BackgroundPositionYPx;
      cell.BorderRadius = e.BorderRadius;
    }
    if (cell.BackgroundColor == 0)
      cell.BackgroundColor = e.BackgroundColor;
    // The table's align attribute places the table, not its text: only its valign reaches cells.
    if (cell.Align == THtmlTextAlign::mtaAuto)
      cell.Align = e.TextAlign;
    if (cell.VerticalAlign == THtmlVerticalAlign::mvaTop)
      cell.VerticalAlign = e.VerticalAlign;
    if (cell.ZIndex == 0)
      cell.ZIndex = e.ZIndex;
    THtmlVerticalAlign va = THtmlVerticalAlign::mvaTop;
    if (cell.VerticalAlign == THtmlVerticalAlign::mvaTop && CellBuilderValignAttr(table->Attr(u"valign"), va))
      cell.VerticalAlign = va;
  }
  if (cell.LinkHref.isEmpty()) {
    // A remaining picture gives the cell its link. Otherwise the first run does, but only in a
    // cell without pictures, so a link on one of several icons does not spread over the whole
    // cell.
    if (!cell.ImageUrl.isEmpty())
      cell.LinkHref = imageLink;
    else if (sourceImages == 0 && !cell.Runs.isEmpty())
      cell.LinkHref = cell.Runs.first().LinkHref;
  }
  {
    // A common alignment of the blocks inside replaces whatever was settled above, even an
    // alignment the cell names itself.
    THtmlTextAlign a = THtmlTextAlign::mtaAuto;
    if (UniformBlockAlignment(ACell, CS, a, AState))
      cell.Align = a;
  }

  // 7. Button-only cell.
  THtmlButtonInfo button;
  if (buttonOnly && ExtractButton(ACell, CS, button, AState) && !button.Label.trimmed().isEmpty() &&
      !button.Href.trimmed().isEmpty()) {
    // From here the cell takes on the button's look. This needs both a label and a target; without
    // either one the cell stays as built above.
    const THtmlResolvedStyle &BS = button.Style;
    // Saved before the button's own text alignment may replace cell.Align further down.
    cell.InlineChromeAlign = cell.Align;
    cell.HasInlineChrome = true;
    // Must be decided while cell.BackgroundColor is still the cell's own, since the button's
    // colour overwrites it below. The cell surface serves when a table at least 95 percent wide
    // has the button's colour, or when the link has no background and no automatic width.
    cell.InlineChromeUsesCellSurface =
        cell.BackgroundColor != 0 && ((tableWidthPercent >= 95 && cell.BackgroundColor == BS.BackgroundColor) ||
                                      (!LinkHasBackground(ACell, button.Href.trimmed(), AState) && !button.AutoWidth));
    cell.InlineChromeOuterInsetLeft = cell.PaddingLeft;
    cell.InlineChromeOuterInsetRight = cell.PaddingRight;
    // Blank lines before and after the button become outer space: a top padding of 10 and a
    // leading spacer of 20 give an inset of 30, which also becomes the cell's top padding below.
    cell.InlineChromeOuterInsetTop = cell.PaddingTop + spacers.Before;
    cell.InlineChromeOuterInsetBottom = cell.PaddingBottom + spacers.After;
    QString label = button.Label.trimmed();
    auto isEdge = [](QChar ch) { return ch == QChar(0x2028) || ch == QChar(0x2029) || ch == u'\n' || ch == u'\r'; };
    while (!label.isEmpty() && isEdge(label.front()))
      label.remove(0, 1);
    while (!label.isEmpty() && isEdge(label.back()))
      label.chop(1);
    cell.Text = label;
    cell.LinkHref = button.Href.trimmed();
    cell.NoWrapText = true;
    // From here on a button value replaces the cell's only when it is set; zero, empty, auto or
    // the default kind leaves the cell's value.
    if (BS.BackgroundColor != 0)
      cell.BackgroundColor = BS.BackgroundColor;
    if (BS.HasLinearGradient) {
      cell.HasLinearGradient = true;
      cell.LinearGradientAngleDeg = BS.LinearGradientAngleDeg;
      cell.LinearGradientStops = BS.LinearGradientStops;
    }
    if (!BS.BackgroundImageUrl.isEmpty())
      cell.BackgroundImageUrl = BS.BackgroundImageUrl;
    cell.SectionKind = THtmlLayoutSectionKind::mlsCta;
    if (BS.FontColor != 0)
      cell.FontColor = BS.FontColor;
    if (!BS.FontFamily.isEmpty())
      cell.FontFamily = BS.FontFamily;
    if (BS.FontSize > 0)
      cell.FontSize = BS.FontSize;
    if (BS.LineHeight > 0)
      cell.LineHeight = BS.LineHeight;
    // Spacing of 0.01 or less counts as none; negative spacing is judged by its size and is taken
    // over too.
    if (std::fabs(BS.LetterSpacing) > 0.01f)
      cell.LetterSpacing = BS.LetterSpacing;
    // These flags are joined, so the button can switch one on but not off.
    cell.PreserveWhitespace = cell.PreserveWhitespace || BS.PreserveWhitespace;
    cell.PreserveLineBreaks = cell.PreserveLineBreaks || BS.PreserveLineBreaks;
    cell.NoWrapText = cell.NoWrapText || BS.NoWrapText;
    cell.Bold = cell.Bold || BS.Bold;
    cell.Italic = cell.Italic || BS.Italic;
    cell.Underline = cell.Underline || BS.Underline;
    cell.StrikeThrough = cell.StrikeThrough || BS.StrikeThrough;
    if (BS.WordBreakKind != THtmlWordBreakKind())
      cell.WordBreakKind = BS.WordBreakKind;
    if (BS.OverflowWrapKind != defaultStyle.OverflowWrapKind)
      cell.OverflowWrapKind = BS.OverflowWrapKind;
    if (BS.TextTransform != THtmlTextTransformKind())
      cell.TextTransform = BS.TextTransform;
    if (BS.TextDirection != THtmlTextDirectionKind())
      cell.TextDirection = BS.TextDirection;
    if (BS.UnicodeBidiKind != THtmlUnicodeBidiKind())
      cell.UnicodeBidiKind = BS.UnicodeBidiKind;
    cell.PaddingLeft = cell.InlineChromeOuterInsetLeft;
    cell.PaddingTop = cell.InlineChromeOuterInsetTop;
    cell.PaddingRight = cell.InlineChromeOuterInsetRight;
    cell.PaddingBottom = cell.InlineChromeOuterInsetBottom;
    // Border colour, widths, edges and dashes move as one group, so that the cell's and the
    // button's borders do not mix.
    if (BS.BorderWidth > 0) {
      cell.BorderColor = BS.BorderColor;
      cell.BorderWidth = BS.BorderWidth;
      cell.BorderDashed = BS.BorderDashed;
      cell.BorderEdges = BS.BorderEdges;
      cell.BorderSideWidths = BS.BorderSideWidths;
      cell.BorderSideColors = BS.BorderSideColors;
    }
    if (BS.BorderRadius > 0)
      cell.BorderRadius = BS.BorderRadius;
    cell.HasShadow = cell.HasShadow || BS.HasShadow;
    if (BS.TextAlign != THtmlTextAlign::mtaAuto)
      cell.Align = BS.TextAlign;
    if (BS.WidthPx > 0)
      cell.WidthPx = BS.WidthPx;
    if (BS.WidthPercent > 0)
      cell.WidthPercent = BS.WidthPercent;
    cell.HeightPx = std::max(cell.HeightPx, BS.HeightPx);
    cell.InlineChromeWidthPx = BS.WidthPx;
    // A content-box width leaves out padding and border, so both are added: 200 with paddings of
    // 20 and borders of 1 on each side gives 242.
    if (BS.WidthPx > 0 && BS.BoxSizingKind == THtmlBoxSizingKind::mbxContentBox)
      cell.InlineChromeWidthPx = BS.WidthPx + BorderSideWidth(BS, THtmlBorderEdge::hbeLeft) +
                                 BorderSideWidth(BS, THtmlBorderEdge::hbeRight) + std::max(BS.PaddingLeft, 0.0f) +
                                 std::max(BS.PaddingRight, 0.0f);
    cell.InlineChromeWidthPercent = BS.WidthPercent;
    cell.InlineChromeWidthAuto = !(cell.InlineChromeWidthPx > 0) && !(cell.InlineChromeWidthPercent > 0);
    // An automatic width overrides the button's declared widths for its box; the cell widths taken
    // over above remain.
    if (button.AutoWidth) {
      cell.InlineChromeWidthPx = 0;
      cell.InlineChromeWidthPercent = 0;
      cell.InlineChromeWidthAuto = true;
    }
    cell.InlineChromePaddingLeft = BS.PaddingLeft;
    cell.InlineChromePaddingTop = BS.PaddingTop;
    cell.InlineChromePaddingRight = BS.PaddingRight;
    cell.InlineChromePaddingBottom = BS.PaddingBottom;
    if (BS.MinWidthPx > 0)
      cell.MinWidthPx = BS.MinWidthPx;
    if (BS.MaxWidthPx > 0)
      cell.MaxWidthPx = BS.MaxWidthPx;
    if (BS.LineHeight > 0)
      cell.ImageHeight = 0;
    cell.IsDivider = false;
    // The label in Text is now the whole content. With the markup gone, the width estimate below
    // is skipped as well.
    cell.ContentHtml.clear();
    cell.NestedHtml.clear();
    cell.Runs.clear();
  }

  // 8. Finish.
  // Markup is laid out on its own later; its max-content width lets the table share its columns
  // and shrink to its content now.
  if (!CellBuilderBlank(cell.ContentHtml)) {
    const double m = EstimateChildrenMaxContentWidth(ACell, CS, AState.Stylesheet);
    // The estimate is capped at one million, and a result that is zero, negative or NaN is stored
    // as zero.
    cell.ContentMaxWidthPx = m > 0 ? float(std::min(m, 1.0e6)) : 0.0f;
  }
  if (cell.MinHeightPx > 0)
    cell.HeightPx = std::max(cell.HeightPx, cell.MinHeightPx);
  // Placed after the button stage, because that stage may still change the widths, paddings and
  // border used here.
  AddHorizontalChromeToWidths(cell.MinWidthPx, cell.WidthPx, cell.MaxWidthPx, cell.PaddingLeft, cell.PaddingRight,
                              cell.BorderWidth, cell.BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox);
  // Width and maximum are compared after both went through the adjustment above, so they are on
  // the same footing.
  if (cell.WidthPx > 0 && cell.MaxWidthPx > 0)
    cell.WidthPx = std::min(cell.WidthPx, cell.MaxWidthPx);
  // A cell past the last allowed column is still returned, but it enters neither the row nor the
  // span list.
  if (AColumnIndex < KLayoutCellMaxColumns) {
    AppendPendingRowCell(cell, AState);
    if (cell.RowSpan > 1) {
      TPendingRowSpan span;
      span.ColumnIndex = std::clamp(AColumnIndex, 0, KLayoutCellMaxColumns - 1);
      // The current row holds the cell itself, so a row span of 3 leaves 2 rows to fill.
      span.RemainingRows = cell.RowSpan - 1;
      // Copied after the widths are final. The placeholder keeps the cell's box and colours for
      // the rows below, and the lines that follow empty its content so that it is not shown again.
      span.Cell = cell;
      THtmlLayoutCell &t = span.Cell;
      t.Text.clear();
      t.Runs.clear();
      t.ContentHtml.clear();
      t.NestedHtml.clear();
      t.ImageUrl.clear();
      t.ImageAlt.clear();
      t.ImageWidth = t.ImageHeight = 0;
      t.ImageWidthPercent = t.ImageMaxWidthPercent = t.ImageMaxWidthPx = t.ImageMaxHeightPx = 0;
      // The spanning cell carries the height; repeated in the placeholder it would ask for the
      // full height in the following rows too.
      t.HeightPx = 0;
      t.RowSpan = 1;
      t.IsSpanContinuation = true;
      APendingSpans.append(span);
    }
  }
  return cell;
}

} // namespace kivHtml
