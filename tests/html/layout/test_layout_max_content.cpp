// Max-content widths of markup from the DOM, and what tables make of them: an auto-width table of
// markup cells shrinks to its content, and a row of fixed inline blocks wraps inside a narrow
// wrapper of a wider page. Widths with the fake measurer: 0.5 x size per character, 0.55 bold.
#include <gtest/gtest.h>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutMaxContent.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

class LayoutMaxContent : public ::testing::Test {
protected:
  void SetUp() override { FPrevious = SetHtmlRawTextMeasurer(nullptr); }
  void TearDown() override { SetHtmlRawTextMeasurer(FPrevious); }

private:
  std::shared_ptr<IHtmlRawTextMeasurer> FPrevious;
};

} // namespace

TEST_F(LayoutMaxContent, EstimatesFollowTheBrowsersRules)
{
  struct TCase {
    const char *Name;
    const char *Html;  // the element e in a body of 16 px text
    double Width;      // -1: unknown
  };
  const TCase cases[] = {
      {"one line of text", "<div id=e>Hallo Welt</div>", 80},
      {"white space collapses and the ends go", "<div id=e>  Hallo \n   Welt  </div>", 80},
      {"a line break: the wider line", "<div id=e>Eins<br>Zweiundzwanzig</div>", 112},
      {"blocks one under another", "<div id=e><p>Kurz</p><p>Etwas laenger</p></div>", 104},
      {"bold text", "<div id=e><b>ab</b></div>", 17.6},
      {"an inline box adds its padding", "<div id=e><span style=\"padding:0 5px\">ab</span> cd</div>", 50},
      {"a fixed block with padding", "<div id=e><div style=\"width:120px;padding:0 10px\">x</div></div>", 140},
      {"a max-width caps the content", "<div id=e><div style=\"max-width:40px\">Hallo Welt</div></div>", 40},
      {"table cells side by side with cellpadding",
       "<div id=e><table cellpadding=\"4\" cellspacing=\"0\"><tr><td>ab</td><td style=\"padding:0 2px\">cde</td></tr>"
       "<tr><td>a</td></tr></table></div>",
       52},
      {"an image and its label", "<div id=e><img width=\"30\" height=\"30\" src=\"x.png\"> <a href=\"#\">Facebook</a></div>", 102},
      {"inline blocks with a margin",
       "<div id=e><div style=\"display:inline-block;width:50px\"></div><div style=\"display:inline-block;width:70px;"
       "margin-left:5px\"></div></div>",
       125},
      {"hidden content counts nothing", "<div id=e><span style=\"display:none\">verborgen</span>ab</div>", 16},
      {"an image without a width is unknown", "<div id=e><p>ab</p><img src=\"x.png\"></div>", -1},
      {"a video without a width is unknown", "<div id=e>ab<video src=\"x.mp4\"></video></div>", -1},
  };
  for (const TCase &c : cases) {
    kivLayoutTest::TStateDoc doc(QStringLiteral("<html><body>%1</body></html>").arg(QString::fromUtf8(c.Html)));
    ASSERT_NE(doc.E(), nullptr) << c.Name;
    const double w = EstimateChildrenMaxContentWidth(doc.E(), doc.Style(), doc.Doc.Sheet.get());
    if (c.Width < 0)
      EXPECT_EQ(w, -1) << c.Name;
    else
      EXPECT_NEAR(w, c.Width, 0.01) << c.Name;
  }
}

TEST_F(LayoutMaxContent, NodeBudgetAndDepthMakeHugeMarkupUnknown)
{
  QString many;
  for (int i = 0; i < KMaxContentNodeBudget; ++i)
    many += QStringLiteral("<span>a</span>");
  kivLayoutTest::TStateDoc doc(QStringLiteral("<html><body><div id=e>%1</div></body></html>").arg(many));
  EXPECT_EQ(EstimateChildrenMaxContentWidth(doc.E(), doc.Style(), doc.Doc.Sheet.get()), -1);
  // Nesting deeper than the estimate descends is unknown too (the walk's stack stays bounded).
  const QString deep = QString(QStringLiteral("<span>")).repeated(KMaxContentDepth + 8) + QStringLiteral("a") +
                       QString(QStringLiteral("</span>")).repeated(KMaxContentDepth + 8);
  kivLayoutTest::TStateDoc nested(QStringLiteral("<html><body><div id=e>%1</div></body></html>").arg(deep));
  EXPECT_EQ(EstimateChildrenMaxContentWidth(nested.E(), nested.Style(), nested.Doc.Sheet.get()), -1);
  kivLayoutTest::TStateDoc small(QStringLiteral("<html><body><div id=e><span>a</span><span>b</span></div></body></html>"));
  EXPECT_NEAR(EstimateChildrenMaxContentWidth(small.E(), small.Style(), small.Doc.Sheet.get()), 16, 0.01);
}

