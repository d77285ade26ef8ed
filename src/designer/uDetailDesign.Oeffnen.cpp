// The entry routines behind the workspace hooks, the design lock and loading a module's mask.
#include "designer/uDetailDesign.h"
#include "designer/uFelderPalette.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsView>
#include <QScrollBar>
#include <QPointer>

#include "connection/uERPSatzsperre.h"
#include "controls/uERPDialog.h"
#include "controls/uERPLadeForm.h"
#include "core/uERPSprache.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/toolbar/kivToolBar.Button.h"
#include "dock/toolbar/kivToolBar.ControlBar.h"
#include "workspace/uERPModulFrame.h"

namespace {

// The one designer window. The guarded pointer turns null when the window is destroyed, so callers
// only need to test DetailDesignInstanz for null.
QPointer<TfrmDetailDesign> &DetailDesignZeiger()
{
  static QPointer<TfrmDetailDesign> p;
  return p;
}

// Closes the busy window on every way out of the scope.
class TDetailDesignBeschaeftigt {
public:
  explicit TDetailDesignBeschaeftigt(const QString &AText) { BeschaeftigtAnzeigen(AText); }
  ~TDetailDesignBeschaeftigt() { BeschaeftigtBeenden(); }
  TDetailDesignBeschaeftigt(const TDetailDesignBeschaeftigt &) = delete;
  TDetailDesignBeschaeftigt &operator=(const TDetailDesignBeschaeftigt &) = delete;
};

// Module "artikel" gives the lock name "design:artikel". Taking, testing and releasing must all
// use this function, or they would address different locks.
QString DetailDesignSperrModul(const QString &AModul) { return QStringLiteral("design:") + AModul; }

// The design lock of a module through the lock dialog: false when cancelled.
bool DesignSperreNehmen(const TERPModulDef &ADef, bool &ANurLesen, QString &AWer)
{
  ANurLesen = false;
  AWer.clear();
  TERPSperrInhaber inhaber;
  const int r = ERPSperrenMitDialog(DetailDesignSperrModul(ADef.Id), ADef.Id,
                                    ERPTextFmt(QStringLiteral("Maske \"%s\""), {ERPText(ADef.Caption)}), inhaber);
  // Result 2 means cancelled; 1 means someone else holds the lock and the mask opens read-only
  // with the holder's description; otherwise the mask can be edited.
  if (r == 2)
    return false;
  if (r == 1) {
    ANurLesen = true;
    AWer = inhaber.Beschreibung();
  }
  return true;
}

} // namespace

TfrmDetailDesign *DetailDesignInstanz() { return DetailDesignZeiger().data(); }

TfrmDetailDesign::~TfrmDetailDesign()
{
  // Set before anything is taken apart, because the steps queued by Verzoegert test it.
  FSchliessend = true;
  // The children outlive this part of the window: nothing of theirs may call back into it.
  if (FScroll) {
    FScroll->horizontalScrollBar()->disconnect(this);
    FScroll->verticalScrollBar()->disconnect(this);
  }
  if (FZoomBox)
    FZoomBox->disconnect(this);
  if (FCboSektion)
    FCboSektion->disconnect(this);
  if (FSurface) {
    FSurface->OnControlModified = nullptr;
    FSurface->OnUndoRequest = nullptr;
    FSurface->OnRedoRequest = nullptr;
    FSurface->OnMouseDown = nullptr;
    FSurface->OnMouseMove = nullptr;
    FSurface->OnMouseUp = nullptr;
    FSurface->OnDeleteRequest = nullptr;
    FSurface->OnSelectionChanged = nullptr;
    FSurface->OnDragCompanions = nullptr;
    FSurface->OnIsLocked = nullptr;
    FSurface->OnGeometry = nullptr;
    FSurface->OnCopyRequest = nullptr;
    FSurface->OnCutRequest = nullptr;
    FSurface->OnPasteRequest = nullptr;
  }
  if (FControlBar)
    FControlBar->OnLayoutChanged = nullptr;
  if (FDock)
    FDock->OnPanelClosed = nullptr;
  PaletteLoesen();
  // The guarded pointer would clear itself only in the base class destructor. Clearing it here
  // ends access to a half-destroyed window earlier, and the comparison leaves a newer window's
  // entry alone.
  if (DetailDesignZeiger().data() == this)
    DetailDesignZeiger() = nullptr;
}

