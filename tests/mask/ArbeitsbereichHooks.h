/*
 * Turns records read through ERPDatenquelle into lookup, table and grid rows, and points the
 * global loader hooks at these functions for as long as one TArbeitsbereichHooks object lives. A
 * context lookup first tries a read narrowed by ticket, customer or partner, and otherwise falls
 * back to the whole module. Columns are found by key in the module definition and that index is
 * then used on a record's cells, so both have to keep the same order. The row loaders need a login
 * and swallow exceptions from the data source: a test sees no rows or false, not the error.
 */
#pragma once
// The data hooks the module workspace installs for the controls and the detail mask, written
// here for the tests over the real data source until the workspace installs them itself: lookup
// rows of a module (all, and by the current record's context), rows of a module by one field,
// one record by id, and the layout loader and saver of the design service. Installed by the
// constructor, the previous hooks put back by the destructor.
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPModules.h"
#include "mask/uERPDetailFrame.h"

namespace kivTest {

// Candidate display columns when a lookup names none.
inline const QStringList &LookupAnzeigeKandidaten()
{
  static const QStringList k{QStringLiteral("name"),    QStringLiteral("bezeichnung"), QStringLiteral("description"),
                             QStringLiteral("company"), QStringLiteral("firma"),       QStringLiteral("caption"),
                             QStringLiteral("title"),   QStringLiteral("salutation")};
  return k;
}

// Picks the display column in falling preference: the requested key, the candidates, the first
// visible column, then 0. A requested key the module does not have is not reported; it just falls
// through to the candidates.
inline int LookupAnzeigeSpalte(const TERPModulDef &AModul, const QString &AAnzeige)
{
  auto index = [&](const QString &AKey) {
    for (int i = 0; i < AModul.Columns.size(); ++i)
      if (AModul.Columns[i].Key.compare(AKey, Qt::CaseInsensitive) == 0)
        return i;
    return -1;
  };
  if (!AAnzeige.isEmpty())
    if (const int i = index(AAnzeige); i >= 0)
      return i;
  // The order of the candidates decides, not that of the columns: with the columns "description",
  // "name" the result is 1, because "name" is tried first.
  for (const QString &k : LookupAnzeigeKandidaten())
    if (const int i = index(k); i >= 0)
      return i;
  for (int i = 0; i < AModul.Columns.size(); ++i)
    if (AModul.Columns[i].Visible)
      return i;
  return 0;
}

// Returns -1 for a column the module does not have. Callers may hand that straight to
// Zellen.value(), which gives an empty string for an index out of range, so a missing column reads
// like an empty cell.
inline int SpalteVon(const TERPModulDef &AModul, const QString &AKey)
{
  for (int i = 0; i < AModul.Columns.size(); ++i)
    if (AModul.Columns[i].Key.compare(AKey, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

// Shared row builder of the full and the filtered lookups. Wert is what a selection stands for,
// Anzeige what the user reads; the record id steps in for either one when its column yields
// nothing usable.
inline TKivERPLookupZeilen LookupZeilenAusSaetzen(const QString &AModul, const QString &AAnzeige, const QString &AWert,
                                                   const TERPDatensaetze &ASaetze)
{
  TKivERPLookupZeilen r;
  TERPModulDef m;
  if (!ERPModulSuchen(AModul, m))
    return r;
  const int iAnzeige = LookupAnzeigeSpalte(m, AAnzeige);
  int iWert = -1;
  if (!AWert.isEmpty())
    for (int i = 0; i < m.Columns.size(); ++i)
      if (m.Columns[i].Key.compare(AWert, Qt::CaseInsensitive) == 0)
        iWert = i;  // the last match
  const bool person = AModul.compare(QLatin1String("benutzer"), Qt::CaseInsensitive) == 0 ||
                      AModul.compare(QLatin1String("mitarbeiter"), Qt::CaseInsensitive) == 0;
  const int iVorname = SpalteVon(m, QStringLiteral("first_name"));
  const int iBody = SpalteVon(m, QStringLiteral("body"));
  for (const TERPDatensatz &s : ASaetze) {
    // An empty display cell is replaced by the first cell that has text, and by the id if the
    // whole record is empty, so a row does not show up blank as long as it has an id.
    QString anzeige = s.Zellen.value(iAnzeige);
    if (anzeige.isEmpty())
      for (const QString &z : s.Zellen)
        if (!z.isEmpty()) {
          anzeige = z;
          break;
        }
    if (anzeige.isEmpty())
      anzeige = s.Id;
    TKivERPLookupZeile z;
    z.Id = s.Id;
    // The id replaces the value only when the value column is unknown or lies beyond the record's
    // cells. A cell that exists but is empty stays empty, which the user_login filter below relies
    // on.
    z.Wert = iWert >= 0 && iWert < s.Zellen.size() ? s.Zellen[iWert] : s.Id;
    // The value goes in front when it adds something: "K1" and "Ann" give "K1  Ann", while "Ann"
    // and "ann" give just "ann". Without a value column the id stays hidden, and for the two
    // person modules the value is left out of the text.
    z.Anzeige = iWert >= 0 && !z.Wert.isEmpty() && z.Wert.compare(anzeige, Qt::CaseInsensitive) != 0 && !person
                    ? z.Wert + QStringLiteral("  ") + anzeige
                    : anzeige;
    // Employees are shown with the first name in front: "Kim" and "Kunde" give "Kim Kunde". This
    // starts again from anzeige, not from z.Anzeige.
    if (AModul.compare(QLatin1String("mitarbeiter"), Qt::CaseInsensitive) == 0 && iVorname >= 0 &&
        !s.Zellen.value(iVorname).trimmed().isEmpty())
      z.Anzeige = s.Zellen.value(iVorname).trimmed() + QLatin1Char(' ') + anzeige;
    if (AModul.compare(QLatin1String("aufgaben_vorlagen"), Qt::CaseInsensitive) == 0 && iBody >= 0)
      z.Zusatz = s.Zellen.value(iBody);
    r << z;
  }
  // When employees are looked up by login, those without one would yield an empty value on
  // selection, so they are dropped. Lookups of employees by another value column keep them.
  if (AModul.compare(QLatin1String("mitarbeiter"), Qt::CaseInsensitive) == 0 &&
      AWert.compare(QLatin1String("user_login"), Qt::CaseInsensitive) == 0)
    r.erase(std::remove_if(r.begin(), r.end(), [](const TKivERPLookupZeile &z) { return z.Wert.trimmed().isEmpty(); }),
            r.end());
  return r;
}

inline TKivERPLookupZeilen LookupZeilenAlle(const QString &AModul, const QString &AAnzeige, const QString &AWert)
{
  TERPModulDef m;
  if (!ERPModulSuchen(AModul, m) || !ERPAngemeldet)
    return {};
  try {
    return LookupZeilenAusSaetzen(AModul, AAnzeige, AWert, ERPDatenquelle(AModul)->Alle(-1));
  } catch (...) {
    return {};
  }
}

// Partners by partner kind; false when this lookup does not apply.
inline bool PartnerLookupZeilen(const QString &AModul, const QStringList &AKontext, TKivERPLookupZeilen &AZeilen)
{
  // The result says whether the lookup was handled here, not whether rows were found. True with no
  // rows is a final, empty answer; false sends LookupZeilenGefiltert on to its next case.
  if (AKontext.isEmpty())
    return false;
  const QString art = AKontext.first().trimmed().toUpper();
  if (!art.isEmpty() && art != u"K" && art != u"I" && art != u"L")
    return false;
  // An empty kind counts as customer here. The context's kind chooses the module that is read, not
  // AModul: "lieferanten" with the context "K" lists customers.
  const QString partnerModul = art == u"I" ? QStringLiteral("interessenten")
                               : art == u"L" ? QStringLiteral("lieferanten")
                                             : QStringLiteral("kunden");
  const QString nummer = art == u"I" ? QStringLiteral("prospect_number")
                         : art == u"L" ? QStringLiteral("supplier_number")
                                       : QStringLiteral("customer_number");
  const bool partner = AModul.compare(QLatin1String("kunden"), Qt::CaseInsensitive) == 0 ||
                       AModul.compare(QLatin1String("interessenten"), Qt::CaseInsensitive) == 0 ||
                       AModul.compare(QLatin1String("lieferanten"), Qt::CaseInsensitive) == 0;
  const bool kontakt = AModul.compare(QLatin1String("kontaktadressen"), Qt::CaseInsensitive) == 0;
  // The number of context entries is part of the match: the kind alone for partners, kind and
  // partner number for contact addresses. "kunden" with two entries is therefore not handled here
  // and ends in the unfiltered list.
  if (!(partner && AKontext.size() == 1) && !(kontakt && AKontext.size() == 2))
    return false;
  try {
    TERPModulDef m;
    if (partner) {
      if (!ERPAngemeldet || !ERPModulSuchen(partnerModul, m))
        return true;
      const int iNr = SpalteVon(m, nummer), iFirma = SpalteVon(m, QStringLiteral("company")),
                iVor = SpalteVon(m, QStringLiteral("first_name")), iName = SpalteVon(m, QStringLiteral("name")),
                iOrt = SpalteVon(m, QStringLiteral("city"));
      for (const TERPDatensatz &s : ERPDatenquelle(partnerModul)->Alle(-1)) {
        const QString nr = s.Zellen.value(iNr).trimmed();
        // The number becomes the row's value, so a partner without one could not be referred to
        // and is left out.
        if (nr.isEmpty())
          continue;
        QString name = s.Zellen.value(iFirma);
        if (name.isEmpty())
          name = (s.Zellen.value(iVor) + QLatin1Char(' ') + s.Zellen.value(iName)).trimmed();
        if (name.isEmpty())
          name = nr;
        // Company "Muster", city "Bonn" and number "K1" give "Muster  (Bonn)  K1"; without a city
        // the bracket is dropped. The bare name goes along separately as the last field of the
        // row.
        QString anzeige = name;
        if (!s.Zellen.value(iOrt).isEmpty())
          anzeige += QStringLiteral("  (") + s.Zellen.value(iOrt) + QLatin1Char(')');
        anzeige += QStringLiteral("  ") + nr;
        AZeilen << TKivERPLookupZeile{s.Id, anzeige, nr, name};
      }
      return true;
    }
    const QString partnerNr = AKontext.value(1).trimmed();
    // Unlike for partners, an empty kind gives no rows here: the kind decides which number column
    // the contacts are filtered by. For "L" and "4711" the filter below is supplier_number = 4711.
    if (art.isEmpty() || partnerNr.isEmpty() || !ERPAngemeldet || !ERPModulSuchen(QStringLiteral("kontaktadressen"), m))
      return true;
    const int iNummer = SpalteVon(m, QStringLiteral("number")), iName = SpalteVon(m, QStringLiteral("name")),
              iVor = SpalteVon(m, QStringLiteral("first_name")), iFunktion = SpalteVon(m, QStringLiteral("job_function")),
              iMail = SpalteVon(m, QStringLiteral("email"));
    for (const TERPDatensatz &s : ERPDatenquelle(QStringLiteral("kontaktadressen"))->Detailzeilen(nummer, partnerNr)) {
      const QString nr = s.Zellen.value(iNummer);
      if (nr.isEmpty())
        continue;
      // Name "Kunde", first name "Kim" and function "Einkauf" give "Kunde, Kim  (Einkauf)". The
      // comma needs a name before it, and the number stands in when both names are empty.
      QString anzeige = s.Zellen.value(iName);
      if (!s.Zellen.value(iVor).isEmpty())
        anzeige += (anzeige.isEmpty() ? QString() : QStringLiteral(", ")) + s.Zellen.value(iVor);
      if (anzeige.isEmpty())
        anzeige = nr;
      if (!s.Zellen.value(iFunktion).isEmpty())
        anzeige += QStringLiteral("  (") + s.Zellen.value(iFunktion) + QLatin1Char(')');
      AZeilen << TKivERPLookupZeile{s.Id, anzeige, nr, s.Zellen.value(iMail)};
    }
  } catch (...) {
  }
  // Also reached after a swallowed exception. It still counts as handled, so a failed read does
  // not turn into the unfiltered list.
  return true;
}

inline TKivERPLookupZeilen LookupZeilenGefiltert(const QString &AModul, const QString &AAnzeige, const QString &AWert,
                                                  const QStringList &AKontext)
{
  // Without a ticket there is nothing to choose from, so the list is empty. The contracts below do
  // the opposite and offer all rows while no customer is set.
  if (AModul.compare(QLatin1String("ticket_aufgaben"), Qt::CaseInsensitive) == 0) {
    const QString ticket = AKontext.value(0).trimmed();
    if (ticket.isEmpty() || !ERPAngemeldet)
      return {};
    return LookupZeilenAusSaetzen(AModul, AAnzeige, AWert,
                                  ERPDatenquelle(AModul)->Detailzeilen(QStringLiteral("ticket_id"), ticket));
  }
  if (AModul.compare(QLatin1String("sla_vertraege"), Qt::CaseInsensitive) == 0) {
    const QString kunde = AKontext.value(0).trimmed();
    if (kunde.isEmpty())
      return LookupZeilenAlle(AModul, AAnzeige, AWert);
    if (!ERPAngemeldet)
      return {};
    return LookupZeilenAusSaetzen(AModul, AAnzeige, AWert,
                                  ERPDatenquelle(AModul)->Detailzeilen(QStringLiteral("customer_number"), kunde));
  }
  TKivERPLookupZeilen r;
  if (PartnerLookupZeilen(AModul, AKontext, r))
    return r;
  // Mail contacts of a partner come from the mail service, which these tests do not use.
  if (AModul.compare(QLatin1String("kontakte"), Qt::CaseInsensitive) == 0)
    return {};
  return LookupZeilenAlle(AModul, AAnzeige, AWert);
}

// Rows of a module whose field equals the value, at most AMax (negative: all).
inline bool TabellenZeilenLaden(const QString &AModul, const QString &AFeld, const QString &AWert, int AMax,
                                QStringList &ASpalten, QList<QStringList> &AZeilen)
{
  ASpalten.clear();
  AZeilen.clear();
  TERPModulDef m;
  if (!ERPAngemeldet || !ERPModulSuchen(AModul, m))
    return false;
  try {
    auto q = ERPDatenquelle(AModul);
    // The filter has to be set before Alle reads the rows. True with no rows means nothing
    // matched; false means no login, an unknown module or a failed read.
    q->SetzeFilter(AFeld, AWert);
    ASpalten = q->Spalten();
    for (const TERPDatensatz &s : q->Alle(AMax))
      AZeilen << s.Zellen;
    return true;
  } catch (...) {
    return false;
  }
}

inline bool GridZeileLaden(const QString &AModul, const QString &AId, TKivERPGridZeile &AZeile)
{
  // Cleared first, so that a caller reusing its row does not keep the previous record's cells when
  // loading fails.
  AZeile = TKivERPGridZeile();
  if (AId.isEmpty() || !ERPAngemeldet)
    return false;
  try {
    TERPDatensatz s;
    if (!ERPDatenquelle(AModul)->Einzeln(AId, s))
      return false;
    AZeile.Id = s.Id;
    AZeile.RowVersion = s.RowVersion;
    AZeile.Zellen = s.Zellen;
    return true;
  } catch (...) {
    return false;
  }
}

// Scope guard for global state: create it before the code that calls the hooks and keep it alive
// until that code is done. Nested guards must end in reverse order, since each one restores what
// it found.
class TArbeitsbereichHooks {
public:
  // The initialisers save the current hooks before the body overwrites them.
  TArbeitsbereichHooks()
      : FLookup(ERPLookupLader), FKontext(ERPKontextLookupLader), FTabellen(ERPDetailTabellenLader),
        FLader(ERPDatensatzLader), FLayoutLader(LayoutServerLader), FLayoutSpeicherer(LayoutServerSpeicherer)
  {
    LayoutServerLader = [](const QString &AName, QString &AJson) { AJson = ERPDesign(AName); };
    LayoutServerSpeicherer = [](const QString &AName, const QString &AJson) { ERPDesignSpeichern(AName, AJson); };
    // Captures this for the counter, so the hook must not be called, or copied elsewhere and kept,
    // beyond this object's life.
    ERPLookupLader = [this](const QString &AModul, const QString &AAnzeige, const QString &AWert) {
      ++LookupAufrufe;
      return LookupZeilenAlle(AModul, AAnzeige, AWert);
    };
    ERPKontextLookupLader = [this](const QString &AModul, const QString &AAnzeige, const QString &AWert,
                                   const QStringList &AKontext) {
      ++LookupAufrufe;
      return LookupZeilenGefiltert(AModul, AAnzeige, AWert, AKontext);
    };
    ERPDatensatzLader = GridZeileLaden;
    ERPDetailTabellenLader = TabellenZeilenLaden;
  }
  ~TArbeitsbereichHooks()
  {
    ERPLookupLader = FLookup;
    ERPKontextLookupLader = FKontext;
    ERPDetailTabellenLader = FTabellen;
    ERPDatensatzLader = FLader;
    LayoutServerLader = FLayoutLader;
    LayoutServerSpeicherer = FLayoutSpeicherer;
  }
  // A copy would restore the hooks a second time, and the installed lambdas would still count in
  // the first object.
  TArbeitsbereichHooks(const TArbeitsbereichHooks &) = delete;
  TArbeitsbereichHooks &operator=(const TArbeitsbereichHooks &) = delete;

  // Counts calls through the two lookup hooks. A context lookup that falls back to all rows counts
  // once, because it calls LookupZeilenAlle directly and not through ERPLookupLader.
  int LookupAufrufe = 0;

private:
  decltype(ERPLookupLader) FLookup;
  decltype(ERPKontextLookupLader) FKontext;
  decltype(ERPDetailTabellenLader) FTabellen;
  decltype(ERPDatensatzLader) FLader;
  decltype(LayoutServerLader) FLayoutLader;
  decltype(LayoutServerSpeicherer) FLayoutSpeicherer;
};

} // namespace kivTest
