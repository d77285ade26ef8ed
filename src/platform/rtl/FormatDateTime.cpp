// Dates and times to text and back.
#include "platform/rtl/SysUtils.h"

namespace {

bool IsAsciiLetter(QChar AChar)
{
  const char16_t c = AChar.unicode();
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char16_t Upper(QChar AChar)
{
  // Only ASCII a to z are raised, so a letter such as "ä" passes through unchanged and can't match
  // a pattern token.
  const char16_t c = AChar.unicode();
  return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c;
}

bool StartsWithNoCase(const QString &AText, int APos, QLatin1String AWhat)
{
  return QStringView(AText).mid(APos).startsWith(AWhat, Qt::CaseInsensitive);
}

struct TDateParts {
  int Year, Month, Day, DayOfWeek, Hour, Minute, Second, MSec;
  bool Midnight;
};

void AppendNumber(QString &AResult, int AValue, int ADigits)
{
  // ADigits is a minimum width: 7 with width 2 gives "07", while a longer value is padded by
  // nothing and never cut.
  AResult += QString::number(AValue).rightJustified(ADigits, QLatin1Char('0'));
}

// Walks the pattern once, letting each case append its text and move i past what it consumed.
// Patterns that stand for another pattern, such as "ddddd", "t" or "c", are expanded by calling
// this method again with the matching setting and a depth one higher.
void AppendFormat(QString &AResult, const QString &AFormat, const TDateParts &AParts,
                  const TFormatSettings &ASettings, int ADepth)
{
  // The caller's pattern runs at depth 0 and expansions at 1 and 2. The limit ends the recursion
  // when a setting refers to itself, for example a ShortDateFormat that contains "ddddd"; the
  // deeper level then adds nothing.
  if (ADepth > 2)
    return;
  const int n = AFormat.size();
  char16_t lastToken = 0;
  int i = 0;
  while (i < n) {
    const QChar starter = AFormat.at(i);
    char16_t token = Upper(starter);
    if (IsAsciiLetter(starter)) {
      // An M run means minutes when the last letter token was an hour, so "hh:mm" prints minutes.
      // Separators leave lastToken alone, but any other letter replaces it: in "hh:mm mm" the
      // second run follows 'N' and is the month again.
      if (token == 'M' && lastToken == 'H')
        token = 'N';
      lastToken = token;
    }
    // Count of repeated letters (case-insensitive) starting at i.
    auto count = [&]() {
      int j = i + 1;
      // Compares with starter and not with token, because a minute run written with M already has
      // the token 'N' and would otherwise stop after one letter.
      while (j < n && Upper(AFormat.at(j)) == Upper(starter))
        ++j;
      const int c = j - i;
      // Counting also consumes the run, so a case must call this exactly once or the loop would
      // not advance properly.
      i = j;
      return c;
    };
    switch (token) {
    case 'Y': {
      const int c = count();
      // One or two letters give the year within the century, so 2005 becomes "05"; three or more
      // give four digits.
      if (c <= 2)
        AppendNumber(AResult, AParts.Year % 100, 2);
      else
        AppendNumber(AResult, AParts.Year, 4);
      break;
    }
    case 'M': {
      const int c = count();
      // The run length doubles as the width: March is "3" for "m" and "03" for "mm". The name
      // arrays start at 0, hence Month - 1 below.
      if (c <= 2)
        AppendNumber(AResult, AParts.Month, c);
      else if (c == 3)
        AResult += ASettings.ShortMonthNames[AParts.Month - 1];
      else
        AResult += ASettings.LongMonthNames[AParts.Month - 1];
      break;
    }
    case 'D': {
      const int c = count();
      // One to four letters show the day itself as number or name; five expand the short date
      // pattern, six or more the long one.
      switch (c) {
      case 1:
      case 2: AppendNumber(AResult, AParts.Day, c); break;
      case 3: AResult += ASettings.ShortDayNames[AParts.DayOfWeek - 1]; break;
      case 4: AResult += ASettings.LongDayNames[AParts.DayOfWeek - 1]; break;
      case 5: AppendFormat(AResult, ASettings.ShortDateFormat, AParts, ASettings, ADepth + 1); break;
      default: AppendFormat(AResult, ASettings.LongDateFormat, AParts, ASettings, ADepth + 1); break;
      }
      break;
    }
    case 'H': {
      // The whole run is consumed even when it is longer than two letters; only the printed width
      // is capped.
      const int c = qMin(count(), 2);
      // A 12-hour clock when an am/pm marker follows before the next hour.
      bool twelve = false;
      bool quoted = false;
      // Looks ahead from behind the hour run without moving i. The first unquoted "a" decides, and
      // another hour token ends the search, so a marker belongs to the nearest hour before it.
      for (int j = i; j < n; ++j) {
        const QChar ch = AFormat.at(j);
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
          quoted = !quoted;
        } else if (!quoted && (ch == QLatin1Char('a') || ch == QLatin1Char('A'))) {
          twelve = StartsWithNoCase(AFormat, j, QLatin1String("am/pm")) ||
                   StartsWithNoCase(AFormat, j, QLatin1String("a/p")) ||
                   StartsWithNoCase(AFormat, j, QLatin1String("ampm"));
          break;
        } else if (!quoted && (ch == QLatin1Char('h') || ch == QLatin1Char('H'))) {
          break;
        }
      }
      int h = AParts.Hour;
      if (twelve) {
        // Midnight and noon both read 12: hour 0 becomes 12, 12 stays, and 15 becomes 3.
        if (h == 0)
          h = 12;
        else if (h > 12)
          h -= 12;
      }
      AppendNumber(AResult, h, c);
      break;
    }
    case 'N': {
      const int c = qMin(count(), 2);
      AppendNumber(AResult, AParts.Minute, c);
      break;
    }
    case 'S': {
      const int c = qMin(count(), 2);
      AppendNumber(AResult, AParts.Second, c);
      break;
    }
    case 'Z': {
      // The width only pads and does not scale: 7 milliseconds are "7" for "z" and "007" for
      // "zzz".
      const int c = qMin(count(), 3);
      AppendNumber(AResult, AParts.MSec, c);
      break;
    }
    case 'T': {
      const int c = count();
      AppendFormat(AResult, c == 1 ? ASettings.ShortTimeFormat : ASettings.LongTimeFormat, AParts, ASettings,
                   ADepth + 1);
      break;
    }
    case 'C': {
      count();
      AppendFormat(AResult, ASettings.ShortDateFormat, AParts, ASettings, ADepth + 1);
      // A value exactly at midnight, down to the millisecond, is written as a date alone.
      if (!AParts.Midnight) {
        AResult += QLatin1Char(' ');
        AppendFormat(AResult, ASettings.LongTimeFormat, AParts, ASettings, ADepth + 1);
      }
      break;
    }
    case 'A': {
      const bool pm = AParts.Hour >= 12;
      if (StartsWithNoCase(AFormat, i, QLatin1String("am/pm"))) {
        // The marker keeps the case written in the pattern.
        AResult += AFormat.mid(pm ? i + 3 : i, 2);
        i += 5;
      } else if (StartsWithNoCase(AFormat, i, QLatin1String("a/p"))) {
        // Picks one letter out of the pattern itself, at offset 0 for the morning and 2 for the
        // afternoon, so its case is kept.
        AResult += AFormat.at(pm ? i + 2 : i);
        i += 3;
      } else if (StartsWithNoCase(AFormat, i, QLatin1String("ampm"))) {
        // Unlike the two slash forms, this marker takes its text from the settings.
        AResult += pm ? ASettings.TimePMString : ASettings.TimeAMString;
        i += 4;
      } else {
        AResult += starter;
        ++i;
      }
      break;
    }
    case '/':
      AResult += ASettings.DateSeparator;
      ++i;
      break;
    case ':':
      AResult += ASettings.TimeSeparator;
      ++i;
      break;
    case '"':
    case '\'': {
      int j = i + 1;
      // Only the same kind of quote closes the literal, so "'" can stand inside double quotes.
      // Without a closing quote the rest of the pattern is literal, and i ends beyond n, which
      // finishes the outer loop.
      while (j < n && AFormat.at(j) != starter)
        AResult += AFormat.at(j++);
      i = j + 1;
      break;
    }
    default:
      AResult += starter;
      ++i;
      break;
    }
  }
}

TDateParts PartsOf(TDateTime AValue)
{
  TDateParts p{};
  DecodeDateTime(AValue, p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MSec);
  p.DayOfWeek = DayOfWeek(AValue);
  // Case 'C' relies on this flag to leave out the time.
  p.Midnight = p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.MSec == 0;
  return p;
}

} // namespace

