// Page PNGs: what the strip-parallel writer produces must read back pixel for pixel through
// libpng (Qt's reader) and through netpbm's pngtopnm, whatever the strip count.
#include "report/output/kivReport.Rendering.Png.h"

#include <QColor>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include <gtest/gtest.h>

using namespace kivReport;

namespace {

// A page-like picture: white with text, a coloured bar, a gradient and single odd pixels, so
// equal rows, changing rows and every byte value occur.
QImage PngTestBild(int AW, int AH, bool AAlpha)
{
  QImage img(AW, AH, AAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  img.fill(AAlpha ? QColor(255, 255, 255, 0) : QColor(Qt::white));
  QPainter p(&img);
  p.fillRect(QRect(0, AH / 3, AW, std::max(1, AH / 20)), QColor(200, 30, 60, AAlpha ? 128 : 255));
  QLinearGradient g(0, 0, AW, AH);
  g.setColorAt(0, QColor(0, 0, 0, AAlpha ? 255 : 255));
  g.setColorAt(1, QColor(255, 128, 7, AAlpha ? 10 : 255));
  p.fillRect(QRect(AW / 2, AH / 2, AW / 2, AH / 2), g);
  p.drawText(QRect(0, 0, AW, AH), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Rechnung 4711 – Seite 1 von 3"));
  p.end();
  for (int i = 0; i < 50; ++i)
    img.setPixel((i * 37) % AW, (i * 53) % AH, qRgba(i * 5, 255 - i * 5, i, AAlpha ? i * 5 : 255));
  return img;
}

// Straight-alpha pixels compare exactly; premultiplied ones were converted before encoding.
bool PngGleich(const QImage &AA, const QImage &AB)
{
  const QImage a = AA.convertToFormat(QImage::Format_ARGB32), b = AB.convertToFormat(QImage::Format_ARGB32);
  if (a.size() != b.size())
    return false;
  for (int y = 0; y < a.height(); ++y)
    if (memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0)
      return false;
  return true;
}

// Pictures whose filtered bytes are hard on the encoder: noise (no runs, the literal code near 8
// bits, blocks ending inside a strip), byte values of Fibonacci frequencies (the plain Huffman
// code would be deeper than deflate's 15 bits), and a white page (nothing but equal rows).
QImage PngRauschen(int AW, int AH)
{
  QImage img(AW, AH, QImage::Format_RGB32);
  QRandomGenerator zufall(7);
  for (int y = 0; y < AH; ++y)
    for (int x = 0; x < AW; ++x)
      img.setPixel(x, y, zufall.generate() | 0xFF000000u);
  return img;
}

QImage PngFibonacci()
{
  std::vector<uchar> bytes;
  uint64_t a = 1, b = 1;
  for (int s = 0; s < 26; ++s) {
    bytes.insert(bytes.end(), size_t(a), uchar(s * 9 + 1));
    const uint64_t c = a + b;
    a = b;
    b = c;
  }
  std::shuffle(bytes.begin(), bytes.end(), QRandomGenerator(11));
  while (bytes.size() % 3)
    bytes.push_back(0);
  const int w = int(bytes.size() / 3);
  // The first row is filtered against zeros, so its bytes are the values themselves.
  QImage img(w, 2, QImage::Format_RGB32);
  for (int x = 0; x < w; ++x) {
    img.setPixel(x, 0, qRgb(bytes[size_t(3 * x)], bytes[size_t(3 * x + 1)], bytes[size_t(3 * x + 2)]));
    img.setPixel(x, 1, qRgb(bytes[size_t(3 * x + 2)], 0, bytes[size_t(3 * x)]));
  }
  return img;
}

} // namespace

TEST(ReportPng, ReadsBackExactlyForEveryStripCount)
{
  struct Fall {
    int W, H, Threads;
    bool Alpha;
  };
  const Fall faelle[] = {{1, 1, 0, false}, {1, 1, 0, true},   {3, 200, 3, false}, {517, 300, 4, false},
                         {517, 300, 4, true}, {1240, 1754, 0, false}, {64, 1000, 7, true}, {300, 129, 8, false}};
  for (const Fall &f : faelle) {
    SCOPED_TRACE(testing::Message() << f.W << "x" << f.H << " threads " << f.Threads << " alpha " << f.Alpha);
    const QImage src = PngTestBild(f.W, f.H, f.Alpha);
    const QByteArray png = KrEncodePng(src, f.Threads);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(png, "PNG"));
    EXPECT_EQ(back.hasAlphaChannel(), f.Alpha);
    EXPECT_TRUE(PngGleich(src, back));
  }
  EXPECT_TRUE(KrEncodePng(QImage()).isEmpty());
  QImage weiss(1240, 1754, QImage::Format_ARGB32_Premultiplied);
  weiss.fill(Qt::white);
  const struct {
    const char *Name;
    QImage Bild;
    int Threads;
  } schwer[] = {{"noise", PngRauschen(300, 200), 1}, {"noise", PngRauschen(300, 200), 3}, {"fibonacci", PngFibonacci(), 1},
                {"white", weiss, 1},                {"white", weiss, 8}};
  for (const auto &f : schwer) {
    SCOPED_TRACE(testing::Message() << f.Name << " threads " << f.Threads);
    QImage back;
    ASSERT_TRUE(back.loadFromData(KrEncodePng(f.Bild, f.Threads), "PNG"));
    EXPECT_TRUE(PngGleich(f.Bild, back));
  }
  // A white page is a few kilobytes, not megabytes.
  EXPECT_LT(KrEncodePng(weiss, 8).size(), 20000);
  // A premultiplied image is written straight.
  QImage pm(40, 100, QImage::Format_ARGB32_Premultiplied);
  pm.fill(QColor(100, 150, 200, 100));
  QImage back;
  ASSERT_TRUE(back.loadFromData(KrEncodePng(pm, 2), "PNG"));
  EXPECT_TRUE(PngGleich(pm, back));
}

// A page image is premultiplied with alpha, but every pixel opaque: it is written as RGB, with
// the same pixels. One pixel that is not opaque keeps the alpha channel.
TEST(ReportPng, OpaqueImagesWithAlphaChannelAreWrittenAsRgb)
{
  for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32}) {
    SCOPED_TRACE(testing::Message() << "format " << int(format));
    QImage seite = PngTestBild(517, 300, false).convertToFormat(format);
    QImage back;
    ASSERT_TRUE(back.loadFromData(KrEncodePng(seite, 3), "PNG"));
    EXPECT_FALSE(back.hasAlphaChannel());
    EXPECT_TRUE(PngGleich(seite, back));
    seite.setPixel(516, 299, qRgba(10, 20, 30, 40));
    ASSERT_TRUE(back.loadFromData(KrEncodePng(seite, 3), "PNG"));
    EXPECT_TRUE(back.hasAlphaChannel());
    EXPECT_TRUE(PngGleich(seite, back));
  }
}

