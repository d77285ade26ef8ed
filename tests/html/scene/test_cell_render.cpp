// Table cells painted on the recording canvas through a fake render context, under the fake
// measurer (0.5 x size per character): the paint order of a whole cell, collapsed border widths
// and the divider line, borders in the background colour, the image placeholder chosen for
// blocked, loading, missing and cached images, the height limit of images, span continuations,
// the inline chrome pill against the whole-cell background, the scene probes at the painted
// rectangles, cells with numbers that are not finite, and the diagnostic lines of the mail log.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <functional>
#include <limits>

#include "cell_render_test_util.h"
#include "common/kivTestPrint.h"
#include "html/dom/kivHtml.Log.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.CellContentLayout.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "text_draw_test_util.h"
#include "token_draw_test_util.h"

using namespace kivHtml;
using kivCellFlowTest::TCellFlowCacheScope;
using kivCellRenderTest::CellRenderTextCell;
using kivCellRenderTest::TCellRenderFakeContext;
using kivTextDrawTest::TextDrawRectText;
using kivTextTest::TAvailabilityGuard;
using kivTextTest::TFontMachine;
using kivTextTest::TMeasurerGuard;
using kivTokenDrawTest::TEmojiDrawerGuard;

namespace {

constexpr float KCellNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float KCellInf = std::numeric_limits<float>::infinity();

// A new QImage has undefined pixels until it is filled, so the fill must come before any use.
QImage CellRenderSolid(int AWidth, int AHeight, QColor AColor)
{
  QImage image(AWidth, AHeight, QImage::Format_ARGB32);
  image.fill(AColor);
  return image;
}

// Each expected entry is the start of a line; they must appear in this order (others may lie
// between them).
::testing::AssertionResult CellRenderInOrder(const QStringList &ALines, const QStringList &AExpected)
{
  // The position carries over from one expected entry to the next and moves past each match. A
  // line therefore satisfies one entry at most: expecting "clip" twice needs two such lines, and a
  // line before the last match no longer counts.
  qsizetype at = 0;
  for (const QString &expected : AExpected) {
    while (at < ALines.size() && !ALines.at(at).startsWith(expected))
      ++at;
    if (at == ALines.size())
      return ::testing::AssertionFailure() << "missing in order: " << expected.toStdString() << "\nin:\n"
                                           << ALines.join(u'\n').toStdString();
    ++at;
  }
  return ::testing::AssertionSuccess();
}

QStringList CellRenderMatching(const QStringList &ALines, const QString &APrefix)
{
  QStringList found;
  for (const QString &line : ALines)
    if (line.startsWith(APrefix))
      found << line;
  return found;
}

// GoogleTest builds a new fixture for each test, so canvas, context and flow cache start empty.
// Within one test the recordings add up: a test that paints twice and wants to look at the second
// painting alone clears both FCanvas and FContext.Log in between.
class HtmlCellRender : public ::testing::Test {
protected:
  TMeasurerGuard FMeasurer{std::make_shared<THtmlFakeTextMeasurer>()};
  TAvailabilityGuard FAvailability{TFontMachine(kivTextTest::WindowsFamilies()).Function()};
  TEmojiDrawerGuard FEmoji{nullptr};
  TCellFlowCacheScope FFlowCache;
  THtmlRecordingCanvas FCanvas;
  TCellRenderFakeContext FContext;
  void SetUp() override
  {
    // With the canvas known to the context, Sequence() gives context calls and canvas drawing as
    // one ordered list, which the order checks below depend on.
    FContext.Recording = &FCanvas;
    // The test's name goes into the height keys of the flow fake, so equal cells in two tests
    // still get different keys.
    FContext.Flow.Salt = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // One cell painted as the only cell of its table.
  void Paint(const THtmlLayoutCell &ACell, const TRectF &ARect, const QString &AText = QString(),
             bool ACollapse = false)
  {
    // Row, column and index 0 match the one-element lists passed below, so the cell has no
    // neighbours that could influence its painting.
    THtmlPaintTableCellMeta meta;
    meta.RowIndex = 0;
    meta.ColumnIndex = 0;
    meta.CellIndex = 0;
    PaintTableCell(&FContext, &FCanvas, ARect, AText, ACell, ACollapse, meta, 0, {ARect}, {meta}, {ACell});
  }
  QStringList Sequence() const { return FContext.Sequence(); }
  QList<THtmlCanvasOp> OpsOf(THtmlCanvasOpKind AKind) const
  {
    // The operations are copied out, so a result stays usable after FCanvas.Clear().
    QList<THtmlCanvasOp> ops;
    for (const THtmlCanvasOp &op : FCanvas.Ops())
      if (op.Kind == AKind)
        ops << op;
    return ops;
  }
};

} // namespace

// Switches on each part of the box at once and checks the order, because what is painted later
// covers what came before: the shadow has to lie under the fill, the background image above the
// fill, and the text on top.
TEST_F(HtmlCellRender, WholeCellPaintsShadowBackgroundImageBorderClipThenText)
{
  THtmlLayoutCell cell = CellRenderTextCell();
  cell.BackgroundColor = 0xFFF0F0F0u;
  cell.BorderRadius = 6;
  cell.HasShadow = true;
  cell.BackgroundImageUrl = QStringLiteral("cid:bg");
  cell.BorderWidth = 2;
  cell.BorderColor = 0xFF3366CCu;
  cell.OverflowHidden = true;
  FContext.Bitmaps.insert(QStringLiteral("cid:bg"), CellRenderSolid(8, 8, Qt::yellow));
  Paint(cell, {10, 10, 210, 60}, QStringLiteral("Hallo Welt"));

  // Entries are compared as line beginnings. The clip comes after the border stroke, so it limits
  // the content and leaves the border whole.
  const QStringList seq = Sequence();
  EXPECT_TRUE(CellRenderInOrder(seq, {QStringLiteral("shadow 10 10 210 60 r=6"),
                                      QStringLiteral("fillRect 10 10 210 60 r=6,6 solid #fff0f0f0"),
                                      QStringLiteral("cached? cid:bg"), QStringLiteral("fit 8x8 in 10 10 210 60"),
                                      QStringLiteral("background 8x8 clip 10 10 210 60"),
                                      QStringLiteral("strokeRect 10 10 210 60 r=6,6"), QStringLiteral("clip 10 10 210 60"),
                                      QStringLiteral("paragraph tokens"), QStringLiteral("text \"Hallo")}));
  // The plain text is laid out as one run carrying the cell's font, in the text rectangle.
  EXPECT_EQ(CellRenderMatching(FContext.LogTexts(), QStringLiteral("paragraph tokens")),
            QStringList{QStringLiteral("paragraph tokens 14 14 206 32 runs=1")});
  // The border is a single stroke with the full width of 2, as this table does not collapse its
  // borders.
  const QList<THtmlCanvasOp> strokes = OpsOf(THtmlCanvasOpKind::hcoStrokeRect);
  ASSERT_EQ(strokes.size(), 1);
  EXPECT_FLOAT_EQ(strokes[0].Stroke.Thickness, 2);
  EXPECT_EQ(strokes[0].Stroke.Color, 0xFF3366CCu);
  // State saved first and restored last, balanced.
  ASSERT_FALSE(FCanvas.Ops().isEmpty());
  // Equal counts alone would also accept a restore before its save or drawing outside the pair;
  // the first and last operation rule out that nothing encloses the painting.
  EXPECT_EQ(FCanvas.Ops().first().Kind, THtmlCanvasOpKind::hcoSave);
  EXPECT_EQ(FCanvas.Ops().last().Kind, THtmlCanvasOpKind::hcoRestore);
  EXPECT_EQ(OpsOf(THtmlCanvasOpKind::hcoSave).size(), OpsOf(THtmlCanvasOpKind::hcoRestore).size());
}

// A shadow is tied to a painted background. With HasShadow set but no background, neither fill nor
// shadow appears; adding a gradient to the same cell brings out both.
TEST_F(HtmlCellRender, NoBackgroundForColourZeroButForAGradient)
{
  THtmlLayoutCell cell = CellRenderTextCell();
  cell.HasShadow = true;
  Paint(cell, {0, 0, 100, 30});
  EXPECT_TRUE(OpsOf(THtmlCanvasOpKind::hcoFillRect).isEmpty());
  EXPECT_TRUE(CellRenderMatching(FContext.LogTexts(), QStringLiteral("shadow")).isEmpty());

  FCanvas.Clear();
  FContext.Log.clear();
  cell.HasLinearGradient = true;
  // The background colour stays as it was, so the fill found below can come from the gradient
  // alone.
  cell.LinearGradientStops = {{0xFFFFFFFFu, 0}, {0xFF000000u, 1}};
  cell.LinearGradientAngleDeg = 180;
  Paint(cell, {0, 0, 100, 30});
  const QList<THtmlCanvasOp> fills = OpsOf(THtmlCanvasOpKind::hcoFillRect);
  ASSERT_EQ(fills.size(), 1);
  EXPECT_EQ(fills[0].Fill.Kind, THtmlCanvasFillKind::hcfLinearGradient);
  EXPECT_EQ(CellRenderMatching(FContext.LogTexts(), QStringLiteral("shadow")).size(), 1);
}

TEST_F(HtmlCellRender, CollapsedBordersAreStrokedHalfAsWideAndDividersDrawOneTopLine)
{
  struct TCase {
    float Width;
    bool Collapse;
    bool Divider;
    float Thickness;
  };
  const TCase cases[] = {{1, false, false, 1},  {1, true, false, 0.5f}, {3, true, false, 1.5f},
                         {0.6f, true, false, 0.5f}, {3, false, false, 3}, {3, true, true, 1.5f},
                         {2, false, true, 2}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << "width " << c.Width << " collapse " << c.Collapse << " divider " << c.Divider);
    // The rule is checked twice, first as a plain function and then in the recorded stroke, so a
    // painter that bypassed the function would be noticed.
    EXPECT_FLOAT_EQ(CellBorderStrokeThickness(c.Width, c.Collapse), c.Thickness);
    FCanvas.Clear();
    // A new cell in each round keeps the divider flag and width of the previous case out of this
    // one.
    THtmlLayoutCell cell = CellRenderTextCell();
    cell.BorderWidth = c.Width;
    cell.BorderColor = 0xFF112233u;
    cell.IsDivider = c.Divider;
    Paint(cell, {20, 40, 220, 80}, QString(), c.Collapse);
    const QList<THtmlCanvasOp> strokes = OpsOf(THtmlCanvasOpKind::hcoStrokeRect);
    const QList<THtmlCanvasOp> lines = OpsOf(THtmlCanvasOpKind::hcoDrawLine);
    if (c.Divider) {
      // A divider replaces the frame: no rectangle is stroked, and one line runs from the left
      // edge to the right.
      EXPECT_TRUE(strokes.isEmpty());
      ASSERT_EQ(lines.size(), 1);
      EXPECT_FLOAT_EQ(float(lines[0].From.x()), 20);
      EXPECT_FLOAT_EQ(float(lines[0].To.x()), 220);
      // The line's centre lies half its thickness below the top edge, so the stroke stays inside
      // the cell. For width 3 collapsed that is 40 + 0.75 = 40.75, covering 40 to 41.5.
      EXPECT_FLOAT_EQ(float(lines[0].From.y()), 40 + c.Thickness / 2);
      EXPECT_FLOAT_EQ(float(lines[0].To.y()), 40 + c.Thickness / 2);
      EXPECT_FLOAT_EQ(lines[0].Stroke.Thickness, c.Thickness);
      EXPECT_EQ(lines[0].Stroke.Color, 0xFF112233u);
    } else {
      EXPECT_TRUE(lines.isEmpty());
      ASSERT_EQ(strokes.size(), 1);
      EXPECT_FLOAT_EQ(strokes[0].Stroke.Thickness, c.Thickness);
    }
  }
}

