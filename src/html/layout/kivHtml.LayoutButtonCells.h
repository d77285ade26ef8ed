#pragma once
// Cell predicates of the mail layout's cell builder: is a cell only a button (with the heights
// of the no-break-space spacer lines around its link), a column of a template builder's grid, a
// spacer, a cell whose text blocks share one alignment, or a cell whose single child is a row of
// inline blocks; the width of one border edge; and the append of a finished cell to the pending
// row block.
//
// The routines read the tree and resolve styles with the build state's style sheet; every walk
// is iterative (cells nest a million elements deep).
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;

// The largest line height of the no-break-space lines before a cell's first link and after it.
struct THtmlSpacerLineHeights {
  float Before = 0;
  float After = 0;
};

// Appends the cell's text and the cell to the pending row block.
void AppendPendingRowCell(const THtmlLayoutCell &ACell, THtmlLayoutBuildState &AState);
float BorderSideWidth(const THtmlResolvedStyle &AStyle, THtmlBorderEdge AEdge);
// Resets and measures ASpacers as a side effect, whatever the answer.
bool IsButtonOnlyCell(const THtmlNode *ACell, const THtmlResolvedStyle &ACellStyle, THtmlSpacerLineHeights &ASpacers,
                      THtmlLayoutBuildState &AState);
// Links with an address, all to the same address (A-Z folded); false without one.
bool CollectButtonLinks(const THtmlNode *ANode, int &ALinkCount, bool &AAnyPercentWide, THtmlLayoutBuildState &AState);
void MeasureSpacerLineHeights(const THtmlNode *ANode, const THtmlResolvedStyle &AContext, bool &ALinkSeen,
                              THtmlSpacerLineHeights &ASpacers, THtmlLayoutBuildState &AState);
// The raw text of the subtree outside links.
QString LinkFreeText(const THtmlNode *ANode);
bool IsInButtonContainer(const THtmlNode *ANode);
bool CellSpansAllColumns(const THtmlNode *ACell);
bool IsBuilderTemplateColumn(const THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);
bool SingleChildInlineBlockRowHtml(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, QString &AMarkup,
                                   THtmlLayoutBuildState &AState);
bool UniformBlockAlignment(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, THtmlTextAlign &AAlignment,
                           THtmlLayoutBuildState &AState);
bool HasInlineContent(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState);
bool HasTextOutsideTables(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState);
bool LinkHasBackground(const THtmlNode *ANode, const QString &AHref, THtmlLayoutBuildState &AState);
bool CellSpacerHeight(const THtmlNode *ACell, const THtmlResolvedStyle &AStyle, float &AHeight, THtmlLayoutBuildState &AState);

} // namespace kivHtml
