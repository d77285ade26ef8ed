/*
 * Turns the values of the CSS box properties (margins, paddings, sizes, offsets, borders,
 * transforms, filters, list markers) into fields of a resolved style. ApplyCssBoxProperty picks
 * the branch by property name, and the branch hands the value to a parser that splits shorthands
 * and writes the fields. Sides are numbered top 0, right 1, bottom 2, left 3, and the same number
 * picks the bit in BorderEdges. Fields that say the same thing in different ways, such as pixels,
 * percentage, keyword size and an auto flag, are written together, so that an earlier declaration
 * does not linger beside a later one.
 */
#include "html/css/kivHtml.CssBox.h"

#include "html/css/kivHtml.CssColors.h"
#include "html/css/kivHtml.CssLengths.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <cmath>

namespace kivHtml {

namespace {

// One to four side values expanded to top, right, bottom, left; false for none.
bool ExpandSides(const QString &AValue, QString ASides[4])
{
  // A missing side takes the value of the opposite one: "1px 2px 3px" gives top 1px, right 2px,
  // bottom 3px and left 2px. Pieces after the fourth are ignored.
  const QStringList p = SplitCssAtSpaces(CleanCssValue(AValue));
  switch (p.size()) {
  case 0: return false;
  case 1: ASides[0] = ASides[1] = ASides[2] = ASides[3] = p[0]; break;
  case 2: ASides[0] = ASides[2] = p[0]; ASides[1] = ASides[3] = p[1]; break;
  case 3: ASides[0] = p[0]; ASides[1] = ASides[3] = p[1]; ASides[2] = p[2]; break;
  default: ASides[0] = p[0]; ASides[1] = p[1]; ASides[2] = p[2]; ASides[3] = p[3]; break;
  }
  return true;
}

bool IsAuto(const QString &AValue) { return SameTextAscii(TrimAscii(QStringView(AValue)), u"auto"); }
bool IsKeyword(const QString &AValue, QStringView AKeyword) { return SameTextAscii(TrimAscii(QStringView(AValue)), AKeyword); }

// Expects lower-case text and searches anywhere in it, so the style word may stand before or after
// the width and colour.
bool HasBorderStyle(const QString &ALower)
{
  return ALower.contains(u"solid") || ALower.contains(u"dashed") || ALower.contains(u"dotted");
}

// Applies a one-side border shorthand. "none" or "0" clears the width, colour and edge bit of that
// side only; BorderWidth stays, since other sides may still use it. A value without a known style
// word changes nothing. "2px dashed" for side 2 sets bit 4, side width 2, and raises BorderWidth
// to 2 if it was lower.
void BorderSide(THtmlResolvedStyle &S, int ASide, const QString &AValue)
{
  const QString lower = AsciiLower(AValue);
  const THtmlBorderEdges bit = THtmlBorderEdges(1u << ASide);
  if (IsKeyword(AValue, u"none") || IsKeyword(AValue, u"0")) {
    S.BorderSideWidths[size_t(ASide)] = 0;
    S.BorderSideColors[size_t(ASide)] = 0;
    S.BorderEdges = THtmlBorderEdges(S.BorderEdges & ~bit);
    return;
  }
  if (!HasBorderStyle(lower))
    return;
  // There is one dashed flag for the whole box, so a solid side must not clear what another side
  // has set.
  if (!S.BorderDashed)
    S.BorderDashed = lower.contains(u"dashed") || lower.contains(u"dotted");
  float w;
  // The result can be ignored because the width is set in either case, to 1 if the text names
  // none.
  TryParseCssBorderWidth(AValue, w, 1);
  S.BorderWidth = qMax(w, S.BorderWidth);
  S.BorderEdges = THtmlBorderEdges(S.BorderEdges | bit);
  TAlphaColor c;
  TryFindCssColorInText(AValue, S.FontColor, c);
  S.BorderColor = c;
  S.BorderSideWidths[size_t(ASide)] = w;
  S.BorderSideColors[size_t(ASide)] = c;
}

// Leaves exactly one form of the size in force: a keyword, a percentage or pixels. "50%" gives
// percent 50 and 0 px, "300px" gives percent 0 and 300 px. "auto" clears the three, and so does
// "none" where AClearOnNone is set, which the minimum and maximum widths use. An unreadable value
// falls back to 0, that is unset, and not to the earlier size.
void ApplySize(const QString &AValue, THtmlIntrinsicSizeSpec &ASpec, float &APercent, float &APx, float ABase,
               bool AClearOnNone)
{
  if (IsAuto(AValue) || (AClearOnNone && IsKeyword(AValue, u"none"))) {
    ClearIntrinsicSizeSpec(ASpec);
    APercent = 0;
    APx = 0;
    return;
  }
  if (TryParseCssIntrinsicSize(AValue, ASpec, ABase)) {
    APercent = 0;
    APx = 0;
    return;
  }
  ClearIntrinsicSizeSpec(ASpec);
  APercent = ResolveCssPercent(AValue);
  APx = APercent == 0 ? ResolveCssLength(AValue, 0, ABase, 0) : 0;
}

// The flag is needed because an offset of 0 is a real position: "top: 0" sets AHas with 0 px,
// while "auto" clears it. ABase serves relative values, which ParseCssInsetSide does without.
void SetOffset(const QString &AValue, bool &AHas, float &APx, float ABase)
{
  if (IsAuto(AValue)) {
    AHas = false;
    APx = 0;
    return;
  }
  AHas = true;
  APx = ResolveCssLength(AValue, APx, ABase, 0);
}

float LeadingNumberOr(const QString &AValue, float ADefault)
{
  const QString n = ExtractCssNumberText(AValue);
  return n.isEmpty() ? ADefault : ParseCssFloat(n, ADefault);
}

} // namespace

// Flag and pixels are written as a pair: "auto" zeroes the pixels, and a length clears the flag,
// so a later length undoes an earlier auto.
void ParseCssMarginSide(const QString &AValue, bool &AAuto, float &APx)
{
  if (IsAuto(AValue)) {
    AAuto = true;
    APx = 0;
    return;
  }
  AAuto = false;
  APx = ResolveCssLengthEm16(AValue, APx);
}

// Only left and right have an auto flag; auto at the top or bottom becomes 0. "10px auto" gives 10
// above and below and sets both side flags with 0 px. An empty value changes nothing.
void ApplyCssMarginShorthand(const QString &AValue, THtmlResolvedStyle &S)
{
  QString s[4];
  if (!ExpandSides(AValue, s))
    return;
  S.MarginTop = IsAuto(s[0]) ? 0 : ResolveCssLengthEm16(s[0], S.MarginTop);
  S.MarginBottom = IsAuto(s[2]) ? 0 : ResolveCssLengthEm16(s[2], S.MarginBottom);
  ParseCssMarginSide(s[1], S.MarginRightAuto, S.MarginRight);
  ParseCssMarginSide(s[3], S.MarginLeftAuto, S.MarginLeft);
}

// Either the pixels or the percentage is in force, and the other is set to 0. A percentage is
// stored unresolved, as no base is known here. Negative results become 0, because a padding cannot
// be negative.
void ParseCssPaddingSide(const QString &AValue, float &APx, float &APercent)
{
  if (CleanCssValue(AValue).endsWith(u'%')) {
    APx = 0;
    APercent = qMax(ResolveCssPercent(AValue), 0.0f);
  } else {
    APx = qMax(ResolveCssLengthEm16(AValue, APx), 0.0f);
    APercent = 0;
  }
}

void ApplyCssPaddingShorthand(const QString &AValue, THtmlResolvedStyle &S)
{
  QString s[4];
  if (!ExpandSides(AValue, s))
    return;
  ParseCssPaddingSide(s[0], S.PaddingTop, S.PaddingTopPercent);
  ParseCssPaddingSide(s[1], S.PaddingRight, S.PaddingRightPercent);
  ParseCssPaddingSide(s[2], S.PaddingBottom, S.PaddingBottomPercent);
  ParseCssPaddingSide(s[3], S.PaddingLeft, S.PaddingLeftPercent);
}

void ParseCssInsetSide(const QString &AValue, bool &AHas, float &APx)
{
  if (IsAuto(AValue)) {
    AHas = false;
    APx = 0;
    return;
  }
  AHas = true;
  APx = ResolveCssLengthEm16(AValue, APx);
}

void ApplyCssInset(const QString &AValue, THtmlResolvedStyle &S)
{
  QString s[4];
  if (!ExpandSides(AValue, s))
    return;
  ParseCssInsetSide(s[0], S.HasPositionTop, S.PositionTopPx);
  ParseCssInsetSide(s[1], S.HasPositionRight, S.PositionRightPx);
  ParseCssInsetSide(s[2], S.HasPositionBottom, S.PositionBottomPx);
  ParseCssInsetSide(s[3], S.HasPositionLeft, S.PositionLeftPx);
}

// A single value serves for both halves, and an empty one leaves both empty, so the callers need
// to test only the first.
void SplitCssPair(const QString &AValue, QString &AFirst, QString &ASecond)
{
  const QStringList p = SplitCssAtSpaces(CleanCssValue(AValue));
  AFirst = p.isEmpty() ? QString() : p[0];
  ASecond = p.size() > 1 ? p[1] : AFirst;
}

// Finds the first piece of a border value that reads as a width, so "solid 2px red" gives 2.
// AWidth holds the default from the start and is usable even when the result is false. Tabs are
// made spaces first, because the text is split at spaces, and brackets, commas and semicolons
// around a piece are stripped.
bool TryParseCssBorderWidth(const QString &AValue, float &AWidth, float ADefault)
{
  AWidth = ADefault;
  QString v = AValue;
  v.replace(u'\t', u' ');
  for (QString piece : SplitCssAtSpaces(v)) {
    piece = AsciiLower(TrimAscii(piece));
    while (!piece.isEmpty() && (piece.back() == u')' || piece.back() == u',' || piece.back() == u';'))
      piece.chop(1);
    while (!piece.isEmpty() && (piece.front() == u'(' || piece.front() == u','))
      piece.remove(0, 1);
    if (piece == QStringLiteral("thin")) {
      AWidth = 1;
      return true;
    }
    if (piece == QStringLiteral("medium")) {
      AWidth = 3;
      return true;
    }
    if (piece == QStringLiteral("thick")) {
      AWidth = 5;
      return true;
    }
    if (!piece.isEmpty() && (piece[0] == u'+' || piece[0] == u'-' || piece[0] == u'.' || piece[0].isDigit())) {
      // The fallback of -1 marks a piece that is not a length. It is passed over like a negative
      // width, and the search goes on; 0 is accepted.
      const float w = ResolveCssLength(piece, -1, 0, 0);
      if (w >= 0) {
        AWidth = w;
        return true;
      }
    }
  }
  return false;
}

void ClearIntrinsicSizeSpec(THtmlIntrinsicSizeSpec &ASpec)
{
  ASpec = THtmlIntrinsicSizeSpec();
}

// Clears the record before reading, so a false result also means that no keyword size is left in
// it; callers then store a plain length.
bool TryParseCssIntrinsicSize(const QString &AValue, THtmlIntrinsicSizeSpec &ASpec, float APercentBase)
{
  ClearIntrinsicSizeSpec(ASpec);
  const QString t = AsciiLower(TrimAscii(CleanCssValue(AValue)));
  if (t == QStringLiteral("min-content"))
    ASpec.Kind = THtmlIntrinsicSizeKind::misMinContent;
  else if (t == QStringLiteral("max-content"))
    ASpec.Kind = THtmlIntrinsicSizeKind::misMaxContent;
  else if (t == QStringLiteral("fit-content"))
    ASpec.Kind = THtmlIntrinsicSizeKind::misFitContent;
  else if (t.startsWith(u"fit-content(") && t.endsWith(u')')) {
    ASpec.Kind = THtmlIntrinsicSizeKind::misFitContent;
    // "fit-content(" has 12 characters, and 13 with the closing bracket: of the 18 in
    // "fit-content(200px)" the 5 from position 12 on are "200px". A percentage above 0 is kept as
    // a percentage, anything else becomes a pixel limit of at least 0.
    const QString arg = TrimAscii(t.mid(12, t.size() - 13));
    const float pct = ResolveCssPercent(arg);
    if (pct > 0) {
      ASpec.LimitPercent = pct;
      ASpec.HasPercentLimit = true;
    } else
      ASpec.LimitPx = qMax(ResolveCssLength(arg, 0, APercentBase, 0), 0.0f);
  } else
    return false;
  return true;
}

// Accepts "16/9" as 16 to 9 and a single number such as "1.5" as 1.5 to 1. The tests are written
// as "not above 0" so that they reject NaN as well. On failure both results are 0.
bool TryParseCssAspectRatio(const QString &AValue, float &AWidth, float &AHeight)
{
  AWidth = AHeight = 0;
  const QString t = AsciiLower(TrimAscii(CleanCssValue(AValue)));
  if (t.isEmpty() || t == QStringLiteral("auto"))
    return false;
  const qsizetype sl = t.indexOf(u'/');
  if (sl < 0) {
    const float n = ResolveCssNumber(t, 0);
    if (!(n > 0))
      return false;
    AWidth = n;
    AHeight = 1;
    return true;
  }
  const float a = ResolveCssNumber(TrimAscii(t.left(sl)), 0), b = ResolveCssNumber(TrimAscii(t.mid(sl + 1)), 0);
  if (!(a > 0) || !(b > 0))
    return false;
  AWidth = a;
  AHeight = b;
  return true;
}

float ParseCssAngleDeg(const QString &AValue, float AFallback)
{
  const QString t = AsciiLower(TrimAscii(CleanCssValue(AValue)));
  if (t.isEmpty())
    return AFallback;
  if (t.endsWith(u"deg"))
    return ResolveCssNumber(t.left(t.size() - 3), AFallback);
  // Must come before the test for "rad", because "100grad" ends in "rad" too. 400 grad make a full
  // circle, so 100 become 90 degrees.
  if (t.endsWith(u"grad"))
    return float(double(ResolveCssNumber(t.left(t.size() - 4), 0)) * 0.9);
  if (t.endsWith(u"rad"))
    return float(double(ResolveCssNumber(t.left(t.size() - 3), 0)) * 57.295779513082320877);
  if (t.endsWith(u"turn"))
    return float(double(ResolveCssNumber(t.left(t.size() - 4), 0)) * 360.0);
  return ResolveCssNumber(t, AFallback);
}

// Reduces a transform list to one translation, scale, rotation and skew. Translations and angles
// are added and scales multiplied, so the order of the functions has no effect: "translate(10px,
// 5px) translateX(3px) scale(2)" gives x 13, y 5 and scale 2 on both axes. The results are written
// on every path, so "none" restores the neutral values and clears an earlier transform.
bool ParseCssTransform(const QString &AValue, float &ATranslateX, float &ATranslateY, float &AScaleX, float &AScaleY,
                       float &ARotation, float &ASkewX, float &ASkewY)
{
  double x = 0, y = 0, sx = 1, sy = 1, rot = 0, kx = 0, ky = 0;
  auto store = [&]() {
    ATranslateX = float(x);
    ATranslateY = float(y);
    AScaleX = float(sx);
    AScaleY = float(sy);
    ARotation = float(rot);
    ASkewX = float(kx);
    ASkewY = float(ky);
  };
  const QString v = AsciiLower(CleanCssValue(AValue));
  if (v.isEmpty() || v == QStringLiteral("none")) {
    store();
    return false;
  }
  auto L = [](const QString &a) { return double(ResolveCssLength(a, 0, 0, 0)); };
  auto N = [](const QString &a, float d) { return double(ResolveCssNumber(a, d)); };
  auto A = [](const QString &a) { return double(ParseCssAngleDeg(a, 0)); };
  const QList<TRegexMatch> ms = RegExMatches(
      v, QStringLiteral(R"((?i)(translate(?:3d|x|y)?|scale(?:3d|x|y)?|rotate(?:z)?|skew(?:x|y)?|matrix(?:3d)?)\s*\(([^\)]*)\))"));
  for (const TRegexMatch &m : ms) {
    const QString fn = AsciiLower(TrimAscii(m.Captured(1)));
    // Arguments are split at commas; if that yields one piece it is split at spaces, which lets
    // "translate(10px 5px)" through. A function without arguments is skipped.
    QStringList args = m.Captured(2).split(u',', Qt::SkipEmptyParts);
    if (args.size() == 1)
      args = m.Captured(2).split(u' ', Qt::SkipEmptyParts);
    for (QString &a : args)
      a = TrimAscii(a);
    args.removeAll(QString());
    if (args.isEmpty())
      continue;
    const qsizetype n = args.size();
    if (fn == QStringLiteral("translatex"))
      x += L(args[0]);
    else if (fn == QStringLiteral("translatey"))
      y += L(args[0]);
    else if (fn == QStringLiteral("translate") || fn == QStringLiteral("translate3d")) {
      x += L(args[0]);
      if (n > 1)
        y += L(args[1]);
    } else if (fn == QStringLiteral("scale")) {
      sx *= N(args[0], 1);
      // A single scale factor applies to both axes, unlike translate, where a missing second value
      // adds nothing.
      sy *= n > 1 ? N(args[1], 1) : N(args[0], 1);
    } else if (fn == QStringLiteral("scale3d")) {
      sx *= N(args[0], 1);
      if (n > 1)
        sy *= N(args[1], 1);
    } else if (fn == QStringLiteral("scalex"))
      sx *= N(args[0], 1);
    else if (fn == QStringLiteral("scaley"))
      sy *= N(args[0], 1);
    else if (fn == QStringLiteral("rotate") || fn == QStringLiteral("rotatez"))
      rot += A(args[0]);
    else if (fn == QStringLiteral("skewx"))
      kx += A(args[0]);
    else if (fn == QStringLiteral("skewy"))
      ky += A(args[0]);
    else if (fn == QStringLiteral("skew")) {
      kx += A(args[0]);
      if (n > 1)
        ky += A(args[1]);
    } else if ((fn == QStringLiteral("matrix") && n >= 6) || (fn == QStringLiteral("matrix3d") && n >= 16)) {
      const bool m3 = fn == QStringLiteral("matrix3d");
      // a and b form the first column and c and d the second. In the 16-value form the columns are
      // four entries apart, so the second starts at 4 and the translation at 12.
      const double a = N(args[0], 1), b = N(args[1], 0), c = N(args[m3 ? 4 : 2], 0), d = N(args[m3 ? 5 : 3], 1);
      x += L(args[m3 ? 12 : 4]);
      y += L(args[m3 ? 13 : 5]);
      // The scales are the lengths of the two columns, and the rotation is the angle of the first.
      // "matrix(0, 2, -2, 0, 10, 0)" gives lengths 2 and 2, an angle of atan2(2, 0) = 90 degrees
      // and x 10. A column length of 0.001 or less leaves the scale as it was.
      const double msx = std::sqrt(a * a + b * b), msy = std::sqrt(c * c + d * d);
      if (msx > 0.001)
        sx *= msx;
      if (msy > 0.001)
        sy *= msy;
      rot += std::atan2(b, a) * 180.0 / M_PI;
    }
  }
  store();
  // Small tolerances absorb rounding, so a list that amounts to no change, such as "scale(1)",
  // reports false and HasTransform stays off.
  return std::fabs(x) > 0.01 || std::fabs(y) > 0.01 || std::fabs(sx - 1) > 0.001 || std::fabs(sy - 1) > 0.001 ||
         std::fabs(rot) > 0.01 || std::fabs(kx) > 0.01 || std::fabs(ky) > 0.01;
}

// Keywords become percentages: left and top 0, center 50, right and bottom 100. Left and right
// count only on the x axis, top and bottom only on the y axis. Other values are a percentage or a
// length, told apart by AIsPercent. Only an empty value returns false, and it leaves the results
// untouched.
bool ParseCssTransformOriginComponent(const QString &AValue, bool AIsXAxis, float &AResult, bool &AIsPercent)
{
  const QString t = AsciiLower(TrimAscii(CleanCssValue(AValue)));
  if (t.isEmpty())
    return false;
  if (t == QStringLiteral("center") || (AIsXAxis && (t == QStringLiteral("left") || t == QStringLiteral("right"))) || (!AIsXAxis && (t == QStringLiteral("top") || t == QStringLiteral("bottom")))) {
    AResult = (t == QStringLiteral("left") || t == QStringLiteral("top")) ? 0 : t == QStringLiteral("center") ? 50 : 100;
    AIsPercent = true;
    return true;
  }
  if (!t.contains(u'%')) {
    AResult = ResolveCssLength(t, 0, 0, 0);
    AIsPercent = false;
  } else {
    AResult = LeadingNumberOr(t, 50);
    AIsPercent = true;
  }
  return true;
}

// Starts from the centre, 50% on both axes, so an axis that is not named stays there: "left" gives
// x 0% and y 50%. A lone "top" or "bottom" belongs to the y axis, and "top left" is written in
// reverse order, so both need their own branch.
bool ParseCssTransformOrigin(const QString &AValue, float &AX, float &AY, bool &AXIsPercent, bool &AYIsPercent)
{
  AX = AY = 50;
  AXIsPercent = AYIsPercent = true;
  QString v = CleanCssValue(AValue);
  v.replace(u',', u' ');
  const QStringList p = SplitCssAtSpaces(v);
  if (p.isEmpty())
    return false;
  auto lower = [](const QString &s) { return AsciiLower(s); };
  if (p.size() == 1 && (lower(p[0]) == QStringLiteral("top") || lower(p[0]) == QStringLiteral("bottom"))) {
    ParseCssTransformOriginComponent(QStringLiteral("center"), true, AX, AXIsPercent);
    ParseCssTransformOriginComponent(p[0], false, AY, AYIsPercent);
  } else if (p.size() >= 2 && (lower(p[0]) == QStringLiteral("top") || lower(p[0]) == QStringLiteral("bottom")) &&
             (lower(p[1]) == QStringLiteral("left") || lower(p[1]) == QStringLiteral("right"))) {
    ParseCssTransformOriginComponent(p[1], true, AX, AXIsPercent);
    ParseCssTransformOriginComponent(p[0], false, AY, AYIsPercent);
  } else {
    ParseCssTransformOriginComponent(p[0], true, AX, AXIsPercent);
    if (p.size() > 1)
      ParseCssTransformOriginComponent(p[1], false, AY, AYIsPercent);
  }
  return true;
}

// Blurs are added, brightness factors multiplied after being held between 0 and 8, and grayscale
// is added and held between 0 and 1. "blur(2px) brightness(150%)" gives 2, 1.5 and 0. The result
// is false if nothing visible remains, as with "brightness(50%) brightness(2)", whose factors
// cancel out to 1.
bool ParseCssFilter(const QString &AValue, float &ABlur, float &ABrightness, float &AGrayscale)
{
  double blur = 0, bright = 1, gray = 0;
  auto store = [&]() {
    ABlur = float(blur);
    ABrightness = float(bright);
    AGrayscale = float(gray);
  };
  const QString v = AsciiLower(CleanCssValue(AValue));
  if (v.isEmpty() || v == QStringLiteral("none")) {
    store();
    return false;
  }
  for (const TRegexMatch &m : RegExMatches(v, QStringLiteral(R"((?i)(blur|brightness|grayscale)\s*\(([^\)]*)\))"))) {
    const QStringList args = m.Captured(2).split(u',', Qt::SkipEmptyParts);
    if (args.isEmpty())
      continue;
    const QString fn = AsciiLower(m.Captured(1));
    const QString a = TrimAscii(args[0]);
    if (fn == QStringLiteral("blur"))
      blur += qMax(ResolveCssLength(a, 0, 0, 0), 0.0f);
    else if (fn == QStringLiteral("grayscale")) {
      gray += a.contains(u'%') ? LeadingNumberOr(a, 0) / 100.0 : double(ResolveCssNumber(a, 0));
      gray = qBound(0.0, gray, 1.0);
    } else {
      double f = a.contains(u'%') ? LeadingNumberOr(a, 100) / 100.0 : double(ResolveCssNumber(a, 1));
      bright *= qBound(0.0, f, 8.0);
    }
  }
  store();
  return blur > 0.01 || std::fabs(bright - 1) > 0.001 || gray > 0.001;
}

bool ParseCssInsetComponent(const QString &AValue, float &AResult, bool &AIsPercent)
{
  if (AValue.isEmpty())
    return false;
  if (!AValue.contains(u'%')) {
    AResult = ResolveCssLength(AValue, 0, 0, 0);
    AIsPercent = false;
  } else {
    AResult = LeadingNumberOr(AValue, 0);
    AIsPercent = true;
  }
  return true;
}

// Reads only the inset() shape. The results are zeroed first, so any other value leaves no insets
// and returns false. "inset(10px 20% round 5px)" gives 10 px at the top and bottom and 20% at the
// right and left; each side has its own percent flag because units may be mixed.
bool ParseCssClipPathInset(const QString &AValue, float &ATop, float &ARight, float &ABottom, float &ALeft,
                           bool &ATopIsPercent, bool &ARightIsPercent, bool &ABottomIsPercent, bool &ALeftIsPercent)
{
  ATop = ARight = ABottom = ALeft = 0;
  ATopIsPercent = ARightIsPercent = ABottomIsPercent = ALeftIsPercent = false;
  const QString t = TrimAscii(CleanCssValue(AValue));
  if (!FastStartsText(u"inset(", t) || !t.endsWith(u')'))
    return false;
  QString body = TrimAscii(t.mid(6, t.size() - 7));
  // The corner radii after "round" are cut off, or they would be taken for further sides. Lowering
  // ASCII letters keeps the length, so the position also fits the original text.
  const qsizetype r = AsciiLower(body).indexOf(u" round ");
  if (r >= 0)
    body = body.left(r);
  QStringList p;
  QString cur;
  for (QChar c : body) {
    if (IsCssBlank(c)) {
      if (!cur.isEmpty())
        p.append(cur);
      cur.clear();
    } else
      cur += c;
  }
  if (!cur.isEmpty())
    p.append(cur);
  if (p.isEmpty())
    return false;
  float v[4];
  bool pc[4];
  for (int i = 0; i < p.size() && i < 4; ++i)
    if (!ParseCssInsetComponent(p[i], v[i], pc[i]))
      return false;
  // Maps each side to the piece that supplies it. Only the pieces present have been filled in v
  // and pc, so the index must stay below their count.
  int idx[4];
  switch (p.size()) {
  case 1: idx[0] = idx[1] = idx[2] = idx[3] = 0; break;
  case 2: idx[0] = idx[2] = 0; idx[1] = idx[3] = 1; break;
  case 3: idx[0] = 0; idx[1] = idx[3] = 1; idx[2] = 2; break;
  default: idx[0] = 0; idx[1] = 1; idx[2] = 2; idx[3] = 3; break;
  }
  ATop = v[idx[0]]; ATopIsPercent = pc[idx[0]];
  ARight = v[idx[1]]; ARightIsPercent = pc[idx[1]];
  ABottom = v[idx[2]]; ABottomIsPercent = pc[idx[2]];
  ALeft = v[idx[3]]; ALeftIsPercent = pc[idx[3]];
  return true;
}

// Needs the whole word, in any case. An unknown word leaves AKind as it was, which is why callers
// may ignore the result.
bool TryParseListStyleType(const QString &AValue, THtmlListStyleType &AKind)
{
  using K = THtmlListStyleType;
  const QString t = AsciiLower(TrimAscii(AValue));
  static const struct {
    const char16_t *Name;
    K Kind;
  } KTypes[] = {{u"disc", K::mlstDisc},           {u"circle", K::mlstCircle},
                {u"square", K::mlstSquare},       {u"decimal", K::mlstDecimal},
                {u"decimal-leading-zero", K::mlstDecimalLeadingZero},
                {u"lower-alpha", K::mlstLowerAlpha}, {u"lower-latin", K::mlstLowerAlpha},
                {u"upper-alpha", K::mlstUpperAlpha}, {u"upper-latin", K::mlstUpperAlpha},
                {u"lower-roman", K::mlstLowerRoman}, {u"upper-roman", K::mlstUpperRoman},
                {u"none", K::mlstNone}};
  for (const auto &e : KTypes)
    if (QStringView(e.Name) == QStringView(t)) {
      AKind = e.Kind;
      return true;
    }
  return false;
}

// Takes the first piece that names a marker type and passes over the rest, so "inside square"
// gives the square.
bool TryParseListStyleShorthand(const QString &AValue, THtmlListStyleType &AKind)
{
  QString v = AsciiLower(AValue);
  v.replace(u'\t', u' ');
  for (const QString &p : SplitCssAtSpaces(v))
    if (TryParseListStyleType(p, AKind))
      return true;
  return false;
}

// Applies one property and reports whether its name is known here, not whether the value could be
// read; false comes only from the final else, with the style untouched. The name must be
// lower-case, since it is compared exactly. AWidthBase serves the widths, left and right,
// AHeightBase the heights, top and bottom. Logical names write fixed sides: inline start is left,
// block start is top.
bool ApplyCssBoxProperty(const QString &AName, const QString &AValue, THtmlResolvedStyle &S, float AWidthBase,
                         float AHeightBase)
{
  const QString &n = AName;
  const QString &v = AValue;
  QString a, b;
  // margins
  if (n == QStringLiteral("margin-top") || n == QStringLiteral("margin-block-start"))
    S.MarginTop = ResolveCssLengthEm16(v, S.MarginTop);
  else if (n == QStringLiteral("margin-bottom") || n == QStringLiteral("margin-block-end"))
    S.MarginBottom = ResolveCssLengthEm16(v, S.MarginBottom);
  else if (n == QStringLiteral("margin-left") || n == QStringLiteral("margin-right")) {
    bool &autoFlag = n == QStringLiteral("margin-left") ? S.MarginLeftAuto : S.MarginRightAuto;
    float &px = n == QStringLiteral("margin-left") ? S.MarginLeft : S.MarginRight;
    if (IsAuto(v))
      autoFlag = true;  // the longhand keeps the px value
    else
      ParseCssMarginSide(v, autoFlag, px);
  } else if (n == QStringLiteral("margin-inline-start"))
    ParseCssMarginSide(v, S.MarginLeftAuto, S.MarginLeft);
  else if (n == QStringLiteral("margin-inline-end"))
    ParseCssMarginSide(v, S.MarginRightAuto, S.MarginRight);
  else if (n == QStringLiteral("margin"))
    ApplyCssMarginShorthand(v, S);
  else if (n == QStringLiteral("margin-inline")) {
    SplitCssPair(v, a, b);
    if (!a.isEmpty()) {
      ParseCssMarginSide(a, S.MarginLeftAuto, S.MarginLeft);
      ParseCssMarginSide(b, S.MarginRightAuto, S.MarginRight);
    }
  } else if (n == QStringLiteral("margin-block")) {
    SplitCssPair(v, a, b);
    if (!a.isEmpty()) {
      S.MarginTop = ResolveCssLengthEm16(a, S.MarginTop);
      S.MarginBottom = ResolveCssLengthEm16(b, S.MarginBottom);
    }
  }
  // paddings
  else if (n == QStringLiteral("padding-left") || n == QStringLiteral("padding-inline-start"))
    ParseCssPaddingSide(v, S.PaddingLeft, S.PaddingLeftPercent);
  else if (n == QStringLiteral("padding-top") || n == QStringLiteral("padding-block-start"))
    ParseCssPaddingSide(v, S.PaddingTop, S.PaddingTopPercent);
  else if (n == QStringLiteral("padding-right") || n == QStringLiteral("padding-inline-end"))
    ParseCssPaddingSide(v, S.PaddingRight, S.PaddingRightPercent);
  else if (n == QStringLiteral("padding-bottom") || n == QStringLiteral("padding-block-end"))
    ParseCssPaddingSide(v, S.PaddingBottom, S.PaddingBottomPercent);
  else if (n == QStringLiteral("padding"))
    ApplyCssPaddingShorthand(v, S);
  else if (n == QStringLiteral("padding-inline")) {
    SplitCssPair(v, a, b);
    if (!a.isEmpty()) {
      ParseCssPaddingSide(a, S.PaddingLeft, S.PaddingLeftPercent);
      ParseCssPaddingSide(b, S.PaddingRight, S.PaddingRightPercent);
    }
  } else if (n == QStringLiteral("padding-block")) {
    SplitCssPair(v, a, b);
    if (!a.isEmpty()) {
      ParseCssPaddingSide(a, S.PaddingTop, S.PaddingTopPercent);
      ParseCssPaddingSide(b, S.PaddingBottom, S.PaddingBottomPercent);
    }
  } else if (n == QStringLiteral("text-indent"))
    S.TextIndent = ResolveCssLengthEm16(v, S.TextIndent);
  // effects
  else if (n == QStringLiteral("transform"))
    S.HasTransform = ParseCssTransform(v, S.TransformTranslateX, S.TransformTranslateY, S.TransformScaleX,
                                       S.TransformScaleY, S.TransformRotationDeg, S.TransformSkewXDeg, S.TransformSkewYDeg);
  else if (n == QStringLiteral("transform-origin"))
    ParseCssTransformOrigin(v, S.TransformOriginX, S.TransformOriginY, S.TransformOriginXIsPercent,
                            S.TransformOriginYIsPercent);
  else if (n == QStringLiteral("filter"))
    S.HasFilter = ParseCssFilter(v, S.FilterBlurPx, S.FilterBrightness, S.FilterGrayscale);
  else if (n == QStringLiteral("clip-path"))
    S.HasClipPathInset =
        ParseCssClipPathInset(v, S.ClipPathInsetTop, S.ClipPathInsetRight, S.ClipPathInsetBottom, S.ClipPathInsetLeft,
                              S.ClipPathInsetTopIsPercent, S.ClipPathInsetRightIsPercent,
                              S.ClipPathInsetBottomIsPercent, S.ClipPathInsetLeftIsPercent);
  // sizes
  else if (n == QStringLiteral("width"))
    ApplySize(v, S.WidthIntrinsicSize, S.WidthPercent, S.WidthPx, AWidthBase, false);
  else if (n == QStringLiteral("min-width"))
    ApplySize(v, S.MinWidthIntrinsicSize, S.MinWidthPercent, S.MinWidthPx, AWidthBase, true);
  else if (n == QStringLiteral("max-width"))
    ApplySize(v, S.MaxWidthIntrinsicSize, S.MaxWidthPercent, S.MaxWidthPx, AWidthBase, true);
  else if (n == QStringLiteral("height")) {
    // There is no percentage field for heights, so a relative height is resolved at once against
    // AHeightBase. Unlike a width, an unreadable height keeps the earlier value, which is passed
    // as the fallback.
    if (IsAuto(v)) {
      ClearIntrinsicSizeSpec(S.HeightIntrinsicSize);
      S.HeightPx = 0;
    } else if (TryParseCssIntrinsicSize(v, S.HeightIntrinsicSize, AHeightBase))
      S.HeightPx = 0;
    else
      S.HeightPx = ResolveCssLength(v, S.HeightPx, AHeightBase, 0);
  } else if (n == QStringLiteral("min-height")) {
    if (IsAuto(v) || IsKeyword(v, u"none")) {
      ClearIntrinsicSizeSpec(S.MinHeightIntrinsicSize);
      S.MinHeightPx = 0;
    } else if (TryParseCssIntrinsicSize(v, S.MinHeightIntrinsicSize, AHeightBase))
      S.MinHeightPx = 0;
    else
      S.MinHeightPx = qMax(ResolveCssLength(v, S.MinHeightPx, AHeightBase, 0), 0.0f);
  } else if (n == QStringLiteral("max-height")) {
    if (IsAuto(v) || IsKeyword(v, u"none")) {
      ClearIntrinsicSizeSpec(S.MaxHeightIntrinsicSize);
      S.MaxHeightPx = 0;
      S.HasMaxHeightPx = false;
    } else {
      // The flag tells a limit of 0 from no limit at all. ResolveHtmlNodeBaseStyle relies on this
      // when it looks for collapsed boxes.
      S.HasMaxHeightPx = true;
      S.MaxHeightPx = TryParseCssIntrinsicSize(v, S.MaxHeightIntrinsicSize, AHeightBase)
                          ? 0.0f
                          : qMax(ResolveCssLength(v, 0, AHeightBase, 0), 0.0f);
    }
  } else if (n == QStringLiteral("aspect-ratio"))
    S.HasAspectRatio = TryParseCssAspectRatio(v, S.AspectRatioWidth, S.AspectRatioHeight);
  else if (n == QStringLiteral("border-radius")) {
    // The size of the box is not known here, so a percentage of 50 or more, which in CSS rounds
    // the corners fully, is stored as one very large radius.
    const QString t = TrimAscii(v);
    if (t.endsWith(u'%') && ResolveCssPercent(t) >= 50)
      S.BorderRadius = 10000;
    else
      S.BorderRadius = ResolveCssLengthEm16(v, S.BorderRadius);
  }
  // offsets
  else if (n == QStringLiteral("inset"))
    ApplyCssInset(v, S);
  else if (n == QStringLiteral("inset-inline") || n == QStringLiteral("inset-block")) {
    SplitCssPair(v, a, b);
    if (!a.isEmpty()) {
      if (n == QStringLiteral("inset-inline")) {
        ParseCssInsetSide(a, S.HasPositionLeft, S.PositionLeftPx);
        ParseCssInsetSide(b, S.HasPositionRight, S.PositionRightPx);
      } else {
        ParseCssInsetSide(a, S.HasPositionTop, S.PositionTopPx);
        ParseCssInsetSide(b, S.HasPositionBottom, S.PositionBottomPx);
      }
    }
  } else if (n == QStringLiteral("inset-inline-start"))
    ParseCssInsetSide(v, S.HasPositionLeft, S.PositionLeftPx);
  else if (n == QStringLiteral("inset-inline-end"))
    ParseCssInsetSide(v, S.HasPositionRight, S.PositionRightPx);
  else if (n == QStringLiteral("inset-block-start"))
    ParseCssInsetSide(v, S.HasPositionTop, S.PositionTopPx);
  else if (n == QStringLiteral("inset-block-end"))
    ParseCssInsetSide(v, S.HasPositionBottom, S.PositionBottomPx);
  else if (n == QStringLiteral("left"))
    SetOffset(v, S.HasPositionLeft, S.PositionLeftPx, AWidthBase);
  else if (n == QStringLiteral("right"))
    SetOffset(v, S.HasPositionRight, S.PositionRightPx, AWidthBase);
  else if (n == QStringLiteral("top"))
    SetOffset(v, S.HasPositionTop, S.PositionTopPx, AHeightBase);
  else if (n == QStringLiteral("bottom"))
    SetOffset(v, S.HasPositionBottom, S.PositionBottomPx, AHeightBase);
  // borders
  else if (n == QStringLiteral("border")) {
    // Clears colours and the dashed flag as well as widths and edges, so nothing of an earlier
    // border on any side remains.
    if (IsKeyword(v, u"none") || IsKeyword(v, u"0")) {
      S.BorderWidth = 0;
      S.BorderDashed = false;
      S.BorderEdges = 0;
      S.BorderSideWidths = {0, 0, 0, 0};
      S.BorderSideColors = {0, 0, 0, 0};
    } else {
      const QString lower = AsciiLower(v);
      if (HasBorderStyle(lower)) {
        S.BorderDashed = lower.contains(u"dashed") || lower.contains(u"dotted");
        float w;
        TryParseCssBorderWidth(v, w, 1);
        S.BorderWidth = qMax(w, S.BorderWidth);
        S.BorderEdges = HtmlAllBorderEdges;
        TAlphaColor c;
        TryFindCssColorInText(v, S.FontColor, c);
        S.BorderColor = c;
        S.BorderSideWidths = {w, w, w, w};
        S.BorderSideColors = {c, c, c, c};
      }
    }
  } else if (n == QStringLiteral("border-top"))
    BorderSide(S, 0, v);
  else if (n == QStringLiteral("border-right"))
    BorderSide(S, 1, v);
  else if (n == QStringLiteral("border-bottom"))
    BorderSide(S, 2, v);
  else if (n == QStringLiteral("border-left"))
    BorderSide(S, 3, v);
  else if (n == QStringLiteral("border-style")) {
    // This property can only take edges away; it adds neither an edge nor a width. With four edges
    // present, "solid none" clears right and left, bits 2 and 8, and leaves bits 1 and 4. Once no
    // edge is left, the overall width must be 0 too, since it is what marks a missing border.
    const QString lower = AsciiLower(v);
    S.BorderDashed = lower.contains(u"dashed") || lower.contains(u"dotted");
    QString sides[4];
    if (IsKeyword(v, u"none")) {
      S.BorderWidth = 0;
      S.BorderEdges = 0;
      S.BorderSideWidths = {0, 0, 0, 0};
    } else if (ExpandSides(v, sides)) {
      // Several styles, one a side (top, right, bottom, left): a side styled none or hidden has
      // no border (all four sides took the first side's style before).
      for (int side = 0; side < 4; ++side)
        if (IsKeyword(sides[side], u"none") || IsKeyword(sides[side], u"hidden")) {
          S.BorderSideWidths[size_t(side)] = 0;
          S.BorderEdges = THtmlBorderEdges(S.BorderEdges & ~THtmlBorderEdges(1u << side));
        }
      if (S.BorderEdges == 0)
        S.BorderWidth = 0;
    }
  } else if (n == QStringLiteral("border-width")) {
    // The edges are rebuilt from the widths, so a width above 0 turns its edge on and 0 turns it
    // off. "1px 0 3px" gives side widths 1, 0, 3 and 0, edge bits 1 + 4 = 5, and a BorderWidth of
    // 3, the largest side.
    QString sides[4];
    if (ExpandSides(v, sides)) {
      // One to four widths, top, right, bottom, left (the whole value read as one width gave
      // every side the first one).
      float widths[4];
      for (int side = 0; side < 4; ++side) {
        const QString t = AsciiLower(TrimAscii(sides[side]));
        float w = t == QStringLiteral("thin") ? 1.0f : t == QStringLiteral("medium") ? 3.0f
                                              : t == QStringLiteral("thick") ? 5.0f : ResolveCssLengthEm16(t, -1);
        // Written as "not at least 0" so that it catches NaN along with negative widths and the -1
        // of an unreadable one.
        if (!(w >= 0) || !std::isfinite(w))
          w = S.BorderSideWidths[size_t(side)];  // a width that reads as none leaves the side as it was
        widths[side] = w;
      }
      S.BorderWidth = qMax(qMax(widths[0], widths[1]), qMax(widths[2], widths[3]));
      S.BorderEdges = 0;
      for (int side = 0; side < 4; ++side) {
        S.BorderSideWidths[size_t(side)] = widths[side];
        if (widths[side] > 0)
          S.BorderEdges = THtmlBorderEdges(S.BorderEdges | THtmlBorderEdges(1u << side));
      }
    }
  } else if (n == QStringLiteral("border-top-width") || n == QStringLiteral("border-right-width") || n == QStringLiteral("border-bottom-width") ||
             n == QStringLiteral("border-left-width")) {
    // Changes one side and its edge bit, with that side's present width as the fallback.
    // BorderWidth can only grow here, as another side may still need the larger value.
    const int side = n == QStringLiteral("border-top-width") ? 0 : n == QStringLiteral("border-right-width") ? 1 : n == QStringLiteral("border-bottom-width") ? 2 : 3;
    const float w = ResolveCssLengthEm16(v, S.BorderSideWidths[size_t(side)]);
    S.BorderSideWidths[size_t(side)] = qMax(w, 0.0f);
    S.BorderWidth = qMax(w, S.BorderWidth);
    const THtmlBorderEdges bit = THtmlBorderEdges(1u << side);
    S.BorderEdges = w > 0 ? THtmlBorderEdges(S.BorderEdges | bit) : THtmlBorderEdges(S.BorderEdges & ~bit);
  }
  // lists
  else if (n == QStringLiteral("list-style-type"))
    TryParseListStyleType(v, S.ListStyleType);
  else if (n == QStringLiteral("list-style"))
    TryParseListStyleShorthand(v, S.ListStyleType);
  else
    return false;
  return true;
}

} // namespace kivHtml
