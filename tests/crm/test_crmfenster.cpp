// The CRM window against a stand-in server with its demo rows: one window however often it is
// asked for; the views, module lists and partner files as pages under their tags; saved pages
// read back through the page-tag check (a table of cases) and restored at the next start; the
// close rules of a page; the toolbar's state over real module frames (a table of cases); the
// window's keys; the twelve commands with their messages, questions and server calls, and each
// server-changing command refused by the server for a user without its right even when the
// client's own check lets it through. The window leaves pictures (light and dark, 100 % and
// 125 %).
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"
#include "kivFrischerStand.h"
#include "kivServerTestHilfen.h"
#include "common/kivBeendenSicherung.h"

#include "CrmAnsichtTestHilfe.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceProxies.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.Toolbar.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPModules.h"
#include "crm/uERPCrmFenster.h"
#include "crm/uERPCrmHaken.h"
#include "crm/uERPCrmKalender.h"
#include "crm/uERPCrmPartnerakte.h"
#include "crm/uERPCrmZielgruppe.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "mask/uERPSuchDialog.h"
#include "platform/remoting/kivRemoting.Message.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "shell/uERPAktionen.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPFensterRahmen.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"
#include "workspace/uERPModulFrame.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

using namespace kivCrmTest;

namespace {

// --- the page-tag check ---------------------------------------------------------------------

class CrmFensterTag : public ::testing::Test {
protected:
  void SetUp() override { ERPModuleRegistrieren(); }
};

TEST_F(CrmFensterTag, GespeicherteTagsTabelle)
{
  using A = TERPCrmSeitenTag::TArt;
  struct TFall {
    const char *Tag;
    A Art;
    const char *Erwartet; // module id text, or "type:number"
  };
  const TFall faelle[] = {
      {"meinewoche", A::MeineWoche, ""},
      {"MeineWoche", A::MeineWoche, ""},
      {"KALENDER", A::Kalender, ""},
      {"Pipeline", A::Pipeline, ""},
      {"modul:kunden", A::Modul, "kunden"},
      {"Modul:crm_aktivitaeten|owner_login=@me|Meine Aktivitäten", A::Modul, "crm_aktivitaeten|owner_login=@me|Meine Aktivitäten"},
      {"modul:crm_aktivitaeten|done=0|Wiedervorlagen", A::Modul, "crm_aktivitaeten|done=0|Wiedervorlagen"},
      // A caption is only text; markup in it does not matter to the check.
      {"modul:kunden||<b>Kunden</b>", A::Modul, "kunden||<b>Kunden</b>"},
      // Modules outside the catalogue, and filter fields that are no column of the module.
      {"modul:gibtsnicht", A::Keine, ""},
      {"modul:", A::Keine, ""},
      {"modul:kiv_users", A::Keine, ""},
      {"modul:kunden|name' OR '1'='1=x", A::Keine, ""},
      {"modul:kunden|gibtsnicht=1|Kunden", A::Keine, ""},
      {"modul:kunden|=1", A::Keine, ""},
      {"partner:k: 10001 ", A::Partner, "K:10001"},
      {"PARTNER:I:I00001", A::Partner, "I:I00001"},
      {"partner:L:70001:rest", A::Partner, "L:70001"},
      {"partner:X:10001", A::Keine, ""},
      {"partner:K:", A::Keine, ""},
      {"partner:K", A::Keine, ""},
      {"dashboard", A::Keine, ""},
      {"", A::Keine, ""},
      {"../../etc/passwd", A::Keine, ""},
  };
  for (const TFall &f : faelle) {
    const TERPCrmSeitenTag t = ERPCrmSeitenTagLesen(QString::fromUtf8(f.Tag));
    EXPECT_EQ(int(t.Art), int(f.Art)) << f.Tag;
    if (f.Art == A::Modul)
      EXPECT_EQ(t.ModulId, QString::fromUtf8(f.Erwartet)) << f.Tag;
    if (f.Art == A::Partner)
      EXPECT_EQ(t.Typ + QLatin1Char(':') + t.Nummer, QString::fromUtf8(f.Erwartet)) << f.Tag;
  }
  TERPCrmModulTag m;
  ASSERT_TRUE(ERPCrmModulTagLesen(QStringLiteral("crm_aktivitaeten|owner_login=@me|Meine Aktivitäten"), m));
  EXPECT_EQ(QStringList({m.Modul, m.Feld, m.Wert, m.Caption}),
            (QStringList{"crm_aktivitaeten", "owner_login", "@me", "Meine Aktivitäten"}));
}

// --- the window against the stand-in ---------------------------------------------------------

// Puts the shell hooks the CRM fills back as they were.
class TFensterHaken {
public:
  ~TFensterHaken()
  {
    ERPCrmFensterSchliessenIntern();
    ::ERPCrmFensterZeigen = FZeigen;
    ::ERPCrmFensterSchliessen = FSchliessen;
    ::ERPCrmThemeAnwenden = FTheme;
    ::ERPCrmFensterOffen = FOffen;
    ::ERPCrmAnsichtOeffnen = FAnsicht;
    ::ERPCrmPartnerakteZeigen = FAkte;
    ::ERPCrmFensterSelbsttest = FSelbsttest;
    ::ERPCrmAuskunftZeigenHook = FAuskunft;
    ::ERPCrmAuskunftPdfHook = FAuskunftPdf;
    ::ERPCrmZielgruppeBearbeitenHook = FZielgruppe;
    ::ERPSuchDialogGeoeffnet = FSuche;
    ::LayoutServerLader = FLayout;
    ::ERPRechte = FRechte;
  }

private:
  decltype(::ERPCrmFensterZeigen) FZeigen = ::ERPCrmFensterZeigen;
  decltype(::ERPCrmFensterSchliessen) FSchliessen = ::ERPCrmFensterSchliessen;
  decltype(::ERPCrmThemeAnwenden) FTheme = ::ERPCrmThemeAnwenden;
  decltype(::ERPCrmFensterOffen) FOffen = ::ERPCrmFensterOffen;
  decltype(::ERPCrmAnsichtOeffnen) FAnsicht = ::ERPCrmAnsichtOeffnen;
  decltype(::ERPCrmPartnerakteZeigen) FAkte = ::ERPCrmPartnerakteZeigen;
  decltype(::ERPCrmFensterSelbsttest) FSelbsttest = ::ERPCrmFensterSelbsttest;
  decltype(::ERPCrmAuskunftZeigenHook) FAuskunft = ::ERPCrmAuskunftZeigenHook;
  decltype(::ERPCrmAuskunftPdfHook) FAuskunftPdf = ::ERPCrmAuskunftPdfHook;
  decltype(::ERPCrmZielgruppeBearbeitenHook) FZielgruppe = ::ERPCrmZielgruppeBearbeitenHook;
  decltype(::ERPSuchDialogGeoeffnet) FSuche = ::ERPSuchDialogGeoeffnet;
  decltype(::LayoutServerLader) FLayout = ::LayoutServerLader;
  QString FRechte = ::ERPRechte;
};

// Counts the calls of the CRM service and passes them on to the server.
class TZaehlDienst : public ICRMService {
public:
  explicit TZaehlDienst(std::shared_ptr<ICRMService> AZiel) : FZiel(std::move(AZiel)) {}
  QStringList Aufrufe;
  QString Partnerakte(const QString &T, const QString &N) override { return Ruf("Partnerakte", [&] { return FZiel->Partnerakte(T, N); }); }
  QString Zeitstrahl(const QString &T, const QString &N, const QString &F, int32_t S) override
  {
    return Ruf("Zeitstrahl", [&] { return FZiel->Zeitstrahl(T, N, F, S); });
  }
  QString InteressentUmwandeln(const QString &N) override { return Ruf("InteressentUmwandeln", [&] { return FZiel->InteressentUmwandeln(N); }); }
  QString MailZuordnen(const QString &A, const QString &B, const QString &C, const QString &D) override
  {
    return Ruf("MailZuordnen", [&] { return FZiel->MailZuordnen(A, B, C, D); });
  }
  QString MailZuordnungLoesen(const QString &A) override { return Ruf("MailZuordnungLoesen", [&] { return FZiel->MailZuordnungLoesen(A); }); }
  QString MailsZuordnenBestand() override { return Ruf("MailsZuordnenBestand", [&] { return FZiel->MailsZuordnenBestand(); }); }
  QString ChancePhase(const QString &N, const QString &P, const QString &G) override
  {
    return Ruf("ChancePhase", [&] { return FZiel->ChancePhase(N, P, G); });
  }
  QString ChanceAngebotVerknuepfen(const QString &N, const QString &A) override
  {
    return Ruf("ChanceAngebotVerknuepfen", [&] { return FZiel->ChanceAngebotVerknuepfen(N, A); });
  }
  QString KampagneTeilnehmer(const QString &N) override { return Ruf("KampagneTeilnehmer", [&] { return FZiel->KampagneTeilnehmer(N); }); }
  QString KampagneSenden(const QString &N) override { return Ruf("KampagneSenden", [&] { return FZiel->KampagneSenden(N); }); }
  QString Wiedervorlagen(const QString &L) override { return Ruf("Wiedervorlagen", [&] { return FZiel->Wiedervorlagen(L); }); }
  QString PipelineSumme(const QString &O) override { return Ruf("PipelineSumme", [&] { return FZiel->PipelineSumme(O); }); }
  QString ZuletztZugeordnet(int32_t A) override { return Ruf("ZuletztZugeordnet", [&] { return FZiel->ZuletztZugeordnet(A); }); }
  QString Kalender(const QString &L, const QString &V, const QString &B) override
  {
    return Ruf("Kalender", [&] { return FZiel->Kalender(L, V, B); });
  }

private:
  template <typename F>
  QString Ruf(const char *AName, F AF)
  {
    Aufrufe << QLatin1String(AName);
    return AF();
  }
  std::shared_ptr<ICRMService> FZiel;
};

class CrmFensterPeer : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FinalizeUERPConnection();
    FServer = new kivTest::TKivServer({}, 60000, {QStringLiteral("--beispieldaten")});
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
    // The cases change the demo rows (participants, opportunities, requests); each one starts
    // from the rows the set-up made, whatever ran before it in the same process.
    kivTest::TFrischerStand::StandFuerJedenFall(FServer, [] {
      FinalizeUERPConnectionAnmeldung();
      QString fehler;
      ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
      InitializeUERPConnection();
    });
  }
  static void TearDownTestSuite()
  {
    kivTest::TFrischerStand::Vergessen();
    FinalizeUERPConnectionAnmeldung();
    Abmelden();
  }
  void SetUp() override
  {
    TAngemeldeteSuite::SetUp();
    kivTest::TFrischerStand::FrischerStand();
    InitializeCrm();
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Boxen << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
    };
    // Each test starts without a stored CRM workspace.
    for (const char *key : {"crm.dokumente", "crm.fenster", "crm.skala"})
      ERPEinstellungSetzen(QLatin1String(key), QString());
    Zaehler = std::make_shared<TZaehlDienst>(ERPCRMService());
    ERPCrmDienstHook = [this] { return std::static_pointer_cast<ICRMService>(Zaehler); };
  }
  void TearDown() override
  {
    ERPCrmFensterSchliessenIntern();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TAngemeldeteSuite::TearDown();
  }
  TfrmCRM *Fenster()
  {
    ERPCrmFensterZeigen();
    return ERPCrmFenster();
  }
  static TFrameERPModul *Frame(TfrmCRM *F) { return F->AktiverModulFrame(); }
  static QString Caption(TfrmCRM *F, int AIndex)
  {
    kivDockManager::TkivDockPanel *p = F->Reiter()->Dock()->FindPanel(F->Reiter()->Id(AIndex));
    return p ? p->Caption() : QStringLiteral("<kein Panel>");
  }
  static QStringList Tags(TfrmCRM *F)
  {
    QStringList t;
    for (int i = 0; i < F->Reiter()->Anzahl(); ++i)
      t << F->Reiter()->Tag(i);
    return t;
  }
  // Marks the record with the given key value in the active module frame's list.
  static bool Markieren(TfrmCRM *F, const QString &AFeld, const QString &AWert)
  {
    TFrameERPModul *m = Frame(F);
    if (!m)
      return false;
    const QString id = DbWert(QStringLiteral("SELECT id FROM %1 WHERE %2 = ?").arg(m->ModulDef().Id, AFeld), {AWert});
    int i = m->IndexVonId(id);
    // A record beyond the first page of the list is fetched into it, as the search does.
    if (i < 0 && !m->DatensatzNachladen(id, i))
      return false;
    m->Suche()->DatensatzMarkieren(i);
    QCoreApplication::processEvents();
    return m->AktuelleId() == id;
  }
  static QString Zeile(const char *AModul, const std::vector<std::pair<const char *, QString>> &AWerte)
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString id = kivServer::NeueId();
    const QString mandant = db.Wert(QStringLiteral("SELECT tenant_id FROM kunden LIMIT 1")).value_or(QString());
    QString spalten = QStringLiteral("id, tenant_id, row_version, is_deleted, created_at_utc"), platz = QStringLiteral("?, ?, 1, 0, ?");
    QVariantList w{id, mandant, QStringLiteral("2026-01-01T00:00:00Z")};
    for (const auto &[k, v] : AWerte) {
      spalten += QStringLiteral(", ") + QLatin1String(k);
      platz += QStringLiteral(", ?");
      w << v;
    }
    db.Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(QLatin1String(AModul), spalten, platz), w);
    return id;
  }
  bool BoxDa(const QString &AAnfang) const
  {
    return std::any_of(Boxen.begin(), Boxen.end(), [&](const QString &B) { return B.startsWith(AAnfang); });
  }

  TFensterHaken Haken;
  TAnsichtSicherung Sicherung;
  std::shared_ptr<TZaehlDienst> Zaehler;
  QStringList Boxen;
};

