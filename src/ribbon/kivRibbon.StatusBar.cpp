/*
 * Lays out and paints the status bar and keeps its two resize handles in step with the window and
 * the bar's size. Setters store a value and ask for a repaint; paintEvent then takes its geometry
 * afresh from Layout, so no rectangle is kept between paints. A styler writes its colours into the
 * bar's own fields through ApplyStyleManagerValues, whereas a ribbon's colours only replace them
 * while painting. Everything that affects the handles goes through UpdateResizeHandles, which sets
 * their size, visibility, stacking and grip colour together.
 */
#include "kivRibbon.StatusBar.h"

#include <QChildEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "kivRibbon.Components.h"
#include "kivRibbon.Styler.h"
#include "kivRibbon.WindowSupport.h"
#include "platform/gui/EdgeAlign.h"

namespace kivRibbon {

namespace {

// Replaces the alpha byte and keeps the colour: 0xFFB7C1CC with 0x55 gives 0x55B7C1CC. AAlpha has
// to be within 0 to 255.
QRgb WithAlpha(QRgb AColor, int AAlpha) { return (AColor & 0x00FFFFFFu) | (QRgb(AAlpha) << 24); }

// Gives null for null and for any object that is not a styler. The styler class has no Q_OBJECT
// macro, so qobject_cast could not be used here.
TKivRibbonStyler *AsStylerStatusBar(QObject *AObject) { return dynamic_cast<TKivRibbonStyler *>(AObject); }

// Both ends in the bar's coordinates, full height.
QRectF Span(float ALeft, float ARight, float AHeight) { return QRectF(ALeft, 0, std::max(0.0f, ARight - ALeft), AHeight); }

} // namespace

TKivRibbonStatusBar::TKivRibbonStatusBar(QWidget *AParent) : QWidget(AParent)
{
  FLeftText = QStringLiteral("Bereit");
  setFont(DefaultRibbonFont());
  resize(width(), 28);
  // Creating each handle sends a ChildAdded event to this bar before the pointer is assigned;
  // childEvent therefore tests both pointers for null.
  FBottomResizeHandle = new TKivRibbonResizeHandle(this);
  FBottomResizeHandle->SetResizeEdge(TKivRibbonResizeEdge::kreBottom);
  FBottomResizeHandle->resize(width(), int(std::lround(FResizeBorderThickness)));
  SetAlign(FBottomResizeHandle, TAlignLayout::Bottom);
  FSizeGripHandle = new TKivRibbonSizeGripHandle(this);
  FSizeGripHandle->SetGripColor(FGripColor);
  if (AParent != nullptr)
    SetAlign(this, TAlignLayout::Bottom);
  UpdateResizeHandles();
}

// Unregisters while the object is still a complete status bar, so the styler no longer holds it
// when the base classes are torn down.
TKivRibbonStatusBar::~TKivRibbonStatusBar()
{
  SetStyleManager(nullptr);
  SetRibbon(nullptr);
}

// Called by the styler on registration and after each change it pushes. It overwrites colours set
// directly on the bar, and the top border thickness too. Progress fill and grip both take the
// status bar accent, so a later SetAccentColor moves them along.
void TKivRibbonStatusBar::ApplyStyleManagerValues(QObject *AStyleManager)
{
  TKivRibbonStyler *s = AsStylerStatusBar(AStyleManager);
  if (s == nullptr)
    return;
  FAccentColor = s->StatusBarAccentColor();
  FBarColor = s->StatusBarColor();
  FBorderColor = s->StatusBarBorderColor();
  FTextColor = s->TextColor();
  FMutedTextColor = s->MutedTextColor();
  FProgressBackColor = s->ButtonCheckedColor();
  FProgressFillColor = s->StatusBarAccentColor();
  FGripColor = s->StatusBarAccentColor();
  FTopBorderColor = s->StatusBarTopBorderColor();
  FTopBorderThickness = s->StatusBarTopBorderThickness();
  // Hands the new grip colour to the grip, which keeps its own copy.
  UpdateResizeHandles();
  update();
}

void TKivRibbonStatusBar::RefreshWindowState()
{
  UpdateResizeHandles();
  update();
}

// Searches anew on each call and stores nothing, so a ribbon added later is found at the next
// paint. Without a component owner the Qt parent is searched instead.
TKivRibbon *TKivRibbonStatusBar::EffectiveRibbon() const
{
  if (FRibbon)
    return FRibbon.data();
  const QObject *owner = ComponentOwner(this);
  if (owner == nullptr)
    owner = parent();
  if (owner == nullptr)
    return nullptr;
  if (TKivRibbon *r = FindRibbonAmongComponents(owner))
    return r;
  // A ribbon made with the form as its Qt parent counts as the form's component too.
  for (QObject *c : owner->children())
    if (auto *r = dynamic_cast<TKivRibbon *>(c))
      return r;
  return nullptr;
}

// May be called repeatedly: the styler ignores a client it already has, and a new one gets its
// colours at once.
void TKivRibbonStatusBar::ConnectStyleManager()
{
  if (TKivRibbonStyler *s = AsStylerStatusBar(FStyleManager.data()))
    s->RegisterClient(this);
}

// A ribbon's styler is adopted only if the bar has no style manager yet, so one set explicitly
// wins. Setting the ribbon to null leaves an adopted styler connected.
void TKivRibbonStatusBar::SetRibbon(TKivRibbon *AValue)
{
  if (FRibbon.data() == AValue)
    return;
  FRibbon = AValue;
  if (AValue != nullptr && !FStyleManager && AsStylerStatusBar(AValue->StyleManager()) != nullptr)
    FStyleManager = AValue->StyleManager();
  ConnectStyleManager();
  update();
}

void TKivRibbonStatusBar::SetStyleManager(QObject *AValue)
{
  if (FStyleManager.data() == AValue)
    return;
  // The old styler has to be left before the pointer is overwritten, or it would go on pushing its
  // colours to this bar.
  if (TKivRibbonStyler *old = AsStylerStatusBar(FStyleManager.data()))
    old->UnregisterClient(this);
  FStyleManager = AValue;
  // With no styler nothing else triggers a repaint, and the colours may now come from the ribbon.
  // A new styler repaints the bar through ApplyStyleManagerValues.
  if (AValue == nullptr)
    update();
  ConnectStyleManager();
}

void TKivRibbonStatusBar::SetColor(QRgb &AField, QRgb AValue)
{
  if (AField == AValue)
    return;
  AField = AValue;
  update();
}

void TKivRibbonStatusBar::SetText(QString &AField, const QString &AValue)
{
  if (AField == AValue)
    return;
  AField = AValue;
  update();
}

// Followers are recognised by still being equal to the old accent, which is why it is saved first.
// With the default colours the progress fill and top border (0xFF2D4B73) follow, while the grip
// (0xFF6A7078) stays.
void TKivRibbonStatusBar::SetAccentColor(QRgb AValue)
{
  if (AValue == FAccentColor)
    return;
  const QRgb old = FAccentColor;
  FAccentColor = AValue;
  // Colours still following the accent move with it; ones set apart stay.
  for (QRgb *c : {&FGripColor, &FProgressFillColor, &FTopBorderColor})
    if (*c == old)
      *c = AValue;
  FSizeGripHandle->SetGripColor(FGripColor);
  update();
}

void TKivRibbonStatusBar::SetGripColor(QRgb AValue)
{
  FGripColor = AValue;
  FSizeGripHandle->SetGripColor(AValue);
  update();
}

void TKivRibbonStatusBar::SetEnableFormResize(bool AValue)
{
  FEnableFormResize = AValue;
  UpdateResizeHandles();
}

void TKivRibbonStatusBar::SetShowSizeGrip(bool AValue)
{
  FShowSizeGrip = AValue;
  UpdateResizeHandles();
}

void TKivRibbonStatusBar::SetLeftTextUsesMutedColor(bool AValue)
{
  if (AValue == FLeftTextUsesMutedColor)
    return;
  FLeftTextUsesMutedColor = AValue;
  update();
}

void TKivRibbonStatusBar::SetProgressVisible(bool AValue)
{
  if (AValue == FProgressVisible)
    return;
  FProgressVisible = AValue;
  update();
}

void TKivRibbonStatusBar::SetProgressHeight(float AValue)
{
  if (std::fabs(AValue - FProgressHeight) <= 0.001f)
    return;
  // A height of 2 is stored as 4; Layout limits it further to what the bar can hold.
  FProgressHeight = std::max(AValue, 4.0f);
  update();
}

void TKivRibbonStatusBar::SetProgressMax(float AValue)
{
  if (std::fabs(AValue - FProgressMax) <= 0.001f)
    return;
  // The maximum is at least 1, so the division in Layout is never by zero. The value is pulled
  // down with it: value 80 with a new maximum of 50 becomes 50.
  FProgressMax = std::max(AValue, 1.0f);
  FProgressValue = std::min(FProgressValue, FProgressMax);
  update();
}

// The value is clamped to the current maximum when set, so raise the maximum first: 150 against a
// maximum of 100 is stored as 100 and stays so if the maximum grows later.
void TKivRibbonStatusBar::SetProgressValue(float AValue)
{
  if (std::fabs(AValue - FProgressValue) <= 0.001f)
    return;
  FProgressValue = std::clamp(AValue, 0.0f, std::max(FProgressMax, 1.0f));
  update();
}

void TKivRibbonStatusBar::SetResizeBorderThickness(float AValue)
{
  if (std::fabs(AValue - FResizeBorderThickness) <= 0.01f)
    return;
  FResizeBorderThickness = std::max(AValue, 3.0f);
  UpdateResizeHandles();
}

void TKivRibbonStatusBar::SetTopBorderThickness(float AValue)
{
  if (std::fabs(AValue - FTopBorderThickness) <= 0.01f)
    return;
  FTopBorderThickness = std::max(AValue, 0.0f);
  update();
}

void TKivRibbonStatusBar::UpdateResizeHandles()
{
  if (FBottomResizeHandle == nullptr || FSizeGripHandle == nullptr)
    return;
  const bool allowed = FEnableFormResize && CanResizeBorderlessForm(FormOfControl(this));
  // Only the height is set here; the width belongs to the bottom alignment.
  FBottomResizeHandle->resize(FBottomResizeHandle->width(), int(std::lround(FResizeBorderThickness)));
  FBottomResizeHandle->setVisible(allowed);
  FBottomResizeHandle->raise();
  // The grip is a square at the right end with lower limits for low bars: a bar 800 x 28 puts it
  // at x = 772, 28 x 28, and a bar 16 high gives 24 x 18.
  const int side = std::max(24, height());
  FSizeGripHandle->setGeometry(width() - side, 0, side, std::max(18, height()));
  FSizeGripHandle->setVisible(allowed && FShowSizeGrip);
  // Raised after the bottom handle so that the grip lies on top in the corner where they overlap.
  FSizeGripHandle->raise();
  FSizeGripHandle->SetGripColor(FGripColor);
}

void TKivRibbonStatusBar::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  UpdateResizeHandles();
}

