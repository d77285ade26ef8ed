// Paint order of relatively positioned table rows and cells against headless Chromium: two boxes
// overlap through a top or left offset, and document.elementFromPoint at the overlap names the
// one painted last. Where CSS and our order agree (positioned z-index 0 or auto before positive
// z-index, equal keys in source order, static before positioned, negative z-index below static)
// the last box of our order is Chromium's. A static box with a negative z-index is painted first
// here, while CSS ignores z-index on static boxes: that case is marked and must differ.
// The cases are also painted in our order (QPainter) into one picture under test-artefacts.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

#include "html/scene/kivHtml.TablePaintModel.h"

using namespace kivHtml;

namespace {

const char *const PaintOrderPeerBrowser = "/usr/bin/chromium-headless-shell";

// The npm tools tree holding puppeteer-core; empty when none has it (the test then skips).
QString PaintOrderPeerNodeDir()
{
  const QStringList candidates{qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR),
                               QString::fromUtf8(KIV_NODE_DIR_FALLBACK)};
  for (const QString &dir : candidates)
    if (!dir.isEmpty() && QFile::exists(dir + QStringLiteral("/tools/node_modules/puppeteer-core/package.json")))
      return dir + QStringLiteral("/tools");
  return QString();
}

constexpr float PaintOrderPeerBoxW = 100;
constexpr float PaintOrderPeerBoxH = 30;

// One row (or cell) of a fixture: its positioning, z-index (none = auto) and offset.
struct TPaintOrderPeerBox {
  bool Relative = false;
  bool HasZ = false;
  int Z = 0;
  float Offset = 0;  // top of a row, left of a cell; 0 = none
};

TPaintOrderPeerBox PeerStatic() { return {}; }
TPaintOrderPeerBox PeerStaticZ(int AZ) { return {false, true, AZ, 0}; }
TPaintOrderPeerBox PeerRel(float AOffset = 0) { return {true, false, 0, AOffset}; }
TPaintOrderPeerBox PeerRelZ(int AZ, float AOffset = 0) { return {true, true, AZ, AOffset}; }

struct TPaintOrderPeerCase {
  const char *Name;
  bool Cells;     // the boxes are the cells of one row (left offsets), else rows (top offsets)
  bool Differs;   // our order departs from CSS here on purpose
  std::vector<TPaintOrderPeerBox> Boxes;
  int Mover, Target;  // the overlap probed lies between these two boxes
};

std::vector<TPaintOrderPeerCase> PaintOrderPeerCases()
{
  return {
      {"rows: z auto in source order", false, false, {PeerRel(20), PeerRel()}, 0, 1},
      {"rows: positive z over z auto", false, false, {PeerRelZ(1, 20), PeerRel()}, 0, 1},
      {"rows: positioned over static", false, false, {PeerRel(20), PeerStatic()}, 0, 1},
      {"rows: higher positive z wins", false, false, {PeerRelZ(5, 20), PeerRelZ(2)}, 0, 1},
      {"rows: equal positive z in source order", false, false, {PeerRelZ(3, 20), PeerRelZ(3)}, 0, 1},
      {"rows: negative z under static", false, false, {PeerRelZ(-1, 20), PeerStatic()}, 0, 1},
      {"rows: z 0 over negative z moving up", false, false, {PeerRelZ(0), PeerRelZ(-2, -20), PeerStatic()}, 1, 0},
      {"rows: static row with z-index -1", false, true, {PeerStaticZ(-1), PeerRelZ(-1, -20)}, 1, 0},
      {"cells: positioned over static", true, false, {PeerRel(50), PeerStatic()}, 0, 1},
      {"cells: z auto in source order", true, false, {PeerRel(50), PeerRel()}, 0, 1},
      {"cells: higher positive z wins", true, false, {PeerRelZ(2), PeerRelZ(1, -50)}, 1, 0},
      {"cells: negative z under static", true, false, {PeerRelZ(-1, 50), PeerStatic()}, 0, 1},
      {"cells: static cell with z-index -1", true, true, {PeerStaticZ(-1), PeerRelZ(-1, -50)}, 1, 0},
  };
}

