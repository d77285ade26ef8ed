/*
 * Runs a mail list: a header with draggable columns over a QListWidget. The constructor builds the
 * child boxes, finds them by name and sends their events through one event filter, which sorts out
 * caption clicks, column drags and resizes. FColumnLayout is the shared state from which both the
 * header and the message rows get their widths. Rows are told apart by a text tag in their item
 * data, and their widgets are attached by a timer once they come into view. The search, filter and
 * sort controls are reached through Qt properties, without knowing their classes.
 */
#include "mail/uMailList.h"

#include <QMetaProperty>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "mail/uMailFilter.h"
#include "mail/uMailGroupHeaderLayout.h"
#include "mail/uMailMessageRowLayout.h"
#include "mail/uMailTheme.h"
#include "mail/uMailTree.h"
#include "platform/gui/ClassRegistry.h"

namespace {

// A tag is a prefix plus the group key: group "today" gives "__GROUP__:today" for its header and
// "__MAIL__:today" for its messages. The load-more tag carries no key.
const QString kMailTagGroup = QStringLiteral("__GROUP__:");
const QString kMailTagMessage = QStringLiteral("__MAIL__:");
const QString kMailTagLoadMore = QStringLiteral("__LOAD_MORE__");

// The x and width set here are placeholders that LayoutHeader replaces; y and height stay as
// given.
TMailText *MailHeaderCaption(TMailBox *AParent, const QString &AName, const QString &AText, bool ARight)
{
  auto *l = new TMailText(AParent, AName);
  l->setGeometry(0, 6, 60, 16);
  l->SetColor(0xFF505050);
  l->SetStyleLookup(QStringLiteral("kivmaillistheaderlabel"));
  l->SetText(AText);
  if (ARight)
    l->SetHorzAlign(TMailTextAlign::Trailing);
  return l;
}

TMailBox *MailHeaderRect(TMailBox *AParent, const QString &AName, QRect AGeometry, QRgb AFill)
{
  auto *r = new TMailBox(AParent, AName);
  r->setGeometry(AGeometry);
  r->SetFill(AFill);
  return r;
}

// The property's value when the object has it and it holds a value of the wanted kind.
QVariant MailCoupledProperty(const QObject *AObject, const char *AName)
{
  // A null object and a missing property both give an invalid QVariant, which the Current...
  // readers turn into their defaults.
  return AObject ? AObject->property(AName) : QVariant();
}

// Accepts integer kinds and enumerations alone, because QVariant would also convert a bool or a
// string such as "1" to a number.
bool MailIsOrdinal(const QVariant &AValue)
{
  if (!AValue.isValid())
    return false;
  const QMetaType t = AValue.metaType();
  switch (t.id()) {
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::Long:
  case QMetaType::ULong:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Char:
  case QMetaType::UChar:
  case QMetaType::SChar:
    return true;
  default:
    return t.flags().testFlag(QMetaType::IsEnumeration);
  }
}

template <class E>
E MailOrdinalOr(const QVariant &AValue, int ACount, E ADefault)
{
  if (!MailIsOrdinal(AValue))
    return ADefault;
  bool ok = false;
  const qlonglong v = AValue.toLongLong(&ok);
  // The range is checked on the 64-bit value before the cast; 4294967296 would otherwise narrow to
  // 0 and pass. With a count of 2, the values 0 and 1 are taken, while -1 and 2 give the default.
  return ok && v >= 0 && v < ACount ? E(int(v)) : ADefault;
}

} // namespace

