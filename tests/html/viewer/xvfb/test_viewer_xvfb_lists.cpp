// The viewer window on a real X server shows a list nested in a list item under the item's words
// (a painted one, so its box shows where it starts) and a list without a left padding whose marker
// hangs out into the list's margin, its words at the list's edge. One picture is saved for review.
#include <gtest/gtest.h>

#include <QApplication>

#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"
#include "viewer_xvfb_picture.h"

using namespace kivHtml;
using namespace kivViewerXvfbTest;

TEST(HtmlViewerXvfb, NestedListsStandUnderTheItemsWordsAndMarkersHangOut)
{
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  InstallHtmlQtTextMeasurer();
  THtmlViewerLifetime lifetime;
  const QString body = QStringLiteral(
      "<ul style=\"margin:0;padding:0 0 0 40px;line-height:20px\"><li>outer"
      "<ul style=\"margin:0;background:#00a000;padding:4px 4px 4px 40px\"><li>inner</li></ul></li></ul>"
      "<ul style=\"margin:10px 0 0 30px;padding:0;line-height:20px\"><li>hung</li></ul>");
  TViewerPicture shot;
  ASSERT_NO_FATAL_FAILURE(
      ShowFixtureAndSavePicture(body, QStringLiteral("xvfb-nested-lists-hanging-markers.png"), shot));
  const QImage &picture = shot.Image;
  const QPoint origin = shot.Origin;
  const auto near = [&](QPoint AAt, QRgb AColour) {
    return ColourDistance(picture.pixel(AAt + origin), AColour) <= 6;
  };
  // In document coordinates: the outer item's line 0..20, the nested painted list 20..48 from the
  // outer item's words at 40 to the right edge, the last list's line 58..78 with its words at 30.
  EXPECT_TRUE(near({20, 34}, qRgb(255, 255, 255))) << "under the outer marker, left of the nested list";
  EXPECT_TRUE(near({44, 22}, qRgb(0, 160, 0))) << "the nested list's box under the outer item's words";
  EXPECT_TRUE(near({390, 46}, qRgb(0, 160, 0))) << "the nested list's box at the right edge";
  // Ink of the text in a band of the page: the hung marker left of the list's edge, the words
  // right of it.
  const auto ink = [&](int ALeft, int ARight, int ATop, int ABottom) {
    int n = 0;
    for (int y = ATop; y < ABottom; ++y)
      for (int x = ALeft; x < ARight; ++x)
        n += qGray(picture.pixel(QPoint(x, y) + origin)) < 128;
    return n;
  };
  EXPECT_GT(ink(0, 30, 58, 78), 0) << "the marker hanging in the list's margin";
  EXPECT_GT(ink(30, 80, 58, 78), 0) << "the words at the list's edge";
  EXPECT_GT(ink(25, 40, 0, 20), 0) << "the outer marker in the list's padding";
  EXPECT_EQ(ink(0, 25, 0, 20), 0) << "nothing further left";
}
