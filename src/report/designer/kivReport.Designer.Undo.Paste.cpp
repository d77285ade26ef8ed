// Where pasted objects land: a copy pasted onto its original moves on by the offset until it
// finds a free place, and every pasted object stays inside its band. No widgets, so the fuzz
// target takes it with the report model alone.
#include "report/designer/kivReport.Designer.MainFrame.h"

#include "report/model/kivReport.Core.Storage.h"

#include <algorithm>

namespace kivReport {

std::vector<TkrObject *> KrPasteObjectsIntoBand(TkrBand *ABand, const QString &AText, TkrLength AOffset, QStringList *ANotes)
{
  if (!ABand || AText.size() > KrMaxDesignerClipboardBytes || !TkrReportStorage::IsClipboardObjects(AText))
    return {};
  std::vector<TkrObject *> pasted = TkrReportStorage::ObjectsFromClipboardText(ABand, AText, ANotes);
  if (pasted.empty())
    return pasted;
  for (int round = 0; round < 20; ++round) {
    TkrObject *first = pasted.front();
    bool occupied = false;
    for (int i = 0; i < ABand->Count() && !occupied; ++i) {
      TkrObject *other = ABand->GetObject(i);
      if (std::find(pasted.begin(), pasted.end(), other) == pasted.end() && other->Left() == first->Left() &&
          other->Top() == first->Top())
        occupied = true;
    }
    if (!occupied)
      break;
    for (TkrObject *object : pasted) {
      object->SetLeft(object->Left() + AOffset);
      object->SetTop(object->Top() + AOffset);
    }
  }
  const TkrLength contentWidth = ABand->Page() ? ABand->Page()->ContentWidth() : 0;
  for (TkrObject *object : pasted) {
    const TkrLength maxLeft = std::max<TkrLength>(0, contentWidth - object->Width());
    const TkrLength maxTop = std::max<TkrLength>(0, ABand->Height() - object->Height());
    object->SetLeft(std::clamp<TkrLength>(object->Left(), 0, maxLeft));
    object->SetTop(std::clamp<TkrLength>(object->Top(), 0, maxTop));
  }
  return pasted;
}

} // namespace kivReport
