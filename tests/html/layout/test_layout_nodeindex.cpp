// The dense node numbering behind the probes' memos: subtrees as ranges, a tree whose shape
// changed numbered anew, a forgotten tree's answers never reaching a later node, the attribute
// flags taken while numbering, numbers found near the last answers equal to the table's.
#include <gtest/gtest.h>

#include <memory>

#include "html/dom/kivHtml.Parser.h"
#include "html/layout/kivHtml.LayoutNodeIndex.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "layout_test_util.h"

using namespace kivHtml;
using kivLayoutTest::TViewDoc;

TEST(LayoutNodeIndex, SubtreesAreRangesOfPreorderNumbers)
{
  TViewDoc d("<body><div><p>a<b>b</b></p><table><tr><td>c</td></tr></table></div><p>d</p></body>");
  THtmlLayoutNodeIndex index;
  // Asking a node deep inside numbers its whole tree from the root.
  const int32_t td = index.IndexOf(d.Find("td"));
  ASSERT_GE(td, 0);
  EXPECT_EQ(index.Node(td), d.Find("td"));
  EXPECT_EQ(index.Parent(index.IndexOf(d.Root.get())), -1);
  // Every node's range holds exactly its subtree, children in order.
  int checked = 0;
  ForEachNodePreorder(d.Root.get(), [&](THtmlNode *n) {
    const int32_t i = index.IndexOf(n);
    int32_t next = i + 1;
    for (const THtmlNode *c : n->Children) {
      EXPECT_EQ(index.IndexOf(c), next);
      EXPECT_EQ(index.Parent(next), i);
      next = index.End(next);
    }
    EXPECT_EQ(next, index.End(i));
    ++checked;
    return true;
  });
  EXPECT_EQ(size_t(checked), index.Size());
}

TEST(LayoutNodeIndex, ReshapedTreeIsNumberedAnewAndAnswersFollowIt)
{
  TViewDoc d("<body><div id=a><p>x</p></div></body>");
  THtmlLayoutBuildState state;
  THtmlNode *div = d.Find("div");
  EXPECT_EQ(CountDescendantTag(div, u"p", 10, &state), 1);
  EXPECT_EQ(GetNodeText(div, &state), "x");
  // A node added after the numbering: its tree is numbered again, and questions about the new
  // node are answered from the tree as it is now.
  std::unique_ptr<THtmlNode> more = ParseHtmlNodeTree("<section><p>y</p><p>z</p></section>");
  THtmlNode *section = nullptr;
  ForEachNodePreorder(more.get(), [&](THtmlNode *n) {
    if (!section && n->Kind == THtmlNodeKind::hnElement && SameTextAscii(n->TagName, u"section"))
      section = n;
    return !section;
  });
  ASSERT_NE(section, nullptr);
  section->Parent->Children.Extract(section);
  section->Parent = nullptr;
  div->AppendChild(section);
  EXPECT_EQ(CountDescendantTag(section, u"p", 10, &state), 2);
  EXPECT_EQ(CountDescendantTag(div, u"p", 10, &state), 3);
  EXPECT_EQ(GetNodeText(div, &state), "x y z");
}

TEST(LayoutNodeIndex, ForgottenTreeLeavesNoAnswerForLaterNodes)
{
  THtmlLayoutBuildState state;
  const THtmlNode *firstAddress = nullptr;
  for (int round = 0; round < 8; ++round) {
    // Trees of the same shape, freed after each round: the allocator may hand a later node the
    // address of a freed one, which must not inherit its answers.
    std::unique_ptr<THtmlNode> tree =
        ParseHtmlNodeTree(round % 2 ? "<div><p>eins</p><p>zwei</p></div>" : "<div><span>drei</span></div>");
    THtmlNode *div = nullptr;
    ForEachNodePreorder(tree.get(), [&](THtmlNode *n) {
      if (!div && n->Kind == THtmlNodeKind::hnElement && SameTextAscii(n->TagName, u"div"))
        div = n;
      return !div;
    });
    ASSERT_NE(div, nullptr);
    if (!firstAddress)
      firstAddress = div;
    EXPECT_EQ(CountDescendantTag(div, u"p", 10, &state), round % 2 ? 2 : 0) << round;
    EXPECT_EQ(GetNodeText(div, &state), round % 2 ? "eins zwei" : "drei") << round;
    state.ProbeNodes.Forget(tree.get());
    EXPECT_FALSE(state.ProbeNodes.KnownFor(THtmlProbeFlag::NodeText, div));
  }
}

