// The main window: what its creation builds, the queued start-up step with its splash, its
// failure path and the requests that wait for it, and the road against a running kivERPServer:
// a user whose server settings say dark signs in, the start-up loads settings, designs and field
// presets and turns the window dark, and the documents of one run come back in the next.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include "kivServerFixture.h"
#include "kivServerTestHilfen.h"
#include "kivServer.Datenbank.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "connection/uERPServiceProxies.h"
#include "controls/uERPDialog.h"
#include "controls/uERPLadeForm.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "core/uERPZahlen.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Exception.h"
#include "ribbon/kivRibbon.Backstage.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "ribbon/kivRibbon.Styler.h"
#include "ribbon/kivRibbon.WindowSupport.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPFensterRahmen.h"
#include "shell/uERPStart.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"

#include "common/kivBeendenSicherung.h"

using namespace kivRibbon;
using kivTest::TKivServer;

#ifndef KIV_SHELL_ARTEFACTS_DIR
#error "KIV_SHELL_ARTEFACTS_DIR must name the folder for review pictures"
#endif

namespace {

void ClientZuruecksetzen()
{
  FinalizeUERPConnectionEinstellungen();
  FinalizeUERPConnectionAnmeldung();
  FinalizeUERPConnection();
  QFile::remove(ERPEinstellungsDatei());
}

void BildSpeichern(QWidget *AWidget, const QString &AName)
{
  QDir().mkpath(QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR));
  AWidget->grab().save((QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/")) + AName + QStringLiteral(".png"));
}

// The main window with its three loading steps observable.
class TTestFensterMain : public TfrmMain {
public:
  // Runs inside loading step 1, 2 or 3 (after the step's own work for 1 and 2, before it for 3).
  std::function<void(int ASchritt)> BeimLaden;
  int Aufrufe[4] = {0, 0, 0, 0};
  Qt::CursorShape CursorImSchritt3 = Qt::ArrowCursor;
  void SetzeDesignAuswahl(QComboBox *ACombo) { FCbDesign = ACombo; }
  bool ThemeAktualisiertGesetzt() const { return FThemeAktualisiert; }
  // Replaces the document opening while set.
  std::function<void(const QString &ATag)> Oeffner;
  void DokumentNachTagOeffnen(const QString &ATag) override
  {
    if (Oeffner)
      Oeffner(ATag);
    else
      TfrmMain::DokumentNachTagOeffnen(ATag);
  }

protected:
  void EinstellungenLaden() override
  {
    ++Aufrufe[1];
    TfrmMain::EinstellungenLaden();
    if (BeimLaden)
      BeimLaden(1);
  }
  void DesignsLaden() override
  {
    ++Aufrufe[2];
    TfrmMain::DesignsLaden();
    if (BeimLaden)
      BeimLaden(2);
  }
  void DokumenteLaden() override
  {
    ++Aufrufe[3];
    CursorImSchritt3 = cursor().shape();
    if (BeimLaden)
      BeimLaden(3);
    TfrmMain::DokumenteLaden();
  }
};

// Lets the queued start-up step (and what it queues) run.
void PumpenMain(int AMs = 30)
{
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(AMs / 3 + 1);
  }
}

class Hauptfenster : public ::testing::Test {
protected:
  void SetUp() override
  {
    ClientZuruecksetzen();
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
  }
  void TearDown() override
  {
    ERPDialogProtokoll = nullptr;
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
    ThemeSetzen(ThemeHell, false);
  }

