#pragma once
// A suite that talks to a stand-in server of its own, started once for the suite, with the
// client's connection pointed at it and signed in as the administrator.
#include <gtest/gtest.h>

#include "kivServerFixture.h"
#include "kivServer.Datenbank.h"

#include "connection/uERPConnection.h"
#include "core/uERPModules.h"

namespace kivTest {

class TAngemeldeteSuite : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Anmelden(); }
  static void TearDownTestSuite() { Abmelden(); }
  void SetUp() override { ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString(); }

  // The two halves, for suites that do more around them.
  static void Anmelden()
  {
    ERPModuleRegistrieren();
    // A connection opened before keeps the address it had then; this suite's server is read anew.
    FinalizeUERPConnection();
    FServer = new TKivServer();
    if (!FServer->Laeuft())
      return;
    FServer->ClientAnbinden();
    ASSERT_TRUE(ERPLoginService()->Login(FServer->AdminLogin(), FServer->AdminPasswort()));
  }
  static void Abmelden()
  {
    FinalizeUERPConnection();
    TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  // One value straight from the server's database.
  static QString DbWert(const QString &ASql, const QVariantList &AWerte = {})
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    return db.Wert(ASql, AWerte).value_or(QStringLiteral("<keine Zeile>"));
  }

  static inline TKivServer *FServer = nullptr;
};

} // namespace kivTest
