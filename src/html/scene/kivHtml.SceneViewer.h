#pragma once
// The seam between the scene builders and the viewer control. The scene never includes the
// viewer: what it reads of a viewport and what it asks a viewport to do goes through
// IHtmlSceneViewer, which the viewer's viewport implements. Beside it the viewer services the
// scene adapters call (bitmap lookup, rendered image sizes, table row measuring), the hooks of the
// on-disk image cache and the document scene cache all viewers share.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "html/css/kivHtml.PreloadHints.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.SceneModel.h"

namespace kivHtml {

class IHtmlSceneViewer {
public:
  virtual ~IHtmlSceneViewer() = default;

  // The shown document.
  virtual QString Html() const = 0;
  virtual bool AllowRemoteImages() const = 0;
  // A layer is painted into its own bitmap: no visibility culling.
  virtual bool PaintingLayerBitmap() const = 0;
  virtual bool FastLayoutPassActive() const = 0;
  virtual bool BuildSceneBusy() const = 0;
  virtual int64_t ActiveBuildImageGeneration() const = 0;
  virtual int64_t LastBuiltImageGeneration() const = 0;
  virtual bool SceneUsesDeferredContentPlaceholders() const = 0;
  virtual bool CaptureSnapshotMode() const = 0;
  // The collected style blocks of the shown document.
  virtual QString EmbeddedStylesText() const = 0;
  virtual bool HasPaintVisibleRectOverride() const = 0;
  virtual TRectF PaintVisibleRectOverride() const = 0;
  virtual TAlphaColor DocumentBackgroundColor() const = 0;
  virtual int64_t LastBackgroundScanMs() const = 0;
  // The scroll position of the content and the size of the visible area.
  virtual TPointF ContentScrollPosition() const = 0;
  virtual float ViewportWidth() const = 0;
  virtual float ViewportHeight() const = 0;
  // The usable document width (0 or less: not set).
  virtual float GetDocumentViewportWidth() const = 0;

  // Queues the image's key for the loader threads (see the viewer for the rules).
  virtual void QueueImageLoad(const QString &AUrl, bool AForce) = 0;
  // Grey rounded loading bars proportional to the rectangle; nothing for an empty rectangle.
  virtual void DrawSkeletonPlaceholder(IHtmlCanvas &ACanvas, const TRectF &ARect) = 0;
  virtual void DrawTextItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem) = 0;
  virtual void DrawRuleItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem) = 0;
  virtual void DrawImageItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem) = 0;
  virtual void DrawTableCellItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem) = 0;
  virtual void DrawTableItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem) = 0;
  virtual void DrawContainerItem(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem) = 0;
  // Appends the text and image probes of the items moved by AOrigin (recursing into nested
  // scenes).
  virtual void CollectNestedSceneProbes(const THtmlPaintItems &AItems, TPointF AOrigin, int ADepth,
                                        THtmlSceneProbes &AImageProbes, THtmlSceneProbes &ATextProbes) = 0;
};

// The part of a viewer that a scene build on a thread of its own answers through a stand-in:
// no layer bitmap, no capture, no visible-rectangle override, and nothing drawn or queued, since
// building and measuring draw nothing and the viewer queues the images of what it paints.
class THtmlSceneBuildStandIn : public IHtmlSceneViewer {
public:
  bool PaintingLayerBitmap() const override { return false; }
  bool CaptureSnapshotMode() const override { return false; }
  bool HasPaintVisibleRectOverride() const override { return false; }
  TRectF PaintVisibleRectOverride() const override { return TRectF(); }
  void QueueImageLoad(const QString &, bool) override {}
  void DrawSkeletonPlaceholder(IHtmlCanvas &, const TRectF &) override {}
  void DrawTextItem(IHtmlCanvas &, const THtmlPaintItem &) override {}
  void DrawRuleItem(IHtmlCanvas &, const THtmlPaintItem &) override {}
  void DrawImageItem(IHtmlCanvas &, const THtmlPaintItem &) override {}
  void DrawTableCellItem(IHtmlCanvas &, const THtmlPaintItem &) override {}
  void DrawTableItem(IHtmlCanvas &, const THtmlPaintItem &) override {}
  void DrawContainerItem(IHtmlCanvas &, const THtmlPaintItem &) override {}
  void CollectNestedSceneProbes(const THtmlPaintItems &, TPointF, int, THtmlSceneProbes &, THtmlSceneProbes &) override
  {
  }
};

// The decoded bitmap of the URL's key from the shared cache (its recency touched); false and a
// null image when absent or the key is empty. The image is a shared copy: an eviction does not
// free it. The viewer argument is accepted for the adapters' sake; the cache is process-wide.
bool TryGetViewerCachedBitmap(IHtmlSceneViewer *AViewer, const QString &AUrl, QImage &ABitmap);

