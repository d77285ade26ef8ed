/*
 * Picks the table cells that are drawn as an inline button and works out the button's rectangle
 * and text insets. UseInlineChromeForCell is the grid-aware decision: it asks
 * ShouldUseCellInlineChrome about the cell, then lets HasThinSameColorNeighbourCell veto it when a
 * spacer in the same colour touches it. ResolveCellInlineChromeRect repeats the first test but not
 * the neighbour veto, so a caller that knows the grid has to ask UseInlineChromeForCell itself.
 * Input numbers pass through cellChromeNum, the sums run in double, and rectangles return to float
 * through one clamping step. Nothing is kept between calls.
 */
#include "html/scene/kivHtml.CellChrome.h"

#include <QLatin1StringView>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TableIntrinsicWidths.h"

namespace kivHtml {

namespace {

// The geometry is worked in double: sums and products of finite floats cannot overflow there, so
// no infinity (and no NaN from infinity minus infinity) appears on the way.
double cellChromeNum(float AValue) { return std::isfinite(AValue) ? double(AValue) : 0.0; }

// Back to float, clamped to the float range (monotone, so ordered edges stay ordered).
float cellChromeToFloat(double AValue)
{
  // The test comes first because comparisons with NaN are false, so the clamp below would hand a
  // NaN straight through.
  if (std::isnan(AValue))
    return 0.0f;
  // The clamp happens while the value is still a double, since converting a double outside the
  // float range is undefined. A sum of 1e39 comes out as the largest float, about 3.4e38.
  constexpr double limit = double(std::numeric_limits<float>::max());
  return float(std::clamp(AValue, -limit, limit));
}

// Working rectangle in double. cellChromeBoxOf builds it ordered and the later steps keep it so,
// which means Width and Height can be used without a check for negative values.
struct TCellChromeBox {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
};

// A rectangle from outside with non-finite edges as 0 and a reversed edge pulled onto its
// partner (an empty box where the input was inside out).
TCellChromeBox cellChromeBoxOf(const TRectF &ARect)
{
  TCellChromeBox box;
  box.Left = cellChromeNum(ARect.Left);
  box.Top = cellChromeNum(ARect.Top);
  // Compared with the already cleaned left edge: Left 50 and Right 20 give 50 to 50, a box of
  // width 0.
  box.Right = std::max(cellChromeNum(ARect.Right), box.Left);
  box.Bottom = std::max(cellChromeNum(ARect.Bottom), box.Top);
  return box;
}

TRectF cellChromeRectOf(const TCellChromeBox &ABox)
{
  return TRectF{cellChromeToFloat(ABox.Left), cellChromeToFloat(ABox.Top), cellChromeToFloat(ABox.Right),
                cellChromeToFloat(ABox.Bottom)};
}

// Tests on the cell's own fields, one of which is enough. They run before the context is
// questioned, so most of the deciding data is read without a callback.
bool cellChromeIsCandidate(const THtmlLayoutCell &ACell)
{
  if (ACell.SectionKind == THtmlLayoutSectionKind::mlsCta)
    return true;
  // The mask compares the four edge bits together, so a cell with three borders fails here
  // whatever its border width.
  if (cellChromeNum(ACell.BorderWidth) > 0 && (ACell.BorderEdges & HtmlAllBorderEdges) == HtmlAllBorderEdges)
    return true;
  if (cellChromeNum(ACell.BorderRadius) > 0 || ACell.HasShadow)
    return true;
  // A missing or non-finite font size counts as 0 and therefore passes the upper limit, so a
  // centred cell without a size is still a candidate.
  return ACell.Align == THtmlTextAlign::mtaCenter && cellChromeNum(ACell.FontSize) <= KHtmlCellChromeCenteredMaxFontSize;
}

} // namespace

// A plain substring search. The markers have no closing bracket, so a tag is found with or without
// attributes, and lower-casing the markup first lets "<IMG" match too.
bool HasEmbeddedObjectMarkup(const QString &AHtml)
{
  if (AHtml.isEmpty())
    return false;
  const QString lower = AHtml.toLower();
  for (const char *marker : KHtmlCellEmbeddedObjectMarkers)
    if (lower.contains(QLatin1StringView(marker)))
      return true;
  return false;
}

// The context is checked before the declared chrome, so a true result also proves that AContext is
// set. ResolveCellInlineChromeRect relies on this when it measures the label without another
// check.
bool ShouldUseCellInlineChrome(const THtmlTableCellChromeContextRef &AContext, const THtmlLayoutCell &ACell)
{
  if (!AContext)
    return false;
  if (ACell.HasInlineChrome)
    return true;
  if (!cellChromeIsCandidate(ACell))
    return false;
  return AContext->IsCompactActionCell(ACell) || AContext->HasCompactActionLinkChrome(ACell);
}

// Fields and markup are looked at before the context has to build and judge the plain text.
// Without a context the answer is false, so an unknown neighbour is not taken for a spacer.
bool IsContentlessCell(const THtmlTableCellChromeContextRef &AContext, const THtmlLayoutCell &ACell)
{
  if (!ACell.ImageUrl.trimmed().isEmpty() || !ACell.BackgroundImageUrl.trimmed().isEmpty() ||
      !ACell.LinkHref.trimmed().isEmpty())
    return false;
  if (HasEmbeddedObjectMarkup(ACell.NestedHtml) || HasEmbeddedObjectMarkup(ACell.ContentHtml))
    return false;
  if (!AContext)
    return false;
  return !AContext->HasMeaningfulWhitespaceNormalizedText(AContext->BuildCellPlainText(ACell));
}

bool HasThinSameColorNeighbourCell(const THtmlTableCellChromeContextRef &AContext, const THtmlPaintTableCellMeta &AMeta,
                                   int ACellIndex, const THtmlLayoutCells &ACells,
                                   const THtmlPaintTableCellMetas &AMetas, const QList<TRectF> &ACellRects)
{
  // The metas are bounded here as well as the cells, although the cell's own meta arrives
  // separately. A cell without an entry in AMetas is reported as having no such neighbour and
  // keeps its chrome.
  if (ACellIndex < 0 || ACellIndex >= ACells.size() || ACellIndex >= AMetas.size())
    return false;
  const THtmlLayoutCell &cell = ACells.at(ACellIndex);
  // 64-bit: column index plus span cannot overflow whatever the metas hold.
  const int64_t start = AMeta.ColumnIndex;
  // The end column is exclusive and a span below 1 counts as 1: column 2 with span 0 ends at 3,
  // with span 2 at 4.
  const int64_t end = start + std::max<int64_t>(AMeta.ColSpan, 1);
  // The three lists are read with the same index, so the loop stops at the shortest one.
  const qsizetype count = std::min({ACells.size(), AMetas.size(), ACellRects.size()});
  for (qsizetype i = 0; i < count; ++i) {
    if (i == ACellIndex)
      continue;
    const THtmlPaintTableCellMeta &other = AMetas.at(i);
    if (other.IsSpanContinuation || other.RowIndex != AMeta.RowIndex)
      continue;
    const int64_t otherStart = other.ColumnIndex;
    const int64_t otherEnd = otherStart + std::max<int64_t>(other.ColSpan, 1);
    // Keeps neighbours that touch on either side. For a cell over columns 2 and 3 (start 2, end 4)
    // that is one ending at 2 or one starting at 4.
    if (otherEnd != start && end != otherStart)
      continue;
    const THtmlLayoutCell &neighbour = ACells.at(i);
    // Colour 0 stands for no background here; without that test two uncoloured cells side by side
    // would count as one coloured group.
    if (neighbour.BackgroundColor == 0 || neighbour.BackgroundColor != cell.BackgroundColor)
      continue;
    // The width comes from the laid out rectangle, not from the span. A rectangle that is inside
    // out has width 0 and so passes as thin.
    if (cellChromeBoxOf(ACellRects.at(i)).Width() > KHtmlCellChromeSpacerMaxWidth)
      continue;
    // Left to the end because it may have the context build the neighbour's plain text.
    if (IsContentlessCell(AContext, neighbour))
      return true;
  }
  return false;
}

bool UseInlineChromeForCell(const THtmlTableCellChromeContextRef &AContext, const THtmlPaintTableCellMeta &AMeta,
                            int ACellIndex, const THtmlLayoutCells &ACells, const THtmlPaintTableCellMetas &AMetas,
                            const QList<TRectF> &ACellRects)
{
  if (ACellIndex < 0 || ACellIndex >= ACells.size())
    return false;
  // The neighbour scan runs only for a cell that qualifies by itself, so plain cells do not pay
  // for the loop over the grid.
  return ShouldUseCellInlineChrome(AContext, ACells.at(ACellIndex)) &&
         !HasThinSameColorNeighbourCell(AContext, AMeta, ACellIndex, ACells, AMetas, ACellRects);
}

float CellChromeBorderSideWidth(const THtmlLayoutCell &ACell, THtmlBorderEdge AEdge)
{
  const unsigned index = unsigned(AEdge);
  // The index is tested before the edge bit and the array read, so an edge value outside the array
  // yields 0 and touches neither.
  if (index >= ACell.BorderSideWidths.size() || (ACell.BorderEdges & HtmlBorderEdgeBit(AEdge)) == 0)
    return 0.0f;
  // A side width that is 0, negative or not finite falls back to the common width: side 0 with
  // BorderWidth 2 gives 2, side 3 gives 3.
  const double side = cellChromeNum(ACell.BorderSideWidths[index]);
  if (side > 0)
    return float(side);
  return float(std::max(cellChromeNum(ACell.BorderWidth), 0.0));
}

void ResolveCellInlineChromeRect(const THtmlTableCellChromeContextRef &AContext, const TRectF &ACellRect,
                                 const QString &ALabel, const THtmlLayoutCell &ACell, TRectF &AChromeRect,
                                 float &APadLeft, float &APadTop, float &APadRight, float &APadBottom)
{
  const TCellChromeBox cellBox = cellChromeBoxOf(ACellRect);
  // The outputs are filled with the plain cell's values first, so the early returns below leave a
  // complete answer.
  AChromeRect = cellChromeRectOf(cellBox);
  APadLeft = float(cellChromeNum(ACell.PaddingLeft));
  APadTop = float(cellChromeNum(ACell.PaddingTop));
  APadRight = float(cellChromeNum(ACell.PaddingRight));
  APadBottom = float(cellChromeNum(ACell.PaddingBottom));
  if (!ShouldUseCellInlineChrome(AContext, ACell))
    return;

  QString text = ALabel.trimmed();
  if (text.isEmpty() && AContext)
    text = AContext->BuildCellPlainText(ACell);
  // An empty label leaves nothing to size a button by, so the plain values set above stand.
  if (text.isEmpty())
    return;

  TCellChromeBox area = cellBox;
  if (ACell.HasInlineChrome) {
    const double insetLeft = std::max(cellChromeNum(ACell.InlineChromeOuterInsetLeft), 0.0);
    const double insetTop = std::max(cellChromeNum(ACell.InlineChromeOuterInsetTop), 0.0);
    const double insetRight = std::max(cellChromeNum(ACell.InlineChromeOuterInsetRight), 0.0);
    const double insetBottom = std::max(cellChromeNum(ACell.InlineChromeOuterInsetBottom), 0.0);
    // Each edge is held against its opposite, and the right edge is compared with the left one
    // already moved. In a cell from 0 to 100 with insets 30 and 90, the left edge goes to 30 and
    // the right one stops at 30: an empty area, not a reversed one.
    area.Left = std::min(area.Left + insetLeft, area.Right);
    area.Top = std::min(area.Top + insetTop, area.Bottom);
    area.Right = std::max(area.Right - insetRight, area.Left);
    area.Bottom = std::max(area.Bottom - insetBottom, area.Top);
  }

  const TFontStyles styles = CellFontStyles(ACell);
  const double cellFontSize = cellChromeNum(ACell.FontSize);
  // Fallbacks for missing sizes: without a font size the label is measured at 16, and without a
  // line height the line is 1.25 times the size, here 20.
  const double size = cellFontSize > 0 ? cellFontSize : 16.0;
  const QString family = ResolveTextFontFamily(ACell.FontFamily, text);
  const double textWidth = cellChromeNum(
      AContext->MeasureTextWidth(text, float(size), styles, family, float(cellChromeNum(ACell.LetterSpacing))));
  const double cellLineHeight = cellChromeNum(ACell.LineHeight);
  const double line = cellLineHeight > 0 ? cellLineHeight : size * 1.25;

  double padLeft, padTop, padRight, padBottom;
  if (ACell.HasInlineChrome) {
    padLeft = std::max(cellChromeNum(ACell.InlineChromePaddingLeft), 0.0);
    padTop = std::max(cellChromeNum(ACell.InlineChromePaddingTop), 0.0);
    padRight = std::max(cellChromeNum(ACell.InlineChromePaddingRight), 0.0);
    padBottom = std::max(cellChromeNum(ACell.InlineChromePaddingBottom), 0.0);
  } else {
    // Bounds for cells that declare no chrome: a side padding of 0 becomes 12 and one of 60
    // becomes 40.
    const auto horizontal = [](float AValue) { return std::min(std::max(cellChromeNum(AValue), 12.0), 40.0); };
    // A missing vertical padding becomes 12, while a given one is held between 8 and 18: 5 gives 8
    // and 30 gives 18.
    const auto vertical = [](float AValue) {
      const double p = cellChromeNum(AValue);
      return std::min(std::max(p > 0 ? p : 12.0, 8.0), 18.0);
    };
    padLeft = horizontal(ACell.PaddingLeft);
    padRight = horizontal(ACell.PaddingRight);
    padTop = vertical(ACell.PaddingTop);
    padBottom = vertical(ACell.PaddingBottom);
  }

  const double borderLeft = CellChromeBorderSideWidth(ACell, THtmlBorderEdge::hbeLeft);
  const double borderTop = CellChromeBorderSideWidth(ACell, THtmlBorderEdge::hbeTop);
  const double borderRight = CellChromeBorderSideWidth(ACell, THtmlBorderEdge::hbeRight);
  const double borderBottom = CellChromeBorderSideWidth(ACell, THtmlBorderEdge::hbeBottom);

  // Shared exit for the chrome rectangles. The insets include the border, so with padding 12 and
  // border 2 the text starts 14 px inside the edge.
  const auto finish = [&](const TCellChromeBox &AChrome) {
    AChromeRect = cellChromeRectOf(AChrome);
    APadLeft = cellChromeToFloat(padLeft + borderLeft);
    APadTop = cellChromeToFloat(padTop + borderTop);
    APadRight = cellChromeToFloat(padRight + borderRight);
    APadBottom = cellChromeToFloat(padBottom + borderBottom);
  };

  // The button takes the full cell rectangle here, not the area reduced by the outer insets.
  if (ACell.InlineChromeUsesCellSurface) {
    finish(cellBox);
    return;
  }

  const double areaWidth = area.Width();
  const double chromeWidthPx = cellChromeNum(ACell.InlineChromeWidthPx);
  const double chromeWidthPercent = cellChromeNum(ACell.InlineChromeWidthPercent);
  // Natural width of the button: a label of 50 with paddings of 12 and borders of 1 needs 76,
  // while a label of 30 needs 56 and is raised to 72.
  double width = std::max(textWidth + padLeft + padRight + borderLeft + borderRight, double(KHtmlCellChromeMinWidth));
  // A pixel width goes before a percentage, and the cell's own widths count only if neither is
  // given and the width is not automatic. Each of them can widen the button but not squeeze the
  // label.
  if (chromeWidthPx > 0) {
    width = std::max(chromeWidthPx, width);
  } else if (chromeWidthPercent > 0) {
    width = std::max(areaWidth * chromeWidthPercent / 100.0, width);
  } else if (!ACell.InlineChromeWidthAuto) {
    const double widthPx = cellChromeNum(ACell.WidthPx);
    const double widthPercent = cellChromeNum(ACell.WidthPercent);
    if (widthPx > 0)
      width = std::max(widthPx, width);
    if (widthPercent > 0)
      width = std::max(areaWidth * widthPercent / 100.0, width);
  }
  // In an area 100 wide, an explicit width of 100.4 is cut to 100 and one of 101 is kept. The cut
  // comes after the minimum, so an area of 40 gives a button of 40.
  if (!(chromeWidthPx > areaWidth + KHtmlCellChromeOverflowTolerance))
    width = std::min(width, areaWidth);

  if (!ACell.HasInlineChrome) {
    // Chosen by the compact-action tests alone: the whole cell is the button.
    AChromeRect = cellChromeRectOf(cellBox);
    // These are the cell's own paddings, without the bounds and borders used above, so the text
    // stays where a plain cell would put it.
    APadLeft = float(std::max(cellChromeNum(ACell.PaddingLeft), 0.0));
    APadTop = float(std::max(cellChromeNum(ACell.PaddingTop), 0.0));
    APadRight = float(std::max(cellChromeNum(ACell.PaddingRight), 0.0));
    APadBottom = float(std::max(cellChromeNum(ACell.PaddingBottom), 0.0));
    return;
  }

  const double areaHeight = area.Height();
  // A line of 20 with paddings of 8 and borders of 1 needs 38. A declared height can raise that,
  // but the area's height has the last word.
  double height = std::max(line + padTop + padBottom + borderTop + borderBottom, 1.0);
  const double heightPx = cellChromeNum(ACell.HeightPx);
  if (heightPx > 0)
    height = std::max(std::min(heightPx, areaHeight), height);
  height = std::min(height, areaHeight);

  // Automatic alignment follows the cell if that is right or centred; other values of the cell's
  // alignment mean left.
  THtmlTextAlign align = ACell.InlineChromeAlign;
  if (align == THtmlTextAlign::mtaAuto)
    align = (ACell.Align == THtmlTextAlign::mtaRight || ACell.Align == THtmlTextAlign::mtaCenter) ? ACell.Align
                                                                                                  : THtmlTextAlign::mtaLeft;
  // A button kept wider than its area spills over: 120 in an area of 100 starts 10 px left of it
  // when centred and 20 px left when right-aligned.
  double x = area.Left;
  if (align == THtmlTextAlign::mtaRight)
    x = area.Right - width;
  else if (align == THtmlTextAlign::mtaCenter)
    x = area.Left + (areaWidth - width) * 0.5;

  finish(TCellChromeBox{x, area.Top, x + width, std::min(area.Top + height, area.Bottom)});
}

} // namespace kivHtml
