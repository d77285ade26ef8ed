// The preparation pipeline: cache key, cache (hits, recency, bounds), the parallel hint scan,
// the visibility filter, the lenient road and the plain fallback through the fault hooks, and
// concurrent callers.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QThreadPool>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Log.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/pipeline/uHtmlViewerMailPrepare.h"
#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"

using namespace kivHtml;

namespace {

THtmlViewerPrepareOptions PipeOptions(float AWidth = 640)
{
  THtmlViewerPrepareOptions o;
  InitHtmlViewerPrepareOptions(o, AWidth);
  return o;
}

QString Md5(const QString &AText)
{
  return QString::fromLatin1(QCryptographicHash::hash(AText.toUtf8(), QCryptographicHash::Md5).toHex());
}

// A distinct small mail per number.
QString Mail(int ANumber)
{
  return QStringLiteral("<html><body><h1>Ausgabe %1</h1><p>Guten Tag, hier ist Nummer %1.</p></body></html>")
      .arg(ANumber);
}

class PipelineHookGuard {
public:
  explicit PipelineHookGuard(THtmlPipelineFaultHook AHook) : FPrevious(SetHtmlPipelineFaultHook(std::move(AHook))) {}
  ~PipelineHookGuard() { SetHtmlPipelineFaultHook(std::move(FPrevious)); }

private:
  THtmlPipelineFaultHook FPrevious;
};

class LayoutParseGuard {
public:
  explicit LayoutParseGuard(THtmlLayoutStylesheetParseFunc AFunc)
      : FPrevious(SetHtmlLayoutStylesheetParseFunc(std::move(AFunc)))
  {
  }
  ~LayoutParseGuard() { SetHtmlLayoutStylesheetParseFunc(std::move(FPrevious)); }

private:
  THtmlLayoutStylesheetParseFunc FPrevious;
};

class LogCapture {
public:
  LogCapture()
  {
    SetMailComponentLogSink([this](const QString &, const QString &AText) {
      std::lock_guard<std::mutex> lock(FLock);
      FLines << AText;
    });
  }
  ~LogCapture() { SetMailComponentLogSink({}); }
  QStringList Lines()
  {
    std::lock_guard<std::mutex> lock(FLock);
    return FLines;
  }

private:
  std::mutex FLock;
  QStringList FLines;
};

const QString CodePageMessage = QStringLiteral("Keine Zuordnung f\u00FCr Unicode-Zeichen in der Multibyte target code page");

// The layout's sheet parser raising a code-page error for documents that carry the trap rule.
THtmlLayoutStylesheetParseFunc TrapParser()
{
  return [](const QString &ASource, float AWidth) -> std::unique_ptr<THtmlCssStylesheet> {
    if (ASource.contains("codepage-trap"))
      throw EHtmlCodePageError(CodePageMessage);
    return ParseHtmlStylesheet(ASource, AWidth);
  };
}

class HtmlPipeline : public ::testing::Test {
protected:
  void SetUp() override
  {
    ClearPreparedDocumentCache();
    SetPreparedDocumentCacheByteBudget(KPreparedDocumentCacheByteBudget);
  }
  void TearDown() override
  {
    ClearPreparedDocumentCache();
    SetPreparedDocumentCacheByteBudget(KPreparedDocumentCacheByteBudget);
  }
};

} // namespace

