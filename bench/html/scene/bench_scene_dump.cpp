// The scene dump of a large scene: 5,000 items holding 100,000 text tokens (20 per item, styled so
// that no two neighbours merge) written as one document of text. Budget 300 ms on one core for
// SceneDumpToText into a fresh string (the first dump a viewer makes); beside it the dump into a
// kept string (every later dump), handed to a file in blocks by SceneDumpWriteText, and built as
// values and written by JsonToAscii. Each line shows the minor page faults of its best run, since
// on some machines fresh memory costs more than writing the text. Beside them, Python's
// json.dumps of the same parsed value (compact, ASCII), timed in the Python process by its
// processor time; both sides are checked to hold the same items and tokens before the ratio is
// printed, and every path is checked to give the same bytes.
#include "bench_scene.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <string>

#include "html/scene/kivHtml.SceneDump.h"
#include "platform/rtl/Json.h"

namespace {

using namespace kivHtml;

constexpr int KBenchSceneDumpItems = 5000;
constexpr int KBenchSceneDumpTokensPerItem = 20;

THtmlPaintItems BenchSceneDumpItems() {
  THtmlPaintItems items;
  items.reserve(KBenchSceneDumpItems);
  const QString words[] = {QStringLiteral("Rechnung"), QStringLiteral("invoice"), QStringLiteral("\u00e9t\u00e9"),
                           QStringLiteral("total:"), QStringLiteral("\u05e9\u05dc\u05d5\u05dd")};
  for (int i = 0; i < KBenchSceneDumpItems; ++i) {
    THtmlPaintItem item;
    item.Kind = THtmlPaintItemKind::mpiText;
    item.SourceNodeId = uint64_t(i) + 1;
    item.PaintOrder = i;
    item.SourceBlockIndex = i;
    item.SourceBlockCount = 1;
    item.Rect = TRectF{8, 8.0f + 20.5f * float(i), 608, 28.5f + 20.5f * float(i)};
    item.FontSize = 13.333f;
    item.FontFamily = QStringLiteral("Segoe UI");
    item.FillColor = 0xFFFFFFFFu;
    item.Opacity = 0.95f;
    float x = 8;
    for (int t = 0; t < KBenchSceneDumpTokensPerItem; ++t) {
      THtmlTextLayoutToken token;
      token.Text = words[(i + t) % 5];
      const float w = 7.25f * float(token.Text.size());
      token.Rect = TRectF{x, item.Rect.Top, x + w, item.Rect.Bottom};
      x += w + 3.5f;
      token.SourceNodeId = item.SourceNodeId;
      token.SourceTextOffset = t * 10;
      token.SourceTextLength = int32_t(token.Text.size());
      token.ClusterCount = token.SourceTextLength;
      token.EditStyle().ShapingRunCount = 1;
      token.EditStyle().FontSize = 13.333f;
      token.EditStyle().FontFamily = item.FontFamily;
      token.EditStyle().FontColor = 0xFF202124u;
      token.EditStyle().FontStyles = uint8_t(t % 2 == 0 ? KHtmlFontBold : 0);  // neighbours differ: nothing merges
      token.EditStyle().LineHeight = 20.5f;
      token.TextDirection = (i + t) % 5 == 4 ? THtmlTextDirectionKind::mtdRtl : THtmlTextDirectionKind::mtdLtr;
      token.BidiLevel = (i + t) % 5 == 4 ? 1 : 0;
      token.EditStyle().PrimaryScript = (i + t) % 5 == 4 ? QStringLiteral("Hebr") : QStringLiteral("Latn");
      token.BaselineOffset = 15.125f;
      token.EditStyle().LinkHref = t == 7 ? QStringLiteral("https://example.org/?q=") + QString::number(i) : QString();
      item.TextTokens.append(token);
    }
    items.append(std::move(item));
  }
  return items;
}

long BenchSceneDumpMinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Best of three like SceneBenchBestMs, with the minor page faults of the best run and the time
// of the first run (which meets whatever memory the process has not used yet).
double BenchSceneDumpBestMs(const std::function<bool()> &ARun, long &AFaults, double *AFirstMs = nullptr) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const long faults = BenchSceneDumpMinorFaults();
    const double start = kivSceneBench::SceneBenchThreadMs();
    if (!ARun())
      return -1;
    const double ms = kivSceneBench::SceneBenchThreadMs() - start;
    if (i == 0 && AFirstMs)
      *AFirstMs = ms;
    if (best < 0 || ms < best) {
      best = ms;
      AFaults = BenchSceneDumpMinorFaults() - faults;
    }
  }
  return best;
}

bool BenchSceneDumpReport(const char *AName, double AMs, long AFaults, double ABudgetMs) {
  char label[128];
  std::snprintf(label, sizeof label, "%s [%ld faults]", AName, AFaults);
  return kivSceneBench::SceneBenchReport(label, AMs, ABudgetMs);
}

