// kiv_bench_report_output: the paginated 1,000-page invoice run (the render road test's fixture:
// 1,750 orders of 25 lines with notes, group heads and sums, carry-over and page sums, then the
// customer table, cross-tab, chart and terms) through font registration, the render engine with
// the shared Qt measurer, painting the PDF with QPdfWriter and the post-pass, each timed on its
// own; then ReportLab's platypus (bench/report/reportlab_invoice.py) printing the same number of
// table rows, and the ratio. Also the time of one 150-dpi page PNG, painted into a kept page image
// and encoded by a kept encoder as the image export does, beside fresh ones per page.
// Run by hand: kiv_bench_report_output [pages]; never part of ctest.
#include "report/output/kivReport.Rendering.Fonts.h"
#include "report/output/kivReport.Rendering.Painting.h"
#include "report/output/kivReport.Rendering.Pdf.h"
#include "report/output/kivReport.Rendering.Png.h"

#include "../../tests/report/render/RenderInvoiceFixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <sys/resource.h>

using namespace kivReport;

namespace {

// With the Qt measurer the invoice fixture prints about 7 orders of 25 lines on 4 pages.
constexpr int kBoLinesPerOrder = 25;
// ReportLab's table fits 30 rows of 7.5 mm on a page.
constexpr int kBoReportLabRows = 30;

// CPU time of this process and of its waited-for children in ms: on a shared, loaded machine the
// wall clock also counts the time the scheduler gives to others; CPU time does not.
double BoProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long BoMinorFaults() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_minflt;
}

// Kernel time of this process in ms: where fresh memory is expensive, its page faults.
double BoSystemMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_stime.tv_sec * 1e3 + ru.ru_stime.tv_usec / 1e3;
}

double BoChildrenCpuMs() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

} // namespace

