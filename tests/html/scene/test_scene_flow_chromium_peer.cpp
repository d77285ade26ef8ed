// The scene's flow, stacking and inline-width rules beside headless Chromium, where they agree
// with CSS: margin collapsing, clearing and float avoidance (the flow keeps a 2 px gap below
// floats, a deliberate difference checked as such), paint order against elementFromPoint, and the
// inline text probe with the Qt text backend against min-content and max-content widths.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "html/scene/kivHtml.SceneFlow.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.SceneProbes.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "common/kivBrowserPeer.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

// One answer line per job from the program's browser session; empty when the peer is missing
// (the caller skips).
QStringList FlowPeerRun(const QList<QJsonObject> &AJobs)
{
  const QString nodeDir = kivBrowserPeer::ToolsDir({QString(KIV_NODE_DIR), QString(KIV_NODE_DIR_FALLBACK)});
  if (!kivBrowserPeer::Available(nodeDir))
    return {};
  QByteArray input;
  for (const QJsonObject &j : AJobs)
    input += QJsonDocument(j).toJson(QJsonDocument::Compact) + '\n';
  QStringList out;
  for (const QByteArray &line :
       kivBrowserPeer::Session(QString(KIV_HTML_SCENE_DIR) + QStringLiteral("/scene_flow_chromium.mjs"), nodeDir, input))
    out << QString::fromUtf8(line);
  return out;
}

QString Div(const QString &AId, float AHeight, float AMarginTop, float AMarginBottom, const QString &AExtra = {})
{
  return QStringLiteral("<div id=\"%1\" style=\"height:%2px;margin:%3px 0 %4px 0;%5\"></div>")
      .arg(AId)
      .arg(double(AHeight))
      .arg(double(AMarginTop))
      .arg(double(AMarginBottom))
      .arg(AExtra);
}

} // namespace

TEST(SceneFlowChromiumPeer, MarginsClearanceAndFloatAvoidance)
{
  // The page starts with a 1 px bordered wrapper so no margin collapses with the body.
  const QString open = QStringLiteral("<div style=\"border-top:1px solid #000;width:500px\">");
  const QString close = QStringLiteral("</div>");
  struct TMargins {
    float BottomOfFirst, TopOfSecond;
  } pairs[] = {{20, 10}, {-5, -15}, {20, -5}};
  QList<QJsonObject> jobs;
  QList<float> expected;
  for (const TMargins &m : pairs) {
    jobs << QJsonObject{{QStringLiteral("html"), open + Div(QStringLiteral("a"), 10, 0, m.BottomOfFirst) +
                                                     Div(QStringLiteral("b"), 10, m.TopOfSecond, 0) + close},
                        {QStringLiteral("tops"), QJsonArray{QStringLiteral("#b")}}};
    expected << 1 + 10 + CollapseMargins(m.BottomOfFirst, m.TopOfSecond);
  }
  // Through an empty block with margins 5 and 30, as the flow does it: the empty block passes the
  // pending margin on.
  THtmlLayoutBlock empty;
  empty.Kind = THtmlLayoutBlockKind::mlbContainer;
  ASSERT_TRUE(IsEmptyFlowBlock(empty));
  const float pending = CollapseMargins(CollapseMargins(10, 5), 30);
  jobs << QJsonObject{{QStringLiteral("html"), open + Div(QStringLiteral("a"), 10, 0, 10) +
                                                   Div(QStringLiteral("e"), 0, 5, 30) + Div(QStringLiteral("b"), 10, 0, 0) +
                                                   close},
                      {QStringLiteral("tops"), QJsonArray{QStringLiteral("#b")}}};
  expected << 1 + 10 + CollapseMargins(pending, 0);

  // Clearing both sides below floats ending at 100 and 140; a block that avoids floats and does
  // not fit beside a 250 px float in 500 px. The flow adds its 2 px gap below the floats.
  float top = 1, bandTop = -1, bandBottom = -1;
  THtmlFloatRects left, right;
  AddFloat(THtmlFloatKind::mfLeft, {0, 1, 100, 101}, bandTop, right, left, bandBottom);
  AddFloat(THtmlFloatKind::mfRight, {400, 1, 500, 141}, bandTop, right, left, bandBottom);
  ApplyClear(THtmlClearKind::mcBoth, top, bandTop, right, left, bandBottom);
  jobs << QJsonObject{{QStringLiteral("html"),
                       open +
                           QStringLiteral("<div style=\"float:left;width:100px;height:100px\"></div>"
                                          "<div style=\"float:right;width:100px;height:140px\"></div>"
                                          "<div id=\"c\" style=\"clear:both;height:10px\"></div>") +
                           close},
                      {QStringLiteral("tops"), QJsonArray{QStringLiteral("#c")}}};
  expected << top - 2;
  THtmlBlockFlowContext ctx;
  ctx.LeftFloatRects = {{0, 1, 250, 101}};
  float bandTopOut = 1, width = 0, leftOut = 0;
  FindFloatFreeBand(ctx, bandTopOut, width, leftOut, 300, 10, 500);
  jobs << QJsonObject{{QStringLiteral("html"),
                       open +
                           QStringLiteral("<div style=\"float:left;width:250px;height:100px\"></div>"
                                          "<div id=\"d\" style=\"overflow:hidden;width:300px;height:10px\"></div>") +
                           close},
                      {QStringLiteral("tops"), QJsonArray{QStringLiteral("#d")}}};
  expected << bandTopOut - 2;

  const QStringList answers = FlowPeerRun(jobs);
  if (answers.isEmpty())
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  ASSERT_EQ(answers.size(), expected.size());
  for (int i = 0; i < answers.size(); ++i)
    EXPECT_NEAR(answers[i].toDouble(), expected[i], 0.5) << "case " << i;
}

