// Cells laid out from their runs hand over their text behind the layout's source-id markers as
// structured HTML. Their intrinsic widths come from the runs alone; this compares, over the
// layout suites' real newsletters, what the runs measure with what the inline probe (the former
// route, kept here as the reference) measured on the same marked text with the real fonts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/text/kivHtml.TableIntrinsicWidths.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "scene_build_test_util.h"

using namespace kivHtml;

namespace {

QStringList PlainCellsCorpus()
{
  QStringList files;
  const QString root = QString(KIV_HTML_SCENE_DIR) + QStringLiteral("/../");
  for (const char *dir : {"layout/agreement/corpus", "layout/fixtures/newsletters", "layout/fixtures",
                          "pipeline/fixtures/newsletters"}) {
    const QDir d(root + QLatin1String(dir));
    for (const QString &name : d.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name))
      files << d.filePath(name);
  }
  return files;
}

} // namespace

TEST(SceneIntrinsicPlainCells, RunsMeasureWhatTheProbeMeasuredOnRealNewsletters)
{
  const auto previous = SetHtmlRawTextMeasurer(std::make_shared<THtmlQtTextMeasurer>());
  THtmlSceneLifetime lifetime;
  const THtmlTableIntrinsicContextRef context = GetSharedTableIntrinsicContext();
  const QStringList files = PlainCellsCorpus();
  ASSERT_GE(files.size(), 60) << "the layout and pipeline suites' documents are missing";
  int compared = 0, equal = 0, otherCells = 0;
  for (const QString &path : files) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString html = QString::fromUtf8(f.readAll());
    const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(html, QString(), 600, 600);
    for (const THtmlLayoutBlock &b : blocks) {
      if (b.Kind != THtmlLayoutBlockKind::mlbTableRow)
        continue;
      for (const THtmlLayoutCell &cell : b.CellItems) {
        const QString structured = context->GetCellStructuredHtml(cell);
        THtmlCellIntrinsicFragments fragments;
        BuildCellIntrinsicFragments(*context, cell, fragments, 1200);
        bool blockBox = false;
        const bool marked = !structured.trimmed().isEmpty() &&
                            (IsLayoutMarkedPlainText(structured) ||
                             (!cell.Runs.isEmpty() && IsLayoutMarkedInlineText(structured)) ||
                             (!cell.Runs.isEmpty() && IsLayoutMarkedBlockText(structured, &blockBox) && !blockBox));
        float textMin = 0, textPref = 0;
        int texts = 0, nested = 0;
        for (const THtmlCellIntrinsicFragment &fr : fragments) {
          if (fr.Kind == THtmlCellFragmentKind::mcfText) {
            ++texts;
            textMin = std::max(textMin, fr.MinWidth);
            textPref = std::max(textPref, fr.PreferredWidth);
          }
          nested += fr.Kind == THtmlCellFragmentKind::mcfNestedHtml;
        }
        if (!marked || texts == 0) {
          // Markup of its own (or marked text no run shows) is still laid out as a nested fragment.
          if (!structured.trimmed().isEmpty() && !context->ShouldPreferStructuredCellOnly(cell, structured)) {
            EXPECT_EQ(nested, 1) << path.toStdString() << ": " << structured.left(80).toStdString();
            ++otherCells;
          }
          continue;
        }
        EXPECT_EQ(nested, 0) << path.toStdString() << ": " << cell.Text.toStdString();
        // The former route: the inline probe over the cell's inherited nested HTML.
        const QString n =
            context->PrepareNestedHtmlWithEmbeddedStyles(context->BuildCellInheritedNestedHtml(cell, structured));
        QString probeText;
        float m2 = 0, p2 = 0;
        context->ExtractIntrinsicInlineHtmlMetrics(n, probeText, m2, p2);
        const float minPad = cell.TableIsPresentation ? 0.0f : 12.0f;
        const float prefPad = cell.TableIsPresentation ? 0.0f : 16.0f;
        const std::string where = path.toStdString() + ": \"" + cell.Text.simplified().toStdString() + "\"";
        // Both routes see the same words; the runs follow the line breaker (a break after a
        // hyphen, as browsers make it), the probe split at blanks only, so a run's widest piece is
        // never wider at the same font.
        EXPECT_EQ(probeText.simplified(), cell.Text.simplified()) << where;
        EXPECT_LE(textMin, m2 + minPad + 0.5f) << where;
        if (texts == 1 && std::abs(textMin - (m2 + minPad)) <= 0.5f &&
            std::abs(textPref - std::min(p2 + prefPad, 1200.0f)) <= 0.5f)
          ++equal;
        else
          std::printf("  differs: %s min %.2f / probe %.2f, preferred %.2f / probe %.2f (cell bold %d, run bold %d)\n",
                      where.c_str(), textMin, m2 + minPad, textPref, std::min(p2 + prefPad, 1200.0f), int(cell.Bold),
                      cell.Runs.isEmpty() ? -1 : int(cell.Runs.first().Bold));
        ++compared;
      }
    }
  }
  SetHtmlRawTextMeasurer(previous);
  // Measured the same but for the hyphenated receipt numbers and the two header cells of the
  // digest, whose runs carry another font than the probe's cascade gave (printed above).
  EXPECT_GE(compared, 20);
  EXPECT_GE(equal, compared - 4);
  EXPECT_GT(otherCells, 20);
  std::printf("marked plain-text cells compared: %d, measured equal: %d, cells with markup of their own: %d\n",
              compared, equal, otherCells);
}

