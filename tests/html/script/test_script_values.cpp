// Script values: number text, source literals, the decimal reader, arithmetic, equality, the
// scope environment and the identity counter.
#include "script_test_util.h"

#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include <QLocale>

using namespace kivHtml;
using namespace kivHtmlScriptTest;

// The text carries at most 15 significant digits, which hides binary rounding: 0.1 + 0.2 is stored
// as 0.30000000000000004 and reads 0.3. Negative zero loses its sign.
TEST(HtmlScriptValues, NumberText)
{
  // Neighbouring rows pin where the exponent form starts. 123456789012345 has 15 digits and stays
  // plain, while 1e15 needs 16 and becomes 1E15; 0.0001 stays plain, while 0.00001 becomes 1E-5.
  // The exponent has a capital E, no plus sign and no padding zeros.
  const struct {
    double Value;
    const char *Text;
  } cases[] = {
      {3, "3"},         {0.5, "0.5"},        {1.0 / 3, "0.333333333333333"}, {100000, "100000"},
      {1e21, "1E21"},   {0.000001, "1E-6"},  {1.5e-7, "1.5E-7"},            {-2.5, "-2.5"},
      {0.00001, "1E-5"}, {0.0001, "0.0001"}, {1e15, "1E15"},                {123456789012345, "123456789012345"},
      {-0.0, "0"},      {0.1 + 0.2, "0.3"},  {-1e-7, "-1E-7"},               {2.5e15, "2.5E15"},
  };
  // The user's locale must not leak into the text.
  const QLocale saved;
  // German writes a decimal comma, so a conversion that used the default locale would give "0,5"
  // for 0.5 and fail here.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  for (const auto &c : cases)
    EXPECT_EQ(ScriptNumberToText(c.Value), QString::fromUtf8(c.Text)) << c.Text;
  // The default locale belongs to the whole process, so it must be put back for the tests that run
  // later. The loop uses EXPECT rather than ASSERT because a failed ASSERT would return before
  // this line.
  QLocale::setDefault(saved);
}

TEST(HtmlScriptValues, DisplayAndSourceText)
{
  TSimpleEventValue cleared;
  EXPECT_EQ(ScriptValueToText(cleared), "undefined");
  EXPECT_EQ(ScriptValueToSourceLiteral(cleared), "undefined");
  // The input is five characters: quote, backslash, line feed, carriage return and tab. Each comes
  // back as a two-character escape inside double quotes, unlike the error messages below.
  EXPECT_EQ(ScriptValueToSourceLiteral(MakeScriptString(QStringLiteral("\"\\\n\r\t"))), "\"\\\"\\\\\\n\\r\\t\"");

  TSimpleEventValue e;
  ASSERT_TRUE(EvaluateScriptExpression(QStringLiteral("new TypeError(\"bad\")"), {}, {}, e, nullptr));
  EXPECT_EQ(ScriptValueToText(e), "TypeError: bad");
  EXPECT_EQ(ScriptValueToSourceLiteral(e), "new TypeError(\"bad\")");
  // The script text holds two backslashes and an escaped n, so the message itself is a, quote, b,
  // one backslash, c and a real line feed. The source form doubles the backslash again but leaves
  // the line feed raw.
  ASSERT_TRUE(EvaluateScriptExpression(QStringLiteral("new TypeError('a\"b\\\\c\\n')"), {}, {}, e, nullptr));
  // Only backslashes and quotes are escaped in an error's message.
  EXPECT_EQ(ScriptValueToSourceLiteral(e), "new TypeError(\"a\\\"b\\\\c\n\")");
  ASSERT_TRUE(EvaluateScriptExpression(QStringLiteral("new TypeError()"), {}, {}, e, nullptr));
  EXPECT_EQ(ScriptValueToText(e), "TypeError");

  // Display is what a script sees as text, Source is what can be written back as an expression. An
  // array shows its literal text in both, while sets and maps are written out from their entries,
  // which turns 'x' into "x". A set's entries iterator has no literal of its own and becomes an
  // array of pairs: the single entry 1 gives [[1,1]].values().
  const struct {
    const char *Expression;
    const char *Display;
    const char *Source;
  } cases[] = {
      {"null", "null", "null"},
      {"true", "true", "true"},
      {"1.50", "1.5", "1.50"},  // a literal keeps its spelling as source
      {"[1,'a',,3]", "[1,'a',,3]", "[1,'a',,3]"},
      {"{a:1}", "[object Object]", "{a:1}"},
      {"new Set([1,'x'])", "[object Set]", "new Set([1,\"x\"])"},
      {"new Map([[1,'a']])", "[object Map]", "new Map([[1,\"a\"]])"},
      {"[1,2].values()", "[object Array Iterator]", "[1,2].values()"},
      {"new Set([1]).entries()", "[object Set Iterator]", "[[1,1]].values()"},
      {"OBJECT", "OBJECT", "OBJECT"},
      {"aggregateERROR", "aggregateERROR", "aggregateERROR"},
      {"new typeERROR('x')", "typeERROR: x", "new typeERROR(\"x\")"},
      {"new uRiErRoR()", "uRiErRoR", "new uRiErRoR(\"\")"},
  };
  for (const auto &c : cases) {
    TSimpleEventValue v;
    ASSERT_TRUE(EvaluateScriptExpression(QString::fromUtf8(c.Expression), {}, {}, v, nullptr)) << c.Expression;
    EXPECT_EQ(ScriptValueToText(v), QString::fromUtf8(c.Display)) << c.Expression;
    // A number read from a literal keeps its spelling in StringValue, so 1.50 displays as 1.5 but
    // has 1.50 as its source. The other kinds go through ScriptValueToSourceLiteral.
    const QString source = v.Kind == TSimpleEventValueKind::sevNumber ? v.StringValue : ScriptValueToSourceLiteral(v);
    EXPECT_EQ(source, QString::fromUtf8(c.Source)) << c.Expression;
  }
}

