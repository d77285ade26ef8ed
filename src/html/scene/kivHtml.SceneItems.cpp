/*
 * Turns rules, buttons, images and nested containers into paint items and reports where the flow
 * continues below each one. BuildKernelBlockItems picks the builder by block kind; each builder
 * resets the item, resolves the horizontal box, consults the layout kernel's fragment if there is
 * one, settles the rectangle and then copies the visual fields. The clip is computed last because
 * it is measured from the finished rectangle. The second half keeps laid-out texts between builds
 * of the same block list and hands one back only when its placement matches bit for bit.
 */
#include "html/scene/kivHtml.SceneItems.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <deque>
#include <memory>
#include <mutex>

#include <QHash>

#include "html/css/kivHtml.CssLengths.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneBlockBox.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneFlow.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeptDocuments.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneNestedStyle.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.SceneProbes.h"
#include "html/text/kivHtml.InlineLayout.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

using K = THtmlLayoutBlockKind;

namespace {

constexpr float KImageHeightCap = 32768.0f;

bool IsFormControlBlock(const THtmlLayoutBlock &ABlock)
{
  return ABlock.FormControlKind != THtmlViewerFormControlKind::hfckNone;
}

// Returns false without a kernel or when the kernel has no fragment for this block; callers then
// rely on their own estimates. The content rectangle is not passed on.
bool KernelBounds(const THtmlBlockItemArgs &AArgs, TRectF &ABorder)
{
  TRectF content;
  return AArgs.Kernel != nullptr && TryGetKernelFragmentBounds(*AArgs.Kernel, AArgs.BlockIndex, ABorder, content);
}

// Builds without a kernel go through the same calculation using one shared empty kernel. The
// called function takes content, width and x in a different order from this one, and they are all
// float references.
void ResolveBox(const THtmlLayoutBlock &ABlock, const THtmlBlockItemArgs &AArgs, float &AX, float &AWidth,
                float &AContent)
{
  static const THtmlLayoutKernel emptyKernel;
  ResolveBlockBox(ABlock, AArgs.Kernel != nullptr ? *AArgs.Kernel : emptyKernel, AArgs.BlockIndex, AContent, AWidth,
                  AX, AArgs.AvailableWidth, AArgs.X);
}

// x of an item AWidth wide inside a box at ABoxX that is ABoxWidth wide: both margins automatic
// centre it, a left automatic margin puts it right, else the alignment decides; never left of
// the box.
float AlignInside(const THtmlLayoutBlock &ABlock, THtmlTextAlign AAlign, float ABoxX, float ABoxWidth, float AWidth)
{
  // An item wider than its box has no spare room, so it starts at the box's left edge whatever the
  // alignment.
  const float spare = std::max(ABoxWidth - AWidth, 0.0f);
  if (ABlock.MarginLeftAuto && ABlock.MarginRightAuto)
    return ABoxX + spare * 0.5f;
  if (ABlock.MarginLeftAuto)
    return ABoxX + spare;
  if (AAlign == THtmlTextAlign::mtaCenter)
    return ABoxX + spare * 0.5f;
  if (AAlign == THtmlTextAlign::mtaRight)
    return ABoxX + spare;
  return ABoxX;
}

void CopyStrokeFields(THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock)
{
  AItem.StrokeColor = ABlock.BorderColor;
  AItem.StrokeThickness = ABlock.BorderWidth;
  AItem.StrokeDashed = ABlock.BorderDashed;
  AItem.StrokeEdges = ABlock.BorderEdges;
  AItem.StrokeSideWidths = ABlock.BorderSideWidths;
  AItem.StrokeSideColors = ABlock.BorderSideColors;
}

void CopyGradientFields(THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock)
{
  AItem.HasLinearGradient = ABlock.HasLinearGradient;
  AItem.LinearGradientAngleDeg = ABlock.LinearGradientAngleDeg;
  AItem.LinearGradientStops = ABlock.LinearGradientStops;
}

// Replaces the whole item, so it has to run before any other field is written; nothing from an
// earlier use of the item survives.
void StartItem(THtmlPaintItem &AItem, THtmlPaintItemKind AKind)
{
  AItem = THtmlPaintItem();
  AItem.Kind = AKind;
  AItem.Opacity = 1;
}

bool IsHeroOrCard(const THtmlLayoutBlock &ABlock)
{
  return ABlock.SectionKind == THtmlLayoutSectionKind::mlsHero || ABlock.SectionKind == THtmlLayoutSectionKind::mlsCard;
}

} // namespace

