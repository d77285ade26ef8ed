// Record numbers: the server draws a record's number from the tenant's range when it is inserted
// with the number empty, keeps a free typed number and refuses a taken one, never gives a number
// twice (also not after a delete or a number changed by hand), and stays unique when twenty
// clients insert at once over loopback.
#include <gtest/gtest.h>

#include "kivServer.Beispieldaten.h"
#include "kivServer.Daten.h"
#include "kivServer.Datenbank.h"
#include "kivServerLogik.h"
#include "kivServerTestHilfen.h"
#include "common/kivTestPrint.h"

#include "kivE2eRohClient.h"
#include "kivServerFixture.h"

#include "core/uERPNummernfelder.h"
#include "platform/rtl/Json.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

using namespace kivServerTest;
using json = nlohmann::json;

namespace {

const QString kJahr = QString::number(QDateTime::currentDateTimeUtc().date().year());
// The text with "{J}" standing for this year.
QString J(const char *AText) { return QString::fromLatin1(AText).replace(QLatin1String("{J}"), kJahr); }

class ServerNummernvergabe : public ServerLogik {
protected:
  void SetUp() override
  {
    ServerLogik::SetUp();
    ASSERT_TRUE(Anmelden(QStringLiteral("a"), QStringLiteral("admin"), QStringLiteral("admin-Passwort")));
  }
  // Inserts a row; answers the number the answer reports as drawn (empty when none).
  QString Anlegen(const char *AModul, const QString &AId, const json &AWerte, bool AEntwurf = false)
  {
    const TMessage a = Rufen(QStringLiteral("a"), "DataService", "Anlegen",
                             {S("AModul", QLatin1String(AModul)), S("AId", AId), S("AWerte", QString::fromStdString(AWerte.dump())),
                              B("AEntwurf", AEntwurf)});
    EXPECT_EQ(a.ReadString(QStringLiteral("Result")), AId);
    return Vergeben(a);
  }
  QString Speichern(const char *AModul, const QString &AId, const json &AWerte)
  {
    const TMessage a = Rufen(QStringLiteral("a"), "DataService", "Speichern",
                             {S("AModul", QLatin1String(AModul)), S("AId", AId), I("ARowVersion", 0),
                              S("AWerte", QString::fromStdString(AWerte.dump()))});
    EXPECT_TRUE(a.ReadBoolean(QStringLiteral("Result")));
    return Vergeben(a);
  }
  static QString Vergeben(const TMessage &AAntwort)
  {
    if (AAntwort.Find(QStringLiteral("Vergeben")) == nullptr)
      return {};
    const json j = json::parse(AAntwort.ReadString(QStringLiteral("Vergeben")).toStdString());
    EXPECT_EQ(j.size(), 1u);
    return QString::fromStdString(j.begin().value().get<std::string>());
  }
  void Loeschen(const char *AModul, const QString &AId)
  {
    ASSERT_TRUE(Ja(QStringLiteral("a"), "DataService", "Loeschen", {S("AModul", QLatin1String(AModul)), S("AId", AId), I("ARowVersion", 0)}));
  }
  QString Zelle(const char *AModul, const char *ASpalte, const QString &AId)
  {
    return FDb->Wert(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(QLatin1String(ASpalte), QLatin1String(AModul)), {AId})
        .value_or(QStringLiteral("<keine Zeile>"));
  }
  void Kreis(const QString &ACode, const QString &AMuster)
  {
    static int n = 0;
    Anlegen("nummernkreise", QStringLiteral("nk%1").arg(++n), {{"code", ACode.toStdString()}, {"pattern", AMuster.toStdString()}});
  }
};

} // namespace

