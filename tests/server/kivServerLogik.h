/*
 * Each test works on its own database file in a temporary folder, with an administrator account
 * and a service object on top. Calls take one path: Rufen packs client id, service, operation and
 * parameters into a request message and runs it directly, while Text, Ja and Fehler differ only in
 * what they take from the outcome. A suite that overrides SetUp must run this one first, because
 * the helpers need the services it builds.
 */
#pragma once
// The server's logic in process for the suites of this folder: a fresh database with the
// start-up data, the services on it with a clock the test sets, and short ways to call them.
#include "kivServer.Datenbank.h"
#include "kivServer.Dienste.h"

#include "platform/remoting/kivRemoting.Message.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kivServerTest {

using namespace kivServer;
using kivRemoting::TMessage;
using kivRemoting::TParameter;

inline TParameter S(const char *AName, const QString &AWert) { return {QLatin1String(AName), AWert}; }
inline TParameter I(const char *AName, int32_t AWert) { return {QLatin1String(AName), AWert}; }
inline TParameter B(const char *AName, bool AWert) { return {QLatin1String(AName), AWert}; }

class ServerLogik : public ::testing::Test {
protected:
  void SetUp() override
  {
    FDb = std::make_unique<TDatenbank>(FOrdner.path() + QStringLiteral("/t.db"));
    FInit = DatenbankInitialisieren(*FDb, QStringLiteral("admin"), QStringLiteral("admin-Passwort"));
    TServerOptionen o;
    o.SperrAblaufMs = 90000;
    o.SitzungAblaufMs = 3600000;
    FDienste = std::make_unique<TDienste>(*FDb, o);
    // The clock belongs to the service object, so a test that replaces FDienste must set it again.
    FDienste->Uhr = [this] { return FJetzt; };
  }

  TMessage Rufen(const QString &AClient, const char *ADienst, const char *AOp, std::vector<TParameter> AParameter = {})
  {
    TMessage m;
    m.InitializeRequest(QStringLiteral("kivERP"), QLatin1String(ADienst), QLatin1String(AOp));
    m.ClientId = AClient;
    for (auto &p : AParameter)
      m.Write(p.Name, p.Value);
    return FDienste->Ausfuehren(m);
  }
  QString Text(const QString &AClient, const char *ADienst, const char *AOp, std::vector<TParameter> AParameter = {})
  {
    return Rufen(AClient, ADienst, AOp, std::move(AParameter)).ReadString(QStringLiteral("Result"));
  }
  bool Ja(const QString &AClient, const char *ADienst, const char *AOp, std::vector<TParameter> AParameter = {})
  {
    return Rufen(AClient, ADienst, AOp, std::move(AParameter)).ReadBoolean(QStringLiteral("Result"));
  }
  bool Anmelden(const QString &AClient, const QString &ALogin, const QString &APasswort)
  {
    return Ja(AClient, "LoginService", "Login", {S("AUserName", ALogin), S("APassword", APasswort)});
  }
  // The error class and message of a call that must fail.
  std::pair<QString, QString> Fehler(const QString &AClient, const char *ADienst, const char *AOp,
                                     std::vector<TParameter> AParameter = {})
  {
    try {
      Rufen(AClient, ADienst, AOp, std::move(AParameter));
    } catch (const Exception &e) {
      return {e.ClassName(), e.Message()};
    }
    // A call that succeeds gives two empty strings, so comparing the class with an expected name
    // then fails.
    return {};
  }

  // Members are destroyed in reverse order: the services go before the database they refer to, and
  // the folder goes last.
  QTemporaryDir FOrdner;
  std::unique_ptr<TDatenbank> FDb;
  TInitErgebnis FInit;
  std::unique_ptr<TDienste> FDienste;
  // Time stands still until a test changes this value.
  int64_t FJetzt = 1'700'000'000'000;
};

} // namespace kivServerTest
