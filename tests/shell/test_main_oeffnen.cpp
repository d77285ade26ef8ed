// Module and document opening of the main window against a running kivERPServer: command tags
// and stored keys become module frames (filtered on the server), the mail workspace, the
// dashboard, the search page or placeholder pages; unknown modules open nothing; the close veto
// of an unsaveable record; the tenant, workflow and mail commands through recording fakes in the
// hooks of the later units; the binding of the detail masks' mail views.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <functional>
#include <vector>

#include "kivAngemeldeteSuite.h"
#include "kivServerTestHilfen.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceProxies.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.MailView.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "mask/uERPDetailFrame.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"
#include "workspace/uERPModulFrame.h"

namespace {

const QString kMainOeffnenLogin = QStringLiteral("oeffner");
const QString kMainOeffnenPasswort = QStringLiteral("Oeffner-pw-3");

struct TBoxMainOeffnen {
  QString Art, Titel, Text;
};

void PumpenMainOeffnen()
{
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(5);
  }
}

// --- fakes of the later units' frames ----------------------------------------------------------

// Settings stored by fake mail workspaces (they are gone once their page closed).
int GMailGesichert = 0;

class TFakeMailMainOeffnen : public TERPMailArbeitsplatz {
public:
  using TERPMailArbeitsplatz::TERPMailArbeitsplatz;
  int Inits = 0;
  QString StatusFilter;
  QStringList Angezeigt;
  void Init(const QString &AStatusFilter) override
  {
    ++Inits;
    StatusFilter = AStatusFilter;
  }
  void Aktualisieren() override {}
  void Hinweis(const QString &) override {}
  QString AktuelleMailId() const override { return {}; }
  QString AktuellesTicketId() const override { return {}; }
  bool AktuellIgnoriert() const override { return false; }
  bool AktuellGelesen() const override { return false; }
  bool AktuellLoeschbar() const override { return false; }
  void TicketAnlegen() override {}
  void TicketOeffnen() override {}
  void Ignorieren() override {}
  void GelesenUmschalten() override {}
  void Loeschen() override {}
  void MailAnzeigen(const QString &AId) override { Angezeigt << AId; }
  bool DarfDesignen() const override { return false; }
  void OeffneDesigner() override {}
  void EinstellungenSichern() override { ++GMailGesichert; }
};

class TFakeDashboardMainOeffnen : public TFrameERPDashboard {
public:
  using TFrameERPDashboard::TFrameERPDashboard;
  int Geladen = 0;
  void Laden() override { ++Geladen; }
  void NeueKachel() override {}
  void BearbeitenUmschalten() override {}
  bool Bearbeiten() const override { return false; }
};

class TFakeSuche : public TFrameERPSuche {
public:
  using TFrameERPSuche::TFrameERPSuche;
  QStringList Gesucht;
  void Anzeigen(const QString &AText) override { Gesucht << AText; }
};

// --- the suite -------------------------------------------------------------------------------------

class OeffnenE2e : public kivTest::TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    Anmelden();
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    FMandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServerTest::BenutzerAnlegen(db, kMainOeffnenLogin, kMainOeffnenPasswort, FMandant, {QStringLiteral("*:*")}, QStringLiteral("Öffnerin"));
    kivServer::InTransaktion(db, [&] {
      for (int i = 0; i < 30; ++i)
        db.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, customer_number, name, city) VALUES (?, ?, 1, ?, ?, ?)"),
                {QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), FMandant, QStringLiteral("K%1").arg(i, 5, 10, QLatin1Char('0')),
                 QStringLiteral("Kunde %1").arg(i), i < 3 ? QStringLiteral("Nordhafen") : QStringLiteral("Ort %1").arg(i)});
      // Tickets of the signed-in user and of another one.
      for (int i = 0; i < 5; ++i)
        db.Exec(QStringLiteral("INSERT INTO ticket (id, tenant_id, row_version, ticket_number, subject, owner_login, status_code) "
                               "VALUES (?, ?, 1, ?, ?, ?, 'neu')"),
                {QStringLiteral("t%1").arg(i), FMandant, QStringLiteral("T%1").arg(i), QStringLiteral("Betreff %1").arg(i),
                 i < 2 ? kMainOeffnenLogin : QStringLiteral("jemand")});
    });
  }
  void SetUp() override
  {
    kivTest::TAngemeldeteSuite::SetUp();
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      Boxen.push_back({AArt, ATitel, AText});
    };
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(kMainOeffnenLogin, kMainOeffnenPasswort, fehler)) << fehler.toStdString();
    ERPEinstellungenLaden();
  }
  void TearDown() override
  {
    ERPMailArbeitsplatzErzeugen = nullptr;
    ERPDashboardErzeugen = nullptr;
    ERPSucheErzeugen = nullptr;
    MandantenVerwaltungZeigen = nullptr;
    NeuenMandantAnlegen = nullptr;
    VorgabewerteZeigen = nullptr;
    ERPCrmFensterSchliessen = nullptr;
    ERPBelegflussDialogZeigen = nullptr;
    ERPKIDialogZeigen = nullptr;
    ERPWorkflowAufgabenZeigen = nullptr;
    ERPWorkflowDesignerOeffnen = nullptr;
    ERPWorkflowLaeufeHook = nullptr;
    ERPMailDialogZeigen = nullptr;
    ERPTicketDialogAusfuehren = nullptr;
    ERPMailBindungLaden = nullptr;
    ERPDetailMailAnsichtBinden = nullptr;
    LayoutServerLader = nullptr;
    ERPDialogProtokoll = nullptr;
    ERPEinstellungSetzen(QStringLiteral("app.dokumente"), QString());
    ERPEinstellungenUebertragen();
    PumpenMainOeffnen();
  }

  // A main window whose start-up has run, with its document area emptied.
  std::unique_ptr<TfrmMain> Fenster()
  {
    auto w = std::make_unique<TfrmMain>();
    w->resize(1200, 800);
    w->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->StartBeendet(); }));
    w->Dokumente()->AlleSchliessen();
    PumpenMainOeffnen();
    EXPECT_EQ(w->Dokumente()->Anzahl(), 0);
    Boxen.clear();
    return w;
  }

  static QStringList Tags(const TfrmMain &W)
  {
    QStringList t;
    for (int i = 0; i < W.Dokumente()->Anzahl(); ++i)
      t << W.Dokumente()->Tag(i);
    return t;
  }
  static QString Caption(const TfrmMain &W, int AIndex)
  {
    kivDockManager::TkivDockManager *dock = W.Dokumente()->Dock();
    for (int i = 0; i < dock->PanelCount(); ++i)
      if (dock->Panels(i)->Id() == W.Dokumente()->Id(AIndex))
        return dock->Panels(i)->Caption();
    return QStringLiteral("<kein Panel>");
  }
  static QString LabelText(QWidget *ASeite)
  {
    auto *l = ASeite ? ASeite->findChild<QLabel *>(QStringLiteral("PlatzhalterText")) : nullptr;
    return l ? l->text() : QStringLiteral("<kein Text>");
  }
  QStringList BoxTexte()
  {
    QStringList t;
    for (const TBoxMainOeffnen &b : Boxen)
      t << b.Titel + QLatin1Char('|') + b.Text;
    Boxen.clear();
    return t;
  }
  static QString InVorbereitung(const QString &ACaption) { return QStringLiteral("Hinweis|") + ERPInVorbereitungText(ACaption); }

  static void Tippen(TFrameERPModul &AFrame, const QString &AKey, const QString &AText)
  {
    auto *e = qobject_cast<QLineEdit *>(AFrame.Detail()->EditorControl(AKey));
    ASSERT_NE(e, nullptr) << AKey.toStdString();
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, AText);
  }

  std::vector<TBoxMainOeffnen> Boxen;
  static inline QString FMandant;
};

