// PDF/A speed: conversion (load, ConvertToPdfAPart 3, save) of a text-heavy 1,000-page file and of
// an image-heavy file against ghostscript's PDF/A-3 conversion of the same files (target: at most
// half its time), validation of the converted files (target: 1,000 pages within 1 s), and loading
// the image-heavy file against pdftotext (target: not slower).
// Usage: kiv_bench_pdfa [pages] [image pages] [runs]
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Filters.h"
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
#include <random>
#include <vector>

using namespace kivPdf;

namespace {

void BenchPdfAPage(TpdfDocument &ADoc, TpdfDict *ARoot, int32_t ARootNum, std::unique_ptr<TpdfDict> AResources,
                   const QByteArray &AContent)
{
  auto dict = std::make_unique<TpdfDict>();
  dict->PutName("Type", "Page");
  dict->PutRef("Parent", ARootNum, 0);
  dict->Put("MediaBox", TpdfRect::Create(0, 0, 595, 842).ToArray());
  dict->Put("Resources", std::move(AResources));
  auto stream = std::make_unique<TpdfStream>();
  PdfSetStreamData(stream.get(), AContent, true);
  dict->PutRef("Contents", ADoc.AddObject(std::move(stream)), 0);
  PdfAs<TpdfArray>(ARoot->Get("Kids"))->Add(ADoc.AddRef(std::move(dict)));
}

QByteArray BenchPdfATextDocument(int APages)
{
  TpdfDocument doc;
  auto font = std::make_unique<TpdfDict>();
  font->PutName("Type", "Font");
  font->PutName("Subtype", "Type1");
  font->PutName("BaseFont", "Helvetica");
  const int32_t fontNum = doc.AddObject(std::move(font));
  TpdfDict *root = doc.DictDict(doc.Catalog(), "Pages");
  const int32_t rootNum = doc.ObjectNumber(root);
  for (int p = 0; p < APages; ++p) {
    QByteArray content = "BT /F1 9 Tf 40 810 Td 11 TL\n";
    for (int line = 0; line < 70; ++line)
      content += "(Seite " + QByteArray::number(p + 1) + ", Zeile " + QByteArray::number(line + 1) +
                 ": Rechnungsposition mit Betrag " + QByteArray::number((p * 37 + line * 11) % 10000) + ",00 EUR) '\n";
    content += "ET\n";
    auto fonts = std::make_unique<TpdfDict>();
    fonts->PutRef("F1", fontNum, 0);
    auto res = std::make_unique<TpdfDict>();
    res->Put("Font", std::move(fonts));
    BenchPdfAPage(doc, root, rootNum, std::move(res), content);
  }
  root->PutInt("Count", APages);
  return doc.SaveToBytes();
}

QByteArray BenchPdfAImageDocument(int APages)
{
  TpdfDocument doc;
  TpdfDict *root = doc.DictDict(doc.Catalog(), "Pages");
  const int32_t rootNum = doc.ObjectNumber(root);
  std::mt19937 rng(62);
  const int w = 1200, h = 900;
  for (int p = 0; p < APages; ++p) {
    // a photo-like gradient with noise: compresses, but not to nothing
    QByteArray pixels(w * h * 3, '\0');
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        char *px = pixels.data() + (y * w + x) * 3;
        px[0] = char((x * 255 / w + rng() % 24) & 0xFF);
        px[1] = char((y * 255 / h + rng() % 24) & 0xFF);
        px[2] = char(((x + y + p * 40) & 0xFF) ^ (rng() % 16));
      }
    auto image = std::make_unique<TpdfStream>();
    image->Dict()->PutName("Type", "XObject");
    image->Dict()->PutName("Subtype", "Image");
    image->Dict()->PutInt("Width", w);
    image->Dict()->PutInt("Height", h);
    image->Dict()->PutName("ColorSpace", "DeviceRGB");
    image->Dict()->PutInt("BitsPerComponent", 8);
    PdfSetStreamData(image.get(), pixels, true);
    auto xobjects = std::make_unique<TpdfDict>();
    xobjects->PutRef("Im0", doc.AddObject(std::move(image)), 0);
    auto res = std::make_unique<TpdfDict>();
    res->Put("XObject", std::move(xobjects));
    BenchPdfAPage(doc, root, rootNum, std::move(res), "q 515 0 0 386 40 400 cm /Im0 Do Q\n");
  }
  root->PutInt("Count", APages);
  return doc.SaveToBytes();
}

