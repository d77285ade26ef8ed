#pragma once
// For suites that share one stand-in server among their cases while each case expects the rows
// the suite's set-up made: the set-up ends with StandFuerJedenFall, and every case but the first
// starts with FrischerStand, which puts the database back under a restarted server and signs in
// again. The cases of a suite may run in one process in any order, so none may see what another
// wrote.
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"

#include "connection/uERPConnection.h"

#include <functional>
#include <utility>

namespace kivTest {

class TFrischerStand {
public:
  // Keeps the rows as they are now. AAnmelden signs the client in again (it runs now and after
  // every reset, with the client pointed at the server already).
  static void StandFuerJedenFall(TKivServer *AServer, std::function<void()> AAnmelden)
  {
    FServer = AServer;
    FAnmelden = std::move(AAnmelden);
    FinalizeUERPConnection();
    ASSERT_TRUE(FServer->Schnappschuss()) << FServer->Fehler().toStdString();
    FServer->ClientAnbinden();
    FAnmelden();
    FUnberuehrt = true;
  }
  // The kept rows back, unless this is the first case after StandFuerJedenFall.
  static void FrischerStand()
  {
    if (!FServer || !FAnmelden || std::exchange(FUnberuehrt, false))
      return;
    FinalizeUERPConnection();
    ASSERT_TRUE(FServer->Zuruecksetzen()) << FServer->Fehler().toStdString();
    FServer->ClientAnbinden();
    FAnmelden();
  }
  // At the suite's end, before its server goes.
  static void Vergessen()
  {
    FServer = nullptr;
    FAnmelden = nullptr;
    FUnberuehrt = false;
  }

private:
  static inline TKivServer *FServer = nullptr;
  static inline std::function<void()> FAnmelden;
  static inline bool FUnberuehrt = false;
};

} // namespace kivTest
