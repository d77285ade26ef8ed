// Sections of the scene-block walker: BuildSceneBlock at top level over the blocks of the
// generated 1 MB and 4 MB mails (the layout is built and cached before timing; 150 ms at 1 MB,
// 4 MB at most 5 times 1 MB) with the peak resident growth of the build (at most 50 MB per MB of
// mail) and the items and tokens per MB; single-column tables of 2,000 and 8,000 rows through
// the fast path and forced through the general solver (30 ms for 2,000 rows); 1,000 distinct
// tables missing and then hitting the table metrics cache.
#include "bench_scene.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <sys/resource.h>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.SceneAutoTables.h"
#include "html/scene/kivHtml.SceneBlocks.h"
#include "html/scene/kivHtml.SceneDump.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneTableMetrics.h"
#include "html/scene/kivHtml.SceneTables.h"

using namespace kivHtml;
using namespace kivSceneBench;

namespace {

// The mail of the layout entry bench (same text, so the two benches measure the same document).
QString BlocksBenchMail(qsizetype ABytes)
{
  QString body;
  for (int i = 0; body.size() < ABytes; ++i)
    body += QStringLiteral("<div class=\"section\"><p style=\"line-height:1.4\">Absatz %1: Sehr geehrte Damen und "
                           "Herren, vielen Dank f&uuml;r Ihre Bestellung. <b>Wichtig</b> <a href=\"https://example.test/%1\">"
                           "Details</a></p><img src=\"https://example.test/%1.png\" width=\"120\" height=\"40\" alt=\"Bild\">"
                           "<table><tr><td>a%1</td><td rowspan=\"2\">b%1</td></tr><tr><td>c%1</td></tr></table>"
                           "<ul><li>Eins</li><li>Zwei</li></ul></div>")
                .arg(i);
  return QStringLiteral("<!DOCTYPE html><html><head><style>p{margin:0 0 8px}.section{padding:4px}</style></head>"
                        "<body style=\"margin:0 auto;width:600px\">") +
         body + QStringLiteral("</body></html>");
}

struct TMailRun {
  double Ms = -1;      // best of three repeat builds
  double FirstMs = -1; // the first build, which finds nothing of this mail in the shared caches
  double FreeMs = -1;  // freeing a built scene, timed apart (the best of the three)
  double PeakGrowthMb = 0;
  qsizetype Items = 0;
  qsizetype Tokens = 0;
};

TMailRun BlocksBenchMailRun(int AMegabytes)
{
  const QString html = BlocksBenchMail(qsizetype(AMegabytes) << 20);
  const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, QString(), 600, 600);
  THtmlLayoutKernel kernel;
  BuildHtmlLayoutKernel(blocks, kernel, 600);
  TMailRun run;
  // The time of the build alone: the scene it returns is freed after the clock has stopped (the
  // caller's business, and at 4 MB a tenth of a second of its own), and that is printed apart.
  const auto build = [&](double &AMs, double &AFreeMs) {
    auto items = std::make_unique<THtmlPaintItems>();
    const double start = SceneBenchThreadMs();
    BuildSceneBlock(blocks, true, nullptr, *items, kernel, 600);
    AMs = SceneBenchThreadMs() - start;
    const bool ok = !items->isEmpty();
    const double freeStart = SceneBenchThreadMs();
    items.reset();
    AFreeMs = SceneBenchThreadMs() - freeStart;
    return ok;
  };
  {
    kivSceneBench::SceneBenchResetPeak();
    const long before = kivSceneBench::SceneBenchStatusKb("VmRSS:");
    THtmlPaintItems items;
    const double start = SceneBenchThreadMs();
    BuildSceneBlock(blocks, true, nullptr, items, kernel, 600);
    run.FirstMs = SceneBenchThreadMs() - start;
    run.PeakGrowthMb = double(kivSceneBench::SceneBenchStatusKb("VmHWM:") - before) / 1024.0;
    run.Items = items.size();
    for (const THtmlPaintItem &it : items)
      run.Tokens += it.TextTokens.size();
  }
  for (int round = 0; round < 3; ++round) {
    double ms = 0, freeMs = 0;
    if (!build(ms, freeMs)) {
      run.Ms = -1;
      break;
    }
    run.Ms = round == 0 ? ms : std::min(run.Ms, ms);
    run.FreeMs = round == 0 ? freeMs : std::min(run.FreeMs, freeMs);
  }
  return run;
}

