// Glyph store and renderer: building the store, and 1,000 distinct glyphs at 32 pixels through
// GlyphBitmapSized with a cold cache (every glyph parsed and rendered) and a warm one (every glyph
// served from the cache), against librsvg rendering the same 1,000 prepared documents in process;
// QtSvgAlone shows what parsing and drawing through QtSvg costs without the preparation steps.
// Run pinned to one core: taskset -c 3 kiv_bench_ribbon
#include <benchmark/benchmark.h>

// librsvg (glib) before Qt: Qt's "signals" keyword macro breaks gio's headers.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>


#include "ribbon/kivRibbon.GlyphData.h"
#include "ribbon/kivRibbon.Glyphs.h"

using namespace kivRibbon;

namespace {

const QStringList kSammlungen = {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
constexpr int kGlyphen = 1000;
constexpr int kPixel = 32;

QStringList TausendNamen()
{
  QStringList namen;
  ListGlyphNames(&namen);
  QStringList r;
  for (int i = 0; r.size() < kGlyphen; ++i)
    r << namen[(i * 3) % namen.size()];  // spread over the whole catalogue
  return r;
}

void StoreBuild(benchmark::State &AState)
{
  for (auto _ : AState) {
    SetGlyphRegistrationsForTests(nullptr);  // drops the store
    benchmark::DoNotOptimize(GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__add")));
  }
}
BENCHMARK(StoreBuild)->Unit(benchmark::kMillisecond);

void BitmapsCold(benchmark::State &AState)
{
  const QStringList namen = TausendNamen();
  int gerendert = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    ResetGlyphRendererForTests();
    AvailableGlyphNames();
    AState.ResumeTiming();
    for (const QString &n : namen)
      gerendert += GlyphBitmapSized(n, kSammlungen, kPixel, kPixel, 0xFF0F6CBD, 0xFF2F3B46) != nullptr;
  }
  AState.counters["rendered"] = double(gerendert) / double(AState.iterations());
}
BENCHMARK(BitmapsCold)->Unit(benchmark::kMillisecond);

void BitmapsWarm(benchmark::State &AState)
{
  const QStringList namen = TausendNamen();
  ResetGlyphRendererForTests();
  for (const QString &n : namen)
    GlyphBitmapSized(n, kSammlungen, kPixel, kPixel, 0xFF0F6CBD, 0xFF2F3B46);
  int gefunden = 0;
  for (auto _ : AState)
    for (const QString &n : namen)
      gefunden += GlyphBitmapSized(n, kSammlungen, kPixel, kPixel, 0xFF0F6CBD, 0xFF2F3B46) != nullptr;
  AState.counters["found"] = double(gefunden) / double(AState.iterations());
}
BENCHMARK(BitmapsWarm)->Unit(benchmark::kMillisecond);

// The peer: librsvg parses and renders the same prepared texts into 32-pixel ARGB surfaces.
void LibrsvgSameDocuments(benchmark::State &AState)
{
  std::vector<QByteArray> texte;
  for (const QString &n : TausendNamen()) {
    QString t = GetGlyphSvg(MakeGlyphKey(QStringLiteral("RibbonIconsColor"), ResolveGlyphName(n)));
    if (t.isEmpty())
      t = GetGlyphSvg(MakeGlyphKey(QStringLiteral("RibbonIconsWhite"), ResolveGlyphName(n)));
    texte.push_back(ReplaceSvgCurrentColor(ApplyGlyphBaseColor(t, 0xFF2F3B46), 0xFF0F6CBD).toUtf8());
  }
  QImage ziel(kPixel, kPixel, QImage::Format_ARGB32_Premultiplied);
  int gerendert = 0;
  for (auto _ : AState) {
    for (const QByteArray &t : texte) {
      ziel.fill(Qt::transparent);
      RsvgHandle *h = rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(t.constData()), gsize(t.size()), nullptr);
      if (!h)
        continue;
      cairo_surface_t *s = cairo_image_surface_create_for_data(ziel.bits(), CAIRO_FORMAT_ARGB32, kPixel, kPixel,
                                                               int(ziel.bytesPerLine()));
      cairo_t *cr = cairo_create(s);
      const RsvgRectangle vp{0, 0, kPixel, kPixel};
      gerendert += rsvg_handle_render_document(h, cr, &vp, nullptr);
      cairo_destroy(cr);
      cairo_surface_destroy(s);
      g_object_unref(h);
      benchmark::DoNotOptimize(ziel.constBits());
    }
  }
  AState.counters["rendered"] = double(gerendert) / double(AState.iterations());
}
BENCHMARK(LibrsvgSameDocuments)->Unit(benchmark::kMillisecond);

void QtSvgAlone(benchmark::State &AState)
{
  std::vector<QByteArray> texte;
  for (const QString &n : TausendNamen()) {
    QString t = GetGlyphSvg(MakeGlyphKey(QStringLiteral("RibbonIconsColor"), ResolveGlyphName(n)));
    texte.push_back(ReplaceSvgCurrentColor(ApplyGlyphBaseColor(t, 0xFF2F3B46), 0xFF0F6CBD).toUtf8());
  }
  for (auto _ : AState) {
    for (const QByteArray &t : texte) {
      QImage ziel(kPixel, kPixel, QImage::Format_ARGB32_Premultiplied);
      ziel.fill(Qt::transparent);
      QSvgRenderer r(t);
      QPainter p(&ziel);
      p.setRenderHint(QPainter::Antialiasing);
      r.render(&p, QRectF(0, 0, kPixel, kPixel));
      benchmark::DoNotOptimize(ziel.constBits());
    }
  }
}
BENCHMARK(QtSvgAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
