// kiv_bench_report_layout: page layout and pagination of a long invoice run.
//  1. The 1,000-page invoice run: 50,000 line rows in 2,000 orders from a generated CSV, with a
//     group header and footer per order, notes as details, a carry-over in the page header, a
//     page sum in the footer and grand totals, rendered to the display list with the fixed
//     measurer. Prints pages, time (budget 2 s on one core) and peak memory (budget 300 MB).
//  2. The same run at 250 pages: prints the time ratio 1,000 : 250 pages (about 4 when the
//     layout is linear, 16 when the carry-over were recomputed per page).
//  3. A cross-tab over 100,000 rows with n and 4n distinct row keys: prints the ratio.
// Release build; pin with taskset -c N. Run by hand, never by ctest.
#include "RenderInvoiceFixture.h"

#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Model.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace kivReport;
using TBlClock = std::chrono::steady_clock;

namespace {

double BlSeconds(TBlClock::time_point AStart)
{
  return std::chrono::duration<double>(TBlClock::now() - AStart).count();
}

// Best of three renders of the invoice run with AOrders orders of 25 lines; the page count.
double BlInvoice(int AOrders, int &APages)
{
  auto report = riInvoice::RiBuildInvoiceReport(false);
  riInvoice::RiRegisterData(report.get(), AOrders, 25, 20, 59);
  riInvoice::TRiMeasurer measurer;
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = TBlClock::now();
    auto result = TkrRenderEngine::Render(report.get(), 46370.4375, &measurer);
    best = std::min(best, BlSeconds(t0));
    APages = result->Count();
    if (!result->Warnings().isEmpty())
      std::printf("warnings: %s\n", qPrintable(result->Warnings().join(QStringLiteral(" | "))));
  }
  return best;
}

double BlCrossTab(int AKeys)
{
  InitializeKivReportModel();
  TkrReport report;
  auto source = std::make_shared<TkrMemoryDataSource>(QStringLiteral("X"));
  source->AddField(QStringLiteral("r"), TkrFieldType::kftInteger)
      .AddField(QStringLiteral("c"), TkrFieldType::kftInteger)
      .AddField(QStringLiteral("v"), TkrFieldType::kftFloat);
  riInvoice::TRiRandom rng(AKeys);
  for (int i = 0; i < 100000; ++i)
    source->AddRow({rng.Below(AKeys), rng.Below(4), double(rng.Below(1000)) / 8});
  report.RegisterDataSource(source);
  TkrPage *page = report.AddPage(QStringLiteral("seite"));
  TkrBand *band = page->AddBand(TkrBandKind::bkReportTitle, 20000, QStringLiteral("kreuzband"));
  auto *cross = band->AddObject<TkrCrossTabObject>(QStringLiteral("kreuz"));
  cross->SetBounds(0, 0, 180000, 20000);
  cross->DataSource = QStringLiteral("X");
  cross->RowExpr = QStringLiteral("X.r");
  cross->ColumnExpr = QStringLiteral("X.c");
  cross->ValueExpr = QStringLiteral("X.v");
  riInvoice::TRiMeasurer measurer;
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = TBlClock::now();
    auto result = TkrRenderEngine::Render(&report, 46370.4375, &measurer);
    best = std::min(best, BlSeconds(t0));
  }
  return best;
}

} // namespace

int main()
{
  int pages1000 = 0, pages250 = 0;
  const double t1000 = BlInvoice(2000, pages1000);
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("invoice run: %d pages, 50000 lines in 2000 orders: %.3f s (budget 2 s), peak memory %.1f MB "
              "(budget 300 MB)\n",
              pages1000, t1000, double(usage.ru_maxrss) / 1024.0);
  const double t250 = BlInvoice(500, pages250);
  std::printf("invoice run: %d pages: %.3f s; ratio %d : %d pages = %.2f (about 4 when linear)\n", pages250, t250,
              pages1000, pages250, t1000 / t250);
  const double n = BlCrossTab(250), n4 = BlCrossTab(1000);
  std::printf("cross-tab over 100000 rows: 250 keys %.3f s, 1000 keys %.3f s, ratio %.2f\n", n, n4, n4 / n);
  return 0;
}
