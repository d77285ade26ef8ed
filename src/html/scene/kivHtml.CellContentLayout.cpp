/*
 * Turns a cell's rectangle into the places of its content. PrepareTableCellContent takes off the
 * paddings, has CellTextRect align and indent the text area, builds the flow at exactly that width
 * and stacks the fragments inside it. The steps depend on their order, since the fragment heights
 * are measured for the width found just before. AlignCellContentRect places a single box of known
 * size and stands apart from that path.
 */
#include "html/scene/kivHtml.CellContentLayout.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivHtml {

namespace {

// Used on input, where an infinity is treated as a missing number. ContentLayoutSaturate below is
// for computed results, where an overflow must stay huge, not fall back to 0.
float ContentLayoutFinite(float AValue) { return std::isfinite(AValue) ? AValue : 0.0f; }
float ContentLayoutSaturate(float AValue)
{
  if (std::isnan(AValue))
    return 0.0f;
  constexpr float m = std::numeric_limits<float>::max();
  return std::clamp(AValue, -m, m);
}

TRectF ContentLayoutFiniteRect(const TRectF &ARect)
{
  return TRectF{ContentLayoutFinite(ARect.Left), ContentLayoutFinite(ARect.Top), ContentLayoutFinite(ARect.Right),
                ContentLayoutFinite(ARect.Bottom)};
}

// A rectangle that would turn over keeps its left and top edges and becomes empty.
TRectF ContentLayoutOrdered(TRectF ARect)
{
  ARect.Right = std::max(ARect.Right, ARect.Left);
  ARect.Bottom = std::max(ARect.Bottom, ARect.Top);
  return ARect;
}

}  // namespace

// A box wider than the rectangle behaves differently by alignment. With 140 in a rectangle from 0
// to 100, a centred box runs from 0 to 140 and a right-aligned one from -40 to 100.
TRectF AlignCellContentRect(THtmlTextAlign AAlign, const TRectF &ARect, float AWidth, float AHeight)
{
  const TRectF r = ContentLayoutFiniteRect(ARect);
  const float width = std::max(ContentLayoutFinite(AWidth), 0.0f);
  const float height = std::max(ContentLayoutFinite(AHeight), 0.0f);
  TRectF box;
  box.Top = r.Top;
  box.Bottom = ContentLayoutSaturate(r.Top + height);
  switch (AAlign) {
    case THtmlTextAlign::mtaCenter:
      box.Left = ContentLayoutSaturate(r.Left + std::max((r.Width() - width) * 0.5f, 0.0f));
      box.Right = ContentLayoutSaturate(box.Left + width);
      break;
    case THtmlTextAlign::mtaRight:
      box.Left = ContentLayoutSaturate(r.Right - width);
      box.Right = r.Right;
      break;
    default:
      box.Left = r.Left;
      box.Right = ContentLayoutSaturate(r.Left + width);
      break;
  }
  return ContentLayoutOrdered(box);
}

TRectF CellTextRect(const THtmlLayoutCell &ACell, const TRectF &AInner)
{
  const TRectF inner = ContentLayoutOrdered(ContentLayoutFiniteRect(AInner));
  // The content width has a lower bound and can exceed the inner width. An ordinary cell with 30
  // px inside gets 40, so the offsets below are held at the left edge and the right edge is cut at
  // the end.
  const float c = CellFlowContentWidth(ACell, inner.Width());
  float left;
  switch (ACell.Align) {
    case THtmlTextAlign::mtaCenter:
      left = inner.Left + std::max((inner.Width() - c) * 0.5f, 0.0f);
      break;
    case THtmlTextAlign::mtaRight:
      left = std::max(inner.Right - c, inner.Left);
      break;
    default:
      left = inner.Left;
      break;
  }
  const float indent = ContentLayoutFinite(ACell.TextIndent);
  // Inside 0 to 200, an indent of 30 moves the left edge to 30, while one of 190 stops at 180.
  if (indent > 0)
    left = std::min(inner.Right - 20.0f, ContentLayoutSaturate(left + indent));
  left = ContentLayoutSaturate(left);
  return ContentLayoutOrdered(TRectF{left, inner.Top, std::min(inner.Right, ContentLayoutSaturate(left + c)), inner.Bottom});
}

bool PrepareTableCellContent(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell, const QString &AText,
                             const TRectF &ACellRect, const QImage &ABitmap, THtmlPreparedTableCellContent &APrepared)
{
  // Cleared first so that a false result carries no fragments from an earlier use of the same
  // object.
  APrepared = THtmlPreparedTableCellContent();
  const TRectF cellRect = ContentLayoutFiniteRect(ACellRect);
  float top = ContentLayoutFinite(ACell.PaddingTop);
  float bottom = ContentLayoutFinite(ACell.PaddingBottom);
  // Room for one line when there is something to show.
  const bool hasContent = AContext.HasMeaningfulWhitespaceNormalizedText(AText) ||
                          AContext.HasMeaningfulWhitespaceNormalizedText(ACell.Text) ||
                          AContext.HasMeaningfulCellRuns(ACell.Runs) ||
                          !AContext.GetCellStructuredHtml(ACell).trimmed().isEmpty();
  if (hasContent) {
    const float fontSize = ContentLayoutFinite(ACell.FontSize);
    // The line is a lower estimate from the font: size 16 reserves 24, or 28.8 in a call-to-action
    // cell, and size 10 reserves 18. A larger declared line height replaces it.
    float line = std::max(ContentLayoutSaturate(fontSize * 1.5f), 18.0f);
    if (ACell.SectionKind == THtmlLayoutSectionKind::mlsCta)
      line = std::max(ContentLayoutSaturate(fontSize * 1.8f), line);
    const float lineHeight = ContentLayoutFinite(ACell.LineHeight);
    if (lineHeight > 0)
      line = std::max(lineHeight, line);
    const float avail = std::max(ContentLayoutSaturate(cellRect.Height() - line), 0.0f);
    const float paddings = ContentLayoutSaturate(top + bottom);
    // In a cell 40 high with a line of 24, 16 remain for paddings of 20 and 12, which shrink to 10
    // and 6.
    if (avail < paddings) {
      // paddings > avail >= 0 here, so the division is safe.
      top = ContentLayoutSaturate(avail * (top / paddings));
      bottom = ContentLayoutSaturate(avail - top);
    }
  }
  const TRectF inner{ContentLayoutSaturate(cellRect.Left + ContentLayoutFinite(ACell.PaddingLeft)),
                     ContentLayoutSaturate(cellRect.Top + top),
                     ContentLayoutSaturate(cellRect.Right - ContentLayoutFinite(ACell.PaddingRight)),
                     ContentLayoutSaturate(cellRect.Bottom - bottom)};
  // The stored rectangle is ordered, but the test below uses the raw one, where paddings larger
  // than the cell show up as a negative size.
  APrepared.InnerRect = ContentLayoutOrdered(inner);
  if (inner.Width() <= 0 || inner.Height() <= 0)
    return false;
  APrepared.TextRect = CellTextRect(ACell, inner);
  if (APrepared.TextRect.Width() <= 0 || APrepared.TextRect.Height() <= 0)
    return false;
  const THtmlCellFlowFragmentsRef flow =
      BuildCellFlowFragments(AContext, ACell, AText, ABitmap, APrepared.TextRect.Width());
  // Copied because the built list is shared with the flow cache and must not change.
  APrepared.FlowFragments = *flow;
  APrepared.Fragments = LayoutCellContentFragments(AContext, ACell, APrepared.FlowFragments, APrepared.TextRect);
  return true;
}

} // namespace kivHtml
