// The expression language: tokens, precedence, operators, functions, aggregates, field texts.
#include "report/model/kivReport.Core.Expressions.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace kivReport;

namespace {

// Stands in for a report: names come from a map, and aggregate calls are recorded instead of
// computed. With AllowAggregates off, the call goes on to the base class, whose refusal is then
// what the tests see.
class TMapContext : public TkrExpressionContext {
public:
  QHash<QString, TkrValue> Names;
  bool AllowAggregates = false;
  int AggregateCalls = 0;
  TkrAggregate LastKind = TkrAggregate::agSum;
  // Points into the tree of the evaluated expression and is not owned. It can be followed only
  // while that expression lives, and it is null for an aggregate without an argument.
  const TkrExprNode *LastArg = nullptr;

  bool ResolveName(const QString &AName, TkrValue &AValue) override
  {
    // The lookup is exact, including case. Answering false leaves AValue untouched and leads to
    // the "Unbekannter Name" error.
    auto it = Names.find(AName);
    if (it == Names.end())
      return false;
    AValue = *it;
    return true;
  }
  bool Aggregate(TkrAggregate AKind, const TkrExprNode *AArg, TkrValue &AValue) override
  {
    // The call is recorded before the refusal is decided, so refused aggregates are counted too.
    ++AggregateCalls;
    LastKind = AKind;
    LastArg = AArg;
    if (!AllowAggregates)
      return TkrExpressionContext::Aggregate(AKind, AArg, AValue);
    // A fixed result makes it visible that the value came from the context and not from the
    // argument.
    AValue = TkrValue::FromInt(42);
    return true;
  }
};

// Parses and evaluates in one go. The expression is a temporary and is gone when the function
// returns, so a node pointer the context kept from this call must not be followed afterwards.
TkrValue Eval(const QString &AText, TkrExpressionContext *AContext = nullptr)
{
  return TkrExpression(AText).Evaluate(AContext);
}

// Covers parsing and evaluation alike, since Eval does both inside the try block. If nothing
// fails, the marker text is returned and the comparison shows it.
QString ErrorOf(const QString &AText, TkrExpressionContext *AContext = nullptr)
{
  try {
    (void)Eval(AText, AContext);
  } catch (const EkrExpressionError &e) {
    return e.Message();
  }
  return QStringLiteral("(kein Fehler)");
}

// One row of a table test: the expression, the expected kind of the result and its text. The kind
// is needed because different kinds can print alike, such as 6 as an integer and 6 as a decimal.
struct TCase {
  const char *Text;
  TkrValueKind Kind;
  const char *AsText;
};

} // namespace

