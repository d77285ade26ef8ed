// Intrinsic cell widths over a fake context: empty cells and their floors, image fragments (the
// 16 x 16 placeholder), structured HTML with a table width, the 960 cap of minimums, presentation
// damping (0.9 / 0.72 / 0.8) and compact action cells, no-wrap cells, table width markup, nested
// markup at its stated table width, the segment measure, one fragment build per measure and
// non-finite answers of the context.
#include <gtest/gtest.h>

#include <cmath>

#include "html/text/kivHtml.TableIntrinsicWidths.h"
#include "table_intrinsic_fake.h"

using namespace kivHtml;

namespace {

THtmlLayoutCell TableIntrinsicTestCell(const QString &AText, bool APresentation = false)
{
  THtmlLayoutCell c;
  c.Text = AText;
  c.TableIsPresentation = APresentation;
  c.FontSize = 13;
  return c;
}

// PreserveLineBreaks keeps a newline in AText as a break. The two-paragraph test needs this, as
// one run becomes two fragments there.
THtmlLayoutRun TableIntrinsicTestRun(const QString &AText, float AFontSize = 13)
{
  THtmlLayoutRun r;
  r.Kind = THtmlLayoutRunKind::mlrText;
  r.Text = AText;
  r.SourceTextLength = int32_t(AText.size());
  r.FontSize = AFontSize;
  r.PreserveLineBreaks = true;
  return r;
}

} // namespace

TEST(HtmlTableIntrinsic, EnsureRangeAndInsets)
{
  EXPECT_FLOAT_EQ(EnsureRange(5, 10, 3), 10); // lo wins over hi
  EXPECT_FLOAT_EQ(EnsureRange(50, 10, 30), 30);
  EXPECT_FLOAT_EQ(EnsureRange(20, 10, 30), 20);
  // Padding counts once per side and the border twice: 3 + 4 + 2 * 1.5 = 10.
  THtmlLayoutCell c;
  c.PaddingLeft = 3;
  c.PaddingRight = 4;
  c.BorderWidth = 1.5f;
  EXPECT_FLOAT_EQ(CellHorizontalInsets(c), 10);
  // Three flags are set but the expected mask 1 | 4 has two bits, so one of the styles adds
  // nothing. Giving it a bit of its own would break this equality.
  c.Bold = c.Underline = c.StrikeThrough = true;
  EXPECT_EQ(CellFontStyles(c), 1 | 4);
}

// The floors of an ordinary cell hold for the whole cell and are not added to its insets: 3 + 3 of
// padding still gives 36 and 48. A presentation cell has no such floors and shrinks to its insets,
// 6 for all three widths.
TEST(HtmlTableIntrinsic, EmptyCellsAndTheirFloors)
{
  TTableFakeIntrinsicContext ctx;
  for (bool presentation : {false, true}) {
    THtmlLayoutCell c = TableIntrinsicTestCell(QString(), presentation);
    c.PaddingLeft = c.PaddingRight = 3;
    const THtmlCellIntrinsicWidths w = MeasureCellIntrinsicWidths(ctx, c, 600);
    EXPECT_TRUE(w.Fragments.isEmpty());
    EXPECT_FLOAT_EQ(w.MinWidth, presentation ? 6 : 36) << presentation;
    EXPECT_FLOAT_EQ(w.PreferredWidth, presentation ? 6 : 48) << presentation;
    EXPECT_FLOAT_EQ(w.FragmentPreferredWidth, presentation ? 6 : 48) << presentation;
    // The single-width functions must agree with the combined measure, whichever of them a caller
    // uses.
    EXPECT_FLOAT_EQ(CellIntrinsicMinWidth(ctx, c, 600), w.MinWidth);
    EXPECT_FLOAT_EQ(CellIntrinsicPreferredWidth(ctx, c, 600), w.PreferredWidth);
    EXPECT_FLOAT_EQ(CellFragmentPreferredWidth(ctx, c, 600), w.FragmentPreferredWidth);
  }
}

