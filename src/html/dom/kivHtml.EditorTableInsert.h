#pragma once
// A new table of empty cells at the caret: between the two halves of the paragraph, or into the
// list item or cell that holds the caret directly.
#include <QStringView>

#include <array>

namespace kivHtml {

class THtmlNode;

// Elements that may take a table as a child (besides the document node).
inline constexpr std::array<QStringView, 21> KivFlowContainerTags{
    u"body", u"article", u"aside", u"blockquote", u"center", u"dd", u"details", u"dialog", u"div", u"fieldset",
    u"figcaption", u"figure", u"footer", u"form", u"header", u"li", u"main", u"nav", u"section", u"td", u"th"};

// Sizes a new table may have.
inline constexpr int KivTableInsertMaxSide = 63;
inline constexpr int KivTableInsertMaxCells = 1000;

bool IsFlowContainer(const THtmlNode *ANode);
// The nearest ancestor-or-self editor block, td or th.
THtmlNode *FindBlockOrCell(THtmlNode *ANode);
// Text (blank text included) or an atomic object, outside caret placeholders.
bool HasEditorContent(const THtmlNode *ANode);
// The part of the inline element AElement after the caret, as copies of the elements on the
// path; null when nothing follows the caret. ACaretNode keeps the text before the offset.
THtmlNode *SplitInlineAtCaret(THtmlNode *AElement, THtmlNode *ACaretNode, int AOffset);

} // namespace kivHtml
