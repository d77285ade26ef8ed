// Inline chrome of button-like table cells: which cells get a pill, where the pill lies and how
// wide it is, which thin neighbours turn a button into a plain coloured group, and that numbers
// from mail that are not finite never give a NaN or an inside-out rectangle.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "html/scene/kivHtml.CellChrome.h"
#include "html/text/kivHtml.TextModel.h"
#include "html/text/text_fallback_util.h"

using namespace kivHtml;

namespace {

// Answers from the test's settings and records what the chrome asked.
class TCellChromeFakeContext : public IHtmlTableCellChromeContext {
public:
  // The answers are the same whatever cell is asked about, so a case's outcome rests on the fields
  // its setup wrote plus these settings. Both flags start as no, which leaves declared chrome as
  // the one kind accepted without further setup.
  bool CompactAction = false;
  bool LinkChrome = false;
  // With the button's paddings this default gives 40 + 12 + 12 = 64, below the 72 minimum. Cases
  // that want a width driven by the label must pass a larger value, such as 100 for 124.
  float TextWidth = 40.0f;

  // Filled by position from the arguments of MeasureTextWidth, so the fields must keep that order.
  // FontSize and LetterSpacing are both float, and swapping them would still compile.
  struct TMeasureCall {
    QString Text;
    float FontSize = 0;
    TFontStyles Styles = 0;
    QString FontFamily;
    float LetterSpacing = 0;
  };
  // Doubles as a probe for the path taken: an empty list means that the label was never measured,
  // so no pill was sized from it. Tests that reuse a context clear it between calls.
  std::vector<TMeasureCall> MeasureCalls;
  int CompactQuestions = 0;

  // Returned untrimmed on purpose of comparison: a measured text that still has its outer blanks
  // came from here, one without them came from the label argument.
  QString BuildCellPlainText(const THtmlLayoutCell &ACell) override { return ACell.Text; }
  // Blank text and text of ordinary or no-break spaces count as no text, so a label of three
  // spaces gives false and " x " gives true. The replacement works on a copy because
  // QString::replace edits in place.
  bool HasMeaningfulWhitespaceNormalizedText(const QString &AText) override
  {
    QString t = AText;
    t.replace(QChar(0x00A0), QLatin1Char(' '));
    return !t.trimmed().isEmpty();
  }
  bool IsCompactActionCell(const THtmlLayoutCell &) override
  {
    ++CompactQuestions;
    return CompactAction;
  }
  bool HasCompactActionLinkChrome(const THtmlLayoutCell &) override { return LinkChrome; }
  // Records the call and returns the set width regardless of text or font, so the expected pill
  // widths do not depend on installed fonts. The width may also be NaN or infinite, which the
  // tests of broken numbers use.
  float MeasureTextWidth(const QString &AText, float AFontSize, TFontStyles AStyles, const QString &AFontFamily,
                         float ALetterSpacing) override
  {
    MeasureCalls.push_back({AText, AFontSize, AStyles, AFontFamily, ALetterSpacing});
    return TextWidth;
  }
};

// Returns the concrete type rather than the interface, so a test can pass the context to the
// chrome functions and still read its records and change its flags afterwards.
std::shared_ptr<TCellChromeFakeContext> cellChromeFake(bool ACompact = false, float ATextWidth = 40.0f)
{
  auto ctx = std::make_shared<TCellChromeFakeContext>();
  ctx->CompactAction = ACompact;
  ctx->TextWidth = ATextWidth;
  return ctx;
}

// A cell that declares its chrome, with inline paddings 12 / 8 and no insets.
THtmlLayoutCell cellChromeButton()
{
  // The font size is left unset, which measures at 16 with a line of 16 x 1.25 = 20. The pill is
  // therefore 20 + 8 + 8 = 36 high wherever a case changes no font, line height, border or height,
  // and the area has room.
  THtmlLayoutCell c;
  c.Text = QStringLiteral("Jetzt kaufen");
  // Declared chrome is accepted without a yes from the compact-action question, so most tests can
  // leave the fake's flags off.
  c.HasInlineChrome = true;
  // Pins the pill to the left edge of its area, so cases about width and height can expect a fixed
  // left edge.
  c.InlineChromeAlign = THtmlTextAlign::mtaLeft;
  c.InlineChromePaddingLeft = 12;
  c.InlineChromePaddingRight = 12;
  c.InlineChromePaddingTop = 8;
  c.InlineChromePaddingBottom = 8;
  c.BackgroundColor = 0xFF2060C0u;
  return c;
}

// Gathers the rectangle and the four paddings that ResolveCellInlineChromeRect hands back through
// reference parameters.
struct TCellChromeResult {
  TRectF Rect;
  float PadLeft = 0, PadTop = 0, PadRight = 0, PadBottom = 0;
};

TCellChromeResult cellChromeResolve(const THtmlTableCellChromeContextRef &AContext, const TRectF &ACellRect,
                                    const THtmlLayoutCell &ACell, const QString &ALabel = QStringLiteral("Jetzt kaufen"))
{
  TCellChromeResult r;
  // The rectangle starts at a value that no case expects, so a call that returned without writing
  // it would fail the comparison instead of passing by luck.
  r.Rect = TRectF{-1, -1, -1, -1};
  ResolveCellInlineChromeRect(AContext, ACellRect, ALabel, ACell, r.Rect, r.PadLeft, r.PadTop, r.PadRight, r.PadBottom);
  return r;
}

// Compares edge by edge with gtest's float tolerance of 4 units in the last place, since the edges
// come out of sums and percentages. The checks are not fatal, so one failure reports every wrong
// edge. A NaN edge fails too, as NaN equals nothing.
void expectCellChromeRect(const TRectF &AActual, const TRectF &AExpected, const char *AWhat)
{
  EXPECT_FLOAT_EQ(AActual.Left, AExpected.Left) << AWhat;
  EXPECT_FLOAT_EQ(AActual.Top, AExpected.Top) << AWhat;
  EXPECT_FLOAT_EQ(AActual.Right, AExpected.Right) << AWhat;
  EXPECT_FLOAT_EQ(AActual.Bottom, AExpected.Bottom) << AWhat;
}

} // namespace

