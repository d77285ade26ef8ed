/*
 * Turns entered text into a finding: GtinPruefen strips separators, picks the kind by length, and
 * lets the helpers add to one shared TKivERPGtinBefund. Only for eight digits do the check digits
 * help to decide the kind. Errors go through Fehler, which also clears Gueltig, and since Form14
 * reads that flag it has to run after the check digit and prefix steps. The field keeps no finding
 * of its own but runs the check again on the current text whenever it needs one.
 */
#include "controls/kivERP.GtinFeld.h"

#include "platform/gui/ClassRegistry.h"

#include <nlohmann/json.hpp>

#include <QFile>

#include "controls/kivERP.Edit.h"
#include "platform/rtl/Json.h"
#include "platform/rtl/SysUtils.h"

namespace {

bool IstZiffer(QChar C) { return C >= u'0' && C <= u'9'; }

// True for an empty string as well, so callers that need digits test the size separately.
bool NurZiffern(const QString &S)
{
  for (QChar c : S)
    if (!IstZiffer(c))
      return false;
  return true;
}

// Only meaningful for ASCII digits; callers make sure of that with NurZiffern first.
int Ziffer(QChar C) { return C.unicode() - u'0'; }

// Trimmed, without the tabs, blanks, "-" and "." people type between the digit groups.
QString OhneTrenner(const QString &AText)
{
  QString w = Trim(AText);
  w.remove(u'\t').remove(u' ').remove(u'-').remove(u'.');
  return w;
}

void Hinweis(TKivERPGtinBefund &B, const QString &AText) { B.Hinweise << AText; }

// No helper sets Gueltig back to true, so one error settles the result while later steps may still
// add texts. The order of calls matters, because the field shows the first error.
void Fehler(TKivERPGtinBefund &B, const QString &AText)
{
  B.Fehler << AText;
  B.Gueltig = false;
}

QString ArtName(TKivERPGtinArt AArt)
{
  switch (AArt) {
  case TKivERPGtinArt::gaGtin8: return QStringLiteral("GTIN-8 (EAN-8)");
  case TKivERPGtinArt::gaGtin12: return QStringLiteral("GTIN-12 (UPC-A)");
  case TKivERPGtinArt::gaGtin13: return QStringLiteral("GTIN-13 (EAN-13)");
  case TKivERPGtinArt::gaGtin14: return QStringLiteral("GTIN-14 (ITF-14 / Handelseinheit)");
  case TKivERPGtinArt::gaUpcE: return QStringLiteral("UPC-E (verkürztes UPC)");
  case TKivERPGtinArt::gaIsbn10: return QStringLiteral("ISBN-10");
  case TKivERPGtinArt::gaSscc18: return QStringLiteral("SSCC-18 (Versandeinheit, kein GTIN)");
  case TKivERPGtinArt::gaUnbekannt: break;
  }
  return ERPUebersetze("unbekanntes Format");
}

// Body plus check digit: records the entered and the expected digit, a hint or an error with the
// corrected number.
void PruefzifferPruefen(TKivERPGtinBefund &B, const QString &AZiffern)
{
  // AZiffern must be non-empty and all digits. For 12345671 the body 1234567 gives 0, so the
  // entered 1 is an error and Korrektur becomes 12345670.
  const QString body = AZiffern.left(AZiffern.size() - 1);
  B.Pruefziffer = Ziffer(AZiffern.back());
  B.Erwartet = GtinPruefziffer(body);
  if (B.Pruefziffer == B.Erwartet)
    Hinweis(B, ERPUebersetzeFormat("Prüfziffer %d stimmt.", {B.Pruefziffer}));
  else {
    Fehler(B, ERPUebersetzeFormat("Prüfziffer falsch: %d eingegeben, %d erwartet.", {B.Pruefziffer, B.Erwartet}));
    B.Korrektur = body + QString::number(B.Erwartet);
  }
}

// Prefix analysis of the three digits APraefix (the GTIN-13 view of the number).
void PraefixAnalysieren(TKivERPGtinBefund &B, const QString &APraefix)
{
  B.Praefix = APraefix;
  B.PraefixInfo = GtinPraefixText(APraefix.toInt());
  if (!B.PraefixInfo.isEmpty()) {
    const QString text = ERPUebersetzeFormat("GS1-Präfix %s: %s.", {B.Praefix, B.PraefixInfo});
    // The wording of the table decides here: a row whose text starts with one of these two phrases
    // makes the number invalid, any other row is just a hint. Rewording such rows in the data
    // changes the outcome.
    if (B.PraefixInfo.startsWith(QStringLiteral("nicht vergeben")) || B.PraefixInfo.startsWith(QStringLiteral("reserviert")))
      Fehler(B, text);
    else
      Hinweis(B, text);
  } else
    Fehler(B, ERPUebersetzeFormat("GS1-Präfix %s ist nicht vergeben.", {B.Praefix}));
  // Comparing as text works because both sides have two digits, where alphabetical and numeric
  // order agree.
  const QString zwei = APraefix.left(2);
  if (APraefix == u"977")
    Hinweis(B, ERPUebersetze("ISSN einer Zeitschrift (977): Prüfziffer gilt für die EAN-Form."));
  else if (APraefix == u"978" || APraefix == u"979")
    Hinweis(B, ERPUebersetze("Buch-/Notennummer (ISBN-13/ISMN) in EAN-Form."));
  else if (zwei >= u"20" && zwei <= u"29")
    Hinweis(B, ERPUebersetze("Interne Nummer (2x): nur innerhalb des Unternehmens gültig, z. B. Gewichtsware."));
  else if (zwei == u"99")
    Hinweis(B, ERPUebersetze("Coupon-Nummer (99): kein Artikel."));
}

void Form14(TKivERPGtinBefund &B, const QString &AZiffern)
{
  // Leading zeros leave the check digit valid, since weights count from the right and zeros add
  // nothing: 12345670 becomes 00000012345670.
  if (B.Gueltig)
    B.Gtin14 = AZiffern.rightJustified(14, u'0');
}

QList<TKivERPGs1Praefix> TabelleLaden()
{
  QList<TKivERPGs1Praefix> rows;
  QFile f(QStringLiteral(":/kiverp/gs1_praefixe.json"));
  // A missing or unreadable resource gives an empty table, and PraefixAnalysieren then reports
  // each prefix as not assigned.
  if (!f.open(QIODevice::ReadOnly))
    return rows;
  const std::optional<TJson> doc = JsonTryParse(f.readAll());
  if (!doc || !doc->is_array())
    return rows;
  for (const TJson &r : *doc) {
    // A row must be a first number, a last number and a text; one of another shape is skipped
    // without losing the rest.
    if (!r.is_array() || r.size() != 3 || !r[0].is_number_integer() || !r[1].is_number_integer() || !r[2].is_string())
      continue;
    rows.append({r[0].get<int>(), r[1].get<int>(), Utf8ToQString(r[2].get<std::string>())});
  }
  return rows;
}

}  // namespace

