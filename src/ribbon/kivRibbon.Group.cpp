/*
 * Arranges the controls of a ribbon group into columns, works out the width the group would like
 * to have, and paints its caption strip, right edge and option button. Setters that change the
 * needed width go through RelayoutGroup, which passes the request to the parent page, or places
 * the children directly when the parent is not a page. A resize then ends in UpdateLayout, which
 * sets the children's geometry. PreferredWidth and UpdateLayout walk the same children by the same
 * column rules, so a change to those rules belongs in both. The small separator control at the end
 * takes part in that walk as a column break.
 */
#include "kivRibbon.Group.h"

#include "kivRibbon.Components.h"
#include "kivRibbon.Page.h"
#include "kivRibbon.Ribbon.h"

#include "kivRibbon.Button.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace kivRibbon {

namespace {

// What the group needs of a child: whether it is a ribbon button, whether that is large, and its
// preferred width.
struct TChildKind {
  bool Button = false;
  bool Large = false;
  float Preferred = 0;
};

// Anything that is not a TKivRibbonButton keeps the defaults, including Preferred 0, so callers
// test Button before they use Preferred and otherwise fall back on the widget's own width.
TChildKind KindOf(QWidget *AChild)
{
  TChildKind k;
  if (auto *b = dynamic_cast<TKivRibbonButton *>(AChild)) {
    k.Button = true;
    k.Large = b->Layout() == TKivRibbonButtonLayout::blLarge;
    k.Preferred = float(b->PreferredWidth());
  }
  return k;
}

// The children that take part in the layout: visible widgets in child order.
QList<QWidget *> LaidOutChildren(const QWidget *AGroup)
{
  QList<QWidget *> r;
  for (QObject *c : AGroup->children())
    if (c->isWidgetType()) {
      auto *w = static_cast<QWidget *>(c);
      // isHidden looks at the child's own state and not at its ancestors, so children still count
      // while the group itself is not on screen yet. isWindow leaves out popups and dialogs that
      // merely have the group as parent.
      if (!w->isHidden() && !w->isWindow())
        r.append(w);
    }
  return r;
}

// Distances in logical pixels. The two Preferred fields serve PreferredWidth, Gap serves both
// passes, and the rest serve UpdateLayout. MetricsFor fills the struct by position, so the field
// order must match its lists.
struct TGroupMetrics {
  float FirstXOffset, Gap, SeparatorWidth, SeparatorTop, SeparatorShrink, MinColumn, PreferredStart,
      PreferredSeparator;
};

TGroupMetrics MetricsFor(bool ACompact)
{
  if (ACompact)
    return {0, 0, 3, 3, 6, 26, 2, 3};
  return {2, 3, 8, 4, 8, 34, 4, 5};
}

} // namespace

TKivRibbonGroup::TKivRibbonGroup(QWidget *AOwner) : QWidget(AOwner)
{
  setFont(DefaultRibbonFont());
  resize(140, 92);
  // The page's child notification came while this group was still being built; lay out now.
  if (auto *page = dynamic_cast<TKivRibbonPage *>(parentWidget()))
    page->RequestLayout();
}

TKivRibbonGroup::~TKivRibbonGroup()
{
  // Set first, because the layout request below can lead back into this group while it is still a
  // child of the page; UpdateLayout and RelayoutGroup return at once when they see the flag.
  FDestroying = true;
  if (auto *page = dynamic_cast<TKivRibbonPage *>(parentWidget()))
    if (!page->Destroying())
      page->RequestLayout();
}

TKivRibbonImageList *TKivRibbonGroup::Images() const { return static_cast<TKivRibbonImageList *>(FImages.data()); }
TKivRibbonImageList *TKivRibbonGroup::LargeImages() const
{
  return static_cast<TKivRibbonImageList *>(FLargeImages.data());
}

