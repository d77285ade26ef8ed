// Value rules of form controls without a form state: readers of number and date-like values,
// sanitising by input type, e-mail, URL, colour, pattern and step checks, and the text pieces
// of the submission encodings. Calendar numbers are checked against Python's datetime over a
// grid of values (FormValuesPythonPeer).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include "common/kivTestPrint.h"
#include "html/script/uHtmlViewerFormState.h"

using namespace kivHtml;

namespace {

constexpr long double DayMs = 86400000.0L;

// "x" when the text is not readable, else the number in the type's unit without a fraction
// when it has none.
QString ReadAs(const QString &AType, const QString &AText)
{
  long double v = 0;
  if (!TryParseInputNumber(AType, AText, v))
    return QStringLiteral("x");
  // With 17 significant digits the millisecond values of the tables print as whole numbers and not
  // with an exponent: 327403382400000 has 15 digits. A stray fraction from a reader would show as
  // well.
  return QString::number(static_cast<double>(v), 'g', 17);
}

} // namespace

TEST(FormValues, ReadersAcceptAndRefuse)
{
  struct TCase {
    const char *Type;
    const char16_t *Text;
    // In the unit of the type: milliseconds since the start of 1970 for date, week and
    // datetime-local, milliseconds since midnight for time, months since January 1970 for month.
    const char *Expected;
  };
  // Worked values: 2024-02 is 54 years of 12 months plus 1, so 649. 10:30 is 37800 seconds, so
  // 37800000. 1970-W01 begins three days before the epoch, so -3 times 86400000. In 10:30:15.12
  // the fraction counts by its place, 120 ms and not 12. The number reader trims nothing: a blank
  // or line break beside the digits refuses the text.
  const TCase cases[] = {
      // floating-point numbers
      {"number", u"1", "1"}, {"number", u"-1.25", "-1.25"}, {"number", u"5.", "5"}, {"number", u".5", "0.5"},
      {"number", u"1e3", "1000"}, {"number", u"2E-2", "0.02"}, {"number", u"-.5e+1", "-5"},
      {"number", u"+1", "x"}, {"number", u" 1", "x"}, {"number", u"1 ", "x"}, {"number", u"1\n", "x"},
      {"number", u"", "x"}, {"number", u"-", "x"}, {"number", u".", "x"}, {"number", u"e5", "x"},
      {"number", u"1e", "x"}, {"number", u"1e99999", "x"}, {"number", u"0x10", "x"}, {"number", u"1,5", "x"},
      {"number", u"\u0661", "x"}, {"number", u"Infinity", "x"}, {"number", u"NaN", "x"}, {"range", u"007", "7"},
      // dates: 29 February only in leap years, five-digit years, three-digit years refused
      {"date", u"1970-01-01", "0"}, {"date", u"1970-01-02", "86400000"}, {"date", u"1969-12-31", "-86400000"},
      {"date", u"2024-02-29", "1709164800000"}, {"date", u"2023-02-29", "x"}, {"date", u"2000-02-29", "951782400000"},
      {"date", u"1900-02-29", "x"}, {"date", u"12345-01-01", "327403382400000"}, {"date", u"999-01-01", "x"},
      {"date", u"0000-01-01", "x"}, {"date", u"2024-1-01", "x"}, {"date", u"2024-13-01", "x"},
      {"date", u"2024-00-10", "x"}, {"date", u"2024-04-31", "x"}, {"date", u"2024-01-00", "x"},
      {"date", u"2024-+1-01", "x"}, {"date", u"2024- 1-01", "x"}, {"date", u"2024-01-01T", "x"},
      {"date", u"+024-01-01", "x"}, {"date", u"2024/01/01", "x"},
      // months
      {"month", u"1970-01", "0"}, {"month", u"1969-12", "-1"}, {"month", u"2024-02", "649"},
      {"month", u"2024-13", "x"}, {"month", u"2024-1", "x"}, {"month", u"24-01", "x"},
      // weeks: week 1 of 1970 starts on Monday 29 December 1969
      {"week", u"1970-W01", "-259200000"}, {"week", u"1970-W02", "345600000"}, {"week", u"2020-W53", "1609113600000"},
      {"week", u"2015-W53", "1451260800000"}, {"week", u"2021-W53", "x"}, {"week", u"2021-W00", "x"},
      {"week", u"2021-w01", "x"}, {"week", u"2021-W1", "x"},
      // times with 1 to 3 fraction digits
      {"time", u"00:00", "0"}, {"time", u"10:30", "37800000"}, {"time", u"10:30:15", "37815000"},
      {"time", u"10:30:15.5", "37815500"}, {"time", u"10:30:15.12", "37815120"}, {"time", u"23:59:59.999", "86399999"},
      {"time", u"10:30:15.1234", "x"}, {"time", u"10:30:15.", "x"}, {"time", u"10:30:1", "x"}, {"time", u"10:3", "x"},
      {"time", u"24:00", "x"}, {"time", u"10:60", "x"}, {"time", u"10:30:60", "x"}, {"time", u"1:30", "x"},
      {"time", u"10-30", "x"}, {"time", u"10:30:15,5", "x"},
      // local date and time: "T" first, else a blank
      {"datetime-local", u"1970-01-01T00:00", "0"}, {"datetime-local", u"1970-01-02 00:00:01", "86401000"},
      {"datetime-local", u"2024-02-29T23:59:59.5", "1709251199500"}, {"datetime-local", u"1970-01-01t00:00", "x"},
      {"datetime-local", u"1970-01-01T24:00", "x"}, {"datetime-local", u"1970-01-01", "x"},
      // not a numeric type
      {"text", u"1", "x"}, {"color", u"1", "x"},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(ReadAs(QString::fromLatin1(c.Type), QString::fromUtf16(c.Text)), QString::fromLatin1(c.Expected))
        << c.Type << " " << QString::fromUtf16(c.Text).toStdString();

  int64_t y = 0;
  EXPECT_TRUE(TryParseHtmlYear(QStringLiteral("999999999"), y));
  EXPECT_EQ(y, 999999999);
  EXPECT_TRUE(TryParseHtmlYear(QStringLiteral("0000000000001"), y));  // leading zeros do not count
  EXPECT_EQ(y, 1);
  // Ten digits that count, one more than the largest accepted year 999999999; the leading zeros
  // above did not add to that.
  EXPECT_FALSE(TryParseHtmlYear(QStringLiteral("1000000000"), y));
  EXPECT_FALSE(TryParseHtmlYear(QStringLiteral("0000"), y));
  EXPECT_FALSE(TryParseHtmlYear(QStringLiteral("999"), y));
  // The largest year still gives a finite number of milliseconds.
  long double ms = 0;
  EXPECT_TRUE(TryParseInputNumber(QStringLiteral("datetime-local"), QStringLiteral("999999999-12-31T23:59"), ms));
  // About a thousand million years of 31556952000 ms each come close to 3.16e19. This is past the
  // range of a signed 64-bit integer, about 9.2e18, so the result has to be formed in floating
  // point.
  EXPECT_GT(ms, 3.1e19L);
}

TEST(FormValues, CalendarHelpers)
{
  // Months outside 1 to 12 give 0 days, so any day from 1 up is beyond their length.
  EXPECT_EQ(DaysInMonth(0, 2024), 0);
  EXPECT_EQ(DaysInMonth(13, 2024), 0);
  EXPECT_EQ(DaysInMonth(2, 2024), 29);
  EXPECT_EQ(DaysInMonth(2, 2100), 28);
  EXPECT_EQ(DaysInMonth(2, 2000), 29);
  EXPECT_EQ(DaysBeforeYear(1), 0);
  EXPECT_EQ(DaysSinceEpoch(1, 1, 1970), 0);
  // The month comes first, then the day. 1 March 1972 is 365 + 365 days for 1970 and 1971, plus 31
  // for January and 29 for February: 790.
  EXPECT_EQ(DaysSinceEpoch(3, 1, 1972), 790);
  EXPECT_EQ(IsoWeekday(0), 4);    // Thursday
  EXPECT_EQ(IsoWeekday(-3), 1);   // Monday 29 December 1969
  // Sunday 28 December 1969. Day numbers before 1970 are negative, and % in C++ keeps the sign, so
  // the remainder has to be brought back into 1 to 7.
  EXPECT_EQ(IsoWeekday(-4), 7);
  // A year has 53 weeks when it begins on a Thursday, as 2015 does, or is a leap year beginning on
  // a Wednesday.
  EXPECT_EQ(WeeksInYear(2015), 53);
  EXPECT_EQ(WeeksInYear(2020), 53);  // leap year starting on a Wednesday
  EXPECT_EQ(WeeksInYear(2019), 52);
}

// Hands the limits over as text, as they stand in the markup. Sanitising is more lenient than
// reading: a time with a line break after it is cleaned to 10:30, whereas the number reader
// refuses 1 with a line break.
TEST(FormValues, SanitizeByInputType)
{
  struct TCase {
    const char *Type;
    const char16_t *Value;
    const char16_t *Min;
    bool Multiple;
    const char16_t *Max;
    const char16_t *Expected;
  };
  // A range falls back to the middle of its limits, with 0 and 100 for a limit that cannot be
  // read. For abc with min -10 and max x that is (-10 + 100) / 2 = 45. With max 5 below min 10 the
  // maximum becomes 10, and so does the value. Number and date types have no such default and
  // become empty.
  const TCase cases[] = {
      {"text", u"a\r\nb\rc\nd", u"", false, u"", u"abcd"},
      {"password", u" pw ", u"", false, u"", u" pw "},
      {"email", u" \ta@b.c\n ", u"", false, u"", u"a@b.c"},
      {"email", u" a@b.c , d@e.f,,x ", u"", true, u"", u"a@b.c,d@e.f,,x"},
      {"email", u" a@b.c , d@e.f", u"", false, u"", u"a@b.c , d@e.f"},
      {"url", u"\f http://x/ \t", u"", false, u"", u"http://x/"},
      {"color", u"#A0B1C2", u"", false, u"", u"#a0b1c2"},
      {"color", u"red", u"", false, u"", u"#000000"},
      {"color", u"#abc", u"", false, u"", u"#000000"},
      {"color", u"", u"", false, u"", u"#000000"},
      // range: midpoint default, clamping, max below min, no step rounding, general number text
      {"range", u"", u"", false, u"", u"50"},
      {"range", u"", u"10", false, u"5", u"10"},
      {"range", u"150", u"", false, u"", u"100"},
      {"range", u"-3", u"", false, u"", u"0"},
      {"range", u"", u"0", false, u"1", u"0.5"},
      {"range", u"2.25", u"", false, u"", u"2.25"},
      {"range", u"-0", u"", false, u"", u"0"},
      {"range", u"abc", u"-10", false, u"x", u"45"},
      {"range", u"33.3333333333333333", u"", false, u"", u"33.3333333333333"},
      // other numeric and date-like types keep readable values as written
      {"number", u"1e3", u"", false, u"", u"1e3"},
      {"number", u"1,5", u"", false, u"", u""},
      {"date", u"2023-02-29", u"", false, u"", u""},
      {"date", u"2024-02-29", u"", false, u"", u"2024-02-29"},
      {"time", u"10:30\n", u"", false, u"", u"10:30"},
      {"week", u"2020-W53", u"", false, u"", u"2020-W53"},
      {"datetime-local", u"2024-01-01 10:00", u"", false, u"", u"2024-01-01 10:00"},
      {"NUMBER", u"x", u"", false, u"", u""},
  };
  // Multiple stands between the two limits in the argument list, so Min and Max are not
  // neighbours.
  for (const TCase &c : cases)
    EXPECT_EQ(SanitizeInputValue(QString::fromLatin1(c.Type), QString::fromUtf16(c.Value), QString::fromUtf16(c.Min),
                                 c.Multiple, QString::fromUtf16(c.Max)),
              QString::fromUtf16(c.Expected))
        << c.Type << " " << QString::fromUtf16(c.Value).toStdString();
}

TEST(FormValues, EmailAddresses)
{
  struct TCase {
    const char16_t *Text;
    bool Multiple;
    bool Valid;
  };
  // With multiple the text is split at commas and each piece is trimmed, then has to be an address
  // by itself. A trailing comma therefore fails, as its last piece is empty. Without multiple a
  // comma is refused like any other stray character. Empty text is invalid here in both modes.
  const TCase cases[] = {
      {u"a@b", false, true},            // a domain without a dot
      {u"first.last+tag@ex-ample.org", false, true},
      {u"!#$%&'*+/=?^_`{|}~-@x", false, true},
      {u"a@-b.c", false, false},         // label starting with "-"
      {u"a@b-.c", false, false},         // label ending with "-"
      {u"a@b..c", false, false},
      {u"a@.b", false, false},
      {u"a@b.", false, false},
      {u"a b@c", false, false},
      {u"a@b@c", false, false},
      {u"@b", false, false},
      {u"a@", false, false},
      {u"\u00e4@b", false, false},
      {u"a@b\u00e4", false, false},
      {u"a@b_c", false, false},
      {u"a@b.c,d@e", false, false},
      {u"", false, false},
      {u"a@b.c, d@e ,f@g", true, true},
      {u"a@b.c,", true, false},
      {u"", true, false},
      {u" ", true, false},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(IsValidEmailValue(QString::fromUtf16(c.Text), c.Multiple), c.Valid)
        << QString::fromUtf16(c.Text).toStdString() << " multiple " << c.Multiple;
  // 63 characters is the longest label of a domain. One more letter before the dot makes 64 and is
  // refused, while the rest of the address stays the same.
  const QString label63(63, u'a');
  EXPECT_TRUE(IsValidEmailAddress("x@" + label63 + ".de"));
  EXPECT_FALSE(IsValidEmailAddress("x@" + label63 + "a.de"));
}

TEST(FormValues, AbsoluteUrls)
{
  struct TCase {
    const char16_t *Text;
    bool Valid;
  };
  const TCase cases[] = {
      {u"mailto:someone@example.org", true}, {u"http://example.org/a?b#c", true}, {u"HTTPS://EXAMPLE.ORG", true},
      {u"urn:isbn:0451450523", true},         {u"ftp://files.example.org/x", true}, {u"x-y.z+1:stuff", true},
      {u"http:/path", false},                 {u"http://", false},                  {u"ws:///x", false},
      {u"http:// example.org", false},        {u"mailto: a@b", false},              {u"http://a\u007f.de", false},
      {u"http://a.de/\tx", false},            {u"example.org", false},              {u":x", false},
      {u"1http://a.de", false},               {u"ht_tp://a.de", false},             {u"", false},
      {u"http://[::1", false},                {u"http://a.de:99999999/", false},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(IsValidAbsoluteUrl(QString::fromUtf16(c.Text)), c.Valid) << QString::fromUtf16(c.Text).toStdString();
}

TEST(FormValues, ColoursAndPatterns)
{
  EXPECT_TRUE(IsValidSimpleColour(QStringLiteral("#09afAF")));
  // One fault per text: a letter outside a to f, no # in front, one digit short, one digit too
  // many, and empty.
  for (const char *bad : {"#09afag", "09afaf0", "#09afa", "#09afaf0", ""})
    EXPECT_FALSE(IsValidSimpleColour(QString::fromLatin1(bad))) << bad;

  struct TCase {
    const char16_t *Value;
    const char16_t *Pattern;
    bool Matches;
  };
  // For ab against a|ab the first alternative leaves b over, so the match has to go on to the
  // second. The group matters: anchors put directly around a|ab would each bind to one alternative
  // only.
  const TCase cases[] = {
      {u"abc", u"[a-z]+", true},
      {u"abc1", u"[a-z]+", false},         // the whole value must match
      {u"xabc", u"abc", false},
      {u"ab", u"a|ab", true},               // the pattern is grouped before anchoring
      {u"ABC", u"[a-z]+", false},           // case-sensitive
      {u"a\nb", u"a.b", true},              // the dot matches line breaks
      {u"\u00e4", u".", true},              // one character, not one byte
      {u"\U0001F600", u".", true},          // one code point
      {u"abc", u"[", true},                 // a pattern that does not compile never blocks
      {u"abc", u"(?<", true},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(MatchesInputPattern(QString::fromUtf16(c.Value), QString::fromUtf16(c.Pattern)), c.Matches)
        << QString::fromUtf16(c.Value).toStdString() << " ~ " << QString::fromUtf16(c.Pattern).toStdString();
  // Over 4096 characters counts as matching without compiling.
  EXPECT_TRUE(MatchesInputPattern(QStringLiteral("b"), QString(4097, u'a')));
  // The limit itself: 4096 characters are still compiled and tested, and b does not match them.
  EXPECT_FALSE(MatchesInputPattern(QStringLiteral("b"), QString(4096, u'a')));
  // Answers stay the same when asked again (they come from the memo then).
  EXPECT_FALSE(MatchesInputPattern(QStringLiteral("abc1"), QStringLiteral("[a-z]+")));
  EXPECT_TRUE(MatchesInputPattern(QStringLiteral("abc"), QStringLiteral("[")));
}

TEST(FormValues, CatastrophicPatternCountsAsMatching)
{
  // The nested plus signs can divide 40 letters into groups in 2 to the power of 39 ways, and the
  // ! at the end makes each of them fail.
  const QString value = QString(40, u'a') + u'!';
  QElapsedTimer t;
  t.start();
  EXPECT_TRUE(MatchesInputPattern(value, QStringLiteral("(a+)+$")));
  // A generous bound: without the limits this runs for hours. The bench holds the real target.
  EXPECT_LT(t.elapsed(), 2000);
  // A harmless pattern of the same shape on a short value still answers normally.
  EXPECT_FALSE(MatchesInputPattern(QStringLiteral("aa!"), QStringLiteral("(a+)+")));
  // Together with the line above this shows that the pattern is really evaluated on short text: !
  // breaks the match, three letters alone fit.
  EXPECT_TRUE(MatchesInputPattern(QStringLiteral("aaa"), QStringLiteral("(a+)+")));
}

TEST(FormValues, StepMismatch)
{
  struct TCase {
    const char *Type;
    const char *Step;
    // In the unit TryParseInputNumber returns, not in that of the step attribute: milliseconds for
    // a week, although its step counts weeks.
    long double Base;
    const char *Value;  // read with the type
    bool Mismatch;
  };
  // Monday of 1970-W01, 29 December 1969: three days of 86400000 ms before the epoch.
  const long double weekBase = -259200000.0L;
  // The unit of the step depends on the type: seconds for time and datetime-local, days for date,
  // and weeks and months for their own types. Step 0.01 on a time is 10 ms, and 10:30:15.123
  // leaves 3 ms over. Step 7 on a date fits day 7, 1970-01-08, but not day 8. An unreadable, zero
  // or negative step uses the default. 0.3 / 0.1 is not exactly 3 in binary, so a small tolerance
  // is needed.
  const TCase cases[] = {
      {"number", "", 0, "1.5", true},
      {"number", "any", 0, "1.5", false},
      {"number", "ANY ", 0, "1.5", false},
      {"number", "0.5", 0, "1.5", false},
      {"number", "", 1.5L, "2.5", false},      // the value attribute as base
      {"number", "", 1, "2.5", true},          // min 1 as base
      {"number", "", 1, "3", false},
      {"number", "0", 0, "1.5", true},         // step 0 falls back to the default
      {"number", "-1", 0, "1.5", true},
      {"number", "abc", 0, "2", false},
      {"number", "0.1", 0, "0.3", false},      // binary fractions stay within the tolerance
      {"number", "0.01", 0, "1234567.89", false},
      {"number", "0.1", 0, "0.35", true},
      {"number", "1e-9", 0, "1", false},
      {"time", "", 0, "10:30", false},         // 60-second steps from midnight
      {"time", "", 0, "10:30:15", true},
      {"time", "1", 0, "10:30:15", false},
      {"time", "0.001", 0, "10:30:15.123", false},
      {"time", "0.01", 0, "10:30:15.123", true},
      {"date", "", 0, "2024-02-29", false},
      {"date", "7", 0, "1970-01-08", false},
      {"date", "7", 0, "1970-01-09", true},
      {"week", "2", weekBase, "1970-W01", false},
      {"week", "2", weekBase, "1970-W02", true},
      {"week", "2", weekBase, "1970-W03", false},
      {"month", "3", 0, "1970-04", false},
      {"month", "3", 0, "1970-05", true},
      {"datetime-local", "", 0, "2024-01-01T10:00", false},
      {"datetime-local", "", 0, "2024-01-01T10:00:30", true},
      {"datetime-local", "0.5", 0, "999999999-12-31T23:59:59.5", false},
  };
  for (const TCase &c : cases) {
    long double v = 0;
    // Ends the test if the value cannot be read, as the step check would otherwise judge a number
    // that does not belong to the row.
    ASSERT_TRUE(TryParseInputNumber(QString::fromLatin1(c.Type), QString::fromLatin1(c.Value), v)) << c.Value;
    EXPECT_EQ(IsStepMismatch(QString::fromLatin1(c.Type), QString::fromLatin1(c.Step), c.Base, v), c.Mismatch)
        << c.Type << " step " << c.Step << " value " << c.Value;
  }
}

TEST(FormValues, TypeLists)
{
  const QStringList all = {"text", "search", "tel", "url", "email", "password", "date", "month", "week", "time",
                           "datetime-local", "number", "range", "color", "checkbox", "radio", "file", "hidden",
                           "submit", "image", "reset", "button", "textarea", "select-one"};
  QStringList numeric, text, required, readOnly;
  for (const QString &t : all) {
    // Asked in capitals, so this check also covers that case is ignored; the list still records
    // the plain name.
    if (IsNumericInputType(t.toUpper()))
      numeric << t;
    if (IsTextInputType(t))
      text << t;
    if (RequiredApplies(t))
      required << t;
    if (ReadOnlyApplies(t))
      readOnly << t;
  }
  EXPECT_EQ(numeric.join(','), "date,month,week,time,datetime-local,number,range");
  EXPECT_EQ(text.join(','), "text,search,tel,url,email,password");
  EXPECT_EQ(required.join(','), "text,search,tel,url,email,password,date,month,week,time,datetime-local,number,"
                                "checkbox,radio,file,textarea,select-one");
  // Shorter than the list for required: checkbox, radio, file and select-one can be required but
  // have no read-only state. range and color are in neither.
  EXPECT_EQ(readOnly.join(','), "text,search,tel,url,email,password,date,month,week,time,datetime-local,number,"
                                "textarea");
  EXPECT_TRUE(IsTextInputOrTextarea(QStringLiteral("TextArea")));
  EXPECT_FALSE(IsTextInputOrTextarea(QStringLiteral("number")));
}

TEST(FormValues, SubmissionTextPieces)
{
  struct TCase {
    const char16_t *Text;
    const char16_t *CrLf;
    const char16_t *UrlEncoded;
    const char16_t *MultipartName;
  };
  // The order of the pair matters: CR LF is one break, while the LF CR at the end of the second
  // row is two and gives two CRLF. The URL form leaves *, -, . and _ alone and escapes ~. In a
  // multipart name line breaks vanish and a quotation mark becomes %22, with + and % left as they
  // are.
  const TCase cases[] = {
      {u"a b\n\u00e4", u"a b\r\n\u00e4", u"a+b%0D%0A%C3%A4", u"a b\u00e4"},
      {u"x\r\ny\rz\n\r", u"x\r\ny\r\nz\r\n\r\n", u"x%0D%0Ay%0D%0Az%0D%0A%0D%0A", u"xyz"},
      {u"AZaz09*-._~+&=%", u"AZaz09*-._~+&=%", u"AZaz09*-._%7E%2B%26%3D%25", u"AZaz09*-._~+&=%"},
      {u"say \"hi\"", u"say \"hi\"", u"say+%22hi%22", u"say %22hi%22"},
      {u"\U0001F600", u"\U0001F600", u"%F0%9F%98%80", u"\U0001F600"},
      {u"", u"", u"", u""},
  };
  for (const TCase &c : cases) {
    const QString text = QString::fromUtf16(c.Text);
    EXPECT_EQ(NormalizeNewlinesToCrLf(text), QString::fromUtf16(c.CrLf)) << text.toStdString();
    EXPECT_EQ(UrlEncodeFormText(text), QString::fromUtf16(c.UrlEncoded)) << text.toStdString();
    EXPECT_EQ(EscapeMultipartName(text), QString::fromUtf16(c.MultipartName)) << text.toStdString();
  }
}

// Python's datetime gives the day numbers of dates, the Mondays of ISO weeks and the times of
// day; our readers must agree on every text of the grid, readable or not. Python stops at the
// year 9999, so the grid does too (years beyond are covered by the tables above).
TEST(FormValuesPythonPeer, CalendarNumbersAgreeWithDatetime)
{
  QStringList texts;
  // Chosen around the leap-year rules: 1900 and 2100 are no leap years, 400, 1600, 2000 and 2400
  // are, and 1969 to 1971 lie around day 0.
  const int years[] = {1, 2, 4, 99, 100, 399, 400, 1582, 1600, 1899, 1900, 1969, 1970, 1971, 1999, 2000, 2004,
                       2015, 2020, 2021, 2023, 2024, 2100, 2400, 9998, 9999};
  for (int y : years) {
    // Year 1 has to be written 0001, as the year reader refuses fewer than four digits.
    const QString ys = QString::number(y).rightJustified(4, u'0');
    // Months 0 and 13 are out of range on purpose, as are days 0 and 32, so both sides also have
    // to agree on refusing.
    for (int m = 0; m <= 13; ++m)
      for (int d : {0, 1, 15, 28, 29, 30, 31, 32})
        texts << "date " + ys + '-' + QString::number(m).rightJustified(2, u'0') + '-' +
                     QString::number(d).rightJustified(2, u'0');
    // Week 53 exists in some of these years only, weeks 0 and 54 in none.
    for (int w = 0; w <= 54; ++w)
      texts << "week " + ys + "-W" + QString::number(w).rightJustified(2, u'0');
  }
  for (int h : {0, 9, 23, 24})
    for (int mi : {0, 7, 59, 60}) {
      const QString hm = QString::number(h).rightJustified(2, u'0') + ':' + QString::number(mi).rightJustified(2, u'0');
      texts << "time " + hm;
      for (int s : {0, 30, 59, 60}) {
        const QString hms = hm + ':' + QString::number(s).rightJustified(2, u'0');
        texts << "time " + hms;
        for (const char *f : {"5", "25", "125"})
          texts << "time " + hms + '.' + QString::fromLatin1(f);
      }
    }

  // Prints one line per input line, with x where datetime raises a ValueError, which matches what
  // ReadAs gives for a refused text.
  const QString script = QStringLiteral(R"PY(
import sys, datetime
epoch = datetime.date(1970, 1, 1)
for line in sys.stdin.read().splitlines():
    kind, text = line.split(' ', 1)
    try:
        if kind == 'date':
            y, m, d = text.split('-')
            print((datetime.date(int(y), int(m), int(d)) - epoch).days * 86400000)
        elif kind == 'week':
            y, w = text.split('-W')
            print((datetime.date.fromisocalendar(int(y), int(w), 1) - epoch).days * 86400000)
        else:
            t = datetime.time.fromisoformat(text)
            print(((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.microsecond // 1000)
    except ValueError:
        print('x')
)PY");
  QProcess py;
  py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
  ASSERT_TRUE(py.waitForStarted()) << "python3 is not installed";
  py.write(texts.join(u'\n').toUtf8() + '\n');
  py.closeWriteChannel();
  ASSERT_TRUE(py.waitForFinished(60000));
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  // Python ends its last line with a line feed too; skipping empty parts keeps that from adding an
  // answer.
  const QStringList answers = QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  // Guards the loop, which pairs answers and texts by index.
  ASSERT_EQ(answers.size(), texts.size());
  int readable = 0;
  for (int i = 0; i < texts.size(); ++i) {
    const QString kind = texts[i].section(u' ', 0, 0);
    const QString text = texts[i].section(u' ', 1);
    const QString ours = ReadAs(kind, text);
    if (ours != QLatin1String("x"))
      ++readable;
    EXPECT_EQ(ours, answers[i]) << texts[i].toStdString();
  }
  // The grid has 26 * 14 * 8 dates, 26 * 55 weeks and 272 times, 4614 texts in all, so at least
  // 1539 have to be readable. Otherwise a reader and a script that both refuse everything would
  // pass.
  EXPECT_GT(readable, texts.size() / 3);  // the grid exercises both sides
}