void TKivRibbonStatusBar::childEvent(QChildEvent *AEvent)
{
  QWidget::childEvent(AEvent);
  // A new child is stacked above its siblings and would cover the handles, so both are raised
  // again.
  if (AEvent->type() == QEvent::ChildAdded && FBottomResizeHandle != nullptr && FSizeGripHandle != nullptr) {
    FBottomResizeHandle->raise();
    FSizeGripHandle->raise();
  }
}

// Gives the x where the left text may start: 10 without docked children, else 8 past the furthest
// right edge. A child from 0 to 60 gives 68.
float TKivRibbonStatusBar::LeftChildrenExtent() const
{
  float r = 10;
  for (QObject *o : children()) {
    auto *w = qobject_cast<QWidget *>(o);
    if (w == nullptr || w == FBottomResizeHandle || w == FSizeGripHandle || w->isHidden() ||
        Align(w) != TAlignLayout::Left)
      continue;
    r = std::max(r, float(w->x() + w->width() + 8));
  }
  return r;
}

// Measured from the bar's right edge, with 0 meaning no docked child. In a bar 800 wide a child at
// x = 740 gives 68, so the texts end at 732.
float TKivRibbonStatusBar::RightChildrenExtent() const
{
  float r = 0;
  for (QObject *o : children()) {
    auto *w = qobject_cast<QWidget *>(o);
    if (w == nullptr || w == FBottomResizeHandle || w == FSizeGripHandle || w->isHidden() ||
        Align(w) != TAlignLayout::Right)
      continue;
    r = std::max(r, float(width() - w->x() + 8));
  }
  return r;
}

