// Layout inside a box's or a table cell's markup against headless Chromium at device scale 1: a
// translucent wrapper around several children, a child pulled up by a negative top margin, a box
// in normal flow with background, rounded corners and overflow hidden, boxes that are stacking
// contexts of their own under a later box pulled up over them, the stated widths of a nested
// table's cells, a flex row of boxes side by side, two flex:1 items sharing a row equally, a
// column flex box with a gap and centred items, a painted one centring its items along a stated
// height, and borders of several widths and colours. Each fixture stands at top level, inside
// an absolutely placed parent (whose own markup lays it out) and in a table's cell (the cell's
// markup). Both sides paint the same 240 x 160 page to PNG; the Pillow script of the compositing
// peer reads colours at fixed points of both (box centres, edges that move when the layout is
// wrong, cut corners), which agree within 3 per channel. The images are kept under the build
// tree's test-artefacts/html-viewer/ for reading. Without the browser, the items of the
// top-level fixtures are checked against the boxes Chromium has.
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

namespace kivViewerNestedLayoutPeer {
namespace {

using kivViewerPeerTest::KPeerBrowser;
using kivViewerPeerTest::PeerNodeDir;

struct TSample {
  int X, Y;
  const char *What;
};

struct TLayoutCase {
  QString Name;
  QString Body;
  std::vector<TSample> Points;
};

// The markup placed at the page origin, or inside an absolutely placed parent at (20, 10) that is
// 200 px wide; the sample points of the placed variant move with it.
QString Placed(const QString &AInner)
{
  return QStringLiteral("<div style=\"position:absolute;left:20px;top:10px;width:200px;height:145px\">") + AInner +
         QStringLiteral("</div>");
}

// The markup as the content of the one cell of a 200 px table at the page origin.
QString InCell(const QString &AInner)
{
  return QStringLiteral("<table width=\"200\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr>"
                        "<td width=\"200\" style=\"vertical-align:top\">") +
         AInner + QStringLiteral("</td></tr></table>");
}

std::vector<TLayoutCase> LayoutCases()
{
  // A translucent wrapper without paint of its own around two children: both come out at half.
  const QString wrapper = QStringLiteral("<div style=\"opacity:0.5;padding:10px\">"
                                         "<div style=\"width:120px;height:40px;background:#ff0000\"></div>"
                                         "<div style=\"width:120px;height:40px;background:#0000ff\"></div></div>");
  // The second child is pulled 20 px up over the first and paints above it.
  const QString pulled = QStringLiteral("<div>"
                                        "<div style=\"width:120px;height:50px;background:#00a000\"></div>"
                                        "<div style=\"margin-top:-20px;margin-left:40px;width:100px;height:40px;"
                                        "background:#ff0000\"></div>"
                                        "<div style=\"width:60px;height:20px;background:#0000ff\"></div></div>");
  // A box in flow with its background, rounded corners and a clip around a child too wide for it.
  const QString rounded = QStringLiteral("<div style=\"width:180px;background:#00a000;overflow:hidden;"
                                         "border-radius:30px;padding:20px 0\">"
                                         "<div style=\"width:260px;height:60px;background:#ff8000\"></div></div>");
  // A nested table whose two stated cell widths add up to its own, each cell holding a box as
  // wide as the cell says.
  const QString cells = QStringLiteral("<table width=\"180\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\"><tr>"
                                       "<td width=\"100\" style=\"background:#ff0000;vertical-align:top\">"
                                       "<div style=\"width:100px;height:50px\"></div></td>"
                                       "<td width=\"80\" style=\"background:#0000ff;vertical-align:top\">"
                                       "<div style=\"width:80px;height:50px\"></div></td></tr></table>");
  // Boxes that are stacking contexts of their own (one at half opacity, one translated) paint
  // above a later box in flow that is pulled up over them.
  const QString contexts = QStringLiteral("<div style=\"width:120px;height:50px;background:#0000ff;opacity:0.5\"></div>"
                                          "<div style=\"margin-top:-20px;margin-left:40px;width:100px;height:40px;"
                                          "background:#ff0000\"></div>"
                                          "<div style=\"width:120px;height:40px;background:#00a000;"
                                          "transform:translate(30px,0)\"></div>"
                                          "<div style=\"margin-top:-20px;width:60px;height:30px;background:#ff8000\">"
                                          "</div>");
  // A box that paints (a background, a border on the left alone, paddings) around two block
  // children and the box after it: the children stand inside its paddings, the border insets
  // only the left side.
  const QString boxed = QStringLiteral("<div style=\"background:#00a000;border-left:6px solid #0000ff;padding:10px 20px\">"
                                       "<div style=\"height:30px;background:#ff0000\"></div>"
                                       "<div style=\"margin-top:10px;height:20px;background:#ff8000\"></div></div>"
                                       "<div style=\"height:20px;background:#0000ff\"></div>");
  // A translucent box 20 px high around a child 40 px high: the next box starts at 20, under the
  // child, which paints over it at half (the translucent box is a stacking context).
  const QString stated = QStringLiteral("<div style=\"height:20px;opacity:0.5\">"
                                        "<div style=\"height:40px;background:#0000ff\"></div></div>"
                                        "<div style=\"height:30px;background:#ff0000\"></div>");
  // A negative bottom margin pulls the next box 20 px up over the first.
  const QString pulledUp = QStringLiteral("<div style=\"height:50px;margin-bottom:-20px;background:#00a000\"></div>"
                                          "<div style=\"margin-left:40px;width:100px;height:40px;background:#ff0000\">"
                                          "</div><div style=\"width:60px;height:20px;background:#0000ff\"></div>");
  // A flex row of three boxes: a stated width, a growing item and one stretched to the row's
  // height, then a box after the row.
  const QString flexRow = QStringLiteral("<div style=\"display:flex;width:200px\">"
                                         "<div style=\"width:80px;height:40px;background:#ff0000\"></div>"
                                         "<div style=\"flex:1;height:60px;background:#0000ff\"></div>"
                                         "<div style=\"width:40px;background:#00a000\"></div></div>"
                                         "<div style=\"height:20px;background:#ff8000\"></div>");
  // Two items of flex:1 share the row equally whatever width the first one states.
  const QString flexShare = QStringLiteral("<div style=\"display:flex;width:200px\">"
                                           "<div style=\"flex:1;width:150px;height:40px;background:#ff0000\"></div>"
                                           "<div style=\"flex:1;height:40px;background:#0000ff\"></div></div>"
                                           "<div style=\"height:20px;background:#00a000\"></div>");
  // A column flex box: items centred across, a gap between them, the box after the column.
  const QString flexColumn = QStringLiteral("<div style=\"display:flex;flex-direction:column;gap:10px;"
                                            "align-items:center;width:200px\">"
                                            "<div style=\"width:120px;height:30px;background:#ff0000\"></div>"
                                            "<div style=\"width:60px;height:30px;background:#0000ff\"></div></div>"
                                            "<div style=\"height:20px;background:#00a000\"></div>");
  // A painted column flex box of a stated height centres its items along the column.
  const QString flexColumnPainted = QStringLiteral("<div style=\"display:flex;flex-direction:column;"
                                                   "justify-content:center;height:120px;width:200px;"
                                                   "background:#e0e0e0\">"
                                                   "<div style=\"height:30px;background:#ff0000\"></div>"
                                                   "<div style=\"height:30px;background:#0000ff\"></div></div>"
                                                   "<div style=\"height:20px;background:#00a000\"></div>");
  // Border widths and colours of several values: a wide left border, none on the right, a thick
  // bottom one, blue above and below, orange at the sides.
  const QString borders = QStringLiteral("<div style=\"width:160px;border-style:solid;border-width:4px 0 12px 20px;"
                                         "border-color:#0000ff #ff8000;background:#ffff00\">"
                                         "<div style=\"height:30px;background:#ff0000\"></div></div>"
                                         "<div style=\"height:20px;background:#00a000\"></div>");
  std::vector<TLayoutCase> c;
  enum class TWhere { Top, Placed, Cell };
  for (const TWhere where : {TWhere::Top, TWhere::Placed, TWhere::Cell}) {
    const bool placed = where == TWhere::Placed;
    const int dx = placed ? 20 : 0, dy = placed ? 10 : 0;
    const auto at = [&](int X, int Y, const char *AWhat) { return TSample{X + dx, Y + dy, AWhat}; };
    const QString suffix = placed                 ? QStringLiteral("-placed")
                           : where == TWhere::Top ? QStringLiteral("-top")
                                                  : QStringLiteral("-cell");
    const auto body = [&](const QString &AInner) {
      return placed ? Placed(AInner) : where == TWhere::Top ? AInner : InCell(AInner);
    };
    c.push_back({QStringLiteral("wrapper-opacity") + suffix, body(wrapper),
                 {at(5, 5, "the wrapper's padding"), at(60, 30, "first child at half"),
                  at(60, 70, "second child at half"), at(160, 30, "beside the children")}});
    c.push_back({QStringLiteral("negative-margin") + suffix, body(pulled),
                 {at(20, 20, "first child"), at(80, 40, "second child over the first"),
                  at(80, 65, "second child below the first"), at(30, 80, "third child"),
                  at(30, 95, "below the third child"), at(150, 45, "right of the second child")}});
    c.push_back({QStringLiteral("flow-rounded-clip") + suffix, body(rounded),
                 {at(90, 10, "background above the child"), at(90, 50, "child"), at(90, 90, "background below"),
                  at(175, 50, "child inside the clip"), at(190, 50, "child cut by the clip"),
                  at(3, 3, "cut by the top left radius"), at(176, 96, "cut by the bottom right radius")}});
    c.push_back({QStringLiteral("context-order") + suffix, body(contexts),
                 {at(20, 20, "translucent box alone"), at(80, 40, "translucent box over the later one"),
                  at(130, 60, "later box alone"), at(45, 100, "translated box over the later one"),
                  at(10, 100, "the last box alone")}});
    c.push_back({QStringLiteral("boxed-blocks") + suffix, body(boxed),
                 {at(3, 40, "the left border"), at(15, 5, "the padding above the children"),
                  at(10, 25, "the left padding"), at(60, 25, "first child"), at(60, 45, "between the children"),
                  at(60, 60, "second child"), at(60, 75, "the padding below"), at(60, 90, "the box after")}});
    c.push_back({QStringLiteral("stated-height") + suffix, body(stated),
                 {at(60, 10, "the child at half"), at(60, 30, "the child over the next box"),
                  at(60, 45, "the next box below the child"), at(60, 55, "below the next box")}});
    c.push_back({QStringLiteral("negative-bottom-margin") + suffix, body(pulledUp),
                 {at(20, 20, "first box"), at(80, 40, "second box over the first"),
                  at(80, 65, "second box below the first"), at(30, 80, "third box"), at(30, 95, "below the third")}});
    c.push_back({QStringLiteral("flex-row") + suffix, body(flexRow),
                 {at(40, 20, "first item"), at(40, 50, "below the shorter first item"), at(120, 30, "growing item"),
                  at(120, 55, "growing item below the first"), at(180, 50, "stretched item"),
                  at(100, 70, "the box after the row"), at(215, 30, "beside the row")}});
    c.push_back({QStringLiteral("flex-share") + suffix, body(flexShare),
                 {at(50, 20, "first item"), at(95, 20, "first item near its half"),
                  at(105, 20, "second item near its half"), at(180, 20, "second item"),
                  at(100, 50, "the box after the row")}});
    c.push_back({QStringLiteral("flex-column") + suffix, body(flexColumn),
                 {at(100, 15, "first item"), at(30, 15, "beside the centred first item"),
                  at(100, 35, "the gap"), at(100, 55, "second item"), at(60, 55, "beside the second item"),
                  at(100, 80, "the box after the column")}});
    c.push_back({QStringLiteral("flex-column-painted") + suffix, body(flexColumnPainted),
                 {at(100, 15, "the box above the centred items"), at(100, 45, "first item"),
                  at(100, 75, "second item"), at(100, 105, "the box below the items"),
                  at(100, 130, "the box after the column")}});
    c.push_back({QStringLiteral("border-widths") + suffix, body(borders),
                 {at(10, 20, "the wide left border"), at(100, 2, "the top border"), at(100, 20, "the child"),
                  at(30, 20, "the child beside the left border"), at(100, 40, "the thick bottom border"),
                  at(100, 55, "the box after"), at(185, 20, "no right border")}});
    c.push_back({QStringLiteral("nested-cell-widths") + suffix, body(cells),
                 {at(50, 25, "first cell"), at(95, 25, "first cell near its end"),
                  at(105, 25, "second cell near its start"), at(170, 25, "second cell"),
                  at(190, 25, "beside the table")}});
  }
  return c;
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

QString CaseBody(const QString &AName)
{
  for (const TLayoutCase &c : LayoutCases())
    if (c.Name == AName)
      return c.Body;
  return QString();
}

QString RectText(const TRectF &R)
{
  return QStringLiteral("(%1,%2 %3x%4)")
      .arg(double(R.Left))
      .arg(double(R.Top))
      .arg(double(R.Width()))
      .arg(double(R.Height()));
}

// The top-level items of the page as "kind rect" lines with what each case looks at.
QStringList ItemLines(THtmlViewerViewport &V)
{
  QStringList r;
  for (const THtmlPaintItem &i : TPaintAccess::Items(V)) {
    QString line = QString::fromLatin1(PaintItemKindName(i.Kind)) + u' ' + RectText(i.Rect);
    if (i.Opacity < 0.999f)
      line += QStringLiteral(" opacity=%1").arg(double(i.Opacity));
    if (i.OverflowHidden)
      line += QStringLiteral(" clip radius=%1").arg(double(i.CornerRadius));
    if (i.FillColor >> 24)
      line += QStringLiteral(" fill=%1").arg(i.FillColor, 8, 16, QLatin1Char('0'));
    for (const TRectF &cell : i.CellRects)
      line += u' ' + RectText(cell);
    r << line;
  }
  return r;
}

class ViewerNestedLayoutPeer : public TViewerFixture {};
class ViewerNestedLayout : public TViewerFixture {};

// The same fixtures at top level, by the items they give, with Chromium's boxes: the translucent
// wrapper and the rounded clip stay one box around their children, the pulled-up child stands
// 20 px into the first, and the cells keep their stated widths.
TEST_F(ViewerNestedLayout, ItemsKeepTheBoxesChromiumHas)
{
  const struct {
    const char *Case;
    QStringList Items;
  } cases[] = {
      {"wrapper-opacity-top", {"container (0,0 240x100) opacity=0.5"}},
      {"negative-margin-top",
       {"text (0,0 120x50) fill=ff00a000", "text (40,30 100x40) fill=ffff0000", "text (0,70 60x20) fill=ff0000ff"}},
      {"flow-rounded-clip-top", {"container (0,0 180x100) clip radius=30 fill=ff00a000"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    auto v = std::make_unique<THtmlViewerViewport>(nullptr);
    v->SetPadding(THtmlViewerPadding{0, 0, 0, 0});
    v->resize(240, 160);
    v->LoadHtml(PaintFixturePage(CaseBody(QString::fromLatin1(c.Case))));
    EXPECT_EQ(ItemLines(*v).join(QStringLiteral(" | ")).toStdString(),
              c.Items.join(QStringLiteral(" | ")).toStdString());
  }
  auto v = std::make_unique<THtmlViewerViewport>(nullptr);
  v->SetPadding(THtmlViewerPadding{0, 0, 0, 0});
  v->resize(240, 160);
  v->LoadHtml(PaintFixturePage(CaseBody(QStringLiteral("nested-cell-widths-top"))));
  ASSERT_EQ(TPaintAccess::Items(*v).size(), 1);
  const THtmlPaintItem &table = TPaintAccess::Items(*v).first();
  ASSERT_EQ(table.CellRects.size(), 2);
  EXPECT_FLOAT_EQ(table.CellRects[0].Width(), 100);
  EXPECT_FLOAT_EQ(table.CellRects[1].Left, 100);
  EXPECT_FLOAT_EQ(table.CellRects[1].Width(), 80);
}

TEST_F(ViewerNestedLayoutPeer, BoxesStandAndPaintWhereChromiumHasThem)
{
  const QString nodeDir = PeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(QString::fromLatin1(KPeerBrowser)) ||
      !QFile::exists(QStringLiteral("/usr/bin/python3")))
    GTEST_SKIP() << "puppeteer-core, chromium-headless-shell or python3-pil missing (scripts/install-deps)";
  const QString dir = QString(KIV_HTML_VIEWER_ARTEFACTS_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  constexpr int W = 240, H = 160;
  const auto png = [&](const QString &AName, const char *ASide) {
    return dir + QStringLiteral("/layout-") + AName + u'-' + QString::fromLatin1(ASide) + QStringLiteral(".png");
  };

  QByteArray input;
  for (const TLayoutCase &c : LayoutCases()) {
    QJsonObject o;
    o[QStringLiteral("html")] = PaintFixturePage(c.Body);
    o[QStringLiteral("width")] = W;
    o[QStringLiteral("height")] = H;
    o[QStringLiteral("out")] = png(c.Name, "chromium");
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

  for (const TLayoutCase &c : LayoutCases()) {
    SCOPED_TRACE(c.Name.toStdString());
    auto v = std::make_unique<THtmlViewerViewport>(nullptr);
    v->SetPadding(THtmlViewerPadding{0, 0, 0, 0});
    v->resize(W, H);
    v->show();
    v->SetCaptureSnapshotMode(true);
    v->LoadHtml(PaintFixturePage(c.Body));
    TPaintAccess::SetCapture(*v, false);
    QImage ours(W, H, QImage::Format_ARGB32_Premultiplied);
    ours.fill(Qt::white);
    {
      QPainter painter(&ours);
      THtmlQtCanvas canvas(painter);
      v->PaintSceneToCanvas(canvas, TRectF{0, 0, float(W), float(H)});
    }
    ASSERT_TRUE(ours.save(png(c.Name, "ours")));
    QString error;
    const QList<QRgb> a = Sample(png(c.Name, "ours"), c.Points, error);
    const QList<QRgb> b = Sample(png(c.Name, "chromium"), c.Points, error);
    ASSERT_EQ(a.size(), int(c.Points.size())) << error.toStdString();
    ASSERT_EQ(b.size(), int(c.Points.size())) << error.toStdString();
    for (size_t i = 0; i < c.Points.size(); ++i)
      EXPECT_TRUE(NearColor(a[int(i)], qRed(b[int(i)]), qGreen(b[int(i)]), qBlue(b[int(i)]), 3))
          << c.Points[i].What << " at " << c.Points[i].X << "," << c.Points[i].Y << ": ours " << PixelText(a[int(i)])
          << " chromium " << PixelText(b[int(i)]);
  }
}

} // namespace
} // namespace kivViewerNestedLayoutPeer
