// Registration, output, string and conversion routines of the standard library, run through
// compiled scripts with the German settings an engine starts with.
#include "test_stdlib_fixture.h"

using namespace kivPascalScript;

namespace {

// A row that pins only the text of a result. Where the kind matters, a test checks it separately
// through Eval.
struct TCaseStdlibText {
  const char *Expr;
  const char *Expected;  // the AsString of the result
};

// Runs one script per row, with ADecl and APrelude repeated in each. A row that raises is reported
// with its message and the remaining rows still run.
void ExpectTexts(TkpsStdRunner &ARunner, std::initializer_list<TCaseStdlibText> ACases, const char *ADecl = "",
                 const char *APrelude = "")
{
  for (const TCaseStdlibText &c : ACases) {
    SCOPED_TRACE(c.Expr);
    try {
      EXPECT_EQ(ARunner.Text(U(c.Expr), U(ADecl), U(APrelude)), U(c.Expected));
    } catch (const Exception &e) {
      ADD_FAILURE() << e.Message().toStdString();
    }
  }
}

}  // namespace

// Pins the whole table: names, order, count, which entries are procedures, and some argument
// ranges. Adding, removing or moving a routine means changing the list here, and a new count has
// to be entered in both size checks.
TEST(StdLibRegistration, NinetyEightRoutinesInTheirOrder)
{
  TkpsStdRunner r;
  // The literals join into one string before the split, so each one except the last must end in a
  // space; otherwise two names would merge into one.
  const QStringList expected = U(
      "WriteLn Write Length Copy Pos Trim TrimLeft TrimRight UpperCase LowerCase AnsiUpperCase AnsiLowerCase "
      "StringReplace ReplaceStr ReplaceText LeftStr RightStr MidStr StringOfChar QuotedStr SameText SameStr "
      "CompareText CompareStr ContainsText ContainsStr StartsText EndsText StartsStr EndsStr ReverseString Chr Ord "
      "UpCase IntToStr StrToInt StrToIntDef IntToHex FloatToStr CurrToStr StrToFloat StrToFloatDef StrToCurr "
      "BoolToStr StrToBool VarToStr Format FormatFloat FormatCurr Abs Round Trunc Frac Int Ceil Floor Sqrt Sqr "
      "Power Exp Ln Sin Cos ArcTan Pi Odd Min Max Random Randomize RoundTo Now Date Time EncodeDate EncodeTime "
      "YearOf MonthOf DayOf HourOf MinuteOf SecondOf DayOfWeek IncDay IncMonth IncYear DaysBetween "
      "StartOfTheMonth EndOfTheMonth FormatDateTime DateToStr TimeToStr DateTimeToStr StrToDate StrToDateTime "
      "Assigned High Low")
                                  .split(QLatin1Char(' '));
  EXPECT_EQ(expected.size(), 98);
  EXPECT_EQ(r.Std.FunctionCount(), 98);
  EXPECT_EQ(r.Std.FunctionNames(), expected);
  for (int i = 0; i < r.Std.FunctionCount(); ++i) {
    const TkpsHostFunction &f = r.Std.FunctionAt(i);
    // These three give no result to an expression; every other entry must be registered as a
    // function.
    const bool procedure = f.Name == U("WriteLn") || f.Name == U("Write") || f.Name == U("Randomize");
    EXPECT_EQ(f.IsProcedure, procedure) << f.Name.toStdString();
  }
  // a few argument ranges, including the open and the optional ones
  struct TRange {
    const char *Name;
    int Min, Max;
  };
  // A maximum of -1 means no upper limit, as for WriteLn. Each name must be in the list above,
  // because the result of FindFunction goes to FunctionAt without a check.
  for (const TRange &t : {TRange{"WriteLn", 0, -1}, TRange{"Copy", 2, 3}, TRange{"Pos", 2, 3},
                          TRange{"StringReplace", 3, 4}, TRange{"BoolToStr", 1, 2}, TRange{"Pi", 0, 0},
                          TRange{"Random", 0, 1}, TRange{"EncodeTime", 3, 4}, TRange{"IncYear", 1, 2},
                          TRange{"Format", 2, 2}}) {
    const TkpsHostFunction &f = r.Std.FunctionAt(r.Std.FindFunction(U(t.Name)));
    EXPECT_EQ(f.MinArgs, t.Min) << t.Name;
    EXPECT_EQ(f.MaxArgs, t.Max) << t.Name;
  }
  // the compiler checks the counts of the table
  EXPECT_NE(r.Error(U("Copy('a')")), QString());
  // Pi takes no argument, so one is too many, just as Copy('a') above has one too few. Only the
  // presence of an error is checked, not its wording.
  EXPECT_NE(r.Error(U("Pi(1)")), QString());
}