TMailList::TMailList(QWidget *AOwner) : TMailBox(AOwner)
{
  resize(640, 480);
  BuildChildren();
  MailDesignRequireResource(true, QStringLiteral("MailList"));
  // The lookups need the names that BuildChildren gave, so they must run after it and before the
  // names are prefixed.
  FContentHost = MailDesignFind<TMailBox>(this, QStringLiteral("MailListContentHost"));
  FHeader = MailDesignFind<TMailBox>(this, QStringLiteral("MailListHeader"));
  FHeaderTopBorder = MailDesignFind<TMailBox>(this, QStringLiteral("MailListHeaderTopBorder"));
  FHeaderBottomBorder = MailDesignFind<TMailBox>(this, QStringLiteral("MailListHeaderBottomBorder"));
  FHeaderAttachIcon = MailDesignFind<TMailPath>(this, QStringLiteral("MailListHeaderAttachIcon"));
  FHeaderFrom = MailDesignFind<TMailText>(this, QStringLiteral("MailListHeaderFrom"));
  FHeaderSubject = MailDesignFind<TMailText>(this, QStringLiteral("MailListHeaderSubject"));
  FHeaderReceived = MailDesignFind<TMailText>(this, QStringLiteral("MailListHeaderReceived"));
  FHeaderSize = MailDesignFind<TMailText>(this, QStringLiteral("MailListHeaderSize"));
  FList = MailDesignFind<QListWidget>(this, QStringLiteral("MailListBox"));
  FHeaderScrollReserve = MailDesignFind<TMailBox>(this, QStringLiteral("MailListHeaderScrollReserve"));
  FSepScrollReserve = MailDesignFind<TMailBox>(this, QStringLiteral("MailListSepScrollReserve"));
  FSepAttachSubject = MailDesignFind<TMailBox>(this, QStringLiteral("MailListSepAttachSubject"));
  FSepFrom = MailDesignFind<TMailBox>(this, QStringLiteral("MailListSepFrom"));
  FSepReceived = MailDesignFind<TMailBox>(this, QStringLiteral("MailListSepReceived"));
  FSepSize = MailDesignFind<TMailBox>(this, QStringLiteral("MailListSepSize"));
  FSplitFrom = MailDesignFind<TMailBox>(this, QStringLiteral("MailListSplitFrom"));
  FSplitReceived = MailDesignFind<TMailBox>(this, QStringLiteral("MailListSplitReceived"));
  FSplitSize = MailDesignFind<TMailBox>(this, QStringLiteral("MailListSplitSize"));
  // Methods such as AddLoadMoreItem and UpdateSortHeader use these pointers without a test, so a
  // missing child has to show up here.
  MailDesignRequire(FContentHost && FHeader && FHeaderTopBorder && FHeaderBottomBorder && FHeaderAttachIcon &&
                        FHeaderFrom && FHeaderSubject && FHeaderReceived && FHeaderSize && FList &&
                        FHeaderScrollReserve && FSepScrollReserve && FSepAttachSubject && FSepFrom && FSepReceived &&
                        FSepSize && FSplitFrom && FSplitReceived && FSplitSize,
                    QStringLiteral("MailList controls not loaded correctly."));
  MailDesignPrefixComponentNames(this, QStringLiteral("maillist"));

  FColumnLayout = MailDefaultColumnLayout();
  // The layout is set and published before LayoutHeader places the captions from it.
  MailSetCurrentColumnLayout(FColumnLayout);
  FDragColumn = THeaderDragColumn::hdcNone;
  FLastDragApplyTick = 0;

  FHeader->installEventFilter(this);
  for (TMailText *caption : {FHeaderFrom, FHeaderSubject, FHeaderReceived, FHeaderSize}) {
    caption->SetHitTest(true);
    caption->setCursor(Qt::PointingHandCursor);
    caption->installEventFilter(this);
  }
  // Both the one-pixel line and the wider area around it start a drag. The lines beside the
  // attachment column and the scroll reserve are left out, as DragColumnOf has no column for them.
  for (TMailBox *grab : {FSepFrom, FSepReceived, FSepSize, FSplitFrom, FSplitReceived, FSplitSize}) {
    grab->SetHitTest(true);
    grab->setCursor(Qt::SplitHCursor);
    grab->installEventFilter(this);
  }
  // A single shot with interval 0 runs when control returns to the event loop, and starting it
  // again while it waits only restarts it. Adding a thousand rows in one go therefore costs one
  // AttachVisibleRows call.
  FAttachTimer.setSingleShot(true);
  FAttachTimer.setInterval(0);
  connect(&FAttachTimer, &QTimer::timeout, this, [this] { AttachVisibleRows(); });
  // Scrolling brings rows into view that may have no widget yet.
  connect(FList->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FAttachTimer.start(); });
  FList->viewport()->installEventFilter(this);
  LayoutHeader();
  ColorHeader();
}

