#pragma once
// Puts the CRM's operations into the main window's hooks (uERPNachbarDienste): the GDPR
// information as preview and PDF, and the target-group editor. The CRM window and its views'
// hooks stay empty until the window exists.
void InitializeCrm();
