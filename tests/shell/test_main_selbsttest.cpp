// The built-in self-tests in this process (offscreen, no outside mouse, the probes' waits
// shortened): the common protocol, the tour routines on the screen's form list, the document area
// and grouping tests through the real start-up switches, the grouping test's simulated server,
// and the connection check against a server that accepts the probe login.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "kivServer.Datenbank.h"
#include "kivServerFixture.h"
#include "kivServerTestHilfen.h"
#include "kivProgrammProfil.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "controls/uERPProtokoll.h"
#include "controls/uERPSearchFrame.h"
#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Exception.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPVersion.h"
#include "shell/uMain.h"
#include "workspace/uERPGruppenSelbsttest.h"

namespace {

// Reads a report back as its lines. A file that cannot be opened gives an empty list, just as an
// empty report does, so a caller has to check the list before it uses first(), last() or an index.
// ARoh, if given, receives the undecoded bytes and stays untouched when opening fails.
QStringList ProtokollLesen(const QString &APfad, QByteArray *ARoh = nullptr)
{
  QFile f(APfad);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const QByteArray roh = f.readAll();
  if (ARoh)
    *ARoh = roh;
  // mid(3) drops the three bytes of the byte order mark without looking at them; a report written
  // without the mark would lose its first characters here. SkipEmptyParts removes the empty piece
  // behind the final CR LF, so last() is the result line and not an empty string.
  return QString::fromUtf8(roh.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// Keeps the order and the full text of the lines, prefix included, so that the result can be
// compared with a list of whole report lines. An empty result means that no line of that kind was
// written.
QStringList MitPraefix(const QStringList &AZeilen, const QString &APraefix)
{
  QStringList r;
  for (const QString &z : AZeilen)
    if (z.startsWith(APraefix))
      r << z;
  return r;
}

// One failed check is enough to turn Bestanden() to false, and the Ok(), Info() and Pruefen(true)
// lines do not touch it. The expected lines also fix the prefixes at six characters ("OK" and four
// blanks, "FEHL" and two), which the MitPraefix() searches in the tests below rely on.
TEST(ERPProtokoll, ZeilenErgebnisUndDatei)
{
  QTemporaryDir ordner;
  TERPProtokoll p;
  p.Zeile(QStringLiteral("kivERP 1.2.3.4 - Titel"));
  // Abschnitt() puts just "--- " in front, so the text brings its own closing dashes: "Teil ---"
  // becomes "--- Teil ---".
  p.Abschnitt(QStringLiteral("Teil ---"));
  p.Ok(QStringLiteral("eins"));
  p.Info(QStringLiteral("Hinweis äöü"));
  EXPECT_TRUE(p.Bestanden());
  EXPECT_TRUE(p.Pruefen(true, QStringLiteral("zwei")));
  EXPECT_FALSE(p.Pruefen(false, QStringLiteral("drei")));
  EXPECT_FALSE(p.Bestanden());
  // An exception is logged as a failure with its class name and message, so the report names the
  // kind of error too.
  p.Ausnahme(EConvertError(QStringLiteral("kaputt")));
  p.Ergebnis();
  EXPECT_EQ(p.Zeilen, (QStringList{"kivERP 1.2.3.4 - Titel", "--- Teil ---", "OK    eins", QStringLiteral("INFO  Hinweis äöü"),
                                   "OK    zwei", "FEHL  drei", "FEHL  Ausnahme: EConvertError: kaputt",
                                   "Ergebnis: nicht bestanden"}));
  const QString pfad = ordner.filePath(QStringLiteral("p.txt"));
  ASSERT_TRUE(p.Schreiben(pfad));
  QFile f(pfad);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray roh = f.readAll();
  EXPECT_TRUE(roh.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(roh.endsWith("Ergebnis: nicht bestanden\r\n"));
  // With the eight lines above there must be eight CR LF pairs and, in the next check, eight line
  // feeds in total; equal numbers mean that each line feed belongs to a pair.
  EXPECT_EQ(roh.count("\r\n"), p.Zeilen.size()) << "every line, the last included, ends with CR LF";
  EXPECT_EQ(roh.count('\n'), p.Zeilen.size()) << "no bare line feeds";
  EXPECT_TRUE(QString::fromUtf8(roh).contains(QStringLiteral("äöü")));

  TERPProtokoll gut;
  gut.Ok(QStringLiteral("x"));
  gut.Ergebnis();
  EXPECT_EQ(gut.Zeilen.last(), QStringLiteral("Ergebnis: bestanden"));
  // A file that cannot be written changes nothing but the file.
  EXPECT_FALSE(gut.Schreiben(ordner.filePath(QStringLiteral("fehlt/p.txt"))));
  // Schreiben() does not create a missing folder; whoever wants the report in a new folder has to
  // make it first.
  EXPECT_FALSE(QFileInfo::exists(ordner.filePath(QStringLiteral("fehlt"))));
  EXPECT_TRUE(gut.Bestanden());
}

TEST(ERPRundgang, FormListeUndRundgangFenster)
{
  TfrmMain w;
  w.show();
  QTest::qWait(1);
  auto alt = std::make_unique<QWidget>();
  alt->resize(40, 30);
  alt->show();
  // Shown now and hidden only after neu exists, so it holds a place between the other two in the
  // form list and must still be passed over by RundgangFenster().
  auto versteckt = std::make_unique<QWidget>();
  versteckt->show();
  auto neu = std::make_unique<QWidget>();
  neu->resize(50, 20);
  neu->show();
  versteckt->hide();
  QCoreApplication::processEvents();
  const QList<QWidget *> liste = FormListe();
  ASSERT_TRUE(liste.contains(&w));
  EXPECT_LT(liste.indexOf(alt.get()), liste.indexOf(versteckt.get())) << "creation order";
  EXPECT_LT(liste.indexOf(versteckt.get()), liste.indexOf(neu.get()));
  EXPECT_EQ(w.RundgangFenster(), neu.get()) << "the newest visible other form";
  neu->hide();
  EXPECT_EQ(w.RundgangFenster(), alt.get()) << "hidden forms do not count";
  // The main window is never the topmost other window, even when it is the newest.
  alt->hide();
  // With the other three forms hidden the answer is a null pointer rather than the main window, so
  // a caller has to be ready for null.
  EXPECT_EQ(w.RundgangFenster(), nullptr);
  // alt and versteckt stay alive here. A list built on guarded pointers would keep a null entry
  // for the freed form, and that is what the next check looks for.
  neu.reset();
  EXPECT_FALSE(FormListe().contains(nullptr)) << "a freed form drops out";
}

// The limit is tested from both sides: the 80th call still writes its picture, the 81st neither
// writes a file nor moves the counter.
TEST(ERPRundgang, HoechstensAchtzigBilder)
{
  QTemporaryDir ordner;
  TfrmMain w;
  w.show();
  auto klein = std::make_unique<QWidget>();
  klein->resize(30, 20);
  klein->show();
  QCoreApplication::processEvents();
  // The folder is passed with its closing slash; the checks below expect the pictures directly
  // inside it.
  w.SetzeRundgangOrdner(ordner.path() + QLatin1Char('/'));
  for (int i = 1; i <= 81; ++i)
    w.RundgangBild(QString::number(i));
  EXPECT_EQ(w.RundgangBilder(), 80);
  EXPECT_TRUE(QFileInfo::exists(ordner.filePath(QStringLiteral("rundgang-80.png"))));
  EXPECT_FALSE(QFileInfo::exists(ordner.filePath(QStringLiteral("rundgang-81.png"))));
  QImage bild(ordner.filePath(QStringLiteral("rundgang-1.png")));
  // A grabbed picture has physical pixels, so the 30 x 20 form gives 30 x 20 at a ratio of 1 and
  // 60 x 40 at a ratio of 2.
  EXPECT_EQ(bild.size(), QSize(30, 20) * klein->devicePixelRatioF()) << "the topmost other window, not the main window";
}

TEST(ERPRundgang, SchliessenBeendetModalenDialog)
{
  TfrmMain w;
  w.show();
  auto offen = std::make_unique<QWidget>();
  offen->show();
  QDialog dialog;
  // Neither Rejected (0) nor Accepted (1), so any other value shows that exec() has returned.
  int ergebnis = -1;
  // exec() blocks until the dialog ends. It is therefore started from a timer that fires in the
  // event loop of qWaitFor() below, and the inner timer, set before exec(), fires in the dialog's
  // own loop.
  QTimer::singleShot(0, [&] {
    // Inside the dialog's own loop: the tour timer's handler must end it.
    QTimer::singleShot(20, [&] {
      w.RundgangFensterSchliessen();
      EXPECT_TRUE(dialog.isVisible()) << "nothing happens while the switch is off";
      w.SetzeRundgangSchliessen(true);
      w.RundgangFensterSchliessen();
    });
    ergebnis = dialog.exec();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ergebnis != -1; }, 5000));
  EXPECT_EQ(ergebnis, int(QDialog::Rejected));
  // The single call with the switch on closes the ordinary form as well as the modal dialog.
  EXPECT_FALSE(offen->isVisible());
  EXPECT_TRUE(w.isVisible()) << "the main window stays";
}

// The window as the program starts it, with the real-mouse probe's wait and the settling pauses
// shortened.
class TSelbsttestFenster : public TfrmMain {
public:
  // Makes the search for a drop target report (-1, -1), the value for "none found", whatever the
  // real layout offers.
  bool OhneAblage = false;

private:
  QPointF DockTestAblageSuchen(const QString &ATag) override
  {
    return OhneAblage ? QPointF(-1, -1) : TfrmMain::DockTestAblageSuchen(ATag);
  }
};

// Each test gets its own temporary folder as the current directory, so the relative report paths
// in the switches land there and reports of different tests cannot mix. Starten() runs one
// self-test and collects the exit codes in Exits.
class SelbsttestStart : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FOrdner.isValid());
    FAlterOrdner = QDir::currentPath();
    QDir::setCurrent(FOrdner.path());
  }
  void TearDown() override
  {
    // The current directory belongs to the whole process. It is set back before FOrdner is
    // destroyed, because Windows does not delete a folder that is some process's current
    // directory.
    QDir::setCurrent(FAlterOrdner);
    ERPEinstellungSetzen(QStringLiteral("test.dokumente"), QString());
  }
  // Returns the window after the first recorded exit, or after 120 seconds with a failed
  // expectation and Exits still empty. The caller holds the window, so its state can be checked
  // after the self-test has ended.
  std::unique_ptr<TSelbsttestFenster> Starten(const QStringList &AArgumente, bool AOhneAblage = false,
                                              const std::function<void(TfrmMain &)> &AWaehrend = nullptr)
  {
    auto w = std::make_unique<TSelbsttestFenster>();
    // The callback comes 400 ms later, in the middle of the self-test. The window is the timer's
    // context object, so the call is dropped if the window is already gone.
    if (AWaehrend)
      QTimer::singleShot(400, w.get(), [&AWaehrend, f = w.get()] { AWaehrend(*f); });
    w->OhneAblage = AOhneAblage;
    // From here to show() everything is set before the event loop gets to run, so the start-up
    // finds its switches and the shortened waits in place.
    w->ProgrammStartSetzen(true);
    w->ArgumenteSetzen(AArgumente);
    // Records the code instead of ending the process, which would take the other tests with it.
    // The fixture outlives the window, so the captured pointer stays valid.
    w->ProzessBeenden = [this](int ACode) { Exits << ACode; };
    w->MausprobeWarteMs = 100;
    w->GruppenprobeWarteMs = 100;
    w->KlickprobeWarteMs = 100;
    w->SelbsttestWarteProzent = 5;
    w->show();
    // An EXPECT, because the ASSERT macros can only be used in functions that return void.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Exits.isEmpty(); }, 120000));
    return w;
  }
  QTemporaryDir FOrdner;
  QString FAlterOrdner;
  QList<int> Exits;
};