// Horizontal insets take percentages of the width and vertical ones of the height. For a box 200
// wide, 10% on the left and 5 px on the right leave a clip 175 wide. The caller has to check the
// result, since large insets can make the right edge fall left of the left one.
bool ComputeClipPathInsetRect(const TRectF &ARect, const THtmlLayoutBlock &B, TRectF &AClipRect)
{
  AClipRect = TRectF();
  if (!B.HasClipPathInset)
    return false;
  const float w = std::max(ARect.Width(), 0.0f), h = std::max(ARect.Height(), 0.0f);
  const auto inset = [](float AValue, bool APercent, float ADimension) {
    return APercent ? AValue * 0.01f * ADimension : AValue;
  };
  AClipRect.Left = ARect.Left + inset(B.ClipPathInsetLeft, B.ClipPathInsetLeftIsPercent, w);
  AClipRect.Top = ARect.Top + inset(B.ClipPathInsetTop, B.ClipPathInsetTopIsPercent, h);
  AClipRect.Right = ARect.Right - inset(B.ClipPathInsetRight, B.ClipPathInsetRightIsPercent, w);
  AClipRect.Bottom = ARect.Bottom - inset(B.ClipPathInsetBottom, B.ClipPathInsetBottomIsPercent, h);
  return true;
}

// Reads the item's rectangle, so each builder calls it only after the rectangle has its final
// size.
void ApplyClipPathInset(THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock)
{
  TRectF clip;
  if (ComputeClipPathInsetRect(AItem.Rect, ABlock, clip)) {
    AItem.LocalClipRect = clip;
    AItem.HasLocalClipRect = clip.Width() > 0 && clip.Height() > 0;
  } else {
    AItem.LocalClipRect = TRectF();
    AItem.HasLocalClipRect = false;
  }
}

// Opacity, overflow and visibility are not part of this group; builders that need them copy them
// separately.
void CopyBlockEffectFields(THtmlPaintItem &AItem, const THtmlLayoutBlock &B)
{
  AItem.IsolationIsolate = B.IsolationIsolate;
  AItem.HasTransform = B.HasTransform;
  AItem.TransformTranslateX = B.TransformTranslateX;
  AItem.TransformTranslateY = B.TransformTranslateY;
  AItem.TransformScaleX = B.TransformScaleX;
  AItem.TransformScaleY = B.TransformScaleY;
  AItem.TransformRotationDeg = B.TransformRotationDeg;
  AItem.TransformOriginX = B.TransformOriginX;
  AItem.TransformOriginY = B.TransformOriginY;
  AItem.TransformOriginXIsPercent = B.TransformOriginXIsPercent;
  AItem.TransformOriginYIsPercent = B.TransformOriginYIsPercent;
  AItem.TransformSkewXDeg = B.TransformSkewXDeg;
  AItem.TransformSkewYDeg = B.TransformSkewYDeg;
  AItem.HasFilter = B.HasFilter;
  AItem.FilterBlurPx = B.FilterBlurPx;
  AItem.FilterBrightness = B.FilterBrightness;
  AItem.FilterGrayscale = B.FilterGrayscale;
  AItem.PositionKind = B.PositionKind;
  AItem.ZIndex = B.ZIndex;
}

// Copies only the size, repeat and position of the background. The image key is set apart from it,
// by the builders that paint a background image.
void CopyBlockBackgroundFields(THtmlPaintItem &AItem, const THtmlLayoutBlock &B)
{
  AItem.BackgroundSize = B.BackgroundSize;
  AItem.BackgroundRepeat = B.BackgroundRepeat;
  AItem.HasBackgroundWidthPercent = B.HasBackgroundWidthPercent;
  AItem.HasBackgroundHeightPercent = B.HasBackgroundHeightPercent;
  AItem.BackgroundWidthPercent = B.BackgroundWidthPercent;
  AItem.BackgroundHeightPercent = B.BackgroundHeightPercent;
  AItem.BackgroundWidthPx = B.BackgroundWidthPx;
  AItem.BackgroundHeightPx = B.BackgroundHeightPx;
  AItem.BackgroundPositionX = B.BackgroundPositionX;
  AItem.BackgroundPositionY = B.BackgroundPositionY;
  AItem.HasBackgroundPositionXPercent = B.HasBackgroundPositionXPercent;
  AItem.HasBackgroundPositionYPercent = B.HasBackgroundPositionYPercent;
  AItem.HasBackgroundPositionXPx = B.HasBackgroundPositionXPx;
  AItem.HasBackgroundPositionYPx = B.HasBackgroundPositionYPx;
  AItem.BackgroundPositionXPercent = B.BackgroundPositionXPercent;
  AItem.BackgroundPositionYPercent = B.BackgroundPositionYPercent;
  AItem.BackgroundPositionXPx = B.BackgroundPositionXPx;
  AItem.BackgroundPositionYPx = B.BackgroundPositionYPx;
}

// The line is a rectangle of no height placed inside a fixed strip. At top 100 a top-level rule is
// drawn at 108 and the flow goes on at 114; a nested one is drawn at 104 and the flow goes on at
// 110.
void BuildRuleItem(const THtmlLayoutBlock &B, const THtmlBlockItemArgs &AArgs, float &AFlowBottom,
                   THtmlPaintItem &AItem)
{
  StartItem(AItem, THtmlPaintItemKind::mpiRule);
  AFlowBottom = AArgs.Top + (AArgs.TopLevel ? 14.0f : 10.0f);
  const float line = AArgs.Top + (AArgs.TopLevel ? 8.0f : 4.0f);
  AItem.SourceNodeId = B.SourceNodeId;
  float x = 0, width = 0, content = 0;
  ResolveBox(B, AArgs, x, width, content);
  AItem.Rect = TRectF{x, line, x + width, line};
  AItem.StrokeColor = 0xFFD7DDE4u;
  AItem.StrokeThickness = 1;
  CopyBlockEffectFields(AItem, B);
  ApplyClipPathInset(AItem, B);
}

