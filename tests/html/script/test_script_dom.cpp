// DOM lookups of mail scripts against parsed documents and the script-text resolvers.
#include <gtest/gtest.h>

#include "common/kivTestPrint.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/script/kivHtml.ScriptDom.h"

using namespace kivHtml;

namespace {

// Turns a result list into one comma-joined string of data-k marks, so a single comparison checks
// members, order and length together. A null entry prints as none, and an empty list gives the
// empty string.
QString Marks(const QList<const THtmlNode *> &ANodes)
{
  QStringList out;
  for (const THtmlNode *n : ANodes)
    out << (n ? n->Attr(u"data-k") : QStringLiteral("none"));
  return out.join(u',');
}

QString Mark(const THtmlNode *ANode) { return ANode ? ANode->Attr(u"data-k") : QStringLiteral("none"); }

// Looks the node up through QueryScriptSelectorAll itself, for example with [data-k=d1], so the
// tests' starting points already depend on that call. QList::value(0) gives a null pointer when
// nothing matched.
const THtmlNode *ByMark(const THtmlNode *ARoot, const QString &AMark)
{
  QList<const THtmlNode *> all;
  QueryScriptSelectorAll(ARoot, "[data-k=" + AMark + "]", all);
  return all.value(0);
}

// The layout carries the expectations: text t1 stands before the first p, so firstChild and
// firstElementChild differ, and only text follows the link. p1 has an empty title, and the id is
// written Main so that a lookup of main shows that case is ignored.
const char *const KFixture =
    "<div data-k=d1 id=Main class=box>t1<p data-k=p1 title=''>x</p> <p data-k=p2 title=Hi>"
    "<input data-k=i1 type=CHECKBOX disabled><span data-k=s1 class=note>n</span></p>"
    "<a data-k=a1 href='#top'>top</a> tail</div>";

} // namespace

TEST(HtmlScriptDom, SimpleSelectors)
{
  // For a text that is not a simple selector the row expects false, empty strings and no explicit
  // value. Tag and attribute names come out in lower case, while the value keeps its case.
  const struct {
    const char *Text;
    bool Ok;
    const char *Tag, *Attr, *Value;
    bool Explicit;
  } cases[] = {
      {"INPUT[Type=\"Checkbox\"]", true, "input", "type", "Checkbox", true},
      {"[data-x]", true, "", "data-x", "", false},
      {"div", true, "div", "", "", false},
      {"a[href='#top']", true, "a", "href", "#top", true},
      {" p [ title = x ] ", true, "p", "title", "x ", true},  // the value as written
      {"div > p", false, "", "", "", false},
      {".note", false, "", "", "", false},
      {"#main", false, "", "", "", false},
      {"ul li", false, "", "", "", false},
      {"li:first-child", false, "", "", "", false},  // a pseudo-class goes to the CSS matcher
      {"td:LAST-CHILD[x]", false, "", "", "", false},
      {"o:p", true, "o:p", "", "", false},  // a prefixed tag stays simple
      {"", false, "", "", "", false},
  };
  for (const auto &c : cases) {
    // Constructed anew for each row, so the fields expected for a rejected text cannot be left
    // over from the row before.
    TSimpleScriptSelector s;
    EXPECT_EQ(ParseSimpleScriptSelector(QString::fromUtf8(c.Text), s), c.Ok) << c.Text;
    EXPECT_EQ(s.TagName, QString::fromUtf8(c.Tag)) << c.Text;
    EXPECT_EQ(s.AttrName, QString::fromUtf8(c.Attr)) << c.Text;
    EXPECT_EQ(s.AttrValue, QString::fromUtf8(c.Value)) << c.Text;
    EXPECT_EQ(s.HasExplicitValue, c.Explicit) << c.Text;
  }
}

