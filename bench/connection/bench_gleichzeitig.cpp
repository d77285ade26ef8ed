// Twenty clients editing records at the same time for 30 seconds against one kivERPServer on
// 127.0.0.1. Every client is a process of its own (this program with --kind) that signs in and
// saves through the client's data source (TERPTabelle): half of its saves go to a record only it
// edits, half to one of three records all clients share. A save that meets a newer row version
// is an honest conflict; anything else that fails is an error.
//
// At the end the parent checks, for every record, against the server's database:
//   - every successful save moved the row version by exactly one, and no version was produced
//     twice (two clients both succeeding from the same version would be a lost update);
//   - final row_version = start version + number of successful saves;
//   - the final text is the one written by the save that produced the final version.
// Run:  build-bench6/bench/connection/kiv_bench_gleichzeitig [--clients N] [--sekunden S]
// Exit code 0 only when no update was lost and no error occurred. --verfaelschen writes one more
// version of a shared record behind the clients' backs before the check, which the check must
// then report as a lost update and a wrong text (exit code 1): the check of the check.
#include "kivServerFixture.h"

#include "kivServer.Datenbank.h"

#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "core/uERPModules.h"

#include <QApplication>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>
#include <vector>

namespace {

const QString kModul = QStringLiteral("artikel");
constexpr int kGeteilt = 3;

int Spalte(const QString &AName)
{
  TERPModulDef d;
  ERPModulSuchen(kModul, d);
  for (int i = 0; i < d.Columns.size(); ++i)
    if (d.Columns[i].Key == AName)
      return i;
  return -1;
}

// One client: the environment carries address, pin, password, the record ids (own first), the
// start time and the duration. Prints one line per successful save ("W id version text"),
// one per error ("F text") and a closing sum ("S saves conflicts errors").
int Kind(int ANummer)
{
  const QString passwort = qEnvironmentVariable("KIVERP_BENCH_PASSWORD");
  const QStringList ids = qEnvironmentVariable("KIVERP_BENCH_IDS").split(QLatin1Char(','));
  const qint64 start = qEnvironmentVariable("KIVERP_BENCH_START_MS").toLongLong();
  const qint64 ende = start + qEnvironmentVariable("KIVERP_BENCH_DAUER_MS").toLongLong();
  ERPModuleRegistrieren();
  const int desc = Spalte(QStringLiteral("description"));
  long ok = 0, konflikte = 0, fehler = 0;
  try {
    if (!ERPLoginService()->Login(QStringLiteral("admin"), passwort)) {
      printf("F login refused\nS 0 0 1\n");
      return 1;
    }
  } catch (const std::exception &E) {
    printf("F login: %s\nS 0 0 1\n", E.what());
    return 1;
  }
  auto q = ERPDatenquelle(kModul);
  QRandomGenerator zufall(static_cast<quint32>(ANummer * 7919 + 17));
  while (QDateTime::currentMSecsSinceEpoch() < start)
    QThread::msleep(1);
  long n = 0;
  while (QDateTime::currentMSecsSinceEpoch() < ende) {
    const QString id = zufall.bounded(2) == 0 ? ids.first() : ids.at(1 + static_cast<int>(zufall.bounded(kGeteilt)));
    const QString text = QStringLiteral("k%1-%2").arg(ANummer, 2, 10, QLatin1Char('0')).arg(++n);
    try {
      TERPDatensatz d;
      if (!q->Einzeln(id, d)) {
        ++fehler;
        printf("F record %s not found\n", qPrintable(id));
        continue;
      }
      QStringList zellen = d.Zellen;
      zellen[desc] = text;
      if (q->Speichern(id, d.RowVersion, zellen)) {
        ++ok;
        printf("W %s %d %s\n", qPrintable(id), d.RowVersion + 1, qPrintable(text));
      } else {
        ++konflikte;
      }
    } catch (const std::exception &E) {
      ++fehler;
      printf("F %s\n", E.what());
    }
  }
  printf("S %ld %ld %ld\n", ok, konflikte, fehler);
  fflush(stdout);
  FinalizeUERPConnection();
  return 0;
}

struct TSatz {
  int Start = 0;
  QString StartText;
  QMap<int, QStringList> Versionen; // version produced -> texts of the saves that claim it
  int Erfolge = 0;
};

int Eltern(int AClients, int ASekunden, bool AVerfaelschen)
{
  ERPModuleRegistrieren();
  kivTest::TKivServer server;
  if (!server.Laeuft()) {
    fprintf(stderr, "%s\n", qPrintable(server.Fehler()));
    return 2;
  }
  // Records: one per client, then the shared ones; the shared ones start at a version above 1 so
  // the final check cannot pass by counting from 1.
  QStringList eigene, geteilte;
  QHash<QString, TSatz> saetze;
  {
    kivServer::TDatenbank db(server.DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServer::InTransaktion(db, [&] {
      for (int i = 0; i < AClients + kGeteilt; ++i) {
        const QString id = kivServer::NeueId();
        const bool geteilt = i >= AClients;
        const int rv = geteilt ? 7 + i : 1;
        const QString text = QStringLiteral("start-%1").arg(i);
        db.Exec(QStringLiteral("INSERT INTO artikel (id, tenant_id, row_version, article_number, description) VALUES (?, ?, ?, ?, ?)"),
                {id, mandant, rv, QStringLiteral("GZ-%1").arg(i), text});
        (geteilt ? geteilte : eigene) << id;
        saetze[id].Start = rv;
        saetze[id].StartText = text;
      }
    });
  }
  const qint64 start = QDateTime::currentMSecsSinceEpoch() + 5000 + AClients * 200; // all signed in by then
  std::vector<std::unique_ptr<QProcess>> kinder;
  for (int k = 0; k < AClients; ++k) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KIVERP_SERVER_URL"), server.Url());
    env.insert(QStringLiteral("KIVERP_SERVER_PIN"), server.Pin());
    env.insert(QStringLiteral("KIVERP_BENCH_PASSWORD"), server.AdminPasswort());
    env.insert(QStringLiteral("KIVERP_BENCH_IDS"), (QStringList{eigene.at(k)} + geteilte).join(QLatin1Char(',')));
    env.insert(QStringLiteral("KIVERP_BENCH_START_MS"), QString::number(start));
    env.insert(QStringLiteral("KIVERP_BENCH_DAUER_MS"), QString::number(ASekunden * 1000LL));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--kind"), QString::number(k)});
    kinder.push_back(std::move(p));
  }
  long ok = 0, konflikte = 0, fehler = 0, kaputt = 0;
  QStringList fehlerTexte;
  std::vector<QByteArray> ausgaben(kinder.size());
  QElapsedTimer warten;
  warten.start();
  const qint64 grenze = (start - QDateTime::currentMSecsSinceEpoch()) + ASekunden * 1000LL + 60000;
  for (size_t k = 0; k < kinder.size(); ++k) {
    QProcess &p = *kinder[k];
    // Read while waiting, so a full pipe never stalls a client.
    while (p.state() != QProcess::NotRunning && warten.elapsed() < grenze) {
      p.waitForFinished(100);
      for (size_t j = 0; j < kinder.size(); ++j)
        ausgaben[j] += kinder[j]->readAllStandardOutput();
    }
    if (p.state() != QProcess::NotRunning) {
      p.kill();
      p.waitForFinished(5000);
      ++kaputt;
      fehlerTexte << QStringLiteral("client %1 did not finish in time").arg(k);
    }
    ausgaben[k] += p.readAllStandardOutput();
  }
  for (size_t k = 0; k < kinder.size(); ++k) {
    bool summe = false;
    for (const QByteArray &zeile : ausgaben[k].split('\n')) {
      const QList<QByteArray> t = zeile.split(' ');
      if (zeile.startsWith("W ") && t.size() == 4) {
        TSatz &s = saetze[QString::fromLatin1(t[1])];
        s.Versionen[t[2].toInt()] << QString::fromUtf8(t[3]);
        ++s.Erfolge;
      } else if (zeile.startsWith("F ")) {
        if (fehlerTexte.size() < 20)
          fehlerTexte << QStringLiteral("client %1: %2").arg(k).arg(QString::fromUtf8(zeile.mid(2)));
      } else if (zeile.startsWith("S ") && t.size() == 4) {
        ok += t[1].toLong();
        konflikte += t[2].toLong();
        fehler += t[3].toLong();
        summe = true;
      }
    }
    if (!summe || kinder[k]->exitStatus() != QProcess::NormalExit || kinder[k]->exitCode() != 0) {
      ++kaputt;
      fehlerTexte << QStringLiteral("client %1 ended without its sum (exit %2)").arg(k).arg(kinder[k]->exitCode());
    }
  }
  const bool serverLaeuft = server.Laeuft();
  const int serverRc = server.Stop();
  if (AVerfaelschen) {
    kivServer::TDatenbank db(server.DatenbankPfad());
    db.Exec(QStringLiteral("UPDATE artikel SET row_version = row_version + 1, description = 'verfaelscht' WHERE id = ?"), {geteilte.first()});
  }

  // Compare with what the server stored.
  long verloren = 0, falscheInhalte = 0;
  {
    kivServer::TDatenbank db(server.DatenbankPfad());
    for (auto it = saetze.begin(); it != saetze.end(); ++it) {
      const TSatz &s = it.value();
      const int rv = db.Wert(QStringLiteral("SELECT row_version FROM artikel WHERE id = ?"), {it.key()}).value_or(QStringLiteral("-1")).toInt();
      const QString text = db.Wert(QStringLiteral("SELECT description FROM artikel WHERE id = ?"), {it.key()}).value_or(QString());
      // Each version from start+1 to the final one produced by exactly one save.
      long doppelt = 0;
      for (auto v = s.Versionen.begin(); v != s.Versionen.end(); ++v)
        doppelt += v.value().size() - 1;
      const bool lueckenlos = s.Versionen.isEmpty() ||
                              (s.Versionen.firstKey() == s.Start + 1 && s.Versionen.lastKey() == rv && s.Versionen.size() == rv - s.Start);
      if (rv != s.Start + s.Erfolge || doppelt > 0 || !lueckenlos) {
        verloren += std::max<long>(doppelt, std::labs(static_cast<long>(s.Start + s.Erfolge - rv)));
        if (verloren == 0)
          ++verloren;
        fehlerTexte << QStringLiteral("record %1: start %2, %3 successful saves, final version %4, %5 versions claimed twice")
                           .arg(it.key()).arg(s.Start).arg(s.Erfolge).arg(rv).arg(doppelt);
      }
      const QString erwartet = s.Versionen.isEmpty() ? s.StartText : s.Versionen.value(rv).value(0);
      if (text != erwartet) {
        ++falscheInhalte;
        fehlerTexte << QStringLiteral("record %1: text \"%2\", expected \"%3\" (the save of version %4)")
                           .arg(it.key(), text, erwartet).arg(rv);
      }
    }
  }
  long geteilteErfolge = 0;
  for (const QString &id : geteilte)
    geteilteErfolge += saetze[id].Erfolge;
  printf("clients: %d, duration: %d s, server: %s (exit %d)\n", AClients, ASekunden, serverLaeuft ? "running to the end" : "NOT RUNNING",
         serverRc);
  printf("successful updates: %ld (%.1f/s), on shared records: %ld, on own records: %ld\n", ok, static_cast<double>(ok) / ASekunden,
         geteilteErfolge, ok - geteilteErfolge);
  printf("version conflicts: %ld, errors: %ld, clients failed: %ld\n", konflikte, fehler, kaputt);
  printf("lost updates: %ld, records with a wrong final text: %ld\n", verloren, falscheInhalte);
  for (const QString &f : fehlerTexte)
    printf("  %s\n", qPrintable(f));
  return (fehler == 0 && kaputt == 0 && verloren == 0 && falscheInhalte == 0 && serverLaeuft && serverRc == 0) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList a = app.arguments();
  const int kind = a.indexOf(QStringLiteral("--kind"));
  if (kind > 0 && kind + 1 < a.size())
    return Kind(a.at(kind + 1).toInt());
  int clients = 20, sekunden = 30;
  const int c = a.indexOf(QStringLiteral("--clients"));
  if (c > 0 && c + 1 < a.size())
    clients = std::clamp(a.at(c + 1).toInt(), 1, 60);
  const int s = a.indexOf(QStringLiteral("--sekunden"));
  if (s > 0 && s + 1 < a.size())
    sekunden = std::clamp(a.at(s + 1).toInt(), 1, 600);
  return Eltern(clients, sekunden, a.contains(QStringLiteral("--verfaelschen")));
}
