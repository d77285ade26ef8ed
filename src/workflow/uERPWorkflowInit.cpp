/*
 * Assigns forwarding lambdas to three hooks, so calls through them reach the workflow functions;
 * the callback that opens an entry's record is moved along the way.
 */
#include "workflow/uERPWorkflowInit.h"

#include "shell/uERPNachbarDienste.h"
#include "workflow/uERPWorkflowAufgaben.h"
#include "workflow/uERPWorkflowDesigner.h"

void InitializeWorkflow()
{
  ERPWorkflowDesignerOeffnen = [](const QString &AWorkflowId) { WorkflowDesignerOeffnen(AWorkflowId); };
  ERPWorkflowAufgabenZeigen = [](std::function<void(const QString &AModulTag, const QString &AId)> AOeffnen) {
    WorkflowAufgabenZeigen(std::move(AOeffnen));
  };
  ERPOffeneAufgabenAnzahl = [] { return WorkflowOffeneAufgabenAnzahl(); };
}
