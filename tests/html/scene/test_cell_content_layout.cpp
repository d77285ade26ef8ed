// Cell content layout: paddings kept or shrunk for one line, the inner and text rectangles,
// alignment and indent, the prepared fragments, ordered rectangles for broken numbers; and a
// picture of prepared cells for the lead to look at.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <cmath>
#include <limits>

#include "html/scene/kivHtml.CellContentLayout.h"
#include "test_cell_flow_fake.h"

using namespace kivHtml;
using kivCellFlowTest::TCellFlowCacheScope;
using kivCellFlowTest::TRecordingFlowContext;

namespace {

// Feeds broken input to the layout. NaN compares unequal even to itself, so results are checked
// against finite expected rectangles or with the ordering helper, not against this value.
constexpr float CellContentTestNaN = std::numeric_limits<float>::quiet_NaN();

// Sets just the text and the font size; the other fields keep their defaults and each test sets
// what it needs. At size 12 the line height comes to 18 by both the factor (12 x 1.5) and the
// minimum, so a test that relies on the minimum alone needs a smaller font.
THtmlLayoutCell CellContentTestCell(const QString &AText)
{
  THtmlLayoutCell c;
  c.Text = AText;
  c.FontSize = 12;
  return c;
}

// The finite checks are needed beside the comparisons: NaN would fail those anyway, but a
// rectangle from -inf to inf would pass them. Equal edges count as ordered, so an empty rectangle
// is accepted.
bool CellContentTestOrdered(const TRectF &ARect)
{
  return std::isfinite(ARect.Left) && std::isfinite(ARect.Top) && std::isfinite(ARect.Right) &&
         std::isfinite(ARect.Bottom) && ARect.Left <= ARect.Right && ARect.Top <= ARect.Bottom;
}

}  // namespace

TEST(CellContentLayout, PaddingsShrinkInProportionToKeepOneLine)
{
  TCellFlowCacheScope scope;
  TRecordingFlowContext ctx;
  // A paragraph height of 1 fits in the 18 px line, so the text fragment below ends 1 px under its
  // top, at 101.5.
  ctx.ParagraphsHeight = 1;
  THtmlLayoutCell cell = CellContentTestCell(QStringLiteral("Text"));
  cell.PaddingTop = 10;
  cell.PaddingBottom = 30;
  THtmlPreparedTableCellContent p;
  // Height 20, line max(12 x 1.5, 18) = 18, avail 2: top 0.5, bottom 1.5.
  ASSERT_TRUE(PrepareTableCellContent(ctx, cell, QString(), TRectF{0, 100, 200, 120}, QImage(), p));
  EXPECT_EQ(p.InnerRect, (TRectF{0, 100.5f, 200, 118.5f}));
  EXPECT_EQ(p.TextRect, p.InnerRect);
  // The size checks are ASSERTs because Fragments[0] is read next; with an empty list an EXPECT
  // would let the test go on into an out-of-range access.
  ASSERT_EQ(p.FlowFragments.size(), 1u);
  ASSERT_EQ(p.Fragments.size(), 1u);
  EXPECT_EQ(p.Fragments[0].Rect, (TRectF{0, 100.5f, 200, 101.5f}));
  // Must run before the loop below, which passes the same ctx to further calls; the expected
  // vector holds exactly one width.
  EXPECT_EQ(ctx.ParagraphWidths, std::vector<float>{200});  // built at the text rectangle's width

  // The same cell without any content keeps its paddings: the inner rectangle turns over, so
  // the result is false and the rectangle is kept empty at its top.
  THtmlLayoutCell empty = cell;
  empty.Text.clear();
  THtmlPreparedTableCellContent q;
  // With the paddings kept, the top is 100 + 10 = 110 and the bottom 120 - 30 = 90, so the bottom
  // is raised to 110.
  EXPECT_FALSE(PrepareTableCellContent(ctx, empty, QString(), TRectF{0, 100, 200, 120}, QImage(), q));
  EXPECT_EQ(q.InnerRect, (TRectF{0, 110, 200, 110}));
  // On a false result the text rectangle and the fragments stay as in a fresh object, so a caller
  // has nothing to draw.
  EXPECT_EQ(q.TextRect, TRectF());
  EXPECT_TRUE(q.Fragments.empty());

  // Call-to-action cells, line heights and structured HTML count too.
  struct {
    const char *What;
    float FontSize, LineHeight;
    THtmlLayoutSectionKind Section;
    float Height;
    float Top;
  } cases[] = {
      {"cta", 20, 0, THtmlLayoutSectionKind::mlsCta, 40, 1},       // line 36, avail 4: 10/40 of 4
      {"line height", 12, 32, THtmlLayoutSectionKind::mlsNone, 40, 2},  // line 32, avail 8
      {"room enough", 12, 0, THtmlLayoutSectionKind::mlsNone, 80, 10},
  };
  // Each case starts from the cell with paddings 10 and 30, so the top gets a quarter of what the
  // line leaves: for the line height case 40 - 32 = 8, and 8 x 10/40 = 2. In the last case 80 - 40
  // = 40 is more than the 18 px line, so the top padding stays 10.
  for (const auto &c : cases) {
    THtmlLayoutCell x = cell;
    x.FontSize = c.FontSize;
    x.LineHeight = c.LineHeight;
    x.SectionKind = c.Section;
    THtmlPreparedTableCellContent r;
    ASSERT_TRUE(PrepareTableCellContent(ctx, x, QString(), TRectF{0, 0, 200, c.Height}, QImage(), r)) << c.What;
    EXPECT_FLOAT_EQ(r.InnerRect.Top, c.Top) << c.What;
  }
  TRecordingFlowContext structured;
  structured.Structured = QStringLiteral("<table><tr><td>x</td></tr></table>");
  THtmlPreparedTableCellContent s;
  // The cell has no text here, yet the result turns true: structured HTML from the context is
  // enough to count as content and have the paddings shrunk.
  EXPECT_TRUE(PrepareTableCellContent(structured, empty, QString(), TRectF{0, 100, 200, 120}, QImage(), s));
}

