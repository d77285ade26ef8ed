#pragma once
// Drop indicators: while a panel is dragged, the site under the pointer shows this overlay with
// drop buttons (four at the site's edges, a cross of up to five over the tab group under the
// pointer), a preview of where the panel would land and an insertion mark in a tab strip. The
// manager configures it and asks which button lies under the pointer; the overlay decides
// nothing and is transparent for the mouse.
#include <QRectF>
#include <QWidget>

#include "dock/docking/kivDockManager.Types.h"

namespace kivDockManager {

class TkivDockManagerBase;

enum class TkivDockIndicatorKind { ikNone, ikSite, ikGroup };

struct TkivDockIndicatorHit {
  TkivDockIndicatorKind Kind = TkivDockIndicatorKind::ikNone;
  TkivDockPosition Position = TkivDockPosition::dkFloat;
  static TkivDockIndicatorHit None() { return {}; }
  static TkivDockIndicatorHit Make(TkivDockIndicatorKind AKind, TkivDockPosition APosition)
  {
    return {AKind, APosition};
  }
  bool Equals(const TkivDockIndicatorHit &AOther) const
  {
    return Kind == AOther.Kind && (Kind == TkivDockIndicatorKind::ikNone || Position == AOther.Position);
  }
};

class TkivDockIndicatorOverlay : public QWidget {
public:
  TkivDockIndicatorOverlay(QWidget *AParent, TkivDockManagerBase *AManager);

  void Configure(bool AHasGroup, const QRectF &AGroupRect, bool AGroupSides, bool AShowSite);
  void SetFeedback(const TkivDockIndicatorHit &AHot, bool AHasPreview, const QRectF &APreview, bool AHasInsertMark,
                   const QRectF &AInsertMark);
  QRectF ButtonRect(TkivDockIndicatorKind AKind, TkivDockPosition APosition) const;
  TkivDockIndicatorHit HitTestAt(const QPointF &APoint) const;

  bool HasGroup() const { return FHasGroup; }
  bool GroupSides() const { return FGroupSides; }
  bool ShowSite() const { return FShowSite; }
  TkivDockIndicatorHit Hot() const { return FHot; }
  bool HasPreview() const { return FHasPreview; }
  QRectF Preview() const { return FPreview; }
  bool HasInsertMark() const { return FHasInsertMark; }
  QRectF InsertMark() const { return FInsertMark; }
  // Repaints requested since the overlay was made (tests check that equal values change nothing).
  int RepaintCount() const { return FRepaints; }

  // Paints the overlay's content onto any painter (the widget's own paint and off-screen images).
  void PaintTo(class QPainter &APainter) const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  void Repaint();
  void PaintButton(QPainter &APainter, const QRectF &ARect, TkivDockIndicatorKind AKind, bool AHot,
                   TkivDockPosition APosition) const;

  TkivDockManagerBase *FManager;
  bool FHasGroup = false;
  QRectF FGroupRect;
  bool FGroupSides = false;
  bool FShowSite = false;
  TkivDockIndicatorHit FHot;
  QRectF FPreview;
  bool FHasPreview = false;
  QRectF FInsertMark;
  bool FHasInsertMark = false;
  int FRepaints = 0;
};

} // namespace kivDockManager