TEST(HtmlTableIntrinsic, ImageFragments)
{
  struct TCase {
    const char *Name;
    float ResolvedW, ResolvedH, ImageWidth, ImageHeight, WidthPercent;
    bool Presentation;
    float Min, Pref;
  };
  // The cases run with a limit of 500, so a resolved 900 is cut to 500 for both widths while 100
  // passes through. A percentage width sets the resolved 100 aside and gives 48 / 120, the same as
  // an unsized placeholder in an ordinary cell; presentation lowers those defaults to 24 / 72.
  // With nothing resolved, the width attribute of 30 serves as both widths.
  const TCase cases[] = {
    {"16 x 16 placeholder, height 20", 16, 16, 0, 20, 0, false, 24, 40},
    {"16 x 16 placeholder, no sizes, ordinary", 16, 16, 0, 0, 0, false, 48, 120},
    {"16 x 16 placeholder, no sizes, presentation", 16, 16, 0, 0, 0, true, 24, 72},
    {"resolved size", 100, 50, 0, 0, 0, false, 100, 100},
    {"resolved size above MaxWidth", 900, 50, 0, 0, 0, false, 500, 500},
    {"width attribute, nothing resolved", 0, 0, 30, 0, 0, false, 30, 30},
    {"percentage width is not resolved", 100, 50, 0, 0, 50, false, 48, 120},
  };
  for (const TCase &tc : cases) {
    SCOPED_TRACE(tc.Name);
    TTableFakeIntrinsicContext ctx;
    ctx.ImageSizes[QStringLiteral("bild.png")] = {tc.ResolvedW, tc.ResolvedH};
    THtmlLayoutCell c = TableIntrinsicTestCell(QString(), tc.Presentation);
    c.ImageUrl = QStringLiteral(" bild.png ").trimmed();
    c.ImageWidth = tc.ImageWidth;
    c.ImageHeight = tc.ImageHeight;
    c.ImageWidthPercent = tc.WidthPercent;
    THtmlCellIntrinsicFragments f;
    BuildCellIntrinsicFragments(ctx, c, f, 500);
    ASSERT_EQ(f.size(), 1);
    EXPECT_EQ(f.at(0).Kind, THtmlCellFragmentKind::mcfImage);
    EXPECT_FLOAT_EQ(f.at(0).MinWidth, tc.Min);
    EXPECT_FLOAT_EQ(f.at(0).PreferredWidth, tc.Pref);
  }
}

TEST(HtmlTableIntrinsic, StructuredHtmlWithTableWidth)
{
  TTableFakeIntrinsicContext ctx;
  const QString html = QStringLiteral("<div><table width=\"600\" cellpadding=\"0\"><tr><td>x</td></tr></table></div>");
  ctx.StructuredByText[QStringLiteral("s")] = html;
  // 50 and 100 lie far below the 600 in the markup, so widths of at least 600 show that the
  // table's width attribute was used.
  ctx.NestedWidths[html] = {50, 100};
  THtmlLayoutCell c = TableIntrinsicTestCell(QStringLiteral("s"));
  const THtmlCellIntrinsicWidths w = MeasureCellIntrinsicWidths(ctx, c, 1200);
  ASSERT_EQ(w.Fragments.size(), 1);
  EXPECT_EQ(w.Fragments.at(0).Kind, THtmlCellFragmentKind::mcfNestedHtml);
  EXPECT_EQ(w.Fragments.at(0).Text, html);
  EXPECT_GE(w.MinWidth, 600);
  EXPECT_GE(w.PreferredWidth, 600);
  // Narrower MaxWidth: the table width is cut to it.
  const THtmlCellIntrinsicWidths narrow = MeasureCellIntrinsicWidths(ctx, c, 400);
  EXPECT_FLOAT_EQ(narrow.Fragments.at(0).MinWidth, 400);
  EXPECT_FLOAT_EQ(narrow.PreferredWidth, 400);
  // Nested metrics of 0 give the nested defaults (ordinary 96 / 180).
  ctx.NestedWidths[html] = {0, 0};
  // This markup has no table and so no stated width that could lift the result, which lets the
  // nested defaults show.
  ctx.StructuredByText[QStringLiteral("s")] = QStringLiteral("<div>x</div>");
  const THtmlCellIntrinsicWidths none = MeasureCellIntrinsicWidths(ctx, c, 1200);
  EXPECT_FLOAT_EQ(none.Fragments.at(0).MinWidth, 96);
  EXPECT_FLOAT_EQ(none.Fragments.at(0).PreferredWidth, 180);
}

