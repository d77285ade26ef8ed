// Scene building of the viewport: the heaviness test that defers a first paint, the scene keys,
// the document scene cache all viewers share (32 entries, a hit keeps an entry alive, a hit
// shares the entry's items) and a build that raises.
#include "viewer_lifecycle_test_util.h"
#include "viewer_paint_test_util.h"

#include <QFile>

#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "platform/rtl/Exception.h"

using namespace kivViewerLifecycleTest;

namespace {

enum class TMode { Normal, Editable, Capture, Suspended, Prefer };

struct TDeferCase {
  const char *Name;
  int HtmlLength;
  std::function<THtmlLayoutBlocks()> Blocks;
  TMode Mode;
  bool Expected;
};

THtmlLayoutBlocks Repeat(int ACount, const std::function<void(THtmlLayoutBlock &)> &AShape)
{
  THtmlLayoutBlocks r;
  for (int i = 0; i < ACount; ++i) {
    THtmlLayoutBlock b = TextBlock();
    AShape(b);
    r << b;
  }
  r << TextBlock();
  return r;
}

THtmlLayoutBlocks Containers(int N)
{
  return Repeat(N, [](THtmlLayoutBlock &b) { b.Kind = THtmlLayoutBlockKind::mlbContainer; });
}
THtmlLayoutBlocks Rows(int N)
{
  return Repeat(N, [](THtmlLayoutBlock &b) { b.Kind = THtmlLayoutBlockKind::mlbTableRow; });
}
THtmlLayoutBlocks Nested(int N)
{
  return Repeat(N, [](THtmlLayoutBlock &b) { b.NestedHtml = QStringLiteral("<p>innen</p>"); });
}
// Each block counts twice as rich: more than two cells and a shadow.
THtmlLayoutBlocks DoubleRich(int N)
{
  return Repeat(N, [](THtmlLayoutBlock &b) {
    b.CellItems.resize(3);
    b.HasShadow = true;
  });
}
THtmlLayoutBlocks Rich(int N, THtmlLayoutSectionKind AKind)
{
  return Repeat(N, [AKind](THtmlLayoutBlock &b) { b.SectionKind = AKind; });
}

} // namespace

namespace kivViewerLifecycleTest {
class TSceneBuildTest : public TViewerFixture {};
} // namespace kivViewerLifecycleTest

TEST_F(TSceneBuildTest, HeavinessThresholdsAndModes)
{
  const std::vector<TDeferCase> cases = {
      {"4096 characters", 4096, [] { return Repeat(0, [](THtmlLayoutBlock &) {}); }, TMode::Normal, true},
      {"4095 characters and three containers", 4095, [] { return Containers(3); }, TMode::Normal, false},
      {"four containers", 200, [] { return Containers(4); }, TMode::Normal, true},
      {"one nested document", 200, [] { return Nested(1); }, TMode::Normal, false},
      {"two nested documents", 200, [] { return Nested(2); }, TMode::Normal, true},
      {"seven table rows", 200, [] { return Rows(7); }, TMode::Normal, false},
      {"eight table rows", 200, [] { return Rows(8); }, TMode::Normal, true},
      {"five rich sections", 200, [] { return Rich(5, THtmlLayoutSectionKind::mlsHero); }, TMode::Normal, false},
      {"six rich sections", 200, [] { return Rich(6, THtmlLayoutSectionKind::mlsCard); }, TMode::Normal, true},
      {"footer sections are not rich", 200, [] { return Rich(9, THtmlLayoutSectionKind::mlsFooter); }, TMode::Normal,
       false},
      {"three blocks rich twice", 200, [] { return DoubleRich(3); }, TMode::Normal, true},
      {"preferred, light document", 200, [] { return Containers(0); }, TMode::Prefer, true},
      {"preferred, no blocks", 200, [] { return THtmlLayoutBlocks(); }, TMode::Prefer, false},
      {"preferred, blank HTML", 0, [] { return Containers(1); }, TMode::Prefer, false},
      {"heavy but editable", 5000, [] { return Containers(5); }, TMode::Editable, false},
      {"heavy but capture mode", 5000, [] { return Containers(5); }, TMode::Capture, false},
      {"heavy but refresh suspended", 5000, [] { return Containers(5); }, TMode::Suspended, false},
  };
  for (const TDeferCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = MakeViewport();
    switch (c.Mode) {
    case TMode::Editable: v->SetEditable(true); break;
    case TMode::Capture: v->SetCaptureSnapshotMode(true); break;
    case TMode::Suspended: v->SetSuspendAsyncRefresh(true); break;
    case TMode::Prefer: v->SetPreferDeferredFirstPaint(true); break;
    case TMode::Normal: break;
    }
    const QString html = c.HtmlLength > 0 ? HtmlOfLength(c.HtmlLength) : QStringLiteral("  \n ");
    ASSERT_EQ(html.size(), c.HtmlLength > 0 ? c.HtmlLength : 4);
    EXPECT_EQ(v->ShouldDeferFirstPaint(html, c.Blocks()), c.Expected);
  }
}