  // A test that closes its window starts the shut-down.
  kivTest::TBeendenSicherung FBeenden;
};

TEST_F(Hauptfenster, FormCreateBautBereichBackstageRibbonUndStatusleisteInDieserFolge)
{
  TTestFensterMain w;
  // The order of creation is the order of the window's children: the status bar,
  // then the document area, the backstage, the ribbon's styler and the window frame, whose hull
  // took the content (document area host, then ribbon) and left the backstage and status bar.
  const QObjectList kinder = w.children();
  const auto pos = [&](QObject *O) { return kinder.indexOf(O); };
  ASSERT_NE(w.Dokumente(), nullptr);
  ASSERT_NE(w.Rahmen(), nullptr);
  QWidget *bereich = w.Dokumente()->Dock()->parentWidget();
  ASSERT_NE(bereich, nullptr);
  QWidget *wurzel = w.Rahmen()->Inhalt()->Wurzel();
  EXPECT_GE(pos(w.StatusBar()), 0);
  EXPECT_LT(pos(w.StatusBar()), pos(w.Dokumente()));
  EXPECT_LT(pos(w.Dokumente()), pos(w.Backstage()));
  EXPECT_LT(pos(w.Backstage()), pos(w.Styler()));
  EXPECT_LT(pos(w.Styler()), pos(w.Rahmen()));
  EXPECT_EQ(w.Backstage()->parentWidget(), &w);
  EXPECT_EQ(w.StatusBar()->parentWidget(), &w);
  ASSERT_EQ(bereich->parentWidget(), wurzel);
  ASSERT_EQ(w.Ribbon()->parentWidget(), wurzel);
  EXPECT_LT(wurzel->children().indexOf(bereich), wurzel->children().indexOf(w.Ribbon()));
  // The scale control sits in the status bar; the stored place is looked up at once.
  EXPECT_NE(w.Rahmen()->SkalaPanel(), nullptr);
  EXPECT_EQ(w.Rahmen()->Skala(), 100);

  // The window and the ribbon's settings.
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("kivERP Client"));
  TKivRibbon *r = w.Ribbon();
  EXPECT_EQ(r->AppButtonCaption(), ERPText(QStringLiteral("Datei")));
  EXPECT_EQ(r->Caption(), QStringLiteral("kivERP Client"));
  EXPECT_EQ(r->Backstage(), w.Backstage());
  EXPECT_TRUE(r->UseAsFormCaption());
  EXPECT_TRUE(r->ShowWindowButtons());
  EXPECT_EQ(r->WindowButtons(), kDefaultRibbonWindowButtons);
  EXPECT_EQ(r->CaptionHeight(), 30);
  EXPECT_EQ(r->TabHeight(), 28);
  EXPECT_EQ(w.Styler()->Ribbon(), r);
  EXPECT_EQ(w.StatusBar()->Ribbon(), r);
  EXPECT_EQ(w.StatusBar()->StyleManager(), w.Styler());
  // The backstage: the bottom button ends the program, three entries at the bottom.
  TKivRibbonBackstage *b = w.Backstage();
  EXPECT_TRUE(b->BottomButtonVisible());
  EXPECT_EQ(b->BottomButtonMode(), TKivRibbonBackstageBottomButtonMode::bbmExit);
  EXPECT_EQ(b->BottomMenuItemCount(), 3);
  EXPECT_TRUE(b->BottomButtonSeparator());
  EXPECT_TRUE(b->isHidden());
  // The global reference.
  EXPECT_EQ(frmMain.data(), &w);
  EXPECT_EQ(MainForm(), &w);

  // Laid out: ribbon on top, status bar at the bottom, the document area between them.
  w.show();
  PumpenMain();
  EXPECT_EQ(r->geometry().top(), 0);
  EXPECT_EQ(w.StatusBar()->geometry().bottom(), w.height() - 1);
  // Between them the bands of the context toolbar, and the area's own margins (top 6, left 3).
  EXPECT_EQ(w.Toolbar()->geometry().top(), r->geometry().bottom() + 1 + 2 + 30);
  EXPECT_EQ(bereich->geometry().top(), w.Toolbar()->geometry().bottom() + 1 + 6);
  EXPECT_EQ(bereich->geometry().bottom(), w.StatusBar()->geometry().top() - 1);
  EXPECT_EQ(bereich->width(), wurzel->width() - 3);
  EXPECT_EQ(w.Dokumente()->Dock()->geometry(), bereich->rect());
}