// Switches the window to another module's lock: the old lock is released if it belongs to a
// different module, then the new state is noted. The lock for AModul must already have been
// requested through DesignSperreNehmen, as nothing is acquired here.
void TfrmDetailDesign::SperreSetzen(const QString &AModul, bool ANurLesen, const QString &AWer)
{
  if (!FSperrModul.isEmpty() && QString::compare(FSperrModul, AModul, Qt::CaseInsensitive) != 0) {
    const QString alt = FSperrModul;
    // Forgotten before the release is tried, so a failure does not leave the old module noted as
    // held.
    FSperrModul.clear();
    // A release that fails leaves the lock to expire on the server; it never blocks the caller.
    try {
      ERPEntsperren(DetailDesignSperrModul(alt), alt);
    } catch (...) {
    }
  }
  FNurLesen = ANurLesen;
  FSperrWer = AWer;
  // Only a lock confirmed as held is remembered. In read-only mode FSperrModul is not set to the
  // module, so someone else's lock is not released later.
  if (!AModul.isEmpty() && !ANurLesen && ERPGesperrt(DetailDesignSperrModul(AModul), AModul))
    FSperrModul = AModul;
}

// Resets the window to another mask. SperreSetzen must run first, because the title and the hint
// at the end read FNurLesen and FSperrWer.
void TfrmDetailDesign::MaskeLaden(const TERPModulDef &ADef, const TERPFieldLayoutArray &ALayout, std::function<void()> AOnGespeichert)
{
  FDef = ADef;
  // Two object kinds are tied to one module each: "stuecklistenart" is offered only for artikel,
  // "belegausgabe" only for kunden, in the palette as well as in the insert actions.
  const bool artikel = QString::compare(ADef.Id, QLatin1String("artikel"), Qt::CaseInsensitive) == 0;
  const bool kunden = QString::compare(ADef.Id, QLatin1String("kunden"), Qt::CaseInsensitive) == 0;
  for (kivToolBar::TkivToolButton *k : FPalKnoepfe) {
    const QString art = k->property("Art").toString();
    if (art == QLatin1String("stuecklistenart"))
      k->setHidden(!artikel);
    else if (art == QLatin1String("belegausgabe"))
      k->setHidden(!kunden);
  }
  if (QAction *a = EinfuegenAktion(QStringLiteral("stuecklistenart")))
    a->setVisible(artikel);
  if (QAction *a = EinfuegenAktion(QStringLiteral("belegausgabe")))
    a->setVisible(kunden);
  PaletteAnordnen();

  FOnGespeichert = std::move(AOnGespeichert);
  FEditDesignId.clear();
  FGeaendert = false;
  QString titel = QStringLiteral("kivERP ") + ERPText(QStringLiteral("Maskendesigner")) + QStringLiteral("  -  ") + ERPText(ADef.Caption);
  if (FNurLesen)
    titel += QStringLiteral("  ") + ERPText(QStringLiteral("(schreibgeschützt)"));
  setWindowTitle(titel);

  PaletteKnoepfeAktualisieren();
  // The history belongs to the previous mask; an undo across the switch would put its objects on
  // this one.
  FUndo.clear();
  FRedo.clear();
  // Left empty so that SektionsauswahlFuellen chooses the first section of the new mask.
  FAktiveSektion.clear();

  FDesign = ALayout;
  // Only script and events are taken from the stored design; the layout is the one the caller
  // passed in.
  const TERPDesign gespeichert = DesignLaden(ADef.Id);
  CodeUmschalten(false);
  FSkript = gespeichert.Skript;
  FMaskenEreignisse = gespeichert.Ereignisse;
  SkriptInEditor(FSkript);

  FSektionen = SektionenVon(FDesign);
  SektionsauswahlFuellen();
  Hinweisen(QString());
  FlaecheAufbauen();
  // The loaded state becomes the first one undo can return to. The base is empty because there is
  // nothing to share with the previous mask.
  FLastSnapshot = DesignSchnappschuss(FDesign, {});
  VerknuepfungenMelden();
  if (FFelder)
    FFelder->SetzeModul(FDef.Id);

  // A field armed earlier is an index into the columns of the previous module and would point at a
  // different column now.
  PlatzierenAbbrechen();
  // The hint of a repaired hierarchy stays unless the read-only note replaces it.
  if (FNurLesen)
    Hinweisen(ERPTextFmt(QStringLiteral("Schreibgeschützt: %s bearbeitet diese Maske gerade."), {FSperrWer}));
}

