// Cell flow: the building blocks, the markup patterns (each on its own), the flow fragments
// against a recording context (keys asked, flow width F against the outer width W, which
// fragments appear for each content mix), the cell heights in both modes and the positions of
// the fragments.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QStringList>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/scene/kivHtml.CellFlow.h"
#include "test_cell_flow_fake.h"

using namespace kivHtml;
using kivCellFlowTest::CellFlowTestMd5;
using kivCellFlowTest::TCellFlowCacheScope;
using kivCellFlowTest::TRecordingFlowContext;

namespace {

// Pins down with exact numbers how a table cell's image, text and markup become a stacked list of
// fragments, how high that stack makes the cell, and where the fragments land in a rectangle.
// Small helpers and markup checks come first, then the rules that choose fragments, then
// BuildCellFlowFragments, the height measurement on top of it, and finally the placement.
// TRecordingFlowContext supplies preset answers through its fields and records the widths, keys
// and calls it receives. Fragment lists and heights are cached by key, so contexts that must
// measure afresh get a Salt of their own.
constexpr float CellFlowTestNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float CellFlowTestInf = std::numeric_limits<float>::infinity();

// The text goes into the Text field and no run is added, so a test that needs runs has to append
// them itself. The font size of 14 also keeps the cell from counting as bare, a rule that a size
// of 1.2 already breaks.
THtmlLayoutCell CellFlowTestTextCell(const QString &AText, bool APresentation = false)
{
  THtmlLayoutCell c;
  c.Text = AText;
  c.FontSize = 14;
  c.TableIsPresentation = APresentation;
  return c;
}

THtmlLayoutRun CellFlowTestRun(THtmlLayoutRunKind AKind, const QString &AText, const QString &AImage = QString())
{
  THtmlLayoutRun r;
  r.Kind = AKind;
  r.Text = AText;
  r.ImageUrl = AImage;
  return r;
}

// Reduces a fragment list to its kinds in stacking order, so one comparison checks which fragments
// exist, how many there are and their order. Heights and texts are left out and need checks of
// their own.
QList<THtmlCellFragmentKind> CellFlowTestKinds(const THtmlCellFlowFragments &AFragments)
{
  QList<THtmlCellFragmentKind> kinds;
  for (const THtmlCellFlowFragment &f : AFragments)
    kinds << f.Kind;
  return kinds;
}

// The mail log collects lines while it lives and is uninstalled afterwards.
class TCellFlowLogCapture {
public:
  // Lines are kept in the order they arrive, which the diagnostics test relies on when it expects
  // the decision line at index 0 and the suppress line at index 1.
  QStringList Lines;
  TCellFlowLogCapture()
  {
    // The lambda holds a raw pointer to this object, so the capture has to stay where it was built
    // for as long as the sink is installed. Copying or moving it would leave the sink writing to
    // the first object.
    SetMailComponentLogSink([this](const QString &AChannel, const QString &AText) {
      if (AChannel == u"MAILHTML")
        Lines << AText;
    });
  }
  // Clears the sink before Lines goes away, since a later log call would otherwise write into a
  // destroyed list. It sets null instead of putting back an earlier sink, so an outer capture
  // would stop receiving lines once an inner one ends.
  ~TCellFlowLogCapture() { SetMailComponentLogSink(nullptr); }
};

constexpr auto mcfText = THtmlCellFragmentKind::mcfText;
constexpr auto mcfImage = THtmlCellFragmentKind::mcfImage;
constexpr auto mcfNested = THtmlCellFragmentKind::mcfNestedHtml;

}  // namespace

// ---- Building blocks ----

TEST(CellFlowBlocks, ContentWidthGapsSumsAndSideBorders)
{
  // Two cells that differ only in the presentation flag show the two lower bounds: a width of 10
  // is raised to 24 in a presentation table and to 40 elsewhere, while 300 passes unchanged until
  // a maximum width is set.
  THtmlLayoutCell pres = CellFlowTestTextCell(QString(), true);
  THtmlLayoutCell plain = CellFlowTestTextCell(QString());
  EXPECT_EQ(CellFlowContentWidth(pres, 10), 24);
  EXPECT_EQ(CellFlowContentWidth(plain, 10), 40);
  EXPECT_EQ(CellFlowContentWidth(plain, 300), 300);
  plain.MaxWidthPx = 200;
  pres.MaxWidthPx = 200;
  EXPECT_EQ(CellFlowContentWidth(plain, 300), 200);  // capped only outside presentation tables
  EXPECT_EQ(CellFlowContentWidth(pres, 300), 300);
  plain.MaxWidthPx = CellFlowTestNaN;
  EXPECT_EQ(CellFlowContentWidth(plain, CellFlowTestInf), 40);  // non-finite counts as 0

  // The gap depends on the pair but not on its order: an image on either side gives 4, text next
  // to nested HTML gives 1, and two texts or two nested fragments give 0. Both directions of the
  // mixed pairs are listed, so a rule that looks at the upper fragment alone would fail.
  struct {
    THtmlCellFragmentKind A, B;
    float Gap;
  } gaps[] = {{mcfText, mcfText, 0},   {mcfNested, mcfNested, 0}, {mcfText, mcfNested, 1}, {mcfNested, mcfText, 1},
              {mcfImage, mcfText, 4},  {mcfText, mcfImage, 4},    {mcfImage, mcfImage, 4}, {mcfNested, mcfImage, 4}};
  for (const auto &g : gaps)
    EXPECT_EQ(CellFlowFragmentGap(g.A, g.B), g.Gap) << int(g.A) << "," << int(g.B);

  // Gaps count between neighbours, not before the first or after the last fragment: image to text
  // adds 4 and text to nested HTML adds 1, which makes 175.
  const THtmlCellFlowFragments list{{mcfImage, {}, 100}, {mcfText, {}, 20}, {mcfNested, {}, 50}};
  EXPECT_EQ(SumCellFlowHeight(list), 100 + 4 + 20 + 1 + 50);
  EXPECT_EQ(SumCellFlowHeight({}), 0);
  // Two text fragments are used because their gap is 0, so the sum shows the heights alone. NaN
  // and -5 each count as 0; a negative height must not shrink the stack.
  EXPECT_EQ(SumCellFlowHeight({{mcfText, {}, CellFlowTestNaN}, {mcfText, {}, -5}}), 0);

  THtmlLayoutCell b;
  b.BorderWidth = 3;
  // The sides run top, right, bottom, left, as the checks below show: the 2 at index 1 is read for
  // the right edge and the -4 at index 3 for the left. Zero and NaN fall back to the common width
  // of 3, whereas a negative side does not fall back and ends at 0.
  b.BorderSideWidths = {0, 2, CellFlowTestNaN, -4};
  b.BorderEdges = HtmlBorderEdgeBit(THtmlBorderEdge::hbeTop) | HtmlBorderEdgeBit(THtmlBorderEdge::hbeRight) |
                  HtmlBorderEdgeBit(THtmlBorderEdge::hbeLeft);
  EXPECT_EQ(CellBorderSideWidth(b, THtmlBorderEdge::hbeTop), 3);     // side 0: the border width
  EXPECT_EQ(CellBorderSideWidth(b, THtmlBorderEdge::hbeRight), 2);
  EXPECT_EQ(CellBorderSideWidth(b, THtmlBorderEdge::hbeBottom), 0);  // not an edge of the cell
  EXPECT_EQ(CellBorderSideWidth(b, THtmlBorderEdge::hbeLeft), 0);    // negative side: at least 0
  // With the bottom edge now switched on, its NaN side falls back to the common width. The same
  // side gave 0 just before, because the edge mask is decisive before any width is looked at.
  b.BorderEdges = HtmlAllBorderEdges;
  EXPECT_EQ(CellBorderSideWidth(b, THtmlBorderEdge::hbeBottom), 3);  // NaN side counts as 0
}

TEST(CellFlowBlocks, HtmlHasImageMarkupCountsImgAndPictureIgnoringCase)
{
  EXPECT_EQ(HtmlHasImageMarkup(QString()), 0);
  // Two img tags and one picture tag make 3. The source tag and the closing picture tag add
  // nothing, so a picture element counts once however it is filled.
  EXPECT_EQ(HtmlHasImageMarkup(QStringLiteral("<IMG src=a><img src=b><Picture><source></picture>")), 3);
  // The letters of the img marker occur at the start of imgx but not of image, which fits the
  // count of 1: the match goes by the opening letters and not by a complete tag name.
  EXPECT_EQ(HtmlHasImageMarkup(QStringLiteral("<imgx><image>")), 1);
  EXPECT_EQ(HtmlHasImageMarkup(QStringLiteral("img picture <p>")), 0);
}