// A value's class name is kept as a place in the list of names plus case flags: every spelling
// reads back as written and compares by name whatever its case.
TEST(HtmlScriptValues, TypeNamesKeepTheirSpelling)
{
  for (const char16_t *listed : KScriptTypeNames) {
    const QString name = QString::fromUtf16(listed);
    const QString lower = name.toLower(), upper = name.toUpper();
    QString alternating = name;
    // Flips the case of every second character from the first on, which gives a mixed spelling
    // beside the listed, lower and upper ones: "Set" becomes "seT".
    for (qsizetype i = 0; i < alternating.size(); i += 2)
      alternating[i] = alternating[i].isUpper() ? alternating[i].toLower() : alternating[i].toUpper();
    const TScriptTypeName reference = TScriptTypeName::FromText(name);
    ASSERT_FALSE(reference.isEmpty()) << name.toStdString();
    for (const QString &spelling : {name, lower, upper, alternating}) {
      const TScriptTypeName t = TScriptTypeName::FromText(spelling);
      EXPECT_EQ(t.Text(), spelling);
      EXPECT_EQ(t.LowerText(), lower);
      EXPECT_TRUE(t.Is(name)) << spelling.toStdString();
      EXPECT_TRUE(t.SameName(reference)) << spelling.toStdString();
    }
  }
  // Comparison is between whole names: Error does not match TypeError although it is the end of
  // that name.
  EXPECT_FALSE(TScriptTypeName::FromText(u"Set").SameName(TScriptTypeName::FromText(u"Map")));
  EXPECT_FALSE(TScriptTypeName::FromText(u"Error").Is(u"TypeError"));
  // Near misses of listed names: nothing at all, one letter too many, a mere beginning, a changed
  // letter, a blank inside and a letter outside ASCII. An unlisted text is not kept, so Text() is
  // empty too and the name matches nothing.
  for (const char16_t *other : {u"", u"Errors", u"Err", u"Objekt", u"Ma p", u"\u00c9rror"}) {
    const TScriptTypeName t = TScriptTypeName::FromText(QStringView(other));
    EXPECT_TRUE(t.isEmpty());
    EXPECT_TRUE(t.Text().isEmpty());
    EXPECT_FALSE(t.Is(u"Error"));
  }
  // instanceof and built-in equality follow the name, not its case.
  const struct {
    const char *Expression;
    bool Result;
  } cases[] = {
      {"new rangeerror('a') instanceof RANGEERROR", true}, {"new TypeError('a') instanceof error", true},
      {"new TypeError('a') instanceof RangeError", false}, {"SET === set", true},
      {"Set === Map", false},
  };
  for (const auto &c : cases) {
    TSimpleEventValue v;
    ASSERT_TRUE(EvaluateScriptExpression(QString::fromUtf8(c.Expression), {}, {}, v, nullptr)) << c.Expression;
    // The kind is checked as well because a value of another kind could carry a false BooleanValue
    // and pass for a false result.
    EXPECT_EQ(v.Kind, TSimpleEventValueKind::sevBoolean) << c.Expression;
    EXPECT_EQ(v.BooleanValue, c.Result) << c.Expression;
  }
}

