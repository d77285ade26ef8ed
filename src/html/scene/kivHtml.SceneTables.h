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

// Table runs kept from earlier scene builds of the same block list. A document built again (a
// warm-up, a rebuild at the same width) solves each of its tables again although nothing the
// solver reads has changed, and a mail of a few megabytes asks for more cell heights, keys and
// intrinsic widths than the shared caches keep, so a later build finds little of them. A run's
// item is kept for the block list it came from, which is held so that its buffer can neither
// change nor be reused while kept (the same buffer and length are then the same blocks), under
// its start, the widths, the place and the kernel box it was solved for. Only builds without a
// viewer and without table metrics keep runs, and only while the scene context, the text
// measurer, the screen size and the image state (generations and natural sizes) are the ones
// the document's runs were solved under; the runs of the two documents built last are kept.
struct THtmlKeptTableRunPlace {
  int StartIndex = 0;
  float Width = 0, AvailableWidth = 0, X = 0, Top = 0;
  bool HasFragment = false;
  TRectF FragmentBorder, FragmentContent;
};
THtmlKeptTableRunPlace KeptTableRunPlace(const THtmlLayoutKernel &AKernel, int AStartIndex, float AWidth,
                                         float AAvailableWidth, float AX, float ATop);
// The item as the solve left it (its kind and what ApplySolvedTableToPaintItem sets; the fields
// of the run's first block are the caller's, on either way).
bool FindKeptTableRun(const THtmlLayoutBlocks &ABlocks, const THtmlKeptTableRunPlace &APlace, int &ALastIndex,
                      THtmlPaintItem &AItem);
void KeepTableRun(const THtmlLayoutBlocks &ABlocks, const THtmlKeptTableRunPlace &APlace, int ALastIndex,
                  const THtmlPaintItem &AItem);
// Drops every kept run (the scene's finalisation, tests).
void ClearKeptTableRuns();
int KeptTableRunCount();
// Runs taken from the kept ones since the process started.
int64_t KeptTableRunHits();

} // namespace kivHtml
