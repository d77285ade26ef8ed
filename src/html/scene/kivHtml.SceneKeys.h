#pragma once
// Cache keys of the scene and the process-wide measurement cache. Everything the viewer caches or
// compares is named by a text key built from exactly the fields that change the result: a whole
// document scene, a nested HTML scene, a text token, a layout run, a table cell, a paint item.
//
// Conventions of every key: texts enter as the lower-case hex MD5 of their UTF-8 bytes; H(x) is
// x x 100 and R(x) is x, each rounded to an integer with ties to even (so never "-0"); Booleans
// 0 or 1; enumerations their ordinals; colours 8 upper-case hex digits (AARRGGBB); groups start
// with "|" and a label, fields inside a group are separated by ":". Field values are not escaped.
#include <QString>

#include <cstdint>

#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/text/kivHtml.TextModel.h"

namespace kivHtml {

class IHtmlSceneViewer;

// The measurement cache: 16384 keys, the oldest inserted out first, the first value stored for a
// key wins. Thread-safe; a miss before InitializeHtmlScene, and stores are dropped then.
constexpr int KHtmlMeasureCacheLimit = 16384;
bool TryGetTextMeasureValue(const QString &AKey, float &AValue);
void StoreTextMeasureValue(const QString &AKey, float AValue);
int TextMeasureCacheCount();
// Whether the measurement cache exists (between the scene unit's initialisation and finalisation).
bool TextMeasureCacheActive();

// The integer of x x 100 (H) and of x (R), ties to even; NaN gives 0, huge values saturate.
int64_t SceneKeyHundredths(double AValue);
int64_t SceneKeyRounded(double AValue);
QString SceneKeyColor(TAlphaColor AColor);

QString MakeSceneCacheKey(const QString &AHtml, bool AAllowRemoteImages, bool AFastLayoutPass, float AWidth,
                          int64_t AImageGeneration);
// The document digest of a scene key is kept for the last few texts keyed, on any thread, and
// found again for that very text (the same shared data, which the memo keeps alive). Made ahead
// where a document is prepared off the UI thread, the view's keys of it hash nothing.
constexpr int KHtmlDocumentDigestMemoEntries = 4;
void RememberDocumentDigest(const QString &AHtml);
QString MakeNestedSceneKey(const QString &AHtml, const QString &AStyle, float AWidth, float ACssViewportWidth,
                           int64_t AImageGeneration);
QString MakeViewerNestedSceneKey(const QString &AHtml, const QString &AStyle, const IHtmlSceneViewer *AViewer,
                                 float AWidth, float ACssViewportWidth);
QString MakeNestedSourceKey(const QString &AHtml, const QString &AStyle, const IHtmlSceneViewer *AViewer, float AWidth,
                            float ACssViewportWidth);
QString MakeHtmlHashKey(const QString &AText);
QString MakeTextMeasureKey(const THtmlTextLayoutToken &AToken);
QString MakeRunMeasureKey(const THtmlLayoutRun &ARun);
QString MakeCellContentKey(const THtmlLayoutCell &ACell, const QString &AText);
QString MakeCellPaintKey(const THtmlLayoutCell &ACell, const QString &AText);
// Heights of table cells at a width (without a cell image), kept beside the measurement cache and
// found by a fingerprint of everything their height key names (the cell's content fields as raw
// bytes with its text, the width's bits, the image generation, the active viewer and its fast
// pass): a table asks for every cell's height in each build, and a mail of a megabyte asks for
// more heights, paragraph heights and words than the measurement cache keeps, so every later
// build measured every cell again. Two generations of at most 65,536 (about 2 MB each when
// full); lives with the measurement cache; a miss without it.
// A miss hands out the fingerprint (APrint, when given), so that the height measured next is
// kept without making it again.
struct THtmlCellHeightPrint {
  uint64_t A = 0, B = 0;
  bool Valid = false;
};
bool FindCellHeightMemo(const THtmlLayoutCell &ACell, float AWidth, float &AHeight,
                        THtmlCellHeightPrint *APrint = nullptr);
void KeepCellHeightMemo(const THtmlCellHeightPrint &APrint, float AHeight);
void KeepCellHeightMemo(const THtmlLayoutCell &ACell, float AWidth, float AHeight);
QString MakePaintItemMeasureKey(const THtmlPaintItem &AItem);
// The same key from the token keys already made (MakeTextMeasureKey of each token, in order), so a
// caller that needs both makes each token key once; a list of another length is not used.
QString MakePaintItemMeasureKey(const THtmlPaintItem &AItem, const QStringList &ATokenKeys);
QString BreakTokenKeyText(bool AHasToken, const THtmlTextLayoutBreakToken &AToken);
QString FormatHundredthsList(const QList<float> &AValues);

// The unhashed texts behind the hashed keys (tests compare them with an outside MD5).
QString TextMeasureKeyText(const THtmlTextLayoutToken &AToken);
QString CellContentKeyText(const THtmlLayoutCell &ACell, const QString &AText);
QString CellPaintKeyText(const THtmlLayoutCell &ACell, const QString &AText);
QString PaintItemMeasureKeyText(const THtmlPaintItem &AItem);

// Whether the HTML holds an img, picture, svg, video, canvas, object or embed element; the answer
// is kept in the measurement cache.
bool HtmlHasIntrinsicMedia(const QString &AHtml);
// The viewer's image generation when the HTML has intrinsic media, else 0.
int64_t GetNestedImageGeneration(const QString &AHtml, const IHtmlSceneViewer *AViewer);

// Remembers which nested-scene entry a requested fragment resolved to (1024 sources, the least
// recently stored out first). The sources are the aliases of the nested-scene cache and share its
// lock (SceneNested).
constexpr int KHtmlNestedSourceLimit = 1024;
void StoreNestedSource(const QString &ASourceKey, const QString &AEntryKey);
bool TryGetNestedSource(const QString &ASourceKey, QString &AEntryKey);
int NestedSourceCount();
// Empties the document scene cache and the nested-scene cache with its sources; the measurement
// cache and the image caches stay.
void ClearSharedSceneCaches();

} // namespace kivHtml
