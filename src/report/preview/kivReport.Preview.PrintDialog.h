#pragma once
// The print dialog: printer, trays, duplex, copies, page range and options for one print of a
// rendered report. It is not modal and frees itself on close; the completion runs exactly once,
// with "not accepted" also when the window is closed by its frame or by its owner.
#include "dock/docking/kivDockManager.Theme.h"
#include "report/output/kivReport.Printing.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kivReport {

using TkrPrintDone = std::function<void(bool AAccepted, const TkrPrintSettings &ASettings, bool AStoreDefaults)>;

class TkrPrintDialogForm : public QDialog {
public:
  explicit TkrPrintDialogForm(QWidget *AOwner = nullptr);
  ~TkrPrintDialogForm() override;

  // Raises EkrPrintError without a registered print backend; the dialog is shown, not modal.
  static TkrPrintDialogForm *Execute(const TkrPrintSettings &ASettings, int APageCount, TkrPrintDone AOnDone);
  // The palette of every dialog created afterwards (the light dock palette until set).
  static void SetPalette(const kivDockManager::TkivDockPalette &APalette);
  static kivDockManager::TkivDockPalette CurrentPalette();

  void ApplyPalette(const kivDockManager::TkivDockPalette &APalette);
  void Setup(std::shared_ptr<IkrPrintBackend> ABackend, const TkrPrintSettings &ASettings, int APageCount);
  TkrPrintSettings Settings() const;
  bool SelectSource(bool AFirst, const QString &AName);
  void SetOnDone(TkrPrintDone AOnDone) { FOnDone = std::move(AOnDone); }

  // The values behind the tray items (empty for "Automatisch …" and "Wie erstes Blatt").
  const QStringList &FirstValues() const { return FFirstValues; }
  const QStringList &OtherValues() const { return FOtherValues; }
  const TkrPrinterInfo &Info() const { return FInfo; }

  QComboBox *cbPrinter = nullptr, *cbSourceFirst = nullptr, *cbSourceOther = nullptr, *cbDuplex = nullptr;
  QSpinBox *sbCopies = nullptr, *sbFrom = nullptr, *sbTo = nullptr;
  QCheckBox *chkCollate = nullptr, *chkMonochrome = nullptr, *chkStoreDefaults = nullptr;
  QRadioButton *rbAll = nullptr, *rbPages = nullptr;
  QLabel *lblInfo = nullptr, *lblTitle = nullptr;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr;

  void cbPrinterChange();
  void RangeChange();
  void btnOkClick();
  void btnCancelClick();

public:
  void reject() override;

protected:
  void closeEvent(QCloseEvent *AEvent) override;

private:
  void FillPrinters();
  void PrinterDetails();
  void FillSources(QComboBox *ABox, QStringList &AValues, const QString &AFirstItem, const QString &AStored);

  std::shared_ptr<IkrPrintBackend> FBackend;
  std::vector<TkrPrinterInfo> FPrinters;
  TkrPrinterInfo FInfo;
  QStringList FFirstValues, FOtherValues;
  TkrPrintSettings FInitial;
  bool FAccepted = false;
  bool FFilling = false;
  TkrPrintDone FOnDone;
  QWidget *FHeader = nullptr;
  QFrame *FHeaderLine = nullptr, *FBarLine = nullptr;
  QWidget *FContent = nullptr, *FButtonBar = nullptr;
  QList<QLabel *> FSectionCaptions;
};

} // namespace kivReport
