// The VAT-id service of the stand-in server: normalisation, the register file and its line
// errors, the answers of Pruefen from the register, the tenant's own number for qualified
// confirmations, the check history per tenant, module and record, and the rights.
#include <gtest/gtest.h>

#include "kivServer.Datenbank.h"
#include "kivServer.Start.h"
#include "kivServer.UStId.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include <QFile>

#include <nlohmann/json.hpp>

using namespace kivServer;
using namespace kivServerTest;
using json = nlohmann::json;

namespace {

// Each pair holds the raw input and the form the service works with. Blanks, tabs, line breaks,
// dots and hyphens vanish, ASCII letters become upper case, and a leading GR becomes EL, so
// "Gr-12" ends as "EL12". In "xgr1" the letters gr are not at the start and stay. Other characters
// such as the slash or é pass through unchanged, which leaves their rejection to later steps.
TEST(ServerUStId, Normalisierung)
{
  const std::pair<const char *, const char *> faelle[] = {
      {" de 123.456-788 ", "DE123456788"}, {"gr123456789", "EL123456789"}, {"Gr-12", "EL12"},
      {"xgr1", "XGR1"},                     {"at\tu 1358\n5627", "ATU13585627"}, {"fr/12", "FR/12"},
      {"", ""},                             {"éé", "éé"},
  };
  for (const auto &[ein, aus] : faelle)
    EXPECT_EQ(UStIdServerNormalisieren(QString::fromUtf8(ein)), QString::fromUtf8(aus)) << ein;
  EXPECT_TRUE(UStIdLandGeprueft(QStringLiteral("DE")));
  EXPECT_TRUE(UStIdLandGeprueft(QStringLiteral("EL")));
  EXPECT_TRUE(UStIdLandGeprueft(QStringLiteral("XI")));
  // The country check expects the normalised prefix: lower case "de" fails, and so does "GR",
  // because normalisation has already turned it into "EL". The single letter and the empty string
  // cover input too short to hold a prefix.
  for (const char *nein : {"GR", "CH", "GB", "NO", "de", "D", ""})
    EXPECT_FALSE(UStIdLandGeprueft(QLatin1String(nein))) << nein;
}

TEST(ServerUStId, VerzeichnisDateiWirdGanzGeprueft)
{
  // One text mixes the tolerated variations: a byte order mark, a header line, CRLF and LF
  // endings, an empty line, a quoted field containing the separator, doubled quotes for a literal
  // one, and 1/ja/nein as flags. Name and address may be empty, as in the Austrian row.
  const QVector<TUStIdEintrag> e = UStIdVerzeichnisLesen(
      QStringLiteral("\uFEFFustid;name;adresse;gueltig\r\n"
                     "de 123 456 788;Muster GmbH;\"Weg 1; 12345 Ort\";1\r\n"
                     "\r\n"
                     "GR123456789;\"Alpha \"\"AE\"\"\";Athen;ja\n"
                     "ATU13585627;;;nein\n"));
  // Header and empty line yield no entry, so five lines give three. The fatal assertion stops the
  // test before the indexing below could run past the end.
  ASSERT_EQ(e.size(), 3);
  EXPECT_EQ(e[0].UStId, u"DE123456788");
  EXPECT_EQ(e[0].Adresse, u"Weg 1; 12345 Ort");
  EXPECT_TRUE(e[0].Gueltig);
  EXPECT_EQ(e[1].UStId, u"EL123456789");
  EXPECT_EQ(e[1].Name, u"Alpha \"AE\"");
  EXPECT_FALSE(e[2].Gueltig);

  struct Fall {
    const char *Text;
    // Only a fragment of the expected message, so the rest of the wording may change without
    // breaking the test.
    const char *Meldung;
  } faelle[] = {
      {"DE1;a;b;1\nDE2;a;b\n", "Zeile 2: 3 Felder statt 4"},
      {"DE1;a;b;1\n\nDE2;a;b;1;x\n", "Zeile 3: 5 Felder statt 4"},
      {"DE1;a;b;vielleicht\n", "Zeile 1: \"gueltig\" muss"},
      {"DE1;a;b;1\nde-1;c;d;0\n", "Zeile 2: Die USt-IdNr. DE1 steht schon"},
      {"D12;a;b;1\n", "Zeile 1: Die USt-IdNr. \"D12\" beginnt nicht"},
      {"DE1';a;b;1\n", "Zeile 1: Die USt-IdNr. \"DE1'\""},
      {"DE1;\"a;b;1\n", "Zeile 1: Anführungszeichen"},
      {"DE1;\"a\"x;b;1\n", "Zeile 1: Anführungszeichen"},
      {"DE1;a;b;1\nustid;name;adresse;gueltig\n", "Zeile 2: \"gueltig\" muss"}, // a header only as the first line
      {"DE;a;b;1\n", "Zeile 1: Die USt-IdNr. muss 3 bis 32"},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Text);
    try {
      // Reaching the next line means that no exception came, which is the failure here. A plain
      // EXPECT_THROW would not give access to the message text.
      UStIdVerzeichnisLesen(QString::fromUtf8(f.Text));
      ADD_FAILURE() << "nicht abgewiesen";
    } catch (const Exception &x) {
      EXPECT_TRUE(x.Message().contains(QString::fromUtf8(f.Meldung))) << x.Message().toStdString();
    }
  }
  // Empty text is a valid, empty register and not an error.
  EXPECT_TRUE(UStIdVerzeichnisLesen(QString()).isEmpty());
}

