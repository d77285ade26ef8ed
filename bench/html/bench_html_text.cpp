// kiv_bench_html_text: the text metrics of the HTML engine through the Qt backend on one core.
// Width, height and shaped width of 10,000 distinct mixed-script words, uncached and through the
// map cache, beside HarfBuzz shaping the same words on the same font files (ratio printed;
// budget 150 ms per 10,000 words uncached). Caret prefix widths of one long token with letter
// spacing and the run builder on alternating-script text, each at n and 4n (ratio at most 5).
// Times are the best of three runs; every result is checked before its time counts. Exit code 1
// when a budget is missed. Run by
// hand; never in ctest.
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>

#include <hb.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <vector>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "html/text/kivHtml.TextScripts.h"

using namespace kivHtml;

// The inline layout's part (bench_html_text_inline.cpp).
bool BenchHtmlInlineLayout(double AOneRatioLimit);
bool BenchHtmlInlineCase(const char *AName, int ACount, int ARounds);
bool BenchHtmlTableModel(double ARatioLimit);
// The table solving part (bench_html_table.cpp).
bool BenchHtmlTable(double ARatioLimit);

namespace {

struct TBenchScript {
  const char *Family;
  const char *FontFile;
  std::vector<const char16_t *> Syllables;
};

const TBenchScript KBenchScripts[] = {
    {"Liberation Sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
     {u"re", u"ch", u"nu", u"ng", u"sa", u"to", u"wi", u"mä", u"ße", u"AV"}},
    {"Noto Sans Arabic", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
     {u"\u0645\u0631", u"\u062D\u0628", u"\u0627\u0644", u"\u0639\u0627", u"\u0644\u0645"}},
    {"Noto Sans Hebrew", "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
     {u"\u05E9\u05DC", u"\u05D5\u05DD", u"\u05E2\u05D5", u"\u05DC\u05DD"}},
    {"Noto Sans Thai", "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
     {u"\u0E2A\u0E27", u"\u0E31\u0E2A", u"\u0E14\u0E35", u"\u0E04\u0E23"}},
    {"Noto Sans Devanagari", "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
     {u"\u0928\u092E", u"\u0938\u094D\u0924\u0947", u"\u0926\u0941", u"\u0928\u093F"}},
};

struct TBenchWord {
  QString Text;
  int Script;
};

// 10,000 distinct words: four syllables of one script picked by the index, digits of the index
// in the last Latin words keep them distinct.
std::vector<TBenchWord> BenchWords(int ACount)
{
  std::vector<TBenchWord> words;
  for (int i = 0; i < ACount; ++i) {
    const int script = i % int(std::size(KBenchScripts));
    const auto &syl = KBenchScripts[script].Syllables;
    QString w;
    int v = i / int(std::size(KBenchScripts));
    for (int k = 0; k < 5; ++k) {
      w += QString::fromUtf16(syl[size_t(v % int(syl.size()))]);
      v /= int(syl.size());
    }
    w += QString::fromUtf16(syl[size_t((i / 7) % int(syl.size()))]);
    if (v > 0 || i >= 5 * 2500)
      w += QString::number(i);
    words.push_back({w, script});
  }
  return words;
}

double BenchMs(const std::function<bool()> &ARun)
{
  QElapsedTimer t;
  t.start();
  if (!ARun())
    return -1;
  return double(t.nsecsElapsed()) / 1e6;
}

// The best of three runs: the machine is shared, and a ratio of two single runs mostly shows
// what else ran meanwhile.
double BenchBestMs(const std::function<bool()> &ARun)
{
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const double ms = BenchMs(ARun);
    if (ms < 0)
      return -1;
    best = best < 0 ? ms : std::min(best, ms);
  }
  return best;
}

bool GBenchOk = true;

void BenchBudget(const char *AName, double AMs, double ABudget)
{
  const bool ok = AMs >= 0 && AMs <= ABudget;
  GBenchOk = GBenchOk && ok;
  std::printf("%-44s %10.1f ms%s\n", AName, AMs, AMs < 0 ? "  (WRONG RESULT)" : (ok ? "  (budget ok)" : "  (OVER BUDGET)"));
}

