/*
 * Joins a combo box and a narrow "..." button in one row; the field name lives in the combo, while
 * rights are applied to the whole widget.
 */
#include "controls/kivERP.Lookup.h"

#include <QHBoxLayout>

#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.FlachKnopf.h"
#include "platform/gui/ClassRegistry.h"

TKivERPLookup::TKivERPLookup(QWidget *AOwner) : QWidget(AOwner)
{
  resize(300, 24);
  auto *zeile = new QHBoxLayout(this);
  zeile->setContentsMargins(0, 0, 0, 0);
  zeile->setSpacing(0);
  FButton = new TKivERPFlachKnopf(QStringLiteral("..."), this);
  FButton->setObjectName(QStringLiteral("Button"));
  FButton->setFixedWidth(30);
  FCombo = new TKivERPComboBox(this);
  FCombo->setObjectName(QStringLiteral("Combo"));
  // Only the combo stretches: at the initial width of 300 it gets 300 - 30 - 4 = 266 pixels.
  zeile->addWidget(FCombo, 1);
  zeile->addSpacing(4);
  zeile->addWidget(FButton);
}

QString TKivERPLookup::ERPFeld() const { return FCombo->ERPFeld(); }

void TKivERPLookup::SetERPFeld(const QString &AValue) { FCombo->SetERPFeld(AValue); }

void TKivERPLookup::ERPAnwenden() { ERPRechtAnwenden(this, FERPRecht, FERPRechteModus); }

void InitializeKivERPLookup() { RegisterControlClass<TKivERPLookup>(QStringLiteral("TKivERPLookup")); }