TEST(HtmlTableIntrinsic, TableMarkupMaxWidth)
{
  struct TCase {
    const char *Html;
    float Width;
  };
  // The result is the largest pixel width stated by a table tag, so the nested 700 wins over the
  // outer 640. Percentages give 0, as do max-width and min-width, a width inside class, and tags
  // such as p or tablex. Letter case and spaces around the equals sign do not matter. A style
  // width of 600 beside an attribute of 500 gives 600.
  const TCase cases[] = {
    {"<table width=\"600\">", 600},
    {"<TABLE Width = '300.5' border=1>", 300.5f},
    {"<table width=\"50%\">", 0},
    {"<table width=\"50 %\">", 0},
    {"<table style=\"color:red;width: 720px !important\">", 720},
    {"<table width=\"640\"><tr><td><table width=\"700\"></table></td></tr></table>", 700},
    {"<p width=\"800\">no table</p>", 0},
    {"<table style=\"color:red;max-width:900px\">", 0},
    {"<tablex width=\"800\">", 0},
    {"", 0},
    // The first declaration of a style attribute starts its value, with no semicolon before it.
    {"<table style=\"width:600px;\" width=\"500\">", 600},
    {"<table role=\"presentation\" style='width: 24px'>", 24},
    {"<table style=\" width:320px !important;color:red\">", 320},
    {"<table style=\"width:100%;\" width=\"100%\">", 0},
    {"<table style=\"max-width:900px;min-width:300px\">", 0},
    {"<table class=\"width:900px\" style=\"color:red\">", 0},
  };
  for (const TCase &tc : cases) EXPECT_FLOAT_EQ(TableMarkupMaxWidth(QString::fromUtf8(tc.Html)), tc.Width) << tc.Html;
}

// At 7 px per character the single word measures 3500. The minimum would be 20 + 3500 + 12 = 3532
// and is cut to 960, insets included; the preferred width has no such cap and stays at 3536. The
// limit of 5000 lies above both, so it cannot be what cuts the minimum.
TEST(HtmlTableIntrinsic, LongWordMinimumIsCapped)
{
  TTableFakeIntrinsicContext ctx;
  THtmlLayoutCell c = TableIntrinsicTestCell(QString(500, QLatin1Char('x')));
  c.PaddingLeft = c.PaddingRight = 10;
  const THtmlCellIntrinsicWidths w = MeasureCellIntrinsicWidths(ctx, c, 5000);
  EXPECT_FLOAT_EQ(w.MinWidth, 960);
  EXPECT_FLOAT_EQ(w.PreferredWidth, 20 + 3500 + 16);
}

TEST(HtmlTableIntrinsic, PresentationDampingAndCompactCells)
{
  // "Jetzt kaufen": widest word 42, one line 84 (7 px per character).
  struct TCase {
    const char *Name;
    bool Presentation, Compact, WidthPx, NoWrap;
    float Min, Pref;
  };
  // Damping pulls the preferred width towards the minimum: min + (pref - min) * factor. For 42 and
  // 84 the factor 0.8 gives 75.6 and 0.9 gives 79.8. An ordinary table skips this and adds
  // allowances of 12 and 16, giving 54 and 100. A compact cell in a presentation table adds 4 and
  // 6 undamped, giving 46 and 90; in an ordinary table being compact changes nothing.
  const TCase cases[] = {
    {"ordinary table: no damping", false, false, false, false, 42 + 12, 84 + 16},
    {"presentation, one text fragment: 0.8", true, false, false, false, 42, 42 + 42 * 0.8f},
    {"presentation with a width: 0.9", true, false, true, false, 42, 42 + 42 * 0.9f},
    {"compact button keeps its label width plus 6", true, true, false, false, 42 + 4, 84 + 6},
    {"compact button in an ordinary table", false, true, false, false, 42 + 12, 84 + 16},
    {"no-wrap: the minimum is the preferred width", false, false, false, true, 84 + 16, 84 + 16},
  };
  for (const TCase &tc : cases) {
    SCOPED_TRACE(tc.Name);
    TTableFakeIntrinsicContext ctx;
    THtmlLayoutCell c = TableIntrinsicTestCell(QStringLiteral("Jetzt kaufen"), tc.Presentation);
    if (tc.Compact) ctx.CompactCells.insert(c.Text);
    // The 300 just switches the damping factor from 0.8 to 0.9. It does not become the width
    // itself, since 42 and 79.8 are expected.
    if (tc.WidthPx) c.WidthPx = 300;
    c.NoWrapText = tc.NoWrap;
    float mn = 0, pref = 0;
    ResolveCellIntrinsicWidths(ctx, c, 1000, mn, pref);
    EXPECT_NEAR(mn, tc.Min, 1e-3);
    EXPECT_NEAR(pref, tc.Pref, 1e-3);
  }
}

