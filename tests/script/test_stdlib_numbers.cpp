// Numeric, date-and-time and array-bound routines of the standard library.
#include "test_stdlib_fixture.h"

#include "platform/rtl/DateUtils.h"

#include <QObject>

#include <cmath>

using namespace kivPascalScript;

namespace {

// One row of a value table. Kind is checked besides the text because the text can't tell kinds
// apart: Trunc(-2.7) and Int(-2.7) both read "-2", the first as an integer, the second as a float.
struct TCase {
  const char *Expr;
  const char *Expected;  // the AsString of the result
  TkpsKind Kind;
};

constexpr TkpsKind kInt = TkpsKind::nkInt;
constexpr TkpsKind kFloat = TkpsKind::nkFloat;
constexpr TkpsKind kCurr = TkpsKind::nkCurr;
constexpr TkpsKind kStr = TkpsKind::nkString;
constexpr TkpsKind kBool = TkpsKind::nkBool;

void ExpectValues(TkpsStdRunner &ARunner, std::initializer_list<TCase> ACases, const char *ADecl = "",
                  const char *APrelude = "")
{
  for (const TCase &c : ACases) {
    SCOPED_TRACE(c.Expr);
    try {
      const TkpsValue v = ARunner.Eval(U(c.Expr), U(ADecl), U(APrelude));
      EXPECT_EQ(v.AsString(), U(c.Expected));
      EXPECT_EQ(v.Kind, c.Kind) << v.KindName().toStdString();
    } catch (const Exception &e) {
      // A row that raises is reported and the loop goes on; uncaught, the exception would end the
      // test and hide the rows after it.
      ADD_FAILURE() << e.Message().toStdString();
    }
  }
}

}  // namespace