TEST_F(OeffnenE2e, ModulOeffnenNachTag)
{
  auto w = Fenster();
  TERPDokumentBereich *d = w->Dokumente();
  struct TFall {
    const char *Tag;
    int Dokumente;       // open documents afterwards
    const char *Modul;   // module of the active frame; empty: no new document
    int Zeilen;          // rows of the active frame, -1: not checked
    const char *Caption;
  };
  const TFall faelle[] = {
      {"kunden", 1, "kunden", 30, "Kunden"},
      // A fixed filter on the server, with its own caption.
      {"kunden|city=Nordhafen|Am Hafen", 2, "kunden", 3, "Am Hafen"},
      // Without "=" the part is ignored, but the key is a document of its own.
      {"kunden|cityNordhafen", 3, "kunden", 30, "Kunden"},
      // "@me" is the signed-in user's login.
      {"ticket|owner_login=@me|Meine Tickets", 4, "ticket", 2, "Meine Tickets"},
      // Unknown modules open nothing and say nothing.
      {"gibtsnicht", 4, "", -1, ""},
      {"gibtsnicht|name=x|Falle", 4, "", -1, ""},
      {"", 4, "", -1, ""},
  };
  for (const TFall &f : faelle) {
    SCOPED_TRACE(f.Tag);
    const QString vorher = d->AktiverTag();
    w->ModulOeffnen(QString::fromUtf8(f.Tag));
    EXPECT_EQ(d->Anzahl(), f.Dokumente);
    if (!*f.Modul) {
      EXPECT_EQ(d->AktiverTag(), vorher);
      continue;
    }
    EXPECT_EQ(d->AktiverTag(), QStringLiteral("modul:") + QString::fromUtf8(f.Tag));
    TFrameERPModul *m = w->AktivesModul();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ModulDef().Id, QString::fromUtf8(f.Modul));
    EXPECT_TRUE(m->VomServer());
    EXPECT_EQ(int(m->Ids().size()), f.Zeilen);
    EXPECT_EQ(Caption(*w, d->AktiverIndex()), QString::fromUtf8(f.Caption));
  }
  EXPECT_TRUE(BoxTexte().isEmpty());
  // The key holds "@me", not the login, so another user of this computer gets the same key.
  EXPECT_EQ(d->Finden(QStringLiteral("modul:ticket|owner_login=@me|Meine Tickets")), 3);
  EXPECT_EQ(d->Finden(QStringLiteral("modul:ticket|owner_login=oeffner|Meine Tickets")), -1);

  // A second click activates the open document; case does not matter.
  QWidget *seite = d->Seite(1);
  w->ModulOeffnen(QStringLiteral("kunden|city=Nordhafen|Am Hafen"));
  EXPECT_EQ(d->Anzahl(), 4);
  EXPECT_EQ(d->AktiveSeite(), seite);
  w->ModulOeffnen(QStringLiteral("KUNDEN"));
  EXPECT_EQ(d->Anzahl(), 4);
  EXPECT_EQ(d->AktiverIndex(), 0);
  // Two tags on one module are two frames on it.
  EXPECT_NE(w->AktivesModul(), nullptr);
  EXPECT_NE(w->AktivesModul(), dynamic_cast<TFrameERPModul *>(seite->children().value(0)));
}

