#pragma once
// The cascade: a node's final style from its parent's style and a style sheet. Base style, then
// the matching rules and the inline style in cascade order (normal by specificity and source
// order, normal inline, important rules, important inline), then the display fix-ups.
//
// Two caches make it cheap. THtmlComputedStyleMap resolves a whole tree once and is published
// per thread while the layout runs; behind it, each sheet caches resolved styles by a hash of
// the node's tag, 30 style-relevant attributes and the parent's style. The key says nothing
// about siblings: equal sibling cells share one style even under td:first-child. That is
// intended: mail tables repeat thousands of identical cells.
//
// Memory: the map stores one shared, read-only style per node; nodes whose style came from the
// sheet's cache, and text nodes of one parent, share a single object, so a tree of N nodes
// costs N map entries plus one style per distinct resolved style, also for the million-deep
// trees the parser accepts. Build walks with an explicit stack.
#include <QHash>

#include <cstdint>
#include <memory>
#include <vector>

#include "html/css/kivHtml.CssStylesheet.h"
#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;

void ResolveHtmlNodeStyle(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                          THtmlCssStylesheet *AStylesheet, THtmlResolvedStyle &AStyle);
// The same, handing back a shared object (the sheet's cached one when the cache answered).
THtmlSharedResolvedStyle ResolveHtmlNodeStyleShared(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                                    THtmlCssStylesheet *AStylesheet);
// The same with the parent style's digest (ResolvedStyleDigest of AParentStyle) given: a walk
// that resolves many children of one parent digests that style once instead of once per child.
THtmlSharedResolvedStyle ResolveHtmlNodeStyleShared(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                                    THtmlCssStylesheet *AStylesheet,
                                                    const THtmlResolvedStyleCacheKey &AParentDigest);
THtmlResolvedStyleCacheKey ComputeResolvedStyleCacheKey(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle);
// A digest of the style alone, LinkHref aside (equal styles, equal digests): for memos that key on
// a style beside a node pointer of their own, where the node's part of the cache key is not needed.
THtmlResolvedStyleCacheKey ResolvedStyleDigest(const THtmlResolvedStyle &AStyle);

class THtmlComputedStyleMap {
public:
  THtmlComputedStyleMap() = default;
  virtual ~THtmlComputedStyleMap();
  THtmlComputedStyleMap(const THtmlComputedStyleMap &) = delete;
  THtmlComputedStyleMap &operator=(const THtmlComputedStyleMap &) = delete;

  void Build(const THtmlNode *ARoot, const THtmlResolvedStyle &ABaseStyle, THtmlCssStylesheet *AStylesheet);
  // AParentStyle is not consulted; false and a default style for nodes outside the map.
  bool TryGetStyle(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlResolvedStyle &AStyle) const;
  THtmlSharedResolvedStyle FindStyle(const THtmlNode *ANode) const;
  int Count() const { return int(FStyles.size()); }
  // The node's place in the map's preorder (0 .. Count() - 1); -1 for a node outside the map.
  int32_t PreorderNumberOf(const THtmlNode *ANode) const { return ANode ? NumberOf(ANode) : -1; }
  // Number of distinct style objects the map holds (memory diagnostics).
  int DistinctStyleCount() const;

private:
  // The styles by the nodes' numbers in preorder. A walk asks a node, its children and the node
  // after the one it asked before: those are found next to the numbers the calling thread was
  // last answered (see FindStyle), and only other questions go to the hash table, whose random
  // reads no cache holds once a tree has a million nodes.
  std::vector<const THtmlNode *> FNodes;
  // One past the last number of each node's subtree (its next sibling, if it has one).
  std::vector<int32_t> FEnd;
  std::vector<THtmlSharedResolvedStyle> FStyles;
  QHash<const THtmlNode *, int32_t> FNumbers;
  // Tells a map from one built before at the same address.
  uint64_t FGeneration = 0;
  int32_t NumberOf(const THtmlNode *ANode) const;
};

// Publishes the map for the calling thread; nullptr withdraws it. The slot does not own the map.
void SetThreadComputedStyleMap(const THtmlComputedStyleMap *AMap);
const THtmlComputedStyleMap *ThreadComputedStyleMap();

} // namespace kivHtml
