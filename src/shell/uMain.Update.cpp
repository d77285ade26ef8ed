// The main window's side of updates: an announcement becomes a notice once per version, the
// update command asks the provider, runs the update dialog and, with a verified setup, closes
// the window so that shut-down starts it; and the what's-new window after an update.
#include "shell/uMain.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "shell/uERPUpdateDialog.h"
#include "shell/uERPVersion.h"
#include "shell/uERPWhatsNewDialog.h"

namespace {

// The limit cuts only the details. Title and closing question are added outside it, so release
// notes of 5000 characters shrink to 600 and the question is still shown in full.
constexpr int kUpdateBannerDetails = 600;
constexpr int kWhatsNewVerzoegerungMs = 800;

} // namespace

void TfrmMain::UpdateAnbieterSetzen(std::shared_ptr<IERPUpdateAnbieter> AAnbieter)
{
  // The old provider may live on elsewhere because it is shared, so its callback is removed before
  // the pointer is replaced. Passing null therefore just detaches.
  if (FUpdateAnbieter)
    FUpdateAnbieter->OnUpdateGemeldet = nullptr;
  FUpdateAnbieter = std::move(AAnbieter);
  if (FUpdateAnbieter) {
    // The callback is stored in the provider, which can outlive the window. The QPointer turns
    // null with the window, and a later announcement is then dropped.
    QPointer<TfrmMain> fenster(this);
    FUpdateAnbieter->OnUpdateGemeldet = [fenster](const TERPUpdateInfo &AInfo) {
      if (fenster)
        fenster->UpdateGemeldet(AInfo);
    };
  }
}

QWidget *TfrmMain::UpdateBox() const { return FUpdateBox.data(); }

void TfrmMain::UpdateGemeldet(const TERPUpdateInfo &AInfo)
{
  // The whole handler runs on the UI thread: the provider's thread waits for it, and the
  // window's state is never read from two threads.
  if (QThread::currentThread() != thread()) {
    const TERPUpdateInfo info = AInfo;
    // A blocking queued call to the own thread would deadlock, hence the thread check above. For
    // the same reason the UI thread must not wait for the announcing thread meanwhile.
    QMetaObject::invokeMethod(this, [this, info] { UpdateGemeldet(info); }, Qt::BlockingQueuedConnection);
    return;
  }
  // An announcement during a running check is dropped before its version is remembered, so the
  // same version can still raise a notice later. Case is ignored: "2.1-RC" after "2.1-rc" counts
  // as the same version.
  if (FUpdatePruefungLaeuft || AInfo.LatestVersion.compare(FUpdateDialogVersion, Qt::CaseInsensitive) == 0)
    return;
  FUpdateDialogVersion = AInfo.LatestVersion;
  QString titel = AInfo.Title.trimmed();
  if (titel.isEmpty())
    titel = ERPTextFmt(QStringLiteral("Neue kivERP-Version %s"), {AInfo.LatestVersion});
  QString details = AInfo.ReleaseNotes.trimmed();
  if (details.isEmpty())
    details = ERPTextFmt(QStringLiteral("%s für %s/%s ist verfügbar."), {AInfo.FileName, AInfo.PlatformOs, AInfo.CpuArch});
  UpdateBannerZeigen(titel, details, AInfo.Mandatory);
}

void TfrmMain::UpdateBannerZeigen(const QString &ATitel, const QString &ADetails, bool AMandatory)
{
  if (FUpdateBanner)
    FUpdateBanner->hide();
  const QString frage = AMandatory ? ERPText(QStringLiteral("Dieses Update ist erforderlich und wird jetzt installiert."))
                                   : ERPText(QStringLiteral("Jetzt aktualisieren? (Das Setup startet nach dem Beenden von kivERP.)"));
  const QString text = ATitel + QStringLiteral("\r\n\r\n") + ADetails.left(kUpdateBannerDetails) +
                       QStringLiteral("\r\n\r\n") + frage;
  // The update is queued so that the box's finished handler returns before further dialogs open. A
  // No does nothing more, and the version stays remembered.
  const auto weiter = [this](bool AJa) {
    if (AJa)
      QMetaObject::invokeMethod(this, [this] { UpdateAusfuehren(false); }, Qt::QueuedConnection);
  };
  if (ERPDialogProtokoll) {
    // Recorded like every box; a mandatory notice has only OK.
    ERPDialogProtokoll(AMandatory ? QStringLiteral("info") : QStringLiteral("frage"), ERPText(QStringLiteral("Hinweis")), text);
    // The order matters: a mandatory update never asks, a missing answer hook counts as Yes, and
    // only a hook that is set gets called.
    weiter(AMandatory || !ERPFrageAntwort || ERPFrageAntwort(ERPText(QStringLiteral("Hinweis")), text));
    return;
  }
  if (FUpdateBox)
    FUpdateBox->close();
  auto *box = new QMessageBox(QMessageBox::Information, ERPText(QStringLiteral("Hinweis")), text,
                              AMandatory ? QMessageBox::Ok : QMessageBox::Yes | QMessageBox::No, this);
  box->setObjectName(QStringLiteral("UpdateHinweis"));
  // Offer texts are shown as they are, never interpreted.
  box->setTextFormat(Qt::PlainText);
  box->setDefaultButton(AMandatory ? QMessageBox::Ok : QMessageBox::Yes);
  // Non-modal and opened with show(), the box does not hold up this call, so a provider thread
  // waiting in UpdateGemeldet is released before the user answers.
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::finished, this,
          [weiter](int AErgebnis) { weiter(AErgebnis == QMessageBox::Ok || AErgebnis == QMessageBox::Yes); });
  // Closing deletes the box, which resets this QPointer, so UpdateBox() returns null from then on.
  FUpdateBox = box;
  box->show();
}

