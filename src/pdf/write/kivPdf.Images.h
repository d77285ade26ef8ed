#pragma once
// Image XObjects from images the caller has already decoded (samples, optionally indexed) or holds
// as a JPEG file, with an optional 8-bit soft mask. Decoding files and scaling belong to callers.
#include <QByteArray>

#include <cstdint>

namespace kivPdf {

class TpdfDocument;

enum class TpdfImageKind { ikRaw = 0, ikJpeg = 1 };

struct TpdfImage {
  TpdfImageKind Kind = TpdfImageKind::ikRaw;
  int32_t Width = 0;
  int32_t Height = 0;
  // 1 gray, 3 RGB, 4 CMYK; any other count is written as RGB. Unused for indexed images.
  int32_t Components = 3;
  // Bits per sample, or per palette index for indexed images.
  int32_t BitsPerComponent = 8;
  // ikRaw: samples row by row, top row first, each row padded to whole bytes. ikJpeg: a JPEG file.
  QByteArray Data;
  // R, G, B triples; when present the image is indexed and Data holds palette indices.
  QByteArray Palette;
  // One opacity byte per pixel (0 transparent, 255 opaque), Width by Height.
  QByteArray Alpha;
  // A four-component JPEG with inverted CMYK values, as Adobe applications write them.
  bool AdobeInverted = false;
};

// Adds the image (and its soft mask, first) as new objects and returns the image's object number.
// The record is checked first, so a caller's mistake raises EpdfError instead of producing an image
// that viewers reject: a positive size, sample data of exactly the length that width, height,
// components and bits ask for (a JPEG that starts like one), bits of 1, 2, 4, 8 or 16 (up to 8 for
// indexed images, 8 for JPEG), a palette of 1 to 256 whole colours whose indices cover the data,
// and one alpha byte per pixel.
int32_t PdfAddImage(TpdfDocument *ADocument, const TpdfImage &AImage);

} // namespace kivPdf
