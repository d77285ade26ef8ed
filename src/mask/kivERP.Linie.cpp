/*
 * Turns the base rectangle into a thin, coloured bar without a stroke and registers the class once
 * under its name.
 */
#include "mask/kivERP.Linie.h"

#include "platform/gui/ClassRegistry.h"

TKivERPLinie::TKivERPLinie(QWidget *AOwner) : TKivERPRechteck(AOwner)
{
  // The base class starts with an opaque black stroke 1 wide, which would cover a bar only 2
  // pixels high.
  SetRand(0);
  SetFuellung(0xFF8AA1B8);
  resize(width(), 2);
  SetTrefferTest(false);
}

void TKivERPLinie::ERPAnwenden()
{
  ERPRechtAnwenden(this, FERPRecht, FERPRechteModus);
}

void InitializeKivERPLinie()
{
  if (!IsControlClassRegistered(QStringLiteral("TKivERPLinie")))
    RegisterControlClass<TKivERPLinie>(QStringLiteral("TKivERPLinie"));
}
