// The wrapper layers of newsletter templates: the wrapper tests, the markup offered for them, the
// container budget of the serializers, and what the walk, the promotion cascade and the cell
// builder make of such wrappers in parsed documents.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "html/layout/kivHtml.LayoutCellBuilder.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutTableBoxes.h"
#include "html/layout/kivHtml.LayoutTemplateWrappers.h"
#include "html/layout/kivHtml.LayoutWalk.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

THtmlLayoutBlocks TemplateWrappersWalk(const QString &AHtml)
{
  kivLayoutTest::TStateDoc d(AHtml);
  d.State.AvailableWidth = 800;
  InstallTableBoxHints(d.State);
  ResetLayoutBlock(d.State);
  THtmlResolvedStyle base = d.Doc.Base;
  base.WidthPx = 800;
  VisitLayoutNode(d.State, d.Doc.Root.get(), base, THtmlBoxAlignContext::None);
  FlushLayoutBlock(d.State);
  return d.State.Blocks;
}

QString TemplateWrappersKinds(const THtmlLayoutBlocks &ABlocks)
{
  QStringList kinds;
  for (const THtmlLayoutBlock &b : ABlocks) {
    switch (b.Kind) {
      case THtmlLayoutBlockKind::mlbParagraph: kinds << QStringLiteral("P"); break;
      case THtmlLayoutBlockKind::mlbHeading: kinds << QStringLiteral("H"); break;
      case THtmlLayoutBlockKind::mlbTableRow: kinds << QStringLiteral("TR"); break;
      case THtmlLayoutBlockKind::mlbButton: kinds << QStringLiteral("BTN"); break;
      case THtmlLayoutBlockKind::mlbContainer: kinds << QStringLiteral("BOX"); break;
      case THtmlLayoutBlockKind::mlbImage: kinds << QStringLiteral("IMG"); break;
      default: kinds << QStringLiteral("?"); break;
    }
  }
  return kinds.join(QLatin1Char(' '));
}

struct TWrapperCase {
  const char *Html;  // the element under test has id "e"
  bool Expected;
};

const QString KTemplateWrappersTables =
    QStringLiteral("<table><tr><td><p>First column text</p></td></tr></table><table><tr><td><h2>Second</h2></td></tr></table>");

} // namespace

TEST(LayoutTemplateWrappers, SectionWrapperByClassIdOrScope)
{
  const TWrapperCase cases[] = {
      {"<div id='e' class='mceSection'>x</div>", true},
      {"<table id='e' class='stylingblock-content-wrapper'><tr><td>x</td></tr></table>", true},
      {"<div id='e' class='u-row container'>x</div>", true},
      {"<td id='e' class='mj-column-per-50'>x</td>", true},
      {"<div id='e' data-htmlviewer-inherit='1'>x</div>", true},
      {"<div id='e' class='buttonblock wrapper'>x</div>", false},   // a button is no section
      {"<div id='e' class='intro'>x</div>", false},
      {"<p id='e' class='wrapper'>x</p>", false},                     // not a wrapper element
  };
  for (const TWrapperCase &c : cases) {
    kivLayoutTest::TStateDoc d(QString::fromUtf8(c.Html));
    ASSERT_NE(d.E(), nullptr) << c.Html;
    EXPECT_EQ(IsTemplateSectionWrapper(d.E()), c.Expected) << c.Html;
  }
  // An id names the section too ("templateBody").
  kivLayoutTest::TStateDoc byId(QStringLiteral("<div id='templateBody'>x</div>"));
  EXPECT_TRUE(IsTemplateSectionWrapper(byId.ById(QStringLiteral("templateBody"))));
}

