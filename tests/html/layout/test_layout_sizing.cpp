// Block sizing and the line-box estimator with the fake measurer: the edge lists as tables.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "html/layout/kivHtml.LayoutLines.h"
#include "html/layout/kivHtml.LayoutSizing.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "kernel_test_util.h"

using namespace kivHtml;
using namespace kivKernelTest;

using LayoutSizing = TKernelTest;
using LayoutLines = TKernelTest;

namespace {
// Copies the values into a standard vector, where two empty estimates compare as equal by length
// without any look at their data.
std::vector<float> LinesFloatVector(const THtmlFloatArray &A) { return std::vector<float>(A.begin(), A.end()); }
} // namespace

// Pins the order in which the width limits act on a block. A percentage is taken of the available
// width, which is itself raised to 32 first: 50% of 10 becomes 50% of 32, or 16. A fixed width may
// exceed the available width, so 800 stays 800 in 300 until a maximum of 100% brings it down. The
// result does not fall below 12.
TEST_F(LayoutSizing, InlineSizeBounds)
{
  // In these fields 0 stands for "not set", so a row fills in just the limits it is about and the
  // rest have no effect.
  struct TCase {
    const char *Name;
    float WidthPx, WidthPercent, MaxWidthPx, MaxWidthPercent, MinWidthPx;
    float Available;
    float Expected;
  };
  // The last two rows fix the precedence. A minimum of 150 lifts a width of 100 to 150, but a
  // maximum of 100 beats that same minimum, so the maximum has the last word.
  const TCase cases[] = {
      {"tiny width", 5, 0, 0, 0, 0, 300, 12},
      {"tiny maximum", 0, 0, 5, 0, 0, 300, 12},
      {"wider than available", 800, 0, 0, 0, 0, 300, 800},
      {"wider, capped at 100%", 800, 0, 0, 100, 0, 300, 300},
      {"narrow available raised to 32", 0, 50, 0, 0, 0, 10, 16},
      {"auto fills", 0, 0, 0, 0, 0, 450, 450},
      {"minimum wins over width", 100, 0, 0, 0, 150, 300, 150},
      {"maximum below minimum", 0, 0, 100, 0, 150, 300, 100},
  };
  for (const TCase &c : cases) {
    // A fresh paragraph per row keeps the limits of one row from reaching the next.
    THtmlLayoutBlock b = Paragraph("p");
    b.WidthPx = c.WidthPx;
    b.WidthPercent = c.WidthPercent;
    b.MaxWidthPx = c.MaxWidthPx;
    b.MaxWidthPercent = c.MaxWidthPercent;
    b.MinWidthPx = c.MinWidthPx;
    EXPECT_FLOAT_EQ(ResolveBlockInlineSize(b, false, c.Available), c.Expected) << c.Name;
  }
}

