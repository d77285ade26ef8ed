#pragma once
// Rewrites of mail-template structure that the layout walker lays out again as nested HTML: the
// outermost tables of a subtree, tests for plain content tables, a scope wrapper that keeps an
// element's attributes but neutralises its box, and two or three tables floated with align
// merged into one row of a full-width table.
//
// MergeAlignedSiblingTables changes two attributes of a table for one serialization and puts
// them back on every path; the tree belongs to the thread that lays it out.
#include <QString>

#include <functional>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;
class THtmlCssStylesheet;
struct THtmlLayoutBuildState;

QString CollectStyledTablesHtml(const THtmlNode *ANode, const THtmlResolvedStyle &AStyle, THtmlCssStylesheet *AStylesheet);
QString CollectTablesHtmlWithSourceIds(const THtmlNode *ANode);
bool IsPlainDataTable(const THtmlNode *ATable);
bool IsPlainSingleColumnTable(const THtmlNode *ATable);
QString WrapScopedChildren(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle, THtmlCssStylesheet *AStylesheet);
// Empty when the children do not qualify.
QString MergeAlignedSiblingTables(THtmlNode *ANode, const THtmlResolvedStyle &AStyle, THtmlCssStylesheet *AStylesheet);
QString SerializeAtFullWidth(THtmlNode *ATable, const THtmlResolvedStyle &AParentStyle, THtmlCssStylesheet *AStylesheet);

// "#rrggbb" of the colour's red, green and blue.
QString ColorToHexRgb(TAlphaColor AColor);
bool TryParsePercentText(const QString &AText, double &AValue);
bool TryParsePxText(const QString &AText, double &AValue);
// With a build state the joined texts of the subtree are kept for the run.
bool IsBlankSpacerNode(const THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);

// Tests only: called inside SerializeAtFullWidth while the attributes are changed.
void SetFullWidthSerializeHookForTest(std::function<void()> AHook);

} // namespace kivHtml
