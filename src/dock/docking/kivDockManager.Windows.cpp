/*
 * Shows floating sites as top-level tool windows or as inner windows inside a parent, and paints
 * the ghost that previews a drop. Both kinds of site window create a site host, keep it fitted to
 * their area, and hand user actions to optional callbacks. The inner window draws its own caption
 * and frame: a hit test turns the mouse position into a zone, and that zone drives cursor,
 * highlight, dragging and clicks. Colours and sizes are read from the manager's theme at the time
 * of use, so ApplyTheme has to run after a theme change. Caption text goes through one shared
 * cache of prepared texts.
 */
#include "dock/docking/kivDockManager.Windows.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include <algorithm>
#include <cmath>
#include <memory>

#include "dock/docking/kivDockManager.Base.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.Theme.h"

namespace kivDockManager {

namespace {

QColor ColorWindows(TAlphaColor AColor)
{
  // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would ignore.
  return QColor::fromRgba(AColor);
}

// Prepared texts by font, colour, opacity and text; the UI thread is the only user.
QHash<QString, std::shared_ptr<QStaticText>> &TextCacheWindows()
{
  static QHash<QString, std::shared_ptr<QStaticText>> cache;
  return cache;
}

constexpr int kWindowsTextCacheLimit = 200;

} // namespace

void DrawCachedText(QPainter &APainter, const QRectF &ARect, const QString &AText, double AOpacity)
{
  // The negated comparisons also turn away NaN sizes, which a plain "<= 0" would let through.
  if (AText.isEmpty() || !(ARect.width() > 0) || !(ARect.height() > 0))
    return;
  const QFont font = APainter.font();
  const QColor color = APainter.pen().color();
  // Character 1 separates the parts so that neighbouring values cannot run together. A font set in
  // points reports a pixel size of -1, so its point size is used instead.
  const QString key = font.family() + QChar(1) + QString::number(font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF()) +
                      QChar(1) + QString::number(int(font.weight())) + (font.italic() ? "i" : "") +
                      (font.underline() ? "u" : "") + QChar(1) +
                      QStringLiteral("%1").arg(color.rgba(), 8, 16, QChar('0')).toUpper() + QChar(1) +
                      QString::number(AOpacity) + QChar(1) + AText;
  auto &cache = TextCacheWindows();
  std::shared_ptr<QStaticText> text = cache.value(key);
  if (!text) {
    // Emptying happens before the new entry is made, so the text about to be drawn is not lost
    // with the others.
    if (cache.size() >= kWindowsTextCacheLimit)
      cache.clear();
    text = std::make_shared<QStaticText>(AText);
    text->setTextFormat(Qt::PlainText);
    text->setTextWidth(-1); // one line, no wrap
    // Prepared with the painter's own font, so that the layout work is done once and not at the
    // first draw.
    text->prepare(QTransform(), font);
    cache.insert(key, text);
  }
  // A rectangle 24 high and a font 16 high start the text 4 below the top. A taller font gives a
  // negative offset and is cut evenly above and below by the clip.
  const double h = QFontMetricsF(font).height();
  APainter.save();
  // Intersecting keeps a clip the caller has already set. Opacity is multiplied for the same
  // reason, and restore() undoes both.
  APainter.setClipRect(ARect, Qt::IntersectClip);
  APainter.setOpacity(APainter.opacity() * AOpacity);
  APainter.drawStaticText(QPointF(ARect.left(), ARect.top() + (ARect.height() - h) / 2), *text);
  APainter.restore();
}

int DrawCachedTextCacheCount()
{
  return int(TextCacheWindows().size());
}

// --- floating window -------------------------------------------------------------------------

TkivDockFloatingWindow::TkivDockFloatingWindow(TkivDockManagerBase *AManager, const QString &ASiteId)
    : QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FManager(AManager), FSiteId(ASiteId)
{
  // The host has to exist before ApplyTheme, which calls update() on it.
  FHost = new TkivDockSiteHost(this, AManager, ASiteId);
  ApplyTheme();
}

void TkivDockFloatingWindow::ApplyTheme()
{
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ColorWindows(FManager->GetTheme()->Background()));
  setPalette(pal);
  setAutoFillBackground(true);
  FHost->update();
}

