#include "html/scene/kivHtml.SceneAutoTables.h"

namespace kivHtml {

// Answers without table metrics: the metrics builder replaces these.
THtmlTableGroupMetricsMap BuildAutoTableMetrics(const THtmlLayoutBlocks &ABlocks, bool AIncludeSingleColumnStacks,
                                                float AWidth)
{
  Q_UNUSED(ABlocks);
  Q_UNUSED(AIncludeSingleColumnStacks);
  Q_UNUSED(AWidth);
  return {};
}

float MeasureCellParagraphHeight(const THtmlLayoutCell &ACell, float AWidth)
{
  Q_UNUSED(ACell);
  Q_UNUSED(AWidth);
  return 0;
}

} // namespace kivHtml