TEST_F(TSceneBuildTest, FirstLoadDefersFromCharacterCountAndNeverWhenExactSceneIsCached)
{
  auto v = MakeViewport();
  v->LoadHtml(HtmlOfLength(4096));
  ASSERT_FALSE(v->Blocks().isEmpty());
  EXPECT_EQ(v->LoadingText(), QStringLiteral("Nachricht wird dargestellt ..."));
  EXPECT_TRUE(v->Items().isEmpty());
  EXPECT_TRUE(v->LastLoadTrace().endsWith(QStringLiteral("deferred=True"))) << v->LastLoadTrace().toStdString();

  auto w = MakeViewport();
  w->LoadHtml(HtmlOfLength(4095));
  EXPECT_TRUE(w->LoadingText().isEmpty());
  EXPECT_FALSE(w->Items().isEmpty());
  EXPECT_TRUE(w->LastLoadTrace().contains(QStringLiteral("deferred=False")));

  // Once the refine steps have built the exact scene, the same document at the same width is
  // shown at once, also in a second viewer.
  Drain();
  FClock->Advance(75);
  ASSERT_TRUE(v->IsExactSceneCached());
  auto again = MakeViewport();
  again->LoadHtml(HtmlOfLength(4096));
  EXPECT_TRUE(again->LoadingText().isEmpty());
  EXPECT_FALSE(again->Items().isEmpty());
  EXPECT_FALSE(again->DeferredRefineQueued());
}

TEST_F(TSceneBuildTest, SceneKeysFollowTheRoundedDocumentWidth)
{
  const QString html = SmallHtml();
  auto a = MakeViewport(624); // document width 600
  auto b = MakeViewport(625); // 601
  a->LoadHtml(html);
  b->LoadHtml(html);
  ASSERT_NE(DocumentSceneCache(), nullptr);
  EXPECT_EQ(DocumentSceneCache()->Count(), 2);
  EXPECT_NE(a->LastSceneKey(), b->LastSceneKey());
  EXPECT_TRUE(a->LastSceneKey().contains(QStringLiteral("|600|0|img=0|")));
  EXPECT_TRUE(a->LastSceneKey().endsWith(QStringLiteral("|fast=0")));
  // 600.4 rounds to the same key as 600.
  EXPECT_EQ(MakeSceneCacheKey(html, false, false, 600.4f, 0), a->LastSceneKey());
  EXPECT_NE(MakeSceneCacheKey(html, true, false, 600.0f, 0), a->LastSceneKey());
}

TEST_F(TSceneBuildTest, ThirtyThreeScenesDropTheOldestUnlessAHitKeptItAlive)
{
  auto v = MakeViewport();
  THtmlDocumentSceneCache *cache = DocumentSceneCache();
  ASSERT_NE(cache, nullptr);
  auto load = [&](int i) { v->LoadHtml(SmallHtml(i)); };
  auto keyOf = [&](int i) {
    load(i);
    return v->LastSceneKey();
  };
  const QString first = keyOf(0);
  const QString second = keyOf(1);
  for (int i = 2; i < 32; ++i)
    load(i);
  ASSERT_EQ(cache->Count(), 32);
  // Looking at the first document again makes it the most recent; the 33rd store drops the
  // second one instead.
  load(0);
  EXPECT_EQ(cache->Count(), 32);
  load(32);
  EXPECT_EQ(cache->Count(), 32);
  EXPECT_NE(cache->Find(first), nullptr);
  EXPECT_EQ(cache->Find(second), nullptr);

  // Without the hit the first one goes.
  cache->Clear();
  for (int i = 100; i < 133; ++i)
    load(i);
  EXPECT_EQ(cache->Count(), 32);
  EXPECT_EQ(cache->Find(MakeSceneCacheKey(SmallHtml(100), false, false, v->GetDocumentViewportWidth(), 0)),
            nullptr);
  EXPECT_NE(cache->Find(MakeSceneCacheKey(SmallHtml(101), false, false, v->GetDocumentViewportWidth(), 0)),
            nullptr);
}

