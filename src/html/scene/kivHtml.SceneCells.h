#pragma once
// Which of its three contents a table cell is laid out from (flat text and runs, its own inner
// markup ContentHtml, the markup the layout prepared for nested rendering NestedHtml), whether it
// is a compact call-to-action button, its plain text, how wide its image may be and the
// measurement keys that describe it. Mail templates built with column builders, nested
// presentation tables, button wrappers and spacer images make a naive choice look wrong; the
// thresholds below are tuned on such mail.
//
// Marker counting folds A-Z only: "<p" also matches "<pre" and "<picture", "<h" matches "<hr",
// "<a" every tag name starting with a. Counting stops at the caller's stop value, so scans of
// long mail end early.
#include <QImage>
#include <QString>

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneModel.h"

namespace kivHtml {

// The longest HTML a cell uses as its structured HTML (code units); also the nested-HTML limit.
constexpr qsizetype KHtmlCellStructuredHtmlLimit = 2097152;
// ContentHtml at least this long never wins against a nested table by its text alone.
constexpr qsizetype KHtmlCellContentHtmlHugeLength = 12288;

// 1-based position of the lower-case marker at or after AStart under A-Z folding; 0 when none,
// for an empty marker or a start below 1. Allocates nothing.
qsizetype FindHtmlMarker(QStringView AMarker, QStringView AText, qsizetype AStart);
// Non-overlapping occurrences of the marker (folded), stopping once AStopAfter is reached; 0 for
// an empty text or marker or AStopAfter <= 0.
int CountHtmlMarker(QStringView AHtml, QStringView AMarker, int AStopAfter);
// Visible code units of markup: style and script blocks and tags become spaces, no-break-space
// entities spaces, zero-width non-joiners and emoji markers go; blanks are not counted.
int CountVisibleHtmlChars(const QString &AHtml);
bool HasMoreVisibleHtmlText(const QString &AHtmlA, const QString &AHtmlB);

QString GetCellStructuredHtml(const THtmlLayoutCell &ACell);
bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &ACell, const QString &AStructuredHtml);
bool HtmlHasComplexIntrinsicLayoutStructure(const QString &AHtml);
bool IsCompactActionCell(const THtmlLayoutCell &ACell);
bool HasCompactActionLinkChrome(const THtmlLayoutCell &ACell);
bool IsCompactLinkHtml(const THtmlLayoutCell &ACell, const QString &APlainText, const QString &AStructuredHtml);
bool ShouldPreserveCompactPreferredWidth(const THtmlLayoutCell &ACell, const QString &AStructuredHtml);
QString BuildCellPlainText(const THtmlLayoutCell &ACell);
THtmlLayoutRun BuildPlainCellTextRun(const THtmlLayoutCell &ACell, const QString &AText);
// The same from a block; the run links to the block's MetaUrl (button labels).
THtmlLayoutRun BuildBlockTextRun(const THtmlLayoutBlock &ABlock, const QString &AText);
float ResolveCellImageWidthHint(const THtmlLayoutCell &ACell, float AContentWidth);
float ResolveCellImageContentWidth(const THtmlLayoutCell &ACell, float AContentWidth);
bool HtmlHasMediaMarkers(const QString &AHtml);
// RunsHaveImage (an image run with an address) is the layout's (kivHtml.LayoutCellRuns).
bool CellHasMedia(const THtmlLayoutCell &ACell);
bool BlocksHaveMedia(const THtmlLayoutBlocks &ABlocks);
// Measurement keys; cells with media add the image generation, so their values are redone when
// natural sizes change. A null bitmap gives the plain height key.
QString MakeCellParagraphsKey(const THtmlLayoutCell &ACell, float AWidth);
QString MakeCellHeightKey(const THtmlLayoutCell &ACell, float AWidth);
QString MakeCellHeightWithBitmapKey(const THtmlLayoutCell &ACell, float AWidth, const QImage &ABitmap);
bool IsNestedHtmlWithinLimit(const QString &AHtml);
// Text height through the shared measurement cache.
float MeasureTextHeightCached(const QString &AText, float AWidth, float AFontSize, TFontStyles AStyles,
                              const QString &AFontFamily);

// ---- Cell tests and shared measuring of the single-column stack ----

// HasVisibleText(QString) lives beside the editor's node test (kivHtml.EditorBlocks).
bool RunsHaveContent(const THtmlLayoutRuns &ARuns);
bool IsSpacerCell(const THtmlLayoutCell &ACell);
bool IsBareImageCell(const THtmlLayoutCell &ACell);
// Cell heights through the shared flow context (and its cache).
float MeasureCellContentHeight(const THtmlLayoutCell &ACell, float AWidth);
float MeasureCellContentHeightWithBitmap(const THtmlLayoutCell &ACell, const QImage &ABitmap, float AWidth);
// Shaped text width through the shared measurement cache.
float MeasureTextWidth(const QString &AText, float AFontSize, TFontStyles AStyles, const QString &AFontFamily,
                       float ALetterSpacing);

} // namespace kivHtml
