#pragma once
// Painting of one table cell: its shadow and background (the whole cell, or the inline chrome
// pill of a button cell), background image, border or divider line, and then its content as the
// cell content layout positions it: text, images (with placeholders for blocked and loading
// images) and nested HTML. The same geometry gives the scene probes of every cell of a table
// item, so the scene dump names what is shown where exactly as it is painted.
//
// What only the viewer knows (bitmap cache, image loading, the remote-image policy, the look of
// placeholders, icons, shadows and nested HTML, paragraph tokens of a cell) is asked of the cell
// render context, which extends the cell flow context the row solver measured the cell with.
//
// Remote images: a remote cell image or background image while remote images are blocked is
// neither drawn from the bitmap cache nor queued for loading; the cell shows the blocked-image
// placeholder instead. Rectangles and numbers that are not finite draw nothing.
#include <QImage>
#include <QList>
#include <QString>

#include <memory>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.CellChrome.h"
#include "html/scene/kivHtml.CellFlow.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.TokenDraw.h"
#include "html/text/kivHtml.TextModel.h"

namespace kivHtml {

class IHtmlCanvas;

// The placeholder texts of images that cannot be shown (yet), used when the image has no alt text.
inline constexpr char16_t KHtmlCellBlockedImageText[] = u"[Externes Bild blockiert]";
inline constexpr char16_t KHtmlCellLoadingImageText[] = u"[Bild wird geladen]";

// Cells the mail log channel reports while a sink listens: a coloured cell at most this thin (a
// rule drawn as a cell), and a cell at least this wide that lays out nested HTML.
constexpr float KHtmlCellTraceThinPx = 4.0f;
constexpr float KHtmlCellTraceWidePx = 480.0f;

// The viewer's cell render adapter: the flow context's operations first, then these.
class IHtmlTableCellRenderContext : public IHtmlTableCellFlowContext {
public:
  virtual bool AllowRemoteImages() = 0;
  virtual bool IsRemoteUrl(const QString &AUrl) = 0;
  // True with a decoded bitmap when the image is available now.
  virtual bool TryGetCachedBitmap(const QString &AUrl, QImage &ABitmap) = 0;
  // Asks for the image to be loaded; the viewer repaints later.
  virtual void QueueImageLoad(const QString &AUrl) = 0;
  // Where a background image of ABitmapWidth x ABitmapHeight lands in ATargetRect for the CSS
  // background size and position (as for text paint items).
  virtual TRectF FitBitmapRect(float ABitmapWidth, float ABitmapHeight, const TRectF &ATargetRect,
                               THtmlBackgroundSizeKind ASize, bool AHasSizeWPct, bool AHasSizeHPct, float ASizeWPct,
                               float ASizeHPct, float ASizeWPx, float ASizeHPx, THtmlBackgroundPositionKind APosX,
                               THtmlBackgroundPositionKind APosY, bool AHasPosXPct, bool AHasPosYPct, bool AHasPosXPx,
                               bool AHasPosYPx, float APosXPct, float APosYPct, float APosXPx, float APosYPx) = 0;
  // The bitmap at ABaseRect, tiled by ARepeat, clipped to AClipRect.
  virtual void DrawBackgroundBitmapClipped(IHtmlCanvas &ACanvas, const QImage &ABitmap, const TRectF &AClipRect,
                                           const TRectF &ABaseRect, THtmlBackgroundRepeatKind ARepeat) = 0;
  virtual void DrawSoftShadow(IHtmlCanvas &ACanvas, const TRectF &ARect, float ACornerRadius) = 0;
  // An image that is not shown, with a message in its place.
  virtual void DrawImagePlaceholder(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AMessage) = 0;
  // A browser-style stand-in for an image that is loading or has alt text.
  virtual void DrawBrowserImageFallback(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AAltText,
                                        TAlphaColor AFontColor, float AFontSize, const QString &AFontFamily) = 0;
  virtual void DrawMissingImageIcon(IHtmlCanvas &ACanvas, const TRectF &ARect) = 0;
  virtual void DrawNestedHtml(IHtmlCanvas &ACanvas, const TRectF &ARect, const QString &AHtml) = 0;
  virtual void CollectNestedSceneProbes(const QString &AHtml, const TRectF &ARect, THtmlSceneProbes &ATextProbes,
                                        THtmlSceneProbes &AImageProbes, int ADepth) = 0;
  // The drawn size of the cell image (ABitmap null when none is decoded).
  virtual void ComputeRenderedImageDimensions(const QImage &ABitmap, float AKnownWidth, float AKnownHeight,
                                              float AContentWidth, bool AConstrainToContent, float &AWidth,
                                              float &AHeight) = 0;
  // The cell's paragraphs laid out in ARect as tokens, with their total height.
  virtual THtmlTextLayoutTokens BuildCellParagraphTokens(const THtmlLayoutCell &ACell, const TRectF &ARect,
                                                         float &ATotalHeight) = 0;
  // The tokens as the export and the probes see them (neighbours of one style merged).
  virtual THtmlTextLayoutTokens BuildExportTextTokens(const THtmlTextLayoutTokens &ATokens) = 0;
  virtual QString BuildCellPlainText(const THtmlLayoutCell &ACell) = 0;
  virtual bool IsCompactActionCell(const THtmlLayoutCell &ACell) = 0;
  virtual bool HasCompactActionLinkChrome(const THtmlLayoutCell &ACell) = 0;
  virtual float MeasureTextWidth(const QString &AText, float AFontSize, TFontStyles AStyles, const QString &AFontFamily,
                                 float ALetterSpacing) = 0;

