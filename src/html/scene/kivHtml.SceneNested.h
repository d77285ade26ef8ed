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
#include <QString>

#include <cstdint>
#include <functional>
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
class THtmlNestedScenePins {
public:
  THtmlSceneCacheEntryPtr Find(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth,
                               int64_t AImageGeneration, const QString &AHtml, float AWidth) const;
  void Store(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth, int64_t AImageGeneration,
             const QString &AHtml, float AWidth, const THtmlSceneCacheEntryPtr &AEntry);
  void Clear();
  int Count() const { return int(FEntries.size()); }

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

private:
  bool Holds(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth, int64_t AImageGeneration) const;
  const IHtmlSceneViewer *FViewer = nullptr;
  QString FStyles;
  float FCssWidth = 0;
  int64_t FImageGeneration = 0;
  QHash<QString, THtmlSceneCacheEntryPtr> FEntries;
  struct TStructuredEntry {
    QString Content;
    QString Nested;
    QString Result;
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
    int BitmapWidth = -1;
    int BitmapHeight = -1;
    THtmlCellFlowFragmentsRef Fragments;
  };
  // The cell's markup, text, runs and display text data and the width in hundredths pick a
  // bucket; an entry answers only a cell and text equal to its own.
  using TFlowKey = std::tuple<const void *, const void *, const void *, const void *, int64_t>;
  struct TFlowKeyHash {
    size_t operator()(const TFlowKey &AKey) const noexcept;
  };
  static TFlowKey FlowKey(const THtmlLayoutCell &ACell, const QString &AText, float AWidth);
  bool FlowHolds(const IHtmlSceneViewer *AViewer, const QString &AStyles, float ACssWidth,
                 int64_t AImageGeneration) const;
  const IHtmlSceneViewer *FFlowViewer = nullptr;
  QString FFlowStyles;
  float FFlowCssWidth = 0;
  int64_t FFlowImageGeneration = 0;
  int FFlowCount = 0;
  std::unordered_map<TFlowKey, std::vector<TFlowEntry>, TFlowKeyHash> FFlows;
};

// The scene of a fragment at a width for a viewer (null: the thread's active viewer). The
// outermost call from a viewer establishes the thread context that inner fragments inherit and
// restores it afterwards. A blank or failed fragment gives the shared empty entry; never null.
THtmlSceneCacheEntryPtr GetNestedSceneEntry(const QString &AHtml, IHtmlSceneViewer *AViewport, float AWidth);
// The same into a caller-owned copy.
void GetNestedSceneEntry(const QString &AHtml, IHtmlSceneViewer *AViewport, THtmlSceneCacheEntry &AEntry,
                         float AWidth);
// The lookup and build behind GetNestedSceneEntry, without the thread-context set-up.
THtmlSceneCacheEntryPtr BuildOrFetchNestedScene(const QString &AHtml, IHtmlSceneViewer *AViewport, float AWidth);

// The margins of the first and last blocks that are visible, not absolutely positioned and not
// floated; none when that block is a table row or clears floats.
bool ComputeLeadingCollapsibleMargin(const THtmlLayoutBlocks &ABlocks, float &AMargin);
bool ComputeTrailingCollapsibleMargin(const THtmlLayoutBlocks &ABlocks, float &AMargin);

} // namespace kivHtml
