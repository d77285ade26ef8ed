// Template structure probes, inline style probes and layout-table classification on small
// documents parsed in viewing mode.
#include <climits>

#include <gtest/gtest.h>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutContainers.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutRestructure.h"
#include "html/layout/kivHtml.LayoutStyleProbes.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "layout_test_util.h"

using namespace kivHtml;
using kivLayoutTest::TViewDoc;

// td sits inside the tr whose marker value is " 1 ", so the climb from td ends at that tr and the
// blanks around the 1 do not matter. The b lies under a p whose marker says "true", so its climb
// runs on up to body and finds nothing.
TEST(LayoutProbes, ScopeMarkersStopAtBodyAndReadTrimmedValues)
{
  TViewDoc d("<html data-htmlviewer-scope='1'><body><table><tr data-htmlviewer-inherit=' 1 '><td id=c>x</td></tr>"
             "</table><p data-htmlviewer-scope='true'><b>y</b></p></body></html>");
  THtmlNode *td = d.Find("td");
  EXPECT_EQ(FindScopeAncestor(td), d.Find("tr"));
  EXPECT_TRUE(HasScopeAncestor(td));
  EXPECT_TRUE(HasScopeMarker(d.Find("tr")));
  // "true" is no marker, and the walk ends at body before it reaches the marked html element.
  EXPECT_EQ(FindScopeAncestor(d.Find("b")), nullptr);
  EXPECT_FALSE(HasScopeMarker(d.Find("p")));
}

TEST(LayoutProbes, VisibleAndContentChildren)
{
  // Each div is one shape: text beside a table, nothing visible, a table that is the only content,
  // and a table beside a paragraph. The class h paragraph is hidden through the style sheet, so
  // the visible counts need both the parent's resolved style and the sheet.
  TViewDoc d("<style>.h{display:none} style{display:block}</style><body>"
             "<div id=a>Text<table></table></div>"
             "<div id=b><style>p{}</style><p class=h>x</p></div>"
             "<div id=c><script></script><table></table></div>"
             "<div id=d><table></table><p>z</p></div></body>");
  const THtmlNode *a = d.Find("div", 0), *b = d.Find("div", 1), *c = d.Find("div", 2), *dd = d.Find("div", 3);
  const THtmlResolvedStyle body = d.StyleOf(d.Find("body"));
  // Text directly in the div makes the visible count INT_MAX instead of 2, so a caller that
  // compares with one cannot take this div for a plain table wrapper. CountContentChildren below
  // counts the same text and table as 2.
  EXPECT_EQ(CountVisibleContentChildren(a, body, d.Sheet.get()), INT_MAX);
  EXPECT_EQ(CountVisibleContentChildren(b, body, d.Sheet.get()), 0);
  EXPECT_EQ(CountVisibleContentChildren(nullptr, body, d.Sheet.get()), 0);
  EXPECT_EQ(CountVisibleElementChildren(b, body, d.Sheet.get()), 0);
  EXPECT_EQ(CountVisibleElementChildren(dd, body, d.Sheet.get()), 2);
  EXPECT_TRUE(HasSingleVisibleTableChild(c, body, d.Sheet.get()));
  EXPECT_FALSE(HasSingleVisibleTableChild(dd, body, d.Sheet.get()));
  // These two calls pass the style of the div itself, while the visible counts above pass the
  // style of body, its parent.
  EXPECT_TRUE(HasSingleVisibleTableContent(c, d.StyleOf(c), d.Sheet.get()));
  EXPECT_FALSE(HasSingleVisibleTableContent(a, d.StyleOf(a), d.Sheet.get()));
  EXPECT_EQ(CountContentChildren(a), 2);
  EXPECT_EQ(CountContentChildren(c), 1);
  // CountElementChildren gets no style, so the hidden paragraph counts here although the visible
  // counts for the same div are 0.
  EXPECT_EQ(CountElementChildren(b), 1);
}

TEST(LayoutProbes, CappedCountsStopAtTheirLimit)
{
  // Nine nested spans, each with a style and a class; the count never passes the limit.
  QString html = "<div id=root>";
  // The spans are left unclosed and so nest, which gives every one of them a place below the root
  // at a different depth.
  for (int i = 0; i < 9; ++i)
    html += "<span style='color:red' class='u-row k" + QString::number(i) + "'>";
  html += "</div>";
  TViewDoc d(html);
  const THtmlNode *root = d.Find("div");
  // The limits lie below, at and above the nine spans. With limit 5 each descendant count gives 5,
  // with 100 it gives 9. CountWithClassOrId also looks at the root: it gives 10 for limit 100, and
  // still 1 for limit 0.
  for (int limit : {0, 1, 5, 9, 10, 100}) {
    const int expected = std::min(limit, 9);
    // The tag is asked for in upper case although the markup has it in lower case: the comparison
    // ignores case.
    EXPECT_EQ(CountDescendantTag(root, u"SPAN", limit), expected) << limit;
    EXPECT_EQ(CountDescendantElements(root, limit), expected) << limit;
    EXPECT_EQ(CountWithStyleAttribute(root, limit), expected) << limit;
    EXPECT_EQ(CountClassIdContaining(root, "u-row ", limit), expected) << limit;
    // The root's id counts once more.
    EXPECT_EQ(CountWithClassOrId(root, limit), limit < 2 ? 1 : std::min(limit, 10)) << limit;
  }
  // The root is itself a div and yet the answer is 0, because only nodes below the starting node
  // are counted.
  EXPECT_EQ(CountDescendantTag(root, u"div", 5), 0);
}

