// Block emission: flushing, whole blocks with border-box widths and meta sizes, form controls,
// source ids and node paths, margin collapsing, centring and the escaping z-index.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "layout_test_util.h"

using namespace kivHtml;

namespace {

struct TEmitFixture {
  kivLayoutTest::TViewDoc Doc;
  THtmlLayoutBuildState State;
  explicit TEmitFixture(const QString &AHtml) : Doc(AHtml)
  {
    // The state borrows the sheet from Doc, which is declared before it and therefore outlives it.
    State.Stylesheet = Doc.Sheet.get();
    ResetLayoutBlock(State);
  }
  // Returns a reference into State.Blocks. The next Emit appends to that list and may move its
  // elements, so the tests read all they need from one block before emitting another.
  const THtmlLayoutBlock &Emit(const THtmlNode *ANode, THtmlLayoutBlockKind AKind = THtmlLayoutBlockKind::mlbContainer,
                               float AMetaWidth = 0)
  {
    // The spaces around both texts are deliberate: StyledBlockWidths expects them trimmed in the
    // block.
    AppendStyledBlock(AKind, QStringLiteral(" meta "), QStringLiteral(" url "), State, Doc.StyleOf(ANode),
                      THtmlLayoutSectionKind::mlsCard, ANode, AMetaWidth, 0);
    return State.Blocks.last();
  }
};

} // namespace

TEST(LayoutEmit, FlushAppendsOnlyBlocksWithContent)
{
  THtmlLayoutBuildState s;
  ResetLayoutBlock(s);
  s.PendingKind = THtmlLayoutBlockKind::mlbHeading;
  s.PendingLevel = 2;
  s.BlockBegun = true;
  // A meta text alone is no content. The block is dropped, but the flush still resets the pending
  // kind and level, the begun flag and the current block, so nothing leaks into the next one.
  s.CurrentBlock.MetaText = QStringLiteral("x");
  FlushLayoutBlock(s);
  EXPECT_TRUE(s.Blocks.isEmpty());
  EXPECT_EQ(s.PendingKind, THtmlLayoutBlockKind::mlbParagraph);
  EXPECT_EQ(s.PendingLevel, 0);
  EXPECT_FALSE(s.BlockBegun);
  EXPECT_EQ(s.CurrentBlock.MetaText, QString());
  s.PendingKind = THtmlLayoutBlockKind::mlbHeading;
  s.PendingLevel = 3;
  // One run is enough to count as content, even a default one without text. The pending heading
  // and its level then move into the block, and the run list is left empty for the next.
  s.Runs << THtmlLayoutRun{};
  FlushLayoutBlock(s);
  ASSERT_EQ(s.Blocks.size(), 1);
  EXPECT_EQ(s.Blocks[0].Kind, THtmlLayoutBlockKind::mlbHeading);
  EXPECT_EQ(s.Blocks[0].Level, 3);
  EXPECT_EQ(s.Blocks[0].Runs.size(), 1);
  EXPECT_TRUE(s.Runs.isEmpty());
  // Table cells count as content as well, so this block is kept without any run.
  s.CurrentBlock.Cells << QStringLiteral("cell");
  FlushLayoutBlock(s);
  EXPECT_EQ(s.Blocks.size(), 2);
}

TEST(LayoutEmit, StyledBlockWidths)
{
  TEmitFixture f(QStringLiteral("<div style=\"width:200px;padding:0 10px;border:1px solid #000\">a</div>"
                                "<div style=\"box-sizing:border-box;width:200px;padding:0 10px;border:1px solid #000\">b</div>"
                                "<img src=\"x.png\"><span>s</span>"));
  const THtmlLayoutBlock &cb = f.Emit(f.Doc.Find("div", 0));
  // The block's width is that of the border box: 200 of content, 2 * 10 of padding and 2 * 1 of
  // border make 222. With box-sizing:border-box the 200 already includes them and stays as it is.
  EXPECT_FLOAT_EQ(cb.WidthPx, 222);
  EXPECT_EQ(cb.Kind, THtmlLayoutBlockKind::mlbContainer);
  EXPECT_EQ(cb.MetaText, "meta");
  EXPECT_EQ(cb.MetaUrl, "url");
  EXPECT_EQ(cb.SectionKind, THtmlLayoutSectionKind::mlsCard);
  EXPECT_FLOAT_EQ(f.Emit(f.Doc.Find("div", 1)).WidthPx, 200);
  const THtmlLayoutBlock &img = f.Emit(f.Doc.Find("img"), THtmlLayoutBlockKind::mlbImage, 300);
  EXPECT_FLOAT_EQ(img.WidthPx, 300);
  // The same meta width of 300 is a plain width for an image, but for the button below it also
  // becomes the maximum width.
  EXPECT_FLOAT_EQ(img.MaxWidthPx, 0);
  const THtmlLayoutBlock &button = f.Emit(f.Doc.Find("span"), THtmlLayoutBlockKind::mlbButton, 300);
  EXPECT_FLOAT_EQ(button.WidthPx, 300);
  EXPECT_FLOAT_EQ(button.MaxWidthPx, 300);
  EXPECT_EQ(f.State.Blocks.size(), 4);
}