TEST_F(Hauptfenster, DerStrgZustandBeimErzeugenWirdFestgehalten)
{
  for (const bool gehalten : {false, true}) {
    ERPStrgGehaltenHook = [gehalten] { return gehalten; };
    TTestFensterMain w;
    ERPStrgGehaltenHook = [gehalten] { return !gehalten; };  // later changes do not count
    PumpenMain();
    EXPECT_EQ(w.StrgGehalten(), gehalten);
  }
}

TEST_F(Hauptfenster, DerStartschrittLaeuftEinmalNachDemErzeugenUndOfflineOhneSplash)
{
  TTestFensterMain w;
  bool splash = false;
  w.Oeffner = [](const QString &) { ADD_FAILURE() << "offline nothing is reopened"; };
  w.BeimLaden = [&](int) { splash = splash || LadeFormFenster(); };
  // Queued: nothing of it ran inside the constructor.
  EXPECT_EQ(w.Aufrufe[1] + w.Aufrufe[2] + w.Aufrufe[3], 0);
  EXPECT_FALSE(w.StartBeendet());
  PumpenMain();
  EXPECT_TRUE(w.StartBeendet());
  EXPECT_FALSE(w.StartLaeuft());
  PumpenMain();
  EXPECT_EQ(w.Aufrufe[1], 1);
  EXPECT_EQ(w.Aufrufe[2], 1);
  EXPECT_EQ(w.Aufrufe[3], 1);
  EXPECT_FALSE(splash);
  EXPECT_EQ(LadeFormFenster(), nullptr);
  EXPECT_TRUE(w.DesignStand().isEmpty());
  EXPECT_EQ(w.CursorImSchritt3, Qt::WaitCursor);
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
  // Offline the user starts on the dashboard.
  ASSERT_EQ(w.Dokumente()->Anzahl(), 1);
  EXPECT_EQ(w.Dokumente()->Tag(0), QStringLiteral("dashboard"));
}

TEST_F(Hauptfenster, SchliessenUndBefehleWartenBisDerStartschrittEndet)
{
  auto *w = new TTestFensterMain();
  w->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<TTestFensterMain> fenster(w);
  QStringList log;
  int schritt3 = 0;
  w->show();
  w->BeimLaden = [&](int ASchritt) {
    schritt3 += ASchritt == 3;
    if (ASchritt != 2)
      return;
    // As if the user closed the window and clicked a command while the splash let events through.
    w->close();
    w->BefehlAusfuehren([&] { log << (fenster && fenster->StartLaeuft() ? "befehl im start" : "befehl danach"); });
    log << (w->isVisible() ? "offen" : "zu");
  };
  PumpenMain();
  // The step ran to its end with the window open; the command came first, then the close.
  EXPECT_EQ(log, QStringList({"offen", "befehl danach"}));
  EXPECT_EQ(schritt3, 1);
  QTRY_VERIFY(fenster.isNull());
  // Outside the step a command runs at once.
  TTestFensterMain zweites;
  PumpenMain();
  bool gelaufen = false;
  zweites.BefehlAusfuehren([&] { gelaufen = true; });
  EXPECT_TRUE(gelaufen);
}

