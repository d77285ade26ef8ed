// The paint-plan part of kiv_bench_html_viewer: BuildPaintLayers on scenes of 10,000 and 40,000
// items (budget 30 ms at 10,000; the 40,000 / 10,000 ratio printed, budget 5), and the plan's
// memory: the peak resident growth of building the plan of a 1 MB newsletter above its scene (at
// most 30 MB per MB of mail), printed per item.
// The timed plan is the one on a scene taken from a shared scene entry whose signatures a reader
// before has made (a rebuild, a second viewer); beside it the first plan on a new scene and a plan
// on items shared with no scene. Those two leave the resume signatures owed until something reads
// the fragments (a partial relayout's check, the scene dump); the time of that first read is
// printed beside them.
//
// The scenes are the 1 MB newsletter's own scene (items, blocks and kernel) repeated down the
// page until the item count is reached, so every copy keeps its kernel fragments, its blocks and
// its text tokens and the plan sees real mail content, just more of it.
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>

#include "../common/kivBenchMass.h"
#include "../common/kivBenchNewsletter.h"
#include "../common/kivBenchStatus.h"
#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml {

// The bench's way to hand a scene to a viewport without a document load.
struct THtmlViewerPaintPlanTestAccess {
  static void SetScene(THtmlViewerViewport &V, const THtmlPaintItems &AItems, const THtmlLayoutBlocks &ABlocks,
                       const THtmlLayoutKernel &AKernel)
  {
    V.FItems = AItems;
    V.FBlocks = ABlocks;
    V.FLayoutKernel = AKernel;
    V.FSceneEntry.reset();
  }
  // As a load hands it over: the viewport takes its items from a shared scene entry.
  static void SetSceneEntry(THtmlViewerViewport &V, const THtmlSceneCacheEntryPtr &AEntry, const THtmlLayoutBlocks &ABlocks)
  {
    V.FItems = AEntry->Items;
    V.FBlocks = ABlocks;
    V.FLayoutKernel = AEntry->Kernel;
    V.FSceneEntry = AEntry;
  }
};

} // namespace kivHtml

using namespace kivHtml;

