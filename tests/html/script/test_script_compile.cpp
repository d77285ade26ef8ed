// Static compilation of helper functions: the exact generated texts (every operand parenthesised
// as generated, the synthetic names and markers), the refusals that leave the local tables as
// they were, and the caps that bound the growth of folded text.
#include "script_test_util.h"

#include <QFile>

#include "html/script/kivHtml.ScriptExpansion.h"
#include "html/script/kivHtml.ScriptFolding.h"
#include "html/script/kivHtml.ScriptHelperCompile.h"

using namespace kivHtml;
using namespace kivHtmlScriptTest;

namespace {

QString Expand(const QString &AText, const QString &AName, const QStringList &AElements, bool AAllowObject = true)
{
  QString out;
  return ExpandLocalCollectionReferences(AText, AName, AElements, AAllowObject, out) ? out : QStringLiteral("FAIL");
}

QString Compile(const QString &ABody, const QString &AParameter = QStringLiteral("e"))
{
  QString out;
  const bool ok = CompileHelperBodyExpression(ABody, AParameter, out);
  if (!ok) {
    EXPECT_TRUE(out.isEmpty());
    return QStringLiteral("FAIL");
  }
  return out;
}

const QStringList K123{"1", "2", "3"};
const QStringList K15{"1", "5"};
const QStringList KObjectA{KScriptObjectRestMarker, "a", "1"};
const QStringList KObjectAB{KScriptObjectRestMarker, "a", "1", "b", "2"};

} // namespace

// --- Identifier replacement, return extraction, substitution ----------------------------------

TEST(HtmlScriptCompile, ReplaceIdentifierAndReturn)
{
  EXPECT_EQ(ReplaceScriptIdentifier("x + 'x' + xy", "x", "(1)"), "(1) + 'x' + xy");
  EXPECT_EQ(ReplaceScriptIdentifier("a.n + n", "n", "(2)"), "a.(2) + (2)");
  EXPECT_EQ(ReplaceScriptIdentifier("`n` + \"a\\\"n\" + n$ + $n + n", "n", "Q"), "`n` + \"a\\\"n\" + n$ + $n + Q");
  EXPECT_EQ(ReplaceScriptIdentifier("", "n", "Q"), "");
  EXPECT_EQ(ReplaceScriptIdentifier("n", "", "Q"), "n");

  struct {
    const char *Statement;
    bool Ok;
    const char *Expression;
  } const cases[] = {
      {"return ;", false, ""},        {"return a + b;", true, "a + b"}, {"return a", true, "a"},
      {"  RETURN x ;  ", true, "x"}, {"returnx;", false, ""},          {"return\n(1)\n;", true, "(1)"},
  };
  for (const auto &c : cases) {
    QString e;
    EXPECT_EQ(ExtractReturnExpression(c.Statement, e), c.Ok) << c.Statement;
    EXPECT_EQ(e, c.Expression) << c.Statement;
  }
}

TEST(HtmlScriptCompile, SubstituteLocalsPassesAndObjectShadowing)
{
  TScriptScalarTable scalars;
  TScriptCollectionTable collections;
  scalars.Insert("n", "2");
  collections.Insert("list", K123);
  EXPECT_EQ(SubstituteLocals("list[0] + n + list.length", &scalars, &collections), "(1) + (2) + 3");
  // A collection whose element names another collection is expanded in a second pass.
  collections.Insert("outer", {"list.length", "list[2]"});
  EXPECT_EQ(SubstituteLocals("outer[1]", nullptr, &collections), "((3))");
  // Expansions that keep producing new text end with the marker after count + 2 passes.
  TScriptCollectionTable loop;
  loop.Insert("a", {"b[0]"});
  loop.Insert("b", {"a[0]"});
  EXPECT_EQ(SubstituteLocals("a[0]", nullptr, &loop), KScriptUnsupportedLocalMarker);
  // A static pipeline local is replaced by its text and then expanded.
  collections.Insert("big", {KScriptStaticPipelineMarker, "list.filter(v => v > 1)"});
  EXPECT_EQ(SubstituteLocals("big.length", nullptr, &collections), "(0+((((1)) > 1)?1:0)+((((2)) > 1)?1:0)+((((3)) > 1)?1:0))");
  // Object.keys works until a local named Object exists.
  TScriptCollectionTable objects;
  objects.Insert("o", KObjectA);
  EXPECT_EQ(SubstituteLocals("Object.keys(o).length", nullptr, &objects), "1");
  TScriptScalarTable shadow;
  shadow.Insert("Object", "1");
  EXPECT_EQ(SubstituteLocals("Object.keys(o).length", &shadow, &objects), KScriptUnsupportedLocalMarker);
  objects.Insert("Object", K15);
  EXPECT_EQ(SubstituteLocals("Object.keys(o).length", nullptr, &objects), KScriptUnsupportedLocalMarker);
  // Unsupported uses of a collection.
  EXPECT_EQ(SubstituteLocals("f(list)", nullptr, &collections), KScriptUnsupportedLocalMarker);
  // A scalar's value naming a scalar recorded after it gets that one replaced too, as replacing
  // one name after the other would; such chains deeper than 64 give the marker.
  TScriptScalarTable chain;
  chain.Insert("b", "c + 1");
  chain.Insert("c", "2");
  EXPECT_EQ(SubstituteLocals("b * c", &chain, nullptr), "((2) + 1) * (2)");
  TScriptScalarTable deep;
  for (int i = 0; i < 100; ++i)
    deep.Insert(QStringLiteral("v%1").arg(i), QStringLiteral("v%1").arg(i + 1));
  EXPECT_EQ(SubstituteLocals("v0", &deep, nullptr), KScriptUnsupportedLocalMarker);
  EXPECT_EQ(SubstituteLocals("v90", &deep, nullptr), "((((((((((v100))))))))))");
}