// Widths are measured from an inner left edge of 10. A cap of 100 in a width of 300 leaves 200 px
// over: right alignment puts all of it before the text (10 + 200 = 210), center half of it (110),
// left and justify none. A MaxWidth of 0 means no cap.
TEST(CellContentLayout, TextRectangleAlignmentAndIndent)
{
  THtmlLayoutCell cell = CellContentTestCell(QStringLiteral("x"));
  struct {
    const char *What;
    THtmlTextAlign Align;
    float InnerWidth, Indent, MaxWidth;
    bool Presentation;
    TRectF Expected;
  } cases[] = {
      // An inner width of 30 below the content width of 40: from the inner left to the inner right.
      {"right, narrow", THtmlTextAlign::mtaRight, 30, 0, 0, false, {10, 0, 40, 50}},
      {"right, capped", THtmlTextAlign::mtaRight, 300, 0, 100, false, {210, 0, 310, 50}},
      {"center, capped", THtmlTextAlign::mtaCenter, 300, 0, 100, false, {110, 0, 210, 50}},
      {"left, capped", THtmlTextAlign::mtaLeft, 300, 0, 100, false, {10, 0, 110, 50}},
      {"justify", THtmlTextAlign::mtaJustify, 300, 0, 100, false, {10, 0, 110, 50}},
      {"presentation not capped", THtmlTextAlign::mtaRight, 300, 0, 100, true, {10, 0, 310, 50}},
      // An indent of 50 in 60: the text starts 20 px before the inner right edge.
      {"indent 50 in 60", THtmlTextAlign::mtaLeft, 60, 50, 0, false, {50, 0, 70, 50}},
      {"indent 5 in 60", THtmlTextAlign::mtaLeft, 60, 5, 0, false, {15, 0, 70, 50}},
      {"indent NaN", THtmlTextAlign::mtaLeft, 60, CellContentTestNaN, 0, false, {10, 0, 70, 50}},
  };
  // One cell serves all cases, so every field that varies is set on each pass; a field left out
  // would carry over from the case before. An indent is limited to the width less 20: in 60 px, 50
  // becomes 40 and the text starts at 10 + 40 = 50, while 5 is used as it is.
  for (const auto &c : cases) {
    cell.Align = c.Align;
    cell.TextIndent = c.Indent;
    cell.MaxWidthPx = c.MaxWidth;
    cell.TableIsPresentation = c.Presentation;
    EXPECT_EQ(CellTextRect(cell, TRectF{10, 0, 10 + c.InnerWidth, 50}), c.Expected) << c.What;
  }
  // A turned-over inner rectangle still gives an ordered text rectangle.
  EXPECT_TRUE(CellContentTestOrdered(CellTextRect(cell, TRectF{50, 40, 10, 0})));
}

