// Arbitrary bytes as the invoice XML of a hybrid export: KrEmbedEInvoice on a fresh one-page PDF
// and the save that follows. Refusals (malformed XML, no invoice, too large, reader and writer
// errors) are exceptions of this system; anything else (crash, leak, UB, another exception) is a
// finding.
#include "report/export/kivReport.PdfExport.h"

#include "pdf/core/kivPdf.Document.h"
#include "pdf/core/kivPdf.Types.h"
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

const QByteArray &FuzzEinseitig() {
  static const QByteArray Bytes = [] {
    kivPdf::TpdfDocument Doc;
    kivPdf::TpdfRect A4;
    A4.Right = 595.28;
    A4.Top = 841.89;
    Doc.InsertPage(0, A4);
    return Doc.SaveToBytes();
  }();
  return Bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  const QByteArray Xml(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  auto Doc = kivPdf::TpdfDocument::LoadFromBytes(FuzzEinseitig());
  QStringList Meldungen;
  try {
    kivReport::KrEmbedEInvoice(Doc.get(), Xml, &Meldungen);
    if (Doc->SaveToBytes().isEmpty())
      std::abort();
  } catch (const Exception &) {
  }
  return 0;
}
