#pragma once
// The layers mail builders wrap around content: section divs with builder classes, one-cell
// tables that only centre or colour, divs that only hold tables. The walker collapses a one-cell
// wrapper into its cell with the two styles merged, offers builder sections for promotion, emits
// decorated or sized boxes as one container block and walks through plain table wrappers.
//
// The style passed with a node is the walker's style of that node. Styles resolved here use the
// walker's style sheet (the build state's). GetInheritedContainerBackground resolves each
// ancestor once per run through the build state. Every walk is iterative.
#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;
struct THtmlLayoutBuildState;

bool IsMailSectionContainer(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                            THtmlLayoutBuildState *AState = nullptr);
bool HasStructuredContent(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
// Emit the element as one container block with nested HTML.
bool IsBoxedContentContainer(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                             THtmlLayoutBuildState *AState = nullptr);
// A one-cell element displayed as a table whose cell holds a table or builder content; the cell
// and its style (resolved with AStyle) are handed back. The cell is null and the style the
// default one when the result is false.
bool MatchSingleCellWrapperTable(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, const THtmlNode *&ACell,
                                 THtmlResolvedStyle &ACellStyle, THtmlLayoutBuildState *AState = nullptr);
// A one-cell table that only wraps its cell: its cell and the merged style the cell's children
// are walked with.
bool MatchCollapsibleSingleCellTable(const THtmlNode *ATable, const THtmlResolvedStyle &AStyle, const THtmlNode *&ACell,
                                     THtmlResolvedStyle &AMerged, THtmlLayoutBuildState *AState = nullptr);
// The child's style with what the wrapper adds: its own fields where the child has none, the
// larger radius, flags or-ed, opacity, scales and brightness multiplied, offsets added.
void MergeWrapperStyle(const THtmlResolvedStyle &AWrapper, const THtmlResolvedStyle &AChild, THtmlResolvedStyle &AMerged);
// The background colour of the innermost coloured container element above the node; 0 when
// that container is rounded or there is none. With a state each ancestor is resolved once.
TAlphaColor GetInheritedContainerBackground(const THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);
// An undecorated, unsized center, div, section or article that only wraps tables.
bool IsTransparentTableWrapper(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                               THtmlLayoutBuildState *AState = nullptr);

} // namespace kivHtml