TEST(SceneFlowChromiumPeer, PaintOrderMatchesElementFromPoint)
{
  struct TBox {
    const char *Id;
    THtmlPositionKind Kind;
    int Z;  // 0 for auto
    bool ZAuto;
    float Left, Top;
  } boxes[] = {
      {"neg", THtmlPositionKind::mpRelative, -1, false, 0, 0},
      {"flow", THtmlPositionKind::mpStatic, 0, true, 20, 20},
      {"rel0", THtmlPositionKind::mpRelative, 0, false, 40, 40},
      {"absauto", THtmlPositionKind::mpAbsolute, 0, true, 60, 60},
      {"pos5", THtmlPositionKind::mpAbsolute, 5, false, 80, 80},
      {"pos2", THtmlPositionKind::mpRelative, 2, false, 100, 100},
  };
  // Each box 100 x 100; static boxes flow at their top with a negative bottom margin so they
  // overlap; positioned ones (relative ones too, the bucket is the same) are absolute at (left,
  // top) inside a relative root that keeps the margins inside.
  QString html =
      QStringLiteral("<div id=\"root\" style=\"position:relative;display:flow-root;width:400px;height:400px\">");
  THtmlSceneCacheEntry scene;
  // The root is in-flow content too: it covers a negative z-index box (both hit tests agree).
  THtmlPaintItem root;
  root.SourceNodeId = 0;
  root.Rect = {0, 0, 400, 400};
  scene.Items.append(root);
  int order = 1;
  for (const TBox &b : boxes) {
    QString style = QStringLiteral("width:100px;height:100px;background:#%1;").arg(order * 30 + 10, 6, 16, QChar(u'0'));
    if (b.Kind == THtmlPositionKind::mpStatic)
      style += QStringLiteral("margin:%1px 0 -%2px %3px;").arg(double(b.Top)).arg(double(b.Top + 100)).arg(double(b.Left));
    else
      style += QStringLiteral("position:absolute;left:%1px;top:%2px;").arg(double(b.Left)).arg(double(b.Top)) +
               (b.ZAuto ? QString() : QStringLiteral("z-index:%1;").arg(b.Z));
    html += QStringLiteral("<div id=\"%1\" style=\"%2\"></div>").arg(QLatin1String(b.Id), style);
    THtmlPaintItem item;
    item.SourceNodeId = uint64_t(order);
    item.PaintOrder = order++;
    item.PositionKind = b.Kind;
    item.ZIndex = b.Z;
    item.Rect = {b.Left, b.Top, b.Left + 100, b.Top + 100};
    scene.Items.append(item);
  }
  html += QStringLiteral("</div>");
  // Shuffle the document order away before sorting.
  std::reverse(scene.Items.begin(), scene.Items.end());
  for (int i = 0; i < scene.Items.size(); ++i)
    scene.Items[i].PaintOrder = int(scene.Items[i].SourceNodeId);
  SortSceneByPaintOrder(scene);

  QList<QJsonObject> jobs;
  QStringList expected;
  for (int y = 5; y < 200; y += 10)
    for (int x = 5; x < 200; x += 30) {
      QString hit;
      for (const THtmlPaintItem &item : scene.Items)
        if (x >= item.Rect.Left && x < item.Rect.Right && y >= item.Rect.Top && y < item.Rect.Bottom)
          hit = item.SourceNodeId == 0 ? QStringLiteral("root") : QLatin1String(boxes[item.SourceNodeId - 1].Id);
      if (hit.isEmpty())
        continue;
      jobs << QJsonObject{{QStringLiteral("html"), html}, {QStringLiteral("point"), QJsonArray{x, y}}};
      expected << hit;
    }
  const QStringList answers = FlowPeerRun(jobs);
  if (answers.isEmpty())
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  ASSERT_EQ(answers.size(), expected.size());
  int differ = 0;
  for (int i = 0; i < answers.size(); ++i)
    if (answers[i] != expected[i]) {
      ++differ;
      ADD_FAILURE() << jobs[i][QStringLiteral("point")].toArray()[0].toInt() << ","
                    << jobs[i][QStringLiteral("point")].toArray()[1].toInt() << ": chromium " << answers[i].toStdString()
                    << ", scene " << expected[i].toStdString();
    }
  EXPECT_EQ(differ, 0);
}

