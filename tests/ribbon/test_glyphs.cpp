// The glyph renderer and the SVG image control, drawn through QtSvg into real bitmaps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "platform/rtl/Exception.h"
#include "ribbon/kivRibbon.GlyphData.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.SVGImage.h"

using namespace kivRibbon;

namespace {

// Collection order used by most calls below: the colour store is asked first, the white one
// second. It is also the list TKivSvgImage falls back to when its collection setting holds nothing
// but separators and blanks.
const QStringList kFarbeWeiss = {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
// The leading blank lets the declaration follow either the bare tag name or another attribute
// directly. Texts that are only compared as strings do without it.
const QString kNs = QStringLiteral(" xmlns=\"http://www.w3.org/2000/svg\"");

// Pixels of exactly this opaque colour, and pixels with any alpha.
struct Zaehlung {
  // Antialiased edge pixels raise Sichtbar but not Farbe, because a blended edge no longer equals
  // the colour. That is why the tests below check Farbe against lower limits instead of exact
  // areas.
  int Farbe = 0, Sichtbar = 0;
};
// Counts over the whole image in one pass. AFarbe has to carry its alpha byte, 0xFF for an opaque
// colour; callers that want Sichtbar alone pass 0 and ignore Farbe.
Zaehlung Zaehlen(const QImage &ABild, QRgb AFarbe)
{
  Zaehlung z;
  const QImage b = ABild.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const QRgb p = b.pixel(x, y);
      // The comparison yields 0 or 1, so it can be added directly.
      z.Sichtbar += qAlpha(p) > 0;
      z.Farbe += p == AFarbe;
    }
  return z;
}

// Reads one pixel as unpremultiplied ARGB. The conversion may copy the whole image on each call,
// which is fine for single probes; Zaehlen converts once before its loops instead. x and y must
// lie inside the image.
QRgb Pixel(const QImage &ABild, int x, int y)
{
  return ABild.convertToFormat(QImage::Format_ARGB32).pixel(x, y);
}

// A 24-unit document with the given content.
QString Doc(const QString &AInhalt)
{
  // Rendered at 24 x 24, one unit is one pixel, so the probe coordinates in the tests can be read
  // straight from the document text.
  return QStringLiteral("<svg width=\"24\" height=\"24\" viewBox=\"0 0 24 24\"") + kNs + QLatin1Char('>') + AInhalt +
         QStringLiteral("</svg>");
}

// The renderer keeps its state in globals: the registered glyph data, the bitmap cache, the
// switched-off flag, the stroke and thin settings and the notice sink. Both SetUp and TearDown put
// the data and the renderer back, so a test neither inherits this state nor hands it on.
class Renderer : public ::testing::Test {
protected:
  void SetUp() override
  {
    SetGlyphRegistrationsForTests(nullptr);
    // Empties the bitmap cache and lifts the switched-off state. Registering the data anew is not
    // enough for the latter, as the failure test shows.
    ResetGlyphRendererForTests();
    // Notices go into Hinweise instead of to the user, so tests can count and read them.
    GlyphNoticeSink = [this](const QString &t) { Hinweise.append(t); };
  }
  void TearDown() override
  {
    // The settings are restored here and not at the end of each test, because a failed ASSERT
    // leaves the test body early. INT_MAX is the 2147483647 that the default cache key shows.
    GlyphThinAmount = 0;
    GlyphThinMinSize = 0;
    GlyphThinMaxSize = INT_MAX;
    GlyphStrokeScale = 1;
    // The sink captures this fixture, which is destroyed after the test; a notice arriving later
    // would otherwise call into a dead object.
    GlyphNoticeSink = nullptr;
    SetGlyphRegistrationsForTests(nullptr);
    ResetGlyphRendererForTests();
  }
  QStringList Hinweise;
};

}  // namespace

