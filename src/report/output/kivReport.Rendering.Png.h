#pragma once
// PNG files of page images. Pages are large and mostly blank: rows are filtered against the row
// above and deflated by a small run-length encoder of our own (matches are runs of the byte
// before, a row equal to the one above costs a few tokens, each block gets its own Huffman
// codes), in strips on several threads; every strip ends on a byte boundary, so the strips join
// into one valid zlib stream.
#include <QByteArray>
#include <QImage>

#include <memory>

namespace kivReport {

// The image as a PNG file: 8-bit RGB when every pixel is opaque, 8-bit RGBA (straight alpha)
// otherwise. A null image gives an empty array. AThreads 0 takes one strip per core the process
// may run on, at most 8.
QByteArray KrEncodePng(const QImage &AImage, int AThreads = 0);

// The same files for images one after another: the strips' rows, tokens and output and the
// file's array are kept between images, so a page does not fault in fresh memory for them. The
// result shares the kept array; a caller still holding it at the next image keeps it unchanged.
// Not shared between threads: one encoder per thread that encodes.
class TkrPngEncoder {
public:
  TkrPngEncoder();
  ~TkrPngEncoder();
  TkrPngEncoder(const TkrPngEncoder &) = delete;
  TkrPngEncoder &operator=(const TkrPngEncoder &) = delete;
  QByteArray Encode(const QImage &AImage, int AThreads = 0);

private:
  struct TkrData;
  std::unique_ptr<TkrData> D;
};

} // namespace kivReport
