// kiv_bench_server_mail: the mail service's costs in process, on a database in a temporary file.
//  1. importing 1,000 messages written by Python's e-mail package, beside Python's own
//     email.message_from_bytes over the same files (ratio printed);
//  2. a list page of 50 at offset 0 and at offset 50,000 of 100,000 mails (budget 30 ms), and with
//     a search text (budget 300 ms);
//  3. peak resident memory growth of a 10 MiB and a 50 MiB import, per MB of source (budget 6).
// Every line prints the time and the process's peak resident memory.
#include "kivServer.Datenbank.h"
#include "kivServer.Dienste.h"
#include "kivServer.Mail.h"
#include "kivServer.Sicherheit.h"

#include "platform/remoting/kivRemoting.Message.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace kivServer;

namespace {

// The value is a high-water mark that never falls, in kilobytes on Linux. Two readings subtracted
// show only the growth beyond every earlier peak, not the memory a step used.
long SpitzeKb()
{
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

// AMs is a time the caller has already measured; the peak is read here, at the moment of printing.
// The flush puts each result out before the next long step starts, even when stdout goes to a
// pipe.
void Zeile(const char *AWas, double AMs, const QString &AZusatz = QString())
{
  printf("%-58s %10.2f ms   Spitze %7.1f MB %s\n", AWas, AMs, SpitzeKb() / 1024.0, qPrintable(AZusatz));
  fflush(stdout);
}

// Sends one MailService call through the same Ausfuehren entry the login uses, so a timing around
// it includes dispatch and the packing of the parameters, not just the query.
QString Rufen(TDienste &AD, const QString &AClient, const char *AOp, std::vector<kivRemoting::TParameter> AP)
{
  kivRemoting::TMessage m;
  m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("MailService"), QLatin1String(AOp));
  m.ClientId = AClient;
  for (auto &p : AP)
    m.Write(p.Name, p.Value);
  return AD.Ausfuehren(m).ReadString(QStringLiteral("Result"));
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  QTemporaryDir ordner;
  // Declared after ordner, so the database is destroyed before the temporary folder is deleted.
  TDatenbank db(ordner.path() + QStringLiteral("/b.db"));
  const TInitErgebnis init = DatenbankInitialisieren(db, QStringLiteral("admin"), QStringLiteral("admin-Passwort"));
  TDienste dienste(db);
  kivRemoting::TMessage login;
  login.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("LoginService"), QStringLiteral("Login"));
  login.ClientId = QStringLiteral("bench");
  login.Write(QStringLiteral("AUserName"), QStringLiteral("admin"));
  login.Write(QStringLiteral("APassword"), QStringLiteral("admin-Passwort"));
  dienste.Ausfuehren(login);
  // The account that both the imports and the directly written list rows name as 'pf'.
  db.Exec(QStringLiteral("INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, name, visibility) VALUES ('pf', ?, 1, 0, 'Bench', 'team')"),
          {init.MandantId});
  // A fixed time in milliseconds instead of the clock, so every run stores the same received
  // times.
  const int64_t jetzt = 1'700'000'000'000;

