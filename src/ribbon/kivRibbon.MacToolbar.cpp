/*
 * Shows the visible buttons of one ribbon page as a single row that it lays out, paints and
 * hit-tests itself, moving what does not fit into a popup menu. RefreshCommands rebuilds the entry
 * list and its rectangles; painting, mouse and keyboard then work on indexes into that list, where
 * -1 means no entry and -2 the overflow button. While the row is visible a timer polls the source:
 * it rebuilds the list, or, with the popup open, just copies states into the popup's buttons. When
 * a mirrored object is destroyed, the list is dropped until the next rebuild.
 */
#include "kivRibbon.MacToolbar.h"

#include "kivRibbon.Button.h"
#include "kivRibbon.Glyphs.h"
#include "kivRibbon.Group.h"
#include "kivRibbon.MacTheme.h"
#include "kivRibbon.Page.h"
#include "kivRibbon.PopupMenu.h"
#include "kivRibbon.WindowSupport.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace kivRibbon {

namespace {

// cMacGap follows each direct entry and cMacGroupGap comes on top where the group changes, so
// neighbours of different groups stand 3 + 9 = 12 apart. cMacOverflowWidth must equal the width of
// the overflow rectangle that RefreshCommands places, from width - 46 to width - 8.
constexpr float cMacRowHeight = 52;
constexpr float cMacInset = 7;
constexpr float cMacLeft = 8;
constexpr float cMacGap = 3;
constexpr float cMacGroupGap = 9;
constexpr float cMacOverflowWidth = 38;
constexpr float cMacPopupMinWidth = 240;

float MacToolbarTextWidth(const QString &AText, float ASize) { return MeasureRibbonTextWidth(AText, {}, ASize, 0, 0); }

// Starts from the font of the installed text measurer when there is one. The size is rounded to
// whole pixels and kept at 1 or more, because QFont does not accept a pixel size of 0.
QFont MacToolbarFont(float ASize)
{
  const TKivRibbonTextMeasurer *m = RibbonTextMeasurer();
  QFont f = m ? m->Font() : DefaultRibbonFont();
  f.setPixelSize(std::max(1, int(std::lround(ASize))));
  ApplyFontStyles(f, {});
  return f;
}

void MacToolbarFillRounded(QPainter &ACanvas, const QRectF &ARect, qreal ARadius, QRgb AColor)
{
  QPainterPath path;
  path.addRoundedRect(ARect, ARadius, ARadius);
  ACanvas.fillPath(path, QColor::fromRgba(AColor));
}

// Draws the keyboard focus ring. The pen is centred on the edge, so it reaches 0.75 beyond the
// rectangle, and the radius of 7 matches the filled backgrounds. Saving and restoring keeps the
// caller's pen and brush.
void MacToolbarOutline(QPainter &ACanvas, const QRectF &ARect, QRgb AColor)
{
  ACanvas.save();
  ACanvas.setPen(QPen(QColor::fromRgba(AColor), 1.5));
  ACanvas.setBrush(Qt::NoBrush);
  ACanvas.drawRoundedRect(ARect, 7, 7);
  ACanvas.restore();
}

} // namespace

// An entry without a button stands for its whole group. The result is null for a button entry, for
// an entry whose group is gone and for a group that does not implement the interface, so callers
// have to test it.
IKivRibbonCompactCommand *TKivRibbonMacCommandEntry::CompactCommand() const
{
  if (Command || !Group)
    return nullptr;
  return dynamic_cast<IKivRibbonCompactCommand *>(Group.data());
}

// Turns a caption of several lines into one line: "Paste|Special" becomes "Paste Special". The
// pair CR LF is replaced before the single characters, otherwise one line break would leave two
// spaces. Trimming removes characters below 33 at both ends, which covers the space and the
// control characters; spaces inside stay.
QString MacCommandText(const QString &ACaption)
{
  QString s = ACaption;
  s.replace(QLatin1Char('|'), QStringLiteral("\r\n"));
  s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  s.replace(QLatin1Char('\r'), QLatin1Char(' '));
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  qsizetype from = 0, to = s.size();
  while (from < to && s.at(from).unicode() < 33)
    ++from;
  while (to > from && s.at(to - 1).unicode() < 33)
    --to;
  return s.mid(from, to - from);
}

// ---------------------------------------------------------------------------------------------
// Construction

