/*
 * Turns box geometry and style values into canvas calls for backgrounds and borders, and places a
 * box vertically inside another. DrawBoxBorder chooses among four ways: without side widths it
 * takes the single colour and thickness, four equal sides go on as one uniform border, a border
 * triangle becomes a filled path, and what remains is stroked side by side. FillRoundedBackground
 * wraps its fill in Save and Restore, while the border functions leave the stroke, or the
 * triangle's fill, set on the canvas.
 */
#include "html/scene/kivHtml.BoxPaint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivHtml {

namespace {

// Widths and radii from mail that are not finite count as 0.
float BoxPaintFinite(float AValue)
{
  return std::isfinite(AValue) ? AValue : 0.0f;
}

float BoxPaintRadius(float ARadius)
{
  return std::max(BoxPaintFinite(ARadius), 0.0f);
}

bool BoxPaintSideDrawn(float AWidth, TAlphaColor AColor)
{
  return BoxPaintFinite(AWidth) > 0 && IsVisibleAlphaColor(AColor);
}

} // namespace

void LinearGradientLinePoints(float AAngleDeg, QPointF &AStart, QPointF &AStop)
{
  // With y growing downwards, angle 0 gives s = 0, c = -1 and f = 0.5, so the line runs from (0.5,
  // 1) up to (0.5, 0). At 45 degrees it runs from corner (0, 1) to corner (1, 0).
  const double a = (std::isfinite(AAngleDeg) ? double(AAngleDeg) : 180.0) * std::numbers::pi / 180.0;
  const double s = std::sin(a);
  const double c = -std::cos(a);
  // Half the length of the gradient line in the unit box, so that the corners lie on the
  // perpendiculars through its ends.
  const double f = (std::abs(s) + std::abs(c)) * 0.5;
  AStart = QPointF(0.5 - s * f, 0.5 - c * f);
  AStop = QPointF(0.5 + s * f, 0.5 + c * f);
}

void FillRoundedBackground(IHtmlCanvas *ACanvas, const TRectF &ARect, TAlphaColor AColor, float ARadius,
                           const THtmlLinearGradientStops &AStops, float AAngleDeg, bool AHasGradient)
{
  if (!ACanvas || !IsPaintableRect(ARect))
    return;
  // With fewer than two stops the solid colour is used instead, and if that is invisible nothing
  // is drawn.
  const bool gradient = AHasGradient && AStops.size() >= 2;
  if (!gradient && !IsVisibleAlphaColor(AColor))
    return;
  ACanvas->Save();
  if (gradient) {
    THtmlLinearGradientStops stops = AStops;
    // Only the range is corrected here, on a copy; offsets that fall from one stop to the next
    // pass through, and CanvasQtBrush raises them.
    for (THtmlLinearGradientStop &stop : stops)
      stop.Offset = std::isfinite(stop.Offset) ? std::clamp(stop.Offset, 0.0f, 1.0f) : 0.0f;
    QPointF start;
    QPointF stop;
    LinearGradientLinePoints(AAngleDeg, start, stop);
    ACanvas->SetFillLinearGradient(stops, start, stop);
  } else {
    ACanvas->SetFillSolid(AColor);
  }
  const float radius = BoxPaintRadius(ARadius);
  ACanvas->FillRect(ARect, radius, radius);
  ACanvas->Restore();
}