// One encoder for many images writes each file as a fresh one would: rows, tokens and output
// kept from a larger, noisier or transparent image must not leak into the next. A file the caller
// still holds stays as it was.
TEST(ReportPng, KeptEncoderWritesTheBytesOfAFreshOne)
{
  QImage weiss(1240, 1754, QImage::Format_ARGB32_Premultiplied);
  weiss.fill(Qt::white);
  const struct {
    const char *Name;
    QImage Bild;
    int Threads;
  } folge[] = {{"page", PngTestBild(1240, 1754, false), 0}, {"white", weiss, 0},
               {"noise", PngRauschen(600, 400), 3},       {"small alpha", PngTestBild(517, 300, true), 4},
               {"page again", PngTestBild(1240, 1754, false), 0}, {"one strip", PngTestBild(300, 129, false), 1},
               {"white again", weiss, 8},                 {"tiny", PngTestBild(1, 1, false), 0}};
  TkrPngEncoder encoder;
  for (const auto &f : folge) {
    SCOPED_TRACE(testing::Message() << f.Name << " threads " << f.Threads);
    EXPECT_EQ(encoder.Encode(f.Bild, f.Threads), KrEncodePng(f.Bild, f.Threads));
  }
  const QByteArray gehalten = encoder.Encode(folge[0].Bild, 2);
  const QByteArray frisch = KrEncodePng(folge[0].Bild, 2);
  const QByteArray naechste = encoder.Encode(weiss, 2);
  EXPECT_EQ(gehalten, frisch);
  EXPECT_EQ(naechste, KrEncodePng(weiss, 2));
  QImage back;
  ASSERT_TRUE(back.loadFromData(gehalten, "PNG"));
  EXPECT_TRUE(PngGleich(folge[0].Bild, back));
  EXPECT_TRUE(encoder.Encode(QImage()).isEmpty());
}

// The joined strips are one zlib stream: zlib's own inflate, checksum included, gives exactly
// the filtered rows' length for every strip count, for rows of long zero runs, of noise longer
// than the checksum's reduction step, and of both.
TEST(ReportPng, StripsJoinIntoAZlibStreamWithItsChecksum)
{
  QImage weiss(1240, 1754, QImage::Format_ARGB32_Premultiplied);
  weiss.fill(Qt::white);
  const struct {
    const char *Name;
    QImage Bild;
    int Kanaele;
  } faelle[] = {{"page", PngTestBild(1240, 1754, false), 3}, {"alpha", PngTestBild(517, 300, true), 4},
                {"noise", PngRauschen(2100, 70), 3},        {"white", weiss, 3},
                {"tiny", PngTestBild(1, 1, false), 3},      {"narrow", PngTestBild(3, 200, false), 3}};
  for (const auto &f : faelle)
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(testing::Message() << f.Name << " threads " << threads);
      const QByteArray png = KrEncodePng(f.Bild, threads);
      QByteArray idat;
      for (qsizetype pos = 8; pos + 12 <= png.size();) {
        const auto *p = reinterpret_cast<const uchar *>(png.constData() + pos);
        const qsizetype laenge = qsizetype(p[0]) << 24 | qsizetype(p[1]) << 16 | qsizetype(p[2]) << 8 | qsizetype(p[3]);
        if (png.mid(pos + 4, 4) == "IDAT")
          idat += png.mid(pos + 8, laenge);
        pos += 12 + laenge;
      }
      const uLong roh = uLong(f.Bild.width() * f.Kanaele + 1) * uLong(f.Bild.height());
      std::vector<Bytef> zeilen(roh + 16);
      uLongf ausgepackt = uLongf(zeilen.size());
      ASSERT_EQ(uncompress(zeilen.data(), &ausgepackt, reinterpret_cast<const Bytef *>(idat.constData()), uLong(idat.size())), Z_OK);
      EXPECT_EQ(ausgepackt, roh);
    }
}

TEST(ReportPngPeer, NetpbmReadsTheSamePixels)
{
  QTemporaryDir dir;
  const QImage src = PngTestBild(700, 900, false);
  QFile f(dir.filePath(QStringLiteral("seite.png")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(KrEncodePng(src, 5));
  f.close();
  QProcess p;
  p.start(QStringLiteral("pngtopnm"), {f.fileName()});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  QImage back;
  ASSERT_TRUE(back.loadFromData(p.readAllStandardOutput(), "PPM"));
  EXPECT_TRUE(PngGleich(src, back));
}