// ---- Patterns, each on its own ----

TEST(CellFlowPatterns, FontTagWithSize)
{
  // The size has to be an attribute of its own inside a font tag. Other attributes may stand
  // before it and blanks may stand before the equals sign, but a name that merely ends in those
  // letters, with or without a hyphen in front, does not qualify.
  const QString p = QString::fromUtf16(CellFlowFontTagSizePattern);
  EXPECT_TRUE(RegExIsMatch(QStringLiteral("<font face=x size=3>"), p));
  EXPECT_TRUE(RegExIsMatch(QStringLiteral("<font size =\"2\">"), p));
  EXPECT_FALSE(RegExIsMatch(QStringLiteral("<font color=red>"), p));
  EXPECT_FALSE(RegExIsMatch(QStringLiteral("<fontsize=3>"), p));
  EXPECT_FALSE(RegExIsMatch(QStringLiteral("<font data-fontsize=3>"), p));
}

TEST(CellFlowPatterns, FontSizeNumberCountsByUnitAndReadsInvariantly)
{
  // Each unit has its own lower limit, so tiny sizes used to collapse blank cells are not taken as
  // real typography. The em limit is strict at 0.1 (0.1 fails, 0.11 passes) and the percent limit
  // is strict at 10 (10 fails, 10.5 passes). For pixels the rows show 1.9 failing and 12 passing.
  struct {
    const char *Markup;
    bool Explicit;
  } cases[] = {
      {"<td style=\"font-size:12px\">", true},     {"<td style=\"font-size: 1.9px\">", false},
      {"<td style=\"font-size:2pt\">", true},      {"<span style='font-size:0.1em'>", false},
      {"<span style='font-size:0.11em'>", true},   {"<span style='font-size:0.5rem'>", true},
      {"<p style=\"font-size:10%\">", false},      {"<p style=\"font-size:10.5%\">", true},
      {"<p style=\"font: bold italic 14px arial\">", true},
      {"<p style=\"font:0px a\">", false},         {"<p style=\"xfont-size:12px\">", false},
      {"<p style=\"font-size:1,5em\">", false},     // a decimal comma is not a number
      {"<p style=\"font-size:0px;font-size:13px\">", true},  // every declaration is looked at
  };
  const QString p = QString::fromUtf16(CellFlowFontSizeNumberPattern);
  for (const auto &c : cases) {
    EXPECT_EQ(HtmlHasExplicitFontSize(QString::fromLatin1(c.Markup)), c.Explicit) << c.Markup;
  }
  // Group 1 is the number and group 2 the unit. Both are needed together, because the same number
  // can pass in one unit and fail in another: 0.5 is enough as rem, while 1.9 is too little as px.
  const TRegexMatch m = RegExMatch(QStringLiteral(";font-size: 0.75em"), p);
  ASSERT_TRUE(m.Success());
  EXPECT_EQ(m.Captured(1), QStringLiteral("0.75"));
  EXPECT_EQ(m.Captured(2), QStringLiteral("em"));
}

TEST(CellFlowPatterns, FontSizeKeyword)
{
  // Absolute words such as x-small and relative ones such as larger state a size without a number.
  // The word inherit states none, so markup carrying it alone must not be treated as having its
  // own typography.
  const QString p = QString::fromUtf16(CellFlowFontSizeKeywordPattern);
  EXPECT_TRUE(RegExIsMatch(QStringLiteral("font-size: x-small"), p));
  EXPECT_TRUE(RegExIsMatch(QStringLiteral("font-size:larger"), p));
  EXPECT_FALSE(RegExIsMatch(QStringLiteral("font-size: inherit"), p));
  EXPECT_TRUE(HtmlHasExplicitFontSize(QStringLiteral("<b style=\"font-size:medium\">")));
  EXPECT_FALSE(HtmlHasExplicitFontSize(QStringLiteral("   ")));  // blank markup has no typography
}

TEST(CellFlowPatterns, HeightsOutsideImagesAboveTheImageHeight)
{
  // Image tags are taken out before heights are collected, so an image cannot make its own wrapper
  // look taller. The largest remaining height has to exceed the image height by more than 0.5: 120
  // passes against 100 but fails against 119.6, where the limit is 120.1. A second limit of 1.5
  // holds when the image height is 0, otherwise 1.5 would pass there.
  struct {
    const char *Markup;
    float ImageHeight;
    bool Above;
  } cases[] = {
      {"<a><img src=x height=\"300\" style=\"height:300px\"></a>", 0, false},  // the image's own height
      {"<td height=\"120\"><img src=x></td>", 100, true},
      {"<td height=\"120\"><img src=x></td>", 119.6f, false},  // not above image + 0.5
      {"<div style=\"height:80px\">", 0, true},
      {"<div style=\"height:1.5px\">", 0, false},  // must be above 1.5
      {"<TD HEIGHT='90'>", 10, true},              // case-insensitive
      {"<td\nheight=\n\"40px\">", 0, true},
      {"<td height=\"1,5\">", 0, false},           // no invariant number there
      {"<div style=\"height: 40em\">", 0, false},  // only px declarations
      {"<div style=\"max-height:80px\">", 0, false},
      {"<td height=20 style=\"height:60px\">", 55, true},  // the largest of both patterns
  };
  for (const auto &c : cases)
    EXPECT_EQ(HtmlDeclaresHeightAbove(QString::fromLatin1(c.Markup), c.ImageHeight), c.Above) << c.Markup;
  // A number that cannot be read counts as absent.
  EXPECT_FALSE(HtmlDeclaresHeightAbove(QStringLiteral("<td height=\"%1\">").arg(QString(400, u'9')), 0));
  const QString attr = QString::fromUtf16(CellFlowHeightAttributePattern);
  const QString decl = QString::fromUtf16(CellFlowHeightDeclarationPattern);
  const QString img = QString::fromUtf16(CellFlowImageTagPattern);
  // Group 1 holds the bare number, without the px suffix but with its decimals. The declaration
  // pattern must also accept an important flag right after the unit, and the image pattern must
  // run across a line break inside the tag, or the image's own height would stay in the markup.
  EXPECT_EQ(RegExMatch(QStringLiteral("<td height=\"12.5px\" >"), attr).Captured(1), QStringLiteral("12.5"));
  EXPECT_EQ(RegExMatch(QStringLiteral("style=\"height:33px!important\""), decl).Captured(1), QStringLiteral("33"));
  EXPECT_EQ(RegExReplace(QStringLiteral("a<IMG\nsrc=x>b"), img, QStringLiteral(" ")), QStringLiteral("a b"));
}

