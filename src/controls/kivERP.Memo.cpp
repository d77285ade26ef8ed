/*
 * Applies the memo's right in its configured rights mode and registers the class by name.
 */
#include "controls/kivERP.Memo.h"

#include "platform/gui/ClassRegistry.h"

TKivERPMemo::TKivERPMemo(QWidget *AOwner) : QPlainTextEdit(AOwner) {}

void TKivERPMemo::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
}

void InitializeKivERPMemo()
{
  RegisterControlClass<TKivERPMemo>(QStringLiteral("TKivERPMemo"));
}
