// kiv_bench_server_mail2: the costs of the ticket acknowledgement and of the partner rule, in
// process on a database in a temporary file.
//  1. 200 acknowledgements through TicketBestaetigen to an aiosmtpd sink on loopback (budget
//     50 ms each);
//  2. the import's partner rule against 20,000 partners and contact persons (budget 2 ms a mail);
//  3. MailsZuordnenBestand over 100,000 unlinked mails in five calls (budget 5 s in all), and the
//     same with four times the partners and contacts (at most five times that).
// Every line prints the time and the process's peak resident memory.
#include "common/kivLoopback.h"
#include "kivServer.Datenbank.h"
#include "kivServer.Dienste.h"
#include "kivServer.Mail.h"
#include "kivServer.MailPartner.h"
#include "kivServer.Sicherheit.h"

#include "platform/remoting/kivRemoting.Message.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <nlohmann/json.hpp>

using namespace kivServer;

namespace {

// CPU time of the process (user and system) in ms: beside the wall time, it shows how much of a
// figure on a shared machine is waiting for a core.
double CpuMs()
{
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
}

long SpitzeKb()
{
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

void Zeile(const char *AWas, double AMs, const QString &AZusatz = QString())
{
  printf("%-62s %10.2f ms   Spitze %7.1f MB %s\n", AWas, AMs, SpitzeKb() / 1024.0, qPrintable(AZusatz));
  fflush(stdout);
}



kivRemoting::TMessage Rufen(TDienste &AD, const char *ADienst, const char *AOp, std::vector<kivRemoting::TParameter> AP)
{
  kivRemoting::TMessage m;
  m.InitializeRequest(QStringLiteral("kivERP"), QLatin1String(ADienst), QLatin1String(AOp));
  m.ClientId = QStringLiteral("bench");
  for (auto &p : AP)
    m.Write(p.Name, p.Value);
  return AD.Ausfuehren(m);
}

// AAnzahl partners (half customers, a quarter prospects, a quarter suppliers) and as many
// contact persons, each with an address of its own; every tenth partner shares a domain.
void PartnerAnlegen(TDatenbank &ADb, const QString &AMandant, int AAnzahl, const QString &APraefix)
{
  InTransaktion(ADb, [&] {
    for (int i = 0; i < AAnzahl; ++i) {
      const char *tab = i % 4 < 2 ? "kunden" : i % 4 == 2 ? "interessenten" : "lieferanten";
      const char *sp = i % 4 < 2 ? "customer_number" : i % 4 == 2 ? "prospect_number" : "supplier_number";
      const QString nr = APraefix + QString::number(i);
      const QString domain = i % 10 == 0 ? QStringLiteral("geteilt%1.example").arg(i / 100) : QStringLiteral("firma%1%2.example").arg(APraefix).arg(i);
      ADb.Exec(QStringLiteral("INSERT INTO %1 (id, tenant_id, row_version, is_deleted, %2, company, email) VALUES (?, ?, 1, 0, ?, ?, ?)")
                   .arg(QLatin1String(tab), QLatin1String(sp)),
               {NeueId(), AMandant, nr, QStringLiteral("Firma %1").arg(nr), QStringLiteral("info@") + domain});
      ADb.Exec(QStringLiteral("INSERT INTO kontaktadressen (id, tenant_id, row_version, is_deleted, number, %1, email) VALUES (?, ?, 1, 0, ?, ?, ?)")
                   .arg(QLatin1String(sp)),
               {NeueId(), AMandant, QStringLiteral("AP") + nr, nr, QStringLiteral("kontakt%1@").arg(i) + domain});
    }
  });
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  QTemporaryDir ordner;
  TDatenbank db(ordner.path() + QStringLiteral("/b.db"));
  const TInitErgebnis init = DatenbankInitialisieren(db, QStringLiteral("admin"), QStringLiteral("admin-Passwort"));
  const QString m = init.MandantId;
  TDienste dienste(db);
  Rufen(dienste, "LoginService", "Login", {{QStringLiteral("AUserName"), QStringLiteral("admin")}, {QStringLiteral("APassword"), QStringLiteral("admin-Passwort")}});

  // 1. Acknowledgements to a sink that throws the mail away.
  {
    const int port = kivTest::FreierLoopbackPort();
    QProcess senke;
    senke.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"), QStringLiteral("-l"),
                                                      QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-c"), QStringLiteral("aiosmtpd.handlers.Sink")});
    for (int i = 0; i < 100 && !kivTest::LoopbackErreichbar(port); ++i)
      QThread::msleep(50);
    if (!kivTest::LoopbackErreichbar(port)) {
      fprintf(stderr, "aiosmtpd startet nicht (python3-aiosmtpd)\n");
      return 1;
    }
    InTransaktion(db, [&] {
      db.Exec(QStringLiteral("INSERT INTO relayserver (id, tenant_id, row_version, is_deleted, name, host, port, security, from_address, from_name, enabled)"
                             " VALUES ('r', ?, 1, 0, 'lokal', '127.0.0.1', ?, 'none', 'service@kiverp.example', 'Kundendienst', '1')"),
              {m, QString::number(port)});
      for (int i = 0; i < 200; ++i)
        db.Exec(QStringLiteral("INSERT INTO ticket (id, tenant_id, row_version, is_deleted, ticket_number, subject, contact_name, contact_email, description)"
                               " VALUES (?, ?, 1, 0, ?, 'Gerät defekt', 'Jörg Müller', ?, ?)"),
                {QStringLiteral("t%1").arg(i), m, QStringLiteral("T-%1").arg(i), QStringLiteral("kunde%1@kunde.example").arg(i),
                 QStringLiteral("<p>Bitte prüfen</p><ul><li>Seriennummer %1</li></ul>").arg(i)});
    });
    QElapsedTimer t;
    t.start();
    double max = 0;
    for (int i = 0; i < 200; ++i) {
      QElapsedTimer e;
      e.start();
      Rufen(dienste, "MailService", "TicketBestaetigen", {{QStringLiteral("ATicketId"), QStringLiteral("t%1").arg(i)}, {QStringLiteral("ACode"), QStringLiteral("eingang")}});
      max = std::max(max, e.nsecsElapsed() / 1e6);
    }
    const double ms = t.nsecsElapsed() / 1e6;
    Zeile("200 Eingangsbestätigungen an aiosmtpd (Loopback)", ms,
          QStringLiteral("= %1 ms je Mail, längste %2 ms (Budget 50 ms)").arg(ms / 200, 0, 'f', 2).arg(max, 0, 'f', 2));
    const QString gesendet = db.Wert(QStringLiteral("SELECT count(*) FROM mail_ausgang WHERE status = 'gesendet'")).value_or(QString());
    printf("    davon gesendet: %s\n", qPrintable(gesendet));
    senke.kill();
    senke.waitForFinished(3000);
  }

  // 2. The import's rule against 20,000 partners and contacts.
  PartnerAnlegen(db, m, 10000, QStringLiteral("A"));
  {
    QElapsedTimer t;
    t.start();
    int treffer = 0;
    for (int i = 0; i < 2000; ++i) {
      // A fresh rule per mail, as every import makes one: no answers remembered between mails.
      TMailPartnerRegel regel(db, m);
      const QString von = i % 3 == 0   ? QStringLiteral("info@firmaA%1.example").arg(i * 5)
                          : i % 3 == 1 ? QStringLiteral("neu%1@firmaA%2.example").arg(i).arg(i * 5 + 1)
                                       : QStringLiteral("fremd%1@nirgends.example").arg(i);
      treffer += regel.Bestimmen(von, QString(), QString()).has_value() ? 1 : 0;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    Zeile("Partnerregel je Import-Mail (20.000 Partner und Kontakte)", ms / 2000,
          QStringLiteral("2.000 Mails %1 ms, %2 zugeordnet (Budget 2 ms je Mail)").arg(ms, 0, 'f', 1).arg(treffer));
  }

  // 3. The stock run over 100,000 unlinked mails, five calls, at 1x and 4x the partners.
  const auto bestand = [&](const char *AWas) {
    InTransaktion(db, [&] {
      db.Exec(QStringLiteral("DELETE FROM posteingang"));
      db.Exec(QStringLiteral("DELETE FROM kiv_mail_partner_lauf"));
      for (int i = 0; i < 100000; ++i) {
        const QString von = i % 4 == 0   ? QStringLiteral("info@firmaA%1.example").arg(i % 10000)
                            : i % 4 == 1 ? QStringLiteral("kontakt%1@firmaA%1.example").arg(i % 10000)
                            : i % 4 == 2 ? QStringLiteral("jemand@geteilt%1.example").arg(i % 100)
                                         : QStringLiteral("x%1@unbekannt%2.example").arg(i).arg(i % 500);
        db.Exec(QStringLiteral("INSERT INTO posteingang (id, tenant_id, row_version, is_deleted, subject, from_address, status) VALUES (?, ?, 1, 0, 'x', ?, 'neu')"),
                {QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0')), m, von});
      }
    });
    QElapsedTimer t;
    t.start();
    const double cpu = CpuMs();
    int geprueft = 0, zugeordnet = 0;
    for (int k = 0; k < 5; ++k) {
      const nlohmann::json j = nlohmann::json::parse(Rufen(dienste, "CRMService", "MailsZuordnenBestand", {}).ReadString(QStringLiteral("Result")).toStdString());
      geprueft += j["geprueft"].get<int>();
      zugeordnet += j["zugeordnet"].get<int>();
    }
    const double ms = t.nsecsElapsed() / 1e6;
    Zeile(AWas, ms, QStringLiteral("%1 geprüft, %2 zugeordnet, CPU %3 ms").arg(geprueft).arg(zugeordnet).arg(CpuMs() - cpu, 0, 'f', 0));
    return ms;
  };
  const double einfach = bestand("MailsZuordnenBestand 100.000 Mails, 5 Aufrufe (Budget 5 s)");
  PartnerAnlegen(db, m, 30000, QStringLiteral("B"));
  const double vierfach = bestand("dasselbe bei 80.000 Partnern und Kontakten (4x)");
  printf("    Verhältnis 4x / 1x: %.2f (Budget 5)\n", vierfach / einfach);
  return 0;
}
