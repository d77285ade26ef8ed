// Mouse, wheel and keys of the mail list: scrolling, selection, sorting, column resizing, drag-out.
#include "mail/kivERP.MailListe.h"
#include "mail/kivERP.MailListe.Intern.h"

using namespace kivMailListe;

#include <QActionGroup>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "platform/gui/ClassRegistry.h"


// ---------------------------------------------------------------------------------------------
// Scrolling

void TKivERPMailListe::SetScrollOffset(qreal AValue)
{
  // The rows must be current before MaxScrollOffset is asked for the limit. NaN becomes 0, and a
  // change of 0.1 or less is dropped without a repaint. CheckLoadMore is called even when the
  // offset stays the same.
  EnsureRows();
  const qreal v = std::isnan(AValue) ? 0.0 : Clamp(AValue, 0, MaxScrollOffset());
  if (std::abs(v - FScrollOffset) > 0.1) {
    FScrollOffset = v;
    update();
  }
  CheckLoadMore();
}

// The wheel animation is started with DeleteWhenStopped, so stop() only queues its deletion. The
// explicit delete removes it at once, before a caller sets a new position or creates the next
// animation.
void TKivERPMailListe::StopAnimation()
{
  if (FAnimation) {
    FAnimation->stop();
    delete FAnimation.data();
  }
}

bool TKivERPMailListe::ScrollAnimationLaeuft() const
{
  return FAnimation && FAnimation->state() == QAbstractAnimation::Running;
}

void TKivERPMailListe::ScrollTo(qreal AY)
{
  // A running animation would overwrite the new offset with its next value, so it ends first.
  StopAnimation();
  FScrollTarget = AY;
  SetScrollOffset(AY);
  // The target takes over the clamped offset. After ScrollTo(-50) both are 0, and the next wheel
  // step counts from where the list really stands.
  FScrollTarget = FScrollOffset;
}

int TKivERPMailListe::RowAt(qreal AY)
{
  // AY is in widget coordinates. With a sort bar of 30 and an offset of 100, AY = 50 is 120 in row
  // coordinates. The result is -1 over the sort bar, above the found row and below the last row.
  EnsureRows();
  const qreal hh = SortBarHeight();
  if (AY < hh)
    return -1;
  const qreal y = AY - hh + FScrollOffset;
  const int r = RowIndexAt(y);
  if (r >= int(FRows.size()) || y < FRows[size_t(r)].Top)
    return -1;
  // A y exactly on a row's bottom belongs to the next row.
  if (qreal(FRows[size_t(r)].Top) + FRows[size_t(r)].Height <= y)
    return r + 1 < int(FRows.size()) ? r + 1 : -1;
  return r;
}

int TKivERPMailListe::MessageIndexAt(qreal AY)
{
  const int r = RowAt(AY);
  return r >= 0 && FRows[size_t(r)].Kind == TRowKind::rkMessage ? FRows[size_t(r)].MessageIndex : -1;
}

// ---------------------------------------------------------------------------------------------
// Columns and sorting

TKivERPMailListe::TColumnResizeTarget TKivERPMailListe::ColumnResizeTargetAt(qreal AX, qreal AY)
{
  using S = TKivERPMailListeSpalte;
  // An edge can be gripped within 5 pixels on either side. Where two edges lie closer than that,
  // the first test that matches wins. The size and category edges exist only in the wide layout.
  const qreal H = SortBarHeight();
  if (IsAdaptiveCompact() || H <= 0 || AY < 0 || AY > H)
    return TColumnResizeTarget::crtNone;
  const TColumns c = ComputeColumns();
  if (FColumns.Has(S::mlsAbsender) && std::abs(AX - c.SenderRight) <= 5)
    return TColumnResizeTarget::crtSender;
  if (FColumns.Has(S::mlsEmpfangen) && std::abs(AX - c.ReceivedLeft) <= 5)
    return TColumnResizeTarget::crtReceived;
  if (c.Wide && FColumns.Has(S::mlsGroesse) && std::abs(AX - c.SizeLeft) <= 5)
    return TColumnResizeTarget::crtSize;
  if (c.Wide && FColumns.Has(S::mlsKategorien) && std::abs(AX - c.CategoryLeft) <= 5)
    return TColumnResizeTarget::crtCategory;
  return TColumnResizeTarget::crtNone;
}

