// Sections of the warm-up and the copy: BuildWarmScene of a 1 MB newsletter (the layout built and
// cached before timing, the scene cache emptied before each build; 300 ms; the first build, which
// finds no solved tables or text layouts of these blocks to take, printed apart) beside the kernel and
// scene walk alone on the same blocks, with the peak resident growth of the build above the
// cached layout (at most 50 MB per MB of mail), all with the walk's helper threads off, so that
// the thread's processor time is the whole build's; "warm-helpers": the first warm-up of a 1 MB
// newsletter of nested tables by the clock, the walk alone and with its helpers in turn, each
// with every scene cache new, and the two scenes compared; FindDomTextSourceRange
// on mail threads of 1.25 MB and 5 MB (n/4 and n) for a selection in the first reply, found literally and
// only after collapsing white space (5 MB at most 5 times 1.25 MB), with the peak resident growth
// of parsing and searching (at most 16 MB per MB of HTML) beside the parsed document's own growth.
#include "bench_scene.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneClipboard.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/scene/kivHtml.SceneWarm.h"

using namespace kivHtml;
using namespace kivSceneBench;

namespace {

// A newsletter of repeated sections: a heading, a text with a link, an image and a two-column
// table of offers.
QString WarmBenchNewsletter(qsizetype ABytes)
{
  QString body;
  for (int i = 0; body.size() < ABytes; ++i)
    body += QStringLiteral("<div class=\"teaser\"><h2>Angebot der Woche %1</h2><p>Liebe Kundin, lieber Kunde, "
                           "diese Woche haben wir <b>besondere</b> Preise f&uuml;r Sie. <a href=\"https://shop.test/%1\">"
                           "Jetzt ansehen</a></p><img src=\"https://shop.test/%1.jpg\" width=\"560\" height=\"180\" alt=\"Bild\">"
                           "<table width=\"100%\"><tr><td>Artikel %1</td><td align=\"right\">19,99 &euro;</td></tr>"
                           "<tr><td>Versand</td><td align=\"right\">kostenlos</td></tr></table></div>")
                .arg(i);
  return QStringLiteral("<!DOCTYPE html><html><head><style>h2{font-size:20px}.teaser{padding:8px}</style></head>"
                        "<body style=\"margin:0 auto;width:600px\">") +
         body + QStringLiteral("</body></html>");
}

bool WarmBenchBuild()
{
  THtmlSceneLifetime lifetime;
  // The helpers' work would not show in this thread's processor time.
  SetSceneBlockPrefetchThreads(0);
  struct TBack {
    ~TBack() { SetSceneBlockPrefetchThreads(-1); }
  } back;
  const QString html = WarmBenchNewsletter(qsizetype(1) << 20);
  const double mb = double(html.toUtf8().size()) / (1024.0 * 1024.0);
  const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, QString(), 600, 600);
  if (blocks.isEmpty())
    return false;
  // The scene is found under its key wherever the cache keeps it: a scene above the shared
  // budget waits in the hand-off slot for the viewer, and the viewer's lookup takes it.
  const QString key = MakeSceneCacheKey(html, true, false, 600, 0);
  SceneBenchResetPeak();
  const long before = SceneBenchStatusKb("VmRSS:");
  const double firstStart = SceneBenchThreadMs();
  bool built = BuildWarmScene(html, blocks, {}, true, 600);
  const double firstMs = SceneBenchThreadMs() - firstStart;
  const double growth = double(SceneBenchStatusKb("VmHWM:") - before) / 1024.0;
  const THtmlSceneCacheEntryPtr entry = DocumentSceneCache()->Find(key);
  built = built && entry && !entry->Items.isEmpty();
  std::printf("%-60s %s, %.1f MB by the cache's estimate\n", "warm: the 1 MB scene is kept",
              !entry                                ? "nowhere"
              : DocumentSceneCache()->Count() == 1 ? "in the cache"
                                                    : "in the hand-off slot",
              entry ? double(EstimateSceneCacheEntryBytes(*entry)) / (1024.0 * 1024.0) : 0.0);
  // Scenes of earlier runs are kept, so that freeing them is not timed as part of a build.
  std::vector<THtmlSceneCacheEntryPtr> kept;
  const double ms = SceneBenchBestMs([&] {
    kept.push_back(DocumentSceneCache()->FindAndTouch(key));
    DocumentSceneCache()->Clear();
    return BuildWarmScene(html, blocks, {}, true, 600) && DocumentSceneCache()->Find(key) != nullptr;
  });
  // The first build of these blocks in the process has no table runs or text layouts to take.
  SceneBenchReport("warm: first BuildWarmScene of these blocks (nothing kept)", firstMs, 0);
  bool ok = built && SceneBenchReport("warm: BuildWarmScene, 1 MB newsletter (layout cached)", ms, 300);
  // The scene walk alone on the same blocks and width, to tell the warm-up's own share apart.
  const double walkMs = SceneBenchBestMs([&] {
    THtmlLayoutKernel kernel;
    BuildHtmlLayoutKernel(blocks, kernel, 600);
    THtmlPaintItems items;
    BuildSceneBlock(blocks, true, nullptr, items, kernel, 600);
    return !items.isEmpty();
  });
  SceneBenchReport("warm: of it kernel and BuildSceneBlock alone", walkMs, 0);
  const bool memoryOk = growth <= 50.0 * mb;
  std::printf("%-60s %9.1f MB for %.2f MB of mail, %lld items (limit %.0f MB)%s\n",
              "warm: peak resident growth above the cached layout", growth, mb,
              entry ? static_cast<long long>(entry->Items.size()) : 0LL, 50.0 * mb, memoryOk ? "" : "  OVER LIMIT");
  return ok && memoryOk;
}

