// The three scanners and the composite literal readers and writers.
#include "script_test_util.h"

using namespace kivHtml;
using namespace kivHtmlScriptTest;

TEST(HtmlScriptLiterals, MatchingBracket)
{
  const struct {
    const char *Text;
    int Start;
    char Open, Close;
    bool Ok;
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
    QStringList items{"junk"};
    EXPECT_EQ(SplitScriptTopLevelList(QString::fromUtf8(c.Text), items), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(items.join(u'|'), QString::fromUtf8(c.Joined)) << c.Text;
    }
  }
  EXPECT_EQ(FindScriptTopLevelColon(u"a: 1"), 2);
  EXPECT_EQ(FindScriptTopLevelColon(u"'a:b': 1"), 6);
  EXPECT_EQ(FindScriptTopLevelColon(u"{a:1}"), 0);
  EXPECT_EQ(FindScriptTopLevelColon(u"a)b: 1"), 0);
  EXPECT_EQ(FindScriptTopLevelColon(u"x ? 1 : 2"), 7);
  EXPECT_EQ(FindScriptTopLevelColon(u"abc"), 0);
}

TEST(HtmlScriptLiterals, ArrayAndObjectLiterals)
{
  TSimpleEventEnvironment env;
  Declare(env, "x", "42");
  QList<bool> present;
  QList<TSimpleEventValue> values;
  ASSERT_TRUE(ParseScriptArrayLiteral("[1, , 'x']", {}, {}, present, values, &env));
  ASSERT_EQ(values.size(), 3);
  EXPECT_EQ(present, (QList<bool>{true, false, true}));
  EXPECT_EQ(values[2].StringValue, "x");
  EXPECT_FALSE(ParseScriptArrayLiteral("[...a]", {}, {}, present, values, &env));
  EXPECT_FALSE(ParseScriptArrayLiteral(" [1]", {}, {}, present, values, &env));
  EXPECT_FALSE(ParseScriptArrayLiteral("[", {}, {}, present, values, &env));
  EXPECT_FALSE(ParseScriptArrayLiteral("[nope]", {}, {}, present, values, &env));
  ASSERT_TRUE(ParseScriptArrayLiteral("[]", {}, {}, present, values, &env));
  EXPECT_TRUE(values.isEmpty());
  // Composite elements get fresh identities at every read.
  QList<TSimpleEventValue> again;
  ASSERT_TRUE(ParseScriptArrayLiteral("[[1]]", {}, {}, present, values, &env));
  ASSERT_TRUE(ParseScriptArrayLiteral("[[1]]", {}, {}, present, again, &env));
  EXPECT_NE(values[0].ReferenceId, again[0].ReferenceId);

  QStringList keys;
  ASSERT_TRUE(ParseScriptObjectLiteral("{a: 1, 'b c': 2, 3: 4, a: 5}", {}, {}, values, keys, &env));
  EXPECT_EQ(keys, (QStringList{"a", "b c", "3"}));
  ASSERT_EQ(values.size(), 3);
  EXPECT_EQ(values[0].NumberValue, 5);
  EXPECT_EQ(values[1].NumberValue, 2);
  EXPECT_EQ(values[2].NumberValue, 4);
  ASSERT_TRUE(ParseScriptObjectLiteral("{x}", {}, {}, values, keys, &env));
  EXPECT_EQ(keys, QStringList{"x"});
  EXPECT_EQ(values[0].NumberValue, 42);
  ASSERT_TRUE(ParseScriptObjectLiteral("{1.50: 'a', $_: 1}", {}, {}, values, keys, &env));
  EXPECT_EQ(keys, (QStringList{"1.5", "$_"}));
  for (const char *bad : {"{[k]: 1}", "{a: 1,, b: 2}", "{...o}", "{a:}", "{: 1}", "{a-b: 1}",
                          "{a: nope}", "{x y}", "{1e3: 1}"})
    EXPECT_FALSE(ParseScriptObjectLiteral(QString::fromUtf8(bad), {}, {}, values, keys, &env)) << bad;
}

TEST(HtmlScriptLiterals, WritersAndCollectionReads)
{
  QString text;
  BuildScriptArrayLiteral({MakeScriptString(QStringLiteral("a\"b")), MakeScriptNumber(2)}, {}, text);
  EXPECT_EQ(text, "[\"a\\\"b\",2]");
  BuildScriptArrayLiteral({MakeScriptNumber(1), TSimpleEventValue(), MakeScriptNumber(3)}, {true, false, true}, text);
  EXPECT_EQ(text, "[1,,3]");
  BuildScriptMapLiteral({MakeScriptNumber(1), MakeScriptNumber(2)},
                        {MakeScriptString(QStringLiteral("a")), MakeScriptString(QStringLiteral("b"))}, text);
  EXPECT_EQ(text, "[[1,\"a\"],[2,\"b\"]]");

  QList<bool> present;
  QList<TSimpleEventValue> items;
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
  EXPECT_TRUE(ReadScriptCollectionItems(array(256), {}, {}, present, items, nullptr));
  EXPECT_EQ(items.size(), 256);
  EXPECT_FALSE(ReadScriptCollectionItems(array(257), {}, {}, present, items, nullptr));
  // An over-long literal fails before it is read.
  TSimpleEventValue longText = array(1);
  longText.StringValue = "['" + QString(KScriptLiteralMaxLength, u'a') + "']";
  EXPECT_FALSE(ReadScriptCollectionItems(longText, {}, {}, present, items, nullptr));
  longText.StringValue = "['" + QString(KScriptLiteralMaxLength - 4, u'a') + "']";
  EXPECT_TRUE(ReadScriptCollectionItems(longText, {}, {}, present, items, nullptr));

  TSimpleEventValue it;
  ASSERT_TRUE(EvaluateScriptExpression("[1,2,3].values()", {}, {}, it, nullptr));
  it.NumberValue = 1;
  ASSERT_TRUE(ReadScriptCollectionItems(it, {}, {}, present, items, nullptr));
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].NumberValue, 2);
  EXPECT_EQ(items[1].NumberValue, 3);
  it.NumberValue = 99;
  ASSERT_TRUE(ReadScriptCollectionItems(it, {}, {}, present, items, nullptr));
  EXPECT_TRUE(items.isEmpty());
  EXPECT_TRUE(ReadScriptCollectionItems(MakeScriptString(QStringLiteral("ab")), {}, {}, present, items, nullptr));
  EXPECT_EQ(items.size(), 2);
  EXPECT_FALSE(ReadScriptCollectionItems(MakeScriptNumber(1), {}, {}, present, items, nullptr));

  TSimpleEventValue map;
  ASSERT_TRUE(EvaluateScriptExpression("new Map([[1,'a'],[2]])", {}, {}, map, nullptr) == false);
  ASSERT_TRUE(EvaluateScriptExpression("new Map([[1,'a'],[,]])", {}, {}, map, nullptr) == false);
  ASSERT_TRUE(EvaluateScriptExpression("new Map([[1,'a'],[,,]])", {}, {}, map, nullptr));
  QList<TSimpleEventValue> keys, values;
  ASSERT_TRUE(ReadScriptMapEntries(map, {}, {}, values, keys, nullptr));
  ASSERT_EQ(keys.size(), 2);
  EXPECT_EQ(keys[1].Kind, TSimpleEventValueKind::sevUndefined);
  EXPECT_EQ(values[0].StringValue, "a");
  EXPECT_FALSE(ReadScriptMapEntries(array(2), {}, {}, values, keys, nullptr));
}