TEST_F(Hauptfenster, ThemeWaehlenUndDieDesignAuswahl)
{
  TTestFensterMain w;
  PumpenMain();
  QComboBox combo;
  combo.addItems({QStringLiteral("Automatisch"), QStringLiteral("Hell"), QStringLiteral("Dunkel")});
  w.SetzeDesignAuswahl(&combo);
  QSignalSpy geaendert(&combo, &QComboBox::currentIndexChanged);
  bool flagWaehrendDesSetzens = false;
  QObject::connect(&combo, &QComboBox::currentIndexChanged, [&] { flagWaehrendDesSetzens = w.ThemeAktualisiertGesetzt(); });

  // index shown, number of changes, stored "ui.style" (only with storing)
  struct TFall {
    int Index;
    bool Speichern;
    int Angezeigt;
    int Aenderungen;
    const char *Gespeichert;
  };
  const TFall faelle[] = {
      {ThemeDunkel, false, 2, 1, ""},      {ThemeDunkel, false, 2, 1, ""},  // unchanged: not written again
      {ThemeHaus, false, 1, 2, ""},        {ThemeHell, true, 1, 2, "hell"}, // the house style shows as "Hell"
      {ThemeSystem, true, 0, 3, "system"}, {ThemeDunkel, true, 2, 4, "dunkel"},
  };
  for (const TFall &f : faelle) {
    w.ThemeWaehlen(f.Index, f.Speichern);
    EXPECT_EQ(AktivesTheme(), f.Index);
    EXPECT_EQ(combo.currentIndex(), f.Angezeigt) << f.Index;
    EXPECT_EQ(geaendert.count(), f.Aenderungen) << f.Index;
    EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QString::fromLatin1(f.Gespeichert)) << f.Index;
    EXPECT_FALSE(w.ThemeAktualisiertGesetzt());
    // The ribbon follows the theme with the styler's colours.
    TKivRibbonStyler soll;
    RibbonStylerAnwenden(&soll, EffektivesTheme(f.Index));
    EXPECT_EQ(w.Styler()->SurfaceColor(), soll.SurfaceColor());
    EXPECT_EQ(w.Styler()->TextColor(), soll.TextColor());
    EXPECT_TRUE(w.Ribbon()->UseStyleGlyphColors());
    EXPECT_EQ(w.Ribbon()->HeaderTextColor(), 0xFFFFFFFFu);
  }
  EXPECT_TRUE(flagWaehrendDesSetzens);
  w.SetzeDesignAuswahl(nullptr);
}

TEST_F(Hauptfenster, MausprotokollNurWennEingeschaltet)
{
  QTemporaryDir ordner;
  const QString vorher = QDir::currentPath();
  QDir::setCurrent(ordner.path());
  {
    TTestFensterMain ohne;
    QTest::qWait(120);
  }
  EXPECT_FALSE(QFile::exists(QStringLiteral("maus.log")));
  qputenv("KIVERP_MAUSLOG", "1");
  {
    TTestFensterMain mit;
    // The first tick writes the line (however late a loaded machine runs it); later ticks see
    // nothing new.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(QStringLiteral("maus.log")); }, 10000));
    QTest::qWait(160);
  }
  qunsetenv("KIVERP_MAUSLOG");
  QDir::setCurrent(vorher);
  QFile f(ordner.filePath(QStringLiteral("maus.log")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList zeilen = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // One line while nothing changes, written only when it differs from the last.
  ASSERT_EQ(zeilen.size(), 1);
  EXPECT_TRUE(zeilen[0].contains(QStringLiteral(" taste=False maus="))) << zeilen[0].toStdString();
  EXPECT_TRUE(zeilen[0].contains(QStringLiteral(" captured=-"))) << zeilen[0].toStdString();
}

TEST_F(Hauptfenster, ProgrammstartZeigtDasFensterUndEndetMitIhm)
{
  ERPStartVerdrahten();
  // The ribbon's own texts go through the program's translation.
  ASSERT_TRUE(RibbonWindowText);
  ASSERT_TRUE(RibbonBackstageText);
  EXPECT_EQ(RibbonBackstageText(QStringLiteral("Beenden")), ERPText(QStringLiteral("Beenden")));
  EXPECT_EQ(RibbonWindowText(QStringLiteral("Maximieren")), ERPText(QStringLiteral("Maximieren")));

  bool sichtbar = false;
  QTimer schliessen;
  QObject::connect(&schliessen, &QTimer::timeout, [&] {
    if (frmMain && frmMain->StartBeendet()) {
      sichtbar = frmMain->isVisible();
      EXPECT_EQ(frmMain->Backstage()->BottomButtonCaption(), ERPText(QStringLiteral("Beenden")));
      frmMain->close();
    }
  });
  schliessen.start(10);
  EXPECT_EQ(ERPHauptfensterStarten(), 0);
  EXPECT_TRUE(sichtbar);
  EXPECT_TRUE(frmMain.isNull());
  ERPStartBeenden();
}

// ---------------------------------------------------------------------------------------------
// Against a running kivERPServer.

const QString kLogin = QStringLiteral("nachtschicht");
const QString kPasswort = QStringLiteral("Dunkel-pw-7");
const QString kDesign = QStringLiteral(R"({"objekte":[{"name":"nummer","typ":"edit"}]})");

class HauptfensterE2e : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FServer = new TKivServer();
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
    {
      kivServer::TDatenbank db(FServer->DatenbankPfad());
      const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
      kivServerTest::BenutzerAnlegen(db, kLogin, kPasswort, mandant, {QStringLiteral("*:*")}, QStringLiteral("Nachtschicht"));
    }
    // The administrator gives the tenant a design and a table with a number field.
    ClientZuruecksetzen();
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    ERPDesignSpeichern(QStringLiteral("artikel"), kDesign);
    ERPTabellenService()->TabelleSpeichern(QStringLiteral(
        R"({"name":"zz_schichten","caption":"Schichten","fields":[{"name":"stunden","type":"dezimal","dec":2}]})"));
    // The user chose the dark theme on another computer: it is only on the server.
    ClientZuruecksetzen();
    ASSERT_TRUE(ERPAnmelden(kLogin, kPasswort, fehler)) << fehler.toStdString();
    ERPEinstellungenLaden();
    ERPEinstellungSetzen(QStringLiteral("ui.style"), QStringLiteral("dunkel"));
    ERPEinstellungSetzen(QStringLiteral("ui.skala"), QStringLiteral("125"));
    ERPEinstellungenUebertragen();
    ClientZuruecksetzen();
  }
  static void TearDownTestSuite()
  {
    ClientZuruecksetzen();
    TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    // The documents a test left open come back at the next start and would open their modules
    // (whose frames store a default layout) in a test that expects none.
    {
      kivServer::TDatenbank db(FServer->DatenbankPfad());
      db.Exec(QStringLiteral("DELETE FROM kiv_settings WHERE schluessel = 'app.dokumente'"));
    }
    ClientZuruecksetzen();
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
    ThemeSetzen(ThemeSystem, false);
  }
  void TearDown() override
  {
    ERPDialogProtokoll = nullptr;
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
    ThemeSetzen(ThemeHell, false);
    ClientZuruecksetzen();
  }
  static void Anmelden()
  {
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(kLogin, kPasswort, fehler)) << fehler.toStdString();
  }
  static QString DbWert(const QString &ASql)
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    return db.Wert(ASql).value_or(QStringLiteral("<keine Zeile>"));
  }
  static inline TKivServer *FServer = nullptr;
};

