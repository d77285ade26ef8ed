/*
 * Builds a mask font from the alias table, then sets bold; without a family the default UI family
 * is used.
 */
#include "mask/kivERP.Schrift.h"

#include "platform/fonts/FontAliases.h"

QFont ERPMaskenSchrift(qreal APixel, bool AFett)
{
  return ERPMaskenSchrift(DefaultUiFontFamily(), APixel, AFett);
}

QFont ERPMaskenSchrift(const QString &AFamilie, qreal APixel, bool AFett)
{
  QFont font = AliasedFont(AFamilie, APixel);
  font.setBold(AFett);
  return font;
}