// Both switches are given, the tour's first, yet the dock test is the one that runs, and it gets
// by without a sign-on. The missing real mouse causes the single failure, which is enough for exit
// code 1.
TEST_F(SelbsttestStart, DockTestVorDemRundgangOhneAnmeldungBisZurMausprobe)
{
  // Quotes trimmed; the protocol's own folder is made, the tour's protocol never written.
  // A close request while the test runs waits until the test has ended.
  int dokumenteBeimSchliessen = -1;
  bool offenNachSchliessen = false;
  auto w = Starten({QStringLiteral("--rundgang-test=rundgang.txt"), QStringLiteral("--dock-test=\"mit blank/dock.txt\"")}, false,
                   [&](TfrmMain &AFenster) {
                     AFenster.close();
                     offenNachSchliessen = AFenster.isVisible() && Exits.isEmpty();
                     dokumenteBeimSchliessen = AFenster.Dokumente()->Anzahl();
                   });
  EXPECT_TRUE(offenNachSchliessen) << "the close request waits";
  // Still -1 would mean that the callback never ran; zero or more shows that the document area was
  // there after close().
  EXPECT_GE(dokumenteBeimSchliessen, 0);
  EXPECT_EQ(Exits, QList<int>{1}) << "no outside mouse here";
  EXPECT_FALSE(ERPAngemeldet);
  EXPECT_FALSE(QFileInfo::exists(FOrdner.filePath(QStringLiteral("rundgang.txt"))));
  const QStringList z = ProtokollLesen(FOrdner.filePath(QStringLiteral("mit blank/dock.txt")));
  ASSERT_FALSE(z.isEmpty());
  EXPECT_EQ(z.first(), QStringLiteral("kivERP ") + ProgrammVersion() + QStringLiteral(" - Selbsttest Dokumentbereich / Fensterfuehrung"));
  EXPECT_EQ(MitPraefix(z, QStringLiteral("FEHL  ")),
            QStringList{QStringLiteral("FEHL  echte Maus: Dashboard an den rechten Rand gezogen und angedockt")})
      << z.join(QLatin1Char('\n')).toStdString();
  // A lower bound, so that a check added to the dock test does not break this test, while a run
  // that stops early does.
  EXPECT_GE(MitPraefix(z, QStringLiteral("OK    ")).size(), 36);
  // While ERPCrmFensterSelbsttest is empty the CRM check is reported as left out, which is no
  // failure; the next test fills that hook.
  EXPECT_TRUE(z.contains(QStringLiteral("INFO  ausgelassen: CRM-Fenster (Modul \"CRM\" ist in Vorbereitung.)")));
  EXPECT_TRUE(z.contains(QStringLiteral("OK    B liegt rechts neben A")));
  EXPECT_EQ(z.last(), QStringLiteral("Ergebnis: nicht bestanden"));
  // The pictures lie next to the report. A null image stands for a missing file as well as for one
  // that cannot be decoded.
  for (const char *bild : {"dock-1-nebeneinander", "dock-3-angepinnt", "dock-4-zoom150", "dock-5-vor-maus", "dock-6-nach-maus"})
    EXPECT_FALSE(QImage(FOrdner.filePath(QStringLiteral("mit blank/") + QLatin1String(bild) + QStringLiteral(".png"))).isNull()) << bild;
  EXPECT_EQ(w->windowTitle(), QStringLiteral("kivERP Client"));
}