void BenchRatio(const char *AName, double AN, double A4N)
{
  const double ratio = AN > 0 ? A4N / AN : 1e9;
  const bool ok = AN >= 0 && A4N >= 0 && ratio <= 5.0;
  GBenchOk = GBenchOk && ok;
  std::printf("%-44s n %8.1f ms  4n %8.1f ms  ratio %.2f%s\n", AName, AN, A4N, ratio, ok ? "" : "  (RATIO OVER 5)");
}

QString BenchAlternatingText(int AChars)
{
  QString text;
  text.reserve(AChars + 16);
  const QString pieces[] = {"Rechnung ", QString::fromUtf16(u"\u0645\u0631\u062D\u0628\u0627 "),
                            QString::fromUtf16(u"\u05E9\u05DC\u05D5\u05DD "), "42, ",
                            QString::fromUtf16(u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \U0001F600 ")};
  for (int i = 0; text.size() < AChars; ++i)
    text += pieces[i % 5];
  return text;
}

bool BenchRunsOnce(int AChars)
{
  const QString text = BenchAlternatingText(AChars);
  std::vector<THtmlTextShapingRun> runs;
  BuildTextShapingRuns(text, "Arial, sans-serif", 0, runs);
  return runs.size() > 100;
}

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  InstallHtmlQtTextMeasurer();
  // "--runs N": only the run builder on N characters, once (for instruction counts under perf
  // stat, which a shared machine does not disturb).
  if (argc == 3 && qstrcmp(argv[1], "--runs") == 0)
    return BenchRunsOnce(QByteArray(argv[2]).toInt()) ? 0 : 1;
  // "--inline-case NAME N [ROUNDS]": one case of the inline layout's part (words, controls,
  // images, separators, longword) at size N, laid out ROUNDS times (default 1) after a warm-up;
  // for perf stat and callgrind.
  if ((argc == 4 || argc == 5) && qstrcmp(argv[1], "--inline-case") == 0)
    return BenchHtmlInlineCase(argv[2], QByteArray(argv[3]).toInt(), argc == 5 ? QByteArray(argv[4]).toInt() : 1) ? 0 : 1;
  // "--inline": only the inline layout's part.
  if (argc == 2 && qstrcmp(argv[1], "--inline") == 0)
    return BenchHtmlInlineLayout(5.0) ? 0 : 1;
  // "--table-model": only the table model and column constraints.
  if (argc == 2 && qstrcmp(argv[1], "--table-model") == 0)
    return BenchHtmlTableModel(5.0) ? 0 : 1;
  // "--table": only the table solving part.
  if (argc == 2 && qstrcmp(argv[1], "--table") == 0)
    return BenchHtmlTable(5.0) ? 0 : 1;
  const std::vector<TBenchWord> words = BenchWords(10000);
  const float size = 16.0f;
  auto familyOf = [](const TBenchWord &AWord) { return QString::fromLatin1(KBenchScripts[AWord.Script].Family); };

  // Warm the font caches and the availability cache once, outside the timing.
  for (size_t i = 0; i < std::size(KBenchScripts); ++i)
    MeasureShapedTextWidth(nullptr, words[i].Text, 0, 0, 0, familyOf(words[i]), size);

  const double width = BenchBestMs([&] {
    for (const TBenchWord &w : words)
      if (!(MeasureHtmlTextWidth(nullptr, w.Text, 0, size, familyOf(w), 0) > 0))
        return false;
    return true;
  });
  const double height = BenchBestMs([&] {
    for (const TBenchWord &w : words)
      if (!(MeasureHtmlTextHeight(nullptr, w.Text, 0, 200, size, familyOf(w)) > 0))
        return false;
    return true;
  });
  const double shaped = BenchBestMs([&] {
    for (const TBenchWord &w : words)
      if (!(MeasureShapedTextWidth(nullptr, w.Text, 0, 0, 0.5f, familyOf(w), size) > 0))
        return false;
    return true;
  });
  THtmlTextMeasureMapCache cache;
  auto cachedPass = [&] {
    for (const TBenchWord &w : words)
      if (!(MeasureHtmlTextWidth(&cache, w.Text, 0, size, familyOf(w), 0) > 0) ||
          !(MeasureHtmlTextHeight(&cache, w.Text, 0, 200, size, familyOf(w)) > 0) ||
          !(MeasureShapedTextWidth(&cache, w.Text, 0, 0, 0.5f, familyOf(w), size) > 0))
        return false;
    return true;
  };
  const double filling = BenchMs(cachedPass);
  const double cached = BenchMs(cachedPass);

  // HarfBuzz on the same font files: one buffer per word, advances summed.
  std::vector<hb_font_t *> fonts;
  for (const TBenchScript &s : KBenchScripts) {
    hb_blob_t *blob = hb_blob_create_from_file(s.FontFile);
    hb_face_t *face = hb_face_create(blob, 0);
    fonts.push_back(hb_font_create(face));
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  double hbSum = 0;
  const double harfbuzz = BenchBestMs([&] {
    hb_buffer_t *buffer = hb_buffer_create();
    for (const TBenchWord &w : words) {
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t *>(w.Text.utf16()), int(w.Text.size()), 0, -1);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(fonts[size_t(w.Script)], buffer, nullptr, 0);
      unsigned count = 0;
      const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buffer, &count);
      for (unsigned g = 0; g < count; ++g)
        hbSum += pos[g].x_advance;
    }
    hb_buffer_destroy(buffer);
    return hbSum > 0;
  });
  for (hb_font_t *f : fonts)
    hb_font_destroy(f);

  std::printf("10,000 mixed-script words, Qt backend, one core\n");
  BenchBudget("width, uncached", width, 150);
  BenchBudget("height, uncached", height, 150);
  BenchBudget("shaped width, uncached", shaped, 150);
  std::printf("%-44s %10.1f ms\n", "all three, filling the map cache", filling);
  std::printf("%-44s %10.1f ms\n", "all three, from the map cache", cached);
  std::printf("%-44s %10.1f ms  (width / hb_shape ratio %.1f)\n", "hb_shape of the same words", harfbuzz,
              harfbuzz > 0 ? width / harfbuzz : 0.0);

  // Caret prefix widths of one long token with letter spacing, n and 4n clusters.
  auto prefixRun = [&](int AClusters) {
    const QString token = QString("Rechnungsnummer").repeated(AClusters / 15 + 1).left(AClusters);
    return BenchBestMs([&] {
      std::vector<float> widths;
      MeasureTextPrefixWidths(nullptr, token, 0, widths, 0, 0.5f, "Arial", size);
      return widths.size() == size_t(AClusters) && widths.back() > widths.front();
    });
  };
  BenchRatio("prefix widths, 25,000 / 100,000 clusters", prefixRun(25000), prefixRun(100000));

  // The run builder on alternating-script text, 256 KB and 1 MB.
  auto runsRun = [&](int AChars) {
    const QString text = BenchAlternatingText(AChars);
    return BenchBestMs([&] {
      std::vector<THtmlTextShapingRun> runs;
      BuildTextShapingRuns(text, "Arial, sans-serif", 0, runs);
      QString joined;
      for (const THtmlTextShapingRun &r : runs)
        joined += r.Text;
      return runs.size() > 100 && joined == text;
    });
  };
  BenchRatio("shaping runs, 256 KB / 1 MB", runsRun(256 * 1024), runsRun(1024 * 1024));

  GBenchOk = BenchHtmlInlineLayout(5.0) && GBenchOk;
  GBenchOk = BenchHtmlTableModel(5.0) && GBenchOk;
  GBenchOk = BenchHtmlTable(5.0) && GBenchOk;

  std::printf("%s\n", GBenchOk ? "all budgets met" : "BUDGET MISSED");
  return GBenchOk ? 0 : 1;
}
