// PDF/A speed: conversion (load, ConvertToPdfAPart, save) of a text-heavy 1,000-page file, of an
// image-heavy file, of a file with JPEG 2000, 16-bit images and soft masks (part 1, so every image
// step works) and of a font-heavy file (Helvetica and Times not embedded, a Type 3 font) against
// ghostscript's PDF/A conversion of the same files (target: at most half its time), validation of
// the converted files (target: 1,000 pages within 1 s), loading the image-heavy file against
// pdftotext (target: not slower), and content rewriting alone (target: 50 MB/s on one core).
// Usage: kiv_bench_pdfa [pages] [image pages] [runs], or kiv_bench_pdfa rewrite [megabytes] [runs]
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Filters.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"
#include "pdf/write/pdfa/kivPdf.PdfAConvert.h"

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
#include <random>
#include <span>
#include <vector>

using namespace kivPdf;

namespace {

// Appends one page to the tree and takes over its resources. It leaves /Count alone, so each
// document builder must set that itself after its last page.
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
  // The stream goes into the document first, because the page can refer to it only by the number
  // it gets there.
  dict->PutRef("Contents", ADoc.AddObject(std::move(stream)), 0);
  PdfAs<TpdfArray>(ARoot->Get("Kids"))->Add(ADoc.AddRef(std::move(dict)));
}

// Each page carries 70 lines in one shared font. With a leading of 11 from 810 they run from 799
// down to 40, so all of them stay on the page.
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
  // The fixed seed gives the same noise in every run of the program, which keeps file sizes and
  // times comparable.
  std::mt19937 rng(62);
  // One picture has 1200 x 900 x 3 = 3,240,000 bytes before compression, so 40 pages hold about
  // 130 MB of pixels.
  const int w = 1200, h = 900;
  for (int p = 0; p < APages; ++p) {
    // a photo-like gradient with noise: compresses, but not to nothing
    QByteArray pixels(w * h * 3, '\0');
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        char *px = pixels.data() + (y * w + x) * 3;
        // The gradient reaches 254 at the right edge and the noise adds up to 23. A sum of 277
        // wraps to 21, which puts hard jumps into the last columns.
        px[0] = char((x * 255 / w + rng() % 24) & 0xFF);
        px[1] = char((y * 255 / h + rng() % 24) & 0xFF);
        // The XOR touches only the low four bits, so the diagonal gradient survives under the
        // noise.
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

// A JPEG 2000 file of a noisy W x H RGB picture made with opj_compress (empty without the tool).
QByteArray BenchPdfAJpx(const QString &ADir, int AW, int AH)
{
  // Every failure here, from the missing tool to a timeout or a bad exit code, ends in an empty
  // array. The mixed document then simply leaves the JPEG 2000 picture out.
  if (QStandardPaths::findExecutable("opj_compress").isEmpty()) return {};
  std::mt19937 rng(7);
  // Each colour has a plane of its own: sample (x, y) of colour c is at (c * AH + y) * AW + x, so
  // at 256 x 256 the second plane starts at 65,536.
  QByteArray raw(AW * AH * 3, '\0');
  // planar, as the raw reader wants it
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < AH; ++y)
      for (int x = 0; x < AW; ++x) raw[(c * AH + y) * AW + x] = char(((x * (c + 1) + y * (3 - c)) / 4 + rng() % 20) & 0xFF);
  QFile f(ADir + "/in.raw");
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(raw);
  // Closed before the tool starts, so that it finds all bytes on disk.
  f.close();
  QProcess p;
  // Raw data has no header, so -F has to state the layout: "256,256,3,8,u" means width, height,
  // three components of 8 unsigned bits. The rate of 10 asks for about a tenth of the raw size.
  p.start("opj_compress", {"-i", ADir + "/in.raw", "-o", ADir + "/out.jp2", "-F", QStringLiteral("%1,%2,3,8,u").arg(AW).arg(AH), "-r", "10"});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return {};
  QFile r(ADir + "/out.jp2");
  return r.open(QIODevice::ReadOnly) ? r.readAll() : QByteArray();
}