// Runs each cell through ShouldUseCellInlineChrome. Declared chrome is enough by itself; the other
// accepted cells need both a button-like trait (centred with a moderate font, call-to-action
// section, full border, radius or shadow) and a yes from the compact-action or the link-chrome
// answer.
TEST(CellChrome, CandidatesNeedTheCompactActionAnswer)
{
  struct TCase {
    const char *Name;
    std::function<void(THtmlLayoutCell &)> Setup;
    bool Compact;
    bool LinkChrome;
    bool Expected;
  };
  // Cases come in pairs around each condition: font 28 passes and 30 does not, four edges pass and
  // three do not, and the same centred cell flips with the context's answer. Numbers that are not
  // finite become 0, which keeps the centred cell a candidate but takes away the trait of the cell
  // that has only a radius.
  const std::vector<TCase> cases = {
      {"declared chrome needs no answer", [](THtmlLayoutCell &c) { c.HasInlineChrome = true; }, false, false, true},
      {"centred font 28 is a candidate",
       [](THtmlLayoutCell &c) { c.Align = THtmlTextAlign::mtaCenter; c.FontSize = 28; }, true, false, true},
      {"centred font 30 is not",
       [](THtmlLayoutCell &c) { c.Align = THtmlTextAlign::mtaCenter; c.FontSize = 30; }, true, true, false},
      {"centred font 28 without an answer",
       [](THtmlLayoutCell &c) { c.Align = THtmlTextAlign::mtaCenter; c.FontSize = 28; }, false, false, false},
      {"centred font 28 with link chrome",
       [](THtmlLayoutCell &c) { c.Align = THtmlTextAlign::mtaCenter; c.FontSize = 28; }, false, true, true},
      {"call-to-action section",
       [](THtmlLayoutCell &c) { c.SectionKind = THtmlLayoutSectionKind::mlsCta; }, true, false, true},
      {"border on all four edges",
       [](THtmlLayoutCell &c) { c.BorderWidth = 1; c.BorderEdges = HtmlAllBorderEdges; }, true, false, true},
      {"border on three edges",
       [](THtmlLayoutCell &c) {
         // Clears the left bit and leaves the other three set. The cast is needed because the bit
         // operators promote to int.
         c.BorderWidth = 1;
         c.BorderEdges = THtmlBorderEdges(HtmlAllBorderEdges & ~HtmlBorderEdgeBit(THtmlBorderEdge::hbeLeft));
       },
       true, false, false},
      {"four edges without width",
       [](THtmlLayoutCell &c) { c.BorderWidth = 0; c.BorderEdges = HtmlAllBorderEdges; }, true, false, false},
      {"radius", [](THtmlLayoutCell &c) { c.BorderRadius = 4; }, true, false, true},
      {"shadow", [](THtmlLayoutCell &c) { c.HasShadow = true; }, false, true, true},
      {"plain left cell", [](THtmlLayoutCell &c) { c.Align = THtmlTextAlign::mtaLeft; }, true, true, false},
      {"NaN font size counts as 0",
       [](THtmlLayoutCell &c) { c.Align = THtmlTextAlign::mtaCenter; c.FontSize = std::nanf(""); }, true, false, true},
      {"infinite radius counts as 0",
       [](THtmlLayoutCell &c) { c.BorderRadius = std::numeric_limits<float>::infinity(); }, true, false, false},
  };
  for (const TCase &tc : cases) {
    THtmlLayoutCell cell;
    // Left alignment and font 16 give the cell no trait of its own, so only what Setup adds can
    // make it a candidate. This must come before Setup, which overwrites these fields in several
    // cases.
    cell.Align = THtmlTextAlign::mtaLeft;
    cell.FontSize = 16;
    tc.Setup(cell);
    auto ctx = cellChromeFake(tc.Compact);
    ctx->LinkChrome = tc.LinkChrome;
    EXPECT_EQ(ShouldUseCellInlineChrome(ctx, cell), tc.Expected) << tc.Name;
    // Without a context the answer is no for every case, even for the cell that declares its
    // chrome.
    EXPECT_FALSE(ShouldUseCellInlineChrome(nullptr, cell)) << tc.Name << " without a context";
  }
}

// Checks how the pill's width is chosen from the measured label, the chrome's own width, the
// cell's width and the area left by the insets. The cell always starts at 0, so CellRight is also
// its width.
TEST(CellChrome, WidthMinimumExplicitWidthsAndOverflow)
{
  struct TCase {
    const char *Name;
    float TextWidth;
    float CellRight;
    std::function<void(THtmlLayoutCell &)> Setup;
    float ExpectedWidth;
  };
  // The label box is label plus 24 of padding: 100 gives 124, and a chrome width of 90 is raised
  // to that. A chrome width over the area by at most 0.5 is cut to it (200.4 and 200.5 give 200),
  // while 300 in a 200 cell stays 300. The cell's own width is treated differently: 300 in a 100
  // cell is cut to 100. Of cell pixels and cell percent the larger counts: 50 percent of 400 is
  // 200, which beats 150.
  const std::vector<TCase> cases = {
      {"label 40 gives the 72 minimum", 40, 400, [](THtmlLayoutCell &) {}, 72},
      {"label 100 gives 124", 100, 400, [](THtmlLayoutCell &) {}, 124},
      {"chrome width 300 in a 200 cell is kept", 40, 200, [](THtmlLayoutCell &c) { c.InlineChromeWidthPx = 300; }, 300},
      {"chrome width 200.4 is cut to 200", 40, 200, [](THtmlLayoutCell &c) { c.InlineChromeWidthPx = 200.4f; }, 200},
      {"chrome width 200.5 is within the tolerance", 40, 200, [](THtmlLayoutCell &c) { c.InlineChromeWidthPx = 200.5f; },
       200},
      {"chrome width below the label", 100, 400, [](THtmlLayoutCell &c) { c.InlineChromeWidthPx = 90; }, 124},
      {"chrome percent of the area", 40, 400, [](THtmlLayoutCell &c) { c.InlineChromeWidthPercent = 50; }, 200},
      {"chrome px wins over chrome percent", 40, 400,
       [](THtmlLayoutCell &c) { c.InlineChromeWidthPx = 150; c.InlineChromeWidthPercent = 90; }, 150},
      {"cell width", 40, 400, [](THtmlLayoutCell &c) { c.WidthPx = 150; }, 150},
      {"cell width and larger percent", 40, 400,
       [](THtmlLayoutCell &c) { c.WidthPx = 150; c.WidthPercent = 50; }, 200},
      {"auto chrome width ignores the cell width", 100, 400,
       [](THtmlLayoutCell &c) { c.WidthPx = 150; c.WidthPercent = 50; c.InlineChromeWidthAuto = true; }, 124},
      {"cell width cut to the cell", 40, 100, [](THtmlLayoutCell &c) { c.WidthPx = 300; }, 100},
      {"the minimum is cut in a narrow cell", 40, 50, [](THtmlLayoutCell &) {}, 50},
      {"borders widen the label box", 100, 400,
       [](THtmlLayoutCell &c) {
         // Left and right borders are added to the label box: 100 + 12 + 12 + 3 + 3 = 130.
         c.BorderWidth = 3;
         c.BorderEdges = HtmlAllBorderEdges;
       },
       130},
      {"insets narrow the area", 40, 200,
       [](THtmlLayoutCell &c) {
         // The area is 200 - 20 - 20 = 160. The wish of 160.4 is compared with that area and not
         // with the cell, so it lies within the 0.5 tolerance and becomes 160.
         c.InlineChromeOuterInsetLeft = 20;
         c.InlineChromeOuterInsetRight = 20;
         c.InlineChromeWidthPx = 160.4f;
       },
       160},
      {"negative insets count as 0", 40, 200,
       [](THtmlLayoutCell &c) {
         // An inset of -50 must neither move the pill left of the cell nor widen the area. The
         // width 190 fits into 200 and is kept, and the left edge stays at 0.
         c.InlineChromeOuterInsetLeft = -50;
         c.InlineChromeWidthPx = 190;
       },
       190},
  };
  for (const TCase &tc : cases) {
    THtmlLayoutCell cell = cellChromeButton();
    tc.Setup(cell);
    auto ctx = cellChromeFake(false, tc.TextWidth);
    const TCellChromeResult r = cellChromeResolve(ctx, TRectF{0, 0, tc.CellRight, 60}, cell);
    // Mirrors the clamp expected of the insets: 20 stays 20 and -50 becomes 0. It is the pill's
    // left edge because the button is left aligned and its cell starts at 0.
    const float left = std::max(cell.InlineChromeOuterInsetLeft, 0.0f);
    EXPECT_FLOAT_EQ(r.Rect.Left, left) << tc.Name;
    EXPECT_FLOAT_EQ(r.Rect.Width(), tc.ExpectedWidth) << tc.Name;
  }
}

