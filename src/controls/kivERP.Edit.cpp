/*
 * Applies the right and the translated prompt to the ERP text input, and tells a real departure
 * from the field from a passing loss of focus.
 */
#include "controls/kivERP.Edit.h"

#include <QFocusEvent>

#include "platform/gui/ClassRegistry.h"

TKivERPEdit::TKivERPEdit(QWidget *AOwner) : QLineEdit(AOwner) {}

void TKivERPEdit::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
  if (!FERPUebersetzung.isEmpty())
    setPlaceholderText(ERPUebersetzeSchluessel(FERPUebersetzung, placeholderText()));
}

bool ERPFeldVerlassen(const QEvent *AEvent)
{
  if (!AEvent || AEvent->type() != QEvent::FocusOut)
    return false;
  // The type check above is what makes this cast valid.
  const Qt::FocusReason r = static_cast<const QFocusEvent *>(AEvent)->reason();
  return r != Qt::PopupFocusReason && r != Qt::ActiveWindowFocusReason;
}

void InitializeKivERPEdit() { RegisterControlClass<TKivERPEdit>(QStringLiteral("TKivERPEdit")); }
