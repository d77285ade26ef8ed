#pragma once
// Image, rule, button and container blocks each become exactly one paint item; the builders
// decide the item's rectangle and style and where the flow continues below it. Top-level builds
// (the viewer's own document) use larger spacing and minimum sizes than nested fragments.
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.SceneViewer.h"

namespace kivHtml {

struct THtmlBlockItemArgs {
  bool TopLevel = false;
  IHtmlSceneViewer *Viewer = nullptr;
  int BlockIndex = -1;
  const THtmlLayoutKernel *Kernel = nullptr;
  float AvailableWidth = 0;
  float X = 0;
  float Top = 0;
};

bool BuildKernelBlockItems(const THtmlLayoutBlock &ABlock, const THtmlBlockItemArgs &AArgs, float &AFlowBottom,
                           THtmlPaintItem &AItem);
void BuildRuleItem(const THtmlLayoutBlock &ABlock, const THtmlBlockItemArgs &AArgs, float &AFlowBottom,
                   THtmlPaintItem &AItem);
void BuildButtonItem(const THtmlLayoutBlock &ABlock, const THtmlBlockItemArgs &AArgs, float &AFlowBottom,
                     THtmlPaintItem &AItem);
void BuildImageItem(const THtmlLayoutBlock &ABlock, const THtmlBlockItemArgs &AArgs, float &AFlowBottom,
                    THtmlPaintItem &AItem);
void BuildNestedContainerItem(const THtmlLayoutBlock &ABlock, const THtmlBlockItemArgs &AArgs, float &AFlowBottom,
                              THtmlPaintItem &AItem);

// The clip-path inset of the block on the item's rectangle (LocalClipRect, HasLocalClipRect only
// for a rectangle with area); false and an empty rectangle without an inset.
bool ComputeClipPathInsetRect(const TRectF &ARect, const THtmlLayoutBlock &ABlock, TRectF &AClipRect);
void ApplyClipPathInset(THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock);
// Transform, filter, isolation, position and z-index of the block.
void CopyBlockEffectFields(THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock);
// Background size, repeat and position of the block.
void CopyBlockBackgroundFields(THtmlPaintItem &AItem, const THtmlLayoutBlock &ABlock);

} // namespace kivHtml
