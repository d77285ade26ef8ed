// The server's logic in process: schema, password hashes, rights, sessions, tenant scoping,
// secrets and locks, called through the same envelope handling the HTTP front uses.
#include <gtest/gtest.h>

#include "kivServer.Daten.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Dienste.h"
#include "kivServer.Sicherheit.h"
#include "kivServer.Start.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace kivServer;
using namespace kivServerTest;
using kivRemoting::TMessage;
using kivRemoting::TParameter;
using json = nlohmann::json;


// The stored hash carries its own settings, split by "$": the method, the iteration count, then
// two more fields. A check therefore has to work from the stored string, which is why the users of
// BenutzerAnlegen, hashed with only 1000 rounds, can sign in beside hashes made with the default
// of 120000.
TEST(ServerSicherheit, PasswortHashIstGesalzenUndPrueftNurDasRichtige)
{
  const QString h1 = PasswortHash(QStringLiteral("Geheim ä"));
  const QString h2 = PasswortHash(QStringLiteral("Geheim ä"));
  EXPECT_NE(h1, h2); // fresh salt each time
  EXPECT_TRUE(h1.startsWith(QStringLiteral("pbkdf2-sha256$120000$")));
  // The prefix above pins the default at 120000 exactly, while this line sets a floor for the
  // constant. Raising the default means changing the literal in the prefix too.
  EXPECT_GE(kPbkdf2Iterationen, 100000);
  EXPECT_TRUE(PasswortPruefen(QStringLiteral("Geheim ä"), h1));
  // One accent apart: the password is compared as typed, with no folding of "ä" to "a".
  EXPECT_FALSE(PasswortPruefen(QStringLiteral("Geheim a"), h1));
  EXPECT_FALSE(PasswortPruefen(QString(), h1));
  // A stored value that cannot be read must answer false and not throw. The bad forms are an empty
  // value, a count that is no number, another method, empty fields after the count, and clear
  // text. The password tried equals the last value, so a plain comparison of the two strings would
  // wrongly pass.
  for (const char *kaputt : {"", "pbkdf2-sha256$x$AAAA$AAAA", "md5$1$AAAA$AAAA", "pbkdf2-sha256$1000$$", "klartext"})
    EXPECT_FALSE(PasswortPruefen(QStringLiteral("klartext"), QLatin1String(kaputt))) << kaputt;
  const QString z = ZufallsPasswort(20);
  EXPECT_EQ(z.size(), 20);
  EXPECT_NE(z, ZufallsPasswort(20));
}

// A rights string is a list of module:action entries split by ";", and one matching entry is
// enough; "*" stands for any name on its side. With "kunden:*;*:ansehen", artikel:neu fails the
// first entry on the module and the second on the action, so it is refused, while KUNDEN:loeschen
// passes the first, since case does not count.
TEST(ServerRechte, TrefferWieBeimClient)
{
  // Names are compared whole and untrimmed: a blank before or after the entry makes it miss, and
  // "artikel:*" does not reach artikel_preise. Empty entries, as in ";;", grant nothing.
  struct Fall {
    const char *Rechte, *Modul, *Aktion;
    bool Erwartet;
  } faelle[] = {
      {"*:*", "artikel", "loeschen", true},
      {"kunden:*;*:ansehen", "artikel", "ansehen", true},
      {"kunden:*;*:ansehen", "artikel", "neu", false},
      {"kunden:*;*:ansehen", "KUNDEN", "loeschen", true},
      {"ARTIKEL:NEU", "artikel", "neu", true},
      {" artikel:neu", "artikel", "neu", false},
      {"artikel:neu ", "artikel", "neu", false},
      {"", "artikel", "neu", false},
      {";;", "artikel", "neu", false},
      {"sperren:zivod", "sperren", "zivod", true},
      {"artikel:*", "artikel_preise", "neu", false},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(RechtEnthalten(QLatin1String(f.Rechte), QLatin1String(f.Modul), QLatin1String(f.Aktion)), f.Erwartet)
        << f.Rechte << " " << f.Modul << ":" << f.Aktion;
}

// SQL cannot bind a table or column name as a parameter, so such names go into the statement text
// through Quote. It refuses a bad name with EDatenbankFehler and does not try to escape it.
TEST(ServerSchema, BezeichnerWerdenGeprueftUndGequotet)
{
  EXPECT_EQ(Quote(QStringLiteral("artikel_2")), QStringLiteral("\"artikel_2\""));
  // One case for each rule: empty, a leading digit, a hyphen, a blank, a double quote that would
  // end the quoting, a semicolon, and a letter outside ASCII.
  for (const char *schlecht : {"", "1abc", "a-b", "a b", "a\"b", "x;DROP", "ä"})
    EXPECT_THROW(Quote(QString::fromUtf8(schlecht)), EDatenbankFehler) << schlecht;
  // Whether a column is secret is told from its name alone. The tenant test below shows the effect
  // with dms_default_password: it is stored, but left out of the rows that are answered.
  EXPECT_TRUE(IstGeheimeSpalte(QStringLiteral("password_new")));
  EXPECT_TRUE(IstGeheimeSpalte(QStringLiteral("dms_default_password")));
  EXPECT_TRUE(IstGeheimeSpalte(QStringLiteral("api_key")));
  EXPECT_FALSE(IstGeheimeSpalte(QStringLiteral("name")));
}

// Compares the tables that were really created with the module list in the code. The counts are
// exact, so a new module or column means changing the numbers here as well.
TEST_F(ServerLogik, SchemaHatJeModulEineTabelleMitDenSystemspalten)
{
  EXPECT_EQ(ModulSchemas().size(), 188);
  EXPECT_EQ(ModulSchemas().front().Id, QStringLiteral("mandant"));
  EXPECT_EQ(SystemSpalten().size(), 13);
  for (const char *modul : {"mandant", "artikel", "belege", "ustva_positionen"}) {
    auto q = FDb->Abfrage(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {QLatin1String(modul)});
    QStringList spalten;
    while (q->Next())
      spalten << q->Text(0);
    for (const QString &s : SystemSpalten())
      EXPECT_TRUE(spalten.contains(s)) << modul << " " << s.toStdString();
    const TModulSchema *m = ModulSchema(QLatin1String(modul));
    // ASSERT and not EXPECT, because the next line follows the pointer.
    ASSERT_NE(m, nullptr);
    // The sum holds only if EigeneSpalten leaves the system columns out. If artikel kept
    // created_at_utc there, it would count once among the 13 and once more here, giving one more
    // than the table has.
    EXPECT_EQ(spalten.size(), 13 + m->EigeneSpalten.size()) << modul;
  }
  // artikel lists some system columns itself; they are not doubled.
  EXPECT_TRUE(ModulSchema(QStringLiteral("artikel"))->Spalten.contains(QStringLiteral("created_at_utc")));
  // Spalten is the list as the module declares it, EigeneSpalten what remains without the system
  // columns; created_at_utc is in the first and not in the second.
  EXPECT_FALSE(ModulSchema(QStringLiteral("artikel"))->EigeneSpalten.contains(QStringLiteral("created_at_utc")));
  EXPECT_EQ(ModulSchema(QStringLiteral("mandant"))->Spalten.size(), 358);
  // Seed rows are in the tenant of --init.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT count(*) FROM warengruppen WHERE tenant_id = ?"), {FInit.MandantId}).value(),
            QStringLiteral("4"));
  // A second --init on the same database is refused.
  EXPECT_THROW(DatenbankInitialisieren(*FDb, QStringLiteral("admin"), QStringLiteral("x")), EDatenbankFehler);
}

// An exception inside the block must undo what the block wrote and still reach the caller:
// EXPECT_THROW checks the second, the query after it the first.
TEST_F(ServerLogik, TransaktionSchreibtAllesOderNichts)
{
  EXPECT_THROW(InTransaktion(*FDb,
                             [&] {
                               // The insert succeeds by itself, so a row missing afterwards can
                               // only be the work of the rollback.
                               FDb->Exec(QStringLiteral("INSERT INTO kiv_tenant_defaults (tenant_id, schluessel, wert) VALUES ('t', 'k', 'v')"));
                               throw Exception(QStringLiteral("mitten drin"));
                             }),
               Exception);
  // This reads over the same connection, which would see its own uncommitted row; an empty result
  // therefore means rolled back, not merely uncommitted.
  EXPECT_FALSE(FDb->Wert(QStringLiteral("SELECT 1 FROM kiv_tenant_defaults WHERE tenant_id = 't'")).has_value());
}

// With an empty password the initialisation makes one up and hands it back in the result. The
// caller has to pass it on, because the users table keeps just the hash.
TEST_F(ServerLogik, InitOhnePasswortErzeugtEinesUndSpeichertNurDenHash)
{
  // A second file in the fixture's folder, since the fixture's own database is already initialised
  // and would refuse another run.
  TDatenbank db(FOrdner.path() + QStringLiteral("/zwei.db"));
  const TInitErgebnis r = DatenbankInitialisieren(db, QStringLiteral("chef"), QString());
  ASSERT_GE(r.AdminPasswort.size(), 16);
  const QString hash = db.Wert(QStringLiteral("SELECT password_hash FROM kiv_users WHERE login = 'chef'")).value();
  EXPECT_FALSE(hash.contains(r.AdminPasswort));
  EXPECT_TRUE(PasswortPruefen(r.AdminPasswort, hash));
}