QString FormatDateTime(const QString &AFormat, TDateTime AValue)
{
  return FormatDateTime(AFormat, AValue, FormatSettings());
}

QString FormatDateTime(const QString &AFormat, TDateTime AValue, const TFormatSettings &ASettings)
{
  QString r;
  const TDateParts parts = PartsOf(AValue);
  // Year 0 is refused before formatting starts, ahead of the name lookups that index with Month -
  // 1.
  if (parts.Year == 0)
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  // An empty pattern behaves like "c": short date, then the long time unless it is midnight.
  AppendFormat(r, AFormat.isEmpty() ? QStringLiteral("c") : AFormat, parts, ASettings, 0);
  return r;
}

QString DateToStr(TDateTime AValue) { return DateToStr(AValue, FormatSettings()); }
QString DateToStr(TDateTime AValue, const TFormatSettings &ASettings)
{
  return FormatDateTime(QStringLiteral("ddddd"), AValue, ASettings);
}
QString TimeToStr(TDateTime AValue) { return TimeToStr(AValue, FormatSettings()); }
QString TimeToStr(TDateTime AValue, const TFormatSettings &ASettings)
{
  return FormatDateTime(QStringLiteral("tt"), AValue, ASettings);
}
QString DateTimeToStr(TDateTime AValue) { return DateTimeToStr(AValue, FormatSettings()); }
QString DateTimeToStr(TDateTime AValue, const TFormatSettings &ASettings)
{
  return FormatDateTime(QStringLiteral("c"), AValue, ASettings);
}

