/*
 * Edits the line items of one parent record: a grid shows the rows, an entry area above it edits
 * one of them, and a footer sums them. Binden and Laden fill FDaten, then levels, labels, sort
 * order, columns and grid are derived from it in that order. FAktuelleId links grid and entry
 * area; when it is empty, the input is a new position. Saving, deleting and moving go through the
 * global record hooks, after which the rows are loaded again and a row is selected. FSperre keeps
 * programmatic changes from being taken for user input.
 */
#include "controls/kivERP.Positionen.h"

#include "core/uERPZahlen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "controls/kivERP.Beschriftung.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Eingabepruefung.h"
#include "controls/kivERP.FlachKnopf.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.SpaltenStil.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Textfeld.h"
#include "platform/gui/ClassRegistry.h"
#include "platform/rtl/FloatDecimal.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Levels read from the data are capped here, which bounds the label counters and the indentation
// of the description: 4 spaces per level, so at most 80.
constexpr int kMaxEbene = 20;
// Tax rates closer than this, in percentage points, count as one rate. 19 and 19.0004 therefore
// share one combo entry and one tax line in the footer.
constexpr double kProzentGleich = 0.001;

QString FarbePositionen(QRgb AFarbe) { return QColor::fromRgba(AFarbe).name(QColor::HexArgb); }

// Entries of a list text separated by ";" or "|", empty ones skipped.
QStringList Eintraege(const QString &AText)
{
  // The entries come back untrimmed, so callers trim the parts on both sides of the "="
  // themselves.
  QStringList r;
  for (const QString &e : AText.split(QRegularExpression(QStringLiteral("[;|]"))))
    if (!e.trimmed().isEmpty())
      r << e;
  return r;
}

} // namespace

// =============================================================================================
// Value model

const std::array<QString, TKivERPPositionen::rAnzahl> &TKivERPPositionen::Rollen()
{
  // The order must match the TRolle enum: IndizesAktualisieren stores each column index under the
  // place in this array, and RollenIndex reads it back with the enum value. A name inserted in the
  // middle without its enum value would shift the roles behind it.
  static const std::array<QString, rAnzahl> r = {
      QStringLiteral("pos_number"),  QStringLiteral("pos_type"),      QStringLiteral("pos_level"),
      QStringLiteral("pos_label"),   QStringLiteral("article_number"), QStringLiteral("description"),
      QStringLiteral("addition"),    QStringLiteral("quantity"),      QStringLiteral("unit"),
      QStringLiteral("unit_price"),  QStringLiteral("discount"),      QStringLiteral("tax_code"),
      QStringLiteral("tax_rate"),    QStringLiteral("net_total"),     QStringLiteral("gross_total")};
  return r;
}

// Reads a number as it is stored in a cell. Empty, unreadable and non-finite text gives 0, so sums
// and sort keys need no error path; telling "0" from bad input is left to EingabeFehler.
double TKivERPPositionen::Zahl(const QString &AText)
{
  QString t = AText.trimmed();
  if (t.isEmpty())
    return 0;
  t.remove(QLatin1Char('%'));
  t = t.trimmed();
  // A comma settles which notation is used: with one, the dots are thousands separators, so
  // "1.234,5 %" becomes 1234.5. Without a comma the dot is the decimal point and "1.234" stays
  // 1.234.
  if (t.contains(QLatin1Char(','))) {
    t.remove(QLatin1Char('.'));
    t[t.indexOf(QLatin1Char(','))] = QLatin1Char('.');
  }
  double v = 0;
  if (!TryStrToFloat(t, v, InvariantFormatSettings()) || !std::isfinite(v))
    return 0;
  return v;
}

// Typed text is read with the user's format settings first and only then as a stored number. The
// order matters because the same characters can mean different values in the two notations.
double TKivERPPositionen::EingabeZahl(const QString &AText)
{
  double v = 0;
  if (ParseNumberUserForm(AText, FormatSettings(), v) && std::isfinite(v))
    return v;
  return Zahl(AText);
}

QString TKivERPPositionen::Geld(double AWert) { return FormatFloat(QStringLiteral("#,##0.00"), AWert); }

// Whole numbers are shown without decimals, others with up to three digits and no trailing zeros:
// 2 stays "2", while 0.1234 keeps only three places. The tolerance catches products that miss a
// whole number by a rounding error.
QString TKivERPPositionen::MengeText(double AWert)
{
  if (std::fabs(AWert - std::round(AWert)) < 0.00001)
    return FormatFloat(QStringLiteral("#,##0"), AWert);
  return FormatFloat(QStringLiteral("#,##0.###"), AWert);
}

// The format name picks the pattern, and a negative ADezimal stands for two places. 7.5 as
// "percent" thus gets two decimals and the suffix " %", while "integer" ignores ADezimal. An
// unknown name falls through to the quantity form.
QString TKivERPPositionen::ZahlText(double AWert, const QString &AFormat, int ADezimal)
{
  const QString f = AFormat.toLower();
  if (f == QLatin1String("integer"))
    return FormatFloat(QStringLiteral("#,##0"), AWert);
  if (f == QLatin1String("currency") || f == QLatin1String("percent") || f == QLatin1String("float")) {
    if (ADezimal < 0)
      ADezimal = 2;
    // The decimal point is added only together with at least one zero: 3 gives "#,##0.000", 0
    // gives "#,##0".
    const QString muster = ADezimal > 0 ? QStringLiteral("#,##0.") + QString(ADezimal, QLatin1Char('0'))
                                        : QStringLiteral("#,##0");
    QString r = FormatFloat(muster, AWert);
    if (f == QLatin1String("percent"))
      r += QStringLiteral(" %");
    return r;
  }
  return MengeText(AWert);
}

// Rounds to cents on decimal digits instead of the binary value, with an exact half going to the
// even cent. 2.345 has the digits 2345, so 234 cents and a lone 5 remain and the result is 2.34;
// 2.355 goes to 2.36, and 2.3451 to 2.35 because a digit follows the 5. Non-finite input gives 0.
double TKivERPPositionen::GeldRunden(double AWert)
{
  if (!std::isfinite(AWert))
    return 0;
  // The 15 significant digits the double stands for: value = 0.Digits x 10^Exponent.
  const TFloatDecimal d = FloatToDecimal(AWert);
  if (d.IsZero())
    return 0;
  // Example: 2.345 is 0.2345 x 10^1, so ganz is 3 and the first three digits are the cents. 12.5
  // is 0.125 x 10^2, so ganz is 4, more than the digits there are, and the value is returned
  // unchanged.
  const int ganz = d.Exponent + 2;  // digits of the value in cents before the decimal point
  if (ganz >= int(d.Digits.size()))
    return AWert;  // no digits below the cent
  // 0.0004 is 0.4 x 10^-3, so ganz is -1. With ganz at 0, as for 0.005, the loop below collects
  // nothing and the first digit alone decides between 0 and one cent.
  if (ganz < 0)
    return 0;  // below half a cent
  // Fewer digits are collected than the 15 significant ones, so the cents fit into 64 bits.
  int64_t cent = 0;
  for (int i = 0; i < ganz; ++i)
    cent = cent * 10 + (d.Digits[size_t(i)] - '0');
  const char erste = d.Digits[size_t(ganz)];
  const bool weitere = int(d.Digits.size()) > ganz + 1;  // digits carry no trailing zeros
  // More than half goes up. Exactly half, a 5 with nothing behind it, goes up only from an odd
  // cent. The test for further digits relies on the digits having no trailing zeros.
  if (erste > '5' || (erste == '5' && (weitere || (cent % 2) != 0)))
    ++cent;
  const double r = double(cent) / 100.0;
  return d.Negative ? -r : r;
}

// Cells are written independently of the user's format settings, with a point as the decimal
// separator and no thousands separators, which is the form Zahl reads back.
QString TKivERPPositionen::ZahlSpeichern(double AWert) { return FloatToStr(AWert, InvariantFormatSettings()); }

const QString &TKivERPPositionen::StandardArtenText()
{
  // Each entry is code=caption:flags, where p means with price, s in the sum, u sub position and z
  // subtotal. The order counts: the first entry is what a new position starts with and what an
  // unknown code falls back to.
  static const QString t = QStringLiteral(
      "artikel=Artikelposition:ps|unter=Unterposition (zur vorigen Position):psu|komponente=Stücklisten-Komponente "
      "(nicht in Summe):pu|kopf=Kopfzeile / Überschrift:|text=Freitext:|zwischensumme=Zwischensumme:z|alternativ="
      "Alternativposition (nicht in Summe):p|optional=Optionalposition (nicht in Summe):p|seitenumbruch=Seitenumbruch:");
  return t;
}

TKivERPPositionsArten TKivERPPositionen::StandardArten() { return ArtenAusText(StandardArtenText()); }

// Reverses ArtenZuText. "unter=Unterposition:psu" yields the code "unter", the caption and the
// flags for price, sum and sub position. Entries without "=" are dropped, unknown flag letters are
// ignored.
TKivERPPositionsArten TKivERPPositionen::ArtenAusText(const QString &AText)
{
  TKivERPPositionsArten r;
  for (const QString &eintrag : AText.split(QLatin1Char('|'))) {
    if (eintrag.isEmpty())
      continue;
    const qsizetype gleich = eintrag.indexOf(QLatin1Char('='));
    if (gleich < 0)
      continue;
    TKivERPPositionsArt a;
    a.Code = eintrag.left(gleich).trimmed();
    const QString rest = eintrag.mid(gleich + 1);
    // The last colon separates the flags, so a caption may contain colons itself. An entry with no
    // colon keeps its whole rest as the caption and sets no flag.
    const qsizetype doppel = rest.lastIndexOf(QLatin1Char(':'));
    if (doppel >= 0) {
      a.Bezeichnung = rest.left(doppel).trimmed();
      const QString flags = rest.mid(doppel + 1).toLower();
      a.MitPreis = flags.contains(QLatin1Char('p'));
      a.InSumme = flags.contains(QLatin1Char('s'));
      a.Unter = flags.contains(QLatin1Char('u'));
      a.Zwischensumme = flags.contains(QLatin1Char('z'));
    } else {
      a.Bezeichnung = rest;
    }
    r.push_back(a);
  }
  return r;
}

// The colon is written even when there are no flags. Without it, a caption that contains a colon
// would lose its tail to the flags when read again.
QString TKivERPPositionen::ArtenZuText(const TKivERPPositionsArten &AArten)
{
  QStringList teile;
  for (const TKivERPPositionsArt &a : AArten) {
    QString flags;
    if (a.MitPreis)
      flags += QLatin1Char('p');
    if (a.InSumme)
      flags += QLatin1Char('s');
    if (a.Unter)
      flags += QLatin1Char('u');
    if (a.Zwischensumme)
      flags += QLatin1Char('z');
    teile << a.Code + QLatin1Char('=') + a.Bezeichnung + QLatin1Char(':') + flags;
  }
  return teile.join(QLatin1Char('|'));
}

// The checks run from the most specific to the general, so their order decides: a subtotal wins
// over its other flags, and the sub position tests come before the price tests. With the built-in
// kinds "komponente" gives "└", "unter" gives "↳" and "alternativ" gives "◇".
QString TKivERPPositionen::ArtSymbol(const TKivERPPositionsArt &AArt, bool AHatUnter)
{
  const QString code = AArt.Code.toLower();
  if (AArt.Zwischensumme)
    return QStringLiteral("Σ");
  if (AArt.Unter && !AArt.InSumme)
    return QStringLiteral("└");
  if (AArt.Unter)
    return QStringLiteral("↳");
  // A priced kind that counts into the sum gets the filled box when rows hang below it.
  // GridFuellen finds that out per row; the kind combo passes false because it shows kinds, not
  // rows.
  if (AArt.MitPreis && AArt.InSumme)
    return AHatUnter || code == QLatin1String("h") || AArt.Bezeichnung.contains(QLatin1String("Haupt"), Qt::CaseInsensitive)
               ? QStringLiteral("▣")
               : QStringLiteral("▪");
  if (AArt.MitPreis)
    return QStringLiteral("◇");
  if (code == QLatin1String("seitenumbruch") || code == QLatin1String("w"))
    return QStringLiteral("⤓");
  if (code == QLatin1String("kopf") || code == QLatin1String("k") || code == QLatin1String("s"))
    return QStringLiteral("¶");
  return QStringLiteral("≡");
}

// --- kinds -----------------------------------------------------------------------------------

void TKivERPPositionen::SetArtenText(const QString &AValue)
{
  // Blank text brings back the built-in kinds instead of leaving the list empty.
  SetArten(AValue.trimmed().isEmpty() ? StandardArten() : ArtenAusText(AValue));
}

void TKivERPPositionen::SetArten(const TKivERPPositionsArten &AValue)
{
  FArten = AValue;
  KomboArtenFuellen();
}

void TKivERPPositionen::KomboArtenFuellen()
{
  // Clearing and refilling changes the combo's index. While the lock is held, those signals do not
  // reach ArtAnwenden.
  TSperre s(FSperre);
  FArt->clear();
  // One combo entry per kind, in the order of FArten: AktuelleArt uses the combo index directly as
  // the index into FArten, so nothing may be skipped or sorted here.
  for (const TKivERPPositionsArt &a : FArten)
    FArt->EintragHinzufuegen(a.Code, ArtSymbol(a, false) + QStringLiteral("  ") + ERPUebersetze(a.Bezeichnung));
  if (FArt->count() > 0)
    FArt->setCurrentIndex(0);
}

