#include "html/scene/kivHtml.ScenePlaceholders.h"

#include <algorithm>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMetrics.h"

namespace kivHtml {

void DrawMissingImageIcon(IHtmlCanvas &ACanvas, const TRectF &ARect)
{
  const TRectF box{ARect.Left + 6, ARect.Top + 6, std::min(ARect.Left + 28, ARect.Right - 6),
                   std::min(ARect.Top + 28, ARect.Bottom - 6)};
  if (!(box.Width() >= 10) || !(box.Height() >= 10))
    return;
  ACanvas.SetStroke(KHtmlPlaceholderGlyph, 1, false);
  ACanvas.StrokeRect(box, 2, 2);
  ACanvas.DrawLine(QPointF(box.Left + 2, box.Top + 2), QPointF(box.Right - 2, box.Bottom - 2));
  ACanvas.DrawLine(QPointF(box.Left + 2, box.Bottom - 2), QPointF(box.Right - 2, box.Top + 2));
}

void DrawImagePlaceholder(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AAltText)
{
  ACanvas.SetFillSolid(KHtmlPlaceholderFill);
  ACanvas.FillRect(ARect, 2, 2);
  ACanvas.SetStroke(KHtmlPlaceholderBorder, 1, false);
  ACanvas.StrokeRect(ARect, 2, 2);
  const TRectF inner{ARect.Left + 6, ARect.Top + 6, ARect.Right - 6, ARect.Bottom - 6};
  const float a = std::min({inner.Height(), inner.Width(), 22.0f});
  TRectF text = inner;
  if (a >= 10) {
    DrawMissingImageIcon(ACanvas, TRectF{ARect.Left, ARect.Top, inner.Left + a + 6, inner.Top + a + 6});
    text.Left = inner.Left + a + 6;
  }
  if (AAltText.isEmpty())
    return;
  ACanvas.SetFillSolid(KHtmlPlaceholderText);
  ACanvas.SetFontSize(NormalizeFontSizePx(12));
  ACanvas.FillTextWrapped(text, AAltText, THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvTop);
}

void DrawBrowserImageFallback(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AAltText,
                              TAlphaColor AFontColor, float AFontSize, const QString &AFontFamily)
{
  if (!(ARect.Width() > 0) || !(ARect.Height() > 0))
    return;
  DrawMissingImageIcon(ACanvas, TRectF{ARect.Left - 6, ARect.Top - 6, std::min(ARect.Left + 28, ARect.Right + 6),
                                       std::min(ARect.Top + 28, ARect.Bottom + 6)});
  const QString alt = TrimAscii(AAltText);
  if (alt.isEmpty())
    return;
  const TRectF text{std::min(ARect.Left + 18, ARect.Right), ARect.Top, ARect.Right, ARect.Bottom};
  ACanvas.SetFillSolid(AFontColor > 0xFFFFFFu ? AFontColor : 0xFF000000u);
  ACanvas.SetFontSize(NormalizeFontSizePx(AFontSize > 0 ? AFontSize : 16));
  const QString family = ResolveTextFontFamily(AFontFamily, AAltText);
  if (!TrimAscii(family).isEmpty())
    ACanvas.SetFontFamily(family);
  ACanvas.FillText(text, AAltText, THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvCenter,
                   THtmlTextDirectionKind::mtdAuto);
}

} // namespace kivHtml