// The file name may follow as its own argument or after an equals sign, where blanks belong to the
// value. Leaving the option out gives an empty path, while naming it without a value throws.
TEST(ServerUStId, KommandozeilenOption)
{
  const QString d = QStringLiteral("--daten");
  EXPECT_EQ(OptionenLesen({d, QStringLiteral("D"), QStringLiteral("--ustid-verzeichnis"), QStringLiteral("v.csv")}).UStIdVerzeichnis,
            u"v.csv");
  EXPECT_EQ(OptionenLesen({d, QStringLiteral("D"), QStringLiteral("--ustid-verzeichnis=a b.csv")}).UStIdVerzeichnis, u"a b.csv");
  EXPECT_TRUE(OptionenLesen({d, QStringLiteral("D")}).UStIdVerzeichnis.isEmpty());
  EXPECT_THROW(OptionenLesen({d, QStringLiteral("D"), QStringLiteral("--ustid-verzeichnis")}), Exception);
  EXPECT_TRUE(Hilfetext().contains(QStringLiteral("--ustid-verzeichnis DATEI")));
}

// Fixture for the tests that go through the service calls. Session "a" is logged in as admin
// before each test; further sessions are opened by the tests that need them.
class ServerUStIdDienst : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test works with a session
    // that was never opened.
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  }
  // Writes the bytes to a file and loads it through the same function the tests call directly,
  // checking the number of entries it returns. The header does not count.
  void VerzeichnisLaden(const QByteArray &AInhalt, int AErwartet)
  {
    const QString pfad = FOrdner.path() + QStringLiteral("/verzeichnis.csv");
    QFile f(pfad);
    // This leaves only the helper, not the calling test, which would then run on with the old
    // register and report follow-up failures.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AInhalt);
    // Closing flushes the buffered data; without it the loader could read an empty or partial
    // file.
    f.close();
    EXPECT_EQ(UStIdVerzeichnisLaden(*FDb, pfad), AErwartet);
  }
  // Runs a check as the session AClient and returns the parsed JSON answer. Only for calls
  // expected to succeed; refused ones go through Fehler, which yields the error class name. The
  // defaults address record k1 of module kunden, so repeated calls build up one history.
  json Pruefen(const QString &AClient, const QString &AUStId, const QString &AModul = QStringLiteral("kunden"),
               const QString &AId = QStringLiteral("k1"))
  {
    return json::parse(Text(AClient, "UStIdService", "Pruefen", {S("AModul", AModul), S("AId", AId), S("AUStId", AUStId)})
                           .toStdString());
  }
  json Verlauf(const QString &AClient, const QString &AModul = QStringLiteral("kunden"), const QString &AId = QStringLiteral("k1"))
  {
    return json::parse(Text(AClient, "UStIdService", "Verlauf", {S("AModul", AModul), S("AId", AId)}).toStdString());
  }
  // Counts the check rows of all tenants together, since the query has no tenant condition.
  int Zeilen() { return FDb->Wert(QStringLiteral("SELECT count(*) FROM ustidpruefungen")).value().toInt(); }
  // Writes the number straight into the tenant row without normalising it, so that the service
  // itself has to cope with blanks in the stored value.
  void EigeneUStId(const QString &AUStId)
  {
    FDb->Exec(QStringLiteral("UPDATE mandant SET vat_id = ? WHERE id = ?"), {AUStId, FInit.MandantId});
  }
};