TEST(LayoutEmit, FormControlBlocks)
{
  TEmitFixture f(QStringLiteral("<input type=\"text\" value=\"v\" style=\"box-sizing:border-box;height:40px;padding:6px 2px;border:1px solid #000\">"
                                "<input type=\"text\" style=\"box-sizing:content-box;height:40px;padding:6px 2px;border:1px solid #000\">"
                                "<input type=\"hidden\" value=\"h\">"
                                "<select size=\"3\"><option>a</option><option>longest one</option></select>"));
  // The box values of the edge case, set on the resolved styles (form controls bring default borders).
  auto boxed = [&](int AIndex) {
    THtmlResolvedStyle s = f.Doc.StyleOf(f.Doc.Find("input", AIndex));
    s.HeightPx = 40;
    // Only the vertical padding is set here, as the left and right padding have no part in the
    // height being tested.
    s.PaddingTop = s.PaddingBottom = 6;
    s.BorderWidth = 1;
    return s;
  };
  AppendFormControlBlock(f.Doc.Find("input", 0), boxed(0), f.State);
  AppendFormControlBlock(f.Doc.Find("input", 1), boxed(1), f.State);
  AppendFormControlBlock(f.Doc.Find("input", 2), f.Doc.StyleOf(f.Doc.Find("input", 2)), f.State);
  AppendFormControlBlock(f.Doc.Find("select"), f.Doc.StyleOf(f.Doc.Find("select")), f.State);
  // Four calls give three blocks because the hidden input produces none, so the select is found at
  // index 2.
  ASSERT_EQ(f.State.Blocks.size(), 3);
  EXPECT_EQ(f.State.Blocks[0].Kind, THtmlLayoutBlockKind::mlbButton);
  EXPECT_EQ(f.State.Blocks[0].FormControlKind, THtmlViewerFormControlKind::hfckText);
  // A control's height is that of its content: from the 40 of the border box go 2 * 6 of padding
  // and 2 * 1 of border, which leaves 26. The content-box input keeps its 40.
  EXPECT_FLOAT_EQ(f.State.Blocks[0].HeightPx, 26);
  EXPECT_FLOAT_EQ(f.State.Blocks[1].HeightPx, 40);
  EXPECT_EQ(f.State.Blocks[2].FormControlKind, THtmlViewerFormControlKind::hfckSelect);
  // The text comes from the longest option and not from the first one.
  EXPECT_EQ(f.State.Blocks[2].MetaText, "longest one");
}

TEST(LayoutEmit, SourceIdsPathsAndContext)
{
  TEmitFixture f(QStringLiteral("<html><body><p class=\"MsoNormal\">a</p><p>b</p><div>c<picture><img src=\"i.png\"></picture></div>"
                                "<a href=\"x\" style=\"display:block\">d</a><span style=\"float:left\">e</span></body></html>"));
  const THtmlNode *img = f.Doc.Find("img");
  const THtmlLayoutBlock &ib = f.Emit(img, THtmlLayoutBlockKind::mlbImage);
  // An image inside a picture is reported under the id of the picture, so both count as one
  // source.
  EXPECT_EQ(ib.SourceNodeId, GetLayoutSourceId(f.Doc.Find("picture")));
  EXPECT_NE(ib.SourceNodeId, 0u);
  // The class decides here: the second paragraph has the same tag without it and may collapse its
  // margins.
  EXPECT_FALSE(f.Emit(f.Doc.Find("p", 0)).AllowAdjacentParagraphMarginCollapse);
  const THtmlLayoutBlock &p = f.Emit(f.Doc.Find("p", 1));
  EXPECT_TRUE(p.AllowAdjacentParagraphMarginCollapse);
  EXPECT_EQ(p.SourceNodePath, LayoutNodePath(f.Doc.Find("p", 1)));
  // Viewing mode drops the head: body is html's first child.
  EXPECT_EQ(p.SourceNodePath, QStringLiteral("html[0]/body[0]/p[1]"));
  EXPECT_EQ(p.ParentNodePath, QStringLiteral("html[0]/body[0]"));
  EXPECT_TRUE(p.EstablishesFormattingContext);
  // A block that establishes a formatting context names itself as the context. One that does not,
  // like the text node below, points to its parent's path instead.
  EXPECT_EQ(p.FormattingContextPath, p.SourceNodePath);
  EXPECT_FALSE(f.Emit(f.Doc.Find("div")).AllowAdjacentParagraphMarginCollapse);
  // A link shown as a block may collapse margins like a paragraph, although the div just above may
  // not.
  EXPECT_TRUE(f.Emit(f.Doc.Find("a")).AllowAdjacentParagraphMarginCollapse);
  const THtmlLayoutBlock &span = f.Emit(f.Doc.Find("span"));
  EXPECT_TRUE(span.EstablishesFormattingContext);  // a float
  // The div's first child is the text before the picture. A text node has no path of its own, so
  // its source path stays empty and its place is told by the parent path, while the source id is
  // still its own.
  const THtmlNode *text = f.Doc.Find("div")->Children[0];
  const THtmlLayoutBlock &tb = f.Emit(text);
  EXPECT_EQ(tb.SourceNodePath, QString());
  EXPECT_EQ(tb.ParentNodePath, LayoutNodePath(f.Doc.Find("div")));
  EXPECT_FALSE(tb.EstablishesFormattingContext);
  EXPECT_EQ(tb.FormattingContextPath, tb.ParentNodePath);
  EXPECT_EQ(tb.SourceNodeId, text->NodeId);
  // The memo gives the same paths.
  EXPECT_EQ(LayoutNodePath(f.Doc.Find("p", 1), &f.State), LayoutNodePath(f.Doc.Find("p", 1)));
}