// AMitHinweis controls only the final "up to date" message; an unavailable or failed check is
// reported either way.
void TfrmMain::UpdateAusfuehren(bool AMitHinweis)
{
  if (!FUpdateAnbieter || !ERPUpdateVerfuegbar()) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")),
                  ERPText(QStringLiteral("Die Updateprüfung ist nicht verfügbar (Velmaro nicht gestartet).")));
    return;
  }
  if (FUpdatePruefungLaeuft)
    return;
  FUpdatePruefungLaeuft = true;
  if (FBtnUpdateJetzt)
    FBtnUpdateJetzt->setEnabled(false);
  // The destructor resets button and flag on every return and on an exception. It uses the window
  // through a plain pointer, so the window must not be freed before this method returns, not even
  // by close() below.
  struct TFreigabe {
    TfrmMain *F;
    ~TFreigabe()
    {
      if (F->FBtnUpdateJetzt)
        F->FBtnUpdateJetzt->setEnabled(true);
      F->FUpdatePruefungLaeuft = false;
    }
  } freigabe{this};

  TERPUpdateInfo angebot;
  bool geprueft = false;
  try {
    // An exception from the provider is treated like a false result and ends in the same message.
    geprueft = FUpdateAnbieter->Pruefen(angebot);
  } catch (...) {
    geprueft = false;
  }
  if (!geprueft) {
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")),
                  ERPText(QStringLiteral("Die Updateprüfung konnte nicht abgeschlossen werden. Bitte Internetverbindung prüfen.")));
    return;
  }
  if (angebot.UpdateAvailable) {
    QString setup;
    if (UpdateDialogAusfuehren(angebot, setup)) {
      // Set before close(), because shut-down reads it. If FormClose refuses the close, the entry
      // stays and a later close still finds it. The checksum is kept in lower case, "AB12" as
      // "ab12".
      FPendingUpdateInstaller = {setup, angebot.FileSize, angebot.ChecksumSha256.toLower()};
      if (FUpdateBanner)
        FUpdateBanner->hide();
      close();
    }
    return;
  }
  if (FUpdateBanner)
    FUpdateBanner->hide();
  if (AMitHinweis)
    ERPInfoDialog(ERPText(QStringLiteral("Hinweis")), ERPTextFmt(QStringLiteral("kivERP %s ist aktuell."), {ProgrammVersion()}));
}

// ---------------------------------------------------------------------------------------------
// What's new after an update

void TfrmMain::WhatsNewTimerStarten()
{
  if (FWhatsNewVersion.isEmpty())
    return;
  // The timer is created once and owned by the window. A second call within the 800 ms restarts
  // the countdown instead of adding another window.
  if (!FWhatsNewTimer) {
    FWhatsNewTimer = new QTimer(this);
    FWhatsNewTimer->setSingleShot(true);
    FWhatsNewTimer->setInterval(kWhatsNewVerzoegerungMs);
    connect(FWhatsNewTimer, &QTimer::timeout, this, [this] { WhatsNewZeigen(); });
  }
  FWhatsNewTimer->start();
}

void TfrmMain::WhatsNewZeigen()
{
  QList<TERPAenderung> liste;
  // The load's outcome is not examined here: whatever the list then holds, even nothing, is passed
  // on to the display.
  AenderungenLaden(FWhatsNewVersion, liste);
  AenderungenZeigen(FWhatsNewVersion, liste);
}