// AData must fit the size given: width x height x components x bits / 8 bytes. A 400 x 300 RGB
// picture of 16 bits thus needs 720,000. The caller gets the stream unattached and can still add
// entries such as /SMask.
std::unique_ptr<TpdfStream> BenchPdfAImage(int AW, int AH, const char *ACs, int ABits, const QByteArray &AData, bool ACompress)
{
  auto image = std::make_unique<TpdfStream>();
  image->Dict()->PutName("Type", "XObject");
  image->Dict()->PutName("Subtype", "Image");
  image->Dict()->PutInt("Width", AW);
  image->Dict()->PutInt("Height", AH);
  image->Dict()->PutName("ColorSpace", ACs);
  image->Dict()->PutInt("BitsPerComponent", ABits);
  if (ACompress) PdfSetStreamData(image.get(), AData, true);
  else image->SetData(AData);
  return image;
}

// Per page: a JPEG 2000 picture, a 16-bit RGB picture and an 8-bit picture with a soft mask.
QByteArray BenchPdfAMixedImageDocument(int APages, const QByteArray &AJpx)
{
  TpdfDocument doc;
  TpdfDict *root = doc.DictDict(doc.Catalog(), "Pages");
  const int32_t rootNum = doc.ObjectNumber(root);
  std::mt19937 rng(64);
  const int w = 400, h = 300;
  for (int p = 0; p < APages; ++p) {
    // Six bytes a pixel in the wide picture make three samples of 16 bits, high byte first. The
    // mask has one byte a pixel.
    QByteArray wide(w * h * 6, '\0'), rgb(w * h * 3, '\0'), alpha(w * h, '\0');
    for (int i = 0; i < w * h; ++i) {
      const int x = i % w, y = i / w;
      for (int c = 0; c < 6; ++c) wide[6 * i + c] = char(((x + y * c + p) + rng() % 9) & 0xFF);
      for (int c = 0; c < 3; ++c) rgb[3 * i + c] = char((x * (c + 1) / 2 + y + rng() % 13) & 0xFF);
      // Transparent at the left edge, rising to 254 at the right, so the mask has partly
      // transparent pixels nearly everywhere.
      alpha[i] = char(((x * 255) / w) & 0xFF);
    }
    auto xobjects = std::make_unique<TpdfDict>();
    QByteArray content;
    if (!AJpx.isEmpty()) {
      auto jpx = std::make_unique<TpdfStream>();
      jpx->Dict()->PutName("Type", "XObject");
      jpx->Dict()->PutName("Subtype", "Image");
      // Width and height must match the size main passes to BenchPdfAJpx, as nothing here reads
      // them from the data.
      jpx->Dict()->PutInt("Width", 256);
      jpx->Dict()->PutInt("Height", 256);
      jpx->Dict()->PutName("Filter", "JPXDecode");
      // The bytes are already encoded, so they are stored as they are and the filter is named by
      // hand. No /ColorSpace is set, since a JPEG 2000 file carries its own.
      jpx->SetData(AJpx);
      xobjects->PutRef("J", doc.AddObject(std::move(jpx)), 0);
      content += "q 256 0 0 256 40 560 cm /J Do Q\n";
    }
    xobjects->PutRef("W", doc.AddObject(BenchPdfAImage(w, h, "DeviceRGB", 16, wide, true)), 0);
    auto masked = BenchPdfAImage(w, h, "DeviceRGB", 8, rgb, true);
    // The mask is an image object of its own. It has to be linked before the masked picture is
    // moved into the document below, which leaves this pointer empty.
    masked->Dict()->PutRef("SMask", doc.AddObject(BenchPdfAImage(w, h, "DeviceGray", 8, alpha, true)), 0);
    xobjects->PutRef("M", doc.AddObject(std::move(masked)), 0);
    content += "q 300 0 0 225 40 300 cm /W Do Q q 300 0 0 225 40 40 cm /M Do Q\n";
    auto res = std::make_unique<TpdfDict>();
    res->Put("XObject", std::move(xobjects));
    BenchPdfAPage(doc, root, rootNum, std::move(res), content);
  }
  root->PutInt("Count", APages);
  return doc.SaveToBytes();
}

