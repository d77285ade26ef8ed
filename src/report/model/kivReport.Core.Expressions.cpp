/*
 * Parses report formulas into node trees, evaluates them to typed values and expands texts that
 * contain formulas in square brackets. TkrExpression runs TParser over the tokens of TLexer once
 * and keeps the root node; evaluation then walks the tree and asks a TkrExpressionContext for
 * names, aggregates and carry sums. The nodes combine values through the As... conversions and
 * KrCompareValues, and KrFormatValue turns a result into text. Number and date texts follow a
 * thread-local settings pointer that a TkrFormatScope sets for its lifetime. KrExpandText catches
 * errors field by field, while other callers receive them as exceptions.
 */
#include "report/model/kivReport.Core.Expressions.h"

#include "platform/rtl/FormatSprachen.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <limits>
#include <utility>

namespace kivReport {

namespace {

// Starts from the invariant settings and replaces the separators and patterns with the German
// ones, so the report default does not depend on the locale of the machine.
TFormatSettings MakeReportSettings()
{
  TFormatSettings s = InvariantFormatSettings();
  s.DecimalSeparator = QLatin1Char(',');
  s.ThousandSeparator = QLatin1Char('.');
  s.DateSeparator = QLatin1Char('.');
  s.TimeSeparator = QLatin1Char(':');
  s.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
  s.LongDateFormat = QStringLiteral("dd.mm.yyyy");
  s.ShortTimeFormat = QStringLiteral("hh:nn");
  s.LongTimeFormat = QStringLiteral("hh:nn:ss");
  s.TimeAMString = QStringLiteral("AM");
  s.TimePMString = QStringLiteral("PM");
  s.TwoDigitYearCenturyWindow = 50;
  return s;
}

[[noreturn]] void RaiseExpr(const QString &AMessage) { throw EkrExpressionError(AMessage); }
[[noreturn]] void RaiseRange() { RaiseExpr(QStringLiteral("Zahl außerhalb des zulässigen Bereichs.")); }
[[noreturn]] void RaiseNoNumber(const QString &AText)
{
  RaiseExpr(QStringLiteral("\"%1\" ist keine Zahl.").arg(AText));
}

// A double to Int64, truncated toward zero; NaN and values outside the range raise.
int64_t TruncToInt(double AValue)
{
  // Both comparisons are false for NaN, so the negated form catches it as well. The upper bound is
  // 2^63, which a double holds exactly while INT64_MAX is not representable; casting a value
  // beyond the range would be undefined behaviour.
  if (!(AValue > -9223372036854775808.0 && AValue < 9223372036854775808.0))
    RaiseRange();
  return static_cast<int64_t>(AValue);
}

// Only the first comma becomes a point, so "3,5" and "3.5" read alike. Thousands separators get no
// special treatment: "1.234,5" turns into "1.234.5".
QString NumberText(const QString &AText)
{
  QString t = AText;
  const int comma = t.indexOf(QLatin1Char(','));
  if (comma >= 0)
    t[comma] = QLatin1Char('.');
  return t;
}

double TextToFloat(const QString &AText)
{
  double v = 0;
  if (!TryStrToFloat(NumberText(AText), v, InvariantFormatSettings()))
    RaiseNoNumber(AText);
  return v;
}

// The decimal parse comes first, so "0,1" does not pass through a double and stays exact. The
// float parse after it only chooses the message: text that is a number but does not fit the
// decimal type is a range error, other text is not a number.
TkrDecimal TextToDecimal(const QString &AText)
{
  TCurrency c;
  if (TryStrToCurr(NumberText(AText), c, InvariantFormatSettings()))
    return c;
  double v = 0;
  if (TryStrToFloat(NumberText(AText), v, InvariantFormatSettings()))
    RaiseRange();
  RaiseNoNumber(AText);
}

TkrDecimal IntToDecimal(int64_t AValue)
{
  // Multiplied in 128 bits, because an int64 times the scale can leave the int64 range. With a
  // scale of ten-thousandths, 5 becomes the raw count 50000, and integers beyond about
  // 922337203685477 raise.
  const __int128 raw = static_cast<__int128>(AValue) * TkrDecimal::Scale;
  if (raw > INT64_MAX || raw < INT64_MIN)
    RaiseRange();
  return TkrDecimal::FromRaw(static_cast<int64_t>(raw));
}

TkrDecimal FloatToDecimal(double AValue)
{
  // The finite test is needed on its own, since NaN would pass the size comparison. The bound is
  // the whole part of the largest decimal, which leaves room for the rounding of the conversion.
  if (!std::isfinite(AValue) || std::fabs(AValue) >= 922337203685477.0)
    RaiseRange();
  return TkrDecimal(AValue);
}

// Uses the default settings even inside a format scope, so the meaning of a date text in a formula
// does not change with the language of the output. ISO text is the second choice.
bool TextToDate(const QString &AText, TDateTime &AValue)
{
  if (TryStrToDate(AText, AValue, KrDefaultFormatSettings()))
    return true;
  return TryISO8601ToDate(Trim(AText), AValue, true);
}

// Dates outside the calendar (day 1 of year 1 to the last day of 9999) have no text; that is an
// expression error like any other conversion that cannot be made.
QString FormatDate(const QString &APattern, TDateTime AValue)
{
  try {
    return FormatDateTime(APattern, AValue, KrFormatSettingsRef());
  } catch (const EConvertError &) {
    RaiseExpr(QString::fromUtf8("Datum außerhalb des zulässigen Bereichs."));
  }
}

// Floats count as equal within a relative 1e-12 of the smaller magnitude, but at least within an
// absolute 1e-12 near zero. Thus 0.1 + 0.2 equals 0.3, while 1000000 and 1000000.00001 differ,
// because the tolerance there is only 0.000001.
int CompareFloats(double A, double B)
{
  const double tol = std::max(std::min(std::fabs(A), std::fabs(B)) * 1e-12, 1e-12);
  if (std::fabs(A - B) <= tol)
    return 0;
  return A < B ? -1 : 1;
}

// Exact comparison of integers and decimals on a common scale of ten-thousandths.
__int128 ScaledRaw(const TkrValue &AValue)
{
  // Scaled here rather than through AsDecimal, which raises for integers beyond the decimal range;
  // in 128 bits each int64 can take part in a comparison.
  if (AValue.Kind == TkrValueKind::vkInt)
    return static_cast<__int128>(AValue.I) * TkrDecimal::Scale;
  return AValue.AsDecimal().Raw();
}

} // namespace

namespace {

// The settings in force on this thread, or null for the German default. The pointer is borrowed:
// whoever opens a TkrFormatScope must keep the settings alive until the scope ends.
thread_local const TFormatSettings *tCurrentFormat = nullptr;

} // namespace

const TFormatSettings &KrDefaultFormatSettings()
{
  static const TFormatSettings settings = MakeReportSettings();
  return settings;
}

const TFormatSettings &KrFormatSettingsRef()
{
  return tCurrentFormat ? *tCurrentFormat : KrDefaultFormatSettings();
}

TFormatSettings KrFormatSettings() { return KrFormatSettingsRef(); }

// Codes other than en, es and fr, among them "de" and an empty one, get the German default. For
// those three, the separators, date patterns and names are taken over, while fields not listed,
// such as the time formats, stay as in the default.
TFormatSettings KrFormatSettingsForLanguage(const QString &ACode)
{
  const QString code = ACode.trimmed().toLower();
  TFormatSettings s = KrDefaultFormatSettings();
  if (code != QLatin1String("en") && code != QLatin1String("es") && code != QLatin1String("fr"))
    return s;
  const TFormatSettings l = FormatSettingsFuerSprache(code);
  s.DecimalSeparator = l.DecimalSeparator;
  s.ThousandSeparator = l.ThousandSeparator;
  s.DateSeparator = l.DateSeparator;
  s.ShortDateFormat = l.ShortDateFormat;
  // The long pattern is deliberately the short one here too, as in the German settings, where both
  // are dd.mm.yyyy.
  s.LongDateFormat = l.ShortDateFormat;
  s.ShortMonthNames = l.ShortMonthNames;
  s.LongMonthNames = l.LongMonthNames;
  s.ShortDayNames = l.ShortDayNames;
  s.LongDayNames = l.LongDayNames;
  return s;
}

// Scopes nest: each one remembers the pointer it found and puts it back at its end, so they must
// end in reverse order on the thread that opened them, as local variables do. A null argument
// leaves the current settings in force.
TkrFormatScope::TkrFormatScope(const TFormatSettings *ASettings) : FBefore(tCurrentFormat)
{
  if (ASettings)
    tCurrentFormat = ASettings;
}

TkrFormatScope::~TkrFormatScope() { tCurrentFormat = FBefore; }

namespace {

// A value of kind AKind with AValue in its field AField; every other field keeps its default.
template <typename T>
TkrValue MakeValue(TkrValueKind AKind, T TkrValue::*AField, T AValue)
{
  TkrValue v;
  v.Kind = AKind;
  v.*AField = std::move(AValue);
  return v;
}

} // namespace

TkrValue TkrValue::FromBool(bool AValue) { return MakeValue(TkrValueKind::vkBool, &TkrValue::B, AValue); }
TkrValue TkrValue::FromInt(int64_t AValue) { return MakeValue(TkrValueKind::vkInt, &TkrValue::I, AValue); }
TkrValue TkrValue::FromDecimal(TkrDecimal AValue) { return MakeValue(TkrValueKind::vkDecimal, &TkrValue::D, AValue); }
TkrValue TkrValue::FromFloat(double AValue) { return MakeValue(TkrValueKind::vkFloat, &TkrValue::F, AValue); }
TkrValue TkrValue::FromString(const QString &AValue) { return MakeValue(TkrValueKind::vkString, &TkrValue::S, AValue); }
TkrValue TkrValue::FromDate(TDateTime AValue) { return MakeValue(TkrValueKind::vkDate, &TkrValue::T, AValue); }

// Truth of a value as used by IF, and, or and not. Text is true only as "1" or as "true" in any
// letter case, so "Ja", which AsText gives for true, does not convert back. Decimals are tested by
// their raw count, so 0.0001 is true.
bool TkrValue::AsBool() const
{
  switch (Kind) {
  case TkrValueKind::vkNull: return false;
  case TkrValueKind::vkBool: return B;
  case TkrValueKind::vkInt: return I != 0;
  case TkrValueKind::vkDecimal: return D.Raw() != 0;
  case TkrValueKind::vkFloat: return F != 0;
  case TkrValueKind::vkString: return S == QLatin1String("1") || SameText(S, QStringLiteral("true"));
  case TkrValueKind::vkDate: return false;
  }
  return false;
}

// Floats and numeric texts are cut toward zero, not rounded: "2,9" gives 2 and -2.9 gives -2. A
// date gives its day number without the time.
int64_t TkrValue::AsInt() const
{
  switch (Kind) {
  case TkrValueKind::vkNull: return 0;
  case TkrValueKind::vkBool: return B ? 1 : 0;
  case TkrValueKind::vkInt: return I;
  case TkrValueKind::vkDecimal: return D.Trunc();
  case TkrValueKind::vkFloat: return TruncToInt(F);
  case TkrValueKind::vkString: return TruncToInt(TextToFloat(S));
  case TkrValueKind::vkDate: return TruncToInt(T);
  }
  return 0;
}

// Every kind is brought to the exact four-place type or raises a range or number error. A date
// yields zero here, unlike in AsInt and AsFloat, which return its day count.
TkrDecimal TkrValue::AsDecimal() const
{
  switch (Kind) {
  case TkrValueKind::vkNull: return {};
  case TkrValueKind::vkBool: return TkrDecimal(B ? 1 : 0);
  case TkrValueKind::vkInt: return IntToDecimal(I);
  case TkrValueKind::vkDecimal: return D;
  case TkrValueKind::vkFloat: return FloatToDecimal(F);
  case TkrValueKind::vkString: return TextToDecimal(S);
  case TkrValueKind::vkDate: return {};
  }
  return {};
}

double TkrValue::AsFloat() const
{
  switch (Kind) {
  case TkrValueKind::vkNull: return 0;
  case TkrValueKind::vkBool: return B ? 1 : 0;
  case TkrValueKind::vkInt: return static_cast<double>(I);
  case TkrValueKind::vkDecimal: return D.ToDouble();
  case TkrValueKind::vkFloat: return F;
  case TkrValueKind::vkString: return TextToFloat(S);
  case TkrValueKind::vkDate: return T;
  }
  return 0;
}

// Numbers are taken as day counts whose fraction is the time of day, so a fraction of 0.5 is noon.
// Text must be a date that TextToDate can read; other text raises.
TDateTime TkrValue::AsDate() const
{
  switch (Kind) {
  case TkrValueKind::vkNull: return 0;
  case TkrValueKind::vkBool: return B ? 1 : 0;
  case TkrValueKind::vkInt: return static_cast<double>(I);
  case TkrValueKind::vkDecimal: return D.ToDouble();
  case TkrValueKind::vkFloat: return F;
  case TkrValueKind::vkString: {
    TDateTime t = 0;
    if (!TextToDate(S, t))
      RaiseExpr(QStringLiteral("\"%1\" ist kein Datum.").arg(S));
    return t;
  }
  case TkrValueKind::vkDate: return T;
  }
  return 0;
}

// The plain text of a value, used when no display format is given and when texts are joined.
// Decimals and floats follow the current format scope; integers carry no thousands separators, and
// booleans are "Ja" or "Nein" in every language.
QString TkrValue::AsText() const
{
  switch (Kind) {
  case TkrValueKind::vkNull: return {};
  case TkrValueKind::vkBool: return B ? QStringLiteral("Ja") : QStringLiteral("Nein");
  case TkrValueKind::vkInt: return QString::number(I);
  case TkrValueKind::vkDecimal: return CurrToStr(D, KrFormatSettingsRef());
  case TkrValueKind::vkFloat: return FloatToStr(F, KrFormatSettingsRef());
  case TkrValueKind::vkString: return S;
  case TkrValueKind::vkDate: {
    // The parts of the day count choose the pattern. 45000.25 shows the date and 06:00, 0.25 shows
    // only 06:00, and a value without a fraction, zero included, shows only the date.
    double ip = 0;
    const double fp = std::modf(T, &ip);
    QString pattern;
    if (fp == 0)
      pattern = QStringLiteral("dd.mm.yyyy");
    else if (ip == 0)
      pattern = QStringLiteral("hh:nn");
    else
      pattern = QStringLiteral("dd.mm.yyyy hh:nn");
    return FormatDate(pattern, T);
  }
  }
  return {};
}

// The first rule that fits decides: null sorts before any value and equals null, then come two
// numbers, a date on either side, two booleans, and text for the rest. So the number 10 is above
// 9, but the text "10" sorts before "9".
int KrCompareValues(const TkrValue &A, const TkrValue &B)
{
  if (A.IsNull() || B.IsNull())
    return (A.IsNull() && B.IsNull()) ? 0 : (A.IsNull() ? -1 : 1);
  if (A.IsNumeric() && B.IsNumeric()) {
    // One float is enough to bring in the tolerance. Integers and decimals among themselves are
    // compared exactly, so 1 equals 1.0000 but not 1.0001.
    if (A.Kind == TkrValueKind::vkFloat || B.Kind == TkrValueKind::vkFloat)
      return CompareFloats(A.AsFloat(), B.AsFloat());
    const __int128 a = ScaledRaw(A), b = ScaledRaw(B);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  // The other side is converted to a date as well, so comparing a date with a text that is no date
  // raises instead of giving a result.
  if (A.Kind == TkrValueKind::vkDate || B.Kind == TkrValueKind::vkDate)
    return CompareFloats(A.AsDate(), B.AsDate());
  if (A.Kind == TkrValueKind::vkBool && B.Kind == TkrValueKind::vkBool)
    return int(A.B) - int(B.B);
  // A number compared with a text lands here, and its text follows the format scope: under the
  // German settings the decimal 1.5 is compared as "1,5".
  const int c = CompareStr(A.AsText(), B.AsText());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {

// An E begins an exponent only when a sign follows directly, as in "0.00E+00"; any other E in a
// format is an ordinary character.
bool IsExponentAt(const QString &AText, int AIndex)
{
  const QChar c = AText.at(AIndex);
  return (c == QLatin1Char('E') || c == QLatin1Char('e')) && AIndex + 1 < AText.size() &&
         (AText.at(AIndex + 1) == QLatin1Char('+') || AText.at(AIndex + 1) == QLatin1Char('-'));
}

// The platform formatter places digit placeholders that follow an exponent (other than the
// exponent's own zeros) as integer digits it has not counted; such patterns are refused here
// instead of being handed on.
bool IsApplicableNumberFormat(const QString &AFormat)
{
  // Null outside quoted text; inside, the character that will end it. Nothing within quotes counts
  // as a placeholder.
  QChar quote;
  bool afterPoint = false, afterExponent = false;
  for (int i = 0; i < AFormat.size(); ++i) {
    const QChar c = AFormat.at(i);
    if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
      continue;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      quote = c;
    } else if (c == QLatin1Char(';')) {
      // Each section of a format is judged on its own, so a point or exponent in one does not
      // affect the next.
      afterPoint = afterExponent = false;
    } else if (c == QLatin1Char('.')) {
      afterPoint = true;
    } else if (IsExponentAt(AFormat, i)) {
      afterExponent = true;
      // Skips the E, its sign and the exponent's zeros, then steps back one because the loop adds
      // it again. In "0E+00#" the # is then found behind the exponent and refused; in "0.0E+00#"
      // the earlier point lets it pass.
      i += 2;
      while (i < AFormat.size() && AFormat.at(i) == QLatin1Char('0'))
        ++i;
      --i;
    } else if ((c == QLatin1Char('0') || c == QLatin1Char('#')) && afterExponent && !afterPoint) {
      return false;
    }
  }
  return true;
}

} // namespace

// AFormat applies to numbers and dates only; null, booleans and text come back as their plain text
// whatever the format says.
QString KrFormatValue(const TkrValue &AValue, const QString &AFormat)
{
  if (AFormat.isEmpty())
    return AValue.AsText();
  switch (AValue.Kind) {
  case TkrValueKind::vkInt:
  case TkrValueKind::vkDecimal:
  case TkrValueKind::vkFloat:
    // The FORMAT function passes formats that a formula may compute, so length and shape are
    // checked at each call and not when the report is designed.
    if (AFormat.size() > KrMaxNumberFormatLength)
      RaiseExpr(QStringLiteral("Anzeigeformat zu lang (höchstens %1 Zeichen).").arg(KrMaxNumberFormatLength));
    if (!IsApplicableNumberFormat(AFormat))
      RaiseExpr(QStringLiteral("Anzeigeformat \"%1\" ist nicht anwendbar.").arg(AFormat));
    if (AValue.Kind == TkrValueKind::vkFloat)
      return FormatFloat(AFormat, AValue.F, KrFormatSettingsRef());
    // Integers take this path too, so one beyond the decimal range raises with a format although
    // it has a plain text.
    return FormatCurr(AFormat, AValue.AsDecimal(), KrFormatSettingsRef());
  case TkrValueKind::vkDate:
    return FormatDate(AFormat, AValue.T);
  default:
    return AValue.AsText();
  }
}

// ---------------------------------------------------------------------------------------
// Tokens and parser

namespace {

// The words and, or, not, mod, true, false and null have no kind of their own: they arrive as
// tkName and the parser recognises them by spelling, in any letter case.
enum class TTokKind { tkEnd, tkNumber, tkText, tkName, tkLParen, tkRParen, tkComma, tkOp };

// Text holds the digits, the unquoted text, the name or the operator. Parentheses, commas and the
// end leave it empty.
struct TToken {
  TTokKind Kind = TTokKind::tkEnd;
  QString Text;
};

// isLetter covers Unicode, so names with umlauts need no backticks. A digit may continue a name
// part but not start one.
bool StartsPart(QChar C) { return C.isLetter() || C == QLatin1Char('_') || C == QLatin1Char('`'); }
bool InPart(QChar C) { return C.isLetter() || C.isDigit() || C == QLatin1Char('_'); }

// Hands out one token per call and never goes back. It keeps only a reference to the text, so the
// string must outlive the lexer.
class TLexer {
public:
  explicit TLexer(const QString &AText) : FText(AText) {}

  TToken Next()
  {
    const int n = int(FText.size());
    while (FPos < n && FText.at(FPos).isSpace())
      ++FPos;
    if (FPos >= n)
      return {TTokKind::tkEnd, {}};
    const QChar c = FText.at(FPos);
    // Compared by code, since isDigit would also accept digits of other scripts. Points are
    // collected uncounted, so "1.2.3" becomes one token that Primary refuses. A comma ends the
    // number because it separates arguments: one and a half is written 1.5.
    if (c.unicode() >= '0' && c.unicode() <= '9') {
      const int start = FPos;
      while (FPos < n && ((FText.at(FPos).unicode() >= '0' && FText.at(FPos).unicode() <= '9') ||
                          FText.at(FPos) == QLatin1Char('.')))
        ++FPos;
      return {TTokKind::tkNumber, FText.mid(start, FPos - start)};
    }
    // Either quote character may delimit a text, and the other is then plain content. A doubled
    // delimiter stands for one: 'a''b' gives a'b.
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      QString s;
      ++FPos;
      for (;;) {
        if (FPos >= n)
          RaiseExpr(QStringLiteral("Text ohne schließendes Anführungszeichen."));
        if (FText.at(FPos) == c) {
          if (FPos + 1 < n && FText.at(FPos + 1) == c) {
            s += c;
            FPos += 2;
            continue;
          }
          ++FPos;
          break;
        }
        s += FText.at(FPos++);
      }
      return {TTokKind::tkText, s};
    }
    if (StartsPart(c)) {
      QString name;
      for (;;) {
        // Everything up to the next backtick belongs to the name, spaces and points included. The
        // backticks themselves are dropped, so `Kunden Nr`.Ort arrives as the single name Kunden
        // Nr.Ort.
        if (FText.at(FPos) == QLatin1Char('`')) {
          const int close = FText.indexOf(QLatin1Char('`'), FPos + 1);
          if (close < 0)
            RaiseExpr(QStringLiteral("Name ohne schließendes `."));
          name += FText.mid(FPos + 1, close - FPos - 1);
          FPos = close + 1;
        } else {
          const int start = FPos;
          ++FPos;
          while (FPos < n && InPart(FText.at(FPos)))
            ++FPos;
          name += FText.mid(start, FPos - start);
        }
        // A point joins the next part only when a part can start there. Otherwise it stays unread,
        // and the following call reports it as an unexpected character.
        if (FPos + 1 < n && FText.at(FPos) == QLatin1Char('.') && StartsPart(FText.at(FPos + 1))) {
          name += QLatin1Char('.');
          ++FPos;
          continue;
        }
        break;
      }
      return {TTokKind::tkName, name};
    }
    ++FPos;
    switch (c.unicode()) {
    case '(': return {TTokKind::tkLParen, {}};
    case ')': return {TTokKind::tkRParen, {}};
    case ',': return {TTokKind::tkComma, {}};
    case '<':
      if (FPos < n && (FText.at(FPos) == QLatin1Char('=') || FText.at(FPos) == QLatin1Char('>')))
        return {TTokKind::tkOp, QString(c) + FText.at(FPos++)};
      return {TTokKind::tkOp, QStringLiteral("<")};
    case '>':
      if (FPos < n && FText.at(FPos) == QLatin1Char('='))
        return {TTokKind::tkOp, QString(c) + FText.at(FPos++)};
      return {TTokKind::tkOp, QStringLiteral(">")};
    case '=': case '+': case '-': case '*': case '/':
      return {TTokKind::tkOp, QString(c)};
    // Just another spelling of +, so the later stages see no difference: "A" & 1 joins to "A1",
    // but 1 & 2 adds up to 3.
    case '&':
      return {TTokKind::tkOp, QStringLiteral("+")};
    default:
      break;
    }
    RaiseExpr(QStringLiteral("Unerwartetes Zeichen \"%1\".").arg(c));
  }

private:
  const QString &FText;
  int FPos = 0;
};

bool IsWord(const TToken &AToken, const char *AWord)
{
  return AToken.Kind == TTokKind::tkName && SameText(AToken.Text, QLatin1String(AWord));
}

// Recursive descent with one token of lookahead in FTok. Each level calls the next tighter one:
// or, and, not, comparison, sum, product, sign, value. So 1 + 2 * 3 gives 7. Binary operators of
// one level are gathered in a loop and group from the left: 10 - 3 - 2 is 5.
class TParser {
public:
  // Reads the first token at once, because every parsing method expects FTok to be loaded. A bad
  // first character therefore already raises here.
  explicit TParser(const QString &AText) : FLexer(AText) { Advance(); }

  TkrExprNodePtr ParseAll()
  {
    if (FTok.Kind == TTokKind::tkEnd)
      RaiseExpr(QStringLiteral("Leerer Ausdruck."));
    TkrExprNodePtr root = Expression();
    // A complete expression may be followed by nothing else. Without this test "1 2" would
    // silently evaluate to 1.
    if (FTok.Kind != TTokKind::tkEnd)
      RaiseExpr(QStringLiteral("Unerwartet: \"%1\".").arg(FTok.Text));
    return root;
  }

private:
  void Advance() { FTok = FLexer.Next(); }

  // Guards recursion of the parser itself ("((((" and "- - - -").
  struct TDepthGuard {
    explicit TDepthGuard(int &ADepth) : FDepth(ADepth)
    {
      // When this raises, the destructor of the unfinished guard does not run and FDepth stays one
      // too high. The exception ends the whole parse, so the count is not used again.
      if (++FDepth > KrMaxExpressionDepth)
        RaiseExpr(QStringLiteral("Ausdruck zu tief verschachtelt."));
    }
    ~TDepthGuard() { --FDepth; }
    int &FDepth;
  };

  static TkrExprNodePtr Binary(const QString &AOp, TkrExprNodePtr ALeft, TkrExprNodePtr ARight)
  {
    return std::make_unique<TBinaryNode>(AOp, std::move(ALeft), std::move(ARight));
  }

  TkrExprNodePtr Expression()
  {
    TDepthGuard guard(FDepth);
    TkrExprNodePtr left = OrTerm();
    while (IsWord(FTok, "or")) {
      Advance();
      left = Binary(QStringLiteral("or"), std::move(left), OrTerm());
    }
    return left;
  }

  TkrExprNodePtr OrTerm()
  {
    TkrExprNodePtr left = AndTerm();
    while (IsWord(FTok, "and")) {
      Advance();
      left = Binary(QStringLiteral("and"), std::move(left), AndTerm());
    }
    return left;
  }

  // not binds looser than a comparison and tighter than and: "not a = b" means not (a = b), while
  // "not a and b" means (not a) and b.
  TkrExprNodePtr AndTerm()
  {
    if (IsWord(FTok, "not")) {
      TDepthGuard guard(FDepth);
      Advance();
      return std::make_unique<TUnaryNode>(QStringLiteral("not"), AndTerm());
    }
    return Comparison();
  }

  static bool IsComparison(const TToken &AToken)
  {
    if (AToken.Kind != TTokKind::tkOp)
      return false;
    const QString &t = AToken.Text;
    return t == QLatin1String("=") || t == QLatin1String("<>") || t == QLatin1String("<") ||
           t == QLatin1String(">") || t == QLatin1String("<=") || t == QLatin1String(">=");
  }

  // Comparisons chain from the left like other operators, so "1 < 2 < 3" compares the boolean
  // result of 1 < 2 with 3.
  TkrExprNodePtr Comparison()
  {
    TkrExprNodePtr left = Sum();
    while (IsComparison(FTok)) {
      const QString op = FTok.Text;
      Advance();
      left = Binary(op, std::move(left), Sum());
    }
    return left;
  }

  TkrExprNodePtr Sum()
  {
    TkrExprNodePtr left = Product();
    while (FTok.Kind == TTokKind::tkOp && (FTok.Text == QLatin1String("+") || FTok.Text == QLatin1String("-"))) {
      const QString op = FTok.Text;
      Advance();
      left = Binary(op, std::move(left), Product());
    }
    return left;
  }

  TkrExprNodePtr Product()
  {
    TkrExprNodePtr left = Signed();
    for (;;) {
      QString op;
      if (FTok.Kind == TTokKind::tkOp && (FTok.Text == QLatin1String("*") || FTok.Text == QLatin1String("/")))
        op = FTok.Text;
      else if (IsWord(FTok, "mod"))
        op = QStringLiteral("mod");
      else
        break;
      Advance();
      left = Binary(op, std::move(left), Signed());
    }
    return left;
  }

  // A sign binds tighter than * and /. Each minus adds a node and a level of depth, while a plus
  // is simply dropped and must be followed directly by a value.
  TkrExprNodePtr Signed()
  {
    if (FTok.Kind == TTokKind::tkOp && FTok.Text == QLatin1String("-")) {
      TDepthGuard guard(FDepth);
      Advance();
      return std::make_unique<TUnaryNode>(QStringLiteral("-"), Signed());
    }
    if (FTok.Kind == TTokKind::tkOp && FTok.Text == QLatin1String("+"))
      Advance();
    return Primary();
  }

  TkrExprNodePtr Primary()
  {
    switch (FTok.Kind) {
    case TTokKind::tkNumber: {
      const QString t = FTok.Text;
      Advance();
      if (!t.contains(QLatin1Char('.'))) {
        bool ok = false;
        // A literal without a point is an int64, and one that does not fit raises instead of
        // changing to another type. The minus sign is applied later by a unary node.
        const qlonglong v = t.toLongLong(&ok);
        if (!ok)
          RaiseExpr(QStringLiteral("Ungültige Zahl \"%1\".").arg(t));
        return std::make_unique<TConstNode>(TkrValue::FromInt(v));
      }
      // A literal with a point becomes a decimal and not a float, so 0.1 + 0.2 = 0.3 holds
      // exactly.
      TCurrency c;
      if (t.count(QLatin1Char('.')) != 1 ||
          !TryStrToCurr(t, c, InvariantFormatSettings()))
        RaiseExpr(QStringLiteral("Ungültige Zahl \"%1\".").arg(t));
      return std::make_unique<TConstNode>(TkrValue::FromDecimal(c));
    }
    case TTokKind::tkText: {
      auto node = std::make_unique<TConstNode>(TkrValue::FromString(FTok.Text));
      Advance();
      return node;
    }
    case TTokKind::tkName: {
      const QString name = FTok.Text;
      Advance();
      if (FTok.Kind == TTokKind::tkLParen) {
        TDepthGuard guard(FDepth);
        Advance();
        // Stored in upper case because TCallNode compares with upper-case names. Unknown functions
        // and wrong argument counts are not noticed here; they raise on evaluation.
        auto call = std::make_unique<TCallNode>(UpperCase(name));
        if (FTok.Kind != TTokKind::tkRParen) {
          for (;;) {
            call->Args.push_back(Expression());
            if (FTok.Kind != TTokKind::tkComma)
              break;
            Advance();
          }
        }
        if (FTok.Kind != TTokKind::tkRParen)
          RaiseExpr(QStringLiteral("%1: \")\" erwartet.").arg(name));
        Advance();
        // Unary and binary nodes compute their depth on construction, but a call receives its
        // arguments afterwards. Without this step the nesting inside the arguments would be hidden
        // from the depth check of the enclosing node.
        int depth = 0;
        for (const auto &arg : call->Args)
          depth = std::max(depth, arg->Depth);
        call->Depth = depth + 1;
        return call;
      }
      if (SameText(name, QStringLiteral("true")))
        return std::make_unique<TConstNode>(TkrValue::FromBool(true));
      if (SameText(name, QStringLiteral("false")))
        return std::make_unique<TConstNode>(TkrValue::FromBool(false));
      if (SameText(name, QStringLiteral("null")))
        return std::make_unique<TConstNode>(TkrValue::Null());
      return std::make_unique<TNameNode>(name);
    }
    case TTokKind::tkLParen: {
      TDepthGuard guard(FDepth);
      Advance();
      TkrExprNodePtr inner = Expression();
      if (FTok.Kind != TTokKind::tkRParen)
        RaiseExpr(QStringLiteral("\")\" erwartet."));
      Advance();
      return inner;
    }
    default:
      RaiseExpr(QStringLiteral("Wert erwartet."));
    }
  }

  TLexer FLexer;
  TToken FTok;
  int FDepth = 0;
};

int CheckedDepth(int ADepth)
{
  // Left-deep chains (a+a+a+...) are built in loops; their depth is bounded here so that
  // evaluation and destruction never recurse deeper than the parser allows.
  if (ADepth > KrMaxExpressionDepth)
    RaiseExpr(QStringLiteral("Ausdruck zu tief verschachtelt."));
  return ADepth;
}

} // namespace

TUnaryNode::TUnaryNode(QString AOp, TkrExprNodePtr AArg) : Op(std::move(AOp)), Arg(std::move(AArg))
{
  // Reads the member and not the parameter, which is null after the move.
  Depth = CheckedDepth(Arg->Depth + 1);
}

TBinaryNode::TBinaryNode(QString AOp, TkrExprNodePtr ALeft, TkrExprNodePtr ARight)
    : Op(std::move(AOp)), Left(std::move(ALeft)), Right(std::move(ARight))
{
  Depth = CheckedDepth(std::max(Left->Depth, Right->Depth) + 1);
}

// ---------------------------------------------------------------------------------------
// Evaluation

TkrValue TNameNode::Evaluate(TkrExpressionContext *AContext) const
{
  // Without a context every name raises, so only formulas without names can be evaluated with a
  // null one.
  TkrValue v;
  if (!AContext || !AContext->ResolveName(Name, v))
    RaiseExpr(QStringLiteral("Unbekannter Name \"%1\".").arg(Name));
  return v;
}

void TNameNode::CollectNames(QStringList &AList) const
{
  // Each name is listed once, in order of first appearance. The comparison respects letter case,
  // so two spellings of a name are two entries.
  if (!AList.contains(Name))
    AList << Name;
}

TkrValue TUnaryNode::Evaluate(TkrExpressionContext *AContext) const
{
  // Null counts as false for not, so "not null" is true, whereas a minus leaves null as it is.
  const TkrValue v = Arg->Evaluate(AContext);
  if (Op == QLatin1String("not"))
    return TkrValue::FromBool(!v.AsBool());
  switch (v.Kind) {
  case TkrValueKind::vkNull: return v;
  // Negated as unsigned, where overflow is defined to wrap: the smallest int64 comes back
  // unchanged.
  case TkrValueKind::vkInt: return TkrValue::FromInt(static_cast<int64_t>(0 - static_cast<uint64_t>(v.I)));
  case TkrValueKind::vkDecimal:
    // The lowest raw count has no positive counterpart in an int64, so it is a range error.
    if (v.D.Raw() == INT64_MIN)
      RaiseRange();
    return TkrValue::FromDecimal(-v.D);
  case TkrValueKind::vkFloat: return TkrValue::FromFloat(-v.F);
  default: {
    // Text is read as a number here: -"2,5" gives -2.5, and text that is no number raises.
    const TkrDecimal d = v.AsDecimal();
    if (d.Raw() == INT64_MIN)
      RaiseRange();
    return TkrValue::FromDecimal(-d);
  }
  }
}

void TBinaryNode::CollectNames(QStringList &AList) const
{
  Left->CollectNames(AList);
  Right->CollectNames(AList);
}

namespace {

[[noreturn]] void RaiseDivZero() { RaiseExpr(QStringLiteral("Division durch null.")); }

// Translates the overflow and division exceptions of the decimal arithmetic into expression errors
// with the messages used elsewhere. An operator other than +, -, * and / is taken as mod.
TkrDecimal DecimalOp(const QString &AOp, TkrDecimal A, TkrDecimal B)
{
  try {
    if (AOp == QLatin1String("+"))
      return A + B;
    if (AOp == QLatin1String("-"))
      return A - B;
    if (AOp == QLatin1String("*"))
      return A * B;
    if (B.Raw() == 0)
      RaiseDivZero();
    if (AOp == QLatin1String("/"))
      return A / B;
    // mod: both on the same scale, so the remainder of the raw counts is exact.
    if (B.Raw() == -1)
      return {};
    // 7.5 mod 2 is 75000 % 20000 = 15000, that is 1.5. A raw divisor of -1 has been answered with
    // zero above, because the lowest int64 % -1 overflows.
    return TkrDecimal::FromRaw(A.Raw() % B.Raw());
  } catch (const EOverflow &) {
    RaiseRange();
  } catch (const EZeroDivide &) {
    RaiseDivZero();
  }
}

// Sums, differences and products wrap around on overflow, which is why they are formed as
// unsigned; DecimalOp reports a range error instead. Any other operator is taken as mod, so the
// caller must keep "/" away.
int64_t IntOp(const QString &AOp, int64_t A, int64_t B)
{
  const auto ua = static_cast<uint64_t>(A), ub = static_cast<uint64_t>(B);
  if (AOp == QLatin1String("+"))
    return static_cast<int64_t>(ua + ub);
  if (AOp == QLatin1String("-"))
    return static_cast<int64_t>(ua - ub);
  if (AOp == QLatin1String("*"))
    return static_cast<int64_t>(ua * ub);
  if (B == 0)
    RaiseDivZero();
  // Every integer is divisible by -1, and computing the remainder for the lowest int64 would
  // overflow.
  if (B == -1)
    return 0;
  return A % B;
}

double FloatOp(const QString &AOp, double A, double B)
{
  if (AOp == QLatin1String("+"))
    return A + B;
  if (AOp == QLatin1String("-"))
    return A - B;
  if (AOp == QLatin1String("*"))
    return A * B;
  if (B == 0)
    RaiseDivZero();
  if (AOp == QLatin1String("/"))
    return A / B;
  // mod with the quotient cut toward zero, so the result takes the sign of the dividend: -7.5 mod
  // 2 is -7.5 - 2 * -3 = -1.5.
  return A - B * std::trunc(A / B);
}

} // namespace

TkrValue TBinaryNode::Evaluate(TkrExpressionContext *AContext) const
{
  // The right side of and / or is evaluated only when the left side leaves the result open. A
  // condition like "n <> 0 and 10 / n > 1" relies on this to avoid the division by zero.
  if (Op == QLatin1String("and")) {
    if (!Left->Evaluate(AContext).AsBool())
      return TkrValue::FromBool(false);
    return TkrValue::FromBool(Right->Evaluate(AContext).AsBool());
  }
  if (Op == QLatin1String("or")) {
    if (Left->Evaluate(AContext).AsBool())
      return TkrValue::FromBool(true);
    return TkrValue::FromBool(Right->Evaluate(AContext).AsBool());
  }
  const TkrValue a = Left->Evaluate(AContext);
  const TkrValue b = Right->Evaluate(AContext);
  const QChar first = Op.at(0);
  // Must stay before the null test below: comparisons give a boolean even for null, which makes "x
  // = null" a usable test.
  if (first == QLatin1Char('=') || first == QLatin1Char('<') || first == QLatin1Char('>')) {
    const int c = KrCompareValues(a, b);
    bool r = false;
    if (Op == QLatin1String("="))
      r = c == 0;
    else if (Op == QLatin1String("<>"))
      r = c != 0;
    else if (Op == QLatin1String("<"))
      r = c < 0;
    else if (Op == QLatin1String(">"))
      r = c > 0;
    else if (Op == QLatin1String("<="))
      r = c <= 0;
    else
      r = c >= 0;
    return TkrValue::FromBool(r);
  }
  // In arithmetic and joining, null on either side makes the whole result null: "A" + null is
  // null, not "A". COALESCE can supply a substitute.
  if (a.IsNull() || b.IsNull())
    return TkrValue::Null();
  const bool plusMinus = Op == QLatin1String("+") || Op == QLatin1String("-");
  // From here the first rule that fits decides the type of the result, so their order matters. A
  // date moved by a number of days stays a date, and the difference of two dates is a float count
  // of days.
  if (a.Kind == TkrValueKind::vkDate && b.IsNumeric() && plusMinus)
    return TkrValue::FromDate(Op == QLatin1String("+") ? a.T + b.AsFloat() : a.T - b.AsFloat());
  if (a.Kind == TkrValueKind::vkDate && b.Kind == TkrValueKind::vkDate && Op == QLatin1String("-"))
    return TkrValue::FromFloat(a.T - b.T);
  // Placed before the numeric rules, so "Nr. " + 5 becomes "Nr. 5". With the other operators text
  // is read as a number: "3" * 2 is the decimal 6.
  if (Op == QLatin1String("+") && (a.Kind == TkrValueKind::vkString || b.Kind == TkrValueKind::vkString))
    return TkrValue::FromString(a.AsText() + b.AsText());
  if (a.Kind == TkrValueKind::vkFloat || b.Kind == TkrValueKind::vkFloat)
    return TkrValue::FromFloat(FloatOp(Op, a.AsFloat(), b.AsFloat()));
  // Division is left out of the integer rule and done in decimals, so 7 / 2 is 3.5 and not 3.
  if (a.Kind == TkrValueKind::vkInt && b.Kind == TkrValueKind::vkInt && Op != QLatin1String("/"))
    return TkrValue::FromInt(IntOp(Op, a.I, b.I));
  return TkrValue::FromDecimal(DecimalOp(Op, a.AsDecimal(), b.AsDecimal()));
}

// Looks into the arguments as well, so ROUND(SUM(x), 2) is recognised. CARRYSUM counts as an
// aggregate, HASCARRY does not. An aggregate added to Evaluate must be added to this list too.
bool TCallNode::HasAggregate() const
{
  if (Name == QLatin1String("SUM") || Name == QLatin1String("COUNT") || Name == QLatin1String("AVG") ||
      Name == QLatin1String("MIN") || Name == QLatin1String("MAX") || Name == QLatin1String("CARRYSUM"))
    return true;
  for (const auto &arg : Args)
    if (arg->HasAggregate())
      return true;
  return false;
}

void TCallNode::CollectNames(QStringList &AList) const
{
  for (const auto &arg : Args)
    arg->CollectNames(AList);
}

namespace {

[[noreturn]] void RaiseArgCount(const QString &AName, int ACount)
{
  RaiseExpr(QStringLiteral("%1: falsche Anzahl Argumente (%2).").arg(AName, QString::number(ACount)));
}

// Rounds a decimal to ADecimals (0..4) places, halves away from zero.
TkrDecimal RoundDecimalAway(TkrDecimal AValue, int ADecimals)
{
  // A raw count has four decimals, so 10^(4 - ADecimals) covers the digits to drop. For 2.345 at
  // two places: raw 23450, factor 100, q 234 and r 50; twice 50 reaches 100, so q becomes 235 and
  // the result 2.35.
  int64_t factor = 1;
  for (int i = ADecimals; i < 4; ++i)
    factor *= 10;
  const int64_t raw = AValue.Raw();
  __int128 q = raw / factor;
  const int64_t r = raw % factor;
  if (r != 0 && static_cast<__int128>(r < 0 ? -static_cast<__int128>(r) : r) * 2 >= factor)
    q += raw < 0 ? -1 : 1;
  // Rounding away from zero can step past the largest raw count, hence the wide type and the test.
  const __int128 result = q * factor;
  if (result > INT64_MAX || result < INT64_MIN)
    RaiseRange();
  return TkrDecimal::FromRaw(static_cast<int64_t>(result));
}

double RoundFloatAway(double AValue, int64_t ADecimals)
{
  if (!std::isfinite(AValue))
    return AValue;
  // Keeps the power of ten below within the range of a double, whose limit is about 1.8e308.
  if (ADecimals > 300)
    return AValue;
  if (ADecimals < -300)
    return 0;
  const double p = std::pow(10.0, double(std::llabs(ADecimals)));
  if (ADecimals >= 0) {
    const double scaled = AValue * p;
    // A number whose scaled form overflows has no digits left at that place, so it is already
    // rounded.
    if (!std::isfinite(scaled))
      return AValue;
    return std::round(scaled) / p;
  }
  // Negative places round before the point: 1250 with -2 gives 12.5, rounded to 13, times 100,
  // that is 1300.
  return std::round(AValue / p) * p;
}

QString MidText(const QString &AText, int APos, int ACount)
{
  // APos 1-based; clipped like the platform's Copy.
  if (APos < 1)
    APos = 1;
  // A start below 1 has been moved to 1 without shortening the count, so position 0 with count 2
  // gives the first two characters. A start behind the end gives an empty text.
  if (ACount <= 0 || APos > AText.size())
    return {};
  return AText.mid(APos - 1, ACount);
}

// Narrows counts and positions to 32 bits by dropping the upper half, not by limiting them:
// 4294967297 becomes 1.
int Low32(int64_t AValue) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(AValue))); }

} // namespace

