// Sections of the token painter: the token merge on n = 100,000 and 4n tokens (lines of 50 words
// whose signatures chain, so that every line merges into one token: the longest texts the merge
// ever builds), ratio at most 5; and rounded inline images, 1,000 of 400 x 300 drawn through the
// offscreen corner cut onto a Qt canvas (budget 300 ms). Each run checks its result before the
// time counts.
#include "bench_scene.h"

#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.TokenDraw.h"

using namespace kivHtml;

namespace {

constexpr int KTokenBenchLineWords = 50;

THtmlTextLayoutTokens TokenBenchLines(int ACount)
{
  THtmlTextLayoutTokens tokens;
  tokens.reserve(ACount);
  QString merged;
  for (int i = 0; i < ACount; ++i) {
    const int line = i / KTokenBenchLineWords;
    const int word = i % KTokenBenchLineWords;
    THtmlTextLayoutToken t;
    t.Kind = THtmlLayoutRunKind::mlrText;
    t.Text = QStringLiteral("wort%1 ").arg(word % 10);
    t.Rect = {float(word * 40), float(line * 20), float(word * 40 + 40), float(line * 20 + 18)};
    t.EditStyle().FontSize = 15;
    t.EditStyle().FontFamily = QStringLiteral("Arial");
    t.EditStyle().FontColor = 0xFF000000u;
    t.SourceNodeId = uint64_t(line + 1);
    t.SourceTextOffset = word * 6;
    t.SourceTextLength = 6;
    t.ClusterCount = 6;
    t.EditStyle().ShapingRunCount = 1;
    // The first word of a line starts a chain; each further word carries the signature the
    // merged line has reached, so it joins, and the merged signature moves on.
    if (word == 0) {
      t.ShapingRunSignature = QStringLiteral("0123456789abcdef0123456789abcdef");
      merged = t.ShapingRunSignature;
    } else {
      t.ShapingRunSignature = merged;
      merged = QString::fromLatin1(
          QCryptographicHash::hash((merged + u'|' + merged).toUtf8(), QCryptographicHash::Md5).toHex());
    }
    tokens.append(t);
  }
  return tokens;
}

bool TokenBenchMergeCheck(const THtmlTextLayoutTokens &ATokens, const THtmlTextLayoutTokens &AMerged)
{
  const int lines = (int(ATokens.size()) + KTokenBenchLineWords - 1) / KTokenBenchLineWords;
  if (AMerged.size() != lines)
    return false;
  qsizetype text = 0;
  for (const THtmlTextLayoutToken &t : AMerged)
    text += t.Text.size();
  return text == qsizetype(ATokens.size()) * 6 && AMerged.first().SourceTextLength == 6 * KTokenBenchLineWords;
}

bool TokenBenchMerge()
{
  const int n = 100000;
  double ms[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const THtmlTextLayoutTokens tokens = TokenBenchLines(k == 0 ? n : 4 * n);
    ms[k] = kivSceneBench::SceneBenchBestMs([&] {
      THtmlTextLayoutTokens merged;
      MergeAdjacentTextTokens(tokens, merged);
      return TokenBenchMergeCheck(tokens, merged);
    });
  }
  bool ok = kivSceneBench::SceneBenchReport("MergeAdjacentTextTokens 100,000 tokens", ms[0], 0);
  ok = kivSceneBench::SceneBenchReport("MergeAdjacentTextTokens 400,000 tokens", ms[1], 0) && ok;
  const double ratio = ms[0] > 0 ? ms[1] / ms[0] : 0;
  std::printf("%-60s %9.2f (at most 5)\n", "ratio 4n / n", ratio);
  return ok && ms[0] > 0 && ratio <= 5;
}

bool TokenBenchRoundedBitmaps()
{
  QImage source(400, 300, QImage::Format_ARGB32);
  source.fill(QColor(30, 120, 200));
  QImage target(1000, 1000, QImage::Format_ARGB32_Premultiplied);
  const double ms = kivSceneBench::SceneBenchBestMs([&] {
    target.fill(Qt::white);
    QPainter painter(&target);
    {
      THtmlQtCanvas canvas(painter);
      for (int i = 0; i < 1000; ++i) {
        const float x = float((i * 37) % 600);
        const float y = float((i * 53) % 700);
        DrawRoundedBitmap(&canvas, source, {x, y, x + 400, y + 300}, 12);
      }
    }
    painter.end();
    // Only the first image covers (0, 0): its cut corner leaves the white, its inside is drawn.
    return target.pixel(0, 0) == 0xFFFFFFFFu && target.pixel(200, 150) == 0xFF1E78C8u;
  });
  return kivSceneBench::SceneBenchReport("DrawRoundedBitmap 1,000 images of 400 x 300", ms, 300);
}

const kivSceneBench::TSceneBenchSection KTokenBenchMergeSection("token-merge", TokenBenchMerge);
const kivSceneBench::TSceneBenchSection KTokenBenchRoundedSection("token-rounded-bitmap", TokenBenchRoundedBitmaps);

} // namespace
