// Form filler benchmark: 1,000 text fields on 100 pages filled by name and flattened (target
// <= 1 s on one core); the same form file converted to PDF/A-2B against ghostscript's conversion
// (ratio printed, target <= 0.5); and the conversion of a field whose /Kids name itself n and 4n
// times (time ratio about 4, peak memory printed). Run it by hand; it is never part of ctest.
#include "pdf/core/kivPdf.Document.h"
#include "pdf/write/kivPdf.Forms.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace kivPdf;

namespace {

// A classic file from numbered object bodies (1 catalog, 2 page tree).
QByteArray BenchFormsBuild(const std::map<int, QByteArray> &AObjects)
{
  // The second line holds four bytes above 127, the usual sign to tools that the file is binary.
  // It makes the header 15 bytes long, so the first object starts at offset 15.
  QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  // The map must not be empty, since the highest object number is read from its last key.
  const int max = AObjects.rbegin()->first;
  // -1 marks a number without a body; the table below turns such gaps into free entries.
  std::vector<qsizetype> offsets(static_cast<size_t>(max) + 1, -1);
  for (const auto &[num, body] : AObjects) {
    // Taken before the object is appended, so the offset points at the first digit of "N 0 obj".
    offsets[static_cast<size_t>(num)] = out.size();
    out += QByteArray::number(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(max + 1) + "\n0000000000 65535 f \n";
  for (int i = 1; i <= max; ++i) {
    // An entry must be exactly 20 bytes, because readers find entry N by multiplication. Offset 15
    // becomes "0000000015 00000 n" plus a space and a line feed.
    const qsizetype off = offsets[static_cast<size_t>(i)];
    out += off < 0 ? QByteArray("0000000000 65535 f \n")
                   : QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + QByteArray::number(max + 1) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) +
         "\n%%EOF\n";
  return out;
}

// APages pages with AFields text fields each, NeedAppearances on.
QByteArray BenchFormsFile(int APages, int AFields)
{
  std::map<int, QByteArray> o;
  QByteArray kids, fields;
  // Numbers 1 and 2 are kept for catalog and page tree. With 10 fields a page takes 12 numbers:
  // page 0 is object 3, its content 4, its fields 5 to 14, and page 1 starts at 15.
  int next = 3;
  std::vector<QByteArray> pageBodies;
  for (int p = 0; p < APages; ++p) {
    const int page = next++;
    const int content = next++;
    QByteArray annots;
    for (int f = 0; f < AFields; ++f) {
      const int field = next++;
      // Field and widget share one dictionary, so the same number goes into /Annots and /Fields.
      // The boxes are 20 high and 70 apart: field 0 spans 780 to 800, field 9 spans 150 to 170.
      // From the 13th field on they would lie below the page.
      o[field] = "<< /T (F" + QByteArray::number(p) + "_" + QByteArray::number(f) + ") /FT /Tx /Type /Annot /Subtype /Widget "
                 "/F 4 /P " + QByteArray::number(page) + " 0 R /Rect [50 " + QByteArray::number(780 - f * 70) + " 300 " +
                 QByteArray::number(800 - f * 70) + "] >>";
      annots += QByteArray::number(field) + " 0 R ";
      fields += QByteArray::number(field) + " 0 R ";
    }
    o[page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << >> /Contents " +
              QByteArray::number(content) + " 0 R /Annots [" + annots + "] >>";
    o[content] = "<< /Length 0 >>\nstream\n\nendstream";
    kids += QByteArray::number(page) + " 0 R ";
  }
  o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) /NeedAppearances true >> >>";
  o[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(APages) + " >>";
  return BenchFormsBuild(o);
}

// Object 4 lists itself AN times as its own child. A walk that does not remember visited fields
// would never end, and one that does still has to pass over AN entries.
QByteArray BenchFormsSelfKids(int AN)
{
  QByteArray kids;
  kids.reserve(AN * 7);
  for (int i = 0; i < AN; ++i)
    kids += "4 0 R ";
  std::map<int, QByteArray> o;
  o[1] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>";
  o[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  o[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << >> >>";
  o[4] = "<< /T (Schleife) /FT /Tx /Kids [" + kids + "] >>";
  return BenchFormsBuild(o);
}

// Returns the fastest run in milliseconds, as the minimum is least disturbed by other load. With
// ARuns of 0 it returns 1e300.
double BenchFormsBest(int ARuns, const std::function<void()> &AWork)
{
  double best = 1e300;
  for (int i = 0; i < ARuns; ++i) {
    QElapsedTimer t;
    t.start();
    AWork();
    best = std::min(best, t.nsecsElapsed() / 1e6);
  }
  return best;
}

// Reads the peak resident memory of the whole process from Linux's status file, or -1 where that
// is not available. The value never falls, so it covers everything run before the call.
long BenchFormsPeakKb()
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const int runs = 3;
  const QByteArray form = BenchFormsFile(100, 10);
  std::vector<QString> names;
  {
    auto doc = TpdfDocument::LoadFromBytes(form);
    for (const TpdfField &f : PdfReadFormFields(doc.get()))
      names.push_back(f.FullName);
  }
  // Filling and flattening change the document, so every run loads it afresh; loading and saving
  // are therefore part of the time.
  const double fill = BenchFormsBest(runs, [&] {
    auto doc = TpdfDocument::LoadFromBytes(form);
    TpdfFormFiller filler(doc.get(), nullptr);
    for (const QString &n : names)
      filler.SetText(n, QStringLiteral("Wert ") + n);
    filler.Flatten();
    filler.Finish();
    doc->SaveToBytes();
  });
  std::printf("fill+flatten %zu fields on 100 pages %9.1f ms (target <= 1000 ms)\n", names.size(), fill);

  QTemporaryDir dir;
  const QString in = dir.filePath("form.pdf");
  QFile f(in);
  if (f.open(QIODevice::WriteOnly)) {
    f.write(form);
    f.close();
  }
  const double ours = BenchFormsBest(runs, [&] {
    auto doc = TpdfDocument::LoadFromBytes(form);
    ConvertToPdfAPart(doc.get(), 2);
    doc->SaveToBytes();
  });
  // Stays -1 without ghostscript, and the ratio is then printed as -1 too.
  double gs = -1;
  if (!QStandardPaths::findExecutable("gs").isEmpty())
    gs = BenchFormsBest(runs, [&] {
      QProcess p;
      p.start("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-dPDFA=2", "-dPDFACompatibilityPolicy=1", "-sColorConversionStrategy=RGB",
                     "-sDEVICE=pdfwrite", "-o", dir.filePath("gs.pdf"), in});
      p.waitForFinished(600000);
    });
  std::printf("convert form to PDF/A-2B %9.1f ms   gs %9.1f ms   ratio %.3f (target <= 0.5)\n", ours, gs,
              gs > 0 ? ours / gs : -1.0);

  double ms[2];
  const int n = 250000;
  for (int k = 0; k < 2; ++k) {
    // Built outside the timed work, so only loading and conversion count. Linear work gives a
    // ratio near 4, quadratic work one near 16.
    const QByteArray data = BenchFormsSelfKids(k == 0 ? n : 4 * n);
    ms[k] = BenchFormsBest(runs, [&] {
      auto doc = TpdfDocument::LoadFromBytes(data);
      ConvertToPdfAPart(doc.get(), 2);
    });
  }
  std::printf("self-referencing kids n=%d %9.1f ms   4n %9.1f ms   ratio %.2f (about 4)   peak %ld kB\n", n, ms[0], ms[1],
              ms[0] > 0 ? ms[1] / ms[0] : -1.0, BenchFormsPeakKb());
  return 0;
}
