/*
 * Lets a user arrange hosted child widgets: select, drag, resize, nudge, align and distribute
 * them, with grid, guide and smart snapping. Hosting takes mouse and focus from the children, so
 * the surface gets the input and does its own hit tests on exact rectangles kept beside Qt's
 * integer geometry. A press picks one gesture and records starting positions, moves recompute the
 * result from those, and the release ends it. The selection is an ordered list of guarded pointers
 * whose last live entry is the primary control, which carries the handles.
 */
#include "dock/designsurface/kivERP.DesignSurface.h"

#include "platform/rtl/Exception.h"

#include <QChildEvent>
#include <QCursor>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// Dynamic properties a hosted control carries: its exact rectangle and the input settings it had
// before the surface took them away (given back when it leaves the surface).
const char *const DsPropRect = "kivDesignRect";
const char *const DsPropMaus = "kivDesignMaus";
const char *const DsPropFokus = "kivDesignFokus";

// Distances in surface units: the smallest edge a resize leaves, the travel before a press becomes
// a drag, the reach of smart snap and the reach for grabbing a guide.
constexpr qreal DsMinSize = 16;
constexpr qreal DsDeadZone = 3;
constexpr qreal DsSnapRange = 6;
constexpr qreal DsGuideHit = 4;
constexpr QRgb DsSecondaryHandle = 0xFF808080;
constexpr QRgb DsGuideColour = 0xFF00A0B0;
constexpr QRgb DsSnapLineColour = 0xFFFF3B30;
constexpr QRgb DsBandColour = 0xFF000000;

qreal DsRound(qreal AValue) { return std::nearbyint(AValue); }

// Position and size are rounded separately, with halves going to the even number under the default
// rounding mode (2.5 becomes 2, 3.5 becomes 4). ControlBounds must use this same function as
// SetControlBounds, or it would take its own rounding for a move made elsewhere.
QRect DsRoundRect(const QRectF &ARect)
{
  return QRect(static_cast<int>(DsRound(ARect.x())), static_cast<int>(DsRound(ARect.y())),
               static_cast<int>(DsRound(ARect.width())), static_cast<int>(DsRound(ARect.height())));
}

// Rectangles contain their left and top edges but not their right and bottom ones.
bool DsContains(const QRectF &ARect, const QPointF &APoint)
{
  return APoint.x() >= ARect.left() && APoint.x() < ARect.right() && APoint.y() >= ARect.top() &&
         APoint.y() < ARect.bottom();
}

// A corner handle answers true in one horizontal and one vertical test of these four, which is how
// ResizeRule and ResizeStep treat the two axes independently.
bool DsMovesLeft(TERPResizeHandle AHandle)
{
  return AHandle == TERPResizeHandle::rhTL || AHandle == TERPResizeHandle::rhBL || AHandle == TERPResizeHandle::rhL;
}
bool DsMovesRight(TERPResizeHandle AHandle)
{
  return AHandle == TERPResizeHandle::rhTR || AHandle == TERPResizeHandle::rhR || AHandle == TERPResizeHandle::rhBR;
}
bool DsMovesTop(TERPResizeHandle AHandle)
{
  return AHandle == TERPResizeHandle::rhTL || AHandle == TERPResizeHandle::rhT || AHandle == TERPResizeHandle::rhTR;
}
bool DsMovesBottom(TERPResizeHandle AHandle)
{
  return AHandle == TERPResizeHandle::rhBR || AHandle == TERPResizeHandle::rhB || AHandle == TERPResizeHandle::rhBL;
}

Qt::CursorShape DsHandleCursor(TERPResizeHandle AHandle)
{
  switch (AHandle) {
  case TERPResizeHandle::rhTL:
  case TERPResizeHandle::rhBR:
    return Qt::SizeFDiagCursor;
  case TERPResizeHandle::rhT:
  case TERPResizeHandle::rhB:
    return Qt::SizeVerCursor;
  case TERPResizeHandle::rhTR:
  case TERPResizeHandle::rhBL:
    return Qt::SizeBDiagCursor;
  case TERPResizeHandle::rhR:
  case TERPResizeHandle::rhL:
    return Qt::SizeHorCursor;
  case TERPResizeHandle::rhNone:
    break;
  }
  return Qt::ArrowCursor;
}

// HandleAt returns the first hit in this order, so on a very small control, where the grab areas
// overlap, the top left handle wins.
constexpr TERPResizeHandle DsHandles[] = {TERPResizeHandle::rhTL, TERPResizeHandle::rhT,  TERPResizeHandle::rhTR,
                                          TERPResizeHandle::rhR,  TERPResizeHandle::rhBR, TERPResizeHandle::rhB,
                                          TERPResizeHandle::rhBL, TERPResizeHandle::rhL};

// The exact rectangles, also published on each control as the dynamic property DsPropRect. Reading
// a dynamic property searches the class's static properties by name first, which made it the
// largest cost of a mouse move over many controls, so the reads come from this table; an entry
// leaves with its control.
QHash<const QObject *, QRectF> &DsExactRects()
{
  static QHash<const QObject *, QRectF> table;
  return table;
}

// Hosted controls remembered with a guard, so that a removal can tell a control that moves to
// another parent (its input settings are given back) from one being destroyed (nothing to touch).
using DsHostMap = QHash<const QObject *, QPointer<QWidget>>;
// Keyed by surface, then by child. The map outlives the surfaces, so each one removes its entry in
// its destructor.
QHash<const TKivERPDesignSurface *, DsHostMap> &DsHosted()
{
  static QHash<const TKivERPDesignSurface *, DsHostMap> map;
  return map;
}

void DsTakeInput(QWidget *AWidget)
{
  // The test also makes repeated calls harmless to the stored value: once the policy is NoFocus, a
  // second call cannot record NoFocus as the policy to give back.
  if (AWidget->focusPolicy() != Qt::NoFocus) {
    // The latest policy set by someone else is the one to give back (a control's constructor
    // may set its policy after it became our child).
    AWidget->setProperty(DsPropFokus, static_cast<int>(AWidget->focusPolicy()));
    AWidget->setFocusPolicy(Qt::NoFocus);
  }
}

void DsGiveInputBack(QWidget *AWidget)
{
  const QVariant fokus = AWidget->property(DsPropFokus);
  if (fokus.isValid()) {
    AWidget->setFocusPolicy(static_cast<Qt::FocusPolicy>(fokus.toInt()));
    // Setting an invalid QVariant removes the dynamic property, so a second call finds nothing to
    // restore and a later hosting starts afresh.
    AWidget->setProperty(DsPropFokus, QVariant());
  }
}

} // namespace

TKivERPDesignSurface::TKivERPDesignSurface(QWidget *AOwner) : QWidget(AOwner)
{
  resize(500, 400);
  setFocusPolicy(Qt::StrongFocus);
  // Move events are needed without a pressed button too, since UpdateCursor shows the resize
  // shapes while the mouse merely hovers.
  setMouseTracking(true);
  setAutoFillBackground(false);
}

TKivERPDesignSurface::~TKivERPDesignSurface()
{
  FZerstoerung = true;
  FSelection.clear();
  FCompanions.clear();
  FOrigPos.clear();
  // An entry left behind would be taken over by a later surface that happens to get the same
  // address.
  DsHosted().remove(this);
}

// ---------------------------------------------------------------------------------------------
// Properties

