// Box painting on the recording canvas: the operation sequences of backgrounds (solid, gradient
// points, clamped stops), uniform borders (rounded stroke, inset lines), the border triangle,
// per-side lines and the vertical placement of a box.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>

#include "html/scene/kivHtml.BoxPaint.h"
#include "html/scene/kivHtml.Canvas.h"

using namespace kivHtml;

namespace {

// Checks box painting by the operations it issues, not by pixels: the tests call the painting
// functions on a THtmlRecordingCanvas and compare its text lines with an expected list.
// EXPECT_BOX_LINES does that comparison, either over everything recorded or over the drawing
// operations alone. Where nothing may be painted, the tests look at Ops() instead, so that a stray
// state change fails too. Order matters in both forms, since whole lists are compared. A canvas
// that serves several steps is cleared between them, as it keeps adding to its record.
inline void BoxPaintPrintLines(const QStringList &ALines, std::ostream *AOut)
{
  *AOut << "\n  " << ALines.join(QStringLiteral("\n  ")).toStdString();
}

// The expected lines are variadic because the commas between them would otherwise split them into
// macro arguments. With ADrawsOnly true, state operations such as save, setFill, setStroke and
// clip are left out. The do/while makes the macro a single statement, so it can stand in an
// unbraced branch.
#define EXPECT_BOX_LINES(ACanvas, ADrawsOnly, ...)                                                                 \
  do {                                                                                                             \
    const QStringList boxLinesGot = (ACanvas).Lines(ADrawsOnly);                                                   \
    const QStringList boxLinesWant = QStringList{__VA_ARGS__};                                                     \
    EXPECT_EQ(boxLinesGot, boxLinesWant) << "got:" << boxLinesGot.join(u'|').toStdString() << "\nwant:"            \
                                         << boxLinesWant.join(u'|').toStdString();                                 \
  } while (0)

// Colours are 0xAARRGGBB, and the recorded lines print them in the same order: 0xFFFF0000 appears
// as #ffff0000.
constexpr TAlphaColor KBoxRed = 0xFFFF0000u;
constexpr TAlphaColor KBoxBlue = 0xFF0000FFu;
constexpr TAlphaColor KBoxClear = 0x00000000u;

// The parameter type makes each inner pair a stop, so {{KBoxRed, 0}} is read as a list of one stop
// with a colour and an offset.
THtmlLinearGradientStops BoxStops(std::initializer_list<THtmlLinearGradientStop> AStops)
{
  return THtmlLinearGradientStops(AStops);
}

} // namespace

TEST(BoxPaint, VisibleColourIsAnAlphaAboveZero)
{
  EXPECT_FALSE(IsVisibleAlphaColor(0));
  EXPECT_FALSE(IsVisibleAlphaColor(0x00FFFFFFu));  // white with alpha 0
  // Alpha 1 of 255 already counts as visible; the colour channels play no part.
  EXPECT_TRUE(IsVisibleAlphaColor(0x01000000u));
  EXPECT_TRUE(IsVisibleAlphaColor(KBoxRed));
}