// Sections of two columns whose cells hold tables two levels deep, as mail builders write them.
QString WarmBenchNestedNewsletter(qsizetype ABytes)
{
  const auto cell = [](int AIndex) {
    return QStringLiteral("<table width=\"100%\" cellpadding=\"6\" style=\"background:#f4f4f4\"><tr><td width=\"70%\">"
                          "<table width=\"100%\" cellpadding=\"4\"><tr><td style=\"font-size:18px\"><b>Story %1</b></td></tr>"
                          "<tr><td>Text of story %1 with a few words more than fit on one line of a narrow column."
                          "</td></tr><tr><td><img src=\"https://images.test/%1.png\" width=\"120\" height=\"80\"></td>"
                          "</tr></table></td><td width=\"30%\" style=\"font-size:12px\">Side note %1</td></tr></table>")
        .arg(AIndex);
  };
  QString body;
  for (int i = 0; body.size() < ABytes; ++i)
    body += QStringLiteral("<div style=\"max-width:600px;margin:0 auto;padding:6px\"><table width=\"100%\"><tr>"
                           "<td width=\"50%\" valign=\"top\">%1</td><td width=\"50%\" valign=\"top\">%2</td></tr></table>"
                           "</div><p>Zwischentext %3 mit <a href=\"https://shop.test/%3\">Link</a>.</p>")
                .arg(cell(2 * i), cell(2 * i + 1), QString::number(i));
  return QStringLiteral("<!DOCTYPE html><html><head><style>body{margin:0}</style></head><body>") + body +
         QStringLiteral("</body></html>");
}

bool WarmBenchHelpers()
{
  const QString html = WarmBenchNestedNewsletter(qsizetype(1) << 20);
  const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, QString(), 600, 600);
  if (blocks.isEmpty())
    return false;
  const QString key = MakeSceneCacheKey(html, true, false, 600, 0);
  struct TRun {
    double Ms = 0;
    double WalkMs = 0;
    int64_t Ahead = 0;
    THtmlPaintItems Items;
  };
  const auto run = [&](int AThreads) {
    THtmlSceneLifetime lifetime;
    SetSceneBlockPrefetchThreads(AThreads);
    ResetSceneBlockPrefetchCount();
    QElapsedTimer clock;
    clock.start();
    TRun r;
    const double cpu = SceneBenchThreadMs();
    const bool built = BuildWarmScene(html, blocks, {}, true, 600);
    r.WalkMs = SceneBenchThreadMs() - cpu;
    r.Ms = double(clock.nsecsElapsed()) / 1e6;
    r.Ahead = SceneBlockPrefetchCount();
    SetSceneBlockPrefetchThreads(-1);
    if (const THtmlSceneCacheEntryPtr entry = built ? DocumentSceneCache()->FindAndTouch(key) : nullptr)
      r.Items = entry->Items;
    return r;
  };
  // The nested fragments' layouts are cached by the first warm-up of the process: not timed.
  const TRun first = run(0);
  bool ok = !first.Items.isEmpty();
  const int helpers = SceneBlockPrefetchThreads();
  for (int pair = 0; pair < 2; ++pair) {
    const TRun alone = run(0), helped = run(std::max(helpers, 1));
    const bool same = alone.Items == first.Items && helped.Items == first.Items;
    std::printf("%-60s %9.1f ms alone, %.1f ms with %d helpers (%lld blocks built ahead; the walk's own processor "
                "time %.1f / %.1f ms), %s\n",
                "warm-helpers: first warm-up of 1 MB of nested tables, clock", alone.Ms, helped.Ms, std::max(helpers, 1),
                static_cast<long long>(helped.Ahead), alone.WalkMs, helped.WalkMs, same ? "scenes equal" : "SCENES DIFFER");
    ok = ok && same;
  }
  return ok;
}

struct TFindRun {
  double LiteralMs = -1;
  double CollapsedMs = -1;
  double DocumentGrowthMb = 0;
  double FindGrowthMb = 0;
  double Mb = 0;
};