TEST(LayoutNodeIndex, TagNumbersFoldAZAndLeaveOtherNodesOut)
{
  // Built by hand: a parser would lower-case the names.
  auto element = [](const char *ATag) {
    auto *n = new THtmlNode(THtmlNodeKind::hnElement);
    n->TagName = QString::fromLatin1(ATag);
    return n;
  };
  std::unique_ptr<THtmlNode> root(element("body"));
  THtmlNode *upper = element("TD"), *lower = element("td"), *mixed = element("Td"), *other = element("tdx");
  auto *text = new THtmlNode(THtmlNodeKind::hnText);
  text->Text = QStringLiteral("td");
  for (THtmlNode *n : {upper, lower, mixed, other, text})
    root->AppendChild(n);
  THtmlLayoutNodeIndex index;
  const uint32_t td = index.Tag(index.IndexOf(lower));
  EXPECT_NE(td, 0u);
  EXPECT_EQ(index.Tag(index.IndexOf(upper)), td);
  EXPECT_EQ(index.Tag(index.IndexOf(mixed)), td);
  EXPECT_NE(index.Tag(index.IndexOf(other)), td);
  EXPECT_EQ(index.Tag(index.IndexOf(text)), 0u);
  EXPECT_EQ(index.FindTag(u"tD"), td);
  EXPECT_EQ(index.FindTag(u"blink"), THtmlLayoutNodeIndex::cNoTag);
  // The counts read these numbers: every spelling counts the same three cells.
  THtmlLayoutBuildState state;
  EXPECT_EQ(CountDescendantTag(root.get(), u"TD", 10, &state), 3);
  EXPECT_EQ(CountDescendantTag(root.get(), u"td", 10), 3);
}

// The attribute flags taken when a tree is numbered say what Attr would answer: a blank value is
// no value, names fold A-Z; a text node is marked as such, other nodes carry nothing.
TEST(LayoutNodeIndex, AttributeFlagsFollowTheTrimmedValues)
{
  TViewDoc d("<body><p k=1 STYLE='color:red'>t</p><p k=2 style='  ' class=' '></p><p k=3 id='x'></p>"
             "<p k=4 class='c' Id=' ' style=';'></p></body>");
  using I = THtmlLayoutNodeIndex;
  THtmlLayoutNodeIndex index;
  const struct {
    int K;
    uint8_t Flags;
  } cases[] = {{1, I::cAttrStyle}, {2, 0}, {3, I::cAttrId}, {4, I::cAttrClass | I::cAttrStyle}};
  for (const auto &c : cases) {
    const THtmlNode *p = d.Find("p", c.K - 1);
    ASSERT_TRUE(p) << c.K;
    EXPECT_EQ(index.Attributes(index.IndexOf(p)), c.Flags) << c.K;
  }
  // Text nodes carry their mark and nothing else; elements never carry it.
  int texts = 0;
  ForEachNodePreorder(d.Root.get(), [&](THtmlNode *n) {
    const uint8_t flags = index.Attributes(index.IndexOf(n));
    if (n->Kind == THtmlNodeKind::hnText) {
      EXPECT_EQ(flags, I::cText);
      ++texts;
    } else if (n->Kind == THtmlNodeKind::hnElement) {
      EXPECT_EQ(flags & I::cText, 0);
    } else {
      EXPECT_EQ(flags, 0);
    }
    return true;
  });
  EXPECT_GE(texts, 1);
}

// Numbers found next to the last answers (the following nodes, the last one's parent, the first
// children of those and of their children) are the ones the table holds, in any order of
// questions, also after part of the tree was forgotten.
TEST(LayoutNodeIndex, NearAnswersEqualTheTable)
{
  QString html = "<body>";
  for (int i = 0; i < 30; ++i)
    html += i % 4 ? "<div><p>a</p><table><tr><td>b<span>c</span></td><td>d</td></tr></table></div>"
                  : "<section><div><div><b>e</b></div></div></section>";
  TViewDoc d(html);
  std::vector<THtmlNode *> nodes;
  ForEachNodePreorder(d.Root.get(), [&](THtmlNode *n) {
    nodes.push_back(n);
    return true;
  });
  THtmlLayoutNodeIndex index;
  uint32_t seed = 99;
  auto step = [&](size_t AFrom) {
    seed = seed * 1103515245u + 12345u;
    // Mostly near the last question, sometimes anywhere.
    const size_t k = (seed >> 16) % 8 == 0 ? (seed >> 8) % nodes.size() : (AFrom + (seed >> 16) % 7) % nodes.size();
    return k >= 3 && (seed & 1) ? k - 3 : k;
  };
  size_t at = 0;
  for (int q = 0; q < 4000; ++q) {
    at = step(at);
    const int32_t i = index.IndexOf(nodes[at]);
    ASSERT_EQ(i, index.Find(nodes[at])) << q;
    ASSERT_EQ(index.Node(i), nodes[at]) << q;
  }
  // A forgotten subtree answers nothing near; its nodes are numbered anew with their tree.
  THtmlNode *section = d.Find("section");
  index.IndexOf(section);
  index.Forget(d.Root.get());
  EXPECT_EQ(index.Find(section), -1);
  const int32_t again = index.IndexOf(section->Children[0]);
  EXPECT_EQ(index.Node(again), section->Children[0]);
  EXPECT_EQ(index.Find(section->Children[0]), again);
}
