/*
 * Docks child widgets to the edges of their parent. Alignment, margins and padding live as dynamic
 * properties on the widgets themselves; one event filter per parent, owned by it, watches the
 * parent and the children given to SetAlign and calls Realign when a size, the visibility or the
 * set of children changes. Realign cuts strips for the docked children from the remaining
 * rectangle, and the filter's FAligning flag keeps the resizes this causes from starting a nested
 * run.
 */
#include "platform/gui/EdgeAlign.h"

#include <QEvent>
#include <QRectF>
#include <QScopedValueRollback>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace {

constexpr const char *kAlignProperty = "kivAlign";
constexpr const char *kMarginsProperty = "kivAlignMargins";
constexpr const char *kPaddingProperty = "kivPadding";
constexpr const char *kFilterName = "kivEdgeAlignFilter";

class TEdgeAlignFilter : public QObject {
public:
  explicit TEdgeAlignFilter(QWidget *AParent) : QObject(AParent) { setObjectName(QLatin1String(kFilterName)); }

  void Watch(QWidget *AChild)
  {
    AChild->removeEventFilter(this); // SetAlign may be called again for the same child
    AChild->installEventFilter(this);
  }

  // Set while Realign places the children, so the resize events it causes do not start it again.
  bool FAligning = false;
  // A child resized while being placed; when it differs from the size it was given (a control that
  // sets its own height from its width), the pass runs again.
  bool FChildResized = false;

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override
  {
    auto *parent = static_cast<QWidget *>(this->parent());
    switch (AEvent->type()) {
    case QEvent::Resize:
      // A docked child that changed its own size moves its siblings; sizes set by the
      // alignment itself arrive while FAligning holds.
      if (AObject == parent)
        Realign(parent);
      else if (Align(static_cast<QWidget *>(AObject)) != TAlignLayout::None) {
        if (FAligning)
          FChildResized = true;
        else
          Realign(parent);
      }
      break;
    case QEvent::ChildRemoved:
      if (AObject == parent)
        Realign(parent);
      break;
    // These events arrive even while the parent itself is not visible, which fits the isHidden
    // test in Realign: children are laid out before the parent is first shown.
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      if (AObject != parent)
        Realign(parent);
      break;
    default:
      break;
    }
    // Events are only observed, so the widgets still handle them.
    return false;
  }
};

// The object name identifies the filter among the parent's children, as the class declares no
// meta-object of its own. Finding it again keeps a parent to one filter and one shared FAligning
// flag.
TEdgeAlignFilter *FilterOf(QWidget *AParent)
{
  auto *filter = AParent->findChild<TEdgeAlignFilter *>(QLatin1String(kFilterName), Qt::FindDirectChildrenOnly);
  if (filter == nullptr) {
    filter = new TEdgeAlignFilter(AParent);
    AParent->installEventFilter(filter);
  }
  return filter;
}

QMarginsF MarginsProperty(const QObject *AObject, const char *AName)
{
  const QVariant v = AObject->property(AName);
  return v.isValid() ? v.value<QMarginsF>() : QMarginsF();
}

// Rounds edges rather than sizes, so neighbours that share an edge meet without gap or overlap:
// spans 0 to 10.5 and 10.5 to 21 become 0 to 11 and 11 to 21.
QRect Rounded(const QRectF &ARect)
{
  const int left = int(std::lround(ARect.left()));
  const int top = int(std::lround(ARect.top()));
  const int right = int(std::lround(ARect.right()));
  const int bottom = int(std::lround(ARect.bottom()));
  return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

} // namespace

void SetAlign(QWidget *AControl, TAlignLayout AAlign, const QMarginsF &AMargins)
{
  if (AControl == nullptr)
    return;
  AControl->setProperty(kAlignProperty, int(AAlign));
  AControl->setProperty(kMarginsProperty, QVariant::fromValue(AMargins));
  // Without a parent only the properties are stored; the control is not watched until SetAlign is
  // called again under a parent.
  if (QWidget *parent = AControl->parentWidget()) {
    FilterOf(parent)->Watch(AControl);
    Realign(parent);
  }
}

TAlignLayout Align(const QWidget *AControl)
{
  if (AControl == nullptr)
    return TAlignLayout::None;
  const int n = AControl->property(kAlignProperty).toInt();
  return n >= int(TAlignLayout::None) && n <= int(TAlignLayout::Contents) ? TAlignLayout(n) : TAlignLayout::None;
}