TKivRibbonMacToolbar::TKivRibbonMacToolbar(QWidget *AOwner) : QWidget(AOwner)
{
  setAttribute(Qt::WA_NoSystemBackground, false);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends move events only while a button is held, and the hot entry and its
  // tooltip would not follow the mouse.
  setMouseTracking(true);
  resize(width(), int(cMacRowHeight));
  setFont(MacToolbarFont(12));
  FOverflowPopup = new TKivRibbonPopupMenu(this);
  FOverflowPopup->resize(int(cMacPopupMinWidth), FOverflowPopup->height());
  FOverflowPopup->SetItemHeight(30);
  // The timer is only prepared here; event() starts and stops it with the visibility of the row.
  FRefreshTimer = new QTimer(this);
  FRefreshTimer->setInterval(100);
  connect(FRefreshTimer, &QTimer::timeout, this, [this] { RefreshTick(); });
}

TKivRibbonMacToolbar::~TKivRibbonMacToolbar()
{
  // Set first, so that ObservedGone and RefreshCommands return at once if anything below still
  // reaches them.
  FDestroying = true;
  FRefreshTimer->stop();
  disconnect(FSourcePageGone);
  FSourcePage = nullptr;
  ReleaseObserved();
  // Deleted here while the members still exist; left to the QWidget destructor, the popup would go
  // after they are gone. If it was already deleted, the pointer is null and this does nothing.
  delete FOverflowPopup.data();
}

bool TKivRibbonMacToolbar::RefreshTimerActive() const { return FRefreshTimer && FRefreshTimer->isActive(); }

QWidget *TKivRibbonMacToolbar::HostForm() const { return FormOfControl(this); }

// The page is watched, not owned. The popup is closed before the switch because its buttons stand
// for commands of the old page, and the old page's connection is cut so that its later destruction
// cannot clear the new one. Null is allowed and leaves an empty row.
void TKivRibbonMacToolbar::SetSourcePage(TKivRibbonPage *AValue)
{
  if (FSourcePage.data() == AValue)
    return;
  CloseOverflowMenu();
  disconnect(FSourcePageGone);
  FSourcePage = AValue;
  if (AValue)
    FSourcePageGone = connect(AValue, &QObject::destroyed, this, [this] {
      FSourcePage = nullptr;
      ObservedGone();
    });
  RefreshCommands();
}

// A theme changes colours but no sizes, so a repaint is enough and the entries keep their
// rectangles.
void TKivRibbonMacToolbar::SetTheme(TKivRibbonMacTheme AValue)
{
  if (FTheme == AValue)
    return;
  FTheme = AValue;
  update();
}

// The connection is stored so that ReleaseObserved can cut it. The list is rebuilt on the timer,
// and without that release the connections to the same button would pile up with each tick.
void TKivRibbonMacToolbar::Observe(QObject *AObject)
{
  FObserved.append(connect(AObject, &QObject::destroyed, this, [this] { ObservedGone(); }));
}

void TKivRibbonMacToolbar::ReleaseObserved()
{
  for (const QMetaObject::Connection &c : FObserved)
    disconnect(c);
  FObserved.clear();
}

// Runs from the destroyed signal, when the object is already partly taken down. It therefore just
// forgets the entries and does not walk the page again, which could meet the dying object among
// the children.
void TKivRibbonMacToolbar::ObservedGone()
{
  if (FDestroying)
    return;
  // The entries may point at what is going; the next tick builds them again.
  ReleaseObserved();
  CloseOverflowMenu();
  FEntries.clear();
  FOverflowRect = QRectF();
  update();
}

// ---------------------------------------------------------------------------------------------
// Entries

QString TKivRibbonMacToolbar::EntryCaption(const TKivRibbonMacCommandEntry &AEntry) const
{
  if (AEntry.Command)
    return MacCommandText(AEntry.Command->Caption());
  if (IKivRibbonCompactCommand *c = AEntry.CompactCommand())
    return MacCommandText(c->CompactCommandCaption());
  return QString();
}

// The added widths have to match what paintEvent lays out: 23 is the image of 18 plus a gap of 5,
// 11 the arrow, and 12 the badge's padding of 8 plus a gap of 4. A text of 40 with image and arrow
// gives 40 + 18 + 23 + 11 = 92; painting puts the text from 31 to 74, which leaves 43 for it.
// Results are whole numbers, so RefreshCommands can add and subtract them without rounding drift.
float TKivRibbonMacToolbar::MeasureEntry(const TKivRibbonMacCommandEntry &AEntry) const
{
  if (AEntry.Command.isNull() && AEntry.CompactCommand())
    return std::max(std::ceil(MacToolbarTextWidth(EntryCaption(AEntry), 12) + 32), 58.f);
  TKivRibbonButton *b = AEntry.Command.data();
  if (!b || !b->ShowCaption() || b->Caption().isEmpty())
    return 36;
  float w = MacToolbarTextWidth(MacCommandText(b->Caption()), 12) + 18;
  if (b->HasImage())
    w += 23;
  if (b->DropDownControl())
    w += 11;
  if (!b->Badge().isEmpty())
    w += std::ceil(MacToolbarTextWidth(b->Badge(), 8)) + 12;
  return std::max(std::ceil(w), 42.f);
}

