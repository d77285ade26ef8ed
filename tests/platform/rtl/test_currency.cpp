// TCurrency: conversion, exact arithmetic, rounding and overflow.
#include "platform/rtl/Currency.h"
#include "platform/rtl/SysUtils.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// Raw() is the amount times 10000, and halves go to the even neighbour: 0.00015 gives 1.5 and
// becomes 2, 0.00025 gives 2.5 and becomes 2 as well.
TEST(Currency, FromDoubleRoundsTiesToEvenOnTheStoredValue)
{
  const std::vector<std::pair<double, int64_t>> cases = {
      {0.00005, 0},  {0.00015, 2},     {0.00025, 2},   {-0.00005, 0}, {-0.00015, -2}, {1.23456789, 12346},
      {2.5, 25000},  {0.1, 1000},      {-1234.5, -12345000}, {0.00035, 4}, {0.00045, 4}, {922337203685477.0, 9223372036854770000}};
  for (const auto &c : cases)
    EXPECT_EQ(TCurrency(c.first).Raw(), c.second) << c.first;
  EXPECT_EQ(TCurrency(7).Raw(), 70000);
  EXPECT_EQ(TCurrency(int64_t(-3)).Raw(), -30000);
  EXPECT_DOUBLE_EQ(TCurrency::FromRaw(12345).ToDouble(), 1.2345);
  // Trunc cuts towards zero, so -1.2345 gives -1 and not -2.
  EXPECT_EQ(TCurrency::FromRaw(-12345).Trunc(), -1);
}

TEST(Currency, ArithmeticIsExact)
{
  const TCurrency a = TCurrency::FromRaw(10001); // 1.0001
  EXPECT_EQ((a * TCurrency(1.5)).Raw(), 15002);  // 1.50015 -> ties to even
  EXPECT_EQ((TCurrency(10) / TCurrency(3)).Raw(), 33333);
  EXPECT_EQ((TCurrency(2) / TCurrency(3)).Raw(), 6667);
  // In raw units 5 * 5000 / 10000 is 2.5 and goes to 2; the next line has 7.5, which goes to 8.
  EXPECT_EQ((TCurrency(0.0005) * TCurrency(0.5)).Raw(), 2);
  EXPECT_EQ((TCurrency(0.0015) * TCurrency(0.5)).Raw(), 8);
  EXPECT_EQ((TCurrency(-0.0015) * TCurrency(0.5)).Raw(), -8);
  EXPECT_EQ((TCurrency(0.1) + TCurrency(0.2)), TCurrency(0.3));
  EXPECT_EQ((TCurrency(5) - TCurrency(7.25)).Raw(), -22500);
  EXPECT_EQ((TCurrency(1.25) * 3).Raw(), 37500);
  EXPECT_EQ((3 * TCurrency(1.25)).Raw(), 37500);
  EXPECT_EQ((TCurrency(1) / 3).Raw(), 3333);
  // Division by an integer rounds the same way: 2.5 to 2, and 7.5 to 8.
  EXPECT_EQ((TCurrency::FromRaw(5) / 2).Raw(), 2);
  EXPECT_EQ((TCurrency::FromRaw(15) / 2).Raw(), 8);
  TCurrency s;
  // Ten additions of 0.1 give exactly 1, which a sum of doubles would miss.
  for (int i = 0; i < 10; ++i)
    s += TCurrency(0.1);
  EXPECT_EQ(s, TCurrency(1));
  EXPECT_LT(TCurrency(-1), TCurrency(0.5));
  EXPECT_EQ(-TCurrency(2), TCurrency(-2));
}

TEST(Currency, RoundingToFewerDecimals)
{
  struct TCase {
    int64_t Raw;
    int Decimals;
    int64_t Expected;
  };
  // With two decimals the raw step is 100: 12350 is 123.5 steps and goes to 124, 12250 is 122.5
  // and goes to 122. With none, 1.5 and 2.5 both become 2.
  const std::vector<TCase> cases = {{12345, 2, 12300}, {12350, 2, 12400}, {12250, 2, 12200}, {-12250, 2, -12200},
                                    {-12350, 2, -12400}, {15000, 0, 20000}, {25000, 0, 20000}, {12345, 4, 12345},
                                    {12345, 3, 12340}, {12355, 3, 12360}};
  for (const TCase &c : cases)
    EXPECT_EQ(TCurrency::FromRaw(c.Raw).RoundedTo(c.Decimals).Raw(), c.Expected) << c.Raw << "/" << c.Decimals;
}

TEST(Currency, OverflowAndInvalidValuesRaise)
{
  const TCurrency max = TCurrency::MaxValue();
  EXPECT_THROW(max + TCurrency::FromRaw(1), EOverflow);
  EXPECT_THROW(TCurrency::MinValue() - TCurrency::FromRaw(1), EOverflow);
  // The smallest value has no positive counterpart.
  EXPECT_THROW(-TCurrency::MinValue(), EOverflow);
  EXPECT_THROW(max * TCurrency(2), EOverflow);
  EXPECT_THROW(max * 2, EOverflow);
  EXPECT_THROW(TCurrency(1e15), EOverflow);
  // 2^50 fits into int64_t, but times 10000 it is about 1.1e19, beyond the limit of about 9.2e18.
  EXPECT_THROW(TCurrency(int64_t(1) << 50), EOverflow);
  EXPECT_THROW(TCurrency(std::numeric_limits<double>::quiet_NaN()), EInvalidOp);
  EXPECT_THROW(TCurrency(1) / TCurrency(), EZeroDivide);
  EXPECT_THROW(TCurrency(1) / 0, EZeroDivide);
  // The result fits although the product of the raw values does not fit into 64 bits, so the
  // intermediate step must be wider.
  EXPECT_EQ((max * TCurrency(1)), max);
  EXPECT_EQ((max / TCurrency(1)), max);
}

TEST(Currency, TextRoundTrip)
{
  EXPECT_EQ(TCurrency::FromRaw(12345678).ToString(), QStringLiteral("1234,5678"));
  EXPECT_EQ(TCurrency::FromRaw(12345678).ToString(InvariantFormatSettings()), QStringLiteral("1234.5678"));
  EXPECT_EQ(TCurrency::FromString(QStringLiteral("1234,5678")).Raw(), 12345678);
  TCurrency c;
  EXPECT_TRUE(TCurrency::TryFromString(QStringLiteral("-0.5"), c, InvariantFormatSettings()));
  EXPECT_EQ(c.Raw(), -5000);
  // A thousands separator is not accepted on input.
  EXPECT_FALSE(TCurrency::TryFromString(QStringLiteral("1.234,5"), c));
}