// Without a drop target the search itself fails, and the checks that would need the drag are
// absent from the report instead of failing one after another.
TEST_F(SelbsttestStart, OhneAblagezielWerdenDieZiehpruefungenAusgelassen)
{
  // Once the CRM unit fills its hook, its check runs and counts; here it fails on purpose.
  QString crmOrdner;
  ERPCrmFensterSelbsttest = [&crmOrdner](QStringList &AListe, const QString &AOrdner) {
    crmOrdner = AOrdner;
    AListe << QStringLiteral("FEHL  crm-probe");
    return false;
  };
  auto w = Starten({QStringLiteral("--dock-test=dock.txt")}, true);
  // The hook is global and holds a reference to crmOrdner, so it is emptied before that string
  // goes out of scope and before another test starts.
  ERPCrmFensterSelbsttest = nullptr;
  const QStringList z = ProtokollLesen(FOrdner.filePath(QStringLiteral("dock.txt")));
  // The hook receives an absolute folder with a closing slash, although the switch named a
  // relative file.
  EXPECT_EQ(crmOrdner, QDir(FOrdner.path()).absolutePath() + QLatin1Char('/'));
  const qsizetype crm = z.indexOf(QStringLiteral("FEHL  CRM-Fenster"));
  // indexOf() gives -1 for a missing line, and 0 would leave no line before it for the next check.
  ASSERT_GT(crm, 0);
  // The hook's own lines come first, then the line for its result: returning false produces "FEHL
  // CRM-Fenster" right after "FEHL  crm-probe".
  EXPECT_EQ(z[crm - 1], QStringLiteral("FEHL  crm-probe"));
  EXPECT_FALSE(z.join(QLatin1Char('\n')).contains(QStringLiteral("ausgelassen: CRM-Fenster")));
  EXPECT_TRUE(z.contains(QStringLiteral("FEHL  Ablageziel am rechten Rand gefunden (-1, -1)")));
  EXPECT_TRUE(MitPraefix(z, QStringLiteral("OK    B per Ziehen")).isEmpty() && MitPraefix(z, QStringLiteral("FEHL  B per Ziehen")).isEmpty());
  EXPECT_FALSE(z.join(QLatin1Char('\n')).contains(QStringLiteral("B liegt rechts neben A")));
  EXPECT_FALSE(QFileInfo::exists(FOrdner.filePath(QStringLiteral("dock-1-nebeneinander.png"))));
  EXPECT_EQ(Exits, QList<int>{1});
}

