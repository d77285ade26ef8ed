/*
 * Answers media queries for scripts and fills the default preparation options; the two jobs share
 * no state. EvaluateScriptMediaQuery splits a query list at its commas, strips the leading
 * keywords of each part and hands the text of each parenthesised feature to
 * ScriptMediaFeatureMatches. That reads lengths through ParseMediaLengthPx and compares them in
 * ScriptMediaRangeMatches. Everything works on lowercased, trimmed text, and a feature that cannot
 * be read counts as not matching.
 */
#include "uHtmlViewerJavaScriptEngine.h"

#include <cmath>

#include "html/dom/kivHtml.RegEx.h"
#include "html/script/kivHtml.ScriptValues.h"

namespace kivHtml {

namespace {

constexpr float KSimulatedScreenWidth = 1024.0f;
constexpr float KSimulatedScreenHeight = 768.0f;

const QString KMediaLengthPattern = QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)\\s*(px)?$");
const QString KMediaFeaturePattern = QStringLiteral("\\(([^)]+)\\)");

// One range feature (min-/max-/exact) against one screen dimension; the tolerances absorb the
// rounding of single-precision widths.
bool ScriptMediaRangeMatches(const QString &APrefix, double ASize, float AValue)
{
  if (APrefix == u"min-")
    return ASize >= double(AValue) - 0.01;
  if (APrefix == u"max-")
    return ASize <= double(AValue) + 0.01;
  // An exact size matches within half a pixel: a width of 1024.4 satisfies "width: 1024px", 1024.6
  // does not.
  return std::fabs(ASize - double(AValue)) <= 0.5;
}

bool ScriptMediaFeatureMatches(const QString &AFeature, float AWidth, float AHeight)
{
  QString name;
  QString value;
  const int colon = AFeature.indexOf(u':');
  if (colon >= 0) {
    name = AFeature.left(colon).toLower().trimmed();
    value = AFeature.mid(colon + 1).toLower().trimmed();
  } else
    name = AFeature.toLower().trimmed();
  for (const auto &[dimension, size] : {std::pair{QStringLiteral("width"), AWidth}, {QStringLiteral("height"), AHeight}})
    for (const QString &prefix : {QStringLiteral("min-"), QStringLiteral("max-"), QString()})
      if (name == prefix + dimension) {
        float length = 0;
        // A bare "(width)" has an empty value, which is no length, so it does not match.
        if (!ParseMediaLengthPx(value, length))
          return false;
        return ScriptMediaRangeMatches(prefix, double(size), length);
      }
  if (name == u"orientation") {
    // The two tolerances complement each other: a square screen is landscape, and portrait needs a
    // height more than 0.01 above the width.
    if (value == u"landscape")
      return double(AWidth) >= double(AHeight) - 0.01;
    if (value == u"portrait")
      return double(AHeight) > double(AWidth) + 0.01;
  }
  return false;
}

} // namespace

void InitHtmlViewerPrepareOptions(THtmlViewerPrepareOptions &AOptions, float AViewportWidth)
{
  AOptions = THtmlViewerPrepareOptions();
  AOptions.ContentProfile = THtmlViewerContentProfile::hvcpEmail;
  AOptions.ViewportWidth = AViewportWidth;
  AOptions.ViewportHeight = 1600.0f;
  AOptions.EnableJavaScriptEngine = false;
  AOptions.JavaScriptEngine = THtmlViewerJavaScriptEngine::hjseInternal;
  AOptions.JavaScriptDelayMs = 1200;
}

bool ParseMediaLengthPx(const QString &AText, float &AValue)
{
  AValue = 0;
  const TRegexMatch m = RegExMatch(AText.toLower().trimmed(), KMediaLengthPattern);
  if (!m.Success())
    return false;
  QString digits = m.Captured(1);
  digits.replace(u',', u'.');
  double number = 0;
  if (!TryScriptDecimalToNumber(digits, number))
    number = 0;
  AValue = float(number);
  return AValue > 0;
}

bool EvaluateScriptMediaQuery(const QString &AQuery, float AViewportWidth)
{
  const float width = AViewportWidth > 0 ? AViewportWidth : KSimulatedScreenWidth;
  const float height = KSimulatedScreenHeight;
  for (const QString &rawPart : AQuery.split(u',')) {
    QString part = rawPart.toLower().trimmed();
    // Empty parts are skipped, so an empty query ends in false.
    if (part.isEmpty())
      continue;
    bool negated = false;
    if (part.startsWith(u"not ")) {
      negated = true;
      part = part.mid(4).trimmed();
    }
    if (part.startsWith(u"only "))
      part = part.mid(5).trimmed();
    if (part.startsWith(u"screen"))
      part = part.mid(6).trimmed();
    if (part.startsWith(u"and"))
      part = part.mid(3).trimmed();
    // Features are joined by "and"; a part without one stays true, so "screen" matches and "not
    // screen" does not.
    bool truth = true;
    for (const TRegexMatch &feature : RegExMatches(part, KMediaFeaturePattern)) {
      if (!truth)
        break;
      truth = ScriptMediaFeatureMatches(feature.Captured(1), width, height);
    }
    // Negates the whole part, after its features are combined: at width 1024, "not screen and
    // (max-width: 600px)" goes from false to true.
    if (negated)
      truth = !truth;
    if (truth)
      return true;
  }
  return false;
}

} // namespace kivHtml