// Helvetica and Times (not embedded) and a Type 3 font with a glyph for each of a to z.
QByteArray BenchPdfAFontDocument(int APages)
{
  TpdfDocument doc;
  // Adds a simple font without descriptor or font file. PDF/A wants fonts embedded, so the
  // conversion has to deal with that.
  auto fonts = [&doc](const char *ABase) {
    auto font = std::make_unique<TpdfDict>();
    font->PutName("Type", "Font");
    font->PutName("Subtype", "Type1");
    font->PutName("BaseFont", ABase);
    font->PutName("Encoding", "WinAnsiEncoding");
    return doc.AddObject(std::move(font));
  };
  const int32_t helvetica = fonts("Helvetica"), times = fonts("Times-Roman");
  auto procs = std::make_unique<TpdfDict>();
  auto differences = std::make_unique<TpdfArray>();
  // A number in /Differences sets the code for the next name, and each further name takes the
  // following code. After 97 the 26 names cover 97 to 122.
  differences->AddInt(97);
  std::vector<double> widths;
  for (char c = 'a'; c <= 'z'; ++c) {
    auto proc = std::make_unique<TpdfStream>();
    // The advance grows by 10 a letter, from 400 for a to 650 for z.
    const int wd = 400 + (c - 'a') * 10;
    // The d1 operator states advance and bounding box, then a filled bar is drawn. For a this
    // gives "400 0 0 0 350 600 d1 0 0 350 300 re f".
    PdfSetStreamData(proc.get(), "" + QByteArray::number(wd) + " 0 0 0 " + QByteArray::number(wd - 50) + " 600 d1 0 0 " +
                                     QByteArray::number(wd - 50) + " " + QByteArray::number(300 + (c - 'a') * 10) + " re f",
                     false);
    procs->PutRef(QString(QChar(c)), doc.AddObject(std::move(proc)), 0);
    differences->AddName(QString(QChar(c)));
    // The same number as in the glyph's d1, because /Widths and the glyph program have to agree.
    widths.push_back(wd);
  }
  auto type3 = std::make_unique<TpdfDict>();
  type3->PutName("Type", "Font");
  type3->PutName("Subtype", "Type3");
  type3->Put("FontBBox", TpdfArray::FromNumbers({0, 0, 700, 600}));
  type3->Put("FontMatrix", TpdfArray::FromNumbers({0.001, 0, 0, 0.001, 0, 0}));
  type3->Put("CharProcs", std::move(procs));
  auto encoding = std::make_unique<TpdfDict>();
  encoding->PutName("Type", "Encoding");
  encoding->Put("Differences", std::move(differences));
  type3->Put("Encoding", std::move(encoding));
  // First and last code must span exactly the 26 entries of /Widths.
  type3->PutInt("FirstChar", 97);
  type3->PutInt("LastChar", 122);
  type3->Put("Widths", TpdfArray::FromNumbers(std::span<const double>(widths)));
  type3->Put("Resources", std::make_unique<TpdfDict>());
  const int32_t t3 = doc.AddObject(std::move(type3));
  TpdfDict *root = doc.DictDict(doc.Catalog(), "Pages");
  const int32_t rootNum = doc.ObjectNumber(root);
  for (int p = 0; p < APages; ++p) {
    QByteArray content = "BT 11 TL 40 810 Td\n";
    for (int line = 0; line < 66; ++line) {
      // The fonts take turns by line, so each one shows 22 of the 66 lines on a page.
      const char *font = line % 3 == 0 ? "/H" : line % 3 == 1 ? "/T" : "/Z";
      // The doubled backslashes put octal escapes into the PDF string: \374 is ü, \337 is ß and
      // \200 the euro sign in WinAnsi. On the Type 3 lines these codes, the digits and the spaces
      // lie outside 97 to 122 and have no glyph.
      content += QByteArray(font) + " 9 Tf (gr\\374\\337e " + QByteArray::number(p) + " zeile " + QByteArray::number(line) +
                 " abcdefghijklmnopqrstuvwxyz \\200 12,50) '\n";
    }
    content += "ET\n";
    auto fontRes = std::make_unique<TpdfDict>();
    fontRes->PutRef("H", helvetica, 0);
    fontRes->PutRef("T", times, 0);
    fontRes->PutRef("Z", t3, 0);
    auto res = std::make_unique<TpdfDict>();
    res->Put("Font", std::move(fontRes));
    BenchPdfAPage(doc, root, rootNum, std::move(res), content);
  }
  root->PutInt("Count", APages);
  return doc.SaveToBytes();
}

