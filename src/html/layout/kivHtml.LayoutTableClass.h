#pragma once
// Predicates that tell a mail template's layout tables (wrappers, centring tables, one-cell
// boxes, column rows, spacer rows) from real data tables. Pure functions of the node tree; only
// the visible-children probes they build on resolve styles. Every walk is iterative.
#include <QString>
#include <QStringList>

namespace kivHtml {

class THtmlNode;
struct THtmlLayoutBuildState;

bool IsTableSectionTag(QStringView ATag);
// The element's only row, counting direct rows and the rows of its sections (a section must hold
// exactly one row itself, an empty one fails).
bool FindSingleTableRow(const THtmlNode *AElement, const THtmlNode *&ARow);
// The only cell of a one-row table, without spans and without loose text.
bool FindSingleTableCell(const THtmlNode *ATable, const THtmlNode *&ACell);
bool HasBuilderBlockClass(const THtmlNode *ATable);
bool IsStructuralLayoutTable(const THtmlNode *ATable);
// With a build state the answer is kept per node for the run (the card, wrapper and section
// probes ask it of every table several times).
bool IsLayoutTable(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
// With a build state the answers for every table of the subtree are computed in one pass and
// kept for the run (also for HasStyledRows, IsArticleTable and HasColumnBuilderClass).
bool IsSingleColumnTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState = nullptr);
int CountStyledRowsAndCells(const THtmlNode *ANode);
bool IsArticleTable(const THtmlNode *ATable, THtmlLayoutBuildState *AState = nullptr);
bool IsSoleContentChain(const THtmlNode *ATable);
bool HasColumnBuilderClass(const THtmlNode *AElement, THtmlLayoutBuildState *AState = nullptr);
bool ExplicitRowHeight(const THtmlNode *AElement, float &AHeight);
bool IsStyledRowOrCell(const THtmlNode *AElement);
bool IsSeparatorRowOrCell(const THtmlNode *AElement);
bool HasStyledRows(const THtmlNode *ATable, THtmlLayoutBuildState *AState = nullptr);

// The lower-cased (ASCII) text contains one of the lower-case fragments.
bool ContainsAnyFragment(const QString &ALowerText, const QStringList &AFragments);

} // namespace kivHtml
