// Interim part of the detail frame: the registry reads the build needs, before the script field
// API and field-event work lands. That work's own uERPDetailFrame.Skript.cpp replaces this file
// as a whole (on a rebase, take its version).
#include "mask/uERPDetailFrame.h"

QString TFrameERPDetail::EditorSchluessel(const QObject *AControl) const
{
  for (qsizetype i = 0; i < FEditorControls.size(); ++i)
    if (FEditorControls[i] == AControl)
      return FEditorKeys[i];
  return QString();
}

QString TFrameERPDetail::AktuellerFeldwert(const QString &AKey) const
{
  const int i = SpaltenIndex(AKey);
  return i >= 0 ? FValues.value(i) : QString();
}

void TFrameERPDetail::EditorEnter(QObject *) {}
void TFrameERPDetail::EditorExit(QObject *) {}
void TFrameERPDetail::EditorGeaendert(QObject *) {}
void TFrameERPDetail::ComboPopupGeschlossen(QObject *) {}
void TFrameERPDetail::SuchfeldGeaendert(QObject *) {}
void TFrameERPDetail::PartnerNummernAbgleichen() {}