// The content keeps its own size and moves only sideways; the top stays at 20 for every alignment.
// Centering a width of 40 in 100 gives 10 + 30 = 40. A width of 140 would give 10 - 20 = -10,
// which is held at the left edge 10, whereas right alignment keeps 110 - 140 = -30.
TEST(CellContentLayout, AlignCellContentRect)
{
  const TRectF r{10, 20, 110, 220};
  struct {
    THtmlTextAlign Align;
    float Width, Height;
    TRectF Expected;
  } cases[] = {
      {THtmlTextAlign::mtaLeft, 40, 30, {10, 20, 50, 50}},
      {THtmlTextAlign::mtaAuto, 40, 30, {10, 20, 50, 50}},
      {THtmlTextAlign::mtaCenter, 40, 30, {40, 20, 80, 50}},
      {THtmlTextAlign::mtaCenter, 140, 30, {10, 20, 150, 50}},  // never left of the rectangle
      {THtmlTextAlign::mtaRight, 40, 30, {70, 20, 110, 50}},
      {THtmlTextAlign::mtaRight, 140, 30, {-30, 20, 110, 50}},  // may start left of it
      {THtmlTextAlign::mtaRight, -5, CellContentTestNaN, {110, 20, 110, 20}},  // no negative size
  };
  for (const auto &c : cases)
    EXPECT_EQ(AlignCellContentRect(c.Align, r, c.Width, c.Height), c.Expected) << int(c.Align) << " " << c.Width;
}

TEST(CellContentLayout, BrokenNumbersGiveOrderedRectangles)
{
  TCellFlowCacheScope scope;
  constexpr float inf = std::numeric_limits<float>::infinity();
  TRecordingFlowContext ctx;
  // The measured height is broken as well as the cell's own fields, so the fragment rectangles are
  // tested against bad results from the context too.
  ctx.ParagraphsHeight = CellContentTestNaN;
  THtmlLayoutCell cell = CellContentTestCell(QStringLiteral("Text"));
  cell.PaddingLeft = CellContentTestNaN;
  cell.PaddingTop = inf;
  cell.PaddingRight = -inf;
  cell.FontSize = CellContentTestNaN;
  cell.LineHeight = inf;
  cell.TextIndent = inf;
  cell.MaxWidthPx = CellContentTestNaN;
  // The rectangles are plain, non-finite, turned over and huge. In the last one each edge is a
  // finite float, but the width 3e38 - (-3e38) = 6e38 overflows to infinity, so finite edges alone
  // do not make the arithmetic finite.
  const TRectF rects[] = {{0, 0, 100, 50}, {CellContentTestNaN, 0, 100, inf}, {100, 50, 0, 0}, {-3e38f, -3e38f, 3e38f, 3e38f}};
  for (const TRectF &r : rects) {
    THtmlPreparedTableCellContent p;
    // The result is not checked here, since a turned-over rectangle may well give false; the
    // rectangles must be ordered either way.
    PrepareTableCellContent(ctx, cell, QString(), r, QImage(), p);
    EXPECT_TRUE(CellContentTestOrdered(p.InnerRect));
    EXPECT_TRUE(CellContentTestOrdered(p.TextRect));
    for (const THtmlCellContentFragment &f : p.Fragments)
      EXPECT_TRUE(CellContentTestOrdered(f.Rect));
  }
  THtmlPreparedTableCellContent p;
  ASSERT_TRUE(PrepareTableCellContent(ctx, cell, QString(), TRectF{0, 0, 100, 50}, QImage(), p));
  EXPECT_EQ(p.InnerRect, (TRectF{0, 0, 100, 50}));  // the non-finite paddings count as 0
}

