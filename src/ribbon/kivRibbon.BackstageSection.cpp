/*
 * Supplies the navigation entries of a backstage and the clickable tiles placed on their pages. A
 * section has no painting of its own: it stores caption and glyph and tells its parent backstage
 * to lay out or repaint when they change. A tile paints itself: pointer, enabled and property
 * changes alter its fields and request a repaint, and the paint handler then picks the classic or
 * the Mac look from the enclosing backstage. A click leaves the tile through OnClick, whose
 * handler may destroy the tile, so no member may be touched after that call.
 */
#include "kivRibbon.BackstageSection.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "kivRibbon.Backstage.h"
#include "kivRibbon.Glyphs.h"
#include "kivRibbon.MacTheme.h"
#include "kivRibbon.Ribbon.h"
#include "kivRibbon.Types.h"
#include "platform/fonts/FontAliases.h"

namespace kivRibbon {

namespace {

// fromRgba keeps the alpha byte; QColor's constructor taking a QRgb would ignore it.
QColor ArgbBackstageSection(QRgb AColor) { return QColor::fromRgba(AColor); }

// Climbs the whole parent chain because a tile normally sits on a section, or deeper, and not
// directly on the backstage. Returns null for a tile that stands elsewhere.
TKivRibbonBackstage *EnclosingBackstage(const QWidget *AControl)
{
  for (QWidget *w = AControl->parentWidget(); w != nullptr; w = w->parentWidget())
    if (auto *b = dynamic_cast<TKivRibbonBackstage *>(w))
      return b;
  return nullptr;
}

QFont TileFont(qreal APixelSize, bool ABold = false)
{
  QFont f = AliasedFont(QStringLiteral("Orvandt Sans"), APixelSize);
  ApplyFontStyles(f, ABold ? TKivFontStyles{TKivFontStyle::fsBold} : TKivFontStyles());
  return f;
}

} // namespace

// --- section -------------------------------------------------------------------------------------

TKivRibbonBackstageSection::TKivRibbonBackstageSection(QWidget *AParent) : QWidget(AParent)
{
  // Complete only now: the backstage could not know it as a section when it became its child.
  if (TKivRibbonBackstage *b = Backstage())
    b->EntriesChanged();
}

// Looks at the direct parent alone, unlike EnclosingBackstage: a section nested deeper is no entry
// of the backstage. The cast also yields null for a section without a parent.
TKivRibbonBackstage *TKivRibbonBackstageSection::Backstage() const
{
  return dynamic_cast<TKivRibbonBackstage *>(parentWidget());
}

void TKivRibbonBackstageSection::SetCaption(const QString &AValue)
{
  if (AValue == FCaption)
    return;
  FCaption = AValue;
  if (TKivRibbonBackstage *b = Backstage())
    b->UpdateLayout();
}

void TKivRibbonBackstageSection::SetGlyph(const QString &AValue)
{
  if (AValue == FGlyph)
    return;
  FGlyph = AValue;
  // A caption change asks for a new layout, but a glyph change needs just a repaint.
  if (TKivRibbonBackstage *b = Backstage())
    b->update();
}

bool TKivRibbonBackstageSection::event(QEvent *AEvent)
{
  // The base class handles the event first, so the section's own state is settled before the
  // backstage lays out. ShowToParent and HideToParent arrive even while the backstage itself is
  // hidden, so hiding an entry then is noticed too.
  const bool r = QWidget::event(AEvent);
  if (AEvent->type() == QEvent::ShowToParent || AEvent->type() == QEvent::HideToParent)
    if (TKivRibbonBackstage *b = Backstage())
      b->UpdateLayout();
  return r;
}

// --- action tile ---------------------------------------------------------------------------------

TKivRibbonBackstageAction::TKivRibbonBackstageAction(QWidget *AParent) : QWidget(AParent)
{
  // With the default tile width of 184 the texts start at 202 (184 + 18), which leaves them 448 of
  // the 650 units.
  setGeometry(0, 0, 650, 86);
  setCursor(Qt::PointingHandCursor);
}

void TKivRibbonBackstageAction::SetText(QString &AField, const QString &AValue)
{
  if (AField == AValue)
    return;
  AField = AValue;
  update();
}

void TKivRibbonBackstageAction::SetTextColor(QRgb AValue)
{
  if (AValue == FTextColor)
    return;
  FTextColor = AValue;
  update();
}

void TKivRibbonBackstageAction::SetTileWidth(float AValue)
{
  // Clamped before the comparison, so asking for 50 on a tile that is already 80 wide causes no
  // repaint.
  AValue = std::max(AValue, 80.0f);
  if (AValue == FTileWidth)
    return;
  FTileWidth = AValue;
  update();
}

QRectF TKivRibbonBackstageAction::TileRect() const
{
  return QRectF(0, 0, std::min<qreal>(width(), FTileWidth), height());
}

bool TKivRibbonBackstageAction::MacStyleActive() const
{
  const TKivRibbonBackstage *b = EnclosingBackstage(this);
  return b != nullptr && b->MacStyleActive();
}

void TKivRibbonBackstageAction::enterEvent(QEnterEvent *AEvent)
{
  QWidget::enterEvent(AEvent);
  FMouseOver = true;
  update();
}

void TKivRibbonBackstageAction::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  FMouseOver = false;
  // Dropping the press here means that a release arriving after the pointer has left runs no
  // command.
  FMouseDown = false;
  update();
}

