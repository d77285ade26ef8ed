#include "html/pipeline/uHtmlViewerPipeline.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>
#include <QRunnable>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"
#include "html/pipeline/uHtmlViewerMailPrepare.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"
#include "html/pipeline/uHtmlViewerScan.h"

namespace kivHtml {

namespace {

KIV_DECLARE_EXCEPTION(EHtmlPreloadScanError, Exception)

const QString LogChannel = QStringLiteral("MAILHTML");

void PipelineLog(const QString &AText)
{
  MailComponentLog(LogChannel, AText);
}

QString Md5Hex(const QString &AText)
{
  return QString::fromLatin1(QCryptographicHash::hash(AText.toUtf8(), QCryptographicHash::Md5).toHex());
}

// ReplaceInvalidSurrogates behind a block-wise test for any surrogate code unit, which the
// compiler vectorises: a cache hit on a large mail pays for the digests, not for this scan.
QString SanitizeSurrogates(const QString &AText)
{
  const char16_t *d = reinterpret_cast<const char16_t *>(AText.constData());
  const qsizetype n = AText.size();
  for (qsizetype at = 0; at < n; at += 256) {
    const qsizetype end = std::min(n, at + 256);
    unsigned any = 0;
    for (qsizetype i = at; i < end; ++i)
      any |= unsigned(uint16_t(d[i] - 0xD800) < 0x800);
    if (any)
      return ReplaceInvalidSurrogates(AText);
  }
  return AText;
}

// ---- Cache -------------------------------------------------------------------------------------

struct TPreparedCacheSlot {
  THtmlPreparedDocumentCacheEntry Entry;
  int64_t Bytes = 0;
  // The text and the options part the key was made from, when the pipeline itself stored the
  // entry (shared with the document's SourceHtml, so no extra bytes). A later call with an equal
  // text and equal options finds the entry by comparing the texts, which is several times faster
  // on a large mail than the digest its key needs; equal texts always have equal digests.
  QString Source;
  QString OptionsPart;
  bool HasSource = false;
};

struct TPreparedCache {
  std::mutex Lock;
  QHash<QString, TPreparedCacheSlot> Map;
  QStringList Order; // least recently used first
  int64_t Bytes = 0;
  int64_t Budget = KPreparedDocumentCacheByteBudget;
};

TPreparedCache &PreparedCache()
{
  static TPreparedCache cache;
  return cache;
}

// Runs under the lock.
void EvictOldestLocked(TPreparedCache &ACache)
{
  const QString oldest = ACache.Order.takeFirst();
  const auto it = ACache.Map.find(oldest);
  if (it != ACache.Map.end()) {
    ACache.Bytes -= it->Bytes;
    ACache.Map.erase(it);
  }
}

// ---- Fault hook --------------------------------------------------------------------------------

std::mutex GFaultHookLock;
THtmlPipelineFaultHook GFaultHook;

void RunFaultHook(THtmlPipelineRoad ARoad)
{
  THtmlPipelineFaultHook hook;
  {
    std::lock_guard<std::mutex> lock(GFaultHookLock);
    hook = GFaultHook;
  }
  if (hook)
    hook(ARoad);
}

// ---- Parallel preload scan ---------------------------------------------------------------------

thread_local THtmlPreloadScanInfo GPreloadScanInfo;

// Shared by the caller and the scan task; the caller reads the results only after Done.
struct TPreloadScan {
  QString Html;
  QString BaseUrl;
  THtmlBrowserPreloadHints Hints;
  QString Error;               // class name, ": " and message of a failure of the run-time's family
  std::exception_ptr Other;    // anything else, raised again on the caller's thread
  std::mutex Lock;
  std::condition_variable Finished;
  bool Done = false;