void TkivDockFloatingWindow::SetScreenBounds(const QRectF &ARect)
{
  // Position and size are rounded separately, so the right edge can differ from its own rounded
  // value: left 0.5 and width 10.5 become 0 and 10, although the exact right edge is 11.
  setGeometry(int(std::nearbyint(ARect.left())), int(std::nearbyint(ARect.top())),
              int(std::nearbyint(ARect.width())), int(std::nearbyint(ARect.height())));
}

QRectF TkivDockFloatingWindow::ScreenBounds() const
{
  // geometry() leaves out the window frame just as setGeometry() does, so the result can go back
  // into SetScreenBounds without drifting.
  return QRectF(geometry());
}

void TkivDockFloatingWindow::ForceClose()
{
  // The flag stays set, so a close event arriving later is accepted and OnCloseRequest is not
  // called again. The window is hidden here, not deleted.
  FAllowClose = true;
  hide();
}

void TkivDockFloatingWindow::closeEvent(QCloseEvent *AEvent)
{
  if (FAllowClose) {
    AEvent->accept();
    return;
  }
  // The manager closes the site's panels one by one; the window goes when its site is empty.
  AEvent->ignore();
  // Without a handler the close button has no effect, because the event has already been ignored.
  if (OnCloseRequest)
    OnCloseRequest(this);
}

void TkivDockFloatingWindow::changeEvent(QEvent *AEvent)
{
  QWidget::changeEvent(AEvent);
  // ActivationChange arrives on gaining and on losing activation; isActiveWindow() lets just the
  // gain through.
  if (AEvent->type() == QEvent::ActivationChange && isActiveWindow() && OnActivated)
    OnActivated(this);
}

void TkivDockFloatingWindow::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  // There is no layout object, so the host is stretched over the client area by hand.
  FHost->setGeometry(rect());
}

// --- ghost window ----------------------------------------------------------------------------

TkivDockGhostView::TkivDockGhostView(QWidget *AParent, TkivDockManagerBase *AManager)
    : QWidget(AParent), FManager(AManager)
{
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TkivDockGhostView::paintEvent(QPaintEvent *)
{
  const TkivDockTheme *theme = FManager->GetTheme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  // The translucent colours are laid over the theme's background, so that the preview looks the
  // same with and without a compositor; the window opacity does the rest.
  p.fillRect(r, ColorWindows(theme->Background()));
  p.setPen(Qt::NoPen);
  p.setBrush(ColorWindows(theme->PreviewFill()));
  p.drawRoundedRect(r, 4, 4);
  // Keeps the tab band inside a very low ghost: a tab height of 28 in a view 20 high becomes 20.
  const double tabHeight = std::min<double>(theme->TabHeight(), r.height());
  QPainterPath band;
  // The outline runs from the band's lower left corner up and around, rounding the two top corners
  // by 4 to match the rounded rectangle below it. The lower corners stay square, and closing the
  // path supplies the bottom edge.
  band.moveTo(r.left(), r.top() + tabHeight);
  band.lineTo(r.left(), r.top() + 4);
  band.quadTo(r.topLeft(), QPointF(r.left() + 4, r.top()));
  band.lineTo(r.right() - 4, r.top());
  band.quadTo(r.topRight(), QPointF(r.right(), r.top() + 4));
  band.lineTo(r.right(), r.top() + tabHeight);
  band.closeSubpath();
  p.setBrush(ColorWindows(ColorWithAlpha(theme->Accent(), 176)));
  p.drawPath(band);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(ColorWindows(theme->Accent()), 2));
  // A pen 2 wide reaches 1 to either side of its line, so the inset of 1 keeps the whole stroke
  // inside the widget.
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 4, 4);
}

TkivDockGhostWindow::TkivDockGhostWindow(TkivDockManagerBase *AManager)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
  // Showing the ghost must not take activation from the window in which the drag is running.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setWindowOpacity(0.7);
  FView = new TkivDockGhostView(this, AManager);
}

void TkivDockGhostWindow::ShowAt(const QRectF &AScreenRect)
{
  // The geometry is set before the first show(), so the ghost does not flash at an old place.
  // Later calls just move it.
  setGeometry(int(std::nearbyint(AScreenRect.left())), int(std::nearbyint(AScreenRect.top())),
              int(std::nearbyint(AScreenRect.width())), int(std::nearbyint(AScreenRect.height())));
  if (!isVisible())
    show();
  // Moving the window does not by itself repaint the view; the update picks up theme colours that
  // have changed since.
  FView->update();
}