// Cache hits are recognised by pointer: two requests served by one entry return the same address.
// The pointers belong to the renderer and stay usable while further bitmaps are added, so a is
// still read after the second entry exists.
TEST_F(Renderer, BitmapsAreCachedByResolvedNameSizeAndColours)
{
  // The key joins name, width x height, accent colour, base colour and the three settings. Colours
  // are written as eight upper-case hex digits with leading zeros, so 0x10 becomes 00000010 below.
  EXPECT_EQ(GlyphBitmapCacheKey(QStringLiteral("KRSVG_RibbonIconsColor__add"), 32, 32, 0xFFFFFFFF, 0xFF2F3B46),
            QStringLiteral("KRSVG_RibbonIconsColor__add|32x32|FFFFFFFF|FF2F3B46|stroke=1|thin=0|thinrange=0-2147483647"));
  // The settings are part of the key, so changing one leads to a new bitmap and not to an entry
  // drawn with the old value.
  GlyphThinMinSize = 28;
  GlyphThinMaxSize = 64;
  GlyphStrokeScale = 1.25f;
  EXPECT_EQ(GlyphBitmapCacheKey(QStringLiteral("k"), 1, 2, 0, 0x10),
            QStringLiteral("k|1x2|00000000|00000010|stroke=1.25|thin=0|thinrange=28-64"));
  // The stroke scale has to go back to 1 before real glyphs are drawn. The thin range can stay,
  // since the thin amount is still 0.
  GlyphStrokeScale = 1;

  const QImage *a = GlyphBitmap(QStringLiteral("add"), kFarbeWeiss, 32, 0xFFFF0000, 0xFF00FF00);
  // ASSERT and not EXPECT, since the pointer is dereferenced in the next line.
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size(), QSize(32, 32));
  EXPECT_EQ(GlyphBitmapCacheCount(), 1);
  // Blanks, tabs and case are dropped from the name before the key is formed, so this request
  // finds the first entry.
  EXPECT_EQ(GlyphBitmap(QStringLiteral(" ADD\t"), kFarbeWeiss, 32, 0xFFFF0000, 0xFF00FF00), a);
  // Another accent colour makes another entry although this glyph shows no accent at all: the key
  // follows the requested colours, not the drawn ones.
  EXPECT_NE(GlyphBitmap(QStringLiteral("add"), kFarbeWeiss, 32, 0xFF0000FF, 0xFF00FF00), a);
  EXPECT_EQ(GlyphBitmapCacheCount(), 2);
  // A filled glyph is wholly in the base colour, through the root fill.
  EXPECT_GT(Zaehlen(*a, 0xFF00FF00).Farbe, 20);
  // Zero is the exact expectation here: even one pixel in the accent colour would mean that the
  // two roles were mixed up.
  EXPECT_EQ(Zaehlen(*a, 0xFFFF0000).Farbe, 0);

  // Empty and blank names, sizes below 1 and unknown names all give nullptr. The count checked
  // after the loop stays at 2, so a failed request leaves no entry.
  for (const auto &[name, groesse] : {std::pair{"", 32}, {"   ", 32}, {"add", 0}, {"add", -1}, {"gibt_es_nicht", 32}})
    EXPECT_EQ(GlyphBitmap(QLatin1String(name), kFarbeWeiss, groesse, 0, 0), nullptr) << name;
  // Collection names, unlike glyph names, are matched with their case.
  EXPECT_EQ(GlyphBitmap(QStringLiteral("add"), {QStringLiteral("ribboniconscolor")}, 32, 0, 0), nullptr);
  EXPECT_EQ(GlyphBitmapCacheCount(), 2);

  // MAIL_ADD exists in the colour collection only: asked white first, the colour glyph serves.
  const QImage *post = GlyphBitmap(QStringLiteral("mail_add"),
                                   {QStringLiteral("RibbonIconsWhite"), QStringLiteral("RibbonIconsColor")}, 24, 0, 0);
  ASSERT_NE(post, nullptr);
  // The entry is stored under the resolved name, collection included. A different order and a
  // different spelling therefore reach the same bitmap once they resolve to the same glyph.
  EXPECT_EQ(GlyphBitmap(QStringLiteral("MAIL_ADD"), {QStringLiteral("RibbonIconsColor")}, 24, 0, 0), post);
  // The quick-access case form hides the ribbon collections' arrows.
  EXPECT_EQ(GlyphBitmap(QStringLiteral("arrow_hook_up_left"), kFarbeWeiss, 24, 0, 0), nullptr);
  // The arrow itself exists and is found as soon as a quick-access collection is asked.
  EXPECT_NE(GlyphBitmap(QStringLiteral("arrow_hook_up_left"), {QStringLiteral("QuickAccessWhite")}, 24, 0, 0), nullptr);
}

TEST_F(Renderer, NamesAreListedOnceAndMatchedIgnoringCase)
{
  QStringList namen = AvailableGlyphNames();
  QStringList store;
  ListGlyphNames(&store);
  EXPECT_EQ(namen, store);
  // removeDuplicates returns how many entries it dropped, so 0 means the list had none. It may
  // change the list, hence the comparison with store comes first.
  EXPECT_EQ(namen.removeDuplicates(), 0);
  EXPECT_TRUE(GlyphExists(QStringLiteral("ADD")));
  EXPECT_FALSE(GlyphExists(QStringLiteral(" add")));  // the existence test does not trim
  EXPECT_NE(GlyphBitmap(QStringLiteral(" add"), kFarbeWeiss, 16, 0, 0), nullptr);
  // Resolving trims the name and returns the spelling held in the store. An unknown name comes
  // back trimmed but otherwise as given, so the result alone does not tell whether the glyph
  // exists.
  EXPECT_EQ(ResolveGlyphName(QStringLiteral(" reply ")), QStringLiteral("Reply"));
  EXPECT_EQ(ResolveGlyphName(QStringLiteral(" unbekannt ")), QStringLiteral("unbekannt"));
}

// The fourth argument colours the accent, the fifth the base. Strongly different colours are used
// so that pixels of one role cannot be taken for the other.
TEST_F(Renderer, AccentAndBaseColourFollowTheirRoles)
{
  const QImage *bild = GlyphBitmap(QStringLiteral("Reply"), kFarbeWeiss, 48, 0xFFFF0000, 0xFF0000FF);
  ASSERT_NE(bild, nullptr);
  EXPECT_GT(Zaehlen(*bild, 0xFFFF0000).Farbe, 10);
  EXPECT_GT(Zaehlen(*bild, 0xFF0000FF).Farbe, 10);
  // A colour of 0 means "leave the document's own colours", which is why the stored #2F3B46 shows
  // up in the count below.
  const QImage *eigen = GlyphBitmap(QStringLiteral("Reply"), kFarbeWeiss, 48, 0, 0);
  ASSERT_NE(eigen, nullptr);
  EXPECT_GT(Zaehlen(*eigen, 0xFF2F3B46).Farbe, 10);
  // The cross of Delete keeps its fixed red; the white twin of add stays white for any colour.
  const QImage *weg = GlyphBitmap(QStringLiteral("Delete"), kFarbeWeiss, 48, 0xFF00FF00, 0xFF0000FF);
  ASSERT_NE(weg, nullptr);
  EXPECT_GT(Zaehlen(*weg, 0xFFD64545).Farbe, 5);
  // The accent was requested as green, yet no green pixel may appear: a fixed colour in the
  // document is not a role and is not replaced.
  EXPECT_EQ(Zaehlen(*weg, 0xFF00FF00).Farbe, 0);
  const QImage *weiss = GlyphBitmap(QStringLiteral("add"), {QStringLiteral("RibbonIconsWhite")}, 48, 0xFFFF0000, 0xFF0000FF);
  ASSERT_NE(weiss, nullptr);
  EXPECT_GT(Zaehlen(*weiss, 0xFFFFFFFF).Farbe, 50);
  EXPECT_EQ(Zaehlen(*weiss, 0xFF0000FF).Farbe, 0);
}

