// The first day of a new user, through the program's own start-up against a running kivERPServer
// with its demo rows: a fresh profile with nothing configured shows the server dialog, where the
// address and the certificate pin are typed and saved; the sign-on dialog; the splash; the main
// window; the ribbon's "Stammdaten" tab and its "Kunden" menu; the customer list paged to its end;
// the last customer opened (its lock on the server), edited and saved with Strg+S (checked in the
// server's database); the window's own close button. Afterwards the locks are gone, the window
// place and the open documents are on the server (read back by a session of its own) and the
// forced exit was armed. A second start with the same profile asks for no server, offers the
// user with the cursor in the password and reopens the customer list.
//
// Every step leaves a picture in the build tree's test-artefacts/road/ for review.
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "common/kivKinder.h"
#include "common/kivTestPrint.h"
#include "kivE2eRohClient.h"
#include "kivServer.Beispieldaten.h"
#include "kivServer.Datenbank.h"
#include "kivServerFixture.h"
#include "kivServerTestHilfen.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "controls/uERPLadeForm.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "mask/uERPDetailFrame.h"
#include "mask/uERPMaskenSkript.h"
#include "platform/os/Paths.h"
#include "ribbon/kivRibbon.Button.h"
#include "ribbon/kivRibbon.Group.h"
#include "ribbon/kivRibbon.Page.h"
#include "ribbon/kivRibbon.PopupMenu.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "shell/uERPAufraeumen.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPHintergrund.h"
#include "shell/uERPSelbsttest.h"
#include "shell/uERPServerDialog.h"
#include "shell/uERPStart.h"
#include "shell/uERPVersion.h"
#include "shell/uLoginForm.h"
#include "shell/uMain.h"
#include "workspace/uERPModulFrame.h"

#ifndef KIV_ROAD_ARTEFACTS_DIR
#error "KIV_ROAD_ARTEFACTS_DIR must name the folder for the road's pictures"
#endif

using namespace kivRibbon;
using kivTest::TKivServer;