int TKivRibbonMacToolbar::DirectCommandCount() const
{
  return int(std::count_if(FEntries.begin(), FEntries.end(), [](const auto &e) { return !e.Overflow; }));
}

int TKivRibbonMacToolbar::OverflowCommandCount() const
{
  return int(std::count_if(FEntries.begin(), FEntries.end(), [](const auto &e) { return e.Overflow; }));
}

// Rebuilds in three passes: collect entries in the child order of page and groups, mark entries as
// overflow until the rest fits, then give the direct ones their rectangles. Indexes held elsewhere
// are positions in this list, so they have to be checked against it after a rebuild.
void TKivRibbonMacToolbar::RefreshCommands()
{
  if (FDestroying)
    return;
  ReleaseObserved();
  FEntries.clear();
  FOverflowRect = QRectF();
  TKivRibbonPage *page = FSourcePage.data();
  if (!page) {
    update();
    return;
  }
  int g = 0;
  for (QObject *child : page->children()) {
    auto *group = dynamic_cast<TKivRibbonGroup *>(child);
    // A group that reports OverflowHidden is taken although it is not visible itself; its buttons
    // still have to pass the visibility test below.
    if (!group || group->Destroying() || !(RibbonControlVisible(group) || group->OverflowHidden()))
      continue;
    // Counts just the groups taken, from 1. The number identifies the group in the overflow pass
    // and breaks ties between equal priorities.
    ++g;
    bool added = false;
    for (QObject *gc : group->children()) {
      auto *button = dynamic_cast<TKivRibbonButton *>(gc);
      if (!button || !RibbonControlVisible(button))
        continue;
      TKivRibbonMacCommandEntry e;
      e.Command = button;
      e.Group = group;
      e.GroupOrder = g;
      e.Priority = group->EffectivePriority(g);
      FEntries.append(e);
      Observe(button);
      added = true;
    }
    // A group with at least one visible button is shown through its buttons. Its compact command
    // stands in when it has none, and a group with neither gets no entry.
    if (!added && dynamic_cast<IKivRibbonCompactCommand *>(group)) {
      TKivRibbonMacCommandEntry e;
      e.Group = group;
      e.GroupOrder = g;
      e.Priority = group->EffectivePriority(g);
      FEntries.append(e);
      Observe(group);
    }
  }

  // Every entry is measured once per refresh; the loops below only add up these widths. A group's
  // entries are contiguous, so distinct groups are counted as group changes.
  const float available = std::max(float(width()), 54.f);
  QVector<float> widths(FEntries.size());
  for (int i = 0; i < FEntries.size(); ++i)
    widths[i] = MeasureEntry(FEntries.at(i));
  // Sums the direct row as the placement pass will lay it out; the 16 are the margins of 8 at both
  // ends. Entries of 36 and 36 in one group and 42 in the next give 16 + 39 + 39 + 45 + 9 = 148.
  // They are placed at 8 to 44, 47 to 83 and 95 to 137, and 137 plus the gap of 3 and the margin
  // of 8 is 148 again.
  const auto directWidth = [&] {
    float w = 16;
    const TKivRibbonGroup *previous = nullptr;
    bool any = false;
    for (int i = 0; i < FEntries.size(); ++i) {
      const TKivRibbonMacCommandEntry &e = FEntries.at(i);
      if (e.Overflow)
        continue;
      w += widths.at(i) + cMacGap;
      if (any && e.Group.data() != previous)
        w += cMacGroupGap;
      previous = e.Group.data();
      any = true;
    }
    return w;
  };
  const auto directGroups = [&] {
    int n = 0;
    const TKivRibbonGroup *previous = nullptr;
    int previousOrder = 0;
    for (const TKivRibbonMacCommandEntry &e : FEntries)
      if (!e.Overflow && (n == 0 || e.Group.data() != previous || e.GroupOrder != previousOrder)) {
        ++n;
        previous = e.Group.data();
        previousOrder = e.GroupOrder;
      }
    return n;
  };
  bool overflow = false;
  float direct = directWidth();
  // Reads the current values of overflow and direct at each call. Once something has overflowed,
  // the button's 38 must fit too. An emptied row needs 16 + 38 = 54, the least value available can
  // have.
  const auto fits = [&] { return overflow ? direct + cMacOverflowWidth <= available : direct <= available; };
  // Whole groups leave first, the highest priority (then the later group) first ...
  while (!fits() && directGroups() > 1) {
    int chosen = -1;
    for (int i = 0; i < FEntries.size(); ++i) {
      const TKivRibbonMacCommandEntry &e = FEntries.at(i);
      if (e.Overflow)
        continue;
      // Any entry of the winning group will do, since the whole group is marked below. With
      // priorities 1, 3 and 3 for groups 1, 2 and 3, group 3 leaves first, then group 2; the last
      // remaining group is left to the next loop.
      if (chosen < 0 || e.Priority > FEntries.at(chosen).Priority ||
          (e.Priority == FEntries.at(chosen).Priority && e.GroupOrder > FEntries.at(chosen).GroupOrder))
        chosen = i;
    }
    if (chosen < 0)
      break;
    const int order = FEntries.at(chosen).GroupOrder;
    for (TKivRibbonMacCommandEntry &e : FEntries)
      if (e.GroupOrder == order)
        e.Overflow = true;
    // From here on the overflow button takes its share of the width, so the first group to leave
    // may not be enough even if it covered the original excess.
    overflow = true;
    direct = directWidth();
  }
  // ... then single commands from the end; a row of nothing but the overflow button always fits.
  int last = int(FEntries.size()) - 1;
  // Five entries of 42 in one group need 16 + 5 * 45 = 241. At a width of 220, dropping one gives
  // 196 + 38 = 234, still too wide; dropping a second gives 151 + 38 = 189, so three stay in the
  // row.
  while (!fits()) {
    while (last >= 0 && FEntries.at(last).Overflow)
      --last;
    if (last < 0)
      break;
    int before = last - 1;
    while (before >= 0 && FEntries.at(before).Overflow)
      --before;
    FEntries[last].Overflow = true;
    overflow = true;
    direct -= widths.at(last) + cMacGap;
    if (before >= 0 && FEntries.at(before).Group.data() != FEntries.at(last).Group.data())
      direct -= cMacGroupGap;
    last = before;
  }

  float x = cMacLeft;
  const TKivRibbonGroup *previous = nullptr;
  bool placed = false;
  const float h = float(height());
  for (TKivRibbonMacCommandEntry &e : FEntries) {
    if (e.Overflow) {
      // An overflowed entry gets an empty rectangle, so no stale position from an earlier layout
      // can be used.
      e.CommandRect = QRectF();
      continue;
    }
    if (placed && e.Group.data() != previous)
      x += cMacGroupGap;
    e.CommandRect = QRectF(QPointF(x, cMacInset), QPointF(x + MeasureEntry(e), h - cMacInset));
    x = float(e.CommandRect.right()) + cMacGap;
    previous = e.Group.data();
    placed = true;
  }
  if (HasOverflow()) {
    const float w = float(width());
    // Sits at the right edge with a margin of 8. In a row narrower than 54 the left side stops at
    // 8 and the button shrinks, down to no width at 16.
    FOverflowRect = QRectF(QPointF(std::max(w - 46, 8.f), cMacInset), QPointF(std::max(w - 8, 8.f), h - cMacInset));
  }
  update();
}