const QList<TKivERPGs1Praefix> &GtinPraefixTabelle()
{
  // Loaded on the first call and kept for the life of the process, including an empty result.
  static const QList<TKivERPGs1Praefix> tabelle = TabelleLaden();
  return tabelle;
}

QString GtinPraefixText(int APraefix)
{
  // The first match wins, so a narrow range has to stand in the table before a wider one that
  // contains it.
  for (const TKivERPGs1Praefix &r : GtinPraefixTabelle())
    if (APraefix >= r.Von && APraefix <= r.Bis)
      return r.Text;
  return QString();
}

int GtinPruefziffer(const QString &ADigits)
{
  if (ADigits.isEmpty() || !NurZiffern(ADigits))
    return -1;
  int sum = 0;
  int gewicht = 3;
  for (qsizetype i = ADigits.size() - 1; i >= 0; --i) {
    sum += Ziffer(ADigits[i]) * gewicht;
    // Switches between 3 and 1.
    gewicht = 4 - gewicht;
  }
  // The outer modulo turns 10 into 0. For 1234567 the sum is 21+6+15+4+9+2+3 = 60, so the check
  // digit is 0.
  return (10 - sum % 10) % 10;
}

QString GtinUpcEEntpacken(int ANummernsystem, const QString &ASechs)
{
  if (ASechs.size() != 6 || !NurZiffern(ASechs) || ANummernsystem < 0 || ANummernsystem > 9)
    return QString();
  const QString s = QString::number(ANummernsystem);
  const QString d = ASechs;
  // The last of the six digits tells where the zeros were dropped. With number system 0, 123450
  // expands to 01200000345, 123453 to 01230000045, 123454 to 01234000005 and 123456 to
  // 01234500006.
  switch (Ziffer(d[5])) {
  case 0:
  case 1:
  case 2: return s + d.mid(0, 2) + d[5] + QStringLiteral("0000") + d.mid(2, 3);
  case 3: return s + d.mid(0, 3) + QStringLiteral("00000") + d.mid(3, 2);
  case 4: return s + d.mid(0, 4) + QStringLiteral("00000") + d[4];
  default: return s + d.mid(0, 5) + QStringLiteral("0000") + d[5];
  }
}