TEST(LayoutProbes, ClassIdFragmentsMatchWholeClassNames)
{
  // The class id text is the class value, a blank, then the id, and the blank stays when one of
  // them is absent. A fragment with a blank at one end therefore tests a name's edge: "u-row "
  // misses "u-rows", and " u-col" misses a class value that begins with u-col but finds an id that
  // does, as in " u-col-1".
  TViewDoc d("<p class='u-row'>1</p><p class='u-row' id='x'>2</p><p class='u-rows'>3</p>"
             "<p class='u-col'>4</p><p class='a u-col'>5</p><p id='u-col-1'>6</p>");
  auto has = [&](int AIndex, const QString &AFragment) {
    return HtmlClassIdText(d.Find("p", AIndex)).contains(AFragment);
  };
  EXPECT_TRUE(has(0, "u-row "));
  EXPECT_TRUE(has(1, "u-row "));
  EXPECT_FALSE(has(2, "u-row "));
  EXPECT_FALSE(has(3, " u-col"));
  EXPECT_TRUE(has(4, " u-col"));
  EXPECT_TRUE(has(5, " u-col"));
}

TEST(LayoutProbes, NodeTextAndTextSamples)
{
  TViewDoc d("<p>a<b>b</b></p><div>Hello&amp;nbsp;World<style>x{}</style></div>"
             "<div id=s>eleven char<i>next</i></div><div id=t>one <table><tr><td>nested</td></tr></table> two</div>");
  // A blank is put between the texts of neighbouring nodes, even though the markup has none
  // between a and b.
  EXPECT_EQ(GetNodeText(d.Find("p")), "a b");
  // Decoded twice: the doubly escaped no-break space ends as a blank; style text is included.
  // The viewing parser keeps no style elements; where an editing tree has one, its text counts.
  ASSERT_EQ(d.Find("style"), nullptr);
  THtmlNode *div = d.Find("div", 0);
  auto *style = new THtmlNode(THtmlNodeKind::hnElement);
  style->TagName = "style";
  auto *css = new THtmlNode(THtmlNodeKind::hnText);
  css->Text = "x{}";
  style->AppendChild(css);
  div->AppendChild(style);
  EXPECT_EQ(GetNodeText(div), "Hello World x{}");
  // The same text is asked for with a build state, which keeps the answer. The length then comes
  // out as 5 + 1 + 5 + 1 + 3 = 15, and the NodeText flag shows that the node is now known to the
  // state.
  THtmlLayoutBuildState state;
  EXPECT_EQ(GetNodeText(div, &state), "Hello World x{}");
  EXPECT_EQ(NodeTextLength(div, &state), 15);
  EXPECT_TRUE(state.ProbeNodes.KnownFor(THtmlProbeFlag::NodeText, d.Find("div", 0)));

  // The budget counts characters and is passed by reference. Five of them cut "eleven char" to
  // "eleve" and bring the budget to 0, so the text of the i element after it adds nothing.
  int budget = 5;
  EXPECT_EQ(CollectTextSample(d.Find("div", 1), 0, budget), "eleve");
  EXPECT_EQ(budget, 0);
  budget = 256;
  // A nested table below the sampled node is left out, style never counts.
  EXPECT_EQ(CollectTextSample(d.Find("div", 2), 0, budget), "one two");
  // Only the characters of the texts are charged, 3 for "one" and 3 for "two"; the blank that
  // joins them is free.
  EXPECT_EQ(budget, 256 - 6);
  budget = 0;
  EXPECT_EQ(CollectTextSample(d.Find("div", 2), 0, budget), "");
}

TEST(LayoutProbes, DeepChainsStayIterativeAndShareTheirText)
{
  // At this depth a walk that called itself for each level would use up the call stack, so each
  // probe asked here has to keep its own list of open nodes.
  const int depth = 200000;
  QString html;
  html.reserve(depth * 11 + 20);
  for (int i = 0; i < depth; ++i)
    html += "<div>";
  html += "deep text";
  TViewDoc d(html);
  const THtmlNode *outer = d.Find("div");
  THtmlLayoutBuildState state;
  EXPECT_EQ(GetNodeText(outer, &state), "deep text");
  // The child is asked with the state already used for its parent. Every div in the chain has the
  // same nine characters of text.
  EXPECT_EQ(NodeTextLength(outer->Children[0], &state), 9);
  // The outermost div is the starting node and is not counted, hence depth - 1.
  EXPECT_EQ(CountDescendantElements(outer, INT_MAX), depth - 1);
  int budget = 4;
  EXPECT_EQ(CollectTextSample(outer, 0, budget), "deep");
  EXPECT_FALSE(IsOrContainsTable(outer));
}

