// The viewer window on a real X server shows a box that paints around block children (its
// background, a border on its left alone, its paddings around the children), and a translucent box
// of a stated height whose child overflows onto the box after it; a painted list, a framed table
// and a bordered paragraph keep their boxes. One picture each is saved for review.
#include <gtest/gtest.h>

#include <QApplication>

#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"
#include "viewer_xvfb_picture.h"

using namespace kivHtml;
using namespace kivViewerXvfbTest;

TEST(HtmlViewerXvfb, BoxesAroundBlocksKeepTheirPaintAndStatedHeights)
{
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  InstallHtmlQtTextMeasurer();
  THtmlViewerLifetime lifetime;
  const QString body = QStringLiteral(
      "<div style=\"background:#00a000;border-left:6px solid #0000ff;padding:10px 20px\">"
      "<div style=\"height:30px;background:#ff0000\"></div>"
      "<div style=\"margin-top:10px;height:20px;background:#ff8000\"></div></div>"
      "<div style=\"height:20px;opacity:0.5\"><div style=\"height:40px;background:#0000ff\"></div></div>"
      "<div style=\"height:30px;background:#ff0000\"></div>");
  // In document coordinates: the box 0..80 (border, paddings, children), the translucent box
  // 80..100 with its child to 120 at half over white and over the red box 100..130.
  const TColourPoints points = {
      {{3, 40}, qRgb(0, 0, 255), "the left border"},
      {{15, 5}, qRgb(0, 160, 0), "the padding above the children"},
      {{60, 25}, qRgb(255, 0, 0), "the first child"},
      {{60, 45}, qRgb(0, 160, 0), "between the children"},
      {{60, 60}, qRgb(255, 128, 0), "the second child"},
      {{60, 75}, qRgb(0, 160, 0), "the padding below"},
      {{60, 90}, qRgb(127, 127, 255), "the translucent child over white"},
      {{60, 110}, qRgb(127, 0, 128), "the translucent child over the next box"},
      {{60, 125}, qRgb(255, 0, 0), "the next box below the child"},
  };
  TViewerPicture shot;
  ASSERT_NO_FATAL_FAILURE(ShowFixtureAndSavePicture(body, QStringLiteral("xvfb-boxes-around-blocks.png"), shot));
  ExpectColoursAt(shot, points);
}

// A painted list keeps its background and paddings around its numbered items, a box with paddings
// around a table keeps its box around the table, and a paragraph's left border stands left of its
// words. One picture is saved for review.
TEST(HtmlViewerXvfb, PaintedListsFramedTablesAndBorderedTextKeepTheirBoxes)
{
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  InstallHtmlQtTextMeasurer();
  THtmlViewerLifetime lifetime;
  const QString body = QStringLiteral(
      "<ol start=\"3\" reversed style=\"background:#00a000;padding:12px 12px 12px 40px;margin:0;line-height:20px\">"
      "<li>alpha</li><li>beta</li></ol>"
      "<div style=\"background:#0000ff;padding:10px\"><table cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%\">"
      "<tr><td style=\"height:30px;background:#ff0000\"></td></tr></table></div>"
      "<p style=\"margin:0;border-left:8px solid #ff8000;padding-left:8px;line-height:20px\">words</p>");
  // In document coordinates: the list 0..64 (paddings 12, two lines of 20), the frame 64..114
  // (paddings 10 around the 30 px cell), the paragraph 114..134 with its border 0..8.
  const TColourPoints points = {
      {{5, 32}, qRgb(0, 160, 0), "the list's left padding"},
      {{300, 5}, qRgb(0, 160, 0), "the list's top padding"},
      {{300, 59}, qRgb(0, 160, 0), "the list's bottom padding"},
      {{300, 68}, qRgb(0, 0, 255), "the frame's top padding"},
      {{5, 89}, qRgb(0, 0, 255), "the frame's left padding"},
      {{300, 89}, qRgb(255, 0, 0), "the table's cell"},
      {{300, 110}, qRgb(0, 0, 255), "the frame's bottom padding"},
      {{3, 124}, qRgb(255, 128, 0), "the paragraph's left border"},
  };
  TViewerPicture shot;
  ASSERT_NO_FATAL_FAILURE(ShowFixtureAndSavePicture(body, QStringLiteral("xvfb-painted-lists-framed-tables.png"), shot));
  ExpectColoursAt(shot, points);
}
