// Document types and transfer rules: the type table and its lookups, the default lists and the
// default rule of a pair as the server receives it, and the reading conventions of answers.
#include <gtest/gtest.h>

#include "core/uERPBelegfluss.h"

#include <QLocale>

#include <nlohmann/json.hpp>

namespace {

// Pins the table of document types and its two lookups: the name lookup, which falls back to its
// input, and the record lookup, which reports through its return value and an out parameter.
TEST(Belegarten, TabelleUndSuche)
{
  // The codes are joined in table order, so one comparison catches a missing, added or moved
  // entry; a new type has to change both the 17 and the string.
  std::vector<TERPBelegartInfo> l;
  ERPBelegarten(l);
  ASSERT_EQ(l.size(), 17u);
  QString codes;
  for (const TERPBelegartInfo &i : l)
    codes += i.Code;
  EXPECT_EQ(codes, QStringLiteral("ZAUFPLRGNBSEJVWMI"));
  // Lookups trim blanks and ignore case, so "r" and " R " both find the entry of "R".
  for (const QString &c : {QStringLiteral("r"), QStringLiteral(" R "), QStringLiteral("R")})
    EXPECT_EQ(ERPBelegartName(c), QStringLiteral("Rechnung")) << c.toStdString();
  // The record is filled beforehand so that the failed lookup of "X" must visibly reset it;
  // otherwise a caller reusing one record would keep the values of an earlier hit.
  TERPBelegartInfo i;
  i.Code = QStringLiteral("alt");
  i.Erloes = 5;
  EXPECT_FALSE(ERPBelegartFinden(QStringLiteral("X"), i));
  EXPECT_TRUE(i.Code.isEmpty() && i.Name.isEmpty() && i.Erloes == 0);
  EXPECT_EQ(ERPBelegartName(QStringLiteral("X")), QStringLiteral("X"));
  EXPECT_EQ(ERPBelegartName(QString()), QString());
  // These four types end a chain: they are found, but have no follow-up types. QString compares
  // null and empty as equal, so either form passes.
  for (const char *c : {"G", "J", "M", "I"}) {
    ASSERT_TRUE(ERPBelegartFinden(QLatin1String(c), i));
    EXPECT_EQ(i.Folgebelege, QString()) << c;
  }
  // Erloes and Lager are signs. G has -1 and 1, its counterpart J on the incoming side has 1 and
  // -1, and types that leave a value untouched have 0, such as F in both.
  struct {
    const char *Code, *Kreis, *Richtung, *Folge;
    int Erloes, Lager;
  } const faelle[] = {{"E", "eingangsrechnung", "eingang", "J", -1, 0}, {"J", "lieferantengutschrift", "eingang", "", 1, -1},
                      {"G", "gutschrift", "ausgang", "", -1, 1},       {"M", "lagerung", "intern", "", 0, 1},
                      {"F", "auftrag", "ausgang", "P,L,R,B", 0, 0},    {"L", "lieferschein", "ausgang", "R", 0, -1}};
  for (const auto &f : faelle) {
    ASSERT_TRUE(ERPBelegartFinden(QLatin1String(f.Code), i));
    EXPECT_EQ(i.Kreis, QLatin1String(f.Kreis));
    EXPECT_EQ(i.Kreis, BelegArtSchluessel(QLatin1String(f.Code))); // one table
    EXPECT_EQ(i.Richtung, QLatin1String(f.Richtung));
    EXPECT_EQ(i.Folgebelege, QLatin1String(f.Folge));
    EXPECT_EQ(i.Erloes, f.Erloes) << f.Code;
    EXPECT_EQ(i.Lager, f.Lager) << f.Code;
  }
}

// Counts whole entries, not substrings, so "delivery_document_number=leeren" and
// "delivery_document_number=quellnummer" are told apart.
int Anzahl(const QStringList &AListe, const QString &AEintrag) { return int(AListe.count(AEintrag)); }

TEST(Belegfluss, VorgabelistenInIhrenGroessen)
{
  // Header: 2 + 66 + 2 + 27 (+1 for L->R, +1 for credit notes) + 12; positions 61 + 10 + 10 + 2.
  EXPECT_EQ(ERPKopfVorgabeFelder(QStringLiteral("A"), QStringLiteral("F")).size(), 109);
  EXPECT_EQ(ERPKopfVorgabeFelder(QStringLiteral("L"), QStringLiteral("R")).size(), 110);
  EXPECT_EQ(ERPKopfVorgabeFelder(QStringLiteral("R"), QStringLiteral("G")).size(), 110);
  const QStringList pos = ERPPositionsVorgabeFelder(QStringLiteral("A"), QStringLiteral("F"));
  EXPECT_EQ(pos.size(), 83);
  EXPECT_EQ(pos.first(), QStringLiteral("pos_text=kopieren"));
  EXPECT_TRUE(pos.contains(QStringLiteral("adress_number=kopieren")));
  // The general entry first, the specific one after it.
  EXPECT_EQ(pos.indexOf(QStringLiteral("net=leeren")) < pos.indexOf(QStringLiteral("net=summe")), true);
  EXPECT_EQ(pos.last(), QStringLiteral("net=summe"));
  // Lower-case codes must select the same pair-specific entries as "L" and "R". The extra entry
  // for this pair is added to the general one, not put in its place, so the field appears once
  // with each kind.
  const QStringList kopf = ERPKopfVorgabeFelder(QStringLiteral("l"), QStringLiteral("r"));
  EXPECT_EQ(kopf.mid(0, 2), QStringList({"document_date=heute", "orig_number=quellnummer"}));
  EXPECT_EQ(Anzahl(kopf, QStringLiteral("delivery_document_number=leeren")), 1);
  EXPECT_EQ(Anzahl(kopf, QStringLiteral("delivery_document_number=quellnummer")), 1);
  EXPECT_EQ(kopf.last(), QStringLiteral("foreign_currency_gross=summe"));
  EXPECT_EQ(ERPKopfRegelArten().size(), 8);
  EXPECT_EQ(ERPPositionsRegelArten().at(3), QStringLiteral("menge=Übernommene Menge"));
}

// The exact text the server receives for a pair, built independently of the lists' code.
std::string Golden(const char *AQuelle, const char *AZiel)
{
  using oj = nlohmann::ordered_json;
  // The field lists come from the same functions the rule uses, so this text checks the JSON
  // frame, the key order and the order of the fields; the contents of the lists are pinned by the
  // other checks.
  const QStringList kopf = ERPKopfVorgabeFelder(QLatin1String(AQuelle), QLatin1String(AZiel));
  const QStringList pos = ERPPositionsVorgabeFelder(QLatin1String(AQuelle), QLatin1String(AZiel));
  // The codes go into the text exactly as passed: for "l" and "r" they stay in lower case, and
  // only the decisions below use upper-case copies.
  std::string s = std::string("{\"quelle\":\"") + AQuelle + "\",\"ziel\":\"" + AZiel + "\",\"kopf\":[";
  for (int i = 0; i < kopf.size(); ++i) {
    // An entry "net=summe" splits into field "net" and kind "summe".
    const QStringList t = kopf[i].split(QLatin1Char('='));
    s += (i ? "," : "") + std::string("{\"feld\":\"") + t[0].toStdString() + "\",\"art\":\"" + t[1].toStdString() + "\"}";
  }
  // Credit note targets G and J take full quantities, other targets the open ones. The predecessor
  // is closed unless its type is one of A, Z, N, R or E: F to L gives "offen" and true, R to G
  // gives "voll" and false.
  const std::string ziel = QString::fromLatin1(AZiel).toUpper().toStdString();
  const std::string quelle = QString::fromLatin1(AQuelle).toUpper().toStdString();
  const bool voll = ziel == "G" || ziel == "J";
  const bool erledigen = std::string("AZNRE").find(quelle) == std::string::npos;
  s += std::string("],\"positionen\":{\"uebernehmen\":true,\"mengenmodus\":\"") + (voll ? "voll" : "offen") +
       "\",\"zeilentypen\":\"A,H,G,K,T,Z,E\",\"bezugszeile\":true,\"preise\":\"quelle\",\"felder\":[";
  for (int i = 0; i < pos.size(); ++i) {
    const QStringList t = pos[i].split(QLatin1Char('='));
    s += (i ? "," : "") + std::string("{\"feld\":\"") + t[0].toStdString() + "\",\"art\":\"" + t[1].toStdString() + "\"}";
  }
  s += std::string("]},\"optionen\":{\"vorgaenger_erledigen\":") + (erledigen ? "true" : "false") +
       ",\"texte\":true,\"nachfragen\":true,\"datum\":\"heute\",\"status_ziel\":\"\",\"zielbeleg_oeffnen\":true},\"skript\":\"\"}";
  (void)oj();
  return s;
}

TEST(Belegfluss, StandardRegelGolden)
{
  // Only the first pair names its type; the others are converted to it. Comparing as std::string
  // lets a failure print readable text.
  for (const auto &[q, z] : {std::pair{"L", "R"}, {"R", "G"}, {"A", "F"}, {"F", "L"}, {"l", "r"}})
    EXPECT_EQ(ERPStandardRegel(QLatin1String(q), QLatin1String(z)).toStdString(), Golden(q, z)) << q << "->" << z;
  // Spot checks that do not rely on the lists above.
  const QString lr = ERPStandardRegel(QStringLiteral("L"), QStringLiteral("R"));
  // The general "leeren" entry and the L to R entry both reach the text, hence 2; A to F has only
  // the general one, hence 1.
  EXPECT_EQ(lr.count(QStringLiteral("\"feld\":\"delivery_document_number\"")), 2);
  EXPECT_EQ(ERPStandardRegel(QStringLiteral("A"), QStringLiteral("F")).count(QStringLiteral("\"feld\":\"delivery_document_number\"")), 1);
  const QString rg = ERPStandardRegel(QStringLiteral("R"), QStringLiteral("G"));
  EXPECT_TRUE(rg.contains(QStringLiteral("\"mengenmodus\":\"voll\"")));
  EXPECT_TRUE(rg.contains(QStringLiteral("\"vorgaenger_erledigen\":false")));
  EXPECT_EQ(rg.count(QStringLiteral("\"feld\":\"your_reference\"")), 2);
  const QString fl = ERPStandardRegel(QStringLiteral("F"), QStringLiteral("L"));
  EXPECT_TRUE(fl.contains(QStringLiteral("\"mengenmodus\":\"offen\"")) && fl.contains(QStringLiteral("\"vorgaenger_erledigen\":true")));
  // One hit is orig_number, the other delivery_document_number. Without case folding of the pair
  // the second would be missing.
  EXPECT_EQ(ERPStandardRegel(QStringLiteral("l"), QStringLiteral("r")).count(QStringLiteral("quellnummer")), 2);
}

TEST(Belegfluss, TexteReinAscii)
{
  TJson r = ERPStandardRegelJson(QStringLiteral("A"), QStringLiteral("F"));
  r["name"] = QStringToUtf8(QStringLiteral("Übernahme für \x01 €"));
  const QString t = ERPBelegJsonText(r);
  EXPECT_TRUE(t.contains(QStringLiteral("\\u00DCbernahme f\\u00FCr \\u0001 \\u20AC")));
  for (const QChar c : t)
    EXPECT_TRUE(c.unicode() >= 32 && c.unicode() < 128);
}

TEST(Belegfluss, Lesekonventionen)
{
  // One answer holds each kind of value the readers must cope with, including a number too long
  // for 64 bits and a "1" given as text.
  const auto j = TERPJsonLesen::Lesen(QStringLiteral(
      R"({"a":"Ja","b":"yes","c":true,"d":false,"n":null,"z":2.50,"g":123456789012345678901234,"o":{"x":1},"l":[1],"t":"1"})"));
  ASSERT_TRUE(j);
  const TJson &w = j->Wurzel();
  // Where a value is readable, the default is its opposite, so a pass proves the value was read. A
  // missing or null field keeps the default.
  struct {
    const char *Name;
    bool Vorgabe, Erwartet;
  } const boole[] = {{"a", false, true}, {"b", true, false}, {"c", false, true}, {"d", true, false},
                     {"fehlt", true, true}, {"fehlt", false, false}, {"n", true, true}, {"t", false, true}};
  for (const auto &b : boole)
    EXPECT_EQ(TERPJsonLesen::Bool(w, b.Name, b.Vorgabe), b.Erwartet) << b.Name;
  // Numbers keep their written digits: through a double, 2.50 would lose its zero and the 24-digit
  // number its last digits.
  EXPECT_EQ(TERPJsonLesen::Text(w, "z"), QStringLiteral("2.50")); // as written
  EXPECT_EQ(TERPJsonLesen::Text(w, "g"), QStringLiteral("123456789012345678901234"));
  EXPECT_EQ(TERPJsonLesen::Text(w, "c"), QStringLiteral("1"));
  EXPECT_EQ(TERPJsonLesen::Text(w, "n", QStringLiteral("v")), QStringLiteral("v"));
  EXPECT_EQ(TERPJsonLesen::Text(w, "o"), QStringLiteral("{\"x\":1}"));
  // A member of the wrong kind gives a null pointer, so callers must test the result before using
  // it.
  EXPECT_NE(TERPJsonLesen::Objekt(w, "o"), nullptr);
  EXPECT_EQ(TERPJsonLesen::Objekt(w, "l"), nullptr);
  EXPECT_NE(TERPJsonLesen::Array(w, "l"), nullptr);
  EXPECT_EQ(TERPJsonLesen::Array(w, "a"), nullptr);
  // Comma and point both work as decimal sign and outer blanks are ignored. Unreadable text gives
  // 0, and so does 1e400, which exceeds the range of a double.
  struct {
    const char *Text;
    double Wert;
  } const zahlen[] = {{"1,5", 1.5}, {"1.5", 1.5}, {" 2,25 ", 2.25}, {"abc", 0}, {"", 0}, {"-3", -3}, {"1e400", 0}};
  for (const auto &z : zahlen)
    EXPECT_DOUBLE_EQ(TERPJsonLesen::Zahl(QLatin1String(z.Text)), z.Wert) << z.Text;
  // Empty input, unclosed or cut-off input, a trailing comma and text after a complete value are
  // all refused; the last shows that the whole input must be consumed.
  for (const char *kaputt : {"", "{", "[1,]", "{\"a\":1} x", "nul"})
    EXPECT_FALSE(TERPJsonLesen::Lesen(QLatin1String(kaputt))) << kaputt;
  // The brackets balance, so this is well-formed JSON; it is refused for its depth of 100 alone.
  EXPECT_FALSE(TERPJsonLesen::Lesen(QString(100, QLatin1Char('[')) + QString(100, QLatin1Char(']'))));

  // The default locale is shared by the whole process. The old one is kept here and set again
  // after the display checks, so later tests do not inherit the German format.
  const QLocale alt;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // Plain numbers are rounded to at most two decimals, without trailing zeros or a thousands
  // separator: 1234.567 becomes "1234,57" and 3 stays "3".
  EXPECT_EQ(TERPJsonLesen::ZahlAnzeige(2.5), QStringLiteral("2,5"));
  EXPECT_EQ(TERPJsonLesen::ZahlAnzeige(1234.567), QStringLiteral("1234,57"));
  EXPECT_EQ(TERPJsonLesen::ZahlAnzeige(3), QStringLiteral("3"));
  // Money keeps both decimals: a price of 6.4 is "6,40", never "6,4".
  for (const auto &[wert, text] : {std::pair{6.4, "6,40"}, {3.0, "3,00"}, {1234.567, "1234,57"}, {-0.001, "0,00"}, {-2.5, "-2,50"}})
    EXPECT_EQ(TERPJsonLesen::BetragAnzeige(wert), QString::fromUtf8(text)) << wert;
  QLocale::setDefault(alt);
  // An ISO date is turned into day, month and year; text that is no date is shown unchanged
  // instead of being dropped.
  EXPECT_EQ(TERPJsonLesen::DatumAnzeige(QStringLiteral("2026-03-01")), QStringLiteral("01.03.2026"));
  EXPECT_EQ(TERPJsonLesen::DatumAnzeige(QStringLiteral("gestern")), QStringLiteral("gestern"));
}

} // namespace
