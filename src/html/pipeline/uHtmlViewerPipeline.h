#pragma once
// The preparation pipeline: a raw HTML text (as a rule the body of a mail) and the viewer's
// options become a THtmlPreparedDocument: the cleaned HTML to show, its layout blocks at the
// viewport width, the resources worth preloading and timings.
//
// Roads: the mail road (uHtmlViewerMailPrepare) for the mail profile, the generic road for the
// generic one; a code-page failure of the road or of the layout leads to the lenient road, and
// a second one, or a document without blocks, to the plain-text document of TextToViewerHtml.
// Only exceptions of the run-time's Exception hierarchy are classified; every other exception
// (std::bad_alloc among them) leaves the call unchanged.
//
// Cache: the last KPreparedDocumentCacheMaxEntries documents, least recently used out, and at
// most KPreparedDocumentCacheByteBudget estimated bytes (texts and blocks; the blocks are the
// layout cache's implicitly shared arrays, so a hit copies no block). One mutex guards only the
// map and the recency list; the preparation itself runs outside it, so the UI thread and
// background tasks prepare at the same time. Two threads preparing one key both do the work;
// the later store only moves the key.
//
// Nothing here fetches: PreloadHints only name resources. The viewer loads them through the safe
// resource loader under the message's remote-content setting.
#include <QString>

#include <cstdint>
#include <functional>

#include "html/css/kivHtml.PreloadHints.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/script/uHtmlViewerJavaScriptEngine.h"
#include "platform/rtl/Exception.h"

namespace kivHtml {

// A character without a mapping in a multibyte target code page. Qt's UTF-16 conversions never
// raise it; it exists so that the road, the layout and their test hooks can report that failure
// by the text the classification looks for.
KIV_DECLARE_EXCEPTION(EHtmlCodePageError, Exception)

struct THtmlPreparedDocument {
  QString SourceHtml;            // the input after ReplaceInvalidSurrogates
  QString PreparedHtml;          // what the viewer shows
  THtmlLayoutBlocks Blocks;      // layout of PreparedHtml at ViewportWidth
  THtmlBrowserPreloadHints PreloadHints;
  bool UsedFallback = false;     // PreparedHtml is the plain fallback document
  int64_t PrepareElapsedMs = 0;  // road (with a lenient retry) and visibility filter
  int64_t LayoutElapsedMs = 0;   // layout and resource discovery, retries and fallback included
  int64_t TotalElapsedMs = 0;
  float ViewportWidth = 0;
  bool JavaScriptApplied = false;
  QString JavaScriptEngineName;
  QString JavaScriptDiagnostic;
};

struct THtmlPreparedDocumentCacheEntry {
  THtmlPreparedDocument Document;
};

inline constexpr int KPreparedDocumentCacheMaxEntries = 24;
inline constexpr int64_t KPreparedDocumentCacheByteBudget = int64_t(256) * 1024 * 1024;
// Prepared HTML longer than this is scanned for preload hints on a pool task beside the layout.
inline constexpr int KPreloadScanInlineMaxLength = 32767;

THtmlPreparedDocument PrepareHtmlDocument(const QString &AHtml, const THtmlViewerPrepareOptions &AOptions);
// Options of InitHtmlViewerPrepareOptions for the width (mail profile, scripts off).
THtmlPreparedDocument PrepareHtmlDocumentForWidth(const QString &AHtml, float AWidth);

QString MakePreparedDocumentCacheKey(const QString &ASanitizedHtml, const THtmlViewerPrepareOptions &AOptions);
// A width in the key: rounded to an integer, halves to even (600.5 gives "600", 601.5 "602").
QString PreparedDocumentKeyWidth(float AValue);
bool TryGetPreparedDocument(const QString &AKey, THtmlPreparedDocument &ADocument);
void StorePreparedDocument(const QString &AKey, const THtmlPreparedDocument &ADocument);
// Estimated bytes of a document in the cache.
int64_t EstimatePreparedDocumentBytes(const THtmlPreparedDocument &ADocument);

void BuildLayoutAndDiscoverResources(const QString &APreparedHtml, const QString &ABaseUrl, float AWidth,
                                     THtmlLayoutBlocks &ABlocks, THtmlBrowserPreloadHints &AHints);
QString ApplyViewportVisibilityFilter(const QString &AHtml, float AWidth);
bool IsCodePageSensitiveError(const QString &AMessage);
void FallBackToPlainDocument(THtmlPreparedDocument &ADocument);
// The head of a document: the first "(?is)<head\b[^>]*>.*?</head>", else a new head with the
// document's style blocks.
QString ExtractHeadMarkup(const QString &AHtml);

// Inspection of the cache (tests and diagnostics).
int PreparedDocumentCacheCount();
int64_t PreparedDocumentCacheBytes();
bool PreparedDocumentCacheContains(const QString &AKey);
// Keys least recently used first.
QStringList PreparedDocumentCacheKeys();
void ClearPreparedDocumentCache();
// The byte budget (KPreparedDocumentCacheByteBudget unless changed, for tests).
void SetPreparedDocumentCacheByteBudget(int64_t ABytes);

// What the last BuildLayoutAndDiscoverResources of the calling thread did (tests, bench).
struct THtmlPreloadScanInfo {
  bool ScanOnTask = false;     // a scan task was created
  bool ScanTakenBack = false;  // ... and the caller ran it because it had not started
};
THtmlPreloadScanInfo LastPreloadScanInfo();

// A test seam: called at the start of the first road and of the lenient road; it may raise
// (EHtmlCodePageError reaches the lenient road and the fallback). Empty in the product. The
// setter returns the previous hook.
enum class THtmlPipelineRoad : uint8_t { hprFirst, hprLenient };
using THtmlPipelineFaultHook = std::function<void(THtmlPipelineRoad ARoad)>;
THtmlPipelineFaultHook SetHtmlPipelineFaultHook(THtmlPipelineFaultHook AHook);

} // namespace kivHtml
