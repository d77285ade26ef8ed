/*
 * Converts TDateTime values to and from calendar fields, Unix time, QDateTime and ISO 8601 text,
 * and does calendar arithmetic on them. Decoding and arithmetic first split the double into a
 * TStamp of whole days and milliseconds, because the raw double does not run evenly before
 * 1899-12-30. Steps of hours or less and differences go one stage further, to a single linear
 * millisecond count, and come back through FromStamp. Encoding checks the fields and builds the
 * double directly; the Try functions report bad fields by returning false, and their raising
 * counterparts turn that into EConvertError. Zone conversion is left to QDateTime.
 */
#include "platform/rtl/DateUtils.h"

#include "platform/rtl/Exception.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace {

// Day number of 1899-12-30 counted from 0001-01-01 as day 1.
constexpr int64_t DateDelta = 693594;
// Row 0 is a common year and row 1 a leap year; months are indexed from 0.
constexpr int MonthDaysTable[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                       {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// A moment split the way the platform does: whole days (0001-01-01 = 1) and milliseconds
// since midnight. The fraction of a negative TDateTime counts forward like a positive one.
struct TStamp {
  int64_t Days;
  int64_t MSecs;
};

// For -1.25, modf gives -1 and -0.25; the fraction's sign is dropped, leaving day 693593 and
// 21600000 ms, which is 1899-12-29 06:00. The range test is written as a negated "less than" so
// that NaN, which fails every comparison, is caught too.
TStamp ToStamp(TDateTime AValue)
{
  // Outside the calendar (or not a number): day 0, which every decoder reports as invalid.
  if (!(std::fabs(AValue) < 2958467.0))
    return {0, 0};
  double ip = 0;
  const double fp = std::modf(AValue, &ip);
  TStamp s{DateDelta + static_cast<int64_t>(ip), std::llround(std::fabs(fp) * MSecsPerDay)};
  // Rounding can reach a full 24 hours, as with a time less than half a millisecond before
  // midnight; it becomes 00:00 of the next day.
  if (s.MSecs >= MSecsPerDay) {
    s.MSecs -= MSecsPerDay;
    ++s.Days;
  }
  return s;
}

// Inverse of ToStamp: before day zero the time is subtracted, so day 693593 with 21600000 ms gives
// -1 - 0.25 = -1.25.
TDateTime FromStamp(const TStamp &AStamp)
{
  const double date = static_cast<double>(AStamp.Days - DateDelta);
  const double time = static_cast<double>(AStamp.MSecs) / MSecsPerDay;
  return date < 0 ? date - time : date + time;
}

// On this scale later moments have larger numbers, which the double does not ensure: -1.25 is
// later than -1.0.
int64_t StampToLinearMs(const TStamp &AStamp) { return AStamp.Days * MSecsPerDay + AStamp.MSecs; }

TStamp LinearMsToStamp(int64_t AMs)
{
  int64_t days = AMs / MSecsPerDay;
  int64_t ms = AMs % MSecsPerDay;
  // C++ division truncates towards zero, so a negative count borrows a day: -1 ms becomes day -1
  // with 86399999 ms.
  if (ms < 0) {
    ms += MSecsPerDay;
    --days;
  }
  return {days, ms};
}

void DaysToDate(int64_t ADays, int &AYear, int &AMonth, int &ADay)
{
  // The 0/0/0 result marks an invalid date; TryEncodeDate refuses it.
  if (ADays <= 0) {
    AYear = AMonth = ADay = 0;
    return;
  }
  // Counts from zero, then peels off cycles of 400, 100 and 4 years (146097, 36524 and 1461 days)
  // and single years.
  int64_t t = ADays - 1;
  int64_t y = 1;
  y += (t / 146097) * 400;
  t %= 146097;
  int64_t i = t / 36524;
  // The last day of a 400-year cycle divides to 4, because the fourth century is one day longer.
  // Without the cap, day 146097 would fall in year 401 instead of on 0400-12-31.
  if (i == 4) i = 3;
  y += i * 100;
  t -= i * 36524;
  y += (t / 1461) * 4;
  t %= 1461;
  i = t / 365;
  // Same cap for the last day of a four-year cycle, 31 December of a leap year: 1460 / 365 is 4.
  if (i == 4) i = 3;
  y += i;
  t -= i * 365;
  const int leap = IsLeapYear(static_cast<int>(y)) ? 1 : 0;
  int m = 0;
  while (t >= MonthDaysTable[leap][m]) {
    t -= MonthDaysTable[leap][m];
    ++m;
  }
  AYear = static_cast<int>(y);
  AMonth = m + 1;
  ADay = static_cast<int>(t) + 1;
}

int64_t DateToDays(int AYear, int AMonth, int ADay)
{
  const int leap = IsLeapYear(AYear) ? 1 : 0;
  int64_t day = ADay;
  for (int m = 0; m < AMonth - 1; ++m)
    day += MonthDaysTable[leap][m];
  const int64_t i = AYear - 1;
  // Days in the full years before AYear plus the day within it. For 1970-01-01 that is 718685 +
  // 492 - 19 + 4 + 1 = 719163, and less DateDelta 25569.
  return i * 365 + i / 4 - i / 100 + i / 400 + day;
}

TDateTime FromLinearMs(int64_t AMs) { return FromStamp(LinearMsToStamp(AMs)); }
int64_t ToLinearMs(TDateTime AValue) { return StampToLinearMs(ToStamp(AValue)); }

// Milliseconds since 1970 (linear, no zone) of a TDateTime.
constexpr int64_t UnixEpochLinearMs = (DateDelta + 25569) * MSecsPerDay;

// A value outside the calendar decodes to 0/0/0 and so gives an invalid QDateTime, which the zone
// conversions and DateToISO8601 test for.
QDateTime FieldsToQDateTime(TDateTime AValue, const QTimeZone *AZone, Qt::TimeSpec ASpec)
{
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(AValue, y, mo, d, h, mi, s, ms);
  const QDate date(y, mo, d);
  const QTime time(h, mi, s, ms);
  return AZone ? QDateTime(date, time, *AZone) : QDateTime(date, time, ASpec);
}

} // namespace

bool IsLeapYear(int AYear)
{
  return (AYear % 4 == 0) && ((AYear % 100 != 0) || (AYear % 400 == 0));
}

int DaysInAMonth(int AYear, int AMonth)
{
  if (AMonth < 1 || AMonth > 12)
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  return MonthDaysTable[IsLeapYear(AYear) ? 1 : 0][AMonth - 1];
}

// A value outside the calendar decodes to month 0, so DaysInAMonth raises EConvertError for it.
int DaysInMonth(TDateTime AValue)
{
  int y, m, d;
  DecodeDate(AValue, y, m, d);
  return DaysInAMonth(y, m);
}

int DaysInAYear(int AYear) { return IsLeapYear(AYear) ? 366 : 365; }

bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime &ADate)
{
  // The month must be tested before the day, since it indexes the table. On failure ADate is left
  // as it was.
  if (AYear < 1 || AYear > 9999 || AMonth < 1 || AMonth > 12 || ADay < 1 ||
      ADay > MonthDaysTable[IsLeapYear(AYear) ? 1 : 0][AMonth - 1])
    return false;
  ADate = static_cast<double>(DateToDays(AYear, AMonth, ADay) - DateDelta);
  return true;
}