TEST(LayoutTemplateWrappers, CentredSectionAndColumnWrappers)
{
  const TWrapperCase sections[] = {
      {"<table id='e' align='center' width='600'><tr><td>x</td></tr></table>", true},
      {"<div id='e' style='width:600px;margin:0 auto'>x</div>", true},
      {"<div id='e' style='max-width:600px;margin-left:auto;margin-right:auto'>x</div>", true},
      {"<table id='e' align='center' width='100%'><tr><td>x</td></tr></table>", false},  // no fixed width
      {"<div id='e' style='width:600px'>x</div>", false},                                // not centred
      {"<div id='e' style='width:600px;margin-left:auto'>x</div>", false},               // one auto margin
  };
  for (const TWrapperCase &c : sections) {
    kivLayoutTest::TStateDoc d(QString::fromUtf8(c.Html));
    EXPECT_EQ(IsCenteredSectionWrapper(d.E(), d.Style()), c.Expected) << c.Html;
  }
  const TWrapperCase columns[] = {
      {"<div id='e' style='max-width:600px;margin:0 auto'><table><tr><td>x</td></tr></table></div>", true},
      {"<div id='e' style='width:600px;margin:0 auto'><h2>Title</h2><ul><li>a</li></ul></div>", true},
      {"<div id='e' style='max-width:600px;margin:0 auto'>Plain text</div>", false},          // nothing structured
      {"<div id='e' style='max-width:600px;margin:0 auto'>Note<table><tr><td>x</td></tr></table></div>", false},
      {"<div id='e' style='max-width:100px;margin:0 auto'><table><tr><td>x</td></tr></table></div>", false},
      {"<div id='e' style='max-width:1400px;margin:0 auto'><table><tr><td>x</td></tr></table></div>", false},
      {"<div id='e' style='max-width:600px'><table><tr><td>x</td></tr></table></div>", false},  // not centred
      {"<div id='e' data-htmlviewer-scope='1' style='max-width:600px;margin:0 auto'><table><tr><td>x</td></tr></table>"
       "</div>",
       false},
      {"<table id='e' align='center' width='600'><tr><td><table><tr><td>x</td></tr></table></td></tr></table>", false},
  };
  for (const TWrapperCase &c : columns) {
    kivLayoutTest::TStateDoc d(QString::fromUtf8(c.Html));
    EXPECT_EQ(IsCenteredColumnWrapper(d.E(), d.Style(), d.State), c.Expected) << c.Html;
  }
}

TEST(LayoutTemplateWrappers, TableWrapperContainers)
{
  const TWrapperCase cases[] = {
      {"<div id='e'> <table><tr><td>a</td></tr></table>\n<table><tr><td>b</td></tr></table> </div>", true},
      {"<div id='e'><style>p{}</style><table><tr><td>a</td></tr></table><p style='display:none'>x</p></div>", true},
      {"<div id='e'><table><tr><td>a</td></tr></table><p>text</p></div>", false},
      {"<div id='e'>Intro<table><tr><td>a</td></tr></table></div>", false},
      {"<div id='e'></div>", false},
      {"<table id='e'><tr><td><table><tr><td>a</td></tr></table></td></tr></table>", true},
      {"<table id='e'><tr><td><table><tr><td>a</td></tr></table>tail</td></tr></table>", false},
      {"<table id='e'><tr><td><table><tr><td>a</td></tr></table></td><td>b</td></tr></table>", false},  // two cells
  };
  for (const TWrapperCase &c : cases) {
    kivLayoutTest::TStateDoc d(QString::fromUtf8(c.Html));
    EXPECT_EQ(IsTableWrapperContainer(d.E(), d.Style(), d.State), c.Expected) << c.Html;
  }
}