// Follows a few blocks through height and content-width estimates. The blocks are changed step by
// step, so the order of the statements matters: each expectation rests on the fields set before
// it.
TEST_F(LayoutSizing, HeightsAndIntrinsicWidths)
{
  // The expected sum is the rounded line (18.4 becomes 18), 5 of padding above and below, and the
  // border of 2 counted once for the top and once for the bottom.
  THtmlLayoutBlock p = Paragraph("p");
  p.PaddingTop = p.PaddingBottom = 5;
  p.BorderWidth = 2;
  EXPECT_FLOAT_EQ(MeasureBlockHeight(nullptr, 0, p, 300), 18 + 10 + 4);  // one empty line of 1.15 x 16, rounded
  // Starting over drops the padding and border, so the next heights show the line height alone.
  p = Paragraph("p");
  p.LineHeight = 20;
  p.HeightPx = 10;  // a floor, not a height
  EXPECT_FLOAT_EQ(MeasureBlockHeight(nullptr, 0, p, 300), 20);
  // The maximum takes effect through this flag together with its value. It is applied after the
  // floor: the line height gives 20, and the limit cuts it to 15.
  p.HasMaxHeightPx = true;
  p.MaxHeightPx = 15;
  EXPECT_FLOAT_EQ(MeasureBlockHeight(nullptr, 0, p, 300), 15);

  // An image without any size is estimated at 160, or at the available width when that is less, as
  // with 100.
  THtmlLayoutBlock image = Block(THtmlLayoutBlockKind::mlbImage, "img");
  EXPECT_FLOAT_EQ(EstimateBlockMaxContentWidth(image, 100), 100);
  EXPECT_FLOAT_EQ(EstimateBlockMaxContentWidth(image, 500), 160);
  // With true as second argument the block takes its content width, the same 160 as above, and
  // does not fill the 500 available.
  EXPECT_FLOAT_EQ(ResolveBlockInlineSize(image, true, 500), 160);
  // Without an aspect ratio the height is 48; once the ratio is set below, it follows from the
  // width: 320 x 9 / 16 = 180.
  EXPECT_FLOAT_EQ(MeasureBlockHeight(nullptr, 0, image, 160), 48);
  image.HasAspectRatio = true;
  image.AspectRatioWidth = 16;
  image.AspectRatioHeight = 9;
  EXPECT_FLOAT_EQ(MeasureBlockHeight(nullptr, 0, image, 320), 180);

  // A bold upper-case label takes the wider character factor.
  THtmlLayoutBlock button = Block(THtmlLayoutBlockKind::mlbButton, "a");
  // The blanks around the label count, so the estimate uses 4 characters, not 2: 4 x 6.2 + 2 =
  // 26.8 at font size 10.
  button.MetaText = " ok ";
  button.FontSize = 10;
  button.Bold = true;
  button.TextTransform = THtmlTextTransformKind::mttUppercase;
  EXPECT_FLOAT_EQ(EstimateBlockMaxContentWidth(button, 500), 4 * 6.2f + 2);
  // Upper case alone does not earn the wider factor. Without bold it drops from 0.62 to 0.5 of the
  // font size, giving 4 x 5 + 2 = 22.
  button.Bold = false;
  EXPECT_FLOAT_EQ(EstimateBlockMaxContentWidth(button, 500), 4 * 5 + 2);
  // A long label is as wide as its measured text x 1.2 when that is more.
  button.MetaText = "Jetzt bestellen und sparen";
  // The label has 26 characters. By character count that is 130, by measured text 130 x 1.2 = 156,
  // so the second wins and the width is 158.
  EXPECT_FLOAT_EQ(EstimateBlockMaxContentWidth(button, 500), std::max(26 * 5.0f, 26 * 5 * 1.2f) + 2);
  // 14 x 1.8 is 25.2, which is below 32, so the expression comes out as 32.
  EXPECT_FLOAT_EQ(MeasureBlockHeight(nullptr, 0, button, 100), 14 * 1.8f * 1.0f > 32 ? 14 * 1.8f : 32);

  // The minimum is set by the longest word, "Rechnung", with 8 x 5.6 = 44.8. The maximum uses all
  // 17 characters, 17 x 4.8 = 81.6, and the fit width equals it because 500 leaves enough room.
  THtmlLayoutBlock text = Paragraph("p", "Rechnung an Kunde", 10);
  EXPECT_FLOAT_EQ(EstimateBlockMinContentWidth(text, 500), 8 * 5.6f);
  EXPECT_FLOAT_EQ(EstimateBlockMaxContentWidth(text, 500), 17 * 4.8f);
  EXPECT_FLOAT_EQ(EstimateBlockFitWidth(text, 500), 17 * 4.8f);
  THtmlLayoutBlock row = Block(THtmlLayoutBlockKind::mlbTableRow, "tr");
  row.TableColumnCount = 2;
  EXPECT_FLOAT_EQ(EstimateBlockMinContentWidth(row, 600), 300);
  EXPECT_FLOAT_EQ(EstimateBlockMaxContentWidth(row, 600), 300);
  // The limit of 50 lies between the minimum of 44.8 and the maximum of 81.6 of this text, so it
  // becomes the result unchanged.
  THtmlIntrinsicSizeSpec fit;
  fit.Kind = THtmlIntrinsicSizeKind::misFitContent;
  fit.LimitPx = 50;
  EXPECT_FLOAT_EQ(ResolveIntrinsicInlineSize(text, fit, 500), 50);
  // 1% of 500 is 5, which is raised to 12. LimitPx is still 50 from above and does not decide the
  // result.
  fit.HasPercentLimit = true;
  fit.LimitPercent = 1;
  EXPECT_FLOAT_EQ(ResolveFitContentLimit(fit, 500), 12);
}

