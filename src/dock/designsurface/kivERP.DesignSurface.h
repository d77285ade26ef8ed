#pragma once
// The mask designer's canvas. Any widgets placed on it (through AddDesignControl or as plain
// children) become design controls: they take no mouse or keyboard input of their own while they
// are hosted, and the surface selects, moves and resizes them with the grid, the smart snap lines
// against the surface, the other controls and the user guides, a rubber band and keyboard nudging.
// It never creates or frees a control and knows nothing of fields: it asks its owner through
// OnIsLocked and OnDragCompanions, and reports through the other events.
//
// Geometry is kept exact: each hosted control carries its rectangle as a QRectF, the widget sits
// at its rounding, and every rule reads and writes the exact rectangle, so repeated moves never
// drift. A control moved from outside takes its widget geometry as its new exact rectangle.
#include <QColor>
#include <QList>
#include <QLineF>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <vector>

enum class TERPResizeHandle { rhNone, rhTL, rhT, rhTR, rhR, rhBR, rhB, rhBL, rhL };

using TERPNotifyEvent = std::function<void(QObject *Sender)>;
using TERPDesignControlEvent = std::function<void(QObject *Sender, QWidget *AControl)>;
using TERPControlQuery = std::function<bool(QObject *Sender, QWidget *AControl)>;
using TERPControlsQuery = std::function<QList<QWidget *>(QObject *Sender, QWidget *AControl)>;
using TERPBoundsEvent = std::function<void(QObject *Sender, const QRectF &ABounds)>;
// The plain mouse events of the surface, in its own coordinates, fired before the surface acts.
using TERPMouseEvent =
    std::function<void(QObject *Sender, Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, qreal X, qreal Y)>;
using TERPMouseMoveEvent =
    std::function<void(QObject *Sender, Qt::MouseButtons AButtons, Qt::KeyboardModifiers AShift, qreal X, qreal Y)>;

// One alignment candidate of the smart snap: the offset to apply and the lines it draws.
struct TERPSmartSnapResult {
  qreal OffsetX = 0, OffsetY = 0;
  bool HasX = false, HasY = false;
  QList<QLineF> Lines;
};

class TKivERPDesignSurface : public QWidget {
public:
  explicit TKivERPDesignSurface(QWidget *AOwner = nullptr);
  ~TKivERPDesignSurface() override;

  // Properties.
  int GridSize() const { return FGridSize; }
  void SetGridSize(int AValue);
  bool ShowGrid() const { return FShowGrid; }
  void SetShowGrid(bool AValue);
  bool SnapToGrid() const { return FSnapToGrid; }
  void SetSnapToGrid(bool AValue) { FSnapToGrid = AValue; }
  QRgb SelectionColor() const { return FSelectionColor; }
  void SetSelectionColor(QRgb AValue);
  QRgb GridColor() const { return FGridColor; }
  void SetGridColor(QRgb AValue);
  QRgb SurfaceColor() const { return FSurfaceColor; }
  void SetSurfaceColor(QRgb AValue);

  // Selection; the last element is the primary selection.
  QWidget *SelectedControl() const;
  void SetSelectedControl(QWidget *AControl);
  int SelectionCount() const;
  QWidget *Selection(int AIndex) const; // EArgumentOutOfRangeException outside the list
  void ClearSelection();
  void SelectControls(const QList<QWidget *> &AControls);
  bool IsSelected(QWidget *AControl) const;
  void AddDesignControl(QWidget *AControl, qreal X, qreal Y);

  // Grid and guides.
  qreal Snap(qreal AValue) const;
  void AddGuideX(qreal AX);
  void AddGuideY(qreal AY);
  void ClearGuides();
  const QList<qreal> &GuidesX() const { return FGuideX; }
  const QList<qreal> &GuidesY() const { return FGuideY; }
  // The alignment lines of the last smart snap (shown in red during a move or resize).
  const QList<QLineF> &SnapLines() const { return FGuides; }

  // Hit tests.
  QWidget *ControlAt(qreal X, qreal Y) const;
  QRectF MarkerRect(QWidget *AControl) const;
  static QPointF HandlePoint(const QRectF &ARect, TERPResizeHandle AHandle);
  static QRectF HandleRect(const QRectF &ARect, TERPResizeHandle AHandle);
  TERPResizeHandle HandleAt(const QPointF &APoint) const;
  bool IsLocked(QWidget *AControl) const;
  bool IsMovable(QWidget *AControl) const;

