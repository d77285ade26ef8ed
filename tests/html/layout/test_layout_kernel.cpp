// The layout kernel: the edge cases of the fragment tree, golden dumps of hand-made block arrays
// (each checked against the placement steps), the invariants on random arrays, the memoised
// container layout against the per-item form, the nesting limit and non-finite input.
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutSizing.h"
#include "kernel_test_util.h"

using namespace kivHtml;
using namespace kivKernelTest;

namespace {

using LayoutKernelEdges = TKernelTest;

THtmlLayoutKernel KernelOf(const THtmlLayoutBlocks &ABlocks, float AWidth = 800)
{
  THtmlLayoutKernel k;
  BuildHtmlLayoutKernel(ABlocks, k, AWidth);
  return k;
}

const THtmlNgFragment &FragmentOf(const THtmlLayoutKernel &K, int AIndex)
{
  return K.Fragments[K.BlockToFragmentIndexes[AIndex]];
}

THtmlLayoutBlock CollapsingParagraph(const QString &APath, float ATop, float ABottom)
{
  THtmlLayoutBlock p = Paragraph(APath);
  p.AllowAdjacentParagraphMarginCollapse = true;
  p.LineHeight = 20;
  p.MarginTop = ATop;
  p.MarginBottom = ABottom;
  return p;
}

} // namespace

TEST_F(LayoutKernelEdges, EmptyArrayAndTinyViewport)
{
  THtmlLayoutKernel k = KernelOf({});
  ASSERT_EQ(k.Fragments.size(), 1);
  ASSERT_EQ(k.ConstraintSpaces.size(), 1);
  EXPECT_EQ(k.EstimatedContentHeight, 0);
  EXPECT_TRUE(k.BlockToFragmentIndexes.isEmpty());
  EXPECT_EQ(k.Fragments[0].SourceNodePath, "viewport");
  EXPECT_EQ(k.ConstraintSpaces[0].Kind, THtmlNgConstraintSpaceKind::mncsViewport);
  for (float width : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
    k = KernelOf({}, width);
    EXPECT_EQ(k.ViewportWidth, 1);
    EXPECT_EQ(k.Fragments[0].Bounds, (TRectF{0, 0, 1, 0}));
  }
}

TEST_F(LayoutKernelEdges, AdjacentParagraphMarginsCollapse)
{
  struct TCase {
    float SecondTop;
    float ExpectedTop;  // the first ends at 20 with a bottom margin of 20
  };
  for (const TCase &c : {TCase{12, 40}, TCase{30, 50}, TCase{0, 40}}) {
    const THtmlLayoutKernel k =
        KernelOf({CollapsingParagraph("body/p[0]", 0, 20), CollapsingParagraph("body/p[1]", c.SecondTop, 0)});
    EXPECT_EQ(FragmentOf(k, 0).Bounds, (TRectF{0, 0, 800, 20}));
    EXPECT_EQ(FragmentOf(k, 1).Bounds.Top, c.ExpectedTop) << c.SecondTop;
  }
  // Siblings of any block kind collapse, with or without line heights (a heading over its
  // paragraph, a paragraph over a list item or a button); the first ends at 20 with 20 below it.
  THtmlLayoutBlock a = CollapsingParagraph("body/p[0]", 0, 20);
  struct TSibling {
    const char *Name;
    THtmlLayoutBlock Block;
    float ExpectedTop;
  };
  THtmlLayoutBlock noLineHeight = CollapsingParagraph("body/p[1]", 12, 0);
  noLineHeight.LineHeight = 0;
  THtmlLayoutBlock heading = Block(THtmlLayoutBlockKind::mlbHeading, "body/h2[1]");
  heading.MarginTop = 16;
  THtmlLayoutBlock item = Block(THtmlLayoutBlockKind::mlbListItem, "body/li[1]");
  item.MarginTop = 30;
  THtmlLayoutBlock button = CollapsingParagraph("body/a[1]", 12, 0);
  button.Kind = THtmlLayoutBlockKind::mlbButton;
  // A paragraph in a division without a box of its own collapses too (the division has no
  // fragment between them); an office paragraph keeps its own spacing.
  THtmlLayoutBlock otherParent = CollapsingParagraph("body/div/p[1]", 12, 0);
  THtmlLayoutBlock office = CollapsingParagraph("body/p[1]", 12, 0);
  office.AllowAdjacentParagraphMarginCollapse = false;
  for (const TSibling &s : {TSibling{"no line height", noLineHeight, 40}, TSibling{"heading", heading, 40},
                            TSibling{"list item", item, 50}, TSibling{"button", button, 40},
                            TSibling{"in a division", otherParent, 40}, TSibling{"office paragraph", office, 52}})
    EXPECT_EQ(FragmentOf(KernelOf({a, s.Block}), 1).Bounds.Top, s.ExpectedTop) << s.Name;
  // A heading before a paragraph collapses as well.
  THtmlLayoutBlock before = Block(THtmlLayoutBlockKind::mlbHeading, "body/h2[0]");
  before.MarginBottom = 20;
  before.LineHeight = 20;
  EXPECT_EQ(FragmentOf(KernelOf({before, CollapsingParagraph("body/p[1]", 12, 0)}), 1).Bounds.Top,
            FragmentOf(KernelOf({before, CollapsingParagraph("body/p[1]", 12, 0)}), 0).Bounds.Bottom + 20);
}