TEST(LayoutTemplateWrappers, WrapperContentDescendsThroughSingleChildWrappers)
{
  struct TCase {
    const char *Html;
    const char *ContentId;  // empty: not a wrapper
  };
  const TCase cases[] = {
      {"<table id='e'><tr><td id='c'><a href='x'>Go</a></td></tr></table>", "c"},
      {"<div id='e'><table><tr><td><div id='c' class='wrapper'><p>a</p><p>b</p></div></td></tr></table></div>", "c"},
      {"<div id='e'> <div id='c'><p>a</p><p>b</p></div> </div>", "c"},
      {"<div id='e'><a href='x'>Go</a></div>", ""},                       // a link is content, not a wrapper
      {"<div id='e'><div>a</div><div>b</div></div>", ""},                // two children
      {"<div id='e'>text<div>a</div></div>", ""},                        // direct text
      {"<table id='e'><tr><td>a</td><td>b</td></tr></table>", ""},        // two cells
      // A padded cell or section on the way stays the content: its padding is kept in its style
      // (a section cell's 20 px above and below its column group used to be lost).
      {"<div id='e' style='margin:0 auto;max-width:600px'><table><tr><td id='c' style='padding:20px 0'>"
       "<div class='group'><div style='display:inline-block'>a</div></div></td></tr></table></div>", "c"},
      {"<div id='e'><div id='c' style='padding-left:8px'><div class='wrapper'><p>a</p><p>b</p></div></div></div>", "c"},
      // The wrapper's own padding goes with its box, as before.
      {"<table id='e' style='padding:6px'><tr><td><div id='c' class='wrapper'><p>a</p><p>b</p></div></td></tr></table>", "c"},
  };
  for (const TCase &c : cases) {
    kivLayoutTest::TStateDoc d(QString::fromUtf8(c.Html));
    const THtmlNode *content = nullptr;
    THtmlResolvedStyle style;
    const bool found = FindWrapperContent(d.E(), d.Style(), content, style, d.State);
    if (*c.ContentId) {
      ASSERT_TRUE(found) << c.Html;
      EXPECT_EQ(content, d.ById(QString::fromUtf8(c.ContentId))) << c.Html;
    } else {
      EXPECT_FALSE(found) << c.Html;
      EXPECT_EQ(content, nullptr) << c.Html;
    }
  }
  // The content's style is resolved along the way: the cell's colour reaches it.
  kivLayoutTest::TStateDoc colour(
      QStringLiteral("<table id='e'><tr><td style='color:#ff0000'><div id='c'><p>a</p></div></td></tr></table>"));
  const THtmlNode *content = nullptr;
  THtmlResolvedStyle style;
  ASSERT_TRUE(FindWrapperContent(colour.E(), colour.Style(), content, style, colour.State));
  EXPECT_EQ(content, colour.ById(QStringLiteral("c")));
  EXPECT_EQ(style.FontColor, TAlphaColor(0xFFFF0000u));
  // A chain deeper than the descent limit stops at the limit.
  QString deep = QStringLiteral("<div id='e'>");
  for (int i = 0; i < 40; ++i)
    deep += QStringLiteral("<div id='d%1'>").arg(i);
  deep += QStringLiteral("<p>a</p><p>b</p>");
  for (int i = 0; i < 41; ++i)
    deep += QStringLiteral("</div>");
  kivLayoutTest::TStateDoc chain(deep);
  ASSERT_TRUE(FindWrapperContent(chain.E(), chain.Style(), content, style, chain.State));
  EXPECT_EQ(content, chain.ById(QStringLiteral("d%1").arg(KTemplateWrapperMaxDescent - 1)));
}

TEST(LayoutTemplateWrappers, FullSizeWrapperContent)
{
  const TWrapperCase cases[] = {
      {"<table id='e' width='100%'><tr><td><table><tr><td>a</td></tr></table></td></tr></table>", true},
      {"<table id='e' style='height: 100%'><tr><td><table><tr><td>a</td></tr></table></td></tr></table>", true},
      {"<table id='e' width='600'><tr><td><table><tr><td>a</td></tr></table></td></tr></table>", false},
      {"<table id='e' width='100%'><tr><td>only text</td></tr></table>", false},
      {"<table id='e' width='100%' bgcolor='#eeeeee'><tr><td><table><tr><td>a</td></tr></table></td></tr></table>", false},
      {"<table id='e' width='100%'><tr><td style='padding:10px'><table><tr><td>a</td></tr></table></td></tr></table>",
       false},
      {"<div id='e' style='width:100%'><table><tr><td>a</td></tr></table></div>", false},
  };
  for (const TWrapperCase &c : cases) {
    kivLayoutTest::TStateDoc d(QString::fromUtf8(c.Html));
    const THtmlNode *content = nullptr;
    THtmlResolvedStyle style;
    EXPECT_EQ(FindFullSizeWrapperContent(d.E(), d.Style(), content, style, d.State), c.Expected) << c.Html;
    if (c.Expected) {
      EXPECT_EQ(content, d.Doc.Find(QStringLiteral("td"))) << c.Html;
    }
  }
}

