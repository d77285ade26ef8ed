// Section icons: the outline drawings the section menu and the mask designer show beside a
// section's name, and the icon controls and item icons made from them or from a stored icon.
//
// Icons stored in a layout come from the server, so they are drawn only through the glyph
// renderer, which strips what could reach outside the text (linked images, entities) first.
#include "mask/uERPDetailFrame.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <memory>

#include "controls/kivERP.Basis.h"
#include "platform/rtl/SysUtils.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.SVGImage.h"

namespace {

struct TIconZeile {
  const char *Worte[3];  // lower case, unused slots null; a name containing one of them matches
  const char *Inhalt;                         // inner shapes on the 24 x 24 grid
};

// Tested in this order; the first row with a key word in the lower-cased name wins, the last
// row (no key words) is the fallback.
const TIconZeile kIconZeilen[] = {
    // overview: four rounded squares
    {{"bersicht", "dashboard"},
     R"(<rect x="4" y="4" width="7" height="7" rx="1.2"/><rect x="13" y="4" width="7" height="7" rx="1.2"/>)"
     R"(<rect x="4" y="13" width="7" height="7" rx="1.2"/><rect x="13" y="13" width="7" height="7" rx="1.2"/>)"},
    // tasks: a sheet with two ticked lines
    {{"aufgab"},
     R"(<rect x="4" y="3.5" width="16" height="17" rx="2"/><path d="M7.5 8.6l1.4 1.4 2.4-2.8"/>)"
     R"(<path d="M7.5 14.6l1.4 1.4 2.4-2.8"/><path d="M13.8 9h3.2M13.8 15h3.2"/>)"},
    // note: a sheet folded at the lower right, two lines of text
    {{"notiz"},
     R"(<path d="M5 5.5A1.5 1.5 0 0 1 6.5 4h11A1.5 1.5 0 0 1 19 5.5V14l-6 6H6.5A1.5 1.5 0 0 1 5 18.5z"/>)"
     R"(<path d="M19 14h-4.5a1.5 1.5 0 0 0-1.5 1.5V20"/><path d="M8.5 8.5h7M8.5 11.5h4.5"/>)"},
    // history: two overlapping speech bubbles
    {{"verlauf"},
     R"(<path d="M4.5 4h9A1.5 1.5 0 0 1 15 5.5v5a1.5 1.5 0 0 1-1.5 1.5H8.5L5.5 14.5V12h-1A1.5 1.5 0 0 1 3 10.5v-5A1.5 1.5 0 0 1 4.5 4z"/>)"
     R"(<path d="M17.5 9h2A1.5 1.5 0 0 1 21 10.5v5a1.5 1.5 0 0 1-1.5 1.5h-1v2.5L15.5 17H11a1.5 1.5 0 0 1-1.5-1.5V14"/>)"},
    // prices: a tag with a hole
    {{"preis", "kalkul"},
     R"(<path d="M12.7 3.5H19a1.5 1.5 0 0 1 1.5 1.5v6.3a1.5 1.5 0 0 1-.44 1.06l-8 8a1.5 1.5 0 0 1-2.12 0l-6.3-6.3)"
     R"(a1.5 1.5 0 0 1 0-2.12l8-8a1.5 1.5 0 0 1 1.06-.44z"/><circle cx="15" cy="9" r="1.2"/>)"},
    // stock: a box in perspective with a tape across the lid
    {{"lager", "bestand"},
     R"(<path d="M3 8l9-4.5L21 8v8.5L12 21l-9-4.5z"/><path d="M3 8l9 4.5L21 8"/><path d="M12 12.5V21"/>)"
     R"(<path d="M7.5 5.75l9 4.5"/>)"},
    // accounts and taxes: a page folded at the upper right with three lines
    {{"konto", "steuer"},
     R"(<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5"/>)"
     R"(<path d="M8.5 12h7M8.5 15h7M8.5 18h4.5"/>)"},
    // planning and purchasing: two circular arrows
    {{"disposition", "beschaff"},
     R"(<path d="M19.5 12a7.5 7.5 0 0 1-13.3 4.75"/><path d="M4.5 12a7.5 7.5 0 0 1 13.3-4.75"/>)"
     R"(<path d="M18 3.5v4h-4"/><path d="M6 20.5v-4h4"/>)"},
    // production: a gear, a hub with eight spokes
    {{"fertig", "produkt"},
     R"(<circle cx="12" cy="12" r="3.2"/><path d="M12 3.5v3M12 17.5v3M3.5 12h3M17.5 12h3)"
     R"(M5.99 5.99l2.12 2.12M15.89 15.89l2.12 2.12M5.99 18.01l2.12-2.12M15.89 8.11l2.12-2.12"/>)"},
    // texts and remarks: four lines of text
    {{"text", "bemerk"}, R"(<path d="M5 6.5h14M5 10.5h14M5 14.5h10M5 18.5h12"/>)"},
    // foreign trade: a globe with equator and two meridians
    {{"intrastat", "zoll", "ursprung"},
     R"(<circle cx="12" cy="12" r="8.5"/><path d="M3.5 12h17"/>)"
     R"(<path d="M12 3.5a4 8.5 0 0 1 0 17a4 8.5 0 0 1 0-17z"/>)"},
    // manufacturer: a factory with a saw-tooth roof on the ground
    {{"hersteller"},
     R"(<path d="M2.5 20.5h19"/><path d="M4.5 20.5V10.5l5 3v-3l5 3v-3l5 3v7"/>)"
     R"(<path d="M8 17h2M12 17h2M16 17h1.5"/>)"},
    // free and extra fields: a five-pointed star
    {{"frei", "extra"},
     R"(<path d="M12 3.8l2.29 5.84 6.27.38-4.85 3.99 1.58 6.07L12 16.7l-5.29 3.38 1.58-6.07-4.85-3.99 6.27-.38z"/>)"},
    // history of documents: a clock
    {{"histor", "beleg"}, R"(<circle cx="12" cy="12" r="8.5"/><path d="M12 7v5l3.5 2"/>)"},
    // master data: an isometric cube with its inner edges
    {{"artikel", "stamm", "allgemein"},
     R"(<path d="M12 2.5l8.23 4.75v9.5L12 21.5l-8.23-4.75v-9.5z"/><path d="M3.77 7.25L12 12l8.23-4.75M12 12v9.5"/>)"},
    // anything else: a plain circle
    {{}, R"(<circle cx="12" cy="12" r="6"/>)"},
};

} // namespace

