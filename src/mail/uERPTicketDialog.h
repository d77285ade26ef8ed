#pragma once
// The ticket-from-mail dialog: the ticket module's own frame in a dialog, a new ticket prefilled
// from the server's suggestion for a mail, "Ticket anlegen" saves it and offers the customer an
// acknowledgement mail, which the server sends.
#include <QDialog>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class QPushButton;
class TFrameERPModul;
struct TERPModulDef;

// The fields a suggestion presets, in their fixed order, with their values: only keys whose value
// is a non-empty string are taken; any other type counts as missing. Free so that hostile
// suggestions can be fed to it without a dialog.
void ERPTicketVorbelegung(const QJsonObject &AVorschlag, QStringList &AFelder, QStringList &AWerte);

class TERPTicketDialog : public QDialog {
public:
  TERPTicketDialog(const TERPModulDef &ADef, const QJsonObject &AVorschlag, QWidget *AParent = nullptr);
  ~TERPTicketDialog() override;

  // Shows the dialog for a suggestion; true with the new ticket's id when the ticket was created.
  // False without the module "ticket" or when no new record could be started.
  static bool Ausfuehren(const QJsonObject &AVorschlag, QString &ATicketId);

  TFrameERPModul *Frame() const { return FFrame; }
  QPushButton *BtnAnlegen() const { return FBtnAnlegen; }
  QPushButton *BtnAbbrechen() const { return FBtnAbbrechen; }
  QString TicketId() const { return FTicketId; }

  void AnlegenKlick();
  void AbbrechenKlick();

private:
  void KnopfAktualisieren();

  TFrameERPModul *FFrame = nullptr;
  QPushButton *FBtnAnlegen = nullptr;
  QPushButton *FBtnAbbrechen = nullptr;
  QString FTicketId;
};

// Fills the mail dialog hooks: ERPTicketDialogAusfuehren, ERPMailDialogZeigen and the detail
// mask's ERPDetailMailAnzeigen.
void ERPMailDialogeHakenSetzen();