// When a rounded cell has a border of the same colour as its background, the box is one fill
// without a stroke. The table finds the conditions for this, and the two paintings afterwards show
// the effect.
TEST_F(HtmlCellRender, BorderInTheBackgroundColourIsFilledNotStroked)
{
  // The starting cell meets each condition for the shortcut. The cases then change one aspect at a
  // time, so a wrong answer points to the condition at fault.
  auto rounded = [] {
    THtmlLayoutCell cell = CellRenderTextCell();
    cell.BackgroundColor = 0xFF00AA00u;
    cell.BorderColor = 0xFF00AA00u;
    cell.BorderWidth = 2;
    cell.BorderRadius = 4;
    return cell;
  };
  struct TCase {
    const char *Name;
    // Edits a fresh copy of the starting cell; the first case leaves it untouched.
    std::function<void(THtmlLayoutCell &)> Change;
    bool Same;
  };
  const TCase cases[] = {
      {"all sides as the background", [](THtmlLayoutCell &) {}, true},
      {"side colour alpha 0 falls back to the border colour", [](THtmlLayoutCell &c) { c.BorderSideColors = {0x00FF0000u, 0, 0, 0}; }, true},
      {"one side of another colour", [](THtmlLayoutCell &c) { c.BorderSideColors = {0, 0, 0xFF0000FFu, 0}; }, false},
      {"a side of another colour that is not drawn",
       [](THtmlLayoutCell &c) {
         // With the top edge alone enabled, the blue third side is never drawn and must not count
         // as a difference.
         c.BorderEdges = HtmlBorderEdgeBit(THtmlBorderEdge::hbeTop);
         c.BorderSideColors = {0, 0, 0xFF0000FFu, 0};
       },
       true},
      {"no radius", [](THtmlLayoutCell &c) { c.BorderRadius = 0; }, false},
      {"a gradient", [](THtmlLayoutCell &c) { c.HasLinearGradient = true; }, false},
      {"no width", [](THtmlLayoutCell &c) { c.BorderWidth = 0; }, false},
      {"a background of alpha 0", [](THtmlLayoutCell &c) { c.BackgroundColor = c.BorderColor = 0x0000AA00u; }, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    THtmlLayoutCell cell = rounded();
    // In the last case border and background are equal but both have alpha 0. Equal colours are
    // then not enough, and the answer is false.
    c.Change(cell);
    EXPECT_EQ(IsBorderSameColorAsBackground(cell), c.Same);
  }
  THtmlLayoutCell cell = rounded();
  Paint(cell, {0, 0, 100, 40});
  EXPECT_EQ(OpsOf(THtmlCanvasOpKind::hcoFillRect).size(), 1);
  EXPECT_TRUE(OpsOf(THtmlCanvasOpKind::hcoStrokeRect).isEmpty());
  FCanvas.Clear();
  // A side colour with a visible alpha overrides the border colour for that side, so blue now
  // differs from the green background and the border needs drawing of its own.
  cell.BorderSideColors = {0, 0xFF0000FFu, 0, 0};
  Paint(cell, {0, 0, 100, 40});
  // At least one of the three kinds of operation must be there. The check leaves open whether
  // differing sides are drawn as strokes, lines or filled paths.
  EXPECT_FALSE(OpsOf(THtmlCanvasOpKind::hcoStrokeRect).isEmpty() && OpsOf(THtmlCanvasOpKind::hcoDrawLine).isEmpty() &&
               OpsOf(THtmlCanvasOpKind::hcoFillPath).isEmpty());
}

// Each case combines address, alt text, remote permission and cache content, and compares the full
// list of calls. The order of decisions shows in it: the remote policy comes first, then the
// cache, then the queue together with a substitute drawing.
TEST_F(HtmlCellRender, ImagePlaceholderFollowsRemotePolicyCacheAndAltText)
{
  // This address depends on the permission, while the cid address below is looked up and queued
  // even when remote content is not allowed.
  const QString remote = QStringLiteral("https://track.example/p.gif");
  const QString local = QStringLiteral("cid:foto1");
  struct TCase {
    const char *Name;
    QString Url;
    QString Alt;
    bool Allow;
    bool Cached;
    // For a blocked image this holds the placeholder alone. Without a cache question or a queue
    // entry in it, the case also proves that nothing was asked for, even with a bitmap at hand.
    QStringList Expected; // the image's context calls and drawing, in order
  };
  const QStringList none;
  const TCase cases[] = {
      {"blocked remote, no alt", remote, QString(), false, false,
       {QStringLiteral("placeholder 20 14 100 54 \"[Externes Bild blockiert]\"")}},
      {"blocked remote with alt", remote, QStringLiteral("  Logo "), false, false,
       {QStringLiteral("placeholder 20 14 100 54 \"Logo\"")}},
      {"blocked remote in the cache", remote, QString(), false, true,
       {QStringLiteral("placeholder 20 14 100 54 \"[Externes Bild blockiert]\"")}},
      {"allowed remote, loading", remote, QString(), true, false,
       {QStringLiteral("cached? ") + remote, QStringLiteral("queue ") + remote,
        QStringLiteral("fallback 20 14 100 54 \"[Bild wird geladen]\" #ff202020 12 Arial")}},
      {"allowed remote with alt, loading", remote, QStringLiteral("Logo"), true, false,
       {QStringLiteral("cached? ") + remote, QStringLiteral("queue ") + remote,
        QStringLiteral("fallback 20 14 100 54 \"Logo\" #ff202020 12 Arial")}},
      {"local, loading, no alt", local, QString(), false, false,
       {QStringLiteral("cached? ") + local, QStringLiteral("queue ") + local,
        QStringLiteral("missing icon 20 14 100 54")}},
      {"local, loading, with alt", local, QStringLiteral("Produktfoto"), false, false,
       {QStringLiteral("cached? ") + local, QStringLiteral("queue ") + local,
        QStringLiteral("fallback 20 14 100 54 \"Produktfoto\" #ff202020 12 Arial")}},
      {"local in the cache", local, QString(), false, true,
       {QStringLiteral("cached? ") + local, QStringLiteral("image 4x4 0 0 4 4 -> 20 14 100 54")}},
      {"allowed remote in the cache", remote, QString(), true, true,
       {QStringLiteral("cached? ") + remote, QStringLiteral("image 4x4 0 0 4 4 -> 20 14 100 54")}},
  };
  for (const TCase &c : cases) {
    // Names the case in a failure message, since the expected lists differ in a few words only.
    SCOPED_TRACE(c.Name);
    FCanvas.Clear();
    FContext.Log.clear();
    // Bitmaps would otherwise stay from a cached case and turn a later loading case into a hit.
    FContext.Bitmaps.clear();
    FContext.Remote = c.Allow;
    // Gives the target size independently of the 4 x 4 bitmap. The cell starts at 16, 10 and has
    // insets of 4, so the image covers 20 14 to 100 54 in each case, whether a picture or a
    // placeholder is shown.
    FContext.ImageSize = QSizeF(80, 40);
    if (c.Cached)
      FContext.Bitmaps.insert(c.Url, CellRenderSolid(4, 4, Qt::red));
    THtmlLayoutCell cell = CellRenderTextCell();
    cell.ImageUrl = c.Url;
    cell.ImageAlt = c.Alt;
    Paint(cell, {16, 10, 216, 110});
    QStringList seq;
    // Questions about the image's dimensions are left out, so their number and position do not
    // affect the comparison.
    for (const QString &line : Sequence())
      if (!line.startsWith(QStringLiteral("dimensions")))
        seq << line;
    EXPECT_EQ(seq, c.Expected);
  }
}

// The first half tests the limiting function by itself, the second half its effect on a painted,
// centred image.
TEST_F(HtmlCellRender, ImageHeightLimitKeepsTheAspectAndTheAlignmentPlacesIt)
{
  float w = 300, h = 200;
  // The height is cut from 200 to 100, a factor of 0.5, and the width follows from 300 to 150.
  LimitImageHeight(w, h, 100);
  EXPECT_FLOAT_EQ(w, 150);
  EXPECT_FLOAT_EQ(h, 100);
  w = 300, h = 200;
  // A limit of 0 means no limit. Both values stay at 300 x 200, which the next call uses as its
  // input.
  LimitImageHeight(w, h, 0);
  EXPECT_FLOAT_EQ(h, 200);
  // A limit above the actual height never enlarges the image.
  LimitImageHeight(w, h, 250);
  EXPECT_FLOAT_EQ(w, 300);

  FContext.Bitmaps.insert(QStringLiteral("cid:wide"), CellRenderSolid(300, 200, Qt::blue));
  // The flow fake returns this number without measuring, so it has to agree with the limit of 100
  // set on the cell.
  FContext.Flow.ImageHeight = 100;
  THtmlLayoutCell cell = CellRenderTextCell();
  cell.ImageUrl = QStringLiteral("cid:wide");
  cell.ImageMaxHeightPx = 100;
  cell.Align = THtmlTextAlign::mtaCenter;
  // Centring leaves (400 - 150) / 2 = 125 on each side; with the inset of 4 the image starts at
  // 129 and ends at 279.
  Paint(cell, {0, 0, 408, 200});
  const QList<THtmlCanvasOp> images = OpsOf(THtmlCanvasOpKind::hcoDrawImage);
  ASSERT_EQ(images.size(), 1);
  // Inner width 400 from 4 to 404; a 150 px image centred in it.
  EXPECT_EQ(TextDrawRectText(images[0].Rect), QStringLiteral("129 4 279 104"));
  // The recorded source is still the full 300 x 200 bitmap; the limit shrinks the target rectangle
  // and not the picture.
  EXPECT_EQ(images[0].ImageSize, QSize(300, 200));
}

TEST_F(HtmlCellRender, RoundedCellImageCutsItsCorners)
{
  FContext.Bitmaps.insert(QStringLiteral("cid:round"), CellRenderSolid(40, 40, Qt::red));
  THtmlLayoutCell cell = CellRenderTextCell();
  cell.ImageUrl = QStringLiteral("cid:round");
  cell.ImageBorderRadius = 10;
  // The 40 x 40 image starts at the insets of 4, giving 4 4 44 44, so rounding the corners neither
  // moves nor scales it.
  Paint(cell, {0, 0, 100, 60});
  const QList<THtmlCanvasOp> images = OpsOf(THtmlCanvasOpKind::hcoDrawImage);
  ASSERT_EQ(images.size(), 1);
  // The offscreen bitmap is the target's size, not the source's.
  EXPECT_EQ(TextDrawRectText(images[0].Rect), QStringLiteral("4 4 44 44"));
}

// A cell continued from a span shows its box again, but not its content. Text, image and clipping
// are all set here so that painting any of them would be seen.
TEST_F(HtmlCellRender, SpanContinuationPaintsBackgroundAndBorderButNoContent)
{
  THtmlLayoutCell cell = CellRenderTextCell(QStringLiteral("Fortsetzung"));
  cell.BackgroundColor = 0xFFDDEEFFu;
  cell.BorderWidth = 1;
  cell.BorderColor = 0xFF000000u;
  cell.ImageUrl = QStringLiteral("cid:x");
  cell.OverflowHidden = true;
  cell.IsSpanContinuation = true;
  Paint(cell, {0, 0, 120, 40}, QStringLiteral("Fortsetzung"));
  // The complete list is compared, so one extra drawing line makes the test fail, unlike the order
  // checks that allow other lines in between.
  EXPECT_EQ(FCanvas.Lines(true), (QStringList{QStringLiteral("fillRect 0 0 120 40 r=0,0 solid #ffddeeff"),
                                              QStringLiteral("strokeRect 0 0 120 40 r=0,0 #ff000000 w=1 solid")}));
  EXPECT_TRUE(OpsOf(THtmlCanvasOpKind::hcoIntersectClip).isEmpty());
  // An empty log means the context was not asked either: no lookup and no queue entry for the
  // cell's image.
  EXPECT_TRUE(FContext.LogTexts().isEmpty());
}

// Tries the cases in which painting ends at once. The cell has a red background, so going on in
// spite of them would leave a fill on the canvas.
TEST_F(HtmlCellRender, HiddenCellsAndMissingPartsPaintNothing)
{
  THtmlLayoutCell cell = CellRenderTextCell(QStringLiteral("x"));
  cell.BackgroundColor = 0xFFFF0000u;
  cell.VisibilityHidden = true;
  Paint(cell, {0, 0, 50, 20}, QStringLiteral("x"));
  // Not even a save is recorded, so the hidden cell is turned away before the canvas state is
  // touched.
  EXPECT_TRUE(FCanvas.Ops().isEmpty());
  cell.VisibilityHidden = false;
  THtmlPaintTableCellMeta meta;
  PaintTableCell(nullptr, &FCanvas, {0, 0, 50, 20}, QString(), cell, false, meta, 0, {}, {}, {});
  PaintTableCell(&FContext, nullptr, {0, 0, 50, 20}, QString(), cell, false, meta, 0, {}, {}, {});
  // A single edge that is NaN or infinite is enough to skip the whole cell.
  PaintTableCell(&FContext, &FCanvas, {0, KCellNaN, 50, 20}, QString(), cell, false, meta, 0, {}, {}, {});
  PaintTableCell(&FContext, &FCanvas, {0, 0, KCellInf, 20}, QString(), cell, false, meta, 0, {}, {}, {});
  EXPECT_TRUE(FCanvas.Ops().isEmpty());
  EXPECT_TRUE(FContext.Log.empty());
}

// A cell with inline chrome paints a button-sized pill around its label in place of a background
// over the whole rectangle. The same cell is then painted without a chrome context, to show the
// way back to ordinary cell painting.
TEST_F(HtmlCellRender, ChromePillInsteadOfTheWholeCellBackground)
{
  THtmlLayoutCell cell = CellRenderTextCell();
  cell.HasInlineChrome = true;
  cell.InlineChromeAlign = THtmlTextAlign::mtaCenter;
  cell.InlineChromePaddingLeft = 16;
  cell.InlineChromePaddingRight = 16;
  cell.InlineChromePaddingTop = 8;
  cell.InlineChromePaddingBottom = 8;
  cell.BackgroundColor = 0xFF0066CCu;
  cell.BorderRadius = 14;
  cell.Align = THtmlTextAlign::mtaCenter;
  cell.LinkHref = QStringLiteral("https://shop.example/kaufen");
  cell.FontColor = 0xFF000000u;
  THtmlLayoutRun dot;
  // The red run contains a no-break space only and shows no glyph, so its colour must not become
  // the label's.
  dot.Text = QStringLiteral("\u00A0");
  dot.FontColor = 0xFFFF0000u;
  THtmlLayoutRun label;
  label.Text = QStringLiteral("Jetzt kaufen");
  label.FontColor = 0xFFFFFFFFu;
  THtmlLayoutRun transparent;
  transparent.Text = QStringLiteral("x");
  // With alpha 0 this colour is invisible although the run comes last. The white of the run before
  // it is chosen, and not the cell's own black.
  transparent.FontColor = 0x00123456u;
  cell.Runs = {dot, label, transparent};
  EXPECT_EQ(ResolveCellLabelColor(cell), 0xFFFFFFFFu);

  const TRectF cellRect{0, 0, 300, 60};
  // The line break and the U+2028 around the label must not widen the pill. The rectangle computed
  // below uses the trimmed text and has to match the painted one.
  const QString text = QStringLiteral("\n Jetzt kaufen \u2028");
  Paint(cell, cellRect, text);

  TRectF pill;
  float l = 0, t = 0, r = 0, b = 0;
  ResolveCellInlineChromeRect(FContext.CellChromeContext(), cellRect, QStringLiteral("Jetzt kaufen"), cell, pill, l, t,
                              r, b);
  // 12 characters x 7 + 32 of paddings = 116 wide, centred; 12 x 1.25 + 16 high.
  EXPECT_EQ(TextDrawRectText(pill), QStringLiteral("92 0 208 31"));
  // One fill proves that the cell's rectangle is not painted as well: the pill replaces the
  // background and does not lie on top of it.
  const QList<THtmlCanvasOp> fills = OpsOf(THtmlCanvasOpKind::hcoFillRect);
  ASSERT_EQ(fills.size(), 1);
  EXPECT_EQ(TextDrawRectText(fills[0].Rect), TextDrawRectText(pill));
  EXPECT_FLOAT_EQ(fills[0].RadiusX, 14);
  // The label alone, trimmed, in the last run's visible colour, centred in the pill's insets (the
  // insets shrink so one 18 px line fits the 31 px pill).
  const QList<THtmlCanvasOp> texts = OpsOf(THtmlCanvasOpKind::hcoFillText);
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts[0].Text, QStringLiteral("Jetzt kaufen"));
  EXPECT_EQ(texts[0].Fill.Color, 0xFFFFFFFFu);
  EXPECT_EQ(texts[0].Align, THtmlCanvasTextAlign::hctaCenter);
  EXPECT_EQ(texts[0].VAlign, THtmlCanvasTextVAlign::hctvCenter);
  EXPECT_FLOAT_EQ(texts[0].Font.Size, 12);
  // The sides keep their padding: 92 + 16 = 108 and 208 - 16 = 192. Vertically the paddings of 8
  // would leave 15 px, so they shrink to (31 - 18) / 2 = 6.5, which gives 6.5 to 24.5.
  EXPECT_EQ(TextDrawRectText(texts[0].Rect), QStringLiteral("108 6.5 192 24.5"));
  EXPECT_TRUE(CellRenderMatching(FContext.LogTexts(), QStringLiteral("paragraph tokens")).isEmpty());

  // Without a chrome context the same cell fills its whole rectangle and lays out its runs.
  FCanvas.Clear();
  FContext.Log.clear();
  // Nothing but the context's answer changes here; cell, rectangle and text are the same as
  // before.
  FContext.WithChrome = false;
  Paint(cell, cellRect, text);
  const QList<THtmlCanvasOp> whole = OpsOf(THtmlCanvasOpKind::hcoFillRect);
  ASSERT_FALSE(whole.isEmpty());
  // The first fill is the background and now covers the cell. Later fills are not restricted, as
  // the runs are drawn through paragraph layout this time.
  EXPECT_EQ(TextDrawRectText(whole[0].Rect), QStringLiteral("0 0 300 60"));
  EXPECT_EQ(CellRenderMatching(FContext.LogTexts(), QStringLiteral("paragraph tokens")).size(), 1);
}

