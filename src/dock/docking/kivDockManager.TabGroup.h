#pragma once
// The control that shows one tab group of the layout: a header strip with one tab per panel, an
// overflow button when the tabs do not fit, an optional pin button, and the content host with
// the panels' content widgets (only the active one visible). It owns no model state; every user
// action goes to the manager through TkivDockManagerBase.
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QWidget>

class QMenu;

namespace kivDockManager {

class TkivDockManagerBase;
class TkivDockPanel;
class TkivDockTabNode;

class TkivDockContentHost : public QWidget {
public:
  TkivDockContentHost(QWidget *AParent, TkivDockManagerBase *AManager);

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  TkivDockManagerBase *FManager;
};

enum class TkivDockTabDragState { tdsNone, tdsPending, tdsReorder, tdsDock, tdsClose };

class TkivDockTabGroup : public QWidget {
public:
  TkivDockTabGroup(QWidget *AParent, TkivDockManagerBase *AManager);
  ~TkivDockTabGroup() override;

  QString GroupId() const { return FGroupId; }
  QStringList PanelIds() const { return FPanelIds; }
  int ActiveIndex() const { return FActiveIndex; }
  TkivDockContentHost *ContentHost() const { return FContentHost; }
  TkivDockTabDragState DragState() const { return FDragState; }
  bool Overflow();
  int FirstVisible();

  void Sync(TkivDockTabNode *ANode);
  void ThemeChanged();
  void InvalidateTabs();
  bool HasHeader() const;
  QRectF HeaderRect() const;
  QRectF PinRect() const;
  QRectF TabRectOf(const QString &APanelId);
  QRectF CloseRectOf(const QString &APanelId);
  QRectF OverflowRect();
  int InsertIndexAt(const QPointF &ALocalPoint);
  QRectF InsertMarkRect(int AIndex);
  void CancelDrag();
  bool ShowPin() const { return FShowPin; }
  void SetShowPin(bool AValue);
  bool PinIsFlyout() const { return FPinIsFlyout; }
  void SetPinIsFlyout(bool AValue);

  // Width of a caption as the tabs measure it (bold, theme font); cached process-wide.
  double MeasureTabText(const QString &ACaption) const;

protected:
  bool event(QEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  TkivDockPanel *PanelAt(int AIndex) const;
  QString CaptionAt(int AIndex) const;
  bool CanCloseAt(int AIndex) const;
  double PinSpace() const { return FShowPin ? 22 : 0; }
  void LayoutContent();
  void CalcTabs();
  void EnsureTabs();
  int TabIndexAt(const QPointF &APoint);
  bool IsOverClose(int AIndex, const QPointF &APoint);
  void PaintTab(class QPainter &APainter, int AIndex, bool AGroupActive);
  void ShowOverflowMenu();
  void SetHover(int AIndex, bool AClose, bool AOverflow);
  void UpdateCursor(const QPointF &APoint);
  void Press(QMouseEvent *AEvent, bool ADouble);
  void StartDock(const QPointF &APoint);

  TkivDockManagerBase *FManager;
  QString FGroupId;
  QStringList FPanelIds;
  int FActiveIndex = -1;
  TkivDockContentHost *FContentHost;
  QList<QRectF> FTabRects, FCloseRects;
  bool FOverflow = false;
  QRectF FOverflowRect;
  int FFirstVisible = 0;
  int FHoverIndex = -1;
  bool FHoverClose = false, FHoverOverflow = false;
  bool FShowPin = false, FPinIsFlyout = false, FHoverPin = false;
  int FPressIndex = -1;
  TkivDockTabDragState FDragState = TkivDockTabDragState::tdsNone;
  QPointF FDownPos;
  QMenu *FPopup = nullptr;
  bool FTabsValid = false;
};

} // namespace kivDockManager
