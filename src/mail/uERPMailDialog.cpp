/*
 * Opens one mail by its id and keeps the caller waiting until the window closes. The constructor
 * docks a toolbar at the top, gives the remaining area to the view and then hands the id to a
 * binding, whose background job fills the view while the dialog is already usable. Close button
 * and Escape take the same way out. The binding works on the view, so it is made after the view
 * and freed before it.
 */
#include "mail/uERPMailDialog.h"

#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.MailView.h"
#include "controls/kivERP.Toolbar.h"
#include "controls/uERPDialog.h"
#include "core/uERPSprache.h"
#include "mail/uERPMailBindung.h"
#include "mask/kivERP.Rechteck.h"
#include "platform/gui/EdgeAlign.h"

namespace {
constexpr int kMailDialogLeistenHoehe = 36;
}

QSize ERPMailDialogGroesse(const QRectF &AArbeitsbereich)
{
  // A work area of 1366 x 728 gives min(1246, 1100) and min(608, 820), so 1100 x 608.
  const double breite = std::min(AArbeitsbereich.width() - 120.0, 1100.0);
  const double hoehe = std::min(AArbeitsbereich.height() - 120.0, 820.0);
  return QSize(int(std::lround(breite)), int(std::lround(hoehe)));
}

TERPMailDialog::TERPMailDialog(const QString &AMailId, QWidget *AParent) : QDialog(AParent)
{
  // 1
  setObjectName(QStringLiteral("MailDialog"));
  setWindowTitle(ERPText(QStringLiteral("E-Mail")));
  resize(ERPMailDialogGroesse(DialogArbeitsbereich(this)));
  DialogFormVorbereiten(this);

  // 3: the toolbar on a band of the secondary colour with a rule below.
  const TKivERPThemePalette palette = ERPThemePalette();
  FLeiste = new TKivERPToolbarPanel(this);
  FLeiste->setObjectName(QStringLiteral("MailDialogLeiste"));
  FLeiste->resize(width(), kMailDialogLeistenHoehe);
  SetAlign(FLeiste, TAlignLayout::Top);
  auto *hintergrund = new TKivERPRechteck(FLeiste);
  hintergrund->SetFuellung(palette.Sekundaer);
  hintergrund->SetRand(palette.Linie);
  hintergrund->SetRandBreite(1);
  hintergrund->SetRandSeiten(TSides(TSide::Bottom));
  // The rectangle is only a backdrop: it takes no mouse hits and is lowered behind the buttons.
  hintergrund->SetTrefferTest(false);
  SetAlign(hintergrund, TAlignLayout::Contents);
  hintergrund->lower();
  TKivERPToolbar *band = FLeiste->NeuesBand(kMailDialogLeistenHoehe, 0);
  FBtnSchliessen = band->Knopf(QStringLiteral("arrow_exit"), ERPText(QStringLiteral("Schließen (Esc)")),
                               [this](QObject *) { done(QDialog::Rejected); });

  // 4: the view without its list; the binding is the view's and never loads a page.
  FView = new TKivERPMailView(this);
  FView->setObjectName(QStringLiteral("MailDialogAnsicht"));
  SetAlign(FView, TAlignLayout::Client);
  FView->SetListeSichtbar(false);
  FBindung = new TERPMailBindung(this, FView);
  FBindung->NachrichtZeigen(AMailId.trimmed());
}

TERPMailDialog::~TERPMailDialog()
{
  // The binding lets go of the view's events while the view is still whole.
  delete FBindung;
  // Deleting a child also removes it from its parent, so the base destructor, which frees the view
  // later, does not delete the binding twice.
  FBindung = nullptr;
}

void TERPMailDialog::keyPressEvent(QKeyEvent *AEvent)
{
  // With a modifier held, Escape is left to QDialog.
  if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
    AEvent->accept();
    done(QDialog::Rejected);
    return;
  }
  QDialog::keyPressEvent(AEvent);
}

void ERPMailDialogOeffnen(const QString &AMailId)
{
  const QString id = AMailId.trimmed();
  if (id.isEmpty())
    return;
  TERPMailDialog dlg(id);
  dlg.exec();
}