  // 1. 1,000 messages of Python's writer.
  QTemporaryDir mails;
  QProcess py;
  py.start(QStringLiteral("python3"), QStringList{QString(KIV_MAIL_FIXTURES) + QStringLiteral("/mails_schreiben.py"), mails.path(), QStringLiteral("995")});
  // waitForFinished is false on a timeout of 120 s or a failed start, so the exit code is looked
  // at only after the script has ended.
  if (!py.waitForFinished(120000) || py.exitCode() != 0) {
    fprintf(stderr, "python3 mails_schreiben.py schlug fehl\n");
    return 1;
  }
  // All sources are in memory before the timer starts; reading the files is not part of the import
  // time.
  QVector<QByteArray> quellen;
  for (const QString &f : QDir(mails.path()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
    QFile d(mails.path() + QLatin1Char('/') + f);
    d.open(QIODevice::ReadOnly);
    quellen << d.readAll();
  }
  QElapsedTimer t;
  t.start();
  // One transaction per message, so the figure contains a commit for each of them.
  for (const QByteArray &q : quellen)
    InTransaktion(db, [&] { MailImportieren(db, init.MandantId, QStringLiteral("pf"), q, jetzt, QStringLiteral("bench")); });
  const double importMs = t.nsecsElapsed() / 1e6;
  QProcess pyZeit;
  // The script starts its own clock after reading the files, which keeps interpreter start and
  // file access out of the comparison. Decoding each part's payload makes Python do the transfer
  // decoding as well as the parsing.
  pyZeit.start(QStringLiteral("python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import email, glob, sys, time\nfs=[open(f,'rb').read() for f in sorted(glob.glob(sys.argv[1]+'/*.eml'))]\n"
                               "t=time.perf_counter()\nfor b in fs:\n  m=email.message_from_bytes(b)\n  [p.get_payload(decode=True) for p in m.walk()]\n"
                               "print((time.perf_counter()-t)*1000)"),
                mails.path()});
  pyZeit.waitForFinished(120000);
  const double pyMs = pyZeit.readAllStandardOutput().trimmed().toDouble();
  // Without output from Python pyMs is 0; the lower bound of 0.001 keeps the division finite. 500
  // ms against 250 ms prints a ratio of 2.00.
  Zeile("Import von 1000 Nachrichten (je eigene Transaktion)", importMs,
        QStringLiteral("Python email.message_from_bytes: %1 ms, Verhältnis %2").arg(pyMs, 0, 'f', 1).arg(importMs / std::max(pyMs, 0.001), 0, 'f', 2));

