#include "html/layout/kivHtml.LayoutNodeIndex.h"

#include <cstdint>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"

namespace kivHtml {

namespace {

size_t NodeIndexHash(const THtmlNode *AKey, size_t AMask)
{
  // Nodes are heap blocks: the low bits say nothing, the multiply spreads the rest.
  const uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(AKey)) >> 4) * 0x9E3779B97F4A7C15ull;
  return size_t(h >> 32) & AMask;
}

char16_t NodeIndexFold(char16_t AUnit) { return AUnit >= u'A' && AUnit <= u'Z' ? char16_t(AUnit + 32) : AUnit; }

uint32_t NodeIndexTagHash(QStringView ATag)
{
  uint32_t h = 2166136261u;
  for (const QChar c : ATag)
    h = (h ^ NodeIndexFold(c.unicode())) * 16777619u;
  return h;
}

bool NodeIndexSameFolded(const QString &AFolded, QStringView ATag)
{
  if (AFolded.size() != ATag.size())
    return false;
  for (qsizetype k = 0; k < ATag.size(); ++k)
    if (AFolded[k].unicode() != NodeIndexFold(ATag[k].unicode()))
      return false;
  return true;
}

} // namespace

uint32_t THtmlLayoutNodeIndex::FindTag(QStringView ATag) const
{
  if (FTagSlots.empty())
    return cNoTag;
  const size_t mask = FTagSlots.size() - 1;
  for (size_t i = NodeIndexTagHash(ATag) & mask; FTagSlots[i]; i = (i + 1) & mask)
    if (NodeIndexSameFolded(FTagNames[FTagSlots[i] - 1], ATag))
      return FTagSlots[i];
  return cNoTag;
}

uint32_t THtmlLayoutNodeIndex::InternTag(QStringView ATag)
{
  if (const uint32_t t = FindTag(ATag); t != cNoTag)
    return t;
  // A new name: the table stays at most half full.
  if ((FTagNames.size() + 1) * 2 > FTagSlots.size()) {
    FTagSlots.assign(FTagSlots.empty() ? 64 : FTagSlots.size() * 2, 0u);
    const size_t mask = FTagSlots.size() - 1;
    for (size_t t = 0; t < FTagNames.size(); ++t) {
      size_t i = NodeIndexTagHash(FTagNames[t]) & mask;
      while (FTagSlots[i])
        i = (i + 1) & mask;
      FTagSlots[i] = uint32_t(t + 1);
    }
  }
  QString folded(ATag.size(), Qt::Uninitialized);
  for (qsizetype k = 0; k < ATag.size(); ++k)
    folded[k] = QChar(NodeIndexFold(ATag[k].unicode()));
  FTagNames.push_back(folded);
  ++FTagGeneration;
  const size_t mask = FTagSlots.size() - 1;
  size_t i = NodeIndexTagHash(ATag) & mask;
  while (FTagSlots[i])
    i = (i + 1) & mask;
  FTagSlots[i] = uint32_t(FTagNames.size());
  return FTagSlots[i];
}

int32_t THtmlLayoutNodeIndex::NearChildNumber(const THtmlNode *ANode) const
{
  // The number of ANode among the first children of the node numbered AParent.
  auto child = [this](int32_t AParent, const THtmlNode *AChild) -> int32_t {
    int32_t j = AParent + 1;
    for (int k = 0; k < 16 && j < FEnd[size_t(AParent)]; ++k, j = FEnd[size_t(j)])
      if (FNodes[size_t(j)] == AChild)
        return j;
    return -1;
  };
  auto known = [this](const THtmlNode *A) -> int32_t {
    if (A == FLastNode)
      return FLastIndex;
    for (const int32_t h : FHistory)
      if (h >= 0 && FNodes[size_t(h)] == A)
        return h;
    return NearNumber(A);
  };
  const THtmlNode *parent = ANode->Parent;
  if (!parent)
    return -1;
  int32_t p = known(parent);
  if (p < 0 && parent->Parent)
    if (const int32_t g = known(parent->Parent); g >= 0)
      p = child(g, parent);
  return p >= 0 ? child(p, ANode) : -1;
}

