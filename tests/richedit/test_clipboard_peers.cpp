// Device-independent bitmaps from the clipboard against a second reader: DibToBmpFile turns
// hand-made bitmaps (palettes of 1, 4 and 8 bits, 24 bits, 16-bit bit fields after the 40-byte
// header, 32-bit bit fields inside a version 5 header) into BMP files, and python3-pil must read
// the same pixels from them as Qt does, and both the pixels the bitmap was made of.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>

#include "richedit/kivRichEditor.Clipboard.h"

using namespace kivRichEditor;

namespace {

// Each fixture holds a packed bitmap next to the pixels it was built from, so the expected values
// come from neither reader. ClipDibFixtures joins header, palette or masks, and rows in the order
// the format lays them out. The test converts every fixture, writes them all as numbered files and
// lets one Python process print a line per file. Line i therefore belongs to fixture i, and the
// second loop checks that line and Qt's decoding against the same pixel list.
struct TClipDib {
  const char *Name;
  // Header, then palette or masks, then rows; the 14-byte file header of a BMP is not part of it.
  QByteArray Dib;
  int Width;
  int Height;
  QList<QRgb> Pixels;  // top row first
};

// Least significant byte first, whatever the host's byte order: 124 becomes 7C 00 00 00.
void ClipPut32(QByteArray &AData, quint32 AValue)
{
  for (int i = 0; i < 4; ++i)
    AData.append(char((AValue >> (8 * i)) & 0xFF));
}

void ClipPut16(QByteArray &AData, quint16 AValue)
{
  AData.append(char(AValue & 0xFF));
  AData.append(char(AValue >> 8));
}

// The info header (40 bytes, or 124 with the four masks and sRGB when AVersion5).
QByteArray ClipDibHeader(int AWidth, int AHeight, quint16 ABitCount, quint32 ACompression, quint32 AUsed,
                         bool AVersion5 = false, const quint32 *AMasks = nullptr)
{
  QByteArray h;
  ClipPut32(h, AVersion5 ? 124 : 40);
  ClipPut32(h, quint32(AWidth));
  ClipPut32(h, quint32(AHeight));  // positive: bottom row first
  ClipPut16(h, 1);
  ClipPut16(h, ABitCount);
  ClipPut32(h, ACompression);
  ClipPut32(h, 0);  // image size, may be 0 without compression
  ClipPut32(h, 2835);
  ClipPut32(h, 2835);
  ClipPut32(h, AUsed);
  ClipPut32(h, 0);
  // AMasks must point to four values here, in the order red, green, blue, alpha. The size
  // announced above has to match what is appended: 40 + 16 + 4 + 48 + 16 = 124.
  if (AVersion5) {
    for (int i = 0; i < 4; ++i)
      ClipPut32(h, AMasks[i]);
    ClipPut32(h, 0x73524742);  // 'sRGB'
    h.append(QByteArray(36 + 12, '\0'));  // end points and gamma
    ClipPut32(h, 4);                       // intent
    ClipPut32(h, 0);
    ClipPut32(h, 0);
    ClipPut32(h, 0);
  }
  return h;
}

// Rows bottom-up, each padded to four bytes; APixel writes one pixel's bits into a row.
QByteArray ClipDibRows(int AWidth, int AHeight, int ABits, const std::function<quint32(int, int)> &AValue)
{
  QByteArray out;
  // Rounds the row up to whole 32-bit units: 3 pixels of 24 bits give (72 + 31) / 32 = 3 units, so
  // 12 bytes, of which 3 are padding.
  const int stride = ((AWidth * ABits + 31) / 32) * 4;
  for (int y = AHeight - 1; y >= 0; --y) {
    QByteArray row(stride, '\0');
    for (int x = 0; x < AWidth; ++x) {
      const quint32 v = AValue(x, y);
      const int bit = x * ABits;
      if (ABits < 8) {
        // The leftmost pixel takes the highest bits: with 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0. The OR relies on the zeroed row and on v fitting into ABits; a larger v would spill
        // into its neighbour.
        row[bit / 8] = char(uchar(row[bit / 8]) | (v << (8 - ABits - bit % 8)));
      } else {
        // Low byte first, so a 24-bit value 0xRRGGBB is stored as blue, green, red.
        for (int b = 0; b < ABits / 8; ++b)
          row[bit / 8 + b] = char((v >> (8 * b)) & 0xFF);
      }
    }
    out += row;
  }
  return out;
}

QList<TClipDib> ClipDibFixtures()
{
  // Channels are only 0 or 255, so reducing them to 5 or 6 bits loses nothing that full-range
  // widening cannot restore.
  const QList<QRgb> colours{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                            qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 255, 0)};
  const int w = 3, h = 2;
  auto at = [&](int x, int y) { return colours[y * w + x]; };
  QList<TClipDib> r;