  // The chrome and token draw contexts of the same adapter (null: no inline chrome, and tokens
  // drawn without visibility test or images).
  virtual THtmlTableCellChromeContextRef CellChromeContext() = 0;
  virtual THtmlTextTokenDrawContextPtr TokenDrawContext() = 0;
};
using THtmlTableCellRenderContextRef = std::shared_ptr<IHtmlTableCellRenderContext>;

// ---- Steps ----

// Trimmed, then leading and trailing LF, CR, U+2028 and U+2029 removed, then trimmed again.
QString NormalizeCellLabelText(const QString &AText);
// When 0 < AMaxHeight < AHeight the size is scaled down to AMaxHeight in proportion.
void LimitImageHeight(float &AWidth, float &AHeight, float AMaxHeight);
// Centre for a centred cell, trailing for a right-aligned one, else leading.
THtmlCanvasTextAlign CellCanvasTextAlign(const THtmlLayoutCell &ACell);
// The cell's font colour, or the colour of the last run with visible text and a visible colour.
TAlphaColor ResolveCellLabelColor(const THtmlLayoutCell &ACell);
// A rounded cell whose every drawn border edge has its background colour: filled, not stroked.
bool IsBorderSameColorAsBackground(const THtmlLayoutCell &ACell);
// The stroke width of a cell border: half the width (at least 0.5) when borders collapse.
float CellBorderStrokeThickness(float ABorderWidth, bool ABorderCollapse);
// The cell's paragraph tokens in ARect, drawn when they have a height.
void DrawCellParagraphTokens(IHtmlTableCellRenderContext &AContext, IHtmlCanvas &ACanvas, const TRectF &ARect,
                             const THtmlLayoutCell &ACell);
// The concatenated run texts when the runs are meaningful, trimmed; else the trimmed fallback.
QString BuildCellLabelText(IHtmlTableCellRenderContext &AContext, const THtmlLayoutCell &ACell,
                           const QString &AFallback);
// The bitmap a cell image is drawn with: the cached bitmap of a non-blank key, none for a remote
// key while remote images are blocked. Null when there is none.
QImage CellImageBitmap(IHtmlTableCellRenderContext &AContext, const QString &AUrl);
// The rectangle the cell image takes in an image fragment (as painted and as probed).
TRectF CellImageFragmentRect(IHtmlTableCellRenderContext &AContext, const THtmlLayoutCell &ACell,
                             const TRectF &AFragmentRect, const QImage &ABitmap);

// ---- Where a cell's label stands ----

// What the painter decides for a cell before it paints: the label it shows (the cell's text, else
// the plain text of its runs), whether it gets its inline chrome (a button: a pill sized to the
// label with the label centred in it; only a cell with a label), and the rectangle painted (the
// pill, or the whole cell). The painter, the scene probes, the selection's token walk and the
// link hit tests all resolve a cell through these, so they agree on where its label stands.
struct THtmlCellRenderFrame {
  QString Label;
  bool Chrome = false;
  TRectF PaintRect;
};
// The label and the chrome decision; PaintRect is still the cell's rectangle. ACells, AMetas and
// ACellRects are the item's (for the chrome's neighbour test).
THtmlCellRenderFrame DecideCellRenderFrame(IHtmlTableCellRenderContext &AContext, const TRectF &ACellRect,
                                           const QString &AText, const THtmlLayoutCell &ACell,
                                           const THtmlPaintTableCellMeta &AMeta, int ACellIndex,
                                           const QList<TRectF> &ACellRects, const THtmlPaintTableCellMetas &AMetas,
                                           const THtmlLayoutCells &ACells);
// With chrome: the label normalised, PaintRect the pill, ACell's paddings the pill's text insets
// and its text kept on one line. Nothing without chrome.
void ApplyCellRenderFrame(IHtmlTableCellRenderContext &AContext, THtmlCellRenderFrame &AFrame, THtmlLayoutCell &ACell);
// Both steps.
THtmlCellRenderFrame ResolveCellRenderFrame(IHtmlTableCellRenderContext &AContext, const TRectF &ACellRect,
                                            const QString &AText, THtmlLayoutCell &ACell,
                                            const THtmlPaintTableCellMeta &AMeta, int ACellIndex,
                                            const QList<TRectF> &ACellRects, const THtmlPaintTableCellMetas &AMetas,
                                            const THtmlLayoutCells &ACells);
// A chrome label's tokens where the painter draws it: one line, centred vertically in the pill's
// inner rectangle (the prepared content's InnerRect of a cell the frame was applied to) and
// aligned as the cell aligns. Empty when the label lays out to nothing visible.
THtmlTextLayoutTokens LayoutCellChromeLabelTokens(IHtmlTableCellRenderContext &AContext, const THtmlLayoutCell &ACell,
                                                  const QString &ALabel, const TRectF &AInnerRect);

// ---- Painting and probes ----

// Paints one cell of a table item. AText is the item's cell text, ACells, AMetas and ACellRects
// the item's cells, metas and cell rectangles (for the chrome's neighbour test). Nothing without
// a context or canvas, for a hidden cell or a rectangle that is not finite; the canvas state is
// restored afterwards.
void PaintTableCell(IHtmlTableCellRenderContext *AContext, IHtmlCanvas *ACanvas, const TRectF &ACellRect,
                    const QString &AText, const THtmlLayoutCell &ACell, bool ABorderCollapse,
                    const THtmlPaintTableCellMeta &AMeta, int ACellIndex, const QList<TRectF> &ACellRects,
                    const THtmlPaintTableCellMetas &AMetas, const THtmlLayoutCells &ACells);

// The text and image probes of every visible, non-continuation cell of a table item, at the
// rectangles the painter uses. ADepth is the nesting depth of the item (nested HTML gets + 1).
void CollectTableCellSceneProbes(IHtmlTableCellRenderContext *AContext, const THtmlPaintItem &AItem,
                                 THtmlSceneProbes &ATextProbes, int ADepth, THtmlSceneProbes &AImageProbes);

} // namespace kivHtml
