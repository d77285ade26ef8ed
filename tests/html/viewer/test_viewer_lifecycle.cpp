// The viewport's document lifecycle: the phases and dirty flags every trigger produces, the
// deferred first paint with its two refine steps, generations that make late work harmless,
// the empty states, resize coalescing on the 32 ms timer, the live-viewport list, and viewports
// destroyed with every kind of work still pending.
#include "viewer_lifecycle_test_util.h"

#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneViewer.h"

using namespace kivViewerLifecycleTest;

namespace {

const QString KFullRun = QStringLiteral(
    "layout[layout,prepaint,paint] prepaint[prepaint,paint,composite] paint[paint,composite] composite[composite] "
    "complete[none]");

} // namespace

namespace kivViewerLifecycleTest {
class TLifecycleTest : public TViewerFixture {};
} // namespace kivViewerLifecycleTest

TEST_F(TLifecycleTest, ALoadWalksEveryStageOnce)
{
  struct TCase {
    const char *Name;
    QString Html;
    QString Expected;
  };
  const std::vector<TCase> cases = {
      {"no preloads", SmallHtml(),
       QStringLiteral("idle[none] dom-ready[none] style[style,layout,prepaint,paint] ") + KFullRun},
      // An image named by the document is fetched ahead of layout.
      {"with an image hint",
       QStringLiteral("<html><body><p>Logo</p><img src=\"file:///tmp/kiv-logo.png\" width=10 height=10></body></html>"),
       QStringLiteral("idle[none] dom-ready[none] preload-scan[style,layout,prepaint,paint] "
                      "style[style,layout,prepaint,paint] ") +
           KFullRun},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = MakeViewport();
    TPhaseRecorder rec;
    rec.Attach(*v);
    v->LoadHtml(c.Html);
    EXPECT_EQ(rec.Text(), c.Expected);
    EXPECT_EQ(v->DocumentLifecyclePhase(), THtmlDocumentLifecyclePhase::hdlpComplete);
    EXPECT_TRUE(v->DocumentDirtyFlags().IsEmpty());
    EXPECT_EQ(v->DocumentGeneration(), 1);
    EXPECT_TRUE(v->LastLoadTrace().startsWith(QStringLiteral("origin=")));
    EXPECT_TRUE(v->LastLoadTrace().contains(QStringLiteral("deferred=False phases(layout=")))
        << v->LastLoadTrace().toStdString();
  }
}

