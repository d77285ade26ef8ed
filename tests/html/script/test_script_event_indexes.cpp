// The script event runtime's node indexes: element ids and parent links kept in flat tables,
// and the load's extraction answering from them as a search of the tree does.
#include <gtest/gtest.h>

#include <QString>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/script/kivHtml.ScriptDom.h"
#include "html/script/kivHtml.ScriptEvents.h"

using namespace kivHtml;

// Many keys (the table grows several times), keys that are prefixes of each other and the
// empty key: each finds its own node, the first insert of a key stays, absent keys are absent.
TEST(HtmlScriptEventIndexes, ElementIdIndexFindsEveryKey)
{
  TScriptElementIdIndex index;
  uint64_t id = 0;
  EXPECT_FALSE(index.Find(u"a", id));
  const int n = 5000;
  for (int i = 0; i < n; ++i)
    ASSERT_TRUE(index.Insert(QStringLiteral("k%1").arg(i), uint64_t(i) + 10));
  EXPECT_FALSE(index.Insert(u"k7", 999));
  EXPECT_TRUE(index.Insert(u"", 5));
  EXPECT_EQ(index.Count(), n + 1);
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(index.Find(QStringLiteral("k%1").arg(i), id)) << i;
    ASSERT_EQ(id, uint64_t(i) + 10) << i;
  }
  for (const char16_t *absent : {u"k", u"K7", u"k5000", u"k00", u"x"})
    EXPECT_FALSE(index.Find(absent, id)) << QString::fromUtf16(absent).toStdString();
  EXPECT_TRUE(index.Find(u"", id));
  EXPECT_EQ(id, 5u);
  index.Clear();
  EXPECT_TRUE(index.IsEmpty());
  EXPECT_FALSE(index.Find(u"k7", id));
}

// Links given out of order are found after Finish; of two links for one node the one given
// last counts (the document order of the walk that gives them).
TEST(HtmlScriptEventIndexes, ParentIndexSortsAndKeepsTheLastLink)
{
  TScriptParentIndex index;
  const uint64_t links[][2] = {{50, 1}, {10, 50}, {900, 10}, {10, 77}, {20, KScriptWindowNodeId}, {5, 20}};
  for (const auto &l : links)
    index.Add(l[0], l[1]);
  index.Finish();
  struct TCase {
    uint64_t Node;
    bool Found;
    uint64_t Parent;
  };
  const TCase cases[] = {{50, true, 1},  {10, true, 77},  {900, true, 10}, {20, true, KScriptWindowNodeId},
                         {5, true, 20},  {1, false, 0},   {0, false, 0},   {901, false, 0},
                         {KScriptWindowNodeId, false, 0}};
  for (const TCase &c : cases) {
    uint64_t parent = 0;
    EXPECT_EQ(index.TryGetParent(c.Node, parent), c.Found) << c.Node;
    EXPECT_EQ(index.Contains(c.Node), c.Found) << c.Node;
    if (c.Found)
      EXPECT_EQ(parent, c.Parent) << c.Node;
  }
}

// The load resolves targets through the runtime's index when every node has an id, and through
// the extraction's own tree search when one has none (elements the parser adds for a table in
// a tree without a document): in both the listener lands on the element the tree search finds,
// the first of equal ids ignoring case; in the document a dispatch to it follows the parent
// links.
TEST(HtmlScriptEventIndexes, LoadResolvesTargetsAsTheTreeSearch)
{
  const QString html = QStringLiteral(
      "<div id=Outer><table><tr><td id=cell>x</td></tr></table><p id=DUP>a</p><p id=dup>b</p></div>"
      "<script>document.getElementById('cell').addEventListener('click', function (e) { var a = 1; });\n"
      "const d = document.getElementById('Dup'); d.addEventListener('click', function (e) { var b = 1; });\n"
      "document.getElementById(' outer ').addEventListener('click', function (e) { var c = 1; });</script>");
  auto document = ParseHtmlDocument(html);
  auto tree = ParseHtmlNodeTree(html);  // the implied tbody has no id here
  const THtmlNode *roots[] = {document->Root(), tree.get()};
  for (const THtmlNode *root : roots) {
    THtmlViewerJavaScriptEventRuntime runtime;
    runtime.LoadDocument(html, root);
    ASSERT_EQ(runtime.ListenerCount(), 2);  // " outer " is not trimmed by getElementById
    const THtmlNode *cell = FindScriptElementById(root, QStringLiteral("cell"));
    const THtmlNode *dup = FindScriptElementById(root, QStringLiteral("Dup"));
    ASSERT_TRUE(cell && dup);
    EXPECT_EQ(dup->Children[0]->Text, "a");
    EXPECT_EQ(runtime.Listeners()[0]->TargetNodeId, cell->NodeId);
    EXPECT_EQ(runtime.Listeners()[1]->TargetNodeId, dup->NodeId);
    if (root == tree.get())
      continue;  // its root has no id either: nothing of it is indexed for dispatches
    THtmlViewerDomEventResult r;
    ASSERT_TRUE(runtime.DispatchEvent(QStringLiteral("click"), dup->NodeId, true, true, r));
    EXPECT_EQ(r.Invocations.size(), 1);
    uint64_t outer = 0;
    EXPECT_TRUE(runtime.TryFindElementNodeId(QStringLiteral(" OUTER "), outer));
    EXPECT_EQ(outer, dup->Parent->NodeId);
  }
}
