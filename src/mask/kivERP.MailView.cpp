/*
 * Names the view and keeps a list width that only positive, really different values replace.
 */
#include "mask/kivERP.MailView.h"

TKivERPMailView::TKivERPMailView(QWidget *AOwner) : QWidget(AOwner)
{
  setObjectName(QStringLiteral("MailView"));
}

void TKivERPMailView::SetListeBreite(qreal AWert)
{
  // A width set here asks for a repaint but does not raise OnListeBreiteGeaendert.
  if (AWert <= 0 || qFuzzyCompare(FListeBreite, AWert))
    return;
  FListeBreite = AWert;
  update();
}
