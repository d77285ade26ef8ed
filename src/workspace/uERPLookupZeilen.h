#pragma once
// Lookup rows and list cell colours of the workspace. Lookup fields of the masks offer records of
// another module as rows (record id, display text, stored value, extra text); the search-field
// binding and the detail mask ask for them through the lookup hooks of the controls' base unit.
// Context lookups narrow the rows by values of the current record: tasks of a ticket, service
// contracts of a customer, partners by partner kind, contact persons of a partner and the mail
// contacts of a partner. The ticket list colours its kind column by the tenant's ticket kinds.
//
// Lookups read whole tables on every call; their callers cache the rows. The ticket kind colours
// are read once per process (the first ticket list shown loads them, also when that happens
// offline: then the fallback colours stay). UI thread only.
#include <QRgb>
#include <QString>
#include <QStringList>

#include "connection/uERPDatenzugriff.h"
#include "controls/kivERP.Basis.h"

// All records of a module as lookup rows (empty offline, for an unknown module and on an error).
TKivERPLookupZeilen LookupZeilenAlle(const QString &AModul, const QString &AAnzeige, const QString &AWert);
// Lookup rows that depend on values of the current record (AKontext). The tasks and service
// contract lookups let a server error through to the caller; the others answer what they read.
TKivERPLookupZeilen LookupZeilenGefiltert(const QString &AModul, const QString &AAnzeige, const QString &AWert,
                                          const QStringList &AKontext);
// Records as lookup rows: display text from AAnzeige (or the first candidate column the module
// has: name, bezeichnung, description, company, firma, caption, title, salutation; else its first
// visible column), value from AWert (else the record id). Nothing for a module the catalogue
// does not know.
TKivERPLookupZeilen LookupZeilenAusSaetzen(const QString &AModul, const QString &AAnzeige, const QString &AWert,
                                           const TERPDatensaetze &ASaetze);
// The colour of the kind column of the ticket list: true (and AFarbe set) for the module "ticket"
// and the column "ticket_kind", false otherwise. An SLA ticket without owner is orange; else the
// kind's colour from "ticket_art", else a colour for SLA and one for every other kind.
bool TicketZeilenFarbe(const QString &AModul, const QString &ASpalte, const QStringList &ASchluessel, QRgb &AFarbe,
                       const QStringList &AWerte);

// Back to the start state: the ticket kind colours count as never loaded.
void FinalizeUERPLookupZeilen();
