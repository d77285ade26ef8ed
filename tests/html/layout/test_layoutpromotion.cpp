// The promotion cascade of template containers through the layout walk, on parsed documents.
#include <gtest/gtest.h>

#include <QString>

#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutPromotion.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutTableBoxes.h"
#include "html/layout/kivHtml.LayoutWalk.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

THtmlLayoutBlocks PromotionWalk(const QString &AHtml)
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

} // namespace

TEST(LayoutPromotion, HeroSectionWithBackgroundBecomesOneContainer)
{
  const THtmlLayoutBlocks hero = PromotionWalk(QStringLiteral(
      "<body><div class='hero' style=\"background-image:url('https://x.test/h.jpg')\"><h1>Big</h1><p>Sale</p></div></body>"));
  ASSERT_EQ(hero.size(), 1);
  EXPECT_EQ(hero[0].Kind, THtmlLayoutBlockKind::mlbContainer);
  EXPECT_TRUE(hero[0].NestedHtml.contains(QStringLiteral("Sale")));

  const THtmlLayoutBlocks plain =
      PromotionWalk(QStringLiteral("<body><div class='hero'><h1>Big</h1><p>Sale</p></div></body>"));
  ASSERT_EQ(plain.size(), 2);
  EXPECT_EQ(plain[0].Kind, THtmlLayoutBlockKind::mlbHeading);
  EXPECT_EQ(plain[1].Kind, THtmlLayoutBlockKind::mlbParagraph);
}

TEST(LayoutPromotion, StyledInlineBlockLinkBecomesButton)
{
  const THtmlLayoutBlocks styled = PromotionWalk(QStringLiteral(
      "<body><p><a href='https://x.test/buy' style='display:inline-block;padding:10px;background-color:#336699'>Buy now</a>"
      "</p></body>"));
  bool button = false;
  for (const THtmlLayoutBlock &b : styled)
    if (b.Kind == THtmlLayoutBlockKind::mlbButton) {
      button = true;
      EXPECT_EQ(b.SectionKind, THtmlLayoutSectionKind::mlsCta);
      EXPECT_EQ(b.MetaText, QStringLiteral("Buy now"));
      EXPECT_EQ(b.MetaUrl, QStringLiteral("https://x.test/buy"));
    }
  EXPECT_TRUE(button);

  const THtmlLayoutBlocks bare = PromotionWalk(
      QStringLiteral("<body><p><a href='https://x.test/buy' style='display:inline-block'>Buy now</a></p></body>"));
  ASSERT_EQ(bare.size(), 1);
  EXPECT_EQ(bare[0].Kind, THtmlLayoutBlockKind::mlbParagraph);
  ASSERT_FALSE(bare[0].Runs.isEmpty());
  EXPECT_EQ(bare[0].Runs[0].Text, QStringLiteral("Buy now"));
}

TEST(LayoutPromotion, FlexRowOfBlocksIsContainerThenChildren)
{
  const THtmlLayoutBlocks blocks = PromotionWalk(
      QStringLiteral("<body><div style='display:flex'><div>left</div><div>right</div></div></body>"));
  ASSERT_EQ(blocks.size(), 3);
  EXPECT_EQ(blocks[0].Kind, THtmlLayoutBlockKind::mlbContainer);
  EXPECT_TRUE(blocks[0].NestedHtml.isEmpty());
  EXPECT_EQ(blocks[1].Runs.value(0).Text, QStringLiteral("left"));
  EXPECT_EQ(blocks[2].Runs.value(0).Text, QStringLiteral("right"));
}

// A single-child flex row with flex-end right-aligns the table inside it: as a row with a left
// auto margin, or inside the flex fallback table whose cell aligns right.
TEST(LayoutPromotion, SingleChildFlexEndRightAlignsTable)
{
  const THtmlLayoutBlocks blocks = PromotionWalk(QStringLiteral(
      "<body><div style='display:flex;justify-content:flex-end'><table><tr><td>x</td></tr></table></div></body>"));
  ASSERT_EQ(blocks.size(), 1);
  const THtmlLayoutBlock &b = blocks[0];
  if (b.Kind == THtmlLayoutBlockKind::mlbTableRow) {
    EXPECT_TRUE(b.MarginLeftAuto);
    EXPECT_FALSE(b.MarginRightAuto);
  } else {
    ASSERT_EQ(b.Kind, THtmlLayoutBlockKind::mlbContainer);
    const int cell = b.NestedHtml.indexOf(QStringLiteral("text-align:right"));
    const int inner = b.NestedHtml.indexOf(QStringLiteral("<table"), 1);
    EXPECT_GE(cell, 0) << b.NestedHtml.toStdString();
    EXPECT_LT(cell, inner);
  }
}

