/*
 * Paints one table cell of laid-out HTML onto a canvas and reports the same cell's text and images
 * as scene probes. Both entry points copy the cell, let ResolveCellRenderFrame settle label, paint
 * rectangle and inline chrome, fetch the bitmap, and have PrepareTableCellContent split the
 * content into text, image and nested HTML fragments. Painting and probing then walk those
 * fragments through shared helpers, so probes follow the painted geometry. The frame must be
 * resolved before content is prepared, because it can change the copy's padding and wrapping. The
 * render context supplies text layout, cached images and remote-image policy.
 */
#include "html/scene/kivHtml.CellRender.h"

#include <algorithm>
#include <cmath>

#include <QStringList>

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.BoxPaint.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.CellContentLayout.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.TextDraw.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMetrics.h"

namespace kivHtml {

namespace {

// NaN and infinity become 0, which the callers' "> 0" tests then treat as not set, so a broken CSS
// number cannot spread into rectangle arithmetic.
float CellRenderFinite(float AValue) { return std::isfinite(AValue) ? AValue : 0.0f; }

QString CellRenderTrim(const QString &AText) { return TrimAscii(AText); }

bool CellRenderIsBlank(const QString &AText) { return TrimAscii(QStringView(AText)).isEmpty(); }

// Mail CSS can carry any number: sizes beyond the text layout's range are clamped, and a size
// that is 0, negative or not a number falls back to 13 px.
float CellRenderFontSize(float ASize)
{
  const float size = HtmlClampFontSizePx(ASize);
  return size > 0 ? size : 13.0f;
}

// Strike-through is not part of the returned mask: the text fragment painter draws it as a
// separate line after the text.
TFontStyles CellRenderFontStyles(const THtmlLayoutCell &ACell)
{
  TFontStyles styles = KHtmlFontStylesNone;
  if (ACell.Bold)
    styles = TFontStyles(styles | KHtmlFontBold);
  if (ACell.Italic)
    styles = TFontStyles(styles | KHtmlFontItalic);
  if (ACell.Underline)
    styles = TFontStyles(styles | KHtmlFontUnderline);
  return styles;
}

bool CellRenderIsLabelBreak(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// The copy of a cell whose runs are meaningless laid out from a plain text run of the fragment's
// text instead.
THtmlLayoutCell CellRenderPlainTextCell(IHtmlTableCellRenderContext &AContext, const THtmlLayoutCell &ACell,
                                        const QString &AText)
{
  // Copying the cell keeps its alignment, padding and other styling. Text is cleared so that the
  // single new run is the only carrier of the text.
  THtmlLayoutCell plain = ACell;
  plain.Runs = THtmlLayoutRuns{AContext.BuildPlainCellTextRun(ACell, AText)};
  plain.Text.clear();
  return plain;
}

// A bitmap is drawn if there is one; otherwise the state is worked out again from the URL, since a
// null bitmap can mean blocked, not cached yet, or no URL at all. A blocked remote image gets a
// placeholder and returns before anything is queued, so painting it never requests a load.
void CellRenderPaintImageFragment(IHtmlTableCellRenderContext &AContext, IHtmlCanvas &ACanvas,
                                  const THtmlLayoutCell &ACell, const TRectF &AFragmentRect, const QImage &ABitmap)
{
  const bool remote = !CellRenderIsBlank(ACell.ImageUrl) && AContext.IsRemoteUrl(ACell.ImageUrl);
  const QString alt = CellRenderTrim(ACell.ImageAlt);
  const TRectF imageRect = CellImageFragmentRect(AContext, ACell, AFragmentRect, ABitmap);
  const bool drawable = IsPaintableRect(imageRect);
  if (!ABitmap.isNull()) {
    if (drawable)
      DrawRoundedBitmap(&ACanvas, ABitmap, imageRect, CellRenderFinite(ACell.ImageBorderRadius));
    return;
  }
  if (remote && !AContext.AllowRemoteImages()) {
    if (drawable)
      AContext.DrawImagePlaceholder(ACanvas, imageRect,
                                    alt.isEmpty() ? QString::fromUtf16(KHtmlCellBlockedImageText) : alt);
    return;
  }
  // Queued before the drawable check, so an image whose rectangle is still unpaintable is
  // requested all the same.
  if (!CellRenderIsBlank(ACell.ImageUrl))
    AContext.QueueImageLoad(ACell.ImageUrl);
  if (!drawable)
    return;
  // A remote image without alt text shows the loading text here; the missing-image icon is left
  // for non-remote images that have no alt text either.
  if (remote || !alt.isEmpty())
    AContext.DrawBrowserImageFallback(ACanvas, imageRect,
                                      alt.isEmpty() ? QString::fromUtf16(KHtmlCellLoadingImageText) : alt,
                                      ACell.FontColor, CellRenderFinite(ACell.FontSize), ACell.FontFamily);
  else
    AContext.DrawMissingImageIcon(ACanvas, imageRect);
}

// Three routes, tried in order: meaningful runs go through token layout with their own styles,
// non-blank plain text goes through the same layout as one synthetic run, and text that trims to
// nothing but still counts as meaningful to the context is drawn directly with the cell's font.
void CellRenderPaintTextFragment(IHtmlTableCellRenderContext &AContext, IHtmlCanvas &ACanvas,
                                 const THtmlLayoutCell &ACell, const THtmlCellContentFragment &AFragment)
{
  if (AContext.HasMeaningfulCellRuns(ACell.Runs)) {
    DrawCellParagraphTokens(AContext, ACanvas, AFragment.Rect, ACell);
    return;
  }
  if (!CellRenderIsBlank(AFragment.Text)) {
    DrawCellParagraphTokens(AContext, ACanvas, AFragment.Rect, CellRenderPlainTextCell(AContext, ACell, AFragment.Text));
    return;
  }
  if (!AContext.HasMeaningfulWhitespaceNormalizedText(AFragment.Text))
    return;
  const float size = CellRenderFontSize(ACell.FontSize);
  DrawTextRun(&ACanvas, AFragment.Rect, AFragment.Text, ACell.TextDirection, false, ACell.FontColor,
              CellRenderFinite(ACell.LetterSpacing), ACell.FontFamily, CellRenderFontStyles(ACell), size);
  if (ACell.StrikeThrough)
    DrawStrikeThroughLine(&ACanvas, AFragment.Rect, ACell.FontColor, size);
}

// Draws the label as one vertically centred string rather than as laid-out tokens, so a single
// colour has to stand for all the runs; ResolveCellLabelColor picks it. The font family is
// resolved against the label's own text, and a blank result leaves the canvas's current family in
// place.
void CellRenderPaintChromeLabel(IHtmlCanvas &ACanvas, const THtmlLayoutCell &ACell, const QString &ALabel,
                                const TRectF &AInnerRect)
{
  ACanvas.SetFillSolid(ResolveCellLabelColor(ACell));
  ACanvas.SetFontSize(NormalizeFontSizePx(CellRenderFontSize(ACell.FontSize)));
  ACanvas.SetFontStyles(CellRenderFontStyles(ACell));
  const QString family = ResolveTextFontFamily(ACell.FontFamily, ALabel);
  if (!CellRenderIsBlank(family))
    ACanvas.SetFontFamily(family);
  ACanvas.FillText(AInnerRect, CellRenderTrim(ALabel), CellCanvasTextAlign(ACell), THtmlCanvasTextVAlign::hctvCenter,
                   ACell.TextDirection);
}

// The probes of one text fragment: its tokens as the painter lays them out, exported; the cell's
// label text when there are none.
void CellRenderCollectTextFragmentProbes(IHtmlTableCellRenderContext &AContext, const THtmlLayoutCell &ACell,
                                         const THtmlCellContentFragment &AFragment, THtmlSceneProbes &ATextProbes,
                                         THtmlSceneProbes &AImageProbes)
{
  const bool runs = AContext.HasMeaningfulCellRuns(ACell.Runs);
  if (!runs && !AContext.HasMeaningfulWhitespaceNormalizedText(AFragment.Text)) {
    AppendTextSceneProbe(ATextProbes, BuildCellLabelText(AContext, ACell, AFragment.Text), ACell.LinkHref,
                         AFragment.Rect);
    return;
  }
  const THtmlLayoutCell source = runs ? ACell : CellRenderPlainTextCell(AContext, ACell, AFragment.Text);
  float height = 0;
  THtmlTextLayoutTokens tokens = AContext.BuildCellParagraphTokens(source, AFragment.Rect, height);
  // A layout without positive height is one DrawCellParagraphTokens would not draw. Dropping its
  // tokens sends the fragment to the label-text probe below instead of exporting tokens that were
  // never painted.
  if (!(height > 0))
    tokens.clear();
  const THtmlTextLayoutTokens exported = tokens.isEmpty() ? THtmlTextLayoutTokens() : AContext.BuildExportTextTokens(tokens);
  if (exported.isEmpty()) {
    AppendTextSceneProbe(ATextProbes, BuildCellLabelText(AContext, ACell, AFragment.Text), ACell.LinkHref,
                         AFragment.Rect);
    return;
  }
  for (const THtmlTextLayoutToken &token : exported) {
    if (token.Kind == THtmlLayoutRunKind::mlrImage)
      AppendImageSceneProbe(AImageProbes, token.Embed().ImageAlt, QString(), token.Embed().ImageKey, token.Style().LinkHref, token.Rect);
    else
      AppendTextSceneProbe(ATextProbes, token.Text, token.Style().LinkHref, token.Rect);
  }
}

// Diagnostics for the mail log channel, formatted only while a sink listens: coloured cells thin
// enough to be drawn as a rule, and wide cells that lay out structured (nested) HTML.
QString CellRenderLogNumber(float AValue) { return QString::number(double(AValue), 'f', 2); }

// APrepared is null for span continuations and for cells whose content could not be prepared;
// those can still log the thin-cell line, but not the wide one. Measurements use the paint
// rectangle, which inline chrome may have changed, while cellH reports the original cell height.
void CellRenderTrace(const THtmlLayoutCell &ACell, const TRectF &ACellRect, const TRectF &APaintRect,
                     const THtmlPaintTableCellMeta &AMeta, const QString &ALabel,
                     const THtmlPreparedTableCellContent *APrepared)
{
  if (!MailComponentLogEnabled())
    return;
  const bool coloured = ACell.BackgroundColor != 0 || ACell.HasLinearGradient;
  if (coloured && (APaintRect.Height() <= KHtmlCellTraceThinPx || APaintRect.Width() <= KHtmlCellTraceThinPx))
    MailComponentLog(QStringLiteral("MAILHTML"),
                     QStringLiteral("thin-bg-cell paint rect=%1x%2 cellH=%3 row=%4 col=%5 span=%6 bg=%7 text=\"%8\" "
                                    "nested=%9 content=%10 runs=%11")
                         .arg(CellRenderLogNumber(APaintRect.Width()), CellRenderLogNumber(APaintRect.Height()),
                              CellRenderLogNumber(ACellRect.Height()))
                         .arg(AMeta.RowIndex)
                         .arg(AMeta.ColumnIndex)
                         .arg(AMeta.ColSpan)
                         .arg(ACell.BackgroundColor, 8, 16, QLatin1Char('0'))
                         .arg(ALabel.left(80))
                         .arg(ACell.NestedHtml.size())
                         .arg(ACell.ContentHtml.size())
                         .arg(ACell.Runs.size()));
  if (!APrepared || APaintRect.Width() < KHtmlCellTraceWidePx)
    return;
  // The fragment kinds are joined in layout order, so a cell with text, an image and nested HTML
  // logs flow=text+image+nested. Without a nested fragment nothing is logged.
  QStringList kinds;
  bool nested = false;
  for (const THtmlCellContentFragment &fragment : APrepared->Fragments) {
    nested = nested || fragment.Kind == THtmlCellFragmentKind::mcfNestedHtml;
    kinds << (fragment.Kind == THtmlCellFragmentKind::mcfText    ? QStringLiteral("text")
              : fragment.Kind == THtmlCellFragmentKind::mcfImage ? QStringLiteral("image")
                                                                 : QStringLiteral("nested"));
  }
  if (!nested)
    return;
  MailComponentLog(QStringLiteral("MAILHTML"),
                   QStringLiteral("wide-struct-cell rect=%1x%2 cellH=%3 widthHint=%4 content=%5 nested=%6 flow=%7")
                       .arg(CellRenderLogNumber(APaintRect.Width()), CellRenderLogNumber(APaintRect.Height()),
                            CellRenderLogNumber(ACellRect.Height()), CellRenderLogNumber(ACell.WidthPx))
                       .arg(ACell.ContentHtml.size())
                       .arg(ACell.NestedHtml.size())
                       .arg(kinds.join(u'+')));
}

} // namespace

// Trims, strips line breaks from both ends, then trims again, because removing a break can expose
// spaces behind it: U+2028, space, "Buy", space, U+2029 first becomes " Buy " and then "Buy".
// Breaks inside the label stay.
QString NormalizeCellLabelText(const QString &AText)
{
  const QString trimmed = CellRenderTrim(AText);
  qsizetype from = 0;
  qsizetype to = trimmed.size();
  while (from < to && CellRenderIsLabelBreak(trimmed.at(from)))
    ++from;
  while (to > from && CellRenderIsLabelBreak(trimmed.at(to - 1)))
    --to;
  return CellRenderTrim(trimmed.mid(from, to - from));
}

// Scales both sides by the same factor to keep the aspect ratio: 600x400 with a limit of 100
// becomes 150x100. A limit of 0 or less means none. The division is safe from zero because AHeight
// must exceed a positive limit to get here, and the width has to be computed before AHeight is
// overwritten.
void LimitImageHeight(float &AWidth, float &AHeight, float AMaxHeight)
{
  if (AMaxHeight > 0 && AMaxHeight < AHeight) {
    AWidth = AWidth * AMaxHeight / AHeight;
    AHeight = AMaxHeight;
  }
}

THtmlCanvasTextAlign CellCanvasTextAlign(const THtmlLayoutCell &ACell)
{
  switch (ACell.Align) {
  case THtmlTextAlign::mtaCenter:
    return THtmlCanvasTextAlign::hctaCenter;
  case THtmlTextAlign::mtaRight:
    return THtmlCanvasTextAlign::hctaTrailing;
  default:
    return THtmlCanvasTextAlign::hctaLeading;
  }
}

// The last run with non-blank text and a visible colour wins; with no such run the cell's own font
// colour stays. Non-breaking spaces are turned into plain ones first, so a run holding only those
// counts as blank: a red "Buy" followed by a blue non-breaking space yields red.
TAlphaColor ResolveCellLabelColor(const THtmlLayoutCell &ACell)
{
  TAlphaColor color = ACell.FontColor;
  for (const THtmlLayoutRun &run : ACell.Runs) {
    QString text = run.Text;
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    if (!CellRenderIsBlank(text) && IsVisibleAlphaColor(run.FontColor))
      color = run.FontColor;
  }
  return color;
}

// True only for a rounded, bordered cell with a visible solid background where each drawn edge has
// exactly the background's colour. PaintTableCell then skips the border, since it would add
// nothing but a second stroke over the fill's own edge. A gradient rules this out because it has
// no single colour to compare.
bool IsBorderSameColorAsBackground(const THtmlLayoutCell &ACell)
{
  if (!(CellRenderFinite(ACell.BorderWidth) > 0) || !(CellRenderFinite(ACell.BorderRadius) > 0) ||
      ACell.HasLinearGradient || !IsVisibleAlphaColor(ACell.BackgroundColor))
    return false;
  // An edge mask of 0 stands for all four edges, not for none.
  const THtmlBorderEdges edges = ACell.BorderEdges == 0 ? HtmlAllBorderEdges : ACell.BorderEdges;
  for (int i = 0; i < 4; ++i) {
    if (!(edges & HtmlBorderEdgeBit(THtmlBorderEdge(i))))
      continue;
    const TAlphaColor side = ACell.BorderSideColors[size_t(i)];
    // A side without a visible colour of its own takes the cell's general border colour.
    const TAlphaColor color = IsVisibleAlphaColor(side) ? side : ACell.BorderColor;
    if (color != ACell.BackgroundColor)
      return false;
  }
  return true;
}

float CellBorderStrokeThickness(float ABorderWidth, bool ABorderCollapse)
{
  const float width = CellRenderFinite(ABorderWidth);
  return ABorderCollapse ? std::max(width * 0.5f, 0.5f) : width;
}

void DrawCellParagraphTokens(IHtmlTableCellRenderContext &AContext, IHtmlCanvas &ACanvas, const TRectF &ARect,
                             const THtmlLayoutCell &ACell)
{
  float height = 0;
  const THtmlTextLayoutTokens tokens = AContext.BuildCellParagraphTokens(ACell, ARect, height);
  // Written as a negated comparison so that a NaN height is rejected along with 0 and negative
  // ones.
  if (!(height > 0))
    return;
  // The local pointer holds the draw context for as long as DrawTextTokens uses the raw pointer
  // taken from it.
  const THtmlTextTokenDrawContextPtr draw = AContext.TokenDrawContext();
  DrawTextTokens(draw.get(), &ACanvas, tokens);
}

// Run texts are joined without a separator, since runs split a text at style changes and carry
// their own spaces. The fallback is used when the runs are not meaningful or when the joined text
// trims to nothing.
QString BuildCellLabelText(IHtmlTableCellRenderContext &AContext, const THtmlLayoutCell &ACell,
                           const QString &AFallback)
{
  QString text;
  if (AContext.HasMeaningfulCellRuns(ACell.Runs)) {
    for (const THtmlLayoutRun &run : ACell.Runs)
      text += run.Text;
    text = CellRenderTrim(text);
  }
  return text.isEmpty() ? CellRenderTrim(AFallback) : text;
}

// Looks only in the cache and never starts a load; queuing is left to the image fragment painter.
// The remote check comes before the lookup, so a blocked image stays hidden even when its bitmap
// is already cached. Each failure gives a null image.
QImage CellImageBitmap(IHtmlTableCellRenderContext &AContext, const QString &AUrl)
{
  if (CellRenderIsBlank(AUrl))
    return QImage();
  if (AContext.IsRemoteUrl(AUrl) && !AContext.AllowRemoteImages())
    return QImage();
  QImage bitmap;
  if (!AContext.TryGetCachedBitmap(AUrl, bitmap))
    return QImage();
  return bitmap;
}

// Shared by the painter and the probe collector, so an image's probe covers exactly the rectangle
// it is painted in. It also works with a null bitmap, which is how placeholders get their size.
TRectF CellImageFragmentRect(IHtmlTableCellRenderContext &AContext, const THtmlLayoutCell &ACell,
                             const TRectF &AFragmentRect, const QImage &ABitmap)
{
  const float fragmentWidth = CellRenderFinite(AFragmentRect.Width());
  const float widthHint = CellRenderFinite(AContext.ResolveCellImageWidthHint(ACell, fragmentWidth));
  const float contentWidth = CellRenderFinite(AContext.ResolveCellImageContentWidth(ACell, fragmentWidth));
  const bool constrain = CellRenderFinite(ACell.ImageWidthPercent) > 0 ||
                         CellRenderFinite(ACell.ImageMaxWidthPercent) > 0 ||
                         CellRenderFinite(ACell.ImageMaxWidthPx) > 0;
  float width = 0;
  float height = 0;
  AContext.ComputeRenderedImageDimensions(ABitmap, widthHint, CellRenderFinite(ACell.ImageHeight), contentWidth,
                                          constrain, width, height);
  width = std::max(CellRenderFinite(width), 0.0f);
  height = std::max(CellRenderFinite(height), 0.0f);
  // The height limit comes after the computed size has been cleaned of non-finite and negative
  // values, and before alignment, because it can narrow the image and so move its aligned
  // position.
  LimitImageHeight(width, height, CellRenderFinite(ACell.ImageMaxHeightPx));
  return AlignCellContentRect(ACell.Align, AFragmentRect, width, height);
}

// Only decides and leaves the cell unchanged. The given text is preferred as label, with the
// cell's own plain text as substitute. If neither is meaningful, the function returns before
// asking about chrome, so a cell without a label gets none.
THtmlCellRenderFrame DecideCellRenderFrame(IHtmlTableCellRenderContext &AContext, const TRectF &ACellRect,
                                           const QString &AText, const THtmlLayoutCell &ACell,
                                           const THtmlPaintTableCellMeta &AMeta, int ACellIndex,
                                           const QList<TRectF> &ACellRects, const THtmlPaintTableCellMetas &AMetas,
                                           const THtmlLayoutCells &ACells)
{
  THtmlCellRenderFrame frame;
  frame.PaintRect = ACellRect;
  frame.Label = AText;
  if (!AContext.HasMeaningfulWhitespaceNormalizedText(frame.Label))
    frame.Label = AContext.BuildCellPlainText(ACell);
  if (!AContext.HasMeaningfulWhitespaceNormalizedText(frame.Label))
    return frame;
  frame.Chrome = UseInlineChromeForCell(AContext.CellChromeContext(), AMeta, ACellIndex, ACells, AMetas, ACellRects);
  return frame;
}

void ApplyCellRenderFrame(IHtmlTableCellRenderContext &AContext, THtmlCellRenderFrame &AFrame, THtmlLayoutCell &ACell)
{
  if (!AFrame.Chrome)
    return;
  // Normalized first because the chrome rectangle is resolved from this label.
  AFrame.Label = NormalizeCellLabelText(AFrame.Label);
  // Copied because PaintRect is also passed below as the output that receives the chrome
  // rectangle.
  const TRectF cellRect = AFrame.PaintRect;
  ResolveCellInlineChromeRect(AContext.CellChromeContext(), cellRect, AFrame.Label, ACell, AFrame.PaintRect,
                              ACell.PaddingLeft, ACell.PaddingTop, ACell.PaddingRight, ACell.PaddingBottom);
  // The chrome rectangle is fitted to the label, so wrapping is turned off for the content
  // prepared afterwards.
  ACell.NoWrapText = true;
}

// ACell is rewritten when chrome applies: its paddings and NoWrapText change. Pass a working copy,
// not an element of ACells, as both callers here do; otherwise neighbouring cells would later be
// judged against altered data.
THtmlCellRenderFrame ResolveCellRenderFrame(IHtmlTableCellRenderContext &AContext, const TRectF &ACellRect,
                                            const QString &AText, THtmlLayoutCell &ACell,
                                            const THtmlPaintTableCellMeta &AMeta, int ACellIndex,
                                            const QList<TRectF> &ACellRects, const THtmlPaintTableCellMetas &AMetas,
                                            const THtmlLayoutCells &ACells)
{
  THtmlCellRenderFrame frame =
      DecideCellRenderFrame(AContext, ACellRect, AText, ACell, AMeta, ACellIndex, ACellRects, AMetas, ACells);
  ApplyCellRenderFrame(AContext, frame, ACell);
  return frame;
}

// Lays the label out as tokens and then moves them as one block to where the cell's alignment puts
// it, vertically centred in AInnerRect. Relative token positions are kept, and the result is empty
// if nothing visible was laid out.
THtmlTextLayoutTokens LayoutCellChromeLabelTokens(IHtmlTableCellRenderContext &AContext, const THtmlLayoutCell &ACell,
                                                  const QString &ALabel, const TRectF &AInnerRect)
{
  float height = 0;
  THtmlTextLayoutTokens tokens;
  if (AContext.HasMeaningfulCellRuns(ACell.Runs)) {
    tokens = AContext.BuildCellParagraphTokens(ACell, AInnerRect, height);
  } else {
    tokens = AContext.BuildCellParagraphTokens(CellRenderPlainTextCell(AContext, ACell, CellRenderTrim(ALabel)),
                                               AInnerRect, height);
  }
  TRectF bounds;
  bool any = false;
  for (const THtmlTextLayoutToken &token : std::as_const(tokens)) {
    // Whitespace-only text would widen the bounds and push the visible label off centre, so it is
    // not measured. Image tokens count even though they may carry no text.
    if (!IsFiniteRect(token.Rect) || (token.Kind == THtmlLayoutRunKind::mlrText && token.Text.trimmed().isEmpty()))
      continue;
    bounds = any ? UnionRects(bounds, token.Rect) : token.Rect;
    any = true;
  }
  if (!any)
    return {};
  float dx = 0;
  switch (CellCanvasTextAlign(ACell)) {
  case THtmlCanvasTextAlign::hctaCenter:
    // Midpoint minus midpoint: an inner rectangle from 100 to 200 and tokens from 100 to 140 give
    // 150 - 120 = 30, moving the block to 130 to 170.
    dx = (AInnerRect.Left + AInnerRect.Right) / 2 - (bounds.Left + bounds.Right) / 2;
    break;
  case THtmlCanvasTextAlign::hctaTrailing:
    dx = AInnerRect.Right - bounds.Right; // the canvas aligns by the physical edges
    break;
  default:
    dx = AInnerRect.Left - bounds.Left;
    break;
  }
  const float dy = (AInnerRect.Top + AInnerRect.Bottom) / 2 - (bounds.Top + bounds.Bottom) / 2;
  for (THtmlTextLayoutToken &token : tokens) {
    token.Rect.Left += dx;
    token.Rect.Right += dx;
    token.Rect.Top += dy;
    token.Rect.Bottom += dy;
  }
  return tokens;
}

// Paints back to front: shadow, background colour or gradient, background image, border, then
// content. The early return comes before Save, and nothing between Save and Restore returns, so
// the canvas state stays balanced; keep it that way when adding exits.
void PaintTableCell(IHtmlTableCellRenderContext *AContext, IHtmlCanvas *ACanvas, const TRectF &ACellRect,
                    const QString &AText, const THtmlLayoutCell &ACell, bool ABorderCollapse,
                    const THtmlPaintTableCellMeta &AMeta, int ACellIndex, const QList<TRectF> &ACellRects,
                    const THtmlPaintTableCellMetas &AMetas, const THtmlLayoutCells &ACells)
{
  if (!AContext || !ACanvas || ACell.VisibilityHidden || !IsFiniteRect(ACellRect))
    return;
  IHtmlTableCellRenderContext &context = *AContext;
  IHtmlCanvas &canvas = *ACanvas;
  canvas.Save();

  THtmlLayoutCell c = ACell;
  const THtmlCellRenderFrame frame =
      ResolveCellRenderFrame(context, ACellRect, AText, c, AMeta, ACellIndex, ACellRects, AMetas, ACells);
  const TRectF &paintRect = frame.PaintRect;
  // Taken from the resolved paint rectangle, not ACellRect, so the corners fit the chrome when it
  // applies.
  const float radius = HtmlBoxCornerRadius(paintRect, c.BorderRadius);

  if (c.BackgroundColor != 0 || c.HasLinearGradient) {
    if (c.HasShadow && IsPaintableRect(paintRect))
      context.DrawSoftShadow(canvas, paintRect, radius);
    FillRoundedBackground(&canvas, paintRect, c.BackgroundColor, radius, c.LinearGradientStops,
                          c.LinearGradientAngleDeg, c.HasLinearGradient);
  }
  PaintHtmlBackgroundImage(context, canvas, c.BackgroundImageUrl, paintRect, paintRect,
                           HtmlBackgroundImageLayerOf(c));

  const float borderWidth = CellRenderFinite(c.BorderWidth);
  if (borderWidth > 0 && !IsBorderSameColorAsBackground(c)) {
    const float thickness = CellBorderStrokeThickness(borderWidth, ABorderCollapse);
    if (c.IsDivider) {
      if (IsPaintableRect(paintRect)) {
        // A stroke is centred on its line, so half the thickness is added to keep it inside the
        // top edge: Top 10 and thickness 2 put the line at 11, covering 10 to 12.
        const float y = paintRect.Top + thickness * 0.5f;
        canvas.SetStroke(c.BorderColor, thickness, false);
        canvas.DrawLine(QPointF(paintRect.Left, y), QPointF(paintRect.Right, y));
      }
    } else {
      DrawBoxBorder(&canvas, paintRect, c.BorderColor, thickness, radius, c.BorderEdges, c.BorderSideWidths,
                    c.BorderSideColors, c.BorderDashed);
    }
  }

  // Span continuations get background and border but no content.
  if (c.IsSpanContinuation) {
    CellRenderTrace(c, ACellRect, paintRect, AMeta, frame.Label, nullptr);
  } else {
    // Clipping starts only now, so the shadow, which reaches beyond the rectangle, and the border
    // are not cut. Restore lifts the clip again.
    if (c.OverflowHidden)
      canvas.IntersectClipRect(paintRect);
    // Fetched once and used for both layout and painting, so the two cannot disagree about whether
    // the image is available.
    const QImage bitmap = CellImageBitmap(context, c.ImageUrl);
    THtmlPreparedTableCellContent prepared;
    const bool ready = PrepareTableCellContent(context, c, frame.Label, paintRect, bitmap, prepared);
    CellRenderTrace(c, ACellRect, paintRect, AMeta, frame.Label, ready ? &prepared : nullptr);
    if (ready) {
      // The label is tested again because normalizing may have emptied it after the chrome
      // decision; the cell then falls back to its fragments.
      if (frame.Chrome && context.HasMeaningfulWhitespaceNormalizedText(frame.Label)) {
        CellRenderPaintChromeLabel(canvas, c, frame.Label, prepared.InnerRect);
      } else {
        for (const THtmlCellContentFragment &fragment : prepared.Fragments) {
          // Fragments that begin below the cell are skipped even without clipping; one that starts
          // inside and runs past the bottom is still painted.
          if (!IsFiniteRect(fragment.Rect) || fragment.Rect.Top > paintRect.Bottom)
            continue;
          switch (fragment.Kind) {
          case THtmlCellFragmentKind::mcfText:
            CellRenderPaintTextFragment(context, canvas, c, fragment);
            break;
          case THtmlCellFragmentKind::mcfImage:
            CellRenderPaintImageFragment(context, canvas, c, fragment.Rect, bitmap);
            break;
          case THtmlCellFragmentKind::mcfNestedHtml:
            context.DrawNestedHtml(canvas, fragment.Rect, fragment.Text);
            break;
          }
        }
      }
    }
  }
  canvas.Restore();
}

// Repeats the painter's frame and content steps without a canvas, so each probe lands where the
// painter puts the content. Hidden cells and span continuations yield nothing, and a chrome cell
// yields one text probe for its label.
void CollectTableCellSceneProbes(IHtmlTableCellRenderContext *AContext, const THtmlPaintItem &AItem,
                                 THtmlSceneProbes &ATextProbes, int ADepth, THtmlSceneProbes &AImageProbes)
{
  if (!AContext)
    return;
  IHtmlTableCellRenderContext &context = *AContext;
  const qsizetype count = std::min(AItem.CellItems.size(), AItem.CellRects.size());
  // The parallel lists may differ in length, so the loop stops at the shortest of the three it
  // must index: 4 items, 3 rectangles and 5 metadata entries give 3 cells. Cells may be shorter
  // still, in which case the cell's own Text is used.
  for (qsizetype i = 0; i < count && i < AItem.TableCells.size(); ++i) {
    const THtmlLayoutCell &cell = AItem.CellItems.at(i);
    if (cell.VisibilityHidden || cell.IsSpanContinuation || !IsFiniteRect(AItem.CellRects.at(i)))
      continue;
    const QString text = i < AItem.Cells.size() ? AItem.Cells.at(i) : cell.Text;
    THtmlLayoutCell c = cell;
    const THtmlCellRenderFrame frame =
        ResolveCellRenderFrame(context, AItem.CellRects.at(i), text, c, AItem.TableCells.at(i), int(i),
                               AItem.CellRects, AItem.TableCells, AItem.CellItems);
    const QImage bitmap = CellImageBitmap(context, c.ImageUrl);
    THtmlPreparedTableCellContent prepared;
    if (!PrepareTableCellContent(context, c, frame.Label, frame.PaintRect, bitmap, prepared))
      continue;
    if (frame.Chrome && context.HasMeaningfulWhitespaceNormalizedText(frame.Label)) {
      AppendTextSceneProbe(ATextProbes, CellRenderTrim(frame.Label), c.LinkHref, prepared.InnerRect);
      continue;
    }
    for (const THtmlCellContentFragment &fragment : prepared.Fragments) {
      // Stricter than the painter, which asks only for finite coordinates here: a fragment without
      // a paintable area gets no probe.
      if (!IsPaintableRect(fragment.Rect))
        continue;
      switch (fragment.Kind) {
      case THtmlCellFragmentKind::mcfImage:
        AppendImageSceneProbe(AImageProbes, c.ImageAlt, QString(), c.ImageUrl, c.LinkHref,
                              CellImageFragmentRect(context, c, fragment.Rect, bitmap));
        break;
      case THtmlCellFragmentKind::mcfNestedHtml:
        // Nested HTML appends to the same two probe lists, one level deeper, so the caller gets a
        // single flat result.
        if (!CellRenderIsBlank(fragment.Text))
          context.CollectNestedSceneProbes(fragment.Text, fragment.Rect, ATextProbes, AImageProbes, ADepth + 1);
        break;
      case THtmlCellFragmentKind::mcfText:
        CellRenderCollectTextFragmentProbes(context, c, fragment, ATextProbes, AImageProbes);
        break;
      }
    }
  }
}

} // namespace kivHtml
