// The workspace's data hooks against a real server: after the initialization every hook it owns is
// set and answers from the server (designs, server texts, lookups, a supplier's contacts through
// the mail service, child rows, single records, filtered rows, settings, the design right, the
// ticket list's kind colours); the write hooks report every failure, a stale row version included;
// rights without ":" ask for "ansehen"; child rows without a parent cost no server call; the two
// extra tables never replace what the catalogue already knows. Then the lookup rows and the list
// cell colours with their edge cases.
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"
#include "kivE2eRohClient.h"
#include "kivServerTestHilfen.h"
#include "common/kivModal.h"
#include "common/kivSatzHooks.h"

#include "kivServer.Datenbank.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "mask/uERPDetailFrame.h"
#include "platform/rtl/Exception.h"
#include "workspace/uERPLookupZeilen.h"
#include "workspace/uERPModulFrame.Hooks.h"
#include "workspace/uERPSpaltenAuswahl.h"

#include <QListWidget>
#include <QThread>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// Calls AFunktion with every hook the initialization fills and its name.
template <class F>
void JederHook(F AFunktion)
{
  AFunktion(LayoutServerLader, "LayoutServerLader");
  AFunktion(LayoutServerSpeicherer, "LayoutServerSpeicherer");
  AFunktion(ERPRechtPruefer, "ERPRechtPruefer");
  AFunktion(ERPSchluesselUebersetzer, "ERPSchluesselUebersetzer");
  AFunktion(ERPLookupLader, "ERPLookupLader");
  AFunktion(ERPKontextLookupLader, "ERPKontextLookupLader");
  AFunktion(ERPGridDatenLader, "ERPGridDatenLader");
  AFunktion(ERPDatensatzLoescher, "ERPDatensatzLoescher");
  AFunktion(ERPDatensatzEinfueger, "ERPDatensatzEinfueger");
  AFunktion(ERPDatensatzAktualisierer, "ERPDatensatzAktualisierer");
  AFunktion(ERPDatensatzLader, "ERPDatensatzLader");
  AFunktion(ERPDetailSpaltenAuswahl, "ERPDetailSpaltenAuswahl");
  AFunktion(ERPDetailEinstellungLesen, "ERPDetailEinstellungLesen");
  AFunktion(ERPDetailEinstellungSchreiben, "ERPDetailEinstellungSchreiben");
  AFunktion(ERPDetailDarfDesignen, "ERPDetailDarfDesignen");
  AFunktion(ERPDetailTabellenLader, "ERPDetailTabellenLader");
  AFunktion(ERPListenPunktFarbe, "ERPListenPunktFarbe");
  AFunktion(ERPLookupDialogOeffner, "ERPLookupDialogOeffner");
  AFunktion(ERPDatensatzAnleger, "ERPDatensatzAnleger");
  AFunktion(ERPGridDialogOeffner, "ERPGridDialogOeffner");
}

// Which hooks are not set, by name, for a readable failure.
QStringList FehlendeHooks()
{
  QStringList r;
  JederHook([&r](const auto &AHook, const char *AName) {
    if (!AHook)
      r << QLatin1String(AName);
  });
  return r;
}

QStringList Anzeigen(const TKivERPLookupZeilen &AZeilen)
{
  QStringList r;
  for (const TKivERPLookupZeile &z : AZeilen)
    r << z.Anzeige;
  return r;
}

int SpalteHooks(const QString &AModul, const QString &AKey)
{
  TERPModulDef def;
  if (!ERPModulSuchen(AModul, def))
    return -1;
  for (int i = 0; i < def.Columns.size(); ++i)
    if (def.Columns[i].Key == AKey)
      return i;
  return -1;
}

// A row of a module in catalogue order from key/value pairs.
QStringList Zellen(const QString &AModul, const QList<QPair<QString, QString>> &AWerte)
{
  TERPModulDef def;
  ERPModulSuchen(AModul, def);
  QStringList z(def.Columns.size());
  for (const auto &[key, wert] : AWerte)
    z[SpalteHooks(AModul, key)] = wert;
  return z;
}

const QString kDesign = QStringLiteral("{\"felder\":[{\"key\":\"company\",\"caption\":\"Firma vom Server\"}]}");

