// Flex and display-table fallback markup: the fixed pieces, number and colour formats, tag
// injection, the flex row and column tables with their fit decision (which follows the installed
// text measurer), and the display-table rewrite with its refusals and escaping.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "html/layout/kivHtml.LayoutFallback.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "kernel_test_util.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

// Pairs one parsed document with one layout state, so that successive calls on a fixture share
// whatever the state has kept from earlier ones. A test that needs an answer free of earlier calls
// has to build a second fixture.
struct TFallbackFixture {
  kivLayoutTest::TViewDoc Doc;
  // Declared after Doc because it holds a pointer taken from Doc.Sheet: members are destroyed in
  // reverse order, so the state goes before the stylesheet it refers to.
  THtmlLayoutBuildState State;
  explicit TFallbackFixture(const QString &AHtml, float AWidth = 400) : Doc(AHtml, AWidth)
  {
    State.Stylesheet = Doc.Sheet.get();
    // The same width goes to the document and to the state. The fit decision compares the row with
    // this value, so a test flips the decision by passing a smaller AWidth.
    State.AvailableWidth = AWidth;
  }
  // AIndex counts the section elements from 0, which lets one document hold several cases. An
  // empty result means that the builder refused the element.
  QString Flex(int AIndex = 0)
  {
    const THtmlNode *c = Doc.Find(QStringLiteral("section"), AIndex);
    return BuildFlexFallbackTableHtml(c, Doc.StyleOf(c), State);
  }
  QString DisplayTable(const QString &ATag = QStringLiteral("section"))
  {
    const THtmlNode *e = Doc.Find(ATag);
    return BuildDisplayTableFallbackHtml(e, Doc.StyleOf(e), State);
  }
};

// A raw measurer of a fixed advance per character, to flip the fit decision.
class TFallbackWideMeasurer final : public IHtmlRawTextMeasurer {
public:
  explicit TFallbackWideMeasurer(float AFactor) : FFactor(AFactor) {}
  float RawTextWidth(const QString &AText, uint8_t, const QString &, float ASizePx) override
  {
    // Family and style flags are ignored, so expected widths can be worked out by hand: 21
    // characters at 10 px with factor 0.5 give 105 px.
    return float(AText.size()) * ASizePx * FFactor;
  }

private:
  float FFactor;
};

// Installs a measurer for the lifetime of the object and then puts back the one that was there.
// The installed measurer is shared by all callers, so without the restore a test would change the
// widths seen by the tests after it. Nested scopes must end in reverse order, which local
// variables do by themselves.
class TFallbackMeasurerScope {
public:
  explicit TFallbackMeasurerScope(std::shared_ptr<IHtmlRawTextMeasurer> AMeasurer)
      : FPrevious(SetHtmlRawTextMeasurer(std::move(AMeasurer)))
  {
  }
  ~TFallbackMeasurerScope() { SetHtmlRawTextMeasurer(FPrevious); }
  // A copy would restore the same previous measurer a second time, possibly while another scope is
  // still active.
  TFallbackMeasurerScope(const TFallbackMeasurerScope &) = delete;
  TFallbackMeasurerScope &operator=(const TFallbackMeasurerScope &) = delete;

private:
  std::shared_ptr<IHtmlRawTextMeasurer> FPrevious;
};

// %1 takes the justify-content value. Three items of 100 px and two gaps of 10 px need 320 px,
// which fits the default 400 px but not 250 px. The loose text between the first two items is
// there to show that it yields no cell.
const QString KThreeFixed = QStringLiteral(
    "<html><body><section style=\"display:flex;gap:10px;justify-content:%1\">"
    "<div style=\"width:100px\">a</div> text <div style=\"width:100px\">b</div><div style=\"width:100px\">c</div>"
    "</section></body></html>");

} // namespace

