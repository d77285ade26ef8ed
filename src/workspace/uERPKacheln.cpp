/*
 * Converts dashboard tiles between their stored JSON form and the properties of the tile control.
 * AusJson starts from the defaults of Leer and overlays keys whose JSON type fits, and ZuJson
 * writes the same keys back. ERPKachelAnwenden pushes a tile onto a control and gets its colour
 * and glyph from the helpers here. Formatting a measured value is a separate step for whoever
 * holds the value, because applying a tile sets a value only for text tiles.
 */
#include "workspace/uERPKacheln.h"

#include "core/uERPSprache.h"
#include "mask/kivERP.Kachel.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Json.h"
#include "platform/rtl/SysUtils.h"
#include "ribbon/kivRibbon.Glyphs.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>

using TKachelJson = nlohmann::ordered_json;

// Indexed by TERPKachelTyp: TypName reads by enum value and ERPKachelTypAusName casts the found
// index back, so the order must match the enum. The names are also what the JSON stores; a renamed
// entry makes stored tiles of that type read as "modul".
const char *const ERPKachelTypNamen[kERPKachelTypAnzahl] = {"modul", "link", "sql", "liste", "text"};
const char *const ERPKachelTypTitel[kERPKachelTypAnzahl] = {"Modul öffnen", "Web-Link", "SQL-Kennzahl", "SQL-Liste", "Text"};
const TERPKachelFarbe ERPKachelFarben[kERPKachelFarbAnzahl] = {
    {"Blau", "#2F6FB3"},   {"Grün", "#2E8B57"}, {"Orange", "#D9822B"}, {"Rot", "#C0392B"}, {"Violett", "#6C5CE7"},
    {"Türkis", "#17A2B8"}, {"Grau", "#5B6B7F"}, {"Dunkel", "#2C3E50"}, {"Gold", "#B8860B"}};

namespace {

QString KachelnString(const TKachelJson &O, const char *AKey, const QString &AStandard)
{
  const auto it = O.find(AKey);
  return it != O.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : AStandard;
}

// Accepts JSON numbers only, so the string "12" gives the default. A fraction is cut toward zero
// (12.9 gives 12, -12.9 gives -12), and 3000000000 gives the default because it does not fit 32
// bits.
int32_t KachelnZahl(const TKachelJson &O, const char *AKey, int32_t AStandard)
{
  const auto it = O.find(AKey);
  if (it == O.end())
    return AStandard;
  if (it->is_number_integer()) {
    const int64_t v = it->get<int64_t>();
    return v >= INT32_MIN && v <= INT32_MAX ? int32_t(v) : AStandard;
  }
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // The range is tested before the cast, since converting a double outside the int32_t range is
    // undefined in C++.
    return std::isfinite(d) && d >= INT32_MIN && d <= INT32_MAX ? int32_t(std::trunc(d)) : AStandard;
  }
  return AStandard;
}

bool KachelnBool(const TKachelJson &O, const char *AKey, bool AStandard)
{
  const auto it = O.find(AKey);
  return it != O.end() && it->is_boolean() ? it->get<bool>() : AStandard;
}

} // namespace

// Differs from a plainly constructed TERPKachel: there Refresh is 0 and the texts are empty, here
// Refresh is 300 and format, colour and zone are filled.
TERPKachel TERPKachel::Leer()
{
  TERPKachel k;
  k.Typ = TERPKachelTyp::ktModul;
  k.Format = QStringLiteral("zahl");
  k.Farbe = QStringLiteral("#2F6FB3");
  k.Zone = QStringLiteral("rechts");
  k.Refresh = 300;
  return k;
}

QString TERPKachel::TypName() const
{
  // The bounds check covers a Typ that was cast from a stray integer; it is then named "modul".
  const int i = int(Typ);
  return QLatin1String(ERPKachelTypNamen[i >= 0 && i < kERPKachelTypAnzahl ? i : 0]);
}

TERPKachel TERPKachel::AusJson(const TKachelJson *AObj)
{
  TERPKachel k = Leer();
  if (!AObj || !AObj->is_object())
    return k;
  const TKachelJson &o = *AObj;
  k.Id = KachelnString(o, "id", k.Id);
  k.Titel = KachelnString(o, "titel", k.Titel);
  k.Untertitel = KachelnString(o, "untertitel", k.Untertitel);
  k.Typ = ERPKachelTypAusName(KachelnString(o, "typ", QStringLiteral("modul")));
  k.Ziel = KachelnString(o, "ziel", k.Ziel);
  k.Sql = KachelnString(o, "sql", k.Sql);
  k.Format = KachelnString(o, "format", k.Format);
  k.Farbe = KachelnString(o, "farbe", k.Farbe);
  k.Glyph = KachelnString(o, "glyph", k.Glyph);
  k.Zone = KachelnString(o, "zone", k.Zone);
  k.Col = KachelnZahl(o, "col", k.Col);
  k.Row = KachelnZahl(o, "row", k.Row);
  k.Gross = KachelnBool(o, "gross", k.Gross);
  k.Refresh = KachelnZahl(o, "refresh", k.Refresh);
  k.Sort = KachelnZahl(o, "sort", k.Sort);
  k.NurIch = KachelnBool(o, "nur_ich", k.NurIch);
  return k;
}

