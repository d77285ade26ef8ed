// Container promotion of decorated template boxes with the exact "MAILHTML" line of each
// decision, and the content probes the walker and the table-row builder ask.
#include <gtest/gtest.h>

#include "html/dom/kivHtml.Log.h"
#include "html/layout/kivHtml.LayoutContainers.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

// A document, its walker state and every "MAILHTML" line written while the fixture lives.
struct TContainerFixture {
  // State keeps a raw pointer to the style sheet owned by Doc, so Doc is declared first: it is
  // built before State and destroyed after it.
  kivLayoutTest::TViewDoc Doc;
  THtmlLayoutBuildState State;
  QStringList Lines;
  explicit TContainerFixture(const QString &AHtml) : Doc(AHtml)
  {
    State.Stylesheet = Doc.Sheet.get();
    State.AvailableWidth = 600;
    ResetLayoutBlock(State);
    // The sink captures this and is set globally, so it must not outlive the fixture, and a copy
    // would leave it writing to the original. Tests that create several fixtures read Lines from
    // the newest one before creating the next.
    SetMailComponentLogSink([this](const QString &AChannel, const QString &AText) { Lines << AChannel + ": " + AText; });
  }
  ~TContainerFixture() { SetMailComponentLogSink(nullptr); }
  TContainerFixture(const TContainerFixture &) = delete;
  TContainerFixture &operator=(const TContainerFixture &) = delete;

  // Serialises the box's own children, so the inner HTML offered matches the document. AForce is
  // handed through unchanged; the styled wrapper cell below shows a refusal that it lifts.
  bool Offer(const THtmlNode *ABox, bool AForce = false)
  {
    const QString inner = SerializeChildrenWithAnchorRepair(ABox, Doc.StyleOf(ABox), Doc.Sheet.get());
    return TryAppendContainerBlock(Doc.StyleOf(ABox), THtmlLayoutSectionKind::mlsNone, inner, AForce, ABox, State);
  }
  // Takes the inner HTML as given instead of from the tree, so a test can offer fragments that
  // parsing would have repaired, such as an anchor left open.
  bool OfferHtml(const THtmlNode *ABox, const QString &AInner, bool AForce = false)
  {
    return TryAppendContainerBlock(Doc.StyleOf(ABox), THtmlLayoutSectionKind::mlsHero, AInner, AForce, ABox, State);
  }
};

QString ContainerTestParagraphs(int ACount, int ALength)
{
  QString out;
  for (int i = 0; i < ACount; ++i)
    out += "<p>" + QString(ALength, QChar(u'x')) + "</p>";
  return out;
}

} // namespace

TEST(LayoutContainers, DecoratedBoxBecomesOneContainerBlock)
{
  TContainerFixture f("<body><div class='hero' style='background-color:#336699;padding:12px'><p>Willkommen</p>"
                      "<p>Zweiter Absatz</p></div><div class='hero plain'><p>Kurzer Text</p><p>noch einer</p></div></body>");
  const THtmlNode *box = f.Doc.Find("div");
  ASSERT_TRUE(f.Offer(box));
  ASSERT_EQ(f.State.Blocks.size(), 1);
  const THtmlLayoutBlock &b = f.State.Blocks.last();
  EXPECT_EQ(b.Kind, THtmlLayoutBlockKind::mlbContainer);
  // The expected value is #336699 with a full alpha byte in front, and the log line prints the
  // same eight digits in lower case.
  EXPECT_EQ(b.BackgroundColor, 0xFF336699u);
  EXPECT_FLOAT_EQ(b.PaddingLeft, 12);
  // The nested HTML begins with the first paragraph: the div's own tag is left out, because its
  // colour and padding already live in the block's fields.
  EXPECT_TRUE(b.NestedHtml.startsWith("<p>")) << b.NestedHtml.toStdString();
  EXPECT_EQ(b.NestedHtml, b.NestedHtml.trimmed());
  EXPECT_EQ(f.Lines.last(), "MAILHTML: container add nestedLen=" + QString::number(b.NestedHtml.size()) +
                                " bg=False bgColor=ff336699 tables=0 rows=0 div class=hero");
  // The same box without background, border or padding is flowing text. It is no styled
  // candidate by its class alone ("hero plain" is), so the line is written.
  EXPECT_FALSE(f.Offer(f.Doc.Find("div", 1)));
  EXPECT_EQ(f.Lines.last(), "MAILHTML: container reject flow-text div class=hero plain");
  // A refused box must leave the list as it was, so the block count is still the one from the
  // first offer.
  EXPECT_EQ(f.State.Blocks.size(), 1);
}