void THtmlLayoutNodeIndex::ForgetRecent()
{
  for (TRecent &r : FRecent)
    r = TRecent();
  for (int32_t &h : FHistory)
    h = -1;
}

size_t THtmlLayoutNodeIndex::SlotOf(const THtmlNode *AKey) const
{
  const size_t mask = FSlots.size() - 1;
  size_t i = NodeIndexHash(AKey, mask);
  while (FSlots[i].Key && FSlots[i].Key != AKey)
    i = (i + 1) & mask;
  return i;
}

int32_t THtmlLayoutNodeIndex::Find(const THtmlNode *ANode) const
{
  if (FSlots.empty() || !ANode)
    return -1;
  const TSlot &s = FSlots[SlotOf(ANode)];
  return s.Key ? s.Value : -1;
}

void THtmlLayoutNodeIndex::Grow(size_t AFor)
{
  if (!FSlots.empty() && AFor * 2 <= FSlots.size())
    return;
  size_t size = FSlots.empty() ? 64 : FSlots.size();
  while (AFor * 2 > size)
    size *= 2;
  std::vector<TSlot> old;
  old.swap(FSlots);
  ResizeLayoutArray(FSlots, size, TSlot());
  for (const TSlot &s : old)
    if (s.Key)
      FSlots[SlotOf(s.Key)] = s;
}

void THtmlLayoutNodeIndex::Insert(const THtmlNode *AKey, int32_t AValue)
{
  Grow(FUsed + 1);
  TSlot &s = FSlots[SlotOf(AKey)];
  if (!s.Key) {
    s.Key = AKey;
    ++FUsed;
  } else if (s.Value != AValue) {
    FNodes[size_t(s.Value)] = nullptr; // its old number answers no more
  }
  s.Value = AValue;
}

void THtmlLayoutNodeIndex::Erase(const THtmlNode *AKey)
{
  if (FSlots.empty())
    return;
  const size_t mask = FSlots.size() - 1;
  size_t i = SlotOf(AKey);
  if (!FSlots[i].Key)
    return;
  // Backward-shift deletion: every later entry of the probe run that may move into the hole does.
  for (size_t j = (i + 1) & mask; FSlots[j].Key; j = (j + 1) & mask) {
    const size_t home = NodeIndexHash(FSlots[j].Key, mask);
    const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
    if (movable) {
      FSlots[i] = FSlots[j];
      i = j;
    }
  }
  FSlots[i] = TSlot();
  --FUsed;
}

int32_t THtmlLayoutNodeIndex::NumberTreeOf(const THtmlNode *ANode)
{
  const THtmlNode *root = ANode;
  while (root->Parent)
    root = root->Parent;
  // The root was numbered but this node was not: the tree changed shape since. Its old numbers
  // (with the whole tree they were part of) are dropped and the tree is numbered as it is now.
  if (int32_t r = Find(root); r >= 0) {
    while (FParent[size_t(r)] >= 0)
      r = FParent[size_t(r)];
    ForgetRange(r);
  }
  // Numbers change below: the recent answers go.
  ForgetRecent();
  FLastNode = nullptr;
  FLastIndex = -1;
  // The last tag name met, by where its text lies: a parser's elements often share one.
  const QChar *lastTagData = nullptr;
  qsizetype lastTagSize = -1;
  uint32_t lastTag = 0;
  struct TFrame {
    const THtmlNode *Node;
    int32_t Index;
    int Next;
  };
  std::vector<TFrame> stack;
  auto open = [&](const THtmlNode *N, int32_t AParent) {
    const int32_t i = int32_t(FNodes.size());
    FNodes.push_back(N);
    FParent.push_back(AParent);
    FEnd.push_back(i + 1);
    uint32_t tag = 0;
    uint8_t attrs = 0;
    if (N->Kind == THtmlNodeKind::hnElement) {
      if (!N->Attributes.IsEmpty()) {
        auto has = [N](QStringView AName) {
          const int k = N->Attributes.IndexOfName(AName);
          return k >= 0 && !TrimAscii(QStringView(N->Attributes.ValueFromIndex(k))).isEmpty();
        };
        attrs = uint8_t((has(u"style") ? cAttrStyle : 0) | (has(u"class") ? cAttrClass : 0) | (has(u"id") ? cAttrId : 0));
      }
      if (N->TagName.constData() != lastTagData || N->TagName.size() != lastTagSize) {
        lastTag = InternTag(N->TagName);
        lastTagData = N->TagName.constData();
        lastTagSize = N->TagName.size();
      }
      tag = lastTag;
    } else if (N->Kind == THtmlNodeKind::hnText) {
      attrs = cText;
    }
    FTags.push_back(tag);
    FAttrs.push_back(attrs);
    stack.push_back(TFrame{N, i, 0});
  };
  const size_t first = FNodes.size();
  open(root, -1);
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (f.Next < f.Node->Children.Count()) {
      const THtmlNode *c = f.Node->Children[f.Next++];
      open(c, f.Index); // f is not used past this point
      continue;
    }
    FEnd[size_t(f.Index)] = int32_t(FNodes.size());
    stack.pop_back();
  }
  InsertNumbered(first);
  return Find(ANode);
}

