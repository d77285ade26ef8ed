// Report values: conversions, texts, comparison and display formats.
#include "report/model/kivReport.Core.Expressions.h"

#include "platform/rtl/SysUtils.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace kivReport;

namespace {
// Pins how a report value converts between its kinds, becomes text, compares with another value
// and is displayed through a format string. Dec and Str build most of the inputs: Dec parses with
// invariant settings, so decimals are written here with a point, while the expected texts show the
// German comma. Conversions that cannot succeed must end in EkrExpressionError. The tests share no
// values and can run in any order.
TkrValue Dec(const char *AText) { return TkrValue::FromDecimal(StrToCurr(QString::fromLatin1(AText), InvariantFormatSettings())); }
TkrValue Str(const char *AText) { return TkrValue::FromString(QString::fromUtf8(AText)); }
} // namespace

TEST(ReportValues, MakersClearEveryOtherField)
{
  // A maker for one kind must leave the other fields at zero, so reading the wrong field never
  // yields a leftover.
  const TkrValue v = TkrValue::FromString("x");
  EXPECT_EQ(v.I, 0);
  EXPECT_EQ(v.D.Raw(), 0);
  EXPECT_EQ(v.F, 0);
  EXPECT_FALSE(v.B);
  EXPECT_TRUE(TkrValue::Null().IsNull());
  EXPECT_TRUE(TkrValue::FromFloat(1).IsNumeric());
  // A date is made from a number too, yet it does not count as numeric.
  EXPECT_FALSE(TkrValue::FromDate(1).IsNumeric());
}

TEST(ReportValues, Conversions)
{
  EXPECT_TRUE(Str("TRUE").AsBool());
  EXPECT_TRUE(Str("1").AsBool());
  // Only the texts accepted above are true. The match does not trim, so " 1" is false although
  // AsFloat accepts blanks around a number.
  for (const char *no : {"yes", "2", "wahr", " 1"})
    EXPECT_FALSE(Str(no).AsBool()) << no;
  EXPECT_FALSE(TkrValue::FromDate(45000).AsBool());

  // AsInt cuts towards zero instead of rounding: -2.7 gives -2 and 2.9999 gives 2. A date loses
  // its time of day the same way.
  EXPECT_EQ(Dec("-2.7").AsInt(), -2);
  EXPECT_EQ(TkrValue::FromFloat(2.9999).AsInt(), 2);
  EXPECT_EQ(Str("3,9").AsInt(), 3);
  EXPECT_EQ(TkrValue::FromDate(45000.75).AsInt(), 45000);

  // Raw counts ten-thousandths: 1.23456 is 12345.6 of them and rounds to 12346. The two values
  // after it sit at 0.5 and 1.5 and go to the even neighbours 0 and 2.
  EXPECT_EQ(TkrValue::FromFloat(1.23456).AsDecimal().Raw(), 12346);
  EXPECT_EQ(TkrValue::FromFloat(0.00005).AsDecimal().Raw(), 0);   // tie to even
  EXPECT_EQ(TkrValue::FromFloat(0.00015).AsDecimal().Raw(), 2);
  // A date has no decimal form and yields 0 without an error, unlike AsInt, which returns the day
  // number.
  EXPECT_EQ(TkrValue::FromDate(45000.5).AsDecimal().Raw(), 0);
  EXPECT_EQ(TkrValue::FromInt(7).AsDecimal().Raw(), 70000);
  EXPECT_DOUBLE_EQ(Str(" 1,5 ").AsFloat(), 1.5);
  EXPECT_DOUBLE_EQ(Str("-2").AsFloat(), -2);
  EXPECT_DOUBLE_EQ(Str("1.5e3").AsFloat(), 1500);
}

