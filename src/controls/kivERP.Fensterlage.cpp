/*
 * Moves forms over the window that called them, by way of two hooks. The subscription to forms
 * about to be shown notes the caller of a modal form and moves re-shown registered forms; the
 * positioner service lets the service it wraps place the form and then moves it. Both consult the
 * registry in GFormLage, which exists from ERPFensterlageInstallieren until
 * ERPFensterlageEntfernen. AufruferFuer picks the caller and UeberAufruferPlatzieren does the
 * move.
 */
#include "controls/kivERP.Fensterlage.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <cmath>

#include "platform/gui/Forms.h"

bool ERPAlleFormularePlatzieren = false;

namespace {

TKivERPFormLage *GFormLage = nullptr;
std::shared_ptr<IFormPositionerService> GVorherigerDienst;
std::shared_ptr<TKivERPFormPositionierer> GEigenerDienst;

bool PositionPlatzierbar(TFormPosition APosition)
{
  return APosition == TFormPosition::ScreenCenter || APosition == TFormPosition::MainFormCenter ||
         APosition == TFormPosition::OwnerFormCenter;
}

QWidget *FensterVon(QWidget *AWidget) { return AWidget != nullptr ? AWidget->window() : nullptr; }

} // namespace

TKivERPFormLage::TKivERPFormLage(QObject *AOwner) : QObject(AOwner)
{
  FAbo = SubscribeFormBeforeShown([this](const TFormBeforeShown &AMeldung) { FormVorAnzeige(AMeldung); });
}

TKivERPFormLage::~TKivERPFormLage() { UnsubscribeFormBeforeShown(FAbo); }

bool TKivERPFormLage::IstAngemeldet(const QWidget *AForm) const { return FAngemeldet.contains(AForm); }

QWidget *TKivERPFormLage::AngemeldeterAufrufer(const QWidget *AForm) const { return FAngemeldet.value(AForm).data(); }

bool TKivERPFormLage::HatModalAufrufer(const QWidget *AForm) const { return FModalAufrufer.contains(AForm); }

void TKivERPFormLage::ModalAufruferEntfernen(const QWidget *AForm) { FModalAufrufer.remove(AForm); }

void TKivERPFormLage::FreiMeldung(QObject *AObjekt)
{
  // The same form or caller can pass here many times; the unique connection keeps it to one call
  // of Notification per destroyed object.
  if (AObjekt != nullptr)
    connect(AObjekt, &QObject::destroyed, this, &TKivERPFormLage::Notification, Qt::UniqueConnection);
}

void TKivERPFormLage::Notification(QObject *AObjekt)
{
  // The signal comes from inside the object's destructor, so AObjekt serves only as an address to
  // compare. Dropping its entries also keeps a later form at the same address from inheriting the
  // caller.
  FAngemeldet.remove(AObjekt);
  FModalAufrufer.remove(AObjekt);
  for (auto it = FAngemeldet.begin(); it != FAngemeldet.end(); ++it)
    if (it.value().data() == AObjekt)
      it.value().clear();
  for (auto it = FModalAufrufer.begin(); it != FModalAufrufer.end(); ++it)
    if (it.value().data() == AObjekt)
      it.value().clear();
}

void TKivERPFormLage::Anmelden(QWidget *AForm, QWidget *AAufrufer)
{
  if (AForm == nullptr)
    return;
  // A null caller still makes an entry: the form then counts as registered, and AufruferFuer falls
  // through to the other candidates.
  FAngemeldet.insert(AForm, FensterVon(AAufrufer));
  FreiMeldung(AForm);
  FreiMeldung(FensterVon(AAufrufer));
}

bool TKivERPFormLage::SollPlatzieren(const QWidget *AForm, TFormPosition APosition) const
{
  if (AForm == nullptr || !PositionPlatzierbar(APosition))
    return false;
  if (AForm == MainForm() || IsPopupForm(AForm))
    return false;
  return ERPAlleFormularePlatzieren || FAngemeldet.contains(AForm);
}

QWidget *TKivERPFormLage::AufruferFuer(const QWidget *AForm) const
{
  // A registered caller that is hidden or minimized is passed over but keeps its entry, so it can
  // serve again at a later showing.
  QWidget *angemeldet = FAngemeldet.value(AForm).data();
  if (FormBrauchbar(angemeldet, AForm))
    return angemeldet;
  QWidget *modal = FModalAufrufer.value(AForm).data();
  if (FormBrauchbar(modal, AForm))
    return modal;
  return StandardAufrufer(AForm);
}

void TKivERPFormLage::FormVorAnzeige(const TFormBeforeShown &AMeldung)
{
  try {
    QWidget *form = AMeldung.Form;
    const TFormPosition position = FormPosition(form);
    if (AMeldung.Modal && SollPlatzieren(form, position)) {
      // Taken before the form is shown, because afterwards the form itself may be the active
      // window, which FormBrauchbar rejects as its own caller.
      QWidget *aufrufer = StandardAufrufer(form);
      FModalAufrufer.insert(form, aufrufer);
      FreiMeldung(form);
      FreiMeldung(aufrufer);
    }
    // A hidden and re-shown registered dialog follows its caller.
    if (!AMeldung.FirstShowing && FAngemeldet.contains(form) && SollPlatzieren(form, position))
      UeberAufruferPlatzieren(form, AufruferFuer(form));
  } catch (...) {
  }
}

