#pragma once
// Fills the main window's document hooks (transfer targets, transfer, the rules dialog, sending,
// the AI settings, the document PDF) with this library's routines.
void InitializeBelege();
