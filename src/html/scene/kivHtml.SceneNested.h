#pragma once
// Nested HTML scenes. Mail carries whole HTML fragments inside container blocks and table cells;
// each is laid out and built as a scene of its own at a width (layout, kernel, scene blocks in
// nested mode, paint order, visual bounds, extent) and kept in the nested-scene cache
// (SceneNestedCache), keyed by the prepared text and aliased by the request.
//
// Nested fragments may nest further. The per-thread scene context carries the document's
// embedded styles, CSS width and viewer into the inner builds; a depth counter turns fragments
// beyond 40 levels into plain text, and the guard text of the builds in progress turns a fragment
// that contains itself into an empty scene. Builds recurse through layout, scene and painting, so
// threads that build scenes run with KHtmlSceneThreadStackBytes of stack (SceneWarm).
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <vector>
#include <unordered_map>
#include <utility>

#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.CellFlow.h"
#include "html/scene/kivHtml.SceneNestedCache.h"
#include "html/scene/kivHtml.SceneViewer.h"

class QImage;

namespace kivHtml {

// Fragments up to this many characters are stored (with the styles: aliased); longer ones are
// built every time.
constexpr qsizetype KHtmlNestedSceneStorableLength = 2097152;
// Scenes with more items are never stored.
constexpr int KHtmlNestedSceneStorableItems = 4096;

// The nested scenes of one viewer's document, by fragment and width. The shared nested-scene
// cache holds 4096 scenes, fewer than a long newsletter has, so a walk over the whole document
// (the selection tokens) found every scene evicted by the ones after it and laid each out again.
// A viewer fills its pins while it builds its scene and reads them in its walks, through the
// thread context (NestedScenePins); the width counts rounded, as in the cache's keys. They answer only for the viewer, style sheet, CSS width and
// image generation they were filled under; a store under other inputs empties them first. The
// guard's empty scenes and failed builds are never kept. One thread at a time.
//
// The pins hold their scenes after the shared cache has let them go, so they count what they hold
// by the cache's own estimate: a scene as the cache records its cost (NestedSceneStoredCost), a
// flow list as the cell-flow cache estimates it, a markup choice two bytes a character of its
// three texts. Their total never exceeds KHtmlNestedScenePinCostLimit: beyond it nothing more is
// pinned (the walks then go through the shared caches, as without
// pins), so a huge or long-edited document cannot grow a viewer's pins without bound. The total
// of every viewer's pins is kept process-wide (NestedScenePinsTotalCost).
class THtmlNestedScenePins {
public:
  THtmlNestedScenePins() = default;
  ~THtmlNestedScenePins();
  THtmlNestedScenePins(const THtmlNestedScenePins &) = delete;
  THtmlNestedScenePins &operator=(const THtmlNestedScenePins &) = delete;

  THtmlSceneCacheEntryPtr Find(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth,
                               int64_t AImageGeneration, const QString &AHtml, float AWidth) const;
  void Store(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth, int64_t AImageGeneration,
             const QString &AHtml, float AWidth, const THtmlSceneCacheEntryPtr &AEntry);
  void Clear();
  int Count() const { return int(FEntries.size()); }
  // The estimated bytes of everything pinned (scenes, flow lists, markup choices).
  int64_t Cost() const { return FSceneCost + FFlowCost + FStructuredCost; }

  // The structured markup chosen for a cell (GetCellStructuredHtml), by the cell's two markup
  // texts, under the style sheet they were chosen with. The scene build chooses it for every cell
  // it measures; the token walk asks again for the same cells of the scene, whose texts share
  // their data with the build's. An entry holds both texts, so their data stays where it is while
  // it answers; texts that do not own their data are never kept.
  bool FindCellStructuredHtml(const QString &AStyles, const QString &AContentHtml, const QString &ANestedHtml,
                              QString &AResult) const;
  void StoreCellStructuredHtml(const QString &AStyles, const QString &AContentHtml, const QString &ANestedHtml,
                               const QString &AResult);
  int CellStructuredHtmlCount() const { return int(FStructured.size()); }

  // The flow lists of the document's cells (BuildCellFlowFragments), for the viewer, style sheet,
  // CSS width and image generation they were built under (other inputs empty them, as for the
  // scenes): the scene build makes one for every cell it measures, and the token walk asks for
  // the same cells again, by then long gone from the shared cache.
  THtmlCellFlowFragmentsRef FindCellFlow(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth,
                                         int64_t AImageGeneration, const THtmlLayoutCell &ACell, const QString &AText,
                                         const QImage &ABitmap, float AWidth) const;
  void StoreCellFlow(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth, int64_t AImageGeneration,
                     const THtmlLayoutCell &ACell, const QString &AText, const QImage &ABitmap, float AWidth,
                     const THtmlCellFlowFragmentsRef &AFragments);
  int CellFlowCount() const { return FFlowCount; }