TEST(BoxPaint, GradientLinePointsFollowTheCssAngle)
{
  struct TCase {
    float Angle;
    double StartX, StartY, StopX, StopY;
  };
  const double d = 0.5;  // the corners at 45 degrees: half the diagonal of the unit box in x and y
  // Points lie in a unit box with y growing downwards, so 0 degrees runs from y 1 up to y 0. At 45
  // degrees the expected start is 0.5 - 0.5, 0.5 + 0.5 = 0,1 and the stop 1,0. The rows -90 and
  // 450 must give the same line as 270 and 90.
  const TCase cases[] = {
      {0, 0.5, 1, 0.5, 0},     {90, 0, 0.5, 1, 0.5},          {180, 0.5, 0, 0.5, 1},
      {270, 1, 0.5, 0, 0.5},   {45, 0.5 - d, 0.5 + d, 0.5 + d, 0.5 - d},
      {135, 0, 0, 1, 1},       {-90, 1, 0.5, 0, 0.5},         {450, 0, 0.5, 1, 0.5},
      {std::numeric_limits<float>::quiet_NaN(), 0.5, 0, 0.5, 1},  // not finite: top to bottom
  };
  for (const TCase &c : cases) {
    QPointF start, stop;
    LinearGradientLinePoints(c.Angle, start, stop);
    // A tolerance is needed because sines and cosines of converted angles are not exact: the
    // cosine of 90 degrees comes out as a tiny number, not 0.
    EXPECT_NEAR(start.x(), c.StartX, 1e-6) << c.Angle;
    EXPECT_NEAR(start.y(), c.StartY, 1e-6) << c.Angle;
    EXPECT_NEAR(stop.x(), c.StopX, 1e-6) << c.Angle;
    EXPECT_NEAR(stop.y(), c.StopY, 1e-6) << c.Angle;
  }
  // 30 degrees: the gradient line is (|sin| + |cos|) / 2 long on each side of the centre.
  QPointF start, stop;
  LinearGradientLinePoints(30, start, stop);
  // Here s = 0.5, c = -0.866 and f = 0.683, which gives a start of about 0.158,1.092 and a stop of
  // about 0.842,-0.092. The end points may therefore lie outside the unit box and must not be
  // clamped to it.
  const double s = std::sin(std::numbers::pi / 6), c = -std::cos(std::numbers::pi / 6), f = (std::abs(s) + std::abs(c)) / 2;
  EXPECT_NEAR(start.x(), 0.5 - s * f, 1e-6);
  EXPECT_NEAR(start.y(), 0.5 - c * f, 1e-6);
  EXPECT_NEAR(stop.x(), 0.5 + s * f, 1e-6);
  EXPECT_NEAR(stop.y(), 0.5 + c * f, 1e-6);
}

TEST(BoxPaint, BackgroundSolidGradientAndInvisible)
{
  // The four numbers are left, top, right and bottom, not a width and height: this box is 100 wide
  // and 50 high.
  const TRectF r{10, 20, 110, 70};
  {
    THtmlRecordingCanvas canvas;
    // The full record is compared here because the save and restore around the fill are part of
    // the contract: the caller's own fill colour survives the call.
    FillRoundedBackground(&canvas, r, KBoxRed, 6, {}, 0, false);
    EXPECT_BOX_LINES(canvas, false, "save", "setFill solid #ffff0000", "fillRect 10 20 110 70 r=6,6 solid #ffff0000",
                     "restore");
  }
  {
    // Alpha 0 and no gradient: nothing at all, not even the saved state.
    THtmlRecordingCanvas canvas;
    FillRoundedBackground(&canvas, r, 0x00FF0000u, 6, {}, 0, false);
    EXPECT_TRUE(canvas.Ops().isEmpty());
  }
  {
    // With two stops the colour is ignored (here invisible); offsets are clamped into 0..1.
    THtmlRecordingCanvas canvas;
    FillRoundedBackground(&canvas, r, KBoxClear, 0, BoxStops({{KBoxRed, -0.25f}, {KBoxBlue, 1.4f}}), 90, true);
    // The gradient points stay in unit box coordinates and are not scaled to the 100 x 50
    // rectangle.
    EXPECT_BOX_LINES(canvas, false, "save", "setFill gradient 0,0.5->1,0.5 #ffff0000@0 #ff0000ff@1",
                     "fillRect 10 20 110 70 r=0,0 gradient 0,0.5->1,0.5 #ffff0000@0 #ff0000ff@1", "restore");
  }
  {
    // One stop is no gradient: the solid colour paints.
    THtmlRecordingCanvas canvas;
    FillRoundedBackground(&canvas, r, KBoxBlue, 0, BoxStops({{KBoxRed, 0}}), 90, true);
    EXPECT_BOX_LINES(canvas, true, "fillRect 10 20 110 70 r=0,0 solid #ff0000ff");
  }
  {
    // Stops without the gradient flag are not used; an offset that is not a number becomes 0.
    THtmlRecordingCanvas canvas;
    // Both stops are red and the colour is blue, so the result shows which of the two sources was
    // painted.
    FillRoundedBackground(&canvas, r, KBoxBlue, 0, BoxStops({{KBoxRed, 0}, {KBoxRed, 1}}), 90, false);
    EXPECT_BOX_LINES(canvas, true, "fillRect 10 20 110 70 r=0,0 solid #ff0000ff");
    canvas.Clear();
    // Comparisons with NaN are false, so a plain clamp into 0..1 would pass it on; it has to be
    // caught separately. The colour is 0 here, which leaves the gradient as the one thing that can
    // paint.
    FillRoundedBackground(&canvas, r, 0, 0,
                          BoxStops({{KBoxRed, std::numeric_limits<float>::quiet_NaN()}, {KBoxBlue, 0.5f}}), 0, true);
    EXPECT_BOX_LINES(canvas, true, "fillRect 10 20 110 70 r=0,0 gradient 0.5,1->0.5,0 #ffff0000@0 #ff0000ff@0.5");
  }
}

