#pragma once
// Drawing of laid-out text tokens on a canvas. A token's shaping runs are drawn in visual order
// (emoji runs as images, complex-script runs filled by the font, the rest as plain runs), a plain
// run is drawn emoji-aware and, with letter spacing, cluster by cluster; a strike-through is one
// line over everything a token drew. The unit also merges neighbouring tokens of equal style (for
// the scene probes and the export of cell tokens), lays out the paragraphs of a table cell into
// tokens, and draws a token list with inline images and tab leaders for the item and cell
// painters.
//
// Limits against hostile input: rectangles that are not finite or are empty draw nothing; a
// rounded image bitmap is made offscreen only up to 16,384 px a side and 64 million pixels
// (above, the image is drawn without rounding); letter-spaced drawing takes its cluster advances
// from one layout per run, not one measurement per prefix.
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/text/kivHtml.InlineLayout.h"
#include "html/text/kivHtml.TextModel.h"
#include "html/text/kivHtml.TextScripts.h"

namespace kivHtml {

class IHtmlCanvas;

// What the token painter needs of the viewer. Remote images (a tracking pixel in a mail) are
// neither drawn from the bitmap cache nor queued for loading while the viewer blocks them.
class IHtmlTextTokenDrawContext {
public:
  virtual ~IHtmlTextTokenDrawContext() = default;
  // False lets the painter skip a token outside the visible area.
  virtual bool IsRectVisible(const TRectF &ARect) = 0;
  // True with a decoded bitmap when the image is available now.
  virtual bool TryGetCachedBitmap(const QString &AUrl, QImage &ABitmap) = 0;
  // Asks for the image to be loaded; the viewer repaints later.
  virtual void QueueImageLoad(const QString &AUrl) = 0;
  virtual bool AllowRemoteImages() = 0;
  virtual bool IsRemoteUrl(const QString &AUrl) = 0;
};
using THtmlTextTokenDrawContextPtr = std::shared_ptr<IHtmlTextTokenDrawContext>;

// The emoji image renderer: draws the emoji image of one cluster stretched into ARect and answers
// true, or answers false when it has no image for it. Empty until the renderer is installed;
// painters then fill the emoji text with the font.
using THtmlEmojiImageDrawer =
    std::function<bool(IHtmlCanvas &ACanvas, const QString &AText, const TRectF &ARect, float AOpacity)>;
// Installs the process-wide renderer (empty: none) and returns the previous one. UI thread.
THtmlEmojiImageDrawer SetHtmlEmojiImageDrawer(THtmlEmojiImageDrawer ADrawer);
// False without a canvas, for an empty or non-finite rectangle, or when no renderer is installed
// or it has no image for the text.
bool DrawEmojiImage(IHtmlCanvas *ACanvas, const QString &AText, const TRectF &ARect, float AOpacity);

void DrawTextToken(IHtmlCanvas *ACanvas, const THtmlTextLayoutToken &AToken);
void DrawTextRun(IHtmlCanvas *ACanvas, const TRectF &ARect, const QString &AText, THtmlTextDirectionKind ADirection,
                 bool AStrikeThrough, TAlphaColor AColor, float ALetterSpacing, const QString &AFontFamily,
                 uint8_t AFontStyles, float AFontSize);
// False (and nothing drawn) when the text holds no emoji.
bool DrawEmojiAwareText(IHtmlCanvas *ACanvas, const TRectF &ARect, const QString &AText,
                        THtmlTextDirectionKind ADirection, TAlphaColor AColor, float ALetterSpacing,
                        const QString &AFontFamily, uint8_t AFontStyles, float AFontSize);
void DrawStrikeThroughLine(IHtmlCanvas *ACanvas, const TRectF &ARect, TAlphaColor AColor, float AFontSize);
// The token's rectangle with its height re-measured for the text (about its vertical centre)
// and widened for an italic overhang: max(size x 0.18, 2) on the trailing side.
TRectF TextTokenDrawRect(const THtmlTextLayoutToken &AToken);

// The visual order of shaping runs (two levels, the reordering rule of the Unicode bidi algorithm).
void VisualRunOrder(const std::vector<THtmlTextShapingRun> &ARuns, THtmlTextDirectionKind ABaseDirection,
                    std::vector<int> &AOrder);
// The run's own direction, else the base, else left to right; never auto.
THtmlTextDirectionKind EffectiveRunDirection(const THtmlTextShapingRun &ARun, THtmlTextDirectionKind ABaseDirection);

void MergeAdjacentTextTokens(const THtmlTextLayoutTokens &ATokens, THtmlTextLayoutTokens &AMerged);
bool CanMergeTextTokens(const THtmlTextLayoutToken &APrevious, const THtmlTextLayoutToken &ANext);

void LayoutCellParagraphTokens(IHtmlTextLayoutMetrics *AMetrics, const THtmlLayoutCell &ACell, const TRectF &ARect,
                               THtmlTextLayoutTokens &ATokens, float &AHeight);
// AHeight for a cell that hides its overflow and a positive height, else 0 (no clip).
float CellClipHeight(const THtmlLayoutCell &ACell, float AHeight);

// Draws a token list: invisible tokens, editor placeholders and form controls are skipped; image
// tokens draw their cached bitmap with rounded corners or queue its load (remote ones only while
// remote images are allowed); text tokens fill their background, draw tab leaders or their text.
// The context may be absent: then every token counts as visible and no image is drawn.
void DrawTextTokens(IHtmlTextTokenDrawContext *AContext, IHtmlCanvas *ACanvas, const THtmlTextLayoutTokens &ATokens);
// The bitmap in ARect with corners of ARadius cut hard (no anti-aliasing): corner pixels outside
// the circle get alpha 0 and keep their colour.
void DrawRoundedBitmap(IHtmlCanvas *ACanvas, const QImage &ABitmap, const TRectF &ARect, float ARadius);
// Above these the rounded bitmap is not made offscreen (a hostile 30,000 px image token).
constexpr int KHtmlRoundedBitmapMaxSide = 16384;
constexpr qint64 KHtmlRoundedBitmapMaxPixels = 64ll * 1000 * 1000;
// The offscreen bitmap DrawRoundedBitmap draws: ceil(width) x ceil(height) of ARect (at least
// 1 x 1), the source scaled into it, the corners cut. Null when ARect is empty or beyond the limits.
QImage MakeRoundedBitmap(const QImage &ABitmap, const TRectF &ARect, float ARadius);

QString BuildTabLeaderText(THtmlEditorTabLeader ALeader, uint8_t AFontStyles, const QString &AFontFamily,
                           float AFontSize, float AWidth);
void DrawTabLeader(IHtmlCanvas *ACanvas, const THtmlTextLayoutToken &AToken);

} // namespace kivHtml