// Abs and Sqr keep an integer an integer; Abs also keeps Currency, while Sqr(c) becomes a float.
// Round sends a half to the even neighbour (2.5 to 2, 3.5 to 4), whereas RoundTo sends it away
// from zero (2.5 to 3, -2.5 to -3).
TEST(StdLibNumbers, Routines)
{
  TkpsStdRunner r;
  // 9007199254740993 is 2^53 + 1, which a double can't hold, so Round must not pass integers
  // through one. Min(1, 1.0) and Max(1, 1.0) are ties that return the first argument, hence the
  // integer kind. RoundTo(1.005, 2) gives 1.01 although the stored double lies just below 1.005. A
  // negative digit count rounds left of the point: 1250 at -2 gives 1300.
  ExpectValues(r,
               {
                   {"Abs(-3)", "3", kInt},
                   {"Abs(c)", "1.5", kCurr},
                   {"Abs(-2.5)", "2.5", kFloat},
                   {"Abs('-2')", "2", kFloat},
                   {"Round(2.5)", "2", kInt},
                   {"Round(3.5)", "4", kInt},
                   {"Round(-2.5)", "-2", kInt},
                   {"Round(2.6)", "3", kInt},
                   {"Round(-c)", "2", kInt},
                   {"Round(7)", "7", kInt},
                   {"Round(9007199254740993)", "9007199254740993", kInt},
                   {"Trunc(-2.7)", "-2", kInt},
                   {"Trunc(2.9)", "2", kInt},
                   {"Trunc(c)", "-1", kInt},
                   {"Frac(-2.75)", "-0.75", kFloat},
                   {"Frac(2.5)", "0.5", kFloat},
                   {"Int(-2.7)", "-2", kFloat},
                   {"Ceil(1.2)", "2", kInt},
                   {"Ceil(-1.2)", "-1", kInt},
                   {"Floor(-1.2)", "-2", kInt},
                   {"Floor(3)", "3", kInt},
                   {"Ceil(3000000000.5)", "3000000001", kInt},
                   {"Sqrt(16)", "4", kFloat},
                   {"Sqr(3)", "9", kInt},
                   {"Sqr(1.5)", "2.25", kFloat},
                   {"Sqr(c)", "2.25", kFloat},
                   {"Power(2, 10)", "1024", kFloat},
                   {"Power(2, -1)", "0.5", kFloat},
                   {"Power(0, 0)", "1", kFloat},
                   {"Exp(0)", "1", kFloat},
                   {"Ln(Exp(2))", "2", kFloat},
                   {"Sin(0)", "0", kFloat},
                   {"Cos(0)", "1", kFloat},
                   {"ArcTan(1) * 4", "3.14159265358979", kFloat},
                   {"Pi", "3.14159265358979", kFloat},
                   {"Odd(3)", "True", kBool},
                   {"Odd(-3)", "True", kBool},
                   {"Odd(4)", "False", kBool},
                   {"Min(1, 1.0)", "1", kInt},
                   {"Max(1, 1.0)", "1", kInt},
                   {"Min(2, 1.5)", "1.5", kFloat},
                   {"Max(c, -2)", "-1.5", kCurr},
                   {"Max('a', 'b')", "b", kStr},
                   {"Min('a', 'b')", "a", kStr},
                   {"RoundTo(2.345, 2)", "2.35", kFloat},
                   {"RoundTo(-2.345, 2)", "-2.35", kFloat},
                   {"RoundTo(1.005, 2)", "1.01", kFloat},
                   {"RoundTo(2.5, 0)", "3", kFloat},
                   {"RoundTo(-2.5, 0)", "-3", kFloat},
                   {"RoundTo(1234, -2)", "1200", kFloat},
                   {"RoundTo(1250, -2)", "1300", kFloat},
                   {"RoundTo(1.5, 20)", "1.5", kFloat},
                   {"RoundTo(123, -400)", "0", kFloat},
                   {"RoundTo(d, 2)", "1.23", kCurr},
                   {"RoundTo(e, 2)", "1.24", kCurr},
                   {"RoundTo(-e, 2)", "-1.24", kCurr},
                   {"RoundTo(e, 0)", "1", kCurr},
                   {"RoundTo(e, 6)", "1.235", kCurr},
                   {"RoundTo(d, -30)", "0", kCurr},
               },
               "var c, d, e: Currency;", "c := -1.5; d := 1.2345; e := 1.235;");
  EXPECT_NEAR(r.Eval(U("Power(2, 0.5)")).F, std::sqrt(2.0), 1e-15);
  // A value outside the 64-bit integer range must raise instead of wrapping. Domain errors and
  // overflow share one message: Sqrt(-1), Ln(0), a negative base with a fractional exponent, and
  // Exp(1000), which is far above the largest double of about 1.8E308.
  ExpectErrors(r, {
                      {"Round(1E30)", "1E30 lässt sich nicht in eine Ganzzahl umwandeln."},
                      {"Floor(-1E300)", "-1E300 lässt sich nicht in eine Ganzzahl umwandeln."},
                      {"Sqrt(-1)", "Ungültige Gleitkommaoperation"},
                      {"Ln(0)", "Ungültige Gleitkommaoperation"},
                      {"Power(-8, 1 / 3)", "Ungültige Gleitkommaoperation"},
                      {"Exp(1000)", "Ungültige Gleitkommaoperation"},
                      {"Min(a, 1)", "Array und Integer lassen sich nicht vergleichen."},
                      {"Abs(a)", "Array ist keine Zahl."},
                      {"Odd(1.5)", "1.5 ist keine Ganzzahl (Round/Trunc verwenden)."},
                  },
               "var a: array of Integer;");
}

