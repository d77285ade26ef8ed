#pragma once
// The CRM service of the stand-in server ("CRMService"): a partner's file (name, contacts and key
// figures), its timeline over activities, mails, tickets, documents and opportunities, the
// conversion of a prospect into a customer, phase changes of opportunities, offer links, campaign
// participants and their sending into the outbox, follow-ups, recently assigned mails, pipeline
// sums, the mail assignment of the stock and the calendar of activities. Every read and write is
// limited to the caller's tenant, every right is checked here (the client's checks only spare a
// round trip), and every value from outside is bound as a parameter; the timeline filter and the
// target-group definition are read depth-capped as JSON and never become SQL text.
// The two mail operations (MailZuordnen, MailZuordnungLoesen) are registered by the mail service,
// which knows the mailboxes a user sees.
#include "kivServer.Daten.h"

#include <QString>

#include <functional>

namespace kivServer {

class TDatenbank;

// Entries of one timeline page.
inline constexpr int kCrmZeitstrahlSeite = 50;

// Under the call lock, before a CRM read runs on a connection of its own: the service's indexes
// and side table.
void CrmVorbereiten(TDatenAufruf &A);

// Hands "CRMService.*" to ARegistrieren.
void CrmRegistrieren(const std::function<void(const char *, const char *, TDatenHandler)> &ARegistrieren);

// The CRM rows of a demo installation (inside the caller's transaction): stages with won and lost
// flags, loss reasons, activity kinds, opportunities of two owners, a prospect with contacts,
// activities and mails, a campaign and consents. AJetzt: ISO 8601 UTC time of the seeding; the
// dates of activities and opportunities lie around it. Phone numbers lie in the ranges kept for
// fiction, mail addresses under the reserved domain example.com.
struct TCrmBeispielAnzahl {
  int Phasen = 0;
  int Verlustgruende = 0;
  int Chancen = 0;
  int Aktivitaeten = 0;
  int Mails = 0;
  int Einwilligungen = 0;
};
TCrmBeispielAnzahl CrmBeispieldatenAnlegen(TDatenbank &ADb, const QString &AMandantId, const QString &AJetzt);

// The prospect a demo installation holds.
inline constexpr char kCrmBeispielInteressent[] = "I00001";

// A target-group definition read leniently: members as text, "partnerart" upper case ("K" when
// empty). Refuses (EERPUngueltigeAnfrage) text that is not a JSON object or nests too deep, and
// values it cannot use (a day count that is not a whole number of at least 0, a date that is not
// yyyy-mm-dd, an amount that is not a number).
struct TCrmZielgruppe {
  QString Partnerart = QStringLiteral("K");
  QString PlzVon, PlzBis, Land, Kundengruppe, Vertreter;
  int KeinKontaktTage = -1; // -1: not restricted
  QString UmsatzSeit;       // yyyy-mm-dd or empty
  bool MitUmsatzUnter = false;
  double UmsatzUnter = 0;
};
TCrmZielgruppe CrmZielgruppeLesen(const QString &AJson);

// The timeline filter {"arten": [...], "suche": "..."} read leniently (empty text: no filter);
// refuses text that is not a JSON object or nests too deep.
struct TCrmZeitstrahlFilter {
  QStringList Arten; // lower case
  QString Suche;
};
TCrmZeitstrahlFilter CrmZeitstrahlFilterLesen(const QString &AJson);

} // namespace kivServer