TEST_F(OeffnenE2e, DokumentNachTagOeffnenUndPlatzhalter)
{
  auto w = Fenster();
  TERPDokumentBereich *d = w->Dokumente();
  struct TFall {
    const char *Tag;
    const char *Dokument;  // tag of the active document afterwards; empty: nothing opened
  };
  const TFall faelle[] = {
      {"modul:kunden", "modul:kunden"},
      {"MODUL:artikel", "modul:artikel"},
      {"ph:Lager", "ph:Lager"},
      {"DashBoard", "dashboard"},
      {"suche", ""},
      {"modul:gibtsnicht", ""},
      {"fremd:kunden", ""},
      {"kunden", ""},
  };
  for (const TFall &f : faelle) {
    SCOPED_TRACE(f.Tag);
    const int vorher = d->Anzahl();
    w->DokumentNachTagOeffnen(QString::fromUtf8(f.Tag));
    if (!*f.Dokument) {
      EXPECT_EQ(d->Anzahl(), vorher);
      continue;
    }
    EXPECT_EQ(d->Anzahl(), vorher + 1);
    EXPECT_EQ(d->AktiverTag(), QString::fromUtf8(f.Dokument));
  }
  EXPECT_TRUE(BoxTexte().isEmpty());
  EXPECT_EQ(w->AktivesModul(), nullptr) << "the dashboard is active";

  // The placeholder: its caption and the centred note, a second opening activates it.
  const int lager = d->Finden(QStringLiteral("ph:Lager"));
  ASSERT_GE(lager, 0);
  EXPECT_EQ(Caption(*w, lager), ERPText(QStringLiteral("Lager")));
  EXPECT_EQ(LabelText(d->Seite(lager)), ERPInVorbereitungText(QStringLiteral("Lager")));
  auto *l = d->Seite(lager)->findChild<QLabel *>(QStringLiteral("PlatzhalterText"));
  EXPECT_TRUE(l->alignment().testFlag(Qt::AlignHCenter));
  EXPECT_EQ(l->textFormat(), Qt::PlainText);
  w->PlatzhalterOeffnen(QStringLiteral("Lager"));
  EXPECT_EQ(d->Anzahl(), 4);
  EXPECT_EQ(d->AktiverIndex(), lager);
  // Without the dashboard unit its page shows the note.
  const int dash = d->Finden(QStringLiteral("dashboard"));
  EXPECT_EQ(Caption(*w, dash), ERPText(QStringLiteral("Dashboard")));
  EXPECT_EQ(LabelText(d->Seite(dash)), ERPInVorbereitungText(QStringLiteral("Dashboard")));
  EXPECT_EQ(w->AktivesDashboard(), nullptr);
  // A placeholder name from a stored key is shown as plain text.
  w->PlatzhalterOeffnen(QStringLiteral("<b>fett</b>"));
  EXPECT_EQ(LabelText(d->AktiveSeite()), ERPInVorbereitungText(QStringLiteral("<b>fett</b>")));
}

TEST_F(OeffnenE2e, DasDashboardOeffnetBeimStartUndSeinSchluesselBleibt)
{
  // Nothing stored: the start opens the dashboard page (the unit is not there yet).
  {
    TfrmMain w;
    w.show();
    QTRY_VERIFY(w.StartBeendet());
    ASSERT_EQ(Tags(w), QStringList{QStringLiteral("dashboard")});
    w.ModulOeffnen(QStringLiteral("kunden"));
    w.Dokumente()->ZustandSpeichern(QStringLiteral("app.dokumente"));
    ERPEinstellungenUebertragen();
  }
  PumpenMainOeffnen();
  // The next start of a fresh sign-in reopens both documents, the dashboard page once.
  {
    FinalizeUERPConnectionEinstellungen();
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(kMainOeffnenLogin, kMainOeffnenPasswort, fehler));
    TfrmMain w;
    w.show();
    QTRY_VERIFY(w.StartBeendet());
    EXPECT_EQ(Tags(w), (QStringList{QStringLiteral("dashboard"), QStringLiteral("modul:kunden")}));
    EXPECT_EQ(LabelText(w.Dokumente()->Seite(0)), ERPInVorbereitungText(QStringLiteral("Dashboard")));
    // Stored documents that all fail to open leave an empty area: the dashboard comes instead.
    ERPEinstellungSetzen(QStringLiteral("app.dokumente"),
                         QStringLiteral(R"({"docs":[{"tag":"modul:gibtsnicht"},{"tag":"suche"}]})"));
    ERPEinstellungenUebertragen();
  }
  PumpenMainOeffnen();
  {
    TfrmMain w;
    w.show();
    QTRY_VERIFY(w.StartBeendet());
    EXPECT_EQ(Tags(w), QStringList{QStringLiteral("dashboard")});
  }
  PumpenMainOeffnen();
  EXPECT_TRUE(BoxTexte().isEmpty());
}