// A narrow neighbour in the button's colour makes the pair look like one coloured strip, so the
// button has to fill its cell completely and not shrink to a pill.
TEST_F(HtmlCellRender, ThinSpacerNeighbourInTheButtonColourMakesPlainCells)
{
  THtmlLayoutCell button = CellRenderTextCell();
  button.HasInlineChrome = true;
  button.BackgroundColor = 0xFF0066CCu;
  THtmlLayoutCell spacer;
  spacer.BackgroundColor = 0xFF0066CCu;
  THtmlPaintTableCellMeta m0, m1;
  m0.RowIndex = m1.RowIndex = 0;
  m0.ColumnIndex = 0;
  m1.ColumnIndex = 1;
  // The spacer is 10 px wide and touches the button at x = 200. Both cells go into the lists, as
  // the decision depends on the neighbour, but the button alone is painted.
  const QList<TRectF> rects{{0, 0, 200, 40}, {200, 0, 210, 40}};
  PaintTableCell(&FContext, &FCanvas, rects[0], QStringLiteral("Kaufen"), button, false, m0, 0, rects, {m0, m1},
                 {button, spacer});
  const QList<THtmlCanvasOp> fills = OpsOf(THtmlCanvasOpKind::hcoFillRect);
  ASSERT_FALSE(fills.isEmpty());
  // A pill would be narrower than this: the six letters of the label come nowhere near 200 px.
  EXPECT_EQ(TextDrawRectText(fills[0].Rect), QStringLiteral("0 0 200 40"));
}