bool BenchSceneDumpRun() {
  THtmlSceneDumpLists lists;
  lists.Items = BenchSceneDumpItems();
  // A fresh string every time: the old one is given back before the next dump starts.
  std::string text;
  long faults = 0;
  double firstMs = 0;
  const double ms = BenchSceneDumpBestMs([&] {
    text = std::string();
    text = SceneDumpToText(lists);
    return !text.empty();
  }, faults, &firstMs);
  char label[96];
  std::snprintf(label, sizeof label, "dump of %d items, %d tokens (%.1f MB)", KBenchSceneDumpItems,
                KBenchSceneDumpItems * KBenchSceneDumpTokensPerItem, double(text.size()) / 1e6);
  bool ok = BenchSceneDumpReport(label, ms, faults, 300);
  std::printf("  (its first run %.2f ms)\n", firstMs);

  // One string kept across dumps: after the first, the dump finds its memory in place.
  std::string kept;
  SceneDumpToText(lists, kept);
  long keptFaults = 0;
  const double keptMs = BenchSceneDumpBestMs([&] {
    SceneDumpToText(lists, kept);
    return !kept.empty();
  }, keptFaults);
  if (kept != text) {
    std::printf("the kept string holds another text than a fresh dump\n");
    return false;
  }
  ok = BenchSceneDumpReport("the same into a kept string", keptMs, keptFaults, 0) && ok;

  QTemporaryDir dir;
  if (!dir.isValid())
    return false;
  const QString path = dir.path() + QStringLiteral("/dump.json");
  // Handed to a file block by block; the time includes the file system taking the blocks.
  long fileFaults = 0;
  double fileFirstMs = 0;
  const double fileMs = BenchSceneDumpBestMs([&] {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
      return false;
    return SceneDumpWriteText(lists, [&f](const char *AData, size_t ACount) {
      return f.write(AData, qint64(ACount)) == qint64(ACount);
    });
  }, fileFaults, &fileFirstMs);
  {
    QFile f(path);
    if (fileMs < 0 || !f.open(QIODevice::ReadOnly) || f.readAll() != QByteArray::fromRawData(text.data(), qsizetype(text.size()))) {
      std::printf("the text handed to the file is not the dumped text\n");
      return false;
    }
  }
  BenchSceneDumpReport("the same handed to a file in 64 kB blocks", fileMs, fileFaults, 0);
  std::printf("  (its first run %.2f ms)\n", fileFirstMs);

  // The same document built as values first and then written (what a caller assembling the
  // values itself pays); it must give the same text.
  std::string viaValues;
  long valuesFaults = 0;
  const double valuesMs = BenchSceneDumpBestMs([&] {
    viaValues = std::string();
    viaValues = JsonToAscii(SceneDumpToJson(lists));
    return !viaValues.empty();
  }, valuesFaults);
  if (viaValues != text) {
    std::printf("the values give another text than the direct writer\n");
    return false;
  }
  viaValues = std::string();
  BenchSceneDumpReport("the same built as values, then JsonToAscii", valuesMs, valuesFaults, 0);

  // Python parses our text, then json.dumps the parsed value three times (best processor time)
  // and reports the items and tokens it found in the value.
  const QString script = QStringLiteral(
      "import json, sys, time\n"
      "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "best = None\n"
      "for _ in range(3):\n"
      "    t = time.process_time()\n"
      "    s = json.dumps(d, separators=(',', ':'), ensure_ascii=True)\n"
      "    ms = (time.process_time() - t) * 1000\n"
      "    best = ms if best is None else min(best, ms)\n"
      "again = json.loads(s)\n"
      "items = again['items']\n"
      "tokens = sum(len(i['textTokens']) for i in items)\n"
      "counted = sum(i['textTokenCount'] for i in items)\n"
      "print('%.3f %d %d %d %d' % (best, len(items), tokens, counted, len(s)))\n");
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
  if (!python.waitForFinished(600000) || python.exitCode() != 0) {
    std::printf("python json.dumps: did not run (%s)\n", python.readAllStandardError().constData());
    return false;
  }
  const QStringList parts = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
  if (parts.size() != 5)
    return false;
  const int expectedTokens = KBenchSceneDumpItems * KBenchSceneDumpTokensPerItem;
  if (parts[1].toInt() != KBenchSceneDumpItems || parts[2].toInt() != expectedTokens ||
      parts[3].toInt() != expectedTokens) {
    std::printf("python found %s items, %s tokens written, %s counted: not the dumped scene\n",
                qPrintable(parts[1]), qPrintable(parts[2]), qPrintable(parts[3]));
    return false;
  }
  const double pythonMs = parts[0].toDouble();
  kivSceneBench::SceneBenchReport("python json.dumps of the same value", pythonMs, 0);
  std::printf("ratio dump / json.dumps: %.3f (python text %.1f MB)\n", pythonMs > 0 ? ms / pythonMs : 0.0,
              parts[4].toDouble() / 1e6);
  return ok;
}

kivSceneBench::TSceneBenchSection BenchSceneDumpSection("scene-dump", BenchSceneDumpRun);

} // namespace
