// The inline layout part of kiv_bench_html_text, one core: a 10,000-word mixed paragraph at 600 px
// with the fake metrics (budget 30 ms) and with the Qt measurer; at n and 4n a 100,000-word
// paragraph (25,000 beside it), 100,000 bidi controls (400,000 beside them) and 100,000
// zero-width images on one line (25,000 beside them), a word of a letter and 100,000 separators
// and a 1,000,000-character word that may break inside (ratio at most 5,
// the line width is kept incrementally); level resolution of 1 MB of mixed text beside ICU's
// ubidi on the same text (ratio printed). Every result is checked before its time counts; times
// are the thread's processor time (after an untimed run, the best of three windows of equal
// length at both sizes), which a busy shared machine disturbs least.
#include <QString>
#include <QStringList>

#include <malloc.h>
#include <unicode/ubidi.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <memory>

#include "html/text/kivHtml.InlineLayout.h"
#include "html/text/kivHtml.TextMeasureQt.h"

using namespace kivHtml;

namespace {

double BenchInlineThreadMs()
{
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// One untimed run, then the best of three timed windows of ARepeat runs each, per run. The cases
// at n repeat 4 times, those at 4n once, so both sizes are timed in windows of the same length:
// the best of three windows of a quarter the length, on a machine whose other cores disturb the
// caches now and then, more often catches a quiet moment and so favoured the smaller size.
double BenchInlineBestMs(const std::function<bool()> &ARun, int ARepeat = 1)
{
  if (!ARun())
    return -1;
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const double start = BenchInlineThreadMs();
    for (int r = 0; r < ARepeat; ++r)
      if (!ARun())
        return -1;
    const double ms = (BenchInlineThreadMs() - start) / ARepeat;
    best = best < 0 ? ms : std::min(best, ms);
  }
  return best;
}

QString BenchInlineMixedText(int AWords)
{
  const QStringList pool = {"Rechnung", "payment", QString::fromUtf16(u"\u05E9\u05DC\u05D5\u05DD"),
                            QString::fromUtf16(u"\u0645\u0631\u062D\u0628\u0627"), "2026", "(total)", "12.50", "order"};
  QString text;
  text.reserve(AWords * 8);
  for (int i = 0; i < AWords; ++i) {
    text += pool[(i * 7 + i / 3) % pool.size()];
    text += QLatin1Char(' ');
  }
  return text;
}

THtmlParagraphs BenchInlineParagraphs(const THtmlParagraphFragments &AFragments)
{
  THtmlParagraphs ps;
  AppendHtmlParagraph(ps, AFragments, THtmlParagraphBreakKind::mpbParagraph, 0, 0);
  return ps;
}

THtmlParagraphFragment BenchInlineText(const QString &AText)
{
  THtmlParagraphFragment f;
  f.Text = AText;
  f.FontSize = 16;
  f.FontFamily = QStringLiteral("Arial");
  f.SourceNodeId = 1;
  f.SourceTextLength = int(AText.size());
  return f;
}

bool BenchInlineLayout(IHtmlTextLayoutMetrics *AMetrics, const THtmlParagraphs &AParagraphs, float AWidth, int AMinTokens)
{
  THtmlTextLayoutTokens tokens;
  float height = 0;
  LayoutHtmlParagraphs(AMetrics, AParagraphs, TRectF{0, 0, AWidth, 1e9f}, 16, QStringLiteral("Arial"), 0xFF000000u,
                       THtmlTextAlign::mtaAuto, 0, {}, height, 0, tokens);
  return tokens.size() >= AMinTokens && height > 0;
}

// The cases timed at n and 4n: the paragraphs of size ACount and the least number of tokens a
// correct layout gives.
struct TBenchInlineCase {
  THtmlParagraphs Paragraphs;
  int MinTokens = 0;
};

TBenchInlineCase BenchInlineWords(int ACount)
{
  return {BenchInlineParagraphs({BenchInlineText(BenchInlineMixedText(ACount))}), ACount};
}

TBenchInlineCase BenchInlineControls(int ACount)
{
  QString text = QStringLiteral("start ");
  const char16_t cs[] = {0x202B, 0x202C, 0x2067, 0x2069, 0x202E, 0x202C, 0x2068, 0x2069};
  for (int i = 0; i < ACount; ++i)
    text += QChar(cs[i % 8]);
  text += QStringLiteral(" end");
  return {BenchInlineParagraphs({BenchInlineText(text)}), 2};
}

TBenchInlineCase BenchInlineImages(int ACount)
{
  THtmlParagraphFragments fs;
  THtmlParagraphFragment img;
  img.Kind = THtmlLayoutRunKind::mlrImage;
  img.ImageKey = QStringLiteral("pixel");
  img.NoWrapText = true;
  for (int i = 0; i < ACount; ++i)
    fs << img;
  return {BenchInlineParagraphs(fs), ACount};
}

// One word of a letter and a long run of separators and brackets: the direction split reads the
// run once, not once per separator.
TBenchInlineCase BenchInlineSeparators(int ACount)
{
  QString text = QStringLiteral("a");
  for (int i = 0; i < ACount; ++i)
    text += (i % 3) ? QChar(u'-') : QChar(u'(');
  return {BenchInlineParagraphs({BenchInlineText(text)}), 1};
}

// A long word that may break inside (overflow-wrap: break-word) after a first word.
TBenchInlineCase BenchInlineLongWord(int ACount)
{
  THtmlParagraphFragment f = BenchInlineText(QStringLiteral("first ") + QString(ACount, QChar(u'x')));
  f.OverflowWrapKind = THtmlOverflowWrapKind::mowBreakWord;
  return {BenchInlineParagraphs({f}), 2};
}

using TBenchInlineCaseMaker = TBenchInlineCase (*)(int);

struct TBenchInlineNamedCase {
  const char *Name;
  TBenchInlineCaseMaker Make;
};

const TBenchInlineNamedCase KBenchInlineCases[] = {{"words", BenchInlineWords},
                                                   {"controls", BenchInlineControls},
                                                   {"images", BenchInlineImages},
                                                   {"separators", BenchInlineSeparators},
                                                   {"longword", BenchInlineLongWord}};

void BenchInlineKeepBlocks()
{
  // The token lists of the 4n runs are larger than glibc's mmap threshold: each run would map
  // fresh pages and fault them in, which times the kernel, not the layout. Large blocks come
  // from the heap and stay there, as they do in a client that lays out mail all day.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

} // namespace

// One case of size ACount with the fake metrics, laid out ARounds times after one layout that
// warms the heap; the processor time of each round is printed. Under perf stat, two round counts
// give the counts of one layout as their difference, without the set-up.
bool BenchHtmlInlineCase(const char *AName, int ACount, int ARounds)
{
  const TBenchInlineNamedCase *found = nullptr;
  for (const TBenchInlineNamedCase &c : KBenchInlineCases)
    if (qstrcmp(c.Name, AName) == 0)
      found = &c;
  if (!found || ACount <= 0) {
    std::fprintf(stderr, "cases: words, controls, images, separators, longword\n");
    return false;
  }
  BenchInlineKeepBlocks();
  auto previous = SetHtmlRawTextMeasurer(std::make_shared<THtmlFakeTextMeasurer>());
  THtmlFakeTextLayoutMetrics fake;
  const TBenchInlineCase c = found->Make(ACount);
  bool ok = BenchInlineLayout(&fake, c.Paragraphs, 600, c.MinTokens);
  for (int r = 0; r < ARounds && ok; ++r) {
    const double start = BenchInlineThreadMs();
    double laid = 0;
    {
      THtmlTextLayoutTokens tokens;
      float height = 0;
      LayoutHtmlParagraphs(&fake, c.Paragraphs, TRectF{0, 0, 600, 1e9f}, 16, QStringLiteral("Arial"), 0xFF000000u,
                           THtmlTextAlign::mtaAuto, 0, {}, height, 0, tokens);
      ok = tokens.size() >= c.MinTokens && height > 0;
      laid = BenchInlineThreadMs() - start;
    }
    const double all = BenchInlineThreadMs() - start;
    std::printf("%s %d round %d: %.2f ms (layout %.2f ms, freeing the tokens %.2f ms)\n", AName, ACount, r + 1, all,
                laid, all - laid);
  }
  SetHtmlRawTextMeasurer(previous);
  return ok;
}

bool BenchHtmlInlineLayout(double AOneRatioLimit)
{
  bool ok = true;
  auto report = [&](const char *AName, double AN, double A4N) {
    const double ratio = AN > 0 ? A4N / AN : 1e9;
    const bool good = AN >= 0 && A4N >= 0 && ratio <= AOneRatioLimit;
    ok = ok && good;
    std::printf("%-44s n %8.1f ms  4n %8.1f ms  ratio %.2f%s\n", AName, AN, A4N, ratio, good ? "" : "  (RATIO OVER 5)");
  };
  THtmlFakeTextLayoutMetrics fake;
  BenchInlineKeepBlocks();
  std::printf("inline layout, one core\n");
  const THtmlParagraphs mixed = BenchInlineParagraphs({BenchInlineText(BenchInlineMixedText(10000))});
  {
    // The fake rule measures: swap the raw measurer for the timing, then put the Qt one back.
    auto previous = SetHtmlRawTextMeasurer(std::make_shared<THtmlFakeTextMeasurer>());
    const double ms = BenchInlineBestMs([&] { return BenchInlineLayout(&fake, mixed, 600, 10000); });
    const bool good = ms >= 0 && ms <= 30;
    ok = ok && good;
    std::printf("%-44s %10.1f ms%s\n", "10,000 mixed words at 600 px, fake metrics", ms,
                ms < 0 ? "  (WRONG RESULT)" : (good ? "  (budget ok)" : "  (OVER BUDGET)"));

    // Size n first, then 4n (each in its own statement: argument order is unspecified).
    auto ratio = [&](const char *AName, TBenchInlineCaseMaker AMake, int ACount) {
      auto timed = [&](int ASize, int ARepeat) {
        const TBenchInlineCase c = AMake(ASize);
        return BenchInlineBestMs([&] { return BenchInlineLayout(&fake, c.Paragraphs, 600, c.MinTokens); }, ARepeat);
      };
      const double n = timed(ACount, 4);
      const double n4 = timed(4 * ACount, 1);
      report(AName, n, n4);
    };
    ratio("words, 25,000 / 100,000", BenchInlineWords, 25000);
    ratio("bidi controls, 100,000 / 400,000", BenchInlineControls, 100000);
    ratio("zero-width images on one line, 25,000 / 100,000", BenchInlineImages, 25000);
    ratio("separators in one word, 25,000 / 100,000", BenchInlineSeparators, 25000);
    ratio("break-word word, 250,000 / 1,000,000 chars", BenchInlineLongWord, 250000);
    SetHtmlRawTextMeasurer(previous);
  }
  const double qt = BenchInlineBestMs([&] { return BenchInlineLayout(nullptr, mixed, 600, 10000); });
  std::printf("%-44s %10.1f ms\n", "10,000 mixed words at 600 px, Qt measurer", qt);

  // Level resolution of 1 MB of mixed text: one token per word or space on one line, against
  // ICU resolving the same text per code point.
  const QString text = BenchInlineMixedText(140000).left(512 * 1024);
  THtmlTextLayoutTokens tokens;
  for (const QString &w : text.split(QLatin1Char(' '))) {
    THtmlTextLayoutToken t;
    t.Text = w;
    tokens << t;
    THtmlTextLayoutToken space;
    space.Text = QStringLiteral(" ");
    tokens << space;
  }
  const double ours = BenchInlineBestMs([&] {
    THtmlTextLayoutTokens line = tokens;
    ResolveTokenBidiLevels(line, 1);
    std::vector<int> order;
    ReorderTokensVisually(line, 1, order);
    return order.size() == size_t(line.size());
  });
  const double icu = BenchInlineBestMs([&] {
    UErrorCode err = U_ZERO_ERROR;
    UBiDi *bidi = ubidi_openSized(int32_t(text.size()), 0, &err);
    ubidi_setPara(bidi, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), 0, nullptr, &err);
    const UBiDiLevel *levels = ubidi_getLevels(bidi, &err);
    std::vector<int32_t> map(size_t(text.size()));
    ubidi_getVisualMap(bidi, map.data(), &err);
    const bool good = U_SUCCESS(err) && levels != nullptr;
    ubidi_close(bidi);
    return good;
  });
  std::printf("%-44s %10.1f ms  (ICU ubidi %.1f ms, ratio %.2f)\n", "levels and order of 1 MB mixed text", ours, icu,
              icu > 0 ? ours / icu : 0.0);
  return ok && ours >= 0 && icu >= 0;
}
