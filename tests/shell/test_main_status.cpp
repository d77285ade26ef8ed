// The main window's status texts, its three timers and the telephony hooks: offline and signed in
// against a running kivERPServer, the approvals count of the workflow unit, the monitor's
// switch, call links in file order, and designs reloaded into open module frames after another
// user activated a new version on the server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>

#include "kivE2eRohClient.h"
#include "kivServer.Datenbank.h"
#include "kivServerFixture.h"
#include "kivServerTestHilfen.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "controls/kivERP.Basis.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "platform/rtl/Exception.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"
#include "workspace/uERPModulFrame.Hooks.h"
#include "workspace/uERPModulFrame.h"

using namespace kivRibbon;
using kivTest::TKivServer;

namespace {

// Turns the event loop three times with a 10 ms wait after each turn, so that work queued by one
// turn can still run in a later one. Tests that expect a queued result call this before they look.
void PumpenMainStatus()
{
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(10);
  }
}

// Resets the nine global hooks to null. The tests install lambdas that capture locals or a
// TTelefonie object by reference, so a hook left set would reach into a dead stack frame in the
// next test. Calling it twice does no harm, which happens whenever a test uses TTelefonie and its
// fixture clears again.
void HooksLeeren()
{
  ERPOffeneAufgabenAnzahl = nullptr;
  ERPTapiStart = nullptr;
  ERPTapiStopp = nullptr;
  ERPTapiLog = nullptr;
  ERPAnrufDialogZeigen = nullptr;
  ERPAnrufBeendet = nullptr;
  ERPAnrufLinksAbholen = nullptr;
  ERPAnrufLinkLesen = nullptr;
  ERPDialogProtokoll = nullptr;
}

// The telephony unit as fakes that write what they are asked into one list.
struct TTelefonie {
  // One list for all hooks, so a test compares the order across them and not only which were
  // called.
  QStringList Protokoll;
  QStringList Links;
  // The two callbacks the window hands over when it starts the monitor. They are empty until
  // ERPTapiStart has run, so a test must start the monitor before it plays an event through them.
  TERPAnrufEvent Anruf;
  TERPAnrufEndeEvent Ende;
  // Every hook except the link reader captures this, so the object has to stay where it was built.
  // Tests declare it before TfrmMain: locals die in reverse order, so the window goes first and
  // the hooks still point at a living object while it does.
  TTelefonie()
  {
    ERPTapiLog = [this](const QString &AZeile) { Protokoll << QStringLiteral("log ") + AZeile; };
    ERPTapiStart = [this](const QString &ALinie, TERPAnrufEvent AAnruf, TERPAnrufEndeEvent AEnde) {
      Protokoll << QStringLiteral("start ") + ALinie;
      Anruf = std::move(AAnruf);
      Ende = std::move(AEnde);
    };
    ERPTapiStopp = [this] { Protokoll << QStringLiteral("stopp"); };
    ERPAnrufDialogZeigen = [this](const TERPAnruf &A) { Protokoll << QStringLiteral("dialog ") + QString::number(A.CallId) + QLatin1Char(' ') + A.Nummer; };
    ERPAnrufBeendet = [this](uint32_t AId) { Protokoll << QStringLiteral("ende ") + QString::number(AId); };
    ERPAnrufLinksAbholen = [this] {
      Protokoll << QStringLiteral("abholen");
      // Picking up empties the list, as the exchange leaves an empty one behind. A second pick-up
      // therefore returns nothing.
      return std::exchange(Links, {});
    };
    // "kiverp-anruf:<id>:<number>"; "kaputt" breaks the reader, everything else does not parse.
    ERPAnrufLinkLesen = [](const QString &ALink, TERPAnruf &AAnruf) {
      if (ALink == QLatin1String("kaputt"))
        throw Exception(QStringLiteral("Leser kaputt"));
      // "kiverp-anruf:1:0301" splits into three parts and gives CallId 1 and Nummer "0301";
      // "unsinn" gives one part and is refused with false.
      const QStringList teile = ALink.split(QLatin1Char(':'));
      if (teile.size() != 3 || teile[0] != QLatin1String("kiverp-anruf"))
        return false;
      // toUInt yields 0 for text that is not a number, so a link with a bad id still parses, as
      // call 0. The number stays text and keeps its leading zero.
      AAnruf.CallId = teile[1].toUInt();
      AAnruf.Nummer = teile[2];
      return true;
    };
  }
  ~TTelefonie() { HooksLeeren(); }
};

