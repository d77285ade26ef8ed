/*
 * Paints and runs the ribbon's full-window menu page: it draws the pane, turns pointer positions
 * into entries and buttons, and shows the section widget that belongs to the active entry. Nothing
 * about the menu geometry is stored. Painting and hit testing both compute their rectangles from
 * the current size, menu width, entry count and presentation, so they have to go on sharing those
 * functions. Changes to the entries, the active index, the menu width, the size or the visibility
 * end in UpdateLayout, which moves, shows and hides the sections; the remaining setters only
 * repaint. A left release is tested against the back button, then the bottom button, then the
 * entries, and an entry becomes active before OnItemClick runs.
 */
#include "kivRibbon.Backstage.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "kivRibbon.Components.h"
#include "kivRibbon.Glyphs.h"
#include "kivRibbon.MacTheme.h"
#include "kivRibbon.Ribbon.h"
#include "kivRibbon.Types.h"
#include "kivRibbon.WindowSupport.h"
#include "platform/gui/EdgeAlign.h"

namespace kivRibbon {

std::function<QString(const QString &AText)> RibbonBackstageText;

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
// These two stand in when no ribbon is found or when the ribbon's own colour is 0; see
// PaintClassic.
constexpr QRgb kFallbackSurface = 0xFFF4F6F9;
constexpr QRgb kFallbackAccent = 0xFF2D4B73;
constexpr QRgb kContent = 0xFFF3F3F3;
constexpr QRgb kMacPaneLight = 0xFFE9E9EC, kMacPaneDark = 0xFF2B2B2E;
constexpr QRgb kMacContentLight = 0xFFFFFFFF, kMacContentDark = 0xFF1E1E1F;

// QColor's constructor from a QRgb drops the alpha byte. fromRgba keeps it, which the translucent
// overlays need: 0x32FFFFFF must stay white at 50/255 opacity and not become solid white.
QColor Argb(QRgb AColor) { return QColor::fromRgba(AColor); }

// The hook is looked up on each call, so one that is set or exchanged later takes effect at the
// next paint. Without a hook the German source text is shown.
QString Translated(const QString &AText) { return RibbonBackstageText ? RibbonBackstageText(AText) : AText; }

// The ribbons a component of AOwner can be: its owned components first, then its Qt children
// (a ribbon made with the form as its parent counts as the form's component).
template <typename F> TKivRibbon *FindAmongOwnerRibbons(const QObject *AOwner, F AAccept)
{
  if (AOwner == nullptr)
    return nullptr;
  // AAccept is asked in both passes, so a ribbon that is owned and also a child may be tested
  // twice. That is harmless as long as the predicate has no side effects.
  for (QObject *c : OwnedComponents(AOwner))
    if (auto *r = dynamic_cast<TKivRibbon *>(c); r != nullptr && AAccept(r))
      return r;
  for (QObject *c : AOwner->children())
    if (auto *r = dynamic_cast<TKivRibbon *>(c); r != nullptr && AAccept(r))
      return r;
  return nullptr;
}

// The parent takes over the owner's role when no component owner is known. The result may still be
// null, which FindAmongOwnerRibbons answers with null.
const QObject *OwnerOf(const QWidget *AControl)
{
  const QObject *owner = ComponentOwner(AControl);
  return owner != nullptr ? owner : AControl->parent();
}

void StrokeLine(QPainter &ACanvas, qreal AX1, qreal AY1, qreal AX2, qreal AY2)
{
  ACanvas.drawLine(QPointF(AX1, AY1), QPointF(AX2, AY2));
}

} // namespace

TKivRibbonBackstage::TKivRibbonBackstage(QWidget *AParent) : QWidget(AParent)
{
  // This geometry only matters while there is no parent. Given a parent, the control is docked
  // over it, either at the end of this constructor or later in the ParentChange branch of event().
  setGeometry(32, 96, 920, 560);
  setFont(DefaultRibbonFont());
  // Without tracking, Qt reports moves only while a button is held, and the hover state set in
  // mouseMoveEvent would not follow the pointer.
  setMouseTracking(true);
  // Hidden at run time until the ribbon shows it.
  setVisible(false);
  if (AParent != nullptr)
    SetAlign(this, TAlignLayout::Contents);
}

TKivRibbonBackstage::~TKivRibbonBackstage()
{
  // The sections go with the backstage; their removal must not lay out a half-destroyed control.
  FDestroying = true;
}

