#pragma once
// The layout walk: turns the DOM below a node into layout blocks in the build state. For every
// node it decides, in a fixed order, whether it adds inline runs to the paragraph being collected,
// opens a block of its own, is emitted whole as a nested-HTML container, becomes a table row or is
// transparent (only its children are visited).
//
// The walk is iterative (an explicit stack of visit and continuation entries), so a deeply nested
// mail cannot exhaust the thread's stack. Elements nested more than KLayoutWalkMaxDepth levels
// below `body` are laid out as transparent inline content: their text still becomes runs, but they
// open no block, row or container (every block keeps node paths of the nesting depth, so a
// million-deep chain would otherwise cost memory quadratic in its depth).
#include <cstdint>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;

// The box-align context handed down the walk: set by style-scope wrappers and single-child flex
// rows, read by tables, rows and buttons.
enum class THtmlBoxAlignContext : uint8_t { None = 0, Center = 2, Right = 3 };

// Deepest element level below `body` that still opens blocks, rows or containers.
constexpr int KLayoutWalkMaxDepth = 512;

// Walks ANode and its subtree with the parent's resolved style and the box-align context; appends
// to AState (blocks, runs, pending block, body style, pending row spans).
void VisitLayoutNode(THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlBoxAlignContext AContext,
                     THtmlLayoutBuildState &AState);

} // namespace kivHtml
