// kiv_bench_report_output: a 1,000-page invoice (header, 30 rows a page, footer with page number
// and carry-over) through font registration, measuring with the shared measurer, painting the
// PDF with QPdfWriter and the post-pass, each timed on its own; then the same table built by
// ReportLab's platypus (bench/report/reportlab_invoice.py) and the ratio. Also the time of one
// 150-dpi page PNG. Run by hand: kiv_bench_report_output [pages]; never part of ctest.
#include "report/output/kivReport.Rendering.Fonts.h"
#include "report/output/kivReport.Rendering.Painting.h"
#include "report/output/kivReport.Rendering.Pdf.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

using namespace kivReport;

namespace {

constexpr int kBoRows = 30;

TkrDrawItem BoText(const QString &AText, TkrLength ALeft, TkrLength ATop, TkrLength AWidth, double ASize, bool ABold = false)
{
  TkrDrawItem item;
  item.Kind = TkrDrawKind::kdkText;
  item.Text = AText;
  item.FontFamily = QStringLiteral("Roboto");
  item.FontSize = ASize;
  item.Bold = ABold;
  item.Left = ALeft;
  item.Top = ATop;
  item.Width = AWidth;
  item.Height = 6000;
  item.TextColor = 0xFF000000;
  item.WordWrap = true;
  return item;
}

std::unique_ptr<TkrRenderedReport> BoInvoice(int APages)
{
  auto report = std::make_unique<TkrRenderedReport>(QStringLiteral("Rechnung"));
  double carry = 0;
  int row = 0;
  for (int p = 0; p < APages; ++p) {
    TkrRenderedPage *page = report->AddPage(210000, 297000);
    page->Add(BoText(QStringLiteral("Rechnung 2026-0815"), 15000, 12000, 180000, 16, true));
    if (p > 0)
      page->Add(BoText(QStringLiteral("Übertrag: %1 €").arg(carry, 0, 'f', 2), 15000, 24000, 180000, 9));
    TkrLength y = 32000;
    for (const auto &[x, h] : {std::pair{15000, "Pos"}, {30000, "Artikel"}, {120000, "Menge"}, {150000, "Betrag"}})
      page->Add(BoText(QString::fromUtf8(h), x, y, 30000, 10, true));
    y += 7000;
    for (int r = 0; r < kBoRows; ++r, ++row) {
      const double amount = (row % 97) * 1.25 + 3;
      carry += amount;
      page->Add(BoText(QString::number(row + 1), 15000, y, 14000, 9));
      page->Add(BoText(QStringLiteral("Schraube M%1 verzinkt, Packung zu %2 Stück").arg(3 + row % 8).arg(10 * (row % 5 + 1)), 30000, y, 88000, 9));
      page->Add(BoText(QString::number(row % 13 + 1), 120000, y, 28000, 9));
      page->Add(BoText(QStringLiteral("%1 €").arg(amount, 0, 'f', 2), 150000, y, 45000, 9));
      y += 7500;
    }
    page->Add(BoText(QStringLiteral("Übertrag: %1 €").arg(carry, 0, 'f', 2), 15000, 275000, 100000, 9));
    page->Add(BoText(QStringLiteral("Seite %1 von %2").arg(p + 1).arg(APages), 160000, 275000, 35000, 8));
  }
  return report;
}

} // namespace

int main(int argc, char **argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
  QElapsedTimer t;

  t.start();
  int fonts = KrRegisterAppFonts();
  if (fonts == 0)
    fonts = KrRegisterFontFolder(QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF"));
  const double tFonts = t.nsecsElapsed() / 1e6;

  auto report = BoInvoice(pages);
  t.restart();
  int64_t total = 0;
  TkrQtTextMeasurer *measurer = KrSharedTextMeasurer();
  for (int p = 0; p < report->Count(); ++p)
    for (const TkrDrawItem &item : report->GetPage(p)->Items())
      total += measurer->MeasureHeight(item);
  const double tMeasure = t.nsecsElapsed() / 1e6;

  t.restart();
  const QByteArray raw = KrPaintReportPdf(*report);
  const double tPaint = t.nsecsElapsed() / 1e6;
  t.restart();
  const QByteArray pdf = KrFinishReportPdf(raw, *report);
  const double tPost = t.nsecsElapsed() / 1e6;
  QFile out(QStringLiteral("bench-report-output.pdf"));
  if (out.open(QIODevice::WriteOnly))
    out.write(pdf);
  out.close();

  const int pngs = 20;
  double tRaster = 0, tEncode = 0;
  qint64 pngBytes = 0;
  for (int i = 0; i < pngs; ++i) {
    t.restart();
    const QImage img = KrRenderPageImage(*report->GetPage(i % report->Count()), 150.0 / 25400);
    tRaster += t.nsecsElapsed() / 1e6;
    t.restart();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // opaque pages: RGB without alpha, and the fast zlib level (quality 80 is level 1)
    img.convertToFormat(QImage::Format_RGB32).save(&buf, "PNG", 80);
    pngBytes += bytes.size();
    tEncode += t.nsecsElapsed() / 1e6;
  }
  tRaster /= pngs;
  tEncode /= pngs;
  const double tPng = tRaster + tEncode;

  const double ours = tFonts + tMeasure + tPaint + tPost;
  std::printf("pages %d, %d font files, measured %lld um in total, PDF %lld bytes\n", pages, fonts,
              static_cast<long long>(total), static_cast<long long>(pdf.size()));
  std::printf("fonts     %9.1f ms\nmeasuring %9.1f ms\npainting  %9.1f ms\npost-pass %9.1f ms\nall       %9.1f ms\n", tFonts,
              tMeasure, tPaint, tPost, ours);
  std::printf("page PNG at 150 dpi: %.1f ms (target <= 20 ms): painting %.1f ms, PNG encoding %.1f ms, %lld bytes a page\n", tPng, tRaster, tEncode,
              static_cast<long long>(pngBytes / pngs));

  const QString script = QStringLiteral(KIV_BENCH_OUTPUT_DIR "/reportlab_invoice.py");
  QProcess rl;
  t.restart();
  rl.start(QStringLiteral("/usr/bin/python3"), {script, QString::number(pages), QString::number(kBoRows), QStringLiteral("bench-reportlab.pdf")});
  if (!rl.waitForFinished(-1) || rl.exitCode() != 0) {
    std::printf("ReportLab run failed: %s\n", rl.readAllStandardError().constData());
    return 1;
  }
  const double tRl = t.nsecsElapsed() / 1e6;
  std::printf("ReportLab %9.1f ms\nratio ours/ReportLab %.2f (target <= 1)\n", tRl, ours / tRl);
  return 0;
}
