// TDateTime arithmetic, FormatDateTime and the date/time parsers.
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

#include "common/kivTestPrint.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <vector>

namespace {

// Passing these settings explicitly keeps the German expectations independent of the process-wide
// default, which the overloads without a settings argument use.
const TFormatSettings &De() { return GermanFormatSettings(); }

} // namespace

// Day 0 is 1899-12-30. The whole part of a TDateTime counts days from there and the fraction is
// the time of day, so 0.5 is noon.
TEST(DateUtils, EncodeDecodeAndDayNumbers)
{
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
  // Years 1 to 9999 are accepted, so -693593 and 2958465 are the lowest and highest whole day
  // numbers a date can have.
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
  EXPECT_EQ(EncodeDate(2024, 2, 29), 45351.0);
  // Before day 0 the fraction still runs forward from midnight but takes the sign of the day: 29
  // December is -1, 06:00 is 0.25, and together they make -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);

  int y, m, d, h, n, s, z;
  // Decoding has to split off the sign the same way: -1.25 gives day -1 and a time of 0.25, which
  // is 06:00. Rounding down to -2 would land on the wrong day.
  DecodeDateTime(-1.25, y, m, d, h, n, s, z);
  EXPECT_EQ(QString::asprintf("%04d-%02d-%02d %02d:%02d", y, m, d, h, n), QStringLiteral("1899-12-29 06:00"));
  // Every day of a long span survives encode and decode, including leap days and century years.
  for (int day = -800; day < 800 * 365; day += 13) {
    DecodeDate(day, y, m, d);
    // ASSERT ends the test at the first day that fails, so one broken rule does not print
    // thousands of messages.
    ASSERT_EQ(EncodeDate(y, m, d), day) << day;
  }
  // The last millisecond of a day has no exact double, so decoding must round to the nearest
  // millisecond; cutting off could yield 998, and careless rounding could spill into the next day.
  const TDateTime t = EncodeDateTime(2026, 3, 5, 23, 59, 59, 999);
  DecodeDateTime(t, y, m, d, h, n, s, z);
  EXPECT_EQ(QString::asprintf("%d %d %d %d %d %d %d", y, m, d, h, n, s, z), QStringLiteral("2026 3 5 23 59 59 999"));
  // A fraction a hair below midnight rounds to the next day, never to hour 24.
  DecodeDateTime(45351.0 - 1e-10, y, m, d, h, n, s, z);
  // 1e-10 of a day is about 9 microseconds, less than half a millisecond, so the value counts as
  // day 45351 itself: 29 February, 00:00.
  EXPECT_EQ(QString::asprintf("%d %d %d %d", m, d, h, n), QStringLiteral("2 29 0 0"));
}

// The Try functions report a bad field by returning false, while the plain ones raise
// EConvertError for the same input.
TEST(DateUtils, InvalidFieldsRaise)
{
  TDateTime v;
  // The triples break the calendar in different ways: 29 February in the common years 2023 and
  // 1900, months 13 and 0, years 0 and 10000 just outside the range, and 31 April.
  for (auto f : std::vector<std::array<int, 3>>{{2023, 2, 29}, {1900, 2, 29}, {2024, 13, 1}, {2024, 0, 1}, {0, 1, 1}, {10000, 1, 1}, {2024, 4, 31}})
    EXPECT_FALSE(TryEncodeDate(f[0], f[1], f[2], v)) << f[0] << "-" << f[1] << "-" << f[2];
  // 2000 is divisible by 400 and therefore a leap year, unlike 1900, which is divisible by 100 but
  // not by 400.
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
  // Hour 24 is refused here even though the ISO 8601 parser accepts 24:00:00 as the end of a day,
  // so that parser needs its own handling for it.
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, v));
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  try {
    EncodeTime(25, 0, 0, 0);
    // Reached only when no exception came; FAIL then ends the test, since there would be no
    // message to compare.
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid argument to time encode"));
  }
}