namespace {

struct TScene {
  THtmlPaintItems Items;
  THtmlLayoutBlocks Blocks;
  THtmlLayoutKernel Kernel;
};

// AItemCount items: copies of ASource, each copy moved below the previous one with its block and
// kernel indexes shifted, the last copy cut at the count.
TScene RepeatScene(const TScene &ASource, float AHeight, qsizetype AItemCount)
{
  TScene r;
  const qsizetype n = ASource.Items.size();
  if (n == 0)
    return r;
  const qsizetype copies = (AItemCount + n - 1) / n;
  r.Items.reserve(AItemCount);
  for (qsizetype c = 0; c < copies; ++c) {
    const int32_t blockOffset = int32_t(r.Blocks.size());
    const int32_t fragmentOffset = int32_t(r.Kernel.Fragments.size());
    const float dy = AHeight * float(c);
    r.Blocks += ASource.Blocks;
    for (THtmlNgFragment f : ASource.Kernel.Fragments) {
      if (f.ParentIndex >= 0)
        f.ParentIndex += fragmentOffset;
      if (f.BlockIndex >= 0)
        f.BlockIndex += blockOffset;
      f.ChildIndexes.clear();
      f.Bounds.Top += dy;
      f.Bounds.Bottom += dy;
      r.Kernel.Fragments.append(std::move(f));
    }
    for (int32_t k : ASource.Kernel.BlockToFragmentIndexes)
      r.Kernel.BlockToFragmentIndexes.append(k >= 0 ? k + fragmentOffset : k);
    for (qsizetype i = 0; i < n && r.Items.size() < AItemCount; ++i) {
      THtmlPaintItem it = ASource.Items.at(i);
      OffsetPaintItem(it, 0, dy);
      if (it.SourceBlockIndex >= 0)
        it.SourceBlockIndex += blockOffset;
      it.PaintOrder += int32_t(c * n);
      r.Items.append(std::move(it));
    }
  }
  return r;
}

THtmlSceneCacheEntryPtr SceneEntry(const TScene &AScene)
{
  auto e = std::make_shared<THtmlSceneCacheEntry>();
  e->Items = AScene.Items;
  e->Kernel = AScene.Kernel;
  return e;
}

// How the scene reaches the viewport before each timed build.
enum class TPlanInput {
  FreshEntry, // a newly built scene: the first plan on it owes the signatures
  KeptEntry,  // the same shared scene again (a rebuild, a second viewer): signatures kept
  BareItems   // items not shared with any scene entry (changed items): owed on every build
};

// The first read of the fragments after a plan on a new scene: the owed signatures made (best of
// the rounds, each on a fresh entry).
double FirstReadMs(THtmlViewerViewport &AViewport, const TScene &AScene)
{
  double best = 1e300;
  for (int i = 0; i < Rounds(); ++i) {
    THtmlViewerPaintPlanTestAccess::SetSceneEntry(AViewport, SceneEntry(AScene), AScene.Blocks);
    AViewport.ClearPaintPlan();
    AViewport.BuildPaintLayers();
    QElapsedTimer t;
    t.start();
    const qsizetype n = AViewport.LayoutFragments().size();
    best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    if (n == 0)
      std::printf("    (no fragments)\n");
  }
  return best;
}

double BuildMs(THtmlViewerViewport &AViewport, const TScene &AScene, TPlanInput AInput, bool ALightweight = false)
{
  double best = 1e300;
  const THtmlSceneCacheEntryPtr kept = SceneEntry(AScene);
  if (AInput == TPlanInput::KeptEntry) {
    THtmlViewerPaintPlanTestAccess::SetSceneEntry(AViewport, kept, AScene.Blocks);
    // A full plan whose fragments were read: the signatures are kept with the scene.
    AViewport.BuildPaintLayers();
    AViewport.LayoutFragments();
  }
  for (int i = 0; i < Rounds(); ++i) {
    if (AInput == TPlanInput::BareItems)
      THtmlViewerPaintPlanTestAccess::SetScene(AViewport, AScene.Items, AScene.Blocks, AScene.Kernel);
    else
      THtmlViewerPaintPlanTestAccess::SetSceneEntry(
          AViewport, AInput == TPlanInput::KeptEntry ? kept : SceneEntry(AScene), AScene.Blocks);
    AViewport.ClearPaintPlan();
    QElapsedTimer t;
    t.start();
    AViewport.BuildPaintLayers(ALightweight);
    best = std::min(best, double(t.nsecsElapsed()) / 1e6);
  }
  return best;
}

} // namespace