// Three valid and two invalid entries. DE811907980 and FR40303265045 also serve as the tenant's
// own number, once valid and once not.
const QByteArray kVerzeichnis = "ustid;name;adresse;gueltig\n"
                                "DE123456788;Muster GmbH;Weg 1, 12345 Ort;1\n"
                                "EL123456789;Alpha AE;Athen;1\n"
                                "ATU13585627;Alt GmbH;Wien;0\n"
                                "DE811907980;Eigene AG;Hauptstr. 1;1\n"
                                "FR40303265045;Ungueltige SA;Paris;0\n";

TEST_F(ServerUStIdDienst, AntwortenAusDemVerzeichnis)
{
  // Without a register the portal counts as unreachable, never as "valid".
  json a = Pruefen(QStringLiteral("a"), QStringLiteral("DE123456788"));
  EXPECT_EQ(a["ergebnis"], "fehler");
  EXPECT_EQ(a["meldung"], "Das EU-Portal (VIES) ist nicht erreichbar.");
  EXPECT_EQ(a["gueltig"], false);

  VerzeichnisLaden(kVerzeichnis, 5);
  // Inputs are given as a user might type them. An unsupported or missing country gives "fehler",
  // whereas a supported one that is absent from the register or marked 0 gives "ungueltig".
  struct Fall {
    const char *Eingabe;
    const char *Ergebnis;
    const char *Name;
    const char *Meldung;
  } faelle[] = {
      {"de 123.456-788", "gueltig", "Muster GmbH", ""},
      {"GR 123 456 789", "gueltig", "Alpha AE", ""},
      {"el123456789", "gueltig", "Alpha AE", ""},
      {"ATU13585627", "ungueltig", "", ""},           // in the register, no longer valid
      {"DE999999999", "ungueltig", "", ""},           // not in the register
      {"CHE123456789", "fehler", "", "Für dieses Land bietet das EU-Portal keine Prüfung an."},
      {"GB123456789", "fehler", "", "Für dieses Land bietet das EU-Portal keine Prüfung an."},
      {"", "fehler", "", "Für dieses Land bietet das EU-Portal keine Prüfung an."},
      {"12345", "fehler", "", "Für dieses Land bietet das EU-Portal keine Prüfung an."},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Eingabe);
    a = Pruefen(QStringLiteral("a"), QString::fromUtf8(f.Eingabe));
    EXPECT_EQ(a["ergebnis"], f.Ergebnis);
    EXPECT_EQ(a["gueltig"], std::string(f.Ergebnis) == "gueltig");
    // An invalid number returns no name even if the register has one: the ATU row holds "Alt
    // GmbH", yet the answer stays empty.
    EXPECT_EQ(a["name"], f.Name);
    EXPECT_EQ(a["meldung"], f.Meldung);
    // The tenant has no number of its own: a simple confirmation without reference.
    EXPECT_EQ(a["anfrager"], false);
    EXPECT_EQ(a["referenz"], "");
    // The service takes its time from the fixture's clock FJetzt, which makes an exact comparison
    // possible.
    EXPECT_EQ(a["geprueft_am"], QDateTime::fromMSecsSinceEpoch(FJetzt).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toStdString());
  }
  EXPECT_EQ(Pruefen(QStringLiteral("a"), QStringLiteral("DE123456788"))["adresse"], "Weg 1, 12345 Ort");
  // Every answer is a row of the tenant's check table, the unreachable one included.
  EXPECT_EQ(Zeilen(), int(std::size(faelle)) + 2);

  // Too long a number and an unknown module are refused before anything is written.
  EXPECT_EQ(Fehler(QStringLiteral("a"), "UStIdService", "Pruefen",
                   {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("k1")), S("AUStId", QString(33, QLatin1Char('1')))})
                .first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(Fehler(QStringLiteral("a"), "UStIdService", "Pruefen",
                   {S("AModul", QStringLiteral("gibtsnicht")), S("AId", QStringLiteral("k1")), S("AUStId", QStringLiteral("DE1"))})
                .first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  // 32 characters are the longest input accepted. It is answered with "fehler" for lack of a
  // country and stored, so the count rises by one, to 12; the two refused calls added nothing.
  EXPECT_EQ(Pruefen(QStringLiteral("a"), QString(32, QLatin1Char('1')))["ergebnis"], "fehler");
  EXPECT_EQ(Zeilen(), int(std::size(faelle)) + 3);
}

