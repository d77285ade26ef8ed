#pragma once
// Puts the workflow windows behind the main window's hooks: the designer, "Meine Freigaben" and
// the count of open approvals and tasks for the status bar. Called once by the program start.
void InitializeWorkflow();