// --- Parsers ----------------------------------------------------------------------------------

TEST(HtmlScriptCompile, SplitArgumentList)
{
  struct {
    const char *Text;
    bool Ok;
    QStringList Pieces;
  } const cases[] = {
      {"a, f(b, c), \"x,y\", [1, 2]", true, {"a", "f(b, c)", "\"x,y\"", "[1, 2]"}},
      {"a)", false, {}},
      {"\"abc", false, {}},
      {"", true, {""}},
      {"a,", true, {"a", ""}},
      {"{a: 1, b: [2, 3]}, 'q\\',r'", true, {"{a: 1, b: [2, 3]}", "'q\\',r'"}},
      {"(]", false, {}},
      {" , ", true, {"", ""}},
  };
  for (const auto &c : cases) {
    QStringList pieces;
    EXPECT_EQ(SplitScriptArgumentList(c.Text, pieces), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(pieces, c.Pieces) << c.Text;
    }
  }
}

TEST(HtmlScriptCompile, ParameterListsAndTrailingArguments)
{
  QStringList names, defaults, args;
  int rest = 0;
  ASSERT_TRUE(ParseScriptParameterList("e, a = 1, ...rest", names, defaults, rest));
  EXPECT_EQ(names, QStringList({"e", "a", "rest"}));
  EXPECT_EQ(defaults, QStringList({"", "1", ""}));
  EXPECT_EQ(rest, 2);
  ASSERT_TRUE(ParseScriptParameterList("  ", names, defaults, rest));
  EXPECT_TRUE(names.isEmpty());
  EXPECT_EQ(rest, -1);
  for (const char *bad : {"...rest", "a, a", "a = ", "e, ...r, b", "e, ...r = 1", "e, 1x"})
    EXPECT_FALSE(ParseScriptParameterList(bad, names, defaults, rest)) << bad;

  EXPECT_TRUE(ParseTrailingArguments("", args));
  EXPECT_TRUE(args.isEmpty());
  ASSERT_TRUE(ParseTrailingArguments(", 1, [2, 3]", args));
  EXPECT_EQ(args, QStringList({"1", "[2, 3]"}));
  EXPECT_FALSE(ParseTrailingArguments("1, 2", args));
  EXPECT_FALSE(ParseTrailingArguments(",", args));
  EXPECT_FALSE(ParseTrailingArguments(", (1", args));
}

TEST(HtmlScriptCompile, Callbacks)
{
  struct {
    const char *Text;
    bool Ok;
    const char *Value, *Index, *Body;
  } const cases[] = {
      {"x => x + 1", true, "x", "", "x + 1"},
      {"(x, i) => i", true, "x", "i", "i"},
      {"( x ) =>\n x*2 ", true, "x", "", "x*2"},
      {"(x, x) => x", false, "", "", ""},
      {"x => { return x; }", false, "", "", ""},
      {"function (x) { return x * 2; }", true, "x", "", "x * 2"},
      {"function(a, ) { return a; }", true, "a", "", "a"},
      {"function(x, i) { return i; }", true, "x", "i", "i"},
      {"function(x) { return x; } extra", false, "", "", ""},
      {"function f(x) { return x; }", false, "", "", ""},
      {"function(x, y, z) { return x; }", false, "", "", ""},
      {"function(x) { x; }", false, "", "", ""},
      {"x =>", false, "", "", ""},
  };
  for (const auto &c : cases) {
    QString v, i, b;
    EXPECT_EQ(ParseScriptCallback(c.Text, v, i, b), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
      EXPECT_EQ(i, c.Index) << c.Text;
      EXPECT_EQ(b, c.Body) << c.Text;
    }
  }
  struct {
    const char *Text;
    bool Ok;
    const char *Acc, *Value, *Index, *Body;
  } const reducers[] = {
      {"(a, v) => a + v", true, "a", "v", "", "a + v"},
      {"(a, v, i) => a + i", true, "a", "v", "i", "a + i"},
      {"(a, v, a) => a", false, "", "", "", ""},
      {"(a, a) => a", false, "", "", "", ""},
      {"a => a", false, "", "", "", ""},
      {"(a, v) => { return a; }", false, "", "", "", ""},
      {"function (s, x) { return s + x; }", true, "s", "x", "", "s + x"},
      {"function (s) { return s; }", false, "", "", "", ""},
  };
  for (const auto &c : reducers) {
    QString a, v, i, b;
    EXPECT_EQ(ParseScriptReducerCallback(c.Text, a, v, i, b), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(a, c.Acc) << c.Text;
      EXPECT_EQ(v, c.Value) << c.Text;
      EXPECT_EQ(i, c.Index) << c.Text;
      EXPECT_EQ(b, c.Body) << c.Text;
    }
  }
}