TEST(LayoutStyleProbes, DeclarationsGradientsAndColours)
{
  QString v;
  // The last matching declaration wins, so blue replaces red. The name is compared without regard
  // to case, and blanks around the name and the value are dropped.
  EXPECT_TRUE(MatchStyleDeclaration("background: red; color: x; BACKGROUND : blue ;", "background", v));
  EXPECT_EQ(v, "blue");
  // The name has to match as a whole: background is not found in background-color. A failed match
  // also clears the output, which still held "blue" from the call before.
  EXPECT_FALSE(MatchStyleDeclaration("background-color: red", "background", v));
  EXPECT_EQ(v, "");
  // The property name is taken literally. If it were used as a pattern, the dot and the brackets
  // would have a meaning of their own and "a.b" would match "axb" two lines below.
  EXPECT_TRUE(MatchStyleDeclaration("a.b[c]: 5px; ab: 1", "a.b[c]", v));
  EXPECT_EQ(v, "5px");
  EXPECT_FALSE(MatchStyleDeclaration("axb: 5px", "a.b", v));
  // A declaration with nothing after its colon counts as absent.
  EXPECT_FALSE(MatchStyleDeclaration("width:", "width", v));
  EXPECT_FALSE(MatchStyleDeclaration("", "width", v));

  TViewDoc d("<p style='background-image:none'>1</p><p style='background: transparent'>2</p>"
             "<p style='background-color:#fff'>3</p>");
  // The values none and transparent are declared but paint nothing, so they do not count as
  // visible.
  EXPECT_FALSE(DeclaresVisibleStyleValue(d.Find("p", 0), "background-image"));
  EXPECT_FALSE(DeclaresVisibleStyleValue(d.Find("p", 1), "background"));
  EXPECT_TRUE(DeclaresVisibleStyleValue(d.Find("p", 2), "background-color"));

  // A transparent stop makes the whole gradient unusable as a plain colour, even if another stop
  // is opaque. The next line shows the same for an rgba stop with zero alpha.
  EXPECT_EQ(GetGradientFirstColor("linear-gradient(#ff0000, transparent)"), "");
  EXPECT_EQ(GetGradientFirstColor("linear-gradient(rgba(0,0,0,0.0), #fff)"), "");
  EXPECT_EQ(GetGradientFirstColor("Linear-Gradient(to right, white, navy)"), "white");
  // A hex colour is preferred to an rgb() that stands before it, so the result is not simply the
  // first stop. Without a hex colour, as in the next line, the rgb() is returned.
  EXPECT_EQ(GetGradientFirstColor("linear-gradient(90deg, rgb(1, 2, 3), #123456)"), "#123456");
  EXPECT_EQ(GetGradientFirstColor("linear-gradient(90deg, rgb(1, 2, 3), darkred)"), "rgb(1, 2, 3)");
  EXPECT_EQ(GetGradientFirstColor("radial-gradient(#fff, #000)"), "");

  // Colours are alpha first, with alpha 0xFF in each accepted case. Three hex digits are doubled,
  // so #abc becomes AABBCC, and rgb parts above 255 are capped, so 300 becomes FF. Six characters
  // after the # that are no hex digits still succeed and give black. Four digits, rgba() and
  // colour names are refused, also when the names are stops of a gradient.
  struct TCase {
    const char *Text;
    bool Ok;
    TAlphaColor Colour;
  } cases[] = {
      {"#1a2b3c", true, 0xFF1A2B3C},
      {"#abc", true, 0xFFAABBCC},
      {"#ABC", true, 0xFFAABBCC},
      {"#abcd", false, 0},
      {"#gggggg", true, 0xFF000000},
      {"rgb(300, 0, 0)", true, 0xFFFF0000},
      {" rgb( 1 ,2, 3 ) ", true, 0xFF010203},
      {"rgba(1, 2, 3, 0.5)", false, 0},
      {"red", false, 0},
      {"linear-gradient(to right, white, navy)", false, 0},
      {"linear-gradient(#102030, #fff)", true, 0xFF102030},
      {"", false, 0},
  };
  for (const TCase &c : cases) {
    // The starting value 1 equals none of the expected colours, so a parser that reported success
    // without writing its output would fail. After a refusal the output is not checked.
    TAlphaColor colour = 1;
    EXPECT_EQ(ParseSimpleCssColor(c.Text, colour), c.Ok) << c.Text;
    if (c.Ok)
      EXPECT_EQ(colour, c.Colour) << c.Text;
  }
}

