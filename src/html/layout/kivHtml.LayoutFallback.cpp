/*
 * Rewrites flex containers and boxes displayed as tables into plain table markup, with gaps,
 * margins and justification turned into extra cells and rows. A builder resolves the styles of an
 * element's children, decides whether the case can be expressed as a table, serializes the
 * children and joins the pieces into one string. For the flex and display-table builders an empty
 * result means that no fallback applies. Row layouts also use estimated content widths, which are
 * kept in the build state and dropped when the sheet, the style map or the text measurer changes.
 * The small helpers edit only the open tag of markup that is already serialized, so they must run
 * after serialization.
 */
#include "html/layout/kivHtml.LayoutFallback.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutSizing.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutText.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "platform/rtl/SysUtils.h"

namespace kivHtml {

namespace M = LayoutFallbackMarkup;

namespace {

// Nearest integer, ties to even (the default rounding mode).
int64_t FallbackRound(double AValue)
{
  // The clamp below does not stop NaN, and converting NaN to an integer is undefined, so
  // non-finite values leave here as 0.
  if (!std::isfinite(AValue))
    return 0;
  // The clamp keeps the cast inside the 64-bit range. Ties go to the even neighbour: 2.5 gives 2
  // and 3.5 gives 4.
  return int64_t(std::nearbyint(std::clamp(AValue, -1e15, 1e15)));
}

QString FallbackInt(double AValue) { return QString::number(FallbackRound(AValue)); }
// At most two decimals and no trailing zeros: 33.333 gives 33.33 and 50 gives 50. The invariant
// settings keep the decimal separator a dot, which CSS requires in every locale.
QString FallbackNumber2(double AValue) { return FormatFloat(QStringLiteral("0.##"), AValue, InvariantFormatSettings()); }
QString FallbackNumber3(double AValue) { return FormatFloat(QStringLiteral("0.###"), AValue, InvariantFormatSettings()); }
// The alpha byte is masked off and the closing semicolon is part of the result, so callers add
// none: 0xFF0A0B0C gives "#0a0b0c;".
QString FallbackColour(TAlphaColor AColor) { return QString::asprintf("#%.6x;", unsigned(AColor & 0xFFFFFFu)); }

// Accepts a null node and answers false for it.
bool FallbackIsTag(const THtmlNode *ANode, QStringView ATag)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && SameTextAscii(ANode->TagName, ATag);
}

bool FallbackBlank(const QString &AText) { return TrimAscii(QStringView(AText)).isEmpty(); }

// Attribute escaping of the layout's serializers: &, <, > and then the double quote.
QString FallbackEscapeAttribute(const QString &AText)
{
  QString r;
  r.reserve(AText.size());
  // One pass over the input, so the ampersands written by an earlier replacement are not escaped
  // again.
  for (QChar c : AText) {
    switch (c.unicode()) {
    case u'&':
      r += QLatin1String("&amp;");
      break;
    case u'<':
      r += QLatin1String("&lt;");
      break;
    case u'>':
      r += QLatin1String("&gt;");
      break;
    case u'"':
      r += QLatin1String("&quot;");
      break;
    default:
      r += c;
    }
  }
  return r;
}

bool FallbackIsHidden(const THtmlResolvedStyle &AStyle) { return AStyle.Display == THtmlDisplayKind::mdHidden; }

// The width an element has without looking at its children, margins included. ALeaf set to true
// tells the caller to stop there; false means the 0 returned is no answer and the content must be
// measured.
float FallbackOwnWidth(const THtmlNode *E, const THtmlResolvedStyle &S, bool &ALeaf)
{
  ALeaf = true;
  if (S.WidthPx > 0)
    return GetOuterBoxWidth(S);
  if (FallbackIsTag(E, u"img")) {
    // An image without a stated CSS width takes its width attribute, then its max-width. It stays
    // a leaf even when both give nothing, because it has no content to measure.
    float w = ParseHtmlPxLength(E->Attributes.Value(u"width"), 0);
    if (w <= 0)
      w = S.MaxWidthPx;
    // A negative width counts as 0 but the margins still count: a width of 120 with margins of 8
    // and 8 gives 136.
    return float(std::max(double(w), 0.0) + double(S.MarginLeft) + double(S.MarginRight));
  }
  ALeaf = false;
  return 0;
}

float FallbackTextWidth(const THtmlNode *E, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState)
{
  // Runs of white space collapse to one blank and the ends are trimmed, so source indentation does
  // not widen the estimate.
  const QString t = GetNodeText(E, &AState).simplified();
  if (t.isEmpty())
    return 0;
  // Bit 0 is bold and bit 1 is italic, so bold italic text passes 3.
  const uint8_t styles = uint8_t((S.Bold ? 1 : 0) | (S.Italic ? 2 : 0));
  return MeasureHtmlTextWidth(nullptr, t, styles, S.FontSize, S.FontFamily, S.LetterSpacing);
}

} // namespace

// Width of the margin box. With a width of 100, margins of 10, paddings of 5 and a border of 1,
// content-box sizing gives 132; border-box sizing gives 120, since the stated width already holds
// padding and border.
float GetOuterBoxWidth(const THtmlResolvedStyle &S)
{
  double w = double(S.WidthPx) + S.MarginLeft + S.MarginRight;
  if (S.BoxSizingKind != THtmlBoxSizingKind::mbxBorderBox)
    w += double(S.PaddingLeft) + S.PaddingRight + 2.0 * S.BorderWidth;
  return float(w);
}