// --- Expansion: direct forms, methods and pipelines -------------------------------------------

TEST(HtmlScriptCompile, ExpansionGoldenTexts)
{
  struct {
    const char *Text;
    const QStringList &Elements;
    const char *Expected;
  } const cases[] = {
      // Direct forms on arrays
      {"items[1]", K123, "(2)"},
      {"items[5]", K123, "undefined"},
      {"items[ 99999999999 ]", K123, "undefined"},
      {"items.length + 1", K123, "3 + 1"},
      {"items.at(-1)", K123, "(3)"},
      {"items.at(-4)", K123, "undefined"},
      {"items.at( +0 )", K123, "(1)"},
      {"items.join()", K15, "(\"\"+(1)+(\",\")+(5))"},
      {"items.join('-')", K15, "(\"\"+(1)+('-')+(5))"},
      {"'items' + /* items */ items.length // items\n", K15, "'items' + /* items */ 2 // items\n"},
      {"evt.items.length", K15, "evt.2"},
      // Objects
      {"o.a", KObjectA, "(1)"},
      {"o.b", KObjectA, "undefined"},
      {"o[\"a\"]", KObjectA, "(1)"},
      {"o['a']", KObjectA, "(1)"},
      {"o.hasOwnProperty('a')", KObjectA, "true"},
      {"o.hasOwnProperty(\"z\")", KObjectA, "false"},
      {"Object.keys(o)[0]", KObjectA, "\"a\""},
      {"Object.keys(o)[1]", KObjectA, "undefined"},
      {"Object.keys(o).length", KObjectAB, "2"},
      {"Object.keys(o).includes(\"b\")", KObjectAB, "true"},
      {"Object.keys(o).indexOf('b')", KObjectAB, "1"},
      {"Object.keys(o).lastIndexOf('z')", KObjectAB, "-1"},
      {"Object.keys(o).at(-1)", KObjectAB, "\"b\""},
      {"Object.keys(o).join()", KObjectAB, "(\"\"+\"a\"+(\",\")+\"b\")"},
      {"Object.values(o).join(\"-\")", KObjectA, "(\"\"+(((1)===null||(1)===undefined)?\"\":(1)))"},
      {"Object.values(o).includes(2)", KObjectAB, "(((1)===(2))||((2)===(2)))"},
      {"Object.values(o).indexOf(2)", KObjectAB, "((1)===(2)?0:((2)===(2)?1:-1))"},
      {"Object.values(o).lastIndexOf(2)", KObjectAB, "((2)===(2)?1:((1)===(2)?0:-1))"},
      {"Object.values(o)[1]", KObjectAB, "(2)"},
      {"Object . values ( o ) . length", KObjectAB, "2"},
      // Callback and literal methods
      {"items.some(x => x > 3)", K15, "(((1) > 3)||((5) > 3))"},
      {"items.every(x => x > 3)", K15, "(((1) > 3)&&((5) > 3))"},
      {"items.findIndex((x, i) => i > 0)", K15, "((0 > 0)?0:((1 > 0)?1:-1))"},
      {"items.find(x => x > 1)", K15, "(((1) > 1)?(1):(((5) > 1)?(5):undefined))"},
      {"items.reduce((a, x) => a + x, 0)", K15, "(((((0)) + ((1)))) + ((5)))"},
      {"items.reduceRight((a, x) => a + x, '')", K15, "((((('')) + ((5)))) + ((1)))"},
      {"items.includes(5)", K15, "(false||(((1))===(5))||(((5))===(5)))"},
      {"items.indexOf('x')", K15, "((((1))===('x'))?0:((((5))===('x'))?1:-1))"},
      {"items.lastIndexOf(1)", K15, "((((5))===(1))?1:((((1))===(1))?0:-1))"},
      {"Object.keys(o).find(k => k === \"b\")", KObjectAB, "(((\"a\") === \"b\")?\"a\":(((\"b\") === \"b\")?\"b\":undefined))"},
      {"Object.values(o).some(v => v > 1)", KObjectAB, "((((1)) > 1)||(((2)) > 1))"},
      {"Object.keys(o).reduce((s, k) => s + k, '')", KObjectA, "((('')) + (\"a\"))"},
      // Pipelines
      {"items.filter(x => x > 1).length", K123, "(0+((((1)) > 1)?1:0)+((((2)) > 1)?1:0)+((((3)) > 1)?1:0))"},
      {"items.map(x => x * 2).at(-1)", K123, "(((3)) * 2)"},
      {"items.map(x => x * 2).join()", K15,
       "(\"\"+(((((1)) * 2)===null||(((1)) * 2)===undefined)?\"\":(((1)) * 2))+(\",\")+(((((5)) * 2)===null||(((5)) * "
       "2)===undefined)?\"\":(((5)) * 2)))"},
      {"items.map((x, i) => x + i).length", K15, "2"},
      {"items.map((x, i) => i)[1]", K15, "((1))"},
      {"items.map((x, i) => i).slice(0).map((y, j) => j)[1]", K15, "((1))"},
      {"items.filter(v => v).join()", K15,
       "(\"\"+((((1)))?(((((1))===null||((1))===undefined)?\"\":((1)))):\"\")+((((5)))?(((false||(((1))))?\",\":\"\")+(((("
       "5))===null||((5))===undefined)?\"\":((5)))):\"\"))"},
      {"items.map(x => x).slice(1).length", K123, "(0+((((0)>=1))?1:0)+((((1)>=1))?1:0)+((((2)>=1))?1:0))"},
      {"items.map(x => x).slice(-2).length", K15, "2"},
      {"items.map(x => x).slice(-2).length", K123,
       "(0+((((((3)<=2)||((0)+2>=(3)))))?1:0)+((((((3)<=2)||((1)+2>=(3)))))?1:0)+((((((3)<=2)||((2)+2>=(3)))))?1:0))"},
      {"items.map(x => x).slice(0, -1).includes(1)", K15,
       "(false||(((((0)+1<(2))))&&((((1)))===(1)))||(((((1)+1<(2))))&&((((5)))===(1))))"},
      {"items.filter(x => x > 1).some(x => x > 4)", K15,
       "(false||((((1)) > 1)&&(((1)) > 4))||((((5)) > 1)&&(((5)) > 4)))"},
      {"items.filter(x => x > 1).every(x => x > 4)", K15,
       "(true&&((!(((1)) > 1))||(((1)) > 4))&&((!(((5)) > 1))||(((5)) > 4)))"},
      {"items.filter(x => x > 1).findIndex((x, i) => i >= 0)", K15,
       "((((((1)) > 1)&&(((0)) >= 0)))?(0):((((((5)) > 1)&&(((0+((((1)) > 1)?1:0))) >= 0)))?(0+((((1)) > 1)?1:0)):-1))"},
      {"items.filter(x => x > 1)[0]", K15,
       "(((((1)) > 1)&&((0)===(0)))?(1):(((((5)) > 1)&&((0+((((1)) > 1)?1:0))===(0)))?(5):undefined))"},
      {"items.filter(x => x > 1).indexOf(5)", K15,
       "(((((1)) > 1)&&(((1))===(5)))?(0):(((((5)) > 1)&&(((5))===(5)))?(0+((((1)) > 1)?1:0)):-1))"},
      {"items.filter(x => x).reduce((a, x) => a + x, 0)", K15,
       "(((((5)))?(((((((1)))?(((0)) + ((1))):((0))))) + ((5))):((((((1)))?(((0)) + ((1))):((0)))))))"},
      {"items.map(x => x + 1).reduce((a, x) => a + x, 0)", K15, "(((((0)) + (((1)) + 1))) + (((5)) + 1))"},
      {"Object.keys(o).map(k => k + \"!\").join()", KObjectA,
       "(\"\"+((((\"a\") + \"!\")===null||((\"a\") + \"!\")===undefined)?\"\":((\"a\") + \"!\")))"},
      {"Object.values(o).filter(v => v > 1).length", KObjectAB, "(0+((((1)) > 1)?1:0)+((((2)) > 1)?1:0))"},
  };
  for (const auto &c : cases) {
    const QString name = QString::fromLatin1(c.Text).startsWith("Object") || QString::fromLatin1(c.Text).startsWith("o")
                             ? QStringLiteral("o")
                             : QStringLiteral("items");
    EXPECT_EQ(Expand(c.Text, name, c.Elements), c.Expected) << c.Text;
  }
}