// Goes through the sources of a cell's text: its runs, the plain text turned into one run, and
// blank text, for which nothing is drawn.
TEST_F(HtmlCellRender, TextFragmentsFromRunsFromPlainTextOrNotAtAll)
{
  // Meaningful runs are laid out as they are.
  THtmlLayoutCell cell = CellRenderTextCell();
  THtmlLayoutRun a;
  a.Text = QStringLiteral("Summe ");
  a.FontSize = 12;
  THtmlLayoutRun b = a;
  b.Text = QStringLiteral("42,00");
  b.Bold = true;
  cell.Runs = {a, b};
  // No plain text is passed, so what is drawn can come from the runs alone.
  Paint(cell, {0, 0, 200, 30});
  EXPECT_EQ(CellRenderMatching(FContext.LogTexts(), QStringLiteral("paragraph tokens")),
            QStringList{QStringLiteral("paragraph tokens 4 4 196 22 runs=2")});
  // Layout may split a run into several tokens, each with its own drawing operation. The pieces
  // are joined first, and the two words are then looked for separately.
  QStringList drawn;
  for (const THtmlCanvasOp &op : OpsOf(THtmlCanvasOpKind::hcoFillText))
    drawn << op.Text;
  EXPECT_TRUE(drawn.join(QString()).contains(QStringLiteral("Summe")));
  EXPECT_TRUE(drawn.join(QString()).contains(QStringLiteral("42,00")));

  // A struck-through plain text goes through the plain run (strike line included).
  FCanvas.Clear();
  FContext.Log.clear();
  THtmlLayoutCell plain = CellRenderTextCell(QStringLiteral("49,90 EUR"));
  plain.StrikeThrough = true;
  Paint(plain, {0, 0, 200, 30}, QStringLiteral("49,90 EUR"));
  EXPECT_EQ(CellRenderMatching(FContext.LogTexts(), QStringLiteral("paragraph tokens")).size(), 1);
  // The strike appears as a line operation; the cell has neither border nor divider that could
  // have produced it.
  EXPECT_FALSE(OpsOf(THtmlCanvasOpKind::hcoDrawLine).isEmpty());

  // A cell with nothing to show draws nothing but its box.
  FCanvas.Clear();
  FContext.Log.clear();
  Paint(CellRenderTextCell(QStringLiteral("   ")), {0, 0, 200, 30}, QStringLiteral(" "));
  EXPECT_TRUE(FCanvas.DrawOps().isEmpty());
}

