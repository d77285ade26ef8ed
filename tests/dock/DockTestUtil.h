#pragma once
// Compact text form of a dock tree for assertions: a group is "id[a,*b]" (the star marks the
// active panel), a split "H(...)" or "V(...)" with children separated by blanks and each child's
// size after a colon, to 3 decimals.
#include <QString>

#include "common/kivTestPrint.h"
#include "dock/docking/kivDockManager.Layout.h"

namespace kivDockTest {

inline QString DumpNode(const kivDockManager::TkivDockNode *ANode)
{
  using namespace kivDockManager;
  if (!ANode)
    return QStringLiteral("-");
  if (auto *tab = dynamic_cast<const TkivDockTabNode *>(ANode)) {
    QStringList panels;
    for (int i = 0; i < tab->Count(); ++i)
      panels << (i == tab->ActiveIndex() ? "*" : "") + tab->Panels(i);
    return tab->Id() + "[" + panels.join(',') + "]";
  }
  auto *split = static_cast<const TkivDockSplitNode *>(ANode);
  QStringList parts;
  for (int i = 0; i < split->Count(); ++i)
    parts << DumpNode(split->Children(i)) + ":" + QString::number(split->Children(i)->Size(), 'f', 3);
  return (split->Orientation() == TkivDockOrientation::doVertical ? "V(" : "H(") + parts.join(' ') + ")";
}

inline QString Dump(const kivDockManager::TkivDockLayout &ALayout)
{
  QString s = "main=" + DumpNode(ALayout.Main()->Root());
  for (int i = 0; i < ALayout.FloatingCount(); ++i) {
    auto *site = ALayout.FloatingSites(i);
    s += " " + site->Id() + (site->Inner() ? "(inner)" : "") + "=" + DumpNode(site->Root());
  }
  return s;
}

} // namespace kivDockTest
