#include "controls/kivERP.Beschriftung.h"

#include "platform/gui/ClassRegistry.h"

TKivERPLabel::TKivERPLabel(QWidget *AOwner) : QLabel(AOwner)
{
  // Captions come from designs and server texts: never interpret them as markup.
  setTextFormat(Qt::PlainText);
}

void TKivERPLabel::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
  if (!FERPUebersetzung.isEmpty())
    setText(ERPUebersetzeSchluessel(FERPUebersetzung, text()));
}

void InitializeKivERPBeschriftung()
{
  RegisterControlClass<TKivERPLabel>(QStringLiteral("TKivERPLabel"));
}