TEST_F(HtmlPipeline, KeyFieldsAndWidthRounding)
{
  THtmlViewerPrepareOptions o = PipeOptions(600.5f);
  o.BaseUrl = "https://example.com/";
  const QString key = MakePreparedDocumentCacheKey("<p>x</p>", o);
  EXPECT_EQ(key, Md5("<p>x</p>") + "|profile=0|viewport=600x1600|base=" + Md5("https://example.com/") +
                     "|js=0:1:1200|jsroot=" + Md5(QString()));
  EXPECT_EQ(Md5(QString()), "d41d8cd98f00b204e9800998ecf8427e");
  struct TWidth {
    float In;
    const char *Out;
  } widths[] = {{600.4f, "600"}, {600.5f, "600"}, {601.5f, "602"}, {-0.5f, "0"}, {2.5f, "2"}, {0.6f, "1"}, {1e12f, "999999995904"}};
  for (const TWidth &w : widths)
    EXPECT_EQ(PreparedDocumentKeyWidth(w.In).toStdString(), w.Out) << w.In;
  EXPECT_EQ(PreparedDocumentKeyWidth(std::numeric_limits<float>::quiet_NaN()), "nan");

  // Every option takes part in the key.
  const QString base = MakePreparedDocumentCacheKey("x", PipeOptions());
  std::vector<std::function<void(THtmlViewerPrepareOptions &)>> changes = {
      [](auto &p) { p.ViewportHeight = 900; },
      [](auto &p) { p.ViewportWidth = 641; },
      [](auto &p) { p.BaseUrl = "https://a/"; },
      [](auto &p) { p.JavaScriptUserDataRoot = "/tmp/x"; },
      [](auto &p) { p.JavaScriptDelayMs = 1201; },
      [](auto &p) { p.EnableJavaScriptEngine = true; },
      [](auto &p) { p.JavaScriptEngine = THtmlViewerJavaScriptEngine::hjseNone; },
      [](auto &p) { p.ContentProfile = THtmlViewerContentProfile::hvcpGeneric; },
  };
  QSet<QString> keys{base};
  for (const auto &change : changes) {
    THtmlViewerPrepareOptions p = PipeOptions();
    change(p);
    keys.insert(MakePreparedDocumentCacheKey("x", p));
  }
  EXPECT_EQ(keys.size(), int(changes.size()) + 1);
  EXPECT_EQ(MakePreparedDocumentCacheKey("x", PipeOptions(640.4f)), base); // same rounded width
}

TEST_F(HtmlPipeline, SecondCallIsServedFromTheCache)
{
  LogCapture log;
  const QString html = Mail(1) + "<img src=\"bild.png\">";
  THtmlViewerPrepareOptions o = PipeOptions();
  o.BaseUrl = "https://example.com/news/";
  const THtmlPreparedDocument first = PrepareHtmlDocument(html, o);
  ASSERT_FALSE(first.Blocks.isEmpty());
  EXPECT_FALSE(first.UsedFallback);
  ASSERT_EQ(first.PreloadHints.size(), 1);
  EXPECT_EQ(first.PreloadHints[0].Url, "https://example.com/news/bild.png");
  EXPECT_EQ(PreparedDocumentCacheCount(), 1);

  const THtmlPreparedDocument second = PrepareHtmlDocument(html, o);
  EXPECT_EQ(second.PreparedHtml, first.PreparedHtml);
  EXPECT_EQ(second.SourceHtml, first.SourceHtml);
  EXPECT_EQ(second.Blocks.constData(), first.Blocks.constData()); // shared, not copied
  EXPECT_EQ(second.PreloadHints.size(), 1);
  EXPECT_EQ(second.ViewportWidth, first.ViewportWidth);
  EXPECT_EQ(second.PrepareElapsedMs + second.LayoutElapsedMs + second.TotalElapsedMs, 0);
  const QString key = MakePreparedDocumentCacheKey(html, o);
  EXPECT_TRUE(log.Lines().contains("prepared-document cache hit key=" + key.left(12)));

  // Another height is another key and a new preparation.
  o.ViewportHeight = 700;
  PrepareHtmlDocument(html, o);
  EXPECT_EQ(PreparedDocumentCacheCount(), 2);
}