TEST(BoxPaint, UniformBorderStrokesAllEdgesOrInsetLines)
{
  const TRectF r{0, 0, 100, 50};
  struct TCase {
    const char *Name;
    THtmlBorderEdges Edges;
    QStringList Want;
  };
  const THtmlBorderEdges top = HtmlBorderEdgeBit(THtmlBorderEdge::hbeTop);
  const THtmlBorderEdges right = HtmlBorderEdgeBit(THtmlBorderEdge::hbeRight);
  const THtmlBorderEdges bottom = HtmlBorderEdgeBit(THtmlBorderEdge::hbeBottom);
  const THtmlBorderEdges left = HtmlBorderEdgeBit(THtmlBorderEdge::hbeLeft);
  // A partial set of edges is drawn as lines moved inwards by half the thickness. With thickness 2
  // in a 100 x 50 box the top line lies at y 1 and the bottom line at 50 - 1 = 49, both from x 1
  // to 99. Lines come in the order top, right, bottom, left, whatever order the bits were joined
  // in. The radius of 5 shows up just in the strokeRect rows.
  const TCase cases[] = {
      {"empty edges are all four", 0, {"strokeRect 0 0 100 50 r=5,5 #ffff0000 w=2 solid"}},
      {"all four", HtmlAllBorderEdges, {"strokeRect 0 0 100 50 r=5,5 #ffff0000 w=2 solid"}},
      {"top and bottom", THtmlBorderEdges(top | bottom),
       {"line 1,1 99,1 #ffff0000 w=2 solid", "line 1,49 99,49 #ffff0000 w=2 solid"}},
      {"left and right", THtmlBorderEdges(left | right),
       {"line 99,1 99,49 #ffff0000 w=2 solid", "line 1,1 1,49 #ffff0000 w=2 solid"}},
      {"three edges keep no rounding", THtmlBorderEdges(top | right | left),
       {"line 1,1 99,1 #ffff0000 w=2 solid", "line 99,1 99,49 #ffff0000 w=2 solid",
        "line 1,1 1,49 #ffff0000 w=2 solid"}},
  };
  for (const TCase &c : cases) {
    THtmlRecordingCanvas canvas;
    DrawUniformBorder(&canvas, r, KBoxRed, 2, 5, c.Edges, false);
    EXPECT_EQ(canvas.Lines(true), c.Want) << c.Name << ": " << canvas.Lines(true).join(u'|').toStdString();
  }
  THtmlRecordingCanvas canvas;
  DrawUniformBorder(&canvas, r, KBoxRed, 3, 0, 0, true);
  // Unlike the background, the border records no save or restore: the stroke it sets is still in
  // force on the canvas after the call.
  EXPECT_BOX_LINES(canvas, false, "setStroke #ffff0000 w=3 dashed", "strokeRect 0 0 100 50 r=0,0 #ffff0000 w=3 dashed");
  canvas.Clear();
  // Thickness 0, a negative one and NaN must each return before setStroke, as Ops() would show
  // that too. NaN needs its own check, since it is not <= 0.
  DrawUniformBorder(&canvas, r, KBoxRed, 0, 0, 0, false);
  DrawUniformBorder(&canvas, r, KBoxRed, -1, 0, 0, false);
  DrawUniformBorder(&canvas, r, KBoxRed, std::numeric_limits<float>::quiet_NaN(), 0, 0, false);
  EXPECT_TRUE(canvas.Ops().isEmpty());
}

