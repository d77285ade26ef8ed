#pragma once
// Images as the scene sees them: the canonical key of an image URL, the natural sizes of images
// with the store's revision counter, the image generation that scene keys carry, the cache of
// decoded bitmaps with its limits and the downscaling of very large bitmaps, the retry back-off
// of failed loads and the layout impact of an image URL on a piece of HTML (does an arriving
// image need a new layout or only a repaint).
//
// The shared state is made by InitializeHtmlScene and freed by FinalizeHtmlScene, which the
// viewer calls after its loader threads are joined. Everything in it is guarded by one mutex,
// the image lock; routines that need it held take a THtmlImageLock to prove it. Bitmaps are
// QImages in Format_ARGB32_Premultiplied; a lookup hands out a shared copy, so an eviction never
// frees an image a painter still holds.
#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "html/css/kivHtml.PreloadHints.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneContext.h"

namespace kivHtml {

class IHtmlSceneViewer;

// Creates the process-wide scene state (image state, measurement cache, document scene cache);
// a second call does nothing. FinalizeHtmlScene frees it; call it when no thread uses it any more.
void InitializeHtmlScene();
void FinalizeHtmlScene();
bool IsHtmlSceneInitialized();
// Initialises for its lifetime (tests, tools).
class THtmlSceneLifetime {
public:
  THtmlSceneLifetime() { InitializeHtmlScene(); }
  ~THtmlSceneLifetime() { FinalizeHtmlScene(); }
  THtmlSceneLifetime(const THtmlSceneLifetime &) = delete;
  THtmlSceneLifetime &operator=(const THtmlSceneLifetime &) = delete;
};

// Holds the image lock for its lifetime. The viewer's load-queue bookkeeping shares this lock.
class THtmlImageLock {
public:
  THtmlImageLock();
  ~THtmlImageLock() = default;
  THtmlImageLock(const THtmlImageLock &) = delete;
  THtmlImageLock &operator=(const THtmlImageLock &) = delete;

private:
  std::unique_lock<std::mutex> FLock;
};

constexpr int KHtmlDecodedBitmapLimit = 256;
constexpr int64_t KHtmlDecodedBitmapByteLimit = int64_t(192) << 20;
constexpr int KHtmlBitmapMaxSide = 2048;

// URL keys.
bool IsRemoteUrl(const QString &AUrl);
QString NormalizeImageUrl(const QString &AUrl);
QString NormalizeImageUrlKey(const QString &AUrl);
bool ImageUrlsEqual(const QString &A, const QString &B);
bool HtmlMentionsUrl(const QString &AHtml, const QString &AUrl);

// Image generation: raised by the viewer whenever images become available.
int64_t ImageCacheGeneration();
int64_t RaiseImageCacheGeneration();
int64_t GetViewerImageGeneration(const IHtmlSceneViewer *AViewer);
int64_t GetActiveViewerImageGeneration();

// Natural sizes. A size is stored when both sides are positive and it differs from the stored one
// by more than 0.01 on a side; each change raises the revision counter.
void StoreImageNaturalSize(const THtmlImageLock &ALock, const QString &AUrl, QSizeF ASize, bool &AChanged);
// From the thread's snapshot when it has one (no lock), else from the shared store.
bool TryGetImageNaturalSize(const QString &AUrl, QSizeF &ASize);
int64_t ImageNaturalSizeRevision();
// Copies the stored sizes of the image hints (normalised keys, remote ones only when allowed, no
// duplicates) into a new snapshot; answers the highest revision among them (0: none).
int64_t SnapshotImageNaturalSizes(const THtmlBrowserPreloadHints &AHints, bool AAllowRemoteImages,
                                  THtmlImageNaturalSizeSnapshot &ASnapshot);

// Decoded bitmaps.
int64_t BitmapByteCost(const QImage &ABitmap);
// Stores (or replaces) the bitmap of a key, converted to premultiplied ARGB, with the size it had
// before downscaling (an empty size: its own size), and makes it the most recent. The caller
// trims afterwards.
void StoreDecodedBitmap(const THtmlImageLock &ALock, const QString &AKey, const QImage &ABitmap, QSizeF ANaturalSize);
bool TryGetDecodedBitmap(const THtmlImageLock &ALock, const QString &AKey, QImage &ABitmap);
void TouchDecodedBitmap(const THtmlImageLock &ALock, const QString &AKey);
void TrimDecodedBitmapCache(const THtmlImageLock &ALock);
int DecodedBitmapCount(const THtmlImageLock &ALock);
int64_t DecodedBitmapBytes(const THtmlImageLock &ALock);
// The natural size recorded with a cached bitmap (found by the image's cache key); (0, 0) and
// false for a null or unknown image.
bool TryGetBitmapNaturalSize(const QImage &ABitmap, QSizeF &ASize);
// A copy of a large bitmap (64 KiB of pixels or more) in an anonymous mapping of its own, unmapped
// when its last copy goes; smaller or unmappable bitmaps come back as they are. Loaders hand these
// to the cache: a trimmed bitmap then gives its memory back to the system at once, where pixels
// from the decoding threads' heaps stay with those heaps.
QImage BitmapInOwnMapping(const QImage &ABitmap);
// Bitmaps with a side above 2048 pixels shrink to fit 2048 x 2048 (sides rounded, ties to even,
// at least 1), unsmoothed.
void DownscaleLargeBitmap(QImage &ABitmap);

// Retry back-off. Time stamps are milliseconds of a steady clock, which tests may replace.
using THtmlSceneClock = std::function<int64_t()>;
void SetHtmlSceneClock(THtmlSceneClock AClock);  // null: the steady clock
int64_t HtmlSceneNowMs();
void SetImageLoadBackoff(const THtmlImageLock &ALock, const QString &AKey, int64_t ADeadlineMs);
bool IsImageLoadBackoffActive(const THtmlImageLock &ALock, const QString &AKey);

// Layout impact of an image URL: 0 not used, 1 used where the box has a fixed size (a repaint
// suffices), 2 its size decides the layout.
uint8_t MaxImageLayoutImpact(uint8_t A, uint8_t B);
uint8_t CapNestedImageImpact(uint8_t AImpact, bool AOverflowHidden);
uint8_t GetHtmlImageLayoutImpact(const QString &AHtml, const QString &AUrl);
uint8_t GetImgTagLayoutImpact(const QString &AHtml, const QString &AUrl);
bool HtmlUsesUrlAsBackground(const QString &AHtml, const QString &AUrl);
uint8_t GetRunImageLayoutImpact(const THtmlLayoutRun &ARun, const QString &AUrl);
uint8_t GetCellImageLayoutImpact(const THtmlLayoutCell &ACell, const QString &AUrl);

// Image URLs that finished loading, asked about together: the impact functions below answer with
// the largest impact any one of them has, exactly what the single-URL forms give one by one, in
// one pass over the markup instead of one per URL (a refresh after hundreds of images arrive in a
// large document would otherwise decode and lower-case every item's markup once per image).
// URLs that are blank, or empty once normalised, are few and odd: they go the single-URL way.
struct THtmlMarkupImageIndex;
struct THtmlPaintItem;
class THtmlImageUrlSet {
public:
  explicit THtmlImageUrlSet(const QStringList &AUrls);
  ~THtmlImageUrlSet();
  THtmlImageUrlSet(const THtmlImageUrlSet &) = delete;
  THtmlImageUrlSet &operator=(const THtmlImageUrlSet &) = delete;