TEST(HtmlScriptDom, QueriesAndNavigation)
{
  auto tree = ParseHtmlNodeTree(QString::fromUtf8(KFixture));
  const THtmlNode *d1 = ByMark(tree.get(), "d1");
  ASSERT_TRUE(d1);
  // One list serves all queries in turn, so the rows that expect nothing also show that a call
  // drops the earlier result: [disabled] runs right after a query that put i1 into it.
  QList<const THtmlNode *> nodes;
  const struct {
    const char *Selector;
    const char *Marks;
  } queries[] = {
      {"p", "p1,p2"},
      {"[title]", "p2"},  // an empty attribute does not satisfy [attr]
      {"input[type=checkbox]", "i1"},
      {"[disabled]", ""},  // present but empty
      {"div", "d1"},  // the root first
      {".note", "s1"},
      {"p > span.note", "s1"},
      {"a[href='#top']", "a1"},
      {"p, a", ""},  // the whole list goes to the CSS matcher, which takes one complex selector
      {"#main", "d1"},
  };
  for (const auto &q : queries) {
    QueryScriptSelectorAll(d1, QString::fromUtf8(q.Selector), nodes);
    EXPECT_EQ(Marks(nodes), QString::fromUtf8(q.Marks)) << q.Selector;
  }
  // The first-match query searches below the given node only, whereas the query for all matches
  // above lists d1 itself for div.
  EXPECT_EQ(Mark(QueryScriptSelectorFirst(d1, "p")), "p1");
  EXPECT_EQ(Mark(QueryScriptSelectorFirst(d1, "div")), "none");  // the node itself is excluded
  EXPECT_EQ(Mark(QueryScriptSelectorFirst(d1, "  ")), "none");
  const THtmlNode *s1 = ByMark(d1, "s1");
  // The search starts at the node itself, which is why span gives s1 and not an ancestor.
  EXPECT_EQ(Mark(FindScriptClosest(s1, "span")), "s1");
  EXPECT_EQ(Mark(FindScriptClosest(s1, "div.box")), "d1");
  EXPECT_EQ(Mark(FindScriptClosest(s1, "table")), "none");
  EXPECT_EQ(Mark(FindScriptElementById(tree.get(), "main")), "d1");
  EXPECT_EQ(Mark(FindScriptElementById(tree.get(), "")), "none");
  EXPECT_EQ(Mark(FindScriptElementById(tree.get(), "nope")), "none");
  EXPECT_EQ(FindScriptNodeByNodeId(tree.get(), s1->NodeId), s1);

  // The return value and the target answer different questions. True means that the property is a
  // known navigation, even if it leads nowhere and the target is null; false means an unknown
  // property or a null start node.
  const THtmlNode *target = nullptr;
  const THtmlNode *p2 = ByMark(d1, "p2");
  const THtmlNode *a1 = ByMark(d1, "a1");
  EXPECT_TRUE(NavigateScriptNode(a1, "nextElementSibling", target));
  EXPECT_EQ(target, nullptr);  // only a text node follows
  EXPECT_TRUE(NavigateScriptNode(a1, "nextSibling", target));
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Kind, THtmlNodeKind::hnText);
  EXPECT_TRUE(NavigateScriptNode(p2, "PreviousElementSibling", target));
  EXPECT_EQ(Mark(target), "p1");
  EXPECT_TRUE(NavigateScriptNode(d1, "firstChild", target));
  EXPECT_EQ(target->Kind, THtmlNodeKind::hnText);
  EXPECT_TRUE(NavigateScriptNode(d1, "firstElementChild", target));
  EXPECT_EQ(Mark(target), "p1");
  EXPECT_TRUE(NavigateScriptNode(d1, "lastElementChild", target));
  EXPECT_EQ(Mark(target), "a1");
  EXPECT_TRUE(NavigateScriptNode(s1, "parentElement", target));
  EXPECT_EQ(Mark(target), "p2");
  EXPECT_TRUE(NavigateScriptNode(tree.get(), "parentNode", target));
  EXPECT_EQ(target, nullptr);
  EXPECT_FALSE(NavigateScriptNode(d1, "innerHTML", target));
  EXPECT_FALSE(NavigateScriptNode(nullptr, "parentNode", target));

  // Works like the navigation above: an index past the end is a valid question with a null answer,
  // while a negative index or an unknown list name is refused. The index counts elements in
  // children and also text nodes in childNodes.
  const THtmlNode *child = nullptr;
  EXPECT_TRUE(GetScriptChildAt(d1, "children", 1, child));
  EXPECT_EQ(Mark(child), "p2");
  EXPECT_TRUE(GetScriptChildAt(d1, "childNodes", 0, child));
  EXPECT_EQ(child->Kind, THtmlNodeKind::hnText);
  // The variable still holds the text node of the call before, so the null expected next must have
  // been written by this call.
  EXPECT_TRUE(GetScriptChildAt(d1, "children", 9, child));
  EXPECT_EQ(child, nullptr);
  EXPECT_FALSE(GetScriptChildAt(d1, "children", -1, child));
  EXPECT_FALSE(GetScriptChildAt(d1, "kids", 0, child));
}