// The area for the children, kept clear of the caption strip at the bottom and the edge line at
// the right. Without padding, a normal group of 140 x 92 gives (2, 2) to (134, 73), and a compact
// one (1, 2) to (136, 74).
QRectF TKivRibbonGroup::ContentRect() const
{
  const float w = float(width());
  const float h = float(height());
  QRectF r = FCompact ? QRectF(QPointF(1, 2), QPointF(w - 4, h - 18)) : QRectF(QPointF(2, 2), QPointF(w - 6, h - 19));
  qreal left = r.left() + FContentPadding.left();
  qreal top = r.top() + FContentPadding.top();
  qreal right = r.right() - FContentPadding.right();
  qreal bottom = r.bottom() - FContentPadding.bottom();
  // Padding larger than the group would turn the rectangle inside out; the two limits keep it at
  // least 1 x 1.
  right = std::max(right, left + 1);
  bottom = std::max(bottom, top + 1);
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Shared by painting and hit testing, so the drawn button and the clickable area stay together.
// For 140 x 92 it spans (126, 78) to (135, 90).
QRectF TKivRibbonGroup::OptionButtonBounds() const
{
  const qreal w = width();
  const qreal h = height();
  return QRectF(QPointF(w - 14, h - 14), QPointF(w - 5, h - 2));
}

// Runs the column walk without moving anything. Example in normal mode without padding: a large
// button of 60 and three small ones, the widest 70, give 4 + 63 + 73 = 140, then 141 once the last
// gap of 3 is exchanged for a margin of 4. The result is the largest of that, the caption's need
// and 80.
float TKivRibbonGroup::PreferredWidth() const
{
  const TGroupMetrics m = MetricsFor(FCompact);
  float x = m.PreferredStart;
  float c = 0;
  int rows = 0;
  auto closeColumn = [&] {
    if (rows > 0) {
      x += c + m.Gap;
      c = 0;
      rows = 0;
    }
  };
  for (QWidget *child : LaidOutChildren(this)) {
    const TChildKind k = KindOf(child);
    if (dynamic_cast<TKivRibbonSeparator *>(child)) {
      closeColumn();
      x += m.PreferredSeparator + m.Gap;
    } else if (k.Button && k.Large) {
      closeColumn();
      x += k.Preferred + m.Gap;
    } else {
      // Another control counts at least 34 wide in both modes, so a compact group reports more
      // room for it than its layout gives.
      c = std::max(c, k.Button ? k.Preferred : std::max(34.f, float(child->width())));
      if (++rows == 3)
        closeColumn();
    }
  }
  closeColumn();
  // An empty group still has its start value of 2 or 4 here and no trailing gap to take back.
  if (x > 8)
    x = x - m.Gap + 4;
  if (FOptionButtonVisible)
    x += 12;
  x += float(FContentPadding.left() + FContentPadding.right());

  float caption = 0;
  if (!FCaption.isEmpty()) {
    const unsigned generation = RibbonTextMeasurerGeneration();
    // Measuring text is repeated only when the caption or the measurer's generation number differs
    // from the stored pair. Both must be stored along with the width, or a stale width would be
    // returned.
    if (FCaptionGeneration != generation || FCaptionMeasured != FCaption) {
      float widest = 0;
      // A "|" in the caption is a line break, as in paintEvent, so the widest single line decides
      // and not the whole text.
      for (const QString &line : FCaption.split(QLatin1Char('|')))
        widest = std::max(widest, MeasureRibbonTextWidth(line, {}, 0, -1, 0));
      FCaptionWidest = widest;
      FCaptionMeasured = FCaption;
      FCaptionGeneration = generation;
    }
    caption = std::max(FCaptionWidest, 8.f) + 4;
  }
  caption += 10;
  if (FOptionButtonVisible)
    caption += 12;
  float result = std::max({80.f, x, std::ceil(caption)});
  // The reduction comes after the minimum of 80, so a nearly empty compact group reaches 80 - 32 =
  // 48 and is raised to 52.
  if (FCompact)
    result = std::max(52.f, result - 32);
  return result;
}

// Places the children from left to right within the current width; it never changes the group's
// own size. Large buttons and separators each stand alone, and other children are collected in
// threes and stacked as one column.
void TKivRibbonGroup::UpdateLayout()
{
  // Setting a child's geometry can cause events that lead back here. A nested call is dropped, not
  // queued, so the running pass finishes undisturbed.
  if (FDestroying || FLayoutActive)
    return;
  FLayoutActive = true;
  const TGroupMetrics m = MetricsFor(FCompact);
  const QRectF content = ContentRect();
  float x = float(content.left()) + m.FirstXOffset;
  // Three rows share the height left after 10 pixels of spacing. A content height of 71 gives
  // floor(61 / 3) = 20, so rows start 8, 28 and 48 below the content top. Rows never get lower
  // than 18.
  const float rowHeight = std::max(std::floor(float(content.height() - 10) / 3), 18.f);
  const float rowTop = float(content.top()) + 8;
  QList<QWidget *> pending;
  // Gives the collected children one common width, the widest among them but at least MinColumn,
  // and moves x past the column. Calling it with nothing collected does nothing, so separators and
  // large buttons can call it unconditionally.
  auto flushColumn = [&] {
    if (pending.isEmpty())
      return;
    float column = m.MinColumn;
    for (QWidget *w : pending) {
      const TChildKind k = KindOf(w);
      column = std::max(column, k.Button ? k.Preferred : float(w->width()));
    }
    for (int i = 0; i < pending.size(); ++i)
      pending.at(i)->setGeometry(QRectF(x, rowTop + float(i) * rowHeight, column, rowHeight).toRect());
    x += column + m.Gap;
    pending.clear();
  };
  for (QWidget *child : LaidOutChildren(this)) {
    const TChildKind k = KindOf(child);
    if (dynamic_cast<TKivRibbonSeparator *>(child)) {
      flushColumn();
      const float top = float(content.top()) + m.SeparatorTop;
      child->setGeometry(QRectF(x, top, m.SeparatorWidth, float(content.height()) - m.SeparatorShrink).toRect());
      x += m.SeparatorWidth + m.Gap;
    } else if (k.Button && k.Large) {
      flushColumn();
      child->setGeometry(QRectF(x, float(content.top()) + 2, k.Preferred, float(content.height())).toRect());
      // Reads the width back from the child, since rounding and the child's own size limits can
      // make it differ from the preferred width.
      x += float(child->width()) + m.Gap;
    } else {
      pending.append(child);
      if (pending.size() == 3)
        flushColumn();
    }
  }
  // A last column of one or two children has not been placed by the loop.
  flushColumn();
  FLayoutActive = false;
}

// For changes that affect the width the group needs. The width is up to the page, so the page is
// asked when there is one; otherwise the children are arranged within the present width.
void TKivRibbonGroup::RelayoutGroup()
{
  if (FDestroying)
    return;
  if (auto *page = dynamic_cast<TKivRibbonPage *>(parentWidget()))
    page->RequestLayout();
  else
    UpdateLayout();
  update();
}

void TKivRibbonGroup::SetCaption(const QString &AValue)
{
  if (FCaption == AValue)
    return;
  FCaption = AValue;
  RelayoutGroup();
}

void TKivRibbonGroup::SetCaptionAlignment(TKivRibbonGroupCaptionAlignment AValue)
{
  if (FCaptionAlignment == AValue)
    return;
  FCaptionAlignment = AValue;
  // Alignment has no part in PreferredWidth, so a repaint is enough.
  update();
}

void TKivRibbonGroup::SetCompact(bool AValue)
{
  if (FCompact == AValue)
    return;
  FCompact = AValue;
  RelayoutGroup();
}

void TKivRibbonGroup::SetContentPadding(const QMarginsF &AValue)
{
  if (FContentPadding == AValue)
    return;
  FContentPadding = AValue;
  RelayoutGroup();
}

void TKivRibbonGroup::SetImages(TKivRibbonImageList *AValue)
{
  if (FImages.data() == AValue)
    return;
  FImages = AValue;
  update();
}

void TKivRibbonGroup::SetLargeImages(TKivRibbonImageList *AValue)
{
  if (FLargeImages.data() == AValue)
    return;
  FLargeImages = AValue;
  update();
}

void TKivRibbonGroup::SetOptionButtonVisible(bool AValue)
{
  if (FOptionButtonVisible == AValue)
    return;
  FOptionButtonVisible = AValue;
  RelayoutGroup();
}

void TKivRibbonGroup::SetPriorityID(int AValue)
{
  // Limited before the comparison, so setting -5 on a group that has 0 counts as no change.
  AValue = std::max(AValue, 0);
  if (FPriorityID == AValue)
    return;
  FPriorityID = AValue;
  if (auto *page = dynamic_cast<TKivRibbonPage *>(parentWidget()))
    page->UpdateLayout();
  else
    update();
}

void TKivRibbonGroup::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  UpdateLayout();
}

