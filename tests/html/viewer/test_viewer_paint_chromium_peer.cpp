// Compositing against headless Chromium at device scale 1, where the painting follows CSS:
// z-index order (negative, auto, positive), overlapping translucent boxes, clip-path inset,
// grayscale, brightness, blur, a translation, an absolutely placed parent with children under
// group opacity and a rounded overflow clip, and the children's own effects inside such a parent
// and inside a table's cells, which the parent's or the cell's markup paints (opacity beside
// isolation, a translation, a filter, a clip-path inset, a translucent group and a rounded
// overflow clip), a parent's markup and a table cell's markup that paint beyond their boxes,
// and a box with a transform in normal flow, which paints above a later sibling. Both sides paint
// the same 240 x 160 page to PNG; one Pillow script reads the colours at fixed points of both images
// (box centres, overlaps, clipped areas, edges), which agree within 3 per channel (blur: within
// 12, our box blur against Chromium's Gaussian). The images are kept side by side under the build
// tree's test-artefacts/html-viewer/ for reading; they are not compared as a whole.
#include "viewer_paint_fixtures.h"
#include "viewer_paint_test_util.h"
#include "viewer_peer_util.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace kivViewerPaintTest;
using kivViewerLifecycleTest::TViewerFixture;

namespace {

using kivViewerPeerTest::KPeerBrowser;
using kivViewerPeerTest::PeerNodeDir;

struct TSample {
  int X, Y;
  const char *What;
};

struct TPeerCase {
  const char *Fixture;
  int Tolerance;
  std::vector<TSample> Points;
};

// Grayscale: the filter weighs the channels 0.299/0.587/0.114 (as its pixel routine is specified)
// where CSS takes 0.2126/0.7152/0.0722; the fixture's colour is one where both agree within 3.
std::vector<TPeerCase> PeerCases()
{
  return {
      {"z-index", 3, {{40, 40, "red alone"}, {110, 90, "red over green and blue"}, {150, 60, "green over blue"},
                      {140, 120, "blue alone"}, {215, 20, "outside"}}},
      {"opacity", 3, {{40, 40, "blue at half"}, {180, 120, "red at half"}, {100, 80, "red over blue"},
                      {220, 15, "outside"}}},
      {"clip-path-inset", 3, {{100, 80, "inside the inset"}, {65, 45, "inset corner"}, {30, 30, "cut top left"},
                              {170, 125, "cut bottom right"}, {100, 25, "cut top"}}},
      {"grayscale", 3, {{100, 75, "grey"}, {10, 10, "outside"}}},
      {"brightness", 3, {{100, 75, "half as bright"}, {10, 10, "outside"}}},
      {"blur", 12, {{100, 75, "centre"}, {40, 75, "left edge"}, {160, 75, "right edge"}, {100, 40, "top edge"},
                    {10, 10, "far outside"}}},
      {"translate", 3, {{100, 80, "moved box"}, {62, 52, "moved corner"}, {30, 30, "where it was"},
                        {170, 115, "beyond it"}}},
      // An absolutely placed parent with two children in normal flow inside it.
      {"group-opacity", 3, {{40, 40, "red child at half"}, {150, 110, "blue child at half"}, {10, 10, "page origin"},
                            {200, 150, "outside the parent"}}},
      {"overflow-radius", 3, {{50, 50, "red child"}, {100, 100, "blue child"}, {160, 40, "parent background"},
                              {22, 22, "cut by the top left radius"}, {168, 128, "cut by the bottom right radius"},
                              {10, 10, "page origin"}}},
      // The children's own effects, painted by the parent's markup.
      {"isolation", 3, {{40, 40, "red child at half"}, {110, 70, "red child at half, near its corner"},
                        {150, 110, "blue child in full"}, {10, 10, "page origin"}, {200, 150, "outside the parent"}}},
      {"nested-effects", 3, {{120, 26, "moved box"}, {82, 8, "moved corner"}, {40, 30, "where the moved box was"},
                             {70, 70, "grey"}, {85, 115, "inside the inset"}, {30, 95, "cut top left"},
                             {130, 135, "cut bottom right"}}},
      {"nested-groups", 3, {{40, 20, "red at half"}, {150, 60, "blue at half"},
                            {95, 40, "the overlap shows blue at half"}, {100, 90, "orange child"},
                            {100, 130, "parent background"}, {200, 90, "orange cut by the overflow clip"},
                            {23, 78, "cut by the top left radius"}, {177, 142, "cut by the bottom right radius"}}},
      // Box edges inside the cells are not sampled: the cells' columns stand a few pixels apart.
      {"cell-effects", 3, {{50, 40, "red at half"}, {50, 90, "grey"}, {160, 80, "moved box"},
                           {160, 35, "where the moved box was"}, {60, 130, "below the cells"}}},
      // A placed parent's markup painted beyond the parent's box.
      {"escaping-children", 3, {{60, 35, "moved up and left"}, {180, 25, "placed above the box"},
                                {210, 110, "wider than the box"}, {110, 85, "where the moved child was"}}},
      {"negative-margin-child", 3, {{80, 35, "pulled above the box"}, {150, 100, "parent background"}}},
      // A table cell's markup painted above the table.
      {"cell-spill", 3, {{30, 25, "moved up by a transform"}, {110, 55, "placed higher"},
                         {30, 100, "table background"}, {200, 25, "beside"}}},
      // A box with a transform in normal flow paints above a later sibling.
      {"in-flow-stacking", 3, {{70, 50, "moved box over the later one"}, {120, 70, "later box"},
                               {20, 30, "moved box alone"}}},
      {"nested-in-flow-stacking", 3, {{110, 50, "moved box over the later one"}, {160, 70, "later box"},
                                      {60, 30, "moved box alone"}}},
  };
}

QString FixtureBody(const char *AName)
{
  for (const TPaintFixture &f : PaintFixtures())
    if (QString::fromLatin1(f.Name) == QString::fromLatin1(AName))
      return f.Body;
  return QString();
}

QList<QRgb> Sample(const QString &APng, const std::vector<TSample> &APoints, QString &AError)
{
  QStringList args{QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/viewer_paint_samples.py"), APng};
  for (const TSample &p : APoints)
    args << QStringLiteral("%1,%2").arg(p.X).arg(p.Y);
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"), args);
  if (!py.waitForFinished(60000) || py.exitCode() != 0) {
    AError = QString::fromUtf8(py.readAllStandardError());
    return {};
  }
  QList<QRgb> r;
  for (const QString &line : QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
    const QStringList v = line.split(u' ');
    if (v.size() == 3)
      r << qRgb(v[0].toInt(), v[1].toInt(), v[2].toInt());
  }
  return r;
}

class ViewerPaintChromiumPeer : public TViewerFixture {};

TEST_F(ViewerPaintChromiumPeer, SampledColoursAgreeWithChromium)
{
  const QString nodeDir = PeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(KPeerBrowser)) ||
      !QFile::exists(QStringLiteral("/usr/bin/python3")))
    GTEST_SKIP() << "puppeteer-core, chromium-headless-shell or python3-pil missing (scripts/install-deps)";
  const QString dir = QString(KIV_HTML_VIEWER_ARTEFACTS_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  constexpr int W = 240, H = 160;

  QByteArray input;
  for (const TPeerCase &c : PeerCases()) {
    QJsonObject o;
    o[QStringLiteral("html")] = PaintFixturePage(FixtureBody(c.Fixture));
    o[QStringLiteral("width")] = W;
    o[QStringLiteral("height")] = H;
    o[QStringLiteral("out")] = dir + QStringLiteral("/peer-") + QString::fromLatin1(c.Fixture) +
                               QStringLiteral("-chromium.png");
    input += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
  }
  QProcess node;
  node.start(QStringLiteral("node"), {QString::fromUtf8(KIV_HTML_VIEWER_DIR) +
                                          QStringLiteral("/viewer_compositing_chromium.mjs"),
                                      nodeDir, QString::fromLatin1(KPeerBrowser)});
  ASSERT_TRUE(node.waitForStarted());
  node.write(input);
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(180000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();

  for (const TPeerCase &c : PeerCases()) {
    SCOPED_TRACE(c.Fixture);
    auto v = std::make_unique<THtmlViewerViewport>(nullptr);
    v->SetPadding(THtmlViewerPadding{0, 0, 0, 0});
    v->resize(W, H);
    v->show();
    v->SetCaptureSnapshotMode(true);
    v->LoadHtml(PaintFixturePage(FixtureBody(c.Fixture)));
    TPaintAccess::SetCapture(*v, false);
    QImage ours(W, H, QImage::Format_ARGB32_Premultiplied);
    ours.fill(Qt::white);
    {
      QPainter painter(&ours);
      THtmlQtCanvas canvas(painter);
      v->PaintSceneToCanvas(canvas, TRectF{0, 0, float(W), float(H)});
    }
    const QString oursPng = dir + QStringLiteral("/peer-") + QString::fromLatin1(c.Fixture) + QStringLiteral("-ours.png");
    ASSERT_TRUE(ours.save(oursPng));
    const QString theirsPng =
        dir + QStringLiteral("/peer-") + QString::fromLatin1(c.Fixture) + QStringLiteral("-chromium.png");
    QString error;
    const QList<QRgb> a = Sample(oursPng, c.Points, error);
    const QList<QRgb> b = Sample(theirsPng, c.Points, error);
    ASSERT_EQ(a.size(), int(c.Points.size())) << error.toStdString();
    ASSERT_EQ(b.size(), int(c.Points.size())) << error.toStdString();
    for (size_t i = 0; i < c.Points.size(); ++i)
      EXPECT_TRUE(NearColor(a[int(i)], qRed(b[int(i)]), qGreen(b[int(i)]), qBlue(b[int(i)]), c.Tolerance))
          << c.Points[i].What << " at " << c.Points[i].X << "," << c.Points[i].Y << ": ours " << PixelText(a[int(i)])
          << " chromium " << PixelText(b[int(i)]);
  }
}

} // namespace