// A centred table of an icon cell (markup) and a label cell, without a width of its own, is as
// wide as its two cells and centred, as browsers lay out a row of social links; it took the whole
// line in two halves.
TEST_F(LayoutMaxContent, AutoTableOfMarkupCellsShrinksToItsContent)
{
  const QString html = QStringLiteral(
      "<html><body style=\"margin:0\"><table align=\"center\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr>"
      "<td style=\"padding:4px\"><table cellpadding=\"0\" cellspacing=\"0\" style=\"width:30px\"><tr>"
      "<td style=\"height:30px;width:30px\"><img src=\"x.png\" width=\"30\" height=\"30\" style=\"display:block\"></td>"
      "</tr></table></td>"
      "<td style=\"padding:4px 4px 4px 0\"><a href=\"#\" style=\"font-size:15px\">Facebook</a></td>"
      "</tr></table></body></html>");
  const THtmlLayoutBlocks blocks = BuildHtmlLayout(html, QString(), 600, 600);
  int32_t row = -1;
  for (int32_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].Kind == THtmlLayoutBlockKind::mlbTableRow && blocks[i].CellItems.size() == 2)
      row = i;
  ASSERT_GE(row, 0);
  const THtmlLayoutCell &icon = blocks[row].CellItems[0];
  ASSERT_FALSE(icon.ContentHtml.trimmed().isEmpty());
  EXPECT_FLOAT_EQ(icon.ContentMaxWidthPx, 30);
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel(blocks, k, 600);
  const THtmlNgFragment &r = k.Fragments[k.BlockToFragmentIndexes[row]];
  const THtmlNgFragment &wrapper = k.Fragments[k.Fragments[r.ParentIndex].ParentIndex];
  ASSERT_EQ(wrapper.Kind, THtmlNgFragmentKind::mnfTableWrapper);
  // 4 + 30 + 4 for the icon, "Facebook" at 15 px (60) + 4 for the label.
  EXPECT_NEAR(wrapper.BorderBox.Width(), 102, 0.5);
  EXPECT_NEAR(wrapper.BorderBox.Left, (600 - 102) / 2.0, 0.5);
}

// Columns of 200 and 400 px inside a wrapper of at most 480 px wrap onto two rows on a 600 px page,
// as in browsers: the row was measured against the page.
TEST_F(LayoutMaxContent, InlineBlockRowWrapsInsideANarrowWrapper)
{
  auto fallback = [](const QString &AWrapperStyle) {
    const QString html = QStringLiteral(
                             "<html><body style=\"margin:0\"><div style=\"%1\"><table style=\"width:100%\"><tr>"
                             "<td style=\"padding:20px 0;font-size:0\">"
                             "<div style=\"display:inline-block;width:200px;font-size:13px\">Eins</div>"
                             "<div style=\"display:inline-block;width:400px;font-size:13px\">Zwei</div>"
                             "</td></tr></table></div></body></html>")
                             .arg(AWrapperStyle);
    for (const THtmlLayoutBlock &b : BuildHtmlLayout(html, QString(), 600, 600)) {
      for (const QString &markup : {b.NestedHtml, b.MetaText})
        if (markup.contains(QLatin1String("data-htmlviewer-inlineblock-fallback")))
          return markup;
      for (const THtmlLayoutCell &c : b.CellItems)
        if (c.ContentHtml.contains(QLatin1String("data-htmlviewer-inlineblock-fallback")))
          return c.ContentHtml;
    }
    return QString();
  };
  const QString narrow = fallback(QStringLiteral("max-width:480px;margin:0 auto"));
  ASSERT_FALSE(narrow.isEmpty());
  EXPECT_TRUE(narrow.contains(QLatin1String("</tr><tr>"))) << narrow.toStdString();
  const QString padded = fallback(QStringLiteral("width:640px;padding:0 20px"));
  ASSERT_FALSE(padded.isEmpty());
  EXPECT_FALSE(padded.contains(QLatin1String("</tr><tr>"))) << "600 px of columns fit the 640 px wrapper";
  const QString wide = fallback(QStringLiteral("margin:0 auto"));
  ASSERT_FALSE(wide.isEmpty());
  EXPECT_FALSE(wide.contains(QLatin1String("</tr><tr>"))) << "600 px of columns fit the 600 px page";
}