TEST_F(CrmFensterPeer, EinFensterSeitenUndTags)
{
  ERPCrmFensterZeigen();
  TfrmCRM *f = ERPCrmFenster();
  ASSERT_NE(f, nullptr);
  ERPCrmFensterZeigen();
  EXPECT_EQ(ERPCrmFenster(), f);
  int fenster = 0;
  for (QWidget *w : QApplication::topLevelWidgets())
    fenster += dynamic_cast<TfrmCRM *>(w) && !w->testAttribute(Qt::WA_WState_Hidden) ? 1 : 0;
  EXPECT_EQ(fenster, 1);
  EXPECT_TRUE(ERPCrmFensterOffen());
  EXPECT_EQ(f->parentWidget(), nullptr);
  EXPECT_TRUE(f->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(f->windowTitle(), ERPMandantAnzeige().isEmpty() ? QStringLiteral("kivERP CRM") : QStringLiteral("kivERP CRM - ") + ERPMandantAnzeige());
  // Nothing stored: my week is the one page, and it cannot be closed by its tab.
  EXPECT_EQ(Tags(f), QStringList{"meinewoche"});
  EXPECT_FALSE(f->Reiter()->Dock()->FindPanel(f->Reiter()->Id(0))->CanClose());

  ERPCrmAnsichtOeffnen(QStringLiteral("Pipeline"));
  EXPECT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("pipeline"));
  ERPCrmAnsichtOeffnen(QStringLiteral("kunden"));
  EXPECT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("modul:kunden"));
  TERPModulDef kunden;
  ERPModulSuchen(QStringLiteral("kunden"), kunden);
  EXPECT_EQ(Caption(f, f->Reiter()->AktiverIndex()), kunden.Caption);
  ERPCrmAnsichtOeffnen(QStringLiteral("gibtsnicht"));
  EXPECT_EQ(f->Reiter()->Anzahl(), 3);

  // "Meine Aktivitäten": the signed-in user's rows only, under its own caption; "Aktivitäten" is
  // a page of its own with every row.
  f->RibbonKnopf(1, QStringLiteral("Meine Aktivitäten"))->Click();
  EXPECT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("modul:crm_aktivitaeten|owner_login=@me|Meine Aktivitäten"));
  EXPECT_EQ(Caption(f, f->Reiter()->AktiverIndex()), QStringLiteral("Meine Aktivitäten"));
  ASSERT_NE(Frame(f), nullptr);
  EXPECT_EQ(QString::number(Frame(f)->Ids().size()),
            DbWert(QStringLiteral("SELECT count(*) FROM crm_aktivitaeten WHERE is_deleted = 0 AND owner_login = ?"), {ERPAnmeldename}));
  f->RibbonKnopf(1, QStringLiteral("Aktivitäten"))->Click();
  EXPECT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("modul:crm_aktivitaeten"));
  EXPECT_EQ(QString::number(Frame(f)->Ids().size()), DbWert(QStringLiteral("SELECT count(*) FROM crm_aktivitaeten WHERE is_deleted = 0")));
  EXPECT_GT(Frame(f)->Ids().size(), 0);
  EXPECT_EQ(f->Reiter()->Anzahl(), 5);
  // The partner menu opens module lists by its tags.
  f->RibbonKnopf(-1, QStringLiteral("Interessenten"))->Click();
  EXPECT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("modul:interessenten"));

  // A partner file: type upper case, both trimmed; asked again, the page comes to the front.
  ERPCrmPartnerakteZeigen(QStringLiteral(" i "), QStringLiteral(" I00001 "));
  EXPECT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("partner:I:I00001"));
  const int anzahl = f->Reiter()->Anzahl();
  ERPCrmAnsichtOeffnen(QStringLiteral("meinewoche"));
  ERPCrmPartnerakteZeigen(QStringLiteral("I"), QStringLiteral("I00001"));
  EXPECT_EQ(f->Reiter()->Anzahl(), anzahl);
  EXPECT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("partner:I:I00001"));
  // The data module's hook (mail, views) reaches the same window.
  ERPCrmPartnerakteOeffnen(QStringLiteral("K"), QStringLiteral("10001"));
  EXPECT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("partner:K:10001"));
  EXPECT_EQ(ERPCrmFenster(), f);

  // Refresh: my week asks the server again; the calendar does not.
  ERPCrmAnsichtOeffnen(QStringLiteral("kalender"));
  Zaehler->Aufrufe.clear();
  f->AktualisierenBefehl();
  EXPECT_TRUE(Zaehler->Aufrufe.isEmpty()) << Zaehler->Aufrufe.join(',').toStdString();
  ERPCrmAnsichtOeffnen(QStringLiteral("meinewoche"));
  f->AktualisierenBefehl();
  EXPECT_TRUE(Zaehler->Aufrufe.contains(QStringLiteral("Wiedervorlagen"))) << Zaehler->Aufrufe.join(',').toStdString();

  // Ctrl+W closes the active page through the key bindings (after the key event).
  ERPCrmAnsichtOeffnen(QStringLiteral("kalender"));
  EXPECT_TRUE(f->TasteGedrueckt(TastenCode(Qt::Key_W, Qt::ControlModifier), Qt::ControlModifier));
  EXPECT_GE(f->Reiter()->Finden(QStringLiteral("kalender")), 0);
  QCoreApplication::sendPostedEvents(f, QEvent::MetaCall);
  EXPECT_LT(f->Reiter()->Finden(QStringLiteral("kalender")), 0);
  // A key bound to nothing of this window stays the focused control's.
  EXPECT_FALSE(f->TasteGedrueckt(TastenCode(Qt::Key_A, Qt::NoModifier), Qt::NoModifier));

  ERPCrmFensterSchliessen();
  EXPECT_FALSE(ERPCrmFensterOffen());
  EXPECT_EQ(ERPCrmFenster(), nullptr);
}

