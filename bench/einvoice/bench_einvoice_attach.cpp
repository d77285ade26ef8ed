// Reading invoices that carry Base64 attachments: ReadInvoice (parse, detect, read, attachments
// decoded) of a CII and a UBL invoice of about 1.3 MB with two embedded attachments, the Base64
// on one line, wrapped with CR LF and wrapped with LF, next to libxml2's xmlReadMemory of the same
// bytes (target: at most libxml2's time). Prints the best round's time per call and the process's
// peak memory after each case; the decoded attachments are compared with the bytes put in.
//   taskset -c 2 build/bench/einvoice/kiv_bench_einvoice_attach
#include "../common/kivBenchUhr.h"

#include "einvoice/kivEInvoice.Formats.h"

#include <QFile>
#include <QRandomGenerator>

#include <libxml/parser.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace kivEInvoice;

namespace {

QByteArray BenchAtFile(const QString &APath) {
  QFile F(APath);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Best time per call in milliseconds over seven rounds.
double BenchAtTime(const std::function<void()> &AWork, int ACalls) {
  double Best = 1e30;
  for (int Round = 0; Round < 7; ++Round) {
    const double T0 = BenchNowMs();
    for (int I = 0; I < ACalls; ++I) AWork();
    Best = std::min(Best, (BenchNowMs() - T0) / ACalls);
  }
  return Best;
}

long BenchAtPeakKb() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return U.ru_maxrss;
}

QByteArray BenchAtPayload(int ASize, quint32 ASeed) {
  QByteArray R(ASize, Qt::Uninitialized);
  QRandomGenerator G(ASeed);
  for (char &C : R) C = static_cast<char>(G.bounded(256));
  return R;
}

QByteArray BenchAtWrap(const QByteArray &ABase64, const QByteArray &ABreak) {
  if (ABreak.isEmpty()) return ABase64;
  QByteArray R;
  R.reserve(ABase64.size() + ABase64.size() / 76 * ABreak.size() + 2);
  for (qsizetype I = 0; I < ABase64.size(); I += 76) R += ABase64.mid(I, 76) + ABreak;
  return R;
}

void BenchAtCase(const char *AName, const QByteArray &ABytes, const QByteArray &APayload1, const QByteArray &APayload2,
                 int AExpected = 2) {
  // Reading leaves the attachments undecoded; their decoding is timed on its own, and the decoded
  // bytes are checked once outside the clock.
  const double Ours = BenchAtTime([&] { ReadInvoice(TeiXmlDocument::Parse(ABytes).get()); }, 10);
  const double Parse = BenchAtTime([&] { TeiXmlDocument::Parse(ABytes); }, 10);
  const double Utf16 = BenchAtTime([&] { (void)TeiXmlDocument::DecodeBytes(ABytes).size(); }, 10);
  auto Doc = TeiXmlDocument::Parse(ABytes);
  std::unique_ptr<TeiInvoice> Inv;
  const double Decode = BenchAtTime(
      [&] {
        Inv = ReadInvoice(Doc.get());
        for (const auto &D : Inv->AdditionalDocuments) (void)D->Content.size();
      },
      10) - BenchAtTime([&] { Inv = ReadInvoice(Doc.get()); }, 10);
  int Found = 0;
  Inv = ReadInvoice(Doc.get());
  for (const auto &D : Inv->AdditionalDocuments)
    if (D->Content == APayload1 || D->Content == APayload2) ++Found;
  const double Lib = BenchAtTime(
      [&] {
        xmlDocPtr D = xmlReadMemory(ABytes.constData(), int(ABytes.size()), "invoice.xml", nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
        xmlFreeDoc(D);
      },
      10);
  std::printf("%-20s %8lld bytes  ReadInvoice %6.2f ms (parse %6.2f, text %5.2f)  libxml2 %6.2f ms  ratio %.2f%s  decoding %6.2f ms  "
              "peak %6.1f MB%s\n",
              AName, static_cast<long long>(ABytes.size()), Ours, Parse, Utf16, Lib, Ours / Lib, Ours / Lib <= 1.0 ? "" : " (over 1x)",
              Decode, BenchAtPeakKb() / 1024.0, Found == AExpected ? "" : "  ATTACHMENTS DIFFER");
}

} // namespace

int main() {
  const QString Ref = QStringLiteral(KIV_EINVOICE_SHARED);
  const QByteArray Cii = BenchAtFile(Ref + "/examples/CII_example1.xml");
  const QByteArray Ubl = BenchAtFile(Ref + "/ubl/examples/ubl-tc434-example1.xml");
  if (Cii.isEmpty() || Ubl.isEmpty()) {
    std::fprintf(stderr, "shared e-invoice examples not found below %s\n", qPrintable(Ref));
    return 1;
  }
  // Two attachments of 480 KB each: about 1.3 MB of Base64 with the invoice around it.
  const QByteArray P1 = BenchAtPayload(480 * 1024, 1), P2 = BenchAtPayload(480 * 1024, 2);
  std::printf("peak before the cases %.1f MB\n", BenchAtPeakKb() / 1024.0);
  const struct {
    const char *Name;
    QByteArray Break;
  } Wraps[] = {{"one line", QByteArray()}, {"CR LF every 76", QByteArray("\r\n")}, {"LF every 76", QByteArray("\n")}};
  for (const auto &W : Wraps) {
    const QByteArray B1 = BenchAtWrap(P1.toBase64(), W.Break), B2 = BenchAtWrap(P2.toBase64(), W.Break);
    QByteArray C = Cii;
    const QByteArray CiiAtt = "<ram:AdditionalReferencedDocument><ram:IssuerAssignedID>%1</ram:IssuerAssignedID><ram:TypeCode>916"
                              "</ram:TypeCode><ram:AttachmentBinaryObject mimeCode=\"application/pdf\" filename=\"%1.pdf\">";
    const QByteArray CiiEnd = "</ram:AttachmentBinaryObject></ram:AdditionalReferencedDocument>";
    const QByteArray CiiDocs = QByteArray(CiiAtt).replace("%1", "A1") + B1 + CiiEnd + QByteArray(CiiAtt).replace("%1", "A2") + B2 + CiiEnd;
    C.replace("</ram:ApplicableHeaderTradeAgreement>", CiiDocs + "</ram:ApplicableHeaderTradeAgreement>");
    QByteArray U = Ubl;
    const QByteArray UblAtt = "<cac:AdditionalDocumentReference><cbc:ID>%1</cbc:ID><cac:Attachment>"
                              "<cbc:EmbeddedDocumentBinaryObject mimeCode=\"application/pdf\" filename=\"%1.pdf\">";
    const QByteArray UblEnd = "</cbc:EmbeddedDocumentBinaryObject></cac:Attachment></cac:AdditionalDocumentReference>";
    const QByteArray UblDocs = QByteArray(UblAtt).replace("%1", "A1") + B1 + UblEnd + QByteArray(UblAtt).replace("%1", "A2") + B2 + UblEnd;
    U.replace("<cac:AccountingSupplierParty>", UblDocs + "<cac:AccountingSupplierParty>");
    BenchAtCase(qPrintable(QStringLiteral("CII, %1").arg(QLatin1String(W.Name))), C, P1, P2);
    BenchAtCase(qPrintable(QStringLiteral("UBL, %1").arg(QLatin1String(W.Name))), U, P1, P2);
  }
  BenchAtCase("CII, no attachment", Cii, QByteArray(), QByteArray(), 0);
  return 0;
}