  // A cell of a nested scene that was given its source ids back (SceneNestedShare) is a cell of
  // its own to the keys above, though the walks ask for it as the build asked for the cell it was
  // made from. ATo (display text AToText) takes what the pins keep for AFrom (AFromText): its flow
  // lists at every width and bitmap size and its markup choice, their texts put through ARestore.
  void KeepRestoredCell(const THtmlLayoutCell &AFrom, const QString &AFromText, const THtmlLayoutCell &ATo,
                        const QString &AToText, const std::function<bool(QString &)> &ARestore);

private:
  bool Holds(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth, int64_t AImageGeneration) const;
  // Whether ACost more fits the limit; AFreed is what the store replaces or empties first.
  bool Fits(int64_t ACost, int64_t AFreed) const;
  void AddCost(int64_t &APart, int64_t ADelta);
  const IHtmlSceneViewer *FViewer = nullptr;
  QString FStyles;
  float FCssWidth = 0;
  int64_t FImageGeneration = 0;
  struct TPinnedScene {
    THtmlSceneCacheEntryPtr Entry;
    int64_t Cost = 0;
  };
  QHash<QString, TPinnedScene> FEntries;
  int64_t FSceneCost = 0;
  int64_t FFlowCost = 0;
  int64_t FStructuredCost = 0;
  struct TStructuredEntry {
    QString Content;
    QString Nested;
    QString Result;
    int64_t Cost = 0;
  };
  using TStructuredKey = std::pair<const QChar *, const QChar *>;
  struct TStructuredKeyHash {
    size_t operator()(const TStructuredKey &AKey) const noexcept
    {
      return std::hash<const void *>()(AKey.first) * 31u ^ std::hash<const void *>()(AKey.second);
    }
  };
  QString FStructuredStyles;
  std::unordered_map<TStructuredKey, TStructuredEntry, TStructuredKeyHash> FStructured;

  struct TFlowEntry {
    THtmlLayoutCell Cell;
    QString Text;
    int64_t Width = 0;  // in hundredths
    int BitmapWidth = -1;
    int BitmapHeight = -1;
    THtmlCellFlowFragmentsRef Fragments;
    int64_t Cost = 0;
  };
  // The cell's markup, text, runs and display text data pick a bucket; an entry answers only its
  // width and a cell and text equal to its own.
  using TFlowKey = std::tuple<const void *, const void *, const void *, const void *>;
  struct TFlowKeyHash {
    size_t operator()(const TFlowKey &AKey) const noexcept;
  };
  static TFlowKey FlowKey(const THtmlLayoutCell &ACell, const QString &AText);
  bool FlowHolds(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth,
                 int64_t AImageGeneration) const;
  const IHtmlSceneViewer *FFlowViewer = nullptr;
  QString FFlowStyles;
  float FFlowCssWidth = 0;
  int64_t FFlowImageGeneration = 0;
  int FFlowCount = 0;
  std::unordered_map<TFlowKey, std::vector<TFlowEntry>, TFlowKeyHash> FFlows;
};

// The nested scenes that one document's exact scene build met (built, or found in the shared
// cache), under the shared cache's own keys, for the passes that follow it over the same document
// on other threads (the ink measurement). The shared cache holds fewer scenes than a long
// newsletter has, so such a pass found the first part of the document evicted by the rest and
// built it again. A keep answers only what the shared cache would have answered for the same key;
// nothing leaves it while it lives, and its owner lets it go when the passes are done. Its
// estimate (as the cache records costs) stays within KHtmlNestedScenePinCostLimit: beyond it
// nothing more is kept. Threads share it (one lock).
class THtmlNestedSceneKeep {
public:
  THtmlSceneCacheEntryPtr Find(const QString &AKey) const;
  // Under an entry key of the shared cache, counted by the cache's cost of the entry.
  void Store(const QString &AKey, qsizetype ATextLength, const THtmlSceneCacheEntryPtr &AEntry);
  // Under a request (alias) key: the entry is counted where it is stored.
  void Alias(const QString &AKey, const THtmlSceneCacheEntryPtr &AEntry);
  // By the request itself (the fragment as asked, its width, the CSS width and the image
  // generation the builders read, under the style sheet of the first request), which answers
  // without the digests of the keys; only for an entry the keep holds.
  THtmlSceneCacheEntryPtr FindRequest(const QString &AStyles, float ACssWidth, int64_t AImageGeneration,
                                      const QString &AHtml, float AWidth) const;
  void StoreRequest(const QString &AStyles, float ACssWidth, int64_t AImageGeneration, const QString &AHtml,
                    float AWidth, const THtmlSceneCacheEntryPtr &AEntry);
  int Count() const;
  int64_t Cost() const;