TEST_F(HtmlPipeline, HitsNeedTheWholeTextEqual)
{
  const QString html = Mail(3) + "<p>" + QString(20000, u'x') + "</p>";
  const THtmlPreparedDocument first = PrepareHtmlDocument(html, PipeOptions());
  ASSERT_EQ(PreparedDocumentCacheCount(), 1);
  // An equal text in other memory is the same document.
  const QString copy(html.constData(), html.size());
  ASSERT_NE(copy.constData(), html.constData());
  const THtmlPreparedDocument again = PrepareHtmlDocument(copy, PipeOptions());
  EXPECT_EQ(again.Blocks.constData(), first.Blocks.constData());
  EXPECT_EQ(again.TotalElapsedMs, 0);
  EXPECT_EQ(PreparedDocumentCacheCount(), 1);
  // Same length, one character changed in the middle, at the end of the text, or other options:
  // new entries. (The last text character: with the final ">" changed, "</px" at the end opens a
  // tag that never ends, which shows nothing, so the layout is rightly the same.)
  for (const qsizetype at : {html.size() / 2, html.size() - 5}) {
    QString other = html;
    other[at] = other[at] == u'x' ? u'y' : u'x';
    const THtmlPreparedDocument doc = PrepareHtmlDocument(other, PipeOptions());
    EXPECT_NE(doc.Blocks.constData(), first.Blocks.constData()) << at;
  }
  PrepareHtmlDocument(html, PipeOptions(601));
  EXPECT_EQ(PreparedDocumentCacheCount(), 4);
  // An entry stored from outside under the text's key is found by that key.
  ClearPreparedDocumentCache();
  THtmlPreparedDocument stored = first;
  stored.PreparedHtml = "<p>aus dem Speicher</p>";
  StorePreparedDocument(MakePreparedDocumentCacheKey(html, PipeOptions()), stored);
  EXPECT_EQ(PrepareHtmlDocument(copy, PipeOptions()).PreparedHtml, stored.PreparedHtml);
}

TEST_F(HtmlPipeline, UnpairedSurrogateKeysLikeAQuestionMark)
{
  const QString broken = "<p>a" + QString(QChar(0xD83D)) + "b</p>";
  const THtmlPreparedDocument doc = PrepareHtmlDocument(broken, PipeOptions());
  EXPECT_EQ(doc.SourceHtml, "<p>a?b</p>");
  EXPECT_EQ(MakePreparedDocumentCacheKey(ReplaceInvalidSurrogates(broken), PipeOptions()),
            MakePreparedDocumentCacheKey("<p>a?b</p>", PipeOptions()));
  EXPECT_TRUE(PreparedDocumentCacheContains(MakePreparedDocumentCacheKey("<p>a?b</p>", PipeOptions())));
}

TEST_F(HtmlPipeline, LeastRecentlyUsedGoesAtTwentyFive)
{
  const auto key = [](int i) { return MakePreparedDocumentCacheKey(Mail(i), PipeOptions()); };
  for (int i = 0; i < 24; ++i)
    PrepareHtmlDocument(Mail(i), PipeOptions());
  EXPECT_EQ(PreparedDocumentCacheCount(), 24);
  // A lookup of the oldest just before the 25th store keeps it; the next oldest goes.
  THtmlPreparedDocument doc;
  ASSERT_TRUE(TryGetPreparedDocument(key(0), doc));
  PrepareHtmlDocument(Mail(24), PipeOptions());
  EXPECT_EQ(PreparedDocumentCacheCount(), 24);
  EXPECT_TRUE(PreparedDocumentCacheContains(key(0)));
  EXPECT_FALSE(PreparedDocumentCacheContains(key(1)));
  PrepareHtmlDocument(Mail(25), PipeOptions());
  EXPECT_FALSE(PreparedDocumentCacheContains(key(2)));
  EXPECT_EQ(PreparedDocumentCacheKeys().last(), key(25));

  // A store of a present key only moves it; the stored document stays.
  THtmlPreparedDocument other;
  other.PreparedHtml = "anders";
  StorePreparedDocument(key(3), other);
  EXPECT_EQ(PreparedDocumentCacheKeys().last(), key(3));
  ASSERT_TRUE(TryGetPreparedDocument(key(3), doc));
  EXPECT_NE(doc.PreparedHtml, "anders");
}

TEST_F(HtmlPipeline, ByteBudgetDropsTheOldest)
{
  const THtmlPreparedDocument a = PrepareHtmlDocument(Mail(100), PipeOptions());
  const int64_t one = EstimatePreparedDocumentBytes(a);
  ASSERT_GT(one, 0);
  EXPECT_EQ(PreparedDocumentCacheBytes(), one);
  SetPreparedDocumentCacheByteBudget(one * 2 + one / 2);
  PrepareHtmlDocument(Mail(101), PipeOptions());
  PrepareHtmlDocument(Mail(102), PipeOptions());
  EXPECT_LE(PreparedDocumentCacheBytes(), one * 2 + one / 2);
  EXPECT_FALSE(PreparedDocumentCacheContains(MakePreparedDocumentCacheKey(Mail(100), PipeOptions())));
  EXPECT_TRUE(PreparedDocumentCacheContains(MakePreparedDocumentCacheKey(Mail(102), PipeOptions())));
  // A document larger than the whole budget is handed back but not kept.
  SetPreparedDocumentCacheByteBudget(16);
  EXPECT_EQ(PreparedDocumentCacheCount(), 0);
  const THtmlPreparedDocument big = PrepareHtmlDocument(Mail(103), PipeOptions());
  EXPECT_FALSE(big.Blocks.isEmpty());
  EXPECT_EQ(PreparedDocumentCacheCount(), 0);
}