double BenchPdfABest(int ARuns, const std::function<void()> &AWork)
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

double BenchPdfATool(int ARuns, const QString &AProgram, const QStringList &AArgs)
{
  if (QStandardPaths::findExecutable(AProgram).isEmpty()) return -1;
  bool ok = true;
  const double ms = BenchPdfABest(ARuns, [&] {
    QProcess p;
    p.start(AProgram, AArgs);
    ok = p.waitForFinished(600000) && p.exitCode() == 0 && ok;
  });
  return ok ? ms : -1;
}

void BenchPdfAConversion(const char *AName, const QByteArray &AData, const QString &ADir, int ARuns)
{
  const QString in = ADir + "/" + AName + ".pdf";
  QFile f(in);
  if (!f.open(QIODevice::WriteOnly)) return;
  f.write(AData);
  f.close();
  QByteArray converted;
  const double ours = BenchPdfABest(ARuns, [&] {
    auto doc = TpdfDocument::LoadFromBytes(AData);
    ConvertToPdfAPart(doc.get(), 3);
    converted = doc->SaveToBytes();
  });
  const double gs = BenchPdfATool(ARuns, "gs", {"-q", "-dBATCH", "-dNOPAUSE", "-dPDFA=3", "-dPDFACompatibilityPolicy=1",
                                                 "-sColorConversionStrategy=RGB", "-sDEVICE=pdfwrite", "-o",
                                                 ADir + "/gs-" + AName + ".pdf", in});
  std::printf("%-8s %6.1f MB  convert %9.1f ms   gs %9.1f ms   ratio %.3f (target <= 0.5)\n", AName,
              AData.size() / 1048576.0, ours, gs, gs > 0 ? ours / gs : -1.0);
  int pages = 0;
  QList<TpdfAIssue> issues;
  const double validate = BenchPdfABest(ARuns, [&] {
    auto doc = TpdfDocument::LoadFromBytes(converted);
    pages = doc->PageCount();
    issues = ValidatePdfA(doc.get(), 3);
  });
  std::printf("%-8s validate %d pages %9.1f ms (%d findings; target for 1,000 pages: <= 1000 ms)\n", AName, pages,
              validate, int(issues.size()));
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int imagePages = argc > 2 ? std::atoi(argv[2]) : 40;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  QTemporaryDir dir;
  const QByteArray text = BenchPdfATextDocument(pages);
  const QByteArray images = BenchPdfAImageDocument(imagePages);
  BenchPdfAConversion("text", text, dir.path(), runs);
  BenchPdfAConversion("images", images, dir.path(), runs);

  // loading the image-heavy file for what pdftotext does (every page with its content), against
  // pdftotext reading it whole; and, for scale, loading every object including the image data
  const QString in = dir.path() + "/images.pdf";
  const double load = BenchPdfABest(runs, [&] {
    auto doc = TpdfDocument::LoadFromBytes(images);
    for (int i = 0; i < doc->PageCount(); ++i) (void)doc->GetPage(i)->ContentData();
  });
  const double loadAll = BenchPdfABest(runs, [&] {
    auto doc = TpdfDocument::LoadFromBytes(images);
    for (int32_t n = 1; n <= doc->MaxObjectNumber(); ++n) doc->GetObject(n);
  });
  const double pdftotext = BenchPdfATool(runs, "pdftotext", {in, dir.path() + "/images.txt"});
  std::printf("images   load pages+content %9.1f ms   pdftotext %9.1f ms   ratio %.3f (target <= 1)\n", load,
              pdftotext, pdftotext > 0 ? load / pdftotext : -1.0);
  std::printf("images   load every object  %9.1f ms (image data included)\n", loadAll);
  return 0;
}
