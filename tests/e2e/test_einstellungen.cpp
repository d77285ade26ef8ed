// Settings, tenant defaults, designs, server texts and custom tables: the client's caches against a
// running kivERPServer, with einstellungen.json in the test's own data folder.
#include <gtest/gtest.h>

#include "common/kivTestPrint.h"
#include "kivServerFixture.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "controls/uERPDetailLayout.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "core/uERPZahlen.h"
#include "platform/rtl/FileUtils.h"

#include <QFile>

#include <nlohmann/json.hpp>

using kivTest::TKivServer;

namespace {

void ClientZuruecksetzenEinstellungen() {
  FinalizeUERPConnectionEinstellungen();
  FinalizeUERPConnectionAnmeldung();
  FinalizeUERPConnection();
}

class EinstellungenE2e : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    FServer = new TKivServer();
    if (!FServer->Laeuft()) return;
    FServer->ClientAnbinden();
  }
  static void TearDownTestSuite() {
    ClientZuruecksetzenEinstellungen();
    TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    ClientZuruecksetzenEinstellungen();
    QFile::remove(ERPEinstellungsDatei());
  }
  void Anmelden() {
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
  }
  static QByteArray Datei() { return TryReadFileBytes(ERPEinstellungsDatei()).value_or(QByteArray()); }

  static TKivServer *FServer;
};
TKivServer *EinstellungenE2e::FServer = nullptr;

} // namespace

TEST_F(EinstellungenE2e, UebertragenUndDatei) {
  Anmelden();
  ERPEinstellungenLaden();
  for (const char *w : {"hell", "dunkel", "Größe"}) ERPEinstellungSetzen(QStringLiteral("ui.style"), QString::fromUtf8(w));
  ERPEinstellungSetzen(QStringLiteral("liste.artikel.sort"), QStringLiteral("name"));
  ERPEinstellungenUebertragen();
  EXPECT_EQ(ERPEinstellungService()->GetEinstellung(QStringLiteral("ui.style")), QStringLiteral("Größe"));
  EXPECT_EQ(ERPEinstellungService()->GetEinstellung(QStringLiteral("liste.artikel.sort")), QStringLiteral("name"));

  // The file: UTF-8 mark, pure ASCII with escapes, one member per key.
  const QByteArray datei = Datei();
  ASSERT_TRUE(datei.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(datei.contains("\"ui.style\":\"Gr\\u00F6\\u00DFe\"")) << datei.toStdString();
  for (char c : datei.mid(3)) EXPECT_GE(static_cast<unsigned char>(c), 32) << "control or non-ASCII byte in the file";

  // A reload reads the server's values again; the server's value wins over the file's.
  ClientZuruecksetzenEinstellungen();
  {
    QFile f(ERPEinstellungsDatei());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF\xEF\xBB\xBF{\"ui.style\":\"aus der Datei\",\"nur.lokal\":\"ja\",\"zahl\":12}");
  }
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QStringLiteral("aus der Datei")); // offline: the file
  EXPECT_EQ(ERPEinstellung(QStringLiteral("zahl")), QStringLiteral("12"));
  Anmelden();
  ERPEinstellungenLaden();
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QStringLiteral("Größe"));
  EXPECT_EQ(ERPEinstellung(QStringLiteral("nur.lokal")), QStringLiteral("ja"));
}

TEST_F(EinstellungenE2e, OfflineUeberlebtNeustart) {
  {
    QFile f(ERPEinstellungsDatei());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"ui.style\":\"hell\"}");
  }
  // Changed before anything was read: the file's other settings must survive the write.
  ERPEinstellungSetzen(QStringLiteral("crm.skala"), QStringLiteral("1,5"));
  ERPEinstellungenUebertragen(); // offline: the file only
  ClientZuruecksetzenEinstellungen();         // "restart"
  EXPECT_EQ(ERPEinstellung(QStringLiteral("crm.skala")), QStringLiteral("1,5"));
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QStringLiteral("hell"));
  // Nothing was sent, and the pending list is gone: a later transfer online sends nothing.
  Anmelden();
  ERPEinstellungenUebertragen();
  EXPECT_TRUE(ERPEinstellungService()->GetEinstellung(QStringLiteral("crm.skala")).isEmpty());
}

