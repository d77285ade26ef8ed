#pragma once
// Enter and Shift+Enter of the editor and the caret anchors that let every empty block hold the
// caret. Splits copy every element on the way down to the caret (tag and attributes) into the
// new half; all walks are iterative, as a caret may sit a million inline elements deep.
#include <QStringView>

#include <array>

namespace kivHtml {

class THtmlNode;

// Block-level children that make a cell more than inline content.
inline constexpr std::array<QStringView, 29> KivInlineOnlyCellBreakers{
    u"address", u"article", u"aside", u"blockquote", u"center", u"dd", u"div", u"dl", u"dt", u"fieldset",
    u"figure", u"footer", u"form", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"header",
    u"hr", u"main", u"nav", u"ol", u"p", u"pre", u"section", u"table", u"ul"};
// Blocks that must be able to hold the caret when empty.
inline constexpr std::array<QStringView, 32> KivCaretBlockTags{
    u"address", u"article", u"aside", u"blockquote", u"caption", u"center", u"dd", u"details",
    u"dialog", u"div", u"dt", u"fieldset", u"figcaption", u"figure", u"footer", u"form",
    u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"header", u"li",
    u"main", u"nav", u"p", u"pre", u"section", u"summary", u"td", u"th"};

bool IsCaretBlockElement(const THtmlNode *ANode);
// The nearest editor block of ANode that lies inside ANode's own cell: a table in a list item or
// a div is no part of the text around it, so a break or a deletion in a cell never splits or
// joins the block that holds the whole table. Null when a td or th comes first.
THtmlNode *FindEditorBlockInCell(THtmlNode *ANode);
// The first td or th met climbing from ANode; null when an editor block comes first.
THtmlNode *FindEnclosingCell(THtmlNode *ANode);
// A td or th with no block-level element anywhere inside (not only among its children).
bool IsInlineOnlyCell(const THtmlNode *ACell);
// Whether the caret has something to stand on: non-blank text, an atomic object, a placeholder.
bool HasCaretContent(const THtmlNode *ANode);
// Moves every child of AFrom, in order, to the end of ATo.
void MoveChildren(THtmlNode *AFrom, THtmlNode *ATo);
// A shallow copy of AContainer holding everything after the caret (ACaretNode at AOffset), every
// element on the path copied with its attributes; ACaretNode keeps the text before the offset.
// ANewCaret is the new text node holding the rest, null when ACaretNode is not below AContainer.
THtmlNode *SplitBlockAtCaret(THtmlNode *AContainer, THtmlNode *ACaretNode, int AOffset, THtmlNode *&ANewCaret);

} // namespace kivHtml
