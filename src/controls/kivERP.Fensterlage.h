#pragma once
// Dialogs and secondary windows open centred over the window that called them, on that
// window's display and inside its work area, instead of wherever Qt or the window manager
// would put them. A registry remembers which form was called from which; a form positioner
// service places forms on their first showing, and a re-shown registered form follows its
// caller again. UI thread only; placement never raises.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>

#include "platform/gui/FormPositioner.h"

class QWidget;

class TKivERPFormLage : public QObject {
public:
  explicit TKivERPFormLage(QObject *AOwner = nullptr);
  ~TKivERPFormLage() override;

  // Records the pair, replacing an earlier entry. AAufrufer may be null (the default caller is
  // used then). Neither form is owned; their destruction is followed.
  void Anmelden(QWidget *AForm, QWidget *AAufrufer);
  // Whether this unit places AForm when it opens with position mode APosition.
  bool SollPlatzieren(const QWidget *AForm, TFormPosition APosition) const;
  // The form to place AForm over: the registered caller, else the form that was active when
  // AForm was about to be shown modally, else the default caller; null when none can serve.
  QWidget *AufruferFuer(const QWidget *AForm) const;

  bool IstAngemeldet(const QWidget *AForm) const;
  QWidget *AngemeldeterAufrufer(const QWidget *AForm) const;
  bool HatModalAufrufer(const QWidget *AForm) const;
  void ModalAufruferEntfernen(const QWidget *AForm);

private:
  void FormVorAnzeige(const TFormBeforeShown &AMeldung);
  void FreiMeldung(QObject *AObjekt);
  void Notification(QObject *AObjekt);

  QHash<const QObject *, QPointer<QWidget>> FAngemeldet;
  QHash<const QObject *, QPointer<QWidget>> FModalAufrufer;
  int FAbo = 0;
};

// Stands in for the platform's form positioner and wraps the one it replaced.
class TKivERPFormPositionierer : public IFormPositionerService {
public:
  explicit TKivERPFormPositionierer(std::shared_ptr<IFormPositionerService> AOriginal)
      : FOriginal(std::move(AOriginal)) {}
  void PlaceOnScreen(QWidget *AForm, TFormPosition APosition) override;
  const std::shared_ptr<IFormPositionerService> &Original() const { return FOriginal; }

private:
  std::shared_ptr<IFormPositionerService> FOriginal;
};

// Place every qualifying form, not only registered ones.
extern bool ERPAlleFormularePlatzieren;

// The registry, null until installed.
TKivERPFormLage *ERPFormLage();

void ERPFensterlageAktivieren(bool AAlle);
// Attaches AForm to its calling form (null: the default caller). A form with a position mode
// other than ScreenCenter, MainFormCenter or OwnerFormCenter is switched to OwnerFormCenter.
// A form that is showing already is placed at once.
void FensterAnmelden(QWidget *AForm, QWidget *AAufrufer);

void ERPFensterlageInstallieren();
// Restores the form positioner that was there before and frees the registry.
void ERPFensterlageEntfernen();

// Whether AForm can serve as caller for AFuer: exists, is not AFuer, is visible, has a native
// window, is not minimized and is no popup.
bool FormBrauchbar(const QWidget *AForm, const QWidget *AFuer);
// The active window when it can serve, else the main form when it can, else null.
QWidget *StandardAufrufer(const QWidget *AForm);
// Work area of the display showing the caller; the primary display's when that is unknown.
QRectF Arbeitsbereich(const QWidget *AAufrufer);
// Top-left corner for a form of size AGroesse centred over AAufrufer, pulled inside
// AArbeitsbereich (left and top edges win when the form is larger); whole numbers, halves to
// even. An empty work area leaves the centred position unclamped.
QPointF FensterlageBerechnen(const QRectF &AAufrufer, const QRectF &AArbeitsbereich, const QSizeF &AGroesse);
// Moves AForm over AAufrufer; nothing when either is missing or the caller cannot serve.
void UeberAufruferPlatzieren(QWidget *AForm, QWidget *AAufrufer);

void FinalizeKivERPFensterlage();