TEST(ReportValues, ConversionErrors)
{
  // A comma or a point may mark the decimals, but grouping is refused, and empty text is an error
  // rather than zero.
  for (const char *bad : {"1.234,5", "abc", "1,2,3", ""}) {
    try {
      (void)Str(bad).AsFloat();
      ADD_FAILURE() << bad;
    } catch (const EkrExpressionError &e) {
      EXPECT_EQ(e.Message(), QStringLiteral("\"%1\" ist keine Zahl.").arg(QString::fromUtf8(bad)));
    }
  }
  EXPECT_THROW((void)Str("abc").AsInt(), EkrExpressionError);
  EXPECT_THROW((void)Str("abc").AsDecimal(), EkrExpressionError);
  try {
    (void)Str("32.13.2024").AsDate();
    ADD_FAILURE();
  } catch (const EkrExpressionError &e) {
    EXPECT_EQ(e.Message(), "\"32.13.2024\" ist kein Datum.");
  }
  // Integers beyond the decimal range have no decimal form: an error, never a wrapped value.
  EXPECT_THROW((void)TkrValue::FromInt(INT64_MAX / 1000).AsDecimal(), EkrExpressionError);
  // 1e300 does not fit into 64 bits, and casting it in C++ would be undefined, so the range has to
  // be checked first.
  EXPECT_THROW((void)TkrValue::FromFloat(1e300).AsInt(), EkrExpressionError);
  EXPECT_THROW((void)TkrValue::FromFloat(std::nan("")).AsDecimal(), EkrExpressionError);
  // A date outside the calendar has no text.
  for (double t : {1e300, -1e7, 3e6, std::nan("")}) {
    // AsText and KrFormatValue are both checked, since each has to refuse such a date.
    EXPECT_THROW((void)TkrValue::FromDate(t).AsText(), EkrExpressionError) << t;
    EXPECT_THROW((void)KrFormatValue(TkrValue::FromDate(t), "yyyy"), EkrExpressionError) << t;
  }
  // The last valid day: 2958465 still has a text, while 3e6 above is refused.
  EXPECT_EQ(TkrValue::FromDate(2958465.0).AsText(), "31.12.9999");
}

TEST(ReportValues, DatesFromText)
{
  EXPECT_DOUBLE_EQ(Str("15.03.2023").AsDate(), 45000);
  EXPECT_DOUBLE_EQ(Str("2023-03-15").AsDate(), 45000);
  // A text with an offset is converted to UTC: 12:00 at +02:00 is 10:00, hence 10/24 of a day.
  EXPECT_DOUBLE_EQ(Str("2023-03-15T12:00:00+02:00").AsDate(), 45000 + 10.0 / 24);
  EXPECT_DOUBLE_EQ(Str("2023-03-15T12:00:00Z").AsDate(), 45000.5);
}

TEST(ReportValues, Texts)
{
  EXPECT_EQ(Dec("2.5").AsText(), "2,5");
  EXPECT_EQ(Dec("3").AsText(), "3");
  EXPECT_EQ(Dec("-0.0001").AsText(), "-0,0001");
  EXPECT_EQ(TkrValue::FromFloat(0.1).AsText(), "0,1");
  // Plain digits end at 15 places: 123456789012345 is written out, 1e15 switches to an exponent.
  // At the small end 0.0001 stays plain and 1e-5 switches.
  EXPECT_EQ(TkrValue::FromFloat(1.5e20).AsText(), "1,5E20");
  EXPECT_EQ(TkrValue::FromFloat(1e-5).AsText(), "1E-5");
  EXPECT_EQ(TkrValue::FromFloat(0.0001).AsText(), "0,0001");
  EXPECT_EQ(TkrValue::FromFloat(1e15).AsText(), "1E15");
  EXPECT_EQ(TkrValue::FromFloat(123456789012345.0).AsText(), "123456789012345");
  // Day 1 is 31.12.1899. A value below one day shows only its time, and a whole day shows only its
  // date.
  EXPECT_EQ(TkrValue::FromDate(1.5).AsText(), "31.12.1899 12:00");
  EXPECT_EQ(TkrValue::FromDate(0.25).AsText(), "06:00");
  EXPECT_EQ(TkrValue::FromDate(45000).AsText(), "15.03.2023");
  EXPECT_EQ(TkrValue::FromBool(true).AsText(), "Ja");
  EXPECT_EQ(TkrValue::FromInt(-12).AsText(), "-12");
  EXPECT_EQ(TkrValue::Null().AsText(), "");
}

