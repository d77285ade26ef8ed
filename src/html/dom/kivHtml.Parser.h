#pragma once
// The HTML tokenizer and tree builder: one left-to-right pass with a stack of open elements and
// a small set of repair rules for paragraphs, lists, selects and tables. Not a full HTML5 parser.
//
// Editing mode keeps every token's source text so that untouched nodes serialize back byte for
// byte; viewing mode drops what the layout never shows (script, style, head, comments other
// than the layout markers, whitespace between blocks, leaked CSS text).
//
// Node ids derive from source positions: 8 * (number of "<" up to the node's position) + kind
// ordinal + 1, the same in both modes. The table of "<" positions is published per thread for
// the duration of one parse and restored afterwards, so nested parses on one thread see their
// own table.
//
// Hostile input: the parser never recurses, every search moves forward, and the stack tests
// run in constant time (per-name links to the topmost open element), so a million stray end
// tags or nested elements cost linear time.
#include <QString>

#include <cstdint>
#include <memory>

#include "html/dom/kivHtml.Dom.h"

namespace kivHtml {

// Root node (hnDocument) of the tree; the caller owns it. Never fails.
std::unique_ptr<THtmlNode> BuildHtmlNodeTree(const QString &AHtml, bool AEditing);
std::unique_ptr<THtmlNode> ParseHtmlNodeTree(const QString &AHtml);

// Id for a node made from the source at the 1-based position AOffset, using the position table
// published on the calling thread; 0 when AOffset <= 0 or no table is published.
uint64_t MakeHtmlNodeId(int AOffset, THtmlNodeKind AKind);

// Viewing-mode text filters (exposed for the layout and for tests).
QString StripLeadingCssBlocks(const QString &AText);
bool LooksLikeCssText(const QString &AText);
bool KeepTextInParent(const QString &AText, const THtmlNode *AContainer);

// Index of the first ">" at or after the 0-based AFrom that is not inside a quoted run; -1 when none.
qsizetype FindTagEnd(const QString &AText, qsizetype AFrom);

// The void elements (br, img, ...): they have no children and no end tag.
bool IsHtmlVoidElement(QStringView ATagName);

} // namespace kivHtml
