/*
 * Checks the module catalogue: the built-in modules with their columns, sort directions and seed
 * rows, the tenant module derived from the settings table, and tables registered at run time.
 * Lookups by id or position fill a copy, which the tests then examine. The catalogue itself is
 * shared by the whole process, and the modules added by the ServerTables test stay in it. Hence
 * the other tests use fixed positions from 0 to 187 or a lower bound, and ServerTables counts
 * relative to the number it found at its start.
 */
#include "core/uERPModules.h"
#include "core/uERPMandantFelder.h"
#include "core/uERPZahlen.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// An unknown id marks the test as failed but does not stop it; the caller then goes on with an
// empty definition.
TERPModulDef Modul(const char *AId) {
  TERPModulDef D;
  EXPECT_TRUE(ERPModulSuchen(QString::fromUtf8(AId), D)) << AId;
  return D;
}

// Keeps the column order, so comparing the result fixes the sequence of the visible columns and
// not just their set.
QStringList Sichtbar(const TERPModulDef &D) {
  QStringList R;
  for (const TERPColumnDef &C : D.Columns)
    if (C.Visible) R << C.Key;
  return R;
}

} // namespace

TEST(ColumnDef, MakerStoresTheFiveFields) {
  const TERPColumnDef C = ERPColumnDef("article_number", "Artikelnummer", 140, true, "Artikel");
  EXPECT_EQ(C.Key, "article_number");
  EXPECT_EQ(C.Caption, "Artikelnummer");
  EXPECT_EQ(C.Width, 140.0f);
  EXPECT_TRUE(C.Visible);
  EXPECT_EQ(C.Gruppe, "Artikel");
  // Empty text and width 0 are kept as given; the maker puts no defaults in their place.
  const TERPColumnDef Leer = ERPColumnDef("", "", 0, false, "");
  EXPECT_TRUE(Leer.Key.isEmpty() && Leer.Caption.isEmpty() && Leer.Gruppe.isEmpty());
  EXPECT_EQ(Leer.Width, 0.0f);
}

