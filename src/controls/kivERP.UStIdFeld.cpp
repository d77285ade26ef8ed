/*
 * Checks VAT identification numbers offline and shows their state in an input field. UStIdPruefen
 * normalises the text, splits off the country code, finds the country's rule in a table loaded
 * once, then compares the pattern and, for some countries, the check digit. The field runs this
 * check afresh on its current text. An online result comes in through StatusSetzen and is stored
 * with the normalised text of that moment, so it applies only while the field holds the same
 * number.
 */
#include "controls/kivERP.UStIdFeld.h"

#include "platform/gui/ClassRegistry.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QLayout>
#include <QLabel>

#include "controls/kivERP.Edit.h"
#include "controls/kivERP.FlachKnopf.h"
#include "platform/rtl/Json.h"
#include "platform/rtl/SysUtils.h"

namespace {

// ASCII digits only, unlike QChar::isDigit, so that subtracting '0' gives 0 to 9.
bool IstZifferUStIdFeld(QChar C) { return C >= u'0' && C <= u'9'; }
bool IstGrossbuchstabe(QChar C) { return C >= u'A' && C <= u'Z'; }
int ZifferUStIdFeld(QChar C) { return C.unicode() - u'0'; }

// Errors add up, and the field shows the first one as its hint. The check itself never sets
// Gueltig back to true.
void Fehler(TKivERPUStIdBefund &B, const QString &AText)
{
  B.Fehler << AText;
  B.Gueltig = false;
}

// If the resource cannot be opened or parsed the list is empty, and every country code is then
// reported as unknown.
QList<TLandRegel> TabelleLadenUStIdFeld()
{
  QList<TLandRegel> rows;
  QFile f(QStringLiteral(":/kiverp/ustid_laender.json"));
  if (!f.open(QIODevice::ReadOnly))
    return rows;
  const std::optional<TJson> doc = JsonTryParse(f.readAll());
  if (!doc || !doc->is_array())
    return rows;
  for (const TJson &r : *doc) {
    if (!r.is_object())
      continue;
    TLandRegel regel;
    regel.Kennung = JsonMemberText(r, QStringLiteral("Kennung"));
    regel.Name = JsonMemberText(r, QStringLiteral("Name"));
    regel.EU = r.value("EU", false);
    regel.Muster = JsonMemberText(r, QStringLiteral("Muster"));
    regel.Alternativen = JsonMemberText(r, QStringLiteral("Alternativen"));
    rows.append(regel);
  }
  return rows;
}

// The comparison is exact, so ALand must already be in capitals. The pointer stays valid because
// the table is constant and static.
const TLandRegel *RegelVon(const QString &ALand)
{
  for (const TLandRegel &r : UStIdLaenderTabelle())
    if (r.Kennung == ALand)
      return &r;
  return nullptr;
}

// The pattern as people read it: 9 as "0", X as "?", everything else as it is.
QString MusterLesbar(const QString &AMuster)
{
  QString s = AMuster;
  for (QChar &c : s) {
    if (c == u'9')
      c = u'0';
    else if (c == u'X')
      c = u'?';
  }
  return s;
}

// Sum of the digits of AZiffern weighted by AGewichte, place by place.
int Gewichtet(const QString &AZiffern, std::initializer_list<int> AGewichte)
{
  // AZiffern needs at least as many digits as there are weights; further digits, such as a
  // trailing check digit, are ignored.
  int sum = 0;
  int i = 0;
  for (int g : AGewichte)
    sum += ZifferUStIdFeld(AZiffern[i++]) * g;
  return sum;
}

bool NurZiffernUStIdFeld(const QString &S)
{
  for (QChar c : S)
    if (!IstZifferUStIdFeld(c))
      return false;
  return true;
}

// The check-digit test of the countries that have one. Answers 1 passed, 0 failed, -1 no test
// (another country or another length). A German number beginning with 0 is refused before.
int PruefzifferTest(const QString &ALand, const QString &N)
{
  if (ALand == u"DE" && N.size() == 9 && NurZiffernUStIdFeld(N)) {
    // Carries p from digit to digit. For 123456788 p runs 2, 8, 2, 1, 1, 3, 9, 3, and 11 - 3 = 8
    // matches the last digit. At the 7 the sum is 10, so s becomes 0 and is replaced by 10;
    // otherwise p would fall to 0 there.
    int p = 10;
    for (int i = 0; i < 8; ++i) {
      int s = (ZifferUStIdFeld(N[i]) + p) % 10;
      if (s == 0)
        s = 10;
      p = (2 * s) % 11;
    }
    int pz = 11 - p;
    if (pz == 10)
      pz = 0;
    return pz == ZifferUStIdFeld(N[8]) ? 1 : 0;
  }
  if (ALand == u"AT" && N.size() == 9 && N[0] == u'U' && NurZiffernUStIdFeld(N.mid(1))) {
    // Every second digit is doubled and its digit sum added. U12345675 gives 1+4+3+8+5+3+7 = 31,
    // and 96 - 31 = 65 ends in the check digit 5. The sum is at most 63, so the difference stays
    // positive.
    int sum = 0;
    for (int i = 1; i <= 7; ++i) {
      const int d = ZifferUStIdFeld(N[i]);
      if (i % 2 == 1)
        sum += d;
      else
        sum += (2 * d) / 10 + (2 * d) % 10;
    }
    return (96 - sum) % 10 == ZifferUStIdFeld(N[8]) ? 1 : 0;
  }
  if (ALand == u"IT" && N.size() == 11 && NurZiffernUStIdFeld(N)) {
    // Taking 9 from a doubled digit above 9 gives its digit sum. 12345678903 sums to 47, so the
    // check digit is 3; the outer % 10 turns 10 into 0.
    int sum = 0;
    for (int i = 0; i < 10; ++i) {
      int d = ZifferUStIdFeld(N[i]);
      if (i % 2 == 1) {
        d *= 2;
        if (d > 9)
          d -= 9;
      }
      sum += d;
    }
    return (10 - sum % 10) % 10 == ZifferUStIdFeld(N[10]) ? 1 : 0;
  }
  // The check digit is weighted too: 12345674 gives 110, a multiple of 11.
  if (ALand == u"DK" && N.size() == 8 && NurZiffernUStIdFeld(N))
    return Gewichtet(N, {2, 7, 6, 5, 4, 3, 2, 1}) % 11 == 0 ? 1 : 0;
  if ((ALand == u"FI" || ALand == u"SI") && N.size() == 8 && NurZiffernUStIdFeld(N)) {
    // For FI 1234567 gives 153, remainder 10, check digit 1; for SI it gives 112, remainder 2,
    // check digit 9. Remainder 1 would need the check digit 10, so such a number fails.
    const int r = ALand == u"FI" ? Gewichtet(N, {7, 9, 10, 5, 8, 4, 2}) % 11 : Gewichtet(N, {8, 7, 6, 5, 4, 3, 2}) % 11;
    if (r == 1)
      return 0;
    return (r == 0 ? 0 : 11 - r) == ZifferUStIdFeld(N[7]) ? 1 : 0;
  }
  if (ALand == u"PL" && N.size() == 10 && NurZiffernUStIdFeld(N)) {
    // Here the remainder is itself the check digit: 123456788 gives 223, remainder 3, so
    // 1234567883 passes.
    const int pz = Gewichtet(N, {6, 5, 7, 2, 3, 4, 5, 6, 7}) % 11;
    return pz != 10 && pz == ZifferUStIdFeld(N[9]) ? 1 : 0;
  }
  return -1;
}

}  // namespace