TEST_F(OeffnenE2e, DashboardMitSeinerEinheitUndSeineZiele)
{
  QPointer<TFakeDashboardMainOeffnen> fake;
  ERPDashboardErzeugen = [&fake](QWidget *AOwner) {
    fake = new TFakeDashboardMainOeffnen(AOwner);
    return fake.data();
  };
  QStringList aufrufe;
  VorgabewerteZeigen = [&] { aufrufe << QStringLiteral("vorgaben"); };
  ERPKIDialogZeigen = [&] { aufrufe << QStringLiteral("ki"); };
  ERPWorkflowAufgabenZeigen = [&](auto) { aufrufe << QStringLiteral("freigaben"); };
  auto w = Fenster();
  TERPDokumentBereich *d = w->Dokumente();
  w->DashboardKnopfClick(nullptr);
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->Geladen, 1);
  EXPECT_EQ(fake->parentWidget(), d->AktiveSeite());
  EXPECT_EQ(w->AktivesDashboard(), fake.data());
  w->DashboardOeffnen();
  EXPECT_EQ(d->Anzahl(), 1);
  EXPECT_EQ(fake->Geladen, 1);

  // The tiles' targets; a target without its unit shows the note.
  for (const char *ziel : {"@VORGABEN", "@ki", "@freigaben", "@uebernahme"})
    fake->OnModulOeffnen(QString::fromUtf8(ziel));
  EXPECT_EQ(aufrufe, (QStringList{QStringLiteral("vorgaben"), QStringLiteral("ki"), QStringLiteral("freigaben")}));
  EXPECT_EQ(BoxTexte(), QStringList{InVorbereitung(QStringLiteral("Belegübernahmeoptionen"))});
  fake->OnModulOeffnen(QStringLiteral("ticket|status_code=neu|Neue Tickets"));
  EXPECT_EQ(d->AktiverTag(), QStringLiteral("modul:ticket|status_code=neu|Neue Tickets"));
  EXPECT_EQ(w->AktivesModul()->Ids().size(), 5);
  EXPECT_EQ(w->AktivesDashboard(), nullptr);
}

TEST_F(OeffnenE2e, PosteingangOhneUndMitMaileinheit)
{
  auto w = Fenster();
  TERPDokumentBereich *d = w->Dokumente();
  // Without the mail unit: the note, nothing else.
  w->ModulOeffnen(QStringLiteral("posteingang|status=neu|Posteingang"));
  w->DokumentNachTagOeffnen(QStringLiteral("modul:Posteingang"));
  EXPECT_EQ(d->Anzahl(), 0);
  EXPECT_EQ(BoxTexte(), QStringList(2, InVorbereitung(QStringLiteral("Posteingang"))));

  QList<QPointer<TFakeMailMainOeffnen>> mails;
  ERPMailArbeitsplatzErzeugen = [&](QWidget *AOwner) {
    mails << new TFakeMailMainOeffnen(AOwner);
    return mails.back().data();
  };
  QString dialogVorschlag;
  ERPTicketDialogAusfuehren = [&](const QJsonObject &AVorschlag, QString &AId) {
    dialogVorschlag = AVorschlag.value(QStringLiteral("betreff")).toString();
    AId = QStringLiteral("t3");
    return true;
  };
  w->ModulOeffnen(QStringLiteral("posteingang|STATUS=neu|Posteingang"));
  w->ModulOeffnen(QStringLiteral("posteingang||"));
  w->ModulOeffnen(QStringLiteral("posteingang|ordner=neu"));
  ASSERT_EQ(mails.size(), 3);
  EXPECT_EQ(mails[0]->StatusFilter, QStringLiteral("neu"));
  EXPECT_EQ(mails[1]->StatusFilter, QString());
  EXPECT_EQ(mails[2]->StatusFilter, QString());
  EXPECT_EQ(Caption(*w, 0), ERPText(QStringLiteral("Posteingang")));
  EXPECT_EQ(Caption(*w, 1), ERPText(QStringLiteral("E-Mail")));
  EXPECT_EQ(w->AktiveMail(), mails[2].data());
  EXPECT_EQ(w->AktivesModul(), nullptr);
  for (const auto &m : mails)
    EXPECT_EQ(m->Inits, 1);

  // The ticket dialog of the workspace goes to the dialog unit.
  QString id = QStringLiteral("alt");
  ASSERT_TRUE(mails[0]->OnTicketDialog);
  EXPECT_TRUE(mails[0]->OnTicketDialog(QJsonObject{{QStringLiteral("betreff"), QStringLiteral("Frage")}}, id));
  EXPECT_EQ(id, QStringLiteral("t3"));
  EXPECT_EQ(dialogVorschlag, QStringLiteral("Frage"));
  ERPTicketDialogAusfuehren = [](const QJsonObject &, QString &AId) {
    AId = QStringLiteral("halb");
    return false;
  };
  EXPECT_FALSE(w->TicketDialogZeigen({}, id));
  EXPECT_TRUE(id.isEmpty());

  // A ticket opened from the workspace: the ticket list, reloaded, with that ticket.
  ASSERT_TRUE(mails[0]->OnTicketOeffnen);
  mails[0]->OnTicketOeffnen(QStringLiteral("t1"));
  EXPECT_EQ(d->AktiverTag(), QStringLiteral("modul:ticket"));
  TFrameERPModul *tickets = w->AktivesModul();
  ASSERT_NE(tickets, nullptr);
  EXPECT_TRUE(tickets->ImDetail());
  EXPECT_EQ(tickets->AktuelleId(), QStringLiteral("t1"));
  // Without an id only the list.
  w->ModulOeffnen(QStringLiteral("kunden"));
  w->MailTicketOeffnen(QString());
  EXPECT_EQ(w->AktivesModul(), tickets);

  // Closing a workspace stores its settings.
  GMailGesichert = 0;
  d->Schliessen(1);
  PumpenMainOeffnen();
  EXPECT_EQ(d->Finden(QStringLiteral("modul:posteingang||")), -1);
  EXPECT_EQ(GMailGesichert, 1);
  EXPECT_EQ(mails[1], nullptr);
  EXPECT_TRUE(BoxTexte().isEmpty());
}