TEST(LayoutTableClass, SingleRowsAndCells)
{
  TViewDoc d("<table id=a><tbody><tr><td>x</td></tr></tbody></table>"
             "<table id=b><thead></thead><tbody><tr><td>x</td></tr></tbody></table>"
             "<table id=c><tr><td>x</td><span>loose</span></tr></table>"
             "<table id=d><tr><td>x</td><span><b>deep</b></span></tr></table>"
             "<table id=e><tr><td colspan=2>x</td></tr></table>"
             "<table id=f><tr><td>1</td><td>2</td></tr></table>");
  const THtmlNode *row = nullptr, *cell = nullptr;
  // The row is found through the tbody, so section elements do not hide it.
  EXPECT_TRUE(FindSingleTableRow(d.Find("table", 0), row));
  EXPECT_EQ(row, d.Find("tr", 0));
  EXPECT_TRUE(FindSingleTableCell(d.Find("table", 0), cell));
  EXPECT_EQ(cell, d.Find("td", 0));
  // The second table also has just one row, but the empty thead beside its tbody is enough to
  // refuse it.
  EXPECT_FALSE(FindSingleTableRow(d.Find("table", 1), row));
  EXPECT_FALSE(FindSingleTableCell(d.Find("table", 1), cell));
  // The call before left the first td in cell; a refusal resets the output to null, so no stale
  // cell is left behind.
  EXPECT_EQ(cell, nullptr);
  // The parser moves the stray span before the table; build the stray-content shape by hand.
  for (int i : {2, 3}) {
    THtmlNode *tr = d.Find("tr", i);
    auto *span = new THtmlNode(THtmlNodeKind::hnElement);
    span->TagName = "span";
    auto *text = new THtmlNode(THtmlNodeKind::hnText);
    text->Text = "loose";
    if (i == 2) {
      span->AppendChild(text);
    } else {
      auto *b = new THtmlNode(THtmlNodeKind::hnElement);
      b->TagName = "b";
      b->AppendChild(text);
      span->AppendChild(b);
    }
    tr->AppendChild(span);
  }
  // Stray text directly inside the span disqualifies the row, while the same text one element
  // deeper, inside the b of the next table, goes unnoticed.
  EXPECT_FALSE(FindSingleTableCell(d.Find("table", 2), cell));
  EXPECT_TRUE(FindSingleTableCell(d.Find("table", 3), cell));
  // A single cell that spans two columns does not count as a single cell.
  EXPECT_FALSE(FindSingleTableCell(d.Find("table", 4), cell));
  EXPECT_FALSE(FindSingleTableCell(d.Find("table", 5), cell));
  EXPECT_FALSE(FindSingleTableCell(d.Find("tr", 0), cell));
}

TEST(LayoutTableClass, StructuralLayoutTables)
{
  // Builds a table of equal cells. The header row comes on top of ARows, so a grid of one row with
  // AHeader has two rows in all.
  auto grid = [](int ARows, int ACols, const QString &AAttrs, const QString &ACell, bool AHeader = false) {
    QString html = "<table " + AAttrs + ">";
    if (AHeader)
      html += "<tr><th>h</th></tr>";
    for (int r = 0; r < ARows; ++r) {
      html += "<tr>";
      for (int c = 0; c < ACols; ++c)
        html += "<td>" + ACell + "</td>";
      html += "</tr>";
    }
    return html + "</table>";
  };
  // Many cases stand in pairs on both sides of a limit. Rows pass up to 4 for plain text in two
  // columns, up to 16 with a width attribute and up to 24 in two columns with a style hint. Six
  // columns pass with a style hint, or with zeroed attributes in up to two rows, and nine columns
  // fail even with a style.
  struct TCase {
    QString Html;
    bool Layout;
    const char *Why;
  } cases[] = {
      {grid(1, 3, "border=0 cellpadding=0", "<a href=x>l</a>"), true, "links with zero attributes"},
      {grid(1, 3, "border=0 cellpadding=0", "<a href=x>l</a>", true), false, "a header cell"},
      {grid(5, 2, "", "text"), false, "five plain text rows"},
      {grid(4, 2, "", "text"), true, "four plain text rows"},
      {grid(1, 9, "style='width:100%'", "x"), false, "nine columns"},
      {grid(1, 6, "", "<img src=a.png>"), false, "six columns without builder class or style hint"},
      {grid(1, 6, "style='max-width:600px'", "x"), true, "six columns with a style hint"},
      {grid(2, 6, "border=0 cellspacing=0", "x"), true, "six columns, zero attributes, two rows"},
      {grid(3, 6, "border=0 cellspacing=0", "x"), false, "six columns, zero attributes, three rows"},
      {grid(17, 1, "width=600", "x"), false, "seventeen rows with only an attribute hint"},
      {grid(16, 1, "width=600", "x"), true, "sixteen rows with an attribute hint"},
      {grid(24, 2, "style='background-color:#eee'", "x"), true, "style hint, two columns, 24 rows"},
      {grid(25, 2, "style='background-color:#eee'", "x"), false, "style hint, two columns, 25 rows"},
      {"<table><tr><td colspan=2>a</td></tr><tr><td>b</td><td>c</td></tr></table>", false, "span without hints"},
      {"<table width=600><tr><td colspan=2>a</td></tr><tr><td>b</td><td>c</td></tr></table>", true, "span with a hint"},
      {"<table></table>", false, "no rows"},
  };
  for (const TCase &c : cases) {
    TViewDoc d(c.Html);
    EXPECT_EQ(IsStructuralLayoutTable(d.Find("table")), c.Layout) << c.Why;
  }
  // The header cells would rule out a structural match, so these tables qualify through their
  // role, class or id alone. The role is trimmed and, like the class, compared without regard to
  // case.
  TViewDoc roles("<table role=' Presentation '><tr><th>x</th></tr></table><table class='Wrapper'><tr><th>y</th></tr>"
                 "</table><table id='main-section'><tr><th>z</th></tr></table><div role=none></div>");
  EXPECT_TRUE(IsLayoutTable(roles.Find("table", 0)));
  EXPECT_TRUE(IsLayoutTable(roles.Find("table", 1)));
  EXPECT_TRUE(HasBuilderBlockClass(roles.Find("table", 2)));
  // The role decides without regard to the tag, so a div with role none passes as well, although
  // it has no builder class.
  EXPECT_TRUE(IsLayoutTable(roles.Find("div")));
  EXPECT_FALSE(HasBuilderBlockClass(roles.Find("div")));
}