THtmlLayoutBlocks BlocksBenchColumn(int ARows, bool AStack)
{
  THtmlLayoutBlocks rows;
  rows.reserve(ARows);
  for (int r = 0; r < ARows; ++r) {
    THtmlLayoutBlock b;
    ResetLayoutBlock(b);
    b.Kind = THtmlLayoutBlockKind::mlbTableRow;
    b.TableKey = QStringLiteral("column");
    b.TableRowIndex = r;
    b.TableColumnCount = 1;
    b.TableIsPresentation = true;
    // A width makes the stack of texts a sized stack; without it the general solver runs.
    b.WidthPx = AStack ? 500.0f : 0.0f;
    THtmlLayoutCell c;
    c.Text = QStringLiteral("Zeile %1 mit etwas Text").arg(r);
    THtmlLayoutRun run;
    run.Text = c.Text;
    run.FontSize = 14;
    c.Runs = {run};
    c.FontSize = 14;
    c.ColSpan = c.RowSpan = 1;
    c.Opacity = 1;
    b.CellItems = {c};
    b.Cells = {c.Text};
    rows << b;
  }
  return rows;
}

// KIV_BENCH_TABLE_ROWS=n solves one n-row column KIV_BENCH_TABLE_ROUNDS times (default 2) through
// the fast path (KIV_BENCH_TABLE_GENERAL=1: the general solver), each solve timed and nothing
// judged: a run short enough for callgrind (--toggle-collect=kivHtml::SolveTableBlockLayout*).
bool BlocksBenchTableCountRun(int ARows)
{
  const bool general = qEnvironmentVariableIntValue("KIV_BENCH_TABLE_GENERAL") > 0;
  const int rounds = qEnvironmentVariableIntValue("KIV_BENCH_TABLE_ROUNDS") > 0
                         ? qEnvironmentVariableIntValue("KIV_BENCH_TABLE_ROUNDS")
                         : 2;
  const THtmlLayoutBlocks rows = BlocksBenchColumn(ARows, !general);
  const THtmlLayoutKernel kernel;
  for (int round = 0; round < rounds; ++round) {
    const double start = SceneBenchThreadMs();
    THtmlSolvedTableLayout solved;
    SolveTableBlockLayout(rows, {}, nullptr, solved, 0, kernel, 600, 600, 600, 0, 0);
    std::printf("table: %d-row column, %s, %s solve %9.2f ms, %s\n", ARows, general ? "general solver" : "fast path",
                round == 0 ? "first" : "later", SceneBenchThreadMs() - start,
                qUtf8Printable(solved.SolverTrace.WidthSource));
  }
  return true;
}

bool BlocksBenchTables()
{
  if (const int rows = qEnvironmentVariableIntValue("KIV_BENCH_TABLE_ROWS"); rows > 0)
    return BlocksBenchTableCountRun(rows);
  bool ok = true;
  for (const int rows : {2000, 8000}) {
    const THtmlLayoutBlocks stack = BlocksBenchColumn(rows, true);
    const THtmlLayoutBlocks general = BlocksBenchColumn(rows, false);
    const THtmlLayoutKernel kernel;
    const auto solve = [&](const THtmlLayoutBlocks &ARows, const char *ASource) {
      THtmlSolvedTableLayout solved;
      SolveTableBlockLayout(ARows, {}, nullptr, solved, 0, kernel, 600, 600, 600, 0, 0);
      return solved.CellRects.size() == ARows.size() &&
             solved.SolverTrace.WidthSource.startsWith(QLatin1StringView(ASource));
    };
    const double fast = SceneBenchBestMs([&] { return solve(stack, "single-column"); });
    const double slow = SceneBenchBestMs([&] { return solve(general, "computed"); });
    const QByteArray fastName = QStringLiteral("table: %1-row column, fast path").arg(rows).toUtf8();
    const QByteArray slowName = QStringLiteral("table: %1-row column, general solver").arg(rows).toUtf8();
    ok &= SceneBenchReport(fastName.constData(), fast, rows == 2000 ? 30 : 0);
    SceneBenchReport(slowName.constData(), slow, 0);
    if (fast > 0)
      std::printf("%-60s %9.2f\n", "  general / fast", slow / fast);
  }
  return ok;
}

