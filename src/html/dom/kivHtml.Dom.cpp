/*
 * Implements the node tree's storage and the document's bookkeeping for ids, change marks and
 * lookups by id. A document is built from a root node, gives ids to nodes that lack them, and maps
 * ids to nodes through an index that is rebuilt on the first lookup after it was marked stale.
 * Edits made through the document set the modified flag and raise the revision, and those that may
 * alter the tree also mark the index stale. Code that changes nodes directly must call
 * MarkModified itself, or lookups can return nodes that are gone.
 */
#include "html/dom/kivHtml.Dom.h"

#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TextUtils.h"

namespace kivHtml {

// --- attributes ---------------------------------------------------------------------------

int THtmlAttributeList::IndexOfName(QStringView AName) const
{
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameTextAscii(FItems[i].Name, AName))
      return int(i);
  return -1;
}

QString THtmlAttributeList::Value(QStringView AName) const
{
  const int i = IndexOfName(AName);
  return i < 0 ? QString() : FItems[size_t(i)].Value;
}

// Only the first entry of that name is replaced or removed; a later duplicate stays in the list.
void THtmlAttributeList::SetValue(const QString &AName, const QString &AValue)
{
  const int i = IndexOfName(AName);
  if (AValue.isEmpty()) {
    if (i >= 0)
      FItems.erase(size_t(i));
  } else if (i >= 0) {
    FItems[size_t(i)].Value = AValue;
  } else {
    FItems.push_back(THtmlAttribute{AName, AValue});
  }
}

// --- children -------------------------------------------------------------------------------

THtmlNodeList::~THtmlNodeList()
{
  Clear();
}

int THtmlNodeList::IndexOf(const THtmlNode *ANode) const
{
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] == ANode)
      return int(i);
  return -1;
}

void THtmlNodeList::Delete(int AIndex)
{
  THtmlNode *n = ExtractAt(AIndex);
  delete n;
}

// The index must be in range, as nothing checks it. Later children move down by one, and the node
// keeps its old Parent until the caller changes it.
THtmlNode *THtmlNodeList::ExtractAt(int AIndex)
{
  THtmlNode *n = FItems[size_t(AIndex)];
  FItems.erase(size_t(AIndex));
  return n;
}

THtmlNode *THtmlNodeList::Extract(THtmlNode *ANode)
{
  const int i = IndexOf(ANode);
  return i < 0 ? nullptr : ExtractAt(i);
}

void THtmlNodeList::Clear()
{
  // Children are taken over into one work list before deletion, so no destructor recurses.
  std::vector<THtmlNode *> work = ExtractAll();
  while (!work.empty()) {
    THtmlNode *n = work.back();
    work.pop_back();
    for (THtmlNode *c : n->Children.FItems)
      work.push_back(c);
    // The list must be emptied before the delete: its children are already in the work list, and
    // the destructor of n would otherwise free them a second time.
    n->Children.FItems.clear();
    delete n;
  }
}

// --- node -----------------------------------------------------------------------------------

THtmlNode::~THtmlNode() = default;  // Children's destructor frees the subtree iteratively

QString THtmlNode::Attr(QStringView AName) const
{
  if (AName.isEmpty())
    return QString();
  const int i = Attributes.IndexOfName(AName);
  return i < 0 ? QString() : TrimAscii(Attributes.ValueFromIndex(i));
}

// The child must not still be in another list, since both lists would own it and free it; extract
// it there first.
void THtmlNode::AppendChild(THtmlNode *AChild)
{
  Children.Add(AChild);
  AChild->Parent = this;
}

void THtmlNode::InsertChild(int AIndex, THtmlNode *AChild)
{
  Children.Insert(AIndex, AChild);
  AChild->Parent = this;
}

// --- document -------------------------------------------------------------------------------

THtmlDomDocument::THtmlDomDocument(const QString &AOriginalHtml, std::unique_ptr<THtmlNode> ARoot)
  : FOriginalHtml(AOriginalHtml), FRoot(std::move(ARoot))
{
  FNodeIndexDirty = true;
  // Fresh ids start above this value: for a text of 10 characters it is 11 * 8 + 7 = 95, so the
  // first node without an id gets 96.
  FNextNodeId = (uint64_t(AOriginalHtml.size()) + 1) * 8 + 7;
  AssignMissingNodeIds(FRoot.get());
}

THtmlDomDocument::~THtmlDomDocument() = default;

std::unique_ptr<THtmlDomDocument> THtmlDomDocument::Parse(const QString &AHtml)
{
  return std::make_unique<THtmlDomDocument>(AHtml, BuildHtmlNodeTree(AHtml, true));
}

std::unique_ptr<THtmlDomDocument> ParseHtmlDocument(const QString &AHtml)
{
  return THtmlDomDocument::Parse(AHtml);
}

THtmlNode *THtmlDomDocument::FindNodeById(uint64_t ANodeId)
{
  if (ANodeId == 0)
    return nullptr;
  // Several edits in a row cost one rebuild, paid here by the next lookup.
  if (FNodeIndexDirty)
    RebuildNodeIndex();
  return FNodeIndex.value(ANodeId, nullptr);
}