  // AUsed = 0 stands for the full palette, so AEntries must then be 2 to the power of ABits;
  // otherwise the pixels would start at the wrong offset.
  auto palette = [&](const char *AName, quint16 ABits, quint32 AUsed, int AEntries) {
    QByteArray d = ClipDibHeader(w, h, ABits, 0, AUsed);
    for (int i = 0; i < AEntries; ++i) {
      // Entries past the sixth are filler that no pixel refers to, since the indexes run from 0 to
      // 5.
      const QRgb c = i < colours.size() ? colours[i] : qRgb(7, 7, 7);
      d.append(char(qBlue(c)));
      d.append(char(qGreen(c)));
      d.append(char(qRed(c)));
      d.append('\0');
    }
    d += ClipDibRows(w, h, ABits, [&](int x, int y) { return quint32(y * w + x); });
    r.append({AName, d, w, h, colours});
  };
  palette("8 bit, six used colours", 8, 6, 6);
  palette("8 bit, full palette", 8, 0, 256);
  palette("4 bit, full palette", 4, 0, 16);
  {
    // Black and white: pixel (x + y) % 2.
    QByteArray d = ClipDibHeader(w, h, 1, 0, 0);
    // The explicit length is needed because the literal starts with zero bytes. Entry 0 is black,
    // entry 1 white.
    d.append(QByteArray("\0\0\0\0\xFF\xFF\xFF\0", 8));
    d += ClipDibRows(w, h, 1, [](int x, int y) { return quint32((x + y) % 2); });
    QList<QRgb> px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        px << ((x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    r.append({"1 bit", d, w, h, px});
  }
  {
    QByteArray d = ClipDibHeader(w, h, 24, 0, 0);
    d += ClipDibRows(w, h, 24, [&](int x, int y) { return quint32(at(x, y) & 0xFFFFFF); });
    r.append({"24 bit", d, w, h, colours});
  }
  {
    // Compression 3 means bit fields: after a 40-byte header the three masks stand between header
    // and pixels, 12 bytes that the pixel offset has to include.
    QByteArray d = ClipDibHeader(w, h, 16, 3, 0);
    ClipPut32(d, 0xF800);
    ClipPut32(d, 0x07E0);
    ClipPut32(d, 0x001F);
    d += ClipDibRows(w, h, 16, [&](int x, int y) {
      const QRgb c = at(x, y);
      // Yellow gives 31 << 11 | 63 << 5 | 0 = 0xFFE0.
      return quint32((qRed(c) >> 3) << 11 | (qGreen(c) >> 2) << 5 | (qBlue(c) >> 3));
    });
    r.append({"16 bit, bit fields after the header", d, w, h, colours});
  }
  {
    // These masks match the layout of QRgb, so the colours go in unchanged, with alpha 255.
    const quint32 masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    QByteArray d = ClipDibHeader(w, h, 32, 3, 0, true, masks);
    d += ClipDibRows(w, h, 32, [&](int x, int y) { return quint32(at(x, y)); });
    r.append({"32 bit, version 5 header", d, w, h, colours});
  }
  return r;
}

} // namespace

TEST(ClipboardPillowPeer, BmpFilesFromBitmapsShowTheSamePixelsAsQt)
{
  // The result is also nonzero when the interpreter cannot be started, so that case skips too.
  if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import PIL")}) != 0)
    GTEST_SKIP() << "python3-pil is not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QList<TClipDib> fixtures = ClipDibFixtures();
  QStringList files;
  for (int i = 0; i < fixtures.size(); ++i) {
    QByteArray bmp;
    ASSERT_TRUE(DibToBmpFile(fixtures[i].Dib, bmp)) << fixtures[i].Name;
    const QString path = dir.filePath(QStringLiteral("f%1.bmp").arg(i));
    // The destructor closes the file at the end of each pass, so the contents are written out
    // before Python opens it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bmp);
    files << path;
  }
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"),
          QStringList{QStringLiteral("-c"),
                      QStringLiteral("import sys\nfrom PIL import Image\n"
                                     "for path in sys.argv[1:]:\n"
                                     "    im = Image.open(path).convert('RGB')\n"
                                     "    w, h = im.size\n"
                                     "    print(w, h, ' '.join('%02x%02x%02x' % im.getpixel((x, y))"
                                     " for y in range(h) for x in range(w)))\n")} +
              files);
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  // Without trimming, the final newline would yield an extra empty element and the count below
  // would not match.
  const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
  ASSERT_EQ(lines.size(), fixtures.size());
  for (int i = 0; i < fixtures.size(); ++i) {
    const TClipDib &fx = fixtures[i];
    QByteArray bmp;
    DibToBmpFile(fx.Dib, bmp);
    const QImage qt = QImage::fromData(bmp, "BMP");
    ASSERT_FALSE(qt.isNull()) << fx.Name;
    QStringList expected, fromQt;
    for (int y = 0; y < fx.Height; ++y)
      for (int x = 0; x < fx.Width; ++x) {
        const QRgb e = fx.Pixels[y * fx.Width + x];
        const QRgb q = qt.pixel(x, y);
        expected << QString::asprintf("%02x%02x%02x", qRed(e), qGreen(e), qBlue(e));
        fromQt << QString::asprintf("%02x%02x%02x", qRed(q), qGreen(q), qBlue(q));
      }
    // For the coloured fixtures this reads "3 2 ff0000 00ff00 0000ff ffffff 000000 ffff00".
    const QString want = QStringLiteral("%1 %2 ").arg(fx.Width).arg(fx.Height) + expected.join(u' ');
    EXPECT_EQ(QString::fromLatin1(lines[i]), want) << fx.Name << " (Pillow)";
    // Qt widens 5- and 6-bit channels by a shift alone (31 becomes 248), so it is held to the
    // channel's precision; Pillow must give the exact pixels.
    for (qsizetype k = 0; k < expected.size(); ++k)
      for (int c = 0; c < 3; ++c) {
        const int e = expected[k].mid(2 * c, 2).toInt(nullptr, 16);
        const int q = fromQt[k].mid(2 * c, 2).toInt(nullptr, 16);
        // The bound is the largest loss of a 5-bit channel, 255 - 248 = 7; a 6-bit channel loses
        // at most 255 - 252 = 3.
        EXPECT_LE(std::abs(e - q), 7) << fx.Name << " (Qt) pixel " << k << ": " << fromQt[k].toStdString();
      }
  }
}