TEST_F(TSceneBuildTest, ACacheHitSharesTheItemsOfTheEntry)
{
  const QString html = QStringLiteral("<html><body><h1>Angebot</h1><p>Position 1</p><table><tr><td>a</td><td>b</td>"
                                      "</tr></table><p>Ende</p></body></html>");
  auto a = MakeViewport();
  auto b = MakeViewport();
  a->LoadHtml(html);
  ASSERT_FALSE(a->Items().isEmpty());
  b->LoadHtml(html);
  const THtmlSceneCacheEntryPtr entry = DocumentSceneCache()->Find(b->LastSceneKey());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(b->Items().constData(), entry->Items.constData());
  EXPECT_EQ(a->Items().constData(), entry->Items.constData());
  EXPECT_EQ(b->LayoutKernel().Fragments.constData(), entry->Kernel.Fragments.constData());
  EXPECT_EQ(a->GetDocumentHeight(), b->GetDocumentHeight());
}

namespace {

// A viewport whose kernel step raises while Fail is set.
class TFailingViewport : public THtmlViewerViewport {
public:
  using THtmlViewerViewport::THtmlViewerViewport;
  bool Fail = true;
  int KernelBuilds = 0;
  std::function<void()> DuringKernel;

protected:
  void RebuildLayoutKernel() override
  {
    ++KernelBuilds;
    if (DuringKernel)
      DuringKernel();
    if (Fail)
      throw Exception(QStringLiteral("Kernel kaputt"));
    THtmlViewerViewport::RebuildLayoutKernel();
  }
};

} // namespace

TEST_F(TSceneBuildTest, ARaisingBuildShowsTheFailureTextKeepsTheDocumentAndStoresNothing)
{
  auto v = MakeViewport<TFailingViewport>();
  TPhaseRecorder rec;
  rec.Attach(*v);
  const QString html = SmallHtml(7);
  v->LoadHtml(html);
  EXPECT_EQ(v->LoadingText(), QStringLiteral("HTML konnte nicht dargestellt werden."));
  EXPECT_EQ(v->Html(), html);
  EXPECT_FALSE(v->Blocks().isEmpty());
  EXPECT_TRUE(v->Items().isEmpty());
  EXPECT_FLOAT_EQ(v->GetDocumentHeight(), 80.0f);
  EXPECT_EQ(DocumentSceneCache()->Count(), 0);
  EXPECT_FALSE(v->BuildSceneBusy());
  EXPECT_FALSE(v->FastLayoutPassActive());
  // The lifecycle was reset inside the layout stage and nothing after it ran.
  EXPECT_EQ(v->DocumentLifecyclePhase(), THtmlDocumentLifecyclePhase::hdlpIdle);
  EXPECT_TRUE(v->DocumentDirtyFlags().IsEmpty());
  EXPECT_EQ(rec.Phases().mid(rec.Phases().indexOf(QStringLiteral("layout"))),
            (QStringList{QStringLiteral("layout"), QStringLiteral("idle")}));

  // The next resize tries again and shows the document.
  v->Fail = false;
  v->resize(700, 400);
  FClock->Advance(32);
  EXPECT_TRUE(v->LoadingText().isEmpty());
  EXPECT_FALSE(v->Items().isEmpty());
  EXPECT_EQ(v->DocumentLifecyclePhase(), THtmlDocumentLifecyclePhase::hdlpComplete);
  EXPECT_EQ(DocumentSceneCache()->Count(), 1);
}

TEST_F(TSceneBuildTest, ABuildRequestedDuringABuildRunsAsAnotherRoundNotRecursively)
{
  auto v = MakeViewport<TFailingViewport>();
  v->Fail = false;
  v->DuringKernel = [&]() {
    if (v->KernelBuilds == 1) {
      EXPECT_TRUE(v->BuildSceneBusy());
      v->BuildScene(false); // only marks the build as pending
      EXPECT_EQ(v->KernelBuilds, 1);
      // The first round stores nothing, so the second one must build again to show that it ran.
      v->Fail = true;
    } else {
      v->Fail = false;
    }
  };
  v->LoadHtml(SmallHtml(3));
  EXPECT_EQ(v->KernelBuilds, 2);
  EXPECT_FALSE(v->BuildSceneBusy());
  EXPECT_FALSE(v->Items().isEmpty());
  EXPECT_EQ(DocumentSceneCache()->Count(), 1);
}