TEST_F(OeffnenE2e, VorDokumentSchliessenHaeltNurUnspeicherbareSaetze)
{
  // A design on the server that makes the name mandatory.
  const TERPModulDef def = [] {
    TERPModulDef d;
    ERPModulSuchen(QStringLiteral("kunden"), d);
    return d;
  }();
  TERPDesign design;
  design.Felder = StandardLayout(def.Columns, QStringLiteral("kunden"));
  for (TERPFieldLayout &feld : design.Felder)
    if (feld.Feld == QLatin1String("name"))
      feld.Pflichtfeld = true;
  LayoutServerLader = [&design](const QString &AName, QString &AJson) {
    if (AName == QLatin1String("kunden"))
      AJson = DesignZuJson(design);
  };

  auto w = Fenster();
  TERPDokumentBereich *d = w->Dokumente();
  // Unchanged record: closes without a question.
  w->ModulDatensatzOeffnen(QStringLiteral("kunden"), QStringLiteral("k004"));
  ASSERT_NE(w->AktivesModul(), nullptr);
  ASSERT_TRUE(w->AktivesModul()->ImDetail());
  d->Schliessen(d->AktiverIndex());
  PumpenMainOeffnen();
  EXPECT_EQ(d->Anzahl(), 0);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks")), QStringLiteral("0"));

  // A changed record without its mandatory name: refused, the page stays with the record.
  w->ModulDatensatzOeffnen(QStringLiteral("kunden"), QStringLiteral("k005"));
  TFrameERPModul *f = w->AktivesModul();
  ASSERT_NE(f, nullptr);
  Tippen(*f, QStringLiteral("name"), QString());
  ASSERT_TRUE(f->KannSpeichern());
  d->Schliessen(0);
  PumpenMainOeffnen();
  ASSERT_EQ(d->Anzahl(), 1);
  EXPECT_EQ(w->AktivesModul(), f);
  EXPECT_EQ(f->AktuelleId(), QStringLiteral("k005"));
  EXPECT_TRUE(f->StatusText().endsWith(QStringLiteral("Bitte Pflichtfelder ausfüllen"))) << f->StatusText().toStdString();

  // A change with the mandatory field filled does not hold the page and is not saved; the list
  // settings are stored on the server on the way out.
  Tippen(*f, QStringLiteral("name"), QStringLiteral("Nicht gespeichert"));
  f->Suche()->SetzeSortierung(QStringLiteral("city"), true);
  d->Schliessen(0);
  PumpenMainOeffnen();
  EXPECT_EQ(d->Anzahl(), 0);
  EXPECT_EQ(DbWert(QStringLiteral("SELECT name FROM kunden WHERE id = 'k005'")), QStringLiteral("Kunde 5"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT wert FROM kiv_settings WHERE schluessel = 'liste.kunden.sort' AND user_id = "
                                  "(SELECT id FROM kiv_users WHERE login = ?)"),
                   {kMainOeffnenLogin}),
            QStringLiteral("city;1"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks")), QStringLiteral("0"));
  EXPECT_TRUE(BoxTexte().isEmpty());
}

// Opening a record puts the focus into the mask; leaving fields by Tab never reaches the search
// box, which takes the focus by its key only.
TEST_F(OeffnenE2e, FokusBleibtInDerMaske)
{
  auto w = Fenster();
  w->activateWindow();
  QApplication::setActiveWindow(w.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  w->ModulDatensatzOeffnen(QStringLiteral("kunden"), QStringLiteral("k004"));
  TFrameERPModul *f = w->AktivesModul();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->ImDetail());
  PumpenMainOeffnen();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }))
      << "detail visible: " << f->Detail()->isVisible() << " controls: " << f->Detail()->EditorControls().size();
  QWidget *fokus = QApplication::focusWidget();
  EXPECT_NE(fokus, w->SuchFeld());
  EXPECT_TRUE(f->Detail()->isAncestorOf(fokus)) << qPrintable(fokus->objectName());
  for (int i = 0; i < 80; ++i) {
    QWidget *jetzt = QApplication::focusWidget();
    ASSERT_NE(jetzt, nullptr);
    QTest::keyClick(jetzt, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), w->SuchFeld()) << "after " << i + 1 << " x Tab";
  }
  // Another record in the same page: the focus stays out of the search box as well.
  w->ModulDatensatzOeffnen(QStringLiteral("kunden"), QStringLiteral("k005"));
  PumpenMainOeffnen();
  EXPECT_NE(QApplication::focusWidget(), w->SuchFeld());
  EXPECT_EQ(w->SuchFeld()->text(), QString());
  ERPSucheErzeugen = [](QWidget *) -> TFrameERPSuche * { return nullptr; };
  w->AktionAusfuehren(QStringLiteral("suche_volltext"));
  EXPECT_EQ(QApplication::focusWidget(), w->SuchFeld());
}