const QList<TLandRegel> &UStIdLaenderTabelle()
{
  static const QList<TLandRegel> tabelle = TabelleLadenUStIdFeld();
  return tabelle;
}

// " gr 123.456-789" becomes "EL123456789". Capitals come before the GR test, so small letters are
// caught as well.
QString UStIdNormalisieren(const QString &AText)
{
  QString s = Trim(AText);
  s.remove(u'\t').remove(u' ').remove(u'-').remove(u'.').remove(u'/');
  for (QChar &c : s)
    if (c >= u'a' && c <= u'z')
      c = QChar(c.unicode() - (u'a' - u'A'));
  if (s.startsWith(QStringLiteral("GR")))
    s.replace(0, 2, QStringLiteral("EL"));
  return s;
}

// The whole number must fit: 9 stands for a digit, A for a capital, X for either or "+" or "*",
// and other characters for themselves. "U99999999" takes "U12345675" but not "12345675".
bool UStIdMusterPasst(const QString &ANummer, const QString &AMuster)
{
  if (ANummer.size() != AMuster.size())
    return false;
  for (qsizetype i = 0; i < ANummer.size(); ++i) {
    const QChar c = ANummer[i];
    switch (AMuster[i].unicode()) {
    case u'9':
      if (!IstZifferUStIdFeld(c))
        return false;
      break;
    case u'A':
      if (!IstGrossbuchstabe(c))
        return false;
      break;
    case u'X':
      if (!IstGrossbuchstabe(c) && !IstZifferUStIdFeld(c) && c != u'+' && c != u'*')
        return false;
      break;
    default:
      if (c != AMuster[i])
        return false;
    }
  }
  return true;
}

