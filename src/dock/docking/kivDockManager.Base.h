/*
 * Declares the abstract widget through which docking controls question and drive their manager.
 * Calls such as FindPanel and IsDragging ask for state, while the Handle methods pass on user
 * input and leave the reaction to the implementing class. Longer gestures come as begin, move and
 * end calls. For a splitter the begin call returns a list of lengths and the move call takes such
 * a list as its start lengths, next to a delta.
 */
#pragma once
// The seam between the dock manager and its controls: tab groups, splitters, site hosts and
// windows hold their manager as this base and report every user action through it.
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

namespace kivDockManager {

class TkivDockTheme;
class TkivDockPanel;
class TkivDockSplitNode;

class TkivDockManagerBase : public QWidget {
public:
  explicit TkivDockManagerBase(QWidget *AParent = nullptr) : QWidget(AParent) {}
  TkivDockTheme *Theme() { return GetTheme(); }

  virtual TkivDockTheme *GetTheme() = 0;
  virtual TkivDockPanel *FindPanel(const QString &AId) = 0;
  virtual bool IsActiveGroup(const QString &AGroupId) = 0;
  virtual bool IsDragging() = 0;
  virtual void HandleGroupActivate(const QString &AGroupId) = 0;
  virtual void HandleTabActivate(const QString &APanelId) = 0;
  virtual void HandleTabClose(const QString &APanelId) = 0;
  virtual void HandleTabDoubleClick(const QString &APanelId) = 0;
  virtual void HandleTabReorder(const QString &APanelId, int ANewIndex) = 0;
  virtual void HandleDragBegin(const QString &APanelId, const QPointF &AScreenPos) = 0;
  virtual void HandleDragMove(const QPointF &AScreenPos) = 0;
  // ACancel ends the drag without a drop; AScreenPos is then not evaluated by the manager.
  virtual void HandleDragEnd(const QPointF &AScreenPos, bool ACancel) = 0;
  virtual QList<double> HandleSplitterBegin(TkivDockSplitNode *ASplit) = 0;
  virtual void HandleSplitterMove(TkivDockSplitNode *ASplit, int AIndex, const QList<double> &AStartLengths,
                                  double ADelta) = 0;
  virtual void HandleSplitterEnd(TkivDockSplitNode *ASplit) = 0;
  virtual void HandleSplitterReset(TkivDockSplitNode *ASplit, int AIndex) = 0;
  virtual void HandleSiteResized(const QString &ASiteId) = 0;
  virtual void HandlePinClick(const QString &AGroupId, const QString &APanelId) = 0;
  virtual void HandleAutoHideHover(const QString &APanelId) = 0;
  virtual void HandleAutoHideClick(const QString &APanelId) = 0;
  virtual void HandleFlyoutResize(double ASize) = 0;
};

} // namespace kivDockManager