TEST_F(HtmlPipeline, HintScanRunsOnATaskAbove32767Units)
{
  const QString head = "<html><body><img src=\"a.png\"><p>";
  const QString tail = "</p></body></html>";
  for (const int length : {32767, 32768}) {
    const QString html = head + QString(length - head.size() - tail.size(), u'x') + tail;
    ASSERT_EQ(html.size(), length);
    THtmlLayoutBlocks blocks;
    THtmlBrowserPreloadHints hints;
    BuildLayoutAndDiscoverResources(html, "https://h/", 500, blocks, hints);
    EXPECT_EQ(LastPreloadScanInfo().ScanOnTask, length > 32767) << length;
    EXPECT_FALSE(blocks.isEmpty());
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints[0].Url, "https://h/a.png");
  }
  // A failing scan on the task becomes the pipeline's error after the wait; a failing one on
  // the calling thread leaves as it is.
  const QString big = head + QString(40000, u'y') + tail;
  THtmlLayoutBlocks blocks;
  THtmlBrowserPreloadHints hints;
  try {
    BuildLayoutAndDiscoverResources(big, "kein url", 500, blocks, hints);
    ADD_FAILURE() << "no exception";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().startsWith("parallel resource scan failed: EHtmlPreloadBaseUrlError: "))
        << e.Message().toStdString();
  }
  EXPECT_THROW(BuildLayoutAndDiscoverResources(head + tail, "kein url", 500, blocks, hints), EHtmlPreloadBaseUrlError);
}

TEST_F(HtmlPipeline, VisibilityFilter)
{
  const QString css = "<style>.wide{display:none} @media (max-width:600px){.wide{display:block} .desk{display:none}}</style>";
  const QString doc = "<!doctype html><html lang=de><head>" + css + "</head><body class=b><p class=wide>W</p>"
                      "<p class=desk>D</p><script>x()</script></body></html><p>after</p>";
  // The layout's serializer marks kept text with its source ids; the rest is the rebuild.
  const auto unmarked = [](QString AText) {
    return AText.remove(QRegularExpression("<!--kivmail-layout-text-source-id=\\d+-->"));
  };
  const QString narrow = unmarked(ApplyViewportVisibilityFilter(doc, 500));
  EXPECT_EQ(narrow, "<html lang=\"de\"><head>" + css + "</head><body class=\"b\"><p class=\"wide\">W</p></body></html>")
      << narrow.toStdString();
  const QString wide = unmarked(ApplyViewportVisibilityFilter(doc, 900));
  EXPECT_TRUE(wide.contains(">D</p>") && !wide.contains(">W</p>")) << wide.toStdString();
  // Without a head the style blocks move into a new one; without a body the text stays.
  const QString noHead = unmarked(ApplyViewportVisibilityFilter(css + "<body><p class=desk>D</p></body>", 900));
  EXPECT_EQ(noHead, "<html><head><meta charset=\"utf-8\">" + css + "\r\n</head><body><p class=\"desk\">D</p></body></html>");
  EXPECT_EQ(ApplyViewportVisibilityFilter("  ", 500), "  ");
  // A hidden body leaves an empty body.
  const QString hidden = "<html><head><style>body{display:none}</style></head><body><p>Geheim</p></body></html>";
  EXPECT_EQ(ApplyViewportVisibilityFilter(hidden, 500),
            "<html><head><style>body{display:none}</style></head><body></body></html>");
}

