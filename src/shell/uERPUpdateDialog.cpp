// The update dialog: a worker thread downloads and verifies, the window shows how far it got.
#include "shell/uERPUpdateDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>

#include "controls/kivERP.Basis.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"
#include "shell/uERPHintergrund.h"

std::function<void(TERPUpdateDialog *, const QString &)> ERPUpdateDialogBeobachter;

namespace {

const QString kUpdateAktivitaet = QStringLiteral("Update-Download");

// Nanoseconds of the steady clock, so setting the system time can neither stall nor flood the
// progress display.
int64_t UpdateDialogTicks()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr int64_t kUpdateDialogTakt = 100000000;  // 0.1 s in ticks

void UpdateDialogMelden(TERPUpdateDialog *ADialog, const char *AEreignis)
{
  if (ERPUpdateDialogBeobachter)
    ERPUpdateDialogBeobachter(ADialog, QString::fromLatin1(AEreignis));
}

} // namespace

TERPUpdateDialog::TERPUpdateDialog(QWidget *AParent) : QDialog(AParent)
{
  setObjectName(QStringLiteral("frmUpdate"));
  setWindowTitle(QStringLiteral("kivERP Update"));
  setFixedSize(520, 250);
  DialogFormVorbereiten(this);

  FSurface = new QWidget(this);
  FSurface->setObjectName(QStringLiteral("UpdateSurface"));
  FSurface->setAutoFillBackground(true);
  QPalette pal = FSurface->palette();
  pal.setColor(QPalette::Window, QColor(0xF7, 0xF9, 0xFC));
  pal.setColor(QPalette::WindowText, QColor(0x1F, 0x29, 0x37));
  FSurface->setPalette(pal);
  SetAlign(FSurface, TAlignLayout::Client);

  QWidget *leiste = DialogKnopfleiste(FSurface);
  FBtnAbbrechen = DialogKnopf(leiste, QStringLiteral("Abbrechen"), mrNone, 120, false, [this](QObject *) { AbbrechenClick(); });

  FAccent = new QWidget(FSurface);
  FAccent->setAutoFillBackground(true);
  QPalette akzent = FAccent->palette();
  akzent.setColor(QPalette::Window, QColor(0x2F, 0x6F, 0xB3));
  FAccent->setPalette(akzent);
  FAccent->resize(6, FAccent->height());
  SetAlign(FAccent, TAlignLayout::Left);

  auto *inhalt = new QWidget(FSurface);
  SetAlign(inhalt, TAlignLayout::Client);
  auto *layout = new QVBoxLayout(inhalt);
  layout->setContentsMargins(12, 18, 14, 18);
  layout->setSpacing(0);
  const auto beschriftung = [inhalt](int AHoehe) {
    auto *l = new QLabel(inhalt);
    // Plain text keeps markup in the offer's version or file name, or in an error text, from being
    // rendered.
    l->setTextFormat(Qt::PlainText);
    l->setFixedHeight(AHoehe);
    return l;
  };
  FTitel = beschriftung(30);
  QFont gross = FTitel->font();
  gross.setPixelSize(17);
  gross.setBold(true);
  FTitel->setFont(gross);
  FStatus = beschriftung(24);
  FDetail = beschriftung(44);
  FDetail->setWordWrap(true);
  FDetail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FFortschritt = new QProgressBar(inhalt);
  FFortschritt->setFixedHeight(16);
  FFortschritt->setRange(0, 100);
  FFortschritt->setValue(0);
  FFortschritt->setTextVisible(false);
  layout->addWidget(FTitel);
  layout->addSpacing(4);
  layout->addWidget(FStatus);
  layout->addWidget(FDetail);
  layout->addSpacing(6);
  layout->addWidget(FFortschritt);
  layout->addStretch(1);
}

TERPUpdateDialog::~TERPUpdateDialog()
{
  // Never leave a running worker behind that still points at this window.
  FCancelRequested->store(1);
  WorkerBeenden();
}

TERPUpdateDialog *TERPUpdateDialog::CreateNeu(QWidget *AParent) { return new TERPUpdateDialog(AParent); }

