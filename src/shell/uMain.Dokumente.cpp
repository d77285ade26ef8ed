#include "shell/uMain.h"

void TfrmMain::ModulOeffnen(const QString &ATag)
{
}

void TfrmMain::PlatzhalterOeffnen(const QString &AName)
{
}

void TfrmMain::DashboardOeffnen()
{
}

void TfrmMain::DokumentNachTagOeffnen(const QString &ATag)
{
}

void TfrmMain::VolltextSuchen(const QString &AText)
{
}

bool TfrmMain::SucheTaste(QKeyEvent *AEvent)
{
  return false;
}

void TfrmMain::TrefferOeffnen(const QString &AModul, const QString &AId)
{
}

void TfrmMain::DashboardModulOeffnen(const QString &AZiel)
{
}

void TfrmMain::VorDokumentSchliessen(QWidget *ASeite, bool &AErlaubt)
{
}

void TfrmMain::ModulDatensatzOeffnen(const QString &ATag, const QString &AId)
{
}

void TfrmMain::DokumentGewechselt()
{
}

void TfrmMain::AnsichtGeaendert()
{
}

TFrameERPModul * TfrmMain::AktivesModul() const
{
  return nullptr;
}

TFrameERPMail * TfrmMain::AktiveMail() const
{
  return nullptr;
}

TFrameERPDashboard * TfrmMain::AktivesDashboard() const
{
  return nullptr;
}

void TfrmMain::MandantVerwaltenClick(QObject *Sender)
{
}

void TfrmMain::NachMandantWechsel()
{
}

void TfrmMain::MandantDatensatzOeffnen(const QString &AId)
{
}

void TfrmMain::MandantEinstellungenClick(QObject *Sender)
{
}

void TfrmMain::NeuerMandantClick(QObject *Sender)
{
}

void TfrmMain::DatenschutzClick(QObject *Sender)
{
}

void TfrmMain::DashboardKnopfClick(QObject *Sender)
{
}

void TfrmMain::WorkflowAufgabenClick(QObject *Sender)
{
}

void TfrmMain::WorkflowDesignerClick(QObject *Sender)
{
}

void TfrmMain::WorkflowLaeufeOeffnen(const QString &AWorkflowId)
{
}

void TfrmMain::MailTicketOeffnen(const QString &ATicketId)
{
}

bool TfrmMain::TicketDialogZeigen(const QJsonObject &AVorschlag, QString &ATicketId)
{
  return false;
}

void TfrmMain::TicketMailAnbinden(TKivERPMailView *AView, const QString &ATicketId)
{
}