// Three cases: a window showing another module is reloaded after a question about unsaved changes,
// a window already showing this module is only brought forward, and without a window one is
// created. AOnGespeichert is taken over only when the call goes through.
void DetailDesignOeffnen(const TERPModulDef &ADef, const TERPFieldLayoutArray &ALayout, std::function<void()> AOnGespeichert,
                         const QString &ASektion)
{
  TfrmDetailDesign *d = DetailDesignInstanz();
  if (d && QString::compare(d->Def().Id, ADef.Id, Qt::CaseInsensitive) != 0) {
    if (d->Geaendert()) {
      d->NachVorne();
      const QString text =
          ERPTextFmt(QStringLiteral("Der Maskendesigner hat ungespeicherte Änderungen an \"%s\"."), {ERPText(d->Def().Caption)}) +
          QStringLiteral("\r\n") + ERPTextFmt(QStringLiteral("Verwerfen und \"%s\" öffnen?"), {ERPText(ADef.Caption)});
      if (!ERPFrageDialog(ERPText(QStringLiteral("Frage")), text, ERPText(QStringLiteral("Ja")), ERPText(QStringLiteral("Nein"))))
        return;
    }
    bool nurLesen = false;
    QString wer;
    // The new lock is obtained before SperreSetzen gives up the old one, so cancelling leaves the
    // open mask and its lock untouched.
    if (!DesignSperreNehmen(ADef, nurLesen, wer))
      return;
    {
      // The block closes the busy window before the designer is brought to the front.
      TDetailDesignBeschaeftigt busy(ERPTextFmt(QStringLiteral("Maske \"%s\" wird geladen ..."), {ERPText(ADef.Caption)}));
      d->SperreSetzen(ADef.Id, nurLesen, wer);
      d->MaskeLaden(ADef, ALayout, std::move(AOnGespeichert));
      if (!ASektion.isEmpty())
        d->SektionZeigen(ASektion);
    }
    d->NachVorne();
    return;
  }
  // ALayout is ignored here, so work in progress on the same mask survives a second call.
  if (d) {
    d->SetOnGespeichert(std::move(AOnGespeichert));
    d->SektionZeigen(ASektion);
    d->NachVorne();
    return;
  }
  bool nurLesen = false;
  QString wer;
  if (!DesignSperreNehmen(ADef, nurLesen, wer))
    return;
  // Shown only after the lock dialog, which needs the user's answer. It stays until the function
  // returns.
  TDetailDesignBeschaeftigt busy(ERPText(QStringLiteral("Maskendesigner wird geladen ...")));
  d = new TfrmDetailDesign();
  // Registered before loading, since Verzoegert drops steps of a window that is not the current
  // instance.
  DetailDesignZeiger() = d;
  d->SperreSetzen(ADef.Id, nurLesen, wer);
  BeschaeftigtText(ERPTextFmt(QStringLiteral("Maske \"%s\" wird aufgebaut ..."), {ERPText(ADef.Caption)}));
  d->MaskeLaden(ADef, ALayout, std::move(AOnGespeichert));
  d->show();
  if (!ASektion.isEmpty())
    d->SektionZeigen(ASektion);
}

bool DetailDesignSichtbar()
{
  TfrmDetailDesign *d = DetailDesignInstanz();
  return d && d->isVisible();
}

// Follows the caller only if the visible designer shows the same module; otherwise the call has no
// effect.
void DetailDesignFeldZeigen(const QString &AModul, const QString &ASektion)
{
  TfrmDetailDesign *d = DetailDesignInstanz();
  if (d && d->isVisible() && QString::compare(d->Def().Id, AModul, Qt::CaseInsensitive) == 0)
    d->SektionZeigen(ASektion);
}

void DesignerEreignisBeforeSave()
{
  TfrmDetailDesign *d = DetailDesignInstanz();
  if (d && d->isVisible())
    d->EreignisBeforeSaveZeigen();
}

void InitializeDetailDesign()
{
  DesignerOeffnen = DetailDesignOeffnen;
  DesignerSichtbar = DetailDesignSichtbar;
  DesignerFeldZeigen = DetailDesignFeldZeigen;
}

void FinalizeDetailDesign()
{
  if (TfrmDetailDesign *d = DetailDesignInstanz()) {
    // Clears the change mark before closing, so unsaved changes are dropped at shutdown.
    d->SetGeaendert(false);
    d->close();
    delete d;
  }
}