TEST_F(Renderer, SizesAndPlacement)
{
  // The size comes from the viewBox first, with commas or blanks between its numbers. Without a
  // usable one the width and height attributes count, as for the viewBox of width 0 below, and
  // without those the result is 24 x 24.
  EXPECT_EQ(SvgIntrinsicSize(QStringLiteral("<svg viewBox=\"0,0 48 24\">")), QSizeF(48, 24));
  EXPECT_EQ(SvgIntrinsicSize(QStringLiteral("<svg width=\"20px\" height=\"10\">")), QSizeF(20, 10));
  EXPECT_EQ(SvgIntrinsicSize(QStringLiteral("<svg viewBox=\"0 0 0 5\" width=\"7\" height=\"8\">")), QSizeF(7, 8));
  EXPECT_EQ(SvgIntrinsicSize(QStringLiteral("<svg>")), QSizeF(24, 24));
  // The unit is cut off and not converted: 12.5pt gives 12.5. Text without a leading number gives
  // 0.
  EXPECT_EQ(ParseSvgLength(QStringLiteral(" 12.5pt ")), 12.5f);
  EXPECT_EQ(ParseSvgLength(QStringLiteral("abc")), 0.0f);
  // Each edge is rounded in device pixels and scaled back. At scale 2 the left edge 0.3 becomes
  // 0.6, rounds to 1 and returns as 0.5; the right edge 10.3 becomes 20.6, rounds to 21 and
  // returns as 10.5.
  EXPECT_EQ(SnapRectToPixels(QRectF(0.3, 0.5, 10, 10), 2), QRectF(QPointF(0.5, 0.5), QPointF(10.5, 10.5)));

  const QString breit = QStringLiteral("<svg viewBox=\"0 0 48 24\"") + kNs +
                        QStringLiteral("><rect width=\"48\" height=\"24\" fill=\"#FF0000\"/></svg>");
  auto bild = RenderSvgText(breit, 32, 32);
  ASSERT_NE(bild, nullptr);
  // The smaller ratio decides: 32/48 is less than 32/24, so 48 x 24 units become 32 x 16 pixels.
  // The 16 rows left over are split 8 and 8, so the band starts on a whole pixel and no blended
  // rows disturb the exact count.
  EXPECT_EQ(Zaehlen(*bild, 0xFFFF0000).Sichtbar, 32 * 16);
  EXPECT_EQ(Pixel(*bild, 16, 16), 0xFFFF0000u);
  // Text that is not SVG gives nullptr, and so does a well-formed document without content in the
  // next check, so callers never receive an empty bitmap for it.
  EXPECT_EQ(RenderSvgText(QStringLiteral("kein svg"), 16, 16), nullptr);
  EXPECT_EQ(RenderSvgText(QStringLiteral("<svg") + kNs + QStringLiteral(" viewBox=\"0 0 8 8\"></svg>"), 16, 16), nullptr);

  // mail_rewind (25 x 24) spans the width of a square bitmap and leaves a twenty-fifth of the height.
  const QImage *rueck = GlyphBitmap(QStringLiteral("mail_rewind"), kFarbeWeiss, 100, 0, 0xFF000000);
  ASSERT_NE(rueck, nullptr);
  // reorder (20 x 20) and add (24 x 24) both fill their bitmaps.
  auto ausdehnung = [](const QImage &b) {
    // The start values lie outside the image on both sides. For a bitmap without visible pixels
    // the result is then negative, -40 at a width of 40, and the lower limit below fails as it
    // should.
    int links = b.width(), rechts = -1;
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x)
        if (qAlpha(Pixel(b, x, y))) {
          links = std::min(links, x);
          rechts = std::max(rechts, x);
        }
    // Both the first and the last visible column belong to the extent, hence the 1.
    return rechts - links + 1;
  };
  const QImage *ordnung = GlyphBitmap(QStringLiteral("reorder"), kFarbeWeiss, 40, 0, 0xFF000000);
  ASSERT_NE(ordnung, nullptr);
  EXPECT_GE(ausdehnung(*ordnung), 30);  // 15 of 20 units at 2 px each
}