// Documents take the range of their type letter; another type, and a type without a range row of
// the tenant, count on their own (the latter in the type's own pattern). The answer carries the
// number, which is the stored one.
TEST_F(ServerNummernvergabe, BelegBekommtNummerAusDemKreisSeinesTyps)
{
  Kreis(QStringLiteral("beleg_rechnung"), QStringLiteral("RE-{JJJJ}-{NNNNN}"));
  Kreis(QStringLiteral("BELEG_ANGEBOT"), QStringLiteral("AN-{NNNN}"));
  struct Fall {
    const char *Id, *Typ, *Erwartet;
  } faelle[] = {
      {"b1", "R", "RE-{J}-00001"}, {"b2", "r", "RE-{J}-00002"}, {"b3", "A", "AN-0001"},
      {"b4", "L", "LS{J}00001"},   {"b5", "R", "RE-{J}-00003"}, {"b6", "I", "IV{J}0001"},
  };
  for (const Fall &f : faelle) {
    const QString erwartet = J(f.Erwartet);
    EXPECT_EQ(Anlegen("belege", QLatin1String(f.Id), {{"document_type", f.Typ}, {"name", "Kunde"}}), erwartet) << f.Id;
    EXPECT_EQ(Zelle("belege", "document_number", QLatin1String(f.Id)), erwartet) << f.Id;
  }
  // An unknown type letter has no range: plain whole numbers.
  EXPECT_EQ(Anlegen("belege", QStringLiteral("b7"), {{"document_type", "Q"}}), QStringLiteral("1"));
}

// A deleted record keeps its number, and so does a record whose number was changed by hand:
// neither number is given again.
TEST_F(ServerNummernvergabe, NummerWirdNieWiederVergeben)
{
  Kreis(QStringLiteral("kunde"), QStringLiteral("K{NNNN}"));
  EXPECT_EQ(Anlegen("kunden", QStringLiteral("k1"), {{"name", "Eins"}}), QStringLiteral("K0001"));
  EXPECT_EQ(Anlegen("kunden", QStringLiteral("k2"), {{"name", "Zwei"}}), QStringLiteral("K0002"));
  Loeschen("kunden", QStringLiteral("k2"));
  EXPECT_EQ(Anlegen("kunden", QStringLiteral("k3"), {{"name", "Drei"}}), QStringLiteral("K0003"));
  Speichern("kunden", QStringLiteral("k3"), {{"customer_number", "X-3"}});
  EXPECT_EQ(Anlegen("kunden", QStringLiteral("k4"), {{"name", "Vier"}}), QStringLiteral("K0004"));
  // A number typed above the counter moves it on.
  Anlegen("kunden", QStringLiteral("k5"), {{"customer_number", "K0010"}});
  EXPECT_EQ(Anlegen("kunden", QStringLiteral("k6"), json::object()), QStringLiteral("K0011"));
}

// A typed number is kept when no other record of the tenant holds it, refused with a message the
// user can read when one does (a deleted one too), on insert and on a later change; the refused
// write leaves nothing behind.
TEST_F(ServerNummernvergabe, GetippteNummerNurWennFrei)
{
  EXPECT_EQ(Anlegen("artikel", QStringLiteral("a1"), {{"article_number", "A-100"}}), QString());
  EXPECT_EQ(Zelle("artikel", "article_number", QStringLiteral("a1")), QStringLiteral("A-100"));
  Anlegen("artikel", QStringLiteral("a2"), {{"article_number", "A-200"}});
  Loeschen("artikel", QStringLiteral("a2"));

  struct Fall {
    const char *Op, *Id, *Nummer, *Meldung;
  } faelle[] = {
      {"Anlegen", "a3", "A-100", "Die Nummer A-100 ist bereits vergeben."},
      {"Anlegen", "a3", " A-100 ", "Die Nummer A-100 ist bereits vergeben."},
      {"Anlegen", "a3", "A-200", "Die Nummer A-200 ist bereits vergeben (an einen gelöschten Datensatz)."},
      {"Speichern", "a1", "A-200", "Die Nummer A-200 ist bereits vergeben (an einen gelöschten Datensatz)."},
  };
  for (const Fall &f : faelle) {
    const QString werte = QString::fromStdString(json{{"article_number", f.Nummer}, {"description", "neu"}}.dump());
    const auto fehler =
        QLatin1String(f.Op) == QLatin1String("Anlegen")
            ? Fehler(QStringLiteral("a"), "DataService", "Anlegen",
                     {S("AModul", QStringLiteral("artikel")), S("AId", QLatin1String(f.Id)), S("AWerte", werte), B("AEntwurf", false)})
            : Fehler(QStringLiteral("a"), "DataService", "Speichern",
                     {S("AModul", QStringLiteral("artikel")), S("AId", QLatin1String(f.Id)), I("ARowVersion", 0), S("AWerte", werte)});
    EXPECT_EQ(fehler.first, QStringLiteral("EERPNummerVergeben")) << f.Op << " " << f.Nummer;
    EXPECT_EQ(fehler.second, QString::fromUtf8(f.Meldung)) << f.Op << " " << f.Nummer;
  }
  EXPECT_EQ(Zelle("artikel", "article_number", QStringLiteral("a3")), QStringLiteral("<keine Zeile>"));
  EXPECT_EQ(Zelle("artikel", "description", QStringLiteral("a1")), QString());
  // Saving a record with its own number unchanged is no conflict.
  Speichern("artikel", QStringLiteral("a1"), {{"article_number", "A-100"}, {"description", "eigen"}});
  EXPECT_EQ(Zelle("artikel", "description", QStringLiteral("a1")), QStringLiteral("eigen"));
}

