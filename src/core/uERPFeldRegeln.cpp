/*
 * Classifies columns by name, partly together with the module they appear in, and derives from
 * that the input control a mask uses. Lookup relations come from an ordered table whose first row
 * with matching column and module condition wins; the other classes rest on prefixes, suffixes and
 * fixed name lists. ERPSteuerelementArt brings these tests together in a fixed order, since one
 * name can satisfy several. Beside them stand the caption and flag formatting and the coded choice
 * lists, whose labels go through ERPText. The functions keep no state between calls.
 */
#include "core/uERPFeldRegeln.h"

#include "core/uERPSprache.h"

#include <QStringList>

namespace {

bool Gleich(const QString &A, const char *B) { return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0; }
bool Beginnt(const QString &A, const char *B) { return A.startsWith(QLatin1String(B), Qt::CaseInsensitive); }
bool Endet(const QString &A, const char *B) { return A.endsWith(QLatin1String(B), Qt::CaseInsensitive); }
bool Enthaelt(const QString &A, const char *B) { return A.contains(QLatin1String(B), Qt::CaseInsensitive); }
// Unlike the four helpers above, this compares exactly. Callers must pass a lower-cased text, and
// the names in the list must be written in small letters, or they can't match.
bool EinesVon(const QString &A, std::initializer_list<const char *> AListe) {
  for (const char *E : AListe)
    if (A == QLatin1String(E)) return true;
  return false;
}

// How a table row is tied to the module. BeginntNicht needs both tests to hold: the module starts
// with Modul and is not Modul2. BeginntOderIst is content with either one.
enum class TBedingung { Immer, Nicht, Ist, BeginntNicht, Beginnt, BeginntOderIst };

// One row of the lookup table. Spalten holds at most six names in small letters, and the tax row
// uses all six, so a seventh name there needs a larger array. Modul and Modul2 are empty where the
// condition doesn't read them. An empty Wert means that the relation points to the row itself
// rather than to one of its columns.
struct TRegel {
  const char *Spalten[6];  // unused entries stay null
  TBedingung Bedingung;
  const char *Modul;      // module of the condition
  const char *Modul2;     // second module (starts with ... and is not ...; starts with ... or is ...)
  const char *Ziel, *Anzeige, *Wert, *Filter, *Zusatz;
};

// Tests only the module condition, ignoring case; ERPBezugFuer has already checked the column. The
// final return is for a value outside the enumeration, as the switch covers each named one.
bool Passt(const TRegel &R, const QString &AModul) {
  switch (R.Bedingung) {
  case TBedingung::Immer: return true;
  case TBedingung::Nicht: return !Gleich(AModul, R.Modul);
  case TBedingung::Ist: return Gleich(AModul, R.Modul);
  case TBedingung::BeginntNicht: return Beginnt(AModul, R.Modul) && !Gleich(AModul, R.Modul2);
  case TBedingung::Beginnt: return Beginnt(AModul, R.Modul);
  case TBedingung::BeginntOderIst: return Beginnt(AModul, R.Modul) || Gleich(AModul, R.Modul2);
  }
  return false;
}

using B = TBedingung;
// The first matching row wins. A module is never related to itself through its own number column.
const TRegel Regeln[] = {
    {{"customer_number"}, B::Nicht, "kunden", "", "kunden", "company", "customer_number", "", ""},
    {{"prospect_number"}, B::Nicht, "interessenten", "", "interessenten", "company", "prospect_number", "", ""},
    {{"supplier_number"}, B::Nicht, "lieferanten", "", "lieferanten", "company", "supplier_number", "", ""},
    {{"article_number"}, B::BeginntNicht, "sla_", "sla_artikel", "sla_artikel", "description", "article_number", "", ""},
    {{"contract_number"}, B::Ist, "ticket", "", "sla_vertraege", "description", "contract_number", "customer_number", ""},
    {{"template_number"}, B::Immer, "", "", "sla_vorlagen", "description", "contract_number", "", ""},
    {{"article_number"}, B::Nicht, "artikel", "", "artikel", "description", "article_number", "", ""},
    {{"contact_name"}, B::Ist, "ticket", "", "kontakte", "name", "name", "customer_number|prospect_number|supplier_number",
     "contact_email"},
    {{"ticket_kind"}, B::Immer, "", "", "ticket_art", "description", "number", "", ""},
    {{"status_code"}, B::Beginnt, "ticket", "", "ticket_status", "description", "number", "", ""},
    {{"priority_code"}, B::Immer, "", "", "ticket_prioritaet", "description", "number", "", ""},
    {{"group_code"}, B::BeginntOderIst, "ticket", "postfaecher", "ticket_gruppe", "description", "number", "", ""},
    {{"source_code"}, B::Immer, "", "", "ticket_quelle", "description", "number", "", ""},
    {{"owner_login", "user_login", "watcher_login", "assignee_login"}, B::Immer, "", "", "mitarbeiter", "name",
     "user_login", "", ""},
    {{"template_code"}, B::Immer, "", "", "aufgaben_vorlagen", "description", "number", "", "body"},
    {{"task_id"}, B::Immer, "", "", "ticket_aufgaben", "subject", "", "ticket_id", ""},
    {{"account_id"}, B::Ist, "postfach_freigaben", "", "postfaecher", "name", "", "", ""},
    {{"payment_method_id"}, B::Immer, "", "", "zahlungsarten", "name", "", "", ""},
    {{"payment_term_id"}, B::Immer, "", "", "zahlungsbedingungen", "description", "", "", ""},
    {{"document_id"}, B::Ist, "belegzahlungen", "", "belege", "document_number", "", "", ""},
    {{"activity_code"}, B::Immer, "", "", "ticket_aktivitaetsart", "description", "number", "", ""},
    {{"entry_type_code"}, B::Immer, "", "", "ticket_vorgangsart", "description", "number", "", ""},
    {{"country", "po_box_country", "delivery_country"}, B::Immer, "", "", "laender", "description", "iso", "", ""},
    {{"currency"}, B::Immer, "", "", "waehrungen", "description", "iso", "", ""},
    {{"payment_term"}, B::Immer, "", "", "zahlungsbedingungen", "description", "abbreviation", "", ""},
    {{"delivery_term"}, B::Immer, "", "", "versandarten", "description", "abbreviation", "", ""},
    {{"customer_group"}, B::Immer, "", "", "kundengruppen", "description", "number", "", ""},
    {{"price_group"}, B::Immer, "", "", "preisgruppen", "description", "number", "", ""},
    {{"discount_group"}, B::Immer, "", "", "rabattgruppen", "description", "number", "", ""},
    {{"product_group", "parent_group"}, B::Immer, "", "", "warengruppen", "description", "number", "", ""},
    {{"article_group"}, B::Immer, "", "", "artikelgruppen", "description", "number", "", ""},
    {{"unit"}, B::Immer, "", "", "einheiten", "description", "abbreviation", "", ""},
    {{"warehouse"}, B::Nicht, "lager", "", "lager", "description", "number", "", ""},
    {{"salutation"}, B::Nicht, "anreden", "", "anreden", "salutation", "salutation", "", ""},
    {{"language"}, B::Nicht, "sprachen", "", "sprachen", "description", "code", "", ""},
    {{"cost_center"}, B::Immer, "", "", "kostenstellen", "description", "number", "", ""},
    {{"cost_unit"}, B::Immer, "", "", "kostentraeger", "description", "number", "", ""},
    {{"manufacturer"}, B::Nicht, "hersteller", "", "hersteller", "name", "code", "", ""},
    {{"manufacturer_code"}, B::Immer, "", "", "hersteller", "name", "code", "", ""},
    {{"variant_ref"}, B::Immer, "", "", "varianten", "name", "code", "", ""},
    {{"parent_code"}, B::Ist, "varianten", "", "varianten", "name", "code", "", ""},
    {{"tax_code", "tax_key_sales", "tax_key_purchase", "tax_key_import", "tax_key_export", "tax_key_eu"}, B::Immer, "",
     "", "steuerschluessel", "description", "flag", "", ""},
};

} // namespace

