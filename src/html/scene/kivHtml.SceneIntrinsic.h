#pragma once
// Intrinsic widths of nested HTML and of layout blocks. A fragment is laid out once at the
// document width, each resulting block (and each nested table through the table group metrics)
// reports its minimum and preferred width, auto-sized images add theirs, and the clamped pair is
// cached under the fragment's key (its digest, the embedded styles, the probe width and the image
// generation).
//
// Laying out a fragment can reach a table cell that asks for the same fragment again; a
// per-thread guard answers such a recursive request with 48 / 80 at once, which ends the
// recursion. The guard mark is removed on every way out.
#include <QString>

#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneModel.h"

namespace kivHtml {

// Positive minimum widths are clamped to 48..1200, positive preferred widths to max(min, 80)..1200.
constexpr float KHtmlIntrinsicMinFloor = 48.0f;
constexpr float KHtmlIntrinsicPreferredFloor = 80.0f;
constexpr float KHtmlIntrinsicMaxWidth = 1200.0f;

void ExtractNestedHtmlIntrinsicWidths(const QString &AHtml, float &AMinWidth, float &APreferredWidth);
float NestedHtmlPreferredWidth(const QString &AHtml);
void BlockIntrinsicWidths(const THtmlLayoutBlock &ABlock, float &AMinWidth, float &APreferredWidth);
// The natural width of the widest auto-sized image; APercentImageWidth the widest width of an
// image sized in percent (its width attribute, capped by its max-width).
float NestedImageMinWidth(const QString &AHtml, float &APercentImageWidth);
float ShrinkToFitBlockWidth(const THtmlLayoutBlock &ABlock, float AAvailableWidth);
bool HasExplicitBlockWidth(const THtmlLayoutBlock &ABlock);
QString BlockRunsPlainText(const THtmlLayoutRuns &ARuns);
float BlockHorizontalChrome(const THtmlLayoutBlock &ABlock);
float CellHorizontalChrome(const THtmlLayoutCell &ACell);
float OuterWidthForBoxSizing(THtmlBoxSizingKind AKind, float AChrome, float AWidth);
// The hints completed from the image's natural size; 16 x 16 when nothing is known; 1..32768.
void ResolveInlineImageDimensions(const QString &AImageKey, float AWidthHint, float AHeightHint, float &AWidth,
                                  float &AHeight);
float MeasureLongestTokenWidthCached(const QString &AText, float AFontSize, TFontStyles AStyles,
                                     const QString &AFontFamily, float ALetterSpacing);
// The probe width of nested layout: the thread's document width, else the active viewer's, else 1200.
float NestedIntrinsicProbeWidth();
QString MakeNestedIntrinsicFragmentKey(const QString &AHtml);

} // namespace kivHtml