// The width is settled before the label is laid out, because line breaks depend on it; the
// laid-out text height then decides the button's height.
void BuildButtonItem(const THtmlLayoutBlock &B, const THtmlBlockItemArgs &AArgs, float &AFlowBottom,
                     THtmlPaintItem &AItem)
{
  StartItem(AItem, THtmlPaintItemKind::mpiText);
  const TFontStyles styles = BlockFontStyles(B);
  const float fontSize = B.FontSize > 0 ? B.FontSize : 16.0f;
  // Without a stated alignment a button centres its label, and the same alignment later places a
  // shrunk button inside its box.
  const THtmlTextAlign align = B.TextAlign == THtmlTextAlign::mtaAuto ? THtmlTextAlign::mtaCenter : B.TextAlign;
  float x = 0, width = 0, content = 0;
  ResolveBox(B, AArgs, x, width, content);
  TRectF fragment;
  const bool hasFragment = KernelBounds(AArgs, fragment);
  const QString text = TrimAscii(B.MetaText);
  // Shrinking to the label is only for boxes the kernel has not placed, and then only for
  // presentation tables or buttons without a stated width or minimum width.
  if (!hasFragment && (B.TableIsPresentation || (B.WidthPx <= 0 && B.WidthPercent <= 0 && B.MinWidthPx <= 0 &&
                                                 B.MinWidthPercent <= 0))) {
    const float textWidth = MeasureTextWidth(text, fontSize, styles, B.FontFamily, 0);
    const float side = B.PaddingLeft > 0 || B.PaddingRight > 0 ? 8.0f : 24.0f;
    const float natural = textWidth + B.PaddingLeft + B.PaddingRight + side;
    // The button shrinks only if that saves more than 20 px, and not below 72. A 90 px label with
    // 12 px padding on each side needs 90 + 24 + 8 = 122; centred in a 400 px box it starts 139 px
    // in.
    if (natural > 0 && natural < width - 20) {
      const float w = std::max(std::min(natural, width), 72.0f);
      x = std::max(AlignInside(B, align, x, width, w), x);
      width = w;
    }
  }
  THtmlParagraphs paragraphs;
  BuildHtmlParagraphsForRun(BuildBlockTextRun(B, text), paragraphs);
  // The bottom edge is merely far away, so the layout can report the height the text needs rather
  // than be cut by the rectangle.
  const TRectF rect{x + B.PaddingLeft, AArgs.Top + B.PaddingTop, x + width - B.PaddingRight, AArgs.Top + 10000};
  // A stated height, or failing that a maximum height, limits the text to what remains inside the
  // paddings. Zero means no limit and selects the plain layout call below.
  float fixed = 0;
  if (B.HeightPx > 0)
    fixed = std::max(B.HeightPx - B.PaddingTop - B.PaddingBottom, 0.0f);
  else if (B.HasMaxHeightPx && B.MaxHeightPx > 0)
    fixed = std::max(B.MaxHeightPx - B.PaddingTop - B.PaddingBottom, 0.0f);
  float textHeight = 0;
  const THtmlTextFlowExclusions none;
  if (fixed > 0) {
    bool truncated = false;
    THtmlTextLayoutBreakToken breakToken;
    LayoutHtmlParagraphsCore(GetSharedTextLayoutMetrics(), paragraphs, rect, fontSize, B.FontFamily, B.FontColor, align,
                             0, none, textHeight, B.LineHeight, AItem.TextTokens, truncated, breakToken, fixed, false,
                             THtmlTextLayoutStart());
    // The break token is kept only for truncated text, so its flag has to be tested before the
    // token is read.
    AItem.HasTextBreakToken = truncated;
    if (truncated)
      AItem.TextBreakToken = breakToken;
  } else {
    LayoutHtmlParagraphs(GetSharedTextLayoutMetrics(), paragraphs, rect, fontSize, B.FontFamily, B.FontColor, align, 0,
                         none, textHeight, B.LineHeight, AItem.TextTokens);
  }
  AItem.FormControlKind = B.FormControlKind;
  const bool formControl = IsFormControlBlock(B);
  if (formControl)
    AItem.SourceNodeId = B.SourceNodeId;
  const float vpad = B.PaddingTop + B.PaddingBottom;
  float height;
  // A one-line inline block takes its line height instead of the usual minimum: line height 20,
  // padding 10 + 10 and border 1 give 42, where the last branch would give at least 32 from the
  // text. The half pixel of tolerance absorbs rounding in the measured text.
  if (!formControl && B.IsInlineBlock && B.HeightPx <= 0 && B.LineHeight > 0 && textHeight <= B.LineHeight + 0.5f)
    height = std::max(2 * B.BorderWidth, 0.0f) + B.LineHeight + vpad;
  else if (formControl && hasFragment && fragment.Height() > 0)
    height = fragment.Height();
  else if (B.TableIsPresentation)
    height = std::max(textHeight + vpad + 1, 20.0f);
  else
    height = std::max(textHeight + vpad + 4, 32.0f);
  // For the remaining cases the kernel's height can only raise the result, so text taller than the
  // fragment still fits.
  if (hasFragment && fragment.Height() > 0)
    height = std::max(height, fragment.Height());
  AItem.Rect = TRectF{x, AArgs.Top, x + width, AArgs.Top + height};
  // The stated height acts as a floor here as well; a taller label keeps its taller rectangle.
  if (B.HeightPx > 0)
    AItem.Rect.Bottom = std::max(AItem.Rect.Bottom, AArgs.Top + B.HeightPx);
  AItem.Text = text;
  AItem.FontSize = fontSize;
  AItem.FontStyles = styles;
  AItem.FontFamily = B.FontFamily;
  AItem.FontColor = B.FontColor;
  AItem.StrikeThrough = B.StrikeThrough;
  AItem.FillColor = B.BackgroundColor;
  CopyGradientFields(AItem, B);
  AItem.BackgroundImageKey = B.BackgroundImageUrl;
  AItem.PaddingLeft = B.PaddingLeft;
  AItem.PaddingTop = B.PaddingTop;
  AItem.PaddingRight = B.PaddingRight;
  AItem.PaddingBottom = B.PaddingBottom;
  CopyStrokeFields(AItem, B);
  AItem.TextAlign = align;
  AItem.Url = B.MetaUrl;
  // Form controls keep the stated radius, square corners included, while ordinary buttons without
  // a radius are rounded by 8.
  AItem.CornerRadius = formControl ? std::max(B.BorderRadius, 0.0f) : (B.BorderRadius > 0 ? B.BorderRadius : 8.0f);
  AItem.HasShadow = B.HasShadow || B.SectionKind == THtmlLayoutSectionKind::mlsCard;
  AItem.OverflowHidden = B.OverflowHidden;
  AItem.VisibilityHidden = B.VisibilityHidden;
  AItem.Opacity = B.Opacity;
  CopyBlockEffectFields(AItem, B);
  CopyBlockBackgroundFields(AItem, B);
  AItem.FloatKind = B.FloatKind;
  ApplyClipPathInset(AItem, B);
  AFlowBottom = AItem.Rect.Bottom;
}