// Blocks the calling thread until the worker has ended. The join comes first because the worker
// posts to FEmpfaenger up to its last step. Running it twice, from Execute and then the
// destructor, does nothing the second time.
void TERPUpdateDialog::WorkerBeenden()
{
  if (FWorker.joinable())
    FWorker.join();
  delete FEmpfaenger;
  FEmpfaenger = nullptr;
}

// Resets the state and enters the modal loop: showing the window starts the worker through
// showEvent and DoShow, and QueueCompleted later records the result and normally ends exec. A call
// made while a worker is still unjoined returns false with an empty file name.
bool TERPUpdateDialog::Execute(const TERPUpdateInfo &AUpdateInfo, QString &AInstallerFileName)
{
  AInstallerFileName.clear();
  if (FWorker.joinable())
    return false;
  FUpdateInfo = AUpdateInfo;
  FAllowClose = false;
  FBusy = false;
  FSuccess = false;
  FInstallerFileName.clear();
  // Zero means that nothing was reported yet, so the first progress call passes the throttle.
  FLastProgressTicks = 0;
  // A cancel left over from an earlier run would otherwise abort this download at its first check.
  FCancelRequested->exchange(0);
  FTitel->setText(QStringLiteral("kivERP ") + FUpdateInfo.LatestVersion);
  exec();
  // Posting the result is the worker's last step, so the thread may still be finishing when exec
  // returns.
  WorkerBeenden();
  if (FSuccess)
    AInstallerFileName = FInstallerFileName;
  return FSuccess;
}

void TERPUpdateDialog::showEvent(QShowEvent *AEvent)
{
  QDialog::showEvent(AEvent);
  DoShow();
}

void TERPUpdateDialog::DoShow()
{
  // A show event can arrive more than once. After a failure the ended worker stays joinable until
  // Execute joins it, so showing the window again does not restart the download; assigning to a
  // joinable std::thread would terminate the program.
  if (FBusy || FWorker.joinable())
    return;
  FBusy = true;
  FStatus->setText(ERPText(QStringLiteral("Update wird sicher heruntergeladen ...")));
  FDetail->setText(FUpdateInfo.FileName);
  FFortschritt->setValue(0);
  FBtnAbbrechen->setEnabled(true);
  FBtnAbbrechen->setText(ERPText(QStringLiteral("Abbrechen")));

  // Created in the window's thread, so calls queued to it run there, where widgets may be touched.
  FEmpfaenger = new QObject;
  QObject *empfaenger = FEmpfaenger;
  // Registered before the thread starts; otherwise a quick worker could sign off before it was
  // signed on.
  HintergrundBeginnt(kUpdateAktivitaet);
  HintergrundRegistrieren(kUpdateAktivitaet, [abbruch = FCancelRequested] { abbruch->exchange(1); });
  const TERPUpdateInfo angebot = FUpdateInfo;
  FWorker = std::thread([this, angebot, empfaenger] {
    bool ok = false;
    QString pfad, fehler;
    // An exception leaving the thread function would end the program, so both handlers turn it
    // into a failed result with a text.
    try {
      TERPUpdateInstaller installer([this](int64_t ATotal, int64_t AReceived) { ProgressMelden(ATotal, AReceived); },
                                    [this] { return DownloadAbgebrochen(); });
      ok = installer.DownloadAndVerify(angebot, pfad, fehler);
    } catch (const std::exception &E) {
      ok = false;
      fehler = QString::fromUtf8(E.what());
    } catch (...) {
      ok = false;
      fehler = QStringLiteral("Das Update konnte nicht geladen werden.");
    }
    // Signed off before the result is posted, so the activity is already gone when QueueCompleted
    // runs.
    HintergrundEndet(kUpdateAktivitaet);
    HintergrundEntfernen(kUpdateAktivitaet);
    QMetaObject::invokeMethod(
        empfaenger, [this, ok, pfad, fehler] { QueueCompleted(ok, pfad, fehler); }, Qt::QueuedConnection);
  });
  UpdateDialogMelden(this, "gezeigt");
}

// Polled by the worker during the download and asked again by QueueCompleted to tell a cancel from
// a real failure.
bool TERPUpdateDialog::DownloadAbgebrochen() const { return FCancelRequested->load() == 1 || BeendenAngefordert(); }