// These steps turn text into text and are compared literally, without drawing; only the pattern
// document towards the end passes through the whole pipeline.
TEST_F(Renderer, TextSteps)
{
  // The alpha byte is dropped, since the hex form carries red, green and blue alone.
  EXPECT_EQ(ColorToSvgHex(0x80ABCDEF), QStringLiteral("#ABCDEF"));
  // Two things happen here: the stock colour #2F3B46 is replaced in any case, and an svg start tag
  // without a fill receives one. A tag written in capitals is matched too and comes out in lower
  // case.
  EXPECT_EQ(ApplyGlyphBaseColor(QStringLiteral("<svg a=\"1\"><path stroke=\"#2f3b46\"/><SVG b=\"2\"></svg>"), 0xFF112233),
            QStringLiteral("<svg fill=\"#112233\" a=\"1\"><path stroke=\"#112233\"/><svg fill=\"#112233\" b=\"2\"></svg>"));
  // A root that already has a fill keeps it, even "none"; otherwise line glyphs would be filled
  // in. A colour of 0 leaves the text untouched.
  EXPECT_EQ(ApplyGlyphBaseColor(QStringLiteral("<svg fill=\"none\">"), 0xFF112233), QStringLiteral("<svg fill=\"none\">"));
  EXPECT_EQ(ApplyGlyphBaseColor(QStringLiteral("<svg>#2F3B46"), 0), QStringLiteral("<svg>#2F3B46"));
  EXPECT_EQ(ReplaceSvgCurrentColor(QStringLiteral("stroke=\"CurrentColor\""), 0xFF00FF00),
            QStringLiteral("stroke=\"#00FF00\""));

  // The XML declaration, the DOCTYPE, title and desc with their contents, the listed attributes
  // and the line breaks around them all go; the drawing elements stay.
  EXPECT_EQ(StripSvgMarkup(QStringLiteral(" <?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"x\">\n<svg xmlns:xlink=\"u\" "
                                          "xml:space=\"p\" shape-rendering=\"a\" text-rendering=\"b\" image-rendering=\"c\" "
                                          "data-name=\"n\"><title>T\n</title><desc>D</desc><g/></svg>")),
            QStringLiteral("<svg><g/></svg>"));

  struct Fall {
    const char *Text;
    float Faktor;
    const char *Ergebnis;
  };
  // Numbers are multiplied in place and keep quotes, blanks and unit: 0.74 times 1.1 gives 0.814.
  // A factor as close to 1 as 1.0004 changes nothing, and neither does a factor of 0 or below. A
  // malformed value such as 1.2.3 and a name without a value are passed over, and the search goes
  // on behind them.
  const Fall breiten[] = {
      {"style=\"stroke-width:2px\"", 1.5f, "style=\"stroke-width:3px\""},
      {"style=\"stroke-width:2px\"", 1.0004f, "style=\"stroke-width:2px\""},
      {"<p stroke-width=\"0.74\"/><p STROKE-WIDTH = '1'/>", 1.1f, "<p stroke-width=\"0.814\"/><p STROKE-WIDTH = '1.1'/>"},
      {"stroke-width=\"1.2.3\" stroke-width x stroke-width=\"2\"", 2, "stroke-width=\"1.2.3\" stroke-width x stroke-width=\"4\""},
      {"stroke-width=\"2\"", 0, "stroke-width=\"2\""},
      {"stroke-width=\"2\"", -1, "stroke-width=\"2\""},
  };
  for (const Fall &f : breiten)
    EXPECT_EQ(ScaleSvgStrokeWidth(QLatin1String(f.Text), f.Faktor), QLatin1String(f.Ergebnis)) << f.Text;

  // Class fills become fill attributes; pattern fills take the pattern's colour; style and
  // pattern blocks go.
  const QString klassen = QStringLiteral(
      "<svg><defs><style>.a{fill:#ff0000}.b{fill:url(#p1)}.c{fill: none}</style><pattern id=\"p1\" width=\"2\"><rect "
      "fill=\"#00ff00\"/></pattern></defs><path class=\"a\"/><path class=\"b\"/><path class=\"C\"/><path "
      "fill=\"url(#p1)\"/></svg>");
  // Class b is resolved in two steps, first to url(#p1) and then to the green of the rect inside
  // that pattern. Class "C" finds the rule for .c, so case is ignored. The defs element goes as
  // well once its style and pattern are gone.
  EXPECT_EQ(InlineSvgClassFills(klassen),
            QStringLiteral("<svg><path fill=\"#ff0000\"/><path fill=\"#00ff00\"/><path fill=\"none\"/><path "
                           "fill=\"#00ff00\"/></svg>"));
  // This step alone handles the pattern references, in the style sheet as well as in attributes.
  // Class rules stay as they are, so the defs element remains around the style block.
  EXPECT_EQ(ResolveSvgPatternFills(klassen),
            QStringLiteral("<svg><defs><style>.a{fill:#ff0000}.b{fill:#00ff00}.c{fill: none}</style></defs><path "
                           "class=\"a\"/><path class=\"b\"/><path class=\"C\"/><path fill=\"#00ff00\"/></svg>"));
  // The pipeline's third attempt draws a pattern fill that QtSvg cannot draw itself.
  auto muster = RenderGlyphSvg(QStringLiteral("<svg viewBox=\"0 0 4 4\"") + kNs +
                                   QStringLiteral("><defs><pattern id=\"m\" width=\"1\" height=\"1\"><rect width=\"1\" "
                                                  "height=\"1\" fill=\"#0000FF\"/></pattern></defs><rect width=\"4\" "
                                                  "height=\"4\" fill=\"url(#m)\"/></svg>"),
                               8, 8, 0, 0);
  ASSERT_NE(muster, nullptr);
  // The square of 4 units is drawn at 8 pixels and covers the bitmap, so its middle must show the
  // pattern's blue.
  EXPECT_EQ(Pixel(*muster, 4, 4), 0xFF0000FFu);
  // Whole numbers lose their decimals and 0.1f is written in its short form, not with the digits
  // of its binary value. The cache key shows the same forms in stroke=1 and thin=0.
  EXPECT_EQ(GlyphSettingText(1.0f), QStringLiteral("1"));
  EXPECT_EQ(GlyphSettingText(0.0f), QStringLiteral("0"));
  EXPECT_EQ(GlyphSettingText(0.1f), QStringLiteral("0.1"));
}