void TkivDockGhostWindow::HideGhost()
{
  if (isVisible())
    hide();
}

void TkivDockGhostWindow::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  FView->setGeometry(rect());
}

// --- inner window ----------------------------------------------------------------------------

TkivDockInnerWindow::TkivDockInnerWindow(TkivDockManagerBase *AManager, const QString &ASiteId)
    : QWidget(nullptr), FManager(AManager), FSiteId(ASiteId)
{
  // Without tracking, move events would come just while a button is held, and hover highlight and
  // edge cursors would not work.
  setMouseTracking(true);
  FHost = new TkivDockSiteHost(this, AManager, ASiteId);
  ApplyTheme();
}

double TkivDockInnerWindow::CaptionHeight() const
{
  // This is the y coordinate where the caption ends, including the 4 pixel frame above it. A tab
  // height of 28 gives 26 + 4 = 30, and one of 20 is raised to 22 + 4 = 26.
  return std::max(FManager->GetTheme()->TabHeight() - 2.0, 22.0) + 4;
}

QRectF TkivDockInnerWindow::CaptionRect() const
{
  return QRectF(QPointF(4, 4), QPointF(width() - 4, CaptionHeight()));
}

QRectF TkivDockInnerWindow::CloseButtonRect() const
{
  const QRectF c = CaptionRect();
  const double s = c.height() - 4;
  // With a width of 300 and a caption height of 30, the caption spans 4 to 296 and the button side
  // is 22, so the button covers x 270 to 292.
  return QRectF(c.right() - 2 - (s + 2), c.top() + 2, s, s);
}

QRectF TkivDockInnerWindow::DockButtonRect() const
{
  const QRectF c = CaptionRect();
  const double s = c.height() - 4;
  // One button step further left than the close button: with the same numbers x 246 to 268,
  // leaving a gap of 2.
  return QRectF(c.right() - 2 - 2 * (s + 2), c.top() + 2, s, s);
}

TkivDockInnerHit TkivDockInnerWindow::HitAt(const QPointF &APoint) const
{
  const double x = APoint.x(), y = APoint.y(), w = width(), h = height();
  if (x < 0 || y < 0 || x >= w || y >= h)
    return TkivDockInnerHit::ihNone;
  // Buttons are tested before the edges, and corners before the sides, because the zones overlap
  // and the first match wins.
  if (CloseButtonRect().contains(APoint))
    return TkivDockInnerHit::ihClose;
  if (DockButtonRect().contains(APoint))
    return TkivDockInnerHit::ihDock;
  const bool nearLeft = x < 4, nearRight = x >= w - 4, nearTop = y < 4, nearBottom = y >= h - 4;
  // A corner is an L with arms 12 long and 4 thick: (10, 2) and (2, 10) hit the top left corner,
  // while (10, 10) falls through to the caption.
  if ((nearTop || nearLeft) && x < 12 && y < 12)
    return TkivDockInnerHit::ihTopLeft;
  if ((nearTop || nearRight) && x >= w - 12 && y < 12)
    return TkivDockInnerHit::ihTopRight;
  if ((nearBottom || nearLeft) && x < 12 && y >= h - 12)
    return TkivDockInnerHit::ihBottomLeft;
  if ((nearBottom || nearRight) && x >= w - 12 && y >= h - 12)
    return TkivDockInnerHit::ihBottomRight;
  if (nearLeft)
    return TkivDockInnerHit::ihLeft;
  if (nearRight)
    return TkivDockInnerHit::ihRight;
  if (nearTop)
    return TkivDockInnerHit::ihTop;
  if (nearBottom)
    return TkivDockInnerHit::ihBottom;
  // Below the caption the inner area belongs to the host, so it counts as no zone.
  return y < CaptionHeight() ? TkivDockInnerHit::ihCaption : TkivDockInnerHit::ihNone;
}

