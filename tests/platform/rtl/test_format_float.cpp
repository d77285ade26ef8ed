// FormatFloat, FloatToStr(F), CurrToStr(F) and FormatCurr against the platform's results.
#include "platform/rtl/SysUtils.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Expected texts use a decimal comma and a point for thousands, whatever the process default is at
// that moment.
const TFormatSettings &DeFormatFloat() { return GermanFormatSettings(); }

// One pattern with its results; Expected[i] is the text for the i-th entry of the value list in
// the table test.
struct TFmtRow {
  const char *Format;
  std::vector<const char *> Expected;
};

} // namespace

TEST(FormatFloat, PatternTable)
{
  // The values are picked for their edges: 0.5, 2.5, 0.005 and 0.125 are halves at some digit
  // count, 999.9999 carries into a fourth integer digit, and 1E-7 vanishes in most patterns.
  const std::vector<double> values = {1234, -1234, 0.5, 0, 1234567.891, 0.005, -0.5, 2.5, 0.125, 999.9999, 1E-7};
  // Semicolons separate the sections for positive, negative and zero values. 0 forces a digit and
  // # shows one only if needed, so 0.5 under #.## is ",5" and zero is empty. A comma anywhere
  // turns on grouping, as in ",0". Literal text stays between the digits, so 00-00 turns 1234 into
  // 12-34. A percent sign is plain text and does not multiply by 100.
  const std::vector<TFmtRow> rows = {
      {"0", {"1234", "-1234", "1", "0", "1234568", "0", "-1", "3", "0", "1000", "0"}},
      {"0.00", {"1234,00", "-1234,00", "0,50", "0,00", "1234567,89", "0,01", "-0,50", "2,50", "0,13", "1000,00", "0,00"}},
      {"#.##", {"1234", "-1234", ",5", "", "1234567,89", ",01", "-,5", "2,5", ",13", "1000", ""}},
      {"#,##0.00", {"1.234,00", "-1.234,00", "0,50", "0,00", "1.234.567,89", "0,01", "-0,50", "2,50", "0,13", "1.000,00", "0,00"}},
      {"#,##0.00;(#,##0.00)", {"1.234,00", "(1.234,00)", "0,50", "0,00", "1.234.567,89", "0,01", "(0,50)", "2,50", "0,13", "1.000,00", "0,00"}},
      // An empty negative section falls back to the first one with a minus sign.
      {"#,##0.00;;Null", {"1.234,00", "-1.234,00", "0,50", "Null", "1.234.567,89", "0,01", "-0,50", "2,50", "0,13", "1.000,00", "Null"}},
      {"0.000E+00", {"1,234E+03", "-1,234E+03", "5,000E-01", "0,000E+00", "1,235E+06", "5,000E-03", "-5,000E-01", "2,500E+00", "1,250E-01", "1,000E+03", "1,000E-07"}},
      {"#.###E-0", {"1,234E3", "-1,234E3", "5E-1", "0E0", "1,235E6", "5E-3", "-5E-1", "2,5E0", "1,25E-1", "1E3", "1E-7"}},
      {"00000", {"01234", "-01234", "00001", "00000", "1234568", "00000", "-00001", "00003", "00000", "01000", "00000"}},
      {"#,##0.###", {"1.234", "-1.234", "0,5", "0", "1.234.567,891", "0,005", "-0,5", "2,5", "0,125", "1.000", "0"}},
      {"0.0#", {"1234,0", "-1234,0", "0,5", "0,0", "1234567,89", "0,01", "-0,5", "2,5", "0,13", "1000,0", "0,0"}},
      {"\"Wert: \"0.00 'EUR'", {"Wert: 1234,00 EUR", "-Wert: 1234,00 EUR", "Wert: 0,50 EUR", "Wert: 0,00 EUR", "Wert: 1234567,89 EUR", "Wert: 0,01 EUR", "-Wert: 0,50 EUR", "Wert: 2,50 EUR", "Wert: 0,13 EUR", "Wert: 1000,00 EUR", "Wert: 0,00 EUR"}},
      {"000.0", {"1234,0", "-1234,0", "000,5", "000,0", "1234567,9", "000,0", "-000,5", "002,5", "000,1", "1000,0", "000,0"}},
      {"#", {"1234", "-1234", "1", "", "1234568", "", "-1", "3", "", "1000", ""}},
      {",0", {"1.234", "-1.234", "1", "0", "1.234.568", "0", "-1", "3", "0", "1.000", "0"}},
      {"0.00%", {"1234,00%", "-1234,00%", "0,50%", "0,00%", "1234567,89%", "0,01%", "-0,50%", "2,50%", "0,13%", "1000,00%", "0,00%"}},
      // Values that round to zero take the zero section.
      {"#,##0;-#,##0;-", {"1.234", "-1.234", "1", "-", "1.234.568", "-", "-1", "3", "-", "1.000", "-"}},
      {"0.0000000000", {"1234,0000000000", "-1234,0000000000", "0,5000000000", "0,0000000000", "1234567,8910000000", "0,0050000000", "-0,5000000000", "2,5000000000", "0,1250000000", "999,9999000000", "0,0000001000"}},
      {"00-00", {"12-34", "-12-34", "00-01", "00-00", "12345-68", "00-00", "-00-01", "00-03", "00-00", "10-00", "00-00"}},
      {".00", {"1234,00", "-1234,00", ",50", ",00", "1234567,89", ",01", "-,50", "2,50", ",13", "1000,00", ",00"}},
  };
  for (const TFmtRow &row : rows) {
    // The lengths are compared before the inner loop, which would otherwise read past the end of a
    // short row.
    ASSERT_EQ(row.Expected.size(), values.size()) << row.Format;
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(FormatFloat(QString::fromUtf8(row.Format), values[i], DeFormatFloat()), QString::fromUtf8(row.Expected[i]))
          << "format " << row.Format << " value " << values[i];
  }
}