// The chrome's own alignment decides where the pill lies, and mtaAuto passes the choice on to the
// cell's alignment. Justified text, or auto on both, ends up on the left.
TEST(CellChrome, PlacementByAlignment)
{
  // The free width is 300 - 124 = 176, so a right pill starts at 100 + 176 = 276 and a centred one
  // at 100 + 88 = 188. Where the chrome has its own alignment, the cell gets a different one, so a
  // mix-up of the two would show.
  struct TCase {
    THtmlTextAlign ChromeAlign;
    THtmlTextAlign CellAlign;
    float ExpectedLeft;
  };
  // Cell 100..400, label 100 -> pill 124 wide.
  const std::vector<TCase> cases = {
      {THtmlTextAlign::mtaLeft, THtmlTextAlign::mtaRight, 100},
      {THtmlTextAlign::mtaJustify, THtmlTextAlign::mtaRight, 100},
      {THtmlTextAlign::mtaRight, THtmlTextAlign::mtaLeft, 276},
      {THtmlTextAlign::mtaCenter, THtmlTextAlign::mtaLeft, 188},
      {THtmlTextAlign::mtaAuto, THtmlTextAlign::mtaRight, 276},
      {THtmlTextAlign::mtaAuto, THtmlTextAlign::mtaCenter, 188},
      {THtmlTextAlign::mtaAuto, THtmlTextAlign::mtaJustify, 100},
      {THtmlTextAlign::mtaAuto, THtmlTextAlign::mtaAuto, 100},
  };
  for (const TCase &tc : cases) {
    THtmlLayoutCell cell = cellChromeButton();
    cell.InlineChromeAlign = tc.ChromeAlign;
    cell.Align = tc.CellAlign;
    const TCellChromeResult r = cellChromeResolve(cellChromeFake(false, 100), TRectF{100, 10, 400, 70}, cell);
    // The top stays at the cell's top, whatever the alignment, and the height is 20 + 8 + 8 = 36.
    // The bytes made by toUtf8 live until the end of this statement, long enough for the call; the
    // pointer must not be kept.
    expectCellChromeRect(r.Rect, TRectF{tc.ExpectedLeft, 10, tc.ExpectedLeft + 124, 10 + 36},
                         QStringLiteral("chrome %1 cell %2").arg(int(tc.ChromeAlign)).arg(int(tc.CellAlign)).toUtf8());
  }
  // A pill kept wider than the cell hangs out on the side its alignment points away from.
  THtmlLayoutCell wide = cellChromeButton();
  // 300 exceeds the 200 cell by more than the tolerance, so it is kept. Right alignment holds the
  // right edge at 200 and puts the left edge at 200 - 300 = -100.
  wide.InlineChromeWidthPx = 300;
  wide.InlineChromeAlign = THtmlTextAlign::mtaRight;
  expectCellChromeRect(cellChromeResolve(cellChromeFake(), TRectF{0, 0, 200, 60}, wide).Rect, TRectF{-100, 0, 200, 36},
                       "wide right");
}

// Follows the pill's height from the line, the paddings and the borders, or from a declared
// height, and its cut at the bottom of the area. The label stays at 40, so the width is the 72
// minimum wherever the area has room for it.
TEST(CellChrome, HeightLineAndInsets)
{
  struct TCase {
    const char *Name;
    float CellBottom;
    std::function<void(THtmlLayoutCell &)> Setup;
    TRectF Expected;
  };
  // Font 20 gives a line of 25 and 25 + 16 = 41; a line height of 30 gives 46. A declared height
  // replaces that sum: 50 is taken as it is, 100 is cut to the 60 of the cell. In the 20 high cell
  // the usual 36 is cut to 20.
  const std::vector<TCase> cases = {
      // Font size 0 measures at 16; line 16 x 1.25 = 20, plus paddings 8 + 8.
      {"default line", 60, [](THtmlLayoutCell &) {}, TRectF{0, 0, 72, 36}},
      {"font 20 line 25", 60, [](THtmlLayoutCell &c) { c.FontSize = 20; }, TRectF{0, 0, 72, 41}},
      {"explicit line height", 60, [](THtmlLayoutCell &c) { c.LineHeight = 30; }, TRectF{0, 0, 72, 46}},
      {"declared height", 60, [](THtmlLayoutCell &c) { c.HeightPx = 50; }, TRectF{0, 0, 72, 50}},
      {"declared height cut to the area", 60, [](THtmlLayoutCell &c) { c.HeightPx = 100; }, TRectF{0, 0, 72, 60}},
      {"low cell", 20, [](THtmlLayoutCell &) {}, TRectF{0, 0, 72, 20}},
      {"outer insets", 60,
       [](THtmlLayoutCell &c) {
         // The left edge moves to 5 and the right edge to 5 + 72 = 77. The area runs from 6 to 60
         // - 30 = 30, only 24 high, so the pill of 36 is cut at 30.
         c.InlineChromeOuterInsetLeft = 5;
         c.InlineChromeOuterInsetTop = 6;
         c.InlineChromeOuterInsetBottom = 30;
       },
       TRectF{5, 6, 77, 30}},
      {"insets larger than the cell", 60,
       [](THtmlLayoutCell &c) {
         // Insets of 500 stop at the cell's far edges, 400 and 60. The result is an empty
         // rectangle there, not one whose left lies right of its right.
         c.InlineChromeOuterInsetLeft = 500;
         c.InlineChromeOuterInsetTop = 500;
       },
       TRectF{400, 60, 400, 60}},
      {"top and bottom borders", 60,
       [](THtmlLayoutCell &c) {
         // Both horizontal borders add to the height: 20 + 8 + 8 + 2 + 2 = 40.
         c.BorderWidth = 2;
         c.BorderEdges = HtmlBorderEdgeBit(THtmlBorderEdge::hbeTop) | HtmlBorderEdgeBit(THtmlBorderEdge::hbeBottom);
       },
       TRectF{0, 0, 72, 40}},
  };
  for (const TCase &tc : cases) {
    THtmlLayoutCell cell = cellChromeButton();
    tc.Setup(cell);
    expectCellChromeRect(cellChromeResolve(cellChromeFake(), TRectF{0, 0, 400, tc.CellBottom}, cell).Rect, tc.Expected,
                         tc.Name);
  }
}