QString TERPKachel::ZuJson() const
{
  // Every inner pair starts with a string, so the library builds an object from the list, and
  // ordered_json keeps the keys in the order written here.
  const TKachelJson o{{"id", QStringToUtf8(Id)},
                      {"titel", QStringToUtf8(Titel)},
                      {"untertitel", QStringToUtf8(Untertitel)},
                      {"typ", QStringToUtf8(TypName())},
                      {"ziel", QStringToUtf8(Ziel)},
                      {"sql", QStringToUtf8(Sql)},
                      {"format", QStringToUtf8(Format)},
                      {"farbe", QStringToUtf8(Farbe)},
                      {"glyph", QStringToUtf8(Glyph)},
                      {"zone", QStringToUtf8(Zone)},
                      {"col", Col},
                      {"row", Row},
                      {"gross", Gross},
                      {"refresh", Refresh},
                      {"sort", Sort},
                      {"nur_ich", NurIch}};
  return QString::fromStdString(JsonToAscii(o));
}

// Compares without regard to case, so "SQL" gives ktSql.
TERPKachelTyp ERPKachelTypAusName(const QString &AName)
{
  for (int i = 0; i < kERPKachelTypAnzahl; ++i)
    if (AName.compare(QLatin1String(ERPKachelTypNamen[i]), Qt::CaseInsensitive) == 0)
      return TERPKachelTyp(i);
  return TERPKachelTyp::ktModul;
}

QRgb ERPKachelFarbe(const QString &AText)
{
  QString t = AText.trimmed();
  if (t.startsWith(QLatin1Char('#')))
    t.remove(0, 1);
  bool ok = false;
  // Exactly six digits are required, with or without the leading #. "#FFF" leaves ok false and
  // ends in the default blue; a readable value gets full alpha.
  const uint v = t.size() == 6 ? t.toUInt(&ok, 16) : 0;
  return ok ? QRgb(0xFF000000u | v) : QRgb(0xFF2F6FB3u);
}

// Formats only when the type is "zahl" or the format asks for it; other values, and those that do
// not parse with a decimal point, come back unchanged. "1234.5" as "waehrung" becomes "1.234,50
// €".
QString ERPKachelWertFormatieren(const QString &AWert, const QString &ATyp, const QString &AFormat)
{
  if (ATyp != QLatin1String("zahl") && AFormat != QLatin1String("waehrung") && AFormat != QLatin1String("zahl"))
    return AWert;
  double d = 0;
  if (!TryStrToFloat(AWert, d, InvariantFormatSettings()))
    return AWert;
  const TFormatSettings &de = GermanFormatSettings();
  if (AFormat.compare(QLatin1String("waehrung"), Qt::CaseInsensitive) == 0)
    return FormatFloat(QStringLiteral("#,##0.00"), d, de) + QStringLiteral(" €");
  // Decimals appear only when there are some: 1234.5 is shown as "1.234,50", 1234 as "1.234".
  if (d != std::trunc(d))
    return FormatFloat(QStringLiteral("#,##0.00"), d, de);
  return FormatFloat(QStringLiteral("#,##0"), d, de);
}

std::unique_ptr<QImage> ERPKachelGlyph(const QString &AName, int AGroesse, QRgb AFarbe)
{
  try {
    const QString name = AName.trimmed();
    if (name.isEmpty() || !kivRibbon::GlyphExists(name))
      return nullptr;
    static const QStringList kSammlungen{QStringLiteral("RibbonLargeIconsWhite"), QStringLiteral("RibbonIconsWhite"),
                                         QStringLiteral("QuickAccessWhite"),      QStringLiteral("RibbonLargeIconsColor"),
                                         QStringLiteral("RibbonIconsColor"),      QStringLiteral("QuickAccessColor")};
    const QImage *bild = kivRibbon::GlyphBitmap(name, kSammlungen, AGroesse, AFarbe, AFarbe);
    if (!bild || bild->isNull())
      return nullptr;
    // The bitmap stays with the glyph collection; the caller owns a deep copy.
    return std::make_unique<QImage>(bild->copy());
  } catch (...) {
    return nullptr;
  }
}

void ERPKachelAnwenden(TKivERPKachel *AControl, const TERPKachel &AKachel)
{
  if (!AControl)
    return;
  AControl->SetKachelId(AKachel.Id);
  AControl->SetTitel(AKachel.Titel);
  AControl->SetUntertitel(AKachel.Untertitel);
  AControl->SetFarbe(ERPKachelFarbe(AKachel.Farbe));
  AControl->SetGroesse(AKachel.Gross ? TKivERPKachelGroesse::kgGross : TKivERPKachelGroesse::kgKlein);
  if (AKachel.Typ == TERPKachelTyp::ktText) {
    // Only a text tile gets its value here. The other types keep the value the control already
    // shows.
    AControl->SetWert(AKachel.Ziel);
    AControl->SetWertSchriftgroesse(12);
  } else if (AKachel.Typ == TERPKachelTyp::ktListe) {
    AControl->SetWertSchriftgroesse(11);
  } else {
    AControl->SetWertSchriftgroesse(AKachel.Gross ? 34 : 19);
  }
  if (AKachel.Typ == TERPKachelTyp::ktModul)
    AControl->SetFusszeile(ERPText(QStringLiteral("Modul")));
  else if (AKachel.Typ == TERPKachelTyp::ktLink)
    AControl->SetFusszeile(ERPText(QStringLiteral("Link")));
  else
    AControl->SetFusszeile(QString());
  // The text colour is read after SetFarbe, so a colour that depends on the tile's background is
  // the current one.
  const std::unique_ptr<QImage> glyph = ERPKachelGlyph(AKachel.Glyph, AKachel.Gross ? 80 : 52, AControl->TextFarbe());
  // An empty image replaces the glyph of a tile shown earlier in the same control.
  AControl->SetGlyph(glyph ? *glyph : QImage());
}

QString ERPKachelMeldung(const std::exception &E)
{
  if (const auto *e = dynamic_cast<const Exception *>(&E))
    return e->Message();
  return QString::fromUtf8(E.what());
}
