// Button detection: ExtractButton on real markup, grouped by the rule that finds (or refuses)
// the button, each with its label, link and auto-width answer; the button table merge; the small
// predicates.
#include <gtest/gtest.h>

#include <QString>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/layout/kivHtml.LayoutButtons.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

struct TButtonsTestCase {
  const char *Name;
  const char *Html; // the element with id e is asked, with its parent's style
  bool Button;
  const char *Label;
  const char *Href;
  bool AutoWidth;
};

void ButtonsTestRun(const TButtonsTestCase &C, THtmlButtonInfo *AOut = nullptr)
{
  kivLayoutTest::TStateDoc doc(QString::fromUtf8(C.Html));
  ASSERT_NE(doc.E(), nullptr) << C.Name;
  THtmlButtonInfo b;
  const bool found = ExtractButton(doc.E(), doc.Doc.StyleOf(doc.E()->Parent), b, doc.State);
  EXPECT_EQ(found, C.Button) << C.Name;
  if (!found) {
    EXPECT_TRUE(b.Label.isEmpty() && b.Href.isEmpty() && !b.AutoWidth) << C.Name;
    return;
  }
  EXPECT_EQ(b.Label, QString::fromUtf8(C.Label)) << C.Name;
  EXPECT_EQ(b.Href, QString::fromUtf8(C.Href)) << C.Name;
  EXPECT_EQ(b.AutoWidth, C.AutoWidth) << C.Name;
  if (AOut)
    *AOut = b;
}

const char *const ButtonsTestBulletproof =
    "<table id=e cellpadding=0 cellspacing=0 style=\"width:200px\"><tr>"
    "<td bgcolor=\"#336699\" style=\"border-radius:6px;text-align:center\">"
    "<a href=\" https://shop.example/buy \" style=\"color:#ffffff\">Buy now</a></td></tr></table>";

} // namespace

TEST(LayoutButtons, AnchorButtons)
{
  const TButtonsTestCase cases[] = {
      // 4.1: an inline-block link sizes to its label.
      {"inline-block link", "<p><a id=e href=\"https://x.example\" style=\"display:inline-block;background:#f00;padding:10px\">Go</a></p>",
       true, "Go", "https://x.example", true},
      // 4.1: a block link with a surface and no button table has a width rule of its own.
      {"block link", "<p><a id=e href=\"https://x.example\" style=\"display:block;background:#f00;padding:10px\">Go</a></p>",
       true, "Go", "https://x.example", false},
      {"declared auto width", "<p><a id=e href=\"https://x.example\" style=\"background:#f00;width:auto\">Go</a></p>", true,
       "Go", "https://x.example", true},
      {"declared width", "<p><a id=e href=\"https://x.example\" style=\"display:inline-block;background:#f00;width:150px\">Go</a></p>",
       true, "Go", "https://x.example", false},
      // The class says button; a padding alone makes one too.
      {"class cta", "<p><a id=e class=\"Main-CTA\" href=\"https://x.example\">Register</a></p>", true, "Register",
       "https://x.example", false},
      {"padding only", "<p><a id=e href=\"https://x.example\" style=\"padding:4px\">Go</a></p>", true, "Go",
       "https://x.example", false},
      // No button: a plain link, a link with an image, a link without an address.
      {"plain link", "<p><a id=e href=\"https://x.example\">Read more</a></p>", false, "", "", false},
      {"image link", "<p><a id=e class=cta href=\"https://x.example\"><img src=a.png>Go</a></p>", false, "", "", false},
      {"no address", "<p><a id=e class=cta>Go</a></p>", false, "", "", false},
      // A link with a background is displayed as a button by the cascade (step 3), image or not;
      // without a table around it its width rule is its own.
      {"painted image link", "<p><a id=e href=\"https://x.example\" style=\"background:#f00\"><img src=a.png>Go</a></p>",
       true, "Go", "https://x.example", false},
      // Step 1: a link holding two text blocks is no button unless it is inline-block.
      {"two text blocks", "<div><a id=e href=\"https://x.example\" style=\"background:#f00\"><div>One</div><div>Two</div></a></div>",
       false, "", "", false},
      {"two text blocks inline-block",
       "<div><a id=e href=\"https://x.example\" style=\"display:inline-block;background:#f00\"><div>One</div><div>Two</div></a></div>",
       true, "One Two", "https://x.example", true},
      // A hidden element is never examined.
      {"hidden link", "<p><a id=e href=\"https://x.example\" style=\"display:none;background:#f00\">Go</a></p>", false, "",
       "", false},
      // Step 5: the search goes down to the first button in document order.
      {"button below", "<div id=e><p>Intro</p><p><a href=\"https://a.example\" style=\"padding:3px\">A</a>"
                       "<a href=\"https://b.example\" style=\"padding:3px\">B</a></p></div>",
       true, "A", "https://a.example", false},
  };
  for (const TButtonsTestCase &c : cases)
    ButtonsTestRun(c);
}

