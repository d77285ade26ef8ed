#pragma once
// Cell flow: what a table cell shows (its image, its text runs, its structured inner HTML) and
// how these stack vertically as measured flow fragments. The same fragments give the cell's
// height for the row solver and the positions of its content for painting and hit tests.
// Everything only the viewer knows (measuring, image sizes, nested layouts, the structured
// HTML of a cell, a measure cache) comes through IHtmlTableCellFlowContext.
//
// Built fragment lists live in one process-wide cache shared by every viewer and worker: every
// access runs under one mutex, lists are immutable once stored (handed out as shared pointers
// to const), and the byte estimate is 64-bit and clamped so it cannot overflow. Bounds: 1024
// entries and 64 MiB of estimated size; a list estimated above 64 MiB is never stored.
//
// Cell markup comes from mail: every pattern below runs through the HTML regex cache under its
// match limits, and a limit hit counts as no match. Numbers in markup are read invariantly; a
// declared height or padding that cannot be read counts as absent. Non-finite numbers of a cell
// (widths, paddings, insets, font sizes) and non-finite answers of the context count as 0, no
// height leaving these routines is negative or non-finite, and every rectangle produced has
// Left <= Right and Top <= Bottom.
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/text/kivHtml.TableIntrinsicWidths.h"  // THtmlCellFragmentKind: mcfText 0, mcfImage 1, mcfNestedHtml 2

class QImage;

namespace kivHtml {

struct THtmlCellFlowFragment {
  THtmlCellFragmentKind Kind = THtmlCellFragmentKind::mcfText;
  QString Text;  // text of a text fragment, nested HTML of a nested fragment, empty for an image
  float Height = 0.0f;
  bool operator==(const THtmlCellFlowFragment &) const = default;
};
using THtmlCellFlowFragments = std::vector<THtmlCellFlowFragment>;
// A fragment list as the cache shares it: never changed once built.
using THtmlCellFlowFragmentsRef = std::shared_ptr<const THtmlCellFlowFragments>;

// The positioned form of a flow fragment, in the coordinates of the rectangle given to the layout.
struct THtmlCellContentFragment {
  THtmlCellFragmentKind Kind = THtmlCellFragmentKind::mcfText;
  TRectF Rect;
  QString Text;
  bool operator==(const THtmlCellContentFragment &) const = default;
};
using THtmlCellContentFragments = std::vector<THtmlCellContentFragment>;

// What a miss of the kept heights hands to the keeping of the height measured next (the keeper's
// own fingerprint of the cell and width).
struct THtmlCellHeightTicket {
  uint64_t A = 0, B = 0;
  bool Valid = false;
};

// The viewer's flow adapter (extended by the render context for painting). A null image is "no
// bitmap".
class IHtmlTableCellFlowContext {
public:
  virtual ~IHtmlTableCellFlowContext() = default;
  // A key naming the cell's content and box at that width (the bitmap variant also names the bitmap).
  virtual QString MakeCellHeightKey(const THtmlLayoutCell &ACell, float AWidth) = 0;
  virtual QString MakeCellHeightWithBitmapKey(const THtmlLayoutCell &ACell, float AWidth, const QImage &ABitmap) = 0;
  virtual bool TryGetMeasureCacheValue(const QString &AKey, float &AValue) = 0;
  virtual void StoreMeasureCacheValue(const QString &AKey, float AValue) = 0;
  virtual bool IsExplicitSpacerCell(const THtmlLayoutCell &ACell) = 0;
  // The structured inner HTML to lay out for the cell; empty when it is laid out from its runs.
  virtual QString GetCellStructuredHtml(const THtmlLayoutCell &ACell) = 0;
  virtual bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &ACell, const QString &AStructuredHtml) = 0;
  // Occurrences of a marker; counting may stop once AStopAfter is exceeded.
  virtual int CountHtmlMarker(const QString &AHtml, const QString &AMarker, int AStopAfter) = 0;
  virtual float ResolveCellImageWidthHint(const THtmlLayoutCell &ACell, float AContentWidth) = 0;
  virtual float ResolveCellImageContentWidth(const THtmlLayoutCell &ACell, float AContentWidth) = 0;
  // The drawn height of the cell image.
  virtual float ComputeRenderedImageHeight(const QString &AImageKey, const QImage &ABitmap, float AKnownWidth,
                                           float AKnownHeight, float AContentWidth, bool AConstrainToContent) = 0;
  virtual bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) = 0;
  virtual bool HasMeaningfulCellRuns(const THtmlLayoutRuns &ARuns) = 0;
  // Height of the cell's runs laid out as paragraphs at a width.
  virtual float MeasureCellParagraphsHeight(const THtmlLayoutCell &ACell, float AWidth) = 0;
  // One text run carrying the cell's font for a plain text.
  virtual THtmlLayoutRun BuildPlainCellTextRun(const THtmlLayoutCell &ACell, const QString &AText) = 0;
  // The structured HTML wrapped so that it inherits the cell's text style.
  virtual QString BuildCellInheritedNestedHtml(const THtmlLayoutCell &ACell, const QString &AHtml) = 0;
  virtual float MeasureNestedHtmlLayoutHeight(const QString &AHtml, float AWidth) = 0;
  // Flow lists a caller keeps for its own document beside the process-wide cache (which holds
  // fewer lists than a long mail has cells), asked for by the cell itself before any key is made:
  // the cell, its display text, the bitmap's size and the width in hundredths name a list as the
  // cache's key does. None by default.
  virtual THtmlCellFlowFragmentsRef FindKeptCellFlow(const THtmlLayoutCell &ACell, const QString &AText,
                                                     const QImage &ABitmap, float AWidth);
  virtual void KeepCellFlow(const THtmlLayoutCell &ACell, const QString &AText, const QImage &ABitmap, float AWidth,
                            const THtmlCellFlowFragmentsRef &AFragments);
  // Heights a caller keeps beside the measure cache (which holds fewer keys than a long mail asks
  // for), asked for with the cell as its height key would name it (percent paddings resolved) before
  // the key is made, and told every height found or measured without a bitmap after a miss, with
  // the ticket the miss handed out. None by default.
  virtual bool FindKeptCellHeight(const THtmlLayoutCell &ACell, float AWidth, float &AHeight,
                                  THtmlCellHeightTicket &ATicket);
  virtual void KeepCellHeight(const THtmlCellHeightTicket &ATicket, float AHeight);
};
using THtmlTableCellFlowContextRef = std::shared_ptr<IHtmlTableCellFlowContext>;