TEST(LayoutEmit, PositionCentring)
{
  struct TCase {
    const char *Style;
    bool X, Y;
  } cases[] = {
      {"position:absolute;left:50%;top:50%;transform:translate(-50%,-50%)", true, true},
      {"position:relative;left:50%;top:50%;transform:translate(-50%,-50%)", false, false},
      {"position:absolute;left:50%;transform:translateX(-50%)", true, false},
      {"position:absolute;top:50.0%;transform:translateY(-50%)", false, true},
      {"position:absolute;left:40%;transform:translate(-50%)", false, false},
  };
  for (const TCase &c : cases) {
    TEmitFixture f(QStringLiteral("<div style=\"%1\">x</div>").arg(QString::fromLatin1(c.Style)));
    const THtmlLayoutBlock &b = f.Emit(f.Doc.Find("div"));
    EXPECT_EQ(b.PositionCenterX, c.X) << c.Style;
    EXPECT_EQ(b.PositionCenterY, c.Y) << c.Style;
  }
}

TEST(LayoutEmit, StackingAndEscapingZIndex)
{
  THtmlResolvedStyle s;
  // Starts from the default style, so that the opacity is the one property that can create a
  // stacking context.
  InitDefaultResolvedStyle(s);
  // An opacity this close to 1 is treated as opaque; 0.99 is already low enough to count.
  s.Opacity = 0.9995f;
  EXPECT_FALSE(CreatesStackingContext(s));
  s.Opacity = 0.99f;
  EXPECT_TRUE(CreatesStackingContext(s));
  TEmitFixture f(QStringLiteral("<div id=\"a\"><p><span style=\"position:relative;z-index:5\">x</span></p>"
                                "<span style=\"position:relative;z-index:3\">y</span><span style=\"display:none;position:relative;z-index:9\">h</span></div>"
                                "<div id=\"b\"><div style=\"transform:scale(2)\"><span style=\"position:relative;z-index:5\">x</span></div></div>"));
  const THtmlNode *a = f.Doc.Find("div", 0);
  // The 5 lies inside a plain paragraph and passes through it, beating the 3 beside it. The 9 is
  // higher but belongs to a hidden element and is ignored.
  EXPECT_EQ(MaxEscapingZIndex(a, f.Doc.StyleOf(a), f.State), 5);
  const THtmlNode *b = f.Doc.Find("div", 1);
  // The transform on the inner div creates a stacking context that keeps the 5 inside, so nothing
  // escapes and the result is 0.
  EXPECT_EQ(MaxEscapingZIndex(b, f.Doc.StyleOf(b), f.State), 0);
  EXPECT_EQ(MaxEscapingZIndex(nullptr, s, f.State), 0);
}

TEST(LayoutEmit, PathsOfManySiblingsStayLinear)
{
  QString html = QStringLiteral("<body>");
  // Finding the index of each paragraph by walking over the siblings before it would take about
  // five billion steps for 100000 of them, so the test is quick only if the state keeps the
  // positions.
  for (int i = 0; i < 100000; ++i)
    html += QStringLiteral("<p>x</p>");
  TEmitFixture f(html);
  const THtmlNode *body = f.Doc.Find("body");
  // The loop below expects child i to be paragraph i, which holds only if the body has no other
  // children.
  ASSERT_EQ(body->Children.Count(), 100000);
  int right = 0;
  for (int i = 0; i < body->Children.Count(); i += 1) {
    const QString path = LayoutNodePath(body->Children[i], &f.State);
    // Counts the hits instead of checking each path, so a fault gives one message and not up to
    // 100000.
    right += path.endsWith(QStringLiteral("/p[%1]").arg(i));
  }
  EXPECT_EQ(right, 100000);
}