// Resets ABefund first, so a reused finding carries no old errors. A failure up to the pattern
// test ends the check, because the later steps index into a number of known shape.
void UStIdPruefen(const QString &AText, TKivERPUStIdBefund &ABefund)
{
  TKivERPUStIdBefund &B = ABefund;
  B = TKivERPUStIdBefund();
  B.Eingabe = UStIdNormalisieren(AText);
  const QString &e = B.Eingabe;
  if (e.isEmpty()) {
    Fehler(B, ERPUebersetze("Keine Eingabe."));
    return;
  }
  if (e.size() <= 3 || !IstGrossbuchstabe(e[0]) || !IstGrossbuchstabe(e[1])) {
    Fehler(B, ERPUebersetze("Die USt-IdNr. beginnt mit der zweistelligen Länderkennung (z. B. DE, AT, FR)."));
    return;
  }
  // Set before the lookup, so UStIdFormatieren can also group a number whose country is unknown.
  B.Land = e.left(2);
  B.Nummer = e.mid(2);
  const TLandRegel *regel = RegelVon(B.Land);
  if (!regel) {
    Fehler(B, ERPUebersetzeFormat("Länderkennung %s ist keine USt-IdNr.-Kennung der EU.", {B.Land}));
    return;
  }
  B.LandName = regel->Name;
  B.EU = regel->EU;
  if (regel->EU)
    B.Hinweise << ERPUebersetzeFormat("%s (%s): Mitgliedstaat, online über VIES prüfbar.", {regel->Name, B.Land});
  else
    B.Hinweise << ERPUebersetzeFormat("%s (%s): kein EU-Mitgliedstaat, keine Prüfung über VIES möglich.",
                                      {regel->Name, B.Land});

  bool passt = UStIdMusterPasst(B.Nummer, regel->Muster);
  if (!passt && !regel->Alternativen.isEmpty())
    for (const QString &alt : regel->Alternativen.split(u'|'))
      if (UStIdMusterPasst(B.Nummer, alt)) {
        passt = true;
        break;
      }
  if (!passt) {
    Fehler(B, ERPUebersetzeFormat("Aufbau passt nicht zu %s: erwartet %s%s.",
                                  {regel->Name, B.Land, MusterLesbar(regel->Muster)}));
    return;
  }
  B.Hinweise << ERPUebersetzeFormat("Aufbau stimmt (%d Zeichen nach der Länderkennung).",
                                    {static_cast<int32_t>(B.Nummer.size())});

  // A leading 0 gets its own message and skips the check digit, so the number is not also reported
  // for that.
  if (B.Land == u"DE" && B.Nummer.size() == 9 && B.Nummer[0] == u'0')
    Fehler(B, ERPUebersetze("Deutsche USt-IdNr. beginnt nicht mit 0."));
  else {
    const int test = PruefzifferTest(B.Land, B.Nummer);
    if (test == 1)
      B.Hinweise << ERPUebersetze("Prüfziffer stimmt.");
    else if (test == 0)
      Fehler(B, ERPUebersetze("Prüfziffer falsch: die Nummer ist so nicht vergeben."));
  }

  // Needed besides the check digits: eight zeros for DK sum to 0 and would pass there.
  if (B.Nummer.size() >= 5 && B.Nummer.count(B.Nummer[0]) == B.Nummer.size())
    Fehler(B, ERPUebersetze("Lauter gleiche Zeichen: keine echte Nummer."));
}

// Leading characters that are not digits form their own group: ATU12345675 becomes "AT U 123 456
// 75".
QString UStIdFormatieren(const TKivERPUStIdBefund &ABefund)
{
  if (ABefund.Land.isEmpty())
    return ABefund.Eingabe;
  const QString &n = ABefund.Nummer;
  qsizetype k = 0;
  while (k < n.size() && !IstZifferUStIdFeld(n[k]))
    ++k;
  QString s = ABefund.Land + u' ';
  if (k > 0)
    s += n.left(k) + u' ';
  QStringList gruppen;
  for (qsizetype i = k; i < n.size(); i += 3)
    gruppen << n.mid(i, 3);
  return s + gruppen.join(u' ');
}