TEST(BoxPaint, BorderTriangleInEachDirection)
{
  // The template's arrow: one coloured side, transparent neighbours with widths, nothing opposite.
  struct TCase {
    const char *Name;
    THtmlBorderSideWidths Widths;
    THtmlBorderSideColors Colors;
    THtmlBorderEdge Side;
    QString Want;
  };
  const TRectF r{0, 0, 16, 10};
  // Widths and colours run top, right, bottom, left. The two neighbours' widths add up to the base
  // and the coloured side's width is the height: 8 + 8 = 16 by 10 in the first row. The right
  // arrow is 6 deep in a box 16 wide, so it is centred at x (16 - 6) / 2 = 5 to 11, with its base
  // at 11 and its tip at 5.
  const TCase cases[] = {
      {"top: arrow down, 16 wide and 10 high", {10, 8, 0, 8}, {KBoxRed, KBoxClear, KBoxClear, KBoxClear},
       THtmlBorderEdge::hbeTop, "fillPath M 0,0 L 8,10 L 16,0 Z solid #ffff0000"},
      {"right: arrow left", {5, 6, 5, 0}, {KBoxClear, KBoxBlue, 0x00FFFFFFu, KBoxClear}, THtmlBorderEdge::hbeRight,
       "fillPath M 11,0 L 5,5 L 11,10 Z solid #ff0000ff"},
      {"bottom: arrow up", {0, 8, 10, 8}, {KBoxClear, KBoxClear, KBoxRed, KBoxClear}, THtmlBorderEdge::hbeBottom,
       "fillPath M 0,10 L 8,0 L 16,10 Z solid #ffff0000"},
      {"left: arrow right", {5, 0, 5, 6}, {KBoxClear, KBoxClear, KBoxClear, KBoxRed}, THtmlBorderEdge::hbeLeft,
       "fillPath M 5,0 L 11,5 L 5,10 Z solid #ffff0000"},
  };
  for (const TCase &c : cases) {
    THtmlBorderEdge side = THtmlBorderEdge::hbeTop;
    // The side is an output that has a meaning only when the function returns true, hence the
    // ASSERT before it is compared.
    ASSERT_TRUE(IsBorderTriangle(c.Widths, c.Colors, side)) << c.Name;
    EXPECT_EQ(side, c.Side) << c.Name;
    THtmlRecordingCanvas canvas;
    // Colour, thickness, radius and edges of the uniform border are all 0, so the arrow can come
    // from the side values alone.
    DrawBoxBorder(&canvas, r, 0, 0, 0, 0, c.Widths, c.Colors, false);
    EXPECT_EQ(canvas.Lines(true), QStringList{c.Want}) << c.Name << ": " << canvas.Lines(true).join(u'|').toStdString();
  }
  // Not a triangle: the opposite side has a width, a neighbour is visible, a neighbour has no
  // width, or two sides are visible. Those draw per-side lines.
  struct TNot {
    const char *Name;
    THtmlBorderSideWidths Widths;
    THtmlBorderSideColors Colors;
  };
  // Rows vary the top arrow {10, 8, 0, 8} in one respect each, so a failing row points at the
  // condition that was lost.
  const TNot nots[] = {
      {"opposite has a width", {10, 8, 1, 8}, {KBoxRed, KBoxClear, KBoxClear, KBoxClear}},
      {"neighbour visible", {10, 8, 0, 8}, {KBoxRed, KBoxBlue, KBoxClear, KBoxClear}},
      {"neighbour without width", {10, 8, 0, 0}, {KBoxRed, KBoxClear, KBoxClear, KBoxClear}},
      {"no visible side", {10, 8, 0, 8}, {KBoxClear, KBoxClear, KBoxClear, KBoxClear}},
  };
  for (const TNot &n : nots) {
    THtmlBorderEdge side = THtmlBorderEdge::hbeTop;
    EXPECT_FALSE(IsBorderTriangle(n.Widths, n.Colors, side)) << n.Name;
  }
  THtmlRecordingCanvas canvas;
  // The bottom side has a width of 1 but alpha 0, so just the top line remains. It is 10 thick and
  // centred at y 5, which covers y 0 to 10.
  DrawBoxBorder(&canvas, r, 0, 0, 0, 0, nots[0].Widths, nots[0].Colors, false);
  EXPECT_BOX_LINES(canvas, true, "line 0,5 16,5 #ffff0000 w=10 solid");
  // The empty box of the same template draws nothing.
  canvas.Clear();
  // The side widths alone would describe an arrow of 16 x 10, yet the empty rectangle decides.
  DrawBoxBorder(&canvas, TRectF{0, 0, 0, 0}, 0, 0, 0, 0, cases[0].Widths, cases[0].Colors, false);
  EXPECT_TRUE(canvas.Ops().isEmpty());
}