Qt::CursorShape TkivDockInnerWindow::CursorFor(TkivDockInnerHit AHit)
{
  switch (AHit) {
  case TkivDockInnerHit::ihDock:
  case TkivDockInnerHit::ihClose:
    return Qt::PointingHandCursor;
  case TkivDockInnerHit::ihLeft:
  case TkivDockInnerHit::ihRight:
    return Qt::SizeHorCursor;
  case TkivDockInnerHit::ihTop:
  case TkivDockInnerHit::ihBottom:
    return Qt::SizeVerCursor;
  case TkivDockInnerHit::ihTopLeft:
  case TkivDockInnerHit::ihBottomRight:
    return Qt::SizeFDiagCursor;
  case TkivDockInnerHit::ihTopRight:
  case TkivDockInnerHit::ihBottomLeft:
    return Qt::SizeBDiagCursor;
  // The caption shows a plain arrow while hovering; the move cursor is set by Press once a drag
  // starts.
  default:
    return Qt::ArrowCursor;
  }
}

QRectF TkivDockInnerWindow::ClampRect(const QRectF &ARect, const QRectF &AArea, double ACaptionHeight)
{
  // The minimum size of 160 by 100 beats the area: with an area 120 wide, the limit is raised to
  // 160 and the window sticks out.
  double w = std::max(ARect.width(), 160.0), h = std::max(ARect.height(), 100.0);
  if (AArea.width() > 0)
    w = std::min(std::max(AArea.width(), 160.0), w);
  if (AArea.height() > 0)
    h = std::min(std::max(AArea.height(), 100.0), h);
  QRectF r(ARect.topLeft(), QSizeF(w, h));
  // An area without extent, as passed when there is no parent, limits nothing but the minimum
  // size.
  if (!(AArea.width() > 0) || !(AArea.height() > 0))
    return r;
  // Keeps the caption reachable: in an area 600 high with a caption of 30, a top of 590 becomes
  // 570. The top edge is checked afterwards, so it wins in an area lower than the caption.
  if (r.top() > AArea.bottom() - ACaptionHeight)
    r.moveTop(AArea.bottom() - ACaptionHeight);
  if (r.top() < AArea.top())
    r.moveTop(AArea.top());
  // At least 80 pixels stay within reach sideways: in an area 0 to 800, a left of 790 becomes 720,
  // and a right edge of 50 is moved to 80.
  if (r.left() > AArea.right() - 80)
    r.moveLeft(AArea.right() - 80);
  if (r.right() < AArea.left() + 80)
    r.moveRight(AArea.left() + 80);
  return r;
}

QRectF TkivDockInnerWindow::FitRect(const QRectF &ARect, const QRectF &AArea)
{
  // Used here for the size limits; the steps below then pull the whole rectangle inside, where
  // ClampRect alone would let it hang over.
  QRectF r = ClampRect(ARect, AArea, 0);
  if (AArea.isEmpty())
    return r;
  // In an area 800 wide, a window 300 wide at 700 moves to 500. Left and top are corrected after
  // right and bottom, so the upper left corner stays visible if the window does not fit.
  if (r.right() > AArea.right())
    r.moveRight(AArea.right());
  if (r.left() < AArea.left())
    r.moveLeft(AArea.left());
  if (r.bottom() > AArea.bottom())
    r.moveBottom(AArea.bottom());
  if (r.top() < AArea.top())
    r.moveTop(AArea.top());
  return r;
}

void TkivDockInnerWindow::ClampToParent()
{
  QWidget *parent = parentWidget();
  // A running drag limits itself against its start bounds, and a change from outside would work
  // against it.
  if (!parent || FDragging)
    return;
  const QRectF r = ClampRect(QRectF(geometry()), QRectF(parent->rect()), CaptionHeight());
  if (r.toRect() != geometry())
    setGeometry(r.toRect());
}

void TkivDockInnerWindow::ApplyTheme()
{
  // The side and bottom margins of 4 keep the host off the resize edges, which would otherwise get
  // no mouse events. The top margin follows the theme's tab height.
  setContentsMargins(4, int(CaptionHeight()), 4, 4);
  // New margins alone cause no resize event, so the host has to be placed here as well.
  FHost->setGeometry(contentsRect());
  update();
  FHost->update();
}

void TkivDockInnerWindow::SetActive(bool AValue)
{
  if (FActive == AValue)
    return;
  FActive = AValue;
  update();
}

