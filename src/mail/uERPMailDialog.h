#pragma once
// The single-mail dialog: one mail, given by its id, in a modal window, shown by a mail view
// without its list under a small toolbar with a close button, driven by a binding of its own.
// Used wherever a mail is referenced outside the mail workspace: a double click in a mail list,
// the CRM views, the history of a record's detail mask. UI thread only.
#include <QDialog>
#include <QRectF>
#include <QSize>
#include <QString>

class QToolButton;
class TERPMailBindung;
class TKivERPMailView;
class TKivERPToolbarPanel;

// The dialog's size on a work area: 120 less than it each way, at most 1100 x 820.
QSize ERPMailDialogGroesse(const QRectF &AArbeitsbereich);

class TERPMailDialog : public QDialog {
public:
  // Builds the dialog and starts loading the mail AMailId into it.
  explicit TERPMailDialog(const QString &AMailId, QWidget *AParent = nullptr);
  ~TERPMailDialog() override;

  TKivERPMailView *View() const { return FView; }
  TERPMailBindung *Bindung() const { return FBindung; }
  TKivERPToolbarPanel *Leiste() const { return FLeiste; }
  QToolButton *BtnSchliessen() const { return FBtnSchliessen; }

protected:
  // Escape closes with the result Rejected and goes no further.
  void keyPressEvent(QKeyEvent *AEvent) override;

private:
  TKivERPMailView *FView = nullptr;
  TERPMailBindung *FBindung = nullptr;
  TKivERPToolbarPanel *FLeiste = nullptr;
  QToolButton *FBtnSchliessen = nullptr;
};

// Shows the mail in the modal dialog; an id that is empty or only blanks opens nothing.
void ERPMailDialogOeffnen(const QString &AMailId);