class ModulHooks : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    FMandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    auto zeile = [&](const QString &ATabelle, const QString &AId, const QList<QPair<QString, QString>> &AWerte) {
      QStringList spalten{QStringLiteral("id"), QStringLiteral("tenant_id"), QStringLiteral("row_version")};
      QVariantList werte{AId, FMandant, 1};
      for (const auto &[k, v] : AWerte) {
        spalten << k;
        werte << v;
      }
      db.Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(ATabelle, spalten.join(QStringLiteral(", ")),
                       QStringList(spalten.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
              werte);
    };
    kivServer::InTransaktion(db, [&] {
      zeile("lieferanten", "l1", {{"supplier_number", "L0001"}, {"company", "Zander Technik"}, {"city", "Kiel"}});
      zeile("lieferanten", "l2", {{"supplier_number", "L0002"}, {"first_name", "Lena"}, {"name", "Ost"}});
      zeile("lieferanten", "l3", {{"supplier_number", ""}, {"company", "Ohne Nummer"}});
      zeile("kunden", "k1", {{"customer_number", "K0001"}, {"first_name", "Karl"}, {"name", "Kunde"}, {"city", "Bonn"}});
      zeile("kunden", "k2", {{"customer_number", "K0002"}});
      zeile("kunden", "k3", {{"customer_number", "K0003"}, {"company", "Acme"}, {"city", "Ulm"}});
      zeile("kontaktadressen", "c1",
            {{"number", "KA1"}, {"supplier_number", "L0001"}, {"first_name", "Lars"}, {"name", "Zander"},
             {"job_function", "Vertrieb"}, {"email", "lars@zander.de"}});
      zeile("kontaktadressen", "c2", {{"number", "KA2"}, {"supplier_number", "L0001"}, {"first_name", "Mia"}, {"email", "mia@z.de"}});
      zeile("kontaktadressen", "c3", {{"number", ""}, {"supplier_number", "L0001"}, {"name", "Ohne Nummer"}});
      zeile("kontaktadressen", "c4", {{"number", "KA4"}, {"customer_number", "K0001"}, {"name", "Kundenkontakt"}});
      zeile("ticket_aufgaben", "ta1", {{"ticket_id", "t1"}, {"subject", "Anrufen"}});
      zeile("ticket_aufgaben", "ta2", {{"ticket_id", "t1"}, {"subject", "Prüfen"}});
      zeile("ticket_aufgaben", "ta3", {{"ticket_id", "t3"}, {"subject", "Fremd"}});
      zeile("sla_vertraege", "s1", {{"contract_number", "V1"}, {"description", "Gold"}, {"customer_number", "K0001"}});
      zeile("sla_vertraege", "s2", {{"contract_number", "V2"}, {"description", "Silber"}, {"customer_number", "K0003"}});
      zeile("ticket_art", "a1", {{"number", " SLA "}, {"color", "#00AA00"}});
      zeile("ticket_art", "a2", {{"number", "wartung"}, {"color", "#80112233"}});
      zeile("ticket_art", "a3", {{"number", "kurz"}, {"color", "#12345"}});
      zeile("ticket_art", "a4", {{"number", "normal"}, {"color", "#GG1234"}});
      zeile("ticket_art", "a5", {{"number", "doppelt"}, {"color", ""}});
      zeile("ticket_art", "a6", {{"number", "doppelt"}, {"color", "#FF0000"}});
    });
    // A design and a server text stored through the services before the client signs in.
    kivTest::TRohClient roh(*FServer);
    ASSERT_TRUE(roh.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()));
    ASSERT_TRUE(roh.Rufen(QStringLiteral("DesignService"), QStringLiteral("SetDesign"),
                          {{QStringLiteral("AModulId"), QStringLiteral("lieferanten")}, {QStringLiteral("AJson"), kDesign}})
                    .ReadBoolean(QStringLiteral("Result")));
    ASSERT_TRUE(roh.Rufen(QStringLiteral("UebersetzungService"), QStringLiteral("SetText"),
                          {{QStringLiteral("ASprache"), ERPAktuelleSprache()},
                           {QStringLiteral("ASchluessel"), QStringLiteral("lbl.firma")},
                           {QStringLiteral("AText"), QStringLiteral("Firma laut Server")}})
                    .ReadBoolean(QStringLiteral("Result")));
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    ERPServerUebersetzungenLaden();
    ERPEinstellungenLaden();
  }

  void SetUp() override
  {
    TAngemeldeteSuite::SetUp();
    FStand = std::make_unique<kivTest::THookSicherung>();
    JederHook([](auto &AHook, const char *) { AHook = nullptr; });
    FinalizeUERPLookupZeilen();
    InitializeUERPModulFrame();
  }
  void TearDown() override
  {
    ERPAngemeldet = true;
    FStand.reset();
  }
  static int64_t ZuletztGesehen()
  {
    return DbWert(QStringLiteral("SELECT max(last_seen_ms) FROM kiv_sessions")).toLongLong();
  }

  std::unique_ptr<kivTest::THookSicherung> FStand;
  static inline QString FMandant;
};

