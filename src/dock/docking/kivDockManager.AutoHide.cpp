/*
 * Draws the edge strips and the flyout of auto-hide and turns mouse input into calls on the
 * manager. A strip gets its tabs through SetTabs, and LayoutTabs gives each one a rectangle that
 * painting, hit tests and hover then share, so the rectangles must be renewed whenever the tabs or
 * the widget size change. Hover and clicks leave as panel ids, a grip drag as a wanted size, and
 * the manager decides what opens, closes or resizes. Text widths and prepared captions come from
 * two caches shared by all strips.
 */
#include "dock/docking/kivDockManager.AutoHide.h"

#include <QFontMetricsF>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <cmath>
#include <memory>

#include "dock/docking/kivDockManager.Base.h"
#include "dock/docking/kivDockManager.Theme.h"

namespace kivDockManager {

namespace {

constexpr double kStrip = 30, kFirstTab = 6, kGroupGap = 10, kTabPad = 20, kTabGap = 2, kGrip = 5;
// Both limits are tested with > before an insert, so the caches hold at most 1000 widths and 500
// captions; the next miss empties the whole cache and starts again.
constexpr int kWidthCacheLimit = 999, kTextCacheLimit = 499;

// fromRgba keeps the alpha byte of the theme colour; the QColor constructor that takes a QRgb
// would drop it and paint translucent colours opaque.
QColor Color(TAlphaColor AColor)
{
  return QColor::fromRgba(AColor);
}

bool Vertical(TkivDockPosition ASide)
{
  return ASide == TkivDockPosition::dkLeft || ASide == TkivDockPosition::dkRight;
}

// Both caches live for the process; the UI thread is the only user.
QHash<QString, double> &WidthCache()
{
  static QHash<QString, double> cache;
  return cache;
}

// A caption laid out once for reuse in later paints. Size takes its width from the laid out text
// but its height from the font metrics, so captions in one font are centred on the same line.
struct TPreparedCaption {
  QStaticText Text;
  QSizeF Size;
};

QHash<QString, std::shared_ptr<TPreparedCaption>> &PreparedCache()
{
  static QHash<QString, std::shared_ptr<TPreparedCaption>> cache;
  return cache;
}

} // namespace

int TkivDockAutoHideStrip::WidthCacheCount()
{
  return int(WidthCache().size());
}

int TkivDockAutoHideStrip::TextCacheCount()
{
  return int(PreparedCache().size());
}

TkivDockAutoHideStrip::TkivDockAutoHideStrip(QWidget *AParent, TkivDockManagerBase *AManager, TkivDockPosition ASide)
    : QWidget(AParent), FManager(AManager), FSide(ASide)
{
  // Without tracking, Qt sends move events only while a button is held, and hovering over a tab
  // would go unnoticed.
  setMouseTracking(true);
}

// Takes family and size from the theme on each call, so a theme change is picked up without a
// reset here. The size is at least 11 pixels and rounded to whole pixels: 9 gives 11, 12.5 gives
// 13. An empty family keeps the application's default font.
QFont TkivDockAutoHideStrip::CaptionFont() const
{
  const TkivDockTheme *theme = FManager->GetTheme();
  QFont font;
  if (!theme->FontFamily().isEmpty())
    font.setFamily(theme->FontFamily());
  font.setPixelSize(std::max(11, int(std::lround(std::max(theme->FontSize(), 11.0f)))));
  return font;
}

double TkivDockAutoHideStrip::MeasureText(const QString &ACaption) const
{
  const QFont font = CaptionFont();
  // Everything that affects the width is in the key, with character 1 between the parts so that
  // they cannot run together. A new theme font therefore misses the old entries instead of reusing
  // their widths.
  const QString key = font.family() + QChar(1) + QString::number(font.pixelSize()) + QChar(1) + ACaption;
  auto &cache = WidthCache();
  const auto it = cache.constFind(key);
  if (it != cache.constEnd())
    return it.value();
  if (cache.size() > kWidthCacheLimit)
    cache.clear();
  const double w = QFontMetricsF(font).horizontalAdvance(ACaption);
  cache.insert(key, w);
  return w;
}

// The Rect values passed in are overwritten by LayoutTabs. The hover index is dropped because it
// pointed into the old list; if the pointer still rests on a tab, its next move reports that tab
// again.
void TkivDockAutoHideStrip::SetTabs(const QList<TkivDockAutoHideTab> &ATabs)
{
  FTabs = ATabs;
  FHoverIndex = -1;
  LayoutTabs();
  update();
}

void TkivDockAutoHideStrip::SetActivePanel(const QString &APanelId)
{
  if (FActivePanel == APanelId)
    return;
  FActivePanel = APanelId;
  update();
}

// Places the tabs one after another along the strip, each spanning its full thickness. A caption
// 50.3 wide gives a tab of 51 + 20 = 71, so the first runs from 6 to 77 and the next starts at 79,
// or at 89 if its group key differs. Only neighbours are compared, so the tabs of a group must
// stand together in the list.
void TkivDockAutoHideStrip::LayoutTabs()
{
  double pos = kFirstTab;
  for (int i = 0; i < FTabs.size(); ++i) {
    if (i > 0 && FTabs[i].GroupKey != FTabs[i - 1].GroupKey)
      pos += kGroupGap;
    const double len = std::ceil(MeasureText(FTabs[i].Caption)) + kTabPad;
    FTabs[i].Rect = Vertical(FSide) ? QRectF(QPointF(0, pos), QPointF(width(), pos + len))
                                    : QRectF(QPointF(pos, 0), QPointF(pos + len, height()));
    pos += len + kTabGap;
  }
}

int TkivDockAutoHideStrip::TabAt(const QPointF &APoint) const
{
  for (int i = 0; i < FTabs.size(); ++i) {
    const QRectF &r = FTabs[i].Rect;
    // Left and top edges belong to the tab, right and bottom edges do not. A point in a gap
    // between tabs hits nothing and gives -1.
    if (APoint.x() >= r.left() && APoint.x() < r.right() && APoint.y() >= r.top() && APoint.y() < r.bottom())
      return i;
  }
  return -1;
}

QRectF TkivDockAutoHideStrip::TabRectOf(const QString &APanelId) const
{
  for (const TkivDockAutoHideTab &tab : FTabs)
    if (SameDockId(tab.PanelId, APanelId))
      return tab.Rect;
  return QRectF();
}

void TkivDockAutoHideStrip::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  PaintTo(p);
}