// While the popup is open the entries are not rebuilt, so the row and the menu made from it stay
// in step; changes of the page's structure appear after it closes. The repaint picks up checked
// and enabled states, which paintEvent reads from the buttons.
void TKivRibbonMacToolbar::RefreshTick()
{
  if (FOverflowPopup && FOverflowPopup->isVisible())
    SyncOverflowMenu();
  else
    RefreshCommands();
  update();
}

// Returns -2 for the overflow button, the entry's index for a direct entry and -1 for the
// background, which the mouse handlers treat as a title bar.
int TKivRibbonMacToolbar::EntryIndexAt(const QPointF &APoint) const
{
  if (HasOverflow() && FOverflowRect.contains(APoint))
    return -2;
  for (int i = 0; i < FEntries.size(); ++i)
    if (!FEntries.at(i).Overflow && FEntries.at(i).CommandRect.contains(APoint))
      return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Painting

void TKivRibbonMacToolbar::paintEvent(QPaintEvent *)
{
  QPainter canvas(this);
  canvas.setRenderHint(QPainter::Antialiasing, true);
  const TKivRibbonMacPalette p = MacPalette(FTheme);
  const qreal w = width(), h = height();
  canvas.fillRect(rect(), QColor::fromRgba(p.Background));
  canvas.setPen(QPen(QColor::fromRgba(p.Border), 1));
  canvas.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
  canvas.setFont(MacToolbarFont(12));

  const TKivRibbonGroup *previous = nullptr;
  bool placed = false;
  for (int i = 0; i < FEntries.size(); ++i) {
    const TKivRibbonMacCommandEntry &e = FEntries.at(i);
    if (e.Overflow)
      continue;
    const QRectF r = e.CommandRect;
    // The separator stands in the middle of the group gap of 9, hence 4.5 left of the first entry
    // of the new group.
    if (placed && e.Group.data() != previous) {
      canvas.setPen(QPen(QColor::fromRgba(p.Border), 1));
      canvas.drawLine(QPointF(r.left() - 4.5, 11), QPointF(r.left() - 4.5, h - 11));
    }
    previous = e.Group.data();
    placed = true;

    TKivRibbonButton *b = e.Command.data();
    const bool checked = b && b->Checked();
    // An entry without a button has no state to ask for, so it is painted enabled, with caption
    // and arrow.
    const bool enabled = b ? b->isEnabled() : true;
    const bool arrow = b ? b->DropDownControl() != nullptr : true;
    const bool showCaption = b ? b->ShowCaption() : true;
    // Pressed wins over checked, and checked over hot, so a checked button shows no hover colour.
    // The index values -1 and -2 match no entry here.
    if (i == FMouseDownIndex)
      MacToolbarFillRounded(canvas, r, 7, p.Pressed);
    else if (checked)
      MacToolbarFillRounded(canvas, r, 7, p.Checked);
    else if (i == FHotIndex)
      MacToolbarFillRounded(canvas, r, 7, p.Hot);
    const QRgb text = enabled ? p.Text : p.DisabledText;

    qreal textLeft = r.left() + 8;
    if (b) {
      // The bitmap is requested at 18 and drawn into a square of 18. A null image leaves the text
      // at the left inset.
      const QImage bmp = b->CommandBitmap(18, text, p.Accent);
      if (!bmp.isNull()) {
        const QRectF g(QPointF(r.left() + 8, r.top() + 9), QPointF(r.left() + 26, r.top() + 27));
        canvas.save();
        canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
        canvas.setOpacity(enabled ? 1.0 : 0.48);
        canvas.drawImage(g, bmp);
        canvas.restore();
        textLeft = g.right() + 5;
      }
    }
    QRectF tr(QPointF(textLeft, r.top()), QPointF(r.right() - 7 - (arrow ? 11 : 0), r.bottom()));
    if (showCaption) {
      const QString badge = b ? b->Badge() : QString();
      if (!badge.isEmpty()) {
        // The badge takes its place from the right end of the caption area, which is then cut 4
        // before the pill so that the two texts cannot overlap.
        const qreal pw = std::ceil(MacToolbarTextWidth(badge, 8)) + 8;
        const QRectF pill(QPointF(tr.right() - pw, r.center().y() - 6.5), QSizeF(pw, 13));
        MacToolbarFillRounded(canvas, pill, 6.5, p.Accent);
        canvas.save();
        canvas.setFont(MacToolbarFont(8));
        canvas.setPen(QColor::fromRgba(0xFFFFFFFF));
        DrawRibbonText(&canvas, pill, badge, false, 1, {}, TKivTextAlign::Center, TKivTextAlign::Center);
        canvas.restore();
        tr.setRight(pill.left() - 4);
      }
      canvas.setPen(QColor::fromRgba(text));
      DrawRibbonText(&canvas, tr, EntryCaption(e), false, 1, {}, TKivTextAlign::Leading, TKivTextAlign::Center);
    }
    if (arrow)
      FillArrow(this, &canvas, QPointF(r.right() - 9, r.center().y() + 1), 6, 4, 1, text, 1);
    if (i == FKeyboardIndex)
      MacToolbarOutline(canvas, r, p.Accent);
  }

  if (HasOverflow()) {
    const QRectF o = FOverflowRect;
    if (FMouseDownIndex == -2)
      MacToolbarFillRounded(canvas, o, 7, p.Pressed);
    else if (FHotIndex == -2)
      MacToolbarFillRounded(canvas, o, 7, p.Hot);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(QColor::fromRgba(p.Text));
    for (int k = -1; k <= 1; ++k)
      canvas.drawEllipse(QPointF(o.center().x() + k * 6.5, o.center().y()), 1.5, 1.5);
    if (FKeyboardIndex == -2)
      MacToolbarOutline(canvas, o, p.Accent);
  }
}

void TKivRibbonMacToolbar::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  // What fits depends on the width, so the split between row and popup is made anew at once
  // instead of at the next tick.
  RefreshCommands();
}

