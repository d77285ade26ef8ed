/*
 * Holds the process-wide image state of the scenes (decoded bitmaps with least-recently-used
 * eviction, natural sizes, retry deadlines) and rates how strongly a loaded image can affect a
 * layout. One mutex guards the state: functions with a THtmlImageLock parameter rely on the caller
 * holding it, while the other state accessors lock it themselves and must not be called with it
 * held. InitializeHtmlScene must run first; without state, lookups find nothing and stores are
 * dropped. Impact is 0 for none, 1 for an image whose size does not decide the layout, 2 for one
 * whose size does. Single-URL functions scan the markup directly, and THtmlImageUrlSet answers the
 * same question for many URLs from a cached index.
 */
#include "html/scene/kivHtml.SceneImages.h"

#include <QColorSpace>
#include <QHash>

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>

#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.SceneViewer.h"

namespace kivHtml {

// The other process-wide scene caches (kivHtml.SceneKeys, kivHtml.SceneViewer).
void InitializeSceneMeasureCache();
void FinalizeSceneMeasureCache();
void InitializeDocumentSceneCache();
void FinalizeDocumentSceneCache();
void InitializeNestedSceneCache();
void FinalizeNestedSceneCache();
// The table runs and text layouts kept for block lists built again (kivHtml.SceneTables,
// kivHtml.SceneItems).
void ClearKeptTableRuns();
void ClearKeptBlockTexts();

namespace {

// One cached bitmap in premultiplied format. Its cost is stored so that removal subtracts exactly
// the amount that was added.
struct TBitmapEntry {
  QImage Bitmap;
  QSizeF NaturalSize;
  int64_t Cost = 0;
};

struct TImageState {
  std::mutex Lock;
  QHash<QString, TBitmapEntry> Bitmaps;
  // Natural size by QImage::cacheKey of the stored bitmap.
  QHash<qint64, QSizeF> BitmapNaturalSizes;
  // Keyed by normalized URL. Evicting a bitmap leaves its entry here, so a layout can still use
  // the size.
  THtmlImageNaturalSizeMap NaturalSizes;
  // Rises with each stored size that differs from the previous one; the entry keeps the number it
  // was stored under.
  int64_t Revision = 0;
  // Least recently used first; each key once.
  std::list<QString> Recency;
  // Positions in Recency for direct removal. List iterators stay valid while other nodes come and
  // go, which makes storing them possible.
  QHash<QString, std::list<QString>::iterator> RecencyAt;
  // The sum of Cost over Bitmaps; each insertion and removal must adjust it.
  int64_t TotalCost = 0;
  int64_t Generation = 0;
  // Deadlines by key, on the time scale of HtmlSceneNowMs.
  QHash<QString, int64_t> Backoff;
};

// The pointer is read to choose the mutex, so it is itself not covered by it: creating and
// deleting the state must not overlap with other calls.
TImageState *GState = nullptr;
// Separate from the image lock because the back-off test reads the clock while holding that lock.
// The order is image lock first, clock lock second.
std::mutex GClockLock;
THtmlSceneClock GClock;

// A lock object for the time no state exists, so a THtmlImageLock is always valid.
std::mutex GNoStateLock;

std::mutex &ImageMutex() { return GState ? GState->Lock : GNoStateLock; }

bool IsSceneBlank(QChar C) { return C.unicode() <= 32; }

} // namespace

// A repeated call does nothing, so existing caches are not set up twice.
void InitializeHtmlScene()
{
  if (GState)
    return;
  GState = new TImageState();
  InitializeSceneMeasureCache();
  InitializeDocumentSceneCache();
  InitializeNestedSceneCache();
}

// Takes the caches down in the reverse order of their setup. The image lock must not be held here,
// as its mutex is destroyed with the state.
void FinalizeHtmlScene()
{
  FinalizeNestedSceneCache();
  FinalizeDocumentSceneCache();
  FinalizeSceneMeasureCache();
  ClearKeptTableRuns();
  ClearKeptBlockTexts();
  delete GState;
  GState = nullptr;
}

bool IsHtmlSceneInitialized() { return GState != nullptr; }

THtmlImageLock::THtmlImageLock() : FLock(ImageMutex()) {}

// ---------------------------------------------------------------------------------------------
// URL keys

bool IsRemoteUrl(const QString &AUrl)
{
  // A scheme-relative "//host/a.png" counts as remote, matching NormalizeImageUrl, which completes
  // it to https.
  const QString s = AsciiLower(TrimAscii(AUrl));
  return s.startsWith(u"http://") || s.startsWith(u"https://") || s.startsWith(u"//");
}

// Brings different spellings of an address into one form, which also serves as the cache key.
// Relative paths and schemes other than http and https get only the cleaning at the top.
QString NormalizeImageUrl(const QString &AUrl)
{
  QString s = TrimAscii(AUrl);
  // Line breaks and tabs are removed inside the URL too, since markup may wrap a long address over
  // several lines.
  s.remove(u'\r');
  s.remove(u'\n');
  s.remove(u'\t');
  // Strips one matching pair of quotes. The length test keeps a lone quote from being taken as its
  // own partner.
  if (s.size() > 1 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front())
    s = s.mid(1, s.size() - 2);
  if (s.startsWith(u"//"))
    return QStringLiteral("https:") + s;
  const qsizetype colon = s.indexOf(u':');
  if (colon < 0)
    return s;
  if (!s.startsWith(u"http:", Qt::CaseInsensitive) && !s.startsWith(u"https:", Qt::CaseInsensitive))
    return s;
  qsizetype i = colon + 1;
  while (i < s.size() && s[i] == u'/')
    ++i;
  while (i < s.size() && s[i] == u'\\')
    ++i;
  return s.left(colon + 1) + QStringLiteral("//") + s.mid(i);
}

QString NormalizeImageUrlKey(const QString &AUrl) { return NormalizeImageUrl(AUrl); }

bool ImageUrlsEqual(const QString &A, const QString &B)
{
  return SameTextAscii(NormalizeImageUrlKey(A), NormalizeImageUrlKey(B));
}

// A plain substring test on lower-case text; AUrl is trimmed but not normalized, so the markup
// must contain it in that spelling.
bool HtmlMentionsUrl(const QString &AHtml, const QString &AUrl)
{
  const QString u = AsciiLower(TrimAscii(AUrl));
  if (u.isEmpty())
    return false;
  const QString h = AsciiLower(TrimAscii(AHtml));
  return !h.isEmpty() && h.contains(u);
}

// ---------------------------------------------------------------------------------------------
// Image generation

int64_t ImageCacheGeneration()
{
  THtmlImageLock lock;
  return GState ? GState->Generation : 0;
}

int64_t RaiseImageCacheGeneration()
{
  THtmlImageLock lock;
  // Returns the raised value, so a caller can tell its own generation from a later one; 0 when no
  // state exists.
  return GState ? ++GState->Generation : 0;
}

int64_t GetViewerImageGeneration(const IHtmlSceneViewer *AViewer)
{
  // A busy viewer answers for its running build, an idle one for its last. Without a viewer, a
  // warm build on this thread supplies its own number, and otherwise the current counter is read.
  if (AViewer)
    return AViewer->BuildSceneBusy() ? AViewer->ActiveBuildImageGeneration() : AViewer->LastBuiltImageGeneration();
  const THtmlSceneThreadContext &ctx = SceneThreadContext();
  return ctx.WarmBuild ? ctx.WarmBuildImageGeneration : ImageCacheGeneration();
}

int64_t GetActiveViewerImageGeneration() { return GetViewerImageGeneration(SceneThreadContext().ActiveViewer); }

// ---------------------------------------------------------------------------------------------
// Natural sizes

void StoreImageNaturalSize(const THtmlImageLock &, const QString &AUrl, QSizeF ASize, bool &AChanged)
{
  AChanged = false;
  const QString key = NormalizeImageUrlKey(AUrl);
  // Written as a negated comparison so that NaN sides are refused along with zero and negative
  // ones.
  if (!GState || key.isEmpty() || !(ASize.width() > 0) || !(ASize.height() > 0))
    return;
  const auto it = GState->NaturalSizes.constFind(key);
  // Differences up to 0.01 on both sides count as the same size, so storing 100.005 over 100
  // leaves the revision and AChanged as they were.
  if (it != GState->NaturalSizes.constEnd() && std::abs(it->Size.width() - ASize.width()) <= 0.01 &&
      std::abs(it->Size.height() - ASize.height()) <= 0.01)
    return;
  // Raised before the insertion, so the new entry carries a number higher than those stored before
  // it.
  ++GState->Revision;
  GState->NaturalSizes.insert(key, THtmlImageNaturalSize{ASize, GState->Revision});
  AChanged = true;
}

bool TryGetImageNaturalSize(const QString &AUrl, QSizeF &ASize)
{
  ASize = QSizeF(0, 0);
  const QString key = NormalizeImageUrlKey(AUrl);
  if (key.isEmpty())
    return false;
  // A snapshot on this thread replaces the live table completely. A key missing from it is a miss
  // even if the live table has since learned the size, which keeps the answers the same for as
  // long as the snapshot is set.
  if (const THtmlImageNaturalSizeSnapshot &snap = SceneThreadContext().NaturalSizeSnapshot) {
    const auto it = snap->constFind(key);
    if (it == snap->constEnd())
      return false;
    ASize = it->Size;
    return true;
  }
  THtmlImageLock lock;
  if (!GState)
    return false;
  const auto it = GState->NaturalSizes.constFind(key);
  if (it == GState->NaturalSizes.constEnd())
    return false;
  ASize = it->Size;
  return true;
}

int64_t ImageNaturalSizeRevision()
{
  THtmlImageLock lock;
  return GState ? GState->Revision : 0;
}

// Copies the known sizes of the hinted images and returns the highest revision among them, 0 when
// none is known.
int64_t SnapshotImageNaturalSizes(const THtmlBrowserPreloadHints &AHints, bool AAllowRemoteImages,
                                  THtmlImageNaturalSizeSnapshot &ASnapshot)
{
  auto snap = std::make_shared<THtmlImageNaturalSizeMap>();
  int64_t best = 0;
  {
    THtmlImageLock lock;
    for (const THtmlBrowserPreloadHint &h : AHints) {
      if (h.Kind != THtmlBrowserPreloadKind::hbpkImage)
        continue;
      const QString key = NormalizeImageUrlKey(h.Url);
      // A repeated image is copied once, and remote ones are left out when remote images are not
      // allowed, so their known sizes do not reach the layout.
      if (key.isEmpty() || (!AAllowRemoteImages && IsRemoteUrl(key)) || snap->contains(key))
        continue;
      if (!GState)
        continue;
      const auto it = GState->NaturalSizes.constFind(key);
      if (it == GState->NaturalSizes.constEnd())
        continue;
      snap->insert(key, *it);
      best = std::max(best, it->Revision);
    }
  }
  // Assigned even when nothing was found. The empty table is still a non-null snapshot, so
  // TryGetImageNaturalSize will answer from it and not from the live one.
  ASnapshot = std::move(snap);
  return best;
}

// ---------------------------------------------------------------------------------------------
// Decoded bitmaps

int64_t BitmapByteCost(const QImage &ABitmap)
{
  if (ABitmap.isNull())
    return 0;
  // Four bytes for each pixel, calculated in 64 bits: 2048 x 2048 costs 16 MiB.
  return int64_t(std::max(ABitmap.width(), 1)) * int64_t(std::max(ABitmap.height(), 1)) * 4;
}

// Moves the key to the recently used end, or adds it there. The caller holds the image lock and
// has checked that the state exists.
static void TouchLocked(const QString &AKey)
{
  const auto at = GState->RecencyAt.constFind(AKey);
  // The old node goes first; otherwise the key would be in the list twice and an eviction could
  // hit a bitmap just used.
  if (at != GState->RecencyAt.constEnd())
    GState->Recency.erase(*at);
  GState->Recency.push_back(AKey);
  GState->RecencyAt.insert(AKey, std::prev(GState->Recency.end()));
}

// Leaves the recency list alone: the store touches the key afterwards, and the trim has already
// taken it off. The caller holds the lock and has checked the state.
static void RemoveBitmapLocked(const QString &AKey)
{
  const auto it = GState->Bitmaps.find(AKey);
  if (it == GState->Bitmaps.end())
    return;
  GState->TotalCost -= it->Cost;
  GState->BitmapNaturalSizes.remove(it->Bitmap.cacheKey());
  GState->Bitmaps.erase(it);
}

void StoreDecodedBitmap(const THtmlImageLock &, const QString &AKey, const QImage &ABitmap, QSizeF ANaturalSize)
{
  if (!GState || AKey.isEmpty() || ABitmap.isNull())
    return;
  TBitmapEntry e;
  e.Bitmap = ABitmap.format() == QImage::Format_ARGB32_Premultiplied
                 ? ABitmap
                 : ABitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Falls back to the bitmap's own size when the caller knows no larger original.
  e.NaturalSize = ANaturalSize.width() > 0 && ANaturalSize.height() > 0 ? ANaturalSize : QSizeF(e.Bitmap.size());
  e.Cost = BitmapByteCost(e.Bitmap);
  // The old entry must go before the new size is recorded. If the same image is stored again under
  // its key, both share one cacheKey, and removing later would delete the size just inserted.
  RemoveBitmapLocked(AKey);
  GState->TotalCost += e.Cost;
  GState->BitmapNaturalSizes.insert(e.Bitmap.cacheKey(), e.NaturalSize);
  GState->Bitmaps.insert(AKey, std::move(e));
  // Storing marks the key as most recent but evicts nothing; keeping to the limits is left to
  // TrimDecodedBitmapCache.
  TouchLocked(AKey);
}

bool TryGetDecodedBitmap(const THtmlImageLock &, const QString &AKey, QImage &ABitmap)
{
  // A lookup does not change the eviction order; TouchDecodedBitmap does that.
  ABitmap = QImage();
  if (!GState)
    return false;
  const auto it = GState->Bitmaps.constFind(AKey);
  if (it == GState->Bitmaps.constEnd())
    return false;
  ABitmap = it->Bitmap;
  return true;
}

void TouchDecodedBitmap(const THtmlImageLock &, const QString &AKey)
{
  if (GState)
    TouchLocked(AKey);
}

// Evicts from the least recently used end until both the count and the byte limit hold. A single
// bitmap above the byte limit is therefore evicted as well.
void TrimDecodedBitmapCache(const THtmlImageLock &)
{
  if (!GState)
    return;
  // The running total is kept exact on every store and removal, so it equals the sum over the
  // cached bitmaps without walking them on every trim.
  while (!GState->Recency.empty() &&
         (GState->Recency.size() > size_t(KHtmlDecodedBitmapLimit) || GState->TotalCost > KHtmlDecodedBitmapByteLimit)) {
    // Copied, because pop_front destroys the node that holds the string.
    const QString key = GState->Recency.front();
    GState->Recency.pop_front();
    GState->RecencyAt.remove(key);
    RemoveBitmapLocked(key);
  }
}

int DecodedBitmapCount(const THtmlImageLock &) { return GState ? int(GState->Bitmaps.size()) : 0; }

int64_t DecodedBitmapBytes(const THtmlImageLock &) { return GState ? GState->TotalCost : 0; }

bool TryGetBitmapNaturalSize(const QImage &ABitmap, QSizeF &ASize)
{
  ASize = QSizeF(0, 0);
  if (ABitmap.isNull())
    return false;
  THtmlImageLock lock;
  if (!GState)
    return false;
  // cacheKey is shared by copies that still share pixels, so a copy handed out by the cache is
  // found; one that was modified or converted has a new key and is not.
  const auto it = GState->BitmapNaturalSizes.constFind(ABitmap.cacheKey());
  if (it == GState->BitmapNaturalSizes.constEnd())
    return false;
  ASize = *it;
  return true;
}

namespace {

// 65536 bytes, which is a 128 x 128 bitmap at 4 bytes a pixel; smaller ones keep their ordinary
// buffer.
constexpr qsizetype KOwnMappingMinBytes = qsizetype(64) << 10;

// Kept on the heap beside the pixels because munmap needs the length as well as the address.
struct TBitmapMapping {
  void *Address;
  size_t Bytes;
};

// Runs as QImage's cleanup function once the last copy sharing the pixels is gone, and frees both
// the mapping and its record.
void UnmapBitmap(void *AInfo)
{
  auto *mapping = static_cast<TBitmapMapping *>(AInfo);
  munmap(mapping->Address, mapping->Bytes);
  delete mapping;
}

} // namespace

// Copies the pixels into a separate anonymous mapping, which returns its memory to the system when
// released. Small or null images and failures give back ABitmap, so the caller can use the result
// either way.
QImage BitmapInOwnMapping(const QImage &ABitmap)
{
  const qsizetype bytes = ABitmap.sizeInBytes();
  if (ABitmap.isNull() || bytes < KOwnMappingMinBytes)
    return ABitmap;
  // Populated at once: one call instead of a fault per page while the pixels are copied.
  void *address = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (address == MAP_FAILED)
    return ABitmap;
  // Copies whole scan lines including their padding; that is why the same bytesPerLine is passed
  // to the new image.
  std::memcpy(address, ABitmap.constBits(), size_t(bytes));
  // From the constructor below on, the mapping belongs to the image through its cleanup function.
  auto *mapping = new TBitmapMapping{address, size_t(bytes)};
  QImage copy(static_cast<uchar *>(address), ABitmap.width(), ABitmap.height(), ABitmap.bytesPerLine(),
              ABitmap.format(), &UnmapBitmap, mapping);
  if (copy.isNull()) {
    // A null image has taken over nothing, so the mapping is released by hand.
    UnmapBitmap(mapping);
    return ABitmap;
  }
  // Resolution, pixel ratio, colour space and colour table are not part of the pixel bytes and
  // have to be carried over one by one.
  copy.setDotsPerMeterX(ABitmap.dotsPerMeterX());
  copy.setDotsPerMeterY(ABitmap.dotsPerMeterY());
  copy.setDevicePixelRatio(ABitmap.devicePixelRatio());
  if (ABitmap.colorSpace().isValid())
    copy.setColorSpace(ABitmap.colorSpace());
  // In these formats the pixels are indexes, which have no colours without the table.
  if (ABitmap.format() == QImage::Format_Indexed8 || ABitmap.format() == QImage::Format_Mono ||
      ABitmap.format() == QImage::Format_MonoLSB)
    copy.setColorTable(ABitmap.colorTable());
  return copy;
}

void DownscaleLargeBitmap(QImage &ABitmap)
{
  if (ABitmap.isNull() || (ABitmap.width() <= KHtmlBitmapMaxSide && ABitmap.height() <= KHtmlBitmapMaxSide))
    return;
  // The smaller ratio brings both sides within the limit and keeps the proportions: a bitmap twice
  // the limit wide and half the limit high gets scale 0.5.
  const double scale = std::min(double(KHtmlBitmapMaxSide) / std::max(ABitmap.height(), 1),
                                double(KHtmlBitmapMaxSide) / std::max(ABitmap.width(), 1));
  if (scale >= 1)
    return;
  // The floor of 1 keeps a very thin bitmap from losing a side altogether.
  const int w = std::max(1, int(std::nearbyint(ABitmap.width() * scale)));
  const int h = std::max(1, int(std::nearbyint(ABitmap.height() * scale)));
  QImage scaled = ABitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                      .scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (scaled.isNull()) {
    // Out of memory for the copy: an empty bitmap of the new size still replaces the old one.
    scaled = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    // The fallback allocation can fail too; ABitmap then becomes null.
    if (!scaled.isNull())
      scaled.fill(Qt::transparent);
  }
  ABitmap = scaled;
}

// ---------------------------------------------------------------------------------------------
// Back-off

void SetHtmlSceneClock(THtmlSceneClock AClock)
{
  // An empty function brings back the steady clock.
  std::lock_guard<std::mutex> g(GClockLock);
  GClock = std::move(AClock);
}

int64_t HtmlSceneNowMs()
{
  {
    std::lock_guard<std::mutex> g(GClockLock);
    // The clock runs with its lock held, so it must not call SetHtmlSceneClock or HtmlSceneNowMs,
    // which would wait for the same lock.
    if (GClock)
      return GClock();
  }
  // The steady clock is not moved by changes of the system time, so deadlines keep their distance.
  // Its zero point is arbitrary, so values are good for comparison with each other only.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SetImageLoadBackoff(const THtmlImageLock &, const QString &AKey, int64_t ADeadlineMs)
{
  // A later deadline for the same key replaces the earlier one.
  if (GState && !AKey.isEmpty())
    GState->Backoff.insert(AKey, ADeadlineMs);
}

bool IsImageLoadBackoffActive(const THtmlImageLock &, const QString &AKey)
{
  if (!GState)
    return false;
  const auto it = GState->Backoff.find(AKey);
  if (it == GState->Backoff.end())
    return false;
  // The deadline itself is already outside the back-off: with a deadline of 5000, time 4999 is
  // blocked and 5000 is not.
  if (HtmlSceneNowMs() < *it)
    return true;
  // Expired entries are dropped when they are asked for, so this query also changes the table and
  // needs the lock.
  GState->Backoff.erase(it);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Layout impact

uint8_t MaxImageLayoutImpact(uint8_t A, uint8_t B) { return std::max(A, B); }

// A clipped container hides overflow, so an unsized image inside is lowered from 2 to 1; levels 0
// and 1 pass unchanged.
uint8_t CapNestedImageImpact(uint8_t AImpact, bool AOverflowHidden)
{
  return AImpact == 2 && AOverflowHidden ? 1 : AImpact;
}

// Returns the first declaration with that name: "width:10px;width:20px" gives "10px". The whole
// name is compared, so "max-width" is not taken for "width".
QString ImpactStyleDeclarationValue(const QString &AStyle, const QString &AName)
{
  for (QStringView part : QStringView(AStyle).split(u';')) {
    const qsizetype colon = part.indexOf(u':');
    if (colon < 0)
      continue;
    if (SameTextAscii(TrimAscii(part.left(colon)), AName))
      return TrimAscii(part.mid(colon + 1)).toString();
  }
  return QString();
}

// Reads the leading number and ignores the unit, since the callers here only ask whether a length
// is positive: "50%" gives 50. Missing, "auto", negative or malformed values give 0.
float ImpactCssLengthPx(const QString &AText)
{
  const QString t = AsciiLower(TrimAscii(AText));
  if (t.isEmpty() || t == u"auto")
    return 0;
  qsizetype n = 0;
  // The limit of 128 keeps to ASCII digits, because isDigit also accepts those of other scripts. A
  // comma is taken as a decimal point, so "12,5px" becomes 12.5.
  while (n < t.size() && (t[n].isDigit() && t[n].unicode() < 128 || t[n] == u'.' || t[n] == u','))
    ++n;
  QString num = t.left(n);
  num.replace(u',', u'.');
  bool ok = false;
  const double v = num.toDouble(&ok);  // C locale
  if (!ok || !(v > 0) || !std::isfinite(v))
    return 0;
  // A value beyond the float range stays the largest float, not infinity.
  return float(std::min(v, double(std::numeric_limits<float>::max())));
}

bool HasPositiveCssLength(const QString &AText) { return ImpactCssLengthPx(AText) > 0; }

QString SceneTagAttributeValue(const QString &ATag, const QString &AName)
{
  const QString lowTag = AsciiLower(ATag);
  const QString needle = AsciiLower(AName) + u'=';
  // The position found in the lower-case copy is used on ATag itself, so lowering must not change
  // the length.
  const qsizetype at = lowTag.indexOf(needle);
  if (at < 0 || AName.isEmpty())
    return QString();
  qsizetype i = at + needle.size();
  while (i < ATag.size() && (ATag[i] == u' ' || ATag[i] == u'\t'))
    ++i;
  if (i >= ATag.size())
    return QString();
  qsizetype end;
  if (ATag[i] == u'"' || ATag[i] == u'\'') {
    const QChar q = ATag[i];
    ++i;
    end = ATag.indexOf(q, i);
    // A quote that is not closed lets the value run to the end of the tag text.
    if (end < 0)
      end = ATag.size();
  } else {
    end = i;
    while (end < ATag.size() && ATag[end] != u' ' && ATag[end] != u'\t' && ATag[end] != u'>')
      ++end;
  }
  return TrimAscii(ATag.mid(i, end - i));
}

// Looks at each <img> tag naming the URL and returns the worst level: `<img src=a.png width=100
// height=50>` gives 1, and the same tag without a height gives 2.
uint8_t GetImgTagLayoutImpact(const QString &AHtml, const QString &AUrl)
{
  if (TrimAscii(AHtml).isEmpty() || TrimAscii(AUrl).isEmpty())
    return 0;
  uint8_t level = 0;
  qsizetype from = 0;
  while (true) {
    const qsizetype start = IndexOfAscii(AHtml, u"<img", from);
    if (start < 0)
      break;
    // The tag is taken to end at the first ">" after its start; without one the scan stops.
    const qsizetype close = AHtml.indexOf(u'>', start);
    if (close < 0)
      break;
    const QString tag = AHtml.mid(start, close - start + 1);
    from = close + 1;
    const QString src = DecodeHtmlCharacterReferences(SceneTagAttributeValue(tag, QStringLiteral("src")));
    // Besides src, a mention elsewhere in the tag counts, so an image named by another attribute
    // is found too.
    if (!ImageUrlsEqual(src, AUrl) && !HtmlMentionsUrl(DecodeHtmlCharacterReferences(tag), AUrl))
      continue;
    const QString style = SceneTagAttributeValue(tag, QStringLiteral("style"));
    // The style declaration goes before the attribute, which is read only when the style does not
    // name that side.
    QString width = ImpactStyleDeclarationValue(style, QStringLiteral("width"));
    if (width.isEmpty())
      width = SceneTagAttributeValue(tag, QStringLiteral("width"));
    QString height = ImpactStyleDeclarationValue(style, QStringLiteral("height"));
    if (height.isEmpty())
      height = SceneTagAttributeValue(tag, QStringLiteral("height"));
    if (HasPositiveCssLength(width) && HasPositiveCssLength(height))
      level = std::max<uint8_t>(level, 1);
    else
      return 2;
  }
  return level;
}

static bool AnyBackgroundCaptureEquals(const QString &AHtml, const QString &APattern, const QString &AUrl)
{
  for (const TRegexMatch &m : RegExMatches(AHtml, APattern)) {
    // The three groups are the double-quoted, single-quoted and bare forms of one value. A match
    // fills one of them, so the loop stops at the first that is not empty.
    for (int g = 1; g <= 3; ++g) {
      const QString v = TrimAscii(m.Captured(g));
      if (v.isEmpty())
        continue;
      if (ImageUrlsEqual(DecodeHtmlCharacterReferences(v), AUrl))
        return true;
      break;
    }
  }
  return false;
}

bool HtmlUsesUrlAsBackground(const QString &AHtml, const QString &AUrl)
{
  if (TrimAscii(AHtml).isEmpty() || TrimAscii(AUrl).isEmpty())
    return false;
  // Avoids two regular expression runs for markup that does not contain the URL. It is also a
  // condition of its own: the decoded text must name the URL in its given spelling.
  if (!HtmlMentionsUrl(DecodeHtmlCharacterReferences(AHtml), AUrl))
    return false;
  // The gap before url( excludes semicolons and angle brackets, so a match stays within one
  // declaration and one tag.
  static const QString css =
      QStringLiteral(R"re((?is)\bbackground(?:-image)?\s*:\s*[^;<>]*?url\(\s*(?:"([^"]*)"|'([^']*)'|([^\s)]+))\s*\))re");
  static const QString attr = QStringLiteral(R"re((?is)\bbackground\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re");
  return AnyBackgroundCaptureEquals(AHtml, css, AUrl) || AnyBackgroundCaptureEquals(AHtml, attr, AUrl);
}

uint8_t GetHtmlImageLayoutImpact(const QString &AHtml, const QString &AUrl)
{
  const uint8_t img = GetImgTagLayoutImpact(AHtml, AUrl);
  if (img == 2)
    return 2;
  // A background does not give its element a size, so it adds at most 1.
  return std::max<uint8_t>(img, HtmlUsesUrlAsBackground(AHtml, AUrl) ? 1 : 0);
}

// An empty key names no image, so nothing can depend on it.
static bool SameImage(const QString &AUrl, const QString &AKey)
{
  return !TrimAscii(AUrl).isEmpty() && ImageUrlsEqual(AUrl, AKey);
}

uint8_t GetRunImageLayoutImpact(const THtmlLayoutRun &ARun, const QString &AUrl)
{
  if (ARun.Kind != THtmlLayoutRunKind::mlrImage || NormalizeImageUrlKey(AUrl).isEmpty() ||
      !SameImage(ARun.ImageUrl, AUrl))
    return 0;
  // A run with both sides known keeps its box when the image arrives; otherwise the image's own
  // size decides.
  return ARun.ImageWidth > 0 && ARun.ImageHeight > 0 ? 1 : 2;
}

uint8_t GetCellImageLayoutImpact(const THtmlLayoutCell &ACell, const QString &AUrl)
{
  if (NormalizeImageUrlKey(AUrl).isEmpty())
    return 0;
  uint8_t level = 0;
  if (SameImage(ACell.ImageUrl, AUrl)) {
    // The cell's own image without a size gives 2 at once, and OverflowHidden does not soften
    // that.
    if (!(ACell.ImageWidth > 0 && ACell.ImageHeight > 0))
      return 2;
    level = 1;
  }
  if (SameImage(ACell.BackgroundImageUrl, AUrl))
    level = std::max<uint8_t>(level, 1);
  for (const THtmlLayoutRun &r : ACell.Runs)
    level = std::max(level, GetRunImageLayoutImpact(r, AUrl));
  const uint8_t h = std::max(GetHtmlImageLayoutImpact(ACell.ContentHtml, AUrl),
                             GetHtmlImageLayoutImpact(ACell.NestedHtml, AUrl));
  if (h == 0)
    return level;
  // Clipping caps what the markup contributes, not the level already found: a run at level 2 still
  // gives 2.
  if (ACell.OverflowHidden || h == 1)
    return std::max<uint8_t>(level, 1);
  return 2;
}

} // namespace kivHtml

// ---------------------------------------------------------------------------------------------
// Layout impact of many URLs at once

namespace kivHtml {

// What the impact tests need from one piece of markup, independent of the URL asked for, so it can
// be built once and queried by many URL sets' lookups.
struct THtmlMarkupImageIndex {
  struct TImg {
    QString SrcKey;     // lower-case normalised src
    QString LowerText;  // the tag decoded, trimmed, lower-case
    uint8_t Level = 0;  // 1 sized, 2 its size decides the layout
  };
  QList<TImg> Imgs;
  QStringList BackgroundKeys;  // lower-case normalised background URLs
  // True for markup that is empty after trimming; the lists are then empty as well.
  bool Blank = true;
};

// Lowering the normalized key lets a hash lookup stand in for the case-insensitive comparison of
// ImageUrlsEqual.
static QString ImageUrlLookupKey(const QString &AUrl) { return AsciiLower(NormalizeImageUrlKey(AUrl)); }

static void CollectBackgroundKeys(const QString &AHtml, const QString &APattern, QStringList &AKeys)
{
  for (const TRegexMatch &m : RegExMatches(AHtml, APattern)) {
    for (int g = 1; g <= 3; ++g) {
      const QString v = TrimAscii(m.Captured(g));
      if (v.isEmpty())
        continue;
      // Each match is recorded, and repeated URLs stay in the list, as a duplicate cannot change
      // the resulting level.
      AKeys.append(ImageUrlLookupKey(DecodeHtmlCharacterReferences(v)));
      break;
    }
  }
}

// Everything GetImgTagLayoutImpact and HtmlUsesUrlAsBackground read of the markup that does not
// depend on the URL.
static THtmlMarkupImageIndex BuildMarkupImageIndex(const QString &AHtml)
{
  THtmlMarkupImageIndex r;
  if (TrimAscii(AHtml).isEmpty())
    return r;
  r.Blank = false;
  qsizetype from = 0;
  while (true) {
    const qsizetype start = IndexOfAscii(AHtml, u"<img", from);
    if (start < 0)
      break;
    const qsizetype close = AHtml.indexOf(u'>', start);
    if (close < 0)
      break;
    const QString tag = AHtml.mid(start, close - start + 1);
    from = close + 1;
    THtmlMarkupImageIndex::TImg img;
    // The tag is read by the same steps as in GetImgTagLayoutImpact. Both must change together, or
    // one URL and a set of URLs would get different answers.
    img.SrcKey = ImageUrlLookupKey(DecodeHtmlCharacterReferences(SceneTagAttributeValue(tag, QStringLiteral("src"))));
    img.LowerText = AsciiLower(TrimAscii(DecodeHtmlCharacterReferences(tag)));
    const QString style = SceneTagAttributeValue(tag, QStringLiteral("style"));
    QString width = ImpactStyleDeclarationValue(style, QStringLiteral("width"));
    if (width.isEmpty())
      width = SceneTagAttributeValue(tag, QStringLiteral("width"));
    QString height = ImpactStyleDeclarationValue(style, QStringLiteral("height"));
    if (height.isEmpty())
      height = SceneTagAttributeValue(tag, QStringLiteral("height"));
    img.Level = HasPositiveCssLength(width) && HasPositiveCssLength(height) ? 1 : 2;
    r.Imgs.append(std::move(img));
  }
  // The patterns are the same as in HtmlUsesUrlAsBackground and have to stay so.
  static const QString css =
      QStringLiteral(R"re((?is)\bbackground(?:-image)?\s*:\s*[^;<>]*?url\(\s*(?:"([^"]*)"|'([^']*)'|([^\s)]+))\s*\))re");
  static const QString attr = QStringLiteral(R"re((?is)\bbackground\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re");
  CollectBackgroundKeys(AHtml, css, r.BackgroundKeys);
  CollectBackgroundKeys(AHtml, attr, r.BackgroundKeys);
  return r;
}

// Sorts the URLs into odd and regular ones and builds an Aho-Corasick automaton over the regular
// ones, so a text can be searched for all of them in one pass.
THtmlImageUrlSet::THtmlImageUrlSet(const QStringList &AUrls) : FUrls(AUrls)
{
  // Node 0 is the root, where every URL starts and where a failed match ends up.
  FNodes.emplace_back();
  for (const QString &u : AUrls) {
    const QString key = ImageUrlLookupKey(u);
    // Odd URLs are blank or have nothing left after normalizing, such as a bare pair of quotes.
    // They have no key to look up, so the impact functions ask for them one at a time.
    if (TrimAscii(u).isEmpty() || key.isEmpty()) {
      FOdd.append(u);
      continue;
    }
    FRegular.append(u);
    // Spellings that normalize to the same key share one entry, which keeps each original for the
    // background test.
    FByKey[key].append(u);
    // The trie of the trimmed lower-case URLs, for the mention scan.
    const QString pattern = AsciiLower(TrimAscii(u));
    int32_t node = 0;
    for (QChar c : pattern) {
      // Packs the node number and one UTF-16 unit into a single key: node 2 with "a" (97) is 2 *
      // 65536 + 97 = 131169. URLs with a common beginning share nodes.
      const quint64 edge = quint64(node) << 16 | c.unicode();
      const auto it = FGoto.constFind(edge);
      if (it != FGoto.cend()) {
        node = it.value();
        continue;
      }
      FNodes.emplace_back();
      const int32_t next = int32_t(FNodes.size() - 1);
      FGoto.insert(edge, next);
      node = next;
    }
    FNodes[node].Output = true;
  }
  if (FRegular.isEmpty())
    return;
  // Failure links breadth first; a node outputs when any suffix of its path is a URL.
  QHash<int32_t, QList<QPair<char16_t, int32_t>>> children;
  // FGoto can be asked for one edge but not for all edges of a node, so they are regrouped by
  // parent for the walk below.
  for (auto it = FGoto.cbegin(); it != FGoto.cend(); ++it)
    children[int32_t(it.key() >> 16)].append({char16_t(it.key() & 0xFFFF), it.value()});
  QList<int32_t> queue;
  for (const auto &[c, child] : children.value(0)) {
    FNodes[child].Fail = 0;
    queue.append(child);
  }
  // Breadth first, so the nodes of shorter paths are finished before a child refers to them
  // through its failure link.
  for (qsizetype q = 0; q < queue.size(); ++q) {
    const int32_t node = queue[q];
    for (const auto &[c, child] : children.value(node)) {
      int32_t f = FNodes[node].Fail;
      int32_t target = 0;
      // Follows the parent's failure links until a node has an edge for c, or the root has none.
      // With "abc" and "bd", the node for "ab" gets the node for "b" as its target.
      while (true) {
        const auto it = FGoto.constFind(quint64(f) << 16 | c);
        if (it != FGoto.cend()) {
          target = it.value();
          break;
        }
        if (f == 0)
          break;
        f = FNodes[f].Fail;
      }
      FNodes[child].Fail = target;
      // Takes over the target's mark, so a URL ending inside a longer one is noticed: with "abc"
      // and "b", the node for "ab" reports a hit.
      FNodes[child].Output = FNodes[child].Output || FNodes[target].Output;
      queue.append(child);
    }
  }
}

THtmlImageUrlSet::~THtmlImageUrlSet() = default;

bool THtmlImageUrlSet::HasSameImage(const QString &AUrl) const
{
  // Blank and odd URLs have no entry in FByKey, so an empty AUrl does not match.
  return !FByKey.isEmpty() && FByKey.contains(ImageUrlLookupKey(AUrl));
}

// Expects text that is already lower-case, as the trie holds lower-case URLs. It reads the text
// once however many URLs there are and stops at the first hit.
bool THtmlImageUrlSet::AnyMentionedIn(QStringView ALowerText) const
{
  if (FRegular.isEmpty())
    return false;
  int32_t node = 0;
  for (QChar c : ALowerText) {
    while (true) {
      const auto it = FGoto.constFind(quint64(node) << 16 | c.unicode());
      if (it != FGoto.cend()) {
        node = it.value();
        break;
      }
      if (node == 0)
        break;
      // The same character is tried again from the longest suffix that is still a beginning of
      // some URL, so the text is not re-read.
      node = FNodes[node].Fail;
    }
    if (FNodes[node].Output)
      return true;
  }
  return false;
}

// Builds the index on first use and keeps it with the set, keyed by the whole markup. The
// reference stays good as the table grows, because the index is held by a shared pointer. As a
// const call may insert here, threads must not share a set without their own locking.
const THtmlMarkupImageIndex &THtmlImageUrlSet::IndexOf(const QString &AHtml) const
{
  auto it = FIndexes.constFind(AHtml);
  if (it == FIndexes.cend())
    it = FIndexes.insert(AHtml, std::make_shared<const THtmlMarkupImageIndex>(BuildMarkupImageIndex(AHtml)));
  return *it.value();
}

// The impact of the set's regular URLs only: the cell and item functions ask the odd ones their
// own way (a cell ignores them, its markup would not).
static uint8_t RegularHtmlImageLayoutImpact(const QString &AHtml, const THtmlImageUrlSet &AUrls)
{
  // Equal counts mean the set holds nothing but odd URLs, so no index needs to be built.
  if (AHtml.isEmpty() || AUrls.OddUrls().size() == AUrls.Urls().size())
    return 0;
  uint8_t level = 0;
  const THtmlMarkupImageIndex &index = AUrls.IndexOf(AHtml);
  if (index.Blank)
    return level;
  for (const THtmlMarkupImageIndex::TImg &img : index.Imgs) {
    // A tag that cannot raise the level is skipped before the costlier lookup and text scan.
    if (img.Level <= level)
      continue;
    if (AUrls.HasKey(img.SrcKey) || AUrls.AnyMentionedIn(img.LowerText)) {
      level = img.Level;
      if (level >= 2)
        return 2;
    }
  }
  // A background adds no more than 1, so it cannot change a level already reached.
  if (level >= 1)
    return level;
  // A background counts only where the decoded markup names the URL as it is.
  QString lowerDecoded;
  bool decoded = false;
  for (const QString &key : index.BackgroundKeys) {
    for (const QString &u : AUrls.UrlsWithKey(key)) {
      // The markup is decoded when a background key first matches, and then once for all further
      // URLs.
      if (!decoded) {
        lowerDecoded = AsciiLower(TrimAscii(DecodeHtmlCharacterReferences(AHtml)));
        decoded = true;
      }
      // This repeats the mention condition of HtmlUsesUrlAsBackground, so equal keys alone are not
      // enough.
      if (!lowerDecoded.isEmpty() && lowerDecoded.contains(AsciiLower(TrimAscii(u))))
        return 1;
    }
  }
  return level;
}

uint8_t GetHtmlImageLayoutImpact(const QString &AHtml, const THtmlImageUrlSet &AUrls)
{
  if (AUrls.IsEmpty() || AHtml.isEmpty())
    return 0;
  uint8_t level = 0;
  for (const QString &u : AUrls.OddUrls())
    level = std::max(level, GetHtmlImageLayoutImpact(AHtml, u));
  // The result is the highest level over the set, the same maximum that asking for the URLs one by
  // one would give.
  return level >= 2 ? level : std::max(level, RegularHtmlImageLayoutImpact(AHtml, AUrls));
}

// Follows the single-URL version test by test: own image, background, runs, then markup. Level 2
// is returned as soon as it is found.
uint8_t GetCellImageLayoutImpact(const THtmlLayoutCell &ACell, const THtmlImageUrlSet &AUrls)
{
  uint8_t level = 0;
  for (const QString &u : AUrls.OddUrls())
    level = std::max(level, GetCellImageLayoutImpact(ACell, u));
  if (level >= 2)
    return 2;
  if (AUrls.HasSameImage(ACell.ImageUrl)) {
    if (!(ACell.ImageWidth > 0 && ACell.ImageHeight > 0))
      return 2;
    level = std::max<uint8_t>(level, 1);
  }
  if (AUrls.HasSameImage(ACell.BackgroundImageUrl))
    level = std::max<uint8_t>(level, 1);
  for (const THtmlLayoutRun &r : ACell.Runs)
    if (r.Kind == THtmlLayoutRunKind::mlrImage && AUrls.HasSameImage(r.ImageUrl)) {
      if (!(r.ImageWidth > 0 && r.ImageHeight > 0))
        return 2;
      level = std::max<uint8_t>(level, 1);
    }
  uint8_t h = RegularHtmlImageLayoutImpact(ACell.ContentHtml, AUrls);
  if (h < 2)
    h = std::max(h, RegularHtmlImageLayoutImpact(ACell.NestedHtml, AUrls));
  // The clipping cap applies to the markup level only; levels from the cell's image and runs are
  // not lowered.
  return std::max(level, CapNestedImageImpact(h, ACell.OverflowHidden));
}

uint8_t GetSceneImageLayoutImpact(const THtmlPaintItem &AItem, const THtmlImageUrlSet &AUrls)
{
  uint8_t impact = 0;
  for (const QString &u : AUrls.OddUrls())
    impact = std::max(impact, GetSceneImageLayoutImpact(AItem, u));
  if (impact >= 2)
    return 2;
  if (AUrls.HasSameImage(AItem.ImageKey)) {
    // Without both size hints the item's box depends on the image, which makes it level 2.
    if (!(AItem.ImageWidthHint > 0 && AItem.ImageHeightHint > 0))
      return 2;
    impact = std::max<uint8_t>(impact, 1);
  }
  if (AUrls.HasSameImage(AItem.BackgroundImageKey))
    impact = std::max<uint8_t>(impact, 1);
  for (const THtmlTextLayoutToken &t : AItem.TextTokens)
    if (t.Kind == THtmlLayoutRunKind::mlrImage && !t.Embed().ImageKey.isEmpty() && AUrls.HasSameImage(t.Embed().ImageKey))
      return 2;
  if (!AItem.NestedHtml.isEmpty())
    impact = std::max(impact, CapNestedImageImpact(RegularHtmlImageLayoutImpact(AItem.NestedHtml, AUrls),
                                                   AItem.OverflowHidden));
  for (const THtmlLayoutCell &c : AItem.CellItems) {
    // The check stands before the call, so cells after a level 2 are not examined.
    if (impact >= 2)
      return 2;
    impact = std::max(impact, GetCellImageLayoutImpact(c, AUrls));
  }
  // Row backgrounds are painted behind the cells and so add at most 1.
  for (const THtmlPaintTableRow &r : AItem.TableRows)
    if (AUrls.HasSameImage(r.BackgroundImageKey))
      impact = std::max<uint8_t>(impact, 1);
  return impact;
}

} // namespace kivHtml