TEST(ReportValues, CompareValues)
{
  // 0.1 + 0.2 is slightly above 0.3 in binary; a difference that small must not make the values
  // unequal.
  EXPECT_EQ(KrCompareValues(TkrValue::FromFloat(0.1 + 0.2), Dec("0.3")), 0);
  EXPECT_LT(KrCompareValues(TkrValue::FromInt(10), Str("9")), 0);   // compared as text
  EXPECT_EQ(KrCompareValues(Str("1"), TkrValue::FromInt(1)), 0);
  EXPECT_EQ(KrCompareValues(TkrValue::Null(), TkrValue::Null()), 0);
  // Null sorts before everything, even before zero, false and empty text, and swapping the
  // operands flips the sign.
  for (const TkrValue &v : {TkrValue::FromInt(0), Str(""), TkrValue::FromBool(false), TkrValue::FromDate(0)}) {
    EXPECT_EQ(KrCompareValues(TkrValue::Null(), v), -1);
    EXPECT_EQ(KrCompareValues(v, TkrValue::Null()), 1);
  }
  EXPECT_LT(KrCompareValues(TkrValue::FromBool(false), TkrValue::FromBool(true)), 0);
  EXPECT_LT(KrCompareValues(TkrValue::FromInt(2), Dec("2.0001")), 0);
  // Exact also where an integer leaves the decimal range.
  EXPECT_GT(KrCompareValues(TkrValue::FromInt(INT64_MAX), Dec("922337203685477")), 0);
  // Text next to a date is read as a date: day 45001 is 16.03.2023. Text that is no date throws
  // instead of falling back to a text comparison.
  EXPECT_GT(KrCompareValues(TkrValue::FromDate(45001), Str("15.03.2023")), 0);
  EXPECT_THROW(KrCompareValues(TkrValue::FromDate(1), Str("morgen")), EkrExpressionError);
  EXPECT_LT(KrCompareValues(Str("B"), Str("a")), 0);   // ordinal, case-sensitive
}

TEST(ReportValues, DisplayFormats)
{
  QLocale::setDefault(QLocale::c());   // the report formats must not follow the process locale
  // Display rounding takes halves away from zero, so 2.25 gives 2,3 and -2.25 gives -2,3, unlike
  // the ties to even in AsDecimal. Sections apply in the order positive, negative, zero. Text,
  // booleans and null ignore a number format.
  struct {
    TkrValue Value;
    const char *Format;
    const char *Expected;
  } cases[] = {
      {TkrValue::FromInt(1234), "#,##0.00", "1.234,00"},
      {TkrValue::FromFloat(1234.5), "#,##0.00", "1.234,50"},
      {Dec("2.25"), "0.0", "2,3"},
      {TkrValue::FromFloat(2.25), "0.0", "2,3"},
      {Dec("-2.25"), "0.0", "-2,3"},
      {TkrValue::FromInt(-5), "0;(0);-", "(5)"},
      {TkrValue::FromInt(0), "0;(0);-", "-"},
      {TkrValue::FromInt(7), "\"Nr. \"000", "Nr. 007"},
      {TkrValue::FromFloat(12345), "0.00E+00", "1,23E+04"},
      {Str("abc"), "0.00", "abc"},
      {TkrValue::FromBool(true), "0.00", "Ja"},
      {TkrValue::Null(), "0.00", ""},
      {TkrValue::FromDate(45356), "dddd, d. mmmm yyyy", "Tuesday, 5. March 2024"},
      {TkrValue::FromDate(45356.75), "ddd dd/mm/yy hh:nn", "Tue 05.03.24 18:00"},
      {TkrValue::FromDate(45356.75), "h:nn am/pm", "6:00 pm"},
      {TkrValue::FromDate(45356.75), "c", "05.03.2024 18:00:00"},
      {TkrValue::FromDate(45356.5), "", "05.03.2024 12:00"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(KrFormatValue(c.Value, QString::fromUtf8(c.Format)), QString::fromUtf8(c.Expected)) << c.Format;
  // A format may have at most 224 characters; the last line of this test checks that 224 still
  // works.
  EXPECT_THROW(KrFormatValue(TkrValue::FromInt(1), QString(225, '0')), EkrExpressionError);
  // Digit placeholders after an exponent cannot be placed; refused instead of handed on.
  for (const char *bad : {"me+kkkkk- 01", "0E+00#", "E-0 #;0"})
    for (const TkrValue &v : {TkrValue::FromFloat(-1234.5678), TkrValue::FromInt(42)})
      EXPECT_THROW(KrFormatValue(v, QString::fromLatin1(bad)), EkrExpressionError) << bad;
  // A lone 0 after the exponent and a blank is accepted but prints nothing, so the text ends with
  // the blank. A quoted # is plain text and stays.
  EXPECT_EQ(KrFormatValue(TkrValue::FromFloat(12345), "0.0E+00 0"), "1,2E+04 ");
  EXPECT_EQ(KrFormatValue(TkrValue::FromFloat(12345), "0.0E+00 \"#\""), "1,2E+04 #");
  EXPECT_EQ(KrFormatValue(TkrValue::FromInt(1), QString(224, '0')).size(), 224);
}
