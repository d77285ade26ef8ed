// Exact decimals and the date and decimal text routines.
#include "einvoice/kivEInvoice.Decimal.h"
#include "einvoice/kivEInvoice.Ubl.h"

#include "platform/rtl/DateUtils.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kivEInvoice;

namespace {

// Goes through Parse, which raises on refused text, so a mistyped literal shows up as an exception
// instead of an empty value that later checks might accept.
TeiDecimal D(const char *AText) { return TeiDecimal::Parse(QString::fromUtf8(AText)); }

// Catches EeiDecimalError alone; any other exception escapes and fails the calling test. The "(no
// error)" text makes a missing exception show up as a readable mismatch.
std::string Msg(const std::function<void()> &AFn) {
  try {
    AFn();
  } catch (const EeiDecimalError &E) {
    return E.Message().toStdString();
  }
  return "(no error)";
}

} // namespace

// The value is Mantissa / 10^Scale. "2.50" is stored as 25 at scale 1 and "1.000" as 1 at scale 0.
// Zeros are dropped before the scale limit counts, so the long row of zeros is accepted as plain
// 0.
TEST(EInvoiceDecimal, ParsesInvariantTextAndStoresNoTrailingZeros) {
  struct Case {
    const char *Text;
    int64_t Mantissa;
    int Scale;
  } Cases[] = {
      {" -0.50 ", -5, 1}, {"2.50", 25, 1}, {"1.000", 1, 0}, {".5", 5, 1}, {"5.", 5, 0}, {"+7", 7, 0},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), 0}, {"0.000000000000000001", 1, 18},
      {"0.0000000000000000000000", 0, 0}, {"\t12.345\n", 12345, 3},
  };
  for (const Case &C : Cases) {
    TeiDecimal V;
    ASSERT_TRUE(TeiDecimal::TryParse(QString::fromUtf8(C.Text), V)) << C.Text;
    EXPECT_TRUE(V.HasValue());
    EXPECT_EQ(V.Mantissa(), C.Mantissa) << C.Text;
    EXPECT_EQ(V.Scale(), C.Scale) << C.Text;
  }
}

// The range rows miss by the smallest step: 9223372036854775808 is one above the int64_t maximum,
// and the last decimal row needs 19 places where 18 are allowed. Digits outside ASCII are refused
// too.
TEST(EInvoiceDecimal, RefusesWhatIsNoPlainDecimal) {
  for (const char *T : {"", "   ", "-", "+", ".", "1.2.3", "1e3", "1,5", "1 000", "9223372036854775808",
                        "0.0000000000000000001", "--1", "0x10", "١٢"}) {
    // Starts from 42 so that the IsEmpty check proves a failed TryParse clears the output; a fresh
    // value would be empty anyway.
    TeiDecimal V = TeiDecimal::FromInt(42);
    EXPECT_FALSE(TeiDecimal::TryParse(QString::fromUtf8(T), V)) << T;
    EXPECT_TRUE(V.IsEmpty()) << T;
  }
  // The message quotes the input untrimmed, including both spaces.
  EXPECT_EQ(Msg([] { D(" 1,5 "); }), "Keine gültige Dezimalzahl: \" 1,5 \"");
}

TEST(EInvoiceDecimal, RoundsHalfAwayFromZero) {
  struct Case {
    const char *In;
    int Places;
    const char *Out;
    int Scale;
  } Cases[] = {
      {"2.345", 2, "2.35", 2}, {"-2.345", 2, "-2.35", 2}, {"2.344", 2, "2.34", 2}, {"1.005", 2, "1.01", 2},
      {"-1.005", 2, "-1.01", 2}, {"1.5", 5, "1.5", 1}, {"0.5", 0, "1", 0}, {"-0.5", -3, "-1", 0},
      {"0.0095", 2, "0.01", 2}, {"9.995", 2, "10", 2},
  };
  for (const Case &C : Cases) {
    const TeiDecimal R = D(C.In).Round(C.Places);
    EXPECT_EQ(R.ToString(), QString::fromUtf8(C.Out)) << C.In;
    EXPECT_EQ(R.Scale(), C.Scale) << C.In;
  }
  EXPECT_TRUE(TeiDecimal().Round(2).IsEmpty());
}

