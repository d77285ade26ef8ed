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
#include <type_traits>
#include <vector>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/layout/kivHtml.LayoutNodeIndex.h"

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

// HtmlClassIdText of the element with number ANumber in the state's numbering, built once per
// run.
const QString &HtmlClassIdTextKept(const THtmlNode *AElement, int32_t ANumber, THtmlLayoutBuildState &AState);

// The nearest element at or above ANode that carries data-htmlviewer-inherit or
// data-htmlviewer-scope "1"; a body or html element without them ends the walk. Null when none.
// With a build state the answers along the path are kept, so asking every node of a deep chain
// stays linear.
THtmlNode *FindScopeAncestor(THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);
bool HasScopeMarker(const THtmlNode *ANode);
bool HasScopeAncestor(const THtmlNode *ANode, THtmlLayoutBuildState *AState = nullptr);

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

// Capped counts over the element descendants. With a build state the count of every node of the
// subtree is taken in one pass and kept for the run (the answer is the same: the smaller of the
// limit and the number of matches), so a walker asking at every level of a deep template stays
// linear where matches are rare.
int CountDescendantTag(const THtmlNode *ANode, QStringView ATag, int ALimit, THtmlLayoutBuildState *AState = nullptr);
int CountDescendantElements(const THtmlNode *ANode, int ALimit, THtmlLayoutBuildState *AState = nullptr);
int CountWithStyleAttribute(const THtmlNode *ANode, int ALimit, THtmlLayoutBuildState *AState = nullptr);
int CountClassIdContaining(const THtmlNode *ANode, const QString &AFragment, int ALimit,
                           THtmlLayoutBuildState *AState = nullptr);
// Over the node itself and its descendants.
int CountWithClassOrId(const THtmlNode *ANode, int ALimit, THtmlLayoutBuildState *AState = nullptr);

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

// Post-order over ANode's subtree with one aggregate per open node, for probes whose answer for a
// node follows from its children's: AOwn adds a node's own share to an aggregate, AFinish gets
// each node with the aggregate of everything below it (the node not counted) and the aggregate
// that its parent will receive. Every node of the subtree is finished once; iterative.
template <typename TAgg, typename FOwn, typename FFinish>
void HtmlLayoutPostOrder(const THtmlNode *ANode, FOwn &&AOwn, FFinish &&AFinish);

template <typename TAgg, typename FOwn, typename FFinish>
void HtmlLayoutPostOrder(const THtmlNode *ANode, FOwn &&AOwn, FFinish &&AFinish)
{
  struct TFrame {
    const THtmlNode *Node;
    int Next;
    TAgg Below;
  };
  std::vector<TFrame> stack;
  stack.push_back(TFrame{ANode, 0, TAgg{}});
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (f.Next < f.Node->Children.Count()) {
      const THtmlNode *c = f.Node->Children[f.Next++];
      stack.push_back(TFrame{c, 0, TAgg{}}); // f is not used past this point
      continue;
    }
    const THtmlNode *node = f.Node;
    TAgg all = f.Below;
    AFinish(node, f.Below, all);
    AOwn(node, all);
    stack.pop_back();
    if (!stack.empty())
      stack.back().Below += all;
  }
}

// The same over the numbered subtree of AStart (kivHtml.LayoutNodeIndex.h), without a frame per
// open node: the numbers of the range are visited from the last to the first, so every node is
// finished after all of its descendants, and AFinish also gets the node's number. A finished
// node's aggregate waits on a small stack until its parent is reached: the children of a node
// are the entries on top at that moment, so the stack holds only finished siblings of open
// ancestors (one entry on a chain) instead of one aggregate per node of the range. AOwn may take
// the number first (number, node, aggregate). Siblings are
// added in no fixed order: only for aggregates whose += does not depend on the order.
template <typename TAgg, typename FOwn, typename FFinish>
void HtmlLayoutRangePostOrder(const THtmlLayoutNodeIndex &AIndex, int32_t AStart, FOwn &&AOwn, FFinish &&AFinish)
{
  struct TDone {
    int32_t Parent;
    TAgg All;
  };
  std::vector<TDone> done;
  for (int32_t j = AIndex.End(AStart) - 1; j >= AStart; --j) {
    TAgg below{};
    while (!done.empty() && done.back().Parent == j) {
      below += done.back().All;
      done.pop_back();
    }
    const THtmlNode *node = AIndex.Node(j);
    TAgg all = below;
    AFinish(j, node, below, all);
    // An AOwn that takes the number can read the numbering's tags before it visits the node.
    if constexpr (std::is_invocable_v<FOwn &, int32_t, const THtmlNode *, TAgg &>)
      AOwn(j, node, all);
    else
      AOwn(node, all);
    if (j > AStart)
      done.push_back(TDone{AIndex.Parent(j), std::move(all)});
  }
}

} // namespace kivHtml
