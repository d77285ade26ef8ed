#pragma once
// Read-only probes of the mail-template heuristics: scope markers, visible children, capped
// counts of tags, classes and styles, node text and text samples. None of them changes the tree
// or a style; they run on the thread that lays the tree out.
//
// Conventions shared with the table and container heuristics: tags compare with A-Z folding,
// "trimmed" removes characters up to U+0020, "lower case" is ASCII only, lengths are UTF-16
// units. A capped count with limit L walks the element descendants depth first and stops as soon
// as it reaches L, so its answer is at most L. Every walk here is iterative: mail nests a million
// elements deep.
#include <QString>

#include <cstdint>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;
class THtmlCssStylesheet;
struct THtmlLayoutBuildState;

// The class id text of an element: lower(trim(class)) + " " + lower(trim(id)).
QString HtmlClassIdText(const THtmlNode *AElement);
// The node is an element whose tag equals ATag under A-Z folding.
bool IsHtmlElementTag(const THtmlNode *ANode, QStringView ATag);
// A text node whose text is not blank.
bool IsNonBlankHtmlText(const THtmlNode *ANode);

// The nearest element at or above ANode that carries data-htmlviewer-inherit or
// data-htmlviewer-scope "1"; a body or html element without them ends the walk. Null when none.
THtmlNode *FindScopeAncestor(THtmlNode *ANode);
bool HasScopeMarker(const THtmlNode *ANode);
bool HasScopeAncestor(const THtmlNode *ANode);

// Visible children, resolved against AParentStyle with the walker's style sheet.
int CountVisibleContentChildren(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                THtmlCssStylesheet *AStylesheet);
int CountVisibleElementChildren(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                THtmlCssStylesheet *AStylesheet);
bool HasSingleVisibleTableChild(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                THtmlCssStylesheet *AStylesheet);
bool HasSingleVisibleTableContent(const THtmlNode *ANode, const THtmlResolvedStyle &ANodeStyle,
                                  THtmlCssStylesheet *AStylesheet);

// Children without resolving styles.
int CountContentChildren(const THtmlNode *ANode);
int CountElementChildren(const THtmlNode *ANode);

// Capped counts over the element descendants.
int CountDescendantTag(const THtmlNode *ANode, QStringView ATag, int ALimit);
int CountDescendantElements(const THtmlNode *ANode, int ALimit);
int CountWithStyleAttribute(const THtmlNode *ANode, int ALimit);
int CountClassIdContaining(const THtmlNode *ANode, const QString &AFragment, int ALimit);
// Over the node itself and its descendants.
int CountWithClassOrId(const THtmlNode *ANode, int ALimit);

// HasNonBlankTextChild (a direct text child that is not blank) is the inline-block unit's.
bool IsOrContainsTable(const THtmlNode *ANode);

// Text nodes decoded twice with U+00A0 as U+0020 (not trimmed); other nodes " " + each child's
// text, trimmed. With a build state the answers of the whole subtree are kept for the run, so a
// walker that asks at every level of a deep template stays linear.
QString GetNodeText(const THtmlNode *ANode);
QString GetNodeText(const THtmlNode *ANode, THtmlLayoutBuildState *AState);
// Length of the node's text with U+00A0 as U+0020, trimmed (UTF-16 units); memoised with a state.
int NodeTextLength(const THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);

// A sample of the node's text of at most ABudget characters; ABudget decreases by what was taken.
QString CollectTextSample(const THtmlNode *ANode, int ADepth, int &ABudget);

} // namespace kivHtml