TEST_F(CrmFensterPeer, ArbeitsbereichWirdGespeichertUndNurGepruefteTagsKommenZurueck)
{
  // A stored workspace without my week, with tags the window would never have written.
  ERPEinstellungSetzen(QStringLiteral("crm.dokumente"),
                       QStringLiteral(R"({"docs":[{"tag":"kalender"},{"tag":"modul:kunden"},{"tag":"modul:gibtsnicht"},)"
                                      R"({"tag":"modul:kunden|name' OR '1'='1=x"},{"tag":"partner:X:1"},{"tag":"dashboard"}],"aktiv":"modul:kunden"})"));
  TfrmCRM *f = Fenster();
  ASSERT_NE(f, nullptr);
  QStringList tags = Tags(f);
  tags.sort();
  EXPECT_EQ(tags, (QStringList{"kalender", "meinewoche", "modul:kunden"}));

  // Closed by the user: place and pages reach the server.
  ERPCrmAnsichtOeffnen(QStringLiteral("pipeline"));
  ERPCrmPartnerakteZeigen(QStringLiteral("K"), QStringLiteral("10002"));
  f->move(150, 110);
  EXPECT_TRUE(f->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ERPCrmFensterOffen());
  const QString doks = DbWert(QStringLiteral("SELECT wert FROM kiv_settings WHERE schluessel = 'crm.dokumente'"));
  for (const char *t : {"meinewoche", "kalender", "modul:kunden", "pipeline", "partner:K:10002"})
    EXPECT_TRUE(doks.contains(QLatin1String(t))) << t << " in " << doks.toStdString();
  EXPECT_FALSE(DbWert(QStringLiteral("SELECT wert FROM kiv_settings WHERE schluessel = 'crm.fenster'")).isEmpty());

  // The next start brings them back, the partner file in front.
  f = Fenster();
  ASSERT_NE(f, nullptr);
  tags = Tags(f);
  tags.sort();
  EXPECT_EQ(tags, (QStringList{"kalender", "meinewoche", "modul:kunden", "partner:K:10002", "pipeline"}));
  EXPECT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("partner:K:10002"));
}

