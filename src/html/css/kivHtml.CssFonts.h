#pragma once
// Font values: sizes (keywords, lengths, the legacy sizes 1 to 7 of the font element), the
// font shorthand, family lists and line heights. Font sizes always stay within 1..144 px.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

float ParseCssFontSize(const QString &AValue, float AParentSize, float AFallback);
float LegacyFontSizeToPx(const QString &AValue, float ADefault);
bool IsCssFontSizeToken(const QString &AToken);
void ApplyCssFontShorthand(const QString &AValue, THtmlResolvedStyle &AStyle);
QString NormalizeCssFontFamilyList(const QString &AValue);
QString StripCssQuotes(const QString &AValue);
float ParseCssLineHeight(const QString &AValue, float AFallback, float AFontSize);
bool TryParseUnitlessLineHeight(const QString &AValue, float &AMultiplier);
inline float ClampCssFontSize(float ASize) { return ASize < 1 ? 1 : (ASize > 144 ? 144 : ASize); }

} // namespace kivHtml