TEST(DateUtils, CalendarHelpers)
{
  // DayOfWeek counts from Sunday = 1 to Saturday = 7, whereas DayOfTheWeek below counts from
  // Monday = 1 to Sunday = 7. The same Sunday therefore gives 1 and 7.
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 13)), 1); // a Sunday
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 14)), 2);
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);
  // Day 0 is a Saturday (7), so day -1 must be a Friday (6). C++ remainders of negative numbers
  // are negative, so the calculation has to bring them back into 1 to 7.
  EXPECT_EQ(DayOfWeek(-1.0), 6);
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2026, 12, 13)), 7);
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(EncodeDate(2023, 2, 10)), 28);
  // When the target month is shorter, the day is held at its last day: 31 January plus one month
  // is 29 February 2024 and does not run over into March.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), 1), EncodeDate(2024, 2, 29));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 31), -1), EncodeDate(2024, 2, 29));
  // Going back 13 months crosses two year boundaries' worth of month arithmetic: January 2024 less
  // 12 is January 2023, and one more is December 2022.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 15), -13), EncodeDate(2022, 12, 15));
  // The time of day is carried along unchanged when months are added.
  EXPECT_DOUBLE_EQ(IncMonth(EncodeDateTime(2024, 1, 31, 18, 0, 0, 0), 12), EncodeDateTime(2025, 1, 31, 18, 0, 0, 0));
  EXPECT_EQ(IncYear(EncodeDate(2024, 2, 29), 1), EncodeDate(2025, 2, 28));
  EXPECT_EQ(IncDay(EncodeDate(2024, 12, 31), 1), EncodeDate(2025, 1, 1));
  EXPECT_DOUBLE_EQ(IncHour(EncodeDateTime(2024, 12, 31, 23, 0, 0, 0), 2), EncodeDateTime(2025, 1, 1, 1, 0, 0, 0));
  // Across 1899-12-30 the moment moves forward in the calendar, not in the raw number.
  EXPECT_DOUBLE_EQ(IncHour(EncodeDateTime(1899, 12, 29, 23, 0, 0, 0), 2), EncodeDateTime(1899, 12, 30, 1, 0, 0, 0));
  // The gap is 61.5 seconds; the count holds completed seconds, so the half is dropped and not
  // rounded up.
  EXPECT_EQ(SecondsBetween(EncodeDateTime(2024, 1, 1, 0, 0, 0, 0), EncodeDateTime(2024, 1, 1, 0, 1, 1, 500)), 61);
  // The later date comes first here and the result is still positive: the order of the arguments
  // does not matter. 29 is the length of February 2024.
  EXPECT_EQ(DaysBetween(EncodeDate(2024, 3, 1), EncodeDate(2024, 2, 1)), 29);
  // One millisecond is enough to make two moments differ; -1 means the first one is earlier.
  EXPECT_EQ(CompareDateTime(EncodeTime(1, 0, 0, 0), EncodeTime(1, 0, 0, 1)), -1);
  EXPECT_TRUE(SameDate(EncodeDateTime(2024, 1, 1, 1, 0, 0, 0), EncodeDateTime(2024, 1, 1, 23, 0, 0, 0)));
  EXPECT_EQ(DateOf(EncodeDateTime(2024, 1, 1, 12, 0, 0, 0)), EncodeDate(2024, 1, 1));
  // Removing a day count of about 45292 can leave rounding noise in the fraction, hence a
  // tolerance of 1e-12 of a day, far below a millisecond.
  EXPECT_NEAR(TimeOf(EncodeDateTime(2024, 1, 1, 12, 0, 0, 0)), 0.5, 1e-12);
  // Packing the three parts into one number lets a single comparison cover them: 2024 * 10000 + 5
  // * 100 + 6 = 20240506.
  EXPECT_EQ(YearOf(EncodeDate(2024, 5, 6)) * 10000 + MonthOf(EncodeDate(2024, 5, 6)) * 100 + DayOf(EncodeDate(2024, 5, 6)), 20240506);
}

