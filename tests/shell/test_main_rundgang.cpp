// The tours of the second self-test round: the function tour's bookkeeping (protocol on disk after
// every result, failure pictures, boxes that fail a step, steps whose unit is not built), its
// steps on a real window, a restricted tour against a test server, the screenshot tour, the
// record-lock test's lone client B, and the test server's --testdaten set-up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "kivServer.Datenbank.h"
#include "kivServer.Sicherheit.h"
#include "kivServer.Testdaten.h"
#include "kivServerFixture.h"
#include "kivProgrammProfil.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/rtl/Exception.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPRundgang.h"
#include "shell/uERPVersion.h"
#include "shell/uMain.h"
#include "controls/kivERP.Basis.h"
#include "workspace/uERPDatensatzDialog.h"

namespace {

// Gives the protocol's lines without the byte order mark. A file that can't be opened gives an
// empty list, and one with the wrong frame gives a single placeholder line, so a comparison with
// the expected lines fails in both cases. Empty lines are dropped and can't be tested through this
// helper.
QStringList RundgangProtokoll(const QString &APfad)
{
  QFile f(APfad);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const QByteArray roh = f.readAll();
  // The protocol has to start with the UTF-8 byte order mark and end with a full CRLF, so a
  // half-written last line is noticed too. An empty file fails here as well. mid(3) below then
  // skips the three bytes of the mark.
  if (!roh.startsWith("\xEF\xBB\xBF") || !roh.endsWith("\r\n"))
    return {QStringLiteral("<kein Protokollformat>")};
  return QString::fromUtf8(roh.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The table fixes the rule for picture names: a run of characters other than ASCII letters,
// digits, hyphen and underscore becomes one underscore, and none is left at the start. In "Grüße
// über Ärger" the pair "üß" gives one underscore, and so does the blank together with the "ü"
// after it, hence "Gr_e_ber_rger".
TEST(RundgangBuchfuehrung, BildnameAusDemErgebnistext)
{
  struct TFall {
    const char *Text;
    const char *Name;
  };
  const TFall faelle[] = {
      {"Dialog: Sperrliste - Ausnahme Exception: kein Zugriff", "Dialog_Sperrliste_-_Ausnahme_Exception_kein_Zugriff"},
      {"  ../../etc/passwd", "etc_passwd"},
      {"Modul a\\b/c.d", "Modul_a_b_c_d"},
      {"Grüße über Ärger", "Gr_e_ber_rger"},
      {"", ""},
  };
  for (const TFall &f : faelle)
    EXPECT_EQ(RundgangBildname(QString::fromUtf8(f.Text)), QString::fromUtf8(f.Name)) << f.Text;
  // 102 characters go in and 60 come out, so the name is cut at 60 and the tail " y" is lost.
  const QString lang = RundgangBildname(QString(100, QLatin1Char('x')) + QStringLiteral(" y"));
  EXPECT_EQ(lang, QString(60, QLatin1Char('x')));
}

// The kinds "fehler", "sitzung" and "ausnahme" fail a step whatever their title. An "info" box
// does so when its title is "Fehler" in either spelling shown, while a "frage" with that same
// title does not.
TEST(RundgangBuchfuehrung, BoxenDieEinenSchrittScheiternLassen)
{
  struct TFall {
    const char *Art;
    const char *Titel;
    bool Fehler;
  };
  const TFall faelle[] = {
      {"fehler", "Speichern", true}, {"sitzung", "Verbindung", true}, {"ausnahme", "EAccessViolation", true},
      {"info", "Fehler", true},      {"info", "FEHLER", true},        {"info", "Hinweis", false},
      {"frage", "Fehler", false},    {"auswahl", "Sperre", false},
  };
  for (const TFall &f : faelle) {
    // A fresh run for each case, because both lists collect lines and the comparisons below expect
    // exactly one.
    TERPRundgangLauf lauf;
    lauf.RundgangDialogMelden(QLatin1String(f.Art), QLatin1String(f.Titel), QStringLiteral("Text"));
    const QString zeile = QLatin1String(f.Art) + QStringLiteral(" \"") + QLatin1String(f.Titel) + QStringLiteral("\": Text");
    if (f.Fehler) {
      // A failing box is kept in LDialoge, apart from the protocol lines in L, until the step that
      // showed it is settled. A harmless box goes straight into L as an INFO line.
      EXPECT_EQ(lauf.LDialoge, QStringList{zeile}) << f.Art << f.Titel;
      EXPECT_TRUE(lauf.L.isEmpty());
    } else {
      EXPECT_TRUE(lauf.LDialoge.isEmpty()) << f.Art << f.Titel;
      EXPECT_EQ(lauf.L, QStringList{QStringLiteral("INFO  Dialog ") + zeile});
    }
  }
}

TEST(RundgangBuchfuehrung, ProtokollNachJedemErgebnisUndAuslassen)
{
  QTemporaryDir ordner;
  TERPRundgangLauf lauf;
  // The path is set before the first line is written, so that the header is already in the file
  // when it is read back below.
  lauf.Pfad = ordner.filePath(QStringLiteral("r.txt"));
  QStringList bilder;
  lauf.Bild = [&bilder](const QString &AName) { bilder << AName; };
  lauf.Zeile(QStringLiteral("kopf"));
  lauf.RundgangErgebnis(true, QStringLiteral("eins (3 ms)"));
  // Read back while the run is still going on: a protocol written just at the end would fail here.
  EXPECT_EQ(RundgangProtokoll(lauf.Pfad), (QStringList{"kopf", "OK    eins (3 ms)"})) << "on disk at once";
  lauf.RundgangAuslassen(QStringLiteral("Dialog: Telefonie"), QStringLiteral("Telefonie"));
  lauf.RundgangErgebnis(false, QStringLiteral("Dialog: Sperrliste - Ausnahme Exception: kein Zugriff"));
  lauf.RundgangErgebnis(false, QStringLiteral("zwei/drei"));
  EXPECT_EQ(RundgangProtokoll(lauf.Pfad),
            (QStringList{"kopf", "OK    eins (3 ms)", "INFO  ausgelassen: Dialog: Telefonie (Modul \"Telefonie\" ist in Vorbereitung.)",
                         "FEHL  Dialog: Sperrliste - Ausnahme Exception: kein Zugriff", "FEHL  zwei/drei"}));
  // The pictures are numbered by failure, not by check. The first failure is the second check and
  // still gets 001; the passed and the left-out step ask for no picture.
  EXPECT_EQ(bilder, (QStringList{"001-Dialog_Sperrliste_-_Ausnahme_Exception_kein_Zugriff", "002-zwei_drei"}));
  EXPECT_EQ(lauf.Pruefungen, 3) << "a left-out step is no check";
  EXPECT_EQ(lauf.Fehler, 2);
  EXPECT_EQ(lauf.Ausgelassen, 1);
  EXPECT_FALSE(lauf.Bestanden);
}

TEST(RundgangBuchfuehrung, ModulAuswahlUndBedarfstabelle)
{
  const QStringList katalog = {"kunden", "artikel", "ticket", "belege", "mail"};
  // An empty selection means the whole catalogue, not an empty tour.
  EXPECT_EQ(RundgangModulAuswahl(katalog, QString()), katalog);
  EXPECT_EQ(RundgangModulAuswahl(katalog, QStringLiteral(" Ticket, kunden ,,unbekannt")), (QStringList{"kunden", "ticket"}))
      << "catalogue order, case ignored, unknown ids dropped";
  // The hook is global to the process, so its old value is kept and put back; otherwise later
  // tests would see the changed build state. A null hook stands for a unit that is not built, and
  // the lookup then returns the name of the missing module.
  const auto alt = SperrListeZeigen;
  SperrListeZeigen = nullptr;
  EXPECT_EQ(RundgangFehlendesModul(QStringLiteral("Dialog: Sperrliste")), QStringLiteral("Sperrliste"));
  // A function that does nothing is enough: the lookup goes by whether the hook is set.
  SperrListeZeigen = [] {};
  EXPECT_TRUE(RundgangFehlendesModul(QStringLiteral("Dialog: Sperrliste")).isEmpty());
  SperrListeZeigen = alt;
  EXPECT_TRUE(RundgangFehlendesModul(QStringLiteral("Dialog: Tastenbelegung")).isEmpty()) << "built here";
  const auto altMail = ERPMailArbeitsplatzErzeugen;
  ERPMailArbeitsplatzErzeugen = nullptr;
  EXPECT_EQ(RundgangModulFehlt(QStringLiteral("Posteingang")), QStringLiteral("Posteingang"));
  EXPECT_TRUE(RundgangModulFehlt(QStringLiteral("kunden")).isEmpty());
  // The factory returns null and the module still counts as present, so its result plays no part
  // in the answer.
  ERPMailArbeitsplatzErzeugen = [](QWidget *) -> TERPMailArbeitsplatz * { return nullptr; };
  EXPECT_TRUE(RundgangModulFehlt(QStringLiteral("posteingang")).isEmpty());
  ERPMailArbeitsplatzErzeugen = altMail;
}

// A window that will not close.
class TStur : public QWidget {
protected:
  // QWidget::close() hides a window when its close event is accepted. Ignoring the event keeps
  // this one visible however often closing is tried.
  void closeEvent(QCloseEvent *AEvent) override { AEvent->ignore(); }
};

// Five steps run one after the other on the same window and the same run, and the protocol is read
// once at the end. That a later step has its line also shows that the exception and the failing
// boxes before it did not stop the tour.
TEST(RundgangSchritte, AusnahmeBoxUndOffenesFenster)
{
  QTemporaryDir ordner;
  TfrmMain w;
  w.show();
  w.SetzeRundgangOrdner(ordner.path() + QLatin1Char('/'));
  TERPRundgangLauf lauf;
  lauf.Pfad = ordner.filePath(QStringLiteral("r.txt"));
  // Connects the run's picture request to the real window, so that the two failures below leave
  // PNG files in the folder set above, under the prefix "rundgang-".
  lauf.Bild = [&w](const QString &AName) { w.RundgangBild(AName); };
  const auto altSperr = SperrListeZeigen;
  // With the hook unset, the step "Dialog: Sperrliste" has no unit to call and must be left out
  // before its function runs.
  SperrListeZeigen = nullptr;

  w.RundgangSchritt(lauf, QStringLiteral("Dialog: Sperrliste"), [] { FAIL() << "a left-out step does not run"; }, true);
  // The step itself has to catch this exception. Its class name and message become part of the
  // FEHL line and, through that line, of the picture's name.
  w.RundgangSchritt(lauf, QStringLiteral("Eins"), [] { throw Exception(QStringLiteral("kein Zugriff")); }, false);
  // An info box is written at once, while the step's own result follows when the step is over.
  // That is why its line stands before "OK    Zwei" in the protocol.
  w.RundgangSchritt(lauf, QStringLiteral("Zwei"), [&lauf] { lauf.RundgangDialogMelden("info", "Hinweis", "nur Info"); }, false);
  w.RundgangSchritt(lauf, QStringLiteral("Drei"),
                    [&lauf] {
                      lauf.RundgangDialogMelden("fehler", "Speichern", "ging nicht");
                      lauf.RundgangDialogMelden("fehler", "Speichern", "zweiter");
                    },
                    false);
  // The test owns the window, so it outlives the step that shows it. The step's closing attempts
  // fail on it, which adds an INFO line with the window title but leaves the step passed.
  auto stur = std::make_unique<TStur>();
  stur->setWindowTitle(QStringLiteral("Bleibt"));
  w.RundgangSchritt(lauf, QStringLiteral("Vier"), [&stur] { stur->show(); }, false);
  SperrListeZeigen = altSperr;

  const QStringList z = RundgangProtokoll(lauf.Pfad);
  // Five steps make seven lines: one each for the left-out step, "Eins" and "Drei", and two each
  // for "Zwei" and "Vier". The check must be fatal, as the indexing below relies on the size.
  ASSERT_EQ(z.size(), 7) << z.join('\n').toStdString();
  EXPECT_EQ(z[0], QStringLiteral("INFO  ausgelassen: Dialog: Sperrliste (Modul \"Sperrliste\" ist in Vorbereitung.)"));
  EXPECT_EQ(z[1], QStringLiteral("FEHL  Eins - Ausnahme Exception: kein Zugriff"));
  EXPECT_EQ(z[2], QStringLiteral("INFO  Dialog info \"Hinweis\": nur Info"));
  EXPECT_TRUE(z[3].startsWith(QStringLiteral("OK    Zwei ("))) << z[3].toStdString();
  EXPECT_EQ(z[4], QStringLiteral("FEHL  Drei - fehler \"Speichern\": ging nicht")) << "the first box of the step";
  EXPECT_TRUE(z[5].startsWith(QStringLiteral("OK    Vier (")));
  EXPECT_EQ(z[6], QStringLiteral("INFO  Fenster bleibt offen: Bleibt")) << "after twelve tries";
  EXPECT_EQ(lauf.Fehler, 2);
  EXPECT_FALSE(QImage(ordner.filePath(QStringLiteral("rundgang-001-Eins_-_Ausnahme_Exception_kein_Zugriff.png"))).isNull());
  EXPECT_TRUE(QFileInfo::exists(ordner.filePath(QStringLiteral("rundgang-002-Drei_-_fehler_Speichern_ging_nicht.png"))));
  stur.reset();
}

// --- against a test server ------------------------------------------------------------------

const QString kRundgangTestPasswort = QStringLiteral("Test-pw-äöü-1");

// One server is shared by all tests of this fixture, so rows written by one test are still there
// for the next. The working folder, the list of exit codes and the client's global state are new
// for each test.
class RundgangPeers : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    // The password reaches the server through the environment its process inherits. It is set just
    // around the construction and removed afterwards, so that processes started later do not
    // inherit it.
    qputenv("KIVERP_TEST_PASSWORD", kRundgangTestPasswort.toUtf8());
    FServer = std::make_unique<kivTest::TKivServer>(QStringList{}, 120000,
                                                    QStringList{QStringLiteral("--testdaten"), QStringLiteral("--beispieldaten")});
    qunsetenv("KIVERP_TEST_PASSWORD");
  }
  static void TearDownTestSuite() { FServer.reset(); }
  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    // Clears client state left behind by an earlier test before the client is bound to this server
    // again.
    Zuruecksetzen();
    ASSERT_TRUE(FOrdner.isValid());
    // The old directory must be read before the switch. The tests pass relative paths such as
    // "tour/rundgang.txt", which thereby end up in the temporary folder.
    FAlterOrdner = QDir::currentPath();
    QDir::setCurrent(FOrdner.path());
    FServer->ClientAnbinden();
    QFile f(FOrdner.filePath(QStringLiteral("testzugang.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kRundgangTestPasswort.toUtf8());
    // Closing writes out the buffered bytes, so the whole password is on disk before a client
    // starts. The rights are then narrowed to the owner.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  void TearDown() override
  {
    // Leaves the temporary folder before FOrdner is destroyed and deletes it; some systems refuse
    // to remove a directory that is still the current one.
    QDir::setCurrent(FAlterOrdner);
    // Removed here and not in the test that sets it, so that it also goes when a fatal check ends
    // that test early.
    qunsetenv("KIVERP_RUNDGANG_MODULE");
    Zuruecksetzen();
  }
  // Runs in TearDown and again in the next SetUp, so each call in it has to bear being made twice
  // in a row.
  static void Zuruecksetzen()
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    kivTest::TKivServer::ClientLoesen();
  }
  // Builds the main window as the program start would, shows it and runs the event loop until an
  // exit code arrives or AMs have passed. It does not report which of the two happened; the caller
  // sees that from Exits. The window's exit hook points to this fixture, so the window must not
  // outlive the test.
  std::unique_ptr<TfrmMain> Starten(const QStringList &AArgumente, const std::function<void(TfrmMain &)> &AVorher = nullptr,
                                    int AMs = 180000)
  {
    auto w = std::make_unique<TfrmMain>();
    w->ProgrammStartSetzen(true);
    w->ArgumenteSetzen(AArgumente);
    // Replaces the end of the process by a note in Exits; a real exit would take the whole test
    // program with it. A second exit would show up as a second entry.
    w->ProzessBeenden = [this](int ACode) { Exits << ACode; };
    // The last moment for a test to shorten waits or intervals: the arguments are set, but the
    // window is not yet shown.
    if (AVorher)
      AVorher(*w);
    w->show();
    // Waits for the end; a run that stays (--shots-bleiben) returns after AMs.
    QTest::qWaitFor([&] { return !Exits.isEmpty(); }, AMs);
    return w;
  }
  static inline std::unique_ptr<kivTest::TKivServer> FServer;
  QTemporaryDir FOrdner;
  QString FAlterOrdner;
  QList<int> Exits;
};

TEST_F(RundgangPeers, TestdatenBenutzerRolleUndNummernkreis)
{
  // Opens the server's database file directly while the server runs, so the rows are checked
  // without going through the client. A missing row becomes an empty string and fails the
  // comparison.
  kivServer::TDatenbank db(FServer->DatenbankPfad());
  EXPECT_EQ(db.Wert(QStringLiteral("SELECT name FROM kiv_users WHERE login = 'test.a'")).value_or(QString()), QStringLiteral("Raro Radav"));
  EXPECT_EQ(db.Wert(QStringLiteral("SELECT count(*) FROM kiv_users WHERE login IN ('test.a', 'test.b')")).value_or(QString()),
            QStringLiteral("2"));
  EXPECT_EQ(db.Wert(QStringLiteral("SELECT pattern FROM nummernkreise WHERE code = 'ticket'")).value_or(QString()), QStringLiteral("T{NNNNN}"));
  // Follows the right from the role over the user's role to the login. A count of 1 means that
  // test.b holds it through exactly one role.
  EXPECT_EQ(db.Wert(QStringLiteral("SELECT count(*) FROM kiv_role_rights r JOIN kiv_user_roles u ON u.role_id = r.role_id JOIN kiv_users k"
                                   " ON k.id = u.user_id WHERE k.login = 'test.b' AND r.recht = 'sperren:zivod'"))
                .value_or(QString()),
            QStringLiteral("1"));
  EXPECT_FALSE(kivServer::TestRechte().contains(QStringLiteral("*:*"))) << "not an administrator";

  // Without the password, or without --init, nothing is set up.
  QTemporaryDir leer;
  for (const QStringList &argumente : {QStringList{"--daten", leer.path(), "--init", "--testdaten"}, QStringList{"--daten", leer.path(), "--testdaten"}}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test's own environment might carry the variable, so it is removed explicitly. The
    // administrator password is given, so its absence can't be the reason for the refusal.
    env.remove(QStringLiteral("KIVERP_TEST_PASSWORD"));
    env.insert(QStringLiteral("KIVERP_ADMIN_PASSWORD"), QStringLiteral("admin-pw-1"));
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(KIV_SERVER_BINARY), argumente);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_NE(p.exitCode(), 0) << argumente.join(' ').toStdString();
    // A failing exit code is not enough: the refused start must not leave a database behind
    // either.
    EXPECT_FALSE(QFileInfo::exists(leer.filePath(QStringLiteral("kiverp.db")))) << argumente.join(' ').toStdString();
  }
}

TEST_F(RundgangPeers, EingeschraenkterRundgangAmTestserver)
{
  // Has to be set before the window starts. TearDown removes it again.
  qputenv("KIVERP_RUNDGANG_MODULE", "kunden,artikel,ticket,belege");
  auto w = Starten({QStringLiteral("--testanmeldung=test.a"), QStringLiteral("--rundgang-test=tour/rundgang.txt")},
                   [](TfrmMain &W) { W.RundgangWarteProzent = 10; });
  const QStringList z = RundgangProtokoll(FOrdner.filePath(QStringLiteral("tour/rundgang.txt")));
  // Must be fatal, because the checks below index the first three lines and the last two.
  ASSERT_GT(z.size(), 10);
  const QString alles = z.join(QLatin1Char('\n'));
  EXPECT_TRUE(z[0].startsWith(QStringLiteral("kivERP ") + ProgrammVersion() + QStringLiteral(" - Rundgang durch alle Funktionen, ")));
  EXPECT_EQ(z[1], QStringLiteral("Server ") + FServer->Url() + QStringLiteral(", Benutzer test.a"));
  EXPECT_EQ(z[2], QStringLiteral("OK    angemeldet am Testserver"));
  EXPECT_TRUE(z.contains(QStringLiteral("INFO  Module eingeschraenkt auf: kunden,artikel,ticket,belege")));
  EXPECT_FALSE(alles.contains(QStringLiteral("testzugang")) || alles.contains(kRundgangTestPasswort)) << "the password shows nowhere";
  for (const char *schritt : {"Dialog: Tastenbelegung", "Dialog: Neues Ticket", "Mandant: Einstellungen (Maske)",
                              "Dialog: Listenspalten anpassen", "Style Dunkel", "Style Hell", "Modul kunden: Liste",
                              "Modul kunden: erster Datensatz", "Modul artikel: Liste", "Modul ticket: Liste", "Modul belege: Liste"}) {
    // An OK line ends with the step's duration, which differs from run to run, so it is matched by
    // its start. The " (" after the name keeps a longer step name from counting as a match.
    bool ok = false;
    for (const QString &zeile : z)
      ok = ok || zeile.startsWith(QStringLiteral("OK    ") + QLatin1String(schritt) + QStringLiteral(" ("));
    EXPECT_TRUE(ok) << schritt << "\n" << alles.toStdString();
  }
  // Holds for both kinds of build: the line about the left-out step is demanded just when the
  // lookup says that its unit is missing.
  if (!RundgangFehlendesModul(QStringLiteral("Belegfluss")).isEmpty())
    EXPECT_TRUE(z.contains(QStringLiteral("INFO  ausgelassen: Belegfluss (Modul \"Belege\" ist in Vorbereitung.)")));
  EXPECT_TRUE(z[z.size() - 2].startsWith(QStringLiteral("Rundgang beendet: ")));
  // The exit code is first compared with the protocol's own verdict, 0 for passed and 1 otherwise,
  // so a mismatch is seen even in a failed tour. That the tour has to pass is a check of its own.
  const bool bestanden = z.last() == QLatin1String("Ergebnis: bestanden");
  EXPECT_EQ(Exits, QList<int>{bestanden ? 0 : 1});
  EXPECT_TRUE(bestanden) << alles.toStdString();
  kivServer::TDatenbank db(FServer->DatenbankPfad());
  EXPECT_EQ(db.Wert(QStringLiteral("SELECT count(*) FROM kiv_locks")).value_or(QStringLiteral("?")), QStringLiteral("0"))
      << "every lock released";
  EXPECT_EQ(ERPDialogProtokoll, nullptr) << "the recorder is taken away again";
  const QString artefakte = QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/rundgang");
  QDir().mkpath(artefakte);
  // Keeps the tour's files beyond the temporary folder, also after failed EXPECT checks, as those
  // do not end the test. QFile::copy does not overwrite, so the old copy is removed first.
  for (const QString &d : QDir(FOrdner.filePath(QStringLiteral("tour"))).entryList(QDir::Files)) {
    QFile::remove(artefakte + QLatin1Char('/') + d);
    QFile::copy(FOrdner.filePath(QStringLiteral("tour/")) + d, artefakte + QLatin1Char('/') + d);
  }
}

TEST_F(RundgangPeers, SperrtestNurClientBEndetMitAusnahme)
{
  // No client A is started, so what B waits for does not come; the wait is cut to one second. The
  // lower-case "b" still has to give "Client B" and the file sperr-B.txt.
  auto w = Starten({QStringLiteral("--sperr-test=b")}, [](TfrmMain &W) { W.SperrTestWarteSek = 1; });
  EXPECT_EQ(Exits, QList<int>{1});
  const QStringList z = RundgangProtokoll(FOrdner.filePath(QStringLiteral("sperr-B.txt")));
  ASSERT_GE(z.size(), 4) << z.join('\n').toStdString();
  EXPECT_EQ(z[0], QStringLiteral("kivERP ") + ProgrammVersion() + QStringLiteral(" - Selbsttest Datensatzsperren, Client B"));
  EXPECT_TRUE(z.contains(QStringLiteral("OK    angemeldet am Testserver, Sperren aktiv"))) << z.join('\n').toStdString();
  EXPECT_TRUE(z.contains(QStringLiteral("FEHL  A hat einen Artikel gesperrt")));
  EXPECT_TRUE(z[z.size() - 2].startsWith(QStringLiteral("FEHL  Ausnahme: EInOutError: "))) << z[z.size() - 2].toStdString();
  EXPECT_EQ(z.last(), QStringLiteral("Ergebnis: nicht bestanden"));
  EXPECT_EQ(ERPAnmeldename, QStringLiteral("test.b"));
}

// Runs the record-lock test as two real programs in one working folder; false when the folder
// was not empty (markers of an earlier run would make the waits pass at once).
bool SperrtestPaarStarten(const QString &AOrdner, const kivTest::TKivServer &AServer, int AExitA[1], int AExitB[1])
{
  // The pattern keeps every name but exactly "testzugang.txt". "a-frei.txt" stays in the list and
  // the folder is refused; with the password file alone the list is empty and the test goes on. On
  // refusal the exit codes are left untouched.
  if (!QDir(AOrdner).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).filter(QRegularExpression("^(?!testzugang\\.txt$)")).isEmpty())
    return false;
  // Declared before the processes, so destroyed after them: a program still running is killed by
  // its QProcess before its profile goes away.
  kivTest::TProgrammProfil profilA, profilB;
  QProcess a, b;
  for (auto [p, profil] : {std::pair{&a, &profilA}, std::pair{&b, &profilB}}) {
    profil->Umgebung.insert(QStringLiteral("KIVERP_SERVER_URL"), AServer.Url());
    profil->Umgebung.insert(QStringLiteral("KIVERP_SERVER_PIN"), AServer.Pin());
    p->setProcessEnvironment(profil->Umgebung);
    p->setWorkingDirectory(AOrdner);
  }
  a.start(QString::fromUtf8(KIV_CLIENT), {QStringLiteral("--sperr-test=A")});
  // B is started before A is waited for, because the two programs wait for each other's markers in
  // the shared folder.
  b.start(QString::fromUtf8(KIV_CLIENT), {QStringLiteral("--sperr-test=B")});
  const bool fertig = a.waitForFinished(300000) && b.waitForFinished(300000);
  // If either program runs into its time limit, both codes become -1, so a leftover 0 can't pass
  // for success. The return value true says that the pair was started, not that it passed.
  AExitA[0] = fertig ? a.exitCode() : -1;
  AExitB[0] = fertig ? b.exitCode() : -1;
  return true;
}

TEST_F(RundgangPeers, SperrtestZweiProgramme)
{
  QTemporaryDir arbeit;
  QFile f(arbeit.filePath(QStringLiteral("testzugang.txt")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(kRundgangTestPasswort.toUtf8());
  f.close();
  // Creates an empty marker; the temporary QFile closes it at the end of the statement. It has to
  // be removed again below, or the second call would be refused as well.
  QFile(arbeit.filePath(QStringLiteral("a-frei.txt"))).open(QIODevice::WriteOnly);
  int ea[1] = {-1}, eb[1] = {-1};
  EXPECT_FALSE(SperrtestPaarStarten(arbeit.path(), *FServer, ea, eb)) << "a folder with markers is refused";
  QFile::remove(arbeit.filePath(QStringLiteral("a-frei.txt")));
  ASSERT_TRUE(SperrtestPaarStarten(arbeit.path(), *FServer, ea, eb));
  const QStringList za = RundgangProtokoll(arbeit.filePath(QStringLiteral("sperr-A.txt")));
  const QStringList zb = RundgangProtokoll(arbeit.filePath(QStringLiteral("sperr-B.txt")));
  EXPECT_EQ(ea[0], 0) << za.join('\n').toStdString();
  EXPECT_EQ(eb[0], 0) << zb.join('\n').toStdString();
  for (const QStringList *z : {&za, &zb}) {
    ASSERT_GT(z->size(), 3);
    // Leaves out the header and the verdict: of ten lines, mid(1, 8) takes those with index 1 to
    // 8. Each of them has to be an OK line, so even an INFO line fails here.
    for (const QString &zeile : z->mid(1, z->size() - 2))
      EXPECT_TRUE(zeile.startsWith(QStringLiteral("OK    "))) << zeile.toStdString();
    EXPECT_EQ(z->last(), QStringLiteral("Ergebnis: bestanden"));
  }
  QString nummer;
  // Split at ": ", the line has the parts "OK    Speichern", "Nummer vergeben und angezeigt" and
  // the number, so part 2 is the ticket number. Without such a line it stays empty and the check
  // for the leading T fails.
  for (const QString &zeile : za)
    if (zeile.startsWith(QStringLiteral("OK    Speichern: Nummer vergeben und angezeigt: ")))
      nummer = zeile.section(QStringLiteral(": "), 2);
  EXPECT_TRUE(nummer.startsWith(QLatin1Char('T'))) << nummer.toStdString();
  // The database as the sqlite3 tool reads it.
  QProcess sql;
  // Two statements give two output lines: one ticket with the number shown to the user, and no
  // lock left. The sqlite3 program has to be on the search path, otherwise the wait fails.
  sql.start(QStringLiteral("sqlite3"), {FServer->DatenbankPfad(),
                                        QStringLiteral("SELECT count(*) FROM ticket WHERE ticket_number = '%1'; SELECT count(*) FROM kiv_locks;").arg(nummer)});
  ASSERT_TRUE(sql.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(sql.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), (QStringList{"1", "0"}))
      << sql.readAllStandardError().toStdString();
  for (const char *bild : {"sperr-A-1-bearbeitet", "sperr-B-0-liste", "sperr-B-1-nurlesen", "sperr-B-2-frei", "sperr-B-3-bearbeiten",
                           "nummer-A-1-entwurf", "nummer-A-2-gespeichert"})
    EXPECT_FALSE(QImage(arbeit.filePath(QLatin1String(bild) + QStringLiteral(".png"))).isNull()) << bild;
  const QString artefakte = QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/sperrtest");
  QDir().mkpath(artefakte);
  // The name filters take pictures and protocols, which leaves testzugang.txt with the password
  // out of the artefacts.
  for (const QString &d : QDir(arbeit.path()).entryList({"*.png", "sperr-*.txt"}, QDir::Files)) {
    QFile::remove(artefakte + QLatin1Char('/') + d);
    QFile::copy(arbeit.filePath(d), artefakte + QLatin1Char('/') + d);
  }
}

// --- screenshot tour --------------------------------------------------------------------------

TEST_F(RundgangPeers, BildschirmrundgangDreiBilderDannEnde)
{
  auto w = Starten({QStringLiteral("--testanmeldung=test.a"), QStringLiteral("--shots=bilder")}, [](TfrmMain &W) { W.ShotIntervallMs = 300; },
                   60000);
  EXPECT_EQ(Exits, QList<int>{0});
  EXPECT_EQ(w->ShotSchritt(), 3) << "the third tick ends the tour";
  for (const char *b : {"1dash", "2liste", "3maske"})
    EXPECT_FALSE(QImage(FOrdner.filePath(QStringLiteral("bilder/") + QLatin1String(b) + QStringLiteral(".png"))).isNull()) << b;
  // The exact count also catches an extra picture or an error file beside the three expected ones.
  EXPECT_EQ(QDir(FOrdner.filePath(QStringLiteral("bilder"))).entryList(QDir::Files).size(), 3);
}

TEST_F(RundgangPeers, BildschirmrundgangSektionenUndBleiben)
{
  // The sections are separated by commas and continue the numbering after the three standard
  // pictures. The first one tries to climb out of the folder: its slashes become underscores, so
  // "../Allgemein/x" ends up as "4_.._Allgemein_x.png" inside b2.
  auto w = Starten({QStringLiteral("--testanmeldung=test.a"), QStringLiteral("--shots=b2"), QStringLiteral("--shots-modul=kunden"),
                    QStringLiteral("--shots-sektion=../Allgemein/x,Adresse"), QStringLiteral("--shots-bleiben")},
                   [](TfrmMain &W) { W.ShotIntervallMs = 300; }, 3000);
  EXPECT_TRUE(Exits.isEmpty()) << "--shots-bleiben stays";
  // As no exit code comes, Starten returns after 3000 ms, when the tour may still be under way.
  // The stopped timer is the sign that the last picture is done.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->ShotTimer() && !w->ShotTimer()->isActive(); }, 30000));
  const QDir ordner(FOrdner.filePath(QStringLiteral("b2")));
  for (const char *b : {"1dash.png", "2liste.png", "3maske.png", "4_.._Allgemein_x.png", "5_Adresse.png"})
    EXPECT_TRUE(ordner.exists(QLatin1String(b))) << b << " " << ordner.entryList().join(' ').toStdString();
  EXPECT_EQ(ordner.entryList(QDir::Files).size(), 5);
  EXPECT_EQ(w->ShotSchritt(), 5);
  EXPECT_FALSE(QFileInfo::exists(FOrdner.filePath(QStringLiteral("Allgemein_x.png")))) << "nothing outside the folder";
}

TEST_F(RundgangPeers, BildschirmrundgangOhneSkripthilfeSchreibtFehler)
{
  auto w = Starten({QStringLiteral("--testanmeldung=test.a"), QStringLiteral("--shots=b3"), QStringLiteral("--shots-hilfe")},
                   [](TfrmMain &W) { W.ShotIntervallMs = 200; }, 30000);
  EXPECT_EQ(Exits, QList<int>{1});
  QFile f(FOrdner.filePath(QStringLiteral("b3/fehler.txt")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The whole content is compared: unlike the protocols, this file has neither a byte order mark
  // nor a line end.
  EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("Modul \"Skripthilfe\" ist in Vorbereitung."));
}

TEST_F(RundgangPeers, BildschirmrundgangEditorDialogZweiBilder)
{
  auto w = Starten({QStringLiteral("--testanmeldung=test.a"), QStringLiteral("--shots=b4"), QStringLiteral("--shots-editor")},
                   [](TfrmMain &W) { W.ShotIntervallMs = 200; }, 30000);
  EXPECT_EQ(Exits, QList<int>{0});
  const QDir ordner(FOrdner.filePath(QStringLiteral("b4")));
  EXPECT_FALSE(QImage(ordner.filePath(QStringLiteral("9dialog_editor_1.png"))).isNull()) << ordner.entryList().join(' ').toStdString();
  EXPECT_FALSE(QImage(ordner.filePath(QStringLiteral("9dialog_editor_2.png"))).isNull());
  EXPECT_FALSE(ordner.exists(QStringLiteral("9dialog_editor_3.png"))) << "closed at the second tick";
  // The exit code alone would not show a dialog that was left open; no modal window may remain.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(RundgangPeers, BildschirmrundgangDatensatzDialogZweiterTaktSchliesst)
{
  {
    // The ticket tour needs a record to open, so one is written straight into the database under
    // an existing tenant. The inner block closes this connection before the client starts.
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    db.Exec(QStringLiteral("INSERT INTO ticket (id, tenant_id, row_version, is_deleted, ticket_number, subject) VALUES (?, ?, 1, 0, ?, ?)"),
            {kivServer::NeueId(), mandant, QStringLiteral("T09999"), QStringLiteral("Bildertest")});
  }
  // The opener is set up just when nothing else has done so, and the earlier value is put back
  // right after the run, before the checks, so other tests find the hook as it was.
  const auto alt = ERPDatensatzDialogOeffner;
  if (!ERPDatensatzDialogOeffner)
    InitializeUERPDatensatzDialog();
  auto w = Starten({QStringLiteral("--testanmeldung=test.a"), QStringLiteral("--shots=b5"), QStringLiteral("--shots-modul=ticket"),
                    QStringLiteral("--shots-dialog=ticket_notizen")},
                   [](TfrmMain &W) { W.ShotIntervallMs = 300; }, 30000);
  ERPDatensatzDialogOeffner = alt;
  EXPECT_EQ(Exits, QList<int>{0});
  const QDir ordner(FOrdner.filePath(QStringLiteral("b5")));
  EXPECT_FALSE(QImage(ordner.filePath(QStringLiteral("9dialog_ticket_notizen_1.png"))).isNull()) << ordner.entryList().join(' ').toStdString();
  EXPECT_FALSE(QImage(ordner.filePath(QStringLiteral("9dialog_ticket_notizen_2.png"))).isNull());
  EXPECT_FALSE(ordner.exists(QStringLiteral("9dialog_ticket_notizen_3.png"))) << "closed at the second tick";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  const QString artefakte = QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/shots");
  QDir().mkpath(artefakte);
  for (const QString &d : ordner.entryList(QDir::Files)) {
    QFile::remove(artefakte + QLatin1Char('/') + d);
    QFile::copy(ordner.filePath(d), artefakte + QLatin1Char('/') + d);
  }
}

} // namespace