void GtinPruefen(const QString &AText, TKivERPGtinBefund &ABefund)
{
  TKivERPGtinBefund &B = ABefund;
  // The helpers only append texts and clear Gueltig, so anything left from an earlier call would
  // mix into this result.
  B = TKivERPGtinBefund();

  QString w = OhneTrenner(AText);
  B.Eingabe = w;

  if (w.isEmpty()) {
    Fehler(B, ERPUebersetze("Keine Eingabe."));
    B.ArtName = ArtName(B.Art);
    return;
  }
  // A lower-case x is stored as X, so the later steps have one form to test.
  if (w.size() == 10 && (w[9] == u'X' || w[9] == u'x') && NurZiffern(w.left(9))) {
    w = w.left(9) + u'X';
    B.Eingabe = w;
  }
  const bool isbnX = w.size() == 10 && w[9] == u'X';
  // Past this test w holds digits only, apart from a closing X in a ten-character entry; the
  // Ziffer calls below rely on it.
  if (!NurZiffern(isbnX ? w.left(9) : w)) {
    Fehler(B, ERPUebersetze("Nur Ziffern erlaubt (Leerzeichen und Bindestriche werden entfernt)."));
    B.ArtName = ArtName(B.Art);
    return;
  }

  switch (w.size()) {
  case 6:
  case 7: {
    B.Art = TKivERPGtinArt::gaUpcE;
    int s = 0;
    QString sechs = w;
    // Seven digits are the number system plus six, while six alone imply system 0. The entry
    // 123456 leads to the proposal 012345000065, but stays invalid because no check digit was
    // typed.
    if (w.size() == 7) {
      s = Ziffer(w[0]);
      sechs = w.mid(1);
    }
    if (s != 0 && s != 1) {
      // No UPC-A to propose: a number system other than 0 or 1 has no UPC-E form.
      Fehler(B, ERPUebersetze("UPC-E: das Nummernsystem muss 0 oder 1 sein."));
      break;
    }
    const QString upcA = GtinUpcEEntpacken(s, sechs);
    Hinweis(B, ERPUebersetze("UPC-E ohne Prüfziffer eingegeben; entpackte UPC-A wird vorgeschlagen."));
    B.Erwartet = GtinPruefziffer(upcA);
    B.Korrektur = upcA + QString::number(B.Erwartet);
    Fehler(B, ERPUebersetze("Prüfziffer fehlt."));
    break;
  }
  case 8: {
    const int d8 = Ziffer(w[7]);
    const int s = Ziffer(w[0]);
    // The second reading of eight digits: number system, six UPC-E digits, check digit. GTIN-8 is
    // tried first and wins when both fit, as for 01234565. For 01234505 GTIN-8 would need a 3,
    // while the expanded 01200000345 gives 5, so it is taken as UPC-E.
    const QString upcA = (s == 0 || s == 1) ? GtinUpcEEntpacken(s, w.mid(1, 6)) : QString();
    // A GTIN-8 is analysed by its own first three digits (the table's 960-969 row is for them),
    // not by the 000 that five leading zeros would give every GTIN-8.
    if (GtinPruefziffer(w.left(7)) == d8) {
      B.Art = TKivERPGtinArt::gaGtin8;
      PruefzifferPruefen(B, w);
      PraefixAnalysieren(B, w.left(3));
      Hinweis(B, ERPUebersetze("GTIN-8 wird meist für kleine Packungen vergeben."));
      Form14(B, w);
    } else if (!upcA.isEmpty() && GtinPruefziffer(upcA) == d8) {
      B.Art = TKivERPGtinArt::gaUpcE;
      B.Pruefziffer = d8;
      B.Erwartet = d8;
      B.Korrektur = upcA + QString::number(d8);
      Hinweis(B, ERPUebersetze("Prüfziffer stimmt für die entpackte UPC-A."));
      Hinweis(B, ERPUebersetzeFormat("Entpackte UPC-A (GTIN-12): %s", {B.Korrektur}));
      // A zero in front turns the twelve digits into the GTIN-13 view, from which the prefix is
      // read.
      PraefixAnalysieren(B, (u'0' + B.Korrektur).left(3));
      // Pads the expanded number, not w: the short form filled with zeros would be a different
      // number.
      Form14(B, B.Korrektur);
    } else {
      // Neither reading fits, so the entry is reported as a GTIN-8 with a wrong check digit.
      // Form14 is left out because the finding is already invalid.
      B.Art = TKivERPGtinArt::gaGtin8;
      PruefzifferPruefen(B, w);
      PraefixAnalysieren(B, w.left(3));
    }
    break;
  }
  case 10: {
    B.Art = TKivERPGtinArt::gaIsbn10;
    // Weights run from 10 down to 2. For 123456789 the sum is 210, which leaves 1 modulo 11, so 10
    // is expected, written as X.
    int sum = 0;
    for (int i = 1; i <= 9; ++i)
      sum += Ziffer(w[i - 1]) * (11 - i);
    B.Pruefziffer = isbnX ? 10 : Ziffer(w[9]);
    B.Erwartet = (11 - sum % 11) % 11;
    const auto zeichen = [](int AZiffer) { return AZiffer == 10 ? QStringLiteral("X") : QString::number(AZiffer); };
    if (B.Pruefziffer == B.Erwartet)
      Hinweis(B, ERPUebersetze("ISBN-10-Prüfziffer (Modulo 11) stimmt."));
    else
      Fehler(B, ERPUebersetzeFormat("ISBN-10-Prüfziffer falsch: %s eingegeben, %s erwartet.",
                                    {zeichen(B.Pruefziffer), zeichen(B.Erwartet)}));
    const QString body = QStringLiteral("978") + w.left(9);
    // The old check digit is dropped and a modulo-10 one computed: 123456789X becomes
    // 9781234567897. The proposal is made even if the entered ISBN check digit was wrong.
    B.Korrektur = body + QString::number(GtinPruefziffer(body));
    Hinweis(B, ERPUebersetzeFormat("Als GTIN-13 (ISBN-13): %s", {B.Korrektur}));
    // Recorded in either case, so an ISBN-10 never ends up valid, however correct its own check
    // digit is.
    Fehler(B, ERPUebersetze("ISBN-10 ist kein GTIN; bitte die 13-stellige Form übernehmen."));
    break;
  }
  case 12:
    B.Art = TKivERPGtinArt::gaGtin12;
    PruefzifferPruefen(B, w);
    PraefixAnalysieren(B, (u'0' + w).left(3));
    Form14(B, w);
    break;
  case 13:
    B.Art = TKivERPGtinArt::gaGtin13;
    PruefzifferPruefen(B, w);
    PraefixAnalysieren(B, w.left(3));
    Form14(B, w);
    break;
  case 14: {
    B.Art = TKivERPGtinArt::gaGtin14;
    PruefzifferPruefen(B, w);
    const int indikator = Ziffer(w[0]);
    if (indikator == 0)
      Hinweis(B, ERPUebersetze("Indikator 0: Basiseinheit (entspricht der GTIN-13)."));
    else if (indikator == 9)
      Hinweis(B, ERPUebersetze("Indikator 9: Einheit mit variabler Menge/Gewicht."));
    else
      Hinweis(B, ERPUebersetzeFormat("Indikator %s: Verpackungsstufe (1-8).", {QString(w[0])}));
    // The indicator is not part of the prefix, which therefore starts at the second digit.
    PraefixAnalysieren(B, w.mid(1, 3));
    Form14(B, w);
    break;
  }
  case 18:
    B.Art = TKivERPGtinArt::gaSscc18;
    // The check digit follows the same modulo-10 rule as a GTIN, but the error below keeps even a
    // correct number invalid.
    PruefzifferPruefen(B, w);
    Hinweis(B, ERPUebersetze("SSCC kennzeichnet eine Versandeinheit (Palette/Paket), keinen Artikel."));
    Fehler(B, ERPUebersetze("SSCC-18 ist kein GTIN."));
    break;
  default:
    Fehler(B, ERPUebersetzeFormat("%d Stellen: GTIN hat 8, 12, 13 oder 14 Stellen (UPC-E 6-8).",
                                  {static_cast<int32_t>(qMin<qsizetype>(w.size(), INT32_MAX))}));
    break;
  }

  // Such numbers can pass the check digit test: 00000000 has the sum 0 and the check digit 0. w is
  // not empty here, since that case returned early.
  if (B.Art != TKivERPGtinArt::gaUnbekannt && w.count(w[0]) == w.size())
    Fehler(B, ERPUebersetze("Lauter gleiche Ziffern: keine echte Artikelnummer."));
  // Form14 may have filled this before the test above recorded its error.
  if (!B.Gueltig)
    B.Gtin14.clear();
  B.ArtName = ArtName(B.Art);
}