TEST_F(TLifecycleTest, EveryTriggerMarksItsFlagsAndRunsWhenItShould)
{
  struct TCase {
    const char *Name;
    std::function<void(TLifecycleTest &, THtmlViewerViewport &)> Trigger;
    QString FlagsRightAfter;
    // How the owed run is brought about (nothing: it ran inside the trigger).
    std::function<void(TLifecycleTest &, THtmlViewerViewport &)> Then;
    QString Phases;
  };
  const QString none = QStringLiteral("none");
  const QString lpp = QStringLiteral("layout,prepaint,paint");
  const std::vector<TCase> cases = {
      {"rebuild of all live viewers", [](TLifecycleTest &, THtmlViewerViewport &) { THtmlViewerViewport::RebuildLiveViewers(); },
       none, nullptr, KFullRun},
      {"resize", [](TLifecycleTest &, THtmlViewerViewport &v) { v.resize(700, 400); }, lpp,
       [](TLifecycleTest &t, THtmlViewerViewport &) { t.FClock->Advance(32); }, KFullRun},
      {"resize in capture mode",
       [](TLifecycleTest &, THtmlViewerViewport &v) {
         v.SetCaptureSnapshotMode(true);
         v.resize(700, 400);
       },
       none, nullptr, KFullRun},
      {"suspended refresh released with flags owed",
       [](TLifecycleTest &, THtmlViewerViewport &v) {
         v.SetSuspendAsyncRefresh(true);
         v.resize(700, 400);
       },
       lpp, [](TLifecycleTest &, THtmlViewerViewport &v) { v.SetSuspendAsyncRefresh(false); }, KFullRun},
      {"remote images allowed: warm-up off the UI thread, then the lifecycle",
       [](TLifecycleTest &, THtmlViewerViewport &v) { v.SetAllowRemoteImages(true); }, lpp,
       [](TLifecycleTest &t, THtmlViewerViewport &v) {
         EXPECT_TRUE(v.PendingImageLayoutRefresh());
         t.FClock->Advance(47);
         EXPECT_EQ(v.DocumentLifecyclePhase(), THtmlDocumentLifecyclePhase::hdlpComplete);
         t.FClock->Advance(1);
         EXPECT_TRUE(WaitFor([&] { return v.DocumentDirtyFlags().IsEmpty(); }));
         EXPECT_FALSE(v.PendingImageLayoutRefresh());
         EXPECT_TRUE(v.LastSceneKey().contains(QStringLiteral("|1|img=")));
       },
       KFullRun},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = MakeViewport();
    v->LoadHtml(SmallHtml(42));
    ASSERT_EQ(v->DocumentLifecyclePhase(), THtmlDocumentLifecyclePhase::hdlpComplete);
    TPhaseRecorder rec;
    rec.Attach(*v);
    c.Trigger(*this, *v);
    EXPECT_EQ(DirtyFlagsText(v->DocumentDirtyFlags()), c.FlagsRightAfter);
    if (c.Then) {
      // Owed, not yet run.
      EXPECT_EQ(rec.Text(), QString());
      c.Then(*this, *v);
    }
    if (!c.Phases.isEmpty()) {
      EXPECT_EQ(rec.Text(), c.Phases);
    }
    EXPECT_TRUE(v->DocumentDirtyFlags().IsEmpty());
    EXPECT_EQ(v->DocumentLifecyclePhase(), THtmlDocumentLifecyclePhase::hdlpComplete);
    EXPECT_FALSE(v->Items().isEmpty());
  }
}

TEST_F(TLifecycleTest, BlockingRemoteImagesAgainRebuildsAtOnce)
{
  auto v = MakeViewport();
  v->LoadHtml(SmallHtml(5));
  v->SetAllowRemoteImages(true);
  TPhaseRecorder rec;
  rec.Attach(*v);
  v->SetAllowRemoteImages(false);
  EXPECT_EQ(rec.Text(), KFullRun);
  EXPECT_FALSE(v->PendingImageLayoutRefresh());
  EXPECT_TRUE(v->LastSceneKey().contains(QStringLiteral("|0|img=")));
  // The owed refresh of the allow step was cancelled with it: the timer finds nothing to do.
  rec.Reset();
  FClock->Advance(48);
  Drain();
  EXPECT_EQ(rec.Text(), QString());
}

