/*
 * Shows a single record of a module in a modal window, with a toolbar around an embedded
 * TFrameERPModul that does the loading, saving and deleting. The constructor already opens or
 * creates the record, and Ok must be checked before ModalAusfuehren starts its event loop. Button,
 * Esc and window close all meet in Schliessen, and Beenden stores the result and ends the loop.
 * While the mask designer is open the window is merely hidden; the loop keeps running and a timer
 * brings the window back.
 */
#include "workspace/uERPDatensatzDialog.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "connection/uERPConnection.Anmeldung.h"
#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Toolbar.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "mask/kivERP.Rechteck.h"
#include "platform/gui/EdgeAlign.h"
#include "workspace/uERPModulDialoge.h"
#include "workspace/uERPModulFrame.h"

namespace {

constexpr int kLeistenHoehe = 36;
// Milliseconds between two checks whether the designer is still open.
constexpr int kDesignerTakt = 400;

// The band stretches over the panel, so the designer button sits at the right edge.
class TBandStrecker : public QObject {
public:
  // The panel owns this helper as its QObject parent, so no pointer has to be kept and both go
  // together.
  TBandStrecker(QWidget *APanel, QWidget *ABand) : QObject(APanel), FBand(ABand) { APanel->installEventFilter(this); }

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override
  {
    if (AObject == parent() && AEvent->type() == QEvent::Resize) {
      auto *panel = static_cast<QWidget *>(AObject);
      // The band keeps its left edge and fills the rest: at x 10 in a panel of 980 it becomes 970
      // wide. The minimum of 40 leaves room for the right-hand bar.
      FBand->setGeometry(FBand->x(), FBand->y(), std::max(panel->width() - FBand->x(), 40), FBand->height());
    }
    // Not consumed, so the panel still handles its own resize.
    return false;
  }

private:
  QWidget *FBand;
};

} // namespace

TERPDatensatzDialog::TERPDatensatzDialog(const TERPModulDef &ADef, const QString &AParentFeld, const QString &AParentId,
                                         const QString &AId, const QStringList &AVorFelder, const QStringList &AVorWerte,
                                         QWidget *AParent)
    : QDialog(AParent)
{
  // 1
  FNeu = AId.isEmpty();
  setWindowTitle(ERPTextFmt(FNeu ? QStringLiteral("%s - neu anlegen") : QStringLiteral("%s - bearbeiten"), {ADef.Caption}));
  resize(980, 620);
  DialogFormVorbereiten(this);

  // 2: the toolbar on a band of the secondary colour with a rule below.
  const TKivERPThemePalette palette = ERPThemePalette();
  FLeiste = new TKivERPToolbarPanel(this);
  FLeiste->setObjectName(QStringLiteral("Datensatzleiste"));
  FLeiste->resize(width(), kLeistenHoehe);
  SetAlign(FLeiste, TAlignLayout::Top);
  auto *hintergrund = new TKivERPRechteck(FLeiste);
  hintergrund->SetFuellung(palette.Sekundaer);
  hintergrund->SetRand(palette.Linie);
  hintergrund->SetRandBreite(1);
  hintergrund->SetRandSeiten(TSides(TSide::Bottom));
  hintergrund->SetTrefferTest(false);
  SetAlign(hintergrund, TAlignLayout::Contents);
  hintergrund->lower();
  FBand = FLeiste->NeuesBand(kLeistenHoehe, 0);
  FBtnSchliessen = FBand->Knopf(QStringLiteral("arrow_exit"), ERPText(QStringLiteral("Schließen (Esc)")),
                                [this](QObject *) { Schliessen(); });
  FBand->Trenner();
  FBtnSpeichern = FBand->Knopf(QStringLiteral("Save"), ERPText(QStringLiteral("Speichern (Strg+S)")),
                               [this](QObject *) { Speichern(); });
  FBtnZurueck = FBand->Knopf(QStringLiteral("arrow_reset"), ERPText(QStringLiteral("Zurücksetzen (Änderungen verwerfen)")),
                             [this](QObject *) { Zuruecksetzen(); });
  FBand->Trenner();
  FBtnLoeschen = FBand->Knopf(QStringLiteral("dismiss"), ERPText(QStringLiteral("Löschen")), [this](QObject *) { Loeschen(); });
  FBandRechts = new TKivERPToolbar(FBand);
  FBandRechts->SetGreiferSichtbar(false);
  FBandRechts->resize(40, kLeistenHoehe);
  SetAlign(FBandRechts, TAlignLayout::Right);
  FBtnDesign = FBandRechts->Knopf(QStringLiteral("settings"), ERPText(QStringLiteral("Maske im Designer anpassen")),
                                  [this](QObject *) { Designer(); });
  // Without a gripper the one button is centred in the bar's 40 pixels.
  FBtnDesign->move((40 - FBtnDesign->width()) / 2, FBtnDesign->y());
  new TBandStrecker(FLeiste, FBand);

  // 3
  FFrame = new TFrameERPModul(this);
  SetAlign(FFrame, TAlignLayout::Client);
  // The toolbar has to exist by now, because this callback sets the state of its buttons and may
  // come as early as Init.
  FFrame->OnViewChanged = [this](QObject *) { KnoepfeAktualisieren(); };
  FFrame->SetFestfilter(AParentFeld, AParentId);
  FFrame->Init(ADef);
  FFrame->MenueVerbergen();

  if (FNeu) {
    // 4
    QStringList felder, werte;
    KontextVorgaben(ADef.Id, AParentFeld, AParentId, felder, werte);
    // The caller's values follow the context defaults. A pair with an empty field or value is
    // dropped, as is the surplus of the longer list.
    for (int i = 0; i < AVorFelder.size() && i < AVorWerte.size(); ++i)
      if (!AVorFelder[i].isEmpty() && !AVorWerte[i].isEmpty()) {
        felder << AVorFelder[i];
        werte << AVorWerte[i];
      }
    FFrame->NeuerDatensatzMit(felder, werte);
    FOk = FFrame->ImDetail() && !FFrame->AktuelleId().isEmpty();
    // Depends on the caller having passed fields at all, even if each pair was dropped above.
    if (FOk && !AVorFelder.isEmpty())
      FFrame->AlsGeaendertMarkieren();
  } else {
    // 5: a lock dialog the user cancels leaves the frame in its list.
    FOk = FFrame->OeffneDatensatz(AId) && FFrame->ImDetail();
  }

  FSpeichernKuerzel = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  // The window context lets Ctrl+S work whichever input of the embedded frame has the focus.
  FSpeichernKuerzel->setContext(Qt::WindowShortcut);
  QObject::connect(FSpeichernKuerzel, &QShortcut::activated, this, [this] { Speichern(); });

  // 6
  GroesseAnpassen();
  KnoepfeAktualisieren();
}

