// Paint order across a box's markup: a relatively positioned box inside a table cell's or a
// painted box's markup paints above the boxes in flow that follow the table or the box (CSS paints
// a stacking context's positioned boxes after all of its boxes in flow), while a later positioned
// box still paints above it and a box in flow inside the markup stays below a later box pulled up
// over it. Painted from layer bitmaps, directly (as an editable viewport paints) and without a
// plan; the expected colours are Chromium's, which the peer test checks on the same pages.
#include "viewer_paint_fixtures.h"
#include "viewer_paint_test_util.h"
#include "viewer_peer_util.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace kivViewerPaintTest;
using kivViewerLifecycleTest::TViewerFixture;

namespace {

// The cases pair small HTML pages with pixels whose colour shows which of two overlapping boxes
// was painted last. One test loads each page into a viewport, paints it into an image in three
// modes and compares the pixels; the other has headless Chromium render the same pages and reads
// the same pixels back through a Python script. Both draw on one case list, so an expectation
// changed for the viewer is also held against the browser. The image size below is used for the
// viewport, the painted image and the browser page alike, which lets one set of coordinates serve
// both tests.
constexpr int KPassWidth = 240, KPassHeight = 160;

// X and Y are pixels counted from the top left corner of the painted page. What points to a string
// literal, so samples can be copied freely; it only appears in failure messages.
struct TPassSample {
  int X, Y;
  QRgb Colour;
  const char *What;
};

struct TPassCase {
  const char *Name;
  QString Body;
  std::vector<TPassSample> Points;
};

// These must equal the hex backgrounds in the markup: #e0e0e0 is 224 in each channel, #ff8000 is
// 255, 128, 0 and #000080 is 0, 0, 128.
const QRgb KGrey = qRgb(224, 224, 224), KOrange = qRgb(255, 128, 0), KNavy = qRgb(0, 0, 128);

std::vector<TPassCase> PassCases()
{
  // Without spacing, padding or border the cell's markup starts at the table's corner and alone
  // decides its height. The table is 200 px wide on a 240 px page, which leaves a strip at the
  // right that the moved box cannot reach.
  const auto table = [](const QString &ACell) {
    return QStringLiteral("<table width=\"200\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr>"
                          "<td style=\"background:#e0e0e0;vertical-align:top\">") +
           ACell + QStringLiteral("</td></tr></table>");
  };
  // 30 px moved 40 px down in a box 60 px high: it covers 40..70, the next box starts at 60.
  const QString moved = QStringLiteral("<div style=\"height:30px;position:relative;top:40px;background:#ff8000\"></div>"
                                       "<div style=\"height:30px\"></div>");
  // It has no width of its own and so fills the page beyond the table's 200 px; after a table 60
  // px high it covers 60..100.
  const QString next = QStringLiteral("<div style=\"height:40px;background:#000080\"></div>");
  // Only y = 65 at x = 100 lies in both boxes (40..70 and 60..100) and so decides the paint order.
  // The other points show that each box is where the arithmetic puts it, so a wrong layout is not
  // taken for a wrong order.
  const std::vector<TPassSample> over = {{100, 10, KGrey, "the cell above the moved box"},
                                         {100, 45, KOrange, "the moved box over its own box"},
                                         {100, 65, KOrange, "the moved box over the next box"},
                                         {100, 85, KNavy, "the next box below the moved one"},
                                         {220, 65, KNavy, "the next box beside the moved one"}};
  // In the second case the 1 px border makes the box 61 px high, so the next one starts at 61 and
  // the overlap is sampled at 66 instead of 65. In the last case the margin of -20 px pulls the
  // later box up to 40, over the cell's box at 0..60: y = 30 is still orange, y = 50 is navy.
  return {
      {"a table cell's markup", table(moved) + next, over},
      {"a painted box's markup",
       QStringLiteral("<div style=\"width:200px;background:#e0e0e0;border-bottom:1px solid #e0e0e0\">") + moved +
           QStringLiteral("</div>") + next,
       {{100, 10, KGrey, "the box above the moved box"},
        {100, 45, KOrange, "the moved box over its own box"},
        {100, 66, KOrange, "the moved box over the next box"},
        {100, 85, KNavy, "the next box below the moved one"}}},
      {"a later positioned box above it",
       table(moved) + QStringLiteral("<div style=\"position:relative;height:40px;background:#000080\"></div>"),
       {{100, 45, KOrange, "the moved box over the cell"}, {100, 65, KNavy, "the later positioned box over it"}}},
      {"a box in flow in the cell under a later box pulled over it",
       table(QStringLiteral("<div style=\"height:60px;background:#ff8000\"></div>")) +
           QStringLiteral("<div style=\"margin-top:-20px;height:40px;background:#000080\"></div>"),
       {{100, 30, KOrange, "the cell's box"}, {100, 50, KNavy, "the later box over the cell's box"}}},
  };
}

std::unique_ptr<THtmlViewerViewport> LoadPassPage(const QString &ABody)
{
  auto v = std::make_unique<THtmlViewerViewport>(nullptr);
  // The sample points count from the viewport's corner, so padding would shift every one of them.
  v->SetPadding(THtmlViewerPadding{0, 0, 0, 0});
  v->resize(KPassWidth, KPassHeight);
  v->show();
  // Capture mode has to be set before the load: it keeps the first paint from being deferred.
  v->SetCaptureSnapshotMode(true);
  v->LoadHtml(PaintFixturePage(ABody));
  // Events handled in one round can post further ones, hence several rounds.
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents();
  // The callers test ordinary painting, so capture mode ends before the viewport is handed over.
  TPaintAccess::SetCapture(*v, false);
  return v;
}

// Separate suite names let a gtest filter run the viewer's test without the one that needs node,
// Chromium and Python.
class ViewerPositionedPass : public TViewerFixture {};
class ViewerPositionedPassPeer : public TViewerFixture {};

TEST_F(ViewerPositionedPass, MovedBoxesInMarkupPaintAboveLaterBoxesInFlow)
{
  const QString dir = QString(KIV_HTML_VIEWER_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  int n = 0;
  for (const TPassCase &c : PassCases()) {
    // Counts from 1, as the peer test's i + 1 does, so the viewer's and Chromium's pictures of a
    // case carry the same number.
    ++n;
    for (const char *mode : {"from bitmaps", "directly", "without a plan"}) {
      SCOPED_TRACE(testing::Message() << c.Name << " " << mode);
      // Each mode gets a freshly loaded viewport, because the editable flag and the emptied layers
      // would otherwise carry over into the next mode.
      auto v = LoadPassPage(c.Body);
      TPaintAccess::SetEditable(*v, QLatin1String(mode) == QLatin1String("directly"));
      // This has to follow the load and precede the painting, so that the paint finds no layers.
      if (QLatin1String(mode) == QLatin1String("without a plan"))
        TPaintAccess::Layers(*v).clear();
      QImage image = WhiteImage(KPassWidth, KPassHeight);
      PaintInto(*v, image);
      if (QLatin1String(mode) == QLatin1String("from bitmaps"))
        image.save(dir + QStringLiteral("/positioned-pass-%1.png").arg(n));
      for (const TPassSample &p : c.Points)
        EXPECT_TRUE(NearColor(image.pixel(p.X, p.Y), qRed(p.Colour), qGreen(p.Colour), qBlue(p.Colour)))
            << p.What << " at " << p.X << "," << p.Y << ": " << PixelText(image.pixel(p.X, p.Y));
    }
  }
}

// Chromium paints the same pages with the colours the cases expect.
TEST_F(ViewerPositionedPassPeer, ChromiumPaintsTheExpectedColours)
{
  const QString nodeDir = kivViewerPeerTest::PeerNodeDir();
  // A machine without these tools skips the test instead of failing it.
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(kivViewerPeerTest::KPeerBrowser)) ||
      !QFile::exists(QStringLiteral("/usr/bin/python3")))
    GTEST_SKIP() << "puppeteer-core, chromium-headless-shell or python3-pil missing (scripts/install-deps)";
  const QString dir = QString(KIV_HTML_VIEWER_ARTEFACTS_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  const std::vector<TPassCase> cases = PassCases();
  QByteArray input;
  for (size_t i = 0; i < cases.size(); ++i) {
    QJsonObject o;
    o[QStringLiteral("html")] = PaintFixturePage(cases[i].Body);
    o[QStringLiteral("width")] = KPassWidth;
    o[QStringLiteral("height")] = KPassHeight;
    o[QStringLiteral("out")] = dir + QStringLiteral("/positioned-pass-%1-chromium.png").arg(i + 1);
    // Compact JSON escapes line breaks inside strings, so each page takes exactly one line of the
    // input.
    input += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
  }
  QProcess node;
  node.start(QStringLiteral("node"), {QString::fromUtf8(KIV_HTML_VIEWER_DIR) +
                                          QStringLiteral("/viewer_compositing_chromium.mjs"),
                                      nodeDir, QString::fromLatin1(kivViewerPeerTest::KPeerBrowser)});
  ASSERT_TRUE(node.waitForStarted());
  node.write(input);
  // Closing the channel gives the script the end of its input after the last page.
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(180000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    // The arguments are the picture and then one "x,y" per sample, such as "100,65".
    QStringList args{QString::fromUtf8(KIV_HTML_VIEWER_DIR) + QStringLiteral("/viewer_paint_samples.py"),
                     dir + QStringLiteral("/positioned-pass-%1-chromium.png").arg(i + 1)};
    for (const TPassSample &p : cases[i].Points)
      args << QStringLiteral("%1,%2").arg(p.X).arg(p.Y);
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), args);
    ASSERT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0) << py.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Output lines are matched to samples by position, so the counts must agree before k may index
    // Points.
    ASSERT_EQ(lines.size(), qsizetype(cases[i].Points.size()));
    for (qsizetype k = 0; k < lines.size(); ++k) {
      const QStringList v = lines[k].split(u' ');
      ASSERT_EQ(v.size(), 3);
      const TPassSample &p = cases[i].Points[size_t(k)];
      // Each channel may be off by 3: for orange, a green value of 125 to 131 passes.
      EXPECT_TRUE(std::abs(v[0].toInt() - qRed(p.Colour)) <= 3 && std::abs(v[1].toInt() - qGreen(p.Colour)) <= 3 &&
                  std::abs(v[2].toInt() - qBlue(p.Colour)) <= 3)
          << p.What << " at " << p.X << "," << p.Y << ": Chromium " << lines[k].toStdString();
    }
  }
}

} // namespace