  void Run()
  {
    try {
      ExtractHtmlPreloadHints(Html, BaseUrl, Hints);
    } catch (const Exception &e) {
      Error = e.ClassName() + QStringLiteral(": ") + e.Message();
    } catch (...) {
      Other = std::current_exception();
    }
  }
};

// The pool hands a task to its thread under Qt's own lock, which a ThreadSanitizer build cannot
// see when Qt itself is not instrumented; the task states the hand-off itself in such a build.
#if defined(__SANITIZE_THREAD__)
#define KIV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KIV_THREAD_SANITIZER 1
#endif
#endif
#if defined(KIV_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void *AAddress);
extern "C" void __tsan_release(void *AAddress);
inline void HandOffRelease(void *AAddress) { __tsan_release(AAddress); }
inline void HandOffAcquire(void *AAddress) { __tsan_acquire(AAddress); }
#else
inline void HandOffRelease(void *) {}
inline void HandOffAcquire(void *) {}
#endif

// Owned by the caller (no auto-delete), so the pointer handed to tryTake stays valid.
class TPreloadScanTask : public QRunnable {
public:
  explicit TPreloadScanTask(std::shared_ptr<TPreloadScan> AScan) : FScan(std::move(AScan))
  {
    setAutoDelete(false);
    HandOffRelease(this);
  }
  void run() override
  {
    HandOffAcquire(this);
    // Only locals after the signal: the caller may free this object as soon as Done is seen.
    std::shared_ptr<TPreloadScan> scan = FScan;
    scan->Run();
    std::lock_guard<std::mutex> lock(scan->Lock);
    scan->Done = true;
    scan->Finished.notify_all();
  }

private:
  std::shared_ptr<TPreloadScan> FScan;
};

THtmlLayoutBlocks LayoutOf(const QString &AHtml, float AWidth)
{
  // A CSS viewport width of 0 makes the layout use the width itself.
  return GetCachedHtmlLayout(AHtml, QString(), AWidth, 0);
}

const THtmlNode *FindFirstElementByTag(const THtmlNode *ARoot, QStringView ATag)
{
  std::vector<const THtmlNode *> stack;
  if (ARoot)
    stack.push_back(ARoot);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnElement && SameTextAscii(n->TagName, ATag))
      return n;
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return nullptr;
}

} // namespace

// ---- Key and cache -----------------------------------------------------------------------------

