#pragma once
// The gate of container promotion and the card shapes it refuses. A mail template's centred
// card (an image or a few links in a decorated or sized one-cell table) reads better laid out
// in the flow than as a box of nested HTML, and so do bare wrapper cells; single-column wrapper
// tables are what the walker offers for promotion.
//
// Styles are resolved with the walker's style sheet (the build state's; without a state, with
// no sheet), from the default style where a probe says so. With a build state the counts and
// texts of a subtree are kept for the run. Every walk is iterative.
#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;
struct THtmlLayoutBuildState;

// The attribute and value with which promoted subtrees are marked: such a node is never
// promoted again.
inline constexpr char16_t HtmlPromotedContainerSourceAttribute[] = u"data-htmlviewer-promoted-container-source";

// A td or th that only wraps one visible table: no background, border, radius or shadow.
bool IsBareTableWrapperCell(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
// A decorated, centred single-cell card of at most four rows.
bool IsDecoratedCardTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState = nullptr);
// A wide, centred media or link card that is the only visible child of its scope wrapper.
bool IsScopedCardTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState = nullptr);
// A wide, centred card held by a bare wrapper cell.
bool IsWrappedCardTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState = nullptr);
// A wide, centred media or link card by the walker's style of the table.
bool IsCenteredCardTable(const THtmlNode *ATable, const THtmlResolvedStyle &ATableStyle,
                         THtmlLayoutBuildState *AState = nullptr);
// A single-column wrapper table to offer for promotion.
bool IsLayoutWrapperTable(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                          THtmlLayoutBuildState *AState = nullptr);
// The element may be promoted to a container block: not marked, not a card or bare wrapper,
// not running text, not a row of builder columns, and not too large.
bool IsPromotedContainerSource(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);

} // namespace kivHtml
