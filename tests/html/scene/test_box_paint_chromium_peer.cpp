// Box painting against headless Chromium at device scale 1, where the painting means to agree
// with CSS: linear gradients at 0, 90, 180 and 270 degrees in a 120 x 60 box and at 45 and 135
// degrees in a square, the arrow a mail template draws with one coloured border side, and four
// border sides of four colours. Pixels away from edges agree within 3 per channel (Chromium
// dithers gradients); coloured areas agree within 1 px at their edges. Gradients at 45 degrees
// in boxes that are not square differ on purpose (the angle is taken in the unit box) and are
// not compared; so do the corners where two border sides of different colours meet (Chromium
// mitres them, the sides here are plain lines drawn in order).
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <vector>

#include "box_paint_test_util.h"
#include "html/scene/kivHtml.BoxPaint.h"
#include "html/scene/kivHtml.Canvas.h"

using namespace kivHtml;
using namespace kivBoxPaintTest;

namespace {

const char *const KBoxPeerBrowser = "/usr/bin/chromium-headless-shell";

QString BoxPeerNodeDir()
{
  const QStringList candidates{qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR),
                               QString::fromUtf8(KIV_NODE_DIR_FALLBACK)};
  for (const QString &dir : candidates)
    if (!dir.isEmpty() && QFile::exists(dir + QStringLiteral("/tools/node_modules/puppeteer-core/package.json")))
      return dir + QStringLiteral("/tools");
  return QString();
}

enum class TBoxPeerCompare { bpcGradient, bpcAreas };

struct TBoxPeerCase {
  QString Name;
  int Width;
  int Height;
  QString Css;
  TBoxPeerCompare Compare;
  std::function<void(IHtmlCanvas &)> Ours;
  std::vector<QRgb> Palette;     // areas: the colours a pixel is sorted into
  std::vector<QRect> Excluded;   // areas: regions not compared
};

const THtmlLinearGradientStops KBoxPeerStops{{0xFFFF0000u, 0}, {0xFF00FF00u, 0.3f}, {0xFF0000FFu, 1}};

TBoxPeerCase BoxPeerGradient(int AAngle, int AWidth, int AHeight)
{
  return {QStringLiteral("linear-gradient %1deg %2x%3").arg(AAngle).arg(AWidth).arg(AHeight), AWidth, AHeight,
          QStringLiteral("width:%1px;height:%2px;background:linear-gradient(%3deg,#ff0000 0%,#00ff00 30%,#0000ff 100%)")
              .arg(AWidth)
              .arg(AHeight)
              .arg(AAngle),
          TBoxPeerCompare::bpcGradient,
          [=](IHtmlCanvas &C) {
            FillRoundedBackground(&C, TRectF{0, 0, float(AWidth), float(AHeight)}, 0, 0, KBoxPeerStops, float(AAngle),
                                  true);
          },
          {},
          {}};
}

std::vector<TBoxPeerCase> BoxPeerCases()
{
  std::vector<TBoxPeerCase> cases;
  for (int angle : {0, 90, 180, 270})
    cases.push_back(BoxPeerGradient(angle, 120, 60));
  for (int angle : {45, 135})
    cases.push_back(BoxPeerGradient(angle, 60, 60));
  cases.push_back({QStringLiteral("border triangle 16x10"), 16, 10,
                   QStringLiteral("width:0;height:0;border-top:10px solid #ff0000;border-left:8px solid transparent;"
                                  "border-right:8px solid transparent"),
                   TBoxPeerCompare::bpcAreas,
                   [](IHtmlCanvas &C) {
                     DrawBoxBorder(&C, TRectF{0, 0, 16, 10}, 0, 0, 0, 0, {10, 8, 0, 8}, {0xFFFF0000u, 0, 0, 0}, false);
                   },
                   {qRgb(255, 255, 255), qRgb(255, 0, 0)},
                   {}});
  cases.push_back({QStringLiteral("border triangle 40x24 pointing left"), 40, 24,
                   QStringLiteral("width:0;height:0;border-right:20px solid #0000ff;border-top:12px solid transparent;"
                                  "border-bottom:12px solid transparent"),
                   TBoxPeerCompare::bpcAreas,
                   [](IHtmlCanvas &C) {
                     // Chromium's box is 20 x 24; the arrow sits in its centre, ours is drawn the same way.
                     DrawBoxBorder(&C, TRectF{0, 0, 20, 24}, 0, 0, 0, 0, {12, 20, 12, 0}, {0, 0xFF0000FFu, 0, 0},
                                   false);
                   },
                   {qRgb(255, 255, 255), qRgb(0, 0, 255)},
                   {}});
  const int wt = 2, wr = 4, wb = 6, wl = 8, w = 60, h = 40;
  cases.push_back({QStringLiteral("four border colours"), w, h,
                   QStringLiteral("box-sizing:border-box;width:%1px;height:%2px;border-style:solid;"
                                  "border-width:%3px %4px %5px %6px;border-color:#ff0000 #00a000 #0000ff #ffa500")
                       .arg(w)
                       .arg(h)
                       .arg(wt)
                       .arg(wr)
                       .arg(wb)
                       .arg(wl),
                   TBoxPeerCompare::bpcAreas,
                   [=](IHtmlCanvas &C) {
                     DrawBoxBorder(&C, TRectF{0, 0, float(w), float(h)}, 0, 0, 0, 0,
                                   {float(wt), float(wr), float(wb), float(wl)},
                                   {0xFFFF0000u, 0xFF00A000u, 0xFF0000FFu, 0xFFFFA500u}, false);
                   },
                   {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255), qRgb(255, 165, 0)},
                   {QRect(0, 0, wl, wt), QRect(w - wr, 0, wr, wt), QRect(0, h - wb, wl, wb), QRect(w - wr, h - wb, wr, wb)}});
  return cases;
}

