/*
 * Shows one tab node of the layout: a header with tabs, an optional pin and overflow button, and
 * below it the content of the active panel. Sync copies ids and active index from the model and
 * puts the panels' widgets into the content host; tab rectangles are then worked out lazily and
 * shared by painting and hit testing. Mouse input runs through one drag state, from pending to
 * reordering or docking, and the group changes nothing in the model itself: it calls the manager.
 * Such a call may come back through Sync or even delete the group, so state is settled before it.
 */
#include "dock/docking/kivDockManager.TabGroup.h"

#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStaticText>
#include <QToolTip>

#include <cmath>

#include "dock/docking/kivDockManager.Base.h"
#include "dock/docking/kivDockManager.Layout.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.Platform.h"
#include "dock/docking/kivDockManager.Theme.h"
#include "platform/gui/SvgPath.h"

namespace kivDockManager {

namespace {

QColor ColorTabGroup(TAlphaColor AColor)
{
  return QColor::fromRgba(AColor);
}

// An empty family keeps the application's default font. Qt needs a pixel size above zero, hence
// the lower limit of 1; a theme size of 13.5 is rounded to 14.
QFont TabFont(const TkivDockTheme *ATheme, bool ABold)
{
  QFont font;
  if (!ATheme->FontFamily().isEmpty())
    font.setFamily(ATheme->FontFamily());
  font.setPixelSize(std::max(1, int(std::lround(ATheme->FontSize()))));
  font.setBold(ABold);
  return font;
}

// Both caches live for the process; the UI thread is the only user.
QHash<QString, double> &WidthCacheTabGroup()
{
  static QHash<QString, double> cache;
  return cache;
}

QHash<QString, QStaticText> &TextCache()
{
  static QHash<QString, QStaticText> cache;
  return cache;
}

// Both paths are parsed once, on first use, and are drawn in a box of 24 by 24 units; paintEvent
// relies on its centre being 12,12.
const QPainterPath &PinGlyph(bool AFlyout)
{
  static const QPainterPath pin = SvgPathToPainterPath(u"M9 3h6 M10 3v6l-3 4h10l-3-4V3 M12 13v8");
  static const QPainterPath flyout = SvgPathToPainterPath(u"M21 9v6 M21 10h-6l-4-3v10l4-3h6 M11 12H3");
  return AFlyout ? flyout : pin;
}

// Only the upper corners are curved; the lower ones stay square so that a tab joins the line below
// the header.
QPainterPath TopRoundedTabGroup(const QRectF &ARect, double ARadius)
{
  QPainterPath path;
  path.moveTo(ARect.bottomLeft());
  path.lineTo(ARect.left(), ARect.top() + ARadius);
  path.quadTo(ARect.topLeft(), QPointF(ARect.left() + ARadius, ARect.top()));
  path.lineTo(ARect.right() - ARadius, ARect.top());
  path.quadTo(ARect.topRight(), QPointF(ARect.right(), ARect.top() + ARadius));
  path.lineTo(ARect.bottomRight());
  path.closeSubpath();
  return path;
}

} // namespace

// --- content host ----------------------------------------------------------------------------

TkivDockContentHost::TkivDockContentHost(QWidget *AParent, TkivDockManagerBase *AManager)
    : QWidget(AParent), FManager(AManager)
{
}

void TkivDockContentHost::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  p.fillRect(rect(), ColorTabGroup(FManager->GetTheme()->ContentBackground()));
}

void TkivDockContentHost::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  // Hidden children are resized too, so a panel already has the right size when its tab is
  // activated. Child windows such as dialogs keep their own geometry.
  for (QObject *child : children())
    if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow())
      w->setGeometry(rect());
}

// --- tab group -------------------------------------------------------------------------------

TkivDockTabGroup::TkivDockTabGroup(QWidget *AParent, TkivDockManagerBase *AManager)
    : QWidget(AParent), FManager(AManager)
{
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  FContentHost = new TkivDockContentHost(this, AManager);
}

TkivDockTabGroup::~TkivDockTabGroup() = default;

// Null for an index out of range, and also when the manager has no panel for the id; callers have
// to handle both.
TkivDockPanel *TkivDockTabGroup::PanelAt(int AIndex) const
{
  return AIndex >= 0 && AIndex < FPanelIds.size() ? FManager->FindPanel(FPanelIds.at(AIndex)) : nullptr;
}