bool TKivRibbonMacToolbar::event(QEvent *AEvent)
{
  // The timer runs exactly while the row is visible (its own visibility, shown form or not).
  if (AEvent->type() == QEvent::ShowToParent) {
    FRefreshTimer->start();
    // Fills the row immediately; the first tick comes only after the interval of 100 ms.
    RefreshCommands();
  } else if (AEvent->type() == QEvent::HideToParent) {
    FRefreshTimer->stop();
    CloseOverflowMenu();
  }
  return QWidget::event(AEvent);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TKivRibbonMacToolbar::PressAt(const QPointF &APoint)
{
  setFocus(Qt::MouseFocusReason);
  FKeyboardIndex = -1;
  FMouseDownIndex = EntryIndexAt(APoint);
  if (FMouseDownIndex == -1) {
    // The background is the title bar: the window manager moves the form.
    if (QWidget *form = HostForm()) {
      // A grab still held inside the application would keep the mouse events here while the window
      // manager is to move the form.
      if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
      StartNativeFormMove(form);
    }
    return;
  }
  if (FMouseDownIndex >= 0) {
    TKivRibbonButton *b = FEntries.at(FMouseDownIndex).Command.data();
    // Forgetting a disabled button keeps it from looking pressed, and the release then finds no
    // matching index and runs nothing.
    if (b && !b->isEnabled())
      FMouseDownIndex = -1;
  }
  update();
}

void TKivRibbonMacToolbar::mousePressEvent(QMouseEvent *AEvent)
{
  FBackgroundMouseDownPoint = AEvent->position();
  QWidget::mousePressEvent(AEvent);
  // Normally the release after a double click clears this flag. If that release did not arrive,
  // the next press clears it and is otherwise ignored.
  if (FBackgroundDoubleClickHandled) {
    FBackgroundDoubleClickHandled = false;
    return;
  }
  if (AEvent->button() != Qt::LeftButton)
    return;
  // The row handles its presses itself; passed on, the ribbon would take them as caption presses.
  AEvent->accept();
  PressAt(AEvent->position());
}

void TKivRibbonMacToolbar::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  FBackgroundMouseDownPoint = AEvent->position();
  if (AEvent->button() != Qt::LeftButton) {
    QWidget::mouseDoubleClickEvent(AEvent);
    return;
  }
  AEvent->accept();
  QWidget *form = HostForm();
  if (EntryIndexAt(FBackgroundMouseDownPoint) == -1 && form) {
    // Qt still sends a release after the double click; the flag makes mouseReleaseEvent ignore it.
    FBackgroundDoubleClickHandled = true;
    FMouseDownIndex = -1;
    ToggleRibbonWindowMaximize(form);
    update();
    return;
  }
  // On a command the second click presses it again.
  PressAt(AEvent->position());
}

