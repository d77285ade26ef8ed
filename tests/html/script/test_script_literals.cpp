// The three scanners and the composite literal readers and writers.
#include "script_test_util.h"

using namespace kivHtml;
using namespace kivHtmlScriptTest;

// Each row gives a text, a start position and a bracket pair, and checks both the returned flag
// and the position written out. Positions count from 1: in "x[1]" the opening bracket is at 2 and
// its partner at 4.
TEST(HtmlScriptLiterals, MatchingBracket)
{
  const struct {
    const char *Text;
    // Start must be the 1-based position of the opening bracket itself. The rows with 0 and 4 on
    // the three-character "[1]" lie just outside the text on either side and must fail.
    int Start;
    char Open, Close;
    bool Ok;
    // The 1-based position of the closing bracket, or 0 on failure. In "[1, (]), 2]" the scan
    // stops at 6, inside the parentheses, because it tracks one bracket pair and ignores the
    // others.
    int Close1;
  } cases[] = {
      {"[1, \"]\", /* ] */ 2]", 1, '[', ']', true, 19},
      {"x[1]", 2, '[', ']', true, 4},
      {"x[1]", 1, '[', ']', false, 0},  // not an opening bracket there
      {"[1]", 0, '[', ']', false, 0},
      {"[1]", 4, '[', ']', false, 0},
      {"[1, // ]\n 2]", 1, '[', ']', true, 12},
      {"[1, '\\']', 2]", 1, '[', ']', true, 13},
      {"[1, (]), 2]", 1, '[', ']', true, 6},  // other brackets are not counted
      {"[[1], [2]]", 1, '[', ']', true, 10},
      {"[1, /*/ ] */ 2]", 1, '[', ']', true, 15},  // "/*/" does not close the comment
      {"[1, 2", 1, '[', ']', false, 0},
      {"[1, '2]", 1, '[', ']', false, 0},
      {"{a: '}'}", 1, '{', '}', true, 8},
  };
  for (const auto &c : cases) {
    // Starting at -1 shows that a failed search really writes 0, since an untouched variable would
    // not match the 0 in the failing rows.
    int close = -1;
    EXPECT_EQ(FindMatchingScriptBracket(QString::fromUtf8(c.Text), c.Start, QChar(c.Open), close, QChar(c.Close)), c.Ok)
        << c.Text;
    EXPECT_EQ(close, c.Close1) << c.Text;
  }
}

TEST(HtmlScriptLiterals, TopLevelListAndColon)
{
  const struct {
    const char *Text;
    bool Ok;
    // Joining cannot tell an empty list from a list holding one empty item, so the rows for "   "
    // and "," would pass with either. The flag matters more in the failing rows, where this text
    // is not compared.
    const char *Joined;  // items joined by "|"
  } cases[] = {
      {"f(a, b), [c, d], {e: 1}", true, "f(a, b)|[c, d]|{e: 1}"},
      {"a)", false, ""},
      {"'a,b'", true, "'a,b'"},
      {"a,b,", true, "a|b"},
      {"a,,b", true, "a||b"},
      {"a, ", true, "a|"},
      {"   ", true, ""},
      {"(a", false, ""},
      {"'a", false, ""},
      {" x ,\ty ", true, "x|y"},
      {"\"a\\\",b\", c", true, "\"a\\\",b\"|c"},
      {",", true, ""},
  };
  for (const auto &c : cases) {
    // The leftover item proves that a successful split replaces the old content. One comma at the
    // very end adds no item, so "a,b," gives two, but "a, " gives "a" and an empty item because a
    // blank follows the comma.
    QStringList items{"junk"};
    EXPECT_EQ(SplitScriptTopLevelList(QString::fromUtf8(c.Text), items), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(items.join(u'|'), QString::fromUtf8(c.Joined)) << c.Text;
    }
  }
  // The result is the 1-based position of the first colon outside strings and brackets, and 0
  // means none was found. A quoted key is skipped whole, so "'a:b': 1" gives 6.
  EXPECT_EQ(FindScriptTopLevelColon(u"a: 1"), 2);
  EXPECT_EQ(FindScriptTopLevelColon(u"'a:b': 1"), 6);
  EXPECT_EQ(FindScriptTopLevelColon(u"{a:1}"), 0);
  // A closing bracket with no opener ends the search with 0, even though a colon follows it.
  EXPECT_EQ(FindScriptTopLevelColon(u"a)b: 1"), 0);
  // The scanner does not know about conditionals, so the colon of ?: counts like that of an object
  // property.
  EXPECT_EQ(FindScriptTopLevelColon(u"x ? 1 : 2"), 7);
  EXPECT_EQ(FindScriptTopLevelColon(u"abc"), 0);
}