// The remote policy also holds for images inside a run list, not just for the cell's own image.
TEST_F(HtmlCellRender, InlineRemoteImageTokenOfACellIsNeitherDrawnNorQueuedWhileBlocked)
{
  THtmlLayoutCell cell = CellRenderTextCell();
  THtmlLayoutRun text;
  text.Text = QStringLiteral("Gesendet von ");
  text.FontSize = 12;
  THtmlLayoutRun pixel;
  pixel.Kind = THtmlLayoutRunKind::mlrImage;
  pixel.ImageUrl = QStringLiteral("https://track.example/open.gif");
  pixel.ImageWidth = 16;
  pixel.ImageHeight = 16;
  cell.Runs = {text, pixel};
  // The bitmap is in the cache from the beginning, so the missing image in the first painting is
  // due to the policy and not to a failed lookup.
  FContext.Bitmaps.insert(pixel.ImageUrl, CellRenderSolid(16, 16, Qt::green));
  Paint(cell, {0, 0, 300, 40});
  EXPECT_TRUE(CellRenderMatching(FContext.LogTexts(), QStringLiteral("queue")).isEmpty());
  EXPECT_TRUE(OpsOf(THtmlCanvasOpKind::hcoDrawImage).isEmpty());

  FCanvas.Clear();
  FContext.Log.clear();
  // Permission is the one thing that changes. The same cell then draws its inline image once.
  FContext.Remote = true;
  Paint(cell, {0, 0, 300, 40});
  EXPECT_EQ(OpsOf(THtmlCanvasOpKind::hcoDrawImage).size(), 1);
}

