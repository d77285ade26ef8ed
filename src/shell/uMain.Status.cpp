// The status bar's texts, the three timers of the running window (design stamp, call links,
// open approvals) and the telephony monitor's start and call events.
#include "shell/uMain.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPSprache.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPFensterRahmen.h"
#include "shell/uERPHintergrund.h"
#include "shell/uERPNachbarDienste.h"
#include "workspace/uERPModulFrame.h"

using namespace kivRibbon;

namespace {

// The first module frame of a page, the page itself first, then depth-first through its children.
TFrameERPModul *ModulFrameIn(QObject *AObjekt)
{
  if (!AObjekt)
    return nullptr;
  if (auto *frame = dynamic_cast<TFrameERPModul *>(AObjekt))
    return frame;
  for (QObject *kind : AObjekt->children())
    if (TFrameERPModul *frame = ModulFrameIn(kind))
      return frame;
  return nullptr;
}

void TapiProtokoll(const QString &AZeile)
{
  if (ERPTapiLog)
    ERPTapiLog(AZeile);
}

} // namespace

void TfrmMain::StatuszeileAktualisieren()
{
  if (!sbBMain)
    return;
  if (ERPAngemeldet) {
    const QString mandant = ERPMandantAnzeige();
    if (!mandant.isEmpty())
      sbBMain->SetLeftText(ERPTextFmt(QStringLiteral("Angemeldet als %s  |  Mandant: %s  |  %s"),
                                      {ERPAnmeldename, mandant, ERPServerUrl}));
    else
      sbBMain->SetLeftText(ERPTextFmt(QStringLiteral("Angemeldet als %s  |  %s"), {ERPAnmeldename, ERPServerUrl}));
    // The window's own title follows the caption the ribbon draws, for task bars and window lists.
    setWindowTitle(QStringLiteral("kivERP - ") + mandant);
    if (FRibbon)
      FRibbon->SetCaption(windowTitle());
  } else {
    sbBMain->SetLeftText(ERPText(QStringLiteral("Offline-Modus (Demo-Daten)")));
    setWindowTitle(QStringLiteral("kivERP Client"));
    if (FRibbon)
      FRibbon->SetCaption(windowTitle());
  }
}

void TfrmMain::FreigabenAnzeigen()
{
  if (!sbBMain || !ERPAngemeldet)
    return;
  // A count that cannot be had clears the text; the status bar never shows an error.
  int anzahl = -1;
  try {
    if (ERPOffeneAufgabenAnzahl)
      anzahl = ERPOffeneAufgabenAnzahl();
  } catch (...) {
    anzahl = -1;
  }
  sbBMain->SetRightText(anzahl <= 0 ? QString() : ERPTextFmt(QStringLiteral("%d offene Freigaben"), {anzahl}));
}

void TfrmMain::FreigabenTimer()
{
  if (ERPAngemeldet && !BeendenAngefordert())
    FreigabenAnzeigen();
}

void TfrmMain::DesignStandPruefen()
{
  if (!ERPAngemeldet)
    return;
  // The designer holds a mask open: the next tick looks again.
  if (DesignerSichtbar && DesignerSichtbar())
    return;
  const QString stand = ERPDesignStand();
  // An empty stamp is a failed call, not a change.
  if (stand.isEmpty() || stand == FDesignStand)
    return;
  FDesignStand = stand;
  DesignsNeuLaden();
}

void TfrmMain::DesignsNeuLaden()
{
  ERPDesignsNeuLaden();
  if (FDoks) {
    for (int i = 0; i < FDoks->Anzahl(); ++i) {
      TFrameERPModul *frame = ModulFrameIn(FDoks->Seite(i));
      if (!frame)
        continue;
      // One frame's failure keeps that frame's design; the others still reload.
      try {
        frame->DesignNeuLaden();
      } catch (...) {
      }
    }
  }
  StatuszeileAktualisieren();
}