TEST_F(CrmFensterPeer, SeiteMitFehlendemPflichtfeldBleibtOffen)
{
  // The customer's name is mandatory in the design the server hands out.
  TERPModulDef def;
  ERPModulSuchen(QStringLiteral("kunden"), def);
  TERPDesign design;
  design.Felder = StandardLayout(def.Columns, QStringLiteral("kunden"));
  for (TERPFieldLayout &feld : design.Felder)
    if (feld.Feld == QLatin1String("name"))
      feld.Pflichtfeld = true;
  LayoutServerLader = [json = DesignZuJson(design)](const QString &AName, QString &AJson) {
    if (AName == QLatin1String("kunden"))
      AJson = json;
  };
  TfrmCRM *f = Fenster();
  f->OpenModul(QStringLiteral("kunden"));
  TFrameERPModul *m = Frame(f);
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(Markieren(f, QStringLiteral("customer_number"), QStringLiteral("10003")));
  m->ZeigeDetailAuswahl();
  ASSERT_TRUE(m->ImDetail());
  m->SkriptSetzeFeld(QStringLiteral("name"), QString());
  m->AlsGeaendertMarkieren();
  ASSERT_TRUE(m->KannSpeichern());
  f->ToolbarAktualisieren();
  EXPECT_TRUE(f->BtnSpeichern()->isEnabled());

  const int seite = f->Reiter()->Finden(QStringLiteral("modul:kunden"));
  f->Reiter()->Schliessen(seite);
  EXPECT_EQ(f->Reiter()->Finden(QStringLiteral("modul:kunden")), seite);

  // Filled: the page closes (the record is not saved) and its list settings reach the server.
  m->SkriptSetzeFeld(QStringLiteral("name"), QStringLiteral("Nicht gespeichert"));
  m->Suche()->SetzeSortierung(QStringLiteral("city"), true);
  f->Reiter()->Schliessen(seite);
  EXPECT_LT(f->Reiter()->Finden(QStringLiteral("modul:kunden")), 0);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT wert FROM kiv_settings WHERE schluessel = 'liste.kunden.sort'")), QStringLiteral("city;1"));
  EXPECT_NE(DbWert(QStringLiteral("SELECT name FROM kunden WHERE customer_number = '10003'")), QStringLiteral("Nicht gespeichert"));
}

TEST_F(CrmFensterPeer, ToolbarZustandTabelle)
{
  TfrmCRM *f = Fenster();
  const QString alle = ERPRechte;
  struct TFall {
    const char *Name;
    std::function<void()> Vorher;
    // list/detail, new, save, reset, delete, refresh, partner file
    std::array<bool, 7> Erwartet;
  };
  const auto liste = [&](const char *AModul, const char *AFeld, const char *AWert) {
    return [=] {
      ERPRechte = alle;
      f->OpenModul(QLatin1String(AModul));
      TFrameERPModul *m = Frame(f);
      if (m && m->ImDetail())
        m->ZeigeListe();
      if (AFeld)
        ASSERT_TRUE(Markieren(f, QLatin1String(AFeld), QLatin1String(AWert))) << AModul;
    };
  };
  const TFall faelle[] = {
      {"Meine Woche", [&] { f->OpenMeineWoche(); }, {false, false, false, false, false, true, false}},
      {"Kalender", [&] { f->OpenKalender(); }, {false, false, false, false, false, true, false}},
      {"Kunde markiert", liste("kunden", "customer_number", "10001"), {true, true, false, false, true, true, true}},
      {"Kunde nur ansehen",
       [&] {
         liste("kunden", "customer_number", "10001")();
         ERPRechte = QStringLiteral("kunden:ansehen");
       },
       {true, false, false, false, false, true, true}},
      {"Kunde im Detail, geändert",
       [&] {
         liste("kunden", "customer_number", "10002")();
         Frame(f)->ZeigeDetailAuswahl();
         Frame(f)->AlsGeaendertMarkieren();
       },
       {true, true, true, true, true, true, true}},
      {"Kunde im Detail, unverändert",
       [&] {
         Frame(f)->Zuruecksetzen();
       },
       {true, true, false, false, true, true, true}},
      {"Chance eines Interessenten", liste("crm_chancen", "opportunity_number", "VC90001"), {true, true, false, false, true, true, true}},
      {"Phase (ohne Partner)", liste("crm_phasen", "code", "neu"), {true, true, false, false, true, true, false}},
            // The partner file's section list is the frame; the file itself offers no partner file.
      {"Partnerakte", [&] { f->OpenPartnerakte(QStringLiteral("K"), QStringLiteral("10001")); }, {true, true, false, false, false, true, false}},
  };
  for (const TFall &fall : faelle) {
    fall.Vorher();
    f->ToolbarAktualisieren();
    const std::array<bool, 7> ist{f->BtnWechsel()->isEnabled(), f->BtnNeu()->isEnabled(),     f->BtnSpeichern()->isEnabled(),
                                  f->BtnZurueck()->isEnabled(), f->BtnLoeschen()->isEnabled(), f->BtnAktualisieren()->isEnabled(),
                                  f->BtnPartner()->isEnabled()};
    for (size_t i = 0; i < ist.size(); ++i)
      EXPECT_EQ(ist[i], fall.Erwartet[i]) << fall.Name << ", Knopf " << i << " (" << ist[0] << ist[1] << ist[2] << ist[3] << ist[4] << ist[5] << ist[6] << ")";
  }
  ERPRechte = alle;
  if (TFrameERPModul *m = Frame(f); m && m->ImDetail())
    m->Zuruecksetzen();
}