// All cases share one box with a background, so a refusal depends on the inner HTML alone. The
// second div has neither class nor style and serves as the box that is refused without a line.
TEST(LayoutContainers, PreparationRejectionsAndTheirLines)
{
  TContainerFixture f("<body><div style='background:#eee'><p>x</p></div><div><p>plain</p></div></body>");
  const THtmlNode *box = f.Doc.Find("div");
  struct TCase {
    QString Inner;
    bool Added;
    QString Line;
  } cases[] = {
      {"  ", false, "container reject empty div class="},
      {"<a href=x>one<a href=y>two</a>", false, "container reject unbalanced-anchor-fragment div class="},
      {"<A HREF=x>one</a >" + ContainerTestParagraphs(1, 20), true, ""},
      {QString(25000, QChar(u'x')), false, "container reject oversized len=25000 effective=25000 div class="},
      {"<!--" + QString(10000, QChar(u'c')) + "-->" + "<p>" + QString(20000, QChar(u'y')) + "</p>", true, ""},
  };
  for (const TCase &c : cases) {
    // Cleared for each case, because the check below compares the whole list and so also proves
    // that a refusal writes exactly one line.
    f.Lines.clear();
    // The accepted cases pile up in the same state, so the count is compared with the one before
    // the offer and not with a fixed number.
    const int before = int(f.State.Blocks.size());
    EXPECT_EQ(f.OfferHtml(box, c.Inner), c.Added) << c.Line.toStdString();
    EXPECT_EQ(int(f.State.Blocks.size()), before + (c.Added ? 1 : 0));
    if (!c.Added)
      EXPECT_EQ(f.Lines, QStringList{"MAILHTML: " + c.Line});
  }
  // No line for a box that is no styled candidate.
  f.Lines.clear();
  EXPECT_FALSE(f.OfferHtml(f.Doc.Find("div", 1), " "));
  EXPECT_TRUE(f.Lines.isEmpty());
  // Nothing is formatted while logging is off.
  SetMailComponentLogEnabledFunc([] { return false; });
  EXPECT_FALSE(f.OfferHtml(box, " "));
  // The switch is global like the sink, so it has to be put back or later tests would log nothing.
  // The check between is an EXPECT, since a failing ASSERT would return before this line.
  SetMailComponentLogEnabledFunc(nullptr);
  EXPECT_TRUE(f.Lines.isEmpty());
}

TEST(LayoutContainers, StyledRowsCellsAndMarketingTrees)
{
  // Styled rows as the walk counts them: it stops at the second styled row and needs three rows by then.
  const QString styledRows = "<tr><td>a</td></tr><tr style='padding:4px'><td>b</td></tr><tr><td>c</td></tr>"
                             "<tr style='padding:4px'><td>d</td></tr>";
  // Indices count in document order: table 0 is the outer one, table 1 lies in its cell, and table
  // 2 is the second top-level table. Its second styled row is the fourth row, so three rows have
  // been passed by then and the styled-rows rule applies.
  TContainerFixture f("<body><table class='hero'><tr><td class=hero>" + QString("<table>") + styledRows +
                      "</table></td></tr></table><table class=hero>" + styledRows + "</table></body>");
  // A one-cell table with decorated rows below it: only a single-column table passes.
  EXPECT_TRUE(f.Offer(f.Doc.Find("table", 2)));
  EXPECT_FALSE(f.Offer(f.Doc.Find("td", 0)));
  EXPECT_EQ(f.Lines.last(), "MAILHTML: container reject styled-rows td class=hero");

  // A cell inside a single-column table with styled rows: rejected without background, passed with force.
  TContainerFixture cell("<body><table>" + styledRows + "<tr><td id=box class=hero><p>" + QString(40, QChar(u'z')) +
                         "</p><img src=a.png></td></tr></table></body>");
  // The four cells of styledRows come first as 0 to 3, so index 4 is the cell with id box.
  const THtmlNode *td = cell.Doc.Find("td", 4);
  EXPECT_FALSE(cell.Offer(td));
  EXPECT_EQ(cell.Lines.last(), "MAILHTML: container reject styled-wrapper-cell td class=hero");
  // Same cell and same state as the refusal above; the force flag alone turns the answer.
  EXPECT_TRUE(cell.Offer(td, true));

  // Seven tables with 5 rows in the first two and 4 in the others: 2 * 5 + 5 * 4 = 30 rows. The
  // markup names 7 + 30 + 30 = 67 elements, and the 74 in the expected line leaves one more for
  // each table, which fits an implied tbody.
  QString tree = "<div class='hero' id=w>";
  for (int i = 0; i < 7; ++i) {
    tree += "<table>";
    for (int r = 0; r < (i < 2 ? 5 : 4); ++r)
      tree += "<tr><td>" + QString::number(r) + "</td></tr>";
    tree += "</table>";
  }
  tree += "</div>";
  TContainerFixture plain("<body>" + tree + "</body>");
  EXPECT_FALSE(plain.Offer(plain.Doc.Find("div")));
  EXPECT_EQ(plain.Lines.last(),
            "MAILHTML: container reject marketing-tree tables=7 rows=30 elems=74 markers=0 hero=False div class=hero");
  QString marked = tree;
  // The search text must match the opening tag of tree exactly, otherwise nothing is replaced and
  // the tree stays refused. The new div goes inside the box, so Find("div") still returns the box
  // itself.
  marked.replace("<div class='hero' id=w>",
                 "<div class='hero' id=w style='background-color:#fafafa'><div class='u-row x'></div>");
  TContainerFixture filled("<body>" + marked + "</body>");
  EXPECT_TRUE(filled.Offer(filled.Doc.Find("div")));
}