TEST_F(HtmlPipeline, DocumentWithoutBlocksBecomesThePlainFallback)
{
  // The layout answers an empty body with one empty block; a layout that finds nothing at all
  // (here: the trap makes every layout of the road's output fail) ends in the plain document.
  LogCapture log;
  const QString html = "<p>Erste Zeile</p><p>Zweite Zeile</p><style>.codepage-trap{}</style>";
  LayoutParseGuard parse(TrapParser());
  const THtmlPreparedDocument doc = PrepareHtmlDocument(html, PipeOptions());
  EXPECT_TRUE(doc.UsedFallback);
  EXPECT_EQ(doc.PreparedHtml, TextToViewerHtml(html));
  EXPECT_FALSE(doc.Blocks.isEmpty());
  EXPECT_TRUE(log.Lines().contains("pipeline produced 0 blocks, switching to fallback document"));
}

TEST_F(HtmlPipeline, CodePageFailuresTakeTheLenientRoadAndTheFallback)
{
  EXPECT_TRUE(IsCodePageSensitiveError("Keine Zuordnung f\u00FCr Unicode-Zeichen in der Multibyte-Zielcodeseite vorhanden"));
  EXPECT_TRUE(IsCodePageSensitiveError("No mapping for the UNICODE character in the CODE PAGE"));
  EXPECT_TRUE(IsCodePageSensitiveError("x MULTIBYTE TARGET CODE PAGE"));
  EXPECT_FALSE(IsCodePageSensitiveError("unicode error"));
  EXPECT_FALSE(IsCodePageSensitiveError("codepage unicode"));

  LogCapture log;
  const QString html = "<html><head><style>h1{color:red}</style></head><body style=\"margin:3px\"><h1>Titel</h1>"
                       "<p>Text</p></body></html>";
  // The first road fails: the lenient road answers, scripts report the fallback.
  {
    PipelineHookGuard hook([](THtmlPipelineRoad ARoad) {
      if (ARoad == THtmlPipelineRoad::hprFirst)
        throw EHtmlCodePageError("Unicode character has no code page mapping");
    });
    THtmlViewerPrepareOptions o = PipeOptions();
    o.EnableJavaScriptEngine = true;
    const THtmlPreparedDocument doc = PrepareHtmlDocument(html, o);
    EXPECT_FALSE(doc.JavaScriptApplied);
    EXPECT_TRUE(doc.JavaScriptEngineName.isEmpty());
    EXPECT_EQ(doc.JavaScriptDiagnostic, "prepare fallback after JS path: Unicode character has no code page mapping");
    EXPECT_FALSE(doc.UsedFallback);
    EXPECT_FALSE(doc.Blocks.isEmpty());
    EXPECT_FALSE(doc.PreparedHtml.contains("color:red")); // the lenient road loses head styles
    EXPECT_TRUE(doc.PreparedHtml.contains("Titel"));
    EXPECT_TRUE(log.Lines().contains("pipeline prepare hit codepage-sensitive path, retrying lenient prepare"));
  }
  // The lenient road itself fails: the error leaves, nothing is cached.
  {
    ClearPreparedDocumentCache();
    PipelineHookGuard hook([](THtmlPipelineRoad) { throw EHtmlCodePageError(CodePageMessage); });
    EXPECT_THROW(PrepareHtmlDocument(html, PipeOptions()), EHtmlCodePageError);
    EXPECT_EQ(PreparedDocumentCacheCount(), 0);
  }
  // The layout fails once: rebuilt from the lenient road (the trap rule stands in the head,
  // which the lenient road drops).
  const QString trapped = "<html><head><style>.codepage-trap{color:red}</style></head><body><p>Inhalt</p></body></html>";
  {
    ClearPreparedDocumentCache();
    LayoutParseGuard parse(TrapParser());
    const THtmlPreparedDocument doc = PrepareHtmlDocument(trapped, PipeOptions());
    EXPECT_FALSE(doc.UsedFallback);
    EXPECT_FALSE(doc.PreparedHtml.contains("codepage-trap"));
    EXPECT_TRUE(doc.PreparedHtml.contains("Inhalt"));
    EXPECT_FALSE(doc.Blocks.isEmpty());
    EXPECT_TRUE(log.Lines().contains("pipeline layout hit codepage-sensitive path, rebuilding from lenient prepare"));
  }
  // The layout fails before and after the lenient road: the plain fallback with its blocks.
  const QString stubborn = "<html><body><style>.codepage-trap{color:red}</style><p>Inhalt</p></body></html>";
  {
    ClearPreparedDocumentCache();
    LayoutParseGuard parse(TrapParser());
    const THtmlPreparedDocument doc = PrepareHtmlDocument(stubborn, PipeOptions());
    EXPECT_TRUE(doc.UsedFallback);
    EXPECT_EQ(doc.PreparedHtml, TextToViewerHtml(stubborn));
    EXPECT_FALSE(doc.Blocks.isEmpty());
    EXPECT_TRUE(log.Lines().contains(
        "pipeline fell back to plain HTML document after codepage-sensitive prepare/layout failure"));
  }
  // First road failed and then the layout fails: straight to the fallback.
  {
    ClearPreparedDocumentCache();
    LayoutParseGuard parse(TrapParser());
    PipelineHookGuard hook([](THtmlPipelineRoad ARoad) {
      if (ARoad == THtmlPipelineRoad::hprFirst)
        throw EHtmlCodePageError(CodePageMessage);
    });
    const THtmlPreparedDocument doc = PrepareHtmlDocument(stubborn, PipeOptions());
    EXPECT_TRUE(doc.UsedFallback);
    EXPECT_TRUE(doc.JavaScriptDiagnostic.startsWith("prepare fallback after JS path: "));
  }
}

