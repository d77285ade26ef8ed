/*
 * Describes a docking arrangement as trees: each site owns one root node, a split owns its
 * children, and a tab group holds an ordered list of panel ids with one active index. The layout
 * owns the main site, the floating sites and the auto-hide lists, and hands out plain pointers
 * that stay valid only while the tree behind them lives. Saving walks the trees into JSON; loading
 * swaps in new trees, numbers groups and sites without an id, then normalizes and reports the
 * change. The arranger takes a tree and a rectangle and fills a separate result with rectangles.
 */
#pragma once
// The pure data model of a docking arrangement: tab groups, splits, floating sites and the
// auto-hide strips, known only by ids. The manager changes it through these operations and
// rebuilds its controls from it; the JSON format and the arranger (rectangles for one site)
// live here too.
//
// Stored layouts come from the designers' settings on the server, so the reader treats its
// input as untrusted: nesting is bounded by the platform JSON reader (512 levels), everything
// is read into new objects first, and a broken document raises EkivDockLayoutError and leaves
// the layout, its ids and its counters untouched.
#include <QHash>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "dock/docking/kivDockManager.Types.h"
#include "platform/rtl/Json.h"

namespace kivDockManager {

class TkivDockSplitNode;
class TkivDockTabNode;
class TkivDockLayout;

class TkivDockNode {
public:
  virtual ~TkivDockNode() = default;
  TkivDockSplitNode *Parent() const { return FParent; }
  double Size() const { return FSize; }
  void SetSize(double AValue) { FSize = AValue; }
  TkivDockNode *TopNode();

protected:
  TkivDockNode() = default;

private:
  friend class TkivDockSplitNode;
  // Null for a root or a detached node. Private, with the split class as friend, so that the link
  // can only change together with a split's child list.
  TkivDockSplitNode *FParent = nullptr;
  // 1.0 is also what the loader uses when a stored node has no finite "size".
  double FSize = 1.0;
};

class TkivDockTabNode : public TkivDockNode {
public:
  explicit TkivDockTabNode(const QString &AId) : FId(AId) {}
  QString Id() const { return FId; }
  // The loader creates groups whose stored id is unusable with an empty id and sets the real one
  // here, once all stored ids are known.
  void SetId(const QString &AId) { FId = AId; }
  // Raises EArgumentOutOfRangeException for an index outside 0..Count-1.
  QString Panels(int AIndex) const;
  int Count() const { return int(FPanels.size()); }
  int ActiveIndex() const { return FActiveIndex; }
  void SetActiveIndex(int AValue);
  QString ActivePanel() const;
  int IndexOf(const QString &APanelId) const { return int(FPanels.indexOf(APanelId)); }
  bool Contains(const QString &APanelId) const { return FPanels.contains(APanelId); }
  void Insert(int AIndex, const QString &APanelId);
  void Remove(const QString &APanelId);
  void Move(int ACurIndex, int ANewIndex);
  // The loader ignores the result, so a stored active panel that is not in the group does not fail
  // the load.
  bool Activate(const QString &APanelId);
  QStringList PanelsArray() const { return FPanels; }

private:
  QString FId;
  QStringList FPanels;
  // -1 goes with the empty panel list a new node starts with: there is no active panel yet.
  int FActiveIndex = -1;
};

class TkivDockSplitNode : public TkivDockNode {
public:
  explicit TkivDockSplitNode(TkivDockOrientation AOrientation) : FOrientation(AOrientation) {}
  // The child vector holds raw pointers and frees nothing by itself, so ownership of the children
  // ends with this destructor.
  ~TkivDockSplitNode() override;
  TkivDockOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TkivDockOrientation AValue) { FOrientation = AValue; }
  TkivDockNode *Children(int AIndex) const;
  int Count() const { return int(FChildren.size()); }
  void Add(std::unique_ptr<TkivDockNode> ANode) { Insert(Count(), std::move(ANode)); }
  // Inserting a node that already hangs in a split is a programming error and raises.
  void Insert(int AIndex, std::unique_ptr<TkivDockNode> ANode);
  // Ownership passes to the caller: dropping the returned pointer destroys the node with
  // everything below it.
  std::unique_ptr<TkivDockNode> Extract(TkivDockNode *ANode);
  std::vector<std::unique_ptr<TkivDockNode>> ExtractAll();
  int IndexOf(const TkivDockNode *ANode) const;
  void NormalizeSizes();

private:
  TkivDockOrientation FOrientation;
  // Code that takes an entry out must delete the node or pass it on in a unique_ptr, otherwise the
  // subtree leaks.
  std::vector<TkivDockNode *> FChildren; // owned
};