bool TryEncodeTime(int AHour, int AMin, int ASec, int AMSec, TDateTime &ATime)
{
  if (AHour < 0 || AHour > 23 || AMin < 0 || AMin > 59 || ASec < 0 || ASec > 59 || AMSec < 0 || AMSec > 999)
    return false;
  // The largest accepted time is 86399999 ms, so the fraction stays below 1. 12:30 is 45000000 /
  // 86400000, about 0.5208.
  ATime = static_cast<double>(((AHour * 60LL + AMin) * 60 + ASec) * 1000 + AMSec) / MSecsPerDay;
  return true;
}

bool TryEncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec,
                       TDateTime &AValue)
{
  TDateTime d, t;
  if (!TryEncodeDate(AYear, AMonth, ADay, d) || !TryEncodeTime(AHour, AMin, ASec, AMSec, t))
    return false;
  // Before 1899-12-30 the time is subtracted, as in FromStamp; adding it would turn 1899-12-29
  // 06:00 into -0.75, which reads as 18:00 on the 30th.
  AValue = d < 0 ? d - t : d + t;
  return true;
}

TDateTime EncodeDate(int AYear, int AMonth, int ADay)
{
  TDateTime r;
  if (!TryEncodeDate(AYear, AMonth, ADay, r))
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  return r;
}

