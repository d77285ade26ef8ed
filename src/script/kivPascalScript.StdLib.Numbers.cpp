/*
 * Supplies the number, date and array-bound routines that scripts call, each registered as a small
 * native function that unpacks its arguments, computes and wraps the result as a script value.
 * Integer and currency arguments often take their own exact branch, and the rest are worked out as
 * doubles. Helpers in the unnamed namespace turn out-of-range, non-finite or uncalendrical results
 * into script errors instead of passing them on. Dates travel as ordinary floats, so date routines
 * accept the result of any numeric expression. Random numbers come from one process-wide generator
 * behind a mutex, and the formatting routines read their settings through the shared context
 * handed in at registration.
 */
#include "script/kivPascalScript.StdLib.Numbers.h"

#include "platform/rtl/DateUtils.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace kivPascalScript {

namespace {

// The messages contain umlauts, so the literals are decoded as UTF-8; a Latin-1 conversion would
// garble them.
QString TxtNumbers(const char *AText) { return QString::fromUtf8(AText); }

[[noreturn]] void RaiseRuntime(const QString &AMessage) { throw EkpsRuntimeError(AMessage); }

TkpsValue Int(int64_t AValue) { return TkpsValue::FromInt(AValue); }
TkpsValue Float(double AValue) { return TkpsValue::FromFloat(AValue); }

// Currency values are held as whole ten-thousandths, so 1.5 is stored as 15000.
constexpr int64_t KCurrScale = 10000;

// A whole float as a 64-bit integer; beyond that range the value model's conversion error.
int64_t WholeToInt(double AValue)
{
  // The test is written as a negated range so that NaN, which fails every comparison, is refused
  // too. The upper bound is exclusive because 2^63 is a valid double but one more than the largest
  // int64_t; casting it would be undefined.
  if (!(AValue >= -9223372036854775808.0 && AValue < 9223372036854775808.0))
    RaiseRuntime(TxtNumbers("%1 lässt sich nicht in eine Ganzzahl umwandeln.").arg(KpsFloatToText(AValue)));
  return static_cast<int64_t>(AValue);
}

// A result that is no number (or infinite from finite arguments) ends the script instead of
// travelling on into texts and sums.
double Checked(double AResult)
{
  if (!std::isfinite(AResult))
    throw EInvalidOp(TxtNumbers("Ungültige Gleitkommaoperation"));
  return AResult;
}

// Currency ten-thousandths divided by 10000, to nearest, ties to even.
int64_t CurrRoundEven(int64_t AValue)
{
  int64_t q = AValue / KCurrScale;
  const int64_t r = AValue % KCurrScale;
  // Compares the doubled remainder with the scale to stay in integers. 25000 (2.5) gives q = 2 and
  // twice = 10000, a tie on an even q, so 2 stays; 35000 (3.5) gives q = 3, which is odd, so it
  // becomes 4. Division truncates toward zero, hence the step away from zero follows the sign:
  // -35000 becomes -4.
  const int64_t twice = (r < 0 ? -r : r) * 2;
  if (twice > KCurrScale || (twice == KCurrScale && q % 2 != 0))
    q += AValue < 0 ? -1 : 1;
  return q;
}

// A date or time field; a value beyond 32 bits is invalid for every field.
int ToInt32(int64_t AValue)
{
  // A plain cast would wrap: 4294967298 would turn into 2 and pass as February. The value -1 makes
  // the encoders fail instead.
  if (AValue < std::numeric_limits<int>::min() || AValue > std::numeric_limits<int>::max())
    return -1;
  return static_cast<int>(AValue);
}

[[noreturn]] void RaiseDateEncode() { throw EConvertError(TxtNumbers("Ungültiges Argument zum Codieren des Datums")); }
[[noreturn]] void RaiseTimeEncode() { throw EConvertError(TxtNumbers("Ungültiges Argument zum Codieren der Uhrzeit")); }

// The run-time library refuses to format or move a moment outside the calendar; scripts get
// the platform's German message for it.
template <class TFunc>
auto DateGuard(TFunc AFunc) -> decltype(AFunc())
{
  // Only EConvertError is translated; other exceptions pass through unchanged.
  try {
    return AFunc();
  } catch (const EConvertError &) {
    RaiseDateEncode();
  }
}

TDateTime MonthStart(TDateTime AValue, bool AEnd)
{
  int y = 0, m = 0, d = 0;
  DecodeDate(AValue, y, m, d);
  TDateTime result = 0;
  // The month length is asked for only when year and month are positive; otherwise day 0 is passed
  // on and the encoding is left to reject it.
  const bool ok = AEnd ? TryEncodeDateTime(y, m, y > 0 && m > 0 ? DaysInAMonth(y, m) : 0, 23, 59, 59, 999, result)
                       : TryEncodeDateTime(y, m, 1, 0, 0, 0, 0, result);
  if (!ok)
    RaiseDateEncode();
  return result;
}

TDateTime AddMonths(TDateTime AValue, int64_t AMonths)
{
  // More months than the calendar has (10000 years) can only fail.
  if (AMonths < -120000 || AMonths > 120000)
    RaiseDateEncode();
  // The range check above also makes the narrowing to int lossless.
  try {
    return IncMonth(AValue, static_cast<int>(AMonths));
  } catch (const EConvertError &) {
    RaiseDateEncode();
  }
}

}  // namespace

