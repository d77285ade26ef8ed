// Format: specifiers, argument kinds and errors.
#include "platform/rtl/SysUtils.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const TFormatSettings &DeFormat() { return GermanFormatSettings(); }

// Returns the message of the EConvertError that Format raises, or a fixed marker text when it
// raises none, so a missing error shows up as a plain text mismatch.
QString ErrorOf(const QString &AFormat, std::initializer_list<TVarRec> AArgs)
{
  try {
    Format(AFormat, AArgs, DeFormat());
  } catch (const EConvertError &e) {
    return e.Message();
  }
  return QStringLiteral("<no error>");
}

} // namespace

TEST(Format, IntegersHexAndUnsigned)
{
  // Width pads with blanks, a minus aligns left, and precision pads numbers with zeros: 7 becomes
  // 007 and 171 becomes 00AB. %u reads -1 as an unsigned 32-bit value.
  EXPECT_EQ(Format(QStringLiteral("%d|%5d|%-5d|%.3d|%x|%.4X|%u"), {42, 42, 42, 7, 255, 171, -1}, DeFormat()),
            QStringLiteral("42|   42|42   |007|FF|00AB|4294967295"));
  // Precision counts digits without the sign, so -5 gives -005, and width 6 then adds two blanks.
  // INT32_MIN has no positive counterpart in 32 bits, so its magnitude needs a wider or unsigned
  // type.
  EXPECT_EQ(Format(QStringLiteral("%.3d|%6.3d|%d"), {-5, -5, INT32_MIN}, DeFormat()), QStringLiteral("-005|  -005|-2147483648"));
  // The size of the argument decides the result: -1 as int gives 8 hex digits, as int64_t 16.
  EXPECT_EQ(Format(QStringLiteral("%x|%x|%u"), {-1, int64_t(-1), int64_t(-1)}, DeFormat()),
            QStringLiteral("FFFFFFFF|FFFFFFFFFFFFFFFF|18446744073709551615"));
  EXPECT_EQ(Format(QStringLiteral("%d %d %d"), {uint32_t(4000000000u), size_t(7), int64_t(1) << 40}, DeFormat()),
            QStringLiteral("4000000000 7 1099511627776"));
  // The largest unsigned value must not turn into -1, not even under %d, so the argument has to
  // remember that it was unsigned.
  EXPECT_EQ(Format(QStringLiteral("%d|%u|%x"), {UINT64_MAX, UINT64_MAX, UINT64_MAX}, DeFormat()),
            QStringLiteral("18446744073709551615|18446744073709551615|FFFFFFFFFFFFFFFF"));
  // A width smaller than the text never cuts it.
  EXPECT_EQ(Format(QStringLiteral("%2d"), {12345}, DeFormat()), QStringLiteral("12345"));
}

TEST(Format, Strings)
{
  // For strings precision is a maximum length: %.3s cuts "abcdef" to "abc". Single characters are
  // accepted as strings too.
  EXPECT_EQ(Format(QStringLiteral("%s|%10s|%-10s|%.3s|%s|%s"), {"abc", QStringLiteral("abc"), u"abc", "abcdef", 'x', QChar(0x00E4)}, DeFormat()),
            QStringLiteral("abc|       abc|abc       |abc|x|ä"));
  EXPECT_EQ(Format(QStringLiteral("Größe: %s %s"), {"äöü", u8"€"}, DeFormat()), QStringLiteral("Größe: äöü €"));
  EXPECT_EQ(Format(QStringLiteral("100%% %s"), {""}, DeFormat()), QStringLiteral("100% "));
  EXPECT_EQ(Format(QStringLiteral("no args"), {}, DeFormat()), QStringLiteral("no args"));
}

TEST(Format, FloatsAndCurrency)
{
  // Two decimals are the default, and halves round away from zero: 2.5 becomes 3 and 1234567.125
  // ends in ,13. %n adds thousands separators, %m also the currency sign.
  EXPECT_EQ(Format(QStringLiteral("%f|%.0f|%.3f|%n|%.1n|%m|%.0m"), {1234.5, 2.5, -1.0005, 1234567.125, 1234.56, -1234.5, 2.5}, DeFormat()),
            QStringLiteral("1234,50|3|-1,001|1.234.567,13|1.234,6|-1.234,50 €|3 €"));
  // For %e the precision counts all significant digits, so %.3e shows 1,23, and the exponent has
  // at least three digits. %g moves from plain digits to an exponent between 0.0001 and 0.00001.
  EXPECT_EQ(Format(QStringLiteral("%e|%.3e|%g|%.3g|%g"), {1234.5, -0.00012345, 0.0001, 1234.5, 1e-5}, DeFormat()),
            QStringLiteral("1,23450000000000E+003|-1,23E-004|0,0001|1,23E3|1E-5"));
  // The raw currency value counts ten-thousandths: -12345678 is -1234.5678, shown as -1.234,57.
  EXPECT_EQ(Format(QStringLiteral("%.2f|%m"), {TCurrency(1.005), TCurrency::FromRaw(-12345678)}, DeFormat()),
            QStringLiteral("1,01|-1.234,57 €"));
  EXPECT_EQ(Format(QStringLiteral("%.2f"), {1.5f}, InvariantFormatSettings()), QStringLiteral("1.50"));
  EXPECT_EQ(Format(QStringLiteral("%m"), {1234.5}, InvariantFormatSettings()), QStringLiteral("¤1,234.50"));
  EXPECT_EQ(Format(QStringLiteral("%8.2f|%-8.1f|"), {3.14159, 2.0}, DeFormat()), QStringLiteral("    3,14|2,0     |"));
}