void TKivERPDesignSurface::SetGridSize(int AValue)
{
  // FGridSize is the divisor in Snap and the loop step in RebuildTile, so 1 and below are refused
  // and the old value stays.
  if (AValue <= 1)
    return;
  FGridSize = AValue;
  update();
}

void TKivERPDesignSurface::SetShowGrid(bool AValue)
{
  if (FShowGrid == AValue)
    return;
  FShowGrid = AValue;
  update();
}

void TKivERPDesignSurface::SetSelectionColor(QRgb AValue)
{
  if (FSelectionColor == AValue)
    return;
  FSelectionColor = AValue;
  update();
}

void TKivERPDesignSurface::SetGridColor(QRgb AValue)
{
  if (FGridColor == AValue)
    return;
  FGridColor = AValue;
  update();
}

void TKivERPDesignSurface::SetSurfaceColor(QRgb AValue)
{
  if (FSurfaceColor == AValue)
    return;
  FSurfaceColor = AValue;
  update();
}

// ---------------------------------------------------------------------------------------------
// Selection

QList<QWidget *> TKivERPDesignSurface::LiveSelection() const
{
  // Guards of destroyed controls read as null and are skipped, while the order of the rest is
  // kept. That order carries meaning: the first entry is the reference for centring, the last one
  // for equal sizes.
  QList<QWidget *> result;
  result.reserve(FSelection.size());
  for (const QPointer<QWidget> &w : FSelection)
    if (!w.isNull())
      result.append(w.data());
  return result;
}

QWidget *TKivERPDesignSurface::SelectedControl() const
{
  // The newest live entry is the primary control. If C is destroyed in the selection A, B, C, then
  // B takes over.
  for (qsizetype i = FSelection.size() - 1; i >= 0; --i)
    if (!FSelection.at(i).isNull())
      return FSelection.at(i).data();
  return nullptr;
}

void TKivERPDesignSurface::SetSelectedControl(QWidget *AControl)
{
  const QList<QWidget *> sel = LiveSelection();
  // Selecting the sole selected control again is silent; passing null clears the selection and
  // reports it even if it was already empty.
  if (AControl != nullptr && sel.size() == 1 && sel.first() == AControl)
    return;
  FSelection.clear();
  if (AControl != nullptr)
    FSelection.append(AControl);
  update();
  Fire(OnSelectionChanged);
}

int TKivERPDesignSurface::SelectionCount() const { return static_cast<int>(LiveSelection().size()); }

QWidget *TKivERPDesignSurface::Selection(int AIndex) const
{
  // The index counts live controls only, so it fits SelectionCount as long as no control is
  // destroyed between the two calls.
  const QList<QWidget *> sel = LiveSelection();
  if (AIndex < 0 || AIndex >= sel.size())
    throw EArgumentOutOfRangeException(QStringLiteral("Index außerhalb des gültigen Bereichs."));
  return sel.at(AIndex);
}

void TKivERPDesignSurface::ClearSelection()
{
  FSelection.clear();
  update();
  Fire(OnSelectionChanged);
}

void TKivERPDesignSurface::SelectControls(const QList<QWidget *> &AControls)
{
  FSelection.clear();
  for (QWidget *w : AControls)
    if (w != nullptr)
      FSelection.append(w);
  update();
  Fire(OnSelectionChanged);
}

bool TKivERPDesignSurface::IsSelected(QWidget *AControl) const
{
  // Needed because the guard of a destroyed control also yields null and would otherwise match a
  // null argument.
  if (AControl == nullptr)
    return false;
  for (const QPointer<QWidget> &w : FSelection)
    if (w.data() == AControl)
      return true;
  return false;
}

void TKivERPDesignSurface::AddDesignControl(QWidget *AControl, qreal X, qreal Y)
{
  if (AControl == nullptr)
    return;
  // Read before the change of parent, because setParent hides the widget. The attribute separates
  // a control hidden on purpose from a new one that was simply not shown yet; only the latter is
  // shown below.
  const bool explicitlyHidden = AControl->isHidden() && AControl->testAttribute(Qt::WA_WState_ExplicitShowHide);
  // The size is taken first as well: leaving another surface removes the exact rectangle from the
  // table, and only the rounded geometry would remain.
  const QSizeF size = ControlBounds(AControl).size();
  if (AControl->parentWidget() != this)
    AControl->setParent(this);
  Host(AControl);
  if (!explicitlyHidden)
    AControl->show();
  SetControlBounds(AControl, QRectF(QPointF(Snap(X), Snap(Y)), size));
  FSelection.clear();
  FSelection.append(AControl);
  update();
  Fire(OnControlModified);
}

// ---------------------------------------------------------------------------------------------
// Grid and guides

qreal TKivERPDesignSurface::Snap(qreal AValue) const
{
  // Goes to the nearest multiple of the grid, with ties to the even multiple: on a grid of 8, 13
  // becomes 16, and 12 and 20 both become 16.
  if (FSnapToGrid && FGridSize > 0)
    return DsRound(AValue / FGridSize) * FGridSize;
  return AValue;
}

void TKivERPDesignSurface::AddGuideX(qreal AX)
{
  FGuideX.append(Snap(AX));
  update();
}

void TKivERPDesignSurface::AddGuideY(qreal AY)
{
  FGuideY.append(Snap(AY));
  update();
}

void TKivERPDesignSurface::ClearGuides()
{
  FGuideX.clear();
  FGuideY.clear();
  update();
}

// ---------------------------------------------------------------------------------------------
// Exact geometry

QRectF TKivERPDesignSurface::ControlBounds(const QWidget *AControl)
{
  if (AControl == nullptr)
    return {};
  const auto &table = DsExactRects();
  const auto it = table.constFind(AControl);
  // The exact rectangle counts only while its rounding equals the widget's real geometry. If x is
  // stored as 10.4 and other code moves the widget from 10 to 12, the entry is stale and the
  // integer geometry is returned.
  if (it != table.constEnd() && DsRoundRect(it.value()) == AControl->geometry())
    return it.value();
  return QRectF(AControl->geometry());
}

void TKivERPDesignSurface::SetControlBounds(QWidget *AControl, const QRectF &ARect)
{
  if (AControl == nullptr)
    return;
  auto &table = DsExactRects();
  const auto it = table.find(AControl);
  if (it != table.end()) {
    it.value() = ARect;
  } else {
    table.insert(AControl, ARect);
    // Connected together with a new entry, so moving a control does not add a connection each
    // time. Without the removal, a new widget at the same address could find the old rectangle.
    QObject::connect(AControl, &QObject::destroyed, [AControl] { DsExactRects().remove(AControl); });
  }
  AControl->setProperty(DsPropRect, ARect);
  // The geometry is set after the table, so a move or resize handler that asks ControlBounds
  // already gets the new exact values.
  const QRect g = DsRoundRect(ARect);
  if (AControl->geometry() != g)
    AControl->setGeometry(g);
}

// ---------------------------------------------------------------------------------------------
// Hosting: a hosted control never takes input of its own.

void TKivERPDesignSurface::Host(QWidget *AControl)
{
  // May run several times for one control, from the child events and from AddDesignControl, so
  // each step below must stand repetition.
  if (AControl == nullptr || AControl->parentWidget() != this)
    return;
  // Dialogs and popups can be children too but keep their own input. A control that was hosted and
  // then became a window gets its settings back.
  if (AControl->isWindow()) {
    Unhost(AControl);
    return;
  }
  DsHosted()[this].insert(AControl, AControl);
  // Only the first call records the original attribute; a second would read the value set here and
  // lose it.
  if (!AControl->property(DsPropMaus).isValid()) {
    AControl->setProperty(DsPropMaus, AControl->testAttribute(Qt::WA_TransparentForMouseEvents));
    AControl->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  }
  DsTakeInput(AControl);
  // Inner widgets lose only their focus policy, since mouse transparency on the hosted control
  // already covers its children.
  for (QWidget *inner : AControl->findChildren<QWidget *>())
    if (!inner->isWindow())
      DsTakeInput(inner);
}