// A value set before the settings were ever read survives the first read (which loads the file
// and the server) and still goes out with the next transfer.
TEST_F(EinstellungenE2e, GesetztVorDemErstenLesenBleibtUndGehtHinaus) {
  Anmelden();
  ERPEinstellungService()->SetEinstellung(QStringLiteral("designer.layouts"), QStringLiteral("alt"));
  ERPEinstellungService()->SetEinstellung(QStringLiteral("ui.style"), QStringLiteral("hell"));
  ERPEinstellungSetzen(QStringLiteral("designer.layouts"), QStringLiteral("neu"));
  EXPECT_EQ(ERPEinstellung(QStringLiteral("designer.layouts")), QStringLiteral("neu"));
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QStringLiteral("hell")); // the rest was read
  ERPEinstellungenUebertragen();
  EXPECT_EQ(ERPEinstellungService()->GetEinstellung(QStringLiteral("designer.layouts")), QStringLiteral("neu"));
  // An explicit reload after that reads the server again as before.
  ERPEinstellungService()->SetEinstellung(QStringLiteral("designer.layouts"), QStringLiteral("vom Server"));
  ERPEinstellungenLaden();
  EXPECT_EQ(ERPEinstellung(QStringLiteral("designer.layouts")), QStringLiteral("vom Server"));
}

TEST_F(EinstellungenE2e, FehlgeschlageneUebertragungBleibtAusstehend) {
  Anmelden();
  ERPEinstellungenLaden();
  ERPEinstellungSetzen(QStringLiteral("mail.ticket.liste_breite"), QStringLiteral("340"));
  const QString url = ERPServerUrl;
  ERPServerUrlSetzen(QStringLiteral("http://127.0.0.1:1/bin"));
  ERPEinstellungenUebertragen();
  ERPServerUrlSetzen(url);
  EXPECT_TRUE(Datei().contains("mail.ticket.liste_breite")); // the file is written anyway
  EXPECT_TRUE(ERPEinstellungService()->GetEinstellung(QStringLiteral("mail.ticket.liste_breite")).isEmpty());
  ERPEinstellungenUebertragen(); // the pending key goes out now
  EXPECT_EQ(ERPEinstellungService()->GetEinstellung(QStringLiteral("mail.ticket.liste_breite")), QStringLiteral("340"));
}

// A key the server refuses (longer than it stores) must not hold back the keys around it, and is
// not sent again with every later transfer; it stays in the cache and in the file.
TEST_F(EinstellungenE2e, AbgelehnterSchluesselHaeltDieAnderenNichtAuf) {
  Anmelden();
  ERPEinstellungenLaden();
  const QString zuLang = QStringLiteral("liste.") + QString(260, QLatin1Char('x'));
  ERPEinstellungSetzen(QStringLiteral("abgelehnt.vorher"), QStringLiteral("vorher"));
  ERPEinstellungSetzen(zuLang, QStringLiteral("1"));
  ERPEinstellungSetzen(QStringLiteral("abgelehnt.danach"), QStringLiteral("danach"));

  static QStringList meldungen;
  meldungen.clear();
  const QtMessageHandler alt = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext &, const QString &AText) { meldungen << AText; });
  ERPEinstellungenUebertragen();
  ERPEinstellungSetzen(QStringLiteral("abgelehnt.spaeter"), QStringLiteral("spaeter"));
  ERPEinstellungenUebertragen();
  qInstallMessageHandler(alt);

  auto dienst = ERPEinstellungService();
  EXPECT_EQ(dienst->GetEinstellung(QStringLiteral("abgelehnt.vorher")), QStringLiteral("vorher"));
  EXPECT_EQ(dienst->GetEinstellung(QStringLiteral("abgelehnt.danach")), QStringLiteral("danach"));
  EXPECT_EQ(dienst->GetEinstellung(QStringLiteral("abgelehnt.spaeter")), QStringLiteral("spaeter"));
  ASSERT_EQ(meldungen.size(), 1) << meldungen.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(meldungen[0].contains(zuLang.left(20))) << meldungen[0].toStdString();
  EXPECT_TRUE(meldungen[0].contains(QStringLiteral("zu lang"))) << meldungen[0].toStdString();
  EXPECT_EQ(ERPEinstellung(zuLang), QStringLiteral("1"));
  EXPECT_TRUE(Datei().contains(zuLang.toUtf8()));

  // The server forgets the keys again for the other tests (an empty value deletes).
  for (const char *k : {"abgelehnt.vorher", "abgelehnt.danach", "abgelehnt.spaeter"})
    dienst->SetEinstellung(QLatin1String(k), QString());
}