TEST(DateUtils, NowAndQtConversions)
{
  // Now() is read between two Qt clock readings and must fall between them. The allowance of one
  // millisecond covers rounding between the day fraction and Qt's whole milliseconds.
  const QDateTime before = QDateTime::currentDateTime();
  const TDateTime now = Now();
  const QDateTime after = QDateTime::currentDateTime();
  const QDateTime q = DateTimeToQDateTime(now);
  EXPECT_GE(q.msecsTo(after), -1);
  EXPECT_GE(before.msecsTo(q), -1);
  EXPECT_EQ(Date(), DateOf(now));

  // The conversion takes the clock fields as they stand: 08:30 UTC becomes 08:30. Passing true on
  // the way back labels the result as UTC; read as local time it would be a different instant and
  // the comparison would fail.
  const QDateTime fixed(QDate(2026, 7, 1), QTime(8, 30, 15, 250), Qt::UTC);
  const TDateTime v = QDateTimeToDateTime(fixed);
  EXPECT_DOUBLE_EQ(v, EncodeDateTime(2026, 7, 1, 8, 30, 15, 250));
  EXPECT_EQ(DateTimeToQDateTime(v, true), fixed);
  // An invalid QDateTime maps to 0.0 without an error, but a valid one beyond year 9999 raises,
  // because no TDateTime date can express it.
  EXPECT_EQ(QDateTimeToDateTime(QDateTime()), 0.0);
  EXPECT_THROW(QDateTimeToDateTime(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)), EConvertError);
  // Values outside the calendar are reported, not decoded into garbage.
  EXPECT_FALSE(DateTimeToQDateTime(std::nan("")).isValid());
  // 1e300 fits no integer type, and converting such a double to an integer is undefined in C++, so
  // the range has to be tested before the day number is taken.
  EXPECT_FALSE(DateTimeToQDateTime(1e300).isValid());
  EXPECT_THROW(FormatDateTime(QStringLiteral("dd.mm.yyyy"), std::nan(""), De()), EConvertError);
  // -700000 lies below -693593, the number of 1 January of year 1.
  EXPECT_THROW(DateToStr(-700000.0, De()), EConvertError);
}

TEST(DateUtils, UnixAndZones)
{
  // Tests run with TZ=Europe/Berlin.
  EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 1)), 0);
  // The 600 milliseconds are dropped, not rounded up to the next second.
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2026, 3, 5, 7, 8, 9, 600)), 1772694489);
  EXPECT_EQ(DateTimeToUnix(EncodeDate(1969, 12, 31)), -86400);
  EXPECT_DOUBLE_EQ(UnixToDateTime(1772694489), EncodeDateTime(2026, 3, 5, 7, 8, 9, 0));
  // The second argument tells whether the TDateTime side is UTC, which is the default. With false
  // it is local time, and the epoch reads 01:00 in Berlin.
  EXPECT_DOUBLE_EQ(UnixToDateTime(0, false), EncodeDateTime(1970, 1, 1, 1, 0, 0, 0));
  // Berlin is two hours ahead of UTC in July, so 14:00 local and 12:00 UTC are the same instant.
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2026, 7, 1, 14, 0, 0, 0), false), DateTimeToUnix(EncodeDateTime(2026, 7, 1, 12, 0, 0, 0)));
  // The offset depends on the date converted, not on today's: noon in January becomes 11:00 UTC,
  // noon in July 10:00 UTC.
  EXPECT_DOUBLE_EQ(LocalToUtc(EncodeDateTime(2026, 1, 15, 12, 0, 0, 0)), EncodeDateTime(2026, 1, 15, 11, 0, 0, 0));
  EXPECT_DOUBLE_EQ(LocalToUtc(EncodeDateTime(2026, 7, 15, 12, 0, 0, 0)), EncodeDateTime(2026, 7, 15, 10, 0, 0, 0));
  EXPECT_DOUBLE_EQ(UtcToLocal(EncodeDateTime(2026, 12, 31, 23, 30, 0, 0)), EncodeDateTime(2027, 1, 1, 0, 30, 0, 0));
  // Unlike the conversion to whole seconds, this one must bring the 789 milliseconds back.
  EXPECT_DOUBLE_EQ(UnixMsToDateTime(DateTimeToUnixMs(EncodeDateTime(2026, 2, 3, 4, 5, 6, 789))), EncodeDateTime(2026, 2, 3, 4, 5, 6, 789));
}