// The painter does not draw structured content itself but hands the HTML and its rectangle to the
// context.
TEST_F(HtmlCellRender, NestedHtmlFragmentGoesToTheContext)
{
  FContext.Flow.Structured = QStringLiteral("<table><tr><td>Innen</td></tr></table>");
  FContext.Flow.PreferStructured = true;
  THtmlLayoutCell cell = CellRenderTextCell();
  Paint(cell, {0, 0, 200, 80});
  const QStringList nested = CellRenderMatching(FContext.LogTexts(), QStringLiteral("nested"));
  ASSERT_EQ(nested.size(), 1);
  // The rectangle is the cell less its insets of 4, with the height answered by the flow fake: 4 +
  // 50 = 54. The wrapper at the front shows that the inherited styles were applied before the
  // hand-over.
  EXPECT_TRUE(nested[0].startsWith(QStringLiteral("nested 4 4 196 54 <div data-inherit><table>"))) << nested[0].toStdString();
}

// Probes record which text or image lies where. They must agree with the painting, so the test
// first collects them for a row of mixed cells and then paints two of those cells and compares the
// rectangles.
TEST_F(HtmlCellRender, ProbesOfATableItemAtThePaintedRectangles)
{
  THtmlPaintItem item;
  item.Kind = THtmlPaintItemKind::mpiTableRow;
  // Extends the four parallel lists together, as one index has to mean the same cell in each. The
  // column is read before the cell is appended, so the first one gets 0.
  auto add = [&item](const THtmlLayoutCell &ACell, const TRectF &ARect, const QString &AText) {
    THtmlPaintTableCellMeta meta;
    meta.RowIndex = 0;
    meta.ColumnIndex = int(item.CellItems.size());
    meta.CellIndex = meta.ColumnIndex;
    item.CellItems << ACell;
    item.CellRects << ARect;
    item.TableCells << meta;
    item.Cells << AText;
  };
  THtmlLayoutCell text = CellRenderTextCell();
  text.LinkHref = QStringLiteral("https://a.example/");
  add(text, {0, 0, 200, 30}, QStringLiteral("Rechnung 17"));
  THtmlLayoutCell image = CellRenderTextCell();
  image.ImageUrl = QStringLiteral("cid:logo");
  image.ImageAlt = QStringLiteral("Logo");
  image.LinkHref = QStringLiteral("https://b.example/");
  add(image, {200, 0, 400, 60}, QString());
  THtmlLayoutCell hidden = CellRenderTextCell(QStringLiteral("versteckt"));
  // The hidden cell and the continuation after it have text and a rectangle, but they show no
  // content when painted and so must not yield probes.
  hidden.VisibilityHidden = true;
  add(hidden, {400, 0, 500, 30}, QStringLiteral("versteckt"));
  THtmlLayoutCell continuation = CellRenderTextCell(QStringLiteral("weiter"));
  continuation.IsSpanContinuation = true;
  add(continuation, {500, 0, 600, 30}, QStringLiteral("weiter"));
  THtmlLayoutCell button = CellRenderTextCell();
  button.HasInlineChrome = true;
  button.BackgroundColor = 0xFF0066CCu;
  button.LinkHref = QStringLiteral("https://c.example/");
  add(button, {600, 0, 800, 40}, QStringLiteral(" Jetzt kaufen "));
  // A cell without a rectangle or meta is not walked.
  item.CellItems << CellRenderTextCell(QStringLiteral("ohne Rechteck"));
  item.Cells << QStringLiteral("ohne Rechteck");

  FContext.Bitmaps.insert(QStringLiteral("cid:logo"), CellRenderSolid(50, 20, Qt::red));
  THtmlSceneProbes texts, images;
  // Characters are 0.5 x 12 = 6 px wide in the text cell: "Rechnung" covers 4 to 52, the space
  // ends at 58 and "17" reaches 70. The button's label uses 7 px per character, 12 x 7 = 84, and
  // starts at 600 because no chrome padding is set.
  CollectTableCellSceneProbes(&FContext, item, texts, 2, images);

  QStringList textLines;
  for (const THtmlSceneProbe &p : texts)
    textLines << p.Text + u' ' + p.Url + u' ' + TextDrawRectText(p.Rect);
  // One probe per exported token of the text cell (the space between them is not visible), then
  // the button's label at its inner rectangle.
  EXPECT_EQ(textLines, (QStringList{QStringLiteral("Rechnung https://a.example/ 4 4 52 18"),
                                    QStringLiteral("17 https://a.example/ 58 4 70 18"),
                                    QStringLiteral("Jetzt kaufen https://c.example/ 600 0 684 15")}));
  // Has to stop the test on failure, as texts[2] is read further down.
  ASSERT_EQ(texts.size(), 3);
  ASSERT_EQ(images.size(), 1);
  // An image probe carries three separate things: the alt text, the address of the picture and the
  // link target of the cell around it.
  EXPECT_EQ(images[0].ImageAlt, QStringLiteral("Logo"));
  EXPECT_EQ(images[0].ImageKey, QStringLiteral("cid:logo"));
  EXPECT_EQ(images[0].Url, QStringLiteral("https://b.example/"));

  // The probes lie where the painter puts the image and the label.
  FCanvas.Clear();
  // Painted with the item's own lists and index, so the painter sees the same neighbours as the
  // collector did.
  PaintTableCell(&FContext, &FCanvas, item.CellRects[1], item.Cells[1], item.CellItems[1], false, item.TableCells[1], 1,
                 item.CellRects, item.TableCells, item.CellItems);
  const QList<THtmlCanvasOp> drawn = OpsOf(THtmlCanvasOpKind::hcoDrawImage);
  ASSERT_EQ(drawn.size(), 1);
  EXPECT_EQ(TextDrawRectText(drawn[0].Rect), TextDrawRectText(images[0].Rect));
  FCanvas.Clear();
  PaintTableCell(&FContext, &FCanvas, item.CellRects[4], item.Cells[4], item.CellItems[4], false, item.TableCells[4], 4,
                 item.CellRects, item.TableCells, item.CellItems);
  const QList<THtmlCanvasOp> label = OpsOf(THtmlCanvasOpKind::hcoFillText);
  ASSERT_EQ(label.size(), 1);
  // The last text probe belongs to the button, whose label is drawn as one piece, so the two
  // rectangles can be compared directly.
  EXPECT_EQ(TextDrawRectText(label[0].Rect), TextDrawRectText(texts[2].Rect));
}

