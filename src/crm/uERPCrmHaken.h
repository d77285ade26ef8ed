#pragma once
// Puts the CRM's operations into the main window's hooks (uERPNachbarDienste): the GDPR
// information as preview and PDF, the target-group editor, the CRM window with its views, partner
// files and self-test, and the data module's partner-file hook.
void InitializeCrm();