namespace {

const QString kStrasseErsterStartLogin = QStringLiteral("erika");
const QString kStrasseErsterStartPasswort = QStringLiteral("Erika-Strasse-7");
const QString kZusatz = QStringLiteral("Am Ende der Liste");
// The server's design of the customers names the first address addition differently from the
// built-in layout, so the mask shows whether the design came from the server.
const QString kZusatzCaption = QStringLiteral("Zusatz laut Serverdesign");

void Bild(QWidget *AWidget, const QString &AName)
{
  ASSERT_NE(AWidget, nullptr) << AName.toStdString();
  QDir().mkpath(QString::fromUtf8(KIV_ROAD_ARTEFACTS_DIR));
  const QImage bild = AWidget->grab().toImage();
  ASSERT_FALSE(bild.isNull()) << AName.toStdString();
  EXPECT_TRUE(bild.save((QString::fromUtf8(KIV_ROAD_ARTEFACTS_DIR) + QStringLiteral("/")) + AName + QStringLiteral(".png"))) << AName.toStdString();
}

using kivTest::KinderVom;

TERPDialogKnopf *Knopf(QWidget *ADialog, const QString &ANameOderText)
{
  for (TERPDialogKnopf *k : ADialog->findChildren<TERPDialogKnopf *>())
    if (k->objectName() == ANameOderText || k->text() == ANameOderText)
      return k;
  return nullptr;
}

// A left click where a user would click: straight onto the widget, or through the view of the
// display-scale hull when the window content is drawn scaled.
void Klicken(QWidget *AWidget, const QPointF &APunkt)
{
  QWidget *wurzel = AWidget->window();
  if (const QGraphicsProxyWidget *proxy = wurzel->graphicsProxyWidget()) {
    QGraphicsView *ansicht = proxy->scene()->views().value(0);
    ASSERT_NE(ansicht, nullptr);
    const QPoint bild = ansicht->mapFromScene(proxy->mapToScene(AWidget->mapTo(wurzel, APunkt)));
    QTest::mouseClick(ansicht->viewport(), Qt::LeftButton, Qt::NoModifier, bild);
    return;
  }
  QTest::mouseClick(AWidget, Qt::LeftButton, Qt::NoModifier, APunkt.toPoint());
}

// Types into a line edit as a user would: everything in it replaced.
void Eintippen(QLineEdit *AEdit, const QString &AText)
{
  ASSERT_NE(AEdit, nullptr);
  AEdit->setFocus();
  AEdit->selectAll();
  QTest::keyClick(AEdit, Qt::Key_Delete);
  QTest::keyClicks(AEdit, AText);
}

// Dialog classes here carry no meta object of their own; their kind for the record.
QString Art(QWidget *AModal)
{
  if (dynamic_cast<TERPServerDialog *>(AModal))
    return QStringLiteral("TERPServerDialog");
  if (dynamic_cast<TfrmLogin *>(AModal))
    return QStringLiteral("TfrmLogin");
  return QString::fromLatin1(AModal->metaObject()->className()) + QStringLiteral(" \"") + AModal->windowTitle() +
         QLatin1Char('"');
}

QStringList Tags(const TfrmMain &W)
{
  QStringList t;
  for (int i = 0; i < W.Dokumente()->Anzahl(); ++i)
    t << W.Dokumente()->Tag(i);
  return t;
}

// What one run of the program left to look at after its window closed.
struct TLaufStrasseErsterStart {
  int Ergebnis = -1;
  QList<int> Erzwungen;      // the forced exit, armed by closing
  int Neustarts = 0;         // a restart asked for by closing
  QList<int> Exits;          // an early end of the start-up
  QStringList Modale;        // every modal dialog that showed, in order
  QStringList SplashSchritte; // the splash's step texts as they showed
  bool FensterGeschlossen = false;
};

class StrasseErsterStart : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FServer = std::make_unique<TKivServer>();
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    FMandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    // The demo rows of "--init --beispieldaten", written by the same routine into the new tenant.
    const kivServer::TBeispielAnzahl anzahl = kivServer::BeispieldatenAnlegen(db, FMandant);
    ASSERT_EQ(anzahl.Kunden, kivServer::kBeispielKunden);
    kivServerTest::BenutzerAnlegen(db, kStrasseErsterStartLogin, kStrasseErsterStartPasswort, FMandant, {QStringLiteral("kunden:*")},
                                   QStringLiteral("Erika Erststart"));
    // The administrator stores the tenant's customer design through the design service.
    TERPModulDef def;
    ASSERT_TRUE(ERPModulSuchen(QStringLiteral("kunden"), def));
    TERPDesign design;
    design.Felder = StandardLayout(def.Columns, QStringLiteral("kunden"));
    for (TERPFieldLayout &feld : design.Felder)
      if (feld.Feld == QLatin1String("addition1"))
        feld.Caption = kZusatzCaption;
    kivTest::TRohClient admin(*FServer);
    ASSERT_TRUE(admin.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()));
    ASSERT_TRUE(admin.Rufen(QStringLiteral("DesignService"), QStringLiteral("SetDesign"),
                            {{QStringLiteral("AModulId"), QStringLiteral("kunden")},
                             {QStringLiteral("AJson"), DesignZuJson(design)}})
                    .ReadBoolean(QStringLiteral("Result")));
  }
  static void TearDownTestSuite() { FServer.reset(); }

  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    // A profile of its own: home, configuration, data, cache and runtime folders all new and empty.
    ASSERT_TRUE(FProfil.isValid());
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      FAlteUmgebung.append({name, qgetenv(name)});
      const QString ordner = FProfil.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
      ASSERT_TRUE(QDir().mkpath(ordner));
      QFile::setPermissions(ordner, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      qputenv(name, ordner.toLocal8Bit());
    }
    TKivServer::ClientLoesen();
    ProfilVergessen();
    FAlterOrdner = QDir::currentPath();
    QDir::setCurrent(FProfil.path() + QStringLiteral("/home"));
  }
  void TearDown() override
  {
    QDir::setCurrent(FAlterOrdner);
    TfrmMain::ProgrammStartVorgabe = false;
    ERPSsoTokenQuelleSetzen(nullptr);
    ProfilVergessen();
    for (const auto &[name, wert] : FAlteUmgebung)
      qputenv(name, wert);
    FinalizeERPLokalePfade();
    ResetProgramTempFolder();
  }
  // What the process keeps of a profile: connection, sign-on, settings cache, paths.
  static void ProfilVergessen()
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    FinalizeERPLokalePfade();
    ResetProgramTempFolder();
  }

  class TKeineDomaene : public IERPSsoTokenQuelle {
  public:
    QByteArray ErstesToken(const QString &) override { return {}; }
    bool DomaenenMitglied() override { return false; }
  };

  // One run of the program as ERPProgrammAusfuehren makes it, in the test's process, with the
  // argument list of a German user's "kivERPClient --sprache=de": the same calls in the same
  // order, except two that cannot be made twice in one process: ChooseGuiPlatform and the
  // program's application object (the test's own QApplication stands in; its arguments are the
  // test runner's, so the list goes to the language choice and to the window directly). The
  // program's ProzessSteuern stays off. ERPHauptfensterStarten creates the window and runs the
  // real message loop until the window is gone. Before the window's deferred start-up runs, its
  // restart, forced-exit and process-end hooks are replaced, so the test process is never
  // restarted or ended; AWaehrendStart watches the dialogs and the splash while the start-up runs,
  // and AFahrt drives the started window (it must end by closing it).
  TLaufStrasseErsterStart Programmlauf(const std::function<void(TLaufStrasseErsterStart &)> &AWaehrendStart, const std::function<void(TfrmMain &, TLaufStrasseErsterStart &)> &AFahrt)
  {
    TLaufStrasseErsterStart lauf;
    const QStringList argumente{QStringLiteral("--sprache=de")};
    QByteArray programm("kivERPClient"), sprache("--sprache=de");
    char *argv[] = {programm.data(), sprache.data(), nullptr};
    InitializeUERPHintergrund();
    EXPECT_FALSE(ERPAnrufLinkUebergeben(argumente));
    EXPECT_FALSE(ERPSkriptTestAusfuehren(2, argv));
    ERPSpracheInitialisieren(argumente);
    ERPStartVerdrahten();
    RessourcenTestAusfuehren(argumente);
    VerbindungsTestAusfuehren(argumente);
    VersionsAufraeumen(ProgrammVersion());
    TfrmMain::ProgrammStartVorgabe = true;
    // Not a computer in a Windows domain, whatever Kerberos cache this machine may hold.
    ERPSsoTokenQuelleSetzen(std::make_shared<TKeineDomaene>());

    QPointer<TfrmMain> fenster;
    // Runs first on the loop: the window exists, its start-up step is queued behind this.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          fenster = frmMain;
          if (!fenster) {
            ADD_FAILURE() << "no main window";
            QCoreApplication::exit(1);
            return;
          }
          fenster->ArgumenteSetzen(argumente);
          fenster->NeustartHook = [&lauf] { ++lauf.Neustarts; };
          fenster->ErzwingenHook = [&lauf](int AWarteMs) { lauf.Erzwungen << AWarteMs; };
          fenster->ProzessBeenden = [&lauf](int ACode) { lauf.Exits << ACode; };
          AWaehrendStart(lauf);
        },
        Qt::QueuedConnection);

    // Once the start-up step is through, the road runs on the main loop.
    QTimer fahrt;
    fahrt.setInterval(10);
    QObject::connect(&fahrt, &QTimer::timeout, [&] {
      if (!fenster || !fenster->StartBeendet())
        return;
      fahrt.stop();
      AFahrt(*fenster, lauf);
      // A road that stopped half-way still ends the loop.
      QCoreApplication::processEvents();
      if (fenster) {
        ADD_FAILURE() << "the road ended with the window still open";
        delete fenster.data();
      }
    });
    fahrt.start();
    // Whatever hangs (a dialog nobody answers) ends the run instead of the suite's time limit.
    QTimer notbremse;
    notbremse.setSingleShot(true);
    QObject::connect(&notbremse, &QTimer::timeout, [&] {
      ADD_FAILURE() << "the run hung; modal: " << lauf.Modale.join(QLatin1Char(',')).toStdString();
      for (int i = 0; i < 10; ++i)
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
          d->reject();
      if (fenster)
        fenster->deleteLater();
      QCoreApplication::exit(1);
    });
    notbremse.start(150000);

    lauf.Ergebnis = ERPHauptfensterStarten();
    lauf.FensterGeschlossen = fenster.isNull();
    TfrmMain::ProgrammStartVorgabe = false;
    ERPStartBeenden();
    FinalizeUERPHintergrund();
    // A new process starts with the unit initialized and without the shut-down flag of this one.
    InitializeUERPHintergrund();
    HintergrundZuruecksetzen();
    return lauf;
  }

  // Watches every modal dialog and the splash while the start-up runs; AAntwort answers a dialog.
  static void Beobachten(TLaufStrasseErsterStart &ALauf, const QString &ASplashBild, const std::function<void(QWidget *)> &AAntwort)
  {
    // Owned by the window, so it goes with it whatever happens to the start-up.
    auto *timer = new QTimer(frmMain.data());
    auto letzter = std::make_shared<QPointer<QWidget>>();
    auto splashGesehen = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, [timer, &ALauf, ASplashBild, AAntwort, letzter, splashGesehen] {
      if (QWidget *splash = LadeFormFenster(); splash && splash->isVisible()) {
        const QString text = LadeFormSchrittText();
        if (!text.isEmpty() && !ALauf.SplashSchritte.contains(text)) {
          ALauf.SplashSchritte << text;
          // The splash in the middle of its loading steps.
          if (!*splashGesehen && text != QLatin1String("Fertig")) {
            *splashGesehen = true;
            Bild(splash, ASplashBild);
          }
        }
      }
      QWidget *m = QApplication::activeModalWidget();
      if (m && m->isVisible() && m != letzter->data()) {
        *letzter = m;
        ALauf.Modale << Art(m);
        AAntwort(m);
      }
      if (frmMain && frmMain->StartBeendet()) {
        timer->stop();
        timer->deleteLater();
      }
    });
    timer->start(5);
  }

  // The current value of a user setting on the server, read by a session of the user's own.
  static QString ServerEinstellung(const QString &ASchluessel)
  {
    kivTest::TRohClient sitzung(*FServer);
    if (!sitzung.Anmelden(kStrasseErsterStartLogin, kStrasseErsterStartPasswort))
      return QStringLiteral("<nicht angemeldet>");
    return sitzung.Text(QStringLiteral("EinstellungService"), QStringLiteral("GetEinstellung"),
                        {{QStringLiteral("ASchluessel"), ASchluessel}});
  }
  static QString DbWert(const QString &ASql, const QVariantList &AWerte = {})
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    return db.Wert(ASql, AWerte).value_or(QStringLiteral("<keine Zeile>"));
  }

  static inline std::unique_ptr<TKivServer> FServer;
  static inline QString FMandant;
  QTemporaryDir FProfil;
  QList<std::pair<const char *, QByteArray>> FAlteUmgebung;
  QString FAlterOrdner;
};