TEST_F(ModulHooks, AlleGesetztUndAntwortenVomServer)
{
  EXPECT_TRUE(FehlendeHooks().isEmpty()) << FehlendeHooks().join(QStringLiteral(", ")).toStdString();

  // Layouts: the design stored with SetDesign, and one stored through the saver.
  QString j;
  LayoutServerLader(QStringLiteral("lieferanten"), j);
  EXPECT_EQ(json::parse(j.toStdString()), json::parse(kDesign.toStdString()));
  const QString neu = QStringLiteral("{\"felder\":[{\"key\":\"name\"}]}");
  LayoutServerSpeicherer(QStringLiteral("interessenten"), neu);
  j.clear();
  LayoutServerLader(QStringLiteral("interessenten"), j);
  EXPECT_EQ(json::parse(j.toStdString()), json::parse(neu.toStdString()));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM kiv_design_state WHERE modul = 'interessenten' AND aktiv_id IS NOT NULL")),
            QStringLiteral("1"));

  // Server texts by key, the translated default otherwise.
  EXPECT_EQ(ERPSchluesselUebersetzer(QStringLiteral("lbl.firma"), QStringLiteral("Firma")), QStringLiteral("Firma laut Server"));
  EXPECT_EQ(ERPSchluesselUebersetzer(QStringLiteral("lbl.fehlt"), QStringLiteral("Firma")), ERPText(QStringLiteral("Firma")));

  // Lookups: all customers, a supplier's mail contacts, a supplier's contact persons.
  const TKivERPLookupZeilen kunden = ERPLookupLader(QStringLiteral("kunden"), QString(), QStringLiteral("customer_number"));
  ASSERT_GE(kunden.size(), 3);
  EXPECT_EQ(kunden[0], (TKivERPLookupZeile{"k1", "K0001  Kunde", "K0001", ""}));
  EXPECT_EQ(kunden[1], (TKivERPLookupZeile{"k2", "K0002", "K0002", ""})); // the value is the only cell: shown once
  const TKivERPLookupZeilen mail =
      ERPKontextLookupLader(QStringLiteral("kontakte"), QString(), QString(), {QString(), QString(), QStringLiteral(" L0001 ")});
  ASSERT_EQ(mail.size(), 3);
  EXPECT_EQ(mail[0], (TKivERPLookupZeile{"c2", "Mia", "Mia", "mia@z.de"}));
  EXPECT_EQ(mail[1], (TKivERPLookupZeile{"c3", "Ohne Nummer", "Ohne Nummer", ""}));
  EXPECT_EQ(mail[2], (TKivERPLookupZeile{"c1", "Lars Zander  (Vertrieb)", "Lars Zander", "lars@zander.de"}));
  EXPECT_TRUE(ERPKontextLookupLader(QStringLiteral("kontakte"), QString(), QString(), {QStringLiteral(" "), QString()}).isEmpty());
  const TKivERPLookupZeilen personen =
      ERPKontextLookupLader(QStringLiteral("kontaktadressen"), QString(), QString(), {QStringLiteral("l"), QStringLiteral("L0001")});
  ASSERT_EQ(personen.size(), 2); // the contact without a number is left out
  EXPECT_EQ(personen[0], (TKivERPLookupZeile{"c1", "Zander, Lars  (Vertrieb)", "KA1", "lars@zander.de"}));
  EXPECT_EQ(personen[1], (TKivERPLookupZeile{"c2", "Mia", "KA2", "mia@z.de"}));

  // Child rows, one record by id, filtered rows.
  const TKivERPGridDaten d = ERPGridDatenLader(QStringLiteral("ticket_aufgaben"), QStringLiteral("ticket_id"), QStringLiteral("t1"));
  TERPModulDef aufgaben;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("ticket_aufgaben"), aufgaben));
  ASSERT_EQ(d.Spalten.size(), aufgaben.Columns.size());
  EXPECT_EQ(d.Captions.value(SpalteHooks("ticket_aufgaben", "subject")), aufgaben.Columns[SpalteHooks("ticket_aufgaben", "subject")].Caption);
  ASSERT_EQ(d.Zeilen.size(), 2);
  QStringList betreffe;
  for (const TKivERPGridZeile &z : d.Zeilen)
    betreffe << z.Zellen.value(SpalteHooks("ticket_aufgaben", "subject"));
  betreffe.sort();
  EXPECT_EQ(betreffe, QStringList({"Anrufen", "Prüfen"}));
  EXPECT_EQ(d.Zeilen[0].RowVersion, 1);

  TKivERPGridZeile z{"alt", 9, {"x"}};
  ASSERT_TRUE(ERPDatensatzLader(QStringLiteral("kunden"), QStringLiteral("k3"), z));
  EXPECT_EQ(z.Id, QStringLiteral("k3"));
  EXPECT_EQ(z.RowVersion, 1);
  EXPECT_EQ(z.Zellen.value(SpalteHooks("kunden", "company")), QStringLiteral("Acme"));
  EXPECT_FALSE(ERPDatensatzLader(QStringLiteral("kunden"), QStringLiteral("gibt-es-nicht"), z));
  EXPECT_EQ(z, TKivERPGridZeile());
  EXPECT_FALSE(ERPDatensatzLader(QStringLiteral("kunden"), QString(), z));

  QStringList spalten;
  QList<QStringList> zeilen;
  ASSERT_TRUE(ERPDetailTabellenLader(QStringLiteral("kunden"), QStringLiteral("city"), QStringLiteral("Ulm"), 10, spalten, zeilen));
  EXPECT_EQ(spalten.value(0), QStringLiteral("customer_number"));
  ASSERT_EQ(zeilen.size(), 1);
  EXPECT_EQ(zeilen[0].value(0), QStringLiteral("K0003"));
  ASSERT_TRUE(ERPDetailTabellenLader(QStringLiteral("lieferanten"), QString(), QString(), 2, spalten, zeilen));
  EXPECT_EQ(zeilen.size(), 2); // no field: all rows, at most the maximum
  EXPECT_FALSE(ERPDetailTabellenLader(QStringLiteral("gibtsnicht"), QString(), QString(), 2, spalten, zeilen));
  EXPECT_TRUE(spalten.isEmpty());

  // Settings of the user and tenant defaults, the design right.
  const QString key = QStringLiteral("grid.kunden.kontakte.spalten");
  ERPDetailEinstellungSchreiben(key, QStringLiteral("name;email"), false);
  QString wert;
  ERPDetailEinstellungLesen(key, false, wert);
  EXPECT_EQ(wert, QStringLiteral("name;email"));
  ERPDetailEinstellungSchreiben(key, QStringLiteral("name"), true);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT wert FROM kiv_tenant_defaults WHERE schluessel = ?"), {key}), QStringLiteral("name"));
  ERPDetailEinstellungLesen(key, true, wert);
  EXPECT_EQ(wert, QStringLiteral("name"));
  EXPECT_TRUE(ERPDetailDarfDesignen(QStringLiteral("kunden")));

  // The ticket list's kind colour.
  QRgb farbe = 0;
  EXPECT_TRUE(ERPListenPunktFarbe(QStringLiteral("ticket"), QStringLiteral("ticket_kind"),
                                  {QStringLiteral("ticket_kind"), QStringLiteral("owner_login")},
                                  {QStringLiteral("Wartung"), QStringLiteral("x")}, farbe));
  EXPECT_EQ(farbe, 0x80112233u);
}

