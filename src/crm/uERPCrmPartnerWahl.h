#pragma once
// Lets the user pick a business partner (customer, prospect, supplier) or a contact person of
// one in the lookup search dialog. The rows come from the lookup hooks of the controls and the
// contact table and are kept for five minutes. UI thread only.
#include <QString>

#include <cstdint>
#include <functional>

#include "controls/kivERP.Basis.h"

// Milliseconds of a monotonic clock; the cache's age is measured with it. Tests put their own
// clock in place (restore with nullptr).
extern std::function<int64_t()> ERPCrmTickHook;
int64_t ERPCrmTicks();

// The choice rows: partners of the types K, I, L (through ERPKontextLookupLader, signed in only)
// and up to 20,000 contacts; cached for five minutes unless AErzwingen. While the loader is the
// workspace's own and the contact table the real one, one CRMService.PartnerWahl answer gives the
// same rows those would read page by page (a failed call falls back to them).
TKivERPLookupZeilen ERPCrmPartnerZeilen(bool AErzwingen);
// Whether the last uncached build came from the one server answer (false: through the hooks).
bool ERPCrmPartnerZeilenVomServer();
// Forgets the cache (program end; tests).
void ERPCrmPartnerCacheLeeren();

// The search dialog over the choice rows; true with the partner's type letter, number, the
// contact number (empty for a partner) and the partner's name when the user chose a row.
bool ERPCrmPartnerWaehlen(const QString &ATitel, const QString &ASuche, QString &ATyp, QString &ANummer,
                          QString &AKontakt, QString &AName);
// Reads a chosen row as ERPCrmPartnerWaehlen does; false for a row without type and number.
bool ERPCrmPartnerWahlLesen(const TKivERPLookupZeile &AZeile, QString &ATyp, QString &ANummer, QString &AKontakt,
                            QString &AName);