void TKivRibbonGroup::childEvent(QChildEvent *AEvent)
{
  QWidget::childEvent(AEvent);
  if (FDestroying)
    return;
  // A control built inside the group is announced before it is more than a plain widget of
  // 100 x 30, and one moved in is hidden: neither can be placed yet. The group watches its
  // controls being shown and hidden and lays out then; ribbon controls built inside it ask for a
  // layout at the end of their construction.
  if (AEvent->type() == QEvent::ChildAdded && AEvent->child()->isWidgetType())
    AEvent->child()->installEventFilter(this);
  else if (AEvent->type() == QEvent::ChildRemoved)
    UpdateLayout();
}

bool TKivRibbonGroup::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  // The filter stays installed on a control that has moved to another parent, hence the parent
  // test. The ToParent events report the control's own show and hide, not those of an ancestor.
  if ((AEvent->type() == QEvent::ShowToParent || AEvent->type() == QEvent::HideToParent) && !FDestroying &&
      AWatched->parent() == this)
    UpdateLayout();
  return QWidget::eventFilter(AWatched, AEvent);
}

void TKivRibbonGroup::mouseReleaseEvent(QMouseEvent *AEvent)
{
  QWidget::mouseReleaseEvent(AEvent);
  if (AEvent->button() != Qt::LeftButton || !FOptionButtonVisible || !OptionButtonBounds().contains(AEvent->position()))
    return;
  // The dialog has precedence: OnOptionClick is called only when no dialog is assigned.
  if (TKivRibbonDialogTemplate *dialog = FOptionsDialog.data())
    dialog->Execute(this);
  else if (OnOptionClick)
    OnOptionClick(this);
}