void TkivDockAutoHideStrip::PaintTo(QPainter &APainter) const
{
  const TkivDockTheme *theme = FManager->GetTheme();
  APainter.save();
  APainter.setRenderHint(QPainter::Antialiasing);
  APainter.fillRect(rect(), Color(theme->HeaderBackground()));
  const QFont font = CaptionFont();
  const QColor textColor = Color(theme->TabText());
  for (int i = 0; i < FTabs.size(); ++i) {
    const TkivDockAutoHideTab &tab = FTabs[i];
    const QRectF r = tab.Rect;
    // An empty active id means that no panel is out, so it must not match any tab.
    const bool active = !FActivePanel.isEmpty() && SameDockId(tab.PanelId, FActivePanel);
    APainter.setPen(Qt::NoPen);
    if (i == FHoverIndex || active) {
      APainter.setBrush(Color(theme->TabHover()));
      APainter.drawRoundedRect(r, 2, 2);
    }
    // The 3 pixel bar lies on the tab edge that faces the content: the right edge on a left strip,
    // the top edge on a bottom strip. It is inset by 2 at both ends.
    QRectF bar;
    switch (FSide) {
    case TkivDockPosition::dkLeft:
      bar = QRectF(QPointF(r.right() - 3, r.top() + 2), QPointF(r.right(), r.bottom() - 2));
      break;
    case TkivDockPosition::dkTop:
      bar = QRectF(QPointF(r.left() + 2, r.bottom() - 3), QPointF(r.right() - 2, r.bottom()));
      break;
    case TkivDockPosition::dkRight:
      bar = QRectF(QPointF(r.left(), r.top() + 2), QPointF(r.left() + 3, r.bottom() - 2));
      break;
    default:
      bar = QRectF(QPointF(r.left() + 2, r.top()), QPointF(r.right() - 2, r.top() + 3));
      break;
    }
    APainter.fillRect(bar, Color(active ? theme->Accent() : theme->Border()));

    // The prepared caption for this font, colour, opacity and box.
    const bool turned = Vertical(FSide);
    // The box is the tab as the caption sees it, with length first. A side tab 30 wide and 71 high
    // gives a box of 71 by 30.
    const QSizeF box = turned ? QSizeF(r.height(), r.width()) : r.size();
    const QString key = font.family() + QChar(1) + QString::number(font.pixelSize()) + QChar(1) +
                        QStringLiteral("%1").arg(textColor.rgba(), 8, 16, QChar('0')).toUpper() + QChar(1) +
                        QString::number(windowOpacity()) + QChar(1) + QString::number(box.width()) + "x" +
                        QString::number(box.height()) + QChar(1) + tab.Caption;
    auto &cache = PreparedCache();
    std::shared_ptr<TPreparedCaption> prepared = cache.value(key);
    if (!prepared) {
      if (cache.size() > kTextCacheLimit)
        cache.clear();
      prepared = std::make_shared<TPreparedCaption>();
      prepared->Text.setText(tab.Caption);
      // Plain text keeps a caption with angle brackets literal; the default format would guess and
      // might read it as markup.
      prepared->Text.setTextFormat(Qt::PlainText);
      prepared->Text.setTextWidth(-1);
      prepared->Text.prepare(QTransform(), font);
      prepared->Size = QSizeF(prepared->Text.size().width(), QFontMetricsF(font).height());
      cache.insert(key, prepared);
    }
    APainter.save();
    APainter.setFont(font);
    APainter.setPen(textColor);
    if (turned) {
      // Turned 90 degrees clockwise: the caption reads from top to bottom.
      APainter.translate(r.right(), r.top());
      // With the origin at the tab's top right corner, the turned x axis runs down the tab and the
      // y axis runs from right to left, so the box covers the tab exactly.
      APainter.rotate(90);
    } else {
      APainter.translate(r.left(), r.top());
    }
    // Set after the transform, so the clip is in caption coordinates. The inner save and restore
    // keep clip and rotation from reaching the next tab.
    APainter.setClipRect(QRectF(QPointF(0, 0), box));
    APainter.drawStaticText(QPointF((box.width() - prepared->Size.width()) / 2,
                                    (box.height() - prepared->Size.height()) / 2),
                            prepared->Text);
    APainter.restore();
  }
  APainter.restore();
}