TEST(Modules, CatalogueAfterStart) {
  InitializeERPModules();
  // A lower bound, because tables registered by another test in the same process come on top. The
  // built-in modules take positions 0 to 187, which makes 188.
  ASSERT_GE(ERPModulAnzahl(), 188);
  // Mostly the borders of the groups: 1 to 64, 65 to 132 and 133 to 187, that is 64 + 68 + 55 =
  // 187 modules behind the tenant module at 0.
  const struct { int Index; const char *Id; } Stellen[] = {
      {0, "mandant"}, {1, "artikel"}, {64, "artikel_hist_eingangsrechnung"}, {65, "ticket"},
      {132, "artikel_lieferanten"}, {133, "belege"}, {187, "ustva_positionen"}};
  for (const auto &S : Stellen) {
    TERPModulDef D;
    ERPModulAn(S.Index, D);
    EXPECT_EQ(D.Id, S.Id) << S.Index;
  }
  // Column counts of the three groups of built-in modules, ids unique, every module valid.
  int Summen[3] = {0, 0, 0};
  QSet<QString> Ids;
  QStringList Absteigend;
  // Starts at 1 because the tenant module at 0 takes its columns from the settings table and has a
  // test of its own.
  for (int I = 1; I <= 187; ++I) {
    TERPModulDef D;
    ERPModulAn(I, D);
    // Picks the group by position: 64 still counts into the first sum, 65 into the second and 133
    // into the third.
    Summen[I <= 64 ? 0 : I <= 132 ? 1 : 2] += D.Columns.size();
    Ids.insert(D.Id);
    EXPECT_EQ(D.ServerLoader, TERPServerLoader::slKeiner);
    EXPECT_TRUE(D.Sortierung == "ASC" || D.Sortierung == "DESC") << qPrintable(D.Id);
    if (D.Sortierung == "DESC") Absteigend << D.Id;
    EXPECT_FALSE(D.Caption.isEmpty());
    QSet<QString> Keys;
    for (const TERPColumnDef &C : D.Columns) {
      Keys.insert(C.Key);
      EXPECT_NE(C.Key, "id") << qPrintable(D.Id);
      EXPECT_FALSE(C.Caption.isEmpty()) << qPrintable(D.Id + "." + C.Key);
      // A caption equal to the key is what a registered server table gets when it has none.
      // Built-in columns must bring a real caption.
      EXPECT_TRUE(C.Caption != C.Key) << qPrintable(D.Id + "." + C.Key);
      EXPECT_FALSE(C.Gruppe.isEmpty()) << qPrintable(D.Id + "." + C.Key);
      EXPECT_GT(C.Width, 0.0f);
    }
    // A key used twice within a module would collapse in the set and make it smaller than the
    // column list.
    EXPECT_EQ(Keys.size(), D.Columns.size()) << qPrintable(D.Id);
    // Cells belong to columns by position. A row may be shorter than the column list, but a longer
    // one would have cells without a column.
    for (const QStringList &Z : D.DemoRows) EXPECT_LE(Z.size(), D.Columns.size()) << qPrintable(D.Id);
  }
  EXPECT_EQ(Summen[0], 1132);
  EXPECT_EQ(Summen[1], 689);
  EXPECT_EQ(Summen[2], 1008);
  EXPECT_EQ(Ids.size(), 187);
  // -1 and the current count are the nearest positions outside on either side. The old id is set
  // beforehand to show that the definition is emptied and not left as it was.
  for (int Aussen : {-1, ERPModulAnzahl()}) {
    TERPModulDef D;
    D.Id = "alt";
    ERPModulAn(Aussen, D);
    EXPECT_TRUE(D.Id.isEmpty() && D.Columns.isEmpty()) << Aussen;
  }
  // The loop began behind the tenant module, so finding its id here would mean a second entry of
  // it.
  EXPECT_FALSE(Ids.contains("mandant"));
  EXPECT_EQ(Absteigend.size(), 46);
  const QStringList Erwartet = {
      "sla_leistungen", "sla_kontingent", "ticket", "ticket_notizen", "ticket_aufgaben", "workflow_instanzen",
      "workflow_aufgaben", "workflow_protokoll", "ticket_verlauf", "ticket_zeiten", "ticket_anhaenge", "ticket_historie",
      "posteingang", "mail_ausgang", "crm_aktivitaeten", "crm_chancen", "crm_kampagnen", "crm_zeitstrahl", "crm_historie",
      "belege", "belegpositionen", "offene_posten", "zahlungen", "mahnungen", "mahnpositionen", "lagerbestand",
      "lagerpositionen", "lagerbewegungen", "inventur", "journal", "notizen", "termine", "leistungen", "dokumente",
      "fertigungsauftraege", "werkauftraege", "lager_positionen_detail", "lagerbedarf", "lagerbestand_pack",
      "inventur_bestand", "zahlungslaeufe", "zahlungslauf_summen", "zahlungslauf_positionen", "statistik_detail",
      "statistik_summen", "waehrungskurse"};
  // Compared in catalogue order, so moving one of these modules fails here even if its direction
  // stays the same.
  EXPECT_EQ(Absteigend, Erwartet);
}