// With a known total, calls at 0, 40, 90 and 130 ms send the first and the last, as 130 - 0
// reaches the 100 ms step. The total comes first here but second in QueueProgress.
void TERPUpdateDialog::ProgressMelden(int64_t ATotal, int64_t AReceived)
{
  const int64_t jetzt = UpdateDialogTicks();
  // Without a known total every call is throttled; the call that reaches a known total passes.
  const bool letzter = ATotal > 0 && AReceived >= ATotal;
  if (FLastProgressTicks != 0 && !letzter && jetzt - FLastProgressTicks < kUpdateDialogTakt)
    return;
  FLastProgressTicks = jetzt;
  QMetaObject::invokeMethod(
      FEmpfaenger, [this, AReceived, ATotal] { QueueProgress(AReceived, ATotal); }, Qt::QueuedConnection);
}

void TERPUpdateDialog::QueueProgress(int64_t AReceived, int64_t ATotal)
{
  if (!FBusy)
    return;
  const double mb = 1048576.0;
  if (ATotal > 0) {
    // 5242880 of 10485760 bytes give 50.0, shown as 5.0 of 10.0 MB. The clamp holds the bar at 100
    // if more arrives than announced, and the cast cuts 99.7 to 99.
    const double prozent = std::clamp(double(AReceived) * 100.0 / double(ATotal), 0.0, 100.0);
    FFortschritt->setValue(int(prozent));
    FDetail->setText(ERPTextFmt(QStringLiteral("%.1f von %.1f MB - %.0f %%"),
                                {double(AReceived) / mb, double(ATotal) / mb, prozent}));
  } else {
    FDetail->setText(ERPTextFmt(QStringLiteral("%.1f MB geladen"), {double(AReceived) / mb}));
  }
  UpdateDialogMelden(this, "fortschritt");
}

// While the download runs this only raises the flag; the window stays until the worker notices it
// and QueueCompleted closes it. After a failure the same button closes the window directly.
void TERPUpdateDialog::AbbrechenClick()
{
  if (FBusy) {
    FCancelRequested->exchange(1);
    FBtnAbbrechen->setEnabled(false);
    FStatus->setText(ERPText(QStringLiteral("Download wird abgebrochen ...")));
    return;
  }
  FAllowClose = true;
  done(QDialog::Rejected);
}

// Success is tested first, so a cancel that comes after the setup was verified has no effect. A
// failure with the cancel flag set or shut-down requested closes without an error text; any other
// failure leaves the window open with its reason.
void TERPUpdateDialog::QueueCompleted(bool AOk, const QString &APfad, const QString &AFehler)
{
  FBusy = false;
  // Set before done, so that a close event raised while closing is let through.
  FAllowClose = true;
  if (AOk) {
    FSuccess = true;
    FInstallerFileName = APfad;
    FFortschritt->setValue(100);
    FStatus->setText(ERPText(QStringLiteral("Update wurde geprüft und ist bereit.")));
    FDetail->setText(ERPText(QStringLiteral("Das Setup wird jetzt gestartet.")));
    UpdateDialogMelden(this, "fertig");
    done(QDialog::Accepted);
    return;
  }
  if (DownloadAbgebrochen()) {
    UpdateDialogMelden(this, "fertig");
    done(QDialog::Rejected);
    return;
  }
  FStatus->setText(ERPText(QStringLiteral("Das Update konnte nicht geladen werden.")));
  FDetail->setText(ERPText(AFehler));
  FBtnAbbrechen->setEnabled(true);
  FBtnAbbrechen->setText(ERPText(QStringLiteral("Schließen")));
  UpdateDialogMelden(this, "fertig");
}

void TERPUpdateDialog::closeEvent(QCloseEvent *AEvent)
{
  if (!FAllowClose) {
    AEvent->ignore();
    return;
  }
  // For a visible dialog the base class calls reject(), which checks FAllowClose once more.
  QDialog::closeEvent(AEvent);
}

void TERPUpdateDialog::reject()
{
  // Escape and the title bar follow the same rule as closing.
  if (FAllowClose)
    QDialog::reject();
}

bool UpdateDialogAusfuehren(const TERPUpdateInfo &AUpdateInfo, QString &AInstallerFileName)
{
  std::unique_ptr<TERPUpdateDialog> dialog(TERPUpdateDialog::CreateNeu());
  return dialog->Execute(AUpdateInfo, AInstallerFileName);
}