TEST(DateUtils, Iso8601)
{
  const TDateTime v = EncodeDateTime(2026, 3, 1, 12, 30, 0, 5);
  // By default the value is taken as UTC and gets a Z. With false the same clock fields are
  // written unshifted, followed by the local offset for that date, +01:00 in March and +02:00 in
  // July.
  EXPECT_EQ(DateToISO8601(v), QStringLiteral("2026-03-01T12:30:00.005Z"));
  EXPECT_EQ(DateToISO8601(v, false), QStringLiteral("2026-03-01T12:30:00.005+01:00"));
  EXPECT_EQ(DateToISO8601(EncodeDate(2026, 7, 1), false), QStringLiteral("2026-07-01T00:00:00.000+02:00"));

  struct TCase {
    const char *Text;
    TDateTime Utc;
  };
  // An offset is subtracted to reach UTC: 07:00 at -05:30 is 12:30. Fractions round to
  // milliseconds, so ,0049 becomes 5 ms, and .9996 carries into the next second. 24:00:00 is
  // midnight of the following day, and 00:30 at +01:00 falls on the day before.
  const std::vector<TCase> ok = {
      {"2026-03-01T12:30:00.005Z", v},
      {"2026-03-01T13:30:00.005+01:00", v},
      {"2026-03-01T07:00:00.005-05:30", v},
      {"2026-03-01T14:30:00.005+0200", v},
      {"2026-03-01T14:30:00.005+02", v},
      {"20260301T123000.005Z", v},
      {"2026-03-01 12:30:00,0049Z", v},
      {"2026-03-01", EncodeDate(2026, 3, 1)},
      {"2026-03-01T12:30Z", EncodeDateTime(2026, 3, 1, 12, 30, 0, 0)},
      {"2026-03-01T12Z", EncodeDateTime(2026, 3, 1, 12, 0, 0, 0)},
      {"2026-03-01T12:30:00.9996Z", EncodeDateTime(2026, 3, 1, 12, 30, 1, 0)},
      {"2026-02-28T24:00:00Z", EncodeDate(2026, 3, 1)},
      {"2026-03-01T00:30:00+01:00", EncodeDateTime(2026, 2, 28, 23, 30, 0, 0)},
  };
  for (const TCase &c : ok)
    EXPECT_DOUBLE_EQ(ISO8601ToDate(QString::fromLatin1(c.Text)), c.Utc) << c.Text;
  // Without a zone the value is taken as it stands.
  EXPECT_DOUBLE_EQ(ISO8601ToDate(QStringLiteral("2026-03-01T12:30:00"), false), EncodeDateTime(2026, 3, 1, 12, 30, 0, 0));
  // With false the result is local time, so text marked Z is shifted by the Berlin offset: 12:30Z
  // reads 13:30.
  EXPECT_DOUBLE_EQ(ISO8601ToDate(QStringLiteral("2026-03-01T12:30:00Z"), false), EncodeDateTime(2026, 3, 1, 13, 30, 0, 0));
  // These fail on incomplete dates, impossible fields, an hour or offset out of range, an unknown
  // zone letter, wrong separators, and a decimal point without digits.
  for (const char *bad : {"", "2026", "2026-13-01", "2026-02-30", "2026-03-01T25:00Z", "2026-03-01T12:30:00Q",
                          "2026-03-01T12:30:00+25:00", "2026-03-01X12:00", "2026/03/01", "2026-03-01T12:30:00.Z"}) {
    TDateTime r;
    EXPECT_FALSE(TryISO8601ToDate(QString::fromLatin1(bad), r)) << bad;
  }
  EXPECT_THROW(ISO8601ToDate(QStringLiteral("morgen")), EConvertError);
}

