// The client program. Everything it does at start is in ERPProgrammAusfuehren, so that tests
// can run the same path.
#include "shell/uERPStart.h"
#include "report/output/kivReport.Printing.Cups.h"
#include "crm/uERPCrmHaken.h"
#include "documents/uERPBelege.h"
#include "mail/uERPMailStart.h"
#include "reporting/client/uERPBelegDruck.h"
#include "reporting/client/uERPBerichtDesigner.h"
#include "telephony/uERPTelefonie.h"
#include "workflow/uERPWorkflowInit.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/pipeline/uEmojiImageRenderer.h"

int main(int argc, char **argv)
{
  InitializeTelefonie();
  kivReport::KrRegisterDefaultPrintBackend();
  InitializeBerichte();
  InitializeBerichtDesigner();
  InitializeBelege();
  InitializeCrm();
  InitializeMail();
  InitializeWorkflow();
  kivHtml::InstallHtmlQtTextMeasurer();
  kivHtml::InstallHtmlEmojiImageRenderer();
  return ERPProgrammAusfuehren(argc, argv);
}