// Negative margins pull what follows up, as in CSS: a negative top margin from below the last
// block's bottom margin, a negative bottom margin the next block, and two collapsing margins of
// mixed signs add up. The first paragraph ends at 20; the placed box follows the flow's end.
TEST_F(LayoutKernelEdges, NegativeMarginsPullTheNextBlockUp)
{
  struct TCase {
    const char *Name;
    float FirstBottom, SecondTop;
    bool Collapse;
    float ExpectedSecondTop;
  };
  const TCase cases[] = {
      {"negative top margin", 0, -8, false, 12},          {"negative bottom margin", -5, 0, false, 15},
      {"both negative, not collapsing", -5, -8, false, 7}, {"both negative, collapsing", -5, -8, true, 12},
      {"mixed signs, collapsing", 20, -8, true, 32},      {"positive ones keep the larger", 20, 12, true, 40},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    THtmlLayoutBlock first = CollapsingParagraph("body/p[0]", 0, c.FirstBottom);
    THtmlLayoutBlock second = CollapsingParagraph("body/p[1]", c.SecondTop, 0);
    first.AllowAdjacentParagraphMarginCollapse = second.AllowAdjacentParagraphMarginCollapse = c.Collapse;
    THtmlLayoutBlock placed = Block(THtmlLayoutBlockKind::mlbParagraph, "body/div[2]");
    placed.PositionKind = THtmlPositionKind::mpAbsolute;
    const THtmlLayoutKernel k = KernelOf({first, second, placed});
    ASSERT_EQ(FragmentOf(k, 0).Bounds.Bottom, 20);
    EXPECT_EQ(FragmentOf(k, 1).Bounds.Top, c.ExpectedSecondTop);
    EXPECT_EQ(FragmentOf(k, 2).Bounds.Top, FragmentOf(k, 1).Bounds.Bottom);
  }
}