TEST_F(CrmFensterPeer, BefehleAufPartnerUndChance)
{
  TfrmCRM *f = Fenster();
  // "Neue Aktivität" on the calendar: no partner can be derived, the dialog gets empty ones.
  QStringList felder, werte;
  ERPCrmNeuDialogHook = [&](const QString &AModul, const QStringList &AFelder, const QStringList &AWerte) {
    felder = AFelder;
    werte = AWerte;
    Q_UNUSED(AModul);
    return false;
  };
  f->OpenKalender();
  f->RibbonKnopf(0, QStringLiteral("Neue Aktivität"))->Click();
  ASSERT_FALSE(felder.isEmpty());
  EXPECT_EQ(werte.value(felder.indexOf(QStringLiteral("kind"))), QStringLiteral("aufgabe"));
  EXPECT_EQ(werte.value(felder.indexOf(QStringLiteral("partner_type"))), QString());
  EXPECT_EQ(werte.value(felder.indexOf(QStringLiteral("partner_number"))), QString());
  // With a customer row marked the call goes to that customer.
  f->OpenModul(QStringLiteral("kunden"));
  ASSERT_TRUE(Markieren(f, QStringLiteral("customer_number"), QStringLiteral("10004")));
  f->RibbonKnopf(0, QStringLiteral("Neuer Anruf"))->Click();
  EXPECT_EQ(werte.value(felder.indexOf(QStringLiteral("kind"))), QStringLiteral("anruf"));
  EXPECT_EQ(werte.value(felder.indexOf(QStringLiteral("partner_type"))) + werte.value(felder.indexOf(QStringLiteral("partner_number"))),
            QStringLiteral("K10004"));

  // "Partnerakte" on the customer row: the customer's file.
  f->RibbonKnopf(0, QStringLiteral("Partnerakte"))->Click();
  EXPECT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("partner:K:10004"));
  // On a list without partner columns: the toolbar offers no partner file, the ribbon's command
  // opens the customer list with the hint.
  f->OpenModul(QStringLiteral("crm_phasen"));
  ASSERT_TRUE(Markieren(f, QStringLiteral("code"), QStringLiteral("neu")));
  EXPECT_FALSE(f->BtnPartner()->isEnabled());
  Boxen.clear();
  f->RibbonKnopf(0, QStringLiteral("Partnerakte"))->Click();
  EXPECT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("modul:kunden"));
  EXPECT_EQ(Boxen, QStringList{QStringLiteral("info|Partnerakte|Bitte einen Kunden, Interessenten oder Lieferanten markieren und "
                                              "erneut \"Partnerakte\" wählen.")});
  // GDPR and conversion without a partner: their hints.
  f->OpenKalender();
  Boxen.clear();
  f->DsgvoAuskunft();
  f->InKundeUmwandeln();
  EXPECT_EQ(Boxen, (QStringList{"info|DSGVO-Auskunft|Bitte zuerst einen Partner wählen (Partnerakte, Kunde, Interessent oder Lieferant).",
                                "info|In Kunde umwandeln|Bitte zuerst einen Interessenten wählen (Partnerakte oder Interessentenliste)."}));

  // Offers: type "A" for a customer's opportunity, "Z" for a prospect's.
  Zeile("belege", {{"document_type", "A"}, {"document_number", "AN-T1"}, {"address_number", "10001"}, {"name", "Angebot Kunde"},
                   {"document_date", "2026-03-01"}});
  Zeile("belege", {{"document_type", "Z"}, {"document_number", "ZA-T1"}, {"address_number", "10001"}});
  Zeile("belege", {{"document_type", "R"}, {"document_number", "RE-T1"}, {"address_number", "10001"}});
  Zeile("belege", {{"document_type", "Z"}, {"document_number", "ZA-T2"}, {"address_number", "I00001"}});
  Zeile("belege", {{"document_type", "A"}, {"document_number", "AN-T2"}, {"address_number", "I00001"}});
  Zeile("crm_chancen", {{"opportunity_number", "VC-OHNE"}, {"title", "Ohne Partner"}, {"partner_type", "I"}, {"owner_login", "admin"}});
  QStringList angeboten;
  QString titel;
  QString waehlen;
  ERPSuchDialogGeoeffnet = [&](TERPSuchDialog *d) {
    titel = d->windowTitle();
    angeboten.clear();
    for (const TKivERPLookupZeile &z : d->Zeilen())
      angeboten << z.Wert;
    QTimer::singleShot(0, d, [&, d] {
      for (int i = 0; i < d->Gefiltert().size(); ++i)
        if (d->Zeilen()[d->Gefiltert()[i]].Wert == waehlen) {
          d->Grid()->selectRow(i);
          d->Uebernehmen();
          return;
        }
      d->reject();
    });
  };
  f->OpenModul(QStringLiteral("crm_chancen"));
  ASSERT_TRUE(Markieren(f, QStringLiteral("opportunity_number"), QStringLiteral("VC90001")));
  f->AngebotVerknuepfen();
  EXPECT_EQ(angeboten, QStringList{"ZA-T2"});
  EXPECT_TRUE(titel.contains(QStringLiteral("VC90001"))) << titel.toStdString();
  ASSERT_TRUE(Markieren(f, QStringLiteral("opportunity_number"), QStringLiteral("VC90002")));
  Boxen.clear();
  waehlen = QStringLiteral("AN-T1");
  f->AngebotVerknuepfen();
  EXPECT_TRUE(angeboten.contains(QStringLiteral("AN-T1")));
  EXPECT_FALSE(angeboten.contains(QStringLiteral("ZA-T1")) || angeboten.contains(QStringLiteral("RE-T1")));
  EXPECT_EQ(QString::number(angeboten.size()),
            DbWert(QStringLiteral("SELECT count(*) FROM belege WHERE is_deleted = 0 AND address_number = '10001' AND upper(document_type) = 'A'"
                                  " AND coalesce(document_number, '') <> ''")));
  EXPECT_EQ(Boxen, QStringList{"info|Angebot verknüpfen|Angebot AN-T1 ist mit der Chance VC90002 verknüpft."});
  EXPECT_EQ(DbWert(QStringLiteral("SELECT offer_number FROM crm_chancen WHERE opportunity_number = 'VC90002'")), QStringLiteral("AN-T1"));
  // Without a partner number only offers of type "A" can be found: none for a prospect.
  f->Reiter()->Schliessen(f->Reiter()->Finden(QStringLiteral("modul:crm_chancen")));
  f->OpenModul(QStringLiteral("crm_chancen"));
  ASSERT_TRUE(Markieren(f, QStringLiteral("opportunity_number"), QStringLiteral("VC-OHNE")));
  Boxen.clear();
  angeboten.clear();
  f->AngebotVerknuepfen();
  EXPECT_TRUE(angeboten.isEmpty());
  EXPECT_EQ(Boxen, QStringList{"info|Angebot verknüpfen|Zu dieser Chance wurde kein Angebot gefunden."});
  // No opportunity marked.
  f->OpenKalender();
  Boxen.clear();
  f->AngebotVerknuepfen();
  ASSERT_EQ(Boxen.size(), 1);
  EXPECT_TRUE(Boxen[0].startsWith(QStringLiteral("info|Angebot verknüpfen|Bitte zuerst eine Verkaufschance"))) << Boxen[0].toStdString();
  EXPECT_TRUE(BildSpeichern(f, QStringLiteral("crm_fenster_befehle.png")));
}