QString PaintOrderPeerStyle(const TPaintOrderPeerBox &ABox, bool ACell)
{
  QString css;
  if (ABox.Relative)
    css += QStringLiteral("position:relative;");
  if (ABox.HasZ)
    css += QStringLiteral("z-index:%1;").arg(ABox.Z);
  if (ABox.Offset != 0)
    css += QStringLiteral("%1:%2px;").arg(ACell ? QStringLiteral("left") : QStringLiteral("top")).arg(ABox.Offset);
  return css;
}

QString PaintOrderPeerHtml(const TPaintOrderPeerCase &C)
{
  const QString td = QStringLiteral("<td style=\"width:%1px;height:%2px;background:%4;%3\">%5</td>");
  const QStringList colours{"#c03030", "#3070c0", "#30a050"};
  QString html = QStringLiteral("<table style=\"border-collapse:separate;border-spacing:0;table-layout:fixed\">");
  if (C.Cells) {
    html += QStringLiteral("<tr>");
    for (size_t i = 0; i < C.Boxes.size(); ++i)
      html += td.arg(PaintOrderPeerBoxW).arg(PaintOrderPeerBoxH).arg(PaintOrderPeerStyle(C.Boxes[i], true), colours[int(i)]).arg(i);
    html += QStringLiteral("</tr>");
  } else {
    for (size_t i = 0; i < C.Boxes.size(); ++i)
      html += QStringLiteral("<tr style=\"%1\">").arg(PaintOrderPeerStyle(C.Boxes[i], false)) +
              td.arg(PaintOrderPeerBoxW).arg(PaintOrderPeerBoxH).arg(QString(), colours[int(i)]).arg(i) + QStringLiteral("</tr>");
  }
  return html + QStringLiteral("</table>");
}

// Our side of a fixture: the boxes' painted rectangles and their paint order.
struct TPaintOrderPeerOurs {
  std::vector<TRectF> Rects;
  QList<int32_t> Order;
};

TPaintOrderPeerOurs PaintOrderPeerOurs(const TPaintOrderPeerCase &C)
{
  TPaintOrderPeerOurs ours;
  if (C.Cells) {
    THtmlLayoutCells cells;
    for (size_t i = 0; i < C.Boxes.size(); ++i) {
      const TPaintOrderPeerBox &b = C.Boxes[i];
      THtmlLayoutCell cell;
      cell.PositionKind = b.Relative ? THtmlPositionKind::mpRelative : THtmlPositionKind::mpStatic;
      cell.ZIndex = b.Z;  // auto is 0
      cell.HasPositionLeft = b.Offset != 0;
      cell.PositionLeftPx = b.Offset;
      cells << cell;
      const TRectF base{float(i) * PaintOrderPeerBoxW, 0, float(i + 1) * PaintOrderPeerBoxW, PaintOrderPeerBoxH};
      ours.Rects.push_back(OffsetRelativePaintRect(base, cell));
    }
    ours.Order = PaintTableCellOrder(cells);
  } else {
    THtmlLayoutBlocks blocks;
    for (size_t i = 0; i < C.Boxes.size(); ++i) {
      const TPaintOrderPeerBox &b = C.Boxes[i];
      THtmlLayoutBlock block;
      block.Kind = THtmlLayoutBlockKind::mlbTableRow;
      block.PositionKind = b.Relative ? THtmlPositionKind::mpRelative : THtmlPositionKind::mpStatic;
      block.ZIndex = b.Z;
      block.HasPositionTop = b.Offset != 0;
      block.PositionTopPx = b.Offset;
      blocks << block;
      const TRectF base{0, float(i) * PaintOrderPeerBoxH, PaintOrderPeerBoxW, float(i + 1) * PaintOrderPeerBoxH};
      ours.Rects.push_back(OffsetRelativePaintRect(base, block));
    }
    THtmlPaintTableRows rows;
    BuildPaintTableRows(blocks, rows);
    ours.Order = PaintTableRowOrder(rows);
  }
  return ours;
}

bool PaintOrderPeerContains(const TRectF &R, float X, float Y) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; }

// The box painted last at (X, Y) in our order; -1 when none covers the point.
int PaintOrderPeerOurHit(const TPaintOrderPeerOurs &AOurs, float X, float Y)
{
  int hit = -1;
  for (int32_t i : AOurs.Order)
    if (PaintOrderPeerContains(AOurs.Rects[size_t(i)], X, Y))
      hit = i;
  return hit;
}

} // namespace