TEST(LayoutTableClass, ColumnsChainsAndBuilderClasses)
{
  TViewDoc d("<body><center><div><table id=t1><tr><td>a</td></tr><tr><td><table id=t2><tr><td>1</td><td>2</td></tr>"
             "</table></td></tr></table></div></center></body>");
  // The outer table has one cell in each of its own rows. It still fails, because the table nested
  // in its second row has two cells side by side.
  EXPECT_FALSE(IsSingleColumnTable(d.Find("table", 0)));
  EXPECT_FALSE(IsSingleColumnTable(d.Find("table", 1)));
  EXPECT_TRUE(IsSoleContentChain(d.Find("table", 0)));
  TViewDoc two("<body><div><p>x</p><table><tr><td>a</td></tr></table></div></body>");
  // The paragraph beside the table breaks the chain to body, but has no bearing on whether the
  // table has a single column.
  EXPECT_FALSE(IsSoleContentChain(two.Find("table")));
  EXPECT_TRUE(IsSingleColumnTable(two.Find("table")));
  // Four wrappers may stand between body and the table, not five.
  TViewDoc four("<body><center><center><center><center><table><tr><td>a</td></tr></table>");
  EXPECT_TRUE(IsSoleContentChain(four.Find("table")));
  TViewDoc five("<body><center><center><center><center><center><table><tr><td>a</td></tr></table>");
  EXPECT_FALSE(IsSoleContentChain(five.Find("table")));

  TViewDoc mj("<div class='outer'><div><div class='mj-column-per-50 x'>a</div></div></div><div class='u-rows'>b</div>");
  // The class sits two levels below the div that is asked, so the search covers the subtree. The
  // fourth div has u-rows, which is a different name from u-row.
  EXPECT_TRUE(HasColumnBuilderClass(mj.Find("div")));
  EXPECT_FALSE(HasColumnBuilderClass(mj.Find("div", 3)));
}

TEST(LayoutTableClass, StyledRowsSeparatorsAndArticles)
{
  TViewDoc d("<table><tr height=2 bgcolor=#ccc><td></td></tr><tr><td>a</td></tr><tr><td>b</td></tr></table>"
             "<table><tr><td>a</td></tr><tr><td>b</td></tr><tr style='height: 3px; border-top:1px solid'><td></td></tr>"
             "</table><table><tr><td>a</td></tr></table>");
  float h = 0;
  // The height is read from the height attribute here and from the inline style two lines below, 2
  // and 3 in pixels.
  EXPECT_TRUE(ExplicitRowHeight(d.Find("tr", 0), h));
  EXPECT_FLOAT_EQ(h, 2);
  EXPECT_TRUE(ExplicitRowHeight(d.Find("tr", 5), h));
  EXPECT_FLOAT_EQ(h, 3);
  EXPECT_TRUE(IsSeparatorRowOrCell(d.Find("tr", 0)));
  EXPECT_TRUE(IsStyledRowOrCell(d.Find("tr", 0)));
  EXPECT_FALSE(IsStyledRowOrCell(d.Find("tr", 1)));
  // The walk stops at the first separator, before the third row is counted.
  EXPECT_FALSE(HasStyledRows(d.Find("table", 0)));
  // This table meets its separator only as the third row, after two ordinary rows, so the same
  // walk that gave up early on the first table succeeds here.
  EXPECT_TRUE(HasStyledRows(d.Find("table", 1)));
  EXPECT_FALSE(HasStyledRows(d.Find("table", 2)));

  QString rows;
  for (int i = 0; i < 5; ++i)
    rows += "<tr style='padding:4px'><td><p>Paragraph number " + QString::number(i) +
            " with enough words to make an article body.</p></td></tr>";
  TViewDoc art("<table width=600 bgcolor=#fff>" + rows + "</table><table width=900 bgcolor=#fff>" + rows +
               "</table><table width=900 align=center style='background:#fff'>" + rows + "</table>");
  // The tables share their rows and differ in their frame. At width 600 a background is enough, at
  // 900 it is not, and at 900 with centring and an inline background the table counts as an
  // article again.
  EXPECT_TRUE(IsArticleTable(art.Find("table", 0)));
  EXPECT_FALSE(IsArticleTable(art.Find("table", 1)));
  EXPECT_TRUE(IsArticleTable(art.Find("table", 2)));
  // All five rows carry a padding style, yet the answer is 2: the count stops there.
  EXPECT_EQ(CountStyledRowsAndCells(art.Find("table", 0)), 2);
}