void TKivERPMailListe::ApplyColumnResize(TColumnResizeTarget AEdge, qreal AX)
{
  // The sender column grows from the left, starting at 34: AX = 250 gives a width of 216. The
  // other columns are measured from their right edge, so dragging left widens them: SizeLeft 700
  // and AX 600 give 100. The inner std::max keeps the upper limit from falling below the lower one
  // in a narrow window.
  const TColumns c = ComputeColumns();
  switch (AEdge) {
  case TColumnResizeTarget::crtSender:
    FSenderColumnWidth = Clamp(AX - 34, 162, std::max(c.ReceivedLeft - 134, 162.0));
    break;
  case TColumnResizeTarget::crtReceived:
    FReceivedColumnWidth = Clamp(c.SizeLeft - AX, 70, std::max(c.SizeLeft - 236, 70.0));
    break;
  case TColumnResizeTarget::crtSize:
    FSizeColumnWidth = Clamp(c.CategoryLeft - AX, 50, 180);
    break;
  case TColumnResizeTarget::crtCategory:
    FCategoryColumnWidth = Clamp(c.RightEdge - AX, 70, 320);
    break;
  default:
    return;
  }
  update();
}

void TKivERPMailListe::ApplySort(TMailSortField AField, bool ADescending)
{
  if (AField == FSortField && ADescending == FSortDescending)
    return;
  FSortField = AField;
  FSortDescending = ADescending;
  // The rows are marked before ScrollTo, because that call reaches EnsureRows. The callback comes
  // last, when the field, direction and scroll position already hold their new values.
  FRowsDirty = true;
  ScrollTo(0);
  update();
  if (OnHeaderSort)
    OnHeaderSort(this, AField, ADescending);
}

void TKivERPMailListe::ReleaseMouse()
{
  if (QWidget::mouseGrabber() == this)
    releaseMouse();
}

