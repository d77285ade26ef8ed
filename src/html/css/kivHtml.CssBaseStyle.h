#pragma once
// The base style of a node: what it has before any style-sheet rule applies. The inherited part
// of the parent's style, the user-agent defaults of its tag, the look of form controls, its
// inline style attribute, the presentational attributes of e-mail HTML (bgcolor, align, width,
// cellpadding, font ...) and a few display heuristics for mail templates. Without a style sheet
// this is a node's final style.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;

void ResolveHtmlNodeBaseStyle(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlResolvedStyle &AStyle);
void ApplyFormControlDefaultStyle(const THtmlNode *ANode, THtmlResolvedStyle &AStyle);
bool IsBlockLevelTagName(const QString &ALowerTagName);
// Iterative: element descendants of any depth.
bool HasBlockLevelDescendant(const THtmlNode *ANode);
THtmlListStyleType DefaultListStyleForNesting(const THtmlNode *ANode);
void ApplyListTypeAttribute(const THtmlNode *AList, const THtmlNode *AItem, THtmlResolvedStyle &AStyle);

} // namespace kivHtml