void TMailList::BuildChildren()
{
  // The children as the design lays them out.
  auto *content = new TMailBox(this, QStringLiteral("MailListContentHost"), TMailAlign::Client);
  auto *header = new TMailBox(content, QStringLiteral("MailListHeader"), TMailAlign::Top);
  header->SetBoxHeight(26);
  auto *top = new TMailBox(header, QStringLiteral("MailListHeaderTopBorder"), TMailAlign::Top);
  top->SetBoxHeight(1);
  top->SetFill(0x00FFFFFF);
  auto *bottom = new TMailBox(header, QStringLiteral("MailListHeaderBottomBorder"), TMailAlign::Bottom);
  bottom->SetBoxHeight(1);
  bottom->SetFill(0xFFD9D9D9);
  auto *icon = new TMailPath(header, QStringLiteral("MailListHeaderAttachIcon"));
  icon->setGeometry(0, 6, 12, 12);
  icon->SetStroke(0xFF707070, 1.2);
  icon->SetPathData(QString::fromLatin1(kMailAttachmentGlyph));
  MailHeaderCaption(header, QStringLiteral("MailListHeaderFrom"), QStringLiteral("Von"), false);
  MailHeaderCaption(header, QStringLiteral("MailListHeaderSubject"), QStringLiteral("Betreff"), false);
  MailHeaderCaption(header, QStringLiteral("MailListHeaderReceived"), QStringLiteral("Erhalten"), true);
  MailHeaderCaption(header, QStringLiteral("MailListHeaderSize"), QStringLiteral("Größe"), true);
  auto *reserve = new TMailBox(header, QStringLiteral("MailListHeaderScrollReserve"), TMailAlign::Right);
  reserve->SetBoxWidth(18);
  reserve->SetFill(0x00FFFFFF);
  for (const char *name : {"MailListSepScrollReserve", "MailListSepAttachSubject", "MailListSepFrom",
                           "MailListSepReceived", "MailListSepSize"})
    MailHeaderRect(header, QString::fromLatin1(name), QRect(0, 3, 1, 20), 0xFFD9D9D9);
  // Fully transparent; LayoutHeader reads their width of 9 to centre them on the separators.
  for (const char *name : {"MailListSplitFrom", "MailListSplitReceived", "MailListSplitSize"})
    MailHeaderRect(header, QString::fromLatin1(name), QRect(0, 2, 9, 22), 0x00FFFFFF);
  // The QListWidget is no TMailBox and so takes no alignment of its own. This host box is aligned
  // in its place, and eventFilter copies the host's size to the list.
  auto *listHost = new TMailBox(content, QString(), TMailAlign::Client);
  auto *list = new QListWidget(listHost);
  list->setObjectName(QStringLiteral("MailListBox"));
  list->setFrameShape(QFrame::NoFrame);
  list->setAttribute(Qt::WA_MacShowFocusRect, false);
  // Rows differ in height, so scrolling goes by pixels and the view must not assume one size for
  // all items.
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setUniformItemSizes(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  listHost->installEventFilter(this);
  // FList is still null at this point, so eventFilter would pass over a resize of the host; the
  // list gets its first size directly.
  list->setGeometry(listHost->rect());
  // The outer box goes first, because the content box shares out the size it receives here.
  Realign();
  content->Realign();
}

// Returning true swallows an event. Resize and show events return false, so the watched widget
// still handles them itself.
bool TMailList::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  const QEvent::Type t = AEvent->type();
  if (FList && AWatched == FList->parent() && t == QEvent::Resize) {
    FList->setGeometry(static_cast<QWidget *>(AWatched)->rect());
    return false;
  }
  if (FList && AWatched == FList->viewport() && (t == QEvent::Resize || t == QEvent::Show)) {
    FAttachTimer.start();
    return false;
  }
  if (AWatched == FHeader && t == QEvent::Resize) {
    LayoutHeader();
    return false;
  }
  if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
    return TMailBox::eventFilter(AWatched, AEvent);
  auto *me = static_cast<QMouseEvent *>(AEvent);
  auto *widget = qobject_cast<QWidget *>(AWatched);
  if (!widget || !FHeader)
    return false;
  // A separator moves along with the drag, so x within it is no steady measure. A press at 4
  // inside a grab area placed at 164 becomes 168 in the header.
  const qreal headerX = widget == FHeader ? me->position().x() : widget->mapTo(FHeader, me->position()).x();

  if (t == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
    const struct {
      TMailText *Caption;
      TMailSortField Feld;
    } captions[] = {{FHeaderFrom, TMailSortField::msfFrom},
                    {FHeaderSubject, TMailSortField::msfSubject},
                    {FHeaderReceived, TMailSortField::msfDate},
                    {FHeaderSize, TMailSortField::msfSize}};
    for (const auto &c : captions)
      if (AWatched == c.Caption) {
        // A click reports the field and leaves rows and captions as they are; the arrow changes
        // when UpdateSortHeader is called. The press is swallowed even without a handler.
        if (OnHeaderSort)
          OnHeaderSort(this, c.Feld);
        return true;
      }
    const THeaderDragColumn col = DragColumnOf(AWatched);
    if (col != THeaderDragColumn::hdcNone) {
      BeginColumnDrag(col, headerX);
      return true;
    }
    return false;
  }
  // Qt keeps sending moves to the widget that took the press while the button is down, so the drag
  // goes on when the pointer leaves the narrow grab area.
  if (t == QEvent::MouseMove) {
    if (FDragColumn != THeaderDragColumn::hdcNone) {
      MoveColumnDrag(headerX);
      return true;
    }
    return false;
  }
  if (t == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton && FDragColumn != THeaderDragColumn::hdcNone) {
    EndColumnDrag();
    return true;
  }
  return false;
}