QString GtinFormatieren(const TKivERPGtinBefund &ABefund)
{
  const QString &e = ABefund.Eingabe;
  const auto gruppen = [&e](std::initializer_list<int> ALaengen) {
    int summe = 0;
    for (int l : ALaengen)
      summe += l;
    // A finding whose Eingabe does not have the length its Art calls for is returned ungrouped
    // instead of being cut in the wrong places. With lengths 1, 6 and 6, 1234567890123 becomes 1
    // 234567 890123.
    if (e.size() != summe)
      return e;
    QStringList teile;
    int pos = 0;
    for (int l : ALaengen) {
      teile << e.mid(pos, l);
      pos += l;
    }
    return teile.join(u' ');
  };
  switch (ABefund.Art) {
  case TKivERPGtinArt::gaGtin8: return gruppen({4, 4});
  case TKivERPGtinArt::gaGtin12: return gruppen({1, 5, 5, 1});
  case TKivERPGtinArt::gaGtin13: return gruppen({1, 6, 6});
  case TKivERPGtinArt::gaGtin14: return gruppen({1, 2, 5, 5, 1});
  case TKivERPGtinArt::gaSscc18: return gruppen({1, 7, 9, 1});
  default: return e;
  }
}

// ---------------------------------------------------------------------------------------------
// The field