int Helligkeit(const QImage &ABild, QPoint AStelle) { return qGray(ABild.pixel(AStelle)); }

// Two monitors side by side; windows are placed for real.
class TZweiMonitore : public TKivWindowSystem {
public:
  QList<QRect> ScreenWorkAreas() const override { return {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1600, 860)}; }
  int NearestScreen(const QWidget *AForm) const override { return AForm->geometry().left() >= 1920 ? 1 : 0; }
};

// A point of the scaled content (root coordinates) in window coordinates.
QPoint ImFenster(TfrmMain &W, QPoint AInhalt)
{
  const TERPSkalaHuelle *h = W.Rahmen()->Inhalt();
  return h->geometry().topLeft() + (QPointF(AInhalt) * h->Faktor()).toPoint();
}

void SkalaBild(TfrmMain &W, int AProzent, const QString &AName)
{
  W.Rahmen()->SkalaSetzen(AProzent, false);
  W.Rahmen()->SkalaAnwenden();
  QTRY_COMPARE(W.Rahmen()->Inhalt()->Faktor(), AProzent / 100.0);
  BildSpeichern(&W, AName);
}

TEST_F(HauptfensterE2e, DunklerBenutzerMeldetSichAnUndDerStartLaedtAllesHinterDemSplash)
{
  // The tenant's design as the suite stored it: a test that opened the articles has stored the
  // frame's default layout in its place.
  {
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    ERPDesignSpeichern(QStringLiteral("artikel"), kDesign);
    ClientZuruecksetzen();
  }
  // This computer remembers the window on the second of two monitors (its local settings file).
  ERPEinstellungenLaden();
  ERPEinstellungSetzen(QStringLiteral("app.fenster"), QStringLiteral(R"({"l":2000,"t":100,"w":1000,"h":640,"max":false})"));
  ERPEinstellungenUebertragen();
  FinalizeUERPConnectionEinstellungen();
  SetWindowSystem(std::make_unique<TZweiMonitore>());
  struct TZurueck {
    ~TZurueck() { SetWindowSystem(nullptr); }
  } zurueck;

  TTestFensterMain w;
  EXPECT_EQ(w.geometry(), QRect(2000, 100, 1000, 640));
  w.show();
  EXPECT_EQ(w.geometry(), QRect(2000, 100, 1000, 640));
  // Created before the sign-in, from what this computer knows: the light look at 100 %.
  EXPECT_FALSE(IstDunkel());
  EXPECT_EQ(w.Rahmen()->Skala(), 100);
  const QPoint mitte(w.width() / 2, w.height() * 6 / 10);
  const QRect rb = w.Ribbon()->geometry();
  const QImage hell = w.grab().toImage();
  EXPECT_EQ(hell.pixel(mitte), PaletteFuer(ThemeHell).Navigation);
  const QPoint bandHell = ImFenster(w, QPoint(rb.center().x(), rb.bottom() - 20));
  EXPECT_GT(Helligkeit(hell, bandHell), 200);
  BildSpeichern(&w, QStringLiteral("hauptfenster-hell"));
  SkalaBild(w, 150, QStringLiteral("hauptfenster-hell-150"));
  SkalaBild(w, 100, QStringLiteral("hauptfenster-hell-100"));

  Anmelden();
  // Every step the splash shows, with the width of its bar; a picture of it at the second step.
  QStringList schritte;
  QList<int> balken;
  bool bildGemacht = false;
  QTimer beobachter;
  QObject::connect(&beobachter, &QTimer::timeout, [&] {
    if (!LadeFormFenster())
      return;
    const QString text = LadeFormSchrittText();
    if (schritte.isEmpty() || schritte.last() != text) {
      schritte << text;
      balken << LadeFormFuellBreite();
    }
    if (!bildGemacht && text == ERPText(QStringLiteral("Maskendesigns ..."))) {
      BildSpeichern(LadeFormFenster(), QStringLiteral("splash"));
      bildGemacht = true;
    }
  });
  beobachter.start(0);
  QTRY_VERIFY_WITH_TIMEOUT(w.StartBeendet(), 20000);
  beobachter.stop();

  const QStringList erwartet = {ERPText(QStringLiteral("Benutzereinstellungen und Vorgaben ...")),
                                ERPText(QStringLiteral("Maskendesigns ...")), ERPText(QStringLiteral("Arbeitsbereich ...")),
                                ERPText(QStringLiteral("Fertig"))};
  // The splash's own first text may show before the first step.
  if (!schritte.isEmpty() && !erwartet.contains(schritte.first())) {
    schritte.removeFirst();
    balken.removeFirst();
  }
  EXPECT_EQ(schritte, erwartet);
  EXPECT_EQ(balken, QList<int>({108, 216, 324, 432}));
  EXPECT_TRUE(bildGemacht);
  EXPECT_EQ(LadeFormFenster(), nullptr);

  // Settings from the server, designs with the server's stamp, field presets.
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QStringLiteral("dunkel"));
  EXPECT_EQ(w.DesignStand(), DbWert(QStringLiteral("SELECT stand FROM kiv_design_stamp")));
  EXPECT_NE(w.DesignStand(), QStringLiteral("0"));
  EXPECT_EQ(ERPDesign(QStringLiteral("artikel")), kDesign);
  const TERPFeldVorgabe stunden = GetFeldVorgabe(QStringLiteral("zz_schichten"), QStringLiteral("stunden"));
  EXPECT_EQ(stunden.Format, QStringLiteral("float"));
  EXPECT_EQ(stunden.Dezimal, 2);

  // Dark now at the user's 125 %, without the choices being written back.
  EXPECT_EQ(AktivesTheme(), ThemeDunkel);
  EXPECT_TRUE(IstDunkel());
  EXPECT_EQ(w.Rahmen()->Skala(), 125);
  QTRY_COMPARE(w.Rahmen()->Inhalt()->Faktor(), 1.25);
  EXPECT_TRUE(w.Rahmen()->Inhalt()->Eingebettet());
  EXPECT_EQ(w.geometry(), QRect(2000, 100, 1000, 640));
  TKivRibbonStyler dunkel;
  RibbonStylerAnwenden(&dunkel, ThemeDunkel);
  EXPECT_EQ(w.Styler()->SurfaceColor(), dunkel.SurfaceColor());
  // Without the dashboard page the start opened, the document area is empty.
  w.Dokumente()->AlleSchliessen();
  PumpenMain();
  const QImage bild = w.grab().toImage();
  // The empty document area shows the dark palette, the status bar and ribbon the dark styler.
  EXPECT_EQ(bild.pixel(mitte), PaletteFuer(ThemeDunkel).Navigation);
  // Right of the sign-in text on the left, left of the scale control on the right.
  const QPoint status(bild.width() * 3 / 5, w.StatusBar()->geometry().center().y());
  EXPECT_EQ(bild.pixel(status), dunkel.StatusBarColor());
  EXPECT_NE(hell.pixel(status), bild.pixel(status));
  const QPoint band = ImFenster(w, QPoint(rb.center().x(), w.Ribbon()->geometry().bottom() - 20));
  EXPECT_GT(band.y(), bandHell.y());  // drawn 1.25 times as large
  EXPECT_LT(Helligkeit(bild, band), 100);
  BildSpeichern(&w, QStringLiteral("hauptfenster-dunkel-125"));
  EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);

  // "+" stores the next step on the server at once.
  const QString skalaSql = QStringLiteral("SELECT s.wert FROM kiv_settings s JOIN kiv_users u ON u.id = s.user_id "
                                          "WHERE u.login = '%1' AND s.schluessel = 'ui.skala'")
                               .arg(kLogin);
  EXPECT_EQ(DbWert(skalaSql), QStringLiteral("125"));
  w.Rahmen()->SkalaPlus()->click();
  EXPECT_EQ(DbWert(skalaSql), QStringLiteral("135"));
  QTRY_COMPARE(w.Rahmen()->Inhalt()->Faktor(), 1.35);
  SkalaBild(w, 150, QStringLiteral("hauptfenster-dunkel-150"));
  SkalaBild(w, 100, QStringLiteral("hauptfenster-dunkel-100"));
  EXPECT_FALSE(w.Rahmen()->Inhalt()->Eingebettet());
}

