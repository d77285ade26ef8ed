// Background and object-fit placement, tiling, soft shadow, the visible rectangle, the image
// placeholders and the canvas additions (matrix in the saved state, word-wrapped text), recorded
// and on a Qt canvas.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.ScenePlaceholders.h"
#include "html/scene/kivHtml.ScenePlacement.h"
#include "scene_build_test_util.h"

using namespace kivHtml;
using namespace kivSceneBuildTest;

namespace {

using P = THtmlBackgroundPositionKind;

// Compares placement results with hand-worked rectangles and drawing results with the operations a
// recording canvas has noted, so most checks need no pixels. A helper fills in the long argument
// lists, and a tolerant rectangle comparison judges what comes back. The recording canvas is
// shared by the steps inside a test, so it has to be cleared before a step that compares its whole
// record. The last test also paints on a QImage, because whether text really wraps and whether the
// fill comes back after a restore shows only in pixels.
void PlacementExpectRect(const TRectF &A, const TRectF &B)
{
  EXPECT_NEAR(A.Left, B.Left, 1e-3);
  EXPECT_NEAR(A.Top, B.Top, 1e-3);
  EXPECT_NEAR(A.Right, B.Right, 1e-3);
  EXPECT_NEAR(A.Bottom, B.Bottom, 1e-3);
}

// Leaves out explicit sizes and percentage positions, so the size comes from the kind S alone.
// Only the horizontal pixel offset can be switched on; tests that need more call FitBitmapRect
// directly.
TRectF PlacementFit(float AW, float AH, TRectF T, THtmlBackgroundSizeKind S, P X, P Y, bool AXPx = false, float AXOff = 0)
{
  return FitBitmapRect(AW, AH, T, S, false, false, 0, 0, 0, 0, X, Y, false, false, AXPx, false, 0, 0, AXOff, 0);
}

} // namespace

TEST(ScenePlacement, FitBitmapRect)
{
  using S = THtmlBackgroundSizeKind;
  const TRectF t{0, 0, 100, 100};
  // Contain takes the smaller scale, 100/200 = 0.5, giving 100 x 50; the 50 px left over are split
  // into 25 above and 25 below.
  PlacementExpectRect(PlacementFit(200, 100, t, S::mbsContain, P::mbpCenter, P::mbpCenter), TRectF{0, 25, 100, 75});
  // Cover takes the larger scale, 100/100 = 1, so the width stays 200 and the 100 px too many hang
  // over by 50 on each side. The result is not clipped to the box.
  PlacementExpectRect(PlacementFit(200, 100, t, S::mbsCover, P::mbpCenter, P::mbpCenter), TRectF{-50, 0, 150, 100});
  // The box does not start at 0, which shows that its right and bottom edges count, not its size:
  // 110 - 20 = 90 and 60 - 10 = 50.
  PlacementExpectRect(PlacementFit(20, 10, TRectF{10, 10, 110, 60}, S::mbsAuto, P::mbpRight, P::mbpBottom), TRectF{90, 50, 110, 60});
  // With a right position the offset runs inwards from the right edge: 100 - 20 - 5 = 75.
  PlacementExpectRect(PlacementFit(20, 10, t, S::mbsAuto, P::mbpRight, P::mbpTop, true, 5), TRectF{75, 0, 95, 10});
  // With a centred position the offset is added to the centred place, 40 + 5 = 45. An automatic
  // position without a percentage starts at the top.
  PlacementExpectRect(PlacementFit(20, 10, t, S::mbsAuto, P::mbpCenter, P::mbpAuto, true, 5), TRectF{45, 0, 65, 10});
  // A bitmap without width has no aspect ratio to scale by, so the target comes back unchanged.
  PlacementExpectRect(PlacementFit(0, 10, TRectF{1, 2, 3, 4}, S::mbsCover, P::mbpCenter, P::mbpCenter), TRectF{1, 2, 3, 4});
  // 50 % wide, no height: the aspect ratio holds.
  PlacementExpectRect(FitBitmapRect(40, 20, t, S::mbsAuto, true, false, 50, 0, 0, 0, P::mbpLeft, P::mbpTop, false, false, false,
                           false, 0, 0, 0, 0),
             TRectF{0, 0, 50, 25});
  // Only the height of 30 px is given, so the width follows the 2:1 ratio and is 60. The
  // percentages act on the free space and win over the left and top keywords: 100% of 40 is 40,
  // 50% of 70 is 35.
  PlacementExpectRect(FitBitmapRect(40, 20, t, S::mbsAuto, false, false, 0, 0, 0, 30, P::mbpLeft, P::mbpTop, true, true, false,
                           false, 100, 50, 0, 0),
             TRectF{40, 35, 100, 65});
}