QString PreparedDocumentKeyWidth(float AValue)
{
  if (!std::isfinite(AValue))
    return std::isnan(AValue) ? QStringLiteral("nan") : (AValue > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
  // Halves to even under the default rounding mode; 'f' with no decimals writes any magnitude.
  return QString::number(double(std::nearbyint(AValue)), 'f', 0);
}

namespace {

// Everything of the key after the text's digest.
QString PreparedDocumentKeyOptionsPart(const THtmlViewerPrepareOptions &AOptions)
{
  QString key;
  key.reserve(128);
  key += QStringLiteral("|profile=") + QString::number(int(AOptions.ContentProfile));
  key += QStringLiteral("|viewport=") + PreparedDocumentKeyWidth(AOptions.ViewportWidth) + u'x' +
         PreparedDocumentKeyWidth(AOptions.ViewportHeight);
  key += QStringLiteral("|base=") + Md5Hex(AOptions.BaseUrl);
  key += QStringLiteral("|js=") + QString::number(AOptions.EnableJavaScriptEngine ? 1 : 0) + u':' +
         QString::number(int(AOptions.JavaScriptEngine)) + u':' + QString::number(AOptions.JavaScriptDelayMs);
  key += QStringLiteral("|jsroot=") + Md5Hex(AOptions.JavaScriptUserDataRoot);
  return key;
}

// The key of a cached entry the pipeline stored for a text equal to ASource under the same
// options; empty when there is none. The texts are compared outside the lock (they are shared,
// immutable copies), so a hit on a large mail does not hold up other callers.
QString FindPreparedDocumentKeyBySource(const QString &ASource, const QString &AOptionsPart)
{
  struct TCandidate {
    QString Key;
    QString Source;
  };
  std::vector<TCandidate> candidates;
  {
    TPreparedCache &c = PreparedCache();
    std::lock_guard<std::mutex> lock(c.Lock);
    for (auto it = c.Map.cbegin(); it != c.Map.cend(); ++it)
      if (it->HasSource && it->Source.size() == ASource.size() && it->OptionsPart == AOptionsPart)
        candidates.push_back({it.key(), it->Source});
  }
  for (const TCandidate &candidate : candidates)
    if (candidate.Source.constData() == ASource.constData() ||
        std::memcmp(candidate.Source.constData(), ASource.constData(), size_t(ASource.size()) * sizeof(QChar)) == 0)
      return candidate.Key;
  return QString();
}

void StorePreparedDocumentSlot(const QString &AKey, TPreparedCacheSlot &&ASlot)
{
  TPreparedCache &c = PreparedCache();
  std::lock_guard<std::mutex> lock(c.Lock);
  if (c.Map.contains(AKey)) {
    c.Order.removeOne(AKey);
    c.Order.append(AKey);
    return;
  }
  if (ASlot.Bytes > c.Budget)
    return; // larger than the whole budget: handed back, not kept
  while (!c.Order.isEmpty() && c.Bytes + ASlot.Bytes > c.Budget)
    EvictOldestLocked(c);
  c.Bytes += ASlot.Bytes;
  c.Map.insert(AKey, std::move(ASlot));
  c.Order.append(AKey);
  while (c.Order.size() > KPreparedDocumentCacheMaxEntries)
    EvictOldestLocked(c);
}

TPreparedCacheSlot MakePreparedCacheSlot(const THtmlPreparedDocument &ADocument)
{
  TPreparedCacheSlot slot;
  slot.Entry.Document = ADocument;
  slot.Bytes = EstimatePreparedDocumentBytes(ADocument);
  return slot;
}

} // namespace

QString MakePreparedDocumentCacheKey(const QString &ASanitizedHtml, const THtmlViewerPrepareOptions &AOptions)
{
  return Md5Hex(ASanitizedHtml) + PreparedDocumentKeyOptionsPart(AOptions);
}

int64_t EstimatePreparedDocumentBytes(const THtmlPreparedDocument &ADocument)
{
  int64_t bytes = int64_t(sizeof(THtmlPreparedDocumentCacheEntry));
  bytes += 2 * int64_t(ADocument.SourceHtml.size() + ADocument.PreparedHtml.size() +
                       ADocument.JavaScriptEngineName.size() + ADocument.JavaScriptDiagnostic.size());
  for (const THtmlBrowserPreloadHint &h : ADocument.PreloadHints)
    bytes += int64_t(sizeof(THtmlBrowserPreloadHint)) + 2 * int64_t(h.Url.size() + h.Media.size() + h.MimeType.size());
  bytes += EstimateLayoutBytes(ADocument.Blocks);
  return bytes;
}

bool TryGetPreparedDocument(const QString &AKey, THtmlPreparedDocument &ADocument)
{
  TPreparedCache &c = PreparedCache();
  {
    std::lock_guard<std::mutex> lock(c.Lock);
    const auto it = c.Map.constFind(AKey);
    if (it == c.Map.constEnd())
      return false;
    c.Order.removeOne(AKey);
    c.Order.append(AKey);
    ADocument = it->Entry.Document; // implicitly shared texts and blocks: no deep copy under the lock
  }
  ADocument.PrepareElapsedMs = 0;
  ADocument.LayoutElapsedMs = 0;
  ADocument.TotalElapsedMs = 0;
  return true;
}

void StorePreparedDocument(const QString &AKey, const THtmlPreparedDocument &ADocument)
{
  StorePreparedDocumentSlot(AKey, MakePreparedCacheSlot(ADocument));
}

int PreparedDocumentCacheCount()
{
  TPreparedCache &c = PreparedCache();
  std::lock_guard<std::mutex> lock(c.Lock);
  return int(c.Map.size());
}

int64_t PreparedDocumentCacheBytes()
{
  TPreparedCache &c = PreparedCache();
  std::lock_guard<std::mutex> lock(c.Lock);
  return c.Bytes;
}

bool PreparedDocumentCacheContains(const QString &AKey)
{
  TPreparedCache &c = PreparedCache();
  std::lock_guard<std::mutex> lock(c.Lock);
  return c.Map.contains(AKey);
}

QStringList PreparedDocumentCacheKeys()
{
  TPreparedCache &c = PreparedCache();
  std::lock_guard<std::mutex> lock(c.Lock);
  return c.Order;
}

void ClearPreparedDocumentCache()
{
  TPreparedCache &c = PreparedCache();
  std::lock_guard<std::mutex> lock(c.Lock);
  c.Map.clear();
  c.Order.clear();
  c.Bytes = 0;
}

void SetPreparedDocumentCacheByteBudget(int64_t ABytes)
{
  TPreparedCache &c = PreparedCache();
  std::lock_guard<std::mutex> lock(c.Lock);
  c.Budget = ABytes;
  while (!c.Order.isEmpty() && c.Bytes > c.Budget)
    EvictOldestLocked(c);
}

THtmlPipelineFaultHook SetHtmlPipelineFaultHook(THtmlPipelineFaultHook AHook)
{
  std::lock_guard<std::mutex> lock(GFaultHookLock);
  THtmlPipelineFaultHook previous = std::move(GFaultHook);
  GFaultHook = std::move(AHook);
  return previous;
}

// ---- Steps -------------------------------------------------------------------------------------

bool IsCodePageSensitiveError(const QString &AMessage)
{
  const QString m = AsciiLower(AMessage);
  return m.contains(u"multibyte-zielcodeseite") || m.contains(u"multibyte target code page") ||
         (m.contains(u"unicode") && m.contains(u"code page"));
}

THtmlPreloadScanInfo LastPreloadScanInfo()
{
  return GPreloadScanInfo;
}

void BuildLayoutAndDiscoverResources(const QString &APreparedHtml, const QString &ABaseUrl, float AWidth,
                                     THtmlLayoutBlocks &ABlocks, THtmlBrowserPreloadHints &AHints)
{
  ABlocks.clear();
  AHints.clear();
  GPreloadScanInfo = THtmlPreloadScanInfo();
  if (APreparedHtml.size() <= KPreloadScanInlineMaxLength) {
    ABlocks = LayoutOf(APreparedHtml, AWidth);
    ExtractHtmlPreloadHints(APreparedHtml, ABaseUrl, AHints);
    return;
  }
  auto scan = std::make_shared<TPreloadScan>();
  scan->Html = APreparedHtml;
  scan->BaseUrl = ABaseUrl;
  TPreloadScanTask task(scan);
  GPreloadScanInfo.ScanOnTask = true;
  QThreadPool::globalInstance()->start(&task);
  std::exception_ptr layoutError;
  try {
    ABlocks = LayoutOf(APreparedHtml, AWidth);
  } catch (...) {
    layoutError = std::current_exception();
  }
  // A caller that is a pool task itself (the mail binding) must not wait for a task queued
  // behind it: a scan that has not started is taken back and run here.
  if (QThreadPool::globalInstance()->tryTake(&task)) {
    GPreloadScanInfo.ScanTakenBack = true;
    scan->Run();
  } else {
    std::unique_lock<std::mutex> lock(scan->Lock);
    scan->Finished.wait(lock, [&scan] { return scan->Done; });
  }
  if (layoutError) {
    ABlocks.clear();
    std::rethrow_exception(layoutError);
  }
  if (scan->Other)
    std::rethrow_exception(scan->Other);
  if (!scan->Error.isEmpty())
    throw EHtmlPreloadScanError(QStringLiteral("parallel resource scan failed: ") + scan->Error);
  AHints = std::move(scan->Hints);
}

QString ExtractHeadMarkup(const QString &AHtml)
{
  const QList<THtmlElementBlockSpan> heads = ElementBlockSpans(AHtml, u"head");
  if (!heads.isEmpty())
    return AHtml.mid(heads.first().Start, heads.first().End - heads.first().Start);
  return QStringLiteral("<head><meta charset=\"utf-8\">") + CollectStyleBlocks(AHtml) + QStringLiteral("</head>");
}

QString ApplyViewportVisibilityFilter(const QString &AHtml, float AWidth)
{
  if (TrimAscii(QStringView(AHtml)).isEmpty())
    return AHtml;
  try {
    const std::unique_ptr<THtmlNode> root = ParseHtmlNodeTree(AHtml);
    if (!root)
      return AHtml;
    const std::unique_ptr<THtmlCssStylesheet> sheet = ParseHtmlStylesheet(AHtml, AWidth);
    const THtmlNode *html = FindFirstElementByTag(root.get(), u"html");
    const THtmlNode *body = FindFirstElementByTag(root.get(), u"body");
    if (!body)
      return AHtml;
    THtmlResolvedStyle base, parent, bodyStyle;
    InitDefaultResolvedStyle(base);
    if (html) {
      THtmlResolvedStyle second;
      InitDefaultResolvedStyle(second);
      ResolveHtmlNodeStyle(html, second, sheet.get(), parent);
    } else {
      parent = base;
    }
    ResolveHtmlNodeStyle(body, parent, sheet.get(), bodyStyle);
    const QString content = bodyStyle.Display == THtmlDisplayKind::mdHidden
                                ? QString()
                                : SerializeHtmlChildrenWithComputedStyles(body, bodyStyle, sheet.get());
    const QString head = ExtractHeadMarkup(AHtml);
    QString out;
    out.reserve(head.size() + content.size() + 128);
    out += html ? HtmlOpenTagMarkup(html) : QStringLiteral("<html>");
    out += head;
    out += HtmlOpenTagMarkup(body);
    out += content;
    out += HtmlCloseTagMarkup(body);
    out += html ? HtmlCloseTagMarkup(html) : QStringLiteral("</html>");
    return out;
  } catch (const Exception &e) {
    if (MailComponentLogEnabled())
      PipelineLog(QStringLiteral("viewport visibility filter skipped after DOM/CSS prune failure: ") + e.Message());
    return AHtml;
  }
}

void FallBackToPlainDocument(THtmlPreparedDocument &ADocument)
{
  if (MailComponentLogEnabled())
    PipelineLog(QStringLiteral("pipeline fell back to plain HTML document after codepage-sensitive prepare/layout failure"));
  ADocument.PreparedHtml = TextToViewerHtml(ADocument.SourceHtml);
  ADocument.UsedFallback = true;
  ADocument.Blocks.clear();
}

// ---- Entries -----------------------------------------------------------------------------------

THtmlPreparedDocument PrepareHtmlDocument(const QString &AHtml, const THtmlViewerPrepareOptions &AOptions)
{
  const QString sanitized = SanitizeSurrogates(AHtml);
  const QString optionsPart = PreparedDocumentKeyOptionsPart(AOptions);
  THtmlPreparedDocument doc;
  // An entry stored from an equal text is found by comparing texts; entries stored from outside
  // (StorePreparedDocument) only by the key, which needs the text's digest.
  QString key = FindPreparedDocumentKeyBySource(sanitized, optionsPart);
  bool hit = !key.isEmpty() && TryGetPreparedDocument(key, doc);
  if (!hit) {
    key = Md5Hex(sanitized) + optionsPart;
    hit = TryGetPreparedDocument(key, doc);
  }
  if (hit) {
    if (MailComponentLogEnabled())
      PipelineLog(QStringLiteral("prepared-document cache hit key=") + key.left(12));
    return doc;
  }
  doc = THtmlPreparedDocument();
  doc.SourceHtml = sanitized;
  doc.ViewportWidth = AOptions.ViewportWidth;
  bool lenient = false;
  QElapsedTimer total, prepare;
  total.start();
  prepare.start();

  const bool generic = AOptions.ContentProfile == THtmlViewerContentProfile::hvcpGeneric;
  const auto lenientRoad = [&]() {
    RunFaultHook(THtmlPipelineRoad::hprLenient);
    return generic ? PrepareLenientHtml(doc.SourceHtml, true)
                   : PrepareLenientMailHtml(doc.SourceHtml, TMailViewerMessageDto());
  };

  try {
    RunFaultHook(THtmlPipelineRoad::hprFirst);
    THtmlViewerJavaScriptResult js;
    doc.PreparedHtml = generic ? PrepareGenericHtml(doc.SourceHtml, AOptions, js)
                               : PrepareMailHtml(doc.SourceHtml, TMailViewerMessageDto(), AOptions, js);
    doc.JavaScriptApplied = js.Applied;
    doc.JavaScriptEngineName = js.EngineName;
    doc.JavaScriptDiagnostic = js.DiagnosticText;
  } catch (const Exception &e) {
    if (!IsCodePageSensitiveError(e.Message()))
      throw;
    if (MailComponentLogEnabled())
      PipelineLog(QStringLiteral("pipeline prepare hit codepage-sensitive path, retrying lenient prepare"));
    const QString message = e.Message();
    doc.PreparedHtml = lenientRoad();
    doc.JavaScriptApplied = false;
    doc.JavaScriptEngineName.clear();
    doc.JavaScriptDiagnostic = QStringLiteral("prepare fallback after JS path: ") + message;
    lenient = true;
  }
  doc.PreparedHtml = ApplyViewportVisibilityFilter(doc.PreparedHtml, AOptions.ViewportWidth);
  doc.PrepareElapsedMs = prepare.elapsed();

  QElapsedTimer layout;
  layout.start();
  try {
    BuildLayoutAndDiscoverResources(doc.PreparedHtml, AOptions.BaseUrl, AOptions.ViewportWidth, doc.Blocks,
                                    doc.PreloadHints);
  } catch (const Exception &e) {
    if (!IsCodePageSensitiveError(e.Message()))
      throw;
    if (lenient) {
      FallBackToPlainDocument(doc);
    } else {
      if (MailComponentLogEnabled())
        PipelineLog(QStringLiteral("pipeline layout hit codepage-sensitive path, rebuilding from lenient prepare"));
      doc.PreparedHtml = ApplyViewportVisibilityFilter(lenientRoad(), AOptions.ViewportWidth);
      try {
        BuildLayoutAndDiscoverResources(doc.PreparedHtml, AOptions.BaseUrl, AOptions.ViewportWidth, doc.Blocks,
                                        doc.PreloadHints);
      } catch (const Exception &again) {
        if (!IsCodePageSensitiveError(again.Message()))
          throw;
        FallBackToPlainDocument(doc);
      }
    }
  }
  doc.LayoutElapsedMs = layout.elapsed();

  if (doc.Blocks.isEmpty()) {
    if (MailComponentLogEnabled())
      PipelineLog(QStringLiteral("pipeline produced 0 blocks, switching to fallback document"));
    doc.PreparedHtml = TextToViewerHtml(doc.SourceHtml);
    doc.UsedFallback = true;
    layout.restart();
    BuildLayoutAndDiscoverResources(doc.PreparedHtml, AOptions.BaseUrl, AOptions.ViewportWidth, doc.Blocks,
                                    doc.PreloadHints);
    doc.LayoutElapsedMs += layout.elapsed();
  }
  doc.TotalElapsedMs = total.elapsed();
  TPreparedCacheSlot slot = MakePreparedCacheSlot(doc);
  slot.Source = sanitized;
  slot.OptionsPart = optionsPart;
  slot.HasSource = true;
  StorePreparedDocumentSlot(key, std::move(slot));
  return doc;
}

THtmlPreparedDocument PrepareHtmlDocumentForWidth(const QString &AHtml, float AWidth)
{
  THtmlViewerPrepareOptions options;
  InitHtmlViewerPrepareOptions(options, AWidth);
  return PrepareHtmlDocument(AHtml, options);
}

} // namespace kivHtml