TEST(LayoutPromotion, TemplateColumnCellIsOfferedAsContainer)
{
  const THtmlLayoutBlocks blocks = PromotionWalk(QStringLiteral(
      "<body><table><tr><td><table><tr><td id='templateBody'><h2>News</h2><p>Body text</p></td></tr></table>"
      "</td></tr></table></body>"));
  bool nested = false;
  for (const THtmlLayoutBlock &b : blocks) {
    nested = nested || b.NestedHtml.contains(QStringLiteral("News"));
    for (const THtmlLayoutCell &c : b.CellItems)
      nested = nested || c.Text.contains(QStringLiteral("News")) || c.NestedHtml.contains(QStringLiteral("News"));
  }
  EXPECT_TRUE(nested);
}

TEST(LayoutPromotion, SingleLinkContent)
{
  struct TCase {
    const char *Html;
    bool Single;
  } cases[] = {
      {"<div id='e'><a href='x'>Go</a></div>", true},
      {"<div id='e'>&nbsp; <span><a href='x'>Go</a></span><style>p{}</style></div>", true},
      {"<div id='e'><a href='x'>Go</a><a href='y'>Too</a></div>", false},
      {"<div id='e'>Read <a href='x'>Go</a></div>", false},
      {"<div id='e'><a href='x'><img src='i.png'></a></div>", false},
      {"<div id='e'>nothing</div>", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Html);
    kivLayoutTest::TStateDoc d(QString::fromUtf8(c.Html));
    EXPECT_EQ(IsSingleLinkContent(d.E()), c.Single);
  }
}

// The walk's memo answers as the plain scan at every element, whichever node it is asked first
// (a subtree filled from above, or from below and reused above).
TEST(LayoutPromotion, SingleLinkMemoAnswersAsThePlainScan)
{
  const QString chain = QStringLiteral("<div>").repeated(600) + QStringLiteral("<a href='x'>Go</a>") +
                        QStringLiteral("</div>").repeated(600);
  const QString docs[] = {
      QStringLiteral("<div><a href='x'>Go</a></div><div>&nbsp; <span><a href='x'>Go</a></span><style>p{}</style></div>"),
      QStringLiteral("<div><a href='x'>Go</a><a href='y'>Too</a></div><div>Read <a href='x'>Go</a></div><p><a>Only</a></p>"),
      QStringLiteral("<div><a href='x'><img src='i.png'></a></div><div><a href='x'><b>in <i>link</i></b></a> </div>"),
      QStringLiteral("<div><a href='x'>Go<a href='y'>nested</a></a></div><div><script>img</script><a>x</a></div>"),
      QStringLiteral("<div><!-- note --><a href='x'>Go</a><style><img></style></div><p><a>1</a><a>2</a><a>3</a>"
                     "<a>4</a><a>5</a><a>6</a><a>7</a><a>8</a><a>9</a></p>"),
      QStringLiteral("<section><div><span></span></div><div><img src='a.png'></div><div><a><img src='b.png'></a></div>"
                     "<div><a href='x'>Go</a></div></section>"),
      chain,
      chain + QStringLiteral("tail"),
  };
  for (const QString &html : docs) {
    SCOPED_TRACE(html.left(120).toStdString());
    kivLayoutTest::TViewDoc d(html);
    std::vector<const THtmlNode *> elements;
    ForEachNodePreorder(d.Root.get(), [&](THtmlNode *n) {
      if (n->Kind == THtmlNodeKind::hnElement)
        elements.push_back(n);
      return true;
    });
    THtmlSingleLinkMemo downward, upward;
    int singles = 0;
    for (size_t i = 0; i < elements.size(); ++i) {
      const bool plain = IsSingleLinkContent(elements[i]);
      singles += plain ? 1 : 0;
      ASSERT_EQ(downward.IsSingleLinkContent(elements[i]), plain) << "element " << i;
      ASSERT_EQ(upward.IsSingleLinkContent(elements[elements.size() - 1 - i]),
                IsSingleLinkContent(elements[elements.size() - 1 - i]))
          << "element " << elements.size() - 1 - i;
    }
    // Every document holds elements of both answers, so a memo answering one way cannot pass.
    EXPECT_GT(singles, 0);
    EXPECT_LT(singles, int(elements.size()));
  }
}