// The newline splits the run into fragments of 11 and 6 characters, 77 and 42 px wide, with widest
// words of 14 and 42. The cell takes the larger of each, 42 and 77, and damps the difference of 35
// by 0.72, which gives 67.2.
TEST(HtmlTableIntrinsic, TwoParagraphsDampAt072AndSmallFontsMeasureAt10)
{
  TTableFakeIntrinsicContext ctx;
  THtmlLayoutCell c = TableIntrinsicTestCell(QString(), true);
  c.Runs = {TableIntrinsicTestRun(QStringLiteral("aa bb cc dd\neeeeee"), 8)};
  THtmlCellIntrinsicFragments f;
  BuildCellIntrinsicFragments(ctx, c, f, 1000);
  ASSERT_EQ(f.size(), 2);
  EXPECT_FLOAT_EQ(f.at(0).MinWidth, 14);
  EXPECT_FLOAT_EQ(f.at(0).PreferredWidth, 77);
  EXPECT_FLOAT_EQ(f.at(1).MinWidth, 42);
  // The run asks for 8, but the recorded sizes must be 10. The fake still answers 7 px per
  // character, so the raised size shows here and not in the widths above.
  for (float size : ctx.FontSizes) EXPECT_FLOAT_EQ(size, 10);
  float mn = 0, pref = 0;
  ResolveCellIntrinsicWidths(ctx, c, 1000, mn, pref);
  EXPECT_FLOAT_EQ(mn, 42);
  EXPECT_NEAR(pref, 42 + 35 * 0.72f, 1e-3);
}

// The text is measured in alternating segments of words and white space: ab, the two spaces, cd
// and the tab, hence four calls and 38 px. The two spaces would be 14 px at 7 each; their special
// width of 3 shows that they reach the context as one segment.
TEST(HtmlTableIntrinsic, SegmentMeasure)
{
  TTableFakeIntrinsicContext ctx;
  ctx.TextWidths[QStringLiteral("  ")] = 3;
  EXPECT_FLOAT_EQ(MeasureTextWidthBySegments(ctx, QStringLiteral("ab  cd\t"), 0, 0, QString(), 13), 14 + 3 + 14 + 7);
  EXPECT_EQ(ctx.Calls.value("MeasureTextWidth"), 4);
  // Empty text returns 0 without asking the context, so the call count stays at 4.
  EXPECT_FLOAT_EQ(MeasureTextWidthBySegments(ctx, QString(), 0, 0, QString(), 13), 0);
  EXPECT_EQ(ctx.Calls.value("MeasureTextWidth"), 4);
}

// The three widths must come out of a single list of fragments. Building it again for one of them
// would repeat the structured HTML lookup and the nested layout and raise these counts above 1.
TEST(HtmlTableIntrinsic, OneFragmentBuildPerMeasure)
{
  TTableFakeIntrinsicContext ctx;
  const QString html = QStringLiteral("<b>Fett</b>");
  ctx.StructuredByText[QStringLiteral("s")] = html;
  ctx.NestedWidths[html] = {30, 70};
  const THtmlLayoutCell c = TableIntrinsicTestCell(QStringLiteral("s"));
  MeasureCellIntrinsicWidths(ctx, c, 800);
  EXPECT_EQ(ctx.Calls.value("ExtractNestedHtmlIntrinsicWidths"), 1);
  EXPECT_EQ(ctx.Calls.value("GetCellStructuredHtml"), 1);
}