// Goes through the ways a cell can get its paddings: no chrome, declared chrome, chrome from the
// compact-action answer, and chrome on the cell's surface. They differ in whether negative
// paddings are raised to 0, whether borders are added and whether limits apply.
TEST(CellChrome, PaddingsAndCellsThatKeepTheirSurface)
{
  // Starts away from the origin, so a result that forgot the cell's offset would not match.
  const TRectF cellRect{10, 20, 210, 80};
  // Without chrome the cell's own paddings come back as they are.
  {
    THtmlLayoutCell cell;
    cell.PaddingLeft = -3;
    cell.PaddingTop = 4;
    cell.PaddingRight = 5;
    cell.PaddingBottom = 6;
    // The context says yes to the compact question, yet the cell has no button-like trait, so the
    // yes is not enough. That is why even the padding of -3 comes back without being raised to 0.
    auto ctx = cellChromeFake(true);
    const TCellChromeResult r = cellChromeResolve(ctx, cellRect, cell);
    expectCellChromeRect(r.Rect, cellRect, "plain cell");
    EXPECT_EQ(r.PadLeft, -3);
    EXPECT_EQ(r.PadTop, 4);
    EXPECT_EQ(r.PadRight, 5);
    EXPECT_EQ(r.PadBottom, 6);
    // A cell that keeps its own surface must return before any text is measured.
    EXPECT_TRUE(ctx->MeasureCalls.empty());
  }
  // Declared chrome: the inline paddings (negative ones as 0) grow by the border of each side.
  {
    THtmlLayoutCell cell = cellChromeButton();
    cell.InlineChromePaddingLeft = -4;
    cell.BorderEdges = HtmlAllBorderEdges;
    cell.BorderWidth = 1;
    // The zeros mean that a side has no width of its own and falls back to BorderWidth, here 1. So
    // right and left add 1, while top and bottom add their own 2 and 3.
    cell.BorderSideWidths = {2, 0, 3, 0};  // top, right, bottom, left
    const TCellChromeResult r = cellChromeResolve(cellChromeFake(), cellRect, cell);
    EXPECT_EQ(r.PadLeft, 0 + 1);
    EXPECT_EQ(r.PadTop, 8 + 2);
    EXPECT_EQ(r.PadRight, 12 + 1);
    EXPECT_EQ(r.PadBottom, 8 + 3);
    EXPECT_FLOAT_EQ(r.Rect.Width(), 72);  // 40 + 0 + 12 + 1 + 1 is below the minimum
  }
  // Chosen by the compact-action answer alone: the whole cell, paddings of the cell at least 0,
  // no border added.
  {
    // The shadow is the trait that makes this cell a candidate and the fake's yes completes it;
    // HasInlineChrome is left unset. The border of 4 is there to show that it is not added, and
    // the 50 on the right shows that no upper limit applies on this path.
    THtmlLayoutCell cell;
    cell.Text = QStringLiteral("Mehr");
    cell.HasShadow = true;
    cell.PaddingLeft = -2;
    cell.PaddingTop = 3;
    cell.PaddingRight = 50;
    cell.BorderWidth = 4;
    cell.BorderEdges = HtmlAllBorderEdges;
    const TCellChromeResult r = cellChromeResolve(cellChromeFake(true), cellRect, cell);
    expectCellChromeRect(r.Rect, cellRect, "compact cell");
    EXPECT_EQ(r.PadLeft, 0);
    EXPECT_EQ(r.PadTop, 3);
    EXPECT_EQ(r.PadRight, 50);
    EXPECT_EQ(r.PadBottom, 0);
  }
  // Chrome painted on the cell's surface: the cell's rectangle with the chrome's insets; for a
  // compact cell the default paddings (12..40 across, 8..18 down, 12 when unset) plus borders.
  {
    THtmlLayoutCell cell;
    cell.Text = QStringLiteral("Mehr");
    cell.HasShadow = true;
    cell.InlineChromeUsesCellSurface = true;
    // Each padding tests one limit: 5 is raised to 12 and gets the left border of 1, 60 is cut to
    // 40, 0 takes the default of 12, and 30 is cut to 18. Only the left edge is set, so the other
    // three get no border.
    cell.PaddingLeft = 5;
    cell.PaddingRight = 60;
    cell.PaddingTop = 0;
    cell.PaddingBottom = 30;
    cell.BorderWidth = 1;
    cell.BorderEdges = HtmlBorderEdgeBit(THtmlBorderEdge::hbeLeft);
    const TCellChromeResult r = cellChromeResolve(cellChromeFake(true), cellRect, cell);
    expectCellChromeRect(r.Rect, cellRect, "surface");
    EXPECT_EQ(r.PadLeft, 12 + 1);
    EXPECT_EQ(r.PadRight, 40);
    EXPECT_EQ(r.PadTop, 12);
    EXPECT_EQ(r.PadBottom, 18);
  }
}