int main(int argc, char **argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
  QElapsedTimer t;

  double c = BoProcessCpuMs();
  t.start();
  int fonts = KrRegisterAppFonts();
  if (fonts == 0)
    fonts = KrRegisterFontFolder(QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF"));
  const double tFonts = t.nsecsElapsed() / 1e6;
  const double cFonts = BoProcessCpuMs() - c;

  auto source = riInvoice::RiBuildInvoiceReport();
  const int orders = (pages * 7 + 3) / 4;
  // as the layout benchmark: 20 notes (each line filters all notes, so more would time the filter)
  riInvoice::RiRegisterData(source.get(), orders, kBoLinesPerOrder, 20, 59);
  c = BoProcessCpuMs();
  t.restart();
  auto report = TkrRenderEngine::Render(source.get(), 46370.4375, KrSharedTextMeasurer());
  const double tRender = t.nsecsElapsed() / 1e6;
  const double cRender = BoProcessCpuMs() - c;
  if (!report->Warnings().isEmpty())
    std::printf("warnings: %s\n", qPrintable(report->Warnings().join(QStringLiteral(" | "))));

  c = BoProcessCpuMs();
  t.restart();
  const QByteArray raw = KrPaintReportPdf(*report);
  const double tPaint = t.nsecsElapsed() / 1e6;
  const double cPaint = BoProcessCpuMs() - c;
  c = BoProcessCpuMs();
  t.restart();
  const QByteArray pdf = KrFinishReportPdf(raw, *report);
  const double tPost = t.nsecsElapsed() / 1e6;
  const double cPost = BoProcessCpuMs() - c;
  QFile out(QStringLiteral("bench-report-output.pdf"));
  if (out.open(QIODevice::WriteOnly))
    out.write(pdf);
  out.close();

  // Page PNGs as an image export makes them: one kept page image and one kept encoder for all
  // pages. The first page takes fresh memory and is shown apart; then each page is also painted
  // into a fresh image and encoded by a fresh encoder, interleaved on the same pages, for
  // comparison (and both must give the same pixels and bytes).
  const int pngs = 21;
  TkrPageImageRenderer renderer;
  TkrPngEncoder encoder;
  double tRaster = 0, tEncode = 0, tEncode1 = 0, tQtEncode = 0, cRaster = 0, cEncode = 0, cEncode1 = 0;
  double tRasterFresh = 0, cRasterFresh = 0, tEncodeFresh = 0, cEncodeFresh = 0;
  double tFirst = 0, cFirst = 0, kRaster = 0, kRasterFresh = 0;
  long faultsFirst = 0;
  qint64 pngBytes = 0;
  long faults = 0, faultsFresh = 0, faultsEncode = 0, faultsEncodeFresh = 0;
  for (int i = 0; i < pngs; ++i) {
    const TkrRenderedPage &page = *report->GetPage(i % report->Count());
    c = BoProcessCpuMs();
    long f = BoMinorFaults();
    double k = BoSystemMs();
    t.restart();
    const QImage img = renderer.Render(page, 150.0 / 25400);
    const double tr = t.nsecsElapsed() / 1e6;
    const double cr = BoProcessCpuMs() - c;
    const long fr = BoMinorFaults() - f;
    const double kr = BoSystemMs() - k;
    c = BoProcessCpuMs();
    f = BoMinorFaults();
    t.restart();
    const QByteArray bytes = encoder.Encode(img);
    const double te = t.nsecsElapsed() / 1e6;
    const double ce = BoProcessCpuMs() - c;
    const long fe = BoMinorFaults() - f;
    if (i == 0) {
      tFirst = tr + te;
      cFirst = cr + ce;
      faultsFirst = fr + fe;
    } else {
      tRaster += tr;
      cRaster += cr;
      kRaster += kr;
      faults += fr;
      tEncode += te;
      cEncode += ce;
      faultsEncode += fe;
      pngBytes += bytes.size();
    }

    c = BoProcessCpuMs();
    f = BoMinorFaults();
    k = BoSystemMs();
    t.restart();
    const QImage fresh = KrRenderPageImage(page, 150.0 / 25400);
    if (i > 0) {
      tRasterFresh += t.nsecsElapsed() / 1e6;
      cRasterFresh += BoProcessCpuMs() - c;
      kRasterFresh += BoSystemMs() - k;
      faultsFresh += BoMinorFaults() - f;
    }
    c = BoProcessCpuMs();
    f = BoMinorFaults();
    t.restart();
    const QByteArray freshBytes = KrEncodePng(fresh);
    if (i > 0) {
      tEncodeFresh += t.nsecsElapsed() / 1e6;
      cEncodeFresh += BoProcessCpuMs() - c;
      faultsEncodeFresh += BoMinorFaults() - f;
    }
    if (fresh != img || freshBytes != bytes)
      std::printf("page %d: the kept image or encoder gives other pixels or bytes than fresh ones\n", i);

    c = BoProcessCpuMs();
    t.restart();
    const QByteArray oneThread = KrEncodePng(img, 1);
    if (i > 0) {
      tEncode1 += t.nsecsElapsed() / 1e6;
      cEncode1 += BoProcessCpuMs() - c;
    }
    // The strips end on byte boundaries, so the bytes differ with the number of threads; the
    // pixels may not, and they are the painted page's.
    const QImage back = QImage::fromData(bytes, "PNG");
    if (QImage::fromData(oneThread, "PNG") != back)
      std::printf("one-thread PNG decodes to other pixels\n");
    if (back.convertToFormat(QImage::Format_ARGB32) != img.convertToFormat(QImage::Format_ARGB32))
      std::printf("PNG decodes to other pixels than the page image\n");
    // For comparison: Qt's own PNG writer at zlib level 1 (quality 80), one thread.
    t.restart();
    QByteArray qtBytes;
    QBuffer buf(&qtBytes);
    buf.open(QIODevice::WriteOnly);
    img.convertToFormat(QImage::Format_RGB32).save(&buf, "PNG", 80);
    if (i > 0)
      tQtEncode += t.nsecsElapsed() / 1e6;
  }
  const int n = pngs - 1;
  for (double *v : {&tQtEncode, &tEncode1, &tRaster, &tEncode, &cRaster, &cEncode, &cEncode1, &tRasterFresh, &cRasterFresh,
                    &tEncodeFresh, &cEncodeFresh, &kRaster, &kRasterFresh})
    *v /= n;
  const double tPng = tRaster + tEncode;

  const double ours = tFonts + tRender + tPaint + tPost;
  const double oursCpu = cFonts + cRender + cPaint + cPost;
  const int lines = orders * kBoLinesPerOrder;
  std::printf("pages %d (%d lines in %d orders), %d font files, PDF %lld bytes\n", report->Count(), lines, orders, fonts,
              static_cast<long long>(pdf.size()));
  std::printf("          %9s    %9s\n", "wall", "CPU");
  std::printf("fonts     %9.1f ms %9.1f ms\nrendering %9.1f ms %9.1f ms (pagination with the Qt measurer)\n"
              "painting  %9.1f ms %9.1f ms\npost-pass %9.1f ms %9.1f ms\nall       %9.1f ms %9.1f ms\n",
              tFonts, cFonts, tRender, cRender, tPaint, cPaint, tPost, cPost, ours, oursCpu);
  std::printf("page PNG at 150 dpi, kept image and encoder: %.1f ms (target <= 20 ms): painting %.1f ms, PNG encoding %.1f ms (on one thread %.1f ms, Qt's writer %.1f ms), %lld bytes a page\n",
              tPng, tRaster, tEncode, tEncode1, tQtEncode, static_cast<long long>(pngBytes / n));
  std::printf("  CPU: painting %.1f ms (%.1f ms in the kernel, %ld page faults), encoding %.1f ms (all threads, %ld page faults), on one thread %.1f ms\n",
              cRaster, kRaster, faults / n, cEncode, faultsEncode / n, cEncode1);
  std::printf("  fresh image and encoder per page: painting %.1f ms, CPU %.1f ms (%.1f ms in the kernel, %ld page faults); encoding %.1f ms, CPU %.1f ms (%ld page faults)\n",
              tRasterFresh, cRasterFresh, kRasterFresh, faultsFresh / n, tEncodeFresh, cEncodeFresh, faultsEncodeFresh / n);
  std::printf("  first page (fresh memory for both): %.1f ms, CPU %.1f ms (%ld page faults)\n", tFirst, cFirst, faultsFirst);

  const QString script = (QString::fromUtf8(KIV_BENCH_OUTPUT_DIR) + QStringLiteral("/reportlab_invoice.py"));
  QProcess rl;
  const double cChildren = BoChildrenCpuMs();
  t.restart();
  const int rlPages = (lines + kBoReportLabRows - 1) / kBoReportLabRows;
  rl.start(QStringLiteral("/usr/bin/python3"),
           {script, QString::number(rlPages), QString::number(kBoReportLabRows), QStringLiteral("bench-reportlab.pdf")});
  if (!rl.waitForFinished(-1) || rl.exitCode() != 0) {
    std::printf("ReportLab run failed: %s\n", rl.readAllStandardError().constData());
    return 1;
  }
  const double tRl = t.nsecsElapsed() / 1e6;
  const double cRl = BoChildrenCpuMs() - cChildren;
  std::printf("ReportLab %9.1f ms %9.1f ms (%d table rows on %d pages, no groups, notes or summary objects)\n"
              "ratio ours/ReportLab %.2f wall, %.2f CPU (target <= 1)\n",
              tRl, cRl, rlPages * kBoReportLabRows, rlPages, ours / tRl, oursCpu / cRl);
  return 0;
}
