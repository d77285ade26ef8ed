#pragma once
// The editing commands' shared vocabulary: the caret placeholder (a span holding one no-break
// space that lets an empty place carry the caret), the scaffold and tab markers, editor blocks,
// ancestor and content tests and ordered-list numbering. Every walk over a subtree here is
// iterative: the parser accepts elements nested a million deep.
#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kivHtml {

class THtmlNode;

inline constexpr char16_t KivEditorPlaceholderAttr[] = u"data-kiv-editor-placeholder";
inline constexpr char16_t KivEditorScaffoldAttr[] = u"data-kiv-editor-scaffold";
inline constexpr char16_t KivEditorTabAttr[] = u"data-kiv-editor-tab";

// Nothing left after removing characters up to U+0020 at both ends (U+00A0 is content).
bool IsBlankText(QStringView AText);

// Builds a caret placeholder, inserts it into AElement at AIndex (clamped) and returns its
// text node.
THtmlNode *InsertCaretPlaceholder(THtmlNode *AElement, int AIndex);
THtmlNode *AppendCaretPlaceholder(THtmlNode *AElement);
bool IsCaretPlaceholder(const THtmlNode *ANode);
bool IsEditorTabElement(const THtmlNode *ANode);
// Nearest ancestor-or-self placeholder (tab element); null when none.
THtmlNode *FindCaretPlaceholder(THtmlNode *ANode);
THtmlNode *FindEditorTab(THtmlNode *ANode);
// Frees every placeholder below ANode that shows no visible text.
void RemoveEmptyCaretPlaceholders(THtmlNode *ANode);
// Drops the scaffold marker from ANode and its ancestors.
void ClearEditorScaffold(THtmlNode *ANode);

// p, div, li, blockquote, pre, h1-h6.
bool IsEditorBlockElement(const THtmlNode *ANode);
THtmlNode *FindEditorBlock(THtmlNode *ANode);
THtmlNode *FindAncestorElement(THtmlNode *ANode, std::initializer_list<QStringView> ATags);
// The child of ANode on the way down to ADescendant (ADescendant itself when it is a child).
THtmlNode *FindChildOnPath(THtmlNode *ANode, THtmlNode *ADescendant);
// Same tag and attributes, no children, no id.
THtmlNode *CloneElementShallow(const THtmlNode *AElement);
bool HasVisibleText(const THtmlNode *ANode);
// A text is visible when anything above U+0020 remains once no-break spaces, CR, LF and TAB
// count as spaces.
bool HasVisibleText(const QString &AText);
bool HasListItemContent(const THtmlNode *ANode);
// The text nodes of the subtree in document order.
std::vector<THtmlNode *> CollectTextNodes(THtmlNode *ANode);

// Document order without a walk over the whole tree: True when A comes before B (an ancestor
// comes before its descendants). Both must lie in one tree.
bool IsBeforeInDocument(const THtmlNode *A, const THtmlNode *B);

// Walks the tree in document order from a start node on with constant work per step: the path
// from the root to the start is recorded once, so long sibling lists are never searched again.
class THtmlPreorderCursor {
public:
  explicit THtmlPreorderCursor(THtmlNode *AStart);
  THtmlNode *Current() const { return FCurrent; }
  // Moves to the next node; ADescend false skips the current node's subtree. False at the end.
  bool Next(bool ADescend = true);

private:
  std::vector<std::pair<THtmlNode *, int>> FPath;  // parent and child index, root first
  THtmlNode *FCurrent;
};

// The number an ol shows for one of its li children (start, reversed and value honoured).
bool OrderedListItemNumber(const THtmlNode *AList, const THtmlNode *AItem, int32_t &ANumber);
void SetListItemValue(THtmlNode *AItem, int32_t ANumber);

} // namespace kivHtml