TEST(LayoutTemplateWrappers, StripFirstTableWidth)
{
  struct TCase {
    const char *In;
    const char *Out;
  };
  const TCase cases[] = {
      {"<table width=\"600\" style=\"a\"><tr><td>x</td></tr></table>", "<table style=\"a\"><tr><td>x</td></tr></table>"},
      {"<div><TABLE class=\"w\" WIDTH='600'><tr></tr></TABLE></div>", "<div><TABLE class=\"w\"><tr></tr></TABLE></div>"},
      {"<table width=600 border=0>", "<table border=0>"},
      {"<table title=\"a>b width=1\" width=\"5\">", "<table title=\"a>b width=1\">"},
      {"<table data-width=\"5\" cellpadding=\"0\">", "<table data-width=\"5\" cellpadding=\"0\">"},
      {"<table><tr><td><table width=\"5\"></table></td></tr></table>",
       "<table><tr><td><table width=\"5\"></table></td></tr></table>"},  // only the first table tag
      {"<p width=\"5\">no table</p>", "<p width=\"5\">no table</p>"},
      {"<table width=\"5\"", "<table width=\"5\""},  // an unclosed tag stays
  };
  for (const TCase &c : cases)
    EXPECT_EQ(StripFirstTableWidth(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(LayoutTemplateWrappers, NeutralWrapperAndTableContainerMarkup)
{
  kivLayoutTest::TStateDoc d(QStringLiteral(
      "<div id='e' class='col' style='background:#ff0000;padding:20px;max-width:600px;margin:0 auto' bgcolor='red'>"
      "<table><tr><td>Inside</td></tr></table></div>"));
  const QString neutral = SerializeNeutralWrapperSubtree(d.E(), d.Style(), d.State);
  EXPECT_TRUE(neutral.startsWith(QStringLiteral("<div id=\"e\" class=\"col\" data-htmlviewer-scope=\"1\" style=\"display:block;")))
      << qPrintable(neutral);
  EXPECT_FALSE(neutral.contains(QStringLiteral("#ff0000")));
  EXPECT_FALSE(neutral.contains(QStringLiteral("bgcolor")));
  EXPECT_TRUE(neutral.contains(QStringLiteral("Inside</td></tr></tbody></table></div>")));
  EXPECT_TRUE(neutral.endsWith(QStringLiteral("</div>")));

  // A block holding tables gives its children: the container block carries the block itself.
  const QString container = SerializeTableContainer(d.E(), d.Style(), d.State);
  EXPECT_TRUE(container.startsWith(QStringLiteral("<table><tbody><tr><td>"))) << qPrintable(container);
  EXPECT_FALSE(container.contains(QStringLiteral("class=\"col\"")));
  // A table gives itself marked as a promoted source, as wide as its container block.
  kivLayoutTest::TStateDoc table(QStringLiteral(
      "<table id='e' width='600' style='width:600px;color:#111111'><tr><td><table><tr><td>x</td></tr></table></td></tr>"
      "</table>"));
  const QString marked = SerializeTableContainer(table.E(), table.Style(), table.State);
  EXPECT_TRUE(marked.startsWith(QStringLiteral(
      "<table data-htmlviewer-promoted-container-source=\"1\" id=\"e\" width=\"100%\" style=\"color:#111111\">")))
      << qPrintable(marked);
  kivLayoutTest::TStateDoc noTable(QStringLiteral("<div id='e'><p>x</p></div>"));
  EXPECT_TRUE(SerializeTableContainer(noTable.E(), noTable.Doc.Base, noTable.State).isEmpty());
}

TEST(LayoutTemplateWrappers, AlignedColumnsBecomeOneRow)
{
  kivLayoutTest::TStateDoc d(QStringLiteral(
      "<table><tr><td id='e'>\n<table id='l' align='left' width='280'><tr><td>Left</td></tr></table>\n"
      "<table id='r1' align='right' width='100'><tr><td>Right outer</td></tr></table>"
      "<table id='r2' align='right' style='width:120px'><tr><td>Right inner</td></tr></table></td></tr></table>"));
  const QString html = AlignedColumnsHtml(d.E(), d.Style(), d.State);
  ASSERT_TRUE(html.startsWith(QStringLiteral("<table role=\"presentation\" data-htmlviewer-aligned-columns=\"1\"")))
      << qPrintable(html);
  const qsizetype left = html.indexOf(QStringLiteral("Left"));
  const qsizetype inner = html.indexOf(QStringLiteral("Right inner"));
  const qsizetype outer = html.indexOf(QStringLiteral("Right outer"));
  // Left columns first, then the free cell, then the right ones from the inside out.
  ASSERT_GE(left, 0);
  EXPECT_LT(left, inner);
  EXPECT_LT(inner, outer);
  EXPECT_TRUE(html.contains(QStringLiteral("<td style=\"width:280px;vertical-align:top;padding:0\">")));
  EXPECT_TRUE(html.contains(QStringLiteral("<td style=\"width:120px;vertical-align:top;padding:0\">")));
  EXPECT_TRUE(html.contains(QStringLiteral("<td style=\"padding:0\"></td>")));

  const char *refused[] = {
      "<table><tr><td id='e'><table align='left'><tr><td>a</td></tr></table></td></tr></table>",  // one column
      "<table><tr><td id='e'><table align='left'><tr><td>a</td></tr></table>text<table align='right'><tr><td>b</td>"
      "</tr></table></td></tr></table>",
      "<table><tr><td id='e'><table align='left'><tr><td>a</td></tr></table><table><tr><td>b</td></tr></table></td>"
      "</tr></table>",
      "<table><tr><td id='e'><div style='float:left;width:40%'>a</div><div style='float:right;width:60%'>b</div></td>"
      "</tr></table>",  // floats are the percent pair's
  };
  for (const char *html2 : refused) {
    kivLayoutTest::TStateDoc r(QString::fromUtf8(html2));
    EXPECT_TRUE(AlignedColumnsHtml(r.E(), r.Style(), r.State).isEmpty()) << html2;
  }
}

TEST(LayoutTemplateWrappers, ImageAboveTableMarkupDropsTheBlanksBetween)
{
  kivLayoutTest::TStateDoc d(QStringLiteral(
      "<table><tr><td id='e'>\n  <a href='https://x.test'><img src='https://x.test/a.png' width='200'></a>\n  \n"
      "<table><tr><td>Below</td></tr></table>\n</td></tr></table>"));
  const QString html = ImageAboveTableCellHtml(d.E(), d.Style(), d.State);
  EXPECT_TRUE(html.startsWith(QStringLiteral("<a href=\"https://x.test\"><img"))) << qPrintable(html);
  EXPECT_TRUE(html.contains(QStringLiteral("</a><table>"))) << qPrintable(html);
  EXPECT_TRUE(html.endsWith(QStringLiteral("</table>")));
  kivLayoutTest::TStateDoc other(QStringLiteral("<table><tr><td id='e'><p>Text</p><table><tr><td>x</td></tr></table></td></tr></table>"));
  EXPECT_TRUE(ImageAboveTableCellHtml(other.E(), other.Style(), other.State).isEmpty());
}

// The budget counts exactly what HtmlLengthWithoutComments counts, however the text arrives.
TEST(LayoutTemplateWrappers, BudgetCountsLikeTheLengthWithoutComments)
{
  const char *texts[] = {
      "plain", "<p>a<!--c-->b</p>", "<!---->x", "<!-->x-->y", "a<!--unclosed", "a<!-- -- >x-->b", "<!--a--><!--b-->",
      "a<!-", "x-->y", "  <!--m-->  text  ", "<<!--x-->!--y-->",
  };
  for (const char *t : texts) {
    const QString text = QString::fromUtf8(t);
    for (int chunk = 1; chunk <= 4; ++chunk) {
      THtmlMarkupBudget budget;
      budget.Limit = 1 << 20;
      QString out;
      for (qsizetype i = 0; i < text.size(); i += chunk) {
        out += text.mid(i, chunk);
        budget.Advance(out);
      }
      budget.Advance(out, true);
      EXPECT_EQ(budget.Count, HtmlLengthWithoutComments(text)) << t << " chunk " << chunk;
    }
  }
  // Trimmed output: blanks at both ends do not count, blanks before a comment do.
  THtmlMarkupBudget trimmed;
  trimmed.Trimmed = true;
  const QString t = QStringLiteral("  \n a b  <!--c-->  ");
  trimmed.Advance(t, true);
  EXPECT_EQ(trimmed.Count, HtmlLengthWithoutComments(TrimAscii(t)));
}

// At the boundary: exactly 24,576 characters without comments are serialized; one more is
// reported oversized with an empty text.
TEST(LayoutTemplateWrappers, SerializerStopsAtTheContainerBudget)
{
  auto serialize = [](int ATextLength, THtmlMarkupBudget *ABudget) {
    kivLayoutTest::TStateDoc d(QStringLiteral("<div id='e'><p>%1</p><!-- a comment --></div>")
                                   .arg(QString(ATextLength, QLatin1Char('x'))));
    return SerializeHtmlWithComputedStyles(d.E(), d.Doc.Base, d.State.Stylesheet, 800, ABudget);
  };
  const int overhead = HtmlLengthWithoutComments(serialize(0, nullptr));
  const int fits = KLayoutNestedHtmlBudget - overhead;
  THtmlMarkupBudget atLimit;
  const QString full = serialize(fits, &atLimit);
  EXPECT_FALSE(atLimit.Oversized);
  EXPECT_EQ(HtmlLengthWithoutComments(full), KLayoutNestedHtmlBudget);
  EXPECT_EQ(full, serialize(fits, nullptr));

  THtmlMarkupBudget over;
  EXPECT_TRUE(serialize(fits + 1, &over).isEmpty());
  EXPECT_TRUE(over.Oversized);
  // The stop comes early: of 2,000 paragraphs of 100 characters, not much more than the budget
  // was written.
  QString many = QStringLiteral("<div id='e'>");
  for (int i = 0; i < 2000; ++i)
    many += QStringLiteral("<p>%1</p>").arg(QString(100, QLatin1Char('z')));
  kivLayoutTest::TStateDoc manyDoc(many + QStringLiteral("</div>"));
  THtmlMarkupBudget far;
  EXPECT_TRUE(SerializeHtmlWithComputedStyles(manyDoc.E(), manyDoc.Doc.Base, manyDoc.State.Stylesheet, 800, &far).isEmpty());
  EXPECT_TRUE(far.Oversized);
  EXPECT_LT(far.Scanned, 2 * KLayoutNestedHtmlBudget);  // of about 290,000 with the text markers

  // The children serializer trims its result; the budget counts the trimmed text.
  kivLayoutTest::TStateDoc d(QStringLiteral("<div id='e'>%1   \n</div>").arg(QString(KLayoutNestedHtmlBudget, QLatin1Char('y'))));
  THtmlMarkupBudget children;
  const QString inner = SerializeChildrenWithAnchorRepair(d.E(), d.Style(), d.State.Stylesheet, &children);
  EXPECT_FALSE(children.Oversized);
  EXPECT_EQ(HtmlLengthWithoutComments(inner), KLayoutNestedHtmlBudget);
}

// Block rule 4: a centred column wrapper becomes one container; a wrapper with a background of
// its own gives the container that background and its markup a neutral outer block.
TEST(LayoutTemplateWrappers, CentredColumnWrapperBecomesContainer)
{
  const QString table = QStringLiteral("<table><tr><td><h2>Offer</h2><p>Text of the offer</p></td></tr></table>");
  const THtmlLayoutBlocks plain = TemplateWrappersWalk(
      QStringLiteral("<body><div style='max-width:600px;margin:0 auto'>%1</div></body>").arg(table));
  ASSERT_EQ(TemplateWrappersKinds(plain), QStringLiteral("BOX")) << qPrintable(TemplateWrappersKinds(plain));
  // The block carries the wrapper; its markup is the wrapper's content.
  EXPECT_TRUE(plain[0].NestedHtml.startsWith(QStringLiteral("<table><tbody><tr><td><h2>"))) << qPrintable(plain[0].NestedHtml);
  EXPECT_FLOAT_EQ(plain[0].MaxWidthPx, 600.0f);
  EXPECT_TRUE(plain[0].MarginLeftAuto && plain[0].MarginRightAuto);

  const THtmlLayoutBlocks coloured = TemplateWrappersWalk(
      QStringLiteral("<body><div style='max-width:600px;margin:0 auto;background-color:#ffeeaa'>%1</div></body>").arg(table));
  ASSERT_EQ(TemplateWrappersKinds(coloured), QStringLiteral("BOX"));
  EXPECT_EQ(coloured[0].BackgroundColor, TAlphaColor(0xFFFFEEAAu));
  EXPECT_TRUE(coloured[0].NestedHtml.startsWith(QStringLiteral("<div data-htmlviewer-scope=\"1\"")))
      << qPrintable(coloured[0].NestedHtml.left(80));
  EXPECT_FALSE(coloured[0].NestedHtml.contains(QStringLiteral("#ffeeaa")));

  // Not centred: the table is walked as rows.
  const THtmlLayoutBlocks left =
      TemplateWrappersWalk(QStringLiteral("<body><div style='max-width:600px'>%1</div></body>").arg(table));
  EXPECT_EQ(TemplateWrappersKinds(left), QStringLiteral("TR"));
}

// Block rule 5 after rule 4: the centred column wrapper's markup is over the budget, so its top
// and bottom paddings become spacers around its walked content.
TEST(LayoutTemplateWrappers, OversizedCentredColumnIsSplit)
{
  const THtmlLayoutBlocks blocks = TemplateWrappersWalk(
      QStringLiteral("<body><div style='max-width:600px;margin:0 auto;padding:16px 0 24px 0'>"
                     "<table><tr><td>%1</td></tr></table></div></body>")
          .arg(QString(30000, QLatin1Char('w'))));
  ASSERT_EQ(TemplateWrappersKinds(blocks), QStringLiteral("BOX TR BOX"));
  EXPECT_FLOAT_EQ(blocks[0].HeightPx, 16.0f);
  EXPECT_FLOAT_EQ(blocks[2].HeightPx, 24.0f);
  EXPECT_TRUE(blocks[0].NestedHtml.isEmpty());
}

// Promotion step 12: a one-cell table around a single styled link is a button block.
TEST(LayoutTemplateWrappers, WrapperAroundSingleLinkIsButton)
{
  const THtmlLayoutBlocks blocks = TemplateWrappersWalk(QStringLiteral(
      "<body><div data-htmlviewer-inherit='1' data-htmlviewer-box-align='center'><table><tr>"
      "<td style='background-color:#336699;border-radius:6px;padding:12px 24px'>"
      "<a href='https://x.test/go' style='color:#ffffff'>Register now</a></td></tr></table></div></body>"));
  ASSERT_EQ(TemplateWrappersKinds(blocks), QStringLiteral("BTN")) << qPrintable(TemplateWrappersKinds(blocks));
  EXPECT_EQ(blocks[0].MetaText, QStringLiteral("Register now"));
  EXPECT_EQ(blocks[0].MetaUrl, QStringLiteral("https://x.test/go"));
  EXPECT_EQ(blocks[0].SectionKind, THtmlLayoutSectionKind::mlsCta);
  EXPECT_TRUE(blocks[0].MarginLeftAuto && blocks[0].MarginRightAuto);

  // Text beside the link: no button, the table stays a row.
  const THtmlLayoutBlocks mixed = TemplateWrappersWalk(QStringLiteral(
      "<body><table><tr><td style='background-color:#336699'>Call or <a href='https://x.test/go'>write</a></td></tr>"
      "</table></body>"));
  EXPECT_EQ(TemplateWrappersKinds(mixed), QStringLiteral("TR"));
}

// Promotion steps 12 (template section content), 13 (table container) and 14 (centred section).
TEST(LayoutTemplateWrappers, TemplateSectionsAreOffered)
{
  // 12: the content of a one-cell table is a builder wrapper: the content is the container.
  const THtmlLayoutBlocks content = TemplateWrappersWalk(QStringLiteral(
      "<body><table style='background-color:#eeeeee'><tr><td><div class='stylingblock-content-wrapper' "
      "style='background-color:#ffffff;padding:10px'><h2>News</h2><p>First paragraph of the news</p>"
      "<p>Second paragraph</p></div></td></tr></table></body>"));
  ASSERT_EQ(TemplateWrappersKinds(content), QStringLiteral("BOX")) << qPrintable(TemplateWrappersKinds(content));
  EXPECT_TRUE(content[0].NestedHtml.startsWith(QStringLiteral("<h2>"))) << qPrintable(content[0].NestedHtml);
  EXPECT_EQ(content[0].BackgroundColor, TAlphaColor(0xFFFFFFFFu));

  // 13: a builder wrapper whose cell holds only tables is offered as a table container with the
  // cell's box.
  const THtmlLayoutBlocks tables = TemplateWrappersWalk(QStringLiteral(
      "<body><table class='wrapper' align='center' width='600' style='width:600px'><tr>"
      "<td style='background-color:#fafafa'>"
      "<table width='100%'><tr><td><h1>Welcome</h1><p>Text</p></td></tr></table>"
      "<table width='100%'><tr><td><p>More text here</p></td></tr></table></td></tr></table></body>"));
  ASSERT_EQ(TemplateWrappersKinds(tables), QStringLiteral("BOX")) << qPrintable(TemplateWrappersKinds(tables));
  EXPECT_EQ(tables[0].BackgroundColor, TAlphaColor(0xFFFAFAFAu));
  EXPECT_TRUE(tables[0].NestedHtml.startsWith(QStringLiteral(
      "<table data-htmlviewer-promoted-container-source=\"1\" class=\"wrapper\" align=\"center\" width=\"100%\"")))
      << qPrintable(tables[0].NestedHtml.left(120));

  // 14: the same wrapper with a heading beside the tables is a centred section: the width moves
  // to the block (border-box) and leaves the markup's first table tag.
  const THtmlLayoutBlocks centred = TemplateWrappersWalk(QStringLiteral(
      "<body><table class='wrapper' align='center' width='600' style='width:600px;background-color:#fafafa'><tr><td>"
      "<h1>Welcome</h1><table width='100%'><tr><td><p>Text</p></td></tr></table>"
      "<table width='100%'><tr><td><p>More text here</p></td></tr></table></td></tr></table></body>"));
  ASSERT_EQ(TemplateWrappersKinds(centred), QStringLiteral("BOX")) << qPrintable(TemplateWrappersKinds(centred));
  EXPECT_FLOAT_EQ(centred[0].WidthPx, 600.0f);
  EXPECT_EQ(centred[0].BoxSizingKind, THtmlBoxSizingKind::mbxBorderBox);
  EXPECT_TRUE(centred[0].NestedHtml.startsWith(
      QStringLiteral("<table data-htmlviewer-promoted-container-source=\"1\" class=\"wrapper\" align=\"center\" style=")))
      << qPrintable(centred[0].NestedHtml.left(100));
}

// Promotion step 15: a 100 % wide one-cell table around a table is walked through.
TEST(LayoutTemplateWrappers, FullSizeWrapperIsWalkedThrough)
{
  const THtmlLayoutBlocks blocks = TemplateWrappersWalk(QStringLiteral(
      "<body><table width='100%'><tr><td><table id='inner'><tr><td>a</td><td>b</td></tr>"
      "<tr><td>c</td><td>d</td></tr></table></td></tr></table></body>"));
  ASSERT_EQ(TemplateWrappersKinds(blocks), QStringLiteral("TR TR"));
  EXPECT_EQ(blocks[0].CellItems.size(), 2);
  EXPECT_EQ(blocks[0].TableKey, blocks[1].TableKey);
  // With a coloured cell the outer table is kept: one row whose cell holds the inner table.
  const THtmlLayoutBlocks kept = TemplateWrappersWalk(QStringLiteral(
      "<body><table width='100%'><tr><td bgcolor='#ff0000'><table><tr><td>a</td><td>b</td></tr></table></td></tr>"
      "</table></body>"));
  EXPECT_EQ(TemplateWrappersKinds(kept), QStringLiteral("TR"));
  ASSERT_EQ(kept[0].CellItems.size(), 1);
}

// The cell builder: aligned columns become the cell's content markup; an image above a table
// keeps markup without the blanks between.
TEST(LayoutTemplateWrappers, CellBuilderUsesTheWrapperMarkup)
{
  const THtmlLayoutBlocks aligned = TemplateWrappersWalk(QStringLiteral(
      "<body><table><tr><td>\n<table align='left' width='280'><tr><td>Left column</td></tr></table>\n"
      "<table align='right' width='280'><tr><td>Right column</td></tr></table>\n</td></tr></table></body>"));
  ASSERT_FALSE(aligned.isEmpty());
  ASSERT_EQ(aligned[0].CellItems.size(), 1);
  const THtmlLayoutCell &cell = aligned[0].CellItems[0];
  EXPECT_TRUE(cell.ContentHtml.contains(QStringLiteral("data-htmlviewer-aligned-columns=\"1\"")))
      << qPrintable(cell.ContentHtml.left(120));
  EXPECT_TRUE(cell.Runs.isEmpty());

  const THtmlLayoutBlocks image = TemplateWrappersWalk(QStringLiteral(
      "<body><table><tr><td>\n <img src='https://x.test/top.png' width='300'>\n <table><tr><td>Caption below</td>"
      "</tr></table>\n</td></tr></table></body>"));
  ASSERT_FALSE(image.isEmpty());
  ASSERT_EQ(image[0].CellItems.size(), 1);
  EXPECT_TRUE(image[0].CellItems[0].NestedHtml.startsWith(QStringLiteral("<img"))) << qPrintable(image[0].CellItems[0].NestedHtml);
  EXPECT_TRUE(image[0].CellItems[0].NestedHtml.endsWith(QStringLiteral("</table>")));
}

// A container's markup laid out again (as the viewer does, inside a style-scope wrapper) does
// not give the same container again: the box stays with the block, its markup is its content.
TEST(LayoutTemplateWrappers, NestedLayoutDoesNotMeetItsBoxAgain)
{
  const char *docs[] = {
      "<body><div class='hero' style=\"background-image:url('https://x.test/h.jpg')\"><h1>Big</h1><p>Sale</p></div></body>",
      "<body><div style='max-width:600px;margin:0 auto'><table><tr><td><h2>Offer</h2><p>Text</p></td></tr></table></div>"
      "</body>",
      "<body><table class='wrapper' align='center' width='600' style='width:600px'><tr><td style='background:#fafafa'>"
      "<table width='100%'><tr><td><h1>Welcome</h1></td></tr></table><table width='100%'><tr><td><p>More</p></td></tr>"
      "</table></td></tr></table></body>",
  };
  for (const char *doc : docs) {
    const THtmlLayoutBlocks blocks = TemplateWrappersWalk(QString::fromUtf8(doc));
    ASSERT_EQ(TemplateWrappersKinds(blocks), QStringLiteral("BOX")) << doc;
    const QString nested = blocks[0].NestedHtml;
    const THtmlLayoutBlocks inner = TemplateWrappersWalk(
        QStringLiteral("<body><div data-htmlviewer-inherit=\"1\">%1</div></body>").arg(nested));
    ASSERT_FALSE(inner.isEmpty()) << doc;
    for (const THtmlLayoutBlock &b : inner)
      EXPECT_NE(b.NestedHtml, nested) << doc;
  }
}