TEST(FormatFloat, RoundsHalfAwayFromZeroOnTheShownDigits)
{
  // 1.005 is stored as 1.00499999999999989...; the fifteen significant digits the user
  // sees end in 5, and that is what gets rounded.
  EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), 1.005, DeFormatFloat()), QStringLiteral("1,01"));
  // Rounding works on the magnitude, so the negative value mirrors the positive one.
  EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), -1.005, DeFormatFloat()), QStringLiteral("-1,01"));
  // 2.675 is stored slightly below its decimal value too; rounding the binary value directly would
  // give 2,67.
  EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), 2.675, DeFormatFloat()), QStringLiteral("2,68"));
  EXPECT_EQ(FormatFloat(QStringLiteral("0"), -2.5, DeFormatFloat()), QStringLiteral("-3"));
  EXPECT_EQ(FormatFloat(QStringLiteral("0.0"), 0.05, DeFormatFloat()), QStringLiteral("0,1"));
  // The carry runs through all the nines and adds an integer digit, so grouping has to be worked
  // out after rounding.
  EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 999999.995, DeFormatFloat()), QStringLiteral("1.000.000,00"));
  // Digits are first cut to fifteen, then to the requested count: ...114999999999 is ...115.
  EXPECT_EQ(FloatToStrF(400974.11499999999, TFloatFormat::ffExponent, 8, 2, DeFormatFloat()), QStringLiteral("4,0097412E+05"));
  // Fifteen digits turn the value into 176.415, or 1.76415E+02. Four decimals then end on a half,
  // which rounds up to 1,7642.
  EXPECT_EQ(FormatFloat(QStringLiteral("0.00##E+00"), 176.41499999999999, DeFormatFloat()), QStringLiteral("1,7642E+02"));
  // A negative value rounding to zero never shows "-0".
  EXPECT_EQ(FloatToStrF(-0.001, TFloatFormat::ffFixed, 15, 2, DeFormatFloat()), QStringLiteral("0,00"));
  EXPECT_EQ(Format(QStringLiteral("%.1f"), {-0.04}, DeFormatFloat()), QStringLiteral("0,0"));
  EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), -0.001, DeFormatFloat()), QStringLiteral("0,00"));
  // The section is chosen by the rounded value: -0.001 becomes zero and so uses the first section,
  // without the brackets of the negative one.
  EXPECT_EQ(FormatFloat(QStringLiteral("0.00;(0.00)"), -0.001, DeFormatFloat()), QStringLiteral("0,00"));
}