// The probes that answer a whole subtree at once with a build state give the answers of their
// plain walks, on random trees of wrappers, tables, styled rows, separators, images and classes.
TEST(LayoutTableClass, SubtreeAnswersEqualThePlainWalks)
{
  // A fixed seed gives the same documents in each run, so a failure can be repeated. The product
  // wraps in unsigned arithmetic, and the upper bits are used because the low bits of such a
  // generator repeat after a short period.
  uint32_t seed = 12345;
  auto next = [&](uint32_t AMod) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % AMod;
  };
  for (int round = 0; round < 60; ++round) {
    QString html;
    std::vector<QString> open;
    for (int i = 0; i < 120; ++i) {
      const uint32_t pick = next(12);
      // While nothing is open, a pick below 3 cannot close anything and falls through to opening a
      // tag.
      if (pick < 3 && !open.empty()) {
        html += "</" + open.back() + ">";
        open.pop_back();
        continue;
      }
      static const char *const tags[] = {"div", "table", "tr", "td", "th", "p", "img", "span", "tbody", "a"};
      const QString tag = tags[next(10)];
      QString attrs;
      if (next(4) == 0)
        attrs += " style='padding:2px'";
      if (next(6) == 0)
        attrs += " height=2 bgcolor=#ccc";
      if (next(5) == 0)
        attrs += " colspan=2";
      if (next(7) == 0)
        attrs += " class='mj-column-per-50'";
      // Blank values count as absent; an id alone is a class id text; buttons and spacers are
      // what the compact-text pass reads from the attributes.
      if (const uint32_t extra = next(16); extra == 0)
        attrs += " style='  ' class=''";
      else if (extra == 1)
        attrs += " ID='Kopf'";
      else if (extra == 2)
        attrs += " class='ButtonWrapper'";
      else if (extra == 3)
        attrs += " style='height:4px;background:#eee'";
      if (tag == "img" && next(2) == 0)
        attrs += " width=10";
      html += "<" + tag + attrs + ">";
      // An img takes no children and has no end tag, so it must not go on the list of open tags.
      if (tag == "img")
        continue;
      open.push_back(tag);
      if (next(3) == 0)
        html += "Text " + QString::number(i);
      if (next(9) == 0)
        html += next(2) ? "&nbsp;" : "<br>";
    }
    // One state serves the whole document, so answers filled in for an outer node are reused when
    // its descendants are asked. The same call without a state is the reference.
    kivLayoutTest::TViewDoc d(html);
    THtmlLayoutBuildState state;
    ForEachNodePreorder(d.Root.get(), [&](THtmlNode *n) {
      if (n->Kind != THtmlNodeKind::hnElement)
        return true;
      EXPECT_EQ(IsSingleColumnTable(n, &state), IsSingleColumnTable(n)) << html.toStdString();
      EXPECT_EQ(HasStyledRows(n, &state), HasStyledRows(n)) << html.toStdString();
      EXPECT_EQ(HasColumnBuilderClass(n, &state), HasColumnBuilderClass(n)) << html.toStdString();
      EXPECT_EQ(IsArticleTable(n, &state), IsArticleTable(n)) << html.toStdString();
      EXPECT_EQ(IsCompactTextContent(n, &state), IsCompactTextContent(n)) << html.toStdString();
      EXPECT_EQ(HasCompactMultiColumnTable(n, &state), HasCompactMultiColumnTable(n)) << html.toStdString();
      EXPECT_EQ(HasImageWithoutWidth(n, &state), HasImageWithoutWidth(n)) << html.toStdString();
      THtmlResolvedStyle plain;
      InitDefaultResolvedStyle(plain);
      EXPECT_EQ(IsDecoratedBox(n, plain, &state), IsDecoratedBox(n, plain)) << html.toStdString();
      EXPECT_EQ(IsBlankSpacerNode(n, &state), IsBlankSpacerNode(n)) << html.toStdString();
      // The limits change for the same node and state, so a count kept under a small limit must
      // not be handed out for a larger one.
      for (int limit : {1, 3, 40})
        EXPECT_EQ(CountWithClassOrId(n, limit, &state), CountWithClassOrId(n, limit)) << html.toStdString();
      return true;
    });
    // Kept counts of several kinds asked in turn of one node and then of the next, in reverse
    // document order (the subtree fills then come from below), and child positions asked back
    // and forth, against the plain walks.
    std::vector<THtmlNode *> nodes;
    ForEachNodePreorder(d.Root.get(), [&](THtmlNode *n) {
      nodes.push_back(n);
      return true;
    });
    THtmlLayoutBuildState reverse;
    // Going backwards, a node is asked after its descendants, so its count has to be put together
    // correctly from what the state already holds for them.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      THtmlNode *n = *it;
      for (int limit : {1, 2, 7, 500}) {
        // The kept count is asked for as TD and the plain one as td, so the kept answers have to
        // ignore case too.
        EXPECT_EQ(CountDescendantTag(n, u"TD", limit, &reverse), CountDescendantTag(n, u"td", limit));
        EXPECT_EQ(CountClassIdContaining(n, "mj-column", limit, &reverse), CountClassIdContaining(n, "mj-column", limit));
        EXPECT_EQ(CountDescendantTag(n, u"img", limit, &reverse), CountDescendantTag(n, u"img", limit));
        EXPECT_EQ(CountDescendantElements(n, limit, &reverse), CountDescendantElements(n, limit));
        EXPECT_EQ(CountWithStyleAttribute(n, limit, &reverse), CountWithStyleAttribute(n, limit));
        // A tag no element has, and fragments that the blank class id text of a plain element holds.
        EXPECT_EQ(CountDescendantTag(n, u"blink", limit, &reverse), 0);
        EXPECT_EQ(CountClassIdContaining(n, " ", limit, &reverse), CountClassIdContaining(n, " ", limit));
        EXPECT_EQ(CountClassIdContaining(n, "", limit, &reverse), CountClassIdContaining(n, "", limit));
        EXPECT_EQ(CountClassIdContaining(n, " kopf", limit, &reverse), CountClassIdContaining(n, " kopf", limit));
        EXPECT_EQ(CountWithClassOrId(n, limit, &reverse), CountWithClassOrId(n, limit));
      }
      // The root has no parent, and its position is -1 in both the plain and the remembered form.
      const int plain = n->Parent ? n->Parent->Children.IndexOf(n) : -1;
      EXPECT_EQ(reverse.ChildIndexes.IndexOf(n), plain);
      EXPECT_EQ(state.ChildIndexes.IndexOf(n), plain);
      // Steps back to the sibling just before, since a memo that only moved forward from its last
      // position would miss it.
      if (n->Parent && plain > 0)
        EXPECT_EQ(state.ChildIndexes.IndexOf(n->Parent->Children[plain - 1]), plain - 1);
    }
    // Siblings asked in order with gaps of every size, one memo for all parents.
    THtmlChildIndexMemo inOrder;
    // Odd strides start at child 1 and even ones at child 0: stride 9 asks 1, 10, 19 and stride 10
    // asks 0, 10, 20. Each new stride also jumps back towards the front of a list already passed.
    for (const THtmlNode *n : nodes)
      for (int stride : {1, 2, 3, 9, 10})
        for (int i = stride % 2; i < n->Children.Count(); i += stride)
          EXPECT_EQ(inOrder.IndexOf(n->Children[i]), i);
  }
}