TEST(HtmlScriptCompile, ExpansionEmptyCollections)
{
  const QStringList none;
  EXPECT_EQ(Expand("items.some(x => x)", "items", none), "(false)");
  EXPECT_EQ(Expand("items.every(x => x)", "items", none), "(true)");
  EXPECT_EQ(Expand("items.includes(\"a\")", "items", none), "(false)");
  EXPECT_EQ(Expand("items.indexOf(2)", "items", none), "-1");
  EXPECT_EQ(Expand("items.find(x => x)", "items", none), "undefined");
  EXPECT_EQ(Expand("items.reduce((a, x) => a + x, 7)", "items", none), "(7)");
  EXPECT_EQ(Expand("items.filter(x => x).length", "items", none), "0");
  EXPECT_EQ(Expand("items.join()", "items", none), "(\"\")");
  const QStringList emptyObject{KScriptObjectRestMarker};
  EXPECT_EQ(Expand("Object.values(o).includes(1)", "o", emptyObject), "(false)");
  EXPECT_EQ(Expand("Object.values(o).indexOf(1)", "o", emptyObject), "-1");
}

TEST(HtmlScriptCompile, ExpansionRefusals)
{
  struct {
    const char *Text;
    const char *Name;
    const QStringList &Elements;
    bool AllowObject;
  } const cases[] = {
      {"items", "items", K123, true},
      {"items[i]", "items", K123, true},
      {"items[-1]", "items", K123, true},
      {"f(items)", "items", K123, true},
      {"items.push(1)", "items", K123, true},
      {"items.includes(y)", "items", K123, true},
      {"items.finder(x => x)", "items", K123, true},
      {"items.slice(1).length", "items", K123, true},
      {"items.map(x => x).map(x => x).map(x => x).length", "items", K123, true},
      {"items.slice(0).slice(0).slice(0).map(x => x).length", "items", K123, true},
      {"items.map(x => x).slice(0).map(x => x).slice(0).slice(0).length", "items", K123, true},
      {"items.map(x => x).slice(0).map(x => x).slice(0).map(x => x).length", "items", K123, true},
      {"items.some(x => x, 1)", "items", K123, true},
      {"items.reduce((a, x) => a + x)", "items", K123, true},
      {"items.reduce((a, x) => a + x, )", "items", K123, true},
      {"items.join(sep)", "items", K123, true},
      {"Object.keys(o).length", "o", KObjectA, false},
      {"Object.keys(items).length", "items", K123, true},
      {"o.hasOwnProperty('a')", "o", QStringList({KScriptObjectRestMarker, "hasOwnProperty", "1"}), true},
      {"o[k]", "o", KObjectA, true},
      {"1 + 2", "", K123, true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Expand(c.Text, c.Name, c.Elements, c.AllowObject), "FAIL") << c.Text;
  // Text without the name is copied; a name inside a longer identifier is no use.
  EXPECT_EQ(Expand("myitems + items2", "items", K123), "myitems + items2");
}

TEST(HtmlScriptCompile, SimpleLiterals)
{
  for (const char *yes : {"\"a\\\"b\"", "'x'", "12", "12.", "12.5", ".5", "-.5", "+3e-2", "1E5", "true", "false", "null",
                          "undefined", "  7  "})
    EXPECT_TRUE(IsScriptSimpleLiteral(yes)) << yes;
  for (const char *no : {"`t`", "x", "1 + 1", "\"a\" + \"b\"", "'a", "True", "1e", ".", "--1", ""})
    EXPECT_FALSE(IsScriptSimpleLiteral(no)) << no;
}

// --- Declaration folding ----------------------------------------------------------------------

namespace {

// Folds the statements in order; the result lists every folded name as name=value or
// name=[elements], or "REFUSED@i" for the first statement refused (with the tables unchanged).
QString FoldAll(const QStringList &AStatements, TScriptFoldedLocals &ALocals, const QString &AProtected = "e",
                bool AAllowVar = true)
{
  for (int i = 0; i < AStatements.size(); ++i) {
    const TScriptFoldedLocals before = ALocals;
    int count = 0;
    if (FoldLocalDeclaration(AStatements[i], AProtected, AAllowVar, count, ALocals))
      continue;
    EXPECT_TRUE(ALocals == before) << AStatements[i].toStdString();
    QString expression, name;
    if (FoldLocalAssignment(AStatements[i], ALocals, expression, name)) {
      ALocals.Scalars.Insert(name, expression);
      continue;
    }
    return QStringLiteral("REFUSED@") + QString::number(i);
  }
  QStringList parts;
  for (const auto &[name, value] : ALocals.Scalars.Items())
    parts << name + u'=' + value;
  for (const auto &[name, items] : ALocals.Collections.Items())
    parts << name + QStringLiteral("=[") + items.join(u'|') + u']';
  return parts.join(QStringLiteral("; "));
}

QString FoldAll(const QStringList &AStatements)
{
  TScriptFoldedLocals locals;
  return FoldAll(AStatements, locals);
}

} // namespace

TEST(HtmlScriptCompile, DeclarationFoldingGolden)
{
  struct {
    QStringList Statements;
    const char *Expected;
  } const cases[] = {
      {{"const [a, , b = 5] = [1, 2];"}, "a=1; b=5"},
      {{"const list = [1, 2, 3];", "const [x, ...rest] = list;"}, "x=(1); list=[1|2|3]; rest=[2|3]"},
      {{"const list = [1, 2];", "const [x, y = 9, z = 7] = list;"},
       "x=(1); y=((((2))===undefined)?(9):((2))); z=(((undefined)===undefined)?(7):(undefined)); list=[1|2]"},
      {{"const {p, q: r = 0, ...others} = {p: 1, s: 2};"}, "p=1; r=0; others=[#kvb-object-rest#|s|2]"},
      {{"const o = {a: 1, b: x + 1};", "const {a, b: c} = o;"}, "a=1; c=x + 1; o=[#kvb-object-rest#|a|1|b|x + 1]"},
      {{"const o = {a: 1, a: 2, b};"}, "o=[#kvb-object-rest#|a|2|b|b]"},
      {{"let a = 1;", "a += 2;"}, "a=(1)+(2)"},
      {{"let a = 1;", "a += 2;", "a++;"}, "a=(+((1)+(2)))+1"},
      {{"let a = 1;", "--a;"}, "a=(+(1))-1"},
      {{"let s;", "s = 'x';"}, "s='x'"},
      {{"const n = 2, m = n * 3;"}, "n=2; m=(2) * 3"},
      {{"const list = [1, 2, 3, 4, 5];", "const s = list.slice(-2);"}, "list=[1|2|3|4|5]; s=[4|5]"},
      {{"const list = [1, 2, 3, 4, 5];", "const s = list.slice(1).slice(1, -1);"}, "list=[1|2|3|4|5]; s=[3|4]"},
      {{"const list = [1, 2, 3];", "const s = list.slice(5);"}, "list=[1|2|3]; s=[]"},
      {{"const a = [1];", "const b = a.concat([2, 3], 4, a);"}, "a=[1]; b=[1|2|3|4|1]"},
      {{"const a = [1];", "const b = [...a, 2];"}, "a=[1]; b=[1|2]"},
      {{"const a = [1, 2];", "const d = a.map(v => v * 2);"}, "a=[1|2]; d=[#kvb-static-pipeline#|a.map(v => v * 2)]"},
      {{"const a = [1, 2];", "const d = a.map(v => v * 2).slice(1);"},
       "a=[1|2]; d=[#kvb-static-pipeline#|a.map(v => v * 2).slice(1)]"},
      {{"const o = {k: 1};", "const d = Object.keys(o).filter(k => k);"},
       "o=[#kvb-object-rest#|k|1]; d=[#kvb-static-pipeline#|Object.keys(o).filter(k => k)]"},
      {{"const a = [1, 2];", "const b = a;"}, "a=[1|2]; b=[1|2]"},
      {{"const a = [1, 2];", "const d = a.map(v => v);", "const [h, ...t] = d;"},
       "h=(((1))); a=[1|2]; d=[#kvb-static-pipeline#|a.map(v => v)]; t=[#kvb-static-pipeline#|d.slice(1)]"},
      {{"var v = 1;"}, "v=1"},
      {{"let a = [1];", "a = 2;"}, "a=2"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FoldAll(c.Statements), c.Expected) << c.Statements.join(' ').toStdString();
}

TEST(HtmlScriptCompile, DeclarationFoldingRefusalsRollBack)
{
  struct {
    QStringList Statements;
    const char *Expected;
  } const cases[] = {
      {{"const o = {__proto__: 1};"}, "REFUSED@0"},
      {{"const a = 1;", "a += 2;"}, "REFUSED@1"},
      {{"const a;"}, "REFUSED@0"},
      {{"let a = 1"}, "REFUSED@0"},
      {{"const list = [1, 2, 3, 4, 5];", "const s = list.slice(1).slice(1).slice(1);"}, "REFUSED@1"},
      {{"const a = [1];", "const b = a.concat(1).concat(2).concat(3);"}, "REFUSED@1"},
      {{"const x = 1, e = 2;"}, "REFUSED@0"},
      {{"const E = 1;"}, "REFUSED@0"},
      {{"const a = 1;", "const a = 2;"}, "REFUSED@1"},
      {{"const a = [1, , 2];"}, "REFUSED@0"},
      {{"const a = c ? [1] : [2];"}, "REFUSED@0"},
      {{"let a = [1];", "const b = [...a];"}, "REFUSED@1"},
      {{"const a = [1];", "const b = a.push(2);"}, "REFUSED@1"},
      {{"const o = {a: 1};", "const [x] = o;"}, "REFUSED@1"},
      {{"const [x, ...r, y] = [1, 2, 3];"}, "REFUSED@0"},
      {{"const {a = } = {a: 1};"}, "REFUSED@0"},
      {{"foo();"}, "REFUSED@0"},
      {{"const Object = [1];", "const d = Object.keys(o).map(k => k);"}, "REFUSED@1"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FoldAll(c.Statements), c.Expected) << c.Statements.join(' ').toStdString();
  TScriptFoldedLocals locals;
  EXPECT_EQ(FoldAll({"var v = 1;"}, locals, "e", false), "REFUSED@0");
  EXPECT_EQ(locals.Mutability.Count(), 0);
}

TEST(HtmlScriptCompile, SliceIndexAndCollectionCap)
{
  struct {
    int64_t Index;
    int Length, Expected;
  } const cases[] = {{0, 5, 0}, {3, 5, 3}, {9, 5, 5}, {-2, 5, 3}, {-9, 5, 0}, {INT64_MIN, 5, 0}, {INT64_MAX, 5, 5}};
  for (const auto &c : cases)
    EXPECT_EQ(NormalizeSliceIndex(c.Index, c.Length), c.Expected) << c.Index;

  // 256 elements fold, 257 do not; spreads and concat count too.
  const auto literal = [](int ACount) {
    QStringList items;
    for (int i = 0; i < ACount; ++i)
      items << QString::number(i);
    return u'[' + items.join(u',') + u']';
  };
  TScriptFoldedLocals locals;
  int count = 0;
  EXPECT_TRUE(FoldLocalDeclaration("const a = " + literal(256) + ";", "e", true, count, locals));
  EXPECT_EQ(locals.Collections.Find("a")->size(), 256);
  EXPECT_FALSE(FoldLocalDeclaration("const b = " + literal(257) + ";", "e", true, count, locals));
  EXPECT_FALSE(FoldLocalDeclaration("const c = [...a, 1];", "e", true, count, locals));
  EXPECT_FALSE(FoldLocalDeclaration("const d = a.concat(1);", "e", true, count, locals));
  EXPECT_TRUE(FoldLocalDeclaration("const f = a.slice(1).concat(1);", "e", true, count, locals) == false);
  EXPECT_FALSE(locals.Collections.Contains("b") || locals.Collections.Contains("c") || locals.Collections.Contains("d"));
}

// --- Helper bodies --------------------------------------------------------------------------

TEST(HtmlScriptCompile, HelperBodies)
{
  struct {
    const char *Body;
    const char *Expected;
  } const cases[] = {
      {"return e.detail * 2;", "e.detail * 2"},
      {"const n = 2; return n + 1;", "(2) + 1"},
      {"let s = \"a\"; if (c) s = \"b\"; return s;", "(((c)?(\"b\"):(\"a\")))"},
      {"let s = 1; if (c) { s = 2; } else { s = 3; } return s;", "(((c)?(2):(3)))"},
      {"let s = 1; if (c) { let t = 5; s = t; } return s;", "(((c)?((5)):(1)))"},
      {"if (x > 1) return \"big\"; return \"small\";", "((x > 1)?(\"big\"):(\"small\"))"},
      {"if (x > 1) { return 1; } else { return 2; }", "((x > 1)?(1):(2))"},
      {"const list = [1, 5]; return list.reduce((a, x) => a + x, 0);", "(((((0)) + ((1)))) + ((5)))"},
      {"const list = [1, 2, 3]; const n = list.filter(x => x > 1).length; if (n > 1) return 'many'; return 'few';",
       "(((0+((((1)) > 1)?1:0)+((((2)) > 1)?1:0)+((((3)) > 1)?1:0)) > 1)?('many'):('few'))"},
      {"const [a, b] = [e.detail, 2]; return a * b;", "(e.detail) * (2)"},
      {"if (a) return 1; else if (b) return 2; else return 3;", "FAIL"},
      {"if (a) { return 1; } let z = 2; return z;", "FAIL"},
      {"const e = 1; return e;", "FAIL"},
      {"x();", "FAIL"},
      {"const a = 1;", "FAIL"},
      {"return 1; x = 2;", "FAIL"},
      {"let a = 1; if (c) { var b = 2; a = b; } return a;", "FAIL"},
      {"let a = 1; if () a = 2; return a;", "FAIL"},
      {"const list = [1]; return list[i];", "FAIL"},
      {"const list = [1]; return f(list);", "FAIL"},
      {"if (a) return 1; if (b) return 2; return 3;", "FAIL"},
      {"let a = 1; if (c) a = 2; return", "FAIL"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Compile(c.Body), c.Expected) << c.Body;
}

// --- Argument destructuring and probing --------------------------------------------------------

TEST(HtmlScriptCompile, FlattenDestructuredParameters)
{
  struct {
    const char *Parameters, *Arguments;
    bool Ok;
    const char *NewParameters, *NewArguments;
  } const cases[] = {
      {"e, [a, , c]", ", [1, 2, 3]", true, "e,a,__kvb_array_hole_1_1,c", ",1,2,3"},
      {"e, [a, ...rest]", ", [1, 2, 3]", true, "e,a,...rest", ",1,2,3"},
      {"e, [a, ...rest], b", ", [1, 2, 3], 4", false, "", ""},
      {"e, [a, b]", ", [1]", false, "", ""},
      {"e, [a, b]", ", [1, ]", true, "e,a,b", ",1,undefined"},
      {"e, [{x, y: z = 5}]", ", [{x: 1}]", true, "e,x,z=5", ",1,undefined"},
      {"e, [{x}]", ", [{x: 1, w: 2}]", false, "", ""},
      {"e, {x}", ", {x: 1}", true, "e, {x}", ", {x: 1}"},
      {"[a], e", ", [1]", false, "", ""},
      {"e, p, [a, [b, , c]], q", ", 0, [1, [2, 3, 4]], 5, 6", true, "e,p,a,b,__kvb_nested_array_hole_2_1_1,c,q",
       ",0,1,2,3,4,5,6"},
      {"e, [{k: [m, ]}]", ", [{k: [1, 2]}]", true, "e,m,__kvb_array_object_array_hole_1_0_0_1", ",1,2"},
      {"e, [[{a}]]", ", [[{a: 1}]]", true, "e,a", ",1"},
      {"e, [[{k: [m]}]]", ", [[{k: [1]}]]", false, "", ""},
      {"e, [[[a]]]", ", [[[1]]]", false, "", ""},
      {"e, [{x, x}]", ", [{x: 1}]", false, "", ""},
      {"e, [{x}]", ", [{x: 1, x: 2}]", false, "", ""},
      {"e, [{x}]", ", [{y: 1}]", false, "", ""},
      {"e, [a = 4]", ", [1]", true, "e,a = 4", ",1"},
      {"e, [1a]", ", [1]", false, "", ""},
      {"e, [a]", ", 5", false, "", ""},
      {"e, [a]", "", false, "", ""},
  };
  for (const auto &c : cases) {
    QString p, a;
    EXPECT_EQ(FlattenDestructuredParameters(c.Parameters, c.Arguments, p, a), c.Ok) << c.Parameters;
    if (c.Ok) {
      EXPECT_EQ(p, c.NewParameters) << c.Parameters;
      EXPECT_EQ(a, c.NewArguments) << c.Parameters;
    }
  }
}

TEST(HtmlScriptCompile, ProbeExpression)
{
  EXPECT_TRUE(ProbeScriptExpression("e.detail * count", "e"));
  EXPECT_TRUE(ProbeScriptExpression("ev.type + 'x'", "ev"));
  EXPECT_TRUE(ProbeScriptExpression("'a b' + \"c\"", "e"));
  EXPECT_FALSE(ProbeScriptExpression("   ", "e"));
  EXPECT_FALSE(ProbeScriptExpression("1 +", "e"));
  EXPECT_FALSE(ProbeScriptExpression("count(1)", "e"));
  EXPECT_EQ(ScriptExpressionFreeIdentifiers("e.detail + a.b + 'c' + E + x + null", "e"), QStringList({"a", "x"}));
  EXPECT_TRUE(ScriptExpressionFreeIdentifiers("[1, 2].length + \"q\"", "e").isEmpty());
}

// --- Caps ---------------------------------------------------------------------------------------

TEST(HtmlScriptCompile, TextCapsBoundGrowth)
{
  // Doubling declarations stop at the cap instead of growing without bound.
  QString body = "const a0 = x + x;";
  for (int i = 1; i < 30; ++i)
    body += QStringLiteral(" const a%1 = a%2 + a%2;").arg(i).arg(i - 1);
  body += " return a29;";
  EXPECT_EQ(Compile(body), "FAIL");
  EXPECT_EQ(Compile("let a = x; a += a; a += a; a += a; a += a; a += a; a += a; a += a; a += a; a += a; a += a; a += a; "
                    "a += a; a += a; a += a; a += a; a += a; a += a; a += a; a += a; a += a; return a;"),
            "FAIL");
  // At the cap exactly the text passes; one over, the substitution gives the marker.
  TScriptScalarTable scalars;
  scalars.Insert("v", QString(KScriptFoldedTextMaxLength - 2, u'1'));
  EXPECT_EQ(SubstituteLocals("v", &scalars, nullptr).size(), KScriptFoldedTextMaxLength);
  EXPECT_EQ(SubstituteLocals("v+", &scalars, nullptr), KScriptUnsupportedLocalMarker);
  EXPECT_EQ(SubstituteLocals("v+v", &scalars, nullptr), KScriptUnsupportedLocalMarker);
  // A reduce whose accumulator passes the cap declines; the use then fails the expansion.
  QStringList many;
  for (int i = 0; i < 256; ++i)
    many << QString(300, u'7');
  EXPECT_EQ(Expand("items.reduce((a, x) => a + x, 0)", "items", many), "FAIL");
  EXPECT_NE(Expand("items.some(x => x > 1)", "items", QStringList(many.mid(0, 100))), "FAIL");
  EXPECT_EQ(Expand("items.filter(x => x > 1).join()", "items", many), "FAIL");
}

namespace {

// Peak resident memory of the process in KiB (VmHWM), -1 when unknown.
qint64 PeakResidentKiB()
{
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

bool ResetPeakResident()
{
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

TEST(HtmlScriptCompile, DoublingChainsStayUnderTenMegabytes)
{
  if (!ResetPeakResident() || PeakResidentKiB() < 0)
    GTEST_SKIP() << "the peak resident size cannot be reset here";
  const qint64 before = PeakResidentKiB();
  QString constants = "const a0 = x + x;", assignments = "let a = x;", reduceBody = "const list = [";
  for (int i = 1; i < 64; ++i) {
    constants += QStringLiteral(" const a%1 = a%2 + a%2 + a%2;").arg(i).arg(i - 1);
    assignments += QStringLiteral(" a += a;");
  }
  QStringList elements;
  for (int i = 0; i < 256; ++i)
    elements << QStringLiteral("x + %1").arg(i);
  reduceBody += elements.join(u',') + "]; return list.map(v => v + v + v + v).reduce((s, v) => s + s + v, 0);";
  for (const QString &body : {constants + " return a63;", assignments + " return a;", reduceBody})
    EXPECT_EQ(Compile(body), "FAIL") << body.left(80).toStdString();
  EXPECT_LT(PeakResidentKiB() - before, 10 * 1024);
}
