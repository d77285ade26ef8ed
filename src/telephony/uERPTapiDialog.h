#pragma once
// The telephony settings of this computer: monitoring on or off, the line, the monitor's state,
// the call link for telephone systems without a line driver, and a test call.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace kivTelefonie {

class TERPTapiDialog : public QDialog {
  Q_OBJECT
public:
  explicit TERPTapiDialog(QWidget *AParent = nullptr);

  QCheckBox *Aktiv() const { return FAktiv; }
  QComboBox *Linie() const { return FLinie; }
  QLineEdit *TestNummer() const { return FTestNummer; }
  QLabel *Status() const { return FStatus; }
  QLabel *Info() const { return FInfo; }
  void Ok();
  void Testanruf();

private:
  QCheckBox *FAktiv;
  QComboBox *FLinie;
  QLineEdit *FTestNummer;
  QLabel *FStatus;
  QLabel *FInfo;
};

// Shows the dialog modally; true when it closed with OK (the caller then restarts the monitor).
bool ERPTapiEinstellungen();

} // namespace kivTelefonie
