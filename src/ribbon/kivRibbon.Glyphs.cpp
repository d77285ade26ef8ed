#include "ribbon/kivRibbon.Glyphs.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "ribbon/kivRibbon.GlyphStore.h"

namespace kivRibbon {
namespace {

struct Cache {
  QMutex Sperre;
  std::unordered_map<QString, std::unique_ptr<QImage>> Bilder;
  bool NamenGeladen = false;
  QStringList Namen;
};

Cache &DerCache()
{
  static Cache c;
  return c;
}

// Caller holds the lock.
void NamenLaden(Cache &AC)
{
  if (AC.NamenGeladen)
    return;
  AC.NamenGeladen = true;
  QStringList namen;
  ListGlyphNames(&namen);
  for (const QString &n : namen) {
    const bool doppelt = std::any_of(AC.Namen.cbegin(), AC.Namen.cend(),
                                     [&](const QString &v) { return v.compare(n, Qt::CaseInsensitive) == 0; });
    if (!doppelt)
      AC.Namen.append(n);
  }
  std::sort(AC.Namen.begin(), AC.Namen.end(),
            [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

QString Hex8(QRgb AWert)
{
  return QStringLiteral("%1").arg(AWert, 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString ColorToSvgHex(QRgb AColor)
{
  return QStringLiteral("#%1%2%3")
      .arg(qRed(AColor), 2, 16, QLatin1Char('0'))
      .arg(qGreen(AColor), 2, 16, QLatin1Char('0'))
      .arg(qBlue(AColor), 2, 16, QLatin1Char('0'))
      .toUpper();
}

QString MakeGlyphKey(const QString &ACollection, const QString &AName)
{
  return QStringLiteral("KRSVG_") + ACollection + QStringLiteral("__") + AName;
}

QString TryGetGlyphSvg(const QString &AKey)
{
  return GetGlyphSvg(AKey);
}

QString ApplyGlyphBaseColor(const QString &AText, QRgb AColor)
{
  if (AText.isEmpty() || AColor == 0)
    return AText;
  const QString h = ColorToSvgHex(AColor);
  QString text = AText;
  text.replace(QStringLiteral("#2F3B46"), h, Qt::CaseInsensitive);
  static const QRegularExpression hatFill(QStringLiteral(R"(<svg\b[^>]*\bfill\s*=)"),
                                          QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression svgStart(QStringLiteral(R"(<svg\b)"), QRegularExpression::CaseInsensitiveOption);
  if (!hatFill.match(text).hasMatch())
    text.replace(svgStart, QStringLiteral("<svg fill=\"") + h + QLatin1Char('"'));
  return text;
}

QString ReplaceSvgCurrentColor(const QString &AText, QRgb AColor)
{
  if (AText.isEmpty() || AColor == 0)
    return AText;
  QString text = AText;
  text.replace(QStringLiteral("currentColor"), ColorToSvgHex(AColor), Qt::CaseInsensitive);
  return text;
}

qreal ParseSvgLength(const QString &AText)
{
  QString t = AText.trimmed();
  static const QRegularExpression einheit(QStringLiteral("[A-Za-z%]+$"));
  t.remove(einheit);
  bool ok = false;
  const double v = t.toDouble(&ok);
  return ok ? v : 0.0;
}

QSizeF SvgIntrinsicSize(const QString &ASvg)
{
  static const QRegularExpression viewBox(QStringLiteral(R"re(viewBox="([^"]+)")re"),
                                          QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression trenner(QStringLiteral("[ ,]"));
  const auto m = viewBox.match(ASvg);
  if (m.hasMatch()) {
    const QStringList teile = m.captured(1).split(trenner, Qt::SkipEmptyParts);
    if (teile.size() >= 4) {
      const qreal w = ParseSvgLength(teile[2]), h = ParseSvgLength(teile[3]);
      if (w > 0 && h > 0)
        return {w, h};
    }
  }
  static const QRegularExpression breite(QStringLiteral(R"re(<svg\b[^>]*\swidth="([^"]+)")re"),
                                         QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression hoehe(QStringLiteral(R"re(<svg\b[^>]*\sheight="([^"]+)")re"),
                                        QRegularExpression::CaseInsensitiveOption);
  const qreal w = ParseSvgLength(breite.match(ASvg).captured(1));
  const qreal h = ParseSvgLength(hoehe.match(ASvg).captured(1));
  if (w > 0 && h > 0)
    return {w, h};
  return {24, 24};
}

bool BitmapHasVisiblePixels(const QImage *ABitmap)
{
  if (!ABitmap || ABitmap->isNull())
    return false;
  const QImage bild = ABitmap->convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < bild.height(); ++y) {
    const auto *zeile = reinterpret_cast<const QRgb *>(bild.constScanLine(y));
    for (int x = 0; x < bild.width(); ++x)
      if (qAlpha(zeile[x]) != 0)
        return true;
  }
  return false;
}

std::unique_ptr<QImage> RenderSvgText(const QString &ASvg, int AWidth, int AHeight)
{
  if (ASvg.isEmpty() || AWidth <= 0 || AHeight <= 0)
    return nullptr;
  QSvgRenderer renderer(ASvg.toUtf8());
  if (!renderer.isValid())
    return nullptr;
  auto bild = std::make_unique<QImage>(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
  bild->fill(Qt::transparent);
  // Uniform scale, centred, nothing cut off.
  const QSizeF quelle = SvgIntrinsicSize(ASvg);
  const qreal s = std::min(AWidth / quelle.width(), AHeight / quelle.height());
  const QRectF ziel((AWidth - s * quelle.width()) / 2, (AHeight - s * quelle.height()) / 2, s * quelle.width(),
                    s * quelle.height());
  {
    QPainter p(bild.get());
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, ziel);
  }
  if (!BitmapHasVisiblePixels(bild.get()))
    return nullptr;
  return bild;
}

std::unique_ptr<QImage> RenderGlyphSvg(const QString &ASvg, int AWidth, int AHeight, QRgb AAccent, QRgb ABase)
{
  if (ASvg.isEmpty() || AWidth <= 0 || AHeight <= 0)
    return nullptr;
  return RenderSvgText(ReplaceSvgCurrentColor(ApplyGlyphBaseColor(ASvg, ABase), AAccent), AWidth, AHeight);
}

std::unique_ptr<QImage> RenderGlyph(const QString &AKey, int AWidth, int AHeight, QRgb AAccent, QRgb ABase)
{
  const QString svg = TryGetGlyphSvg(AKey);
  if (svg.isEmpty())
    return nullptr;
  return RenderGlyphSvg(svg, AWidth, AHeight, AAccent, ABase);
}

QString ResolveGlyphName(const QString &AName)
{
  const QString name = AName.trimmed();
  Cache &c = DerCache();
  QMutexLocker lock(&c.Sperre);
  NamenLaden(c);
  for (const QString &n : std::as_const(c.Namen))
    if (n.compare(name, Qt::CaseInsensitive) == 0)
      return n;
  return name;
}

const QImage *GlyphBitmapSized(const QString &AName, const QStringList &ACollections, int AWidth, int AHeight,
                               QRgb AAccent, QRgb ABase)
{
  const QString name = ResolveGlyphName(AName);
  if (name.isEmpty() || AWidth <= 0 || AHeight <= 0)
    return nullptr;
  Cache &c = DerCache();
  for (const QString &sammlung : ACollections) {
    const QString key = MakeGlyphKey(sammlung, name);
    const QString cacheKey = key + QLatin1Char('|') + QString::number(AWidth) + QLatin1Char('x') +
                             QString::number(AHeight) + QLatin1Char('|') + Hex8(AAccent) + QLatin1Char('|') +
                             Hex8(ABase);
    {
      QMutexLocker lock(&c.Sperre);
      auto it = c.Bilder.find(cacheKey);
      if (it != c.Bilder.end())
        return it->second.get();
    }
    // Rendering happens outside the lock; a failure is not remembered, the next collection is tried.
    std::unique_ptr<QImage> bild = RenderGlyph(key, AWidth, AHeight, AAccent, ABase);
    if (!bild)
      continue;
    QMutexLocker lock(&c.Sperre);
    auto [it, neu] = c.Bilder.emplace(cacheKey, std::move(bild));
    return it->second.get();
  }
  return nullptr;
}

const QImage *GlyphBitmap(const QString &AName, const QStringList &ACollections, int ASize, QRgb AAccent, QRgb ABase)
{
  return GlyphBitmapSized(AName, ACollections, ASize, ASize, AAccent, ABase);
}

QStringList AvailableGlyphNames()
{
  Cache &c = DerCache();
  QMutexLocker lock(&c.Sperre);
  NamenLaden(c);
  return c.Namen;
}

bool GlyphExists(const QString &AName)
{
  const QStringList namen = AvailableGlyphNames();
  return std::any_of(namen.cbegin(), namen.cend(),
                     [&](const QString &n) { return n.compare(AName, Qt::CaseInsensitive) == 0; });
}

qreal ControlPixelScale(const QWidget *AControl)
{
  if (!AControl)
    return 1.0;
  return std::max<qreal>(AControl->devicePixelRatioF(), 1.0);
}

int GlyphPixelSize(const QWidget *AControl, qreal ALogicalSize)
{
  return std::max(1, static_cast<int>(std::ceil(ControlPixelScale(AControl) * std::max<qreal>(ALogicalSize, 1.0))));
}

QRectF SnapRectToPixels(const QRectF &ARect, qreal AScale)
{
  const qreal s = std::max<qreal>(AScale, 1.0);
  auto runden = [s](qreal v) { return std::nearbyint(v * s) / s; };  // ties to even
  return QRectF(QPointF(runden(ARect.left()), runden(ARect.top())),
                QPointF(runden(ARect.right()), runden(ARect.bottom())));
}

}  // namespace kivRibbon