// AZusatz comes before AFilter here, whereas the record and the rule table have Filter first. Both
// are strings, so the compiler won't notice a swap.
TERPBezug ERPBezugAnlegen(const QString &AModul, const QString &AAnzeige, const QString &AWert, const QString &AZusatz,
                          const QString &AFilter) {
  TERPBezug R;
  R.Modul = AModul;
  R.Anzeige = AAnzeige;
  R.Wert = AWert;
  R.Filter = AFilter;
  R.Zusatz = AZusatz;
  return R;
}

// Looks up the relation of a column as seen from a module. For article_number, "sla_positionen"
// meets the "sla_" row and gets sla_artikel; "sla_artikel" fails that row and reaches the later
// one for artikel; "artikel" itself fails both and gets no relation. Putting a general row ahead
// of a special one for the same column would hide the special one.
bool ERPBezugFuer(const QString &AModul, const QString &ASpalte, TERPBezug &ABezug) {
  // Cleared first, so that a result of false leaves an empty relation and not one from an earlier
  // call.
  ABezug = TERPBezug();
  const QString S = ASpalte.toLower();
  for (const TRegel &R : Regeln) {
    bool Spalte = false;
    for (const char *E : R.Spalten)
      if (E && S == QLatin1String(E)) Spalte = true;
    // A matching column with a failing module condition doesn't end the search; a later row may
    // name the same column.
    if (!Spalte || !Passt(R, AModul)) continue;
    ABezug = ERPBezugAnlegen(QLatin1String(R.Ziel), QLatin1String(R.Anzeige), QLatin1String(R.Wert),
                             QLatin1String(R.Zusatz), QLatin1String(R.Filter));
    return true;
  }
  return false;
}

