#pragma once
// What every benchmark against a kivERPServer does before it measures: a private profile and the
// offscreen platform (before the application object), the server started on 127.0.0.1 with a
// fresh database (the end-to-end fixture), rows written straight into that database in one
// transaction, the client bound to it and signed in as the administrator; and at the end the
// connection closed and the server stopped. Failures go to stderr and leave Bereit() false, so
// the benchmarks skip with a reason instead of measuring nothing.
//
// Programs that include it link kiv_server and kiv_connection, define KIV_SERVER_BINARY and have
// tests/e2e on their include path.
#include "kivServerFixture.h"

#include "kivServer.Datenbank.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "core/uERPModules.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

namespace kivBench {

// Offscreen, and HOME and the XDG folders in a temporary folder that lives until the process
// ends: the client stores settings and layouts there, never in the real profile. Call before
// the QApplication is created.
inline void UmgebungVorbereiten()
{
  static QTemporaryDir heim(QDir::tempPath() + QStringLiteral("/kivbench-XXXXXX"));
  for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    qputenv(v, heim.path().toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Writes one row with index AIndex of the tenant AMandant.
using TZeilenSchreiber = std::function<void(kivServer::TDatenbank &ADb, const QString &AMandant, int AIndex)>;

class TBenchServer {
public:
  // Registers the module catalogue and starts the server.
  TBenchServer()
  {
    ERPModuleRegistrieren();
    FServer = std::make_unique<kivTest::TKivServer>();
    FBereit = FServer->Laeuft();
    if (!FBereit)
      fprintf(stderr, "%s\n", qPrintable(FServer->Fehler()));
  }
  ~TBenchServer()
  {
    FinalizeUERPConnection();
    FServer->Stop();
  }
  TBenchServer(const TBenchServer &) = delete;
  TBenchServer &operator=(const TBenchServer &) = delete;

  bool Bereit() const { return FBereit; }
  kivTest::TKivServer &Server() { return *FServer; }
  QString DatenbankPfad() const { return FServer->DatenbankPfad(); }
  QString Mandant()
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    return db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
  }

  // AAnzahl rows of AWas in one transaction; the time goes to stderr.
  bool Schreiben(const char *AWas, int AAnzahl, const TZeilenSchreiber &AZeile)
  {
    if (!FBereit)
      return false;
    try {
      QElapsedTimer t;
      t.start();
      const QString mandant = Mandant();
      kivServer::TDatenbank db(FServer->DatenbankPfad());
      kivServer::InTransaktion(db, [&] {
        for (int i = 0; i < AAnzahl; ++i)
          AZeile(db, mandant, i);
      });
      fprintf(stderr, "%d rows of %s written in %lld ms\n", AAnzahl, AWas, static_cast<long long>(t.elapsed()));
    } catch (const std::exception &E) {
      fprintf(stderr, "writing %s: %s\n", AWas, E.what());
      FBereit = false;
    }
    return FBereit;
  }

  // Binds the client and signs in as the administrator: with the whole session (user, rights,
  // settings, as the program signs in) or only the login call of the service.
  bool Anmelden(bool AGanzeSitzung)
  {
    if (!FBereit)
      return false;
    try {
      FServer->ClientAnbinden();
      if (AGanzeSitzung) {
        QString fehler;
        FBereit = ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler);
        if (!FBereit)
          fprintf(stderr, "sign-in: %s\n", qPrintable(fehler));
      } else {
        FBereit = ERPLoginService()->Login(FServer->AdminLogin(), FServer->AdminPasswort());
        if (!FBereit)
          fprintf(stderr, "sign-in refused\n");
      }
    } catch (const std::exception &E) {
      fprintf(stderr, "sign-in: %s\n", E.what());
      FBereit = false;
    }
    return FBereit;
  }

  // A check after the set-up (a warm-up read, say); false makes the benchmarks skip.
  bool Pruefen(bool AOk, const char *AWas)
  {
    if (FBereit && !AOk) {
      fprintf(stderr, "set-up check failed: %s\n", AWas);
      FBereit = false;
    }
    return FBereit;
  }

private:
  std::unique_ptr<kivTest::TKivServer> FServer;
  bool FBereit = false;
};

// The customers every benchmark of customer lists reads: number "K000000" on, a name, a company
// (empty on every fourth row, as lookups meet it), address, phone and mail; created long ago.
inline void KundeSchreiben(kivServer::TDatenbank &ADb, const QString &AMandant, int AIndex)
{
  const int i = AIndex;
  ADb.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, customer_number, name, first_name, company, street, zip, city,"
                          " country, phone, email, created_at_utc, created_by) VALUES (?, ?, ?, ?, 'Anna', ?, ?, ?, ?, 'DE', ?, ?,"
                          " '2025-01-01T08:00:00.000Z', 'bench')"),
           {kivServer::NeueId(), AMandant, QStringLiteral("K%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("Kunde %1").arg(i),
            i % 4 == 0 ? QString() : QStringLiteral("Firma %1 GmbH").arg(i % 997), QStringLiteral("Hauptstraße %1").arg(i % 300),
            QStringLiteral("%1").arg(10000 + i % 89999), QStringLiteral("Stadt %1").arg(i % 500),
            QStringLiteral("0711 %1").arg(100000 + i), QStringLiteral("kunde%1@example.org").arg(i)});
}

} // namespace kivBench