// The same sum without the margins: the figures of 100, 5 and 1 give 112 for content-box sizing
// and 100 for border-box.
float GetBorderBoxWidth(const THtmlResolvedStyle &S)
{
  double w = S.WidthPx;
  if (S.BoxSizingKind != THtmlBoxSizingKind::mbxBorderBox)
    w += double(S.PaddingLeft) + S.PaddingRight + 2.0 * S.BorderWidth;
  return float(w);
}

QString SpacerCellHtml(float AWidth)
{
  // Written as a negated comparison so that NaN is turned away together with zero and negative
  // widths.
  if (!(AWidth > 0))
    return QString();
  int64_t n = FallbackRound(AWidth);
  // A positive width below half a pixel rounds to 0 and is raised to 1, so a tiny margin still
  // yields a cell.
  if (n == 0)
    n = 1;
  return QLatin1String(M::SpacerStart) + QString::number(n) + QLatin1String(M::SpacerEnd);
}

// Estimates the width an element wants when its text stays on one line, margins included. Elements
// with a width of their own are answered at once; for others the subtree is walked and the result
// of each element walked is kept in the state, so nested flex containers do not measure the same
// content again.
float EstimateContentWidth(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState)
{
  if (!AElement)
    return 0;
  bool leaf = false;
  const float own = FallbackOwnWidth(AElement, AStyle, leaf);
  if (leaf)
    return own;
  // The kept estimates hold while the answers' inputs stay: the sheet and the published styles
  // (the children's styles) and the measurer (the texts' widths).
  {
    // The state stores this shared pointer and so keeps the measurer alive; its address cannot be
    // reused by a new measurer while the comparison relies on it.
    std::shared_ptr<const void> measurer = HtmlRawTextMeasurer();
    const void *map = ThreadComputedStyleMap();
    // A change in any one of the three inputs invalidates all the widths, so the whole vector is
    // emptied.
    if (AState.ContentWidthsSheet != AState.Stylesheet || AState.ContentWidthsStyleMap != map ||
        AState.ContentWidthsMeasurer != measurer) {
      AState.ContentWidths.clear();
      AState.ContentWidthsSheet = AState.Stylesheet;
      AState.ContentWidthsStyleMap = map;
      AState.ContentWidthsMeasurer = std::move(measurer);
    }
  }
  THtmlLayoutNodeMemo &memo = AState.ProbeNodes;
  const int32_t at = memo.Number(AElement);
  // A kept width counts only if it was made for the same style, tested first by address and then
  // by value; a slot with no style has not been filled. The pointer returned goes into the vector,
  // so read it before another slot is stored.
  const auto kept = [&](int32_t AIndex, const THtmlResolvedStyle &AStyleOf) -> const double * {
    if (size_t(AIndex) >= AState.ContentWidths.size())
      return nullptr;
    const THtmlLayoutBuildState::TContentWidthEstimate &e = AState.ContentWidths[size_t(AIndex)];
    return e.Style && (e.Style.get() == &AStyleOf || *e.Style == AStyleOf) ? &e.Width : nullptr;
  };
  if (const double *w = kept(at, AStyle))
    return float(*w);
  // Post-order over an explicit stack: each frame sums (flex row) or maximises its children. The
  // children's numbers follow from the parent's (first child at number + 1, next sibling at the
  // end of the child's range).
  struct TFrame {
    const THtmlNode *Node;
    THtmlSharedResolvedStyle Style;
    int32_t Index;
    int32_t NextIndex;
    int Next = 0;
    double Children = 0;
    // Visible children added so far; the gap is added only from the second one on.
    int Counted = 0;
  };
  std::vector<TFrame> stack;
  // The root's style is the caller's: borrowed for the walk, copied only when it is kept.
  stack.push_back({AElement, THtmlSharedResolvedStyle(THtmlSharedResolvedStyle(), &AStyle), at, at + 1});
  // A flex row adds its children with gaps: widths of 50 and 70 with a gap of 10 give 130. Every
  // other container takes the widest, here 70. A negative gap counts as 0.
  const auto add = [](TFrame &AFrame, double AWidth) {
    const THtmlResolvedStyle &ps = *AFrame.Style;
    if (ps.IsFlexContainer && ps.FlexDirection == THtmlFlexDirectionKind::mfdRow)
      AFrame.Children += (AFrame.Counted > 0 ? std::max(double(ps.FlexGap), 0.0) : 0.0) + AWidth;
    else
      AFrame.Children = std::max(AFrame.Children, AWidth);
    ++AFrame.Counted;
  };
  double result = 0;
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (f.Next < f.Node->Children.Count()) {
      const THtmlNode *c = f.Node->Children[f.Next++];
      const int32_t ci = f.NextIndex;
      // The number moves on before text and hidden children are skipped. Otherwise the siblings
      // after them would read and write the slots of other nodes.
      f.NextIndex = memo.Index.End(ci);
      // Text is not added child by child; it is measured in one piece when the element's children
      // are done.
      if (c->Kind != THtmlNodeKind::hnElement)
        continue;
      THtmlSharedResolvedStyle cs = ResolveHtmlNodeStyleShared(c, *f.Style, AState.Stylesheet);
      // A hidden child adds neither a width nor a gap.
      if (FallbackIsHidden(*cs))
        continue;
      bool childLeaf = false;
      const float w = FallbackOwnWidth(c, *cs, childLeaf);
      if (childLeaf) {
        add(f, double(w));
        continue;
      }
      if (const double *k = kept(ci, *cs)) {
        add(f, *k);
        continue;
      }
      stack.push_back({c, std::move(cs), ci, ci + 1}); // f is not used past this point
      continue;
    }
    const THtmlResolvedStyle &s = *f.Style;
    // The larger of the children's width and the text's width counts, not their sum, as both may
    // cover the same text. Children of 130, text of 90 and paddings of 5 and 5 give 140.
    const double w = std::max(f.Children, double(FallbackTextWidth(f.Node, s, AState))) + s.PaddingLeft +
                     s.PaddingRight + s.MarginLeft + s.MarginRight;
    THtmlLayoutBuildState::TContentWidthEstimate &e = memo.Slot(AState.ContentWidths, f.Index);
    // The root frame only borrows the caller's style and owns nothing, so a copy must be stored;
    // the other frames hand over the style they share.
    e.Style = f.Index == at ? std::make_shared<const THtmlResolvedStyle>(AStyle) : std::move(f.Style);
    e.Width = w;
    stack.pop_back();
    if (stack.empty()) {
      result = w;
      break;
    }
    // The parent is fetched from the stack again, since the frame referred to above has just been
    // popped.
    add(stack.back(), w);
  }
  return float(result);
}

