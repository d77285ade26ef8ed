// StrToInt/StrToFloat/StrToCurr and the string helpers.
#include "platform/rtl/SysUtils.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Gives the tests below the German settings to pass in explicitly: with them the decimal separator
// is a comma, so "1,5" reads as 1.5 and "1.5" is refused.
const TFormatSettings &DeFormatParse() { return GermanFormatSettings(); }

} // namespace

TEST(StrToInt, AcceptedForms)
{
  // Three hex prefixes are accepted, "$", "0x" and "X", and a sign may stand in front. Hex digits
  // fill the 32 bits as they stand, so "$FFFFFFFF" is -1 and "$80000000" is INT32_MIN, while the
  // decimal 2147483648 with the same bits is out of range. Leading blanks are skipped.
  const std::vector<std::pair<const char *, int32_t>> ok = {
      {"0", 0},           {"42", 42},          {"-42", -42},        {"+7", 7},       {"  12", 12},
      {"$1F", 31},        {"0x1f", 31},        {"X10", 16},         {"-$10", -16},   {"$FFFFFFFF", -1},
      {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"007", 7}, {"$80000000", INT32_MIN}};
  for (const auto &c : ok)
    EXPECT_EQ(StrToInt(QString::fromLatin1(c.first)), c.second) << c.first;
  // A trailing blank and a leading tab are refused although leading blanks pass. "$100000000" is
  // 2^32 and needs a 33rd bit; "+", "$" and "0x" have no digits after the sign or prefix.
  for (const char *bad : {"", " ", "12 ", "1.5", "1,5", "abc", "2147483648", "-2147483649", "$100000000", "--1",
                          "+", "$", "0x", "1e3", "\t1", "12a"}) {
    // 99 is a marker: a failed parse has to leave the caller's variable untouched.
    int32_t v = 99;
    EXPECT_FALSE(TryStrToInt(QString::fromLatin1(bad), v)) << bad;
    EXPECT_EQ(v, 99) << bad;
  }
  try {
    StrToInt(QStringLiteral("2147483648"));
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("'2147483648' is not a valid integer value"));
  }
  EXPECT_EQ(StrToIntDef(QStringLiteral("x"), -3), -3);
}

TEST(StrToInt, SixtyFourBitAndUnsigned)
{
  EXPECT_EQ(StrToInt64(QStringLiteral("9223372036854775807")), INT64_MAX);
  EXPECT_EQ(StrToInt64(QStringLiteral("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(StrToInt64(QStringLiteral("$FFFFFFFFFFFFFFFF")), -1);
  // 4294967296 is 2^32, whose low 32 bits are zero, so a result cut to 32 bits would show up as 0.
  EXPECT_EQ(StrToInt64(QStringLiteral("4294967296")), int64_t(4294967296));
  EXPECT_THROW(StrToInt64(QStringLiteral("9223372036854775808")), EConvertError);
  EXPECT_EQ(StrToInt64Def(QStringLiteral(""), 5), 5);
  EXPECT_EQ(StrToUInt64(QStringLiteral("18446744073709551615")), UINT64_MAX);
  uint64_t u;
  EXPECT_FALSE(TryStrToUInt64(QStringLiteral("18446744073709551616"), u));
  EXPECT_FALSE(TryStrToUInt64(QStringLiteral("-1"), u));
}

TEST(IntToStr, DecimalAndHex)
{
  EXPECT_EQ(IntToStr(-42), QStringLiteral("-42"));
  EXPECT_EQ(IntToStr(INT64_MIN), QStringLiteral("-9223372036854775808"));
  EXPECT_EQ(IntToStr(UINT64_MAX), QStringLiteral("18446744073709551615"));
  EXPECT_EQ(IntToStr(size_t(12)), QStringLiteral("12"));
  EXPECT_EQ(IntToHex(255, 4), QStringLiteral("00FF"));
  // The digit count is a minimum and does not cut. A negative value shows all the bits of its
  // argument type: int gives eight digits, int64_t sixteen and int16_t four, although 4, 2 and 0
  // are asked for.
  EXPECT_EQ(IntToHex(-1, 4), QStringLiteral("FFFFFFFF"));
  EXPECT_EQ(IntToHex(int64_t(-1), 2), QStringLiteral("FFFFFFFFFFFFFFFF"));
  EXPECT_EQ(IntToHex(uint8_t(10)), QStringLiteral("0A"));
  EXPECT_EQ(IntToHex(0x1234, 2), QStringLiteral("1234"));
  EXPECT_EQ(IntToHex(int16_t(-2), 0), QStringLiteral("FFFE"));
  EXPECT_EQ(BoolToStr(true), QStringLiteral("-1"));
  EXPECT_EQ(BoolToStr(false, true), QStringLiteral("False"));
  EXPECT_TRUE(StrToBool(QStringLiteral("true")));
  EXPECT_TRUE(StrToBool(QStringLiteral("-1")));
  EXPECT_FALSE(StrToBool(QStringLiteral("0")));
  EXPECT_THROW(StrToBool(QStringLiteral("ja")), EConvertError);
}

TEST(StrToFloat, GermanAndInvariantText)
{
  struct TCase {
    const char *Text;
    double Expected;
  };
  // Blanks at either end are allowed here, unlike in StrToInt, which refuses a trailing one. One
  // side of the separator may be empty (",5", "5,") but not both. "1e-400" is below the smallest
  // double and becomes 0 without an error.
  const std::vector<TCase> de = {
      {"1,5", 1.5},     {"-1,5", -1.5},   {" 1,5 ", 1.5},   {"+0,25", 0.25}, {",5", 0.5},    {"5,", 5.0},
      {"1E3", 1000.0},  {"1,5e-3", 0.0015}, {"-2,5E+2", -250.0}, {"0", 0.0}, {"123456789012345678", 123456789012345678.0},
      {"0,1", 0.1},     {"1e-400", 0.0},  {"000,000", 0.0}};
  for (const TCase &c : de)
    EXPECT_EQ(StrToFloat(QString::fromLatin1(c.Text), DeFormatParse()), c.Expected) << c.Text;
  // The thousands point is refused even where it is well placed ("1.234,5"). Overflow fails,
  // unlike underflow: "1e400" gives no value.
  for (const char *bad : {"", " ", "1.5", "1.234,5", "1,5,", "abc", "1e", "1e+", "--1", "1,5x", "e3", ",", "1e400", "NaN", "INF"}) {
    double v = 9;
    EXPECT_FALSE(TryStrToFloat(QString::fromLatin1(bad), v, DeFormatParse())) << bad;
    EXPECT_EQ(v, 9) << bad;
  }
  EXPECT_EQ(StrToFloat(QStringLiteral("1.5"), InvariantFormatSettings()), 1.5);
  double v;
  EXPECT_FALSE(TryStrToFloat(QStringLiteral("1,5"), v, InvariantFormatSettings()));
  EXPECT_EQ(StrToFloat(QStringLiteral("2,5")), 2.5); // German by default
  try {
    StrToFloat(QStringLiteral("1.5"), DeFormatParse());
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("'1.5' is not a valid floating point value"));
  }
  EXPECT_EQ(StrToFloatDef(QStringLiteral("x"), 4.5, DeFormatParse()), 4.5);
  // Values with up to fifteen significant digits read back from their text unchanged.
  for (double d : {0.1, 123456.789, -9.87654321e-7, 1e300, 0.333333333333333})
    EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(d, DeFormatParse()), DeFormatParse()), d) << d;
}