void TKivRibbonMacToolbar::mouseMoveEvent(QMouseEvent *AEvent)
{
  QWidget::mouseMoveEvent(AEvent);
  const int index = EntryIndexAt(AEvent->position());
  // Tooltip and repaint are needed only when the mouse crosses into another entry, not on each
  // move.
  if (index == FHotIndex)
    return;
  FHotIndex = index;
  QString hint;
  if (index == -2)
    hint = QStringLiteral("More commands");
  else if (index >= 0) {
    const TKivRibbonMacCommandEntry &e = FEntries.at(index);
    hint = e.Command && !e.Command->Hint().isEmpty() ? e.Command->Hint() : EntryCaption(e);
  }
  setToolTip(hint);
  update();
}

void TKivRibbonMacToolbar::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  if (FHotIndex == -1)
    return;
  FHotIndex = -1;
  setToolTip(QString());
  update();
}

// Common end of mouse and keyboard activation. The index is checked because the list may have been
// rebuilt or emptied since it was taken.
void TKivRibbonMacToolbar::RunEntry(int AIndex, bool AShowDropDown)
{
  if (AIndex == -2) {
    ToggleOverflowMenu();
    return;
  }
  if (AIndex < 0 || AIndex >= FEntries.size())
    return;
  // A copy, not a reference: the command can run code that rebuilds FEntries, and the rectangle
  // must outlive that.
  const TKivRibbonMacCommandEntry e = FEntries.at(AIndex);
  if (TKivRibbonButton *b = e.Command.data())
    b->ExecuteCommandAt(this, e.CommandRect, AShowDropDown);
  else if (IKivRibbonCompactCommand *c = e.CompactCommand())
    c->ExecuteCompactCommand(this);
}