class TkivDockSite {
public:
  TkivDockSite(const QString &AId, bool AFloating) : FId(AId), FFloating(AFloating) {}
  QString Id() const { return FId; }
  void SetId(const QString &AId) { FId = AId; }
  bool Floating() const { return FFloating; }
  // Stored only for floating sites and only when true, so a missing "inner" member reads as false.
  bool Inner() const { return FInner; }
  void SetInner(bool AValue) { FInner = AValue; }
  // Null when the site holds no tree; callers have to check.
  TkivDockNode *Root() const { return FRoot.get(); }
  // Destroys the previous tree, which invalidates node pointers taken from it. Use TakeRoot first
  // to keep the old tree.
  void SetRoot(std::unique_ptr<TkivDockNode> ARoot) { FRoot = std::move(ARoot); }
  // Leaves the site with a null root, so the tree can be wrapped or moved without being destroyed.
  std::unique_ptr<TkivDockNode> TakeRoot() { return std::move(FRoot); }
  QRectF Bounds() const { return FBounds; }
  void SetBounds(const QRectF &AValue) { FBounds = AValue; }
  bool ContainsNode(TkivDockNode *ANode) const;
  void CollectTabNodes(QList<TkivDockTabNode *> &AList) const;
  TkivDockTabNode *FirstTabNode() const;
  QStringList PanelIds() const;
  // Builds the complete id list on each call; keep the result when it is needed repeatedly.
  int PanelCount() const { return int(PanelIds().size()); }

private:
  QString FId;
  bool FFloating;
  bool FInner = false;
  std::unique_ptr<TkivDockNode> FRoot;
  // Given as two corner points, not as position and size: the default is 400 wide and 300 high.
  QRectF FBounds{QPointF(100, 100), QPointF(500, 400)};
};

struct TkivDockAutoHideItem {
  QString PanelId;
  float Size = 240;
  // Ties together panels that were hidden as one group. The loader falls back to the panel's own
  // id, which leaves such a panel in a group by itself.
  QString GroupKey;
};

struct TkivDockAutoHideRestore {
  TkivDockPosition Side = TkivDockPosition::dkLeft;
  float Size = 0;
  QStringList PanelIds;
};

// Not copyable, since it owns its trees through unique pointers and callers identify nodes and
// sites by address. A load replaces all trees and floating sites, so pointers to nodes or floating
// sites must be looked up again afterwards, while the main site object stays the same.
class TkivDockLayout {
public:
  // Written into each saved document and the highest version the loader accepts. Raising it also
  // widens the range that Migrate passes through unchanged, so a changed format needs a conversion
  // there.
  static constexpr int CurrentVersion = 3;

  TkivDockLayout();
  ~TkivDockLayout();
  TkivDockLayout(const TkivDockLayout &) = delete;
  TkivDockLayout &operator=(const TkivDockLayout &) = delete;

  TkivDockSite *Main() const { return FMain.get(); }
  TkivDockSite *FloatingSites(int AIndex) const;
  int FloatingCount() const { return int(FFloating.size()); }
  QString ActiveGroupId() const { return FActiveGroupId; }
  void SetActiveGroupId(const QString &AValue) { FActiveGroupId = AValue; }

  // A counter, not a flag, so calls can nest; each one needs its own EndUpdate.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  void Clear();

  TkivDockSite *SiteOf(TkivDockNode *ANode) const;
  TkivDockSite *FindSite(const QString &ASiteId) const;
  void CollectTabNodes(QList<TkivDockTabNode *> &AList) const;
  TkivDockTabNode *FindTabNode(const QString &APanelId) const;
  TkivDockTabNode *FindTabNodeById(const QString &AGroupId) const;
  bool ContainsPanel(const QString &APanelId) const { return FindTabNode(APanelId) != nullptr; }
  QStringList PanelIds() const;
  bool RemovePanel(const QString &APanelId);
  TkivDockTabNode *DockPanel(const QString &APanelId, TkivDockPosition APosition, TkivDockTabNode *ATarget,
                             TkivDockSite *ASite, int AIndex, double AFraction);
  TkivDockSite *FloatPanel(const QString &APanelId, const QRectF &ABounds, bool AInner);
  bool ActivatePanel(const QString &APanelId);
  void RetainPanels(const QStringList &AKnownPanels);
  // The loader runs this after assigning ids, because the trees it reads can still contain empty
  // groups and splits with one child or none.
  void Normalize();

