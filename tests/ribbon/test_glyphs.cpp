#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ribbon/kivRibbon.GlyphStore.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.SVGImage.h"

using namespace kivRibbon;

namespace {

const QStringList kFarbeWeiss = {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};

// Count of pixels of exactly this opaque colour, and of pixels with any alpha.
struct Zaehlung {
  int Farbe = 0, Sichtbar = 0;
};
Zaehlung Zaehlen(const QImage &ABild, QRgb AFarbe)
{
  Zaehlung z;
  const QImage b = ABild.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const QRgb p = b.pixel(x, y);
      if (qAlpha(p) > 0)
        ++z.Sichtbar;
      if (p == AFarbe)
        ++z.Farbe;
    }
  return z;
}

}  // namespace

TEST(GlyphStore, KeysAreExactAndEveryInterimGlyphIsInBothCollections)
{
  EXPECT_TRUE(GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__add")).startsWith(QStringLiteral("<svg width=\"24\"")));
  EXPECT_TRUE(GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__Add")).isEmpty());
  EXPECT_TRUE(GetGlyphSvg(QStringLiteral("add")).isEmpty());
  EXPECT_TRUE(GetGlyphSvg(QString()).isEmpty());
  QStringList namen;
  ListGlyphNames(&namen);
  ListGlyphNames(nullptr);
  for (const char *n : {"add", "line_horizontal_3", "open_folder", "copy", "dismiss", "arrow_sync", "table_settings",
                        "copy_select", "table_simple", "group_list"}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(namen.contains(QLatin1String(n)));
    for (const QString &s : kFarbeWeiss)
      EXPECT_NE(RenderGlyph(MakeGlyphKey(s, QLatin1String(n)), 24, 24, 0, 0), nullptr);
  }
}

TEST(Glyphs, BitmapsAreCachedByNameSizeAndColours)
{
  const QImage *a = GlyphBitmap(QStringLiteral("add"), kFarbeWeiss, 32, 0xFFFF0000, 0xFF00FF00);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size(), QSize(32, 32));
  // Name case and blanks resolve to the stored name: the same entry.
  EXPECT_EQ(GlyphBitmap(QStringLiteral(" ADD "), kFarbeWeiss, 32, 0xFFFF0000, 0xFF00FF00), a);
  EXPECT_NE(GlyphBitmap(QStringLiteral("add"), kFarbeWeiss, 32, 0xFF0000FF, 0xFF00FF00), a);
  EXPECT_NE(GlyphBitmap(QStringLiteral("add"), kFarbeWeiss, 24, 0xFFFF0000, 0xFF00FF00), a);
  // The add document has no strokes of its own colour: the base colour fills it.
  EXPECT_GT(Zaehlen(*a, 0xFF00FF00).Farbe, 20);
  EXPECT_EQ(Zaehlen(*a, 0xFFFF0000).Farbe, 0);

  EXPECT_EQ(GlyphBitmap(QStringLiteral("gibt_es_nicht"), kFarbeWeiss, 32, 0, 0), nullptr);
  EXPECT_EQ(GlyphBitmap(QStringLiteral("  "), kFarbeWeiss, 32, 0, 0), nullptr);
  EXPECT_EQ(GlyphBitmap(QStringLiteral("add"), kFarbeWeiss, 0, 0, 0), nullptr);
  // Collection names are exact.
  EXPECT_EQ(GlyphBitmap(QStringLiteral("add"), {QStringLiteral("ribboniconscolor")}, 32, 0, 0), nullptr);
  EXPECT_NE(GlyphBitmap(QStringLiteral("add"), {QStringLiteral("Keine"), QStringLiteral("RibbonIconsWhite")}, 32, 0, 0),
            nullptr);
}

TEST(Glyphs, AccentAndBaseColourRecolourTheirStrokes)
{
  const QImage *bild = GlyphBitmap(QStringLiteral("dismiss"), kFarbeWeiss, 48, 0xFFFF0000, 0xFF0000FF);
  ASSERT_NE(bild, nullptr);
  EXPECT_GT(Zaehlen(*bild, 0xFFFF0000).Farbe, 10);
  EXPECT_GT(Zaehlen(*bild, 0xFF0000FF).Farbe, 10);
  // 0 keeps the document's own colours.
  const QImage *eigen = GlyphBitmap(QStringLiteral("dismiss"), kFarbeWeiss, 48, 0, 0);
  ASSERT_NE(eigen, nullptr);
  EXPECT_GT(Zaehlen(*eigen, 0xFF2F3B46).Farbe, 10);
}