void TKivRibbonMacToolbar::mouseReleaseEvent(QMouseEvent *AEvent)
{
  QWidget::mouseReleaseEvent(AEvent);
  if (FBackgroundDoubleClickHandled) {
    FBackgroundDoubleClickHandled = false;
    return;
  }
  if (AEvent->button() != Qt::LeftButton)
    return;
  const int index = EntryIndexAt(AEvent->position());
  const int down = FMouseDownIndex;
  FMouseDownIndex = -1;
  // The command may delete this toolbar, so no member may be touched after RunEntry unless this
  // guarded pointer is still set.
  QPointer<TKivRibbonMacToolbar> self = this;
  // A click counts when press and release hit the same target, so sliding off an entry cancels it.
  // The overflow button matches as -2; the background is excluded.
  if (index == down && index != -1) {
    bool dropDown = false;
    if (index >= 0) {
      const TKivRibbonMacCommandEntry &e = FEntries.at(index);
      // A button with a drop-down opens it from anywhere unless it is a split button, where just
      // the last 15 pixels do: with a right edge of 140, a click at 125 or beyond opens it and one
      // at 124 runs the command.
      if (TKivRibbonButton *b = e.Command.data())
        dropDown = b->DropDownControl() &&
                   (!b->SplitButton() || AEvent->position().x() >= e.CommandRect.right() - 15);
    }
    RunEntry(index, dropDown);
  }
  if (self)
    update();
}

// ---------------------------------------------------------------------------------------------
// Keyboard

void TKivRibbonMacToolbar::StepKeyboard(int ADelta)
{
  const int n = int(FEntries.size());
  const bool overflow = HasOverflow();
  if (n == 0 && !overflow)
    return;
  const int start = FKeyboardIndex;
  int i = start;
  for (int guard = 0; guard < n + 4; ++guard) {
    i += ADelta;
    if (i < -2)
      i = n - 1;
    else if (i >= n)
      i = overflow ? -2 : 0;
    if (i == start)
      break;
    if (i == -2) {
      if (overflow)
        break;
      continue;
    }
    if (i < 0 || i >= n || FEntries.at(i).Overflow)
      continue;
    break;
  }
  FKeyboardIndex = i;
}

void TKivRibbonMacToolbar::keyPressEvent(QKeyEvent *AEvent)
{
  switch (AEvent->key()) {
  case Qt::Key_Left:
  case Qt::Key_Right:
    // With nothing to select, the key goes on to QWidget and can be handled by a parent.
    if (FEntries.isEmpty() && !HasOverflow())
      break;
    StepKeyboard(AEvent->key() == Qt::Key_Left ? -1 : 1);
    AEvent->accept();
    update();
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space: {
    AEvent->accept();
    QPointer<TKivRibbonMacToolbar> self = this;
    const int index = FKeyboardIndex;
    bool dropDown = false;
    if (index >= 0 && index < FEntries.size())
      if (TKivRibbonButton *b = FEntries.at(index).Command.data())
        dropDown = b->DropDownControl() && !b->SplitButton();
    // The keyboard index survives rebuilds, so the entry at that position may have vanished or
    // moved to the overflow since.
    if (index == -2 || (index >= 0 && index < FEntries.size() && !FEntries.at(index).Overflow))
      RunEntry(index, dropDown);
    if (self)
      update();
    return;
  }
  case Qt::Key_Escape:
    CloseOverflowMenu();
    AEvent->accept();
    return;
  default:
    break;
  }
  QWidget::keyPressEvent(AEvent);
}

// ---------------------------------------------------------------------------------------------
// Overflow menu

void TKivRibbonMacToolbar::CloseOverflowMenu()
{
  if (FOverflowPopup && FOverflowPopup->isVisible())
    FOverflowPopup->CloseMenu(true);
}

// A null caption asks for the button's own preferred width; a caption that is merely empty is
// measured as text. Callers with a compact caption therefore must not pass null.
float TKivRibbonMacToolbar::OverflowItemWidth(TKivRibbonButton *APopupButton, const QString &ACompactCaption) const
{
  if (APopupButton && ACompactCaption.isNull())
    return APopupButton->PreferredWidth() + 12;
  return MacToolbarTextWidth(ACompactCaption, 12) + 44;
}

