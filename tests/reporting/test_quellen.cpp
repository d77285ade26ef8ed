// The document data sources: field types, typed values, position order, the tax summary, the
// supplier completion and the handler's mail address; and one document loaded whole.
#include "BerichteTestDaten.h"

#include "reporting/core/uERPBerichtQuellen.h"

#include "core/uERPModules.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

using kivReport::TkrFieldType;
using kivReport::TkrValueKind;

namespace {

class BerichtQuellen : public ::testing::Test {
protected:
  // Runs once before the first test of the suite, not before each one.
  static void SetUpTestSuite() { ERPModuleRegistrieren(); }
};

// Turns a text such as "0,50" into an amount. It uses EXPECT because the fatal ASSERT macros
// cannot be used in a function that returns a value; a failed read is reported and the test goes
// on.
TCurrency QuellenBetrag(const char *AText) {
  TCurrency C;
  EXPECT_TRUE(BerichtBetragLesen(AText, C)) << AText;
  return C;
}

} // namespace

TEST_F(BerichtQuellen, FieldTypesFromColumnNames) {
  const struct {
    const char *Name;
    TkrFieldType Typ;
  } Faelle[] = {{"delivery_date", TkrFieldType::kftDate}, {"CREATED_AT_UTC", TkrFieldType::kftDate},
                {"due_date", TkrFieldType::kftDate},      {"NeT", TkrFieldType::kftDecimal},
                {"due_days", TkrFieldType::kftDecimal},   {"kalkulationspreis", TkrFieldType::kftDecimal},
                {"pos_number", TkrFieldType::kftText},    {"printed", TkrFieldType::kftText},
                {"cash_sale", TkrFieldType::kftText},     {"net_total", TkrFieldType::kftText}};
  // The near misses matter: "due_date" is a date but "due_days" a number, and "net" is a number
  // but "net_total" is text, so a common beginning is not enough. Case is ignored.
  for (const auto &F : Faelle)
    EXPECT_EQ(BerichtFeldTyp(F.Name), F.Typ) << F.Name;
  TERPBerichtFelder Felder;
  BerichtFelderAusModul("gibt_es_nicht", Felder);
  // An unknown module gives no fields and raises nothing.
  EXPECT_TRUE(Felder.empty());
  BerichtFelderAusModul("belegpositionen", Felder);
  EXPECT_FALSE(Felder.empty());
}

TEST_F(BerichtQuellen, ValuesKeepTheServerTextUntilAsked) {
  // Each row holds one kind of cell content per column; the third and fifth rows are shorter than
  // the field list on purpose.
  TERPBerichtQuelle Q("Test",
                      {{"betrag", TkrFieldType::kftDecimal}, {"datum", TkrFieldType::kftDate}, {"text", TkrFieldType::kftText}},
                      {{"1234,50", "24.12.2026", "  mit Rand "}, {"1234.50", "24.12.2026 13:45", ""}, {"1.234,50", "morgen"},
                       {"12abc", "  ", "x"}, {" "}});
  EXPECT_EQ(Q.GetName(), "Test");
  EXPECT_EQ(Q.FieldCount(), 3);
  Q.First();
  EXPECT_EQ(Q.GetValue(0).Kind, TkrValueKind::vkDecimal);
  // Raw amounts count ten-thousandths, so 1234.50 is 12345000.
  EXPECT_EQ(Q.GetValue(0).D, TCurrency::FromRaw(12345000));
  EXPECT_EQ(Q.GetValue(1).Kind, TkrValueKind::vkDate);
  EXPECT_EQ(Q.GetValue(2).S, "  mit Rand "); // untrimmed
  // Indexes just outside the fields, -1 and 3, give null instead of reading past the row.
  EXPECT_TRUE(Q.GetValue(-1).IsNull());
  EXPECT_TRUE(Q.GetValue(3).IsNull());
  Q.Next();
  // A decimal point reads the same as the decimal comma above.
  EXPECT_EQ(Q.GetValue(0).D, TCurrency::FromRaw(12345000));
  EXPECT_EQ(Q.GetValue(1).Kind, TkrValueKind::vkDate);
  EXPECT_TRUE(Q.GetValue(2).IsNull()); // blank
  Q.Next();
  EXPECT_EQ(Q.GetValue(0).Kind, TkrValueKind::vkString); // a thousands point is no amount
  EXPECT_EQ(Q.GetValue(0).S, "1.234,50");
  // A cell that does not fit its column type is passed on as the server's text, so nothing gets
  // lost in the report.
  EXPECT_EQ(Q.GetValue(1).S, "morgen");
  EXPECT_TRUE(Q.GetValue(2).IsNull()); // the row is shorter
  Q.Next();
  // A leading number is not enough: "12abc" must not become 12.
  EXPECT_EQ(Q.GetValue(0).S, "12abc");
  EXPECT_TRUE(Q.GetValue(1).IsNull());
  Q.Next();
  EXPECT_TRUE(Q.GetValue(0).IsNull());
  Q.Next();
  EXPECT_TRUE(Q.Eof());
  // Past the last row each value is null, so reading at the end is allowed.
  EXPECT_TRUE(Q.GetValue(0).IsNull());
  TERPBerichtQuelle Leer("Leer", {{"a", TkrFieldType::kftText}}, {});
  EXPECT_TRUE(Leer.Eof());
}