TEST_F(EinstellungenE2e, Standardeinstellungen) {
  EXPECT_TRUE(ERPStandardEinstellung(QStringLiteral("vorgabe.land")).isEmpty());
  try {
    ERPStandardEinstellungSetzen(QStringLiteral("vorgabe.land"), QStringLiteral("AT"));
    ADD_FAILURE() << "stored while offline";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Nicht angemeldet."));
  }
  Anmelden();
  ERPStandardEinstellungSetzen(QStringLiteral("vorgabe.land"), QStringLiteral("AT"));
  EXPECT_EQ(ERPStandardEinstellung(QStringLiteral("vorgabe.land")), QStringLiteral("AT")); // not loaded: asks the server
  ERPEinstellungenLaden();
  ERPEinstellungService()->SetStandardEinstellung(QStringLiteral("vorgabe.land"), QStringLiteral("CH"));
  EXPECT_EQ(ERPStandardEinstellung(QStringLiteral("vorgabe.land")), QStringLiteral("AT")); // loaded: the cache
  ERPStandardEinstellungSetzen(QStringLiteral("vorgabe.land"), QStringLiteral("DE"));
  EXPECT_EQ(ERPStandardEinstellung(QStringLiteral("vorgabe.land")), QStringLiteral("DE"));
}

// Offline a saved layout lands in the local layout file, where the loader finds it.
TEST_F(EinstellungenE2e, DesignOfflineGespeichertIstLokalZuSehen) {
  const QString v = QStringLiteral("{\"version\":6,\"felder\":[\"offline\"]}");
  ERPDesignSpeichern(QStringLiteral("artikel"), v);
  EXPECT_EQ(LayoutLokalLesen(QStringLiteral("artikel")), v);
  EXPECT_EQ(LayoutTextLaden(QStringLiteral("artikel")), v);
  QFile::remove(LayoutDatei(QStringLiteral("artikel")));
}

TEST_F(EinstellungenE2e, DesignsVersionenUndStand) {
  EXPECT_TRUE(ERPDesign(QStringLiteral("artikel")).isEmpty()); // offline
  EXPECT_TRUE(ERPDesignStand().isEmpty());
  Anmelden();
  const QString v1 = QStringLiteral("{\"version\":6,\"felder\":[\"eins\"]}");
  const QString v2 = QStringLiteral("{\"version\":6,\"felder\":[\"zwei\"]}");
  const QString stand0 = ERPDesignStand();
  ERPDesignSpeichern(QStringLiteral("artikel"), v1);
  const QString stand1 = ERPDesignStand();
  EXPECT_FALSE(stand1.isEmpty());
  EXPECT_NE(stand1, stand0);
  ERPDesignsLaden();
  EXPECT_EQ(ERPDesign(QStringLiteral("artikel")), v1);
  EXPECT_TRUE(ERPDesign(QStringLiteral("kunden")).isEmpty());
  {
    // Loaded caches answer without the server (it is out of reach here).
    const QString url = ERPServerUrl;
    ERPServerUrlSetzen(QStringLiteral("http://127.0.0.1:1/bin"));
    EXPECT_EQ(ERPDesign(QStringLiteral("artikel")), v1);
    EXPECT_TRUE(ERPDesign(QStringLiteral("kunden")).isEmpty());
    EXPECT_TRUE(ERPDesignStand().isEmpty()); // errors give an empty stamp
    ERPServerUrlSetzen(url);
  }

  // A new version put in force elsewhere changes the stamp; the cache shows it after a reload.
  auto design = ERPDesignService();
  const QString id = design->SpeichereVersion(QStringLiteral("artikel"), QString(), v2, QStringLiteral("zweite"));
  ASSERT_FALSE(id.isEmpty());
  ASSERT_TRUE(ERPDesignService()->Aktivieren(id));
  EXPECT_NE(ERPDesignStand(), stand1);
  EXPECT_EQ(ERPDesign(QStringLiteral("artikel")), v1);
  ERPDesignsNeuLaden();
  EXPECT_EQ(ERPDesign(QStringLiteral("artikel")), v2);
  const auto versionen = ERPDesignService()->ListeDesigns(QStringLiteral("artikel"));
  EXPECT_GE(versionen->Count(), 2);

  // One module refreshed on its own, also when the server has none for it.
  ERPDesignService()->SetDesign(QStringLiteral("kunden"), v1);
  ERPDesignAktualisieren(QStringLiteral("kunden"));
  EXPECT_EQ(ERPDesign(QStringLiteral("kunden")), v1);
}