// Pins the letter rules of the text transforms and the two ways a block's text is gathered, as one
// string and as a length.
TEST_F(LayoutSizing, TextTransformAndWords)
{
  // Capitalising starts a new word after a space, an opening bracket or a hyphen, but not after an
  // apostrophe, so "o'neil" gets one capital.
  EXPECT_EQ(ApplyHtmlTextTransform("hello world(test)", THtmlTextTransformKind::mttCapitalize), "Hello World(Test)");
  EXPECT_EQ(ApplyHtmlTextTransform("o'neil-smith", THtmlTextTransformKind::mttCapitalize), "O'neil-Smith");
  // Letters outside ASCII pass through unchanged: the capital at the start of the first word stays
  // while "RGER" is lowered, and the second word keeps its small umlaut. In "2x" the digit takes
  // the first place of the word, so the x stays small.
  EXPECT_EQ(ApplyHtmlTextTransform("ÄRGER über 2x", THtmlTextTransformKind::mttCapitalize), "Ärger über 2x");
  EXPECT_EQ(ApplyHtmlTextTransform("Größe", THtmlTextTransformKind::mttUppercase), "GRößE");
  EXPECT_EQ(ApplyHtmlTextTransform("ABC", THtmlTextTransformKind::mttLowercase), "abc");
  // Tabs and line ends separate words just as spaces do; the longest word is "cdef" with 4
  // letters.
  EXPECT_EQ(LongestWordLength(" ab\tcdef\r\nxyz "), 4);
  THtmlLayoutBlock b = Paragraph("p", "  Kopf ");
  // The empty cell is here on purpose: it must add neither a second space to the joined text nor
  // anything to the length.
  b.Cells = QStringList{" a ", "", "b"};
  THtmlLayoutCell cell;
  cell.Text = " Zelle ";
  b.CellItems.append(cell);
  EXPECT_EQ(CollectBlockPlainText(b), "Kopf a b Zelle");
  // The length sums the trimmed parts without the spaces between them, so it is 11, while the
  // joined text above has 14 characters.
  EXPECT_EQ(EstimateBlockTextLength(b), 4 + 1 + 0 + 1 + 5);
}

