// The built-in logo: its stated measures and colours in the document, and the same colours at
// the described places in the rendered picture.
#include "core/uERPLogo.h"
#include "core/uERPRessourcen.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

namespace {

// One start tag of the SVG, taken out of its nesting. The fill is the only inherited property that
// is resolved; a transform or opacity on an enclosing group is not applied to the values here.
struct TElement {
  QString Name;
  QXmlStreamAttributes Attribute;
  QString Fill; // own fill, else the one of the enclosing group
};

// Flattens the document into its start tags, in document order. The list of fills works as a stack
// that mirrors the open elements: a start tag pushes its effective fill, an end tag pops it, and
// the empty string at the bottom keeps last() valid for the root. A circle without a fill inside a
// group filled #FFFFFF is thus recorded with #FFFFFF.
std::vector<TElement> Elemente(const QString &ASvg) {
  std::vector<TElement> out;
  QXmlStreamReader r(ASvg);
  QStringList fills{""};
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      const QString own = r.attributes().value("fill").toString();
      const QString fill = own.isEmpty() ? fills.last() : own;
      out.push_back({r.name().toString(), r.attributes(), fill});
      fills << fill;
    } else if (r.isEndElement())
      fills.removeLast();
  }
  // atEnd() also turns true on a parse error, so without this check a malformed logo would only
  // look like a shorter list. The elements read so far are still returned.
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
  return out;
}

// A missing attribute or one that is not a number reads as 0, so a test for rx > 0 also demands
// that rx is present.
double A(const TElement &e, const char *n) { return e.Attribute.value(n).toDouble(); }

TEST(Logo, WithoutResourcesLibraryTheBuiltInOneInItsStatedForm) {
  const QString svg = ERPLogoSvg();
  EXPECT_EQ(svg, ERPLogoSvgEingebaut()) << "no kivERPResources.so beside the test program";
  EXPECT_TRUE(svg.startsWith("<svg"));
  // Counts UTF-16 units, so adding or removing even a blank in the logo text has to be matched
  // here.
  EXPECT_EQ(svg.size(), 1468);

  const auto el = Elemente(svg);
  ASSERT_FALSE(el.empty());
  EXPECT_EQ(el[0].Name, "svg");
  EXPECT_EQ(el[0].Attribute.value("viewBox").toString(), "0 0 256 256");
  EXPECT_EQ(A(el[0], "width"), 256);
  EXPECT_EQ(A(el[0], "height"), 256);

  // Returns copies in document order. The checks by index below rely on that order.
  auto finde = [&](const QString &name, const std::function<bool(const TElement &)> &pred) {
    std::vector<TElement> r;
    for (const auto &e : el)
      if (e.Name == name && pred(e))
        r.push_back(e);
    return r;
  };
  // The dark green square with corner radius 48.
  const auto grund = finde("rect", [](const TElement &e) { return A(e, "width") == 256; });
  ASSERT_EQ(grund.size(), 1u);
  EXPECT_EQ(A(grund[0], "rx"), 48);
  EXPECT_EQ(grund[0].Fill.toUpper(), "#0E6B55");
  // The light green band of height 60 across the top.
  const auto band = finde("path", [](const TElement &e) { return e.Attribute.value("d").endsWith(u"V60H0Z"); });
  // The path suffix runs down to y = 60, back to x = 0 and closes, which identifies the band
  // without fixing how its upper edge is drawn.
  ASSERT_EQ(band.size(), 1u);
  EXPECT_EQ(band[0].Fill.toUpper(), "#1DB584");
  // The white box: a hexagon from 43.5,69 to 192.5,155, its right face pale green.
  const auto kiste = finde("path", [](const TElement &e) { return e.Fill.toUpper() == "#FFFFFF"; });
  ASSERT_EQ(kiste.size(), 1u);
  const QString d = kiste[0].Attribute.value("d").toString();
  EXPECT_TRUE(d.contains("43.5") && d.contains("192.5") && d.contains("118 69") && d.contains("118 155")) << d.toStdString();
  EXPECT_EQ(finde("path", [](const TElement &e) { return e.Fill.toUpper() == "#C9EEDF"; }).size(), 1u);
  // Three white nodes of radius 8.5.
  EXPECT_EQ(finde("circle", [](const TElement &e) { return A(e, "r") == 8.5 && e.Fill.toUpper() == "#FFFFFF"; }).size(), 3u);
  // The badge: radius 46 at 186,190, a light green inner disc of radius 38, three rising bars.
  const auto abzeichen = finde("circle", [](const TElement &e) { return A(e, "cx") == 186 && A(e, "cy") == 190; });
  // SVG paints in document order, so the disc of radius 46 must come first and the one of radius
  // 38 on top of it. What stays visible of the first is a ring from 38 to 46.
  ASSERT_EQ(abzeichen.size(), 2u);
  EXPECT_EQ(A(abzeichen[0], "r"), 46);
  EXPECT_EQ(abzeichen[0].Fill.toUpper(), "#0E6B55");
  EXPECT_EQ(A(abzeichen[1], "r"), 38);
  EXPECT_EQ(abzeichen[1].Fill.toUpper(), "#1DB584");
  // The background square has an rx as well; the width limit keeps it out of the bars.
  const auto balken = finde("rect", [](const TElement &e) { return A(e, "rx") > 0 && A(e, "width") < 20; });
  ASSERT_EQ(balken.size(), 3u);
  EXPECT_LT(A(balken[0], "height"), A(balken[1], "height"));
  EXPECT_LT(A(balken[1], "height"), A(balken[2], "height"));
  for (const auto &b : balken) {
    EXPECT_EQ(b.Fill.toUpper(), "#FFFFFF");
    // y grows downwards, so y plus height is the lower edge of a bar.
    EXPECT_EQ(A(b, "y") + A(b, "height"), A(balken[0], "y") + A(balken[0], "height")) << "bars stand on one line";
  }
}