TEST(LayoutContainers, CentredColumnsDivMediaAndWidths)
{
  // The filler keeps the element count equal, so that the number of images is what differs: ten
  // inner divs with a span and a b make 30 elements, and both 2 images with 8 fillers and 10
  // images without filler bring them to 40.
  auto column = [](int AImages) {
    QString s = "<div class='hero' style='max-width:600px;margin:0 auto'>";
    for (int i = 0; i < 10; ++i) {
      s += "<div><span>Text " + QString::number(i) + "</span>";
      if (i < AImages)
        s += "<img src='p" + QString::number(i) + ".png'>";
      s += "<b>x</b></div>";
    }
    for (int i = AImages; i < 10 && AImages < 10; ++i)
      s += "<i>filler</i>";
    return s + "</div>";
  };
  TContainerFixture two("<body>" + column(2) + "</body>");
  EXPECT_TRUE(two.Offer(two.Doc.Find("div")));
  TContainerFixture ten("<body>" + column(10) + "</body>");
  EXPECT_FALSE(ten.Offer(ten.Doc.Find("div")));
  // Only the start of the line is compared, so the exact measures after elems= may change without
  // breaking the test.
  EXPECT_TRUE(ten.Lines.last().startsWith("MAILHTML: container reject div-media elems=")) << ten.Lines.last().toStdString();

  TContainerFixture wide("<body><div class=hero style='max-width:600px;background:#eee'><table width=640><tr><td>"
                         "<img src=a.png></td></tr></table></div></body>");
  ASSERT_TRUE(wide.Offer(wide.Doc.Find("div")));
  // The table inside asks for 640, but it does not push the block beyond the 600 of its box.
  EXPECT_FLOAT_EQ(wide.State.Blocks.last().WidthPx, 600);
}

