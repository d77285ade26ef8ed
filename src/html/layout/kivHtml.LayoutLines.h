#pragma once
// Estimated line boxes: a text-bearing block's runs are walked character by character with
// average character widths (no shaping) and broken into lines of a width and a height. The
// kernel turns the lines into line-box fragments under the block's fragment.
#include "html/layout/kivHtml.LayoutRecords.h"

#include <cstdint>

namespace kivHtml {

struct THtmlKernelWork;

// Widths and heights of the lines of ABlock at AAvailable (both cleared first); nothing for a
// block that is not text-bearing, at least one line for one that is.
void EstimateBlockLineBoxes(const THtmlLayoutBlock &ABlock, THtmlFloatArray &AWidths, THtmlFloatArray &AHeights,
                            float AAvailable);
// Line boxes of block AIndex under fragment AFragment, unless it has some already.
void AddBlockLineFragments(THtmlKernelWork &AWork, int32_t AIndex, int32_t AFragment);
// Final sweep: line boxes for every text-bearing block whose fragment has none.
void AddMissingLineFragments(THtmlKernelWork &AWork);

} // namespace kivHtml
