// Writes a contact sheet of the glyph store: every glyph of RibbonIconsColor on a light ground and
// every glyph of RibbonIconsWhite on a dark one, each with its name, so the artwork can be looked
// over as a user sees it. Built with the tests, run by hand:
//   kiv_ribbon_contact_sheet sheet.png [pixel size]
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstdio>

#include "ribbon/kivRibbon.GlyphData.h"
#include "ribbon/kivRibbon.Glyphs.h"

using namespace kivRibbon;

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s sheet.png [pixel size]\n", argv[0]);
    return 2;
  }
  const int groesse = argc > 2 ? std::max(8, std::atoi(argv[2])) : 32;
  QStringList namen;
  ListGlyphNames(&namen);
  const int spalten = 32, breite = std::max(120, groesse * 3), hoehe = groesse + 30;
  const int zeilen = (int(namen.size()) + spalten - 1) / spalten;
  QImage bild(spalten * breite, 2 * zeilen * hoehe, QImage::Format_ARGB32);
  bild.fill(QColor(0xF4, 0xF5, 0xF7));
  QPainter p(&bild);
  p.fillRect(QRect(0, zeilen * hoehe, bild.width(), zeilen * hoehe), QColor(0x20, 0x26, 0x2E));
  QFont schrift = p.font();
  schrift.setPixelSize(10);
  p.setFont(schrift);
  const struct {
    const char *Sammlung;
    QRgb Basis, Akzent, Text;
  } teile[] = {{"RibbonIconsColor", 0xFF2F3B46, 0xFF0F6CBD, 0xFF303030}, {"RibbonIconsWhite", 0xFFFFFFFF, 0xFF6CB8F6, 0xFFE0E0E0}};
  int fehlen = 0;
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < namen.size(); ++i) {
      // The name list holds the quick-access case of the two arrows, and the white collection writes
      // mail_add where the list has MAIL_ADD.
      QString name = namen[i].startsWith(QLatin1String("ARROW_HOOK_")) ? namen[i].toLower() : namen[i];
      if (t == 1 && name == QLatin1String("MAIL_ADD"))
        name = QStringLiteral("mail_add");
      const int x = (i % spalten) * breite, y = (t * zeilen + i / spalten) * hoehe;
      auto g = RenderGlyph(MakeGlyphKey(QLatin1String(teile[t].Sammlung), name), groesse, groesse, teile[t].Akzent,
                           teile[t].Basis);
      if (g)
        p.drawImage(QPoint(x + (breite - groesse) / 2, y + 4), *g);
      else
        ++fehlen;
      p.setPen(QColor::fromRgba(g ? teile[t].Text : 0xFFE04040));
      p.drawText(QRect(x + 2, y + groesse + 6, breite - 4, 22), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere,
                 name);
    }
  }
  p.end();
  if (!bild.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%d glyphs per collection, %d without a picture\n", int(namen.size()), fehlen);
  return 0;
}
