// Selection over a long document: hit tests, the selected text of everything and its highlight
// rectangles at 100,000 and 400,000 tokens (each scan is linear, so four times the tokens must
// cost at most five times the time), and line and page moves over 100,000 tokens, which scan
// every token per key press (budget 2 ms per press). The scans read memory at the speed of the
// memory: 100,000 tokens fit in this machine's shared cache and 400,000 do not, so the caches are
// emptied before every timed run of either size and the ratio compares like with like.
#include "bench_scene.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "html/scene/kivHtml.Selection.h"
#include "html/scene/kivHtml.SelectionMove.h"

namespace {

using namespace kivHtml;

// Lines of ten words of five letters with a space token between them: 19 tokens a line.
THtmlSelectableTextTokens BenchSelTokens(int ACount)
{
  THtmlSelectableTextTokens tokens;
  tokens.reserve(ACount);
  const QString word = QStringLiteral("lorem");
  const QString space = QStringLiteral(" ");
  int line = 0;
  float x = 0;
  int inLine = 0;
  while (tokens.size() < ACount) {
    THtmlSelectableTextToken t;
    t.Text = inLine % 2 == 0 ? word : space;
    const float width = 8.0f * float(t.Text.size());
    t.Rect = TRectF{x, float(line) * 20, x + width, float(line) * 20 + 18};
    t.Direction = THtmlTextDirectionKind::mtdLtr;
    t.SourceNodeId = uint64_t(line + 1);
    t.SourceTextOffset = int(x / 8);
    t.SourceTextLength = int(t.Text.size());
    t.StartsTextBlock = inLine == 0 && line % 5 == 0;
    t.EditStyle().FontSize = 13;
    t.EditStyle().FontFamily = QStringLiteral("Arial");
    tokens.append(t);
    x += width;
    if (++inLine == 19) {
      inLine = 0;
      x = 0;
      ++line;
    }
  }
  return tokens;
}

// Writes a buffer larger than the last-level cache so the next run starts with cold caches.
void BenchSelEvictCaches()
{
  static std::vector<char> buffer(std::size_t(128) << 20);
  static char round = 0;
  ++round;
  for (std::size_t i = 0; i < buffer.size(); i += 64)
    buffer[i] = round;
}

// Best of seven runs (the machine is shared), each from cold caches; -1 when a run reports a
// wrong result.
double BenchSelBestColdMs(const std::function<bool()> &ARun)
{
  double best = -1;
  for (int i = 0; i < 7; ++i) {
    BenchSelEvictCaches();
    const double start = kivSceneBench::SceneBenchThreadMs();
    if (!ARun())
      return -1;
    const double ms = kivSceneBench::SceneBenchThreadMs() - start;
    best = best < 0 ? ms : std::min(best, ms);
  }
  return best;
}

struct TBenchSelTimes {
  double HitTest = 0;
  double Text = 0;
  double Rects = 0;
};

bool BenchSelMeasure(int ACount, TBenchSelTimes &ATimes)
{
  const THtmlSelectableTextTokens tokens = BenchSelTokens(ACount);
  const float bottom = tokens.last().Rect.Bottom;
  const THtmlTextSelection all{THtmlTextSelectionPoint{0, 0},
                               THtmlTextSelectionPoint{ACount - 1, int(tokens.last().Text.size())}};
  qsizetype shown = 0;
  for (const THtmlSelectableTextToken &t : tokens)
    shown += t.Text.size();
  const int lines = (ACount + 18) / 19;
  // 20 hit tests spread over the document, each from cold caches and checked against the token
  // it must find; the figure is their sum.
  ATimes.HitTest = -1;
  for (int round = 0; round < 5; ++round) {
    double sum = 0;
    for (int i = 0; i < 20; ++i) {
      const float y = bottom * (float(i) + 0.5f) / 20;
      THtmlTextSelectionPoint p;
      BenchSelEvictCaches();
      const double start = kivSceneBench::SceneBenchThreadMs();
      const bool hit = HitTestSelectableText(tokens, TPointF{3, y}, p);
      sum += kivSceneBench::SceneBenchThreadMs() - start;
      if (!hit || p.TextOffset != 0 || tokens[p.TokenIndex].Rect.Left != 0)
        return false;
    }
    ATimes.HitTest = ATimes.HitTest < 0 ? sum : std::min(ATimes.HitTest, sum);
  }
  ATimes.Text = BenchSelBestColdMs([&] {
    QString text;
    GetSelectedTokenText(tokens, all, text);
    return text.size() == shown + 2 * (lines - 1);
  });
  ATimes.Rects = BenchSelBestColdMs([&] {
    QList<TRectF> rects;
    GetTextSelectionRects(tokens, all, rects);
    return rects.size() == ACount;
  });
  return ATimes.HitTest >= 0 && ATimes.Text >= 0 && ATimes.Rects >= 0;
}

bool BenchSelRatio(const char *AName, double ASmall, double ALarge)
{
  const double ratio = ALarge / std::max(ASmall, 1e-3);
  const bool ok = ratio <= 5;
  std::printf("%-60s %9.2f (400,000 / 100,000 tokens; at most 5)%s\n", AName, ratio, ok ? "" : "  OVER");
  return ok;
}

kivSceneBench::TSceneBenchSection BenchSelScanSection("selection", [] {
  TBenchSelTimes small, large;
  if (!BenchSelMeasure(100000, small) || !BenchSelMeasure(400000, large)) {
    std::printf("selection: WRONG RESULT\n");
    return false;
  }
  kivSceneBench::SceneBenchReport("hit test x20, 100,000 tokens", small.HitTest, 0);
  kivSceneBench::SceneBenchReport("hit test x20, 400,000 tokens", large.HitTest, 0);
  kivSceneBench::SceneBenchReport("selected text of all, 100,000 tokens", small.Text, 0);
  kivSceneBench::SceneBenchReport("selected text of all, 400,000 tokens", large.Text, 0);
  kivSceneBench::SceneBenchReport("highlight rectangles of all, 100,000 tokens", small.Rects, 0);
  kivSceneBench::SceneBenchReport("highlight rectangles of all, 400,000 tokens", large.Rects, 0);
  bool ok = BenchSelRatio("hit test ratio", small.HitTest, large.HitTest);
  ok = BenchSelRatio("selected text ratio", small.Text, large.Text) && ok;
  ok = BenchSelRatio("highlight rectangles ratio", small.Rects, large.Rects) && ok;
  return ok;
});

kivSceneBench::TSceneBenchSection BenchSelMoveSection("selection-moves", [] {
  const THtmlSelectableTextTokens tokens = BenchSelTokens(100000);
  const int presses = 40;
  // From the middle of the document: down and up alternate so every press moves.
  const THtmlTextSelection start{THtmlTextSelectionPoint{50000, 2}, THtmlTextSelectionPoint{50000, 2}};
  const auto run = [&](uint8_t ADown, uint8_t AUp, float APage) {
    return kivSceneBench::SceneBenchBestMs([&] {
      THtmlTextSelection s = start;
      for (int i = 0; i < presses; ++i) {
        THtmlTextSelection next;
        if (!MoveTextSelection(tokens, s, i % 2 == 0 ? ADown : AUp, APage, 20, next, false) ||
            next.Active.TokenIndex == s.Active.TokenIndex)
          return false;
        s = next;
      }
      return true;
    });
  };
  const double line = run(KHtmlMoveLineDown, KHtmlMoveLineUp, 0);
  const double page = run(KHtmlMovePageDown, KHtmlMovePageUp, 600);
  // Word moves join the whole text per key press; shown for comparison, no budget of their own.
  const double word = run(KHtmlMoveWordRight, KHtmlMoveWordLeft, 0);
  bool ok = kivSceneBench::SceneBenchReport("line move per key press, 100,000 tokens", line < 0 ? -1 : line / presses, 2);
  ok = kivSceneBench::SceneBenchReport("page move per key press, 100,000 tokens", page < 0 ? -1 : page / presses, 2) && ok;
  ok = kivSceneBench::SceneBenchReport("word move per key press, 100,000 tokens", word < 0 ? -1 : word / presses, 0) && ok;
  return ok;
});

} // namespace
