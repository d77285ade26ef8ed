// libFuzzer entry: read arbitrary text as a dock layout, then use what was read the way the
// manager does (write it back, read the text again, arrange every site). EkivDockLayoutError is
// the expected answer to garbage; the layout must keep its invariants either way.
#include "dock/docking/kivDockManager.Layout.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kivDockManager;

namespace {
void CheckNode(TkivDockNode *ANode)
{
  if (auto *split = dynamic_cast<TkivDockSplitNode *>(ANode)) {
    if (split->Count() < 2)
      std::abort();
    double sum = 0;
    for (int i = 0; i < split->Count(); ++i) {
      auto *child = split->Children(i);
      if (!(child->Size() > 0) || child->Parent() != split)
        std::abort();
      if (auto *sub = dynamic_cast<TkivDockSplitNode *>(child); sub && sub->Orientation() == split->Orientation())
        std::abort();
      sum += child->Size();
      CheckNode(child);
    }
    if (sum < 0.999 || sum > 1.001)
      std::abort();
  } else if (auto *tab = dynamic_cast<TkivDockTabNode *>(ANode)) {
    if (tab->Count() == 0 || !IsValidDockId(tab->Id()))
      std::abort();
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  TkivDockLayout layout;
  layout.DockPanel("keep", TkivDockPosition::dkCenter, nullptr, nullptr, -1, 0);
  const QString before = layout.SaveToString(false);
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  try {
    layout.LoadFromString(text);
  } catch (const EkivDockLayoutError &) {
    if (layout.SaveToString(false) != before)
      std::abort();
    return 0;
  }
  CheckNode(layout.Main()->Root());
  TkivDockArranger arranger(3, nullptr);
  TkivDockArrangement arrangement;
  arranger.Arrange(layout.Main()->Root(), QRectF(0, 0, 800, 600), arrangement);
  for (int i = 0; i < layout.FloatingCount(); ++i) {
    CheckNode(layout.FloatingSites(i)->Root());
    arranger.Arrange(layout.FloatingSites(i)->Root(), QRectF(0, 0, 400, 300), arrangement);
  }
  const QString written = layout.SaveToString(false);
  TkivDockLayout again;
  again.LoadFromString(written); // what we wrote must always read back
  return 0;
}