TEST(LayoutButtons, ButtonTables)
{
  // The bulletproof button: the cell's background and the table's width reach the link's style.
  THtmlButtonInfo b;
  ButtonsTestRun({"bulletproof", ButtonsTestBulletproof, true, "Buy now", "https://shop.example/buy", false}, &b);
  EXPECT_EQ(b.Style.BackgroundColor, 0xFF336699u);
  EXPECT_FLOAT_EQ(b.Style.WidthPx, 200.0f);
  EXPECT_EQ(b.Style.BoxSizingKind, THtmlBoxSizingKind::mbxBorderBox);
  EXPECT_EQ(b.Style.FontColor, 0xFFFFFFFFu);

  const TButtonsTestCase cases[] = {
      // The same table without a width: the button sizes to its label (4.2).
      {"unsized bulletproof",
       "<table id=e cellpadding=0><tr><td bgcolor=\"#336699\" style=\"border-radius:6px\"><a href=\"https://x.example\">Go</a></td></tr></table>",
       true, "Go", "https://x.example", true},
      // A second link, an image or a label of 65 characters: no button table, and a table that is
      // no button ends the search.
      {"second link",
       "<table id=e><tr><td bgcolor=\"#336699\" style=\"border-radius:6px\"><a href=\"https://x.example\">Go</a> "
       "<a href=\"https://y.example\">Stop</a></td></tr></table>",
       false, "", "", false},
      {"image in table",
       "<table id=e><tr><td bgcolor=\"#336699\" style=\"border-radius:6px\"><img src=a.png><a href=\"https://x.example\">Go</a></td></tr></table>",
       false, "", "", false},
      {"long label",
       "<table id=e><tr><td bgcolor=\"#336699\" style=\"border-radius:6px\"><a href=\"https://x.example\">"
       "12345678901234567890123456789012345678901234567890123456789012345</a></td></tr></table>",
       false, "", "", false},
      // A class saying button makes a table of three cells a button table; without it the table
      // is neither small nor single-celled.
      {"button class, three cells",
       "<table id=e class=\"Button-Row\"><tr><td></td><td><a href=\"https://x.example\" style=\"padding:6px\">Go</a></td><td></td></tr></table>",
       true, "Go", "https://x.example", false},
      {"three cells", "<table id=e><tr><td></td><td><a href=\"https://x.example\" style=\"padding:6px\">Go</a></td><td></td></tr></table>",
       false, "", "", false},
      // A single bordered cell is a button only with a short label: past 64 characters the
      // table is no button and the search ends.
      {"bordered single cell, long text",
       "<table id=e><tr><td style=\"border:1px solid #000\"><a href=\"https://x.example\">Go</a><br>"
       "<span>1234567890123456789012345678901234567890123456789012345678901234567890</span></td></tr></table>",
       false, "", "", false},
      // A single bordered cell makes a button of a table that is not small (it nests a table);
      // the bordered cell is the link's button cell, and without a width the button is auto.
      {"bordered single cell",
       "<div><table id=e><tr><td style=\"border:1px solid #000\"><table><tr><td><a href=\"https://x.example\">Go</a>"
       "</td></tr></table></td></tr></table></div>",
       true, "Go", "https://x.example", true},
      // A child table is tried only when it is a small button table or says button.
      {"wrapper with big table first",
       "<div id=e><table><tr><td><a href=\"https://a.example\" style=\"padding:2px\">A</a></td><td>x</td><td>y</td></tr></table>"
       "<p><a href=\"https://b.example\" style=\"padding:2px\">B</a></p></div>",
       true, "B", "https://b.example", false},
  };
  for (const TButtonsTestCase &c : cases)
    ButtonsTestRun(c);
}

