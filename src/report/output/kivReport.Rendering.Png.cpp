#include "kivReport.Rendering.Png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace kivReport {

namespace {

void PngPutU32(QByteArray &AOut, uint32_t AValue)
{
  const char b[4] = {char(AValue >> 24), char(AValue >> 16), char(AValue >> 8), char(AValue)};
  AOut.append(b, 4);
}

void PngChunk(QByteArray &AOut, const char *AType, const char *AData, size_t ALength)
{
  PngPutU32(AOut, uint32_t(ALength));
  const int start = AOut.size();
  AOut.append(AType, 4);
  if (ALength)
    AOut.append(AData, qsizetype(ALength));
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, reinterpret_cast<const Bytef *>(AOut.constData() + start), z_size_t(ALength + 4));
  PngPutU32(AOut, uint32_t(crc));
}

// One strip of rows, filtered ("Up") and deflated as raw deflate data ending with a sync flush,
// or with the final block for the last strip. Returns false when zlib fails.
struct TPngStreifen {
  int Von = 0, Bis = 0;
  std::vector<unsigned char> Daten;
  uLong Adler = 1;
  size_t RohLaenge = 0;
  bool Ok = false;
};

void PngStreifenPacken(const QImage &AImage, int AKanaele, bool ALetzter, TPngStreifen &AStreifen)
{
  const int w = AImage.width();
  const size_t zeile = size_t(w) * size_t(AKanaele);
  std::vector<unsigned char> vorige(zeile, 0), aktuelle(zeile), gefiltert(zeile + 1);
  auto holen = [&](int AY, std::vector<unsigned char> &AZiel) {
    const auto *s = reinterpret_cast<const QRgb *>(AImage.constScanLine(AY));
    unsigned char *d = AZiel.data();
    if (AKanaele == 3) {
      for (int x = 0; x < w; ++x, d += 3) {
        d[0] = uchar(qRed(s[x]));
        d[1] = uchar(qGreen(s[x]));
        d[2] = uchar(qBlue(s[x]));
      }
    } else {
      for (int x = 0; x < w; ++x, d += 4) {
        d[0] = uchar(qRed(s[x]));
        d[1] = uchar(qGreen(s[x]));
        d[2] = uchar(qBlue(s[x]));
        d[3] = uchar(qAlpha(s[x]));
      }
    }
  };
  // The row above the strip's first row is its reference, as in one sequential pass.
  if (AStreifen.Von > 0)
    holen(AStreifen.Von - 1, vorige);

  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
    return;
  std::vector<unsigned char> &out = AStreifen.Daten;
  out.resize(deflateBound(&z, uLong((zeile + 1) * size_t(AStreifen.Bis - AStreifen.Von))) + 64);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  uLong adler = adler32(0L, Z_NULL, 0);
  bool ok = true;
  for (int y = AStreifen.Von; y < AStreifen.Bis && ok; ++y) {
    holen(y, aktuelle);
    gefiltert[0] = 2; // Up
    for (size_t i = 0; i < zeile; ++i)
      gefiltert[i + 1] = uchar(aktuelle[i] - vorige[i]);
    std::swap(vorige, aktuelle);
    adler = adler32_z(adler, gefiltert.data(), gefiltert.size());
    z.next_in = gefiltert.data();
    z.avail_in = uInt(gefiltert.size());
    const bool ende = y + 1 == AStreifen.Bis;
    const int flush = ende ? (ALetzter ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH;
    // deflate is called again while it filled the output (more may follow) and, when finishing,
    // until it reports the stream's end.
    for (;;) {
      if (z.avail_out == 0) {
        const size_t fertig = out.size();
        out.resize(out.size() * 2);
        z.next_out = out.data() + fertig;
        z.avail_out = uInt(out.size() - fertig);
      }
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) {
        ok = false;
        break;
      }
      if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0)
        break;
    }
  }
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  AStreifen.Adler = adler;
  AStreifen.RohLaenge = (zeile + 1) * size_t(AStreifen.Bis - AStreifen.Von);
  AStreifen.Ok = ok;
}

} // namespace

QByteArray KrEncodePng(const QImage &AImage, int AThreads)
{
  if (AImage.isNull())
    return {};
  const bool alpha = AImage.hasAlphaChannel();
  const QImage bild = AImage.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  const int kanaele = alpha ? 4 : 3;
  const int h = bild.height();

  // Strips of at least 64 rows; one per thread.
  int threads = AThreads > 0 ? AThreads : int(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
  threads = std::max(1, std::min(threads, h / 64));
  std::vector<TPngStreifen> streifen(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    streifen[size_t(i)].Von = int(int64_t(h) * i / threads);
    streifen[size_t(i)].Bis = int(int64_t(h) * (i + 1) / threads);
  }
  if (threads == 1) {
    PngStreifenPacken(bild, kanaele, true, streifen[0]);
  } else {
    std::vector<std::thread> arbeiter;
    arbeiter.reserve(size_t(threads - 1));
    for (int i = 1; i < threads; ++i)
      arbeiter.emplace_back([&, i] { PngStreifenPacken(bild, kanaele, i == threads - 1, streifen[size_t(i)]); });
    PngStreifenPacken(bild, kanaele, false, streifen[0]);
    for (std::thread &t : arbeiter)
      t.join();
  }

  QByteArray idat;
  idat.append(char(0x78)).append(char(0x01)); // zlib header: deflate, 32K window, fastest
  uLong adler = 1;
  for (const TPngStreifen &s : streifen) {
    if (!s.Ok)
      return {};
    idat.append(reinterpret_cast<const char *>(s.Daten.data()), qsizetype(s.Daten.size()));
    adler = adler32_combine(adler, s.Adler, z_off_t(s.RohLaenge));
  }
  PngPutU32(idat, uint32_t(adler));

  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  const uint32_t w = uint32_t(bild.width()), hh = uint32_t(h);
  const unsigned char kopf[13] = {uchar(w >> 24), uchar(w >> 16), uchar(w >> 8), uchar(w), uchar(hh >> 24), uchar(hh >> 16), uchar(hh >> 8), uchar(hh),
                                  8, uchar(alpha ? 6 : 2), 0, 0, 0};
  PngChunk(png, "IHDR", reinterpret_cast<const char *>(kopf), sizeof kopf);
  // Large IDAT chunks in pieces of 1 MiB, as readers expect no chunk near 2^31.
  for (qsizetype off = 0; off < idat.size(); off += 1 << 20)
    PngChunk(png, "IDAT", idat.constData() + off, size_t(std::min<qsizetype>(1 << 20, idat.size() - off)));
  PngChunk(png, "IEND", nullptr, 0);
  return png;
}

} // namespace kivReport
