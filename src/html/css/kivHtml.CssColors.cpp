/*
 * Turns CSS text for colours, gradients, backgrounds, object positions, border colours and box
 * shadows into fields of THtmlResolvedStyle. ApplyCssColorProperty picks the branch by property
 * name and hands the value to parsers that report failure by a false result, a default or an empty
 * string, so that a caller can keep what the style already had. Positions go from words to
 * components and from there through TAxis pointers into the style; object-position borrows that
 * path by way of a scratch style. The word currentcolor reads FontColor at the moment of the call,
 * so color has to be applied before the properties that refer to it.
 */
#include "html/css/kivHtml.CssColors.h"

#include "html/css/kivHtml.CssLengths.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <algorithm>
#include <cmath>

namespace kivHtml {

namespace {

struct TNamedColor {
  const char16_t *Name;
  TAlphaColor Color;
};

// The entries must be in lower case and sorted by UTF-16 code unit, because LookupCssColorName
// searches the table by halving. An entry out of order can hide itself and others.
const TNamedColor KColorNames[] = {
#include "css-color-names.inc"
};

// Rounds first and clamps second, so the cast to uint8_t cannot wrap. Under the default rounding
// mode ties go to the even number: 127.5 becomes 128, 2.5 becomes 2, and 300 ends as 255.
uint8_t RoundChannel(double v)
{
  const double r = std::nearbyint(v);
  return uint8_t(qBound(0.0, r, 255.0));
}

TAlphaColor Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{
  // Each channel is widened before its shift; a bare uint8_t would be promoted to int, and 255 <<
  // 24 does not fit a 32-bit int.
  return (TAlphaColor(a) << 24) | (TAlphaColor(r) << 16) | (TAlphaColor(g) << 8) | TAlphaColor(b);
}

// Gives 0 to 15, or -1 for a character that is no hex digit, which TryParseCssHexColor tests for.
int HexDigit(QChar c)
{
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9')
    return u - u'0';
  if (u >= u'a' && u <= u'f')
    return u - u'a' + 10;
  if (u >= u'A' && u <= u'F')
    return u - u'A' + 10;
  return -1;
}

// Returns the number as written: "50%" gives 50 with APercent true, and the caller does the
// scaling, since a percentage means something different for a channel, an alpha and a lightness.
// AValue is set only on success, APercent in either case.
bool ParseNumberArg(const QString &AArg, double &AValue, bool &APercent)
{
  QString t = AArg;
  APercent = t.endsWith(u'%');
  if (APercent)
    t.chop(1);
  float f;
  if (!TryParseCssInvariantFloat(t, f))
    return false;
  AValue = f;
  return true;
}

// Accepts "none" (0), a fraction or a percentage. Both "0.5" and "50%" come to 0.5 * 255 = 127.5,
// which rounds to 128. Values out of range are clamped by RoundChannel.
bool ParseAlphaArg(const QString &AArg, uint8_t &AAlpha)
{
  if (AArg == QStringLiteral("none")) {
    AAlpha = 0;
    return true;
  }
  double v;
  bool pct;
  if (!ParseNumberArg(AArg, v, pct))
    return false;
  if (pct)
    v /= 100.0;
  AAlpha = RoundChannel(v * 255.0);
  return true;
}

// One channel of the HSL conversion, with h in turns and m1 and m2 as the channel's lowest and
// highest value. It rises over the first sixth of the circle, stays at m2 up to one half, falls
// until two thirds and is m1 for the rest.
double HueToRgb(double m1, double m2, double h)
{
  // One step of wrapping is enough, because the caller passes a hue in 0..1 shifted by at most a
  // third.
  if (h < 0)
    h += 1;
  if (h > 1)
    h -= 1;
  if (h * 6 < 1)
    return m1 + (m2 - m1) * h * 6;
  if (h * 2 < 1)
    return m2;
  if (h * 3 < 2)
    return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
  return m1;
}

// Runs of blanks give no empty words, so callers may index the result after checking its size
// alone. Parentheses are not respected: "rgb(1, 2, 3)" falls into three pieces.
QStringList SplitAtBlanks(const QString &AText)
{
  QStringList out;
  QString cur;
  for (QChar c : AText) {
    if (IsCssBlank(c)) {
      if (!cur.isEmpty())
        out.append(cur);
      cur.clear();
    } else
      cur += c;
  }
  if (!cur.isEmpty())
    out.append(cur);
  return out;
}

// Accessors of one position axis (background or object fields).
struct TAxis {
  // The pointers lead into a style owned by the caller, so an axis must not outlive that style.
  THtmlBackgroundPositionKind *Kind;
  bool *HasPercent;
  bool *HasPx;
  float *Percent;
  float *Px;
  // Decides whether a bare offset is counted from the left or from the top edge, see AssignAxis.
  bool IsX;
};

// The initialisers follow the field order of TAxis; a change of that order has to be made in both
// lists here.
TAxis BgAxis(THtmlResolvedStyle &S, bool X)
{
  if (X)
    return {&S.BackgroundPositionX, &S.HasBackgroundPositionXPercent, &S.HasBackgroundPositionXPx,
            &S.BackgroundPositionXPercent, &S.BackgroundPositionXPx, true};
  return {&S.BackgroundPositionY, &S.HasBackgroundPositionYPercent, &S.HasBackgroundPositionYPx,
          &S.BackgroundPositionYPercent, &S.BackgroundPositionYPx, false};
}

// An invalid component leaves the axis alone. A valid one rewrites all five fields, so no number
// of an earlier declaration stays behind under a new keyword.
void AssignAxis(const TAxis &A, const THtmlCssPositionComponent &C)
{
  if (!C.Valid)
    return;
  *A.Kind = C.Kind;
  *A.HasPercent = C.IsPercent;
  *A.HasPx = C.IsPx;
  *A.Percent = C.IsPercent ? C.Percent : 0;
  *A.Px = C.IsPx ? C.Px : 0;
  // A plain length, or a percentage away from the edges and the middle, arrives as mbpAuto and is
  // anchored at the start edge: "30%" on the X axis becomes mbpLeft with Percent 30.
  if (*A.Kind == THtmlBackgroundPositionKind::mbpAuto)
    *A.Kind = A.IsX ? THtmlBackgroundPositionKind::mbpLeft : THtmlBackgroundPositionKind::mbpTop;
}

// The keyword in C sets the edge and AOffset replaces only the number: "right 10px" gives mbpRight
// with Px 10. Percent and pixels exclude each other, so setting one clears the other. Without a
// valid offset the keyword stands alone.
void AssignAxisWithOffset(const TAxis &A, const THtmlCssPositionComponent &C, const THtmlCssPositionComponent &AOffset)
{
  AssignAxis(A, C);
  if (!AOffset.Valid)
    return;
  if (AOffset.IsPercent) {
    *A.HasPercent = true;
    *A.Percent = AOffset.Percent;
    *A.HasPx = false;
    *A.Px = 0;
  } else if (AOffset.IsPx) {
    *A.HasPx = true;
    *A.Px = AOffset.Px;
    *A.HasPercent = false;
    *A.Percent = 0;
  }
}

// Stores the keyword without a percentage, unlike CentreObjectAxis, which also writes 50 percent.
void CentreAxis(const TAxis &A)
{
  *A.Kind = THtmlBackgroundPositionKind::mbpCenter;
  *A.HasPercent = false;
  *A.HasPx = false;
  *A.Percent = 0;
  *A.Px = 0;
}

void ResetAxis(const TAxis &A)
{
  *A.Kind = THtmlBackgroundPositionKind::mbpAuto;
  *A.HasPercent = false;
  *A.HasPx = false;
  *A.Percent = 0;
  *A.Px = 0;
}

bool IsNumberComp(const THtmlCssPositionComponent &C) { return C.Valid && (C.IsPercent || C.IsPx); }
// True only for left and right, since numbers and center fit either axis. OnlyY is the same test
// for top and bottom.
bool OnlyX(const THtmlCssPositionComponent &C) { return C.CanBeX && !C.CanBeY; }
bool OnlyY(const THtmlCssPositionComponent &C) { return C.CanBeY && !C.CanBeX; }

// The shared parser reads a lone number as the X position, so "20px" is put on the Y axis directly
// here. Keywords and longer values mean the same in both places and go to
// ApplyCssBackgroundPosition.
void ApplyPositionY(const QString &AValue, THtmlResolvedStyle &AStyle)
{
  QList<THtmlCssPositionComponent> comps;
  for (const QString &w : SplitAtBlanks(CleanCssValue(AValue))) {
    const auto c = ParseCssPositionComponent(w);
    if (c.Valid)
      comps.append(c);
  }
  if (comps.size() == 1 && IsNumberComp(comps[0]))
    AssignAxis(BgAxis(AStyle, false), comps[0]);
  else
    ApplyCssBackgroundPosition(AValue, AStyle);
}

// Copies the ten position fields. CopyBackgroundToObject has to cover the same ten, or a value
// would be lost on the way through the scratch style.
void CopyObjectToBackground(const THtmlResolvedStyle &S, THtmlResolvedStyle &D)
{
  D.BackgroundPositionX = S.ObjectPositionX;
  D.BackgroundPositionY = S.ObjectPositionY;
  D.HasBackgroundPositionXPercent = S.HasObjectPositionXPercent;
  D.HasBackgroundPositionYPercent = S.HasObjectPositionYPercent;
  D.HasBackgroundPositionXPx = S.HasObjectPositionXPx;
  D.HasBackgroundPositionYPx = S.HasObjectPositionYPx;
  D.BackgroundPositionXPercent = S.ObjectPositionXPercent;
  D.BackgroundPositionYPercent = S.ObjectPositionYPercent;
  D.BackgroundPositionXPx = S.ObjectPositionXPx;
  D.BackgroundPositionYPx = S.ObjectPositionYPx;
}

void CopyBackgroundToObject(const THtmlResolvedStyle &S, THtmlResolvedStyle &D)
{
  D.ObjectPositionX = S.BackgroundPositionX;
  D.ObjectPositionY = S.BackgroundPositionY;
  D.HasObjectPositionXPercent = S.HasBackgroundPositionXPercent;
  D.HasObjectPositionYPercent = S.HasBackgroundPositionYPercent;
  D.HasObjectPositionXPx = S.HasBackgroundPositionXPx;
  D.HasObjectPositionYPx = S.HasBackgroundPositionYPx;
  D.ObjectPositionXPercent = S.BackgroundPositionXPercent;
  D.ObjectPositionYPercent = S.BackgroundPositionYPercent;
  D.ObjectPositionXPx = S.BackgroundPositionXPx;
  D.ObjectPositionYPx = S.BackgroundPositionYPx;
}

void CentreObjectAxis(THtmlResolvedStyle &S, bool X)
{
  if (X) {
    S.ObjectPositionX = THtmlBackgroundPositionKind::mbpCenter;
    S.HasObjectPositionXPercent = true;
    S.HasObjectPositionXPx = false;
    S.ObjectPositionXPercent = 50;
    S.ObjectPositionXPx = 0;
  } else {
    S.ObjectPositionY = THtmlBackgroundPositionKind::mbpCenter;
    S.HasObjectPositionYPercent = true;
    S.HasObjectPositionYPx = false;
    S.ObjectPositionYPercent = 50;
    S.ObjectPositionYPx = 0;
  }
}

} // namespace

int CssColorNameTableCount()
{
  return int(std::size(KColorNames));
}

// Expects a name already in lower case. AColor is written only on a hit.
bool LookupCssColorName(const QString &ALowerName, TAlphaColor &AColor)
{
  const auto *b = std::begin(KColorNames), *e = std::end(KColorNames);
  const auto it = std::lower_bound(b, e, ALowerName, [](const TNamedColor &c, const QString &n) {
    return QStringView(c.Name) < QStringView(n);
  });
  // The search stops at the first entry not less than the name, which for an unknown name is
  // merely its neighbour, so equality has to be checked as well.
  if (it == e || QStringView(it->Name) != QStringView(ALowerName))
    return false;
  AColor = it->Color;
  return true;
}

// Takes #rgb, #rgba, #rrggbb and #rrggbbaa. The alpha digits come last in the text but go to the
// top byte of the result; without them the colour is opaque.
bool TryParseCssHexColor(const QString &AValue, TAlphaColor &AColor)
{
  const QString t = TrimAscii(AValue);
  if (t.size() <= 1 || t[0] != u'#')
    return false;
  const qsizetype n = t.size() - 1;
  // Also keeps the loop below inside d[8].
  if (n != 3 && n != 4 && n != 6 && n != 8)
    return false;
  int d[8];
  for (qsizetype i = 0; i < n; ++i)
    if ((d[i] = HexDigit(t[i + 1])) < 0)
      return false;
  if (n == 3 || n == 4) {
    // Multiplying by 17 doubles a digit: a is 10, and 10 * 17 = 170 = 0xAA.
    const uint8_t a = n == 4 ? uint8_t(d[3] * 17) : 255;
    AColor = Argb(a, uint8_t(d[0] * 17), uint8_t(d[1] * 17), uint8_t(d[2] * 17));
  } else {
    const uint8_t a = n == 8 ? uint8_t(d[6] * 16 + d[7]) : 255;
    AColor = Argb(a, uint8_t(d[0] * 16 + d[1]), uint8_t(d[2] * 16 + d[3]), uint8_t(d[4] * 16 + d[5]));
  }
  return true;
}

// Handles rgb(), rgba(), hsl() and hsla() alike, with three or four arguments whichever name is
// used. AColor is written only when the whole text has been understood.
bool TryParseCssColorFunction(const QString &AValue, TAlphaColor &AColor)
{
  const QString t = AsciiLower(TrimAscii(AValue));
  const qsizetype open = t.indexOf(u'('), close = t.lastIndexOf(u')');
  if (open < 0 || close < open)
    return false;
  QString inner = t.mid(open + 1, close - open - 1);
  // With commas and the slash turned into blanks, "rgba(1,2,3,.5)" and "rgb(1 2 3 / .5)" give the
  // same four arguments.
  inner.replace(u',', u' ').replace(u'/', u' ');
  const QStringList args = SplitAtBlanks(inner);
  const bool rgb = t.startsWith(u"rgb(") || t.startsWith(u"rgba(");
  const bool hsl = t.startsWith(u"hsl(") || t.startsWith(u"hsla(");
  if ((!rgb && !hsl) || args.size() < 3 || args.size() > 4)
    return false;
  uint8_t alpha = 255;
  if (args.size() == 4 && !ParseAlphaArg(args[3], alpha))
    return false;
  if (rgb) {
    uint8_t ch[3];
    for (int i = 0; i < 3; ++i) {
      if (args[i] == QStringLiteral("none")) {
        ch[i] = 0;
        continue;
      }
      double v;
      bool pct;
      if (!ParseNumberArg(args[i], v, pct))
        return false;
      // 50% gives 127.5 and so channel 128; a plain number is already on the 0..255 scale.
      if (pct)
        v = v * 255.0 / 100.0;
      ch[i] = RoundChannel(v);
    }
    AColor = Argb(alpha, ch[0], ch[1], ch[2]);
    return true;
  }
  // hsl
  QString h = args[0];
  // Degrees per unit of the hue; a number without a unit counts as degrees.
  double mul = 1;
  if (h.endsWith(u"turn")) {
    mul = 360;
    // "grad" has to be tested before "rad", because it ends in "rad" too and would leave a stray
    // "g" on the number.
    h.chop(4);
  } else if (h.endsWith(u"grad")) {
    mul = 0.9;
    h.chop(4);
  } else if (h.endsWith(u"rad")) {
    mul = 57.29578;
    h.chop(3);
  } else if (h.endsWith(u"deg"))
    h.chop(3);
  double hue;
  if (h == QStringLiteral("none"))
    hue = 0;
  else {
    float f;
    if (!TryParseCssInvariantFloat(h, f))
      return false;
    hue = double(f) * mul;
  }
  // The wrapping below has no meaningful result for an infinite or undefined hue.
  if (!std::isfinite(hue))
    return false;
  // Brings the hue into one turn, also from below: -30 / 360 has floor -1, so -30 becomes 330.
  hue -= std::floor(hue / 360.0) * 360.0;
  double sl[2];
  for (int i = 0; i < 2; ++i) {
    const QString &a = args[i + 1];
    if (a == QStringLiteral("none")) {
      sl[i] = 0;
      continue;
    }
    double v;
    bool pct;
    // Saturation and lightness must carry a percent sign here; a plain number rejects the whole
    // colour.
    if (!ParseNumberArg(a, v, pct) || !pct)
      return false;
    sl[i] = qBound(0.0, v / 100.0, 1.0);
  }
  const double s = sl[0], l = sl[1];
  // The highest and lowest channel value for this saturation and lightness. hsl(0, 100%, 50%)
  // gives m2 = 1 and m1 = 0, and with hue 0 red gets m2 while green and blue get m1: pure red.
  const double m2 = l <= 0.5 ? l * (s + 1) : l + s - l * s;
  const double m1 = l * 2 - m2;
  const double hh = hue / 360.0;
  AColor = Argb(alpha, RoundChannel(HueToRgb(m1, m2, hh + 1.0 / 3.0) * 255.0), RoundChannel(HueToRgb(m1, m2, hh) * 255.0),
                RoundChannel(HueToRgb(m1, m2, hh - 1.0 / 3.0) * 255.0));
  return true;
}

// The list below is searched before the big table, so its values win if a name stands in both. The
// system colour names have fixed values and do not follow the desktop theme.
bool TryParseCssNamedColor(const QString &AValue, TAlphaColor &AColor)
{
  const QString t = AsciiLower(TrimAscii(AValue));
  struct TSys {
    const char16_t *Name;
    TAlphaColor Color;
  };
  static const TSys KSystem[] = {
      {u"transparent", 0x00000000}, {u"rebeccapurple", 0xFF663399}, {u"windowtext", 0xFF000000},
      {u"canvastext", 0xFF000000},  {u"buttontext", 0xFF000000},    {u"fieldtext", 0xFF000000},
      {u"menutext", 0xFF000000},    {u"window", 0xFFFFFFFF},        {u"canvas", 0xFFFFFFFF},
      {u"field", 0xFFFFFFFF},       {u"highlighttext", 0xFFFFFFFF}, {u"buttonface", 0xFFF0F0F0},
      {u"buttonshadow", 0xFF767676}, {u"buttonborder", 0xFF767676}, {u"graytext", 0xFF808080},
      {u"highlight", 0xFF3399FF},   {u"linktext", 0xFF0000EE},      {u"hotlight", 0xFF0000EE},
      {u"visitedtext", 0xFF551A8B}, {u"activetext", 0xFFFF0000},
  };
  for (const auto &s : KSystem)
    if (QStringView(s.Name) == QStringView(t)) {
      AColor = s.Color;
      return true;
    }
  return LookupCssColorName(t, AColor);
}

// The common core of the colour parsers: cleans the value, reduces a linear gradient to one
// representative colour, then tries hex, function and name. The three write AColor only on
// success, so a failed call leaves it as it was.
static bool TryColorCore(const QString &AValue, TAlphaColor &AColor)
{
  QString v = CleanCssValue(AValue);
  if (v.isEmpty())
    return false;
  v = AsciiLower(v);
  if (v.startsWith(u"linear-gradient")) {
    v = ExtractGradientColorText(v);
    if (v.isEmpty())
      return false;
  }
  return TryParseCssHexColor(v, AColor) || TryParseCssColorFunction(v, AColor) || TryParseCssNamedColor(v, AColor);
}

TAlphaColor ParseCssBackgroundColor(const QString &AValue, TAlphaColor ADefault)
{
  TAlphaColor c;
  return TryColorCore(AValue, c) ? c : ADefault;
}

// Strips separators left over from a list before parsing, so a piece such as "red," or "red;" is
// still recognised.
bool TryParseCssColor(const QString &AValue, TAlphaColor &AColor)
{
  QString t = TrimAscii(AValue);
  while (!t.isEmpty() && (t.back() == u',' || t.back() == u';'))
    t.chop(1);
  while (!t.isEmpty() && t.front() == u',')
    t.remove(0, 1);
  if (t.isEmpty())
    return false;
  return TryColorCore(t, AColor);
}

// currentcolor is no fixed colour, so the caller supplies what it stands for, in this document the
// style's FontColor.
bool TryParseCssColorOrCurrent(const QString &AValue, TAlphaColor ACurrent, TAlphaColor &AColor)
{
  if (SameTextAscii(TrimAscii(QStringView(AValue)), u"currentcolor")) {
    AColor = ACurrent;
    return true;
  }
  return TryParseCssColor(AValue, AColor);
}

// Picks one solid colour to stand for a gradient, or an empty string. Callers parse the result
// again as an ordinary colour.
QString ExtractGradientColorText(const QString &AValue)
{
  const QString t = AsciiLower(TrimAscii(AValue));
  // A gradient that fades to transparent gets no solid substitute, since that would cover what is
  // meant to show through.
  if (!t.startsWith(u"linear-gradient") || t.contains(u"transparent"))
    return QString();
  // The same for an rgba() with alpha 0 or 0.0; an alpha such as 0.5 does not match.
  if (RegExIsMatch(t, QStringLiteral(R"(rgba\s*\([^)]*,\s*0(?:\.0+)?\s*\))")))
    return QString();
  // The notation decides before the position in the text: a hex colour anywhere wins over an rgb()
  // that comes earlier.
  for (const char16_t *p : {u"#[0-9a-f]{3,8}", uR"(rgba?\s*\([^\)]+\))", uR"(hsla?\s*\([^\)]+\))"}) {
    const TRegexMatch m = RegExMatch(t, QString::fromUtf16(p));
    if (m.Success())
      return m.Value();
  }
  // The order of this list decides, not the order in the text: "linear-gradient(blue, white)"
  // yields white.
  for (const char16_t *n : {u"white", u"black", u"red", u"green", u"blue", u"gray", u"grey", u"silver", u"maroon",
                            u"navy", u"teal", u"purple", u"orange", u"yellow", u"lime", u"aqua", u"fuchsia"})
    if (t.contains(QStringView(n)))
      return QString::fromUtf16(n);
  return QString();
}

// The last colour among the tokens wins, which suits CSS, where only the final layer may carry a
// background colour. Addresses are skipped so that nothing inside them is tried as a colour. If no
// token is a colour, the whole value gets one more try before ADefault is returned.
TAlphaColor ResolveCssBackgroundLayerColor(const QString &AValue, TAlphaColor ACurrent, TAlphaColor ADefault)
{
  bool found = false;
  TAlphaColor cand = 0;
  for (const QString &tok : SplitCssValueTokens(AValue, false)) {
    if (AsciiLower(TrimAscii(tok)).startsWith(u"url("))
      continue;
    TAlphaColor c;
    if (TryParseCssColorOrCurrent(tok, ACurrent, c)) {
      cand = c;
      found = true;
    }
  }
  return found ? cand : ParseCssBackgroundColor(AValue, ADefault);
}

// Follows the CSS rule for one to four values: "red blue" makes top and bottom red, right and left
// blue; with three, the second serves both right and left.
bool TryParseCssBorderColors(const QString &AValue, TAlphaColor ACurrent, TAlphaColor &ATop, TAlphaColor &ARight,
                             TAlphaColor &ABottom, TAlphaColor &ALeft)
{
  const QStringList toks = SplitCssValueTokens(AValue, false);
  if (toks.isEmpty() || toks.size() > 4)
    return false;
  // Everything is parsed into this array first, so a bad token leaves the four outputs untouched.
  TAlphaColor c[4];
  for (int i = 0; i < toks.size(); ++i)
    if (!TryParseCssColorOrCurrent(toks[i], ACurrent, c[i]))
      return false;
  switch (toks.size()) {
  case 1: ATop = ARight = ABottom = ALeft = c[0]; break;
  case 2: ATop = ABottom = c[0]; ARight = ALeft = c[1]; break;
  case 3: ATop = c[0]; ARight = ALeft = c[1]; ABottom = c[2]; break;
  default: ATop = c[0]; ARight = c[1]; ABottom = c[2]; ALeft = c[3]; break;
  }
  return true;
}

// Searches free text: first for colour notations, then for a single word that is a colour. AColor
// holds ADefault when nothing is found.
bool TryFindCssColorInText(const QString &AValue, TAlphaColor ADefault, TAlphaColor &AColor)
{
  AColor = ADefault;
  for (const char16_t *p : {u"#[0-9a-fA-F]{3,8}", uR"(rgba?\s*\([^\)]+\))", uR"(hsla?\s*\([^\)]+\))"}) {
    const TRegexMatch m = RegExMatch(AValue, QString::fromUtf16(p));
    if (m.Success()) {
      AColor = ParseCssBackgroundColor(m.Value(), ADefault);
      return true;
    }
  }
  for (const QString &piece : SplitCssAtSpaces(AValue)) {
    TAlphaColor c;
    if (TryParseCssColor(piece, c)) {
      AColor = c;
      return true;
    }
  }
  return false;
}

// A shadow counts as visible if at least one layer has a length other than zero and a colour that
// is not fully transparent. "0 2px 4px" qualifies, "0 0 0 red" and "0 0 5px rgba(0,0,0,0)" do not.
bool HasVisibleCssBoxShadow(const QString &AValue)
{
  QString v = AValue;
  qsizetype p;
  // The 10 is the length of "!important".
  while ((p = IndexOfAscii(v, u"!important")) >= 0)
    v.remove(p, 10);
  v = TrimAscii(v);
  if (v.isEmpty() || FastMatchText(v, {u"none", u"initial", u"unset", u"inherit"}))
    return false;
  // layers at depth-0 commas
  QStringList layers;
  {
    QString cur;
    int depth = 0;
    for (QChar c : v) {
      if (c == u'(')
        ++depth;
      else if (c == u')')
        --depth;
      // Commas inside rgba(...) belong to the colour and must not end the layer, hence the depth
      // count.
      if (c == u',' && depth == 0) {
        layers.append(cur);
        cur.clear();
      } else
        cur += c;
    }
    layers.append(cur);
  }
  for (const QString &layer : layers) {
    QStringList toks;
    QString cur;
    int depth = 0;
    for (QChar c : layer) {
      if (c == u'(')
        ++depth;
      else if (c == u')')
        --depth;
      if (IsCssBlank(c) && depth == 0) {
        if (!cur.isEmpty())
          toks.append(cur);
        cur.clear();
      } else
        cur += c;
    }
    if (!cur.isEmpty())
      toks.append(cur);
    bool offset = false, hasColor = false;
    TAlphaColor color = 0;
    for (const QString &tok : toks) {
      if (SameTextAscii(tok, u"inset"))
        continue;
      qsizetype n = 0;
      // Measures the numeric prefix so that the unit is left out: "2px" is read as 2. A colour
      // starts with a letter or #, gives n = 0 and goes on to the colour test.
      while (n < tok.size() && (tok[n] == u'+' || tok[n] == u'-' || tok[n] == u'.' || (tok[n] >= u'0' && tok[n] <= u'9')))
        ++n;
      float num;
      if (n > 0 && TryParseCssInvariantFloat(tok.left(n), num)) {
        if (std::fabs(num) > 0.0001f)
          offset = true;
        continue;
      }
      TAlphaColor c;
      if (TryParseCssColor(tok, c)) {
        color = c;
        hasColor = true;
      }
    }
    // A layer that names no colour still draws, so a missing colour counts as visible; only a
    // known alpha of 0 rules the layer out.
    if (offset && (!hasColor || (color >> 24) != 0))
      return true;
  }
  return false;
}

// Returns degrees in CSS terms, 0 pointing up and growing clockwise. Corners get fixed diagonals
// whatever the shape of the box, and text that is neither degrees nor a known direction gives 180,
// top to bottom.
float ParseGradientAngle(const QString &AItem)
{
  const QString t = AsciiLower(TrimAscii(AItem));
  double a = 180;
  if (t.endsWith(u"deg")) {
    a = ParseCssFloat(ExtractCssNumberText(t), 180);
  } else if (t.startsWith(u"to ")) {
    const QString r = TrimAscii(t.mid(3));
    if (r == QStringLiteral("top right") || r == QStringLiteral("right top"))
      a = 45;
    else if (r == QStringLiteral("right"))
      a = 90;
    else if (r == QStringLiteral("bottom right") || r == QStringLiteral("right bottom"))
      a = 135;
    else if (r == QStringLiteral("bottom"))
      a = 180;
    else if (r == QStringLiteral("bottom left") || r == QStringLiteral("left bottom"))
      a = 225;
    else if (r == QStringLiteral("left"))
      a = 270;
    else if (r == QStringLiteral("top left") || r == QStringLiteral("left top"))
      a = 315;
    else if (r == QStringLiteral("top"))
      a = 0;
  }
  if (!std::isfinite(a))
    a = 180;
  // Folds the angle into one turn: -90 has floor -1 and becomes 270.
  a -= std::floor(a / 360.0) * 360.0;
  return float(a);
}

// Reads one colour with an optional percentage. AHasOffset separates a written "0%" from no
// position at all, which TryParseLinearGradient needs to know for filling gaps.
bool TryParseGradientStop(const QString &AItem, TAlphaColor &AColor, float &AOffset, bool &AHasOffset)
{
  AHasOffset = false;
  AOffset = 0;
  const QString item = TrimAscii(AItem);
  const TRegexMatch m =
      RegExMatch(item, QStringLiteral(R"(^\s*(#[0-9a-fA-F]{3,8}|rgba?\s*\([^\)]+\)|hsla?\s*\([^\)]+\)|[a-zA-Z]+))"));
  // The pattern accepts any word, so it is the colour parser that turns down "to right": "to" is
  // no colour.
  if (!m.Success() || !TryParseCssColor(m.Captured(1), AColor))
    return false;
  // The percentage is looked for only behind the colour, so those inside rgb(10%, 20%, 30%) are
  // not taken for the stop's position.
  const QString rest = item.mid(m.Offset() + m.Length() + 1);
  const TRegexMatch o = RegExMatch(rest, QStringLiteral(R"(([-+]?(?:\d+(?:[.,]\d+)?|[.,]\d+))\s*%)"));
  if (o.Success()) {
    QString n = o.Captured(1);
    n.replace(u',', u'.');
    // Puts a zero before a bare decimal point, so ".5" becomes "0.5" and "-.5" becomes "-0.5".
    if (n.startsWith(u'.'))
      n.prepend(u'0');
    else if (n.startsWith(u"-.") || n.startsWith(u"+."))
      n.insert(1, u'0');
    AOffset = qBound(0.0f, ParseCssFloat(n, 0) / 100.0f, 1.0f);
    AHasOffset = true;
  }
  return true;
}

// On success there are at least two stops, with offsets in 0..1 that never decrease. On failure
// AStops is empty, but AAngle may already hold the direction that was read, which is why
// ApplyCssColorProperty sets it back to 180.
bool TryParseLinearGradient(const QString &AValue, float &AAngle, THtmlLinearGradientStops &AStops)
{
  AAngle = 180;
  AStops.clear();
  const QString t = AsciiLower(TrimAscii(AValue));
  const qsizetype p = t.indexOf(u"linear-gradient(");
  if (p < 0)
    return false;
  // The 16 is the length of "linear-gradient(", so start is the first character of the arguments.
  const qsizetype start = p + 16;
  int depth = 1;
  qsizetype close = -1;
  for (qsizetype i = start; i < t.size(); ++i) {
    // Colour functions bring parentheses of their own, so the closing one is found by depth and
    // not by a plain search.
    if (t[i] == u'(')
      ++depth;
    else if (t[i] == u')' && --depth == 0) {
      close = i;
      break;
    }
  }
  if (close < 0)
    return false;
  QStringList items = SplitCssCommaList(t.mid(start, close - start));
  if (items.size() < 2)
    return false;
  TAlphaColor c;
  float off;
  bool has;
  // A first item that is no colour stop is taken as the direction: "to right, red, blue" leaves
  // two stops, while "red, blue" keeps the default of 180.
  if (!TryParseGradientStop(items[0], c, off, has)) {
    AAngle = ParseGradientAngle(items[0]);
    items.removeFirst();
  }
  // Checked again, because the direction may have used up one of the items.
  if (items.size() < 2)
    return false;
  QList<bool> hasOff;
  for (const QString &it : items) {
    // One unreadable stop rejects the whole gradient instead of drawing it with a colour missing.
    if (!TryParseGradientStop(it, c, off, has)) {
      AStops.clear();
      return false;
    }
    AStops.append({c, off});
    hasOff.append(has);
  }
  // With the first stop fixed at 0 and the last at 1 unless written otherwise, each open stop lies
  // between two known ones and the loop below can fill it.
  if (!hasOff.first()) {
    AStops.first().Offset = 0;
    hasOff.first() = true;
  }
  if (!hasOff.last()) {
    AStops.last().Offset = 1;
    hasOff.last() = true;
  }
  int prev = 0;
  for (int i = 1; i < AStops.size(); ++i) {
    if (!hasOff[i])
      continue;
    // An offset may not run backwards: "red 60%, blue 20%" lifts blue to 0.6.
    if (AStops[i].Offset < AStops[prev].Offset)
      AStops[i].Offset = AStops[prev].Offset;
    const int gap = i - prev;
    // Spreads the open stops evenly between their known neighbours: with 0 at index 0 and 0.9 at
    // index 3, the two between get 0.3 and 0.6.
    for (int k = prev + 1; k < i; ++k)
      AStops[k].Offset = AStops[prev].Offset + (AStops[i].Offset - AStops[prev].Offset) * float(k - prev) / float(gap);
    prev = i;
  }
  return true;
}

// Returns the address of the first url(), trimmed and without its quotes, or an empty string. The
// match is the shortest possible and ends at the first closing parenthesis.
QString ExtractCssUrl(const QString &AValue)
{
  // Most values asked here are empty or plain colours; without "url(" the pattern cannot match
  // ("u", "r" and "l" have no case partners beyond ASCII).
  if (IndexOfAscii(AValue, u"url(") < 0)
    return QString();
  const TRegexMatch m = RegExMatch(AValue, QStringLiteral(R"((?i)url\(\s*['"]?(.*?)['"]?\s*\))"));
  return m.Success() ? TrimAscii(m.Captured(1)) : QString();
}

// Two passes, because the data attributes may hold either url(...) or a bare address. The first
// pass accepts only the url(...) form; the second takes an attribute's text as it is. A null node
// gives an empty string.
QString GetNodeBackgroundImageUrl(const THtmlNode *ANode)
{
  if (!ANode)
    return QString();
  for (const char16_t *a : {u"background-image", u"data-bg", u"data-background"}) {
    const QString u = ExtractCssUrl(ANode->Attr(QStringView(a)));
    if (!u.isEmpty())
      return u;
  }
  for (const char16_t *a : {u"background", u"data-bg", u"data-background"}) {
    const QString u = ANode->Attr(QStringView(a));
    if (!u.isEmpty())
      return u;
  }
  return QString();
}

THtmlBackgroundRepeatKind ParseCssBackgroundRepeat(const QString &AValue, THtmlBackgroundRepeatKind ADefault)
{
  using K = THtmlBackgroundRepeatKind;
  const QString t = AsciiLower(CleanCssValue(AValue));
  if (t.isEmpty())
    return ADefault;
  const QStringList w = SplitAtBlanks(t);
  // The two-word form names the X axis first, so "repeat no-repeat" is repeat-x. Pairs with other
  // words fall through to the search below.
  if (w.size() >= 2) {
    if (w[0] == QStringLiteral("repeat") && w[1] == QStringLiteral("no-repeat"))
      return K::mbrRepeatX;
    if (w[0] == QStringLiteral("no-repeat") && w[1] == QStringLiteral("repeat"))
      return K::mbrRepeatY;
    if (w[0] == QStringLiteral("repeat") && w[1] == QStringLiteral("repeat"))
      return K::mbrRepeat;
    if (w[0] == QStringLiteral("no-repeat") && w[1] == QStringLiteral("no-repeat"))
      return K::mbrNoRepeat;
  }
  // Searching for substrings lets the whole background shorthand be passed in. The plain "repeat"
  // has to come last, since it is contained in all the other keywords.
  if (t.contains(u"repeat-x"))
    return K::mbrRepeatX;
  if (t.contains(u"repeat-y"))
    return K::mbrRepeatY;
  if (t.contains(u"no-repeat"))
    return K::mbrNoRepeat;
  if (t.contains(u"repeat"))
    return K::mbrRepeat;
  return ADefault;
}

// Without a number or auto the result stays invalid. Negative lengths become 0, and percentages
// are held within 0..1000.
THtmlCssBackgroundSizeComponent ParseCssBackgroundSizeComponent(const QString &AToken)
{
  THtmlCssBackgroundSizeComponent r;
  const QString t = AsciiLower(CleanCssValue(AToken));
  if (t.isEmpty())
    return r;
  if (t == QStringLiteral("auto")) {
    r.Valid = r.IsAuto = true;
    return r;
  }
  const QString num = ExtractCssNumberText(t);
  if (num.isEmpty())
    return r;
  const float v = ParseCssFloat(num, 0);
  r.Valid = true;
  if (t.contains(u'%')) {
    r.IsPercent = true;
    r.Percent = qBound(0.0f, v, 1000.0f);
  } else
    r.Px = qMax(0.0f, v);
  return r;
}

// cover and contain change only the kind and leave the width and height fields alone. Any other
// value clears those fields first, so an unreadable size ends as auto and not as a mixture with an
// older one.
void ApplyCssBackgroundSize(const QString &AValue, THtmlResolvedStyle &AStyle)
{
  const QString t = AsciiLower(CleanCssValue(AValue));
  if (t == QStringLiteral("cover")) {
    AStyle.BackgroundSize = THtmlBackgroundSizeKind::mbsCover;
    return;
  }
  if (t == QStringLiteral("contain")) {
    AStyle.BackgroundSize = THtmlBackgroundSizeKind::mbsContain;
    return;
  }
  AStyle.BackgroundSize = THtmlBackgroundSizeKind::mbsAuto;
  AStyle.HasBackgroundWidthPercent = AStyle.HasBackgroundHeightPercent = false;
  AStyle.BackgroundWidthPercent = AStyle.BackgroundHeightPercent = 0;
  AStyle.BackgroundWidthPx = AStyle.BackgroundHeightPx = 0;
  const QStringList w = SplitAtBlanks(t);
  if (w.isEmpty())
    return;
  const auto first = ParseCssBackgroundSizeComponent(w[0]);
  if (!first.Valid)
    return;
  if (first.IsPercent) {
    AStyle.HasBackgroundWidthPercent = true;
    AStyle.BackgroundWidthPercent = first.Percent;
  } else if (!first.IsAuto)
    AStyle.BackgroundWidthPx = first.Px;
  // A single value sets the width and leaves the height automatic: "50%" gives a width of 50
  // percent and a height field of 0.
  const auto second = ParseCssBackgroundSizeComponent(w.size() > 1 ? w[1] : QStringLiteral("auto"));
  if (second.Valid) {
    if (second.IsPercent) {
      AStyle.HasBackgroundHeightPercent = true;
      AStyle.BackgroundHeightPercent = second.Percent;
    } else if (!second.IsAuto)
      AStyle.BackgroundHeightPx = second.Px;
  }
}

// Finds the size behind the slash of a background shorthand: "url(a/b.png) center / 50% auto
// no-repeat" gives "50% auto". Slashes within quotes or parentheses belong to the address and are
// passed over.
QString ExtractCssBackgroundSizePart(const QString &AValue)
{
  // A null character means that the scan is outside quotes.
  QChar quote;
  int depth = 0;
  qsizetype slash = -1;
  for (qsizetype i = 0; i < AValue.size(); ++i) {
    const QChar c = AValue[i];
    if (!quote.isNull()) {
      if (c == quote && !(i > 0 && AValue[i - 1] == u'\\'))
        quote = QChar();
      continue;
    }
    if (c == u'\'' || c == u'"')
      quote = c;
    else if (c == u'(')
      ++depth;
    else if (c == u')') {
      // A stray closing parenthesis must not make the depth negative, or a later slash would never
      // be seen at depth 0.
      if (depth > 0)
        --depth;
    } else if (c == u'/' && depth == 0) {
      slash = i;
      break;
    }
  }
  if (slash < 0)
    return QString();
  const QStringList w = SplitAtBlanks(TrimAscii(AValue.mid(slash + 1)));
  if (w.isEmpty())
    return QString();
  const QString first = AsciiLower(w[0]);
  const bool keyword = first == QStringLiteral("cover") || first == QStringLiteral("contain");
  if (!keyword && !ParseCssBackgroundSizeComponent(w[0]).Valid)
    return QString();
  // cover and contain stand alone, so a word after them is not taken as a second size.
  if (!keyword && w.size() > 1 && ParseCssBackgroundSizeComponent(w[1]).Valid)
    return w[0] + u' ' + w[1];
  return w[0];
}

// Classifies one word and records which axes it may belong to; the pairing is left to
// ApplyCssBackgroundPosition. Words that are neither a keyword nor a number stay invalid, so a
// whole shorthand can be fed through word by word.
THtmlCssPositionComponent ParseCssPositionComponent(const QString &AToken)
{
  using K = THtmlBackgroundPositionKind;
  THtmlCssPositionComponent r;
  QString t = AsciiLower(CleanCssValue(AToken));
  if (t.isEmpty())
    return r;
  // In "center/cover" without blanks the part after the slash is a size, so only the text before
  // it is read.
  const qsizetype sl = t.indexOf(u'/');
  if (sl >= 0)
    t = TrimAscii(t.left(sl));
  if (t.contains(u"left")) {
    r.Valid = r.CanBeX = true;
    r.Kind = K::mbpLeft;
  } else if (t.contains(u"right")) {
    r.Valid = r.CanBeX = true;
    r.Kind = K::mbpRight;
  } else if (t.contains(u"top")) {
    r.Valid = r.CanBeY = true;
    r.Kind = K::mbpTop;
  } else if (t.contains(u"bottom")) {
    r.Valid = r.CanBeY = true;
    r.Kind = K::mbpBottom;
  } else if (t.contains(u"center")) {
    r.Valid = r.CanBeX = r.CanBeY = true;
    r.Kind = K::mbpCenter;
  } else {
    const QString num = ExtractCssNumberText(t);
    if (num.isEmpty())
      return r;
    const float v = ParseCssFloat(num, -1000);
    r.Valid = r.CanBeX = r.CanBeY = true;
    if (!t.contains(u'%')) {
      r.IsPx = true;
      r.Px = v;
      r.Kind = K::mbpAuto;
    } else {
      r.IsPercent = true;
      r.Percent = qBound(0.0f, v, 100.0f);
      // A percentage close to an edge or the middle also gets that keyword's kind, with the number
      // kept: "50%" is mbpCenter with Percent 50. The rest stay mbpAuto and are anchored by
      // AssignAxis.
      if (r.Percent <= 1)
        r.Kind = K::mbpLeft;
      else if (r.Percent >= 99)
        r.Kind = K::mbpRight;
      else if (std::fabs(r.Percent - 50) <= 1)
        r.Kind = K::mbpCenter;
      else
        r.Kind = K::mbpAuto;
    }
  }
  return r;
}

void ApplyCssBackgroundPosition(const QString &AValue, THtmlResolvedStyle &AStyle)
{
  QList<THtmlCssPositionComponent> c;
  for (const QString &w : SplitAtBlanks(CleanCssValue(AValue))) {
    const auto comp = ParseCssPositionComponent(w);
    if (comp.Valid) {
      c.append(comp);
      if (c.size() == 8)
        break;
    }
  }
  // A value without any position word, such as "red" in the background shorthand, leaves the
  // current position as it is.
  if (c.isEmpty())
    return;
  const TAxis X = BgAxis(AStyle, true), Y = BgAxis(AStyle, false);
  // One value: left or right centres the Y axis, top or bottom centres the X axis, a number is the
  // X position with Y centred, and center goes to both.
  if (c.size() == 1) {
    if (OnlyX(c[0])) {
      AssignAxis(X, c[0]);
      CentreAxis(Y);
    } else if (c[0].CanBeX && c[0].CanBeY) {
      AssignAxis(X, c[0]);
      if (IsNumberComp(c[0]))
        CentreAxis(Y);
      else
        AssignAxis(Y, c[0]);
    } else {
      CentreAxis(X);
      AssignAxis(Y, c[0]);
    }
    return;
  }
  const THtmlCssPositionComponent none;
  // Edge and offset pairs: "right 10px bottom 5px" counts from the right and bottom edges. With
  // three values, as in "right 10px center", the second axis has no offset.
  if (c.size() >= 3 && OnlyX(c[0]) && IsNumberComp(c[1]) && c[2].CanBeY) {
    AssignAxisWithOffset(X, c[0], c[1]);
    AssignAxisWithOffset(Y, c[2], c.size() >= 4 && IsNumberComp(c[3]) ? c[3] : none);
  } else if (c.size() >= 3 && OnlyY(c[0]) && IsNumberComp(c[1]) && c[2].CanBeX) {
    AssignAxisWithOffset(Y, c[0], c[1]);
    AssignAxisWithOffset(X, c[2], c.size() >= 4 && IsNumberComp(c[3]) ? c[3] : none);
  } else if (OnlyY(c[0]) && c[1].CanBeX) {
    AssignAxis(X, c[1]);
    AssignAxis(Y, c[0]);
  } else {
    AssignAxis(X, c[0]);
    AssignAxis(Y, c[1]);
  }
}

void ApplyCssObjectPosition(const QString &AValue, THtmlResolvedStyle &AStyle)
{
  THtmlResolvedStyle scratch;
  // The scratch style starts with the current position, so a value without any usable word comes
  // back unchanged.
  CopyObjectToBackground(AStyle, scratch);
  ApplyCssBackgroundPosition(AValue, scratch);
  CopyBackgroundToObject(scratch, AStyle);
}

// Returns false only for a property name not handled here. True means the name was known, not that
// the value could be read. Names are compared exactly and must be in lower case.
bool ApplyCssColorProperty(const QString &AName, const QString &AValue, THtmlResolvedStyle &S)
{
  const QString &n = AName;
  if (n == QStringLiteral("color")) {
    S.FontColor = ParseCssBackgroundColor(AValue, S.FontColor);
  } else if (n == QStringLiteral("background")) {
    // The shorthand replaces image and gradient even if it names neither, so both are cleared
    // before parsing.
    S.BackgroundImageUrl.clear();
    S.LinearGradientStops.clear();
    S.HasLinearGradient = TryParseLinearGradient(AValue, S.LinearGradientAngleDeg, S.LinearGradientStops);
    if (!S.HasLinearGradient) {
      S.LinearGradientAngleDeg = 180;
      S.LinearGradientStops.clear();
    }
    if (IndexOfAscii(AValue, u"url(") >= 0)
      S.BackgroundImageUrl = ExtractCssUrl(AValue);
    // The default of 0 makes a shorthand without a colour transparent, whereas an unreadable
    // background-color keeps the earlier colour.
    S.BackgroundColor = ResolveCssBackgroundLayerColor(AValue, S.FontColor, 0);
    S.BackgroundRepeat = ParseCssBackgroundRepeat(AValue, S.BackgroundRepeat);
    const QString size = ExtractCssBackgroundSizePart(AValue);
    // Size, repeat and position keep their earlier values when the shorthand does not mention
    // them.
    if (!size.isEmpty())
      ApplyCssBackgroundSize(size, S);
    ApplyCssBackgroundPosition(AValue, S);
  } else if (n == QStringLiteral("background-color")) {
    if (SameTextAscii(TrimAscii(QStringView(AValue)), u"currentcolor"))
      S.BackgroundColor = S.FontColor;
    else
      S.BackgroundColor = ParseCssBackgroundColor(AValue, S.BackgroundColor);
  } else if (n == QStringLiteral("background-image")) {
    S.LinearGradientStops.clear();
    S.HasLinearGradient = TryParseLinearGradient(AValue, S.LinearGradientAngleDeg, S.LinearGradientStops);
    // A gradient and an image address displace each other in this property.
    if (S.HasLinearGradient)
      S.BackgroundImageUrl.clear();
    else {
      S.LinearGradientAngleDeg = 180;
      S.LinearGradientStops.clear();
      S.BackgroundImageUrl = ExtractCssUrl(AValue);
    }
  } else if (n == QStringLiteral("background-size")) {
    ApplyCssBackgroundSize(AValue, S);
  } else if (n == QStringLiteral("background-repeat")) {
    S.BackgroundRepeat = ParseCssBackgroundRepeat(AValue, S.BackgroundRepeat);
  } else if (n == QStringLiteral("background-position")) {
    ApplyCssBackgroundPosition(AValue, S);
  } else if (n == QStringLiteral("background-position-x")) {
    ApplyCssBackgroundPosition(AValue, S);
    ResetAxis(BgAxis(S, false));
  } else if (n == QStringLiteral("background-position-y")) {
    ApplyPositionY(AValue, S);
    ResetAxis(BgAxis(S, true));
  } else if (n == QStringLiteral("object-position")) {
    ApplyCssObjectPosition(AValue, S);
  } else if (n == QStringLiteral("object-position-x")) {
    ApplyCssObjectPosition(AValue, S);
    CentreObjectAxis(S, false);
  } else if (n == QStringLiteral("object-position-y")) {
    THtmlResolvedStyle scratch;
    CopyObjectToBackground(S, scratch);
    ApplyPositionY(AValue, scratch);
    CopyBackgroundToObject(scratch, S);
    CentreObjectAxis(S, true);
  } else if (n == QStringLiteral("box-shadow")) {
    S.HasShadow = HasVisibleCssBoxShadow(AValue);
  } else if (n == QStringLiteral("border-top-color") || n == QStringLiteral("border-right-color") || n == QStringLiteral("border-bottom-color") ||
             n == QStringLiteral("border-left-color")) {
    // The index follows top, right, bottom, left, the same order in which border-color fills
    // BorderSideColors below.
    const int side = n == QStringLiteral("border-top-color") ? 0 : n == QStringLiteral("border-right-color") ? 1 : n == QStringLiteral("border-bottom-color") ? 2 : 3;
    TAlphaColor &c = S.BorderSideColors[size_t(side)];
    c = SameTextAscii(TrimAscii(QStringView(AValue)), u"currentcolor") ? S.FontColor : ParseCssBackgroundColor(AValue, c);
    // The single BorderColor follows the side set last; border-color gives it the top colour.
    S.BorderColor = c;
  } else if (n == QStringLiteral("border-color")) {
    TAlphaColor t, r, b, l;
    if (TryParseCssBorderColors(AValue, S.FontColor, t, r, b, l)) {
      S.BorderSideColors = {t, r, b, l};
      S.BorderColor = t;
    }
  } else
    return false;
  return true;
}

} // namespace kivHtml
