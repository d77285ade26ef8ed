#pragma once
// Image, rule, button and container blocks each become exactly one paint item; the builders
// decide the item's rectangle and style and where the flow continues below it. Top-level builds
// (the viewer's own document) use larger spacing and minimum sizes than nested fragments.
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/text/kivHtml.InlineLayout.h"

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

// What the text layout of a text block gave: its tokens, the text's height and where a text cut
// at a fixed height stopped.
struct THtmlKeptBlockText {
  THtmlTextLayoutTokens Tokens;
  float Height = 0;
  bool Truncated = false;
  THtmlTextLayoutBreakToken BreakToken;
};

// Text layouts kept from an earlier build of the same block list at the top level without a
// viewer (the list is held, so an equal address means equal blocks): found again for the block
// at the same index laid out in a document of the same width (which resolves its percent
// paddings and nested margins) at the same width, top, left edge and float exclusions (to the bit)
// while nothing else the layout reads changed (text measurer, scene context, device size, image
// generations and natural sizes). The two block lists built last are kept.
bool KeepsBlockTexts(bool ATopLevel, IHtmlSceneViewer *AViewer);
bool FindKeptBlockText(const THtmlLayoutBlocks &ABlocks, int AIndex, float ADocumentWidth,
                       const THtmlTextFlowExclusions &AExclusions, float AWidth, float ATop, float AX,
                       THtmlKeptBlockText &AText);
void KeepBlockText(const THtmlLayoutBlocks &ABlocks, int AIndex, float ADocumentWidth,
                   const THtmlTextFlowExclusions &AExclusions, float AWidth, float ATop, float AX,
                   const THtmlKeptBlockText &AText);
void ClearKeptBlockTexts();
// Text layouts taken from kept ones since the process started (tests).
int64_t KeptBlockTextHits();

} // namespace kivHtml