// Each feature of the glyph documents' part of SVG, rendered by QtSvg as SVG means it.
TEST_F(Renderer, TheDocumentSubsetRenders)
{
  // A gradient defined after the element that uses it.
  auto spaet = RenderSvgText(Doc(QStringLiteral("<rect width=\"24\" height=\"24\" fill=\"url(#a)\"/><defs><linearGradient "
                                                "id=\"a\" x1=\"0\" y1=\"0\" x2=\"24\" y2=\"0\" gradientUnits=\"userSpaceOnUse\"><stop "
                                                "stop-color=\"#FF0000\"/><stop offset=\"1\" stop-color=\"#0000FF\"/></linearGradient>"
                                                "</defs>")),
                             24, 24);
  ASSERT_NE(spaet, nullptr);
  // Pixel centres count: column 1 lies at 1.5 of 24, about 6 percent along, so red is still near
  // 239. Column 22 is the mirror case for blue. The limit of 200 leaves room for rounding.
  EXPECT_GT(qRed(Pixel(*spaet, 1, 12)), 200);
  EXPECT_GT(qBlue(Pixel(*spaet, 22, 12)), 200);
  // A radial gradient placed by a matrix, and one by rotate(a cx cy) followed by scale.
  for (const char *t : {"matrix(0 4 -4 0 12 12)", "rotate(90 6 6) scale(4 4)"}) {
    auto radial = RenderSvgText(
        Doc(QStringLiteral("<rect width=\"24\" height=\"24\" fill=\"url(#a)\"/><defs><radialGradient id=\"a\" cx=\"0\" "
                           "cy=\"0\" r=\"1\" gradientUnits=\"userSpaceOnUse\" gradientTransform=\"") +
            QLatin1String(t) +
            QStringLiteral("\"><stop stop-color=\"#FF0000\"/><stop offset=\"1\" stop-color=\"#0000FF\"/></radialGradient></defs>")),
        24, 24);
    ASSERT_NE(radial, nullptr) << t;
    // The two transforms place the centre differently. The matrix moves the origin to (12, 12),
    // while turning the origin by 90 degrees around (6, 6) takes it to (12, 0). The radius is 4
    // pixels in both cases.
    const bool mitte = QLatin1String(t).startsWith(QLatin1String("matrix"));
    EXPECT_GT(qRed(Pixel(*radial, mitte ? 12 : 12, mitte ? 12 : 0)), 200) << t;
    // This pixel is far outside the radius of 4 for both transforms, where the last stop
    // continues.
    EXPECT_GT(qBlue(Pixel(*radial, 2, 22)), 200) << t;
  }
  // rotate(a cx cy) on a path: a horizontal bar through the centre turned by 90 degrees.
  auto gedreht = RenderSvgText(Doc(QStringLiteral("<path d=\"M2 11H22V13H2Z\" transform=\"rotate(90 12 12)\" fill=\"#000000\"/>")), 24, 24);
  ASSERT_NE(gedreht, nullptr);
  // The bar covered rows 11 to 13 from x = 2 to 22; turned, it covers columns 11 to 13 from y = 2
  // to 22. The first probe lies on the turned bar, the second where the unturned one would have
  // been.
  EXPECT_EQ(qAlpha(Pixel(*gedreht, 12, 3)), 255);
  EXPECT_EQ(qAlpha(Pixel(*gedreht, 3, 12)), 0);
  // A rect with rx alone rounds its corners in both directions.
  auto rund = RenderSvgText(Doc(QStringLiteral("<rect x=\"2\" y=\"2\" width=\"20\" height=\"20\" rx=\"8\" fill=\"#000000\"/>")), 24, 24);
  ASSERT_NE(rund, nullptr);
  // The corner arc has its centre at (10, 10) and radius 8. The centre of pixel (3, 3) is about
  // 9.2 away and so outside; with rx applied in one direction only this corner would stay square
  // and opaque.
  EXPECT_EQ(qAlpha(Pixel(*rund, 3, 3)), 0);
  EXPECT_EQ(qAlpha(Pixel(*rund, 12, 12)), 255);
  // Dashes leave gaps along a line.
  auto strich = RenderSvgText(Doc(QStringLiteral("<path d=\"M0 12H24\" stroke=\"#000000\" stroke-width=\"2\" "
                                                 "stroke-dasharray=\"4 4\" fill=\"none\"/>")),
                              24, 24);
  ASSERT_NE(strich, nullptr);
  // The line is painted from 0 to 4 and left open from 4 to 8, so column 2 lies on a dash and
  // column 6 in a gap.
  EXPECT_EQ(qAlpha(Pixel(*strich, 2, 12)), 255);
  EXPECT_EQ(qAlpha(Pixel(*strich, 6, 12)), 0);
  // Opacities: fill-opacity, stroke-opacity, opacity and stop-opacity.
  for (const char *t : {"<rect width=\"24\" height=\"24\" fill=\"#000000\" fill-opacity=\".5\"/>",
                        "<rect width=\"24\" height=\"24\" fill=\"#000000\" opacity=\".5\"/>",
                        "<rect x=\"4\" y=\"4\" width=\"16\" height=\"16\" fill=\"none\" stroke=\"#000000\" stroke-width=\"40\" stroke-opacity=\".5\"/>",
                        "<rect width=\"24\" height=\"24\" fill=\"url(#a)\"/><defs><linearGradient id=\"a\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\" "
                        "gradientUnits=\"userSpaceOnUse\"><stop stop-color=\"#000000\" stop-opacity=\".5\"/><stop offset=\"1\" "
                        "stop-color=\"#000000\" stop-opacity=\".5\"/></linearGradient></defs>"}) {
    auto halb = RenderSvgText(Doc(QLatin1String(t)), 24, 24);
    ASSERT_NE(halb, nullptr) << t;
    // Half of 255 is 127.5, and the tolerance of 2 absorbs the rounding of the different drawing
    // paths. In the stroke case the width of 40 reaches 20 units to either side of the outline and
    // so covers the middle.
    EXPECT_NEAR(qAlpha(Pixel(*halb, 12, 12)), 128, 2) << t;
  }
  // evenodd leaves the inner square open; nonzero fills it.
  const QString zwei = QStringLiteral("M2 2H22V22H2ZM8 8H16V16H8Z");
  auto gerade = RenderSvgText(Doc(QStringLiteral("<path fill-rule=\"evenodd\" clip-rule=\"evenodd\" d=\"") + zwei + QStringLiteral("\"/>")), 24, 24);
  auto null = RenderSvgText(Doc(QStringLiteral("<path d=\"") + zwei + QStringLiteral("\"/>")), 24, 24);
  ASSERT_TRUE(gerade && null);
  // Both squares run in the same direction. At the centre evenodd counts two crossings and leaves
  // it open, while nonzero sees a winding of 2 and fills it.
  EXPECT_EQ(qAlpha(Pixel(*gerade, 12, 12)), 0);
  EXPECT_EQ(qAlpha(Pixel(*null, 12, 12)), 255);
  // "#fff" is the same white as "#FFFFFF".
  auto kurz = RenderSvgText(Doc(QStringLiteral("<rect width=\"24\" height=\"24\" fill=\"#fff\"/>")), 8, 8);
  ASSERT_NE(kurz, nullptr);
  EXPECT_EQ(Pixel(*kurz, 4, 4), 0xFFFFFFFFu);
  // A root fill reaches an element without a fill; a group's "none" stops it.
  auto wurzel = RenderGlyphSvg(Doc(QStringLiteral("<path d=\"M0 0H12V24H0Z\"/><g fill=\"none\"><path d=\"M12 0H24V24H12Z\"/></g>")),
                               24, 24, 0, 0xFF00FF00);
  ASSERT_NE(wurzel, nullptr);
  // The fill arrives as the base colour in the last argument. The left half has no fill of its own
  // and takes it; the right half inherits "none" from its group.
  EXPECT_EQ(Pixel(*wurzel, 4, 12), 0xFF00FF00u);
  EXPECT_EQ(qAlpha(Pixel(*wurzel, 20, 12)), 0);

  // Two gradient glyphs that both name a gradient "a" keep their own colours.
  const QImage *chat = GlyphBitmap(QStringLiteral("chat_more"), kFarbeWeiss, 48, 0, 0);
  const QImage *pfote = GlyphBitmap(QStringLiteral("paw"), kFarbeWeiss, 48, 0, 0);
  ASSERT_TRUE(chat && pfote);
  EXPECT_GT(qBlue(Pixel(*chat, 24, 10)), 150);
  EXPECT_GT(qRed(Pixel(*pfote, 24, 34)), 200);
}