TDateTime EncodeTime(int AHour, int AMin, int ASec, int AMSec)
{
  TDateTime r;
  if (!TryEncodeTime(AHour, AMin, ASec, AMSec, r))
    throw EConvertError(QStringLiteral("Invalid argument to time encode"));
  return r;
}

TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec)
{
  // The date is checked first, so when both parts are bad the date message is the one raised.
  TDateTime d = EncodeDate(AYear, AMonth, ADay);
  TDateTime t = EncodeTime(AHour, AMin, ASec, AMSec);
  return d < 0 ? d - t : d + t;
}

void DecodeDate(TDateTime AValue, int &AYear, int &AMonth, int &ADay)
{
  DaysToDate(ToStamp(AValue).Days, AYear, AMonth, ADay);
}

void DecodeTime(TDateTime AValue, int &AHour, int &AMin, int &ASec, int &AMSec)
{
  int64_t ms = ToStamp(AValue).MSecs;
  AMSec = static_cast<int>(ms % 1000);
  ms /= 1000;
  ASec = static_cast<int>(ms % 60);
  ms /= 60;
  AMin = static_cast<int>(ms % 60);
  AHour = static_cast<int>(ms / 60);
}

void DecodeDateTime(TDateTime AValue, int &AYear, int &AMonth, int &ADay, int &AHour, int &AMin,
                    int &ASec, int &AMSec)
{
  const TStamp s = ToStamp(AValue);
  DaysToDate(s.Days, AYear, AMonth, ADay);
  int64_t ms = s.MSecs;
  AMSec = static_cast<int>(ms % 1000);
  ms /= 1000;
  ASec = static_cast<int>(ms % 60);
  ms /= 60;
  AMin = static_cast<int>(ms % 60);
  AHour = static_cast<int>(ms / 60);
}

TDateTime Now() { return QDateTimeToDateTime(QDateTime::currentDateTime()); }
// Date and Time each read the clock anew. Code that needs both should split one Now() value, or
// midnight may fall between the calls.
TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

TDateTime DateOf(TDateTime AValue) { return FromStamp({ToStamp(AValue).Days, 0}); }
// The result lies in 0 up to but not including 1, also for negative values: -1.25 gives 0.25.
TDateTime TimeOf(TDateTime AValue) { return static_cast<double>(ToStamp(AValue).MSecs) / MSecsPerDay; }

int YearOf(TDateTime AValue) { int y, m, d; DecodeDate(AValue, y, m, d); return y; }
int MonthOf(TDateTime AValue) { int y, m, d; DecodeDate(AValue, y, m, d); return m; }
int DayOf(TDateTime AValue) { int y, m, d; DecodeDate(AValue, y, m, d); return d; }
int HourOf(TDateTime AValue) { int h, n, s, z; DecodeTime(AValue, h, n, s, z); return h; }
int MinuteOf(TDateTime AValue) { int h, n, s, z; DecodeTime(AValue, h, n, s, z); return n; }
int SecondOf(TDateTime AValue) { int h, n, s, z; DecodeTime(AValue, h, n, s, z); return s; }
int MilliSecondOf(TDateTime AValue) { int h, n, s, z; DecodeTime(AValue, h, n, s, z); return z; }

int DayOfWeek(TDateTime AValue)
{
  // Day 1 (0001-01-01) was a Monday.
  const int64_t days = ToStamp(AValue).Days;
  // 1899-12-30 is day 693594, remainder 6, so 7 for Saturday; a Sunday has remainder 0 and gives
  // 1.
  int r = static_cast<int>(days % 7);
  if (r < 0) r += 7;
  return r + 1;
}

int DayOfTheWeek(TDateTime AValue)
{
  const int d = DayOfWeek(AValue) - 1;
  return d == 0 ? 7 : d;
}