TEST(BoxPaint, BoxBorderChoosesUniformOrPerSideLines)
{
  const TRectF r{0, 0, 40, 20};
  const THtmlBorderEdges top = HtmlBorderEdgeBit(THtmlBorderEdge::hbeTop);
  {
    // No side widths: the uniform border of the given colour and thickness, with the edges.
    THtmlRecordingCanvas canvas;
    // With all side widths 0 the red side colours must be ignored; blue, thickness 2 and the top
    // edge come from the uniform arguments.
    DrawBoxBorder(&canvas, r, KBoxBlue, 2, 4, top, {0, 0, 0, 0}, {KBoxRed, KBoxRed, KBoxRed, KBoxRed}, false);
    EXPECT_BOX_LINES(canvas, true, "line 1,1 39,1 #ff0000ff w=2 solid");
  }
  {
    // Widths within 0.01 and one colour are uniform: side 0's colour and width, rounded.
    THtmlRecordingCanvas canvas;
    // The widths differ by 0.005 at most. The blue colour and thickness 7 are overridden by the
    // sides, while the radius 4 still applies and edges 0 still mean all four.
    DrawBoxBorder(&canvas, r, KBoxBlue, 7, 4, 0, {1, 1, 1, 1.005f}, {KBoxRed, KBoxRed, KBoxRed, KBoxRed}, false);
    EXPECT_BOX_LINES(canvas, true, "strokeRect 0 0 40 20 r=4,4 #ffff0000 w=1 solid");
  }
  {
    // Four colours: one inset line per visible side, each in its own width; the dash stays, the
    // radius and the edges are not used.
    THtmlRecordingCanvas canvas;
    // Every line is centred half its own width inside its edge: the right one at 40 - 4 / 2 = 38,
    // the bottom one at 20 - 6 / 2 = 17. Unlike the inset lines of a uniform border they run the
    // full length of the box, so they overlap in the corners and the later line covers the earlier
    // one.
    DrawBoxBorder(&canvas, r, KBoxBlue, 7, 4, top, {2, 4, 6, 8}, {KBoxRed, 0xFF00FF00u, KBoxBlue, 0xFFFFA500u}, true);
    EXPECT_BOX_LINES(canvas, true, "line 0,1 40,1 #ffff0000 w=2 dashed", "line 38,0 38,20 #ff00ff00 w=4 dashed",
                     "line 0,17 40,17 #ff0000ff w=6 dashed", "line 4,0 4,20 #ffffa500 w=8 dashed");
  }
  {
    // Sides with a width but an invisible colour, or a colour but no width, draw nothing.
    THtmlRecordingCanvas canvas;
    // The left side has a visible colour but an infinite width, which counts as nothing to draw
    // rather than as a very thick line.
    DrawBoxBorder(&canvas, r, KBoxBlue, 7, 4, 0, {2, 0, 3, std::numeric_limits<float>::infinity()},
                  {KBoxRed, KBoxRed, KBoxClear, KBoxRed}, false);
    EXPECT_BOX_LINES(canvas, true, "line 0,1 40,1 #ffff0000 w=2 solid");
  }
}

