#pragma once
// The suites that run the designer against a kivERPServer: as the program start does, masks
// come from the server's designs and the designer fills its hooks; afterwards every hook and
// answer the designer or a test set is emptied again, and the mouse state is restored.
#include "kivDesignerHilfe.h"
#include "kivSatzHilfe.h"

#include <QApplication>

#include "common/kivMausSicherung.h"
#include "connection/uERPConnection.Anmeldung.h"
#include "designer/uTabReihenfolge.h"
#include "workspace/uERPModulFrame.Hooks.h"
#include "workspace/uERPModulFrame.h"

class TDesignerServerSuite : public kivSatzTest::TSatzSuite {
protected:
  // The suite signs in to a server of its own; afterwards the process is signed out again, so
  // designer tests that run later in the same process do not reach for the stopped server.
  static void TearDownTestSuite()
  {
    kivSatzTest::TSatzSuite::TearDownTestSuite();
    ERPAngemeldet = false;
  }
  void SetUp() override
  {
    TSatzSuite::SetUp();
    InitializeUERPModulFrame();
    InitializeDetailDesign();
  }
  void TearDown() override
  {
    FinalizeDetailDesign();
    QApplication::processEvents();
    DesignerOeffnen = nullptr;
    DesignerSichtbar = nullptr;
    DesignerFeldZeigen = nullptr;
    ERPFrageAntwort = nullptr;
    ERPEingabeAntwort = nullptr;
    TabReihenfolgeAntwort = nullptr;
    TSatzSuite::TearDown();
  }
  kivTest::TMausSicherung FMaus;
};
