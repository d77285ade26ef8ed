#pragma once
// The sign-on dialog of the start-up: user name and password, Windows sign-on on a computer in
// a domain, or working offline. It only tells whether a sign-in succeeded; what the rest of the
// program consults is the connection's login state. Errors stay in the dialog, which stays open
// for another try; the typed password is kept after a failure.
#include <QDialog>

class QLabel;
class QLineEdit;
class QObject;
class TERPDialogKnopf;

class TfrmLogin : public QDialog {
public:
  explicit TfrmLogin(QWidget *AOwner = nullptr);

  void btnAnmeldenClick(QObject *Sender = nullptr);
  void btnOfflineClick(QObject *Sender = nullptr);
  void btnWindowsClick(QObject *Sender = nullptr);

  QLabel *lblTitel() const { return FlblTitel; }
  QLineEdit *edBenutzer() const { return FedBenutzer; }
  QLineEdit *edPasswort() const { return FedPasswort; }
  QLabel *lblFehler() const { return FlblFehler; }
  TERPDialogKnopf *btnAnmelden() const { return FbtnAnmelden; }
  TERPDialogKnopf *btnOffline() const { return FbtnOffline; }
  // Null on a computer outside a domain.
  TERPDialogKnopf *btnWindows() const { return FbtnWindows; }

protected:
  bool eventFilter(QObject *AObjekt, QEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;

private:
  // Enter in the password field signs in.
  bool edPasswortKeyDown(QKeyEvent *AEvent);

  QLabel *FlblTitel = nullptr;
  QLabel *FlblBenutzer = nullptr;
  QLineEdit *FedBenutzer = nullptr;
  QLabel *FlblPasswort = nullptr;
  QLineEdit *FedPasswort = nullptr;
  QLabel *FlblFehler = nullptr;
  TERPDialogKnopf *FbtnAnmelden = nullptr;
  TERPDialogKnopf *FbtnOffline = nullptr;
  TERPDialogKnopf *FbtnWindows = nullptr;
  bool FPasswortFokus = false;
};

// Shows the dialog modally; true when a sign-in succeeded.
bool LoginDialogZeigen();