void TkivDockInnerWindow::SetCaption(const QString &AValue)
{
  if (FCaption == AValue)
    return;
  FCaption = AValue;
  update();
}

void TkivDockInnerWindow::SetHot(TkivDockInnerHit AHit)
{
  // Called for each hover move; the comparison avoids a repaint while the mouse stays in one zone.
  if (FHot == AHit)
    return;
  FHot = AHit;
  update();
}

void TkivDockInnerWindow::paintEvent(QPaintEvent *)
{
  const TkivDockTheme *theme = FManager->GetTheme();
  const QColor caption = ColorWindows(FActive ? theme->Accent() : theme->HeaderBackground());
  const TAlphaColor text = FActive ? theme->AccentText() : theme->TabText();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  p.fillRect(r, ColorWindows(theme->HeaderBackground()));
  p.fillRect(QRectF(0, 0, r.width(), CaptionRect().bottom()), caption);

  QFont font;
  if (!theme->FontFamily().isEmpty())
    font.setFamily(theme->FontFamily());
  // QFont does not accept a pixel size of 0 or less, hence the lower bound of 1.
  font.setPixelSize(std::max(1, int(std::lround(theme->FontSize()))));
  font.setBold(true);
  p.setFont(font);
  p.setPen(ColorWindows(text));
  const QRectF dock = DockButtonRect(), close = CloseButtonRect();
  // The text stops 4 before the dock button. If no room is left, the rectangle's width is negative
  // and DrawCachedText draws nothing.
  DrawCachedText(p, QRectF(QPointF(CaptionRect().left() + 6, CaptionRect().top()),
                           QPointF(dock.left() - 4, CaptionRect().bottom())),
                 FCaption);

  p.setPen(Qt::NoPen);
  if (FHot == TkivDockInnerHit::ihDock) {
    p.setBrush(ColorWindows(ColorWithAlpha(text, 56)));
    p.drawRoundedRect(dock, 3, 3);
  }
  // The dock symbol is a small window: an outline with its upper third filled. The hover
  // background has to be painted first, or it would cover the symbol.
  const QRectF dg = dock.adjusted(5, 5, -5, -5);
  p.setBrush(ColorWindows(text));
  p.drawRect(QRectF(dg.left(), dg.top(), dg.width(), dg.height() / 3));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(ColorWindows(text), 1));
  p.drawRect(dg);

  p.setPen(Qt::NoPen);
  if (FHot == TkivDockInnerHit::ihClose) {
    p.setBrush(ColorWindows(ColorWithAlpha(text, 56)));
    p.drawRoundedRect(close, 3, 3);
  }
  const QRectF cg = close.adjusted(6, 6, -6, -6);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(ColorWindows(text), 1.5));
  p.drawLine(cg.topLeft(), cg.bottomRight());
  p.drawLine(cg.topRight(), cg.bottomLeft());

  p.setPen(QPen(ColorWindows(FActive ? theme->Accent() : theme->Border()), 1));
  // The brush is still empty from the close cross; with a filled one this frame would paint over
  // the caption. The half pixel inset centres the 1 wide pen on the pixels.
  p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

void TkivDockInnerWindow::Press(QMouseEvent *AEvent, bool ADouble)
{
  // Raising and activating come before the button test, so a right or middle click also brings the
  // window forward.
  raise();
  if (OnActivated)
    OnActivated(this);
  if (AEvent->button() != Qt::LeftButton)
    return;
  FPressed = HitAt(AEvent->position());
  FHot = FPressed;
  // A second press of a double click records its zone but starts no drag; neither do the buttons,
  // which act on release.
  if (ADouble || FPressed == TkivDockInnerHit::ihNone || FPressed == TkivDockInnerHit::ihDock ||
      FPressed == TkivDockInnerHit::ihClose)
    return;
  FDragging = true;
  // Kept in global coordinates, since the window moves under the mouse and local ones would shift
  // with it.
  FDragStart = AEvent->globalPosition();
  FStartBounds = QRectF(geometry());
  if (FPressed == TkivDockInnerHit::ihCaption)
    setCursor(Qt::SizeAllCursor);
}

void TkivDockInnerWindow::mousePressEvent(QMouseEvent *AEvent)
{
  Press(AEvent, false);
}