TEST(LayoutButtons, DisplayButtonsAndFonts)
{
  const TButtonsTestCase cases[] = {
      {"button auto", "<div><button id=e style=\"width:auto\">OK</button></div>", true, "OK", "", true},
      {"button fixed", "<div><button id=e style=\"width:120px\">OK</button></div>", true, "OK", "", false},
      {"button class inline-block", "<div><a id=e class=\"Button\" href=\"https://x.example\" style=\"display:inline-block\">OK</a></div>",
       true, "OK", "https://x.example", true},
  };
  for (const TButtonsTestCase &c : cases)
    ButtonsTestRun(c);

  // The last text-bearing element in document order supplies the font; a span right in the link
  // lends its horizontal padding.
  THtmlButtonInfo b;
  ButtonsTestRun({"font", "<p><a id=e href=\"https://x.example\" style=\"display:inline-block;background:#000\">"
                          "<strong><span style=\"font-size:20px;color:#00ff00\">Go</span></strong></a></p>",
                  true, "Go", "https://x.example", true},
                 &b);
  EXPECT_FLOAT_EQ(b.Style.FontSize, 20.0f);
  EXPECT_EQ(b.Style.FontColor, 0xFF00FF00u);
  EXPECT_TRUE(b.Style.Bold);
  ButtonsTestRun({"span padding", "<p><a id=e href=\"https://x.example\" style=\"background:#000\">"
                                  "<span style=\"padding:0 18px;font-size:15px\">Go</span></a></p>",
                  true, "Go", "https://x.example", false},
                 &b);
  EXPECT_FLOAT_EQ(b.Style.PaddingLeft, 18.0f);
  EXPECT_FLOAT_EQ(b.Style.FontSize, 15.0f);
}