TDateTime IncMonth(TDateTime AValue, int ANumberOfMonths)
{
  const TStamp s = ToStamp(AValue);
  int y, m, d;
  DaysToDate(s.Days, y, m, d);
  // Months are counted from zero across years. 2026-01-31 plus one month is 24312 + 0 + 1 = 24313,
  // that is year 2026 and month index 1; the day is then clipped to 28. Clipping is not undone by
  // stepping back: one month less gives 28 January.
  int64_t total = static_cast<int64_t>(y) * 12 + (m - 1) + ANumberOfMonths;
  int64_t ny = total / 12;
  int64_t nm = total % 12;
  if (nm < 0) {
    nm += 12;
    --ny;
  }
  if (ny < 1 || ny > 9999)
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  const int days = MonthDaysTable[IsLeapYear(static_cast<int>(ny)) ? 1 : 0][nm];
  if (d > days) d = days;
  return FromStamp({DateToDays(static_cast<int>(ny), static_cast<int>(nm) + 1, d), s.MSecs});
}

// Going through IncMonth clips leap days: 2024-02-29 plus one year is 2025-02-28.
TDateTime IncYear(TDateTime AValue, int ANumberOfYears) { return IncMonth(AValue, ANumberOfYears * 12); }

TDateTime IncDay(TDateTime AValue, int ANumberOfDays)
{
  const TStamp s = ToStamp(AValue);
  // Adding to the day number keeps the time of day across 1899-12-30: -1.25 plus two days is 1.25,
  // where plain addition would give 0.75, or 18:00 instead of 06:00.
  return FromStamp({s.Days + ANumberOfDays, s.MSecs});
}

TDateTime IncHour(TDateTime AValue, int64_t ANumberOfHours)
{
  // Counts on the wall clock without consulting a zone, so 24 hours equal one day even across a
  // daylight saving change.
  return FromLinearMs(ToLinearMs(AValue) + ANumberOfHours * 3600000);
}
TDateTime IncMinute(TDateTime AValue, int64_t ANumberOfMinutes)
{
  return FromLinearMs(ToLinearMs(AValue) + ANumberOfMinutes * 60000);
}
TDateTime IncSecond(TDateTime AValue, int64_t ANumberOfSeconds)
{
  return FromLinearMs(ToLinearMs(AValue) + ANumberOfSeconds * 1000);
}
TDateTime IncMilliSecond(TDateTime AValue, int64_t ANumberOfMilliSeconds)
{
  return FromLinearMs(ToLinearMs(AValue) + ANumberOfMilliSeconds);
}

int64_t MilliSecondsBetween(TDateTime ANow, TDateTime AThen)
{
  const int64_t d = ToLinearMs(ANow) - ToLinearMs(AThen);
  return d < 0 ? -d : d;
}
int64_t SecondsBetween(TDateTime ANow, TDateTime AThen) { return MilliSecondsBetween(ANow, AThen) / 1000; }
// Counts full 24-hour spans, not calendar days: 23:00 to 01:00 the next day gives 0.
int64_t DaysBetween(TDateTime ANow, TDateTime AThen) { return MilliSecondsBetween(ANow, AThen) / MSecsPerDay; }

int CompareDateTime(TDateTime A, TDateTime B)
{
  // Comparing rounded milliseconds makes doubles that differ by calculation noise equal, and
  // orders moments before 1899-12-30 correctly.
  const int64_t a = ToLinearMs(A), b = ToLinearMs(B);
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool SameDate(TDateTime A, TDateTime B) { return ToStamp(A).Days == ToStamp(B).Days; }

QDateTime DateTimeToQDateTime(TDateTime AValue, bool AIsUtc)
{
  return FieldsToQDateTime(AValue, nullptr, AIsUtc ? Qt::UTC : Qt::LocalTime);
}

TDateTime QDateTimeToDateTime(const QDateTime &AValue)
{
  if (AValue.isNull())
    return 0;
  const QDate d = AValue.date();
  const QTime t = AValue.time();
  TDateTime r = 0;
  if (!TryEncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec(), r))
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  return r;
}

int64_t DateTimeToUnixMs(TDateTime AValue, bool AInputIsUtc)
{
  const TDateTime utc = AInputIsUtc ? AValue : LocalToUtc(AValue);
  return ToLinearMs(utc) - UnixEpochLinearMs;
}

int64_t DateTimeToUnix(TDateTime AValue, bool AInputIsUtc)
{
  // The division below truncates towards zero, so -1500 ms gives -1, not -2.
  const int64_t ms = DateTimeToUnixMs(AValue, AInputIsUtc);
  // Whole seconds between the epoch and the value, as the platform counts them.
  return ms / 1000;
}

