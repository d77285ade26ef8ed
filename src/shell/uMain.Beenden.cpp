// Closing the main window ends the program: an open record whose mandatory fields are missing
// holds it open; otherwise background work is stopped, what the next start needs is stored and
// sent, the record locks are released, a verified update setup or else a requested restart is
// started, and a watchdog makes sure
// the process ends even when something hangs.
#include "shell/uMain.h"
#include "shell/uERPRahmenSuche.h"

#include <QTimer>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPSatzsperre.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "platform/os/Paths.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPFensterRahmen.h"
#include "shell/uERPHintergrund.h"
#include "shell/uERPNachbarDienste.h"
#include "workspace/uERPModulFrame.h"

namespace {

constexpr int kHintergrundWarteMs = 4000;
constexpr int kErzwingenNachMs = 6000;


} // namespace

void TfrmMain::ListenEinstellungenSichern(QWidget *ASeite)
{
  if (TFrameERPModul *modul = TiefeSuchen<TFrameERPModul>(ASeite))
    modul->EinstellungenSichern();
  if (TERPMailArbeitsplatz *mail = TiefeSuchen<TERPMailArbeitsplatz>(ASeite))
    mail->EinstellungenSichern();
}

void TfrmMain::FormClose(QObject *Sender, bool &ASchliessen)
{
  Q_UNUSED(Sender);
  // 1. An edited record that cannot be saved holds the window open; nothing else happens.
  if (FDoks) {
    for (int i = 0; i < FDoks->Anzahl(); ++i) {
      TFrameERPModul *modul = TiefeSuchen<TFrameERPModul>(FDoks->Seite(i));
      if (modul && modul->KannSpeichern() && !modul->PflichtfelderGueltig()) {
        FDoks->Aktivieren(i);
        RibbonZustand();
        ASchliessen = false;
        return;
      }
    }
  }

  // The timers would otherwise reach the server or reload designs while the window goes.
  for (QTimer *t : {FDesignTimer, FAnrufLinkTimer, FAufgabenTimer, FMausLog})
    if (t)
      t->stop();

  // 2. Background work gets a bounded time; what is still running only goes into the log.
  if (!HintergrundBeenden(kHintergrundWarteMs))
    BeendenProtokoll(QStringLiteral("Nach 4 s noch offen: ") + HintergrundOffen());

  // 3.-6. What the next start needs, in the settings cache.
  if (ERPCrmFensterSchliessen)
    ERPCrmFensterSchliessen();
  if (FRahmen)
    FRahmen->LageSpeichern();
  if (FDoks) {
    for (int i = 0; i < FDoks->Anzahl(); ++i)
      ListenEinstellungenSichern(FDoks->Seite(i));
    // Offline the documents of the last signed-in run stay stored as they are.
    if (ERPAngemeldet)
      FDoks->ZustandSpeichern(QStringLiteral("app.dokumente"));
  }

  // 7.-8. Locks released, settings sent (a server out of reach keeps them pending).
  ERPAlleEntsperren();
  ERPEinstellungenUebertragen();

  // 9. A verified update setup first (its own switches restart the program); a restart asked for
  // (a new language, for one) only without one.
  if (!FPendingUpdateInstaller.Leer()) {
    QString fehler;
    if (!TERPUpdateInstaller::LaunchInstaller(FPendingUpdateInstaller, ProgramFileName(), fehler))
      ERPInfoDialog(ERPText(QStringLiteral("Hinweis")),
                    ERPTextFmt(QStringLiteral("Update-Setup konnte nicht gestartet werden: %s"), {ERPText(fehler)}));
    FPendingUpdateInstaller = TERPPendingUpdate();
  } else if (FNeustartNachEnde) {
    if (NeustartHook)
      NeustartHook();
    else if (ProzessSteuern)
      ERPNeuStarten();
  }

  // 10. Whatever still keeps the process alive is ended after a while.
  if (ErzwingenHook)
    ErzwingenHook(kErzwingenNachMs);
  else if (ProzessSteuern)
    ERPBeendenErzwingenNach(kErzwingenNachMs);
}