TEST(LayoutButtons, LinkWrappedTablesAndTableWidths)
{
  // A 100 % wide link around a one-cell button table uses that table.
  kivLayoutTest::TStateDoc doc(QStringLiteral(
      "<div><a id=e href=\"https://x.example\" style=\"display:block;width:100%\"><table id=t role=presentation><tr>"
      "<td id=c style=\"background:#ff0000;padding:8px\"><a href=\"HTTPS://x.example\">Go</a></td></tr></table></a></div>"));
  const THtmlNode *table = nullptr, *cell = nullptr;
  ASSERT_TRUE(FindLinkWrappedButtonTable(doc.E(), table, cell, doc.State));
  EXPECT_EQ(table, doc.ById(QStringLiteral("t")));
  EXPECT_EQ(cell, doc.ById(QStringLiteral("c")));
  // Without the width, or with a second such table, there is none.
  kivLayoutTest::TStateDoc narrow(QStringLiteral(
      "<div><a id=e href=\"https://x.example\"><table role=presentation><tr><td style=\"background:#f00\">"
      "<a href=\"https://x.example\">Go</a></td></tr></table></a></div>"));
  EXPECT_FALSE(FindLinkWrappedButtonTable(narrow.E(), table, cell, narrow.State));
  kivLayoutTest::TStateDoc two(QStringLiteral(
      "<div><a id=e href=\"https://x.example\" style=\"width:100%\"><table role=presentation><tr><td style=\"background:#f00\">"
      "<a href=\"https://x.example\">A</a></td></tr></table><table role=presentation><tr><td style=\"background:#f00\">"
      "<a href=\"https://x.example\">B</a></td></tr></table></a></div>"));
  EXPECT_FALSE(FindLinkWrappedButtonTable(two.E(), table, cell, two.State));
  // A link to another address in the cell, or a cell without a surface, is no candidate.
  kivLayoutTest::TStateDoc other(QStringLiteral(
      "<div><a id=e href=\"https://x.example\" style=\"width:100%\"><table role=presentation><tr><td style=\"background:#f00\">"
      "<a href=\"https://y.example\">A</a></td></tr></table></a></div>"));
  EXPECT_FALSE(FindLinkWrappedButtonTable(other.E(), table, cell, other.State));
  kivLayoutTest::TStateDoc plain(QStringLiteral(
      "<div><a id=e href=\"https://x.example\" style=\"width:100%\"><table role=presentation><tr><td>"
      "<a href=\"https://x.example\">A</a></td></tr></table></a></div>"));
  EXPECT_FALSE(FindLinkWrappedButtonTable(plain.E(), table, cell, plain.State));
  EXPECT_EQ(table, nullptr);

  // A content-box cell width adds the cell's paddings and twice its border.
  THtmlResolvedStyle ts, cs, merged;
  InitDefaultResolvedStyle(ts);
  cs = ts;
  merged = ts;
  cs.WidthPx = 100;
  cs.PaddingLeft = 10;
  cs.PaddingRight = 12;
  cs.BorderWidth = 1;
  ApplyButtonTableWidth(ts, cs, merged);
  EXPECT_FLOAT_EQ(merged.WidthPx, 124.0f);
  EXPECT_EQ(merged.BoxSizingKind, THtmlBoxSizingKind::mbxBorderBox);
  ts.WidthPercent = 50;
  ApplyButtonTableWidth(ts, cs, merged);
  EXPECT_FLOAT_EQ(merged.WidthPx, 0.0f);
  EXPECT_FLOAT_EQ(merged.WidthPercent, 50.0f);
}

TEST(LayoutButtons, ButtonTableCellOfATable)
{
  // Asked about a table itself, the search starts with the tables around it: no cell lies between
  // its parent and it.
  kivLayoutTest::TStateDoc doc(QStringLiteral(
      "<table id=o><tr><td id=c style=\"background:#eee;border-radius:4px\"><table id=e><tr><td>"
      "<a href=\"https://x.example\">Go</a></td></tr></table></td></tr></table>"));
  const THtmlNode *table = nullptr, *cell = nullptr;
  THtmlResolvedStyle ts, cs;
  ASSERT_TRUE(FindButtonTableCell(doc.E(), table, cell, ts, cs, doc.State));
  EXPECT_EQ(table, doc.ById(QStringLiteral("o")));
  EXPECT_EQ(cell, doc.ById(QStringLiteral("c")));
  EXPECT_FLOAT_EQ(cs.BorderRadius, 4.0f);
  // From the link the inner table comes first; its plain cell does not qualify, the outer one does.
  ASSERT_TRUE(FindButtonTableCell(doc.Doc.Find(QStringLiteral("a")), table, cell, ts, cs, doc.State));
  EXPECT_EQ(table, doc.ById(QStringLiteral("o")));
  EXPECT_EQ(cell, doc.ById(QStringLiteral("c")));
}