// The functions fall into two groups. Those down to the aggregates see their arguments
// unevaluated, so they can skip some or hand the node to the context. For the rest all arguments
// are evaluated first, so an error in an argument is raised before a wrong count or an unknown
// name. A new function must go into the group that suits it.
TkrValue TCallNode::Evaluate(TkrExpressionContext *AContext) const
{
  const int n = int(Args.size());
  if (Name == QLatin1String("IF") || Name == QLatin1String("IIF")) {
    if (n != 3)
      RaiseArgCount(Name, n);
    // Only the chosen branch is evaluated, so IF(n = 0, 0, 10 / n) does not divide by zero.
    return Args[0]->Evaluate(AContext).AsBool() ? Args[1]->Evaluate(AContext) : Args[2]->Evaluate(AContext);
  }
  if (Name == QLatin1String("COALESCE")) {
    if (n < 1 || n > 99)
      RaiseArgCount(Name, n);
    // Stops at the first value that is not null and leaves later arguments unevaluated. An empty
    // text is not null here and is returned.
    for (const auto &arg : Args) {
      TkrValue v = arg->Evaluate(AContext);
      if (!v.IsNull())
        return v;
    }
    return TkrValue::Null();
  }
  if (Name == QLatin1String("CARRYSUM")) {
    if (n != 1)
      RaiseArgCount(Name, n);
    TkrValue result;
    // The context receives a bare pointer to the argument; the tree keeps ownership. Returning
    // false means that there is no carry sum at this place.
    if (!AContext || !AContext->CarrySum(Args[0].get(), result))
      RaiseExpr(QStringLiteral("%1 ist hier nicht möglich (nur im Seitenkopf oder Seitenfuß).").arg(Name));
    return result;
  }
  if (Name == QLatin1String("HASCARRY")) {
    if (n != 0)
      RaiseArgCount(Name, n);
    bool has = false;
    if (!AContext || !AContext->HasCarry(has))
      RaiseExpr(QStringLiteral("%1 ist hier nicht möglich (nur im Seitenkopf oder Seitenfuß).").arg(Name));
    return TkrValue::FromBool(has);
  }
  static const struct {
    const char *Name;
    TkrAggregate Kind;
  } aggregates[] = {{"SUM", TkrAggregate::agSum},
                    {"COUNT", TkrAggregate::agCount},
                    {"AVG", TkrAggregate::agAvg},
                    {"MIN", TkrAggregate::agMin},
                    {"MAX", TkrAggregate::agMax}};
  for (const auto &agg : aggregates)
    if (Name == QLatin1String(agg.Name)) {
      const bool isCount = agg.Kind == TkrAggregate::agCount;
      // COUNT may stand without an argument, which reaches the context as a null pointer; the
      // other aggregates need exactly one.
      if (isCount ? n > 1 : n != 1)
        RaiseArgCount(Name, n);
      TkrValue result;
      if (!AContext || !AContext->Aggregate(agg.Kind, n == 1 ? Args[0].get() : nullptr, result))
        RaiseExpr(QStringLiteral("%1 ist hier nicht möglich (nur im Gruppen- oder Reportfuß).").arg(Name));
      return result;
    }

  std::vector<TkrValue> a;
  a.reserve(Args.size());
  for (const auto &arg : Args)
    a.push_back(arg->Evaluate(AContext));
  auto need = [&](int AMin, int AMax) {
    if (n < AMin || n > AMax)
      RaiseArgCount(Name, n);
  };

  if (Name == QLatin1String("FORMAT")) {
    need(2, 2);
    return TkrValue::FromString(KrFormatValue(a[0], a[1].AsText()));
  }
  if (Name == QLatin1String("FORMATDATE")) {
    need(2, 2);
    // Gives an empty text and not null, so that joining it with other text does not turn the whole
    // result into null.
    if (a[0].IsNull())
      return TkrValue::FromString({});
    return TkrValue::FromString(FormatDate(a[1].AsText(), a[0].AsDate()));
  }
  if (Name == QLatin1String("UPPER") || Name == QLatin1String("LOWER")) {
    need(1, 1);
    return TkrValue::FromString(Name == QLatin1String("UPPER") ? a[0].AsText().toUpper() : a[0].AsText().toLower());
  }
  if (Name == QLatin1String("TRIM")) {
    need(1, 1);
    return TkrValue::FromString(Trim(a[0].AsText()));
  }
  if (Name == QLatin1String("LEN")) {
    need(1, 1);
    // Counts the UTF-16 units of the plain text: LEN(123) is 3, and null gives 0.
    return TkrValue::FromInt(a[0].AsText().size());
  }
  if (Name == QLatin1String("LEFT")) {
    need(2, 2);
    const int count = Low32(a[1].AsInt());
    // Handled before the call because QString::left returns the whole text for a negative count.
    return TkrValue::FromString(count <= 0 ? QString() : a[0].AsText().left(count));
  }
  if (Name == QLatin1String("RIGHT")) {
    need(2, 2);
    const QString t = a[0].AsText();
    const int count = Low32(a[1].AsInt());
    if (count <= 0)
      return TkrValue::FromString({});
    // The 1-based start of the tail: for "ABCDE" and 2 it is 5 - 2 + 1 = 4, which gives "DE". A
    // count longer than the text starts at 1 and returns all of it.
    const int64_t start = std::max<int64_t>(int64_t(t.size()) - count + 1, 1);
    return TkrValue::FromString(MidText(t, int(start), count));
  }
  if (Name == QLatin1String("MID")) {
    need(2, 3);
    const QString t = a[0].AsText();
    const int pos = Low32(a[1].AsInt());
    // Without a third argument the count is the largest int, and QString::mid cuts it at the end
    // of the text.
    const int count = n == 3 ? Low32(a[2].AsInt()) : std::numeric_limits<int>::max();
    return TkrValue::FromString(MidText(t, pos, count));
  }
  if (Name == QLatin1String("ROUND")) {
    need(1, 2);
    const int64_t digits = n == 2 ? a[1].AsInt() : 0;
    const TkrValue &v = a[0];
    // Integers and null pass unchanged, even when a negative number of places is given; only
    // floats round before the point.
    if (v.IsNull() || v.Kind == TkrValueKind::vkInt)
      return v;
    if (v.Kind == TkrValueKind::vkFloat)
      return TkrValue::FromFloat(RoundFloatAway(v.F, digits));
    // The decimal type has four places, so the argument is limited to 0 to 4. Text takes this path
    // too: ROUND("2,345", 2) is 2.35.
    return TkrValue::FromDecimal(RoundDecimalAway(v.AsDecimal(), int(std::clamp<int64_t>(digits, 0, 4))));
  }
  if (Name == QLatin1String("ABS")) {
    need(1, 1);
    const TkrValue &v = a[0];
    if (v.IsNull())
      return v;
    // The lowest int64 wraps to itself, as with the minus sign; the decimal case below raises
    // instead.
    if (v.Kind == TkrValueKind::vkInt)
      return TkrValue::FromInt(v.I < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v.I)) : v.I);
    if (v.Kind == TkrValueKind::vkFloat)
      return TkrValue::FromFloat(std::fabs(v.F));
    const TkrDecimal d = v.AsDecimal();
    if (d.Raw() == INT64_MIN)
      RaiseRange();
    return TkrValue::FromDecimal(d.Raw() < 0 ? -d : d);
  }
  if (Name == QLatin1String("INT")) {
    need(1, 1);
    return TkrValue::FromInt(a[0].AsInt());
  }
  if (Name == QLatin1String("STR")) {
    need(1, 1);
    return TkrValue::FromString(a[0].AsText());
  }
  if (Name == QLatin1String("YEAR") || Name == QLatin1String("MONTH") || Name == QLatin1String("DAY")) {
    need(1, 1);
    int y = 0, m = 0, d = 0;
    // AsDate also reads text, so MONTH("24.12.2023") gives 12.
    DecodeDate(a[0].AsDate(), y, m, d);
    return TkrValue::FromInt(Name == QLatin1String("YEAR") ? y : (Name == QLatin1String("MONTH") ? m : d));
  }
  if (Name == QLatin1String("ISNULL")) {
    need(1, 1);
    // An empty text counts as null here, unlike in a comparison with null or in COALESCE.
    return TkrValue::FromBool(a[0].IsNull() || (a[0].Kind == TkrValueKind::vkString && a[0].S.isEmpty()));
  }
  RaiseExpr(QStringLiteral("Unbekannte Funktion \"%1\".").arg(Name));
}