// The other tests build part of their expectations from these constants, so a changed piece would
// change both sides there and go unnoticed. Here each piece is compared with literal text. Several
// are halves around a number: SpacerStart, the width and SpacerEnd make one cell.
TEST(LayoutFallback, FixedPiecesAreWrittenExactly)
{
  namespace M = LayoutFallbackMarkup;
  const struct {
    const char *Piece;
    const char *Expected;
  } cases[] = {
      {M::SpacerStart, R"(<td style="width:)"},
      {M::SpacerEnd, R"(px;font-size:0;line-height:0;">&nbsp;</td>)"},
      {M::FillerCell, R"(<td style="width:100%;font-size:0;line-height:0;">&nbsp;</td>)"},
      {M::GapRowStart, R"(<tr><td style="height:)"},
      {M::GapRowEnd, R"(px;font-size:0;line-height:0;">&nbsp;</td></tr>)"},
      {M::TrailCell, R"(<td style="font-size:0;line-height:0;">&nbsp;</td>)"},
      {M::RowTableStart, R"(<table role="presentation" style="width:100%;)"},
      {M::FixedLayout, R"(table-layout:fixed;)"},
      {M::RowTableHeadEnd, R"(border-collapse:collapse;border-spacing:0;"><tr>)"},
      {M::ColumnTableStart, R"(<table role="presentation" style="width:100%;border-collapse:collapse;border-spacing:0;">)"},
      {M::CellOpen, R"(<td style=")"},
      {M::TagClose, R"(">)"},
      {M::CellClose, R"(</td>)"},
      {M::RowTableEnd, R"(</tr></table>)"},
      {M::ColumnCellOpen, R"(<tr><td style=")"},
      {M::ColumnCellClose, R"(</td></tr>)"},
      {M::ImageTableStart, R"(<table role="presentation" align="center" width=")"},
      {M::ImageTableStyle, R"(" style="width:)"},
      {M::ImageTableMiddle1, R"(px;margin-left:auto;margin-right:auto;border-collapse:collapse;)"},
      {M::ImageTableMiddle2, R"(border-spacing:0;"><tr><td align="center" style="padding:0;)"},
      {M::ImageTableMiddle3, R"(text-align:center;">)"},
      {M::ImageTableEnd, R"(</td></tr></table>)"},
      {M::CssTableStart, R"(<table role="presentation" data-htmlviewer-css-table-fallback="1" style="width:100%;border-spacing:0;)"},
      {M::CssTableHeadEnd, R"("><tbody><tr>)"},
      {M::CssTableEnd, R"(</tr></tbody></table>)"},
      {M::StyleOpener, R"( style=")"},
      {M::AlignOpener, R"( align=")"},
      {M::AttributeAssignment, R"(=")"},
      {M::Quote, R"(")"},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(c.Piece, c.Expected);
}

TEST(LayoutFallback, SpacersNumbersAndColours)
{
  // A width of zero or less yields no cell at all, while a small positive one is raised to 1 px,
  // so a gap that exists never disappears by rounding.
  EXPECT_EQ(SpacerCellHtml(0), QString());
  EXPECT_EQ(SpacerCellHtml(-3), QString());
  EXPECT_TRUE(SpacerCellHtml(0.3f).startsWith(QLatin1String("<td style=\"width:1px;")));  // rounds to 0, then 1
  EXPECT_TRUE(SpacerCellHtml(2.5f).startsWith(QLatin1String("<td style=\"width:2px;")));  // ties to even
  EXPECT_TRUE(SpacerCellHtml(3.5f).startsWith(QLatin1String("<td style=\"width:4px;")));

  THtmlResolvedStyle s;
  InitDefaultResolvedStyle(s);
  THtmlResolvedStyle container = s;
  // The last argument of BuildFlexItemCellStyle decides where align-items goes. With true it
  // becomes vertical-align, here middle; with false, as in a column, it becomes text-align and
  // vertical-align is top.
  container.FlexAlignItems = THtmlFlexAlignItemsKind::mfaCenter;
  s.WidthPx = 100.5f; // plus twice the border: 103
  s.PaddingLeft = s.PaddingRight = 0;
  s.BackgroundColor = 0xFFABCDEFu;
  // Adds 1.25 px on both sides, so 100.5 + 2.5 gives the 103 px in the cell style. The border
  // itself is written with its fraction, while the radius of 4.5 is rounded to even and becomes 4.
  s.BorderWidth = 1.25f;
  // The alpha byte is dropped when the colour is written: 0x80102030 becomes #102030. It matters
  // only for whether there is a border, as the alpha 0 case below shows.
  s.BorderColor = 0x80102030u;
  s.BorderRadius = 4.5f;
  s.TextAlign = THtmlTextAlign::mtaRight;
  EXPECT_EQ(BuildFlexItemCellStyle(s, container, true),
            QStringLiteral("vertical-align:middle;width:103px;text-align:right;background-color:#abcdef;"
                           "border:1.25px solid #102030;border-radius:4px;"));
  // With no pixel width the percentage is written instead, to two decimals: 33.3333 becomes
  // 33.33%. In this column form the item's own text-align comes after the one from the container,
  // so it wins in CSS.
  s.WidthPx = 0;
  s.WidthPercent = 33.3333f;
  s.BorderColor = 0x00102030u; // alpha 0: no border whatever the width
  s.BorderWidth = 7;
  s.NoWrapText = true;
  EXPECT_EQ(BuildFlexItemCellStyle(s, container, false),
            QStringLiteral("text-align:center;vertical-align:top;width:33.33%;text-align:right;"
                           "background-color:#abcdef;border-radius:4px;white-space:nowrap;overflow:hidden;"
                           "text-overflow:ellipsis;"));
  // Box widths: padding and border count unless border-box.
  s.WidthPx = 100;
  s.PaddingLeft = 5;
  s.PaddingRight = 7;
  // Content 100, padding 5 + 7 and borders 2 + 2 make 116; margins 3 + 1 make 120. The border
  // colour still has alpha 0 here, so the box width counts BorderWidth even where no border is
  // written. The percentage set above is still there too, and the pixel width takes precedence.
  s.BorderWidth = 2;
  s.MarginLeft = 3;
  s.MarginRight = 1;
  EXPECT_FLOAT_EQ(GetBorderBoxWidth(s), 116);
  EXPECT_FLOAT_EQ(GetOuterBoxWidth(s), 120);
  // Now the 100 px already include padding and border, so only the margins are added: 100 + 3 + 1
  // = 104.
  s.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
  EXPECT_FLOAT_EQ(GetBorderBoxWidth(s), 100);
  EXPECT_FLOAT_EQ(GetOuterBoxWidth(s), 104);
}

// New declarations go behind the existing ones, so they win over earlier ones of the same property
// and importance. A missing semicolon is supplied, since otherwise "color:red" and "a:1" would run
// together into one broken declaration. Just the first open tag is changed, even when a later tag
// already has a style, and blank declarations or markup without a tag come back as they were.
TEST(LayoutFallback, InjectStyleAndAlign)
{
  const struct {
    const char *Markup, *Declarations, *Expected;
  } cases[] = {
      {"<div>x</div>", "a:1;", "<div style=\"a:1;\">x</div>"},
      {"<div STYLE=\"color:red\">x</div>", "a:1;", "<div STYLE=\"color:red;a:1;\">x</div>"},
      {"<div style=\"color:red; \">x</div>", "a:1;", "<div style=\"color:red; a:1;\">x</div>"},
      {"<div style=\"\">x</div>", "a:1;", "<div style=\"a:1;\">x</div>"},
      {"<div>x</div>", "  ", "<div>x</div>"},
      {"no tag", "a:1;", "no tag"},
      {"<p>a</p><p style=\"b:2\">", "a:1;", "<p style=\"a:1;\">a</p><p style=\"b:2\">"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(InjectOpenTagStyle(QString::fromLatin1(c.Markup), QString::fromLatin1(c.Declarations)),
              QString::fromLatin1(c.Expected))
        << c.Markup;

  // An existing align is replaced whatever its quotes, letter case or blanks around the equals
  // sign. The search stays inside the table tag: in the third case the align of the row is left as
  // it is, and the table gets its own.
  EXPECT_EQ(SetTableAlignAttribute(QStringLiteral("<table align='left' width=5><tr></table>"), QStringLiteral("center"), true),
            QStringLiteral("<table align=\"center\" width=5><tr></table>"));
  EXPECT_EQ(SetTableAlignAttribute(QStringLiteral("<table ALIGN = right>x"), QStringLiteral("center"), true),
            QStringLiteral("<table align=\"center\">x"));
  EXPECT_EQ(SetTableAlignAttribute(QStringLiteral("<table><tr align=left>"), QStringLiteral("center"), true),
            QStringLiteral("<table align=\"center\"><tr align=left>"));
  // With false as the last argument a table that has no align does not get one.
  EXPECT_EQ(SetTableAlignAttribute(QStringLiteral("<table>"), QStringLiteral("center"), false), QStringLiteral("<table>"));
}

TEST(LayoutFallback, ImageSizeAndCentring)
{
  TFallbackFixture f(QStringLiteral(
      "<html><body><img src=\"a.png\" style=\"width:120.5px;height:40px;max-width:50.555%\"><p>x</p></body></html>"));
  const THtmlNode *img = f.Doc.Find(QStringLiteral("img"));
  const THtmlResolvedStyle s = f.Doc.StyleOf(img);
  // The declarations come from the resolved style and not from the tag passed in, which has no
  // style here. 120.5 px rounds to even and gives 120, and 50.555% is written with two decimals as
  // 50.56%.
  const QString sized = AddImageSizeStyle(img, s, QStringLiteral("<img src=\"a.png\">"));
  EXPECT_EQ(sized, QStringLiteral("<img src=\"a.png\" style=\"vertical-align:middle;width:120px;height:40px;"
                                  "max-width:50.56%;\">"));
  const THtmlNode *p = f.Doc.Find(QStringLiteral("p"));
  // The paragraph is given the image's style on purpose: the element kind alone must keep the
  // markup unchanged.
  EXPECT_EQ(AddImageSizeStyle(p, s, QStringLiteral("<p>x</p>")), QStringLiteral("<p>x</p>"));
  EXPECT_EQ(WrapCenteredImage(img, s, QStringLiteral("<img>")),
            QStringLiteral("<table role=\"presentation\" align=\"center\" width=\"120\" style=\"width:120px;"
                           "margin-left:auto;margin-right:auto;border-collapse:collapse;border-spacing:0;\"><tr>"
                           "<td align=\"center\" style=\"padding:0;text-align:center;\"><img></td></tr></table>"));
  // Blank markup is returned as it is, so an image that produced nothing does not leave an empty
  // centred table behind.
  EXPECT_EQ(WrapCenteredImage(img, s, QStringLiteral("  ")), QStringLiteral("  "));
}

TEST(LayoutFallback, FlexRowOfFixedItemsFits)
{
  kivKernelTest::TFakeMeasurerScope measurer;
  {
    TFallbackFixture f(KThreeFixed.arg(QStringLiteral("flex-start")));
    const QString html = f.Flex();
    ASSERT_FALSE(html.isEmpty());
    // One no-wrap declaration for each item, the sign that the row was judged to fit. The two
    // spacers checked next stand between the three items, with none before the first or after the
    // last.
    EXPECT_EQ(html.count(QLatin1String("white-space:nowrap;")), 3) << html.toStdString();
    EXPECT_EQ(html.count(QLatin1String("<td style=\"width:10px;font-size:0;line-height:0;\">&nbsp;</td>")), 2);
    // In a fitting flex-start row the trail cell has no width of its own and takes up the space
    // left over, here 400 - 320 = 80 px, so that the item cells are not stretched.
    EXPECT_TRUE(html.endsWith(QLatin1String(LayoutFallbackMarkup::TrailCell) + QLatin1String("</tr></table>")));
    EXPECT_FALSE(html.contains(QLatin1String(" text "))) << "text between items is dropped";
    EXPECT_FALSE(html.contains(QLatin1String("width:100%;font-size:0")));
  }
  {
    TFallbackFixture f(KThreeFixed.arg(QStringLiteral("space-between")));
    const QString html = f.Flex();
    // With space-between each gap is followed by a filler cell that takes up free space, which
    // leaves nothing for a trail cell to do.
    const QString gapThenFiller = QStringLiteral("<td style=\"width:10px;font-size:0;line-height:0;\">&nbsp;</td>") +
                                  QLatin1String(LayoutFallbackMarkup::FillerCell);
    EXPECT_EQ(html.count(gapThenFiller), 2) << html.toStdString();
    EXPECT_FALSE(html.contains(QLatin1String(LayoutFallbackMarkup::TrailCell)));
  }
  {
    // The same row in 250 px does not fit: no no-wrap cells and no trail cell.
    TFallbackFixture f(KThreeFixed.arg(QStringLiteral("flex-start")), 250);
    const QString html = f.Flex();
    EXPECT_FALSE(html.contains(QLatin1String("white-space:nowrap;")));
    EXPECT_FALSE(html.contains(QLatin1String(LayoutFallbackMarkup::TrailCell)));
  }
}

TEST(LayoutFallback, FitDecisionFollowsTheMeasurer)
{
  // Each item's text is 21 characters, the blank included, and no width is set, so the fit depends
  // on the measurer alone.
  const QString doc = QStringLiteral(
      "<html><body><section style=\"display:flex;font-size:10px\"><div>abcdefghij abcdefghij</div>"
      "<div>klmnopqrst klmnopqrst</div></section></body></html>");
  {
    // 21 characters x 10 px x 0.5 = 105 px an item: 210 <= 400.
    TFallbackMeasurerScope m(std::make_shared<TFallbackWideMeasurer>(0.5f));
    // Created after the measurer scope, so it is also destroyed first, while that measurer is
    // still installed.
    TFallbackFixture f(doc);
    const THtmlNode *div = f.Doc.Find(QStringLiteral("div"));
    EXPECT_FLOAT_EQ(EstimateContentWidth(div, f.Doc.StyleOf(div), f.State), 105);
    EXPECT_EQ(f.Flex().count(QLatin1String("white-space:nowrap;")), 2);
  }
  {
    // Twice the size a character: 420 px an item, 840 > 400.
    TFallbackMeasurerScope m(std::make_shared<TFallbackWideMeasurer>(2.0f));
    TFallbackFixture f(doc);
    const THtmlNode *div = f.Doc.Find(QStringLiteral("div"));
    EXPECT_FLOAT_EQ(EstimateContentWidth(div, f.Doc.StyleOf(div), f.State), 420);
    const QString html = f.Flex();
    // A row that does not fit is still turned into a table; the cells merely lose the no-wrap
    // declarations, so their text may break over lines.
    ASSERT_FALSE(html.isEmpty());
    EXPECT_EQ(html.count(QLatin1String("white-space:nowrap;")), 0);
  }
}

// A flex row is estimated as the sum of its visible items with their margins and padding, the gaps
// between them and its own padding. The hidden element adds neither its text nor a gap, so three
// visible items have two gaps, and the sum is 134.
TEST(LayoutFallback, EstimateContentWidthShapes)
{
  kivKernelTest::TFakeMeasurerScope measurer;
  TFallbackFixture f(QStringLiteral(
      "<html><body><section style=\"display:flex;gap:6px;padding:0 4px;font-size:10px\">"
      "<img src=\"a\" width=\"30\" style=\"margin:0 2px\"><span>abcd</span><i style=\"display:none\">hidden text</i>"
      "<b style=\"width:50px;padding:0 5px\">x</b></section></body></html>"));
  const THtmlNode *s = f.Doc.Find(QStringLiteral("section"));
  // img 30 + 4 margins, gap 6, "abcd" 4 x 5 = 20, gap 6, b 50 + 10 padding; plus the padding 8.
  EXPECT_FLOAT_EQ(EstimateContentWidth(s, f.Doc.StyleOf(s), f.State), 34 + 6 + 20 + 6 + 60 + 8);
  EXPECT_FLOAT_EQ(EstimateContentWidth(nullptr, f.Doc.Base, f.State), 0);
  // A deep chain is walked without recursion.
  QString deep;
  // One call frame for each of the 20000 nested elements could exhaust the stack. The spans add no
  // width, so the two letters at 5 px each give 10.
  for (int i = 0; i < 20000; ++i)
    deep += QLatin1String("<span>");
  deep += QLatin1String("ab");
  TFallbackFixture d(QStringLiteral("<html><body><div style=\"font-size:10px\">") + deep +
                     QStringLiteral("</div></body></html>"));
  const THtmlNode *div = d.Doc.Find(QStringLiteral("div"));
  EXPECT_FLOAT_EQ(EstimateContentWidth(div, d.Doc.StyleOf(div), d.State), 10);
}

// Checks that keeping estimates in the state never changes an answer. The reference value comes
// from a new parse with a new state, and the kept answers are then asked for outermost first,
// innermost first, with a second style and after a change of measurer.
TEST(LayoutFallback, KeptEstimatesAnswerAsFreshOnes)
{
  // One state keeps every element's estimate; asked in any order, with another style or after the
  // measurer changed, it must answer what a fresh state answers.
  kivKernelTest::TFakeMeasurerScope measurer;
  const QString html = QStringLiteral(
      "<html><body><section style=\"display:flex;gap:6px;font-size:10px\">"
      "<div style=\"padding:0 3px\"><p>abc <b>defgh</b></p><div style=\"display:flex;gap:4px\"><span>ij</span>"
      "<span style=\"font-size:20px\">klm</span><img src=\"a\" width=\"12\"></div></div>"
      "<a href=\"x\"><span>link text here</span><i style=\"display:none\">hidden</i></a>"
      "<div><div><div style=\"margin:0 5px\">deep</div></div></div></section></body></html>");
  const auto elementsOf = [](THtmlNode *ARoot) {
    std::vector<const THtmlNode *> r;
    ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
      if (n->Kind == THtmlNodeKind::hnElement)
        r.push_back(n);
      return true;
    });
    return r;
  };
  TFallbackFixture f(html);
  const std::vector<const THtmlNode *> elements = elementsOf(f.Doc.Root.get());
  // Works out the reference value for a node of f. The node belongs to another tree than g, so it
  // is carried over by its position in preorder, which is equal because both trees come from the
  // same markup. AElement must be in elements, or the index would run past the end of others.
  const auto fresh = [&](const THtmlNode *AElement, const THtmlResolvedStyle &AStyle) {
    TFallbackFixture g(html);
    // The same node of the other parse: same preorder position.
    const std::vector<const THtmlNode *> others = elementsOf(g.Doc.Root.get());
    const size_t i = size_t(std::find(elements.begin(), elements.end(), AElement) - elements.begin());
    return EstimateContentWidth(others[i], AStyle, g.State);
  };
  // Filled in preorder, so index 2 is the section, after html and body. In its sum the 16
  // characters match "abc defgh ij klm" and the 21 match "link text here hidden", with a blank
  // between the texts of neighbouring elements. The total is 233.
  std::vector<float> expected;
  for (const THtmlNode *e : elements)
    expected.push_back(fresh(e, f.Doc.StyleOf(e)));
  // The section: the first div's text 16 x 5 + padding 6, gap, the link's text with the hidden one
  // 21 x 5, gap, the deep div 20 + margins 10.
  EXPECT_FLOAT_EQ(expected[2], 86 + 6 + 105 + 6 + 30);
  // Outermost first (the inner ones come from the kept answers), then innermost first.
  for (size_t i = 0; i < elements.size(); ++i)
    EXPECT_FLOAT_EQ(EstimateContentWidth(elements[i], f.Doc.StyleOf(elements[i]), f.State), expected[i]) << i;
  // A new fixture is needed because f.State already holds answers from the outermost-first pass,
  // and the inner elements would no longer be estimated first.
  TFallbackFixture r(html);
  std::vector<const THtmlNode *> reversed;
  ForEachNodePreorder(r.Doc.Root.get(), [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnElement)
      reversed.insert(reversed.begin(), n);
    return true;
  });
  // Position i of the reversed list is position size - 1 - i in preorder, which is how the
  // expected value is found.
  for (size_t i = 0; i < reversed.size(); ++i)
    EXPECT_FLOAT_EQ(EstimateContentWidth(reversed[i], r.Doc.StyleOf(reversed[i]), r.State),
                    expected[elements.size() - 1 - i])
        << i;
  // Another style for a node already kept: its own answer, and the kept one stays for the first.
  const THtmlNode *p = f.Doc.Find(QStringLiteral("p"));
  // Doubling the font size doubles the measured text, so an answer kept for the first style would
  // be wrong by a factor of two and could not pass unnoticed.
  THtmlResolvedStyle larger = f.Doc.StyleOf(p);
  larger.FontSize *= 2;
  const float pLarger = fresh(p, larger);
  EXPECT_FLOAT_EQ(pLarger, 2 * EstimateContentWidth(p, f.Doc.StyleOf(p), f.State));
  EXPECT_FLOAT_EQ(EstimateContentWidth(p, larger, f.State), pLarger);
  // Asked again with the first style after the larger one, to show that the second answer has not
  // replaced the first for good.
  EXPECT_FLOAT_EQ(EstimateContentWidth(p, f.Doc.StyleOf(p), f.State), pLarger / 2);
  // A measurer installed during the run: the kept widths are measured anew.
  const THtmlNode *section = f.Doc.Find(QStringLiteral("section"));
  // Nested inside the fake measurer's scope and destroyed before it. From here on f.State holds
  // widths taken with the fake measurer, which must not be used any more.
  TFallbackMeasurerScope wide(std::make_shared<TFallbackWideMeasurer>(2.0f));
  const float wideExpected = fresh(section, f.Doc.StyleOf(section));
  // Makes sure that the two measurers really differ for this section. If they agreed, an outdated
  // kept width would pass the next check.
  EXPECT_GT(wideExpected, expected[2]);
  EXPECT_FLOAT_EQ(EstimateContentWidth(section, f.Doc.StyleOf(section), f.State), wideExpected);
}

