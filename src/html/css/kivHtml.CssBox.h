#pragma once
// Box values (margins, paddings, borders, sizes, aspect ratio, radius, text indent, offsets of
// positioned boxes), visual effects (transform, transform-origin, filter, clip-path inset) and
// list markers. Values arrive cleaned and with var() substituted; nothing raises.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

void ApplyCssMarginShorthand(const QString &AValue, THtmlResolvedStyle &AStyle);
void ParseCssMarginSide(const QString &AValue, bool &AAuto, float &APx);
void ApplyCssPaddingShorthand(const QString &AValue, THtmlResolvedStyle &AStyle);
void ParseCssPaddingSide(const QString &AValue, float &APx, float &APercent);
void ApplyCssInset(const QString &AValue, THtmlResolvedStyle &AStyle);
void ParseCssInsetSide(const QString &AValue, bool &AHas, float &APx);
void SplitCssPair(const QString &AValue, QString &AFirst, QString &ASecond);
bool TryParseCssBorderWidth(const QString &AValue, float &AWidth, float ADefault);
bool TryParseCssIntrinsicSize(const QString &AValue, THtmlIntrinsicSizeSpec &ASpec, float APercentBase);
void ClearIntrinsicSizeSpec(THtmlIntrinsicSizeSpec &ASpec);
bool TryParseCssAspectRatio(const QString &AValue, float &AWidth, float &AHeight);
bool ParseCssTransform(const QString &AValue, float &ATranslateX, float &ATranslateY, float &AScaleX, float &AScaleY,
                       float &ARotation, float &ASkewX, float &ASkewY);
float ParseCssAngleDeg(const QString &AValue, float AFallback);
bool ParseCssTransformOrigin(const QString &AValue, float &AX, float &AY, bool &AXIsPercent, bool &AYIsPercent);
bool ParseCssTransformOriginComponent(const QString &AValue, bool AIsXAxis, float &AResult, bool &AIsPercent);
bool ParseCssFilter(const QString &AValue, float &ABlur, float &ABrightness, float &AGrayscale);
bool ParseCssClipPathInset(const QString &AValue, float &ATop, float &ARight, float &ABottom, float &ALeft,
                           bool &ATopIsPercent, bool &ARightIsPercent, bool &ABottomIsPercent, bool &ALeftIsPercent);
bool ParseCssInsetComponent(const QString &AValue, float &AResult, bool &AIsPercent);
bool TryParseListStyleType(const QString &AValue, THtmlListStyleType &AKind);
bool TryParseListStyleShorthand(const QString &AValue, THtmlListStyleType &AKind);

// The property handlers of this group; false when the name is none of theirs. The bases are
// already resolved by the applier.
bool ApplyCssBoxProperty(const QString &AName, const QString &AValue, THtmlResolvedStyle &AStyle, float AWidthBase,
                         float AHeightBase);

} // namespace kivHtml
