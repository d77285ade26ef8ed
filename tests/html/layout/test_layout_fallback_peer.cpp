// Headless Chromium as the peer of the flex and display-table fallbacks: flex rows of 2 to 6
// fixed-width items (start-justified, with and without gaps and margins), a centred single image,
// a flex column and two display:table elements are laid out by Chromium as written and as the
// fallback markup; every item's box and the content box of its cell agree within 2 px along the
// main axis.
//
// Rows justified to the centre, the end or with space between are not compared: their filler
// cells are each 100% wide, and Chromium hands all free space to the first filler and squeezes the
// gap cells to nothing (items of a centred row end up at the right edge).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <vector>

#include "html/layout/kivHtml.LayoutFallback.h"
#include "kernel_test_util.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

const char *const FallbackPeerBrowser = "/usr/bin/chromium-headless-shell";

QString FallbackPeerNodeDir()
{
  return kivLayoutTest::LayoutPeerToolsDir({qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR), QString::fromUtf8(KIV_NODE_DIR_FALLBACK)}, {"puppeteer-core"});
}

struct TFallbackPeerCase {
  QString Name;
  QString Html;     // the element as written; its items carry data-peer-item
  bool Column;      // compare top and height instead of left and width
  bool DisplayTable;
};

QString FallbackPeerFlexRow(int ACount, const char *AJustify, int AGap, bool AMargins)
{
  QString h = QStringLiteral("<section style=\"display:flex;justify-content:%1;gap:%2px\">").arg(QLatin1String(AJustify)).arg(AGap);
  for (int i = 0; i < ACount; ++i) {
    const QString margin = AMargins && i == 1 ? QStringLiteral("margin:0 5px 0 7px;") : QString();
    h += QStringLiteral("<div data-peer-item=\"%1\" style=\"width:%2px;height:20px;%3background:#ccc\"></div>")
             .arg(i)
             .arg(50 + 10 * i)
             .arg(margin);
  }
  return h + QStringLiteral("</section>");
}

} // namespace

TEST(LayoutFallbackPeer, ChromiumLaysOutTheFallbackLikeTheOriginal)
{
  const QString nodeDir = FallbackPeerNodeDir();
  if (nodeDir.isEmpty() || !QFile::exists(FallbackPeerBrowser))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  kivKernelTest::TFakeMeasurerScope measurer;
  std::vector<TFallbackPeerCase> cases;
  for (int n = 2; n <= 6; ++n)
    for (const char *justify : {"flex-start"})
      for (int gap : {0, 10})
        cases.push_back({QStringLiteral("row n=%1 %2 gap=%3%4").arg(n).arg(QLatin1String(justify)).arg(gap).arg(n == 3 ? " margins" : ""),
                         FallbackPeerFlexRow(n, justify, gap, n == 3), false, false});
  cases.push_back({QStringLiteral("single centred image"),
                   QStringLiteral("<section style=\"display:flex;justify-content:center\"><img data-peer-item=\"0\" "
                                  "src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" style=\"width:80px;height:30px\"></section>"),
                   false, false});
  cases.push_back({QStringLiteral("column"),
                   QStringLiteral("<section style=\"display:flex;flex-direction:column;gap:8px\"><div data-peer-item=\"0\" "
                                  "style=\"height:20px\"></div><div data-peer-item=\"1\" style=\"height:35px\"></div>"
                                  "<div data-peer-item=\"2\" style=\"height:10px\"></div></section>"),
                   true, false});
  cases.push_back({QStringLiteral("display table, percent"),
                   QStringLiteral("<section style=\"display:table;width:100%\"><div data-peer-item=\"0\" "
                                  "style=\"display:table-cell;width:30%;height:20px\">a</div><div data-peer-item=\"1\" "
                                  "style=\"display:table-cell;height:20px\">b</div></section>"),
                   false, true});
  cases.push_back({QStringLiteral("display table, fixed px"),
                   QStringLiteral("<section style=\"display:table;width:100%;table-layout:fixed;border-collapse:collapse\">"
                                  "<div data-peer-item=\"0\" style=\"display:table-cell;width:120px;vertical-align:middle\">a</div>"
                                  "<div data-peer-item=\"1\" style=\"display:table-cell;width:200px\">b</div>"
                                  "<div data-peer-item=\"2\" style=\"display:table-cell\">c</div></section>"),
                   false, true});

  QByteArray in;
  std::vector<int> itemCounts;
  for (const TFallbackPeerCase &c : cases) {
    kivLayoutTest::TViewDoc doc(QStringLiteral("<html><body style=\"margin:0\">") + c.Html + QStringLiteral("</body></html>"), 600);
    THtmlLayoutBuildState state;
    state.Stylesheet = doc.Sheet.get();
    state.AvailableWidth = 600;
    const THtmlNode *section = doc.Find(QStringLiteral("section"));
    const THtmlResolvedStyle style = doc.StyleOf(section);
    const QString fallback = c.DisplayTable ? BuildDisplayTableFallbackHtml(section, style, state)
                                            : BuildFlexFallbackTableHtml(section, style, state);
    ASSERT_FALSE(fallback.isEmpty()) << c.Name.toStdString();
    itemCounts.push_back(int(c.Html.count(QLatin1String("data-peer-item="))));
    QJsonObject o{{"original", c.Html}, {"fallback", fallback}, {"width", 600}};
    in += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
  }
  QProcess node;
  node.start("node", {(QString::fromUtf8(KIV_HTML_LAYOUT_DIR) + QStringLiteral("/template_builders.mjs")), nodeDir, FallbackPeerBrowser,
                      QStringLiteral("fallback")});
  ASSERT_TRUE(node.waitForStarted());
  node.write(in);
  node.closeWriteChannel();
  ASSERT_TRUE(node.waitForFinished(180000));
  ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
  const QList<QByteArray> lines = node.readAllStandardOutput().trimmed().split('\n');
  ASSERT_EQ(lines.size(), qsizetype(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const TFallbackPeerCase &c = cases[i];
    const QJsonObject r = QJsonDocument::fromJson(lines[qsizetype(i)]).object();
    const QJsonArray a = r.value("original").toArray(), b = r.value("fallback").toArray();
    ASSERT_EQ(a.size(), itemCounts[i]) << c.Name.toStdString();
    ASSERT_EQ(b.size(), itemCounts[i]) << c.Name.toStdString();
    const int pos = c.Column ? 1 : 0, size = c.Column ? 3 : 2;
    for (qsizetype k = 0; k < a.size(); ++k) {
      const QJsonArray x = a[k].toArray(), y = b[k].toArray();
      EXPECT_NEAR(x[pos].toDouble(), y[pos].toDouble(), 2.0) << c.Name.toStdString() << " item " << k << " position";
      EXPECT_NEAR(x[size].toDouble(), y[size].toDouble(), 2.0) << c.Name.toStdString() << " item " << k << " size";
    }
  }
}
