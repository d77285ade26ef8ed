#pragma once
// The layout walk: turns the DOM below a node into layout blocks of the build state. The layout
// entry (kivHtml.LayoutEntry) starts it once at the root of a parsed document with the base style
// and no box alignment. For every node it decides, in a fixed order, whether it adds inline runs
// to the paragraph being collected, opens a block of its own, is emitted whole as a nested-HTML
// container, becomes a table row or is transparent (only its children are visited).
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

// The alignment that style-scope wrappers and single-child flex containers hand down the walk;
// tables, rows and buttons read it.
enum class THtmlBoxAlignContext : uint8_t { None = 0, Center = 2, Right = 3 };

// Deepest element level below `body` that still opens blocks, rows or containers.
constexpr int KLayoutWalkMaxDepth = 512;

// Visits ANode (any kind of node) and its subtree with the parent's resolved style; appends to
// the state's blocks and runs (and records the body style and the pending row spans).
void VisitLayoutNode(THtmlLayoutBuildState &AState, THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                     THtmlBoxAlignContext AContext);

} // namespace kivHtml