TEST(Modules, ModulesAsGiven) {
  const TERPModulDef Kunden = Modul("kunden");
  EXPECT_EQ(Kunden.Columns.size(), 134);
  EXPECT_EQ(Sichtbar(Kunden), QStringList({"customer_number", "name", "company", "zip", "city", "phone"}));
  EXPECT_EQ(Kunden.Columns.first().Key, "customer_number");
  EXPECT_EQ(Kunden.Sortierung, "ASC");
  EXPECT_EQ(Kunden.Columns.last().Key, "leitweg_id");
  EXPECT_EQ(Kunden.Columns.last().Caption, "Leitweg-ID");
  EXPECT_EQ(Kunden.Columns.last().Gruppe, "Digitale Belege");

  const TERPModulDef Artikel = Modul("artikel");
  EXPECT_EQ(Artikel.Columns.size(), 88);
  int Breite140 = 0;
  for (const TERPColumnDef &C : Artikel.Columns) Breite140 += C.Width == 140.0f;
  // More than half of the 88 columns have the width 140; the next check shows one that deviates.
  EXPECT_GT(Breite140, 44);
  EXPECT_EQ(Artikel.Columns[2].Width, 220.0f);
  QStringList Historie;
  for (const TERPColumnDef &C : Artikel.Columns)
    if (C.Gruppe == "Historie") Historie << C.Key;
  // The whole group in column order: a further column in "Historie" would fail as well.
  EXPECT_EQ(Historie, QStringList({"created_at_utc", "created_by", "updated_at_utc", "updated_by"}));

  const TERPModulDef Ticket = Modul("ticket");
  EXPECT_EQ(Ticket.Sortierung, "DESC");
  EXPECT_EQ(Ticket.Columns.first().Key, "ticket_number");
  EXPECT_EQ(Sichtbar(Ticket), QStringList({"ticket_number", "subject", "status_code", "priority_code", "group_code",
                                           "owner_login", "customer_number", "pending_till_utc", "last_activity_at_utc",
                                           "ticket_kind"}));
  const TERPModulDef Belege = Modul("belege");
  EXPECT_EQ(Belege.Columns.size(), 143);
  EXPECT_EQ(Belege.Sortierung, "DESC");
  EXPECT_EQ(Sichtbar(Belege), QStringList({"document_type", "document_number", "document_date", "address_number", "name",
                                           "gross", "net", "status_code", "company"}));
  EXPECT_EQ(Sichtbar(Modul("belegpositionen")),
            QStringList({"document_type", "document_number", "pos_number", "quantity", "article_number", "description",
                         "unit_price", "total_price"}));
  EXPECT_EQ(Modul("betriebsmittelgruppen").Columns.size(), 1);
  EXPECT_EQ(Modul("kostenaufteilungen").Columns.size(), 1);
  // Captions are not unique, ids are.
  EXPECT_EQ(Modul("ticket_zeiten").Caption, Modul("leistungen").Caption);
  EXPECT_EQ(Modul("vertraege").Caption, QString::fromUtf8("Verträge"));
  EXPECT_EQ(Modul("ticket_aktivitaetsart").Caption, QString::fromUtf8("Aktivitätsarten"));
  EXPECT_EQ(Modul("crm_aktivitaetsarten").Caption, QString::fromUtf8("Aktivitätsarten (CRM)"));
  // The same key keeps the same caption across modules where the module gives none.
  for (const char *Id : {"interessenten", "lieferanten", "kontaktadressen", "lieferadressen"})
    for (const TERPColumnDef &C : Modul(Id).Columns)
      if (C.Key == "first_name") {
        // Reached only where the module has this column; a module without it passes silently.
        EXPECT_EQ(C.Caption, "Vorname") << Id;
      }
}

TEST(Modules, SeedRows) {
  const TERPModulDef W = Modul("warengruppen");
  ASSERT_EQ(W.DemoRows.size(), 4);
  // The empty third cell holds its place, so that "ja" stays in the fourth column.
  EXPECT_EQ(W.DemoRows[0], QStringList({"WG-10", "Profile", "", "ja"}));
  EXPECT_EQ(W.DemoRows[3], QStringList({"WG-90", "Dienstleistung", "", "nein"}));
  EXPECT_EQ(Modul("kostentraeger").DemoRows, QVector<QStringList>({{"KT-1", "Standardprodukte"}, {"KT-2", "Projekte"}}));
  const TERPModulDef S = Modul("sprachen");
  ASSERT_EQ(S.DemoRows.size(), 3);
  EXPECT_EQ(S.DemoRows[2], QStringList({"da", QString::fromUtf8("Dänisch")}));
  const TERPModulDef T = Modul("textbausteine");
  ASSERT_EQ(T.DemoRows.size(), 2);
  EXPECT_EQ(T.DemoRows[0][2], QString::fromUtf8("Mit freundlichen Grüßen"));
  int MitZeilen = 0;
  for (int I = 1; I <= 187; ++I) {
    TERPModulDef D;
    ERPModulAn(I, D);
    // Adds 1 for a module with at least one row, however many it has.
    MitZeilen += !D.DemoRows.isEmpty();
  }
  // These are the four modules whose rows are checked above. The tenant module also has a row but
  // lies outside the loop.
  EXPECT_EQ(MitZeilen, 4);
  EXPECT_TRUE(Modul("einheiten").DemoRows.isEmpty());
}