TEST_F(ServerUStIdDienst, QualifizierteBestaetigungNurMitGueltigerEigenerNummer)
{
  VerzeichnisLaden(kVerzeichnis, 5);
  // Own numbers in turn: none, valid but stored with blanks, in the register but invalid, and not
  // in the register. Only the second makes the confirmation a qualified one.
  struct Fall {
    const char *Eigene;
    bool Anfrager;
  } faelle[] = {{"", false}, {"DE 811 907 980", true}, {"FR40303265045", false}, {"DE000000000", false}};
  for (const Fall &f : faelle) {
    SCOPED_TRACE(f.Eigene);
    // The change takes effect at the next check without a new login.
    EigeneUStId(QString::fromUtf8(f.Eigene));
    const json g = Pruefen(QStringLiteral("a"), QStringLiteral("DE123456788"));
    // Whether the confirmation is qualified depends on the tenant's own number alone, so an
    // invalid number asked about gets a reference too.
    const json u = Pruefen(QStringLiteral("a"), QStringLiteral("DE999999999"));
    EXPECT_EQ(g["anfrager"], f.Anfrager);
    EXPECT_EQ(u["anfrager"], f.Anfrager);
    if (f.Anfrager) {
      const std::string r1 = g["referenz"], r2 = u["referenz"];
      EXPECT_EQ(r1.size(), 20u);
      // Searching backwards from position 0 can only match at the start, so this tests for a
      // prefix.
      EXPECT_EQ(r1.rfind("WAPI", 0), 0u);
      EXPECT_NE(r1, r2); // fresh for every answer
      // The reference from the answer must lead back to its stored row, which holds the own number
      // in normalised form, without the blanks. A missing row gives an empty string and fails the
      // comparison instead of throwing.
      EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT requester_vat_id FROM ustidpruefungen WHERE request_id = ?"),
                          {QString::fromStdString(r1)})
                    .value_or(QString()),
                QStringLiteral("DE811907980"));
    } else {
      EXPECT_EQ(g["referenz"], "");
      EXPECT_EQ(u["referenz"], "");
    }
  }
  // An error answer carries no reference even with a valid own number.
  EigeneUStId(QStringLiteral("DE811907980"));
  const json f = Pruefen(QStringLiteral("a"), QStringLiteral("CHE123456789"));
  EXPECT_EQ(f["referenz"], "");
  EXPECT_EQ(f["anfrager"], false);
}