// --- entries ---------------------------------------------------------------------------------

QList<TKivRibbonBackstageSection *> TKivRibbonBackstage::Sections() const
{
  QList<TKivRibbonBackstageSection *> l;
  // Entry indices are positions in this list. Qt moves a child widget within its parent's list
  // when it is raised or lowered, so calling raise() on a section would renumber the entries.
  for (QObject *c : children())
    if (auto *s = dynamic_cast<TKivRibbonBackstageSection *>(c))
      l.append(s);
  return l;
}

int TKivRibbonBackstage::EntryCount() const
{
  // A single section is enough to switch the strings of Items off completely; the two sources are
  // not mixed. EntryText makes the same choice and must stay in step with this.
  const int n = int(Sections().size());
  return n > 0 ? n : int(FItems.size());
}

QString TKivRibbonBackstage::EntryText(int AIndex) const
{
  const QList<TKivRibbonBackstageSection *> s = Sections();
  if (!s.isEmpty()) {
    if (AIndex < 0 || AIndex >= s.size())
      return QString();
    if (!s[AIndex]->Caption().isEmpty())
      return s[AIndex]->Caption();
    // The number goes in after translation, so a translated text has to keep the "%d" placeholder.
    // The third section without a caption (index 2) reads "Seite 3".
    return Translated(QStringLiteral("Seite %d")).replace(QStringLiteral("%d"), QString::number(AIndex + 1));
  }
  return AIndex >= 0 && AIndex < FItems.size() ? FItems[AIndex] : QString();
}

QString TKivRibbonBackstage::EntryGlyph(int AIndex) const
{
  // Only sections carry a glyph. For entries that come from Items the section list is empty, so
  // the result is empty and the painters skip the icon.
  const QList<TKivRibbonBackstageSection *> s = Sections();
  return AIndex >= 0 && AIndex < s.size() ? s[AIndex]->Glyph().trimmed() : QString();
}

int TKivRibbonBackstage::EntryAt(const QPointF &APoint) const
{
  const int n = EntryCount();
  for (int i = 0; i < n; ++i)
    if (ItemRect(i).contains(APoint))
      return i;
  return -1;
}

void TKivRibbonBackstage::ClampActiveIndex()
{
  const int n = EntryCount();
  // With no entries the index is -1. When entries appear later, clamping -1 gives 0, so the first
  // one becomes active by itself. With five entries, an index of 7 becomes 4.
  FActiveIndex = n == 0 ? -1 : std::clamp(FActiveIndex, 0, n - 1);
}

void TKivRibbonBackstage::EntriesChanged()
{
  if (FDestroying)
    return;
  ClampActiveIndex();
  UpdateLayout();
}

// --- ribbon --------------------------------------------------------------------------------------

TKivRibbon *TKivRibbonBackstage::Ribbon() const
{
  const QObject *owner = OwnerOf(this);
  // The linked ribbon is looked for first because an owner may hold several. The fallback also
  // covers the time before a ribbon has been told about this backstage.
  if (TKivRibbon *r = FindAmongOwnerRibbons(owner, [this](TKivRibbon *R) { return R->Backstage() == this; }))
    return r;
  return FirstRibbon();
}

TKivRibbon *TKivRibbonBackstage::FirstRibbon() const
{
  return FindAmongOwnerRibbons(OwnerOf(this), [](TKivRibbon *) { return true; });
}

bool TKivRibbonBackstage::MacStyleActive() const
{
  const TKivRibbon *r = Ribbon();
  // The answer is worked out anew on each call and not kept, so geometry and painting follow a
  // ribbon that changes its presentation.
  return r != nullptr && r->EffectivePresentationMode() == TKivRibbonPresentationMode::rpmMacToolbar;
}

float TKivRibbonBackstage::MacTitleInset() const
{
  // The caption band is only kept free while native window chrome draws the title there; no
  // window chrome is applied on this platform, so the band is never needed.
  return 0;
}

// --- geometry ------------------------------------------------------------------------------------

QRectF TKivRibbonBackstage::BackButtonRect() const
{
  if (MacStyleActive()) {
    const float t = MacTitleInset();
    return QRectF(QPointF(10, t + 10), QPointF(40, t + 40));
  }
  // The lower edge at 88 is where ItemRect starts the first upper entry in this presentation;
  // change both together. In the Mac branch the button ends at 40 and the entries start at 52.
  return QRectF(QPointF(0, 34), QPointF(FMenuWidth, 88));
}