TERPDatensatzDialog::~TERPDatensatzDialog()
{
  if (FDesignerTimer)
    FDesignerTimer->stop();
  // The frame is a child and is destroyed after this destructor body, when the dialog's own part
  // is gone. The callback must not reach it then.
  FFrame->OnViewChanged = nullptr;
}

bool TERPDatensatzDialog::Ausfuehren(const QString &AModulId, const QString &AParentFeld, const QString &AParentId,
                                     const QString &AId)
{
  TERPModulDef def;
  // An unknown module or a missing login returns false before any window is built.
  if (!ERPModulSuchen(AModulId, def) || !ERPAngemeldet)
    return false;
  TERPDatensatzDialog dlg(def, AParentFeld, AParentId, AId, {}, {});
  // True means that something was saved or the record was deleted. False covers both a failed
  // opening and closing without a save.
  return dlg.Ok() && dlg.ModalAusfuehren();
}

bool TERPDatensatzDialog::AusfuehrenNeu(const QString &AModulId, const QStringList &AFelder, const QStringList &AWerte)
{
  TERPModulDef def;
  if (!ERPModulSuchen(AModulId, def) || !ERPAngemeldet)
    return false;
  TERPDatensatzDialog dlg(def, QString(), QString(), QString(), AFelder, AWerte);
  return dlg.Ok() && dlg.ModalAusfuehren();
}

bool TERPDatensatzDialog::ModalAusfuehren()
{
  // If Beenden has already run, nothing would quit the loop any more, so it is not started.
  if (!FFertig) {
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop schleife;
    FSchleife = &schleife;
    // A loop of its own is used because QDialog::exec returns as soon as the dialog is hidden,
    // which Designer does on purpose. This one runs until Beenden quits it.
    schleife.exec(QEventLoop::DialogExec);
    FSchleife = nullptr;
  }
  return FErgebnis;
}

void TERPDatensatzDialog::GroesseAnpassen()
{
  const QRectF platz = DialogArbeitsbereich(this);
  const qreal maxB = platz.width() - 80, maxH = platz.height() - 80;
  qreal b = width(), h = height();
  const QPointF dialog = FFrame->DialogGroesse();
  // A dialog size set in the design counts when it reaches 300 by 200 on both axes; otherwise the
  // size follows from the mask. Either way 80 pixels of the work area stay free.
  if (dialog.x() >= 300 && dialog.y() >= 200) {
    b = std::min(dialog.x(), maxB);
    h = std::min(dialog.y(), maxH);
  } else {
    const QPointF design = FFrame->DesignGroesse();
    // Margins are added and minimums kept: a mask of 900 by 600 gives 970 by 750, one of 500 by
    // 200 gives 640 by 380. An axis without a design size keeps its present length.
    if (design.x() > 0)
      b = std::min(std::max(design.x() + 70, qreal(640)), maxB);
    if (design.y() > 0)
      h = std::min(std::max(design.y() + 150, qreal(380)), maxH);
  }
  // The fixed size of a shown dialog is taken afresh when it shows again.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(int(std::lround(b)), int(std::lround(h)));
}