// ---------------------------------------------------------------------------------------------
// Offline

class StatusOffline : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Drops a sign-in that another suite in the same process may have left, as these tests need
    // the signed-out state. The two hooks below pin dark mode and the Ctrl key to "no", so the
    // machine's settings and keyboard have no say.
    FinalizeUERPConnectionAnmeldung();
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
  }
  void TearDown() override
  {
    HooksLeeren();
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
    // The monitor test writes these two local values, which outlive the window. They are blanked
    // so that a later test does not find the monitor switched on.
    ERPLokalWertSetzen(QStringLiteral("tapi.aktiv"), QString());
    ERPLokalWertSetzen(QStringLiteral("tapi.linie"), QString());
    ThemeSetzen(ThemeHell, false);
  }
};

TEST_F(StatusOffline, OfflineTextUndKeineFreigaben)
{
  // A count above zero, so the empty right text below shows that signing in is required and not
  // that there was nothing to count.
  ERPOffeneAufgabenAnzahl = [] { return 5; };
  TfrmMain w;
  PumpenMainStatus();
  // The start-up's first loading step writes the text.
  EXPECT_EQ(w.StatusBar()->LeftText(), QStringLiteral("Offline-Modus (Demo-Daten)"));
  EXPECT_EQ(w.Ribbon()->Caption(), QStringLiteral("kivERP Client"));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("kivERP Client"));
  w.FreigabenAnzeigen();
  w.FreigabenTimer();
  EXPECT_TRUE(w.StatusBar()->RightText().isEmpty());
}

TEST_F(StatusOffline, TimerOfflineNurDerAnruflinkTimerLaeuft)
{
  TfrmMain w;
  PumpenMainStatus();
  EXPECT_EQ(w.DesignTimer(), nullptr);
  // The timers do not exist before this call. The second call must find the first one's timers,
  // which the search by object name checks.
  w.TimerStarten();
  w.TimerStarten();
  QTimer *design = w.DesignTimer();
  QTimer *links = w.AnrufLinkTimer();
  QTimer *aufgaben = w.AufgabenTimer();
  ASSERT_TRUE(design && links && aufgaben);
  EXPECT_EQ(w.findChildren<QTimer *>(QStringLiteral("DesignTimer")).size(), 1) << "created once";
  // Milliseconds: 20 seconds for the designs, one second for the call links, two minutes for the
  // approvals.
  EXPECT_EQ(design->interval(), 20000);
  EXPECT_EQ(links->interval(), 1000);
  EXPECT_EQ(aufgaben->interval(), 120000);
  EXPECT_FALSE(design->isActive());
  EXPECT_TRUE(links->isActive());
  EXPECT_FALSE(aufgaben->isActive());
}

