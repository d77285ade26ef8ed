#pragma once
// The bar between two neighbouring children of a split. It computes nothing: it reports the
// press, the movement since the press and the release to the manager, which resizes the model.
#include <QList>
#include <QPointF>
#include <QWidget>

namespace kivDockManager {

class TkivDockManagerBase;
class TkivDockSplitNode;

class TkivDockSplitter : public QWidget {
public:
  TkivDockSplitter(QWidget *AParent, TkivDockManagerBase *AManager);
  void Assign(TkivDockSplitNode *ASplit, int AIndex);
  TkivDockSplitNode *Split() const { return FSplit; }
  int Index() const { return FIndex; }
  bool Dragging() const { return FDragging; }
  bool Hover() const { return FHover; }

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;

private:
  bool Vertical() const;

  TkivDockManagerBase *FManager;
  TkivDockSplitNode *FSplit = nullptr;
  int FIndex = -1;
  bool FHover = false;
  bool FDragging = false;
  QPointF FStartAbsolute;
  QList<double> FStartLengths;
};

} // namespace kivDockManager