TEST_F(HauptfensterE2e, EinFehlerBeimLadenSchliesstDenSplashUndUeberspringtDenRest)
{
  for (const int fehlerSchritt : {2, 3}) {
    SCOPED_TRACE(fehlerSchritt);
    ClientZuruecksetzen();
    QStringList ausnahmen;
    ERPDialogProtokoll = [&](const QString &AArt, const QString &, const QString &AText) {
      ausnahmen << AArt + QLatin1Char('|') + AText;
    };
    TTestFensterMain w;
    bool splashImFehler = false;
    w.BeimLaden = [&](int ASchritt) {
      if (ASchritt != fehlerSchritt)
        return;
      splashImFehler = LadeFormFenster() != nullptr;
      throw Exception(QStringLiteral("Testfehler im Laden"));
    };
    Anmelden();
    PumpenMain();
    EXPECT_TRUE(splashImFehler);
    EXPECT_EQ(LadeFormFenster(), nullptr);
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
    if (fehlerSchritt == 3)
      EXPECT_EQ(w.CursorImSchritt3, Qt::WaitCursor);
    // The later steps did not run; the start-up did not finish.
    EXPECT_EQ(w.Aufrufe[3], fehlerSchritt == 2 ? 0 : 1);
    EXPECT_FALSE(w.StartBeendet());
    EXPECT_FALSE(w.StartLaeuft());
    ASSERT_EQ(ausnahmen.size(), 1);
    EXPECT_TRUE(ausnahmen[0].startsWith(QStringLiteral("ausnahme|"))) << ausnahmen[0].toStdString();
    EXPECT_TRUE(ausnahmen[0].contains(QStringLiteral("Testfehler im Laden"))) << ausnahmen[0].toStdString();
    ERPDialogProtokoll = nullptr;
  }
}

