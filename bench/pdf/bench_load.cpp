// Loads every page of a large PDF with object streams and compares with "qpdf --check" on the
// same file. Usage: kiv_bench_pdf [pages] [runs]
#include "pdf/core/kivPdf.Document.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kivPdf;

namespace {

// Builds a flat page tree in which all pages share one font object. Each page adds three objects
// of its own: content stream, link annotation and page dictionary.
QByteArray MakeDocument(int APages)
{
  TpdfDocument doc;
  auto font = std::make_unique<TpdfDict>();
  font->PutName("Type", "Font");
  font->PutName("Subtype", "Type1");
  font->PutName("BaseFont", "Helvetica");
  // The font is moved into the document here, so from now on it is reached only by its number.
  const int32_t fontNum = doc.AddObject(std::move(font));
  TpdfDict *root = doc.DictDict(doc.Catalog(), "Pages");
  const int32_t rootNum = doc.ObjectNumber(root);
  auto *kids = PdfAs<TpdfArray>(root->Get("Kids"));
  for (int p = 0; p < APages; ++p) {
    auto dict = std::make_unique<TpdfDict>();
    dict->PutName("Type", "Page");
    dict->PutRef("Parent", rootNum, 0);
    dict->Put("MediaBox", TpdfRect::Create(0, 0, 595, 842).ToArray());
    auto fonts = std::make_unique<TpdfDict>();
    fonts->PutRef("F1", fontNum, 0);
    auto resources = std::make_unique<TpdfDict>();
    resources->Put("Font", std::move(fonts));
    dict->Put("Resources", std::move(resources));
    // The ' operator moves down by the leading of 12 before it shows its text. The first line
    // therefore sits at 788 and the fortieth at 320.
    QByteArray content = "BT /F1 10 Tf 50 800 Td 12 TL\n";
    for (int line = 0; line < 40; ++line)
      content += "(Seite " + QByteArray::number(p + 1) + ", Zeile " + QByteArray::number(line + 1) +
                 ": Rechnungsposition mit Betrag " + QByteArray::number((p * 37 + line * 11) % 10000) + ",00 EUR) '\n";
    content += "ET\n";
    auto stream = std::make_unique<TpdfStream>();
    PdfSetStreamData(stream.get(), content, true);
    dict->PutRef("Contents", doc.AddObject(std::move(stream)), 0);
    auto link = std::make_unique<TpdfDict>();
    link->PutName("Type", "Annot");
    link->PutName("Subtype", "Link");
    link->Put("Rect", TpdfRect::Create(50, 50, 150, 70).ToArray());
    auto annots = std::make_unique<TpdfArray>();
    annots->Add(doc.AddRef(std::move(link)));
    dict->Put("Annots", std::move(annots));
    kids->Add(doc.AddRef(std::move(dict)));
  }
  // Set once after the loop; the tree has a single level, so the number of kids is the number of
  // pages.
  root->PutInt("Count", kids->Count());
  TpdfSaveOptions opt = TpdfSaveOptions::Default();
  opt.ObjectStreams = true;
  return doc.SaveToBytes(opt);
}

// Takes a copy, so the caller's order is kept. For an even count it returns the upper of the two
// middle values, for example the third smallest of four. The list must not be empty, which main
// ensures with at least one run.
double Median(std::vector<double> AValues)
{
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  // Text that is not a number reads as 0 and is raised to 1, so there is always a page and a run.
  const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
  const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
  const QString qpdf = QStandardPaths::findExecutable("qpdf");
  if (qpdf.isEmpty()) {
    std::fprintf(stderr, "qpdf not found\n");
    // Exit code 2 stands for a failed setup, 1 for a failed qpdf check during the runs.
    return 2;
  }
  QTemporaryDir dir;
  const QString ours = dir.path() + "/ours.pdf";
  const QString path = dir.path() + "/large.pdf";
  {
    // The enclosing block closes the file, which flushes it to disk before qpdf opens it.
    QFile f(ours);
    if (!f.open(QIODevice::WriteOnly) || f.write(MakeDocument(pages)) < 0)
      return 2;
  }
  // the file under test is qpdf's own rewrite with object streams, so neither side reads its own output
  if (QProcess::execute(qpdf, {"--object-streams=generate", "--compression-level=6", ours, path}) != 0)
    return 2;
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly))
    return 2;
  const QByteArray data = in.readAll();

  std::vector<double> oursMs, qpdfMs;
  // Sums something from every value read and is printed at the end, so the compiler cannot drop
  // the walk as unused. It runs on over all runs and thus depends on their number.
  int64_t checksum = 0;
  for (int r = 0; r < runs; ++r) {
    QElapsedTimer t;
    t.start();
    // A new document for each run, so nothing parsed in an earlier run shortens this one.
    auto doc = TpdfDocument::LoadFromBytes(data);
    const int count = doc->PageCount();
    for (int i = 0; i < count; ++i) {
      TpdfPage *page = doc->GetPage(i);
      checksum += static_cast<int64_t>(page->MediaBox().Width());
      checksum += page->ContentData().size();
      // A page without annotations may give null and is then skipped.
      if (TpdfArray *annots = page->Annotations(false))
        for (int k = 0; k < annots->Count(); ++k)
          checksum += doc->ResolveDict(annots->GetItem(k)) != nullptr;
    }
    oursMs.push_back(t.nsecsElapsed() / 1e6);

    // This time includes starting the process and reading the file, while the load above works on
    // bytes already in memory.
    t.restart();
    QProcess p;
    p.start(qpdf, {"--check", path});
    p.waitForFinished(-1);
    qpdfMs.push_back(t.nsecsElapsed() / 1e6);
    // The time of a failed check would say nothing about a full pass, so the comparison ends here.
    if (p.exitCode() != 0) {
      std::fprintf(stderr, "qpdf --check failed\n");
      return 1;
    }
  }
  // The ratio is ours divided by qpdf's, so 400 ms against 1000 ms prints 0.400 and meets the
  // target.
  const double a = Median(oursMs), b = Median(qpdfMs);
  std::printf("file: %d pages, %lld bytes, object streams\n", pages, static_cast<long long>(data.size()));
  std::printf("kivPdf load + walk every page: %.1f ms (median of %d)\n", a, runs);
  std::printf("qpdf --check:                  %.1f ms (median of %d)\n", b, runs);
  std::printf("ratio ours / qpdf: %.3f  (%s)\n", a / b, a <= b ? "target met" : "SLOWER than qpdf");
  std::printf("checksum %lld\n", static_cast<long long>(checksum));
  return 0;
}