// Runs the plan cases whose name contains AFilter (all for an empty one); false when one is over
// its budget.
bool RunPaintPlanBenches(const QString &AFilter, const QString &ANewsletterDir, int AViewportWidth)
{
  const auto wanted = [&](const char *AName) { return AFilter.isEmpty() || QString::fromLatin1(AName).contains(AFilter); };
  if (!wanted("BuildPaintLayers") && !wanted("plan memory"))
    return true;
  bool ok = true;
  const QString html = KivBenchNewsletter(ANewsletterDir, 1 << 20);
  const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(html, float(AViewportWidth - 24));
  const double mailMb = double(doc.PreparedHtml.toUtf8().size()) / 1e6;
  auto v = std::make_unique<THtmlViewerViewport>(nullptr);
  v->resize(AViewportWidth, 800);
  v->show();
  v->SetCaptureSnapshotMode(true); // the exact scene at once
  QCoreApplication::processEvents();
  v->LoadPreparedHtml(doc.PreparedHtml, doc.Blocks, QString());
  QCoreApplication::processEvents();
  const TScene source{v->Items(), v->Blocks(), v->LayoutKernel()};
  const float height = v->GetDocumentHeight();
  std::printf("1 MB newsletter scene: %lld items, %lld blocks, %lld kernel fragments, height %.0f\n",
              static_cast<long long>(source.Items.size()), static_cast<long long>(source.Blocks.size()),
              static_cast<long long>(source.Kernel.Fragments.size()), double(height));

  if (wanted("plan memory")) {
    // The scene stays; only the plan is built on top of it: the real 1 MB mail, and its scene
    // repeated to 10,000 items (as many MB of mail as copies of it), each in a fresh viewport.
    for (const qsizetype n : {qsizetype(0), qsizetype(10000)}) {
      const TScene scene = n == 0 ? source : RepeatScene(source, height, n);
      const double mb = mailMb * double(scene.Items.size()) / double(std::max<qsizetype>(source.Items.size(), 1));
      auto w = std::make_unique<THtmlViewerViewport>(nullptr);
      THtmlViewerPaintPlanTestAccess::SetScene(*w, scene.Items, scene.Blocks, scene.Kernel);
      malloc_trim(0);
      const double base = ProcStatusMb("VmRSS:");
      if (!ResetProcPeak())
        std::printf("(peak reset not possible; growth is since the process start)\n");
      w->BuildPaintLayers();
      const double growth = ProcPeakMb() - base;
      const double perMb = growth / mb;
      const bool within = perMb <= 30;
      ok &= within;
      const qsizetype items = std::max<qsizetype>(w->Items().size(), 1);
      std::printf("%-34s %6.2f MB mail  peak +%6.1f MB = %.1f MB per MB (budget 30)  %.0f bytes per item "
                  "(%lld items, %lld fragments, %lld layers)  %s\n",
                  qPrintable(QStringLiteral("plan memory %1 items").arg(items)), mb, growth, perMb,
                  growth * 1e6 / double(items), static_cast<long long>(items),
                  static_cast<long long>(w->LayoutFragments().size()), static_cast<long long>(w->PaintLayers().size()),
                  within ? "ok" : "OVER BUDGET");
    }
  }

  if (wanted("BuildPaintLayers")) {
    double at10 = 0, at40 = 0;
    for (const qsizetype n : {qsizetype(10000), qsizetype(40000)}) {
      const TScene scene = RepeatScene(source, height, n);
      auto w = std::make_unique<THtmlViewerViewport>(nullptr);
      const double ms = BuildMs(*w, scene, TPlanInput::KeptEntry);
      const bool within = n != 10000 || ms <= 30;
      ok &= within;
      std::printf("%-34s %8.2f ms%s  fragments %lld  chunks %lld  contexts %lld  layers %lld  peak %.0f MB  %s\n",
                  qPrintable(QStringLiteral("BuildPaintLayers %1 items").arg(n)), ms,
                  n == 10000 ? " (budget 30)" : "", static_cast<long long>(w->LayoutFragments().size()),
                  static_cast<long long>(w->PaintChunks().size()), static_cast<long long>(w->StackingContexts().size()),
                  static_cast<long long>(w->PaintLayers().size()), PeakMb(), within ? "ok" : "OVER BUDGET");
      std::printf("    stages: %s\n", qPrintable(w->LastPaintLayersTrace()));
      const double firstMs = BuildMs(*w, scene, TPlanInput::FreshEntry);
      const bool firstWithin = n != 10000 || firstMs <= 30;
      ok &= firstWithin;
      std::printf("    first plan on a new scene (signatures owed) %.2f ms%s; stages: %s  %s\n", firstMs,
                  n == 10000 ? " (budget 30)" : "", qPrintable(w->LastPaintLayersTrace()),
                  firstWithin ? "ok" : "OVER BUDGET");
      std::printf("    its fragments first read (owed signatures made) %.2f ms, peak %.0f MB\n",
                  FirstReadMs(*w, scene), PeakMb());
      const double bareMs = BuildMs(*w, scene, TPlanInput::BareItems);
      std::printf("    items not shared with a scene (signatures owed) %.2f ms\n", bareMs);
      // The same scene without the content signatures and the tokens of plain items.
      const double lightMs = BuildMs(*w, scene, TPlanInput::KeptEntry, true);
      std::printf("    lightweight %.2f ms (fragments %lld)\n", lightMs, static_cast<long long>(w->LayoutFragments().size()));
      (n == 10000 ? at10 : at40) = ms;
    }
    if (at10 > 0) {
      const double ratio = at40 / at10;
      ok &= ratio <= 5;
      std::printf("%-34s %8.2f (budget 5)  %s\n", "4n/n BuildPaintLayers", ratio, ratio <= 5 ? "ok" : "OVER BUDGET");
    }
  }
  return ok;
}