TEST(BoxPaint, NonFiniteOrEmptyRectanglesDrawNothing)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Besides empty, reversed and non-finite rectangles, the last one has finite edges whose
  // distance is not: 3e38 + 3e38 = 6e38 is beyond the range of a float and becomes infinite.
  const TRectF rects[] = {{0, 0, 0, 10},   {0, 0, 10, 0},   {10, 0, 0, 10}, {0, 10, 10, 0}, {nan, 0, 10, 10},
                          {0, 0, inf, 10}, {-inf, 0, 10, 10}, {0, 0, 10, nan}, {-3e38f, 0, 3e38f, 10}};
  for (const TRectF &r : rects) {
    THtmlRecordingCanvas canvas;
    // The calls take every painting route in turn: solid, gradient, stroked rectangle, single
    // line, triangle and per-side lines. They share one canvas, so a single recorded operation
    // from any of them fails the rectangle.
    FillRoundedBackground(&canvas, r, KBoxRed, 2, {}, 0, false);
    FillRoundedBackground(&canvas, r, KBoxRed, 2, BoxStops({{KBoxRed, 0}, {KBoxBlue, 1}}), 45, true);
    DrawUniformBorder(&canvas, r, KBoxRed, 2, 2, 0, false);
    DrawUniformBorder(&canvas, r, KBoxRed, 2, 2, HtmlBorderEdgeBit(THtmlBorderEdge::hbeTop), false);
    DrawBoxBorder(&canvas, r, KBoxRed, 2, 2, 0, {10, 8, 0, 8}, {KBoxRed, KBoxClear, KBoxClear, KBoxClear}, false);
    DrawBoxBorder(&canvas, r, KBoxRed, 2, 2, 0, {1, 2, 3, 4}, {KBoxRed, KBoxBlue, KBoxRed, KBoxBlue}, false);
    EXPECT_TRUE(canvas.Ops().isEmpty()) << r.Left << " " << r.Top << " " << r.Right << " " << r.Bottom << ": "
                                        << canvas.Lines().join(u'|').toStdString();
  }
  // No canvas: nothing happens.
  FillRoundedBackground(nullptr, TRectF{0, 0, 10, 10}, KBoxRed, 0, {}, 0, false);
  DrawUniformBorder(nullptr, TRectF{0, 0, 10, 10}, KBoxRed, 1, 0, 0, false);
  DrawBoxBorder(nullptr, TRectF{0, 0, 10, 10}, KBoxRed, 1, 0, 0, {1, 2, 3, 4}, {KBoxRed, KBoxRed, KBoxRed, KBoxRed},
                false);
  // A radius that is not finite or negative rounds nothing; the recorded values stay finite.
  THtmlRecordingCanvas canvas;
  // NaN and minus infinity stand for both bad kinds of radius. The box is still painted, with
  // square corners, rather than dropped.
  FillRoundedBackground(&canvas, TRectF{0, 0, 10, 10}, KBoxRed, nan, {}, 0, false);
  DrawUniformBorder(&canvas, TRectF{0, 0, 10, 10}, KBoxRed, 1, -inf, 0, false);
  EXPECT_BOX_LINES(canvas, true, "fillRect 0 0 10 10 r=0,0 solid #ffff0000", "strokeRect 0 0 10 10 r=0,0 #ffff0000 w=1 solid");
  EXPECT_TRUE(canvas.AllFinite());
}

