/*
 * Paints one SVG image into a widget, either from SVG text held directly or from a glyph name
 * looked up in a list of collections. The setters only store a value and request a repaint, and do
 * neither when the value is unchanged. Rendering waits until the paint event, which sizes the
 * bitmap in device pixels.
 */
#include "ribbon/kivRibbon.SVGImage.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ribbon/kivRibbon.Glyphs.h"

namespace kivRibbon {

TKivSvgImage::TKivSvgImage(QWidget *AOwner)
    : QWidget(AOwner), FGlyphCollections(QStringLiteral("RibbonIconsColor;RibbonIconsWhite"))
{
  resize(32, 32);
}

void TKivSvgImage::SetFixedColor(QRgb AValue)
{
  if (FFixedColor == AValue)
    return;
  FFixedColor = AValue;
  update();
}

void TKivSvgImage::SetGlyph(const QString &AValue)
{
  if (FGlyph == AValue)
    return;
  FGlyph = AValue;
  update();
}

void TKivSvgImage::SetGlyphCollections(const QString &AValue)
{
  if (FGlyphCollections == AValue)
    return;
  FGlyphCollections = AValue;
  update();
}

void TKivSvgImage::SetKeepAspect(bool AValue)
{
  if (FKeepAspect == AValue)
    return;
  FKeepAspect = AValue;
  update();
}

void TKivSvgImage::SetSvgText(const QString &AValue)
{
  if (FSvgText == AValue)
    return;
  FSvgText = AValue;
  update();
}

QStringList TKivSvgImage::CollectionList() const
{
  // Commas count as semicolons, so "A, B;;C" gives A, B and C.
  QString text = FGlyphCollections;
  text.replace(QLatin1Char(','), QLatin1Char(';'));
  QStringList ergebnis;
  for (const QString &teil : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString t = teil.trimmed();
    if (!t.isEmpty())
      ergebnis.append(t);
  }
  // Text with nothing but separators and blanks falls back to the constructor's pair.
  if (ergebnis.isEmpty())
    ergebnis = {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
  return ergebnis;
}

void TKivSvgImage::paintEvent(QPaintEvent *)
{
  if (width() <= 0 || height() <= 0)
    return;
  QRectF r = rect();
  if (FKeepAspect) {
    // The largest centred square: a 48 x 32 widget draws into 32 x 32 at x = 8, y = 0.
    const qreal seite = std::min(r.width(), r.height());
    r = QRectF(r.center().x() - seite / 2, r.center().y() - seite / 2, seite, seite);
  }
  QPainter p(this);
  // The device pixel ratio is the pixel scale: the window's, or that of the device rendered into.
  const qreal skala = std::max(ControlPixelScale(this), p.paintEngine() && p.paintEngine()->paintDevice() ? p.paintEngine()->paintDevice()->devicePixelRatioF() : 1.0);
  // At scale 1.5 a side of 32 gives 48 pixels; the bitmap never gets a side below 1.
  const int pw = std::max(1, static_cast<int>(std::lround(skala * std::max<qreal>(r.width(), 1.0))));
  const int ph = std::max(1, static_cast<int>(std::lround(skala * std::max<qreal>(r.height(), 1.0))));

  // Keeps the image rendered from SVG text alive until it is drawn, since bild is only a plain
  // pointer.
  std::unique_ptr<QImage> eigenes;
  const QImage *bild = nullptr;
  // SVG text takes precedence over a glyph name.
  if (!FSvgText.isEmpty()) {
    eigenes = RenderGlyphSvg(FSvgText, pw, ph, FFixedColor, FFixedColor);
    bild = eigenes.get();
  } else if (!FGlyph.isEmpty()) {
    bild = GlyphBitmapSized(FGlyph, CollectionList(), pw, ph, FFixedColor, FFixedColor);
  }
  if (!bild)
    return;
  p.drawImage(SnapRectToPixels(r, skala), *bild);
}

}  // namespace kivRibbon