  // Exact geometry of a control in its parent's coordinates.
  static QRectF ControlBounds(const QWidget *AControl);
  static void SetControlBounds(QWidget *AControl, const QRectF &ARect);

  // The smart snap of a rectangle, testing the given anchors (bit 0 = left/top, 1 = centre,
  // 2 = right/bottom) on each axis; pure apart from reading the surface and its children.
  TERPSmartSnapResult SmartSnapRect(const QRectF &ARect, unsigned AAnchorsX, unsigned AAnchorsY) const;
  // The resize rule: the bounds that result from dragging AHandle of a control that stood at
  // AOrig by ADelta (minimum 16 wide and high, the moving edges snapped to the grid).
  QRectF ResizeRule(const QRectF &AOrig, TERPResizeHandle AHandle, const QPointF &ADelta) const;

  // Alignment commands.
  void AlignSelectionLeft();
  void AlignSelectionTop();
  void AlignSelectionRight();
  void AlignSelectionBottom();
  void AlignSelectionCentersX();
  void AlignSelectionCentersY();
  void CenterInParentHoriz();
  void CenterInParentVert();
  void MakeSelectionSameWidth();
  void MakeSelectionSameHeight();
  void DistributeSelectionHorizontally();
  void DistributeSelectionVertically();

  // Events.
  TERPNotifyEvent OnSelectionChanged;
  TERPNotifyEvent OnControlModified;
  TERPDesignControlEvent OnDeleteRequest;
  TERPNotifyEvent OnCopyRequest;
  TERPNotifyEvent OnCutRequest;
  TERPNotifyEvent OnPasteRequest;
  TERPControlQuery OnIsLocked;
  TERPControlsQuery OnDragCompanions;
  TERPBoundsEvent OnGeometry;
  TERPNotifyEvent OnUndoRequest;
  TERPNotifyEvent OnRedoRequest;
  // The owner's own mouse handling (placing objects, context menus), run before the surface's.
  TERPMouseEvent OnMouseDown;
  TERPMouseMoveEvent OnMouseMove;
  TERPMouseEvent OnMouseUp;

protected:
  bool event(QEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;

private:
  struct TRecordedPos {
    QPointer<QWidget> Control;
    QPointF Pos;
  };

  void Host(QWidget *AControl);
  void Unhost(QObject *AChild);
  QList<QWidget *> LiveSelection() const;
  QList<QWidget *> DirectChildren() const;
  bool HandlesReachable(const QPointF &APoint) const;
  void CollectCompanions(const QList<QWidget *> &AControls);
  void MoveCompanions(const QPointF &ADelta);
  bool IsCompanion(QWidget *AControl) const;
  void ResetDrag();
  void LeftRelease(const QPointF &APoint);
  void MoveStep(const QPointF &ADelta);
  void ResizeStep(const QPointF &ADelta);
  void ReportGeometry(const QRectF &ABefore);
  void Fire(const TERPNotifyEvent &AEvent);
  void EndCommand();
  void Distribute(bool AHorizontal);
  void UpdateCursor(const QPointF &APoint);
  void Nudge(int AKey, bool AShift, bool ACtrl);
  void RebuildTile();

  QList<QPointer<QWidget>> FSelection;
  bool FDragging = false, FDragBegonnen = false, FResizing = false, FBanding = false;
  QPointF FBandStart;
  QRectF FBandRect;
  QPointF FDragStart;
  std::vector<TRecordedPos> FOrigPos;
  QPointF FOrigSize;
  int FGridSize = 8;
  bool FShowGrid = true, FSnapToGrid = true;
  QRgb FSelectionColor = 0xFF000000, FGridColor = 0xFF000000, FSurfaceColor = 0xFFD4D0C8;
  TERPResizeHandle FActiveHandle = TERPResizeHandle::rhNone;
  QPointF FResizeOrigPos;
  std::vector<TRecordedPos> FCompanions;
  QList<QLineF> FGuides;
  bool FHasGuideX = false, FHasGuideY = false;
  QList<qreal> FGuideX, FGuideY;
  int FDragGuideKind = 0, FDragGuideIdx = -1;
  QRectF FLetzteGeometrie;
  QPixmap FRasterKachel;
  int FKachelRaster = 0;
  QRgb FKachelFarbe = 0;
  bool FZerstoerung = false;
};