QString TFrameERPDetail::SektionsIconSvg(const QString &AName)
{
  const QString name = AName.toLower();
  for (const TIconZeile &zeile : kIconZeilen) {
    bool passt = zeile.Worte[0] == nullptr;
    for (const char *wort : zeile.Worte)
      if (wort && name.contains(QLatin1String(wort))) {
        passt = true;
        break;
      }
    if (passt)
      return SektionsIconHuelle(QString::fromUtf8(zeile.Inhalt));
  }
  return SektionsIconHuelle(QString::fromUtf8(std::cend(kIconZeilen)[-1].Inhalt));
}

QString TFrameERPDetail::SektionsIconHuelle(const QString &AInhalt)
{
  return QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#5b6b7f" )"
                        R"(stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">)") +
         AInhalt + QStringLiteral("</svg>");
}

QWidget *TFrameERPDetail::IconErzeugen(QWidget *AOwner, const QString &AIcon, qreal AGroesse)
{
  const QString getrimmt = Trim(AIcon);
  if (getrimmt.isEmpty())
    return nullptr;
  kivRibbon::TKivSvgImage *bild = nullptr;
  try {
    bild = new kivRibbon::TKivSvgImage(AOwner);
    if (getrimmt.startsWith(QLatin1Char('<'))) {
      bild->SetSvgText(AIcon);
    } else {
      bild->SetFixedColor(ERPThemePalette().TextGedaempft);
      bild->SetGlyph(getrimmt);
    }
    const int seite = std::max(0, int(std::lround(AGroesse)));
    bild->resize(seite, seite);
    bild->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (AOwner)
      bild->show();
    return bild;
  } catch (...) {
    delete bild;
    return nullptr;
  }
}

QIcon TFrameERPDetail::SektionsIconBild(const QString &AIcon, int AGroesse, qreal ASkala)
{
  const QString getrimmt = Trim(AIcon);
  if (getrimmt.isEmpty() || AGroesse <= 0)
    return {};
  const int pixel = std::max(1, int(std::lround(AGroesse * std::max<qreal>(ASkala, 1))));
  QImage bild;
  if (getrimmt.startsWith(QLatin1Char('<'))) {
    if (std::unique_ptr<QImage> b = kivRibbon::RenderGlyphSvg(AIcon, pixel, pixel, 0, 0))
      bild = *b;
  } else {
    const QRgb farbe = ERPThemePalette().TextGedaempft;
    static const QStringList kSammlungen{QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
    if (const QImage *b = kivRibbon::GlyphBitmapSized(getrimmt, kSammlungen, pixel, pixel, farbe, farbe))
      bild = *b;
  }
  if (bild.isNull())
    return {};
  QPixmap pixmap = QPixmap::fromImage(bild);
  pixmap.setDevicePixelRatio(qreal(pixel) / AGroesse);
  return QIcon(pixmap);
}
