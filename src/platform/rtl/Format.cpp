// Format with its specifiers and its errors for mismatched arguments.
#include "platform/rtl/FloatDecimal.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Because it never returns, nextArg and the type switch need no value after a call. The message
// quotes the whole format.
[[noreturn]] void FormatError(const QString &AFormat)
{
  throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(AFormat));
}

// Only ASCII digits count, as readNumber gets the value by subtracting '0'.
bool IsDigit(QChar AChar) { return AChar.unicode() >= '0' && AChar.unicode() <= '9'; }

// The precision is a minimum number of digits without the sign: -5 at precision 3 gives -005. An
// absent precision comes in as -1 and pads nothing.
QString ZeroPadded(uint64_t AMagnitude, bool ANegative, int APrecision, int ABase)
{
  QString digits = QString::number(AMagnitude, ABase).toUpper();
  if (APrecision > digits.size())
    digits = digits.rightJustified(APrecision, QLatin1Char('0'));
  return ANegative ? QLatin1Char('-') + digits : digits;
}

} // namespace

QString Format(const QString &AFormat, std::initializer_list<TVarRec> AArgs)
{
  // Forms without settings pass FormatSettings(), and all of them end in the pointer version
  // below, which does the parsing.
  return Format(AFormat, AArgs.begin(), AArgs.size(), FormatSettings());
}

QString Format(const QString &AFormat, std::initializer_list<TVarRec> AArgs, const TFormatSettings &ASettings)
{
  return Format(AFormat, AArgs.begin(), AArgs.size(), ASettings);
}

QString Format(const QString &AFormat, const std::vector<TVarRec> &AArgs)
{
  return Format(AFormat, AArgs.data(), AArgs.size(), FormatSettings());
}

QString Format(const QString &AFormat, const std::vector<TVarRec> &AArgs, const TFormatSettings &ASettings)
{
  return Format(AFormat, AArgs.data(), AArgs.size(), ASettings);
}

