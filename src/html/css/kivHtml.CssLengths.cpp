/*
 * Converts CSS value text into lists, numbers and pixel lengths. ResolveCssLength is the centre:
 * it cleans the text, hands calc() and min/max/clamp() to their own resolvers, and otherwise reads
 * a leading number and scales it by its unit. The min/max/clamp resolver calls back into it for
 * its arguments, so a per-thread counter bounds that recursion. SubstituteCssVars works on text
 * alone and replaces var() references within fixed limits. The screen size at the end is shared by
 * all threads through one atomic value.
 */
#include "html/css/kivHtml.CssLengths.h"

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <atomic>
#include <charconv>
#include <cstring>

namespace kivHtml {

namespace {

// Number of min/max/clamp evaluations currently open on this thread. Being thread-local, it needs
// no locking and parallel parsers do not use up each other's limit.
thread_local int GFunctionNesting = 0;

// Counts one nesting level for its lifetime. The destructor decrements even when Ok is false,
// because the constructor has incremented in that case too, so the counter stays balanced on early
// returns.
struct TNestingGuard {
  bool Ok;
  TNestingGuard() : Ok(++GFunctionNesting <= KCssMaxFunctionNesting) {}
  ~TNestingGuard() { --GFunctionNesting; }
};

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Length of the match of "[-+]?(?:\d+(?:[.,]\d+)?|[.,]\d+)" at APos; 0 when none.
qsizetype MatchNumberAt(QStringView s, qsizetype APos)
{
  qsizetype i = APos;
  const qsizetype n = s.size();
  if (i < n && (s[i] == u'-' || s[i] == u'+'))
    ++i;
  if (i < n && IsDigit(s[i])) {
    while (i < n && IsDigit(s[i]))
      ++i;
    // The separator belongs to the number only when a digit follows: "12.5px" matches four
    // characters, "12." just two.
    if (i + 1 < n && (s[i] == u'.' || s[i] == u',') && IsDigit(s[i + 1])) {
      i += 2;
      while (i < n && IsDigit(s[i]))
        ++i;
    }
    return i - APos;
  }
  if (i + 1 < n && (s[i] == u'.' || s[i] == u',') && IsDigit(s[i + 1])) {
    i += 2;
    while (i < n && IsDigit(s[i]))
      ++i;
    return i - APos;
  }
  return 0;
}

bool IsPcreSpace(QChar c)
{
  const char16_t u = c.unicode();
  return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C;
}

// Cuts the text at separators that stand outside quotes and parentheses, trims the pieces and
// drops empty ones. With ';' as separator, "a:url(x;y);;b:c" yields "a:url(x;y)" and "b:c".
QStringList SplitTopLevel(const QString &AText, int AMode, bool ASlash)
{
  // AMode: 0 = ';', 1 = ',', 2 = blanks
  QStringList out;
  if (TrimAscii(QStringView(AText)).isEmpty())
    return out;
  QString cur;
  QChar quote;
  int depth = 0;
  auto flush = [&]() {
    const QString t = TrimAscii(cur);
    if (!t.isEmpty())
      out.append(t);
    cur.clear();
  };
  for (QChar c : AText) {
    // Inside quotes everything is copied up to the matching quote character, so parentheses there
    // do not change the depth.
    if (!quote.isNull()) {
      cur += c;
      if (c == quote)
        quote = QChar();
      continue;
    }
    if (c == u'\'' || c == u'"') {
      quote = c;
      cur += c;
      continue;
    }
    if (c == u'(') {
      ++depth;
      cur += c;
      continue;
    }
    if (c == u')') {
      // A stray closing parenthesis must not push the depth below zero, or later separators would
      // no longer be seen as top level.
      if (depth > 0)
        --depth;
      cur += c;
      continue;
    }
    if (depth == 0) {
      if (AMode == 0 && c == u';') {
        flush();
        continue;
      }
      if (AMode == 1 && c == u',') {
        flush();
        continue;
      }
      if (AMode == 2) {
        if (IsCssBlank(c)) {
          flush();
          continue;
        }
        // The slash ends the current piece and becomes a token itself: "16px/1.5" gives "16px",
        // "/" and "1.5".
        if (ASlash && c == u'/') {
          flush();
          out.append(QStringLiteral("/"));
          continue;
        }
      }
    }
    cur += c;
  }
  flush();
  return out;
}

// Holds the bit patterns of two floats, width in the high half and height in the low half. One
// atomic word means a reader cannot combine the width of one update with the height of another.
// Zero stands for no size set.
std::atomic<uint64_t> GScreenSize{0};

} // namespace

bool IsCssBlank(QChar C)
{
  return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n';
}

// Splits at the space character alone and ignores quotes and parentheses, unlike
// SplitCssValueTokens.
QStringList SplitCssAtSpaces(const QString &AText)
{
  return AText.split(u' ', Qt::SkipEmptyParts);
}

// Accepts an optional sign followed by digits to the end of the text, so "12px" fails. AValue is
// written only on success.
bool TryParseCssInteger(const QString &AText, int32_t &AValue)
{
  const QString t = TrimAscii(AText);
  if (t.isEmpty())
    return false;
  qsizetype i = 0;
  bool neg = false;
  if (t[0] == u'+' || t[0] == u'-') {
    neg = t[0] == u'-';
    i = 1;
  }
  if (i >= t.size())
    return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (!IsDigit(t[i]))
      return false;
    v = v * 10 + (t[i].unicode() - u'0');
    // Checked per digit so that long input cannot overflow v. The limit is one above INT32_MAX to
    // let -2147483648 through; the positive 2147483648 is refused after the sign is applied.
    if (v > int64_t(INT32_MAX) + 1)
      return false;
  }
  if (neg)
    v = -v;
  if (v > INT32_MAX || v < INT32_MIN)
    return false;
  AValue = int32_t(v);
  return true;
}