// A fixed-width table centred by its auto margins around one cell holding a full-width row (the
// container of a mail framework) is promoted with the table's box: the cell's box used to replace
// it, and the container spanned the page at its left edge.
TEST(LayoutPromotion, CentredContainerKeepsItsWidthAndMargins)
{
  struct TCase {
    const char *TableStyle;
    float Left, Width;
  };
  const TCase cases[] = {
      {"width:580px;margin:0 auto", 10, 580},
      {"width:500px;margin:0 auto", 50, 500},
      {"width:580px;margin:0", 0, 580},
  };
  for (const TCase &c : cases) {
    const QString html =
        QStringLiteral("<html><body style=\"margin:0\"><center style=\"width:100%\"><table align=\"center\" class=\"container\" "
                       "style=\"%1;background:#fefefe\"><tbody><tr><td style=\"padding:0\"><table class=\"row\" "
                       "style=\"width:100%\"><tbody><tr><th style=\"padding:0 16px 16px 16px\">Ein kurzer Text.</th></tr>"
                       "</tbody></table></td></tr></tbody></table></center></body></html>")
            .arg(QLatin1String(c.TableStyle));
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(html, QString(), 600, 600);
    ASSERT_EQ(blocks.size(), 1) << c.TableStyle;
    EXPECT_EQ(blocks[0].Kind, THtmlLayoutBlockKind::mlbContainer) << c.TableStyle;
    THtmlLayoutKernel k;
    BuildHtmlLayoutKernel(blocks, k, 600);
    const TRectF box = k.Fragments[k.BlockToFragmentIndexes[0]].BorderBox;
    EXPECT_NEAR(box.Left, c.Left, 0.5f) << c.TableStyle;
    EXPECT_NEAR(box.Width(), c.Width, 0.5f) << c.TableStyle;
  }
}

// A box in flow whose effect or rounded clip covers its block children becomes one container
// carrying that effect, and so does a box that paints a background around them (as the walk's
// box step); a box whose content is inline keeps its old path (one text block), and a clip alone
// or an inline or flex box stays with its own rules.
TEST(LayoutPromotion, BoxInFlowWithAGroupEffectHoldsItsBlockChildren)
{
  const QString kids = QStringLiteral("<div>eins</div><p>zwei</p>");
  const struct {
    const char *Style;
    const char *Content;  // the box's children; empty for the two blocks above
    bool Container;
  } cases[] = {
      {"opacity:0.5", "", true},
      {"filter:grayscale(1)", "", true},
      {"transform:translate(10px,0)", "", true},
      {"overflow:hidden;border-radius:12px;background:#eeeeee", "", true},
      {"position:relative;opacity:0.5", "", true},
      {"opacity:0.5", "nur <b>Text</b>", false},
      {"overflow:hidden", "", false},
      {"border-radius:12px;background:#eeeeee", "", true},
      {"padding:10px;background:#eeeeee", "", true},
      {"display:inline-block;opacity:0.5", "", false},
      {"display:flex;opacity:0.5", "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Style);
    const QString content = *c.Content ? QString::fromUtf8(c.Content) : kids;
    const THtmlLayoutBlocks blocks = PromotionWalk(QStringLiteral("<body><div style=\"%1\">%2</div></body>")
                                                       .arg(QString::fromLatin1(c.Style), content));
    ASSERT_FALSE(blocks.isEmpty());
    const bool container = blocks.size() == 1 && blocks[0].Kind == THtmlLayoutBlockKind::mlbContainer &&
                           blocks[0].NestedHtml.contains(QStringLiteral("zwei"));
    EXPECT_EQ(container, c.Container) << blocks.size() << " blocks, first of kind " << int(blocks[0].Kind);
    if (container && QString::fromLatin1(c.Style).contains(QStringLiteral("opacity")))
      EXPECT_FLOAT_EQ(blocks[0].Opacity, 0.5f);
  }
}