TEST_F(TLifecycleTest, DeferredDocumentShowsLoadingTextThenApproximateThenExactScene)
{
  auto v = MakeViewport();
  v->SetPreferDeferredFirstPaint(true);
  TPhaseRecorder rec;
  rec.Attach(*v);
  const QString html = SmallHtml(9);
  v->LoadHtml(html);
  EXPECT_EQ(v->LoadingText(), QStringLiteral("Nachricht wird dargestellt ..."));
  EXPECT_FLOAT_EQ(v->GetDocumentHeight(), 80.0f);
  EXPECT_TRUE(v->Items().isEmpty());
  EXPECT_TRUE(v->DeferredRefineQueued());
  EXPECT_TRUE(v->SceneUsesDeferredContentPlaceholders());
  EXPECT_EQ(rec.Text(), QStringLiteral("idle[none] dom-ready[none]"));
  EXPECT_EQ(DirtyFlagsText(v->DocumentDirtyFlags()), QStringLiteral("style,layout,prepaint,paint"));
  EXPECT_TRUE(v->LastLoadTrace().contains(QStringLiteral(" schedule=")));
  EXPECT_TRUE(v->LastLoadTrace().endsWith(QStringLiteral("deferred=True")));

  // One message-loop turn later: the approximate scene.
  rec.Reset();
  Drain();
  EXPECT_EQ(rec.Text(), QStringLiteral("style[style,layout,prepaint,paint] ") + KFullRun);
  EXPECT_TRUE(v->LoadingText().isEmpty());
  EXPECT_FALSE(v->Items().isEmpty());
  EXPECT_TRUE(v->LastSceneKey().endsWith(QStringLiteral("|fast=1")));
  EXPECT_TRUE(v->SceneUsesDeferredContentPlaceholders());
  EXPECT_TRUE(v->DeferredExactRefineQueued());

  // 75 ms later: the exact scene.
  rec.Reset();
  FClock->Advance(74);
  EXPECT_EQ(rec.Text(), QString());
  FClock->Advance(1);
  EXPECT_EQ(rec.Text(), KFullRun);
  EXPECT_TRUE(v->LastSceneKey().endsWith(QStringLiteral("|fast=0")));
  EXPECT_FALSE(v->SceneUsesDeferredContentPlaceholders());
  EXPECT_FALSE(v->DeferredExactRefineQueued());
  // Fast and exact scenes are cached side by side.
  EXPECT_NE(DocumentSceneCache()->Find(MakeSceneCacheKey(html, false, true, v->GetDocumentViewportWidth(), 0)),
            nullptr);
  EXPECT_TRUE(v->IsExactSceneCached());
}

TEST_F(TLifecycleTest, EmptyDocumentsNeverDeferEvenWhenDeferralIsPreferred)
{
  struct TCase {
    const char *Name;
    QString Html;
    QString Phases;
  };
  const std::vector<TCase> cases = {
      // No document: the lifecycle has nothing to run.
      {"empty HTML", QString(), QStringLiteral("idle[none] dom-ready[none]")},
      // HTML without blocks: shown at once as an empty scene.
      {"no blocks", QStringLiteral("<p>x</p>"),
       QStringLiteral("idle[none] dom-ready[none] style[style,layout,prepaint,paint] ") + KFullRun},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = MakeViewport();
    v->SetPreferDeferredFirstPaint(true);
    TPhaseRecorder rec;
    rec.Attach(*v);
    v->LoadPreparedHtml(c.Html, THtmlLayoutBlocks(), QString());
    EXPECT_TRUE(v->LoadingText().isEmpty());
    EXPECT_FALSE(v->DeferredRefineQueued());
    Drain();
    FClock->Advance(100);
    EXPECT_EQ(rec.Text(), c.Phases);
    EXPECT_TRUE(v->Items().isEmpty());
  }
}

TEST_F(TLifecycleTest, AllowingRemoteImagesWithoutADocumentOnlyStoresTheSwitch)
{
  auto v = MakeViewport();
  TPhaseRecorder rec;
  rec.Attach(*v);
  const int warm = v->ImageSceneWarmGeneration();
  v->SetAllowRemoteImages(true);
  EXPECT_TRUE(v->AllowRemoteImages());
  EXPECT_EQ(v->ImageSceneWarmGeneration(), warm + 1);
  EXPECT_FALSE(v->PendingImageLayoutRefresh());
  EXPECT_TRUE(v->DocumentDirtyFlags().IsEmpty());
  FClock->Advance(100);
  Drain();
  EXPECT_EQ(rec.Text(), QString());
  // It applies to the next load.
  v->LoadHtml(SmallHtml(60));
  EXPECT_TRUE(v->LastSceneKey().contains(QStringLiteral("|1|img=")));
}

