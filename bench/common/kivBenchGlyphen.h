#pragma once
// What the benchmarks of ribbon-like controls share: the glyph collections the ribbon's buttons
// draw from, emptying the glyph and text caches so a run pays for every glyph and caption, an
// icon engine that hands a Qt peer the same glyph bitmaps at the pixel sizes the ribbon asks for
// (so both sides pay the same glyph cost and a ratio compares the controls), and the loop that
// times building a scene from cold caches.
//
// Programs that include it link kiv_ribbon and have bench/ on their include path.
#include <benchmark/benchmark.h>

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QtMath>

#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.Types.h"

namespace kivBench {

// The glyph colour of the white preset; no accent colour.
inline constexpr QRgb kGlyphBasis = 0xFF2F3B46;
// The pixel edges the ribbon's buttons ask for: large 36, small with a caption 16.
inline constexpr int kGrossKante = 36;
inline constexpr int kKleinKante = 16;

inline QStringList GrosseSammlungen()
{
  return {QStringLiteral("RibbonLargeIconsColor"), QStringLiteral("RibbonLargeIconsWhite"),
          QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
}
inline QStringList KleineSammlungen()
{
  return {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
}

// Everything cold: glyph bitmaps, the glyph name cache and the text caches.
inline void CachesLeeren()
{
  kivRibbon::ResetGlyphRendererForTests();
  kivRibbon::ResetRibbonTextMeasurer();
}

// Icons drawn from the glyph routine at the pixel size asked for, as the ribbon's buttons get them.
class TGlyphIconEngine final : public QIconEngine {
public:
  TGlyphIconEngine(const QString &AName, bool AGross) : FName(AName), FGross(AGross) {}
  void paint(QPainter *APainter, const QRect &ARect, QIcon::Mode, QIcon::State) override
  {
    const qreal skala = APainter->device() ? APainter->device()->devicePixelRatioF() : 1;
    const int w = qCeil(ARect.width() * skala), h = qCeil(ARect.height() * skala);
    if (const QImage *bild = kivRibbon::GlyphBitmapSized(FName, FGross ? GrosseSammlungen() : KleineSammlungen(), w,
                                                         h, 0, kGlyphBasis))
      APainter->drawImage(ARect, *bild);
  }
  QPixmap pixmap(const QSize &ASize, QIcon::Mode AMode, QIcon::State AState) override
  {
    QPixmap pm(ASize);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paint(&painter, QRect(QPoint(0, 0), ASize), AMode, AState);
    return pm;
  }
  QIconEngine *clone() const override { return new TGlyphIconEngine(FName, FGross); }

private:
  QString FName;
  bool FGross;
};

// Times AAufbauen (which builds, shows and paints a scene and answers it as a smart pointer) from
// cold caches in every iteration; emptying the caches and freeing the scene stay outside the
// time. The counter "glyphs" holds the bitmaps the last build rendered.
template <typename TAufbau> void KaltAufbauen(benchmark::State &AState, TAufbau AAufbauen)
{
  for (auto _ : AState) {
    AState.PauseTiming();
    CachesLeeren();
    AState.ResumeTiming();
    auto szene = AAufbauen();
    AState.PauseTiming();
    AState.counters["glyphs"] = kivRibbon::GlyphBitmapCacheCount();
    szene.reset();
    AState.ResumeTiming();
  }
}

} // namespace kivBench
