#pragma once
// Container promotion: the layout walker offers each decorated box of a mail template (hero,
// coloured section, padded card, centred column) to TryAppendContainerBlock. A box that passes the
// shape tests becomes one container block whose nested HTML is laid out on its own; one that fails
// is laid out inline. Data-heavy tables, flowing text and marketing trees stay out. Each decision
// about a styled box goes to the "MAILHTML" log, formatted only when logging is on.
//
// The content probes here are also asked by the table-row builder. The answers that the walker
// asks again at every level of a template (compact text, compact multi-column tables) are
// computed for a whole subtree in one pass and kept in the build state for the run.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;
struct THtmlMarkupBudget;

bool IsStyledContainerCandidate(const THtmlNode *AElement);
bool TryAppendContainerBlock(const THtmlResolvedStyle &AStyle, THtmlLayoutSectionKind ASectionKind, const QString &AHtml,
                             bool AForce, const THtmlNode *AElement, THtmlLayoutBuildState &AState);
// The markup a promoted box is laid out from: its children, or for a table the table itself
// marked as a promoted source (the nested layout then walks its cell's content). With a budget
// the text is not built past the container limit: empty with the budget oversized instead.
QString PromotedContainerHtml(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState,
                              THtmlMarkupBudget *ABudget = nullptr);

bool IsCompactTextContent(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
bool HasCompactMultiColumnTable(const THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);
bool IsImageOnlyContent(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState);
bool IsSingleImageTable(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
// With a build state the markup test (a no-break space or a line break in the box's serialization)
// is answered for the whole subtree at once.
bool IsDecoratedBox(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState *AState = nullptr);
bool HasVisibleContent(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlLayoutBuildState &AState);
bool HasVisibleNonImageContent(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                               THtmlLayoutBuildState &AState);

bool ContainsTable(const THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);
bool ContainsImage(const THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);
bool HasTableStructureChild(const THtmlNode *ANode);
bool HasImageWithoutWidth(const THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);

} // namespace kivHtml