TEST(LayoutFallback, SingleItemsAndLimits)
{
  kivKernelTest::TFakeMeasurerScope measurer;
  {
    TFallbackFixture f(QStringLiteral("<html><body><section style=\"display:flex;justify-content:center\">"
                                      "<img src=\"a.png\" style=\"width:80px\"></section></body></html>"));
    const QString html = f.Flex();
    EXPECT_TRUE(html.contains(QLatin1String("<table role=\"presentation\" align=\"center\" width=\"80\" "
                                            "style=\"width:80px;")))
        << html.toStdString();
    // The centring is done twice: the cell around the image has text-align:center, and the inner
    // table is centred by its align attribute and automatic margins.
    EXPECT_TRUE(html.contains(QLatin1String("text-align:center;\"><table")));
    // The image keeps its own width declaration and gets the resolved ones behind it, hence the
    // repeated width:80px.
    EXPECT_TRUE(html.contains(QLatin1String("<img src=\"a.png\" style=\"width:80px;vertical-align:middle;width:80px;"
                                            "margin-left:auto;margin-right:auto;\"")));
  }
  {
    // A lone item under space-around sits in the middle in CSS, so it is treated as centred. The
    // item is a table with its own align="left", which would pull it aside and is therefore
    // replaced.
    TFallbackFixture f(QStringLiteral("<html><body><section style=\"display:flex;justify-content:space-around\">"
                                      "<table align=\"left\"><tr><td>x</td></tr></table></section></body></html>"));
    const QString html = f.Flex();
    EXPECT_TRUE(html.contains(QLatin1String("align=\"center\""))) << html.toStdString();
    EXPECT_FALSE(html.contains(QLatin1String("align=\"left\"")));
    EXPECT_TRUE(html.contains(QLatin1String("margin-left:auto;margin-right:auto;")));
  }
  {
    TFallbackFixture f(QStringLiteral("<html><body><section style=\"display:flex;justify-content:flex-end\">"
                                      "<div style=\"margin:0 12px 0 5px\">x</div></section></body></html>"));
    const QString html = f.Flex();
    // The head goes straight from the width to border-collapse, so this table is written without
    // table-layout:fixed.
    EXPECT_TRUE(html.startsWith(QLatin1String("<table role=\"presentation\" style=\"width:100%;border-collapse")));
    EXPECT_TRUE(html.contains(QLatin1String("<td style=\"width:5px;font-size:0;line-height:0;\">&nbsp;</td><td style=")));
    EXPECT_TRUE(html.contains(QLatin1String("text-align:right;\">")));
    // The item's margins of 5 and 12 px have become spacer cells on its two sides, so they are set
    // to 0 on the item itself; otherwise they would count twice.
    EXPECT_TRUE(html.contains(QLatin1String("margin-left:0;margin-right:0;")));
    EXPECT_TRUE(html.contains(QLatin1String("<td style=\"width:12px;font-size:0;line-height:0;\">&nbsp;</td></tr></table>")));
  }
  QString seven = QStringLiteral("<html><body><section style=\"display:flex\">");
  for (int i = 0; i < 7; ++i)
    seven += QLatin1String("<div>x</div>");
  TFallbackFixture f7(seven + QStringLiteral("</section><section style=\"display:flex\"> text only </section>"
                                             "<section>not flex<div>x</div></section></body></html>"));
  // Three reasons for an empty result: seven items are too many, a section with text alone has no
  // items, and the last section is not a flex container at all.
  EXPECT_EQ(f7.Flex(0), QString());
  EXPECT_EQ(f7.Flex(1), QString());
  EXPECT_EQ(f7.Flex(2), QString());
}

