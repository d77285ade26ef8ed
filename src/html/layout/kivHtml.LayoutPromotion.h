#pragma once
// Promotion of template containers: before the display-specific handling, the layout walk asks
// whether an element is a button, or a subtree that the block model can only reproduce by laying
// it out as a nested document (an mlbContainer block with its markup), or a flex row whose
// children are walked on their own. A rejected offer leaves no trace: nothing is flushed or
// emitted, and the walk goes on with the element.
#include <QString>

#include <cstdint>
#include <unordered_map>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutWalk.h"

namespace kivHtml {

class THtmlNode;

// What the cascade did with an element.
struct THtmlPromotionResult {
  // The element is done (a block was emitted, or VisitNode's children are to be walked).
  bool Handled = false;
  // When set, the walk visits this node's children with VisitStyle and VisitContext.
  const THtmlNode *VisitNode = nullptr;
  THtmlResolvedStyle VisitStyle;
  THtmlBoxAlignContext VisitContext = THtmlBoxAlignContext::None;
  // The nested HTML last built for the element (also of a rejected offer), for the walk's
  // oversized-wrapper rule. When the serializer passed the container budget it stopped early:
  // NestedHtml is then empty and NestedOversized set.
  QString NestedHtml;
  bool NestedOversized = false;
};

// IsSingleLinkContent answered for whole subtrees at once and kept for one walk. The cascade asks
// it at every level of a wrapper chain, and each plain answer scans the whole subtree: 512 levels
// laid out as blocks over a chain of n elements cost 512 n. Nodes of a freed tree must be
// forgotten, or a later node at the same address would inherit their answer.
class THtmlSingleLinkMemo {
public:
  bool IsSingleLinkContent(const THtmlNode *ANode);
  void Forget(const THtmlNode *ANode) { FBelow.erase(ANode); }
  bool IsEmpty() const { return FBelow.empty(); }

  // What the children of a node hold, for the answer of the node and of its parent.
  struct TAgg {
    bool TextOrImage = false;  // visible text (outside links) or an image: no single link
    bool Image = false;        // an image (also inside links)
    uint8_t Links = 0;         // links, counted up to 2
    TAgg &operator+=(const TAgg &AOther);
  };

private:
  std::unordered_map<const THtmlNode *, TAgg> FBelow;
};

// Runs the cascade for AElement with its resolved style S, the parent style P, its section kind
// K and the box-align context. With a memo, the single-link test keeps its subtree answers there.
THtmlPromotionResult RunLayoutPromotion(const THtmlNode *AElement, const THtmlResolvedStyle &S,
                                        const THtmlResolvedStyle &P, THtmlLayoutSectionKind K,
                                        THtmlBoxAlignContext AContext, THtmlLayoutBuildState &AState,
                                        THtmlSingleLinkMemo *AMemo = nullptr);

// Exactly one `a` below the node (counting stops at 8), no `img`, and no non-blank text outside
// `a`, `style` and `script` elements (no-break spaces count as blank).
bool IsSingleLinkContent(const THtmlNode *ANode);
// The first div, center, section or article child of a cell with a hero marker and a background.
const THtmlNode *FindHeroChild(const THtmlNode *ACell, const THtmlResolvedStyle &ACellStyle,
                               THtmlLayoutBuildState &AState);
// A flex container without chrome or gap, without descendant table, with at least two visible
// element children that all lay out as blocks (or are flex containers) and no non-blank text.
bool IsFlexRowOfBlocks(const THtmlNode *ANode, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState);

} // namespace kivHtml