QString ERPDatumsArt(const QString &ASpalte) {
  const QString S = ASpalte.toLower();
  // Points in time are tested before plain dates, because "entry_date" would also satisfy the
  // "_date" suffix below, and a name such as "due_date_utc" the "_date_" test.
  if (Endet(S, "_utc") || Endet(S, "_at") || S == QLatin1String("entry_date")) return QStringLiteral("zeitpunkt");
  // The list adds names that the patterns miss, such as "birthday" or "valid_from"; "free_date1"
  // is in it because its digit defeats the suffix test.
  if (Endet(S, "_date") || Endet(S, "datum") || Enthaelt(S, "_date_") ||
      EinesVon(S, {"birthday", "founded", "valid_from", "valid_to", "date", "work_date", "delivery_date", "order_date",
                   "invoice_date", "due_date", "pending_till", "free_date1", "free_date2"}))
    return QStringLiteral("datum");
  return {};
}

bool ERPIstTicketArtFeld(const QString &AModul, const QString &ASpalte) {
  return Gleich(AModul, "ticket") && Gleich(ASpalte, "ticket_kind");
}

bool ERPIstKennzeichenFeld(const QString &ASpalte) {
  const QString S = ASpalte.toLower();
  // "free_flag" stands without a trailing underscore so that numbered columns such as "free_flag3"
  // match too. Names that follow no pattern have to be entered in the list.
  return Beginnt(S, "is_") || Beginnt(S, "has_") || Beginnt(S, "free_flag") || Endet(S, "_lock") ||
         EinesVon(S, {"active", "enabled", "eu", "billable", "internal_default", "discountable", "cash_discountable",
                      "commissionable", "private_person", "vat_id_required", "insert_on_zero", "auto_ticket",
                      "auto_renew", "carry_over", "notify",
                      // yes/no columns of the catalogue that the names above miss; the sample
                      // data holds "ja" in them
                      "payment_transactions", "closed", "gdpr_natural_person", "gdpr_direct_no_advertising",
                      "booldomain", "boolverbindung", "boolwebserver"});
}