void TKivERPMailListe::SetCursorShape(Qt::CursorShape AShape)
{
  // Unsetting the cursor lets the widget show its parent's cursor again, which an explicit arrow
  // would hide.
  if (AShape == Qt::ArrowCursor)
    unsetCursor();
  else
    setCursor(AShape);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TKivERPMailListe::mousePressEvent(QMouseEvent *AEvent)
{
  QWidget::mousePressEvent(AEvent);
  // The base handler marks the event as ignored, so accepting it must come after that call;
  // otherwise the press would travel on to the parent.
  AEvent->accept();
  const Qt::MouseButton btn = AEvent->button();
  if (btn != Qt::LeftButton && btn != Qt::RightButton)
    return;
  const bool links = btn == Qt::LeftButton;
  const QPointF pos = AEvent->position();
  const qreal x = pos.x(), y = pos.y();
  // Only a left press that gets as far as selecting a message sets this index again. A double
  // click on the scrollbar, a group or a row action therefore opens nothing.
  FLetzterKlickIndex = -1;
  if (links) {
    FDragCandidateIndex = -1;
    FDeferredSingleSelectIndex = -1;
    FDragAktiv = false;
  }
  if (focusPolicy() != Qt::NoFocus && !hasFocus())
    setFocus(Qt::MouseFocusReason);
  EnsureRows();
  const qreal H = SortBarHeight();
  if (links && ScrollbarVisible() && x >= width() - 12 && y >= H) {
    QRectF track, thumb;
    ScrollbarRects(track, thumb);
    if (y >= thumb.top() && y <= thumb.bottom()) {
      FScrollbarDrag = true;
      // The distance between pointer and thumb top is kept so the thumb does not jump when the
      // drag starts: a press at 120 on a thumb starting at 100 stores 20.
      FScrollbarDragOffset = y - thumb.top();
    } else if (y < thumb.top()) {
      ScrollTo(FScrollOffset - ViewportHeight());
    } else {
      ScrollTo(FScrollOffset + ViewportHeight());
    }
    update();
    return;
  }
  if (y < H) {
    if (!links)
      return;
    if (IsAdaptiveCompact()) {
      SortBarClick(pos);
      return;
    }
    // Edges are tested before the sort fields, so gripping a column border never changes the
    // sorting.
    const TColumnResizeTarget t = ColumnResizeTargetAt(x, y);
    if (t != TColumnResizeTarget::crtNone) {
      FColumnResizeTarget = t;
      FHotColumnResizeTarget = t;
      SetCursorShape(Qt::SizeHorCursor);
      update();
      return;
    }
    using S = TKivERPMailListeSpalte;
    const TColumns c = ComputeColumns();
    // The category column offers no sorting, so a press there ends here.
    if (c.Wide && FColumns.Has(S::mlsKategorien) && x >= c.CategoryLeft)
      return;
    // The tests run from the right inwards, because a position in the size column also satisfies x
    // >= ReceivedLeft. What matches no column is the subject.
    TMailSortField f = TMailSortField::msfSubject;
    if (c.Wide && FColumns.Has(S::mlsGroesse) && x >= c.SizeLeft)
      f = TMailSortField::msfSize;
    else if (FColumns.Has(S::mlsEmpfangen) && x >= c.ReceivedLeft)
      f = TMailSortField::msfDate;
    else if (FColumns.Has(S::mlsAbsender) && x < c.SenderRight)
      f = TMailSortField::msfFrom;
    if (x < c.RightEdge) {
      // A press on the active field turns the direction round; a new field starts ascending,
      // except the date, which starts with the newest.
      if (f == FSortField)
        ApplySort(f, !FSortDescending);
      else
        ApplySort(f, f == TMailSortField::msfDate);
    }
    return;
  }
  const int r = RowAt(y);
  if (r < 0)
    return;
  // The row is copied because FRows can be rebuilt while this press is being handled.
  const TRenderRow row = FRows[size_t(r)];
  if (row.Kind == TRowKind::rkLoadMore) {
    if (links)
      RequestLoadMore();
    return;
  }
  if (row.Kind == TRowKind::rkGroup) {
    if (!links)
      return;
    const QString g = row.GroupKey.toLower();
    // remove() answers true when the group was collapsed, which expands it; otherwise the key is
    // inserted and the group collapses. Keys are kept in lower case, so spelling differences in
    // case do not matter.
    if (!FCollapsedGroups.remove(g))
      FCollapsedGroups.insert(g);
    FRowsDirty = true;
    // The rows are built now so that CheckLoadMore works with the list as it is after the change.
    BuildRows();
    update();
    CheckLoadMore();
    return;
  }
  const int i = row.MessageIndex;
  if (i < 0 || i >= Count())
    return;
  const QString id = FEintraege[size_t(i)].Id;
  // The leftmost 34 pixels of a conversation's root row only expand or collapse it and leave the
  // selection alone.
  if (links && row.IsConversationRoot && x < 34) {
    const QString k = ConversationKey(i).toLower();
    if (!FExpandedConversations.remove(k))
      FExpandedConversations.insert(k);
    FRowsDirty = true;
    update();
    return;
  }
  if (links && FShowRowActions) {
    // Top counts from the start of the content, so the bar height is added and the offset
    // subtracted: with a bar of 30, a Top of 200 and an offset of 150, the row appears at 80.
    const QRectF R(0, H + row.Top - FScrollOffset, ContentWidth(), row.Height);
    if (FlagActionRect(R).contains(pos)) {
      if (OnRowFlag)
        OnRowFlag(this, id);
      return;
    }
    if (DeleteActionRect(R).contains(pos)) {
      // A row outside the selection becomes the only selected one before the callback; a row
      // inside a multiple selection leaves that selection as it is.
      if (!IstAusgewaehlt(id))
        SelectSingle(i);
      if (OnRowDelete)
        OnRowDelete(this, id);
      return;
    }
  }
  if (!links) {
    if (!IstAusgewaehlt(id))
      SelectSingle(i);
    if (OnItemContextMenu)
      OnItemContextMenu(this, id, AEvent->globalPosition());
    return;
  }
  FLetzterKlickIndex = i;
  const auto mods = AEvent->modifiers();
  if (mods & Qt::ShiftModifier)
    SelectRange(i);
  else if (mods & Qt::ControlModifier)
    ToggleSelection(i);
  else if (IstAusgewaehlt(id)) {
    // With several messages selected, reducing the selection to this one waits for the release.
    // Doing it now would destroy the selection before the user could drag it.
    if (FSelectedIds.size() < 2)
      SelectSingle(i);
    else
      FDeferredSingleSelectIndex = i;
  } else {
    SelectSingle(i);
  }
  FDragCandidateIndex = i;
  FDragOrigin = pos;
}

void TKivERPMailListe::mouseMoveEvent(QMouseEvent *AEvent)
{
  QWidget::mouseMoveEvent(AEvent);
  const QPointF pos = AEvent->position();
  const qreal x = pos.x(), y = pos.y();
  if (FScrollbarDrag) {
    QRectF track, thumb;
    ScrollbarRects(track, thumb);
    // This is the distance the thumb can travel. With a track of 400, a thumb of 100 and a maximum
    // offset of 900, moving the thumb 100 down scrolls to 900 * 100 / 300 = 300. A thumb filling
    // the track leaves 0, which must not be divided by.
    const qreal weg = track.height() - thumb.height();
    if (weg > 0)
      ScrollTo(MaxScrollOffset() * (y - FScrollbarDragOffset - track.top()) / weg);
    return;
  }
  if (FColumnResizeTarget != TColumnResizeTarget::crtNone) {
    ApplyColumnResize(FColumnResizeTarget, x);
    SetCursorShape(Qt::SizeHorCursor);
    return;
  }
  if (FDragAktiv)
    return;
  if (FDragCandidateIndex >= 0 && (AEvent->buttons() & Qt::LeftButton) &&
      (std::abs(x - FDragOrigin.x()) >= 6 || std::abs(y - FDragOrigin.y()) >= 6)) {
    // Once the pointer has moved 6 pixels in either direction this is a drag, so the release must
    // no longer reduce the selection.
    FDeferredSingleSelectIndex = -1;
    // The drag remembers the message's id, not its index, so a list that changes meanwhile cannot
    // swap the message. An index beyond the list gives an empty id and no drag starts.
    FDragId = FDragCandidateIndex < Count() ? FEintraege[size_t(FDragCandidateIndex)].Id : QString();
    FDragCandidateIndex = -1;
    if (FDragId.isEmpty())
      return;
    FDragAktiv = true;
    SetCursorShape(Qt::DragMoveCursor);
    if (FHoveredIndex != -1) {
      FHoveredIndex = -1;
      update();
    }
    return;
  }
  EnsureRows();
  const qreal H = SortBarHeight();
  const bool lane = ScrollbarVisible() && x >= width() - 12 && y >= H;
  if (lane != FScrollbarHot) {
    FScrollbarHot = lane;
    update();
  }
  const TColumnResizeTarget hot = ColumnResizeTargetAt(x, y);
  if (hot != FHotColumnResizeTarget) {
    FHotColumnResizeTarget = hot;
    SetCursorShape(hot != TColumnResizeTarget::crtNone ? Qt::SizeHorCursor : Qt::ArrowCursor);
    update();
  }
  // A value of 0 or above is a message index, -2 the row for loading more, and -1 nothing, which
  // includes groups and the scrollbar lane.
  int h = -1;
  if (!lane) {
    const int r = RowAt(y);
    if (r >= 0)
      h = FRows[size_t(r)].Kind == TRowKind::rkMessage ? FRows[size_t(r)].MessageIndex
          : FRows[size_t(r)].Kind == TRowKind::rkLoadMore ? -2 : -1;
  }
  if (h != FHoveredIndex) {
    FHoveredIndex = h;
    update();
  }
}

void TKivERPMailListe::mouseReleaseEvent(QMouseEvent *AEvent)
{
  QWidget::mouseReleaseEvent(AEvent);
  if (AEvent->button() != Qt::LeftButton)
    return;
  if (FScrollbarDrag) {
    FScrollbarDrag = false;
    ReleaseMouse();
    update();
    return;
  }
  if (FDragAktiv) {
    FDragAktiv = false;
    FDragCandidateIndex = -1;
    FDeferredSingleSelectIndex = -1;
    SetCursorShape(Qt::ArrowCursor);
    ReleaseMouse();
    // The id is taken out and the drag state reset before OnItemDrop runs, so a handler that
    // processes further events finds no drag in progress.
    const QString id = FDragId;
    FDragId.clear();
    update();
    const QPointF p = AEvent->position();
    // Letting go inside the list cancels the drag without a callback; only a position outside
    // counts as a drop.
    const bool innen = p.x() >= 0 && p.y() >= 0 && p.x() < width() && p.y() < height();
    if (!id.isEmpty() && !innen && OnItemDrop)
      OnItemDrop(this, id, AEvent->globalPosition());
    return;
  }
  FDragCandidateIndex = -1;
  if (FDeferredSingleSelectIndex >= 0) {
    const int i = FDeferredSingleSelectIndex;
    FDeferredSingleSelectIndex = -1;
    SelectSingle(i);
  }
  if (FColumnResizeTarget != TColumnResizeTarget::crtNone) {
    ReleaseMouse();
    FColumnResizeTarget = TColumnResizeTarget::crtNone;
    // The pointer may still be on an edge after the resize, so the highlight and cursor are
    // determined afresh. OnViewChanged follows once per resize, not for each movement.
    FHotColumnResizeTarget = ColumnResizeTargetAt(AEvent->position().x(), AEvent->position().y());
    SetCursorShape(FHotColumnResizeTarget != TColumnResizeTarget::crtNone ? Qt::SizeHorCursor : Qt::ArrowCursor);
    update();
    if (OnViewChanged)
      OnViewChanged(this);
  }
}

void TKivERPMailListe::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  // A column resize keeps its highlight and cursor when the pointer leaves the widget, and a
  // message drag keeps its drag cursor.
  if (FColumnResizeTarget == TColumnResizeTarget::crtNone) {
    FHotColumnResizeTarget = TColumnResizeTarget::crtNone;
    if (!FDragAktiv)
      SetCursorShape(Qt::ArrowCursor);
  }
  if (FHoveredIndex != -1 || FScrollbarHot) {
    FHoveredIndex = -1;
    FScrollbarHot = false;
    update();
  }
}

