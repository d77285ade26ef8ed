// libFuzzer entry for reading invoices of unknown format: the bytes are parsed, the format is
// detected, the invoice is read and written again as CII (EN 16931 scope and the full scope).
// EeiXmlError is the expected refusal (not XML, an unsupported format); any other exception or a
// crash aborts.
#include "einvoice/cii/kivEInvoice.Cii.h"
#include "einvoice/kivEInvoice.Formats.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kivEInvoice;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  try {
    auto Doc = TeiXmlDocument::Parse(QByteArray(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize)));
    const TeiInvoiceFormat Code = DetectInvoiceFormat(Doc.get());
    if (Code > 10) std::abort();
    auto Inv = ReadInvoice(Doc.get());
    WriteCii(*Inv, TeiCiiScope::csEN16931, nullptr)->SaveToBytes(true);
    WriteCii(*Inv, TeiCiiScope::csFull, nullptr)->SaveToBytes(false);
  } catch (const EeiXmlError &) {
  }
  return 0;
}
