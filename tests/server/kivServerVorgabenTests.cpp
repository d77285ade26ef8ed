// Administration on the server: the lock overview belongs to the lock administrator, and the
// tenant's default values ("vorgabe.<modul>") fill what a new record leaves empty.
#include <gtest/gtest.h>

#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

using namespace kivServerTest;
using json = nlohmann::json;

namespace {

// Sends service calls as a signed-in administrator and checks the outcome in the answers and in
// the stored rows. SetUp signs in client "a", whose session the writing helpers use. The usual
// path is Vorgabe to set a module's defaults, Anlegen to create a record and Zelle to read one
// column back from the database. A later Vorgabe for the same module takes the place of the
// earlier one, so the order of calls decides which defaults a record gets. Expected times are
// computed from the shared FJetzt.
class VorgabenServer : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    // A fatal failure here keeps the test body from running, so no test works with a session that
    // was never opened.
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  }
  // Goes through the service, so the checks made on setting a default apply here too. The outcome
  // is not handed back; a test that expects a refusal calls the service through Fehler instead.
  void Vorgabe(const QString &AModul, const QString &AJson)
  {
    Rufen(QStringLiteral("a"), "EinstellungService", "SetStandardEinstellung",
          {S("ASchluessel", QStringLiteral("vorgabe.") + AModul), S("AWert", AJson)});
  }
  // Returns the service's text answer, which is the new record's id on success. The values travel
  // as one JSON text in a string parameter.
  QString Anlegen(const QString &AModul, const QString &AId, const json &AWerte, bool AEntwurf = false)
  {
    return Text(QStringLiteral("a"), "DataService", "Anlegen",
                {S("AModul", AModul), S("AId", AId), S("AWerte", QString::fromStdString(AWerte.dump())), B("AEntwurf", AEntwurf)});
  }
  // Reads past the services. Names cannot be bound as SQL parameters, so table and column are put
  // in as quoted identifiers and only the id is bound. The marker text keeps a missing row apart
  // from an empty column, which compares equal to QString().
  QString Zelle(const char *ATabelle, const QString &AId, const char *ASpalte)
  {
    return FDb->Wert(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE id = ?").arg(QLatin1String(ASpalte), QLatin1String(ATabelle)), {AId})
        .value_or(QStringLiteral("<keine Zeile>"));
  }
};

} // namespace

TEST_F(VorgabenServer, SperrListeNurMitSperrRechtUndMitEigenerSitzungUndHerzschlag)
{
  // Maria may do everything with customers but has no right on locks, so the refusals below come
  // from that missing right.
  BenutzerAnlegen(*FDb, QStringLiteral("maria"), QStringLiteral("pw-maria"), FInit.MandantId, {QStringLiteral("kunden:*")});
  ASSERT_TRUE(Anmelden(QStringLiteral("m"), QStringLiteral("maria"), QStringLiteral("pw-maria")));
  auto anfordern = [&](const QString &AClient, const QString &AId) {
    return json::parse(Text(AClient, "SperrService", "Anfordern",
                            {S("AModul", QStringLiteral("kunden")), S("AId", AId), S("ARechner", QStringLiteral("PC-1")),
                             S("ATitel", QString()), B("AErzwingen", false)})
                           .toStdString());
  };
  ASSERT_TRUE(anfordern(QStringLiteral("m"), QStringLiteral("4711"))["ok"].get<bool>());
  // Five seconds between the two requests give the locks different heartbeats, which the list must
  // report one by one.
  FJetzt += 5000;
  ASSERT_TRUE(anfordern(QStringLiteral("a"), QStringLiteral("4712"))["ok"].get<bool>());

  // Without "sperren:zivod" neither the overview nor lifting another's lock.
  EXPECT_EQ(Fehler(QStringLiteral("m"), "SperrService", "Liste").first, QStringLiteral("EERPKeineBerechtigung"));
  EXPECT_EQ(Fehler(QStringLiteral("m"), "SperrService", "Aufheben", {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("4712"))}).first,
            QStringLiteral("EERPKeineBerechtigung"));

  const json l = json::parse(Text(QStringLiteral("a"), "SperrService", "Liste").toStdString());
  // Still two entries, so the refused lifting left lock 4712 in place. The check is fatal because
  // indexing a const json array past its end is undefined.
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]["id"], "4711");
  EXPECT_EQ(l[0]["benutzer"], "maria");
  EXPECT_FALSE(l[0]["meine"].get<bool>());
  EXPECT_TRUE(l[1]["meine"].get<bool>());
  EXPECT_EQ(l[1]["herzschlag"], QDateTime::fromMSecsSinceEpoch(FJetzt, Qt::UTC).toString(Qt::ISODateWithMs).toStdString());
  // Maria's heartbeat stays at the time of her request: her two refused calls after the clock
  // moved did not renew it.
  EXPECT_EQ(l[0]["herzschlag"], QDateTime::fromMSecsSinceEpoch(FJetzt - 5000, Qt::UTC).toString(Qt::ISODateWithMs).toStdString());
  // The older keys stay for their callers.
  EXPECT_EQ(l[1]["eigene_sitzung"], l[1]["meine"]);
  EXPECT_EQ(l[1]["letzter_kontakt"], l[1]["herzschlag"]);

  // The administrator lifts a lock held by another user's session; the one entry left is the
  // administrator's own.
  EXPECT_TRUE(Ja(QStringLiteral("a"), "SperrService", "Aufheben", {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("4711"))}));
  EXPECT_EQ(json::parse(Text(QStringLiteral("a"), "SperrService", "Liste").toStdString()).size(), 1u);
}

