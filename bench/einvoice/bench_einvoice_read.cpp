// Reading invoices of unknown format: ReadInvoice (parse, detect, read) of the eight CII examples
// and of 500-line CII, UBL and FatturaPA invoices, one sample and a 500-line invoice of each
// national format, next to libxml2's xmlReadMemory of the same
// bytes (target: at most twice libxml2's time); and EmbedInvoice into a 3-page report PDF plus
// save (target: 50 ms). Best of several rounds, wall clock. Run on one core:
//   taskset -c 2 build/bench/einvoice/kiv_bench_einvoice_read
#include "EInvoiceFixtures.h"

#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Formats.h"
#include "einvoice/kivEInvoice.Hybrid.h"
#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Objects.h"

#include <QFile>

#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace kivEInvoice;
using namespace kivEInvoiceTest;

namespace {

QByteArray BenchRdFile(const QString &APath) {
  QFile F(APath);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Best time per call in microseconds.
double BenchRdTime(const std::function<void()> &AWork, int ACalls) {
  double Best = 1e30;
  for (int Round = 0; Round < 7; ++Round) {
    const auto T0 = std::chrono::steady_clock::now();
    for (int I = 0; I < ACalls; ++I) AWork();
    Best = std::min(Best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - T0).count() / ACalls);
  }
  return Best;
}

// AFile with the element between AOpen and AClose (its first occurrence) repeated to ACount.
QByteArray BenchRdRepeat(const QByteArray &AFile, const QByteArray &AOpen, const QByteArray &AClose, int ACount) {
  const qsizetype B = AFile.indexOf(AOpen), E = AFile.indexOf(AClose, B) + AClose.size();
  if (B < 0 || E < AClose.size()) return QByteArray();
  const QByteArray One = AFile.mid(B, E - B);
  QByteArray Many;
  for (int I = 0; I < ACount; ++I) Many += One;
  return AFile.left(B) + Many + AFile.mid(E);
}

void BenchRdRead(const char *AName, const QByteArray &ABytes) {
  size_t Lines = 0;
  const double Ours = BenchRdTime(
      [&] {
        auto Doc = TeiXmlDocument::Parse(ABytes);
        Lines = static_cast<size_t>(ReadInvoice(Doc.get())->Lines().Count());
      },
      ABytes.size() > 200000 ? 5 : 50);
  const double Lib = BenchRdTime(
      [&] {
        xmlDocPtr D = xmlReadMemory(ABytes.constData(), int(ABytes.size()), "invoice.xml", nullptr, XML_PARSE_NONET);
        xmlFreeDoc(D);
      },
      ABytes.size() > 200000 ? 5 : 50);
  std::printf("%-34s %5zu lines %8lld bytes  ReadInvoice %9.1f us  libxml2 %9.1f us  ratio %.2f %s\n", AName, Lines,
              static_cast<long long>(ABytes.size()), Ours, Lib, Ours / Lib, Ours / Lib <= 2.0 ? "" : "(over 2x)");
}

QByteArray BenchRdReportPdf() {
  kivPdf::TpdfDocument Doc;
  for (int I = 0; I < 3; ++I) {
    kivPdf::TpdfPage *Page = Doc.InsertPage(-1, kivPdf::TpdfRect{0, 0, 595, 842});
    auto Font = std::make_unique<kivPdf::TpdfDict>();
    Font->PutName("Type", "Font");
    Font->PutName("Subtype", "Type1");
    Font->PutName("BaseFont", "Helvetica");
    auto Fonts = std::make_unique<kivPdf::TpdfDict>();
    Fonts->PutRef("F1", Doc.AddObject(std::move(Font)), 0);
    Page->ResourcesForWrite()->Put("Font", std::move(Fonts));
    Page->SetContentData("BT /F1 18 Tf 72 740 Td (Rechnung Seite " + QByteArray::number(I + 1) + ") Tj ET", true);
  }
  return Doc.SaveToBytes();
}

} // namespace

int main() {
  xmlInitParser();
  const QString Ref = QString::fromUtf8(KIV_EINVOICE_SHARED);
  for (const QString &N : ExampleNames()) BenchRdRead(qPrintable(N), BenchRdFile(Ref + "/examples/" + N + ".xml"));
  BenchRdRead("CII 500 lines", WriteCii(*SizedModel(500), TeiCiiScope::csEN16931, nullptr)->SaveToBytes(true));
  BenchRdRead("UBL 500 lines", BenchRdRepeat(BenchRdFile(Ref + "/ubl/examples/ubl-tc434-example1.xml"), "<cac:InvoiceLine>",
                                             "</cac:InvoiceLine>", 500));
  BenchRdRead("FatturaPA 500 lines", BenchRdRepeat(BenchRdFile(Ref + "/national/fatturapa/invoice-reverse-charge.xml"),
                                                   "<DettaglioLinee>", "</DettaglioLinee>", 500));
  // The national formats: one sample each as published, and the same with its line repeated to 500.
  const struct {
    const char *Name, *File, *Open, *Close;
  } National[] = {
      {"Finvoice", "/national/finvoice/invoice.xml", "<InvoiceRow>", "</InvoiceRow>"},
      {"OIOUBL", "/national/oioubl/prices-advanced_real.xml", "<cac:InvoiceLine>", "</cac:InvoiceLine>"},
      {"Facturae", "/national/facturae/invoice-face.xml", "<InvoiceLine>", "</InvoiceLine>"},
      {"ebInterface", "/national/ebinterface/6p1-ebinterface_6p1_sample_ph1.xml", "<ListLineItem>", "</ListLineItem>"},
      {"KSeF", "/national/ksef/invoice-pl-pl.xml", "<FaWiersz>", "</FaWiersz>"},
      {"ISDOC", "/national/isdoc/sample.isdoc", "<InvoiceLine>", "</InvoiceLine>"},
      {"ZUGFeRD 1.0", nullptr, "<ram:IncludedSupplyChainTradeLineItem>", "</ram:IncludedSupplyChainTradeLineItem>"}};
  for (const auto &N : National) {
    const QByteArray Bytes = BenchRdFile(N.File ? Ref + QLatin1String(N.File) : (QString::fromUtf8(KIV_EINVOICE_FIXTURES) + QStringLiteral("/zugferd1/comfort.xml")));
    BenchRdRead(N.Name, Bytes);
    BenchRdRead(qPrintable(QString::fromLatin1(N.Name) + " 500 lines"), BenchRdRepeat(Bytes, N.Open, N.Close, 500));
  }

  const QByteArray Pdf = BenchRdReportPdf();
  auto Inv = LoadModel((QString::fromUtf8(KIV_EINVOICE_FIXTURES) + QStringLiteral("/CII_example1.json")));
  const double Embed = BenchRdTime(
      [&] {
        auto Doc = kivPdf::TpdfDocument::LoadFromBytes(Pdf);
        EmbedInvoice(Doc.get(), *Inv, 0, nullptr);
        Doc->SaveToBytes();
      },
      20);
  std::printf("EmbedInvoice into a 3-page PDF plus save: %.2f ms (target 50 ms)%s\n", Embed / 1000, Embed <= 50000 ? "" : " OVER");
  xmlCleanupParser();
  return 0;
}