TEST_F(StatusOffline, NurTapiAktivGleichEinsStartetDenMonitor)
{
  TTelefonie t;
  TfrmMain w;
  struct TFall {
    const char *Aktiv;
    const char *Erwartet;
  };
  // The value is compared exactly: "true", an empty value and " 1" with its leading space all lead
  // to a stop. The log is cleared for each case, so exactly one log line and one start or stop may
  // appear. The quotes in the log line keep the stray space visible.
  for (const TFall f : {TFall{"1", "start Amt 1"}, TFall{"true", "stopp"}, TFall{"", "stopp"}, TFall{" 1", "stopp"}}) {
    t.Protokoll.clear();
    ERPLokalWertSetzen(QStringLiteral("tapi.aktiv"), QLatin1String(f.Aktiv));
    ERPLokalWertSetzen(QStringLiteral("tapi.linie"), QStringLiteral("Amt 1"));
    w.TapiStarten();
    EXPECT_EQ(t.Protokoll, (QStringList{QStringLiteral("log TapiStarten: aktiv=\"%1\" linie=\"Amt 1\" angemeldet=False")
                                            .arg(QLatin1String(f.Aktiv)),
                                        QLatin1String(f.Erwartet)}))
        << f.Aktiv;
  }
  // The monitor's events reach the call dialogs.
  ERPLokalWertSetzen(QStringLiteral("tapi.aktiv"), QStringLiteral("1"));
  // The last case ended in a stop, so the monitor is started again to get fresh callbacks.
  // Clearing the log afterwards leaves only what the two events write.
  w.TapiStarten();
  t.Protokoll.clear();
  t.Anruf(TERPAnruf{7, TERPAnrufRichtung::arEingehend, QStringLiteral("0301234"), {}, {}, {}});
  t.Ende(7);
  EXPECT_EQ(t.Protokoll, (QStringList{QStringLiteral("dialog 7 0301234"), QStringLiteral("ende 7")}));
}

TEST_F(StatusOffline, AnruflinksWartenOhneAnmeldung)
{
  TTelefonie t;
  t.Links = {QStringLiteral("kiverp-anruf:a:1")};
  TfrmMain w;
  // The log must not even hold "abholen": a pick-up empties the list, so fetching links while
  // signed out would lose the calls. The malformed id does not matter, as the link is not read
  // here.
  w.AnrufLinksPruefen();
  EXPECT_TRUE(t.Protokoll.isEmpty()) << t.Protokoll.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(t.Links.size(), 1) << "left in their folder";
}

// ---------------------------------------------------------------------------------------------
// Signed in against the server

const QString kGestalter = QStringLiteral("gestalterin");
const QString kGestalterPw = QStringLiteral("Gestalt-pw-3");

class StatusE2e : public ::testing::Test {
protected:
  // One server serves the whole suite. If it does not run, the method returns early but keeps the
  // object, so SetUp can report its error text. Otherwise it writes a second user with the right
  // "*:*" and three customers straight into the database; i = 1 gives id "k1", number "K1" and
  // name "Kunde 1".
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FServer = new TKivServer();
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServerTest::BenutzerAnlegen(db, kGestalter, kGestalterPw, mandant, {QStringLiteral("*:*")}, QStringLiteral("Gestalterin"));
    kivServer::InTransaktion(db, [&] {
      for (int i = 0; i < 3; ++i)
        db.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, customer_number, name, city) VALUES (?, ?, 1, ?, ?, ?)"),
                {QStringLiteral("k%1").arg(i), mandant, QStringLiteral("K%1").arg(i), QStringLiteral("Kunde %1").arg(i),
                 QStringLiteral("Ort %1").arg(i)});
    });
  }
  // The client's units are finalized while the server still exists; only then is the client
  // detached and the server deleted.
  static void TearDownTestSuite()
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override
  {
    // A fatal failure here keeps the test body from running, so the tests can count on a running
    // server and a signed-in admin.
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    ERPEinstellungenLaden();
  }
  void TearDown() override
  {
    HooksLeeren();
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
    ThemeSetzen(ThemeHell, false);
    FinalizeUERPConnectionEinstellungen();
    // Deleted after the settings unit is finalized, so a file written during that step would go as
    // well and the next test starts without cached settings.
    QFile::remove(ERPEinstellungsDatei());
    FinalizeUERPConnectionAnmeldung();
  }
  static inline TKivServer *FServer = nullptr;
};

