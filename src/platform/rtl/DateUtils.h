#pragma once
// TDateTime: a double counting days since 1899-12-30,
// the fraction being the time of day. Before that day the integer part is negative and
// the fraction still counts forward from midnight (-1.25 is 1899-12-29 06:00).
// Unless a routine says otherwise, a TDateTime holds local wall-clock time.
#include <QString>

#include <cstdint>

class QDateTime;

using TDateTime = double;

constexpr int HoursPerDay = 24;
constexpr int MinsPerDay = 24 * 60;
constexpr int SecsPerDay = 24 * 60 * 60;
constexpr int64_t MSecsPerDay = 24LL * 60 * 60 * 1000;
// Day number of 1970-01-01.
constexpr double UnixDateDelta = 25569.0;

bool IsLeapYear(int AYear);
int DaysInAMonth(int AYear, int AMonth);
int DaysInMonth(TDateTime AValue);
int DaysInAYear(int AYear);

// Raise EConvertError "Invalid argument to date encode" / "... time encode" on bad fields.
TDateTime EncodeDate(int AYear, int AMonth, int ADay);
TDateTime EncodeTime(int AHour, int AMin, int ASec, int AMSec);
TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec);
bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime &ADate);
bool TryEncodeTime(int AHour, int AMin, int ASec, int AMSec, TDateTime &ATime);
bool TryEncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec,
                       TDateTime &AValue);

void DecodeDate(TDateTime AValue, int &AYear, int &AMonth, int &ADay);
void DecodeTime(TDateTime AValue, int &AHour, int &AMin, int &ASec, int &AMSec);
void DecodeDateTime(TDateTime AValue, int &AYear, int &AMonth, int &ADay, int &AHour, int &AMin,
                    int &ASec, int &AMSec);

TDateTime Now();
TDateTime Date();
TDateTime Time();
TDateTime DateOf(TDateTime AValue);
TDateTime TimeOf(TDateTime AValue);

int YearOf(TDateTime AValue);
int MonthOf(TDateTime AValue);
int DayOf(TDateTime AValue);
int HourOf(TDateTime AValue);
int MinuteOf(TDateTime AValue);
int SecondOf(TDateTime AValue);
int MilliSecondOf(TDateTime AValue);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime AValue);
// ISO: 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime AValue);

// Keeps the time of day; the day is clipped to the last day of the target month.
TDateTime IncMonth(TDateTime AValue, int ANumberOfMonths = 1);
TDateTime IncYear(TDateTime AValue, int ANumberOfYears = 1);
TDateTime IncDay(TDateTime AValue, int ANumberOfDays = 1);
TDateTime IncHour(TDateTime AValue, int64_t ANumberOfHours = 1);
TDateTime IncMinute(TDateTime AValue, int64_t ANumberOfMinutes = 1);
TDateTime IncSecond(TDateTime AValue, int64_t ANumberOfSeconds = 1);
TDateTime IncMilliSecond(TDateTime AValue, int64_t ANumberOfMilliSeconds = 1);

// Whole units between two moments, always >= 0.
int64_t DaysBetween(TDateTime ANow, TDateTime AThen);
int64_t SecondsBetween(TDateTime ANow, TDateTime AThen);
int64_t MilliSecondsBetween(TDateTime ANow, TDateTime AThen);
// -1, 0, 1 comparing to the millisecond.
int CompareDateTime(TDateTime A, TDateTime B);
bool SameDate(TDateTime A, TDateTime B);

// The TDateTime's fields become the QDateTime's fields in the given time spec.
QDateTime DateTimeToQDateTime(TDateTime AValue, bool AIsUtc = false);
// The QDateTime's own wall-clock fields (no zone conversion); call toLocalTime()/toUTC() first
// to choose the clock. A null QDateTime gives 0; one outside the years 1..9999 raises EConvertError.
TDateTime QDateTimeToDateTime(const QDateTime &AValue);

// Seconds since 1970-01-01 00:00 UTC. AInputIsUtc=false reads the value as local time.
int64_t DateTimeToUnix(TDateTime AValue, bool AInputIsUtc = true);
TDateTime UnixToDateTime(int64_t AValue, bool AReturnUtc = true);
int64_t DateTimeToUnixMs(TDateTime AValue, bool AInputIsUtc = true);
TDateTime UnixMsToDateTime(int64_t AValue, bool AReturnUtc = true);

// Local wall-clock <-> UTC in the process time zone.
TDateTime LocalToUtc(TDateTime AValue);
TDateTime UtcToLocal(TDateTime AValue);

// "2026-03-01T12:30:00.000Z" when AInputIsUtc, else local time with its offset
// ("2026-03-01T12:30:00.000+01:00").
QString DateToISO8601(TDateTime AValue, bool AInputIsUtc = true);
// Accepts date only, date and time with or without fraction and with "Z", "+hh:mm", "+hhmm",
// "+hh" or no zone (no zone = UTC when AReturnUtc, else taken as local time).
// Raises EConvertError on bad text.
TDateTime ISO8601ToDate(const QString &AISODate, bool AReturnUtc = true);
bool TryISO8601ToDate(const QString &AISODate, TDateTime &AValue, bool AReturnUtc = true);
