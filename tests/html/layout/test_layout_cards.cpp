// The gate of container promotion and the card tables it refuses: bare wrapper cells, decorated,
// scoped, wrapped and centred cards, single-column wrapper tables and the size limits.
#include <gtest/gtest.h>

#include "html/layout/kivHtml.LayoutCards.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

using TCardsDoc = kivLayoutTest::TStateDoc;

// A wrapper div of ATables one-column tables holding ARows rows between them, padded with empty
// spans to exactly AElements element descendants.
QString CardsSizedWrapper(int ATables, int ARows, int AElements)
{
  QString tables;
  for (int t = 0; t < ATables; ++t) {
    // The remainder goes to the first tables, so the rows add up exactly: 30 rows in 7 tables give
    // 30 / 7 = 4 for each and 30 % 7 = 2 left over, hence two tables of 5 rows and five of 4.
    const int rows = ARows / ATables + (t < ARows % ATables ? 1 : 0);
    tables += "<table>";
    for (int r = 0; r < rows; ++r)
      tables += "<tr><td></td></tr>";
    tables += "</table>";
  }
  // The parser may add elements the markup does not name, such as a tbody, so the tables are
  // parsed once and counted in the tree instead of being added up from the string.
  TCardsDoc probe("<body><div id='e'>" + tables + "</div></body>");
  const int have = CountDescendantElements(probe.E(), 100000);
  // A span adds one element but no table or row, so the three sizes can be set independently. If
  // the tables alone exceed AElements, nothing is padded and the count ends up too high, which the
  // ASSERT_EQ in PromotionLimits catches.
  return "<body><div id='e'>" + tables + QStringLiteral("<span></span>").repeated(std::max(0, AElements - have)) +
         "</div></body>";
}

} // namespace

TEST(LayoutCards, BareTableWrapperCells)
{
  const QString inner = "<table><tr><td>Inhalt</td></tr></table>";
  struct TCase {
    QString Cell;
    bool Bare;
  };
  // Beside a nested table, a colour (as attribute or as a style with a mixed-case property name),
  // a border, visible text or a visible div each spoil the cell. A hidden div does not, and a cell
  // without any table is no wrapper.
  const TCase cases[] = {
      {"<td id='e'>" + inner + "</td>", true},
      {"<td id='e' bgcolor='#ffffff'>" + inner + "</td>", false},
      {"<td id='e'><div style='display:none'>versteckt</div>" + inner + "</td>", true},
      {"<td id='e'><div>sichtbar</div>" + inner + "</td>", false},
      {"<td id='e'>Text " + inner + "</td>", false},
      {"<td id='e' style='border:1px solid #000'>" + inner + "</td>", false},
      {"<td id='e' style='Background-Color:#fff'>" + inner + "</td>", false},
      {"<td id='e'><div>kein Tisch</div></td>", false},
  };
  for (const TCase &c : cases) {
    // HTML parsing drops a td tag that stands outside a table, so the cell needs the table and row
    // around it to be found by its id.
    TCardsDoc d("<table><tr>" + c.Cell + "</tr></table>");
    ASSERT_NE(d.E(), nullptr) << c.Cell.toStdString();
    EXPECT_EQ(IsBareTableWrapperCell(d.E(), &d.State), c.Bare) << c.Cell.toStdString();
  }
}

TEST(LayoutCards, DecoratedCardsCountTheirRows)
{
  // The image row counts as the first, so the loop starts at 1 and adds ARows - 1 text rows:
  // card(3) has three rows in the inner table, plus the one outer row that holds it.
  auto card = [](int ARows, const QString &AStyle) {
    QString rows;
    for (int i = 1; i < ARows; ++i)
      rows += "<tr><td>Zeile</td></tr>";
    return "<table id='e' role='presentation' align='center' style='" + AStyle +
           "'><tr><td><table><tr><td><img src='a.png' width='200'></td></tr>" + rows + "</table></td></tr></table>";
  };
  TCardsDoc three(card(3, "background-color:#eeeeee"));
  EXPECT_TRUE(IsDecoratedCardTable(three.E(), &three.State));
  TCardsDoc five(card(5, "background-color:#eeeeee"));
  EXPECT_FALSE(IsDecoratedCardTable(five.E(), &five.State));
  // The row count is the accepted one, so this refusal comes from the width standing in place of
  // the background.
  TCardsDoc plain(card(3, "width:600px"));
  EXPECT_FALSE(IsDecoratedCardTable(plain.E(), &plain.State)) << "an undecorated card is none";
}

TEST(LayoutCards, ScopedCardNeedsAWrapperWithoutOtherContent)
{
  // The table stays the same in all three documents below; what changes the answer is the div
  // around it, through its scope attribute or a second child.
  const QString table = "<table id='e' role='presentation' width='600'><tr><td style='margin-left:auto'>"
                        "<img src='a.png' width='600'><br>" +
                        QString(20, QChar(u'c')) + "</td></tr></table>";
  TCardsDoc alone("<div data-htmlviewer-scope='1'>" + table + "</div>");
  EXPECT_TRUE(IsScopedCardTable(alone.E(), &alone.State));
  EXPECT_FALSE(IsPromotedContainerSource(alone.E(), &alone.State)) << "a scoped card is never promoted";
  TCardsDoc second("<div data-htmlviewer-scope='1'>" + table + "<p>Zweiter Absatz</p></div>");
  EXPECT_FALSE(IsScopedCardTable(second.E(), &second.State));
  TCardsDoc unscoped("<div>" + table + "</div>");
  EXPECT_FALSE(IsScopedCardTable(unscoped.E(), &unscoped.State));
  // The same table by the walker's style is a centred card, scope or not.
  EXPECT_TRUE(IsCenteredCardTable(unscoped.E(), unscoped.Doc.StyleOf(unscoped.E()), &unscoped.State));
}

