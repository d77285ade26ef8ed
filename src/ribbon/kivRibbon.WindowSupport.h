#pragma once
// What a frameless main window needs from the window system so that the ribbon can stand in for
// the system frame: window states that behave like a framed window's (maximize onto the nearest
// screen's work area, restore to the bounds remembered before), the window manager's own move
// and size loop, a window menu, the double-click metrics, and the handle controls along the
// edges that resize the form.
//
// Every window-system call goes through one process-wide adapter (TKivWindowSystem), which
// tests replace. On X11 the move and size loop belongs to the window manager: startSystemMove
// and startSystemResize return at once and the release may never reach us, so the edge-resizing
// state holds until the next press or release in the application, or until the form has not
// been resized for 250 ms. Where the window system refuses the loop (no window manager,
// offscreen), the handles resize the form themselves from the bounds at the press.
#include <QMenu>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace kivRibbon {

enum class TKivRibbonResizeEdge : uint8_t {
  kreNone = 0,
  kreLeft = 1,
  kreTop = 2,
  kreRight = 3,
  kreBottom = 4,
  kreTopLeft = 5,
  kreTopRight = 6,
  kreBottomLeft = 7,
  kreBottomRight = 8
};

// The size cursor of an edge (the arrow for kreNone) and the window edges it moves (none for
// kreNone).
Qt::CursorShape ResizeEdgeCursor(TKivRibbonResizeEdge AEdge);
Qt::Edges ResizeEdgeHitCode(TKivRibbonResizeEdge AEdge);
// Left, right and the four corners change the width.
bool IsWidthChangingEdge(TKivRibbonResizeEdge AEdge);

// The window system as the routines below use it. The default asks Qt.
class TKivWindowSystem {
public:
  virtual ~TKivWindowSystem() = default;
  // Whether the form has a platform window yet.
  virtual bool HasNativeWindow(const QWidget *AForm) const;
  // The window system's own answer whether the window is maximized.
  virtual bool IsZoomed(const QWidget *AForm) const;
  // The toolkit's window state, and setting it.
  virtual Qt::WindowStates WindowState(const QWidget *AForm) const;
  virtual void SetWindowState(QWidget *AForm, Qt::WindowStates AState);
  virtual void ShowMinimized(QWidget *AForm);
  virtual void ShowMaximized(QWidget *AForm);
  virtual void ShowNormal(QWidget *AForm);
  // The available geometry (work area) of every screen, in the screens' order, and the index of
  // the one nearest the form (-1 when there is none).
  virtual QList<QRect> ScreenWorkAreas() const;
  virtual int NearestScreen(const QWidget *AForm) const;
  virtual QRect Geometry(const QWidget *AForm) const;
  virtual void SetGeometry(QWidget *AForm, const QRect &AGeometry);
  // Hand the pointer to the window manager's move or size loop; false when it refuses.
  virtual bool StartSystemMove(QWidget *AForm);
  virtual bool StartSystemResize(QWidget *AForm, Qt::Edges AEdges);
  virtual int DoubleClickInterval() const;
  virtual int DoubleClickDistance() const;
  // How far the pointer travels with the button held before a press becomes a drag.
  virtual int StartDragDistance() const;
  virtual QPoint CursorPos() const;
  // False where the window system places top-level windows itself and ignores positions set by
  // the program (Wayland).
  virtual bool CanPlaceWindows() const;
};

TKivWindowSystem &WindowSystem();
// Replaces the adapter; null puts the default back.
void SetWindowSystem(std::unique_ptr<TKivWindowSystem> ASystem);

// Texts the window menu shows, passed through this hook for translation when it is set.
extern std::function<QString(const QString &AText)> RibbonWindowText;

// The bounds a form had before it was maximized. A form has at most one, a direct child.
class TKivRibbonWindowRestoreState : public QObject {
public:
  explicit TKivRibbonWindowRestoreState(QWidget *AForm);
  QRectF Bounds;
  bool HasBounds = false;
};