// Adds declarations to the style attribute of the first open tag, or creates that attribute. The
// additions go after the existing declarations, so of two equally important ones for a property
// the added one wins. Blank input, or markup without a closing angle bracket, comes back
// unchanged.
QString InjectOpenTagStyle(const QString &AMarkup, const QString &ADeclarations)
{
  if (FallbackBlank(AMarkup) || FallbackBlank(ADeclarations))
    return AMarkup;
  const qsizetype gt = AMarkup.indexOf(QLatin1Char('>'));
  if (gt < 0)
    return AMarkup;
  // Only the open tag is searched, so a style attribute of a nested element is not taken for this
  // one. Lower-casing ASCII keeps the length, so positions found here also hold in the original
  // markup.
  const QString head = AsciiLower(AMarkup.left(gt + 1));
  const qsizetype opener = head.indexOf(QLatin1String(M::StyleOpener));
  QString r = AMarkup;
  if (opener < 0) {
    r.insert(gt, QLatin1String(M::StyleOpener) + ADeclarations + QLatin1String(M::Quote));
    return r;
  }
  const qsizetype valueStart = opener + qsizetype(qstrlen(M::StyleOpener));
  qsizetype q = AMarkup.indexOf(QLatin1Char('"'), valueStart);
  if (q < 0)
    q = AMarkup.size();
  const QStringView value = QStringView(AMarkup).mid(valueStart, q - valueStart);
  QString insert = ADeclarations;
  const QStringView trimmed = TrimAscii(value);
  // Without this separator the last old declaration and the first new one would merge: "color:red"
  // followed by "width:5px;" becomes "color:red;width:5px;".
  if (!trimmed.isEmpty() && !trimmed.endsWith(QLatin1Char(';')))
    insert.prepend(QLatin1Char(';'));
  r.insert(q, insert);
  return r;
}

// Gives the open tag one alignment value by replacing the align attributes already there or, if
// there are none, by adding one. Nothing changes unless the caller says that the markup is a
// table.
QString SetTableAlignAttribute(const QString &AMarkup, const QString &AValue, bool AIsTable)
{
  if (!AIsTable || FallbackBlank(AMarkup))
    return AMarkup;
  const qsizetype gt = AMarkup.indexOf(QLatin1Char('>'));
  if (gt < 0)
    return AMarkup;
  const QString head = AMarkup.left(gt + 1);
  const QString align = QLatin1String(M::AlignOpener) + AValue + QLatin1String(M::Quote);
  // Matches double-quoted, single-quoted and bare values. The white space demanded in front keeps
  // valign from matching.
  const QList<TRegexMatch> matches =
      RegExMatches(head, QStringLiteral("(?i)\\salign\\s*=\\s*(?:\"[^\"]*\"|'[^']*'|[^\\s>]+)"));
  QString r;
  if (matches.isEmpty()) {
    r = head.left(gt) + align + QLatin1Char('>');
  } else {
    // End of the last match copied; the text between matches is carried over as it stands.
    qsizetype at = 0;
    for (const TRegexMatch &m : matches) {
      r += QStringView(head).mid(at, m.Offset() - at);
      r += align;
      at = m.Offset() + m.Length();
    }
    r += QStringView(head).mid(at);
  }
  r += QStringView(AMarkup).mid(gt + 1);
  return r;
}

// Writes an image's computed size into its style attribute, because the markup will stand in a
// table cell. Pixel sizes go before percentages, and other elements pass through unchanged.
QString AddImageSizeStyle(const THtmlNode *AElement, const THtmlResolvedStyle &S, const QString &AMarkup)
{
  if (!FallbackIsTag(AElement, u"img"))
    return AMarkup;
  QString d = QStringLiteral("vertical-align:middle;");
  if (S.WidthPx > 0)
    d += QLatin1String("width:") + FallbackInt(S.WidthPx) + QLatin1String("px;");
  else if (S.WidthPercent > 0)
    d += QLatin1String("width:") + FallbackNumber2(S.WidthPercent) + QLatin1String("%;");
  if (S.HeightPx > 0)
    d += QLatin1String("height:") + FallbackInt(S.HeightPx) + QLatin1String("px;");
  if (S.MaxWidthPx > 0)
    d += QLatin1String("max-width:") + FallbackInt(S.MaxWidthPx) + QLatin1String("px;");
  else if (S.MaxWidthPercent > 0)
    d += QLatin1String("max-width:") + FallbackNumber2(S.MaxWidthPercent) + QLatin1String("%;");
  return InjectOpenTagStyle(AMarkup, d);
}