TEST_F(ModulHooks, SchreibHooksMeldenJedenFehler)
{
  const QString id = ERPDatensatzEinfueger(
      QStringLiteral("kunden"), Zellen("kunden", {{"customer_number", "K0900"}, {"name", "Neu"}, {"city", "Hof"}}));
  ASSERT_FALSE(id.isEmpty());
  auto name = [&] { return DbWert(QStringLiteral("SELECT name FROM kunden WHERE id = ?"), {id}); };
  EXPECT_EQ(name(), QStringLiteral("Neu"));

  TKivERPGridZeile z;
  ASSERT_TRUE(ERPDatensatzLader(QStringLiteral("kunden"), id, z));
  const int32_t version = z.RowVersion;
  z.Zellen[SpalteHooks("kunden", "name")] = QStringLiteral("Erste Änderung");
  ERPDatensatzAktualisierer(QStringLiteral("kunden"), id, version, z.Zellen);
  EXPECT_EQ(name(), QStringLiteral("Erste Änderung"));

  // The same old version again: refused with the reason, nothing written.
  z.Zellen[SpalteHooks("kunden", "name")] = QStringLiteral("Veraltet");
  try {
    ERPDatensatzAktualisierer(QStringLiteral("kunden"), id, version, z.Zellen);
    ADD_FAILURE() << "a stale update must raise";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), ERPText(QStringLiteral(
                               "Der Datensatz wurde nicht gespeichert: er wurde zwischenzeitlich geändert oder gelöscht.")));
  }
  EXPECT_EQ(name(), QStringLiteral("Erste Änderung"));
  EXPECT_THROW(ERPDatensatzAktualisierer(QStringLiteral("kunden"), QStringLiteral("gibt-es-nicht"), 1, z.Zellen), Exception);

  // Delete: a stale version is refused, the current one deletes.
  try {
    ERPDatensatzLoescher(QStringLiteral("kunden"), id, version);
    ADD_FAILURE() << "a stale delete must raise";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), ERPText(QStringLiteral(
                               "Der Datensatz wurde nicht gelöscht: er wurde zwischenzeitlich geändert.")));
  }
  EXPECT_EQ(DbWert(QStringLiteral("SELECT is_deleted FROM kunden WHERE id = ?"), {id}), QStringLiteral("0"));
  ERPDatensatzLoescher(QStringLiteral("kunden"), id, version + 1);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT is_deleted FROM kunden WHERE id = ?"), {id}), QStringLiteral("1"));
  // A record that is gone already counts as deleted (the server's rule).
  ERPDatensatzLoescher(QStringLiteral("kunden"), id, version + 2);

  // An unknown module and offline: raised for update and delete, an empty id for an insert.
  try {
    ERPDatensatzAktualisierer(QStringLiteral("gibtsnicht"), id, 1, {});
    ADD_FAILURE() << "an unknown module must raise";
  } catch (const Exception &E) {
    EXPECT_TRUE(E.Message().contains(QStringLiteral("gibtsnicht"))) << E.Message().toStdString();
  }
  EXPECT_TRUE(ERPDatensatzEinfueger(QStringLiteral("gibtsnicht"), {}).isEmpty());
  ERPAngemeldet = false;
  EXPECT_THROW(ERPDatensatzAktualisierer(QStringLiteral("kunden"), QStringLiteral("k1"), 1, z.Zellen), Exception);
  EXPECT_THROW(ERPDatensatzLoescher(QStringLiteral("kunden"), QStringLiteral("k1"), 1), Exception);
  EXPECT_TRUE(ERPDatensatzEinfueger(QStringLiteral("kunden"), Zellen("kunden", {{"name", "Offline"}})).isEmpty());
  ERPAngemeldet = true;
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM kunden WHERE name = 'Offline'")), QStringLiteral("0"));
}

