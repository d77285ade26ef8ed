/*
 * Reads colours and declarations straight out of inline style text with regular expressions,
 * without a CSS parser. One path finds a property's value in a style string and judges whether it
 * would show; the other turns a colour string into an opaque TAlphaColor, first reducing a linear
 * gradient to one of its colour tokens. Nothing is kept between calls, and a failed probe leaves
 * its output parameter empty or 0.
 */
#include "html/layout/kivHtml.LayoutStyleProbes.h"

#include <algorithm>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.RegEx.h"
#include "html/dom/kivHtml.TextUtils.h"

namespace kivHtml {

namespace {

// Every ASCII character other than a letter, digit or "_" gets a backslash: PCRE reads an escaped
// non-alphanumeric character as itself, so a property name can never change the pattern.
QString StyleProbesEscape(const QString &AText)
{
  QString out;
  out.reserve(AText.size() * 2);
  for (QChar c : AText) {
    const char16_t u = c.unicode();
    const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
                       u > 0x7F;
    if (!plain)
      out += QChar(u'\\');
    out += c;
  }
  return out;
}

// Six hexadecimal digits; anything else (a sign, a blank, another letter) reads as 0.
uint32_t StyleProbesHex(const QString &AText)
{
  uint32_t v = 0;
  for (QChar c : AText) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
      v = v * 16 + (u - u'0');
    else if (u >= u'a' && u <= u'f')
      v = v * 16 + (u - u'a' + 10);
    else
      return 0;
  }
  return v;
}

} // namespace

bool MatchStyleDeclaration(const QString &AStyleText, const QString &AProperty, QString &AValue)
{
  AValue.clear();
  const QString name = TrimAscii(AProperty);
  if (TrimAscii(QStringView(AStyleText)).isEmpty() || name.isEmpty())
    return false;
  // The name must follow the start of the text or a semicolon, so "color" does not match inside
  // "background-color". A value ends before its semicolon, which leaves that semicolon to open the
  // next match.
  const QList<TRegexMatch> matches =
      RegExMatches(AStyleText, QStringLiteral("(?i)(?:^|;)\\s*") + StyleProbesEscape(name) + QStringLiteral("\\s*:\\s*([^;]*)"));
  if (matches.isEmpty())
    return false;
  // The last declaration wins: "color:red;color:blue" gives "blue", and a blank last one gives
  // false.
  AValue = TrimAscii(matches.last().Captured(1));
  return !AValue.isEmpty();
}

bool DeclaresVisibleStyleValue(const THtmlNode *AElement, const QString &AProperty)
{
  if (!AElement || AElement->Kind != THtmlNodeKind::hnElement)
    return false;
  // The result can be ignored because a failed match leaves the value empty, which the return
  // below rejects.
  QString value;
  MatchStyleDeclaration(AElement->Attr(u"style"), AProperty, value);
  value = AsciiLower(TrimAscii(value));
  return !value.isEmpty() &&
         !FastMatchText(value, {u"initial", u"inherit", u"unset", u"revert", u"revert-layer", u"none", u"transparent"});
}

QString GetGradientFirstColor(const QString &AValue)
{
  const QString v = AsciiLower(TrimAscii(AValue));
  if (!v.startsWith(QLatin1String("linear-gradient")) || v.contains(QLatin1String("transparent")) ||
      RegExIsMatch(v, QStringLiteral("rgba\\s*\\([^)]*,\\s*0(?:\\.0+)?\\s*\\)")))
    return {};
  // Tokens are sought by notation, not position: hex first, then rgb() or rgba(), then the names
  // in table order.
  if (const TRegexMatch m = RegExMatch(v, QStringLiteral("#[0-9a-f]{3,8}")); m.Success())
    return m.Value();
  if (const TRegexMatch m = RegExMatch(v, QStringLiteral("rgba?\\s*\\([^)]+\\)")); m.Success())
    return m.Value();
  static const char *const names[] = {"white", "black", "red",    "green",  "blue", "gray", "grey",  "silver", "maroon",
                                      "navy",  "teal",  "purple", "orange", "yellow", "lime", "aqua", "fuchsia"};
  for (const char *n : names)
    if (v.contains(QLatin1String(n)))
      return QString::fromLatin1(n);
  return {};
}

bool ParseSimpleCssColor(const QString &AValue, TAlphaColor &AColor)
{
  AColor = 0;
  QString v = TrimAscii(AValue);
  if (v.isEmpty())
    return false;
  v = AsciiLower(v);
  if (v.startsWith(QLatin1String("linear-gradient"))) {
    // A token such as "white" or "rgba(0,0,0,0.5)" fits neither form below, so that gradient
    // yields false.
    v = GetGradientFirstColor(v);
    if (v.isEmpty())
      return false;
  }
  if (v.startsWith(QChar(u'#'))) {
    QString hex = v.mid(1);
    // Each short digit is doubled: "#fa0" becomes "ffaa00" and then 0xFFFFAA00.
    if (hex.size() == 3)
      hex = QString(hex[0]) + hex[0] + hex[1] + hex[1] + hex[2] + hex[2];
    else if (hex.size() != 6)
      return false;
    AColor = 0xFF000000u | TAlphaColor(StyleProbesHex(hex));
    return true;
  }
  const TRegexMatch m =
      RegExMatch(v, QStringLiteral("rgb\\s*\\(\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*\\)"));
  if (!m.Success())
    return false;
  // Three digits at most keep toInt in range; the clamp turns 300 into 255, so a channel cannot
  // spill into its neighbour.
  auto channel = [&](int AGroup) { return TAlphaColor(std::clamp(m.Captured(AGroup).toInt(), 0, 255)); };
  AColor = 0xFF000000u | (channel(1) << 16) | (channel(2) << 8) | channel(3);
  return true;
}

} // namespace kivHtml