void TkivDockInnerWindow::mouseMoveEvent(QMouseEvent *AEvent)
{
  if (!FDragging) {
    SetHot(HitAt(AEvent->position()));
    setCursor(CursorFor(FHot));
    return;
  }
  QWidget *parent = parentWidget();
  const QPointF now = AEvent->globalPosition();
  // Both points are mapped into the parent, so the distance is in the same units as geometry().
  const QPointF d = parent ? parent->mapFromGlobal(now) - parent->mapFromGlobal(FDragStart) : now - FDragStart;
  // Each move is worked out from the start bounds and not from the last position, so the window
  // finds the pointer again after being held back at a limit.
  const QRectF start = FStartBounds;
  const QRectF area = parent ? QRectF(parent->rect()) : QRectF();
  QRectF r = start;
  using H = TkivDockInnerHit;
  const H hit = FPressed;
  if (hit == H::ihCaption) {
    r = ClampRect(start.translated(d), area, CaptionHeight());
  } else {
    // The right edge stays put. For a window from 100 to 400 in an area starting at 0, a shift of
    // -150 stops at 0 and one of +200 stops at 240, keeping 160. A window that already began
    // outside the area keeps its own start as the limit, so it does not jump.
    if (hit == H::ihLeft || hit == H::ihTopLeft || hit == H::ihBottomLeft)
      r.setLeft(std::min(start.right() - 160, std::max(std::min(start.left(), area.left()), start.left() + d.x())));
    if (hit == H::ihRight || hit == H::ihTopRight || hit == H::ihBottomRight)
      r.setRight(
          std::max(start.left() + 160, std::min(std::max(start.right(), area.right()), start.right() + d.x())));
    if (hit == H::ihTop || hit == H::ihTopLeft || hit == H::ihTopRight)
      r.setTop(std::min(start.bottom() - 100, std::max(std::min(start.top(), area.top()), start.top() + d.y())));
    // Same pattern as the sides, with a minimum height of 100.
    if (hit == H::ihBottom || hit == H::ihBottomLeft || hit == H::ihBottomRight)
      r.setBottom(
          std::max(start.top() + 100, std::min(std::max(start.bottom(), area.bottom()), start.bottom() + d.y())));
  }
  const QRect target(int(std::nearbyint(r.left())), int(std::nearbyint(r.top())), int(std::nearbyint(r.width())),
                     int(std::nearbyint(r.height())));
  if (target != geometry())
    setGeometry(target);
}

void TkivDockInnerWindow::mouseReleaseEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() != Qt::LeftButton)
    return;
  const TkivDockInnerHit pressed = FPressed;
  FPressed = TkivDockInnerHit::ihNone;
  // Has to be worked out before FDragging is cleared. A press and release without movement does
  // not count as a change.
  const bool moved = FDragging && QRectF(geometry()) != FStartBounds;
  FDragging = false;
  const TkivDockInnerHit now = HitAt(AEvent->position());
  SetHot(now);
  setCursor(CursorFor(now));
  // The new bounds are reported once at the end of the drag, not during the moves.
  if (moved) {
    if (OnBoundsChanged)
      OnBoundsChanged(this);
    return;
  }
  // Press and release must hit the same button, so sliding off before letting go cancels the
  // click.
  if (pressed == TkivDockInnerHit::ihClose && now == TkivDockInnerHit::ihClose && OnCloseRequest)
    OnCloseRequest(this);
  else if (pressed == TkivDockInnerHit::ihDock && now == TkivDockInnerHit::ihDock && OnDockRequest)
    OnDockRequest(this);
}

void TkivDockInnerWindow::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  Press(AEvent, true);
  // Press has just stored the zone under the mouse in FHot, so a left double click on the caption
  // asks for docking. On a button nothing happens here; the release that follows acts as a normal
  // click.
  if (AEvent->button() == Qt::LeftButton && FHot == TkivDockInnerHit::ihCaption && OnDockRequest)
    OnDockRequest(this);
}

void TkivDockInnerWindow::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  // During a drag the highlight is left alone, as the pointer may outrun the window.
  if (!FDragging)
    SetHot(TkivDockInnerHit::ihNone);
}

void TkivDockInnerWindow::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  FHost->setGeometry(contentsRect());
}

} // namespace kivDockManager