  // 2. 100,000 mails: the list rows written straight, indexed by the search triggers.
  t.restart();
  InTransaktion(db, [&] {
    TAbfrage ins(db.Handle(), QStringLiteral("INSERT INTO posteingang (id, tenant_id, row_version, is_deleted, subject, from_name, from_address,"
                                             " received_at_utc, status, body_text, account_id) VALUES (?, ?, 1, 0, ?, ?, ?, ?, 'neu', ?, 'pf')"));
    // Counting starts after the imported messages, so 1,000 sources leave 99,000 rows to write for
    // a total of 100,000.
    for (int i = quellen.size(); i < 100000; ++i) {
      // One statement serves all rows, and all seven parameters are bound again each round, so
      // nothing carries over from the row before.
      ins.Reset();
      ins.BindText(1, QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0')));
      ins.BindText(2, init.MandantId);
      ins.BindText(3, QStringLiteral("Anfrage %1 zu Auftrag %2").arg(i).arg(i % 977));
      ins.BindText(4, QStringLiteral("Kunde %1").arg(i % 1301));
      ins.BindText(5, QStringLiteral("k%1@kunden.example").arg(i % 1301));
      // Received times repeat every 5,000 rows, one minute apart: rows 2500 and 7500 both lie
      // 2,500 minutes before jetzt. About 20 rows therefore share each time.
      ins.BindText(6, QDateTime::fromMSecsSinceEpoch(jetzt - (i % 5000) * 60000LL, Qt::UTC).toString(Qt::ISODateWithMs));
      // The factor and the modulus have no common divisor and i stays below the modulus, so no
      // number occurs twice; row 1000 gets 18763. The largest product, 99,999 * 7919, still fits a
      // 32-bit int.
      ins.BindText(7, QStringLiteral("Guten Tag, bitte um Rückmeldung zu Vorgang %1. Viele Grüße").arg(i * 7919 % 100003));
      ins.Exec();
    }
  });
  Zeile("100.000 Listenzeilen geschrieben (mit Suchindex)", t.nsecsElapsed() / 1e6);
  const auto seite = [&](int AOffset, const QString &ASuche, const QString &ASort) {
    return Rufen(dienste, QStringLiteral("bench"), "NachrichtenSeiteSortiert",
                 {{QStringLiteral("AKontoId"), QString()},
                  {QStringLiteral("AStatus"), QString()},
                  {QStringLiteral("ASuche"), ASuche},
                  {QStringLiteral("ASort"), ASort},
                  {QStringLiteral("AOffset"), int32_t(AOffset)},
                  {QStringLiteral("AAnzahl"), int32_t(50)}});
  };
  seite(0, QString(), QString()); // first call: statement cache and pages warm
  for (const auto &[off, suche, sort, was] :
       std::vector<std::tuple<int, QString, QString, const char *>>{{0, QString(), QString(), "Seite 50 bei Versatz 0 (Budget 30 ms)"},
                                                                    {50000, QString(), QString(), "Seite 50 bei Versatz 50.000 (Budget 30 ms)"},
                                                                    {0, QString(), QStringLiteral("subject_asc"), "Seite 50 nach Betreff, Versatz 0"},
                                                                    {0, QStringLiteral("Vorgang 4711"), QString(), "Suche \"Vorgang 4711\" (Budget 300 ms)"},
                                                                    {0, QStringLiteral("Kunde 77"), QString(), "Suche \"Kunde 77\" (Budget 300 ms)"},
                                                                    {0, QStringLiteral("Rückmeldung"), QString(), "Suche \"Rückmeldung\", alle Zeilen (Budget 300 ms)"}}) {
    // The start value lies above any real time, so the first round replaces it. Taking the minimum
    // of five drops rounds slowed by other processes.
    double best = 1e9;
    for (int r = 0; r < 5; ++r) {
      t.restart();
      const QString a = seite(off, suche, sort);
      best = std::min(best, t.nsecsElapsed() / 1e6);
      // A result under three characters counts as an empty page. It is reported on stderr, and the
      // timing is still printed.
      if (a.size() < 3)
        fprintf(stderr, "leere Seite bei %s\n", was);
    }
    Zeile(was, best, QStringLiteral("(bestes von 5)"));
  }

  // 3. Large messages: peak resident growth per MB of source.
  for (const int mib : {10, 50}) {
    QByteArray roh = "From: gross@example.org\r\nSubject: Anhang " + QByteArray::number(mib) +
                     " MiB\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=g\r\n\r\n--g\r\nContent-Type: text/plain\r\n\r\nAnbei.\r\n"
                     "--g\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                     "Content-Disposition: attachment; filename=daten.bin\r\n\r\n";
    const qsizetype rest = qsizetype(mib) * 1024 * 1024 - roh.size() - 200;
    // 76 characters are a multiple of four, so each line is complete base64 without padding; with
    // CRLF it adds 78 bytes.
    QByteArray zeile(76, 'A');
    zeile += "\r\n";
    // The loop ends at most 123 bytes short of the target and the closing boundary adds 7, so this
    // capacity, 100 bytes short, suffices. A reallocation while building would raise the peak and
    // hide part of the import's growth.
    roh.reserve(roh.size() + rest + 100);
    while (roh.size() < qsizetype(mib) * 1024 * 1024 - 200)
      roh += zeile;
    roh += "--g--\r\n";
    // Read once the source is built, so its own buffer is not counted as growth. The small message
    // has to come first: after the 50 MiB import, the 10 MiB one would hardly move the peak.
    const long vorher = SpitzeKb();
    t.restart();
    const TMailImport r = InTransaktion(db, [&] { return MailImportieren(db, init.MandantId, QStringLiteral("pf"), roh, jetzt, QStringLiteral("bench")); });
    const double ms = t.nsecsElapsed() / 1e6;
    const double mb = roh.size() / 1048576.0;
    // The growth is in KB, hence the division by 1024: 40,960 KB for the 10 MiB message gives
    // about 4.00. An empty Id adds FEHLER to the line without ending the run.
    Zeile(qPrintable(QStringLiteral("Import einer %1-MiB-Nachricht").arg(mib)), ms,
          QStringLiteral("Zuwachs %1 MB je MB Quelle (Budget 6)%2").arg((SpitzeKb() - vorher) / 1024.0 / mb, 0, 'f', 2).arg(r.Id.isEmpty() ? QStringLiteral(" FEHLER") : QString()));
  }
  return 0;
}
