// libFuzzer target of the text unit: the input is split at the first 0x00 byte into a CSS family
// list and a text (both UTF-16 little-endian, so lone surrogates reach the code), the next bytes
// choose size, width, letter spacing, styles and direction. Everything goes through the shaping
// runs, their key, the token summary and every measuring routine under the fake measurer, with
// a map cache and without. Checked: every value finite and at least 0, the runs' texts joined
// give the stripped text, one prefix width per cluster, keys of 32 hex digits.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <QString>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "html/text/kivHtml.TextScripts.h"

using namespace kivHtml;

namespace {

void FuzzTextFail(int ALine)
{
  std::fprintf(stderr, "fuzz_html_text: check in line %d failed\n", ALine);
  std::abort();
}

#define FuzzTextCheck(ok) ((ok) ? (void)0 : FuzzTextFail(__LINE__))
#define FuzzTextValue(v) FuzzTextCheck(std::isfinite(v) && (v) >= 0)

float FuzzTextFloat(const uint8_t *&AData, size_t &ASize)
{
  if (ASize < 1)
    return 16;
  const uint8_t b = *AData++;
  --ASize;
  static const float specials[] = {0.0f, -1.0f, 1e9f, 1e30f, std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                   0.5f};
  if (b >= 0xF8)
    return specials[b - 0xF8];
  return float(b) / 4.0f;
}

QString FuzzTextUtf16(const uint8_t *AData, size_t ASize)
{
  QString s;
  s.reserve(qsizetype(ASize / 2));
  for (size_t i = 0; i + 1 < ASize; i += 2)
    s += QChar(char16_t(AData[i] | (AData[i + 1] << 8)));
  return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  // A machine with some Windows families, so that every fallback pass is reached.
  SetHtmlFontAvailabilityFunction([](const QString &AName) {
    const QString n = AName.toLower();
    return n == u"arial" || n == u"segoe ui" || n == u"segoe ui emoji" || n == u"tahoma" || n == u"calibri" ||
           n == u"leelawadee ui";
  });
  SetHtmlRawTextMeasurer(std::make_shared<THtmlFakeTextMeasurer>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize > 8192)
    return 0;
  const float size = FuzzTextFloat(AData, ASize);
  const float width = FuzzTextFloat(AData, ASize) * 4;
  const float spacing = FuzzTextFloat(AData, ASize) - 8;
  const uint8_t styles = ASize ? uint8_t(*AData & 15) : 0;
  const int direction = ASize ? int((*AData >> 4) % 3) : 0;
  if (ASize) {
    ++AData;
    --ASize;
  }
  const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(AData, 0, ASize));
  const size_t familyBytes = zero ? size_t(zero - AData) : 0;
  const QString families = FuzzTextUtf16(AData, familyBytes & ~size_t(1));
  const size_t textFrom = zero ? familyBytes + 1 : 0;
  const QString text = FuzzTextUtf16(AData + textFrom, ASize - textFrom);
  const QString stripped = StripIgnorableCodePoints(text);

  std::vector<THtmlTextShapingRun> runs;
  BuildTextShapingRuns(text, families, direction, runs);
  QString joined;
  int clusterSum = 0;
  for (const THtmlTextShapingRun &r : runs) {
    FuzzTextCheck(!r.Text.isEmpty() && r.ClusterCount >= 1);
    FuzzTextCheck(r.TextDirection == 1 || r.TextDirection == 2);
    joined += r.Text;
    clusterSum += r.ClusterCount;
  }
  FuzzTextCheck(joined == stripped);
  FuzzTextCheck(clusterSum == GraphemeClusterCount(stripped));
  FuzzTextCheck(MakeTextShapingRunsKey(runs, direction).size() == 32);
  bool complex = false;
  QString signature, family, primary;
  int count = -1;
  SummarizeTokenShaping(text, families, direction, complex, signature, count, family, primary);
  FuzzTextCheck(count == int(runs.size()) && signature.size() == 32 && !primary.isEmpty());
  (void)ResolveTextFontFamily(families, text);

  THtmlTextMeasureMapCache cache;
  for (IHtmlTextMeasureCache *c : {static_cast<IHtmlTextMeasureCache *>(nullptr), static_cast<IHtmlTextMeasureCache *>(&cache)}) {
    FuzzTextValue(MeasureHtmlTextWidth(c, text, styles, size, families, spacing));
    FuzzTextValue(MeasureHtmlTextHeight(c, text, styles, width, size, families));
    FuzzTextValue(MeasureShapedTextWidth(c, text, styles, direction, spacing, families, size));
    FuzzTextValue(MeasureLongestTokenWidth(c, text, styles, spacing, families, size));
    std::vector<float> widths;
    MeasureTextPrefixWidths(c, text, styles, widths, direction, spacing, families, size);
    FuzzTextCheck(widths.size() == (runs.empty() ? 0u : size_t(GraphemeClusterCount(stripped))));
    for (float w : widths)
      FuzzTextValue(w);
  }
  if (stripped.size() <= 256) {
    std::vector<float> fast, literal;
    MeasureTextPrefixWidths(nullptr, text, styles, fast, direction, spacing, families, size);
    MeasureTextPrefixWidthsLiteral(nullptr, text, styles, literal, direction, spacing, families, size);
    FuzzTextCheck(fast == literal);
  }
  for (const TEmojiTextRun &r : SplitEmojiTextRuns(stripped))
    FuzzTextCheck(!r.Text.isEmpty() && (r.Kind == TEmojiTextRunKind::etrText) == r.AssetKey.isEmpty());
  return 0;
}