QMarginsF AlignMargins(const QWidget *AControl)
{
  return AControl != nullptr ? MarginsProperty(AControl, kMarginsProperty) : QMarginsF();
}

void SetPadding(QWidget *AParent, const QMarginsF &APadding)
{
  if (AParent == nullptr)
    return;
  AParent->setProperty(kPaddingProperty, QVariant::fromValue(APadding));
  FilterOf(AParent);
  Realign(AParent);
}

QMarginsF Padding(const QWidget *AParent)
{
  return AParent != nullptr ? MarginsProperty(AParent, kPaddingProperty) : QMarginsF();
}

void Realign(QWidget *AParent)
{
  if (AParent == nullptr)
    return;
  TEdgeAlignFilter *filter = FilterOf(AParent);
  if (filter->FAligning)
    return;
  const QScopedValueRollback<bool> aligning(filter->FAligning, true);
  // Bounded, so two children that keep answering each other cannot hang the program.
  for (int pass = 0; pass < 4; ++pass) {
    // A visible child gets its resize event inside setGeometry, so a pass that changed a docked
    // child's size is followed by another. Once the geometries already equal their targets, no
    // event comes and the loop ends.
    filter->FChildResized = false;
    const QMarginsF padding = Padding(AParent);
    const QRectF whole(QPointF(0, 0), QSizeF(AParent->size()));
    QRectF rest = whole.marginsRemoved(padding);
    const TAlignLayout order[] = {TAlignLayout::Top,   TAlignLayout::Bottom, TAlignLayout::Left,
                                  TAlignLayout::Right, TAlignLayout::Client, TAlignLayout::Contents};
    // A copy, so that children added or restacked by a resize handler do not disturb the loops
    // below.
    const QObjectList children = AParent->children();
    // The kind decides before the child order. In a 200 x 100 parent without margins, a Top child
    // 20 high takes the full width, a Left child 50 wide then gets 50 x 80, and a Client child the
    // last 150 x 80. Within one kind the earlier child lies further out.
    for (const TAlignLayout kind : order) {
      for (QObject *object : children) {
        if (!object->isWidgetType())
          continue;
        auto *child = static_cast<QWidget *>(object);
        if (child->isWindow() || child->isHidden() || Align(child) != kind)
          continue;
        const QMarginsF m = AlignMargins(child);
        const qreal w = std::max<qreal>(0, rest.width() - m.left() - m.right());
        const qreal h = std::max<qreal>(0, rest.height() - m.top() - m.bottom());
        QRectF r;
        switch (kind) {
        case TAlignLayout::Top:
          r = QRectF(rest.left() + m.left(), rest.top() + m.top(), w, child->height());
          // Clamped so that the rest never turns inside out: a Top child 120 high in a rest of 100
          // leaves height 0 for those that follow.
          rest.setTop(std::min(rest.bottom(), r.bottom() + m.bottom()));
          break;
        case TAlignLayout::Bottom:
          r = QRectF(rest.left() + m.left(), rest.bottom() - m.bottom() - child->height(), w, child->height());
          rest.setBottom(std::max(rest.top(), r.top() - m.top()));
          break;
        case TAlignLayout::Left:
          r = QRectF(rest.left() + m.left(), rest.top() + m.top(), child->width(), h);
          rest.setLeft(std::min(rest.right(), r.right() + m.right()));
          break;
        case TAlignLayout::Right:
          r = QRectF(rest.right() - m.right() - child->width(), rest.top() + m.top(), child->width(), h);
          rest.setRight(std::max(rest.left(), r.left() - m.left()));
          break;
        case TAlignLayout::Contents:
          // Measured from the whole parent, so padding and docked strips are ignored and the child
          // may overlap its siblings.
          r = whole.marginsRemoved(m);
          r.setSize(r.size().expandedTo(QSizeF(0, 0)));
          break;
        default:
          // Client children leave the rest unchanged, so several of them are given the same area.
          r = QRectF(rest.left() + m.left(), rest.top() + m.top(), w, h);
          break;
        }
        const QRect target = Rounded(r);
        if (child->geometry() != target)
          child->setGeometry(target);
      }
    }
    if (!filter->FChildResized)
      break;
  }
}