// Covers content that the collector passes on to the context, and images that are not shown
// themselves.
TEST_F(HtmlCellRender, ProbesOfNestedHtmlAndOfBlockedImages)
{
  FContext.Flow.Structured = QStringLiteral("<table><tr><td>Innen</td></tr></table>");
  FContext.Flow.PreferStructured = true;
  THtmlPaintItem item;
  THtmlPaintTableCellMeta meta;
  meta.RowIndex = 0;
  meta.ColumnIndex = 0;
  item.CellItems << CellRenderTextCell();
  item.CellRects << TRectF{0, 0, 200, 80};
  item.TableCells << meta;
  THtmlSceneProbes texts, images;
  // The collector is called at depth 3 and asks for the nested content at depth 4, one level
  // further down.
  CollectTableCellSceneProbes(&FContext, item, texts, 3, images);
  EXPECT_EQ(CellRenderMatching(FContext.LogTexts(), QStringLiteral("nested probes")),
            QStringList{QStringLiteral("nested probes 4 4 196 54 depth=4")});

  // A blocked remote image still gets its probe (what is shown there is the placeholder for it),
  // and collecting probes asks the cache nothing and queues nothing.
  FContext.Flow.Structured.clear();
  FContext.Flow.PreferStructured = false;
  FContext.Log.clear();
  // The images list is not emptied here. Its size of 1 after the second call therefore also shows
  // that the first call added none.
  texts.clear();
  item.CellItems[0].ImageUrl = QStringLiteral("https://track.example/p.gif");
  item.CellItems[0].ImageAlt = QStringLiteral("Banner");
  // With the insets of 4, a 60 x 30 image gives the probe 4 4 64 34.
  FContext.ImageSize = QSizeF(60, 30);
  CollectTableCellSceneProbes(&FContext, item, texts, 0, images);
  ASSERT_EQ(images.size(), 1);
  EXPECT_EQ(TextDrawRectText(images[0].Rect), QStringLiteral("4 4 64 34"));
  EXPECT_TRUE(CellRenderMatching(FContext.LogTexts(), QStringLiteral("cached?")).isEmpty());
  EXPECT_TRUE(CellRenderMatching(FContext.LogTexts(), QStringLiteral("queue")).isEmpty());
  EXPECT_TRUE(texts.isEmpty());
}