// Works out a fitting width, the requested size and then the displayed size from the bitmap or
// hints; after that it places the item and picks a height rule. A height that rests on no real
// information gets a floor, so that an unloaded picture still takes up room.
void BuildImageItem(const THtmlLayoutBlock &B, const THtmlBlockItemArgs &AArgs, float &AFlowBottom,
                    THtmlPaintItem &AItem)
{
  StartItem(AItem, THtmlPaintItemKind::mpiImage);
  AItem.SourceNodeId = B.SourceNodeId;
  const QString alt = TrimAscii(B.MetaText);
  // A small picture without alternative text counts as an icon and escapes the larger minimum
  // sizes below. A missing height is 0 and passes the test.
  const bool icon = alt.isEmpty() && B.MetaWidth > 0 && B.MetaWidth <= 48 && B.MetaHeight <= 48;
  const float aspect = B.HasAspectRatio && B.AspectRatioWidth > 0.001f && B.AspectRatioHeight > 0.001f
                           ? B.AspectRatioWidth / B.AspectRatioHeight
                           : 0.0f;
  float boxX = 0, boxW = 0, content = 0;
  ResolveBox(B, AArgs, boxX, boxW, content);
  TRectF fragment;
  const bool hasFragment = KernelBounds(AArgs, fragment);
  const float minBox = icon ? 1.0f : (B.TableIsPresentation ? 24.0f : 80.0f);
  const float minFit = icon ? 1.0f : (B.TableIsPresentation ? 24.0f : 40.0f);
  const float Bw = std::max(boxW - B.PaddingLeft - B.PaddingRight, minBox);
  float fitW = std::max(content, minFit);
  // A percentage width must not exceed the visible document, even if the surrounding box is wider.
  if (B.WidthPercent > 0 && AArgs.Viewer != nullptr) {
    const float viewport = AArgs.Viewer->GetDocumentViewportWidth();
    if (viewport > 0)
      fitW = std::min(viewport, fitW);
  }
  float requestedW = 0;
  // A percentage outranks the picture's own width, which in turn outranks the block's pixel width.
  // In the first and last case the request is the resolved content width, not the raw number.
  if (B.WidthPercent > 0)
    requestedW = fitW;
  else if (B.MetaWidth > 0)
    requestedW = B.MetaWidth;
  else if (B.WidthPx > 0)
    requestedW = fitW;
  float requestedH = B.MetaHeight;
  // A missing height follows from the aspect ratio: 300 wide at 3:2 asks for 200.
  if (!(requestedH > 0) && requestedW > 0 && aspect > 0)
    requestedH = requestedW / aspect;
  QImage bitmap;
  const bool hasBitmap = AArgs.Viewer != nullptr && TryGetViewerCachedBitmap(AArgs.Viewer, B.MetaUrl, bitmap);
  QSizeF natural;
  // The natural size is looked up only when the viewer has no bitmap, as it serves merely to tell
  // whether the size is known.
  const bool hasNatural = !hasBitmap && TryGetImageNaturalSize(B.MetaUrl, natural) && natural.width() > 0 &&
                          natural.height() > 0;
  const bool constrained = B.WidthPercent > 0 || B.MaxWidthPx > 0 || B.MaxWidthPercent > 0;
  float h = 0, w = 0;
  // Height comes before width in this call, both for the results and for the requested size.
  ComputeImageDimensionsForUrl(B.MetaUrl, hasBitmap ? bitmap : QImage(), constrained, h, w, fitW, requestedH,
                               requestedW);
  // Cutting the height also narrows the picture to keep its proportions, so 400 x 300 under a
  // maximum of 150 becomes 200 x 150. With a stated block height the width is left as it is.
  if (B.HasMaxHeightPx && B.MaxHeightPx > 0 && B.MaxHeightPx < h) {
    if (B.HeightPx <= 0 && h > 0)
      w *= B.MaxHeightPx / h;
    h = B.MaxHeightPx;
  }
  // Tells a real height from a guess; the kernel's fragment height and the larger floors below
  // matter mostly where this is false.
  const bool known = h > 0.5f && (hasBitmap || hasNatural || B.MetaWidth > 0 || requestedH > 0 || aspect > 0);
  float itemW = Bw, x = boxX;
  // Pictures narrower than the box are placed by margins or alignment, while a hero picture keeps
  // the full box width.
  if (B.SectionKind != THtmlLayoutSectionKind::mlsHero && w > 0 && w < Bw - 0.01f) {
    itemW = std::min(w, Bw);
    x = std::max(AlignInside(B, B.TextAlign, boxX, Bw, itemW), boxX);
  }
  // Without a percentage or maximum width the picture keeps its size and overflows: 420 px in a
  // 300 px box stays 420 px wide.
  if (!constrained && w > itemW + 0.01f)
    itemW = w;
  // With a kernel fragment, a static picture that does not float is aligned within the whole
  // available width instead of its own box. Floated and positioned ones keep the place found
  // above.
  if (hasFragment && B.PositionKind == THtmlPositionKind::mpStatic && !IsFloatedBlock(B) &&
      itemW < AArgs.AvailableWidth - 0.01f) {
    const float spare = AArgs.AvailableWidth - itemW;
    if ((B.MarginLeftAuto && B.MarginRightAuto) || B.TextAlign == THtmlTextAlign::mtaCenter)
      x = AArgs.X + spare * 0.5f;
    else if (B.MarginLeftAuto || B.TextAlign == THtmlTextAlign::mtaRight)
      x = AArgs.X + spare;
  }
  // The kernel's height is used only while the picture's size is unknown; otherwise it could
  // stretch a picture of known size.
  float H = h;
  if (hasFragment && fragment.Height() > 0 && !known)
    H = std::max(fragment.Height(), H);
  float height;
  // The first matching rule wins, so an icon is never raised to a larger floor. A presentation
  // image uses the computed height without the fragment's. A picture of 300 x 400 has a ratio of
  // 1.33, above 1.2, and so gets at least 160.
  if (icon) {
    height = std::max(std::min(std::max(H, 1.0f), KImageHeightCap), 1.0f);
    itemW = std::max(itemW, 1.0f);
  } else if (B.TableIsPresentation && !IsHeroOrCard(B)) {
    height = std::max(std::min(h, KImageHeightCap), 24.0f);
  } else if (B.MetaHeight > 480 || (B.MetaWidth > 0 && B.MetaHeight / B.MetaWidth > 1.2f)) {
    height = std::max(std::min(std::max(H, 160.0f), KImageHeightCap), 160.0f);
  } else if (B.SectionKind == THtmlLayoutSectionKind::mlsHero) {
    height = std::max(std::min(std::max(H, 220.0f), KImageHeightCap), 180.0f);
  } else if (known) {
    height = std::max(std::min(H, KImageHeightCap), 1.0f);
  } else {
    const float floorH = AArgs.TopLevel ? 80.0f : 72.0f;
    height = std::max(std::min(std::max(H, floorH), KImageHeightCap), floorH);
  }
  // A stated block height can still lengthen the rectangle afterwards, but it cannot shorten it.
  AItem.Rect = TRectF{x, AArgs.Top, x + itemW, AArgs.Top + height};
  if (B.HeightPx > 0)
    AItem.Rect.Bottom = std::max(AItem.Rect.Bottom, AArgs.Top + B.HeightPx);
  AItem.FillColor = 0;
  AItem.StrokeColor = 0;
  AItem.StrokeThickness = 0;
  AItem.FontColor = B.FontColor;
  AItem.FontSize = B.FontSize;
  AItem.FontFamily = B.FontFamily;
  AItem.Url = B.LinkHref;
  AItem.ImageKey = B.MetaUrl;
  AItem.ImageWidthHint = requestedW;
  AItem.ImageHeightHint = requestedH;
  AItem.ImageAlt = alt;
  AItem.ObjectFit = B.ObjectFit;
  AItem.ObjectPositionX = B.ObjectPositionX;
  AItem.ObjectPositionY = B.ObjectPositionY;
  AItem.HasObjectPositionXPercent = B.HasObjectPositionXPercent;
  AItem.HasObjectPositionYPercent = B.HasObjectPositionYPercent;
  AItem.HasObjectPositionXPx = B.HasObjectPositionXPx;
  AItem.HasObjectPositionYPx = B.HasObjectPositionYPx;
  AItem.ObjectPositionXPercent = B.ObjectPositionXPercent;
  AItem.ObjectPositionYPercent = B.ObjectPositionYPercent;
  AItem.ObjectPositionXPx = B.ObjectPositionXPx;
  AItem.ObjectPositionYPx = B.ObjectPositionYPx;
  AItem.CornerRadius = std::max(B.BorderRadius, 0.0f);
  AItem.HasShadow = B.HasShadow || (!B.TableIsPresentation && IsHeroOrCard(B));
  // Rounded corners need clipping, so any radius worth drawing turns it on even if the block does
  // not ask for it.
  AItem.OverflowHidden = B.OverflowHidden || AItem.CornerRadius > 0.01f;
  AItem.VisibilityHidden = B.VisibilityHidden;
  AItem.Opacity = B.Opacity;
  CopyBlockEffectFields(AItem, B);
  CopyBlockBackgroundFields(AItem, B);
  AItem.FloatKind = B.FloatKind;
  ApplyClipPathInset(AItem, B);
  AFlowBottom = AItem.Rect.Bottom + (icon && AArgs.TopLevel ? 2.0f : 0.0f);
}