// Image and viewBox are both 256 by 256, so one SVG unit is one pixel and the document's
// coordinates can be probed directly.
TEST(Logo, RendersTheDescribedColoursAtTheDescribedPlaces) {
  QSvgRenderer renderer(ERPLogoSvgEingebaut().toUtf8());
  ASSERT_TRUE(renderer.isValid());
  EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 256, 256));
  QImage bild(256, 256, QImage::Format_ARGB32);
  // A new QImage has undefined content. Without the fill the pixels outside the rounded corners
  // would not be reliably transparent.
  bild.fill(Qt::transparent);
  QPainter p(&bild);
  renderer.render(&p);
  p.end();

  struct Punkt {
    int X, Y;
    QRgb Farbe;
    const char *Was;
  };
  // Colours are compared exactly, so the points must stay clear of edges, where antialiasing
  // blends. For example 186,148 lies 42 above the badge centre 186,190, midway between the radii
  // 38 and 46.
  const Punkt punkte[] = {
      {2, 2, 0x00000000, "outside the rounded corner"},
      {253, 253, 0x00000000, "outside the rounded corner"},
      {128, 30, 0xFF1DB584, "band across the top"},
      {20, 40, 0xFF1DB584, "band across the top"},
      {20, 200, 0xFF0E6B55, "dark green square"},
      {128, 240, 0xFF0E6B55, "dark green square"},
      {60, 125, 0xFFFFFFFF, "white front of the box"},
      {175, 101, 0xFFC9EEDF, "pale green right face"},
      {118, 79, 0xFFFFFFFF, "top node"},
      {90, 97, 0xFFFFFFFF, "left node"},
      {146, 97, 0xFFFFFFFF, "right node"},
      {186, 148, 0xFF0E6B55, "ring of the badge"},
      {157, 190, 0xFF1DB584, "inner disc of the badge"},
      {167, 205, 0xFFFFFFFF, "lowest bar"},
      {205, 180, 0xFFFFFFFF, "highest bar"},
      {167, 188, 0xFF1DB584, "above the lowest bar"},
  };
  for (const auto &pt : punkte)
    EXPECT_EQ(bild.pixel(pt.X, pt.Y), pt.Farbe) << pt.Was << " at " << pt.X << "," << pt.Y << ": "
                                                << std::hex << bild.pixel(pt.X, pt.Y);
  // The lid is tinted: light, greenish, neither white nor the pale green of the right face.
  const QColor deckel = bild.pixelColor(118, 104);
  // lightness() runs from 0 to 255. The lid is checked by range instead of by exact colour.
  EXPECT_GT(deckel.lightness(), 200);
  EXPECT_GT(deckel.green(), deckel.red());
  EXPECT_NE(deckel.rgb(), 0xFFFFFFFF);
  EXPECT_NE(deckel.rgb(), 0xFFC9EEDF);
}

} // namespace
