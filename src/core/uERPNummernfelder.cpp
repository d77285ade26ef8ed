#include "core/uERPNummernfelder.h"

#include <array>

namespace {

struct TZeile {
  const char *Modul, *Feld, *Kreis;
};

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
      ANummernfeld = {QLatin1String(z.Modul), QLatin1String(z.Feld), QLatin1String(z.Kreis)};
      return true;
    }
  ANummernfeld = {};
  return false;
}

const std::vector<TERPBelegArt> &ERPBelegArten()
{
  static const std::vector<TERPBelegArt> arten{
      {QLatin1Char('Z'), "angebot_interessent", "Angebot Interessent", "AI{JJJJ}{NNNNN}"},
      {QLatin1Char('A'), "angebot", "Angebot", "AN{JJJJ}{NNNNN}"},
      {QLatin1Char('U'), "vorkasse", "Vorkasse", "VK{JJJJ}{NNNNN}"},
      {QLatin1Char('F'), "auftrag", "Auftrag", "AB{JJJJ}{NNNNN}"},
      {QLatin1Char('P'), "packzettel", "Packzettel", "PZ{JJJJ}{NNNNN}"},
      {QLatin1Char('L'), "lieferschein", "Lieferschein", "LS{JJJJ}{NNNNN}"},
      {QLatin1Char('R'), "rechnung", "Rechnung", "RE{JJJJ}{NNNNN}"},
      {QLatin1Char('G'), "gutschrift", "Gutschrift", "GS{JJJJ}{NNNNN}"},
      {QLatin1Char('N'), "anfrage", "Anfrage (Einkauf)", "AF{JJJJ}{NNNNN}"},
      {QLatin1Char('B'), "bestellung", "Bestellung", "BE{JJJJ}{NNNNN}"},
      {QLatin1Char('S'), "wareneingang", "Wareneingang", "WE{JJJJ}{NNNNN}"},
      {QLatin1Char('E'), "eingangsrechnung", "Eingangsrechnung", "ER{JJJJ}{NNNNN}"},
      {QLatin1Char('J'), "lieferantengutschrift", "Lieferantengutschrift", "LG{JJJJ}{NNNNN}"},
      {QLatin1Char('V'), "wartungsvertrag", "Wartungsvertrag", "WV{JJJJ}{NNNNN}"},
      {QLatin1Char('W'), "werkauftrag", "Werkauftrag", "WA{JJJJ}{NNNNN}"},
      {QLatin1Char('M'), "lagerung", "Manuelle Lagerung", "ML{JJJJ}{NNNNN}"},
      {QLatin1Char('I'), "inventur", "Inventur", "IV{JJJJ}{NNNN}"},
  };
  return arten;
}

QString BelegArtSchluessel(const QString &ABuchstabe)
{
  const QString b = ABuchstabe.trimmed();
  if (b.size() != 1)
    return {};
  for (const TERPBelegArt &art : ERPBelegArten())
    if (art.Buchstabe.toUpper() == b.at(0).toUpper())
      return QString::fromLatin1(art.Schluessel);
  return {};
}
