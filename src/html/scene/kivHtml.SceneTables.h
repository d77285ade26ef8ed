#pragma once
// A run of table-row blocks solved for the scene: the table box, the table width (cached column
// widths reused while they still fit), the column widths, the row heights, the cell arrays and
// the solver trace; then copied into the table's paint item.
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneAutoTables.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.SceneTableMetrics.h"
#include "html/scene/kivHtml.SceneViewer.h"

namespace kivHtml {

// AWidth is the width of the flow the table sits in, AFastPathWidth the outer width the
// single-column fast path may widen into, AAvailableWidth the width offered to the table at AX.
void SolveTableBlockLayout(const THtmlLayoutBlocks &ARows, const THtmlTableGroupMetricsMap &AMetrics,
                           IHtmlSceneViewer *AViewer, THtmlSolvedTableLayout &ALayout, int ABlockIndex,
                           const THtmlLayoutKernel &AKernel, float AWidth, float AFastPathWidth, float AAvailableWidth,
                           float ATop, float AX);
void ApplySolvedTableToPaintItem(THtmlPaintItem &AItem, const THtmlSolvedTableLayout &ALayout);

} // namespace kivHtml