// Declared ahead because the rewriting benchmark below uses it before its definition.
double BenchPdfABest(int ARuns, const std::function<void()> &AWork);

// Content rewriting alone: one converter, a report-like content stream of about AMegabytes, once
// as it is allowed (the same bytes come back) and once with an unknown operator that makes the
// whole stream be written anew.
void BenchPdfARewrite(int AMegabytes, int ARuns)
{
  QByteArray content;
  int line = 0;
  // Whole rows are added until the size is reached, so the stream exceeds it by less than one row.
  // The heights repeat after 700 rows and so stay between 101 and 802.
  while (content.size() < AMegabytes * 1048576) {
    content += "q 0.2 0.3 0.4 rg 40 " + QByteArray::number(800 - line % 700) + " 515 12 re f Q\n"
               "BT /F1 9 Tf 1 0 0 1 42 " + QByteArray::number(802 - line % 700) + " Tm [(Position " + QByteArray::number(line) +
               ") -250 (Menge 12) -250 (Preis 1.234,50 EUR)] TJ ET\n";
    ++line;
  }
  // Serves only as a source of resources: its page defines the /F1 that the generated content
  // uses. The dictionary belongs to the document, which must therefore live through the loop.
  auto doc = TpdfDocument::LoadFromBytes(BenchPdfATextDocument(1));
  TpdfDict *res = doc->GetPage(0)->Resources();
  // Both variants differ only in the leading "0 frob", so the gap between their times is the cost
  // of writing the stream anew.
  for (const auto &[name, data] : {std::pair<const char *, QByteArray>{"as is", content}, {"rewritten", "0 frob\n" + content}}) {
    bool changed = false;
    QByteArray out;
    const double ms = BenchPdfABest(ARuns, [&] {
      // A fresh converter for each run, so that nothing it keeps from one pass can speed up the
      // next. Its construction is part of the time.
      TConverter conv(doc.get(), TpdfAConvertOptions::Create(TpdfAFlavour::Make(2, u'B')));
      conv.RewriteContent(data, res, changed, out);
    });
    std::printf("rewrite  %-10s %6.1f MB %9.1f ms   %7.1f MB/s (target >= 50)   changed %d\n", name, data.size() / 1048576.0, ms,
                data.size() / 1048576.0 / (ms / 1000.0), int(changed));
  }
}

// Returns the fastest of ARuns runs in milliseconds, or 1e300 if there are none. What AWork stores
// outside itself is left from the last run, not from the fastest.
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

// Times an external program including its start. It returns -1 if the program is missing or if any
// run failed, and callers print a ratio of -1 in that case.
double BenchPdfATool(int ARuns, const QString &AProgram, const QStringList &AArgs)
{
  if (QStandardPaths::findExecutable(AProgram).isEmpty()) return -1;
  bool ok = true;
  const double ms = BenchPdfABest(ARuns, [&] {
    QProcess p;
    p.start(AProgram, AArgs);
    // The earlier result comes last in the chain: after one failure the further runs are still
    // waited for, but ok can no longer become true again.
    ok = p.waitForFinished(600000) && p.exitCode() == 0 && ok;
  });
  return ok ? ms : -1;
}