TEST(FormatDateTime, PatternTable)
{
  // mm means minutes when it follows an hour, even across quoted text as in h "Uhr" mm, and months
  // otherwise; the last pattern uses both meanings. ddddd and dddddd stand for the short and long
  // date, t and tt for the short and long time, and / for the date separator of the settings.
  const std::vector<const char *> formats = {"d.m.yy", "dd.mm.yyyy", "ddd, dddd", "ddddd", "dddddd", "mmm mmmm",
                                             "h:n:s", "hh:nn:ss.zzz", "hh:mm", "h \"Uhr\" mm", "yyyy-mm-dd\"T\"hh:nn:ss",
                                             "t", "tt", "c", "dd/mm/yyyy hh:nn", "yyyymmddhhnnsszzz", "z zzz", "hh:mm dd.mm."};
  struct TRow {
    TDateTime Value;
    // Entry i belongs to formats[i]. The loop runs over the formats without checking this length,
    // so a new pattern needs a new entry in every row.
    std::vector<const char *> Expected;
  };
  // The rows cover single-digit fields, which show the zero padding, the last day of a year with
  // 999 ms, and exact midnight. At midnight c drops the time, while patterns that name the hour
  // still print 00:00.
  const std::vector<TRow> rows = {
      {EncodeDateTime(2026, 3, 5, 7, 8, 9, 45),
       {"5.3.26", "05.03.2026", "Do, Donnerstag", "05.03.2026", "Donnerstag, 5. März 2026", "Mrz März", "7:8:9",
        "07:08:09.045", "07:08", "7 Uhr 08", "2026-03-05T07:08:09", "07:08", "07:08:09", "05.03.2026 07:08:09",
        "05.03.2026 07:08", "20260305070809045", "45 045", "07:08 05.03."}},
      {EncodeDateTime(1999, 12, 31, 23, 59, 1, 999),
       {"31.12.99", "31.12.1999", "Fr, Freitag", "31.12.1999", "Freitag, 31. Dezember 1999", "Dez Dezember", "23:59:1",
        "23:59:01.999", "23:59", "23 Uhr 59", "1999-12-31T23:59:01", "23:59", "23:59:01", "31.12.1999 23:59:01",
        "31.12.1999 23:59", "19991231235901999", "999 999", "23:59 31.12."}},
      {EncodeDate(2024, 2, 29),
       {"29.2.24", "29.02.2024", "Do, Donnerstag", "29.02.2024", "Donnerstag, 29. Februar 2024", "Feb Februar", "0:0:0",
        "00:00:00.000", "00:00", "0 Uhr 00", "2024-02-29T00:00:00", "00:00", "00:00:00", "29.02.2024",
        "29.02.2024 00:00", "20240229000000000", "0 000", "00:00 29.02."}},
  };
  for (const TRow &row : rows)
    for (size_t i = 0; i < formats.size(); ++i)
      EXPECT_EQ(FormatDateTime(QString::fromUtf8(formats[i]), row.Value, De()), QString::fromUtf8(row.Expected[i]))
          << formats[i] << " " << row.Value;
  EXPECT_EQ(FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), -1.25, De()), QStringLiteral("29.12.1899 06:00"));
  // An empty pattern acts like c: short date, then long time.
  EXPECT_EQ(FormatDateTime(QString(), EncodeDateTime(2026, 3, 5, 7, 8, 9, 0), De()), QStringLiteral("05.03.2026 07:08:09"));
}