void TKivERPMailListe::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  // Qt sends press, release, double click, release: the double click is also a press.
  mousePressEvent(AEvent);
  // The press may have run callbacks that shortened the list, hence the renewed range check.
  if (AEvent->button() == Qt::LeftButton && FLetzterKlickIndex >= 0 && FLetzterKlickIndex < Count() && OnItemDblClick)
    OnItemDblClick(this, FEintraege[size_t(FLetzterKlickIndex)].Id);
}

// ---------------------------------------------------------------------------------------------
// Wheel

void TKivERPMailListe::wheelEvent(QWheelEvent *AEvent)
{
  AEvent->accept();
  HandleWheelDelta(AEvent->angleDelta().y());
}

void TKivERPMailListe::HandleWheelDelta(int ADelta)
{
  EnsureRows();
  FHoveredIndex = -1;
  const qreal m = MaxScrollOffset();
  // Steps count from the target, not from the current offset, so quick wheel turns during an
  // animation add up. A target outside the present range is replaced by the current offset.
  if (FScrollTarget < 0 || FScrollTarget > m)
    FScrollTarget = FScrollOffset;
  if (ADelta == 0 || FRows.empty())
    return;
  const int n = int(FRows.size());
  int r = n - 1;
  // Finds the first row, groups aside, that reaches below the target. With rows 60 high and a
  // target of 120, row 1 ends exactly there and is passed over, so row 2 is the start; 0.1 absorbs
  // rounding.
  for (int k = 0; k < n; ++k)
    if (FRows[size_t(k)].Kind != TRowKind::rkGroup &&
        qreal(FRows[size_t(k)].Top) + FRows[size_t(k)].Height > FScrollTarget + 0.1) {
      r = k;
      break;
    }
  // One wheel notch is 120 units: 240 moves two rows, while a small delta of 40 still moves one.
  const int schritte = std::max(1, std::abs(ADelta) / 120);
  for (int s = 0; s < schritte; ++s) {
    int k = r;
    do
      k += ADelta < 0 ? 1 : -1;
    while (k >= 0 && k < n && FRows[size_t(k)].Kind == TRowKind::rkGroup);
    // At either end of the list the last valid row is kept.
    if (k < 0 || k >= n)
      break;
    r = k;
  }
  qreal ziel = FRows[size_t(r)].Top;
  // When a group header stands directly above the row, the list stops at the header so that it
  // stays visible.
  if (r > 0 && FRows[size_t(r - 1)].Kind == TRowKind::rkGroup)
    ziel = FRows[size_t(r - 1)].Top;
  ziel = Clamp(ziel, 0, m);
  StopAnimation();
  FScrollTarget = ziel;
  if (std::abs(ziel - FScrollOffset) <= 1) {
    SetScrollOffset(ziel);
    return;
  }
  auto *anim = new QVariantAnimation(this);
  anim->setDuration(120);
  anim->setEasingCurve(QEasingCurve::OutQuad);
  anim->setStartValue(FScrollOffset);
  anim->setEndValue(ziel);
  connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &V) { SetScrollOffset(V.toReal()); });
  // The animation is remembered so that StopAnimation can end it early; when it runs out by
  // itself, it deletes itself.
  FAnimation = anim;
  anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---------------------------------------------------------------------------------------------