TEST(ReportExpressions, OperatorsPrecedenceAndKinds)
{
  // Division gives a decimal even for two integers, and decimals keep four places with ties going
  // to the even digit: 0.0003 / 2 is 0.00015 and becomes 0,0002, while 0.0001 / 2 becomes 0. "mod"
  // shares the rank of multiplication and groups from the left, so 3 * 4 mod 5 is 12 mod 5 = 2;
  // its sign follows the left operand. Null passes through arithmetic, but in comparisons it
  // equals itself and lies below 0.
  const TCase cases[] = {
      {"1 + 2 * 3", TkrValueKind::vkInt, "7"},
      {"(1 + 2) * 3", TkrValueKind::vkInt, "9"},
      {"2 - 3 - 4", TkrValueKind::vkInt, "-5"},
      {"10 / 4", TkrValueKind::vkDecimal, "2,5"},
      {"10 / 3", TkrValueKind::vkDecimal, "3,3333"},
      {"10.0 / 3", TkrValueKind::vkDecimal, "3,3333"},
      {"2 / 3", TkrValueKind::vkDecimal, "0,6667"},
      {"0.00005 * 1", TkrValueKind::vkDecimal, "0"},        // literal rounded to even
      {"0.00015 * 1", TkrValueKind::vkDecimal, "0,0002"},
      {"0.0001 / 2", TkrValueKind::vkDecimal, "0"},          // tie to even
      {"0.0003 / 2", TkrValueKind::vkDecimal, "0,0002"},
      {"7 / 2", TkrValueKind::vkDecimal, "3,5"},
      {"7 mod 2", TkrValueKind::vkInt, "1"},
      {"7.5 mod 2", TkrValueKind::vkDecimal, "1,5"},
      {"-7 mod 2", TkrValueKind::vkInt, "-1"},
      {"1 + 2.5", TkrValueKind::vkDecimal, "3,5"},
      {"'A' & 1", TkrValueKind::vkString, "A1"},
      {"1 + 'A'", TkrValueKind::vkString, "1A"},
      {"'2' * 3", TkrValueKind::vkDecimal, "6"},
      {"'2,5' - 1", TkrValueKind::vkDecimal, "1,5"},
      {"- '2,5'", TkrValueKind::vkDecimal, "-2,5"},
      {"-true", TkrValueKind::vkDecimal, "-1"},
      {"+3", TkrValueKind::vkInt, "3"},
      {"- -3", TkrValueKind::vkInt, "3"},
      {"null + 1", TkrValueKind::vkNull, ""},
      {"-null", TkrValueKind::vkNull, ""},
      {"not 1 = 2", TkrValueKind::vkBool, "Ja"},
      {"1 < 2 = true", TkrValueKind::vkBool, "Ja"},
      {"null = null", TkrValueKind::vkBool, "Ja"},
      {"null < 0", TkrValueKind::vkBool, "Ja"},
      {"'b' > 'a' and 2 >= 2 or false", TkrValueKind::vkBool, "Ja"},
      {"1 <> 1", TkrValueKind::vkBool, "Nein"},
      {"TRUE = True", TkrValueKind::vkBool, "Ja"},
      {"1 AND 0", TkrValueKind::vkBool, "Nein"},
      {"'It''s'", TkrValueKind::vkString, "It's"},
      {"\"say \"\"hi\"\"\"", TkrValueKind::vkString, "say \"hi\""},
      {"9223372036854775807 + 1", TkrValueKind::vkInt, "-9223372036854775808"},   // wraps
      {"-9223372036854775807 - 1 mod -1", TkrValueKind::vkInt, "-9223372036854775807"},
      {"3 * 4 mod 5", TkrValueKind::vkInt, "2"},
  };
  for (const TCase &c : cases) {
    // Adds the expression to every failure message of this round, since the checks themselves do
    // not name it.
    SCOPED_TRACE(c.Text);
    const TkrValue v = Eval(QString::fromUtf8(c.Text));
    EXPECT_EQ(v.Kind, c.Kind);
    EXPECT_EQ(v.AsText(), QString::fromUtf8(c.AsText));
  }
}

// Dates are day counts with the time of day as a fraction. Adding or subtracting a number keeps
// the date kind, while the difference of two dates is a plain float: 45010.5 - 45000 = 10.5.
TEST(ReportExpressions, DatesInArithmetic)
{
  TMapContext ctx;
  ctx.Names.insert("d", TkrValue::FromDate(45000));
  ctx.Names.insert("e", TkrValue::FromDate(45010.5));
  EXPECT_EQ(Eval("d + 2", &ctx).Kind, TkrValueKind::vkDate);
  EXPECT_DOUBLE_EQ(Eval("d + 2", &ctx).T, 45002);
  EXPECT_DOUBLE_EQ(Eval("d - 0.5", &ctx).T, 44999.5);
  const TkrValue diff = Eval("e - d", &ctx);
  EXPECT_EQ(diff.Kind, TkrValueKind::vkFloat);
  EXPECT_DOUBLE_EQ(diff.F, 10.5);
  const TkrValue swapped = Eval("1 + d", &ctx);   // the date must be on the left
  EXPECT_EQ(swapped.Kind, TkrValueKind::vkDecimal);
  EXPECT_EQ(swapped.AsText(), "1");
  // Day count 45000 is 15 March 2023, so the sum is 2023 * 10000 + 3 * 100 + 15 = 20230315.
  EXPECT_EQ(Eval("YEAR(d) * 10000 + MONTH(d) * 100 + DAY(d)", &ctx).I, 20230315);
  EXPECT_EQ(Eval("FORMATDATE(d, 'yyyy-mm-dd')", &ctx).S, "2023-03-15");
  // A null date is formatted as empty text and raises no error.
  EXPECT_EQ(Eval("FORMATDATE(null, 'yyyy')", &ctx).S, "");
  // When a date is compared with text, the text is read as a date in day.month.year order.
  EXPECT_EQ(Eval("d = '15.03.2023'", &ctx).B, true);
}