TEST_F(SelbsttestStart, GruppentestBisZurMausprobe)
{
  auto w = Starten({QStringLiteral("--gruppen-test=g/gruppen.txt")});
  EXPECT_EQ(Exits, QList<int>{1});
  const QStringList z = ProtokollLesen(FOrdner.filePath(QStringLiteral("g/gruppen.txt")));
  ASSERT_GT(z.size(), 10);
  EXPECT_EQ(z.first(), QStringLiteral("kivERP ") + ProgrammVersion() + QStringLiteral(" - Selbsttest Gruppieren in Listen"));
  const qsizetype abschnitt = z.indexOf(QStringLiteral("--- Gruppieren in Listen ---"));
  ASSERT_GT(abschnitt, 0) << "the list test's report starts with its header";
  // Cuts off the title and the result line, which carry no prefix: of 12 lines, mid(1, 10) keeps
  // indexes 1 to 10.
  for (const QString &zeile : z.mid(1, z.size() - 2))
    EXPECT_TRUE(zeile.startsWith(QStringLiteral("OK    ")) || zeile.startsWith(QStringLiteral("FEHL  ")) ||
                zeile.startsWith(QStringLiteral("INFO  ")) || zeile.startsWith(QStringLiteral("--- ")))
        << zeile.toStdString();
  // Without the outside hand the drag probe fails after its wait; the click probe needs the
  // grouping it would have made and is not reached.
  EXPECT_EQ(MitPraefix(z, QStringLiteral("FEHL  ")),
            (QStringList{QStringLiteral("FEHL  echte Maus: Spaltenkopf \"Kunde\" in die Leiste gezogen - gruppiert"),
                         QStringLiteral("FEHL  Gruppieren in Listen")}))
      << z.join(QLatin1Char('\n')).toStdString();
  // Nine heads fit the test rows: eight customers and one group for the rows without a customer.
  EXPECT_TRUE(z.contains(QStringLiteral("OK    nur Gruppenkoepfe sichtbar (9)")));
  EXPECT_TRUE(z.contains(QStringLiteral("OK    Modulliste mit 30 Testzeilen")));
  EXPECT_EQ(z.last(), QStringLiteral("Ergebnis: nicht bestanden"));
  // The report as it stood before the probe, for the outside hand.
  const QStringList zwischen = ProtokollLesen(FOrdner.filePath(QStringLiteral("g/gruppen-zwischenstand.txt")));
  ASSERT_FALSE(zwischen.isEmpty());
  EXPECT_TRUE(zwischen.last().startsWith(QStringLiteral("OK    Gruppenprobe vorbereitet")) ||
              zwischen.last().startsWith(QStringLiteral("FEHL  Gruppenprobe vorbereitet")));
  // Picture 6 is expected too, although the drag before it fails here.
  for (const char *bild : {"gruppen-0-modulliste", "gruppen-1-zu", "gruppen-2-zwei-ebenen", "gruppen-3-server",
                           "gruppen-4-server-ebenen", "gruppen-5-vor-maus", "gruppen-6-nach-ziehen"})
    EXPECT_FALSE(QImage(FOrdner.filePath(QStringLiteral("g/") + QLatin1String(bild) + QStringLiteral(".png"))).isNull()) << bild;
  for (QWidget *f : FormListe())
    EXPECT_FALSE(f->windowTitle().startsWith(QStringLiteral("kivERP Gruppen"))) << "the test form is freed";
}