void TKivRibbonGroup::paintEvent(QPaintEvent *AEvent)
{
  (void)AEvent;
  QPainter canvas(this);
  canvas.setRenderHint(QPainter::Antialiasing, true);
  const TKivRibbon *ribbon = FindRibbon(this);
  const qreal w = width();
  const qreal h = height();
  canvas.fillRect(QRectF(0, h - 16, w, 16), QColor::fromRgba(ribbon ? ribbon->EffectiveFaceColor() : 0xFFFFFFFF));
  const QRgb border = ribbon ? ribbon->BorderColor() : 0xFFB7C1CC;
  // Keeps the border's colour but replaces its alpha with 0x66, about 40 percent, so the edge
  // between groups looks lighter than a separator.
  canvas.setPen(QPen(QColor::fromRgba((border & 0x00FFFFFFu) | 0x66000000u), 1));
  canvas.drawLine(QPointF(w - 0.5, 6), QPointF(w - 0.5, h - 2));

  const QRgb muted = ribbon ? ribbon->MutedTextColor() : 0xFF677482;
  QFont f = font();
  // pixelSize is -1 for a font set in points; the lower limit of 8 keeps the size valid then. A 12
  // pixel font gives an 11 pixel caption.
  f.setPixelSize(std::max(8, f.pixelSize() - 1));
  canvas.setFont(f);
  canvas.setPen(QColor::fromRgba(muted));
  const QRectF captionRect(QPointF(5, h - 16), QPointF(w - 5 - (FOptionButtonVisible ? 12 : 0), h - 0.5));
  const TKivTextAlign align = FCaptionAlignment == TKivRibbonGroupCaptionAlignment::gcaLeft    ? TKivTextAlign::Leading
                              : FCaptionAlignment == TKivRibbonGroupCaptionAlignment::gcaRight ? TKivTextAlign::Trailing
                                                                                              : TKivTextAlign::Center;
  DrawRibbonText(&canvas, captionRect, QString(FCaption).replace(QLatin1Char('|'), QLatin1Char('\n')), false, 1, {},
                 align, TKivTextAlign::Center);

  if (FOptionButtonVisible) {
    const QRectF o = OptionButtonBounds();
    canvas.setPen(QPen(QColor::fromRgba(muted), 1));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(o.adjusted(1, 1, -1, -1));
    // The diagonal and the two short lines after it form an arrow to the upper right. With the
    // button at (126, 78) to (135, 90) it runs from (129, 86) to its tip at (132, 82).
    canvas.drawLine(QPointF(o.left() + 3, o.bottom() - 4), QPointF(o.right() - 3, o.top() + 4));
    canvas.drawLine(QPointF(o.right() - 5, o.top() + 4), QPointF(o.right() - 3, o.top() + 4));
    canvas.drawLine(QPointF(o.right() - 3, o.top() + 4), QPointF(o.right() - 3, o.top() + 6));
  }
}

TKivRibbonSeparator::TKivRibbonSeparator(QWidget *AOwner) : QWidget(AOwner)
{
  resize(10, 70);
  // Clicks on the separator go to the group beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  // By now the object is a complete TKivRibbonSeparator, so the group's dynamic_cast recognises
  // it; when the group was told of the new child it was still a plain QWidget.
  if (auto *group = dynamic_cast<TKivRibbonGroup *>(parentWidget()))
    group->RelayoutGroup();
}

void TKivRibbonSeparator::paintEvent(QPaintEvent *AEvent)
{
  (void)AEvent;
  QPainter canvas(this);
  canvas.setRenderHint(QPainter::Antialiasing, true);
  const TKivRibbon *ribbon = FindRibbon(this);
  canvas.setPen(QPen(QColor::fromRgba(ribbon ? ribbon->BorderColor() : 0xFFB7C1CC), 1));
  const qreal x = width() / 2.0;
  canvas.drawLine(QPointF(x, 6), QPointF(x, height() - 6));
}

} // namespace kivRibbon