TEST(FormatDateTime, TwelveHourClockAndInvariant)
{
  // An hour is shown on the twelve-hour clock when a marker follows it; the final HH:nn has none
  // after it and stays on 24 hours. am/pm and a/p keep the letter case of the pattern, while ampm
  // prints AM or PM.
  const char *f = "hh:nn am/pm|h AM/PM|hh a/p|hh ampm|HH:nn";
  // Hour 0 is shown as 12 am, hour 13 as 1 pm and hour 12 as 12 pm, so a plain remainder by 12
  // would be wrong for the first and the last.
  EXPECT_EQ(FormatDateTime(QString::fromLatin1(f), EncodeTime(0, 5, 0, 0), De()), QStringLiteral("12:05 am|12 AM|12 a|12 AM|00:05"));
  EXPECT_EQ(FormatDateTime(QString::fromLatin1(f), EncodeTime(13, 5, 0, 0), De()), QStringLiteral("01:05 pm|1 PM|01 p|01 PM|13:05"));
  EXPECT_EQ(FormatDateTime(QString::fromLatin1(f), EncodeTime(12, 5, 0, 0), De()), QStringLiteral("12:05 pm|12 PM|12 p|12 PM|12:05"));
  // A quoted "am" does not switch the clock.
  EXPECT_EQ(FormatDateTime(QStringLiteral("hh 'am'"), EncodeTime(13, 0, 0, 0), De()), QStringLiteral("13 am"));
  const TDateTime v = EncodeDateTime(2026, 3, 5, 17, 8, 9, 0);
  const TFormatSettings &inv = InvariantFormatSettings();
  EXPECT_EQ(DateToStr(v, inv), QStringLiteral("03/05/2026"));
  EXPECT_EQ(TimeToStr(v, inv), QStringLiteral("17:08:09"));
  EXPECT_EQ(FormatDateTime(QStringLiteral("dddddd"), v, inv), QStringLiteral("Thursday, 05 March 2026"));
  EXPECT_EQ(DateTimeToStr(v, De()), QStringLiteral("05.03.2026 17:08:09"));
  // At midnight the time is left out altogether, as with the c pattern.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 3, 5), De()), QStringLiteral("05.03.2026"));
  EXPECT_EQ(DateToStr(v), QStringLiteral("05.03.2026"));
}

TEST(StrToDate, GermanAndInvariant)
{
  struct TCase {
    const char *Text;
    TDateTime Expected;
  };
  // Dates without a year take the current one, so the expected values are built from the clock.
  const int year = YearOf(Date());
  const std::vector<TCase> ok = {
      {"05.03.2026", EncodeDate(2026, 3, 5)}, {"5.3.2026", EncodeDate(2026, 3, 5)}, {" 5.3.2026 ", EncodeDate(2026, 3, 5)},
      {"29.02.2024", EncodeDate(2024, 2, 29)}, {"1.1.0001", EncodeDate(1, 1, 1)}, {"24.12.", EncodeDate(year, 12, 24)},
      {"24.12", EncodeDate(year, 12, 24)}, {"5 . 3 . 2026", EncodeDate(2026, 3, 5)},
  };
  for (const TCase &c : ok)
    EXPECT_EQ(StrToDate(QString::fromLatin1(c.Text), De()), c.Expected) << c.Text;
  // Two-digit years fall in the window of 50 years back from now.
  int y, m, d;
  // If the current year is 2026, year - 49 is 1977, written as "77" and read as 1977. The padding
  // keeps two digits when the remainder is below 10.
  DecodeDate(StrToDate(QStringLiteral("1.1.") + QString::number((year - 49) % 100).rightJustified(2, QLatin1Char('0')), De()), y, m, d);
  EXPECT_EQ(y, year - 49);
  // One step beyond the window the century changes: in 2026, year - 51 is 1975, and "75" is read
  // as 2075, which is year + 49.
  DecodeDate(StrToDate(QStringLiteral("1.1.") + QString::number((year - 51) % 100).rightJustified(2, QLatin1Char('0')), De()), y, m, d);
  EXPECT_EQ(y, year + 49);
  EXPECT_EQ(StrToDate(QStringLiteral("03/05/2026"), InvariantFormatSettings()), EncodeDate(2026, 3, 5));
  // Working on a copy leaves the shared German settings alone. The order of day, month and year is
  // taken from ShortDateFormat, so changing it together with the separator is enough to read
  // year-first dates.
  TFormatSettings ymd = GermanFormatSettings();
  ymd.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
  ymd.DateSeparator = QLatin1Char('-');
  EXPECT_EQ(StrToDate(QStringLiteral("2026-03-05"), ymd), EncodeDate(2026, 3, 5));

  // Trailing text makes the whole input invalid, including a time of day: a date with a time
  // belongs to StrToDateTime. A day without a month, a foreign separator and impossible dates fail
  // too.
  for (const char *bad : {"", "31.02.2026", "5.3.2026x", "5/3/2026", "32.1.2026", "abc", "5.", "1.13.2026", "5.3.2026 10:00"}) {
    TDateTime r;
    EXPECT_FALSE(TryStrToDate(QString::fromLatin1(bad), r, De())) << bad;
  }
  try {
    StrToDate(QStringLiteral("31.02.2026"), De());
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("'31.02.2026' is not a valid date"));
  }
  EXPECT_EQ(StrToDateDef(QStringLiteral("x"), 7.0, De()), 7.0);
}

