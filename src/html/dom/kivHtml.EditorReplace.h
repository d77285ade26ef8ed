#pragma once
// Helpers of the range replacement that other commands share.
namespace kivHtml {

class THtmlNode;

// First (last) text node of the subtree whose text is not blank and which lies in no caret
// placeholder; null when none.
THtmlNode *FirstNonBlankTextNode(THtmlNode *ANode);
THtmlNode *LastNonBlankTextNode(THtmlNode *ANode);
// Frees every caret placeholder below ANode, with its content.
void RemoveCaretPlaceholders(THtmlNode *ANode);

} // namespace kivHtml