// Characters typed at once after a record opens, before the loop ran again, reach the mask's
// first field, not the hidden list or the search box: opened by Enter in the list (the page is
// shown) and by a command that builds the page first. Keys go through the window as the
// windowing system hands them over.
TEST_F(OeffnenE2e, TastenGleichNachDemOeffnenLandenImErstenFeld)
{
  auto w = Fenster();
  w->activateWindow();
  QApplication::setActiveWindow(w.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  QWindow *fenster = w->windowHandle();
  ASSERT_NE(fenster, nullptr);
  const auto ersteFeld = [&](TFrameERPModul *AModul) -> QWidget * {
    return AModul->Detail()->EditorControl(QStringLiteral("customer_number"));
  };
  struct TFall {
    const char *Name;
    std::function<TFrameERPModul *()> Oeffnen;  // opens k-something without pumping afterwards
  };
  const std::vector<TFall> faelle{
      {"Enter in the list",
       [&]() -> TFrameERPModul * {
         w->ModulOeffnen(QStringLiteral("kunden"));
         TFrameERPModul *f = w->AktivesModul();
         if (f == nullptr || !QTest::qWaitFor([&] { return f->Rows().size() > 0; }, 10000))
           return nullptr;
         f->Suche()->grid->setFocus();
         PumpenMainOeffnen();
         QTest::keyClick(fenster, Qt::Key_Down);
         if (f->Suche()->SelectedDataIndex() < 0 || f->ImDetail())
           return nullptr;
         QTest::keyClick(fenster, Qt::Key_Return);
         return f;
       }},
      {"a new page", [&]() -> TFrameERPModul * {
         w->ModulDatensatzOeffnen(QStringLiteral("kunden"), QStringLiteral("k007"));
         return w->AktivesModul();
       }},
  };
  for (const TFall &fall : faelle) {
    SCOPED_TRACE(fall.Name);
    w->Dokumente()->AlleSchliessen();
    PumpenMainOeffnen();
    TFrameERPModul *f = fall.Oeffnen();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->ImDetail());
    QWidget *feld = ersteFeld(f);
    ASSERT_NE(feld, nullptr);
    for (int i = 0; i < 3; ++i)
      QTest::keyClick(fenster, 'W');
    PumpenMainOeffnen();
    QWidget *fokus = QApplication::focusWidget();
    ASSERT_NE(fokus, nullptr);
    EXPECT_TRUE(fokus == feld || feld->isAncestorOf(fokus)) << qPrintable(fokus->objectName());
    auto *edit = qobject_cast<QLineEdit *>(fokus);
    ASSERT_NE(edit, nullptr) << qPrintable(fokus->metaObject()->className());
    EXPECT_TRUE(edit->text().contains(QStringLiteral("WWW"))) << qPrintable(edit->text());
    EXPECT_EQ(w->SuchFeld()->text(), QString());
  }
  w->Dokumente()->AlleSchliessen();
  PumpenMainOeffnen();
  EXPECT_TRUE(BoxTexte().isEmpty());
}

TEST_F(OeffnenE2e, VolltextSucheUndTreffer)
{
  auto w = Fenster();
  TERPDokumentBereich *d = w->Dokumente();
  // Without the search unit nothing opens.
  w->VolltextSuchen(QStringLiteral("Kunde"));
  EXPECT_EQ(d->Anzahl(), 0);

  QPointer<TFakeSuche> suche;
  int erzeugt = 0;
  ERPSucheErzeugen = [&](QWidget *AOwner) {
    ++erzeugt;
    suche = new TFakeSuche(AOwner);
    return suche.data();
  };
  w->VolltextSuchen(QStringLiteral("   "));
  EXPECT_EQ(d->Anzahl(), 0);
  const QString lang = QStringLiteral("abcdefghijklmnopqrstuvwxyz1234");  // 30 characters
  w->VolltextSuchen(QStringLiteral("  ") + lang + QStringLiteral(" "));
  ASSERT_NE(suche, nullptr);
  EXPECT_EQ(d->AktiverTag(), QStringLiteral("suche"));
  EXPECT_EQ(Caption(*w, 0), ERPTextFmt(QStringLiteral("Suche: %s"), {lang.left(24)}));
  EXPECT_EQ(suche->Gesucht, QStringList{lang});
  // The one search page is reused.
  w->ModulOeffnen(QStringLiteral("kunden"));
  w->VolltextSuchen(QStringLiteral("Nordhafen"));
  EXPECT_EQ(erzeugt, 1);
  EXPECT_EQ(d->Anzahl(), 2);
  EXPECT_EQ(d->AktiverTag(), QStringLiteral("suche"));
  EXPECT_EQ(Caption(*w, 0), ERPTextFmt(QStringLiteral("Suche: %s"), {QStringLiteral("Nordhafen")}));
  EXPECT_EQ(suche->Gesucht.size(), 2);

  // A hit opens its module with the record.
  ASSERT_TRUE(suche->OnTrefferOeffnen);
  suche->OnTrefferOeffnen(QStringLiteral("kunden"), QStringLiteral("k002"));
  EXPECT_EQ(d->AktiverTag(), QStringLiteral("modul:kunden"));
  ASSERT_NE(w->AktivesModul(), nullptr);
  EXPECT_TRUE(w->AktivesModul()->ImDetail());
  EXPECT_EQ(w->AktivesModul()->AktuelleId(), QStringLiteral("k002"));
  // A hit in an unknown module leaves the open customer alone.
  w->AktivesModul()->ZeigeListe();
  suche->OnTrefferOeffnen(QStringLiteral("gibtsnicht"), QStringLiteral("k003"));
  EXPECT_FALSE(w->AktivesModul()->ImDetail());
  EXPECT_EQ(d->Anzahl(), 2);

  // A mail hit goes to the first mail workspace, or to a new inbox.
  QList<QPointer<TFakeMailMainOeffnen>> mails;
  ERPMailArbeitsplatzErzeugen = [&](QWidget *AOwner) {
    mails << new TFakeMailMainOeffnen(AOwner);
    return mails.back().data();
  };
  suche->OnTrefferOeffnen(QStringLiteral("Posteingang"), QStringLiteral("m1"));
  ASSERT_EQ(mails.size(), 1);
  EXPECT_EQ(d->AktiverTag(), QStringLiteral("modul:posteingang||Posteingang"));
  w->ModulOeffnen(QStringLiteral("posteingang|status=neu|Posteingang"));
  w->ModulOeffnen(QStringLiteral("kunden"));
  suche->OnTrefferOeffnen(QStringLiteral("posteingang"), QStringLiteral("m2"));
  EXPECT_EQ(mails.size(), 2);
  EXPECT_EQ(w->AktiveMail(), mails[0].data());
  EXPECT_EQ(mails[0]->Angezeigt, (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));

  // The search box's key: Enter is taken, other keys pass.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  EXPECT_TRUE(w->SucheTaste(&enter));
  EXPECT_FALSE(w->SucheTaste(&a));
  EXPECT_TRUE(BoxTexte().isEmpty());
}