void TKivRibbonBackstageAction::changeEvent(QEvent *AEvent)
{
  QWidget::changeEvent(AEvent);
  if (AEvent->type() == QEvent::EnabledChange) {
    // A press must not survive disabling: otherwise a tile disabled and enabled again before the
    // release would still click.
    if (!isEnabled())
      FMouseDown = false;
    update();
  }
}

void TKivRibbonBackstageAction::mousePressEvent(QMouseEvent *AEvent)
{
  QWidget::mousePressEvent(AEvent);
  if (AEvent->button() != Qt::LeftButton || !isEnabled())
    return;
  FMouseDown = true;
  update();
}

void TKivRibbonBackstageAction::mouseReleaseEvent(QMouseEvent *AEvent)
{
  // The base implementation marks the event as ignored, so the accept below has to follow this
  // call.
  QWidget::mouseReleaseEvent(AEvent);
  if (AEvent->button() != Qt::LeftButton)
    return;
  AEvent->accept(); // the handler may free the tile: nothing may pass the release on through it
  // The press is copied and cleared before the handler runs, because the tile may be gone
  // afterwards. The hit test below uses the whole widget, so heading and description are clickable
  // as well as the tile part.
  const bool pressed = FMouseDown;
  FMouseDown = false;
  update();
  // A click is a press and a release on the enabled tile; a release dragged off it is none.
  if (pressed && isEnabled() && rect().contains(AEvent->position().toPoint()) && OnClick) {
    // A copy, and the last step: the handler may free the tile.
    const std::function<void(QObject *)> handler = OnClick;
    handler(this);
  }
}

void TKivRibbonBackstageAction::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  if (MacStyleActive())
    PaintMac(p);
  else
    PaintClassic(p);
}

void TKivRibbonBackstageAction::PaintClassic(QPainter &ACanvas)
{
  const QRectF R = TileRect();
  const qreal W = width(), H = height();
  const bool enabled = isEnabled();
  // Disabled wins over pressed, and pressed over hot; a disabled tile therefore shows no pointer
  // feedback even if FMouseOver is still set.
  const QRgb face = !enabled ? 0xFFF0F0F0 : FMouseDown ? 0xFFD4E8F6 : FMouseOver ? 0xFFE5F1FB : 0xFFFFFFFF;
  ACanvas.fillRect(R, ArgbBackstageSection(face));
  ACanvas.setPen(QPen(ArgbBackstageSection(0xFF8F8F8F), 1));
  ACanvas.setBrush(Qt::NoBrush);
  // The half-unit inset puts the one-unit pen on pixel centres, so the frame stays inside the
  // filled area.
  ACanvas.drawRect(R.adjusted(0.5, 0.5, -0.5, -0.5));

  if (!FGlyph.trimmed().isEmpty()) {
    const int px = GlyphPixelSize(this, 34);
    // The store has no large collections; the names stay first in case a later store brings them.
    const QImage *img = GlyphBitmapSized(FGlyph.trimmed(),
                                         {QStringLiteral("RibbonLargeIconsColor"), QStringLiteral("RibbonIconsColor"),
                                          QStringLiteral("RibbonLargeIconsWhite")},
                                         px, px, 0xFF2A6FD6, 0xFF4B5966);
    // A glyph that cannot be found leaves its place empty; the caption below keeps its position.
    if (img != nullptr) {
      // Centres the 34-unit glyph in the tile: at width 184 it spans 75 to 109. Vertically it ends
      // at 45, just above the caption that starts at 47.
      const qreal x = R.left() + (R.width() - 34) / 2;
      ACanvas.drawImage(SnapRectToPixels(QRectF(QPointF(x, R.top() + 11), QPointF(x + 34, R.top() + 45)),
                                         ControlPixelScale(this)),
                        *img);
    }
  }

  ACanvas.setFont(TileFont(11));
  ACanvas.setPen(ArgbBackstageSection(enabled ? 0xFF202020 : 0xFF8A8A8A));
  DrawRibbonText(&ACanvas, QRectF(QPointF(R.left() + 8, R.top() + 47), QPointF(R.right() - 8, R.bottom() - 5)),
                 FCaption, true, 1, {}, TKivTextAlign::Center, TKivTextAlign::Center);

  // TextColor applies to heading and description; the caption inside the tile has a fixed colour
  // of its own.
  const QRgb text = enabled ? FTextColor : 0xFF8A8A8A;
  ACanvas.setPen(ArgbBackstageSection(text));
  ACanvas.setFont(TileFont(18));
  DrawRibbonText(&ACanvas, QRectF(QPointF(R.right() + 18, 2), QPointF(W, 31)), FHeading, false, 1, {},
                 TKivTextAlign::Leading, TKivTextAlign::Center);
  ACanvas.setFont(TileFont(11));
  DrawRibbonText(&ACanvas, QRectF(QPointF(R.right() + 18, 32), QPointF(W, H)), FDescription, true, 1, {},
                 TKivTextAlign::Leading, TKivTextAlign::Leading);
}