// Twelve combinations: two texts, both table kinds and three limits, among them a negative one and
// NaN. The text s leads to structured HTML and the other one is marked as compact, so bad answers
// arrive on different paths. The result must still be usable, because a NaN that slips through
// spreads into the sums built on it.
TEST(HtmlTableIntrinsic, NonFiniteAnswersCountAsZero)
{
  TTableFakeIntrinsicContext ctx;
  ctx.AnswerNonFinite = true;
  const QString html = QStringLiteral("<i>x</i>");
  ctx.StructuredByText[QStringLiteral("s")] = html;
  ctx.CompactCells.insert(QStringLiteral("Los geht es"));
  for (const QString &text : {QStringLiteral("Los geht es"), QStringLiteral("s")})
    for (bool presentation : {false, true})
      for (float maxWidth : {800.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        THtmlLayoutCell c = TableIntrinsicTestCell(text, presentation);
        c.ImageUrl = QStringLiteral("bild.png");
        c.Runs = {TableIntrinsicTestRun(QStringLiteral("Los geht es"))};
        const THtmlCellIntrinsicWidths w = MeasureCellIntrinsicWidths(ctx, c, maxWidth);
        for (float v : {w.MinWidth, w.PreferredWidth, w.FragmentPreferredWidth}) {
          // Infinity would pass the comparison with 0 below, so finiteness is tested on its own.
          EXPECT_TRUE(std::isfinite(v));
          EXPECT_GE(v, 0);
        }
        for (const THtmlCellIntrinsicFragment &f : w.Fragments) {
          EXPECT_TRUE(std::isfinite(f.MinWidth) && std::isfinite(f.PreferredWidth));
          EXPECT_GE(f.MinWidth, 0);
          EXPECT_GE(f.PreferredWidth, 0);
        }
      }
}

// A cell laid out from its runs hands over the same text behind the layout's source-id markers:
// the runs measure it, no nested fragment adds its 40 / 80 px floors, and neither the probe nor a
// nested layout runs. Any markup of its own, a malformed marker or marked text that no run shows
// still goes the nested way.
TEST(HtmlTableIntrinsic, MarkedPlainTextIsMeasuredFromTheRunsOnly)
{
  // Returning false keeps the structured HTML from being preferred on its own, so the runs and
  // Text come into play. The cases below depend on this.
  struct TRunsFirstContext : TTableFakeIntrinsicContext {
    bool ShouldPreferStructuredCellOnly(const THtmlLayoutCell &, const QString &) override { return false; }
  };
  // Both markers count as well formed: the id is made of digits, and a space before the closing
  // dashes is allowed. What remains is Qty, 3 * 7 = 21 px.
  const QString marked = QStringLiteral("<!--kivmail-layout-text-source-id=12-->Qty<!--kivmail-layout-text-source-id=3 -->");
  struct TCase {
    const char *Name;
    QString Structured;
    bool Runs, Presentation;
    bool Nested;         // a nested fragment is built
    // Without a nested fragment an ordinary cell would get 21 + 12 = 33 and 21 + 16 = 37, which
    // the floors raise to 36 and 48. With one, the fake's 30 / 60 becomes 40 / 60. The 60 stays
    // undamped, as a factor of 0.8 would give 40 + 20 * 0.8 = 56.
    float Min, Pref;     // the cell's widths (insets 0)
  } cases[] = {
      {"marked, presentation", marked, true, true, false, 21, 21},
      {"marked, ordinary table (12/16 allowances, 36/48 floors)", marked, true, false, false, 36, 48},
      {"marked, text only in Text", marked, false, true, false, 21, 21},
      {"inline formats the runs carry", QStringLiteral("<b>Qty</b>"), true, true, false, 21, 21},
      {"inline formats without runs", QStringLiteral("<b>Qty</b>"), false, true, true, 40, 60},
      {"a plain block the runs carry", QStringLiteral("<p>Qty</p>"), true, true, false, 21, 21},
      {"a block with a box of its own", QStringLiteral("<p style=\"background:#eee\">Qty</p>"), true, true, true, 40,
       60},
      {"markup of its own", QStringLiteral("<ul><li>Qty</li></ul>"), true, true, true, 40, 60},
      {"marker with other characters", QStringLiteral("<!--kivmail-layout-text-source-id=x-->Qty"), true, true, true,
       40, 60},
      {"other comment", QStringLiteral("<!-- note -->Qty"), true, true, true, 40, 60},
  };
  for (const TCase &c : cases) {
    TRunsFirstContext ctx;
    ctx.StructuredByText[QStringLiteral("Qty")] = c.Structured;
    ctx.NestedWidths[c.Structured] = {30, 60};
    THtmlLayoutCell cell = TableIntrinsicTestCell(QStringLiteral("Qty"), c.Presentation);
    if (c.Runs)
      cell.Runs = {TableIntrinsicTestRun(QStringLiteral("Qty"))};
    const THtmlCellIntrinsicWidths w = MeasureCellIntrinsicWidths(ctx, cell, 1200);
    int nested = 0;
    for (const THtmlCellIntrinsicFragment &f : w.Fragments)
      nested += f.Kind == THtmlCellFragmentKind::mcfNestedHtml;
    EXPECT_EQ(nested, c.Nested ? 1 : 0) << c.Name;
    // The counts show more than the absent fragment does: the probe and the nested layout must not
    // run at all, rather than run and have their result dropped.
    EXPECT_EQ(ctx.Calls.value("ExtractNestedHtmlIntrinsicWidths"), c.Nested ? 1 : 0) << c.Name;
    EXPECT_EQ(ctx.Calls.value("ExtractIntrinsicInlineHtmlMetrics"), c.Nested ? 1 : 0) << c.Name;
    EXPECT_FLOAT_EQ(w.MinWidth, c.Min) << c.Name;
    EXPECT_FLOAT_EQ(w.PreferredWidth, c.Pref) << c.Name;
  }
  // Marked text with no run and no Text to show it keeps its nested fragment.
  TRunsFirstContext ctx;
  ctx.StructuredByText[QString()] = marked;
  ctx.NestedWidths[marked] = {30, 60};
  // Neither Runs nor Text could show Qty here, so skipping the nested fragment would lose the text
  // from the measure.
  const THtmlCellIntrinsicWidths alone = MeasureCellIntrinsicWidths(ctx, TableIntrinsicTestCell(QString(), true), 1200);
  ASSERT_EQ(alone.Fragments.size(), 1);
  EXPECT_EQ(alone.Fragments.at(0).Kind, THtmlCellFragmentKind::mcfNestedHtml);
  EXPECT_FLOAT_EQ(alone.MinWidth, 40);
}

// Nested markup that the context measures at exactly the pixel width its tables state (a mail
// builder's social icon table) is that wide; the 40 / 80 px floor of the nested fragment stays for
// every other measurement.
TEST(HtmlTableIntrinsic, NestedMarkupAtItsStatedTableWidthTakesNoFloor)
{
  // The tail that follows a case's opening table tag. It states 24 px on the td and the img too,
  // yet the percentage and max-width cases expect 40 / 40, so those widths do not count as the
  // table's.
  const QString icon = QStringLiteral("<tr><td style=\"width:24px\"><img width=\"24\" height=\"24\"></td></tr></table>");
  const struct {
    const char *Name;
    bool Presentation;
    QString Structured;
    float NestedMin, NestedPref;
    // The floor is dropped when both nested metrics equal the stated table width, as with 24 / 24
    // against 24. With 24 / 60 the preferred width differs, so the minimum rises to 40 and 60
    // stays; 30 / 30 against 24 gives 40 / 40. The div states a width but is no table, so the
    // ordinary floor makes it 80 / 80.
    float Min, Pref;  // of the nested fragment
  } cases[] = {
      {"width first in the style", true, "<table role=\"presentation\" style=\"width:24px\">" + icon, 24, 24, 24, 24},
      {"a builder's style", true,
       "<table role=\"presentation\" style=\"background:#3b5998;border-radius:3px;width:24px;\">" + icon, 24, 24, 24, 24},
      {"width attribute, ordinary table", false, "<table width=\"30\">" + icon, 30, 30, 30, 30},
      {"width !important", true, "<table style='width: 24px !important'>" + icon, 24, 24, 24, 24},
      {"preferred wider than stated", true, "<table style=\"width:24px\">" + icon, 24, 60, 40, 60},
      {"measured other than stated", true, "<table style=\"width:24px\">" + icon, 30, 30, 40, 40},
      {"percentage table", true, "<table width=\"10%\">" + icon, 24, 24, 40, 40},
      {"max-width is no stated width", true, "<table style=\"max-width:24px\">" + icon, 24, 24, 40, 40},
      {"stated width of a div, not a table", false, QStringLiteral("<div style=\"width:24px\">x</div>"), 24, 24, 80, 80},
  };
  for (const auto &c : cases) {
    TTableFakeIntrinsicContext ctx;
    ctx.StructuredByText[QStringLiteral("s")] = c.Structured;
    ctx.NestedWidths[c.Structured] = {c.NestedMin, c.NestedPref};
    ctx.ComplexHtml.insert(c.Structured);
    const THtmlCellIntrinsicWidths w = MeasureCellIntrinsicWidths(ctx, TableIntrinsicTestCell(QStringLiteral("s"), c.Presentation), 600);
    ASSERT_EQ(w.Fragments.size(), 1) << c.Name;
    EXPECT_FLOAT_EQ(w.Fragments.at(0).MinWidth, c.Min) << c.Name;
    EXPECT_FLOAT_EQ(w.Fragments.at(0).PreferredWidth, c.Pref) << c.Name;
  }
}
