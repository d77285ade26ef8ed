/*
 * Sizes images for layout, passes on-disk image cache calls to installed hooks, and keeps built
 * document scenes in a bounded cache. The sizing functions pick a natural size and hand it to
 * ComputeImageDisplaySize, which holds the arithmetic. A scene enters the cache through Insert or
 * Store, which estimate its bytes before locking and then evict from the front of the key order
 * until both limits hold. FEntries, FOrder and FBytes describe the same scenes and must change
 * together under FLock; the hand-off slot stays outside that accounting. DocumentSceneCache
 * returns null until InitializeDocumentSceneCache has run.
 */
#include "html/scene/kivHtml.SceneViewer.h"

#include <algorithm>

#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"

namespace kivHtml {

void InitializeDocumentSceneCache();
void FinalizeDocumentSceneCache();

namespace {
THtmlDocumentSceneCache *GDocumentCache = nullptr;
}

void InitializeDocumentSceneCache()
{
  // A repeated call keeps the existing cache and its scenes.
  if (!GDocumentCache)
    GDocumentCache = new THtmlDocumentSceneCache();
}

void FinalizeDocumentSceneCache()
{
  // Scenes a viewer still holds outlive the cache, because entries are shared pointers.
  delete GDocumentCache;
  GDocumentCache = nullptr;
}

THtmlDocumentSceneCache *DocumentSceneCache() { return GDocumentCache; }

bool TryGetViewerCachedBitmap(IHtmlSceneViewer *, const QString &AUrl, QImage &ABitmap)
{
  // Cleared before the first return, so an empty key leaves a null image and not the caller's old
  // one.
  ABitmap = QImage();
  const QString key = NormalizeImageUrlKey(AUrl);
  if (key.isEmpty())
    return false;
  // One lock spans the lookup and the touch, so both act on the same cache state.
  THtmlImageLock lock;
  if (!TryGetDecodedBitmap(lock, key, ABitmap))
    return false;
  TouchDecodedBitmap(lock, key);
  return true;
}

// Settles the width first and derives the height from the clamped width, which keeps the aspect
// ratio. A natural 800 x 600 fitted into 400 gives w = 400, then h = 600 / 800 * 400 = 300.
void ComputeImageDisplaySize(bool AFitToAvailable, float &AWidth, float &AHeight, float ANaturalWidth,
                             float ANaturalHeight, float ARequestedWidth, float ARequestedHeight,
                             float AAvailableWidth)
{
  const float nw = std::max(ANaturalWidth, 0.0f), nh = std::max(ANaturalHeight, 0.0f);
  const float rw = ARequestedWidth, rh = ARequestedHeight, aw = AAvailableWidth;
  // False means there is too little to size by: no requested side and no complete natural size.
  // The result is then a small placeholder with a floor of 24 on the height.
  const bool sized = rw > 0 || rh > 0 || (nw > 0 && nh > 0);
  bool derived = false;
  // A requested width wins, then a width derived from the requested height, then the natural
  // width. With none of these it is 8% of the available width held between 16 and 28: 300
  // available gives 24, 1000 gives 28.
  float w;
  if (rw > 0)
    w = rw;
  else if (rh > 0 && nw > 0 && nh > 0) {
    // A natural 200 x 100 with a requested height of 50 gives a width of 100.
    w = nw / nh * rh;
    // Exempts this width from the natural-width cap below; a requested height of 200 for a 200 x
    // 100 image may therefore widen it to 400.
    derived = true;
  } else if (nw > 0)
    w = nw;
  else
    w = std::min(std::max(std::min(0.08f * aw, 28.0f), 16.0f), std::max(aw, 16.0f));
  // Fitting limits the width to the available width but never below 1, so a zero or negative
  // available width still gives a usable divisor and size.
  if (sized && AFitToAvailable)
    w = std::max(std::min(w, std::max(aw, 1.0f)), 1.0f);
  else if (sized)
    w = std::min(std::max(w, 1.0f), 32768.0f);
  else
    w = std::max(std::min(w, std::max(aw, 40.0f)), 24.0f);
  // Undoes a lower bound that enlarged the image: a natural width of 10 with no natural height was
  // raised to 24 above and returns to 10 here.
  if (rw <= 0 && !derived && nw > 0)
    w = std::min(nw, w);
  // Two requested sides set the ratio even against the natural one: 400 x 200 fitted into 300
  // becomes 300 x 150. A requested width alone, with no natural size, gives a square up to the
  // constant's height: 16 stays 16 high, 600 becomes 34 high.
  float h;
  if (rw > 0 && rh > 0)
    h = rh / rw * w;
  else if (nw > 0 && nh > 0)
    h = nh / nw * w;
  else if (rh > 0)
    h = rh;
  else if (rw > 0)
    h = std::min(w, KHtmlWidthOnlyImageHeight);
  else
    h = std::min(std::max(w, 16.0f), 30.0f);
  // The width is not recomputed after this clamp, so an extremely tall image loses its ratio at
  // the limit.
  h = sized ? std::min(std::max(h, 1.0f), 32768.0f) : std::min(std::max(h, 24.0f), 32768.0f);
  AWidth = w;
  AHeight = h;
}

static void NaturalSizeOfBitmap(const QImage &ABitmap, float &AWidth, float &AHeight)
{
  AWidth = AHeight = 0;
  // 0 x 0 tells the sizing code that the natural size is unknown.
  if (ABitmap.isNull())
    return;
  if (ABitmap.width() > 0 && ABitmap.height() > 0) {
    AWidth = float(ABitmap.width());
    AHeight = float(ABitmap.height());
  }
  QSizeF natural;
  // A recorded size replaces the pixel size only when both sides are positive; otherwise the pixel
  // size stands.
  if (TryGetBitmapNaturalSize(ABitmap, natural) && natural.width() > 0 && natural.height() > 0) {
    AWidth = float(natural.width());
    AHeight = float(natural.height());
  }
}

void ComputeRenderedImageDimensions(const QImage &ABitmap, float AKnownWidth, float AKnownHeight, float AContentWidth,
                                    bool AConstrainToContent, float &AWidth, float &AHeight)
{
  float nw, nh;
  NaturalSizeOfBitmap(ABitmap, nw, nh);
  ComputeImageDisplaySize(AConstrainToContent, AWidth, AHeight, nw, nh, AKnownWidth, AKnownHeight, AContentWidth);
}

// Height comes before width in both the outputs and the requested sizes, the reverse of
// ComputeImageDisplaySize. All are floats, so swapped arguments compile silently.
void ComputeImageDimensionsForUrl(const QString &AUrl, const QImage &ABitmap, bool AWidthConstrained, float &AHeight,
                                  float &AWidth, float AMaxWidth, float ARequestedHeight, float ARequestedWidth)
{
  float nw = 0, nh = 0;
  // A bitmap that is present decides the size alone; the size stored for the URL is not consulted
  // even if the bitmap yields none.
  if (!ABitmap.isNull()) {
    NaturalSizeOfBitmap(ABitmap, nw, nh);
  } else {
    QSizeF natural;
    if (TryGetImageNaturalSize(AUrl, natural)) {
      nw = float(natural.width());
      nh = float(natural.height());
    }
  }
  ComputeImageDisplaySize(AWidthConstrained, AWidth, AHeight, nw, nh, ARequestedWidth, ARequestedHeight, AMaxWidth);
}

float ComputeRenderedImageHeight(const QString &AImageKey, const QImage &ABitmap, float AKnownWidth, float AKnownHeight,
                                 float AContentWidth, bool AConstrainToContent)
{
  float w = 0, h = 0;
  ComputeImageDimensionsForUrl(AImageKey, ABitmap, AConstrainToContent, h, w, AContentWidth, AKnownHeight,
                               AKnownWidth);
  return h;
}

namespace {
std::mutex GPersistentHooksLock;
std::shared_ptr<const THtmlPersistentImageHooks> GPersistentHooks;

// Returns an owning copy, so a hook runs without the lock held and its set stays alive even if
// another one is installed meanwhile.
std::shared_ptr<const THtmlPersistentImageHooks> PersistentHooks()
{
  std::lock_guard<std::mutex> lock(GPersistentHooksLock);
  return GPersistentHooks;
}
} // namespace

void InstallHtmlPersistentImageHooks(const THtmlPersistentImageHooks &AHooks)
{
  auto hooks = std::make_shared<const THtmlPersistentImageHooks>(AHooks);
  std::lock_guard<std::mutex> lock(GPersistentHooksLock);
  GPersistentHooks = std::move(hooks);
}

bool TryLoadPersistentImage(const QString &AUrl, QByteArray &ABytes, QString &AFinalUrl, QString &AContentType)
{
  ABytes.clear();
  AFinalUrl.clear();
  AContentType.clear();
  const auto hooks = PersistentHooks();
  // An installed set may still have empty members, and calling an empty std::function throws, so
  // both levels are tested.
  if (!hooks || !hooks->TryLoad)
    return false;
  return hooks->TryLoad(AUrl, ABytes, AFinalUrl, AContentType);
}

bool StorePersistentImage(const QString &AUrl, const QString &AFinalUrl, const QString &AContentType,
                          const QByteArray &ABytes)
{
  const auto hooks = PersistentHooks();
  return hooks && hooks->Store && hooks->Store(AUrl, AFinalUrl, AContentType, ABytes);
}

bool RemovePersistentImage(const QString &AUrl)
{
  const auto hooks = PersistentHooks();
  return hooks && hooks->Remove && hooks->Remove(AUrl);
}

void WarmPersistentHtmlImagesForScene(const THtmlBrowserPreloadHints &AHints, bool AAllowRemoteImages)
{
  const auto hooks = PersistentHooks();
  if (hooks && hooks->WarmScene)
    hooks->WarmScene(AHints, AAllowRemoteImages);
}

// ---------------------------------------------------------------------------------------------
// Document scene cache

static int64_t TextBytes(const QString &AText) { return int64_t(AText.size()) * 2; }

// Adds record sizes and two bytes per UTF-16 unit, so a text of 100 units counts 200. Strings that
// share storage are counted each time, and the texts of plan signatures, which are made later, are
// not counted.
int64_t EstimateSceneCacheEntryBytes(const THtmlSceneCacheEntry &AEntry)
{
  int64_t n = int64_t(sizeof(THtmlSceneCacheEntry));
  n += int64_t(AEntry.ItemVisualBounds.size()) * int64_t(sizeof(TRectF));
  n += int64_t(AEntry.ItemGroupOwners.size()) * 4;
  n += int64_t(AEntry.Kernel.Fragments.size()) * int64_t(sizeof(THtmlNgFragment)) +
       int64_t(AEntry.Kernel.ConstraintSpaces.size()) * int64_t(sizeof(THtmlNgConstraintSpace)) +
       int64_t(AEntry.Kernel.BlockToFragmentIndexes.size()) * 4;
  for (const THtmlPaintItem &item : AEntry.Items) {
    n += int64_t(sizeof(THtmlPaintItem)) + TextBytes(item.Text) + TextBytes(item.NestedHtml) + TextBytes(item.Url) +
         TextBytes(item.ImageKey) + TextBytes(item.ImageAlt) + TextBytes(item.FontFamily);
    for (const THtmlTextLayoutToken &t : item.TextTokens)
      n += int64_t(sizeof(THtmlTextLayoutToken)) + TextBytes(t.Text) + TextBytes(t.Style().LinkHref);
    for (const QString &c : item.Cells)
      n += TextBytes(c);
    n += int64_t(item.CellItems.size()) * int64_t(sizeof(THtmlLayoutCell));
    for (const THtmlLayoutCell &c : item.CellItems)
      n += TextBytes(c.Text) + TextBytes(c.ContentHtml) + TextBytes(c.NestedHtml);
    n += int64_t(item.CellRects.size() + item.TableRowRects.size()) * int64_t(sizeof(TRectF)) +
         int64_t(item.TableRows.size()) * int64_t(sizeof(THtmlPaintTableRow)) +
         int64_t(item.TableCells.size()) * int64_t(sizeof(THtmlPaintTableCellMeta));
  }
  return n;
}

// Both lists get one element per item, so the same index addresses an item's signature and its
// token keys.
THtmlScenePlanSignaturesPtr MakeScenePlanSignatures(const THtmlPaintItems &AItems)
{
  auto r = std::make_shared<THtmlScenePlanSignatures>();
  r->ItemSignatures.reserve(AItems.size());
  r->TokenKeys.reserve(AItems.size());
  for (const THtmlPaintItem &item : AItems) {
    QStringList keys;
    keys.reserve(item.TextTokens.size());
    for (const THtmlTextLayoutToken &t : item.TextTokens)
      keys.append(MakeTextMeasureKey(t));
    // Must come before the append below, which moves the keys away.
    r->ItemSignatures.append(MakePaintItemMeasureKey(item, keys));
    r->TokenKeys.append(std::move(keys));
  }
  return r;
}

THtmlScenePlanSignaturesPtr ScenePlanSignaturesOf(const THtmlSceneCacheEntry &AEntry)
{
  if (THtmlScenePlanSignaturesPtr stored = AEntry.PlanSignatures.Get())
    return stored;
  // Made outside the slot's lock; when two threads race, both make the same texts and the first
  // stored is kept.
  return AEntry.PlanSignatures.SetIfEmpty(MakeScenePlanSignatures(AEntry.Items));
}

// Leaves the eviction order and the hand-off slot as they are, unlike FindAndTouch.
THtmlSceneCacheEntryPtr THtmlDocumentSceneCache::Find(const QString &AKey) const
{
  std::lock_guard<std::mutex> g(FLock);
  const auto it = FEntries.constFind(AKey);
  if (it != FEntries.constEnd())
    return it->Entry;
  return FHandOff && FHandOffKey == AKey ? FHandOff : nullptr;
}

THtmlSceneCacheEntryPtr THtmlDocumentSceneCache::FindAndTouch(const QString &AKey)
{
  std::lock_guard<std::mutex> g(FLock);
  const auto it = FEntries.constFind(AKey);
  if (it == FEntries.constEnd()) {
    if (!FHandOff || FHandOffKey != AKey)
      return nullptr;
    // Key and pointer are emptied together, so a second call for this key misses.
    FHandOffKey.clear();
    return std::exchange(FHandOff, nullptr);
  }
  // Moves the key to the back: A, B, C touched at A becomes B, C, A. The order is not empty here,
  // because each stored entry has its key in it.
  if (FOrder.back() != AKey) {
    FOrder.erase(std::find(FOrder.begin(), FOrder.end(), AKey));
    FOrder.push_back(AKey);
  }
  return it->Entry;
}

// The caller holds FLock and has checked that FOrder is not empty.
void THtmlDocumentSceneCache::RemoveOldestLocked()
{
  // Copied, since pop_front destroys the string that front refers to.
  const QString key = FOrder.front();
  FOrder.pop_front();
  const auto it = FEntries.find(key);
  if (it != FEntries.end()) {
    FBytes -= it->Bytes;
    FEntries.erase(it);
  }
}

void THtmlDocumentSceneCache::Insert(const QString &AKey, THtmlSceneCacheEntryPtr AEntry)
{
  if (!AEntry)
    return;
  // Walks all items, so it is done before the lock is taken.
  const int64_t bytes = EstimateSceneCacheEntryBytes(*AEntry);
  std::lock_guard<std::mutex> g(FLock);
  DropHandOffLocked();
  // The old version goes before the size test, so a replacement that is too large leaves the key
  // absent and not paired with an outdated scene.
  const auto it = FEntries.find(AKey);
  if (it != FEntries.end()) {
    FBytes -= it->Bytes;
    FEntries.erase(it);
    FOrder.erase(std::find(FOrder.begin(), FOrder.end(), AKey));
  }
  if (bytes > KMaxEntryBytes)
    return;
  FEntries.insert(AKey, TSlot{std::move(AEntry), bytes});
  FOrder.push_back(AKey);
  FBytes += bytes;
  // The new key is at the back and goes last. As one entry is at most half the byte budget, it
  // survives: 30 MiB added to 40 MiB evicts from the front until the total is 64 MiB or less.
  while (!FOrder.empty() && (int(FOrder.size()) > KMaxEntries || FBytes > KMaxBytes))
    RemoveOldestLocked();
}

bool THtmlDocumentSceneCache::InsertIfAbsent(const QString &AKey, THtmlSceneCacheEntryPtr AEntry)
{
  return Store(AKey, std::move(AEntry), false);
}

bool THtmlDocumentSceneCache::InsertOrHandOff(const QString &AKey, THtmlSceneCacheEntryPtr AEntry)
{
  return Store(AKey, std::move(AEntry), true);
}

void THtmlDocumentSceneCache::DropHandOffLocked()
{
  FHandOffKey.clear();
  FHandOff.reset();
}

bool THtmlDocumentSceneCache::Store(const QString &AKey, THtmlSceneCacheEntryPtr AEntry, bool AHandOff)
{
  // Find takes FLock itself and the mutex is not recursive, so this has to happen before the lock
  // below.
  if (!AEntry)
    return Find(AKey) != nullptr;
  const int64_t bytes = EstimateSceneCacheEntryBytes(*AEntry);
  // Freed after the lock is let go: dropping a large scene frees every item.
  THtmlSceneCacheEntryPtr dropped;
  // Locals are destroyed in reverse order, so the guard must stay declared after dropped for the
  // release to happen unlocked.
  std::lock_guard<std::mutex> g(FLock);
  if (FEntries.contains(AKey) || (FHandOff && FHandOffKey == AKey))
    return true;
  // From here the previous hand-off is gone, even when the new entry is then refused for its size.
  dropped = std::move(FHandOff);
  FHandOffKey.clear();
  if (bytes > KMaxEntryBytes) {
    if (!AHandOff)
      return false;
    // Kept out of FOrder and FBytes, so the eviction loop never sees it.
    FHandOffKey = AKey;
    FHandOff = std::move(AEntry);
    return true;
  }
  FEntries.insert(AKey, TSlot{std::move(AEntry), bytes});
  FOrder.push_back(AKey);
  FBytes += bytes;
  while (!FOrder.empty() && (int(FOrder.size()) > KMaxEntries || FBytes > KMaxBytes))
    RemoveOldestLocked();
  return FEntries.contains(AKey);
}

bool THtmlDocumentSceneCache::RemoveUnshared(const THtmlSceneCacheEntryPtr &AEntry)
{
  if (!AEntry)
    return false;
  // The owner count is read under the lock because Find and FindAndTouch need the same lock to
  // give out another owner.
  std::lock_guard<std::mutex> g(FLock);
  // Two owners: the slot and the caller. Any other (a viewer showing the same scene) keeps it.
  if (AEntry.use_count() != 2)
    return false;
  if (FHandOff == AEntry) {
    DropHandOffLocked();
    return true;
  }
  // Searches by pointer, since the caller has the entry and not its key.
  for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
    if (it->Entry != AEntry)
      continue;
    // Copied before the erase invalidates the iterator; the order list still needs it.
    const QString key = it.key();
    FBytes -= it->Bytes;
    FEntries.erase(it);
    FOrder.erase(std::remove(FOrder.begin(), FOrder.end(), key), FOrder.end());
    return true;
  }
  // Reached when both owners are outside the cache, for example after an eviction.
  return false;
}

void THtmlDocumentSceneCache::Clear()
{
  std::lock_guard<std::mutex> g(FLock);
  FEntries.clear();
  FOrder.clear();
  FBytes = 0;
  DropHandOffLocked();
}

int THtmlDocumentSceneCache::Count() const
{
  std::lock_guard<std::mutex> g(FLock);
  return int(FEntries.size());
}

int64_t THtmlDocumentSceneCache::Bytes() const
{
  std::lock_guard<std::mutex> g(FLock);
  return FBytes;
}

// The first key is the next one to be evicted.
QStringList THtmlDocumentSceneCache::KeysInOrder() const
{
  std::lock_guard<std::mutex> g(FLock);
  return QStringList(FOrder.begin(), FOrder.end());
}

QString THtmlDocumentSceneCache::HandOffKey() const
{
  std::lock_guard<std::mutex> g(FLock);
  return FHandOff ? FHandOffKey : QString();
}

} // namespace kivHtml
