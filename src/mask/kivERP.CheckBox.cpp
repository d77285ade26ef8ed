/*
 * Applies the right first and then the translated caption to a check box; the present caption goes
 * along with the key, and registration runs once per class name.
 */
#include "mask/kivERP.CheckBox.h"

#include "platform/gui/ClassRegistry.h"

TKivERPCheckBox::TKivERPCheckBox(QWidget *AOwner) : QCheckBox(AOwner) {}

void TKivERPCheckBox::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
  if (!FERPUebersetzung.isEmpty())
    setText(ERPUebersetzeSchluessel(FERPUebersetzung, text()));
}

void InitializeKivERPCheckBox()
{
  if (!IsControlClassRegistered(QStringLiteral("TKivERPCheckBox")))
    RegisterControlClass<TKivERPCheckBox>(QStringLiteral("TKivERPCheckBox"));
}