// ---------------------------------------------------------------------------------------------
// The field

TKivERPUStIdFeld::TKivERPUStIdFeld(QWidget *AOwner)
    : TKivERPPruefFeld(AOwner, ERPUebersetze("USt-IdNr. prüfen (F4)"))
{
  resize(260, 24);
  FStatus = new QLabel(this);
  FStatus->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
  FStatus->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont f = FStatus->font();
  f.setPointSizeF(11);
  FStatus->setFont(f);
  FStatus->setContentsMargins(4, 0, 0, 0);
  FStatus->setFixedWidth(0);
  FStatus->hide();
  layout()->addWidget(FStatus);
}

TKivERPUStIdBefund TKivERPUStIdFeld::Befund() const
{
  TKivERPUStIdBefund b;
  UStIdPruefen(FEdit->text(), b);
  return b;
}

// The field makes no query itself; the handler can report its result through StatusSetzen.
void TKivERPUStIdFeld::Pruefen()
{
  if (OnPruefen)
    OnPruefen(this);
}

// The number must already be in the edit, because the result is tied to the text found there now.
// Lower case makes the later comparison with "gueltig" and "ungueltig" hold.
void TKivERPUStIdFeld::StatusSetzen(const QString &AErgebnis, TDateTime AGeprueftAm, const QString &AReferenz)
{
  FPruefErgebnis = Trim(AErgebnis).toLower();
  FGeprueftAm = AGeprueftAm;
  FPruefReferenz = Trim(AReferenz);
  FGeprueftWert = UStIdNormalisieren(FEdit->text());
  StatusAktualisieren();
}

// Spacing and case do not matter: a result for DE123456788 still applies to "de 123 456 788". It
// lapses on another number and applies again when the old one returns.
bool TKivERPUStIdFeld::StatusGilt() const
{
  return !FPruefErgebnis.isEmpty() && !FGeprueftWert.isEmpty() && UStIdNormalisieren(FEdit->text()) == FGeprueftWert;
}

void TKivERPUStIdFeld::SetStatusAnzeigen(bool AValue)
{
  if (FStatusAnzeigen == AValue)
    return;
  FStatusAnzeigen = AValue;
  StatusAktualisieren();
}

// The label is hidden first, so each early return leaves it hidden. A formal error comes before a
// stored online result, and a result word other than the two known ones shows "?".
void TKivERPUStIdFeld::StatusAktualisieren()
{
  FStatus->hide();
  FStatus->setFixedWidth(0);
  if (LeerAnzeigen(ERPUebersetze("USt-IdNr. prüfen (F4)")))
    return;
  const TKivERPUStIdBefund b = Befund();
  if (!b.Gueltig) {
    KnopfSetzen(QStringLiteral("!"), b.Fehler.isEmpty() ? ERPUebersetze("formal ungültig (F4: Details)") : b.Fehler.first());
    return;
  }
  const QString d = FGeprueftAm > 0 ? FormatDateTime(QStringLiteral("dd.mm.yyyy"), FGeprueftAm) : QString();
  QString label;
  if (StatusGilt() && FPruefErgebnis == u"gueltig") {
    KnopfSetzen(QStringLiteral("✓"), ERPUebersetzeFormat("Online bestätigt am %s (F4: Details)", {d}));
    label = QStringLiteral("✓ ") + d;
  } else if (StatusGilt() && FPruefErgebnis == u"ungueltig") {
    KnopfSetzen(QStringLiteral("✗"), ERPUebersetzeFormat("Online abgelehnt am %s (F4: Details)", {d}));
    label = QStringLiteral("✗ ") + d;
  } else {
    KnopfSetzen(QStringLiteral("?"), b.EU ? ERPUebersetze("formal richtig, noch nicht online geprüft (F4: prüfen)")
                                          : ERPUebersetze("formal richtig; kein EU-Land, keine Online-Prüfung"));
  }
  FStatus->setText(label);
  // Switching the label off leaves the sign and hint on the button.
  if (FStatusAnzeigen && !label.isEmpty()) {
    FStatus->setFixedWidth(78);
    FStatus->setToolTip(FButton->toolTip());
    FStatus->show();
  }
}

QString TKivERPUStIdFeld::Bereinigt(const QString &AText) const { return UStIdNormalisieren(AText); }

void InitializeKivERPUStIdFeld() { RegisterControlClass<TKivERPUStIdFeld>(QStringLiteral("TKivERPUStIdFeld")); }