void TERPDatensatzDialog::KnoepfeAktualisieren()
{
  const bool maske = FFrame->ImDetail();
  const bool speichern = maske && FFrame->KannSpeichern();
  FBtnSpeichern->setEnabled(speichern);
  FBtnZurueck->setEnabled(speichern);
  FBtnLoeschen->setVisible(!FNeu);
  FBtnLoeschen->setEnabled(maske && FFrame->KannLoeschen());
  FBtnDesign->setVisible(FFrame->DarfDesignen());
}

bool TERPDatensatzDialog::Speichern()
{
  if (!FFrame->PflichtfelderGueltig())
    return false;
  if (FFrame->KannSpeichern())
    FFrame->SpeichernAktuell();
  // Success is read from the frame: if it still has something to save, the attempt failed and the
  // dialog stays open. Having nothing to save counts as done too.
  const bool fertig = !FFrame->KannSpeichern();
  if (fertig)
    FGespeichert = true;
  KnoepfeAktualisieren();
  return fertig;
}

void TERPDatensatzDialog::Zuruecksetzen()
{
  FFrame->Zuruecksetzen();
  KnoepfeAktualisieren();
}

void TERPDatensatzDialog::Loeschen()
{
  FFrame->LoeschenAktuell();
  KnoepfeAktualisieren();
  // The frame leaves its mask when the record is gone. If it is still there, the deletion did not
  // happen and the dialog stays open.
  if (!FFrame->ImDetail())
    Beenden(true);
}

void TERPDatensatzDialog::Schliessen()
{
  if (FFertig)
    return;
  // A new record that was never saved has to be discarded when closing, whether or not it has
  // changes. An existing one is merely reset.
  const bool nieGespeichert = FNeu && !FGespeichert;
  if (FFrame->ImDetail() && FFrame->KannSpeichern()) {
    if (ERPFrageDialog(ERPText(QStringLiteral("Schließen")),
                       ERPText(QStringLiteral("Es gibt ungespeicherte Änderungen. Speichern?")),
                       ERPText(QStringLiteral("Speichern")), ERPText(QStringLiteral("Verwerfen")))) {
      // A failed save, such as an empty mandatory field, keeps the window and the input.
      if (!Speichern())
        return;
    } else if (nieGespeichert) {
      FFrame->VerwerfeAktuellenDatensatz();
    } else {
      FFrame->Zuruecksetzen();
    }
  } else if (nieGespeichert) {
    FFrame->VerwerfeAktuellenDatensatz();
  }
  // An earlier save in this dialog still reports true, even if later changes were discarded.
  Beenden(FGespeichert);
}

void TERPDatensatzDialog::Beenden(bool AErgebnis)
{
  FErgebnis = AErgebnis;
  // Set before hiding, so a further close request is accepted and Schliessen does not ask again.
  // It also keeps DesignerTick from showing the window once more.
  FFertig = true;
  setResult(AErgebnis ? mrOk : mrCancel);
  if (FDesignerTimer)
    FDesignerTimer->stop();
  hide();
  if (FSchleife)
    FSchleife->quit();
}

// QDialog calls this for Esc, which thereby gets the same question about unsaved changes as the
// button.
void TERPDatensatzDialog::reject() { Schliessen(); }

void TERPDatensatzDialog::closeEvent(QCloseEvent *AEvent)
{
  if (FFertig) {
    AEvent->accept();
    return;
  }
  // The close is refused at first, because Schliessen may keep the dialog open; if it does finish,
  // Beenden hides the window.
  AEvent->ignore();
  Schliessen();
}

void TERPDatensatzDialog::Designer()
{
  // Hidden without Beenden, so the caller of ModalAusfuehren keeps waiting while the designer is
  // in use.
  hide();
  FFrame->OeffneDesigner();
  if (!FDesignerTimer) {
    FDesignerTimer = new QTimer(this);
    FDesignerTimer->setInterval(kDesignerTakt);
    QObject::connect(FDesignerTimer, &QTimer::timeout, this, [this] { DesignerTick(); });
  }
  FDesignerTimer->start();
}

void TERPDatensatzDialog::DesignerTick()
{
  // An unset hook counts as a closed designer, so the dialog comes back on the first tick.
  if (DesignerSichtbar && DesignerSichtbar())
    return;
  FDesignerTimer->stop();
  if (FFertig)
    return;
  // The design is reloaded before the size is computed, because GroesseAnpassen reads the measures
  // of the new mask.
  FFrame->DesignNeuLaden();
  GroesseAnpassen();
  KnoepfeAktualisieren();
  show();
  raise();
  activateWindow();
}

// ---------------------------------------------------------------------------------------------

bool DatensatzDialogZeigen(const QString &AModulId, const QString &AParentFeld, const QString &AParentId,
                           const QString &AId)
{
  return TERPDatensatzDialog::Ausfuehren(AModulId, AParentFeld, AParentId, AId);
}

// Puts the dialog behind a hook, so code that opens records needs no dependency on this class.
void InitializeUERPDatensatzDialog() { ERPDatensatzDialogOeffner = DatensatzDialogZeigen; }
