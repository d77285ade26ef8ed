#pragma once
// CSS colours (hexadecimal, rgb()/hsl(), named and system colours, the first colour of a linear
// gradient) and the background, object-position, box-shadow and border-colour values.
// Values arrive cleaned and with var() substituted unless a routine says otherwise. Nothing
// raises; unparsable values keep the field or give the stated default.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

class THtmlNode;

struct THtmlCssPositionComponent {
  bool Valid = false, CanBeX = false, CanBeY = false;
  THtmlBackgroundPositionKind Kind = THtmlBackgroundPositionKind::mbpAuto;
  bool IsPercent = false, IsPx = false;
  float Percent = 0, Px = 0;
};

struct THtmlCssBackgroundSizeComponent {
  bool Valid = false, IsAuto = false, IsPercent = false;
  float Percent = 0, Px = 0;
};

TAlphaColor ParseCssBackgroundColor(const QString &AValue, TAlphaColor ADefault);
bool TryParseCssColor(const QString &AValue, TAlphaColor &AColor);
bool TryParseCssColorOrCurrent(const QString &AValue, TAlphaColor ACurrent, TAlphaColor &AColor);
bool TryParseCssHexColor(const QString &AValue, TAlphaColor &AColor);
bool TryParseCssColorFunction(const QString &AValue, TAlphaColor &AColor);
bool TryParseCssNamedColor(const QString &AValue, TAlphaColor &AColor);
// The colour-name table (147 CSS Color 3 names plus "null"); -1 / false when absent.
int CssColorNameTableCount();
bool LookupCssColorName(const QString &ALowerName, TAlphaColor &AColor);
QString ExtractGradientColorText(const QString &AValue);
TAlphaColor ResolveCssBackgroundLayerColor(const QString &AValue, TAlphaColor ACurrent, TAlphaColor ADefault);
bool TryParseCssBorderColors(const QString &AValue, TAlphaColor ACurrent, TAlphaColor &ATop, TAlphaColor &ARight,
                             TAlphaColor &ABottom, TAlphaColor &ALeft);
bool TryFindCssColorInText(const QString &AValue, TAlphaColor ADefault, TAlphaColor &AColor);
bool HasVisibleCssBoxShadow(const QString &AValue);
bool TryParseLinearGradient(const QString &AValue, float &AAngle, THtmlLinearGradientStops &AStops);
bool TryParseGradientStop(const QString &AItem, TAlphaColor &AColor, float &AOffset, bool &AHasOffset);
float ParseGradientAngle(const QString &AItem);
QString ExtractCssUrl(const QString &AValue);
QString GetNodeBackgroundImageUrl(const THtmlNode *ANode);
THtmlBackgroundRepeatKind ParseCssBackgroundRepeat(const QString &AValue, THtmlBackgroundRepeatKind ADefault);
THtmlCssBackgroundSizeComponent ParseCssBackgroundSizeComponent(const QString &AToken);
void ApplyCssBackgroundSize(const QString &AValue, THtmlResolvedStyle &AStyle);
QString ExtractCssBackgroundSizePart(const QString &AValue);
THtmlCssPositionComponent ParseCssPositionComponent(const QString &AToken);
void ApplyCssBackgroundPosition(const QString &AValue, THtmlResolvedStyle &AStyle);
void ApplyCssObjectPosition(const QString &AValue, THtmlResolvedStyle &AStyle);

// The property handlers of this group; false when the name is none of theirs.
bool ApplyCssColorProperty(const QString &AName, const QString &AValue, THtmlResolvedStyle &AStyle);

} // namespace kivHtml
