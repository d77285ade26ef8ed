#include "mail/uERPTicketDialog.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <exception>

#include "connection/uERPConnection.h"
#include "connection/uERPServiceContracts.h"
#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "mail/uERPMailDialog.h"
#include "mail/uERPTicketVorschlag.h"
#include "mask/uERPDetailFrame.h"
#include "platform/gui/EdgeAlign.h"
#include "shell/uERPNachbarDienste.h"
#include "workspace/uERPModulFrame.h"

TERPTicketDialog::TERPTicketDialog(const TERPModulDef &ADef, const QJsonObject &AVorschlag, QWidget *AParent)
    : QDialog(AParent)
{
  setObjectName(QStringLiteral("TicketDialog"));
  setWindowTitle(ERPText(QStringLiteral("Ticket aus E-Mail erstellen")));
  resize(1180, 820);
  DialogFormVorbereiten(this);

  QWidget *leiste = DialogKnopfleiste(this);
  FBtnAnlegen = DialogKnopf(leiste, ERPText(QStringLiteral("Ticket anlegen")), 0, 140, false, [this](QObject *) { AnlegenKlick(); });
  FBtnAnlegen->setDefault(true);
  FBtnAbbrechen = DialogKnopf(leiste, ERPText(QStringLiteral("Abbrechen")), 0, 110, false, [this](QObject *) { AbbrechenKlick(); });

  FFrame = new TFrameERPModul(this);
  SetAlign(FFrame, TAlignLayout::Client);
  FFrame->OnViewChanged = [this](QObject *) { KnopfAktualisieren(); };
  FFrame->Init(ADef);

  QStringList felder, werte;
  ERPTicketVorbelegung(AVorschlag, felder, werte);
  FFrame->NeuerDatensatzMit(felder, werte);
  FTicketId = FFrame->ImDetail() ? FFrame->AktuelleId() : QString();
  KnopfAktualisieren();
}

TERPTicketDialog::~TERPTicketDialog()
{
  if (FFrame)
    FFrame->OnViewChanged = nullptr;
}

bool TERPTicketDialog::Ausfuehren(const QJsonObject &AVorschlag, QString &ATicketId)
{
  ATicketId.clear();
  TERPModulDef def;
  if (!ERPModulSuchen(QStringLiteral("ticket"), def))
    return false;
  TERPTicketDialog dlg(def, AVorschlag);
  if (dlg.TicketId().isEmpty())
    return false;
  if (dlg.exec() != QDialog::Accepted || dlg.TicketId().isEmpty())
    return false;
  ATicketId = dlg.TicketId();
  return true;
}

void TERPTicketDialog::KnopfAktualisieren()
{
  if (FBtnAnlegen)
    FBtnAnlegen->setEnabled(FFrame && FFrame->ImDetail() && !FFrame->AktuelleId().isEmpty());
}

void TERPTicketDialog::AnlegenKlick()
{
  if (!FFrame->ImDetail() || FFrame->AktuelleId().isEmpty())
    return;
  // The new ticket lives on the server as a provisional record until it is saved; saved only
  // when changed, a ticket taken over from the suggestion untouched would stay provisional,
  // without its number. It counts as changed, as any preset record does.
  if (!FFrame->EntwurfId().isEmpty() && !FFrame->Dirty())
    FFrame->AlsGeaendertMarkieren();
  if (FFrame->KannSpeichern())
    FFrame->SpeichernAktuell();
  // Saving failed or was refused (the frame said why): the user stays with the record.
  if (FFrame->KannSpeichern() || !FFrame->EntwurfId().isEmpty() || !FFrame->ImDetail())
    return;
  FTicketId = FFrame->AktuelleId();
  BestaetigungAnbieten();
  done(QDialog::Accepted);
}

void TERPTicketDialog::BestaetigungAnbieten()
{
  const QString kontakt = FFrame->AktuellerWert(QStringLiteral("contact_email")).trimmed();
  if (kontakt.isEmpty())
    return;
  const QString frage = ERPTextFmt(QStringLiteral("Ticket %s wurde angelegt."), {FFrame->AktuellerWert(QStringLiteral("ticket_number"))}) +
                        QStringLiteral("\n\n") +
                        ERPTextFmt(QStringLiteral("Eingangsbestätigung per E-Mail an %s senden?"), {kontakt});
  if (!ERPFrageDialog(ERPText(QStringLiteral("Ticket-Eingang bestätigen")), frage, ERPText(QStringLiteral("Senden")),
                      ERPText(QStringLiteral("Nicht senden"))))
    return;
  // The server raises when the mail could not be handed to the relay; only its answer on
  // success is shown as the confirmation.
  QString text;
  ERPWarteCursor(true);
  try {
    text = ERPMailService()->TicketBestaetigen(FTicketId, QStringLiteral("eingang"));
  } catch (const std::exception &E) {
    text = ERPTextFmt(QStringLiteral("Versand nicht möglich: %s"), {ExceptionMeldung(E)});
  }
  ERPWarteCursor(false);
  ERPInfoDialog(ERPText(QStringLiteral("Eingangsbestätigung")), text);
}

void TERPTicketDialog::AbbrechenKlick()
{
  // Only the new ticket that was never saved goes; a ticket the user opened from the frame's list
  // instead, or saved there already, is a real record and stays.
  const QString entwurf = FFrame->EntwurfId();
  if (!entwurf.isEmpty() && FFrame->ImDetail() && FFrame->AktuelleId().compare(entwurf, Qt::CaseInsensitive) == 0)
    FFrame->VerwerfeAktuellenDatensatz();
  FTicketId.clear();
  QDialog::done(QDialog::Rejected);
}

void TERPTicketDialog::reject() { AbbrechenKlick(); }

void ERPMailDialogeHakenSetzen()
{
  ERPTicketDialogAusfuehren = [](const QJsonObject &AVorschlag, QString &ATicketId) {
    return TERPTicketDialog::Ausfuehren(AVorschlag, ATicketId);
  };
  ERPMailDialogZeigen = [](const QString &AMailId) { ERPMailDialogOeffnen(AMailId); };
  ERPDetailMailAnzeigen = [](const QString &AMailId) { ERPMailDialogOeffnen(AMailId); };
}