// Works in two passes: the first copies the caption into T and inserts blanks, the second walks
// over T word by word and rewrites long words in capitals. The order matters, because a blank from
// the first pass separates an abbreviation from the word behind it before word lengths are
// measured.
QString ERPSpaltenTitel(const QString &ACaption) {
  const auto Gross = [](QChar C) { return C.isLetter() && C.isUpper(); };
  const auto Klein = [](QChar C) { return C.isLetter() && C.isLower(); };
  // Blank between a run of two or more capitals and a following capitalised word that ends
  // there ("PCKasse"); "ZUGFeRD" is no such pair and stays.
  QString T;
  const qsizetype N = ACaption.size();
  for (qsizetype I = 0; I < N; ++I) {
    T += ACaption[I];
    // Looks for the last capital before a capitalised word. In "PCKasse" this holds at C, since K
    // is a capital and "a" is small; the bounds test keeps the look-ahead inside the text.
    if (I + 2 >= N || !Gross(ACaption[I]) || !Gross(ACaption[I + 1]) || !Klein(ACaption[I + 2])) continue;
    // Demands a second capital before this one, so a single leading capital, as in "ABc", is not
    // split off.
    if (I == 0 || !Gross(ACaption[I - 1])) continue;
    qsizetype E = I + 2;
    while (E < N && Klein(ACaption[E])) ++E;
    // The capitalised word must end at a non-letter or at the end of the text. In "ZUGFeRD" the
    // small letters after F stop at R, so no blank goes in; in "PCKasse" they run to the end and
    // the result is "PC Kasse".
    if (E < N && ACaption[E].isLetter()) continue;
    T += QLatin1Char(' ');
  }
  // Words of five or more capitals, unless the caption is written out beside them: a word in
  // small letters ("DATEV key", "UNTDID code", the English forms) or a hyphen joining them
  // ("DATEV-Schlüssel") shows the capitals are a name, which a raw catalogue name never shows.
  bool KleinesWort = false;
  // Only a small letter at the start of a word counts. The "k" in "DATEV key" sets the flag, the
  // "a" in "PC Kasse" doesn't. One such word protects the capitals of the whole caption.
  for (qsizetype I = 0; I < T.size(); ++I)
    if (Klein(T[I]) && (I == 0 || !T[I - 1].isLetter()))
      KleinesWort = true;
  QString R;
  for (qsizetype I = 0; I < T.size();) {
    if (!T[I].isLetter()) {
      R += T[I++];
      continue;
    }
    // Takes one run of letters; digits, blanks and punctuation end it and are copied unchanged
    // above. "ARTIKEL1" is therefore seen as a word of seven capitals and a digit and becomes
    // "Artikel1", while "GTIN" with four letters stays as it is.
    qsizetype E = I;
    bool AlleGross = true;
    while (E < T.size() && T[E].isLetter()) {
      AlleGross = AlleGross && Gross(T[E]);
      ++E;
    }
    const QString Wort = T.mid(I, E - I);
    // A hyphen counts only when it touches the word directly, on either side.
    const bool Bindestrich = (I > 0 && T[I - 1] == QLatin1Char('-')) || (E < T.size() && T[E] == QLatin1Char('-'));
    R += AlleGross && Wort.size() >= 5 && !Bindestrich && !KleinesWort ? Wort.left(1) + Wort.mid(1).toLower() : Wort;
    I = E;
  }
  return R;
}

bool ERPIstTelefonFeld(const QString &ASpalte) {
  const QString S = ASpalte.toLower();
  // "telefon" and "mobile" match anywhere in the name, so compound names such as
  // "private_mobile_2" are covered; "fax" counts only at the start or after an underscore at the
  // end.
  return Beginnt(S, "phone") || Beginnt(S, "fax") || Endet(S, "_phone") || Endet(S, "_fax") || Endet(S, "phone") ||
         EinesVon(S, {"mobile", "telefon", "telefon1", "telefon2", "telefon3", "telefax", "mobil"}) ||
         Enthaelt(S, "telefon") || Enthaelt(S, "mobile");
}

// Display text of a flag: "ja" becomes a check mark and "nein" an empty text, ignoring case and
// outer blanks. Other content comes back exactly as given, blanks included, so unexpected values
// stay visible.
QString ERPKennzeichenText(const QString &AText) {
  const QString T = AText.trimmed();
  if (Gleich(T, "ja")) return QStringLiteral("\u2713");
  if (Gleich(T, "nein")) return {};
  return AText;
}

bool ERPIstGtinFeld(const QString &ASpalte) {
  const QString S = ASpalte.trimmed().toLower();
  // Short codes need an underscore as boundary: "ean_2" and "unit_ean" match, while a name that
  // merely contains the letters, such as "mean", doesn't.
  return EinesVon(S, {"ean", "gtin", "upc", "barcode", "ean13", "ean8", "gtin13", "gtin14", "ean_code", "article_ean",
                      "isbn"}) ||
         Beginnt(S, "ean_") || Beginnt(S, "gtin_") || Endet(S, "_ean") || Endet(S, "_gtin");
}

// Whole names only, with no prefix test. "vat_id_required" is therefore not taken for a VAT id and
// remains a flag.
bool ERPIstUStIdFeld(const QString &ASpalte) {
  return EinesVon(ASpalte.trimmed().toLower(), {"vat_id", "ust_id", "ustid", "ustidnr", "vat_number", "vat_id_number"});
}

// Builds "number=label" entries joined by "|", where the number is the position in the array.
// Inserting or reordering names would give existing numbers another label, and a new name at the
// end also needs a higher loop bound.
QString ERPStuecklistenArten() {
  const char *Namen[] = {"keine Stückliste", "Handel", "Produktion", "Fertigung", "Muster Typ I", "Muster Typ II",
                         "Variante"};
  QString R;
  for (int I = 0; I < 7; ++I) {
    if (I > 0) R += QLatin1Char('|');
    R += QString::number(I) + QLatin1Char('=') + ERPText(QString::fromUtf8(Namen[I]));
  }
  return R;
}