TEST(BoxPaint, AlignRectVertically)
{
  using A = THtmlVerticalAlign;
  const TRectF r{5, 10, 50, 110};
  struct TCase {
    A Align;
    float Height;
    TRectF Want;
  };
  // The rectangle is 100 high. At height 40 there are 60 left over: the middle starts at 10 + 60 /
  // 2 = 40 and the bottom at 10 + 60 = 70. Left and right do not change. Height 150 runs past the
  // lower edge to 160 instead of being cut or moved above the top.
  const TCase cases[] = {
      {A::mvaTop, 40, {5, 10, 50, 50}},    {A::mvaMiddle, 40, {5, 40, 50, 80}},  {A::mvaBottom, 40, {5, 70, 50, 110}},
      // Larger than the rectangle: that height from the top, whatever the alignment.
      {A::mvaTop, 150, {5, 10, 50, 160}},  {A::mvaMiddle, 150, {5, 10, 50, 160}}, {A::mvaBottom, 150, {5, 10, 50, 160}},
      // Zero or negative: the rectangle itself.
      {A::mvaMiddle, 0, {5, 10, 50, 110}}, {A::mvaBottom, -20, {5, 10, 50, 110}},
      {A::mvaMiddle, 100, {5, 10, 50, 110}},
      {A::mvaBottom, std::numeric_limits<float>::quiet_NaN(), {5, 10, 50, 110}},
  };
  for (const TCase &c : cases) {
    const TRectF got = AlignRectVertically(r, c.Align, c.Height);
    EXPECT_EQ(got, c.Want) << int(c.Align) << " " << c.Height << ": " << got.Top << ".." << got.Bottom;
  }
}

TEST(BoxPaint, RecordingCanvasKeepsTheSavedState)
{
  THtmlRecordingCanvas canvas;
  canvas.SetFillSolid(KBoxRed);
  canvas.SetStroke(KBoxBlue, 3, true);
  canvas.SetFontSize(14);
  canvas.SetFontFamily(QStringLiteral("Arial"));
  // Fill, stroke and font are all changed after this point and all three must come back, including
  // the styles, which were not set before and return to 0.
  canvas.Save();
  canvas.SetFillSolid(KBoxBlue);
  canvas.SetStroke(KBoxRed, 1, false);
  canvas.SetFontSize(20);
  canvas.SetFontStyles(3);
  EXPECT_EQ(canvas.Fill().Color, KBoxBlue);
  canvas.Restore();
  EXPECT_EQ(canvas.Fill().Color, KBoxRed);
  EXPECT_EQ(canvas.Stroke(), (THtmlCanvasStroke{KBoxBlue, 3, true}));
  EXPECT_EQ(canvas.Font(), (THtmlCanvasFont{14, 0, QStringLiteral("Arial")}));
  canvas.Restore();  // unmatched: recorded, the state stays
  EXPECT_EQ(canvas.Fill().Color, KBoxRed);
  // Text is recorded with the fill and font in force at the call, so the line must show the
  // restored red and 14 px.
  canvas.FillText(TRectF{0, 0, 50, 20}, QStringLiteral("ab"), THtmlCanvasTextAlign::hctaTrailing,
                  THtmlCanvasTextVAlign::hctvCenter, THtmlTextDirectionKind::mtdRtl);
  // The pixels of this image are not initialised, which does no harm because the line holds its
  // size and the source and target rectangles, not its content.
  canvas.DrawImage(QImage(4, 3, QImage::Format_ARGB32), TRectF{0, 0, 4, 3}, TRectF{1, 2, 9, 8}, 1.0f);
  canvas.IntersectClipRect(TRectF{0, 0, 5, 5});
  EXPECT_BOX_LINES(canvas, true,
                   "text \"ab\" 0 0 50 20 trailing center rtl solid #ffff0000 14px styles=0 family=\"Arial\"",
                   "image 4x3 0 0 4 3 -> 1 2 9 8");
  EXPECT_EQ(canvas.Lines().last(), QStringLiteral("clip 0 0 5 5"));
  EXPECT_TRUE(canvas.AllFinite());
  // The recording canvas keeps an operation that is not finite instead of dropping it, so
  // AllFinite can reveal a painting function that let one through.
  canvas.DrawLine(QPointF(0, std::numeric_limits<double>::infinity()), QPointF(1, 1));
  EXPECT_FALSE(canvas.AllFinite());
}