// A form: a top-level widget. Frameless ones are borderless.
bool IsBorderlessForm(const QWidget *AForm);

void SetRibbonWindowState(QWidget *AForm, Qt::WindowState AState);
void FitToMonitorWorkArea(QWidget *AForm);
void ToggleRibbonWindowMaximize(QWidget *AForm);
bool IsRibbonWindowMaximized(const QWidget *AForm);
bool CanResizeBorderlessForm(const QWidget *AForm);
bool CanMoveBorderlessForm(const QWidget *AForm);

void RememberRestoreBounds(QWidget *AForm);
bool GetRestoreBounds(QWidget *AForm, QRectF &ARect);
void ApplyRestoreBounds(QWidget *AForm, const QRectF &ARect);

// Start the window manager's move or size loop; true when it took the pointer. Callers move or
// size the form themselves when it did not.
bool StartNativeFormMove(QWidget *AForm);
bool StartNativeFormResize(QWidget *AForm, TKivRibbonResizeEdge AEdge);
bool IsFormEdgeResizing(const QWidget *AForm);
bool IsFormWidthResizing(const QWidget *AForm);
// The edge-resizing state by hand, for a resize the handles do themselves; ending it lays out
// the form's ribbons.
void BeginFormEdgeResizing(QWidget *AForm, TKivRibbonResizeEdge AEdge);
void EndFormEdgeResizing();
// The 250 ms timer that ends the state after the last resize of the form (tests fire it).
QTimer *FormEdgeResizingIdleTimer();
void MoveBorderlessForm(QWidget *AForm, const QPointF &AStartPoint, const QPointF &ACurrentPoint,
                        const QRectF &AStartBounds);
// The bounds of AStartBounds dragged at AEdge by ADelta, the opposite edges staying put and the
// size not below AMinimum.
QRect ResizedBounds(const QRectF &AStartBounds, TKivRibbonResizeEdge AEdge, const QPointF &ADelta,
                    const QSize &AMinimum);

// The window menu: "Wiederherstellen", "Minimieren", "Maximieren", "Schließen", enabled as a
// framed window's, acting through the window-state routines. Built owned by the form; the
// caller shows and frees it. ShowFormSystemMenu builds it, runs it at the point and frees it.
QMenu *BuildFormSystemMenu(QWidget *AForm);
void ShowFormSystemMenu(QWidget *AForm, const QPointF &AScreenPoint);

QPointF SystemDoubleClickSize();
int SystemDoubleClickTime();
// UpdateLayout of every ribbon on the form.
void RelayoutFormRibbons(QWidget *AForm);
// The form a control is on; null when its top-level widget is no form (a popup).
QWidget *FormOfControl(const QWidget *AControl);

// A thin control along a form's edge that resizes the form; paints nothing.
class TKivRibbonResizeHandle : public QWidget {
public:
  explicit TKivRibbonResizeHandle(QWidget *AParent = nullptr);
  ~TKivRibbonResizeHandle() override;
  TKivRibbonResizeEdge ResizeEdge() const { return FResizeEdge; }
  void SetResizeEdge(TKivRibbonResizeEdge AEdge);
  virtual bool CanResizeForm() const;

protected:
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  void UpdateCursor();
  TKivRibbonResizeEdge FResizeEdge = TKivRibbonResizeEdge::kreNone;
  // A resize done here because the window system refused its loop.
  bool FDragging = false;
  QPointF FPressPoint;
  QRectF FPressBounds;
};

// The grip in the bottom-right corner: four diagonal strokes.
class TKivRibbonSizeGripHandle : public TKivRibbonResizeHandle {
public:
  explicit TKivRibbonSizeGripHandle(QWidget *AParent = nullptr);
  QRgb GripColor() const { return FGripColor; }
  void SetGripColor(QRgb AColor);

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  QRgb FGripColor = 0xFF6A7078;
};

} // namespace kivRibbon