TEST_F(CrmFensterPeer, KampagnenBefehle)
{
  TfrmCRM *f = Fenster();
  f->OpenModul(QStringLiteral("crm_kampagnen"));
  ASSERT_TRUE(Markieren(f, QStringLiteral("campaign_number"), QStringLiteral("KA9001")));
  TFrameERPModul *m = Frame(f);

  // Unsaved changes: asked to save first, nothing called.
  m->ZeigeDetailAuswahl();
  m->AlsGeaendertMarkieren();
  ASSERT_TRUE(m->KannSpeichern());
  Zaehler->Aufrufe.clear();
  Boxen.clear();
  f->TeilnehmerErmitteln();
  f->KampagneSenden();
  EXPECT_EQ(Boxen, (QStringList{"info|Teilnehmer ermitteln|Bitte die Kampagne zuerst speichern.",
                                "info|Kampagne senden|Bitte die Kampagne zuerst speichern."}));
  EXPECT_TRUE(Zaehler->Aufrufe.isEmpty());
  m->Zuruecksetzen();
  ASSERT_FALSE(m->KannSpeichern());

  // Declined: nothing called. Confirmed: the server plans and the counts are shown.
  ERPFrageAntwort = [](const QString &, const QString &) { return false; };
  Boxen.clear();
  f->TeilnehmerErmitteln();
  EXPECT_EQ(Boxen, QStringList{"frage|Teilnehmer ermitteln|Teilnehmer der Kampagne KA9001 aus der Zielgruppe neu ermitteln? Noch nicht "
                               "versendete Teilnehmer werden ersetzt."});
  EXPECT_TRUE(Zaehler->Aufrufe.isEmpty());
  ERPFrageAntwort = nullptr;
  Boxen.clear();
  f->TeilnehmerErmitteln();
  EXPECT_EQ(Zaehler->Aufrufe.first(), QStringLiteral("KampagneTeilnehmer"));
  ASSERT_EQ(Boxen.size(), 2);
  const QString geplant = DbWert(QStringLiteral("SELECT count(*) FROM crm_kampagnen_teilnehmer WHERE campaign_number = 'KA9001' AND status = 'geplant' AND is_deleted = 0"));
  const QString gesamt = DbWert(QStringLiteral("SELECT count(*) FROM crm_kampagnen_teilnehmer WHERE campaign_number = 'KA9001' AND is_deleted = 0"));
  EXPECT_TRUE(Boxen[1].startsWith(QStringLiteral("info|Teilnehmer ermitteln|%1 Teilnehmer ermittelt: %2 geplant, ").arg(gesamt, geplant)))
      << Boxen[1].toStdString();

  // Sending: the result line of the server's answer.
  Boxen.clear();
  f->KampagneSenden();
  ASSERT_EQ(Boxen.size(), 2) << Boxen.join('\n').toStdString();
  EXPECT_EQ(Boxen[1], QStringLiteral("info|Kampagne senden|%1 gesendet, 0 gesperrt, 0 Fehler.").arg(geplant));
  EXPECT_FALSE(Boxen[1].contains(QLatin1Char('\n')));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT status FROM crm_kampagnen WHERE campaign_number = 'KA9001'")), QStringLiteral("gesendet"));

  // The answer with a last error gets it on a line of its own after an empty one.
  auto doppel = std::make_shared<TCrmDienstDouble>();
  doppel->Antworten[QStringLiteral("KampagneSenden")] = QStringLiteral(R"({"gesendet":2,"gesperrt":1,"fehler":1,"letzterFehler":"Postfach voll"})");
  ERPCrmDienstHook = [doppel] { return std::static_pointer_cast<ICRMService>(doppel); };
  Boxen.clear();
  f->KampagneSenden();
  ASSERT_EQ(Boxen.size(), 2);
  EXPECT_EQ(Boxen[1], QStringLiteral("info|Kampagne senden|2 gesendet, 1 gesperrt, 1 Fehler.\n\nLetzter Fehler: Postfach voll"));
  // An answer that is no JSON object counts as zeros.
  doppel->Antworten[QStringLiteral("KampagneTeilnehmer")] = QStringLiteral("[1,2]");
  Boxen.clear();
  f->TeilnehmerErmitteln();
  ASSERT_EQ(Boxen.size(), 2);
  EXPECT_EQ(Boxen[1], QStringLiteral("info|Teilnehmer ermitteln|0 Teilnehmer ermittelt: 0 geplant, 0 gesperrt (Einwilligung), 0 ohne E-Mail-Adresse."));

  // The mail assignment's counts.
  doppel->Antworten[QStringLiteral("MailsZuordnenBestand")] = QStringLiteral(R"({"zugeordnet":3,"geprueft":7})");
  Boxen.clear();
  f->MailsZuordnen();
  ASSERT_EQ(Boxen.size(), 2);
  EXPECT_EQ(Boxen[1], QStringLiteral("info|E-Mails zuordnen|3 von 7 E-Mails einem Partner zugeordnet."));

  // The target group: the campaign opens in its mask, the edited definition goes into the field
  // and the record counts as changed; saving stays the user's.
  f->Reiter()->Schliessen(f->Reiter()->Finden(QStringLiteral("modul:crm_kampagnen")));
  f->OpenModul(QStringLiteral("crm_kampagnen"));
  ASSERT_TRUE(Markieren(f, QStringLiteral("campaign_number"), QStringLiteral("KA9001")));
  m = Frame(f);
  ASSERT_FALSE(m->ImDetail());
  const QString vorherZiel = DbWert(QStringLiteral("SELECT target_json FROM crm_kampagnen WHERE campaign_number = 'KA9001'"));
  QString gezeigt;
  const auto zielAntwort = ERPCrmZielgruppeAntwort;
  ERPCrmZielgruppeAntwort = [&](TERPCrmZielgruppeDialog &D) {
    gezeigt = D.FPlzVon->text();
    D.FPlzVon->setText(QStringLiteral("30000"));
    D.Uebernehmen();
    return D.result();
  };
  Boxen.clear();
  f->ZielgruppeBearbeiten();
  ERPCrmZielgruppeAntwort = zielAntwort;
  EXPECT_TRUE(Boxen.isEmpty()) << Boxen.join('\n').toStdString();
  EXPECT_EQ(gezeigt, QStringLiteral("20000"));
  EXPECT_TRUE(m->ImDetail());
  EXPECT_TRUE(m->SkriptFeld(QStringLiteral("target_json")).contains(QStringLiteral("30000"))) << m->SkriptFeld(QStringLiteral("target_json")).toStdString();
  EXPECT_TRUE(m->KannSpeichern());
  EXPECT_TRUE(f->BtnSpeichern()->isEnabled());
  EXPECT_EQ(DbWert(QStringLiteral("SELECT target_json FROM crm_kampagnen WHERE campaign_number = 'KA9001'")), vorherZiel);
  m->Zuruecksetzen();

  // Without a campaign marked.
  f->OpenKalender();
  Boxen.clear();
  f->ZielgruppeBearbeiten();
  EXPECT_EQ(Boxen, QStringList{"info|Zielgruppe|Bitte zuerst eine Kampagne markieren oder öffnen (Ansichten > Kampagnen)."});
}