// The new and copy actions create provisional records: the number is drawn by their first save,
// not before (a left one costs no number), and a copy does not keep the copied record's number.
TEST_F(ServerNummernvergabe, VorlaeufigeSaetzeZiehenErstBeimSpeichern)
{
  Kreis(QStringLiteral("beleg_rechnung"), QStringLiteral("RE{JJJJ}{NNNNN}"));
  EXPECT_EQ(Anlegen("belege", QStringLiteral("r1"), {{"document_type", "R"}}), J("RE{J}00001"));
  EXPECT_EQ(Anlegen("belege", QStringLiteral("e1"), {{"document_type", "R"}}, true), QString());
  EXPECT_EQ(Zelle("belege", "document_number", QStringLiteral("e1")), QString());
  Loeschen("belege", QStringLiteral("e1")); // left without saving
  const QString kopie = J("RE{J}00001");
  EXPECT_EQ(Anlegen("belege", QStringLiteral("e2"), {{"document_type", "R"}, {"document_number", kopie.toStdString()}}, true), QString());
  EXPECT_EQ(Zelle("belege", "document_number", QStringLiteral("e2")), QString());
  EXPECT_EQ(Speichern("belege", QStringLiteral("e2"), {{"name", "Kopie"}}), J("RE{J}00002"));
  EXPECT_EQ(Zelle("belege", "is_draft", QStringLiteral("e2")), QStringLiteral("0"));
  // Saved again it is an ordinary record: nothing is drawn.
  EXPECT_EQ(Speichern("belege", QStringLiteral("e2"), {{"name", "Kopie 2"}}), QString());
}

// Each tenant counts on its own and may hold the numbers another tenant holds.
TEST_F(ServerNummernvergabe, JederMandantZaehltFuerSich)
{
  Kreis(QStringLiteral("kunde"), QStringLiteral("K{NNN}"));
  Anlegen("kunden", QStringLiteral("k1"), json::object());
  const QString zweiter = NeueId();
  FDb->Exec(QStringLiteral("INSERT INTO mandant (id, tenant_id, row_version, tenant_number, name) VALUES (?, ?, 1, '2', 'Zweiter')"), {zweiter, zweiter});
  BenutzerAnlegen(*FDb, QStringLiteral("zora"), QStringLiteral("pw"), zweiter, {QStringLiteral("*:*")});
  ASSERT_TRUE(Anmelden(QStringLiteral("z"), QStringLiteral("zora"), QStringLiteral("pw")));
  const auto anlegen = [&](const QString &AId, const char *AWerte) {
    const TMessage a = Rufen(QStringLiteral("z"), "DataService", "Anlegen",
                             {S("AModul", QStringLiteral("kunden")), S("AId", AId), S("AWerte", QLatin1String(AWerte)), B("AEntwurf", false)});
    return Vergeben(a);
  };
  // No range row in this tenant: whole numbers; the first tenant's K001 is free here.
  EXPECT_EQ(anlegen(QStringLiteral("z1"), "{}"), QStringLiteral("1"));
  EXPECT_EQ(anlegen(QStringLiteral("z2"), R"({"customer_number":"K001"})"), QString());
  EXPECT_EQ(Zelle("kunden", "customer_number", QStringLiteral("z2")), QStringLiteral("K001"));
  EXPECT_EQ(Anlegen("kunden", QStringLiteral("k2"), json::object()), QStringLiteral("K002"));
}