TEST(LayoutFallback, FlexColumnWritesRowsWithGapRows)
{
  kivKernelTest::TFakeMeasurerScope measurer;
  TFallbackFixture f(QStringLiteral(
      "<html><body><section style=\"display:flex;flex-direction:column;gap:8px;align-items:flex-end;"
      "justify-content:center\"><div>a</div><div>b</div><div>c</div></section></body></html>"));
  const QString html = f.Flex();
  // In a column justify-content works from top to bottom, so centring puts a filler row before the
  // first item and another after the last.
  EXPECT_TRUE(html.startsWith(QLatin1String(LayoutFallbackMarkup::ColumnTableStart) + QLatin1String("<tr>") +
                              QLatin1String(LayoutFallbackMarkup::FillerCell) + QLatin1String("</tr>")))
      << html.toStdString();
  // In a column align-items works across, so flex-end becomes text-align:right in each of the
  // three item cells.
  EXPECT_EQ(html.count(QLatin1String("<tr><td style=\"text-align:right;vertical-align:top;\">")), 3);
  // Gap rows stand between items, so three items have two.
  EXPECT_EQ(html.count(QLatin1String("<tr><td style=\"height:8px;font-size:0;line-height:0;\">&nbsp;</td></tr>")), 2);
  EXPECT_TRUE(html.endsWith(QLatin1String("<tr>") + QLatin1String(LayoutFallbackMarkup::FillerCell) +
                            QLatin1String("</tr></table>")));
}