TEST(HtmlScriptValues, DecimalReader)
{
  // Digits may be missing on one side of the point but not on both, and an exponent mark needs
  // digits on both sides of it. Blanks, hexadecimal, named values, a decimal comma and digits
  // outside ASCII are refused. The range ends differ: 1e999 overflows and is refused, while 1e-400
  // underflows and is read as 0.
  const struct {
    const char *Text;
    bool Ok;
    double Value;
  } cases[] = {
      {"12", true, 12},     {"+12", true, 12},   {"-1.5", true, -1.5}, {".5", true, 0.5},   {"5.", true, 5},
      {"1e3", true, 1000},  {"1E-2", true, 0.01}, {"1e+2", true, 100}, {" 1", false, 0},    {"1 ", false, 0},
      {"0x10", false, 0},   {"Infinity", false, 0}, {"NaN", false, 0}, {"1e", false, 0},    {"e5", false, 0},
      {"", false, 0},       {"-", false, 0},     {".", false, 0},      {"1e999", false, 0}, {"1,5", false, 0},
      {"1e-400", true, 0},  {"\u0661", false, 0},
  };
  for (const auto &c : cases) {
    // No row expects -7, so a reader that reports success without storing a number is caught.
    double v = -7;
    EXPECT_EQ(TryScriptDecimalToNumber(QString::fromUtf8(c.Text), v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(v, c.Value) << c.Text;
    }
  }
  // Number conversion of a string trims (characters up to the blank), empty is 0.
  double v = -1;
  EXPECT_TRUE(TryScriptValueToNumber(MakeScriptString(QStringLiteral(" \t 42\r\n")), v));
  EXPECT_EQ(v, 42);
  // The decimal reader refuses the empty text in the table above, so the conversion of a value has
  // to treat it as a case of its own.
  EXPECT_TRUE(TryScriptValueToNumber(MakeScriptString(QString()), v));
  EXPECT_EQ(v, 0);
  // The no-break space lies above the blank in code order, so it is not trimmed and the text is no
  // number.
  EXPECT_FALSE(TryScriptValueToNumber(MakeScriptString(QStringLiteral("\u00a042")), v));
  EXPECT_FALSE(TryScriptValueToNumber(TSimpleEventValue(), v));
}

TEST(HtmlScriptValues, ArithmeticAndEquality)
{
  // Eval returns the kind and the text of the result, or "fail". A remainder takes the sign of the
  // left operand: 7 % -3 is 7 - (-2 * -3) = 1, and -7 % 3 is -7 - (-2 * 3) = -1. Dividing by zero
  // fails instead of giving Infinity or NaN. With a string on either side, + joins display texts,
  // so an array adds its brackets. Several loose comparisons differ from JavaScript, among them 1
  // == true and 0 == '', which are false here.
  const struct {
    const char *Expression;
    const char *Outcome;
  } cases[] = {
      {"7 % -3", "number:1"},
      {"-7 % 3", "number:-1"},
      {"5.5 % 2", "number:1.5"},
      {"5 / 0", "fail"},
      {"5 % 0", "fail"},
      {"0 / 0", "fail"},
      {"undefined + 1", "fail"},
      {"[1] * 2", "fail"},
      {"{} - 1", "fail"},
      {"null + 1", "number:1"},
      {"true * 2", "number:2"},
      {"'5' * '2'", "number:10"},
      {"'5' + 2", "string:52"},
      {"'a' + null", "string:anull"},
      {"'a' + [1,2]", "string:a[1,2]"},
      {"'x' + new Set()", "string:x[object Set]"},
      {"'10' == 10", "boolean:true"},
      {"'abc' == 0", "boolean:false"},
      {"' 10' == 10", "boolean:false"},  // loose equality reads the string untrimmed
      {"null == undefined", "boolean:true"},
      {"null === undefined", "boolean:false"},
      {"1 == true", "boolean:false"},
      {"0 == ''", "boolean:false"},
      {"'1' == [1]", "boolean:false"},
      {"[1] == [1]", "boolean:false"},
      {"0 === -0", "boolean:true"},
      {"Set == SET", "boolean:true"},
      {"'a' === 'A'", "boolean:false"},
      {"'a' !== 'A'", "boolean:true"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Eval(QString::fromUtf8(c.Expression)), QString::fromUtf8(c.Outcome)) << c.Expression;

  // A variable compared with itself: same identity.
  TSimpleEventEnvironment env;
  Declare(env, "a", "[1]");
  // Both reads of the variable give the one array that was stored, while the literal on the next
  // line makes an array with an identity of its own.
  EXPECT_EQ(Eval("a === a", &env), "boolean:true");
  EXPECT_EQ(Eval("a == [1]", &env), "boolean:false");
  // Identity 0 is never equal.
  TSimpleEventValue x;
  // Only the kind is set, so this array never drew a number from the identity counter, and it is
  // not equal even to itself.
  x.Kind = TSimpleEventValueKind::sevArray;
  EXPECT_FALSE(ScriptValuesStrictlyEqual(x, x));
}

TEST(HtmlScriptValues, EnvironmentBindings)
{
  using B = TSimpleEventBindingKind;
  // Shared by the blocks below, each of which builds a new environment so that no binding or error
  // flag carries over.
  TSimpleEventValue v;
  {
    TSimpleEventEnvironment env;
    EXPECT_TRUE(env.PredeclareBinding("x", B::sebkLet));
    // A predeclared let exists but has no value yet. Reading it fails, raises the flag and leaves
    // the result undefined; the flag tells this case from an unknown name.
    EXPECT_FALSE(env.TryGetValue("x", v));
    EXPECT_TRUE(env.HadUninitializedAccess());
    EXPECT_EQ(v.Kind, TSimpleEventValueKind::sevUndefined);
    env.ClearAccessError();
    EXPECT_FALSE(env.HadUninitializedAccess());
  }
  {
    TSimpleEventEnvironment env;
    EXPECT_TRUE(env.PredeclareBinding("x", B::sebkVar));
    EXPECT_TRUE(env.PredeclareBinding("x", B::sebkVar));
    // Predeclaring var twice is harmless, but a let may not take a name that var already holds.
    EXPECT_FALSE(env.PredeclareBinding("x", B::sebkLet));
    // A let must be predeclared before it is declared. The refused call leaves no trace: y stays
    // unknown, and reading it does not raise the flag.
    EXPECT_FALSE(env.DeclareBinding("y", MakeScriptNumber(1), B::sebkLet, true));
    EXPECT_FALSE(env.TryGetValue("y", v));
    EXPECT_FALSE(env.HadUninitializedAccess());
    // var without initializer keeps the earlier value.
    EXPECT_TRUE(env.DeclareBinding("x", MakeScriptNumber(3), B::sebkVar, true));
    // The last argument says whether there is an initializer. With false the 9 is ignored and x
    // stays 3.
    EXPECT_TRUE(env.DeclareBinding("x", MakeScriptNumber(9), B::sebkVar, false));
    EXPECT_TRUE(env.TryGetValue("x", v));
    EXPECT_EQ(v.NumberValue, 3);
  }
  {
    TSimpleEventEnvironment env;
    EXPECT_FALSE(env.DeclareBinding("c", MakeScriptNumber(1), B::sebkConst, false));
    EXPECT_TRUE(env.PredeclareBinding("c", B::sebkConst));
    // The first declaration with an initializer ends the dead zone; a second one is refused, as is
    // any assignment.
    EXPECT_TRUE(env.DeclareBinding("c", MakeScriptNumber(1), B::sebkConst, true));
    EXPECT_FALSE(env.DeclareBinding("c", MakeScriptNumber(1), B::sebkConst, true));
    EXPECT_FALSE(env.Assign("c", MakeScriptNumber(2), true));
    EXPECT_FALSE(env.HadUninitializedAccess());
    // MutateValue replaces the value even under a const name, where Assign is refused. It does not
    // create names, as the call with "nope" shows.
    EXPECT_TRUE(env.MutateValue("c", MakeScriptNumber(5)));
    EXPECT_TRUE(env.TryGetValue("c", v));
    EXPECT_EQ(v.NumberValue, 5);
    EXPECT_FALSE(env.MutateValue("nope", MakeScriptNumber(5)));
  }
  {
    TSimpleEventEnvironment env;
    env.EnterBlock();
    env.EnterBlock();
    // The last argument allows Assign to create an unknown name. The name goes into the outermost
    // scope, not the current block, so z is still 5 after both blocks are left.
    EXPECT_FALSE(env.Assign("z", MakeScriptNumber(5), false));
    EXPECT_TRUE(env.Assign("z", MakeScriptNumber(5), true));
    env.LeaveBlock();
    env.LeaveBlock();
    EXPECT_EQ(env.ScopeCount(), 1);
    EXPECT_TRUE(env.TryGetValue("z", v));
    EXPECT_EQ(v.NumberValue, 5);
    // The outermost scope cannot be left; the extra call changes nothing.
    env.LeaveBlock();
    EXPECT_EQ(env.ScopeCount(), 1);
  }
  {
    // Shadowing: the inner binding in its dead zone hides the outer value.
    TSimpleEventEnvironment env;
    EXPECT_TRUE(env.Assign("x", MakeScriptNumber(1), true));
    env.EnterBlock();
    EXPECT_TRUE(env.PredeclareBinding("x", B::sebkLet));
    EXPECT_FALSE(env.TryGetValue("x", v));
    EXPECT_TRUE(env.HadUninitializedAccess());
    env.ClearAccessError();
    // Although creating is allowed, Assign stops at the inner dead binding. It neither writes
    // through to the outer x nor makes a new one, so x is 1 again after the block and x + 1 gives
    // 2.
    EXPECT_FALSE(env.Assign("x", MakeScriptNumber(2), true));
    EXPECT_TRUE(env.HadUninitializedAccess());
    env.ClearAccessError();
    EXPECT_FALSE(env.MutateValue("x", MakeScriptNumber(2)));
    EXPECT_TRUE(env.HadUninitializedAccess());
    EXPECT_EQ(Eval("x + 1", &env), "fail");
    env.LeaveBlock();
    EXPECT_EQ(Eval("x + 1", &env), "number:2");
    // The flag is sticky.
    EXPECT_TRUE(env.HadUninitializedAccess());
  }
  {
    TSimpleEventEnvironment env;
    // Variable names are case-sensitive, unlike the type names: two bindings exist, and 1 + 2
    // gives 3.
    EXPECT_TRUE(env.Assign("Total", MakeScriptNumber(1), true));
    EXPECT_TRUE(env.Assign("total", MakeScriptNumber(2), true));
    EXPECT_EQ(Eval("Total + total", &env), "number:3");
  }
}

TEST(HtmlScriptValues, IdentitiesAreUniqueAcrossThreads)
{
  constexpr int KThreads = 8;
  constexpr int KPerThread = 20000;
  // The outer vector gets its full size before any thread starts and is not resized later. Each
  // thread fills only its own inner vector, so no lock is needed.
  std::vector<std::vector<uint64_t>> ids(KThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < KThreads; ++t)
    threads.emplace_back([&ids, t] {
      ids[t].reserve(KPerThread);
      // Odd rounds ask the counter directly and even rounds read an array literal, so identities
      // from both routes must be distinct from each other as well.
      for (int i = 0; i < KPerThread; ++i)
        ids[t].push_back(i % 2 ? NextScriptReferenceId() : [] {
          TSimpleEventValue v;
          EvaluateScriptExpression(QStringLiteral("[1]"), {}, {}, v, nullptr);
          return v.ReferenceId;
        }());
    });
  for (auto &t : threads)
    t.join();
  // A set drops duplicates, so it reaches 8 * 20000 = 160000 entries only if no identity was given
  // out twice.
  std::set<uint64_t> all;
  for (const auto &list : ids)
    for (uint64_t id : list) {
      EXPECT_NE(id, 0u);
      all.insert(id);
    }
  EXPECT_EQ(all.size(), size_t(KThreads * KPerThread));
}

// Reads of pure literal texts are kept per thread (recognised by the text's buffer); a kept read
// must take the budget steps a read takes, holes, key forms and repeated keys included.
TEST(HtmlScriptValues, KeptLiteralReadsTakeTheStepsOfAReading)
{
  enum TForm { fArray, fObject, fMap };
  const struct {
    TForm Form;
    const char *Text;
  } cases[] = {
      {fArray, "[1, 2, 3, 4, 5]"},
      {fArray, "[1, , 3, 4]"},
      {fArray, "['a', , 'b', , 'c', ]"},
      {fArray, "[, , , ,]"},
      {fArray, "[[1, 2], 3, 4, 5]"},  // a composite element: never kept
      {fObject, "{a: 1, b: 2, c: 3, d: 4}"},
      {fObject, "{'a': 1, \"b\": 2, c: 3, d: 4}"},
      {fObject, "{a: 1, a: 2, b: 3, c: 4}"},
      {fObject, "{1: 'x', 2: 'y', 3: 'z', 4: 'w'}"},
      {fMap, "[['a', 1], ['b', 2], ['c', 3], ['d', 4]]"},
      {fMap, "[['a', 1], ['a', 2], [3, 'c'], ['d', true], ['e', null]]"},
  };
  // One read of the text in ABuffer under a budget of ARemaining (none when negative): whether
  // it succeeded, the steps taken and the values as text.
  struct TRead {
    bool Ok = false;
    int64_t Steps = 0;
    QString Values;
  };
  // The budget is declared before the scope that points to it, so it outlives the scope. With a
  // negative ARemaining no budget is installed, nothing is deducted, and Steps is 0 whatever the
  // read did.
  auto read = [](TForm AForm, const QString &ABuffer, int64_t ARemaining) {
    TScriptWorkBudget budget;
    budget.Remaining = ARemaining;
    TScriptBudgetScope scope(ARemaining >= 0 ? &budget : nullptr);
    TRead r;
    QList<TSimpleEventValue> values, mapKeys;
    QList<bool> present;
    QStringList keys;
    if (AForm == fArray)
      r.Ok = ParseScriptArrayLiteral(ABuffer, {}, {}, present, values, nullptr);
    else if (AForm == fObject)
      r.Ok = ParseScriptObjectLiteral(ABuffer, {}, {}, values, keys, nullptr);
    else {
      TSimpleEventValue map;
      map.Kind = TSimpleEventValueKind::sevMap;
      map.StringValue = ABuffer;
      r.Ok = ReadScriptMapEntries(map, {}, {}, values, mapKeys, nullptr);
    }
    r.Steps = ARemaining - budget.Remaining;
    // The side lists are filled only for their own form, hence the size checks. "[1, , 3, 4]"
    // gives "1;<hole>;3;4;", and an entry with a key is written as value@key.
    for (qsizetype i = 0; i < values.size(); ++i)
      r.Values += (i < present.size() && !present[i] ? QStringLiteral("<hole>") : ScriptValueToText(values[i])) +
                  (i < keys.size() ? u'@' + keys[i] : QString()) +
                  (i < mapKeys.size() ? u'@' + ScriptValueToText(mapKeys[i]) : QString()) + u';';
    return r;
  };
  // A fresh buffer is never kept yet.
  auto fresh = [](const char *AText) {
    const QString t = QString::fromUtf8(AText);
    // Building from pointer and length copies the characters into a new buffer; returning t would
    // hand on its own buffer.
    return QString(t.constData(), t.size());
  };
  constexpr int64_t KPlenty = 1'000'000;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    const QString kept = fresh(c.Text);
    const TRead first = read(c.Form, kept, KPlenty);
    ASSERT_TRUE(first.Ok);
    // Without this, two reads that both deliver nothing would count as equal.
    EXPECT_FALSE(first.Values.isEmpty());
    const TRead again = read(c.Form, kept, KPlenty);
    EXPECT_TRUE(again.Ok);
    EXPECT_EQ(again.Steps, first.Steps);
    EXPECT_EQ(again.Values, first.Values);
    // At the budget's edge a kept read succeeds and fails where a reading does.
    for (const int64_t remaining : {first.Steps, first.Steps - 1}) {
      const TRead readAtEdge = read(c.Form, fresh(c.Text), remaining);
      const TRead keptAtEdge = read(c.Form, kept, remaining);
      EXPECT_EQ(keptAtEdge.Ok, readAtEdge.Ok) << remaining;
      // If a read takes no steps, the second round passes -1, which installs no budget, so it
      // succeeds although remaining is below first.Steps.
      EXPECT_EQ(keptAtEdge.Ok, remaining >= first.Steps || first.Steps == 0) << remaining;
      if (readAtEdge.Ok) {
        EXPECT_EQ(keptAtEdge.Steps, readAtEdge.Steps) << remaining;
      }
    }
    // Kept while no budget was installed: the steps are not known then, and a run with a
    // budget takes those of a reading.
    const QString unbudgeted = fresh(c.Text);
    EXPECT_TRUE(read(c.Form, unbudgeted, -1).Ok);
    // The same buffer as in the read before, now with a budget: if the kept read were charged
    // nothing, Steps would fall short of the first count.
    const TRead later = read(c.Form, unbudgeted, KPlenty);
    EXPECT_EQ(later.Steps, first.Steps);
    EXPECT_EQ(later.Values, first.Values);
  }
}
