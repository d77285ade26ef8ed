#pragma once
// The scene of one laid-out document: the blocks are placed one under the other with collapsing
// margins, floats at the sides, runs of table rows as one table item each, text laid out into
// tokens and absolutely positioned blocks placed after the flow.
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneAutoTables.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/text/kivHtml.InlineLayout.h"

namespace kivHtml {

// Where floats stop counting whole pixels: scene coordinates stay within this distance of 0.
constexpr float KHtmlSceneCoordinateLimit = 16777216.0f;

// Items is cleared and refilled (PaintOrder = index); the result is the content height. Blocks is
// never changed. ATableMetrics, when given, seeds the build's table metrics (the viewer passes
// the document's BuildAutoTableMetrics); without it every table is solved from its rows (or, at
// the top level, found again where an earlier build of the same blocks solved it: SceneTables).
// AFlowEnd, when given, receives where the block flow ends (below the last block's bottom margin
// and what its content reached below its item), which the result hides behind a lower item.
float BuildSceneBlock(const THtmlLayoutBlocks &ABlocks, bool ATopLevel, IHtmlSceneViewer *AViewer,
                      THtmlPaintItems &AItems, const THtmlLayoutKernel &AKernel, float AWidth,
                      const THtmlTableGroupMetricsMap *ATableMetrics = nullptr, float *AFlowEnd = nullptr);

bool BuildTableBlockItems(const THtmlLayoutBlocks &ABlocks, int AStartIndex, const THtmlTableGroupMetricsMap &AMetrics,
                          int &ALastIndex, float &AFlowBottom, THtmlPaintItem &AItem, const THtmlLayoutKernel &AKernel,
                          IHtmlSceneViewer *AViewer, float AWidth, float AAvailableWidth, float AX, float ATop,
                          bool AKeepRuns = false);
void LayoutBlockTextItems(const THtmlLayoutBlock &ABlock, const THtmlTextFlowExclusions &AExclusions,
                          THtmlPaintItem &AItem, float AWidth, float ATop, float AX);

// A warm build (no viewer, SceneThreadContext().WarmBuild) of a long top-level block list has
// helper threads build the nested scenes and table runs of the blocks just ahead of its walk, so
// that the walk finds them in the shared caches: the walk places every block after the one before
// it, but what a container's markup or a table's cells come to depends only on their width and
// content, which the kernel already gave. The helpers keep no table runs or text layouts and hand
// nothing to the walk but the caches' entries, so the scene is the one a walk alone builds.
// Threads: -1 (the default) picks them by the processor count, 0 turns the helpers off.
void SetSceneBlockPrefetchThreads(int AThreads);
int SceneBlockPrefetchThreads();
// Blocks the helpers have built ahead since the start or the last reset (for tests and benches).
int64_t SceneBlockPrefetchCount();
void ResetSceneBlockPrefetchCount();

// Blocks whose lengths are not finite or lie beyond the coordinate limit, with those lengths
// replaced (not finite: 0; else clamped); untouched blocks stay shared with the input.
THtmlLayoutBlocks SanitizeSceneBlocks(const THtmlLayoutBlocks &ABlocks);
// The item's rectangles and its tokens' rectangles within the coordinate limit.
void ClampPaintItemGeometry(THtmlPaintItem &AItem);

} // namespace kivHtml
