/*
 * Paints one item from back to front (shadow, background, border, then text) and separately
 * records which text and images are shown where. PaintTextItem does its work between one canvas
 * Save and Restore, so the clip and fonts it sets end with the item; an item with tokens goes to
 * DrawTextTokens, one without to DrawTextRun. Collecting probes draws nothing: the tokens of an
 * item are merged where they are alike and adjacent, then the append functions drop blank entries
 * and specks.
 */
#include "html/scene/kivHtml.TextDraw.h"

#include <algorithm>
#include <cmath>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.BoxPaint.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMetrics.h"

namespace kivHtml {

namespace {

float TextDrawFiniteOrZero(float AValue) { return std::isfinite(AValue) ? AValue : 0.0f; }

// A probe needs a place one can point at: finite, both sides positive, more than a speck.
bool TextDrawProbeRectUsable(const TRectF &ARect)
{
  if (!IsFiniteRect(ARect))
    return false;
  const float w = ARect.Width();
  const float h = ARect.Height();
  // The area is taken in double so that two large sides cannot overflow. A 0.2 x 0.2 rectangle has
  // 0.04 and is refused, 0.5 x 0.2 has 0.1 and passes.
  return w > 0 && h > 0 && double(w) * double(h) > 0.05;
}

} // namespace

bool IsBlankHtmlKey(const QString &AKey) { return TrimAscii(QStringView(AKey)).isEmpty(); }

float HtmlBoxCornerRadius(const TRectF &ARect, float ARadius)
{
  // An inverted rectangle has a negative half side, which becomes 0 and gives square corners. A
  // 100 x 20 box with radius 30 gets 10.
  const float half = std::max(TextDrawFiniteOrZero(std::min(ARect.Width(), ARect.Height()) * 0.5f), 0.0f);
  return std::min(half, std::max(TextDrawFiniteOrZero(ARadius), 0.0f));
}

TRectF TextItemPlainTextRect(const THtmlPaintItem &AItem)
{
  TRectF r = AItem.Rect;
  const float indent = TextDrawFiniteOrZero(AItem.TextIndent);
  // With Left 10, Right 100 and an indent of 95 the edge lands on min(105, 88) = 88. A negative
  // indent moves it to the left.
  if (indent != 0)
    r.Left = std::min(r.Left + indent, r.Right - 12.0f);
  return r;
}

void PaintTextItem(IHtmlTextPaintItemDrawContext *AContext, IHtmlCanvas *ACanvas, const THtmlPaintItem &AItem)
{
  if (!AContext || !ACanvas || AItem.VisibilityHidden || !IsFiniteRect(AItem.Rect))
    return;
  IHtmlTextPaintItemDrawContext &context = *AContext;
  IHtmlCanvas &canvas = *ACanvas;
  const TRectF &rect = AItem.Rect;
  canvas.Save();
  const float radius = HtmlBoxCornerRadius(rect, AItem.CornerRadius);
  // The shadow comes first so that the background covers the part lying under the box.
  if (AItem.HasShadow && IsPaintableRect(rect))
    context.DrawSoftShadow(canvas, rect, radius);
  FillRoundedBackground(&canvas, rect, AItem.FillColor, radius, AItem.LinearGradientStops,
                        AItem.LinearGradientAngleDeg, AItem.HasLinearGradient);
  PaintHtmlBackgroundImage(context, canvas, AItem.BackgroundImageKey, rect, rect, HtmlBackgroundImageLayerOf(AItem));
  if (AItem.StrokeThickness > 0)
    DrawBoxBorder(&canvas, rect, AItem.StrokeColor, AItem.StrokeThickness, radius, AItem.StrokeEdges,
                  AItem.StrokeSideWidths, AItem.StrokeSideColors, AItem.StrokeDashed);
  // The clip starts only here, so it limits the text and leaves the shadow and border uncut.
  if (AItem.OverflowHidden)
    canvas.IntersectClipRect(rect);
  if (AItem.TextTokens.isEmpty()) {
    canvas.SetFillSolid(AItem.FontColor);
    canvas.SetFontSize(NormalizeFontSizePx(AItem.FontSize));
    canvas.SetFontStyles(AItem.FontStyles);
    const QString family = ResolveTextFontFamily(AItem.FontFamily, AItem.Text);
    if (!IsBlankHtmlKey(family))
      canvas.SetFontFamily(family);
    const TRectF textRect = TextItemPlainTextRect(AItem);
    // Strike-through is passed as false because the line is drawn just below; passing the flag too
    // would draw it twice.
    DrawTextRun(&canvas, textRect, AItem.Text, THtmlTextDirectionKind::mtdAuto, false, AItem.FontColor, 0,
                AItem.FontFamily, AItem.FontStyles, AItem.FontSize);
    if (AItem.StrikeThrough)
      DrawStrikeThroughLine(&canvas, textRect, AItem.FontColor, AItem.FontSize);
  } else {
    DrawTextTokens(&context, &canvas, AItem.TextTokens);
  }
  canvas.Restore();
}

bool HasVisibleProbeText(const QString &AText)
{
  // Line breaks, tabs and no-break spaces are spaces here; the ASCII trim then takes every
  // character up to U+0020, so what is left is visible.
  return std::any_of(AText.cbegin(), AText.cend(), [](QChar C) { return C.unicode() > 0x20 && C.unicode() != 0x00A0; });
}

void AppendTextSceneProbe(THtmlSceneProbes &AProbes, const QString &AText, const QString &AUrl, const TRectF &ARect)
{
  if (!HasVisibleProbeText(AText) || !TextDrawProbeRectUsable(ARect))
    return;
  THtmlSceneProbe probe;
  probe.Rect = ARect;
  probe.Text = AText;
  probe.Url = AUrl;
  AProbes.append(probe);
}

void AppendImageSceneProbe(THtmlSceneProbes &AProbes, const QString &AAlt, const QString &ACaption,
                           const QString &AKey, const QString &AUrl, const TRectF &ARect)
{
  // One visible character in any of the four fields is enough. Unlike the text probe's test, this
  // one trims ASCII only, so a no-break space counts as content.
  const QString joined = AAlt + QLatin1Char(' ') + ACaption + QLatin1Char(' ') + AKey + QLatin1Char(' ') + AUrl;
  if (IsBlankHtmlKey(joined) || !TextDrawProbeRectUsable(ARect))
    return;
  THtmlSceneProbe probe;
  probe.Rect = ARect;
  probe.ImageAlt = AAlt;
  probe.ImageCaption = ACaption;
  probe.ImageKey = AKey;
  probe.Url = AUrl;
  AProbes.append(probe);
}

void CollectPaintItemSceneProbes(const THtmlPaintItem &AItem, THtmlSceneProbes &ATextProbes,
                                 THtmlSceneProbes &AImageProbes)
{
  if (AItem.TextTokens.isEmpty()) {
    AppendTextSceneProbe(ATextProbes, AItem.Text, AItem.Url, AItem.Rect);
    return;
  }
  THtmlTextLayoutTokens merged;
  MergeAdjacentTextTokens(AItem.TextTokens, merged);
  for (const THtmlTextLayoutToken &token : merged) {
    // Merging joins text tokens only, so each image still has a token, and thus a probe, of its
    // own.
    if (token.Kind == THtmlLayoutRunKind::mlrImage)
      AppendImageSceneProbe(AImageProbes, token.Embed().ImageAlt, QString(), token.Embed().ImageKey, token.Style().LinkHref, token.Rect);
    else
      AppendTextSceneProbe(ATextProbes, token.Text, token.Style().LinkHref, token.Rect);
  }
}

} // namespace kivHtml