// Reports a change of tab, not every move, so resting on a tab leaves the manager's hover time
// running. Moving into a gap reports an empty id, which ends the hover.
void TkivDockAutoHideStrip::mouseMoveEvent(QMouseEvent *AEvent)
{
  const int i = TabAt(AEvent->position());
  if (i == FHoverIndex)
    return;
  FHoverIndex = i;
  update();
  FManager->HandleAutoHideHover(i >= 0 ? FTabs[i].PanelId : QString());
}

void TkivDockAutoHideStrip::mousePressEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() != Qt::LeftButton)
    return;
  const int i = TabAt(AEvent->position());
  if (i >= 0)
    FManager->HandleAutoHideClick(FTabs[i].PanelId);
}

void TkivDockAutoHideStrip::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  FHoverIndex = -1;
  update();
  FManager->HandleAutoHideHover(QString());
}

void TkivDockAutoHideStrip::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  // Tab rectangles span the strip's thickness, so they go stale when the widget is resized.
  LayoutTabs();
}

// --- flyout ----------------------------------------------------------------------------------

TkivDockFlyout::TkivDockFlyout(QWidget *AParent, TkivDockManagerBase *AManager) : QWidget(AParent), FManager(AManager)
{
  setMouseTracking(true);
}

void TkivDockFlyout::SetSide(TkivDockPosition ASide)
{
  if (FSide == ASide)
    return;
  FSide = ASide;
  update();
}

