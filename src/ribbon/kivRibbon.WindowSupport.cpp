#include "kivRibbon.WindowSupport.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "kivRibbon.Components.h"
#include "kivRibbon.Ribbon.h"
#include "platform/gui/Forms.h"

namespace kivRibbon {

// ---------------------------------------------------------------------------------------------
// Edges

Qt::CursorShape ResizeEdgeCursor(TKivRibbonResizeEdge AEdge)
{
  switch (AEdge) {
  case TKivRibbonResizeEdge::kreLeft:
  case TKivRibbonResizeEdge::kreRight:
    return Qt::SizeHorCursor;
  case TKivRibbonResizeEdge::kreTop:
  case TKivRibbonResizeEdge::kreBottom:
    return Qt::SizeVerCursor;
  case TKivRibbonResizeEdge::kreTopLeft:
  case TKivRibbonResizeEdge::kreBottomRight:
    return Qt::SizeFDiagCursor;
  case TKivRibbonResizeEdge::kreTopRight:
  case TKivRibbonResizeEdge::kreBottomLeft:
    return Qt::SizeBDiagCursor;
  default:
    return Qt::ArrowCursor;
  }
}

Qt::Edges ResizeEdgeHitCode(TKivRibbonResizeEdge AEdge)
{
  switch (AEdge) {
  case TKivRibbonResizeEdge::kreLeft:
    return Qt::LeftEdge;
  case TKivRibbonResizeEdge::kreTop:
    return Qt::TopEdge;
  case TKivRibbonResizeEdge::kreRight:
    return Qt::RightEdge;
  case TKivRibbonResizeEdge::kreBottom:
    return Qt::BottomEdge;
  case TKivRibbonResizeEdge::kreTopLeft:
    return Qt::TopEdge | Qt::LeftEdge;
  case TKivRibbonResizeEdge::kreTopRight:
    return Qt::TopEdge | Qt::RightEdge;
  case TKivRibbonResizeEdge::kreBottomLeft:
    return Qt::BottomEdge | Qt::LeftEdge;
  case TKivRibbonResizeEdge::kreBottomRight:
    return Qt::BottomEdge | Qt::RightEdge;
  default:
    return {};
  }
}

bool IsWidthChangingEdge(TKivRibbonResizeEdge AEdge)
{
  return (ResizeEdgeHitCode(AEdge) & (Qt::LeftEdge | Qt::RightEdge)) != 0;
}

// ---------------------------------------------------------------------------------------------
// The window system

bool TKivWindowSystem::HasNativeWindow(const QWidget *AForm) const { return AForm->windowHandle() != nullptr; }
bool TKivWindowSystem::IsZoomed(const QWidget *AForm) const { return AForm->isMaximized(); }
Qt::WindowStates TKivWindowSystem::WindowState(const QWidget *AForm) const { return AForm->windowState(); }
void TKivWindowSystem::SetWindowState(QWidget *AForm, Qt::WindowStates AState) { AForm->setWindowState(AState); }
void TKivWindowSystem::ShowMinimized(QWidget *AForm) { AForm->showMinimized(); }
void TKivWindowSystem::ShowMaximized(QWidget *AForm) { AForm->showMaximized(); }
void TKivWindowSystem::ShowNormal(QWidget *AForm) { AForm->showNormal(); }

QList<QRect> TKivWindowSystem::ScreenWorkAreas() const
{
  QList<QRect> r;
  for (const QScreen *s : QGuiApplication::screens())
    r << s->availableGeometry();
  return r;
}

int TKivWindowSystem::NearestScreen(const QWidget *AForm) const
{
  const QList<QScreen *> screens = QGuiApplication::screens();
  const QScreen *s = AForm->screen();
  if (s == nullptr)
    s = QGuiApplication::screenAt(AForm->geometry().center());
  return s != nullptr ? int(screens.indexOf(const_cast<QScreen *>(s))) : (screens.isEmpty() ? -1 : 0);
}

QRect TKivWindowSystem::Geometry(const QWidget *AForm) const { return AForm->geometry(); }
void TKivWindowSystem::SetGeometry(QWidget *AForm, const QRect &AGeometry) { AForm->setGeometry(AGeometry); }

bool TKivWindowSystem::StartSystemMove(QWidget *AForm)
{
  QWindow *w = AForm->windowHandle();
  return w != nullptr && w->startSystemMove();
}

bool TKivWindowSystem::StartSystemResize(QWidget *AForm, Qt::Edges AEdges)
{
  QWindow *w = AForm->windowHandle();
  return w != nullptr && w->startSystemResize(AEdges);
}

int TKivWindowSystem::DoubleClickInterval() const { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }
int TKivWindowSystem::DoubleClickDistance() const { return QGuiApplication::styleHints()->mouseDoubleClickDistance(); }
int TKivWindowSystem::StartDragDistance() const { return QGuiApplication::styleHints()->startDragDistance(); }
QPoint TKivWindowSystem::CursorPos() const { return QCursor::pos(); }
bool TKivWindowSystem::CanPlaceWindows() const
{
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

namespace {

std::unique_ptr<TKivWindowSystem> &SystemSlot()
{
  static std::unique_ptr<TKivWindowSystem> slot;
  return slot;
}

bool Usable(const QRectF &ARect) { return ARect.width() >= 1 && ARect.height() >= 1; }

QRect Rounded(const QRectF &ARect)
{
  return QRect(int(std::lround(ARect.left())), int(std::lround(ARect.top())), int(std::lround(ARect.width())),
               int(std::lround(ARect.height())));
}

bool IsForm(const QWidget *AForm) { return AForm != nullptr && AForm->isWindow() && !IsPopupForm(AForm); }

TKivRibbonWindowRestoreState *RestoreStateOf(QWidget *AForm, bool ACreate)
{
  // No meta-object of its own: found by type, since a meta-object lookup would take any child.
  for (QObject *c : AForm->children())
    if (auto *s = dynamic_cast<TKivRibbonWindowRestoreState *>(c))
      return s;
  return ACreate ? new TKivRibbonWindowRestoreState(AForm) : nullptr;
}

// The form whose edge is dragged in a size loop, and that edge. The watcher ends the state at
// the next press or release anywhere in the application, or 250 ms after the form's last resize.
class TEdgeResizing : public QObject {
public:
  QPointer<QWidget> Form;
  TKivRibbonResizeEdge Edge = TKivRibbonResizeEdge::kreNone;
  QTimer Idle;
  bool Watching = false;

  TEdgeResizing()
  {
    Idle.setSingleShot(true);
    Idle.setInterval(250);
    QObject::connect(&Idle, &QTimer::timeout, this, [] { EndFormEdgeResizing(); });
  }

  void Watch(bool AOn)
  {
    if (AOn == Watching || QCoreApplication::instance() == nullptr)
      return;
    Watching = AOn;
    if (AOn)
      QCoreApplication::instance()->installEventFilter(this);
    else
      QCoreApplication::instance()->removeEventFilter(this);
  }

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override
  {
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      // The release that ends a size loop may never come; the next press surely does. Ended
      // after the event, which is delivered as usual.
      QTimer::singleShot(0, this, [] { EndFormEdgeResizing(); });
      break;
    case QEvent::Resize:
      if (AObject == Form.data())
        Idle.start();
      break;
    default:
      break;
    }
    return false;
  }
};

TEdgeResizing &EdgeResizing()
{
  static TEdgeResizing *state = new TEdgeResizing; // lives as long as the process
  return *state;
}

} // namespace

TKivWindowSystem &WindowSystem()
{
  std::unique_ptr<TKivWindowSystem> &slot = SystemSlot();
  if (!slot)
    slot = std::make_unique<TKivWindowSystem>();
  return *slot;
}

void SetWindowSystem(std::unique_ptr<TKivWindowSystem> ASystem) { SystemSlot() = std::move(ASystem); }

std::function<QString(const QString &AText)> RibbonWindowText;

TKivRibbonWindowRestoreState::TKivRibbonWindowRestoreState(QWidget *AForm) : QObject(AForm) {}

bool IsBorderlessForm(const QWidget *AForm)
{
  return IsForm(AForm) && AForm->windowFlags().testFlag(Qt::FramelessWindowHint);
}

// ---------------------------------------------------------------------------------------------
// Window states

bool IsRibbonWindowMaximized(const QWidget *AForm)
{
  if (AForm == nullptr)
    return false;
  TKivWindowSystem &ws = WindowSystem();
  return ws.HasNativeWindow(AForm) ? ws.IsZoomed(AForm) : ws.WindowState(AForm).testFlag(Qt::WindowMaximized);
}

bool CanResizeBorderlessForm(const QWidget *AForm)
{
  return IsBorderlessForm(AForm) && !IsRibbonWindowMaximized(AForm);
}

bool CanMoveBorderlessForm(const QWidget *AForm)
{
  return IsBorderlessForm(AForm) && !WindowSystem().WindowState(AForm).testFlag(Qt::WindowMinimized);
}

void RememberRestoreBounds(QWidget *AForm)
{
  if (!IsForm(AForm) || IsRibbonWindowMaximized(AForm))
    return;
  TKivWindowSystem &ws = WindowSystem();
  const QRect bounds = ws.Geometry(AForm);
  if (ws.WindowState(AForm) != Qt::WindowNoState || !Usable(bounds))
    return;
  TKivRibbonWindowRestoreState *s = RestoreStateOf(AForm, true);
  s->Bounds = bounds;
  s->HasBounds = true;
}

bool GetRestoreBounds(QWidget *AForm, QRectF &ARect)
{
  ARect = QRectF();
  if (!IsForm(AForm))
    return false;
  TKivWindowSystem &ws = WindowSystem();
  const QRect bounds = ws.Geometry(AForm);
  TKivRibbonWindowRestoreState *s = RestoreStateOf(AForm, false);
  if (!IsRibbonWindowMaximized(AForm) && !ws.WindowState(AForm).testFlag(Qt::WindowMinimized) && Usable(bounds)) {
    ARect = bounds;
    if (s != nullptr)
      s->Bounds = bounds;
    return true;
  }
  if (s != nullptr && s->HasBounds && Usable(s->Bounds)) {
    ARect = s->Bounds;
    return true;
  }
  return false;
}

void ApplyRestoreBounds(QWidget *AForm, const QRectF &ARect)
{
  if (!IsForm(AForm) || !Usable(ARect))
    return;
  TKivWindowSystem &ws = WindowSystem();
  ws.SetGeometry(AForm, Rounded(ARect));
  const QRect result = ws.Geometry(AForm);
  TKivRibbonWindowRestoreState *s = RestoreStateOf(AForm, true);
  s->Bounds = result;
  s->HasBounds = Usable(result);
}

void SetRibbonWindowState(QWidget *AForm, Qt::WindowState AState)
{
  if (!IsForm(AForm))
    return;
  TKivWindowSystem &ws = WindowSystem();
  QRectF restore;
  bool hasRestore = false;
  const bool maximized = IsRibbonWindowMaximized(AForm);
  if (AState == Qt::WindowMaximized && !maximized)
    RememberRestoreBounds(AForm);
  else if (AState == Qt::WindowNoState && maximized)
    hasRestore = GetRestoreBounds(AForm, restore);
  if (ws.HasNativeWindow(AForm)) {
    if (AState == Qt::WindowMinimized && AForm == MainForm()) {
      // No window owns another here, so there is no owner window to hide.
      ws.SetWindowState(AForm, Qt::WindowMinimized);
      return;
    }
    if (AState == Qt::WindowMinimized)
      ws.ShowMinimized(AForm);
    else if (AState == Qt::WindowMaximized) {
      ws.ShowMaximized(AForm);
      FitToMonitorWorkArea(AForm);
      return;
    } else
      ws.ShowNormal(AForm);
  } else {
    ws.SetWindowState(AForm, AState);
  }
  if (AState == Qt::WindowNoState && hasRestore)
    ApplyRestoreBounds(AForm, restore);
}

void FitToMonitorWorkArea(QWidget *AForm)
{
  TKivWindowSystem &ws = WindowSystem();
  // The window manager puts a maximized window on the work area itself, and a window that is
  // moved while maximized stops being maximized; only a window it did not maximize is fitted.
  if (!IsBorderlessForm(AForm) || !ws.HasNativeWindow(AForm) || ws.IsZoomed(AForm))
    return;
  const int index = ws.NearestScreen(AForm);
  const QList<QRect> areas = ws.ScreenWorkAreas();
  if (index < 0 || index >= areas.size())
    return;
  const QRect area = areas[index];
  if (area.width() <= 0 || area.height() <= 0)
    return;
  if (ws.Geometry(AForm) != area)
    ws.SetGeometry(AForm, area);
}

void ToggleRibbonWindowMaximize(QWidget *AForm)
{
  if (!IsForm(AForm) || WindowSystem().WindowState(AForm).testFlag(Qt::WindowMinimized))
    return;
  SetRibbonWindowState(AForm, IsRibbonWindowMaximized(AForm) ? Qt::WindowNoState : Qt::WindowMaximized);
}

// ---------------------------------------------------------------------------------------------
// Move and size loop

bool StartNativeFormMove(QWidget *AForm)
{
  if (!CanMoveBorderlessForm(AForm) || !WindowSystem().HasNativeWindow(AForm))
    return false;
  return WindowSystem().StartSystemMove(AForm);
}

bool StartNativeFormResize(QWidget *AForm, TKivRibbonResizeEdge AEdge)
{
  const Qt::Edges edges = ResizeEdgeHitCode(AEdge);
  if (!CanResizeBorderlessForm(AForm) || edges == Qt::Edges() || !WindowSystem().HasNativeWindow(AForm))
    return false;
  EndFormEdgeResizing(); // a state left from an earlier loop lays out its own form first
  TEdgeResizing &state = EdgeResizing();
  state.Form = AForm;
  state.Edge = AEdge;
  if (!WindowSystem().StartSystemResize(AForm, edges)) {
    state.Form = nullptr;
    state.Edge = TKivRibbonResizeEdge::kreNone;
    return false;
  }
  state.Watch(true);
  state.Idle.start();
  return true;
}

void BeginFormEdgeResizing(QWidget *AForm, TKivRibbonResizeEdge AEdge)
{
  EndFormEdgeResizing();
  TEdgeResizing &state = EdgeResizing();
  state.Form = AForm;
  state.Edge = AEdge;
}

void EndFormEdgeResizing()
{
  TEdgeResizing &state = EdgeResizing();
  state.Watch(false);
  state.Idle.stop();
  const QPointer<QWidget> form = state.Form;
  const bool was = form && state.Edge != TKivRibbonResizeEdge::kreNone;
  state.Form = nullptr;
  state.Edge = TKivRibbonResizeEdge::kreNone;
  if (was)
    RelayoutFormRibbons(form);
}

QTimer *FormEdgeResizingIdleTimer() { return &EdgeResizing().Idle; }

bool IsFormEdgeResizing(const QWidget *AForm)
{
  const TEdgeResizing &state = EdgeResizing();
  return AForm != nullptr && state.Form.data() == AForm && state.Edge != TKivRibbonResizeEdge::kreNone;
}

bool IsFormWidthResizing(const QWidget *AForm)
{
  return IsFormEdgeResizing(AForm) && IsWidthChangingEdge(EdgeResizing().Edge);
}

void MoveBorderlessForm(QWidget *AForm, const QPointF &AStartPoint, const QPointF &ACurrentPoint,
                        const QRectF &AStartBounds)
{
  TKivWindowSystem &ws = WindowSystem();
  if (!CanMoveBorderlessForm(AForm) || ws.WindowState(AForm) != Qt::WindowNoState)
    return;
  const int left = int(std::lround(AStartBounds.left() + ACurrentPoint.x() - AStartPoint.x()));
  const int top = int(std::lround(AStartBounds.top() + ACurrentPoint.y() - AStartPoint.y()));
  const QRect now = ws.Geometry(AForm);
  if (now.left() == left && now.top() == top)
    return;
  ws.SetGeometry(AForm, QRect(left, top, int(std::lround(AStartBounds.width())), int(std::lround(AStartBounds.height()))));
}

QRect ResizedBounds(const QRectF &AStartBounds, TKivRibbonResizeEdge AEdge, const QPointF &ADelta, const QSize &AMinimum)
{
  const Qt::Edges edges = ResizeEdgeHitCode(AEdge);
  qreal left = AStartBounds.left(), top = AStartBounds.top();
  qreal right = AStartBounds.right(), bottom = AStartBounds.bottom();
  const qreal minW = std::max(1, AMinimum.width()), minH = std::max(1, AMinimum.height());
  if (edges & Qt::LeftEdge)
    left = std::min(left + ADelta.x(), right - minW);
  if (edges & Qt::RightEdge)
    right = std::max(right + ADelta.x(), left + minW);
  if (edges & Qt::TopEdge)
    top = std::min(top + ADelta.y(), bottom - minH);
  if (edges & Qt::BottomEdge)
    bottom = std::max(bottom + ADelta.y(), top + minH);
  return Rounded(QRectF(QPointF(left, top), QPointF(right, bottom)));
}

// ---------------------------------------------------------------------------------------------
// Other services

QMenu *BuildFormSystemMenu(QWidget *AForm)
{
  if (!IsForm(AForm))
    return nullptr;
  const auto text = [](const char *AText) {
    const QString t = QString::fromUtf8(AText);
    return RibbonWindowText ? RibbonWindowText(t) : t;
  };
  const Qt::WindowStates state = WindowSystem().WindowState(AForm);
  const bool maximized = IsRibbonWindowMaximized(AForm);
  const bool minimized = state.testFlag(Qt::WindowMinimized);
  auto *menu = new QMenu(AForm);
  QPointer<QWidget> form = AForm;
  menu->addAction(text("Wiederherstellen"), menu, [form] {
    if (form)
      SetRibbonWindowState(form, Qt::WindowNoState);
  })->setEnabled(maximized || minimized);
  menu->addAction(text("Minimieren"), menu, [form] {
    if (form)
      SetRibbonWindowState(form, Qt::WindowMinimized);
  })->setEnabled(!minimized);
  menu->addAction(text("Maximieren"), menu, [form] {
    if (form)
      SetRibbonWindowState(form, Qt::WindowMaximized);
  })->setEnabled(!maximized && AForm->minimumSize() != AForm->maximumSize());
  menu->addSeparator();
  menu->addAction(text("Schließen"), menu, [form] {
    if (form)
      form->close();
  });
  return menu;
}

void ShowFormSystemMenu(QWidget *AForm, const QPointF &AScreenPoint)
{
  QMenu *menu = BuildFormSystemMenu(AForm);
  if (menu == nullptr)
    return;
  AForm->activateWindow();
  const QPointer<QMenu> guard = menu;
  menu->exec(QPoint(int(std::lround(AScreenPoint.x())), int(std::lround(AScreenPoint.y()))));
  if (guard)
    menu->deleteLater(); // a command may have closed the form that owns the menu
}

QPointF SystemDoubleClickSize()
{
  const int d = std::max(2, WindowSystem().DoubleClickDistance());
  return QPointF(d, d);
}

int SystemDoubleClickTime() { return std::max(2, WindowSystem().DoubleClickInterval()); }

void RelayoutFormRibbons(QWidget *AForm)
{
  if (AForm == nullptr)
    return;
  // The ribbon classes carry no meta-object of their own, so they are told apart by type.
  QList<QPointer<TKivRibbon>> ribbons;
  const auto add = [&](QObject *AObject) {
    if (auto *r = dynamic_cast<TKivRibbon *>(AObject); r != nullptr && !ribbons.contains(r))
      ribbons << r;
  };
  for (QWidget *w : AForm->findChildren<QWidget *>())
    add(w);
  // Content drawn through a scaling view has its own root, which is no child of the form.
  for (QWidget *root : EmbeddedRootsOf(AForm))
    for (QWidget *w : root->findChildren<QWidget *>())
      add(w);
  for (QObject *c : OwnedComponents(AForm))
    add(c);
  for (const QPointer<TKivRibbon> &r : ribbons)
    if (r)
      r->UpdateLayout();
}

QWidget *FormOfControl(const QWidget *AControl) { return FormOfWidget(AControl); }

// ---------------------------------------------------------------------------------------------
// Handles

TKivRibbonResizeHandle::TKivRibbonResizeHandle(QWidget *AParent) : QWidget(AParent)
{
  setMouseTracking(true);
}

TKivRibbonResizeHandle::~TKivRibbonResizeHandle()
{
  if (FDragging)
    EndFormEdgeResizing();
}

void TKivRibbonResizeHandle::SetResizeEdge(TKivRibbonResizeEdge AEdge)
{
  FResizeEdge = AEdge;
  setCursor(ResizeEdgeCursor(AEdge));
}

bool TKivRibbonResizeHandle::CanResizeForm() const { return CanResizeBorderlessForm(FormOfControl(this)); }

void TKivRibbonResizeHandle::UpdateCursor()
{
  // A maximized window shows no resize cursors.
  setCursor(CanResizeForm() ? ResizeEdgeCursor(FResizeEdge) : Qt::ArrowCursor);
}

void TKivRibbonResizeHandle::mousePressEvent(QMouseEvent *AEvent)
{
  QWidget::mousePressEvent(AEvent);
  if (AEvent->button() != Qt::LeftButton || FResizeEdge == TKivRibbonResizeEdge::kreNone || !CanResizeForm())
    return;
  QWidget *form = FormOfControl(this);
  if (StartNativeFormResize(form, FResizeEdge))
    return; // the window manager resizes; the state ends with the next press or after 250 ms
  // Refused (no window manager): resize by hand during the implicit grab.
  FDragging = true;
  FPressPoint = AEvent->globalPosition();
  FPressBounds = WindowSystem().Geometry(form);
  BeginFormEdgeResizing(form, FResizeEdge);
}

void TKivRibbonResizeHandle::mouseMoveEvent(QMouseEvent *AEvent)
{
  QWidget::mouseMoveEvent(AEvent);
  if (!FDragging) {
    UpdateCursor();
    return;
  }
  QWidget *form = FormOfControl(this);
  if (form == nullptr)
    return;
  const QRect r = ResizedBounds(FPressBounds, FResizeEdge, AEvent->globalPosition() - FPressPoint, form->minimumSize());
  if (r != WindowSystem().Geometry(form))
    WindowSystem().SetGeometry(form, r);
}

void TKivRibbonResizeHandle::mouseReleaseEvent(QMouseEvent *AEvent)
{
  QWidget::mouseReleaseEvent(AEvent);
  if (!FDragging || AEvent->button() != Qt::LeftButton)
    return;
  FDragging = false;
  EndFormEdgeResizing();
}

TKivRibbonSizeGripHandle::TKivRibbonSizeGripHandle(QWidget *AParent) : TKivRibbonResizeHandle(AParent)
{
  SetResizeEdge(TKivRibbonResizeEdge::kreBottomRight);
}

void TKivRibbonSizeGripHandle::SetGripColor(QRgb AColor)
{
  if (AColor == FGripColor)
    return;
  FGripColor = AColor;
  update();
}

void TKivRibbonSizeGripHandle::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor c = QColor::fromRgba(FGripColor);
  c.setAlpha(240);
  p.setPen(QPen(c, 1.6));
  const qreal w = width(), h = height();
  for (const qreal a : {0.0, 4.0, 8.0, 12.0})
    p.drawLine(QPointF(w - 9 - a, h - 1), QPointF(w - 1, h - 9 - a));
}

} // namespace kivRibbon