void DrawUniformBorder(IHtmlCanvas *ACanvas, const TRectF &ARect, TAlphaColor AColor, float AThickness, float ARadius,
                       THtmlBorderEdges AEdges, bool ADashed)
{
  if (!ACanvas || !std::isfinite(AThickness) || AThickness <= 0 || !IsPaintableRect(ARect))
    return;
  // Bits outside the four edges are masked off first, so a value holding only such bits counts as
  // empty and means all edges.
  const THtmlBorderEdges edges = (AEdges & HtmlAllBorderEdges) == 0 ? HtmlAllBorderEdges : (AEdges & HtmlAllBorderEdges);
  ACanvas->SetStroke(AColor, AThickness, ADashed);
  if (edges == HtmlAllBorderEdges) {
    const float radius = BoxPaintRadius(ARadius);
    ACanvas->StrokeRect(ARect, radius, radius);
    return;
  }
  // The inset keeps the stroke inside the rectangle: with thickness 4 and Left 10 the left line
  // runs at x = 12 and covers 10 to 14.
  const float h = AThickness / 2;
  const float l = ARect.Left + h;
  const float t = ARect.Top + h;
  const float r = ARect.Right - h;
  const float b = ARect.Bottom - h;
  if (edges & HtmlBorderEdgeBit(THtmlBorderEdge::hbeTop))
    ACanvas->DrawLine(QPointF(l, t), QPointF(r, t));
  if (edges & HtmlBorderEdgeBit(THtmlBorderEdge::hbeRight))
    ACanvas->DrawLine(QPointF(r, t), QPointF(r, b));
  if (edges & HtmlBorderEdgeBit(THtmlBorderEdge::hbeBottom))
    ACanvas->DrawLine(QPointF(l, b), QPointF(r, b));
  if (edges & HtmlBorderEdgeBit(THtmlBorderEdge::hbeLeft))
    ACanvas->DrawLine(QPointF(l, t), QPointF(l, b));
}

bool IsBorderTriangle(const THtmlBorderSideWidths &AWidths, const THtmlBorderSideColors &AColors,
                      THtmlBorderEdge &ASide)
{
  int visible = 0;
  int side = -1;
  for (int i = 0; i < 4; ++i)
    if (BoxPaintSideDrawn(AWidths[size_t(i)], AColors[size_t(i)])) {
      ++visible;
      side = i;
    }
  if (visible != 1)
    return false;
  // The arithmetic relies on the sides being indexed in order round the box: for side 3 the
  // opposite is 1 and the neighbours are 0 and 2.
  const size_t opposite = size_t((side + 2) % 4);
  const size_t next1 = size_t((side + 1) % 4);
  const size_t next2 = size_t((side + 3) % 4);
  if (BoxPaintFinite(AWidths[opposite]) > 0)
    return false;
  for (const size_t n : {next1, next2})
    if (!(BoxPaintFinite(AWidths[n]) > 0) || IsVisibleAlphaColor(AColors[n]))
      return false;
  // ASide is written on success only, so the caller's value survives a false answer.
  ASide = THtmlBorderEdge(side);
  return true;
}