// Checks which text is measured and with which font: a usable label first, then the cell's plain
// text, and with neither no measuring at all. One context and one cell serve all steps, so each
// step builds on the state left by the one before.
TEST(CellChrome, LabelFallsBackToThePlainText)
{
  auto ctx = cellChromeFake();
  THtmlLayoutCell cell = cellChromeButton();
  cell.Text = QStringLiteral("  Anmelden ");
  // A size of 0 is measured at 16, as the recorded call shows below.
  cell.FontSize = 0;
  cell.LetterSpacing = 1.5f;
  cell.Bold = true;
  cell.Underline = true;
  cell.FontFamily = QStringLiteral("'Roboto', Arial");
  {
    // With Arial as the only family on this machine, the list 'Roboto', Arial has to be measured
    // as Arial. The machine is declared before the guard and so is destroyed after it; keep that
    // order, as the guard is given the machine's function.
    kivTextTest::TFontMachine machine({QStringLiteral("Arial")});
    kivTextTest::TAvailabilityGuard guard(machine.Function());
    // A label of spaces alone counts as no label, which sends the chrome to the cell's plain text.
    cellChromeResolve(ctx, TRectF{0, 0, 300, 60}, cell, QStringLiteral("   "));
  }
  // Fatal on purpose of order: front() on an empty vector is undefined, so the test must stop here
  // when nothing was measured.
  ASSERT_EQ(ctx->MeasureCalls.size(), 1u);
  // A reference into the recorded list. It is no longer valid after the clear() further down.
  const auto &call = ctx->MeasureCalls.front();
  EXPECT_EQ(call.Text, QStringLiteral("  Anmelden "));  // the plain text as the context gives it
  EXPECT_EQ(call.FontSize, 16.0f);
  // Bold and Underline of the cell arrive as one combined set of flags.
  EXPECT_EQ(call.Styles, TFontStyles(KHtmlFontBold | KHtmlFontUnderline));
  EXPECT_EQ(call.FontFamily, QStringLiteral("Arial"));
  EXPECT_EQ(call.LetterSpacing, 1.5f);

  // A given label is trimmed and wins over the cell text.
  ctx->MeasureCalls.clear();
  // The label loses its outer blanks before it is measured, unlike the plain text above, which
  // keeps them.
  cellChromeResolve(ctx, TRectF{0, 0, 300, 60}, cell, QStringLiteral(" Los "));
  ASSERT_EQ(ctx->MeasureCalls.size(), 1u);
  EXPECT_EQ(ctx->MeasureCalls.front().Text, QStringLiteral("Los"));

  // No label and no plain text: the cell stays as it is.
  ctx->MeasureCalls.clear();
  // With the label empty as well, nothing is left to measure. The cell still declares its chrome,
  // so the untouched rectangle comes from the lack of text and not from a missing trait.
  cell.Text.clear();
  const TCellChromeResult empty = cellChromeResolve(ctx, TRectF{0, 0, 300, 60}, cell, QString());
  expectCellChromeRect(empty.Rect, TRectF{0, 0, 300, 60}, "no text");
  EXPECT_TRUE(ctx->MeasureCalls.empty());

  // Without a context the chrome is not used.
  const TCellChromeResult none = cellChromeResolve(nullptr, TRectF{0, 0, 300, 60}, cellChromeButton());
  expectCellChromeRect(none.Rect, TRectF{0, 0, 300, 60}, "no context");
}

// The side's width is looked up in steps: 0 when the edge's bit is off, else the side's own width
// if it is positive and finite, else the common border width, and 0 when that is negative or not
// finite.
TEST(CellChrome, BorderSideWidth)
{
  struct TCase {
    const char *Name;
    THtmlBorderEdges Edges;
    float BorderWidth;
    float Side;  // the left side's own width
    float Expected;
  };
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  const THtmlBorderEdges left = HtmlBorderEdgeBit(THtmlBorderEdge::hbeLeft);
  // The first case keeps an own width of 3 but clears the bit, which shows that the bit is asked
  // first. An own width of 0, -1 or NaN gives way to the common 2.
  const std::vector<TCase> cases = {
      {"edge not set", THtmlBorderEdges(HtmlAllBorderEdges & ~left), 2, 3, 0},
      {"own width", left, 2, 3, 3},
      {"no own width", left, 2, 0, 2},
      {"negative own width", left, 2, -1, 2},
      {"negative border width", left, -5, 0, 0},
      {"NaN own width", left, 2, nan, 2},
      {"infinite border width", left, inf, 0, 0},
  };
  for (const TCase &tc : cases) {
    THtmlLayoutCell cell;
    cell.BorderEdges = tc.Edges;
    cell.BorderWidth = tc.BorderWidth;
    // The other three sides hold 9, a value no case expects, so reading the wrong entry would
    // fail. Left is the last of the four.
    cell.BorderSideWidths = {9, 9, 9, tc.Side};
    EXPECT_EQ(CellChromeBorderSideWidth(cell, THtmlBorderEdge::hbeLeft), tc.Expected) << tc.Name;
  }
}

// A cell is contentless when it has no meaningful text, no image, no background image, no link and
// no embedded object in its markup. Markup with only paragraphs and spaces does not count as
// content.
TEST(CellChrome, ContentlessCells)
{
  struct TCase {
    const char *Name;
    std::function<void(THtmlLayoutCell &)> Setup;
    bool Expected;
  };
  // Not const, because two cases for each embedded-object marker are appended below.
  std::vector<TCase> cases = {
      {"empty", [](THtmlLayoutCell &) {}, true},
      {"no-break spaces only", [](THtmlLayoutCell &c) { c.Text = QString(QChar(0x00A0)) + QStringLiteral("  "); }, true},
      {"text", [](THtmlLayoutCell &c) { c.Text = QStringLiteral("x"); }, false},
      {"blank image url", [](THtmlLayoutCell &c) { c.ImageUrl = QStringLiteral("  "); }, true},
      {"image", [](THtmlLayoutCell &c) { c.ImageUrl = QStringLiteral(" cid:a "); }, false},
      {"background image", [](THtmlLayoutCell &c) { c.BackgroundImageUrl = QStringLiteral("b.png"); }, false},
      {"link", [](THtmlLayoutCell &c) { c.LinkHref = QStringLiteral("https://x"); }, false},
      {"markup without objects", [](THtmlLayoutCell &c) { c.NestedHtml = QStringLiteral("<p><span>&nbsp;</span></p>"); },
       true},
  };
  // Each marker is tried twice, as it stands in NestedHtml and in upper case in ContentHtml.
  // Together the two cases show that both fields are searched and that letter case does not
  // matter.
  for (const char *marker : KHtmlCellEmbeddedObjectMarkers) {
    const QString m = QString::fromLatin1(marker);
    // The lambda takes a copy of the marker text, because it runs in the loop further down, when
    // this iteration's string is gone.
    cases.push_back({marker, [m](THtmlLayoutCell &c) { c.NestedHtml = QStringLiteral("<div>") + m + QStringLiteral(">"); },
                     false});
    cases.push_back({marker, [m](THtmlLayoutCell &c) { c.ContentHtml = m.toUpper() + QStringLiteral(" x>"); }, false});
  }
  // The loop above follows the list whatever it holds, even if it were empty. The fixed count
  // makes a change to the list fail here until it is confirmed.
  EXPECT_EQ(std::size(KHtmlCellEmbeddedObjectMarkers), 9u);
  for (const TCase &tc : cases) {
    THtmlLayoutCell cell;
    tc.Setup(cell);
    EXPECT_EQ(IsContentlessCell(cellChromeFake(), cell), tc.Expected) << tc.Name;
  }
  // Without a context the answer is no, even though this empty cell would otherwise count as
  // contentless.
  EXPECT_FALSE(IsContentlessCell(nullptr, THtmlLayoutCell()));
}

