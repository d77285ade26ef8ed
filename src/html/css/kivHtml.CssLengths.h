#pragma once
// CSS text splitting, numbers, lengths, calc()/min()/max()/clamp(), percentages, var()
// substitution and the device size the media queries see.
//
// Everything here is a pure function of its arguments (the device size is an injected
// snapshot, see SetCssScreenSize). Nothing raises on bad input: each routine returns its
// fallback, 0, false or the empty text.
//
// Hostile style text: min()/max()/clamp() nested inside each other more than
// KCssMaxFunctionNesting deep give the fallback; var() substitution recurses at most
// KCssMaxVarDepth levels and makes at most KCssMaxVarReplacements replacements per call, and a
// substituted text stops growing at KCssMaxVarTextLength characters, so self-referencing or
// exploding custom properties stay cheap.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kivHtml {

struct THtmlResolvedStyle;

inline constexpr int KCssMaxFunctionNesting = 16;
inline constexpr int KCssMaxVarDepth = 8;
inline constexpr int KCssMaxVarReplacements = 256;
inline constexpr int KCssMaxVarTextLength = 65536;

// Text routines.
QString CleanCssValue(const QString &AText);
QStringList SplitCssDeclarations(const QString &AText);
QStringList SplitCssCommaList(const QString &AText);
QStringList SplitCssValueTokens(const QString &AText, bool ASlashAsToken);
// 1-based position of the first ',' outside parentheses; 0 when none.
int32_t FindTopLevelComma(const QString &AText);

// Numbers (invariant format: '.' is the decimal separator).
QString ExtractCssNumberText(const QString &AText);
float ParseCssFloat(const QString &ANumberText, float ADefault);
bool TryParseCssInvariantFloat(const QString &AText, float &AValue);
bool TryParseCssPlainNumber(const QString &AText, float &AValue);

// Lengths and percentages (CSS px).
float ResolveCssLength(const QString &AText, float AFallback, float APercentBase, float AEmBase);
float ResolveCssNumber(const QString &AText, float AFallback);
float ResolveCssLengthEm16(const QString &AText, float AFallback);
float ResolveCssPercent(const QString &AText);
float ResolveCssCalcLength(const QString &AText, float APercentBase, float AFallback);
float ResolveCssCalcPercent(const QString &AText);
bool ResolveCssCalcTerm(const QString &ATerm, float APercentBase, float &AValue);
bool ResolveCssMinMaxClampLength(const QString &AText, float &AValue, float AFallback, float APercentBase, float AEmBase);
bool ResolveCssMinMaxClampPercent(const QString &AText, float &AValue);

// Custom properties: the text with its var() references replaced from the style.
QString SubstituteCssVars(const QString &AText, const THtmlResolvedStyle &AStyle);

// Device size. Style sheets are parsed on worker threads, so nothing here asks the windowing
// system: the UI layer stores the primary screen's size at start and whenever it changes.
// Unknown (the default, and in tests) until then; a size not above 0 counts as unknown.
void SetCssScreenSize(float AWidth, float AHeight);
void ClearCssScreenSize();
bool TryGetScreenSize(float &AWidth, float &AHeight);
float CssDeviceWidth(float AGivenWidth);
float CssDeviceHeight(float AGivenHeight);

// Shared helpers for the value parsers.
bool IsCssBlank(QChar C);  // space, tab, CR, LF
// Text split at single spaces, empty pieces dropped.
QStringList SplitCssAtSpaces(const QString &AText);
// Reads an optionally signed decimal integer from the trimmed text; false when it is none.
bool TryParseCssInteger(const QString &AText, int32_t &AValue);

} // namespace kivHtml