// The client's own check passes (the administrator's rights), but the calls go out under a user
// without the rights: the server refuses each server-changing command, the window shows the
// refusal under the command's context and nothing changes on the server.
TEST_F(CrmFensterPeer, ServerLehntBefehleOhneRechtAb)
{
  const QString mandant = DbWert(QStringLiteral("SELECT tenant_id FROM kunden LIMIT 1"));
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("nurlesen"), QStringLiteral("Lese-Passwort"), mandant,
                                   {QStringLiteral("crm:ansehen"), QStringLiteral("crm_chancen:ansehen"), QStringLiteral("crm_kampagnen:ansehen"),
                                    QStringLiteral("posteingang:ansehen")});
  }
  auto nachricht = std::make_shared<kivRemoting::TBinMessage>();
  TERPLoginServiceProxy anmeldung(nachricht, ERPKanal());
  ASSERT_TRUE(anmeldung.Login(QStringLiteral("nurlesen"), QStringLiteral("Lese-Passwort")));
  auto leser = std::make_shared<TERPCrmServiceProxy>(nachricht, ERPKanal());

  TfrmCRM *f = Fenster();
  Zeile("belege", {{"document_type", "A"}, {"document_number", "AN-R1"}, {"address_number", "10002"}});
  const QString vorher = DbWert(QStringLiteral("SELECT coalesce(offer_number, '') FROM crm_chancen WHERE opportunity_number = 'VC90003'"));
  const QString teilnehmerVorher = DbWert(QStringLiteral("SELECT count(*) || '|' || coalesce(max(row_version), 0) FROM crm_kampagnen_teilnehmer"));
  const QString kampagneVorher = DbWert(QStringLiteral("SELECT row_version FROM crm_kampagnen WHERE campaign_number = 'KA9001'"));
  const QString mailsVorher = DbWert(QStringLiteral("SELECT count(*) FROM posteingang WHERE coalesce(partner_number, '') <> ''"));
  ERPCrmDienstHook = [leser] { return std::static_pointer_cast<ICRMService>(leser); };
  ERPSuchDialogGeoeffnet = [](TERPSuchDialog *d) {
    QTimer::singleShot(0, d, [d] {
      for (int i = 0; i < d->Gefiltert().size(); ++i)
        if (d->Zeilen()[d->Gefiltert()[i]].Wert == u"AN-R1") {
          d->Grid()->selectRow(i);
          d->Uebernehmen();
          return;
        }
      d->reject();
    });
  };
  const auto abgelehnt = [&](const char *AKontext) {
    const QString anfang = QStringLiteral("fehler|") + QString::fromUtf8(AKontext) + QLatin1Char('|');
    return std::any_of(Boxen.begin(), Boxen.end(), [&](const QString &B) { return B.startsWith(anfang) && B.contains(QStringLiteral("Berechtigung")); });
  };

  f->OpenModul(QStringLiteral("crm_chancen"));
  ASSERT_TRUE(Markieren(f, QStringLiteral("opportunity_number"), QStringLiteral("VC90003")));
  Boxen.clear();
  f->AngebotVerknuepfen();
  EXPECT_TRUE(abgelehnt("Angebot verknüpfen")) << Boxen.join('\n').toStdString();

  f->OpenModul(QStringLiteral("crm_kampagnen"));
  ASSERT_TRUE(Markieren(f, QStringLiteral("campaign_number"), QStringLiteral("KA9001")));
  Boxen.clear();
  f->TeilnehmerErmitteln();
  EXPECT_TRUE(abgelehnt("Teilnehmer ermitteln")) << Boxen.join('\n').toStdString();
  Boxen.clear();
  f->KampagneSenden();
  EXPECT_TRUE(abgelehnt("Kampagne senden")) << Boxen.join('\n').toStdString();
  Boxen.clear();
  f->MailsZuordnen();
  EXPECT_TRUE(abgelehnt("E-Mails zuordnen")) << Boxen.join('\n').toStdString();

  EXPECT_EQ(DbWert(QStringLiteral("SELECT coalesce(offer_number, '') FROM crm_chancen WHERE opportunity_number = 'VC90003'")), vorher);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) || '|' || coalesce(max(row_version), 0) FROM crm_kampagnen_teilnehmer")), teilnehmerVorher);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT count(*) FROM posteingang WHERE coalesce(partner_number, '') <> ''")), mailsVorher);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT row_version FROM crm_kampagnen WHERE campaign_number = 'KA9001'")), kampagneVorher);

  // The client's own checks stop the commands before any call for a user it knows lacks them.
  ERPRechte = QStringLiteral("crm:ansehen");
  Boxen.clear();
  f->MailsZuordnen();
  f->KampagneSenden();
  EXPECT_EQ(Boxen, (QStringList{"info|E-Mails zuordnen|Keine Berechtigung (crm: bearbeiten).",
                                "info|Kampagne senden|Keine Berechtigung (crm: kampagne_senden)."}));
}

// The main window closes the CRM window when it closes and after a tenant switch. At closing the
// CRM window's place and pages go to the server with the main window's own settings; after a
// switch they are in the settings cache for the next transfer.
TEST_F(CrmFensterPeer, HauptfensterSchliesstCrmFensterUndSendetDessenEinstellungen)
{
  kivTest::TBeendenSicherung beenden;
  const auto gespeichert = [] { return DbWert(QStringLiteral("SELECT wert FROM kiv_settings WHERE schluessel = 'crm.dokumente'")); };
  auto w = std::make_unique<TfrmMain>();
  w->NeustartHook = [] {};
  w->ErzwingenHook = [](int) {};
  w->resize(1200, 800);
  w->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->StartBeendet(); }, 10000));

  TfrmCRM *f = Fenster();
  ASSERT_NE(f, nullptr);
  f->OpenKalender();
  w->NachMandantWechsel();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ERPCrmFensterOffen());
  EXPECT_TRUE(ERPEinstellung(QStringLiteral("crm.dokumente")).contains(QStringLiteral("kalender")));

  f = Fenster();
  ASSERT_NE(f, nullptr);
  EXPECT_GE(f->Reiter()->Finden(QStringLiteral("kalender")), 0);
  f->OpenPipeline();
  f->move(200, 130);
  EXPECT_TRUE(w->close());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ERPCrmFensterOffen());
  EXPECT_TRUE(gespeichert().contains(QStringLiteral("pipeline")) && gespeichert().contains(QStringLiteral("kalender")))
      << gespeichert().toStdString();
  EXPECT_FALSE(DbWert(QStringLiteral("SELECT wert FROM kiv_settings WHERE schluessel = 'crm.fenster'")).startsWith(u'<'));
  w.reset();
}

