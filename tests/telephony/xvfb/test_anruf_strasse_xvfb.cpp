// The road of a call link on a real X server: the program runs signed in against a stand-in
// server; xdg-open on a kiverp link starts a second program through the desktop entry the first
// registered, which hands the link over and ends; the running program shows the call dialog
// with the seeded customer; closing it records one CRM activity, read back with sqlite3.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "kivServerFixture.h"
#include "kivServer.Datenbank.h"

#include "telephony/uERPAnrufLink.h"

namespace {

QString StrasseAusfuehren(const QString &AProgramm, const QStringList &AArgumente, int *ACode = nullptr)
{
  QProcess p;
  p.start(AProgramm, AArgumente);
  p.waitForFinished(30000);
  if (ACode)
    *ACode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Polls ABedingung every 20 ms up to AGrenzeMs (a guard against hanging, not a measurement).
template <typename F> bool StrasseWarten(F ABedingung, int AGrenzeMs)
{
  QElapsedTimer t;
  t.start();
  while (!ABedingung()) {
    if (t.elapsed() > AGrenzeMs)
      return false;
    QThread::msleep(20);
  }
  return true;
}

} // namespace

TEST(AnrufStrassePeer, XdgOpenZeigtDenAnrufdialog)
{
  kivTest::TKivServer server;
  ASSERT_TRUE(server.Laeuft()) << server.Fehler().toStdString();
  {
    kivServer::TDatenbank db(server.DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    db.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, customer_number, company, phone) VALUES (?, ?, 1, "
                           "'10001', 'Strassen GmbH', '0711 1234567')"),
            {kivServer::NeueId(), mandant});
  }
  QTemporaryDir arbeit;
  {
    QFile zugang(arbeit.path() + QStringLiteral("/testzugang.txt"));
    ASSERT_TRUE(zugang.open(QIODevice::WriteOnly));
    zugang.write(server.AdminPasswort().toUtf8());
  }
  server.ClientAnbinden();
  QProcess client;
  client.setWorkingDirectory(arbeit.path());
  client.setProcessChannelMode(QProcess::ForwardedChannels);
  client.start(QString::fromUtf8(KIV_CLIENT), {QStringLiteral("--testanmeldung=admin")});
  ASSERT_TRUE(client.waitForStarted(30000));
  // Signed in and through its start: it holds the main-instance lock and registered the scheme.
  ASSERT_TRUE(StrasseWarten([] { return kivTelefonie::ERPHauptinstanzLaeuft(); }, 60000));
  ASSERT_TRUE(StrasseWarten([] { return QFile::exists(kivTelefonie::ERPAnrufDesktopDatei()); }, 10000));
  EXPECT_EQ(StrasseAusfuehren(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                                            QStringLiteral("x-scheme-handler/kiverp")}),
            QStringLiteral("kiverp-anruf.desktop"));

  QElapsedTimer uhr;
  uhr.start();
  int code = -1;
  // The caller's name carries markup: the dialog shows it as typed, never as rich text.
  StrasseAusfuehren(QStringLiteral("xdg-open"),
                    {QStringLiteral("kiverp://anruf?nummer=%2B49%20711%201234567&name=%3Cfont%20color%3D%22%23ff0000%22%20size%3D%227%22%3E"
                                    "Frau%20Test%3C%2Ffont%3E")},
                    &code);
  EXPECT_EQ(code, 0);
  QString fenster;
  ASSERT_TRUE(StrasseWarten(
      [&] {
        fenster = StrasseAusfuehren(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                QStringLiteral("--name"), QStringLiteral("^(Eingehender Anruf|Incoming call)$")});
        return !fenster.isEmpty();
      },
      15000))
      << "tapi.log:\n" << [] {
           QFile f(QDir(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))).filePath(QStringLiteral("kivERP/tapi.log")));
           return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(kein Protokoll)");
         }() << "\nFenster: "
      << StrasseAusfuehren(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("for w in $(xdotool search --name .); do xdotool getwindowname $w; done")})
             .toStdString();
  // How long the hand-over took is recorded, not judged: under a loaded test run it says nothing
  // about the program (the wait above bounds it).
  ::testing::Test::RecordProperty("dialog_ms", static_cast<int>(uhr.elapsed()));
  fenster = fenster.split(QLatin1Char('\n')).first();
  // A picture of the dialog for review (the name line shows the tags as text).
  QThread::msleep(500);
  const QString bilder = QString::fromUtf8(KIV_ANRUF_BILDER);
  QDir().mkpath(bilder);
  if (QScreen *schirm = QGuiApplication::primaryScreen())
    EXPECT_TRUE(schirm->grabWindow(0).save(bilder + QStringLiteral("/01_anruf_name_mit_markup.png")));
  EXPECT_TRUE(kivTelefonie::ERPAnrufLinksAbholen().isEmpty()) << "the running program took the hand-over file";

  // "Abbrechen" at the left of the button bar closes the dialog; closing records the call. (The
  // program speaks the language of this environment: German or English.)
  StrasseAusfuehren(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), fenster, QStringLiteral("70"),
                                                QStringLiteral("510"), QStringLiteral("click"), QStringLiteral("1")});
  const QString sql = QStringLiteral("SELECT COUNT(*) || '|' || IFNULL(MAX(partner_type), '') || '|' || IFNULL(MAX(phone), '') FROM "
                                     "crm_aktivitaeten WHERE partner_number = '10001'");
  QString zeile;
  EXPECT_TRUE(StrasseWarten(
      [&] {
        zeile = StrasseAusfuehren(QStringLiteral("sqlite3"), {server.DatenbankPfad(), sql});
        return zeile.startsWith(QLatin1String("1|"));
      },
      15000));
  EXPECT_EQ(zeile, QStringLiteral("1|K|+49 711 1234567"));
  EXPECT_TRUE(StrasseAusfuehren(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                            QStringLiteral("--name"), QStringLiteral("^(Eingehender Anruf|Incoming call)$")})
                  .isEmpty());
  client.terminate();
  if (!client.waitForFinished(15000)) {
    client.kill();
    client.waitForFinished(5000);
  }
  kivTest::TKivServer::ClientLoesen();
}
