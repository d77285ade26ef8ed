// The designer's option lists from a real stand-in server: the transfer rule codes from the
// document service's rule list and the logins from the data source of the module "benutzer".
#include <gtest/gtest.h>

#include "kivAngemeldeteSuite.h"

#include "common/kivTestPrint.h"
#include "connection/uERPDatenzugriff.h"
#include "workflow/uERPWorkflowBearbeiten.h"

class WorkflowBearbeitenPeer : public kivTest::TAngemeldeteSuite {};

TEST_F(WorkflowBearbeitenPeer, RegelCodesUndLoginsVomServer)
{
  TERPWorkflowBearbeitung b;
  const QStringList codes = b.RegelCodes();
  // The tenant's seeded rules: delivery note to invoice among them, each code once.
  EXPECT_TRUE(codes.contains("L-R")) << codes.join(',').toStdString();
  EXPECT_EQ(codes.size(), QSet<QString>(codes.begin(), codes.end()).size());
  EXPECT_EQ(b.FRegelCodes, codes);

  // Two rows of the module "benutzer"; the login is the cell of its column "username".
  for (const char *login : {"anna.wf", "bernd.wf"}) {
    QString id;
    ASSERT_TRUE(ERPDatenquelle("benutzer")->Anlegen({login, QString(login).toUpper(), "", "ja"}, id));
  }
  const QStringList logins = b.BenutzerLogins();
  EXPECT_TRUE(logins.contains("anna.wf") && logins.contains("bernd.wf")) << logins.join(',').toStdString();
  EXPECT_FALSE(logins.contains("ANNA.WF"));
  EXPECT_LE(logins.size(), TERPWorkflowBearbeitung::kBenutzerMax);

  // The node inspector offers them for the kinds "regel" and "login".
  b.FDef.Knoten.append(TERPWorkflowKnoten{"r", "beleg_uebernehmen", "R", 0, 0, {}});
  b.FDef.Knoten.append(TERPWorkflowKnoten{"f", "freigabe", "F", 0, 0, {}});
  b.FAuswahl = "r";
  TERPWorkflowInspektorZeilen z = b.InspektorZeilen();
  EXPECT_EQ(z.Optionen[z.Namen.indexOf("regel")], codes.join('|'));
  b.FAuswahl = "f";
  z = b.InspektorZeilen();
  EXPECT_EQ(z.Optionen[z.Namen.indexOf("genehmiger")], logins.join('|'));
}
