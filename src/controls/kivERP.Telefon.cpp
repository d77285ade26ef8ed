/*
 * Brings a typed phone number into the form "+country (area) number-extension" when the edit is
 * left or its country changes. Neuformatieren fetches the rule for FLand and hands it to
 * Formatieren, which works on two parallel views, the joined digits and the groups as typed, and
 * has to shorten both in step. Text it cannot interpret comes back unchanged.
 */
#include "controls/kivERP.Telefon.h"

#include "platform/gui/ClassRegistry.h"

#include <QFocusEvent>

#include "platform/rtl/SysUtils.h"

// Shared by all phone fields: while the first is unset no field reformats its text, and without
// the second only numbers of the given country can be formatted.
std::function<void(const QString &ALand, TKivERPTelefonLand &ARegel)> ERPTelefonLandNachCode;
std::function<void(const QString &ANummer, TKivERPTelefonLand &ARegel)> ERPTelefonLandNachNummer;

namespace {

bool IstZifferTelefon(QChar C) { return C >= u'0' && C <= u'9'; }

bool Brauchbar(const TKivERPTelefonLand &R) { return R.Gueltig && !R.Vorwahl.isEmpty(); }

// Drops AAnzahl digits from the front of the groups: whole groups while the rest is at least
// their length, then the remainder from the next group.
void VorneKuerzen(QStringList &AGruppen, qsizetype AAnzahl)
{
  // Cutting 2 digits from the groups 49 and 30 removes the first group whole; cutting 2 from the
  // single group 4930 leaves 30.
  while (!AGruppen.isEmpty() && AAnzahl > 0 && AAnzahl >= AGruppen.first().size()) {
    AAnzahl -= AGruppen.first().size();
    AGruppen.removeFirst();
  }
  if (!AGruppen.isEmpty() && AAnzahl > 0)
    AGruppen.first().remove(0, AAnzahl);
}

// Area code length of the national number N by the rule text.
int Vorwahllaenge(const QString &ARegel, const QString &N)
{
  // The rule reads "default;prefix=length,...", and the longest matching prefix wins:
  // "3;30=2,302=4" gives 4 for 30212345, 2 for 3012345 and 3 for 8912345. Without a readable
  // default the length starts at 0.
  const qsizetype semi = ARegel.indexOf(u';');
  int laenge = 0;
  if (!TryStrToInt(Trim(semi < 0 ? ARegel : ARegel.left(semi)), laenge))
    laenge = 0;
  if (semi < 0)
    return laenge;
  qsizetype besterPraefix = 0;
  for (const QString &eintrag : ARegel.mid(semi + 1).split(u',')) {
    const qsizetype gleich = eintrag.indexOf(u'=');
    if (gleich < 0)
      continue;
    const QString praefix = Trim(eintrag.left(gleich));
    int l = 0;
    if (praefix.isEmpty() || !TryStrToInt(Trim(eintrag.mid(gleich + 1)), l))
      continue;
    if (N.startsWith(praefix) && praefix.size() > besterPraefix) {
      besterPraefix = praefix.size();
      laenge = l;
    }
  }
  return laenge;
}

}  // namespace

TKivERPTelefon::TKivERPTelefon(QWidget *AOwner) : TKivERPEdit(AOwner) {}

QString TKivERPTelefon::NurZiffern(const QString &S)
{
  QString r;
  for (QChar c : S)
    if (IstZifferTelefon(c))
      r += c;
  return r;
}

