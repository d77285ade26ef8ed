#pragma once
// PNG files of page images. Pages are large and mostly blank: rows are filtered against the row
// above and deflated with zlib's run-length strategy in strips on several threads, each strip
// ending on a byte boundary (a sync flush), so the strips join into one valid zlib stream.
#include <QByteArray>
#include <QImage>

namespace kivReport {

// The image as a PNG file: 8-bit RGB for opaque images, 8-bit RGBA (straight alpha) otherwise.
// A null image gives an empty array. AThreads 0 picks from the machine's cores.
QByteArray KrEncodePng(const QImage &AImage, int AThreads = 0);

} // namespace kivReport