TEST(Format, IndexesStarsAndPointers)
{
  // An explicit index also moves the running position: after %0:s the plain %s takes argument 1,
  // which is "b".
  EXPECT_EQ(Format(QStringLiteral("%2:s-%1:s-%0:s|%s"), {"a", "b", "c"}, DeFormat()), QStringLiteral("c-b-a|b"));
  // A star takes its number from the argument list before the value itself: 5 and 1 print 1 in
  // width 5, while 1 and 3.14159 print one decimal.
  EXPECT_EQ(Format(QStringLiteral("%*d|%-*d|%.*f|%%"), {5, 1, 4, 2, 1, 3.14159}, DeFormat()), QStringLiteral("    1|2   |3,1|%"));
  EXPECT_EQ(Format(QStringLiteral("%0:s %0:s %1:d"), {"x", 3}, DeFormat()), QStringLiteral("x x 3"));
  // A negative star width means left alignment, so -4 pads 7 on the right. The index in %1:3d then
  // goes back to that same 7.
  EXPECT_EQ(Format(QStringLiteral("[%*d][%*s][%1:3d]"), {-4, 7, 3, "ab"}, DeFormat()), QStringLiteral("[7   ][ ab][  7]"));
  int value = 0;
  const QString p = Format(QStringLiteral("%p"), {&value}, DeFormat());
  EXPECT_EQ(p, QString::number(reinterpret_cast<quintptr>(&value), 16).toUpper().rightJustified(16, QLatin1Char('0')));
  EXPECT_EQ(Format(QStringLiteral("%p"), {nullptr}, DeFormat()), QStringLiteral("0000000000000000"));
  // The vector overload and the process default settings.
  const std::vector<TVarRec> args = {1.5, "x"};
  // Without a settings argument the process default applies, which is German here; a test that
  // swaps it has to restore it.
  EXPECT_EQ(Format(QStringLiteral("%.1f %s"), args), QStringLiteral("1,5 x"));
}

TEST(Format, MismatchedOrMissingArgumentsRaise)
{
  const QString expected = QStringLiteral("Format '%1' invalid or incompatible with argument");
  struct TCase {
    QString Format;
    std::vector<TVarRec> Args;
  };
  // Arguments are not converted between kinds: %f refuses the integer 1, %d refuses 1.5, and a
  // boolean fits neither %d nor %s. The other rows have too few arguments, an unknown or
  // unfinished specifier, an index past the end, or a width or precision in the millions.
  const std::vector<TCase> cases = {
      {QStringLiteral("%d"), {"text"}},       {QStringLiteral("%d"), {1.5}},      {QStringLiteral("%s"), {1}},
      {QStringLiteral("%f"), {1}},            {QStringLiteral("%s"), {true}},     {QStringLiteral("%d"), {true}},
      {QStringLiteral("%s %s"), {"a"}},       {QStringLiteral("%d"), {}},         {QStringLiteral("%p"), {1}},
      {QStringLiteral("%y"), {1}},            {QStringLiteral("abc %"), {1}},     {QStringLiteral("%5"), {1}},
      {QStringLiteral("%*d"), {"x", 1}},      {QStringLiteral("%3:d"), {1, 2}},   {QStringLiteral("%-"), {1}},
      {QStringLiteral("%*d"), {2000000, 1}},  {QStringLiteral("%.*d"), {-2000000, 1}}, {QStringLiteral("%9999999d"), {1}},
  };
  for (const TCase &c : cases) {
    try {
      Format(c.Format, c.Args, DeFormat());
      // ADD_FAILURE records the problem without leaving the loop, so the remaining cases still
      // run.
      ADD_FAILURE() << "no error for " << c.Format.toStdString();
    } catch (const EConvertError &e) {
      EXPECT_EQ(e.Message(), expected.arg(c.Format));
    }
  }
  EXPECT_EQ(ErrorOf(QStringLiteral("Wert %d"), {"x"}), QStringLiteral("Format 'Wert %d' invalid or incompatible with argument"));
}

TEST(Format, ArgumentKinds)
{
  using K = TVarRec::TKind;
  EXPECT_EQ(TVarRec(1).Kind(), K::vtInteger);
  EXPECT_EQ(TVarRec(int16_t(1)).Kind(), K::vtInteger);
  // Unsigned 32-bit values go into the 64-bit kind because their upper half, such as 4000000000,
  // does not fit a signed int.
  EXPECT_EQ(TVarRec(1u).Kind(), K::vtInt64);
  EXPECT_EQ(TVarRec(1LL).Kind(), K::vtInt64);
  EXPECT_EQ(TVarRec(size_t(1)).Kind(), K::vtInt64);
  EXPECT_EQ(TVarRec(1.0).Kind(), K::vtExtended);
  EXPECT_EQ(TVarRec(true).Kind(), K::vtBoolean);
  EXPECT_EQ(TVarRec('a').Kind(), K::vtChar);
  EXPECT_EQ(TVarRec("a").Kind(), K::vtString);
  EXPECT_EQ(TVarRec(u"a").Kind(), K::vtString);
  EXPECT_EQ(TVarRec(TCurrency(1)).Kind(), K::vtCurrency);
  const int *p = nullptr;
  // A typed null pointer is still a pointer argument; the kind follows the type, not the value.
  EXPECT_EQ(TVarRec(p).Kind(), K::vtPointer);
  EXPECT_EQ(TVarRec(Qt::AlignLeft).Kind(), K::vtInteger);
}