TEST_F(StrasseErsterStart, VomServerDialogBisZumSchliessenUndZurueck)
{
  ASSERT_FALSE(ERPServerUrlKonfiguriert()) << "a fresh profile has no server";
  const QString kundenGesamt =
      DbWert(QStringLiteral("SELECT COUNT(*) FROM kunden WHERE tenant_id = ?"), {FMandant});
  ASSERT_GE(kundenGesamt.toInt(), kivServer::kBeispielKunden);

  // --- First start ------------------------------------------------------------------------
  QString id;
  const TLaufStrasseErsterStart erster = Programmlauf(
      [](TLaufStrasseErsterStart &ALauf) {
        Beobachten(ALauf, QStringLiteral("03_splash"), [](QWidget *AModal) {
          if (auto *d = dynamic_cast<TERPServerDialog *>(AModal)) {
            // The address the server printed and its pin, typed into the dialog's two rows.
            Eintippen(d->Edit(), FServer->Url());
            Eintippen(d->PinEdit(), FServer->Pin());
            Bild(d, QStringLiteral("01_serverdialog"));
            TERPDialogKnopf *speichern = Knopf(d, QStringLiteral("btnSpeichern"));
            ASSERT_NE(speichern, nullptr);
            QTest::mouseClick(speichern, Qt::LeftButton);
          } else if (auto *l = dynamic_cast<TfrmLogin *>(AModal)) {
            EXPECT_TRUE(l->edBenutzer()->text().isEmpty()) << "nobody signed in on this profile yet";
            Eintippen(l->edBenutzer(), QStringLiteral("  ") + kStrasseErsterStartLogin + QStringLiteral(" "));
            Eintippen(l->edPasswort(), kStrasseErsterStartPasswort);
            Bild(l, QStringLiteral("02_login"));
            QTest::mouseClick(l->btnAnmelden(), Qt::LeftButton);
          } else {
            ADD_FAILURE() << "unexpected dialog " << Art(AModal).toStdString();
            AModal->close();
          }
        });
      },
      [&](TfrmMain &w, TLaufStrasseErsterStart &) {
        // The connection as the dialog stored it, and the user as the sign-on stored it.
        EXPECT_EQ(ERPGespeicherteServerUrl(), FServer->Url());
        EXPECT_EQ(ERPServerPin(), FServer->Pin());
        ASSERT_TRUE(ERPAngemeldet);
        EXPECT_EQ(ERPAnmeldename, kStrasseErsterStartLogin);
        EXPECT_EQ(ERPLetzterBenutzer(), kStrasseErsterStartLogin);
        EXPECT_TRUE(LadeFormFenster() == nullptr || !LadeFormFenster()->isVisible()) << "the splash is closed";
        // A first run has nothing to reopen: the dashboard.
        EXPECT_EQ(Tags(w), QStringList{QStringLiteral("dashboard")});
        Bild(&w, QStringLiteral("04_hauptfenster"));

        // The "Stammdaten" tab, clicked.
        TKivRibbon *ribbon = w.Ribbon();
        int stammIndex = -1;
        for (int i = 0; i < ribbon->PageCount(); ++i)
          if (ribbon->PageByIndex(i)->Caption() == QStringLiteral("Stammdaten"))
            stammIndex = i;
        ASSERT_GE(stammIndex, 0);
        Klicken(ribbon, ribbon->TabRect(stammIndex).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ribbon->ActivePageIndex() == stammIndex; }, 10000));
        Bild(&w, QStringLiteral("05_stammdaten"));

        // Its "Kunden" button: the arrow in its lower part opens the menu, whose "Kunden" opens the
        // list (the upper part would open the first entry straight away).
        TKivRibbonButton *kunden = nullptr;
        for (TKivRibbonGroup *g : KinderVom<TKivRibbonGroup>(ribbon->PageByIndex(stammIndex)))
          for (TKivRibbonButton *b : KinderVom<TKivRibbonButton>(g))
            if (b->Caption() == QStringLiteral("Kunden"))
              kunden = b;
        ASSERT_NE(kunden, nullptr);
        ASSERT_TRUE(kunden->isVisible());
        ASSERT_TRUE(kunden->SplitButton());
        Klicken(kunden, QPointF(kunden->width() / 2.0, kunden->height() * 0.85));
        auto *menue = dynamic_cast<TKivRibbonPopupMenu *>(kunden->DropDownControl());
        ASSERT_NE(menue, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menue->isVisible(); }, 10000)) << "the button opens its menu";
        Bild(menue, QStringLiteral("06_kunden_menue"));
        TKivRibbonButton *eintrag = nullptr;
        for (TKivRibbonButton *b : KinderVom<TKivRibbonButton>(menue))
          if (b->Caption() == QStringLiteral("Kunden"))
            eintrag = b;
        ASSERT_NE(eintrag, nullptr);
        Klicken(eintrag, QRectF(eintrag->rect()).center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !menue->isVisible(); }, 10000)) << "the menu closes";
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.AktivesModul() != nullptr; }, 5000));
        TFrameERPModul *f = w.AktivesModul();
        EXPECT_EQ(w.Dokumente()->AktiverTag(), QStringLiteral("modul:kunden"));
        ASSERT_TRUE(f->VomServer());
        TKivERPGrid *grid = f->Suche()->grid;
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->isVisible() && grid->height() > 100; }, 5000));
        EXPECT_LT(f->Rows().size(), size_t(kundenGesamt.toInt())) << "the list comes page by page";
        Bild(&w, QStringLiteral("07_kunden_liste"));

        // Strg+Ende until the last page is there.
        grid->setFocus();
        for (QDeadlineTimer frist(30000); !f->AlleGeladen() && !frist.hasExpired();) {
          QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
          QTest::qWait(20);
        }
        ASSERT_TRUE(f->AlleGeladen()) << f->Rows().size() << " rows";
        ASSERT_EQ(f->Rows().size(), size_t(kundenGesamt.toInt()));
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QApplication::processEvents();
        Bild(&w, QStringLiteral("08_letzte_seite"));

        // A double click on the last row opens the customer; the server holds the lock for the user.
        id = f->Ids().back();
        const int zeile = grid->model()->rowCount() - 1;
        grid->scrollToBottom();
        QApplication::processEvents();
        const QRect rechteck = grid->visualRect(grid->model()->index(zeile, 0));
        ASSERT_TRUE(rechteck.isValid());
        // Press and release, then the second press that makes it a double click.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, rechteck.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, rechteck.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return f->ImDetail(); }, 5000));
        EXPECT_EQ(f->AktuelleId(), id);
        EXPECT_EQ(DbWert(QStringLiteral("SELECT u.login FROM kiv_locks l JOIN kiv_users u ON u.id = l.user_id "
                                        "WHERE l.modul = 'kunden' AND l.record_id = ?"),
                         {id}),
                  kStrasseErsterStartLogin);
        // The mask is the server's design.
        bool serverDesign = false;
        for (const TERPFieldLayout &feld : f->Design().Felder)
          serverDesign = serverDesign || (feld.Feld == QLatin1String("addition1") && feld.Caption == kZusatzCaption);
        EXPECT_TRUE(serverDesign);
        Bild(&w, QStringLiteral("09_datensatz"));

        // The address addition typed anew, then Strg+S.
        auto *zusatz = qobject_cast<QLineEdit *>(f->Detail()->EditorControl(QStringLiteral("addition1")));
        ASSERT_NE(zusatz, nullptr);
        const QString versionVorher = DbWert(QStringLiteral("SELECT row_version FROM kunden WHERE id = ?"), {id});
        Eintippen(zusatz, kZusatz);
        ASSERT_TRUE(f->KannSpeichern());
        Bild(&w, QStringLiteral("10_bearbeitet"));
        QTest::keyClick(zusatz, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f->KannSpeichern(); }, 5000));
        EXPECT_EQ(DbWert(QStringLiteral("SELECT addition1 FROM kunden WHERE id = ?"), {id}), kZusatz);
        EXPECT_EQ(DbWert(QStringLiteral("SELECT row_version FROM kunden WHERE id = ?"), {id}),
                  QString::number(versionVorher.toInt() + 1));
        EXPECT_EQ(DbWert(QStringLiteral("SELECT updated_by FROM kunden WHERE id = ?"), {id}), kStrasseErsterStartLogin);
        Bild(&w, QStringLiteral("11_gespeichert"));

        // The window's own close button.
        QPointer<TfrmMain> fenster(&w);
        Klicken(ribbon, ribbon->WindowButtonBounds(TKivRibbonWindowButton::rwbClose).center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return fenster.isNull(); }, 10000)) << "the window closes and goes";
      });

  EXPECT_EQ(erster.Ergebnis, 0);
  EXPECT_TRUE(erster.FensterGeschlossen);
  EXPECT_EQ(erster.Modale, (QStringList{QStringLiteral("TERPServerDialog"), QStringLiteral("TfrmLogin")}));
  EXPECT_GE(erster.SplashSchritte.size(), 2) << erster.SplashSchritte.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(erster.Exits.isEmpty());
  EXPECT_EQ(erster.Neustarts, 0);
  EXPECT_EQ(erster.Erzwungen, QList<int>{6000}) << "closing armed the forced exit";
  // The locks are released, the window place and the open documents are on the server.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks")), QStringLiteral("0"));
  EXPECT_EQ(DbWert(QStringLiteral("SELECT addition1 FROM kunden WHERE id = ?"), {id}), kZusatz);
  const QString dokumente = ServerEinstellung(QStringLiteral("app.dokumente"));
  EXPECT_TRUE(dokumente.contains(QStringLiteral("modul:kunden"))) << dokumente.toStdString();
  EXPECT_FALSE(ServerEinstellung(QStringLiteral("app.fenster")).isEmpty());

  // --- Second start, same profile -----------------------------------------------------------
  bool benutzerAngeboten = false, fokusImPasswort = false;
  const TLaufStrasseErsterStart zweiter = Programmlauf(
      [&](TLaufStrasseErsterStart &ALauf) {
        Beobachten(ALauf, QStringLiteral("13_splash_zweiter_start"), [&](QWidget *AModal) {
          auto *l = dynamic_cast<TfrmLogin *>(AModal);
          if (!l) {
            ADD_FAILURE() << "unexpected dialog " << Art(AModal).toStdString();
            if (auto *d = qobject_cast<QDialog *>(AModal))
              d->reject();
            return;
          }
          // The user of the last sign-on is offered; the cursor waits in the password.
          benutzerAngeboten = l->edBenutzer()->text() == kStrasseErsterStartLogin;
          fokusImPasswort = QTest::qWaitFor([&] { return l->focusWidget() == l->edPasswort(); }, 10000);
          Bild(l, QStringLiteral("12_login_zweiter_start"));
          // Only the password typed, Enter signs in.
          QWidget *fokus = l->focusWidget();
          ASSERT_NE(fokus, nullptr);
          QTest::keyClicks(fokus, kStrasseErsterStartPasswort);
          QTest::keyClick(fokus, Qt::Key_Return);
        });
      },
      [&](TfrmMain &w, TLaufStrasseErsterStart &) {
        ASSERT_TRUE(ERPAngemeldet);
        EXPECT_EQ(ERPAnmeldename, kStrasseErsterStartLogin);
        // The documents of the last run are back: the customer list beside the dashboard.
        EXPECT_EQ(Tags(w), (QStringList{QStringLiteral("dashboard"), QStringLiteral("modul:kunden")}));
        const int kunden = w.Dokumente()->Finden(QStringLiteral("modul:kunden"));
        ASSERT_GE(kunden, 0);
        w.Dokumente()->Aktivieren(kunden);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.AktivesModul() != nullptr; }, 5000));
        TFrameERPModul *f = w.AktivesModul();
        EXPECT_TRUE(f->VomServer());
        EXPECT_FALSE(f->Rows().empty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return f->Suche()->grid->isVisible(); }, 5000));
        Bild(&w, QStringLiteral("14_kunden_wieder_geoeffnet"));

        QPointer<TfrmMain> fenster(&w);
        Klicken(w.Ribbon(), w.Ribbon()->WindowButtonBounds(TKivRibbonWindowButton::rwbClose).center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return fenster.isNull(); }, 10000)) << "the window closes and goes";
      });

  EXPECT_EQ(zweiter.Ergebnis, 0);
  EXPECT_TRUE(zweiter.FensterGeschlossen);
  EXPECT_EQ(zweiter.Modale, QStringList{QStringLiteral("TfrmLogin")}) << "no server dialog on the second start";
  EXPECT_TRUE(benutzerAngeboten);
  EXPECT_TRUE(fokusImPasswort);
  EXPECT_GE(zweiter.SplashSchritte.size(), 2) << zweiter.SplashSchritte.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(zweiter.Exits.isEmpty());
  EXPECT_EQ(zweiter.Erzwungen, QList<int>{6000});
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks")), QStringLiteral("0"));
}

} // namespace