// Checks the line breaks by their widths. "abcd efgh" needs 20 + 2.8 + 20 = 42.8, too much for 40,
// so it becomes two lines of 20. With an indent of 40 the first word ends at 50 and fits in 52,
// the second does not and starts a line without indent. An empty line, or one of spaces alone, is
// reported with width 1, not 0.
TEST_F(LayoutLines, EstimatedLines)
{
  // Widths lists one entry per expected line. OverflowWrap has a default so that rows not
  // concerned with it can end early.
  struct TCase {
    const char *Name;
    QString Text;
    float Available;
    float Indent;
    bool NoWrap, PreserveBreaks;
    QList<float> Widths;
    THtmlOverflowWrapKind OverflowWrap = THtmlOverflowWrapKind();
  };
  // Font size 10: words are measured by the installed (fake) measurer, 5 per character; a space
  // is 2.8; line height 14.
  const TCase cases[] = {
      {"one line", "ab cd", 100, 0, false, false, {5.0f * 2 + 2.8f + 5.0f * 2}},
      {"wraps", "abcd efgh", 40, 0, false, false, {20, 20}},
      {"long word stays whole, clipped", "abcdefghijklmnopqrst", 50, 0, false, false, {50}},
      {"indent on the first line only", "ab cd", 52, 40, false, false, {40 + 10, 10}},
      {"spaces only", "     ", 100, 0, false, false, {1}},
      {"no wrap breaks only when forced", "abcd efgh\nij", 20, 0, true, true, {20, 10}},
      {"consecutive breaks give empty lines", "a\n\nb", 100, 0, false, true, {5, 1, 5}},
      // Overflow wrapping breaks a word only where it fits no line of its own.
      {"break-word keeps a word that fits whole", "ab abcdefgh", 50, 0, false, false, {10, 40},
       THtmlOverflowWrapKind::mowBreakWord},
      {"break-word breaks a word too long for any line", "abcdefghijklmnopqrst", 50, 0, false, false, {50, 50},
       THtmlOverflowWrapKind::mowBreakWord},
  };
  for (const TCase &c : cases) {
    THtmlLayoutBlock b = Paragraph("p");
    THtmlLayoutRun r;
    r.Text = c.Text;
    r.FontSize = 10;
    // The wrap kind is set on the run here, while indent, no-wrap and kept line breaks are set on
    // the block.
    r.OverflowWrapKind = c.OverflowWrap;
    b.Runs.append(r);
    b.FontSize = 10;
    b.TextIndent = c.Indent;
    b.NoWrapText = c.NoWrap;
    b.PreserveLineBreaks = c.PreserveBreaks;
    THtmlFloatArray widths, heights;
    EstimateBlockLineBoxes(b, widths, heights, c.Available);
    // The line count must match before the loop below indexes both lists, so a difference ends the
    // test at once.
    ASSERT_EQ(widths.size(), c.Widths.size()) << c.Name;
    for (qsizetype i = 0; i < widths.size(); ++i)
      EXPECT_NEAR(widths[i], c.Widths[i], 1e-4) << c.Name << " line " << i;
    // No line box may be flatter than 1, and that includes the empty ones.
    for (float h : heights)
      EXPECT_GE(h, 1);
  }
  THtmlFloatArray widths, heights;
  // A block that is not text has no lines at all, as opposed to one empty line.
  EstimateBlockLineBoxes(Block(THtmlLayoutBlockKind::mlbImage, "img"), widths, heights, 100);
  EXPECT_TRUE(widths.isEmpty());
  // Images and controls are items of their own size.
  THtmlLayoutBlock b = Paragraph("p");
  // The maximum of 50% is taken of the available 300, which gives 150. The height shrinks in the
  // same proportion, from 200 to 75, so the image is not distorted.
  THtmlLayoutRun image;
  image.Kind = THtmlLayoutRunKind::mlrImage;
  image.ImageWidth = 400;
  image.ImageHeight = 200;
  image.ImageMaxWidthPercent = 50;
  b.Runs.append(image);
  EstimateBlockLineBoxes(b, widths, heights, 300);
  ASSERT_EQ(widths.size(), 1);
  EXPECT_FLOAT_EQ(widths[0], 150);
  EXPECT_FLOAT_EQ(heights[0], 75);
}