void TKivERPFormPositionierer::PlaceOnScreen(QWidget *AForm, TFormPosition APosition)
{
  // The wrapped service goes first: its position stands when this unit does not place the form,
  // and it cannot undo the move below.
  if (FOriginal)
    FOriginal->PlaceOnScreen(AForm, APosition);
  try {
    TKivERPFormLage *lage = ERPFormLage();
    if (lage != nullptr && lage->SollPlatzieren(AForm, APosition)) {
      QWidget *aufrufer = lage->AufruferFuer(AForm);
      // The noted modal caller is good for one showing; it may go only after AufruferFuer has read
      // it.
      lage->ModalAufruferEntfernen(AForm);
      UeberAufruferPlatzieren(AForm, aufrufer);
    }
  } catch (...) {
  }
}

TKivERPFormLage *ERPFormLage() { return GFormLage; }

void ERPFensterlageInstallieren()
{
  if (GFormLage == nullptr)
    GFormLage = new TKivERPFormLage();
  if (!GEigenerDienst) {
    // The current service is saved before it is replaced, since the wrapper delegates to it and
    // removal puts it back. The guard keeps a second call from wrapping our own service.
    GVorherigerDienst = FormPositionerService();
    GEigenerDienst = std::make_shared<TKivERPFormPositionierer>(GVorherigerDienst);
    SetFormPositionerService(GEigenerDienst);
  }
  // Installed before the application object existed: the filter comes as soon as it does.
  InstallFormShowFilter();
}

void ERPFensterlageEntfernen()
{
  // A service that someone else set later stays in place. If it still holds ours, PlaceOnScreen
  // finds GFormLage null and merely forwards.
  if (GEigenerDienst && FormPositionerService() == GEigenerDienst)
    SetFormPositionerService(GVorherigerDienst);
  GEigenerDienst.reset();
  GVorherigerDienst.reset();
  delete GFormLage;
  GFormLage = nullptr;
}

void ERPFensterlageAktivieren(bool AAlle)
{
  ERPAlleFormularePlatzieren = AAlle;
  ERPFensterlageInstallieren();
}

void FensterAnmelden(QWidget *AForm, QWidget *AAufrufer)
{
  if (AForm == nullptr)
    return;
  ERPFensterlageInstallieren();
  // SollPlatzieren would refuse any other position mode, so the registration alone would have no
  // effect.
  if (!PositionPlatzierbar(FormPosition(AForm)))
    SetFormPosition(AForm, TFormPosition::OwnerFormCenter);
  GFormLage->Anmelden(AForm, AAufrufer);
  // A form not shown so far is left to PlaceOnScreen at its first showing.
  if (!FormWasShown(AForm))
    return;
  try {
    QWidget *aufrufer = AAufrufer != nullptr ? FensterVon(AAufrufer) : StandardAufrufer(AForm);
    UeberAufruferPlatzieren(AForm, aufrufer);
  } catch (...) {
  }
}

bool FormBrauchbar(const QWidget *AForm, const QWidget *AFuer)
{
  return AForm != nullptr && AForm != AFuer && AForm->isVisible() && AForm->windowHandle() != nullptr &&
         !AForm->isMinimized() && !IsPopupForm(AForm);
}

QWidget *StandardAufrufer(const QWidget *AForm)
{
  QWidget *aktiv = QApplication::activeWindow();
  if (FormBrauchbar(aktiv, AForm))
    return aktiv;
  QWidget *haupt = MainForm();
  if (FormBrauchbar(haupt, AForm))
    return haupt;
  return nullptr;
}

QRectF Arbeitsbereich(const QWidget *AAufrufer)
{
  if (AAufrufer != nullptr && AAufrufer->windowHandle() != nullptr)
    return QRectF(WorkAreaOf(AAufrufer));
  return QRectF(PrimaryWorkArea());
}

QPointF FensterlageBerechnen(const QRectF &AAufrufer, const QRectF &AArbeitsbereich, const QSizeF &AGroesse)
{
  const qreal w = AGroesse.width();
  const qreal h = AGroesse.height();
  // Caller at 1500 with width 400, form 600 wide: x = 1500 + (400 - 600) / 2 = 1400. With a work
  // area ending at 1920 the right edge, 2000, is too far, so x becomes 1320.
  qreal x = AAufrufer.left() + (AAufrufer.width() - w) / 2;
  qreal y = AAufrufer.top() + (AAufrufer.height() - h) / 2;
  if (!AArbeitsbereich.isEmpty()) {
    if (x + w > AArbeitsbereich.right())
      x = AArbeitsbereich.right() - w;
    if (y + h > AArbeitsbereich.bottom())
      y = AArbeitsbereich.bottom() - h;
    // Left and top are checked last so that they win: a form 2000 wide in an area from 0 to 1920
    // first gets x = -80 and then 0.
    if (x < AArbeitsbereich.left())
      x = AArbeitsbereich.left();
    if (y < AArbeitsbereich.top())
      y = AArbeitsbereich.top();
  }
  return QPointF(std::nearbyint(x), std::nearbyint(y));
}

void UeberAufruferPlatzieren(QWidget *AForm, QWidget *AAufrufer)
{
  if (AForm == nullptr || !FormBrauchbar(AAufrufer, AForm))
    return;
  const QRectF aufrufer(AAufrufer->frameGeometry());
  // Frame rectangles are used for both windows because move also sets the corner of the frame,
  // title bar included.
  const QPointF ziel = FensterlageBerechnen(aufrufer, Arbeitsbereich(AAufrufer), QSizeF(AForm->frameGeometry().size()));
  AForm->move(int(ziel.x()), int(ziel.y()));
}

void FinalizeKivERPFensterlage() { ERPFensterlageEntfernen(); }