// The section classifier asks several fragment lists in one pass: each list's bit must be what
// ContainsAnyFragment says for that list alone, with fragments at the text's end, cut short by
// it, sharing first characters across lists, starting outside ASCII, empty, and with the early
// stop keeping the lists found before it.
TEST(LayoutTableClass, FragmentIndexAnswersAsEachListAlone)
{
  const QStringList footer{QStringLiteral("unsubscribe"), QStringLiteral("footer"), QStringLiteral("twitter")};
  const QStringList speaker{QStringLiteral("team"), QString(), QStringLiteral("speaker")};
  const QStringList other{QStringLiteral("t"), QString::fromUtf8("\u00e9quipe"), QStringLiteral("tea")};
  // The position of a list in the constructor is its bit: footer is 1, speaker 2 and other 4. The
  // text "steam" holds "team" and "tea" but no footer word, so it gives 2 + 4 = 6.
  const THtmlFragmentIndex index({footer, speaker, other});
  const QStringList texts{QString(),
                          QStringLiteral("t"),
                          QStringLiteral("te"),
                          QStringLiteral("tea"),
                          QStringLiteral("steam"),
                          QStringLiteral("a b footer"),
                          QStringLiteral("a b foote"),
                          QStringLiteral("unsubscrib twitte"),
                          QString::fromUtf8("notre \u00e9quipe"),
                          QString::fromUtf8("\u00e9quip"),
                          QStringLiteral("abc xyz"),
                          QStringLiteral("speakers and twitter"),
                          QStringLiteral("TEAM")};
  for (const QString &text : texts) {
    const QStringList *lists[] = {&footer, &speaker, &other};
    uint32_t expected = 0;
    for (uint32_t bit = 0; bit < 3; ++bit)
      if (ContainsAnyFragment(text, *lists[bit]))
        expected |= 1u << bit;
    EXPECT_EQ(index.Find(text), expected) << text.toStdString();
    // Stopping at the first list: its bit is right, and nothing is claimed that is not there.
    const uint32_t early = index.Find(text, 1u);
    // The second argument is a mask of the lists at which the search may stop. For "speakers and
    // twitter" the full answer is 7; the early one must have bit 1 and may lack the others.
    EXPECT_EQ(early & 1u, expected & 1u) << text.toStdString();
    EXPECT_EQ(early & ~expected, 0u) << text.toStdString();
    // Without a footer word there is nothing to stop at, so the search has to reach the end and
    // give the complete answer.
    if (!(expected & 1u))
      EXPECT_EQ(early, expected) << text.toStdString();
  }
}

