#pragma once
// The HTML node tree and the editing document. One tree per HTML text: nodes own their
// children; THtmlDomDocument owns the root, keeps the text it was parsed from, hands out ids
// for nodes created by editing and finds nodes by id.
//
// Hostile input: mail can nest elements a million deep, so no operation on a tree recurses:
// destruction, id assignment, index rebuild, serialization and every leaf search walk with an
// explicit stack or parent links.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include "html/dom/kivHtml.CompactArray.h"
#include "html/dom/kivHtml.EditorFormat.h"
#include "html/dom/kivHtml.EditorImages.h"
#include "html/dom/kivHtml.EditorLists.h"
#include "html/dom/kivHtml.EditorParagraphs.h"
#include "html/dom/kivHtml.EditorTabs.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kivHtml {

enum class THtmlNodeKind : uint8_t { hnDocument, hnElement, hnText, hnComment, hnDoctype, hnRawText };

struct THtmlAttribute {
  QString Name;
  QString Value;
};

// The attributes of an element in source order. Names compare with ASCII case folding.
class THtmlAttributeList {
public:
  int Count() const { return int(FItems.size()); }
  bool IsEmpty() const { return FItems.empty(); }
  const QString &Name(int AIndex) const { return FItems[size_t(AIndex)].Name; }
  const QString &ValueFromIndex(int AIndex) const { return FItems[size_t(AIndex)].Value; }
  const THtmlAttribute &operator[](int AIndex) const { return FItems[size_t(AIndex)]; }
  // First entry with that name (A-Z folded), -1 when none.
  int IndexOfName(QStringView AName) const;
  // The stored value (untrimmed); empty when absent.
  QString Value(QStringView AName) const;
  // Name-value semantics: an existing entry is replaced in place, a new one appended, an empty
  // value removes an existing entry and adds nothing.
  void SetValue(const QString &AName, const QString &AValue);
  void Append(const QString &AName, const QString &AValue) { FItems.push_back(THtmlAttribute{AName, AValue}); }
  void Append(QString &&AName, QString &&AValue) { FItems.push_back(THtmlAttribute{std::move(AName), std::move(AValue)}); }
  void Reserve(int ACount) { FItems.reserve(size_t(ACount)); }
  void ShrinkToFit() { FItems.shrink_to_fit(); }
  void SetValueAt(int AIndex, const QString &AValue) { FItems[size_t(AIndex)].Value = AValue; }
  void Delete(int AIndex) { FItems.erase(size_t(AIndex)); }
  void Clear() { FItems.clear(); }
  const THtmlAttribute *begin() const { return FItems.begin(); }
  const THtmlAttribute *end() const { return FItems.end(); }

private:
  TCompactArray<THtmlAttribute> FItems;
};

class THtmlNode;

// Owning list of child nodes: Delete frees the node, Extract hands it back without freeing.
class THtmlNodeList {
public:
  THtmlNodeList() = default;
  THtmlNodeList(const THtmlNodeList &) = delete;
  THtmlNodeList &operator=(const THtmlNodeList &) = delete;
  ~THtmlNodeList();

  int Count() const { return int(FItems.size()); }
  bool IsEmpty() const { return FItems.empty(); }
  THtmlNode *operator[](int AIndex) const { return FItems[size_t(AIndex)]; }
  THtmlNode *First() const { return FItems.empty() ? nullptr : FItems.front(); }
  THtmlNode *Last() const { return FItems.empty() ? nullptr : FItems.back(); }
  int IndexOf(const THtmlNode *ANode) const;
  // Takes ownership; does not set Parent (whoever attaches a node sets it).
  void Add(THtmlNode *ANode) { FItems.push_back(ANode); }
  void Insert(int AIndex, THtmlNode *ANode) { FItems.insert(size_t(AIndex), ANode); }
  void Delete(int AIndex);
  THtmlNode *ExtractAt(int AIndex);
  THtmlNode *Extract(THtmlNode *ANode);
  // Hands every child back without freeing it; the list is empty afterwards.
  std::vector<THtmlNode *> ExtractAll()
  {
    std::vector<THtmlNode *> r(FItems.begin(), FItems.end());
    FItems = TCompactArray<THtmlNode *>();
    return r;
  }
  void Clear();
  THtmlNode *const *begin() const { return FItems.begin(); }
  THtmlNode *const *end() const { return FItems.end(); }

private:
  friend class THtmlNode;
  TCompactArray<THtmlNode *> FItems;
};