// Patterns come from stored report designs: placeholders after the exponent once read past the
// end of the digits.
TEST(FormatFloat, PlaceholdersAfterTheExponentShowNothing)
{
  // Placeholders behind the exponent print nothing, but literal characters there remain, such as
  // the blank in the fourth pattern. With no placeholder before the E, no digit stands before the
  // decimal point, so 1234.5678 counts as 0.12345678 times 10^4 and the exponent is 4 instead of
  // 3.
  const struct {
    const char *Muster, *Erwartet;
  } faelle[] = {{"E+0#", "E+4"}, {"0E+0#0", "1E+3"}, {"0E+00;0E-0#", "1E+03"}, {"#E+0 #0", "1E+3 "},
                {"0.0E+00#", "1,2E+03"}, {"E-0.#", "E4,"}};
  for (const auto &f : faelle)
    EXPECT_EQ(FormatFloat(QString::fromLatin1(f.Muster), 1234.5678, DeFormatFloat()), QString::fromLatin1(f.Erwartet)) << f.Muster;
}

TEST(FormatFloat, SettingsSpecialValuesAndEmptyPattern)
{
  const TFormatSettings &inv = InvariantFormatSettings();
  EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234567.5, inv), QStringLiteral("1,234,567.50"));
  // An empty pattern falls back to the general format that FloatToStr uses.
  EXPECT_EQ(FormatFloat(QString(), 1.5, DeFormatFloat()), QStringLiteral("1,5"));
  // NaN and the infinities have no digits to place, so the pattern is ignored and fixed words are
  // returned.
  EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), std::numeric_limits<double>::quiet_NaN(), DeFormatFloat()), QStringLiteral("NAN"));
  EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), -std::numeric_limits<double>::infinity(), DeFormatFloat()), QStringLiteral("-INF"));
  // A number this large is not spread over the pattern but shown in the general format.
  EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), 1e300, DeFormatFloat()), QStringLiteral("1E300"));
  // The process default is German, and the setter changes what the short overloads use.
  EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5), QStringLiteral("1.234,50"));
  // The setting is shared by the whole process. Results are therefore gathered first and the
  // German default is put back before anything is compared, so later tests find it unchanged.
  SetFormatSettings(inv);
  const QString invariantText = FloatToStr(1234.5) + QLatin1Char('|') + Format(QStringLiteral("%n"), {1234.5}) +
                                QLatin1Char('|') + DateToStr(EncodeDate(2026, 3, 5));
  double parsed = 0;
  // Parsing follows the same default: "2.5" is read with a decimal point while the invariant
  // settings are active.
  const bool parsedOk = TryStrToFloat(QStringLiteral("2.5"), parsed);
  SetFormatSettings(GermanFormatSettings());
  EXPECT_EQ(invariantText, QStringLiteral("1234.5|1,234.50|03/05/2026"));
  EXPECT_TRUE(parsedOk);
  EXPECT_EQ(parsed, 2.5);
  EXPECT_EQ(FloatToStr(1234.5), QStringLiteral("1234,5"));
}