TEST(LayoutButtons, Predicates)
{
  THtmlResolvedStyle s;
  InitDefaultResolvedStyle(s);
  s.BorderWidth = 1;
  s.BorderEdges = HtmlAllBorderEdges & ~HtmlBorderEdgeBit(THtmlBorderEdge::hbeLeft);
  EXPECT_FALSE(HasFullBorder(s));
  EXPECT_FALSE(HasButtonSurface(s));
  s.BorderEdges = HtmlAllBorderEdges;
  EXPECT_TRUE(HasFullBorder(s));
  EXPECT_TRUE(HasButtonSurface(s));

  kivLayoutTest::TStateDoc doc(QStringLiteral(
      "<table id=a role=\" Presentation \"><tr><td>x</td></tr></table><table id=b><tr><td>x</td></tr></table>"
      "<table id=c><tr><td><a href=\"https://x.example\">Go</a></td><td></td></tr></table>"
      "<table id=d><tr><td><a href=\"https://x.example\">Go</a></td></tr><tr><td></td></tr></table>"
      "<div id=e style=\"BOX-SHADOW: 0 0 1px #000\"></div><div style=\"color:red\"></div><div id=g></div>"));
  const auto byId = [&](const char *AId) { return doc.ById(QString::fromLatin1(AId)); };
  EXPECT_TRUE(IsPresentationTable(byId("a")));
  EXPECT_TRUE(IsSmallButtonTable(byId("a"), doc.State)); // presentational: no link needed
  EXPECT_FALSE(IsSmallButtonTable(byId("b"), doc.State));
  EXPECT_TRUE(IsSmallButtonTable(byId("c"), doc.State));
  EXPECT_FALSE(IsSmallButtonTable(byId("d"), doc.State)); // two rows
  EXPECT_TRUE(HasVisualChrome(byId("e")));
  EXPECT_FALSE(HasVisualChrome(doc.Doc.Find(QStringLiteral("div"), 1)));
  EXPECT_TRUE(HasVisualChrome(byId("g"))); // an id counts
  EXPECT_TRUE(AllLinksShareHref(byId("c"), QStringLiteral("HTTPS://X.example")));
  EXPECT_FALSE(AllLinksShareHref(byId("c"), QString()));
  EXPECT_FALSE(AllLinksShareHref(byId("b"), QStringLiteral("https://x.example")));
}

// The child search tries each node once with an explicit stack: a link at the bottom of a
// 50,000-deep chain is found from the top, and a chain without one answers no button.
TEST(LayoutButtons, DeepChainSearch)
{
  const int depth = 50000;
  QString open;
  for (int i = 0; i < depth; ++i)
    open += QLatin1String(i % 2 ? "<div>" : "<span>");
  const QString withLink = QStringLiteral("<div id=e>") + open +
                           QStringLiteral("<a href=\"https://x.example\" style=\"padding:4px\">Deep</a></div>");
  kivLayoutTest::TStateDoc doc(withLink);
  THtmlButtonInfo b;
  ASSERT_TRUE(ExtractButton(doc.E(), doc.Doc.Base, b, doc.State));
  EXPECT_EQ(b.Label, QStringLiteral("Deep"));
  kivLayoutTest::TStateDoc none(QStringLiteral("<div id=e>") + open + QStringLiteral("text</div>"));
  EXPECT_FALSE(ExtractButton(none.E(), none.Doc.Base, b, none.State));
}

// A bulletproof button centred by its table's own "margin: 0 auto" (the cell carrying the
// colour, rounded corners and the padded link) stays centred as a button block: the cell's box
// replacing the table's margins used to leave it at the left. A table without auto margins
// keeps its button at the left.
TEST(LayoutButtonsCentring, TableWithAutoMarginsCentresItsButton)
{
  const auto layout = [](const char *ATableStyle) {
    const QString html = QStringLiteral("<!doctype html><html><body><table style=\"%1\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
                                        "<td style=\"background:#0a7;border-radius:3px\"><a href=\"https://example.test\" "
                                        "style=\"display:block;padding:14px 28px;color:#fff\">Bestätigen</a></td></tr></table>"
                                        "</body></html>")
                             .arg(QLatin1String(ATableStyle));
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(html, QString(), 600, 600);
    EXPECT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks.value(0).Kind, THtmlLayoutBlockKind::mlbButton);
    THtmlLayoutKernel k;
    BuildHtmlLayoutKernel(blocks, k, 600);
    return k.Fragments[k.BlockToFragmentIndexes[0]].BorderBox;
  };
  const TRectF centred = layout("margin:0 auto");
  EXPECT_LT(centred.Width(), 300.0f);
  EXPECT_NEAR(centred.Left - 8, 592 - centred.Right, 1.0f);
  const TRectF left = layout("margin:0");
  EXPECT_NEAR(left.Left, 8.0f, 1.0f);
}