  // The cells' flow lists and markup choices the build made, for the same cells of its scene
  // (THtmlNestedScenePins answers these for a viewer's walks; the keep for the passes after a
  // build without one). The style sheet and CSS width are the document's.
  THtmlCellFlowFragmentsRef FindCellFlow(const QString &AStyles, float ACssWidth, const THtmlLayoutCell &ACell,
                                         const QString &AText, const QImage &ABitmap, float AWidth) const;
  void StoreCellFlow(const QString &AStyles, float ACssWidth, const THtmlLayoutCell &ACell, const QString &AText,
                     const QImage &ABitmap, float AWidth, const THtmlCellFlowFragmentsRef &AFragments);
  bool FindCellStructuredHtml(const QString &AStyles, const QString &AContentHtml, const QString &ANestedHtml,
                              QString &AResult) const;
  void StoreCellStructuredHtml(const QString &AStyles, const QString &AContentHtml, const QString &ANestedHtml,
                               const QString &AResult);

private:
  // What the pins compare a viewer with: the keep itself (never called).
  const IHtmlSceneViewer *Identity() const { return reinterpret_cast<const IHtmlSceneViewer *>(this); }
  // Lookups share it; the passes' threads mostly look up.
  mutable std::shared_mutex FLock;
  QHash<QString, THtmlSceneCacheEntryPtr> FEntries;
  QSet<const THtmlSceneCacheEntry *> FHeld;
  int64_t FCost = 0;
  struct TRequest {
    QString Html;
    int64_t Width = 0;
    int64_t CssWidth = 0;
    int64_t ImageGeneration = 0;
    // Of all four, worked out before the lock is taken.
    size_t Hash = 0;
    bool operator==(const TRequest &) const = default;
  };
  static TRequest MakeRequest(const QString &AHtml, float AWidth, float ACssWidth, int64_t AImageGeneration);
  struct TRequestHash {
    size_t operator()(const TRequest &AKey) const noexcept;
  };
  QString FRequestStyles;
  bool FRequestStylesSet = false;
  std::unordered_map<TRequest, THtmlSceneCacheEntryPtr, TRequestHash> FRequests;
  THtmlNestedScenePins FCells;
};

// What one viewer's pins may hold at most, by their estimate. The estimate counts a text that many
// items share once per item, and the pins share their scenes with the shared cache, so it runs
// well above what they add: the 5 MB newsletter's pins come to about 123 MB by estimate. The
// limit leaves room for such a mail and bounds a larger or long-edited one.
constexpr int64_t KHtmlNestedScenePinCostLimit = int64_t(256) << 20;
// The estimated bytes the pins of all viewers hold together.
int64_t NestedScenePinsTotalCost();

// The scene of a fragment at a width for a viewer (null: the thread's active viewer). The
// outermost call from a viewer establishes the thread context that inner fragments inherit and
// restores it afterwards. A blank or failed fragment gives the shared empty entry; never null.
THtmlSceneCacheEntryPtr GetNestedSceneEntry(const QString &AHtml, IHtmlSceneViewer *AViewport, float AWidth);
// The same into a caller-owned copy.
void GetNestedSceneEntry(const QString &AHtml, IHtmlSceneViewer *AViewport, THtmlSceneCacheEntry &AEntry,
                         float AWidth);
// The lookup and build behind GetNestedSceneEntry, without the thread-context set-up.
THtmlSceneCacheEntryPtr BuildOrFetchNestedScene(const QString &AHtml, IHtmlSceneViewer *AViewport, float AWidth);

// How the requests of BuildOrFetchNestedScene were answered, process-wide since the start or the
// last reset: from a viewer's pins, by an alias or an entry of the shared cache, or by a build
// (a layout asked of the layout cache, and a scene built). Work counters for tests and benchmarks.
struct THtmlNestedSceneCounters {
  int64_t PinHits = 0;
  int64_t AliasHits = 0;
  int64_t EntryHits = 0;
  int64_t Builds = 0;
  // Answered by the keep of a document's build (THtmlNestedSceneKeep).
  int64_t KeepHits = 0;
};
THtmlNestedSceneCounters NestedSceneCounters();
void ResetNestedSceneCounters();

// The margins of the first and last blocks that are visible, not absolutely positioned and not
// floated; none when that block is a table row or clears floats.
bool ComputeLeadingCollapsibleMargin(const THtmlLayoutBlocks &ABlocks, float &AMargin);
bool ComputeTrailingCollapsibleMargin(const THtmlLayoutBlocks &ABlocks, float &AMargin);

} // namespace kivHtml