// Puts an image of known width into a small table of that width, so the table can be centred as a
// block. Without a positive pixel width the markup is returned as it is.
QString WrapCenteredImage(const THtmlNode *AElement, const THtmlResolvedStyle &S, const QString &AMarkup)
{
  if (!FallbackIsTag(AElement, u"img") || !(S.WidthPx > 0) || FallbackBlank(AMarkup))
    return AMarkup;
  int64_t w = FallbackRound(S.WidthPx);
  // A width such as 0.3 rounds to 0 and is raised to one pixel.
  if (w <= 0)
    w = 1;
  const QString ws = QString::number(w);
  return QLatin1String(M::ImageTableStart) + ws + QLatin1String(M::ImageTableStyle) + ws +
         QLatin1String(M::ImageTableMiddle1) + QLatin1String(M::ImageTableMiddle2) + QLatin1String(M::ImageTableMiddle3) +
         AMarkup + QLatin1String(M::ImageTableEnd);
}

// In a row the cross axis is vertical, so the container's align-items becomes the vertical-align
// of the cells. Values other than center and end fall back to top.
QString CrossAxisVerticalAlign(const THtmlResolvedStyle &S)
{
  switch (S.FlexAlignItems) {
  case THtmlFlexAlignItemsKind::mfaCenter:
    return QStringLiteral("middle");
  case THtmlFlexAlignItemsKind::mfaEnd:
    return QStringLiteral("bottom");
  default:
    return QStringLiteral("top");
  }
}

// The counterpart for columns, where the cross axis is horizontal and the same values become a
// text-align.
QString CrossAxisTextAlign(const THtmlResolvedStyle &S)
{
  switch (S.FlexAlignItems) {
  case THtmlFlexAlignItemsKind::mfaCenter:
    return QStringLiteral("center");
  case THtmlFlexAlignItemsKind::mfaEnd:
    return QStringLiteral("right");
  default:
    return QStringLiteral("left");
  }
}

// Builds the style of the cell around one flex item from the item's box and the container's
// alignment. Every declaration ends in a semicolon, so callers can append more, and what they
// append overrides what is written here.
QString BuildFlexItemCellStyle(const THtmlResolvedStyle &S, const THtmlResolvedStyle &AContainerStyle, bool ARow)
{
  QString r;
  if (ARow)
    r += QLatin1String("vertical-align:") + CrossAxisVerticalAlign(AContainerStyle) + QLatin1Char(';');
  else
    r += QLatin1String("text-align:") + CrossAxisTextAlign(AContainerStyle) + QLatin1String(";vertical-align:top;");
  // The cell must hold the item's padding and border too, so it gets the border-box width rather
  // than the stated one.
  if (S.WidthPx > 0)
    r += QLatin1String("width:") + FallbackInt(GetBorderBoxWidth(S)) + QLatin1String("px;");
  else if (S.WidthPercent > 0)
    r += QLatin1String("width:") + FallbackNumber2(S.WidthPercent) + QLatin1String("%;");
  // Comes after the alignment taken from the container, so in a column the item's own centre or
  // right alignment wins.
  if (S.TextAlign == THtmlTextAlign::mtaCenter)
    r += QLatin1String("text-align:center;");
  else if (S.TextAlign == THtmlTextAlign::mtaRight)
    r += QLatin1String("text-align:right;");
  if (S.HeightPx > 0)
    r += QLatin1String("height:") + FallbackInt(S.HeightPx) + QLatin1String("px;");
  if (S.BackgroundColor != 0)
    r += QLatin1String("background-color:") + FallbackColour(S.BackgroundColor);
  // A border whose colour has zero alpha is invisible and is left out; the colour text itself
  // cannot carry alpha.
  if (S.BorderWidth > 0 && (S.BorderColor >> 24) != 0)
    r += QLatin1String("border:") + FallbackNumber3(S.BorderWidth) + QLatin1String("px solid ") +
         FallbackColour(S.BorderColor);
  if (S.BorderRadius > 0)
    r += QLatin1String("border-radius:") + FallbackInt(S.BorderRadius) + QLatin1String("px;");
  if (S.OverflowHidden)
    r += QLatin1String("overflow:hidden;");
  // An ellipsis shows only where overflow is not visible, so overflow is set here even if the item
  // did not ask for it.
  if (S.NoWrapText)
    r += QLatin1String("white-space:nowrap;overflow:hidden;text-overflow:ellipsis;");
  return r;
}

// Spreads a filler cell over the places before, between and after the items as justify-content
// asks. All three outputs are cleared first, so for start alignment they stay empty.
void DistributeFlexFiller(const THtmlResolvedStyle &S, const QString &AFillerCell, QString &ALead, QString &ABetween,
                          QString &ATrail)
{
  ALead.clear();
  ABetween.clear();
  ATrail.clear();
  switch (S.FlexJustify) {
  case THtmlFlexJustifyKind::mfjCenter:
    ALead = ATrail = AFillerCell;
    break;
  case THtmlFlexJustifyKind::mfjEnd:
    ALead = AFillerCell;
    break;
  case THtmlFlexJustifyKind::mfjSpaceBetween:
    ABetween = AFillerCell;
    break;
  case THtmlFlexJustifyKind::mfjSpaceAround:
  case THtmlFlexJustifyKind::mfjSpaceEvenly:
    ALead = ABetween = ATrail = AFillerCell;
    break;
  default:
    break;
  }
}

