/*
 * Measures and paints a toolbar button and turns mouse events into clicks or an opened menu.
 * PreferredWidth and paintEvent both rest on HasGlyph, ShowsText and HasArrow and repeat the same
 * insets and font, so the two must change together or captions get cut off. Setters that can alter
 * the width go through Changed, which asks the parent for a new layout; those that alter just the
 * look repaint. A left press either opens the drop-down at once or marks the button pressed, and
 * the release then leads to Click.
 */
#include "dock/toolbar/kivToolBar.Button.h"

#include "platform/fonts/FontAliases.h"
#include "platform/gui/SvgPath.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace kivToolBar {

namespace {

// Width in pixels of the arrow zone, used alike for measuring, painting and hit testing.
constexpr float kArrowWidth = 13;

QColor ToColor(TAlphaColor AColor) { return QColor::fromRgba(AColor); }

} // namespace

TkivToolButton::TkivToolButton(QWidget *AOwner) : QWidget(AOwner)
{
  // Without tracking, moves arrive just while a mouse button is held, and hovering over the arrow
  // zone would go unnoticed.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  resize(26, 26);
}

// Callers dereference the result unchecked, so a button with no themed ancestor has to get the
// default theme.
TkivToolBarTheme *TkivToolButton::Theme() const
{
  TkivToolBarTheme *theme = AncestorToolBarTheme(this);
  return theme ? theme : DefaultToolBarTheme();
}

// An image index outside the list counts as no glyph: with 3 icons, index 3 makes the button fall
// back to its caption. A deleted image list reads as null here.
bool TkivToolButton::HasGlyph() const
{
  return static_cast<bool>(OnPaintGlyph) || !FPath.isEmpty() ||
         (FImages && FImageIndex >= 0 && FImageIndex < FImages->Count());
}

// A button without a glyph shows its caption even if FShowCaption is off, as it would otherwise be
// blank.
bool TkivToolButton::ShowsText() const { return !FCaption.isEmpty() && (FShowCaption || !HasGlyph()); }

// A menu button gets the arrow just when it shows a glyph alone; beside a caption it is left out.
bool TkivToolButton::HasArrow() const
{
  return FStyle == TkivToolButtonStyle::tbsDropDown ||
         (FStyle == TkivToolButtonStyle::tbsMenu && HasGlyph() && !ShowsText());
}

QRectF TkivToolButton::ArrowRect() const { return QRectF(width() - kArrowWidth, 0, kArrowWidth, height()); }

QString TkivToolButton::CaptionFontFamily() const
{
  const QString family = Theme()->FontFamily();
  return family.isEmpty() ? DefaultUiFontFamily() : FontFamilyFor(family);
}

// A caption measuring 40.2 gives 41 + 16 = 57; a 16 pixel glyph adds 16 + 5, making 78, and an
// arrow 13 more, making 91. The 16 covers the left inset of 8 and the right margin of 4 used in
// paintEvent, with 4 to spare against eliding.
float TkivToolButton::PreferredWidth() const
{
  const TkivToolBarTheme *theme = Theme();
  if (FStyle == TkivToolButtonStyle::tbsSeparator)
    return 9;
  float w;
  if (ShowsText()) {
    QFont font(CaptionFontFamily());
    // Qt accepts only pixel sizes above zero, hence the lower bound of 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(theme->FontSize()))));
    w = std::ceil(static_cast<float>(QFontMetricsF(font).horizontalAdvance(FCaption))) + 16;
    if (HasGlyph())
      w += theme->GlyphSize() + 5;
  } else {
    w = theme->ButtonSize();
  }
  if (HasArrow())
    w += kArrowWidth;
  return w;
}

void TkivToolButton::Changed()
{
  // The band lays its buttons out again on every re-alignment; a layout request reaches it.
  if (QWidget *parent = parentWidget())
    QCoreApplication::postEvent(parent, new QEvent(QEvent::LayoutRequest));
  update();
}

void TkivToolButton::SetStyle(TkivToolButtonStyle AValue)
{
  if (AValue == FStyle)
    return;
  FStyle = AValue;
  Changed();
}