// Names the module that the id in a column belongs to, or returns an empty text for unknown
// columns. It does not depend on the module at hand: "account_id" leads to postfaecher everywhere,
// whereas ERPBezugFuer offers that relation only in postfach_freigaben.
QString ERPModulFuerIdSpalte(const QString &ASpalte) {
  static const struct { const char *Spalte, *Modul; } Tabelle[] = {
      {"article_id", "artikel"},           {"ticket_id", "ticket"},
      {"document_id", "belege"},           {"other_document_id", "belege"},
      {"manufacturer_id", "hersteller"},   {"contract_id", "sla_vertraege"},
      {"sla_position_id", "sla_positionen"}, {"workflow_id", "workflows"},
      {"instance_id", "workflow_instanzen"}, {"image_id", "bildarchiv"},
      {"account_id", "postfaecher"},       {"customer_id", "kunden"},
      {"supplier_id", "lieferanten"},      {"prospect_id", "interessenten"},
      {"payment_method_id", "zahlungsarten"}, {"payment_term_id", "zahlungsbedingungen"},
  };
  const QString S = ASpalte.trimmed().toLower();
  for (const auto &E : Tabelle)
    if (S == QLatin1String(E.Spalte)) return QLatin1String(E.Modul);
  return {};
}

// The first test that holds decides, so the order is part of the rule. In module "belege",
// "customer_number" is a lookup to kunden; in "kunden" itself the table refuses the relation, the
// later tests don't hold either, and it ends as "edit". "vat_id_required" passes the VAT test
// unmatched and becomes a checkbox.
QString ERPSteuerelementArt(const QString &AModul, const QString &ASpalte) {
  TERPBezug Bezug;
  // Only the yes or no matters here; a caller that needs the target module has to call
  // ERPBezugFuer itself.
  if (ERPBezugFuer(AModul, ASpalte, Bezug)) return QStringLiteral("lookup");
  if (!ERPDatumsArt(ASpalte).isEmpty()) return QStringLiteral("date");
  if (ERPIstGtinFeld(ASpalte)) return QStringLiteral("gtin");
  if (ERPIstUStIdFeld(ASpalte)) return QStringLiteral("ustid");
  const QString S = ASpalte.trimmed();
  if (Gleich(S, "bom_type") && Gleich(AModul, "artikel")) return QStringLiteral("stuecklistenart");
  if (Gleich(S, "doc_output") && Gleich(AModul, "kunden")) return QStringLiteral("belegausgabe");
  if (Gleich(S, "edoc_format")) return QStringLiteral("combo");
  // Asked before the flag test, so a name that satisfies both, such as "phone_lock", gets the
  // phone control.
  if (ERPIstTelefonFeld(ASpalte)) return QStringLiteral("telefon");
  if (ERPIstKennzeichenFeld(ASpalte)) return QStringLiteral("checkbox");
  return QStringLiteral("edit");
}

void ERPPositionsarten(const QString &AModul, QString &AZuordnung, QString &AArten) {
  // Both outputs are emptied before the module is checked, so for modules other than
  // "belegpositionen" the caller gets two empty texts.
  AZuordnung.clear();
  AArten.clear();
  if (!Gleich(AModul, "belegpositionen")) return;
  // Pairs are separated by ";" and split by "="; "gross_total" has nothing on its right side.
  AZuordnung = QStringLiteral("pos_type=line_type;pos_label=pos_text;tax_rate=tax_percent;net_total=total_price;gross_total=");
  static const struct { const char *Kuerzel, *Name, *Flags; } Arten[] = {
      {"A", "Artikelposition", "ps"},
      {"H", "Stücklisten-Hauptposition", "ps"},
      {"G", "Stücklisten-Komponente (nicht in Summe)", "pu"},
      {"S", "Übernahme-Kopf (Beleg)", ""},
      {"K", "Kommentar / Kopfzeile", ""},
      {"T", "Textposition", ""},
      {"Z", "Zwischensumme", "z"},
      {"W", "Seitenwechsel", ""},
      {"E", "Einzelposition", "ps"},
  };
  QStringList Teile;
  // Each entry reads "code=label:flags", for example "Z=Zwischensumme:z" with an untranslated
  // label. The colon is written even when the flags are empty, as in "T=Textposition:". Labels and
  // their translations must not contain "|", which separates the entries.
  for (const auto &A : Arten)
    Teile << QLatin1String(A.Kuerzel) + QLatin1Char('=') + ERPText(QString::fromUtf8(A.Name)) + QLatin1Char(':') +
                 QLatin1String(A.Flags);
  AArten = Teile.join(QLatin1Char('|'));
}