TEST(HtmlScriptLiterals, ArrayAndObjectLiterals)
{
  TSimpleEventEnvironment env;
  Declare(env, "x", "42");
  QList<bool> present;
  QList<TSimpleEventValue> values;
  // The hole keeps its place in both lists: present is false at index 1, and 'x' stays at index 2.
  // Callers must look at present to tell a hole from an element.
  ASSERT_TRUE(ParseScriptArrayLiteral("[1, , 'x']", {}, {}, present, values, &env));
  ASSERT_EQ(values.size(), 3);
  EXPECT_EQ(present, (QList<bool>{true, false, true}));
  EXPECT_EQ(values[2].StringValue, "x");
  // Spread, a blank before the bracket, a missing closing bracket and an unknown name each make
  // the whole read fail, instead of yielding the elements that could be read.
  EXPECT_FALSE(ParseScriptArrayLiteral("[...a]", {}, {}, present, values, &env));
  EXPECT_FALSE(ParseScriptArrayLiteral(" [1]", {}, {}, present, values, &env));
  EXPECT_FALSE(ParseScriptArrayLiteral("[", {}, {}, present, values, &env));
  EXPECT_FALSE(ParseScriptArrayLiteral("[nope]", {}, {}, present, values, &env));
  // The lists are reused from the reads above, so this also checks that an empty literal leaves no
  // old values behind.
  ASSERT_TRUE(ParseScriptArrayLiteral("[]", {}, {}, present, values, &env));
  EXPECT_TRUE(values.isEmpty());
  // Composite elements get fresh identities at every read.
  QList<TSimpleEventValue> again;
  ASSERT_TRUE(ParseScriptArrayLiteral("[[1]]", {}, {}, present, values, &env));
  ASSERT_TRUE(ParseScriptArrayLiteral("[[1]]", {}, {}, present, again, &env));
  EXPECT_NE(values[0].ReferenceId, again[0].ReferenceId);

  QStringList keys;
  // A repeated key keeps its first position but takes the last value: a stays in front of 'b c'
  // and ends as 5, so four properties give three entries. The number key 3 becomes the string "3".
  ASSERT_TRUE(ParseScriptObjectLiteral("{a: 1, 'b c': 2, 3: 4, a: 5}", {}, {}, values, keys, &env));
  EXPECT_EQ(keys, (QStringList{"a", "b c", "3"}));
  ASSERT_EQ(values.size(), 3);
  EXPECT_EQ(values[0].NumberValue, 5);
  EXPECT_EQ(values[1].NumberValue, 2);
  EXPECT_EQ(values[2].NumberValue, 4);
  // The shorthand {x} uses the name as the key and reads the value from the environment, here the
  // 42 declared at the top.
  ASSERT_TRUE(ParseScriptObjectLiteral("{x}", {}, {}, values, keys, &env));
  EXPECT_EQ(keys, QStringList{"x"});
  EXPECT_EQ(values[0].NumberValue, 42);
  // A numeric key is turned into its number text, so 1.50 is stored as "1.5" and the trailing zero
  // is lost.
  ASSERT_TRUE(ParseScriptObjectLiteral("{1.50: 'a', $_: 1}", {}, {}, values, keys, &env));
  EXPECT_EQ(keys, (QStringList{"1.5", "$_"}));
  // Computed keys, doubled commas, spread, absent keys or values, names with a dash and keys in
  // exponent form are all refused. An unknown name as a value fails the object just as it fails an
  // array.
  for (const char *bad : {"{[k]: 1}", "{a: 1,, b: 2}", "{...o}", "{a:}", "{: 1}", "{a-b: 1}",
                          "{a: nope}", "{x y}", "{1e3: 1}"})
    EXPECT_FALSE(ParseScriptObjectLiteral(QString::fromUtf8(bad), {}, {}, values, keys, &env)) << bad;
}

