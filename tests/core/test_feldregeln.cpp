/*
 * Fixes the rules that derive a field's behaviour from its module and column name: which control
 * it gets, which table it looks up, whether it is a date, flag, phone or article code, and how its
 * caption is written. It also fixes the output formats offered per document type and the coded
 * lists for bills of material and document lines. The rules are pure lookups by name, so most
 * cases are tables of input and expected text. Near misses are listed beside the hits, because a
 * pattern that is too wide would change fields that have nothing to do with it.
 */
#include "core/uERPBelegAusgabeDef.h"
#include "core/uERPFeldRegeln.h"

#include <gtest/gtest.h>

TEST(BelegAusgabe, ElevenFormatsInOrder) {
  const QVector<TERPAusgabeFormat> F = ERPAusgabeFormate();
  // Stops the test on a wrong count, since the checks below index up to F[10].
  ASSERT_EQ(F.size(), 11);
  // The ids do not ascend: the position in the list and the id are separate things, so a format
  // must be looked up by id and not by index.
  const int Ids[] = {0, 1, 5, 12, 7, 22, 11, 20, 6, 21, 10};
  for (int I = 0; I < 11; ++I) EXPECT_EQ(F[I].Id, Ids[I]);
  EXPECT_EQ(F[0].Art, "druck");
  EXPECT_FALSE(F[0].Mail);
  EXPECT_EQ(F[3].Name, "ZUGFeRD (XRechnung) per E-Mail");
  EXPECT_EQ(F[3].Profil, "facturx_xrechnung");
  EXPECT_TRUE(F[3].Mail && F[3].ERechnung && F[3].Leitweg);
  EXPECT_EQ(F[10].Name, QString::fromUtf8("ebInterface (Österreich) als Datei"));
  EXPECT_FALSE(F[10].Mail || F[10].Leitweg);
  EXPECT_TRUE(F[10].ERechnung);
  int Leitweg = 0, Mail = 0;
  // The flags are added up as 0 or 1, so a changed flag shows in the totals even for a format not
  // checked one by one.
  for (const auto &E : F) { Leitweg += E.Leitweg; Mail += E.Mail; }
  EXPECT_EQ(Leitweg, 5);
  EXPECT_EQ(Mail, 6);
}

TEST(BelegAusgabe, OptionsDependOnDocumentType) {
  // An empty or blank document type offers everything, just like R and G. Other types, L for
  // instance, are left with print and plain PDF mail.
  const QString Alle = ERPAusgabeFormatOptionen("");
  EXPECT_EQ(Alle.split('|').size(), 11);
  EXPECT_TRUE(Alle.startsWith(QString::fromUtf8("0=Keine elektronische Belegausgabe (Druck)|1=PDF per E-Mail|5=")));
  EXPECT_EQ(ERPAusgabeFormatOptionen("R"), Alle);
  EXPECT_EQ(ERPAusgabeFormatOptionen(" r "), Alle);
  EXPECT_EQ(ERPAusgabeFormatOptionen("G"), Alle);
  EXPECT_EQ(ERPAusgabeFormatOptionen("L"), QString::fromUtf8("0=Keine elektronische Belegausgabe (Druck)|1=PDF per E-Mail"));
  EXPECT_EQ(ERPAusgabeFormatOptionen("   "), Alle);
  // The whole trimmed code is compared, so RG is no invoice type although both its letters are. An
  // empty type is none either, even though it gets the full list of options above.
  EXPECT_FALSE(ERPIstRechnungsart("RG"));
  EXPECT_FALSE(ERPIstRechnungsart(""));
  EXPECT_FALSE(ERPIstRechnungsart("A"));
  EXPECT_TRUE(ERPIstRechnungsart(" g"));
  const QStringList K = ERPBelegartKuerzel();
  ASSERT_EQ(K.size(), 8);
  EXPECT_EQ(K.first(), "A=Angebot");
  EXPECT_EQ(K.last(), "V=Wartungsvertrag");
}

