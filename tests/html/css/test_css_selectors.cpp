// The selector engine: the dialect's own rules, and agreement with lxml + cssselect (a
// reference CSS selector implementation) on a fixture document wherever the dialect means to
// agree. The cases that differ on purpose are listed with their reason.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <functional>
#include <memory>

#include "html/css/kivHtml.CssSelectors.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"

using namespace kivHtml;

namespace {

// Checks the selector engine in two ways: against a Python peer run on the same fixture, and
// against fixed expectations for the dialect's own rules. Parse turns markup into a node tree and
// a flat element list. OurMatches then renders the "k" numbers of the matching elements as one
// string per selector, and PeerMatches returns strings of the same form, so the two sides are
// compared by index. The remaining tests call the matcher, the specificity count and the text
// helpers directly on small documents or loose nodes.
QString Fixture(const char *AName) { return QString::fromUtf8(KIV_HTML_CSS_FIXTURES) + "/" + AName; }

QString ReadFixture(const char *AName)
{
  QFile f(Fixture(AName));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QString::fromUtf8(f.readAll());
}

// Appends in the order of the walk and skips text and other non-element nodes. The pointers are
// borrowed, so AOut is only usable while the tree under ARoot lives.
void CollectElements(THtmlNode *ARoot, std::vector<THtmlNode *> &AOut)
{
  ForEachNodePreorder(ARoot, [&](THtmlNode *n) {
    if (n->Kind == THtmlNodeKind::hnElement)
      AOut.push_back(n);
    return true;
  });
}

// Sorted "k" attributes of the elements the selector matches; "-" for none.
QString OurMatches(const QString &ASelector, const std::vector<THtmlNode *> &AElements)
{
  // The numbers are sorted as integers, so 10 comes after 9; sorted as text it would come before
  // 2, and the string would no longer equal the peer's line.
  QList<int> ks;
  for (THtmlNode *e : AElements)
    if (!e->Attr(u"k").isEmpty() && MatchesCssSelector(ASelector, e))
      ks.append(e->Attr(u"k").toInt());
  std::sort(ks.begin(), ks.end());
  QStringList parts;
  for (int k : ks)
    parts << QString::number(k);
  // The dash also keeps results aligned with their selectors: PeerMatches drops blank lines, so a
  // selector without matches must still be represented by some text.
  return parts.isEmpty() ? QStringLiteral("-") : parts.join(u' ');
}

// Sends all selectors to a single Python run, one per line, and expects one output line for each.
// If the process cannot start the result is empty, so callers must assert the size before they
// index into it.
QStringList PeerMatches(const QStringList &ASelectors)
{
  QProcess p;
  p.start("/usr/bin/python3", {Fixture("cssselect_match.py"), Fixture("selectors.html")});
  if (!p.waitForStarted())
    return {};
  p.write((ASelectors.join(u'\n') + u'\n').toUtf8());
  // Closing the channel signals the end of input. A script that reads its input to the end would
  // otherwise keep waiting until the 60 second timeout.
  p.closeWriteChannel();
  p.waitForFinished(60000);
  QStringList out;
  // Splitting output that ends in a newline leaves an empty last piece; dropping it makes the
  // count equal the number of answers.
  for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
    if (!line.isEmpty())
      out << QString::fromUtf8(line);
  return out;
}

// The exit code is 0 only when both imports succeed. A missing interpreter also gives a nonzero
// result, so the caller skips the test instead of failing it.
bool PeerAvailable()
{
  return QProcess::execute("/usr/bin/python3", {"-c", "import lxml.html, cssselect"}) == 0;
}

// Root owns the tree and Elements points into it. Returning the struct by value keeps those
// pointers good, because moving the unique_ptr does not move the nodes.
struct TDocCssSelectors {
  std::unique_ptr<THtmlNode> Root;
  std::vector<THtmlNode *> Elements;
  // Linear search for the first element with that number. An element without a usable "k" converts
  // to 0, so test documents number from 1; an unknown number gives nullptr, which the matcher
  // answers with false.
  THtmlNode *ByK(int k) const
  {
    for (THtmlNode *e : Elements)
      if (e->Attr(u"k").toInt() == k)
        return e;
    return nullptr;
  }
};

TDocCssSelectors Parse(const QString &AHtml)
{
  TDocCssSelectors d;
  d.Root = BuildHtmlNodeTree(AHtml, true);
  CollectElements(d.Root.get(), d.Elements);
  return d;
}

} // namespace