// Many expected texts in these tests rest on these values. The name arrays count from 0, with
// January and Sunday first, so index 2 is März and index 6 is Samstag.
TEST(StdLibRegistration, GermanFormatSettings)
{
  const TFormatSettings s = KpsGermanFormatSettings();
  EXPECT_EQ(s.DecimalSeparator, QLatin1Char(','));
  EXPECT_EQ(s.ThousandSeparator, QLatin1Char('.'));
  EXPECT_EQ(s.DateSeparator, QLatin1Char('.'));
  EXPECT_EQ(s.ShortDateFormat, U("dd.mm.yyyy"));
  EXPECT_EQ(s.LongDateFormat, U("dddd, d. mmmm yyyy"));
  EXPECT_EQ(s.ShortTimeFormat, U("hh:nn"));
  EXPECT_EQ(s.LongTimeFormat, U("hh:nn:ss"));
  EXPECT_EQ(s.CurrencyString, U("€"));
  EXPECT_EQ(s.ShortMonthNames[2], U("Mär"));
  EXPECT_EQ(s.LongMonthNames[11], U("Dezember"));
  EXPECT_EQ(s.ShortDayNames[0], U("So"));
  EXPECT_EQ(s.LongDayNames[6], U("Samstag"));
  EXPECT_EQ(s.TimeAMString, U("AM"));
  EXPECT_EQ(s.TwoDigitYearCenturyWindow, 50);
}

// The routines are registered once, in the runner's constructor, yet follow later changes to
// r.Format. They must therefore read the settings at each call instead of keeping a copy, and the
// settings object has to live as long as they are called.
TEST(StdLibRegistration, RoutinesFollowChangesOfTheSettings)
{
  TkpsStdRunner r;
  EXPECT_EQ(r.Text(U("FloatToStr(1.5)")), U("1,5"));
  r.Format.DecimalSeparator = QLatin1Char('.');
  r.Format.ShortDateFormat = U("yyyy-mm-dd");
  r.Format.DateSeparator = QLatin1Char('-');
  EXPECT_EQ(r.Text(U("FloatToStr(1.5)")), U("1.5"));
  EXPECT_EQ(r.Text(U("DateToStr(EncodeDate(2024, 3, 5))")), U("2024-03-05"));
}

// Write only extends Pending; WriteLn also moves it to Lines, so 'x', True and 'y' end up in one
// line and 'rest' stays pending. Output shows 1.5 with a point, while FloatToStr on the same
// runner gives a comma. Run clears neither Lines nor Pending, so output of several scripts would
// add up.
TEST(StdLibOutput, WriteAndWriteLnBuildLines)
{
  TkpsStdRunner r;
  r.Run(U("begin WriteLn('a', 1, 1.5); Write('x', True); WriteLn('y'); WriteLn; Write('rest') end."));
  EXPECT_EQ(r.Lines, QStringList({U("a11.5"), U("xTruey"), QString()}));
  EXPECT_EQ(r.Pending, U("rest"));
  EXPECT_EQ(r.Text(U("FloatToStr(1.5)")), U("1,5"));
}

