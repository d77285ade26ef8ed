// Placement against headless Chromium at device scale 1: a solid image as a box's background
// (each size and position kind) and as an img with object-fit and object-position; the image's
// pixel bounds in the screenshot equal FitBitmapRect and FitObjectImageRect within 1 px. Single
// transforms with an origin are compared with the element's bounding rectangle and with DOMMatrix.
// Combined transforms differ on purpose (the item's translation is applied before the origin
// shift, where CSS applies the functions in their written order about the origin) and are not
// compared.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <vector>

#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.ScenePlacement.h"

using namespace kivHtml;

namespace {

// Builds small HTML pages, has a node script render them in the browser and compares the results
// with the placement and transform functions. Requests go to the script as one JSON object per
// line, first the image cases, then two for each transform, and the answers are read back by
// position in that same order. Image cases are judged by the red pixels in a screenshot file named
// after the case's index, transforms by the numbers printed. Our side of an image case is computed
// while the case list is built, before the browser runs.
const char *const KPlacementPeerBrowser = "/usr/bin/chromium-headless-shell";

// Takes the first candidate that really holds puppeteer-core, so an environment variable pointing
// elsewhere falls through to the two paths set at build time. The result is the tools directory
// below the candidate, or an empty string, on which the test skips.
QString PlacementPeerNodeDir()
{
  const QStringList candidates{qEnvironmentVariable("KIV_NODE_DIR"), QString(KIV_NODE_DIR),
                               QString(KIV_NODE_DIR_FALLBACK)};
  for (const QString &dir : candidates)
    if (!dir.isEmpty() && QFile::exists(dir + QStringLiteral("/tools/node_modules/puppeteer-core/package.json")))
      return dir + QStringLiteral("/tools");
  return QString();
}

// A 40 x 20 (or other) solid red PNG as a data URL.
QString PlacementPeerImage(int AWidth, int AHeight)
{
  // The picture travels inside the page as a data URL, so the page has no image file to load. PNG
  // is lossless, which keeps the red exact for the pixel search.
  QImage img(AWidth, AHeight, QImage::Format_ARGB32);
  img.fill(0xFFFF0000u);
  QByteArray png;
  QBuffer buf(&png);
  // The buffer has no file name to tell the format from, hence the explicit "PNG" in the save.
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Bounds of the clearly red pixels, as a rectangle of pixel edges.
TRectF PlacementPeerRedBounds(const QImage &AImage)
{
  // The bounds start inside out, so the first red pixel sets all four of them, and r stays -1 if
  // there is none.
  int l = AImage.width(), t = AImage.height(), r = -1, b = -1;
  for (int y = 0; y < AImage.height(); ++y)
    for (int x = 0; x < AImage.width(); ++x) {
      const QRgb p = AImage.pixel(x, y);
      // White has full red too, so green and blue must be low as well. An edge pixel blended with
      // white counts once red covers about half of it: 60% coverage leaves green at 102, 40%
      // leaves it at 153.
      if (qRed(p) > 200 && qGreen(p) < 128 && qBlue(p) < 128) {
        l = std::min(l, x);
        t = std::min(t, y);
        r = std::max(r, x);
        b = std::max(b, y);
      }
    }
  if (r < 0)
    return TRectF();
  // The last pixel's index plus 1 is its far edge: pixels 30 to 69 give 30 to 70, the same form as
  // the placement functions' rectangles.
  return TRectF{float(l), float(t), float(r + 1), float(b + 1)};
}

// One picture to compare; Name appears only in failure messages.
struct TPlacementPeerCase {
  QString Name;
  QString Html;   // the box at the page's top left, 100 x 80
  TRectF Ours;    // already clipped to the box
};

// The browser shows only what lies inside the box, while the placement functions return the whole
// image. A 40 x 20 image under cover becomes 160 x 80 and reaches from -30 to 130, of which 0 to
// 100 is visible.
TRectF PlacementClip(const TRectF &A) { return ClipRectTo(TRectF{0, 0, 100, 80}, A); }

std::vector<TPlacementPeerCase> PlacementPeerCases()
{
  using S = THtmlBackgroundSizeKind;
  using P = THtmlBackgroundPositionKind;
  // One image is smaller than the 100 x 80 box in both directions and one is larger, so that
  // scale-down is tested both where it keeps the size and where it shrinks.
  const QString img = PlacementPeerImage(40, 20), big = PlacementPeerImage(200, 100);
  const TRectF box{0, 0, 100, 80};
  std::vector<TPlacementPeerCase> cases;
  // Each row states the same placement twice, as CSS text for the browser and as arguments for
  // FitBitmapRect, and both halves must be changed together. For "right 5px bottom 7px" the 40 x
  // 20 image lands at 100 - 40 - 5 = 55 and 80 - 20 - 7 = 53; for "25% 75%" it lands at 25% of 60
  // = 15 and 75% of 60 = 45. The rows are filled by position, so the order of the fields matters.
  struct TBg {
    const char *Size, *Position;
    S Kind;
    bool WPct;
    float WPctValue, WPx, HPx;
    P X, Y;
    bool XPct, YPct, XPx, YPx;
    float XPctValue, YPctValue, XPxValue, YPxValue;
  } bgs[] = {
      {"auto", "left top", S::mbsAuto, false, 0, 0, 0, P::mbpLeft, P::mbpTop, false, false, false, false, 0, 0, 0, 0},
      {"auto", "center center", S::mbsAuto, false, 0, 0, 0, P::mbpCenter, P::mbpCenter, false, false, false, false, 0, 0, 0, 0},
      {"auto", "right bottom", S::mbsAuto, false, 0, 0, 0, P::mbpRight, P::mbpBottom, false, false, false, false, 0, 0, 0, 0},
      {"auto", "25% 75%", S::mbsAuto, false, 0, 0, 0, P::mbpAuto, P::mbpAuto, true, true, false, false, 25, 75, 0, 0},
      {"auto", "right 5px bottom 7px", S::mbsAuto, false, 0, 0, 0, P::mbpRight, P::mbpBottom, false, false, true, true, 0, 0, 5, 7},
      {"auto", "left 6px top 9px", S::mbsAuto, false, 0, 0, 0, P::mbpLeft, P::mbpTop, false, false, true, true, 0, 0, 6, 9},
      {"cover", "center center", S::mbsCover, false, 0, 0, 0, P::mbpCenter, P::mbpCenter, false, false, false, false, 0, 0, 0, 0},
      {"contain", "center center", S::mbsContain, false, 0, 0, 0, P::mbpCenter, P::mbpCenter, false, false, false, false, 0, 0, 0, 0},
      {"contain", "left top", S::mbsContain, false, 0, 0, 0, P::mbpLeft, P::mbpTop, false, false, false, false, 0, 0, 0, 0},
      {"50% auto", "left top", S::mbsAuto, true, 50, 0, 0, P::mbpLeft, P::mbpTop, false, false, false, false, 0, 0, 0, 0},
      {"30px 10px", "right bottom", S::mbsAuto, false, 0, 30, 10, P::mbpRight, P::mbpBottom, false, false, false, false, 0, 0, 0, 0},
      {"60px auto", "center center", S::mbsAuto, false, 0, 60, 0, P::mbpCenter, P::mbpCenter, false, false, false, false, 0, 0, 0, 0},
  };
  for (const TBg &b : bgs) {
    // The 40 x 20 must match the size of img above. Percentage heights have no column in the table
    // and are passed as off.
    const TRectF ours = FitBitmapRect(40, 20, box, b.Kind, b.WPct, false, b.WPctValue, 0, b.WPx, b.HPx, b.X, b.Y,
                                      b.XPct, b.YPct, b.XPx, b.YPx, b.XPctValue, b.YPctValue, b.XPxValue, b.YPxValue);
    // The page's three values go in with a single arg call, which replaces all markers in one
    // pass, so the percent signs in "50% auto" or "25% 75%" are not searched for markers.
    cases.push_back({QStringLiteral("background %1 / %2").arg(QLatin1String(b.Size), QLatin1String(b.Position)),
                     QStringLiteral("<div style=\"width:100px;height:80px;background-image:url('%1');"
                                    "background-repeat:no-repeat;background-size:%2;background-position:%3\"></div>")
                         .arg(img, QLatin1String(b.Size), QLatin1String(b.Position)),
                     PlacementClip(ours)});
  }
  using F = THtmlObjectFitKind;
  // The same double statement for object-fit, with Big choosing the image. For example, contain
  // enlarges 40 x 20 by 2.5 to 100 x 50, and centring puts it at 15 to 65 down the box.
  struct TObj {
    const char *Fit, *Position;
    F Kind;
    bool Big;
    P X, Y;
    bool XPct, YPct;
    float XPctValue, YPctValue;
  } objs[] = {
      {"fill", "center", F::mofFill, false, P::mbpCenter, P::mbpCenter, false, false, 0, 0},
      {"contain", "center", F::mofContain, false, P::mbpCenter, P::mbpCenter, false, false, 0, 0},
      {"cover", "center", F::mofCover, false, P::mbpCenter, P::mbpCenter, false, false, 0, 0},
      {"none", "center", F::mofNone, false, P::mbpCenter, P::mbpCenter, false, false, 0, 0},
      {"none", "right bottom", F::mofNone, false, P::mbpRight, P::mbpBottom, false, false, 0, 0},
      {"none", "25% 75%", F::mofNone, false, P::mbpAuto, P::mbpAuto, true, true, 25, 75},
      {"scale-down", "center", F::mofScaleDown, false, P::mbpCenter, P::mbpCenter, false, false, 0, 0},
      {"scale-down", "left top", F::mofScaleDown, true, P::mbpLeft, P::mbpTop, false, false, 0, 0},
      {"contain", "right bottom", F::mofContain, true, P::mbpRight, P::mbpBottom, false, false, 0, 0},
      {"cover", "left top", F::mofCover, false, P::mbpLeft, P::mbpTop, false, false, 0, 0},
  };
  for (const TObj &o : objs) {
    // These sizes must stay equal to those of the two images made above, since the browser reads
    // them from the PNG itself.
    const float w = o.Big ? 200 : 40, h = o.Big ? 100 : 20;
    const TRectF ours = FitObjectImageRect(box, o.Kind, w, h, 0, 0, o.X, o.Y, o.XPct, o.YPct, false, false,
                                           o.XPctValue, o.YPctValue, 0, 0);
    cases.push_back({QStringLiteral("img %1x%2 object-fit %3 / %4").arg(w).arg(h).arg(QLatin1String(o.Fit), QLatin1String(o.Position)),
                     QStringLiteral("<img src=\"%1\" style=\"display:block;width:100px;height:80px;object-fit:%2;"
                                    "object-position:%3\">")
                         .arg(o.Big ? big : img, QLatin1String(o.Fit), QLatin1String(o.Position)),
                     PlacementClip(ours)});
  }
  return cases;
}

} // namespace

TEST(ScenePlacementChromiumPeer, BackgroundAndObjectFitBoundsMatch)
{
  const QString nodeDir = PlacementPeerNodeDir();
  // A machine without the browser or the node package skips the test instead of failing it.
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(KPlacementPeerBrowser)))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  // The directory and the screenshots in it are deleted when this object goes, so it has to live
  // until the last image has been read.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<TPlacementPeerCase> cases = PlacementPeerCases();
  QByteArray input;
  // Compact JSON contains no line breaks, so the newline after each object is a reliable
  // separator. The index in the file name is how the reading loop below finds the screenshot
  // again.
  for (size_t i = 0; i < cases.size(); ++i)
    input += QJsonDocument(QJsonObject{{"html", cases[i].Html}, {"width", 100}, {"height", 80},
                                       {"out", dir.filePath(QStringLiteral("case%1.png").arg(i))}})
                 .toJson(QJsonDocument::Compact) +
             '\n';
  // Single transforms with an origin: the element's bounding rectangle against the item's visual
  // bounds, and DOMMatrix against the item's matrix.
  struct TTransform {
    // Each row gives one transform in three forms: CSS, a DOMMatrix expression and the item's
    // numbers. The expression has the origin written out for a 100 x 80 box, so "25% 100%" becomes
    // a shift by 25 and 80 and back. A pure translation needs no such shift because it would
    // cancel out.
    const char *Css, *Origin, *Matrix;
    float Tx, Ty, Sx, Sy, Rot, Ox, Oy, Kx, Ky;
    bool OxPct, OyPct;
  } transforms[] = {
      {"rotate(30deg)", "50% 50%", "new DOMMatrix().translate(50,40).rotate(30).translate(-50,-40)", 0, 0, 1, 1, 30, 50, 50, 0, 0, true, true},
      {"scale(1.5,0.5)", "0 0", "new DOMMatrix().scale(1.5,0.5)", 0, 0, 1.5f, 0.5f, 0, 0, 0, 0, 0, false, false},
      {"scale(2)", "25% 100%", "new DOMMatrix().translate(25,80).scale(2).translate(-25,-80)", 0, 0, 2, 2, 0, 25, 100, 0, 0, true, true},
      {"skewX(20deg)", "10px 20px", "new DOMMatrix().translate(10,20).skewX(20).translate(-10,-20)", 0, 0, 1, 1, 0, 10, 20, 20, 0, false, false},
      {"skewY(-15deg)", "50% 0", "new DOMMatrix().translate(50,0).skewY(-15).translate(-50,0)", 0, 0, 1, 1, 0, 50, 0, 0, -15, true, false},
      {"translate(12px,-7px)", "50% 50%", "new DOMMatrix().translate(12,-7)", 12, -7, 1, 1, 0, 50, 50, 0, 0, true, true},
  };
  for (const TTransform &t : transforms) {
    // The box sits at 50, 60 with a size of 100 x 80, the same rectangle that item.Rect gets
    // below; both must change together.
    input += QJsonDocument(QJsonObject{{"html", QStringLiteral("<div id=\"t\" style=\"position:absolute;left:50px;top:60px;"
                                                               "width:100px;height:80px;transform:%1;transform-origin:%2\"></div>")
                                                    .arg(QLatin1String(t.Css), QLatin1String(t.Origin))},
                                       {"rect", "#t"}})
                 .toJson(QJsonDocument::Compact) +
             '\n';
    input += QJsonDocument(QJsonObject{{"matrix", QLatin1String(t.Matrix)}}).toJson(QJsonDocument::Compact) + '\n';
  }
  QProcess node;
  node.start(QStringLiteral("node"), {QString(KIV_HTML_SCENE_DIR) + QStringLiteral("/scene_placement_chromium.mjs"),
                                      nodeDir, QString::fromLatin1(KPlacementPeerBrowser)});
  ASSERT_TRUE(node.waitForStarted());
  node.write(input);
  // Closing the channel gives the script its end of input; a script reading to the end would
  // otherwise wait for more until the timeout.
  node.closeWriteChannel();
  // The limit is in milliseconds, three minutes instead of Qt's default of 30 seconds, as one run
  // renders all the pages.
  ASSERT_TRUE(node.waitForFinished(180000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  const QStringList out = QString::fromUtf8(node.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  // There is one line per image case and two per transform, here 22 + 2 x 6 = 34. Stopping on
  // another count keeps the indexing below in range and the answers matched to their requests.
  ASSERT_EQ(out.size(), qsizetype(cases.size() + 2 * std::size(transforms)));
  for (size_t i = 0; i < cases.size(); ++i) {
    const QImage shot(dir.filePath(QStringLiteral("case%1.png").arg(i)));
    ASSERT_FALSE(shot.isNull()) << cases[i].Name.toStdString();
    const TRectF theirs = PlacementPeerRedBounds(shot.convertToFormat(QImage::Format_ARGB32));
    const TRectF &ours = cases[i].Ours;
    EXPECT_NEAR(theirs.Left, ours.Left, 1) << cases[i].Name.toStdString();
    EXPECT_NEAR(theirs.Top, ours.Top, 1) << cases[i].Name.toStdString();
    EXPECT_NEAR(theirs.Right, ours.Right, 1) << cases[i].Name.toStdString();
    EXPECT_NEAR(theirs.Bottom, ours.Bottom, 1) << cases[i].Name.toStdString();
  }
  // The transform answers start right after those of the image cases; line then moves on twice per
  // round, first for the rectangle, then for the matrix.
  size_t line = cases.size();
  for (const TTransform &t : transforms) {
    THtmlPaintItem item;
    item.Rect = {50, 60, 150, 140};
    item.HasTransform = true;
    item.TransformTranslateX = t.Tx;
    item.TransformTranslateY = t.Ty;
    item.TransformScaleX = t.Sx;
    item.TransformScaleY = t.Sy;
    item.TransformRotationDeg = t.Rot;
    item.TransformOriginX = t.Ox;
    item.TransformOriginY = t.Oy;
    item.TransformOriginXIsPercent = t.OxPct;
    item.TransformOriginYIsPercent = t.OyPct;
    item.TransformSkewXDeg = t.Kx;
    item.TransformSkewYDeg = t.Ky;
    const QStringList rect = out[qsizetype(line++)].split(u' ');
    ASSERT_EQ(rect.size(), 4);
    // For the 30 degree rotation about the centre 100, 100 the half width is 50 cos 30 + 40 sin
    // 30, about 63.3, so the left edge comes to about 36.7.
    const TRectF ours = ComputePaintItemVisualBounds(item);
    EXPECT_NEAR(rect[0].toDouble(), ours.Left, 0.01) << t.Css;
    EXPECT_NEAR(rect[1].toDouble(), ours.Top, 0.01) << t.Css;
    EXPECT_NEAR(rect[2].toDouble(), ours.Right, 0.01) << t.Css;
    EXPECT_NEAR(rect[3].toDouble(), ours.Bottom, 0.01) << t.Css;
    // DOMMatrix in the box's own coordinates (origin at its top left).
    const TMatrix m = BuildPaintItemTransform(TRectF{0, 0, 100, 80}, t.OxPct, t.OyPct, t.Tx, t.Ty, t.Sx, t.Sy, t.Rot,
                                              t.Ox, t.Oy, t.Kx, t.Ky);
    const QStringList dm = out[qsizetype(line++)].split(u' ');
    ASSERT_EQ(dm.size(), 6);
    // DOMMatrix gives its six values as a to f with the translation last, which corresponds to the
    // third row here: translate(12px,-7px) is 1, 0, 0, 1, 12, -7 on both sides.
    const float ours6[6] = {m.m11, m.m12, m.m21, m.m22, m.m31, m.m32};
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(dm[k].toDouble(), ours6[k], 1e-4) << t.Css << " component " << k;
  }
}
