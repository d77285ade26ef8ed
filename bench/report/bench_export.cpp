// kiv_bench_report_export: the exports of a 1,000-page invoice run, each timed: HTML, RTF, CSV,
// XLSX (against openpyxl in write-only mode writing the same grid, ratio printed, target <= 0.5),
// the text grid at n and 4n pieces (ratio printed, about 4 when it stays n log n), and printing
// the run to a file (vector) against the plain report PDF (target <= PDF time + 10 %).
// Run by hand: kiv_bench_report_export [pages]; never part of ctest.
#include "report/output/kivReport.Export.h"
#include "report/output/kivReport.Printing.Cups.h"
#include "report/output/kivReport.Rendering.Fonts.h"
#include "report/output/kivReport.Rendering.Pdf.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace kivReport;

namespace {

// Generates rendered reports directly as draw items, without the layout engine, and feeds them to
// the exporters one after another. One invoice report serves HTML, RTF, CSV, XLSX, PDF and
// printing, so their times compare; a second generator makes jittered grids for the scaling test.
// A single timer is restarted before each measured call and read straight after it, so setup must
// stay outside that pair. Intermediate files live in a temporary folder that is removed at exit.
TkrDrawItem BeText(const QString &AText, TkrLength ALeft, TkrLength ATop, TkrLength AWidth, double ASize, bool ABold = false) {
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

// The invoice run: header, 30 rows a page with four columns, carry-over and page footer.
std::unique_ptr<TkrRenderedReport> BeInvoice(int APages) {
  auto report = std::make_unique<TkrRenderedReport>(QStringLiteral("Rechnung"));
  double carry = 0;
  // Runs on across pages, so page 2 starts at position 31.
  int row = 0;
  for (int p = 0; p < APages; ++p) {
    TkrRenderedPage *page = report->AddPage(210000, 297000);
    page->Add(BeText(QStringLiteral("Rechnung 2026-0815"), 15000, 12000, 180000, 16, true));
    TkrLength y = 32000;
    for (const auto &[x, h] : {std::pair{15000, "Pos"}, {30000, "Artikel"}, {120000, "Menge"}, {150000, "Betrag"}})
      page->Add(BeText(QString::fromUtf8(h), x, y, 30000, 10, true));
    y += 7000;
    for (int r = 0; r < 30; ++r, ++row) {
      // Amounts cycle from 3.00 to 123.00 every 97 rows. They are multiples of 0.25, which a
      // double holds exactly, so the running sum gathers no rounding error.
      const double amount = (row % 97) * 1.25 + 3;
      carry += amount;
      page->Add(BeText(QString::number(row + 1), 15000, y, 14000, 9));
      page->Add(BeText(QStringLiteral("Schraube M%1 verzinkt, Packung zu %2 Stück").arg(3 + row % 8).arg(10 * (row % 5 + 1)), 30000, y, 88000, 9));
      page->Add(BeText(QString::number(row % 13 + 1), 120000, y, 28000, 9));
      page->Add(BeText(QLocale(QLocale::German).toString(amount, 'f', 2) + QStringLiteral(" €"), 150000, y, 45000, 9));
      // The last of 30 rows starts at 256500 and ends at 262500, clear of the footer at 275000.
      y += 7500;
    }
    // The sum already includes this page's rows: page 1 prints 633.75. It is never reset, so later
    // pages carry everything before them.
    page->Add(BeText(QStringLiteral("Übertrag: %1 €").arg(carry, 0, 'f', 2), 15000, 275000, 100000, 9));
    page->Add(BeText(QStringLiteral("Seite %1 von %2").arg(p + 1).arg(APages), 160000, 275000, 35000, 8));
  }
  return report;
}

// APieces texts on pages of 100 rows x 10 columns, left and top jittered within the tolerances.
std::unique_ptr<TkrRenderedReport> BePieces(int APieces) {
  auto report = std::make_unique<TkrRenderedReport>(QStringLiteral("Raster"));
  TkrRenderedPage *page = nullptr;
  for (int i = 0; i < APieces; ++i) {
    // True at i = 0 as well, so the page pointer is set before its first use.
    if (i % 1000 == 0)
      page = report->AddPage(210000, 297000);
    const int k = i % 1000;
    // For i = 1234, k is 234, which is column 4 and row 23: left is 10000 + 76000 + 1138 = 87138
    // and top is 5000 + 64400 + 442 = 69842. The left jitter stays below 1500, so a 15000 wide
    // text never reaches the next column 19000 further on.
    page->Add(BeText(QString::number(i), 10000 + (k % 10) * 19000 + (i * 7) % 1500, 5000 + (k / 10) * 2800 + (i * 13) % 600,
                     15000, 6));
  }
  return report;
}

double BeMs(QElapsedTimer &ATimer) { return ATimer.nsecsElapsed() / 1e6; }

} // namespace

int main(int argc, char **argv) {
  // The final 0 keeps a platform already set in the environment; it must run before the
  // application object is built.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  // atoi gives 0 for text that is no number, which becomes one page rather than the default 1000.
  const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
  // BeText asks for Roboto, so fonts are registered before any export; the folder is only the
  // fallback when the first call registers nothing.
  if (KrRegisterAppFonts() == 0)
    KrRegisterFontFolder(QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF"));
  QTemporaryDir dir;
  const auto report = BeInvoice(pages);
  QElapsedTimer t;

  t.start();
  const QString html = KrExportHtml(*report);
  const double tHtml = BeMs(t);
  t.restart();
  const QString rtf = KrExportRtf(*report);
  const double tRtf = BeMs(t);
  t.restart();
  const QString csv = KrExportCsv(*report);
  const double tCsv = BeMs(t);
  t.restart();
  const QByteArray xlsx = KrExportXlsxBytes(*report);
  const double tXlsx = BeMs(t);
  std::printf("pages %d\nHTML %9.1f ms (%lld chars)\nRTF  %9.1f ms (%lld chars)\nCSV  %9.1f ms (%lld chars)\n"
              "XLSX %9.1f ms (%lld bytes)\n",
              pages, tHtml, (long long)html.size(), tRtf, (long long)rtf.size(), tCsv, (long long)csv.size(), tXlsx,
              (long long)xlsx.size());

  // openpyxl, write-only, the same grid (strings and numbers as the number test decides).
  const TkrTextGrid grid = KrTextGrid(*report);
  const QString gridFile = dir.filePath(QStringLiteral("grid.tsv"));
  {
    // The inner block closes the file, and so flushes it, before Python opens it.
    QFile f(gridFile);
    if (f.open(QIODevice::WriteOnly)) {
      for (const auto &row : grid.Rows) {
        QStringList cells;
        for (const QString &cell : row) {
          double v = 0;
          // The prefix carries the cell type to Python: 0.5 travels as "n0.5", while an empty cell
          // becomes a bare "s" and is read back as None. QString::number ignores the locale, so
          // float() can parse the text. Tabs and line breaks separate cells and rows, so generated
          // texts must not contain them.
          cells << (KrExportIsNumber(cell, &v) ? QStringLiteral("n") + QString::number(v, 'g', 15) : QStringLiteral("s") + cell);
        }
        f.write(cells.join(QLatin1Char('\t')).toUtf8() + '\n');
      }
    }
  }
  QProcess py;
  // The script starts its own clock after reading the rows, so interpreter start, import and
  // parsing don't count against openpyxl. Its only standard output is that time in milliseconds.
  py.start(QStringLiteral("/usr/bin/python3"),
           {QStringLiteral("-c"),
            QStringLiteral("import sys,time,openpyxl\n"
                           "rows=[[(float(c[1:]) if c[:1]=='n' else c[1:]) if c not in ('s','') else None for c in l.rstrip('\\n').split('\\t')]"
                           " for l in open(sys.argv[1],encoding='utf-8')]\n"
                           "t=time.perf_counter()\n"
                           "wb=openpyxl.Workbook(write_only=True); ws=wb.create_sheet('Bericht')\n"
                           "for r in rows: ws.append(r)\n"
                           "wb.save(sys.argv[2])\n"
                           "print((time.perf_counter()-t)*1000)\n"),
            gridFile, dir.filePath(QStringLiteral("openpyxl.xlsx"))});
  // Waits up to ten minutes. A failed start, a timeout or a script error such as a missing
  // openpyxl ends in the else branch, and the remaining measurements still run.
  if (py.waitForFinished(600000) && py.exitCode() == 0) {
    const double tPy = QString::fromUtf8(py.readAllStandardOutput()).trimmed().toDouble();
    std::printf("openpyxl %9.1f ms; XLSX ratio %.2f (target <= 0.5)\n", tPy, tPy > 0 ? tXlsx / tPy : 0.0);
  } else {
    std::printf("openpyxl failed: %s\n", py.readAllStandardError().constData());
  }

  // Both inputs are built before the timer restarts. For n log n work the expected ratio is 4 x ln
  // 200000 / ln 50000, about 4.5; quadratic work would give 16.
  const auto small = BePieces(50000), large = BePieces(200000);
  t.restart();
  // Only the row count is kept, so the time also covers destroying the temporary grid.
  const size_t rowsSmall = KrTextGrid(*small).Rows.size();
  const double tSmall = BeMs(t);
  t.restart();
  const size_t rowsLarge = KrTextGrid(*large).Rows.size();
  const double tLarge = BeMs(t);
  std::printf("text grid 50000 pieces %8.1f ms (%zu rows), 200000 pieces %8.1f ms (%zu rows), ratio %.2f (about 4)\n",
              tSmall, rowsSmall, tLarge, rowsLarge, tLarge / tSmall);

  t.restart();
  const QByteArray pdf = KrReportPdfBytes(*report);
  const double tPdf = BeMs(t);
  TkrCupsPrintBackend backend;
  TkrPrintSettings s = TkrPrintSettings::Default();
  // The output file makes this a print to file, kept in the temporary folder. Settings and backend
  // are ready before the restart, so only Print itself is timed.
  s.OutputFile = dir.filePath(QStringLiteral("druck.pdf"));
  t.restart();
  backend.Print(*report, s);
  const double tPrint = BeMs(t);
  std::printf("report PDF %9.1f ms, print to file %9.1f ms, ratio %.2f (target <= 1.10)\n", tPdf, tPrint, tPrint / tPdf);
  return 0;
}