TEST(LayoutContainers, CompactTextAndMultiColumnTables)
{
  const QString p50 = "<p>" + QString(50, QChar(u'a')) + "</p>";
  const QString p40 = "<p>" + QString(40, QChar(u'b')) + "</p>";
  // The first cell holds a short heading and 50 characters of text. The second has three
  // paragraphs with 120 characters together, and the third repeats the 50 characters but adds an
  // image; either is enough to be no longer compact.
  kivLayoutTest::TViewDoc d("<table><tr><td><h2>Titel</h2>" + p50 + "</td><td>" + p40 + p40 + p40 +
                            "</td><td>" + p50 + "<img src=a.png></td></tr></table>");
  EXPECT_TRUE(IsCompactTextContent(d.Find("td", 0)));
  EXPECT_FALSE(IsCompactTextContent(d.Find("td", 1)));
  EXPECT_FALSE(IsCompactTextContent(d.Find("td", 2)));
  THtmlLayoutBuildState state;
  EXPECT_TRUE(IsCompactTextContent(d.Find("td", 0), &state));
  EXPECT_FALSE(IsCompactTextContent(d.Find("td", 1), &state));
  // One pass answered for every element of the subtree asked first.
  EXPECT_TRUE(IsCompactTextContent(d.Find("table"), &state) == false);
  // Three elements have been asked for by name, two cells and the table, so a count of four or
  // more means that a pass also stored answers for nodes it met on the way.
  EXPECT_GE(state.ProbeNodes.KnownCount(THtmlProbeFlag::CompactText), 4u);

  // Two rows of linked images, with the number of columns as the one thing that varies: three
  // columns still count as compact, five do not.
  auto grid = [](int ACells) {
    QString s = "<div><table>";
    for (int r = 0; r < 2; ++r) {
      s += "<tr>";
      for (int c = 0; c < ACells; ++c)
        s += "<td><a href=x><img src=i.png></a></td>";
      s += "</tr>";
    }
    return s + "</table></div>";
  };
  kivLayoutTest::TViewDoc three(grid(3)), five(grid(5));
  EXPECT_TRUE(HasCompactMultiColumnTable(three.Find("div")));
  EXPECT_FALSE(HasCompactMultiColumnTable(five.Find("div")));
  THtmlLayoutBuildState s2;
  EXPECT_TRUE(HasCompactMultiColumnTable(three.Find("div"), &s2));
  // The pass kept the answers of the nodes below: asked again, they come from the memo.
  ASSERT_TRUE(s2.ProbeNodes.KnownFor(THtmlProbeFlag::CompactMultiColumnTable, three.Find("table")));
  ASSERT_TRUE(s2.ProbeNodes.KnownFor(THtmlProbeFlag::CompactMultiColumnTable, three.Find("td")));
  EXPECT_TRUE(HasCompactMultiColumnTable(three.Find("table"), &s2));
  // The probe looks at the node and what lies below it, so the table answers yes for itself, while
  // a cell inside it has no table of its own.
  EXPECT_FALSE(HasCompactMultiColumnTable(three.Find("td"), &s2));
}

TEST(LayoutContainers, ImageOnlyAndVisibleContent)
{
  TContainerFixture f("<body><a id=a href=x><picture><img src=a.png></picture></a>"
                      "<a id=b href=x><picture><img src=a.png></picture>Bildunterschrift</a>"
                      "<table id=t><tr><td><a href=x><img src=a.png></a></td></tr></table>"
                      "<div id=v><span style='display:none'>x</span><img src=a.png></div>"
                      "<div id=w><p style='padding:3px'></p></div></body>");
  const THtmlNode *a = f.Doc.Find("a", 0), *b = f.Doc.Find("a", 1);
  // The picture element around the image does no harm; the caption in the second link is what
  // makes the difference.
  EXPECT_TRUE(IsImageOnlyContent(a, f.Doc.StyleOf(a), f.State));
  EXPECT_FALSE(IsImageOnlyContent(b, f.Doc.StyleOf(b), f.State));
  EXPECT_TRUE(IsSingleImageTable(f.Doc.Find("table")));
  const THtmlNode *v = f.Doc.Find("div", 0), *w = f.Doc.Find("div", 1);
  EXPECT_TRUE(HasVisibleContent(v, f.Doc.StyleOf(v), f.State));
  EXPECT_FALSE(HasVisibleNonImageContent(v, f.Doc.StyleOf(v), f.State));
  // The two probes are not one a subset of the other. The empty paragraph with padding shows
  // nothing by the first, yet its decoration counts as non-image content by the second, so neither
  // answer may be derived from the other.
  EXPECT_FALSE(HasVisibleContent(w, f.Doc.StyleOf(w), f.State));
  EXPECT_TRUE(HasVisibleNonImageContent(w, f.Doc.StyleOf(w), f.State));
  EXPECT_TRUE(IsDecoratedBox(f.Doc.Find("p"), f.Doc.StyleOf(f.Doc.Find("p"))));
  EXPECT_TRUE(ContainsImage(v));
  EXPECT_FALSE(ContainsTable(v));
  EXPECT_TRUE(HasImageWithoutWidth(v));
  // A width may come from the attribute or from the style, where it is found after another
  // declaration and with a space before its value.
  kivLayoutTest::TViewDoc sized("<div><img src=a width=10><img src=b style='x:1; width: 4px'></div>");
  EXPECT_FALSE(HasImageWithoutWidth(sized.Find("div")));
  EXPECT_TRUE(HasTableStructureChild(f.Doc.Find("table")));
  EXPECT_FALSE(HasTableStructureChild(v));
}