// An image with a stated width only and no size of its own yet (blocked, loading or broken) is
// as high as the placeholder drawn in its place needs: the 22 px glyph and a line of its 12 px
// text inside 6 px insets. A narrower image stays square (an icon, a one-pixel tracker).
inline constexpr float KHtmlWidthOnlyImageHeight = 34.0f;

// The displayed size of an image from its natural size, the requested size and the available
// width.
void ComputeImageDisplaySize(bool AFitToAvailable, float &AWidth, float &AHeight, float ANaturalWidth,
                             float ANaturalHeight, float ARequestedWidth, float ARequestedHeight,
                             float AAvailableWidth);
// From a decoded bitmap: its pixel size, or the natural size recorded for it before downscaling.
void ComputeRenderedImageDimensions(const QImage &ABitmap, float AKnownWidth, float AKnownHeight, float AContentWidth,
                                    bool AConstrainToContent, float &AWidth, float &AHeight);
// With a bitmap as above; without one from the natural size stored for the URL, else 0 x 0.
void ComputeImageDimensionsForUrl(const QString &AUrl, const QImage &ABitmap, bool AWidthConstrained, float &AHeight,
                                  float &AWidth, float AMaxWidth, float ARequestedHeight, float ARequestedWidth);
float ComputeRenderedImageHeight(const QString &AImageKey, const QImage &ABitmap, float AKnownWidth, float AKnownHeight,
                                 float AContentWidth, bool AConstrainToContent);

// Row heights of a table measured through the viewer's cell-height adapter, or from cells
// already measured. Defined by the table builder of the scene.
void MeasureTableRowHeights(IHtmlSceneViewer *AViewer, const THtmlLayoutBlocks &ARows,
                            const THtmlTableWidths &AColumnWidths, THtmlPaintTableRowSpanAdjustments &ARowSpanAdjustments,
                            THtmlTableWidths &ARowHeights, float ACellSpacing);
void MeasureTableRowHeightsPremeasured(const THtmlLayoutBlocks &ARows, const THtmlTableWidths &AColumnWidths,
                                       THtmlTableWidths &ARowHeights,
                                       THtmlPaintTableRowSpanAdjustments &ARowSpanAdjustments, float ACellSpacing);

// The on-disk image cache. Until the viewer installs its cache these miss: false with empty
// outputs, nothing stored or removed.
struct THtmlPersistentImageHooks {
  std::function<bool(const QString &, QByteArray &, QString &, QString &)> TryLoad;
  std::function<bool(const QString &, const QString &, const QString &, const QByteArray &)> Store;
  std::function<bool(const QString &)> Remove;
  std::function<void(const THtmlBrowserPreloadHints &, bool)> WarmScene;
};
// Installed by the viewer's start-up before its loader threads run and removed (empty hooks)
// after they are joined; calls in between see one consistent set.
void InstallHtmlPersistentImageHooks(const THtmlPersistentImageHooks &AHooks);
bool TryLoadPersistentImage(const QString &AUrl, QByteArray &ABytes, QString &AFinalUrl, QString &AContentType);
bool StorePersistentImage(const QString &AUrl, const QString &AFinalUrl, const QString &AContentType,
                          const QByteArray &ABytes);
bool RemovePersistentImage(const QString &AUrl);
// Starts loading the hints' images from the on-disk cache; nothing until the viewer installs it.
void WarmPersistentHtmlImagesForScene(const THtmlBrowserPreloadHints &AHints, bool AAllowRemoteImages);

// The content signatures of a scene's items as the paint plan records them: per item its
// MakePaintItemMeasureKey and the MakeTextMeasureKey of each of its text tokens, in item order.
struct THtmlScenePlanSignatures {
  QStringList ItemSignatures;
  QList<QStringList> TokenKeys;
};
using THtmlScenePlanSignaturesPtr = std::shared_ptr<const THtmlScenePlanSignatures>;

// The signatures of an entry's items, made by the first plan built on them and then read by every
// viewer that shows the entry. A copy of an entry starts without them: entries are copied to
// change their items.
class THtmlScenePlanSignatureSlot {
public:
  THtmlScenePlanSignatureSlot() = default;
  THtmlScenePlanSignatureSlot(const THtmlScenePlanSignatureSlot &) {}
  THtmlScenePlanSignatureSlot &operator=(const THtmlScenePlanSignatureSlot &)
  {
    std::lock_guard<std::mutex> lock(FLock);
    FSignatures.reset();
    return *this;
  }
  THtmlScenePlanSignaturesPtr Get() const
  {
    std::lock_guard<std::mutex> lock(FLock);
    return FSignatures;
  }
  // Keeps the signatures stored first; returns the ones kept.
  THtmlScenePlanSignaturesPtr SetIfEmpty(THtmlScenePlanSignaturesPtr ASignatures) const
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FSignatures)
      FSignatures = std::move(ASignatures);
    return FSignatures;
  }

private:
  mutable std::mutex FLock;
  mutable THtmlScenePlanSignaturesPtr FSignatures;
};