TKivERPGtinFeld::TKivERPGtinFeld(QWidget *AOwner) : TKivERPPruefFeld(AOwner, ERPUebersetze("GTIN prüfen (F4)"))
{
  resize(220, 24);
}

// The text can be passed as it stands, because GtinPruefen strips the separators itself.
TKivERPGtinBefund TKivERPGtinFeld::Befund() const
{
  TKivERPGtinBefund b;
  GtinPruefen(FEdit->text(), b);
  return b;
}

void TKivERPGtinFeld::Pruefen()
{
  if (OnPruefen)
    OnPruefen(this, Befund());
}

void TKivERPGtinFeld::StatusAktualisieren()
{
  if (LeerAnzeigen(ERPUebersetze("GTIN prüfen (F4)")))
    return;
  const TKivERPGtinBefund b = Befund();
  // An invalid number shows just its first error, so a wrong check digit is named before a prefix
  // problem found later.
  if (b.Gueltig)
    KnopfSetzen(QStringLiteral("✓"), b.ArtName + QStringLiteral(" - ") + ERPUebersetze("gültig (F4: Details)"));
  else
    KnopfSetzen(QStringLiteral("!"), b.Fehler.isEmpty() ? ERPUebersetze("ungültig (F4: Details)") : b.Fehler.first());
}

// Uses the same stripping as GtinPruefen, so cleaning the text does not change its finding.
QString TKivERPGtinFeld::Bereinigt(const QString &AText) const { return OhneTrenner(AText); }

void InitializeKivERPGtinFeld() { RegisterControlClass<TKivERPGtinFeld>(QStringLiteral("TKivERPGtinFeld")); }