bool BlocksBenchMetricsCache()
{
  THtmlLayoutBlocks blocks;
  for (int t = 0; t < 1000; ++t)
    for (int r = 0; r < 2; ++r) {
      THtmlLayoutBlock b;
      ResetLayoutBlock(b);
      b.Kind = THtmlLayoutBlockKind::mlbTableRow;
      b.TableKey = QStringLiteral("t%1").arg(t);
      b.TableRowIndex = r;
      b.TableColumnCount = 2;
      for (int c = 0; c < 2; ++c) {
        THtmlLayoutCell cell;
        cell.Text = QStringLiteral("Tabelle %1 Zelle %2").arg(t).arg(c);
        THtmlLayoutRun run;
        run.Text = cell.Text;
        run.FontSize = 13;
        cell.Runs = {run};
        cell.ColumnIndex = c;
        cell.ColSpan = cell.RowSpan = 1;
        cell.Opacity = 1;
        b.CellItems << cell;
        b.Cells << cell.Text;
      }
      blocks << b;
    }
  const THtmlLayoutBlocks last = blocks.mid(blocks.size() - 2 * 200);
  ClearTableMetricsCache();
  double start = SceneBenchThreadMs();
  const int missed = int(BuildAutoTableMetrics(blocks, true, 600).size());
  const double missMs = SceneBenchThreadMs() - start;
  // The last 200 tables are among the 256 kept.
  start = SceneBenchThreadMs();
  const int hit = int(BuildAutoTableMetrics(last, true, 600).size());
  const double hitMs = SceneBenchThreadMs() - start;
  ClearTableMetricsCache();
  start = SceneBenchThreadMs();
  BuildAutoTableMetrics(last, true, 600);
  const double coldMs = SceneBenchThreadMs() - start;
  SceneBenchReport("metrics: 1,000 distinct tables, cache misses", missed == 1000 ? missMs : -1, 0);
  SceneBenchReport("metrics: last 200 of them again, cache hits", hit == 200 ? hitMs : -1, 0);
  SceneBenchReport("metrics: the same 200 with an empty cache", coldMs, 0);
  if (hitMs > 0)
    std::printf("%-60s %9.2f\n", "  cold / hit", coldMs / hitMs);
  return missed == 1000 && hit == 200;
}

// KIV_BENCH_MAIL_KB=n builds a mail of n KB once, the build alone timed and nothing checked: a
// run short enough for callgrind (--toggle-collect=kivHtml::BuildSceneBlock*), whose
// instruction counts old and new binaries can compare on a loaded machine.
bool BlocksBenchMailCountRun(int AKilobytes)
{
  THtmlSceneLifetime lifetime;
  const QString html = BlocksBenchMail(qsizetype(AKilobytes) << 10);
  const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, QString(), 600, 600);
  THtmlLayoutKernel kernel;
  BuildHtmlLayoutKernel(blocks, kernel, 600);
  // KIV_BENCH_MAIL_ROUNDS (default 2) builds: a count with n + 1 rounds less one with n gives one warm build.
  const int rounds = std::max(qEnvironmentVariableIntValue("KIV_BENCH_MAIL_ROUNDS"), 0) > 0
                         ? qEnvironmentVariableIntValue("KIV_BENCH_MAIL_ROUNDS")
                         : 2;
  // Beside each build's time: the minor page faults it took (fresh memory the kernel hands out)
  // and the time its scene takes to free.
  const auto minorFaults = [] {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<long long>(u.ru_minflt);
  };
  for (int round = 0; round < rounds; ++round) {
    const long long faults = minorFaults();
    const double start = SceneBenchThreadMs();
    auto items = std::make_unique<THtmlPaintItems>();
    BuildSceneBlock(blocks, true, nullptr, *items, kernel, 600);
    const double built = SceneBenchThreadMs();
    const long long count = items->size();
    const long long buildFaults = minorFaults() - faults;
    items.reset();
    std::printf("scene blocks: mail %d KB, %s build %9.2f ms, %lld items, %lld page faults, freed in %.2f ms\n",
                AKilobytes, round == 0 ? "first" : "later", built - start, count, buildFaults,
                SceneBenchThreadMs() - built);
  }
  return true;
}