void THtmlDomDocument::RebuildNodeIndex()
{
  FNodeIndex.clear();
  ForEachNodePreorder(FRoot.get(), [this](THtmlNode *n) {
    if (n->NodeId != 0)
      FNodeIndex.insert(n->NodeId, n);
    return true;
  });
  FNodeIndexDirty = false;
}

// Climbs the Parent links and does not look into child lists, so the answer for a detached node
// depends on its Parent having been reset.
bool THtmlDomDocument::ContainsNode(const THtmlNode *ANode) const
{
  if (!ANode)
    return false;
  while (ANode->Parent)
    ANode = ANode->Parent;
  return ANode == FRoot.get();
}

void THtmlDomDocument::MarkModified()
{
  FModified = true;
  FNodeIndexDirty = true;
  ++FRevision;
}

// Changing text neither adds, removes nor renumbers nodes, so the id index stays valid and typing
// does not force a rebuild.
void THtmlDomDocument::MarkTextModified()
{
  FModified = true;
  ++FRevision;
}

void THtmlDomDocument::TouchNode(THtmlNode *ANode)
{
  if (ANode)
    ANode->SyntaxModified = true;
  MarkModified();
}

void THtmlDomDocument::SetAttribute(THtmlNode *ANode, const QString &AName, const QString &AValue)
{
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return;
  const QString name = AsciiLower(TrimAscii(AName));
  if (name.isEmpty())
    return;
  const int i = ANode->Attributes.IndexOfName(name);
  // An unchanged value returns early, so the revision does not move and the node still counts as
  // untouched.
  if (i >= 0 && ANode->Attributes.ValueFromIndex(i) == AValue)
    return;
  ANode->Attributes.SetValue(name, AValue);
  TouchNode(ANode);
}

void THtmlDomDocument::RemoveAttribute(THtmlNode *ANode, const QString &AName)
{
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return;
  const QString name = AsciiLower(TrimAscii(AName));
  const int i = name.isEmpty() ? -1 : ANode->Attributes.IndexOfName(name);
  if (i < 0)
    return;
  ANode->Attributes.Delete(i);
  TouchNode(ANode);
}

void THtmlDomDocument::SetNodeText(THtmlNode *ANode, const QString &AText)
{
  if (!ANode || ANode->Kind == THtmlNodeKind::hnDocument || ANode->Kind == THtmlNodeKind::hnElement)
    return;
  if (ANode->Text == AText)
    return;
  ANode->Text = AText;
  ANode->SyntaxModified = true;
  MarkTextModified();
}

QList<THtmlNode *> THtmlDomDocument::EditableTextNodes() const
{
  QList<THtmlNode *> result;
  ForEachNodePreorder(FRoot.get(), [&result](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnText)
      result.append(n);
    return n->Kind == THtmlNodeKind::hnDocument || n->Kind == THtmlNodeKind::hnElement;
  });
  return result;
}

// Counts non-empty text nodes in preorder: with the texts "a", "" and "b", the node of "b" has
// index 1. Empty targets give -1.
int THtmlDomDocument::EditableTextNodeLogicalIndex(uint64_t ANodeId)
{
  THtmlNode *target = FindNodeById(ANodeId);
  if (!target || target->Kind != THtmlNodeKind::hnText || target->Text.isEmpty())
    return -1;
  int index = 0;
  int result = -1;
  ForEachNodePreorder(FRoot.get(), [&](THtmlNode *n) {
    // Returning false only skips children; nodes already stacked are still visited, and this check
    // passes over them without counting.
    if (result >= 0)
      return false;
    if (n->Kind == THtmlNodeKind::hnText && !n->Text.isEmpty()) {
      if (n == target)
        result = index;
      ++index;
    }
    return n->Kind == THtmlNodeKind::hnDocument || n->Kind == THtmlNodeKind::hnElement;
  });
  return result;
}

void THtmlDomDocument::AdoptParsedSource(const QString &AHtml)
{
  FOriginalHtml = AHtml;
  FModified = false;
  FNodeIndexDirty = true;
  // As the constructor numbers a parse: the root is the first node without a source position.
  FNextNodeId = (uint64_t(AHtml.size()) + 1) * 8 + 7;
  // The root's id has changed, which is why the index was marked stale above. FRevision is left
  // alone.
  FRoot->NodeId = ++FNextNodeId;
}

void THtmlDomDocument::AssignMissingNodeIds(THtmlNode *ANode)
{
  FNodeIndexDirty = true;
  ForEachNodePreorder(ANode, [this](THtmlNode *n) {
    // Raising the counter to the highest id met so far keeps ids handed out later clear of it.
    if (n->NodeId != 0 && n->NodeId > FNextNodeId)
      FNextNodeId = n->NodeId;
    if (n->NodeId == 0)
      n->NodeId = ++FNextNodeId;
    return true;
  });
}

} // namespace kivHtml

namespace kivHtml {
// The record's size is measured by the script runtime's memory benchmark; a field added
// without need shows here first.
static_assert(sizeof(void *) != 8 || sizeof(THtmlNode) <= 136, "THtmlNode grew");
} // namespace kivHtml