// The script tallies its own draws and the test reads the globals afterwards, so 600 draws need
// one compile. The script never initialises hits, outside or badFloat; the counts rely on globals
// starting at zero and False.
TEST(StdLibNumbers, RandomStaysInRange)
{
  TkpsStdRunner r;
  r.Run(U(R"(
var hits: array[0..2] of Integer; i, n, outside: Integer; f: Double; badFloat: Boolean;
begin
  Randomize;
  for i := 1 to 600 do begin
    n := Random(3);
    if (n < 0) or (n > 2) then outside := outside + 1 else hits[n] := hits[n] + 1;
    f := Random;
    if (f < 0) or (f >= 1) then badFloat := True;
  end;
end.)"));
  TkpsValue hits, outside, badFloat;
  ASSERT_TRUE(r.Interp->GetGlobal(U("hits"), hits));
  ASSERT_TRUE(r.Interp->GetGlobal(U("outside"), outside));
  ASSERT_TRUE(r.Interp->GetGlobal(U("badFloat"), badFloat));
  EXPECT_EQ(outside.I, 0);
  EXPECT_FALSE(badFloat.AsBool());
  // With 600 draws at one in three the standard deviation is about 11.5, so the limit of 100 lies
  // more than eight deviations below the mean and a fair generator practically never fails here.
  for (int64_t i = 0; i < 3; ++i)
    EXPECT_GT(hits.ArrayData()->ItemPtr(i)->I, 100) << i;  // 200 expected each
  // Direct calls, without compiling a script. A range of zero or less gives 0 instead of an error.
  EXPECT_EQ(r.Call("Random", {I(0)}).I, 0);
  EXPECT_EQ(r.Call("Random", {I(-5)}).I, 0);
  EXPECT_EQ(r.Call("Random", {I(1)}).I, 0);
  EXPECT_EQ(r.Call("Randomize", {}).Kind, TkpsKind::nkNull);
}

TEST(StdLibDates, Routines)
{
  TkpsStdRunner r;
  const char *decl = "var d, t, dt: TDateTime;";
  const char *prelude = "d := EncodeDate(2024, 3, 5); t := EncodeTime(13, 45, 30, 250); dt := d + t;";
  // Before day 0 the fraction still counts forward from midnight, so IncDay can't just add: -0.25
  // + 1 is 0.75, or 18:00 on 30.12.1899, while the expected 31.12.1899 06:00 is 1.25. IncMonth and
  // IncYear cut the day to the length of the target month. DaysBetween ignores direction and
  // counts full days, so 9.9 gives 9. In pictures mm means minutes after hh and otherwise the
  // month, and DateTimeToStr leaves out a time of midnight.
  ExpectValues(r,
               {
                   {"EncodeDate(2024, 1, 1)", "45292", kFloat},
                   {"EncodeDate(1899, 12, 30)", "0", kFloat},
                   {"EncodeTime(12, 0, 0)", "0.5", kFloat},
                   {"EncodeTime(6, 0, 0, 0)", "0.25", kFloat},
                   {"DayOfWeek(EncodeDate(2024, 1, 1))", "2", kInt},
                   {"DayOfWeek(EncodeDate(2024, 1, 7))", "1", kInt},
                   {"DayOfWeek(EncodeDate(2024, 1, 6))", "7", kInt},
                   {"YearOf(dt)", "2024", kInt},
                   {"MonthOf(dt)", "3", kInt},
                   {"DayOf(dt)", "5", kInt},
                   {"HourOf(dt)", "13", kInt},
                   {"MinuteOf(dt)", "45", kInt},
                   {"SecondOf(dt)", "30", kInt},
                   {"DateToStr(IncDay(d))", "06.03.2024", kStr},
                   {"DateToStr(IncDay(d, 30))", "04.04.2024", kStr},
                   {"DateToStr(IncDay(d, -5))", "29.02.2024", kStr},
                   {"DateTimeToStr(IncDay(-0.25))", "31.12.1899 06:00:00", kStr},  // -0.25 is 30.12.1899 06:00
                   {"DateToStr(IncMonth(EncodeDate(2024, 1, 31)))", "29.02.2024", kStr},
                   {"DateToStr(IncMonth(EncodeDate(2024, 3, 31), -1))", "29.02.2024", kStr},
                   {"DateToStr(IncMonth(d, 12))", "05.03.2025", kStr},
                   {"DateTimeToStr(IncMonth(EncodeDate(2024, 1, 31) + 0.5))", "29.02.2024 12:00:00", kStr},
                   {"DateToStr(IncYear(EncodeDate(2024, 2, 29)))", "28.02.2025", kStr},
                   {"DateToStr(IncYear(d, -4))", "05.03.2020", kStr},
                   {"DaysBetween(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 10) + 0.9)", "9", kInt},
                   {"DaysBetween(EncodeDate(2024, 1, 10), EncodeDate(2024, 1, 1))", "9", kInt},
                   {"DaysBetween(d, d + 0.99)", "0", kInt},
                   {"DateTimeToStr(StartOfTheMonth(dt))", "01.03.2024", kStr},
                   {"FormatDateTime('dd.mm.yyyy hh:nn:ss.zzz', EndOfTheMonth(EncodeDate(2024, 2, 3)))",
                    "29.02.2024 23:59:59.999", kStr},
                   {"FormatDateTime('dddd, d. mmmm yyyy', d)", "Dienstag, 5. März 2024", kStr},
                   {"FormatDateTime('ddd dd.mm.yy hh:nn', dt)", "Di 05.03.24 13:45", kStr},
                   {"FormatDateTime('d.m.yyyy mmm', d)", "5.3.2024 Mär", kStr},
                   {"FormatDateTime('h:m:s', EncodeTime(9, 5, 7))", "9:5:7", kStr},
                   {"FormatDateTime('hh:mm', dt)", "13:45", kStr},
                   {"FormatDateTime('z zzz', dt)", "250 250", kStr},
                   {"FormatDateTime('c', dt)", "05.03.2024 13:45:30", kStr},
                   {"FormatDateTime('c', d)", "05.03.2024", kStr},
                   {"FormatDateTime('ddddd|dddddd', d)", "05.03.2024|Dienstag, 5. März 2024", kStr},
                   {"FormatDateTime('t|tt', dt)", "13:45|13:45:30", kStr},
                   {"FormatDateTime('h am/pm', dt)", "1 pm", kStr},
                   {"FormatDateTime('h a/p', EncodeTime(9, 0, 0))", "9 a", kStr},
                   {"FormatDateTime('h ampm', dt)", "1 PM", kStr},
                   {"FormatDateTime('dd/mm hh:nn', dt)", "05.03 13:45", kStr},
                   {"FormatDateTime('\"Tag\" d ''um'' h', dt)", "Tag 5 um 13", kStr},
                   {"FormatDateTime('DD.MM.YYYY', d)", "05.03.2024", kStr},
                   {"DateToStr(0)", "30.12.1899", kStr},
                   {"DateToStr(dt)", "05.03.2024", kStr},
                   {"TimeToStr(0.75)", "18:00:00", kStr},
                   {"TimeToStr(dt)", "13:45:30", kStr},
                   {"DateTimeToStr(d)", "05.03.2024", kStr},
                   {"DateTimeToStr(dt)", "05.03.2024 13:45:30", kStr},
                   {"DateToStr(StrToDate('05.03.24'))", "05.03.2024", kStr},
                   {"DateToStr(StrToDate('5.3.2024'))", "05.03.2024", kStr},
                   {"StrToDate('01.01.2024')", "45292", kFloat},
                   {"DateTimeToStr(StrToDateTime('05.03.2024 13:45'))", "05.03.2024 13:45:00", kStr},
                   {"DateTimeToStr(StrToDateTime('05.03.2024 13:45:30'))", "05.03.2024 13:45:30", kStr},
                   {"DateTimeToStr(StrToDateTime('05.03.2024 1:45 PM'))", "05.03.2024 13:45:00", kStr},
                   {"DateTimeToStr(StrToDateTime('05.03.2024'))", "05.03.2024", kStr},
               },
               decl, prelude);
  // a missing year is the current one
  EXPECT_EQ(r.Text(U("DateToStr(StrToDate('1.2'))")),
            U("01.02.") + QString::number(YearOf(Date())));
  // 4294967297 is 2^32 + 1 and would become the valid year 1 if cut to 32 bits, so the range check
  // has to see the full value. IncMonth from December 9999 leaves the last valid year, and -700000
  // days lies before year 1. YearOf('gestern') fails on turning the text into a number, so its
  // message differs from those of the parsing routines.
  ExpectErrors(r,
               {
                   {"EncodeDate(2024, 2, 30)", "Ungültiges Argument zum Codieren des Datums"},
                   {"EncodeDate(0, 1, 1)", "Ungültiges Argument zum Codieren des Datums"},
                   {"EncodeDate(2024, 13, 1)", "Ungültiges Argument zum Codieren des Datums"},
                   {"EncodeDate(4294967297, 1, 1)", "Ungültiges Argument zum Codieren des Datums"},
                   {"EncodeTime(24, 0, 0)", "Ungültiges Argument zum Codieren der Uhrzeit"},
                   {"EncodeTime(1, 60, 0)", "Ungültiges Argument zum Codieren der Uhrzeit"},
                   {"EncodeTime(1, 0, 0, 1000)", "Ungültiges Argument zum Codieren der Uhrzeit"},
                   {"StrToDate('31.02.2024')", "'31.02.2024' ist kein gültiges Datum"},
                   {"StrToDate('')", "'' ist kein gültiges Datum"},
                   {"StrToDate('Montag')", "'Montag' ist kein gültiges Datum"},
                   {"StrToDateTime('05.03.2024 25:00')",
                    "'05.03.2024 25:00' ist keine gültige Datums- und Uhrzeitangabe"},
                   {"StrToDateTime('x')", "'x' ist keine gültige Datums- und Uhrzeitangabe"},
                   {"IncMonth(EncodeDate(9999, 12, 1))", "Ungültiges Argument zum Codieren des Datums"},
                   {"IncYear(d, 100000)", "Ungültiges Argument zum Codieren des Datums"},
                   {"DateToStr(-700000)", "Ungültiges Argument zum Codieren des Datums"},
                   {"FormatDateTime('c', 1E10)", "Ungültiges Argument zum Codieren des Datums"},
                   {"DateToStr(a)", "Array ist keine Zahl."},
                   {"YearOf('gestern')", "\"gestern\" ist keine Zahl."},
               },
               "var d: TDateTime; a: array of Integer;", "d := EncodeDate(2024, 3, 5);");
}

TEST(StdLibDates, ClockRoutines)
{
  TkpsStdRunner r;
  // Now is read first, so d + t is normally a moment later than n. If midnight falls between
  // reading d and t, the sum drops by almost a day: n = 100.99999, d = 100 and t = 0.00001 give
  // 100.00001. The last check detects a gap of over half a day and widens its one-minute tolerance
  // by 1.0.
  r.Run(U("var n, d, t: Double; begin n := Now; d := Date; t := Time; end."));
  TkpsValue n, d, t;
  ASSERT_TRUE(r.Interp->GetGlobal(U("n"), n));
  ASSERT_TRUE(r.Interp->GetGlobal(U("d"), d));
  ASSERT_TRUE(r.Interp->GetGlobal(U("t"), t));
  EXPECT_EQ(d.F, std::floor(d.F));
  EXPECT_GE(t.F, 0.0);
  EXPECT_LT(t.F, 1.0);
  EXPECT_GT(d.F, 45000.0);  // after 2023
  // one clock read after another: the same minute unless midnight passes between them
  EXPECT_NEAR(n.F, d.F + t.F, 1.0 / 24 / 60 + (d.F + t.F < n.F - 0.5 ? 1.0 : 0.0));
}

class TkpsStdDummy : public QObject {};

// Assigned asks whether there is a value, not whether it is truthy: 0, False, '' and an empty
// array are assigned, nil and an unset TObject variable are not. A number is measured by its text,
// so High(12345) is 5. A static array reports its declared bounds; an empty dynamic array gives 0
// and -1, so a loop from Low to High runs zero times.
TEST(StdLibBounds, AssignedHighLow)
{
  TkpsStdRunner r;
  TkpsStdDummy dummy;
  // Has to come before the table runs, since each script is compiled against Host. dummy must stay
  // alive while those scripts use its address.
  r.Host.AddObject(U("Obj"), &dummy);
  ExpectValues(r,
               {
                   {"Assigned(0)", "True", kBool},
                   {"Assigned(False)", "True", kBool},
                   {"Assigned('')", "True", kBool},
                   {"Assigned(nil)", "False", kBool},
                   {"Assigned(o)", "False", kBool},
                   {"Assigned(Obj)", "True", kBool},
                   {"Assigned(e)", "True", kBool},
                   {"High('abc')", "3", kInt},
                   {"Low('abc')", "1", kInt},
                   {"High(12345)", "5", kInt},
                   {"Low(st)", "5", kInt},
                   {"High(st)", "9", kInt},
                   {"Low(e)", "0", kInt},
                   {"High(e)", "-1", kInt},
                   {"High(a)", "2", kInt},
                   {"Length(st)", "5", kInt},
               },
               "var o: TObject; st: array[5..9] of Integer; e, a: array of Integer;", "SetLength(a, 3);");
  TkpsValue nilObject;
  // Makes an object value that refers to no object. Its kind is not Null, yet it must count as
  // unassigned too.
  nilObject.Kind = TkpsKind::nkObject;
  EXPECT_FALSE(r.Call("Assigned", {nilObject}).AsBool());
  EXPECT_FALSE(r.Call("Assigned", {TkpsValue::Null()}).AsBool());
}

// A host function wins over a standard routine of the same name. High('abc') still gives 3, so
// replacing Length does not change what High measures.
TEST(StdLibBounds, HostNamesHideStandardRoutines)
{
  TkpsStdRunner r;
  r.Host.AddFunction(U("Length"), 1, 1, [](TkpsArgs) { return TkpsValue::FromInt(-1); });
  EXPECT_EQ(r.Text(U("Length('abc')")), U("-1"));
  EXPECT_EQ(r.Text(U("High('abc')")), U("3"));
}

// The host variable is read through a function that returns an object value around nullptr, so
// Assigned has to look at the pointer and not just at the kind.
TEST(StdLibBounds, HostVariableHoldingNil)
{
  TkpsStdRunner r;
  r.Host.AddVariable(U("Kunde"), [] { return TkpsValue::FromObject(nullptr); });
  EXPECT_EQ(r.Text(U("Assigned(Kunde)")), U("False"));
}

// Errors raised inside library routines must reach both script and host as run-time errors. In the
// first check the script catches one itself and stores E.Message in s, which then becomes the
// result; that text carries no position.
TEST(StdLibErrors, PlatformAndLibraryErrorsArePositionedRunTimeErrors)
{
  TkpsStdRunner r;
  // caught by the script like any run-time error
  EXPECT_EQ(r.Text(U("s"), U("var s: String;"),
                   U("try StrToBool('ja') except on E: Exception do s := E.Message end;")),
            U("'ja' ist kein gültiger boolescher Wert"));
  // Local to this test, where it hides the TCase of the value tables, which has other fields.
  struct TCase {
    const char *Source;
    const char *Message;
  };
  // Each source puts the failing statement on its third line, which the check of e.Line() depends
  // on.
  for (const TCase &c : {TCase{"var d: Double;\nbegin\n  d := EncodeDate(2024, 2, 30);\nend.",
                               "Ungültiges Argument zum Codieren des Datums"},
                         TCase{"var s: String;\nbegin\n  s := Format('%d', [1.5]);\nend.",
                               "Format: Format '%d' ungültig oder nicht kompatibel mit Argument"},
                         TCase{"var s: String;\nbegin\n  s := Chr(-1);\nend.",
                               "Ungültiger UTF32-Zeichenwert.  Muss >= 0 und <= $10FFFF sein, ausgenommen "
                               "Ersatzpaarbereiche"}}) {
    SCOPED_TRACE(c.Source);
    try {
      r.Run(U(c.Source));
      // Reached only if Run did not throw. The handler below takes EkpsRuntimeError alone, so
      // another exception type escapes it and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const EkpsRuntimeError &e) {
      EXPECT_EQ(e.ClassName(), U("EkpsRuntimeError"));
      EXPECT_EQ(e.Line(), 3);
      EXPECT_EQ(e.RawMessage(), U(c.Message));
      EXPECT_TRUE(e.Message().startsWith(U("Zeile 3, Spalte "))) << e.Message().toStdString();
    }
  }
}