// ---------------------------------------------------------------------------------------
// Parsing

namespace {

enum class TDateOrder { doMDY, doDMY, doYMD };

// The first Y, M or D in the short date pattern decides the order, so "dd.mm.yyyy" is day first. A
// pattern with none of them counts as month first.
TDateOrder GetDateOrder(const QString &AFormat)
{
  for (QChar c : AFormat) {
    switch (Upper(c)) {
    case 'Y': return TDateOrder::doYMD;
    case 'M': return TDateOrder::doMDY;
    case 'D': return TDateOrder::doDMY;
    default: break;
    }
  }
  return TDateOrder::doMDY;
}

// A cursor over the text shared by the date and time scans. It keeps a reference, so the string
// must outlive the scanner. A failed read may still have moved Pos over blanks or digits; callers
// that want to try something else must restore Pos themselves.
class TScanner {
public:
  explicit TScanner(const QString &AText) : FText(AText) {}
  int Pos = 0;
  bool AtEnd() const { return Pos >= FText.size(); }
  void SkipBlanks()
  {
    while (Pos < FText.size() && FText.at(Pos) == QLatin1Char(' '))
      ++Pos;
  }
  bool Number(int &AValue, int &ALength)
  {
    SkipBlanks();
    const int start = Pos;
    int64_t v = 0;
    while (Pos < FText.size() && FText.at(Pos).unicode() >= '0' && FText.at(Pos).unicode() <= '9') {
      // Accumulation stops once v has nine significant digits, which keeps it far from overflow,
      // while Pos still passes the remaining digits. Such a number is then refused, so 99999999 is
      // the largest accepted value.
      if (v < 100000000)
        v = v * 10 + (FText.at(Pos).unicode() - '0');
      ++Pos;
    }
    ALength = Pos - start;
    if (ALength == 0 || v >= 100000000)
      return false;
    AValue = static_cast<int>(v);
    return true;
  }
  // Fraction digits as milliseconds (".5" is half a second).
  bool Fraction(int &AMSec)
  {
    const int start = Pos;
    int first4 = 0, count = 0;
    while (Pos < FText.size() && FText.at(Pos).unicode() >= '0' && FText.at(Pos).unicode() <= '9') {
      // The fourth digit is kept for rounding and later ones are ignored: ".1235" gives 1235 and
      // then 124 milliseconds.
      if (count < 4) {
        first4 = first4 * 10 + (FText.at(Pos).unicode() - '0');
        ++count;
      }
      ++Pos;
    }
    if (Pos == start)
      return false;
    // Scales short fractions to four places, so ".5" becomes 5000 and then 500 milliseconds.
    while (count < 4) {
      first4 *= 10;
      ++count;
    }
    // ".9996" would round to 1000, which is no valid millisecond count, so it is held at 999
    // instead of carrying into the seconds.
    AMSec = qMin(999, (first4 + 5) / 10);
    return true;
  }
  bool Char(QChar AChar)
  {
    SkipBlanks();
    if (Pos < FText.size() && FText.at(Pos) == AChar) {
      ++Pos;
      return true;
    }
    return false;
  }
  bool String(const QString &AWhat)
  {
    // Empty text is a prefix of everything; without this check an empty AM setting would mark
    // every time as morning.
    if (AWhat.isEmpty())
      return false;
    SkipBlanks();
    if (QStringView(FText).mid(Pos).startsWith(AWhat, Qt::CaseInsensitive)) {
      Pos += AWhat.size();
      return true;
    }
    return false;
  }

private:
  const QString &FText;
};

bool ScanDate(TScanner &AScan, TDateTime &ADate, const TFormatSettings &ASettings)
{
  int n1, n2, n3, l1, l2, l3;
  int y, m, d, yearLen;
  const TDateOrder order = GetDateOrder(ASettings.ShortDateFormat);
  const int save = AScan.Pos;
  if (!(AScan.Number(n1, l1) && AScan.Char(ASettings.DateSeparator) && AScan.Number(n2, l2))) {
    AScan.Pos = save;
    return false;
  }
  // Remembered because the attempt at a third number can consume a separator and digits before it
  // fails.
  const int afterTwo = AScan.Pos;
  if (AScan.Char(ASettings.DateSeparator) && AScan.Number(n3, l3)) {
    switch (order) {
    case TDateOrder::doMDY: y = n3; yearLen = l3; m = n1; d = n2; break;
    case TDateOrder::doDMY: y = n3; yearLen = l3; m = n2; d = n1; break;
    default: y = n1; yearLen = l1; m = n2; d = n3; break;
    }
    // Two-digit years fall into the hundred years starting at centuryBase. With the current year
    // 2024 and a window of 50 the base is 1974: 80 becomes 1980, while 24 becomes 1924 and is
    // moved to 2024. A window of 0 keeps the current century. Years written with three or more
    // digits are taken literally.
    if (yearLen <= 2) {
      const int centuryBase = YearOf(Date()) - ASettings.TwoDigitYearCenturyWindow;
      y += centuryBase / 100 * 100;
      if (ASettings.TwoDigitYearCenturyWindow > 0 && y < centuryBase)
        y += 100;
    }
  } else {
    // Day and month only ("13.12." or "13.12"): the current year.
    AScan.Pos = afterTwo;
    AScan.Char(ASettings.DateSeparator);
    y = YearOf(Date());
    // With the year absent, year-first and month-first orders both read month, then day.
    if (order == TDateOrder::doDMY) {
      d = n1;
      m = n2;
    } else {
      m = n1;
      d = n2;
    }
  }
  // Trailing blanks are passed so that the callers' AtEnd test succeeds or a time can follow.
  // Month and day are not checked here; TryEncodeDate gives the verdict.
  AScan.SkipBlanks();
  return TryEncodeDate(y, m, d, ADate);
}

bool ScanTime(TScanner &AScan, TDateTime &ATime, const TFormatSettings &ASettings)
{
  // Stays -1 while no marker is found, which means a 24-hour time; 0 is morning and 12 afternoon.
  int baseHour = -1;
  auto scanMarker = [&]() {
    if (AScan.String(ASettings.TimeAMString) || AScan.String(QStringLiteral("AM")))
      baseHour = 0;
    else if (AScan.String(ASettings.TimePMString) || AScan.String(QStringLiteral("PM")))
      baseHour = 12;
  };
  // The marker may stand before or after the time. The second attempt further down runs only if
  // this one found nothing.
  scanMarker();
  int hour, minute = 0, second = 0, msec = 0, len;
  if (!AScan.Number(hour, len))
    return false;
  // Minutes and seconds are optional, so "7" is seven o'clock, but a separator must be followed by
  // a number.
  if (AScan.Char(ASettings.TimeSeparator)) {
    if (!AScan.Number(minute, len))
      return false;
    if (AScan.Char(ASettings.TimeSeparator)) {
      if (!AScan.Number(second, len))
        return false;
      if (AScan.Char(ASettings.DecimalSeparator) || AScan.Char(QLatin1Char('.'))) {
        if (!AScan.Fraction(msec))
          return false;
      }
    }
  }
  if (baseHour < 0)
    scanMarker();
  if (baseHour >= 0) {
    // With a marker the hour must be 1 to 12. Twelve counts as 0 before the offset is added: 12 AM
    // is 0, 12 PM is 12 and 3 PM is 15.
    if (hour == 0 || hour > 12)
      return false;
    if (hour == 12)
      hour = 0;
    hour += baseHour;
  }
  AScan.SkipBlanks();
  return TryEncodeTime(hour, minute, second, msec, ATime);
}

} // namespace