bool BlocksBenchMailSection()
{
  if (const int kb = qEnvironmentVariableIntValue("KIV_BENCH_MAIL_KB"); kb > 0)
    return BlocksBenchMailCountRun(kb);
  THtmlSceneLifetime lifetime;
  const TMailRun one = BlocksBenchMailRun(1);
  const TMailRun four = BlocksBenchMailRun(4);
  bool ok = SceneBenchReport("scene blocks: mail 1 MB", one.Ms, 150);
  SceneBenchReport("scene blocks: mail 4 MB", four.Ms, 0);
  const double ratio = one.Ms > 0 ? four.Ms / one.Ms : -1;
  std::printf("%-60s %9.2f (limit 5)%s\n", "  4 MB / 1 MB", ratio, ratio <= 5 ? "" : "  OVER");
  ok &= ratio > 0 && ratio <= 5;
  // A repeat build of the 1 MB mail finds words, heights and cell flows of its first build in the
  // shared caches (a few ten thousand entries); one of the 4 MB mail finds hardly any, since it
  // asked for more than the caches keep before it asks again. The first builds compare like with like.
  SceneBenchReport("scene blocks: mail 1 MB, first build", one.FirstMs, 0);
  SceneBenchReport("scene blocks: mail 4 MB, first build", four.FirstMs, 0);
  std::printf("%-60s %9.2f\n", "  4 MB / 1 MB, first builds", one.FirstMs > 0 ? four.FirstMs / one.FirstMs : -1.0);
  std::printf("%-60s %9.2f / %.2f ms\n", "scene blocks: freeing the 1 MB / 4 MB scene (not timed above)", one.FreeMs,
              four.FreeMs);
  for (const auto &[mb, run] : {std::pair{1, one}, std::pair{4, four}}) {
    const double perMb = run.PeakGrowthMb / mb;
    std::printf("%-60s %9.2f MB peak growth (%.2f MB per MB, limit 50), %lld items, %lld tokens per MB\n",
                mb == 1 ? "scene blocks: mail 1 MB memory" : "scene blocks: mail 4 MB memory", run.PeakGrowthMb,
                perMb, static_cast<long long>(run.Items / mb), static_cast<long long>(run.Tokens / mb));
    ok &= perMb <= 50;
  }
  return ok;
}

// A table run of 25,000 and 100,000 rows is one item built in one pass: the time grows linearly.
bool BlocksBenchBigTable()
{
  THtmlSceneLifetime lifetime;
  double ms[2] = {-1, -1};
  int k = 0;
  for (const int rows : {25000, 100000}) {
    const THtmlLayoutBlocks blocks = BlocksBenchColumn(rows, true);
    const double start = SceneBenchThreadMs();
    THtmlPaintItems items;
    BuildSceneBlock(blocks, true, nullptr, items, THtmlLayoutKernel(), 600);
    ms[k++] = SceneBenchThreadMs() - start;
    const bool one = items.size() == 1 && items[0].SourceBlockCount == rows && items[0].CellRects.size() == rows;
    const QByteArray name = QStringLiteral("scene blocks: %1-row table, one item").arg(rows).toUtf8();
    SceneBenchReport(name.constData(), one ? ms[k - 1] : -1, 0);
    if (!one)
      return false;
  }
  const double ratio = ms[0] > 0 ? ms[1] / ms[0] : -1;
  std::printf("%-60s %9.2f (limit 5)\n", "  100,000 / 25,000 rows", ratio);
  return ratio > 0 && ratio <= 5;
}