QString TkivDockTabGroup::CaptionAt(int AIndex) const
{
  if (TkivDockPanel *panel = PanelAt(AIndex))
    return panel->Caption();
  // Without a panel the bare id serves as caption, so the tab can still be seen and measured.
  return AIndex >= 0 && AIndex < FPanelIds.size() ? FPanelIds.at(AIndex) : QString();
}

bool TkivDockTabGroup::CanCloseAt(int AIndex) const
{
  TkivDockPanel *panel = PanelAt(AIndex);
  return panel && panel->CanClose();
}

bool TkivDockTabGroup::HasHeader() const
{
  // Just a group with a single panel can go without a header, if that panel asks for it; with
  // several, the tabs are needed to switch between them.
  if (FPanelIds.size() != 1)
    return true;
  TkivDockPanel *panel = PanelAt(0);
  return !panel || panel->ShowHeader();
}

void TkivDockTabGroup::LayoutContent()
{
  const double th = FManager->GetTheme()->TabHeight();
  // The offset leaves room for the line below the tabs and for the frame. With a tab height of 26,
  // a group of 300 by 200 gives its content 298 by 171 at 1,28. The limits at 0 keep a tiny group
  // from producing negative sizes.
  if (HasHeader())
    FContentHost->setGeometry(QRectF(1, th + 2, std::max(0.0, width() - 2.0), std::max(0.0, height() - (th + 2) - 1))
                                  .toRect());
  else
    FContentHost->setGeometry(0, 0, std::max(0, width()), std::max(0, height()));
}

// Brings the group in line with its node after a model change. The node itself is not kept: id,
// panel list and active index are copied, so they are out of date until the next Sync.
void TkivDockTabGroup::Sync(TkivDockTabNode *ANode)
{
  FGroupId = ANode->Id();
  FPanelIds = ANode->PanelsArray();
  FActiveIndex = ANode->ActiveIndex();
  for (int i = 0; i < FPanelIds.size(); ++i) {
    TkivDockPanel *panel = FManager->FindPanel(FPanelIds.at(i));
    QWidget *content = panel ? panel->DockControl() : nullptr;
    if (!content)
      continue;
    // Setting a parent hides the widget, so it is done only for a newcomer; setVisible below then
    // shows the active panel and hides the others.
    if (content->parentWidget() != FContentHost) {
      content->setParent(FContentHost);
      content->setGeometry(FContentHost->rect());
    }
    content->setVisible(i == FActiveIndex);
  }
  // The list can shrink while a button is held down, for example through a call made during a
  // drag; an index past its end must not be used.
  if (FPressIndex >= FPanelIds.size())
    FPressIndex = -1;
  LayoutContent();
  InvalidateTabs();
}

void TkivDockTabGroup::ThemeChanged()
{
  LayoutContent();
  InvalidateTabs();
  FContentHost->update();
}

void TkivDockTabGroup::InvalidateTabs()
{
  // Nothing is measured here. The next paint or hit test calls CalcTabs through EnsureTabs, so
  // several changes in a row cost one calculation.
  FTabsValid = false;
  update();
}

QRectF TkivDockTabGroup::HeaderRect() const
{
  return HasHeader() ? QRectF(0, 0, width(), FManager->GetTheme()->TabHeight()) : QRectF();
}

QRectF TkivDockTabGroup::PinRect() const
{
  // In a group 300 wide the pin runs from 278 to 298.
  return FShowPin ? QRectF(QPointF(width() - 22, 3), QPointF(width() - 2, FManager->GetTheme()->TabHeight()))
                  : QRectF();
}

void TkivDockTabGroup::SetShowPin(bool AValue)
{
  if (FShowPin == AValue)
    return;
  FShowPin = AValue;
  InvalidateTabs();
}

void TkivDockTabGroup::SetPinIsFlyout(bool AValue)
{
  if (FPinIsFlyout == AValue)
    return;
  FPinIsFlyout = AValue;
  update();
}

double TkivDockTabGroup::MeasureTabText(const QString &ACaption) const
{
  const TkivDockTheme *theme = FManager->GetTheme();
  // The character with code 1 separates the parts, so font size and caption cannot run into each
  // other. The width is always that of bold text, the face of the active tab, so a tab does not
  // change its width when it is activated.
  const QString key = theme->FontFamily() + QChar(1) + QString::number(theme->FontSize()) + QChar(1) + "b" +
                      QChar(1) + ACaption;
  auto &cache = WidthCacheTabGroup();
  const auto it = cache.constFind(key);
  if (it != cache.constEnd())
    return it.value();
  // Clearing the whole cache at 2000 entries bounds its memory; the widths in use are simply
  // measured again.
  if (cache.size() >= 2000)
    cache.clear();
  const double w = QFontMetricsF(TabFont(theme, true)).horizontalAdvance(ACaption);
  cache.insert(key, w);
  return w;
}