QRectF TKivRibbonBackstage::ItemRect(int AIndex) const
{
  const int n = EntryCount();
  if (AIndex < 0 || AIndex >= n)
    return QRectF();
  const int b = FBottomMenuItemCount;
  // The last b entries form the lower group, but only if there are at least b of them. With the
  // default count of 2, a lone entry therefore stays at the top.
  const bool bottom = b >= 1 && n >= b && AIndex >= n - b;
  // k is the slot of a lower entry, counted like an index; the reverse order mirrors it within the
  // group. With n = 5 and b = 2, index 3 gets 10 - 2 - 3 - 1 = 4 and index 4 gets 3, so the two
  // swap places. Upper entries do not use k.
  const int k = FBottomMenuReverseOrder ? 2 * n - b - AIndex - 1 : AIndex;
  const qreal H = height(), W = FMenuWidth;
  if (MacStyleActive()) {
    const qreal t = MacTitleInset();
    if (!bottom)
      return QRectF(QPointF(10, t + 52 + 32 * AIndex), QPointF(W - 10, t + 52 + 32 * AIndex + 30));
    // Rows are 30 high in a step of 32, counted up from the bottom edge. The last slot (n - k = 1)
    // runs from H - 42 to H - 12.
    const qreal d = 32 * (n - k);
    return QRectF(QPointF(10, H - 10 - d), QPointF(W - 10, H - 10 - d + 30));
  }
  if (!bottom)
    return QRectF(QPointF(0, 88 + 48 * AIndex), QPointF(W, 136 + 48 * AIndex));
  // The separator's gap counts only when the bottom button is shown as well. With H = 560, n = 5,
  // b = 2, normal order and no gap, index 3 lies at 416 to 464 and index 4 at 464 to 512; with the
  // gap both move up by 24.
  const qreal g = FBottomButtonVisible && FBottomButtonSeparator ? 24 : 0;
  const qreal d = 48 * (n - k);
  // The lowest 48 units stay free for the bottom button whether it is shown or not.
  return QRectF(QPointF(0, H - 48 - g - d), QPointF(W, H - 48 - g - d + 48));
}

QRectF TKivRibbonBackstage::ContentRect() const
{
  return QRectF(QPointF(FMenuWidth, MacTitleInset()), QPointF(width(), height()));
}

// The Mac presentation has no bottom button even when the property is set. Hit testing has to ask
// this function and not the field alone.
bool TKivRibbonBackstage::BottomButtonShown() const { return FBottomButtonVisible && !MacStyleActive(); }

QRectF TKivRibbonBackstage::BottomButtonRect() const
{
  if (!BottomButtonShown())
    return QRectF();
  return QRectF(QPointF(0, height() - 48), QPointF(FMenuWidth, height()));
}

QString TKivRibbonBackstage::BottomButtonCaption() const
{
  return Translated(FBottomButtonMode == TKivRibbonBackstageBottomButtonMode::bbmExit ? QStringLiteral("Beenden")
                                                                                     : QStringLiteral("Schließen"));
}

// --- layout ----------------------------------------------------------------------------------------

void TKivRibbonBackstage::UpdateLayout()
{
  // Moving or showing a section may lead back here through its events. The counter makes such a
  // nested call return at once, so the loop below is not run inside itself.
  if (FDestroying || FUpdatingLayout > 0)
    return;
  ++FUpdatingLayout;
  // isHidden() looks only at this widget's own flag, not at whether its parents are on screen. The
  // sections are therefore prepared correctly even if the backstage is shown inside a form that is
  // not visible yet.
  const bool shown = !isHidden();
  const QRectF c = ContentRect();
  // Widgets sit on whole pixels: the fractional menu width is rounded.
  const QRect bounds(QPoint(int(std::lround(c.left())), int(std::lround(c.top()))),
                     QPoint(int(std::lround(c.right())) - 1, int(std::lround(c.bottom())) - 1));
  int i = 0;
  // The position in Sections() is the entry index, so the counter has to advance for each section,
  // active or not. An active index of -1 matches none.
  for (TKivRibbonBackstageSection *s : Sections()) {
    const bool active = i == FActiveIndex;
    s->setGeometry(bounds);
    s->setAttribute(Qt::WA_TransparentForMouseEvents, !active);
    s->setVisible(shown && active);
    ++i;
  }
  --FUpdatingLayout;
  update();
}