TEST_F(OeffnenE2e, TicketMailAnbindenUndDerHookDerDetailmaske)
{
  QStringList dialoge, bindungen;
  ERPMailDialogZeigen = [&](const QString &AId) { dialoge << AId; };
  const auto bindung = [&](TKivERPMailView *, const QString &AId) { bindungen << AId; };

  // Without the mail unit the detail mask's hook stays empty.
  {
    auto w = Fenster();
    EXPECT_FALSE(ERPDetailMailAnsichtBinden);
  }
  ERPMailBindungLaden = bindung;
  auto w = Fenster();
  ASSERT_TRUE(ERPDetailMailAnsichtBinden);

  struct TFall {
    const char *Gespeichert;
    int Breite;
  };
  const TFall faelle[] = {{"150", 420}, {"1601", 420}, {"abc", 420}, {"", 420}, {"200", 200}, {"700", 700}, {"1600", 1600}};
  for (const TFall &f : faelle) {
    SCOPED_TRACE(f.Gespeichert);
    ERPEinstellungSetzen(QStringLiteral("mail.ticket.liste_breite"), QString::fromUtf8(f.Gespeichert));
    TKivERPMailView v;
    v.resize(2000, 600);
    v.SetListeBreite(420);
    ERPDetailMailAnsichtBinden(&v, QStringLiteral("t1"));
    EXPECT_EQ(qRound(v.ListeBreite()), f.Breite);
  }
  EXPECT_EQ(bindungen, QStringList(std::size(faelle), QStringLiteral("t1")));

  // Moving the splitter stores whole widths of at least 200.
  ERPEinstellungSetzen(QStringLiteral("mail.ticket.liste_breite"), QStringLiteral("420"));
  TKivERPMailView v;
  v.resize(2000, 600);
  w->TicketMailAnbinden(&v, QStringLiteral("t2"));
  v.SetListeBreite(512.4);
  EXPECT_EQ(ERPEinstellung(QStringLiteral("mail.ticket.liste_breite")), QStringLiteral("512"));
  v.SetListeBreite(150);
  EXPECT_EQ(ERPEinstellung(QStringLiteral("mail.ticket.liste_breite")), QStringLiteral("512"));
  // A double click shows the mail in the dialog.
  ASSERT_TRUE(v.OnItemDblClick);
  v.OnItemDblClick(&v, QStringLiteral("m7"));
  v.OnItemDblClick(&v, QString());
  EXPECT_EQ(dialoge, QStringList{QStringLiteral("m7")});
  // A gone main window binds nothing.
  w.reset();
  bindungen.clear();
  ERPDetailMailAnsichtBinden(&v, QStringLiteral("t3"));
  EXPECT_TRUE(bindungen.isEmpty());
}

