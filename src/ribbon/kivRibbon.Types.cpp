#include "ribbon/kivRibbon.Types.h"

#include "platform/fonts/FontAliases.h"
#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kivRibbon {

namespace {

constexpr int kMetricCacheLimit = 19999;  // more than this many entries: cleared by the next store
constexpr int kLayoutCacheLimit = 4000;   // this many or more: cleared before the next add
const QChar kSep(u'\x01');

// Laid-out text of one cache entry. Only its position changes between uses.
struct TRibbonTextLayout {
  QTextLayout Layout;
  QPointF TopLeft;
  QSizeF MaxSize;
  float Opacity = 1;
  bool SingleLine = true;
  TKivTextAlign VTextAlign = TKivTextAlign::Leading;
  qreal TextWidth = 0;
  qreal TextHeight = 0;
};

class TQtRibbonTextMeasurer final : public TKivRibbonTextMeasurer {
public:
  // Looked up in the font alias table once: every measurement asks for it.
  TQtRibbonTextMeasurer() : FFont(DefaultRibbonFont()) {}
  QFont Font() const override { return FFont; }
  float TextWidth(const QFont &AFont, const QString &AText) const override
  {
    const QFontMetricsF fm(AFont);
    qreal w = 0;
    for (const QString &line : AText.split(QLatin1Char('\n')))
      w = std::max(w, fm.horizontalAdvance(line));
    return float(w);
  }
  float TextHeight(const QFont &AFont, const QString &AText) const override
  {
    const QFontMetricsF fm(AFont);
    return float(fm.height() + AText.count(QLatin1Char('\n')) * fm.lineSpacing());
  }

private:
  QFont FFont;
};

std::unique_ptr<QHash<QString, float>> GMetrics;
std::unique_ptr<std::unordered_map<QString, std::unique_ptr<TRibbonTextLayout>>> GLayouts;
std::unique_ptr<TKivRibbonTextMeasurer> GMeasurer;
bool GMeasurerSet = false;  // an explicit measurer (or its removal) replaces the default
bool GPostRoutine = false;
unsigned GMeasurerGeneration = 1;

// Fonts and layouts must go before the application object does.
void EnsurePostRoutine()
{
  if (!GPostRoutine && QCoreApplication::instance()) {
    qAddPostRoutine(FinalizeKivRibbonTypes);
    GPostRoutine = true;
  }
}

qreal FontSizeOf(const QFont &AFont)
{
  return AFont.pixelSize() > 0 ? qreal(AFont.pixelSize()) : AFont.pointSizeF();
}

QString SizeText(double ASize)
{
  // Whole sizes, nearly all of them, are written as FloatToStr writes them, without its cost.
  if (std::fabs(ASize) < 1e15 && ASize == std::trunc(ASize))
    return QString::number(int64_t(ASize));
  return FloatToStr(ASize);
}

void DropCaches()
{
  GLayouts.reset();
  GMetrics.reset();
}

// Whole-font measuring in the painter's font: through the measurer when there is one, so that a
// fixed measurer makes every caption width exact; else with the painter's device metrics.
float CanvasTextWidth(QPainter *ACanvas, const QString &AText)
{
  if (TKivRibbonTextMeasurer *m = RibbonTextMeasurer())
    return m->TextWidth(ACanvas->font(), AText);
  const QFontMetricsF fm(ACanvas->font(), ACanvas->device());
  qreal w = 0;
  for (const QString &line : AText.split(QLatin1Char('\n')))
    w = std::max(w, fm.horizontalAdvance(line));
  return float(w);
}

float CanvasTextHeight(QPainter *ACanvas, const QString &AText)
{
  if (TKivRibbonTextMeasurer *m = RibbonTextMeasurer())
    return m->TextHeight(ACanvas->font(), AText);
  const QFontMetricsF fm(ACanvas->font(), ACanvas->device());
  return float(fm.height() + AText.count(QLatin1Char('\n')) * fm.lineSpacing());
}

QString CanvasKey(QChar APrefix, QPainter *ACanvas, const QString &AText)
{
  const QFont f = ACanvas->font();
  QString key;
  key.reserve(AText.size() + f.family().size() + 16);
  key += APrefix;
  key += f.family();
  key += kSep;
  key += SizeText(FontSizeOf(f));
  key += kSep;
  key += QString::number(FontStylesOf(f).ToByte());
  key += kSep;
  key += AText;
  return key;
}

float CachedCanvasMetric(QChar APrefix, QPainter *ACanvas, const QString &AText)
{
  const QString key = CanvasKey(APrefix, ACanvas, AText);
  float v = 0;
  if (TryGetRibbonMetric(key, v))
    return v;
  v = APrefix == u'C' ? CanvasTextWidth(ACanvas, AText) : CanvasTextHeight(ACanvas, AText);
  StoreRibbonMetric(key, v);
  return v;
}

qreal AlignedOffset(TKivTextAlign AAlign, qreal AAvailable, qreal AUsed)
{
  switch (AAlign) {
  case TKivTextAlign::Center:
    return (AAvailable - AUsed) / 2;
  case TKivTextAlign::Trailing:
    return AAvailable - AUsed;
  case TKivTextAlign::Leading:
    break;
  }
  return 0;
}

Qt::Alignment HorizontalAlignment(TKivTextAlign AAlign)
{
  switch (AAlign) {
  case TKivTextAlign::Center:
    return Qt::AlignHCenter;
  case TKivTextAlign::Trailing:
    return Qt::AlignTrailing;
  case TKivTextAlign::Leading:
    break;
  }
  return Qt::AlignLeading;
}

std::unique_ptr<TRibbonTextLayout> BuildLayout(QPainter *ACanvas, const QRectF &ARect, const QString &AText,
                                               bool AWordWrap, float AOpacity, bool ARightToLeft, bool ASingleLine,
                                               TKivTextAlign ATextAlign, TKivTextAlign AVTextAlign)
{
  auto l = std::make_unique<TRibbonTextLayout>();
  l->SingleLine = ASingleLine;
  l->TopLeft = ARect.topLeft();
  l->MaxSize = ASingleLine ? QSizeF(100000, 100000) : ARect.size();
  l->VTextAlign = ASingleLine ? TKivTextAlign::Leading : AVTextAlign;
  l->Opacity = AOpacity;

  QString text = AText;
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextOption opt;
  opt.setWrapMode(AWordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
  opt.setTextDirection(ARightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  opt.setAlignment(ASingleLine ? Qt::AlignLeading : HorizontalAlignment(ATextAlign));
  l->Layout.setFont(ACanvas->font());
  l->Layout.setText(text);
  l->Layout.setTextOption(opt);
  QTextCharFormat fmt;
  fmt.setForeground(ACanvas->pen().color());
  QTextLayout::FormatRange range;
  range.start = 0;
  range.length = int(text.size());
  range.format = fmt;
  l->Layout.setFormats({range});

  l->Layout.beginLayout();
  qreal y = 0;
  qreal width = 0;
  for (;;) {
    QTextLine line = l->Layout.createLine();
    if (!line.isValid())
      break;
    line.setLineWidth(l->MaxSize.width());
    line.setPosition(QPointF(0, y));
    y += line.height();
    width = std::max(width, line.naturalTextWidth());
  }
  l->Layout.endLayout();
  l->TextWidth = width;
  l->TextHeight = y;
  return l;
}

void RenderLayout(QPainter *ACanvas, TRibbonTextLayout &ALayout, const QRectF *AClip)
{
  // The painter's state comes back whatever happens while drawing.
  struct Restore {
    QPainter *P;
    ~Restore() { P->restore(); }
  };
  ACanvas->save();
  Restore restore{ACanvas};
  if (AClip)
    ACanvas->setClipRect(*AClip, Qt::IntersectClip);
  ACanvas->setOpacity(ACanvas->opacity() * qBound(0.0f, ALayout.Opacity, 1.0f));
  const qreal dy = AlignedOffset(ALayout.VTextAlign, ALayout.MaxSize.height(), ALayout.TextHeight);
  ALayout.Layout.draw(ACanvas, ALayout.TopLeft + QPointF(0, ALayout.SingleLine ? 0 : dy));
}

} // namespace

TKivFontStyles FontStylesOf(const QFont &AFont)
{
  uint8_t b = 0;
  if (AFont.bold())
    b |= 1u << uint8_t(TKivFontStyle::fsBold);
  if (AFont.italic())
    b |= 1u << uint8_t(TKivFontStyle::fsItalic);
  if (AFont.underline())
    b |= 1u << uint8_t(TKivFontStyle::fsUnderline);
  if (AFont.strikeOut())
    b |= 1u << uint8_t(TKivFontStyle::fsStrikeOut);
  return TKivFontStyles::FromByte(b);
}

void ApplyFontStyles(QFont &AFont, TKivFontStyles AStyles)
{
  AFont.setBold(AStyles.Contains(TKivFontStyle::fsBold));
  AFont.setItalic(AStyles.Contains(TKivFontStyle::fsItalic));
  AFont.setUnderline(AStyles.Contains(TKivFontStyle::fsUnderline));
  AFont.setStrikeOut(AStyles.Contains(TKivFontStyle::fsStrikeOut));
}

float ClampRibbonValue(float Value, float MinValue, float MaxValue)
{
  return std::max(MinValue, std::min(MaxValue, Value));
}

TKivRibbonPresentationMode ResolvePresentationMode(TKivRibbonPresentationMode Mode)
{
  return Mode == TKivRibbonPresentationMode::rpmAuto ? TKivRibbonPresentationMode::rpmClassic : Mode;
}

bool TryGetRibbonMetric(const QString &AKey, float &AValue)
{
  if (!GMetrics)
    return false;
  const auto it = GMetrics->constFind(AKey);
  if (it == GMetrics->constEnd())
    return false;
  AValue = *it;
  return true;
}

void StoreRibbonMetric(const QString &AKey, float AValue)
{
  if (!GMetrics) {
    GMetrics = std::make_unique<QHash<QString, float>>();
    EnsurePostRoutine();
  }
  if (GMetrics->size() > kMetricCacheLimit)
    GMetrics->clear();
  GMetrics->insert(AKey, AValue);
}

int RibbonMetricCacheCount()
{
  return GMetrics ? int(GMetrics->size()) : 0;
}

int RibbonTextLayoutCacheCount()
{
  return GLayouts ? int(GLayouts->size()) : 0;
}

float RibbonTextWidth(QPainter *Canvas, const QString &Text)
{
  if (!Canvas || !Canvas->isActive() || Text.isEmpty())
    return 0;
  return CachedCanvasMetric(u'C', Canvas, Text);
}

float RibbonTextHeight(QPainter *Canvas, const QString &Text)
{
  if (!Canvas || !Canvas->isActive())
    return 0;
  return CachedCanvasMetric(u'H', Canvas, Text);
}

float EstimateRibbonTextWidth(const QString &Text, TKivFontStyles Style, float FontSize, float SizeDelta,
                              float MinSize)
{
  float size = FontSize > 0 ? FontSize : 12 + SizeDelta;
  if (MinSize > 0)
    size = std::max(MinSize, size);
  size = std::max(8.0f, size);
  float w = float(Text.size()) * size * 0.56f;
  if (Text.contains(QLatin1Char(' ')))
    w += 0.3f * size;
  if (Style.Contains(TKivFontStyle::fsBold))
    w += 0.18f * size;
  return w;
}

float MeasureRibbonTextWidth(const QString &Text, TKivFontStyles Style, float FontSize, float SizeDelta,
                             float MinSize)
{
  if (Text.isEmpty())
    return 0;
  TKivRibbonTextMeasurer *m = RibbonTextMeasurer();
  if (!m)
    return EstimateRibbonTextWidth(Text, Style, FontSize, SizeDelta, MinSize);
  QFont font = m->Font();
  float size = FontSize > 0 ? FontSize : float(FontSizeOf(font)) + SizeDelta;
  if (MinSize > 0)
    size = std::max(MinSize, size);

  QString key;
  key.reserve(Text.size() + font.family().size() + 16);
  key += font.family();
  key += kSep;
  key += SizeText(size);
  key += kSep;
  key += QString::number(Style.ToByte());
  key += kSep;
  key += Text;

  float w = 0;
  if (!TryGetRibbonMetric(key, w)) {
    // The measurer's own font stays as it is: the changed size and style live in a copy.
    if (size > 0)
      font.setPixelSize(std::max(1, qRound(size)));
    ApplyFontStyles(font, Style);
    // A measurer that measures nothing (0) must give the estimate, not a width of 1.
    const float measured = m->TextWidth(font, Text);
    w = measured > 0 ? measured + 1 : 0;
    if (w > 0)
      StoreRibbonMetric(key, w);
  }
  if (w <= 0)
    return EstimateRibbonTextWidth(Text, Style, FontSize, SizeDelta, MinSize);
  return w;
}

void DrawRibbonText(QPainter *Canvas, const QRectF &Rect, const QString &Text, bool WordWrap, float Opacity,
                    TKivFillTextFlags Flags, TKivTextAlign TextAlign, TKivTextAlign VTextAlign)
{
  if (!Canvas || Text.isEmpty() || Rect.width() <= 0 || Rect.height() <= 0)
    return;
  // A painter without a device cannot draw at all; QTextLayout always serves as the layout class,
  // so there is no separate direct-drawing path.
  if (!Canvas->isActive())
    return;
  const bool rtl = Flags.testFlag(TKivFillTextFlag::RightToLeft);
  const bool singleLine = !WordWrap && !rtl;
  const QFont font = Canvas->font();

  QString key;
  key.reserve(Text.size() + font.family().size() + 64);
  key += QStringLiteral("QTextLayout");
  key += kSep;
  key += font.family();
  key += kSep;
  key += SizeText(FontSizeOf(font));
  key += kSep;
  key += QString::number(FontStylesOf(font).ToByte());
  key += kSep;
  key += QStringLiteral("%1").arg(Canvas->pen().color().rgba(), 8, 16, QLatin1Char('0')).toUpper();
  key += kSep;
  key += SizeText(Opacity);
  key += kSep;
  if (singleLine) {
    key += QLatin1Char('F');
    key += kSep;
  } else {
    key += SizeText(Rect.width());
    key += kSep;
    key += SizeText(Rect.height());
    key += kSep;
    key += QString::number(WordWrap ? 1 : 0);
    key += QString::number(int(TextAlign));
    key += QString::number(int(VTextAlign));
    key += QString::number(rtl ? 1 : 0);
    key += kSep;
  }
  key += Text;

  TRibbonTextLayout *layout = nullptr;
  if (GLayouts) {
    const auto it = GLayouts->find(key);
    if (it != GLayouts->end())
      layout = it->second.get();
  }
  if (!layout) {
    if (!GLayouts) {
      GLayouts = std::make_unique<std::unordered_map<QString, std::unique_ptr<TRibbonTextLayout>>>();
      EnsurePostRoutine();
    }
    if (int(GLayouts->size()) >= kLayoutCacheLimit)
      GLayouts->clear();
    auto built = BuildLayout(Canvas, Rect, Text, WordWrap, Opacity, rtl, singleLine, TextAlign, VTextAlign);
    layout = built.get();
    GLayouts->emplace(key, std::move(built));
  }

  if (singleLine) {
    const qreal x = Rect.left() + AlignedOffset(TextAlign, Rect.width(), layout->TextWidth);
    const qreal y = Rect.top() + AlignedOffset(VTextAlign, Rect.height(), layout->TextHeight);
    layout->TopLeft = QPointF(x, y);
    RenderLayout(Canvas, *layout, &Rect);
  } else {
    layout->TopLeft = Rect.topLeft();
    RenderLayout(Canvas, *layout, nullptr);
  }
}

QFont DefaultRibbonFont()
{
  return AliasedFont(QStringLiteral("Segoe UI"), 12);
}

TKivRibbonTextMeasurer *RibbonTextMeasurer()
{
  if (!GMeasurerSet && !GMeasurer && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
    GMeasurer = std::make_unique<TQtRibbonTextMeasurer>();
    ++GMeasurerGeneration;
    EnsurePostRoutine();
  }
  return GMeasurer.get();
}

void SetRibbonTextMeasurer(std::unique_ptr<TKivRibbonTextMeasurer> AMeasurer)
{
  GMeasurer = std::move(AMeasurer);
  GMeasurerSet = true;
  ++GMeasurerGeneration;
  DropCaches();
}

void ResetRibbonTextMeasurer()
{
  GMeasurer.reset();
  GMeasurerSet = false;
  ++GMeasurerGeneration;
  DropCaches();
}

void FinalizeKivRibbonTypes()
{
  GLayouts.reset();
  GMetrics.reset();
  GMeasurer.reset();
  GMeasurerSet = false;
  ++GMeasurerGeneration;
}

unsigned RibbonTextMeasurerGeneration() { return GMeasurerGeneration; }

QString RibbonOneLine(const QString &ACaption) { return QString(ACaption).replace(QLatin1Char('|'), QLatin1Char(' ')); }

} // namespace kivRibbon