TEST(EInvoiceDecimal, ArithmeticAndPresence) {
  const TeiDecimal Sum = D("0.1") + D("0.25");
  EXPECT_EQ(Sum.ToString(), "0.35");
  EXPECT_EQ(Sum.Scale(), 2);
  EXPECT_EQ(D("1.50") + D("2"), D("3.5"));
  // Parsing has already reduced "1.50" to scale 1, so the larger operand scale is 1 and not 2.
  EXPECT_EQ((D("1.50") + D("2")).Scale(), 1) << "result scale is the larger operand scale";
  // In arithmetic an empty operand counts as zero and the result has a value, even for empty plus
  // empty. Round and Negate differ: they keep an empty value empty.
  EXPECT_TRUE((TeiDecimal() * D("5")).HasValue());
  EXPECT_TRUE((TeiDecimal() * D("5")).IsZero());
  EXPECT_TRUE((TeiDecimal() + TeiDecimal()).HasValue());
  EXPECT_EQ((D("10") - D("0.01")).ToString(), "9.99");
  EXPECT_EQ((D("1.5") * D("-2.25")).ToString(), "-3.375");
  EXPECT_EQ(TeiDecimal(19).ToString(2), "19.00");
  // Scales beyond 18 together: the finer-scaled operand is rounded so the product fits.
  const TeiDecimal Fine = D("0.000000000000000005"), Coarse = D("1.5");
  // Scales 1 and 18 add up to 19. Fine is therefore rounded to 17 places, where 5 at scale 18
  // becomes 1 at scale 17, and 15 * 1 gives 15 at scale 18. The order of the operands doesn't
  // matter, since the scale decides which one is rounded.
  EXPECT_EQ((Coarse * Fine).Scale(), 18);
  EXPECT_EQ((Coarse * Fine).ToString(), "0.000000000000000015");
  EXPECT_EQ((Fine * Coarse).ToString(), "0.000000000000000015");
  EXPECT_EQ(D("-7").Abs().ToString(), "7");
  EXPECT_TRUE(TeiDecimal().Negate().IsEmpty());
  // Widening multiplies the mantissa, 125 * 100; narrowing rounds half away from zero, so 1.25
  // becomes 1.3.
  EXPECT_EQ(D("1.25").WithScale(4).Mantissa(), 12500);
  EXPECT_EQ(D("1.25").WithScale(1).ToString(), "1.3");
  EXPECT_EQ(D("1.2500").Decimals(), 2);
  EXPECT_DOUBLE_EQ(D("-2.5").ToDouble(), -2.5);
}

// 2 / 3 to 2 places is 0.666 with one digit more, which rounds to 0.67; -1 / 8 is -0.125 and
// rounds away from zero to -0.13. 17 places still work, but 18 would need a scale of 19 for the
// extra digit, which is out of range.
TEST(EInvoiceDecimal, DividesWithOneGuardDigit) {
  struct Case {
    const char *A, *B;
    int Places;
    const char *Out;
  } Cases[] = {
      {"1", "3", 2, "0.33"}, {"2", "3", 2, "0.67"}, {"-1", "8", 2, "-0.13"}, {"1", "-8", 2, "-0.13"},
      {"15", "100", 2, "0.15"}, {"9223372036854775807", "0.01", 0, "(overflow)"}, {"1", "7", 17, "0.14285714285714286"},
      {"1", "100000000000000000", 2, "0"},
  };
  for (const Case &C : Cases) {
    // Turns an exception into text so that an overflow can be a table row like the others.
    QString Got;
    try {
      Got = D(C.A).Divide(D(C.B), C.Places).ToString();
    } catch (const EeiDecimalError &) {
      Got = QStringLiteral("(overflow)");
    }
    EXPECT_EQ(Got, QString::fromUtf8(C.Out)) << C.A << " / " << C.B;
  }
  EXPECT_EQ(Msg([] { D("1").Divide(TeiDecimal(), 2); }), "Dezimalzahl: Division durch null");
  // A divisor that is zero at some scale and an empty divisor raise the same error.
  EXPECT_EQ(Msg([] { D("1").Divide(D("0.00"), 2); }), "Dezimalzahl: Division durch null");
  EXPECT_EQ(Msg([] { D("1").Divide(D("30000"), 18); }), "Dezimalzahl: Stellenzahl außerhalb des Bereichs");
  // The quotient itself would fit, but two decimal places need a mantissa 100 times as large.
  EXPECT_EQ(Msg([] { D("9223372036854775807").Divide(D("1"), 2); }), "Dezimalzahl: Überlauf bei Division");
}