void TkivDockTabGroup::EnsureTabs()
{
  if (!FTabsValid)
    CalcTabs();
}

// Works in three steps: wanted widths, shrinking with the choice of the first visible tab if space
// is short, then placing from left to right. A tab without a place keeps an empty rectangle, which
// the hit tests and PaintTab take as not shown.
void TkivDockTabGroup::CalcTabs()
{
  FTabsValid = true;
  const TkivDockTheme *theme = FManager->GetTheme();
  const int n = int(FPanelIds.size());
  FTabRects = QList<QRectF>(n);
  FCloseRects = QList<QRectF>(n);
  FOverflow = false;
  FOverflowRect = QRectF();
  if (!HasHeader() || n == 0)
    return;
  const double th = theme->TabHeight();
  QList<double> widths(n);
  double total = 0;
  for (int i = 0; i < n; ++i) {
    // The extras match what PaintTab reserves: padding, 22 for an icon with its gap, 20 for the
    // close button. A text of 61.3 with both needs 123.3, rounded up to 124 and then held between
    // the theme's limits.
    double w = MeasureTabText(CaptionAt(i)) + 20;
    if (TkivDockPanel *panel = PanelAt(i); panel && !panel->Icon().isNull())
      w += 22;
    if (CanCloseAt(i))
      w += 20;
    widths[i] = std::clamp(std::ceil(w), double(theme->TabMinWidth()), double(theme->TabMaxWidth()));
    total += widths[i];
  }
  double avail = width() - 4 - PinSpace();
  if (total > avail) {
    double sum = 0;
    for (double &w : widths) {
      // Shrinks in proportion, but not below the minimum. Three tabs of 120 in 300 become 100
      // each. In 150 they would be 50, so a minimum of 60 lifts them to 180 in total, and the
      // overflow button is needed.
      w = std::max(std::floor(w * avail / total), double(theme->TabMinWidth()));
      sum += w;
    }
    if (sum > avail) {
      FOverflow = true;
      FOverflowRect = QRectF(QPointF(width() - PinSpace() - 26, 2), QPointF(width() - PinSpace() - 2, th));
      // The button takes 24 from the tabs: of the 150 in that example 126 remain, enough for two
      // tabs of 60.
      avail -= 24;
    }
  }
  if (FOverflow) {
    FFirstVisible = std::clamp(FFirstVisible, 0, n - 1);
    // The scroll position is kept between calculations and moves only as far as needed to show the
    // active tab; this is the case where that tab lies to the left.
    if (FActiveIndex >= 0 && FActiveIndex < FFirstVisible)
      FFirstVisible = FActiveIndex;
    // Index of the last tab that fits when starting at FFirstVisible, or one less than
    // FFirstVisible if not even that one fits.
    auto lastFitting = [&] {
      double sum = 0;
      int last = FFirstVisible - 1;
      for (int i = FFirstVisible; i < n; ++i) {
        sum += widths[i];
        if (sum > avail)
          break;
        last = i;
      }
      return last;
    };
    // Scrolls right one tab at a time. With three tabs of 60 in 126 and the third active, the
    // start moves from 0 to 1, where the third fits. The first condition ends the loop even if the
    // active tab alone is too wide.
    while (FFirstVisible < FActiveIndex && lastFitting() < FActiveIndex)
      ++FFirstVisible;
  } else {
    FFirstVisible = 0;
  }
  double x = 2;
  bool cut = false;
  for (int i = 0; i < n; ++i) {
    // x starts at 2, so the limit adds that offset and half a pixel for rounding. Once one tab
    // does not fit, cut hides the rest too; otherwise a narrower later tab would appear out of
    // order.
    if (i < FFirstVisible || cut || x + widths[i] > avail + 2.5) {
      if (i >= FFirstVisible)
        cut = true;
      continue;
    }
    const QRectF tab(QPointF(x, 3), QPointF(x + widths[i], th));
    FTabRects[i] = tab;
    if (CanCloseAt(i))
      FCloseRects[i] = QRectF(tab.right() - 5 - 16, tab.top() + (tab.height() - 16) / 2, 16, 16);
    x += widths[i];
  }
}

bool TkivDockTabGroup::Overflow()
{
  EnsureTabs();
  return FOverflow;
}