TEST(LayoutContainers, PromotedTableHtmlIsMarkedAndWidened)
{
  TContainerFixture f("<body><div><table width=640 style='width: 640px; color:red'><tr><td>x</td></tr></table></div>"
                      "<div id=inner><p>y</p></div></body>");
  const THtmlNode *table = f.Doc.Find("table");
  // A copy of the resolved style, so the width can be set to 600 and later to 0 without touching
  // the document's own styles.
  THtmlResolvedStyle parent = f.Doc.StyleOf(f.Doc.Find("div"));
  parent.WidthPx = 600;
  const QString h = PromotedContainerHtml(table, parent, f.State);
  // Cuts out the opening tag up to its first closing bracket, so the checks below cannot be met by
  // anything inside the table. The 640 has to vanish from both the attribute and the style.
  const QString open = h.left(h.indexOf('>') + 1);
  EXPECT_TRUE(open.startsWith("<table data-htmlviewer-promoted-container-source=\"1\"")) << open.toStdString();
  EXPECT_TRUE(open.contains("width=\"100%\"")) << open.toStdString();
  EXPECT_FALSE(open.contains("640")) << open.toStdString();
  // Zero stands for a parent without a width; there is nothing to fill then, and the table keeps
  // its own 640.
  parent.WidthPx = 0;
  EXPECT_TRUE(PromotedContainerHtml(table, parent, f.State).contains("640"));
  const THtmlNode *inner = f.Doc.Find("div", 1);
  // For a node that is no table, the result is its children without the node's own tag.
  const QString children = PromotedContainerHtml(inner, f.Doc.StyleOf(inner), f.State);
  EXPECT_TRUE(children.startsWith("<p>") && children.endsWith("y</p>")) << children.toStdString();
}

// An absolutely placed box with block children is one container at its place with its effects
// (before, the box produced no block and its children landed at the page origin in normal flow);
// with inline content only it stays one positioned text block.
TEST(LayoutContainers, AbsolutelyPlacedParentKeepsItsBlockChildren)
{
  const auto page = [](const QString &AInner) {
    return QStringLiteral("<!doctype html><html><head><style>body{margin:0}</style></head><body>"
                          "<div style=\"position:absolute;left:20px;top:30px;width:160px;height:110px;opacity:0.5\">") +
           AInner + QStringLiteral("</div></body></html>");
  };
  const struct {
    QString Inner;
    THtmlLayoutBlockKind Kind;
    bool Nested;
  } cases[] = {
      {QStringLiteral("<div style=\"height:60px;background:#f00\"></div><div style=\"height:50px;background:#00f\"></div>"),
       THtmlLayoutBlockKind::mlbContainer, true},
      {QStringLiteral("<p>Erste Zeile</p><p>Zweite Zeile</p>"), THtmlLayoutBlockKind::mlbContainer, true},
      {QStringLiteral("<b>Nur</b> <i>Text</i>"), THtmlLayoutBlockKind::mlbParagraph, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Inner.toStdString());
    // Runs the whole layout from the page text instead of offering a box by hand, because the
    // fault this guards against showed in where the children ended up.
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(page(c.Inner), QString(), 240, 240);
    // Exactly one block also proves that the children are not emitted a second time beside their
    // container.
    ASSERT_EQ(blocks.size(), 1);
    const THtmlLayoutBlock &b = blocks.first();
    EXPECT_EQ(b.Kind, c.Kind);
    EXPECT_EQ(b.PositionKind, THtmlPositionKind::mpAbsolute);
    EXPECT_TRUE(b.HasPositionLeft && b.HasPositionTop);
    EXPECT_FLOAT_EQ(b.PositionLeftPx, 20);
    EXPECT_FLOAT_EQ(b.PositionTopPx, 30);
    EXPECT_FLOAT_EQ(b.Opacity, 0.5f);
    // A container carries its children as nested HTML, while the text block of the inline case has
    // none.
    EXPECT_EQ(!b.NestedHtml.isEmpty(), c.Nested);
  }
}