// The name x is deliberately missing from the context, so evaluating it throws. Each expression
// that still yields a value proves that the part containing x was skipped.
TEST(ReportExpressions, LazyOperatorsAndConditionals)
{
  TMapContext ctx;
  EXPECT_EQ(ErrorOf("true and x", &ctx), "Unbekannter Name \"x\".");
  EXPECT_FALSE(Eval("false and x", &ctx).B);
  EXPECT_TRUE(Eval("true or x", &ctx).B);
  EXPECT_EQ(Eval("IF(true, 1, x)", &ctx).I, 1);
  EXPECT_EQ(Eval("iif(false, x, 'b')", &ctx).S, "b");
  // A number serves as a condition, with 1 counting as true.
  EXPECT_EQ(Eval("if(1, 'a', 'b')", &ctx).S, "a");
  EXPECT_EQ(Eval("COALESCE(null, 2, x)", &ctx).I, 2);
  // If every argument is null, the result is null as well.
  EXPECT_TRUE(Eval("COALESCE(null)", &ctx).IsNull());
  EXPECT_EQ(ErrorOf("IF(true, 1)", &ctx), "IF: falsche Anzahl Argumente (2).");
  EXPECT_EQ(ErrorOf("COALESCE()", &ctx), "COALESCE: falsche Anzahl Argumente (0).");
  // Ordinary functions evaluate their arguments before the name is checked.
  EXPECT_EQ(ErrorOf("FOO(x)", &ctx), "Unbekannter Name \"x\".");
  // The message shows the function name in upper case, whatever the spelling in the expression.
  EXPECT_EQ(ErrorOf("foo(1)", &ctx), "Unbekannte Funktion \"FOO\".");
}

// Backticks quote one part of a name, and the parts are joined with points before the lookup. All
// four spellings therefore reach the same key "Kunde.Name".
TEST(ReportExpressions, NamesWithPointsAndBackticks)
{
  TMapContext ctx;
  ctx.Names.insert("Kunde.Name", TkrValue::FromString("Veva"));
  ctx.Names.insert(QString::fromUtf8("Größe"), TkrValue::FromInt(3));
  ctx.Names.insert("a b", TkrValue::FromInt(4));
  for (const char *form : {"Kunde.Name", "`Kunde`.`Name`", "Kunde.`Name`", "  Kunde.Name  "})
    EXPECT_EQ(Eval(QString::fromUtf8(form), &ctx).S, "Veva") << form;
  EXPECT_EQ(Eval(QString::fromUtf8("Größe * `a b`"), &ctx).I, 12);
  // A point belongs to a name only if another name part follows. Otherwise the point itself is
  // reported, both at the end and before a digit.
  EXPECT_EQ(ErrorOf("Kunde.", &ctx), "Unerwartetes Zeichen \".\".");
  EXPECT_EQ(ErrorOf("Kunde.1", &ctx), "Unerwartetes Zeichen \".\".");
  QStringList names;
  // Names are listed once each in order of first appearance, including those inside an aggregate.
  // Function names are left out.
  TkrExpression("IF(a > b, a, c) + SUM(b) + Kunde.Name").CollectNames(names);
  EXPECT_EQ(names, QStringList({"a", "b", "c", "Kunde.Name"}));
}