// ---- random ---------------------------------------------------------------------------------

TkpsRandom::TkpsRandom() : FEngine(std::random_device{}()) {}

TkpsRandom &TkpsRandom::Instance()
{
  // A function-local static is built on first use, and the language guarantees that concurrent
  // first calls construct it once.
  static TkpsRandom instance;
  return instance;
}

int64_t TkpsRandom::Next(int64_t AUpper)
{
  // Returning here keeps the distribution's bounds valid, as it needs low <= high, and leaves the
  // generator's sequence untouched.
  if (AUpper <= 0)
    return 0;
  // The engine changes its state with every draw and is not thread-safe by itself, so each use of
  // it holds this lock.
  std::lock_guard<std::mutex> lock(FLock);
  return std::uniform_int_distribution<int64_t>(0, AUpper - 1)(FEngine);
}

double TkpsRandom::NextFloat()
{
  std::lock_guard<std::mutex> lock(FLock);
  // 53 random bits: every result lies in [0, 1)
  return static_cast<double>(FEngine() >> 11) * (1.0 / 9007199254740992.0);
}

void TkpsRandom::Randomize()
{
  std::lock_guard<std::mutex> lock(FLock);
  FEngine.seed(static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

// ---- rounding to decimals -------------------------------------------------------------------

double KpsRoundDigits(double AValue, int64_t ADigits)
{
  if (!std::isfinite(AValue))
    return AValue;
  // Rounding works on the magnitude and the sign is put back at the end, so halves move away from
  // zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
  const double magnitude = std::fabs(AValue);
  double result;
  if (ADigits >= 0) {
    // The cap of 400 already makes the power infinite, which the check below catches, including
    // the NaN that 0 times infinity gives.
    const double p = std::pow(10.0, static_cast<double>(std::min<int64_t>(ADigits, 400)));
    const double scaled = magnitude * p;
    // At this scale the double has no fractional digits left: nothing to round.
    if (!std::isfinite(scaled) || scaled >= 4503599627370496.0)
      return AValue;
    // The tiny addend lifts values that binary storage puts just below a half. 1.005 with 2 digits
    // scales to 100.49999999999999; adding 0.5 alone would floor to 100, while with the addend it
    // reaches 101 and the result is 1.01.
    result = std::floor(scaled + 0.5 + 0.000000001) / p;
  } else {
    // Dividing by 10^-d is exact where multiplying by 10^d (not representable) is not.
    const double q = std::pow(10.0, static_cast<double>(std::min<int64_t>(-ADigits, 400)));
    // The unit is larger than any double, so everything rounds to zero; the sign of a negative
    // value is kept.
    if (!std::isfinite(q))
      return AValue < 0 ? -0.0 : 0.0;
    // With -2 digits the unit is 100: 1250 gives 12.5, floors to 13 after the addends and returns
    // 1300.
    result = std::floor(magnitude / q + 0.5 + 0.000000001) * q;
  }
  return AValue < 0 ? -result : result;
}

int64_t KpsRoundDigitsCurr(int64_t AValue, int64_t ADigits)
{
  if (ADigits >= 4)
    return AValue;
  // Currency has four decimals: the unit to round to, in ten-thousandths.
  const int64_t shift = 4 - ADigits;
  // From shift 20 on, half the unit is 5 * 10^19, above every 64-bit magnitude, so the result can
  // only be zero.
  if (shift > 19)
    return 0;
  // 128 bits are needed because the unit reaches 10^19, which exceeds int64_t, and because the
  // lowest int64_t has no positive counterpart in 64 bits.
  __int128 unit = 1;
  for (int64_t i = 0; i < shift; ++i)
    unit *= 10;
  const __int128 magnitude = AValue < 0 ? -static_cast<__int128>(AValue) : static_cast<__int128>(AValue);
  // Adds half a unit and cuts down to a multiple, so halves move away from zero. For 12350
  // (1.2350) and 2 digits the unit is 100: 12400 / 100 * 100 = 12400, which is 1.24.
  const __int128 rounded = (magnitude + unit / 2) / unit * unit;
  const __int128 result = AValue < 0 ? -rounded : rounded;
  // Rounding up can leave the 64-bit range even though the input was inside it, so the check must
  // precede the narrowing.
  if (result > std::numeric_limits<int64_t>::max() || result < std::numeric_limits<int64_t>::min())
    RaiseRuntime(TxtNumbers("Currency-Überlauf."));
  return static_cast<int64_t>(result);
}

// ---- registration ---------------------------------------------------------------------------

void KpsRegisterNumberAndDateRoutines(TkpsHostRegistry &ARegistry, const TkpsStdContextRef &AContext)
{
  const TkpsStdContextRef ctx = AContext;
  TkpsHostRegistry &r = ARegistry;
  // AMin and AMax bound the argument count; routines with optional arguments test A.size() before
  // reading them. Randomize bypasses this helper because it passes true as the last flag.
  auto add = [&r](const char *AName, int AMin, int AMax, TkpsNativeFunction AFunc) {
    r.AddFunction(QString::fromLatin1(AName), AMin, AMax, std::move(AFunc), false);
  };

  // ---- numbers
  add("Abs", 1, 1, [](TkpsArgs A) {
    // Integers and currency keep their kind; other values come back as floats. Negation goes
    // through the helpers because a bare minus on the lowest 64-bit integer would overflow.
    if (A[0].Kind == TkpsKind::nkInt)
      return Int(A[0].I < 0 ? KpsIntNeg(A[0].I) : A[0].I);
    if (A[0].Kind == TkpsKind::nkCurr)
      return TkpsValue::FromCurr(A[0].C < 0 ? KpsCurrNeg(A[0].C) : A[0].C);
    return Float(std::fabs(A[0].AsFloat()));
  });
  add("Round", 1, 1, [](TkpsArgs A) {
    // Integers bypass the double path, which would lose digits beyond 2^53.
    if (A[0].Kind == TkpsKind::nkInt || A[0].Kind == TkpsKind::nkBool)
      return Int(A[0].I);
    if (A[0].Kind == TkpsKind::nkCurr)
      return Int(CurrRoundEven(A[0].C));
    // In the default rounding mode ties go to the even neighbour, matching the currency branch:
    // 2.5 gives 2 and 3.5 gives 4.
    return Int(WholeToInt(std::nearbyint(A[0].AsFloat())));
  });
  add("Trunc", 1, 1, [](TkpsArgs A) {
    if (A[0].Kind == TkpsKind::nkInt || A[0].Kind == TkpsKind::nkBool)
      return Int(A[0].I);
    // Integer division cuts toward zero: -19999 (-1.9999) gives -1.
    if (A[0].Kind == TkpsKind::nkCurr)
      return Int(A[0].C / KCurrScale);
    return Int(WholeToInt(std::trunc(A[0].AsFloat())));
  });
  add("Frac", 1, 1, [](TkpsArgs A) {
    const double v = A[0].AsFloat();
    // The fraction keeps the sign of the argument: -2.75 gives -0.75.
    return Float(v - std::trunc(v));
  });
  // Unlike Trunc this stays a float, so it has no 64-bit limit.
  add("Int", 1, 1, [](TkpsArgs A) { return Float(std::trunc(A[0].AsFloat())); });
  add("Ceil", 1, 1, [](TkpsArgs A) { return Int(WholeToInt(std::ceil(A[0].AsFloat()))); });
  add("Floor", 1, 1, [](TkpsArgs A) { return Int(WholeToInt(std::floor(A[0].AsFloat()))); });
  // Checked turns NaN, as from the root of -1, or an infinity, as from Ln(0), into a script error.
  add("Sqrt", 1, 1, [](TkpsArgs A) { return Float(Checked(std::sqrt(A[0].AsFloat()))); });
  add("Sqr", 1, 1, [](TkpsArgs A) {
    if (A[0].Kind == TkpsKind::nkInt)
      return Int(KpsIntMul(A[0].I, A[0].I));
    const double v = A[0].AsFloat();
    return Float(v * v);
  });
  add("Power", 2, 2, [](TkpsArgs A) { return Float(Checked(std::pow(A[0].AsFloat(), A[1].AsFloat()))); });
  add("Exp", 1, 1, [](TkpsArgs A) { return Float(Checked(std::exp(A[0].AsFloat()))); });
  add("Ln", 1, 1, [](TkpsArgs A) { return Float(Checked(std::log(A[0].AsFloat()))); });
  add("Sin", 1, 1, [](TkpsArgs A) { return Float(Checked(std::sin(A[0].AsFloat()))); });
  add("Cos", 1, 1, [](TkpsArgs A) { return Float(Checked(std::cos(A[0].AsFloat()))); });
  add("ArcTan", 1, 1, [](TkpsArgs A) { return Float(std::atan(A[0].AsFloat())); });
  add("Pi", 0, 0, [](TkpsArgs) { return Float(3.141592653589793); });
  // Testing the lowest bit also works for negative numbers, where a remainder by 2 would be -1
  // rather than 1.
  add("Odd", 1, 1, [](TkpsArgs A) { return TkpsValue::FromBool((A[0].AsInt() & 1) != 0); });
  // The chosen argument is returned as it came, with its kind; when both compare equal, the first
  // one wins.
  add("Min", 2, 2, [](TkpsArgs A) { return KpsCompareValues(A[0], A[1]) > 0 ? A[1] : A[0]; });
  add("Max", 2, 2, [](TkpsArgs A) { return KpsCompareValues(A[0], A[1]) < 0 ? A[1] : A[0]; });
  add("Random", 0, 1, [](TkpsArgs A) {
    // Without an argument the result is a float in [0, 1); with one it is an integer below that
    // bound.
    if (A.empty())
      return Float(TkpsRandom::Instance().NextFloat());
    return Int(TkpsRandom::Instance().Next(A[0].AsInt()));
  });
  r.AddFunction(QStringLiteral("Randomize"), 0, 0, [](TkpsArgs) {
    TkpsRandom::Instance().Randomize();
    return TkpsValue::Null();
  }, true);
  add("RoundTo", 2, 2, [](TkpsArgs A) {
    // Positive digits count decimals, negative ones places left of the point: 1234.567 gives
    // 1234.57 with 2 and 1200 with -2.
    const int64_t digits = A[1].AsInt();
    if (A[0].Kind == TkpsKind::nkCurr)
      return TkpsValue::FromCurr(KpsRoundDigitsCurr(A[0].C, digits));
    return Float(KpsRoundDigits(A[0].AsFloat(), digits));
  });

  // ---- dates and times
  add("Now", 0, 0, [](TkpsArgs) { return Float(Now()); });
  add("Date", 0, 0, [](TkpsArgs) { return Float(Date()); });
  add("Time", 0, 0, [](TkpsArgs) { return Float(Time()); });
  add("EncodeDate", 3, 3, [](TkpsArgs A) {
    TDateTime d = 0;
    if (!TryEncodeDate(ToInt32(A[0].AsInt()), ToInt32(A[1].AsInt()), ToInt32(A[2].AsInt()), d))
      RaiseDateEncode();
    return Float(d);
  });
  add("EncodeTime", 3, 4, [](TkpsArgs A) {
    TDateTime t = 0;
    const int ms = A.size() > 3 ? ToInt32(A[3].AsInt()) : 0;
    if (!TryEncodeTime(ToInt32(A[0].AsInt()), ToInt32(A[1].AsInt()), ToInt32(A[2].AsInt()), ms, t))
      RaiseTimeEncode();
    return Float(t);
  });
  add("YearOf", 1, 1, [](TkpsArgs A) { return Int(YearOf(A[0].AsFloat())); });
  add("MonthOf", 1, 1, [](TkpsArgs A) { return Int(MonthOf(A[0].AsFloat())); });
  add("DayOf", 1, 1, [](TkpsArgs A) { return Int(DayOf(A[0].AsFloat())); });
  add("HourOf", 1, 1, [](TkpsArgs A) { return Int(HourOf(A[0].AsFloat())); });
  add("MinuteOf", 1, 1, [](TkpsArgs A) { return Int(MinuteOf(A[0].AsFloat())); });
  add("SecondOf", 1, 1, [](TkpsArgs A) { return Int(SecondOf(A[0].AsFloat())); });
  add("DayOfWeek", 1, 1, [](TkpsArgs A) { return Int(DayOfWeek(A[0].AsFloat())); });
  add("IncDay", 1, 2, [](TkpsArgs A) {
    const double date = A[0].AsFloat();
    // The negated comparison sends NaN to the plain sum as well. The limit on days also keeps days
    // * 24 small, at most 87840000.
    const int64_t days = A.size() > 1 ? A[1].AsInt() : 1;
    // n whole days of 24 hours, also across the day zero; outside the calendar a plain sum
    if (!(std::fabs(date) < 2958466.0) || days < -3660000 || days > 3660000)
      return Float(date + static_cast<double>(days));
    // Before day zero the fraction still counts forward from midnight, so adding to the float
    // would shift the time: -1.25 is 06:00, and two days later must be 1.25, not 0.75.
    return Float(DateGuard([&] { return IncHour(date, days * 24); }));
  });
  add("IncMonth", 1, 2, [](TkpsArgs A) {
    return Float(AddMonths(A[0].AsFloat(), A.size() > 1 ? A[1].AsInt() : 1));
  });
  add("IncYear", 1, 2, [](TkpsArgs A) {
    const int64_t years = A.size() > 1 ? A[1].AsInt() : 1;
    // Checked before the multiplication so that it cannot overflow; 10000 years give exactly the
    // 120000 months AddMonths still accepts.
    if (years < -10000 || years > 10000)
      RaiseDateEncode();
    return Float(AddMonths(A[0].AsFloat(), years * 12));
  });
  add("DaysBetween", 2, 2, [](TkpsArgs A) { return Int(DaysBetween(A[0].AsFloat(), A[1].AsFloat())); });
  add("StartOfTheMonth", 1, 1, [](TkpsArgs A) { return Float(MonthStart(A[0].AsFloat(), false)); });
  add("EndOfTheMonth", 1, 1, [](TkpsArgs A) { return Float(MonthStart(A[0].AsFloat(), true)); });
  add("FormatDateTime", 2, 2, [ctx](TkpsArgs A) {
    // Arguments are converted outside the guard, so a failing conversion keeps its own message
    // instead of the date one.
    const QString picture = A[0].AsString();
    const double value = A[1].AsFloat();
    return TkpsValue::FromString(DateGuard([&] { return FormatDateTime(picture, value, *ctx->Format); }));
  });
  add("DateToStr", 1, 1, [ctx](TkpsArgs A) {
    const double value = A[0].AsFloat();
    return TkpsValue::FromString(DateGuard([&] { return DateToStr(value, *ctx->Format); }));
  });
  add("TimeToStr", 1, 1, [ctx](TkpsArgs A) {
    const double value = A[0].AsFloat();
    return TkpsValue::FromString(DateGuard([&] { return TimeToStr(value, *ctx->Format); }));
  });
  add("DateTimeToStr", 1, 1, [ctx](TkpsArgs A) {
    const double value = A[0].AsFloat();
    return TkpsValue::FromString(DateGuard([&] { return DateTimeToStr(value, *ctx->Format); }));
  });
  add("StrToDate", 1, 1, [ctx](TkpsArgs A) {
    const QString text = A[0].AsString();
    TDateTime d = 0;
    if (!TryStrToDate(text, d, *ctx->Format))
      throw EConvertError(TxtNumbers("'%1' ist kein gültiges Datum").arg(text));
    return Float(d);
  });
  add("StrToDateTime", 1, 1, [ctx](TkpsArgs A) {
    const QString text = A[0].AsString();
    TDateTime d = 0;
    if (!TryStrToDateTime(text, d, *ctx->Format))
      throw EConvertError(TxtNumbers("'%1' ist keine gültige Datums- und Uhrzeitangabe").arg(text));
    return Float(d);
  });

  // ---- values and array bounds
  add("Assigned", 1, 1, [](TkpsArgs A) {
    // Only null and an object value without an object count as unassigned; 0 and an empty string
    // are assigned.
    const bool unassigned = A[0].Kind == TkpsKind::nkNull || (A[0].Kind == TkpsKind::nkObject && !A[0].Obj);
    return TkpsValue::FromBool(!unassigned);
  });
  add("High", 1, 1, [](TkpsArgs A) {
    // An array from 1 with 5 elements gives 5; an empty one from 0 gives -1, so a loop from Low to
    // High does not run.
    if (IkpsArray *a = A[0].ArrayData())
      return Int(KpsIntSub(KpsIntAdd(a->GetLow(), a->GetCount()), 1));
    // Strings are indexed from 1, so the last index equals the length and is 0 for an empty
    // string.
    return Int(A[0].AsString().size());
  });
  add("Low", 1, 1, [](TkpsArgs A) {
    if (IkpsArray *a = A[0].ArrayData())
      return Int(a->GetLow());
    return Int(1);
  });
}

}  // namespace kivPascalScript