TEST_F(ModulHooks, RechteTextOhneDoppelpunktPrueftAnsehen)
{
  const QString vorher = ERPRechte;
  ERPRechte = QStringLiteral("kunden:ansehen;artikel:bearbeiten;*:drucken;belege:*");
  const struct {
    const char *Recht;
    bool Erwartet;
  } faelle[] = {
      {"kunden", true},         {"artikel", false},       {"artikel:bearbeiten", true}, {"KUNDEN:Ansehen", true},
      {"kunden:loeschen", false}, {"lieferanten:drucken", true}, {"lieferanten", false},  {"belege", true},
      {"belege:loeschen", true},
  };
  for (const auto &f : faelle)
    EXPECT_EQ(ERPRechtPruefer(QLatin1String(f.Recht)), f.Erwartet) << f.Recht;
  // Offline every right is granted; the server checks what reaches it.
  ERPAngemeldet = false;
  EXPECT_TRUE(ERPRechtPruefer(QStringLiteral("artikel")));
  EXPECT_TRUE(ERPRechtPruefer(QStringLiteral("lieferanten:loeschen")));
  ERPAngemeldet = true;
  ERPRechte = vorher;
}

TEST_F(ModulHooks, KindZeilenOhneElternIdOhneServeraufruf)
{
  const int64_t vorher = ZuletztGesehen();
  QThread::msleep(5);
  const TKivERPGridDaten leer = ERPGridDatenLader(QStringLiteral("ticket_aufgaben"), QStringLiteral("ticket_id"), QString());
  TERPModulDef aufgaben;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("ticket_aufgaben"), aufgaben));
  EXPECT_EQ(leer.Spalten.size(), aufgaben.Columns.size());
  EXPECT_EQ(leer.Captions.size(), aufgaben.Columns.size());
  EXPECT_TRUE(leer.Zeilen.isEmpty());
  EXPECT_EQ(ZuletztGesehen(), vorher);
  // The probe sees a call when one is made.
  EXPECT_EQ(ERPGridDatenLader(QStringLiteral("ticket_aufgaben"), QStringLiteral("ticket_id"), QStringLiteral("t3")).Zeilen.size(), 1);
  EXPECT_GT(ZuletztGesehen(), vorher);
  // An unknown module: nothing at all.
  const TKivERPGridDaten nichts = ERPGridDatenLader(QStringLiteral("gibtsnicht"), QStringLiteral("x"), QStringLiteral("1"));
  EXPECT_TRUE(nichts.Spalten.isEmpty() && nichts.Zeilen.isEmpty());
}