TEST(ReportExpressions, ParserMessages)
{
  // The rows fail at different stages: in the tokens, in the grammar or during evaluation. For an
  // unexpected token the message quotes its text, so a string appears without its quotes and a
  // bracket as an empty text. In the last row the left number still fits a decimal, but ten times
  // that value does not.
  const struct {
    const char *Text;
    const char *Message;
  } cases[] = {
      {"", "Leerer Ausdruck."},
      {" \t\n\xC2\xA0", "Leerer Ausdruck."},
      {"1 2", "Unerwartet: \"2\"."},
      {"1 )", "Unerwartet: \"\"."},
      {"1 'abc'", "Unerwartet: \"abc\"."},
      {"1 +", "Wert erwartet."},
      {"*", "Wert erwartet."},
      {"(1 + 2", "\")\" erwartet."},
      {"Left('a', 1", "Left: \")\" erwartet."},
      {".5", "Unerwartetes Zeichen \".\"."},
      {"1.2.3", "Ungültige Zahl \"1.2.3\"."},
      {"99999999999999999999", "Ungültige Zahl \"99999999999999999999\"."},
      {"'abc", "Text ohne schließendes Anführungszeichen."},
      {"`abc", "Name ohne schließendes `."},
      {"1 # 2", "Unerwartetes Zeichen \"#\"."},
      {"1 / 0", "Division durch null."},
      {"1.5 / 0", "Division durch null."},
      {"5 mod 0", "Division durch null."},
      {"5.5 mod 0", "Division durch null."},
      {"'x' * 2", "\"x\" ist keine Zahl."},
      {"SUM(a, b)", "SUM: falsche Anzahl Argumente (2)."},
      {"COUNT()", "COUNT ist hier nicht möglich (nur im Gruppen- oder Reportfuß)."},
      {"MID('a')", "MID: falsche Anzahl Argumente (1)."},
      {"922337203685477 * 10.0", "Zahl außerhalb des zulässigen Bereichs."},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ErrorOf(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Message)) << c.Text;
}

// The limit applies to three shapes that deepen the expression in different ways: brackets, a long
// chain of additions and repeated signs. Without it, such input could exhaust the stack.
TEST(ReportExpressions, NestingIsBoundedAgainstHostileInput)
{
  const QString deep = QString(5000, '(') + "1" + QString(5000, ')');
  EXPECT_EQ(ErrorOf(deep), "Ausdruck zu tief verschachtelt.");
  QString chain = "1";
  for (int i = 0; i < 5000; ++i)
    chain += " + 1";
  EXPECT_EQ(ErrorOf(chain), "Ausdruck zu tief verschachtelt.");
  EXPECT_EQ(ErrorOf(QString(5000, '-') + "1"), "Ausdruck zu tief verschachtelt.");
  // Ordinary long sums have to stay below the limit: 500 additions to 1 give 501.
  QString fine = "1";
  for (int i = 0; i < 500; ++i)
    fine += " + 1";
  EXPECT_EQ(Eval(fine).I, 501);
}

