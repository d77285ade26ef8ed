// libFuzzer target for the JPEG 2000 decoder: any input must give a result or a clean false,
// within the memory budget. Seed it with the streams of the test matrix (see docs).
#include "pdf/write/jpx/kivPdf.Jpx.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  static const bool init = [] {
    // keep every decoding well inside the fuzzer's RSS limit
    kivPdf::SetJpxMemoryBudget(int64_t(64) << 20);
    return true;
  }();
  (void)init;
  const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  kivPdf::TpdfJpxImage img;
  kivPdf::PdfDecodeJpx(data, img);
  return 0;
}