float TKivRibbonStatusBar::TextWidth(const QString &AText) const
{
  // pixelSize() is -1 for a font set in points; 12 is used then.
  return MeasureRibbonTextWidth(AText, TKivFontStyles(), float(font().pixelSize() > 0 ? font().pixelSize() : 12), 0, 0);
}

// Works from the right edge inwards: the right block is reserved first, then the centre text, and
// the left text gets the rest. The max calls turn negative widths into empty spans when the bar is
// too narrow.
TKivRibbonStatusBarLayout TKivRibbonStatusBar::Layout() const
{
  TKivRibbonStatusBarLayout l;
  const float W = float(width()), H = float(height());
  const float T = FTopBorderThickness;
  l.GripSpace = FShowSizeGrip && FSizeGripHandle->isVisibleTo(this) ? float(FSizeGripHandle->width() + 2) : 0;
  const float R = FRightText.isEmpty() ? 0 : std::max(std::ceil(TextWidth(FRightText)) + 12, 40.0f);
  const float C = FCenterText.isEmpty() ? 0 : std::max(std::ceil(TextWidth(FCenterText)) + 20, 120.0f);
  float P = 0, B = 0, block = 0, K = 0, f = 0;
  if (FProgressVisible) {
    f = FProgressMax > 0 ? std::clamp(FProgressValue / FProgressMax, 0.0f, 1.0f) : 0.0f;
    if (FProgressText.isEmpty()) {
      const int old = std::fegetround();
      // A value of 12.5 out of 100 shows as 12%. The rounding mode applies to the whole thread, so
      // the previous one is put back.
      std::fesetround(FE_TONEAREST); // half to even
      l.ProgressCaption = QStringLiteral("%1%").arg(int(std::nearbyint(f * 100.0f)));
      std::fesetround(old);
    } else {
      l.ProgressCaption = FProgressText;
    }
    P = std::max(std::ceil(TextWidth(l.ProgressCaption)) + 8, 36.0f);
    B = std::max(120.0f, std::min(150.0f, 0.2f * W));
    block = B + 8 + P;
    // Reserves bar, gap and caption, plus the right text if there is one. At W = 800 with P = 36,
    // B is 150 and block 194; a right text with R = 72 makes K 274, without it K is 260.
    K = std::max(260.0f, R > 0 ? R + 8 + block : block);
  } else {
    K = std::max(60.0f, R);
  }
  // With a grip 28 wide, GripSpace is 30 and a bar of 800 ends its content at 760.
  float E = W - 10 - l.GripSpace;
  const float X = RightChildrenExtent();
  if (X > 0)
    E = std::min(E, W - X);
  E = std::max(E, 0.0f);
  l.RightEdge = E;
  l.RightBlock = K;
  const float L = LeftChildrenExtent();
  l.LeftText = Span(L, std::max(L, E - K - C - 10), H);
  const float leftRight = float(l.LeftText.right());
  l.CenterText = Span(leftRight, std::max(leftRight, E - K), H);
  const float centreRight = float(l.CenterText.right());
  if (FProgressVisible) {
    l.ProgressText = Span(E - P, E, H);
    const float barLeft = std::max(centreRight + 8, E - P - 8 - B);
    // The bar is centred, then moved up if it would reach the bottom margin. For H = 20, T = 1 and
    // a height of 30, h becomes 16 and y goes from 3 to 2, so the bar ends at 18.
    const float h = std::min(std::max(4.0f, FProgressHeight), std::max(4.0f, H - 4));
    float y = std::max(T + 2, (H - h) / 2);
    if (y + h > H - 2)
      y = std::max(T + 1, H - 2 - h);
    l.ProgressBar = QRectF(barLeft, y, std::max(0.0f, E - P - 8 - barLeft), h);
    l.ProgressFill = QRectF(barLeft, y, l.ProgressBar.width() * f, h);
    if (!FRightText.isEmpty())
      l.RightText = Span(std::max(centreRight, E - block - 8 - R), std::max(centreRight, E - block - 8), H);
  } else if (!FRightText.isEmpty()) {
    l.RightText = Span(std::max(centreRight, E - R), E, H);
  }
  return l;
}