namespace {
// Joins the five parts of a relation into one text, empty parts included:
// "kunden,company,customer_number,," has neither filter nor extra column. "-" means no relation.
QString Bezug(const char *AModul, const char *ASpalte) {
  TERPBezug B;
  if (!ERPBezugFuer(AModul, ASpalte, B)) {
    // When nothing is found, the result must be empty too, so that a caller cannot pick up half a
    // relation.
    EXPECT_TRUE(B.Modul.isEmpty() && B.Anzeige.isEmpty() && B.Wert.isEmpty() && B.Filter.isEmpty() && B.Zusatz.isEmpty());
    return QStringLiteral("-");
  }
  return QStringList{B.Modul, B.Anzeige, B.Wert, B.Filter, B.Zusatz}.join(',');
}
} // namespace

TEST(FeldRegeln, LookupRelations) {
  struct Fall { const char *Modul, *Spalte, *Erwartet; };
  // The module decides along with the column. sla_positionen looks up article_number in
  // sla_artikel, sla_artikel looks it up in artikel, and artikel, which owns the number, has no
  // relation. A parent column may well point to its own table, as in warengruppen. Several filter
  // columns are separated by '|', as for the contact of a ticket. Module and column ignore case,
  // but the last row expects no relation for a name with a leading blank.
  const Fall Faelle[] = {
      {"auftraege", "Customer_Number", "kunden,company,customer_number,,"},
      {"kunden", "customer_number", "-"},
      {"KUNDEN", "customer_number", "-"},
      {"ticket_aufgaben", "status_code", "ticket_status,description,number,,"},
      {"artikel", "status_code", "-"},
      {"warengruppen", "parent_group", "warengruppen,description,number,,"},
      {"artikel", "tax_key_eu", "steuerschluessel,description,flag,,"},
      {"sla_positionen", "article_number", "sla_artikel,description,article_number,,"},
      {"sla_artikel", "article_number", "artikel,description,article_number,,"},
      {"artikel", "article_number", "-"},
      {"ticket", "contract_number", "sla_vertraege,description,contract_number,customer_number,"},
      {"sla_vertraege", "contract_number", "-"},
      {"ticket", "contact_name", "kontakte,name,name,customer_number|prospect_number|supplier_number,contact_email"},
      {"crm_chancen", "contact_name", "-"},
      {"postfaecher", "group_code", "ticket_gruppe,description,number,,"},
      {"sla_vertraege", "group_code", "-"},
      {"ticket", "watcher_login", "mitarbeiter,name,user_login,,"},
      {"ticket_aufgaben", "template_code", "aufgaben_vorlagen,description,number,,body"},
      {"ticket_zeiten", "task_id", "ticket_aufgaben,subject,,ticket_id,"},
      {"postfach_freigaben", "account_id", "postfaecher,name,,,"},
      {"posteingang", "account_id", "-"},
      {"belegzahlungen", "document_id", "belege,document_number,,,"},
      {"mail_ausgang", "document_id", "-"},
      {"kunden", "po_box_country", "laender,description,iso,,"},
      {"lager", "warehouse", "-"},
      {"kunden", "warehouse", "lager,description,number,,"},
      {"anreden", "salutation", "-"},
      {"sprachen", "language", "-"},
      {"hersteller", "manufacturer", "-"},
      {"hersteller", "manufacturer_code", "hersteller,name,code,,"},
      {"varianten", "parent_code", "varianten,name,code,,"},
      {"kostenstellen", "parent_code", "-"},
      {"kunden", " customer_group", "-"},
  };
  for (const Fall &F : Faelle) EXPECT_EQ(Bezug(F.Modul, F.Spalte), QString::fromUtf8(F.Erwartet)) << F.Modul << "." << F.Spalte;
}