// First checks the rows the grouping test is built on, then loads them through the frame's events
// from the simulated server, page by page, and ends with a group whose loading fails.
TEST(ERPGruppenSelbsttest, TestzeilenUndSeitenDesTestservers)
{
  const std::vector<QStringList> zeilen = GruppenTestZeilen();
  ASSERT_EQ(zeilen.size(), 230u);
  QSet<QString> kunden;
  int leer = 0;
  for (const QStringList &z : zeilen) {
    if (z[1].isEmpty())
      ++leer;
    else
      kunden.insert(z[1]);
  }
  EXPECT_EQ(kunden.size(), 8);
  EXPECT_EQ(leer, 10);
  EXPECT_EQ(zeilen[0], (QStringList{"B00001", "Alpha GmbH", "01.08.2026", "10.50", "erledigt"}));
  // The numbers start at 1 and have five digits, so index 229 holds B00230.
  EXPECT_EQ(zeilen[229][0], QStringLiteral("B00230"));
  // The dates repeat after 92 days, 31 + 30 + 31 for August to October: index 91 is the last of
  // October and index 92 starts again at 01.08.2026.
  EXPECT_EQ(zeilen[91][2], QStringLiteral("31.10.2026"));
  EXPECT_EQ(zeilen[92][2], QStringLiteral("01.08.2026"));

  // The simulated server: groups with counts and sums, then pages of at most 50 rows.
  TFrameERPSearch frame;
  frame.SetColumns({ERPColumnDef("nummer", "Belegnummer", 110, true, "Allgemein"), ERPColumnDef("kunde", "Kunde", 200, true, "Allgemein"),
                    ERPColumnDef("datum", "Datum", 110, true, "Allgemein"), ERPColumnDef("betrag", "Betrag", 110, true, "Allgemein"),
                    ERPColumnDef("status", "Status", 100, true, "Allgemein")});
  TTestServer server;
  server.Frame = &frame;
  server.Daten = zeilen;
  // 130 rows for one customer need three pages of 50, 50 and 30. The name sorts before "Alpha
  // GmbH", so this group comes first.
  for (int i = 0; i < 130; ++i)
    server.Daten.push_back({QStringLiteral("X%1").arg(i), QStringLiteral("Aaa Grosskunde"), QStringLiteral("01.09.2026"),
                            QStringLiteral("1.00"), QStringLiteral("offen")});
  // Both handlers are set before the grouping, so that the loading it leads to already goes
  // through the simulated server.
  frame.OnGruppeLaden = [&server](QObject *S, TKivERPGruppenKnoten *K) { server.Laden(S, K); };
  frame.OnGruppierungGeaendert = [&frame](QObject *) { frame.GruppenNeuLaden(); };
  frame.SetzeGruppierung({QStringLiteral("kunde")});
  frame.GruppenNeuLaden();
  const auto &gruppen = frame.Baum()->Wurzel()->Kinder();
  ASSERT_EQ(gruppen.size(), 10u) << "8 customers, the big one and the empty group";
  EXPECT_EQ(gruppen.front()->Wert, QStringLiteral("Aaa Grosskunde"));
  EXPECT_TRUE(gruppen.back()->Leer) << "the empty group last";
  EXPECT_EQ(gruppen.back()->Anzahl, 10);
  TKivERPGruppenKnoten *gross = gruppen.front().get();
  size_t vorher = 0;
  // Three rounds are enough for 130 rows; the limit of four ends the loop if Vollstaendig never
  // becomes true.
  for (int runde = 0; runde < 4 && !gross->Vollstaendig; ++runde) {
    server.Laden(&frame, gross);
    EXPECT_LE(gross->Zeilen().size() - vorher, size_t(TTestServer::SeitenGroesse));
    vorher = gross->Zeilen().size();
  }
  EXPECT_EQ(gross->Zeilen().size(), 130u);
  EXPECT_TRUE(gross->Vollstaendig);
  // Set only now, so the loading above ran undisturbed; from here the server throws when it is
  // asked for this group.
  server.FehlerBei = QStringLiteral("Gamma KG");
  TKivERPGruppenKnoten *gamma = nullptr;
  for (const auto &g : gruppen)
    if (g->Wert == QLatin1String("Gamma KG"))
      gamma = g.get();
  ASSERT_NE(gamma, nullptr);
  EXPECT_THROW(server.Laden(&frame, gamma), Exception);
}