TEST_F(ModulHooks, BekannteTabellenBleibenWieGeliefert)
{
  // The catalogue already has both tables (with more columns than the workspace's short form):
  // another initialization changes neither.
  TERPModulDef preiseVorher, lieferantenVorher, preise, lieferanten;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("artikel_preise"), preiseVorher));
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("artikel_lieferanten"), lieferantenVorher));
  const int anzahl = ERPModulAnzahl();
  InitializeUERPModulFrame();
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("artikel_preise"), preise));
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("artikel_lieferanten"), lieferanten));
  EXPECT_EQ(ERPModulAnzahl(), anzahl);
  ASSERT_EQ(preise.Columns.size(), preiseVorher.Columns.size());
  EXPECT_GT(preise.Columns.size(), 10);
  for (int i = 0; i < preise.Columns.size(); ++i)
    EXPECT_EQ(preise.Columns[i].Key, preiseVorher.Columns[i].Key);
  EXPECT_EQ(preise.Caption, preiseVorher.Caption);
  EXPECT_EQ(lieferanten.Columns.size(), lieferantenVorher.Columns.size());
}

// Lookup rows of every context and module rule, against the server's records.
TEST_F(ModulHooks, KontextLookups)
{
  // Partners by kind, whatever partner module was asked for: "L" lists suppliers.
  const TKivERPLookupZeilen lieferanten =
      ERPKontextLookupLader(QStringLiteral("kunden"), QString(), QString(), {QStringLiteral(" l ")});
  ASSERT_EQ(lieferanten.size(), 2); // the supplier without a number is left out
  EXPECT_EQ(lieferanten[0], (TKivERPLookupZeile{"l1", "Zander Technik  (Kiel)  L0001", "L0001", "Zander Technik"}));
  EXPECT_EQ(lieferanten[1], (TKivERPLookupZeile{"l2", "Lena Ost  L0002", "L0002", "Lena Ost"}));
  // Customers without a company: first name and name, the city only when there is one; nothing at
  // all: the number.
  EXPECT_EQ(Anzeigen(ERPKontextLookupLader(QStringLiteral("lieferanten"), QString(), QString(), {QString()})),
            QStringList({"Karl Kunde  (Bonn)  K0001", "K0002  K0002", "Acme  (Ulm)  K0003"}));
  // Contact persons need kind and number; the number column follows the kind.
  EXPECT_EQ(Anzeigen(ERPKontextLookupLader(QStringLiteral("kontaktadressen"), QString(), QString(),
                                           {QStringLiteral("K"), QStringLiteral("K0001")})),
            QStringList({"Kundenkontakt"}));
  EXPECT_TRUE(ERPKontextLookupLader(QStringLiteral("kontaktadressen"), QString(), QString(), {QString(), QStringLiteral("L0001")})
                  .isEmpty());
  // A kind that is none of K, I, L, or the wrong number of values: the module's plain rows.
  EXPECT_EQ(ERPKontextLookupLader(QStringLiteral("kunden"), QString(), QStringLiteral("customer_number"), {QStringLiteral("X")}),
            ERPLookupLader(QStringLiteral("kunden"), QString(), QStringLiteral("customer_number")));
  EXPECT_EQ(ERPKontextLookupLader(QStringLiteral("lieferanten"), QString(), QString(), {QStringLiteral("K"), QStringLiteral("1")})
                .size(),
            3);

  // Tasks of a ticket; service contracts of a customer, all of them without a number.
  EXPECT_EQ(Anzeigen(ERPKontextLookupLader(QStringLiteral("ticket_aufgaben"), QStringLiteral("subject"), QString(),
                                           {QStringLiteral(" t1 ")}))
                .size(),
            2);
  EXPECT_TRUE(ERPKontextLookupLader(QStringLiteral("ticket_aufgaben"), QString(), QString(), {QStringLiteral(" ")}).isEmpty());
  EXPECT_EQ(Anzeigen(ERPKontextLookupLader(QStringLiteral("sla_vertraege"), QString(), QStringLiteral("contract_number"),
                                           {QStringLiteral("K0003")})),
            QStringList({"V2  Silber"}));
  EXPECT_EQ(ERPKontextLookupLader(QStringLiteral("sla_vertraege"), QString(), QString(), {QString()}).size(), 2);

  // Offline every lookup is empty.
  ERPAngemeldet = false;
  EXPECT_TRUE(ERPLookupLader(QStringLiteral("kunden"), QString(), QString()).isEmpty());
  EXPECT_TRUE(ERPKontextLookupLader(QStringLiteral("kunden"), QString(), QString(), {QStringLiteral("L")}).isEmpty());
  EXPECT_TRUE(ERPKontextLookupLader(QStringLiteral("sla_vertraege"), QString(), QString(), {QStringLiteral("K0003")}).isEmpty());
  EXPECT_TRUE(ERPKontextLookupLader(QStringLiteral("kontakte"), QString(), QString(), {QStringLiteral("K0001")}).isEmpty());
  ERPAngemeldet = true;
}