void THtmlLayoutNodeIndex::InsertNumbered(size_t AFirst)
{
  // The table grows once for the whole tree, not by doubling while it is numbered.
  const size_t count = FNodes.size() - AFirst;
  Grow(FUsed + count);
  const size_t size = FSlots.size();
  if (count < 4096 || size < 4096) {
    for (size_t i = AFirst; i < FNodes.size(); ++i)
      Insert(FNodes[i], int32_t(i));
    return;
  }
  // Inserted in the order of their home slots, by 256 stretches of the table (a counting sort):
  // in document order every insert of a large tree would write a random place of a table that
  // no cache holds; this way the writes of one stretch stay together. Linear probing finds every
  // key whatever the order of the inserts, and no key repeats within a tree.
  int shift = 0;
  while ((size >> shift) > 256)
    ++shift;
  const size_t mask = size - 1;
  std::vector<uint32_t> start(257, 0);
  for (size_t i = AFirst; i < FNodes.size(); ++i)
    ++start[(NodeIndexHash(FNodes[i], mask) >> shift) + 1];
  for (size_t b = 1; b < start.size(); ++b)
    start[b] += start[b - 1];
  std::vector<int32_t> order(count);
  for (size_t i = AFirst; i < FNodes.size(); ++i)
    order[start[NodeIndexHash(FNodes[i], mask) >> shift]++] = int32_t(i);
  for (const int32_t i : order)
    Insert(FNodes[size_t(i)], i);
}

void THtmlLayoutNodeIndex::ForgetRange(int32_t ARoot)
{
  FLastNode = nullptr;
  FLastIndex = -1;
  ForgetRecent();
  // Only the keys are touched: the nodes may be about to be freed.
  for (int32_t j = ARoot, end = FEnd[size_t(ARoot)]; j < end; ++j) {
    if (Find(FNodes[size_t(j)]) == j)
      Erase(FNodes[size_t(j)]);
    FNodes[size_t(j)] = nullptr;
  }
}

void THtmlLayoutNodeIndex::Forget(const THtmlNode *ARoot)
{
  if (const int32_t r = Find(ARoot); r >= 0)
    ForgetRange(r);
}

size_t THtmlLayoutNodeMemo::KnownCount(THtmlProbeFlag AFlag) const
{
  size_t n = 0;
  for (size_t i = 0; i < FFlags.size() && i < Index.Size(); ++i)
    n += Index.Find(Index.Node(int32_t(i))) == int32_t(i) && Known(AFlag, int32_t(i));
  return n;
}

void THtmlLayoutNodeIndex::Clear()
{
  FSlots.clear();
  FUsed = 0;
  FNodes.clear();
  FEnd.clear();
  FParent.clear();
  FTags.clear();
  FAttrs.clear();
  FTagNames.clear();
  FTagSlots.clear();
  ++FTagGeneration;
  FLastNode = nullptr;
  FLastIndex = -1;
  ForgetRecent();
}

} // namespace kivHtml