void TMailList::resizeEvent(QResizeEvent *AEvent)
{
  TMailBox::resizeEvent(AEvent);
  LayoutHeader();
}

THeaderDragColumn TMailList::DragColumnOf(QObject *AWidget) const
{
  if (AWidget == FSepFrom || AWidget == FSplitFrom)
    return THeaderDragColumn::hdcFrom;
  if (AWidget == FSepReceived || AWidget == FSplitReceived)
    return THeaderDragColumn::hdcReceived;
  if (AWidget == FSepSize || AWidget == FSplitSize)
    return THeaderDragColumn::hdcSize;
  return THeaderDragColumn::hdcNone;
}

// Uses the same arithmetic as LayoutHeader, so the two must change together. For a header of 640
// and widths of offset 0, from 160, attachment 24, received 120 and size 70: attach is 4 + 160 + 9
// = 173, subject 199, size 550 and received 430, which leaves 430 - 199 - 6 = 225. The result can
// be negative in a narrow header.
qreal TMailList::SubjectWidthFor(qreal AHeaderWidth, const TMailColumnLayout &ALayout)
{
  const qreal x0 = ALayout.LeftOffsetWidth + 4;
  const qreal attach = x0 + ALayout.FromWidth + 9;
  const qreal subject = attach + ALayout.AttachWidth + 2;
  const qreal size = AHeaderWidth - 16 - 4 - ALayout.SizeWidth;
  const qreal received = size - ALayout.ReceivedWidth;
  return received - subject - 6;
}

// From and attachment are measured from the left edge, size and received from the right edge, and
// the subject takes what remains between them.
void TMailList::LayoutHeader()
{
  // Lets the resize handlers call this while the child pointers are still unset.
  if (!FHeader || !FHeaderFrom || !FHeaderSubject || !FHeaderReceived || !FHeaderSize || !FHeaderAttachIcon ||
      !FSepFrom || !FSepAttachSubject || !FSepReceived || !FSepSize || !FSepScrollReserve || !FSplitFrom ||
      !FSplitReceived || !FSplitSize)
    return;
  const TMailColumnLayout &c = FColumnLayout;
  const qreal w = FHeader->width();
  const qreal x0 = c.LeftOffsetWidth + 4;
  const qreal attach = x0 + c.FromWidth + 9;
  const qreal subject = attach + c.AttachWidth + 2;
  const qreal size = w - 16 - 4 - c.SizeWidth;
  const qreal received = size - c.ReceivedWidth;
  // The floor keeps the subject caption visible in a narrow header, at the price that it can run
  // into the received column.
  const qreal subjectWidth = std::max<qreal>(received - subject - 6, 40);
  // Keeps y and height and rounds to whole pixels. A column narrower than its 8 pixels of inset
  // gets width 0 instead of a negative one.
  const auto place = [](QWidget *AW, qreal AX, qreal AWidth) {
    AW->setGeometry(int(std::lround(AX)), AW->y(), std::max(0, int(std::lround(AWidth))), AW->height());
  };
  place(FHeaderFrom, x0 + 4, c.FromWidth - 8);
  place(FHeaderAttachIcon, attach + (c.AttachWidth - FHeaderAttachIcon->width()) / 2, FHeaderAttachIcon->width());
  place(FHeaderSubject, subject, subjectWidth);
  place(FHeaderReceived, received + 4, c.ReceivedWidth - 8);
  place(FHeaderSize, size + 4, c.SizeWidth - 8);
  const auto sep = [](QWidget *AW, qreal AX) { AW->move(int(std::floor(AX)), AW->y()); };
  // The line sits in the middle of the nine-pixel gap between the from and attachment columns.
  // With the from column ending at 164, 168.5 is floored to 168.
  const qreal sepFrom = x0 + c.FromWidth + 4.5;
  sep(FSepFrom, sepFrom);
  sep(FSepAttachSubject, subject - 2);
  sep(FSepReceived, received - 2);
  sep(FSepSize, size - 2);
  sep(FSepScrollReserve, w - 16);
  // Half of 9 is 4.5, so the grab area for a separator at 168.5 starts at 164 and covers 164 to
  // 172, with the line as its middle pixel.
  const qreal half = FSplitFrom->width() / 2.0;
  sep(FSplitFrom, sepFrom - half);
  sep(FSplitReceived, received - 2 - half);
  sep(FSplitSize, size - 2 - half);
  // The grab areas can overlap a caption: with the widths 120 and 70 in a header of 640, the
  // received caption reaches to 545 and the size grab area starts at 543. Raised last, the grab
  // areas win the press there and a drag starts instead of a sort.
  for (QWidget *wgt : {static_cast<QWidget *>(FSepAttachSubject), static_cast<QWidget *>(FSepFrom),
                       static_cast<QWidget *>(FSepReceived), static_cast<QWidget *>(FSepSize),
                       static_cast<QWidget *>(FSepScrollReserve), static_cast<QWidget *>(FSplitFrom),
                       static_cast<QWidget *>(FSplitReceived), static_cast<QWidget *>(FSplitSize)})
    wgt->raise();
}