TEST(HtmlScriptDom, DeepTreesAndTheClosestCap)
{
  // One chain a million nodes deep. A lookup that used a stack frame for each level would be
  // likely to run out of stack here, so the walks must not recurse with the depth.
  constexpr int KDepth = 1000000;
  auto root = std::make_unique<THtmlNode>(THtmlNodeKind::hnElement);
  root->TagName = "div";
  THtmlNode *n = root.get();
  for (int i = 1; i < KDepth; ++i) {
    auto *c = new THtmlNode(THtmlNodeKind::hnElement);
    c->TagName = i == KDepth - 1 ? QStringLiteral("span") : QStringLiteral("div");
    // Ids follow the depth, so the leaf has KDepth - 1, the id looked up below.
    c->NodeId = uint64_t(i);
    if (i == KDepth - 1)
      c->Attributes.Append("id", "deep");
    n->AppendChild(c);
    n = c;
  }
  const THtmlNode *leaf = n;
  QList<const THtmlNode *> nodes;
  // The two selectors take different routes: span is a simple selector, while .none is not and
  // goes to the CSS matcher. Both have to cope with the depth.
  QueryScriptSelectorAll(root.get(), "span", nodes);
  EXPECT_EQ(nodes.size(), 1);
  QueryScriptSelectorAll(root.get(), ".none", nodes);
  EXPECT_TRUE(nodes.isEmpty());
  EXPECT_EQ(QueryScriptSelectorFirst(root.get(), "span"), leaf);
  EXPECT_EQ(FindScriptElementById(root.get(), "DEEP"), leaf);
  EXPECT_EQ(FindScriptNodeByNodeId(root.get(), KDepth - 1), leaf);
  // At most 512 nodes up: the root is out of reach from the leaf, the 512th ancestor is not.
  EXPECT_EQ(FindScriptClosest(leaf, "div:first-child"), leaf->Parent);
  // The start node counts as the first step, so KScriptClosestMaxSteps - 1 moves upward reach the
  // last node that is still examined. With a cap of 512 that is the 511th parent, and its own
  // parent is the first one out of reach.
  const THtmlNode *a = leaf;
  for (int i = 0; i < KScriptClosestMaxSteps - 1; ++i)
    a = a->Parent;
  // The test created these nodes as non-const objects, so casting the const away to add a class is
  // valid.
  const_cast<THtmlNode *>(a)->Attributes.Append("class", "far");
  EXPECT_EQ(FindScriptClosest(leaf, ".far"), a);
  const_cast<THtmlNode *>(a->Parent)->Attributes.Append("class", "farther");
  EXPECT_EQ(FindScriptClosest(leaf, ".farther"), nullptr);
}

