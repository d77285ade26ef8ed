#pragma once
// Flexible-box and grid values. Track lists and area strings are kept as trimmed text for the
// grid placement of the layout; only alignment keywords, gaps, grow/shrink/basis, order,
// auto-flow and line placement are parsed here.
#include <QString>

#include "html/css/kivHtml.ResolvedStyle.h"

namespace kivHtml {

THtmlFlexJustifyKind ParseCssJustifyValue(const QString &AValue, THtmlFlexJustifyKind ADefault);
THtmlFlexAlignItemsKind ParseCssAlignValue(const QString &AValue, THtmlFlexAlignItemsKind ADefault);
void SplitCssSlashPair(const QString &AValue, QString &AFirst, QString &ASecond);
void ApplyCssFlexFlow(const QString &AValue, THtmlResolvedStyle &AStyle);
void ApplyCssFlexBasis(const QString &AValue, THtmlResolvedStyle &AStyle);
void ApplyCssFlexShorthand(const QString &AValue, THtmlResolvedStyle &AStyle);
void ApplyCssGridAutoFlow(const QString &AValue, THtmlResolvedStyle &AStyle);
void ApplyCssGridTemplate(const QString &AValue, THtmlResolvedStyle &AStyle);
void ApplyCssGridArea(const QString &AValue, THtmlResolvedStyle &AStyle);
void ParseCssGridLinePlacement(const QString &AValue, int32_t &AStart, int32_t &AEnd, int32_t &ASpan, bool &AEndIsSpan);
void ParseCssGridLine(const QString &AValue, int32_t &ANumber, bool &AIsSpan);
bool IsCssGridAreaName(const QString &AValue);
QString StripCssQuotedStrings(const QString &AValue);

bool ApplyCssFlexGridProperty(const QString &AName, const QString &AValue, THtmlResolvedStyle &AStyle);

} // namespace kivHtml