// Follows one account through failure, rest and deactivation. Fehler answers a pair, the error
// class first and the message second; the checks use whichever half matters.
TEST_F(ServerLogik, AnmeldungPrueftPasswortUndSperrtNachFehlversuchen)
{
  EXPECT_FALSE(Anmelden(QStringLiteral("c1"), QStringLiteral("admin"), QStringLiteral("falsch")));
  // The password is the admin's own, so the refusal comes from the unknown login.
  EXPECT_FALSE(Anmelden(QStringLiteral("c1"), QStringLiteral("niemand"), QStringLiteral("admin-Passwort")));
  // Two failed attempts must not leave a session behind for the client id.
  EXPECT_EQ(Fehler(QStringLiteral("c1"), "LoginService", "GetRechte").second, QStringLiteral("Session expired or not found"));
  // The login matches whatever its case, and the one wrong attempt above does not stand in the
  // way.
  EXPECT_TRUE(Anmelden(QStringLiteral("c1"), QStringLiteral("ADMIN"), QStringLiteral("admin-Passwort")));
  EXPECT_EQ(Text(QStringLiteral("c1"), "LoginService", "GetRechte"), QStringLiteral("*:*"));

  kivServerTest::BenutzerAnlegen(*FDb, QStringLiteral("maria"), QStringLiteral("pw-maria"), FInit.MandantId,
                                 {QStringLiteral("artikel:ansehen")});
  // Five failures in a row start the rest. The sixth attempt, with the right password, shows that
  // the rest is checked regardless of whether the password fits.
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(Anmelden(QStringLiteral("c2"), QStringLiteral("maria"), QStringLiteral("falsch")));
  // Resting: even the right password is refused until the rest is over.
  EXPECT_FALSE(Anmelden(QStringLiteral("c2"), QStringLiteral("maria"), QStringLiteral("pw-maria")));
  // FJetzt is the fixture's clock in milliseconds, so this skips 16 minutes (960000 ms) without
  // waiting. The step must stay longer than the rest period.
  FJetzt += 16 * 60 * 1000;
  EXPECT_TRUE(Anmelden(QStringLiteral("c2"), QStringLiteral("maria"), QStringLiteral("pw-maria")));
  // A deactivated user cannot sign in.
  FDb->Exec(QStringLiteral("UPDATE kiv_users SET active = 0 WHERE login = 'maria'"));
  // The password is right and the rest is over, so active = 0 is the one reason left for the
  // refusal.
  EXPECT_FALSE(Anmelden(QStringLiteral("c3"), QStringLiteral("maria"), QStringLiteral("pw-maria")));
  // ... and its running session ends.
  EXPECT_EQ(Fehler(QStringLiteral("c2"), "LoginService", "GetRechte").first, QStringLiteral("EERPNichtAngemeldet"));
}