// The demo's ranges continue the numbers its rows carry.
TEST_F(ServerNummernvergabe, BeispieldatenZaehlenWeiter)
{
  BeispieldatenAnlegen(*FDb, FInit.MandantId);
  const QString letzte = FDb->Wert(QStringLiteral("SELECT max(document_number) FROM belege WHERE document_type = 'R'")).value();
  const QString neu = Anlegen("belege", QStringLiteral("neu"), {{"document_type", "R"}});
  if (kJahr == QLatin1String("2026"))
    EXPECT_EQ(neu, QStringLiteral("RE2026") + QStringLiteral("%1").arg(letzte.right(5).toInt() + 1, 5, 10, QLatin1Char('0')));
  else
    EXPECT_EQ(neu, J("RE{J}00001"));
  EXPECT_EQ(Anlegen("kunden", QStringLiteral("kneu"), json::object()), QStringLiteral("10301"));
  EXPECT_EQ(Anlegen("artikel", QStringLiteral("aneu"), json::object()), QStringLiteral("100241"));
}

// ---------------------------------------------------------------------------------------------
// Over loopback

// Twenty clients insert invoices at the same moment, each through its own connection to the
// running server: every invoice gets a number, no two the same, and the numbers run without gap.
TEST(ServerNummernParallel, ZwanzigClientsBekommenVerschiedeneNummern)
{
  kivTest::TKivServer server;
  ASSERT_TRUE(server.Laeuft()) << server.Fehler().toStdString();
  constexpr int kClients = 20, kJeClient = 3;
  std::vector<std::unique_ptr<kivTest::TRohClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<kivTest::TRohClient>(server));
    ASSERT_TRUE(clients.back()->Anmelden(server.AdminLogin(), server.AdminPasswort()));
  }
  std::atomic<int> bereit{0}, fehler{0};
  std::vector<QStringList> nummern(kClients);
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t)
    threads.emplace_back([&, t] {
      ++bereit;
      while (bereit.load() < kClients)
        std::this_thread::yield();
      try {
        for (int i = 0; i < kJeClient; ++i) {
          const kivRemoting::TMessage a = clients[size_t(t)]->Rufen(
              QStringLiteral("DataService"), QStringLiteral("Anlegen"),
              {{QStringLiteral("AModul"), QStringLiteral("belege")},
               {QStringLiteral("AId"), QStringLiteral("p%1-%2").arg(t).arg(i)},
               {QStringLiteral("AWerte"), QStringLiteral(R"({"document_type":"R"})")},
               {QStringLiteral("AEntwurf"), false}});
          const json v = json::parse(a.ReadString(QStringLiteral("Vergeben")).toStdString());
          nummern[size_t(t)] << QString::fromStdString(v.value("document_number", ""));
        }
      } catch (...) {
        ++fehler;
      }
    });
  for (auto &t : threads)
    t.join();
  ASSERT_EQ(fehler.load(), 0);
  QSet<QString> alle;
  for (const QStringList &l : nummern)
    for (const QString &n : l)
      alle.insert(n);
  EXPECT_EQ(alle.size(), kClients * kJeClient);
  for (int i = 1; i <= kClients * kJeClient; ++i)
    EXPECT_TRUE(alle.contains(J("RE{J}") + QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')))) << i;
  // What the answers said is what the server stored.
  TDatenbank db(server.DatenbankPfad());
  EXPECT_EQ(db.Wert(QStringLiteral("SELECT count(DISTINCT document_number) FROM belege WHERE document_number <> ''")).value(),
            QString::number(kClients * kJeClient));
}