void TKivERPDesignSurface::Unhost(QObject *AChild)
{
  auto hosted = DsHosted().find(this);
  if (hosted == DsHosted().end())
    return;
  const auto it = hosted->find(AChild);
  if (it == hosted->end())
    return;
  // The guard is copied because erasing destroys the map entry, and the entry has to go whether or
  // not the control is still alive.
  QPointer<QWidget> alive = it.value();
  hosted->erase(it);
  if (alive.isNull())
    return; // being destroyed: nothing of it may be touched
  QWidget *w = alive.data();
  const QVariant maus = w->property(DsPropMaus);
  if (maus.isValid()) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents, maus.toBool());
    w->setProperty(DsPropMaus, QVariant());
  }
  w->setProperty(DsPropRect, QVariant());
  DsExactRects().remove(w);
  DsGiveInputBack(w);
  // Inner widgets without a stored policy, such as those added since hosting, are left unchanged
  // by the call.
  for (QWidget *inner : w->findChildren<QWidget *>())
    DsGiveInputBack(inner);
}

bool TKivERPDesignSurface::event(QEvent *AEvent)
{
  switch (AEvent->type()) {
  case QEvent::ChildAdded:
  // ChildAdded can arrive while the child is still inside its QWidget constructor. ChildPolished
  // comes later, when the child's own constructor has set its policy and built its inner widgets,
  // so hosting is repeated then.
  case QEvent::ChildPolished: {
    QObject *child = static_cast<QChildEvent *>(AEvent)->child();
    if (child != nullptr && child->isWidgetType())
      Host(static_cast<QWidget *>(child));
    break;
  }
  case QEvent::ChildRemoved: {
    QObject *child = static_cast<QChildEvent *>(AEvent)->child();
    bool wasSelected = false;
    for (const QPointer<QWidget> &w : FSelection)
      if (w.isNull() || w.data() == child)
        wasSelected = true;
    bool wasCompanion = false;
    for (const TRecordedPos &c : FCompanions)
      if (c.Control.isNull() || c.Control.data() == child)
        wasCompanion = true;
    if (wasSelected)
      FSelection.removeIf([child](const QPointer<QWidget> &w) { return w.isNull() || w.data() == child; });
    // A running drag or resize works on recorded controls and positions; once one of them leaves,
    // the gesture is dropped instead of continuing with part of the set.
    if ((wasSelected || wasCompanion) && (FDragging || FResizing))
      ResetDrag();
    Unhost(child);
    const bool result = QWidget::event(AEvent);
    if (wasSelected && !FZerstoerung) {
      update();
      Fire(OnSelectionChanged);
    }
    return result;
  }
  case QEvent::ShortcutOverride: {
    // The surface's own keys win over the owner's shortcuts while it has the focus.
    auto *key = static_cast<QKeyEvent *>(AEvent);
    // Accepting this event makes Qt deliver the key as an ordinary key press instead of firing a
    // shortcut. Copy, cut, paste and delete are claimed only when a handler is set, and arrows
    // only with a selection; keep this list in step with keyPressEvent.
    const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
    bool own = false;
    if (ctrl)
      switch (key->key()) {
      case Qt::Key_A:
      case Qt::Key_Y:
      case Qt::Key_Z:
        own = true;
        break;
      case Qt::Key_C:
        own = static_cast<bool>(OnCopyRequest);
        break;
      case Qt::Key_X:
        own = static_cast<bool>(OnCutRequest);
        break;
      case Qt::Key_V:
        own = static_cast<bool>(OnPasteRequest);
        break;
      default:
        break;
      }
    if (!own && SelectedControl() != nullptr)
      switch (key->key()) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
        own = true;
        break;
      case Qt::Key_Delete:
        own = static_cast<bool>(OnDeleteRequest);
        break;
      default:
        break;
      }
    if (own) {
      AEvent->accept();
      return true;
    }
    break;
  }
  default:
    break;
  }
  return QWidget::event(AEvent);
}

// ---------------------------------------------------------------------------------------------
// Hit tests

QList<QWidget *> TKivERPDesignSurface::DirectChildren() const
{
  QList<QWidget *> result;
  // The order of children is Qt's stacking order, bottom first. ControlAt and HandlesReachable
  // read the front control from it.
  for (QObject *o : children())
    if (o->isWidgetType()) {
      auto *w = static_cast<QWidget *>(o);
      if (!w->isWindow())
        result.append(w);
    }
  return result;
}

QWidget *TKivERPDesignSurface::ControlAt(qreal X, qreal Y) const
{
  const QList<QWidget *> kids = DirectChildren();
  // Walks from the top of the stack down, so where controls overlap the visible one is hit.
  for (qsizetype i = kids.size() - 1; i >= 0; --i) {
    QWidget *w = kids.at(i);
    if (!w->isHidden() && DsContains(ControlBounds(w), QPointF(X, Y)))
      return w;
  }
  return nullptr;
}

QRectF TKivERPDesignSurface::MarkerRect(QWidget *AControl) const
{
  if (AControl == nullptr)
    return {};
  if (AControl->parentWidget() == this)
    return ControlBounds(AControl);
  // A selected control need not be a direct child, since SelectControls takes any widget. Nested
  // ones are mapped through their ancestors; mapTo demands an ancestor, so the others go by way of
  // global coordinates.
  QPoint origin;
  if (isAncestorOf(AControl))
    origin = AControl->mapTo(this, QPoint());
  else
    origin = mapFromGlobal(AControl->mapToGlobal(QPoint()));
  return QRectF(QPointF(origin), QSizeF(AControl->size()));
}

QPointF TKivERPDesignSurface::HandlePoint(const QRectF &ARect, TERPResizeHandle AHandle)
{
  const qreal cx = ARect.left() + ARect.width() / 2, cy = ARect.top() + ARect.height() / 2;
  switch (AHandle) {
  case TERPResizeHandle::rhTL:
    return {ARect.left(), ARect.top()};
  case TERPResizeHandle::rhT:
    return {cx, ARect.top()};
  case TERPResizeHandle::rhTR:
    return {ARect.right(), ARect.top()};
  case TERPResizeHandle::rhR:
    return {ARect.right(), cy};
  case TERPResizeHandle::rhBR:
    return {ARect.right(), ARect.bottom()};
  case TERPResizeHandle::rhB:
    return {cx, ARect.bottom()};
  case TERPResizeHandle::rhBL:
    return {ARect.left(), ARect.bottom()};
  case TERPResizeHandle::rhL:
    return {ARect.left(), cy};
  case TERPResizeHandle::rhNone:
    break;
  }
  return {};
}

QRectF TKivERPDesignSurface::HandleRect(const QRectF &ARect, TERPResizeHandle AHandle)
{
  if (AHandle == TERPResizeHandle::rhNone)
    return {};
  const QPointF p = HandlePoint(ARect, AHandle);
  // A square of 5 by 5 centred on the point, so half of it lies outside the control's edge.
  return QRectF(p.x() - 2.5, p.y() - 2.5, 5, 5);
}

