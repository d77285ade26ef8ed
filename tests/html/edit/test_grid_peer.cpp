// The logical grid against headless Chromium (Debian's chromium-headless-shell driven by
// puppeteer-core): each cell's start row and column read from Chromium's boxes equals its
// OriginRow and OriginColumn.
#include "edit_test_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "html/dom/kivHtml.EditorTables.h"

using namespace kivHtml;
using namespace kivHtmlEditTest;

// Builds the logical grid of six small tables, sends the same tables to a single browser session
// as JSON lines, and compares the two results cell by cell. The fixtures, grids and reply lines
// share one index, so the order in which the input is written is the order in which the replies
// are read. Without the browser tools the test skips instead of failing.
TEST(HtmlEditPeer, GridOriginsAgreeWithChromium)
{
  const QString nodeDir = HtmlEditPuppeteerDir();
  if (!kivBrowserPeer::Available(nodeDir))
    GTEST_SKIP() << "chromium-headless-shell or puppeteer-core missing (scripts/install-deps installs both)";
  // In the last table "a" covers columns 0 and 1 of rows 0 to 2, so "b", "c" and "d" start at
  // column 2 and "e" is back at column 0. A rowspan of 0 reaches to the end of its row group.
  const char *const fixtures[] = {
      "<table><tr><td>a</td><td>b</td><td>c</td></tr><tr><td>d</td><td>e</td><td>f</td></tr></table>",
      "<table><tr><td rowspan=\"2\">a</td><td>b</td><td rowspan=\"3\">c</td></tr><tr><td>d</td></tr>"
      "<tr><td colspan=\"2\">e</td></tr></table>",
      "<table><tr><td colspan=\"3\">a</td></tr><tr><td>b</td><td colspan=\"2\" rowspan=\"2\">c</td></tr>"
      "<tr><td>d</td></tr></table>",
      "<table><thead><tr><th rowspan=\"0\">h</th><th>i</th></tr><tr><th>j</th></tr></thead>"
      "<tbody><tr><td>a</td><td rowspan=\"0\">b</td></tr><tr><td>c</td></tr><tr><td>d</td></tr></tbody></table>",
      "<table><tbody><tr><td>a</td><td rowspan=\"0\">b</td><td>c</td></tr><tr><td>d</td><td>e</td></tr></tbody>"
      "<tfoot><tr><td colspan=\"3\">f</td></tr></tfoot></table>",
      "<table><tr><td rowspan=\"3\" colspan=\"2\">a</td><td>b</td></tr><tr><td>c</td></tr><tr><td>d</td></tr>"
      "<tr><td>e</td><td>f</td><td>g</td></tr></table>",
  };
  QByteArray input;
  std::vector<TTableLogicalGrid> grids;
  std::vector<std::unique_ptr<THtmlDomDocument>> docs;
  for (const char *f : fixtures) {
    docs.push_back(Doc(f));
    TTableLogicalGrid grid;
    ASSERT_TRUE(BuildTableLogicalGrid(Element(*docs.back(), "table"), grid)) << f;
    grids.push_back(grid);
    // Compact JSON holds no line breaks, so the added newline ends exactly one request.
    input += QJsonDocument(QJsonObject{{"html", QString(f)}, {"columns", grid.ColumnCount}})
                 .toJson(QJsonDocument::Compact) +
             "\n";
  }
  const QList<QByteArray> lines = kivBrowserPeer::Session(KIV_GRID_BOXES_SCRIPT, nodeDir, input);
  // Must stop the test on a mismatch, because the loop below indexes the lines by fixture.
  ASSERT_EQ(lines.size(), qsizetype(std::size(fixtures)));
  for (size_t i = 0; i < grids.size(); ++i) {
    const QJsonArray boxes = QJsonDocument::fromJson(lines[qsizetype(i)]).array();
    // Cells are paired by position, which needs equal counts.
    ASSERT_EQ(boxes.size(), qsizetype(grids[i].Cells.size())) << fixtures[i];
    for (qsizetype k = 0; k < boxes.size(); ++k) {
      const TTableLogicalCell &c = grids[i].Cells[size_t(k)];
      EXPECT_EQ(boxes[k].toArray()[0].toInt(), c.OriginRow) << fixtures[i] << " cell " << k;
      EXPECT_EQ(boxes[k].toArray()[1].toInt(), c.OriginColumn) << fixtures[i] << " cell " << k;
    }
  }
}
