/*
 * Pins the table of tenant settings: its totals, single rows, defaults and the search by key.
 * ERPMandantFelder hands out a copy of the table and ERPMandantFeldIndex turns a key into a
 * position in it, so the order of rows is part of what is fixed here. Adding or moving a field
 * means adjusting totals and positions in several of these tests.
 */
#include "core/uERPMandantFelder.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

TEST(MandantFelder, TableCountsAndKinds) {
  const QVector<TERPMandantFeld> F = ERPMandantFelder();
  // Stops here on a wrong size, because F[357] is read further down.
  ASSERT_EQ(F.size(), 358);
  QMap<QString, int> Arten;
  int Ja = 0, Nein = 0, Physisch = 0, NurLesen = 0;
  QSet<QString> Keys;
  for (const TERPMandantFeld &E : F) {
    ++Arten[E.Typ];
    if (E.Typ == "checkbox") {
      // The comparison adds 0 or 1, so each counter ends up as a number of fields.
      Ja += E.Vorgabe == "ja";
      Nein += E.Vorgabe == "nein";
    }
    Physisch += E.Physisch;
    NurLesen += E.NurLesen;
    // Checked in both directions: a field of the section "Adresse" must be physical, and one of
    // another section must not be.
    EXPECT_EQ(E.Physisch, E.Sektion == "Adresse") << qPrintable(E.Key);
    EXPECT_FALSE(E.Caption.isEmpty()) << qPrintable(E.Key);
    EXPECT_FALSE(E.Sektion.isEmpty()) << qPrintable(E.Key);
    Keys.insert(E.Key);
    if (E.Typ == "combo" && !E.Vorgabe.isEmpty()) {
      // A combo's default is one of its choices (stored value of a "value=text" pair).
      QStringList Werte;
      // "production=Produktivmandant" yields "production"; a choice without an equals sign yields
      // itself.
      for (const QString &O : E.Optionen.split('|')) Werte << O.section('=', 0, 0);
      EXPECT_TRUE(Werte.contains(E.Vorgabe)) << qPrintable(E.Key);
    }
    if (E.Typ == "lookup") {
      // For a lookup the options name the source of the choices instead of listing them.
      EXPECT_TRUE(QStringList({"artikel", "lager", "steuerschluessel", "banken"}).contains(E.Optionen)) << qPrintable(E.Key);
    }
  }
  // As many distinct keys as rows, so no key occurs twice.
  EXPECT_EQ(Keys.size(), 358);
  EXPECT_EQ(Arten["checkbox"], 159);
  EXPECT_EQ(Arten["edit"], 126);
  EXPECT_EQ(Arten["combo"], 42);
  EXPECT_EQ(Arten["memo"], 16);
  // 159 + 126 + 42 + 16 + 15 = 358, so the five kinds cover the whole table.
  EXPECT_EQ(Arten["lookup"], 15);
  // 52 + 107 = 159, the number of checkboxes, so each of them has an explicit default.
  EXPECT_EQ(Ja, 52);
  EXPECT_EQ(Nein, 107);
  // The 34 positions 0 to 33 plus position 357.
  EXPECT_EQ(Physisch, 35);
  EXPECT_EQ(NurLesen, 1);
  EXPECT_TRUE(F[357].NurLesen);

  QMap<QString, int> Breiten;
  for (const TERPMandantFeld &E : F)
    if (E.ListenBreite > 0) Breiten[E.Key] = E.ListenBreite;
  const QMap<QString, int> Erwartet{{"tenant_number", 70}, {"tenant_type", 110}, {"salutation", 70}, {"name", 220},
                                    {"company", 260},      {"zip", 70},          {"city", 120},       {"updated_by", 90}};
  // Comparing whole maps reports a missing width as well as an additional one.
  EXPECT_EQ(Breiten, Erwartet);
}