TEST(CellFlowPatterns, VerticalPaddingsBeyondTheCells)
{
  // Top and Bottom are the paddings the cell already has, and a declaration counts when it goes
  // beyond them by more than a small tolerance: 20 against 19.6 is not above, 12 against 11 is. In
  // the three-value row the top equals the cell's 5, so the result comes from the bottom, 30
  // against 10.
  struct {
    const char *Markup;
    float Top, Bottom;
    bool Above;
  } cases[] = {
      {"<td style=\"padding-top:20px\">", 10, 0, true},
      {"<td style=\"padding-top:20px\">", 19.6f, 0, false},
      {"<td style=\"PADDING-BOTTOM:12px\">", 0, 11, true},
      {"<td style=\"padding: 8px 2px\">", 8, 8, false},            // two values: bottom = first
      {"<td style=\"padding: 5px 1px 30px\">", 5, 10, true},       // third value is the bottom
      {"<td style=\"padding: 5px 1px 3px 1px\">", 5, 3, false},
      {"<td style=\"padding-left:90px\">", 0, 0, false},
      {"<td style=\"padding: 2em\">", 0, 0, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(HtmlDeclaresVerticalPaddingAbove(QString::fromLatin1(c.Markup), c.Top, c.Bottom), c.Above) << c.Markup;
  const QString side = QString::fromUtf16(CellFlowPaddingSidePattern);
  const QString shorthand = QString::fromUtf16(CellFlowPaddingShorthandPattern);
  const TRegexMatch s = RegExMatch(QStringLiteral(";padding-bottom: 7.5px"), side);
  EXPECT_EQ(s.Captured(1), QStringLiteral("bottom"));
  EXPECT_EQ(s.Captured(2), QStringLiteral("7.5"));
  // In the shorthand, group 1 is the top and group 3 the bottom. Group 3 exists only with three or
  // more values; with fewer the first value serves for the bottom too, as the two-value row above
  // shows.
  const TRegexMatch m = RegExMatch(QStringLiteral("\"padding:1px 2px 3px 4px"), shorthand);
  EXPECT_EQ(m.Captured(1), QStringLiteral("1"));
  EXPECT_EQ(m.Captured(3), QStringLiteral("3"));
  EXPECT_EQ(m.Captured(4), QStringLiteral("4"));
}

// Markup comes from mail: with a regex limit hit every pattern counts as no match.
TEST(CellFlowPatterns, ARegexLimitHitCountsAsNoMatch)
{
  // Both flags start with the opposite of the expected result, so a thread body that did not store
  // its answer would fail the test instead of passing unnoticed.
  bool normal = false;
  bool limited = true;
  // The run of 2000 blanks in front of the declarations gives the patterns enough matching work to
  // run into a limit of 1, while the same markup is still read correctly under the default limits.
  const QString markup = QStringLiteral("<div style=\"") + QString(2000, u' ') + QStringLiteral("font-size:12px;height:80px\">");
  // A fresh thread compiles the patterns with the limits in force then.
  std::thread([&] { normal = HtmlHasExplicitFontSize(markup) && HtmlDeclaresHeightAbove(markup, 0); }).join();
  // The first thread is joined before this change, so it matched under the normal limits. The
  // second thread combines its two checks with OR, which means that one pattern still matching
  // would already set the flag, whereas the first thread uses AND to prove that both patterns
  // match normally.
  SetRegExMatchLimits(1, 1);
  std::thread([&] { limited = HtmlHasExplicitFontSize(markup) || HtmlDeclaresHeightAbove(markup, 0); }).join();
  // The limits are put back before the checks run. Were this line skipped, the tests that follow
  // could compile their patterns with a limit of 1 and see no matches.
  SetRegExMatchLimits(TRegex::DefaultMatchLimit, TRegex::DefaultDepthLimit);
  EXPECT_TRUE(normal);
  EXPECT_FALSE(limited);
}

// ---- Rules ----

TEST(CellFlowRules, BareCell)
{
  THtmlLayoutCell bare;
  bare.TableIsPresentation = true;
  bare.FontSize = 1;
  bare.Runs << CellFlowTestRun(THtmlLayoutRunKind::mlrText, QStringLiteral(" "));
  bare.ContentHtml = QStringLiteral("<td>&nbsp;</td>");
  // An ASSERT, because the spoilers below prove nothing unless the unchanged cell is bare. It
  // already holds a blank run and a non-breaking space in its content, so blank content does not
  // disqualify a cell.
  ASSERT_TRUE(IsBareFlowCell(bare));
  // Each entry breaks exactly one condition of the bare cell, so a failure points at a single
  // rule. The entries that touch the first run depend on the base cell having one. Further down,
  // an added form control spoils the cell although its text is empty, and a real font size inside
  // otherwise blank markup does so too.
  const std::function<void(THtmlLayoutCell &)> spoilers[] = {
      [](THtmlLayoutCell &c) { c.TableIsPresentation = false; },
      [](THtmlLayoutCell &c) { c.FontSize = 1.2f; },
      [](THtmlLayoutCell &c) { c.HeightPx = 1; },
      [](THtmlLayoutCell &c) { c.MinHeightPx = 1; },
      [](THtmlLayoutCell &c) { c.PaddingLeft = 1; },
      [](THtmlLayoutCell &c) { c.PaddingBottom = 1; },
      [](THtmlLayoutCell &c) { c.BorderWidth = 1; },
      [](THtmlLayoutCell &c) { c.BackgroundColor = 0xFF000000u; },
      [](THtmlLayoutCell &c) { c.ImageUrl = QStringLiteral("i.png"); },
      [](THtmlLayoutCell &c) { c.BackgroundImageUrl = QStringLiteral("b.png"); },
      [](THtmlLayoutCell &c) { c.NestedHtml = QStringLiteral("<TABLE>"); },
      [](THtmlLayoutCell &c) { c.ContentHtml = QStringLiteral("<Img src=x>"); },
      [](THtmlLayoutCell &c) { c.Runs[0].FontSize = 12; },
      [](THtmlLayoutCell &c) { c.Runs[0].LineHeight = 16; },
      [](THtmlLayoutCell &c) { c.Runs << CellFlowTestRun(THtmlLayoutRunKind::mlrFormControl, QString()); },
      [](THtmlLayoutCell &c) { c.ContentHtml = QStringLiteral("<span style=\"font-size:11px\">&nbsp;</span>"); },
      [](THtmlLayoutCell &c) { c.NestedHtml = QStringLiteral("<FONT SIZE=2>"); },  // markup looked at lower-cased
  };
  int index = 0;
  for (const auto &spoil : spoilers) {
    // Every spoiler starts from a fresh copy. If the changes piled up on one cell, the first would
    // already make it not bare and the rest would go untested.
    THtmlLayoutCell c = bare;
    spoil(c);
    EXPECT_FALSE(IsBareFlowCell(c)) << "spoiler " << index;
    ++index;
  }
  THtmlLayoutCell blanks = bare;
  // Counterpart to the spoilers: an image address made of blanks counts as no image, and an
  // unreadable padding counts as none, so the cell stays bare.
  blanks.ImageUrl = QStringLiteral("  ");
  blanks.PaddingTop = CellFlowTestNaN;  // counts as 0
  EXPECT_TRUE(IsBareFlowCell(blanks));
}

TEST(CellFlowRules, StructuredBackgroundTable)
{
  // The same cell is changed step by step, so the order of the lines matters. The rule needs a
  // presentation table, content or nested markup in the cell, a table with a row in the passed
  // markup, and a background that comes either from that markup or from the cell itself.
  THtmlLayoutCell c;
  c.TableIsPresentation = true;
  c.ContentHtml = QStringLiteral("<table>");
  const QString bgTable = QStringLiteral("<TABLE style=\"background-image:url(a)\"><tr><td>x</td></tr></table>");
  EXPECT_TRUE(HtmlHasStructuredBackgroundTable(c, bgTable));
  EXPECT_FALSE(HtmlHasStructuredBackgroundTable(c, QStringLiteral("<table><tr><td>x</td></tr></table>")));
  c.BackgroundImageUrl = QStringLiteral("bg.png");
  EXPECT_TRUE(HtmlHasStructuredBackgroundTable(c, QStringLiteral("<table><tr><td>x</td></tr></table>")));
  EXPECT_FALSE(HtmlHasStructuredBackgroundTable(c, QStringLiteral("<table><td>x</td></table>")));  // no row
  // The background address set earlier stays in place, so the failure here comes from the empty
  // content alone. Nested markup then fills the same role, and dropping the presentation flag at
  // last turns the answer around with everything else still fulfilled.
  c.ContentHtml.clear();
  EXPECT_FALSE(HtmlHasStructuredBackgroundTable(c, bgTable));  // neither content nor nested markup
  c.NestedHtml = QStringLiteral("<table>");
  EXPECT_TRUE(HtmlHasStructuredBackgroundTable(c, bgTable));
  c.TableIsPresentation = false;
  EXPECT_FALSE(HtmlHasStructuredBackgroundTable(c, bgTable));
}

TEST(CellFlowRules, ImageOnlyStructuredHtmlStepByStep)
{
  THtmlLayoutCell cell;
  // The blanks around the address are deliberate: the link below is recognised as showing this
  // very image, which works only when the address is trimmed before the comparison.
  cell.ImageUrl = QStringLiteral(" https://x/logo.png ");
  cell.ImageHeight = 40;
  const QString link = QStringLiteral("<a href=\"https://x\"><img src=\"https://x/logo.png\" height=\"40\"></a>");
  TRecordingFlowContext ctx;
  // The accepted case has to come first, because it is the one in which no check ends the rule
  // early. That is why the recorded calls contain the full list of markers compared next.
  EXPECT_TRUE(IsStructuredImageOnlyCell(ctx, cell, QString(), false, link));
  // The markers are asked in the order of the rule.
  const QStringList markers = ctx.Calls.filter(QStringLiteral("CountHtmlMarker:"));
  EXPECT_EQ(markers, (QStringList{"CountHtmlMarker:background-image", "CountHtmlMarker:<img", "CountHtmlMarker:<a",
                                  "CountHtmlMarker:<p", "CountHtmlMarker:<h1", "CountHtmlMarker:<h2",
                                  "CountHtmlMarker:<h3", "CountHtmlMarker:<h4", "CountHtmlMarker:<h5",
                                  "CountHtmlMarker:<h6", "CountHtmlMarker:<button", "CountHtmlMarker:<input",
                                  "CountHtmlMarker:<br"}));

  // Each row changes one thing about the accepted link. Height and padding compare with the cell:
  // 90 is above the image's 40, and 20 px of padding beyond the cell's 0 matters only when
  // structured markup is preferred. One line break is tolerated and two are not. Image runs are
  // compared ignoring case and blank text runs are skipped, so the matching run passes, while a
  // caption or another picture rejects.
  struct {
    const char *What;
    QString Structured;
    QString Text;
    bool Prefer;
    std::function<void(THtmlLayoutCell &)> Change;
    bool ImageOnly;
  } cases[] = {
      {"blank structured", QStringLiteral("  "), {}, false, {}, false},
      {"background image", QStringLiteral("<div style=\"background-image:url(b)\">") + link, {}, false, {}, false},
      {"taller wrapper", QStringLiteral("<td height=\"90\">") + link + "</td>", {}, false, {}, false},
      {"padded wrapper preferred", QStringLiteral("<td style=\"padding:20px\">") + link, {}, true, {}, false},
      {"padded wrapper not preferred", QStringLiteral("<td style=\"padding:20px\">") + link, {}, false, {}, true},
      {"other image", QStringLiteral("<a><img src=\"other.png\"></a>"), {}, false, {}, false},
      {"text", link, QStringLiteral("Logo"), false, {}, false},
      {"two images", link + "<img src=y>", {}, false, {}, false},
      {"three links", QStringLiteral("<a></a><a></a>") + link, {}, false, {}, false},
      {"paragraph", QStringLiteral("<p>") + link, {}, false, {}, false},
      {"heading", QStringLiteral("<h3>") + link, {}, false, {}, false},
      {"button", link + "<button>", {}, false, {}, false},
      {"two breaks", link + "<br><br>", {}, false, {}, false},
      {"one break", link + "<br>", {}, false, {}, true},
      {"no image url", link, {}, false, [](THtmlLayoutCell &c) { c.ImageUrl.clear(); }, false},
      {"matching image run", link, {}, false,
       [](THtmlLayoutCell &c) {
         c.Runs << CellFlowTestRun(THtmlLayoutRunKind::mlrText, QStringLiteral(" "))
                << CellFlowTestRun(THtmlLayoutRunKind::mlrImage, {}, QStringLiteral("HTTPS://X/LOGO.PNG"));
       },
       true},
      {"text run", link, {}, false,
       [](THtmlLayoutCell &c) {
         c.Runs << CellFlowTestRun(THtmlLayoutRunKind::mlrImage, {}, QStringLiteral("https://x/logo.png"))
                << CellFlowTestRun(THtmlLayoutRunKind::mlrText, QStringLiteral("caption"));
       },
       false},
      {"other image run", link, {}, false,
       [](THtmlLayoutCell &c) { c.Runs << CellFlowTestRun(THtmlLayoutRunKind::mlrImage, {}, QStringLiteral("o.png")); },
       false},
  };
  for (const auto &c : cases) {
    THtmlLayoutCell changed = cell;
    // Rows without a change hold an empty std::function, and calling one would throw
    // bad_function_call.
    if (c.Change)
      c.Change(changed);
    TRecordingFlowContext fresh;
    EXPECT_EQ(IsStructuredImageOnlyCell(fresh, changed, c.Text, c.Prefer, c.Structured), c.ImageOnly) << c.What;
  }
}

// The viewer's counts are added without overflow: two huge heading counts still count as headings.
TEST(CellFlowRules, ImageOnlyHeadingCountsDoNotOverflow)
{
  // Answers INT_MAX for the heading markers and leaves the other counts to the base class, so
  // headings are the sole reason to reject. Added as plain 32-bit ints, two such counts would
  // typically wrap to -2 and look like no headings.
  class THugeCounts : public TRecordingFlowContext {
  public:
    int CountHtmlMarker(const QString &AHtml, const QString &AMarker, int AStopAfter) override
    {
      if (AMarker.startsWith(QStringLiteral("<h")))
        return std::numeric_limits<int>::max();
      return TRecordingFlowContext::CountHtmlMarker(AHtml, AMarker, AStopAfter);
    }
  } ctx;
  THtmlLayoutCell cell;
  cell.ImageUrl = QStringLiteral("logo.png");
  EXPECT_FALSE(IsStructuredImageOnlyCell(ctx, cell, QString(), false, QStringLiteral("<a><img src=\"logo.png\"></a>")));
}

// ---- Flow fragments ----

TEST(CellFlowFragments, TextOnlyAsksTheKeyAtFAndCachesTheList)
{
  TCellFlowCacheScope scope;
  TRecordingFlowContext ctx;
  ctx.Salt = QStringLiteral("text-only");
  THtmlLayoutCell cell = CellFlowTestTextCell(QStringLiteral("Hello"));
  cell.Runs << CellFlowTestRun(THtmlLayoutRunKind::mlrText, QStringLiteral("Hello"));
  const THtmlCellFlowFragmentsRef f = BuildCellFlowFragments(ctx, cell, QStringLiteral("  "), QImage(), 30);
  // T falls back to the cell's text; a non-presentational cell flows at max(W, 60).
  ASSERT_EQ(CellFlowTestKinds(*f), QList<THtmlCellFragmentKind>{mcfText});
  EXPECT_EQ((*f)[0].Text, QStringLiteral("Hello"));
  EXPECT_EQ((*f)[0].Height, 20);
  EXPECT_EQ(ctx.ParagraphWidths, std::vector<float>{60});
  ASSERT_EQ(ctx.HeightKeys.size(), 1);
  // The display part hashes the text after the fallback, not the blank string passed in, so the
  // key says what is really shown. Comparing with a list of exactly one key also shows that the
  // build stored a single entry.
  const QString key = QStringLiteral("cell-flow|") + ctx.HeightKeys[0] + QStringLiteral("|display=") +
                      CellFlowTestMd5(QStringLiteral("Hello"));
  EXPECT_EQ(CellFlowCacheKeysByRecency(), std::vector<QString>{key});
  // The digest is written out as a literal, so the test does not depend only on its own hash
  // helper agreeing with the code.
  EXPECT_EQ(key.right(32), QStringLiteral("8b1a9953c4611296a827abf8c47804d7"));
  // A second build is a hit: the same shared list, nothing measured again.
  const THtmlCellFlowFragmentsRef again = BuildCellFlowFragments(ctx, cell, QString(), QImage(), 30);
  // Compares the pointers, not the contents. This call passes an empty string where the first
  // passed blanks; both fall back to the cell's text and so reach the same key and the same list.
  EXPECT_EQ(again.get(), f.get());
  EXPECT_EQ(ctx.ParagraphWidths.size(), 1u);
}

TEST(CellFlowFragments, FlowWidthByCellKind)
{
  TCellFlowCacheScope scope;
  // The lower bound of the flow width depends on two things: 60 for a cell outside presentation
  // tables, and inside them 16 with structured markup or 24 without. A width of 100 is above the
  // bound and stays, and NaN counts as 0 and ends at the bound of 16.
  struct {
    bool Presentation;
    QString Structured;
    float W, F;
  } cases[] = {{true, QStringLiteral("<div>x</div>"), 10, 16}, {true, QString(), 10, 24},
               {false, QStringLiteral("<div>x</div>"), 10, 60}, {false, QString(), 100, 100},
               {true, QStringLiteral("<div>x</div>"), CellFlowTestNaN, 16}};
  int index = 0;
  for (const auto &c : cases) {
    TRecordingFlowContext ctx;
    // A separate Salt keeps the rows from finding each other's cached fragments. A hit measures
    // nothing, so ParagraphWidths would stay empty. The index is raised here already, so the
    // failure messages below number the rows from 1.
    ctx.Salt = QString::number(index++);
    ctx.Structured = c.Structured;
    const THtmlLayoutCell cell = CellFlowTestTextCell(QStringLiteral("Text"), c.Presentation);
    BuildCellFlowFragments(ctx, cell, QString(), QImage(), c.W);
    ASSERT_FALSE(ctx.ParagraphWidths.empty());
    EXPECT_EQ(ctx.ParagraphWidths[0], c.F) << index;
    if (!c.Structured.isEmpty()) {
      // Nested HTML is measured once and at the same flow width as the text, so both fragments
      // break their lines for the same column.
      EXPECT_EQ(ctx.NestedWidths, std::vector<float>{c.F}) << index;
    }
  }
}

TEST(CellFlowFragments, ContentMixes)
{
  TCellFlowCacheScope scope;
  const QString url = QStringLiteral("https://x/pic.png");
  const QString table = QStringLiteral("<table><tr><td>Offer</td></tr></table>");
  // The rows show what stands for what. Without preference, image, runs and markup are all
  // stacked. Preferred markup replaces the runs, and also the image when it contains the image's
  // address; if it does not, the image keeps a fragment of its own. Markup that is merely a link
  // around the picture is dropped in favour of the image, although it was preferred.
  struct {
    const char *What;
    QString Structured;
    bool Prefer;
    bool Runs;
    QString Text;
    QList<THtmlCellFragmentKind> Kinds;
  } cases[] = {
      {"image and caption", {}, false, false, QStringLiteral("Caption"), {mcfImage, mcfText}},
      {"image, runs and structured", table, false, true, QStringLiteral("Caption"), {mcfImage, mcfText, mcfNested}},
      {"preferred structured holding the image", QStringLiteral("<img src=\"") + url + "\">" + table, true, true,
       QStringLiteral("Caption"), {mcfNested}},
      {"preferred structured without the image", table, true, true, QStringLiteral("Caption"), {mcfImage, mcfNested}},
      {"link around the only image", QStringLiteral("<a href=\"l\"><img src=\"") + url + "\"></a>", true, false, {},
       {mcfImage}},
      {"image only", {}, false, false, {}, {mcfImage}},
  };
  int index = 0;
  for (const auto &c : cases) {
    TRecordingFlowContext ctx;
    ctx.Salt = QString::number(index++);
    ctx.Structured = c.Structured;
    ctx.PreferStructured = c.Prefer;
    THtmlLayoutCell cell = CellFlowTestTextCell(c.Text);
    cell.ImageUrl = url;
    cell.ImageHeight = 100;
    if (c.Runs)
      cell.Runs << CellFlowTestRun(THtmlLayoutRunKind::mlrText, c.Text);
    const THtmlCellFlowFragmentsRef f = BuildCellFlowFragments(ctx, cell, c.Text, QImage(), 200);
    EXPECT_EQ(CellFlowTestKinds(*f), c.Kinds) << c.What;
    for (const THtmlCellFlowFragment &fragment : *f) {
      if (fragment.Kind == mcfNested) {
        // The nested fragment carries the markup after the context has wrapped it, not the raw
        // structured string. Whoever draws or measures the fragment has to use this text, or it
        // would lose what the wrapper adds.
        EXPECT_EQ(fragment.Text, QStringLiteral("<div data-inherit>") + c.Structured + "</div>") << c.What;
      }
      if (fragment.Kind == mcfImage) {
        EXPECT_TRUE(fragment.Text.isEmpty()) << c.What;
      }
    }
  }
}

// The layout writes a plain text cell's markup with its source-id markers; that is the text the
// runs already show, and stacked twice the cell grew by the gap between the two fragments.
TEST(CellFlowFragments, MarkedPlainTextIsNotStackedTwice)
{
  TCellFlowCacheScope scope;
  const QString mark = QStringLiteral("<!--kivmail-layout-text-source-id=");
  // Three outcomes are possible. Text alone means the runs show the same words and the markup adds
  // no layout. Nested alone means the markup is one block with a box of its own, such as a
  // background, border, width or class, and replaces the runs. Both together mean the markup holds
  // something that is neither, such as a list, a picture, a float or a damaged marker, and is kept
  // beside the runs.
  struct {
    const char *What;
    QString Structured;
    // Without runs the cell gets no text either, as its construction below shows. Nothing could
    // then stand for the markup, so even plain marked text has to stay as a nested fragment or the
    // words would disappear.
    bool Runs;
    QList<THtmlCellFragmentKind> Kinds;
  } cases[] = {
      {"text behind a marker", mark + "5-->First line", true, {mcfText}},
      {"two markers", mark + "5-->First " + mark + "6-->line", true, {mcfText}},
      {"marker in capitals", QStringLiteral("<!--KIVMAIL-LAYOUT-TEXT-SOURCE-ID=5-->First line"), true, {mcfText}},
      {"plain text", QStringLiteral("First line"), true, {mcfText}},
      // Inline formats the runs carry themselves: the words would show twice.
      {"bold run", QStringLiteral("<b>First</b> line"), true, {mcfText}},
      {"styled span and link", mark + "5--><span style=\"color:#c00; display: inline\"><a href=\"x\">First</a></span> line",
       true, {mcfText}},
      {"inline markup without runs", QStringLiteral("<b>First</b> line"), false, {mcfNested}},
      // One plain block around the words: the runs stand for it (its edge margins became the
      // cell's paddings), also blocks inside blocks as a mail builder's text column writes them.
      {"paragraph", QStringLiteral("<p>First line</p>"), true, {mcfText}},
      {"text column", mark + "4--><div style=\"font-family:Arial;font-size:15px;line-height:22px;text-align:left;"
                             "color:#2b2b2b;margin:0 auto;border:0;background:transparent\"><p style=\"display:block\">"
                             + mark + "5-->First <b>line</b></p></div>",
       true, {mcfText}},
      {"heading", QStringLiteral("<H2 style='margin:0'>First line</H2>"), true, {mcfText}},
      // A block that paints or sizes a box of its own: its layout stands for the words instead.
      {"block with a background", QStringLiteral("<div style=\"background:#eef\">First line</div>"), true, {mcfNested}},
      {"block with a border", QStringLiteral("<p style='border-left: 3px solid #c00'>First line</p>"), true, {mcfNested}},
      {"block with a width", QStringLiteral("<div style=\"max-width:200px\"><p>First line</p></div>"), true,
       {mcfNested}},
      {"block with a class", QStringLiteral("<div class=\"box\">First line</div>"), true, {mcfNested}},
      {"block box without runs", QStringLiteral("<div style=\"background:#eef\">First line</div>"), false, {mcfNested}},
      // Markup the runs cannot show keeps its own layout.
      {"list", QStringLiteral("<ul><li>First line</li></ul>"), true, {mcfText, mcfNested}},
      {"quote", QStringLiteral("<blockquote>First line</blockquote>"), true, {mcfText, mcfNested}},
      {"flex block", QStringLiteral("<div style=\"display:flex\">First line</div>"), true, {mcfText, mcfNested}},
      {"line break", QStringLiteral("First<br>line"), true, {mcfText}},
      {"picture", QStringLiteral("First <img src=\"a.png\"> line"), true, {mcfText, mcfNested}},
      {"inline-block span", QStringLiteral("<span style=\"display:inline-block\">First line</span>"), true,
       {mcfText, mcfNested}},
      {"floated span", QStringLiteral("<span style='float:left'>First line</span>"), true, {mcfText, mcfNested}},
      {"unclosed tag", QStringLiteral("<b class=\"x First line"), true, {mcfText, mcfNested}},
      {"marker without a number", mark + "x-->First line", true, {mcfText, mcfNested}},
      {"unclosed marker", mark + "5 First line", true, {mcfText, mcfNested}},
      {"other comment", QStringLiteral("<!-- note -->First line"), true, {mcfText, mcfNested}},
      {"no text fragment to stand for it", mark + "5-->First line", false, {mcfNested}},
  };
  int index = 0;
  for (const auto &c : cases) {
    TRecordingFlowContext ctx;
    ctx.Salt = QString::number(index++);
    ctx.Structured = c.Structured;
    THtmlLayoutCell cell = CellFlowTestTextCell(c.Runs ? QStringLiteral("First line") : QString(), true);
    if (c.Runs)
      cell.Runs << CellFlowTestRun(THtmlLayoutRunKind::mlrText, QStringLiteral("First line"));
    const THtmlCellFlowFragmentsRef f = BuildCellFlowFragments(ctx, cell, cell.Text, QImage(), 200);
    EXPECT_EQ(CellFlowTestKinds(*f), c.Kinds) << c.What;
    // A single fragment has no neighbour, so the sum must equal its own height. Text and nested
    // HTML together would add a gap of 1 px and the second height.
    if (f->size() == 1) {
      EXPECT_EQ(SumCellFlowHeight(*f), f->front().Height) << c.What;
    }
  }
}

TEST(CellFlowFragments, ImageSizedByWTextByFAndCapped)
{
  TCellFlowCacheScope scope;
  TRecordingFlowContext ctx;
  // The context answers 300 for the image and the cell allows 250, so the cap shows in the
  // fragment's height. The outer width of 10 lies below the flow width of 24, which makes it
  // visible which of the two a call received.
  ctx.ImageHeight = 300;
  THtmlLayoutCell cell = CellFlowTestTextCell(QStringLiteral("Caption"), true);
  cell.ImageUrl = QStringLiteral("pic.png");
  cell.ImageMaxWidthPx = 100;
  cell.ImageMaxHeightPx = 250;
  const THtmlCellFlowFragmentsRef f = BuildCellFlowFragments(ctx, cell, QString(), QImage(), 10);
  ASSERT_EQ(CellFlowTestKinds(*f), (QList<THtmlCellFragmentKind>{mcfImage, mcfText}));
  EXPECT_EQ((*f)[0].Height, 250);                            // capped by the maximum height
  EXPECT_EQ(ctx.ImageWidthArgs, (std::vector<float>{10, 10}));  // W, not F
  EXPECT_EQ(ctx.ImageContentArgs, std::vector<float>{110});
  EXPECT_EQ(ctx.ImageConstrainArgs, std::vector<bool>{true});
  EXPECT_EQ(ctx.ParagraphWidths, std::vector<float>{24});   // F of a presentational cell
  // The plain text became one run of a copy without text.
  ASSERT_EQ(ctx.ParagraphRuns.size(), 1u);
  // The measurement gets text in one form only. Runs made from the plain text come with a cell
  // copy whose Text is empty, so the words cannot be measured twice.
  ASSERT_EQ(ctx.ParagraphRuns[0].size(), 1);
  EXPECT_EQ(ctx.ParagraphRuns[0][0].Text, QStringLiteral("Caption"));
  EXPECT_TRUE(ctx.ParagraphCellTexts[0].isEmpty());
  // The two positions must be adjacent: the width hint is asked directly before the content width,
  // with no other recorded call between them.
  EXPECT_EQ(ctx.Calls.indexOf("ResolveCellImageWidthHint") + 1, ctx.Calls.indexOf("ResolveCellImageContentWidth"));
}

TEST(CellFlowFragments, BitmapKeySpacersBareCellsAndContextNonsense)
{
  TCellFlowCacheScope scope;
  {
    TRecordingFlowContext ctx;
    QImage bitmap(4, 3, QImage::Format_ARGB32);
    // A QImage built from a size has uninitialised pixels. Filling it gives the bitmap a defined
    // content, so whatever is derived from it is the same on each run.
    bitmap.fill(0);
    THtmlLayoutCell cell = CellFlowTestTextCell(QStringLiteral("x"));
    BuildCellFlowFragments(ctx, cell, QString(), bitmap, 100);
    // A bitmap switches to the other key function instead of adding a second key. A list built for
    // a bitmap is therefore stored under a different name than one built without it.
    EXPECT_TRUE(ctx.Calls.contains("MakeCellHeightWithBitmapKey"));
    EXPECT_FALSE(ctx.Calls.contains("MakeCellHeightKey"));
    ASSERT_EQ(CellFlowCacheKeysByRecency().size(), 1u);
    EXPECT_TRUE(CellFlowCacheKeysByRecency()[0].startsWith(QStringLiteral("cell-flow|fake-bmp|")));
  }
  {
    TRecordingFlowContext ctx;
    ctx.Spacer = true;
    // The result is dereferenced at once, so a cell that produces no fragments still has to return
    // a list, an empty one, and not a null reference. Spacer and bare cells both leave before a
    // key is requested, hence the checks for empty HeightKeys.
    EXPECT_TRUE(BuildCellFlowFragments(ctx, CellFlowTestTextCell(QStringLiteral("x")), QString(), QImage(), 100)->empty());
    EXPECT_TRUE(ctx.HeightKeys.isEmpty());
    TRecordingFlowContext bare;
    THtmlLayoutCell b;
    b.TableIsPresentation = true;
    EXPECT_TRUE(BuildCellFlowFragments(bare, b, QString(), QImage(), 100)->empty());
    EXPECT_TRUE(bare.HeightKeys.isEmpty());
  }
  {
    // Heights the context answers as NaN, infinite or negative count as 0 or are clamped.
    TRecordingFlowContext ctx;
    ctx.Salt = QStringLiteral("nonsense");
    ctx.ImageHeight = CellFlowTestNaN;
    ctx.ParagraphsHeight = -30;
    ctx.NestedHeight = CellFlowTestInf;
    ctx.Structured = QStringLiteral("<div>n</div>");
    THtmlLayoutCell cell = CellFlowTestTextCell(QStringLiteral("x"));
    cell.ImageUrl = QStringLiteral("p.png");
    const THtmlCellFlowFragmentsRef f = BuildCellFlowFragments(ctx, cell, QString(), QImage(), 100);
    // Useless heights do not remove a fragment: image, text and nested HTML are all still listed,
    // each with height 0. The ASSERT guards the index accesses that follow.
    ASSERT_EQ(f->size(), 3u);
    EXPECT_EQ((*f)[0].Height, 0);
    EXPECT_EQ((*f)[1].Height, 0);
    EXPECT_EQ((*f)[2].Height, 0);
  }
}

TEST(CellFlowFragments, DiagnosticsOnlyWhenEnabledWithTheUrlCut)
{
  TCellFlowCacheScope scope;
  // The address is 310 characters long, 10 for the start and 300 for the filler, so the cut at 180
  // is visible. Because the lines are compared at their end, an uncut address would fail the
  // check.
  const QString url = QStringLiteral("https://x/") + QString(300, u'u');
  const auto run = [&](const QString &ASalt) {
    TRecordingFlowContext ctx;
    ctx.Salt = ASalt;
    ctx.Structured = QStringLiteral("<a href=\"l\"><img src=\"") + url + "\"></a>";
    THtmlLayoutCell cell;
    cell.ImageUrl = url;
    BuildCellFlowFragments(ctx, cell, QString(), QImage(), 200);
    return ctx.Calls.filter(QStringLiteral("CountHtmlMarker:")).size();
  };
  const qsizetype quietMarkers = run(QStringLiteral("quiet"));
  // The capture is created after the quiet run, so that run has no sink and serves as the
  // baseline. The second run uses another Salt, since a cached list would skip the decision and
  // log nothing.
  TCellFlowLogCapture log;
  const qsizetype loudMarkers = run(QStringLiteral("loud"));
  EXPECT_GT(loudMarkers, quietMarkers);  // the diagnostic counts are only taken when logging
  ASSERT_EQ(log.Lines.size(), 2);
  EXPECT_TRUE(log.Lines[0].startsWith(QStringLiteral("structured-image-flow directOnly=True preferStructured=False runs=0")));
  EXPECT_TRUE(log.Lines[0].contains(QStringLiteral(" images=1 anchors=1 tables=0 rows=0 cells=0 image=")));
  EXPECT_TRUE(log.Lines[1].startsWith(QStringLiteral("cell-flow suppress structured image htmlLen=")));
  for (const QString &line : log.Lines)
    EXPECT_TRUE(line.endsWith(QStringLiteral("image=") + url.left(180))) << line.toStdString();
}

// ---- Heights ----

TEST(CellFlowHeight, EdgeCasesInBothModes)
{
  TCellFlowCacheScope scope;
  QImage bitmap(2, 2, QImage::Format_ARGB32);
  bitmap.fill(0);
  // Measures one cell first without and then with the bitmap; the braces guarantee this order.
  // Both calls share the context, so the checks on keys and cache stores cover the two modes
  // together.
  const auto both = [&](const THtmlLayoutCell &ACell, TRecordingFlowContext &ACtx, float AWidth = 200) {
    return std::pair<float, float>{MeasureCellFlowHeight(ACtx, ACell, AWidth),
                                   MeasureCellFlowHeightWithBitmap(ACtx, ACell, bitmap, AWidth)};
  };
  {
    // A presentational cell without content, chrome or images: 0 in both modes, nothing cached.
    TRecordingFlowContext ctx;
    THtmlLayoutCell bare;
    bare.TableIsPresentation = true;
    EXPECT_EQ(both(bare, ctx), (std::pair<float, float>{0, 0}));
    EXPECT_TRUE(ctx.HeightKeys.isEmpty());
    EXPECT_EQ(ctx.MeasureCacheStores, 0);
  }
  {
    // Empty and not presentational: at least 20 with a bitmap, 0 without (blank).
    TRecordingFlowContext ctx;
    // Both modes store heights in this block and the next ones, so each cell gets its own context
    // and Salt. Otherwise a height from the block before could answer for a cell that was meant to
    // be measured.
    ctx.Salt = QStringLiteral("empty");
    THtmlLayoutCell empty;
    EXPECT_EQ(both(empty, ctx), (std::pair<float, float>{0, 20}));
    THtmlLayoutCell padded;
    padded.PaddingTop = 3;
    padded.PaddingBottom = 4;
    TRecordingFlowContext ctx2;
    ctx2.Salt = QStringLiteral("padded");
    EXPECT_EQ(both(padded, ctx2), (std::pair<float, float>{9, 20}));  // 7 + 2 without; max(7, 20) with
    THtmlLayoutCell lined = padded;
    lined.LineHeight = 15;
    TRecordingFlowContext ctx3;
    ctx3.Salt = QStringLiteral("lined");
    // The line height acts as a minimum for the blank cell and is not added to the paddings: 7 + 2
    // gives 9, which is raised to 15, not to 22.
    EXPECT_EQ(both(lined, ctx3).first, 15);
  }
  {
    // Spacer cells: max(HeightPx, vertical paddings), not cached.
    TRecordingFlowContext ctx;
    ctx.Spacer = true;
    THtmlLayoutCell spacer;
    spacer.HeightPx = 5;
    spacer.PaddingTop = 4;
    spacer.PaddingBottom = 3;
    // The paddings 4 + 3 exceed the fixed height of 5, so 7 wins. Neither the 2 px of a
    // non-presentational cell nor the bitmap minimum of 20 applies to a spacer.
    EXPECT_EQ(both(spacer, ctx), (std::pair<float, float>{7, 7}));
    EXPECT_EQ(ctx.MeasureCacheStores, 0);
  }
  {
    // Text: fragments + paddings + 2 outside presentation tables; HeightPx is a minimum.
    TRecordingFlowContext ctx;
    ctx.Salt = QStringLiteral("text");
    THtmlLayoutCell cell = CellFlowTestTextCell(QStringLiteral("Hello"));
    cell.PaddingTop = 5;
    cell.PaddingBottom = 5;
    // The text counts 20 and the paddings 10. Without a bitmap 2 px are added, which gives 32;
    // with one the result stays at 30. The later changes to the same cell reuse this context, so
    // presentation flag and fixed height must be part of the key, or the cached 32 would come
    // back.
    EXPECT_EQ(MeasureCellFlowHeight(ctx, cell, 200), 32);
    EXPECT_EQ(MeasureCellFlowHeightWithBitmap(ctx, cell, bitmap, 200), 30);
    cell.TableIsPresentation = true;
    EXPECT_EQ(MeasureCellFlowHeight(ctx, cell, 200), 30);
    cell.HeightPx = 44;
    EXPECT_EQ(MeasureCellFlowHeight(ctx, cell, 200), 44);
  }
  {
    // A lone image with a line height: at least the line height plus the vertical insets.
    TRecordingFlowContext ctx;
    ctx.ImageHeight = 10;
    THtmlLayoutCell cell;
    cell.TableIsPresentation = true;
    cell.ImageUrl = QStringLiteral("p.png");
    cell.LineHeight = 24;
    cell.PaddingTop = 2;
    EXPECT_EQ(MeasureCellFlowHeight(ctx, cell, 200), 26);
  }
}

TEST(CellFlowHeight, InsetsPercentPaddingsAndInlineChrome)
{
  TCellFlowCacheScope scope;
  TRecordingFlowContext ctx;
  THtmlLayoutCell cell = CellFlowTestTextCell(QStringLiteral("Go"));
  cell.PaddingLeftPercent = 10;  // 30 px of 300
  cell.PaddingRight = 10;
  // The percent padding resolves to 30 and the fixed one is 10, so 260 px remain for the text.
  // Horizontal insets change the width but not the sum of the height, which stays at 20 + 2.
  EXPECT_EQ(MeasureCellFlowHeight(ctx, cell, 300), 22);
  EXPECT_EQ(ctx.ParagraphWidths.back(), 260);
  // The keys name the cell with its percent paddings resolved.
  ASSERT_FALSE(ctx.HeightKeys.isEmpty());

  THtmlLayoutCell chrome = CellFlowTestTextCell(QStringLiteral("Button"));
  chrome.HasInlineChrome = true;
  chrome.PaddingLeft = 100;  // ignored with inline chrome
  chrome.BorderWidth = 2;
  chrome.BorderEdges = HtmlAllBorderEdges;
  chrome.InlineChromeOuterInsetLeft = 5;
  chrome.InlineChromeOuterInsetRight = 5;
  chrome.InlineChromePaddingLeft = 20;
  chrome.InlineChromePaddingRight = 20;
  chrome.InlineChromeOuterInsetTop = 3;
  chrome.InlineChromeOuterInsetBottom = 3;
  chrome.InlineChromePaddingTop = 8;
  chrome.InlineChromePaddingBottom = 8;
  TRecordingFlowContext ctx2;
  // V = 2 + 3 + 3 + 8 + 8 + 2 = 26; h = 20 + 26 + 2.
  EXPECT_EQ(MeasureCellFlowHeight(ctx2, chrome, 300), 48);
  // The 54 are both borders (2 + 2), the outer insets (5 + 5) and the chrome's paddings (20 + 20).
  // Had the cell's own left padding of 100 been counted, just 146 px would remain instead of 246.
  EXPECT_EQ(ctx2.ParagraphWidths.back(), 300 - 54);
  chrome.HeightPx = 60;  // with chrome: insets + HeightPx is a minimum
  TRecordingFlowContext ctx3;
  ctx3.Salt = QStringLiteral("chrome-height");
  // max(20 + 26, 3 + 3 + 60) + 2: the chrome minimum comes before the 2 px of a non-presentational cell.
  EXPECT_EQ(MeasureCellFlowHeight(ctx3, chrome, 300), 68);
}

TEST(CellFlowHeight, MeasureCacheAndNonFiniteNumbers)
{
  TCellFlowCacheScope scope;
  TRecordingFlowContext ctx;
  THtmlLayoutCell cell = CellFlowTestTextCell(QStringLiteral("Hello"));
  const float first = MeasureCellFlowHeight(ctx, cell, 200);
  ASSERT_EQ(ctx.MeasureCacheStores, 1);
  // Changing the answer after the first measurement makes a hit visible: a new measurement would
  // return a height based on 99 instead of the stored one.
  ctx.ParagraphsHeight = 99;  // a hit does not measure again
  EXPECT_EQ(MeasureCellFlowHeight(ctx, cell, 200), first);
  EXPECT_EQ(ctx.MeasureCacheStores, 1);
  // Writes directly into the context's cache under the last key, so the next call finds the broken
  // value there. What comes back from the cache has to be cleaned just like a fresh measurement.
  ctx.MeasureCache[ctx.HeightKeys.back()] = CellFlowTestNaN;
  EXPECT_EQ(MeasureCellFlowHeight(ctx, cell, 200), 0);  // a cached NaN reads as 0
  ctx.MeasureCache[ctx.HeightKeys.back()] = -8;
  EXPECT_EQ(MeasureCellFlowHeight(ctx, cell, 200), 0);

  // Non-finite numbers of the cell count as 0.
  TRecordingFlowContext ctx2;
  ctx2.Salt = QStringLiteral("nonfinite");
  THtmlLayoutCell odd = CellFlowTestTextCell(QStringLiteral("Hello"));
  odd.PaddingTop = CellFlowTestNaN;
  odd.PaddingBottom = CellFlowTestInf;
  odd.PaddingLeftPercent = CellFlowTestInf;
  odd.HeightPx = CellFlowTestInf;
  odd.FontSize = CellFlowTestNaN;
  odd.MaxWidthPx = -CellFlowTestInf;
  const float h = MeasureCellFlowHeight(ctx2, odd, CellFlowTestNaN);
  // What remains is 20 for the text plus the 2 px outside presentation tables. The paddings, the
  // fixed height and the percent value drop out as 0, and the NaN width ends at the flow width's
  // lower bound of 60.
  EXPECT_EQ(h, 22);
  EXPECT_EQ(ctx2.ParagraphWidths.back(), 60);
  // Huge finite numbers saturate instead of overflowing.
  TRecordingFlowContext ctx3;
  ctx3.Salt = QStringLiteral("huge");
  // Three values of 3e38 add up to 9e38, beyond the float maximum of about 3.4e38. A plain float
  // sum would become infinite, so the result has to be held in range while it still stays large.
  ctx3.ParagraphsHeight = 3e38f;
  THtmlLayoutCell huge = CellFlowTestTextCell(QStringLiteral("Hello"));
  huge.PaddingTop = 3e38f;
  huge.PaddingBottom = 3e38f;
  const float big = MeasureCellFlowHeight(ctx3, huge, 3e38f);
  EXPECT_TRUE(std::isfinite(big));
  EXPECT_GT(big, 1e38f);
}

// Heights a caller keeps are asked for before the height key is made and told every height found
// or measured without a bitmap, with the cell as its key names it (percent paddings resolved);
// the bitmap variant goes by its key alone.
TEST(CellFlowHeight, KeptHeightsComeBeforeTheKey)
{
  // Plays a caller that remembers heights itself. While Answering is false it refuses and fills
  // the ticket; the measurement must later hand that same ticket back together with the height.
  // Putting the width in A and the top padding in B lets the test see which cell and width the
  // height was stored for.
  class TKeepingContext : public TRecordingFlowContext {
  public:
    std::vector<std::pair<float, float>> Kept;  // width, height
    std::vector<float> KeptPaddingTops;
    std::vector<float> AskedPaddingTops;
    bool Answering = false;
    float Answer = 0;
    bool FindKeptCellHeight(const THtmlLayoutCell &ACell, float AWidth, float &AHeight,
                            THtmlCellHeightTicket &ATicket) override
    {
      Calls << QStringLiteral("FindKeptCellHeight");
      AskedPaddingTops.push_back(ACell.PaddingTop);
      if (!Answering) {
        // The ticket carries what the keeping needs: here the width and the padding asked with.
        ATicket = THtmlCellHeightTicket{uint64_t(AWidth), uint64_t(ACell.PaddingTop), true};
        return false;
      }
      AHeight = Answer;
      return true;
    }
    void KeepCellHeight(const THtmlCellHeightTicket &ATicket, float AHeight) override
    {
      Kept.push_back({float(ATicket.A), AHeight});
      KeptPaddingTops.push_back(float(ATicket.B));
    }
  };
  TCellFlowCacheScope scope;
  TKeepingContext ctx;
  ctx.Salt = QStringLiteral("kept");
  THtmlLayoutCell cell = CellFlowTestTextCell(QStringLiteral("Hello"));
  cell.PaddingTopPercent = 10;
  const float measured = MeasureCellFlowHeight(ctx, cell, 200);
  ASSERT_EQ(ctx.Kept.size(), 1u);
  EXPECT_EQ(ctx.Kept[0], std::make_pair(200.0f, measured));
  EXPECT_EQ(ctx.KeptPaddingTops[0], 20);  // 10 % of 200
  // The kept height is asked directly before the key is made. That order is the point of the
  // mechanism: when the caller has the height, the work of building a key is not needed.
  EXPECT_EQ(ctx.Calls.indexOf(QStringLiteral("FindKeptCellHeight")), ctx.Calls.indexOf(QStringLiteral("MakeCellHeightKey")) - 1);
  // A height found in the measure cache is kept too.
  ctx.Calls.clear();
  // Answering is still false, so the caller refuses again and the height comes from the measure
  // cache. It is reported a second time, which lets a caller that has lost its copy get it back
  // without a new measurement.
  EXPECT_EQ(MeasureCellFlowHeight(ctx, cell, 200), measured);
  ASSERT_EQ(ctx.Kept.size(), 2u);
  EXPECT_EQ(ctx.Kept[1].second, measured);
  // A kept height answers without a key; a non-finite or negative one reads as 0.
  for (const auto &[kept, expected] : {std::pair{77.0f, 77.0f}, {CellFlowTestNaN, 0.0f}, {-5.0f, 0.0f}}) {
    ctx.Calls.clear();
    ctx.Answering = true;
    ctx.Answer = kept;
    EXPECT_EQ(MeasureCellFlowHeight(ctx, cell, 200), expected);
    EXPECT_FALSE(ctx.Calls.contains(QStringLiteral("MakeCellHeightKey")));
  }
  // The bitmap variant neither asks nor keeps.
  ctx.Calls.clear();
  ctx.Answering = false;
  QImage bitmap(40, 30, QImage::Format_ARGB32);
  bitmap.fill(Qt::red);
  MeasureCellFlowHeightWithBitmap(ctx, cell, bitmap, 200);
  EXPECT_FALSE(ctx.Calls.contains(QStringLiteral("FindKeptCellHeight")));
  EXPECT_TRUE(ctx.Calls.contains(QStringLiteral("MakeCellHeightWithBitmapKey")));
  // The count is still 2 after the three answered calls and the bitmap call. Heights the caller
  // supplied itself are not reported back to it, and bitmap heights are not reported at all.
  EXPECT_EQ(ctx.Kept.size(), 2u);
}

// ---- Positions ----

TEST(CellFlowLayout, FragmentsStackWithGapsAndVerticalAlignment)
{
  TCellFlowCacheScope scope;
  TRecordingFlowContext ctx;
  // The stack is 100 + 4 + 20 = 124 px high in a rectangle of 200, which leaves 76 px free:
  // nothing above for top, half of it (38) for middle and the whole of it for bottom.
  const THtmlCellFlowFragments flow{{mcfImage, {}, 100}, {mcfText, QStringLiteral("Caption"), 20}};
  const TRectF rect{10, 0, 210, 200};
  THtmlLayoutCell cell;
  struct {
    THtmlVerticalAlign Align;
    float Top;
  } cases[] = {{THtmlVerticalAlign::mvaTop, 0}, {THtmlVerticalAlign::mvaMiddle, 38}, {THtmlVerticalAlign::mvaBottom, 76}};
  for (const auto &c : cases) {
    cell.VerticalAlign = c.Align;
    const THtmlCellContentFragments f = LayoutCellContentFragments(ctx, cell, flow, rect);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].Rect, (TRectF{10, c.Top, 210, c.Top + 100}));
    EXPECT_EQ(f[1].Rect, (TRectF{10, c.Top + 104, 210, c.Top + 124}));  // 4 px below the image
    EXPECT_EQ(f[1].Text, QStringLiteral("Caption"));
    EXPECT_EQ(f[1].Kind, mcfText);
  }
  // A presentational cell spanning rows with structured HTML starts at the top unless bottom-aligned.
  cell.RowSpan = 2;
  cell.TableIsPresentation = true;
  cell.VerticalAlign = THtmlVerticalAlign::mvaMiddle;
  // The structured markup is what moves the middle alignment to the top here. Clearing it further
  // down, with row span and presentation flag unchanged, brings the offset of 38 back, while
  // bottom alignment keeps its 76 throughout.
  ctx.Structured = QStringLiteral("<table>");
  EXPECT_EQ(LayoutCellContentFragments(ctx, cell, flow, rect)[0].Rect.Top, 0);
  cell.VerticalAlign = THtmlVerticalAlign::mvaBottom;
  EXPECT_EQ(LayoutCellContentFragments(ctx, cell, flow, rect)[0].Rect.Top, 76);
  ctx.Structured.clear();
  cell.VerticalAlign = THtmlVerticalAlign::mvaMiddle;
  EXPECT_EQ(LayoutCellContentFragments(ctx, cell, flow, rect)[0].Rect.Top, 38);
}