TEST(TablePaintOrderChromiumPeer, LastPaintedBoxAtTheOverlapMatchesChromium)
{
  const QString nodeDir = PaintOrderPeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(PaintOrderPeerBrowser))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  const std::vector<TPaintOrderPeerCase> cases = PaintOrderPeerCases();
  std::vector<TPaintOrderPeerOurs> ours;
  std::vector<std::pair<float, float>> probes;
  QByteArray input;
  for (const TPaintOrderPeerCase &c : cases) {
    ours.push_back(PaintOrderPeerOurs(c));
    const TRectF &a = ours.back().Rects[size_t(c.Mover)];
    const TRectF &b = ours.back().Rects[size_t(c.Target)];
    const TRectF overlap{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    ASSERT_GT(overlap.Width(), 0) << c.Name;
    ASSERT_GT(overlap.Height(), 0) << c.Name;
    probes.emplace_back((overlap.Left + overlap.Right) / 2, (overlap.Top + overlap.Bottom) / 2);
    input += QJsonDocument(QJsonObject{{"html", PaintOrderPeerHtml(c)}, {"x", probes.back().first}, {"y", probes.back().second}})
                 .toJson(QJsonDocument::Compact) +
             "\n";
  }
  QProcess node;
  node.start(QStringLiteral("node"), {QString::fromUtf8(KIV_HTML_SCENE_DIR) + QStringLiteral("/table_paint_order_hits.mjs"), nodeDir,
                                      QString::fromLatin1(PaintOrderPeerBrowser)});
  ASSERT_TRUE(node.waitForStarted());
  node.write(input);
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(180000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  const QList<QByteArray> lines = node.readAllStandardOutput().trimmed().split('\n');
  ASSERT_EQ(lines.size(), qsizetype(cases.size()));

  // Our order painted, one strip per case, for the lead to look at.
  const int stripH = 130;
  QImage picture(360, stripH * int(cases.size()), QImage::Format_ARGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  const QColor colours[] = {QColor(0xc0, 0x30, 0x30), QColor(0x30, 0x70, 0xc0), QColor(0x30, 0xa0, 0x50)};

  int agreeing = 0, differing = 0;
  for (size_t n = 0; n < cases.size(); ++n) {
    const TPaintOrderPeerCase &c = cases[n];
    const QJsonObject hit = QJsonDocument::fromJson(lines[qsizetype(n)]).object();
    const int theirs = c.Cells ? hit.value("cell").toInt(-1) : hit.value("row").toInt(-1);
    const int our = PaintOrderPeerOurHit(ours[n], probes[n].first, probes[n].second);
    ASSERT_TRUE(our == c.Mover || our == c.Target) << c.Name;
    ASSERT_TRUE(theirs == c.Mover || theirs == c.Target) << c.Name << ": Chromium found " << lines[qsizetype(n)].toStdString();
    if (c.Differs) {
      EXPECT_NE(our, theirs) << c.Name << " was expected to differ from CSS";
      ++differing;
    } else {
      EXPECT_EQ(our, theirs) << c.Name;
      ++agreeing;
    }

    const float top = float(n) * stripH + 30;
    painter.setPen(Qt::black);
    painter.drawText(QRectF(4, top - 28, 352, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromLatin1(c.Name) + (c.Differs ? QStringLiteral(" (differs from CSS)") : QString()));
    for (int32_t i : ours[n].Order) {
      const TRectF &r = ours[n].Rects[size_t(i)];
      painter.fillRect(QRectF(r.Left + 40, r.Top + top, r.Width(), r.Height()), colours[i % 3]);
      painter.drawText(QRectF(r.Left + 40, r.Top + top, r.Width(), r.Height()), Qt::AlignLeft | Qt::AlignTop, QStringLiteral(" %1").arg(i));
    }
    // The painted pixel at the probe has the colour of our last box there.
    painter.end();
    const QColor pixel = picture.pixelColor(int(probes[n].first + 40), int(probes[n].second + top));
    EXPECT_EQ(pixel, colours[our % 3]) << c.Name;
    painter.begin(&picture);
  }
  painter.end();
  EXPECT_EQ(agreeing, 11);
  EXPECT_EQ(differing, 2);
  const QString dir = QString::fromUtf8(KIV_HTML_SCENE_ARTEFACTS_DIR);
  QDir().mkpath(dir);
  EXPECT_TRUE(picture.save(dir + QStringLiteral("/table_paint_order.png")));
}