// ---- Patterns on cell markup (HTML regex cache; a limit hit is no match) ----

// Explicit font sizes: a <font size=...> tag; a font or font-size declaration with a number and
// a unit (counts when the number is at least 2 px/pt, above 0.1 em/rem or above 10 %); or a
// font-size keyword. Default options, run on lower-cased markup.
inline constexpr char16_t CellFlowFontTagSizePattern[] = u"<font\\b[^>]*\\bsize\\s*=";
inline constexpr char16_t CellFlowFontSizeNumberPattern[] =
    u"(?:^|[;\"'\\s])font(?:-size)?\\s*:\\s*(?:[a-z-]+\\s+)*([0-9]+(?:\\.[0-9]+)?)\\s*(px|pt|em|rem|%)";
inline constexpr char16_t CellFlowFontSizeKeywordPattern[] =
    u"font-size\\s*:\\s*(?:xx-small|x-small|small|medium|large|x-large|xx-large|larger|smaller)";
// Images are blanked out before heights are looked for, so an image's own height never counts.
inline constexpr char16_t CellFlowImageTagPattern[] = u"(?is)<img\\b[^>]*>";
// A height attribute and a height declaration in px (case-insensitive, dot matches line breaks).
inline constexpr char16_t CellFlowHeightAttributePattern[] =
    u"(?:<|\\s)height\\s*=\\s*[\"']?\\s*([0-9]+(?:\\.[0-9]+)?)\\s*(?:px)?\\s*(?:[\"']|\\s|>)";
inline constexpr char16_t CellFlowHeightDeclarationPattern[] =
    u"(?:^|[;\"'\\s])height\\s*:\\s*([0-9]+(?:\\.[0-9]+)?)px(?:\\s*[;!\"']|\\s|$)";
// Vertical paddings in px: the side declarations and the shorthand (top = first value, bottom =
// third value when present, else the first). Case-insensitive.
inline constexpr char16_t CellFlowPaddingSidePattern[] =
    u"(?:^|[;\"'\\s])padding-(top|bottom)\\s*:\\s*([0-9]+(?:\\.[0-9]+)?)px";
inline constexpr char16_t CellFlowPaddingShorthandPattern[] =
    u"(?:^|[;\"'\\s])padding\\s*:\\s*([0-9]+(?:\\.[0-9]+)?)px(?:\\s+([0-9]+(?:\\.[0-9]+)?)px)?"
    u"(?:\\s+([0-9]+(?:\\.[0-9]+)?)px)?(?:\\s+([0-9]+(?:\\.[0-9]+)?)px)?";

// ---- Building blocks ----