TEST_F(StatusE2e, AngemeldetMitMandantUndDieOffenenFreigaben)
{
  TfrmMain w;
  PumpenMainStatus();
  ASSERT_EQ(ERPMandantAnzeige(), QStringLiteral("1 - Hauptmandant"));
  EXPECT_EQ(w.StatusBar()->LeftText(), QStringLiteral("Angemeldet als %1  |  Mandant: 1 - Hauptmandant  |  %2")
                                           .arg(FServer->AdminLogin(), ERPServerUrl));
  EXPECT_EQ(w.Ribbon()->Caption(), QStringLiteral("kivERP - 1 - Hauptmandant"));
  EXPECT_EQ(w.windowTitle(), w.Ribbon()->Caption()) << "task bars and window lists see the tenant too";

  // Without a tenant caption the middle part drops out.
  const QString mandantId = std::exchange(ERPMandantId, QString());
  w.StatuszeileAktualisieren();
  EXPECT_EQ(w.StatusBar()->LeftText(), QStringLiteral("Angemeldet als %1  |  %2").arg(FServer->AdminLogin(), ERPServerUrl));
  // ERPMandantId is a global, so the saved value goes back before the signed-in checks below
  // continue.
  ERPMandantId = mandantId;

  // The approvals count: nothing for none, for an unknown count and for a failing one.
  int anzahl = 0;
  bool werfen = false;
  // Captures by reference, so the loop below steers the result and the failure through the two
  // locals without setting the hook again.
  ERPOffeneAufgabenAnzahl = [&] {
    if (werfen)
      throw Exception(QStringLiteral("Workflow-Dienst nicht erreichbar"));
    return anzahl;
  };
  struct TFall {
    int Anzahl;
    bool Werfen;
    const char *Text;
  };
  // The order matters: each case that expects an empty text follows one that wrote a text. 3 then
  // 0, 1 then -1, and 7 then a failing 7 show that the old text is cleared and not merely left
  // unwritten.
  for (const TFall f : {TFall{3, false, "3 offene Freigaben"}, TFall{0, false, ""}, TFall{1, false, "1 offene Freigaben"},
                        TFall{-1, false, ""}, TFall{7, false, "7 offene Freigaben"}, TFall{7, true, ""}}) {
    anzahl = f.Anzahl;
    werfen = f.Werfen;
    w.FreigabenTimer();
    EXPECT_EQ(w.StatusBar()->RightText(), QString::fromUtf8(f.Text)) << f.Anzahl << " " << f.Werfen;
  }
  ERPOffeneAufgabenAnzahl = nullptr;
  // A leftover text is planted first, as the right side is already empty after the failing case
  // and would prove nothing.
  w.StatusBar()->SetRightText(QStringLiteral("alt"));
  w.FreigabenAnzeigen();
  EXPECT_TRUE(w.StatusBar()->RightText().isEmpty()) << "an empty workflow unit counts -1";

  // Signed in, all three timers run, and the count is asked once at once.
  int gefragt = 0;
  ERPOffeneAufgabenAnzahl = [&] {
    ++gefragt;
    return 2;
  };
  // Only queues the first request, so the counter is still 0 until the loop turns. The 1 after
  // pumping comes from that request, as the two-minute interval cannot have passed.
  w.TimerStarten();
  EXPECT_TRUE(w.DesignTimer()->isActive());
  EXPECT_TRUE(w.AnrufLinkTimer()->isActive());
  EXPECT_TRUE(w.AufgabenTimer()->isActive());
  EXPECT_EQ(gefragt, 0) << "queued";
  PumpenMainStatus();
  EXPECT_EQ(gefragt, 1);
  EXPECT_EQ(w.StatusBar()->RightText(), QStringLiteral("2 offene Freigaben"));
}

