#include "html/text/kivHtml.TextMeasure.h"

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "html/text/kivHtml.TextScripts.h"

#include <QCryptographicHash>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <mutex>
#include <utility>

namespace kivHtml {

namespace {

struct TTextMeasurerSlot {
  std::mutex Lock;
  std::shared_ptr<IHtmlRawTextMeasurer> Measurer;
};

TTextMeasurerSlot &TextMeasurerSlot()
{
  static TTextMeasurerSlot slot;
  return slot;
}

std::atomic<bool> GTextMeasureFallbackLogged{false};

float TextMeasureFinite(float AValue)
{
  return std::isfinite(AValue) && AValue > 0 ? AValue : 0.0f;
}

// Nearest integer, ties to even (the default rounding mode), as decimal digits; values beyond 64
// bits are clamped, NaN is 0.
void TextMeasureAppendRounded(QString &AKey, double AValue)
{
  double r = std::isnan(AValue) ? 0.0 : std::nearbyint(AValue);
  r = std::clamp(r, -9.0e18, 9.0e18);
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, qint64(r)).ptr;
  AKey += QLatin1StringView(buffer, end - buffer);
}

void TextMeasureAppendBaseKey(QString &AKey, const QString &AText, uint8_t AStyles, const QString &AFamily, double AFirst,
                              double ASecond)
{
  AppendHtmlMd5Hex(AKey, AText);
  AKey += u'|';
  TextMeasureAppendRounded(AKey, AFirst);
  AKey += u'|';
  TextMeasureAppendRounded(AKey, ASecond * 10.0);
  AKey += u'|';
  TextMeasureAppendRounded(AKey, double(AStyles));
  AKey += u'|';
  AKey += AFamily.toLower();
}

bool TextMeasureDecode(const QString &AText, qsizetype &AAt, char32_t &ACp)
{
  const char16_t c = AText[AAt].unicode();
  if (QChar::isHighSurrogate(c) && AAt + 1 < AText.size() && QChar::isLowSurrogate(AText[AAt + 1].unicode())) {
    ACp = QChar::surrogateToUcs4(c, AText[AAt + 1].unicode());
    AAt += 2;
    return true;
  }
  ACp = c;
  ++AAt;
  return true;
}

} // namespace

float THtmlFakeTextMeasurer::RawTextWidth(const QString &AText, uint8_t AStyles, const QString &, float ASizePx)
{
  const double factor = (AStyles & 1) ? 0.55 : 0.5;
  return float(double(GraphemeClusterCount(AText)) * factor * double(ASizePx));
}

std::shared_ptr<IHtmlRawTextMeasurer> SetHtmlRawTextMeasurer(std::shared_ptr<IHtmlRawTextMeasurer> AMeasurer)
{
  TTextMeasurerSlot &slot = TextMeasurerSlot();
  std::lock_guard<std::mutex> guard(slot.Lock);
  std::swap(slot.Measurer, AMeasurer);
  // Each period without a measurer says so once.
  if (!slot.Measurer)
    GTextMeasureFallbackLogged.store(false);
  return AMeasurer;
}

std::shared_ptr<IHtmlRawTextMeasurer> HtmlRawTextMeasurer()
{
  TTextMeasurerSlot &slot = TextMeasurerSlot();
  std::lock_guard<std::mutex> guard(slot.Lock);
  return slot.Measurer;
}

void THtmlFakeTextMeasurer::RawPrefixWidths(const QString &AText, uint8_t AStyles, const QString &, float ASizePx,
                                            int, std::vector<float> &AWidths)
{
  const double factor = (AStyles & 1) ? 0.55 : 0.5;
  const int count = GraphemeClusterCount(AText);
  AWidths.clear();
  AWidths.reserve(size_t(count));
  for (int k = 1; k <= count; ++k)
    AWidths.push_back(float(double(k) * factor * double(ASizePx)));
}

float MeasureRawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float AFontSize)
{
  if (AText.isEmpty())
    return 0;
  return MeasureRawTextWidthResolved(AText, AStyles, ResolveTextFontFamily(AFamily, AText), AFontSize);
}

float MeasureRawTextWidthResolved(const QString &AText, uint8_t AStyles, const QString &AFamily, float AFontSize)
{
  AFontSize = HtmlClampFontSizePx(AFontSize);
  if (AText.isEmpty())
    return 0;
  const std::shared_ptr<IHtmlRawTextMeasurer> measurer = HtmlRawTextMeasurer();
  if (measurer)
    return TextMeasureFinite(measurer->RawTextWidth(AText, AStyles, AFamily, AFontSize));
  if (!GTextMeasureFallbackLogged.exchange(true))
    MailComponentLog(QStringLiteral("MAILHTML"),
                     QStringLiteral("text-measure no measurer installed, widths follow the estimate rule"));
  THtmlFakeTextMeasurer fake;
  return TextMeasureFinite(fake.RawTextWidth(AText, AStyles, AFamily, AFontSize));
}

QString MakeTextMetricsBaseKey(const QString &AText, uint8_t AStyles, const QString &AFamily, double AFirst,
                               double ASecond)
{
  QString key;
  key.reserve(48 + AFamily.size());
  TextMeasureAppendBaseKey(key, AText, AStyles, AFamily, AFirst, ASecond);
  return key;
}