TEST_F(BerichtQuellen, PositionsFollowTheirParents) {
  const TERPBerichtFelder F{{"pos_text", TkrFieldType::kftText}, {"pos_number", TkrFieldType::kftText}};
  const struct {
    const char *Name;
    TERPBerichtZellen Rows;
    QStringList Order; // pos_text (or pos_number) in the expected order
  } Faelle[] = {
      {"1, 1.1, 2", {{"2", "30"}, {"1.1", "20"}, {"1", "10"}}, {"1", "1.1", "2"}},
      {"parent numbers rule", {{"2.1", "30"}, {"3", "5"}, {"2", "20"}}, {"3", "2", "2.1"}},
      {"numbers only, past six digits", {{"", "1000000"}, {"", "999999"}, {"", "7"}}, {"7", "999999", "1000000"}},
      {"orphan sub-position uses its parts", {{"1.1", "20"}, {"2", "1"}}, {"2", "1.1"}},
  };
  for (const auto &Fall : Faelle) {
    // PositionenOrdnen sorts in place, so it works on a copy of the constant case.
    TERPBerichtZellen Rows = Fall.Rows;
    PositionenOrdnen(F, Rows);
    QStringList Got;
    for (const QStringList &R : Rows)
      Got << (R[0].isEmpty() ? R[1] : R[0]);
    // The third case shows that numbers are compared by value: as text, "1000000" would come
    // before "999999".
    EXPECT_EQ(Got, Fall.Order) << Fall.Name;
  }
  QHash<QString, int64_t> Nummern{{"2", 20}, {"2.1", 30}};
  // The key is the parent's number followed by the row's own: "2" has 20, so "2.1" with 30 becomes
  // {20, 30} and lands right behind its parent.
  EXPECT_EQ(PositionenSchluessel(F, {"2.1", "30"}, Nummern), (std::vector<int64_t>{20, 30}));
  // With no parent in the map the parts of "1.1" form the key. In the orphan case above "2" has
  // number 1, and {1} sorts before {1, 1}.
  EXPECT_EQ(PositionenSchluessel(F, {"1.1", "30"}, {}), (std::vector<int64_t>{1, 1}));
}

TEST_F(BerichtQuellen, TaxSummaryRoundsHalvesToEven) {
  const struct {
    const char *Basis, *Satz, *Steuer;
  } Faelle[] = {{"0,50", "5", "0,02"}, {"1,50", "5", "0,08"}, {"100", "19", "19,00"}, {"50", "7", "3,50"},
                {"-0,50", "5", "-0,02"}, {"922337203685,4775", "19", "175244068700,24"}};
  // 0.50 at 5 % is 0.025 and becomes 0.02, while 1.50 gives 0.075 and becomes 0.08. In the last
  // case the product of the two raw amounts, about 1.75e21, exceeds 64 bits, so it catches a
  // calculation that overflows on the way.
  for (const auto &F : Faelle)
    EXPECT_EQ(BerichtBetragText(BerichtSteuerBetrag(QuellenBetrag(F.Basis), QuellenBetrag(F.Satz))), F.Steuer) << F.Basis;

  const TERPBerichtFelder Felder{{"line_type", TkrFieldType::kftText}, {"tax_percent", TkrFieldType::kftDecimal},
                                 {"total_price", TkrFieldType::kftDecimal}};
  TERPBerichtZellen Steuern;
  QString Haupt;
  // Only types "A" and "h" count here, so the two rows with 500 stay out. "19" and "19.0" are one
  // rate with base 60 + 40 = 100, and the 16 % rows cancel to 0 and vanish.
  BerichtSteuernBerechnen(Felder, {{"A", "19", "60"}, {"h", "7,00", "50.00"}, {"A", "19.0", "40"}, {"T", "7", "500"},
                                   {"", "7", "500"}, {"A", "16", "10"}, {"A", "16", "-10"}},
                          Steuern, Haupt);
  EXPECT_EQ(Steuern, (TERPBerichtZellen{{"19,00", "100,00", "19,00"}, {"7,00", "50,00", "3,50"}}));
  // The main rate is the one with the largest base, here 100 against 50.
  EXPECT_EQ(Haupt, "19,00");
  BerichtSteuernBerechnen(Felder, {{"A", "7", "50"}, {"A", "19", "50"}}, Steuern, Haupt);
  EXPECT_EQ(Haupt, "7,00"); // the first on a tie
  BerichtSteuernBerechnen(Felder, {{"X", "7", "50"}}, Steuern, Haupt);
  // Both outputs still held the previous result, so this also checks that they are cleared.
  EXPECT_TRUE(Steuern.isEmpty());
  EXPECT_TRUE(Haupt.isEmpty());
}

