#pragma once
// Transferring a saved document into its follow-up document: the targets the server's active
// rules offer for a source type, and one transfer (preview, the transfer dialog with date,
// options and quantities, the server's transfer). All data work happens on the server.
#include "core/uERPBelegfluss.h"
#include "shell/uERPNachbarDienste.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;

namespace kivBelege {

// "rule code=target name" of every active rule for source type AQuellTyp; empty without a server
// login. Failures of the call reach the caller.
QStringList ERPZielBelegarten(const QString &AQuellTyp);
// One transfer; true when the server created the target (AErgebnis.Id not empty).
bool ERPBelegUebernehmen(const QString &ABelegId, const QString &ARegelCode, TERPUebernahmeErgebnis &AErgebnis);

class TERPUebernahmeDialog : public QDialog {
public:
  // Built from the preview object; the caller keeps the preview.
  explicit TERPUebernahmeDialog(const TJson &AVorschau, QWidget *AParent = nullptr);

  // The options text sent to the server after OK (pure ASCII JSON).
  QString OptionenJson() const;
  // The quantity buttons.
  void OffeneMengen();
  void VolleMengen();
  void KeinePositionen();
  // The click on "Übernehmen": checks and closes with OK when all is readable.
  void UebernehmenKlick();

  QTableWidget *Grid() const { return FGrid; }
  QLineEdit *Datum() const { return FDatum; }
  QCheckBox *Bezug() const { return FBezug; }
  QCheckBox *Texte() const { return FTexte; }
  QCheckBox *Erledigen() const { return FErledigen; }
  QLabel *Info() const { return FInfo; }
  QPlainTextEdit *Memo() const { return FMemo; }

  // Column of the quantity to transfer.
  static constexpr int kSpalteUebernehmen = 6;

private:
  void MengenSetzen(int AArt);
  QTableWidget *FGrid = nullptr;
  std::vector<QString> FIds;
  std::vector<bool> FMitMenge;
  std::vector<double> FOffen, FGesamt;
  QLineEdit *FDatum = nullptr;
  QCheckBox *FBezug = nullptr, *FTexte = nullptr, *FErledigen = nullptr;
  QLabel *FInfo = nullptr;
  QPlainTextEdit *FMemo = nullptr;
};

// How the transfer dialog is shown; tests replace it to work the dialog and answer. Empty: exec().
extern std::function<int(TERPUebernahmeDialog &ADialog)> ERPUebernahmeDialogAusfuehren;

// A quantity as sent: "." as decimal separator, the shortest form ("2.5", "3").
QString ERPMengeText(double AWert);

} // namespace kivBelege
