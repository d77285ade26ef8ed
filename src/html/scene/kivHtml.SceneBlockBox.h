#pragma once
// The horizontal box of a layout block in the scene (where its border box starts, how wide it and
// its content are), and the cheap height and minimum-width estimates that place a block beside
// floats.
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneAutoTables.h"
#include "html/scene/kivHtml.SceneModel.h"

namespace kivHtml {

class IHtmlSceneViewer;

void ResolveBlockBox(const THtmlLayoutBlock &ABlock, const THtmlLayoutKernel &AKernel, int ABlockIndex,
                     float &AContentWidth, float &ABoxWidth, float &ABoxLeft, float AAvailableWidth, float AOriginX);
float ListMarkerGap(const THtmlLayoutBlock &ABlock);
float BlockMinimumWidth(const THtmlLayoutBlock &ABlock, float AAvailableWidth);
float ClampToBlockMaxHeight(float AHeight, const THtmlLayoutBlock &ABlock);
float BlockFontSizeOrDefault(const THtmlLayoutBlock &ABlock);
TFontStyles BlockFontStyles(const THtmlLayoutBlock &ABlock);
bool IsTextBlockKind(THtmlLayoutBlockKind AKind);
float EstimateBlockHeight(const THtmlLayoutBlock &ABlock, IHtmlSceneViewer *AViewer,
                          const THtmlTableGroupMetricsMap &AMetrics, int ABlockIndex, const THtmlLayoutKernel &AKernel,
                          float AAvailableWidth);
float EstimateBlockMinWidth(const THtmlLayoutBlock &ABlock, const THtmlTableGroupMetricsMap &AMetrics,
                            const THtmlLayoutKernel &AKernel, int ABlockIndex, float AAvailableWidth);

} // namespace kivHtml