TEST_F(ServerUStIdDienst, VerlaufNeuesteZuerstJeMandantModulUndSatz)
{
  VerzeichnisLaden(kVerzeichnis, 5);
  Pruefen(QStringLiteral("a"), QStringLiteral("DE123456788"));
  // Moves the fixture's clock on by one minute, so that the order by time is fixed without
  // waiting.
  FJetzt += 60000;
  Pruefen(QStringLiteral("a"), QStringLiteral("DE999999999"));
  Pruefen(QStringLiteral("a"), QStringLiteral("EL123456789")); // same millisecond: insert order decides
  FJetzt += 60000;
  Pruefen(QStringLiteral("a"), QStringLiteral("DE123456788"), QStringLiteral("kunden"), QStringLiteral("k2"));
  Pruefen(QStringLiteral("a"), QStringLiteral("DE123456788"), QStringLiteral("lieferanten"), QStringLiteral("k1"));

  // Only the three checks for kunden/k1 appear. The two later ones belong to k2 and to
  // lieferanten, although the latter shares the id k1.
  json v = Verlauf(QStringLiteral("a"));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0]["ustid"], "EL123456789");
  EXPECT_EQ(v[1]["ustid"], "DE999999999");
  EXPECT_EQ(v[1]["ergebnis"], "ungueltig");
  EXPECT_EQ(v[2]["ustid"], "DE123456788");
  EXPECT_EQ(v[2]["ergebnis"], "gueltig");
  EXPECT_EQ(v[2]["name"], "Muster GmbH");
  EXPECT_EQ(v[2]["geprueft_von"], "admin");
  EXPECT_EQ(Verlauf(QStringLiteral("a"), QStringLiteral("kunden"), QStringLiteral("k2")).size(), 1u);
  EXPECT_EQ(Verlauf(QStringLiteral("a"), QStringLiteral("lieferanten"), QStringLiteral("k1")).size(), 1u);
  // A record never checked gives an empty list, not an error.
  EXPECT_TRUE(Verlauf(QStringLiteral("a"), QStringLiteral("kunden"), QStringLiteral("k3")).empty());

  // A second tenant with its own user sees none of it and writes into its own rows.
  const QString t2 = NeueId();
  // The new tenant's row carries its own id as tenant_id as well, and the user created next is
  // bound to that id.
  FDb->Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, name) VALUES (?, ?, 'Zweiter')"), {t2, t2});
  BenutzerAnlegen(*FDb, QStringLiteral("zoe"), QStringLiteral("pw"), t2, {QStringLiteral("*:*")});
  ASSERT_TRUE(Anmelden(QStringLiteral("z"), QStringLiteral("zoe"), QStringLiteral("pw")));
  EXPECT_TRUE(Verlauf(QStringLiteral("z")).empty());
  // The register is shared by all tenants: the second one gets a valid answer without loading
  // anything. Only the check rows are kept apart.
  EXPECT_EQ(Pruefen(QStringLiteral("z"), QStringLiteral("DE123456788"))["ergebnis"], "gueltig");
  EXPECT_EQ(Verlauf(QStringLiteral("z")).size(), 1u);
  EXPECT_EQ(Verlauf(QStringLiteral("a")).size(), 3u);
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM ustidpruefungen WHERE tenant_id = ?"), {t2}).value(), QStringLiteral("1"));
}