// Parsing happens in the constructor, so an existing object has correct syntax and a root node;
// unknown names and functions show up only in Evaluate. The parser refers to AText and does not
// outlive this call.
TkrExpression::TkrExpression(const QString &AText) : FText(AText)
{
  TParser parser(AText);
  FRoot = parser.ParseAll();
}

TkrExpression::~TkrExpression() = default;

TkrValue TkrExpression::Evaluate(TkrExpressionContext *AContext) const { return FRoot->Evaluate(AContext); }

// Cuts a text into literal parts and formulas: "Nr. [Nr] von [Max]" gives "Nr. ", the formula Nr,
// " von " and the formula Max. Outside a formula "[[" stands for one literal bracket, while a "]"
// there needs no doubling.
std::vector<TkrTextPart> KrSplitTextParts(const QString &AText)
{
  std::vector<TkrTextPart> parts;
  QString literal;
  const int n = int(AText.size());
  int i = 0;
  while (i < n) {
    const QChar c = AText.at(i);
    if (c != QLatin1Char('[')) {
      literal += c;
      ++i;
      continue;
    }
    if (i + 1 < n && AText.at(i + 1) == QLatin1Char('[')) {
      literal += QLatin1Char('[');
      i += 2;
      continue;
    }
    // Bracket pairs are counted and quoted text is skipped, so a "]" within quotes does not end
    // the formula early. A doubled quote closes and reopens the text, which has the same effect.
    int depth = 1;
    QChar quote;
    int j = i + 1;
    QString field;
    bool closed = false;
    while (j < n) {
      const QChar d = AText.at(j);
      if (!quote.isNull()) {
        if (d == quote)
          quote = QChar();
      } else if (d == QLatin1Char('\'') || d == QLatin1Char('"')) {
        quote = d;
      } else if (d == QLatin1Char('[')) {
        ++depth;
      } else if (d == QLatin1Char(']')) {
        if (--depth == 0) {
          closed = true;
          break;
        }
      }
      field += d;
      ++j;
    }
    // A bracket that is never closed is no error: it and everything behind it remain literal text.
    if (!closed) {
      literal += QLatin1Char('[') + field;
      i = n;
      break;
    }
    if (!literal.isEmpty())
      parts.push_back({false, literal});
    literal.clear();
    parts.push_back({true, field});
    i = j + 1;
  }
  if (!literal.isEmpty())
    parts.push_back({false, literal});
  return parts;
}

