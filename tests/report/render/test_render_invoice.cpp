// The road test: a stored invoice run (invoice.krp with generated data) renders page by page
// with carry-over, page sums, groups, notes, a table, a cross-tab, a chart, a subreport and a
// watermark; its first, a middle and the last page are golden dumps.
#include "RenderInvoiceFixture.h"
#include "RenderTestHelpers.h"

#include "report/model/kivReport.Core.Storage.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kivReport;

namespace {

const TDateTime kRiNow = 46370.4375;

std::unique_ptr<TkrReport> RiLoad()
{
  const QString file = QString::fromUtf8(KIV_RENDER_DATA_DIR) + QStringLiteral("/invoice.krp");
  if (qEnvironmentVariableIsSet("KIV_RENDER_WRITE_GOLDEN"))
    TkrReportStorage::SaveToFile(riInvoice::RiBuildInvoiceReport().get(), file);
  InitializeKivReportModel();
  QStringList notes;
  auto r = TkrReportStorage::LoadFromFile(file, &notes);
  riInvoice::RiRegisterData(r.get(), 40, 12, 30, 59);
  return r;
}

// The amount after APrefix in the page's texts, in cents; -1 when there is none.
int64_t RiAmount(const TkrRenderedPage &APage, const QString &APrefix)
{
  for (const TkrDrawItem &i : APage.Items())
    if (i.Kind == TkrDrawKind::kdkText && i.Text.startsWith(APrefix)) {
      QString n = i.Text.mid(APrefix.size()).trimmed();
      n.remove(QLatin1Char('.'));
      const int comma = n.indexOf(QLatin1Char(','));
      const QString whole = comma < 0 ? n : n.left(comma);
      const QString frac = comma < 0 ? QString() : (n.mid(comma + 1) + QStringLiteral("00")).left(2);
      return whole.toLongLong() * 100 + (frac.isEmpty() ? 0 : frac.toLongLong());
    }
  return -1;
}

} // namespace

TEST(RenderInvoice, RoadTestPagesTotalsAndGoldenPages)
{
  auto report = RiLoad();
  riInvoice::TRiMeasurer measurer;
  auto result = TkrRenderEngine::Render(report.get(), kRiNow, &measurer);
  EXPECT_TRUE(result->Warnings().isEmpty()) << result->Warnings().join('\n').toStdString();
  ASSERT_EQ(result->Count(), 14);
  const int middle = result->Count() / 2;
  RtExpectGolden(QStringLiteral("invoice-first"), result->GetPage(0)->Dump());
  RtExpectGolden(QStringLiteral("invoice-middle"), result->GetPage(middle)->Dump());
  RtExpectGolden(QStringLiteral("invoice-last"), result->GetPage(result->Count() - 1)->Dump());
  const double s = 1.0 / 250;
  for (int p : {0, middle, result->Count() - 1}) {
    const TkrRenderedPage *page = result->GetPage(p);
    RtPaint(page->Items(), s, int(page->Width() * s), int(page->Height() * s))
        .save(RtArtefactsDir() + QStringLiteral("/render-invoice-%1.png").arg(p + 1));
  }

  // Every page's carry-over is the one before plus the page sum before; the grand total is the
  // last carry-over plus the last page sum.
  int64_t carry = 0;
  for (int p = 0; p < result->Count(); ++p) {
    const TkrRenderedPage &page = *result->GetPage(p);
    EXPECT_EQ(RiAmount(page, QStringLiteral("Übertrag:")), carry) << "page " << p + 1;
    const int64_t pageSum = RiAmount(page, QStringLiteral("Seitensumme:"));
    ASSERT_GE(pageSum, 0);
    carry += pageSum;
  }
  int64_t grand = -1;
  for (int p = 0; p < result->Count() && grand < 0; ++p)
    grand = RiAmount(*result->GetPage(p), QStringLiteral("Gesamt:"));
  EXPECT_EQ(grand, carry);
  // The embedded terms show on the last page, and the watermark is behind every page.
  EXPECT_TRUE(result->GetPage(result->Count() - 1)->Dump().contains("Zahlbar binnen 14 Tagen"));
  for (int p = 0; p < result->Count(); ++p)
    EXPECT_EQ(result->GetPage(p)->Items().front().Source, "#watermark");
}

TEST(RenderInvoice, BrokenFilterAndMissingSourceGiveTheirWarnings)
{
  auto report = RiLoad();
  auto *line = qobject_cast<TkrBand *>(report->FindElement(QStringLiteral("posten")));
  ASSERT_NE(line, nullptr);
  line->Filter = QStringLiteral("Zeilen.Menge / (Zeilen.Pos - 1) >= 0");
  auto *cross = qobject_cast<TkrCrossTabObject *>(report->FindElement(QStringLiteral("kreuz")));
  ASSERT_NE(cross, nullptr);
  cross->DataSource = QStringLiteral("Fehlt");
  riInvoice::TRiMeasurer measurer;
  auto result = TkrRenderEngine::Render(report.get(), kRiNow, &measurer);
  EXPECT_EQ(result->Warnings(),
            (QStringList{QStringLiteral("posten: Filter \"Zeilen.Menge / (Zeilen.Pos - 1) >= 0\": Division durch null."),
                         QStringLiteral("auswertung: kreuz: Datenquelle \"Fehlt\" ist nicht verfügbar.")}));
  // The dropped first line is not printed; the others are.
  for (const TkrDrawItem &i : result->GetPage(0)->Items())
    if (i.Source == "pos") {
      EXPECT_EQ(i.Text, "2");
      break;
    }
}