// Measures our conversion, ghostscript's on the same bytes, and then the validation of our result.
// AName also names the file written to ADir, and main later reads "images.pdf" from there.
void BenchPdfAConversion(const char *AName, const QByteArray &AData, const QString &ADir, int ARuns, int APart = 3)
{
  const QString in = ADir + "/" + AName + ".pdf";
  QFile f(in);
  if (!f.open(QIODevice::WriteOnly)) return;
  f.write(AData);
  f.close();
  // Holds the output of the last conversion, which is what the validation below reads.
  QByteArray converted;
  const double ours = BenchPdfABest(ARuns, [&] {
    auto doc = TpdfDocument::LoadFromBytes(AData);
    ConvertToPdfAPart(doc.get(), APart);
    converted = doc->SaveToBytes();
  });
  const double gs = BenchPdfATool(ARuns, "gs", {"-q", "-dBATCH", "-dNOPAUSE", "-dPDFA=" + QString::number(APart),
                                                 "-dPDFACompatibilityPolicy=1",
                                                 "-sColorConversionStrategy=RGB", "-sDEVICE=pdfwrite", "-o",
                                                 ADir + "/gs-" + AName + ".pdf", in});
  std::printf("%-8s %6.1f MB  convert %9.1f ms   gs %9.1f ms   ratio %.3f (target <= 0.5)\n", AName,
              AData.size() / 1048576.0, ours, gs, gs > 0 ? ours / gs : -1.0);
  int pages = 0;
  QList<TpdfAIssue> issues;
  // Loading is part of this time as well, since each run validates a newly parsed document.
  const double validate = BenchPdfABest(ARuns, [&] {
    auto doc = TpdfDocument::LoadFromBytes(converted);
    pages = doc->PageCount();
    issues = ValidatePdfA(doc.get(), APart);
  });
  std::printf("%-8s validate %d pages %9.1f ms (%d findings; target for 1,000 pages: <= 1000 ms)\n", AName, pages,
              validate, int(issues.size()));
}