namespace {

// A viewer fixture with its body repeated until the document is large enough for the scene build
// threads (256 K characters).
QString LargeFixtureForApproximateScene(const QString &AName)
{
  QFile f(QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/fixtures/") + AName);
  if (!f.open(QIODevice::ReadOnly))
    return QString();
  const QString html = QString::fromUtf8(f.readAll());
  const qsizetype open = html.indexOf(QStringLiteral("<body"));
  const qsizetype start = html.indexOf(u'>', open) + 1;
  const qsizetype end = html.lastIndexOf(QStringLiteral("</body>"));
  if (open < 0 || start <= 0 || end < start)
    return QString();
  const QString body = html.mid(start, end - start);
  QString r = html.left(start);
  while (r.size() < 270000)
    r += body;
  return r + html.mid(end);
}

} // namespace

// A large document's approximate scene comes from its build thread while this thread shows the
// loading text, and it is the scene this thread builds for it, item for item.
TEST_F(TSceneBuildTest, ALargeDocumentsApproximateSceneFromItsThreadEqualsTheOneBuiltHere)
{
  const struct {
    const char *Name;
    QString Html;
  } cases[] = {{"newsletter", LargeFixtureForApproximateScene(QStringLiteral("newsletter_viewer.html"))},
               {"buttons", LargeFixtureForApproximateScene(QStringLiteral("mjml_buttons.html"))}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_GE(c.Html.size(), 256 * 1024);
    // The approximate scene is far quicker to build than the exact one with its inks, but on a
    // loaded machine the exact scene's thread may still come first (the approximate scene is then
    // dropped): the document is opened again from empty caches then.
    QString key;
    THtmlPaintItems threaded;
    float threadedHeight = 0;
    for (int attempt = 0; attempt < 5 && key.isEmpty(); ++attempt) {
      ClearSharedSceneCaches();
      auto a = MakeViewport();
      a->LoadHtml(c.Html);
      QCoreApplication::processEvents();
      EXPECT_TRUE(a->ApproximateSceneBuildRunning());
      EXPECT_EQ(a->LoadingText(), QStringLiteral("Nachricht wird dargestellt ..."));
      EXPECT_TRUE(a->Items().isEmpty());
      ASSERT_TRUE(WaitFor([&] { return !a->LastSceneKey().isEmpty(); }));
      EXPECT_TRUE(a->LoadingText().isEmpty());
      if (a->LastSceneKey().endsWith(QStringLiteral("|fast=1"))) {
        EXPECT_TRUE(a->SceneUsesDeferredContentPlaceholders());
        key = a->LastSceneKey();
        threaded = a->Items();
        threadedHeight = a->GetDocumentHeight();
      }
      // The exact scene follows from its own thread; nothing was built here.
      ASSERT_TRUE(WaitFor([&] { return a->LastSceneKey().endsWith(QStringLiteral("|fast=0")); }));
      EXPECT_EQ(a->SceneBuildsOnThisThread(), 0);
    }
    ASSERT_FALSE(key.isEmpty()) << "the exact scene came first five times";

    // The same first pass on this thread, from empty caches.
    ClearSharedSceneCaches();
    auto b = MakeViewport();
    b->LoadHtml(c.Html);
    b->MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
    b->RunDocumentLifecycle(true);
    ASSERT_EQ(b->SceneBuildsOnThisThread(), 1);
    ASSERT_EQ(b->LastSceneKey(), key);
    EXPECT_EQ(b->GetDocumentHeight(), threadedHeight);
    ASSERT_EQ(b->Items().size(), threaded.size());
    ASSERT_GT(threaded.size(), 0);
    for (qsizetype i = 0; i < threaded.size(); ++i)
      ASSERT_TRUE(b->Items()[i] == threaded[i]) << "item " << i;
    THtmlSceneDumpLists here, there;
    here.Items = b->Items();
    there.Items = threaded;
    EXPECT_EQ(SceneDumpToText(there), SceneDumpToText(here));
    b.reset();
    Drain();
  }
}

// A large document's exact scene and the inks measured after it come from its build thread, which
// keeps the nested scenes it meets for the ink pass: the scene is the one this thread builds, item
// for item, and every handed-over ink is the one the viewer measures itself.
TEST_F(TSceneBuildTest, ALargeDocumentsExactSceneAndInksFromItsThreadAreTheOnesBuiltHere)
{
  using kivViewerPaintTest::TPaintAccess;
  const QString html = LargeFixtureForApproximateScene(QStringLiteral("newsletter_viewer.html"));
  ASSERT_GE(html.size(), 256 * 1024);
  ClearSharedSceneCaches();
  TPaintAccess::ForgetSceneInkTables();
  ResetNestedSceneCounters();
  auto a = MakeViewport();
  a->LoadHtml(html);
  ASSERT_TRUE(WaitFor([&] { return a->LastSceneKey().endsWith(QStringLiteral("|fast=0")); }));
  EXPECT_EQ(a->SceneBuildsOnThisThread(), 0);
  Drain();
  // The thread's keep answered requests (of the walk and of the ink pass after it).
  EXPECT_GT(NestedSceneCounters().KeepHits, 0);

  // The inks the viewer takes from the thread's table are its own.
  const auto inks = [](THtmlViewerViewport &V) {
    std::vector<std::tuple<float, float, float, float, bool, bool>> r;
    for (int i = 0; i < V.Items().size(); ++i) {
      bool unculled = false, positioned = false;
      const TRectF ink = TPaintAccess::NestedInk(V, i, unculled, positioned);
      r.emplace_back(ink.Left, ink.Top, ink.Right, ink.Bottom, unculled, positioned);
    }
    return r;
  };
  TPaintAccess::ForgetNestedInks(*a);
  const int64_t before = TPaintAccess::PrecomputedInksTaken(*a);
  const auto handed = inks(*a);
  EXPECT_GT(TPaintAccess::PrecomputedInksTaken(*a) - before, 50);
  TPaintAccess::ForgetNestedInks(*a);
  TPaintAccess::ForgetSceneInkTables();
  const auto own = inks(*a);
  ASSERT_EQ(handed.size(), own.size());
  for (size_t i = 0; i < own.size(); ++i)
    ASSERT_TRUE(handed[i] == own[i]) << "item " << i;

  // The exact scene built on this thread from empty caches.
  ClearSharedSceneCaches();
  auto b = MakeViewport();
  b->SetCaptureSnapshotMode(true);
  b->LoadHtml(html);
  ASSERT_EQ(b->SceneBuildsOnThisThread(), 1);
  ASSERT_EQ(b->LastSceneKey(), a->LastSceneKey());
  EXPECT_EQ(b->GetDocumentHeight(), a->GetDocumentHeight());
  ASSERT_EQ(b->Items().size(), a->Items().size());
  for (qsizetype i = 0; i < a->Items().size(); ++i)
    ASSERT_TRUE(b->Items()[i] == a->Items()[i]) << "item " << i;
  THtmlSceneDumpLists here, there;
  here.Items = b->Items();
  there.Items = a->Items();
  EXPECT_EQ(SceneDumpToText(there), SceneDumpToText(here));
  b.reset();
  a.reset();
  Drain();
}

// Work of the approximate scene's thread that no longer fits what the viewport shows is dropped:
// another document came, the width changed, or the viewport is gone.
TEST_F(TSceneBuildTest, AStaleApproximateSceneFromItsThreadIsDropped)
{
  const QString big = HtmlOfLength(300000);
  {
    SCOPED_TRACE("another document");
    ClearSharedSceneCaches();
    auto v = MakeViewport();
    v->LoadHtml(big);
    QCoreApplication::processEvents();
    ASSERT_TRUE(v->ApproximateSceneBuildRunning());
    v->LoadHtml(SmallHtml(5));
    const QString small = v->LastSceneKey();
    ASSERT_FALSE(small.isEmpty());
    const THtmlPaintItems items = v->Items();
    ASSERT_TRUE(WaitFor([&] { return !v->ApproximateSceneBuildRunning(); }));
    Drain();
    EXPECT_EQ(v->LastSceneKey(), small);
    EXPECT_EQ(v->Items().constData(), items.constData());
  }
  {
    SCOPED_TRACE("resized");
    ClearSharedSceneCaches();
    auto v = MakeViewport();
    v->LoadHtml(big);
    QCoreApplication::processEvents();
    ASSERT_TRUE(v->ApproximateSceneBuildRunning());
    v->resize(500, 400);
    ASSERT_TRUE(WaitFor([&] { return !v->ApproximateSceneBuildRunning(); }));
    Drain();
    // The scene of the old width is not shown; the loading text stays until the exact scene.
    if (v->LastSceneKey().isEmpty())
      EXPECT_EQ(v->LoadingText(), QStringLiteral("Nachricht wird dargestellt ..."));
    else
      EXPECT_TRUE(v->LastSceneKey().endsWith(QStringLiteral("|fast=0"))) << qPrintable(v->LastSceneKey());
    ASSERT_TRUE(WaitFor([&] { return v->LastSceneKey().endsWith(QStringLiteral("|fast=0")); }));
    EXPECT_TRUE(v->LoadingText().isEmpty());
  }
  {
    SCOPED_TRACE("destroyed");
    ClearSharedSceneCaches();
    auto v = MakeViewport();
    v->LoadHtml(big);
    QCoreApplication::processEvents();
    ASSERT_TRUE(v->ApproximateSceneBuildRunning());
    v.reset();
    EXPECT_TRUE(THtmlViewerViewport::LiveViewports().isEmpty());
    Drain();
  }
}