TEST(CssSelectors, AgreesWithLxmlCssselect)
{
  if (!PeerAvailable())
    GTEST_SKIP() << "python3-lxml / python3-cssselect not installed";
  const TDocCssSelectors doc = Parse(ReadFixture("selectors.html"));
  const QStringList agree = {
      "p", "*", "*.note", ".note", "#main", "p.intro", "div p", "div > p", "p span", "p > span", "h1 + p", "h1 ~ p",
      "li:first-child", "li:last-child", "li:nth-child(2)", "li:nth-child(odd)", "li:nth-child(even)",
      "li:nth-last-child(1)", "a:only-child", "p:first-of-type", "p:last-of-type", "input:only-of-type", "[href]",
      "[href^='http']", "[href$='.css']", "[href*='x/a']", "[lang~=en]", "[lang|=en]", "[title]", "li:not(.odd)",
      "ul li", "div span.note", "#main > ul > li", "li:empty", "em.note.lead", "p[lang] span", "div > section",
      "section > article > section > span", "p ~ em", "ul + h1", ".lead", "[type=text]", "span + span",
      "#main p:first-child", "section section span", ":not(p)"};
  const QStringList peer = PeerMatches(agree);
  // The sizes must agree before the loop, since one lost or extra line would pair every later
  // selector with the wrong answer.
  ASSERT_EQ(peer.size(), agree.size());
  for (int i = 0; i < agree.size(); ++i)
    EXPECT_EQ(OurMatches(agree[i], doc.Elements), peer[i]) << agree[i].toStdString();

  // Each row pins the dialect's result and also requires the peer to give another one. When a row
  // stops differing the test fails, which keeps this list limited to real differences.
  struct TDiffer {
    const char *Selector;
    const char *Ours;
    const char *Reason;
  } differ[] = {
      {"div > section span", "-", "the walk takes the nearest section ancestor and never backtracks"},
      {"[title='x y']", "-", "a blank splits the compound, so the attribute test is broken in two"},
      {"li:nth-child(2n+1)", "-", "nth arguments are odd, even or an integer; no an+b formulas"},
      {".NOTE", "3 6 16", "class names compare ASCII case-insensitively"},
      {"[lang|=EN]", "2", "attribute values compare ASCII case-insensitively"},
      {"a:hover", "-", "pseudo-classes outside the fixed list never match"},
  };
  QStringList sels;
  for (const auto &d : differ)
    sels << d.Selector;
  const QStringList peerDiff = PeerMatches(sels);
  ASSERT_EQ(peerDiff.size(), sels.size());
  for (int i = 0; i < sels.size(); ++i) {
    EXPECT_EQ(OurMatches(sels[i], doc.Elements), differ[i].Ours) << differ[i].Reason;
    if (QString(differ[i].Selector) != "a:hover") {  // the peer cannot know the hover state either
      EXPECT_NE(peerDiff[i], differ[i].Ours) << "peer agrees now: " << differ[i].Reason;
    }
  }
}

TEST(CssSelectors, DialectCases)
{
  const TDocCssSelectors doc = Parse(
      "<p k=\"1\" class=\"intro other\">x</p><input k=\"2\" disabled type=\"text\">"
      "<div k=\"3\"><h1 k=\"4\">a</h1><h2 k=\"5\">b</h2></div><a k=\"6\">no href</a>"
      "<div k=\"7\"><p k=\"8\"><span k=\"9\">s</span></p></div><ul><li k=\"10\">1</li><li k=\"11\">2</li></ul>");
  auto m = [&](const char *s, int k) { return MatchesCssSelector(s, doc.ByK(k)); };
  EXPECT_TRUE(m("*", 2));
  EXPECT_TRUE(m("P.Intro", 1));
  // The attribute is written without a value, and that does not satisfy the presence test.
  EXPECT_FALSE(m("[disabled]", 2));
  EXPECT_TRUE(m("[type=TEXT]", 2));
  // Element 6 has no href, yet an empty prefix matches it; the empty substring on the next line
  // does not.
  EXPECT_TRUE(m("[href^='']", 6));
  EXPECT_FALSE(m("[href*='']", 6));
  EXPECT_TRUE(m("li:nth-child(2)", 11));
  EXPECT_TRUE(m("li:nth-child(even)", 11));
  EXPECT_FALSE(m("li:nth-child(2n)", 11));
  EXPECT_FALSE(m("p::before", 1));
  EXPECT_FALSE(m("input:checked", 2));
  EXPECT_TRUE(m(":not(.x)", 1));
  // A descendant selector inside :not() makes the whole test fail; it is not evaluated and then
  // negated to true.
  EXPECT_FALSE(m(":not(.a .b)", 1));
  EXPECT_TRUE(m(":is(h1,h2)", 4));
  EXPECT_TRUE(m(":is(h1,h2)", 5));
  // Only the blank after the comma differs from the accepted form above: it splits the compound in
  // two.
  EXPECT_FALSE(m(":is(h1, h2)", 4));
  // A leading combinator is ignored, while a trailing one leaves nothing to match and fails.
  EXPECT_TRUE(m("> p", 1));
  EXPECT_FALSE(m("p >", 1));
  EXPECT_TRUE(m("div > p span", 9));
  EXPECT_FALSE(m("a:link", 6));
  EXPECT_FALSE(m("[", 1));
  EXPECT_FALSE(m(".", 1));
  EXPECT_FALSE(MatchesCssSelector("p", nullptr));
  // Deep :not() nesting stops at the bound instead of exhausting the stack.
  const QString deep = QString(":not(").repeated(100000) + "p" + QString(")").repeated(100000);
  // The two depths differ in parity. Plain repeated negation would make one of them true for a p
  // element, so false for both shows that the bound decides.
  const QString deepEven = QString(":not(").repeated(100001) + "p" + QString(")").repeated(100001);
  EXPECT_FALSE(MatchesCssSelector(deepEven, doc.ByK(1)));
  EXPECT_FALSE(MatchesCssSelector(deep, doc.ByK(1)));
  EXPECT_GE(ComputeCssSpecificity(deep), 0);
}