TDateTime UnixMsToDateTime(int64_t AValue, bool AReturnUtc)
{
  const TDateTime utc = FromLinearMs(AValue + UnixEpochLinearMs);
  return AReturnUtc ? utc : UtcToLocal(utc);
}

TDateTime UnixToDateTime(int64_t AValue, bool AReturnUtc) { return UnixMsToDateTime(AValue * 1000, AReturnUtc); }

TDateTime LocalToUtc(TDateTime AValue)
{
  const QDateTime local = DateTimeToQDateTime(AValue, false);
  // A value that has no valid date is handed back unchanged instead of raising.
  if (!local.isValid())
    return AValue;
  // toUTC must come first, since QDateTimeToDateTime copies the fields without converting. A shift
  // out of the years 1..9999 raises EConvertError.
  return QDateTimeToDateTime(local.toUTC());
}

TDateTime UtcToLocal(TDateTime AValue)
{
  const QDateTime utc = DateTimeToQDateTime(AValue, true);
  if (!utc.isValid())
    return AValue;
  return QDateTimeToDateTime(utc.toLocalTime());
}

namespace {

QString Pad(int64_t AValue, int AWidth) { return QString::number(AValue).rightJustified(AWidth, QLatin1Char('0')); }

QString IsoFields(TDateTime AValue)
{
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(AValue, y, mo, d, h, mi, s, ms);
  return Pad(y, 4) + QLatin1Char('-') + Pad(mo, 2) + QLatin1Char('-') + Pad(d, 2) + QLatin1Char('T') + Pad(h, 2) +
         QLatin1Char(':') + Pad(mi, 2) + QLatin1Char(':') + Pad(s, 2) + QLatin1Char('.') + Pad(ms, 3);
}

// Reads exactly ACount digits at APos.
bool ReadDigits(const QString &AText, int &APos, int ACount, int &AValue)
{
  // APos and AValue change only on success, so a failed read leaves the cursor in place.
  if (APos + ACount > AText.size())
    return false;
  int v = 0;
  for (int i = 0; i < ACount; ++i) {
    const QChar c = AText.at(APos + i);
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return false;
    v = v * 10 + (c.unicode() - '0');
  }
  APos += ACount;
  AValue = v;
  return true;
}

bool AtChar(const QString &AText, int APos, char AChar)
{
  return APos < AText.size() && AText.at(APos) == QLatin1Char(AChar);
}

} // namespace

QString DateToISO8601(TDateTime AValue, bool AInputIsUtc)
{
  if (AInputIsUtc)
    return IsoFields(AValue) + QLatin1Char('Z');
  const QDateTime local = DateTimeToQDateTime(AValue, false);
  // The offset is the one in force at that date, so summer and winter values can differ. It is
  // split into sign and size because -210 minutes must print as "-03:30", not with a minus in both
  // fields.
  int offset = local.isValid() ? local.offsetFromUtc() / 60 : 0;
  QChar sign = QLatin1Char('+');
  if (offset < 0) {
    sign = QLatin1Char('-');
    offset = -offset;
  }
  return IsoFields(AValue) + sign + Pad(offset / 60, 2) + QLatin1Char(':') + Pad(offset % 60, 2);
}