TEST_F(LayoutKernelEdges, FloatsAndAbsoluteBlocksLeaveTheFlow)
{
  THtmlLayoutBlock box = Box("div", 400, 300);
  box.PaddingLeft = 10;
  box.PaddingTop = 5;
  THtmlLayoutBlock before = Paragraph("div/p[0]", "Text");
  before.LineHeight = 30;
  THtmlLayoutBlock floated = Box("div/img", 100, 50);
  floated.FloatKind = THtmlFloatKind::mfLeft;
  THtmlLayoutBlock next = Paragraph("div/p[1]", "Danach");
  next.LineHeight = 20;
  THtmlLayoutBlock absolute = Box("div/span", 60, 20);
  absolute.PositionKind = THtmlPositionKind::mpAbsolute;
  absolute.HasPositionLeft = absolute.HasPositionTop = true;
  absolute.PositionLeftPx = 30;
  absolute.PositionTopPx = 40;
  THtmlLayoutBlock right = Box("div/aside", 80, 10);
  right.FloatKind = THtmlFloatKind::mfRight;
  right.MarginRight = 4;
  const THtmlLayoutKernel k = KernelOf({box, before, floated, next, absolute, right});
  ExpectKernelInvariants(k, 6);
  EXPECT_EQ(FragmentOf(k, 1).Bounds, (TRectF{10, 5, 400, 35}));
  // The float sits at the cursor and does not push the next block down.
  EXPECT_EQ(FragmentOf(k, 2).Bounds, (TRectF{10, 35, 110, 85}));
  EXPECT_EQ(FragmentOf(k, 2).FlowKind, THtmlNgFragmentFlowKind::mnffFloat);
  EXPECT_TRUE(FragmentOf(k, 2).IsOutOfFlow);
  EXPECT_EQ(FragmentOf(k, 3).Bounds.Top, 35);
  // Absolute: content top left plus the offsets, whatever came before.
  EXPECT_EQ(FragmentOf(k, 4).Bounds, (TRectF{40, 45, 100, 65}));
  EXPECT_EQ(FragmentOf(k, 4).FlowKind, THtmlNgFragmentFlowKind::mnffOutOfFlow);
  EXPECT_EQ(k.ConstraintSpaces[FragmentOf(k, 4).ConstraintSpaceIndex].Kind,
            THtmlNgConstraintSpaceKind::mncsOutOfFlowFormattingContext);
  // A right float hugs the right content edge minus its margin.
  EXPECT_EQ(FragmentOf(k, 5).Bounds, (TRectF{316, 55, 396, 65}));
  // The box is 300 high (a floor) and the floats do not reach beyond.
  EXPECT_EQ(FragmentOf(k, 0).Bounds.Bottom, 305);
}

TEST_F(LayoutKernelEdges, CentredBlocksMoveWithTheirDescendants)
{
  THtmlLayoutBlock box = Box("div", 400, 300);
  THtmlLayoutBlock centred = Box("div/dialog", 100, 50);
  centred.PositionKind = THtmlPositionKind::mpAbsolute;
  centred.PositionCenterX = centred.PositionCenterY = true;
  THtmlLayoutBlock inner = Paragraph("div/dialog/p", "Hallo");
  inner.LineHeight = 20;
  const THtmlLayoutKernel k = KernelOf({box, centred, inner});
  ExpectKernelInvariants(k, 3);
  EXPECT_EQ(FragmentOf(k, 1).Bounds, (TRectF{150, 125, 250, 175}));
  EXPECT_EQ(FragmentOf(k, 1).FragmentOffsetX, 150);
  EXPECT_EQ(FragmentOf(k, 2).Bounds.Left, 150);
  EXPECT_EQ(FragmentOf(k, 2).Bounds.Top, 125);
  // Its own space moved along.
  const THtmlNgConstraintSpace &s = k.ConstraintSpaces[FragmentOf(k, 1).ConstraintSpaceIndex];
  EXPECT_EQ(s.OwnerBlockIndex, 1);
}

TEST_F(LayoutKernelEdges, ParentsComeFromEarlierBlocksOnly)
{
  THtmlLayoutBlock early = Paragraph("body/div/p", "früh");
  early.ParentNodePath = "body/div";  // named, but the div comes later
  THtmlLayoutBlock div = Box("body/div", 300, 40);
  THtmlLayoutBlock twin = Box("body/div", 200, 40);  // same path: later blocks take this one
  THtmlLayoutBlock child = Paragraph("body/div/span", "x");
  const THtmlLayoutKernel k = KernelOf({early, div, twin, child});
  ExpectKernelInvariants(k, 4);
  EXPECT_EQ(FragmentOf(k, 0).ParentIndex, 0);
  EXPECT_TRUE(FragmentOf(k, 0).IsFormattingContextRoot);
  EXPECT_NE(FragmentOf(k, 0).ConstraintSpaceIndex, 0);
  EXPECT_EQ(FragmentOf(k, 3).ParentIndex, k.BlockToFragmentIndexes[2]);
  // The kernel never changes its input.
  THtmlLayoutBlocks blocks{early, div};
  blocks[1].PaddingLeftPercent = 10;
  const THtmlLayoutBlocks copy = blocks;
  KernelOf(blocks);
  EXPECT_EQ(blocks, copy);
}

