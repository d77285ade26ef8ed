// libFuzzer entry for reading invoices of unknown format: the bytes are parsed, the format is
// detected, the invoice is read, its attachments decoded, and written again as CII (EN 16931 scope
// and the full scope). The input's bytes also go through the attachment decoder, which must agree
// with Qt's strict Base64 decoder.
// EeiXmlError is the expected refusal (not XML, an unsupported format); any other exception or a
// crash aborts.
#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Formats.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kivEInvoice;

namespace {

// The attachment decoder against Qt's strict decoder on the same text, by the rule as it stood
// before attachments were decoded on demand.
void FuzzBase64Agrees(const QString &AText, bool AAlsoBlanks) {
  QByteArray Raw;
  for (QChar C : AText) {
    const char16_t U = C.unicode();
    if (U == u'\n' || U == u'\r' || (AAlsoBlanks && U == u' ')) continue;
    Raw.append(U < 128 ? static_cast<char>(U) : '\x01');
  }
  const auto R = QByteArray::fromBase64Encoding(Raw, QByteArray::AbortOnBase64DecodingErrors);
  if (TeiBinary::DecodeBase64(AText, AAlsoBlanks) != (R ? R.decoded : QByteArray())) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  if (ASize < 4096) {
    const QString Text = QString::fromLatin1(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
    FuzzBase64Agrees(Text, ASize % 2 == 0);
  }
  try {
    auto Doc = TeiXmlDocument::Parse(QByteArray(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize)));
    const TeiInvoiceFormat Code = DetectInvoiceFormat(Doc.get());
    if (Code > 10) std::abort();
    auto Inv = ReadInvoice(Doc.get());
    for (const auto &D : Inv->AdditionalDocuments) (void)D->Content.size();
    WriteCii(*Inv, TeiCiiScope::csEN16931, nullptr)->SaveToBytes(true);
    WriteCii(*Inv, TeiCiiScope::csFull, nullptr)->SaveToBytes(false);
  } catch (const EeiXmlError &) {
  }
  return 0;
}