void TkivToolButton::SetCaption(const QString &AValue)
{
  if (AValue == FCaption)
    return;
  FCaption = AValue;
  Changed();
}

void TkivToolButton::SetShowCaption(bool AValue)
{
  if (AValue == FShowCaption)
    return;
  FShowCaption = AValue;
  Changed();
}

// Keeps the text as given, even if it does not parse, and caches the parsed path for painting.
void TkivToolButton::SetGlyphPath(const QString &AValue)
{
  FGlyphPath = AValue;
  bool ok = false;
  FPath = SvgPathToPainterPath(AValue, &ok);
  // Drops whatever the parser left behind, so that HasGlyph sees an empty path and the caption can
  // take over.
  if (!ok)
    FPath = QPainterPath();
  Changed();
}

// paintEvent divides by this value, so zero and negative input is ignored and the old one stays.
void TkivToolButton::SetGlyphViewBox(float AValue)
{
  if (AValue > 0) {
    FGlyphViewBox = AValue;
    update();
  }
}

void TkivToolButton::SetGlyphStroke(bool AValue)
{
  FGlyphStroke = AValue;
  update();
}

void TkivToolButton::SetGlyphStrokeWidth(float AValue)
{
  if (AValue > 0) {
    FGlyphStrokeWidth = AValue;
    update();
  }
}

void TkivToolButton::SetImages(TkivToolImageList *AValue)
{
  FImages = AValue;
  Changed();
}

void TkivToolButton::SetImageIndex(int AValue)
{
  FImageIndex = AValue;
  Changed();
}

// Assigning OnPaintGlyph directly skips the new layout, although a first painter can change
// HasGlyph and with it the width.
void TkivToolButton::SetOnPaintGlyph(decltype(OnPaintGlyph) AValue)
{
  OnPaintGlyph = std::move(AValue);
  Changed();
}

void TkivToolButton::SetDown(bool AValue)
{
  if (AValue == FDown)
    return;
  FDown = AValue;
  if (AValue)
    ReleaseGroup();
  update();
}

// Raises the other down buttons of the group among the children of the same parent. Group 0 means
// no group. FDown is written directly, and OnClick of the raised buttons is not called.
void TkivToolButton::ReleaseGroup()
{
  if (FGroupIndex == 0 || !parentWidget())
    return;
  for (QObject *child : parentWidget()->children()) {
    auto *other = dynamic_cast<TkivToolButton *>(child);
    if (other && other != this && other->FGroupIndex == FGroupIndex && other->FDown) {
      other->FDown = false;
      other->update();
    }
  }
}

// OnDropDown runs first, so it can fill or even set the menu that is opened next. exec returns
// once the menu has closed.
void TkivToolButton::ShowDropdown()
{
  if (OnDropDown)
    OnDropDown(this);
  if (FDropdownMenu)
    FDropdownMenu->exec(mapToGlobal(QPoint(0, height())));
}

void TkivToolButton::changeEvent(QEvent *AEvent)
{
  QWidget::changeEvent(AEvent);
  if (AEvent->type() == QEvent::EnabledChange)
    update();
}

bool TkivToolButton::event(QEvent *AEvent)
{
  const bool result = QWidget::event(AEvent);
  // Showing or hiding a button changes the band's width.
  if (AEvent->type() == QEvent::ShowToParent || AEvent->type() == QEvent::HideToParent)
    Changed();
  return result;
}