TEST(ReportExpressions, Functions)
{
  // Text positions start at 1, and counts or positions outside the text are cut to fit instead of
  // failing. ROUND moves ties away from zero, so 2.5 becomes 3 and -2.5 becomes -3, unlike the
  // tie-to-even rule of decimal arithmetic. INT cuts off the fraction, so -3,9 becomes -3.
  const TCase cases[] = {
      {"MID('abcdef', 0, 2)", TkrValueKind::vkString, "ab"},
      {"MID('abcdef', 3)", TkrValueKind::vkString, "cdef"},
      {"MID('abcdef', 3, 0)", TkrValueKind::vkString, ""},
      {"MID('abc', 9, 2)", TkrValueKind::vkString, ""},
      {"RIGHT('abc', 5)", TkrValueKind::vkString, "abc"},
      {"RIGHT('abcdef', 2)", TkrValueKind::vkString, "ef"},
      {"LEFT('abc', -1)", TkrValueKind::vkString, ""},
      {"LEFT('abc', 4294967298)", TkrValueKind::vkString, "ab"},   // low 32 bits
      {"ROUND(2.5)", TkrValueKind::vkDecimal, "3"},
      {"ROUND(-2.5)", TkrValueKind::vkDecimal, "-3"},
      {"ROUND(1234, -2)", TkrValueKind::vkInt, "1234"},
      {"ROUND(2.345, 7)", TkrValueKind::vkDecimal, "2,345"},
      {"ROUND(2.345, 2)", TkrValueKind::vkDecimal, "2,35"},
      {"ROUND('1,25', 1)", TkrValueKind::vkDecimal, "1,3"},
      {"ROUND(null)", TkrValueKind::vkNull, ""},
      {"ABS(-3)", TkrValueKind::vkInt, "3"},
      {"ABS('-2,5')", TkrValueKind::vkDecimal, "2,5"},
      {"INT(7 / 2)", TkrValueKind::vkInt, "3"},
      {"INT('-3,9')", TkrValueKind::vkInt, "-3"},
      {"STR(1.50)", TkrValueKind::vkString, "1,5"},
      {"UPPER('straße')", TkrValueKind::vkString, "STRASSE"},
      {"LOWER('ÄB')", TkrValueKind::vkString, "äb"},
      {"TRIM('  a b \t')", TkrValueKind::vkString, "a b"},
      {"LEN('äöü')", TkrValueKind::vkInt, "3"},
      {"ISNULL('')", TkrValueKind::vkBool, "Ja"},
      {"ISNULL(0)", TkrValueKind::vkBool, "Nein"},
      {"ISNULL(null)", TkrValueKind::vkBool, "Ja"},
      {"FORMAT(1234.5, '#,##0.00')", TkrValueKind::vkString, "1.234,50"},
      {"format(3, '')", TkrValueKind::vkString, "3"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    const TkrValue v = Eval(QString::fromUtf8(c.Text));
    EXPECT_EQ(v.Kind, c.Kind);
    EXPECT_EQ(v.AsText(), QString::fromUtf8(c.AsText));
  }
  TMapContext ctx;
  ctx.Names.insert("f", TkrValue::FromFloat(2.675));
  ctx.Names.insert("g", TkrValue::FromFloat(-1234.5));
  // A float stays a float when rounded, whereas the decimal literals in the table stay decimals.
  EXPECT_EQ(Eval("ROUND(g)", &ctx).Kind, TkrValueKind::vkFloat);
  EXPECT_DOUBLE_EQ(Eval("ROUND(g)", &ctx).F, -1235);
  // Negative digits round to the left of the point for floats: -1234.5 becomes -1200. The integer
  // in the table, ROUND(1234, -2), is returned unchanged.
  EXPECT_DOUBLE_EQ(Eval("ROUND(g, -2)", &ctx).F, -1200);
  EXPECT_EQ(Eval("ABS(g)", &ctx).Kind, TkrValueKind::vkFloat);
}

// An aggregate receives its argument as an unevaluated node, because the context has to compute it
// for many rows. The evaluator itself only passes on the kind and the node.
TEST(ReportExpressions, AggregatesGoToTheContextUnevaluated)
{
  TMapContext ctx;
  EXPECT_EQ(ErrorOf("COUNT()", &ctx), "COUNT ist hier nicht möglich (nur im Gruppen- oder Reportfuß).");
  ctx.AllowAggregates = true;
  const TkrExpression e("SUM(Betrag * 2) + 1");
  EXPECT_TRUE(e.HasAggregate());
  // The context answers 42 for the sum, and the evaluator adds 1.
  EXPECT_EQ(e.Evaluate(&ctx).I, 43);
  EXPECT_EQ(ctx.LastKind, TkrAggregate::agSum);
  ASSERT_NE(ctx.LastArg, nullptr);   // the argument was not evaluated: Betrag is unknown
  EXPECT_EQ(Eval("COUNT()", &ctx).I, 42);
  EXPECT_EQ(ctx.LastKind, TkrAggregate::agCount);
  EXPECT_EQ(ctx.LastArg, nullptr);
  EXPECT_EQ(Eval("max(1)", &ctx).I, 42);
  EXPECT_EQ(ctx.LastKind, TkrAggregate::agMax);
  // The search has to go through the whole tree: function arguments, signs, "not" and comparisons.
  // LEN is an ordinary function and does not count.
  EXPECT_FALSE(TkrExpression("IF(a, LEN(b), -c)").HasAggregate());
  EXPECT_TRUE(TkrExpression("-IF(a, 1, AVG(b))").HasAggregate());
  EXPECT_TRUE(TkrExpression("not MIN(b) > 1").HasAggregate());
}

// Fields stand in single brackets and are replaced by their value, while a doubled opening bracket
// yields one literal bracket.
TEST(ReportExpressions, ExpandTextBrackets)
{
  TMapContext ctx;
  ctx.Names.insert("Menge", TkrValue::FromInt(3));
  ctx.Names.insert("a", TkrValue::FromString("]"));
  ctx.Names.insert("Preis", TkrValue::FromFloat(1234.5));
  QStringList warnings;
  // Menge * 2 gives 6. After the doubled bracket the text runs on literally, so its single closing
  // bracket is kept and needs no doubling.
  EXPECT_EQ(KrExpandText(QString::fromUtf8("Anzahl: [Menge * 2] [[Stück]"), &ctx, "", &warnings),
            QString::fromUtf8("Anzahl: 6 [Stück]"));
  EXPECT_TRUE(warnings.isEmpty());
  // A field that fails stays in the text as written, and the reason goes into the warnings. The
  // expansion itself does not throw.
  EXPECT_EQ(KrExpandText("[Unbekannt]", &ctx, "", &warnings), "[Unbekannt]");
  EXPECT_EQ(warnings, QStringList({"[Unbekannt]: Unbekannter Name \"Unbekannt\"."}));
  // Emptied so that the next check speaks only for the literal, unclosed and stray brackets.
  warnings.clear();
  EXPECT_EQ(KrExpandText("[[x]", &ctx, "", &warnings), "[x]");
  EXPECT_EQ(KrExpandText("[a", &ctx, "", &warnings), "[a");
  EXPECT_EQ(KrExpandText("a]b", &ctx, "", &warnings), "a]b");
  EXPECT_TRUE(warnings.isEmpty());
  EXPECT_EQ(KrExpandText("[]", &ctx, "", &warnings), "[]");
  EXPECT_EQ(warnings, QStringList({"[]: Leerer Ausdruck."}));
  // A closing bracket inside quotes does not end the field. The name a holds "]", so the
  // comparison is true and the result is 1. The warning list may be null.
  EXPECT_EQ(KrExpandText("[IF(a = ']', 1, 2)]", &ctx, "", nullptr), "1");
  // Brackets inside a field are not expanded on their own; the whole field remains as text.
  EXPECT_EQ(KrExpandText("x[IF(Menge > 1, [Menge], 0)]y", &ctx, "", &warnings), "x[IF(Menge > 1, [Menge], 0)]y");
  // The format applies to each field that yields a number, integers included, so 3 is written as
  // 3,00.
  EXPECT_EQ(KrExpandText("Summe: [Preis] / [Menge]", &ctx, "#,##0.00", nullptr), "Summe: 1.234,50 / 3,00");
  // Text without fields needs no context, so null is allowed here.
  EXPECT_EQ(KrExpandText("ohne Feld", nullptr, "", nullptr), "ohne Feld");
}