// KIV_BENCH_DUMP_DIR=d writes the text dump of every build of a set of documents into d, one file
// per document, width and build (the first build and one after it, which finds the shared caches
// filled), so that two binaries can be shown to build the same scenes: the bench mail at 64 KB
// and 1 MB, the 2,000-row column sized and unsized, and every .html file of KIV_BENCH_DUMP_INPUT
// (compiled newsletters, say) at 600 and 360 px.
bool BlocksBenchDumps()
{
  const QString out = qEnvironmentVariable("KIV_BENCH_DUMP_DIR");
  if (out.isEmpty()) {
    std::printf("blocks-dump: set KIV_BENCH_DUMP_DIR (and KIV_BENCH_DUMP_INPUT for a folder of .html files)\n");
    return true;
  }
  QDir().mkpath(out);
  THtmlSceneLifetime lifetime;
  int written = 0;
  const auto dump = [&](const QString &AName, const THtmlLayoutBlocks &ABlocks, const THtmlLayoutKernel &AKernel,
                        float AWidth) {
    for (int round = 0; round < 2; ++round) {
      THtmlSceneDumpLists lists;
      const float height = BuildSceneBlock(ABlocks, true, nullptr, lists.Items, AKernel, AWidth);
      std::string text = "height " + std::to_string(height) + "\n";
      text += SceneDumpToText(lists);
      QFile f(QStringLiteral("%1/%2.w%3.b%4.txt").arg(out, AName).arg(int(AWidth)).arg(round + 1));
      if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size()))
        return false;
      ++written;
    }
    return true;
  };
  const auto dumpHtml = [&](const QString &AName, const QString &AHtml, float AWidth) {
    const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(AHtml, QString(), AWidth, AWidth);
    THtmlLayoutKernel kernel;
    BuildHtmlLayoutKernel(blocks, kernel, AWidth);
    return dump(AName, blocks, kernel, AWidth);
  };
  bool ok = dumpHtml(QStringLiteral("mail-64k"), BlocksBenchMail(64 << 10), 600) &&
            dumpHtml(QStringLiteral("mail-64k"), BlocksBenchMail(64 << 10), 360) &&
            dumpHtml(QStringLiteral("mail-1m"), BlocksBenchMail(1 << 20), 600);
  ok = ok && dump(QStringLiteral("column-sized"), BlocksBenchColumn(2000, true), THtmlLayoutKernel(), 600) &&
       dump(QStringLiteral("column-unsized"), BlocksBenchColumn(2000, false), THtmlLayoutKernel(), 600);
  if (const QString in = qEnvironmentVariable("KIV_BENCH_DUMP_INPUT"); ok && !in.isEmpty()) {
    const QDir dir(in);
    for (const QString &name : dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
      QFile f(dir.filePath(name));
      if (!f.open(QIODevice::ReadOnly))
        return false;
      const QString html = QString::fromUtf8(f.readAll());
      const QString base = name.chopped(5);
      ok = ok && dumpHtml(base, html, 600) && dumpHtml(base, html, 360);
    }
  }
  std::printf("blocks-dump: %d dumps written to %s%s\n", written, qUtf8Printable(out), ok ? "" : " (failed)");
  return ok;
}

const TSceneBenchSection GBlocksMail("blocks-mail", BlocksBenchMailSection);
const TSceneBenchSection GBlocksBigTable("blocks-big-table", BlocksBenchBigTable);
const TSceneBenchSection GBlocksTables("blocks-tables", [] {
  THtmlSceneLifetime lifetime;
  return BlocksBenchTables();
});
const TSceneBenchSection GBlocksMetrics("blocks-metrics", [] {
  THtmlSceneLifetime lifetime;
  return BlocksBenchMetricsCache();
});
const TSceneBenchSection GBlocksDump("blocks-dump", BlocksBenchDumps);

} // namespace