// Turns one flex container into a table: a row container becomes one table row, a column container
// one row per item. Returns an empty string if the node is no flex container, has no usable
// element child or more than six, or if the only item of a row serializes to nothing.
QString BuildFlexFallbackTableHtml(const THtmlNode *C, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState)
{
  if (!C || !S.IsFlexContainer)
    return QString();
  std::vector<const THtmlNode *> items;
  for (const THtmlNode *c : C->Children) {
    if (c->Kind != THtmlNodeKind::hnElement || FallbackIsTag(c, u"style") || FallbackIsTag(c, u"script"))
      continue;
    items.push_back(c);
    if (items.size() > 6)
      return QString();
  }
  const int n = int(items.size());
  if (n < 1)
    return QString();
  const bool row = S.FlexDirection == THtmlFlexDirectionKind::mfdRow;
  // Rounded once here, so the sums below use the same whole pixels that the spacers are written
  // with.
  const int64_t gap = std::max<int64_t>(FallbackRound(S.FlexGap), 0);
  const float available = AState.AvailableWidth;
  std::vector<THtmlSharedResolvedStyle> styles;
  for (const THtmlNode *item : items)
    styles.push_back(ResolveHtmlNodeStyleShared(item, S, AState.Stylesheet));
  // An item that may shrink and cuts its single line of text: it can give up width without
  // wrapping.
  const auto shrinkClipItem = [](const THtmlResolvedStyle &IS) {
    return IS.FlexShrink > 0 && IS.OverflowHidden && IS.NoWrapText;
  };
  bool fits = false, shrinkClip = false, allFixed = false;
  std::vector<double> estimates(size_t(n), 0.0);
  // Estimates are made only for a row that does not wrap and whose available width is known.
  // Otherwise fits and shrinkClip stay false and the zeros in estimates are not read.
  if (row && S.FlexWrap == THtmlFlexWrapKind::mfwNoWrap && available > 0) {
    double total = double(gap) * (n - 1);
    bool everyFixed = true;
    for (int i = 0; i < n; ++i) {
      estimates[size_t(i)] = EstimateContentWidth(items[size_t(i)], *styles[size_t(i)], AState);
      total += estimates[size_t(i)];
      shrinkClip = shrinkClip || shrinkClipItem(*styles[size_t(i)]);
      everyFixed = everyFixed && styles[size_t(i)]->WidthPx > 0;
    }
    const double inner = std::max(double(available) - S.PaddingLeft - S.PaddingRight - 2.0 * S.BorderWidth, 0.0);
    // Half a pixel of tolerance absorbs rounding. With 400 available, paddings of 10 and a border
    // of 1, inner is 378, so items of 120 and 240 with a gap of 16 fit at 376. One clippable item
    // makes any row fit, as it takes up the shortage.
    fits = total <= inner + 0.5 || shrinkClip;
    allFixed = fits && everyFixed;
  }
  // Items whose flex bases are all known (a stated basis, 0 included, or a stated width) and of
  // which some grow share the row as a flex box does: each cell as wide as its base plus its part
  // of what is left. Left to the table, a growing item took its stated width or its content's and
  // flex:1 items of unequal content got unequal cells.
  std::vector<double> shares;
  if (row && S.FlexWrap == THtmlFlexWrapKind::mfwNoWrap && available > 0 && n > 1) {
    const double inner = std::max(double(available) - S.PaddingLeft - S.PaddingRight - 2.0 * S.BorderWidth, 0.0);
    double rest = inner - double(gap) * (n - 1), grow = 0;
    bool known = true;
    std::vector<double> bases(size_t(n), 0.0);
    for (int i = 0; i < n && known; ++i) {
      const THtmlResolvedStyle &IS = *styles[size_t(i)];
      // An intrinsic basis or an auto margin leaves the base or the free space unknown, so the
      // whole row goes without shares.
      if (IsIntrinsicSizeSet(IS.FlexBasisIntrinsicSize) || IS.MarginLeftAuto || IS.MarginRightAuto)
        known = false;
      else if (IS.FlexBasisStated)
        bases[size_t(i)] = IS.FlexBasisPercent > 0 ? inner * double(IS.FlexBasisPercent) * 0.01 : double(IS.FlexBasisPx);
      else if (IS.WidthPx > 0)
        bases[size_t(i)] = GetBorderBoxWidth(IS);
      else
        known = false;
      // Margins take room beside the base, because they become spacer cells of their own.
      rest -= bases[size_t(i)] + std::max(double(IS.MarginLeft), 0.0) + std::max(double(IS.MarginRight), 0.0);
      grow += std::max(double(IS.FlexGrow), 0.0);
    }
    // If nothing grows or no space is left, shares stays empty, and the code below takes an empty
    // vector to mean that the table sizes the cells.
    if (known && grow > 0 && rest > 0 && std::isfinite(rest)) {
      shares = bases;
      // Example: inner 400, gap 10, bases 0 and 100, grow factors 1 and 2. The rest is 290, so the
      // cells get about 96.67 and 293.33, which with the gap make 400 again.
      for (int i = 0; i < n; ++i)
        shares[size_t(i)] += std::max(double(styles[size_t(i)]->FlexGrow), 0.0) * rest / grow;
    }
  }
  QString gapCell, gapRow;
  if (gap > 0) {
    gapCell = QLatin1String(M::SpacerStart) + QString::number(gap) + QLatin1String(M::SpacerEnd);
    gapRow = QLatin1String(M::GapRowStart) + QString::number(gap) + QLatin1String(M::GapRowEnd);
  }
  QString lead, between, trail;
  DistributeFlexFiller(S, QLatin1String(M::FillerCell), lead, between, trail);
  // Added only if every item has a stated width, no shares were worked out and justify-content
  // placed no filler of its own.
  if (allFixed && shares.empty() && n > 1 && lead.isEmpty() && between.isEmpty() && trail.isEmpty())
    trail = QLatin1String(M::TrailCell);
  std::vector<QString> markup;
  for (int i = 0; i < n; ++i)
    markup.push_back(AddImageSizeStyle(items[size_t(i)], *styles[size_t(i)],
                                       SerializeHtmlWithComputedStyles(items[size_t(i)], S, AState.Stylesheet, available)));
  // Side margins are written as spacer cells next to the item, so they are zeroed on the item
  // itself; otherwise they would count twice.
  const auto zeroMargins = [](QString &AMarkup, const THtmlResolvedStyle &IS) {
    if (IS.MarginLeft > 0 || IS.MarginRight > 0)
      AMarkup = InjectOpenTagStyle(AMarkup, QStringLiteral("margin-left:0;margin-right:0;"));
  };
  QString r;
  if (row) {
    r += QLatin1String(M::RowTableStart);
    // Goes in only when some item may be clipped; the items that may not be clipped then get a
    // width from their estimates further down.
    if (shrinkClip)
      r += QLatin1String(M::FixedLayout);
    r += QLatin1String(M::RowTableHeadEnd);
    // A single item needs no filler cells: justify-content becomes the text-align of its cell, and
    // lead, between and trail are not used.
    if (n == 1) {
      QString m = markup[0];
      if (FallbackBlank(m))
        return QString();
      const THtmlResolvedStyle &IS = *styles[0];
      zeroMargins(m, IS);
      QString cell = BuildFlexItemCellStyle(IS, S, true);
      switch (S.FlexJustify) {
      case THtmlFlexJustifyKind::mfjCenter:
      case THtmlFlexJustifyKind::mfjSpaceAround:
      case THtmlFlexJustifyKind::mfjSpaceEvenly:
        // Appended after the cell style, so it overrides a text-align the item brought along.
        cell += QLatin1String("text-align:center;");
        if (FallbackIsTag(items[0], u"img")) {
          // Must follow the zeroing of the margins: the later auto values win and centre the
          // image.
          m = InjectOpenTagStyle(m, QStringLiteral("margin-left:auto;margin-right:auto;"));
          m = WrapCenteredImage(items[0], IS, m);
        } else if (FallbackIsTag(items[0], u"table")) {
          // The text-align of a cell does not move a block-level table, so the table gets auto
          // margins and an align attribute.
          m = InjectOpenTagStyle(m, QStringLiteral("margin-left:auto;margin-right:auto;"));
          m = SetTableAlignAttribute(m, QStringLiteral("center"), true);
        }
        break;
      case THtmlFlexJustifyKind::mfjEnd:
        cell += QLatin1String("text-align:right;");
        break;
      default:
        cell += QLatin1String("text-align:left;");
      }
      r += SpacerCellHtml(IS.MarginLeft) + QLatin1String(M::CellOpen) + cell + QLatin1String(M::TagClose) + m +
           QLatin1String(M::CellClose) + SpacerCellHtml(IS.MarginRight) + QLatin1String(M::RowTableEnd);
      return r;
    }
    r += lead;
    for (int i = 0; i < n; ++i) {
      QString m = markup[size_t(i)];
      // An item without markup gets no cell, and no gap after it either.
      if (FallbackBlank(m))
        continue;
      const THtmlResolvedStyle &IS = *styles[size_t(i)];
      zeroMargins(m, IS);
      QString cell;
      if (!shares.empty()) {
        // The cell takes the item's share and the item fills its cell.
        THtmlResolvedStyle sized = IS;
        // Clears the stated width so that the cell style writes none and the share is the width
        // used.
        sized.WidthPx = sized.WidthPercent = 0;
        cell = BuildFlexItemCellStyle(sized, S, true) + QLatin1String("width:") +
               FallbackInt(std::clamp(shares[size_t(i)], 0.0, 1e7)) + QLatin1String("px;");
        // Lifts the item's own width limits, which could otherwise keep it from filling the cell.
        m = InjectOpenTagStyle(m, QStringLiteral("width:auto;min-width:0;max-width:none;"));
      } else {
        cell = BuildFlexItemCellStyle(IS, S, true);
      }
      // The estimates assume text on one line, so a row accepted on their strength must not wrap.
      if (fits && shares.empty())
        cell += QLatin1String("white-space:nowrap;");
      // Items that cannot be clipped are pinned to their estimated width, leaving the shortage to
      // the clippable one. Margins come off because they have spacer cells: an estimate of 84.3
      // with a left margin of 4 gives 80.3, rounded up to 81 so that the text is not cut.
      if (shrinkClip && !shrinkClipItem(IS)) {
        const double w = std::ceil(estimates[size_t(i)] - std::max(double(IS.MarginLeft), 0.0) -
                                   std::max(double(IS.MarginRight), 0.0));
        cell += QLatin1String("width:") + QString::number(std::max<int64_t>(int64_t(std::clamp(w, -1e15, 1e15)), 1)) +
                QLatin1String("px;");
      }
      r += SpacerCellHtml(IS.MarginLeft) + QLatin1String(M::CellOpen) + cell + QLatin1String(M::TagClose) + m +
           QLatin1String(M::CellClose) + SpacerCellHtml(IS.MarginRight);
      if (i != n - 1)
        r += gapCell + between;
    }
    r += trail + QLatin1String(M::RowTableEnd);
    return r;
  }
  // The filler rows of a column stand in rows of no height of their own; in a box of a stated
  // height whose items all state theirs, the space left is known and the fillers get it as
  // justify-content shares it (the items stood at the top of the box whatever it said).
  QString leadRow = lead.isEmpty() ? QString() : QLatin1String("<tr>") + lead + QLatin1String("</tr>");
  QString betweenRow = between.isEmpty() ? QString() : QLatin1String("<tr>") + between + QLatin1String("</tr>");
  QString trailRow = trail.isEmpty() ? QString() : QLatin1String("<tr>") + trail + QLatin1String("</tr>");
  if (S.HeightPx > 0 && (!lead.isEmpty() || !between.isEmpty() || !trail.isEmpty())) {
    const bool borderBox = S.BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox;
    // A border-box height includes the container's padding and border, so they are subtracted; a
    // content-box height is already the inner one.
    double rest = double(S.HeightPx) -
                  (borderBox ? double(S.PaddingTop) + S.PaddingBottom + 2.0 * double(S.BorderWidth) : 0.0) -
                  double(gap) * (n - 1);
    bool known = true;
    for (int i = 0; i < n && known; ++i) {
      const THtmlResolvedStyle &IS = *styles[size_t(i)];
      // One item without a stated height or without markup makes the free space unknown; the plain
      // filler rows made above then stay.
      known = IS.HeightPx > 0 && !FallbackBlank(markup[size_t(i)]);
      rest -= double(IS.HeightPx) + std::max(double(IS.MarginTop), 0.0) + std::max(double(IS.MarginBottom), 0.0) +
              (IS.BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox
                   ? 0.0
                   : double(IS.PaddingTop) + IS.PaddingBottom + 2.0 * double(IS.BorderWidth));
    }
    if (known && rest > 0 && std::isfinite(rest)) {
      double a = 0, b = 0, c = 0;  // before the first, between two, after the last
      // With a rest of 120 and three items, center gives 60 at both ends, space-between 60 in each
      // gap, space-around 20 at the ends and 40 between, and space-evenly 30 everywhere.
      switch (S.FlexJustify) {
      case THtmlFlexJustifyKind::mfjCenter: a = c = rest * 0.5; break;
      case THtmlFlexJustifyKind::mfjEnd: a = rest; break;
      case THtmlFlexJustifyKind::mfjSpaceBetween:
        // A single item has no gap to widen, so the whole rest goes below it and the item stays at
        // the top.
        if (n > 1)
          b = rest / (n - 1);
        else
          c = rest;
        break;
      case THtmlFlexJustifyKind::mfjSpaceAround: a = c = rest / (2.0 * n); b = rest / n; break;
      case THtmlFlexJustifyKind::mfjSpaceEvenly: a = b = c = rest / (n + 1); break;
      default: break;
      }
      // A height that rounds to 0 gives no row at all.
      const auto spacer = [](double AHeight) {
        const int64_t h = FallbackRound(AHeight);
        return h > 0 ? QLatin1String(M::GapRowStart) + QString::number(h) + QLatin1String(M::GapRowEnd) : QString();
      };
      leadRow = spacer(a);
      betweenRow = spacer(b);
      trailRow = spacer(c);
    }
  }
  r += QLatin1String(M::ColumnTableStart);
  r += leadRow;
  for (int i = 0; i < n; ++i) {
    const QString &m = markup[size_t(i)];
    if (FallbackBlank(m))
      continue;
    // Unlike in a row, the items keep their own margins here; no spacer cells are written for
    // them.
    r += QLatin1String(M::ColumnCellOpen) + BuildFlexItemCellStyle(*styles[size_t(i)], S, false) +
         QLatin1String(M::TagClose) + m + QLatin1String(M::ColumnCellClose);
    if (i != n - 1)
      r += gapRow + betweenRow;
  }
  r += trailRow;
  r += QLatin1String("</table>");
  return r;
}