// Codes are compared without regard to case, the first match wins, and -1 means unknown.
int TKivERPPositionen::ArtIndex(const QString &ACode) const
{
  for (int i = 0; i < int(FArten.size()); ++i)
    if (FArten[size_t(i)].Code.compare(ACode, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Has an answer for every code, so rows with an empty or unknown kind can still be shown and
// summed: the first kind stands in, and with no kinds at all a priced one that counts into the
// sum.
TKivERPPositionsArt TKivERPPositionen::ArtVon(const QString &ACode) const
{
  const int i = ArtIndex(ACode);
  if (i >= 0)
    return FArten[size_t(i)];
  if (!FArten.empty())
    return FArten.front();
  TKivERPPositionsArt a;
  a.MitPreis = true;
  a.InSumme = true;
  return a;
}

TKivERPPositionsArt TKivERPPositionen::AktuelleArt() const
{
  const int i = FArt->currentIndex();
  if (i >= 0 && i < int(FArten.size()))
    return FArten[size_t(i)];
  return ArtVon(QString());
}

// Finds the kind for components of a bill of material. Sub kinds outside the sum come first,
// because the head position already carries the price; with the built-in kinds "komponente" is
// chosen although "unter" stands before it. An empty result means that components cannot be
// inserted.
QString TKivERPPositionen::UnterArtCode() const
{
  for (const TKivERPPositionsArt &a : FArten)
    if (a.Unter && !a.InSumme)
      return a.Code;
  for (const TKivERPPositionsArt &a : FArten)
    if (a.Unter)
      return a.Code;
  return QString();
}

// --- roles and cells -------------------------------------------------------------------------

QString TKivERPPositionen::Spaltenzuordnung() const
{
  // Only roles mapped to a column of another name are written, so the default mapping gives an
  // empty text.
  QStringList r;
  for (const QString &rolle : Rollen()) {
    const QString spalte = RolleSpalte(rolle);
    if (spalte.compare(rolle, Qt::CaseInsensitive) != 0)
      r << rolle + QLatin1Char('=') + spalte;
  }
  return r.join(QLatin1Char(';'));
}

// Starts from the identity mapping, then applies the entries: "quantity=menge" makes the quantity
// live in the column "menge". Roles that are not named fall back to their own name, even if an
// earlier call had mapped them. The role part has to be spelled as in Rollen(), since the map
// lookup is case-sensitive.
void TKivERPPositionen::SetSpaltenzuordnung(const QString &AValue)
{
  FRollen.clear();
  for (const QString &rolle : Rollen())
    FRollen.insert(rolle, rolle);
  for (const QString &e : Eintraege(AValue)) {
    const qsizetype gleich = e.indexOf(QLatin1Char('='));
    if (gleich < 0)
      continue;
    FRollen.insert(e.left(gleich).trimmed(), e.mid(gleich + 1).trimmed());
  }
  // The cached column indexes still belong to the previous mapping until this runs; ZelleR and
  // ZelleSetzenR would use the old columns.
  IndizesAktualisieren();
}

QString TKivERPPositionen::Spaltenformate() const
{
  QStringList r;
  for (auto it = FFormate.cbegin(); it != FFormate.cend(); ++it)
    r << it.key() + QLatin1Char('=') + it.value();
  return r.join(QLatin1Char(';'));
}

// The keys are stored in lower case because SpaltenFormat and SpaltenAufbauen look them up that
// way. The input fields follow the new alignment at once, the grid only if there are columns to
// rebuild.
void TKivERPPositionen::SetSpaltenformate(const QString &AValue)
{
  FFormate.clear();
  for (const QString &e : Eintraege(AValue)) {
    const qsizetype gleich = e.indexOf(QLatin1Char('='));
    if (gleich < 0)
      continue;
    FFormate.insert(e.left(gleich).trimmed().toLower(), e.mid(gleich + 1).trimmed());
  }
  EingabenAusrichten();
  if (!FDaten.Spalten.isEmpty()) {
    SpaltenAufbauen();
    GridFuellen();
  }
}

QString TKivERPPositionen::RolleSpalte(const QString &ARolle) const { return FRollen.value(ARolle, ARolle); }

// Reverse lookup of RolleSpalte. If two roles are mapped to the same column, the one that comes
// first in Rollen() is returned; a column without a role gives an empty text.
QString TKivERPPositionen::SpalteRolle(const QString &ASpalte) const
{
  for (const QString &rolle : Rollen())
    if (RolleSpalte(rolle).compare(ASpalte, Qt::CaseInsensitive) == 0)
      return rolle;
  return QString();
}

int TKivERPPositionen::SpaltenIndex(const QString &ARolle) const
{
  const QString spalte = RolleSpalte(ARolle);
  for (int i = 0; i < FDaten.Spalten.size(); ++i)
    if (FDaten.Spalten.at(i).compare(spalte, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Has to run whenever the columns or the mapping change. The cache spares a search by name for
// each cell, which counts when the grid is filled and the rows are sorted.
void TKivERPPositionen::IndizesAktualisieren()
{
  for (int r = 0; r < rAnzahl; ++r)
    FRollenIdx[size_t(r)] = SpaltenIndex(Rollen()[size_t(r)]);
}

int TKivERPPositionen::RollenIndex(TRolle ARolle) const { return FRollenIdx[size_t(ARolle)]; }

// A role without a column and a row shorter than the column list both read as empty, so callers
// need not check either case.
QString TKivERPPositionen::ZelleR(const QStringList &AZellen, TRolle ARolle) const
{
  const int i = RollenIndex(ARolle);
  return i >= 0 && i < AZellen.size() ? AZellen.at(i) : QString();
}

// A write to a role that has no column is dropped silently, so callers can set the full set of
// roles for whatever columns the module has. A short row is first padded to the column count.
void TKivERPPositionen::ZelleSetzenR(QStringList &AZellen, TRolle ARolle, const QString &AWert) const
{
  const int i = RollenIndex(ARolle);
  if (i < 0)
    return;
  while (AZellen.size() < FDaten.Spalten.size())
    AZellen.append(QString());
  if (i < AZellen.size())
    AZellen[i] = AWert;
}

QString TKivERPPositionen::Zelle(const QStringList &AZellen, const QString &ARolle) const
{
  // Looks the column up by name on each call instead of using the cached index that ZelleR takes.
  const int i = SpaltenIndex(ARolle);
  return i >= 0 && i < AZellen.size() ? AZellen.at(i) : QString();
}

void TKivERPPositionen::ZelleSetzen(QStringList &AZellen, const QString &ARolle, const QString &AWert) const
{
  const int i = SpaltenIndex(ARolle);
  if (i < 0)
    return;
  while (AZellen.size() < FDaten.Spalten.size())
    AZellen.append(QString());
  if (i < AZellen.size())
    AZellen[i] = AWert;
}

// Presets a new row with the parent's id and the values of the fixed filter. Without the filter
// values, FestfilterAnwenden would hide the saved row on the next load. The filter is applied last
// and wins if it names the parent column.
void TKivERPPositionen::ZellenVorbelegen(QStringList &AZellen) const
{
  while (AZellen.size() < FDaten.Spalten.size())
    AZellen.append(QString());
  for (int i = 0; i < FDaten.Spalten.size(); ++i)
    if (!FParentFeld.isEmpty() && FDaten.Spalten.at(i).compare(FParentFeld, Qt::CaseInsensitive) == 0)
      AZellen[i] = FParentId;
  for (const QString &e : Eintraege(FFestfilter)) {
    const qsizetype gleich = e.indexOf(QLatin1Char('='));
    if (gleich < 0)
      continue;
    const QString key = e.left(gleich).trimmed();
    const QString wert = e.mid(gleich + 1).trimmed();
    for (int i = 0; i < FDaten.Spalten.size(); ++i)
      if (FDaten.Spalten.at(i).compare(key, Qt::CaseInsensitive) == 0)
        AZellen[i] = wert;
  }
}

// --- formats ---------------------------------------------------------------------------------

TKivERPSpaltenFormat TKivERPPositionen::SpaltenFormat(const QString &ASpalte) const
{
  // The format text is "format,decimals,alignment", each part optional: "currency,3,left" gives
  // currency, three places, left-aligned. Decimals that are not an integer are ignored.
  TKivERPSpaltenFormat r;
  const QStringList teile = FFormate.value(ASpalte.toLower()).split(QLatin1Char(','));
  r.Format = teile.value(0).trimmed().toLower();
  const QString dez = teile.value(1).trimmed();
  int32_t d = -1;
  if (!dez.isEmpty() && TryStrToInt(dez, d))
    r.Dezimal = d;
  const QString ausrichtung = teile.value(2).trimmed().toLower();
  // Without a format name the role of the column supplies one. ",,left" therefore changes only the
  // alignment of a price column and leaves it a currency.
  if (r.Format.isEmpty()) {
    const QString rolle = SpalteRolle(ASpalte);
    if (rolle == QLatin1String("unit_price") || rolle == QLatin1String("net_total") || rolle == QLatin1String("gross_total"))
      r.Format = QStringLiteral("currency");
    else if (rolle == QLatin1String("quantity") || rolle == QLatin1String("discount") || rolle == QLatin1String("tax_rate"))
      r.Format = QStringLiteral("auto");
    else if (rolle == QLatin1String("pos_level"))
      r.Format = QStringLiteral("integer");
    else
      r.Format = QStringLiteral("text");
  }
  // With no alignment given, everything except text goes to the right. A given alignment goes
  // right only for "rechts" or "right"; any other word means left.
  r.Rechts = ausrichtung.isEmpty() ? r.Format != QLatin1String("text")
                                   : ausrichtung == QLatin1String("rechts") || ausrichtung == QLatin1String("right");
  return r;
}

// Blank cells stay blank instead of turning into "0". Text columns pass unchanged; the others go
// through Zahl first, so text that is no number shows as 0 there.
QString TKivERPPositionen::ZelleFormatieren(const QString &ASpalte, const QString &AText) const
{
  if (AText.trimmed().isEmpty())
    return QString();
  const TKivERPSpaltenFormat f = SpaltenFormat(ASpalte);
  if (f.Format == QLatin1String("text"))
    return AText;
  if (f.Format == QLatin1String("auto"))
    return MengeText(Zahl(AText));
  return ZahlText(Zahl(AText), f.Format, f.Dezimal);
}

// Text for an input field. Since the value is already a number, a column formatted as "text" is
// treated like "auto" and uses the quantity form.
QString TKivERPPositionen::WertText(const QString &ARolle, double AWert) const
{
  const TKivERPSpaltenFormat f = SpaltenFormat(RolleSpalte(ARolle));
  if (f.Format == QLatin1String("auto") || f.Format == QLatin1String("text"))
    return MengeText(AWert);
  return ZahlText(AWert, f.Format, f.Dezimal);
}

// --- tax rates and units ---------------------------------------------------------------------

double TKivERPPositionen::SteuerProzent(const QString &ACode) const
{
  // An unknown code gives 0, just like a code with a rate of 0. Where the difference matters,
  // CodeBekannt is asked as well.
  for (const TKivERPSteuersatz &s : FSteuersaetze)
    if (s.Code.compare(ACode, Qt::CaseInsensitive) == 0)
      return s.Prozent;
  return 0;
}

QString TKivERPPositionen::SteuerText(const QString &ACode) const
{
  return MengeText(SteuerProzent(ACode)) + QStringLiteral(" %");
}

static bool CodeBekannt(const TKivERPSteuersaetze &ASaetze, const QString &ACode)
{
  return std::any_of(ASaetze.begin(), ASaetze.end(),
                     [&](const TKivERPSteuersatz &s) { return s.Code.compare(ACode, Qt::CaseInsensitive) == 0; });
}

// The combo has one entry per rate, but several codes can share a rate. If the loaded code has the
// same rate as the selected entry, the loaded code is returned, so opening and saving a row does
// not replace its code. With "A" and "B" both at 19, a row with "B" shows the entry of "A" and
// still saves "B".
QString TKivERPPositionen::GewaehlterSteuerCode() const
{
  const int i = FSteuer->currentIndex();
  if (i < 0 || i >= FSteuerCodes.size())
    return QString();
  const QString code = FSteuerCodes.at(i);
  if (!FSteuerCodeGeladen.isEmpty() && FSteuerCodeGeladen.compare(code, Qt::CaseInsensitive) != 0 &&
      CodeBekannt(FSteuersaetze, FSteuerCodeGeladen) &&
      std::fabs(SteuerProzent(FSteuerCodeGeladen) - SteuerProzent(code)) <= kProzentGleich)
    return FSteuerCodeGeladen;
  return code;
}

// Looks for the exact code first, then for an entry with the same rate, and falls back to "-". The
// code itself is remembered in any case, which is what GewaehlterSteuerCode needs to give it back.
void TKivERPPositionen::SteuerWaehlen(const QString &ACode)
{
  TSperre s(FSperre);
  FSteuerCodeGeladen = ACode.trimmed();
  for (int i = 0; i < FSteuerCodes.size(); ++i)
    if (FSteuerCodes.at(i).compare(FSteuerCodeGeladen, Qt::CaseInsensitive) == 0 && i < FSteuer->count()) {
      FSteuer->setCurrentIndex(i);
      return;
    }
  if (CodeBekannt(FSteuersaetze, FSteuerCodeGeladen)) {
    const double p = SteuerProzent(FSteuerCodeGeladen);
    // Starts at 1 because entry 0 is "-" with an empty code. Its rate counts as 0, so a known code
    // with 0 percent would end up there instead of on its own entry.
    for (int i = 1; i < FSteuerCodes.size() && i < FSteuer->count(); ++i)
      if (std::fabs(SteuerProzent(FSteuerCodes.at(i)) - p) <= kProzentGleich) {
        FSteuer->setCurrentIndex(i);
        return;
      }
  }
  if (FSteuer->count() > 0)
    FSteuer->setCurrentIndex(0);
}

// Rebuilds the combo with one entry per distinct rate: rates of 19, 7 and 19 give "-", "19 %" and
// "7 %". The choice is restored afterwards, and the footer is summed again because its tax lines
// depend on the rates.
void TKivERPPositionen::SetSteuersaetze(const TKivERPSteuersaetze &AValue)
{
  FSteuersaetze = AValue;
  const QString gemerkt = GewaehlterSteuerCode();
  {
    TSperre s(FSperre);
    FSteuer->clear();
    // FSteuerCodes runs parallel to the combo entries, starting with the empty code for "-". A
    // combo entry added without its code would shift the codes of the later ones.
    FSteuerCodes = QStringList{QString()};
    FSteuer->addItem(QStringLiteral("-"));
    for (const TKivERPSteuersatz &satz : FSteuersaetze) {
      bool doppelt = false;
      // Entry 0 is left out of the comparison, so a rate of 0 percent gets an entry of its own
      // next to "-".
      for (int i = 1; i < FSteuerCodes.size(); ++i)
        if (std::fabs(SteuerProzent(FSteuerCodes.at(i)) - satz.Prozent) <= kProzentGleich)
          doppelt = true;
      if (doppelt)
        continue;
      FSteuer->addItem(SteuerText(satz.Code));
      FSteuerCodes << satz.Code;
    }
    SteuerWaehlen(gemerkt);
  }
  SummenBerechnen();
}

void TKivERPPositionen::SetEinheiten(const QStringList &AValue)
{
  FEinheiten = AValue;
  // The text is taken before clearing and put back at the end, so a unit typed by the user
  // survives a new list even if it is not in it.
  const QString text = FEinheit->currentText();
  TSperre s(FSperre);
  FEinheit->clear();
  for (const QString &e : FEinheiten)
    if (!e.trimmed().isEmpty())
      FEinheit->addItem(e);
  FEinheit->setEditText(text);
}

// =============================================================================================
// Order, numbering, grid and sums

TKivERPPositionsArt TKivERPPositionen::ArtDerZeile(int AZeile) const
{
  return ArtVon(ZelleR(FDaten.Zeilen.at(AZeile).Zellen, rPosType));
}

// Rows are addressed by id across a reload, because their indexes change with sorting and loading.
// An empty id, the mark of a new position, matches nothing.
int TKivERPPositionen::ZeilenIndex(const QString &AId) const
{
  if (AId.isEmpty())
    return -1;
  for (int i = 0; i < FDaten.Zeilen.size(); ++i)
    if (FDaten.Zeilen.at(i).Id.compare(AId, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

namespace {

// What the position order compares of a row, taken once per sort.
struct TOrdnungsSchluessel {
  // The parts of the label as numbers, so that "1.10" sorts behind "1.9".
  std::vector<double> Teile;
  double Nummer = 0;
};

// Compares part by part; if one label is the beginning of the other, the shorter one comes first,
// which puts "1" before "1.1". Then the position number decides and last the row index, so two
// different rows never compare as equal and std::sort gives a repeatable order.
int Vergleich(const TOrdnungsSchluessel &A, const TOrdnungsSchluessel &B, int AI, int AJ)
{
  const size_t n = std::min(A.Teile.size(), B.Teile.size());
  for (size_t k = 0; k < n; ++k)
    if (A.Teile[k] != B.Teile[k])
      return A.Teile[k] < B.Teile[k] ? -1 : 1;
  if (A.Teile.size() != B.Teile.size())
    return A.Teile.size() < B.Teile.size() ? -1 : 1;
  if (A.Nummer != B.Nummer)
    return A.Nummer < B.Nummer ? -1 : 1;
  return AI < AJ ? -1 : (AI > AJ ? 1 : 0);
}

} // namespace

static TOrdnungsSchluessel OrdnungsSchluessel(const QString &ALabel, const QString &ANummer)
{
  TOrdnungsSchluessel s;
  // The label takes precedence over the number. A stored label therefore fixes the place of a row
  // even if its number says otherwise, which is why Verschieben empties the labels before it
  // renumbers.
  QString text = ALabel.trimmed();
  if (text.isEmpty())
    text = ANummer.trimmed();
  for (const QString &teil : text.split(QLatin1Char('.')))
    s.Teile.push_back(TKivERPPositionen::Zahl(teil));
  s.Nummer = TKivERPPositionen::Zahl(ANummer);
  return s;
}

// Compares two rows by the same rules as PositionsOrdnung, but builds both keys on each call.
int TKivERPPositionen::PositionVergleichen(int AI, int AJ) const
{
  const QStringList &a = FDaten.Zeilen.at(AI).Zellen;
  const QStringList &b = FDaten.Zeilen.at(AJ).Zellen;
  return Vergleich(OrdnungsSchluessel(ZelleR(a, rPosLabel), ZelleR(a, rPosNumber)),
                   OrdnungsSchluessel(ZelleR(b, rPosLabel), ZelleR(b, rPosNumber)), AI, AJ);
}

// Returns row indexes in document order, without moving any row. FDaten.Zeilen itself may be
// sorted by another column, so code that needs the neighbours or the parent of a row has to go
// through this order.
std::vector<int> TKivERPPositionen::PositionsOrdnung() const
{
  const int n = int(FDaten.Zeilen.size());
  std::vector<TOrdnungsSchluessel> schluessel;
  schluessel.reserve(size_t(n));
  for (const TKivERPGridZeile &z : FDaten.Zeilen)
    schluessel.push_back(OrdnungsSchluessel(ZelleR(z.Zellen, rPosLabel), ZelleR(z.Zellen, rPosNumber)));
  std::vector<int> r(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    r[size_t(i)] = i;
  std::sort(r.begin(), r.end(),
            [&](int a, int b) { return Vergleich(schluessel[size_t(a)], schluessel[size_t(b)], a, b) < 0; });
  return r;
}

// Computes FEbenen and FLabels, both indexed like FDaten.Zeilen, so it has to run again after each
// change or reordering of the rows. Four priced rows with the levels 0, 1, 1, 0 get "1", "1.1",
// "1.2" and "2". Kinds without a price keep an empty label and do not advance the counters.
void TKivERPPositionen::LabelsBerechnen()
{
  const int n = int(FDaten.Zeilen.size());
  FEbenen.assign(size_t(n), 0);
  FLabels = QStringList();
  FLabels.reserve(n);
  for (int i = 0; i < n; ++i)
    FLabels << QString();
  std::vector<int> zaehler;
  int vorige = 0;
  const bool mitEbene = RollenIndex(rPosLevel) >= 0;
  for (int zeile : PositionsOrdnung()) {
    const TKivERPPositionsArt art = ArtDerZeile(zeile);
    int ebene;
    if (!mitEbene) {
      ebene = art.Unter ? vorige + 1 : 0;
    } else {
      const double z = Zahl(ZelleR(FDaten.Zeilen.at(zeile).Zellen, rPosLevel));
      // The limits are checked before the conversion to int, because converting a double outside
      // the int range is undefined. Fractions are cut off: 2.7 becomes level 2.
      ebene = z <= 0 ? 0 : (z >= kMaxEbene ? kMaxEbene : int(std::trunc(z)));
    }
    ebene = std::min(ebene, kMaxEbene);
    FEbenen[size_t(zeile)] = ebene;
    if (art.MitPreis) {
      if (int(zaehler.size()) < ebene + 1)
        zaehler.resize(size_t(ebene + 1), 0);
      ++zaehler[size_t(ebene)];
      // Counting restarts below each new position; otherwise the first sub position of "2" would
      // continue the count of "1".
      for (size_t k = size_t(ebene + 1); k < zaehler.size(); ++k)
        zaehler[k] = 0;
      QStringList teile;
      // A level that was skipped has a count of 0 and is shown as 1: if the very first row is at
      // level 1, the counters are 0 and 1 and its label is "1.1".
      for (int k = 0; k <= ebene; ++k)
        teile << QString::number(std::max(zaehler[size_t(k)], 1));
      FLabels[zeile] = teile.join(QLatin1Char('.'));
      vorige = ebene;
    }
  }
}

// Walks back in document order to the nearest row with a smaller level. Returns -1 for a row at
// level 0, for an invalid index and when no such row precedes it. FEbenen must match the current
// rows.
int TKivERPPositionen::ElternZeile(int AZeile) const
{
  if (AZeile < 0 || AZeile >= int(FEbenen.size()) || FEbenen[size_t(AZeile)] == 0)
    return -1;
  const std::vector<int> ordnung = PositionsOrdnung();
  const auto it = std::find(ordnung.begin(), ordnung.end(), AZeile);
  for (auto k = it; k != ordnung.begin();) {
    --k;
    if (FEbenen[size_t(*k)] < FEbenen[size_t(AZeile)])
      return *k;
  }
  return -1;
}

// Rearranges FDaten.Zeilen for display. Rows are sorted in groups, each a row at level 0 with the
// deeper rows behind it, so sub positions stay with their head. FEbenen and FLabels still describe
// the old order afterwards; the callers run LabelsBerechnen before and after this.
void TKivERPPositionen::Sortieren()
{
  const int n = int(FDaten.Zeilen.size());
  int sortSpalte = -1;
  if (!FSortKey.isEmpty())
    for (int i = 0; i < FDaten.Spalten.size(); ++i)
      if (FDaten.Spalten.at(i).compare(FSortKey, Qt::CaseInsensitive) == 0) {
        sortSpalte = i;
        break;
      }
  if (n <= 1)
    return;
  std::vector<int> ordnung = PositionsOrdnung();
  const QString rolle = sortSpalte >= 0 ? SpalteRolle(FDaten.Spalten.at(sortSpalte)) : QString();
  // The number and label columns mean document order, which is already there; only their
  // descending direction needs the groups.
  const bool nachInhalt = sortSpalte >= 0 && rolle != QLatin1String("pos_number") && rolle != QLatin1String("pos_label");
  if (nachInhalt || (sortSpalte >= 0 && FSortAbsteigend)) {
    if (int(FEbenen.size()) != n)
      LabelsBerechnen();
    std::vector<std::vector<int>> gruppen;
    for (size_t k = 0; k < ordnung.size(); ++k) {
      const int z = ordnung[k];
      // The first row opens a group even if its level is above 0, so gruppen.back() has something
      // to refer to.
      if (k > 0 && FEbenen[size_t(z)] > 0)
        gruppen.back().push_back(z);
      else
        gruppen.push_back({z});
    }
    if (nachInhalt) {
      auto zelle = [&](const std::vector<int> &AG) {
        // The first row speaks for its group; the cells of the sub positions have no influence on
        // where the group goes.
        const QStringList &zellen = FDaten.Zeilen.at(AG.front()).Zellen;
        return sortSpalte < zellen.size() ? zellen.at(sortSpalte) : QString();
      };
      // Numbers as the user writes them and as they are stored.
      auto alsZahl = [](const QString &AText, double &AWert) {
        return TryStrToFloat(AText, AWert) || TryStrToFloat(AText, AWert, InvariantFormatSettings());
      };
      // Descending order is decided inside the comparison instead of by reversing the result, so
      // with the stable sort groups of equal content stay in document order in both directions.
      const bool ab = FSortAbsteigend;
      std::stable_sort(gruppen.begin(), gruppen.end(), [&](const std::vector<int> &A, const std::vector<int> &B) {
        const QString a = zelle(A), b = zelle(B);
        double x = 0, y = 0;
        int c;
        if (alsZahl(a, x) && alsZahl(b, y))
          c = x < y ? -1 : (x > y ? 1 : 0);
        else
          c = a.compare(b, Qt::CaseInsensitive);
        return ab ? c > 0 : c < 0;
      });
    } else {
      // Only the groups are reversed, not the rows in them: "1", "1.1", "2" becomes "2", "1",
      // "1.1".
      std::reverse(gruppen.begin(), gruppen.end());
    }
    ordnung.clear();
    for (const auto &g : gruppen)
      ordnung.insert(ordnung.end(), g.begin(), g.end());
  }
  QList<TKivERPGridZeile> neu;
  neu.reserve(n);
  for (int z : ordnung)
    neu << FDaten.Zeilen.at(z);
  FDaten.Zeilen = std::move(neu);
}

void TKivERPPositionen::SetGridSpalten(const QString &AValue)
{
  if (AValue == FGridSpalten)
    return;
  FGridSpalten = AValue;
  // Before the first load there is nothing to build; Laden picks the stored column list up.
  if (FDaten.Spalten.isEmpty())
    return;
  SpaltenAufbauen();
  GridFuellen();
}

// Sets the order from outside and, unlike a click on the header, does not report it through
// OnSortierungGeaendert. An owner can restore a stored order without getting its own change back.
void TKivERPPositionen::SetzeSortierung(const QString &AKey, bool AAbsteigend)
{
  FSortKey = AKey;
  FSortAbsteigend = AAbsteigend;
  if (FDaten.Spalten.isEmpty())
    return;
  LabelsBerechnen();
  Sortieren();
  LabelsBerechnen();
  SpaltenAufbauen();
  GridFuellen();
}

// A click on the sorted column turns its direction, a click on another one starts ascending. The
// column is identified through FSpaltenTags because the grid shows only a selection of the data
// columns, in an order of its own.
void TKivERPPositionen::KopfGeklickt(int ASpalte)
{
  const QString key = ASpalte >= 0 && ASpalte < FSpaltenTags.size() ? FSpaltenTags.at(ASpalte) : QString();
  if (key.isEmpty())
    return;
  if (key.compare(FSortKey, Qt::CaseInsensitive) != 0) {
    FSortKey = key;
    FSortAbsteigend = false;
  } else {
    FSortAbsteigend = !FSortAbsteigend;
  }
  // The levels are needed to form the groups for sorting; the second run is needed because labels
  // and levels are indexed by row and the rows have moved.
  LabelsBerechnen();
  Sortieren();
  LabelsBerechnen();
  SpaltenAufbauen();
  GridFuellen();
  if (OnSortierungGeaendert)
    OnSortierungGeaendert(this, FSortKey, FSortAbsteigend);
}

// Determines the visible columns in FSichtbar and builds the grid columns from them, but fills no
// cells, so callers run GridFuellen next. OnSpaltenVorAufbau fires while the old columns still
// exist and is skipped if there are none; OnSpaltenNachAufbau fires once the new ones are
// complete.
void TKivERPPositionen::SpaltenAufbauen()
{
  if (OnSpaltenVorAufbau && FGrid->SpaltenAnzahl() > 0)
    OnSpaltenVorAufbau(this);
  FSichtbar.clear();
  // The list "a|b" gives both the selection and the order of the columns. Names that the data does
  // not have are skipped.
  if (!FGridSpalten.trimmed().isEmpty())
    for (const QString &e : FGridSpalten.split(QLatin1Char('|'))) {
      const QString key = e.trimmed();
      if (key.isEmpty())
        continue;
      for (int i = 0; i < FDaten.Spalten.size(); ++i)
        if (FDaten.Spalten.at(i).compare(key, Qt::CaseInsensitive) == 0) {
          FSichtbar.push_back(i);
          break;
        }
    }
  // With no usable column list, all data columns are shown except the one that holds the parent's
  // id.
  if (FSichtbar.empty())
    for (int i = 0; i < FDaten.Spalten.size(); ++i)
      if (FParentFeld.isEmpty() || FDaten.Spalten.at(i).compare(FParentFeld, Qt::CaseInsensitive) != 0)
        FSichtbar.push_back(i);

  TSperre s(FSperre);
  FGrid->setUpdatesEnabled(false);
  FGrid->SpaltenLeeren();
  FSpaltenTags.clear();
  // The mark is removed first because the old index could point to a different column now; it is
  // set again below if the sorted column is visible.
  FGrid->SetERPSortSpalte(-1);
  for (size_t pos = 0; pos < FSichtbar.size(); ++pos) {
    const int i = FSichtbar[pos];
    const QString key = FDaten.Spalten.at(i);
    TKivERPStilSpalte *sp = FGrid->StilSpalteHinzufuegen(i < FDaten.Captions.size() ? FDaten.Captions.at(i) : key);
    const QString stilText = FFormate.value(key.toLower());
    TKivERPSpaltenStil stil;
    if (!stilText.isEmpty()) {
      stil = SpaltenStilLesen(stilText);
      sp->SetStil(stil);
    }
    const QString rolle = SpalteRolle(key);
    int breite = 100;
    if (rolle == QLatin1String("pos_number") || rolle == QLatin1String("pos_label"))
      breite = 60;
    else if (rolle == QLatin1String("description"))
      breite = 280;
    else if (rolle == QLatin1String("addition"))
      breite = 200;
    else if (rolle == QLatin1String("article_number"))
      breite = 110;
    else if (rolle == QLatin1String("pos_type"))
      breite = 150;
    else if (rolle == QLatin1String("quantity") || rolle == QLatin1String("unit") || rolle == QLatin1String("discount") ||
             rolle == QLatin1String("tax_rate") || rolle == QLatin1String("tax_code") || rolle == QLatin1String("pos_level"))
      breite = 64;
    else if (rolle == QLatin1String("unit_price") || rolle == QLatin1String("net_total") ||
             rolle == QLatin1String("gross_total"))
      breite = 96;
    // A width from the column's own style overrides the default chosen by its role.
    if (stil.Breite > 0)
      breite = qRound(stil.Breite);
    FGrid->setColumnWidth(int(pos), breite);
    sp->Ausrichtung = SpaltenFormat(key).Rechts ? Qt::AlignRight : Qt::AlignLeft;
    // One tag per grid column, at the same position, so that KopfGeklickt can map a clicked column
    // back to its key.
    FSpaltenTags << key.toLower();
    if (!FSortKey.isEmpty() && key.compare(FSortKey, Qt::CaseInsensitive) == 0) {
      FGrid->SetERPSortSpalte(int(pos));
      FGrid->SetERPSortAbsteigend(FSortAbsteigend);
    }
  }
  FGrid->setUpdatesEnabled(true);
  if (OnSpaltenNachAufbau)
    OnSpaltenNachAufbau(this);
  FGrid->SplitterVerbreitern();
  BurgerPlatzieren();
}

// Turns the rows into display texts, hands them to the grid, restores the current row and updates
// the footer. The grid row index equals the index in FDaten.Zeilen; selection and editing depend
// on that, so no row may be left out here.
void TKivERPPositionen::GridFuellen()
{
  const int n = int(FDaten.Zeilen.size());
  if (int(FEbenen.size()) != n)
    LabelsBerechnen();
  std::vector<TKivERPPositionsArt> arten;
  arten.reserve(size_t(n));
  for (int i = 0; i < n; ++i)
    arten.push_back(ArtDerZeile(i));
  std::vector<char> hatUnter(size_t(n), 0);
  std::vector<double> zwischen(size_t(n), 0);
  {
    // Subtotals and the mark for sub positions follow the document order, not the displayed one.
    // Sorting by another column therefore leaves their values as they are.
    const std::vector<int> ordnung = PositionsOrdnung();
    double laufend = 0;
    for (size_t k = 0; k < ordnung.size(); ++k) {
      const int z = ordnung[k];
      if (k + 1 < ordnung.size() && FEbenen[size_t(ordnung[k + 1])] > FEbenen[size_t(z)])
        hatUnter[size_t(z)] = 1;
      // A subtotal covers the net totals since the previous one: after rows of 100 and 50 it shows
      // 150, and after a further 30 the next one shows 30. The counter is reset before the row's
      // own amount could be added.
      if (arten[size_t(z)].Zwischensumme) {
        zwischen[size_t(z)] = laufend;
        laufend = 0;
      }
      if (arten[size_t(z)].InSumme) {
        laufend += Zahl(ZelleR(FDaten.Zeilen.at(z).Zellen, rNetTotal));
      }
    }
  }
  // Per visible column: key and role, looked up once.
  std::vector<QString> keys;
  // SpalteRolle searches the roles by name, so it is asked once per column here instead of once
  // per cell.
  std::vector<QString> rollen;
  for (int i : FSichtbar) {
    keys.push_back(FDaten.Spalten.at(i));
    rollen.push_back(SpalteRolle(FDaten.Spalten.at(i)));
  }
  // Roles left empty for kinds without a price. "net_total" is missing on purpose of its special
  // case below: a subtotal has no price of its own but shows its amount there.
  static const QStringList ohnePreisLeer = {"quantity", "unit", "unit_price", "discount", "tax_code",
                                            "tax_rate", "gross_total", "article_number"};
  std::vector<QStringList> zeilen;
  zeilen.reserve(size_t(n));
  for (int z = 0; z < n; ++z) {
    const QStringList &zellen = FDaten.Zeilen.at(z).Zellen;
    const TKivERPPositionsArt &art = arten[size_t(z)];
    QStringList texte;
    texte.reserve(int(FSichtbar.size()));
    for (size_t c = 0; c < FSichtbar.size(); ++c) {
      const int i = FSichtbar[c];
      QString wert = i < zellen.size() ? zellen.at(i) : QString();
      const QString &rolle = rollen[c];
      // Saving a row without a price writes zeros into its number columns, and they are not meant
      // for display. In priced rows a discount or tax rate of 0 is left blank as well.
      if (!art.MitPreis && ohnePreisLeer.contains(rolle))
        wert.clear();
      else if ((rolle == QLatin1String("discount") || rolle == QLatin1String("tax_rate")) && Zahl(wert) == 0)
        wert.clear();
      // These columns show the computed label instead of the stored value, so the numbering is
      // right even if the stored labels are empty or outdated.
      if (rolle == QLatin1String("pos_number") || rolle == QLatin1String("pos_label"))
        wert = FLabels.at(z);
      else if (rolle == QLatin1String("pos_type"))
        wert = ArtSymbol(art, hatUnter[size_t(z)] != 0);
      else if (rolle == QLatin1String("description"))
        wert = QString(4 * FEbenen[size_t(z)], QLatin1Char(' ')) + wert;
      else if (rolle == QLatin1String("addition")) {
        // The additional text can contain formatting and several lines; a grid cell gets it as
        // plain text on a single line.
        wert = TKivERPTextfeld::AlsText(wert);
        wert.replace(QLatin1Char('\r'), QLatin1Char(' '));
        wert.replace(QLatin1Char('\n'), QLatin1Char(' '));
      } else if (rolle == QLatin1String("net_total")) {
        // ZelleFormatieren expects a stored text, so the computed subtotal is converted to that
        // form first.
        if (art.Zwischensumme)
          wert = ZelleFormatieren(keys[c], ZahlSpeichern(zwischen[size_t(z)]));
        else if (art.MitPreis)
          wert = ZelleFormatieren(keys[c], wert);
        else
          wert.clear();
      } else if (!wert.isEmpty()) {
        wert = ZelleFormatieren(keys[c], wert);
      }
      texte << wert;
    }
    zeilen.push_back(std::move(texte));
  }
  {
    // Replacing the rows and selecting one changes the grid's current row. With the lock held,
    // GridAuswahlGeaendert does not reload the entry area, so text being typed there is kept.
    TSperre s(FSperre);
    FGrid->SetZeilen(std::move(zeilen));
    // The row is found again by its id because sorting or loading may have moved it.
    const int aktuell = ZeilenIndex(FAktuelleId);
    if (aktuell >= 0 && aktuell != FGrid->ERPAktuelleZeile()) {
      FGrid->selectRow(aktuell);
      FGrid->scrollTo(FGrid->model()->index(aktuell, 0));
    }
  }
  SummenBerechnen();
}

// Adds one footer row of 26 pixels, with a separator above it if ALinie is set. The row is also
// recorded in FFussZeilenDaten, whose size gives SummenBerechnen the height of the footer.
void TKivERPPositionen::FussZeileHinzufuegen(const QString &ACaption, const QString &ABetrag, bool ALinie, bool ABetont)
{
  if (ALinie) {
    auto *linie = new QFrame(FFussRechts);
    linie->setFixedHeight(1);
    linie->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(FarbePositionen(FPalette.Text)));
    FFussRechtsLayout->addSpacing(3);
    FFussRechtsLayout->addWidget(linie);
    FFussRechtsLayout->addSpacing(3);
    // Remembered so that a theme change can recolour the separators that are already shown.
    FFussLinien.push_back(linie);
  }
  auto *zeile = new QWidget(FFussRechts);
  zeile->setFixedHeight(26);
  auto *h = new QHBoxLayout(zeile);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  auto *caption = new QLabel(ACaption, zeile);
  auto *betrag = new QLabel(ABetrag, zeile);
  betrag->setFixedWidth(160);
  betrag->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont f = font();
  f.setPointSizeF(ABetont ? 16 : 14);
  f.setBold(ABetont);
  caption->setFont(f);
  betrag->setFont(f);
  h->addWidget(caption, 1);
  h->addWidget(betrag);
  FFussRechtsLayout->addWidget(zeile);
  FFussZeilenDaten.push_back({ACaption, ABetrag, ALinie, ABetont});
}

// Rebuilds the whole footer from the rows. Net totals are collected per tax rate, and the tax is
// computed once per rate: rows of 100 and 50 at 19 percent give 28.50 tax and 178.50 gross. Rows
// of kinds outside the sum are counted as positions if they have a price, but add no amount.
void TKivERPPositionen::SummenBerechnen()
{
  if (!FFussRechtsLayout)
    return;
  int mitPreis = 0;
  double netto = 0;
  std::vector<double> saetze, basen;
  const bool mitSatzSpalte = RollenIndex(rTaxRate) >= 0;
  for (int z = 0; z < FDaten.Zeilen.size(); ++z) {
    const QStringList &zellen = FDaten.Zeilen.at(z).Zellen;
    const TKivERPPositionsArt art = ArtDerZeile(z);
    if (art.MitPreis)
      ++mitPreis;
    if (!art.InSumme)
      continue;
    const double n = Zahl(ZelleR(zellen, rNetTotal));
    netto += n;
    // The rate known for the code comes first. If that gives 0, the rate stored in the row is
    // used, so a row whose code is missing from the rate list is still taxed.
    double satz = SteuerProzent(ZelleR(zellen, rTaxCode));
    if (satz == 0 && mitSatzSpalte)
      satz = Zahl(ZelleR(zellen, rTaxRate));
    size_t k = 0;
    // Looks for a group whose rate is equal within the tolerance; ending at the size of the list
    // means that a new group is opened.
    while (k < saetze.size() && std::fabs(saetze[k] - satz) > kProzentGleich)
      ++k;
    if (k == saetze.size()) {
      saetze.push_back(satz);
      basen.push_back(0);
    }
    basen[k] += n;
  }

  // Taking an item out of the layout transfers it to the caller, and its widget is a separate
  // object. The spacings have no widget, for which the first delete does nothing.
  while (QLayoutItem *item = FFussRechtsLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // The separators were just deleted with the other widgets. If their pointers stayed in the list,
  // the next theme change would access destroyed objects.
  FFussLinien.clear();
  FFussZeilenDaten.clear();

  FussZeileHinzufuegen(ERPUebersetze(QStringLiteral("Netto")), Geld(netto), false, false);
  // With two or more positive rates, each tax line also names the amount it applies to.
  const long positiv = std::count_if(saetze.begin(), saetze.end(), [](double s) { return s > 0; });
  double brutto = netto;
  for (size_t k = 0; k < saetze.size(); ++k) {
    // A rate of 0 gets no line; its base is already contained in the net total that the gross
    // total starts from.
    if (saetze[k] == 0)
      continue;
    // Rounding happens per rate, not per row, so the footer can differ from the sum of the rows'
    // gross totals. Three rows of 0.13 at 19 percent are 0.15 gross each, 0.45 together; the
    // footer taxes 0.39 with 0.07 and shows 0.46.
    const double steuer = GeldRunden(saetze[k] * basen[k] / 100);
    brutto += steuer;
    const QString caption =
        positiv < 2 ? ERPUebersetzeFormat(QStringLiteral("zzgl. %s %% MwSt"), {MengeText(saetze[k])})
                    : ERPUebersetzeFormat(QStringLiteral("zzgl. %s %% MwSt auf %s"), {MengeText(saetze[k]), Geld(basen[k])});
    FussZeileHinzufuegen(caption, Geld(steuer), false, false);
  }
  FussZeileHinzufuegen(ERPUebersetze(QStringLiteral("Brutto")), Geld(brutto), true, true);

  QString links = mitPreis == 1 ? ERPUebersetzeFormat(QStringLiteral("%d Position"), {mitPreis})
                                : ERPUebersetzeFormat(QStringLiteral("%d Positionen"), {mitPreis});
  // The number of lines is added only when there are rows without a price, such as headings or
  // texts.
  if (FDaten.Zeilen.size() != mitPreis)
    links += QLatin1Char(' ') + ERPUebersetzeFormat(QStringLiteral("(%d Zeilen)"), {int(FDaten.Zeilen.size())});
  FFussLinks->setText(links);
  // Each row takes 26 pixels. The other 23 are the margins of 8 above and below plus 7 for the
  // separator with its spacing, so net, one tax line and gross need 101.
  FFuss->setFixedHeight(int(FFussZeilenDaten.size()) * 26 + 23);
}

// =============================================================================================
// Control, layout, loading and entry area

namespace {

QLabel *Beschriftung(QWidget *AOwner, QHBoxLayout *ALayout, const QString &AText, int ABreite,
                     Qt::Alignment AVertikal = Qt::AlignVCenter)
{
  auto *l = new QLabel(ERPUebersetze(AText), AOwner);
  l->setFixedWidth(ABreite);
  l->setAlignment(Qt::AlignRight | AVertikal);
  ALayout->addWidget(l);
  ALayout->addSpacing(4);
  return l;
}

// Creates one fixed-height row of the entry area with 6 pixels below it. The layout is the return
// value, while the row widget comes back through AReihe, because the controls need it as their
// parent.
QHBoxLayout *Reihe(QWidget *AKopf, QVBoxLayout *ASpalte, int AHoehe, QWidget *&AReihe)
{
  AReihe = new QWidget(AKopf);
  AReihe->setFixedHeight(AHoehe);
  auto *h = new QHBoxLayout(AReihe);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  ASpalte->addWidget(AReihe);
  ASpalte->addSpacing(6);
  return h;
}

// AText is shown as passed, so callers translate it, whereas the hint is translated here. Without
// a focus policy a click leaves the focus in the input field.
TKivERPFlachKnopf *Knopf(QWidget *AOwner, QHBoxLayout *ALayout, const QString &AText, int ABreite, const QString &AHinweis,
                         int ARechts = 4)
{
  auto *k = new TKivERPFlachKnopf(AText, AOwner);
  k->setFixedWidth(ABreite);
  k->setFocusPolicy(Qt::NoFocus);
  k->setToolTip(ERPUebersetze(AHinweis));
  ALayout->addWidget(k);
  ALayout->addSpacing(ARechts);
  return k;
}

} // namespace

TKivERPPositionen::TKivERPPositionen(QWidget *AOwner) : QWidget(AOwner), FPalette(ERPThemePalette())
{
  // Every role starts mapped to a column of its own name. The indexes stay at -1 until data is
  // loaded, so cell reads give empty text and writes are dropped.
  for (const QString &rolle : Rollen())
    FRollen.insert(rolle, rolle);
  FRollenIdx.fill(-1);
  resize(1000, 700);
  // The controls must exist before the steps below: filling the kinds, enabling fields and
  // building the footer all access them.
  LayoutAufbauen();
  FArten = StandardArten();
  KomboArtenFuellen();
  ArtAnwenden();
  SummenBerechnen();
  KnoepfeAktualisieren();
  ERPThemeAnwenden(ERPThemePalette());
}

TKivERPPositionen::~TKivERPPositionen() = default;

// Creates the parts from top to bottom and connects the events at the end. Widgets belong to their
// Qt parents, so nothing has to be deleted by hand. Everything in here runs once, from the
// constructor.
void TKivERPPositionen::LayoutAufbauen()
{
  auto *spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  spalte->setSpacing(0);

  // Entry area: four rows.
  FKopf = new QWidget(this);
  // The four rows of 26, 26, 52 and 26 pixels plus 6 below each of them make 154. A further row or
  // another height has to be added here too.
  FKopf->setFixedHeight(154);
  auto *kopf = new QVBoxLayout(FKopf);
  kopf->setContentsMargins(0, 0, 0, 0);
  kopf->setSpacing(0);
  QWidget *reihe = nullptr;

  QHBoxLayout *r1 = Reihe(FKopf, kopf, 26, reihe);
  Beschriftung(reihe, r1, QStringLiteral("Artikel"), 90);
  FArtikel = new TKivERPSuchfeld(reihe);
  FArtikel->setToolTip(ERPUebersetze(QStringLiteral("Artikel suchen (F4 = Suchdialog)")));
  r1->addWidget(FArtikel, 1);
  r1->addSpacing(6);
  FLblPos = new TKivERPLabel(reihe);
  FLblPos->setFixedWidth(180);
  FLblPos->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FLblPos->setText(ERPUebersetze(QStringLiteral("Neue Position")));
  r1->addWidget(FLblPos);

  QHBoxLayout *r2 = Reihe(FKopf, kopf, 26, reihe);
  Beschriftung(reihe, r2, QStringLiteral("Bezeichnung"), 90);
  FBezeichnung = new TKivERPEdit(reihe);
  r2->addWidget(FBezeichnung, 1);
  r2->addSpacing(6);

  QHBoxLayout *r3 = Reihe(FKopf, kopf, 52, reihe);
  Beschriftung(reihe, r3, QStringLiteral("Zusatztext"), 90, Qt::AlignTop);
  FZusatz = new TKivERPTextfeld(reihe);
  FZusatz->SetTitel(QStringLiteral("Zusatztext der Position"));
  FZusatz->SetHtmlVorschau(false);
  r3->addWidget(FZusatz, 1);
  r3->addSpacing(6);

  QHBoxLayout *r4 = Reihe(FKopf, kopf, 26, reihe);
  auto eingabe = [&](QHBoxLayout *AL, QWidget *AR, int ABreite) {
    auto *e = new TKivERPEdit(AR);
    e->setFixedWidth(ABreite);
    AL->addWidget(e);
    AL->addSpacing(6);
    return e;
  };
  Beschriftung(reihe, r4, QStringLiteral("Menge"), 90);
  FMenge = eingabe(r4, reihe, 76);
  Beschriftung(reihe, r4, QStringLiteral("Einheit"), 50);
  FEinheit = new TKivERPComboBox(reihe);
  FEinheit->setEditable(true);
  // A unit that is not in the list can be typed and is used as it is, but it does not become a
  // list entry.
  FEinheit->setInsertPolicy(QComboBox::NoInsert);
  FEinheit->setFixedWidth(90);
  r4->addWidget(FEinheit);
  r4->addSpacing(6);
  Beschriftung(reihe, r4, QStringLiteral("Einzelpreis"), 72);
  FPreis = eingabe(r4, reihe, 96);
  Beschriftung(reihe, r4, QStringLiteral("Rabatt %"), 58);
  FRabatt = eingabe(r4, reihe, 60);
  Beschriftung(reihe, r4, QStringLiteral("Steuer"), 50);
  FSteuer = new TKivERPComboBox(reihe);
  FSteuer->setFixedWidth(90);
  r4->addWidget(FSteuer);
  r4->addSpacing(6);
  r4->addStretch(1);
  // Builds a framed field that only displays a result: it takes neither focus nor mouse. The
  // lambda refers to reihe, so it may only be used while that still points to the fourth row.
  auto summenBox = [&](QFrame *&ABox, TKivERPEdit *&AEdit) {
    ABox = new QFrame(reihe);
    ABox->setFixedWidth(120);
    auto *l = new QHBoxLayout(ABox);
    l->setContentsMargins(1, 1, 1, 1);
    AEdit = new TKivERPEdit(ABox);
    AEdit->setReadOnly(true);
    AEdit->setFrame(false);
    AEdit->setFocusPolicy(Qt::NoFocus);
    AEdit->setAttribute(Qt::WA_TransparentForMouseEvents);
    AEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont f = AEdit->font();
    f.setBold(true);
    AEdit->setFont(f);
    AEdit->setStyleSheet(QStringLiteral("background: transparent;"));
    l->addWidget(AEdit);
    r4->addSpacing(4);
    r4->addWidget(ABox);
  };
  Beschriftung(reihe, r4, QStringLiteral("Netto"), 50);
  summenBox(FNettoBox, FNetto);
  r4->addSpacing(12);
  Beschriftung(reihe, r4, QStringLiteral("Brutto"), 56);
  summenBox(FBruttoBox, FBrutto);
  // The row's widths are fixed: a control narrower than their sum clips the row at its right
  // edge instead of squeezing captions below their text and pushing the boxes over each other.
  FEingabeZeileBreite = r4->minimumSize().width();
  reihe->setMinimumWidth(FEingabeZeileBreite);
  spalte->addWidget(FKopf);

  FTrenner = new QFrame(this);
  FTrenner->setFixedHeight(1);
  FTrenner->setAttribute(Qt::WA_TransparentForMouseEvents);
  spalte->addWidget(FTrenner);
  spalte->addSpacing(6);

  FLeiste = new QWidget(this);
  FLeiste->setFixedHeight(30);
  auto *leiste = new QHBoxLayout(FLeiste);
  leiste->setContentsMargins(0, 0, 0, 0);
  leiste->setSpacing(0);
  FBtnNeu = Knopf(FLeiste, leiste, ERPUebersetze(QStringLiteral("Neue Position")), 120,
                  QStringLiteral("Erfassung für eine neue Position leeren"));
  FArt = new TKivERPComboBox(FLeiste);
  FArt->setFixedWidth(240);
  FArt->setFocusPolicy(Qt::NoFocus);
  FArt->setToolTip(ERPUebersetze(QStringLiteral("Positionsart")));
  leiste->addWidget(FArt);
  leiste->addSpacing(10);
  FBtnUebernehmen = Knopf(FLeiste, leiste, ERPUebersetze(QStringLiteral("Übernehmen")), 110,
                          QStringLiteral("Position speichern (Eingabe)"));
  FBtnVerwerfen = Knopf(FLeiste, leiste, ERPUebersetze(QStringLiteral("Verwerfen")), 90,
                        QStringLiteral("Änderungen verwerfen (Esc)"), 10);
  FBtnLoeschen = Knopf(FLeiste, leiste, ERPUebersetze(QStringLiteral("Löschen")), 90,
                       QStringLiteral("Markierte Position löschen"));
  FBtnHoch = Knopf(FLeiste, leiste, QStringLiteral("▲"), 32, QStringLiteral("Position (mit Unterpositionen) nach oben"));
  FBtnRunter = Knopf(FLeiste, leiste, QStringLiteral("▼"), 32, QStringLiteral("Position (mit Unterpositionen) nach unten"), 10);
  FBtnDetails = Knopf(FLeiste, leiste, ERPUebersetze(QStringLiteral("Details ...")), 90,
                      QStringLiteral("Alle Felder der Position im Dialog"));
  leiste->addStretch(1);
  spalte->addWidget(FLeiste);
  spalte->addSpacing(6);

  FGrid = new TKivERPGrid(this);
  QPalette pal = FGrid->palette();
  // The selection keeps its colours when the grid loses the focus. The user works in the entry
  // area most of the time and still has to see which row is being edited.
  pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
  FGrid->setPalette(pal);
  // The filter watches the grid for two things: a resize, after which the column button must move,
  // and the keys for saving and discarding.
  FGrid->installEventFilter(this);
  spalte->addWidget(FGrid, 1);

  spalte->addSpacing(6);
  FFuss = new QFrame(this);
  FFuss->setObjectName(QStringLiteral("positionenFuss"));
  FFuss->setFixedHeight(94);
  auto *fuss = new QHBoxLayout(FFuss);
  fuss->setContentsMargins(8, 8, 8, 8);
  fuss->setSpacing(0);
  FFussLinks = new QLabel(FFuss);
  FFussLinks->setFixedWidth(220);
  FFussLinks->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont lf = FFussLinks->font();
  lf.setPointSizeF(13);
  FFussLinks->setFont(lf);
  fuss->addWidget(FFussLinks, 0, Qt::AlignTop);
  fuss->addStretch(1);
  FFussRechts = new QWidget(FFuss);
  FFussRechts->setFixedWidth(440);
  FFussRechtsLayout = new QVBoxLayout(FFussRechts);
  FFussRechtsLayout->setContentsMargins(0, 0, 0, 0);
  FFussRechtsLayout->setSpacing(0);
  FFussRechtsLayout->setAlignment(Qt::AlignTop);
  fuss->addWidget(FFussRechts);
  spalte->addWidget(FFuss);

  // Belongs to no layout; it floats over the grid and is positioned by BurgerPlatzieren.
  FBurger = new TKivERPFlachKnopf(QStringLiteral("☰"), this);
  FBurger->setFixedSize(26, 22);
  FBurger->setCursor(Qt::PointingHandCursor);
  FBurger->setFocusPolicy(Qt::NoFocus);
  FBurger->setToolTip(ERPUebersetze(QStringLiteral("Spalten der Tabelle anpassen")));

  // Right-aligned numbers until the column formats say otherwise.
  for (TKivERPEdit *e : {FMenge, FPreis, FRabatt})
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  // Events.
  FArtikel->OnWertGeaendert = [this](QObject *) { ArtikelGeaendert(); };
  // textChanged also fires when the program sets the text. While a row is being loaded the lock
  // suppresses it, and ZeileBerechnen runs once at the end instead of after each field.
  for (TKivERPEdit *e : {FBezeichnung, FMenge, FPreis, FRabatt})
    QObject::connect(e, &QLineEdit::textChanged, this, [this] {
      if (FSperre == 0)
        ZeileBerechnen();
    });
  // A number field left with text that is no number is marked at once; the text stays.
  for (TKivERPEdit *e : {FMenge, FPreis, FRabatt})
    QObject::connect(e, &QLineEdit::editingFinished, this, [e] { ERPFeldFehlerSetzen(e, ERPZahlEingabeFehler(e->text())); });
  FZusatz->OnWertGeaendert = [this](QObject *) {
    if (FSperre == 0)
      ZeileBerechnen();
  };
  QObject::connect(FEinheit, &QComboBox::editTextChanged, this, [this] {
    if (FSperre == 0)
      ZeileBerechnen();
  });
  QObject::connect(FSteuer, &QComboBox::currentIndexChanged, this, [this] {
    if (FSperre == 0)
      ZeileBerechnen();
  });
  QObject::connect(FArt, &QComboBox::currentIndexChanged, this, [this] {
    if (FSperre == 0)
      ArtAnwenden();
  });
  for (QWidget *w : std::initializer_list<QWidget *>{FBezeichnung, FMenge, FPreis, FRabatt, FEinheit, FSteuer, FArt})
    w->installEventFilter(this);
  // In an editable combo the inner line edit has the keyboard focus, so Enter and Escape arrive
  // there and not at the combo.
  if (FEinheit->lineEdit())
    FEinheit->lineEdit()->installEventFilter(this);

  QObject::connect(FBtnNeu, &QPushButton::clicked, this, [this] { NeuePosition(); });
  QObject::connect(FBtnUebernehmen, &QPushButton::clicked, this, [this] { Uebernehmen(); });
  QObject::connect(FBtnVerwerfen, &QPushButton::clicked, this, [this] { Verwerfen(); });
  QObject::connect(FBtnLoeschen, &QPushButton::clicked, this, [this] { LoeschenClick(); });
  QObject::connect(FBtnHoch, &QPushButton::clicked, this, [this] { Verschieben(-1); });
  QObject::connect(FBtnRunter, &QPushButton::clicked, this, [this] { Verschieben(1); });
  QObject::connect(FBtnDetails, &QPushButton::clicked, this, [this] { DetailsOeffnen(); });
  QObject::connect(FBurger, &QPushButton::clicked, this, [this] {
    if (OnSpaltenKonfigurieren)
      OnSpaltenKonfigurieren(this);
  });
  // This is bound to the selection model the grid has now. Setting another model on the grid would
  // create a new selection model and end this connection.
  QObject::connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this] { GridAuswahlGeaendert(); });
  QObject::connect(FGrid, &QAbstractItemView::doubleClicked, this, [this] { GridDoppelklick(); });
  FGrid->OnKopfKlick = [this](QObject *, int ASpalte) { KopfGeklickt(ASpalte); };
}

void TKivERPPositionen::ERPThemeAnwenden(const TKivERPThemePalette &APalette)
{
  // The palette is kept because SummenBerechnen creates the separators anew each time and colours
  // them from it.
  FPalette = APalette;
  FFuss->setStyleSheet(QStringLiteral("QFrame#positionenFuss { background: %1; border: none; border-top: 1px solid %2; }")
                           .arg(FarbePositionen(APalette.Sekundaer), FarbePositionen(APalette.Linie)));
  FTrenner->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(FarbePositionen(APalette.Linie)));
  for (QFrame *box : {FNettoBox, FBruttoBox})
    box->setStyleSheet(QStringLiteral("QFrame { background: %1; border: 1px solid %2; } QLineEdit { border: none; }")
                           .arg(FarbePositionen(APalette.Sekundaer), FarbePositionen(APalette.Rahmen)));
  for (QFrame *l : FFussLinien)
    l->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(FarbePositionen(APalette.Text)));
  FGrid->ERPThemeAnwenden(APalette);
}

void TKivERPPositionen::ERPAnwenden()
{
  // Only ever restricts: with the right present, or none required, visibility and editing stay as
  // the owner set them.
  if (FERPRecht.isEmpty() || ERPHatRecht(FERPRecht))
    return;
  if (FERPRechteModus == TKivERPRechteModus::rmVerbergen)
    setVisible(false);
  else
    SetBearbeitbar(false);
}

void TKivERPPositionen::SetBearbeitbar(bool AValue)
{
  // Fields and buttons derive their state from this flag in two separate methods, so both have to
  // run.
  FBearbeitbar = AValue;
  ArtAnwenden();
  KnoepfeAktualisieren();
}

void TKivERPPositionen::SetSchriftgroesse(float AValue)
{
  FSchriftgroesse = AValue;
  // Values of 0 or less are remembered but not passed on, and the grid keeps its font size.
  if (AValue > 0)
    FGrid->SetERPSchriftgroesse(AValue);
}

void TKivERPPositionen::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  BurgerPlatzieren();
}

// Places the button one pixel inside the upper right corner of the grid. It has to be raised
// because it is a sibling of the grid and could lie behind it.
void TKivERPPositionen::BurgerPlatzieren()
{
  const QRect g = FGrid->geometry();
  FBurger->move(g.x() + g.width() - FBurger->width() - 1, g.y() + 1);
  FBurger->raise();
}

// Switches to another parent record. The current id is dropped before loading, so the grid does
// not look for a row of the previous parent; the entry area is emptied afterwards, when the new
// data is there.
void TKivERPPositionen::Binden(const QString &AModul, const QString &AParentFeld, const QString &AParentId)
{
  FModul = AModul;
  FParentFeld = AParentFeld;
  FParentId = AParentId;
  FAktuelleId.clear();
  FAktuelleZellen.clear();
  Laden();
  EingabeLeeren();
}

// Loads the rows and rebuilds everything derived from them, but does not touch the entry area. Its
// cells and row version are outdated after this, so callers follow up with ZeileWaehlen,
// NeuePosition or EingabeLeeren. Without a loader or module the data is empty.
void TKivERPPositionen::Laden()
{
  FDaten = TKivERPGridDaten();
  if (ERPGridDatenLader && !FModul.isEmpty())
    FDaten = ERPGridDatenLader(FModul, FParentFeld, FParentId);
  // Must come before the rest: labels, sorting and grid read the cells through these indexes,
  // which still belong to the previous columns.
  IndizesAktualisieren();
  FestfilterAnwenden();
  LabelsBerechnen();
  Sortieren();
  LabelsBerechnen();
  SpaltenAufbauen();
  GridFuellen();
  KnoepfeAktualisieren();
}

// Keeps the rows that satisfy every entry of the fixed filter, compared without case and
// surrounding blanks. A filter on a column the data does not have leaves no rows. ZellenVorbelegen
// writes the same values into new rows.
void TKivERPPositionen::FestfilterAnwenden()
{
  if (FFestfilter.trimmed().isEmpty() || FDaten.Zeilen.isEmpty())
    return;
  for (const QString &e : Eintraege(FFestfilter)) {
    const qsizetype gleich = e.indexOf(QLatin1Char('='));
    if (gleich < 0)
      continue;
    const QString key = e.left(gleich).trimmed();
    const QString wert = e.mid(gleich + 1).trimmed();
    // The key is escaped so that characters with a meaning in regular expressions are taken
    // literally; the expression is used only to ignore case.
    const int spalte = FDaten.Spalten.indexOf(QRegularExpression(
        QStringLiteral("^") + QRegularExpression::escape(key) + QStringLiteral("$"), QRegularExpression::CaseInsensitiveOption));
    QList<TKivERPGridZeile> bleiben;
    if (spalte >= 0)
      for (const TKivERPGridZeile &z : FDaten.Zeilen)
        if (spalte < z.Zellen.size() && z.Zellen.at(spalte).trimmed().compare(wert, Qt::CaseInsensitive) == 0)
          bleiben << z;
    FDaten.Zeilen = bleiben;
  }
}

void TKivERPPositionen::EingabenAusrichten()
{
  const std::pair<TKivERPEdit *, const char *> felder[] = {
      {FMenge, "quantity"}, {FPreis, "unit_price"}, {FRabatt, "discount"}};
  for (const auto &[edit, rolle] : felder)
    edit->setAlignment((SpaltenFormat(RolleSpalte(QLatin1String(rolle))).Rechts ? Qt::AlignRight : Qt::AlignLeft) |
                       Qt::AlignVCenter);
}

// Puts the entry area into the state for a new position: no id, quantity 1 and the first kind. It
// leaves the selection in the grid alone; NeuePosition removes that too.
void TKivERPPositionen::EingabeLeeren()
{
  {
    TSperre s(FSperre);
    FAktuelleId.clear();
    FAktuelleRowVersion = 0;
    FAktuelleZellen.clear();
    FArtikel->Zuordnen(QString(), QString());
    FBezeichnung->setText(QString());
    FMenge->setText(QStringLiteral("1"));
    FEinheit->setEditText(QString());
    FPreis->setText(QString());
    FRabatt->setText(QString());
    MarkenLoeschen();
    FZusatz->SetWert(QString());
    if (FArt->count() > 0)
      FArt->setCurrentIndex(0);
    // Index -1 marks "nothing chosen yet", so that the check below can tell whether the loop found
    // a rate.
    FSteuer->setCurrentIndex(-1);
    FSteuerCodeGeladen.clear();
    // A new position starts with the first rate above 0. If there is none, the first real entry
    // behind "-" is used, or "-" itself when it is the only one.
    for (const TKivERPSteuersatz &satz : FSteuersaetze)
      if (satz.Prozent > 0) {
        SteuerWaehlen(satz.Code);
        break;
      }
    if (FSteuer->currentIndex() < 0 && FSteuer->count() > 0)
      FSteuer->setCurrentIndex(FSteuer->count() >= 2 ? 1 : 0);
    FLblPos->setText(ERPUebersetze(QStringLiteral("Neue Position")));
  }
  // These run after the block because they depend on the complete new state: the kind decides
  // which fields are enabled, and the totals need all inputs.
  ArtAnwenden();
  ZeileBerechnen();
  KnoepfeAktualisieren();
}

void TKivERPPositionen::NeuePosition()
{
  EingabeLeeren();
  {
    // Removing the selection changes the current row, which must not load a row into the area that
    // was just emptied.
    TSperre s(FSperre);
    FGrid->clearSelection();
    FGrid->setCurrentIndex(QModelIndex());
  }
  if (FArtikel->Edit()->isVisible() && FArtikel->Bearbeitbar())
    FArtikel->Edit()->setFocus();
}

// Copies a row into the entry area. Its id and row version are kept for saving, and its complete
// cells serve as the basis there, so columns without an input field retain their values.
void TKivERPPositionen::ZeileBearbeiten(int AZeile)
{
  if (AZeile < 0 || AZeile >= FDaten.Zeilen.size())
    return;
  {
    TSperre s(FSperre);
    const TKivERPGridZeile &z = FDaten.Zeilen.at(AZeile);
    FAktuelleId = z.Id;
    FAktuelleRowVersion = z.RowVersion;
    FAktuelleZellen = z.Zellen;
    const int art = ArtIndex(ZelleR(z.Zellen, rPosType));
    // A code that is not in the list is shown as the first kind, in line with ArtVon.
    if (FArt->count() > 0)
      FArt->setCurrentIndex(art >= 0 ? art : 0);
    const QString artikel = ZelleR(z.Zellen, rArticleNumber);
    FArtikel->Zuordnen(artikel, artikel);
    FBezeichnung->setText(ZelleR(z.Zellen, rDescription));
    const QString menge = ZelleR(z.Zellen, rQuantity);
    // An empty quantity or price stays empty instead of appearing as 0; a discount of 0 is shown
    // as empty too.
    FMenge->setText(menge.trimmed().isEmpty() ? QString() : WertText(QStringLiteral("quantity"), Zahl(menge)));
    FEinheit->setEditText(ZelleR(z.Zellen, rUnit));
    const QString preis = ZelleR(z.Zellen, rUnitPrice);
    FPreis->setText(preis.trimmed().isEmpty() ? QString() : WertText(QStringLiteral("unit_price"), Zahl(preis)));
    const double rabatt = Zahl(ZelleR(z.Zellen, rDiscount));
    FRabatt->setText(rabatt != 0 ? MengeText(rabatt) : QString());
    FZusatz->SetWert(ZelleR(z.Zellen, rAddition));
    MarkenLoeschen();
    SteuerWaehlen(ZelleR(z.Zellen, rTaxCode));
    const QString label = AZeile < FLabels.size() ? FLabels.at(AZeile) : QString();
    FLblPos->setText(label.isEmpty() ? ERPUebersetze(QStringLiteral("Zeile bearbeiten"))
                                     : ERPUebersetzeFormat(QStringLiteral("Position %s bearbeiten"), {label}));
  }
  ArtAnwenden();
  ZeileBerechnen();
  KnoepfeAktualisieren();
}

// Selects a row by id and loads it. If the id is empty or no longer among the rows, for example
// after it was deleted or filtered out, the entry area changes to a new position.
void TKivERPPositionen::ZeileWaehlen(const QString &AId)
{
  const int zeile = ZeilenIndex(AId);
  if (zeile < 0) {
    NeuePosition();
    return;
  }
  {
    // The row is loaded explicitly below. The selection signal would not do, because it stays away
    // when the row is current already, as after a reload.
    TSperre s(FSperre);
    FGrid->selectRow(zeile);
    FGrid->scrollTo(FGrid->model()->index(zeile, 0));
  }
  ZeileBearbeiten(zeile);
}

// Restores the row from the loaded data without asking the server again. For a new position the id
// is empty, so the input is cleared.
void TKivERPPositionen::Verwerfen() { ZeileWaehlen(FAktuelleId); }

// Enables the fields that the kind and the editing state allow. Contents are not cleared, so
// switching to a text kind and back keeps the price; Uebernehmen discards it only when saving.
void TKivERPPositionen::ArtAnwenden()
{
  const TKivERPPositionsArt art = AktuelleArt();
  const bool preis = art.MitPreis && FBearbeitbar;
  FArtikel->SetBearbeitbar(preis);
  for (QWidget *w : std::initializer_list<QWidget *>{FMenge, FEinheit, FPreis, FRabatt, FSteuer})
    w->setEnabled(preis);
  FNettoBox->setVisible(art.MitPreis);
  FBruttoBox->setVisible(art.MitPreis);
  FBezeichnung->setEnabled(FBearbeitbar);
  FZusatz->SetBearbeitbar(FBearbeitbar);
}

// Updates the two result boxes only; Uebernehmen calculates the amounts again for saving. 3 pieces
// at 9.99 with 10 percent discount are 26.973, rounded to 26.97, and the gross total is taken from
// that rounded amount: at 19 percent 32.09.
void TKivERPPositionen::ZeileBerechnen()
{
  const double netto = GeldRunden(EingabeZahl(FMenge->text()) * EingabeZahl(FPreis->text()) *
                                  (1 - EingabeZahl(FRabatt->text()) / 100));
  const double brutto = GeldRunden(netto * (1 + SteuerProzent(GewaehlterSteuerCode()) / 100));
  FNetto->setText(Geld(netto));
  FBrutto->setText(Geld(brutto));
}

void TKivERPPositionen::ArtikelGeaendert()
{
  // Assigning an article while a row is loaded must not fetch its master data, or the row's own
  // description and price would be overwritten.
  if (FSperre > 0 || FArtikel->Wert().isEmpty() || !OnArtikelDaten)
    return;
  QString bezeichnung, zusatz, einheit, steuerCode;
  double preis = 0;
  bool gefunden = false;
  OnArtikelDaten(this, FArtikel->Wert(), bezeichnung, zusatz, einheit, steuerCode, preis, gefunden);
  if (!gefunden)
    return;
  {
    TSperre s(FSperre);
    FBezeichnung->setText(bezeichnung);
    FZusatz->SetWert(zusatz);
    FEinheit->setEditText(einheit);
    FPreis->setText(WertText(QStringLiteral("unit_price"), preis));
    // A quantity the user has entered is kept; only an empty, unreadable or zero one becomes 1. In
    // the same way the tax code changes only if the article supplies one.
    if (EingabeZahl(FMenge->text()) == 0)
      FMenge->setText(QStringLiteral("1"));
    if (!steuerCode.isEmpty())
      SteuerWaehlen(steuerCode);
  }
  ZeileBerechnen();
  // The article is settled, so the input continues with the quantity, provided it can take the
  // focus.
  if (FMenge->isVisible() && FMenge->isEnabled())
    FMenge->setFocus();
}

bool TKivERPPositionen::eventFilter(QObject *AObject, QEvent *AEvent)
{
  // Returning false lets the grid process its resize as well.
  if (AObject == FGrid && AEvent->type() == QEvent::Resize) {
    BurgerPlatzieren();
    return false;
  }
  if (AEvent->type() == QEvent::KeyPress) {
    auto *k = static_cast<QKeyEvent *>(AEvent);
    // Enter saves and Escape discards in the watched fields as well as in the grid. The event is
    // consumed, also when saving is refused, so the control does not react to the key itself.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      Uebernehmen();
      return true;
    }
    if (k->key() == Qt::Key_Escape) {
      Verwerfen();
      return true;
    }
    // The kind and tax combos take no typed characters (no search by first letter either).
    if ((AObject == FArt || AObject == FSteuer) && !k->text().isEmpty() && k->text().at(0).isPrint())
      return true;
  }
  // Leaving a combo without a choice selects its first entry, so that a kind and a tax entry are
  // set afterwards.
  if (AEvent->type() == QEvent::FocusOut && (AObject == FArt || AObject == FSteuer)) {
    auto *combo = static_cast<QComboBox *>(AObject);
    if (combo->currentIndex() < 0 && combo->count() > 0)
      combo->setCurrentIndex(0);
  }
  return QWidget::eventFilter(AObject, AEvent);
}

void TKivERPPositionen::GridAuswahlGeaendert()
{
  // Selections made by the program are ignored; those callers load the row themselves if they want
  // it.
  if (FSperre > 0)
    return;
  const int zeile = FGrid->ERPAktuelleZeile();
  if (zeile >= 0 && zeile < FDaten.Zeilen.size())
    ZeileBearbeiten(zeile);
  else
    KnoepfeAktualisieren();
}

void TKivERPPositionen::GridDoppelklick()
{
  const int zeile = FGrid->ERPAktuelleZeile();
  if (zeile < 0 || zeile >= FDaten.Zeilen.size())
    return;
  // Loaded explicitly because a double click on the row that is current already causes no
  // selection change, while the entry area may hold a new position.
  ZeileBearbeiten(zeile);
  DetailsOeffnen();
}

// Opens the record dialog for the current row, or with an empty id for a new one. It needs a
// parent to attach the record to. Only if the dialog reports a change are the rows loaded again.
void TKivERPPositionen::DetailsOeffnen()
{
  if (!ERPDatensatzDialogOeffner || FParentId.isEmpty())
    return;
  const QString id = FAktuelleId;
  if (ERPDatensatzDialogOeffner(FModul, FParentFeld, FParentId, id)) {
    Laden();
    if (OnGeaendert)
      OnGeaendert(this);
    ZeileWaehlen(id);
  }
}

// To be called after each change of the current id, the parent, the row count or the editing
// state. Whether the dialog hook is set is also checked here, not when the hook is assigned.
void TKivERPPositionen::KnoepfeAktualisieren()
{
  const bool parent = !FParentId.isEmpty();
  const bool aktuell = !FAktuelleId.isEmpty();
  FBtnNeu->setEnabled(FBearbeitbar && parent);
  FBtnUebernehmen->setEnabled(FBearbeitbar && parent);
  FBtnVerwerfen->setEnabled(FBearbeitbar);
  FBtnLoeschen->setEnabled(FBearbeitbar && aktuell);
  FBtnHoch->setEnabled(FBearbeitbar && aktuell && FDaten.Zeilen.size() > 1);
  FBtnRunter->setEnabled(FBearbeitbar && aktuell && FDaten.Zeilen.size() > 1);
  // An existing row can be opened in the dialog even when editing is off; creating a new one there
  // requires editing.
  FBtnDetails->setEnabled(bool(ERPDatensatzDialogOeffner) && parent && (aktuell || FBearbeitbar));
  FArt->setEnabled(FBearbeitbar);
}

// =============================================================================================
// Saving, bills of material, deleting and moving

void TKivERPPositionen::Melden(const QString &AText) { ERPMeldung(AText); }

// Setting a text by program does not trigger editingFinished, so marks from the previous input
// would otherwise remain on the fields of the next row.
void TKivERPPositionen::MarkenLoeschen()
{
  for (TKivERPEdit *e : {FMenge, FPreis, FRabatt})
    ERPFeldFehlerSetzen(e, QString());
}

QString TKivERPPositionen::EingabeFehler()
{
  // Typed text a position cannot take is refused before anything is written: "abc" as a
  // quantity must not become a position of 0 at 0,00. The first bad field takes the focus.
  QString erster;
  QWidget *ziel = nullptr;
  if (const QString f = FArtikel->Fehler(); !f.isEmpty()) {
    erster = f;
    ziel = FArtikel->Edit();
  }
  // All three fields are checked and marked so that every mistake is visible, but only the first
  // message is returned. An article error comes before them.
  for (TKivERPEdit *e : {FMenge, FPreis, FRabatt}) {
    const QString f = ERPZahlEingabeFehler(e->text());
    ERPFeldFehlerSetzen(e, f);
    if (!f.isEmpty() && erster.isEmpty()) {
      erster = f;
      ziel = e;
    }
  }
  // A hidden or disabled field cannot take the focus; the message is returned regardless.
  if (ziel && ziel->isVisible() && ziel->isEnabled())
    ziel->setFocus(Qt::OtherFocusReason);
  return erster;
}

// Saves the entry area as a new or changed position. First the cells are put together, then the
// input is checked, then the hook writes, and finally the rows are loaded again and a row is
// selected. On false the input stays as typed so that the user can correct it.
bool TKivERPPositionen::Uebernehmen()
{
  if (!FBearbeitbar || FParentId.isEmpty() || FModul.isEmpty())
    return false;
  const bool neu = FAktuelleId.isEmpty();
  const TKivERPPositionsArt art = AktuelleArt();
  QStringList zellen;
  if (neu) {
    ZellenVorbelegen(zellen);
    double groesste = 0;
    for (const TKivERPGridZeile &z : FDaten.Zeilen)
      groesste = std::max(groesste, Zahl(ZelleR(z.Zellen, rPosNumber)));
    // The new number is the whole part of the highest one plus 1: after 7.5 comes 8, and in an
    // empty list 1.
    ZelleSetzenR(zellen, rPosNumber, ZahlSpeichern(std::trunc(groesste) + 1));
    int ebene = 0;
    // A new sub position goes one level below the selected row, or below the last row if none is
    // selected. If the last row is at level 1, it gets level 2; in an empty list it gets 1.
    if (art.Unter) {
      const int gewaehlt = FGrid->ERPAktuelleZeile();
      if (gewaehlt >= 0 && gewaehlt < int(FEbenen.size()))
        ebene = FEbenen[size_t(gewaehlt)] + 1;
      else if (!FDaten.Zeilen.isEmpty() && int(FEbenen.size()) == FDaten.Zeilen.size())
        ebene = FEbenen.back() + 1;
      else
        ebene = 1;
    }
    ZelleSetzenR(zellen, rPosLevel, ZahlSpeichern(ebene));
  } else {
    // Starting from the loaded cells keeps the values of columns that the entry area does not
    // know. Kinds that are no sub position are moved to level 0, the others keep their level.
    zellen = FAktuelleZellen;
    if (!art.Unter)
      ZelleSetzenR(zellen, rPosLevel, QStringLiteral("0"));
  }

  // Only priced kinds are checked: for the others the number fields are disabled and their
  // contents are not saved.
  if (art.MitPreis)
    if (const QString fehler = EingabeFehler(); !fehler.isEmpty()) {
      Melden(fehler);
      return false;
    }
  // A priced position needs an article or a description; text rows and page breaks may be empty.
  if (FBezeichnung->text().trimmed().isEmpty() && FArtikel->Wert().isEmpty() && art.MitPreis) {
    Melden(ERPUebersetze(QStringLiteral("Bitte einen Artikel wählen oder eine Bezeichnung eingeben.")));
    if (FArtikel->Edit()->isVisible())
      FArtikel->Edit()->setFocus();
    return false;
  }

  ZelleSetzenR(zellen, rPosType, art.Code);
  ZelleSetzenR(zellen, rDescription, FBezeichnung->text().trimmed());
  ZelleSetzenR(zellen, rAddition, FZusatz->Wert());
  const double menge = EingabeZahl(FMenge->text());
  if (art.MitPreis) {
    const QString code = GewaehlterSteuerCode();
    const double satz = SteuerProzent(code);
    const double preis = EingabeZahl(FPreis->text());
    const double rabatt = EingabeZahl(FRabatt->text());
    const double netto = GeldRunden((1 - rabatt / 100) * (preis * menge));
    ZelleSetzenR(zellen, rArticleNumber, FArtikel->Wert());
    ZelleSetzenR(zellen, rQuantity, ZahlSpeichern(menge));
    ZelleSetzenR(zellen, rUnit, FEinheit->currentText().trimmed());
    ZelleSetzenR(zellen, rUnitPrice, ZahlSpeichern(preis));
    ZelleSetzenR(zellen, rDiscount, ZahlSpeichern(rabatt));
    ZelleSetzenR(zellen, rTaxCode, code);
    ZelleSetzenR(zellen, rTaxRate, ZahlSpeichern(satz));
    ZelleSetzenR(zellen, rNetTotal, ZahlSpeichern(netto));
    ZelleSetzenR(zellen, rGrossTotal, ZahlSpeichern(GeldRunden((satz / 100 + 1) * netto)));
  } else {
    // If a priced position is changed into a text kind, the loaded cells still hold its amounts.
    // They are overwritten here so that no old price remains in the row.
    for (TRolle r : {rArticleNumber, rUnit, rTaxCode})
      ZelleSetzenR(zellen, r, QString());
    for (TRolle r : {rQuantity, rUnitPrice, rDiscount, rTaxRate, rNetTotal, rGrossTotal})
      ZelleSetzenR(zellen, r, QStringLiteral("0"));
  }

  QString id;
  // The hooks report failure by an exception, an insert also by an empty id. The row version read
  // with the row is handed over with an update.
  try {
    if (neu) {
      if (!ERPDatensatzEinfueger)
        return false;
      id = ERPDatensatzEinfueger(FModul, zellen);
      if (id.isEmpty())
        return false;
    } else {
      if (!ERPDatensatzAktualisierer)
        return false;
      ERPDatensatzAktualisierer(FModul, FAktuelleId, FAktuelleRowVersion, zellen);
      id = FAktuelleId;
    }
  } catch (const Exception &E) {
    Melden(ERPUebersetzeFormat(QStringLiteral("Position konnte nicht gespeichert werden: %s"), {E.Message()}));
    return false;
  }

  // Components are offered only for a new main position with a price and an article, and only if
  // there is a kind to save them as. Changing an existing position does not ask again.
  TKivERPStuecklistenZeilen komponenten;
  // Copied now because the entry area is emptied before or after the components are inserted; the
  // quantity was read into a local value for the same reason.
  const QString artikel = FArtikel->Wert();
  if (neu && art.MitPreis && !art.Unter && !artikel.isEmpty() && OnStueckliste && !UnterArtCode().isEmpty())
    OnStueckliste(this, artikel, komponenten);
  Laden();
  if (OnGeaendert)
    OnGeaendert(this);

  // The saved row can be missing after loading, for example if the fixed filter excludes it. Then
  // there is no head for the components either.
  const int gespeichert = ZeilenIndex(id);
  if (komponenten.empty() || gespeichert < 0) {
    // After a write the entry area shows the saved row or a new position, never the old input:
    // a second Enter must not insert the same position again.
    if (art.Unter && art.MitPreis) {
      // A changed sub position can alter the price of its main position. HauptpreisPruefen returns
      // true when it has selected the row already, so it must not be selected twice.
      if (!HauptpreisPruefen(id))
        ZeileWaehlen(id);
    } else if (neu) {
      NeuePosition();
    } else {
      ZeileWaehlen(id);
    }
    return true;
  }
  const QString frage =
      ERPUebersetzeFormat(QStringLiteral("Der Artikel %s hat eine Stückliste mit %d Komponenten (alle Ebenen)."),
                          {artikel, int(komponenten.size())}) +
      QStringLiteral("\r\n") + ERPUebersetze(QStringLiteral("Komponenten als Unterpositionen einfügen?"));
  if (ERPFrageErgebnis(frage) == mrYes) {
    // Looked up after the question instead of reusing the earlier index, so the row that is read
    // belongs to the id.
    const int zeile = ZeilenIndex(id);
    if (zeile >= 0)
      StuecklisteEinfuegen(FDaten.Zeilen.at(zeile).Zellen, komponenten, id, menge);
  }
  NeuePosition();
  return true;
}

// Inserts each component as its own record. The component quantities apply to one unit of the
// head: with 3 heads, a component of 2 is saved as 6. If one insert fails, the earlier ones
// remain, and the reload shows them.
void TKivERPPositionen::StuecklisteEinfuegen(const QStringList &AKopfZellen, const TKivERPStuecklistenZeilen &AKomponenten,
                                             const QString &AKopfId, double AKopfMenge)
{
  if (!ERPDatensatzEinfueger || AKomponenten.empty())
    return;
  const QString code = UnterArtCode();
  const double kopfEbene = Zahl(ZelleR(AKopfZellen, rPosLevel));
  // Limited before the conversion to int, like the levels in LabelsBerechnen.
  const int basis = kopfEbene <= 0 ? 0 : int(std::trunc(std::min(kopfEbene, double(kMaxEbene))));
  // The components are numbered on from the highest number, so in the order by number they follow
  // the head that was just added at the end.
  double n = 0;
  for (const TKivERPGridZeile &z : FDaten.Zeilen)
    n = std::max(n, Zahl(ZelleR(z.Zellen, rPosNumber)));
  try {
    for (const TKivERPStuecklistenZeile &k : AKomponenten) {
      QStringList zellen;
      ZellenVorbelegen(zellen);
      const double menge = AKopfMenge * k.Menge;
      const double satz = SteuerProzent(k.SteuerCode);
      const double netto = GeldRunden(menge * k.Preis);
      n += 1;
      ZelleSetzenR(zellen, rPosNumber, ZahlSpeichern(n));
      ZelleSetzenR(zellen, rPosType, code);
      // Component levels count from 1 below the head and anything less is raised to 1. Under a
      // head at level 0, a component with level 2 gets 2, and one with level 0 gets 1, so none
      // lands beside the head.
      ZelleSetzenR(zellen, rPosLevel, ZahlSpeichern(basis + std::max(k.Ebene, 1)));
      ZelleSetzenR(zellen, rArticleNumber, k.ArtikelNr);
      ZelleSetzenR(zellen, rDescription, k.Bezeichnung);
      ZelleSetzenR(zellen, rAddition, QString());
      ZelleSetzenR(zellen, rQuantity, ZahlSpeichern(menge));
      ZelleSetzenR(zellen, rUnit, k.Einheit);
      ZelleSetzenR(zellen, rUnitPrice, ZahlSpeichern(k.Preis));
      ZelleSetzenR(zellen, rDiscount, QStringLiteral("0"));
      ZelleSetzenR(zellen, rTaxCode, k.SteuerCode);
      ZelleSetzenR(zellen, rTaxRate, ZahlSpeichern(satz));
      ZelleSetzenR(zellen, rNetTotal, ZahlSpeichern(netto));
      ZelleSetzenR(zellen, rGrossTotal, ZahlSpeichern(GeldRunden(netto * (satz / 100 + 1))));
      ERPDatensatzEinfueger(FModul, zellen);
    }
  } catch (const Exception &E) {
    Melden(ERPUebersetzeFormat(QStringLiteral("Stückliste konnte nicht vollständig eingefügt werden: %s"), {E.Message()}));
  }
  // Runs after a failure too, because some components may already have been saved.
  Laden();
  if (OnGeaendert)
    OnGeaendert(this);
  // The head is passed by id, since its row index may have changed with the reload.
  HauptpreisPruefen(AKopfId);
}

// Compares the price of a main position with its components and offers to adjust it. Returns true
// if it has selected the row AId itself, also when the user declines; false means there was
// nothing to compare and the caller has to select a row.
bool TKivERPPositionen::HauptpreisPruefen(const QString &AId)
{
  int kopf = ZeilenIndex(AId);
  if (kopf < 0)
    return false;
  // For a sub position the comparison concerns the row it hangs under.
  if (FEbenen[size_t(kopf)] > 0) {
    kopf = ElternZeile(kopf);
    if (kopf < 0)
      return false;
  }
  if (!ArtDerZeile(kopf).MitPreis)
    return false;
  const std::vector<int> ordnung = PositionsOrdnung();
  const int kopfEbene = FEbenen[size_t(kopf)];
  double summe = 0;
  auto it = std::find(ordnung.begin(), ordnung.end(), kopf);
  // The rows below the head are those that follow it in document order with a higher level; the
  // first row at its level or above ends the run. Of these, the priced sub kinds are added up.
  for (++it; it != ordnung.end() && FEbenen[size_t(*it)] > kopfEbene; ++it) {
    const TKivERPPositionsArt a = ArtDerZeile(*it);
    if (a.Unter && a.MitPreis)
      summe += Zahl(ZelleR(FDaten.Zeilen.at(*it).Zellen, rNetTotal));
  }
  if (summe <= 0)
    return false;
  // A copy, because Laden replaces the rows; it also supplies the id and the row version for the
  // update.
  const TKivERPGridZeile kopfZeile = FDaten.Zeilen.at(kopf);
  double m = Zahl(ZelleR(kopfZeile.Zellen, rQuantity));
  // A head without a quantity is treated as one unit, which also avoids a division by zero.
  if (m == 0)
    m = 1;
  // The price applies to one unit of the head: components of 30 and 15 with a head quantity of 3
  // give 15.00.
  const double neuerPreis = GeldRunden(summe / m);
  const double alterPreis = Zahl(ZelleR(kopfZeile.Zellen, rUnitPrice));
  // A difference of up to half a cent is not worth a question; the price counts as matching.
  if (std::fabs(neuerPreis - alterPreis) <= 0.005) {
    ZeileWaehlen(AId);
    return true;
  }
  const QString frage =
      ERPUebersetzeFormat(QStringLiteral("Die Komponenten ergeben netto %s."), {Geld(summe)}) + QStringLiteral("\r\n") +
      ERPUebersetzeFormat(QStringLiteral("Preis der Hauptposition %s neu berechnen (%s -> %s je Einheit)?"),
                          {FLabels.at(kopf), Geld(alterPreis), Geld(neuerPreis)});
  if (ERPFrageErgebnis(frage) == mrYes && ERPDatensatzAktualisierer) {
    QStringList zellen = kopfZeile.Zellen;
    const double d = Zahl(ZelleR(zellen, rDiscount));
    double s = Zahl(ZelleR(zellen, rTaxRate));
    if (s == 0)
      s = SteuerProzent(ZelleR(zellen, rTaxCode));
    // The discount of the head still applies to the new price: 3 units at 15.00 with 10 percent
    // give 40.50 net.
    const double netto = GeldRunden((1 - d / 100) * (m * neuerPreis));
    ZelleSetzenR(zellen, rUnitPrice, ZahlSpeichern(neuerPreis));
    ZelleSetzenR(zellen, rNetTotal, ZahlSpeichern(netto));
    ZelleSetzenR(zellen, rGrossTotal, ZahlSpeichern(GeldRunden((s / 100 + 1) * netto)));
    // The reload depends on this flag and stands outside the try block, so an exception while
    // loading is not reported as a failed save.
    bool geschrieben = false;
    try {
      ERPDatensatzAktualisierer(FModul, kopfZeile.Id, kopfZeile.RowVersion, zellen);
      geschrieben = true;
    } catch (const Exception &E) {
      Melden(ERPUebersetzeFormat(QStringLiteral("Preis konnte nicht gespeichert werden: %s"), {E.Message()}));
    }
    if (geschrieben) {
      Laden();
      if (OnGeaendert)
        OnGeaendert(this);
    }
  }
  // The row of the caller is selected, not the main position, even if only the latter was changed.
  ZeileWaehlen(AId);
  return true;
}

void TKivERPPositionen::LoeschenClick()
{
  if (FAktuelleId.isEmpty() || !ERPDatensatzLoescher || !FBearbeitbar)
    return;
  // Taken before the question, so the deletion concerns the row that was current when it was
  // asked, in the version the user saw.
  const QString id = FAktuelleId;
  const int32_t version = FAktuelleRowVersion;
  if (ERPFrageErgebnis(ERPUebersetze(QStringLiteral("Position wirklich löschen?"))) != mrYes)
    return;
  try {
    ERPDatensatzLoescher(FModul, id, version);
  } catch (const Exception &E) {
    Melden(ERPUebersetzeFormat(QStringLiteral("Löschen fehlgeschlagen: %s"), {E.Message()}));
    return;
  }
  // The deleted id must be gone before the grid is filled, since that tries to select the current
  // row.
  FAktuelleId.clear();
  Laden();
  if (OnGeaendert)
    OnGeaendert(this);
  NeuePosition();
}

// Moves the current row together with its deeper rows past the neighbouring block of the same
// level. With the levels 0, 1, 0, 1, moving the third row up gives the order 3, 4, 1, 2. Nothing
// happens if there is no such neighbour under the same parent. All rows are then renumbered and
// saved.
void TKivERPPositionen::Verschieben(int ARichtung)
{
  const int aktuell = ZeilenIndex(FAktuelleId);
  if (aktuell < 0 || !ERPDatensatzAktualisierer || RollenIndex(rPosNumber) < 0)
    return;
  if (int(FEbenen.size()) != FDaten.Zeilen.size())
    LabelsBerechnen();
  const std::vector<int> ordnung = PositionsOrdnung();
  const int n = int(ordnung.size());
  auto ebene = [&](int APlatz) { return FEbenen[size_t(ordnung[size_t(APlatz)])]; };
  const int s = int(std::find(ordnung.begin(), ordnung.end(), aktuell) - ordnung.begin());
  const int L = ebene(s);
  // The block to move covers the places [s, e): the row itself and the deeper rows directly behind
  // it.
  int e = s + 1;
  while (e < n && ebene(e) > L)
    ++e;
  std::vector<int> neu;
  auto anhaengen = [&](int AVon, int ABis) {  // places [AVon, ABis)
    for (int k = AVon; k < ABis; ++k)
      neu.push_back(ordnung[size_t(k)]);
  };
  if (ARichtung < 0) {
    // Skips the sub positions of the block above to reach its head. Arriving at the start or at a
    // smaller level means the row is already the first one under its parent.
    int k = s - 1;
    while (k >= 0 && ebene(k) > L)
      --k;
    if (k < 0 || ebene(k) < L)
      return;
    anhaengen(0, k);
    anhaengen(s, e);
    anhaengen(k, s);
    anhaengen(e, n);
  } else {
    // The next block [e, f) starts directly behind the own one. A smaller level there belongs to
    // another branch, so the row is already the last one under its parent.
    if (e >= n || ebene(e) < L)
      return;
    int f = e + 1;
    while (f < n && ebene(f) > L)
      ++f;
    anhaengen(0, s);
    anhaengen(e, f);
    anhaengen(s, e);
    anhaengen(f, n);
  }
  QList<TKivERPGridZeile> zeilen;
  zeilen.reserve(n);
  for (int k = 0; k < n; ++k) {
    TKivERPGridZeile z = FDaten.Zeilen.at(neu[size_t(k)]);
    // The numbers are rewritten as 1 to n in the new order. The labels have to be emptied along
    // with that: the position order looks at the label first, and the old labels would restore the
    // previous order in LabelsBerechnen.
    ZelleSetzenR(z.Zellen, rPosNumber, ZahlSpeichern(k + 1));
    if (RollenIndex(rPosLabel) >= 0)
      ZelleSetzenR(z.Zellen, rPosLabel, QString());
    zeilen << z;
  }
  FDaten.Zeilen = zeilen;
  LabelsBerechnen();
  bool geschrieben = false;
  try {
    // Each row is saved with its new number and label, one after the other. If one of them fails,
    // the rows before it are already changed; geschrieben records that, so the owner is told about
    // the change even then.
    for (int k = 0; k < n; ++k) {
      TKivERPGridZeile &z = FDaten.Zeilen[k];
      if (RollenIndex(rPosLabel) >= 0)
        ZelleSetzenR(z.Zellen, rPosLabel, FLabels.at(k));
      ERPDatensatzAktualisierer(FModul, z.Id, z.RowVersion, z.Zellen);
      geschrieben = true;
    }
  } catch (const Exception &E) {
    Melden(ERPUebersetzeFormat(QStringLiteral("Verschieben fehlgeschlagen: %s"), {E.Message()}));
    // The rows were rearranged here already: show what the server holds now.
    Laden();
    if (geschrieben && OnGeaendert)
      OnGeaendert(this);
    ZeileWaehlen(FAktuelleId);
    return;
  }
  // A sort by another column would hide the new order, so the display returns to the document
  // order before loading.
  FSortKey.clear();
  Laden();
  if (OnGeaendert)
    OnGeaendert(this);
  // Loads the moved row into the entry area again, which also fetches its new row version; the old
  // one was used up by the update.
  ZeileWaehlen(FAktuelleId);
}

void InitializeKivERPPositionen() { RegisterControlClass<TKivERPPositionen>(QStringLiteral("TKivERPPositionen")); }
