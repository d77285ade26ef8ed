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
#include <unordered_map>
#include <utility>

#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneNestedCache.h"
#include "html/scene/kivHtml.SceneViewer.h"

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