// The line estimates a thread remembers are found only for the same runs (shared), width and
// every other field the estimate reads: a block changed in any of them is estimated as a block
// whose runs were never seen (a deep copy) is.
TEST_F(LayoutLines, RememberedEstimatesAnswerAsFreshOnes)
{
  // Widths by the family's length, so that the family changes the lines too.
  class TFamilyMeasurer final : public IHtmlRawTextMeasurer {
  public:
    float RawTextWidth(const QString &AText, uint8_t, const QString &AFamily, float ASizePx) override
    {
      return float(AText.size()) * ASizePx * (0.4f + 0.02f * float(AFamily.size() % 7));
    }
  };
  // The setter returns the measurer installed until now. It is kept so that the end of the test
  // can put it back.
  const std::shared_ptr<IHtmlRawTextMeasurer> previous = SetHtmlRawTextMeasurer(std::make_shared<TFamilyMeasurer>());
  THtmlLayoutBlock base = Paragraph("body/p");
  base.FontFamily = "Arial";
  THtmlLayoutRun text;
  text.Kind = THtmlLayoutRunKind::mlrText;
  text.FontSize = 16;
  // The text has a line break, a run of spaces and a word without break points, so that the
  // settings for kept breaks, kept white space and word breaking each have something to act on.
  text.Text = "Liebe Kundin, lieber Kunde, diese Woche haben wir besondere Preise fuer Sie.\nZweite Zeile mit   "
              "Leerraum und Ueberlaenge_ohne_Umbruch_moeglich";
  THtmlLayoutRun image;
  image.Kind = THtmlLayoutRunKind::mlrImage;
  image.ImageWidth = 60;
  image.ImageHeight = 40;
  THtmlLayoutRun bold = text;
  bold.Bold = true;
  bold.Text = "und fett";
  base.Runs = {text, image, bold};
  // The change also receives the width, since that is an argument of the estimate and not a field
  // of the block.
  struct TCase {
    const char *Name;
    std::function<void(THtmlLayoutBlock &, float &)> Change;
  };
  // Each row alters one input. When the estimate starts to read another field, it needs a row
  // here, or a remembered result that ignores the field would go unnoticed.
  const TCase cases[] = {
      {"unchanged", [](THtmlLayoutBlock &, float &) {}},
      {"width", [](THtmlLayoutBlock &, float &W) { W = 140; }},
      {"line height", [](THtmlLayoutBlock &B, float &) { B.LineHeight = 30; }},
      {"font size", [](THtmlLayoutBlock &B, float &) { B.FontSize = 21; }},
      {"letter spacing", [](THtmlLayoutBlock &B, float &) { B.LetterSpacing = 2; }},
      {"text indent", [](THtmlLayoutBlock &B, float &) { B.TextIndent = 40; }},
      {"no wrap", [](THtmlLayoutBlock &B, float &) { B.NoWrapText = true; }},
      {"white space kept", [](THtmlLayoutBlock &B, float &) { B.PreserveWhitespace = true; }},
      {"line breaks kept", [](THtmlLayoutBlock &B, float &) { B.PreserveLineBreaks = true; }},
      {"break all", [](THtmlLayoutBlock &B, float &) { B.WordBreakKind = THtmlWordBreakKind::mwbBreakAll; }},
      {"overflow wrap", [](THtmlLayoutBlock &B, float &) { B.OverflowWrapKind = THtmlOverflowWrapKind::mowBreakWord; }},
      {"family", [](THtmlLayoutBlock &B, float &) { B.FontFamily = "Verdana, sans-serif"; }},
      {"a run changed in place", [](THtmlLayoutBlock &B, float &) { B.Runs[0].FontSize = 9; }},
      {"not a text block", [](THtmlLayoutBlock &B, float &) { B.Kind = THtmlLayoutBlockKind::mlbImage; }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    float width = 200;
    THtmlFloatArray widths, heights, freshWidths, freshHeights;
    // Estimating the base first gives the thread something to remember. Without this call the
    // changed block would meet no earlier estimate that could be mistaken for its own.
    EstimateBlockLineBoxes(base, widths, heights, width);
    THtmlLayoutBlock changed = base; // shares the runs until one is changed
    c.Change(changed, width);
    EstimateBlockLineBoxes(changed, widths, heights, width);
    THtmlLayoutBlock fresh = changed;
    // Building the list from iterators copies the runs into a buffer of their own, whereas a plain
    // assignment would go on sharing them.
    fresh.Runs = THtmlLayoutRuns(changed.Runs.constBegin(), changed.Runs.constEnd());
    // If the two still shared their data, the comparison below could set a remembered estimate
    // against itself and prove nothing.
    ASSERT_NE(fresh.Runs.constData(), changed.Runs.constData());
    EstimateBlockLineBoxes(fresh, freshWidths, freshHeights, width);
    // As vectors: Qt's list comparison hands an empty list's null data to memcmp.
    EXPECT_EQ(LinesFloatVector(widths), LinesFloatVector(freshWidths));
    EXPECT_EQ(LinesFloatVector(heights), LinesFloatVector(freshHeights));
  }
  // Every change above gives other lines than the block it was made from.
  THtmlFloatArray baseWidths, baseHeights;
  EstimateBlockLineBoxes(base, baseWidths, baseHeights, 200);
  // This second pass guards the first: a change without any effect on the lines would pass there
  // even if the lookup ignored the field.
  for (const TCase &c : cases) {
    if (std::string(c.Name) == "unchanged")
      continue;
    float width = 200;
    THtmlLayoutBlock changed = base;
    c.Change(changed, width);
    changed.Runs = THtmlLayoutRuns(changed.Runs.constBegin(), changed.Runs.constEnd());
    THtmlFloatArray widths, heights;
    EstimateBlockLineBoxes(changed, widths, heights, width);
    // A difference in either list is enough, since a change such as the line height may leave the
    // widths as they were.
    EXPECT_TRUE(LinesFloatVector(widths) != LinesFloatVector(baseWidths) || LinesFloatVector(heights) != LinesFloatVector(baseHeights)) << c.Name;
  }
  SetHtmlRawTextMeasurer(previous);
}

TEST_F(LayoutLines, LineBoxesFollowTheContentBox)
{
  // Lays out a single paragraph and returns the bounds of its line boxes in order. At font size 10
  // each word is 20 wide, and two words with a space need 42.8 against a width of 40, so the text
  // takes three lines. An AMaxHeight of 0 means no maximum.
  auto lines = [](float AHeightPx, float AMaxHeight) {
    THtmlLayoutBlock p = Paragraph("p", "aaaa bbbb cccc", 10);
    p.LineHeight = 20;
    p.WidthPx = 40;
    p.HeightPx = AHeightPx;
    p.HasMaxHeightPx = AMaxHeight > 0;
    p.MaxHeightPx = AMaxHeight;
    THtmlLayoutKernel k;
    BuildHtmlLayoutKernel({p}, k, 800);
    ExpectKernelInvariants(k, 1);
    QList<TRectF> out;
    // The fragment is looked up through the block's index, not assumed to be the first, and
    // children of other kinds are passed over.
    for (int32_t c : k.Fragments[k.BlockToFragmentIndexes[0]].ChildIndexes)
      if (k.Fragments[c].Kind == THtmlNgFragmentKind::mnfLineBox)
        out << k.Fragments[c].Bounds;
    return out;
  };
  // Three lines of 20: a taller box keeps them as estimated.
  QList<TRectF> tall = lines(100, 0);
  ASSERT_EQ(tall.size(), 3);
  // The third line starts after two lines of 20, at 40, and ends at 60, still inside the height of
  // 100. Its right edge is the width of one word.
  EXPECT_EQ(tall[2], (TRectF{0, 40, 20, 60}));
  // A shorter box clips them; a line starting below the bottom turns over.
  QList<TRectF> shorter = lines(0, 25);
  ASSERT_EQ(shorter.size(), 3);
  // The maximum of 25 cuts the second line, which would run from 20 to 40, down to 20 to 25.
  EXPECT_EQ(shorter[1], (TRectF{0, 20, 20, 25}));
  // The top stays at the estimated 40 while the bottom is limited to 25, so code that reads these
  // bounds can meet a bottom above the top.
  EXPECT_EQ(shorter[2].Top, 40);
  EXPECT_EQ(shorter[2].Bottom, 25);
}
