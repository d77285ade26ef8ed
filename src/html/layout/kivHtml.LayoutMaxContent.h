#pragma once
// Max-content width of markup, from the DOM and the cascade: the width its content takes when
// no line breaks but the forced ones. A table of markup cells needs it to share its columns and
// to shrink when it has no width of its own (a row of social icons is as wide as its icons and
// labels, not the whole line), and only the nested layout of a cell's markup would know it
// otherwise, which comes too late for the table's own columns.
//
// The estimate follows the browser's rules for the common mail content: text on one line per
// paragraph in its own font (the installed text measurer), images and boxes of a fixed width,
// inline boxes side by side, blocks one under another, table rows as the sum of their cells.
// What it cannot know (an image without a width, a form control, a frame) makes the whole answer
// unknown, so callers keep their old rule there. A node budget bounds the work on huge markup.
#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;
class THtmlCssStylesheet;

// Nodes one estimate visits at most; past it the answer is unknown.
inline constexpr int KMaxContentNodeBudget = 4000;
// Element levels one estimate descends at most; deeper content is unknown.
inline constexpr int KMaxContentDepth = 64;

// The max-content width of AElement's children laid out in AElement's content box, AStyle being
// AElement's own style; -1 when unknown. Styles come from the published computed-style map when
// the layout runs, else from the cascade against AStylesheet.
double EstimateChildrenMaxContentWidth(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                                       THtmlCssStylesheet *AStylesheet);
// The margin box of AElement itself under its parent's style; -1 when unknown.
double EstimateElementMaxContentWidth(const THtmlNode *AElement, const THtmlResolvedStyle &AParentStyle,
                                      THtmlCssStylesheet *AStylesheet);

} // namespace kivHtml
