#pragma once
// The suites that run the designer against a kivERPServer: as the program start does, masks
// come from the server's designs and the designer fills its hooks; afterwards every hook and
// answer the designer or a test set is emptied again, and the mouse state is restored.
#include "kivDesignerHilfe.h"
#include "kivSatzHilfe.h"

#include <QApplication>

#include "common/kivMausSicherung.h"
#include "designer/uTabReihenfolge.h"
#include "workspace/uERPModulFrame.Hooks.h"
#include "workspace/uERPModulFrame.h"

class TDesignerServerSuite : public kivSatzTest::TSatzSuite {
protected:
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