TEST(CellFlowLayout, OverflowingAndBrokenRectanglesStayOrdered)
{
  TRecordingFlowContext ctx;
  THtmlLayoutCell cell;
  // With gaps the stack needs 30 + 1 + 30 + 4 = 65 px, more than the rectangles below offer, and
  // the last height is NaN. So cutting and the handling of unusable numbers are both exercised.
  const THtmlCellFlowFragments flow{{mcfText, {}, 30}, {mcfNested, {}, 30}, {mcfImage, {}, CellFlowTestNaN}};
  const TRectF rects[] = {{0, 0, 100, 40},
                          {0, 0, 100, 10},
                          {50, 40, 10, 0},  // turned over
                          {CellFlowTestNaN, 0, CellFlowTestInf, 20}};
  for (const TRectF &r : rects) {
    const THtmlCellContentFragments f = LayoutCellContentFragments(ctx, cell, flow, r);
    ASSERT_EQ(f.size(), 3u);
    for (const THtmlCellContentFragment &x : f) {
      // The comparisons also catch a NaN edge, since a comparison with NaN is false. A rectangle
      // turned over or built from non-finite edges must still give left before right and top
      // before bottom.
      EXPECT_LE(x.Rect.Left, x.Rect.Right);
      EXPECT_LE(x.Rect.Top, x.Rect.Bottom);
      EXPECT_TRUE(std::isfinite(x.Rect.Left) && std::isfinite(x.Rect.Right) && std::isfinite(x.Rect.Bottom));
    }
  }
  // In a 40 px rectangle: the text fills 0..30, the nested HTML starts 1 px below and is cut at
  // 40, the image starts 4 px further down with an empty rectangle.
  const THtmlCellContentFragments f = LayoutCellContentFragments(ctx, cell, flow, TRectF{0, 0, 100, 40});
  EXPECT_EQ(f[0].Rect, (TRectF{0, 0, 100, 30}));
  // The nested fragment would reach from 31 to 61 and is cut at 40. The next position continues
  // from the cut edge, not from 61, so the image starts at 40 + 4 = 44, below the rectangle, with
  // top and bottom equal.
  EXPECT_EQ(f[1].Rect, (TRectF{0, 31, 100, 40}));
  EXPECT_EQ(f[2].Rect, (TRectF{0, 44, 100, 44}));
}