// --- properties ----------------------------------------------------------------------------------

void TKivRibbonBackstage::SetActiveIndex(int AValue)
{
  // Any value may be passed, since clamping follows at once. There is no early exit for an
  // unchanged index: the layout is run again in that case too.
  FActiveIndex = AValue;
  ClampActiveIndex();
  UpdateLayout();
}

void TKivRibbonBackstage::SetMenuWidth(float AValue)
{
  // The width is also the left edge of the content area, so the sections must be moved and a
  // repaint alone would not do.
  FMenuWidth = std::max(AValue, 160.0f);
  UpdateLayout();
}

void TKivRibbonBackstage::SetBottomMenuItemCount(int AValue)
{
  AValue = std::max(AValue, 0);
  if (AValue == FBottomMenuItemCount)
    return;
  // A repaint is enough here and in the setters for the bottom button: they only affect the menu
  // pane, whose rectangles are computed when needed, and leave the sections' bounds alone.
  FBottomMenuItemCount = AValue;
  update();
}

void TKivRibbonBackstage::SetBottomMenuReverseOrder(bool AValue)
{
  if (AValue == FBottomMenuReverseOrder)
    return;
  FBottomMenuReverseOrder = AValue;
  update();
}

void TKivRibbonBackstage::SetBottomButtonSeparator(bool AValue)
{
  if (AValue == FBottomButtonSeparator)
    return;
  FBottomButtonSeparator = AValue;
  update();
}

void TKivRibbonBackstage::SetBottomButtonVisible(bool AValue)
{
  if (AValue == FBottomButtonVisible)
    return;
  FBottomButtonVisible = AValue;
  update();
}

void TKivRibbonBackstage::SetBottomButtonMode(TKivRibbonBackstageBottomButtonMode AValue)
{
  if (AValue == FBottomButtonMode)
    return;
  FBottomButtonMode = AValue;
  update();
}

void TKivRibbonBackstage::SetItems(const QStringList &AValue)
{
  if (AValue == FItems)
    return;
  // While sections exist the new strings are stored but not shown; they come into use once the
  // last section is gone.
  FItems = AValue;
  EntriesChanged();
}

// --- events ----------------------------------------------------------------------------------------

bool TKivRibbonBackstage::event(QEvent *AEvent)
{
  // The base class handles the event first, so the cases below see the widget in its new state.
  const bool r = QWidget::event(AEvent);
  switch (AEvent->type()) {
  case QEvent::ParentChange:
    // A backstage given its parent later still covers it.
    if (parentWidget() != nullptr && !FDestroying)
      SetAlign(this, TAlignLayout::Contents);
    break;
  case QEvent::ShowToParent:
    UpdateLayout();
    break;
  case QEvent::HideToParent:
    // The next opening must not begin with the highlight of the last one. The return value can be
    // ignored because UpdateLayout repaints anyway.
    ClearHot();
    UpdateLayout();
    break;
  default:
    break;
  }
  return r;
}

void TKivRibbonBackstage::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  UpdateLayout();
}

void TKivRibbonBackstage::childEvent(QChildEvent *AEvent)
{
  QWidget::childEvent(AEvent);
  // A section announces itself once it is complete (while its constructor runs it is no section
  // yet); a removed one is already out of the child list here.
  if (AEvent->type() == QEvent::ChildRemoved || (AEvent->type() == QEvent::ChildAdded &&
                                                  dynamic_cast<TKivRibbonBackstageSection *>(AEvent->child())))
    EntriesChanged();
}

bool TKivRibbonBackstage::ClearHot()
{
  const bool changed = FBackButtonHot || FBottomButtonHot || FHotIndex != -1;
  FBackButtonHot = FBottomButtonHot = false;
  FHotIndex = -1;
  // Tells the caller whether a highlight was really removed, so that leaveEvent repaints only when
  // there is something to erase.
  return changed;
}

void TKivRibbonBackstage::mousePressEvent(QMouseEvent *AEvent)
{
  // The backstage takes every press on its menu pane; nothing goes through to the form.
  AEvent->accept();
}