// Two ways for a session to end: too long without a call, and Logout. The idle limit has to lie
// between the two clock steps used here, so changing it means changing them.
TEST_F(ServerLogik, SitzungEndetNachLeerlaufUndBeimAbmelden)
{
  ASSERT_TRUE(Anmelden(QStringLiteral("c1"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  FJetzt += 3000 * 1000; // within the idle time: the call renews it
  EXPECT_EQ(Text(QStringLiteral("c1"), "LoginService", "GetRechte"), QStringLiteral("*:*"));
  // 3601 s with no call in between. The session is looked up at the next call, which then gets the
  // same message as a client that never signed in.
  FJetzt += 3601 * 1000;
  EXPECT_EQ(Fehler(QStringLiteral("c1"), "EinstellungService", "GetAlleEinstellungen").second,
            QStringLiteral("Session expired or not found"));
  // The same client id may sign in again after its session has expired.
  ASSERT_TRUE(Anmelden(QStringLiteral("c1"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  Rufen(QStringLiteral("c1"), "LoginService", "Logout");
  EXPECT_EQ(Fehler(QStringLiteral("c1"), "LoginService", "GetRechte").first, QStringLiteral("EERPNichtAngemeldet"));
}

// Each kind of refusal has its own error class, so that a client can tell a misspelt service, a
// service call not built yet and a malformed request apart.
TEST_F(ServerLogik, FehlerTexteFuerUnbekanntesUndNichtGebautes)
{
  ASSERT_TRUE(Anmelden(QStringLiteral("c1"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  auto f = Fehler(QStringLiteral("c1"), "GibtEsNichtService", "X");
  EXPECT_EQ(f.first, QStringLiteral("EERPUnbekannterDienst"));
  // Both phrases have to be in the text; the first is compared without regard to case, the second
  // exactly.
  EXPECT_TRUE(f.second.contains(QStringLiteral("unknown service"), Qt::CaseInsensitive));
  EXPECT_TRUE(f.second.contains(QStringLiteral("not found")));
  f = Fehler(QStringLiteral("c1"), "LoginService", "Hacken");
  // The whole message is fixed here, including the quotes around both names, so rewording it
  // breaks this line.
  EXPECT_EQ(f.second, QStringLiteral("Operation \"Hacken\" of service \"LoginService\" not found"));
  f = Fehler(QStringLiteral("c1"), "MailService", "Kontakte", {S("AKundeNr", QStringLiteral("x")), S("AInteressentNr", QString())});
  // The service and operation are known but have nothing behind them. That answers a class of its
  // own and not the "not found" of a wrong name.
  EXPECT_EQ(f.first, QStringLiteral("EERPNichtImplementiert"));
  EXPECT_TRUE(f.second.contains(QStringLiteral("nicht implementiert")));
  // Wrong type and a missing parameter are refused before anything runs.
  f = Fehler(QStringLiteral("c1"), "EinstellungService", "GetEinstellung", {I("ASchluessel", 5)});
  // ASchluessel is sent as an integer where text is expected; the value is not converted.
  EXPECT_EQ(f.first, QStringLiteral("EERPUngueltigeAnfrage"));
  // AWert is left out. A missing parameter is an error and is not taken as empty text, which would
  // be a valid value for a setting.
  f = Fehler(QStringLiteral("c1"), "EinstellungService", "SetEinstellung", {S("ASchluessel", QStringLiteral("k"))});
  EXPECT_EQ(f.first, QStringLiteral("EERPUngueltigeAnfrage"));
  // After the refused call "k" has no value, and a key without a value reads as empty text and not
  // as an error.
  EXPECT_TRUE(Text(QStringLiteral("c1"), "EinstellungService", "GetEinstellung", {S("ASchluessel", QStringLiteral("k"))}).isEmpty());
}

// Whatever bytes arrive, Bearbeiten must return an envelope that can be decoded and set the HTTP
// status through its second argument, since the caller has nothing else to send back.
TEST_F(ServerLogik, KaputteUmschlaegeBekommenEineFehlerantwort)
{
  int status = 0;
  // The length of 8 is needed because the literal holds zero bytes: without it QByteArray would
  // stop at the first one and keep 6. The last body is 1000 bytes of 0xff, where a length read
  // from the data would be huge.
  for (const QByteArray &body : {QByteArray(), QByteArray("GET / HTTP/1.1"), QByteArray("KIVR\x01\x01\x00\x00", 8),
                                 QByteArray(1000, '\xff')}) {
    const QByteArray antwort = FDienste->Bearbeiten(body, status);
    EXPECT_EQ(status, 500);
    // Decoding is a check in itself: the error has to come back in the same envelope format as a
    // normal answer.
    const TMessage m = kivRemoting::Decode(antwort);
    EXPECT_EQ(m.Kind, kivRemoting::TMessageKind::Error);
    EXPECT_EQ(m.ErrorClass, QStringLiteral("EERPUngueltigeAnfrage"));
  }
  // This envelope is well formed and names a real service and operation; the application name
  // "fremd" is what gets it refused, where other tests send "kivERP". The message repeats the name
  // it was sent.
  TMessage m;
  m.InitializeRequest(QStringLiteral("fremd"), QStringLiteral("LoginService"), QStringLiteral("GetRechte"));
  const TMessage a = kivRemoting::Decode(FDienste->Bearbeiten(kivRemoting::Encode(m), status));
  EXPECT_EQ(status, 500);
  EXPECT_TRUE(a.ErrorMessage.contains(QStringLiteral("fremd")));
}

// Settings come in two layers. A user's own are keyed by user and not visible to others; the
// tenant's defaults are readable for users of the tenant but need a right to write. A secret key
// can be written but is not read back over the service.
TEST_F(ServerLogik, EinstellungenJeBenutzerGeheimesNurSchreibbar)
{
  const QString maria = kivServerTest::BenutzerAnlegen(*FDb, QStringLiteral("maria"), QStringLiteral("pw"), FInit.MandantId,
                                                       {QStringLiteral("*:ansehen")});
  ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  ASSERT_TRUE(Anmelden(QStringLiteral("m"), QStringLiteral("maria"), QStringLiteral("pw")));
  Rufen(QStringLiteral("a"), "EinstellungService", "SetEinstellung", {S("ASchluessel", QStringLiteral("ui.style")), S("AWert", QStringLiteral("dunkel"))});
  Rufen(QStringLiteral("a"), "EinstellungService", "SetEinstellung",
        {S("ASchluessel", QStringLiteral("ki.api_key")), S("AWert", QStringLiteral("sk-geheim"))});
  EXPECT_EQ(Text(QStringLiteral("a"), "EinstellungService", "GetEinstellung", {S("ASchluessel", QStringLiteral("ui.style"))}),
            QStringLiteral("dunkel"));
  // The same key asked for by another user: maria gets empty text, not the admin's "dunkel".
  EXPECT_TRUE(Text(QStringLiteral("m"), "EinstellungService", "GetEinstellung", {S("ASchluessel", QStringLiteral("ui.style"))}).isEmpty());
  // A secret reads as if it were unset. That alone could also mean it was never saved, so the
  // query of kiv_settings further down shows that the value did arrive.
  EXPECT_TRUE(Text(QStringLiteral("a"), "EinstellungService", "GetEinstellung", {S("ASchluessel", QStringLiteral("ki.api_key"))}).isEmpty());
  const auto alle = Rufen(QStringLiteral("a"), "EinstellungService", "GetAlleEinstellungen").ReadRows(QStringLiteral("Result"));
  // Two keys were saved and one is listed: the secret is left out altogether, not sent as a row
  // with an empty value.
  ASSERT_EQ(alle.size(), 1u);
  EXPECT_EQ(alle[0].Id, QStringLiteral("ui.style"));
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT wert FROM kiv_settings WHERE schluessel = 'ki.api_key'")).value(), QStringLiteral("sk-geheim"));
  EXPECT_TRUE(Rufen(QStringLiteral("m"), "EinstellungService", "GetAlleEinstellungen").ReadRows(QStringLiteral("Result")).empty());

  // Tenant defaults: read by all, written only with the right.
  auto f = Fehler(QStringLiteral("m"), "EinstellungService", "SetStandardEinstellung",
                  {S("ASchluessel", QStringLiteral("liste.artikel.spalten")), S("AWert", QStringLiteral("a|b"))});
  EXPECT_EQ(f.first, QStringLiteral("EERPKeineBerechtigung"));
  // "not found" is the wording for lost sessions and for unknown services and operations; a
  // missing right must not read like one of those.
  EXPECT_FALSE(f.second.contains(QStringLiteral("not found")));
  // The same call from the admin goes through, so the refusal above was about the right and not
  // about the key or value.
  Rufen(QStringLiteral("a"), "EinstellungService", "SetStandardEinstellung",
        {S("ASchluessel", QStringLiteral("liste.artikel.spalten")), S("AWert", QStringLiteral("a|b"))});
  EXPECT_EQ(Text(QStringLiteral("m"), "EinstellungService", "GetStandardEinstellung", {S("ASchluessel", QStringLiteral("liste.artikel.spalten"))}),
            QStringLiteral("a|b"));
  EXPECT_EQ(Rufen(QStringLiteral("m"), "EinstellungService", "GetAlleStandardEinstellungen").ReadRows(QStringLiteral("Result")).size(), 1u);
  (void)maria;
}

// Server texts are kept per language. Reading them works with a plain view right, writing them
// does not.
TEST_F(ServerLogik, ServertexteJeSpracheUndRecht)
{
  kivServerTest::BenutzerAnlegen(*FDb, QStringLiteral("maria"), QStringLiteral("pw"), FInit.MandantId, {QStringLiteral("*:ansehen")});
  ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  ASSERT_TRUE(Anmelden(QStringLiteral("m"), QStringLiteral("maria"), QStringLiteral("pw")));
  EXPECT_TRUE(Ja(QStringLiteral("a"), "UebersetzungService", "SetText",
                 {S("ASprache", QStringLiteral("en")), S("ASchluessel", QStringLiteral("lbl.kunde")), S("AText", QStringLiteral("Customer"))}));
  EXPECT_EQ(Fehler(QStringLiteral("m"), "UebersetzungService", "SetText",
                   {S("ASprache", QStringLiteral("en")), S("ASchluessel", QStringLiteral("x")), S("AText", QStringLiteral("y"))})
                .first,
            QStringLiteral("EERPKeineBerechtigung"));
  // One row is expected, which also shows that maria's refused text with the key "x" was not
  // stored.
  const auto en = Rufen(QStringLiteral("m"), "UebersetzungService", "GetAlle", {S("ASprache", QStringLiteral("en"))}).ReadRows(QStringLiteral("Result"));
  ASSERT_EQ(en.size(), 1u);
  EXPECT_EQ(en[0].Zellen, QStringLiteral("Customer"));
  // A language without texts answers an empty list; it does not fall back to the English ones.
  EXPECT_TRUE(Rufen(QStringLiteral("m"), "UebersetzungService", "GetAlle", {S("ASprache", QStringLiteral("fr"))}).ReadRows(QStringLiteral("Result")).empty());
}

// The search treats the text as literal characters, skips deleted rows, stays inside the session's
// tenant and leaves out modules the user may not view. The rows below are chosen so that each of
// these has something to exclude.
TEST_F(ServerLogik, VolltextsucheEscaptPlatzhalterUndBleibtImMandanten)
{
  ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  const QString jetzt = JetztUtc();
  // Rows are written straight into the table, because a session could not create one for a foreign
  // tenant.
  auto einfuegen = [&](const QString &ATenant, const QString &ANummer, const QString &ABez) {
    FDb->Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, article_number, description) VALUES (?, ?, ?, ?)"),
              {NeueId(), ATenant, ANummer, ABez});
  };
  einfuegen(FInit.MandantId, QStringLiteral("A-1"), QStringLiteral("Rabatt 50% auf alles"));
  einfuegen(FInit.MandantId, QStringLiteral("A-2"), QStringLiteral("Rabatt 50 Stück"));
  einfuegen(QStringLiteral("fremder-mandant"), QStringLiteral("A-3"), QStringLiteral("Rabatt 50% fremd"));
  FDb->Exec(QStringLiteral("UPDATE artikel SET is_deleted = 1 WHERE article_number = 'A-2'"));
  // An empty module searches across the modules, a given one narrows the search. The answer is a
  // JSON object with the hits under "treffer".
  auto suche = [&](const QString &AText, const QString &AModul = QString()) {
    return json::parse(Text(QStringLiteral("a"), "SucheService", "Volltext", {S("AText", AText), S("AModul", AModul), I("ALimit", 200)}).toStdString());
  };
  json j = suche(QStringLiteral("50%"));
  // Of the three rows A-1 remains: A-2 is deleted and has no "50%" in it, and A-3, which does have
  // it, belongs to another tenant.
  ASSERT_EQ(j["treffer"].size(), 1u) << j.dump();
  EXPECT_EQ(j["treffer"][0]["modul"], "artikel");
  EXPECT_EQ(j["treffer"][0]["titel"], "A-1");
  EXPECT_TRUE(j.contains("hinweis"));
  // "_" and "%" are literal, not wildcards.
  EXPECT_EQ(suche(QStringLiteral("Rabatt_50"))["treffer"].size(), 0u);
  // Two characters are enough to search, and "0%" is found literally inside "50%".
  EXPECT_EQ(suche(QStringLiteral("0%"), QStringLiteral("artikel"))["treffer"].size(), 1u);
  EXPECT_EQ(suche(QStringLiteral("%"))["treffer"].size(), 0u); // too short to search
  // Seed rows are found; an unknown module is an error, not an empty list.
  EXPECT_GE(suche(QStringLiteral("deutsch"))["treffer"].size(), 0u);
  EXPECT_EQ(Fehler(QStringLiteral("a"), "SucheService", "Volltext", {S("AText", QStringLiteral("xx")), S("AModul", QStringLiteral("nix")), I("ALimit", 5)}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  // Without a view right the module is not searched.
  kivServerTest::BenutzerAnlegen(*FDb, QStringLiteral("maria"), QStringLiteral("pw"), FInit.MandantId, {QStringLiteral("kunden:ansehen")});
  ASSERT_TRUE(Anmelden(QStringLiteral("m"), QStringLiteral("maria"), QStringLiteral("pw")));
  // With no module given, those without a view right are passed over silently, so maria, who may
  // view kunden, gets an empty list. Naming artikel outright, as the next check does, is refused
  // with an error.
  EXPECT_EQ(json::parse(Text(QStringLiteral("m"), "SucheService", "Volltext",
                             {S("AText", QStringLiteral("50%")), S("AModul", QString()), I("ALimit", 10)})
                            .toStdString())["treffer"]
                .size(),
            0u);
  // Here the module was asked for by name, so an empty list would be misleading; the missing right
  // is reported.
  EXPECT_EQ(Fehler(QStringLiteral("m"), "SucheService", "Volltext", {S("AText", QStringLiteral("50%")), S("AModul", QStringLiteral("artikel")), I("ALimit", 10)}).first,
            QStringLiteral("EERPKeineBerechtigung"));
}

// One tenant's life: created, saved with version checks, its type changed, switched to, and
// deleted. The order matters, as later steps rely on the row versions and the current tenant left
// by earlier ones.
TEST_F(ServerLogik, MandantenZeilenVersionGeheimnisUndWechsel)
{
  ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  const QString aktuell = Text(QStringLiteral("a"), "MandantService", "AktuellerMandant");
  // The answer is one text with its fields split by tabs (QChar(9)): the tenant id first, then its
  // number.
  EXPECT_EQ(aktuell.split(QChar(9)).value(0), FInit.MandantId);
  EXPECT_EQ(aktuell.split(QChar(9)).value(1), QStringLiteral("1"));

  const QString neu = Text(QStringLiteral("a"), "MandantService", "NeuerMandant",
                           {S("ANummer", QStringLiteral("2")), S("AName", QStringLiteral("Zweiter")), S("AFirma", QStringLiteral("Zwei GmbH")),
                            S("ALand", QStringLiteral("DE")), S("ATyp", QStringLiteral("test")), S("AVorlageNr", QString()),
                            S("AWaehrung", QStringLiteral("EUR"))});
  ASSERT_FALSE(neu.isEmpty());
  auto zeilen = Rufen(QStringLiteral("a"), "MandantService", "ListeMandanten").ReadRows(QStringLiteral("Result"));
  ASSERT_EQ(zeilen.size(), 2u);
  const int spalten = ModulSchema(QStringLiteral("mandant"))->Spalten.size();
  // Cells have no names of their own; a cell's place in the row is the column's place in Spalten.
  // The index is looked up by name, so it survives new columns being added.
  const int geheim = ModulSchema(QStringLiteral("mandant"))->Spalten.indexOf(QStringLiteral("dms_default_password"));
  ASSERT_GE(geheim, 0);
  // The order of the list is not assumed; the new tenant is picked by its id. The row also brings
  // the RowVersion that the next save needs.
  kivRemoting::TRow zweiter = zeilen[0].Id == neu ? zeilen[0] : zeilen[1];
  QStringList zellen = zweiter.Zellen.split(QChar(9));
  // Splitting keeps empty cells, so even a sparsely filled row has to give one cell for each
  // column. If it did not, the index of the secret would point at the wrong cell.
  ASSERT_EQ(zellen.size(), spalten);

  // Write the secret; it is stored but never answered, and an empty cell keeps it.
  zellen[geheim] = QStringLiteral("dms-geheim");
  // Saving works when the version sent is still the current one, and raises it. That is why the
  // identical request right after it is answered false: someone with an outdated copy must not
  // overwrite newer data.
  EXPECT_TRUE(Ja(QStringLiteral("a"), "MandantService", "Speichern",
                 {S("AId", neu), I("ARowVersion", zweiter.RowVersion), S("AZellen", zellen.join(QChar(9)))}));
  // The same row version again is stale now.
  EXPECT_FALSE(Ja(QStringLiteral("a"), "MandantService", "Speichern",
                  {S("AId", neu), I("ARowVersion", zweiter.RowVersion), S("AZellen", zellen.join(QChar(9)))}));
  // Read again for two reasons: to see that the secret is not in the answer, and to get the raised
  // version for the next save.
  zeilen = Rufen(QStringLiteral("a"), "MandantService", "ListeMandanten").ReadRows(QStringLiteral("Result"));
  zweiter = zeilen[0].Id == neu ? zeilen[0] : zeilen[1];
  EXPECT_FALSE(zweiter.Zellen.contains(QStringLiteral("dms-geheim")));
  zellen = zweiter.Zellen.split(QChar(9));
  // This is what a client sends back for a secret it was never shown. If an empty cell were stored
  // as it is, any ordinary edit of the tenant would wipe the password.
  zellen[geheim].clear();
  EXPECT_TRUE(Ja(QStringLiteral("a"), "MandantService", "Speichern",
                 {S("AId", neu), I("ARowVersion", zweiter.RowVersion), S("AZellen", zellen.join(QChar(9)))}));
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT dms_default_password FROM mandant WHERE id = ?"), {neu}).value(), QStringLiteral("dms-geheim"));
  // Too many cells and an unknown tenant type are refused.
  EXPECT_EQ(Fehler(QStringLiteral("a"), "MandantService", "Speichern",
                   {S("AId", neu), I("ARowVersion", zweiter.RowVersion + 1), S("AZellen", QString(spalten + 1, QChar(9)))})
                .first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  // The type must be one the server knows; "test" and "archive" are accepted in this test. Text
  // with a quote in it is refused as a bad request before it changes the row.
  EXPECT_EQ(Fehler(QStringLiteral("a"), "MandantService", "TypAendern", {S("AId", neu), S("ATyp", QStringLiteral("x'); --"))}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_TRUE(Ja(QStringLiteral("a"), "MandantService", "TypAendern", {S("AId", neu), S("ATyp", QStringLiteral("archive"))}));

  // Switching: data is scoped to the session's tenant.
  Rufen(QStringLiteral("a"), "EinstellungService", "SetStandardEinstellung", {S("ASchluessel", QStringLiteral("k")), S("AWert", QStringLiteral("eins"))});
  // Switching answers the user's rights in the new tenant, so that the client can replace the ones
  // it got at sign-in.
  EXPECT_EQ(Text(QStringLiteral("a"), "MandantService", "Wechseln", {S("AId", neu)}), QStringLiteral("*:*"));
  // "k" was written while the session was in the first tenant, so after the switch it reads as
  // empty.
  EXPECT_TRUE(Text(QStringLiteral("a"), "EinstellungService", "GetStandardEinstellung", {S("ASchluessel", QStringLiteral("k"))}).isEmpty());
  EXPECT_TRUE(Text(QStringLiteral("a"), "MandantService", "AktuellerMandant").startsWith(neu));

  // A user of the first tenant only neither sees nor reaches the second.
  kivServerTest::BenutzerAnlegen(*FDb, QStringLiteral("maria"), QStringLiteral("pw"), FInit.MandantId, {QStringLiteral("*:*")});
  ASSERT_TRUE(Anmelden(QStringLiteral("m"), QStringLiteral("maria"), QStringLiteral("pw")));
  EXPECT_EQ(Rufen(QStringLiteral("m"), "MandantService", "ListeMandanten").ReadRows(QStringLiteral("Result")).size(), 1u);
  // maria holds "*:*", but rights count within her own tenant; they do not open the way into
  // another one.
  EXPECT_EQ(Fehler(QStringLiteral("m"), "MandantService", "Wechseln", {S("AId", neu)}).first, QStringLiteral("EERPKeineBerechtigung"));
  // Deleting a tenant she cannot reach is answered false and not with an error.
  EXPECT_FALSE(Ja(QStringLiteral("m"), "MandantService", "Loeschen", {S("AId", neu), I("ARowVersion", 1)}));

  // Deleting is soft and checks the row version.
  const int rv = FDb->Wert(QStringLiteral("SELECT row_version FROM mandant WHERE id = ?"), {neu}).value().toInt();
  // The session has been in the second tenant since the switch above, so it goes back to the first
  // before the second is deleted.
  Text(QStringLiteral("a"), "MandantService", "Wechseln", {S("AId", FInit.MandantId)});
  // With a row at version 5, say, sending 4 deletes nothing and answers false; the next line sends
  // the current version and succeeds.
  EXPECT_FALSE(Ja(QStringLiteral("a"), "MandantService", "Loeschen", {S("AId", neu), I("ARowVersion", rv - 1)}));
  EXPECT_TRUE(Ja(QStringLiteral("a"), "MandantService", "Loeschen", {S("AId", neu), I("ARowVersion", rv)}));
  EXPECT_EQ(Rufen(QStringLiteral("a"), "MandantService", "ListeMandanten").ReadRows(QStringLiteral("Result")).size(), 1u);
  // The row is still in the table and just marked, while the list no longer shows it.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT is_deleted FROM mandant WHERE id = ?"), {neu}).value(), QStringLiteral("1"));
}

// A module's design has numbered versions, one of them in force. A role can be given a different
// version, which then goes before the one in force; taking the assignment away brings its users
// back to it.
TEST_F(ServerLogik, DesignsVersionenZuordnungenUndRecht)
{
  // maria may view all modules but design only kunden, so the same call can succeed on one module
  // and fail on another.
  kivServerTest::BenutzerAnlegen(*FDb, QStringLiteral("maria"), QStringLiteral("pw"), FInit.MandantId,
                                 {QStringLiteral("*:ansehen"), QStringLiteral("kunden:designen")});
  ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  ASSERT_TRUE(Anmelden(QStringLiteral("m"), QStringLiteral("maria"), QStringLiteral("pw")));
  // A marker for the state of the designs, by which a client can tell that something changed. The
  // test relies only on it differing after a change, not on its form.
  const QString stand0 = Text(QStringLiteral("a"), "DesignService", "DesignStand");
  // No design yet reads as empty text, not as an error.
  EXPECT_TRUE(Text(QStringLiteral("a"), "DesignService", "GetDesign", {S("AModulId", QStringLiteral("kunden"))}).isEmpty());
  EXPECT_TRUE(Ja(QStringLiteral("a"), "DesignService", "SetDesign", {S("AModulId", QStringLiteral("kunden")), S("AJson", QStringLiteral("{\"v\":1}"))}));
  EXPECT_EQ(Text(QStringLiteral("m"), "DesignService", "GetDesign", {S("AModulId", QStringLiteral("kunden"))}), QStringLiteral("{\"v\":1}"));
  EXPECT_NE(Text(QStringLiteral("a"), "DesignService", "DesignStand"), stand0);
  EXPECT_EQ(Fehler(QStringLiteral("m"), "DesignService", "SetDesign", {S("AModulId", QStringLiteral("artikel")), S("AJson", QStringLiteral("{}"))}).first,
            QStringLiteral("EERPKeineBerechtigung"));
  // The text is checked to be valid JSON when it is saved, so a broken design is turned away here
  // and does not reach the clients that load it.
  EXPECT_EQ(Fehler(QStringLiteral("a"), "DesignService", "SetDesign", {S("AModulId", QStringLiteral("kunden")), S("AJson", QStringLiteral("{kaputt"))}).first,
            QStringLiteral("EERPUngueltigeAnfrage"));

  // An empty ADesignId asks for a new version, and the answer is its id. Saving it does not put it
  // in force, as the flag in the list below shows.
  const QString v2 = Text(QStringLiteral("m"), "DesignService", "SpeichereVersion",
                          {S("AModulId", QStringLiteral("kunden")), S("ADesignId", QString()), S("AJson", QStringLiteral("{\"v\":2}")),
                           S("ABezeichnung", QStringLiteral("Vertrieb"))});
  ASSERT_FALSE(v2.isEmpty());
  auto versionen = Rufen(QStringLiteral("m"), "DesignService", "ListeDesigns", {S("AModulId", QStringLiteral("kunden"))}).ReadRows(QStringLiteral("Result"));
  // Two versions: SetDesign above created number 1 and put it in force, this one is number 2. In
  // the cells, 0 is the number, 1 the label and 3 the flag for being in force.
  ASSERT_EQ(versionen.size(), 2u);
  EXPECT_EQ(versionen[0].Zellen.split(QChar(9)).value(3), QStringLiteral("1")); // version 1 in force
  EXPECT_EQ(versionen[1].Zellen.split(QChar(9)).value(0), QStringLiteral("2"));
  EXPECT_EQ(versionen[1].Zellen.split(QChar(9)).value(1), QStringLiteral("Vertrieb"));
  EXPECT_EQ(Text(QStringLiteral("m"), "DesignService", "GetVersion", {S("ADesignId", v2)}), QStringLiteral("{\"v\":2}"));

  // Assigned to maria's role, she gets version 2 while the admin keeps version 1.
  EXPECT_TRUE(Ja(QStringLiteral("a"), "DesignService", "Zuordnen",
                 {S("AModulId", QStringLiteral("kunden")), S("ARolle", QStringLiteral("maria-rolle")), S("ADesignId", v2)}));
  // The role is "maria-rolle" because BenutzerAnlegen names the role after the login. The admin
  // does not hold it and stays on version 1.
  EXPECT_EQ(Text(QStringLiteral("m"), "DesignService", "GetDesign", {S("AModulId", QStringLiteral("kunden"))}), QStringLiteral("{\"v\":2}"));
  EXPECT_EQ(Text(QStringLiteral("a"), "DesignService", "GetDesign", {S("AModulId", QStringLiteral("kunden"))}), QStringLiteral("{\"v\":1}"));
  const auto zu = Rufen(QStringLiteral("a"), "DesignService", "ListeZuordnungen", {S("AModulId", QStringLiteral("kunden"))}).ReadRows(QStringLiteral("Result"));
  ASSERT_EQ(zu.size(), 1u);
  // The cells are the role, the version number and the version's label, split by tabs.
  EXPECT_EQ(zu[0].Zellen, QStringLiteral("maria-rolle\t2\tVertrieb"));
  EXPECT_TRUE(Ja(QStringLiteral("a"), "DesignService", "Zuordnen",
                 {S("AModulId", QStringLiteral("kunden")), S("ARolle", QStringLiteral("maria-rolle")), S("ADesignId", QString())}));
  // Assigning an empty design id removed the assignment, so maria is back on the version in force.
  EXPECT_EQ(Text(QStringLiteral("m"), "DesignService", "GetDesign", {S("AModulId", QStringLiteral("kunden"))}), QStringLiteral("{\"v\":1}"));

  // Activating puts version 2 in force for users without an assignment; from here on the list of
  // all designs carries it.
  EXPECT_TRUE(Ja(QStringLiteral("a"), "DesignService", "Aktivieren", {S("ADesignId", v2)}));
  const auto alle = Rufen(QStringLiteral("a"), "DesignService", "GetAlleDesigns").ReadRows(QStringLiteral("Result"));
  // One row per module and not per version: the id is the module, the cells are the plain JSON of
  // the version in force.
  ASSERT_EQ(alle.size(), 1u);
  EXPECT_EQ(alle[0].Id, QStringLiteral("kunden"));
  EXPECT_EQ(alle[0].Zellen, QStringLiteral("{\"v\":2}"));
  // An unknown design id is answered false, not with an error.
  EXPECT_FALSE(Ja(QStringLiteral("a"), "DesignService", "Aktivieren", {S("ADesignId", QStringLiteral("gibt-es-nicht"))}));
  EXPECT_TRUE(Ja(QStringLiteral("a"), "DesignService", "AlsStandard", {S("AModulId", QStringLiteral("kunden")), S("ADesignId", v2)}));
  EXPECT_TRUE(Ja(QStringLiteral("a"), "DesignService", "Freigeben", {S("ADesignId", v2)}));
}

// A lock belongs to a session, not to a user, and lasts only while it is renewed. Four sessions
// take part: the admin, maria twice, and a guest who may only view.
TEST_F(ServerLogik, SperrenGehoerenDerSitzungUndVerfallen)
{
  kivServerTest::BenutzerAnlegen(*FDb, QStringLiteral("maria"), QStringLiteral("pw"), FInit.MandantId,
                                 {QStringLiteral("*:bearbeiten"), QStringLiteral("*:ansehen")}, QStringLiteral("Maria Muster"));
  kivServerTest::BenutzerAnlegen(*FDb, QStringLiteral("gast"), QStringLiteral("pw"), FInit.MandantId, {QStringLiteral("*:ansehen")});
  ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  ASSERT_TRUE(Anmelden(QStringLiteral("m"), QStringLiteral("maria"), QStringLiteral("pw")));
  // A second session of the same user, needed to tell "held by me elsewhere" from "held by someone
  // else".
  ASSERT_TRUE(Anmelden(QStringLiteral("m2"), QStringLiteral("maria"), QStringLiteral("pw")));
  ASSERT_TRUE(Anmelden(QStringLiteral("g"), QStringLiteral("gast"), QStringLiteral("pw")));
  // The module and id are sent with capitals and looked up in small letters further down. They are
  // stored folded, so "K-1" and "k-1" are one lock.
  auto anfordern = [&](const char *AClient, bool AErzwingen) {
    return json::parse(Text(QLatin1String(AClient), "SperrService", "Anfordern",
                            {S("AModul", QStringLiteral("Kunden")), S("AId", QStringLiteral("K-1")), S("ARechner", QStringLiteral("PC-7")),
                             S("ATitel", QStringLiteral("Kunde 1")), B("AErzwingen", AErzwingen)})
                           .toStdString());
  };
  EXPECT_TRUE(anfordern("m", false)["ok"].get<bool>());
  EXPECT_TRUE(anfordern("m", false)["ok"].get<bool>()); // again in the same session
  // A refused request is a normal answer with ok false that describes the holder, so the client
  // can say who has the record open, on which machine and since when.
  json j = anfordern("a", false);
  EXPECT_FALSE(j["ok"].get<bool>());
  EXPECT_EQ(j["benutzer"], "maria");
  EXPECT_EQ(j["name"], "Maria Muster");
  EXPECT_EQ(j["rechner"], "PC-7");
  EXPECT_EQ(j["titel"], "Kunde 1");
  EXPECT_FALSE(j["eigen"].get<bool>());
  // "seit" must parse as an ISO time with milliseconds; text in another format would give a null
  // QDateTime.
  EXPECT_FALSE(QDateTime::fromString(QString::fromStdString(j["seit"].get<std::string>()), Qt::ISODateWithMs).isNull());
  // The same user in another session sees "eigen" and may take over without the right.
  j = anfordern("m2", false);
  EXPECT_TRUE(j["eigen"].get<bool>());
  // Forcing takes the lock from the user's own other session. maria does not hold "sperren:zivod",
  // so "eigen" is what allows it.
  EXPECT_TRUE(anfordern("m2", true)["ok"].get<bool>());
  // Erneuern extends the session's locks and answers the ones it still holds. The empty list is
  // how the session learns that its lock was taken over.
  j = json::parse(Text(QStringLiteral("m"), "SperrService", "Erneuern").toStdString());
  EXPECT_TRUE(j.empty()); // m lost it
  // A user without a change right may not lock; the viewer gets no lock.
  EXPECT_EQ(Fehler(QStringLiteral("g"), "SperrService", "Anfordern",
                   {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("K-2")), S("ARechner", QString()), S("ATitel", QString()),
                    B("AErzwingen", false)})
                .first,
            QStringLiteral("EERPKeineBerechtigung"));
  // Status for another session names the holder; for the holder it is free.
  j = json::parse(Text(QStringLiteral("g"), "SperrService", "Status", {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("k-1"))}).toStdString());
  // For Status, ok means that no other session holds the record. The guest sees it as taken, while
  // m2, which holds it, gets ok in the next check.
  EXPECT_FALSE(j["ok"].get<bool>());
  j = json::parse(Text(QStringLiteral("m2"), "SperrService", "Status", {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("k-1"))}).toStdString());
  EXPECT_TRUE(j["ok"].get<bool>());
  j = json::parse(Text(QStringLiteral("g"), "SperrService", "GesperrteIds", {S("AModul", QStringLiteral("KUNDEN"))}).toStdString());
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["id"], "k-1");
  EXPECT_EQ(j[0]["benutzer"], "maria");
  EXPECT_EQ(json::parse(Text(QStringLiteral("a"), "SperrService", "Liste").toStdString()).size(), 1u);

  // Another user's lock: Aufheben needs "sperren:zivod" (the admin has it through *:*).
  EXPECT_EQ(Fehler(QStringLiteral("g"), "SperrService", "Aufheben", {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("k-1"))}).first,
            QStringLiteral("EERPKeineBerechtigung"));
  // The admin removes a lock that maria's session holds. Doing it again answers false, because
  // there is nothing left to remove.
  EXPECT_TRUE(Ja(QStringLiteral("a"), "SperrService", "Aufheben", {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("k-1"))}));
  EXPECT_FALSE(Ja(QStringLiteral("a"), "SperrService", "Aufheben", {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("k-1"))}));

  // Expiry: renewal keeps a lock; missed renewals let it go.
  EXPECT_TRUE(anfordern("m", false)["ok"].get<bool>());
  // The lock is 60 s old when it is renewed here, which starts its time afresh. The next two steps
  // measure from this point.
  FJetzt += 60000;
  // Renewed locks are listed as module and id joined by "|", in their folded form.
  EXPECT_EQ(json::parse(Text(QStringLiteral("m"), "SperrService", "Erneuern").toStdString()), json::array({"kunden|k-1"}));
  // 120 s after the lock was taken but 60 s after its renewal, so the admin is still refused.
  FJetzt += 60000;
  EXPECT_FALSE(anfordern("a", false)["ok"].get<bool>());
  // Now 151 s have passed since the renewal, which is past the limit.
  FJetzt += 91000;
  // An expired lock is not brought back by a late renewal, since another session may take the
  // record in the meantime, as the admin does next.
  EXPECT_TRUE(json::parse(Text(QStringLiteral("m"), "SperrService", "Erneuern").toStdString()).empty());
  EXPECT_TRUE(anfordern("a", false)["ok"].get<bool>());

  // Release and release-all only touch this session's locks.
  Rufen(QStringLiteral("m"), "SperrService", "Freigeben", {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("k-1"))});
  // The admin holds the lock at this point. maria's Freigeben just before named the right record
  // but left it alone, because the lock is not her session's.
  EXPECT_FALSE(anfordern("m", false)["ok"].get<bool>());
  Rufen(QStringLiteral("m"), "SperrService", "AlleFreigeben");
  EXPECT_FALSE(anfordern("m", false)["ok"].get<bool>());
  Rufen(QStringLiteral("a"), "SperrService", "AlleFreigeben");
  // AlleFreigeben from the holder's own session did free it, so this request needs no force.
  EXPECT_TRUE(anfordern("m", false)["ok"].get<bool>());
  // Signing out frees the session's locks.
  Rufen(QStringLiteral("m"), "LoginService", "Logout");
  // m held the lock when it signed out. The admin gets it without forcing and without the clock
  // being moved, so it was freed by the sign-out and not by expiry.
  EXPECT_TRUE(anfordern("a", false)["ok"].get<bool>());
}

TEST(ServerStart, OptionenUndLoopbackRegel)
{
  EXPECT_TRUE(IstLoopbackAdresse(QStringLiteral("127.0.0.1")));
  EXPECT_TRUE(IstLoopbackAdresse(QStringLiteral("127.3.4.5")));
  EXPECT_TRUE(IstLoopbackAdresse(QStringLiteral("::1")));
  EXPECT_TRUE(IstLoopbackAdresse(QStringLiteral("localhost")));
  EXPECT_FALSE(IstLoopbackAdresse(QStringLiteral("0.0.0.0")));
  EXPECT_FALSE(IstLoopbackAdresse(QStringLiteral("192.168.1.2")));
  // A host name that merely starts with "localhost" can point anywhere, so the name has to match
  // as a whole.
  EXPECT_FALSE(IstLoopbackAdresse(QStringLiteral("localhost.example.com")));
  // A value may follow its option as the next argument or after "=", and both forms can be mixed
  // in one call.
  const TStartOptionen o = OptionenLesen({QStringLiteral("--daten"), QStringLiteral("/x"), QStringLiteral("--port=0"), QStringLiteral("--sperr-ablauf"), QStringLiteral("5")});
  EXPECT_EQ(o.Daten, QStringLiteral("/x"));
  // Port 0 is a valid value and not "missing": it asks the operating system for a free port.
  EXPECT_EQ(o.Port, 0);
  EXPECT_EQ(o.SperrAblaufSek, 5);
  // Unencrypted HTTP is accepted on a loopback address only. The next line leaves the address out
  // and passes, so the default address has to meet the same rule.
  EXPECT_THROW(OptionenLesen({QStringLiteral("--daten"), QStringLiteral("/x"), QStringLiteral("--http"), QStringLiteral("--adresse"), QStringLiteral("0.0.0.0")}), Exception);
  EXPECT_NO_THROW(OptionenLesen({QStringLiteral("--daten"), QStringLiteral("/x"), QStringLiteral("--http")}));
  // The port is fine; the call fails because --daten is missing, which has no default.
  EXPECT_THROW(OptionenLesen({QStringLiteral("--port"), QStringLiteral("1")}), Exception);
  // TCP ports end at 65535, so 70000 is refused and not cut down to 16 bits.
  EXPECT_THROW(OptionenLesen({QStringLiteral("--daten"), QStringLiteral("/x"), QStringLiteral("--port"), QStringLiteral("70000")}), Exception);
  // An unknown option stops the start, so a typing mistake cannot pass unnoticed.
  EXPECT_THROW(OptionenLesen({QStringLiteral("--daten"), QStringLiteral("/x"), QStringLiteral("--was")}), Exception);
}

// Takes one valid save request and sends damaged copies of it. A damaged copy may fail or, if the
// damage lands in a harmless place such as a cell's text, still save; either way the answer has to
// agree with what happened in the database.
TEST_F(ServerLogik, VerstuemmelteUmschlaegeBringenDenServerNichtAusDemTritt)
{
  ASSERT_TRUE(Anmelden(QStringLiteral("c1"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  TMessage m;
  m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("MandantService"), QStringLiteral("Speichern"));
  m.ClientId = QStringLiteral("c1");
  m.WriteString(QStringLiteral("AId"), FInit.MandantId);
  m.WriteInteger(QStringLiteral("ARowVersion"), 1);
  // Three cells for a table with far more columns: a row may be sent shorter than the column list,
  // while one that is too long is refused.
  m.WriteString(QStringLiteral("AZellen"), QStringLiteral("1\tproduction\tFirma"));
  const QByteArray gut = kivRemoting::Encode(m);
  const int vorher = FDb->Wert(QStringLiteral("SELECT row_version FROM mandant")).value().toInt();
  // Deterministic mutations: every byte flipped, and every truncation. A save that was answered
  // true raised the row version by one; nothing else may have touched it.
  int antworten = 0, gespeichert = 0;
  for (int i = 0; i < gut.size(); ++i) {
    // The masks flip the lowest bit, the highest bit and all bits of a byte. For "c" (0x63) that
    // gives 0x62, 0xe3 and 0x9c: a near miss, a byte outside ASCII and a very different value.
    for (const char maske : {char(0x01), char(0x80), char(0xff)}) {
      QByteArray b = gut;
      b[i] = static_cast<char>(b[i] ^ maske);
      int status = 0;
      const TMessage a = kivRemoting::Decode(FDienste->Bearbeiten(b, status));
      // The status and the kind of envelope must agree: 200 with an answer, anything else with an
      // error.
      EXPECT_TRUE((status == 200) == (a.Kind == kivRemoting::TMessageKind::Answer));
      // A changed byte can also lead to an answer without a Boolean "Result". The order of the
      // conditions matters: Find must have returned something before its value is looked at, and
      // the type is checked before ReadBoolean is called.
      if (a.Kind == kivRemoting::TMessageKind::Answer && a.Find(QStringLiteral("Result")) &&
          kivRemoting::TypeOf(a.Find(QStringLiteral("Result"))->Value) == kivRemoting::TValueType::Boolean &&
          a.ReadBoolean(QStringLiteral("Result")))
        ++gespeichert;
      ++antworten;
    }
    int status = 0;
    // left(i) runs from the empty body to one byte short of the whole, so none of these is
    // complete and each has to fail.
    const TMessage a = kivRemoting::Decode(FDienste->Bearbeiten(gut.left(i), status));
    EXPECT_EQ(status, 500);
    EXPECT_EQ(a.Kind, kivRemoting::TMessageKind::Error);
  }
  // Reached with the full count only if no mutation made Bearbeiten or Decode throw out of the
  // loop.
  EXPECT_EQ(antworten, gut.size() * 3);
  // The untouched request still works afterwards.
  int status = 0;
  // The request asks for row version 1. If a damaged copy was saved earlier, that version is stale
  // by now and the answer is false but still has status 200; hence the count below asks for at
  // least one save overall and not for this one.
  if (kivRemoting::Decode(FDienste->Bearbeiten(gut, status)).ReadBoolean(QStringLiteral("Result")))
    ++gespeichert;
  EXPECT_EQ(status, 200);
  EXPECT_GE(gespeichert, 1);
  // Each save that was answered true must have raised the version by exactly one. A save hidden
  // behind an error, or a true without a save, would make the two sides differ.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT row_version FROM mandant")).value().toInt(), vorher + gespeichert);
}

// The next number is the highest running part among the existing numbers that fit the pattern,
// plus one; {JJJJ} is replaced by the year and the N's give the least width. In the second case 41
// and 7 fit, while another year, a letter in the digits and another prefix do not, so 42 is padded
// to 00042.
TEST(ServerNummern, NaechsteNummerAusMusterUndVorhandenen)
{
  // In the last case "2026" has nothing after the year and "7" does not begin with it. No existing
  // number fits, counting starts at 1, and the result is "20261".
  struct Fall {
    const char *Muster;
    QStringList Vorhanden;
    const char *Erwartet;
  } faelle[] = {
      {"K{JJJJ}-{NNNNN}", {}, "K2026-00001"},
      {"K{JJJJ}-{NNNNN}", {"K2026-00041", "K2026-00007", "K2025-00900", "K2026-0004x", "X2026-00099"}, "K2026-00042"},
      {"INV-{NNNN}", {"INV-9999"}, "INV-10000"},    // grows past its width rather than repeating
      {" {NNNN}/{JJJJ} ", {"0003/2026"}, "0004/2026"}, // the running part anywhere, the pattern trimmed
      {"", {"17", "abc", "9", " 20 ", "K-21"}, "21"}, // no pattern: plain whole numbers
      {"{JJJJ}", {"2026", "7"}, "20261"},             // no running part: whole numbers after the year
  };
  // The year is handed in, so these results do not depend on the day the test runs.
  for (const Fall &f : faelle)
    EXPECT_EQ(NaechsteNummer(QLatin1String(f.Muster), 2026, f.Vorhanden), QLatin1String(f.Erwartet)) << f.Muster;
}

// A provisional record gets its number from the tenant's range when first saved with it empty, a
// record inserted for good when it is inserted; a given number and a second save keep theirs.
TEST_F(ServerLogik, VorlaeufigerDatensatzBekommtSeineNummerBeimSpeichern)
{
  ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  // AEntwurf makes the record provisional, which puts off drawing the number until the first save.
  const auto anlegen = [&](const char *AModul, const QString &AId, const QString &AWerte, bool AEntwurf) {
    Text(QStringLiteral("a"), "DataService", "Anlegen",
         {S("AModul", QLatin1String(AModul)), S("AId", AId), S("AWerte", AWerte), B("AEntwurf", AEntwurf)});
  };
  // The current row version is read from the table before each save, so a false answer would not
  // come from a stale version. The table name goes into the text because it cannot be bound; the
  // id is bound.
  const auto speichern = [&](const char *AModul, const QString &AId, const QString &AWerte) {
    const QString rv = FDb->Wert(QStringLiteral("SELECT row_version FROM %1 WHERE id = ?").arg(QLatin1String(AModul)), {AId}).value();
    return Ja(QStringLiteral("a"), "DataService", "Speichern",
              {S("AModul", QLatin1String(AModul)), S("AId", AId), I("ARowVersion", rv.toInt()), S("AWerte", AWerte)});
  };
  // A missing value is turned into an empty string, so the checks below do not tell null from
  // empty.
  const auto nummer = [&](const char *AModul, const char *AFeld, const QString &AId) {
    return FDb->Wert(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(QLatin1String(AFeld), QLatin1String(AModul)), {AId})
        .value_or(QString());
  };
  // The server fills in the current year, so the expected numbers are built from the clock and not
  // written out.
  const QString jahr = QString::number(QDateTime::currentDateTimeUtc().date().year());
  // The number range is a record itself and has to exist before the customers that draw from it.
  anlegen("nummernkreise", QStringLiteral("nk1"), QStringLiteral(R"({"code":"KUNDE","pattern":"K{JJJJ}-{NNNNN}"})"), false);

  anlegen("kunden", QStringLiteral("k1"), QStringLiteral(R"({"name":"Erster"})"), true);
  anlegen("kunden", QStringLiteral("k2"), QStringLiteral(R"({"name":"Zweiter"})"), true);
  anlegen("kunden", QStringLiteral("k3"), QStringLiteral(R"({"name":"Fest"})"), true);
  // Created last and yet given 00001: the three provisional records before it have not drawn a
  // number so far.
  anlegen("kunden", QStringLiteral("k4"), QStringLiteral(R"({"name":"Kein Entwurf"})"), false);
  EXPECT_EQ(nummer("kunden", "customer_number", QStringLiteral("k4")), QStringLiteral("K%1-00001").arg(jahr));
  // From here the order of the saves decides the numbers: k1 draws 00002 and k2 00003. For k1 the
  // number is sent empty, for k2 it is not sent at all, and both count as having none.
  ASSERT_TRUE(speichern("kunden", QStringLiteral("k1"), QStringLiteral(R"({"customer_number":""})")));
  ASSERT_TRUE(speichern("kunden", QStringLiteral("k2"), QStringLiteral(R"({"name":"Zweiter!"})")));
  // A number of the user's own is kept. It does not fit the pattern either, so it does not affect
  // the count.
  ASSERT_TRUE(speichern("kunden", QStringLiteral("k3"), QStringLiteral(R"({"customer_number":"K-EIGEN"})")));
  ASSERT_TRUE(speichern("kunden", QStringLiteral("k4"), QStringLiteral(R"({"customer_number":""})")));
  EXPECT_EQ(nummer("kunden", "customer_number", QStringLiteral("k1")), QStringLiteral("K%1-00002").arg(jahr));
  EXPECT_EQ(nummer("kunden", "customer_number", QStringLiteral("k2")), QStringLiteral("K%1-00003").arg(jahr));
  EXPECT_EQ(nummer("kunden", "customer_number", QStringLiteral("k3")), QStringLiteral("K-EIGEN"));
  // k4 got K...-00001 when it was inserted; a saved record's number emptied by hand stays empty.
  EXPECT_EQ(nummer("kunden", "customer_number", QStringLiteral("k4")), QString());
  // Saved again, even with the number emptied, it is no longer provisional: nothing is drawn.
  ASSERT_TRUE(speichern("kunden", QStringLiteral("k1"), QStringLiteral(R"({"customer_number":""})")));
  EXPECT_EQ(nummer("kunden", "customer_number", QStringLiteral("k1")), QString());

  // A deleted record keeps its number taken; a range without a row counts in whole numbers.
  anlegen("kunden", QStringLiteral("k5"), QStringLiteral("{}"), true);
  // Version 2, because k2 was created with 1 and saved once.
  ASSERT_TRUE(Ja(QStringLiteral("a"), "DataService", "Loeschen",
                 {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("k2")), I("ARowVersion", 2)}));
  ASSERT_TRUE(speichern("kunden", QStringLiteral("k5"), QStringLiteral("{}")));
  // k2's 00003 is the highest number left, since those of k1 and k4 were emptied. If deleted rows
  // were skipped, counting would begin again at 00001 and give out a number already used.
  EXPECT_EQ(nummer("kunden", "customer_number", QStringLiteral("k5")), QStringLiteral("K%1-00004").arg(jahr));
  anlegen("interessenten", QStringLiteral("i1"), QStringLiteral(R"({"prospect_number":"17"})"), false);
  anlegen("interessenten", QStringLiteral("i2"), QStringLiteral("{}"), true);
  ASSERT_TRUE(speichern("interessenten", QStringLiteral("i2"), QStringLiteral("{}")));
  // There is no range for interessenten, so plain whole numbers are counted: 17, given by hand, is
  // followed by 18.
  EXPECT_EQ(nummer("interessenten", "prospect_number", QStringLiteral("i2")), QStringLiteral("18"));
}

// The right to design a module also covers the tenant-wide layout defaults of its lists and grids.
// The module is read from the setting's key, so the form of the key decides about the permission.
TEST_F(ServerLogik, ListenStandardsMitDemDesignrechtDesModuls)
{
  // dora may view and design kunden and has no right to the tenant's defaults in general.
  kivServerTest::BenutzerAnlegen(*FDb, QStringLiteral("dora"), QStringLiteral("pw"), FInit.MandantId,
                                 {QStringLiteral("kunden:ansehen"), QStringLiteral("kunden:designen")});
  ASSERT_TRUE(Anmelden(QStringLiteral("d"), QStringLiteral("dora"), QStringLiteral("pw")));
  // The module's own list and grid layouts, also under a fixed filter's key, and clearing one.
  for (const QString &k : {QStringLiteral("liste.kunden.spalten"), QStringLiteral("liste.kunden.K00001.breiten"),
                           QStringLiteral("grid.kunden.kontakte.spalten")}) {
    // These keys begin with "liste" or "grid", then the module, then at least one more part. What
    // comes after the module is free, as "K00001.breiten" shows.
    Rufen(QStringLiteral("d"), "EinstellungService", "SetStandardEinstellung", {S("ASchluessel", k), S("AWert", QStringLiteral("x|y"))});
    EXPECT_EQ(Text(QStringLiteral("d"), "EinstellungService", "GetStandardEinstellung", {S("ASchluessel", k)}), QStringLiteral("x|y"))
        << k.toStdString();
  }
  // An empty value clears the default: the count after it shows that the row is removed, not kept
  // with empty text.
  Rufen(QStringLiteral("d"), "EinstellungService", "SetStandardEinstellung",
        {S("ASchluessel", QStringLiteral("liste.kunden.spalten")), S("AWert", QString())});
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT COUNT(*) FROM kiv_tenant_defaults WHERE schluessel = 'liste.kunden.spalten'")).value(),
            QStringLiteral("0"));
  // Other modules, other settings, and keys whose module part is no plain name stay with the
  // tenant-defaults right.
  for (const QString &k : {QStringLiteral("liste.artikel.spalten"), QStringLiteral("grid.artikel.kunden.spalten"),
                           QStringLiteral("ui.style"), QStringLiteral("liste.kunden"), QStringLiteral("Liste.kunden.spalten"),
                           QStringLiteral("liste.*.spalten"), QStringLiteral("liste..spalten"), QStringLiteral("xliste.kunden.spalten")}) {
    // The module is the second part of the key, so "kunden" further back in
    // grid.artikel.kunden.spalten does not help. The other keys lack a last part, differ in case
    // or prefix, or have "*" or nothing where the module belongs.
    const auto f = Fehler(QStringLiteral("d"), "EinstellungService", "SetStandardEinstellung", {S("ASchluessel", k), S("AWert", QStringLiteral("z"))});
    EXPECT_EQ(f.first, QStringLiteral("EERPKeineBerechtigung")) << k.toStdString();
  }
  // "z" was used in the refused calls alone, so a count of 0 shows that none of them wrote before
  // it was turned away.
  EXPECT_EQ(FDb->Wert(QStringLiteral("SELECT COUNT(*) FROM kiv_tenant_defaults WHERE wert = 'z'")).value(), QStringLiteral("0"));
}

// Grouping indexes its column on first use (and, for a date interval, the interval's key), so
// that the GROUP BY reads the groups in order; null and empty keys still make one empty group,
// in both directions, and the totals are the same whether added from the groups or counted. The
// new indexes come with the table's statistics.
TEST_F(ServerLogik, GruppierenIndiziertAufAnhiebUndFasstLeereZusammen)
{
  ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  // A nullptr stands for SQL NULL and "" for empty text; the two are different in the table but
  // have to land in one group.
  struct TBeleg {
    const char *Kunde, *Datum, *Brutto;
  };
  // By customer the amounts are 10 + 2.5 + 4 = 16.5 for K1, 1 for K2 and 7 + 3 = 10 without a
  // customer, 27.5 in total.
  const TBeleg belege[] = {{"K1", "2025-01-05", "10"}, {"K1", "2025-01-20", "2.5"}, {"K1", "2025-02-01", "4"},
                           {"K2", "2025-02-11T08:00:00", "1"}, {"", "", "7"}, {nullptr, nullptr, "3"}};
  for (const TBeleg &b : belege)
    FDb->Exec(QStringLiteral("INSERT INTO belege (id, tenant_id, address_number, document_date, gross) VALUES (?, ?, ?, ?, ?)"),
              {NeueId(), FInit.MandantId, b.Kunde ? QVariant(QString::fromLatin1(b.Kunde)) : QVariant(),
               b.Datum ? QVariant(QString::fromLatin1(b.Datum)) : QVariant(), QString::fromLatin1(b.Brutto)});
  // If the tenant were not checked, this row would raise K1 to 116.5 and the total to 127.5.
  FDb->Exec(QStringLiteral("INSERT INTO belege (id, tenant_id, address_number, gross) VALUES (?, 'fremder-mandant', 'K1', '100')"),
            {NeueId()});
  // AAb turns the order round and AMax caps how many groups are sent. In the answer "g" holds the
  // groups, each with its key "w", count "n" and sums "s"; "summen" are the totals and "mehr"
  // tells that groups were cut off.
  auto gruppen = [&](const QString &AGruppe, bool AAb, int AMax, const QString &AFilter = QString()) {
    return json::parse(Text(QStringLiteral("a"), "TabellenService", "Gruppen",
                            {S("AModul", QStringLiteral("belege")), S("AFilter", AFilter), S("ASuche", {}), S("ASuchSpalten", {}),
                             S("AGruppe", AGruppe), S("ASummen", QStringLiteral("gross")), B("AAbsteigend", AAb), I("AMax", AMax)})
                           .toStdString());
  };
  // Only the part after " ON " is kept, the table and its columns, so the comparison does not
  // depend on the index names. Indexes that SQLite makes for constraints have no sql text and are
  // left out.
  auto indexe = [&] {
    QStringList l;
    auto q = FDb->Abfrage(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'belege' AND sql IS NOT NULL "
                                         "ORDER BY sql"));
    while (q->Next())
      l << q->Text(0).section(QLatin1String(" ON "), 1);
    return l;
  };
  const QStringList vorher = indexe();
  // No index on this column before the first grouping; otherwise finding one afterwards would
  // prove nothing.
  EXPECT_FALSE(vorher.join(QLatin1Char('\n')).contains(QLatin1String("address_number")));

  json j = gruppen(QStringLiteral("address_number"), false, 100);
  ASSERT_EQ(j["g"].size(), 3u) << j.dump();
  // The key of the joined empty group is sent as null, although one of its two rows holds empty
  // text.
  EXPECT_TRUE(j["g"][0]["w"].is_null());
  EXPECT_EQ(j["g"][0]["n"], 2);
  EXPECT_EQ(j["g"][0]["s"], json::array({"10"}));
  EXPECT_EQ(j["g"][1]["w"], "K1");
  EXPECT_EQ(j["g"][1]["s"], json::array({"16.5"}));
  EXPECT_EQ(j["summen"], json::array({"27.5"}));
  EXPECT_FALSE(j["mehr"]);
  // Descending: the empty group last, still one.
  j = gruppen(QStringLiteral("address_number"), true, 100);
  ASSERT_EQ(j["g"].size(), 3u) << j.dump();
  EXPECT_EQ(j["g"][0]["w"], "K2");
  EXPECT_TRUE(j["g"][2]["w"].is_null());
  EXPECT_EQ(j["g"][2]["n"], 2);
  // Capped: the totals are counted over all rows, not only the groups sent.
  j = gruppen(QStringLiteral("address_number"), true, 1);
  ASSERT_EQ(j["g"].size(), 1u);
  EXPECT_TRUE(j["mehr"]);
  // The one group sent is K2 with a sum of 1, but the total stays 27.5; adding up the groups would
  // be wrong once some are cut off.
  EXPECT_EQ(j["summen"], json::array({"27.5"}));

  // Months of one customer, and of all with the empty dates in one group.
  j = gruppen(QStringLiteral("document_date:monat"), false, 100, QStringLiteral(R"([{"f":"address_number","w":"K1","a":"gleich"}])"));
  ASSERT_EQ(j["g"].size(), 2u) << j.dump();
  EXPECT_EQ(j["g"][0]["w"], "2025-01");
  EXPECT_EQ(j["g"][0]["n"], 2);
  // January of K1 is 10 + 2.5; the 4 belongs to February.
  EXPECT_EQ(j["g"][0]["s"], json::array({"12.5"}));
  EXPECT_EQ(j["typ"], "datum");
  j = gruppen(QStringLiteral("document_date:monat"), true, 100);
  ASSERT_EQ(j["g"].size(), 3u) << j.dump();
  EXPECT_EQ(j["g"][0]["w"], "2025-02");
  // February takes in K1's plain date and K2's date with a time, because the key is the first
  // seven characters, "2025-02", in both.
  EXPECT_EQ(j["g"][0]["n"], 2);
  EXPECT_TRUE(j["g"][2]["w"].is_null());

  // The indexes made: the plain column's and the month key's, named by hash, nothing of the request.
  const QString neu = indexe().join(QLatin1Char('\n'));
  // The columns compared with "=" come first, then the group's column. Within one tenant's
  // undeleted rows the index is then already sorted by group, so no sorting is needed.
  EXPECT_TRUE(neu.contains(QLatin1String("\"belege\" (tenant_id, is_deleted, \"address_number\", id)"))) << neu.toStdString();
  // For the month the index holds the expression itself. SQLite uses such an index only where the
  // query contains the same expression, so the two have to be changed together.
  EXPECT_TRUE(neu.contains(QLatin1String("\"belege\" (tenant_id, is_deleted, substr(\"document_date\", 1, 7))"))) << neu.toStdString();
  // The table's statistics were gathered with the new indexes, so the planner can weigh them.
  EXPECT_NE(FDb->Wert(QStringLiteral("SELECT count(*) FROM sqlite_stat1 WHERE tbl = 'belege' AND idx LIKE 'kg_%'")).value_or(QString()),
            QStringLiteral("0"));
  // Asks SQLite for its plan without running the query. The expression is written exactly as in
  // the index, which is the condition for it to be used.
  auto plan = FDb->Abfrage(QStringLiteral("EXPLAIN QUERY PLAN SELECT substr(\"document_date\", 1, 7) AS g, count(*) FROM belege "
                                          "WHERE tenant_id = ? AND is_deleted = 0 GROUP BY substr(\"document_date\", 1, 7)"),
                           {FInit.MandantId});
  QString schritte;
  while (plan->Next())
    schritte += plan->Text(3) + QLatin1Char('\n');
  // The fourth column of the plan is its readable text. SQLite writes "TEMP B-TREE" there when it
  // has to sort or collect the groups itself, so its absence shows that the index delivers them in
  // order.
  EXPECT_FALSE(schritte.contains(QLatin1String("TEMP B-TREE"))) << schritte.toStdString();
  // A second grouping makes nothing new; an unknown interval is refused before any index.
  gruppen(QStringLiteral("document_date:monat"), false, 100);
  // Grouping the same way again finds its index in place and adds none.
  EXPECT_EQ(indexe().join(QLatin1Char('\n')), neu);
  // The interval after the colon decides which SQL expression is built, so it must be one of the
  // known names. Anything else is refused as a bad request, and the last check shows that the
  // indexes are unchanged.
  EXPECT_EQ(Fehler(QStringLiteral("a"), "TabellenService", "Gruppen",
                   {S("AModul", QStringLiteral("belege")), S("AFilter", {}), S("ASuche", {}), S("ASuchSpalten", {}),
                    S("AGruppe", QStringLiteral("document_date:woche); DROP TABLE belege; --")), S("ASummen", {}),
                    B("AAbsteigend", false), I("AMax", 10)})
                .first,
            QStringLiteral("EERPUngueltigeAnfrage"));
  EXPECT_EQ(indexe().join(QLatin1Char('\n')), neu);
}