void TfrmMain::TapiStarten()
{
  const QString aktiv = ERPLokalWert(QStringLiteral("tapi.aktiv"));
  const QString linie = ERPLokalWert(QStringLiteral("tapi.linie"));
  TapiProtokoll(QStringLiteral("TapiStarten: aktiv=\"") + aktiv + QStringLiteral("\" linie=\"") + linie +
                QStringLiteral("\" angemeldet=") + (ERPAngemeldet ? QStringLiteral("True") : QStringLiteral("False")));
  if (aktiv == QLatin1String("1")) {
    if (!ERPTapiStart)
      return;
    // Events queued before the window went are dropped with it.
    QPointer<TfrmMain> selbst(this);
    ERPTapiStart(
        linie,
        [selbst](const TERPAnruf &AAnruf) {
          if (selbst)
            selbst->AnrufGemeldet(AAnruf);
        },
        [selbst](uint32_t ACallId) {
          if (selbst)
            selbst->AnrufEnde(ACallId);
        });
  } else if (ERPTapiStopp) {
    ERPTapiStopp();
  }
}

void TfrmMain::AnrufGemeldet(const TERPAnruf &AAnruf)
{
  if (ERPAnrufDialogZeigen)
    ERPAnrufDialogZeigen(AAnruf);
}

void TfrmMain::AnrufEnde(uint32_t ACallId)
{
  if (ERPAnrufBeendet)
    ERPAnrufBeendet(ACallId);
}

void TfrmMain::AnrufLinksPruefen()
{
  // Offline the links wait in their folder for a later sign-in.
  if (!ERPAngemeldet || !ERPAnrufLinksAbholen)
    return;
  const QStringList links = ERPAnrufLinksAbholen();
  for (const QString &link : links) {
    TERPAnruf anruf;
    bool gelesen = false;
    // Their files are gone already: a link that breaks the reader must not take the rest along.
    try {
      gelesen = ERPAnrufLinkLesen && ERPAnrufLinkLesen(link, anruf);
    } catch (...) {
      gelesen = false;
    }
    if (!gelesen)
      continue;
    TapiProtokoll(QStringLiteral("ANRUF-LINK ") + link);
    AnrufGemeldet(anruf);
  }
}

void TfrmMain::FensterGroesseGeaendert()
{
  if (FRahmen)
    FRahmen->FensterResize();
}

void TfrmMain::TimerStarten()
{
  DesignTimerStarten();
  AnrufUndFreigabenTimerStarten();
}

void TfrmMain::DesignTimerStarten()
{
  if (!FDesignTimer) {
    FDesignTimer = new QTimer(this);
    FDesignTimer->setObjectName(QStringLiteral("DesignTimer"));
    FDesignTimer->setInterval(20000);
    connect(FDesignTimer, &QTimer::timeout, this, [this] { DesignStandPruefen(); });
  }
  if (ERPAngemeldet)
    FDesignTimer->start();
  else
    FDesignTimer->stop();
}

void TfrmMain::AnrufUndFreigabenTimerStarten()
{
  if (!FAnrufLinkTimer) {
    FAnrufLinkTimer = new QTimer(this);
    FAnrufLinkTimer->setObjectName(QStringLiteral("AnrufLinkTimer"));
    FAnrufLinkTimer->setInterval(1000);
    connect(FAnrufLinkTimer, &QTimer::timeout, this, [this] { AnrufLinksPruefen(); });
  }
  FAnrufLinkTimer->start();

  if (!FAufgabenTimer) {
    FAufgabenTimer = new QTimer(this);
    FAufgabenTimer->setObjectName(QStringLiteral("AufgabenTimer"));
    FAufgabenTimer->setInterval(120000);
    connect(FAufgabenTimer, &QTimer::timeout, this, [this] { FreigabenTimer(); });
  }
  if (ERPAngemeldet) {
    FAufgabenTimer->start();
    QMetaObject::invokeMethod(this, [this] { FreigabenAnzeigen(); }, Qt::QueuedConnection);
  } else {
    FAufgabenTimer->stop();
  }
}
