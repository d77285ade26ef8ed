/*
 * Reads the command line and runs the chosen job: set up a database, load the VAT id directory,
 * import a mail, or serve requests over HTTP or HTTPS until a signal arrives. In serving mode the
 * database and services come first, then certificate, routes and the bound port, and last the
 * helper threads and the blocking listener. Request bodies pass several gates, from header checks
 * over a size limit for callers without a session to a limit on the bytes all connections hold
 * together. A refusal is flagged per thread, so the logger can close the connection once the
 * answer is out. A background thread fills the search index while the services are idle.
 */
#include "kivServer.Start.h"

#include "kivServer.Mail.h"
#include "kivServer.MailMime.h"
#include "kivServer.Testdaten.h"

#include "kivServer.Beispieldaten.h"
#include "kivServer.Berichte.h"
#include "kivServer.Telefonie.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Dienste.h"
#include "kivServer.Sicherheit.h"
#include "kivServer.Sso.h"
#include "kivServer.UStId.h"
#include "kivServer.Dashboard.h"
#include "kivServer.Verbindungen.h"

#include <QDateTime>

#include <QDir>
#include <QFile>

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <sys/socket.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>
#include <thread>
#include <utility>

namespace kivServer {

namespace {

// Flushed after each line, so a program that reads the output through a pipe sees the pin and the
// ready line at once and not when the buffer fills.
void Ausgabe(const QString &AText)
{
  std::fputs(AText.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Fehlerausgabe(const QString &AText)
{
  std::fputs(AText.toUtf8().constData(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Indexes what bulk writers left for the search index while no call is running, a slice of
// rows at a time, so a call that comes in waits for one slice at most. Searches index what is
// still pending themselves, so this only spares the first search after a large write the wait.
class TLeerlaufIndex {
public:
  explicit TLeerlaufIndex(TDienste &ADienste) : FDienste(ADienste), FThread([this] { Laufen(); }) {}
  ~TLeerlaufIndex()
  {
    {
      // The flag is set under the mutex. Otherwise the thread could test it, miss the change and
      // then sleep through the notification.
      std::lock_guard<std::mutex> l(FM);
      FEnde = true;
    }
    FCv.notify_all();
    // Waits for a slice that is still running, so the services are not used after this destructor
    // returns.
    FThread.join();
  }
  TLeerlaufIndex(const TLeerlaufIndex &) = delete;
  TLeerlaufIndex &operator=(const TLeerlaufIndex &) = delete;

private:
  static constexpr int64_t kStilleMs = 200;  // quiet spell after the last call
  static constexpr qlonglong kScheibe = 5000; // rows per transaction, some tens of milliseconds
  // Loop of the background thread: one slice of work, then a pause that depends on the outcome. An
  // exception is caught here because one leaving the thread function would end the whole process.
  void Laufen()
  {
    bool gemeldet = false;
    std::unique_lock<std::mutex> l(FM);
    while (!FEnde) {
      qlonglong rest = -1;
      // The mutex is free while the slice runs, so the destructor can set the end flag without
      // waiting for the database work.
      l.unlock();
      try {
        rest = FDienste.SuchindexImLeerlauf(kStilleMs, kScheibe);
        // A slice that succeeds clears the mark, so a later failure is reported again.
        gemeldet = false;
      } catch (const std::exception &e) {
        // Reported once; searches still index what is pending.
        if (!gemeldet)
          Fehlerausgabe(QStringLiteral("kivERPServer: Suchindex im Leerlauf: %1").arg(QString::fromUtf8(e.what())));
        gemeldet = true;
      }
      l.lock();
      // Rows left over: go on after 5 ms. Last slice failed: try again after 30 s. Nothing to do:
      // look again after 500 ms. On a failure rest is still -1, so the first case cannot apply.
      const auto pause = rest > 0 ? std::chrono::milliseconds(5) : gemeldet ? std::chrono::milliseconds(30000) : std::chrono::milliseconds(500);
      // The predicate ends the wait at once when the destructor sets the flag, even within the 30
      // s pause.
      FCv.wait_for(l, pause, [this] { return FEnde; });
    }
  }
  TDienste &FDienste;
  std::mutex FM;
  std::condition_variable FCv;
  bool FEnde = false;
  std::thread FThread; // last: starts once the members above exist
};

// Converts an option value and raises when it is no whole number or lies outside the range; both
// bounds are allowed. For --port, 65535 passes, while 65536 and 80a are refused with the option's
// name in the message.
int ZahlLesen(const QString &AName, const QString &AWert, int AMin, int AMax)
{
  bool ok = false;
  const int n = AWert.toInt(&ok);
  if (!ok || n < AMin || n > AMax)
    throw Exception(QStringLiteral("%1 erwartet eine Zahl von %2 bis %3, nicht \"%4\".").arg(AName).arg(AMin).arg(AMax).arg(AWert));
  return n;
}

// Set by a refusal on the thread that serves the connection; the logger, which runs on the same
// thread once the answer is written, ends the connection without reading the rest of the body
// (it would be taken for further requests on the kept-alive connection).
thread_local bool tAbgewiesen = false;

// A refusal: the connection ends once the answer is out.
void Abweisen(httplib::Response &AResponse, int AStatus, const char *AText)
{
  // Read by the logger after the answer has been written. The Connection header tells the client
  // that the connection ends; the flag makes the server end it.
  tAbgewiesen = true;
  AResponse.status = AStatus;
  AResponse.set_header("Connection", "close");
  AResponse.set_content(AText, "text/plain; charset=utf-8");
}

const char kZuGross[] = "Anfrage zu groß (höchstens 64 MiB).";
const char kZuGrossOhneAnmeldung[] = "Anfrage zu groß (ohne Anmeldung höchstens 1 MiB).";
const char kAusgelastet[] = "Der Server ist ausgelastet, bitte gleich noch einmal versuchen.";

// Bodies without a signed-in session stay small: a sign-in and the calls before it are a few
// hundred bytes. Beyond this the envelope's client id must name a session.
constexpr size_t kOhneAnmeldungMax = size_t(1) << 20;
// The bodies of all connections together that the server holds at one time.
constexpr int64_t kUnterwegsMax = int64_t(256) << 20;
// Bytes of request bodies held at the moment, summed over all connection threads, hence atomic.
// Whoever adds to it must take the same amount off again, or the server would in time refuse every
// request.
std::atomic<int64_t> gUnterwegs{0};

// The client id of an envelope from its first bytes (magic, version, kind, reserved, then the
// texts library, service, operation and client id); empty when they do not hold it.
QString UmschlagClientId(const std::string &AAnfang)
{
  // Skips the fixed 8 bytes at the start. With three texts of 3, 4 and 5 bytes, each behind a
  // 4-byte length, the positions run 8, 15, 23, 32, and the client id starts at 36.
  size_t ab = 8;
  if (AAnfang.size() < ab || AAnfang.compare(0, 4, "KIVR") != 0)
    return {};
  for (int i = 0; i < 4; ++i) {
    if (AAnfang.size() < ab + 4)
      return {};
    uint32_t n = 0;
    // The length is little-endian, so it is put together from the highest byte down: 05 00 00 00
    // gives 5.
    for (int b = 3; b >= 0; --b)
      n = (n << 8) | uint8_t(AAnfang[ab + size_t(b)]);
    ab += 4;
    // The length comes from the request. Texts above 4096 bytes or reaching past the received part
    // end the search, so nothing is read beyond the string.
    if (n > 4096 || AAnfang.size() < ab + n)
      return {};
    if (i == 3)
      return QString::fromUtf8(AAnfang.data() + ab, qsizetype(n));
    ab += n;
  }
  return {};
}

// The pre-routing checks and the routes have to agree on these two paths: a further envelope
// address must be added here as well, or its requests with a body are answered with 404.
bool IstEnvelopeAdresse(const httplib::Request &ARequest)
{
  return ARequest.method == "POST" && (ARequest.path == "/bin" || ARequest.path == "/");
}

} // namespace

QString Hilfetext()
{
  // The defaults stand here as plain text, so a changed option or default has to be changed here
  // too.
  return QStringLiteral(
      "Aufruf: kivERPServer --daten ORDNER [Optionen]\n"
      "  --daten ORDNER        Datenordner (Datenbank kiverp.db, Zertifikat server.crt/server.key)\n"
      "  --init                Datenbank mit Mandant, Startdaten und Administrator anlegen, dann beenden;\n"
      "                        Passwort aus KIVERP_ADMIN_PASSWORD, sonst erzeugt und einmal ausgegeben\n"
      "  --admin NAME          Anmeldename des Administrators bei --init (Vorgabe admin)\n"
      "  --beispieldaten       bei --init zusätzlich Beispielkunden, -artikel, -belege, Nummernkreise und Masken\n"
      "                        anlegen (bei jedem Lauf dieselben)\n"
      "  --testdaten           bei --init zusätzlich die Testbenutzer test.a und test.b der Selbsttests;\n"
      "                        Passwort aus KIVERP_TEST_PASSWORD (Pflicht)\n"
      "  --ustid-verzeichnis DATEI  USt-IdNr.-Verzeichnis (ustid;name;adresse;gueltig) durch die Datei ersetzen,\n"
      "                        dann beenden; eine fehlerhafte Zeile wird mit ihrer Nummer abgewiesen\n"
      "  --adresse ADRESSE     Adresse, auf der der Server lauscht (Vorgabe 127.0.0.1)\n"
      "  --port N              Port (Vorgabe 8443; 0 = freier Port, wird ausgegeben)\n"
      "  --http                unverschlüsseltes HTTP, nur auf Loopback-Adressen\n"
      "  --host NAME           weiterer Name für das Zertifikat (mehrfach möglich)\n"
      "  --sperr-ablauf SEK    Sperren ohne Erneuerung verfallen nach SEK Sekunden (Vorgabe 120)\n"
      "  --sitzung-ablauf SEK  unbenutzte Sitzungen enden nach SEK Sekunden (Vorgabe 43200)\n"
      "  --verbindungen N      so viele Verbindungen werden gleichzeitig bedient (Vorgabe 256)\n"
      "  --leerlauf SEK        offen gehaltene Verbindungen ohne Anfrage schließen nach SEK Sekunden (Vorgabe 5)\n"
      "  --sso-keytab DATEI    Keytab für die Windows-Anmeldung (/sso/token); ohne sie antwortet /sso/token 503\n"
      "  --sso-testakzeptor    nur für Tests: nimmt ein festes Test-Token an (verlangt KIVERP_SSO_TEST=1 und Loopback)\n"
      "  --mail-test           nur für Tests: Verzögerungen (KIVERP_MAIL_TEST_LATENZ=Op=ms,...), Fehler\n"
      "                        (KIVERP_MAIL_TEST_FEHLER=Op,...) und eine feste Uhr (KIVERP_MAIL_TEST_UHR, ISO 8601) für den\n"
      "                        Mail-Dienst (verlangt KIVERP_MAIL_TEST=1 und Loopback)\n"
      "  --mail-import DATEI   eine E-Mail (RFC 5322) in das Postfach von --postfach übernehmen, dann beenden\n"
      "  --postfach ID         Postfach-Id für --mail-import\n"
      "  --hilfe               diese Hilfe");
}

bool IstLoopbackAdresse(const QString &AAdresse)
{
  if (AAdresse.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
    return true;
  const QByteArray a = AAdresse.toLatin1();
  in_addr v4{};
  if (inet_pton(AF_INET, a.constData(), &v4) == 1)
    return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, a.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Accepts "--name value" as well as "--name=value". Rules that involve several options are checked
// after the loop, so their order on the command line does not matter.
TStartOptionen OptionenLesen(const QStringList &AArgumente)
{
  TStartOptionen o;
  for (int i = 0; i < AArgumente.size(); ++i) {
    QString name = AArgumente[i], wert;
    const bool mitGleich = name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='));
    if (mitGleich) {
      // Everything after the first equals sign is the value, so --daten=/srv/a=b yields /srv/a=b.
      wert = name.section(QLatin1Char('='), 1);
      name = name.section(QLatin1Char('='), 0, 0);
    }
    // Fetches the value of the current option. In the form without an equals sign it moves i
    // forward, so the loop does not read the value as an option; it must therefore be called once
    // per option that takes a value.
    auto naechster = [&]() -> QString {
      if (mitGleich)
        return wert;
      if (i + 1 >= AArgumente.size())
        throw Exception(QStringLiteral("%1 erwartet einen Wert.").arg(name));
      return AArgumente[++i];
    };
    if (name == QLatin1String("--daten") || name == QLatin1String("--data"))
      o.Daten = naechster();
    else if (name == QLatin1String("--init"))
      o.Init = true;
    else if (name == QLatin1String("--beispieldaten"))
      o.Beispieldaten = true;
    else if (name == QLatin1String("--testdaten"))
      o.Testdaten = true;
    else if (name == QLatin1String("--ustid-verzeichnis"))
      o.UStIdVerzeichnis = naechster();
    else if (name == QLatin1String("--admin"))
      o.AdminLogin = naechster();
    else if (name == QLatin1String("--adresse") || name == QLatin1String("--bind"))
      o.Adresse = naechster();
    else if (name == QLatin1String("--port"))
      o.Port = ZahlLesen(name, naechster(), 0, 65535);
    else if (name == QLatin1String("--http"))
      o.Http = true;
    else if (name == QLatin1String("--host"))
      o.HostNamen << naechster();
    else if (name == QLatin1String("--sperr-ablauf"))
      o.SperrAblaufSek = ZahlLesen(name, naechster(), 1, 86400);
    else if (name == QLatin1String("--sitzung-ablauf"))
      o.SitzungAblaufSek = ZahlLesen(name, naechster(), 60, 30 * 86400);
    else if (name == QLatin1String("--verbindungen"))
      o.Verbindungen = ZahlLesen(name, naechster(), 1, 1024);
    else if (name == QLatin1String("--leerlauf"))
      o.LeerlaufSek = ZahlLesen(name, naechster(), 1, 3600);
    else if (name == QLatin1String("--sso-keytab"))
      o.SsoKeytab = naechster();
    else if (name == QLatin1String("--sso-testakzeptor"))
      o.SsoTestAkzeptor = true;
    else if (name == QLatin1String("--mail-test"))
      o.MailTest = true;
    else if (name == QLatin1String("--mail-import"))
      o.MailImport = naechster();
    else if (name == QLatin1String("--postfach"))
      o.MailPostfach = naechster();
    else if (name == QLatin1String("--hilfe") || name == QLatin1String("--help") || name == QLatin1String("-h"))
      o.Hilfe = true;
    else
      throw Exception(QStringLiteral("Unbekannte Option: %1").arg(name));
  }
  // Asking for help is the only call that works without a data folder.
  if (!o.Hilfe && o.Daten.isEmpty())
    throw Exception(QStringLiteral("Der Datenordner fehlt (--daten ORDNER)."));
  if (o.Beispieldaten && !o.Init)
    throw Exception(QStringLiteral("--beispieldaten gilt nur zusammen mit --init."));
  if (o.Testdaten && !o.Init)
    throw Exception(QStringLiteral("--testdaten gilt nur zusammen mit --init."));
  // Two conditions besides the option itself: the environment variable must be exactly 1 and the
  // address must be loopback. The switch for the test acceptor below follows the same pattern.
  if (o.MailTest && (qgetenv("KIVERP_MAIL_TEST") != "1" || !IstLoopbackAdresse(o.Adresse)))
    throw Exception(QStringLiteral("--mail-test ist nur für Tests: er verlangt KIVERP_MAIL_TEST=1 und eine Loopback-Adresse."));
  if (!o.MailImport.isEmpty() && o.MailPostfach.trimmed().isEmpty())
    throw Exception(QStringLiteral("--mail-import braucht das Postfach (--postfach ID)."));
  if (o.Http && !IstLoopbackAdresse(o.Adresse))
    throw Exception(QStringLiteral("--http ist nur auf einer Loopback-Adresse erlaubt, damit kein Passwort unverschlüsselt"
                                   " über ein Netz geht."));
  if (o.SsoTestAkzeptor && (qgetenv("KIVERP_SSO_TEST") != "1" || !IstLoopbackAdresse(o.Adresse)))
    throw Exception(QStringLiteral("--sso-testakzeptor ist nur für Tests: er verlangt KIVERP_SSO_TEST=1 und eine Loopback-Adresse."));
  return o;
}

// Runs one job and returns the exit code: 0 when it is done, 1 after an exception, whose text goes
// to stderr. The one-off jobs return early, so the lower part is reached only when the server is
// to listen.
int ServerAusfuehren(const TStartOptionen &AOptionen)
{
  try {
    QDir().mkpath(AOptionen.Daten);
    // The folder holds the database and the private key, so only the owner may enter it.
    QFile::setPermissions(AOptionen.Daten, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString dbPfad = AOptionen.Daten + QStringLiteral("/kiverp.db");

    if (AOptionen.Init) {
      // Checked before anything is written, so a refused set-up leaves no half database.
      const QString testPw = qEnvironmentVariable("KIVERP_TEST_PASSWORD");
      if (AOptionen.Testdaten && testPw.isEmpty())
        throw Exception(QStringLiteral("--testdaten braucht das Passwort der Testbenutzer in KIVERP_TEST_PASSWORD."));
      TDatenbank db(dbPfad);
      const QString pw = qEnvironmentVariable("KIVERP_ADMIN_PASSWORD");
      const TInitErgebnis r = DatenbankInitialisieren(db, AOptionen.AdminLogin, pw);
      TelefonieStammdatenAnlegen(db, r.MandantId, r.AdminLogin);
      StandardberichteAnlegen(db, r.MandantId);
      Ausgabe(QStringLiteral("Datenbank eingerichtet: %1").arg(dbPfad));
      Ausgabe(QStringLiteral("Administrator: %1").arg(r.AdminLogin));
      // Empty when there is no generated password to show, so a password given through the
      // environment is not printed.
      if (!r.AdminPasswort.isEmpty())
        Ausgabe(QStringLiteral("Erzeugtes Passwort (wird nicht wieder angezeigt): %1").arg(r.AdminPasswort));
      if (AOptionen.Beispieldaten) {
        const TBeispielAnzahl n = BeispieldatenAnlegen(db, r.MandantId);
        BerichtBeispieleAnlegen(db, r.MandantId);
        // The mail tables have to exist before the samples go in; both happen in the same
        // transaction.
        const int mails = InTransaktion(db, [&] {
          MailSchemaAnlegen(db);
          return MailBeispieleAnlegen(db, r.MandantId, r.AdminLogin);
        });
        Ausgabe(QStringLiteral("Beispiel-E-Mails angelegt: 3 Postfächer, %1 E-Mails").arg(mails));
        InTransaktion(db, [&] {
          DashboardBeispieleAnlegen(db, r.MandantId,
                                    db.Wert(QStringLiteral("SELECT id FROM kiv_users WHERE login = ?"), {r.AdminLogin}).value_or(QString()));
        });
        Ausgabe(QStringLiteral("Beispieldaten angelegt: %1 Kunden, %2 Artikel, %3 Belege mit %4 Positionen, %5 Nummernkreise, %6 Masken")
                    .arg(n.Kunden)
                    .arg(n.Artikel)
                    .arg(n.Belege)
                    .arg(n.Positionen)
                    .arg(n.Nummernkreise)
                    .arg(n.Masken));
      }
      if (AOptionen.Testdaten) {
        TestdatenAnlegen(db, r.MandantId, testPw);
        Ausgabe(QStringLiteral("Testbenutzer angelegt: test.a, test.b"));
      }
      // Together with --ustid-verzeichnis the run goes on to load the directory into the new
      // database; otherwise it ends here and does not start the server. The connection used for
      // the set-up is closed at the end of this block, before the next one is opened.
      if (AOptionen.UStIdVerzeichnis.isEmpty())
        return 0;
    }

    if (!AOptionen.UStIdVerzeichnis.isEmpty()) {
      if (!QFile::exists(dbPfad))
        throw Exception(QStringLiteral("Keine Datenbank in %1: zuerst mit --init einrichten.").arg(AOptionen.Daten));
      TDatenbank db(dbPfad);
      // Brings the schema up first, so the import also finds its tables in a database set up
      // earlier.
      SchemaAnlegen(db);
      const int n = UStIdVerzeichnisLaden(db, AOptionen.UStIdVerzeichnis);
      Ausgabe(QStringLiteral("USt-IdNr.-Verzeichnis geladen: %1 Einträge").arg(n));
      return 0;
    }

    if (!AOptionen.MailImport.isEmpty()) {
      if (!QFile::exists(dbPfad))
        throw Exception(QStringLiteral("Keine Datenbank in %1: zuerst mit --init einrichten.").arg(AOptionen.Daten));
      TDatenbank db(dbPfad);
      SchemaAnlegen(db);
      InTransaktion(db, [&] { MailSchemaAnlegen(db); });
      QFile f(AOptionen.MailImport);
      if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("%1 lässt sich nicht lesen: %2").arg(AOptionen.MailImport, f.errorString()));
      // The size is tested before reading, so an oversized file is not loaded into memory.
      if (f.size() > kMailMaxRohBytes)
        throw Exception(QStringLiteral("%1 ist größer als 50 MiB.").arg(AOptionen.MailImport));
      const QByteArray roh = f.readAll();
      // The mailbox decides which tenant the mail belongs to. A mailbox marked as deleted is
      // treated like an unknown one.
      const QString mandant = db.Wert(QStringLiteral("SELECT tenant_id FROM postfaecher WHERE id = ? AND is_deleted = 0"), {AOptionen.MailPostfach})
                                  .value_or(QString());
      if (mandant.isEmpty())
        throw Exception(QStringLiteral("Postfach %1 nicht gefunden.").arg(AOptionen.MailPostfach));
      const TMailImport r = InTransaktion(db, [&] {
        return MailImportieren(db, mandant, AOptionen.MailPostfach, roh, QDateTime::currentMSecsSinceEpoch(), QStringLiteral("mail-import"));
      });
      if (!r.Fehler.isEmpty())
        throw Exception(r.Fehler);
      // A mail that is already there is not an error: the run reports it and still ends with exit
      // code 0, so the same import can be repeated.
      Ausgabe(r.Doppelt ? QStringLiteral("Bereits vorhanden; nichts übernommen.") : QStringLiteral("Übernommen: %1").arg(r.Id));
      return 0;
    }

    if (!QFile::exists(dbPfad))
      throw Exception(QStringLiteral("Keine Datenbank in %1: zuerst mit --init einrichten.").arg(AOptionen.Daten));
    TDatenbank db(dbPfad);
    SchemaAnlegen(db);
    // The file may exist without a finished set-up. No user at all means nobody could sign in, so
    // the start is refused.
    if (db.Wert(QStringLiteral("SELECT count(*) FROM kiv_users")).value_or(QStringLiteral("0")) == QLatin1String("0"))
      throw Exception(QStringLiteral("Die Datenbank in %1 ist nicht eingerichtet: zuerst --init.").arg(AOptionen.Daten));

    TServerOptionen so;
    // The LL suffix forces 64-bit arithmetic. The longest session of 30 days is 2592000000 ms,
    // more than a 32-bit int can hold.
    so.SperrAblaufMs = AOptionen.SperrAblaufSek * 1000LL;
    so.SitzungAblaufMs = AOptionen.SitzungAblaufSek * 1000LL;
    TDienste dienste(db, so);
    if (AOptionen.MailTest) {
      MailTestSchalterSetzen(MailTestSchalterAusUmgebung());
      const QString uhr = qEnvironmentVariable("KIVERP_MAIL_TEST_UHR").trimmed();
      if (!uhr.isEmpty()) {
        const QDateTime t = QDateTime::fromString(uhr, Qt::ISODateWithMs);
        if (!t.isValid())
          throw Exception(QStringLiteral("KIVERP_MAIL_TEST_UHR ist keine Zeit nach ISO 8601: %1").arg(uhr));
        const int64_t ms = t.toMSecsSinceEpoch();
        // Replaces the clock of the services with one that stands still, so tests get the same
        // times in each run. Set before the listener starts, while no request can read it.
        dienste.Uhr = [ms] { return ms; };
      }
      Ausgabe(QStringLiteral("Mail-Testschalter aktiv."));
    }

    TVerbindungsGrenzen grenzen;
    grenzen.Verbindungen = AOptionen.Verbindungen;
    // Stays null with --http; the server below then gets no TLS context and no pin is printed.
    SSL_CTX *tls = nullptr;
    QString pin;
    if (!AOptionen.Http) {
      // Has to come first: the TLS context and the pin are both read from the files it makes sure
      // of.
      ZertifikatSicherstellen(AOptionen.Daten, AOptionen.HostNamen);
      const QByteArray crt = (AOptionen.Daten + QStringLiteral("/server.crt")).toLocal8Bit();
      const QByteArray key = (AOptionen.Daten + QStringLiteral("/server.key")).toLocal8Bit();
      tls = TlsKontextErzeugen(crt.constData(), key.constData());
      if (!tls)
        throw Exception(QStringLiteral("Zertifikat oder Schlüssel in %1 sind nicht verwendbar.").arg(AOptionen.Daten));
      pin = ZertifikatPin(AOptionen.Daten + QStringLiteral("/server.crt"));
    }
    auto svr = std::make_unique<TKivHttpServer>(tls, grenzen);
    svr->set_payload_max_length(static_cast<size_t>(kivRemoting::kMaxEnvelopeBytes));
    // Lets a client send up to 100000 requests over one connection, so busy clients rarely have to
    // repeat the TLS handshake.
    svr->set_keep_alive_max_count(100000);
    // Idle kept-alive connections hold up a shutdown for at most this long.
    svr->set_keep_alive_timeout(AOptionen.LeerlaufSek);
    svr->set_tcp_nodelay(true);
    // A kept-alive connection occupies one thread for its whole life; the connections make their
    // threads as they come (TKivHttpServer), each with its own deadlines.

    // The body limit holds for every transfer coding and content coding: the envelope is read
    // through a receiver that counts the bytes as they arrive (cpp-httplib applies its own
    // limit to a Content-Length only), and a request that may not carry a body is refused
    // before any of it is read.
    svr->set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
      TKivHttpServer::KopfGelesen();
      tAbgewiesen = false; // a refusal whose answer could not be written ends here
      // An explicit Content-Length of 0 counts as no body, so such a request is routed normally.
      const bool mitInhalt = req.has_header("Transfer-Encoding") ||
                             (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
      if (IstEnvelopeAdresse(req)) {
        // With two length headers it would be unclear where this body ends and the next request on
        // the connection begins.
        if (req.get_header_value_count("Content-Length") > 1 || req.get_header_value_count("Transfer-Encoding") > 1) {
          Abweisen(res, 400, "Mehrdeutige Längenangabe.");
          return httplib::Server::HandlerResponse::Handled;
        }
        // Only a plain Content-Length can be judged up front. With a transfer coding the real size
        // shows only while reading, and the receiver in envelope counts it.
        if (req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
          const std::string l = req.get_header_value("Content-Length");
          if (l.empty() || l.size() > 20 || l.find_first_not_of("0123456789") != std::string::npos) {
            Abweisen(res, 400, "Ungültige Längenangabe.");
            return httplib::Server::HandlerResponse::Handled;
          }
          // The digit count is tested first: up to 12 digits always fit the 64-bit result, so
          // stoull cannot throw for a number out of range.
          if (l.size() > 12 || std::stoull(l) > static_cast<unsigned long long>(kivRemoting::kMaxEnvelopeBytes)) {
            Abweisen(res, 413, kZuGross);
            return httplib::Server::HandlerResponse::Handled;
          }
        }
        // A form body would be split by cpp-httplib's own parser, past the receiver below.
        if (req.get_header_value("Content-Type").rfind("multipart/", 0) == 0) {
          Abweisen(res, 415, "Der Inhalt muss ein kivERP-Umschlag sein.");
          return httplib::Server::HandlerResponse::Handled;
        }
        // Unhandled passes the request on to the routes, where envelope reads the body.
        return httplib::Server::HandlerResponse::Unhandled;
      }
      if (mitInhalt) {
        Abweisen(res, 404, "Unbekannte Adresse oder Methode.");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Reads the envelope piece by piece, checks each piece against the limits, then hands the
    // whole to the services and sends back their status and bytes. A receiver that returns false
    // stops the reading; the flags remember why.
    auto envelope = [&dienste](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &leser) {
      std::string inhalt;
      bool zuGross = false, ohneAnmeldung = false, ausgelastet = false, angemeldet = false;
      int64_t gehalten = 0;
      // Gives the counted bytes back on every way out of the handler, exceptions included. It
      // refers to gehalten, so it sees the final amount.
      struct TFreigabe {
        int64_t &N;
        ~TFreigabe() { gUnterwegs -= N; }
      } freigabe{gehalten};
      const bool gelesen = leser([&](const char *AData, size_t ALaenge) {
        constexpr size_t kMax = static_cast<size_t>(kivRemoting::kMaxEnvelopeBytes);
        if (inhalt.size() + ALaenge > kMax) {
          zuGross = true;
          return false;
        }
        // Up to 1048576 bytes pass without a session; the piece that goes beyond triggers the
        // look-up. The client id is taken from what arrived before this piece, and a positive
        // answer is remembered, so the services are asked once per request.
        if (!angemeldet && inhalt.size() + ALaenge > kOhneAnmeldungMax) {
          angemeldet = dienste.Angemeldet(UmschlagClientId(inhalt));
          if (!angemeldet) {
            ohneAnmeldung = true;
            return false;
          }
        }
        // Adding first and testing the sum afterwards keeps two threads from both taking the last
        // free room. A refused piece is taken off at once, because gehalten does not contain it
        // yet.
        if (gUnterwegs.fetch_add(int64_t(ALaenge)) + int64_t(ALaenge) > kUnterwegsMax) {
          gUnterwegs -= int64_t(ALaenge);
          ausgelastet = true;
          return false;
        }
        gehalten += int64_t(ALaenge);
        // Grown by hand so that the buffer never gets more room than the limit.
        if (inhalt.capacity() < inhalt.size() + ALaenge) {
          // Doubles the buffer, but takes at least what is needed and at most the limit. With 8
          // KiB full and a 4 KiB piece coming, it grows to 16 KiB.
          const size_t neu = std::min(std::max(inhalt.capacity() * 2, inhalt.size() + ALaenge), kMax);
          // The spare room counts as held memory too: in that example 16 - 8 - 4 = 4 KiB on top of
          // the piece.
          gUnterwegs += int64_t(neu - inhalt.size() - ALaenge);
          gehalten += int64_t(neu - inhalt.size() - ALaenge);
          inhalt.reserve(neu);
        }
        inhalt.append(AData, ALaenge);
        return true;
      });
      // The specific reasons are tested before the general one: each of them also makes the reader
      // report failure and would otherwise end up as a plain 400.
      if (ausgelastet) {
        Abweisen(res, 503, kAusgelastet);
        res.set_header("Retry-After", "1");
        return;
      }
      if (ohneAnmeldung) {
        Abweisen(res, 413, kZuGrossOhneAnmeldung);
        return;
      }
      // The status is 413 when the library's own limit struck before the receiver did.
      if (zuGross || res.status == 413) {
        Abweisen(res, 413, kZuGross);
        return;
      }
      if (!gelesen) {
        Abweisen(res, 400, "Der Inhalt der Anfrage ist unvollständig oder fehlerhaft.");
        return;
      }
      int status = 500;
      // fromRawData wraps the buffer without copying it, which spares a second copy of a large
      // body. inhalt must stay unchanged until the call returns.
      const QByteArray body =
          dienste.Bearbeiten(QByteArray::fromRawData(inhalt.data(), static_cast<qsizetype>(inhalt.size())), status,
                             QString::fromStdString(req.remote_addr));
      res.status = status;
      res.set_content(body.constData(), static_cast<size_t>(body.size()), "application/x-kiverp-remoting");
    };
    svr->Post("/bin", envelope);
    svr->Post("/", envelope);
    // The envelope addresses exist: a GET or HEAD there (a client's reachability test) learns
    // that only POST is taken, not that the address is unknown.
    const auto nurPost = [](const httplib::Request &, httplib::Response &res) {
      res.status = 405;
      res.set_header("Allow", "POST");
      res.set_content("Diese Adresse nimmt nur POST-Anfragen an.", "text/plain; charset=utf-8");
    };
    svr->Get("/bin", nurPost);
    svr->Get("/", nurPost);
    // The test acceptor wins over a keytab. With neither, the pointer stays null and the endpoint
    // answers 503. An unusable keytab raises here and stops the start, so the mistake shows up
    // before the first sign-in.
    std::unique_ptr<ISsoAkzeptor> akzeptor;
    if (AOptionen.SsoTestAkzeptor)
      akzeptor = TestAkzeptorErzeugen();
    else if (!AOptionen.SsoKeytab.isEmpty())
      akzeptor = GssAkzeptorErzeugen(AOptionen.SsoKeytab);
    TSsoDienst sso(std::make_unique<TDatenbank>(dbPfad), std::move(akzeptor));
    svr->Get("/sso/token", [&sso](const httplib::Request &req, httplib::Response &res) {
      // A missing Authorization header arrives as an empty string, which leads to the 401 that
      // invites the client to send a token.
      const TSsoAntwort a = sso.Bearbeiten(req.get_header_value("Authorization"), QDateTime::currentMSecsSinceEpoch());
      res.status = a.Status;
      if (!a.WwwAuthenticate.empty())
        res.set_header("WWW-Authenticate", a.WwwAuthenticate);
      res.set_content(a.Body, "application/json");
    });
    svr->set_error_handler([](const httplib::Request &, httplib::Response &res) {
      // Only answers without a text get one, so the messages set by refusals and handlers stay as
      // they are.
      if (res.body.empty()) {
        const std::string t = res.status == 413 ? kZuGross : "Unbekannte Adresse oder Methode.";
        res.set_content(t, "text/plain; charset=utf-8");
      }
    });
    svr->set_logger([](const httplib::Request &req, const httplib::Response &res) {
      (void)res;
      (void)req;
      // Reads and clears the flag in one go, so it does not carry over to the next request on this
      // thread.
      if (std::exchange(tAbgewiesen, false))
        TKivHttpServer::VerbindungBeenden();
    });
    // The client learns only that something failed; the exception's text is not sent.
    svr->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
      res.status = 500;
      res.set_content("Interner Serverfehler.", "text/plain; charset=utf-8");
    });

    const std::string adresse = AOptionen.Adresse.toStdString();
    int port = AOptionen.Port;
    // Port 0 lets the system choose; the chosen number comes back and is the one printed below.
    // Failure of either way ends as a value that is not positive.
    if (port == 0)
      port = svr->bind_to_any_port(adresse);
    else if (!svr->bind_to_port(adresse, port))
      port = -1;
    if (port <= 0)
      throw Exception(QStringLiteral("Adresse %1 Port %2 lässt sich nicht belegen.").arg(AOptionen.Adresse).arg(AOptionen.Port));
    if (!svr->WarteschlangeAnpassen())
      throw Exception(QStringLiteral("Adresse %1 Port %2 lässt sich nicht belegen.").arg(AOptionen.Adresse).arg(AOptionen.Port));

    // SIGINT and SIGTERM end the server cleanly: a watcher thread stops the listener.
    sigset_t set;
    // Threads inherit the signal mask of their creator, so the signals are blocked before the
    // watcher, the index thread and the listener start. Otherwise a signal could hit some other
    // thread and end the process without a clean stop.
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread waechter([&svr, set] {
      int sig = 0;
      // Sleeps until one of the two signals is pending and takes it off; stop() then makes the
      // blocking listener return.
      sigwait(&set, &sig);
      svr->stop();
    });
    // Started with the signals blocked like the watcher; ends before the services it uses.
    TLeerlaufIndex leerlauf(dienste);

    const QString host = AOptionen.Adresse.contains(QLatin1Char(':')) ? QLatin1Char('[') + AOptionen.Adresse + QLatin1Char(']')
                                                                       : AOptionen.Adresse;
    if (!pin.isEmpty())
      Ausgabe(QStringLiteral("Pin: %1").arg(pin));
    // Shows the port really in use, which is how a caller learns it after --port 0. The pin comes
    // before it, so whoever waits for this line already has the pin.
    Ausgabe(QStringLiteral("Bereit: %1://%2:%3/bin").arg(AOptionen.Http ? QStringLiteral("http") : QStringLiteral("https"), host).arg(port));
    // Blocks for the whole life of the server and returns after stop() or a failure of the
    // listener.
    svr->listen_after_bind();
    // The listener also ends when it fails; wake the watcher so it can be joined.
    pthread_kill(waechter.native_handle(), SIGTERM);
    // A std::thread that is still joinable when destroyed terminates the process, so the watcher
    // is joined before the function is left.
    waechter.join();
    Ausgabe(QStringLiteral("Beendet."));
    return 0;
  } catch (const std::exception &e) {
    Fehlerausgabe(QStringLiteral("kivERPServer: %1").arg(QString::fromUtf8(e.what())));
    return 1;
  }
}

} // namespace kivServer
