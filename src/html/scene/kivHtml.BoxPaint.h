#pragma once
// Painting of boxes: the background fill (solid or linear gradient, rounded), the border
// (uniform, per side, or the triangle mail templates draw with one coloured border side) and
// the vertical placement of a box inside another. The text item, table cell and row painters
// and the viewer's scene painter use them. A missing canvas, an empty rectangle or one with
// coordinates that are not finite draws nothing.
#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.Canvas.h"

#include <QPointF>

namespace kivHtml {

// A colour is visible when its value exceeds $00FFFFFF, i.e. its alpha is above 0.
constexpr bool IsVisibleAlphaColor(TAlphaColor AColor) { return AColor > 0x00FFFFFFu; }

// The start and stop of a CSS linear-gradient line of the angle (0 points up, 90 to the right)
// in units of the filled rectangle; the angle is taken in the unit box, so in a box that is
// not square the angles other than multiples of 90 differ from a browser's. An angle that is
// not finite is 180 (top to bottom, the CSS default).
void LinearGradientLinePoints(float AAngleDeg, QPointF &AStart, QPointF &AStop);

void FillRoundedBackground(IHtmlCanvas *ACanvas, const TRectF &ARect, TAlphaColor AColor, float ARadius,
                           const THtmlLinearGradientStops &AStops, float AAngleDeg, bool AHasGradient);

// Empty AEdges means all four edges: then the rectangle is stroked with the radius, the stroke
// centred on its outline; fewer edges are straight lines inset by half the thickness.
void DrawUniformBorder(IHtmlCanvas *ACanvas, const TRectF &ARect, TAlphaColor AColor, float AThickness, float ARadius,
                       THtmlBorderEdges AEdges, bool ADashed);

// True (with the coloured side) when exactly one side has a width and a visible colour, the
// side opposite has no width, and the two sides next to it have widths with invisible colours.
bool IsBorderTriangle(const THtmlBorderSideWidths &AWidths, const THtmlBorderSideColors &AColors,
                      THtmlBorderEdge &ASide);

void DrawBoxBorder(IHtmlCanvas *ACanvas, const TRectF &ARect, TAlphaColor AColor, float AThickness, float ARadius,
                   THtmlBorderEdges AEdges, const THtmlBorderSideWidths &ASideWidths,
                   const THtmlBorderSideColors &ASideColors, bool ADashed);

// ARect cut to AHeight at the alignment when AHeight is positive and smaller; else ARect
// stretched downwards to AHeight. A height that is not finite leaves ARect as it is.
TRectF AlignRectVertically(const TRectF &ARect, THtmlVerticalAlign AAlign, float AHeight);

} // namespace kivHtml