TEST(Glyphs, TextStepsAndSizes)
{
  EXPECT_EQ(ColorToSvgHex(0x80ABCDEF), QStringLiteral("#ABCDEF"));
  EXPECT_EQ(ApplyGlyphBaseColor(QStringLiteral("<svg a=\"1\"><path stroke=\"#2f3b46\"/></svg>"), 0xFF112233),
            QStringLiteral("<svg fill=\"#112233\" a=\"1\"><path stroke=\"#112233\"/></svg>"));
  EXPECT_EQ(ApplyGlyphBaseColor(QStringLiteral("<svg fill=\"none\">"), 0xFF112233), QStringLiteral("<svg fill=\"none\">"));
  EXPECT_EQ(ApplyGlyphBaseColor(QStringLiteral("<svg>#2F3B46"), 0), QStringLiteral("<svg>#2F3B46"));
  EXPECT_EQ(ReplaceSvgCurrentColor(QStringLiteral("stroke=\"CurrentColor\""), 0xFF00FF00),
            QStringLiteral("stroke=\"#00FF00\""));
  EXPECT_EQ(SvgIntrinsicSize(QStringLiteral("<svg viewBox=\"0,0 48 24\">")), QSizeF(48, 24));
  EXPECT_EQ(SvgIntrinsicSize(QStringLiteral("<svg width=\"20px\" height=\"10\">")), QSizeF(20, 10));
  EXPECT_EQ(SvgIntrinsicSize(QStringLiteral("<svg>")), QSizeF(24, 24));
  EXPECT_EQ(SnapRectToPixels(QRectF(0.3, 0.5, 10, 10), 2), QRectF(QPointF(0.5, 0.5), QPointF(10.5, 10.5)));

  // A view box 48 wide and 24 high drawn into 32 x 32 fills a centred band 32 x 16.
  const QString breit = QStringLiteral(
      "<svg viewBox=\"0 0 48 24\" xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"48\" height=\"24\" fill=\"#FF0000\"/></svg>");
  auto bild = RenderSvgText(breit, 32, 32);
  ASSERT_NE(bild, nullptr);
  EXPECT_EQ(Zaehlen(*bild, 0xFFFF0000).Sichtbar, 32 * 16);
  EXPECT_EQ(qAlpha(bild->pixel(16, 4)), 0);
  EXPECT_EQ(bild->pixel(16, 16), 0xFFFF0000u);

  EXPECT_EQ(RenderSvgText(QStringLiteral("kein svg"), 16, 16), nullptr);
  EXPECT_EQ(RenderSvgText(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"></svg>"), 16, 16),
            nullptr);
}

TEST(Glyphs, NamesAreListedOnceAndMatchedIgnoringCase)
{
  QStringList namen = AvailableGlyphNames();
  EXPECT_EQ(namen.size(), 10);
  EXPECT_EQ(namen.removeDuplicates(), 0);
  EXPECT_TRUE(GlyphExists(QStringLiteral("ADD")));
  EXPECT_FALSE(GlyphExists(QStringLiteral(" add")));  // the existence test does not trim
}

TEST(SvgImage, PaintsTheGlyphIntoTheCentredSquare)
{
  TKivSvgImage bild;
  EXPECT_EQ(bild.size(), QSize(32, 32));
  EXPECT_TRUE(bild.KeepAspect());
  bild.SetGlyphCollections(QStringLiteral(" ; , "));
  EXPECT_EQ(bild.CollectionList(), kFarbeWeiss);

  bild.resize(64, 32);
  bild.SetGlyph(QStringLiteral("table_simple"));
  bild.SetFixedColor(0xFF0000FF);
  QImage ziel(64, 32, QImage::Format_ARGB32);
  ziel.fill(Qt::white);
  bild.render(&ziel, QPoint(), QRegion(), QWidget::DrawChildren);  // without the window background
  // Nothing outside the centred square 16..48.
  int links = 64, rechts = -1;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      if (ziel.pixel(x, y) != 0xFFFFFFFFu) {
        links = std::min(links, x);
        rechts = std::max(rechts, x);
      }
  EXPECT_GE(links, 16);
  EXPECT_LE(rechts, 47);
  EXPECT_GT(Zaehlen(ziel, 0xFF0000FF).Farbe, 20);

  // SvgText wins over Glyph.
  bild.SetSvgText(QStringLiteral(
      "<svg viewBox=\"0 0 10 10\" xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"10\" height=\"10\" fill=\"currentColor\"/></svg>"));
  bild.SetFixedColor(0xFF00FF00);
  ziel.fill(Qt::white);
  bild.render(&ziel, QPoint(), QRegion(), QWidget::DrawChildren);  // without the window background
  EXPECT_EQ(ziel.pixel(32, 16), 0xFF00FF00u);
  EXPECT_EQ(ziel.pixel(5, 16), 0xFFFFFFFFu);
}