// String positions count from 1. Copy moves a start below 1 up to 1 and keeps the count, so
// Copy('Hallo', -5, 2) gives "Ha". Pos is stricter: a start below 1 or past the end gives 0, as
// does an empty search text. With a valid start it still returns the position in the whole string,
// so searching 'l' from 4 gives 4.
TEST(StdLibStrings, Routines)
{
  TkpsStdRunner r;
  // Case folding differs between routines: SameText does not match 'Ä' with 'ä', but ContainsText
  // and StringReplace with True do. UpperCase can lengthen a text, as ß becomes SS. The compare
  // routines return a difference, not just a sign: CompareStr('a', 'A') is 97 - 65 = 32, and
  // CompareText('abc', 'ABCDE') is 3 - 5 = -2. Length counts UTF-16 units, so one emoji has length
  // 2, and ReverseString must keep such a pair in order.
  ExpectTexts(r, {
                     {"Length(12345)", "5"},
                     {"Length('äb')", "2"},
                     {"Copy('Hallo', 2, 3)", "all"},
                     {"Copy('Hallo', -5, 2)", "Ha"},
                     {"Copy('Hallo', 3)", "llo"},
                     {"Copy('Hallo', 2, -1)", ""},
                     {"Copy('Hallo', 9, 2)", ""},
                     {"Copy(12345, 2, 2)", "23"},
                     {"Pos('l', 'Hallo')", "3"},
                     {"Pos('l', 'Hallo', 4)", "4"},
                     {"Pos('lo', 'Hallo', 5)", "0"},
                     {"Pos('', 'Hallo')", "0"},
                     {"Pos('H', 'Hallo', 0)", "0"},
                     {"Pos('H', 'Hallo', -2)", "0"},
                     {"Pos('o', 'Hallo', 6)", "0"},
                     {"Pos('x', 'Hallo')", "0"},
                     {"Trim('  a b ' + Chr(9) + Chr(13))", "a b"},
                     {"TrimLeft(Chr(1) + ' a ')", "a "},
                     {"TrimRight(' a ' + Chr(10))", " a"},
                     {"UpperCase('äöü straße x')", "ÄÖÜ STRASSE X"},
                     {"AnsiUpperCase('é')", "É"},
                     {"UpCase('abc')", "ABC"},
                     {"LowerCase('ÄÖÜ ABC')", "äöü abc"},
                     {"AnsiLowerCase('É')", "é"},
                     {"StringReplace('a-b-A', 'a', 'x')", "x-b-A"},
                     {"StringReplace('a-b-A', 'a', 'x', True)", "x-b-x"},
                     {"StringReplace('Ärger ärger', 'ä', 'a', True)", "arger arger"},
                     {"StringReplace('abc', '', 'x')", "abc"},
                     {"ReplaceStr('Aa', 'a', 'b')", "Ab"},
                     {"ReplaceText('Aa', 'a', 'b')", "bb"},
                     {"LeftStr('Hallo', 2)", "Ha"},
                     {"LeftStr('Hallo', 99)", "Hallo"},
                     {"LeftStr('Hallo', -1)", ""},
                     {"RightStr('Hallo', 3)", "llo"},
                     {"RightStr('Hallo', 99)", "Hallo"},
                     {"MidStr('Hallo', 2, 2)", "al"},
                     {"MidStr('Hallo', 0, 2)", "Ha"},
                     {"StringOfChar('-', 3)", "---"},
                     {"StringOfChar('x', -1)", ""},
                     {"QuotedStr('it''s')", "'it''s'"},
                     {"QuotedStr('')", "''"},
                     {"SameText('ABC', 'abc')", "True"},
                     {"SameText('Ä', 'ä')", "False"},
                     {"SameStr('a', 'A')", "False"},
                     {"SameStr('a', 'a')", "True"},
                     {"CompareText('b', 'A')", "1"},
                     {"CompareText('abc', 'ABCDE')", "-2"},
                     {"CompareText('x', 'X')", "0"},
                     {"CompareStr('a', 'c')", "-2"},
                     {"CompareStr('a', 'A')", "32"},
                     {"CompareStr('abc', 'ab')", "1"},
                     {"ContainsText('ÄRGER', 'ä')", "True"},
                     {"ContainsText('abc', 'X')", "False"},
                     {"ContainsStr('abc', 'B')", "False"},
                     {"ContainsStr('abc', 'b')", "True"},
                     {"StartsText('ab', 'ABC')", "True"},
                     {"StartsText('abc', 'ab')", "False"},
                     {"EndsText('BC', 'abc')", "True"},
                     {"StartsStr('ab', 'ABC')", "False"},
                     {"StartsStr('AB', 'ABC')", "True"},
                     {"EndsStr('bc', 'abc')", "True"},
                     {"EndsStr('BC', 'abc')", "False"},
                     {"ReverseString('abc')", "cba"},
                     {"ReverseString('a' + Chr($1F600) + 'b')", "b😀a"},
                     {"Chr(65)", "A"},
                     {"Chr($E4)", "ä"},
                     {"Length(Chr($1F600))", "2"},
                     {"Chr($1F600)", "😀"},
                     {"Ord('A')", "65"},
                     {"Ord('ab')", "97"},
                     {"Ord(True)", "1"},
                     {"Ord(7)", "7"},
                 });
  const char *range = "Ungültiger UTF32-Zeichenwert.  Muss >= 0 und <= $10FFFF sein, ausgenommen Ersatzpaarbereiche";
  // The Chr rows sit on the edges: just below 0, both ends of the surrogate range $D800 to $DFFF,
  // and the first value above $10FFFF. StringOfChar wants exactly one character, so two and none
  // are refused alike.
  ExpectErrors(r, {
                      {"StringOfChar('ab', 2)", "StringOfChar: erstes Argument muss ein Zeichen sein."},
                      {"StringOfChar('', 2)", "StringOfChar: erstes Argument muss ein Zeichen sein."},
                      {"Ord('')", "Ord: leere Zeichenkette."},
                      {"Chr(-1)", range},
                      {"Chr($D800)", range},
                      {"Chr($DFFF)", range},
                      {"Chr($110000)", range},
                      {"Copy('abc', 'x')", "\"x\" ist keine Ganzzahl."},
                  });
  // The largest and smallest code points are still valid; Error returns an empty string when
  // nothing is raised.
  EXPECT_EQ(r.Error(U("Chr($10FFFF)")), QString());
  EXPECT_EQ(r.Error(U("Chr(0)")), QString());
}

