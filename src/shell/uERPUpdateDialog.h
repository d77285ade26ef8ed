#pragma once
// The small modal window in which an accepted update offer is downloaded and verified. The
// download runs on a worker thread registered as the background activity "Update-Download", so
// shut-down can stop it; the window shows progress, lets the user cancel, cannot be closed while
// the download runs, and keeps a failure's reason on screen until the user closes it.
#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "shell/uERPUpdate.h"

class QLabel;
class QProgressBar;
class TERPDialogKnopf;

class TERPUpdateDialog : public QDialog {
public:
  explicit TERPUpdateDialog(QWidget *AParent = nullptr);
  ~TERPUpdateDialog() override;
  // The dialog built as its constructor builds it (caption, size, surface, button bar).
  static TERPUpdateDialog *CreateNeu(QWidget *AParent = nullptr);
  // Shows the window modally and downloads; true only when the setup was downloaded and
  // verified, AInstallerFileName then names it. Returns only after the worker has ended.
  bool Execute(const TERPUpdateInfo &AUpdateInfo, QString &AInstallerFileName);

  QLabel *Titel() const { return FTitel; }
  QLabel *Status() const { return FStatus; }
  QLabel *Detail() const { return FDetail; }
  QProgressBar *Fortschritt() const { return FFortschritt; }
  TERPDialogKnopf *KnopfAbbrechen() const { return FBtnAbbrechen; }
  bool Busy() const { return FBusy; }
  void AbbrechenClick();

protected:
  void showEvent(QShowEvent *AEvent) override;
  void closeEvent(QCloseEvent *AEvent) override;
  void reject() override;

private:
  void DoShow();
  bool DownloadAbgebrochen() const;
  // Worker thread: throttled to ten a second; the call that reaches the total always passes.
  void ProgressMelden(int64_t ATotal, int64_t AReceived);
  void QueueProgress(int64_t AReceived, int64_t ATotal);
  void QueueCompleted(bool AOk, const QString &APfad, const QString &AFehler);
  void WorkerBeenden();

  QWidget *FSurface = nullptr;
  QWidget *FAccent = nullptr;
  QLabel *FTitel = nullptr;
  QLabel *FStatus = nullptr;
  QLabel *FDetail = nullptr;
  QProgressBar *FFortschritt = nullptr;
  TERPDialogKnopf *FBtnAbbrechen = nullptr;
  bool FAllowClose = false;
  bool FBusy = false;
  // Shared with the stop routine of the background registry, which may outlive a call into it.
  std::shared_ptr<std::atomic<int32_t>> FCancelRequested = std::make_shared<std::atomic<int32_t>>(0);
  QString FInstallerFileName;
  int64_t FLastProgressTicks = 0;  // written by the worker only
  bool FSuccess = false;
  TERPUpdateInfo FUpdateInfo;
  std::thread FWorker;
  // Receiver of the worker's queued calls; deleted after the worker ended, which drops any
  // call still waiting in the queue.
  QObject *FEmpfaenger = nullptr;
};

// Creates the dialog, runs Execute and frees it.
bool UpdateDialogAusfuehren(const TERPUpdateInfo &AUpdateInfo, QString &AInstallerFileName);

// Watches the dialogs (tests): "gezeigt" once the worker started, "fortschritt" after a progress
// display, "fertig" after the result arrived.
extern std::function<void(TERPUpdateDialog *ADialog, const QString &AEreignis)> ERPUpdateDialogBeobachter;