QString MakeTextWidthKey(const QString &AText, uint8_t AStyles, const QString &AFamily, float AFontSize,
                         float ALetterSpacing)
{
  QString key;
  key.reserve(80 + AFamily.size());
  key += QLatin1StringView("text-width|");
  TextMeasureAppendBaseKey(key, AText, AStyles, AFamily, double(AFontSize), 0.0);
  key += QLatin1StringView("|ls=");
  TextMeasureAppendRounded(key, double(ALetterSpacing) * 100.0);
  return key;
}

float MeasureHtmlTextWidth(IHtmlTextMeasureCache *ACache, const QString &AText, uint8_t AStyles, float AFontSize,
                           const QString &AFontFamily, float ALetterSpacing)
{
  const QString text = StripIgnorableCodePoints(AText);
  if (text.isEmpty())
    return 0;
  QString key;
  if (ACache) {
    key = MakeTextWidthKey(text, AStyles, AFontFamily, AFontSize, ALetterSpacing);
    float cached = 0;
    if (ACache->TryGetValue(key, cached))
      return cached;
  }
  // Clusters in order: an emoji cluster stands alone and is as wide as the font size (at least
  // 1); the clusters between emoji form one text run for the raw measurer.
  const double emoji = double(EmojiScaleAtLeastOne(HtmlClampFontSizePx(AFontSize)));
  double width = 0;
  int clusters = 0;
  // The text run is a stretch of the text between emoji: copied only when it is measured.
  qsizetype runFrom = 0;
  qsizetype runLength = 0;
  int index = 1;
  while (index <= text.size()) {
    const int before = index;
    bool isEmoji;
    if (IsSingleUnitClusterAt(text, index - 1)) {
      isEmoji = IsSimpleUnitEmoji(text[index - 1].unicode());
      ++index;
    } else {
      index += std::max(GraphemeClusterLengthAt(text, index), 1);
      isEmoji = IsEmojiCluster(QStringView(text).mid(before - 1, index - before));
    }
    ++clusters;
    if (isEmoji) {
      if (runLength > 0)
        width += double(MeasureRawTextWidth(runLength == text.size() ? text : text.mid(runFrom, runLength), AStyles,
                                            AFontFamily, AFontSize));
      runFrom = index - 1;
      runLength = 0;
      width += emoji;
    } else {
      runLength += index - before;
    }
  }
  if (runLength > 0)
    width += double(MeasureRawTextWidth(runLength == text.size() ? text : text.mid(runFrom, runLength), AStyles,
                                        AFontFamily, AFontSize));
  if (ALetterSpacing != 0 && std::isfinite(ALetterSpacing) && clusters > 1)
    width += double(ALetterSpacing) * double(clusters - 1);
  // A negative letter spacing may not make a text narrower than nothing.
  float result = float(width);
  if (!std::isfinite(result) || result < 0)
    result = 0;
  if (ACache)
    ACache->StoreValue(key, result);
  return result;
}

bool IsIgnorableCodePoint(char32_t ACodePoint)
{
  return ACodePoint == 0x061C || ACodePoint == 0x200E || ACodePoint == 0x200F ||
         (ACodePoint >= 0x202A && ACodePoint <= 0x202E) || (ACodePoint >= 0x2066 && ACodePoint <= 0x2069);
}

QString StripIgnorableCodePoints(const QString &AText)
{
  qsizetype i = 0;
  for (; i < AText.size(); ++i)
    if (IsIgnorableCodePoint(AText[i].unicode()))
      break;
  if (i == AText.size())
    return AText;
  QString result;
  result.reserve(AText.size());
  qsizetype at = 0;
  while (at < AText.size()) {
    const qsizetype from = at;
    char32_t cp = 0;
    TextMeasureDecode(AText, at, cp);
    if (!IsIgnorableCodePoint(cp))
      result += QStringView(AText).mid(from, at - from);
  }
  return result;
}

bool IsOnlyIgnorableCodePoints(const QString &AText)
{
  if (AText.isEmpty())
    return false;
  qsizetype at = 0;
  while (at < AText.size()) {
    char32_t cp = 0;
    TextMeasureDecode(AText, at, cp);
    if (!IsIgnorableCodePoint(cp))
      return false;
  }
  return true;
}

void AppendHtmlMd5Hex(QString &AKey, const QString &AText)
{
  thread_local QCryptographicHash md5(QCryptographicHash::Md5);
  md5.reset();
  char ascii[256];
  bool isAscii = AText.size() <= qsizetype(sizeof ascii);
  for (qsizetype i = 0; isAscii && i < AText.size(); ++i) {
    const char16_t c = AText[i].unicode();
    if (c >= 0x80)
      isAscii = false;
    else
      ascii[i] = char(c);
  }
  if (isAscii)
    md5.addData(QByteArrayView(ascii, AText.size()));
  else
    md5.addData(AText.toUtf8());
  static const char digits[] = "0123456789abcdef";
  char hex[32];
  const QByteArrayView sum = md5.resultView();
  for (qsizetype i = 0; i < 16 && i < sum.size(); ++i) {
    hex[2 * i] = digits[(uchar(sum[i]) >> 4) & 15];
    hex[2 * i + 1] = digits[uchar(sum[i]) & 15];
  }
  AKey += QLatin1StringView(hex, 32);
}

QString HtmlMd5Hex(const QString &AText)
{
  QString hex;
  hex.reserve(32);
  AppendHtmlMd5Hex(hex, AText);
  return hex;
}

} // namespace kivHtml
