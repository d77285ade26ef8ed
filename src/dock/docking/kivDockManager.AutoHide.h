#pragma once
// Auto-hide: a collapsed tab group of the main site shows its panels as tabs on a thin strip
// along an edge of the manager; a flyout slides the chosen panel out over the arrangement. The
// controls only paint and report the pointer to the manager; the manager keeps all state.
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "dock/docking/kivDockManager.Types.h"

namespace kivDockManager {

class TkivDockManagerBase;

struct TkivDockAutoHideTab {
  QString PanelId;
  QString Caption;
  QString GroupKey; // the group the panel was collapsed from
  QRectF Rect;      // in strip coordinates
};

class TkivDockAutoHideStrip : public QWidget {
public:
  TkivDockAutoHideStrip(QWidget *AParent, TkivDockManagerBase *AManager, TkivDockPosition ASide);
  TkivDockPosition Side() const { return FSide; }
  void SetTabs(const QList<TkivDockAutoHideTab> &ATabs);
  QList<TkivDockAutoHideTab> Tabs() const { return FTabs; }
  void SetActivePanel(const QString &APanelId);
  QString ActivePanel() const { return FActivePanel; }
  int HoverIndex() const { return FHoverIndex; }
  int TabAt(const QPointF &APoint) const;
  QRectF TabRectOf(const QString &APanelId) const;
  // Caption width with the strip's font, from the process-wide cache.
  double MeasureText(const QString &ACaption) const;
  void PaintTo(class QPainter &APainter) const;

  static int WidthCacheCount();
  static int TextCacheCount();

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  void LayoutTabs();
  QFont CaptionFont() const;

  TkivDockManagerBase *FManager;
  TkivDockPosition FSide;
  QList<TkivDockAutoHideTab> FTabs;
  int FHoverIndex = -1;
  QString FActivePanel;
};

class TkivDockFlyout : public QWidget {
public:
  TkivDockFlyout(QWidget *AParent, TkivDockManagerBase *AManager);
  TkivDockPosition Side() const { return FSide; }
  void SetSide(TkivDockPosition ASide);
  QRectF GripRect() const;
  QRectF ContentRect() const;
  bool IsResizing() const { return FResizing; }

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  TkivDockManagerBase *FManager;
  TkivDockPosition FSide = TkivDockPosition::dkLeft;
  bool FResizing = false;
  QPointF FResizeStart;
  double FResizeStartSize = 0;
};

} // namespace kivDockManager