// Each round copies plain text and then reads one specifier in fixed order: index, minus, width,
// precision, type. The argument is fetched after that, turned into text and padded.
QString Format(const QString &AFormat, const TVarRec *AArgs, std::size_t ACount, const TFormatSettings &ASettings)
{
  using K = TVarRec::TKind;
  QString result;
  result.reserve(AFormat.size() + 16);
  const int len = AFormat.size();
  const QChar *f = AFormat.constData();
  std::size_t argIndex = 0;

  // A "*" takes its argument here as well, so "%*d" uses one argument for the width and the next
  // for the value.
  auto nextArg = [&]() -> const TVarRec & {
    if (argIndex >= ACount)
      FormatError(AFormat);
    return AArgs[argIndex++];
  };
  // A number in the specifier or "*" taking an Integer argument; -1 when absent.
  auto readNumber = [&](int &APos, bool &AFromArg) -> int64_t {
    AFromArg = false;
    if (APos < len && f[APos] == QLatin1Char('*')) {
      ++APos;
      AFromArg = true;
      const TVarRec &a = nextArg();
      // Widths and precisions beyond a million characters are refused like over-long digits.
      if ((a.Kind() != K::vtInteger && a.Kind() != K::vtInt64) || a.AsInt64() > 1000000 || a.AsInt64() < -1000000)
        FormatError(AFormat);
      return a.AsInt64();
    }
    if (APos >= len || !IsDigit(f[APos]))
      return -1;
    int64_t v = 0;
    while (APos < len && IsDigit(f[APos])) {
      v = v * 10 + (f[APos].unicode() - '0');
      // Checked after each digit, so a long run of them cannot overflow v.
      if (v > 1000000)
        FormatError(AFormat);
      ++APos;
    }
    return v;
  };

  int i = 0;
  while (i < len) {
    // Copy plain text up to the next '%'.
    int start = i;
    while (i < len && f[i] != QLatin1Char('%'))
      ++i;
    if (i > start)
      result.append(f + start, i - start);
    if (i >= len)
      break;
    ++i; // '%'
    if (i >= len)
      FormatError(AFormat);
    if (f[i] == QLatin1Char('%')) {
      result += QLatin1Char('%');
      ++i;
      continue;
    }
    bool fromArg = false;
    int64_t width = readNumber(i, fromArg);
    bool haveWidth = fromArg || width >= 0;
    // Only the colon shows that the number was an argument index and not a width, so the width is
    // read afresh afterwards. Later specifiers go on from there: "%1:s %s" takes arguments 1 and
    // 2, counted from 0.
    if (haveWidth && !fromArg && i < len && f[i] == QLatin1Char(':')) {
      argIndex = static_cast<std::size_t>(width);
      ++i;
      width = -1;
      haveWidth = false;
    }
    bool leftJustify = false;
    if (!haveWidth) {
      if (i < len && f[i] == QLatin1Char('-')) {
        leftJustify = true;
        ++i;
      }
      width = readNumber(i, fromArg);
    }
    // A negative width from the arguments means left-justified, as in C.
    if (width < 0 && fromArg) {
      leftJustify = true;
      width = -width;
    }
    int64_t precision = -1;
    if (i < len && f[i] == QLatin1Char('.')) {
      ++i;
      precision = readNumber(i, fromArg);
      // A point without digits means precision 0, while a negative "*" argument counts as no
      // precision at all.
      if (precision < 0)
        precision = fromArg ? -1 : 0;
    }
    if (i >= len)
      FormatError(AFormat);
    const char16_t type = f[i].toLower().unicode();
    ++i;

    const TVarRec &arg = nextArg();
    QString piece;
    switch (type) {
    case 'd':
    case 'u':
    case 'x': {
      if (arg.Kind() != K::vtInteger && arg.Kind() != K::vtInt64)
        FormatError(AFormat);
      const int64_t v = arg.AsInt64();
      const int prec = static_cast<int>(precision);
      // An argument flagged this way prints its 64 bits as a magnitude without a sign, even where
      // v is negative.
      if (type == 'd' && arg.IsLargeUnsigned()) {
        piece = ZeroPadded(static_cast<uint64_t>(v), false, prec, 10);
      } else if (type == 'd') {
        // Unsigned subtraction also gives the right magnitude for the lowest int64_t, which cannot
        // be negated.
        const uint64_t mag = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        piece = ZeroPadded(mag, v < 0, prec, 10);
      } else {
        // Unsigned views of negative values use the argument's own width.
        const uint64_t bits = arg.Kind() == K::vtInteger ? static_cast<uint64_t>(static_cast<uint32_t>(v))
                                                         : static_cast<uint64_t>(v);
        // -1 held as vtInteger gives 4294967295 for "u" and FFFFFFFF for "x"; as vtInt64 it gives
        // sixteen Fs.
        piece = ZeroPadded(bits, false, prec, type == 'u' ? 10 : 16);
      }
      break;
    }
    case 'e':
    case 'f':
    case 'g':
    case 'n':
    case 'm': {
      TFloatDecimal dec;
      int maxPrecision = DoublePrecision;
      // Integer arguments are not converted, so "%f" with one of them is an error.
      if (arg.Kind() == K::vtExtended) {
        dec = FloatToDecimal(arg.AsExtended());
      } else if (arg.Kind() == K::vtCurrency) {
        dec = CurrToDecimal(arg.AsCurrency());
        maxPrecision = CurrencyPrecision;
      } else {
        FormatError(AFormat);
      }
      const int prec = static_cast<int>(qMin<int64_t>(precision, 9999));
      switch (type) {
      case 'e':
        // Here and for "g" the precision counts significant digits. 1234.5 under a plain "%e"
        // gives 1.23450000000000E+003 with a point as separator.
        piece = DecimalToText(dec, maxPrecision, TFloatFormat::ffExponent, prec < 0 ? 15 : prec, 3, ASettings);
        break;
      case 'g':
        // The shortest form, exponent without padding, as FloatToStr writes it.
        piece = DecimalToText(dec, maxPrecision, TFloatFormat::ffGeneral, prec < 0 ? 15 : prec, 0, ASettings);
        break;
      case 'f':
        // For "f", "n" and "m" the precision counts decimals, and the significant digits stay at
        // the maximum for the argument's kind. DecimalToText limits the decimals to 18.
        piece = DecimalToText(dec, maxPrecision, TFloatFormat::ffFixed, maxPrecision, prec < 0 ? 2 : prec, ASettings);
        break;
      case 'n':
        piece = DecimalToText(dec, maxPrecision, TFloatFormat::ffNumber, maxPrecision, prec < 0 ? 2 : prec, ASettings);
        break;
      default:
        piece = DecimalToText(dec, maxPrecision, TFloatFormat::ffCurrency, maxPrecision,
                              prec < 0 ? ASettings.CurrencyDecimals : prec, ASettings);
        break;
      }
      break;
    }
    case 'p': {
      if (arg.Kind() != K::vtPointer)
        FormatError(AFormat);
      // Two hexadecimal digits for each byte of a pointer, so the width is the same for every
      // address.
      piece = QString::number(reinterpret_cast<quintptr>(arg.AsPointer()), 16)
                  .toUpper()
                  .rightJustified(int(sizeof(void *) * 2), QLatin1Char('0'));
      break;
    }
    case 's': {
      if (arg.Kind() == K::vtString)
        piece = arg.AsString();
      else if (arg.Kind() == K::vtChar)
        piece = QString(arg.AsChar());
      else
        FormatError(AFormat);
      // For text the precision is a maximum length: "%.3s" cuts "abcdef" to "abc".
      if (precision >= 0 && precision < piece.size())
        piece.truncate(static_cast<int>(precision));
      break;
    }
    default:
      FormatError(AFormat);
    }
    // The width is a minimum and longer text is not cut. An absent width is still -1 here and adds
    // nothing.
    if (width > piece.size()) {
      const int w = static_cast<int>(width);
      piece = leftJustify ? piece.leftJustified(w) : piece.rightJustified(w);
    }
    result += piece;
  }
  return result;
}