TEST_F(TLifecycleTest, LoadingAnotherDocumentTurnsPendingRefineStepsIntoNoOps)
{
  // B arrives while A's first refine step is queued.
  {
    auto v = MakeViewport();
    v->SetPreferDeferredFirstPaint(true);
    v->LoadHtml(SmallHtml(1));
    ASSERT_TRUE(v->DeferredRefineQueued());
    v->SetPreferDeferredFirstPaint(false);
    v->LoadHtml(SmallHtml(2));
    const QString keyB = v->LastSceneKey();
    TPhaseRecorder rec;
    rec.Attach(*v);
    Drain();
    FClock->Advance(100);
    EXPECT_EQ(rec.Text(), QString());
    EXPECT_EQ(v->LastSceneKey(), keyB);
    EXPECT_EQ(v->Html(), SmallHtml(2));
  }
  // B arrives while A's exact refine timer runs.
  {
    auto v = MakeViewport();
    v->SetPreferDeferredFirstPaint(true);
    v->LoadHtml(SmallHtml(3));
    Drain();
    ASSERT_TRUE(v->DeferredExactRefineQueued());
    v->SetPreferDeferredFirstPaint(false);
    v->LoadHtml(SmallHtml(4));
    EXPECT_FALSE(v->DeferredExactRefineQueued());
    TPhaseRecorder rec;
    rec.Attach(*v);
    FClock->Advance(100);
    Drain();
    EXPECT_EQ(rec.Text(), QString());
    EXPECT_EQ(v->Html(), SmallHtml(4));
  }
  // Clear and ShowLoading do the same.
  for (int which = 0; which < 2; ++which) {
    auto v = MakeViewport();
    v->SetPreferDeferredFirstPaint(true);
    v->LoadHtml(SmallHtml(5));
    which == 0 ? v->Clear() : v->ShowLoading(QStringLiteral("Bitte warten"));
    TPhaseRecorder rec;
    rec.Attach(*v);
    Drain();
    FClock->Advance(100);
    EXPECT_EQ(rec.Text(), QString());
    EXPECT_TRUE(v->Items().isEmpty());
  }
}