// The margin test reads the paths in place; it answers as the path helpers' strings say: a
// paragraph or anchor ("p", "a" in any case, with or without an index) keeps its margins unless
// allowed, a block without a parent path never collapses.
TEST_F(LayoutKernelEdges, MarginCollapseReadsPathsAsTheHelpersDo)
{
  const QString paths[] = {"body/div[2]/p",  "body/div[2]/P[3]", " body/a ",   "body/ab",    "body/pa[1]",
                           "p",              "A[2]",             "/p",         "/div",       "",
                           "   ",            "body/div/",        "body/div/[", "body/İ", "body/div[1]/span",
                           "body/b/p[2]/x"};
  const auto byStrings = [](const THtmlLayoutBlock &B) {
    if (B.FloatKind != THtmlFloatKind::mfNone)
      return false;
    const QString tag = GetHtmlNodePathTag(B.SourceNodePath);
    if ((tag == u"p" || tag == u"a") && !B.AllowAdjacentParagraphMarginCollapse)
      return false;
    return !GetHtmlNodeParentPath(B.SourceNodePath).isEmpty();
  };
  int collapsing = 0;
  for (const QString &first : paths)
    for (const QString &second : paths)
      for (int allow = 0; allow < 4; ++allow) {
        THtmlLayoutBlock a = Block(THtmlLayoutBlockKind::mlbParagraph, first);
        THtmlLayoutBlock b = Block(THtmlLayoutBlockKind::mlbParagraph, second);
        a.AllowAdjacentParagraphMarginCollapse = (allow & 1) != 0;
        b.AllowAdjacentParagraphMarginCollapse = (allow & 2) != 0;
        THtmlKernelWork work;
        work.Blocks = {a, b};
        const bool expected = byStrings(a) && byStrings(b);
        collapsing += expected ? 1 : 0;
        ASSERT_EQ(CanCollapseAdjacentMargins(work, 0, 1), expected)
            << first.toStdString() << " | " << second.toStdString() << " " << allow;
      }
  EXPECT_GT(collapsing, 0);
  THtmlLayoutBlock floated = Block(THtmlLayoutBlockKind::mlbParagraph, "body/div");
  floated.FloatKind = THtmlFloatKind::mfLeft;
  THtmlKernelWork work;
  work.Blocks = {floated, Block(THtmlLayoutBlockKind::mlbParagraph, "body/div")};
  EXPECT_FALSE(CanCollapseAdjacentMargins(work, 0, 1));
}

TEST_F(LayoutKernelEdges, PathHelpersAndKinds)
{
  EXPECT_EQ(GetHtmlNodeParentPath(" body/div[2]/p "), "body/div[2]");
  EXPECT_EQ(GetHtmlNodeParentPath("body"), "#root");
  EXPECT_EQ(GetHtmlNodeParentPath("  "), "");
  EXPECT_EQ(GetHtmlNodePathTag("body/div[2]/P[3]"), "p");
  EXPECT_EQ(GetHtmlNodePathTag("TD"), "td");
  EXPECT_EQ(InsetLayoutRect(TRectF{0, 0, 10, 10}, 8, -3, 8, 20), (TRectF{8, 0, 8, 0}));
  THtmlLayoutBlock b = Block(THtmlLayoutBlockKind::mlbContainer, "x");
  EXPECT_EQ(GetBlockFragmentKind(b), THtmlNgFragmentKind::mnfContainer);
  EXPECT_EQ(GetBlockConstraintSpaceKind(b), THtmlNgConstraintSpaceKind::mncsIndependentFormattingContext);
  b.IsGridContainer = true;
  EXPECT_EQ(GetBlockFragmentKind(b), THtmlNgFragmentKind::mnfGridContainer);
  b.IsFlexContainer = true;
  EXPECT_EQ(GetBlockFragmentKind(b), THtmlNgFragmentKind::mnfFlexContainer);
  EXPECT_EQ(GetBlockConstraintSpaceKind(b), THtmlNgConstraintSpaceKind::mncsFlexFormattingContext);
  b.FloatKind = THtmlFloatKind::mfRight;
  EXPECT_EQ(GetBlockConstraintSpaceKind(b), THtmlNgConstraintSpaceKind::mncsFloatFormattingContext);
  b.PositionKind = THtmlPositionKind::mpAbsolute;
  EXPECT_EQ(GetBlockConstraintSpaceKind(b), THtmlNgConstraintSpaceKind::mncsOutOfFlowFormattingContext);
  EXPECT_EQ(GetBlockFlowKind(b), THtmlNgFragmentFlowKind::mnffOutOfFlow);
  EXPECT_EQ(GetBlockConstraintSpaceKind(Block(THtmlLayoutBlockKind::mlbQuote, "q")),
            THtmlNgConstraintSpaceKind::mncsInlineFormattingContext);
  EXPECT_EQ(GetBlockConstraintSpaceKind(Block(THtmlLayoutBlockKind::mlbImage, "i")),
            THtmlNgConstraintSpaceKind::mncsBlockFormattingContext);
  EXPECT_EQ(GetBlockFragmentKind(Block(THtmlLayoutBlockKind::mlbPreformatted, "pre")), THtmlNgFragmentKind::mnfInlineFormattingRoot);
  EXPECT_EQ(int(THtmlNgFragmentKind::mnfTableCell), 18);
  EXPECT_EQ(int(THtmlNgConstraintSpaceKind::mncsOutOfFlowFormattingContext), 11);
}

