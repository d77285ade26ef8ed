#include "shell/uMain.h"

void TfrmMain::StatuszeileAktualisieren()
{
}

void TfrmMain::FreigabenAnzeigen()
{
}