TEST_F(ModulHooks, TicketArtFarben)
{
  const QStringList keys{QStringLiteral("ticket_number"), QStringLiteral("ticket_kind"), QStringLiteral("owner_login")};
  auto farbe = [&](const QString &AArt, const QString &AOwner) {
    QRgb f = 1;
    EXPECT_TRUE(TicketZeilenFarbe(QStringLiteral("TICKET"), QStringLiteral("Ticket_Kind"), keys, f, {"T", AArt, AOwner}));
    return f;
  };
  // Offline first: the colours are never read in this process, the fallbacks stay.
  ERPAngemeldet = false;
  EXPECT_EQ(farbe(QStringLiteral("wartung"), QStringLiteral("x")), 0xFF8A94A6u);
  ERPAngemeldet = true;
  EXPECT_EQ(farbe(QStringLiteral("wartung"), QStringLiteral("x")), 0xFF8A94A6u);
  EXPECT_EQ(farbe(QStringLiteral("sla"), QStringLiteral("x")), 0xFF1264A3u);

  FinalizeUERPLookupZeilen();
  const struct {
    const char *Art, *Owner;
    QRgb Farbe;
  } faelle[] = {
      {"SLA", "", 0xFFE67E22},         // no owner: orange, although the kind has a colour
      {" sla ", "admin", 0xFF00AA00},  // "#RRGGBB" is opaque
      {"Wartung", "x", 0x80112233},    // "#AARRGGBB" unchanged
      {"kurz", "x", 0xFF8A94A6},       // "#" and five digits: no colour
      {"", "x", 0xFF8A94A6},           // empty is "normal", whose "#GG1234" is no colour
      {"doppelt", "x", 0xFF8A94A6},    // the first row of a kind counts, even without colour
      {"unbekannt", "", 0xFF8A94A6},
  };
  for (const auto &f : faelle)
    EXPECT_EQ(farbe(QLatin1String(f.Art), QLatin1String(f.Owner)), f.Farbe) << f.Art;

  // Other modules and columns get no colour.
  QRgb f = 1;
  EXPECT_FALSE(TicketZeilenFarbe(QStringLiteral("kunden"), QStringLiteral("ticket_kind"), keys, f, {"T", "sla", ""}));
  EXPECT_EQ(f, 0u);
  EXPECT_FALSE(TicketZeilenFarbe(QStringLiteral("ticket"), QStringLiteral("owner_login"), keys, f, {"T", "sla", ""}));

  // Without a colour for "sla", an owned SLA ticket gets the SLA fallback.
  kivServer::TDatenbank db(FServer->DatenbankPfad());
  db.Exec(QStringLiteral("UPDATE ticket_art SET is_deleted = 1 WHERE id = 'a1'"));
  EXPECT_EQ(farbe(QStringLiteral("sla"), QStringLiteral("admin")), 0xFF00AA00u); // read once per process
  FinalizeUERPLookupZeilen();
  EXPECT_EQ(farbe(QStringLiteral("sla"), QStringLiteral("admin")), 0xFF1264A3u);
  db.Exec(QStringLiteral("UPDATE ticket_art SET is_deleted = 0 WHERE id = 'a1'"));
}

// The column chooser of a mask's grid: titled with the module's caption (its id when unknown),
// the chosen columns come back, the view options stay unused.
TEST_F(ModulHooks, SpaltenAuswahlEinerTabelle)
{
  TERPModulDef preise;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("artikel_preise"), preise));
  const QStringList keys{QStringLiteral("price"), QStringLiteral("qty"), QStringLiteral("remark")};
  const QStringList captions{QStringLiteral("Preis"), QStringLiteral("Menge"), QStringLiteral("Bemerkung")};
  QString titel;
  kivTest::WennModal<TfrmSpaltenAuswahl>([&](TfrmSpaltenAuswahl *D) {
    titel = D->windowTitle();
    D->ListeLinks()->setCurrentRow(0);
    D->Hinzufuegen();
    D->Uebernehmen();
  });
  QStringList auswahl{QStringLiteral("price")};
  EXPECT_EQ(ERPDetailSpaltenAuswahl(QStringLiteral("artikel_preise"), keys, captions, auswahl, false),
            TSpaltenAuswahlErgebnis::saUebernehmen);
  EXPECT_TRUE(titel.contains(ERPTextFmt(QStringLiteral("Tabelle %s"), {preise.Caption}))) << titel.toStdString();
  EXPECT_EQ(auswahl.size(), 2);
  EXPECT_EQ(auswahl.value(0), QStringLiteral("price"));

  kivTest::WennModal<TfrmSpaltenAuswahl>([&](TfrmSpaltenAuswahl *D) {
    titel = D->windowTitle();
    D->reject();
  });
  EXPECT_EQ(ERPDetailSpaltenAuswahl(QStringLiteral("gibt_es_nicht"), keys, captions, auswahl, false),
            TSpaltenAuswahlErgebnis::saAbbruch);
  EXPECT_TRUE(titel.contains(ERPTextFmt(QStringLiteral("Tabelle %s"), {QStringLiteral("gibt_es_nicht")}))) << titel.toStdString();
  EXPECT_EQ(auswahl.size(), 2);
}