QString CleanCssValue(const QString &AText)
{
  QString s = AText;
  qsizetype p;
  // Removed before the quotes are examined, because a trailing !important would hide the closing
  // quote.
  while ((p = IndexOfAscii(s, u"!important")) >= 0)
    s.remove(p, 10);
  s = TrimAscii(s);
  if (s.size() > 1 && (s[0] == u'\'' || s[0] == u'"') && s.back() == s[0])
    s = TrimAscii(s.mid(1, s.size() - 2));
  return s;
}

QStringList SplitCssDeclarations(const QString &AText) { return SplitTopLevel(AText, 0, false); }
QStringList SplitCssCommaList(const QString &AText) { return SplitTopLevel(AText, 1, false); }
QStringList SplitCssValueTokens(const QString &AText, bool ASlashAsToken) { return SplitTopLevel(AText, 2, ASlashAsToken); }

// Returns the comma's position counted from 1, so that 0 can mean none. For "--a, red" it returns
// 4: left(3) is the part before the comma and mid(4) the part after it.
int32_t FindTopLevelComma(const QString &AText)
{
  int depth = 0;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (c == u'(')
      ++depth;
    else if (c == u')') {
      if (depth > 0)
        --depth;
    } else if (c == u',' && depth == 0)
      return int32_t(i + 1);
  }
  return 0;
}

// Returns the number at the start of the cleaned text in a form ParseInvariant accepts, or an
// empty string. Whatever follows is ignored: "-,5em" becomes "-0.5".
QString ExtractCssNumberText(const QString &AText)
{
  const QString s = CleanCssValue(AText);
  qsizetype i = 0;
  while (i < s.size() && IsPcreSpace(s[i]))
    ++i;
  const qsizetype len = MatchNumberAt(s, i);
  if (len == 0)
    return QString();
  QString r = TrimAscii(s.mid(i, len));
  r.replace(u',', u'.');
  if (r.startsWith(u'.'))
    r.prepend(u'0');
  else if (r.startsWith(QStringLiteral("-.")))
    r = QStringLiteral("-0") + r.mid(1);
  else if (r.startsWith(QStringLiteral("+.")))
    r = QStringLiteral("+0") + r.mid(1);
  return r;
}