// Serializes the children of an element with each flex child replaced by its table. An empty
// result tells the caller that no child needed replacing.
QString BuildFlexChildrenFallbackHtml(const THtmlNode *E, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState)
{
  if (!E)
    return QString();
  // The flex children first: without one that gives markup nothing is serialized (the walker asks
  // this of every element, and serializing the children of each would cost the depth times the size).
  const int count = E->Children.Count();
  // Both vectors are indexed by child position, so the second pass can put text, plain elements
  // and tables together in source order.
  std::vector<QString> flexMarkup(static_cast<size_t>(count));
  std::vector<char> hidden(static_cast<size_t>(count), 0);
  bool any = false;
  for (int i = 0; i < count; ++i) {
    const THtmlNode *c = E->Children[i];
    if (c->Kind != THtmlNodeKind::hnElement)
      continue;
    THtmlSharedResolvedStyle cs = ResolveHtmlNodeStyleShared(c, S, AState.Stylesheet);
    if (FallbackIsHidden(*cs)) {
      hidden[size_t(i)] = 1;
      continue;
    }
    if (cs->IsFlexContainer) {
      flexMarkup[size_t(i)] = BuildFlexFallbackTableHtml(c, *cs, AState);
      any = any || !flexMarkup[size_t(i)].isEmpty();
    }
  }
  if (!any)
    return QString();
  QString r;
  for (int i = 0; i < count; ++i) {
    if (hidden[size_t(i)])
      continue;
    // A flex child whose table could not be built has an empty entry and is serialized like any
    // other child.
    if (!flexMarkup[size_t(i)].isEmpty())
      r += flexMarkup[size_t(i)];
    else
      r += SerializeHtmlWithComputedStyles(E->Children[i], S, AState.Stylesheet, AState.AvailableWidth);
  }
  return TrimAscii(r);
}