TEST(LayoutCards, WrappedCardSitsInABareCell)
{
  const QString card = "<table id='e' role='presentation' width='600' align='center'><tr><td><img src='a.png' width='600'>"
                       "</td></tr><tr><td><p>Ein Absatz unter dem Bild</p></td></tr></table>";
  // The id on the cell lets one document answer for both sides of the nesting, the card and the
  // cell that holds it.
  TCardsDoc wrapped("<table><tr><td id='p'>" + card + "</td></tr></table>");
  EXPECT_TRUE(IsWrappedCardTable(wrapped.E(), &wrapped.State));
  EXPECT_FALSE(IsPromotedContainerSource(wrapped.ById("p"), &wrapped.State)) << "a bare wrapper cell is never promoted";
  // The colour makes the cell no bare wrapper, as in BareTableWrapperCells, and the unchanged card
  // inside it no longer counts as wrapped.
  TCardsDoc coloured("<table><tr><td bgcolor='#eeeeee'>" + card + "</td></tr></table>");
  EXPECT_FALSE(IsWrappedCardTable(coloured.E(), &coloured.State));
}

TEST(LayoutCards, LayoutWrapperTables)
{
  struct TCase {
    const char *Html;
    bool Wrapper;
  };
  // The class name has to be more than a word ending in "wrapper", since button-wrapper is
  // refused. Without a class, a single cell holding a nested table is enough, while a header cell
  // or a second column rules the table out even with a presentation role.
  const TCase cases[] = {
      {"<table id='e' class='wrapper'><tr><td><p>Inhalt</p></td></tr></table>", true},
      {"<table id='e' class='button-wrapper'><tr><td><p>Inhalt</p></td></tr></table>", false},
      {"<table id='e' id2='x'><tr><td><table><tr><td>x</td></tr></table></td></tr></table>", true},
      {"<table id='e'><tr><th>Menge</th></tr></table>", false},
      {"<table id='e' role='presentation'><tr><td>a</td><td>b</td></tr></table>", false},
  };
  for (const TCase &c : cases) {
    TCardsDoc d(QString::fromUtf8(c.Html));
    EXPECT_EQ(IsLayoutWrapperTable(d.E(), d.Doc.StyleOf(d.E()), &d.State), c.Wrapper) << qPrintable(QString(c.Html));
  }
  // 25 rows are too many for a wrapper.
  TCardsDoc rows("<table id='e' class='wrapper'>" + QStringLiteral("<tr><td>x</td></tr>").repeated(25) + "</table>");
  EXPECT_FALSE(IsLayoutWrapperTable(rows.E(), rows.Doc.StyleOf(rows.E()), &rows.State));
}

TEST(LayoutCards, PromotionLimits)
{
  struct TCase {
    int Tables, Rows, Elements;
    bool Promoted;
  };
  // The limits depend on each other: 30 rows and 200 elements pass with 5 tables, but with 7
  // tables both rows and elements are held to the lower bounds noted below. The last three cases
  // break one measure each: 10 tables, 40 rows, 250 elements.
  const TCase cases[] = {
      {5, 30, 200, true},
      {7, 30, 150, false}, // rows not below 24
      {7, 20, 150, true},
      {7, 20, 160, false}, // elements not below 160
      {10, 20, 100, false},
      {3, 40, 120, false},
      {3, 10, 250, false},
  };
  for (const TCase &c : cases) {
    TCardsDoc d(CardsSizedWrapper(c.Tables, c.Rows, c.Elements));
    // A case at the edge, such as 160 elements, proves something only if the page really has that
    // size, so the count is asserted before the decision is asked.
    ASSERT_EQ(CountDescendantElements(d.E(), 100000), c.Elements);
    EXPECT_EQ(IsPromotedContainerSource(d.E(), &d.State), c.Promoted)
        << c.Tables << " tables, " << c.Rows << " rows, " << c.Elements << " elements";
    // The state is optional, and the answer must not depend on whether one is passed.
    EXPECT_EQ(IsPromotedContainerSource(d.E()), c.Promoted) << "without state";
  }
}

TEST(LayoutCards, PromotionRefusals)
{
  const QString table = "<table><tr><td>Zelle</td></tr></table>";
  struct TCase {
    QString Html;
    bool Promoted;
  };
  // The marker attribute is the one PromotedContainerHtml writes on a table, so a source already
  // promoted is not promoted again; its value is accepted with spaces around the 1. Two half-width
  // columns are refused while a single one passes.
  const TCase cases[] = {
      {"<div id='e'>" + table + "</div>", true},
      {"<div id='e' data-htmlviewer-promoted-container-source=' 1 '>" + table + "</div>", false},
      {"<div id='e'></div>", false},
      {"<div id='e'>" + table + "<img src='a.png'></div>", false}, // an image without a width
      {"<div id='e'><div class='mj-column-per-50'>" + table + "</div><div class='mj-column-per-50'>" + table + "</div></div>",
       false},
      {"<div id='e'><div class='mj-column-per-50'>" + table + "</div></div>", true},
      // Running text without a table stays in the flow.
      {"<div id='e'><h2>Titel</h2><p>Text</p></div>", false},
      // A short coloured box without tables is laid out inline.
      {"<div id='e' style='background-color:#eee'><span>Hinweis</span></div>", false},
      {"<div id='e'><span>Hinweis</span></div>", true},
  };
  for (const TCase &c : cases) {
    TCardsDoc d("<body>" + c.Html + "</body>");
    ASSERT_NE(d.E(), nullptr) << qPrintable(QString(c.Html));
    EXPECT_EQ(IsPromotedContainerSource(d.E(), &d.State), c.Promoted) << qPrintable(QString(c.Html));
  }
}