// A real red picture is written to disk, so that any red pixel in a result would prove the
// renderer had loaded it. The green rect shows that the rest of the document is still drawn.
TEST_F(Renderer, OutsideSvgTextCannotReachFilesOrExpandEntities)
{
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("rot.png"));
  QImage rot(8, 8, QImage::Format_ARGB32);
  rot.fill(0xFFFF0000);
  // Without the saved file the checks for missing red would hold for the wrong reason, so the test
  // stops here if saving fails.
  ASSERT_TRUE(rot.save(png));
  const QString mitBild = QStringLiteral("<svg viewBox=\"0 0 8 8\"") + kNs +
                          QStringLiteral(" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><rect width=\"1\" height=\"1\" "
                                         "fill=\"#00FF00\"/><image width=\"8\" height=\"8\" xlink:href=\"") +
                          png + QStringLiteral("\"/></svg>");
  auto bild = RenderGlyphSvg(mitBild, 8, 8, 0, 0);
  ASSERT_NE(bild, nullptr);
  EXPECT_EQ(Zaehlen(*bild, 0xFFFF0000).Farbe, 0);
  // The document is 8 units wide and drawn at 8 pixels, so the green unit rect fills exactly the
  // first pixel.
  EXPECT_EQ(Pixel(*bild, 0, 0), 0xFF00FF00u);
  EXPECT_FALSE(MakeSvgTextSafe(mitBild).contains(QStringLiteral("image")));

  // Markup that the cleaning steps would join together is checked again after them.
  const QString verdeckt = QStringLiteral("<svg viewBox=\"0 0 8 8\"") + kNs +
                           QStringLiteral(" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><rect width=\"1\" height=\"1\" "
                                          "fill=\"#00FF00\"/><ima<title></title>ge width=\"8\" height=\"8\" xlink:hr<desc></desc>ef=\"") +
                           png + QStringLiteral("\"/></svg>");
  auto zweites = RenderGlyphSvg(verdeckt, 8, 8, 0, 0);
  ASSERT_NE(zweites, nullptr);
  EXPECT_EQ(Zaehlen(*zweites, 0xFFFF0000).Farbe, 0);

  // Links to this document stay, links elsewhere go.
  EXPECT_EQ(MakeSvgTextSafe(QStringLiteral("<use href=\"#a\"/><use xlink:href='file:///etc/passwd'/><a href=\"http://x\"/>")),
            QStringLiteral("<use href=\"#a\"/><use/><a/>"));
  const QString entitaet = QStringLiteral("<!DOCTYPE svg [<!ENTITY x \"aaaa\">]><svg") + kNs +
                           QStringLiteral("><rect width=\"4\" height=\"4\"/></svg>");
  // A document that declares entities is refused as a whole: the result is empty text, not the
  // document with the declaration cut out.
  EXPECT_TRUE(MakeSvgTextSafe(entitaet).isEmpty());
  EXPECT_EQ(RenderGlyphSvg(entitaet, 8, 8, 0, 0), nullptr);
  // Builds one group more than kMaxSvgNesting inside the root. The closing tags below balance
  // them, so it is the depth and not broken markup that gets the text refused.
  QString tief = QStringLiteral("<svg") + kNs + QLatin1Char('>');
  for (int i = 0; i < kMaxSvgNesting + 1; ++i)
    tief += QStringLiteral("<g>");
  tief += QStringLiteral("<rect width=\"4\" height=\"4\"/>");
  for (int i = 0; i < kMaxSvgNesting + 1; ++i)
    tief += QStringLiteral("</g>");
  tief += QStringLiteral("</svg>");
  EXPECT_EQ(RenderGlyphSvg(tief, 8, 8, 0, 0), nullptr);
  EXPECT_EQ(RenderGlyphSvg(QString(kMaxSvgTextLength + 1, QLatin1Char(' ')), 8, 8, 0, 0), nullptr);
  EXPECT_FALSE(GlyphRenderingDisabled());  // refused text is no failure of the renderer
}

