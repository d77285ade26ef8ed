/*
 * Keeps a string key behind each caption of a drop-down list and looks items up by it; an unknown
 * index gives an empty text, an unknown key -1.
 */
#include "controls/kivERP.ComboBox.h"

#include "platform/gui/ClassRegistry.h"

TKivERPComboBox::TKivERPComboBox(QWidget *AOwner) : QComboBox(AOwner) {}

// addItem stores the key as user data, where Schluessel reads it.
void TKivERPComboBox::EintragHinzufuegen(const QString &AKey, const QString &ACaption) { addItem(ACaption, AKey); }

QString TKivERPComboBox::Schluessel(int AIndex) const
{
  if (AIndex < 0 || AIndex >= count())
    return QString();
  return itemData(AIndex).toString();
}

int TKivERPComboBox::SchluesselIndex(const QString &AKey) const
{
  for (int i = 0; i < count(); ++i)
    if (Schluessel(i).compare(AKey, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

void TKivERPComboBox::ERPAnwenden() { ERPRechtAnwenden(this, FERPRecht, FERPRechteModus); }

void InitializeKivERPComboBox() { RegisterControlClass<TKivERPComboBox>(QStringLiteral("TKivERPComboBox")); }