TEST(Modules, TenantModuleFollowsTheSettings) {
  const TERPModulDef M = Modul("mandant");
  const QVector<TERPMandantFeld> F = ERPMandantFelder();
  ASSERT_EQ(M.Columns.size(), 358);
  EXPECT_EQ(M.Caption, "Mandant");
  EXPECT_EQ(M.Sortierung, "ASC");
  int Sichtbare = 0;
  for (int I = 0; I < 358; ++I) {
    const TERPColumnDef &C = M.Columns[I];
    EXPECT_EQ(C.Key, F[I].Key);
    EXPECT_EQ(C.Caption, F[I].Caption);
    EXPECT_EQ(C.Gruppe, F[I].Sektion);
    EXPECT_EQ(C.Visible, F[I].ListenBreite > 0);
    // One number steers both visibility and width: "company" with 260 is shown 260 wide, while a
    // field with 0 is hidden and gets the width 140.
    EXPECT_EQ(C.Width, F[I].ListenBreite > 0 ? float(F[I].ListenBreite) : 140.0f);
    Sichtbare += C.Visible;
  }
  // The same eight fields that have a list width in the settings table.
  EXPECT_EQ(Sichtbare, 8);
  EXPECT_EQ(M.Columns[ERPMandantFeldIndex("company")].Width, 260.0f);
  // The offline row puts each value into the cell of its meaning.
  ASSERT_EQ(M.DemoRows.size(), 1);
  const QStringList &Z = M.DemoRows[0];
  // The row has the column order of the settings, so the index of a key in that table is also the
  // index of its cell.
  EXPECT_EQ(Z[ERPMandantFeldIndex("tenant_number")], "1");
  EXPECT_EQ(Z[ERPMandantFeldIndex("tenant_type")], "production");
  EXPECT_EQ(Z[ERPMandantFeldIndex("name")], "Demo-Mandant");
  EXPECT_FALSE(Z[ERPMandantFeldIndex("company")].isEmpty());
  EXPECT_EQ(Z[ERPMandantFeldIndex("zip")].size(), 5);
  EXPECT_FALSE(Z[ERPMandantFeldIndex("city")].isEmpty());
}

TEST(Modules, LookupIgnoresAsciiCaseOnly) {
  TERPModulDef D;
  EXPECT_TRUE(ERPModulSuchen("KUNDEN", D));
  // The result carries the id as stored in the catalogue, not in the spelling of the search.
  EXPECT_EQ(D.Id, "kunden");
  EXPECT_TRUE(ERPModulSuchen("Ticket_Status", D));
  EXPECT_EQ(D.Id, "ticket_status");
  for (const char *Id : {"", "gibt_es_nicht", " kunden", "kunden "}) {
    // Set again in each round, so that a failed search which left the definition untouched would
    // be noticed.
    D.Id = "alt";
    EXPECT_FALSE(ERPModulSuchen(Id, D)) << Id;
    EXPECT_TRUE(D.Id.isEmpty() && D.Columns.isEmpty() && D.Caption.isEmpty());
  }
  // Copies are values: changing one leaves the catalogue alone.
  ERPModulSuchen("artikel", D);
  D.Columns[0].Caption = "anders";
  D.DemoRows.append({"x"});
  TERPModulDef Neu;
  // Fetched anew, since only a second copy can show whether the changes above reached the
  // catalogue.
  ERPModulSuchen("artikel", Neu);
  EXPECT_EQ(Neu.Columns[0].Caption, "Artikelnummer");
  // The module has no seed rows of its own, so the appended one would be visible at once.
  EXPECT_TRUE(Neu.DemoRows.isEmpty());
}

// Case is ignored but the whole id must match: "workflows" is special, while "workflow" and
// "workflowsx" are not.
TEST(Modules, SpecialModules) {
  for (const char *Id : {"Mandant", "nummernkreise", "CRM_Zeitstrahl", "workflows", "belegkette", "sla_kontingent"})
    EXPECT_TRUE(ERPIstSondermodul(Id)) << Id;
  for (const char *Id : {"workflowsx", "mandanten", "", "kunden", "workflow"}) EXPECT_FALSE(ERPIstSondermodul(Id)) << Id;
}

TEST(Modules, SecretsAreMarked) {
  QStringList Geheim;
  // Runs over the complete catalogue, including the tenant module at 0 and whatever has been
  // registered by then.
  for (int I = 0; I < ERPModulAnzahl(); ++I) {
    TERPModulDef D;
    ERPModulAn(I, D);
    for (const TERPColumnDef &C : D.Columns)
      if (C.Geheim) Geheim << D.Id + "." + C.Key;
  }
  // An exact list in catalogue order. A new secret column has to be entered here, and one that
  // loses its mark fails the test.
  EXPECT_EQ(Geheim, QStringList({"mandant.dms_default_password", "kunden.password", "postfaecher.password_new",
                                 "relayserver.password_new"}));
}