TEST(HtmlScriptDom, StringConstantsAndConditions)
{
  // The date is passed in, so the formatted text does not depend on the day the test runs.
  const QDate march5(2025, 3, 5);
  // An empty expected value means that the name does not resolve. The random order number always
  // comes out as order-123456789, which keeps the result repeatable.
  const struct {
    const char *Script;
    const char *Name;
    const char *Value;
  } constants[] = {
      {"const title = \"Hallo \\\"Welt\";", "title", "Hallo \\\"Welt"},  // escapes are not processed
      {"let greeting = 'Hi';", "GREETING", "Hi"},
      {"const id = \"order-\" + Math.floor(100000000 + Math.random() * 900000000);", "id", "order-123456789"},
      {"const today = new Date(); const d = today.toLocaleDateString('en-US', options);", "d", "March 5, 2025"},
      {"const d = today.toLocaleDateString('en-US', options);", "d", ""},
      {"var x = 1;", "x", ""},
      {"const a = b;", "a", ""},
      // Matched across line breaks: rule 1 runs from this declaration's quote to a later one.
      {"const id = \"order-\" + Math.floor(100000000 + Math.random() * 900000000);\nconst t = \"x\";", "id",
       "order-\" + Math.floor(100000000 + Math.random() * 900000000);\nconst t = \"x"},
      {"const aXb = 'x';", "a.b", ""},  // the name is matched literally
  };
  for (const auto &c : constants)
    EXPECT_EQ(ResolveScriptStringConstant(QString::fromUtf8(c.Script), QString::fromUtf8(c.Name), &march5),
              QString::fromUtf8(c.Value))
        << c.Script;
  // A one-digit day is written without a leading zero, and var and double quotes serve as well as
  // const and single quotes.
  const QDate january9(2026, 1, 9);
  EXPECT_EQ(ResolveScriptStringConstant("var today = new Date(); var s = today.toLocaleDateString(\"en-US\", options);",
                                        "s", &january9),
            "January 9, 2026");

  // An argument is either a quoted literal, with blanks around it allowed, or the name of a string
  // constant in the script. A constant that is empty counts as unresolved.
  QString value;
  EXPECT_TRUE(ResolveScriptStringArgument("", " 'abc' ", value));
  EXPECT_EQ(value, "abc");
  EXPECT_TRUE(ResolveScriptStringArgument("const n = 'v';", "n", value));
  EXPECT_EQ(value, "v");
  EXPECT_FALSE(ResolveScriptStringArgument("const n = '';", "n", value));
  EXPECT_FALSE(ResolveScriptStringArgument("", "  ", value));

  // Width is what the media queries are tested against: with min-width 600 a width of 800 makes
  // isWide true, so !isWide is false.
  const struct {
    const char *Script;
    const char *Condition;
    float Width;
    bool Recognised;
    bool Value;
  } conditions[] = {
      {"", "!!true", 0, true, true},
      {"", "FALSE", 0, true, false},
      {"let isWide = window.matchMedia('(min-width: 600px)').matches;", "!isWide", 800, true, false},
      {"let isWide = window.matchMedia('(min-width: 600px)').matches;", "isWide", 500, true, false},
      {"", "window.matchMedia(\"(max-width: 480px)\").matches", 320, true, true},
      {"var on = true;", "on", 0, true, true},
      {"var on = false;", "!on", 0, true, true},
      {"", "x > 1", 0, false, false},
      {"", "", 0, false, false},
      {"", "!", 0, false, false},
  };
  for (const auto &c : conditions) {
    // Starts as the opposite of the expected value, so the call has to write its output in every
    // row, also where it does not recognise the condition and must leave false.
    bool v = !c.Value;
    EXPECT_EQ(EvaluateScriptBooleanCondition(QString::fromUtf8(c.Script), QString::fromUtf8(c.Condition), v, c.Width),
              c.Recognised)
        << c.Condition;
    EXPECT_EQ(v, c.Value) << c.Condition;
  }
  bool v = false;
  // An even number of negations leaves true as it is. The length rules out one level of recursion
  // for each exclamation mark.
  EXPECT_TRUE(EvaluateScriptBooleanCondition("", QString(100000, u'!') + "true", v, 0));
  EXPECT_TRUE(v);
}