// Checks the syntax by hand and copies it to plain bytes for std::from_chars, which does not
// depend on the locale. AOut is set only on success.
static bool ParseInvariant(QStringView t, double &AOut)
{
  // sign? digits* ('.' digits*)? ([eE] sign? digits+)? with at least one mantissa digit.
  if (t.isEmpty() || t.size() > 400)
    return false;
  QByteArray b;
  b.reserve(t.size());
  qsizetype i = 0;
  if (t[0] == u'+' || t[0] == u'-') {
    // A plus sign is left out of the buffer because std::from_chars does not accept a leading one.
    if (t[0] == u'-')
      b += '-';
    i = 1;
  }
  int digits = 0;
  for (; i < t.size() && IsDigit(t[i]); ++i, ++digits)
    b += char(t[i].unicode());
  if (i < t.size() && t[i] == u'.') {
    b += '.';
    for (++i; i < t.size() && IsDigit(t[i]); ++i, ++digits)
      b += char(t[i].unicode());
  }
  if (digits == 0)
    return false;
  if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
    b += 'e';
    ++i;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
      b += char(t[i++].unicode());
    int ed = 0;
    for (; i < t.size() && IsDigit(t[i]); ++i, ++ed)
      b += char(t[i].unicode());
    if (ed == 0)
      return false;
  }
  if (i != t.size())
    return false;
  double v = 0;
  const auto res = std::from_chars(b.constData(), b.constData() + b.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Huge or tiny magnitudes: keep the sign, saturate the magnitude.
    const bool neg = b.startsWith('-');
    // std::from_chars does not store a value when out of range, so one is chosen by the exponent's
    // sign: "1e-999" becomes 0 and "-1e999" becomes -3.4e38, which still fits a float.
    const bool tiny = b.contains("e-");
    v = tiny ? 0.0 : 3.4e38;
    if (neg)
      v = -v;
  } else if (res.ec != std::errc() || res.ptr != b.constData() + b.size())
    return false;
  AOut = v;
  return true;
}

float ParseCssFloat(const QString &ANumberText, float ADefault)
{
  double v;
  if (!ParseInvariant(QStringView(ANumberText), v))
    return ADefault;
  return float(v);
}

// Takes the whole trimmed text as one number, exponent included, and leaves AValue alone on
// failure.
bool TryParseCssInvariantFloat(const QString &AText, float &AValue)
{
  double v;
  if (!ParseInvariant(TrimAscii(QStringView(AText)), v))
    return false;
  AValue = float(v);
  return true;
}

bool TryParseCssPlainNumber(const QString &AText, float &AValue)
{
  const QString t = TrimAscii(AsciiLower(CleanCssValue(AText)));
  if (t.isEmpty())
    return false;
  // Letters, % and parentheses are refused, so units, functions and exponents never reach
  // ResolveCssNumber from here.
  for (QChar c : t)
    if (!(IsDigit(c) || c == u'+' || c == u'-' || c == u'.'))
      return false;
  AValue = ResolveCssNumber(t, 0);
  return true;
}