void TMailList::ColorHeader()
{
  const QRgb secondary = MailThemeSecondaryTextColor();
  const QRgb line = MailThemeLineColor();
  FHeaderAttachIcon->SetStroke(secondary, 1.2);
  for (TMailText *caption : {FHeaderFrom, FHeaderSubject, FHeaderReceived, FHeaderSize})
    caption->SetColor(secondary);
  // The grab areas lie on top of the separator lines, so they have to stay transparent for the
  // lines to show.
  for (TMailBox *clear : {FHeaderTopBorder, FHeaderScrollReserve, FSplitFrom, FSplitReceived, FSplitSize})
    clear->SetFill(0x00FFFFFF);
  for (TMailBox *b : {FHeaderBottomBorder, FSepScrollReserve, FSepAttachSubject, FSepFrom, FSepReceived, FSepSize})
    b->SetFill(line);
}

void TMailList::ApplyLayoutToRows(const TMailColumnLayout &ALayout)
{
  ++FRowRelayoutCount;
  // The former state is put back at the end rather than plain true, so a caller that froze the
  // list keeps it frozen.
  const bool updates = FList->updatesEnabled();
  FList->setUpdatesEnabled(false);
  for (int i = 0; i < FList->count(); ++i)
    if (auto *item = dynamic_cast<TMailMessageItem *>(FList->item(i)))
      item->ApplyColumnLayout(ALayout);
  FList->setUpdatesEnabled(updates);
}

// Widths are compared as whole pixels: going from 160.2 to 160.4 changes nothing, from 160.4 to
// 160.6 it does. The drag limits are not applied to the given widths, and OnColumnsChanged is not
// raised.
void TMailList::SetColumnLayout(const TMailColumnLayout &ALayout)
{
  const auto same = [](qreal A, qreal B) { return std::lround(A) == std::lround(B); };
  if (same(ALayout.LeftOffsetWidth, FColumnLayout.LeftOffsetWidth) && same(ALayout.FromWidth, FColumnLayout.FromWidth) &&
      same(ALayout.AttachWidth, FColumnLayout.AttachWidth) &&
      same(ALayout.ReceivedWidth, FColumnLayout.ReceivedWidth) && same(ALayout.SizeWidth, FColumnLayout.SizeWidth))
    return;
  FColumnLayout = ALayout;
  MailSetCurrentColumnLayout(FColumnLayout);
  LayoutHeader();
  ApplyLayoutToRows(FColumnLayout);
}

