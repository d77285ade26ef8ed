/*
 * Holds the docking arrangement as data and computes rectangles from it. A site owns a tree with
 * tab groups as leaves and splits as inner nodes, whose children carry relative sizes; auto-hidden
 * panels sit in one list per edge instead. Operations that take panels out of the tree run
 * Normalize, which may delete groups, splits and floating sites, so node and site pointers must
 * not be kept across them. Changed then tells the listener, unless an update is open. The arranger
 * turns a tree into group, splitter and node rectangles, and writes splitter drags back as sizes.
 */
#include "dock/docking/kivDockManager.Layout.h"

#include <algorithm>
#include <cmath>

namespace kivDockManager {

namespace {

// The enum value itself is the index into FAutoHide, so the order of the edges in the enum
// matters.
int SideIndex(TkivDockPosition APosition)
{
  return int(APosition);
}

constexpr TkivDockPosition kLayoutEdges[] = {TkivDockPosition::dkLeft, TkivDockPosition::dkTop,
                                       TkivDockPosition::dkRight, TkivDockPosition::dkBottom};

bool IsEdge(TkivDockPosition APosition)
{
  return APosition == TkivDockPosition::dkLeft || APosition == TkivDockPosition::dkTop ||
         APosition == TkivDockPosition::dkRight || APosition == TkivDockPosition::dkBottom;
}

[[noreturn]] void RaiseIndex()
{
  throw EArgumentOutOfRangeException(QStringLiteral("Index außerhalb des gültigen Bereichs."));
}

// Simplifies a subtree: empty groups vanish, single-child splits give way to their child and
// splits of the same orientation merge into their parent.
std::unique_ptr<TkivDockNode> CollapseNode(std::unique_ptr<TkivDockNode> ANode)
{
  if (!ANode)
    return nullptr;
  // Returning null lets ANode delete the empty group; pointers to it are invalid from then on.
  if (auto *tab = dynamic_cast<TkivDockTabNode *>(ANode.get()))
    return tab->Count() == 0 ? nullptr : std::move(ANode);
  // Whatever isn't a tab group is taken for a split, here and in the other tree walks. A third
  // kind of node would break these casts.
  auto *split = static_cast<TkivDockSplitNode *>(ANode.get());
  // The children are taken out and put back one by one, in order, so groups that survive keep
  // their identity and their addresses.
  auto children = split->ExtractAll();
  for (auto &child : children) {
    auto collapsed = CollapseNode(std::move(child));
    if (!collapsed)
      continue;
    auto *sub = dynamic_cast<TkivDockSplitNode *>(collapsed.get());
    if (sub && sub->Orientation() == split->Orientation()) {
      // The grandchildren divide the size of the vanishing split in proportion to their own: with
      // an outer size of 0.6, sizes 1 and 3 become 0.15 and 0.45. If they have no usable size,
      // they get equal parts.
      const double outer = sub->Size();
      double sum = 0;
      for (int i = 0; i < sub->Count(); ++i)
        sum += std::max(0.0, sub->Children(i)->Size());
      auto grand = sub->ExtractAll();
      const double n = double(grand.size());
      for (auto &g : grand) {
        g->SetSize(sum > 0 ? std::max(0.0, g->Size()) * outer / sum : outer / n);
        split->Add(std::move(g));
      }
      continue; // the emptied sub split dies with `collapsed`
    }
    split->Add(std::move(collapsed));
  }
  if (split->Count() == 0)
    return nullptr;
  if (split->Count() == 1) {
    // The remaining child takes over the split's size, so the neighbours keep their shares. The
    // parent call checks the child's orientation afterwards: a horizontal split with a vertical
    // one inside that holds just another horizontal one ends up flat.
    auto only = split->Extract(split->Children(0));
    only->SetSize(split->Size());
    return only;
  }
  split->NormalizeSizes();
  return ANode;
}

void CollapseSite(TkivDockSite *ASite)
{
  auto root = CollapseNode(ASite->TakeRoot());
  if (root)
    root->SetSize(1.0);
  ASite->SetRoot(std::move(root));
}

// Walks depth first in child order, so the resulting list follows the arrangement from left to
// right or top to bottom. An empty tree adds nothing.
void CollectTabs(TkivDockNode *ANode, QList<TkivDockTabNode *> &AList)
{
  if (!ANode)
    return;
  if (auto *tab = dynamic_cast<TkivDockTabNode *>(ANode)) {
    AList.append(tab);
    return;
  }
  auto *split = static_cast<TkivDockSplitNode *>(ANode);
  for (int i = 0; i < split->Count(); ++i)
    CollectTabs(split->Children(i), AList);
}

} // namespace

// A counter only follows numbers it can still count past; longer digit runs are left alone.
void ReserveIdNumber(const QString &AId, const QString &APrefix, int &ACounter)
{
  // With the prefix "g" and a counter at 5, "g12" raises the counter to 13, "g3" leaves it at 5,
  // and "g" or "gx" are ignored. Nine digits still fit an int, even after adding one.
  if (!AId.startsWith(APrefix))
    return;
  const QString rest = AId.mid(APrefix.size());
  if (rest.isEmpty() || rest.size() > 9)
    return;
  for (const QChar c : rest)
    if (c < u'0' || c > u'9')
      return;
  const int n = rest.toInt();
  ACounter = std::max(ACounter, n + 1);
}

// --- nodes -----------------------------------------------------------------------------------

TkivDockNode *TkivDockNode::TopNode()
{
  // A root has no parent. SiteOf and ContainsNode compare the node found here with the roots of
  // the sites.
  TkivDockNode *node = this;
  while (node->FParent)
    node = node->FParent;
  return node;
}

QString TkivDockTabNode::Panels(int AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    RaiseIndex();
  return FPanels.at(AIndex);
}

// Keeps the rule that the active index is -1 for an empty group and a valid index otherwise.
void TkivDockTabNode::SetActiveIndex(int AValue)
{
  FActiveIndex = FPanels.isEmpty() ? -1 : std::clamp(AValue, 0, Count() - 1);
}

QString TkivDockTabNode::ActivePanel() const
{
  return FActiveIndex >= 0 && FActiveIndex < Count() ? FPanels.at(FActiveIndex) : QString();
}

// Adds a panel once; a panel already present stays where it is. An index out of range, such as -1,
// appends. The active index moves along so that the same panel stays active: with B active in A,
// B, inserting at 0 changes it from 1 to 2. The first panel of an empty group becomes active.
void TkivDockTabNode::Insert(int AIndex, const QString &APanelId)
{
  if (Contains(APanelId))
    return;
  if (AIndex < 0 || AIndex > Count())
    AIndex = Count();
  FPanels.insert(AIndex, APanelId);
  if (FActiveIndex == -1)
    FActiveIndex = AIndex;
  else if (FActiveIndex >= AIndex)
    ++FActiveIndex;
}

void TkivDockTabNode::Remove(const QString &APanelId)
{
  const int i = IndexOf(APanelId);
  if (i < 0)
    return;
  FPanels.removeAt(i);
  // Removing a tab in front of the active one shifts the index. If the active tab itself goes, the
  // next one takes its place, or the new last one if there is no next: with B active, A, B, C
  // passes to C, and A, B passes to A.
  if (i < FActiveIndex)
    --FActiveIndex;
  SetActiveIndex(FActiveIndex);
}

// ANewIndex is the position in the finished list, after the panel has been taken out. The active
// panel is found again by its id, since its index may change as well.
void TkivDockTabNode::Move(int ACurIndex, int ANewIndex)
{
  if (ACurIndex < 0 || ACurIndex >= Count())
    return;
  ANewIndex = std::clamp(ANewIndex, 0, Count() - 1);
  if (ANewIndex == ACurIndex)
    return;
  const QString active = ActivePanel();
  FPanels.move(ACurIndex, ANewIndex);
  FActiveIndex = active.isEmpty() ? FActiveIndex : IndexOf(active);
}

bool TkivDockTabNode::Activate(const QString &APanelId)
{
  const int i = IndexOf(APanelId);
  if (i < 0)
    return false;
  FActiveIndex = i;
  return true;
}

// A split owns its children through raw pointers, so deleting a node deletes its whole subtree.
// Nodes on the move between owners are held by unique_ptr.
TkivDockSplitNode::~TkivDockSplitNode()
{
  for (TkivDockNode *child : FChildren)
    delete child;
}

TkivDockNode *TkivDockSplitNode::Children(int AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    RaiseIndex();
  return FChildren[size_t(AIndex)];
}

// Takes ownership and sets the parent; an index out of range appends. A node that still has a
// parent is refused with an exception, as two splits would otherwise delete it.
void TkivDockSplitNode::Insert(int AIndex, std::unique_ptr<TkivDockNode> ANode)
{
  if (!ANode)
    return;
  if (ANode->FParent) {
    (void)ANode.release(); // it belongs to its split; never free it from here
    throw EkivDockError(QStringLiteral("Knoten hängt bereits in einem Splitter."));
  }
  if (AIndex < 0 || AIndex > Count())
    AIndex = Count();
  ANode->FParent = this;
  FChildren.insert(FChildren.begin() + AIndex, ANode.release());
}

// Hands the child over to the caller, or returns null if ANode isn't a child. Dropping the result
// deletes the node.
std::unique_ptr<TkivDockNode> TkivDockSplitNode::Extract(TkivDockNode *ANode)
{
  const int i = IndexOf(ANode);
  if (i < 0)
    return nullptr;
  FChildren.erase(FChildren.begin() + i);
  ANode->FParent = nullptr;
  return std::unique_ptr<TkivDockNode>(ANode);
}

std::vector<std::unique_ptr<TkivDockNode>> TkivDockSplitNode::ExtractAll()
{
  std::vector<std::unique_ptr<TkivDockNode>> result;
  result.reserve(FChildren.size());
  for (TkivDockNode *child : FChildren) {
    // Without a cleared parent, Insert would refuse the node later.
    child->FParent = nullptr;
    result.emplace_back(child);
  }
  FChildren.clear();
  return result;
}

int TkivDockSplitNode::IndexOf(const TkivDockNode *ANode) const
{
  const auto it = std::find(FChildren.begin(), FChildren.end(), ANode);
  return it == FChildren.end() ? -1 : int(it - FChildren.begin());
}

// Scales the sizes so that they add up to 1. A size that is not finite or not positive first
// becomes 1/n: 2 and 0 turn into 2 and 0.5, then into 0.8 and 0.2.
void TkivDockSplitNode::NormalizeSizes()
{
  if (FChildren.empty())
    return;
  const double n = double(FChildren.size());
  double sum = 0;
  for (TkivDockNode *child : FChildren) {
    if (!std::isfinite(child->FSize) || child->FSize <= 0)
      child->FSize = 1.0 / n;
    sum += child->FSize;
  }
  if (!std::isfinite(sum)) {
    // Huge stored sizes: scale down first so that the sum stays finite and every share positive.
    double biggest = 0;
    for (TkivDockNode *child : FChildren)
      biggest = std::max(biggest, child->FSize);
    sum = 0;
    for (TkivDockNode *child : FChildren) {
      child->FSize = std::max(child->FSize / biggest, 1e-9);
      sum += child->FSize;
    }
  }
  for (TkivDockNode *child : FChildren)
    child->FSize /= sum;
}

// --- sites -----------------------------------------------------------------------------------

bool TkivDockSite::ContainsNode(TkivDockNode *ANode) const
{
  return ANode && FRoot && ANode->TopNode() == FRoot.get();
}

void TkivDockSite::CollectTabNodes(QList<TkivDockTabNode *> &AList) const
{
  CollectTabs(FRoot.get(), AList);
}

TkivDockTabNode *TkivDockSite::FirstTabNode() const
{
  QList<TkivDockTabNode *> list;
  CollectTabNodes(list);
  return list.isEmpty() ? nullptr : list.first();
}

QStringList TkivDockSite::PanelIds() const
{
  QList<TkivDockTabNode *> list;
  CollectTabNodes(list);
  QStringList ids;
  for (auto *node : list)
    ids += node->PanelsArray();
  return ids;
}

// --- layout ----------------------------------------------------------------------------------

TkivDockLayout::TkivDockLayout() : FMain(std::make_unique<TkivDockSite>(QStringLiteral("main"), false)) {}

TkivDockLayout::~TkivDockLayout() = default;

TkivDockSite *TkivDockLayout::FloatingSites(int AIndex) const
{
  if (AIndex < 0 || AIndex >= FloatingCount())
    RaiseIndex();
  return FFloating[size_t(AIndex)].get();
}

void TkivDockLayout::Changed()
{
  // While an update is open, the notification is held back; EndUpdate makes up for it.
  if (FUpdateCount == 0 && OnChange)
    OnChange(this);
}

// The outermost EndUpdate notifies once, even if nothing was changed in between. A call without an
// open update is ignored.
void TkivDockLayout::EndUpdate()
{
  if (FUpdateCount <= 0)
    return;
  if (--FUpdateCount == 0)
    Changed();
}

// Keeps the main site and empties it, while floating sites are deleted. The id counters restart,
// so ids such as "g1" will be given out again.
void TkivDockLayout::Clear()
{
  FMain->SetRoot(nullptr);
  FFloating.clear();
  for (auto &list : FAutoHide)
    list.clear();
  FActiveGroupId.clear();
  FNextGroup = 1;
  FNextFloat = 1;
  Changed();
}

// Finds the site by comparing roots. The result is null for a node that has been taken out of the
// trees, but the node itself must still exist.
TkivDockSite *TkivDockLayout::SiteOf(TkivDockNode *ANode) const
{
  if (!ANode)
    return nullptr;
  TkivDockNode *top = ANode->TopNode();
  if (FMain->Root() == top)
    return FMain.get();
  for (const auto &site : FFloating)
    if (site->Root() == top)
      return site.get();
  return nullptr;
}

TkivDockSite *TkivDockLayout::FindSite(const QString &ASiteId) const
{
  if (SameDockId(FMain->Id(), ASiteId))
    return FMain.get();
  for (const auto &site : FFloating)
    if (SameDockId(site->Id(), ASiteId))
      return site.get();
  return nullptr;
}

void TkivDockLayout::CollectTabNodes(QList<TkivDockTabNode *> &AList) const
{
  FMain->CollectTabNodes(AList);
  for (const auto &site : FFloating)
    site->CollectTabNodes(AList);
}

TkivDockTabNode *TkivDockLayout::FindTabNode(const QString &APanelId) const
{
  QList<TkivDockTabNode *> list;
  CollectTabNodes(list);
  for (auto *node : list)
    if (node->Contains(APanelId))
      return node;
  return nullptr;
}

TkivDockTabNode *TkivDockLayout::FindTabNodeById(const QString &AGroupId) const
{
  if (AGroupId.isEmpty())
    return nullptr;
  QList<TkivDockTabNode *> list;
  CollectTabNodes(list);
  for (auto *node : list)
    if (SameDockId(node->Id(), AGroupId))
      return node;
  return nullptr;
}

QStringList TkivDockLayout::PanelIds() const
{
  QStringList ids = FMain->PanelIds();
  for (const auto &site : FFloating)
    ids += site->PanelIds();
  return ids;
}

// Skips ids that are in use: with the counter at 3 and "g3" in a tree, the result is "g4".
QString TkivDockLayout::NewGroupId()
{
  QString id;
  do {
    id = QStringLiteral("g%1").arg(FNextGroup++);
  } while (FindTabNodeById(id));
  return id;
}

QString TkivDockLayout::NewFloatId()
{
  QString id;
  do {
    id = QStringLiteral("f%1").arg(FNextFloat++);
  } while (FindSite(id));
  return id;
}

// Puts ANew in the place of AOld, under the same parent and index or as the root of the site. AOld
// isn't deleted and has no owner afterwards; the caller must take it, as InsertBeside does.
void TkivDockLayout::ReplaceNode(TkivDockNode *AOld, std::unique_ptr<TkivDockNode> ANew)
{
  if (TkivDockSplitNode *parent = AOld->Parent()) {
    const int index = parent->IndexOf(AOld);
    auto old = parent->Extract(AOld);
    parent->Insert(index, std::move(ANew));
    (void)old.release(); // the caller took the old node over before calling
    return;
  }
  TkivDockSite *site = SiteOf(AOld);
  if (!site)
    throw EkivDockError(QStringLiteral("Knoten gehört zu keiner Dockfläche."));
  (void)site->TakeRoot().release(); // likewise
  site->SetRoot(std::move(ANew));
}

// Places a node next to ATarget by one of two ways. If the parent split already runs in the needed
// direction, the node joins it there; otherwise a new split takes the target's place and holds
// both.
void TkivDockLayout::InsertBeside(TkivDockNode *ATarget, std::unique_ptr<TkivDockNode> ANew,
                                  double AFraction, TkivDockPosition APosition)
{
  const TkivDockOrientation orientation = DockPositionOrientation(APosition);
  const bool before = DockPositionIsLeading(APosition);
  // Leaves both sides at least a twentieth of the space.
  const double f = std::clamp(AFraction, 0.05, 0.95);
  TkivDockSplitNode *parent = ATarget->Parent();
  if (parent && parent->Orientation() == orientation) {
    // The new node takes its part from the target alone, so other siblings keep theirs: a target
    // of 0.4 with a fraction of 0.25 gives 0.1 for the new node and 0.3 for the target.
    ANew->SetSize(f * ATarget->Size());
    ATarget->SetSize(ATarget->Size() - ANew->Size());
    const int index = parent->IndexOf(ATarget);
    parent->Insert(before ? index : index + 1, std::move(ANew));
    return;
  }
  // Checked before anything is rebuilt; ReplaceNode would otherwise find out halfway.
  if (!parent && !SiteOf(ATarget))
    throw EkivDockError(QStringLiteral("Knoten gehört zu keiner Dockfläche."));
  auto split = std::make_unique<TkivDockSplitNode>(orientation);
  // The split inherits the target's size, and within it the two sizes add up to 1 again.
  split->SetSize(ATarget->Size());
  TkivDockSplitNode *splitPtr = split.get();
  // The split takes the target's place; the target (released from its old owner inside
  // ReplaceNode) is owned by the split from here on.
  ReplaceNode(ATarget, std::move(split));
  std::unique_ptr<TkivDockNode> target(ATarget);
  target->SetSize(1 - f);
  ANew->SetSize(f);
  if (before) {
    splitPtr->Add(std::move(ANew));
    splitPtr->Add(std::move(target));
  } else {
    splitPtr->Add(std::move(target));
    splitPtr->Add(std::move(ANew));
  }
}

// If the panel was the last in its group, Normalize deletes ANode, so the caller must not use it
// afterwards.
void TkivDockLayout::RemoveFromNode(TkivDockTabNode *ANode, const QString &APanelId)
{
  ANode->Remove(APanelId);
  Normalize();
}

// Restores the rules after a change: no empty groups, no splits with a single child, no empty
// floating sites. The main site stays even when empty. The loop runs backwards, so that erasing a
// site doesn't shift those still to be visited. An active group that no longer exists is
// forgotten.
void TkivDockLayout::Normalize()
{
  CollapseSite(FMain.get());
  for (int i = FloatingCount() - 1; i >= 0; --i) {
    CollapseSite(FFloating[size_t(i)].get());
    if (!FFloating[size_t(i)]->Root())
      FFloating.erase(FFloating.begin() + i);
  }
  if (!FindTabNodeById(FActiveGroupId))
    FActiveGroupId.clear();
}

bool TkivDockLayout::RemovePanel(const QString &APanelId)
{
  if (TkivDockTabNode *node = FindTabNode(APanelId)) {
    RemoveFromNode(node, APanelId);
    Changed();
    return true;
  }
  const bool removed = RemoveAutoHide(APanelId);
  if (removed)
    Changed();
  return removed;
}

// Docks a panel from wherever it is: another group, a floating site, an auto-hide list or nowhere.
// With a target group the position refers to that group, without one to the whole site, and
// without a site to the main one. Returns the group that now holds the panel.
TkivDockTabNode *TkivDockLayout::DockPanel(const QString &APanelId, TkivDockPosition APosition,
                                           TkivDockTabNode *ATarget, TkivDockSite *ASite, int AIndex,
                                           double AFraction)
{
  CheckDockId(APanelId);
  if (APosition == TkivDockPosition::dkFloat)
    throw EkivDockError(QStringLiteral("dkFloat bitte über FloatPanel ausführen."));
  // The pointer is compared by address and not followed, so a site that has been deleted is
  // refused as long as its address isn't in use again.
  if (ASite && ASite != FMain.get() &&
      std::none_of(FFloating.begin(), FFloating.end(), [&](const auto &s) { return s.get() == ASite; }))
    throw EkivDockError(QStringLiteral("Die Dockfläche gehört nicht zu diesem Layout."));
  RemoveAutoHide(APanelId);
  TkivDockTabNode *target = ATarget;
  if (target) {
    // The target decides the site; an ASite passed along with it is replaced.
    ASite = SiteOf(target);
    if (!ASite)
      throw EkivDockError(QStringLiteral("Die Zielgruppe gehört nicht zu diesem Layout."));
  } else if (!ASite) {
    ASite = FMain.get();
  }
  // Centre without a group means the first group of the site; the target stays null if the site
  // has none.
  if (APosition == TkivDockPosition::dkCenter && !target)
    target = ASite->FirstTabNode();

  if (TkivDockTabNode *cur = FindTabNode(APanelId)) {
    TkivDockSite *curSite = SiteOf(cur);
    // Already in the right group: the tab is moved if an index is given, and activated. Taking it
    // out and inserting it again could delete the group in between.
    if (cur == target && APosition == TkivDockPosition::dkCenter) {
      if (AIndex >= 0)
        cur->Move(cur->IndexOf(APanelId), std::min(AIndex, cur->Count() - 1));
      cur->Activate(APanelId);
      FActiveGroupId = cur->Id();
      Changed();
      return cur;
    }
    // A group can't be placed beside itself by moving its single panel, nor a site's single panel
    // against its own site. Both cases return before the tree changes and without a notification.
    if (cur == target && cur->Count() == 1)
      return cur;
    if (!target && ASite == curSite && curSite->PanelCount() == 1)
      return cur;
    // May delete cur. The target or site survives this: if the panel came from there, the checks
    // above have made sure that another panel remains.
    RemoveFromNode(cur, APanelId);
  }

  TkivDockTabNode *result = nullptr;
  if (APosition == TkivDockPosition::dkCenter) {
    if (target) {
      target->Insert(AIndex, APanelId);
      result = target;
    } else {
      auto node = std::make_unique<TkivDockTabNode>(NewGroupId());
      node->Insert(-1, APanelId);
      result = node.get();
      if (ASite->Root())
        InsertBeside(ASite->Root(), std::move(node), 0.5, TkivDockPosition::dkRight);
      else
        ASite->SetRoot(std::move(node));
    }
  } else {
    auto node = std::make_unique<TkivDockTabNode>(NewGroupId());
    node->Insert(-1, APanelId);
    result = node.get();
    // Without a usable fraction, the panel gets half of a target group or a quarter of the site.
    if (AFraction <= 0)
      AFraction = target ? 0.5 : 0.25;
    // Beside the root means along the edge of the whole site.
    TkivDockNode *beside = target ? static_cast<TkivDockNode *>(target) : ASite->Root();
    if (beside)
      InsertBeside(beside, std::move(node), AFraction, APosition);
    else
      ASite->SetRoot(std::move(node));
  }
  result->Activate(APanelId);
  FActiveGroupId = result->Id();
  // Joining the tree can leave splits to merge. The result stays valid, because collapsing moves
  // nodes that hold panels and doesn't recreate them.
  Normalize();
  Changed();
  return result;
}

// Gives the panel a floating site of its own. If it is already alone in one of the same kind,
// inner or not, that site is kept with its id and just gets the new bounds; otherwise the panel is
// taken out and a new site is made.
TkivDockSite *TkivDockLayout::FloatPanel(const QString &APanelId, const QRectF &ABounds, bool AInner)
{
  CheckDockId(APanelId);
  RemoveAutoHide(APanelId);
  if (TkivDockTabNode *cur = FindTabNode(APanelId)) {
    TkivDockSite *site = SiteOf(cur);
    if (site && site->Floating() && site->Inner() == AInner && site->PanelCount() == 1) {
      site->SetBounds(ABounds);
      Changed();
      return site;
    }
    RemoveFromNode(cur, APanelId);
  }
  auto site = std::make_unique<TkivDockSite>(NewFloatId(), true);
  site->SetInner(AInner);
  site->SetBounds(ABounds);
  auto node = std::make_unique<TkivDockTabNode>(NewGroupId());
  node->Insert(-1, APanelId);
  node->Activate(APanelId);
  // Read before the move below, which leaves node empty.
  FActiveGroupId = node->Id();
  site->SetRoot(std::move(node));
  TkivDockSite *result = site.get();
  FFloating.push_back(std::move(site));
  Changed();
  return result;
}

// Changes the active tab and group without a notification, so a caller that needs one must see to
// it. An auto-hidden panel isn't in a tree and gives false.
bool TkivDockLayout::ActivatePanel(const QString &APanelId)
{
  TkivDockTabNode *node = FindTabNode(APanelId);
  if (!node)
    return false;
  node->Activate(APanelId);
  FActiveGroupId = node->Id();
  return true;
}

// Removes panels that aren't in the list, from the trees and from the auto-hide lists. Groups that
// run empty stay alive until Normalize, so the collected pointers hold during the loop. The inner
// loops go backwards because removal shifts the later indexes.
void TkivDockLayout::RetainPanels(const QStringList &AKnownPanels)
{
  QList<TkivDockTabNode *> nodes;
  CollectTabNodes(nodes);
  for (auto *node : nodes)
    for (int i = node->Count() - 1; i >= 0; --i)
      if (!AKnownPanels.contains(node->Panels(i)))
        node->Remove(node->Panels(i));
  for (auto &list : FAutoHide)
    for (qsizetype i = list.size() - 1; i >= 0; --i)
      if (!AKnownPanels.contains(list.at(i).PanelId))
        list.removeAt(i);
  Normalize();
  Changed();
}

bool TkivDockLayout::IsAutoHidden(const QString &APanelId) const
{
  TkivDockPosition side;
  return IsAutoHidden(APanelId, side);
}

// When nothing is found, ASide is set to left as well, so the return value alone tells whether the
// side means anything.
bool TkivDockLayout::IsAutoHidden(const QString &APanelId, TkivDockPosition &ASide) const
{
  for (const TkivDockPosition edge : kLayoutEdges)
    for (const auto &item : FAutoHide[size_t(SideIndex(edge))])
      if (SameDockId(item.PanelId, APanelId)) {
        ASide = edge;
        return true;
      }
  ASide = TkivDockPosition::dkLeft;
  return false;
}

int TkivDockLayout::AutoHideCount(TkivDockPosition ASide) const
{
  return int(FAutoHide[size_t(SideIndex(ASide))].size());
}

TkivDockAutoHideItem TkivDockLayout::AutoHideItem(TkivDockPosition ASide, int AIndex) const
{
  const auto &list = FAutoHide[size_t(SideIndex(ASide))];
  if (AIndex < 0 || AIndex >= list.size())
    RaiseIndex();
  return list.at(AIndex);
}

// Moves the panels of a group to the list of one edge of the main site. The group's id is stored
// with each item as a key, by which TakeAutoHideGroup later brings them back together. Sizes below
// 40 are raised to 40.
void TkivDockLayout::AutoHideGroup(TkivDockTabNode *AGroup, TkivDockPosition ASide, float ASize)
{
  if (!AGroup || !IsEdge(ASide))
    throw EkivDockError(QStringLiteral("Automatisch ausblenden braucht eine Gruppe und einen Rand."));
  if (SiteOf(AGroup) != FMain.get())
    throw EkivDockError(QStringLiteral("Automatisch ausblenden ist nur in der Hauptfläche möglich."));
  auto &list = FAutoHide[size_t(SideIndex(ASide))];
  const QString groupId = AGroup->Id();
  for (const QString &panel : AGroup->PanelsArray()) {
    list.append({panel, std::max(ASize, 40.0f), groupId});
    AGroup->Remove(panel);
  }
  // Deletes the emptied group, so AGroup is invalid for the caller after this.
  Normalize();
  Changed();
}

// Takes the panel and those hidden together with it out of their list and describes them in
// ARestore; docking them again is left to the caller. With keys g1, g2, g1, asking for the first
// panel returns the first and the third. The size is that of the requested panel. If the panel
// isn't hidden, ARestore is reset and the result is false.
bool TkivDockLayout::TakeAutoHideGroup(const QString &APanelId, TkivDockAutoHideRestore &ARestore)
{
  ARestore = TkivDockAutoHideRestore();
  TkivDockPosition side;
  if (!IsAutoHidden(APanelId, side))
    return false;
  auto &list = FAutoHide[size_t(SideIndex(side))];
  QString key;
  for (const auto &item : list)
    if (SameDockId(item.PanelId, APanelId)) {
      key = item.GroupKey;
      ARestore.Size = item.Size;
      break;
    }
  ARestore.Side = side;
  // The index advances only when nothing was removed, since the next item moves into the freed
  // place.
  for (qsizetype i = 0; i < list.size();) {
    if (list.at(i).GroupKey == key) {
      ARestore.PanelIds.append(list.at(i).PanelId);
      list.removeAt(i);
    } else {
      ++i;
    }
  }
  Changed();
  return true;
}

// Applies to this panel alone, not to others with the same group key, and sends no notification.
void TkivDockLayout::SetAutoHideSize(const QString &APanelId, float ASize)
{
  TkivDockPosition side;
  if (!IsAutoHidden(APanelId, side))
    return;
  for (auto &item : FAutoHide[size_t(SideIndex(side))])
    if (SameDockId(item.PanelId, APanelId))
      item.Size = std::max(ASize, 40.0f);
}

// Searches the lists of all four edges and leaves the notification to the caller.
bool TkivDockLayout::RemoveAutoHide(const QString &APanelId)
{
  bool removed = false;
  for (const TkivDockPosition edge : kLayoutEdges) {
    auto &list = FAutoHide[size_t(SideIndex(edge))];
    for (qsizetype i = list.size() - 1; i >= 0; --i)
      if (SameDockId(list.at(i).PanelId, APanelId)) {
        list.removeAt(i);
        removed = true;
      }
  }
  return removed;
}

// --- arranger --------------------------------------------------------------------------------

void TkivDockArrangement::Clear()
{
  FGroups.clear();
  FSplitters.clear();
  FNodeRects.clear();
}

// Nodes are looked up by address, so a result is meaningful until the tree changes. ARect stays
// untouched when the node is unknown.
bool TkivDockArrangement::TryGetNodeRect(const TkivDockNode *ANode, QRectF &ARect) const
{
  const auto it = FNodeRects.constFind(ANode);
  if (it == FNodeRects.constEnd())
    return false;
  ARect = it.value();
  return true;
}

namespace {
// In a vertical split the children are stacked, so their length is the height.
double AxisLength(const QSizeF &ASize, TkivDockOrientation AOrientation)
{
  return AOrientation == TkivDockOrientation::doVertical ? ASize.height() : ASize.width();
}
} // namespace

// Along the split's direction the minimum sizes add up, together with the bars between them;
// across it the largest counts. Two groups of 60 by 60 side by side with a bar of 4 need 124 by
// 60.
QSizeF TkivDockArranger::MinSize(TkivDockNode *ANode) const
{
  if (auto *tab = dynamic_cast<TkivDockTabNode *>(ANode))
    return FMinSizeFunc ? FMinSizeFunc(tab) : QSizeF(60, 60);
  auto *split = static_cast<TkivDockSplitNode *>(ANode);
  double w = 0, h = 0;
  const bool vertical = split->Orientation() == TkivDockOrientation::doVertical;
  for (int i = 0; i < split->Count(); ++i) {
    const QSizeF m = MinSize(split->Children(i));
    if (vertical) {
      h += m.height();
      w = std::max(w, m.width());
    } else {
      w += m.width();
      h = std::max(h, m.height());
    }
  }
  if (split->Count() >= 2) {
    const double extra = (split->Count() - 1) * FSplitterSize;
    (vertical ? h : w) += extra;
  }
  return QSizeF(w, h);
}

// Divides the length left after the bars among the children by their sizes, without going below a
// minimum as long as there is room. With 300 available, sizes 0.1, 0.3 and 0.6 and minimums of 60,
// the first pass gives 30, 90 and 180. The first child is then fixed at 60, and the other 240 are
// shared as 80 and 160.
QList<double> TkivDockArranger::ChildLengths(TkivDockSplitNode *ASplit, double ATotal) const
{
  const int n = ASplit->Count();
  QList<double> lengths;
  if (n == 0)
    return lengths;
  const double avail = std::max(0.0, ATotal - (n - 1) * FSplitterSize);
  QList<double> mins(n);
  double sumMin = 0;
  for (int i = 0; i < n; ++i) {
    mins[i] = AxisLength(MinSize(ASplit->Children(i)), ASplit->Orientation());
    sumMin += mins[i];
  }
  lengths.resize(n);
  // Too little room for the minimums: they shrink in proportion, so minimums of 60 and 120 become
  // 30 and 60 when 90 are available.
  if (sumMin >= avail) {
    for (int i = 0; i < n; ++i)
      lengths[i] = sumMin > 0 ? avail * mins[i] / sumMin : avail / n;
    return lengths;
  }
  QList<bool> fixed(n, false);
  bool again = true;
  // Ends because a further pass requires a newly fixed child. The minimums together are smaller
  // than the space here, so not every child can be fixed and W stays above zero.
  while (again) {
    again = false;
    double rest = avail, W = 0;
    for (int i = 0; i < n; ++i) {
      if (fixed[i])
        rest -= mins[i];
      else
        W += std::max(0.0001, ASplit->Children(i)->Size());
    }
    for (int i = 0; i < n; ++i)
      lengths[i] = fixed[i] ? mins[i] : std::max(0.0001, ASplit->Children(i)->Size()) * rest / W;
    for (int i = 0; i < n; ++i)
      if (!fixed[i] && mins[i] > lengths[i]) {
        fixed[i] = true;
        again = true;
      }
  }
  return lengths;
}

void TkivDockArranger::Arrange(TkivDockNode *ARoot, const QRectF &ARect, TkivDockArrangement &AResult) const
{
  AResult.Clear();
  if (ARoot)
    ArrangeNode(ARoot, ARect, AResult);
}

// Records the rectangle of the node and descends into its children, with a bar after each child
// but the last.
void TkivDockArranger::ArrangeNode(TkivDockNode *ANode, const QRectF &ARect, TkivDockArrangement &AResult) const
{
  AResult.FNodeRects.insert(ANode, ARect);
  if (auto *tab = dynamic_cast<TkivDockTabNode *>(ANode)) {
    AResult.FGroups.append({tab, ARect});
    return;
  }
  auto *split = static_cast<TkivDockSplitNode *>(ANode);
  const bool vertical = split->Orientation() == TkivDockOrientation::doVertical;
  const double total = vertical ? ARect.height() : ARect.width();
  double pos = vertical ? ARect.top() : ARect.left();
  const double last = vertical ? ARect.bottom() : ARect.right();
  const QList<double> lengths = ChildLengths(split, total);
  const int n = split->Count();
  for (int i = 0; i < n; ++i) {
    // The running position stays unrounded and just the edges are rounded, so errors don't add up.
    // Three equal children in 100 with bars of 4 cover 0 to 31, 35 to 65 and 69 to 100; the last
    // one ends exactly at the rectangle's edge.
    const double start = std::nearbyint(pos);
    pos += lengths[i];
    const double end = i == n - 1 ? last : std::nearbyint(pos);
    const QRectF child = vertical ? QRectF(QPointF(ARect.left(), start), QPointF(ARect.right(), end))
                                  : QRectF(QPointF(start, ARect.top()), QPointF(end, ARect.bottom()));
    ArrangeNode(split->Children(i), child, AResult);
    if (i < n - 1) {
      const QRectF bar = vertical
                             ? QRectF(QPointF(ARect.left(), end), QPointF(ARect.right(), end + FSplitterSize))
                             : QRectF(QPointF(end, ARect.top()), QPointF(end + FSplitterSize, ARect.bottom()));
      AResult.FSplitters.append({split, i, bar});
      pos += FSplitterSize;
    }
  }
}

// Moves the bar after child AIndex. ADelta is applied to AStartLengths, so during a drag it must
// be the whole distance since those lengths were taken, not the last step. The two neighbours
// share the change and their sum stays the same: from 100 and 200 with minimums of 60, a delta of
// -70 gives 60 and 240. An invalid index or a list of the wrong length is ignored.
void TkivDockArranger::ResizeSplit(TkivDockSplitNode *ASplit, int AIndex, const QList<double> &AStartLengths,
                                   double ADelta) const
{
  const int n = ASplit->Count();
  if (AIndex < 0 || AIndex >= n - 1 || AStartLengths.size() != n)
    return;
  QList<double> lengths = AStartLengths;
  const double minA = AxisLength(MinSize(ASplit->Children(AIndex)), ASplit->Orientation());
  const double minB = AxisLength(MinSize(ASplit->Children(AIndex + 1)), ASplit->Orientation());
  const double pair = lengths[AIndex] + lengths[AIndex + 1];
  // If the pair is too short for both minimums, clamp would get a lower bound above the upper one;
  // the start lengths are kept instead.
  if (pair >= minA + minB)
    lengths[AIndex] = std::clamp(lengths[AIndex] + ADelta, minA, pair - minB);
  lengths[AIndex + 1] = pair - lengths[AIndex];
  double total = 0;
  for (double l : lengths)
    total += l;
  // Stores the lengths as shares of their total, so that the proportions hold when the site
  // changes size.
  if (total > 0)
    for (int i = 0; i < n; ++i)
      ASplit->Children(i)->SetSize(lengths[i] / total);
}

} // namespace kivDockManager