// Resolves a length to pixels. AFallback is returned for empty text, for text without a leading
// number, and for relative units whose base is not positive. With APercentBase 200 and AEmBase 16,
// "50%" gives 100 and "2em" gives 32.
float ResolveCssLength(const QString &AText, float AFallback, float APercentBase, float AEmBase)
{
  const QString s = AsciiLower(CleanCssValue(AText));
  if (s.isEmpty())
    return AFallback;
  // Functions have to be handled first, since they do not start with a number and would end in the
  // fallback below.
  if (s.startsWith(QStringLiteral("calc(")))
    return ResolveCssCalcLength(s, APercentBase, AFallback);
  float mm;
  if (ResolveCssMinMaxClampLength(s, mm, AFallback, APercentBase, AEmBase))
    return mm;
  const QString num = ExtractCssNumberText(s);
  if (num.isEmpty())
    return AFallback;
  const long double v = ParseCssFloat(num, AFallback);
  if (s.contains(u'%'))
    return APercentBase > 0 ? float((long double)APercentBase * v / 100.0L) : AFallback;
  const qsizetype ml = MatchNumberAt(s, 0);
  // The unit is compared from its first letter, so "rem" cannot be mistaken for "em" whatever the
  // order of the tests.
  const QString unit = ml > 0 ? TrimAscii(s.mid(ml)) : QString();
  auto starts = [&](const char16_t *p) { return unit.startsWith(QStringView(p)); };
  // Absolute units assume 96 px to the inch and 72 pt to the inch: 12pt gives 16 px.
  if (starts(u"pt"))
    return float(v * 4.0L / 3.0L);
  if (starts(u"pc") || starts(u"rem"))
    return float(v * 16.0L);
  if (starts(u"em"))
    return AEmBase > 0 ? float((long double)AEmBase * v) : AFallback;
  // Both count as half an em; without an em base, 8 px is half of 16.
  if (starts(u"ex") || starts(u"ch"))
    return AEmBase > 0 ? float((long double)AEmBase * v * 0.5L) : float(v * 8.0L);
  if (starts(u"vw"))
    return APercentBase > 0 ? float((long double)APercentBase * v / 100.0L) : AFallback;
  // These depend on a viewport height, which the parameters do not supply.
  if (starts(u"vh") || starts(u"vmin") || starts(u"vmax"))
    return AFallback;
  if (starts(u"in"))
    return float(v * 96.0L);
  if (starts(u"cm"))
    return float(v * 96.0L / 2.54L);
  if (starts(u"mm"))
    return float(v * 9.6L / 2.54L);
  // Reached by px, by bare numbers and by units not tested above; the number is taken as pixels.
  return float(v);
}

// With both bases at 0, percentages and em values yield AFallback.
float ResolveCssNumber(const QString &AText, float AFallback) { return ResolveCssLength(AText, AFallback, 0, 0); }
float ResolveCssLengthEm16(const QString &AText, float AFallback) { return ResolveCssLength(AText, AFallback, 0, 16); }

static bool CalcBody(const QString &AText, QString &ABody)
{
  const QString t = TrimAscii(AText);
  if (!AsciiLower(t).startsWith(QStringLiteral("calc(")) || !t.endsWith(u')'))
    return false;
  // Five characters for "calc(" and one for ")" are removed: "calc(10px)" has ten characters,
  // leaving the four of "10px".
  ABody = TrimAscii(t.mid(5, t.size() - 6));
  return true;
}

bool ResolveCssCalcTerm(const QString &ATerm, float APercentBase, float &AValue)
{
  const QString t = AsciiLower(TrimAscii(ATerm));
  if (t.isEmpty())
    return false;
  const QString num = ExtractCssNumberText(t);
  if (num.isEmpty())
    return false;
  const float v = ParseCssFloat(num, 0);
  if (!t.contains(u'%')) {
    AValue = v;
    return true;
  }
  // A percentage without a base has no value; the false result makes ResolveCssCalcLength give up
  // and return its fallback.
  if (APercentBase <= 0)
    return false;
  AValue = float((long double)APercentBase * v / 100.0L);
  return true;
}

// Adds up the terms between plus and minus signs. For "calc(100% - 20px)" with a base of 200, the
// first term adds 200, the minus sets sign to -1, and the last finish() adds -20, giving 180.
float ResolveCssCalcLength(const QString &AText, float APercentBase, float AFallback)
{
  QString body;
  if (!CalcBody(AText, body))
    return AFallback;
  double sum = 0;
  bool any = false;
  int sign = 1;
  QString term;
  auto finish = [&]() -> bool {
    const QString t = TrimAscii(term);
    term.clear();
    // An empty term is no error, so a leading sign merely sets the sign of the term after it.
    if (t.isEmpty())
      return true;
    float v;
    if (!ResolveCssCalcTerm(t, APercentBase, v))
      return false;
    sum += sign * double(v);
    any = true;
    return true;
  };
  for (QChar c : body) {
    if (c == u'+' || c == u'-') {
      if (!finish())
        return AFallback;
      sign = c == u'+' ? 1 : -1;
      continue;
    }
    term += c;
  }
  if (!finish())
    return AFallback;
  return any ? float(sum) : AFallback;
}

