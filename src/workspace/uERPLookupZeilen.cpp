/*
 * Reads records of a module and shapes them into lookup rows of id, display text, value and extra
 * text. LookupZeilenGefiltert chooses the source by module and context: detail rows, partners or
 * their contact persons, the mail service, or the whole module through LookupZeilenAlle. Apart
 * from partner, contact person and mail rows, which are built where they are read, the rows are
 * made by LookupZeilenAusSaetzen. TicketZeilenFarbe is independent of this and uses a colour table
 * that is filled once, guarded by a mutex and emptied by FinalizeUERPLookupZeilen.
 */
#include "workspace/uERPLookupZeilen.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "core/uERPModules.h"
#include "platform/rtl/Json.h"

#include <QVector>

#include <algorithm>
#include <exception>
#include <mutex>

#include <nlohmann/json.hpp>

namespace {

bool Gleich(const QString &A, const char *B) { return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0; }

// Gives the first match, or -1. Callers may hand the -1 straight to Zelle, which turns it into an
// empty text.
int SpalteVon(const TERPModulDef &AModul, const QString &AKey)
{
  for (int i = 0; i < AModul.Columns.size(); ++i)
    if (AModul.Columns[i].Key.compare(AKey, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// A cell by column index; empty for a missing column or a short row.
QString Zelle(const TERPDatensatz &ASatz, int AIndex) { return AIndex >= 0 ? ASatz.Zellen.value(AIndex) : QString(); }

int LookupAnzeigeSpalte(const TERPModulDef &AModul, const QString &AAnzeige)
{
  if (!AAnzeige.isEmpty())
    if (const int i = SpalteVon(AModul, AAnzeige); i >= 0)
      return i;
  static const char *const kKandidaten[] = {"name", "bezeichnung", "description", "company",
                                            "firma", "caption",     "title",       "salutation"};
  // The outer loop runs over the candidates, so their order decides and not the order of the
  // columns: a module with "company" in front of "name" still shows "name". A requested column the
  // module lacks ends up here too.
  for (const char *k : kKandidaten)
    if (const int i = SpalteVon(AModul, QLatin1String(k)); i >= 0)
      return i;
  for (int i = 0; i < AModul.Columns.size(); ++i)
    if (AModul.Columns[i].Visible)
      return i;
  // With no visible column the first one is used. Should the module have no columns at all, Zelle
  // still answers with an empty text.
  return 0;
}

// The partner module and its number column for a partner kind (K or empty, I, L).
void PartnerArt(const QString &AArt, QString &AModul, QString &ANummer)
{
  // Compares upper case letters only; the caller has already trimmed and upper-cased the kind.
  if (AArt == u"I") {
    AModul = QStringLiteral("interessenten");
    ANummer = QStringLiteral("prospect_number");
  } else if (AArt == u"L") {
    AModul = QStringLiteral("lieferanten");
    ANummer = QStringLiteral("supplier_number");
  } else {
    AModul = QStringLiteral("kunden");
    ANummer = QStringLiteral("customer_number");
  }
}

// Partners of the kind in the first context value (for the three partner modules with one value),
// or the contact persons of a partner (for "kontaktadressen" with kind and number). False when this
// lookup does not apply; true also when it found nothing.
bool PartnerLookupZeilen(const QString &AModul, const QStringList &AKontext, TKivERPLookupZeilen &AZeilen)
{
  if (AKontext.isEmpty())
    return false;
  const QString art = AKontext.first().trimmed().toUpper();
  if (!art.isEmpty() && art != u"K" && art != u"I" && art != u"L")
    return false;
  const bool partner = Gleich(AModul, "kunden") || Gleich(AModul, "interessenten") || Gleich(AModul, "lieferanten");
  const bool kontakt = Gleich(AModul, "kontaktadressen");
  // Partners need exactly one context value and contact persons exactly two. Any other count
  // returns false, and the caller goes on to its general lookup.
  if (!(partner && AKontext.size() == 1) && !(kontakt && AKontext.size() == 2))
    return false;
  QString partnerModul, nummer;
  // The kind decides which module is read, not AModul: "kunden" with kind "L" lists suppliers.
  PartnerArt(art, partnerModul, nummer);
  try {
    TERPModulDef m;
    if (partner) {
      // True without rows ends the lookup; false would send the caller on to the unfiltered list.
      if (!ERPAngemeldet || !ERPModulSuchen(partnerModul, m))
        return true;
      const int iNr = SpalteVon(m, nummer), iFirma = SpalteVon(m, QStringLiteral("company")),
                iVorname = SpalteVon(m, QStringLiteral("first_name")), iName = SpalteVon(m, QStringLiteral("name")),
                iOrt = SpalteVon(m, QStringLiteral("city"));
      for (const TERPDatensatz &s : ERPDatenquelle(partnerModul)->Alle(-1)) {
        const QString nr = Zelle(s, iNr).trimmed();
        // The number is the value a choice stores, so a partner without one cannot be offered.
        if (nr.isEmpty())
          continue;
        // The name is the company, else first and last name, else the number. Company "A" in city
        // "B" with number 1001 is displayed as "A  (B)  1001", while the row's extra text holds
        // just "A".
        QString name = Zelle(s, iFirma);
        if (name.isEmpty())
          name = (Zelle(s, iVorname) + QLatin1Char(' ') + Zelle(s, iName)).trimmed();
        if (name.isEmpty())
          name = nr;
        QString anzeige = name;
        if (const QString ort = Zelle(s, iOrt); !ort.isEmpty())
          anzeige += QStringLiteral("  (") + ort + QLatin1Char(')');
        anzeige += QStringLiteral("  ") + nr;
        AZeilen << TKivERPLookupZeile{s.Id, anzeige, nr, name};
      }
      return true;
    }
    const QString partnerNr = AKontext.value(1).trimmed();
    // An empty kind stands for customers in the partner lookup, but contact persons need it
    // stated, together with a partner number.
    if (art.isEmpty() || partnerNr.isEmpty() || !ERPAngemeldet || !ERPModulSuchen(QStringLiteral("kontaktadressen"), m))
      return true;
    const int iNummer = SpalteVon(m, QStringLiteral("number")), iName = SpalteVon(m, QStringLiteral("name")),
              iVorname = SpalteVon(m, QStringLiteral("first_name")), iFunktion = SpalteVon(m, QStringLiteral("job_function")),
              iMail = SpalteVon(m, QStringLiteral("email"));
    // The kind's number column serves as the filter: for "L" the contacts are those whose
    // "supplier_number" equals partnerNr.
    for (const TERPDatensatz &s : ERPDatenquelle(QStringLiteral("kontaktadressen"))->Detailzeilen(nummer, partnerNr)) {
      const QString nr = Zelle(s, iNummer);
      if (nr.isEmpty())
        continue;
      QString anzeige = Zelle(s, iName);
      // The comma is added only when a last name precedes it, so a contact with only a first name
      // shows that alone. With neither, the number is displayed.
      if (const QString vorname = Zelle(s, iVorname); !vorname.isEmpty())
        anzeige += (anzeige.isEmpty() ? QString() : QStringLiteral(", ")) + vorname;
      if (anzeige.isEmpty())
        anzeige = nr;
      if (const QString funktion = Zelle(s, iFunktion); !funktion.isEmpty())
        anzeige += QStringLiteral("  (") + funktion + QLatin1Char(')');
      AZeilen << TKivERPLookupZeile{s.Id, anzeige, nr, Zelle(s, iMail)};
    }
  } catch (const std::exception &) {
    // What was read so far stands.
  }
  return true;
}

// A member's text; empty when it is missing or null.
QString Text(const TJson &AObjekt, const char *AName)
{
  const auto it = AObjekt.find(AName);
  return it == AObjekt.end() || it->is_null() ? QString() : JsonValueText(*it);
}

// The mail contacts of a partner from the mail service: customer, prospect and supplier number.
TKivERPLookupZeilen MailKontakte(const QStringList &AKontext)
{
  TKivERPLookupZeilen r;
  const QString kunde = AKontext.value(0).trimmed(), interessent = AKontext.value(1).trimmed(),
                lieferant = AKontext.value(2).trimmed();
  // One of the three numbers is enough; without any the service is not asked.
  if ((kunde.isEmpty() && interessent.isEmpty() && lieferant.isEmpty()) || !ERPAngemeldet)
    return r;
  try {
    const TJson l = JsonParse(ERPMailService()->KontaktePartner(kunde, interessent, lieferant));
    // An answer that is no array counts as no contacts, and elements that are no objects are
    // skipped.
    if (!l.is_array())
      return r;
    for (const TJson &k : l) {
      if (!k.is_object())
        continue;
      TKivERPLookupZeile z;
      z.Id = Text(k, "id");
      z.Wert = Text(k, "name");
      z.Anzeige = z.Wert;
      if (const QString funktion = Text(k, "job_function"); !funktion.isEmpty())
        z.Anzeige += QStringLiteral("  (") + funktion + QLatin1Char(')');
      z.Zusatz = Text(k, "email");
      r << z;
    }
  } catch (const std::exception &) {
    // A failure drops the rows built so far, whereas the partner lookup keeps them.
    r.clear();
  }
  return r;
}

// Ticket kind colours: kinds (trimmed, lower case) and their colours, read once per process.
struct TTicketArtFarben {
  std::mutex Sperre;
  bool Geladen = false;
  // Arten and Farben run in parallel: the colour of Arten[i] is Farben[i], so both must be changed
  // together under Sperre.
  QStringList Arten;
  QVector<QRgb> Farben;
};

TTicketArtFarben &TicketArtFarben()
{
  // Created on first use; C++ guarantees that this happens once even with several threads.
  static TTicketArtFarben f;
  return f;
}

// "#RRGGBB" (opaque) or "#AARRGGBB"; anything else 0.
QRgb FarbeAusHex(const QString &AText)
{
  const QString t = AText.trimmed();
  // A 0 means "no colour" to TicketZeilenFarbe, which then takes its fallback. "#00000000"
  // therefore counts as no colour as well.
  if ((t.size() != 7 && t.size() != 9) || !t.startsWith(QLatin1Char('#')))
    return 0;
  for (qsizetype i = 1; i < t.size(); ++i) {
    const char16_t c = t[i].unicode();
    // With every digit checked here, the conversion below cannot fail and needs no success flag.
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
      return 0;
  }
  const uint wert = t.mid(1).toUInt(nullptr, 16);
  return t.size() == 7 ? (0xFF000000u | wert) : wert;
}

// Holds the lock only to set the flag and to store the result, not while the server is read. A
// call arriving in between returns at once and finds empty lists, which leads to the fallback
// colours.
void TicketArtFarbenLaden()
{
  TTicketArtFarben &f = TicketArtFarben();
  {
    // The flag goes first: there is no second attempt in this process.
    std::lock_guard<std::mutex> l(f.Sperre);
    if (f.Geladen)
      return;
    f.Geladen = true;
    f.Arten.clear();
    f.Farben.clear();
  }
  TERPModulDef m;
  if (!ERPModulSuchen(QStringLiteral("ticket_art"), m))
    return;
  const int iNummer = SpalteVon(m, QStringLiteral("number")), iFarbe = SpalteVon(m, QStringLiteral("color"));
  // Leaving here or above keeps the flag set, so the lists stay empty until
  // FinalizeUERPLookupZeilen resets them.
  if (iNummer < 0 || iFarbe < 0 || !ERPAngemeldet)
    return;
  QStringList arten;
  QVector<QRgb> farben;
  try {
    for (const TERPDatensatz &s : ERPDatenquelle(QStringLiteral("ticket_art"))->Alle(-1)) {
      // A short row is skipped as a whole; adding only one half would shift all later colours
      // against their kinds.
      if (iNummer >= s.Zellen.size() || iFarbe >= s.Zellen.size())
        continue;
      // Stored in the same trimmed lower case form in which TicketZeilenFarbe searches.
      arten << s.Zellen[iNummer].trimmed().toLower();
      farben << FarbeAusHex(s.Zellen[iFarbe]);
    }
  } catch (const std::exception &) {
    // What was read so far stands.
  }
  std::lock_guard<std::mutex> l(f.Sperre);
  f.Arten = arten;
  f.Farben = farben;
}

} // namespace

TKivERPLookupZeilen LookupZeilenAusSaetzen(const QString &AModul, const QString &AAnzeige, const QString &AWert,
                                           const TERPDatensaetze &ASaetze)
{
  TKivERPLookupZeilen r;
  TERPModulDef m;
  if (!ERPModulSuchen(AModul, m))
    return r;
  const int iAnzeige = LookupAnzeigeSpalte(m, AAnzeige);
  // Stays -1 when no value column is named or the module lacks it; the record id then becomes the
  // value.
  int iWert = -1;
  if (!AWert.isEmpty())
    for (int i = 0; i < m.Columns.size(); ++i)
      if (m.Columns[i].Key.compare(AWert, Qt::CaseInsensitive) == 0)
        iWert = i; // the last column of that key
  const bool mitarbeiter = Gleich(AModul, "mitarbeiter");
  const bool person = mitarbeiter || Gleich(AModul, "benutzer");
  const bool vorlagen = Gleich(AModul, "aufgaben_vorlagen");
  const int iVorname = SpalteVon(m, QStringLiteral("first_name")), iBody = SpalteVon(m, QStringLiteral("body"));
  for (const TERPDatensatz &s : ASaetze) {
    QString anzeige = Zelle(s, iAnzeige);
    // An empty display cell is replaced by the first cell holding text, and by the id when the
    // whole row is empty, so a row does not appear blank unless its id is empty too.
    if (anzeige.isEmpty()) {
      const auto it = std::find_if(s.Zellen.cbegin(), s.Zellen.cend(), [](const QString &z) { return !z.isEmpty(); });
      anzeige = it != s.Zellen.cend() ? *it : s.Id;
    }
    TKivERPLookupZeile z;
    z.Id = s.Id;
    // A row too short to hold the value column also falls back to its id.
    z.Wert = iWert >= 0 && iWert < s.Zellen.size() ? s.Zellen[iWert] : s.Id;
    // The value precedes the text when it adds something: value "1001" and text "A" give "1001
    // A", while equal texts are shown once. Employees and users appear without their value.
    z.Anzeige = iWert >= 0 && !z.Wert.isEmpty() && z.Wert.compare(anzeige, Qt::CaseInsensitive) != 0 && !person
                    ? z.Wert + QStringLiteral("  ") + anzeige
                    : anzeige;
    if (mitarbeiter)
      if (const QString vorname = Zelle(s, iVorname).trimmed(); !vorname.isEmpty())
        z.Anzeige = vorname + QLatin1Char(' ') + anzeige;
    if (vorlagen)
      z.Zusatz = Zelle(s, iBody);
    r << z;
  }
  // Employees without a login cannot be chosen where the login is the value.
  if (mitarbeiter && Gleich(AWert, "user_login"))
    r.removeIf([](const TKivERPLookupZeile &z) { return z.Wert.trimmed().isEmpty(); });
  return r;
}

TKivERPLookupZeilen LookupZeilenAlle(const QString &AModul, const QString &AAnzeige, const QString &AWert)
{
  TERPModulDef m;
  // The module is checked before the data source is asked for; offline, no request is made.
  if (!ERPModulSuchen(AModul, m) || !ERPAngemeldet)
    return {};
  try {
    return LookupZeilenAusSaetzen(AModul, AAnzeige, AWert, ERPDatenquelle(AModul)->Alle(-1));
  } catch (const std::exception &) {
    return {};
  }
}

TKivERPLookupZeilen LookupZeilenGefiltert(const QString &AModul, const QString &AAnzeige, const QString &AWert,
                                          const QStringList &AKontext)
{
  // Without a ticket no tasks are offered, while service contracts without a customer are offered
  // in full.
  if (Gleich(AModul, "ticket_aufgaben")) {
    const QString ticket = AKontext.value(0).trimmed();
    if (ticket.isEmpty() || !ERPAngemeldet)
      return {};
    return LookupZeilenAusSaetzen(AModul, AAnzeige, AWert,
                                  ERPDatenquelle(AModul)->Detailzeilen(QStringLiteral("ticket_id"), ticket));
  }
  if (Gleich(AModul, "sla_vertraege")) {
    const QString kunde = AKontext.value(0).trimmed();
    if (kunde.isEmpty())
      return LookupZeilenAlle(AModul, AAnzeige, AWert);
    if (!ERPAngemeldet)
      return {};
    return LookupZeilenAusSaetzen(AModul, AAnzeige, AWert,
                                  ERPDatenquelle(AModul)->Detailzeilen(QStringLiteral("customer_number"), kunde));
  }
  TKivERPLookupZeilen r;
  // False is returned before any row is appended, so r can be dropped when the lookup goes on
  // below.
  if (PartnerLookupZeilen(AModul, AKontext, r))
    return r;
  if (Gleich(AModul, "kontakte"))
    return MailKontakte(AKontext);
  return LookupZeilenAlle(AModul, AAnzeige, AWert);
}

bool TicketZeilenFarbe(const QString &AModul, const QString &ASpalte, const QStringList &ASchluessel, QRgb &AFarbe,
                       const QStringList &AWerte)
{
  AFarbe = 0;
  if (!Gleich(AModul, "ticket") || !Gleich(ASpalte, "ticket_kind"))
    return false;
  // Keys and values correspond by position. A key that is absent, or a value list shorter than the
  // keys, gives an empty text.
  auto wert = [&](const char *AKey) {
    for (qsizetype i = 0; i < ASchluessel.size(); ++i)
      if (Gleich(ASchluessel[i], AKey))
        return AWerte.value(i).trimmed();
    return QString();
  };
  QString art = wert("ticket_kind").toLower();
  // A ticket without a kind is coloured as kind "normal".
  if (art.isEmpty())
    art = QStringLiteral("normal");
  // Tested before the colour table, so the tenant's own colour for "sla" does not hide a ticket
  // without owner.
  if (art == u"sla" && wert("owner_login").isEmpty()) {
    AFarbe = 0xFFE67E22; // an SLA ticket nobody owns
    return true;
  }
  TicketArtFarbenLaden();
  {
    TTicketArtFarben &f = TicketArtFarben();
    // Taken only after TicketArtFarbenLaden has returned, because that function locks the same
    // non-recursive mutex.
    std::lock_guard<std::mutex> l(f.Sperre);
    // The first entry wins when a kind is listed twice; if its colour was unreadable the fallback
    // below applies.
    if (const qsizetype i = f.Arten.indexOf(art); i >= 0 && f.Farben.value(i) != 0) {
      AFarbe = f.Farben.value(i);
      return true;
    }
  }
  AFarbe = art == u"sla" ? 0xFF1264A3 : 0xFF8A94A6;
  return true;
}

void FinalizeUERPLookupZeilen()
{
  TTicketArtFarben &f = TicketArtFarben();
  std::lock_guard<std::mutex> l(f.Sperre);
  // Clearing the flag makes the next coloured ticket cell read "ticket_art" again, unless it is an
  // SLA ticket without owner, which needs no table.
  f.Geladen = false;
  f.Arten.clear();
  f.Farben.clear();
}