TEST(FeldRegeln, ColumnKinds) {
  EXPECT_EQ(ERPDatumsArt("created_at"), "zeitpunkt");
  EXPECT_EQ(ERPDatumsArt("Checked_At_UTC"), "zeitpunkt");
  // entry_date is a point in time despite its ending, while phase_out_date is a plain date, so the
  // exception must be decided before the general date pattern.
  EXPECT_EQ(ERPDatumsArt("entry_date"), "zeitpunkt");
  EXPECT_EQ(ERPDatumsArt("phase_out_date"), "datum");
  EXPECT_EQ(ERPDatumsArt("Lieferdatum"), "datum");
  EXPECT_EQ(ERPDatumsArt("eur_date_x"), "datum");
  EXPECT_EQ(ERPDatumsArt("birthday"), "datum");
  EXPECT_EQ(ERPDatumsArt("pending_till"), "datum");
  // The word must stand apart: "dates" only starts with "date" and is no date column.
  EXPECT_EQ(ERPDatumsArt("dates"), "");

  for (const char *S : {"is_x", "HAS_y", "free_flag3", "dunning_lock", "notify", "EU"}) EXPECT_TRUE(ERPIstKennzeichenFeld(S)) << S;
  // Each of these resembles a hit: is_ has to be at the start, "lock" needs something before it as
  // in dunning_lock, and EU must be the whole name.
  for (const char *S : {"this_is", "lock", "flag", "euro"}) EXPECT_FALSE(ERPIstKennzeichenFeld(S)) << S;
  // Yes/no columns of the catalogue outside the name patterns.
  for (const char *S : {"payment_transactions", "Closed", "gdpr_natural_person", "gdpr_direct_no_advertising", "booldomain"})
    EXPECT_TRUE(ERPIstKennzeichenFeld(S)) << S;
  // closeddate starts with the flag column Closed, so names outside the patterns must be compared
  // in full.
  for (const char *S : {"gdpr_data_origin", "closeddate", "payment_term"}) EXPECT_FALSE(ERPIstKennzeichenFeld(S)) << S;
  for (const char *S : {"phone2", "fax", "contact_phone", "rma_fax", "smartphone", "mobile", "Mobil", "hometelefon",
                        "mobile_private"})
    EXPECT_TRUE(ERPIstTelefonFeld(S)) << S;
  for (const char *S : {"email", "mobility", "phon"}) EXPECT_FALSE(ERPIstTelefonFeld(S)) << S;
  for (const char *S : {" EAN ", "gtin14", "ean_box", "article_ean", "box_gtin", "isbn"}) EXPECT_TRUE(ERPIstGtinFeld(S)) << S;
  // "clean" ends in "ean" but has no underscore before it, unlike article_ean; a plain search for
  // the letters would catch it.
  EXPECT_FALSE(ERPIstGtinFeld("clean"));
  EXPECT_TRUE(ERPIstUStIdFeld(" VAT_ID "));
  EXPECT_TRUE(ERPIstUStIdFeld("ustidnr"));
  // The time of the last check belongs to the VAT number but is not one, so the name has to match
  // as a whole.
  EXPECT_FALSE(ERPIstUStIdFeld("vat_id_checked_at"));
  EXPECT_TRUE(ERPIstTicketArtFeld("Ticket", "TICKET_KIND"));
  // Both names must fit; the right column in another module is not enough.
  EXPECT_FALSE(ERPIstTicketArtFeld("ticket_art", "ticket_kind"));

  EXPECT_EQ(ERPKennzeichenText(" Ja "), QString::fromUtf8("\u2713"));
  EXPECT_EQ(ERPKennzeichenText("NEIN"), "");
  // Text that is neither yes nor no comes back unchanged, blanks included, so no stored value is
  // lost in the display.
  EXPECT_EQ(ERPKennzeichenText(" jein "), " jein ");

  EXPECT_EQ(ERPModulFuerIdSpalte(" ARTICLE_ID "), "artikel");
  // The ending decides, so a prefix such as other_ does not matter, but a bare "id" names no
  // table.
  EXPECT_EQ(ERPModulFuerIdSpalte("other_document_id"), "belege");
  EXPECT_EQ(ERPModulFuerIdSpalte("payment_term_id"), "zahlungsbedingungen");
  EXPECT_EQ(ERPModulFuerIdSpalte("id"), "");
}

TEST(FeldRegeln, ControlKinds) {
  struct Fall { const char *Modul, *Spalte, *Art; };
  // The made-up module x shows which rules need the column name alone. doc_output and bom_type
  // depend on the module: outside kunden and artikel the rows expect a plain edit field.
  // created_at is a point in time for ERPDatumsArt, yet it gets the same date control as a plain
  // date.
  const Fall Faelle[] = {
      {"kunden", "doc_output", "belegausgabe"}, {"lieferanten", "doc_output", "edit"},
      {"x", "created_at", "date"},              {"x", "is_whatever", "checkbox"},
      {"x", "emergency_phone", "telefon"},      {"x", "customer_number", "lookup"},
      {"x", "ean", "gtin"},                     {"x", "vat_id", "ustid"},
      {"Artikel", " bom_type ", "stuecklistenart"}, {"kunden", "bom_type", "edit"},
      {"x", "edoc_format", "combo"},            {"x", "name", "edit"},
      {"x", "free_date1", "date"},              {"lager", "withdrawal_lock", "checkbox"},
  };
  for (const Fall &F : Faelle) EXPECT_EQ(ERPSteuerelementArt(F.Modul, F.Spalte), F.Art) << F.Modul << "." << F.Spalte;
}