TERPResizeHandle TKivERPDesignSurface::HandleAt(const QPointF &APoint) const
{
  QWidget *primary = SelectedControl();
  if (primary == nullptr)
    return TERPResizeHandle::rhNone;
  const QRectF marker = MarkerRect(primary);
  for (TERPResizeHandle h : DsHandles)
    if (DsContains(HandleRect(marker, h).adjusted(-2.5, -2.5, 2.5, 2.5), APoint))
      return h;
  return TERPResizeHandle::rhNone;
}

bool TKivERPDesignSurface::HandlesReachable(const QPointF &APoint) const
{
  QWidget *primary = SelectedControl();
  if (primary == nullptr)
    return false;
  // Keeps a handle from being grabbed through a control that covers it. Empty surface, the primary
  // itself and a container holding it do not cover it.
  QWidget *under = ControlAt(APoint.x(), APoint.y());
  if (under == nullptr || under == primary || under->isAncestorOf(primary))
    return true;
  if (primary->parentWidget() != this)
    return false;
  const QList<QWidget *> kids = DirectChildren();
  // A lower index means further down the stack, so a handle overlapping a neighbour works only if
  // that neighbour lies beneath the primary.
  return kids.indexOf(under) < kids.indexOf(primary);
}

bool TKivERPDesignSurface::IsLocked(QWidget *AControl) const
{
  // Without a handler no control counts as locked.
  return AControl != nullptr && OnIsLocked && OnIsLocked(const_cast<TKivERPDesignSurface *>(this), AControl);
}

bool TKivERPDesignSurface::IsMovable(QWidget *AControl) const
{
  return AControl != nullptr && !AControl->isHidden() && !IsLocked(AControl);
}

// ---------------------------------------------------------------------------------------------
// Smart snap and the resize rule

TERPSmartSnapResult TKivERPDesignSurface::SmartSnapRect(const QRectF &ARect, unsigned AAnchorsX,
                                                        unsigned AAnchorsY) const
{
  TERPSmartSnapResult result;
  // Snap candidates are the edges and centre of the surface, those of the other visible, unlocked
  // children, and the guides. The anchor masks use bit 1 for left or top, 2 for the centre and 4
  // for right or bottom.
  QList<qreal> xs{0, width() / 2.0, static_cast<qreal>(width())};
  QList<qreal> ys{0, height() / 2.0, static_cast<qreal>(height())};
  // Built once per call: the scan runs on every mouse move over every child.
  QSet<const QWidget *> excluded;
  // What is being moved must not attract itself, so the selection and the companions are left out.
  for (const QPointer<QWidget> &w : FSelection)
    excluded.insert(w.data());
  for (const TRecordedPos &c : FCompanions)
    excluded.insert(c.Control.data());
  for (QWidget *w : DirectChildren()) {
    if (excluded.contains(w) || !IsMovable(w))
      continue;
    const QRectF b = ControlBounds(w);
    xs << b.left() << b.left() + b.width() / 2 << b.right();
    ys << b.top() << b.top() + b.height() / 2 << b.bottom();
  }
  xs << FGuideX;
  ys << FGuideY;

  const qreal ax[3] = {ARect.left(), ARect.left() + ARect.width() / 2, ARect.right()};
  const qreal ay[3] = {ARect.top(), ARect.top() + ARect.height() / 2, ARect.bottom()};
  const auto axis = [](const QList<qreal> &ACands, const qreal (&AAnchors)[3], unsigned AMask, qreal &AOffset,
                       bool &AHas) -> qreal {
    qreal remembered = 0;
    // The smallest distance within range wins, and the strict comparison gives ties to the earlier
    // candidate. With the left edge at 97 near 100 and the right edge at 203 near 201, the offsets
    // are 3 and -2, so -2 is used.
    for (qreal cand : ACands)
      for (int a = 0; a < 3; ++a) {
        if ((AMask & (1u << a)) == 0)
          continue;
        const qreal diff = cand - AAnchors[a];
        if (std::abs(diff) <= DsSnapRange && (!AHas || std::abs(diff) < std::abs(AOffset))) {
          AOffset = diff;
          AHas = true;
          remembered = cand;
        }
      }
    return remembered;
  };
  const qreal rememberedX = axis(xs, ax, AAnchorsX, result.OffsetX, result.HasX);
  const qreal rememberedY = axis(ys, ay, AAnchorsY, result.OffsetY, result.HasY);

  const auto lines = [&](const QList<qreal> &ACands, const qreal (&AAnchors)[3], unsigned AMask, qreal AOffset,
                         qreal ARemembered, bool AVertical) {
    bool added = false;
    const auto line = [&](qreal AValue) {
      result.Lines.append(AVertical ? QLineF(AValue, 0, AValue, height()) : QLineF(0, AValue, width(), AValue));
      added = true;
    };
    // Checks each allowed anchor again after the shift, because one offset can align several of
    // them: two controls of equal width line up at left, centre and right and get three lines.
    for (int a = 0; a < 3; ++a) {
      if ((AMask & (1u << a)) == 0)
        continue;
      for (qreal cand : ACands)
        if (std::abs(cand - (AAnchors[a] + AOffset)) <= 0.5) {
          line(cand);
          break;
        }
    }
    if (!added)
      line(ARemembered);
  };
  if (result.HasX)
    lines(xs, ax, AAnchorsX, result.OffsetX, rememberedX, true);
  if (result.HasY)
    lines(ys, ay, AAnchorsY, result.OffsetY, rememberedY, false);
  return result;
}

QRectF TKivERPDesignSurface::ResizeRule(const QRectF &AOrig, TERPResizeHandle AHandle, const QPointF &ADelta) const
{
  const qreal ox = AOrig.x(), oy = AOrig.y(), ow = AOrig.width(), oh = AOrig.height();
  qreal x = ox, y = oy, w = ow, h = oh;
  // Moving the left edge keeps the right one fixed. With x 10, width 50, grid 8 and a delta of 45,
  // 55 snaps to 56 but is held at 60 - 16 = 44, leaving width 16.
  if (DsMovesLeft(AHandle)) {
    x = std::min(ox + ow - DsMinSize, Snap(ox + ADelta.x()));
    w = ox + ow - x;
  }
  if (DsMovesTop(AHandle)) {
    y = std::min(oy + oh - DsMinSize, Snap(oy + ADelta.y()));
    h = oy + oh - y;
  }
  if (DsMovesRight(AHandle))
    w = std::max(Snap(ox + ow + ADelta.x()) - ox, DsMinSize);
  if (DsMovesBottom(AHandle))
    h = std::max(Snap(oy + oh + ADelta.y()) - oy, DsMinSize);
  return QRectF(x, y, w, h);
}

// ---------------------------------------------------------------------------------------------
// Companions and drag state

bool TKivERPDesignSurface::IsCompanion(QWidget *AControl) const
{
  for (const TRecordedPos &c : FCompanions)
    if (c.Control.data() == AControl)
      return true;
  return false;
}

void TKivERPDesignSurface::CollectCompanions(const QList<QWidget *> &AControls)
{
  FCompanions.clear();
  // With no handler the list stays empty, and MoveCompanions then does nothing.
  if (!OnDragCompanions)
    return;
  for (QWidget *c : AControls) {
    const QList<QWidget *> answer = OnDragCompanions(this, c);
    for (QWidget *a : answer)
      if (a != nullptr && !AControls.contains(a) && !IsCompanion(a))
        FCompanions.push_back({a, ControlBounds(a).topLeft()});
  }
}