// Rebuilds an element displayed as a table, but not a table element itself, as a one-row table. It
// applies only if the visible children are all table cells, at least two and within the limit,
// with nothing but blank text between them.
QString BuildDisplayTableFallbackHtml(const THtmlNode *E, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState)
{
  if (!E || E->Kind != THtmlNodeKind::hnElement || FallbackIsTag(E, u"table") || S.Display != THtmlDisplayKind::mdTable)
    return QString();
  std::vector<std::pair<const THtmlNode *, THtmlSharedResolvedStyle>> cells;
  for (const THtmlNode *c : E->Children) {
    if (c->Kind == THtmlNodeKind::hnText) {
      // Viewing-mode text keeps its references: "&nbsp;" between cells is a blank too.
      QString t = DecodeHtmlCharacterReferences(DecodeHtmlCharacterReferences(c->Text));
      t.replace(QChar(0x00A0), QLatin1Char(' '));
      if (!FallbackBlank(t))
        return QString();
      continue;
    }
    if (c->Kind != THtmlNodeKind::hnElement)
      continue;
    THtmlSharedResolvedStyle cs = ResolveHtmlNodeStyleShared(c, S, AState.Stylesheet);
    if (FallbackIsHidden(*cs))
      continue;
    // One visible child with another display type calls off the whole conversion.
    if (cs->Display != THtmlDisplayKind::mdTableCell)
      return QString();
    cells.emplace_back(c, cs);
    if (int(cells.size()) > KDisplayTableFallbackMaxCells)
      return QString();
  }
  if (cells.size() < 2)
    return QString();
  // Ancestors are resolved against default styles rather than their own parents; only max-width
  // and auto margins are read from the result.
  THtmlResolvedStyle base;
  InitDefaultResolvedStyle(base);
  float maxWidth = 0;
  bool centred = false;
  for (const THtmlNode *p = E->Parent; p; p = p->Parent) {
    if (p->Kind != THtmlNodeKind::hnElement)
      continue;
    THtmlResolvedStyle ps;
    ResolveHtmlNodeStyle(p, base, AState.Stylesheet, ps);
    // The tightest limit wins: 480 inside 600 gives 480. Zero means that no limit was found.
    if (ps.MaxWidthPx > 0 && (maxWidth <= 0 || ps.MaxWidthPx < maxWidth))
      maxWidth = ps.MaxWidthPx;
    if (ps.MarginLeftAuto && ps.MarginRightAuto)
      centred = true;
    // Tested last, so the body's or html element's own limit and margins still count before the
    // walk ends.
    if (FallbackIsTag(p, u"body") || FallbackIsTag(p, u"html"))
      break;
  }
  QString r;
  r.reserve(1024);
  r += QLatin1String(M::CssTableStart);
  if (maxWidth > 0)
    r += QLatin1String("max-width:") + FallbackNumber2(maxWidth) + QLatin1String("px;");
  if (centred)
    r += QLatin1String("margin-left:auto;margin-right:auto;");
  if (S.TableLayoutFixed)
    r += QLatin1String("table-layout:fixed;");
  r += S.BorderCollapse ? QLatin1String("border-collapse:collapse;") : QLatin1String("border-collapse:separate;");
  r += QLatin1String(M::CssTableHeadEnd);
  for (const auto &[k, ks] : cells) {
    const QString inner = SerializeChildrenWithAnchorRepair(k, *ks, AState.Stylesheet);
    r += QLatin1String("<td");
    for (const auto &a : k->Attributes) {
      // The style attribute is skipped here because it is rebuilt below; copying it too would put
      // two on the cell.
      if (SameTextAscii(a.Name, u"style"))
        continue;
      r += QLatin1Char(' ') + a.Name + QLatin1String(M::AttributeAssignment) + FallbackEscapeAttribute(a.Value) +
           QLatin1String(M::Quote);
    }
    QString cell = k->Attributes.Value(u"style");
    // Closes the author's last declaration before more are added. A cell without a style starts
    // with a lone semicolon, which CSS accepts as an empty declaration.
    if (!TrimAscii(QStringView(cell)).endsWith(QLatin1Char(';')))
      cell += QLatin1Char(';');
    // The computed values follow the author's own declarations, so they win over earlier ones of
    // equal importance.
    cell += QLatin1String("display:table-cell;");
    if (ks->WidthPercent > 0)
      cell += QLatin1String("width:") + FallbackNumber2(ks->WidthPercent) + QLatin1String("%;");
    else if (ks->WidthPx > 0)
      cell += QLatin1String("width:") + FallbackNumber2(ks->WidthPx) + QLatin1String("px;");
    cell += ks->VerticalAlign == THtmlVerticalAlign::mvaMiddle   ? QLatin1String("vertical-align:middle;")
            : ks->VerticalAlign == THtmlVerticalAlign::mvaBottom ? QLatin1String("vertical-align:bottom;")
                                                                  : QLatin1String("vertical-align:top;");
    // The style text is escaped as a whole, since it can contain double quotes, for instance
    // around a font name, that would end the attribute early.
    r += QLatin1String(M::StyleOpener) + FallbackEscapeAttribute(cell) + QLatin1String(M::TagClose) + inner +
         QLatin1String(M::CellClose);
  }
  r += QLatin1String(M::CssTableEnd);
  return r;
}

// Hands the element to the inline-block table builder with the sheet and available width of the
// current build.
QString BuildInlineBlockFallbackHtml(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                                     THtmlLayoutBuildState &AState)
{
  return BuildInlineBlockFallbackTable(AElement, AStyle, AState.Stylesheet, AState.AvailableWidth, true);
}

} // namespace kivHtml