bool TryStrToDate(const QString &AText, TDateTime &AValue) { return TryStrToDate(AText, AValue, FormatSettings()); }

bool TryStrToDate(const QString &AText, TDateTime &AValue, const TFormatSettings &ASettings)
{
  TScanner scan(AText);
  TDateTime d;
  // Text left over after the date makes the whole conversion fail, and AValue is then left
  // untouched.
  if (!ScanDate(scan, d, ASettings) || !scan.AtEnd())
    return false;
  AValue = d;
  return true;
}

TDateTime StrToDate(const QString &AText) { return StrToDate(AText, FormatSettings()); }

TDateTime StrToDate(const QString &AText, const TFormatSettings &ASettings)
{
  TDateTime d;
  if (!TryStrToDate(AText, d, ASettings))
    throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(AText));
  return d;
}

TDateTime StrToDateDef(const QString &AText, TDateTime ADefault)
{
  return StrToDateDef(AText, ADefault, FormatSettings());
}

TDateTime StrToDateDef(const QString &AText, TDateTime ADefault, const TFormatSettings &ASettings)
{
  TDateTime d;
  return TryStrToDate(AText, d, ASettings) ? d : ADefault;
}

bool TryStrToTime(const QString &AText, TDateTime &AValue) { return TryStrToTime(AText, AValue, FormatSettings()); }