// Checks the small helpers behind button labels: trimming, alignment and the choice between runs
// and a substitute text.
TEST_F(HtmlCellRender, LabelTextsAreNormalised)
{
  struct TCase {
    QString In;
    QString Out;
  };
  // Blanks, line breaks and the separators U+2028 and U+2029 are removed at both ends. A line
  // break inside the label stays, and so do no-break spaces at the ends, which a general trim
  // would take away.
  const TCase cases[] = {
      {QStringLiteral("  \n Kaufen \u2028"), QStringLiteral("Kaufen")},
      {QStringLiteral("\u2029\u2029A B\r\n"), QStringLiteral("A B")},
      {QStringLiteral("A\nB"), QStringLiteral("A\nB")},
      {QStringLiteral("\u2028 \u2029"), QString()},
      {QStringLiteral("\u00A0Jetzt\u00A0"), QStringLiteral("\u00A0Jetzt\u00A0")},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(NormalizeCellLabelText(c.In), c.Out) << c.In.toStdString();

  THtmlLayoutCell cell;
  cell.Align = THtmlTextAlign::mtaCenter;
  EXPECT_EQ(CellCanvasTextAlign(cell), THtmlCanvasTextAlign::hctaCenter);
  cell.Align = THtmlTextAlign::mtaRight;
  EXPECT_EQ(CellCanvasTextAlign(cell), THtmlCanvasTextAlign::hctaTrailing);
  // Justified text has no counterpart among the canvas alignments checked here and falls back to
  // the leading edge.
  cell.Align = THtmlTextAlign::mtaJustify;
  EXPECT_EQ(CellCanvasTextAlign(cell), THtmlCanvasTextAlign::hctaLeading);

  THtmlLayoutRun run;
  run.Text = QStringLiteral(" Zur ");
  cell.Runs = {run, run};
  cell.Runs[1].Text = QStringLiteral("Bestellung ");
  // The runs are joined to " Zur Bestellung " before trimming, so the blank between the words
  // survives. The substitute text is ignored as long as the runs give a label.
  EXPECT_EQ(BuildCellLabelText(FContext, cell, QStringLiteral(" Ersatz ")), QStringLiteral("Zur Bestellung"));
  cell.Runs.clear();
  EXPECT_EQ(BuildCellLabelText(FContext, cell, QStringLiteral(" Ersatz ")), QStringLiteral("Ersatz"));
}

// Puts NaN and both infinities into one number at a time, nine changes for each of three values,
// and checks that no such value gets through to the canvas.
TEST_F(HtmlCellRender, NumbersThatAreNotFiniteDrawNothingBroken)
{
  const float bad[] = {KCellNaN, KCellInf, -KCellInf};
  const std::function<void(THtmlLayoutCell &, float)> changes[] = {
      [](THtmlLayoutCell &c, float v) { c.BorderWidth = v; },
      [](THtmlLayoutCell &c, float v) { c.BorderRadius = v; },
      [](THtmlLayoutCell &c, float v) { c.FontSize = v; },
      [](THtmlLayoutCell &c, float v) { c.PaddingLeft = c.PaddingTop = v; },
      [](THtmlLayoutCell &c, float v) { c.ImageMaxHeightPx = v; },
      [](THtmlLayoutCell &c, float v) { c.ImageBorderRadius = v; },
      [](THtmlLayoutCell &c, float v) { c.LetterSpacing = v; },
      [](THtmlLayoutCell &c, float v) { c.InlineChromePaddingLeft = c.InlineChromeWidthPx = v; },
      [](THtmlLayoutCell &c, float v) { c.LinearGradientAngleDeg = v; },
  };
  FContext.Bitmaps.insert(QStringLiteral("cid:img"), CellRenderSolid(30, 20, Qt::red));
  for (float value : bad) {
    for (size_t i = 0; i < std::size(changes); ++i) {
      SCOPED_TRACE(::testing::Message() << "change " << i << " value " << value);
      THtmlLayoutCell cell = CellRenderTextCell(QStringLiteral("Betrag"));
      // Gradient, border, radius and image are all switched on, so the number being changed has
      // something to act on.
      cell.BackgroundColor = 0xFFEEEEEEu;
      cell.BorderWidth = 1;
      cell.BorderColor = 0xFF000000u;
      cell.BorderRadius = 3;
      cell.HasLinearGradient = true;
      cell.LinearGradientStops = {{0xFFFFFFFFu, 0}, {0xFF000000u, 1}};
      cell.ImageUrl = QStringLiteral("cid:img");
      cell.ImageBorderRadius = 4;
      // Entry 7 of the changes sets the chrome numbers and therefore needs the chrome switched on.
      // Inserting a change before it means adjusting this index.
      cell.HasInlineChrome = (i == 7);
      changes[i](cell, value);
      FCanvas.Clear();
      Paint(cell, {0, 0, 200, 80}, QStringLiteral("Betrag"));
      // The loop below looks at stroke thickness and font size in addition, operation by
      // operation.
      EXPECT_TRUE(FCanvas.AllFinite());
      for (const THtmlCanvasOp &op : FCanvas.Ops()) {
        EXPECT_TRUE(std::isfinite(op.Stroke.Thickness));
        EXPECT_TRUE(std::isfinite(op.Font.Size));
      }
    }
  }
  // Answers of the context that are not finite count as 0: no image is drawn.
  FCanvas.Clear();
  // The width alone is NaN, while the height is valid and the bitmap is in the cache. The width
  // counted as 0 is thus enough to leave the image out.
  FContext.ImageSize = QSizeF(std::numeric_limits<qreal>::quiet_NaN(), 20);
  THtmlLayoutCell cell = CellRenderTextCell();
  cell.ImageUrl = QStringLiteral("cid:img");
  Paint(cell, {0, 0, 200, 80});
  EXPECT_TRUE(FCanvas.AllFinite());
  EXPECT_TRUE(OpsOf(THtmlCanvasOpKind::hcoDrawImage).isEmpty());
}

// Two kinds of cells produce a diagnostic line: a very thin one with a background, and a wide one
// with structured content. The same cells are painted with the log switched off and on.
TEST_F(HtmlCellRender, DiagnosticLinesOnlyWhileTheMailLogListens)
{
  // Sink and predicate are set for the whole process. The destructor takes them back even when the
  // ASSERT below ends the test early, so later tests do not write into this test's list.
  struct TLogGuard {
    ~TLogGuard()
    {
      SetMailComponentLogSink(nullptr);
      SetMailComponentLogEnabledFunc(nullptr);
    }
  } guard;
  QStringList lines;
  THtmlLayoutCell rule = CellRenderTextCell();
  rule.BackgroundColor = 0xFFCC0000u;
  FContext.Flow.Structured = QStringLiteral("<table><tr><td>Innen</td></tr></table>");
  FContext.Flow.PreferStructured = true;
  THtmlLayoutCell wide = CellRenderTextCell();
  // The width hint matches the painted rectangle, and both appear in the expected line as separate
  // fields.
  wide.WidthPx = 600;
  wide.NestedHtml = FContext.Flow.Structured;

  // A sink whose predicate says no hears nothing.
  SetMailComponentLogSink([&lines](const QString &AChannel, const QString &AText) { lines << AChannel + u' ' + AText; });
  // The sink is installed but the predicate refuses, so the paintings must stay silent although
  // both cells qualify.
  SetMailComponentLogEnabledFunc([] { return false; });
  Paint(rule, {0, 0, 300, 2});
  Paint(wide, {0, 0, 600, 100});
  EXPECT_TRUE(lines.isEmpty());

  // Without a predicate the sink alone is enough for the lines to be written.
  SetMailComponentLogEnabledFunc(nullptr);
  Paint(rule, {0, 0, 300, 2});
  Paint(CellRenderTextCell(QStringLiteral("normal")), {0, 10, 300, 40}, QStringLiteral("normal"));
  Paint(wide, {0, 0, 600, 100});
  // Three cells are painted but two lines are expected: the cell with ordinary text and height is
  // not worth a line.
  ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
  // The colour is written as eight hex digits with the alpha first. The nested length is 0
  // although the context offers structured HTML, because the field describes the cell's own
  // NestedHtml.
  EXPECT_EQ(lines[0], QStringLiteral("MAILHTML thin-bg-cell paint rect=300.00x2.00 cellH=2.00 row=0 col=0 span=1 "
                                     "bg=ffcc0000 text=\"\" nested=0 content=0 runs=0"));
  // The nested field is the length of the cell's HTML, inserted here from the string itself so
  // that changing the sample does not break the expectation.
  EXPECT_EQ(lines[1], QStringLiteral("MAILHTML wide-struct-cell rect=600.00x100.00 cellH=100.00 widthHint=600.00 "
                                     "content=0 nested=%1 flow=nested")
                          .arg(wide.NestedHtml.size()));
}