TEST(ScenePlacement, FitObjectImageRect)
{
  using F = THtmlObjectFitKind;
  const TRectF t{0, 0, 100, 100};
  // ARW and ARH are requested sizes; 0 means that the size is taken from the other one or from the
  // image.
  auto fit = [&](F AFit, float AW, float AH, float ARW = 0, float ARH = 0) {
    return FitObjectImageRect(t, AFit, AW, AH, ARW, ARH, P::mbpCenter, P::mbpCenter, false, false, false, false, 0, 0,
                              0, 0);
  };
  // Scale-down never enlarges: 40 x 20 keeps its size here, while 400 x 200 in the next check
  // shrinks to 100 x 50 as with contain.
  PlacementExpectRect(fit(F::mofScaleDown, 40, 20), TRectF{30, 40, 70, 60});
  PlacementExpectRect(fit(F::mofScaleDown, 400, 200), TRectF{0, 25, 100, 75});
  // A width of 60 alone brings a height of 30 by the aspect ratio; below, a height of 10 alone
  // brings a width of 20.
  PlacementExpectRect(fit(F::mofNone, 40, 20, 60), TRectF{20, 35, 80, 65});
  PlacementExpectRect(fit(F::mofNone, 40, 20, 0, 10), TRectF{40, 45, 60, 55});
  PlacementExpectRect(fit(F::mofFill, 40, 20), t);
  PlacementExpectRect(fit(F::mofCover, 40, 20), TRectF{-50, 0, 150, 100});
  PlacementExpectRect(FitObjectImageRect(t, F::mofNone, 40, 20, 0, 0, P::mbpRight, P::mbpBottom, false, false, true, true, 0, 0,
                                5, 5),
             TRectF{55, 75, 95, 95});
  // The item is 10 long in a box of length 100 starting at 5, so the far end is 5 + 100 - 10 = 95.
  // The 9 is ignored while its flag is off.
  EXPECT_FLOAT_EQ(PlaceAlongAxis(P::mbpBottom, false, false, 9, 0, 10, 100, 5), 95);
  // With both flags on the percentage wins over the 9: 5 + 25% of (100 - 10) = 27.5.
  EXPECT_FLOAT_EQ(PlaceAlongAxis(P::mbpLeft, true, true, 9, 25, 10, 100, 5), 27.5f);
}