TEST_F(ServerUStIdDienst, RechteBearbeitenZumPruefenAnsehenFuerDenVerlauf)
{
  VerzeichnisLaden(kVerzeichnis, 5);
  // Three users of the same tenant: one may only view kunden, one may also edit, and one has every
  // right but on another module.
  BenutzerAnlegen(*FDb, QStringLiteral("leser"), QStringLiteral("pw"), FInit.MandantId, {QStringLiteral("kunden:ansehen")});
  BenutzerAnlegen(*FDb, QStringLiteral("bearb"), QStringLiteral("pw"), FInit.MandantId,
                  {QStringLiteral("kunden:bearbeiten"), QStringLiteral("kunden:ansehen")});
  BenutzerAnlegen(*FDb, QStringLiteral("fremd"), QStringLiteral("pw"), FInit.MandantId, {QStringLiteral("artikel:*")});
  ASSERT_TRUE(Anmelden(QStringLiteral("l"), QStringLiteral("leser"), QStringLiteral("pw")));
  ASSERT_TRUE(Anmelden(QStringLiteral("b"), QStringLiteral("bearb"), QStringLiteral("pw")));
  ASSERT_TRUE(Anmelden(QStringLiteral("f"), QStringLiteral("fremd"), QStringLiteral("pw")));

  const std::vector<TParameter> p{S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("k1")),
                                  S("AUStId", QStringLiteral("DE123456788"))};
  EXPECT_EQ(Fehler(QStringLiteral("l"), "UStIdService", "Pruefen", p).first, QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(Fehler(QStringLiteral("f"), "UStIdService", "Pruefen", p).first, QStringLiteral("EERPKeineBerechtigung"));
  // The rights are checked before anything is written, so the refused calls leave no row.
  EXPECT_EQ(Zeilen(), 0);
  EXPECT_EQ(Pruefen(QStringLiteral("b"), QStringLiteral("DE123456788"))["ergebnis"], "gueltig");
  // The viewer sees the check made by the other user: the history belongs to the record, not to
  // the person who asked.
  EXPECT_EQ(Verlauf(QStringLiteral("l")).size(), 1u);
  EXPECT_EQ(Fehler(QStringLiteral("f"), "UStIdService", "Verlauf", {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("k1"))})
                .first,
            QStringLiteral("EERPKeineBerechtigung"));
  // Without a session nothing at all.
  EXPECT_EQ(Fehler(QStringLiteral("niemand"), "UStIdService", "Pruefen", p).first, QStringLiteral("EERPNichtAngemeldet"));
}

TEST_F(ServerUStIdDienst, FehlerhafteDateiLaesstDasVerzeichnisStehen)
{
  VerzeichnisLaden(kVerzeichnis, 5);
  const QString pfad = FOrdner.path() + QStringLiteral("/kaputt.csv");
  QFile f(pfad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The first line is good and the second lacks a field. This shows whether entries read before
  // the error reach the table. The header line is optional and left out here.
  f.write("DE111111111;Neu;Ort;1\nDE222222222;Neu;Ort\n");
  f.close();
  try {
    UStIdVerzeichnisLaden(*FDb, pfad);
    ADD_FAILURE() << "nicht abgewiesen";
  } catch (const Exception &x) {
    EXPECT_TRUE(x.Message().contains(QStringLiteral("Zeile 2"))) << x.Message().toStdString();
  }
  // The old five entries are still there, and the good first line of the broken file was not taken
  // over.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM kiv_ustid_verzeichnis")).value(), QStringLiteral("5"));
  EXPECT_FALSE(FDb->Wert(QStringLiteral("SELECT 1 FROM kiv_ustid_verzeichnis WHERE ustid = 'DE111111111'")).has_value());
  EXPECT_THROW(UStIdVerzeichnisLaden(*FDb, FOrdner.path() + QStringLiteral("/fehlt.csv")), Exception);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // The bytes FF and FE never occur in valid UTF-8. The file has to be refused, not loaded with
  // replacement characters in the name.
  f.write("DE111111111;\xff\xfe;Ort;1\n");
  f.close();
  EXPECT_THROW(UStIdVerzeichnisLaden(*FDb, pfad), Exception);
  // A good file replaces the whole register.
  VerzeichnisLaden("DE111111111;Neu;Ort;1\n", 1);
  // The number came from the first register and is now unknown, which shows that loading replaces
  // entries and does not merge them.
  EXPECT_EQ(Pruefen(QStringLiteral("a"), QStringLiteral("DE123456788"))["ergebnis"], "ungueltig");
  EXPECT_EQ(Pruefen(QStringLiteral("a"), QStringLiteral("DE111111111"))["ergebnis"], "gueltig");
}

} // namespace