// Copy on a dynamic array counts from 0, unlike on strings, so Copy(a, 1, 2) takes 11 and 12. A
// start of -3 becomes 0 with the count kept, a start past the end gives an empty array, and a
// count that is too large stops at the last element. The writes to c1 and rc after copying show
// whether the source changes along.
TEST(StdLibStrings, LengthAndCopyOfArrays)
{
  TkpsStdRunner r;
  const char *decl = R"(type TP = record x: Integer; end;
var a, e, c1, c2, c3, c4: array of Integer; rs, rc: array of TP; st: array[5..9] of Integer; n: Integer;)";
  r.Run(U(decl) + U(R"(
begin
  SetLength(a, 4); a[0] := 10; a[1] := 11; a[2] := 12; a[3] := 13;
  c1 := Copy(a, 1, 2);
  c2 := Copy(a, -3, 2);
  c3 := Copy(a, 9);
  c4 := Copy(a, 2, 99);
  c1[0] := 99;                       // a new array, not a view
  SetLength(rs, 1); rs[0].x := 1;
  rc := Copy(rs, 0);
  rc[0].x := 2;                      // records are cloned
  n := Length(e) * 100 + Length(a) * 10 + Length(st);
end.)"));
  // Joins the elements of a global array with commas. An empty array and a value without array
  // data both give an empty string, so the lookup is checked separately; otherwise a misspelt name
  // would pass for an empty array.
  auto text = [&](const char *AExpr) {
    TkpsValue v;
    EXPECT_TRUE(r.Interp->GetGlobal(U(AExpr), v)) << AExpr;
    QStringList parts;
    IkpsArray *arr = v.ArrayData();
    for (int64_t i = 0; arr && i < arr->GetCount(); ++i)
      parts << arr->ItemPtr(i)->AsString();
    return parts.join(QLatin1Char(','));
  };
  EXPECT_EQ(text("c1"), U("99,12"));
  EXPECT_EQ(text("a"), U("10,11,12,13"));
  EXPECT_EQ(text("c2"), U("10,11"));
  EXPECT_EQ(text("c3"), QString());
  EXPECT_EQ(text("c4"), U("12,13"));
  TkpsValue rs, n;
  ASSERT_TRUE(r.Interp->GetGlobal(U("rs"), rs));
  // Field 0 is x, the only field of TP. It must still be 1 after the script set rc[0].x to 2.
  EXPECT_EQ(rs.ArrayData()->ItemPtr(0)->RecordData()->FieldPtr(0)->I, 1);
  ASSERT_TRUE(r.Interp->GetGlobal(U("n"), n));
  // 0 * 100 + 4 * 10 + 5: each length has its own decimal place, so a wrong one can be told from
  // the digit.
  EXPECT_EQ(n.I, 45);
}