// One built scene: the items in paint order, their visual bounds, the layout kernel, the content
// height and the collapsible margins at its two ends.
struct THtmlSceneCacheEntry {
  THtmlPaintItems Items;
  THtmlRectFList ItemVisualBounds;
  // Per item, the item whose opacity, filter, transform or clip paints it as part of a group
  // (SceneEffectGroupOwners); empty when none does. Filled for nested scenes.
  THtmlIntegerList ItemGroupOwners;
  THtmlLayoutKernel Kernel;
  float Height = 0;
  // Where the top-level block flow ends (BuildSceneBlock's AFlowEnd); a viewer that patches the
  // scene moves it with the items below an edit.
  float FlowEnd = 0;
  bool HasLeadingCollapsibleMargin = false;
  float LeadingCollapsibleMargin = 0;
  bool HasTrailingCollapsibleMargin = false;
  float TrailingCollapsibleMargin = 0;
  // Filled on first use (ScenePlanSignaturesOf), not part of what the entry shows.
  THtmlScenePlanSignatureSlot PlanSignatures;
};
using THtmlSceneCacheEntryPtr = std::shared_ptr<const THtmlSceneCacheEntry>;

// An estimate of the bytes a scene holds (items, text tokens, texts and nested HTML).
int64_t EstimateSceneCacheEntryBytes(const THtmlSceneCacheEntry &AEntry);

// The plan signatures of the items, made anew.
THtmlScenePlanSignaturesPtr MakeScenePlanSignatures(const THtmlPaintItems &AItems);
// The entry's plan signatures: made on the first call and kept with the entry.
THtmlScenePlanSignaturesPtr ScenePlanSignaturesOf(const THtmlSceneCacheEntry &AEntry);

// The document scene cache every viewer shares: scene key to entry, at most 32 entries and an
// estimated 64 MiB, the oldest inserted key out first. Entries are shared and immutable, so a
// viewer keeps the scene it shows even after the cache dropped it. A scene estimated above half
// the budget (a megabyte of record text) is not kept: it would push out nearly every other scene
// and be pushed out by the next large one, and while a viewer builds the next version of its
// text, the cache would hold the last one beside it.
class THtmlDocumentSceneCache {
public:
  static constexpr int KMaxEntries = 32;
  static constexpr int64_t KMaxBytes = int64_t(64) << 20;
  static constexpr int64_t KMaxEntryBytes = KMaxBytes / 2;

  THtmlSceneCacheEntryPtr Find(const QString &AKey) const;
  // Find for a viewer that takes the scene: a hit becomes the most recent key, so a document
  // being looked at again outlives the ones stored after it.
  THtmlSceneCacheEntryPtr FindAndTouch(const QString &AKey);
  // Adds or replaces; an entry larger than KMaxEntryBytes is not kept.
  void Insert(const QString &AKey, THtmlSceneCacheEntryPtr AEntry);
  // Adds the entry only when the key is absent (an entry another thread stored first stays);
  // true when the key is in the cache afterwards, false when the entry exceeds KMaxEntryBytes.
  bool InsertIfAbsent(const QString &AKey, THtmlSceneCacheEntryPtr AEntry);
  // InsertIfAbsent for a scene built ahead of the one viewer that will ask for it (the warm-up):
  // an entry above KMaxEntryBytes is held aside in a single hand-off slot instead of being
  // refused. Find sees it; the first FindAndTouch of its key takes it out (the viewer then holds
  // the only copy); any other store, a later hand-off, RemoveUnshared of it or Clear drops it. It
  // never counts against the budget and pushes no scene out, so at most one such scene is held
  // and only until the next scene is stored. True when the key is found afterwards.
  bool InsertOrHandOff(const QString &AKey, THtmlSceneCacheEntryPtr AEntry);
  // Drops the slot holding exactly AEntry when nobody but the cache and the caller holds it (a
  // viewer about to patch the scene of a text it no longer shows); true when it was dropped.
  bool RemoveUnshared(const THtmlSceneCacheEntryPtr &AEntry);
  void Clear();
  // Count, Bytes and KeysInOrder describe the budgeted entries; the hand-off slot is apart.
  int Count() const;
  int64_t Bytes() const;
  QStringList KeysInOrder() const;
  // The key of the scene in the hand-off slot, empty when the slot is free.
  QString HandOffKey() const;

private:
  struct TSlot {
    THtmlSceneCacheEntryPtr Entry;
    int64_t Bytes = 0;
  };
  void RemoveOldestLocked();
  void DropHandOffLocked();
  bool Store(const QString &AKey, THtmlSceneCacheEntryPtr AEntry, bool AHandOff);
  mutable std::mutex FLock;
  QHash<QString, TSlot> FEntries;
  std::deque<QString> FOrder;
  int64_t FBytes = 0;
  QString FHandOffKey;
  THtmlSceneCacheEntryPtr FHandOff;
};

// The process-wide instance between InitializeHtmlScene and FinalizeHtmlScene, else null.
THtmlDocumentSceneCache *DocumentSceneCache();

} // namespace kivHtml