namespace {

// One row: spacer | button | spacer at columns 0, 1, 2 (button index 1), all in the button's
// colour, the spacers 10 px wide and empty.
struct TCellChromeRow {
  // Three lists that run in parallel: the same index means the same cell in each. Cases change
  // single entries or shorten a list to break that match.
  THtmlLayoutCells Cells;
  THtmlPaintTableCellMetas Metas;
  QList<TRectF> Rects;

  TCellChromeRow()
  {
    // The edges touch without gaps: widths 10, 200 and 10, so both spacers are well under the
    // limit for a thin neighbour.
    const float lefts[] = {0, 10, 210};
    const float rights[] = {10, 210, 220};
    for (int i = 0; i < 3; ++i) {
      THtmlLayoutCell cell;
      // The same colour as in cellChromeButton, which replaces the whole cell at index 1. The two
      // values must stay equal, or no spacer would match the button.
      cell.BackgroundColor = 0xFF2060C0u;
      if (i == 1)
        cell = cellChromeButton();
      THtmlPaintTableCellMeta meta;
      meta.RowIndex = 0;
      meta.LastRowIndex = 0;
      meta.ColumnIndex = i;
      meta.CellIndex = i;
      meta.ColSpan = 1;
      meta.RowSpan = 1;
      meta.Rect = TRectF{lefts[i], 0, rights[i], 40};
      Cells.append(cell);
      Metas.append(meta);
      Rects.append(meta.Rect);
    }
  }
  // Only the spacer at AIndex stays a spacer; the other gets text.
  TCellChromeRow &OnlySpacer(int AIndex)
  {
    // 2 - AIndex is the opposite spacer: 0 gives 2 and 2 gives 0. AIndex must be one of these two,
    // since 1 would write the text into the button itself. The reference returned lets a case go
    // on changing the row in one expression.
    Cells[2 - AIndex].Text = QStringLiteral("x");
    return *this;
  }
};

} // namespace

// Varies one condition at a time for a spacer beside the button. It counts only if it is
// contentless, at most 32 wide, in the same visible colour, in the same row, not a span
// continuation, and directly next to the button by column numbers.
TEST(CellChrome, ThinSameColourSpacerNeighbour)
{
  struct TCase {
    const char *Name;
    std::function<void(TCellChromeRow &)> Setup;
    bool Expected;
  };
  // OnlySpacer leaves a single candidate, so a change to that one decides the result. Width is
  // taken from the rectangle alone: a right edge of 32 passes, 32.5 fails, and NaN counts as 0 and
  // so as thin. Two cells that both have colour 0 do not match, although the values are equal.
  const std::vector<TCase> cases = {
      {"spacer before", [](TCellChromeRow &r) { r.OnlySpacer(0); }, true},
      {"spacer after", [](TCellChromeRow &r) { r.OnlySpacer(2); }, true},
      {"no spacer", [](TCellChromeRow &r) { r.Cells[0].Text = r.Cells[2].Text = QStringLiteral("x"); }, false},
      {"32 px is still thin", [](TCellChromeRow &r) { r.OnlySpacer(0).Rects[0].Right = 32; }, true},
      {"32.5 px is not", [](TCellChromeRow &r) { r.OnlySpacer(0).Rects[0].Right = 32.5f; }, false},
      {"NaN width counts as 0", [](TCellChromeRow &r) { r.OnlySpacer(0).Rects[0].Right = std::nanf(""); }, true},
      {"other colour", [](TCellChromeRow &r) { r.OnlySpacer(0).Cells[0].BackgroundColor = 0xFF000000u; }, false},
      {"both without colour",
       [](TCellChromeRow &r) { r.OnlySpacer(0).Cells[0].BackgroundColor = r.Cells[1].BackgroundColor = 0; }, false},
      {"spacer with an image", [](TCellChromeRow &r) { r.OnlySpacer(0).Cells[0].ImageUrl = QStringLiteral("s.gif"); },
       false},
      {"spacer with markup", [](TCellChromeRow &r) { r.OnlySpacer(0).Cells[0].NestedHtml = QStringLiteral("<hr>"); },
       false},
      {"other row", [](TCellChromeRow &r) { r.OnlySpacer(0).Metas[0].RowIndex = 1; }, false},
      {"span continuation", [](TCellChromeRow &r) { r.OnlySpacer(0).Metas[0].IsSpanContinuation = true; }, false},
      {"column gap",
       [](TCellChromeRow &r) {
         // The button covers column 1 and ends at 2. A spacer in column 3 leaves column 2 between
         // them, so the two do not touch.
         r.OnlySpacer(2).Metas[2].ColumnIndex = 3;
       },
       false},
      {"spanning neighbour ends at the button",
       [](TCellChromeRow &r) {
         // The spacer covers columns 0 and 1 and so ends at 2, where the button is moved to. The
         // third cell goes to column 9, out of reach, so only the spacer before the button can
         // give the match.
         r.OnlySpacer(0);
         r.Metas[0].ColumnIndex = 0;
         r.Metas[0].ColSpan = 2;
         r.Metas[1].ColumnIndex = 2;
         r.Metas[1].ColSpan = 1;
         r.Metas[2].ColumnIndex = 9;
       },
       true},
      {"spanning button", [](TCellChromeRow &r) {
         // The button starts at 1 and spans 2, so it ends at 3, the column the spacer is moved to.
         r.OnlySpacer(2);
         r.Metas[1].ColSpan = 2;
         r.Metas[2].ColumnIndex = 3;
       },
       true},
      {"span 0 counts as 1", [](TCellChromeRow &r) { r.OnlySpacer(2).Metas[1].ColSpan = 0; }, true},
      {"spacer beyond the rectangles", [](TCellChromeRow &r) { r.OnlySpacer(2).Rects.removeLast(); }, false},
      {"huge column indexes do not wrap",
       [](TCellChromeRow &r) {
         // The button's end would be 2147483647 + 2147483647 = 4294967294, which does not fit into
         // int32_t. Adding in 32 bits would be undefined behaviour and might wrap round to a
         // negative column, so the neighbour at the lowest column must still be refused.
         r.OnlySpacer(2);
         r.Metas[1].ColumnIndex = std::numeric_limits<int32_t>::max();
         r.Metas[1].ColSpan = std::numeric_limits<int32_t>::max();
         r.Metas[2].ColumnIndex = std::numeric_limits<int32_t>::min();
       },
       false},
  };
  for (const TCase &tc : cases) {
    // A new row for each case, as Setup changes cells, metas and rectangles in place.
    TCellChromeRow row;
    tc.Setup(row);
    // The compact answer stays off, but the button declares its chrome. The second check below
    // therefore turns on the neighbour alone and must be the exact opposite of the first.
    auto ctx = cellChromeFake();
    EXPECT_EQ(HasThinSameColorNeighbourCell(ctx, row.Metas[1], 1, row.Cells, row.Metas, row.Rects), tc.Expected)
        << tc.Name;
    // A declared button beside a thin spacer in its colour is painted as plain cells.
    EXPECT_EQ(UseInlineChromeForCell(ctx, row.Metas[1], 1, row.Cells, row.Metas, row.Rects), !tc.Expected) << tc.Name;
  }

  TCellChromeRow row;
  row.OnlySpacer(0);
  auto ctx = cellChromeFake();
  // One before the first cell, one past the last and one far outside: both functions must answer
  // no rather than read there. With index 1 the same row does have a thin neighbour.
  for (int index : {-1, 3, 1000}) {
    EXPECT_FALSE(HasThinSameColorNeighbourCell(ctx, row.Metas[1], index, row.Cells, row.Metas, row.Rects));
    EXPECT_FALSE(UseInlineChromeForCell(ctx, row.Metas[1], index, row.Cells, row.Metas, row.Rects));
  }
  // The cell has no meta: no neighbour can be found, the chrome is used.
  THtmlPaintTableCellMetas shortMetas = row.Metas.mid(0, 1);
  // The button's meta is still passed as an argument, but the list holds a single entry, so index
  // 1 lies past its end while it is still valid for the cells. Unlike an index outside the cells,
  // this does not switch the chrome off.
  EXPECT_FALSE(HasThinSameColorNeighbourCell(ctx, row.Metas[1], 1, row.Cells, shortMetas, row.Rects));
  EXPECT_TRUE(UseInlineChromeForCell(ctx, row.Metas[1], 1, row.Cells, shortMetas, row.Rects));
}

