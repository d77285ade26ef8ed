#pragma once
// Backspace and Delete at a caret: one user-perceived character of a text, or the structure
// next to the caret (a tab element, a line break, an object, an empty paragraph, the join of
// two paragraphs).
#include <QString>

namespace kivHtml {

class THtmlNode;

// The grapheme cluster before (ABackwards) or at AOffset: 0-based start, exclusive end.
bool FindGraphemeCluster(const QString &AText, int AOffset, bool ABackwards, int &AStart, int &AEnd);
// No caret content of its own: blank text (U+00A0 counts as blank here), br, comments, raw text,
// or an element all of whose children are empty. An atomic object is never empty.
bool IsEmptyEditorBlock(const THtmlNode *ANode);

} // namespace kivHtml