TEST(StrToCurr, ExactAndRange)
{
  // Raw() counts ten-thousandths: "12,5" is 125000. Exact halves go to the even neighbour:
  // "0,00005" is 0.5 and gives 0, "0,00015" is 1.5 and gives 2, "1,23455" is 12345.5 and gives
  // 12346. The rounding has to see every digit, as "0,00005000000000000000001" lies just above the
  // half and gives 1.
  const std::vector<std::pair<const char *, int64_t>> ok = {
      {"0,00005", 0},  {"0,00015", 2},  {"1,23455", 12346}, {"-1,23455", -12346}, {"1,234549999", 12345},
      {"12,5", 125000}, {"1E2", 1000000}, {"922337203685477,5807", INT64_MAX}, {"-922337203685477,5808", INT64_MIN},
      {"0,000049999999999999999999", 0}, {"0,00005000000000000000001", 1}, {"0E400", 0}};
  for (const auto &c : ok)
    EXPECT_EQ(StrToCurr(QString::fromLatin1(c.first), DeFormatParse()).Raw(), c.second) << c.first;
  // The first two lie one ten-thousandth outside the int64_t range of Raw(), one on either side.
  for (const char *bad : {"922337203685477,5808", "-922337203685477,5809", "1E20", "abc", "", "1.5"}) {
    TCurrency c;
    EXPECT_FALSE(TryStrToCurr(QString::fromLatin1(bad), c, DeFormatParse())) << bad;
  }
  EXPECT_THROW(StrToCurr(QStringLiteral("x")), EConvertError);
  EXPECT_EQ(StrToCurrDef(QStringLiteral("x"), TCurrency(3), DeFormatParse()), TCurrency(3));
}

