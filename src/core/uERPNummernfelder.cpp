/*
 * Finds the number column and number range key for a module id by a linear search through a table
 * fixed at compile time.
 */
#include "core/uERPNummernfelder.h"

#include <array>

namespace {

struct TZeile {
  const char *Modul, *Feld, *Kreis;
};

// The size has to grow with the rows: one row too many does not compile, one too few leaves an
// entry of null pointers that the search still visits.
constexpr std::array<TZeile, 20> kNummernfelder{{
    {"kunden", "customer_number", "kunde"},
    {"interessenten", "prospect_number", "interessent"},
    {"lieferanten", "supplier_number", "lieferant"},
    {"mitarbeiter", "personnel_number", "mitarbeiter"},
    {"artikel", "article_number", "artikel"},
    {"sla_artikel", "article_number", "sla_artikel"},
    {"sla_vertraege", "contract_number", "sla_vertrag"},
    {"sla_vorlagen", "contract_number", "sla_vorlage"},
    {"kontaktadressen", "number", "ansprechpartner"},
    {"ticket", "ticket_number", "ticket"},
    {"ticket_aufgaben", "number", "aufgabe"},
    {"ticket_zeiten", "number", "leistung"},
    {"ticket_notizen", "number", "notiz"},
    {"crm_aktivitaeten", "activity_number", "aktivitaet"},
    {"crm_chancen", "opportunity_number", "chance"},
    {"crm_kampagnen", "campaign_number", "kampagne"},
    {"projekte", "number", "projekt"},
    {"werkauftraege", "document_number", "werkauftrag"},
    {"mahnungen", "document_number", "mahnung"},
    {"belege", "document_number", ""},
}};

} // namespace

bool NummernfeldSuchen(const QString &AModul, TERPNummernfeld &ANummernfeld)
{
  for (const TZeile &z : kNummernfelder)
    if (AModul.compare(QLatin1String(z.Modul), Qt::CaseInsensitive) == 0) {
      // The id comes back in the table's spelling, not the caller's: "KUNDEN" gives "kunden",
      // "customer_number", "kunde".
      ANummernfeld = {QLatin1String(z.Modul), QLatin1String(z.Feld), QLatin1String(z.Kreis)};
      return true;
    }
  // Cleared on a miss, so no values of an earlier search remain in the caller's record.
  ANummernfeld = {};
  return false;
}