// StrToFloat takes a comma or a point as decimal sign but no thousands separator, so '1.234,5' is
// refused. FloatToStr shows at most 15 significant digits, which turns 0.1 + 0.2 into 0,3.
// StrToCurr rounds to the four decimals of Currency: 1,23456 becomes 1.2346. IntToHex treats the
// digit count as a minimum, so -1 keeps all 16 digits. StrToBool takes any number, with nonzero as
// True, even '0,5'.
TEST(StdLibConversions, Routines)
{
  TkpsStdRunner r;
  ExpectTexts(r,
              {
                  {"IntToStr(-42)", "-42"},
                  {"IntToStr('17')", "17"},
                  {"StrToInt(' 42 ')", "42"},
                  {"StrToInt('$FF')", "255"},
                  {"StrToInt('0x10')", "16"},
                  {"StrToInt('-9223372036854775808')", "-9223372036854775808"},
                  {"StrToIntDef(' 42 ', 7)", "42"},
                  {"StrToIntDef('4x2', 7)", "7"},
                  {"StrToIntDef('', 7)", "7"},
                  {"IntToHex(255, 4)", "00FF"},
                  {"IntToHex(4096, 1)", "1000"},
                  {"IntToHex(-1, 2)", "FFFFFFFFFFFFFFFF"},
                  {"IntToHex(0, 0)", "0"},
                  {"FloatToStr(1.5)", "1,5"},
                  {"FloatToStr(-0.25)", "-0,25"},
                  {"FloatToStr(1 / 3)", "0,333333333333333"},
                  {"FloatToStr(0.1 + 0.2)", "0,3"},
                  {"FloatToStr(1E20)", "1E20"},
                  {"FloatToStr(1.5E-7)", "1,5E-7"},
                  {"FloatToStr(7)", "7"},
                  {"CurrToStr(c)", "1234,5"},
                  {"CurrToStr(-0.0001)", "-0,0001"},
                  {"CurrToStr(3)", "3"},
                  {"StrToFloat('1,5')", "1.5"},
                  {"StrToFloat('1.5')", "1.5"},
                  {"StrToFloat(' 2,25 ')", "2.25"},
                  {"StrToFloat('-1E3')", "-1000"},
                  {"StrToFloatDef('abc', 2.5)", "2.5"},
                  {"StrToFloatDef('0,5', 2.5)", "0.5"},
                  {"StrToCurr('1,23456')", "1.2346"},
                  {"StrToCurr('7.5')", "7.5"},
                  {"BoolToStr(True)", "-1"},
                  {"BoolToStr(False)", "0"},
                  {"BoolToStr(True, True)", "True"},
                  {"BoolToStr(False, True)", "False"},
                  {"StrToBool('tRuE')", "True"},
                  {"StrToBool('FALSE')", "False"},
                  {"StrToBool('0')", "False"},
                  {"StrToBool('2')", "True"},
                  {"StrToBool('-1')", "True"},
                  {"StrToBool('0,5')", "True"},
                  {"VarToStr(1.5)", "1.5"},
                  {"VarToStr(True)", "True"},
              },
              "var c: Currency;", "c := 1234.5;");
  // All three results would read "2", so only the kind tells them apart.
  EXPECT_EQ(r.Eval(U("StrToCurr('2')")).Kind, TkpsKind::nkCurr);
  EXPECT_EQ(r.Eval(U("StrToFloat('2')")).Kind, TkpsKind::nkFloat);
  EXPECT_EQ(r.Eval(U("StrToInt('2')")).Kind, TkpsKind::nkInt);
  // Messages quote the input as it was passed, so ' x ' keeps its blanks although surrounding
  // blanks are allowed in a valid number.
  ExpectErrors(r, {
                      {"StrToInt('4a2')", "\"4a2\" ist keine Ganzzahl."},
                      {"StrToInt('1.5')", "\"1.5\" ist keine Ganzzahl."},
                      {"StrToFloat('1.234,5')", "\"1.234,5\" ist keine Zahl."},
                      {"StrToFloat(' x ')", "\" x \" ist keine Zahl."},
                      {"StrToFloat('')", "\"\" ist keine Zahl."},
                      {"StrToCurr('1.234,5')", "\"1.234,5\" ist keine Zahl."},
                      {"StrToBool('ja')", "'ja' ist kein gültiger boolescher Wert"},
                      {"StrToBool('')", "'' ist kein gültiger boolescher Wert"},
                      {"IntToStr(1.5)", "1.5 ist keine Ganzzahl (Round/Trunc verwenden)."},
                  });
}

