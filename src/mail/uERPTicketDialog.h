#pragma once
// The ticket-from-mail dialog: the ticket module's own frame in a dialog, a new ticket prefilled
// from the server's suggestion for a mail. "Ticket anlegen" saves it and offers the customer an
// acknowledgement mail, which the server composes and sends; the dialog answers with the new
// ticket's id, to which the binding then assigns the mail. UI thread only.
#include <QDialog>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "mail/uERPTicketVorschlag.h"

class TERPDialogKnopf;
class TFrameERPModul;
struct TERPModulDef;

class TERPTicketDialog : public QDialog {
public:
  // Builds the dialog on the module ADef and starts the new record; TicketId() stays empty when
  // none could be started.
  TERPTicketDialog(const TERPModulDef &ADef, const QJsonObject &AVorschlag, QWidget *AParent = nullptr);
  ~TERPTicketDialog() override;

  // Shows the dialog for a suggestion; true with the new ticket's id when the ticket was created.
  // False without the module "ticket", when no new record could be started, and on cancel.
  static bool Ausfuehren(const QJsonObject &AVorschlag, QString &ATicketId);

  TFrameERPModul *Frame() const { return FFrame; }
  TERPDialogKnopf *BtnAnlegen() const { return FBtnAnlegen; }
  TERPDialogKnopf *BtnAbbrechen() const { return FBtnAbbrechen; }
  QString TicketId() const { return FTicketId; }

  // The two buttons; the dialog finishes with QDialog::Accepted or QDialog::Rejected (stays
  // open while the ticket cannot be saved).
  void AnlegenKlick();
  void AbbrechenKlick();

  // Escape and the title bar's close: "Abbrechen", so no unsaved ticket is left behind.
  void reject() override;

private:
  void KnopfAktualisieren();
  void BestaetigungAnbieten();

  TFrameERPModul *FFrame = nullptr;
  TERPDialogKnopf *FBtnAnlegen = nullptr;
  TERPDialogKnopf *FBtnAbbrechen = nullptr;
  QString FTicketId;
};

// Fills the mail dialog hooks: ERPTicketDialogAusfuehren, ERPMailDialogZeigen and the detail
// mask's ERPDetailMailAnzeigen.
void ERPMailDialogeHakenSetzen();