TEST(ScenePlacement, TilingShadowAndVisibleRect)
{
  QImage tile(4, 4, QImage::Format_ARGB32_Premultiplied);
  tile.fill(0xFF0000FFu);
  THtmlRecordingCanvas c;
  // Tiling runs forward from the base, even though the first tile lies wholly left of the clip,
  // and ends once a tile would start at 43, past the clip's edge at 35.
  DrawBackgroundBitmapClipped(c, tile, TRectF{10, 0, 35, 10}, TRectF{-7, 0, 3, 5}, THtmlBackgroundRepeatKind::mbrRepeatX);
  EXPECT_EQ(c.Lines(), QStringList({"save", "clip 10 0 35 10", "image 4x4 0 0 4 4 -> -7 0 3 5",
                                    "image 4x4 0 0 4 4 -> 3 0 13 5", "image 4x4 0 0 4 4 -> 13 0 23 5",
                                    "image 4x4 0 0 4 4 -> 23 0 33 5", "image 4x4 0 0 4 4 -> 33 0 43 5", "restore"}));
  c.Clear();
  // The base right of the clip: tiling steps back to before the clip's left edge, no gap.
  DrawBackgroundBitmapClipped(c, tile, TRectF{0, 0, 12, 12}, TRectF{25, 25, 35, 35}, THtmlBackgroundRepeatKind::mbrRepeat);
  // From 25 the base goes back in steps of 10 to -5. Tiles starting at -5 and 5 cover 0 to 12 on
  // each axis, which makes 2 x 2.
  EXPECT_EQ(c.DrawOps().size(), 4);
  EXPECT_EQ(c.DrawOps().front().Rect, (TRectF{-5, -5, 5, 5}));
  c.Clear();
  DrawBackgroundBitmapClipped(c, tile, TRectF{0, 0, 100, 100}, TRectF{20, 30, 30, 40}, THtmlBackgroundRepeatKind::mbrNoRepeat);
  EXPECT_EQ(c.Lines(true), QStringList({"image 4x4 0 0 4 4 -> 20 30 30 40"}));
  c.Clear();
  // A base of zero width gives a step of 0, with which a loop would never reach the clip's right
  // edge; that the call returns is what counts here.
  DrawBackgroundBitmapClipped(c, tile, TRectF{0, 0, 100, 100}, TRectF{20, 30, 20, 40}, THtmlBackgroundRepeatKind::mbrRepeat);
  // A base far right of the clip steps back in one go to the tile covering the clip's left edge.
  c.Clear();
  // Going back 4 px at a time would take 7.5 million steps from here.
  DrawBackgroundBitmapClipped(c, tile, TRectF{0, 0, 2, 1}, TRectF{3e7f, 0, 3e7f + 4, 1}, THtmlBackgroundRepeatKind::mbrRepeatX);
  EXPECT_EQ(c.Lines(true), QStringList({"image 4x4 0 0 4 4 -> 0 0 4 1"}));
  c.Clear();
  DrawSoftShadow(c, TRectF{0, 0, 10, 10}, 4);
  EXPECT_EQ(c.Lines(true), QStringList({"fillRect 1 2 11 12 r=4,4 solid #16000000"}));
  c.Clear();
  DrawSoftShadow(c, TRectF{5, 5, 5, 20}, 4);
  EXPECT_TRUE(c.Ops().isEmpty());
  THtmlFakeSceneViewer v;
  v.FScroll = {10, 300};
  v.FWidth = 800;
  v.FHeight = 600;
  // The margin of 200 widens the scrolled window on all sides: 10 - 200 = -190 and 10 + 800 + 200
  // = 1010 across, 300 - 200 = 100 and 300 + 600 + 200 = 1100 down.
  PlacementExpectRect(GetViewerPaintVisibleRect(&v, 200), TRectF{-190, 100, 1010, 1100});
  v.FHasPaintVisibleRectOverride = true;
  v.FPaintVisibleRectOverride = {1, 2, 3, 4};
  // An override is returned as it is, without the margin.
  PlacementExpectRect(GetViewerPaintVisibleRect(&v, 200), TRectF{1, 2, 3, 4});
}

TEST(ScenePlaceholders, GeometryColoursAndSizes)
{
  THtmlRecordingCanvas c;
  DrawImagePlaceholder(c, TRectF{0, 0, 30, 30}, QStringLiteral("Logo"));
  EXPECT_EQ(c.Lines(true),
            QStringList({"fillRect 0 0 30 30 r=2,2 solid #fff6f8fa", "strokeRect 0 0 30 30 r=2,2 #ffd0d7de w=1 solid",
                         "strokeRect 6 6 24 24 r=2,2 #ffb7c0cc w=1 solid", "line 8,8 22,22 #ffb7c0cc w=1 solid",
                         "line 8,22 22,8 #ffb7c0cc w=1 solid",
                         "text \"Logo\" 30 6 24 24 leading top auto solid #ff6e7781 12px styles=0 family=\"\" wrap"}));
  c.Clear();
  DrawImagePlaceholder(c, TRectF{0, 0, 20, 20}, QStringLiteral("Logo"));
  QStringList lines = c.Lines(true);
  ASSERT_EQ(lines.size(), 3);
  // "Logo" does not fit the 8 px inner box: its ellipsis stands for it.
  EXPECT_EQ(lines[2], QStringLiteral("text \"\u2026\" 6 6 14 14 leading top auto solid #ff6e7781 12px styles=0 family=\"\""));
  c.Clear();
  DrawImagePlaceholder(c, TRectF{0, 0, 20, 20}, QString());
  EXPECT_EQ(c.DrawOps().size(), 2);
  c.Clear();
  // The box is 8 px high, too low for the icon, yet the caption still starts 18 px in. A fully
  // transparent colour turns into opaque black, a font size of 0 into 16 px, and the blanks around
  // the caption are dropped.
  DrawBrowserImageFallback(c, TRectF{10, 10, 50, 18}, QStringLiteral(" Bild "), 0x00FF0000u, 0, QString());
  lines = c.Lines(true);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("text \"B\u2026\" 28 10 50 18 leading center auto solid #ff000000 16px")))
      << lines[0].toStdString();
  c.Clear();
  DrawBrowserImageFallback(c, TRectF{10, 10, 50, 22}, QString(), 0xFF123456u, 11, QString());
  EXPECT_EQ(c.Lines(true), QStringList({"strokeRect 10 10 32 22 r=2,2 #ffb7c0cc w=1 solid",
                                        "line 12,12 30,20 #ffb7c0cc w=1 solid", "line 12,20 30,12 #ffb7c0cc w=1 solid"}));
  c.Clear();
  DrawBrowserImageFallback(c, TRectF{10, 10, 10, 22}, QStringLiteral("x"), 0xFF123456u, 11, QString());
  DrawMissingImageIcon(c, TRectF{0, 0, 21, 40});
  // Nothing was cleared between the two calls, so this covers both the box without width and the
  // icon area that is too narrow.
  EXPECT_TRUE(c.Ops().isEmpty());
}

