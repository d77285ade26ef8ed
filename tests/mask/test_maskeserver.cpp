// End to end: the detail mask against a real kivERPServer, with the workspace's data hooks over
// the real data source (ArbeitsbereichHooks.h): every catalogue module's default layout gives a
// generated row back cell for cell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScrollArea>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <functional>

#include "ArbeitsbereichHooks.h"
#include "DetailTestHilfe.h"
#include "kivAngemeldeteSuite.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.h"
#include "connection/uERPDatenzugriff.h"
#include "connection/uERPSatzsperre.h"
#include "connection/uERPServiceContracts.h"
#include "connection/uERPUStIdHook.h"
#include "controls/kivERP.Beschriftung.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.UStIdFeld.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "mask/kivERP.CheckBox.h"
#include "mask/uERPDetailFrame.h"
#include "mask/uERPPruefDialoge.h"

using namespace kivTest;

namespace {

// Signed in the way the program signs in (the session state the lock routines, the rights and
// the workspace hooks read), with the online VAT-id check installed over the server's service.
class MaskeServerE2e : public TAngemeldeteSuite {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FServer = new TKivServer();
    if (!FServer->Laeuft())
      return;
    Anmelden2();
  }
  static void TearDownTestSuite()
  {
    ERPAlleEntsperren();
    ERPUStIdOnlinePruefer = nullptr;
    FinalizeUERPConnectionAnmeldung();
    Abmelden();
  }
  static void Anmelden2()
  {
    FServer->ClientAnbinden();
    QString fehler;
    ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
    InitializeUERPConnection();
  }
  // Signs out and in again: a second session of the administrator.
  static void NeuAnmelden()
  {
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    Anmelden2();
  }
};

// Every catalogue module: a generated row, shown in its default layout, saved unchanged, reads
// back cell for cell.
TEST_F(MaskeServerE2e, JedesKatalogmodulUnveraendertGespeichert)
{
  TArbeitsbereichHooks hooks;
  const QVector<TERPModulDef> module = ERPEingebauteModule();
  ASSERT_EQ(module.size(), 187);
  int gespeichert = 0, zellen = 0, systemSpalten = 0;
  for (const TERPModulDef &m : module) {
    SCOPED_TRACE(m.Id.toStdString());
    TZahlVorgaben vorgaben(m.Id, m.Columns);
    TERPFieldLayoutArray layout = StandardLayout(m.Columns, m.Id);
    for (TERPFieldLayout &f : layout)
      f.Sektion.clear();
    std::shared_ptr<IERPDatenquelle> q;
    try {
      q = ERPDatenquelle(m.Id);
    } catch (const std::exception &) {
    }
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->Spalten().size(), m.Columns.size());
    const TGenerierterSatz satz = SatzFuer(m.Id, m.Columns, layout, 1);
    QString id;
    ASSERT_TRUE(q->Anlegen(satz.Werte, id)) << m.Id.toStdString();
    TERPDatensatz gelesen;
    ASSERT_TRUE(q->Einzeln(id, gelesen));
    TFrameERPDetail frame;
    frame.resize(1000, 700);
    frame.SetModul(m.Id);
    frame.SetBearbeitbar(true);
    frame.SetActiveRecordId(id);
    frame.SetLayout(layout);
    frame.ShowRecord(m.Columns, gelesen.Zellen);
    ASSERT_TRUE(q->Speichern(id, gelesen.RowVersion, frame.CollectValues()));
    TERPDatensatz wieder;
    ASSERT_TRUE(q->Einzeln(id, wieder));
    ASSERT_EQ(wieder.Zellen.size(), gelesen.Zellen.size());
    for (int i = 0; i < gelesen.Zellen.size(); ++i) {
      if (ERPIstSystemSpalte(m.Columns[i].Key)) {
        ++systemSpalten;  // the server's own stamps (a module may list them): changed by any save
        continue;
      }
      EXPECT_EQ(wieder.Zellen[i], gelesen.Zellen[i]) << m.Columns[i].Key.toStdString();
      if (!gelesen.Zellen[i].isEmpty())
        ++zellen;
    }
    ++gespeichert;
  }
  EXPECT_EQ(gespeichert, 187);
  EXPECT_GT(zellen, 2500);
  EXPECT_LT(systemSpalten, 20);
}

} // namespace