// The content width of a cell at W: max(W, 24) in a presentation table, else max(W, 40) capped
// by a positive MaxWidthPx.
float CellFlowContentWidth(const THtmlLayoutCell &ACell, float AWidth);
// Gap between neighbouring fragments: 0 for equal text/nested kinds, 1 between text and nested,
// 4 next to an image.
float CellFlowFragmentGap(THtmlCellFragmentKind APrevious, THtmlCellFragmentKind ANext);
// The heights plus the gaps between neighbours.
float SumCellFlowHeight(const THtmlCellFlowFragments &AFragments);
// 0 when the side is not among the cell's BorderEdges; else its side width, or the cell's
// BorderWidth when the side width is 0 (each at least 0).
float CellBorderSideWidth(const THtmlLayoutCell &ACell, THtmlBorderEdge ASide);
// A font tag with a size, a font size declaration with a visible number, or a size keyword.
bool HtmlHasExplicitFontSize(const QString &AHtml);
// An empty spacer cell of a presentation table: no flow at all.
bool IsBareFlowCell(const THtmlLayoutCell &ACell);
// Nothing to show and nothing to draw (tested after the fragments are built).
bool IsBlankFlowCell(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell,
                     const THtmlCellFlowFragments &AFragments);
// A presentational cell whose structured HTML is a table with a background image.
bool HtmlHasStructuredBackgroundTable(const THtmlLayoutCell &ACell, const QString &AStructuredHtml);
// The largest declared height (attribute or px declaration) outside images is above 1.5 and
// above the image height + 0.5.
bool HtmlDeclaresHeightAbove(const QString &AHtml, float AImageHeight);
// The largest declared top or bottom padding in px exceeds the cell's own by more than 0.5.
bool HtmlDeclaresVerticalPaddingAbove(const QString &AHtml, float APaddingTop, float APaddingBottom);
// The structured HTML is just the cell's image (maybe inside a link): it is shown as the image alone.
bool IsStructuredImageOnlyCell(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell,
                               const QString &AText, bool APreferStructured, const QString &AStructuredHtml);
// Occurrences of "<img" plus occurrences of "<picture" in the lower-cased text.
int HtmlHasImageMarkup(const QString &AHtml);

// ---- The flow ----

// The flow fragments of a cell for a content width (cached under "cell-flow|..."); never null.
THtmlCellFlowFragmentsRef BuildCellFlowFragments(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell,
                                                 const QString &AText, const QImage &ABitmap, float AWidth);
float MeasureCellFlowHeightCore(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell,
                                const QImage &ABitmap, float AWidth, bool ABitmapMode);
// The height of a cell at an outer width, without and with the decoded cell image.
float MeasureCellFlowHeight(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell, float AWidth);
float MeasureCellFlowHeightWithBitmap(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell,
                                      const QImage &ABitmap, float AWidth);
// Positions flow fragments in the text rectangle of a cell.
THtmlCellContentFragments LayoutCellContentFragments(IHtmlTableCellFlowContext &AContext, const THtmlLayoutCell &ACell,
                                                     const THtmlCellFlowFragments &AFlowFragments,
                                                     const TRectF &ATextRect);

// ---- The process-wide cell-flow cache ----

inline constexpr int CellFlowCacheMaxEntries = 1024;
inline constexpr int64_t CellFlowCacheMaxBytes = 67108864;  // 64 MiB

// 64 x fragments + 2 x characters of their texts, in 64 bits; 0 or less counts as 1, above
// 2147483647 counts as 2147483647.
int64_t EstimateCellFlowSizeFromCounts(int64_t AFragmentCount, int64_t ACharacterCount);
int64_t EstimateCellFlowFragmentsSize(const THtmlCellFlowFragments &AFragments);

// A hit makes the key the most recently used; the list is shared, not copied.
bool TryGetCachedCellFlow(const QString &AKey, THtmlCellFlowFragmentsRef &AFragments);
// Stores a list under a key that is not present yet (a present entry is neither replaced nor
// refreshed), then evicts the least recently used entries while over the bounds. A null list
// is stored as an empty one.
void StoreCachedCellFlow(const QString &AKey, THtmlCellFlowFragmentsRef AFragments);

// Inspection for tests and diagnostics: the cache's structures as seen under its lock.
struct THtmlCellFlowCacheStats {
  int64_t Entries = 0;         // keys of the dictionary
  int64_t RecencyEntries = 0;  // keys of the recency list
  int64_t TotalBytes = 0;      // the running total
  int64_t SumOfSizes = 0;      // the recorded sizes added up again
};
THtmlCellFlowCacheStats CellFlowCacheStats();
// Keys from least to most recently used.
std::vector<QString> CellFlowCacheKeysByRecency();
// Empties the cache (tests, memory pressure).
void ClearCellFlowCache();

} // namespace kivHtml
