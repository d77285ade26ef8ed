// libFuzzer entry for PDF/A: load arbitrary bytes, validate them for parts 1 to 4, convert to
// PDF/A-3B, save, load the result again and validate it. Any crash, hang or sanitizer report is a finding; EpdfError is the
// expected answer to garbage, at any step.
#include "pdf/core/kivPdf.Document.h"
#include "pdf/write/pdfa/kivPdf.PdfA.h"

#include <cstddef>
#include <cstdint>

using namespace kivPdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  try {
    auto doc = TpdfDocument::LoadFromBytes(QByteArray(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize)));
    // what a caller sees of the source: its own findings before the conversion, for every part
    for (int part = 1; part <= 4; ++part) ValidatePdfA(doc.get(), part);
    ConvertToPdfAPart(doc.get(), 3);
    const QByteArray saved = doc->SaveToBytes();
    auto again = TpdfDocument::LoadFromBytes(saved);
    ValidatePdfA(again.get(), 3);
    // part 1 has the tightest limits and its own save form
    ConvertToPdfAPart(again.get(), 1);
    auto third = TpdfDocument::LoadFromBytes(again->SaveToBytes());
    ValidatePdfA(third.get(), 1);
  } catch (const EpdfError &) {
  }
  return 0;
}
