// The SVG guard shared by the glyph renderer and the report painter: links and images under any
// prefix go, fragments stay, declarations and excess are refused, plain text passes unchanged;
// and QtSvg, fed what the guard lets through, reads no local file.
#include "platform/gui/SvgGuard.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char *const kSvgNs = " xmlns=\"http://www.w3.org/2000/svg\"";

TEST(SvgGuard, DropsImagesAndOutsideLinksUnderAnyPrefix)
{
  struct Fall {
    const char *Ein;
    const char *Aus;
  };
  const Fall faelle[] = {
      {"<use href=\"#a\"/><use xlink:href='file:///etc/passwd'/><a href=\"http://x\"/>", "<use href=\"#a\"/><use/><a/>"},
      {"<use q:href=\"/etc/passwd\"/><use href=\" #frag\"/>", "<use/><use href=\" #frag\"/>"},
      {"<g><svg:image svg:href=\"x.png\"/><IMAGE width=\"1\"></IMAGE><p:image>t</p:image></g>", "<g></g>"},
      {"<rect width=\"2\"/>", "<rect width=\"2\"/>"},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(MakeSvgTextSafe(QString::fromUtf8(f.Ein)), QString::fromUtf8(f.Aus)) << f.Ein;
  EXPECT_TRUE(MakeSvgTextSafe(QStringLiteral("<!DOCTYPE svg [<!ENTITY x \"a\">]><svg/>")).isEmpty());
  EXPECT_TRUE(MakeSvgTextSafe(QString(kMaxSvgTextLength + 1, QLatin1Char(' '))).isEmpty());
  QString tief;
  for (int i = 0; i <= kMaxSvgNesting; ++i)
    tief += QStringLiteral("<g>");
  EXPECT_EQ(SvgNestingDepth(tief), -1);
  EXPECT_TRUE(MakeSvgTextSafe(tief).isEmpty());
  EXPECT_EQ(SvgNestingDepth(QStringLiteral("<a><b/><c></c></a>")), 2);
}

TEST(SvgGuard, QtSvgDrawsNoLocalFileThroughIt)
{
  QTemporaryDir dir;
  QImage rot(8, 8, QImage::Format_RGB32);
  rot.fill(Qt::red);
  const QString png = dir.filePath(QStringLiteral("rot.png"));
  ASSERT_TRUE(rot.save(png));
  const QString svg = QStringLiteral("<svg viewBox=\"0 0 8 8\"") + QLatin1String(kSvgNs) +
                      QStringLiteral(" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image width=\"8\" height=\"8\" xlink:href=\"%1\"/></svg>").arg(png);
  auto malen = [](const QString &AText) {
    QImage ziel(8, 8, QImage::Format_RGB32);
    ziel.fill(Qt::white);
    QSvgRenderer r(AText.toUtf8());
    QPainter p(&ziel);
    r.render(&p);
    return ziel.pixel(4, 4);
  };
  ASSERT_EQ(malen(svg), QColor(Qt::red).rgb()); // the threat is real without the guard
  EXPECT_EQ(malen(MakeSvgTextSafe(svg)), QColor(Qt::white).rgb());
}

} // namespace