TEST(SceneCanvas, MatrixIsSavedAndWrappedTextIsRecorded)
{
  THtmlRecordingCanvas c;
  c.Save();
  c.MultiplyMatrix(TMatrix::FromQTransform(QTransform::fromTranslate(5, 0)));
  c.MultiplyMatrix(TMatrix::FromQTransform(QTransform::fromScale(2, 2)));
  // The second matrix applies first: (1, 1) -> (2, 2) -> (7, 2).
  EXPECT_EQ(c.Matrix().ToQTransform().map(QPointF(1, 1)), QPointF(7, 2));
  c.Restore();
  EXPECT_TRUE(c.Matrix() == TMatrix());
  c.FillTextWrapped(TRectF{0, 0, 10, 10}, QStringLiteral("a b"), THtmlCanvasTextAlign::hctaCenter,
                    THtmlCanvasTextVAlign::hctvCenter);
  // The first four lines are the save, the two matrices and the restore.
  EXPECT_EQ(c.Lines().mid(4), QStringList({"text \"a b\" 0 0 10 10 center center auto solid #ff000000 12px styles=0 "
                                           "family=\"\" wrap"}));

  // On a Qt canvas: the matrix moves what is drawn and is undone by Restore; wrapped text uses
  // more than one line where one line would not fit.
  QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  {
    // The painter lives in its own block so that painting has ended before the pixels are read.
    QPainter painter(&img);
    THtmlQtCanvas q(painter);
    q.Save();
    q.MultiplyMatrix(TMatrix::FromQTransform(QTransform::fromTranslate(100, 0)));
    q.SetFillSolid(0xFFFF0000u);
    q.FillRect(TRectF{0, 0, 10, 10}, 0, 0);
    q.Restore();
    // No fill is set after the restore, so this rectangle shows which fill is in force: the black
    // from before the save, not the red.
    q.FillRect(TRectF{0, 50, 10, 60}, 0, 0);
    q.SetFillSolid(0xFF000000u);
    q.SetFontSize(12);
    q.FillTextWrapped(TRectF{20, 20, 80, 100}, QStringLiteral("word word word word word word"),
                      THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvTop);
  }
  EXPECT_EQ(img.pixel(105, 5), 0xFFFF0000u);
  EXPECT_EQ(img.pixel(5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(img.pixel(5, 55), 0xFF000000u);  // Restore brought back the fill as well
  // Counts the rows from AFrom up to but not including ATo that hold at least one dark pixel in
  // the text's columns; the break keeps a row from counting twice.
  auto inkRows = [&](int AFrom, int ATo) {
    int rows = 0;
    for (int y = AFrom; y < ATo; ++y)
      for (int x = 20; x < 80; ++x)
        if (qRed(img.pixel(x, y)) < 128) {
          ++rows;
          break;
        }
    return rows;
  };
  EXPECT_GT(inkRows(20, 36), 0);
  EXPECT_GT(inkRows(36, 60), 0);  // a second line
  // Column 85 lies 5 px right of the text's rectangle and left of the moved red one at 100, so
  // dark pixels there could only come from text that did not wrap.
  for (int y = 0; y < 100; ++y)
    EXPECT_GE(qRed(img.pixel(85, y)), 128) << "ink beyond the wrapped rectangle at row " << y;
}