TEST_F(VorgabenServer, VorgabenFuellenNurLeereSpaltenMitPlatzhalternKennzeichenUndZahlen)
{
  // Mixes key case, text, number, boolean and object values, and a key that is no column. The
  // record must still be created with all of them present.
  Vorgabe(QStringLiteral("kunden"),
          QString::fromUtf8(R"({"City":"Köln","name":"Vorgabe","zip":"50667","memo_text":"{benutzer} am {heute}, {jetzt}, Mandant {mandant}",)"
                            R"("private_person":"ja","DOCUMENT_LOCK":"Nein","credit_limit":"1.234,50","special_discount":2.5,)"
                            R"("payment_lock":true,"street":"  ","created_by":"jemand","unbekannt":"x","language":{"a":"b"}})"));
  // Covers the ways a field can arrive: filled, empty text, null, and filled without a default.
  // Fields not named at all, such as city, count as empty too.
  const QString id = Anlegen(QStringLiteral("kunden"), QStringLiteral("k-1"),
                             {{"name", "Gegeben"}, {"zip", ""}, {"street", nullptr}, {"phone", "0221 1"}});
  ASSERT_EQ(id, QStringLiteral("k-1"));
  // The placeholders {heute} and {jetzt} are expected in local time, unlike the lock heartbeats,
  // which are in UTC. Near midnight the two can fall on different days.
  const QDateTime lokal = QDateTime::fromMSecsSinceEpoch(FJetzt).toLocalTime();
  struct Fall {
    const char *Spalte;
    // The text as stored: "ja" becomes 1, "Nein" becomes 0, and "1.234,50" loses its thousands dot
    // and gets a decimal point, giving 1234.50. An empty QString stands for a column left
    // unfilled.
    QString Erwartet;
  } faelle[] = {
      {"name", QStringLiteral("Gegeben")}, // a given value is never overridden
      {"zip", QStringLiteral("50667")},    // an empty one is filled
      {"city", QStringLiteral("Köln")},    // keys are matched without regard to case
      {"memo_text", QStringLiteral("admin am %1, %2, Mandant 1")
                        .arg(lokal.date().toString(QStringLiteral("yyyy-MM-dd")), lokal.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")))},
      {"private_person", QStringLiteral("1")},
      {"document_lock", QStringLiteral("0")},
      {"credit_limit", QStringLiteral("1234.50")},
      {"special_discount", QStringLiteral("2.5")},
      {"payment_lock", QString()}, // a JSON true is no default
      {"street", QString()},       // a blank default is none
      {"phone", QStringLiteral("0221 1")},
      {"created_by", QStringLiteral("admin")},    // system columns are the server's
      {"language", QString()},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(Zelle("kunden", id, f.Spalte), f.Erwartet) << f.Spalte;

  // Drafts get them too; a module without defaults and a broken stored text change nothing.
  Anlegen(QStringLiteral("kunden"), QStringLiteral("k-2"), json::object(), true);
  EXPECT_EQ(Zelle("kunden", QStringLiteral("k-2"), "city"), QStringLiteral("Köln"));
  Vorgabe(QStringLiteral("kunden"), QStringLiteral("{\"city\": [[[[kaputt"));
  Anlegen(QStringLiteral("kunden"), QStringLiteral("k-3"), {{"name", "Ohne"}});
  // Empty rather than Köln: the broken text has displaced the earlier defaults, and the record is
  // created without any.
  EXPECT_EQ(Zelle("kunden", QStringLiteral("k-3"), "city"), QString());
  // Well-formed JSON this time, but 200 arrays deep and not an object; creating a record must
  // survive it.
  Vorgabe(QStringLiteral("kunden"), QString(200, QLatin1Char('[')) + QString(200, QLatin1Char(']')));
  Anlegen(QStringLiteral("kunden"), QStringLiteral("k-4"), {{"name", "Tief"}});
  EXPECT_EQ(Zelle("kunden", QStringLiteral("k-4"), "name"), QStringLiteral("Tief"));
}

// A default password would sit in the clear in settings every session reads: the server never
// applies a secret key, whatever its case.
TEST_F(VorgabenServer, GeheimeSpaltenBekommenKeineVorgabe)
{
  Vorgabe(QStringLiteral("postfaecher"), QStringLiteral(R"({"PASSWORD_NEW":"geheim","password_new":"geheim2","name":"Postfach"})"));
  Anlegen(QStringLiteral("postfaecher"), QStringLiteral("p-1"), json::object());
  EXPECT_EQ(Zelle("postfaecher", QStringLiteral("p-1"), "password_new"), QString());
  // Shows that the defaults were applied at all, so the empty password above is not just the
  // result of a refused setting.
  EXPECT_EQ(Zelle("postfaecher", QStringLiteral("p-1"), "name"), QStringLiteral("Postfach"));
  // A value the user gives is still stored.
  Anlegen(QStringLiteral("postfaecher"), QStringLiteral("p-2"), {{"password_new", "eigenes"}});
  EXPECT_EQ(Zelle("postfaecher", QStringLiteral("p-2"), "password_new"), QStringLiteral("eigenes"));
}

// A number column never stores text, whatever a client sends; defaults are checked by their
// columns' types when they are set, so a wrong one is never copied into new records.
TEST_F(VorgabenServer, ZahlenspaltenUndVorgabenNachIhremTyp)
{
  ASSERT_EQ(Anlegen(QStringLiteral("kunden"), QStringLiteral("k-z"), {{"name", "Zahl"}, {"credit_limit", "1500.50"}}), QStringLiteral("k-z"));
  const struct {
    const char *Spalte;
    const char *Wert;
    // Whether both saving and creating must accept the value. The German form "1.234,50" is
    // refused here although a default may use it, and so is the exponent in "1e3"; an empty text
    // is valid for a number column.
    bool Gueltig;
  } faelle[] = {{"credit_limit", "abc", false}, {"special_discount", "zehn", false}, {"credit_limit", "1.234,50", false},
                {"credit_limit", "12a", false}, {"credit_limit", "-12.5", true},     {"special_discount", "", true},
                {"credit_limit", "1e3", false},  {"name", "abc", true}};
  for (const auto &f : faelle) {
    SCOPED_TRACE(std::string(f.Spalte) + "=" + f.Wert);
    const json werte = {{f.Spalte, f.Wert}};
    // Row version 0 is sent in every round, and valid values are expected to be saved even after
    // earlier rounds changed the record.
    const auto speichern = Fehler(QStringLiteral("a"), "DataService", "Speichern",
                                  {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("k-z")), I("ARowVersion", 0),
                                   S("AWerte", QString::fromStdString(werte.dump()))});
    // The id carries a hash of value and column, so each round creates a record of its own instead
    // of meeting one from an earlier round.
    const auto anlegen = Fehler(QStringLiteral("a"), "DataService", "Anlegen",
                                {S("AModul", QStringLiteral("kunden")), S("AId", QStringLiteral("k-n-%1").arg(qHash(QString::fromUtf8(f.Wert) + QLatin1String(f.Spalte)))),
                                 S("AWerte", QString::fromStdString(werte.dump())), B("AEntwurf", false)});
    EXPECT_EQ(speichern.first.isEmpty(), f.Gueltig) << speichern.second.toStdString();
    EXPECT_EQ(anlegen.first.isEmpty(), f.Gueltig) << anlegen.second.toStdString();
    // The refusal has to name the column, so that the user can find the field.
    if (!f.Gueltig)
      EXPECT_TRUE(speichern.second.contains(QLatin1String(f.Spalte))) << speichern.second.toStdString();
  }
  // The record began with 1500.50, "-12.5" replaced it, and the later "1e3" was refused without
  // touching it.
  EXPECT_EQ(Zelle("kunden", QStringLiteral("k-z"), "credit_limit"), QStringLiteral("-12.5")) << "the last valid value stands";

  const struct {
    const char *Json;
    const char *Fehler; // start of the refusal, empty when it is stored
  } vorgaben[] = {
      {R"({"birthday":"31.02.2026"})", "Die Vorgabe für birthday ist kein gültiges Datum"},
      {R"({"FOUNDED":"2026-02-30"})", "Die Vorgabe für founded ist kein gültiges Datum"},
      {R"({"free_date1":"morgen"})", "Die Vorgabe für free_date1 ist kein gültiges Datum"},
      {R"({"credit_limit":"viel"})", "Die Vorgabe für credit_limit ist keine Zahl"},
      {R"({"birthday":"28.02.2026","founded":"{heute}","credit_limit":"1.234,50","special_discount":2.5,"name":"31.02.2026"})", ""},
      {R"({"free_date2":"2026-02-28","unbekannt":"x"})", ""},
  };
  // The cases share one setting key. Dates pass in German or ISO form or as {heute}, but must
  // exist in the calendar, so 31.02.2026 fails for birthday and passes for name, a text column.
  // FOUNDED is reported as founded, the column's own spelling.
  for (const auto &v : vorgaben) {
    SCOPED_TRACE(v.Json);
    const auto f = Fehler(QStringLiteral("a"), "EinstellungService", "SetStandardEinstellung",
                          {S("ASchluessel", QStringLiteral("vorgabe.kunden")), S("AWert", QString::fromUtf8(v.Json))});
    // An empty expected text means the default must be accepted; otherwise the message must begin
    // with it.
    EXPECT_EQ(f.first.isEmpty(), !*v.Fehler) << f.second.toStdString();
    if (*v.Fehler)
      EXPECT_TRUE(f.second.startsWith(QString::fromUtf8(v.Fehler))) << f.second.toStdString();
  }
}