namespace {

// The sample as it was first written: one text per frame, each trimmed and joined into its
// parent's. The one-buffer form must give the same text and leave the same budget.
QString FrameByFrameTextSample(const THtmlNode *ANode, int ADepth, int &ABudget)
{
  // One open node of the walk: the depth its children are judged at, the next child to visit, and
  // the text gathered from the children so far.
  struct TFrame {
    const THtmlNode *Node;
    int ChildDepth;
    int Next = 0;
    QString Acc;
  };
  // Returns true when the node is finished, with its text or with none, and false when its
  // children have to be walked. Only in the second case is AChildDepth set.
  auto leaf = [&](const THtmlNode *N, int ADepthOf, QString &AText, int &AChildDepth) -> bool {
    AText.clear();
    if (!N || ABudget <= 0)
      return true;
    if (N->Kind == THtmlNodeKind::hnText) {
      // Trimming comes before cutting, so outer blanks cost no budget. A cut can still leave a
      // blank at the end: "mid dle" with budget 4 gives "mid ", and the budget pays for that
      // blank.
      AText = TrimAscii(N->Text);
      if (AText.size() > ABudget)
        AText.truncate(ABudget);
      ABudget -= int(AText.size());
      return true;
    }
    if (N->Kind == THtmlNodeKind::hnElement) {
      const QString tag = AsciiLower(TrimAscii(N->TagName));
      // A table is left out only below the sampled node. Sampled itself at depth 0, it is walked
      // like other elements.
      if (FastMatchText(tag, {u"style", u"script", u"meta", u"link", u"head"}) || (tag == QLatin1String("table") && ADepthOf > 0))
        return true;
      AChildDepth = ADepthOf + 1;
    } else {
      // Nodes that are neither text nor elements add no depth, so a table directly inside one is
      // still judged at the depth of its parent.
      AChildDepth = ADepthOf;
    }
    return false;
  };
  QString text;
  int childDepth = 0;
  // A text node sampled directly returns here without the second trim below, so a blank left by
  // the cut stays in its result.
  if (leaf(ANode, ADepth, text, childDepth))
    return text;
  std::vector<TFrame> stack;
  stack.push_back({ANode, childDepth});
  QString result;
  while (!stack.empty()) {
    TFrame &f = stack.back();
    // Once the budget is spent, the remaining children are skipped. The first child is still
    // looked at, but leaf gives no text for it when nothing is left.
    if (f.Next < f.Node->Children.Count() && !(f.Next > 0 && ABudget <= 0)) {
      const THtmlNode *c = f.Node->Children[f.Next++];
      if (leaf(c, f.ChildDepth, text, childDepth)) {
        if (!text.isEmpty()) {
          if (!f.Acc.isEmpty())
            f.Acc += QChar(u' ');
          f.Acc += text;
        }
        continue;
      }
      // The push can move the vector's contents, which leaves f dangling, so the loop starts over
      // and fetches the top frame again.
      stack.push_back({c, childDepth});
      continue;
    }
    // The text has to be taken before the pop, because f refers to the frame that is removed. This
    // trim also drops a blank that a cut left at the end.
    const QString done = TrimAscii(f.Acc);
    stack.pop_back();
    if (stack.empty())
      result = done;
    else if (!done.isEmpty()) {
      // The joining blank is added only between two texts that are not empty, so empty elements
      // leave no double blanks.
      if (!stack.back().Acc.isEmpty())
        stack.back().Acc += QChar(u' ');
      stack.back().Acc += done;
    }
  }
  return result;
}

} // namespace

// Generated documents with texts that start and end in blanks, control characters and U+00A0,
// tables at the top and further down, style, script and head elements, comments and empty
// elements; every element sampled at depths 0 and 1 with budgets that cut texts inside and
// right after a blank.
TEST(LayoutProbes, TextSampleAgreesWithTheFrameByFrameForm)
{
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t AMod) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % AMod;
  };
  const char *const words[] = {"a", "  lead", "trail  ", " mid dle ", "\t\x01x\x02 ", "\xC2\xA0nb\xC2\xA0", "", "   ",
                               "long words here and there", "&amp; x"};
  const char *const tags[] = {"div", "p", "span", "table", "td", "style", "script", "b", "TABLE", "head", "center"};
  int compared = 0;
  for (int doc = 0; doc < 60; ++doc) {
    QString html = QStringLiteral("<body>");
    int open = 0;
    for (int k = 0; k < 40; ++k) {
      // Four in ten steps add a word, three open a tag and two close one. The closing tag is drawn
      // at random too and need not match an open one; with nothing open, the step adds a comment
      // instead.
      const uint32_t r = next(10);
      if (r < 4) {
        html += QString::fromUtf8(words[next(std::size(words))]);
      } else if (r < 7) {
        html += QStringLiteral("<") + QString::fromLatin1(tags[next(std::size(tags))]) + QStringLiteral(">");
        ++open;
      } else if (r < 9 && open > 0) {
        html += QStringLiteral("</") + QString::fromLatin1(tags[next(std::size(tags))]) + QStringLiteral(">");
        --open;
      } else {
        html += QStringLiteral("<!-- c -->");
      }
    }
    TViewDoc d(html);
    // The list grows while it is being read, which collects the whole tree below body level by
    // level. The outer loop uses an index because growing the vector would invalidate its
    // iterators.
    std::vector<const THtmlNode *> nodes{d.Find("body")};
    for (size_t i = 0; i < nodes.size(); ++i)
      for (const THtmlNode *c : nodes[i]->Children)
        nodes.push_back(c);
    for (const THtmlNode *n : nodes)
      for (const int depth : {0, 1})
        for (const int budget : {256, 1, 3, 5, 9, 14, 0}) {
          // Each form gets its own copy of the budget, so what is left in them can be compared as
          // well as the texts.
          int a = budget, b = budget;
          const QString got = CollectTextSample(n, depth, a), want = FrameByFrameTextSample(n, depth, b);
          ASSERT_EQ(got, want) << qPrintable(html) << " budget " << budget << " depth " << depth;
          ASSERT_EQ(a, b);
          ++compared;
        }
  }
  // Guards against a run that compares next to nothing. The 60 body elements alone give 60 * 2 * 7
  // = 840 comparisons, so passing 1000 needs nodes below them.
  EXPECT_GT(compared, 1000);
}
