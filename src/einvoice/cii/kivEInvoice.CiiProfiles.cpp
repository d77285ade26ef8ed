/*
 * Turns static per-profile path tables into lookup structures on demand: a hash set for questions
 * about a whole path and a tree for walking a document step by step. Both caches load a slot,
 * build a private copy if it is empty, then try to publish it. The table accessors read the static
 * data directly and touch no cache. Freeing empties the slots, so it must come after the last use
 * of a pointer handed out; a later request builds afresh.
 */
#include "einvoice/cii/kivEInvoice.CiiProfiles.h"

#include <atomic>
#include <cstring>
#include <iterator>

namespace kivEInvoice {

namespace {

#include "einvoice/CiiProfilePathsData.inc"

struct TTable {
  const char16_t *const *Paths;
  int Count;
};

// The position is the profile number used to index kTables, gSlots and gTrees, so the rows must
// stay in this order.
const TTable kTables[CiiProfileCount] = {
    {kCiiPathsMINIMUM, static_cast<int>(std::size(kCiiPathsMINIMUM))},
    {kCiiPathsBASICWL, static_cast<int>(std::size(kCiiPathsBASICWL))},
    {kCiiPathsBASIC, static_cast<int>(std::size(kCiiPathsBASIC))},
    {kCiiPathsEN16931, static_cast<int>(std::size(kCiiPathsEN16931))},
    {kCiiPathsEXTENDED, static_cast<int>(std::size(kCiiPathsEXTENDED))},
};

std::atomic<TeiCiiPathSet *> gSlots[CiiProfileCount] = {};
std::atomic<TeiCiiPathTree *> gTrees[CiiProfileCount] = {};

void AddProfilePaths(TeiCiiPathSet &ASet, const TTable &ATable) {
  ASet.reserve(ATable.Count);
  for (int I = 0; I < ATable.Count; ++I) ASet.insert(QString::fromUtf16(ATable.Paths[I]));
}

// Frees the sets at program end; constructing it has no side effect.
struct TFinalizer {
  ~TFinalizer() { FreeCiiProfilePaths(); }
} gFinalizer;

} // namespace

const TeiCiiPathSet *CiiProfilePaths(int AProfile) {
  if (AProfile < 0 || AProfile >= CiiProfileCount) return nullptr;
  std::atomic<TeiCiiPathSet *> &Slot = gSlots[AProfile];
  // The acquire load pairs with the release in the exchange below, so a thread that sees the
  // pointer also sees the finished contents.
  if (TeiCiiPathSet *S = Slot.load(std::memory_order_acquire)) return S;
  auto *Fresh = new TeiCiiPathSet;
  AddProfilePaths(*Fresh, kTables[AProfile]);
  TeiCiiPathSet *Expected = nullptr;
  // Two threads may both build. The loser's exchange fails and puts the winner's pointer into
  // Expected, so the loser drops its own copy and both return the same set.
  if (!Slot.compare_exchange_strong(Expected, Fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
    delete Fresh;
    return Expected;
  }
  return Fresh;
}

int TeiCiiPathTree::Child(int ANode, QStringView AName) const {
  // The empty-name test keeps a possibly null data pointer out of memcmp.
  for (const TEdge &E : FEdges[size_t(ANode)])
    if (E.Name.size() == AName.size() &&
        (AName.isEmpty() || std::memcmp(E.Name.constData(), AName.data(), size_t(AName.size()) * sizeof(QChar)) == 0))
      return E.Node;
  return -1;
}

// Shares common prefixes: on an empty tree, "A/B" then "A/C" gives A node 1, B node 2 and C node
// 3, with B and C both under 1.
void TeiCiiPathTree::AddPath(QStringView APath) {
  int Node = 0;
  for (QStringView Step : APath.tokenize(u'/')) {
    int Next = Child(Node, Step);
    if (Next < 0) {
      // The new node's number is the index that emplace_back creates below, so the two must stay
      // in step.
      Next = static_cast<int>(FEdges.size());
      FEdges[size_t(Node)].push_back(TEdge{Step.toString(), Next});
      FEdges.emplace_back();
    }
    Node = Next;
  }
}

const TeiCiiPathTree *CiiProfileTree(int AProfile) {
  if (AProfile < 0 || AProfile >= CiiProfileCount) return nullptr;
  std::atomic<TeiCiiPathTree *> &Slot = gTrees[AProfile];
  if (TeiCiiPathTree *T = Slot.load(std::memory_order_acquire)) return T;
  auto *Fresh = new TeiCiiPathTree;
  const TTable &Table = kTables[AProfile];
  for (int I = 0; I < Table.Count; ++I) Fresh->AddPath(QStringView(Table.Paths[I]));
  TeiCiiPathTree *Expected = nullptr;
  if (!Slot.compare_exchange_strong(Expected, Fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
    delete Fresh;
    return Expected;
  }
  return Fresh;
}

bool IsCiiPathAllowed(int AProfile, const QString &APath) {
  const TeiCiiPathSet *S = CiiProfilePaths(AProfile);
  return S && S->contains(APath);
}

void FreeCiiProfilePaths() {
  // Exchanging in null first makes a repeated run harmless, as when an explicit call is followed
  // by the exit handler.
  for (auto &Slot : gSlots) delete Slot.exchange(nullptr, std::memory_order_acq_rel);
  for (auto &Slot : gTrees) delete Slot.exchange(nullptr, std::memory_order_acq_rel);
}

int CiiProfileTableSize(int AProfile) {
  return AProfile >= 0 && AProfile < CiiProfileCount ? kTables[AProfile].Count : 0;
}

// A bad profile number has table size 0, so the index test rejects it before kTables is touched.
const char16_t *CiiProfileTablePath(int AProfile, int AIndex) {
  if (AIndex < 0 || AIndex >= CiiProfileTableSize(AProfile)) return nullptr;
  return kTables[AProfile].Paths[AIndex];
}

} // namespace kivEInvoice