TEST(HtmlScriptLiterals, WritersAndCollectionReads)
{
  QString text;
  // An empty presence list means that every element is present. Strings come out in double quotes
  // with inner quotes escaped, and no blanks are written.
  BuildScriptArrayLiteral({MakeScriptString(QStringLiteral("a\"b")), MakeScriptNumber(2)}, {}, text);
  EXPECT_EQ(text, "[\"a\\\"b\",2]");
  BuildScriptArrayLiteral({MakeScriptNumber(1), TSimpleEventValue(), MakeScriptNumber(3)}, {true, false, true}, text);
  EXPECT_EQ(text, "[1,,3]");
  // The writer takes keys before values, while ReadScriptMapEntries and ParseScriptObjectLiteral
  // take values before keys. Swapping them still compiles when both lists have the same type.
  BuildScriptMapLiteral({MakeScriptNumber(1), MakeScriptNumber(2)},
                        {MakeScriptString(QStringLiteral("a")), MakeScriptString(QStringLiteral("b"))}, text);
  EXPECT_EQ(text, "[[1,\"a\"],[2,\"b\"]]");

  QList<bool> present;
  QList<TSimpleEventValue> items;
  // Builds an array value straight from literal text, so array(3) holds "[0,1,2]". The size checks
  // below thus test the collection reader without first running the expression evaluator.
  auto array = [](int n) {
    QStringList parts;
    for (int i = 0; i < n; ++i)
      parts << QString::number(i);
    TSimpleEventValue v;
    v.Kind = TSimpleEventValueKind::sevArray;
    v.StringValue = u'[' + parts.join(u',') + u']';
    v.ReferenceId = NextScriptReferenceId();
    return v;
  };
  // The reader accepts 256 items and refuses 257, so the limit is tested on both sides.
  EXPECT_TRUE(ReadScriptCollectionItems(array(256), {}, {}, present, items, nullptr));
  EXPECT_EQ(items.size(), 256);
  EXPECT_FALSE(ReadScriptCollectionItems(array(257), {}, {}, present, items, nullptr));
  // An over-long literal fails before it is read.
  TSimpleEventValue longText = array(1);
  longText.StringValue = "['" + QString(KScriptLiteralMaxLength, u'a') + "']";
  EXPECT_FALSE(ReadScriptCollectionItems(longText, {}, {}, present, items, nullptr));
  // Brackets and quotes add four characters, so this text is exactly KScriptLiteralMaxLength long
  // and passes. The one above is four over the limit.
  longText.StringValue = "['" + QString(KScriptLiteralMaxLength - 4, u'a') + "']";
  EXPECT_TRUE(ReadScriptCollectionItems(longText, {}, {}, present, items, nullptr));

  TSimpleEventValue it;
  ASSERT_TRUE(EvaluateScriptExpression("[1,2,3].values()", {}, {}, it, nullptr));
  // An iterator keeps its position in NumberValue. Setting it to 1 skips the first of three
  // elements and leaves 2 and 3.
  it.NumberValue = 1;
  ASSERT_TRUE(ReadScriptCollectionItems(it, {}, {}, present, items, nullptr));
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].NumberValue, 2);
  EXPECT_EQ(items[1].NumberValue, 3);
  // A position past the end is an exhausted iterator, which reads as an empty list and not as a
  // failure.
  it.NumberValue = 99;
  ASSERT_TRUE(ReadScriptCollectionItems(it, {}, {}, present, items, nullptr));
  EXPECT_TRUE(items.isEmpty());
  EXPECT_TRUE(ReadScriptCollectionItems(MakeScriptString(QStringLiteral("ab")), {}, {}, present, items, nullptr));
  EXPECT_EQ(items.size(), 2);
  EXPECT_FALSE(ReadScriptCollectionItems(MakeScriptNumber(1), {}, {}, present, items, nullptr));

  TSimpleEventValue map;
  // Each Map entry needs two elements. "[2]" has one, and "[,]" is one hole because the last comma
  // adds nothing, so both fail. "[,,]" is two holes and gives an entry whose key is undefined.
  ASSERT_TRUE(EvaluateScriptExpression("new Map([[1,'a'],[2]])", {}, {}, map, nullptr) == false);
  ASSERT_TRUE(EvaluateScriptExpression("new Map([[1,'a'],[,]])", {}, {}, map, nullptr) == false);
  ASSERT_TRUE(EvaluateScriptExpression("new Map([[1,'a'],[,,]])", {}, {}, map, nullptr));
  QList<TSimpleEventValue> keys, values;
  ASSERT_TRUE(ReadScriptMapEntries(map, {}, {}, values, keys, nullptr));
  ASSERT_EQ(keys.size(), 2);
  EXPECT_EQ(keys[1].Kind, TSimpleEventValueKind::sevUndefined);
  EXPECT_EQ(values[0].StringValue, "a");
  // A plain array is refused as a Map because of its kind.
  EXPECT_FALSE(ReadScriptMapEntries(array(2), {}, {}, values, keys, nullptr));
}