TEST(EInvoiceDecimal, EveryOverflowRaises) {
  const TeiDecimal Max = TeiDecimal::FromInt(std::numeric_limits<int64_t>::max());
  // The int64_t minimum has no positive counterpart, so Negate, Abs and 0 - Min must raise instead
  // of wrapping around.
  const TeiDecimal Min = TeiDecimal::FromInt(std::numeric_limits<int64_t>::min());
  const std::string Overflow = "Dezimalzahl: Überlauf";
  EXPECT_EQ(Msg([&] { (void)(Max + TeiDecimal(1)); }), Overflow);
  EXPECT_EQ(Msg([&] { (void)(Max * TeiDecimal(2)); }), Overflow);
  EXPECT_EQ(Msg([&] { (void)(Max + D("0.1")); }), Overflow) << "alignment overflows";
  // Compare aligns the scales first, which here needs Max * 10, so even a comparison can raise.
  EXPECT_EQ(Msg([&] { (void)Max.Compare(D("0.5")); }), Overflow);
  EXPECT_EQ(Msg([&] { (void)Min.Negate(); }), Overflow);
  EXPECT_EQ(Msg([&] { (void)-Min; }), Overflow);
  EXPECT_EQ(Msg([&] { (void)Min.Abs(); }), Overflow);
  EXPECT_EQ(Msg([&] { (void)(TeiDecimal(0) - Min); }), Overflow);
  EXPECT_EQ(Msg([&] { (void)Max.WithScale(1); }), Overflow);
  // Scales run from 0 to 18; the three checks step just outside, through Create and through
  // WithScale.
  EXPECT_EQ(Msg([] { TeiDecimal::Create(1, 19); }), "Dezimalzahl: Stellenzahl außerhalb des Bereichs");
  EXPECT_EQ(Msg([] { TeiDecimal::Create(1, -1); }), "Dezimalzahl: Stellenzahl außerhalb des Bereichs");
  EXPECT_EQ(Msg([] { D("1").WithScale(19); }), "Dezimalzahl: Stellenzahl außerhalb des Bereichs");
  EXPECT_EQ(Min.ToString(), "-9223372036854775808");
}

TEST(EInvoiceDecimal, ComparesIgnoringScaleAndPresence) {
  EXPECT_EQ(D("1.50").Compare(D("1.5")), 0);
  EXPECT_TRUE(D("1.50") == D("1.5"));
  // Empty and zero are unequal, yet neither is less than the other, and <= holds. So "not less and
  // not greater" must not be read as ==.
  EXPECT_FALSE(TeiDecimal() == TeiDecimal::Zero());
  EXPECT_TRUE(TeiDecimal() != TeiDecimal::Zero());
  EXPECT_FALSE(TeiDecimal() < TeiDecimal::Zero());
  EXPECT_FALSE(TeiDecimal() > TeiDecimal::Zero());
  EXPECT_TRUE(TeiDecimal() <= TeiDecimal::Zero());
  EXPECT_TRUE(D("-0.01") < D("0"));
  EXPECT_TRUE(D("2") >= D("1.999"));
  EXPECT_EQ(TeiDecimal().Sign(), 0);
  EXPECT_EQ(D("-3").Sign(), -1);
}