// Sums terms that must all be percentages; one without % makes the result 0. The sum is limited to
// 0..100, so "calc(60% + 70%)" gives 100.
float ResolveCssCalcPercent(const QString &AText)
{
  QString body;
  if (!CalcBody(AText, body))
    return 0;
  double sum = 0;
  bool any = false;
  int sign = 1;
  QString term;
  bool bad = false;
  auto finish = [&]() {
    const QString t = AsciiLower(TrimAscii(term));
    term.clear();
    if (t.isEmpty())
      return;
    const QString num = ExtractCssNumberText(t);
    if (!t.contains(u'%') || num.isEmpty()) {
      bad = true;
      return;
    }
    sum += sign * double(ParseCssFloat(num, 0));
    any = true;
  };
  for (QChar c : body) {
    if (c == u'+' || c == u'-') {
      finish();
      if (bad)
        return 0;
      sign = c == u'+' ? 1 : -1;
      continue;
    }
    term += c;
  }
  finish();
  if (bad || !any)
    return 0;
  return float(qBound(0.0, sum, 100.0));
}

namespace {

// Shared by the length and percent variants, which differ in the AResolve callback applied to the
// arguments. Returns false and leaves AValue unchanged if the text is no such function, has too
// few arguments or is nested too deeply.
template <typename F> bool MinMaxClamp(const QString &AText, float &AValue, F &&AResolve)
{
  const QString t = AsciiLower(TrimAscii(CleanCssValue(AText)));
  if (t.size() <= 4 || !t.endsWith(u')'))
    return false;
  int prefix = 0;
  int kind = 0;
  if (t.startsWith(QStringLiteral("min("))) {
    prefix = 4;
    kind = 1;
  } else if (t.startsWith(QStringLiteral("max("))) {
    prefix = 4;
    kind = 2;
  } else if (t.startsWith(QStringLiteral("clamp("))) {
    prefix = 6;
    kind = 3;
  } else
    return false;
  // Must stay alive until the function returns, because the AResolve calls below may re-enter this
  // template.
  TNestingGuard guard;
  if (!guard.Ok)
    return false;
  const QStringList args = SplitCssCommaList(t.mid(prefix, t.size() - 1 - prefix));
  if (kind == 3) {
    if (args.size() < 3)
      return false;
    const float lo = AResolve(args[0]), mid = AResolve(args[1]), hi = AResolve(args[2]);
    // For "clamp(10px, 2em, 24px)" with an em base of 16, the middle value 32 exceeds 24, so the
    // result is 24.
    AValue = lo > mid ? lo : (mid > hi ? hi : mid);
    return true;
  }
  if (args.size() < 2)
    return false;
  const float a = AResolve(args[0]), b = AResolve(args[1]);
  AValue = kind == 1 ? qMin(a, b) : qMax(a, b);
  return true;
}

} // namespace

bool ResolveCssMinMaxClampLength(const QString &AText, float &AValue, float AFallback, float APercentBase, float AEmBase)
{
  // Set beforehand so that the caller reads a defined value even when the result is false.
  AValue = AFallback;
  return MinMaxClamp(AText, AValue, [&](const QString &a) { return ResolveCssLength(a, AFallback, APercentBase, AEmBase); });
}

bool ResolveCssMinMaxClampPercent(const QString &AText, float &AValue)
{
  AValue = 0;
  return MinMaxClamp(AText, AValue, [](const QString &a) { return ResolveCssPercent(a); });
}

// Yields a percentage within 0..100, and 0 for anything that is not one: "150%" gives 100 and
// "20px" gives 0.
float ResolveCssPercent(const QString &AText)
{
  const QString s = AsciiLower(CleanCssValue(AText));
  if (s.startsWith(QStringLiteral("calc(")))
    return ResolveCssCalcPercent(s);
  float mm;
  if (ResolveCssMinMaxClampPercent(s, mm))
    return mm;
  if (s.contains(u'%')) {
    const QString num = ExtractCssNumberText(s);
    const float v = num.isEmpty() ? 0.0f : ParseCssFloat(num, 0);
    return qBound(0.0f, v, 100.0f);
  }
  return 0;
}

