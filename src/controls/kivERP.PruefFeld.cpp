/*
 * Builds the pair of edit and button and turns typing, F4, clicks and leaving into calls of the
 * hooks a concrete field supplies. Typing refreshes only the status; leaving runs Bereinigt and
 * then compares with FLetzterWert, the text last set or reported, to decide whether
 * OnWertGeaendert fires. FSperre is raised while the field itself writes to the edit.
 */
#include "controls/kivERP.PruefFeld.h"

#include <QHBoxLayout>
#include <QKeyEvent>

#include "controls/kivERP.Edit.h"
#include "controls/kivERP.FlachKnopf.h"
#include "platform/rtl/SysUtils.h"

TKivERPPruefFeld::TKivERPPruefFeld(QWidget *AOwner, const QString &ALeerTipp) : QWidget(AOwner)
{
  auto *lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  FEdit = new TKivERPEdit(this);
  FButton = new TKivERPFlachKnopf(QStringLiteral("..."), this);
  FButton->setFixedWidth(26);
  FButton->setFocusPolicy(Qt::NoFocus);
  FButton->setToolTip(ALeerTipp);
  lay->addWidget(FEdit);
  lay->addWidget(FButton);
  FEdit->installEventFilter(this);
  // Both fire only once construction is over, so the overrides are in place.
  connect(FEdit, &QLineEdit::textEdited, this, [this] {
    if (FSperre == 0)
      StatusAktualisieren();
  });
  connect(FButton, &QPushButton::clicked, this, [this] { Pruefen(); });
}

// The edit is a child and lives on until the QWidget base deletes it, so the filter comes off
// while this object can still answer events.
TKivERPPruefFeld::~TKivERPPruefFeld() { FEdit->removeEventFilter(this); }

QString TKivERPPruefFeld::Text() const { return FEdit->text(); }

void TKivERPPruefFeld::SetText(const QString &AValue)
{
  ++FSperre;
  FEdit->setText(AValue);
  --FSperre;
  // Moves the comparison base along with the text, so leaving afterwards reports nothing as long
  // as Bereinigt gives the text back unchanged.
  FLetzterWert = AValue;
  StatusAktualisieren();
}

bool TKivERPPruefFeld::Bearbeitbar() const { return !FEdit->isReadOnly(); }
void TKivERPPruefFeld::SetBearbeitbar(bool AValue) { FEdit->setReadOnly(!AValue); }
QString TKivERPPruefFeld::ERPFeld() const { return FEdit->ERPFeld(); }
void TKivERPPruefFeld::SetERPFeld(const QString &AValue) { FEdit->SetERPFeld(AValue); }
void TKivERPPruefFeld::ERPAnwenden() { ERPRechtAnwenden(this, FERPRecht, FERPRechteModus); }

bool TKivERPPruefFeld::LeerAnzeigen(const QString &ALeerTipp)
{
  if (!Trim(FEdit->text()).isEmpty())
    return false;
  KnopfSetzen(QStringLiteral("..."), ALeerTipp);
  return true;
}

void TKivERPPruefFeld::KnopfSetzen(const QString &AZeichen, const QString &ATipp)
{
  FButton->setText(AZeichen);
  FButton->setToolTip(ATipp);
}

void TKivERPPruefFeld::Verlassen()
{
  if (FSperre > 0)
    return;
  const QString wert = Bereinigt(FEdit->text());
  if (wert != FEdit->text()) {
    ++FSperre;
    FEdit->setText(wert);
    --FSperre;
    // setText does not emit textEdited, so without this call the button would keep the result for
    // the uncleaned text.
    StatusAktualisieren();
  }
  if (wert != FLetzterWert) {
    // Stored before the callback runs, so that a second leave triggered from inside it finds no
    // difference to report.
    FLetzterWert = wert;
    if (OnWertGeaendert)
      OnWertGeaendert(this);
  }
}

bool TKivERPPruefFeld::eventFilter(QObject *AObject, QEvent *AEvent)
{
  if (AObject == FEdit) {
    if (AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_F4) {
      Pruefen();
      return true;
    }
    if (ERPFeldVerlassen(AEvent))
      Verlassen();
  }
  return QWidget::eventFilter(AObject, AEvent);
}
