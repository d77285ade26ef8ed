/*
 * Turns font-related CSS text into pixel sizes, line heights and cleaned family lists.
 * ApplyCssFontShorthand ties the steps together: it looks for the size token, resolves it against
 * the size already in the style, derives the line height from the new size and hands the remaining
 * tokens on as the family. The parsing functions report unusable text through a fallback argument
 * or a false result, and the shorthand leaves the style untouched when it finds no size.
 */
#include "html/css/kivHtml.CssFonts.h"

#include "html/css/kivHtml.CssLengths.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"

namespace kivHtml {

float ParseCssFontSize(const QString &AValue, float AParentSize, float AFallback)
{
  const QString t = AsciiLower(TrimAscii(CleanCssValue(AValue)));
  if (t.isEmpty())
    return AFallback;
  // Percentages, em, "smaller" and "larger" are relative to the parent, so a positive size is
  // needed here; 16 is the last resort.
  float parent = AParentSize;
  if (parent <= 0)
    parent = AFallback > 0 ? AFallback : 16;
  static const struct {
    const char16_t *Name;
    float Size;
  } KKeywords[] = {{u"xx-small", 9}, {u"x-small", 10}, {u"small", 13},    {u"medium", 16},
                   {u"large", 18},   {u"x-large", 24}, {u"xx-large", 32}, {u"xxx-large", 48}};
  for (const auto &k : KKeywords)
    if (QStringView(k.Name) == QStringView(t))
      return k.Size;
  if (t == QStringLiteral("smaller"))
    return qMax(parent * 0.85f, 1.0f);
  if (t == QStringLiteral("larger"))
    return parent * 1.2f;
  // The parent serves as both percent base and em base: with a parent of 20, "150%" and "1.5em"
  // both give 30. The result is not clamped here.
  return ResolveCssLength(t, AFallback, parent, parent);
}

float LegacyFontSizeToPx(const QString &AValue, float ADefault)
{
  int32_t n = 0;
  // A failed parse counts as 0, which lies outside 1 to 7 and so selects ADefault; "3" picks
  // KSizes[2], 16 px.
  if (!TryParseCssInteger(AValue, n))
    n = 0;
  static const float KSizes[] = {10, 13, 16, 18, 24, 32, 48};
  return n >= 1 && n <= 7 ? KSizes[n - 1] : ADefault;
}

bool IsCssFontSizeToken(const QString &AToken)
{
  QString t = AsciiLower(TrimAscii(AToken));
  const qsizetype sl = t.indexOf(u'/');
  if (sl >= 0)
    t = t.left(sl);
  if (FastMatchText(t, {u"xx-small", u"x-small", u"small", u"medium", u"large", u"x-large", u"xx-large", u"xxx-large",
                        u"smaller", u"larger"}))
    return true;
  if (t.startsWith(u"calc(") || t.startsWith(u"min(") || t.startsWith(u"max(") || t.startsWith(u"clamp("))
    return true;
  // A unit or % is required, so the weight in "700 16px Arial" is not taken for the size.
  return RegExIsMatch(t, QStringLiteral(R"((?i)^[-+]?(?:\d+(?:[.,]\d+)?|[.,]\d+)(?:px|pt|pc|em|rem|ex|ch|in|cm|mm|%)$)"));
}

void ApplyCssFontShorthand(const QString &AValue, THtmlResolvedStyle &S)
{
  const QStringList toks = SplitCssValueTokens(AValue, true);
  if (toks.isEmpty())
    return;
  int sizeIdx = -1;
  QString sizeText, lineText;
  bool inlineSlash = false;
  for (int i = 0; i < toks.size(); ++i) {
    const QString t = AsciiLower(toks[i]);
    const qsizetype sl = t.indexOf(u'/');
    // The fallback of 0 makes a size that cannot be resolved fail the test, and the search moves
    // on.
    if (sl >= 0 && IsCssFontSizeToken(t) && ParseCssFontSize(t.left(sl), S.FontSize, 0) > 0) {
      sizeIdx = i;
      sizeText = t.left(sl);
      lineText = t.mid(sl + 1);
      inlineSlash = true;
      break;
    }
    if (IsCssFontSizeToken(t) && ParseCssFontSize(t, S.FontSize, 0) > 0) {
      sizeIdx = i;
      sizeText = t;
      if (i + 2 < toks.size() && toks[i + 1] == QStringLiteral("/"))
        lineText = toks[i + 2];
      break;
    }
  }
  if (sizeIdx < 0)
    return;
  for (int i = 0; i < sizeIdx; ++i) {
    const QString t = AsciiLower(toks[i]);
    int32_t w = 0;
    if (t == QStringLiteral("italic") || t == QStringLiteral("oblique"))
      S.Italic = true;
    else if (t == QStringLiteral("bold") || t == QStringLiteral("bolder") || (TryParseCssInteger(t, w) && w >= 600))
      S.Bold = true;
  }
  // The size must be stored before the line height is computed: with 20 in the style, "150%/1.5"
  // gives a size of 30 and then a line height of 45.
  S.FontSize = ClampCssFontSize(ParseCssFontSize(sizeText, S.FontSize, S.FontSize));
  if (!lineText.isEmpty() && !SameTextAscii(CleanCssValue(lineText), u"normal")) {
    S.LineHeight = ParseCssLineHeight(lineText, S.LineHeight, S.FontSize);
    S.LineHeightIsUnitless = TryParseUnitlessLineHeight(lineText, S.LineHeightMultiplier);
  } else {
    S.LineHeight = 0;
    S.LineHeightIsUnitless = false;
    S.LineHeightMultiplier = 0;
  }
  // A size token that carries its own "/line-height" (only possible inside parentheses) starts
  // the family right after it.
  int fam = sizeIdx + 1;
  // Skips the slash and the line height: for "16px / 1.5 Arial" the family index moves from 1 to
  // 3.
  if (!inlineSlash && fam < toks.size() && toks[fam] == QStringLiteral("/"))
    fam += 2;
  QStringList family;
  for (int i = fam; i < toks.size(); ++i)
    if (toks[i] != QStringLiteral("/"))
      family.append(toks[i]);
  // Joining with blanks restores names of several words, which the tokenizer had split, before the
  // list is cut at commas.
  if (!family.isEmpty())
    S.FontFamily = NormalizeCssFontFamilyList(family.join(u' '));
}

QString StripCssQuotes(const QString &AValue)
{
  QString t = TrimAscii(AValue);
  if (t.size() > 1 && (t[0] == u'\'' || t[0] == u'"') && t.back() == t[0])
    t = TrimAscii(t.mid(1, t.size() - 2));
  return t;
}

// Drops quotes, empty entries and repeats that differ only in ASCII case, keeping the first
// spelling: Arial, "arial", serif becomes Arial, serif.
QString NormalizeCssFontFamilyList(const QString &AValue)
{
  const QString t = TrimAscii(AValue);
  if (t.isEmpty())
    return QString();
  QStringList out;
  for (const QString &piece : t.split(u',')) {
    const QString p = StripCssQuotes(piece);
    if (p.isEmpty())
      continue;
    bool dup = false;
    for (const QString &o : out)
      if (SameTextAscii(o, p)) {
        dup = true;
        break;
      }
    if (!dup)
      out.append(p);
  }
  return out.isEmpty() ? StripCssQuotes(t) : out.join(QStringLiteral(", "));
}

float ParseCssLineHeight(const QString &AValue, float AFallback, float AFontSize)
{
  const QString t = AsciiLower(CleanCssValue(AValue));
  if (t.isEmpty() || t == QStringLiteral("normal"))
    return AFallback;
  const QString num = ExtractCssNumberText(t);
  if (num.isEmpty())
    return AFallback;
  const long double v = ParseCssFloat(num, AFallback);
  if (t.contains(u'%'))
    return AFontSize > 0 ? float(AFontSize * v / 100.0L) : AFallback;
  // Must come before the "em" test, since "1.5rem" also ends with "em".
  if (t.endsWith(u"rem"))
    return float(v * 16);
  if (t.endsWith(u"em"))
    return AFontSize > 0 ? float(AFontSize * v) : AFallback;
  if (t.endsWith(u"px"))
    return float(v);
  if (t.endsWith(u"pt"))
    return float(v * 4.0L / 3.0L);
  if (t.endsWith(u"pc"))
    return float(v * 16);
  if (t.endsWith(u"in"))
    return float(v * 96);
  if (t.endsWith(u"cm"))
    return float(v * 96.0L / 2.54L);
  if (t.endsWith(u"mm"))
    return float(v * 9.6L / 2.54L);
  // A bare number up to 10 is a multiplier, a larger one is pixels: at font size 20, "1.2" gives
  // 24 and "30" gives 30.
  if (v > 0 && v <= 10 && AFontSize > 0)
    return float(AFontSize * v);
  return float(v);
}

bool TryParseUnitlessLineHeight(const QString &AValue, float &AMultiplier)
{
  AMultiplier = 0;
  const QString t = AsciiLower(CleanCssValue(AValue));
  const QString num = ExtractCssNumberText(t);
  // The extracted number equals the whole text only if nothing follows it, so "1.5em" is refused
  // here.
  if (num.isEmpty() || num != t)
    return false;
  const float v = ParseCssFloat(num, 0);
  if (!(v > 0 && v <= 10))
    return false;
  AMultiplier = v;
  return true;
}

} // namespace kivHtml
