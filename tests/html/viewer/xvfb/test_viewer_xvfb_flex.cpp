// The viewer window on a real X server shows a flex row of boxes side by side (a stated width, a
// growing item and one stretched to the row's height, a gap between them), an indented table
// whose cell holds a box moved down by relative positioning (the cell keeps its height, the moved
// box paints lower, above the box after the table) and the box after the table. One picture is
// saved for review.
#include <gtest/gtest.h>

#include <QApplication>

#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"
#include "viewer_xvfb_picture.h"

using namespace kivHtml;
using namespace kivViewerXvfbTest;

TEST(HtmlViewerXvfb, FlexRowsAndIndentedTablesStandAsInBrowsers)
{
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  InstallHtmlQtTextMeasurer();
  THtmlViewerLifetime lifetime;
  const QString body = QStringLiteral(
      "<div style=\"display:flex;gap:10px\"><div style=\"width:100px;height:40px;background:#ff0000\"></div>"
      "<div style=\"flex:1;height:60px;background:#0000ff\"></div><div style=\"width:60px;background:#00a000\"></div>"
      "</div><table cellpadding=\"0\" cellspacing=\"0\" style=\"margin:10px 0 0 40px;width:200px\"><tr>"
      "<td style=\"background:#e0e0e0\"><div style=\"height:30px;position:relative;top:40px;background:#ff8000\">"
      "</div><div style=\"height:30px\"></div></td></tr></table>"
      "<div style=\"height:20px;background:#000080\"></div>");
  TViewerPicture shot;
  ASSERT_NO_FATAL_FAILURE(ShowFixtureAndSavePicture(body, QStringLiteral("xvfb-flex-row-and-indented-table.png"), shot));
  // In document coordinates: the row 0..60 (the red box 0..100 and 40 high, the blue one from 110
  // to the green one, which ends at the right edge and is stretched to 60), the table from 70 at
  // 40..240 with the orange box moved from 70 to 110, the navy box after the table's cell.
  const int w = shot.ViewportWidth;
  const TColourPoints points = {
      {{50, 20}, qRgb(255, 0, 0), "the first item"},
      {{50, 50}, qRgb(255, 255, 255), "below the shorter first item"},
      {{105, 30}, qRgb(255, 255, 255), "the gap"},
      {{150, 30}, qRgb(0, 0, 255), "the growing item"},
      {{150, 55}, qRgb(0, 0, 255), "the growing item below the first"},
      {{w - 30, 50}, qRgb(0, 160, 0), "the stretched item"},
      {{20, 90}, qRgb(255, 255, 255), "the table's left margin"},
      {{60, 80}, qRgb(224, 224, 224), "the cell above the moved box"},
      {{60, 120}, qRgb(255, 128, 0), "the moved box over the cell"},
      // A positioned box paints above the later boxes in flow, as in browsers.
      {{100, 136}, qRgb(255, 128, 0), "the moved box over the box after the table"},
      {{300, 145}, qRgb(0, 0, 128), "the box after the table"},
  };
  ExpectColoursAt(shot, points);
}

// Two flex:1 items share a row equally though the first states a width; a column flex box
// centres its items with a gap between them; a box with border widths and colours of several
// values (a wide orange left border, none on the right, blue above and a thick blue one below).
TEST(HtmlViewerXvfb, FlexSharesColumnsAndSideBordersStandAsInBrowsers)
{
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  InstallHtmlQtTextMeasurer();
  THtmlViewerLifetime lifetime;
  const QString body = QStringLiteral(
      "<div style=\"display:flex\"><div style=\"flex:1;width:300px;height:30px;background:#ff0000\"></div>"
      "<div style=\"flex:1;height:30px;background:#0000ff\"></div></div>"
      "<div style=\"display:flex;flex-direction:column;align-items:center;gap:10px;margin-top:10px\">"
      "<div style=\"width:120px;height:30px;background:#00a000\"></div>"
      "<div style=\"width:60px;height:30px;background:#ff8000\"></div></div>"
      "<div style=\"margin-top:10px;width:160px;border-style:solid;border-width:4px 0 12px 20px;"
      "border-color:#0000ff #ff8000;background:#ffff00\"><div style=\"height:30px;background:#000080\"></div></div>");
  TViewerPicture shot;
  ASSERT_NO_FATAL_FAILURE(ShowFixtureAndSavePicture(body, QStringLiteral("xvfb-flex-shares-column-borders.png"), shot));
  // In document coordinates: the row 0..30 split at the middle; the column from 40, its green
  // item 40..70 and 120 wide about the middle, the gap, the orange one 80..110 and 60 wide; the
  // bordered box from 120: blue 120..124, the navy child 124..154 from 20 to 180, blue to 166.
  const int w = shot.ViewportWidth, m = w / 2;
  const TColourPoints points = {
      {{m - 10, 15}, qRgb(255, 0, 0), "the first flex:1 item left of the middle"},
      {{m + 10, 15}, qRgb(0, 0, 255), "the second flex:1 item right of the middle"},
      {{m, 55}, qRgb(0, 160, 0), "the centred first item of the column"},
      {{m - 80, 55}, qRgb(255, 255, 255), "beside the centred first item"},
      {{m, 75}, qRgb(255, 255, 255), "the gap in the column"},
      {{m, 95}, qRgb(255, 128, 0), "the centred second item"},
      {{m - 45, 95}, qRgb(255, 255, 255), "beside the second item"},
      {{10, 140}, qRgb(255, 128, 0), "the wide left border"},
      {{100, 122}, qRgb(0, 0, 255), "the top border"},
      {{100, 140}, qRgb(0, 0, 128), "the child inside the borders"},
      {{100, 160}, qRgb(0, 0, 255), "the thick bottom border"},
      {{185, 140}, qRgb(255, 255, 255), "no right border"},
  };
  ExpectColoursAt(shot, points);
}