// The inner markup is built as a scene of its own, and its height drives the height of this box.
// Minimum heights, the kernel's fragment, a stated height and the maximum height are then applied
// in that order, so a later rule can override an earlier one.
void BuildNestedContainerItem(const THtmlLayoutBlock &B, const THtmlBlockItemArgs &AArgs, float &AFlowBottom,
                              THtmlPaintItem &AItem)
{
  StartItem(AItem, THtmlPaintItemKind::mpiContainer);
  float x = 0, W = 0, C = 0;
  ResolveBox(B, AArgs, x, W, C);
  TRectF fragment;
  const bool hasFragment = KernelBounds(AArgs, fragment);
  const QString text = BuildBlockInheritedNestedHtml(B);
  const bool meaningful = HtmlHasMeaningfulContent(text);
  const bool explicitHeight = HtmlHasExplicitHeight(text);
  // The inner scene is no wider than the available width and no narrower than 24 px, so a box
  // squeezed to nothing still gets a usable layout.
  const float nestedWidth = std::max(std::min(C, AArgs.AvailableWidth), 24.0f);
  const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(text, AArgs.Viewer, nestedWidth);
  // The leading margin adjustment shifts the content, so it is part of the visible height and is
  // also stored as the vertical offset on the item.
  float V = std::max(entry->Height + B.NestedLeadingMarginAdjustment, 0.0f);
  float M = 0;
  const float m = entry->TrailingCollapsibleMargin;
  // The content's last margin leaves the box where no padding or border stands below it.
  if (m > 0 && B.PaddingBottom <= 0 && !BlockHasBorderEdge(B, THtmlBorderEdge::hbeBottom) && !B.OverflowHidden &&
      !B.IsFlexContainer &&
      !B.IsGridContainer && B.HeightPx <= 0 && B.MinHeightPx <= 0) {
    // The margin moves from the content height to the space below the box: content of 200 with a
    // last margin of 16 counts as 184, and the 16 is settled at the end of this function.
    V = std::max(V - m, 0.0f);
    M = m;
  }
  const bool sectionLook = B.SectionKind == THtmlLayoutSectionKind::mlsHero ||
                           B.SectionKind == THtmlLayoutSectionKind::mlsCta ||
                           B.SectionKind == THtmlLayoutSectionKind::mlsCard;
  const TAlphaColor documentBackground =
      AArgs.Viewer != nullptr ? AArgs.Viewer->DocumentBackgroundColor() : TAlphaColor(0);
  // A background equal to the document's own does not count as decoration, since it cannot be
  // seen; without a viewer there is nothing to compare with, and any background counts.
  const bool chrome = B.HasLinearGradient ||
                      (B.BackgroundColor != 0 && (AArgs.Viewer == nullptr || B.BackgroundColor != documentBackground)) ||
                      !IsBlankText(B.BackgroundImageUrl) || B.BorderWidth > 0 || B.HasShadow || sectionLook;
  const bool cardLook = B.HasShadow || sectionLook;
  const bool placeholder = !IsBlankText(B.BackgroundImageUrl) || (IsHeroOrCard(B) && !meaningful && V <= 0);
  // An undecorated box with no meaningful content and no height of its own takes no room for its
  // content, although the nested scene may have reported some.
  if (!chrome && !meaningful && !explicitHeight && B.HeightPx <= 0)
    V = 0;
  const float borders = HtmlBorderEdgeWidth(B.BorderWidth, B.BorderEdges, B.BorderSideWidths, THtmlBorderEdge::hbeTop) +
                        HtmlBorderEdgeWidth(B.BorderWidth, B.BorderEdges, B.BorderSideWidths, THtmlBorderEdge::hbeBottom);
  const float chromeMin = B.PaddingTop + B.PaddingBottom + borders;
  // Undecorated boxes have no minimum. A placeholder, meaning a box with a background image or an
  // empty hero or card, keeps 120 px at top level and 88 when nested, so the picture or panel
  // stays visible. Most other boxes need only their paddings and borders.
  float minimum = 0;
  if (chrome) {
    if (B.TableIsPresentation && B.SectionKind == THtmlLayoutSectionKind::mlsNone && !placeholder)
      minimum = chromeMin;
    else if (placeholder)
      minimum = AArgs.TopLevel ? 120.0f : 88.0f;
    else if (V <= 0)
      minimum = chromeMin;
    else if (B.TableIsPresentation)
      minimum = AArgs.TopLevel ? 48.0f : 32.0f;
    else
      minimum = chromeMin;
  }
  // The stated height starts as a floor. For the flow elements listed further down it becomes the
  // exact height.
  if (B.HeightPx > 0)
    minimum = std::max(minimum, B.HeightPx);
  // The content is drawn inside the border as well as the paddings (the content rectangle is inset
  // by both), so the box holds the border too; without it a bordered box ran its content into its
  // bottom border and the next block started two borders early.
  float height = std::max(V + B.PaddingTop + B.PaddingBottom + borders +
                              (!B.TableIsPresentation && cardLook ? 2.0f : 0.0f),
                          minimum);
  if (hasFragment && fragment.Height() > 0)
    height = std::max(height, fragment.Height());
  // A box of the flow (not a table, whose height is only a floor) that states its height is that
  // tall whatever its content needs: content beyond it overflows (or is cut by the box's clip) and
  // what follows starts below the stated height. Growing the box to its content pushed the next
  // block down by the overflow.
  if (B.HeightPx > 0 && !B.TableIsPresentation && !B.IsFlexContainer && !B.IsGridContainer &&
      FastMatchText(GetHtmlNodePathTag(B.SourceNodePath),
                    {u"div", u"section", u"article", u"center", u"header", u"footer", u"aside", u"nav", u"main",
                     u"blockquote", u"figure"})) {
    // This inner name is a number, the paddings and borders, and hides the flag of the same name
    // above. A stated 200 with 22 of them becomes 222 for a content box and stays 200 for a border
    // box. The assignment also discards the fragment's height, and only the minimum height may
    // raise it.
    const float chrome = B.PaddingTop + B.PaddingBottom + borders;
    height = std::max(B.HeightPx + (B.BoxSizingKind == THtmlBoxSizingKind::mbxBorderBox ? 0.0f : chrome),
                      std::max(B.MinHeightPx, 0.0f));
  }
  // Applied last, so the maximum height wins over the stated, minimum and fragment heights.
  if (B.HasMaxHeightPx)
    height = std::min(height, std::max(B.MaxHeightPx, 0.0f));
  AItem.SourceNodeId = B.SourceNodeId;
  AItem.Url = B.LinkHref;
  AItem.PaddingLeft = B.PaddingLeft;
  AItem.PaddingTop = B.PaddingTop;
  AItem.PaddingRight = B.PaddingRight;
  AItem.PaddingBottom = B.PaddingBottom;
  AItem.VerticalAlign = B.VerticalAlign;
  AItem.Rect = TRectF{x, AArgs.Top, x + W, AArgs.Top + height};
  // The item carries the exact markup that was measured, inherited style included, so text and
  // measured height belong together.
  AItem.NestedHtml = text;
  AItem.NestedVisualHeight = V;
  AItem.NestedContentOffsetY = B.NestedLeadingMarginAdjustment;
  AItem.FillColor = B.BackgroundColor;
  CopyGradientFields(AItem, B);
  AItem.BackgroundImageKey = B.BackgroundImageUrl;
  CopyStrokeFields(AItem, B);
  AItem.CornerRadius = B.BorderRadius;
  AItem.HasShadow = B.HasShadow || (!B.TableIsPresentation && IsHeroOrCard(B));
  AItem.OverflowHidden = B.OverflowHidden;
  AItem.VisibilityHidden = B.VisibilityHidden;
  AItem.Opacity = B.Opacity;
  CopyBlockEffectFields(AItem, B);
  CopyBlockBackgroundFields(AItem, B);
  AItem.HasEscapingPositiveZIndex = B.HasEscapingPositiveZIndex;
  AItem.EscapingPositiveZIndex = B.EscapingPositiveZIndex;
  ApplyClipPathInset(AItem, B);
  // Only decorated boxes with a card look get extra space below, and presentation tables get none,
  // so stacked table parts stay joined.
  const float spacing = !B.TableIsPresentation && chrome && cardLook ? (AArgs.TopLevel ? 6.0f : 4.0f) : 0.0f;
  // Only the part of the content's last margin that exceeds the block's own bottom margin is
  // added: 16 against 10 adds 6, and 16 against 20 adds nothing. This is how the two margins
  // collapse into the larger one.
  AFlowBottom = AItem.Rect.Bottom + spacing + std::max(M - std::max(B.MarginBottom, 0.0f), 0.0f);
}