bool TryStrToTime(const QString &AText, TDateTime &AValue, const TFormatSettings &ASettings)
{
  TScanner scan(AText);
  TDateTime t;
  if (!ScanTime(scan, t, ASettings) || !scan.AtEnd())
    return false;
  AValue = t;
  return true;
}

TDateTime StrToTime(const QString &AText) { return StrToTime(AText, FormatSettings()); }

TDateTime StrToTime(const QString &AText, const TFormatSettings &ASettings)
{
  TDateTime t;
  if (!TryStrToTime(AText, t, ASettings))
    throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(AText));
  return t;
}

bool TryStrToDateTime(const QString &AText, TDateTime &AValue)
{
  return TryStrToDateTime(AText, AValue, FormatSettings());
}

bool TryStrToDateTime(const QString &AText, TDateTime &AValue, const TFormatSettings &ASettings)
{
  TScanner scan(AText);
  TDateTime d = 0, t = 0;
  // A date is tried first and may stand alone; if none can be read, the text must be a time, which
  // leaves the date part at 0.
  if (ScanDate(scan, d, ASettings)) {
    if (!scan.AtEnd() && !ScanTime(scan, t, ASettings))
      return false;
  } else {
    // ScanDate can fail after reading all its numbers, so the time scan has to start again from
    // the beginning.
    scan.Pos = 0;
    if (!ScanTime(scan, t, ASettings))
      return false;
  }
  if (!scan.AtEnd())
    return false;
  // In a negative value the fraction still counts the time forward within the day, so it is
  // subtracted: -2 with 0.25 gives -2.25, not -1.75.
  AValue = d < 0 ? d - t : d + t;
  return true;
}

TDateTime StrToDateTime(const QString &AText) { return StrToDateTime(AText, FormatSettings()); }

TDateTime StrToDateTime(const QString &AText, const TFormatSettings &ASettings)
{
  TDateTime v;
  if (!TryStrToDateTime(AText, v, ASettings))
    throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(AText));
  return v;
}

TDateTime StrToDateTimeDef(const QString &AText, TDateTime ADefault)
{
  return StrToDateTimeDef(AText, ADefault, FormatSettings());
}

TDateTime StrToDateTimeDef(const QString &AText, TDateTime ADefault, const TFormatSettings &ASettings)
{
  TDateTime v;
  return TryStrToDateTime(AText, v, ASettings) ? v : ADefault;
}