TEST(FeldRegeln, BillOfMaterialAndLineKinds) {
  EXPECT_EQ(ERPStuecklistenArten(), QString::fromUtf8("0=keine Stückliste|1=Handel|2=Produktion|3=Fertigung|4=Muster Typ I|"
                                                      "5=Muster Typ II|6=Variante"));
  // Both outputs start with old text, so the next check proves that a module without line kinds
  // clears them and does not just leave them untouched.
  QString Z = "alt", A = "alt";
  ERPPositionsarten("belege", Z, A);
  EXPECT_TRUE(Z.isEmpty() && A.isEmpty());
  ERPPositionsarten("BelegPositionen", Z, A);
  // Pairs of name=column separated by ';'. gross_total has nothing after the equals sign, so the
  // line table has no column for it.
  EXPECT_EQ(Z, "pos_type=line_type;pos_label=pos_text;tax_rate=tax_percent;net_total=total_price;gross_total=");
  const QStringList Arten = A.split('|');
  ASSERT_EQ(Arten.size(), 9);
  EXPECT_EQ(Arten[0], "A=Artikelposition:ps");
  EXPECT_EQ(Arten[2], QString::fromUtf8("G=Stücklisten-Komponente (nicht in Summe):pu"));
  // Each kind reads code=name:flags. The name may contain brackets, and the flags may be empty as
  // in S, but the colon stays, so that the name can be cut off at it.
  EXPECT_EQ(Arten[3], QString::fromUtf8("S=Übernahme-Kopf (Beleg):"));
  EXPECT_EQ(Arten[6], "Z=Zwischensumme:z");
  EXPECT_EQ(Arten[8], "E=Einzelposition:ps");
}

TEST(FeldRegeln, SpaltenTitelOhneRoheNamen) {
  struct Fall { const char16_t *Roh, *Titel; };
  // The last capital of a run belongs to the next word: KLNr is KL plus Nr. Short runs stay in
  // capitals, while a long one such as BELEGP in BELEGPKennung is lowered to Belegp. The
  // surroundings count too: ECOMKUNDEN is lowered because ID beside it is also in capitals, but
  // UNTDID stays as it is next to the written-out word "code".
  const Fall Faelle[] = {
      {u"DSVNat Person", u"DSV Nat Person"},     {u"DSVAnonymisiert Am", u"DSV Anonymisiert Am"},
      {u"WIRProzent", u"WIR Prozent"},           {u"EDIAbrechnung", u"EDI Abrechnung"},
      {u"KLNr", u"KL Nr"},                       {u"PCKasse Bar 2", u"PC Kasse Bar 2"},
      {u"BELEGPKennung", u"Belegp Kennung"},     {u"NACHNAME", u"Nachname"},
      {u"ECOMKUNDEN ID", u"Ecomkunden ID"},      {u"ÜBERWEISUNG", u"Überweisung"},
      // left alone: abbreviations, mixed spellings and plain captions
      {u"ZUGFeRD-Einheit", u"ZUGFeRD-Einheit"},  {u"PayPal-Konto", u"PayPal-Konto"},
      {u"PLZ", u"PLZ"},                          {u"IBAN", u"IBAN"},
      {u"USt-ID geprüft am", u"USt-ID geprüft am"}, {u"Sonderrabatt %", u"Sonderrabatt %"},
      {u"GDPR: natural person", u"GDPR: natural person"}, {u"", u""},
      // names in capitals beside written-out words or joined by a hyphen, also in English
      {u"DATEV-Schlüssel", u"DATEV-Schlüssel"},  {u"EDIFACT-Code", u"EDIFACT-Code"},
      {u"UNTDID code", u"UNTDID code"},          {u"DATEV key", u"DATEV key"},
  };
  for (const Fall &F : Faelle)
    EXPECT_EQ(ERPSpaltenTitel(QString::fromUtf16(F.Roh)), QString::fromUtf16(F.Titel)) << QString::fromUtf16(F.Roh).toStdString();
}