// A classic file from object bodies (number -> body), catalog 1 with AExtraCatalog, pages 2, one page 3
// with content 4 and resources AResources.
QByteArray BenchPdfAShape(std::map<int, QByteArray> AObjects, const QByteArray &AExtraCatalog, const QByteArray &AResources,
                          const QByteArray &AContent)
{
  // Numbers 1 to 4 are always overwritten, so callers must number their own objects from 5 up;
  // those here start at 10. The map is a copy, so the caller's stays as it was.
  AObjects[1] = "<< /Type /Catalog /Pages 2 0 R " + AExtraCatalog + " >>";
  AObjects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  AObjects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources " + AResources + " /Contents 4 0 R >>";
  // /Length counts the content alone, without the line feed in front of endstream.
  AObjects[4] = "<< /Length " + QByteArray::number(AContent.size()) + " >>\nstream\n" + AContent + "\nendstream";
  QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, qsizetype> offsets;
  int maxNum = 0;
  for (const auto &[num, body] : AObjects) {
    offsets[num] = out.size();
    out += QByteArray::number(num) + " 0 obj\n" + body + "\nendobj\n";
    maxNum = std::max(maxNum, num);
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(maxNum + 1) + "\n0000000000 65535 f\r\n";
  // Unused numbers such as 5 to 9 become free entries. CR and LF together complete the 20 bytes
  // that every entry must have.
  for (int i = 1; i <= maxNum; ++i)
    out += (offsets.count(i) ? QByteArray::number(offsets[i]).rightJustified(10, '0') + " 00000 n" : QByteArray("0000000000 00001 f")) + "\r\n";
  // PDF/A asks for an /ID in the trailer, so one is written to keep its absence out of the
  // findings.
  out += "trailer\n<< /Size " + QByteArray::number(maxNum + 1) + " /Root 1 0 R /ID [<00> <00>] >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

// Makes one long chain of siblings: item i is object 11 + i and points to 12 + i, the last has no
// /Next. Three items give 11, 12, 13. A walk that recursed along /Next would go as deep as there
// are items, 400,000 in the larger run.
QByteArray BenchPdfAOutline(int AItems)
{
  std::map<int, QByteArray> o;
  o[10] = "<< /Type /Outlines /First 11 0 R >>";
  for (int i = 0; i < AItems; ++i)
    o[11 + i] = "<< /Title (x) /A << /S /GoTo /D [3 0 R /Fit] >>" +
                (i + 1 < AItems ? " /Next " + QByteArray::number(12 + i) + " 0 R" : QByteArray()) + " >>";
  return BenchPdfAShape(o, "/Outlines 10 0 R", "<< >>", "n");
}

// The field, object 11, names itself AKids times as its own child. The walk has to notice the
// repeat, and its work should grow only with the length of the list.
QByteArray BenchPdfASelfKids(int AKids)
{
  QByteArray kids;
  kids.reserve(AKids * 7);
  for (int i = 0; i < AKids; ++i) kids += "11 0 R ";
  return BenchPdfAShape({{10, "<< /Fields [11 0 R] >>"}, {11, "<< /FT /Tx /T (f) /Kids [" + kids + "] >>"}}, "/AcroForm 10 0 R",
                        "<< >>", "n");
}

// AChains chains of 25 forms each; the page invokes every chain.
QByteArray BenchPdfAFormChains(int AChains)
{
  std::map<int, QByteArray> o;
  QByteArray xobjects, content;
  for (int c = 0; c < AChains; ++c) {
    // Chain c takes the 25 numbers from 10 + 25c, so chain 1 is 35 to 59 and no two chains share a
    // form.
    const int base = 10 + c * 25;
    for (int d = 0; d < 25; ++d) {
      // Each form draws a square and calls the next one through its own /X. The 25th only draws,
      // which ends the chain.
      const QByteArray body = d + 1 < 25 ? "q 0 0 1 1 re f /X Do Q" : "0 0 1 1 re f";
      const QByteArray res = d + 1 < 25 ? "<< /XObject << /X " + QByteArray::number(base + d + 1) + " 0 R >> >>" : "<< >>";
      o[base + d] = "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources " + res + " /Length " +
                    QByteArray::number(body.size()) + " >>\nstream\n" + body + "\nendstream";
    }
    xobjects += "/C" + QByteArray::number(c) + " " + QByteArray::number(base) + " 0 R ";
    content += "/C" + QByteArray::number(c) + " Do ";
  }
  return BenchPdfAShape(o, "", "<< /XObject << " + xobjects + " >> >>", content);
}

// AFonts composite fonts (not embedded) showing ACodes distinct two-byte codes each.
QByteArray BenchPdfAFonts(int AFonts, int ACodes)
{
  std::map<int, QByteArray> o;
  QByteArray fonts, content = "BT ";
  QByteArray codes;
  // Codes start at 1 and are written as four hex digits: 1 is 0001 and 10,000 is 2710. ACodes must
  // stay at or below 65,535, as a fifth digit would shift all codes after it.
  for (int c = 0; c < ACodes; ++c) codes += QByteArray::number(c + 1, 16).rightJustified(4, '0');
  for (int f = 0; f < AFonts; ++f) {
    const QByteArray n = QByteArray::number(f);
    // Each font takes two numbers, the composite font at 10 + 2f and its descendant right after,
    // so font 3 is objects 16 and 17.
    o[10 + 2 * f] = "<< /Type /Font /Subtype /Type0 /BaseFont /F" + n + " /Encoding /Identity-H /DescendantFonts [" +
                    QByteArray::number(11 + 2 * f) + " 0 R] >>";
    // The descendant has no font descriptor and hence no font program, which makes the font a not
    // embedded one.
    o[11 + 2 * f] = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /F" + n +
                    " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity >>";
    fonts += "/F" + n + " " + QByteArray::number(10 + 2 * f) + " 0 R ";
    // Every font shows the same codes, so the content grows with fonts times codes: 1,000 fonts of
    // 10,000 codes come to about 40 MB of hex digits.
    content += "/F" + n + " 9 Tf <" + codes + "> Tj ";
  }
  return BenchPdfAShape(o, "", "<< /Font << " + fonts + " >> >>", content + "ET");
}

// Peak resident memory in kB from Linux's status file, or -1 if the file or its VmHWM line is
// missing. It is a high-water mark of the process, so a later benchmark also reports the peak of
// an earlier one.
long BenchPdfAPeakKb()
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

// Validation of a hostile shape at n and 4n: the time ratio should stay near 4.
void BenchPdfAHostile(const char *AName, const std::function<QByteArray(int)> &AMake, int AN, int ARuns)
{
  double ms[2] = {0, 0};
  int findings[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    // The file is built before the clock starts, so the ratio reflects loading and validation
    // only. At linear cost 100 ms become about 400 ms; quadratic cost would give 1,600 ms.
    const QByteArray data = AMake(k == 0 ? AN : 4 * AN);
    ms[k] = BenchPdfABest(ARuns, [&] {
      auto doc = TpdfDocument::LoadFromBytes(data);
      // The number of findings is printed for both sizes, so a validation that stops early on the
      // larger file can show up.
      findings[k] = int(ValidatePdfA(doc.get(), 2).size());
    });
  }
  std::printf("hostile  %-26s n=%-7d %9.1f ms   4n %9.1f ms   ratio %.2f (about 4)   findings %d/%d   peak %ld kB\n", AName, AN,
              ms[0], ms[1], ms[0] > 0 ? ms[1] / ms[0] : -1.0, findings[0], findings[1], BenchPdfAPeakKb());
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  // Checked before the numbers are read, since atoi would turn the word into a page count of 0.
  if (argc > 1 && QByteArray(argv[1]) == "rewrite") {
    // content rewriting alone: kiv_bench_pdfa rewrite [megabytes] [runs]
    BenchPdfARewrite(argc > 2 ? std::atoi(argv[2]) : 20, argc > 3 ? std::atoi(argv[3]) : 3);
    return 0;
  }
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int imagePages = argc > 2 ? std::atoi(argv[2]) : 40;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  QTemporaryDir dir;
  const QByteArray text = BenchPdfATextDocument(pages);
  const QByteArray images = BenchPdfAImageDocument(imagePages);
  BenchPdfAConversion("text", text, dir.path(), runs);
  // Has to run before the pdftotext comparison further down, because it writes the images.pdf read
  // there.
  BenchPdfAConversion("images", images, dir.path(), runs);
  const QByteArray jpx = BenchPdfAJpx(dir.path(), 256, 256);
  if (jpx.isEmpty()) std::printf("mixed    opj_compress missing: no JPEG 2000 pictures\n");
  BenchPdfAConversion("mixed", BenchPdfAMixedImageDocument(imagePages, jpx), dir.path(), runs, 1);
  // A quarter of the pages is used here, 250 by default.
  BenchPdfAConversion("fonts", BenchPdfAFontDocument(pages / 4), dir.path(), runs, 2);
  BenchPdfARewrite(20, runs);

  // loading the image-heavy file for what pdftotext does (every page with its content), against
  // pdftotext reading it whole; and, for scale, loading every object including the image data
  const QString in = dir.path() + "/images.pdf";
  const double load = BenchPdfABest(runs, [&] {
    auto doc = TpdfDocument::LoadFromBytes(images);
    for (int i = 0; i < doc->PageCount(); ++i) (void)doc->GetPage(i)->ContentData();
  });
  const double loadAll = BenchPdfABest(runs, [&] {
    auto doc = TpdfDocument::LoadFromBytes(images);
    // Starts at 1, as number 0 is the head of the free list and never a real object.
    for (int32_t n = 1; n <= doc->MaxObjectNumber(); ++n) doc->GetObject(n);
  });
  const double pdftotext = BenchPdfATool(runs, "pdftotext", {in, dir.path() + "/images.txt"});
  std::printf("images   load pages+content %9.1f ms   pdftotext %9.1f ms   ratio %.3f (target <= 1)\n", load,
              pdftotext, pdftotext > 0 ? load / pdftotext : -1.0);
  std::printf("images   load every object  %9.1f ms (image data included)\n", loadAll);

  BenchPdfAHostile("outline items", BenchPdfAOutline, 100000, runs);
  BenchPdfAHostile("field kids naming itself", BenchPdfASelfKids, 10000, runs);
  BenchPdfAHostile("form chains 25 deep", BenchPdfAFormChains, 100, runs);
  // The lambda fixes the codes at 10,000, so n counts fonts: 250, then 1,000. With files this
  // large a single run has to do.
  BenchPdfAHostile("fonts of 10,000 codes", [](int AFonts) { return BenchPdfAFonts(AFonts, 10000); }, 250, 1);
  std::printf("peak memory %ld kB\n", BenchPdfAPeakKb());
  return 0;
}