TEST(SceneFlowChromiumPeer, InlineWidthsMatchMinAndMaxContent)
{
  const auto previous = SetHtmlRawTextMeasurer(std::make_shared<THtmlQtTextMeasurer>());
  THtmlSceneLifetime lifetime;
  // The probe reads a br as one space: its preferred width is the whole text on one line, where
  // max-content takes the widest line, so the br fixture compares its minimum only.
  const QString brFixture = QStringLiteral("Hello<br>wonderful World");
  const QStringList fragments = {
      QStringLiteral("<p>The quick brown fox jumps over the lazy dog</p>"),
      brFixture,
      QStringLiteral("alpha&nbsp;beta gamma"),
      QStringLiteral("<span style=\"display:none\">hidden longword text</span>visible words here"),
      QStringLiteral("<b>Bold</b> normal <b>strong</b>words together"),
  };
  QList<QJsonObject> jobs;
  QList<std::pair<float, float>> ours;
  for (const QString &family : {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")})
    for (const QString &f : fragments) {
      const QString html =
          QStringLiteral("<div id=\"t\" style=\"font-family:'%1';font-size:16px\">%2</div>").arg(family, f);
      jobs << QJsonObject{{QStringLiteral("html"), html}, {QStringLiteral("widths"), QStringLiteral("#t")}};
      QString text;
      float mn = 0, pr = 0;
      ExtractIntrinsicInlineHtmlMetrics(html, text, mn, pr);
      ours << std::make_pair(mn, pr);
    }
  SetHtmlRawTextMeasurer(previous);
  const QStringList answers = FlowPeerRun(jobs);
  if (answers.isEmpty())
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  ASSERT_EQ(answers.size(), ours.size());
  for (int i = 0; i < answers.size(); ++i) {
    const QStringList parts = answers[i].split(u' ');
    ASSERT_EQ(parts.size(), 2);
    const double cmin = parts[0].toDouble(), cmax = parts[1].toDouble();
    EXPECT_NEAR(ours[i].first, cmin, std::max(1.0, cmin / 100)) << jobs[i][QStringLiteral("html")].toString().toStdString();
    if (!jobs[i][QStringLiteral("html")].toString().contains(brFixture))
      EXPECT_NEAR(ours[i].second, cmax, std::max(1.0, cmax / 100))
          << jobs[i][QStringLiteral("html")].toString().toStdString();
  }
}