// Arguments are matched strictly by kind: %f refuses the integer 1 but takes 2.0, and %s refuses
// 42, while %d takes True as 1. Halves are rounded away from zero, so '%.0f' turns 2.5 into 3
// where Round gives 2.
TEST(StdLibConversions, Format)
{
  TkpsStdRunner r;
  // A star takes the width or precision from the argument list before the value: [4, 7] prints 7
  // in a field of four. An index such as %1:s counts from 0. For %e the precision counts all
  // digits of the mantissa, so '%.3e' gives 1,23 and not 1,235. Arguments left over are ignored.
  ExpectTexts(r,
              {
                  {"Format('%d', [True])", "1"},
                  {"Format('%d|%d', [42, -7])", "42|-7"},
                  {"Format('%.3d', [7])", "007"},
                  {"Format('%5d|%-5d|', [7, 8])", "    7|8    |"},
                  {"Format('%u', [12])", "12"},
                  {"Format('%x', [255])", "FF"},
                  {"Format('%x', [-1])", "FFFFFFFFFFFFFFFF"},
                  {"Format('%.2f', [1234.5])", "1234,50"},
                  {"Format('%f', [2.0])", "2,00"},
                  {"Format('%.0f', [2.5])", "3"},
                  {"Format('%n', [1234.5])", "1.234,50"},
                  {"Format('%.1n', [-1234567.25])", "-1.234.567,3"},
                  {"Format('%m', [1234.5])", "1.234,50 €"},
                  {"Format('%m', [-3.0])", "-3,00 €"},
                  {"Format('%m', [c])", "1.234,50 €"},
                  {"Format('%.2f', [c])", "1234,50"},
                  {"Format('%g', [0.5])", "0,5"},
                  {"Format('%e', [1234.5])", "1,23450000000000E+003"},
                  {"Format('%.3e', [1234.5])", "1,23E+003"},
                  {"Format('%s-%s', ['a', 'b'])", "a-b"},
                  {"Format('%.2s', ['abc'])", "ab"},
                  {"Format('%5s|%-5s|', ['ab', 'cd'])", "   ab|cd   |"},
                  {"Format('%1:s %0:s', ['a', 'b'])", "b a"},
                  {"Format('%*d', [4, 7])", "   7"},
                  {"Format('%-*d|', [3, 7])", "7  |"},
                  {"Format('%.*f', [1, 2.25])", "2,3"},
                  {"Format('100%%', [])", "100%"},
                  {"Format('%s', [a])", "(Array, 0 Elemente)"},
                  {"Format('ohne', [1])", "ohne"},
              },
              "var c: Currency; a: array of Integer;", "c := 1234.5;");
  // Two failures are kept apart: a bad or mismatched placeholder, and an argument that is not
  // there. In '%*d' with [4] the star uses up the 4, which leaves nothing to print. A second
  // argument that is no array is refused before either, always with the same example text.
  ExpectErrors(
      r,
      {
          {"Format('%d', [1.5])", "Format: Format '%d' ungültig oder nicht kompatibel mit Argument"},
          {"Format('%s', [42])", "Format: Format '%s' ungültig oder nicht kompatibel mit Argument"},
          {"Format('%f', [1])", "Format: Format '%f' ungültig oder nicht kompatibel mit Argument"},
          {"Format('%d', ['1'])", "Format: Format '%d' ungültig oder nicht kompatibel mit Argument"},
          {"Format('%k', [1])", "Format: Format '%k' ungültig oder nicht kompatibel mit Argument"},
          {"Format('50%', [1])", "Format: Format '50%' ungültig oder nicht kompatibel mit Argument"},
          {"Format('%d %d', [1])", "Format: Kein Argument für Format '%d %d'"},
          {"Format('%s', [])", "Format: Kein Argument für Format '%s'"},
          {"Format('%*d', [4])", "Format: Kein Argument für Format '%*d'"},
          {"Format('%2:d', [1, 2])", "Format: Kein Argument für Format '%2:d'"},
          // the first problem decides: a mismatch before the missing argument
          {"Format('%s %d', [1])", "Format: Format '%s %d' ungültig oder nicht kompatibel mit Argument"},
          {"Format('%d', 5)", "Format: zweites Argument muss ein Array sein, z. B. Format('%d', [X])."},
          {"Format('%s', 'a')", "Format: zweites Argument muss ein Array sein, z. B. Format('%d', [X])."},
      });
}