// A long mail thread: paragraphs of running text with a little inline markup, quoted replies and
// a signature, the kind of document a user copies text from.
QString WarmBenchMailThread(qsizetype ABytes)
{
  QString body;
  for (int i = 0; body.size() < ABytes; ++i)
    body += QStringLiteral("<div class=\"reply\"><p>Am %1. M&auml;rz schrieb Frau M&uuml;ller:</p><blockquote><p>Liebe Kundin, "
                           "lieber Kunde, diese Woche haben wir <b>besondere</b> Preise f&uuml;r Sie. Die Lieferung "
                           "erfolgt wie gewohnt innerhalb von drei Werktagen, und bei Fragen zu Ihrer Bestellung "
                           "erreichen Sie uns jederzeit unter der bekannten Nummer oder per <a href=\"mailto:a@b.test\">"
                           "Mail</a>. Wir bedanken uns f&uuml;r Ihr Vertrauen und w&uuml;nschen Ihnen einen sch&ouml;nen "
                           "Tag.</p></blockquote><p>Vielen Dank, die Ware ist angekommen. Rechnung Nr. %1 liegt bei; "
                           "bitte pr&uuml;fen Sie die Positionen und melden Sie sich bei Abweichungen.</p>"
                           "<p>Mit freundlichen Gr&uuml;&szlig;en<br>Ihr Einkauf</p></div>")
                .arg(i);
  return QStringLiteral("<!DOCTYPE html><html><head><style>blockquote{margin:0 0 0 8px}</style></head><body>") + body +
         QStringLiteral("</body></html>");
}

TFindRun WarmBenchFind(qsizetype ABytes)
{
  TFindRun run;
  const QString html = WarmBenchMailThread(ABytes);
  run.Mb = double(html.toUtf8().size()) / (1024.0 * 1024.0);
  SceneBenchResetPeak();
  const long before = SceneBenchStatusKb("VmRSS:");
  const std::unique_ptr<THtmlDomDocument> doc = ParseHtmlDocument(html);
  run.DocumentGrowthMb = double(SceneBenchStatusKb("VmHWM:") - before) / 1024.0;
  if (!doc)
    return run;
  // Text of the first reply (the text is extracted whole all the same); the second form has its
  // white space changed so that only the collapsed search finds it.
  const QString literal = QStringLiteral("diese Woche haben wir besondere Preise");
  const QString spaced = QStringLiteral("Kunde,  diese\tWoche   haben wir");
  THtmlClipboardSourceCharacter range;
  const bool found = FindDomTextSourceRange(doc.get(), spaced, range);
  run.FindGrowthMb = double(SceneBenchStatusKb("VmHWM:") - before) / 1024.0;
  if (!found)
    return run;
  run.LiteralMs = SceneBenchBestMs([&] { return FindDomTextSourceRange(doc.get(), literal, range); });
  run.CollapsedMs = SceneBenchBestMs([&] { return FindDomTextSourceRange(doc.get(), spaced, range); });
  return run;
}

bool WarmBenchFindSection()
{
  bool ok = true;
  const TFindRun quarter = WarmBenchFind((qsizetype(5) << 20) / 4);
  const TFindRun full = WarmBenchFind(qsizetype(5) << 20);
  ok &= SceneBenchReport("copy: FindDomTextSourceRange literal, 1.25 MB", quarter.LiteralMs, 0);
  ok &= SceneBenchReport("copy: FindDomTextSourceRange literal, 5 MB", full.LiteralMs, 0);
  ok &= SceneBenchReport("copy: FindDomTextSourceRange collapsed, 1.25 MB", quarter.CollapsedMs, 0);
  ok &= SceneBenchReport("copy: FindDomTextSourceRange collapsed, 5 MB", full.CollapsedMs, 0);
  for (const auto &[name, small, large] :
       {std::tuple{"copy: ratio 5 MB / 1.25 MB (literal)", quarter.LiteralMs, full.LiteralMs},
        std::tuple{"copy: ratio 5 MB / 1.25 MB (collapsed)", quarter.CollapsedMs, full.CollapsedMs}}) {
    const double ratio = small > 0 ? large / small : 0;
    const bool ratioOk = small > 0 && ratio <= 5.0;
    std::printf("%-60s %9.2f (at most 5)%s\n", name, ratio, ratioOk ? "" : "  OVER LIMIT");
    ok &= ratioOk;
  }
  for (const TFindRun *run : {&quarter, &full}) {
    const bool memoryOk = run->FindGrowthMb <= 16.0 * run->Mb;
    std::printf("%-60s %9.1f MB for %.2f MB of HTML (parsed document alone %.1f MB; limit %.0f MB)%s\n",
                "copy: peak resident growth, parse and search", run->FindGrowthMb, run->Mb, run->DocumentGrowthMb,
                16.0 * run->Mb, memoryOk ? "" : "  OVER LIMIT");
    ok &= memoryOk;
  }
  return ok;
}

const TSceneBenchSection GWarmBenchBuild("warm-build", WarmBenchBuild);
const TSceneBenchSection GWarmBenchHelpers("warm-helpers", WarmBenchHelpers);
const TSceneBenchSection GWarmBenchFind("copy-find-range", WarmBenchFindSection);

} // namespace