// Feeds random mixes of extreme numbers into all sizes of a cell, its rectangle and the measured
// width, and checks only what must hold for any input: finite results, edges in order and a usable
// font size. Exact results for three such inputs follow after the loop.
TEST(CellChrome, NumbersFromMailNeverGiveABrokenRectangle)
{
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  // Besides NaN and the infinities there are finite values that break in arithmetic: the largest
  // float added to itself gives infinity, so checking the inputs for finiteness is not enough and
  // sums need care too. The tiny negative number tests clamps just below 0.
  const float specials[] = {0, 1, -1, 12.5f, 300, -300, std::nanf(""), inf, -inf, big, -big, 1e30f, -1e-30f};
  // A fixed seed repeats the same cases on every run, so the case number in a failure message can
  // be found again. The distributions may pick differently with another standard library.
  std::mt19937 rng(97147);
  // Both ends of the range are included, hence the size less one.
  std::uniform_int_distribution<size_t> pick(0, std::size(specials) - 1);
  std::uniform_int_distribution<int> coin(0, 1);
  // The numbers 0 to 4 are cast to THtmlTextAlign below, whose left, right, centre, justify and
  // auto are all used in this file. A new alignment would need a wider range here.
  std::uniform_int_distribution<int> aligns(0, 4);
  const auto any = [&] { return specials[pick(rng)]; };

  int chromed = 0;
  for (int n = 0; n < 4000; ++n) {
    THtmlLayoutCell cell;
    cell.Text = QStringLiteral("Kaufen");
    cell.HasInlineChrome = coin(rng) != 0;
    // Every seventh cell takes the surface path, whether or not it declares chrome.
    cell.InlineChromeUsesCellSurface = n % 7 == 0;
    // Together with the fake's yes this makes a candidate of the cells that do not declare chrome,
    // so they test the compact path instead of returning as plain cells.
    cell.HasShadow = true;
    cell.InlineChromeAlign = THtmlTextAlign(aligns(rng));
    cell.Align = THtmlTextAlign(aligns(rng));
    cell.InlineChromeWidthAuto = coin(rng) != 0;
    for (float *f : {&cell.InlineChromeWidthPx, &cell.InlineChromeWidthPercent, &cell.InlineChromePaddingLeft,
                     &cell.InlineChromePaddingTop, &cell.InlineChromePaddingRight, &cell.InlineChromePaddingBottom,
                     &cell.InlineChromeOuterInsetLeft, &cell.InlineChromeOuterInsetTop,
                     &cell.InlineChromeOuterInsetRight, &cell.InlineChromeOuterInsetBottom, &cell.BorderWidth,
                     &cell.FontSize, &cell.LineHeight, &cell.LetterSpacing, &cell.WidthPx, &cell.WidthPercent,
                     &cell.HeightPx, &cell.PaddingLeft, &cell.PaddingTop, &cell.PaddingRight, &cell.PaddingBottom})
      *f = any();
    cell.BorderEdges = HtmlAllBorderEdges;
    cell.BorderSideWidths = {any(), any(), any(), any()};
    // The measured width is drawn from the same list, so the context's answer can be NaN, infinite
    // or negative as well.
    auto ctx = cellChromeFake(true, any());
    // The four edges are drawn independently, so many cells are inside out or have edges that are
    // not finite.
    const TRectF cellRect{any(), any(), any(), any()};
    const TCellChromeResult r = cellChromeResolve(ctx, cellRect, cell);
    const std::vector<float> values = {r.Rect.Left, r.Rect.Top, r.Rect.Right, r.Rect.Bottom,
                                       r.PadLeft,   r.PadTop,   r.PadRight,   r.PadBottom};
    // The fatal checks stop at the first broken case, which keeps one error from producing
    // thousands of messages.
    for (float v : values)
      ASSERT_TRUE(std::isfinite(v)) << "case " << n;
    // Equality is allowed: an empty rectangle is a proper answer for a cell without room, one with
    // swapped edges is not.
    ASSERT_LE(r.Rect.Left, r.Rect.Right) << "case " << n;
    ASSERT_LE(r.Rect.Top, r.Rect.Bottom) << "case " << n;
    // Only pills sized from their label get this far. Whatever font size was drawn, the measurer
    // must be asked with a finite size above 0.
    if (!ctx->MeasureCalls.empty()) {
      ++chromed;
      ASSERT_TRUE(std::isfinite(ctx->MeasureCalls.front().FontSize));
      ASSERT_GT(ctx->MeasureCalls.front().FontSize, 0.0f);
    }
  }
  // Guards against a loop that passes without testing much. About half of the 4000 cells declare
  // chrome, so far more than 1000 should reach the measuring.
  EXPECT_GT(chromed, 1000);

  // Specific answers: a NaN measure counts as 0 (the 72 minimum), an inside-out cell is empty at
  // its left/top edge, infinite edges count as 0.
  THtmlLayoutCell cell = cellChromeButton();
  // A measure of 0 gives 0 + 12 + 12 = 24, which is raised to 72; the height stays 36.
  expectCellChromeRect(cellChromeResolve(cellChromeFake(false, std::nanf("")), TRectF{0, 0, 300, 60}, cell).Rect,
                       TRectF{0, 0, 72, 36}, "NaN measure");
  // The right and bottom edges are pulled up to the left and top ones, giving an empty area at
  // 300, 60. Neither the 72 minimum nor the height of 36 may grow out of it.
  expectCellChromeRect(cellChromeResolve(cellChromeFake(), TRectF{300, 60, 0, 0}, cell).Rect,
                       TRectF{300, 60, 300, 60}, "inside out");
  // The left edge becomes 0, which leaves 300 of width and room for the 72. The bottom edge also
  // becomes 0, so the area has no height and the pill is 72 x 0.
  expectCellChromeRect(cellChromeResolve(cellChromeFake(), TRectF{-inf, 0, 300, inf}, cell).Rect, TRectF{0, 0, 72, 0},
                       "infinite edges");
}

