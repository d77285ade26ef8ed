// Extracts the text of every page of a multi-page, text-heavy PDF with real embedded fonts
// (written by Qt, rewritten by qpdf) and compares with "pdftotext" on the same file.
// Usage: kiv_bench_pdf_text [pages] [runs]
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Font.h"
#include "pdf/core/kivPdf.Text.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kivPdf;

namespace {

// Builds the PDF in memory. The fonts rotate by page and the numbers vary by page and line, so the
// text is not the same on every page.
QByteArray MakeDocument(int APages)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  // At 72 dpi one painter unit is one point, so the 11-unit line step below suits the 8-point
  // font.
  writer.setResolution(72);
  QPainter painter(&writer);
  const char *families[] = {"DejaVu Sans", "Liberation Serif", "DejaVu Sans Mono"};
  for (int p = 0; p < APages; ++p) {
    // The writer already starts on its first page; calling newPage for p = 0 too would leave a
    // blank one in front.
    if (p > 0) writer.newPage();
    QFont font(families[p % 3]);
    font.setPointSizeF(8);
    painter.setFont(font);
    for (int line = 0; line < 70; ++line)
      painter.drawText(40, 40 + line * 11,
                       QStringLiteral("Seite %1, Zeile %2: Position %3 Größe × Menge = %4,%5 € (Übertrag)")
                           .arg(p + 1)
                           .arg(line + 1)
                           .arg((p * 37 + line * 11) % 10000)
                           .arg((p * 13 + line) % 997)
                           .arg(line % 100, 2, 10, QLatin1Char('0')));
  }
  // Ending the painter completes the PDF in the buffer, so it has to happen before bytes is
  // returned.
  painter.end();
  return bytes;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty, which main
// ensures with at least one run. An even count gives the upper middle value: index 2 of 4.
double Median(std::vector<double> AValues)
{
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
  // Must precede QGuiApplication, which picks its platform plugin on construction. Offscreen needs
  // no display; a value already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  const QString qpdf = QStandardPaths::findExecutable("qpdf");
  const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
  if (qpdf.isEmpty() || pdftotext.isEmpty()) {
    std::fprintf(stderr, "qpdf or pdftotext not found\n");
    return 2;
  }
  QTemporaryDir dir;
  const QString written = dir.path() + "/qt.pdf";
  const QString path = dir.path() + "/text.pdf";
  {
    QFile f(written);
    if (!f.open(QIODevice::WriteOnly) || f.write(MakeDocument(pages)) < 0) return 2;
  }
  // Packs objects into object streams, so loading has to unpack those too.
  if (QProcess::execute(qpdf, {"--object-streams=generate", written, path}) != 0) return 2;
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) return 2;
  // Read once before the clock starts: our figure covers parsing and extraction from memory, while
  // the pdftotext figure includes process start, file reading and writing the output.
  const QByteArray data = in.readAll();

  std::vector<double> oursMs, popplerMs;
  int64_t chars = 0;
  for (int r = 0; r < runs; ++r) {
    QElapsedTimer t;
    t.start();
    auto doc = TpdfDocument::LoadFromBytes(data);
    TpdfTextExtractor extractor(doc.get());
    // Reset in each run, so the printed total is that of one pass.
    chars = 0;
    for (int i = 0; i < doc->PageCount(); ++i) chars += extractor.Extract(doc->GetPage(i))->Chars().size();
    oursMs.push_back(t.nsecsElapsed() / 1e6);

    t.restart();
    QProcess p;
    p.start(pdftotext, {"-raw", "-enc", "UTF-8", path, dir.path() + "/out.txt"});
    // -1 turns off the default 30-second timeout, so a long extraction is timed to its end.
    p.waitForFinished(-1);
    popplerMs.push_back(t.nsecsElapsed() / 1e6);
    if (p.exitCode() != 0) {
      std::fprintf(stderr, "pdftotext failed\n");
      return 1;
    }
  }
  const double a = Median(oursMs), b = Median(popplerMs);
  std::printf("file: %d pages, %lld bytes, %lld characters, embedded TrueType subsets\n", pages,
              static_cast<long long>(data.size()), static_cast<long long>(chars));
  std::printf("kivPdf load + extract every page: %.1f ms (median of %d)\n", a, runs);
  std::printf("pdftotext -raw:                   %.1f ms (median of %d)\n", b, runs);
  // Below 1 means ours took less time; a tie counts as met.
  std::printf("ratio ours / pdftotext: %.3f  (%s)\n", a / b, a <= b ? "target met" : "SLOWER than pdftotext");
  return 0;
}