TEST_F(HtmlPipeline, OtherExceptionsLeaveAndAreNotCached)
{
  const QString html = Mail(7);
  {
    PipelineHookGuard hook([](THtmlPipelineRoad) { throw EConvertError("kaputt"); });
    EXPECT_THROW(PrepareHtmlDocument(html, PipeOptions()), EConvertError);
  }
  {
    PipelineHookGuard hook([](THtmlPipelineRoad) { throw std::bad_alloc(); });
    EXPECT_THROW(PrepareHtmlDocument(html, PipeOptions()), std::bad_alloc);
  }
  {
    LayoutParseGuard parse([](const QString &, float) -> std::unique_ptr<THtmlCssStylesheet> {
      throw std::runtime_error("kein Exception");
    });
    EXPECT_ANY_THROW(PrepareHtmlDocument(html + "<style>p{}</style>", PipeOptions()));
  }
  EXPECT_EQ(PreparedDocumentCacheCount(), 0);
  EXPECT_FALSE(PrepareHtmlDocument(html, PipeOptions()).Blocks.isEmpty());
}

TEST_F(HtmlPipeline, EightThreadsPrepareSameAndDifferentMails)
{
  std::vector<THtmlPreparedDocument> reference;
  for (int i = 0; i < 4; ++i)
    reference.push_back(PrepareHtmlDocument(Mail(200 + i), PipeOptions()));
  ClearPreparedDocumentCache();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &reference, &mismatches] {
      for (int round = 0; round < 20; ++round) {
        const int which = (t + round) % 4;
        const THtmlPreparedDocument doc = PrepareHtmlDocument(Mail(200 + which), PipeOptions());
        if (doc.PreparedHtml != reference[size_t(which)].PreparedHtml ||
            doc.Blocks.size() != reference[size_t(which)].Blocks.size())
          ++mismatches;
        // Different mails too: each thread has its own.
        PrepareHtmlDocument(Mail(300 + t * 100 + round), PipeOptions());
      }
    });
  }
  for (std::thread &th : threads)
    th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(PreparedDocumentCacheCount(), KPreparedDocumentCacheMaxEntries);
}

TEST_F(HtmlPipeline, EveryPoolThreadPreparesLargeMailsAtOnce)
{
  // Each task prepares a mail above the inline scan limit, so it starts a scan task on the very
  // pool it occupies; the scans are taken back and run by the callers.
  QThreadPool *pool = QThreadPool::globalInstance();
  const int n = pool->maxThreadCount();
  std::atomic<int> done{0}, empty{0};
  for (int i = 0; i < n; ++i) {
    pool->start([i, &done, &empty] {
      const QString html = "<html><body><img src=\"x.png\"><p>" + QString(40000, QChar(u'a' + i % 26)) +
                           QString::number(i) + "</p></body></html>";
      if (PrepareHtmlDocumentForWidth(html, 480).Blocks.isEmpty())
        ++empty;
      ++done;
    });
  }
  pool->waitForDone();
  EXPECT_EQ(done.load(), n);
  EXPECT_EQ(empty.load(), 0);
}