// Tables and placed boxes meet the flow's margins as in CSS (the tops are Chromium's for the same
// pages at 600 px): a table's margins collapse with its neighbours' and the block after a table
// collapses with the table, not with the block before it; a placed box at its static position
// moves by its own top margin, a negative one too; an empty box lets margins collapse through it.
TEST_F(LayoutKernelEdges, TablesPlacedAndEmptyBoxesMeetTheFlowsMargins)
{
  const auto table = [](const char *AMargin, int AHeight) {
    return QStringLiteral("<table cellpadding=\"0\" cellspacing=\"0\" style=\"width:100%;margin:%1\">"
                          "<tr><td style=\"height:%2px\"></td></tr></table>")
        .arg(QLatin1String(AMargin))
        .arg(AHeight);
  };
  const QString placed = QStringLiteral("<div style=\"position:absolute;left:100px;margin-top:-20px;width:30px;"
                                        "height:10px\"></div>");
  const QString a = QStringLiteral("<p>a</p>"), b = QStringLiteral("<p>b</p>");
  struct TCase {
    const char *Name;
    QString Body;
    QList<float> Tops;  // of the blocks in order
  };
  const TCase cases[] = {
      {"a paragraph after a table's bottom margin", table("0 0 20px", 30) + b, {0, 50}},
      {"a table between paragraphs", a + table("10px 0 0", 30) + b, {16, 50, 96}},
      {"two tables between paragraphs", a + table("24px 0 0", 30) + table("8px 0", 20) + b, {16, 58, 96, 132}},
      {"a placed box after a bottom margin",
       QStringLiteral("<div style=\"height:50px;margin-bottom:30px\"></div>") + placed +
           QStringLiteral("<div style=\"height:20px\"></div>"),
       {0, 60, 80}},
      {"a placed box pulled above the flow's end", QStringLiteral("<div style=\"height:50px\"></div>") + placed,
       {0, 30}},
      {"an empty box with margins between paragraphs", a + QStringLiteral("<div style=\"margin:30px 0\"></div>") + b,
       {16, 64, 64}},
      {"an empty box with a larger bottom margin",
       a + QStringLiteral("<div style=\"margin:10px 0 40px\"></div>") + b, {16, 50, 74}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString html = QStringLiteral("<!doctype html><html><head><style>body{margin:0}</style></head><body>") +
                         c.Body + QStringLiteral("</body></html>");
    const THtmlLayoutBlocks blocks = BuildHtmlLayout(html, QString(), 600, 600);
    ASSERT_EQ(blocks.size(), c.Tops.size());
    const THtmlLayoutKernel k = KernelOf(blocks, 600);
    for (qsizetype i = 0; i < blocks.size(); ++i)
      EXPECT_FLOAT_EQ(FragmentOf(k, int(i)).Bounds.Top, c.Tops[i]) << "block " << i;
  }
}