// Replaces each formula in the text with its value, formatted with AFormat. An error in one
// formula does not stop the others.
QString KrExpandText(const QString &AText, TkrExpressionContext *AContext, const QString &AFormat,
                     QStringList *AWarnings)
{
  // Without an opening bracket there is neither a formula nor an escape, so the text can be
  // returned untouched.
  if (!AText.contains(QLatin1Char('[')))
    return AText;
  QString result;
  for (const TkrTextPart &part : KrSplitTextParts(AText)) {
    if (!part.IsExpression) {
      result += part.Text;
      continue;
    }
    try {
      const TkrExpression expr(part.Text);
      result += KrFormatValue(expr.Evaluate(AContext), AFormat);
    } catch (const Exception &e) {
      // The failed formula stays visible in its brackets, and the message goes to AWarnings if the
      // caller passed a list. An empty pair "[]" ends here too, because an empty expression
      // raises.
      result += QLatin1Char('[') + part.Text + QLatin1Char(']');
      if (AWarnings)
        AWarnings->append(QStringLiteral("[%1]: %2").arg(part.Text, e.Message()));
    }
  }
  return result;
}

// Writes a name so that the lexer reads it back as one name. "Kunden Nr" gets backticks, and so
// does "A.B", which is treated as a single part and read back as A.B.
QString KrQuoteIdentifier(const QString &AName)
{
  // StartsPart also accepts a backtick, which must not pass as the start of a bare name.
  bool bare = !AName.isEmpty() && StartsPart(AName.at(0)) && AName.at(0) != QLatin1Char('`');
  for (int i = 1; bare && i < AName.size(); ++i)
    bare = InPart(AName.at(i));
  return bare ? AName : QLatin1Char('`') + AName + QLatin1Char('`');
}

} // namespace kivReport
