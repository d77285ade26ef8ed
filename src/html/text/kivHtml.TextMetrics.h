#pragma once
// Heights, shaped widths, caret positions and the widest word of a text, built on the width seam
// of kivHtml.TextMeasure, the shaping runs of kivHtml.TextScripts and the family fallback of
// kivHtml.FontFallback. Values are CSS pixels, never negative, never NaN.
#include "html/text/kivHtml.TextMeasure.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

namespace kivHtml {

struct THtmlTextShapingRun;

// The single points every measuring and drawing routine passes a size and a family through.
// They stay identities; the clamp below is what keeps mail sizes sane.
inline float NormalizeFontSizePx(float ASize) { return ASize; }
inline QString CanonicalFontFamily(const QString &AFamily) { return AFamily; }

// Font sizes from mail CSS before they reach a text layout: 0..10000 px, non-finite gives 0
// (a 10^9 px font would make the layout build huge glyph caches).
constexpr float KHtmlMaxFontSizePx = 10000.0f;
float HtmlClampFontSizePx(float ASize);
// A wrapped height never exceeds this (the layout's height limit).
constexpr float KHtmlMaxTextHeightPx = 10000.0f;
// Heights wrap at least at this width.
constexpr float KHtmlMinWrapWidthPx = 40.0f;

// "text-height|" + base key (First = width, Second = font size) + "|dir=" + direction.
QString MakeTextHeightKey(const QString &AText, uint8_t AStyles, const QString &AFamily, float AWidth,
                          float AFontSize, int ADirection);

// Height of the text wrapped at max(AWidth, 40), through the raw measurer, no cache; the family
// is resolved for the text first (AResolveFamily) or used as given.
float MeasureRawTextHeight(const QString &AText, uint8_t AStyles, const QString &AFamily, float AFontSize,
                           float AWidth, bool AResolveFamily = true);

float MeasureHtmlTextHeight(IHtmlTextMeasureCache *ACache, const QString &AText, uint8_t AStyles, float AWidth,
                            float AFontSize, const QString &AFontFamily);
// Width measured run by run over the text's shaping runs; ADirection 0 detects.
float MeasureShapedTextWidth(IHtmlTextMeasureCache *ACache, const QString &AText, uint8_t AStyles, int ADirection,
                             float ALetterSpacing, const QString &AFontFamily, float AFontSize);
// The same over runs the caller built already: ARuns must be BuildTextShapingRuns(AText,
// AFontFamily, ADirection) of the same direction (a token's shaping summary made them).
float MeasureShapedTextWidthOfRuns(IHtmlTextMeasureCache *ACache, const QString &AText,
                                   const std::vector<THtmlTextShapingRun> &ARuns, uint8_t AStyles,
                                   float ALetterSpacing, const QString &AFontFamily, float AFontSize);
// One width per grapheme cluster of the stripped text: the width up to and including it. Each
// text stretch of a run is laid out once (the raw measurer's prefix widths); the results equal
// one width measurement per prefix. Prefix widths are not stored in the cache.
void MeasureTextPrefixWidths(IHtmlTextMeasureCache *ACache, const QString &AText, uint8_t AStyles,
                             std::vector<float> &AWidths, int ADirection, float ALetterSpacing,
                             const QString &AFontFamily, float AFontSize);
// The same by one MeasureHtmlTextWidth per prefix (quadratic); the reference of the fast form.
void MeasureTextPrefixWidthsLiteral(IHtmlTextMeasureCache *ACache, const QString &AText, uint8_t AStyles,
                                    std::vector<float> &AWidths, int ADirection, float ALetterSpacing,
                                    const QString &AFontFamily, float AFontSize);
// Width of the widest word; a word ends at blanks and after "#", "&", "-", "/", "=", "?" and "\".
float MeasureLongestTokenWidth(IHtmlTextMeasureCache *ACache, const QString &AText, uint8_t AStyles,
                               float ALetterSpacing, const QString &AFontFamily, float AFontSize);

// A thread-safe map cache for tests and tools (no eviction).
class THtmlTextMeasureMapCache final : public IHtmlTextMeasureCache {
public:
  bool TryGetValue(const QString &AKey, float &AValue) override;
  void StoreValue(const QString &AKey, float AValue) override;
  int Count() const;
  void Clear();

private:
  mutable std::mutex FLock;
  QHash<QString, float> FValues;
};

} // namespace kivHtml