void TkivToolButton::mousePressEvent(QMouseEvent *AEvent)
{
  QWidget::mousePressEvent(AEvent);
  // A flag left from an earlier drop-down, whose release may have gone to the menu, must not
  // swallow this click.
  FSuppressClick = false;
  if (AEvent->button() != Qt::LeftButton || !isEnabled() || FStyle == TkivToolButtonStyle::tbsSeparator)
    return;
  if (FStyle == TkivToolButtonStyle::tbsMenu ||
      (FStyle == TkivToolButtonStyle::tbsDropDown && ArrowRect().contains(AEvent->position()))) {
    FSuppressClick = true;
    FPressed = true;
    update();
    // The menu runs its own event loop, in which a handler may delete this button; reset therefore
    // checks self before touching a member.
    QPointer<TkivToolButton> self(this);
    auto reset = [&] {
      if (self) {
        FPressed = false;
        // The pointer may have left while the menu held the mouse, so the hover look is dropped
        // until the next mouse event.
        FHover = false;
        update();
      }
    };
    try {
      ShowDropdown();
    } catch (...) {
      reset();
      throw;
    }
    reset();
    return;
  }
  FPressed = true;
  update();
}

void TkivToolButton::mouseMoveEvent(QMouseEvent *AEvent)
{
  // Moves keep arriving while the button is held, even from outside; hover then turns false and
  // the pressed look goes until the pointer returns.
  const bool hover = rect().contains(AEvent->position().toPoint());
  const bool hoverArrow = hover && FStyle == TkivToolButtonStyle::tbsDropDown && ArrowRect().contains(AEvent->position());
  if (hover != FHover || hoverArrow != FHoverArrow) {
    FHover = hover;
    FHoverArrow = hoverArrow;
    update();
  }
}

void TkivToolButton::mouseReleaseEvent(QMouseEvent *AEvent)
{
  const bool wasPressed = FPressed;
  if (FPressed) {
    FPressed = false;
    update();
  }
  // A click is a press and a release of the left button on the button.
  if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()) &&
      (wasPressed || FSuppressClick))
    Click();
}

// Changes the check state before calling OnClick, so the handler reads the new Down. A down button
// in a group without FAllowAllUp stays down when clicked, yet OnClick still runs; with group 0 it
// goes up.
void TkivToolButton::Click()
{
  if (FSuppressClick || !isEnabled() || FStyle == TkivToolButtonStyle::tbsMenu ||
      FStyle == TkivToolButtonStyle::tbsSeparator) {
    FSuppressClick = false;
    return;
  }
  if (FStyle == TkivToolButtonStyle::tbsCheck) {
    if (!FDown)
      SetDown(true);
    else if (FGroupIndex == 0 || FAllowAllUp)
      SetDown(false);
  }
  if (OnClick)
    OnClick(this);
}

void TkivToolButton::enterEvent(QEnterEvent *AEvent)
{
  QWidget::enterEvent(AEvent);
  FHover = true;
  update();
}

void TkivToolButton::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  FHover = false;
  FHoverArrow = false;
  update();
}

