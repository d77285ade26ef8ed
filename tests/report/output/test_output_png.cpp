// Page PNGs: what the strip-parallel writer produces must read back pixel for pixel through
// libpng (Qt's reader) and through netpbm's pngtopnm, whatever the strip count.
#include "report/output/kivReport.Rendering.Png.h"

#include <QColor>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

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
  // A premultiplied image is written straight.
  QImage pm(40, 100, QImage::Format_ARGB32_Premultiplied);
  pm.fill(QColor(100, 150, 200, 100));
  QImage back;
  ASSERT_TRUE(back.loadFromData(KrEncodePng(pm, 2), "PNG"));
  EXPECT_TRUE(PngGleich(pm, back));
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