// Keys

void TKivERPMailListe::keyPressEvent(QKeyEvent *AEvent)
{
  // An empty list passes every key to the base class, which leaves them to the parent widget.
  if (FEintraege.empty()) {
    QWidget::keyPressEvent(AEvent);
    return;
  }
  const auto mods = AEvent->modifiers();
  const int key = AEvent->key();
  if (key == Qt::Key_A && (mods & Qt::ControlModifier)) {
    SelectAllRows();
    AEvent->accept();
    return;
  }
  if (key == Qt::Key_Delete) {
    if (!FSelectedIds.isEmpty() && OnRowDelete) {
      OnRowDelete(this, SelectedId());
      AEvent->accept();
      return;
    }
    QWidget::keyPressEvent(AEvent);
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (!SelectedId().isEmpty() && OnItemDblClick) {
      OnItemDblClick(this, SelectedId());
      AEvent->accept();
      return;
    }
    QWidget::keyPressEvent(AEvent);
    return;
  }
  if (key != Qt::Key_Down && key != Qt::Key_Up && key != Qt::Key_Home && key != Qt::Key_End) {
    QWidget::keyPressEvent(AEvent);
    return;
  }
  // The key counts as used even when no row is found, so pressing an arrow at the end of the list
  // does not reach the parent.
  AEvent->accept();
  EnsureRows();
  const int n = int(FRows.size());
  int ziel = -1;
  const int aktuell = RowOfMessage(FSelectedIndex);
  switch (key) {
  case Qt::Key_Down:
    // Without a current row, Down starts at the first row, whereas Up finds nothing. Both pass
    // over groups and the row for loading more.
    for (int r = aktuell < 0 ? 0 : aktuell + 1; r < n && ziel < 0; ++r)
      if (FRows[size_t(r)].Kind == TRowKind::rkMessage)
        ziel = r;
    break;
  case Qt::Key_Up:
    for (int r = aktuell - 1; r >= 0 && ziel < 0; --r)
      if (FRows[size_t(r)].Kind == TRowKind::rkMessage)
        ziel = r;
    break;
  case Qt::Key_Home:
    ziel = FirstMessageRow();
    break;
  default:
    ziel = LastMessageRow();
  }
  if (ziel < 0)
    return;
  const int i = FRows[size_t(ziel)].MessageIndex;
  if (mods & Qt::ShiftModifier)
    SelectRange(i);
  else
    SelectSingle(i);
}

