#pragma once
// Flex layout of a container's child blocks inside a content rectangle: lines, grow and shrink,
// justification and cross alignment. The container is laid out once per rectangle and kernel
// run; every item and the container's height read that one result.
#include "html/layout/kivHtml.LayoutKernel.h"

#include <vector>

namespace kivHtml {

// The whole flex layout of container K in AR: one placement per child, in children order.
void ComputeFlexContainerLayout(THtmlKernelWork &AWork, int32_t K, const TRectF &AR,
                                std::vector<THtmlFlexItemPlacement> &APlacements);
// Geometry of item g of container K in AR. The line rectangle is reset to (R.Left, R.Top,
// R.Right, R.Top) and the line number to 0 on entry; the other outputs are written only when g
// is one of K's children. Returns whether it is.
bool LayoutFlexItem(THtmlKernelWork &AWork, int32_t K, int32_t g, const TRectF &AR, TRectF &ALineRect,
                    int32_t &ALineNumber, float &AY, float &AX, float &ABlockSize, float &AInlineSize);
// The flex-line fragment of line AK of container K under fragment C (created or grown); -1 for
// an invalid block or a negative line number.
int32_t GetOrAddFlexLineFragment(THtmlKernelWork &AWork, int32_t K, int32_t C, const TRectF &ARect, int32_t AK);

} // namespace kivHtml
