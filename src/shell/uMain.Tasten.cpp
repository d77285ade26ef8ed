#include "shell/uMain.h"

bool TfrmMain::TasteGedrueckt(int AKey, Qt::KeyboardModifiers AShift)
{
  return false;
}

void TfrmMain::AktionAusfuehren(const QString &AId)
{
}

void TfrmMain::TastenbelegungClick(QObject *Sender)
{
}

bool TfrmMain::TasteWeiterleiten(QKeyEvent *AEvent)
{
  return false;
}

void TfrmMain::TastenVerdrahten()
{
}