TEST(FloatToStr, GeneralFormat)
{
  // Fifteen significant digits are kept, so 0.1 + 0.2 shows as 0,3. Plain notation ends at fifteen
  // integer digits, which makes 1e15 an exponent form, and at the small end 0.0001 is still plain
  // while 0.00001 is not. Negative zero loses its sign, and 5e-324, the smallest double, shows the
  // digits of its stored value.
  const std::vector<std::pair<double, const char *>> cases = {
      {0, "0"}, {1, "1"}, {-1, "-1"}, {0.1, "0,1"}, {1.5, "1,5"}, {123.456, "123,456"}, {-0.000123, "-0,000123"},
      {1e-4, "0,0001"}, {1e-5, "1E-5"}, {-1.5e-7, "-1,5E-7"}, {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1,23456789012346E15"}, {1e15, "1E15"}, {0.1 + 0.2, "0,3"}, {100, "100"},
      {3.14159265358979, "3,14159265358979"}, {2.384185791015625E-7, "2,38418579101563E-7"}, {-0.0, "0"},
      {1e20, "1E20"}, {1.7976931348623157e308, "1,79769313486232E308"}, {5e-324, "4,94065645841247E-324"}};
  for (const auto &c : cases)
    EXPECT_EQ(FloatToStr(c.first, DeFormatFloat()), QString::fromUtf8(c.second)) << c.first;
  EXPECT_EQ(FloatToStr(1234.5, InvariantFormatSettings()), QStringLiteral("1234.5"));
}

TEST(FloatToStrF, AllFormats)
{
  const std::vector<double> v = {0, 1, -1, 0.1, 1.5, 123.456, -0.000123, 1e-4, 123456789012345.0, 1e15, 3.14159265358979};
  struct TRow {
    TFloatFormat Format;
    // Precision is the number of significant digits. Digits means decimals for the fixed, number
    // and currency formats, but the least number of exponent digits for ffExponent: 2 gives E+00
    // and 0 gives E+0.
    int Precision, Digits;
    std::vector<const char *> Expected;
  };
  // 1e15 has sixteen integer digits, more than a precision of 15 can show, so fixed, number and
  // currency all fall back to 1E15, even without the currency sign. With a precision of 1, 1.5
  // becomes 2E+0 and 123.456 becomes 1E+2.
  const std::vector<TRow> rows = {
      {TFloatFormat::ffFixed, 15, 2, {"0,00", "1,00", "-1,00", "0,10", "1,50", "123,46", "0,00", "0,00", "123456789012345,00", "1E15", "3,14"}},
      {TFloatFormat::ffNumber, 15, 3, {"0,000", "1,000", "-1,000", "0,100", "1,500", "123,456", "0,000", "0,000", "123.456.789.012.345,000", "1E15", "3,142"}},
      {TFloatFormat::ffCurrency, 15, 2, {"0,00 €", "1,00 €", "-1,00 €", "0,10 €", "1,50 €", "123,46 €", "0,00 €", "0,00 €", "123.456.789.012.345,00 €", "1E15", "3,14 €"}},
      {TFloatFormat::ffExponent, 6, 2, {"0,00000E+00", "1,00000E+00", "-1,00000E+00", "1,00000E-01", "1,50000E+00", "1,23456E+02", "-1,23000E-04", "1,00000E-04", "1,23457E+14", "1,00000E+15", "3,14159E+00"}},
      {TFloatFormat::ffGeneral, 4, 2, {"0", "1", "-1", "0,1", "1,5", "123,5", "-0,000123", "0,0001", "1,235E14", "1E15", "3,142"}},
      {TFloatFormat::ffExponent, 1, 0, {"0E+0", "1E+0", "-1E+0", "1E-1", "2E+0", "1E+2", "-1E-4", "1E-4", "1E+14", "1E+15", "3E+0"}},
  };
  for (const TRow &row : rows)
    for (size_t i = 0; i < v.size(); ++i)
      EXPECT_EQ(FloatToStrF(v[i], row.Format, row.Precision, row.Digits, DeFormatFloat()), QString::fromUtf8(row.Expected[i]))
          << int(row.Format) << " " << v[i];
}

TEST(FloatToStrF, CurrencyLayouts)
{
  // A copy is changed here, so the shared invariant settings keep their own currency sign and
  // layouts.
  TFormatSettings s = InvariantFormatSettings();
  s.CurrencyString = QStringLiteral("$");
  // The array index is the CurrencyFormat value: 0 and 1 put the sign before or after the amount,
  // 2 and 3 do the same with a blank between.
  const char *positive[] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  for (int f = 0; f < 4; ++f) {
    s.CurrencyFormat = static_cast<uint8_t>(f);
    EXPECT_EQ(FloatToStrF(1.5, TFloatFormat::ffCurrency, 15, 2, s), QString::fromUtf8(positive[f])) << f;
  }
  // The index is the NegCurrFormat value, 0 to 15. It fixes the place of the minus or brackets,
  // the sign and the blank together, independently of the positive layout: 0 gives ($1.50) and 8
  // gives -1.50 $.
  const char *negative[] = {"($1.50)", "-$1.50", "$-1.50", "$1.50-", "(1.50$)", "-1.50$", "1.50-$", "1.50$-",
                            "-1.50 $", "-$ 1.50", "1.50 $-", "$ 1.50-", "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
  for (int f = 0; f < 16; ++f) {
    s.NegCurrFormat = static_cast<uint8_t>(f);
    EXPECT_EQ(FloatToStrF(-1.5, TFloatFormat::ffCurrency, 15, 2, s), QString::fromUtf8(negative[f])) << f;
  }
  EXPECT_EQ(FloatToStrF(-1234.567, TFloatFormat::ffCurrency, 15, 2, DeFormatFloat()), QStringLiteral("-1.234,57 €"));
}

TEST(CurrToStr, ExactDigits)
{
  EXPECT_EQ(CurrToStr(TCurrency(1234.5678), DeFormatFloat()), QStringLiteral("1234,5678"));
  // One raw unit is 0.0001, the smallest step a TCurrency can hold.
  EXPECT_EQ(CurrToStr(TCurrency::FromRaw(-1), DeFormatFloat()), QStringLiteral("-0,0001"));
  // The limits are those of a signed 64-bit integer divided by 10000. Their nineteen digits exceed
  // what a double can hold, so the text must be made from the integer.
  EXPECT_EQ(CurrToStr(TCurrency::MaxValue(), DeFormatFloat()), QStringLiteral("922337203685477,5807"));
  // The magnitude of the minimum does not fit a signed 64-bit integer, so simply negating the raw
  // value would overflow.
  EXPECT_EQ(CurrToStr(TCurrency::MinValue(), DeFormatFloat()), QStringLiteral("-922337203685477,5808"));
  EXPECT_EQ(CurrToStr(TCurrency(), DeFormatFloat()), QStringLiteral("0"));
  EXPECT_EQ(CurrToStrF(TCurrency(12.5), TFloatFormat::ffCurrency, 2, DeFormatFloat()), QStringLiteral("12,50 €"));
  EXPECT_EQ(CurrToStrF(TCurrency(-12.5), TFloatFormat::ffCurrency, 2, DeFormatFloat()), QStringLiteral("-12,50 €"));
  EXPECT_EQ(CurrToStrF(TCurrency(12.5), TFloatFormat::ffNumber, 4, DeFormatFloat()), QStringLiteral("12,5000"));
  // The last two digits are rounded, not cut: ,5807 becomes ,58 with all integer digits intact.
  EXPECT_EQ(CurrToStrF(TCurrency::MaxValue(), TFloatFormat::ffNumber, 2, DeFormatFloat()), QStringLiteral("922.337.203.685.477,58"));
  // Currency digits are exact: .565 and .575 both round half away from zero.
  EXPECT_EQ(FormatCurr(QStringLiteral("#,##0.00"), TCurrency::FromRaw(12345650), DeFormatFloat()), QStringLiteral("1.234,57"));
  // Rounding to the even digit would give the same text here but 1.234,56 for the value above, so
  // the two lines together tell the rules apart.
  EXPECT_EQ(FormatCurr(QStringLiteral("#,##0.00"), TCurrency::FromRaw(12345750), DeFormatFloat()), QStringLiteral("1.234,58"));
  EXPECT_EQ(FormatCurr(QStringLiteral("#,##0.00"), TCurrency::FromRaw(-12345750), DeFormatFloat()), QStringLiteral("-1.234,58"));
}