int TkivDockTabGroup::FirstVisible()
{
  EnsureTabs();
  return FFirstVisible;
}

QRectF TkivDockTabGroup::OverflowRect()
{
  EnsureTabs();
  return FOverflowRect;
}

QRectF TkivDockTabGroup::TabRectOf(const QString &APanelId)
{
  EnsureTabs();
  for (int i = 0; i < FPanelIds.size(); ++i)
    if (SameDockId(FPanelIds.at(i), APanelId))
      return FTabRects.value(i);
  return QRectF();
}

QRectF TkivDockTabGroup::CloseRectOf(const QString &APanelId)
{
  EnsureTabs();
  for (int i = 0; i < FPanelIds.size(); ++i)
    if (SameDockId(FPanelIds.at(i), APanelId))
      return FCloseRects.value(i);
  return QRectF();
}

int TkivDockTabGroup::TabIndexAt(const QPointF &APoint)
{
  EnsureTabs();
  for (int i = 0; i < FTabRects.size(); ++i)
    if (!FTabRects.at(i).isEmpty() && FTabRects.at(i).contains(APoint))
      return i;
  return -1;
}

bool TkivDockTabGroup::IsOverClose(int AIndex, const QPointF &APoint)
{
  EnsureTabs();
  return AIndex >= 0 && AIndex < FCloseRects.size() && !FCloseRects.at(AIndex).isEmpty() &&
         FCloseRects.at(AIndex).contains(APoint);
}

// Index before which a dropped tab goes: that of the first visible tab whose centre lies right of
// the pointer. With tabs from 2 to 62 and 62 to 122, x = 40 gives 1, and x = 100 gives the panel
// count, which lies behind tabs hidden on the right too.
int TkivDockTabGroup::InsertIndexAt(const QPointF &ALocalPoint)
{
  EnsureTabs();
  for (int i = 0; i < FTabRects.size(); ++i)
    if (!FTabRects.at(i).isEmpty() && FTabRects.at(i).center().x() > ALocalPoint.x())
      return i;
  return int(FPanelIds.size());
}

QRectF TkivDockTabGroup::InsertMarkRect(int AIndex)
{
  EnsureTabs();
  double x = 2;
  if (AIndex >= 0 && AIndex < FTabRects.size() && !FTabRects.at(AIndex).isEmpty()) {
    x = FTabRects.at(AIndex).left();
  } else {
    // For the end position, or a tab that is not shown, the mark stands at the right edge of the
    // last visible tab; in an empty header it stays at 2.
    for (const QRectF &r : FTabRects)
      if (!r.isEmpty())
        x = r.right();
  }
  return QRectF(QPointF(x - 1.5, 3), QPointF(x + 1.5, FManager->GetTheme()->TabHeight()));
}

void TkivDockTabGroup::CancelDrag()
{
  if (FDragState != TkivDockTabDragState::tdsDock)
    return;
  // State is reset before the manager is told, so the mouse release that still follows finds no
  // drag and does nothing. The flag true marks the end as cancelled, and no drop position is
  // passed.
  FDragState = TkivDockTabDragState::tdsNone;
  FPressIndex = -1;
  unsetCursor();
  FManager->HandleDragEnd(QPointF(0, 0), true);
}

void TkivDockTabGroup::UpdateCursor(const QPointF &APoint)
{
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (FDragState == TkivDockTabDragState::tdsReorder || FDragState == TkivDockTabDragState::tdsDock)
    shape = Qt::SizeAllCursor;
  else if (IsOverClose(TabIndexAt(APoint), APoint) || (FShowPin && PinRect().contains(APoint)) ||
           (FOverflow && FOverflowRect.contains(APoint)))
    shape = Qt::PointingHandCursor;
  if (cursor().shape() != shape)
    setCursor(shape);
}

void TkivDockTabGroup::SetHover(int AIndex, bool AClose, bool AOverflow)
{
  // Called on mouse moves, so it repaints only when something has really changed.
  if (FHoverIndex == AIndex && FHoverClose == AClose && FHoverOverflow == AOverflow)
    return;
  FHoverIndex = AIndex;
  FHoverClose = AClose;
  FHoverOverflow = AOverflow;
  update();
}

// The tab under the pointer shows its panel's hint.
bool TkivDockTabGroup::event(QEvent *AEvent)
{
  if (AEvent->type() != QEvent::ToolTip)
    return QWidget::event(AEvent);
  auto *help = static_cast<QHelpEvent *>(AEvent);
  TkivDockPanel *panel = PanelAt(TabIndexAt(help->pos()));
  if (panel && !panel->Hint().isEmpty()) {
    QToolTip::showText(help->globalPos(), panel->Hint(), this);
  } else {
    QToolTip::hideText();
    // Ignored so that Qt does not treat the tip as shown, yet the event counts as handled here and
    // does not reach the base class.
    AEvent->ignore();
  }
  return true;
}