void TKivRibbonBackstage::mouseMoveEvent(QMouseEvent *AEvent)
{
  QWidget::mouseMoveEvent(AEvent);
  const QPointF p = AEvent->position();
  const bool back = BackButtonRect().contains(p);
  const bool bottom = BottomButtonShown() && BottomButtonRect().contains(p);
  const int hot = EntryAt(p);
  // Moves arrive in quick succession, so a repaint is requested only when the pointer has crossed
  // into or out of a button or an entry.
  if (back == FBackButtonHot && bottom == FBottomButtonHot && hot == FHotIndex)
    return;
  FBackButtonHot = back;
  FBottomButtonHot = bottom;
  FHotIndex = hot;
  update();
}

void TKivRibbonBackstage::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  if (ClearHot())
    update();
}

void TKivRibbonBackstage::mouseReleaseEvent(QMouseEvent *AEvent)
{
  // QWidget's handler marks the event as ignored, so accept() has to come after this call.
  // Releases of the other buttons stay ignored and travel on to the parent.
  QWidget::mouseReleaseEvent(AEvent);
  if (AEvent->button() != Qt::LeftButton)
    return;
  // Taken here: a handler below may free the backstage, and Qt would hand an ignored release on
  // to the parent through it.
  AEvent->accept();
  const QPointF p = AEvent->position();
  if (BackButtonRect().contains(p)) {
    hide();
    return;
  }
  if (BottomButtonShown() && BottomButtonRect().contains(p)) {
    // In close mode only the backstage disappears; the window stays open. Hiding also clears the
    // hover state through HideToParent.
    if (FBottomButtonMode == TKivRibbonBackstageBottomButtonMode::bbmClose) {
      hide();
      return;
    }
    // Ending the application from here would skip the window's own close handling (an invalid
    // record's refusal, settings, locks): close the window instead and let it decide. The
    // window may free the backstage while it closes.
    QWidget *form = FormOfControl(this);
    if (form == nullptr)
      form = window();
    // Nothing may touch this object after close(), hence the immediate return.
    form->close();
    return;
  }
  const int i = EntryAt(p);
  if (i < 0)
    return;
  // The page is switched before the handler runs, so the handler already finds ActiveIndex() equal
  // to the clicked index. A click on the entry that is already active is reported as well.
  SetActiveIndex(i);
  if (OnItemClick) {
    // A copy, and the last step: the handler may replace the event or free the backstage.
    const TKivRibbonBackstageItemClickEvent handler = OnItemClick;
    handler(this, i, EntryText(i));
  }
}

// --- painting --------------------------------------------------------------------------------------

void TKivRibbonBackstage::paintEvent(QPaintEvent *)
{
  QPainter p(this);
  if (MacStyleActive())
    PaintMac(p);
  else
    PaintClassic(p);
}