// Functional pseudo-classes count once, whatever their case and whether the engine supports them:
// the argument of an unsupported one ("#x" in ":has(#x)") is not read as further parts.
TEST(CssSelectors, SpecificityOfFunctionalPseudoClasses)
{
  // The weights are 10000 for an id, 100 for a class, attribute or pseudo-class and 1 for a tag.
  // So "p:HAS(#x)" is 1 + 100 = 101, while :not and :is take the weight of their argument and
  // :where adds nothing.
  struct TCase {
    const char *Selector;
    int Want;
  } cases[] = {{":NOT(#x)", 10000},      {":Not(.a)", 100},       {":IS(#x,.y)", 10000}, {":WHERE(#x) p", 1},
               {":Where(.a.b)", 0},       {":has(#x)", 100},       {"p:HAS(#x)", 101},    {":lang(de)", 100},
               {"li:NTH-CHILD(2)", 101},  {":not(:has(#x))", 100}, {":hover(#x).a", 200}};
  for (const auto &c : cases)
    EXPECT_EQ(ComputeCssSpecificity(c.Selector), c.Want) << c.Selector;
}

// A node that is not (or no longer) in a tree still has its own content and attributes: only the
// tests about its place among siblings need a parent.
TEST(CssSelectors, DetachedElement)
{
  THtmlNode a(THtmlNodeKind::hnElement);
  a.TagName = "a";
  a.Attributes.Append("href", "https://example.org/");
  THtmlNode empty(THtmlNodeKind::hnElement);
  empty.TagName = "p";
  // With no parent, :root holds and every place test such as :first-child fails, which in turn
  // makes :not(:first-child) true.
  struct TCase {
    const THtmlNode *Node;
    const char *Selector;
    bool Want;
  } cases[] = {{&a, ":link", true},          {&a, "a:any-link", true},   {&a, ":empty", true},
               {&empty, "p:empty", true},    {&empty, ":link", false},   {&a, ":root", true},
               {&a, ":first-child", false},  {&a, ":only-of-type", false}, {&a, ":nth-child(1)", false},
               {&a, ":not(:first-child)", true}};
  for (const auto &c : cases)
    EXPECT_EQ(MatchesCssSelector(c.Selector, c.Node), c.Want) << c.Selector;
  auto text = new THtmlNode(THtmlNodeKind::hnText);
  text->Text = "x";
  empty.AppendChild(text);
  // A text child alone is enough to end :empty; no element child is needed.
  EXPECT_FALSE(MatchesCssSelector("p:empty", &empty));
}

TEST(CssSelectors, SpecificityAndKeys)
{
  struct TCase {
    const char *Selector;
    int Want;
  } cases[] = {{"p", 1},          {".a", 100},           {"#x", 10000},      {"div.a:first-child", 201},
               {":where(#x) p", 1}, {":is(#x,.y)", 10000}, {":not(.a)", 100}, {"a[href]", 101},
               {"p::before", 201},  {"*", 0},              {"ul li > a + b ~ i", 5}};
  for (const auto &c : cases)
    EXPECT_EQ(ComputeCssSpecificity(c.Selector), c.Want) << c.Selector;
  // The compound is found without blanks around the combinator, and in the next case a dangling
  // combinator is dropped.
  EXPECT_EQ(GetRightmostCssCompound("div  >p.a"), "p.a");
  EXPECT_EQ(GetRightmostCssCompound("div >"), "div");
  EXPECT_EQ(GetRightmostCssCompound(""), "");
  // Only commas outside parentheses separate selectors; items are trimmed and empty ones vanish.
  EXPECT_EQ(SplitCssSelectorList(" a , :is(b,c) ,, d"), (QStringList{"a", ":is(b,c)", "d"}));
  EXPECT_EQ(NormalizeCssSelectorWhitespace("\ta \r\n  b "), "a b");
  EXPECT_TRUE(CssClassListContains(" Foo  bar", "foo"));
  // Class names are separated by blanks only, so a tab does not split "foo\tbar" into two names.
  EXPECT_FALSE(CssClassListContains("foo\tbar", "bar"));
}