// Reads the text left to right with one cursor, pos, and checks field ranges mostly at the end
// through TryEncodeDateTime. AValue is written only when the whole text has been accepted.
bool TryISO8601ToDate(const QString &AISODate, TDateTime &AValue, bool AReturnUtc)
{
  const QString text = AISODate.trimmed();
  int pos = 0;
  int y = 0, mo = 1, d = 1, h = 0, mi = 0, s = 0, ms = 0;
  if (!ReadDigits(text, pos, 4, y))
    return false;
  // The first dash decides the form: with it the second dash is required, without it the date must
  // be written as 20260301.
  const bool extended = AtChar(text, pos, '-');
  if (extended) ++pos;
  if (!ReadDigits(text, pos, 2, mo))
    return false;
  if (extended) {
    if (!AtChar(text, pos, '-'))
      return false;
    ++pos;
  }
  if (!ReadDigits(text, pos, 2, d))
    return false;
  bool hasZone = false;
  int zoneMinutes = 0;
  if (pos < text.size()) {
    const QChar sep = text.at(pos);
    if (sep != QLatin1Char('T') && sep != QLatin1Char('t') && sep != QLatin1Char(' '))
      return false;
    ++pos;
    if (!ReadDigits(text, pos, 2, h))
      return false;
    if (AtChar(text, pos, ':')) ++pos;
    // Minutes and seconds may be left out, so "T12Z" is accepted.
    if (pos < text.size() && text.at(pos).isDigit()) {
      if (!ReadDigits(text, pos, 2, mi))
        return false;
      if (AtChar(text, pos, ':')) ++pos;
      if (pos < text.size() && text.at(pos).isDigit()) {
        if (!ReadDigits(text, pos, 2, s))
          return false;
        if (AtChar(text, pos, '.') || AtChar(text, pos, ',')) {
          ++pos;
          // Fraction of a second, rounded to milliseconds.
          const int start = pos;
          // Three digits are kept and the fourth is for rounding; further ones are skipped. ".5"
          // is padded to 5000 and gives 500 ms, ".1236" gives 124, and ".9996" gives 1000, which
          // is carried into the seconds further down.
          int first4 = 0, count = 0;
          while (pos < text.size() && text.at(pos) >= QLatin1Char('0') && text.at(pos) <= QLatin1Char('9')) {
            if (count < 4) {
              first4 = first4 * 10 + (text.at(pos).unicode() - '0');
              ++count;
            }
            ++pos;
          }
          if (pos == start)
            return false;
          while (count < 4) {
            first4 *= 10;
            ++count;
          }
          ms = (first4 + 5) / 10;
        }
      }
    }
    if (h == 24 && mi == 0 && s == 0 && ms == 0) {
      // "24:00" is the end of the day, that is the start of the next one.
      h = 0;
      TDateTime base;
      if (!TryEncodeDate(y, mo, d, base))
        return false;
      // The value is a whole day, so adding 1 works on both sides of 1899-12-30. 2026-12-31T24:00
      // becomes 2027-01-01T00:00; after 9999-12-31 the final encode refuses year 10000.
      base += 1;
      DecodeDate(base, y, mo, d);
    }
    if (pos < text.size()) {
      const QChar z = text.at(pos);
      if (z == QLatin1Char('Z') || z == QLatin1Char('z')) {
        hasZone = true;
        ++pos;
      } else if (z == QLatin1Char('+') || z == QLatin1Char('-')) {
        ++pos;
        int zh = 0, zm = 0;
        if (!ReadDigits(text, pos, 2, zh))
          return false;
        if (AtChar(text, pos, ':')) ++pos;
        if (pos < text.size() && !ReadDigits(text, pos, 2, zm))
          return false;
        if (zh > 23 || zm > 59)
          return false;
        zoneMinutes = (zh * 60 + zm) * (z == QLatin1Char('-') ? -1 : 1);
        hasZone = true;
      }
    }
  }
  // Anything left over, such as an unknown letter after the time, makes the text invalid.
  if (pos != text.size())
    return false;
  if (ms == 1000) {
    // A fraction rounded up to the next second.
    ms = 0;
    TDateTime v;
    if (!TryEncodeDateTime(y, mo, d, h, mi, s, 0, v))
      return false;
    // The carry can run through to the date: 23:59:59.9996 becomes 00:00:00.000 of the next day.
    v = IncSecond(v, 1);
    DecodeDateTime(v, y, mo, d, h, mi, s, ms);
  }
  TDateTime v;
  if (!TryEncodeDateTime(y, mo, d, h, mi, s, ms, v))
    return false;
  if (hasZone) {
    // The offset is taken away to reach UTC: 12:30+01:00 is 11:30. Text without a zone skips this
    // block, and its fields are returned as written.
    v = IncMinute(v, -zoneMinutes);
    if (!AReturnUtc)
      v = UtcToLocal(v);
  }
  AValue = v;
  return true;
}

TDateTime ISO8601ToDate(const QString &AISODate, bool AReturnUtc)
{
  TDateTime r;
  if (!TryISO8601ToDate(AISODate, r, AReturnUtc))
    throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(AISODate));
  return r;
}