  bool IsEmpty() const { return FRegular.isEmpty() && FOdd.isEmpty(); }
  const QStringList &Urls() const { return FUrls; }
  const QStringList &OddUrls() const { return FOdd; }
  // ImageUrlsEqual(AUrl, U) for one of the set's regular URLs U.
  bool HasSameImage(const QString &AUrl) const;
  // One of the regular URLs has AKey as its lower-case normalised form.
  bool HasKey(const QString &AKey) const { return FByKey.contains(AKey); }
  // The regular URLs whose lower-case normalised form is AKey.
  QStringList UrlsWithKey(const QString &AKey) const { return FByKey.value(AKey); }
  // Whether ALowerText contains one of the regular URLs, trimmed and in lower case (an
  // Aho-Corasick scan).
  bool AnyMentionedIn(QStringView ALowerText) const;
  // What a markup's images are, worked out once per set and markup.
  const THtmlMarkupImageIndex &IndexOf(const QString &AHtml) const;

private:
  QStringList FUrls, FRegular, FOdd;
  QHash<QString, QStringList> FByKey;
  struct TNode {
    int32_t Fail = 0;
    bool Output = false;
  };
  std::vector<TNode> FNodes;
  QHash<quint64, int32_t> FGoto;  // (node << 16 | UTF-16 unit) -> node
  mutable QHash<QString, std::shared_ptr<const THtmlMarkupImageIndex>> FIndexes;
};
uint8_t GetHtmlImageLayoutImpact(const QString &AHtml, const THtmlImageUrlSet &AUrls);
uint8_t GetCellImageLayoutImpact(const THtmlLayoutCell &ACell, const THtmlImageUrlSet &AUrls);
uint8_t GetSceneImageLayoutImpact(const THtmlPaintItem &AItem, const THtmlImageUrlSet &AUrls);
// The leading number of a CSS length ("120px" 120, "1,5em" 1.5); 0 for auto, negative or
// unreadable values.
float ImpactCssLengthPx(const QString &AText);
bool HasPositiveCssLength(const QString &AText);
// The trimmed value of the first declaration of that name (ASCII case ignored); empty when none.
QString ImpactStyleDeclarationValue(const QString &AStyle, const QString &AName);
// The value of a tag's attribute: after the first "name=" (ASCII case ignored) and blanks, up to
// the matching quote or the next blank or ">"; trimmed; empty when absent.
QString SceneTagAttributeValue(const QString &ATag, const QString &AName);

} // namespace kivHtml