// --- painting --------------------------------------------------------------------------------

void TkivDockTabGroup::paintEvent(QPaintEvent *)
{
  if (!HasHeader())
    return;
  EnsureTabs();
  const TkivDockTheme *theme = FManager->GetTheme();
  const double th = theme->TabHeight();
  const double w = width();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool groupActive = FManager->IsActiveGroup(FGroupId);
  TkivDockPanel *active = PanelAt(FActiveIndex);
  const TAlphaColor accent = active ? active->AccentColor() : 0;
  TAlphaColor header = theme->HeaderBackground();
  // An accent of 0 means the panel has none. Otherwise the header is tinted with it, using a
  // larger share when the group is active.
  if (accent)
    header = BlendColors(header, accent, groupActive ? 0.24f : 0.16f);
  p.fillRect(QRectF(0, 0, w, th + 2), ColorTabGroup(header));
  for (int i = 0; i < FPanelIds.size(); ++i)
    if (i != FActiveIndex)
      PaintTab(p, i, groupActive);
  // The active tab is painted last so that it lies on top of its neighbours.
  if (FActiveIndex >= 0 && FActiveIndex < FPanelIds.size())
    PaintTab(p, FActiveIndex, groupActive);
  TAlphaColor strip;
  // In the active group the line has the same colour as the active tab, so both read as one shape.
  if (groupActive)
    strip = accent ? accent : theme->Accent();
  else if (!active)
    strip = theme->Border();
  else
    strip = accent ? accent : theme->TabActiveInactiveGroup();
  p.fillRect(QRectF(0, th + 1, w, 1), ColorTabGroup(strip));
  if (FOverflow) {
    if (FHoverOverflow) {
      p.setPen(Qt::NoPen);
      p.setBrush(ColorTabGroup(theme->TabHover()));
      p.drawRoundedRect(FOverflowRect, 3, 3);
    }
    const QPointF c = FOverflowRect.center();
    QPen pen(ColorTabGroup(theme->TabText()), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF chevron[] = {c + QPointF(-4.5, -2), c + QPointF(0, 2.5), c + QPointF(4.5, -2)};
    p.drawPolyline(chevron, 3);
  }
  if (FShowPin) {
    const QRectF pin = PinRect();
    if (FHoverPin) {
      p.setPen(Qt::NoPen);
      p.setBrush(ColorTabGroup(theme->TabHover()));
      p.drawRoundedRect(pin, 3, 3);
    }
    p.save();
    // Scales the 24 unit glyph to 14 pixels. The pen width is divided by the same factor, so the
    // line still comes out 1.2 pixels wide.
    const double scale = 0.5833333;
    p.translate(pin.center() - QPointF(12 * scale, 12 * scale));
    p.scale(scale, scale);
    QPen pen(ColorTabGroup(theme->TabText()), 1.2 / scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(PinGlyph(FPinIsFlyout));
    p.restore();
  }
  // With smoothing off and coordinates on half pixels, the frame lines come out one pixel wide and
  // sharp.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(ColorTabGroup(theme->Border()), 1));
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(0.5, 0), QPointF(0.5, th + 2));
  p.drawLine(QPointF(w - 0.5, 0), QPointF(w - 0.5, th + 2));
  p.drawRect(QRectF(QPointF(0.5, th + 1.5), QPointF(w - 0.5, height() - 0.5)));
}

void TkivDockTabGroup::PaintTab(QPainter &APainter, int AIndex, bool AGroupActive)
{
  const QRectF tab = FTabRects.value(AIndex);
  if (tab.isEmpty())
    return;
  const TkivDockTheme *theme = FManager->GetTheme();
  TkivDockPanel *panel = PanelAt(AIndex);
  const TAlphaColor accent = panel ? panel->AccentColor() : 0;
  const bool active = AIndex == FActiveIndex;
  const bool hot = AIndex == FHoverIndex && !active;
  // A fill of 0 means no background of its own: an inactive tab without the pointer on it lets the
  // header colour show through.
  TAlphaColor fill = 0, text = theme->TabInactiveText();
  if (active && AGroupActive) {
    fill = accent ? accent : theme->Accent();
    text = theme->AccentText();
  } else if (active) {
    fill = accent ? BlendColors(theme->HeaderBackground(), accent, 0.24f) : theme->TabActiveInactiveGroup();
    text = theme->TabText();
  } else if (hot) {
    fill = theme->TabHover();
    text = theme->TabText();
  }
  if (fill) {
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(ColorTabGroup(fill));
    // One pixel longer than the tab, to close the gap down to the line that paintEvent draws at
    // tab height plus 1.
    APainter.drawPath(TopRoundedTabGroup(tab.adjusted(0, 0, 0, 1), 4));
  }
  QRectF content(QPointF(tab.left() + 10, tab.top()), QPointF(tab.right() - 5, tab.bottom()));
  const QRectF closeRect = FCloseRects.value(AIndex);
  if (!closeRect.isEmpty())
    content.setRight(closeRect.left() - 4);
  if (panel && !panel->Icon().isNull()) {
    const QRectF icon(content.left(), tab.top() + (tab.height() - 16) / 2, 16, 16);
    if (active && AGroupActive) {
      APainter.setPen(Qt::NoPen);
      // A nearly opaque plate in the text colour sets the icon apart from the accent fill.
      APainter.setBrush(ColorTabGroup(ColorWithAlpha(theme->AccentText(), 230)));
      APainter.drawRoundedRect(icon.adjusted(-1, -1, 1, 1), 3, 3);
    }
    APainter.drawPixmap(icon, panel->Icon(), QRectF(panel->Icon().rect()));
    content.setLeft(content.left() + 22);
  }
  const QString caption = CaptionAt(AIndex);
  const QFont font = TabFont(theme, active);
  // This is the bold width even for an inactive tab, so the test for shortening does not depend on
  // which tab is active.
  const double measured = MeasureTabText(caption);
  const bool fits = measured <= content.width();
  // Holds what the prepared text depends on: font, weight, colour, space and caption. A caption
  // that fits uses "u" in place of its size, so it keeps one entry while the tab width changes; a
  // shortened one gets an entry for each size.
  const QString key = theme->FontFamily() + QChar(1) + QString::number(theme->FontSize()) + QChar(1) +
                      (active ? "b" : "n") + QChar(1) + QString::number(text, 16).rightJustified(8, '0') + QChar(1) +
                      "1" + QChar(1) + (fits ? QString("u") : QString::number(std::max(1.0, std::floor(content.width()))) + "x" + QString::number(content.height())) +
                      QChar(1) + caption;
  auto &cache = TextCache();
  auto it = cache.find(key);
  if (it == cache.end()) {
    // Cleared before the insertion, never after it, so the iterator used for drawing below stays
    // valid.
    if (cache.size() > 999)
      cache.clear();
    const QFontMetricsF fm(font);
    QStaticText st(fits ? caption : fm.elidedText(caption, Qt::ElideRight, std::max(1.0, content.width())));
    // Without this Qt may take a caption containing tags for rich text and draw it formatted
    // instead of as typed.
    st.setTextFormat(Qt::PlainText);
    st.prepare(QTransform(), font);
    it = cache.insert(key, st);
  }
  const QFontMetricsF fm(font);
  APainter.save();
  APainter.setClipRect(content);
  APainter.setFont(font);
  APainter.setPen(ColorTabGroup(text));
  APainter.drawStaticText(QPointF(content.left(), content.top() + (content.height() - fm.height()) / 2), it.value());
  APainter.restore();
  // The cross shows just on the active tab and the one under the pointer, though each closable tab
  // reserves its space, so hovering moves no text.
  if (!closeRect.isEmpty() && (active || AIndex == FHoverIndex)) {
    if (FHoverClose && AIndex == FHoverIndex) {
      APainter.setPen(Qt::NoPen);
      APainter.setBrush(ColorTabGroup(ColorWithAlpha(text, 64)));
      APainter.drawRoundedRect(closeRect, 3, 3);
    }
    const QRectF x = closeRect.adjusted(4.5, 4.5, -4.5, -4.5);
    APainter.setPen(QPen(ColorTabGroup(text), 1.4, Qt::SolidLine, Qt::RoundCap));
    APainter.drawLine(x.topLeft(), x.bottomRight());
    APainter.drawLine(x.topRight(), x.bottomLeft());
  }
}

// --- overflow menu ---------------------------------------------------------------------------

void TkivDockTabGroup::ShowOverflowMenu()
{
  // The menu is created once, belongs to the group and is refilled on each use, so captions and
  // check mark are current.
  if (!FPopup)
    FPopup = new QMenu(this);
  FPopup->clear();
  for (int i = 0; i < FPanelIds.size(); ++i) {
    QAction *action = FPopup->addAction(CaptionAt(i));
    action->setCheckable(true);
    action->setChecked(i == FActiveIndex);
    action->setData(i);
  }
  // exec runs its own event loop, in which the group may be deleted or its panels may change. So
  // the group is tested afterwards and the stored index is checked against the present list.
  QPointer<TkivDockTabGroup> self(this);
  QAction *chosen = FPopup->exec(mapToGlobal(OverflowRect().bottomLeft().toPoint()));
  if (!self || !chosen)
    return;
  const int index = chosen->data().toInt();
  if (index >= 0 && index < FPanelIds.size())
    FManager->HandleTabActivate(FPanelIds.at(index));
}

// --- mouse and keys --------------------------------------------------------------------------

void TkivDockTabGroup::Press(QMouseEvent *AEvent, bool ADouble)
{
  const QPointF pos = AEvent->position();
  // A middle click closes at once, without waiting for the release.
  if (AEvent->button() == Qt::MiddleButton) {
    const int index = TabIndexAt(pos);
    if (index >= 0 && CanCloseAt(index))
      FManager->HandleTabClose(FPanelIds.at(index));
    return;
  }
  if (AEvent->button() != Qt::LeftButton)
    return;
  // The pin is tested before the tabs and the overflow button. If the active tab has no panel, the
  // manager gets an empty id along with the group's id.
  if (FShowPin && PinRect().contains(pos)) {
    TkivDockPanel *active = PanelAt(FActiveIndex);
    FManager->HandlePinClick(FGroupId, active ? FPanelIds.at(FActiveIndex) : QString());
    return;
  }
  EnsureTabs();
  if (FOverflow && FOverflowRect.contains(pos)) {
    ShowOverflowMenu();
    return;
  }
  const int index = TabIndexAt(pos);
  // Empty header space activates the group without changing its tab.
  if (index < 0) {
    FManager->HandleGroupActivate(FGroupId);
    return;
  }
  // Only arms the close: it happens on release, and only if the pointer is still on the button, so
  // the user can slide off to change their mind. Standing before the double click test, it keeps
  // two quick clicks here from counting as a double click on the tab.
  if (IsOverClose(index, pos)) {
    FPressIndex = index;
    FDragState = TkivDockTabDragState::tdsClose;
    return;
  }
  if (ADouble) {
    FDragState = TkivDockTabDragState::tdsNone;
    FManager->HandleTabDoubleClick(FPanelIds.at(index));
    return;
  }
  FPressIndex = index;
  FDownPos = pos;
  // The press is recorded before the manager is called, because activating may bring a Sync that
  // checks FPressIndex. Nothing of the group is used after the call.
  FDragState = TkivDockTabDragState::tdsPending;
  FManager->HandleTabActivate(FPanelIds.at(index));
}

void TkivDockTabGroup::mousePressEvent(QMouseEvent *AEvent)
{
  QWidget::mousePressEvent(AEvent);
  Press(AEvent, false);
}

// Leaves out the base class on purpose: its version calls mousePressEvent, which would handle the
// same click a second time as a single press.
void TkivDockTabGroup::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  Press(AEvent, true);
}

