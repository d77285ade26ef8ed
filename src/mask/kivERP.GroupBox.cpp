/*
 * Applies the right first and then the translated title to a group box; the present title goes
 * along with the key, and registration runs once per class name.
 */
#include "mask/kivERP.GroupBox.h"

#include "platform/gui/ClassRegistry.h"

TKivERPGroupBox::TKivERPGroupBox(QWidget *AOwner) : QGroupBox(AOwner) {}

void TKivERPGroupBox::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
  if (!FERPUebersetzung.isEmpty())
    setTitle(ERPUebersetzeSchluessel(FERPUebersetzung, title()));
}

void InitializeKivERPGroupBox()
{
  if (!IsControlClassRegistered(QStringLiteral("TKivERPGroupBox")))
    RegisterControlClass<TKivERPGroupBox>(QStringLiteral("TKivERPGroupBox"));
}
