// libFuzzer entry for the page PNG encoder: arbitrary bytes as the pixels of a small image (its
// width, alpha and strip count from the first byte; with bit 7 each row repeats the one above
// now and then, as blank page rows do), encoded and read back by libpng through Qt. The pixels
// must come back unchanged; a file Qt cannot read is a finding.
#include "report/output/kivReport.Rendering.Png.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace kivReport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize < 5)
    return 0;
  const uint8_t flags = AData[0];
  const int w = 1 + (flags & 0x1F);
  const bool alpha = (flags & 0x20) != 0;
  const int threads = 1 + ((flags >> 6) & 1) * 2;
  const bool repeat = (flags & 0x80) != 0;
  const size_t pixels = (ASize - 1) / 4;
  const int h = int(pixels / size_t(w));
  if (h == 0)
    return 0;
  QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto *row = reinterpret_cast<uint32_t *>(img.scanLine(y));
    const uint8_t *src = AData + 1 + size_t(y) * size_t(w) * 4;
    // A row whose first byte is small copies the row above when repeating.
    if (repeat && y > 0 && src[0] < 96) {
      std::memcpy(row, img.constScanLine(y - 1), size_t(w) * 4);
      continue;
    }
    for (int x = 0; x < w; ++x) {
      uint32_t v;
      std::memcpy(&v, src + size_t(x) * 4, 4);
      row[x] = alpha ? v : (v | 0xFF000000u);
    }
  }
  const QByteArray png = KrEncodePng(img, threads);
  QImage back;
  if (!back.loadFromData(png, "PNG"))
    abort();
  if (back.convertToFormat(QImage::Format_ARGB32) != img.convertToFormat(QImage::Format_ARGB32))
    abort();
  return 0;
}