TEST(StrToDate, TimesAndDateTimes)
{
  struct TCase {
    const char *Text;
    TDateTime Expected;
  };
  // A lone number is the hour. Digits after the seconds are a decimal fraction, so ,5 is 500 ms,
  // with comma or point accepted. 12:00 am is hour 0, and the marker may stand before the time.
  const std::vector<TCase> times = {
      {"10:30", EncodeTime(10, 30, 0, 0)}, {"10:30:15", EncodeTime(10, 30, 15, 0)}, {"7", EncodeTime(7, 0, 0, 0)},
      {"10:30:15,5", EncodeTime(10, 30, 15, 500)}, {"10:30:15.123", EncodeTime(10, 30, 15, 123)},
      {"1:05 PM", EncodeTime(13, 5, 0, 0)}, {"12:00 am", EncodeTime(0, 0, 0, 0)}, {"PM 12:30", EncodeTime(12, 30, 0, 0)},
      {" 23:59:59 ", EncodeTime(23, 59, 59, 0)},
  };
  for (const TCase &c : times)
    EXPECT_DOUBLE_EQ(StrToTime(QString::fromLatin1(c.Text), De()), c.Expected) << c.Text;
  // With a marker the hour must be 1 to 12, which rules out both 13:00 PM and 0:30 AM. A colon or
  // comma with nothing behind it is refused as well.
  for (const char *bad : {"", "24:00", "10:60", "13:00 PM", "0:30 AM", "10:", "10:30x", "10:30:15,"}) {
    TDateTime r;
    EXPECT_FALSE(TryStrToTime(QString::fromLatin1(bad), r, De())) << bad;
  }
  EXPECT_THROW(StrToTime(QStringLiteral("25:00"), De()), EConvertError);

  EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("05.03.2026 07:08:09"), De()), EncodeDateTime(2026, 3, 5, 7, 8, 9, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("05.03.2026"), De()), EncodeDate(2026, 3, 5));
  // Text with just a time yields the bare fraction, which is a moment on day 0.
  EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("07:08"), De()), EncodeTime(7, 8, 0, 0));
  // Joining the parts must subtract the time when the day is negative: -1 and 0.25 give -1.25, not
  // -0.75.
  EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("29.12.1899 06:00"), De()), -1.25);
  EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("03/05/2026 5:08 PM"), InvariantFormatSettings()), EncodeDateTime(2026, 3, 5, 17, 8, 0, 0));
  try {
    StrToDateTime(QStringLiteral("05.03.2026 7 Uhr"), De());
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("'05.03.2026 7 Uhr' is not a valid date and time"));
  }
  // What FormatDateTime writes, the parsers read back.
  const TDateTime v = EncodeDateTime(2026, 11, 30, 18, 45, 12, 0);
  // The sample has whole seconds because the default text shows no milliseconds; a value with
  // milliseconds would not come back the same.
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(v, De()), De()), v);
  EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(v, InvariantFormatSettings()), InvariantFormatSettings()), v);
}