void TkivDockTabGroup::StartDock(const QPointF &)
{
  FDragState = TkivDockTabDragState::tdsDock;
  setCursor(Qt::SizeAllCursor);
  // Takes the keyboard focus so that Escape reaches keyPressEvent and can cancel the drag.
  if (focusPolicy() != Qt::NoFocus)
    setFocus(Qt::MouseFocusReason);
  FManager->HandleDragBegin(FPanelIds.at(FPressIndex), DockPlatformClass()->MouseScreenPos());
}

void TkivDockTabGroup::mouseMoveEvent(QMouseEvent *AEvent)
{
  QWidget::mouseMoveEvent(AEvent);
  const QPointF pos = AEvent->position();
  const double th = FManager->GetTheme()->TabHeight();
  switch (FDragState) {
  case TkivDockTabDragState::tdsPending: {
    if (FPressIndex < 0 || FPressIndex >= FPanelIds.size())
      return;
    const QPointF d = pos - FDownPos;
    // Small jitters stay a click. A move of 3 across and 4 down is exactly 5 and already starts a
    // drag.
    if (std::hypot(d.x(), d.y()) < 5)
      return;
    TkivDockPanel *panel = FManager->FindPanel(FPanelIds.at(FPressIndex));
    // A panel that may not be moved can be neither reordered nor docked; the press ends here and
    // later moves just update the hover.
    if (panel && !panel->CanMove()) {
      FDragState = TkivDockTabDragState::tdsNone;
      return;
    }
    // Sideways movement among several tabs reorders. A lone tab has nothing to reorder, so it goes
    // straight to docking, as does a pull of 18 or more up or down.
    if (FPanelIds.size() > 1 && std::fabs(d.y()) < 18) {
      FDragState = TkivDockTabDragState::tdsReorder;
      setCursor(Qt::SizeAllCursor);
    } else {
      StartDock(pos);
    }
    return;
  }
  case TkivDockTabDragState::tdsReorder: {
    // With a tab height of 26, reordering lasts while the pointer is between -18 and 44. Beyond
    // that the drag becomes a docking drag and does not change back.
    if (pos.y() < -18 || pos.y() > th + 18) {
      StartDock(pos);
      return;
    }
    // The middle of the header replaces the real height, so a pointer slightly above or below
    // still finds the tab in its column.
    const int index = TabIndexAt(QPointF(pos.x(), th / 2));
    if (index >= 0 && index != FPressIndex && FPressIndex >= 0 && FPressIndex < FPanelIds.size()) {
      const QString pressed = FPanelIds.at(FPressIndex);
      QPointer<TkivDockTabGroup> self(this);
      FManager->HandleTabReorder(pressed, index);
      if (!self)
        return;
      // The manager may have synchronised the list, so the pressed tab is looked up again by id
      // rather than assumed to sit at index. If it is gone, the last tab takes its place.
      const int now = int(FPanelIds.indexOf(pressed));
      FPressIndex = now >= 0 ? now : int(FPanelIds.size()) - 1;
    }
    return;
  }
  case TkivDockTabDragState::tdsDock:
    FManager->HandleDragMove(DockPlatformClass()->MouseScreenPos());
    return;
  case TkivDockTabDragState::tdsClose:
    // The highlight follows the pointer on and off the armed button, showing whether a release
    // would close the tab.
    SetHover(FPressIndex, IsOverClose(FPressIndex, pos), false);
    return;
  case TkivDockTabDragState::tdsNone: {
    const int index = TabIndexAt(pos);
    SetHover(index, IsOverClose(index, pos), FOverflow && FOverflowRect.contains(pos));
    const bool pinHover = FShowPin && PinRect().contains(pos);
    if (pinHover != FHoverPin) {
      FHoverPin = pinHover;
      update();
    }
    UpdateCursor(pos);
    return;
  }
  }
}