// The grip is the 5 pixel band on the edge away from the strip. On a left flyout 240 wide it
// covers x from 235 to 240. ContentRect gives the remaining area and must use the same side and
// thickness.
QRectF TkivDockFlyout::GripRect() const
{
  const double w = width(), h = height();
  switch (FSide) {
  case TkivDockPosition::dkLeft:
    return QRectF(QPointF(w - kGrip, 0), QPointF(w, h));
  case TkivDockPosition::dkTop:
    return QRectF(QPointF(0, h - kGrip), QPointF(w, h));
  case TkivDockPosition::dkRight:
    return QRectF(QPointF(0, 0), QPointF(kGrip, h));
  default:
    return QRectF(QPointF(0, 0), QPointF(w, kGrip));
  }
}

QRectF TkivDockFlyout::ContentRect() const
{
  QRectF r(rect());
  switch (FSide) {
  case TkivDockPosition::dkLeft:
    r.setRight(r.right() - kGrip);
    break;
  case TkivDockPosition::dkTop:
    r.setBottom(r.bottom() - kGrip);
    break;
  case TkivDockPosition::dkRight:
    r.setLeft(r.left() + kGrip);
    break;
  default:
    r.setTop(r.top() + kGrip);
    break;
  }
  return r;
}

void TkivDockFlyout::paintEvent(QPaintEvent *)
{
  const TkivDockTheme *theme = FManager->GetTheme();
  QPainter p(this);
  p.fillRect(GripRect(), Color(theme->Splitter()));
  QColor border = Color(theme->Accent());
  border.setAlphaF(float(border.alphaF() * 0.6 * windowOpacity()));
  p.setPen(QPen(border, 1));
  // The half pixel inset centres the 1 pixel pen on the outermost pixels, so the frame is not cut
  // off at the widget's edge.
  p.drawRect(QRectF(QPointF(0.5, 0.5), QPointF(width() - 0.5, height() - 0.5)));
}

void TkivDockFlyout::mousePressEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() != Qt::LeftButton || !GripRect().contains(AEvent->position()))
    return;
  FResizing = true;
  // The start is kept in global coordinates because the flyout changes size under the pointer, and
  // on the right and bottom its origin moves too, which would distort a local difference.
  FResizeStart = AEvent->globalPosition();
  FResizeStartSize = Vertical(FSide) ? width() : height();
}

void TkivDockFlyout::mouseMoveEvent(QMouseEvent *AEvent)
{
  // During a drag the resize cursor stays even if the pointer leaves the grip, as it does once the
  // size reaches a limit.
  const bool over = FResizing || GripRect().contains(AEvent->position());
  setCursor(over ? (Vertical(FSide) ? Qt::SplitHCursor : Qt::SplitVCursor) : Qt::ArrowCursor);
  if (!FResizing)
    return;
  const QPointF now = AEvent->globalPosition();
  // Positive means larger on every side. On the right, dragging from x 1000 to 980 gives +20,
  // since that flyout grows to the left.
  double delta;
  switch (FSide) {
  case TkivDockPosition::dkLeft:
    delta = now.x() - FResizeStart.x();
    break;
  case TkivDockPosition::dkTop:
    delta = now.y() - FResizeStart.y();
    break;
  case TkivDockPosition::dkRight:
    delta = FResizeStart.x() - now.x();
    break;
  default:
    delta = FResizeStart.y() - now.y();
    break;
  }
  // The size is worked out from the start of the drag, not from the last move, so movement beyond
  // the manager's limits does not add up.
  FManager->HandleFlyoutResize(FResizeStartSize + delta);
}

void TkivDockFlyout::mouseReleaseEvent(QMouseEvent *)
{
  FResizing = false;
}

} // namespace kivDockManager