void TKivRibbonBackstage::PaintClassic(QPainter &ACanvas)
{
  const TKivRibbon *ribbon = FirstRibbon();
  const qreal W = width(), H = height(), M = FMenuWidth;
  // A colour value of 0 counts as not set and gives way to the fallback, just as a missing ribbon
  // does.
  const QRgb surface = ribbon != nullptr && ribbon->SurfaceColor() != 0 ? ribbon->SurfaceColor() : kFallbackSurface;
  const QRgb accent = ribbon != nullptr && ribbon->ButtonAccentColor() != 0 ? ribbon->ButtonAccentColor() : kFallbackAccent;
  const qreal scale = ControlPixelScale(this);

  ACanvas.fillRect(QRectF(0, 0, W, H), Argb(surface));
  ACanvas.fillRect(QRectF(0, 0, M, H), Argb(accent));

  // Expects the caller to have saved the painter, since pen and brush stay changed. The brush is
  // cleared so that the circles are drawn as outlines, and a hovered symbol gets a slightly
  // thicker stroke.
  auto whitePen = [&](bool AHot) {
    QPen pen(Argb(kWhite), AHot ? 1.8 : 1.5);
    pen.setCapStyle(Qt::RoundCap);
    ACanvas.setPen(pen);
    ACanvas.setBrush(Qt::NoBrush);
  };

  // Back button: an arrow in a circle.
  const QRectF back = BackButtonRect();
  ACanvas.fillRect(back, Argb(FBackButtonHot ? 0x32FFFFFF : 0x14FFFFFF));
  {
    // Circle and arrow are centred on x = 33 and on the middle of the button. With the button at
    // 34 to 88, c is 61 and the circle spans 51 to 71.
    const qreal c = back.center().y();
    ACanvas.save();
    ACanvas.setRenderHint(QPainter::Antialiasing);
    whitePen(FBackButtonHot);
    ACanvas.drawEllipse(QRectF(QPointF(23, c - 10), QPointF(43, c + 10)));
    StrokeLine(ACanvas, 38, c, 28, c);
    StrokeLine(ACanvas, 28, c, 33, c - 5);
    StrokeLine(ACanvas, 28, c, 33, c + 5);
    ACanvas.restore();
  }

  // The line lies in the middle of the 24-unit gap that ItemRect leaves under the same condition.
  // With H = 560 the gap runs from 488 to 512 and the line from 500 to 501.
  if (FBottomButtonVisible && FBottomButtonSeparator)
    ACanvas.fillRect(QRectF(QPointF(14, H - 60), QPointF(M - 14, H - 59)), Argb(0x3CFFFFFF));

  if (FBottomButtonVisible) {
    const QRectF b(QPointF(0, H - 48), QPointF(M, H));
    ACanvas.fillRect(b, Argb(FBottomButtonHot ? 0x32FFFFFF : 0x14FFFFFF));
    const qreal L = b.left(), c = b.center().y();
    ACanvas.save();
    ACanvas.setRenderHint(QPainter::Antialiasing);
    whitePen(FBottomButtonHot);
    // Exit shows a ring with a stroke through its top, close shows a cross.
    if (FBottomButtonMode == TKivRibbonBackstageBottomButtonMode::bbmExit) {
      ACanvas.drawEllipse(QRectF(QPointF(L + 22, c - 8), QPointF(L + 38, c + 8)));
      StrokeLine(ACanvas, L + 30, c - 12, L + 30, c - 2);
    } else {
      StrokeLine(ACanvas, L + 11, c - 7, L + 25, c + 7);
      StrokeLine(ACanvas, L + 25, c - 7, L + 11, c + 7);
    }
    ACanvas.restore();
    ACanvas.setPen(Argb(kWhite));
    DrawRibbonText(&ACanvas, QRectF(QPointF(L + 48, b.top()), QPointF(b.right() - 8, b.bottom())), BottomButtonCaption(),
                   false, 1, {}, TKivTextAlign::Leading, TKivTextAlign::Center);
  }

  const int n = EntryCount();
  for (int i = 0; i < n; ++i) {
    const QRectF r = ItemRect(i);
    const bool active = i == FActiveIndex, hot = i == FHotIndex;
    // The active fill wins over the hover fill, but the narrow bar at the left edge is drawn for a
    // hovered entry in both cases, so hovering stays visible on the active row.
    if (active)
      ACanvas.fillRect(r, Argb(0x38000000));
    else if (hot)
      ACanvas.fillRect(r, Argb(0x30FFFFFF));
    if (hot)
      ACanvas.fillRect(QRectF(QPointF(r.left(), r.top()), QPointF(r.left() + 3, r.bottom())), Argb(0xAAFFFFFF));
    if (active) {
      ACanvas.save();
      ACanvas.setPen(QPen(Argb(kWhite), 1));
      ACanvas.setBrush(Qt::NoBrush);
      // Drawn one unit inside the row so that the pen does not spill onto the neighbouring
      // entries.
      ACanvas.drawRect(QRectF(QPointF(r.left() + 1, r.top() + 1), QPointF(r.right() - 1, r.bottom() - 1)));
      ACanvas.restore();
    }
    const qreal c = r.center().y();
    const QString glyph = EntryGlyph(i);
    if (!glyph.isEmpty()) {
      const QImage *img = GlyphBitmap(glyph, {QStringLiteral("RibbonIconsWhite"), QStringLiteral("RibbonIconsColor")},
                                      GlyphPixelSize(this, 18), kWhite, 0);
      // Without an image the icon's place stays empty. The text starts at 42 either way, so the
      // captions of all rows line up.
      if (img != nullptr)
        ACanvas.drawImage(SnapRectToPixels(QRectF(QPointF(r.left() + 17, c - 9), QPointF(r.left() + 35, c + 9)), scale),
                          *img);
    }
    ACanvas.setPen(Argb(kWhite));
    DrawRibbonText(&ACanvas, QRectF(QPointF(r.left() + 42, r.top()), QPointF(r.right() - 8, r.bottom())), EntryText(i),
                   false, 1, {}, TKivTextAlign::Leading, TKivTextAlign::Center);
  }

  // Filled last, so it covers anything the menu painting put to the right of the pane. The active
  // section is a child widget and is painted on top of it.
  ACanvas.fillRect(ContentRect(), Argb(kContent));
}

