// Key bindings of the main window. One application-wide event filter sees every key of the window
// and its controls before the focused control does: a bound key is taken there (an edit cannot
// keep a bound Strg+A for itself) and its action runs queued, once the key event is over, so an
// action that closes the focused control's page never deletes the control inside its own event.
// Keys of detached document windows come through the document area's OnTaste.
#include "shell/uMain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

#include "connection/uERPConnection.Anmeldung.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "ribbon/kivRibbon.Backstage.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "shell/uERPAktionen.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTastenDialog.h"
#include "workspace/uERPModulFrame.h"

namespace {

class TTastenFilter : public QObject {
public:
  explicit TTastenFilter(TfrmMain *AFenster) : QObject(AFenster), FFenster(AFenster)
  {
    setObjectName(QStringLiteral("TastenFilter"));
  }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override
  {
    const QEvent::Type art = AEvent->type();
    if (art != QEvent::KeyPress && art != QEvent::ShortcutOverride)
      return false;
    // Only the window and its own controls; dialogs, popups and detached windows are windows
    // of their own.
    if (!AWatched->isWidgetType() || static_cast<QWidget *>(AWatched)->window() != FFenster)
      return false;
    auto *taste = static_cast<QKeyEvent *>(AEvent);
    if (art == QEvent::KeyPress)
      return FFenster->TasteWeiterleiten(taste);
    // Claiming the override keeps every shortcut off the key; the key press then runs the action.
    if (AktionFuerTaste(TastenCode(taste), taste->modifiers()).isEmpty())
      return false;
    taste->accept();
    return true;
  }

private:
  TfrmMain *FFenster;
};

bool ModulIst(const TFrameERPModul *AFrame, const char *AModul)
{
  return AFrame && AFrame->ModulDef().Id.compare(QLatin1String(AModul), Qt::CaseInsensitive) == 0;
}

} // namespace

bool TfrmMain::TasteGedrueckt(int AKey, Qt::KeyboardModifiers AShift)
{
  const QString id = AktionFuerTaste(AKey, AShift);
  if (id.isEmpty())
    return false;
  const QPointer<TfrmMain> selbst(this);
  QMetaObject::invokeMethod(
      this,
      [selbst, id] {
        if (selbst)
          selbst->BefehlAusfuehren([selbst, id] {
            if (selbst)
              selbst->AktionAusfuehren(id);
          });
      },
      Qt::QueuedConnection);
  return true;
}

bool TfrmMain::TasteWeiterleiten(QKeyEvent *AEvent)
{
  if (!AEvent || !TasteGedrueckt(TastenCode(AEvent), AEvent->modifiers()))
    return false;
  AEvent->accept();
  return true;
}

void TfrmMain::TastenVerdrahten()
{
  // Once per window (the filter class has no meta object of its own, so it is found by name).
  if (findChild<QObject *>(QStringLiteral("TastenFilter"), Qt::FindDirectChildrenOnly))
    return;
  qApp->installEventFilter(new TTastenFilter(this));
}

bool TfrmMain::AktionKnopfAktiv(const QString &AId)
{
  // The toolbar's buttons hold the state RibbonZustand derived; a key does what its button may.
  const QToolButton *knopf = nullptr;
  if (AId == QLatin1String("neu"))
    knopf = FBtnNeu;
  else if (AId == QLatin1String("kopieren"))
    knopf = FBtnKopieren;
  else if (AId == QLatin1String("speichern"))
    knopf = FBtnSpeichern;
  else if (AId == QLatin1String("loeschen"))
    knopf = FBtnLoeschen;
  else if (AId == QLatin1String("uebernehmen"))
    knopf = FBtnUebernehmen;
  else if (AId == QLatin1String("beleg_senden"))
    knopf = FBtnSenden;
  else
    return true;
  return knopf && knopf->isVisible() && knopf->isEnabled();
}

void TfrmMain::AktionAusfuehren(const QString &AId)
{
  // The toolbar's state is derived afresh, so a key sees what the buttons would show now.
  RibbonZustand();
  TFrameERPModul *m = AktivesModul();
  if (AId == QLatin1String("liste_detail")) {
    ListeDetailClick(nullptr);
  } else if (AId == QLatin1String("neu")) {
    if (AktionKnopfAktiv(AId))
      NeuClick(nullptr);
  } else if (AId == QLatin1String("kopieren")) {
    if (AktionKnopfAktiv(AId))
      KopierenClick(nullptr);
  } else if (AId == QLatin1String("speichern")) {
    if (AktionKnopfAktiv(AId))
      SpeichernClick(nullptr);
  } else if (AId == QLatin1String("zuruecksetzen")) {
    ZuruecksetzenClick(nullptr);
  } else if (AId == QLatin1String("loeschen")) {
    if (AktionKnopfAktiv(AId))
      LoeschenClick(nullptr);
  } else if (AId == QLatin1String("drucken")) {
    DruckenClick(nullptr);
  } else if (AId == QLatin1String("uebernehmen")) {
    // Without the transfer service the handler itself shows the note of its button.
    if (AktionKnopfAktiv(AId) ||
        (ModulIst(m, "belege") && !m->AktuelleId().isEmpty() && (!ERPZielBelegarten || !ERPBelegUebernehmen)))
      UebernehmenClick(nullptr);
  } else if (AId == QLatin1String("beleg_senden")) {
    if (AktionKnopfAktiv(AId) || (ModulIst(m, "belege") && !m->AktuelleId().isEmpty() && !ERPBelegSenden))
      SendenClick(nullptr);
  } else if (AId == QLatin1String("aktualisieren")) {
    AktualisierenClick(nullptr);
  } else if (AId == QLatin1String("suche_modul")) {
    if (m)
      m->SucheFokus();
  } else if (AId == QLatin1String("suche_volltext")) {
    if (!ERPSucheErzeugen) {
      ERPInVorbereitungMelden(QStringLiteral("Volltextsuche"));
    } else if (FEdSuche) {
      FEdSuche->setFocus(Qt::ShortcutFocusReason);
      FEdSuche->selectAll();
    }
  } else if (AId == QLatin1String("dashboard")) {
    DashboardOeffnen();
  } else if (AId == QLatin1String("tab_schliessen")) {
    if (FDoks && FDoks->AktiverIndex() >= 0)
      FDoks->Schliessen(FDoks->AktiverIndex());
  } else if (AId == QLatin1String("designer")) {
    if (FDesignerErlaubt)
      DesignerUmschalten();
    else if (m && m->ImDetail() && !DesignerOeffnen && ERPDarf(m->ModulDef().Id, QStringLiteral("designen")))
      ERPInVorbereitungMelden(QStringLiteral("Maskendesigner öffnen"));
  } else if (AId == QLatin1String("neues_ticket")) {
    NeuesTicketClick(nullptr);
  } else if (AId == QLatin1String("posteingang")) {
    ModulOeffnen(QStringLiteral("posteingang"));
  } else if (AId == QLatin1String("tastenbelegung")) {
    TastenbelegungClick(nullptr);
  }
}

void TfrmMain::TastenbelegungClick(QObject *Sender)
{
  Q_UNUSED(Sender);
  if (FBackstage && !FBackstage->isHidden() && FRibbon)
    FRibbon->ToggleBackstage();
  TastenDialogZeigen(this);
}
