#include "html/text/kivHtml.TextMeasure.h"

#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QCryptographicHash>

#include <algorithm>
#include <atomic>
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

// Nearest integer, ties to even, as a decimal text; values beyond 64 bits are clamped, NaN is 0.
QString TextMeasureRoundedText(double AValue)
{
  if (std::isnan(AValue))
    return QStringLiteral("0");
  double r = std::nearbyint(AValue);
  if (r > 9.0e18)
    r = 9.0e18;
  if (r < -9.0e18)
    r = -9.0e18;
  return QString::number(qint64(r));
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

float MeasureRawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float AFontSize)
{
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
  const QByteArray md5 = QCryptographicHash::hash(AText.toUtf8(), QCryptographicHash::Md5).toHex();
  return QString::fromLatin1(md5) + u'|' + TextMeasureRoundedText(AFirst) + u'|' +
         TextMeasureRoundedText(ASecond * 10.0) + u'|' + QString::number(AStyles) + u'|' + AFamily.toLower();
}

QString MakeTextWidthKey(const QString &AText, uint8_t AStyles, const QString &AFamily, float AFontSize,
                         float ALetterSpacing)
{
  return QStringLiteral("text-width|") + MakeTextMetricsBaseKey(AText, AStyles, AFamily, double(AFontSize), 0.0) +
         QStringLiteral("|ls=") + TextMeasureRoundedText(double(ALetterSpacing) * 100.0);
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
  const double emoji = std::isfinite(AFontSize) ? std::max(double(AFontSize), 1.0) : 1.0;
  double width = 0;
  int clusters = 0;
  QString run;
  QString cluster;
  int index = 1;
  while (index <= text.size()) {
    const int before = index;
    NextGraphemeCluster(text, index, cluster);
    if (cluster.isEmpty()) {
      cluster = text.mid(before - 1, 1);
      index = before + 1;
    }
    ++clusters;
    if (IsEmojiCluster(cluster)) {
      width += double(MeasureRawTextWidth(run, AStyles, AFontFamily, AFontSize));
      run.clear();
      width += emoji;
    } else {
      run += cluster;
    }
  }
  width += double(MeasureRawTextWidth(run, AStyles, AFontFamily, AFontSize));
  if (ALetterSpacing != 0 && std::isfinite(ALetterSpacing) && clusters > 1)
    width += double(ALetterSpacing) * double(clusters - 1);
  float result = float(width);
  if (!std::isfinite(result))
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

} // namespace kivHtml
