// librsvg as an independent renderer: every document of the store drawn by it and by the glyph
// renderer at 48 pixels covers the same area (alpha intersection over union of at least 0.97);
// the outliers listed in librsvg_outliers.txt reach at least 0.90, and the list stays exact.
#include <gtest/gtest.h>

// Qt's "signals" keyword macro breaks gio's headers, and Qt may already be included (precompiled
// header, unity batch), so the macro is set aside around them.
#pragma push_macro("signals")
#undef signals
#include <cairo.h>
#include <librsvg/rsvg.h>
#pragma pop_macro("signals")

#include <QFile>
#include <QImage>
#include <QSet>


#include <algorithm>

#include "ribbon/kivRibbon.GlyphData.h"
#include "ribbon/kivRibbon.Glyphs.h"

using namespace kivRibbon;

namespace {

constexpr int kPixel = 48;

// librsvg's rendering of the text into a square, fitted and centred as the glyph renderer does.
QImage RsvgBild(const QString &AText)
{
  QImage ziel(kPixel, kPixel, QImage::Format_ARGB32_Premultiplied);
  ziel.fill(Qt::transparent);
  const QByteArray utf8 = AText.toUtf8();
  GError *fehler = nullptr;
  RsvgHandle *h = rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(utf8.constData()), gsize(utf8.size()), &fehler);
  if (!h) {
    g_clear_error(&fehler);
    return {};
  }
  cairo_surface_t *s = cairo_image_surface_create_for_data(ziel.bits(), CAIRO_FORMAT_ARGB32, kPixel, kPixel,
                                                           int(ziel.bytesPerLine()));
  cairo_t *cr = cairo_create(s);
  const RsvgRectangle vp{0, 0, kPixel, kPixel};
  const bool ok = rsvg_handle_render_document(h, cr, &vp, &fehler);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  g_object_unref(h);
  g_clear_error(&fehler);
  return ok ? ziel : QImage();
}

double Deckung(const QImage &A, const QImage &B)
{
  double schnitt = 0, vereinigung = 0;
  for (int y = 0; y < kPixel; ++y) {
    const auto *a = reinterpret_cast<const QRgb *>(A.constScanLine(y));
    const auto *b = reinterpret_cast<const QRgb *>(B.constScanLine(y));
    for (int x = 0; x < kPixel; ++x) {
      schnitt += std::min(qAlpha(a[x]), qAlpha(b[x]));
      vereinigung += std::max(qAlpha(a[x]), qAlpha(b[x]));
    }
  }
  return vereinigung > 0 ? schnitt / vereinigung : 1.0;
}

}  // namespace

TEST(Librsvg, EveryStoreDocumentCoversTheSameArea)
{
  SetGlyphRegistrationsForTests(nullptr);
  QStringList schluessel;
  for (const char *q : {"QuickAccessColor", "QuickAccessWhite"})
    for (const char *n : {"ARROW_HOOK_UP_LEFT", "ARROW_HOOK_UP_RIGHT", "Save"})
      schluessel << MakeGlyphKey(QLatin1String(q), QLatin1String(n));
  QStringList namen;
  ListGlyphNames(&namen);
  for (const QString &n : std::as_const(namen)) {
    const QString farbe = n.startsWith(QLatin1String("ARROW_HOOK")) ? n.toLower() : n;
    schluessel << MakeGlyphKey(QStringLiteral("RibbonIconsColor"), farbe);
    schluessel << MakeGlyphKey(QStringLiteral("RibbonIconsWhite"), farbe == QLatin1String("MAIL_ADD") ? QStringLiteral("mail_add") : farbe);
  }
  QFile liste((QString::fromUtf8(KIV_RIBBON_TESTS_DIR) + QStringLiteral("/librsvg_outliers.txt")));
  ASSERT_TRUE(liste.open(QIODevice::ReadOnly));
  QSet<QString> bekannt;
  for (const QByteArray &z : liste.readAll().split('\n'))
    if (!z.isEmpty() && !z.startsWith('#'))
      bekannt.insert(QString::fromLatin1(z));
  int verglichen = 0;
  QStringList ausreisser, zuGering;
  double kleinste = 1;
  for (const QString &k : std::as_const(schluessel)) {
    const QString roh = GetGlyphSvg(k);
    ASSERT_FALSE(roh.isEmpty()) << k.toStdString();
    // Both renderers get the same prepared text: both colours opaque black.
    const QString text = ReplaceSvgCurrentColor(ApplyGlyphBaseColor(roh, 0xFF000000), 0xFF000000);
    const QImage ihr = RsvgBild(text);
    ASSERT_FALSE(ihr.isNull()) << k.toStdString();
    auto unser = RenderSvgText(text, kPixel, kPixel);
    ASSERT_NE(unser, nullptr) << k.toStdString();
    const double d = Deckung(unser->convertToFormat(QImage::Format_ARGB32_Premultiplied), ihr);
    kleinste = std::min(kleinste, d);
    if (d < 0.97)
      ausreisser << k;
    if (d < (bekannt.contains(k) ? 0.90 : 0.97))
      zuGering << QStringLiteral("%1 %2").arg(k).arg(d, 0, 'f', 3);
    ++verglichen;
  }
  EXPECT_EQ(verglichen, int(schluessel.size()));
  EXPECT_TRUE(zuGering.isEmpty()) << zuGering.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(QSet<QString>(ausreisser.begin(), ausreisser.end()), bekannt);  // the list names exactly the outliers
  std::printf("compared %d documents, lowest intersection over union %.4f\n", verglichen, kleinste);
}