// Covers a parent that is not flex itself but has a flex child: the ordinary children are written
// as they are and the flex child as a table, in document order. Blank text at both ends and the
// hidden child leave no trace. A parent without a flex child gives an empty result.
TEST(LayoutFallback, FlexChildrenFallback)
{
  kivKernelTest::TFakeMeasurerScope measurer;
  TFallbackFixture f(QStringLiteral(
      "<html><body><main> <p>lead</p><section style=\"display:flex\"><div>a</div><div>b</div></section>"
      "<i style=\"display:none\">gone</i> </main><article><p>no flex</p></article></body></html>"));
  const THtmlNode *main = f.Doc.Find(QStringLiteral("main"));
  const QString html = BuildFlexChildrenFallbackHtml(main, f.Doc.StyleOf(main), f.State);
  EXPECT_TRUE(html.startsWith(QLatin1String("<p>"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QLatin1String("lead</p><table role=\"presentation\"")));
  EXPECT_FALSE(html.contains(QLatin1String("gone")));
  EXPECT_TRUE(html.endsWith(QLatin1String("</tr></table>")));
  const THtmlNode *article = f.Doc.Find(QStringLiteral("article"));
  EXPECT_EQ(BuildFlexChildrenFallbackHtml(article, f.Doc.StyleOf(article), f.State), QString());
}

TEST(LayoutFallback, DisplayTableRefusals)
{
  const char *refused[] = {
      // one cell only
      "<section style=\"display:table\"><div style=\"display:table-cell\">a</div></section>",
      // a visible block next to the cells
      "<section style=\"display:table\"><div style=\"display:table-cell\">a</div><p>b</p>"
      "<div style=\"display:table-cell\">c</div></section>",
      // text between the cells
      "<section style=\"display:table\"><div style=\"display:table-cell\">a</div> x "
      "<div style=\"display:table-cell\">c</div></section>",
      // not displayed as a table
      "<section><div style=\"display:table-cell\">a</div><div style=\"display:table-cell\">c</div></section>",
  };
  for (const char *r : refused) {
    TFallbackFixture f(QStringLiteral("<html><body>") + QString::fromLatin1(r) + QStringLiteral("</body></html>"));
    EXPECT_EQ(f.DisplayTable(), QString()) << r;
  }
  QString many = QStringLiteral("<html><body><section style=\"display:table\">");
  // Valid cells throughout, so their number is the sole ground for refusal.
  for (int i = 0; i < 33; ++i)
    many += QLatin1String("<div style=\"display:table-cell\">x</div>");
  TFallbackFixture f(many + QStringLiteral("</section></body></html>"));
  EXPECT_EQ(f.DisplayTable(), QString());
}

TEST(LayoutFallback, DisplayTableInCentredWrapper)
{
  // The blank text with the no-break space and the hidden element stand beside the cells without
  // causing a refusal, unlike the visible text and block in the refusal test. Of the two wrappers
  // the outer one is narrower, and its 600 px are written rather than the 700 px of the nearer
  // one, together with its automatic margins.
  TFallbackFixture g(QStringLiteral(
      "<html><head><style>.a{display:table-cell}</style></head><body><div style=\"max-width:600px;margin:0 auto\">"
      "<div style=\"max-width:700px\"><section style=\"display:table;border-collapse:collapse\"> &nbsp; "
      "<div class=\"a\" data-x='q\"&lt;' style=\"color:red\">one</div><i style=\"display:none\">h</i>"
      "<div style=\"display:table-cell;width:40%;vertical-align:middle\" title=\"&quot;><script>\">two</div>"
      "</section></div></div></body></html>"));
  const QString t = g.DisplayTable();
  ASSERT_FALSE(t.isEmpty());
  EXPECT_TRUE(t.startsWith(QLatin1String(LayoutFallbackMarkup::CssTableStart) +
                           QLatin1String("max-width:600px;margin-left:auto;margin-right:auto;border-collapse:collapse;"
                                         "\"><tbody><tr>")))
      << t.toStdString();
  // The display comes from the class rule and is written into the style attribute, after the
  // element's own declarations. The single-quoted data-x is written with double quotes, so the
  // quote inside its value has to become &quot; or it would end the attribute early.
  EXPECT_TRUE(t.contains(QLatin1String("<td class=\"a\" data-x=\"q&quot;&lt;\" style=\"color:red;"
                                       "display:table-cell;vertical-align:top;\">")))
      << t.toStdString();
  EXPECT_TRUE(t.contains(QLatin1String("style=\"display:table-cell;width:40%;vertical-align:middle;"
                                       "display:table-cell;width:40%;vertical-align:middle;\">")))
      << t.toStdString();
  // The title decodes to a quote, a closing bracket and a script tag. Written back without
  // escaping, it would end the attribute and start a real element.
  EXPECT_FALSE(t.contains(QLatin1String("<script>")));
  EXPECT_FALSE(t.contains(QLatin1String(">h<")));
  EXPECT_TRUE(t.endsWith(QLatin1String("</tr></tbody></table>")));
}