void TKivERPDesignSurface::MoveCompanions(const QPointF &ADelta)
{
  // ADelta is the whole distance from the recorded position, not the step since the last event, so
  // repeated calls do not add up.
  for (const TRecordedPos &c : FCompanions)
    if (!c.Control.isNull())
      SetControlBounds(c.Control.data(), QRectF(c.Pos + ADelta, ControlBounds(c.Control.data()).size()));
}

void TKivERPDesignSurface::ResetDrag()
{
  // Ends whichever gesture is running and drops its records, but leaves selection and guides as
  // they are.
  FDragging = FDragBegonnen = FResizing = FBanding = false;
  FBandRect = QRectF();
  FActiveHandle = TERPResizeHandle::rhNone;
  FDragGuideKind = 0;
  FDragGuideIdx = -1;
  FCompanions.clear();
  FOrigPos.clear();
  FGuides.clear();
  FHasGuideX = FHasGuideY = false;
}

void TKivERPDesignSurface::Fire(const TERPNotifyEvent &AEvent)
{
  if (AEvent)
    AEvent(this);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TKivERPDesignSurface::mousePressEvent(QMouseEvent *AEvent)
{
  const QPointF p = AEvent->position();
  AEvent->accept();
  if (OnMouseDown) {
    // The handler may delete the surface; the guard shows that, and no member may be touched
    // afterwards.
    const QPointer<TKivERPDesignSurface> self(this);
    OnMouseDown(this, AEvent->button(), AEvent->modifiers(), p.x(), p.y());
    if (self.isNull())
      return;
  }
  if (AEvent->button() == Qt::RightButton) {
    QWidget *c = ControlAt(p.x(), p.y());
    // A right click on an unselected control selects it alone, while one on a selected control
    // keeps a multiple selection.
    if (c != nullptr && IsMovable(c) && !IsSelected(c))
      SetSelectedControl(c);
    return;
  }
  if (AEvent->button() != Qt::LeftButton)
    return;
  setFocus(Qt::MouseFocusReason);
  FDragStart = p;
  FDragBegonnen = false;
  FLetzteGeometrie = QRectF();

  // Handles are tested first because they stick out past the control: a press there could
  // otherwise start a band or grab the control underneath.
  QWidget *primary = SelectedControl();
  if (primary != nullptr && !IsLocked(primary) && HandlesReachable(p)) {
    const TERPResizeHandle h = HandleAt(p);
    if (h != TERPResizeHandle::rhNone) {
      FActiveHandle = h;
      FResizing = true;
      const QRectF b = ControlBounds(primary);
      // Position and size are recorded once, and ResizeStep computes from them on each move, so
      // rounding and snapping do not accumulate.
      FResizeOrigPos = b.topLeft();
      FOrigSize = QPointF(b.width(), b.height());
      CollectCompanions({primary});
      return;
    }
  }

  // Kind 1 is a position in FGuideX and kind 2 one in FGuideY. Guides come before controls, so a
  // guide can be grabbed where it crosses one.
  for (qsizetype i = 0; i < FGuideX.size(); ++i)
    if (std::abs(FGuideX.at(i) - p.x()) <= DsGuideHit) {
      FDragGuideKind = 1;
      FDragGuideIdx = static_cast<int>(i);
      return;
    }
  for (qsizetype i = 0; i < FGuideY.size(); ++i)
    if (std::abs(FGuideY.at(i) - p.y()) <= DsGuideHit) {
      FDragGuideKind = 2;
      FDragGuideIdx = static_cast<int>(i);
      return;
    }

  QWidget *c = ControlAt(p.x(), p.y());
  const Qt::KeyboardModifiers mods = AEvent->modifiers();
  if (c == nullptr) {
    // Shift keeps the present selection, and the band then adds to it on release.
    if (!mods.testFlag(Qt::ShiftModifier))
      ClearSelection();
    FBanding = true;
    FBandStart = p;
    FBandRect = QRectF(p, QSizeF(0, 0));
    return;
  }
  // Toggling ends here without starting a drag. A control added this way goes to the end of the
  // list and becomes the primary.
  if (mods.testFlag(Qt::ShiftModifier) || mods.testFlag(Qt::ControlModifier)) {
    if (IsSelected(c))
      FSelection.removeIf([c](const QPointer<QWidget> &w) { return w.data() == c; });
    else
      FSelection.append(c);
    update();
    Fire(OnSelectionChanged);
    return;
  }
  if (!IsSelected(c)) {
    FSelection.clear();
    FSelection.append(c);
    update();
    Fire(OnSelectionChanged);
  } else if (c != SelectedControl()) {
    // Pressing a control that is already selected makes it the primary and keeps the others: with
    // A, B, C selected, a press on A gives B, C, A.
    FSelection.removeIf([c](const QPointer<QWidget> &w) { return w.data() == c; });
    FSelection.append(c);
    update();
    Fire(OnSelectionChanged);
  }
  // Read again because the handler of OnSelectionChanged may have altered or emptied the
  // selection.
  const QList<QWidget *> sel = LiveSelection();
  if (sel.isEmpty())
    return;
  FDragging = true;
  FOrigPos.clear();
  QList<QWidget *> unlocked;
  for (QWidget *w : sel) {
    // Locked controls are recorded too, since one may be the primary that MoveStep measures from;
    // they are skipped when positions are set and bring no companions along.
    FOrigPos.push_back({w, ControlBounds(w).topLeft()});
    if (!IsLocked(w))
      unlocked.append(w);
  }
  CollectCompanions(unlocked);
}

void TKivERPDesignSurface::UpdateCursor(const QPointF &APoint)
{
  if (FResizing) {
    setCursor(DsHandleCursor(FActiveHandle));
    return;
  }
  if (FDragging) {
    // Until the press has passed the dead zone it may still be a plain click, so the cursor is
    // left alone.
    if (FDragBegonnen)
      setCursor(Qt::ArrowCursor);
    return;
  }
  if (FBanding)
    return;
  for (qreal gx : FGuideX)
    if (std::abs(gx - APoint.x()) <= DsGuideHit) {
      setCursor(Qt::SizeHorCursor);
      return;
    }
  for (qreal gy : FGuideY)
    if (std::abs(gy - APoint.y()) <= DsGuideHit) {
      setCursor(Qt::SizeVerCursor);
      return;
    }
  const TERPResizeHandle h = HandlesReachable(APoint) ? HandleAt(APoint) : TERPResizeHandle::rhNone;
  setCursor(DsHandleCursor(h));
}

void TKivERPDesignSurface::mouseMoveEvent(QMouseEvent *AEvent)
{
  const QPointF p = AEvent->position();
  AEvent->accept();
  if (OnMouseMove) {
    const QPointer<TKivERPDesignSurface> self(this);
    OnMouseMove(this, AEvent->buttons(), AEvent->modifiers(), p.x(), p.y());
    if (self.isNull())
      return;
  }
  const bool underWay = FDragging || FResizing || FBanding || FDragGuideKind != 0;
  // The release can be missed, for instance when another window took it. A move without the left
  // button then finishes the gesture as a release at this point would.
  if (underWay && !AEvent->buttons().testFlag(Qt::LeftButton)) {
    LeftRelease(p);
    return;
  }
  if (FDragGuideKind != 0) {
    QList<qreal> &list = FDragGuideKind == 1 ? FGuideX : FGuideY;
    // The index is checked on each move because the guides can be cleared while one is being
    // dragged.
    if (FDragGuideIdx >= 0 && FDragGuideIdx < list.size())
      list[FDragGuideIdx] = Snap(FDragGuideKind == 1 ? p.x() : p.y());
    update();
    return;
  }
  UpdateCursor(p);
  if (FBanding) {
    FBandRect = QRectF(FBandStart, p).normalized();
    update();
    return;
  }
  QPointer<QWidget> primary = SelectedControl();
  if (primary.isNull() || !(FDragging || FResizing))
    return;
  const QPointF delta = p - FDragStart;
  if (!FDragBegonnen) {
    // Travel of 3 along either axis is enough: (2, 2) is still a click, (3, 0) starts the drag.
    // Afterwards the flag stays set, so returning to the start moves the control back instead of
    // freezing it.
    if (std::abs(delta.x()) < DsDeadZone && std::abs(delta.y()) < DsDeadZone)
      return;
    FDragBegonnen = true;
  }
  const QRectF before = ControlBounds(primary);
  if (FResizing)
    ResizeStep(delta);
  else
    MoveStep(delta);
  if (primary.isNull())
    return;
  ReportGeometry(before);
}

void TKivERPDesignSurface::ReportGeometry(const QRectF &ABefore)
{
  QWidget *primary = SelectedControl();
  if (primary == nullptr)
    return;
  const QRectF after = ControlBounds(primary);
  // While snap lines are showing, a repaint is needed even if the control stayed where it was.
  if (after == ABefore && FGuides.isEmpty())
    return;
  update();
  // The last reported rectangle is remembered, so OnGeometry is not called again for moves that
  // snap to the same place.
  if (after != FLetzteGeometrie) {
    FLetzteGeometrie = after;
    if (OnGeometry)
      OnGeometry(this, after);
  }
}

void TKivERPDesignSurface::ResizeStep(const QPointF &ADelta)
{
  QWidget *primary = SelectedControl();
  if (primary == nullptr)
    return;
  const QRectF orig(FResizeOrigPos, QSizeF(FOrigSize.x(), FOrigSize.y()));
  QRectF r = ResizeRule(orig, FActiveHandle, ADelta);
  // Only the edge being dragged may snap; an axis the handle does not move gets mask 0 and so no
  // offset.
  const unsigned ax = DsMovesLeft(FActiveHandle) ? 1u : DsMovesRight(FActiveHandle) ? 4u : 0u;
  const unsigned ay = DsMovesTop(FActiveHandle) ? 1u : DsMovesBottom(FActiveHandle) ? 4u : 0u;
  const TERPSmartSnapResult s = SmartSnapRect(r, ax, ay);
  FGuides = s.Lines;
  FHasGuideX = s.HasX;
  FHasGuideY = s.HasY;
  // The right edge changes the width, the left edge shifts x and takes the same amount off the
  // width. From x 40 and width 20, an offset of 3 gives 43 and 17, while 5 would leave 15, below
  // the minimum of 16, and is skipped.
  if (s.HasX) {
    if (DsMovesRight(FActiveHandle))
      r.setWidth(std::max(r.width() + s.OffsetX, DsMinSize));
    else if (DsMovesLeft(FActiveHandle) && r.width() - s.OffsetX >= DsMinSize)
      r = QRectF(r.x() + s.OffsetX, r.y(), r.width() - s.OffsetX, r.height());
  }
  if (s.HasY) {
    if (DsMovesBottom(FActiveHandle))
      r.setHeight(std::max(r.height() + s.OffsetY, DsMinSize));
    else if (DsMovesTop(FActiveHandle) && r.height() - s.OffsetY >= DsMinSize)
      r = QRectF(r.x(), r.y() + s.OffsetY, r.width(), r.height() - s.OffsetY);
  }
  SetControlBounds(primary, r);
  // Companions follow the top left corner only, so dragging the right or bottom edge leaves them
  // in place.
  MoveCompanions(r.topLeft() - FResizeOrigPos);
}

void TKivERPDesignSurface::MoveStep(const QPointF &ADelta)
{
  QWidget *primary = SelectedControl();
  if (primary == nullptr)
    return;
  const auto recorded = [this](QWidget *AControl) -> const TRecordedPos * {
    for (const TRecordedPos &o : FOrigPos)
      if (o.Control.data() == AControl)
        return &o;
    return nullptr;
  };
  const TRecordedPos *origPrimary = recorded(primary);
  if (origPrimary == nullptr)
    return;
  const QPointF o = origPrimary->Pos;
  // Built from the recorded position, so the result depends on where the mouse is now and not on
  // the path it took.
  const QRectF candidate(o + ADelta, ControlBounds(primary).size());
  const TERPSmartSnapResult s = SmartSnapRect(candidate, 7u, 7u);
  FGuides = s.Lines;
  FHasGuideX = s.HasX;
  FHasGuideY = s.HasY;
  // One offset, found for the primary, serves the whole selection, which keeps the distances
  // between the controls unchanged.
  QPointF d = ADelta + QPointF(s.OffsetX, s.OffsetY);
  // An axis without a smart snap falls back to the grid: on a grid of 8, start 10 and delta 7 give
  // 17, snapped to 16, so the group moves by 6.
  if (!s.HasX)
    d.setX(Snap(o.x() + ADelta.x()) - o.x());
  if (!s.HasY)
    d.setY(Snap(o.y() + ADelta.y()) - o.y());
  for (QWidget *w : LiveSelection()) {
    const TRecordedPos *rec = recorded(w);
    // A control that joined the selection after the press has no recorded position and is left
    // out.
    if (rec == nullptr || IsLocked(w))
      continue;
    SetControlBounds(w, QRectF(rec->Pos + d, ControlBounds(w).size()));
  }
  MoveCompanions(d);
}

void TKivERPDesignSurface::mouseReleaseEvent(QMouseEvent *AEvent)
{
  AEvent->accept();
  if (OnMouseUp) {
    const QPointer<TKivERPDesignSurface> self(this);
    OnMouseUp(this, AEvent->button(), AEvent->modifiers(), AEvent->position().x(), AEvent->position().y());
    if (self.isNull())
      return;
  }
  if (AEvent->button() != Qt::LeftButton)
    return;
  LeftRelease(AEvent->position());
}

void TKivERPDesignSurface::LeftRelease(const QPointF &APoint)
{
  if (FDragGuideKind != 0) {
    QList<qreal> &list = FDragGuideKind == 1 ? FGuideX : FGuideY;
    // Dragging a guide off the surface along its own axis is how it is deleted.
    const bool outside = FDragGuideKind == 1 ? (APoint.x() < 0 || APoint.x() > width())
                                             : (APoint.y() < 0 || APoint.y() > height());
    if (outside && FDragGuideIdx >= 0 && FDragGuideIdx < list.size())
      list.removeAt(FDragGuideIdx);
    FDragGuideKind = 0;
    FDragGuideIdx = -1;
    update();
    return;
  }
  if (FBanding) {
    FBanding = false;
    const QRectF band = FBandRect;
    FBandRect = QRectF();
    for (QWidget *w : DirectChildren())
      if (IsMovable(w) && ControlBounds(w).intersects(band) && !IsSelected(w))
        FSelection.append(w);
    update();
    Fire(OnSelectionChanged);
    return;
  }
  // Worked out before ResetDrag clears the flags. A press that never left the dead zone is a click
  // and reports no modification.
  const bool modified = FDragBegonnen && (FDragging || FResizing);
  if (modified)
    Fire(OnControlModified);
  ResetDrag();
  setCursor(Qt::ArrowCursor);
  update();
}

// ---------------------------------------------------------------------------------------------
// Keyboard

void TKivERPDesignSurface::Nudge(int AKey, bool AShift, bool ACtrl)
{
  // Ctrl moves by one unit, otherwise the step is the grid size. The move is added to the present
  // position and not snapped, so a control off the grid stays off by the same amount.
  const qreal step = ACtrl ? 1 : (FGridSize < 1 ? 1 : FGridSize);
  QPointF d;
  switch (AKey) {
  case Qt::Key_Left:
    d = {-step, 0};
    break;
  case Qt::Key_Right:
    d = {step, 0};
    break;
  case Qt::Key_Up:
    d = {0, -step};
    break;
  default:
    d = {0, step};
    break;
  }
  QList<QWidget *> unlocked;
  for (QWidget *w : LiveSelection())
    if (!IsLocked(w))
      unlocked.append(w);
  // Shift changes the size instead of the position, so companions stay put. For a move they are
  // collected anew, shifted once and dropped again.
  if (!AShift) {
    CollectCompanions(unlocked);
    MoveCompanions(d);
    FCompanions.clear();
  }
  for (QWidget *w : unlocked) {
    QRectF r = ControlBounds(w);
    // Shrinking stops at 16 but does not enlarge a control that is already smaller: with a step of
    // 8, width 20 becomes 16, while width 10 stays 10.
    if (!AShift)
      r.translate(d);
    else if (AKey == Qt::Key_Left)
      r.setWidth(std::min(r.width(), std::max(r.width() - step, DsMinSize)));
    else if (AKey == Qt::Key_Up)
      r.setHeight(std::min(r.height(), std::max(r.height() - step, DsMinSize)));
    else if (AKey == Qt::Key_Right)
      r.setWidth(r.width() + step);
    else
      r.setHeight(r.height() + step);
    SetControlBounds(w, r);
  }
  Fire(OnControlModified);
  update();
}

void TKivERPDesignSurface::keyPressEvent(QKeyEvent *AEvent)
{
  const bool ctrl = AEvent->modifiers().testFlag(Qt::ControlModifier);
  const bool shift = AEvent->modifiers().testFlag(Qt::ShiftModifier);
  if (ctrl) {
    switch (AEvent->key()) {
    case Qt::Key_A: {
      FSelection.clear();
      for (QWidget *w : DirectChildren())
        if (IsMovable(w))
          FSelection.append(w);
      Fire(OnSelectionChanged);
      update();
      AEvent->accept();
      return;
    }
    case Qt::Key_C:
    case Qt::Key_X:
    case Qt::Key_V: {
      const TERPNotifyEvent &handler = AEvent->key() == Qt::Key_C   ? OnCopyRequest
                                       : AEvent->key() == Qt::Key_X ? OnCutRequest
                                                                    : OnPasteRequest;
      // Without a handler the key falls through to the base class, so the owner can still use it.
      if (handler) {
        handler(this);
        AEvent->accept();
        return;
      }
      break;
    }
    case Qt::Key_Y:
      Fire(OnRedoRequest);
      AEvent->accept();
      return;
    case Qt::Key_Z:
      // Ctrl+Shift+Z redoes, the same as Ctrl+Y.
      Fire(shift ? OnRedoRequest : OnUndoRequest);
      AEvent->accept();
      return;
    default:
      break;
    }
  }
  if (SelectedControl() != nullptr) {
    switch (AEvent->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      Nudge(AEvent->key(), shift, ctrl);
      AEvent->ignore(); // the owner still sees the arrow keys
      return;
    case Qt::Key_Delete:
      if (OnDeleteRequest) {
        // The owner frees the controls it is asked to delete: walk a guarded copy, so that a
        // control freed by an earlier call is skipped instead of handed over dangling.
        const QList<QPointer<QWidget>> copy = FSelection;
        for (const QPointer<QWidget> &w : copy)
          if (!w.isNull())
            OnDeleteRequest(this, w.data());
      }
      AEvent->ignore();
      return;
    default:
      break;
    }
  }
  QWidget::keyPressEvent(AEvent);
}

// ---------------------------------------------------------------------------------------------
// Alignment commands

void TKivERPDesignSurface::EndCommand()
{
  update();
  Fire(OnControlModified);
}

void TKivERPDesignSurface::AlignSelectionLeft()
{
  const QList<QWidget *> sel = LiveSelection();
  if (sel.size() < 2)
    return;
  // The leftmost edge is the reference: lefts of 30, 12 and 50 all become 12. With fewer than two
  // controls nothing changes and no event is fired.
  qreal ref = ControlBounds(sel.first()).x();
  for (QWidget *w : sel)
    ref = std::min(ref, ControlBounds(w).x());
  for (QWidget *w : sel)
    SetControlBounds(w, ControlBounds(w).translated(ref - ControlBounds(w).x(), 0));
  EndCommand();
}

void TKivERPDesignSurface::AlignSelectionTop()
{
  const QList<QWidget *> sel = LiveSelection();
  if (sel.size() < 2)
    return;
  qreal ref = ControlBounds(sel.first()).y();
  for (QWidget *w : sel)
    ref = std::min(ref, ControlBounds(w).y());
  for (QWidget *w : sel)
    SetControlBounds(w, ControlBounds(w).translated(0, ref - ControlBounds(w).y()));
  EndCommand();
}

void TKivERPDesignSurface::AlignSelectionRight()
{
  const QList<QWidget *> sel = LiveSelection();
  if (sel.size() < 2)
    return;
  qreal ref = ControlBounds(sel.first()).right();
  for (QWidget *w : sel)
    ref = std::max(ref, ControlBounds(w).right());
  for (QWidget *w : sel) {
    QRectF r = ControlBounds(w);
    // Widths are kept, so the left edge follows from the rightmost edge: with that at 200, a
    // control 60 wide starts at 140.
    r.moveLeft(ref - r.width());
    SetControlBounds(w, r);
  }
  EndCommand();
}

void TKivERPDesignSurface::AlignSelectionBottom()
{
  const QList<QWidget *> sel = LiveSelection();
  if (sel.size() < 2)
    return;
  qreal ref = ControlBounds(sel.first()).bottom();
  for (QWidget *w : sel)
    ref = std::max(ref, ControlBounds(w).bottom());
  for (QWidget *w : sel) {
    QRectF r = ControlBounds(w);
    r.moveTop(ref - r.height());
    SetControlBounds(w, r);
  }
  EndCommand();
}

void TKivERPDesignSurface::AlignSelectionCentersX()
{
  const QList<QWidget *> sel = LiveSelection();
  if (sel.size() < 2)
    return;
  const QRectF first = ControlBounds(sel.first());
  // Unlike the edge alignments, centring takes the first selected control as its reference. If
  // that one has x 100 and width 40, the centre is 120 and a control 60 wide moves to x 90.
  const qreal ref = first.x() + first.width() / 2;
  for (QWidget *w : sel) {
    QRectF r = ControlBounds(w);
    r.moveLeft(ref - r.width() / 2);
    SetControlBounds(w, r);
  }
  EndCommand();
}

void TKivERPDesignSurface::AlignSelectionCentersY()
{
  const QList<QWidget *> sel = LiveSelection();
  if (sel.size() < 2)
    return;
  const QRectF first = ControlBounds(sel.first());
  const qreal ref = first.y() + first.height() / 2;
  for (QWidget *w : sel) {
    QRectF r = ControlBounds(w);
    r.moveTop(ref - r.height() / 2);
    SetControlBounds(w, r);
  }
  EndCommand();
}

void TKivERPDesignSurface::CenterInParentHoriz()
{
  for (QWidget *w : LiveSelection()) {
    QRectF r = ControlBounds(w);
    // Centres on the surface itself, each control on its own, so several selected ones end up
    // sharing one centre line. On a width of 500, a control 80 wide gets x 210.
    r.moveLeft((width() - r.width()) / 2);
    SetControlBounds(w, r);
  }
  EndCommand();
}

void TKivERPDesignSurface::CenterInParentVert()
{
  for (QWidget *w : LiveSelection()) {
    QRectF r = ControlBounds(w);
    r.moveTop((height() - r.height()) / 2);
    SetControlBounds(w, r);
  }
  EndCommand();
}

void TKivERPDesignSurface::MakeSelectionSameWidth()
{
  const QList<QWidget *> sel = LiveSelection();
  if (sel.size() < 2)
    return;
  // The primary, last in the selection, sets the width for the others.
  const qreal ref = ControlBounds(sel.last()).width();
  for (QWidget *w : sel) {
    QRectF r = ControlBounds(w);
    r.setWidth(ref);
    SetControlBounds(w, r);
  }
  EndCommand();
}

void TKivERPDesignSurface::MakeSelectionSameHeight()
{
  const QList<QWidget *> sel = LiveSelection();
  if (sel.size() < 2)
    return;
  const qreal ref = ControlBounds(sel.last()).height();
  for (QWidget *w : sel) {
    QRectF r = ControlBounds(w);
    r.setHeight(ref);
    SetControlBounds(w, r);
  }
  EndCommand();
}

void TKivERPDesignSurface::Distribute(bool AHorizontal)
{
  QList<QWidget *> items = LiveSelection();
  const qsizetype n = items.size();
  if (n < 3)
    return;
  const auto coord = [AHorizontal](QWidget *AControl) {
    const QRectF r = ControlBounds(AControl);
    return AHorizontal ? r.x() : r.y();
  };
  // Selection sort: the first control with the strictly smallest coordinate comes first, so
  // equal coordinates keep their selection order.
  for (qsizetype i = 0; i < n - 1; ++i) {
    qsizetype best = i;
    for (qsizetype j = i + 1; j < n; ++j)
      if (coord(items.at(j)) < coord(items.at(best)))
        best = j;
    if (best != i)
      items.swapItemsAt(i, best);
  }
  // The outermost controls stay in place and the ones between get evenly spaced left or top edges;
  // the gaps differ if the sizes do. Lefts of 10, 30 and 100 give a step of 45, so the middle one
  // goes to 55, or 56 on a grid of 8.
  const float first = static_cast<float>(coord(items.first()));
  const float last = static_cast<float>(coord(items.last()));
  const float step = (last - first) / static_cast<float>(n - 1);
  for (qsizetype j = 1; j <= n - 2; ++j) {
    const float value = first + static_cast<float>(j) * step;
    QRectF r = ControlBounds(items.at(j));
    if (AHorizontal)
      r.moveLeft(Snap(value));
    else
      r.moveTop(Snap(value));
    SetControlBounds(items.at(j), r);
  }
  EndCommand();
}

void TKivERPDesignSurface::DistributeSelectionHorizontally() { Distribute(true); }

void TKivERPDesignSurface::DistributeSelectionVertically() { Distribute(false); }

// ---------------------------------------------------------------------------------------------
// Painting

void TKivERPDesignSurface::RebuildTile()
{
  const int g = FGridSize;
  // One tile holds 32 by 32 grid points, so painting needs a few pixmap draws instead of one per
  // dot. On a grid of 8 it is 256 pixels wide.
  const int edge = g * 32;
  QImage tile(edge, edge, QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::transparent);
  // The image format stores premultiplied colours and setPixel writes the value as given, so a
  // translucent grid colour must be converted first.
  const QRgb dot = qPremultiply(FGridColor);
  for (int y = 0; y < edge; y += g)
    for (int x = 0; x < edge; x += g)
      tile.setPixel(x, y, dot);
  FRasterKachel = QPixmap::fromImage(tile);
  // Grid size and colour are kept with the tile, so paintEvent can tell when it is out of date.
  FKachelRaster = g;
  FKachelFarbe = FGridColor;
}

void TKivERPDesignSurface::paintEvent(QPaintEvent *AEvent)
{
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(FSurfaceColor));

  if (FShowGrid && FGridSize > 1) {
    // Only the part the window shows: a large surface in a scrolled area paints a few tiles.
    QRect area = AEvent->rect() & rect();
    // A widget that is not visible has no visible region, so when it is rendered off screen the
    // event's rectangle alone sets the area.
    if (isVisible()) {
      const QRect visible = visibleRegion().boundingRect();
      if (!visible.isEmpty())
        area &= visible;
    }
    if (FRasterKachel.isNull() || FKachelRaster != FGridSize || FKachelFarbe != FGridColor)
      RebuildTile();
    const int t = FKachelRaster * 32;
    const int yEnd = std::min(area.top() + area.height() + t, height());
    const int xEnd = std::min(area.left() + area.width() + t, width());
    // Starts on a whole multiple of the tile, so the dots keep their places whichever part is
    // repainted: with tiles of 256, an area beginning at 300 starts drawing at 256.
    const int yStart = std::max(0, (area.top() / t) * t);
    const int xStart = std::max(0, (area.left() / t) * t);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!area.isEmpty())
      for (int y = yStart; y < yEnd; y += t)
        for (int x = xStart; x < xEnd; x += t)
          p.drawPixmap(x, y, FRasterKachel);
  }

  QWidget *primary = SelectedControl();
  for (QWidget *w : LiveSelection()) {
    const QRectF marker = MarkerRect(w);
    const QColor colour = QColor::fromRgba(w == primary ? FSelectionColor : DsSecondaryHandle);
    for (TERPResizeHandle h : DsHandles) {
      const QPointF pt = HandlePoint(marker, h);
      // Rounding to whole pixels keeps the squares sharp when the exact rectangle has fractions.
      p.fillRect(QRectF(DsRound(pt.x() - 2.5), DsRound(pt.y() - 2.5), 5, 5), colour);
    }
  }

  p.setRenderHint(QPainter::Antialiasing, false);
  if (!FGuideX.isEmpty() || !FGuideY.isEmpty()) {
    QPen pen(QColor::fromRgba(DsGuideColour), 1, Qt::DashLine);
    p.setPen(pen);
    for (qreal x : FGuideX)
      p.drawLine(QLineF(x, 0, x, height()));
    for (qreal y : FGuideY)
      p.drawLine(QLineF(0, y, width(), y));
  }
  // These are the passing snap lines of the current drag or resize, not the lasting guides drawn
  // above; ResetDrag clears them.
  if (!FGuides.isEmpty()) {
    p.setPen(QPen(QColor::fromRgba(DsSnapLineColour), 1, Qt::SolidLine));
    for (const QLineF &l : FGuides)
      p.drawLine(l);
  }
  if (FBanding) {
    p.setPen(QPen(QColor::fromRgba(DsBandColour), 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(FBandRect);
  }
}