// The client's connection check signs on with a user that a server should not know. Here that user
// exists with the matching password, so the accepted sign-on must appear as a failure and give
// exit code 1.
TEST(ERPSelbsttestVerbindung, ServerDerDieProbeAnmeldungAnnimmt)
{
  kivTest::TKivServer server;
  ASSERT_TRUE(server.Laeuft()) << server.Fehler().toStdString();
  {
    // The block ends this object's life before the client program starts to work with the server.
    kivServer::TDatenbank db(server.DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServerTest::BenutzerAnlegen(db, QStringLiteral("kivtest.verbindungspruefung"), QStringLiteral("leer-passkode"), mandant,
                                   {QStringLiteral("*:*")});
  }
  kivTest::TProgrammProfil profil;
  // The client is a process of its own, so it learns the server's address and pin through its
  // environment.
  profil.Umgebung.insert(QStringLiteral("KIVERP_SERVER_URL"), server.Url());
  profil.Umgebung.insert(QStringLiteral("KIVERP_SERVER_PIN"), server.Pin());
  const QString pfad = profil.Ordner.filePath(QStringLiteral("bericht.txt"));
  QProcess kind;
  kind.setProcessEnvironment(profil.Umgebung);
  kind.start(QString::fromUtf8(KIV_CLIENT), {QStringLiteral("--verbindung-test=") + pfad});
  ASSERT_TRUE(kind.waitForFinished(120000));
  EXPECT_EQ(kind.exitCode(), 1);
  const QStringList z = ProtokollLesen(pfad);
  EXPECT_TRUE(z.contains(QStringLiteral("FEHL  Anmeldung mit unbekanntem Benutzer wurde angenommen"))) << z.join('\n').toStdString();
  EXPECT_FALSE(z.contains(QStringLiteral("OK    Server lehnt unbekannten Benutzer ab")));
  // value() gives an empty string for an empty report, where last() would not be allowed. This
  // report writes "NICHT" in capitals, unlike the dock and grouping tests.
  EXPECT_EQ(z.value(z.size() - 1), QStringLiteral("Ergebnis: NICHT bestanden"));
}

} // namespace