TEST_F(TLifecycleTest, EmptyStatesSizeTheCanvasAndKeepOrDropTheDocument)
{
  struct TCase {
    const char *Name;
    bool Editable;
    std::function<void(THtmlViewerViewport &)> Act;
    float Height;
    QString LoadingText;
    bool Skeleton;
    int Placeholders;
    bool KeepsDocument;
  };
  const std::vector<TCase> cases = {
      {"clear", false, [](THtmlViewerViewport &v) { v.Clear(); }, 40, QString(), false, 0, false},
      {"clear, editable", true, [](THtmlViewerViewport &v) { v.Clear(); }, 400 - 24, QString(), false, 0, false},
      {"loading text", false, [](THtmlViewerViewport &v) { v.ShowLoading(QStringLiteral("Lade ...")); }, 80,
       QStringLiteral("Lade ..."), false, 0, false},
      {"skeleton of 9", false, [](THtmlViewerViewport &v) { v.ShowDocumentSkeleton(9); }, 480, QString(), true, 4,
       true},
      {"skeleton of -1", false, [](THtmlViewerViewport &v) { v.ShowDocumentSkeleton(-1); }, 480, QString(), true, 0,
       true},
      {"skeleton of 2", false, [](THtmlViewerViewport &v) { v.ShowDocumentSkeleton(2); }, 480, QString(), true, 2,
       true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    auto v = MakeViewport(624, 400);
    v->SetEditable(c.Editable);
    v->LoadHtml(SmallHtml(11));
    int selectionChanges = 0;
    v->OnSelectionChanged = [&](QObject *ASender) {
      EXPECT_EQ(ASender, v.get());
      ++selectionChanges;
    };
    const int generation = v->DocumentGeneration();
    c.Act(*v);
    EXPECT_FLOAT_EQ(v->GetDocumentHeight(), c.Height);
    EXPECT_EQ(v->LoadingText(), c.LoadingText);
    EXPECT_EQ(v->ShowingDocumentSkeleton(), c.Skeleton);
    EXPECT_EQ(v->SkeletonImagePlaceholderCount(), c.Placeholders);
    EXPECT_EQ(!v->Html().isEmpty(), c.KeepsDocument);
    EXPECT_EQ(!v->Items().isEmpty(), c.KeepsDocument);
    EXPECT_EQ(v->DocumentGeneration(), generation + 1);
    EXPECT_EQ(selectionChanges, 1);
    EXPECT_EQ(v->DocumentLifecyclePhase(), THtmlDocumentLifecyclePhase::hdlpIdle);
    EXPECT_TRUE(v->DocumentDirtyFlags().IsEmpty());
    EXPECT_EQ(v->DocumentBackgroundColor(), 0xFFFFFFFFu);
  }
}

TEST_F(TLifecycleTest, ThreeResizesWithin30MsCostOneRebuildAt32Ms)
{
  auto v = MakeViewport(624, 400);
  v->LoadHtml(SmallHtml(12));
  TPhaseRecorder rec;
  rec.Attach(*v);
  v->resize(700, 400);
  FClock->Advance(15);
  v->resize(650, 400);
  FClock->Advance(15);
  v->resize(600, 400);
  EXPECT_TRUE(v->ResizeLayoutPending());
  EXPECT_EQ(rec.Phases().count(QStringLiteral("layout")), 0);
  FClock->Advance(1); // 31 ms after the first resize
  EXPECT_EQ(rec.Phases().count(QStringLiteral("layout")), 0);
  FClock->Advance(1); // 32 ms
  EXPECT_EQ(rec.Phases().count(QStringLiteral("layout")), 1);
  EXPECT_FALSE(v->ResizeLayoutPending());
  EXPECT_TRUE(v->LastSceneKey().contains(QStringLiteral("|576|"))) << v->LastSceneKey().toStdString();
  FClock->Advance(200);
  EXPECT_EQ(rec.Phases().count(QStringLiteral("layout")), 1);
}

TEST_F(TLifecycleTest, TheLiveListHoldsExactlyTheExistingViewports)
{
  EXPECT_FALSE(THtmlViewerViewport::IsLiveViewport(nullptr));
  auto a = MakeViewport();
  auto b = MakeViewport();
  auto c = MakeViewport();
  EXPECT_TRUE(THtmlViewerViewport::IsLiveViewport(a.get()));
  EXPECT_EQ(THtmlViewerViewport::LiveViewports().size(), 3);
  a->LoadHtml(SmallHtml(20));
  b->LoadHtml(SmallHtml(21));
  TPhaseRecorder recA, recC;
  recA.Attach(*a);
  recC.Attach(*c);
  const THtmlViewerViewport *gone = b.get();
  b.reset();
  EXPECT_FALSE(THtmlViewerViewport::IsLiveViewport(gone));
  EXPECT_EQ(THtmlViewerViewport::LiveViewports().size(), 2);
  // Only viewports that are alive and hold a document are rebuilt; the cache starts empty.
  THtmlViewerViewport::RebuildLiveViewers();
  EXPECT_EQ(recA.Text(), KFullRun);
  EXPECT_EQ(recC.Text(), QString());
  EXPECT_EQ(DocumentSceneCache()->Count(), 1);
}

// Run this suite under the sanitizer build: no queued call or timer may reach a freed viewport.
TEST_F(TLifecycleTest, DestroyingViewportsWithEveryKindOfWorkPendingIsHarmless)
{
  QList<THtmlViewerViewport *> all;
  auto add = [&]() {
    auto *v = new THtmlViewerViewport(nullptr);
    v->resize(624, 400);
    v->show();
    all << v;
    return v;
  };
  // The first refine step queued.
  add()->SetPreferDeferredFirstPaint(true);
  all.last()->LoadHtml(HtmlOfLength(6000));
  ASSERT_TRUE(all.last()->DeferredRefineQueued());
  // The exact refine timer running.
  THtmlViewerViewport *exact = add();
  exact->SetPreferDeferredFirstPaint(true);
  exact->LoadHtml(SmallHtml(30));
  Drain();
  ASSERT_TRUE(exact->DeferredExactRefineQueued());
  // A resize rebuild owed.
  THtmlViewerViewport *resized = add();
  resized->LoadHtml(SmallHtml(31));
  resized->resize(700, 400);
  ASSERT_TRUE(resized->ResizeLayoutPending());
  // An image refresh owed, and one whose warm-up thread is running (a large document keeps it
  // busy long enough).
  THtmlViewerViewport *images = add();
  images->LoadHtml(SmallHtml(32));
  images->SetAllowRemoteImages(true);
  THtmlViewerViewport *warming = add();
  warming->LoadHtml(HtmlOfLength(200000));
  Drain();
  FClock->Advance(75);
  warming->SetAllowRemoteImages(true);
  FClock->Advance(48);

  for (THtmlViewerViewport *v : all)
    delete v;
  EXPECT_TRUE(THtmlViewerViewport::LiveViewports().isEmpty());
  Drain();
  FClock->Advance(1000);
  Drain();
  EXPECT_EQ(FClock->ActiveTimerCount(), 0);
}

TEST_F(TLifecycleTest, ALargeDocumentsExactSceneIsBuiltOnItsThreadBesideTheApproximateScene)
{
  // From 256 K characters the exact scene goes to its build thread when the approximate scene is
  // built: no refine timer is owed, and the exact scene comes without the clock moving.
  auto v = MakeViewport();
  TPhaseRecorder rec;
  rec.Attach(*v);
  v->LoadHtml(HtmlOfLength(300000));
  QCoreApplication::processEvents();
  EXPECT_FALSE(v->DeferredExactRefineQueued());
  EXPECT_TRUE(v->ApproximateSceneBuildRunning());
  ASSERT_TRUE(WaitFor([&] { return v->LastSceneKey().endsWith(QStringLiteral("|fast=0")); }));
  EXPECT_FALSE(v->SceneUsesDeferredContentPlaceholders());
  EXPECT_FALSE(v->DeferredExactRefineQueued());
  // Approximate (unless the exact scene came first), then exact, both from their threads: none of
  // them built on this thread.
  const qsizetype layouts = rec.Text().count(QStringLiteral("layout["));
  EXPECT_TRUE(layouts == 1 || layouts == 2) << qPrintable(rec.Text());
  EXPECT_EQ(v->SceneBuildsOnThisThread(), 0);

  // Below the threshold the refine stays on its timer.
  auto small = MakeViewport();
  small->LoadHtml(HtmlOfLength(200000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(small->DeferredExactRefineQueued());
}

// A queued step whose viewport left the live list does nothing, even when the object still
// exists (a viewport in the middle of its destruction).
TEST_F(TLifecycleTest, QueuedWorkChecksLiveListAndGeneration)
{
  auto v = MakeViewport();
  v->LoadHtml(SmallHtml(40));
  int ran = 0;
  v->QueueForGeneration(v->DocumentGeneration(), [&] { ++ran; });
  v->QueueForGeneration(v->DocumentGeneration() - 1, [&] { ran += 100; });
  Drain();
  EXPECT_EQ(ran, 1);
  v->QueueForGeneration(v->DocumentGeneration(), [&] { ran += 10; });
  v->Clear();
  Drain();
  EXPECT_EQ(ran, 1);
}

TEST_F(TLifecycleTest, RemoteImageLoadWithNothingToFetchReportsSuccessAtOnce)
{
  auto v = MakeViewport();
  v->LoadHtml(SmallHtml(50));
  QList<bool> reports;
  v->OnRemoteImagesLoadComplete = [&](QObject *, bool AOk) { reports << AOk; };
  v->LoadRemoteImages();
  EXPECT_EQ(reports, QList<bool>{true});
  EXPECT_TRUE(v->AllowRemoteImages());
  EXPECT_TRUE(v->PendingImageLayoutRefresh());
  // Without a document nothing is tracked or reported.
  v->Clear();
  v->LoadRemoteImages();
  EXPECT_EQ(reports.size(), 1);
}