void TKivRibbonBackstageAction::PaintMac(QPainter &ACanvas)
{
  const TKivRibbonBackstage *b = EnclosingBackstage(this);
  const TKivRibbon *ribbon = b != nullptr ? b->Ribbon() : nullptr;
  // A tile whose backstage has no ribbon falls back to the system theme's palette.
  const TKivRibbonMacPalette P = MacPalette(ribbon != nullptr ? ribbon->MacTheme() : TKivRibbonMacTheme::rmtSystem);
  // The inset serves the rounded outline, but all later positions derive from R as well. For a
  // 184-wide tile R runs from 0.5 to 183.5, the glyph starts at 78 and the texts at 201.5.
  const QRectF R = TileRect().adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal W = width(), H = height();
  const bool enabled = isEnabled();
  const QRgb face = !enabled ? P.Background : FMouseDown ? P.Pressed : FMouseOver ? P.Hot : P.Background;

  // Save and restore confine antialiasing and the border pen to the frame.
  ACanvas.save();
  ACanvas.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(R, 10, 10);
  ACanvas.fillPath(path, ArgbBackstageSection(face));
  ACanvas.setPen(QPen(ArgbBackstageSection(P.Border), 1));
  ACanvas.drawPath(path);
  ACanvas.restore();

  if (!FGlyph.trimmed().isEmpty()) {
    const QImage *img = GlyphBitmap(FGlyph.trimmed(), {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")},
                                    GlyphPixelSize(this, 28), P.Accent, P.Text);
    if (img != nullptr) {
      const qreal x = R.left() + (R.width() - 28) / 2;
      ACanvas.drawImage(SnapRectToPixels(QRectF(QPointF(x, R.top() + 14), QPointF(x + 28, R.top() + 42)),
                                         ControlPixelScale(this)),
                        *img);
    }
  }

  // TextColor has no effect in this style: heading and description take their colours from the
  // palette.
  const QRgb caption = enabled ? P.Text : P.DisabledText;
  // Starts from the widget's own font, unlike the classic look. The same object is altered for all
  // three texts, so size and styles must be set again before each one; without that the
  // description would inherit the heading's bold.
  QFont f = font();
  f.setPixelSize(11);
  ApplyFontStyles(f, TKivFontStyles());
  ACanvas.setFont(f);
  ACanvas.setPen(ArgbBackstageSection(caption));
  DrawRibbonText(&ACanvas, QRectF(QPointF(R.left() + 8, R.top() + 46), QPointF(R.right() - 8, R.bottom() - 6)),
                 FCaption, true, 1, {}, TKivTextAlign::Center, TKivTextAlign::Center);

  f.setPixelSize(15);
  ApplyFontStyles(f, TKivFontStyles{TKivFontStyle::fsBold});
  ACanvas.setFont(f);
  ACanvas.setPen(ArgbBackstageSection(caption)); // the heading keeps the caption's colour
  DrawRibbonText(&ACanvas, QRectF(QPointF(R.right() + 18, 4), QPointF(W, 30)), FHeading, false, 1, {},
                 TKivTextAlign::Leading, TKivTextAlign::Center);

  f.setPixelSize(12);
  ApplyFontStyles(f, TKivFontStyles());
  ACanvas.setFont(f);
  ACanvas.setPen(ArgbBackstageSection(P.DisabledText));
  DrawRibbonText(&ACanvas, QRectF(QPointF(R.right() + 18, 32), QPointF(W, H)), FDescription, true, 1, {},
                 TKivTextAlign::Leading, TKivTextAlign::Leading);
}

} // namespace kivRibbon
