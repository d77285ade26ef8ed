// The cell and table tests against headless Chromium at 1000 px: an image flows with text exactly
// when Chromium puts it on a line with text (the marked fixtures differ on purpose), and the box
// hints of nested tables describe the inner table's used width and left edge.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "html/layout/kivHtml.LayoutCellTests.h"
#include "html/layout/kivHtml.LayoutTableBoxes.h"
#include "layout_test_util.h"

using namespace kivHtml;
using kivLayoutTest::TStateDoc;

namespace {

const char *const CellPeerBrowser = "/usr/bin/chromium-headless-shell";

QString CellPeerNodeDir()
{
  return kivLayoutTest::LayoutPeerToolsDir(
      {qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)},
      {"puppeteer-core"});
}

QList<QByteArray> CellPeerRun(const char *AMode, const QStringList &AHtml)
{
  QByteArray in;
  for (const QString &h : AHtml)
    in += QJsonDocument(QJsonObject{{"html", h}}).toJson(QJsonDocument::Compact) + '\n';
  return kivLayoutTest::LayoutPeerRunNode((QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/cell_boxes.mjs")), CellPeerNodeDir(),
                                          CellPeerBrowser, AMode, in);
}

bool CellPeerAvailable() { return !CellPeerNodeDir().isEmpty() && QFile::exists(CellPeerBrowser); }

} // namespace

TEST(LayoutCellTestsChromiumPeer, ImageFlowsWithTextAgreesWithLineBoxes)
{
  if (!CellPeerAvailable())
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  struct TCase {
    const char *Html;
    bool Differs;  // the routine departs from the browser here on purpose
  };
  const char *img = "<img id=img src='data:image/gif;base64,R0lGODlhAQABAAAAACw=' width=20 height=20";
  const TCase cases[] = {
      {"<p>Hello <span><a href='x'>%1></a></span></p>", false},
      {"<table><tr><td><a href='x'>%1></a></td></tr></table>", false},
      {"<p>Hello %1><br>World</p>", false},
      {"<p>Hello <span><a href='x'>%1 style='display:block'></a></span></p>", false},
      // The image's own style is read without removing spaces: "display: block" is not seen.
      {"<p>Hello <span><a href='x'>%1 style='display: block'></a></span></p>", true},
      {"<p>Hello <span style='display:block'><a href='x'>%1></a></span></p>", false},
      {"<p>Hello <span style='display: block'><a href='x'>%1></a></span></p>", false},
      {"<div>Caption</div><div><b>%1></b></div>", false},
      // A line break beside the image counts as text flow, though the image then stands on its own line.
      {"<p>Hello<br><span>%1></span></p>", true},
  };
  QStringList html;
  for (const TCase &c : cases)
    html << QString::fromUtf8(c.Html).arg(QString::fromUtf8(img));
  const QList<QByteArray> out = CellPeerRun("flow", html);
  ASSERT_EQ(out.size(), html.size());
  for (int i = 0; i < html.size(); ++i) {
    TStateDoc d("<html><body>" + html[i] + "</body></html>");
    const THtmlNode *image = d.ById(QStringLiteral("img"));
    ASSERT_NE(image, nullptr);
    const bool flows = ImageFlowsWithText(image, d.Doc.StyleOf(image->Parent), d.State);
    const bool browser = out[i].trimmed() == "1";
    if (cases[i].Differs)
      EXPECT_NE(flows, browser) << html[i].toStdString();
    else
      EXPECT_EQ(flows, browser) << html[i].toStdString();
  }
}

TEST(LayoutTableBoxesChromiumPeer, NestedTableHintsDescribeTheUsedBox)
{
  if (!CellPeerAvailable())
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  const QStringList html{
      "<div style='max-width:640px'><table width='100%'><tr><td><table id=e width=600><tr><td>x</td></tr></table>"
      "</td></tr></table></div>",
      "<table width=600><tr><td><table id=e width='100%'><tr><td>x</td></tr></table></td></tr></table>",
      "<table align=center width=800><tr><td><table id=e align=right width=300><tr><td>x</td></tr></table></td></tr>"
      "</table>",
      "<table width=800><tr><td align=right><table id=e width=300><tr><td>x</td></tr></table></td></tr></table>",
      "<center><table id=e width=400><tr><td>x</td></tr></table></center>",
      "<table id=e width='100%' style='max-width:700px'><tr><td>x</td></tr></table>",
      "<table id=e align=center width=500><tr><td>x</td></tr></table>",
      "<div style='margin:0 auto;max-width:600px'><table id=e width='100%'><tr><td>x</td></tr></table></div>",
      // A mail builder's logo: a table without a width around one 200 px cell, inside a full-width
      // (or a pixel) table, centred by the enclosing cell or not at all.
      "<table width='100%' cellpadding=0 cellspacing=0><tr><td align=center><table id=e cellpadding=0 cellspacing=0>"
      "<tr><td style='width:200px'><img style='display:block;width:100%' width=200 height=60></td></tr></table>"
      "</td></tr></table>",
      "<table align=center style='width:100%' cellpadding=0 cellspacing=0><tr><td><table width='100%' cellpadding=0>"
      "<tr><td align=center><table id=e cellpadding=0 cellspacing=0><tr><td style='width:200px'>"
      "<img style='display:block;width:100%' width=200 height=60></td></tr></table></td></tr></table></td></tr></table>",
      "<table width=600 cellpadding=0 cellspacing=0><tr><td><table id=e cellpadding=0 cellspacing=0><tr>"
      "<td style='width:200px'>x</td></tr></table></td></tr></table>",
  };
  const QList<QByteArray> out = CellPeerRun("box", html);
  ASSERT_EQ(out.size(), html.size());
  for (int i = 0; i < html.size(); ++i) {
    const QJsonArray box = QJsonDocument::fromJson(out[i]).array();
    ASSERT_EQ(box.size(), 3) << out[i].toStdString();
    const double left = box[0].toDouble(), width = box[1].toDouble(), container = box[2].toDouble();
    TStateDoc d("<html><body>" + html[i] + "</body></html>");
    THtmlTableBoxHints h;
    ASSERT_TRUE(ResolveTableBoxHints(d.E(), d.Doc.StyleOf(d.Doc.Find("body")), h, d.State)) << html[i].toStdString();
    // The box the hints describe in the containing block: a pixel width, or a percentage of the
    // container capped by the maximum; centred between two auto margins, pushed right by a left
    // one or by right alignment.
    double w = h.WidthPx > 0 ? h.WidthPx : container * h.WidthPercent / 100.0;
    if (h.MaxWidthPx > 0)
      w = std::min<double>(w, h.MaxWidthPx);
    if (h.MaxWidthPercent > 0)
      w = std::min<double>(w, container * h.MaxWidthPercent / 100.0);
    double x = 0;
    if (h.MarginLeftAuto && h.MarginRightAuto)
      x = (container - w) / 2;
    else if (h.MarginLeftAuto || h.Alignment == THtmlTextAlign::mtaRight)
      x = container - w;
    // Within the outer tables' default spacing and padding.
    EXPECT_NEAR(width, w, 8.0) << html[i].toStdString();
    EXPECT_NEAR(left, x, 8.0) << html[i].toStdString();
  }
}