void TkivDockTabGroup::mouseReleaseEvent(QMouseEvent *AEvent)
{
  QWidget::mouseReleaseEvent(AEvent);
  // Copied and reset first: the manager calls below may come back into the group or delete it, and
  // must not find a drag that is already over.
  const TkivDockTabDragState state = FDragState;
  const int index = FPressIndex;
  FDragState = TkivDockTabDragState::tdsNone;
  FPressIndex = -1;
  if (state == TkivDockTabDragState::tdsReorder || state == TkivDockTabDragState::tdsDock)
    setCursor(Qt::ArrowCursor);
  if (state == TkivDockTabDragState::tdsDock)
    FManager->HandleDragEnd(DockPlatformClass()->MouseScreenPos(), false);
  else if (state == TkivDockTabDragState::tdsClose && index >= 0 && index < FPanelIds.size() &&
           IsOverClose(index, AEvent->position()))
    FManager->HandleTabClose(FPanelIds.at(index));
}

void TkivDockTabGroup::keyPressEvent(QKeyEvent *AEvent)
{
  // Escape counts only during a docking drag; otherwise it goes to the base class like other keys.
  if (AEvent->key() == Qt::Key_Escape && FDragState == TkivDockTabDragState::tdsDock) {
    AEvent->accept();
    CancelDrag();
    return;
  }
  QWidget::keyPressEvent(AEvent);
}

void TkivDockTabGroup::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  // While a button is held the highlight stays, so a close press keeps its tab marked when the
  // pointer leaves the group.
  if (FDragState != TkivDockTabDragState::tdsNone)
    return;
  SetHover(-1, false, false);
  if (FHoverPin) {
    FHoverPin = false;
    update();
  }
}

void TkivDockTabGroup::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  LayoutContent();
  // Marks the rectangles stale without calling update, as the resize itself brings a repaint, and
  // that recalculates them.
  FTabsValid = false;
}

} // namespace kivDockManager