// Four cells laid out and drawn: cell (grey), inner (blue), text rectangle (green) and the
// fragments (image orange, text dark, nested purple).
TEST(CellContentLayout, PictureOfPreparedCells)
{
  TCellFlowCacheScope scope;
  QImage picture(460, 200, QImage::Format_ARGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  struct {
    THtmlTextAlign Align;
    THtmlVerticalAlign VAlign;
    bool Image;
    QString Structured;
  } cells[] = {{THtmlTextAlign::mtaLeft, THtmlVerticalAlign::mvaTop, true, {}},
               {THtmlTextAlign::mtaCenter, THtmlVerticalAlign::mvaMiddle, false, QStringLiteral("<table></table>")},
               {THtmlTextAlign::mtaRight, THtmlVerticalAlign::mvaBottom, true, QStringLiteral("<div>n</div>")},
               {THtmlTextAlign::mtaLeft, THtmlVerticalAlign::mvaMiddle, false, {}}};
  int index = 0;
  int drawn = 0;
  for (const auto &c : cells) {
    TRecordingFlowContext ctx;
    // The index also sets the horizontal place: cells are 100 px wide at a step of 112, so the
    // fourth ends at 446, inside the 460 px picture.
    ctx.Salt = QString::number(index);
    ctx.ImageHeight = 40;
    ctx.NestedHeight = 30;
    ctx.Structured = c.Structured;
    THtmlLayoutCell cell = CellContentTestCell(QStringLiteral("Caption"));
    cell.Align = c.Align;
    cell.VerticalAlign = c.VAlign;
    // The cap is below the inner width of 100 - 16 = 84, so the text rectangle is narrower than
    // the inner one and its alignment shows in the picture.
    cell.MaxWidthPx = 70;
    cell.PaddingLeft = cell.PaddingRight = 8;
    cell.PaddingTop = cell.PaddingBottom = 10;
    if (c.Image)
      cell.ImageUrl = QStringLiteral("pic.png");
    const TRectF rect{10.0f + index * 112.0f, 10, 110.0f + index * 112.0f, 190};
    THtmlPreparedTableCellContent p;
    ASSERT_TRUE(PrepareTableCellContent(ctx, cell, QString(), rect, QImage(), p)) << index;
    const auto q = [](const TRectF &R) { return QRectF(R.Left, R.Top, R.Width(), R.Height()); };
    painter.fillRect(q(rect), QColor(0xE0, 0xE0, 0xE0));
    painter.setPen(QColor(0x30, 0x60, 0xD0));
    painter.drawRect(q(p.InnerRect));
    painter.setPen(QColor(0x20, 0xA0, 0x40));
    painter.drawRect(q(p.TextRect));
    // Drawn after the outlines, so a fragment covers the lines it lies over.
    for (const THtmlCellContentFragment &f : p.Fragments) {
      const QColor fill = f.Kind == THtmlCellFragmentKind::mcfImage  ? QColor(0xF0, 0x90, 0x30)
                          : f.Kind == THtmlCellFragmentKind::mcfText ? QColor(0x40, 0x40, 0x40)
                                                                      : QColor(0x90, 0x40, 0xC0);
      painter.fillRect(q(f.Rect), fill);
      ++drawn;
    }
    ++index;
  }
  // Painting has to end before the image is saved.
  painter.end();
  // Fragments per cell: image and text, text and nested, all three, text alone. The image counts
  // although the QImage passed in is null.
  EXPECT_EQ(drawn, 2 + 2 + 3 + 1);
  const QDir dir(QString::fromUtf8(KIV_HTML_SCENE_ARTEFACTS_DIR));
  // Creates the directory itself with any missing parents, as saving the picture does not create
  // it.
  ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
  EXPECT_TRUE(picture.save(dir.filePath(QStringLiteral("cell-content-layout.png"))));
}