void TKivRibbonMacToolbar::ToggleOverflowMenu()
{
  TKivRibbonPopupMenu *popup = FOverflowPopup.data();
  if (!popup || !HasOverflow())
    return;
  if (popup->isVisible()) {
    popup->CloseMenu(false);
    return;
  }
  // The old buttons leave the menu at once and are freed by the event loop: one of them may be
  // the sender of what is running now.
  const QObjectList old = popup->children();
  // Works on a copy of the child list, because setParent(nullptr) removes the widget from the
  // popup's own list during the loop.
  for (int i = int(old.size()) - 1; i >= 0; --i)
    if (auto *w = qobject_cast<QWidget *>(old.at(i))) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
  // The keys are the buttons just discarded, so both maps are emptied before new ones are entered.
  FPopupCommands.clear();
  FPopupCompactCommands.clear();
  float w = cMacPopupMinWidth;
  for (const TKivRibbonMacCommandEntry &e : FEntries) {
    if (!e.Overflow)
      continue;
    auto *pb = new TKivRibbonButton(popup);
    if (TKivRibbonButton *source = e.Command.data()) {
      pb->SetCaption(MacCommandText(source->Caption()));
      pb->SetChecked(source->Checked());
      pb->setEnabled(source->isEnabled());
      pb->SetGlyph(source->Glyph());
      pb->SetGlyphColor(source->GlyphColor());
      pb->SetGlyphAccentColor(source->GlyphAccentColor());
      pb->SetHint(source->Hint());
      pb->SetImageIndex(source->ImageIndex());
      pb->SetImages(source->Images());
      pb->SetLargeImageIndex(source->LargeImageIndex());
      pb->SetLargeImages(source->LargeImages());
      pb->SetShowCaption(true);
      FPopupCommands.insert(pb, source);
      // The popup button takes over the drop-down and its split setting and opens it itself.
      // Without a drop-down, a click is passed to the source button, through a guarded pointer
      // because the source can be destroyed before the click.
      if (source->DropDownControl()) {
        pb->SetDropDownControl(source->DropDownControl());
        pb->SetDropDownWidth(source->DropDownWidth());
        pb->SetSplitButton(source->SplitButton());
      } else {
        QPointer<TKivRibbonButton> target = source;
        pb->OnClick = [target](QObject *) {
          if (target)
            target->ExecuteCommand(false);
        };
      }
      w = std::max(w, OverflowItemWidth(pb, QString()));
    } else {
      const QString caption = EntryCaption(e);
      pb->SetCaption(caption);
      FPopupCompactCommands.insert(pb, e.Group);
      QPointer<TKivRibbonGroup> group = e.Group;
      QPointer<TKivRibbonButton> self = pb;
      pb->OnClick = [group, self](QObject *) {
        if (auto *c = group ? dynamic_cast<IKivRibbonCompactCommand *>(group.data()) : nullptr)
          c->ExecuteCompactCommand(self.data());
      };
      // A null caption is replaced by an empty one, or OverflowItemWidth would take its other
      // branch.
      w = std::max(w, OverflowItemWidth(pb, caption.isNull() ? QStringLiteral("") : caption));
    }
  }
  popup->resize(int(std::ceil(w)), popup->height());
  popup->UpdateLayout();
  // Aligns the popup's right edge with the overflow button, 2 below the row and no further left
  // than 4. In a row 500 wide the button ends at 492, so a popup of 240 starts at 252.
  const QPointF local(std::max<qreal>(FOverflowRect.right() - popup->width(), 4), height() + 2);
  const QPointF onForm = isWindow() ? local : mapTo(window(), local);
  popup->OpenFromControl(this, float(onForm.x()), float(onForm.y()));
}

// Runs on each tick while the popup is open. It copies caption, checked, enabled and hint; glyphs,
// images, drop-downs and the set of commands stay as they were when the menu was opened.
void TKivRibbonMacToolbar::SyncOverflowMenu()
{
  TKivRibbonPopupMenu *popup = FOverflowPopup.data();
  if (!popup)
    return;
  float w = cMacPopupMinWidth;
  for (auto it = FPopupCommands.cbegin(); it != FPopupCommands.cend(); ++it) {
    TKivRibbonButton *pb = it.key();
    if (TKivRibbonButton *source = it.value().data()) {
      pb->SetCaption(MacCommandText(source->Caption()));
      pb->SetChecked(source->Checked());
      pb->setEnabled(source->isEnabled());
      pb->SetHint(source->Hint());
    }
    // Counted even when the source is gone: the button is still in the menu with its last state
    // and needs its width.
    w = std::max(w, OverflowItemWidth(pb, QString()));
  }
  for (auto it = FPopupCompactCommands.cbegin(); it != FPopupCompactCommands.cend(); ++it) {
    TKivRibbonButton *pb = it.key();
    QString caption = pb->Caption();
    if (auto *c = it.value() ? dynamic_cast<IKivRibbonCompactCommand *>(it.value().data()) : nullptr)
      caption = MacCommandText(c->CompactCommandCaption());
    pb->SetCaption(caption);
    w = std::max(w, OverflowItemWidth(pb, caption.isNull() ? QStringLiteral("") : caption));
  }
  // The popup's width is a whole number, so a difference above 0.5 means a real change. The test
  // spares a resize and a new layout on ticks where nothing changed, and it lets the menu shrink
  // as well as grow.
  if (std::fabs(std::ceil(w) - popup->width()) > 0.5) {
    popup->resize(int(std::ceil(w)), popup->height());
    popup->UpdateLayout();
  }
}

} // namespace kivRibbon