class THtmlNode {
public:
  explicit THtmlNode(THtmlNodeKind AKind) : Kind(AKind) {}
  THtmlNode(const THtmlNode &) = delete;
  THtmlNode &operator=(const THtmlNode &) = delete;
  ~THtmlNode();  // frees the subtree without recursion

  // Value of the first attribute with that name (A-Z folded), trimmed; empty when absent.
  QString Attr(QStringView AName) const;
  // Appends and sets Parent.
  void AppendChild(THtmlNode *AChild);
  void InsertChild(int AIndex, THtmlNode *AChild);

  // A tree holds a node for nearly every tag and text run of a document, so the record is kept
  // small: the flags share one word, the lists are one pointer each (136 bytes in all).
  const THtmlNodeKind Kind;
  bool SyntaxModified = false;
  bool EditorLeadingSpace = false;
  QString TagName;
  QString Text;
  // The node as written, for untouched nodes to serialize byte for byte: an element's start
  // tag, or the whole of a text, comment, doctype or raw text node. In an editing document both
  // are parts of the document's source sharing its storage (SharedTextPart): read them as views.
  QString SourceText;
  QString SourceCloseToken;  // an element's end tag as written
  uint64_t NodeId = 0;
  THtmlNode *Parent = nullptr;
  THtmlAttributeList Attributes;
  THtmlNodeList Children;
};

// Calls AVisit for ANode and its subtree in preorder; AVisit returns false to skip the
// children of the node it was given. Iterative.
template <typename F> void ForEachNodePreorder(THtmlNode *ANode, F &&AVisit);

class THtmlDomDocument {
public:
  THtmlDomDocument(const QString &AOriginalHtml, std::unique_ptr<THtmlNode> ARoot);
  ~THtmlDomDocument();
  THtmlDomDocument(const THtmlDomDocument &) = delete;
  THtmlDomDocument &operator=(const THtmlDomDocument &) = delete;

  // Parses in editing mode; the caller owns the result.
  static std::unique_ptr<THtmlDomDocument> Parse(const QString &AHtml);

  bool Modified() const { return FModified; }
  const QString &OriginalHtml() const { return FOriginalHtml; }
  uint64_t Revision() const { return FRevision; }
  THtmlNode *Root() const { return FRoot.get(); }
  uint64_t NextNodeId() const { return FNextNodeId; }

  THtmlNode *FindNodeById(uint64_t ANodeId);
  bool ContainsNode(const THtmlNode *ANode) const;
  void MarkModified();
  void MarkTextModified();
  void TouchNode(THtmlNode *ANode);
  void SetAttribute(THtmlNode *ANode, const QString &AName, const QString &AValue);
  void RemoveAttribute(THtmlNode *ANode, const QString &AName);
  void SetNodeText(THtmlNode *ANode, const QString &AText);
  QList<THtmlNode *> EditableTextNodes() const;
  int EditableTextNodeLogicalIndex(uint64_t ANodeId);
  void AssignMissingNodeIds(THtmlNode *ANode);
  // After the caller has made the tree exactly what a parse of AHtml gives, node ids included
  // (the root's aside): the document takes AHtml as its source and sets the root's id and the
  // next fresh id as that parse would, so that it cannot be told from one.
  void AdoptParsedSource(const QString &AHtml);