void TkivToolButton::paintEvent(QPaintEvent *)
{
  const TkivToolBarTheme *theme = Theme();
  const TkivToolBarPalette &pal = theme->Palette();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  const float w = width(), h = height();
  const float opacity = isEnabled() ? 1.0f : 0.4f;

  if (FStyle == TkivToolButtonStyle::tbsSeparator) {
    // The half pixel lets the 1 pixel line fill one column: a width of 9 gives 4 + 0.5 = 4.5, the
    // middle column.
    const qreal x = std::nearbyint(w / 2) + 0.5;
    p.setPen(QPen(ToColor(pal.Line), 1));
    p.drawLine(QPointF(x, 0.2 * h), QPointF(x, 0.8 * h));
    return;
  }

  if (isEnabled()) {
    TAlphaColor fill = 0, frame = 0;
    // The order of the cases sets their priority. A press shows just under the pointer, and a fill
    // left at 0 means no background or frame.
    if (FPressed && FHover) {
      fill = BlendColors(pal.Selection, pal.Accent, 0.28f);
      frame = pal.Accent;
    } else if (FDown && FHover) {
      fill = BlendColors(pal.Selection, pal.Accent, 0.18f);
      frame = pal.Accent;
    } else if (FDown) {
      fill = BlendColors(pal.Selection, pal.Accent, 0.10f);
      frame = BlendColors(pal.Selection, pal.Accent, 0.60f);
    } else if (FHover) {
      fill = BlendColors(pal.Hover, pal.Accent, 0.16f);
      frame = BlendColors(pal.Hover, pal.Accent, 0.55f);
    }
    if (fill) {
      const qreal radius = theme->CornerRadius();
      p.setPen(Qt::NoPen);
      p.setBrush(ToColor(fill));
      p.drawRoundedRect(QRectF(0, 0, w, h), radius, radius);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(ToColor(frame), 1));
      p.drawRoundedRect(QRectF(QPointF(0.5, 0.5), QPointF(w - 0.5, h - 0.5)), radius, radius);
      if (FHover && FStyle == TkivToolButtonStyle::tbsDropDown) {
        const qreal x = ArrowRect().left() + 0.5;
        p.drawLine(QPointF(x, 3), QPointF(x, h - 3));
      }
    }
  }

  // The glyph is centred in what the arrow leaves free: at width 39 with an arrow, a 16 pixel
  // glyph starts at (26 - 16) / 2 = 5.
  QRectF content(0, 0, w, h);
  if (HasArrow())
    content.setRight(w - kArrowWidth);
  const float gs = theme->GlyphSize();
  const bool text = ShowsText();
  QRectF glyph;
  if (HasGlyph()) {
    glyph = text ? QRectF(QPointF(8, (h - gs) / 2), QPointF(8 + gs, (h + gs) / 2))
                 : QRectF(content.left() + (content.width() - gs) / 2, (h - gs) / 2, gs, gs);
    p.setOpacity(opacity);
    // The sources are tried in the order painter, path, image. No save and restore surrounds the
    // handler, so it must leave transform and clip as it found them.
    if (OnPaintGlyph) {
      OnPaintGlyph(this, &p, glyph, pal.Accent, opacity);
    } else if (!FPath.isEmpty()) {
      // A 16 pixel glyph with view box 24 gives scale 0.667, turning a stroke of 1.7 into 1.13.
      // The path itself is mapped, not the painter, so the pen width can be held at 1 or more.
      const qreal scale = glyph.width() / FGlyphViewBox;
      QTransform t;
      t.translate(glyph.left(), glyph.top());
      t.scale(scale, scale);
      const QPainterPath path = t.map(FPath);
      if (FGlyphStroke) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ToColor(pal.Accent), std::max(FGlyphStrokeWidth * scale, 1.0), Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.drawPath(path);
      } else {
        p.setPen(Qt::NoPen);
        p.setBrush(ToColor(pal.Accent));
        p.drawPath(path);
      }
    } else if (FImages && FImageIndex >= 0 && FImageIndex < FImages->Count()) {
      const qreal scale = devicePixelRatioF();
      // Asks for device pixels, 24 for a 16 pixel glyph at ratio 1.5, and draws the whole pixmap
      // into the logical box to keep it sharp.
      const QPixmap pm = FImages->Icons.at(FImageIndex)
                             .pixmap((glyph.size() * scale).toSize());
      p.drawPixmap(glyph, pm, QRectF(pm.rect()));
    }
    p.setOpacity(1);
  }

  if (text) {
    const qreal left = HasGlyph() ? glyph.right() + 5 : 8;
    const QRectF box(QPointF(left, 0), QPointF(content.right() - 4, h));
    QFont font(CaptionFontFamily());
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(theme->FontSize()))));
    p.setFont(font);
    p.setPen(ToColor(pal.Text));
    p.setOpacity(opacity);
    const qreal maxWidth = std::max<qreal>(box.width(), 1);
    const QString shown = QFontMetricsF(font).elidedText(FCaption, Qt::ElideRight, maxWidth);
    p.drawText(QRectF(box.left(), box.top(), maxWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               shown);
    p.setOpacity(1);
  }

  if (HasArrow()) {
    const QPointF c = ArrowRect().center();
    p.setOpacity(opacity);
    p.setPen(QPen(ToColor(pal.Text), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF pts[3] = {{c.x() - 3.5, c.y() - 1.5}, {c.x(), c.y() + 2}, {c.x() + 3.5, c.y() - 1.5}};
    p.drawPolyline(pts, 3);
  }
}

} // namespace kivToolBar
