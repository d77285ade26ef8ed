#include "shell/uMain.h"

void TfrmMain::LeisteAufbauen()
{
}

void TfrmMain::RibbonZustand()
{
}

void TfrmMain::LeisteAnordnen()
{
}

void TfrmMain::ListeDetailClick(QObject *Sender)
{
}

void TfrmMain::NeuClick(QObject *Sender)
{
}

void TfrmMain::KopierenClick(QObject *Sender)
{
}

void TfrmMain::SpeichernClick(QObject *Sender)
{
}

void TfrmMain::ZuruecksetzenClick(QObject *Sender)
{
}

void TfrmMain::LoeschenClick(QObject *Sender)
{
}

void TfrmMain::AktualisierenClick(QObject *Sender)
{
}

void TfrmMain::SpaltenAnpassen()
{
}

void TfrmMain::KachelNeuClick(QObject *Sender)
{
}

void TfrmMain::KachelFertigClick(QObject *Sender)
{
}

void TfrmMain::DesignerUmschalten()
{
}

void TfrmMain::DesignerKnopfClick(QObject *Sender)
{
}

void TfrmMain::MaskenVersionenClick(QObject *Sender)
{
}

void TfrmMain::MailAbrufenClick(QObject *Sender)
{
}

void TfrmMain::MailTicketClick(QObject *Sender)
{
}

void TfrmMain::MailTicketOeffnenClick(QObject *Sender)
{
}

void TfrmMain::MailIgnorierenClick(QObject *Sender)
{
}

void TfrmMain::MailGelesenClick(QObject *Sender)
{
}

void TfrmMain::MailLoeschenClick(QObject *Sender)
{
}

void TfrmMain::PostfachTestClick(QObject *Sender)
{
}

void TfrmMain::UpdateSpaeterClick(QObject *Sender)
{
}

void TfrmMain::UpdateJetztClick(QObject *Sender)
{
}