namespace {

// Replaces the first var() in each round and then searches again from the start. ABudget is passed
// by reference, so nested calls draw on the same total; together with the round and depth limits
// this ends properties that refer to each other in a circle.
QString SubstituteVars(const QString &AText, const THtmlResolvedStyle &AStyle, int ADepth, int &ABudget)
{
  QString text = AText;
  for (int round = 0; round < 8 && ABudget > 0; ++round) {
    const qsizetype p = IndexOfAscii(text, u"var(");
    if (p < 0)
      break;
    qsizetype i = p + 4;
    // Counting parentheses finds the end of the outer var(), so "var(--a, var(--b))" is taken as a
    // whole with "var(--b)" as its fallback.
    int depth = 1;
    qsizetype close = -1;
    for (; i < text.size(); ++i) {
      if (text[i] == u'(')
        ++depth;
      else if (text[i] == u')' && --depth == 0) {
        close = i;
        break;
      }
    }
    if (close < 0)
      break;
    const QString body = TrimAscii(text.mid(p + 4, close - p - 4));
    const int comma = FindTopLevelComma(body);
    const QString name = TrimAscii(comma > 0 ? body.left(comma - 1) : body);
    const QString fallback = comma > 0 ? TrimAscii(body.mid(comma)) : QString();
    QString repl;
    if (!TryGetCssCustomProperty(AStyle, name, repl))
      repl = fallback;
    --ABudget;
    if (IndexOfAscii(repl, u"var(") >= 0 && ADepth < KCssMaxVarDepth)
      repl = SubstituteVars(repl, AStyle, ADepth + 1, ABudget);
    // The length is tested before the new text is adopted, since repeated replacement can multiply
    // its size.
    QString next = text.left(p) + repl + text.mid(close + 1);
    if (next.size() > KCssMaxVarTextLength)
      break;  // keeps the text as it stands; its parser treats it as unparsable
    text = std::move(next);
  }
  return text;
}

} // namespace

QString SubstituteCssVars(const QString &AText, const THtmlResolvedStyle &AStyle)
{
  if (IndexOfAscii(AText, u"var(") < 0)
    return AText;
  // The budget is renewed on each call, so one value cannot use up the replacements of another.
  int budget = KCssMaxVarReplacements;
  return SubstituteVars(AText, AStyle, 1, budget);
}

void SetCssScreenSize(float AWidth, float AHeight)
{
  uint32_t w, h;
  std::memcpy(&w, &AWidth, 4);
  std::memcpy(&h, &AHeight, 4);
  // Relaxed order is enough because the single word carries the complete size and guards no other
  // data.
  GScreenSize.store((uint64_t(w) << 32) | h, std::memory_order_relaxed);
}

void ClearCssScreenSize()
{
  GScreenSize.store(0, std::memory_order_relaxed);
}

bool TryGetScreenSize(float &AWidth, float &AHeight)
{
  const uint64_t v = GScreenSize.load(std::memory_order_relaxed);
  const uint32_t w = uint32_t(v >> 32), h = uint32_t(v);
  float fw, fh;
  std::memcpy(&fw, &w, 4);
  std::memcpy(&fh, &h, 4);
  // Written as a negated comparison so that NaN is refused as well as zero and negative sizes; the
  // cleared state reads back as two zeros.
  if (!(fw > 0) || !(fh > 0)) {
    AWidth = 0;
    AHeight = 0;
    return false;
  }
  AWidth = fw;
  AHeight = fh;
  return true;
}

// A stored screen size takes precedence over the width passed in. The final comparison turns
// negative and NaN input into 0.
float CssDeviceWidth(float AGivenWidth)
{
  float w, h;
  const float r = TryGetScreenSize(w, h) ? w : AGivenWidth;
  return r > 0 ? r : 0;
}

float CssDeviceHeight(float AGivenHeight)
{
  float w, h;
  const float r = TryGetScreenSize(w, h) ? h : AGivenHeight;
  return r > 0 ? r : 0;
}

} // namespace kivHtml