uint32_t TMailList::Tick() const
{
  if (FTickSource)
    return FTickSource();
  // The cut to 32 bits wraps after about 49.7 days, which the unsigned subtraction in
  // MoveColumnDrag tolerates.
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

void TMailList::BeginColumnDrag(THeaderDragColumn AColumn, qreal AHeaderX)
{
  FDragColumn = AColumn;
  FDragStartX = AHeaderX;
  // Each move is worked out from this copy and not from the previous move, so rounding does not
  // add up and a pointer that overshot a limit finds the same widths on its way back.
  FDragStartLayout = FColumnLayout;
  // Zero stands for "no row pass yet" and lets the first move that changes a width re-lay the rows
  // at once.
  FLastDragApplyTick = 0;
}

void TMailList::MoveColumnDrag(qreal AHeaderX)
{
  if (FDragColumn == THeaderDragColumn::hdcNone || !FHeader)
    return;
  const qreal delta = AHeaderX - FDragStartX;
  const TMailColumnLayout &s = FDragStartLayout;
  qreal from = s.FromWidth;
  qreal received = s.ReceivedWidth;
  qreal size = s.SizeWidth;
  // Points at the width being dragged, so that the subject correction below touches that column
  // and leaves the others alone.
  qreal *dragged = nullptr;
  qreal minimum = 0;
  switch (FDragColumn) {
  case THeaderDragColumn::hdcFrom:
    // The from column lies left of its separator and grows as the pointer moves right. Received
    // and size are dragged by their left edge and grow as it moves left, hence the minus there.
    from = std::clamp(s.FromWidth + delta, kFromMin, kFromMax);
    dragged = &from;
    minimum = kFromMin;
    break;
  case THeaderDragColumn::hdcReceived:
    received = std::clamp(s.ReceivedWidth - delta, kReceivedMin, kReceivedMax);
    dragged = &received;
    minimum = kReceivedMin;
    break;
  default:
    size = std::clamp(s.SizeWidth - delta, kSizeMin, kSizeMax);
    dragged = &size;
    minimum = kSizeMin;
    break;
  }
  from = std::round(from);
  received = std::round(received);
  size = std::round(size);
  TMailColumnLayout neu{s.LeftOffsetWidth, from, s.AttachWidth, received, size};
  const qreal subject = SubjectWidthFor(FHeader->width(), neu);
  // Takes back what the subject lacks. If from goes from 160 to 290 in the example at
  // SubjectWidthFor, the subject falls from 225 to 95, so from is cut by 25 to 265. The column's
  // minimum comes first, so in a narrow header the subject can still end up below 120.
  if (subject < kSubjectMinDuringDrag)
    *dragged = std::max(minimum, *dragged - (kSubjectMinDuringDrag - subject));
  neu = {s.LeftOffsetWidth, from, s.AttachWidth, received, size};
  if (from == std::round(FColumnLayout.FromWidth) && received == std::round(FColumnLayout.ReceivedWidth) &&
      size == std::round(FColumnLayout.SizeWidth))
    return;
  FColumnLayout = neu;
  MailSetCurrentColumnLayout(FColumnLayout);
  LayoutHeader();
  const uint32_t now = Tick();
  // The header follows each change, but the rows, which are costlier, wait at least 25 ms between
  // passes. After a pass at 1000, moves at 1010 and 1024 skip the rows and one at 1025 re-lays
  // them.
  if (FLastDragApplyTick == 0 || now - FLastDragApplyTick >= kDragRelayoutMs) {
    ApplyLayoutToRows(FColumnLayout);
    FLastDragApplyTick = now;
  }
}

void TMailList::EndColumnDrag()
{
  if (FDragColumn == THeaderDragColumn::hdcNone)
    return;
  // The throttle may have skipped the last move, so the rows get the final widths here.
  ApplyLayoutToRows(FColumnLayout);
  // Cleared before the event, so a handler that asks DragColumn sees the drag as finished. The
  // event comes even if no width changed.
  FDragColumn = THeaderDragColumn::hdcNone;
  if (OnColumnsChanged)
    OnColumnsChanged(this, FColumnLayout);
}

template <class T>
void TMailList::AppendItem(T *AItem)
{
  // The list owns the item from here on and deletes it with itself.
  FList->addItem(AItem);
  FAttachTimer.start();
}

void TMailList::AttachVisibleRows()
{
  // A hidden list is left alone; the show event of its viewport starts the timer again.
  if (!FList->isVisible() || FList->count() == 0)
    return;
  const QRect view = FList->viewport()->rect();
  int first = FList->indexAt(view.topLeft()).row();
  // No item lies under the top left corner, so the search begins at the first row.
  if (first < 0)
    first = 0;
  for (int i = first; i < FList->count(); ++i) {
    QListWidgetItem *item = FList->item(i);
    const QRect r = FList->visualItemRect(item);
    if (r.top() > view.bottom())
      break;
    auto *row = dynamic_cast<TMailListBaseItem *>(item);
    // The load-more row fails the cast and stays without a widget. A row that has its widget keeps
    // it after scrolling out of view, so repeated calls add nothing to it.
    if (row && row->Host() && !FList->itemWidget(item))
      FList->setItemWidget(item, row->Host());
  }
}

int TMailList::AttachedRowCount() const
{
  int n = 0;
  for (int i = 0; i < FList->count(); ++i)
    n += FList->itemWidget(FList->item(i)) != nullptr;
  return n;
}

TMailGroupHeaderItem *TMailList::AddGroupHeaderItem(const QString &AGroupKey, const QString &ATitle, bool ACollapsed)
{
  auto *item = new TMailGroupHeaderItem();
  item->Configure(AGroupKey, ATitle, ACollapsed);
  AppendItem(item);
  return item;
}

TMailMessageItem *TMailList::AddMessageItem(int AMessageIndex, const QString &AGroupKey, const QString &AFromDisplay,
                                            const QString &ASubject, const QString &APreview, const QString &ADateText,
                                            const QString &ASizeText, bool AUnread, bool AHasAttachments)
{
  auto *item = new TMailMessageItem();
  item->Configure(AFromDisplay, ASubject, APreview, ADateText, ASizeText, AUnread, AHasAttachments);
  // The index identifies the message and the tag ties it to its group. A negative index is stored
  // as well, but TryGetMessageIndex refuses it.
  item->setData(kMailListIndexRole, AMessageIndex);
  item->SetTag(BuildMessageTag(AGroupKey));
  AppendItem(item);
  return item;
}

QListWidgetItem *TMailList::AddLoadMoreItem(const QString &ACaption)
{
  auto *item = new QListWidgetItem(ACaption);
  // The list draws this caption itself, so the item bypasses AppendItem and needs no attaching.
  item->setSizeHint(QSize(0, 36));
  item->setData(kMailListTagRole, kMailTagLoadMore);
  FList->addItem(item);
  return item;
}

QString TMailList::ItemTag(const QListWidgetItem *AItem)
{
  return AItem ? AItem->data(kMailListTagRole).toString() : QString();
}

// Searches from the top and returns the first match, or null; a negative index finds nothing.
QListWidgetItem *TMailList::FindItemByMessageIndex(int AMessageIndex) const
{
  for (int i = 0; i < FList->count(); ++i) {
    int index = -1;
    if (TryGetMessageIndex(FList->item(i), index) && index == AMessageIndex)
      return FList->item(i);
  }
  return nullptr;
}

// Leads from a message to its group header, and from a header to the first message of its group.
// With the rows header A, message A, message A, header B, source 2 gives 0, source 0 gives 1 and
// source 3 gives -1. Keys are compared with case, unlike the tag prefixes.
int TMailList::FindRelatedItemIndex(int ASourceIndex) const
{
  if (ASourceIndex < 0 || ASourceIndex >= FList->count())
    return -1;
  const QString tag = ItemTag(FList->item(ASourceIndex));
  QString key;
  if (!TryExtractGroupKey(tag, key))
    return -1;
  const bool fromMessage = IsMessageTag(tag);
  if (!fromMessage && !IsGroupTag(tag))
    return -1;
  for (int i = 0; i < FList->count(); ++i) {
    const QString other = ItemTag(FList->item(i));
    const bool wanted = fromMessage ? IsGroupTag(other) : IsMessageTag(other);
    QString otherKey;
    if (wanted && TryExtractGroupKey(other, otherKey) && otherKey == key)
      return i;
  }
  return -1;
}

bool TMailList::IsLoadMoreItem(const QListWidgetItem *AItem) const
{
  return AItem && IsLoadMoreTag(ItemTag(AItem));
}

// Looks at the last row alone, so it has to run before further rows are appended. takeItem hands
// the item back to the caller, which is why it is deleted here.
void TMailList::RemoveTrailingLoadMoreItem()
{
  const int last = FList->count() - 1;
  if (last >= 0 && IsLoadMoreItem(FList->item(last)))
    delete FList->takeItem(last);
}

bool TMailList::TryGetGroupKey(const QListWidgetItem *AItem, QString &AGroupKey) const
{
  AGroupKey.clear();
  // A message tag holds a group key too, so the class test is what keeps message rows from
  // answering.
  if (!dynamic_cast<const TMailGroupHeaderItem *>(AItem))
    return false;
  return TryExtractGroupKey(ItemTag(AItem), AGroupKey);
}

bool TMailList::TryGetMessageIndex(const QListWidgetItem *AItem, int &AMessageIndex) const
{
  AMessageIndex = -1;
  if (!AItem || !IsMessageTag(ItemTag(AItem)))
    return false;
  AMessageIndex = AItem->data(kMailListIndexRole).toInt();
  return AMessageIndex >= 0;
}

void TMailList::UpdateSortHeader(TMailSortField ASortField, bool ASortDescending)
{
  const struct {
    TMailText *Caption;
    TMailSortField Feld;
    const char *Text;
  } captions[] = {{FHeaderFrom, TMailSortField::msfFrom, "Von"},
                  {FHeaderSubject, TMailSortField::msfSubject, "Betreff"},
                  {FHeaderReceived, TMailSortField::msfDate, "Erhalten"},
                  {FHeaderSize, TMailSortField::msfSize, "Groesse"}};
  // Each caption is rebuilt from its plain text, which removes the arrow of the former sort
  // column. Sorting by sender ascending gives "Von ▲".
  for (const auto &c : captions) {
    QString text = QString::fromLatin1(c.Text);
    if (c.Feld == ASortField)
      text += ASortDescending ? QStringLiteral(" \u25BC") : QStringLiteral(" \u25B2");
    c.Caption->SetText(text);
  }
}

QString TMailList::BuildGroupTag(const QString &AGroupKey)
{
  return kMailTagGroup + AGroupKey;
}

QString TMailList::BuildMessageTag(const QString &AGroupKey)
{
  return kMailTagMessage + AGroupKey;
}

bool TMailList::IsGroupTag(const QString &ATag)
{
  return ATag.startsWith(kMailTagGroup, Qt::CaseInsensitive);
}

bool TMailList::IsLoadMoreTag(const QString &ATag)
{
  return ATag.compare(kMailTagLoadMore, Qt::CaseInsensitive) == 0;
}

bool TMailList::IsMessageTag(const QString &ATag)
{
  return ATag.startsWith(kMailTagMessage, Qt::CaseInsensitive);
}

bool TMailList::TryExtractGroupKey(const QString &ATag, QString &AGroupKey)
{
  AGroupKey.clear();
  if (IsMessageTag(ATag))
    AGroupKey = ATag.mid(kMailTagMessage.size());
  else if (IsGroupTag(ATag))
    AGroupKey = ATag.mid(kMailTagGroup.size());
  else
    return false;
  // A key of blanks counts as none. Other keys come back untrimmed, so "__MAIL__: a" gives " a".
  if (AGroupKey.trimmed().isEmpty()) {
    AGroupKey.clear();
    return false;
  }
  return true;
}

void TMailList::Couple(QPointer<QObject> &AField, QObject *AValue)
{
  if (AField.data() == AValue)
    return;
  // Objects without a writable "MailList" property of a QObject pointer type are skipped silently;
  // the coupling then goes one way.
  const auto tell = [](QObject *AObject, QObject *AList) {
    if (!AObject)
      return;
    const QMetaObject *mo = AObject->metaObject();
    const int idx = mo->indexOfProperty("MailList");
    if (idx < 0)
      return;
    const QMetaProperty prop = mo->property(idx);
    if (!prop.isWritable() || !prop.metaType().flags().testFlag(QMetaType::PointerToQObject))
      return;
    prop.write(AObject, QVariant::fromValue<QObject *>(AList));
  };
  tell(AField.data(), nullptr);
  // Set between the two calls: the old control is released first, and a new control that couples
  // itself again in reply meets the equality test and stops there.
  AField = AValue;
  tell(AValue, this);
}

void TMailList::SetSearchControl(QObject *AValue)
{
  Couple(FSearchControl, AValue);
}

void TMailList::SetFilterTabs(QObject *AValue)
{
  Couple(FFilterTabs, AValue);
}

void TMailList::SetSortDropdown(QObject *AValue)
{
  Couple(FSortDropdown, AValue);
}

QString TMailList::CurrentSearchText() const
{
  const QVariant v = MailCoupledProperty(FSearchControl, "CurrentSearchText");
  // A property of another type reads as an empty text and is not converted.
  return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
}

TMailSearchScope TMailList::CurrentSearchScope() const
{
  return MailOrdinalOr(MailCoupledProperty(FSearchControl, "CurrentSearchScope"), kMailSearchScopeCount,
                       TMailSearchScope::mssCurrentMailbox);
}

TMailListFilter TMailList::CurrentFilter() const
{
  // The control is asked on each call and nothing is cached, so a switched tab shows in the next
  // call. Without a control the list counts as unfiltered.
  return MailOrdinalOr(MailCoupledProperty(FFilterTabs, "Filter"), kMailListFilterCount, TMailListFilter::mlfAll);
}

TMailSortField TMailList::CurrentSortField() const
{
  return MailOrdinalOr(MailCoupledProperty(FSortDropdown, "SortField"), kMailSortFieldCount, TMailSortField::msfDate);
}

bool TMailList::CurrentSortDescending() const
{
  const QVariant v = MailCoupledProperty(FSortDropdown, "SortDescending");
  // Together with the date default of CurrentSortField, this means newest first when no drop-down
  // is coupled.
  return v.metaType().id() == QMetaType::Bool ? v.toBool() : true;
}

// TMainList and TMailListComponent add no behaviour to TMailList; they are registered so that each
// class name is known.
void InitializeMailList()
{
  RegisterControlClass<TMailList>(QStringLiteral("TMailList"));
  RegisterControlClass<TMainList>(QStringLiteral("TMainList"));
  RegisterControlClass<TMailListComponent>(QStringLiteral("TMailListComponent"));
  RegisterControlClass<TMailGroupHeaderLayout>(QStringLiteral("TMailGroupHeaderLayout"));
  RegisterControlClass<TMailMessageRowLayout>(QStringLiteral("TMailMessageRowLayout"));
}

void InitializeKivMail()
{
  InitializeMailList();
  InitializeMailTree();
  InitializeMailFilter();
}