// Repeated reads of one literal text give what a fresh read gives: elements that name variables
// see the variables' current values, composite elements get fresh identities every time.
TEST(HtmlScriptLiterals, RepeatedReadsReevaluate)
{
  TSimpleEventEnvironment env;
  EXPECT_TRUE(env.Assign("x", MakeScriptNumber(1), true));
  TSimpleEventValue arr;
  // The stored array keeps the name x in its literal text, so a[0] looks x up again at each read.
  // That is why assigning x changes what a yields without touching a.
  ASSERT_TRUE(EvaluateScriptExpression("[x, 2, 3, 4, 5]", {}, {}, arr, &env));
  ASSERT_TRUE(env.Assign("a", arr, true));
  EXPECT_EQ(Eval("a[0]", &env), "number:1");
  EXPECT_TRUE(env.Assign("x", MakeScriptNumber(7), true));
  EXPECT_EQ(Eval("a[0]", &env), "number:7");
  EXPECT_TRUE(env.Assign("x", MakeScriptString("s"), true));
  EXPECT_EQ(Eval("new Set(a).has('s')", &env), "boolean:true");

  ASSERT_TRUE(EvaluateScriptExpression("{k1: x, k2: 2, k3: 3, k4: 4}", {}, {}, arr, &env));
  ASSERT_TRUE(env.Assign("o", arr, true));
  EXPECT_EQ(Eval("o.k1", &env), "string:s");
  EXPECT_TRUE(env.Assign("x", MakeScriptNumber(3), true));
  EXPECT_EQ(Eval("o.k1", &env), "number:3");

  // A Map of primitives, read many times, then one of its values changes.
  ASSERT_TRUE(EvaluateScriptExpression("new Map([['a',1],['b',2],['c',3],['d',4]])", {}, {}, arr, &env));
  ASSERT_TRUE(env.Assign("m", arr, true));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Eval("m.get('b')", &env), "number:2");
  // The change made by set must reach the variable m itself. The next line reads m in a separate
  // evaluation and would still see 2 if only the returned Map had changed.
  EXPECT_EQ(Eval("m.set('b', 5).get('b')", &env), "number:5");
  EXPECT_EQ(Eval("m.get('b')", &env), "number:5");

  // Composite elements: fresh identities at every read.
  ASSERT_TRUE(EvaluateScriptExpression("[[1], 2, 3, 4, 5]", {}, {}, arr, &env));
  ASSERT_TRUE(env.Assign("c", arr, true));
  // Both sides read the inner array separately and get different reference identities, so they are
  // not equal. For the same reason the Set below keeps both copies.
  EXPECT_EQ(Eval("c[0] === c[0]", &env), "boolean:false");
  EXPECT_EQ(Eval("new Set([c[0], c[0]]).size", &env), "number:2");

  // A read takes its budget steps whether it was read before or not.
  ASSERT_TRUE(EvaluateScriptExpression("[1,2,3,4,5,6,7,8,9,10]", {}, {}, arr, &env));
  ASSERT_TRUE(env.Assign("p", arr, true));
  int64_t used[2] = {};
  for (int64_t &u : used) {
    TScriptWorkBudget budget;
    TSimpleEventValue v;
    ASSERT_TRUE(EvaluateScriptExpression("p.length", {}, {}, v, &env, &budget));
    // Steps used are the starting budget less what remains, so this number must match the initial
    // Remaining of TScriptWorkBudget. Both passes evaluate the same expression with a new budget:
    // ten elements must cost at least ten steps, and the second pass must cost the same as the
    // first.
    u = 1'000'000 - budget.Remaining;
  }
  EXPECT_GE(used[0], 10);
  EXPECT_EQ(used[0], used[1]);
}