TEST_F(BerichtQuellen, HandlerMailAddress) {
  const struct {
    const char *Name, *Erwartet;
  } Faelle[] = {{"Anna Berg", "anna.berg@firma.de"},
                {"Jörg Müller-Weiß", "joerg.mueller-weiss@firma.de"},
                {"ÄÖÜ  Öz", "aeoeue.oez@firma.de"},
                {"Dr. Berg", "vertrieb@firma.de"},
                {"Agent 7", "vertrieb@firma.de"},
                {"   ", "vertrieb@firma.de"}};
  // Words are lowered and joined by a dot, umlauts and ß are spelled out, a hyphen stays and a
  // double blank separates once. A name with a dot or digit, or a blank one, gives the general
  // address.
  for (const auto &F : Faelle)
    EXPECT_EQ(BerichtBearbeiterMail(QString::fromUtf8(F.Name), "vertrieb@firma.de", "firma.de"), F.Erwartet) << F.Name;
  // Nothing configured: no address is invented.
  EXPECT_EQ(BerichtBearbeiterMail("Anna Berg", "", ""), "");
  EXPECT_EQ(BerichtBearbeiterMail("", "", "firma.de"), "");
}

TEST_F(BerichtQuellen, DocumentLoadsAsThreeSources) {
  TBerichteTestDaten D;
  D.Mandant = {{"vertrieb_email", "vertrieb@firma.de"}, {"mitarbeiter_maildomain", "firma.de"}};
  // Three headers for three ways to the tax rate: b1 has line items, b2 has none but a net amount,
  // and b3 has a net of 0. b1 carries its handler in "our_reference" before the bar, b2 in
  // "employee".
  D.Tabellen["belege"] = {
      {"b1", 1, BerichteTestZeile("belege", {{"net", "150,00"}, {"tax", "22,50"}, {"our_reference", " Anna Berg | AB/7 "},
                                             {"language", " en "}, {"name", "Kunde GmbH"}})},
      {"b2", 1, BerichteTestZeile("belege", {{"net", "200"}, {"tax", "38"}, {"employee", "Jörg Weiß"}, {"name", " "},
                                             {"address_number", "L-9"}, {"street", "Eigene Str. 1"}})},
      {"b3", 1, BerichteTestZeile("belege", {{"net", "0"}, {"tax", "0"}})}};
  // p1 is stored first but has the higher number, so the expected order can come only from
  // sorting. p3 belongs to another document and must not show up.
  D.Tabellen["belegpositionen"] = {
      {"p1", 1, BerichteTestZeile("belegpositionen", {{"document_id", "b1"}, {"line_type", "A"}, {"tax_percent", "7"},
                                                      {"total_price", "50"}, {"pos_text", "2"}, {"pos_number", "20"}})},
      {"p2", 1, BerichteTestZeile("belegpositionen", {{"document_id", "b1"}, {"line_type", "A"}, {"tax_percent", "19"},
                                                      {"total_price", "100"}, {"pos_text", "1"}, {"pos_number", "10"}})},
      {"p3", 1, BerichteTestZeile("belegpositionen", {{"document_id", "b9"}, {"line_type", "A"}, {"tax_percent", "19"},
                                                      {"total_price", "999"}})}};
  // Found through b2's address number L-9. Its own name is blank as well, so the company has to
  // stand in.
  D.Tabellen["lieferanten"] = {
      {"l1", 1, BerichteTestZeile("lieferanten", {{"supplier_number", "L-9"}, {"name", " "}, {"company", "Liefer AG"},
                                                  {"street", "Fremde Str. 2"}, {"zip", "12345"}, {"city", "Berlin"},
                                                  {"country", "DE"}, {"salutation", "Firma"}})}};

  kivReport::IkrDataSourcePtr Beleg, Pos, Steuern;
  QString Sprache;
  ASSERT_TRUE(BelegQuellenLaden(D, "b1", Beleg, Pos, Sprache, Steuern));
  EXPECT_EQ(Sprache, "en");
  EXPECT_EQ(Beleg->GetName(), "Beleg");
  // The header fields, then the letter's own (BerichtBriefErgaenzen) after them.
  int N = 0;
  while (N < Beleg->FieldCount() && Beleg->GetField(N).Name != "zeichen")
    ++N;
  ++N;
  ASSERT_GE(N, 4);
  // If "zeichen" were absent, N would end one past the field count and stop here, before any value
  // is read with it.
  ASSERT_LT(N, Beleg->FieldCount());
  EXPECT_EQ(Beleg->GetField(N).Name, "firma");
  EXPECT_EQ(Beleg->GetField(N - 4).Name, "steuer_prozent");
  EXPECT_EQ(Beleg->GetField(N - 1).Name, "zeichen");
  Beleg->First();
  // The header's own figures would give 22.50 / 150 × 100 = 15, so 19 proves that the line items
  // take precedence.
  EXPECT_EQ(Beleg->GetValue(N - 4).D, TCurrency(19)); // the main rate
  EXPECT_EQ(Beleg->GetValue(N - 3).S, "Anna Berg");
  EXPECT_EQ(Beleg->GetValue(N - 2).S, "anna.berg@firma.de");
  EXPECT_EQ(Beleg->GetValue(N - 1).S, "AB/7");
  Pos->First();
  int PosText = -1;
  for (int I = 0; I < Pos->FieldCount(); ++I)
    if (Pos->GetField(I).Name == "pos_text")
      PosText = I;
  ASSERT_GE(PosText, 0);
  EXPECT_EQ(Pos->GetValue(PosText).S, "1");
  Pos->Next();
  EXPECT_EQ(Pos->GetValue(PosText).S, "2");
  Pos->Next();
  EXPECT_TRUE(Pos->Eof());
  Steuern->First();
  EXPECT_EQ(Steuern->GetValue(0).D, TCurrency(19));
  EXPECT_EQ(Steuern->GetValue(2).D, TCurrency(19));
  Steuern->Next();
  // 50 at 7 % is 3.50, raw 35000.
  EXPECT_EQ(Steuern->GetValue(2).D, TCurrency::FromRaw(35000));

  // Supplier completion and the fallback rate tax / net × 100; the handler from "employee".
  ASSERT_TRUE(BelegQuellenLaden(D, "b2", Beleg, Pos, Sprache, Steuern));
  // Captures Beleg by reference and so reads whichever document was loaded last. The marker text
  // tells a missing field from an empty one.
  auto Wert = [&](const QString &AFeld) {
    Beleg->First();
    for (int I = 0; I < Beleg->FieldCount(); ++I)
      if (Beleg->GetField(I).Name == AFeld)
        return Beleg->GetValue(I).AsText();
    return QStringLiteral("<fehlt>");
  };
  EXPECT_EQ(Wert("name"), "Liefer AG");
  // Only blank cells are completed, so the document's own street wins over the supplier's.
  EXPECT_EQ(Wert("street"), "Eigene Str. 1");
  EXPECT_EQ(Wert("city"), "Berlin");
  EXPECT_EQ(Wert("salutation"), "Firma");
  EXPECT_EQ(Wert("bearbeiter"), QString::fromUtf8("Jörg Weiß"));
  EXPECT_EQ(Wert("bearbeiter_mail"), "joerg.weiss@firma.de");
  Beleg->First();
  Beleg->First();
  // N still fits because b2 has the same fields as b1. With no line items the rate is 38 / 200 ×
  // 100 = 19.
  EXPECT_EQ(Beleg->GetValue(N - 4).D, TCurrency(19));
  EXPECT_TRUE(Pos->Eof());

  ASSERT_TRUE(BelegQuellenLaden(D, "b3", Beleg, Pos, Sprache, Steuern));
  Beleg->First();
  int Satz = 0;
  while (Satz < Beleg->FieldCount() && Beleg->GetField(Satz).Name != "steuer_prozent")
    ++Satz;
  ASSERT_LT(Satz, Beleg->FieldCount());
  EXPECT_EQ(Beleg->GetValue(Satz).Kind, TkrValueKind::vkDecimal); // "0,00" when net is 0
  EXPECT_EQ(Beleg->GetValue(Satz).D, TCurrency());

  // A missing document: false, empty line items and taxes still there.
  EXPECT_FALSE(BelegQuellenLaden(D, "fehlt", Beleg, Pos, Sprache, Steuern));
  // Beleg still pointed at b3, so null shows that a failed load resets it.
  EXPECT_EQ(Beleg, nullptr);
  ASSERT_NE(Pos, nullptr);
  EXPECT_TRUE(Pos->Eof());
  EXPECT_TRUE(Steuern->Eof());
}
