#include "shell/uMain.h"

void TfrmMain::DruckenClick(QObject *Sender)
{
}

void TfrmMain::SendenClick(QObject *Sender)
{
}

void TfrmMain::UebernehmenClick(QObject *Sender)
{
}

void TfrmMain::UebernahmeMenueClick(QObject *Sender)
{
}

void TfrmMain::BelegUebernehmen(const QString &ARegel)
{
}

void TfrmMain::VertragAusVorlage(TFrameERPModul *AFrame)
{
}
