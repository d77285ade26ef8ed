#pragma once

// Results of a scene build kept for a repeat build of the same block list (solved table runs,
// laid-out texts). Both stores key a document by the block list it was built from and drop every
// entry once anything outside the blocks that a build reads has changed.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include <QHash>
#include <QList>

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

// Everything outside the blocks and the place that a kept result was made under.
struct THtmlSceneKeptState {
  THtmlSceneThreadContext Context;
  std::shared_ptr<IHtmlRawTextMeasurer> Measurer; // held: its address names no other measurer
  float DeviceWidth = 0, DeviceHeight = 0;
  int64_t ImageGeneration = 0, CacheGeneration = 0, NaturalSizeRevision = 0;

  static THtmlSceneKeptState Current();
  bool operator==(const THtmlSceneKeptState &O) const
  {
    return Measurer == O.Measurer && std::bit_cast<uint32_t>(DeviceWidth) == std::bit_cast<uint32_t>(O.DeviceWidth) &&
           std::bit_cast<uint32_t>(DeviceHeight) == std::bit_cast<uint32_t>(O.DeviceHeight) &&
           ImageGeneration == O.ImageGeneration && CacheGeneration == O.CacheGeneration &&
           NaturalSizeRevision == O.NaturalSizeRevision && Context == O.Context;
  }
};

// Places compare to the bit: a kept result is taken only where a fresh build reads the same numbers.
inline bool SameKeptBits(float A, float B) { return std::bit_cast<uint32_t>(A) == std::bit_cast<uint32_t>(B); }

inline bool SameKeptBits(const TRectF &A, const TRectF &B)
{
  return SameKeptBits(A.Left, B.Left) && SameKeptBits(A.Top, B.Top) && SameKeptBits(A.Right, B.Right) &&
         SameKeptBits(A.Bottom, B.Bottom);
}

inline bool SameKeptBits(const QList<TRectF> &A, const QList<TRectF> &B)
{
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(),
                                            [](const TRectF &X, const TRectF &Y) { return SameKeptBits(X, Y); });
}

// The last few documents' entries by block index, the latest document first. Never destroyed by its
// owner (a scene lifetime held in a static may end after it would have been); emptied by the
// scene's finalisation.
template <class TEntry, size_t KDocuments = 2>
class THtmlSceneKeptDocuments {
public:
  // Copies the entry kept at AIndex for this block list into AEntry, if the list was built under
  // AState. A list found is moved to the front either way: the document built last stays.
  bool Find(const THtmlLayoutBlocks &ABlocks, const THtmlSceneKeptState &AState, int AIndex, TEntry &AEntry)
  {
    std::lock_guard<std::mutex> g(FLock);
    const auto it = FindDocument(ABlocks);
    if (it == FDocuments.end())
      return false;
    bool found = false;
    if ((*it)->State == AState) {
      const auto e = (*it)->Entries.constFind(AIndex);
      if (e != (*it)->Entries.constEnd()) {
        AEntry = *e;
        found = true;
      }
    }
    ToFront(it);
    return found;
  }

  void Keep(const THtmlLayoutBlocks &ABlocks, THtmlSceneKeptState AState, int AIndex, TEntry AEntry)
  {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FindDocument(ABlocks);
    if (it == FDocuments.end()) {
      auto doc = std::make_shared<TDocument>();
      doc->Blocks = ABlocks;
      doc->State = AState;
      FDocuments.push_front(std::move(doc));
    } else {
      ToFront(it);
    }
    TDocument &doc = *FDocuments.front();
    if (!(doc.State == AState)) {
      // The document was built under another state: its entries are of no use any more.
      doc.Entries.clear();
      doc.State = std::move(AState);
    }
    doc.Entries.insert(AIndex, std::move(AEntry));
    while (FDocuments.size() > KDocuments)
      FDocuments.pop_back();
  }

  qsizetype EntryCount()
  {
    std::lock_guard<std::mutex> g(FLock);
    qsizetype n = 0;
    for (const std::shared_ptr<TDocument> &d : FDocuments)
      n += d->Entries.size();
    return n;
  }

  void Clear()
  {
    std::deque<std::shared_ptr<TDocument>> dropped; // freed outside the lock
    std::lock_guard<std::mutex> g(FLock);
    dropped.swap(FDocuments);
  }

private:
  struct TDocument {
    THtmlLayoutBlocks Blocks; // held: while it is, no writer changes these blocks without detaching
    THtmlSceneKeptState State;
    QHash<int, TEntry> Entries;
  };
  using TDocuments = std::deque<std::shared_ptr<TDocument>>;

  typename TDocuments::iterator FindDocument(const THtmlLayoutBlocks &ABlocks)
  {
    return std::find_if(FDocuments.begin(), FDocuments.end(), [&](const std::shared_ptr<TDocument> &D) {
      return D->Blocks.constData() == ABlocks.constData() && D->Blocks.size() == ABlocks.size();
    });
  }

  void ToFront(typename TDocuments::iterator AIt)
  {
    if (AIt == FDocuments.begin())
      return;
    std::shared_ptr<TDocument> d = std::move(*AIt);
    FDocuments.erase(AIt);
    FDocuments.push_front(std::move(d));
  }

  std::mutex FLock;
  TDocuments FDocuments;
};

} // namespace kivHtml