void TKivRibbonStatusBar::paintEvent(QPaintEvent *)
{
  QRgb bar = FBarColor, border = FBorderColor, text = FTextColor, muted = FMutedTextColor, track = FProgressBackColor,
       fill = FProgressFillColor, top = FTopBorderColor;
  const QRgb separator = WithAlpha(FBorderColor, 0x55);
  // Locals are replaced, not the fields, so the bar's own colours return once the ribbon is gone.
  if (!FStyleManager) {
    if (TKivRibbon *r = EffectiveRibbon()) {
      bar = r->HeaderColor();
      border = r->BorderColor();
      text = r->TextColor();
      muted = r->MutedTextColor();
      track = r->ButtonCheckedColor();
      fill = top = r->ButtonAccentColor();
    }
  }
  const float W = float(width()), H = float(height());
  const float T = FTopBorderThickness;
  QPainter p(this);
  p.fillRect(QRectF(0, 0, W, H), QColor::fromRgba(bar));
  if (T > 0)
    p.fillRect(QRectF(0, 0, W, std::min(H, T)), QColor::fromRgba(top));
  p.setPen(QPen(QColor::fromRgba(separator), 1));
  // The half pixel centres the one pixel line on the row just below the top border.
  p.drawLine(QPointF(0, std::max(0.0f, T) + 0.5), QPointF(W, std::max(0.0f, T) + 0.5));

  const TKivRibbonStatusBarLayout l = Layout();
  QFont f = font();
  ApplyFontStyles(f, TKivFontStyles());
  p.setFont(f);
  const float opacity = 1;
  const QRgb leftColour = FLeftTextUsesMutedColor ? muted : text;
  p.setPen(QColor::fromRgba(leftColour));
  DrawRibbonText(&p, l.LeftText, FLeftText, false, opacity, {}, TKivTextAlign::Leading, TKivTextAlign::Center);
  if (!FCenterText.isEmpty())
    DrawRibbonText(&p, l.CenterText, FCenterText, false, opacity, {}, TKivTextAlign::Center, TKivTextAlign::Center);
  if (!FRightText.isEmpty() && !l.RightText.isEmpty()) {
    p.setPen(QColor::fromRgba(muted));
    DrawRibbonText(&p, l.RightText, FRightText, false, opacity, {}, TKivTextAlign::Trailing, TKivTextAlign::Center);
  }
  if (FProgressVisible) {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath trackPath;
    trackPath.addRoundedRect(l.ProgressBar, 5, 5);
    p.fillPath(trackPath, QColor::fromRgba(track));
    if (l.ProgressFill.width() > 0) {
      QPainterPath fillPath;
      fillPath.addRoundedRect(l.ProgressFill, 5, 5);
      p.fillPath(fillPath, QColor::fromRgba(fill));
    }
    p.setPen(QPen(QColor::fromRgba(border), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(l.ProgressBar, 5, 5);
    // Smoothing is wanted for the rounded shapes only and is switched off before the caption is
    // drawn.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor::fromRgba(text));
    DrawRibbonText(&p, l.ProgressText, l.ProgressCaption, false, opacity, {}, TKivTextAlign::Trailing,
                   TKivTextAlign::Center);
  }
  if (T > 0 && l.GripSpace > 0)
    p.fillRect(QRectF(QPointF(std::max(W - l.GripSpace - 4, 0.0f), 0), QPointF(W, std::min(T, H))),
               QColor::fromRgba(WithAlpha(top, 0xD0)));
}

} // namespace kivRibbon