TEST_F(StatusE2e, AnruflinksNachDerAnmeldungInDateiReihenfolge)
{
  TTelefonie t;
  TfrmMain w;
  PumpenMainStatus();
  t.Links = {QStringLiteral("kiverp-anruf:1:0301"), QStringLiteral("unsinn"), QStringLiteral("kaputt"),
             QStringLiteral("kiverp-anruf:2:0302")};
  // Two good links stand around one that does not parse and one whose reader throws. Neither bad
  // link leaves a log line or a dialog, and the last link is still shown, so a failure does not
  // end the pass.
  w.AnrufLinksPruefen();
  EXPECT_EQ(t.Protokoll, (QStringList{QStringLiteral("abholen"), QStringLiteral("log ANRUF-LINK kiverp-anruf:1:0301"),
                                      QStringLiteral("dialog 1 0301"), QStringLiteral("log ANRUF-LINK kiverp-anruf:2:0302"),
                                      QStringLiteral("dialog 2 0302")}));
  t.Protokoll.clear();
  w.AnrufLinksPruefen();
  EXPECT_EQ(t.Protokoll, QStringList{QStringLiteral("abholen")});
}

TEST_F(StatusE2e, DesignsNeuLadenNachDerVersionEinerAnderenBenutzerin)
{
  InitializeUERPModulFrame();
  TfrmMain w;
  w.show();
  PumpenMainStatus();
  ASSERT_TRUE(w.StartBeendet());
  // The stamp before the change is the baseline for the comparisons below. An empty one would mean
  // that no state was read at all.
  const QString standVorher = w.DesignStand();
  ASSERT_FALSE(standVorher.isEmpty());

  // Two pages with customer frames in the detail; the first one's view handler breaks.
  TERPModulDef kunden;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("kunden"), kunden));
  TFrameERPModul *frames[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    QWidget *seite = w.Dokumente()->Hinzufuegen(QStringLiteral("modul:kunden|id=k%1").arg(i), QStringLiteral("Kunden %1").arg(i));
    ASSERT_NE(seite, nullptr);
    // The frame sits one level down, as a page's content does.
    auto *huelle = new QWidget(seite);
    // Ownership runs through the Qt parents: the page owns the wrapper and the wrapper owns the
    // frame. The array only borrows the pointers, which hold as long as the pages stay open.
    frames[i] = new TFrameERPModul(huelle);
    frames[i]->Init(kunden);
    ASSERT_TRUE(frames[i]->OeffneDatensatz(frames[i]->Ids().value(i))) << i;
    ASSERT_TRUE(frames[i]->ImDetail());
  }
  PumpenMainStatus();
  // The rights check of the mask's fields breaks once while brechen is set: the first frame's reload fails.
  bool brechen = false;
  // pruefungen counts the rights checks and serves below as the sign that a mask was built; wuerfe
  // limits the fault to a single throw.
  int pruefungen = 0, wuerfe = 0;
  const auto pruefer = ERPRechtPruefer;
  ASSERT_TRUE(pruefer);
  // The original checker is captured by value and still gives the answer, so rights behave as
  // usual apart from the one planted failure.
  ERPRechtPruefer = [&, pruefer](const QString &ARecht) {
    ++pruefungen;
    if (brechen && wuerfe == 0) {
      ++wuerfe;
      throw Exception(QStringLiteral("Rechteprüfung kaputt"));
    }
    return pruefer(ARecht);
  };
  // Puts the original checker back even when an ASSERT leaves the test early. It is declared after
  // the counters and so destroyed before them, which takes the hook away while its references are
  // still valid.
  struct TZurueck {
    std::function<bool(const QString &)> P;
    ~TZurueck() { ERPRechtPruefer = P; }
  } zurueck{pruefer};

  // The caption of the name field as the open frames show it now.
  const auto nameIndex = [](const TFrameERPModul *F) {
    const TERPFieldLayoutArray &felder = F->Design().Felder;
    for (int i = 0; i < felder.size(); ++i)
      if (FeldLaufzeitSchluessel(felder[i]).compare(QStringLiteral("name"), Qt::CaseInsensitive) == 0)
        return i;
    // No such field. The caller asserts n >= 0 before it uses the value as an index.
    return -1;
  };
  const int n = nameIndex(frames[1]);
  ASSERT_GE(n, 0);
  ASSERT_NE(frames[1]->Design().Felder[n].Caption, QStringLiteral("Firmenname"));

  // Another user saves a version with a new caption and activates it, on her own session.
  TERPFieldLayoutArray layout = frames[1]->Design().Felder;
  // layout is a copy, so the open frame keeps its old caption until it reloads. The field order is
  // unchanged too, which is why n still points at the name field in the reloaded designs.
  layout[n].Caption = QStringLiteral("Firmenname");
  layout[n].Recht = QStringLiteral("kunden:bearbeiten");
  kivTest::TRohClient andere(*FServer);
  // A separate login with its own client leaves the window's session alone, so the window can
  // learn of the new version only from the server.
  ASSERT_TRUE(andere.Anmelden(kGestalter, kGestalterPw));
  const QString version = andere.Text(QStringLiteral("DesignService"), QStringLiteral("SpeichereVersion"),
                                      {{QStringLiteral("AModulId"), QStringLiteral("kunden")},
                                       {QStringLiteral("ADesignId"), QString()},
                                       {QStringLiteral("AJson"), FelderZuJson(layout)},
                                       {QStringLiteral("ABezeichnung"), QStringLiteral("Firmenname")}});
  ASSERT_FALSE(version.isEmpty());
  ASSERT_TRUE(andere.Rufen(QStringLiteral("DesignService"), QStringLiteral("Aktivieren"), {{QStringLiteral("ADesignId"), version}})
                  .ReadBoolean(QStringLiteral("Result")));

  // While the designer is open the timer waits.
  DesignerSichtbar = [] { return true; };
  // The stamp must stay old along with the designs. If it moved while the designer is open, the
  // next check would see no change and the new version would be missed.
  w.DesignStandPruefen();
  DesignerSichtbar = nullptr;
  EXPECT_EQ(w.DesignStand(), standVorher);
  EXPECT_NE(frames[1]->Design().Felder[n].Caption, QStringLiteral("Firmenname"));

  // The timer fires: the stamp moved, both frames reload, the first one's failure is swallowed.
  brechen = true;
  // Blanked so that a text found after the check can only have been written by it.
  w.StatusBar()->SetLeftText(QString());
  w.DesignStandPruefen();
  // Proves that the planted failure really struck during the reload; without it the checks on the
  // second frame would say nothing about surviving an error.
  EXPECT_EQ(wuerfe, 1);
  // The stamp moves although one frame failed, so the next timer round does not try that frame
  // again; it waits for the direct reload below.
  EXPECT_NE(w.DesignStand(), standVorher);
  EXPECT_EQ(frames[1]->Design().Felder[n].Caption, QStringLiteral("Firmenname"));
  EXPECT_EQ(frames[1]->Design().Felder[n].Recht, QStringLiteral("kunden:bearbeiten"));
  EXPECT_FALSE(w.StatusBar()->LeftText().isEmpty()) << "the status line is rewritten after the reload";

  // Unchanged stamp: nothing is reloaded. A direct reload reads the designs again, but a mask whose
  // design is the one it shows is not built again (its fields, focus and input stay); the first
  // frame, whose reload failed above, still showed the old design and is built anew.
  brechen = false;
  const int vorher = pruefungen;
  w.DesignStandPruefen();
  EXPECT_EQ(pruefungen, vorher);
  // The widget's address stands for the mask's identity: a rebuilt mask would have a new editor.
  QWidget *nameFeld = frames[1]->Detail()->EditorControl(QStringLiteral("name"));
  ASSERT_NE(nameFeld, nullptr);
  w.DesignsNeuLaden();
  // The additional checks come from the first frame, which is rebuilt; the second keeps its
  // editor.
  EXPECT_GT(pruefungen, vorher);
  EXPECT_EQ(frames[0]->Design().Felder[n].Caption, QStringLiteral("Firmenname"));
  EXPECT_EQ(frames[1]->Detail()->EditorControl(QStringLiteral("name")), nameFeld);
  const int danach = pruefungen;
  w.DesignsNeuLaden();
  // Both frames now show the active design, so another direct reload builds nothing and asks for
  // no right.
  EXPECT_EQ(pruefungen, danach);
}

} // namespace