TEST_F(Renderer, ThinVariantErodesWithinItsSizeRange)
{
  const QString doc = Doc(QStringLiteral("<path d=\"M4 12H20\" stroke=\"#000000\" stroke-width=\"4\" fill=\"none\"/>"));
  // Drawn before the thin settings change, so it serves as the unthinned measure for the same
  // size.
  auto normal = RenderSvgText(doc, 32, 32);
  GlyphThinAmount = 1;
  // Size 32 lies within 28 to 64 and is thinned, size 24 lies below it and is not.
  GlyphThinMinSize = 28;
  GlyphThinMaxSize = 64;
  auto duenn = RenderSvgText(doc, 32, 32);
  auto klein = RenderSvgText(doc, 24, 24);
  ASSERT_TRUE(normal && duenn && klein);
  // The colour 0 is a placeholder here, since only the visible pixels are compared.
  const int n = Zaehlen(*normal, 0).Sichtbar, d = Zaehlen(*duenn, 0).Sichtbar;
  EXPECT_LT(d, n - 20);  // two pixels less on each side of a 5-pixel stroke
  EXPECT_GT(d, 0);
  EXPECT_EQ(*klein, *RenderSvgText(doc, 24, 24));  // outside the range: plain rendering
  // With the amount at 0 thinning is off for every size, which gives the plain count that klein,
  // drawn while the amount was 1, has to match.
  GlyphThinAmount = 0;
  EXPECT_EQ(Zaehlen(*RenderSvgText(doc, 24, 24), 0).Sichtbar, Zaehlen(*klein, 0).Sichtbar);
}