// Returns false for kinds without a builder here, such as paragraphs and table rows. The item is
// then empty and the flow stays at the block's top, so the caller must handle the block itself.
bool BuildKernelBlockItems(const THtmlLayoutBlock &ABlock, const THtmlBlockItemArgs &AArgs, float &AFlowBottom,
                           THtmlPaintItem &AItem)
{
  switch (ABlock.Kind) {
  case K::mlbImage:
    BuildImageItem(ABlock, AArgs, AFlowBottom, AItem);
    return true;
  case K::mlbRule:
    BuildRuleItem(ABlock, AArgs, AFlowBottom, AItem);
    return true;
  case K::mlbButton:
    BuildButtonItem(ABlock, AArgs, AFlowBottom, AItem);
    return true;
  case K::mlbContainer:
    BuildNestedContainerItem(ABlock, AArgs, AFlowBottom, AItem);
    return true;
  default:
    AItem = THtmlPaintItem();
    AFlowBottom = AArgs.Top;
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Text layouts kept across builds of the same block list

namespace {

// A laid-out text together with the geometry it was laid out for. One entry is kept per block
// index, and the geometry decides whether it may be reused.
struct TKeptText {
  float DocumentWidth = 0, Width = 0, Top = 0, X = 0;
  THtmlTextFlowExclusions Exclusions;
  THtmlKeptBlockText Text;

  // Compares bit patterns, with no tolerance: a width of 300 against 300.01 is a miss, which only
  // costs a new layout. The float exclusions count too, because they change where lines break.
  bool SamePlace(float ADocumentWidth, const THtmlTextFlowExclusions &AExclusions, float AWidth, float ATop,
                 float AX) const
  {
    return SameKeptBits(DocumentWidth, ADocumentWidth) && SameKeptBits(Width, AWidth) && SameKeptBits(Top, ATop) &&
           SameKeptBits(X, AX) && SameKeptBits(Exclusions.LeftRects, AExclusions.LeftRects) &&
           SameKeptBits(Exclusions.RightRects, AExclusions.RightRects);
  }
};

// Laid-out texts by block index. Never destroyed (a scene lifetime held in a static may end after
// it would have been); emptied by the scene's finalisation.
THtmlSceneKeptDocuments<TKeptText> &KeptTexts()
{
  static auto *const texts = new THtmlSceneKeptDocuments<TKeptText>;
  return *texts;
}

// A plain tally that orders no other data, so relaxed atomic access is enough even when several
// threads build scenes.
std::atomic<int64_t> GKeptTextHits{0};

} // namespace

// Texts are kept only for top-level builds with no viewer, neither passed in nor active on the
// thread, with the text measure cache active and logging off. If one condition fails, the answer
// is no.
bool KeepsBlockTexts(bool ATopLevel, IHtmlSceneViewer *AViewer)
{
  return ATopLevel && AViewer == nullptr && TextMeasureCacheActive() && SceneThreadContext().ActiveViewer == nullptr &&
         !MailComponentLogEnabled();
}

// On a miss AText is left untouched. An entry must be found for this block list, the current state
// and the index, and its geometry must match as well.
bool FindKeptBlockText(const THtmlLayoutBlocks &ABlocks, int AIndex, float ADocumentWidth,
                       const THtmlTextFlowExclusions &AExclusions, float AWidth, float ATop, float AX,
                       THtmlKeptBlockText &AText)
{
  if (ABlocks.isEmpty())
    return false;
  // The entry is received into a local, so its text can be moved out below once the geometry has
  // been accepted.
  TKeptText text;
  if (!KeptTexts().Find(ABlocks, THtmlSceneKeptState::Current(), AIndex, text) ||
      !text.SamePlace(ADocumentWidth, AExclusions, AWidth, ATop, AX))
    return false;
  AText = std::move(text.Text);
  GKeptTextHits.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// The arguments have to be the same values that the later lookup will pass, since the comparison
// is exact. An empty block list is refused here just as it is in the lookup.
void KeepBlockText(const THtmlLayoutBlocks &ABlocks, int AIndex, float ADocumentWidth,
                   const THtmlTextFlowExclusions &AExclusions, float AWidth, float ATop, float AX,
                   const THtmlKeptBlockText &AText)
{
  if (ABlocks.isEmpty())
    return;
  TKeptText text;
  text.DocumentWidth = ADocumentWidth;
  text.Width = AWidth;
  text.Top = ATop;
  text.X = AX;
  text.Exclusions = AExclusions;
  text.Text = AText;
  // Stored under the current state, the same call the lookup uses, so a text kept under another
  // state is not taken for a match.
  KeptTexts().Keep(ABlocks, THtmlSceneKeptState::Current(), AIndex, std::move(text));
}

// Empties the kept texts but leaves the hit count running, so KeptBlockTextHits gives a total
// across clears.
void ClearKeptBlockTexts() { KeptTexts().Clear(); }

int64_t KeptBlockTextHits() { return GKeptTextHits.load(std::memory_order_relaxed); }

} // namespace kivHtml