QString TKivERPTelefon::Formatieren(const QString &AEingabe, const TKivERPTelefonLand &ALand)
{
  QString t = Trim(AEingabe);
  if (t.isEmpty())
    return QString();
  for (QChar c : t)
    if (!IstZifferTelefon(c) && c != u' ' && c != u'(' && c != u')' && c != u'+' && c != u'-' && c != u'.' && c != u'/')
      return AEingabe;

  QString durchwahl;
  const qsizetype strich = t.lastIndexOf(u'-');
  // One to five digits after the last hyphen are taken as the extension and kept out of the digits
  // examined below.
  if (strich >= 1) {
    const QString rest = t.mid(strich + 1);
    if (!rest.isEmpty() && rest.size() <= 5 && NurZiffern(rest) == rest) {
      durchwahl = rest;
      t = Trim(t.left(strich));
    }
  }

  QStringList gruppen;
  QString lauf;
  for (QChar c : t) {
    if (IstZifferTelefon(c))
      lauf += c;
    else if (!lauf.isEmpty()) {
      gruppen << lauf;
      lauf.clear();
    }
  }
  if (!lauf.isEmpty())
    gruppen << lauf;
  if (gruppen.isEmpty())
    return AEingabe;
  QString d = gruppen.join(QString());

  bool international = t.startsWith(u'+');
  if (!international && d.startsWith(QStringLiteral("00"))) {
    international = true;
    d.remove(0, 2);
    VorneKuerzen(gruppen, 2);
  }

  TKivERPTelefonLand r = ALand;
  QString n;
  if (international) {
    // The given country is tried first, then the one found by the number. The check is repeated
    // because the lookup may find nothing or a rule that does not fit.
    if (!Brauchbar(r) || !d.startsWith(r.Vorwahl)) {
      r = TKivERPTelefonLand();
      if (ERPTelefonLandNachNummer)
        ERPTelefonLandNachNummer(d, r);
    }
    if (!Brauchbar(r) || !d.startsWith(r.Vorwahl))
      return AEingabe;
    VorneKuerzen(gruppen, r.Vorwahl.size());
    n = d.mid(r.Vorwahl.size());
    const QString &ak = r.Amtskennzahl;
    if (!ak.isEmpty() && ak != u"0" && n.startsWith(ak) && n.size() > 10) {
      n.remove(0, ak.size());
      VorneKuerzen(gruppen, ak.size());
    }
  } else {
    if (!Brauchbar(r))
      return AEingabe;
    n = d;
    const QString &ak = r.Amtskennzahl;
    // The Amtskennzahl is removed only if at least three digits remain after it.
    if (!ak.isEmpty() && n.startsWith(ak) && n.size() > ak.size() + 2) {
      n.remove(0, ak.size());
      VorneKuerzen(gruppen, ak.size());
    }
  }
  if (n.isEmpty())
    return AEingabe;

  int l = Vorwahllaenge(r.Regel, n);
  // Grouping typed by the user overrides the rule's length. With Vorwahl 49 and Amtskennzahl 0,
  // "030 1234-56" leaves the groups 30 and 1234 and becomes "+49 (30) 1234-56"; formatting that
  // again gives the same text.
  if (gruppen.size() >= 2 && gruppen.first().size() >= 1 && gruppen.first().size() <= 6 &&
      gruppen.first().size() < n.size())
    l = int(gruppen.first().size());

  QString ergebnis = u'+' + r.Vorwahl;
  if (l > 0 && l < n.size())
    ergebnis += QStringLiteral(" (") + n.left(l) + QStringLiteral(") ") + n.mid(l);
  else
    ergebnis += u' ' + n;
  if (!durchwahl.isEmpty())
    ergebnis += u'-' + durchwahl;
  return ergebnis;
}

void TKivERPTelefon::SetLand(const QString &AValue)
{
  if (FLand.compare(AValue, Qt::CaseInsensitive) == 0)
    return;
  FLand = AValue;
  if (FAutoFormat)
    Neuformatieren();
}

void TKivERPTelefon::Neuformatieren()
{
  if (FImFormat || !ERPTelefonLandNachCode)
    return;
  TKivERPTelefonLand regel;
  ERPTelefonLandNachCode(FLand, regel);
  const QString neu = Formatieren(text(), regel);
  // Unchanged text is not set again, as setText would drop the undo history and move the cursor.
  if (neu == text())
    return;
  // setText emits textChanged, and a handler that calls SetLand would otherwise start a nested
  // reformat.
  FImFormat = true;
  setText(neu);
  FImFormat = false;
}

void TKivERPTelefon::focusOutEvent(QFocusEvent *AEvent)
{
  TKivERPEdit::focusOutEvent(AEvent);
  if (FAutoFormat && ERPFeldVerlassen(AEvent))
    Neuformatieren();
}

void InitializeKivERPTelefon() { RegisterControlClass<TKivERPTelefon>(QStringLiteral("TKivERPTelefon")); }
