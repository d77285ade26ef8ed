// Interim part of the detail frame: the least that showing a record needs so that the mask can
// be built and tested before the values and mandatory-field work lands. That work's own
// uERPDetailFrame.Werte.cpp replaces this file as a whole (on a rebase, take its version).
#include "mask/uERPDetailFrame.h"

#include <QListWidget>

void TFrameERPDetail::ShowRecord(const QVector<TERPColumnDef> &AColumns, const QStringList &AValues)
{
  FColumns = AColumns;
  FValues = AValues;
  if (FGridCache)
    FGridCache->clear();
  FLoading = true;
  try {
    AnzeigeVorbereiten();
    MaskeAufbauen();
  } catch (...) {
    FLoading = false;
    throw;
  }
  FLoading = false;
}

void TFrameERPDetail::AnzeigeVorbereiten()
{
  layHeader->hide();
  lbSektionen->hide();
  FHatSektionsmenu = false;
  for (const TERPFieldLayout &l : FLayout)
    if (l.ControlType.compare(u"sektionsmenu", Qt::CaseInsensitive) == 0)
      FHatSektionsmenu = true;
  const QStringList pfade = SektionenVon(FLayout);
  if (!pfade.isEmpty() && !pfade.contains(FAktiveSektion, Qt::CaseInsensitive))
    FAktiveSektion = pfade.first();
}

void TFrameERPDetail::NurLesenSchattieren(QWidget *AControl)
{
  Q_UNUSED(AControl);
}
