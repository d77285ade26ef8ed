// Value sanitising, value readers and constraint checks of form controls.
#include "html/script/uHtmlViewerFormState.h"

#include <QHash>
#include <QUrl>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "html/dom/kivHtml.TextUtils.h"
#include "platform/rtl/Regex.h"
#include "platform/rtl/SysUtils.h"

namespace kivHtml {

namespace {

bool SameType(const QString &AType, QLatin1StringView AName)
{
  return AType.compare(AName, Qt::CaseInsensitive) == 0;
}

bool TypeIn(const QString &AType, std::initializer_list<const char *> ANames)
{
  for (const char *n : ANames)
    if (SameType(AType, QLatin1StringView(n)))
      return true;
  return false;
}

// Reads a field of ASCII digits only; a sign, blank or anything else fails.
bool ReadDigits(const QString &AText, int AStart, int ALength, int &AValue)
{
  // Checking the range first lets callers pass fixed offsets without testing the text's length for
  // each field.
  if (AStart < 0 || ALength <= 0 || AStart + ALength > AText.size())
    return false;
  int v = 0;
  for (int i = AStart; i < AStart + ALength; ++i) {
    if (!IsAsciiDigit(AText[i]))
      return false;
    // Callers read at most three digits, so int cannot overflow. AValue is written after the whole
    // field has passed.
    v = v * 10 + (AText[i].unicode() - '0');
  }
  AValue = v;
  return true;
}

// Division rounding towards minus infinity, for the day arithmetic of years before 1970.
int64_t FloorDiv(int64_t A, int64_t B)
{
  // C++ division rounds towards zero: -1 / 4 gives 0 with remainder -1. The signs differ, so the
  // step below corrects it to -1.
  int64_t q = A / B;
  if ((A % B != 0) && ((A < 0) != (B < 0)))
    --q;
  return q;
}

// strtold follows the process locale, and under one with a decimal comma "1.5" would stop at the
// dot. This locale is created on first use and kept for the life of the process.
locale_t CLocale()
{
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

// Longer patterns are not tried at all and count as matching.
constexpr int MaxPatternLength = 4096;
// Bounds the engine's backtracking, so a costly pattern ends with an error, which counts as a
// match, instead of stalling the caller.
constexpr uint32_t PatternMatchLimit = 100000;
constexpr uint32_t PatternDepthLimit = 10000;
constexpr int PatternCacheLimit = 1024;

} // namespace

// --- characters and texts -------------------------------------------------------------------

bool IsAsciiLetter(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Accepts ASCII alone, unlike QChar::isDigit, because the readers compute a digit's value by
// subtracting '0'.
bool IsAsciiDigit(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return c >= '0' && c <= '9';
}

// The five characters HTML counts as whitespace. QString::trimmed would also remove vertical tabs
// and no-break spaces.
bool IsHtmlWhitespace(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

QString StripHtmlWhitespace(const QString &AText)
{
  int b = 0;
  int e = AText.size();
  while (b < e && IsHtmlWhitespace(AText[b]))
    ++b;
  // The test against b stops the scan on text made up of blanks only, which gives an empty result.
  while (e > b && IsHtmlWhitespace(AText[e - 1]))
    --e;
  return (b == 0 && e == AText.size()) ? AText : AText.mid(b, e - b);
}

QString StripNewlines(const QString &AText)
{
  if (!AText.contains(u'\r') && !AText.contains(u'\n'))
    return AText;
  QString r;
  r.reserve(AText.size());
  for (QChar c : AText)
    if (c != u'\r' && c != u'\n')
      r.append(c);
  return r;
}

// --- type lists -----------------------------------------------------------------------------

bool IsNumericInputType(const QString &AType)
{
  // Must name the same types that TryParseInputNumber reads. A type listed here but unknown there
  // would have its value emptied by SanitizeInputValue.
  return TypeIn(AType, {"number", "range", "date", "month", "week", "time", "datetime-local"});
}

bool IsTextInputType(const QString &AType)
{
  return TypeIn(AType, {"text", "search", "tel", "url", "email", "password"});
}

bool IsTextInputOrTextarea(const QString &AType)
{
  return IsTextInputType(AType) || SameType(AType, QLatin1StringView("textarea"));
}

// Lists the exceptions, so a type not named here, an unknown one included, does honour the
// required flag.
bool RequiredApplies(const QString &AType)
{
  return !TypeIn(AType, {"hidden", "range", "color", "submit", "image", "reset", "button"});
}

// For types outside this list IsControlMutable ignores the read-only flag, so a read-only checkbox
// is still validated.
bool ReadOnlyApplies(const QString &AType)
{
  return TypeIn(AType, {"text", "search", "tel", "url", "email", "password", "date", "month", "week", "time",
                        "datetime-local", "number", "textarea"});
}

// --- e-mail and URL -------------------------------------------------------------------------

QString SanitizeEmailValue(const QString &AText, bool AMultiple)
{
  if (!AMultiple)
    return StripHtmlWhitespace(AText);
  // Empty pieces are kept: " a@b , c@d," becomes "a@b,c@d,". The trailing empty address then fails
  // IsValidEmailValue instead of vanishing silently.
  QStringList pieces = AText.split(u',', Qt::KeepEmptyParts);
  for (QString &p : pieces)
    p = StripHtmlWhitespace(p);
  return pieces.join(u',');
}

bool IsValidEmailAddress(const QString &AText)
{
  const int at = AText.indexOf(u'@');
  // Requires exactly one @ with at least one character on each side.
  if (at <= 0 || at == AText.size() - 1 || AText.indexOf(u'@', at + 1) >= 0)
    return false;
  static const QString localExtra = QStringLiteral(".!#$%&'*+/=?^_`{|}~-");
  for (int i = 0; i < at; ++i) {
    const QChar c = AText[i];
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && !localExtra.contains(c))
      return false;
  }
  int labelStart = at + 1;
  // Runs one step past the end, so the end of the text closes the last label just as a dot does.
  for (int i = at + 1; i <= AText.size(); ++i) {
    if (i < AText.size() && AText[i] != u'.') {
      const QChar c = AText[i];
      if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'-')
        return false;
      continue;
    }
    const int len = i - labelStart;
    // The length test comes first because an empty label has no first character to look at. In
    // "a@b..c" the second dot closes a label of length 0 and the address fails. 63 is the DNS
    // limit for a label.
    if (len < 1 || len > 63 || AText[labelStart] == u'-' || AText[i - 1] == u'-')
      return false;
    labelStart = i + 1;
  }
  return true;
}

bool IsValidEmailValue(const QString &AText, bool AMultiple)
{
  if (!AMultiple)
    return IsValidEmailAddress(AText);
  if (AText.isEmpty())
    return false;
  // Each piece must be valid on its own, so one bad or empty address fails the whole list.
  const QStringList pieces = AText.split(u',', Qt::KeepEmptyParts);
  for (const QString &p : pieces)
    if (!IsValidEmailAddress(StripHtmlWhitespace(p)))
      return false;
  return true;
}

// Checks the scheme by hand, rejects blanks and control characters after it, and leaves the rest
// to QUrl. Relative URLs fail because a scheme is required.
bool IsValidAbsoluteUrl(const QString &AText)
{
  const int colon = AText.indexOf(u':');
  if (colon < 1 || !IsAsciiLetter(AText[0]))
    return false;
  for (int i = 1; i < colon; ++i) {
    const QChar c = AText[i];
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.')
      return false;
  }
  for (int i = colon + 1; i < AText.size(); ++i) {
    const char16_t c = AText[i].unicode();
    if (c <= 0x20 || c == 0x7F)
      return false;
  }
  const QString scheme = AText.left(colon);
  const QUrl url(AText, QUrl::StrictMode);
  // QUrl returns the scheme in lower case, hence the comparison without regard to case.
  if (!url.isValid() || url.scheme().compare(scheme, Qt::CaseInsensitive) != 0)
    return false;
  // These schemes need a host: "http:foo" parses with a path alone and fails here, while
  // "mailto:x" passes.
  if (TypeIn(scheme, {"http", "https", "ftp", "ws", "wss"}) && url.host().isEmpty())
    return false;
  return true;
}

// --- value readers --------------------------------------------------------------------------

bool TryParseHtmlFloat(const QString &AText, long double &AValue)
{
  // -?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?, the whole text.
  const int n = AText.size();
  // The scan enforces the HTML grammar first, because strtold alone would also take "inf", "0x10",
  // a leading plus or leading blanks.
  int i = 0;
  if (i < n && AText[i] == u'-')
    ++i;
  int intDigits = 0;
  while (i < n && IsAsciiDigit(AText[i])) {
    ++i;
    ++intDigits;
  }
  int fracDigits = 0;
  if (i < n && AText[i] == u'.') {
    ++i;
    while (i < n && IsAsciiDigit(AText[i])) {
      ++i;
      ++fracDigits;
    }
  }
  // Catches "-" and "."; "5." and ".5" both pass.
  if (intDigits == 0 && fracDigits == 0)
    return false;
  if (i < n && (AText[i] == u'e' || AText[i] == u'E')) {
    ++i;
    if (i < n && (AText[i] == u'+' || AText[i] == u'-'))
      ++i;
    int expDigits = 0;
    while (i < n && IsAsciiDigit(AText[i])) {
      ++i;
      ++expDigits;
    }
    if (expDigits == 0)
      return false;
  }
  if (i != n)
    return false;
  const QByteArray bytes = AText.toLatin1();
  char *end = nullptr;
  const long double v = strtold_l(bytes.constData(), &end, CLocale());
  // Once the scan has passed, the text is pure ASCII and Latin-1 loses nothing. A number too large
  // for the type, such as 1e9999, comes back infinite and is refused.
  if (end != bytes.constData() + bytes.size() || !std::isfinite(v))
    return false;
  AValue = v;
  return true;
}

// Takes four or more digits with a value from 1 to 999999999, so "0001" is year 1 while "0000" and
// "999" fail.
bool TryParseHtmlYear(const QString &AText, int64_t &AYear)
{
  if (AText.size() < 4)
    return false;
  int64_t v = 0;
  for (QChar c : AText) {
    if (!IsAsciiDigit(c))
      return false;
    v = v * 10 + (c.unicode() - '0');
    // Tested inside the loop so that a very long run of digits stops before the 64-bit value can
    // overflow.
    if (v > 999999999)
      return false;
  }
  if (v < 1)
    return false;
  AYear = v;
  return true;
}

static bool ReadHtmlDate(const QString &AText, int64_t &ADays)
{
  const int p = AText.indexOf(u'-');  // 0-based; the text's p is p + 1
  // The first dash gives the length of the year, and the other positions follow from it. For
  // "2024-02-29" p is 4, the size 10, the second dash at 7, the month at 5 and the day at 8.
  if (p < 4 || AText.size() != p + 6 || AText[p + 3] != u'-')
    return false;
  int64_t year = 0;
  int month = 0;
  int day = 0;
  // The order matters: each field is read before its range test, and the month is known to be
  // valid before DaysInMonth uses it.
  if (!TryParseHtmlYear(AText.left(p), year) || !ReadDigits(AText, p + 1, 2, month) || month < 1 || month > 12 ||
      !ReadDigits(AText, p + 4, 2, day) || day < 1 || day > DaysInMonth(month, year))
    return false;
  ADays = DaysSinceEpoch(month, day, year);
  return true;
}

static bool ReadHtmlMonth(const QString &AText, int64_t &AMonths)
{
  const int p = AText.indexOf(u'-');
  if (p < 4 || AText.size() != p + 3)
    return false;
  int64_t year = 0;
  int month = 0;
  if (!TryParseHtmlYear(AText.left(p), year) || !ReadDigits(AText, p + 1, 2, month) || month < 1 || month > 12)
    return false;
  // Counts months from January 1970, which is 0; "1969-12" gives -12 + 12 - 1 = -1.
  AMonths = (year - 1970) * 12 + month - 1;
  return true;
}

static bool ReadHtmlWeek(const QString &AText, int64_t &ADays)
{
  const int p = AText.indexOf(u'-');
  // After the year come the dash, a capital W and two digits, as in "2026-W01"; a lower-case w
  // fails.
  if (p < 4 || AText.size() != p + 4 || AText[p + 1] != u'W')
    return false;
  int64_t year = 0;
  int week = 0;
  if (!TryParseHtmlYear(AText.left(p), year) || !ReadDigits(AText, p + 2, 2, week) || week < 1 ||
      week > WeeksInYear(year))
    return false;
  // By the ISO rule, 4 January lies in week 1, so stepping back to its Monday gives the start of
  // that week. For 1970-W01 it is day 3, a Sunday: 3 - 7 + 1 = -3, which is Monday 29 December
  // 1969.
  const int64_t jan4 = DaysSinceEpoch(1, 4, year);
  ADays = jan4 - IsoWeekday(jan4) + 1 + 7 * int64_t(week - 1);
  return true;
}

static bool ReadHtmlTime(const QString &AText, int64_t &AMilliseconds)
{
  const int n = AText.size();
  // The lengths stand for HH:MM, HH:MM:SS and a fraction of one to three digits. Length 9 would be
  // a dot without digits, so it is left out.
  if (n != 5 && n != 8 && (n < 10 || n > 12))
    return false;
  if (AText[2] != u':' || (n > 5 && AText[5] != u':') || (n > 8 && AText[8] != u'.'))
    return false;
  int h = 0;
  int m = 0;
  int s = 0;
  int ms = 0;
  if (!ReadDigits(AText, 0, 2, h) || h > 23 || !ReadDigits(AText, 3, 2, m) || m > 59)
    return false;
  if (n > 5 && (!ReadDigits(AText, 6, 2, s) || s > 59))
    return false;
  if (n > 8) {
    // Pads on the right so that the digits keep their place value: ".5" becomes "500" and so 500
    // ms, not 5.
    const QString frac = (AText.mid(9) + QStringLiteral("00")).left(3);
    if (!ReadDigits(frac, 0, 3, ms))
      return false;
  }
  AMilliseconds = ((int64_t(h) * 60 + m) * 60 + s) * 1000 + ms;
  return true;
}

bool TryParseHtmlLocalDateTime(const QString &AText, long double &AMilliseconds)
{
  // Either a T or a space may separate date and time; the T is looked for first.
  int sep = AText.indexOf(u'T');
  if (sep < 0)
    sep = AText.indexOf(u' ');
  if (sep < 0)
    return false;
  int64_t days = 0;
  int64_t ms = 0;
  if (!ReadHtmlDate(AText.left(sep), days) || !ReadHtmlTime(AText.mid(sep + 1), ms))
    return false;
  // The text has no time zone, so the result counts as if it were UTC: "1970-01-02T00:00:01" gives
  // 86400000 + 1000.
  AMilliseconds = static_cast<long double>(days) * 86400000.0L + static_cast<long double>(ms);
  return true;
}

bool TryParseHtmlDate(const QString &AText, long double &ADays)
{
  int64_t n = 0;
  if (!ReadHtmlDate(AText, n))
    return false;
  ADays = static_cast<long double>(n);
  return true;
}

bool TryParseHtmlMonth(const QString &AText, long double &AMonths)
{
  int64_t n = 0;
  if (!ReadHtmlMonth(AText, n))
    return false;
  AMonths = static_cast<long double>(n);
  return true;
}

// Yields the day number of the week's Monday, which lets TryParseInputNumber scale weeks and dates
// alike.
bool TryParseHtmlWeek(const QString &AText, long double &AMondayDays)
{
  int64_t n = 0;
  if (!ReadHtmlWeek(AText, n))
    return false;
  AMondayDays = static_cast<long double>(n);
  return true;
}

bool TryParseHtmlTime(const QString &AText, long double &AMilliseconds)
{
  int64_t n = 0;
  if (!ReadHtmlTime(AText, n))
    return false;
  AMilliseconds = static_cast<long double>(n);
  return true;
}

// Puts a value on one number line for its type, so that bounds and steps can be compared. Date,
// week, time and datetime-local give milliseconds, month gives months, number and range the plain
// number. DefaultStepOf must use the same units. Other types give false, and AValue is left alone
// on failure.
bool TryParseInputNumber(const QString &AType, const QString &AText, long double &AValue)
{
  if (SameType(AType, QLatin1StringView("number")) || SameType(AType, QLatin1StringView("range")))
    return TryParseHtmlFloat(AText, AValue);
  long double n = 0;
  if (SameType(AType, QLatin1StringView("date")) || SameType(AType, QLatin1StringView("week"))) {
    if (!(SameType(AType, QLatin1StringView("date")) ? TryParseHtmlDate(AText, n) : TryParseHtmlWeek(AText, n)))
      return false;
    AValue = n * 86400000.0L;
    return true;
  }
  // Months differ in length, so they are counted as months and not converted to milliseconds.
  if (SameType(AType, QLatin1StringView("month")))
    return TryParseHtmlMonth(AText, AValue);
  if (SameType(AType, QLatin1StringView("time")))
    return TryParseHtmlTime(AText, AValue);
  if (SameType(AType, QLatin1StringView("datetime-local")))
    return TryParseHtmlLocalDateTime(AText, AValue);
  return false;
}

// --- calendar -------------------------------------------------------------------------------

bool IsLeapYear(int64_t AYear)
{
  return (AYear % 4 == 0 && AYear % 100 != 0) || AYear % 400 == 0;
}

int DaysInMonth(int AMonth, int64_t AYear)
{
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Zero days for an impossible month makes any day test against it fail.
  if (AMonth < 1 || AMonth > 12)
    return 0;
  return (AMonth == 2 && IsLeapYear(AYear)) ? 29 : days[AMonth - 1];
}

// Days from 1 January of year 1 to 1 January of AYear, with the leap days of the years before it.
// For 1970 that is 1969 * 365 + 492 - 19 + 4 = 719162.
int64_t DaysBeforeYear(int64_t AYear)
{
  const int64_t y = AYear - 1;
  return y * 365 + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
}

int64_t DaysSinceEpoch(int AMonth, int ADay, int64_t AYear)
{
  static constexpr int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // Keeps the table index in range; callers that need bad months rejected must test them
  // beforehand, as the readers do.
  const int m = std::clamp(AMonth, 1, 12);
  int64_t d = DaysBeforeYear(AYear) - DaysBeforeYear(1970) + before[m - 1] + ADay - 1;
  // The table holds common years, so dates after February gain the leap day here. 1 March 2000 is
  // 10957 + 59 + 1 - 1 = 11016, plus 1 gives 11017.
  if (m > 2 && IsLeapYear(AYear))
    ++d;
  return d;
}

int IsoWeekday(int64_t ADays)
{
  // Monday is 1 and Sunday 7. Day 0 was a Thursday: (0 + 3) % 7 + 1 = 4. The remainder is negative
  // for earlier days, so day -4 gives -1, then 6, then Sunday.
  int64_t r = (ADays + 3) % 7;
  if (r < 0)
    r += 7;
  return int(r) + 1;
}

// An ISO year has 53 weeks when it starts on a Thursday, or on a Wednesday in a leap year. 2020 is
// such a leap year.
int WeeksInYear(int64_t AYear)
{
  const int jan1 = IsoWeekday(DaysSinceEpoch(1, 1, AYear));
  return (jan1 == 4 || (jan1 == 3 && IsLeapYear(AYear))) ? 53 : 52;
}

// --- checks ---------------------------------------------------------------------------------

bool IsValidSimpleColour(const QString &AText)
{
  // Demands a hash and six hex digits; the short form "#abc" and colour names fail.
  if (AText.size() != 7 || AText[0] != u'#')
    return false;
  for (int i = 1; i < 7; ++i) {
    const char16_t c = AText[i].unicode();
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
      return false;
  }
  return true;
}

// The whole value has to match. A pattern that is too long, does not compile or hits a limit
// counts as a match, so it does not block the form.
bool MatchesInputPattern(const QString &AValue, const QString &APattern)
{
  if (APattern.size() > MaxPatternLength)
    return true;
  // Compiled once per pattern; an invalid TRegex stands for a pattern that does not compile.
  thread_local QHash<QString, TRegex> compiledPatterns;
  // The cache is separate for each thread, so it needs no lock. Failed patterns are stored too and
  // are not compiled again on each call.
  auto compiled = compiledPatterns.constFind(APattern);
  if (compiled == compiledPatterns.constEnd()) {
    if (compiledPatterns.size() >= PatternCacheLimit)
      compiledPatterns.clear();
    TRegex re;
    try {
      // The group keeps alternatives inside both anchors: without it "a|b" would mean "starts with
      // a" or "ends with b".
      re = TRegex(QStringLiteral("^(?:") + APattern + QStringLiteral(")$"),
                  TRegexOption::roDotAll | TRegexOption::roUtf);
      re.SetMatchLimit(PatternMatchLimit);
      re.SetDepthLimit(PatternDepthLimit);
    } catch (const ERegularExpressionError &) {
      re = TRegex();
    }
    // The iterator has to be taken afresh, since clearing or inserting may have invalidated the
    // old one.
    compiled = compiledPatterns.insert(APattern, re);
  }
  if (!compiled.value().IsValid())
    return true;
  try {
    return compiled.value().IsMatch(AValue);
  } catch (const ERegularExpressionError &) {
    return true;  // a limit was hit, or the engine refused the subject
  }
}

// Returns the default step in the unit an author writes, and in AScale the factor to the unit of
// TryParseInputNumber. For time that is 60 seconds times 1000, or 60000 ms.
long double DefaultStepOf(const QString &AType, long double &AScale)
{
  if (SameType(AType, QLatin1StringView("date"))) {
    AScale = 86400000.0L;
    return 1;
  }
  if (SameType(AType, QLatin1StringView("week"))) {
    AScale = 604800000.0L;
    return 1;
  }
  if (SameType(AType, QLatin1StringView("time")) || SameType(AType, QLatin1StringView("datetime-local"))) {
    AScale = 1000.0L;
    return 60;
  }
  AScale = 1;
  return 1;
}

// Measures how many steps AValue lies from ABase and reports a mismatch when that is not close
// enough to a whole number.
bool IsStepMismatch(const QString &AType, const QString &AStepText, long double ABase, long double AValue)
{
  const QString stepText = AStepText.trimmed();
  if (stepText.compare(QLatin1StringView("any"), Qt::CaseInsensitive) == 0)
    return false;
  long double scale = 1;
  long double step = DefaultStepOf(AType, scale);
  long double parsed = 0;
  // An empty, malformed, zero or negative step leaves the type's default in force.
  if (!stepText.isEmpty() && TryParseHtmlFloat(stepText, parsed) && parsed > 0)
    step = parsed;
  const long double s = step * scale;
  if (!(s > 0))
    return false;
  const long double q = std::fabs((AValue - ABase) / s);
  long double r = q - std::floor(q);
  // Folds the fraction to the distance from the nearest whole step, so 2.9999999 counts as almost
  // 3 and not as far above 2.
  if (r > 0.5L)
    r = 1 - r;
  // Leaves room for rounding. With step 0.1 and base 0, the value 0.3 lies a hair from 3 steps and
  // passes, while 0.25 gives 2.5 steps and fails. Above 100000 steps the tolerance grows with the
  // distance.
  return r > std::max(q * 1e-12L, 1e-7L);
}

// Brings a raw value into the form its type allows. Newlines go first for all types; after that
// the result depends on the type, and types without a rule of their own keep the text.
QString SanitizeInputValue(const QString &AType, const QString &AValue, const QString &AMinText, bool AMultiple,
                           const QString &AMaxText)
{
  QString v = StripNewlines(AValue);
  if (SameType(AType, QLatin1StringView("email")))
    v = SanitizeEmailValue(v, AMultiple);
  else if (SameType(AType, QLatin1StringView("url")))
    v = StripHtmlWhitespace(v);
  // A colour control cannot be empty: anything that is not a simple colour becomes black.
  if (SameType(AType, QLatin1StringView("color")))
    return IsValidSimpleColour(v) ? v.toLower() : QStringLiteral("#000000");
  if (SameType(AType, QLatin1StringView("range"))) {
    long double lo = 0;
    long double hi = 0;
    if (!TryParseHtmlFloat(AMinText, lo))
      lo = 0;
    if (!TryParseHtmlFloat(AMaxText, hi))
      hi = 100;
    // The minimum wins over a smaller maximum. With a minimum of 200 and no maximum, hi goes from
    // 100 to 200. std::clamp below also requires lo <= hi.
    if (hi < lo)
      hi = lo;
    long double x = 0;
    // An unreadable value starts at the middle: 10 to 20 gives 15.
    if (!TryParseHtmlFloat(v, x))
      x = lo + (hi - lo) / 2;
    x = std::clamp(x, lo, hi) + 0.0L;  // no "-0"
    // Invariant settings write a decimal point whatever the user's locale, so TryParseHtmlFloat
    // can read the text back.
    return FloatToStrF(static_cast<double>(x), TFloatFormat::ffGeneral, 15, 0, InvariantFormatSettings());
  }
  if (IsNumericInputType(AType)) {
    long double x = 0;
    // A readable value keeps its original spelling, and an unreadable one becomes empty.
    return TryParseInputNumber(AType, v, x) ? v : QString();
  }
  return v;
}

// --- constraint validation of the form state -------------------------------------------------

namespace {

using K = THtmlViewerFormControlKind;
using F = THtmlViewerFormValidityFlag;

constexpr int PatternMemoLimit = 4096;

bool IsButtonKind(K AKind)
{
  return AKind == K::hfckSubmit || AKind == K::hfckReset || AKind == K::hfckButton || AKind == K::hfckImageSubmit;
}

// A select lacks a value when no enabled option is selected, or when a single-choice select
// showing one row has its placeholder option selected.
bool SelectIsValueMissing(const THtmlViewerFormState::TControlState &AControl)
{
  bool anySelected = false;
  bool placeholderSelected = false;
  for (const auto &o : AControl.Options)
    if (o.Selected && !o.Disabled) {
      anySelected = true;
      placeholderSelected = placeholderSelected || o.PlaceholderLabel;
    }
  if (!anySelected)
    return true;
  return !AControl.Multiple && AControl.VisibleOptionCount == 1 && placeholderSelected;
}

} // namespace

// Also decides what is validated: ComputeValidity reports no problem for a control that fails this
// test. Null is accepted and gives false.
bool THtmlViewerFormState::IsControlMutable(const TControlState *AControl) const
{
  if (!AControl || AControl->Disabled || AControl->Kind == K::hfckHidden || IsButtonKind(AControl->Kind))
    return false;
  return !(AControl->ReadOnly && ReadOnlyApplies(AControl->InputType));
}

bool THtmlViewerFormState::ControlMatchesPattern(const QString &AValue, const QString &APattern) const
{
  // Stops before the key is built, so oversized patterns do not fill the memo.
  if (APattern.size() > MaxPatternLength)
    return true;
  // The length prefix keeps (pattern, value) pairs apart whatever characters they hold.
  const QString key = QString::number(APattern.size()) + u':' + APattern + AValue;
  // Pattern "a" with value "bc" gives the key "1:abc", and pattern "ab" with value "c" gives
  // "2:abc". This memo keeps results, while MatchesInputPattern keeps compiled patterns.
  if (auto it = FPatternMatchMemo.constFind(key); it != FPatternMatchMemo.constEnd())
    return it.value();
  if (FPatternMatchMemo.size() >= PatternMemoLimit)
    FPatternMatchMemo.clear();
  const bool matches = MatchesInputPattern(AValue, APattern);
  FPatternMatchMemo.insert(key, matches);
  return matches;
}

// Gathers all failing constraints; an empty set means valid. Required, type, pattern and length
// checks come first, then the numeric ones, which need a parsed value. Disabled, hidden, button
// and effective read-only controls return at once, even with a custom message set.
THtmlViewerFormValidity THtmlViewerFormState::ComputeValidity(const TControlState &AControl) const
{
  THtmlViewerFormValidity r;
  if (!IsControlMutable(&AControl))
    return r;
  const QString &type = AControl.InputType;
  const QString &value = AControl.Value;
  if (!AControl.CustomValidityMessage.isEmpty())
    r.Include(F::hfvCustomError);

  if (AControl.Kind == K::hfckRadio) {
    // The group: enabled radios of the same form owner with the same name. Controls of a form are
    // all in its list, so only controls without an owner need the whole document.
    bool required = false;
    bool checked = false;
    auto visit = [&](const TControlState *c) {
      if (c->Kind != K::hfckRadio || c->Disabled || c->Form != AControl.Form || !SameTextAscii(c->Name, AControl.Name))
        return;
      required = required || c->Required;
      checked = checked || c->Checked;
    };
    if (AControl.Form) {
      for (const TControlState *c : AControl.Form->Controls)
        visit(c);
    } else {
      for (const auto &c : FControls)
        visit(c.get());
    }
    // One required radio makes the whole group required, so each enabled member reports the
    // missing value until one is checked.
    if (required && !checked)
      r.Include(F::hfvValueMissing);
  } else if (AControl.Required && RequiredApplies(type)) {
    bool missing = false;
    switch (AControl.Kind) {
    case K::hfckText:
    case K::hfckPassword:
    case K::hfckTextarea:
      missing = value.isEmpty();
      break;
    case K::hfckCheckbox:
      missing = !AControl.Checked;
      break;
    case K::hfckFile:
      missing = AControl.Files.isEmpty();
      break;
    case K::hfckSelect:
      missing = SelectIsValueMissing(AControl);
      break;
    default:
      break;
    }
    if (missing)
      r.Include(F::hfvValueMissing);
  }

  // An empty value skips the type, pattern and length checks; leaving a field blank is a matter
  // for the required check above.
  if (!value.isEmpty()) {
    if (SameType(type, QLatin1StringView("email")) && !IsValidEmailValue(value, AControl.Multiple))
      r.Include(F::hfvTypeMismatch);
    else if (SameType(type, QLatin1StringView("url")) && !IsValidAbsoluteUrl(value))
      r.Include(F::hfvTypeMismatch);
    if (AControl.PatternSpecified && IsTextInputType(type) && !ControlMatchesPattern(value, AControl.Pattern))
      r.Include(F::hfvPatternMismatch);
    // Length limits apply while DirtyValue is set. Lengths count UTF-16 units, so a character
    // outside the basic plane counts as two, and a negative limit means none.
    if (AControl.DirtyValue && IsTextInputOrTextarea(type)) {
      if (AControl.MinLength >= 0 && value.size() < AControl.MinLength)
        r.Include(F::hfvTooShort);
      if (AControl.MaxLength >= 0 && value.size() > AControl.MaxLength)
        r.Include(F::hfvTooLong);
    }
  }
  if (AControl.BadInput)
    r.Include(F::hfvBadInput);

  // The colour branch ends here because bounds and steps do not apply. An empty colour fails as
  // well, since it is not seven characters long.
  if (SameType(type, QLatin1StringView("color"))) {
    if (!IsValidSimpleColour(value))
      r.Include(F::hfvBadInput);
    return r;
  }
  const bool isRange = SameType(type, QLatin1StringView("range"));
  // An empty range value goes on and is reported as bad input, because sanitising gives a range
  // control a number.
  if (!IsNumericInputType(type) || (value.isEmpty() && !isRange))
    return r;
  long double v = 0;
  if (!TryParseInputNumber(type, value, v)) {
    r.Include(F::hfvBadInput);
    return r;
  }
  long double base = 0;
  long double bound = 0;
  long double minimum = 0;  // a range control's maximum never lies below its minimum
  // The step base is the minimum if it can be read, otherwise the default value, otherwise a fixed
  // origin. A range without a readable minimum is held to 0.
  if (TryParseInputNumber(type, AControl.MinValue, bound)) {
    if (v < bound)
      r.Include(F::hfvRangeUnderflow);
    base = bound;
    minimum = bound;
  } else {
    if (isRange && v < 0)
      r.Include(F::hfvRangeUnderflow);
    // For weeks the origin is -3 days, the Monday of 1970-W01, so that whole steps land on
    // Mondays. 1970-W02 is 345600000 ms; less the base that is 604800000, exactly one step.
    if (!TryParseInputNumber(type, AControl.DefaultValue, base))
      base = SameType(type, QLatin1StringView("week")) ? -259200000.0L : 0.0L;
  }
  if (TryParseInputNumber(type, AControl.MaxValue, bound)) {
    // Sanitising clamps a range value to at least its minimum, so a maximum below the minimum
    // would leave no valid value at all.
    if (isRange && bound < minimum)
      bound = minimum;
    if (v > bound)
      r.Include(F::hfvRangeOverflow);
  } else if (isRange && v > 100) {
    r.Include(F::hfvRangeOverflow);
  }
  if (IsStepMismatch(type, AControl.Step, base, v))
    r.Include(F::hfvStepMismatch);
  return r;
}

bool THtmlViewerFormState::IsControlValid(const TControlState &AControl) const
{
  return ComputeValidity(AControl).IsEmpty();
}

// Gives one message even when several flags are set, so the order of the tests below is the order
// of priority, with the custom message first.
QString THtmlViewerFormState::ValidationMessageOf(const TControlState *AControl) const
{
  if (!AControl)
    return {};
  const THtmlViewerFormValidity v = ComputeValidity(*AControl);
  if (v.IsEmpty())
    return {};
  const QString &type = AControl->InputType;
  if (v.Contains(F::hfvCustomError))
    return AControl->CustomValidityMessage;
  if (v.Contains(F::hfvValueMissing)) {
    switch (AControl->Kind) {
    case K::hfckSelect:
      return QStringLiteral("Please select an item in the list.");
    case K::hfckFile:
      return QStringLiteral("Please select a file.");
    case K::hfckCheckbox:
    case K::hfckRadio:
      return QStringLiteral("Please select this option.");
    default:
      return QStringLiteral("Please fill out this field.");
    }
  }
  if (v.Contains(F::hfvTypeMismatch)) {
    if (SameType(type, QLatin1StringView("email")))
      return QStringLiteral("Please enter an email address.");
    if (SameType(type, QLatin1StringView("url")))
      return QStringLiteral("Please enter a URL.");
    return QStringLiteral("Please enter a valid value.");
  }
  if (v.Contains(F::hfvPatternMismatch))
    return QStringLiteral("Please match the requested format.");
  if (v.Contains(F::hfvTooLong))
    return Format(QStringLiteral("Please shorten this text to %d characters or less."), {AControl->MaxLength});
  if (v.Contains(F::hfvTooShort))
    return Format(QStringLiteral("Please lengthen this text to %d characters or more."), {AControl->MinLength});
  if (v.Contains(F::hfvRangeUnderflow))
    return QStringLiteral("Value must be greater than or equal to ") + AControl->MinValue + u'.';
  if (v.Contains(F::hfvRangeOverflow))
    return QStringLiteral("Value must be less than or equal to ") + AControl->MaxValue + u'.';
  if (v.Contains(F::hfvStepMismatch))
    return QStringLiteral("Please enter a valid value.");
  // Of the flags ComputeValidity sets, bad input is the one left at this point.
  return QStringLiteral("Please enter a number.");
}


bool THtmlViewerFormState::TryGetFirstInvalidControl(uint64_t AControlNodeId,
                                                     THtmlViewerFormControlSnapshot &ASnapshot) const
{
  ASnapshot = {};
  const TControlState *control = FindControl(AControlNodeId);
  // The id may name a control or a form. A control without an owner form ends with no form, and
  // the result is false.
  const TFormDefinition *form = control ? control->Form : FindFormByNodeId(AControlNodeId);
  if (!form)
    return false;
  // First means first in the form's control list. The snapshot is filled for that control and
  // stays reset when all are valid.
  for (const TControlState *c : form->Controls)
    if (!IsControlValid(*c)) {
      FillSnapshot(*c, ASnapshot);
      return true;
    }
  return false;
}

QList<THtmlViewerFormControlSnapshot> THtmlViewerFormState::GetInvalidControls(uint64_t AControlNodeId) const
{
  QList<THtmlViewerFormControlSnapshot> r;
  const TControlState *control = FindControl(AControlNodeId);
  const TFormDefinition *form = control ? control->Form : FindFormByNodeId(AControlNodeId);
  if (!form)
    return r;
  // Unlike TryGetFirstInvalidControl this goes through the whole list and keeps its order.
  // Validity is computed anew on each call, so the result reflects the state at that moment.
  for (const TControlState *c : form->Controls)
    if (!IsControlValid(*c)) {
      THtmlViewerFormControlSnapshot snap;
      FillSnapshot(*c, snap);
      r.append(snap);
    }
  return r;
}

} // namespace kivHtml