TEST_F(OeffnenE2e, MandantBefehle)
{
  auto w = Fenster();
  TERPDokumentBereich *d = w->Dokumente();
  // Without the tenant administration: the notes.
  w->MandantVerwaltenClick(nullptr);
  w->NeuerMandantClick(nullptr);
  EXPECT_EQ(BoxTexte(), (QStringList{InVorbereitung(QStringLiteral("Wechseln und Verwalten")),
                                     InVorbereitung(QStringLiteral("Neuer Mandant..."))}));
  EXPECT_EQ(d->Anzahl(), 0);

  // The current tenant's settings record.
  const QString erster = ERPMandantId;
  ASSERT_FALSE(erster.isEmpty());
  w->MandantEinstellungenClick(nullptr);
  EXPECT_EQ(d->AktiverTag(), QStringLiteral("modul:mandant"));
  ASSERT_NE(w->AktivesModul(), nullptr);
  EXPECT_TRUE(w->AktivesModul()->ImDetail());
  EXPECT_EQ(w->AktivesModul()->AktuelleId(), erster);
  w->DatenschutzClick(nullptr);
  EXPECT_EQ(d->Anzahl(), 1);
  EXPECT_EQ(w->AktivesModul()->AktuelleId(), erster);

  // A new tenant made after the list was loaded: found on the reloaded list.
  QString neuer;
  NeuenMandantAnlegen = [&] {
    neuer = ERPMandantService()->NeuerMandant(QStringLiteral("7"), QStringLiteral("Siebter"), QStringLiteral("Sieben GmbH"),
                                              QStringLiteral("DE"), QString(), QString(), QStringLiteral("EUR"));
    return neuer;
  };
  w->AktivesModul()->ZeigeListe();
  w->NeuerMandantClick(nullptr);
  ASSERT_FALSE(neuer.isEmpty());
  EXPECT_TRUE(w->AktivesModul()->ImDetail());
  EXPECT_EQ(w->AktivesModul()->AktuelleId(), neuer);
  // Cancelled: nothing happens.
  NeuenMandantAnlegen = [] { return QString(); };
  w->AktivesModul()->ZeigeListe();
  w->NeuerMandantClick(nullptr);
  EXPECT_FALSE(w->AktivesModul()->ImDetail());

  // The administration switches the tenant: CRM window and documents close, the dashboard
  // follows once the loop is idle; its record callback opens the tenant.
  int crmZu = 0;
  ERPCrmFensterSchliessen = [&] { ++crmZu; };
  MandantenVerwaltungZeigen = [&](std::function<void()> ANachWechsel, std::function<void(const QString &)> AOeffnen) {
    AOeffnen(neuer);
    QString fehler;
    ASSERT_TRUE(ERPMandantWechseln(neuer, fehler)) << fehler.toStdString();
    ANachWechsel();
  };
  w->ModulOeffnen(QStringLiteral("kunden"));
  w->MandantVerwaltenClick(nullptr);
  EXPECT_EQ(ERPMandantId, neuer);
  EXPECT_EQ(crmZu, 1);
  EXPECT_EQ(d->Anzahl(), 0);
  PumpenMainOeffnen();
  EXPECT_EQ(Tags(*w), QStringList{QStringLiteral("dashboard")});
  // The new tenant has no customers.
  w->ModulOeffnen(QStringLiteral("kunden"));
  EXPECT_EQ(w->AktivesModul()->Ids().size(), 0);
  QString fehler;
  ASSERT_TRUE(ERPMandantWechseln(erster, fehler)) << fehler.toStdString();
  EXPECT_TRUE(BoxTexte().isEmpty());
}

TEST_F(OeffnenE2e, WorkflowBefehle)
{
  auto w = Fenster();
  TERPDokumentBereich *d = w->Dokumente();
  w->WorkflowAufgabenClick(nullptr);
  w->WorkflowDesignerClick(nullptr);
  EXPECT_EQ(BoxTexte(), (QStringList{InVorbereitung(QStringLiteral("Aufgaben")), InVorbereitung(QStringLiteral("Workflow-Designer"))}));
  EXPECT_FALSE(ERPWorkflowLaeufeHook) << "no designer, no runs hook";

  // The approvals dialog opens records through the window; a module it names wrongly opens nothing.
  ERPWorkflowAufgabenZeigen = [](std::function<void(const QString &, const QString &)> AOeffnen) {
    AOeffnen(QStringLiteral("gibtsnicht"), QStringLiteral("k001"));
    AOeffnen(QStringLiteral("kunden|city=Nordhafen|Hafen"), QStringLiteral("k001"));
  };
  w->WorkflowAufgabenClick(nullptr);
  EXPECT_EQ(Tags(*w), QStringList{QStringLiteral("modul:kunden|city=Nordhafen|Hafen")});
  ASSERT_NE(w->AktivesModul(), nullptr);
  EXPECT_EQ(w->AktivesModul()->AktuelleId(), QStringLiteral("k001"));
  // A record that does not exist stays unopened after the one reload, silently.
  w->AktivesModul()->ZeigeListe();
  w->ModulDatensatzOeffnen(QStringLiteral("kunden|city=Nordhafen|Hafen"), QStringLiteral("k999"));
  EXPECT_FALSE(w->AktivesModul()->ImDetail());

  // The designer gets the runs hook of this window.
  QStringList designer;
  ERPWorkflowDesignerOeffnen = [&](const QString &AId) { designer << (AId.isEmpty() ? QStringLiteral("<leer>") : AId); };
  w->WorkflowDesignerClick(nullptr);
  EXPECT_EQ(designer, QStringList{QStringLiteral("<leer>")});
  ASSERT_TRUE(ERPWorkflowLaeufeHook);
  ERPWorkflowLaeufeHook(QStringLiteral("wf1"));
  const QString laeufe = QStringLiteral("modul:workflow_instanzen|workflow_id=wf1|") + ERPText(QStringLiteral("Workflow-Läufe"));
  EXPECT_EQ(d->AktiverTag(), laeufe);
  EXPECT_EQ(Caption(*w, d->AktiverIndex()), ERPText(QStringLiteral("Workflow-Läufe")));
  ERPWorkflowLaeufeHook(QString());
  EXPECT_EQ(d->AktiverTag(), QStringLiteral("modul:workflow_instanzen"));
  EXPECT_EQ(d->Anzahl(), 3);
  EXPECT_TRUE(BoxTexte().isEmpty());
}

} // namespace