void TKivRibbonBackstage::PaintMac(QPainter &ACanvas)
{
  const TKivRibbon *ribbon = Ribbon();
  const TKivRibbonMacTheme theme = ResolveMacTheme(ribbon != nullptr ? ribbon->MacTheme() : TKivRibbonMacTheme::rmtSystem);
  const TKivRibbonMacPalette P = MacPalette(theme);
  const bool dark = theme == TKivRibbonMacTheme::rmtDark;
  const qreal W = width(), H = height(), M = FMenuWidth, t = MacTitleInset();
  const qreal scale = ControlPixelScale(this);

  ACanvas.fillRect(QRectF(0, 0, W, H), Argb(dark ? kMacContentDark : kMacContentLight));
  ACanvas.fillRect(QRectF(0, 0, M, H), Argb(dark ? kMacPaneDark : kMacPaneLight));
  ACanvas.setPen(QPen(Argb(P.Border), 1));
  // A pen one unit wide is centred on its line. With M = 220 the line at 219.5 covers 219 to 220,
  // the last unit of the pane, and stays clear of the content area.
  StrokeLine(ACanvas, M - 0.5, t, M - 0.5, H);
  if (t > 0) {
    ACanvas.fillRect(QRectF(0, 0, W, t), Argb(P.Background));
    StrokeLine(ACanvas, 0, t - 0.5, W, t - 0.5);
  }

  ACanvas.save();
  ACanvas.setRenderHint(QPainter::Antialiasing);
  const QRectF back = BackButtonRect();
  if (FBackButtonHot) {
    QPainterPath path;
    // The button is 30 by 30, so a radius of 15 turns the highlight into a full circle.
    path.addRoundedRect(back, 15, 15);
    ACanvas.fillPath(path, Argb(P.Hot));
  }
  {
    QPen pen(Argb(P.Text), 1.6);
    pen.setCapStyle(Qt::RoundCap);
    ACanvas.setPen(pen);
    const qreal L = back.left(), c = back.center().y();
    StrokeLine(ACanvas, L + 18, c - 6, L + 12, c);
    StrokeLine(ACanvas, L + 12, c, L + 18, c + 6);
  }
  ACanvas.restore();

  QFont f = font();
  f.setPixelSize(13);
  ApplyFontStyles(f, TKivFontStyles());
  // Set once for all rows: the save and restore pairs inside the loop bring this font back each
  // time.
  ACanvas.setFont(f);
  const int n = EntryCount();
  for (int i = 0; i < n; ++i) {
    const QRectF r = ItemRect(i);
    const bool active = i == FActiveIndex, hot = i == FHotIndex;
    if (active || hot) {
      ACanvas.save();
      ACanvas.setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      path.addRoundedRect(r, 6, 6);
      ACanvas.fillPath(path, Argb(active ? P.Accent : P.Hot));
      ACanvas.restore();
    }
    const qreal c = r.center().y();
    const QString glyph = EntryGlyph(i);
    if (!glyph.isEmpty()) {
      // The active row is filled with the accent colour, so its icon asks for the white set first
      // and its text is white. Other rows sit on the plain pane and ask for the coloured set
      // first.
      const QImage *img =
          active ? GlyphBitmap(glyph, {QStringLiteral("RibbonIconsWhite"), QStringLiteral("RibbonIconsColor")},
                               GlyphPixelSize(this, 16), kWhite, 0)
                 : GlyphBitmap(glyph, {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")},
                               GlyphPixelSize(this, 16), P.Accent, P.Text);
      if (img != nullptr)
        ACanvas.drawImage(SnapRectToPixels(QRectF(QPointF(r.left() + 10, c - 8), QPointF(r.left() + 26, c + 8)), scale),
                          *img);
    }
    ACanvas.setPen(Argb(active ? kWhite : P.Text));
    DrawRibbonText(&ACanvas, QRectF(QPointF(r.left() + 34, r.top()), QPointF(r.right() - 6, r.bottom())), EntryText(i),
                   false, 1, {}, TKivTextAlign::Leading, TKivTextAlign::Center);
  }
}

} // namespace kivRibbon