  // Serialization.
  QString ToHtml() const;
  QString ToHtmlForExport() const;
  bool TryGetSerializedTextNodeSpan(uint64_t ANodeId, QString &AHtml, int &AStart, int &ALength);
  bool SerializeEditorRangeFragmentById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                        QString &AHtmlFragment, bool APreserveContainer);

  // Editor positions and text ranges.
  bool NormalizeEditorRangeById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                uint64_t &ANormalizedStartNodeId, int &ANormalizedStartOffset,
                                uint64_t &ANormalizedEndNodeId, int &ANormalizedEndOffset);
  bool OrderTextRange(THtmlNode *&AStartNode, int &AStartOffset, int &AEndOffset, THtmlNode *&AEndNode) const;
  bool ReplaceTextRange(THtmlNode *AStartNode, int AStartOffset, THtmlNode *AEndNode, int AEndOffset,
                        const QString &AReplacement);
  bool ReplaceTextRangeById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                            const QString &AReplacement);

  // Editing commands. Positions are node id plus offset; a command returns True only when it
  // changed the document (a query: when it answered) and a refusal leaves the document as it was.
  // The text node in which the caret goes for a reference node; null when none can be given.
  THtmlNode *EnsureEditableTextNode(THtmlNode *AReferenceNode);

  // Character formatting.
  bool QueryInlineFormatById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                             THtmlEditorInlineFormat AFormat, bool &AAnyFormatted, bool &AAllFormatted);
  bool ApplyInlineFormatById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                             THtmlEditorInlineFormat AFormat, bool AEnabled, bool AForce,
                             THtmlNode *&AFormattedStartNode, int &AFormattedStartOffset,
                             THtmlNode *&AFormattedEndNode, int &AFormattedEndOffset);
  bool ApplyInlineFormatById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                             THtmlEditorInlineFormat AFormat, bool AEnabled, THtmlNode *&AFormattedStartNode,
                             int &AFormattedStartOffset, THtmlNode *&AFormattedEndNode, int &AFormattedEndOffset);
  bool ApplyCharacterStyleById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                               const THtmlEditorCharacterStyle &AStyle, THtmlNode *&AFormattedStartNode,
                               int &AFormattedStartOffset, THtmlNode *&AFormattedEndNode,
                               int &AFormattedEndOffset);

  // Paragraph formatting over every paragraph block the range touches.
  bool CollectParagraphBlocksById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                  QList<THtmlNode *> &ABlocks);
  bool ApplyParagraphStylePropertyById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                       int AEndOffset, const QString &AProperty, const QString &AValue);
  bool ApplyParagraphAlignmentById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                   THtmlEditorParagraphAlignment AAlignment);
  bool ApplyParagraphLineHeightById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                    float ALineHeight);
  bool ApplyParagraphSpacingById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                 float ALineHeight, float ASpaceBeforePx, float ASpaceAfterPx);
  bool ApplyParagraphLayoutById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                float ALineHeight, float ASpaceBeforePx, float ASpaceAfterPx, float ALeftIndentPx,
                                float ARightIndentPx, float AFirstLineIndentPx);
  bool AdjustParagraphLineHeightById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                     float ADelta);
  bool AdjustParagraphIndentById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                 int ADeltaPx);
  bool QueryParagraphStyleById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                               THtmlEditorParagraphStyle &AStyle);
  bool ApplyParagraphStyleById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                               THtmlEditorParagraphStyle AStyle);

  // Range replacement (an empty replacement deletes).
  bool ReplaceObjectRangeById(uint64_t ANodeId, int AStartOffset, int AEndOffset, const QString &AReplacement,
                              THtmlNode *&ACaretNode, int &ACaretOffset);
  bool ReplaceEditorRangeById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                              const QString &AReplacement, THtmlNode *&ACaretNode, int &ACaretOffset);

  // Table editing over the logical grid; the node may be any node inside a cell.
  bool CanInsertTableRowById(uint64_t AReferenceNodeId, bool ABefore);
  bool InsertTableRowById(uint64_t AReferenceNodeId, bool ABefore, THtmlNode *&ACaretNode, int &ACaretOffset);
  bool CanDeleteTableRowById(uint64_t AReferenceNodeId);
  bool DeleteTableRowById(uint64_t AReferenceNodeId, THtmlNode *&ACaretNode, int &ACaretOffset);
  bool CanInsertTableColumnById(uint64_t AReferenceNodeId, bool ABefore);
  bool InsertTableColumnById(uint64_t AReferenceNodeId, bool ABefore, THtmlNode *&ACaretNode, int &ACaretOffset);
  bool CanDeleteTableColumnById(uint64_t AReferenceNodeId);
  bool DeleteTableColumnById(uint64_t AReferenceNodeId, THtmlNode *&ACaretNode, int &ACaretOffset);
  bool CanMergeTableCellsById(uint64_t AStartNodeId, uint64_t AEndNodeId);
  bool MergeTableCellsById(uint64_t AStartNodeId, uint64_t AEndNodeId, THtmlNode *&ACaretNode, int &ACaretOffset);
  bool CanSplitTableCellById(uint64_t AReferenceNodeId);
  bool SplitTableCellById(uint64_t AReferenceNodeId, THtmlNode *&ACaretNode, int &ACaretOffset);
  bool CanSetTableColumnWidthById(uint64_t AReferenceNodeId);
  bool SetTableColumnWidthById(uint64_t AReferenceNodeId, int32_t AWidthPx);

  // Tab elements and the structural Tab key.
  bool InsertTabById(uint64_t ANodeId, int ATextOffset, float APositionPx, THtmlEditorTabAlignment AAlignment,
                     THtmlEditorTabLeader ALeader, THtmlNode *&ACaretNode, int &ACaretOffset);
  bool InsertTabById(uint64_t ANodeId, int ATextOffset, float APositionPx, THtmlEditorTabAlignment AAlignment,
                     THtmlNode *&ACaretNode, int &ACaretOffset);
  bool InsertDefaultTabById(uint64_t ANodeId, int ATextOffset, THtmlNode *&ACaretNode, int &ACaretOffset);
  bool HandleStructuralTabById(uint64_t ANodeId, int ATextOffset, bool ABackwards, THtmlNode *&ACaretNode,
                               int &ACaretOffset, bool &ADocumentChanged);

  // Enter and Shift+Enter over a caret or a selection; every empty block made able to hold the
  // caret (the number of anchors added).
  bool InsertParagraphBreakById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                THtmlNode *&ACaretNode, int &ACaretOffset);
  bool InsertLineBreakById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                           THtmlNode *&ACaretNode, int &ACaretOffset);
  int EnsureEditorCaretAnchors();
  // The same for one subtree (its top node included); AHasContent: whether the subtree holds
  // content or an anchor afterwards, which is what its ancestors ask of it.
  int EnsureEditorCaretAnchorsIn(THtmlNode *ATop, bool &AHasContent);
  // Enter at a caret text node already resolved: commands that break many times hold nodes, as
  // every id lookup after a change rebuilds the id index of the whole document.
  bool InsertParagraphBreakAt(THtmlNode *ANode, int AOffset, THtmlNode *&ACaretNode, int &ACaretOffset);

  // Backspace (ABackwards) and Delete at a caret: one grapheme cluster or one structure.
  bool DeleteAtById(uint64_t ANodeId, int ATextOffset, bool ABackwards, THtmlNode *&ACaretNode, int &ACaretOffset);

  // Typing and plain-text paste: line breaks become paragraph breaks, the character style is
  // applied once.
  bool ReplaceEditorRangeWithPlainTextById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                           int AEndOffset, const QString &AReplacement,
                                           const THtmlEditorCharacterStyle &AStyle, THtmlNode *&ACaretNode,
                                           int &ACaretOffset);

  // A new grid of empty cells at the caret.
  bool CanInsertTableById(uint64_t AReferenceNodeId, int ATextOffset, int AColumns, int ARows);
  bool InsertTableById(uint64_t AReferenceNodeId, int ATextOffset, int AColumns, int ARows, THtmlNode *&ACaretNode,
                       int &ACaretOffset);

  // Images and floating objects, addressed by the id of an img or of a picture around it.
  bool QueryImageById(uint64_t ANodeId, QString &ASource, QString &AAltText, int &AWidthPx, int &AHeightPx,
                      bool &AWidthExplicit, bool &AHeightExplicit);
  bool SetImagePropertiesById(uint64_t ANodeId, const QString &AAltText, int AWidthPx, int AHeightPx,
                              bool AUseExplicitSize);
  bool QueryImageObjectLayoutById(uint64_t ANodeId, THtmlEditorObjectLayout &ALayout);
  bool SetImageObjectLayoutById(uint64_t ANodeId, const THtmlEditorObjectLayout &ALayout);
  bool OffsetImageById(uint64_t ANodeId, float ADeltaX, float ADeltaY);
  bool CanInsertImageById(uint64_t AReferenceNodeId, int ATextOffset);
  bool InsertImageById(uint64_t AReferenceNodeId, int ATextOffset, const QString &ASource, const QString &AAltText,
                       int AWidthPx, int AHeightPx, THtmlNode *&ACaretNode, int &ACaretOffset);

  // Links over a caret or a selection of text.
  bool QueryLinkById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset, QString &AHref,
                     QString &ATitle, bool &ATitleExplicit);
  bool CanSetLinkById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset);
  bool SetLinkById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset, const QString &AHref,
                   const QString &ATitle, bool AUseTitle, THtmlNode *&ALinkedStartNode, int &ALinkedStartOffset,
                   THtmlNode *&ALinkedEndNode, int &ALinkedEndOffset);
  bool RemoveLinkById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                      THtmlNode *&AUnlinkedStartNode, int &AUnlinkedStartOffset, THtmlNode *&AUnlinkedEndNode,
                      int &AUnlinkedEndOffset);

  // Bullet and numbered lists over the blocks of a range.
  bool QueryListKindById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                         THtmlEditorListKind &AListKind);
  bool ToggleListById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                      THtmlEditorListKind AListKind);
  bool QueryListStyleById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                          THtmlEditorListStyle &AListStyle);
  bool SetListStyleById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                        THtmlEditorListStyle AListStyle);
  bool QueryOrderedListStartById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                                 int32_t &AStart, bool &AExplicit, bool &AReversed);
  bool SetOrderedListStartById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId, int AEndOffset,
                               int32_t AStart);

  // Clipboard HTML, sanitised, in place of the range: inline into the paragraph or as blocks.
  bool ReplaceEditorRangeWithHtmlFragmentById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                              int AEndOffset, const QString &AHtmlFragment, THtmlNode *&ACaretNode,
                                              int &ACaretOffset);