// A picture of the pills for the lead: cells in grey, chrome pills in blue, text insets in white.
TEST(CellChrome, Picture)
{
  // One row of the picture: the label drawn beside it, the measured width the fake returns, and
  // the change to the button.
  struct TRowCase {
    const char *Name;
    float TextWidth;
    std::function<void(THtmlLayoutCell &)> Setup;
  };
  const std::vector<TRowCase> rows = {
      {"left 40", 40, [](THtmlLayoutCell &) {}},
      {"left 100", 100, [](THtmlLayoutCell &) {}},
      {"centre", 100, [](THtmlLayoutCell &c) { c.InlineChromeAlign = THtmlTextAlign::mtaCenter; }},
      {"right", 100, [](THtmlLayoutCell &c) { c.InlineChromeAlign = THtmlTextAlign::mtaRight; }},
      {"auto by cell centre", 60,
       [](THtmlLayoutCell &c) { c.InlineChromeAlign = THtmlTextAlign::mtaAuto; c.Align = THtmlTextAlign::mtaCenter; }},
      {"width 300 kept", 40, [](THtmlLayoutCell &c) { c.InlineChromeWidthPx = 300; }},
      {"percent 75", 40, [](THtmlLayoutCell &c) { c.InlineChromeWidthPercent = 75; }},
      {"insets", 40,
       [](THtmlLayoutCell &c) {
         // Insets of 8 turn the cell from 110 to 310 into an area from 118 to 302. Right aligned,
         // the 72 wide pill lies from 230 to 302.
         c.InlineChromeOuterInsetLeft = c.InlineChromeOuterInsetTop = 8;
         c.InlineChromeOuterInsetRight = c.InlineChromeOuterInsetBottom = 8;
         c.InlineChromeAlign = THtmlTextAlign::mtaRight;
       }},
  };
  // Each row takes 60 pixels, a cell of 50 and a gap of 10, with 10 more above the first: eight
  // rows give 490.
  QImage image(420, int(rows.size()) * 60 + 10, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  int blueish = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    THtmlLayoutCell cell = cellChromeButton();
    rows[i].Setup(cell);
    const float top = 10.0f + float(i) * 60.0f;
    // The cell starts at 110 to leave space for the row's name. The pill that is kept at 300 runs
    // to 410, which still fits into the 420 wide image.
    const TRectF cellRect{110, top, 310, top + 50};
    const TCellChromeResult r = cellChromeResolve(cellChromeFake(false, rows[i].TextWidth), cellRect, cell);
    p.fillRect(QRectF(cellRect.Left, cellRect.Top, cellRect.Width(), cellRect.Height()), QColor(220, 220, 220));
    const QRectF pill(r.Rect.Left, r.Rect.Top, r.Rect.Width(), r.Rect.Height());
    // Set again in every row, because the text at the end of the previous one left a black pen
    // that would outline the pill.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(32, 96, 192));
    p.drawRoundedRect(pill, 6, 6);
    // Drawn over the pill, so the blue that remains around the white shows the paddings returned
    // by the resolver.
    p.fillRect(pill.adjusted(r.PadLeft, r.PadTop, -r.PadRight, -r.PadBottom), Qt::white);
    p.setPen(Qt::black);
    p.drawText(QPointF(4, top + 30), QString::fromLatin1(rows[i].Name));
    // Samples 2 pixels inside the left edge at half height. That is within the left padding of 12,
    // so the white area does not cover it, and away from the rounded corners. A row adds 1 if the
    // pill's blue is found and 0 if not.
    blueish += image.pixelColor(int(pill.left()) + 2, int(pill.center().y())) == QColor(32, 96, 192) ? 1 : 0;
  }
  // Ends the painting before the image is saved below.
  p.end();
  EXPECT_EQ(blueish, int(rows.size()));
  const QString dir = QString::fromUtf8(KIV_HTML_SCENE_ARTEFACTS_DIR);
  // Creates missing parent directories too and succeeds if the directory exists. The result is not
  // looked at here; a failure would show when the image is saved.
  QDir().mkpath(dir);
  EXPECT_TRUE(image.save(dir + QStringLiteral("/cell_chrome.png")));
}