TEST(MandantFelder, RowsAsGiven) {
  const QVector<TERPMandantFeld> F = ERPMandantFelder();
  ASSERT_EQ(F.size(), 358);
  EXPECT_EQ(F[1].Key, "tenant_type");
  EXPECT_EQ(F[1].Optionen, "production=Produktivmandant|test=Testmandant|archive=Archivmandant|template=Vorlagemandant");
  EXPECT_EQ(F[1].Vorgabe, "production");
  // An unknown key gives -1, so indexing like this presumes that the key is in the table.
  const TERPMandantFeld &Format = F[ERPMandantFeldIndex("intrastat_report_format")];
  // The leading bar makes the first choice empty, which is what the empty default selects.
  EXPECT_EQ(Format.Optionen, "|ASCII|XML|IDEV-CSV");
  EXPECT_EQ(Format.Vorgabe, "");
  EXPECT_EQ(F[ERPMandantFeldIndex("op_text1_in")].Vorgabe, "{Belegnummer}+\": \"+{Belegbezeichnung}");
  EXPECT_EQ(F[ERPMandantFeldIndex("fibu_text1_in")].Vorgabe, "@{Firma};@{Name};@{Ort}");
  EXPECT_EQ(F[ERPMandantFeldIndex("pos_total_rounding")].Vorgabe, "0,01");
  EXPECT_EQ(F[ERPMandantFeldIndex("dun_interest_formula")].Caption, "Formel");
  EXPECT_EQ(F[ERPMandantFeldIndex("dun_interest_formula")].Typ, "edit");
  EXPECT_EQ(F[ERPMandantFeldIndex("dsfinvk_tax_avg_24_1_3")].Caption,
            QString::fromUtf8("Durchschnittssatz (§ 24 Abs. 1 Nr. 3 UStG)"));
  EXPECT_EQ(F[ERPMandantFeldIndex("wh_default_location")].Optionen, "lager");
  EXPECT_EQ(F[ERPMandantFeldIndex("edoc_formats")].Sektion, "Belege/Digitale Belege");
  // The section "Adresse" occurs twice: positions 0 to 33 and 357.
  for (int I = 0; I < 358; ++I) EXPECT_EQ(F[I].Sektion == "Adresse", I <= 33 || I == 357) << I;
  // Secrets are marked so that editors never show them in the clear.
  for (const TERPMandantFeld &E : F) EXPECT_EQ(E.Geheim, E.Key == "dms_default_password") << qPrintable(E.Key);
}

TEST(MandantFelder, DefaultsTurnLineBreaksIntoCrLf) {
  const QVector<TERPMandantFeld> A = ERPMandantFelder();
  const QString T2 = A[ERPMandantFeldIndex("dun_de_text2")].Vorgabe;
  EXPECT_EQ(T2.count("\r\n"), 1);
  EXPECT_FALSE(T2.contains('\\'));
  EXPECT_TRUE(T2.startsWith("Trotz unserer Zahlungserinnerung"));
  // Nine breaks separate ten lines.
  EXPECT_EQ(A[ERPMandantFeldIndex("edoc_formats")].Vorgabe.count("\r\n"), 9);
  EXPECT_EQ(A[ERPMandantFeldIndex("sales_address_mapping")].Vorgabe.count("\r\n"), 10);
  int MitUmbruch = 0;
  for (const TERPMandantFeld &E : A) {
    EXPECT_FALSE(E.Vorgabe.contains("\\n")) << qPrintable(E.Key);
    // Counts fields, not breaks: edoc_formats with its nine breaks adds 1.
    MitUmbruch += E.Vorgabe.contains("\r\n");
  }
  EXPECT_EQ(MitUmbruch, 8);
  // A second copy is equal to the first; changing a copy leaves the table alone.
  QVector<TERPMandantFeld> B = ERPMandantFelder();
  ASSERT_EQ(B.size(), A.size());
  for (int I = 0; I < A.size(); ++I) {
    EXPECT_EQ(B[I].Key, A[I].Key);
    EXPECT_EQ(B[I].Vorgabe, A[I].Vorgabe);
  }
  // QVector shares its data until it is written to. This write detaches B, and the fresh copy
  // below must still show the old caption.
  B[0].Caption = "geändert";
  EXPECT_EQ(ERPMandantFelder()[0].Caption, "Nummer");
}

// Apart from ASCII case the key must match exactly; blanks are not trimmed. Position 0 is a valid
// hit, so callers have to compare with -1 and not test for zero.
TEST(MandantFelder, IndexIgnoresAsciiCase) {
  EXPECT_EQ(ERPMandantFeldIndex("tenant_number"), 0);
  EXPECT_EQ(ERPMandantFeldIndex("TENANT_NUMBER"), 0);
  EXPECT_EQ(ERPMandantFeldIndex("tenant_type"), 1);
  EXPECT_EQ(ERPMandantFeldIndex("name"), 4);
  EXPECT_EQ(ERPMandantFeldIndex("updated_by"), 357);
  EXPECT_EQ(ERPMandantFeldIndex(""), -1);
  EXPECT_EQ(ERPMandantFeldIndex("gibt_es_nicht"), -1);
  EXPECT_EQ(ERPMandantFeldIndex(" name"), -1);
}