// The argument of ToString is a minimum number of decimals: it pads 1.5 to "1.50" but leaves
// 12.345 whole. An empty value prints as an empty text even when a minimum is given.
TEST(EInvoiceDecimal, PrintsInvariantText) {
  EXPECT_EQ(TeiDecimal::Create(150, 2).ToString(), "1.5");
  EXPECT_EQ(TeiDecimal::Create(150, 2).ToString(2), "1.50");
  EXPECT_EQ(TeiDecimal::Create(5, 2).ToString(), "0.05");
  EXPECT_EQ(TeiDecimal::Create(-5, 3).ToString(), "-0.005");
  EXPECT_EQ(TeiDecimal::Create(-7, 0).ToString(), "-7");
  EXPECT_EQ(TeiDecimal::Zero().ToString(2), "0.00");
  EXPECT_EQ(TeiDecimal().ToString(), "");
  EXPECT_EQ(TeiDecimal().ToString(5), "");
  EXPECT_EQ(D("12.345").ToString(2), "12.345") << "never cut to the minimum";
}

// The second argument limits the decimals, and trailing zeros are dropped: 1.25 with 4 places is
// stored as 125 at scale 2. NaN, infinity and values beyond the mantissa range raise.
TEST(EInvoiceDecimal, FromDoubleGoesThroughFormatFloat) {
  const TeiDecimal A = TeiDecimal::FromDouble(1.25, 4);
  EXPECT_EQ(A.Mantissa(), 125);
  EXPECT_EQ(A.Scale(), 2);
  EXPECT_EQ(TeiDecimal::FromDouble(-0.1, 2).ToString(), "-0.1");
  EXPECT_EQ(TeiDecimal::FromDouble(2.675, 0).ToString(), "3");
  EXPECT_EQ(TeiDecimal::FromDouble(1234567.891, 2).ToString(), "1234567.89");
  EXPECT_THROW(TeiDecimal::FromDouble(std::numeric_limits<double>::quiet_NaN(), 2), EeiDecimalError);
  EXPECT_THROW(TeiDecimal::FromDouble(std::numeric_limits<double>::infinity(), 2), EeiDecimalError);
  EXPECT_THROW(TeiDecimal::FromDouble(1e30, 2), EeiDecimalError);
}

// Unreadable or impossible dates give 0. Day 1 is 1899-12-31, so 0 is also the number of the day
// before it and can't be told apart from a failure. A time part after the date is ignored.
TEST(EInvoiceTexts, IsoDatesAndDayNumbers) {
  const double Day = EncodeDate(2024, 3, 15);
  struct Case {
    const char *Text;
    double Expected;
  } Cases[] = {
      {"2024-03-15", Day}, {"2024-03-15T10:20:30+01:00", Day}, {"20240315", Day}, {"  2024-03-15", Day},
      {"2024-02-30", 0}, {"15.03.2024", 0}, {"2024315", 0}, {"", 0}, {"abcdefgh", 0}, {"0000-01-01", 0},
      {"2024-13-01", 0}, {"2024-x3-15", 0}, {"2024-02-29", EncodeDate(2024, 2, 29)}, {"2023-02-29", 0},
  };
  for (const Case &C : Cases) EXPECT_EQ(IsoDateToDate(QString::fromUtf8(C.Text)), C.Expected) << C.Text;
  EXPECT_EQ(DateToYyyymmdd(Day), "20240315");
  // The fraction is the time of day and is cut off; rounding 0.75 up would give the next day.
  EXPECT_EQ(DateToYyyymmdd(Day + 0.75), "20240315");
  EXPECT_EQ(DateToYyyymmdd(0), "");
  // This day number is negative and still prints, so only 0 stands for "no date".
  EXPECT_EQ(DateToYyyymmdd(EncodeDate(1, 1, 1)), "00010101");
  EXPECT_EQ(IsoDateToDate(QStringLiteral("1899-12-31")), 1.0);
}

TEST(EInvoiceTexts, DecimalTexts) {
  EXPECT_TRUE(DecimalOrEmpty("").IsEmpty());
  // Text that Parse would refuse with an exception becomes an empty value here.
  EXPECT_TRUE(DecimalOrEmpty("1,5").IsEmpty());
  EXPECT_EQ(DecimalOrEmpty(" 19.00 ").ToString(), "19");
  EXPECT_EQ(DecimalToText(TeiDecimal::Create(1900, 2)), "19");
  EXPECT_EQ(DecimalToText(TeiDecimal()), "");
}