TEST_F(EinstellungenE2e, ServerTexte) {
  EXPECT_EQ(ERPServerText(QStringLiteral("titel.kunden"), QStringLiteral("Kunden")), QStringLiteral("Kunden"));
  Anmelden();
  const QString sprache = ERPAktuelleSprache();
  ASSERT_TRUE(ERPUebersetzungService()->SetText(sprache, QStringLiteral("titel.kunden"), QStringLiteral("Unsere Kunden")));
  ERPServerUebersetzungenLaden();
  EXPECT_EQ(ERPServerTexteSprache(), sprache);
  EXPECT_EQ(ERPServerText(QStringLiteral("titel.kunden"), QStringLiteral("Kunden")), QStringLiteral("Unsere Kunden"));
  EXPECT_EQ(ERPServerText(QStringLiteral("titel.fehlt"), QStringLiteral("Artikel")), ERPText(QStringLiteral("Artikel")));
  EXPECT_EQ(ERPServerText(QString(), QStringLiteral("Artikel")), ERPText(QStringLiteral("Artikel")));
  // The key is case-sensitive.
  EXPECT_EQ(ERPServerText(QStringLiteral("TITEL.KUNDEN"), QStringLiteral("Kunden")), QStringLiteral("Kunden"));
}

TEST_F(EinstellungenE2e, EigeneTabellenImKatalog) {
  Anmelden();
  auto tab = ERPTabellenService();
  tab->TabelleSpeichern(QStringLiteral(
      R"({"name":"zz_maschinen","caption":"Maschinen","fields":[{"name":"ID"},{"name":"bezeichnung","caption":"Bezeichnung"},)"
      R"({"name":"stunden","caption":"Stunden","type":"zahl"},{"name":"preis","type":"dezimal","dec":2,"align":"center"},)"
      R"({"name":"code","type":"text","fmt":"text"}]})"));
  ERPTabellenService()->TabelleSpeichern(QStringLiteral(R"({"name":"zz_nur_id","fields":[{"name":"id"}]})"));
  ERPTabellenService()->TabelleSpeichern(QStringLiteral(R"({"name":"zz_ohne_caption","fields":[{"name":"wert"}]})"));
  ERPServerTabellenLaden();

  TERPModulDef def;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("zz_maschinen"), def));
  QStringList spalten;
  for (const TERPColumnDef &c : def.Columns) spalten << c.Key;
  EXPECT_EQ(spalten, (QStringList{QStringLiteral("bezeichnung"), QStringLiteral("stunden"), QStringLiteral("preis"),
                                  QStringLiteral("code")}));
  EXPECT_FALSE(ERPModulSuchen(QStringLiteral("zz_nur_id"), def));
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("zz_ohne_caption"), def));

  const TERPFeldVorgabe stunden = GetFeldVorgabe(QStringLiteral("zz_maschinen"), QStringLiteral("stunden"));
  EXPECT_EQ(stunden.Format, QStringLiteral("integer"));
  EXPECT_EQ(stunden.Ausrichtung, QStringLiteral("right"));
  EXPECT_EQ(stunden.Dezimal, -1);
  const TERPFeldVorgabe preis = GetFeldVorgabe(QStringLiteral("zz_maschinen"), QStringLiteral("preis"));
  EXPECT_EQ(preis.Format, QStringLiteral("float"));
  EXPECT_EQ(preis.Dezimal, 2);
  EXPECT_EQ(preis.Ausrichtung, QStringLiteral("center"));
  EXPECT_FALSE(GetFeldVorgabe(QStringLiteral("zz_maschinen"), QStringLiteral("code")).IstZahl());
  EXPECT_FALSE(GetFeldVorgabe(QStringLiteral("zz_maschinen"), QStringLiteral("bezeichnung")).IstZahl());
}