nlohmann::json OhneFenster(const QString &ALayout)
{
  nlohmann::json j = nlohmann::json::parse(ALayout.toStdString());
  j.erase("mainWindow");
  return j;
}

TEST_F(HauptfensterE2e, DokumenteEinesLaufsKommenNachFrischerAnmeldungWieder)
{
  const auto oeffner = [](TfrmMain &W) {
    return [&W](const QString &ATag) { W.Dokumente()->Hinzufuegen(ATag, ATag.section(QLatin1Char(':'), 1)); };
  };
  QStringList tags, ids;
  QString layout;
  {
    Anmelden();
    TTestFensterMain w;
    w.resize(1000, 700);
    w.show();
    w.Oeffner = oeffner(w);
    QTRY_VERIFY(w.StartBeendet());
    // Nothing stored yet: the dashboard alone.
    ASSERT_EQ(w.Dokumente()->Anzahl(), 1);
    ASSERT_EQ(w.Dokumente()->Tag(0), QStringLiteral("dashboard"));
    w.Dokumente()->AlleSchliessen();
    PumpenMain();
    ASSERT_EQ(w.Dokumente()->Anzahl(), 0);
    for (const QString &tag : {QStringLiteral("modul:kunden"), QStringLiteral("modul:artikel"), QStringLiteral("ph:Lager")})
      w.DokumentNachTagOeffnen(tag);
    TERPDokumentBereich *d = w.Dokumente();
    d->Dock()->FloatPanel(d->Id(2), QRectF(1200, 200, 420, 300));
    d->Aktivieren(1);
    for (int i = 0; i < d->Anzahl(); ++i) {
      tags << d->Tag(i);
      ids << d->Id(i);
    }
    layout = d->Dock()->SaveLayoutToString();
    d->ZustandSpeichern(QStringLiteral("app.dokumente"));
    ERPEinstellungenUebertragen();
  }

  // A fresh sign-in on a computer without the local copy.
  ClientZuruecksetzen();
  Anmelden();
  TTestFensterMain w;
  w.resize(1000, 700);
  w.show();
  w.Oeffner = oeffner(w);
  QTRY_VERIFY(w.StartBeendet());
  TERPDokumentBereich *d = w.Dokumente();
  ASSERT_EQ(d->Anzahl(), 3);
  QStringList tags2, ids2;
  for (int i = 0; i < d->Anzahl(); ++i) {
    tags2 << d->Tag(i);
    ids2 << d->Id(i);
  }
  EXPECT_EQ(tags2, tags);
  EXPECT_EQ(ids2, ids);
  EXPECT_EQ(d->AktiverTag(), QStringLiteral("modul:artikel"));
  EXPECT_TRUE(d->Dock()->IsPanelFloating(d->Id(2)));
  EXPECT_EQ(OhneFenster(d->Dock()->SaveLayoutToString()), OhneFenster(layout));

  // The window's own opening: module frames and the placeholder page under the same keys.
  ClientZuruecksetzen();
  Anmelden();
  TfrmMain eigen;
  QTRY_VERIFY(eigen.StartBeendet());
  TERPDokumentBereich *e = eigen.Dokumente();
  ASSERT_EQ(e->Anzahl(), 3);
  QStringList tags3;
  for (int i = 0; i < e->Anzahl(); ++i)
    tags3 << e->Tag(i);
  EXPECT_EQ(tags3, tags);
  EXPECT_EQ(e->AktiverTag(), QStringLiteral("modul:artikel"));
  EXPECT_NE(eigen.AktivesModul(), nullptr);
}

} // namespace