// Records into lookup rows, without a server.
TEST(LookupZeilen, AusSaetzen)
{
  ERPModuleRegistrieren();
  auto satz = [](const QString &AModul, const QString &AId, const QList<QPair<QString, QString>> &AWerte) {
    TERPDatensatz s;
    s.Id = AId;
    s.Zellen = Zellen(AModul, AWerte);
    return s;
  };
  // The value beside the display text, once when both are equal (ignoring case).
  const TKivERPLookupZeilen kunden = LookupZeilenAusSaetzen(
      QStringLiteral("kunden"), QStringLiteral("company"), QStringLiteral("customer_number"),
      {satz("kunden", "k1", {{"customer_number", "K1"}, {"company", "Acme"}}),
       satz("kunden", "k2", {{"customer_number", "acme"}, {"company", "ACME"}}),
       satz("kunden", "k3", {{"customer_number", ""}, {"city", "Ulm"}}), satz("kunden", "k4", {})});
  ASSERT_EQ(kunden.size(), 4);
  EXPECT_EQ(kunden[0], (TKivERPLookupZeile{"k1", "K1  Acme", "K1", ""}));
  EXPECT_EQ(kunden[1].Anzeige, QStringLiteral("ACME"));
  EXPECT_EQ(kunden[2], (TKivERPLookupZeile{"k3", "Ulm", "", ""})); // empty display: the first filled cell
  EXPECT_EQ(kunden[3], (TKivERPLookupZeile{"k4", "k4", "", ""}));  // nothing filled: the id
  // Without a value column the id is the value; the display column falls back to the candidates.
  EXPECT_EQ(LookupZeilenAusSaetzen(QStringLiteral("kunden"), QStringLiteral("gibtsnicht"), QString(),
                                   {satz("kunden", "k1", {{"name", "Name"}, {"company", "Firma"}})}),
            TKivERPLookupZeilen({{"k1", "Name", "k1", ""}}));

  // Employees: first name before the display text, no value in front; without a login they are
  // not offered where the login is the value.
  const TKivERPLookupZeilen ma = LookupZeilenAusSaetzen(
      QStringLiteral("mitarbeiter"), QString(), QStringLiteral("user_login"),
      {satz("mitarbeiter", "m1", {{"first_name", " Max "}, {"name", "Muster"}, {"user_login", "max"}}),
       satz("mitarbeiter", "m2", {{"first_name", "Eva"}, {"name", "Ohne"}, {"user_login", " "}})});
  EXPECT_EQ(ma, TKivERPLookupZeilen({{"m1", "Max Muster", "max", ""}}));
  EXPECT_EQ(LookupZeilenAusSaetzen(QStringLiteral("mitarbeiter"), QString(), QStringLiteral("personnel_number"),
                                   {satz("mitarbeiter", "m2", {{"first_name", "Eva"}, {"name", "Ohne"}})})
                .size(),
            1);
  // Task templates carry their body as the extra text.
  EXPECT_EQ(LookupZeilenAusSaetzen(QStringLiteral("aufgaben_vorlagen"), QString(), QStringLiteral("number"),
                                   {satz("aufgaben_vorlagen", "v1", {{"number", "AV1"}, {"description", "Rückruf"},
                                                                     {"body", "Bitte zurückrufen"}})}),
            TKivERPLookupZeilen({{"v1", "AV1  Rückruf", "AV1", "Bitte zurückrufen"}}));
  // A module the catalogue does not know gives nothing.
  EXPECT_TRUE(LookupZeilenAusSaetzen(QStringLiteral("gibtsnicht"), QString(), QString(), {satz("kunden", "x", {{"name", "a"}})}).isEmpty());
}

} // namespace