// Paths taken from the kept paths of ancestors equal the paths built from the root, whatever the
// order of the questions (down the tree, up it, leaves first, siblings across subtrees), and a
// freed tree's paths are not handed to a tree made afterwards.
TEST(LayoutEmit, KeptPathsEqualPathsBuiltFromTheRoot)
{
  QString html = QStringLiteral("<body><div><table><tr><td><p>a<b>b</b></p></td><td>c</td></tr></table></div>");
  for (int i = 0; i < 40; ++i)
    html += QStringLiteral("<div class=\"s\"><p>%1<i>x</i></p><ul><li>e</li><li>z</li></ul></div>").arg(i);
  html += QStringLiteral("</body>");
  std::vector<const THtmlNode *> nodes;
  // Gathers all nodes, text included, in document order with a stack of its own instead of
  // recursion. The list is emptied first, since it is used again for each tree.
  const auto collect = [&](const THtmlNode *ARoot) {
    nodes.clear();
    for (std::vector<const THtmlNode *> stack{ARoot}; !stack.empty();) {
      const THtmlNode *n = stack.back();
      stack.pop_back();
      nodes.push_back(n);
      // Children are pushed last to first so that the first one is popped first, which gives
      // document order.
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.push_back(n->Children[i]);
    }
  };
  struct TOrder {
    const char *Name;
    std::function<void(std::vector<const THtmlNode *> &)> Arrange;
  };
  // The orders decide which ancestors already have a kept path when a node is asked. Document
  // order finds the parent's path ready, while reversed and deepest first have to start below it.
  // The shuffle uses a fixed seed, so a failing run can be repeated.
  const TOrder orders[] = {
      {"document order", [](std::vector<const THtmlNode *> &) {}},
      {"reversed", [](std::vector<const THtmlNode *> &v) { std::reverse(v.begin(), v.end()); }},
      {"shuffled",
       [](std::vector<const THtmlNode *> &v) { std::shuffle(v.begin(), v.end(), std::mt19937(115)); }},
      {"deepest first",
       [](std::vector<const THtmlNode *> &v) {
         const auto depth = [](const THtmlNode *n) {
           int d = 0;
           for (; n; n = n->Parent)
             ++d;
           return d;
         };
         // A stable sort keeps nodes of equal depth in document order, so the order within a level
         // is fixed too.
         std::stable_sort(v.begin(), v.end(), [&](const THtmlNode *a, const THtmlNode *b) { return depth(a) > depth(b); });
       }},
  };
  for (const TOrder &o : orders) {
    // A new fixture for each order, so that paths kept under the previous order cannot answer for
    // this one.
    TEmitFixture f(html);
    collect(f.Doc.Root.get());
    // The 40 repeated sections alone have 10 nodes each, five of them inside the list, so 400 is
    // exceeded as soon as the table part is parsed too.
    ASSERT_GT(nodes.size(), 400u);
    o.Arrange(nodes);
    int wrong = 0;
    for (int round = 0; round < 2; ++round)  // the second round answers from the kept paths
      for (const THtmlNode *n : nodes)
        wrong += LayoutNodePath(n, &f.State) != LayoutNodePath(n, nullptr);
    EXPECT_EQ(wrong, 0) << o.Name;
  }
  // A tree freed and another made: after Clear (as the walker does when it frees a tree) the new
  // tree's nodes get their own paths even where they reuse the freed nodes' addresses.
  THtmlLayoutBuildState state;
  for (const char *text : {"<body><div><p>a</p><p>b</p></div></body>", "<body><p>x</p><div><p>y</p></div><p>z</p></body>"}) {
    const std::unique_ptr<THtmlNode> root = ParseHtmlNodeTree(QString::fromUtf8(text));
    // Refills the list from the new tree; the pointers left from the tree before it are dropped
    // here without being followed.
    collect(root.get());
    int wrong = 0;
    for (const THtmlNode *n : nodes)
      wrong += LayoutNodePath(n, &state) != LayoutNodePath(n, nullptr);
    EXPECT_EQ(wrong, 0) << text;
    // Has to happen before the next tree is asked, and here it runs while root still lives, since
    // root is freed at the end of the loop body.
    state.Paths.Clear();
  }
}