private:
  void RebuildNodeIndex();
  bool ResolvePosition(uint64_t AId, int AOffset, THtmlNode *&ALeaf, int &ALeafOffset);

  bool FModified = false;
  uint64_t FNextNodeId = 0;
  QHash<uint64_t, THtmlNode *> FNodeIndex;
  bool FNodeIndexDirty = true;
  QString FOriginalHtml;
  uint64_t FRevision = 0;
  std::unique_ptr<THtmlNode> FRoot;
};

std::unique_ptr<THtmlDomDocument> ParseHtmlDocument(const QString &AHtml);

// The HTML of a node and its subtree; AExport drops the editor's placeholders, scaffolds and
// bookkeeping attributes.
QString SerializeHtmlNode(const THtmlNode *ANode, bool AExport);
// Appends AText escaped as the serializer writes it: "&", "<" and ">" always, '"' only inside an
// attribute value. Callers that splice text into serialized HTML use it to stay byte-identical.
void AppendEscapedText(QString &AOut, QStringView AText, bool AAttribute);

template <typename F> void ForEachNodePreorder(THtmlNode *ANode, F &&AVisit)
{
  if (!ANode)
    return;
  std::vector<THtmlNode *> stack{ANode};
  while (!stack.empty()) {
    THtmlNode *n = stack.back();
    stack.pop_back();
    if (!AVisit(n))
      continue;
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
}

} // namespace kivHtml