void DrawBoxBorder(IHtmlCanvas *ACanvas, const TRectF &ARect, TAlphaColor AColor, float AThickness, float ARadius,
                   THtmlBorderEdges AEdges, const THtmlBorderSideWidths &ASideWidths,
                   const THtmlBorderSideColors &ASideColors, bool ADashed)
{
  if (!ACanvas || !IsPaintableRect(ARect))
    return;
  // From here on the widths are finite; a NaN would make the comparisons below false and so hide
  // equal sides.
  THtmlBorderSideWidths w;
  for (size_t i = 0; i < 4; ++i)
    w[i] = BoxPaintFinite(ASideWidths[i]);
  bool any = false;
  bool uniform = true;
  for (size_t i = 0; i < 4; ++i) {
    any = any || w[i] > 0;
    // Widths within 0.01 of the first side's count as equal, but colours must match exactly.
    // ARadius and AEdges take effect only in the two uniform cases; the triangle and the single
    // sides ignore them.
    uniform = uniform && std::abs(w[i] - w[0]) <= 0.01f && ASideColors[i] == ASideColors[0];
  }
  if (!any) {
    DrawUniformBorder(ACanvas, ARect, AColor, AThickness, ARadius, AEdges, ADashed);
    return;
  }
  if (uniform) {
    DrawUniformBorder(ACanvas, ARect, ASideColors[0], w[0], ARadius, AEdges, ADashed);
    return;
  }
  THtmlBorderEdge side = THtmlBorderEdge::hbeTop;
  if (IsBorderTriangle(w, ASideColors, side)) {
    // The triangle sits on the centre of the rectangle, and its size comes from the border widths
    // alone. A top border of 6 between side borders of 5 has its base from cx - 5 to cx + 5 at cy
    // - 3 and its tip at cy + 3.
    const float cx = (ARect.Left + ARect.Right) / 2;
    const float cy = (ARect.Top + ARect.Bottom) / 2;
    const float wt = w[size_t(THtmlBorderEdge::hbeTop)];
    const float wr = w[size_t(THtmlBorderEdge::hbeRight)];
    const float wb = w[size_t(THtmlBorderEdge::hbeBottom)];
    const float wl = w[size_t(THtmlBorderEdge::hbeLeft)];
    THtmlCanvasPath path;
    switch (side) {
    case THtmlBorderEdge::hbeTop: // arrow down
      path.MoveTo(QPointF(cx - wl, cy - wt / 2));
      path.LineTo(QPointF(cx, cy + wt / 2));
      path.LineTo(QPointF(cx + wr, cy - wt / 2));
      break;
    case THtmlBorderEdge::hbeRight: // arrow left
      path.MoveTo(QPointF(cx + wr / 2, cy - wt));
      path.LineTo(QPointF(cx - wr / 2, cy));
      path.LineTo(QPointF(cx + wr / 2, cy + wb));
      break;
    case THtmlBorderEdge::hbeBottom: // arrow up
      path.MoveTo(QPointF(cx - wl, cy + wb / 2));
      path.LineTo(QPointF(cx, cy - wb / 2));
      path.LineTo(QPointF(cx + wr, cy + wb / 2));
      break;
    case THtmlBorderEdge::hbeLeft: // arrow right
      path.MoveTo(QPointF(cx - wl / 2, cy - wt));
      path.LineTo(QPointF(cx + wl / 2, cy));
      path.LineTo(QPointF(cx - wl / 2, cy + wb));
      break;
    }
    path.Close();
    ACanvas->SetFillSolid(ASideColors[size_t(side)]);
    ACanvas->FillPath(path);
    return;
  }
  for (size_t i = 0; i < 4; ++i) {
    if (!BoxPaintSideDrawn(w[i], ASideColors[i]))
      continue;
    const float h = w[i] / 2;
    ACanvas->SetStroke(ASideColors[i], w[i], ADashed);
    // Each line is inset by half its own width but runs the full length of the edge, so
    // neighbouring sides overlap in the corner and the one with the higher index lies on top.
    switch (THtmlBorderEdge(i)) {
    case THtmlBorderEdge::hbeTop:
      ACanvas->DrawLine(QPointF(ARect.Left, ARect.Top + h), QPointF(ARect.Right, ARect.Top + h));
      break;
    case THtmlBorderEdge::hbeRight:
      ACanvas->DrawLine(QPointF(ARect.Right - h, ARect.Top), QPointF(ARect.Right - h, ARect.Bottom));
      break;
    case THtmlBorderEdge::hbeBottom:
      ACanvas->DrawLine(QPointF(ARect.Left, ARect.Bottom - h), QPointF(ARect.Right, ARect.Bottom - h));
      break;
    case THtmlBorderEdge::hbeLeft:
      ACanvas->DrawLine(QPointF(ARect.Left + h, ARect.Top), QPointF(ARect.Left + h, ARect.Bottom));
      break;
    }
  }
}

TRectF AlignRectVertically(const TRectF &ARect, THtmlVerticalAlign AAlign, float AHeight)
{
  const float rectHeight = ARect.Height();
  if (!std::isfinite(AHeight))
    return ARect;
  float top = ARect.Top;
  float height = std::max(AHeight, rectHeight);
  // In a rectangle from 0 to 100 a height of 40 gives 30 to 70 in the middle and 60 to 100 at the
  // bottom. A height of 120 gives 0 to 120, and zero or a negative one keeps 0 to 100.
  if (AHeight > 0 && AHeight < rectHeight) {
    switch (AAlign) {
    case THtmlVerticalAlign::mvaMiddle: top = ARect.Top + (rectHeight - AHeight) * 0.5f; break;
    case THtmlVerticalAlign::mvaBottom: top = ARect.Bottom - AHeight; break;
    case THtmlVerticalAlign::mvaTop: break;
    }
    height = AHeight;
  }
  return TRectF{ARect.Left, top, ARect.Right, top + height};
}

} // namespace kivHtml