TEST(Modules, ServerTables) {
  // Everything below is counted from here, because registered tables are not removed again.
  const int Vorher = ERPModulAnzahl();
  // Known ids, empty ids and empty field lists change nothing.
  TERPModulDef Artikel;
  ERPModulSuchen("artikel", Artikel);
  // Differs from the built-in id only in case, so the check for known ids has to ignore case like
  // the lookup does.
  ERPTabelleRegistrieren("ARTIKEL", "Fremd", {"a", "b"}, {});
  ERPTabelleRegistrieren("", "Leer", {"a"}, {});
  ERPTabelleRegistrieren("ohne_felder", "Ohne", {}, {});
  EXPECT_EQ(ERPModulAnzahl(), Vorher);
  TERPModulDef Danach;
  ERPModulSuchen("artikel", Danach);
  EXPECT_EQ(Danach.Caption, Artikel.Caption);
  EXPECT_EQ(Danach.Columns.size(), Artikel.Columns.size());

  // Three fields but two captions, one of them empty, cover the cases given, empty and absent. The
  // expected captions are "Nummer", "preis" and "menge": without a caption the key stands in.
  ERPTabelleRegistrieren("x_preisliste", "Preisliste", {"nummer", "preis", "menge"}, {"Nummer", ""});
  ASSERT_EQ(ERPModulAnzahl(), Vorher + 1);
  TERPModulDef D;
  // New modules go to the end, so the former count is the position of this one.
  ERPModulAn(Vorher, D);
  EXPECT_EQ(D.Id, "x_preisliste");
  EXPECT_EQ(D.Caption, "Preisliste");
  ASSERT_EQ(D.Columns.size(), 3);
  EXPECT_EQ(D.Columns[0].Caption, "Nummer");
  EXPECT_EQ(D.Columns[1].Caption, "preis");
  EXPECT_EQ(D.Columns[2].Caption, "menge");
  EXPECT_TRUE(D.Columns[0].Visible && D.Columns[1].Visible);
  // The third field has no entry in the caption list and is hidden, whereas the empty entry of the
  // second still leaves it visible.
  EXPECT_FALSE(D.Columns[2].Visible);
  for (const TERPColumnDef &C : D.Columns) {
    EXPECT_EQ(C.Gruppe, "Allgemein");
    EXPECT_EQ(C.Width, 140.0f);
  }
  EXPECT_EQ(D.Sortierung, "ASC");
  EXPECT_TRUE(D.DemoRows.isEmpty());
  EXPECT_EQ(D.ServerLoader, TERPServerLoader::slKeiner);
  // A second registration of the same table adds nothing.
  ERPTabelleRegistrieren("X_PREISLISTE", "Preisliste", {"andere"}, {});
  // The different field list is dropped too; a repeated registration does not update the table.
  EXPECT_EQ(ERPModulAnzahl(), Vorher + 1);

  // The server's number formats of the table become field presets that the list shows.
  LoadFeldVorgabenJson("{\"x_preisliste\": [{\"key\": \"preis\", \"fmt\": \"currency\", \"dec\": 2, \"align\": \"right\"},"
                       " {\"key\": \"menge\", \"fmt\": \"float\", \"dec\": -1}]}");
  // Presets are found by table id and field key, so both must be spelled in the JSON as in the
  // registered definition.
  const TERPFeldVorgabe P = GetFeldVorgabe(D.Id, D.Columns[1].Key);
  EXPECT_TRUE(P.IstZahl());
  // The point in the input is read as the decimal separator. The display groups thousands with
  // points and puts two decimals behind a comma.
  EXPECT_EQ(FormatNumberDisplay("12345.5", P.Format, P.Dezimal), "12.345,50");
  const TERPFeldVorgabe M = GetFeldVorgabe(D.Id, D.Columns[2].Key);
  // With -1 the number of decimals is left to the format, and "float" shows three: "2,5" becomes
  // "2,500".
  EXPECT_EQ(FormatNumberDisplay("2,5", M.Format, M.Dezimal), "2,500");
  // The invariant form keeps the same three decimals but separates them with a point.
  EXPECT_EQ(FormatNumberInvariant("2,5", M.Format, M.Dezimal), "2.500");

  // The plain registration appends without a check; lookups keep finding the first one.
  ERPModulRegistrieren("x_preisliste", "Zweite", TERPServerLoader::slKeiner, {}, {}, "DESC");
  EXPECT_EQ(ERPModulAnzahl(), Vorher + 2);
  // D is overwritten by the lookup, so the caption comes from the earlier entry. The second one
  // can be reached by its position only.
  ERPModulSuchen("x_preisliste", D);
  EXPECT_EQ(D.Caption, "Preisliste");
}
