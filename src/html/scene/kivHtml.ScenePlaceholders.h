#pragma once
// What the viewer paints where an image cannot be shown (blocked remote content, a failed or
// pending download, a broken source): a light rounded box with a small missing-image glyph and
// the alternative text, or the bare glyph with the text beside it in the document's text style.
// The canvas's fill, stroke and font are left as the routines set them.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.Canvas.h"

namespace kivHtml {

constexpr TAlphaColor KHtmlPlaceholderFill = 0xFFF6F8FAu;
constexpr TAlphaColor KHtmlPlaceholderBorder = 0xFFD0D7DEu;
constexpr TAlphaColor KHtmlPlaceholderGlyph = 0xFFB7C0CCu;
constexpr TAlphaColor KHtmlPlaceholderText = 0xFF6E7781u;

// The glyph box: 6 px inside the rectangle's top-left corner, at most 22 x 22 and 6 px off the
// other edges; nothing when it would be narrower or lower than 10.
void DrawMissingImageIcon(IHtmlCanvas &ACanvas, const TRectF &ARect);
// The box, the glyph at its inner top-left corner when it fits and the text word-wrapped beside
// it (12 px).
void DrawImagePlaceholder(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AAltText);
// The glyph at the rectangle's corner and the text 18 px to the right on one line, vertically
// centred, in the given colour (black without alpha) and size (16 when not positive).
void DrawBrowserImageFallback(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AAltText,
                              TAlphaColor AFontColor, float AFontSize, const QString &AFontFamily);

} // namespace kivHtml