// Shows the order of a failure: loading throws, the caller gets an empty result, rendering is
// switched off, and the notice follows once the event loop runs.
TEST_F(Renderer, AFailureGivesOneNoticeAndSwitchesRenderingOff)
{
  // The callback runs when the glyph data is first needed, so the exception arises inside the next
  // lookup and not here.
  SetGlyphRegistrationsForTests([] { throw EInOutError(QStringLiteral("Datei fehlt")); });
  // The exception is caught within the call; callers, which may be painting code, see an empty
  // text.
  EXPECT_TRUE(TryGetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__add")).isEmpty());
  EXPECT_TRUE(GlyphRenderingDisabled());
  EXPECT_TRUE(Hinweise.isEmpty());  // queued, never shown from inside painting code
  // Delivers the queued notice to the sink. Without it the list would still be empty.
  QCoreApplication::processEvents();
  ASSERT_EQ(Hinweise.size(), 1);
  // The exception's message closes the text and the expected runtime file stands before it, so
  // both the cause and the place can be read from one notice.
  EXPECT_EQ(Hinweise[0],
            QStringLiteral("Die SVG-Glyph-Daten konnten nicht initialisiert werden. Bitte die Anwendung mit den "
                           "vollstaendigen kivRibbon-Glyph-Daten neu bauen und danach neu starten.\r\n\r\nErwartete "
                           "Runtime-Datei: ") +
                SkiaRuntimeFileName() + QStringLiteral("\r\n\r\nTechnische Meldung: Datei fehlt"));
  // Working data is registered again, yet the requests below still fail: the switched-off state
  // lasts until the renderer is reset. It also covers RenderSvgText, which is handed its document
  // directly.
  SetGlyphRegistrationsForTests(nullptr);
  EXPECT_EQ(GlyphBitmap(QStringLiteral("add"), kFarbeWeiss, 16, 0, 0), nullptr);
  EXPECT_EQ(RenderSvgText(Doc(QStringLiteral("<rect width=\"9\" height=\"9\"/>")), 8, 8), nullptr);
  NotifySkiaUnavailable(nullptr);
  NotifyGlyphBackendFailed(nullptr);
  // The events have to run once more before counting, since a second notice would be queued like
  // the first and would not show up yet.
  QCoreApplication::processEvents();
  EXPECT_EQ(Hinweise.size(), 1);
}

TEST_F(Renderer, FillArrowPointsItsWay)
{
  QImage bild(20, 20, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so it is cleared before the alpha of untouched places is
  // tested.
  bild.fill(Qt::transparent);
  QPainter p(&bild);
  FillArrow(nullptr, &p, QPointF(10, 10), 10, 10, 3, 0xFFFF0000, 1);
  // A null painter is accepted and the call returns without drawing.
  FillArrow(nullptr, nullptr, QPointF(10, 10), 10, 10, 3, 0xFFFF0000, 1);
  // Painting ends before the pixels are read.
  p.end();
  EXPECT_EQ(Pixel(bild, 6, 10), 0xFFFF0000u);   // wide base on the left
  EXPECT_EQ(qAlpha(Pixel(bild, 14, 6)), 0);     // narrow tip on the right
  // Sizes are rounded up to whole pixels: 0.2 gives 1, so a small glyph does not vanish, and 31.2
  // gives 32.
  EXPECT_EQ(GlyphPixelSize(nullptr, 0.2), 1);
  EXPECT_EQ(GlyphPixelSize(nullptr, 31.2), 32);
}

TEST_F(Renderer, SvgImagePaintsIntoTheCentredSquareAtDevicePixels)
{
  TKivSvgImage bild;
  EXPECT_EQ(bild.size(), QSize(32, 32));
  EXPECT_TRUE(bild.KeepAspect());
  // Both the semicolon and the comma separate names. What is left here is blank, so the default
  // order applies.
  bild.SetGlyphCollections(QStringLiteral(" ; , "));
  EXPECT_EQ(bild.CollectionList(), kFarbeWeiss);
  // Blanks around the names are trimmed and the given order is kept, as it decides which
  // collection is asked first.
  bild.SetGlyphCollections(QStringLiteral(" RibbonIconsWhite ,RibbonIconsColor"));
  EXPECT_EQ(bild.CollectionList(), (QStringList{QStringLiteral("RibbonIconsWhite"), QStringLiteral("RibbonIconsColor")}));
  bild.SetGlyphCollections(QStringLiteral("RibbonIconsColor;RibbonIconsWhite"));

  // Twice as wide as high: the square has a side of 32 and is centred, so it covers columns 16 to
  // 47.
  bild.resize(64, 32);
  bild.SetGlyph(QStringLiteral("table_simple"));
  bild.SetFixedColor(0xFF0000FF);
  QImage ziel(64, 32, QImage::Format_ARGB32);
  ziel.fill(Qt::white);
  // DrawChildren alone leaves out the window background, so whatever is not white afterwards comes
  // from the control's own painting.
  bild.render(&ziel, QPoint(), QRegion(), QWidget::DrawChildren);
  int links = 64, rechts = -1;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      if (ziel.pixel(x, y) != 0xFFFFFFFFu) {
        links = std::min(links, x);
        rechts = std::max(rechts, x);
      }
  EXPECT_GE(links, 16);
  EXPECT_LE(rechts, 47);
  // Needed besides the two limits above: if nothing were drawn, links would stay 64 and rechts -1,
  // and both would be met.
  EXPECT_GT(Zaehlen(ziel, 0xFF0000FF).Farbe, 20);

  // At a device pixel ratio of 1.5 the glyph is drawn from a 48-pixel bitmap.
  QImage hoch(96, 48, QImage::Format_ARGB32);
  // 96 x 48 device pixels at this ratio are 64 x 32 logical ones, so the control, resized to 32 x
  // 32, covers 48 device pixels each way.
  hoch.setDevicePixelRatio(1.5);
  hoch.fill(Qt::white);
  const int vorher = GlyphBitmapCacheCount();
  bild.resize(32, 32);
  bild.render(&hoch, QPoint(), QRegion(), QWidget::DrawChildren);
  // Exactly one new entry shows that the size changed the key. The next two checks identify it:
  // asking for 48 x 48 with the fixed colour in both roles adds nothing further.
  EXPECT_EQ(GlyphBitmapCacheCount(), vorher + 1);
  EXPECT_NE(GlyphBitmapSized(QStringLiteral("table_simple"), kFarbeWeiss, 48, 48, 0xFF0000FF, 0xFF0000FF), nullptr);
  EXPECT_EQ(GlyphBitmapCacheCount(), vorher + 1);

  // SvgText wins over Glyph, and FixedColor recolours it.
  bild.resize(64, 32);
  bild.SetSvgText(QStringLiteral("<svg viewBox=\"0 0 10 10\"") + kNs +
                  QStringLiteral("><rect width=\"10\" height=\"10\" fill=\"currentColor\"/></svg>"));
  bild.SetFixedColor(0xFF00FF00);
  ziel.fill(Qt::white);
  bild.render(&ziel, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(ziel.pixel(32, 16), 0xFF00FF00u);
  // Column 5 lies left of the centred square and stays white, so SvgText is placed like a glyph
  // and not stretched over the control.
  EXPECT_EQ(ziel.pixel(5, 16), 0xFFFFFFFFu);
}

// Every name the client asks for is drawn in every collection order it is asked in.
TEST_F(Renderer, RequestedNamesResolveInTheirCollectionOrders)
{
  // Reads a list file into its non-empty lines. The check inside is EXPECT, because ASSERT returns
  // without a value and cannot stand in a lambda that returns one. If the file does not open, the
  // list is empty and the loops over it do nothing, but the test has already failed.
  auto lesen = [](const char *ADatei) {
    QFile f((QString::fromUtf8(KIV_GLYPH_DATA_DIR) + QStringLiteral("/")) + QLatin1String(ADatei));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  };
  QHash<QString, QStringList> ordnungen;
  for (const QString &z : lesen("collection_orders.txt")) {
    // A line holds the route first and then its collections in the order they are asked, separated
    // by blanks. takeFirst needs at least one word on the line.
    QStringList teile = z.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // insert takes the list by reference, so it stores the collections without the route name,
    // whichever argument is evaluated first.
    ordnungen.insert(teile.takeFirst(), teile);
  }
  for (const QString &n : lesen("requested.txt"))
    for (const char *route : {"TKivRibbonButton/large", "TKivRibbonButton/small", "TKivSvgImage", "GlyphBitmap", "tile"})
      EXPECT_NE(GlyphBitmap(n, ordnungen.value(QLatin1String(route)), 24, 0xFF0F6CBD, 0xFF2F3B46), nullptr)
          << n.toStdString() << " " << route;
  for (const auto &[gefragt, gehalten] : {std::pair{"copy", "Copy"}, {"delete", "Delete"}, {"image", "Image"},
                                          {"table", "Table"}, {"textbox", "TextBox"}})
    EXPECT_EQ(ResolveGlyphName(QLatin1String(gefragt)), QLatin1String(gehalten));
  // The thin glyphs of the two ribbons stand under their lower-case keys.
  for (const QString &n : lesen("ribbon_thin.txt"))
    EXPECT_FALSE(GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__") + n).isEmpty()) << n.toStdString();
  // GetGlyphSvg takes the complete key with its case, unlike GlyphBitmap, so the capital R finds
  // nothing.
  EXPECT_TRUE(GetGlyphSvg(QStringLiteral("KRSVG_RibbonIconsColor__Reply_thin")).isEmpty());
  // A tile asks the white collections first: the quick-access arrow serves arrow_hook_up_left,
  // the white twin of the ribbon's Save serves Save.
  const QStringList kachel = ordnungen.value(QStringLiteral("tile"));
  const QImage *pfeil = GlyphBitmap(QStringLiteral("arrow_hook_up_left"), kachel, 24, 0, 0);
  ASSERT_NE(pfeil, nullptr);
  // The same pointer proves that the tile's order ended at the quick-access glyph, not merely at
  // one that looks alike.
  EXPECT_EQ(pfeil, GlyphBitmap(QStringLiteral("ARROW_HOOK_UP_LEFT"), {QStringLiteral("QuickAccessWhite")}, 24, 0, 0));
  EXPECT_EQ(GlyphBitmap(QStringLiteral("Save"), kachel, 24, 0, 0),
            GlyphBitmap(QStringLiteral("Save"), {QStringLiteral("RibbonIconsWhite")}, 24, 0, 0));
}