// ---------------------------------------------------------------------------------------------
// Sort bar and menu

void TKivERPMailListe::SortBarClick(QPointF APos)
{
  if (FSortBarPfeilRect.contains(APos)) {
    ApplySort(FSortField, !FSortDescending);
    return;
  }
  if (FSortBarTextRect.contains(APos))
    ZeigeSortMenu();
}

void TKivERPMailListe::ZeigeSortMenu()
{
  if (!FSortMenu)
    FSortMenu = new QMenu(this);
  FSortMenu->clear();
  // clear() removes the menu's actions but not the action groups, which are children of the menu
  // too and would pile up with every opening.
  for (QActionGroup *g : FSortMenu->findChildren<QActionGroup *>(Qt::FindDirectChildrenOnly))
    delete g;
  auto *felder = new QActionGroup(FSortMenu);
  auto *richtung = new QActionGroup(FSortMenu);
  static const char *const kFelder[] = {"Datum", "Von", "Betreff", "Größe"};
  static const TMailSortField kWerte[] = {TMailSortField::msfDate, TMailSortField::msfFrom, TMailSortField::msfSubject,
                                          TMailSortField::msfSize};
  for (int k = 0; k < 4; ++k) {
    QAction *a = FSortMenu->addAction(ERPUebersetze(QString::fromUtf8(kFelder[k])));
    a->setCheckable(true);
    a->setChecked(kWerte[k] == FSortField);
    a->setActionGroup(felder);
    const TMailSortField f = kWerte[k];
    // Choosing the active field again changes nothing, unlike a press on its column header,
    // because the menu has its own entries for the direction.
    connect(a, &QAction::triggered, this, [this, f] {
      if (f != FSortField)
        ApplySort(f, f == TMailSortField::msfDate);
    });
  }
  FSortMenu->addSeparator();
  for (int k = 0; k < 2; ++k) {
    const bool absteigend = k == 1;
    QAction *a = FSortMenu->addAction(ERPUebersetze(absteigend ? QStringLiteral("Absteigend") : QStringLiteral("Aufsteigend")));
    a->setCheckable(true);
    a->setChecked(absteigend == FSortDescending);
    a->setActionGroup(richtung);
    connect(a, &QAction::triggered, this, [this, absteigend] { ApplySort(FSortField, absteigend); });
  }
  FSortMenu->popup(mapToGlobal(QPoint(int(FSortBarTextRect.left()), int(SortBarHeight()))));
}

// ---------------------------------------------------------------------------------------------
// Resize

void TKivERPMailListe::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  if (IsAdaptiveCompact() != FLastAdaptiveCompact) {
    // The anchor is captured before the rows are marked for rebuilding, while they still describe
    // the old layout.
    CaptureScrollAnchor();
    FRowsDirty = true;
    FLastAdaptiveCompact = IsAdaptiveCompact();
  }
  EnsureRows();
  // A new height changes the largest possible offset, so the old offset may now lie beyond it.
  // EnsureRows comes first because the limit depends on the rows.
  FScrollOffset = Clamp(FScrollOffset, 0, MaxScrollOffset());
  CheckLoadMore();
}

void InitializeKivERPMailListe()
{
  RegisterControlClass<TKivERPMailListe>(QStringLiteral("TKivERPMailListe"));
}