int BoxPeerClass(QRgb APixel, const std::vector<QRgb> &APalette)
{
  int best = 0;
  int bestDiff = 1 << 30;
  for (size_t i = 0; i < APalette.size(); ++i) {
    const int d = BoxPaintChannelDiff(APixel | 0xFF000000u, APalette[i]);
    if (d < bestDiff) {
      bestDiff = d;
      best = int(i);
    }
  }
  return best;
}

bool BoxPeerExcluded(const TBoxPeerCase &C, int AX, int AY)
{
  return std::any_of(C.Excluded.begin(), C.Excluded.end(), [&](const QRect &R) { return R.contains(AX, AY); });
}

// Gradients: every pixel at least 2 px inside the box within 3 per channel.
QStringList BoxPeerCompareGradient(const TBoxPeerCase &C, const QImage &AOurs, const QImage &ATheirs)
{
  QStringList faults;
  for (int y = 2; y < C.Height - 2; ++y)
    for (int x = 2; x < C.Width - 2; ++x) {
      const int d = BoxPaintChannelDiff(AOurs.pixel(x, y), ATheirs.pixel(x, y));
      if (d > 3 && faults.size() < 5)
        faults << QStringLiteral("%1,%2 differs by %3").arg(x).arg(y).arg(d);
    }
  return faults;
}

// Areas: each pixel sorted into the nearest palette colour; a pixel's colour class appears in
// the other image within 1 px, and pixels inside an area (their 3 x 3 neighbourhood of one class
// in both images) agree within 3 per channel.
QStringList BoxPeerCompareAreas(const TBoxPeerCase &C, const QImage &AOurs, const QImage &ATheirs)
{
  QStringList faults;
  auto cls = [&](const QImage &AImage, int AX, int AY) { return BoxPeerClass(AImage.pixel(AX, AY), C.Palette); };
  auto nearby = [&](const QImage &AImage, int AX, int AY, int AClass) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = AX + dx, y = AY + dy;
        if (x >= 0 && y >= 0 && x < C.Width && y < C.Height && cls(AImage, x, y) == AClass)
          return true;
      }
    return false;
  };
  auto inside = [&](const QImage &AImage, int AX, int AY) {
    const int c = cls(AImage, AX, AY);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = std::clamp(AX + dx, 0, C.Width - 1), y = std::clamp(AY + dy, 0, C.Height - 1);
        if (cls(AImage, x, y) != c)
          return false;
      }
    return true;
  };
  for (int y = 0; y < C.Height; ++y)
    for (int x = 0; x < C.Width; ++x) {
      if (BoxPeerExcluded(C, x, y) || faults.size() >= 5)
        continue;
      const int ours = cls(AOurs, x, y);
      const int theirs = cls(ATheirs, x, y);
      if (!nearby(ATheirs, x, y, ours) || !nearby(AOurs, x, y, theirs))
        faults << QStringLiteral("%1,%2: class %3 here, %4 there, not within 1 px").arg(x).arg(y).arg(ours).arg(theirs);
      else if (inside(AOurs, x, y) && inside(ATheirs, x, y) && BoxPaintChannelDiff(AOurs.pixel(x, y), ATheirs.pixel(x, y)) > 3)
        faults << QStringLiteral("%1,%2 differs by %3 inside an area")
                      .arg(x)
                      .arg(y)
                      .arg(BoxPaintChannelDiff(AOurs.pixel(x, y), ATheirs.pixel(x, y)));
    }
  return faults;
}

} // namespace

TEST(BoxPaintChromiumPeer, GradientsTrianglesAndSideBordersMatchChromium)
{
  const QString nodeDir = BoxPeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(KBoxPeerBrowser))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  QTemporaryDir shots;
  ASSERT_TRUE(shots.isValid());
  const std::vector<TBoxPeerCase> cases = BoxPeerCases();
  QByteArray input;
  for (size_t i = 0; i < cases.size(); ++i) {
    const QJsonObject line{{"html", QStringLiteral("<div style=\"%1\"></div>").arg(cases[i].Css)},
                           {"width", cases[i].Width},
                           {"height", cases[i].Height},
                           {"out", shots.filePath(QStringLiteral("box%1.png").arg(i))}};
    input += QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n";
  }
  QProcess node;
  node.start(QStringLiteral("node"),
             {QString::fromUtf8(KIV_HTML_SCENE_DIR) + QStringLiteral("/box_paint_screenshots.mjs"), nodeDir,
              QString::fromLatin1(KBoxPeerBrowser)});
  ASSERT_TRUE(node.waitForStarted());
  node.write(input);
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(180000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  const QDir artefacts = BoxPaintArtefactsDir(QStringLiteral("box-chromium"));
  for (size_t i = 0; i < cases.size(); ++i) {
    const TBoxPeerCase &c = cases[i];
    const QImage theirs =
        QImage(shots.filePath(QStringLiteral("box%1.png").arg(i))).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(theirs.size(), QSize(c.Width, c.Height)) << c.Name.toStdString();
    const QImage ours = BoxPaintRender(c.Width, c.Height, c.Ours);
    const QString stem = QString(c.Name).replace(u' ', u'-');
    ours.save(artefacts.filePath(stem + QStringLiteral("-ours.png")));
    theirs.save(artefacts.filePath(stem + QStringLiteral("-chromium.png")));
    const QStringList faults = c.Compare == TBoxPeerCompare::bpcGradient ? BoxPeerCompareGradient(c, ours, theirs)
                                                                         : BoxPeerCompareAreas(c, ours, theirs);
    EXPECT_TRUE(faults.isEmpty()) << c.Name.toStdString() << ": " << faults.join(QStringLiteral("; ")).toStdString();
  }
}
