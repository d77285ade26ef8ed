// Tagged PDF writing: (1) pages of tagged text boxes (a heading and five paragraphs each) drawn
// with the canvas, fonts finished, the structure tree saved and the document serialised;
// (2) WrapText of one long word at two sizes (the times should grow about linearly);
// (3) ElementAt on a page with many tagged elements.
// Usage: kiv_bench_pdf_tagged [pages] [elements]
#include "pdf/core/kivPdf.Document.h"
#include "pdf/write/kivPdf.Canvas.h"
#include "pdf/write/kivPdf.StructTree.h"
#include "pdf/write/kivPdf.Writer.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

using namespace kivPdf;

namespace {

const char *kBenchFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *kBenchBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// High-water mark of the whole process, in kilobytes on Linux. It never falls again, so main reads
// it right after the page run, before the other two benchmarks can raise it.
long PeakKb()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Returns the elapsed milliseconds and puts the size of the serialised document into ABytes. The
// clock starts ahead of the document and the fonts, so font loading and page insertion count as
// well.
double BenchPages(int APages, qint64 &ABytes)
{
  QElapsedTimer t;
  t.start();
  TpdfDocument doc;
  TpdfWriterFonts fonts;
  TpdfWriterFont *regular = fonts.FromFile(kBenchFont, 0);
  TpdfWriterFont *bold = fonts.FromFile(kBenchBold, 0);
  for (int i = 0; i < APages; ++i)
    doc.InsertPage(i, TpdfRect{0, 0, 595, 842});
  TpdfStructTree tree(&doc);
  TpdfStructElement *document = tree.Root()->AddElement("Document");
  const QString para = "Dieser Absatz steht als Blocksatz in einem Kasten und wird von der Zeichenfläche umbrochen, "
                       "Wort für Wort gesetzt und als Strukturelement mit eigener MCID eingetragen.";
  for (int p = 0; p < APages; ++p) {
    TpdfCanvas c(&fonts, doc.GetPage(p));
    TpdfStructElement *sect = document->AddElement("Sect");
    double y = 770;
    TpdfStructElement *h = sect->AddElement("H1");
    c.SetFont(bold, 16);
    c.BeginTag(h);
    // y is the top edge of the next box. TextBox's result is taken as the height used, so
    // subtracting it plus a gap of 8 moves y down towards the bottom margin at 72.
    y -= c.TextBox(TpdfRect{72, 72, 523, y}, QString("Abschnitt %1").arg(p + 1), TpdfTextAlign::taLeft, 1.3) + 8;
    c.EndTag();
    c.SetFont(regular, 11);
    for (int i = 0; i < 5; ++i) {
      TpdfStructElement *e = sect->AddElement("P");
      c.BeginTag(e);
      y -= c.TextBox(TpdfRect{72, 72, 523, y}, para, TpdfTextAlign::taJustify, 1.3) + 6;
      c.EndTag();
    }
    // The page number is marked as an artifact, which keeps it out of the structure tree: no
    // element is created for it.
    c.BeginArtifact("Pagination");
    c.Text(500, 40, QString::number(p + 1));
    c.EndArtifact();
    c.Finish();
  }
  fonts.Finish();
  tree.Save();
  ABytes = doc.SaveToBytes().size();
  return t.nsecsElapsed() / 1e6;
}

// The caller must have set a font on C. The word is built before the clock starts, so only the
// wrapping is timed.
double BenchWrap(TpdfCanvas &C, int ALength)
{
  QString word;
  word.reserve(ALength);
  // Whole blocks of ten are appended, so the length rounds up: 1048576 becomes 1048580, while
  // 256000 is met exactly.
  while (word.size() < ALength)
    word += QStringLiteral("abcdefghij");
  QElapsedTimer t;
  t.start();
  const QStringList lines = C.WrapText(word, 200);
  const double ms = t.nsecsElapsed() / 1e6;
  std::printf("  WrapText of a %d-character word: %zd lines, %.1f ms\n", ALength, lines.size(), ms);
  return ms;
}

} // namespace

int main(int argc, char **argv)
{
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int elements = argc > 2 ? std::atoi(argv[2]) : 10000;

  qint64 bytes = 0;
  // Runs as its own statement because printf arguments have no fixed evaluation order, and bytes
  // must be filled before it is read.
  const double pagesMs = BenchPages(pages, bytes);
  std::printf("%d tagged pages (heading + 5 justified paragraphs each), fonts finished, tree saved, file written: "
              "%.0f ms, %lld bytes (target <= 2000 ms for 1000 pages); peak memory %ld KB\n",
              pages, pagesMs, static_cast<long long>(bytes), PeakKb());

  {
    TpdfDocument doc;
    TpdfWriterFonts fonts;
    TpdfCanvas c(&fonts, doc.InsertPage(0, TpdfRect{0, 0, 595, 842}));
    c.SetFont(fonts.FromFile(kBenchFont, 0), 11);
    const double small = BenchWrap(c, 250 * 1024);
    const double large = BenchWrap(c, 1024 * 1024);
    // The lengths differ by 1048576 / 256000 = 4.1, so linear wrapping gives about 4 and quadratic
    // wrapping about 17.
    std::printf("WrapText 1 MB / 250 KB time ratio: %.2f (target about 4)\n", large / small);
  }

  {
    TpdfDocument doc;
    TpdfPage *page = doc.InsertPage(0, TpdfRect{0, 0, 595, 842});
    QByteArray content;
    for (int i = 0; i < elements; ++i) {
      // A grid of 100 columns, 5 apart, with rows 8 apart; each rectangle is 4 by 6, leaving gaps.
      // Element 5050 sits at x 250, y 400.
      const int x = (i % 100) * 5, y = (i / 100) * 8;
      content += "/P <</MCID " + QByteArray::number(i) + ">> BDC " + QByteArray::number(x) + " " +
                 QByteArray::number(y) + " 4 6 re f EMC\n";
    }
    page->SetContentData(content, true);
    TpdfStructTree tree(&doc);
    TpdfStructElement *document = tree.Root()->AddElement("Document");
    // The MCID i must match the one written into the content stream above, as it ties the element
    // to its rectangle.
    for (int i = 0; i < elements; ++i)
      document->AddElement("P")->AddContent(0, i);
    QElapsedTimer t;
    t.start();
    // The point lies inside rectangle 5050, so at least 5051 elements are needed for one to be
    // there.
    TpdfStructElement *first = tree.ElementAt(0, TpdfPoint{252, 402});
    const double coldMs = t.nsecsElapsed() / 1e6;
    t.restart();
    const int runs = 20;
    TpdfStructElement *hit = nullptr;
    // Scatters the lookups over the grid; some land in gaps, such as r = 4 at (150, 215). hit
    // keeps the last result only: r = 19 at (210, 220), on rectangle 2742.
    for (int r = 0; r < runs; ++r)
      hit = tree.ElementAt(0, TpdfPoint{2 + (r * 37 % 495), 3 + (r * 53 % 790)});
    const double warmMs = t.nsecsElapsed() / 1e6 / runs;
    std::printf("ElementAt on a page of %d elements: %.2f ms with the page analysis, %.2f ms per lookup after it "
                "(target <= 10 ms)%s\n",
                elements, coldMs, warmMs, first && hit ? "" : " [no element found]");
  }
  return 0;
}