  bool IsAutoHidden(const QString &APanelId) const;
  bool IsAutoHidden(const QString &APanelId, TkivDockPosition &ASide) const;
  int AutoHideCount(TkivDockPosition ASide) const;
  TkivDockAutoHideItem AutoHideItem(TkivDockPosition ASide, int AIndex) const;
  void AutoHideGroup(TkivDockTabNode *AGroup, TkivDockPosition ASide, float ASize);
  bool TakeAutoHideGroup(const QString &APanelId, TkivDockAutoHideRestore &ARestore);
  void SetAutoHideSize(const QString &APanelId, float ASize);
  bool RemoveAutoHide(const QString &APanelId);

  TJson SaveToJSON() const;
  QString SaveToString(bool AIndent) const;
  void LoadFromJSON(const TJson *AObj);
  void LoadFromString(const QString &AText);
  // Returns a reference to its own argument for accepted versions, so AObj must outlive the
  // result; passing a temporary would leave it dangling.
  static const TJson &Migrate(const TJson &AObj, int64_t AVersion);

  QString NewGroupId();
  QString NewFloatId();

  std::function<void(TkivDockLayout *Sender)> OnChange;

private:
  void Changed();
  void ReplaceNode(TkivDockNode *AOld, std::unique_ptr<TkivDockNode> ANew);
  void InsertBeside(TkivDockNode *ATarget, std::unique_ptr<TkivDockNode> ANew, double AFraction,
                    TkivDockPosition APosition);
  void RemoveFromNode(TkivDockTabNode *ANode, const QString &APanelId);

  // The loader uses this without a null check and replaces only the root inside, so the object
  // must exist from construction on.
  std::unique_ptr<TkivDockSite> FMain;
  std::vector<std::unique_ptr<TkivDockSite>> FFloating;
  // The loader restarts this at 1 and raises it past the stored ids: groups "g3" and "g7" leave it
  // at 8.
  int FNextGroup = 1;
  int FNextFloat = 1;
  QString FActiveGroupId;
  // Indexed by the numeric value of TkivDockPosition. The JSON code reads and writes only the
  // left, top, right and bottom entries.
  std::array<QList<TkivDockAutoHideItem>, 6> FAutoHide;
  int FUpdateCount = 0;
};

// Raises ACounter past the number of an id "<APrefix><digits>" (at most 9 digits).
void ReserveIdNumber(const QString &AId, const QString &APrefix, int &ACounter);

// --- arranger --------------------------------------------------------------------------------

struct TkivDockArrangedGroup {
  TkivDockTabNode *Node = nullptr;
  QRectF Rect;
};

struct TkivDockArrangedSplitter {
  TkivDockSplitNode *Split = nullptr;
  int Index = 0;
  QRectF Rect;
};

// A snapshot that refers to nodes by plain pointer. Arrange again after the tree changes, before
// following any of these pointers.
class TkivDockArrangement {
public:
  const QList<TkivDockArrangedGroup> &Groups() const { return FGroups; }
  const QList<TkivDockArrangedSplitter> &Splitters() const { return FSplitters; }
  void Clear();
  bool TryGetNodeRect(const TkivDockNode *ANode, QRectF &ARect) const;

private:
  friend class TkivDockArranger;
  QList<TkivDockArrangedGroup> FGroups;
  QList<TkivDockArrangedSplitter> FSplitters;
  // Keyed by node address, so an entry means something only while that node exists.
  QHash<const TkivDockNode *, QRectF> FNodeRects;
};

using TkivDockMinSizeFunc = std::function<QSizeF(TkivDockTabNode *ANode)>;

// Keeps no result between calls: it stores only the splitter size and the minimum size callback,
// and the rectangles go into the caller's arrangement.
class TkivDockArranger {
public:
  TkivDockArranger(double ASplitterSize, TkivDockMinSizeFunc AMinSizeFunc)
      : FSplitterSize(ASplitterSize), FMinSizeFunc(std::move(AMinSizeFunc)) {}
  double SplitterSize() const { return FSplitterSize; }
  void SetSplitterSize(double AValue) { FSplitterSize = AValue; }

  QSizeF MinSize(TkivDockNode *ANode) const;
  QList<double> ChildLengths(TkivDockSplitNode *ASplit, double ATotal) const;
  void Arrange(TkivDockNode *ARoot, const QRectF &ARect, TkivDockArrangement &AResult) const;
  // The const covers only the arranger; the split comes in as a mutable pointer.
  void ResizeSplit(TkivDockSplitNode *ASplit, int AIndex, const QList<double> &AStartLengths,
                   double ADelta) const;

private:
  void ArrangeNode(TkivDockNode *ANode, const QRectF &ARect, TkivDockArrangement &AResult) const;
  double FSplitterSize;
  TkivDockMinSizeFunc FMinSizeFunc;
};

} // namespace kivDockManager