TEST(Strings, TrimCaseAndCompare)
{
  // Trim takes blanks and control characters such as \x01, but U+00A0, the no-break space, stays.
  EXPECT_EQ(Trim(QStringLiteral(" \t\r\n abc \x01")), QStringLiteral("abc"));
  EXPECT_EQ(Trim(QString(QChar(0x00A0)) + QStringLiteral("x")), QString(QChar(0x00A0)) + QStringLiteral("x"));
  EXPECT_EQ(TrimLeft(QStringLiteral("  a ")), QStringLiteral("a "));
  EXPECT_EQ(TrimRight(QStringLiteral("  a ")), QStringLiteral("  a"));
  EXPECT_EQ(Trim(QStringLiteral("   ")), QString());
  // The plain functions change ASCII letters only; the Ansi ones fold umlauts as well.
  EXPECT_EQ(UpperCase(QStringLiteral("abcäß")), QStringLiteral("ABCäß"));
  EXPECT_EQ(LowerCase(QStringLiteral("ABCÄ")), QStringLiteral("abcÄ"));
  EXPECT_EQ(AnsiUpperCase(QStringLiteral("abcä")), QStringLiteral("ABCÄ"));
  EXPECT_EQ(AnsiLowerCase(QStringLiteral("ÄÖÜ")), QStringLiteral("äöü"));
  EXPECT_TRUE(SameText(QStringLiteral("Abc"), QStringLiteral("aBC")));
  EXPECT_FALSE(SameText(QStringLiteral("Ä"), QStringLiteral("ä")));
  EXPECT_TRUE(AnsiSameText(QStringLiteral("Ä"), QStringLiteral("ä")));
  EXPECT_EQ(CompareText(QStringLiteral("abc"), QStringLiteral("ABC")), 0);
  EXPECT_LT(CompareText(QStringLiteral("abc"), QStringLiteral("abd")), 0);
  EXPECT_GT(CompareText(QStringLiteral("abcd"), QStringLiteral("ABC")), 0);
  // Letters fold to upper case before comparing: "a" becomes "A", which sorts before "_".
  EXPECT_LT(CompareText(QStringLiteral("a"), QStringLiteral("_")), 0);
  // No folding here: "B" (0x42) sorts before "a" (0x61) by its code.
  EXPECT_LT(CompareStr(QStringLiteral("B"), QStringLiteral("a")), 0);
  EXPECT_EQ(AnsiCompareText(QStringLiteral("äpfel"), QStringLiteral("ÄPFEL")), 0);
  EXPECT_NE(AnsiCompareStr(QStringLiteral("a"), QStringLiteral("A")), 0);
}

TEST(Strings, QuotingReplacingAndPositions)
{
  EXPECT_EQ(QuotedStr(QStringLiteral("O'Neil")), QStringLiteral("'O''Neil'"));
  EXPECT_EQ(AnsiQuotedStr(QStringLiteral("a\"b"), QLatin1Char('"')), QStringLiteral("\"a\"\"b\""));
  EXPECT_EQ(AnsiDequotedStr(QStringLiteral("'O''Neil'"), QLatin1Char('\'')), QStringLiteral("O'Neil"));
  EXPECT_EQ(AnsiDequotedStr(QStringLiteral("plain"), QLatin1Char('\'')), QStringLiteral("plain"));
  // Without a closing quote the text is not a quoted string and comes back unchanged, opening
  // quote included.
  EXPECT_EQ(AnsiDequotedStr(QStringLiteral("'open"), QLatin1Char('\'')), QStringLiteral("'open"));
  const QString s = QStringLiteral("Aa-aA-aa");
  // Without flags only the last "aa" fits; once case is ignored, the first match is "Aa" at the
  // start.
  EXPECT_EQ(StringReplace(s, QStringLiteral("aa"), QStringLiteral("x"), {}), QStringLiteral("Aa-aA-x"));
  EXPECT_EQ(StringReplace(s, QStringLiteral("aa"), QStringLiteral("x"), TReplaceFlag::rfIgnoreCase), QStringLiteral("x-aA-aa"));
  EXPECT_EQ(StringReplace(s, QStringLiteral("aa"), QStringLiteral("x"), TReplaceFlag::rfReplaceAll | TReplaceFlag::rfIgnoreCase),
            QStringLiteral("x-x-x"));
  EXPECT_EQ(StringReplace(s, QString(), QStringLiteral("x"), TReplaceFlag::rfReplaceAll), s);
  // Inserted text is not searched again, or this would not end: three "a" give six.
  EXPECT_EQ(StringReplace(QStringLiteral("aaa"), QStringLiteral("a"), QStringLiteral("aa"), TReplaceFlag::rfReplaceAll), QStringLiteral("aaaaaa"));
  // Positions count from 1, for the start argument too, and the result counts from the start of
  // the string, not from where the search began. 0 means not found.
  EXPECT_EQ(Pos(QStringLiteral("b"), QStringLiteral("abcb")), 2);
  EXPECT_EQ(Pos(QStringLiteral("b"), QStringLiteral("abcb"), 3), 4);
  EXPECT_EQ(Pos(QStringLiteral("x"), QStringLiteral("abc")), 0);
  EXPECT_EQ(Pos(QString(), QStringLiteral("abc")), 0);
  EXPECT_EQ(Copy(QStringLiteral("abcdef"), 2, 3), QStringLiteral("bcd"));
  // A start of 0 is treated as 1 without shortening the count; a count that reaches past the end
  // takes the rest.
  EXPECT_EQ(Copy(QStringLiteral("abcdef"), 0, 2), QStringLiteral("ab"));
  EXPECT_EQ(Copy(QStringLiteral("abcdef"), 5, 99), QStringLiteral("ef"));
  EXPECT_EQ(Copy(QStringLiteral("abcdef"), 7, 1), QString());
}