// The road for the eye: the window from the main window's ribbon command, my week restored, the
// lists, the pipeline, the calendar and a partner file opened; pictures light and dark, at 100 %
// and 125 %.
TEST_F(CrmFensterPeer, BilderHellDunkelUndSkala)
{
  const int theme = AktivesTheme();
  TfrmCRM *f = Fenster();
  ASSERT_NE(f, nullptr);
  f->setGeometry(60, 40, 1360, 860);
  f->RibbonKnopf(1, QStringLiteral("Meine Aktivitäten"))->Click();
  f->OpenPipeline();
  f->OpenKalender();
  ERPCrmPartnerakteZeigen(QStringLiteral("K"), QStringLiteral("10001"));
  struct TBild {
    int Theme;
    int Skala;
    const char *Name;
  };
  for (const TBild &b : {TBild{ThemeHell, 100, "crm_fenster_hell_100.png"}, TBild{ThemeHell, 125, "crm_fenster_hell_125.png"},
                         TBild{ThemeDunkel, 100, "crm_fenster_dunkel_100.png"}, TBild{ThemeDunkel, 125, "crm_fenster_dunkel_125.png"}}) {
    ThemeSetzen(b.Theme, false);
    ERPCrmThemeAnwenden();
    f->Rahmen()->SkalaSetzen(b.Skala, false);
    f->Rahmen()->SkalaAnwenden();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(f->Rahmen()->Skala(), b.Skala);
    EXPECT_EQ(IstDunkel(), b.Theme == ThemeDunkel) << b.Name;
    EXPECT_TRUE(BildSpeichern(f, QLatin1String(b.Name))) << b.Name;
  }
  ThemeSetzen(theme, false);
  f->Rahmen()->SkalaSetzen(100, false);
}

// The self-test through the hook the main window's tests call: every check passes except the
// work-area one, which the offscreen platform cannot answer and which says so; the three
// pictures land under the prefix, and the user's stored place and pages are back afterwards.
TEST_F(CrmFensterPeer, SelbsttestUeberDenHaken)
{
  ERPEinstellungSetzen(QStringLiteral("crm.fenster"), QStringLiteral("{\"nutzer\":1}"));
  ERPEinstellungSetzen(QStringLiteral("crm.dokumente"), QStringLiteral(R"({"docs":[{"tag":"kalender"}]})"));
  ASSERT_TRUE(bool(::ERPCrmFensterSelbsttest));
  const QString praefix = BildOrdner() + QStringLiteral("/selbsttest-");
  QStringList protokoll;
  const bool ok = ::ERPCrmFensterSelbsttest(protokoll, praefix);
  const QString alles = protokoll.join(QLatin1Char('\n'));
  EXPECT_TRUE(ok) << alles.toStdString();
  for (const QString &z : protokoll)
    EXPECT_TRUE(z.startsWith(QStringLiteral("OK    CRM: ")) || z.startsWith(QStringLiteral("INFO  CRM: "))) << z.toStdString();
  const QStringList checks{"rahmenlos wie das Hauptfenster", "Ribbon ist die Kopfzeile mit Fensterknoepfen", "Fusszeile mit Groessengriff",
                           "Inhalt in der skalierbaren Huelle", "Zoomregler in der Fusszeile", "Meine Woche als Dokument",
                           "Meine Woche nicht schliessbar", "Zoom 125 %", "maximieren", "wiederherstellen auf Normalgroesse",
                           "Fensterlage gespeichert", "Arbeitsbereich gespeichert", "Fenster geschlossen"};
  for (const QString &c : checks)
    EXPECT_TRUE(protokoll.contains(QStringLiteral("OK    CRM: ") + c)) << c.toStdString() << "\n" << alles.toStdString();
  if (QGuiApplication::platformName() == u"offscreen")
    EXPECT_TRUE(alles.contains(QStringLiteral("INFO  CRM: ausgelassen: maximiert nur die Arbeitsflaeche"))) << alles.toStdString();
  for (const char *b : {"crm-1-fenster.png", "crm-2-zoom125.png", "crm-3-maximiert.png"})
    EXPECT_TRUE(QFileInfo::exists(praefix + QLatin1String(b))) << b;
  EXPECT_EQ(ERPEinstellung(QStringLiteral("crm.fenster")), QStringLiteral("{\"nutzer\":1}"));
  EXPECT_EQ(ERPEinstellung(QStringLiteral("crm.dokumente")), QStringLiteral(R"({"docs":[{"tag":"kalender"}]})"));
  EXPECT_FALSE(ERPCrmFensterOffen());

  // An empty prefix: the bare names in the working folder.
  QTemporaryDir ordner;
  ASSERT_TRUE(ordner.isValid());
  const QString vorher = QDir::currentPath();
  QDir::setCurrent(ordner.path());
  protokoll.clear();
  ::ERPCrmFensterSelbsttest(protokoll, QString());
  QDir::setCurrent(vorher);
  for (const char *b : {"crm-1-fenster.png", "crm-2-zoom125.png", "crm-3-maximiert.png"})
    EXPECT_TRUE(QFileInfo::exists(ordner.filePath(QLatin1String(b)))) << b;
}

// Last: the conversion changes the demo prospect.
TEST_F(CrmFensterPeer, UmgewandelteAkteHeisstDanachNachDemKunden)
{
  TfrmCRM *f = Fenster();
  f->OpenModul(QStringLiteral("interessenten"));
  ASSERT_TRUE(Markieren(f, QStringLiteral("prospect_number"), QStringLiteral("I00001")));
  ERPFrageAntwort = [](const QString &, const QString &) { return true; };
  f->RibbonKnopf(0, QStringLiteral("In Kunde umwandeln"))->Click();
  ERPFrageAntwort = nullptr;
  const QString kunde = DbWert(QStringLiteral("SELECT customer_number FROM kunden WHERE company = 'Nordlicht Solartechnik GmbH'"));
  ASSERT_FALSE(kunde.startsWith(u'<'));
  EXPECT_EQ(f->Reiter()->AktiverTag(), QStringLiteral("partner:K:") + kunde);
  EXPECT_EQ(Caption(f, f->Reiter()->AktiverIndex()), QStringLiteral("Nordlicht Solartechnik GmbH"));
  // So the customer's page is found again under its new tag.
  const int anzahl = f->Reiter()->Anzahl();
  ERPCrmPartnerakteZeigen(QStringLiteral("K"), kunde);
  EXPECT_EQ(f->Reiter()->Anzahl(), anzahl);
  EXPECT_TRUE(f->AktivePartnerakte() && f->AktivePartnerakte()->Typ() == u"K");
}

} // namespace