// In a picture the comma asks for grouping and the point marks the decimals, whatever the
// settings; the output then uses the German signs, so '#,##0.00' turns 1234.5 into 1.234,50.
// Halves go away from zero: 0.125 gives 0,13 and -0.125 gives -0,13.
TEST(StdLibConversions, FloatPictures)
{
  TkpsStdRunner r;
  // Sections stand for positive, negative and zero. A negative section prints the value without
  // its sign, so -2 becomes (2,00); if it is empty, the first section is used with a minus. A '#'
  // drops a digit that isn't needed, hence ",5" for 0.5. E+ always writes the exponent's sign and
  // e- only a negative one. An empty picture gives the plain number.
  ExpectTexts(r,
              {
                  {"FormatFloat('#,##0.00', 1234.5)", "1.234,50"},
                  {"FormatFloat('#,##0.00', 1234567.891)", "1.234.567,89"},
                  {"FormatFloat('0.00', 0.125)", "0,13"},
                  {"FormatFloat('0.00', -0.125)", "-0,13"},
                  {"FormatFloat('0.0', 0.25)", "0,3"},
                  {"FormatFloat('#.##', 0.5)", ",5"},
                  {"FormatFloat('000', 7)", "007"},
                  {"FormatFloat('0.00;(0.00);null', -2)", "(2,00)"},
                  {"FormatFloat('0.00;(0.00);null', 0)", "null"},
                  {"FormatFloat('0.00;;null', -2)", "-2,00"},
                  {"FormatFloat('0.00E+00', 12345)", "1,23E+04"},
                  {"FormatFloat('0.0e-0', 0.00125)", "1,3e-3"},
                  {"FormatFloat('\"Nr. \"0', 5)", "Nr. 5"},
                  {"FormatFloat('0 ''kg''', 5)", "5 kg"},
                  {"FormatFloat('', 1.5)", "1,5"},
                  {"FormatFloat('0.00', '2.5')", "2,50"},
                  {"FormatCurr('#,##0.00', c)", "1.234,50"},
                  {"FormatCurr('0.0000', c)", "1234,5000"},
                  {"FormatCurr('0', 2.5)", "3"},
                  {"FormatCurr('', c)", "1234,5"},
              },
              "var c: Currency;", "c := 1234.5;");
}
