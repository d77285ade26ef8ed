#pragma once
// The layout walk: turns the DOM below a node into layout blocks of the build state. The layout
// entry (kivHtml.LayoutEntry) starts it once at the root of a parsed document with the base style
// and no box alignment.
#include <cstdint>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/layout/kivHtml.LayoutRecords.h"

namespace kivHtml {

class THtmlNode;

// The alignment that style-scope wrappers and single-child flex containers hand down the walk;
// tables, rows and buttons read it.
enum class THtmlBoxAlignContext : uint8_t { None = 0, Center = 2, Right = 3 };

// Visits ANode (any kind of node) and its subtree with the parent's resolved style; appends to
// the state's blocks and runs.
void VisitLayoutNode(THtmlLayoutBuildState &AState, THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                     THtmlBoxAlignContext AContext);

} // namespace kivHtml
