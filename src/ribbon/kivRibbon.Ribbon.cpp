/*
 * Implements the ribbon control with its tabs, caption row, quick access bar, resize handles and
 * colours, in a classic and a compact presentation. RefreshPages derives the visible pages from
 * the child widgets, the geometry functions compute rectangles on demand from the current sizes
 * and flags, and LayoutContent applies them to the children. Property writes store a value and
 * then trigger the layout, height change or repaint it needs. Pointer handling hit-tests against
 * the same geometry. FConstructionActive, FDestroying and FPageListReady hold back layout and page
 * updates while the control is half built or being torn down.
 */
#include "kivRibbon.Ribbon.h"

#include "kivRibbon.Glyphs.h"
#include "kivRibbon.Page.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/rtl/Exception.h"

#include "kivRibbon.Styler.h"
#include "kivRibbon.QuickAccessBar.h"
#include "kivRibbon.Backstage.h"
#include "kivRibbon.MacMenu.h"
#include "kivRibbon.MacToolbar.h"
#include "kivRibbon.MacWindow.h"

#include <QChildEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kivRibbon {

namespace {

// Single-precision properties ignore changes below 0.01.
bool SingleChanged(float AOld, float ANew) { return std::fabs(AOld - ANew) >= 0.01f; }


// Gives null both for no object and for an object of another type, so callers handle a missing
// style manager and a foreign one the same way.
TKivRibbonStyler *AsStyler(QObject *AObject) { return dynamic_cast<TKivRibbonStyler *>(AObject); }

// The quick access bar among the children.
bool IsQuickAccessBar(const QObject *AChild)
{
  return dynamic_cast<const TKivRibbonQuickAccessBar *>(AChild) != nullptr;
}

} // namespace

TKivRibbonPresetColors RibbonPresetColors(TKivRibbonStyle AStyle)
{
  // The ribbon's columns of the styler's built-in palettes: one table for both.
  const TKivRibbonStylePalette p = BuiltInPalette(AStyle);
  // The values are matched by position, so their order has to follow the member order of
  // TKivRibbonPresetColors.
  return {p.ButtonAccentColor,    p.BorderColor,           p.ButtonCheckedColor,    p.ButtonColor,
          p.ButtonHotColor,       p.ButtonPressedColor,    p.GlyphColor,            p.HeaderColor,
          p.MutedTextColor,       p.QATColor,              p.QATButtonAccentColor,  p.QATButtonColor,
          p.QATButtonCheckedColor, p.QATButtonHotColor,    p.QATButtonPressedColor, p.QATBorderColor,
          p.SurfaceColor,         p.TextColor};
}

float ColorLuminance(QRgb AColor)
{
  // The weights add up to 1, so the result runs from 0 for black to 255 for white; pure red gives
  // about 76. Alpha plays no part.
  return 0.299f * float(qRed(AColor)) + 0.587f * float(qGreen(AColor)) + 0.114f * float(qBlue(AColor));
}


// ---------------------------------------------------------------------------------------------
// Construction and lifecycle

TKivRibbon::TKivRibbon(QWidget *AOwner) : QWidget(AOwner)
{
  // While this is set, childEvent, LayoutContent, ApplyPresentationHeight and UpdateResizeHandles
  // return at once, because the handles and compact parts they work with do not exist yet.
  FConstructionActive = true;
  // Among its owner's components, where a popup menu moved onto the form looks for it.
  SetComponentOwner(this, AOwner);
  FPageListReady = true;
  FAppButtonCaption = QStringLiteral("File");
  FCaption = QStringLiteral("kivRibbon");
  setFont(DefaultRibbonFont());
  // Without tracking Qt sends moves only while a button is held, and tabs and window buttons could
  // not light up under a free pointer.
  setMouseTracking(true);
  resize(980, 166);
  if (AOwner)
    SetAlign(this, TAlignLayout::Top);
  // The handles along the left, right and top edges and in the two top corners; the top one
  // docks first, so the side ones run below it.
  const int thickness = int(std::lround(FResizeBorderThickness));
  // Handles start hidden; UpdateResizeHandles decides which of them show once the form is known.
  const auto handle = [this](TKivRibbonResizeEdge AEdge) {
    auto *h = new TKivRibbonResizeHandle(this);
    h->SetResizeEdge(AEdge);
    h->hide();
    return h;
  };
  FLeftResizeHandle = handle(TKivRibbonResizeEdge::kreLeft);
  FLeftResizeHandle->resize(thickness, height());
  SetAlign(FLeftResizeHandle, TAlignLayout::Left);
  FRightResizeHandle = handle(TKivRibbonResizeEdge::kreRight);
  FRightResizeHandle->resize(thickness, height());
  SetAlign(FRightResizeHandle, TAlignLayout::Right);
  FTopResizeHandle = handle(TKivRibbonResizeEdge::kreTop);
  FTopResizeHandle->resize(width(), thickness);
  SetAlign(FTopResizeHandle, TAlignLayout::Top);
  // The corner handles get no alignment: UpdateResizeHandles places them by hand, over the ends of
  // the docked edge handles.
  FTopLeftResizeHandle = handle(TKivRibbonResizeEdge::kreTopLeft);
  FTopRightResizeHandle = handle(TKivRibbonResizeEdge::kreTopRight);
  // The compact presentation: its row as a hidden child, its menu bar and window support without
  // an owner (the ribbon frees them).
  auto *toolbar = new TKivRibbonMacToolbar(this);
  // Among the form's components, like the ribbon itself: a menu opened from the row finds the
  // ribbon (and its palette) there.
  if (AOwner)
    SetComponentOwner(toolbar, AOwner);
  toolbar->hide();
  toolbar->SetTheme(FMacTheme);
  FMacToolbar = toolbar;
  auto *menu = new TKivRibbonMacMenu(nullptr);
  menu->SetSourceRoot(this);
  menu->SetTheme(FMacTheme);
  menu->OnAppButtonClick = [this](QObject *) {
    // From the menu the backstage is only ever opened, never closed: one already showing stays,
    // and the handler still runs. The button on the ribbon toggles it instead.
    if (QWidget *b = FBackstage.data(); b && b->isHidden())
      ToggleBackstage();
    if (OnAppButtonClick)
      OnAppButtonClick(this);
  };
  menu->OnHelpButtonClick = [this](QObject *) {
    if (OnHelpButtonClick)
      OnHelpButtonClick(this);
  };
  FMacMenu = menu;
  auto *window = new TKivRibbonMacWindow(nullptr);
  window->SetSourceRoot(this);
  window->SetTitle(FCaption);
  FMacWindow = window;
  ApplyStylePreset(FStyle);
  // Cleared before the calls below, since ApplyPresentationHeight and UpdateResizeHandles do
  // nothing while it is set.
  FConstructionActive = false;
  ApplyPresentationHeight();
  UpdateLayout();
  UpdateResizeHandles();
}

TKivRibbon::~TKivRibbon()
{
  // Children (pages, the bar) go with QWidget's destructor; nothing of ours may run for them.
  FDestroying = true;
  // The members are emptied before the deletes, so code that runs during them finds no
  // half-destroyed object. Deleting the toolbar also sends a ChildRemoved event, which childEvent
  // ignores because FDestroying is set.
  QObject *menu = FMacMenu.data();
  QWidget *toolbar = FMacToolbar.data();
  QObject *window = FMacWindow.data();
  FMacMenu = nullptr;
  FMacToolbar = nullptr;
  FMacWindow = nullptr;
  delete menu;
  delete toolbar;
  delete window;
  FVisiblePages.clear();
  FPageListReady = false;
}

void TKivRibbon::childEvent(QChildEvent *AEvent)
{
  QWidget::childEvent(AEvent);
  if (FConstructionActive || FDestroying)
    return;
  if (AEvent->type() == QEvent::ChildAdded) {
    if (IsQuickAccessBar(AEvent->child()))
      FQuickAccessBar = static_cast<QWidget *>(AEvent->child());
    if (AEvent->child()->isWidgetType()) {
      UpdateResizeHandles();
      RefreshPages();
    }
  } else if (AEvent->type() == QEvent::ChildPolished) {
    // A child built inside the ribbon was announced before it was more than a plain widget; by
    // its polishing (at the latest when it is first shown) it is complete.
    QObject *c = AEvent->child();
    // A page already in the list needs no second refresh when it is polished; list entries are
    // guarded pointers and compare by address.
    const bool unknownPage = dynamic_cast<TKivRibbonPage *>(c) &&
                             !FVisiblePages.contains(QPointer<TKivRibbonPage>(static_cast<TKivRibbonPage *>(c)));
    if (unknownPage || (IsQuickAccessBar(c) && c != FQuickAccessBar.data()))
      RefreshPages();
  } else if (AEvent->type() == QEvent::ChildRemoved) {
    if (AEvent->child() == FQuickAccessBar.data())
      FQuickAccessBar = nullptr;
    if (AEvent->child() == FMacToolbar.data())
      FMacToolbar = nullptr;
    // A deleted toolbar has left its guarded pointer empty before this event: either way the
    // compact presentation has lost its toolbar and the ribbon goes back to the classic one.
    if (!FMacToolbar && FMacPresentationApplied)
      ApplyPresentationHeight();
    RefreshPages();
  }
}

// ---------------------------------------------------------------------------------------------
// Pages

TKivRibbonPage *TKivRibbon::ActivePage() const
{
  // Null comes back for an index of -1 and also when the page behind a valid index has been
  // destroyed since the last refresh.
  if (FActivePageIndex < 0 || FActivePageIndex >= FVisiblePages.size())
    return nullptr;
  return FVisiblePages.at(FActivePageIndex).data();
}

int TKivRibbon::PageCount() const { return int(FVisiblePages.size()); }

TKivRibbonPage *TKivRibbon::PageByIndex(int AIndex) const
{
  // A bad index raises here, where ActivePage answers with null.
  if (AIndex < 0 || AIndex >= FVisiblePages.size())
    throw EArgumentOutOfRangeException(QStringLiteral("Index außerhalb des gültigen Bereichs."));
  return FVisiblePages.at(AIndex).data();
}

QString TKivRibbon::Pages() const { return QStringLiteral("(%1 pages)").arg(PageCount()); }

void TKivRibbon::RefreshPages()
{
  // Layout and child events can reach this during teardown, when the children must no longer be
  // touched.
  if (!FPageListReady || FDestroying)
    return;
  FVisiblePages.clear();
  for (QObject *c : children()) {
    // Looks for a bar only while none is known, so the first one among the children wins and a
    // later one does not replace it.
    if (!FQuickAccessBar && IsQuickAccessBar(c))
      FQuickAccessBar = static_cast<QWidget *>(c);
    auto *page = dynamic_cast<TKivRibbonPage *>(c);
    // A page in its destructor can still be among the children; listing it would lead the layout
    // to a dying object.
    if (!page || page->Destroying())
      continue;
    if (page->TabVisible()) {
      FVisiblePages.append(page);
    } else {
      // LayoutContent handles listed pages only, so a page without a tab has to be hidden and
      // closed to the mouse here.
      page->setVisible(false);
      page->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
  }
  // Pages with a tab index come first in ascending order, the others keep their child order.
  for (int i = 0; i + 1 < FVisiblePages.size(); ++i)
    for (int j = i + 1; j < FVisiblePages.size(); ++j) {
      const int ti = FVisiblePages.at(i)->TabIndex();
      const int tj = FVisiblePages.at(j)->TabIndex();
      if (tj >= 0 && (ti < 0 || tj < ti))
        FVisiblePages.swapItemsAt(i, j);
    }
  // The index keeps its position, not its page: with index 4 and three pages left it becomes 2. An
  // empty list gives -1, and the first page to appear afterwards becomes active because -1 is
  // clamped to 0.
  FActivePageIndex = FVisiblePages.isEmpty() ? -1 : std::clamp(FActivePageIndex, 0, int(FVisiblePages.size()) - 1);
  if (FHotPageIndex >= FVisiblePages.size())
    FHotPageIndex = -1;
  UpdateLayout();
  update();
}

void TKivRibbon::SetActivePageIndex(int AValue)
{
  // Values outside the range are clamped, not refused: -1 selects the first page and 99 the last.
  FActivePageIndex = FVisiblePages.isEmpty() ? -1 : std::clamp(AValue, 0, int(FVisiblePages.size()) - 1);
  UpdateLayout();
}

// ---------------------------------------------------------------------------------------------
// Styles

void TKivRibbon::ApplyStylePreset(TKivRibbonStyle AStyle)
{
  FStyle = AStyle;
  // The custom style has no preset, so the current colours stay. The face colour is not among the
  // preset values and is left alone for every style.
  if (AStyle != TKivRibbonStyle::krsCustom) {
    const TKivRibbonPresetColors p = RibbonPresetColors(AStyle);
    FButtonAccentColor = p.ButtonAccentColor;
    FBorderColor = p.BorderColor;
    FButtonCheckedColor = p.ButtonCheckedColor;
    FButtonColor = p.ButtonColor;
    FButtonHotColor = p.ButtonHotColor;
    FButtonPressedColor = p.ButtonPressedColor;
    FGlyphColor = p.GlyphColor;
    FHeaderColor = p.HeaderColor;
    FMutedTextColor = p.MutedTextColor;
    FQATColor = p.QATColor;
    FQATButtonAccentColor = p.QATButtonAccentColor;
    FQATButtonColor = p.QATButtonColor;
    FQATButtonCheckedColor = p.QATButtonCheckedColor;
    FQATButtonHotColor = p.QATButtonHotColor;
    FQATButtonPressedColor = p.QATButtonPressedColor;
    FQATBorderColor = p.QATBorderColor;
    FSurfaceColor = p.SurfaceColor;
    FTextColor = p.TextColor;
  }
  update();
}

void TKivRibbon::ApplyStyleManagerValues(QObject *AStyleManager)
{
  TKivRibbonStyler *s = AsStyler(AStyleManager);
  if (!s)
    return;
  // Written straight into the fields: the colour setters would send each value back to the styler
  // it has just come from.
  FStyle = s->Style();
  FButtonAccentColor = s->ButtonAccentColor();
  FBorderColor = s->BorderColor();
  FButtonCheckedColor = s->ButtonCheckedColor();
  FButtonColor = s->ButtonColor();
  FButtonHotColor = s->ButtonHotColor();
  FButtonPressedColor = s->ButtonPressedColor();
  FGlyphColor = s->GlyphColor();
  FHeaderColor = s->HeaderColor();
  FMutedTextColor = s->MutedTextColor();
  FQATColor = s->QATColor();
  FQATButtonAccentColor = s->QATButtonAccentColor();
  FQATButtonColor = s->QATButtonColor();
  FQATButtonCheckedColor = s->QATButtonCheckedColor();
  FQATButtonHotColor = s->QATButtonHotColor();
  FQATButtonPressedColor = s->QATButtonPressedColor();
  FQATBorderColor = s->QATBorderColor();
  FSurfaceColor = s->SurfaceColor();
  FFaceColor = s->FaceColor();
  FTextColor = s->TextColor();
  update();
}

void TKivRibbon::SetStyle(TKivRibbonStyle AValue)
{
  // With a styler in charge no preset is applied here. The style is passed on, and the colours
  // arrive from the styler through ApplyStyleManagerValues.
  if (TKivRibbonStyler *s = AsStyler(FStyleManager.data())) {
    FStyle = AValue;
    s->SetStyle(AValue);
    return;
  }
  if (AValue == TKivRibbonStyle::krsCustom) {
    FStyle = AValue;
    update();
    return;
  }
  ApplyStylePreset(AValue);
}

void TKivRibbon::SetStyleManager(QObject *AValue)
{
  if (FStyleManager.data() == AValue)
    return;
  // The old styler is released only if it still serves this ribbon; by now it may have been given
  // another one, which must keep its connection.
  if (TKivRibbonStyler *old = AsStyler(FStyleManager.data()))
    if (old->Ribbon() == this)
      old->SetRibbon(nullptr);
  FStyleManager = AValue;
  ConnectStyleManager();
}

void TKivRibbon::ConnectStyleManager()
{
  QObject *m = FStyleManager.data();
  if (!m)
    return;
  // A styler is told about the ribbon and its values are copied at once, so the colours are right
  // without waiting for a change. Any other receiver is only told about the ribbon.
  if (TKivRibbonStyler *s = AsStyler(m)) {
    s->SetRibbon(this);
    ApplyStyleManagerValues(s);
    return;
  }
  if (auto *r = dynamic_cast<IKivRibbonReceiver *>(m))
    r->SetRibbon(this);
}

void TKivRibbon::StoreColor(QRgb &AField, QRgb AValue)
{
  // An unchanged colour causes no repaint.
  if (AField == AValue)
    return;
  AField = AValue;
  update();
}

// With a styler as style manager the value goes to the styler (changed or not), which stores it
// and pushes every colour back; otherwise the ribbon keeps it.
#define KIV_RIBBON_COLOR_SETTER(NAME)                                                                                \
  void TKivRibbon::Set##NAME(QRgb AValue)                                                                          \
  {                                                                                                                \
    if (TKivRibbonStyler *s = AsStyler(FStyleManager.data()))                                                      \
      s->Set##NAME(AValue);                                                                                        \
    else                                                                                                           \
      StoreColor(F##NAME, AValue);                                                                                 \
  }
// Each line defines one setter. The name has to exist three times over: as a declared setter and
// an F field of the ribbon, and as a setter of the styler.
KIV_RIBBON_COLOR_SETTER(ButtonAccentColor)
KIV_RIBBON_COLOR_SETTER(BorderColor)
KIV_RIBBON_COLOR_SETTER(ButtonCheckedColor)
KIV_RIBBON_COLOR_SETTER(ButtonColor)
KIV_RIBBON_COLOR_SETTER(ButtonHotColor)
KIV_RIBBON_COLOR_SETTER(ButtonPressedColor)
KIV_RIBBON_COLOR_SETTER(GlyphColor)
KIV_RIBBON_COLOR_SETTER(HeaderColor)
KIV_RIBBON_COLOR_SETTER(MutedTextColor)
KIV_RIBBON_COLOR_SETTER(QATColor)
KIV_RIBBON_COLOR_SETTER(QATButtonAccentColor)
KIV_RIBBON_COLOR_SETTER(QATButtonColor)
KIV_RIBBON_COLOR_SETTER(QATButtonCheckedColor)
KIV_RIBBON_COLOR_SETTER(QATButtonHotColor)
KIV_RIBBON_COLOR_SETTER(QATButtonPressedColor)
KIV_RIBBON_COLOR_SETTER(QATBorderColor)
KIV_RIBBON_COLOR_SETTER(SurfaceColor)
KIV_RIBBON_COLOR_SETTER(FaceColor)
KIV_RIBBON_COLOR_SETTER(TextColor)
#undef KIV_RIBBON_COLOR_SETTER

// ---------------------------------------------------------------------------------------------
// Derived values

QRgb TKivRibbon::HeaderForegroundColor() const
{
  // Zero, fully transparent black, stands for no colour set; the text colour is then chosen from
  // the header's brightness.
  if (FHeaderTextColor)
    return FHeaderTextColor;
  // A mid grey of 0x808080 has luminance 128 and gets white text; a header of 145 or brighter gets
  // the normal text colour.
  return ColorLuminance(FHeaderColor) < 145 ? 0xFFFFFFFF : FTextColor;
}

bool TKivRibbon::HeaderContrastsWithFace() const
{
  // Against a white face (255) a grey header of 0xB0B0B0 (176) differs by 79 and contrasts;
  // 0xC0C0C0 (192) differs by 63 and does not.
  return std::fabs(ColorLuminance(FHeaderColor) - ColorLuminance(EffectiveFaceColor())) > 72;
}

QRgb TKivRibbon::TabAccentTextColor() const
{
  // An accent too close to the header in brightness would be hard to read on it: luminances of 100
  // and 120 differ by 20, so the normal text colour is used.
  return std::fabs(ColorLuminance(FButtonAccentColor) - ColorLuminance(FHeaderColor)) < 28 ? FTextColor
                                                                                            : FButtonAccentColor;
}

QStringList TKivRibbon::TabGlyphCollections() const
{
  if (FStyle == TKivRibbonStyle::krsStyle2026Black)
    return {QStringLiteral("RibbonIconsWhite"), QStringLiteral("RibbonIconsColor")};
  return {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
}

bool TKivRibbon::QuickAccessBarVisible() const
{
  // Asks isHidden and not isVisible, so that the bar also counts while the ribbon itself has not
  // been shown and heights computed before the first showing are right.
  return FQuickAccessBar && !FQuickAccessBar->isHidden();
}

// One extra unit between caption and tab row while the bar sits in the caption. The classic
// tab-row rectangles, PageAreaRect and HeaderBase all add it and must stay in step.
int TKivRibbon::HeaderQATShift() const { return QuickAccessBarVisible() && !FShowQATBelow ? 1 : 0; }

float TKivRibbon::QuickAccessBarPreferredWidth() const
{
  if (auto *bar = dynamic_cast<TKivRibbonQuickAccessBar *>(FQuickAccessBar.data()))
    return float(bar->PreferredWidth());
  return FQuickAccessBar ? float(FQuickAccessBar->width()) : 0.f;
}

QWidget *TKivRibbon::OwningForm() const
{
  // The real window also when the ribbon is drawn through a scaling view.
  QWidget *w = FormOfControl(this);
  // A ribbon that is its own window has no form; callers take null as nothing to move, resize or
  // maximize.
  return w == this ? nullptr : w;
}

float TKivRibbon::HeaderBase() const
{
  // The height of the collapsed classic ribbon. With a caption of 32 and tabs of 28 it is 62, or
  // 63 with the bar in the caption; a bar 26 high below the tabs makes it 92.
  float base = FCaptionHeight + FTabHeight + 2 + float(HeaderQATShift());
  if (FShowQATBelow && QuickAccessBarVisible())
    base += float(FQuickAccessBar->height()) + 4;
  return base;
}

// ---------------------------------------------------------------------------------------------
// Geometry

TKivRibbonPresentationMode TKivRibbon::EffectivePresentationMode() const
{
  const TKivRibbonPresentationMode m = ResolvePresentationMode(FPresentationMode);
  // The compact presentation has nothing to show without its toolbar row, so a missing toolbar
  // means classic whatever mode is set.
  if (m == TKivRibbonPresentationMode::rpmMacToolbar && !FMacToolbar)
    return TKivRibbonPresentationMode::rpmClassic;
  return m;
}

void TKivRibbon::AttachMacToolbar(QWidget *AToolbar)
{
  if (FMacToolbar.data() == AToolbar)
    return;
  // Whether the ribbon is compact depends on having a toolbar, so the state before the swap is
  // kept to tell whether the height has to change afterwards.
  const bool wasCompact = IsMacToolbarPresentation();
  if (QWidget *old = FMacToolbar.data()) {
    FMacToolbar = nullptr;
    old->hide();
  }
  if (AToolbar) {
    AToolbar->hide();
    // Setting the parent makes the ribbon the toolbar's owner. The previous toolbar is only hidden
    // and remains a child.
    if (AToolbar->parentWidget() != this)
      AToolbar->setParent(this);
  }
  FMacToolbar = AToolbar;
  if (IsMacToolbarPresentation() != wasCompact)
    ApplyPresentationHeight();
  UpdateLayout();
}

QRectF TKivRibbon::AppButtonBounds() const
{
  // An empty rectangle means the button is absent: no point hits it, and TabRects starts the tabs
  // at 8 instead of 68.
  if (!FAppButtonVisible || IsMacToolbarPresentation())
    return QRectF();
  const float top = FCaptionHeight + float(HeaderQATShift());
  return QRectF(QPointF(6, top + 2), QPointF(60, top + FTabHeight - 2));
}

float TKivRibbon::ShortCutHintWidth(const QString &AText)
{
  if (AText.isEmpty())
    return 0;
  return MeasureRibbonTextWidth(AText, {}, 10, 0, 0) + 16;
}

float TKivRibbon::TabWidth(const TKivRibbonPage *APage) const
{
  if (!APage)
    return 0;
  // A caption 50 wide gives a tab of 80, or 102 with an image. Short captions are raised to 76 and
  // long ones cut at 200.
  float w = MeasureRibbonTextWidth(RibbonOneLine(APage->Caption()), {TKivFontStyle::fsBold}, 0, 0, 0) + 30;
  const bool image = (FImages && APage->ImageIndex() >= 0) || !APage->Glyph().isEmpty();
  if (FShowTabImages && image)
    w += 22;
  if (FShowTabShortCutHints && !APage->ShortCutHint().isEmpty())
    w += ShortCutHintWidth(APage->ShortCutHint()) + 6;
  return ClampRibbonValue(w, 76, 200);
}

QRectF TKivRibbon::TabRect(int AIndex) const
{
  if (AIndex < 0 || AIndex >= FVisiblePages.size() || IsMacToolbarPresentation())
    return QRectF();
  // The whole row is computed even for one tab, since its place depends on the widths before it
  // and on how far the row is squeezed. A tab left out of the row gives an empty rectangle too.
  return TabRects().value(AIndex);
}

float TKivRibbon::TabRowRight() const
{
  const QRectF end = FHelpButtonVisible ? HelpButtonBounds() : CollapseButtonBounds();
  return float(end.left()) - kTabRowGap;
}

bool TKivRibbon::TabSqueezed(int AIndex) const
{
  if (AIndex < 0 || AIndex >= FVisiblePages.size() || IsMacToolbarPresentation())
    return false;
  // The 0.01 absorbs rounding. A tab left out of the row has width 0 and therefore counts as
  // squeezed.
  return TabRect(AIndex).width() < TabWidth(FVisiblePages.at(AIndex).data()) - 0.01;
}

// Tabs side by side from the application button on, each as wide as TabWidth, as long as the row
// ends before the help button (the chevron when there is none). A wider row would run under those
// buttons and hide the last tabs, so it is narrowed in steps until it fits: first every tab gives
// up the padding beyond the 12 that the caption keeps on each side (and the 76 minimum), in
// proportion to what it has to give; then the captions shrink in proportion down to kTabFloor,
// drawn shortened with an ellipsis. Tabs that still pass the end at that width are left out: their
// rectangles are empty, so they are neither drawn nor hit.
QVector<QRectF> TKivRibbon::TabRects() const
{
  const int n = int(FVisiblePages.size());
  QVector<QRectF> rects(n);
  if (n == 0 || IsMacToolbarPresentation())
    return rects;
  const QRectF app = AppButtonBounds();
  const float start = (app.isNull() ? 0 : float(app.right())) + 8;
  const float top = FCaptionHeight + float(HeaderQATShift()) + 1;
  // For each tab: the full width, the width with only 12 of padding on each side, and the
  // narrowest width allowed. The minimums below keep natural >= tight >= least, also for a caption
  // whose full width was cut at 200.
  std::vector<float> natural(n), tight(n), least(n);
  float sumNatural = 0, sumTight = 0, sumFloor = 0;
  for (int i = 0; i < n; ++i) {
    const TKivRibbonPage *page = FVisiblePages.at(i).data();
    natural[i] = TabWidth(page);
    float raw = 0;
    if (page) {
      raw = MeasureRibbonTextWidth(RibbonOneLine(page->Caption()), {TKivFontStyle::fsBold}, 0, 0, 0) + 24;
      const bool image = (FImages && page->ImageIndex() >= 0) || !page->Glyph().isEmpty();
      if (FShowTabImages && image)
        raw += 22;
      if (FShowTabShortCutHints && !page->ShortCutHint().isEmpty())
        raw += ShortCutHintWidth(page->ShortCutHint()) + 6;
    }
    tight[i] = std::min(natural[i], raw);
    least[i] = std::min(tight[i], kTabFloor);
    sumNatural += natural[i];
    sumTight += tight[i];
    sumFloor += least[i];
  }
  // Between n tabs lie n - 1 gaps of 2, which are never squeezed.
  const float room = TabRowRight() - start - 2 * float(n - 1);
  std::vector<float> width = natural;
  if (sumNatural > room) {
    if (sumTight <= room) {
      // Padding first (sumNatural > room >= sumTight, so something is there to give).
      const float f = (sumNatural - room) / (sumNatural - sumTight);
      // Example: full widths of 100 and 80, tight widths of 94 and 74 and a room of 174 give f = 6
      // / 12 = 0.5, so the tabs become 97 and 77 and fill the room exactly.
      for (int i = 0; i < n; ++i)
        width[i] = natural[i] - (natural[i] - tight[i]) * f;
    } else {
      // Then the captions.
      const float g = sumTight > sumFloor ? std::min(1.f, (sumTight - std::max(room, sumFloor)) / (sumTight - sumFloor)) : 1.f;
      // With sums of 300 tight and 120 at the floor, a room of 210 gives g = 90 / 180 = 0.5: each
      // tab gives up half of what it has above its floor. A room below 120 gives 1, all tabs at
      // their floor. Equal sums are caught beforehand, as they would divide by zero.
      for (int i = 0; i < n; ++i)
        width[i] = tight[i] - (tight[i] - least[i]) * g;
    }
  }
  float x = start;
  const float end = TabRowRight();
  for (int i = 0; i < n; ++i) {
    // The position moves on even for a tab that does not fit, so all tabs after it are left out as
    // well. The 0.01 keeps rounding from dropping a last tab that fits exactly.
    if (sumNatural <= room || x + width[i] <= end + 0.01f)
      rects[i] = QRectF(x, top, width[i], FTabHeight);
    x += width[i] + 2;
  }
  return rects;
}

QRectF TKivRibbon::HelpButtonBounds() const
{
  if (IsMacToolbarPresentation())
    return QRectF();
  const float top = FCaptionHeight + float(HeaderQATShift());
  const float w = float(width());
  return QRectF(QPointF(w - 58, top + 4), QPointF(w - 36, top + FTabHeight - 4));
}

QRectF TKivRibbon::CollapseButtonBounds() const
{
  const float w = float(width());
  if (IsMacToolbarPresentation()) {
    // Expanded, the chevron sits at the end of the toolbar row below the caption; collapsed, only
    // the caption is left to hold it.
    if (FExpanded)
      return QRectF(QPointF(w - 34, FCaptionHeight + 8), QPointF(w - 8, float(height()) - 8));
    return QRectF(QPointF(w - 34, 4), QPointF(w - 8, FCaptionHeight - 4));
  }
  const float top = FCaptionHeight + float(HeaderQATShift());
  return QRectF(QPointF(w - 30, top + 4), QPointF(w - 8, top + FTabHeight - 4));
}

QRectF TKivRibbon::QuickAccessBarRect() const
{
  if (!FQuickAccessBar)
    return QRectF();
  // In the compact presentation the bar stands in the toolbar row, where LayoutContent has put it,
  // so its actual geometry is the answer.
  if (IsMacToolbarPresentation())
    return QRectF(FQuickAccessBar->geometry());
  const float bw = float(FQuickAccessBar->width());
  const float bh = float(FQuickAccessBar->height());
  if (FShowQATBelow)
    return QRectF(QPointF(8, FCaptionHeight + FTabHeight + 2),
                  QPointF(float(width()) - 8, FCaptionHeight + FTabHeight + 2 + bh));
  return QRectF(8, 2, bw, bh);
}

QRectF TKivRibbon::PageAreaRect() const
{
  float top = FCaptionHeight + FTabHeight + float(HeaderQATShift());
  // The 6 is the gap of 2 above the bar plus the 4 below it that HeaderBase also counts.
  if (FShowQATBelow && QuickAccessBarVisible())
    top += float(FQuickAccessBar->height()) + 6;
  return QRectF(QPointF(0, top), QPointF(width(), height()));
}

QRectF TKivRibbon::WindowButtonBounds(TKivRibbonWindowButton AButton) const
{
  using B = TKivRibbonWindowButton;
  if (!FShowWindowButtons || AButton == B::rwbNone || !FWindowButtons.Contains(AButton))
    return QRectF();
  // While the window support reports native chrome, the ribbon offers no buttons of its own; the
  // empty rectangles switch off hit testing and free the space next to the caption.
  if (auto *window = dynamic_cast<const TKivRibbonMacWindow *>(FMacWindow.data()); window && window->NativeChromeActive())
    return QRectF();
  if (IsMacToolbarPresentation()) {
    // Small squares from the left: a caption of 32 gives a size of 12, top 10 and x = 12, 32 and
    // 52 for close, minimize and maximize. A button that is not offered leaves no gap, since x
    // advances only for those present.
    const float s = std::min(std::max(FCaptionHeight - 12, 10.f), 12.f);
    const float top = (FCaptionHeight - s) / 2;
    float x = 12;
    for (B b : {B::rwbClose, B::rwbMinimize, B::rwbMaximize}) {
      if (!FWindowButtons.Contains(b))
        continue;
      if (b == AButton)
        return QRectF(x, top, s, s);
      x += s + 8;
    }
    return QRectF();
  }
  // Fields 38 wide from the right: on a ribbon 980 wide close covers 936 to 974, maximize 898 to
  // 936 and minimize 860 to 898.
  float x = float(width()) - 6;
  for (B b : {B::rwbClose, B::rwbMaximize, B::rwbMinimize}) {
    if (!FWindowButtons.Contains(b))
      continue;
    if (b == AButton)
      return QRectF(QPointF(x - 38, 0), QPointF(x, FCaptionHeight));
    x -= 38;
  }
  return QRectF();
}

float TKivRibbon::WindowButtonsEdge() const
{
  using B = TKivRibbonWindowButton;
  const bool compact = IsMacToolbarPresentation();
  // The starting value is the answer when no button shows. Otherwise it is the right end of the
  // buttons in the compact presentation and their left end in the classic one, the side that faces
  // the caption.
  float edge = compact ? 0 : float(width()) - 6;
  for (B b : {B::rwbClose, B::rwbMaximize, B::rwbMinimize}) {
    const QRectF r = WindowButtonBounds(b);
    if (r.isNull())
      continue;
    edge = compact ? std::max(edge, float(r.right())) : std::min(edge, float(r.left()));
  }
  return edge;
}

QRectF TKivRibbon::CaptionTextRect() const
{
  if (IsMacToolbarPresentation()) {
    // The same margin is taken on both sides, so text centred in the rectangle is centred in the
    // window. Three buttons end at 64, which makes the margin 72.
    const float l = FShowWindowButtons ? std::max(8.f, WindowButtonsEdge() + 8) : 8.f;
    return QRectF(QPointF(l, 0), QPointF(std::max(l, float(width()) - l), FCaptionHeight));
  }
  float l = 8;
  // QRect::right() is the last column inside the rectangle, hence the + 1 to get the edge after
  // it.
  if (FQuickAccessBar && !FShowQATBelow)
    l = float(FQuickAccessBar->geometry().right() + 1) + 8;
  float r = float(width()) - 12;
  if (FShowWindowButtons)
    r = std::min(r, WindowButtonsEdge() - 8);
  // The rectangle is at least 80 wide, however little room is left.
  return QRectF(QPointF(l, 0), QPointF(std::max(r, l + 80), FCaptionHeight));
}

float TKivRibbon::MaxHeaderQATWidth() const
{
  float r = float(width()) - 12;
  if (FShowWindowButtons)
    r = std::min(r, WindowButtonsEdge() - 8);
  // Takes off the bar's left offset of 8 and 132 kept for the caption text. On a ribbon 980 wide
  // with three buttons that is 852 - 140 = 712; a very narrow ribbon still gives the bar 42.
  return std::max(r - 8 - 132, 42.f);
}

TKivRibbonWindowButton TKivRibbon::WindowButtonAt(const QPointF &APoint) const
{
  using B = TKivRibbonWindowButton;
  if (!FShowWindowButtons)
    return B::rwbNone;
  for (B b : {B::rwbClose, B::rwbMaximize, B::rwbMinimize})
    if (FWindowButtons.Contains(b) && WindowButtonBounds(b).contains(APoint))
      return b;
  return B::rwbNone;
}

int TKivRibbon::TabAt(const QPointF &APoint) const
{
  if (IsMacToolbarPresentation())
    return -1;
  // The row is computed once for the whole search. Disabled tabs and destroyed pages are passed
  // over, so they neither light up nor get selected.
  const QVector<QRectF> rects = TabRects();
  for (int i = 0; i < FVisiblePages.size(); ++i)
    if (FVisiblePages.at(i) && FVisiblePages.at(i)->TabEnabled() && rects.at(i).contains(APoint))
      return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Layout, expanded state and presentation height

void TKivRibbon::LayoutContent(bool AForce)
{
  if (FConstructionActive || FDestroying || !FPageListReady)
    return;
  const bool compact = IsMacToolbarPresentation();
  const float c = FCaptionHeight;
  const float t = FTabHeight;
  const float w = float(width());
  if (QWidget *bar = FQuickAccessBar.data()) {
    const float bh = float(bar->height());
    const float pw = QuickAccessBarPreferredWidth();
    QRectF r;
    // Centred in the toolbar row of 52: a bar 24 high starts 14 below the caption. The 48 held
    // back on the right leave room for the chevron.
    if (compact)
      r = QRectF(8, c + std::max((52 - bh) / 2, 0.f), std::min(pw, std::max(w - 8 - 48, 42.f)), bh);
    else if (FShowQATBelow)
      r = QRectF(8, c + t + 2, std::max(w - 16, 42.f), bh);
    else
      r = QRectF(8, 2, std::min(pw, MaxHeaderQATWidth()), bh);
    // The bar is placed before the toolbar, because the toolbar's left edge is read from the bar's
    // geometry further down.
    bar->setGeometry(r.toRect());
    // An unchanged size brings no resize event, so a forced layout has to ask the bar directly.
    if (AForce)
      if (auto *q = dynamic_cast<TKivRibbonQuickAccessBar *>(bar))
        q->UpdateLayout();
  }
  if (auto *menu = dynamic_cast<TKivRibbonMacMenu *>(FMacMenu.data())) {
    menu->SetAppButtonCaption(FAppButtonCaption);
    menu->SetAppButtonVisible(FAppButtonVisible);
    menu->SetBackstage(dynamic_cast<TKivRibbonBackstage *>(FBackstage.data()));
    menu->SetHelpButtonVisible(FHelpButtonVisible);
    menu->SetTheme(FMacTheme);
    // The handlers are copied, so one assigned to the ribbon later reaches the menu with the next
    // layout. SetActive comes last, when all other values are in place.
    menu->OnAboutClick = OnAboutClick;
    menu->OnSectionClick = OnMacSectionClick;
    menu->SetActive(compact);
  }
  if (auto *window = dynamic_cast<TKivRibbonMacWindow *>(FMacWindow.data())) {
    using B = TKivRibbonWindowButton;
    window->SetTitle(FCaption);
    window->SetResizable(FEnableFormResize);
    window->SetShowClose(FShowWindowButtons && FWindowButtons.Contains(B::rwbClose));
    window->SetShowMinimize(FShowWindowButtons && FWindowButtons.Contains(B::rwbMinimize));
    window->SetShowZoom(FShowWindowButtons && FWindowButtons.Contains(B::rwbMaximize));
    window->SetActive(compact);
  }
  if (QWidget *toolbar = FMacToolbar.data()) {
    if (auto *row = dynamic_cast<TKivRibbonMacToolbar *>(toolbar)) {
      row->SetTheme(FMacTheme);
      // The row shows the active page's content, which is why no page itself is visible in the
      // compact presentation.
      row->SetSourcePage(ActivePage());
    }
    float left = 8;
    if (QuickAccessBarVisible())
      left = float(FQuickAccessBar->x() + FQuickAccessBar->width()) + 6;
    // Ends at w - 38, four short of the chevron, which begins at w - 34. A bar that is not hidden
    // pushes the left edge to 6 after its end.
    toolbar->setGeometry(QRectF(left, c, std::max(w - 38 - left, 0.f), 52).toRect());
    toolbar->setVisible(compact && FExpanded);
    if (compact && FExpanded)
      toolbar->raise();
  }
  const QRectF area = PageAreaRect();
  const QRectF bounds(FPageLeftMargin, area.top() + 1, w - FPageLeftMargin - FPageRightMargin, area.height() - 2);
  // Margins wider than the ribbon would give a negative size; it is cut to 0.
  const QRect pixelBounds(qRound(bounds.left()), qRound(bounds.top()), std::max(0, qRound(bounds.width())),
                          std::max(0, qRound(bounds.height())));
  for (int i = 0; i < FVisiblePages.size(); ++i) {
    TKivRibbonPage *page = FVisiblePages.at(i).data();
    if (!page || page->Destroying())
      continue;
    // At most one page shows. The others are hidden and let the mouse through.
    const bool shown = !compact && FExpanded && i == FActivePageIndex;
    page->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    const bool same = std::abs(page->x() - pixelBounds.x()) <= 0 && std::abs(page->y() - pixelBounds.y()) <= 0 &&
                      page->width() == pixelBounds.width() && page->height() == pixelBounds.height();
    if (!same)
      page->setGeometry(pixelBounds);
    page->setVisible(shown);
    if (shown) {
      // With the same geometry no resize event comes, so a forced layout calls the page itself.
      if (same && AForce)
        page->UpdateLayout();
      else if (!same && !page->isVisible())
        page->EnsureLaidOut(); // its resize event waits for the showing
    } else {
      // Qt holds back the resize event of a hidden widget until it is shown, so the page is laid
      // out now and is ready before then.
      page->EnsureLaidOut();
    }
  }
  UpdateResizeHandles();
  update();
}

void TKivRibbon::SetHeightTo(float AHeight)
{
  resize(width(), std::max(0, qRound(AHeight)));
  // Other widgets docked in the same parent take their places from this height, so the parent is
  // arranged again.
  if (parentWidget() && Align(this) != TAlignLayout::None)
    Realign(parentWidget());
}

void TKivRibbon::SetExpanded(bool AValue)
{
  // Only the classic expanded height is worth remembering; the compact one is fixed by the caption
  // and would replace the height to return to.
  if (AValue != FExpanded && FExpanded && !IsMacToolbarPresentation()) {
    FExpandedHeight = float(height());
    FClassicExpandedHeight = float(height());
  }
  // Must be set before the resize below: resizeEvent reads it, and while it was still true the
  // collapsed height would be stored as the expanded one.
  FExpanded = AValue;
  float target;
  // With a caption of 32 the compact ribbon is 85 high expanded and 32 collapsed. The classic one
  // keeps at least 72 below its header when expanded, so the page always has some room.
  if (IsMacToolbarPresentation())
    target = FExpanded ? FCaptionHeight + 53 : std::max(FCaptionHeight, 24.f);
  else
    target = FExpanded ? std::max(FClassicExpandedHeight, HeaderBase() + 72) : HeaderBase();
  SetHeightTo(target);
  UpdateLayout();
}

void TKivRibbon::ApplyPresentationHeight()
{
  if (FPresentationUpdateActive || FDestroying || FConstructionActive)
    return;
  // SetHeightTo leads back into resizeEvent. The flag keeps it from calling this function again or
  // storing the new height as a user's choice, and the destructor clears it on every way out.
  struct TGuard {
    bool &Flag;
    explicit TGuard(bool &AFlag) : Flag(AFlag) { Flag = true; }
    ~TGuard() { Flag = false; }
  } guard(FPresentationUpdateActive);
  float target;
  if (IsMacToolbarPresentation()) {
    // Only the first switch from classic saves the height. Once FMacPresentationApplied is set,
    // height() is the compact height and must not be taken for the classic one.
    if (!FMacPresentationApplied && FExpanded) {
      FClassicExpandedHeight = std::max(float(height()), FClassicExpandedHeight);
      FExpandedHeight = FClassicExpandedHeight;
    }
    FMacPresentationApplied = true;
    target = FExpanded ? FCaptionHeight + 53 : std::max(FCaptionHeight, 24.f);
  } else {
    FMacPresentationApplied = false;
    target = FExpanded ? std::max(FClassicExpandedHeight, HeaderBase() + 72) : HeaderBase();
  }
  // Widget heights are whole numbers while the target may have a fraction: 85.4 is met by 85, and
  // resizing again would change nothing.
  if (std::fabs(float(height()) - target) > 0.5f)
    SetHeightTo(target);
}

void TKivRibbon::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  if (FConstructionActive || FDestroying || !FPageListReady)
    return;
  // The compact height is fixed, so a resize from outside is answered by putting it back.
  if (IsMacToolbarPresentation()) {
    if (!FPresentationUpdateActive)
      ApplyPresentationHeight();
  } else if (FExpanded && !FPresentationUpdateActive && !FMacPresentationApplied &&
             AEvent->size().height() == height()) {
    // Only the size the ribbon has now counts: a resize delivered late (a hidden widget gets it
    // at the showing) must not bring back a height from before a presentation switch.
    FExpandedHeight = float(height());
    FClassicExpandedHeight = float(height());
  }
  // Not forced: a page whose geometry has not changed is left as it is.
  LayoutContent(false);
  UpdateResizeHandles();
}

// ---------------------------------------------------------------------------------------------
// Property writes

void TKivRibbon::SetAppButtonCaption(const QString &AValue)
{
  if (FAppButtonCaption == AValue)
    return;
  FAppButtonCaption = AValue;
  if (auto *menu = dynamic_cast<TKivRibbonMacMenu *>(FMacMenu.data())) {
    menu->SetAppButtonCaption(AValue);
    menu->Refresh();
  }
  update();
}

void TKivRibbon::SetAppButtonVisible(bool AValue)
{
  if (FAppButtonVisible == AValue)
    return;
  FAppButtonVisible = AValue;
  if (auto *menu = dynamic_cast<TKivRibbonMacMenu *>(FMacMenu.data()))
    menu->SetAppButtonVisible(AValue);
  UpdateLayout();
  update();
}

void TKivRibbon::SetBackstage(QWidget *AValue)
{
  // Any widget can serve as backstage for the ribbon's own button, while the menu accepts only a
  // real TKivRibbonBackstage and is otherwise given null.
  FBackstage = AValue;
  if (auto *menu = dynamic_cast<TKivRibbonMacMenu *>(FMacMenu.data()))
    menu->SetBackstage(dynamic_cast<TKivRibbonBackstage *>(AValue));
}

void TKivRibbon::SetCaption(const QString &AValue)
{
  if (FCaption == AValue)
    return;
  FCaption = AValue;
  if (auto *window = dynamic_cast<TKivRibbonMacWindow *>(FMacWindow.data()))
    window->SetTitle(AValue);
  update();
}

void TKivRibbon::SetCaptionHeight(float AValue)
{
  // Clamped before the comparison, so writing 10 when the height is already 24 counts as no
  // change.
  AValue = std::max(AValue, 24.f);
  if (!SingleChanged(FCaptionHeight, AValue))
    return;
  FCaptionHeight = AValue;
  // The compact height is derived from the caption and has to follow it. The classic ribbon keeps
  // its height, and the page area takes up the difference.
  if (IsMacToolbarPresentation())
    ApplyPresentationHeight();
  UpdateLayout();
  UpdateResizeHandles();
}

void TKivRibbon::SetTabHeight(float AValue)
{
  AValue = std::max(AValue, 24.f);
  if (!SingleChanged(FTabHeight, AValue))
    return;
  FTabHeight = AValue;
  if (IsMacToolbarPresentation())
    ApplyPresentationHeight();
  UpdateLayout();
}

void TKivRibbon::SetEnableFormResize(bool AValue)
{
  if (FEnableFormResize == AValue)
    return;
  FEnableFormResize = AValue;
  UpdateResizeHandles();
}

void TKivRibbon::SetHeaderTextColor(QRgb AValue)
{
  if (FHeaderTextColor == AValue)
    return;
  FHeaderTextColor = AValue;
  update();
}

void TKivRibbon::SetHelpButtonVisible(bool AValue)
{
  if (FHelpButtonVisible == AValue)
    return;
  FHelpButtonVisible = AValue;
  if (auto *menu = dynamic_cast<TKivRibbonMacMenu *>(FMacMenu.data()))
    menu->SetHelpButtonVisible(AValue);
  UpdateLayout();
  update();
}

void TKivRibbon::SetImages(TKivRibbonImageList *AValue)
{
  if (FImages.data() == AValue)
    return;
  FImages = AValue;
  update();
}

void TKivRibbon::SetMacTheme(TKivRibbonMacTheme AValue)
{
  if (FMacTheme == AValue)
    return;
  FMacTheme = AValue;
  if (auto *row = dynamic_cast<TKivRibbonMacToolbar *>(FMacToolbar.data()))
    row->SetTheme(AValue);
  if (auto *menu = dynamic_cast<TKivRibbonMacMenu *>(FMacMenu.data()))
    menu->SetTheme(AValue);
  update();
}

void TKivRibbon::SetPageLeftMargin(float AValue)
{
  AValue = std::max(AValue, 0.f);
  if (!SingleChanged(FPageLeftMargin, AValue))
    return;
  FPageLeftMargin = AValue;
  UpdateLayout();
}

void TKivRibbon::SetPageRightMargin(float AValue)
{
  AValue = std::max(AValue, 0.f);
  if (!SingleChanged(FPageRightMargin, AValue))
    return;
  FPageRightMargin = AValue;
  UpdateLayout();
}

void TKivRibbon::SetPresentationMode(TKivRibbonPresentationMode AValue)
{
  if (FPresentationMode == AValue)
    return;
  FPresentationMode = AValue;
  // The height comes first, so that the layout already works with the new one.
  ApplyPresentationHeight();
  UpdateLayout();
}

void TKivRibbon::SetResizeBorderThickness(float AValue)
{
  AValue = std::max(AValue, 3.f);
  if (!SingleChanged(FResizeBorderThickness, AValue))
    return;
  FResizeBorderThickness = AValue;
  UpdateResizeHandles();
}

void TKivRibbon::SetShowQATBelow(bool AValue)
{
  if (FShowQATBelow == AValue)
    return;
  FShowQATBelow = AValue;
  if (IsMacToolbarPresentation())
    ApplyPresentationHeight();
  UpdateLayout();
}

void TKivRibbon::SetShowTabImages(bool AValue)
{
  if (FShowTabImages == AValue)
    return;
  // A repaint is enough although the tab widths change: TabRects computes them anew on each call.
  FShowTabImages = AValue;
  update();
}

void TKivRibbon::SetShowTabShortCutHints(bool AValue)
{
  if (FShowTabShortCutHints == AValue)
    return;
  FShowTabShortCutHints = AValue;
  update();
}

void TKivRibbon::SetShowWindowButtons(bool AValue)
{
  if (FShowWindowButtons == AValue)
    return;
  // Needs a layout and not just a repaint, because the room for the bar in the caption depends on
  // where the window buttons begin.
  FShowWindowButtons = AValue;
  UpdateLayout();
}

void TKivRibbon::SetUseStyleGlyphColors(bool AValue)
{
  if (FUseStyleGlyphColors == AValue)
    return;
  FUseStyleGlyphColors = AValue;
  update();
}

void TKivRibbon::SetUseAsFormCaption(bool AValue) { FUseAsFormCaption = AValue; }

void TKivRibbon::SetWindowButtons(TKivRibbonWindowButtons AValue)
{
  if (FWindowButtons == AValue)
    return;
  FWindowButtons = AValue;
  UpdateLayout();
}

// ---------------------------------------------------------------------------------------------
// Pointer handling: tabs, hot tracking, the window buttons, the application and help buttons,
// the chevron, and the caption row standing in for the form's title bar (drag, double click,
// window menu).
//
// Qt has no click event: the release runs the click handling first, then the release steps.
// The second press of a double click arrives as a double-click event: the double-click handler
// runs, then the press steps, which stop at once. On X11 the window manager's move loop returns
// at once and takes the release, so a caption press only arms a drag; the move starts once the
// pointer has travelled the drag distance with the button held, and a release before that is a
// click that a second one can complete to a double click.

bool TKivRibbon::IsCaptionDragPoint(const QPointF &APoint) const
{
  if (!FUseAsFormCaption || APoint.y() > FCaptionHeight)
    return false;
  // The topmost strip belongs to resizing. With a border of 5, points down to y = 6 do not drag.
  if (FEnableFormResize && APoint.y() <= std::max(FResizeBorderThickness + 1, 2.f))
    return false;
  if (AppButtonBounds().contains(APoint))
    return false;
  if (FHelpButtonVisible && HelpButtonBounds().contains(APoint))
    return false;
  if (FShowWindowButtons && WindowButtonAt(APoint) != TKivRibbonWindowButton::rwbNone)
    return false;
  // The bar covers caption area only when it sits in the header; the compact case asks its actual
  // geometry. One placed below the tabs is no obstacle here.
  if (QuickAccessBarVisible() && (!FShowQATBelow || IsMacToolbarPresentation()) &&
      QuickAccessBarRect().contains(APoint))
    return false;
  return true;
}

bool TKivRibbon::SelectTabAt(const QPointF &APoint)
{
  const int tab = TabAt(APoint);
  if (tab < 0)
    return false;
  SetActivePageIndex(tab);
  return true;
}

void TKivRibbon::mousePressEvent(QMouseEvent *AEvent)
{
  FHeaderMouseDownPoint = AEvent->position();
  // A press is seen: whatever drag came before has ended.
  FHeaderNativeMoveHandled = false;
  FHeaderDragArmed = false;
  FHeaderManualMove = false;
  QWidget::mousePressEvent(AEvent);
  AEvent->accept();
  HeaderPress(AEvent);
}

void TKivRibbon::HeaderPress(QMouseEvent *AEvent)
{
  using B = TKivRibbonWindowButton;
  if (FHeaderDoubleClickHandled) {
    FHeaderDoubleClickHandled = false;
    return;
  }
  const QPointF p = AEvent->position();
  if (AEvent->button() == Qt::RightButton) {
    // Outside the drag area a right press does nothing; inside it the form's window menu opens at
    // the pointer, as on a title bar.
    if (IsCaptionDragPoint(p))
      if (QWidget *form = OwningForm())
        ShowFormSystemMenu(form, WindowSystem().CursorPos());
    return;
  }
  if (AEvent->button() != Qt::LeftButton)
    return;
  const B b = WindowButtonAt(p);
  if (FShowWindowButtons && b != B::rwbNone) {
    // The implicit grab keeps the release with the ribbon.
    FPressedWindowButton = b;
    FHotWindowButton = b;
    update();
    return;
  }
  QWidget *form = OwningForm();
  if (!IsCaptionDragPoint(p) || form == nullptr)
    return;
  const quint64 now = AEvent->timestamp();
  const QPointF rect = SystemDoubleClickSize();
  // The stored time is the timestamp plus 1, so that 0 can mean no earlier click. A first press at
  // 1000 is stored as 1001, and a second at 1300 is 300 later. The >= test comes before the
  // subtraction, which is unsigned and would wrap if the timestamps ran backwards.
  if (FLastHeaderClickTime != 0 && now + 1 >= FLastHeaderClickTime &&
      now + 1 - FLastHeaderClickTime <= quint64(SystemDoubleClickTime()) &&
      std::fabs(p.x() - FLastHeaderClickPoint.x()) <= rect.x() &&
      std::fabs(p.y() - FLastHeaderClickPoint.y()) <= rect.y()) {
    // Forgotten at once, so a third quick press starts a new pair and does not toggle the window
    // again.
    FLastHeaderClickTime = 0;
    ToggleFormMaximize();
    return;
  }
  FLastHeaderClickTime = now + 1;
  FLastHeaderClickPoint = p;
  // The click has been recorded by now, so a form that cannot be moved can still be maximized by a
  // double click.
  if (!CanMoveBorderlessForm(form))
    return;
  FHeaderDragArmed = true;
  FHeaderPressGlobal = AEvent->globalPosition();
  // Pointer and window position at the press are kept, and each step of a manual move is computed
  // from them, so rounding does not add up along the way.
  FHeaderPressBounds = WindowSystem().Geometry(form);
}

void TKivRibbon::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  FHeaderMouseDownPoint = AEvent->position();
  // Qt makes a double click of any two presses close in time and place; one whose first press
  // moved the form is none (the move cleared the recorded caption click).
  if (AEvent->button() == Qt::LeftButton && IsCaptionDragPoint(FHeaderMouseDownPoint) &&
      FLastHeaderClickTime != 0) {
    FHeaderDoubleClickHandled = true;
    FLastHeaderClickTime = 0;
    ToggleFormMaximize();
  }
  mousePressEvent(AEvent);
}

void TKivRibbon::HeaderDragMove(QMouseEvent *AEvent)
{
  QWidget *form = OwningForm();
  if (FHeaderManualMove) {
    if (form != nullptr)
      MoveBorderlessForm(form, FHeaderPressGlobal, AEvent->globalPosition(), FHeaderPressBounds);
    return;
  }
  const QPointF travel = AEvent->globalPosition() - FHeaderPressGlobal;
  // At least 1, so that a move event without any travel never starts a drag even if the system's
  // distance is 0.
  if (travel.manhattanLength() < std::max(1, WindowSystem().StartDragDistance()))
    return;
  // A drag, not a click: it cannot begin a double click.
  FHeaderDragArmed = false;
  FLastHeaderClickTime = 0;
  if (form == nullptr)
    return;
  // The window system's own move is tried first; moving the form by hand is the fallback when it
  // cannot be started.
  if (StartNativeFormMove(form)) {
    FHeaderNativeMoveHandled = true;
    return;
  }
  if (CanMoveBorderlessForm(form)) {
    FHeaderManualMove = true;
    MoveBorderlessForm(form, FHeaderPressGlobal, AEvent->globalPosition(), FHeaderPressBounds);
  }
}

void TKivRibbon::mouseMoveEvent(QMouseEvent *AEvent)
{
  QWidget::mouseMoveEvent(AEvent);
  AEvent->accept();
  const bool held = AEvent->buttons().testFlag(Qt::LeftButton);
  if (FHeaderNativeMoveHandled) {
    // The release of a native move may never arrive, so the first move with no button held is
    // taken as its end.
    if (AEvent->buttons() != Qt::NoButton)
      return;
    FHeaderNativeMoveHandled = false; // the window manager's move is over
  }
  if (FHeaderManualMove && held) {
    HeaderDragMove(AEvent);
    return;
  }
  // Reached without a manual move in progress, or with the left button already up: a lost release
  // must not leave the form stuck to the pointer.
  FHeaderManualMove = false;
  if (FHeaderDragArmed) {
    if (held) {
      HeaderDragMove(AEvent);
      if (FHeaderNativeMoveHandled || FHeaderManualMove)
        return;
    } else {
      FHeaderDragArmed = false;
    }
  }
  const TKivRibbonWindowButton hotButton = WindowButtonAt(AEvent->position());
  const int hotPage = TabAt(AEvent->position());
  // Repaints only when the highlighted item changes, not for every pointer move.
  if (hotButton != FHotWindowButton || hotPage != FHotPageIndex) {
    FHotWindowButton = hotButton;
    FHotPageIndex = hotPage;
    update();
  }
}

void TKivRibbon::mouseReleaseEvent(QMouseEvent *AEvent)
{
  using B = TKivRibbonWindowButton;
  // Closing the form or a click handler may destroy the ribbon, so no member may be touched after
  // them before this pointer has been checked.
  const QPointer<TKivRibbon> self(this);
  QWidget::mouseReleaseEvent(AEvent);
  AEvent->accept();
  const QPointF p = AEvent->position();

  // The click on the control.
  if (AEvent->button() == Qt::LeftButton && FPressedWindowButton != B::rwbNone &&
      WindowButtonAt(p) == FPressedWindowButton) {
    // The field is cleared before the action: the form may be gone afterwards, and the cancel
    // branch below would otherwise take the finished click for a release outside the button.
    const B pressed = FPressedWindowButton;
    FPressedWindowButton = B::rwbNone;
    FLastHeaderClickTime = 0;
    if (QWidget *form = OwningForm()) {
      switch (pressed) {
      case B::rwbMinimize:
        SetRibbonWindowState(form, Qt::WindowMinimized);
        break;
      case B::rwbMaximize:
        ToggleRibbonWindowMaximize(form);
        break;
      case B::rwbClose:
        form->close(); // its own close handling, which may refuse; it may also free the form
        break;
      default:
        break;
      }
    }
    if (!self)
      return;
    UpdateResizeHandles();
    update();
  }

  // The release.
  const bool moved = FHeaderNativeMoveHandled || FHeaderManualMove;
  FHeaderDragArmed = false;
  FHeaderManualMove = false;
  // A release that ends a drag is no click, so nothing under the pointer is triggered.
  if (moved) {
    FHeaderNativeMoveHandled = false;
    return;
  }
  if (AEvent->button() != Qt::LeftButton)
    return;
  if (FPressedWindowButton != B::rwbNone) {
    // Released away from the pressed button: cancelled.
    FPressedWindowButton = B::rwbNone;
    FLastHeaderClickTime = 0;
    UpdateResizeHandles();
    update();
    return;
  }
  if (FAppButtonVisible && AppButtonBounds().contains(p)) {
    ToggleBackstage();
    if (OnAppButtonClick)
      OnAppButtonClick(this);
    // The handler may have destroyed the ribbon; the recorded click is cleared only if it is still
    // there.
    if (self)
      FLastHeaderClickTime = 0;
    return;
  }
  if (FHelpButtonVisible && HelpButtonBounds().contains(p)) {
    if (OnHelpButtonClick)
      OnHelpButtonClick(this);
    if (self)
      FLastHeaderClickTime = 0;
    return;
  }
  if (CollapseButtonBounds().contains(p)) {
    SetExpanded(!FExpanded);
    FLastHeaderClickTime = 0;
    return;
  }
  // A release in the caption drag area changes nothing, so a pending double click survives.
  if (!IsCaptionDragPoint(p)) {
    FLastHeaderClickTime = 0;
    SelectTabAt(p);
  }
}

void TKivRibbon::enterEvent(QEnterEvent *AEvent)
{
  QWidget::enterEvent(AEvent);
  // The pointer coming back with no button held means that a native move ended without its release
  // reaching the ribbon.
  if (FHeaderNativeMoveHandled && QGuiApplication::mouseButtons() == Qt::NoButton)
    FHeaderNativeMoveHandled = false;
}

void TKivRibbon::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  if (FHotPageIndex >= 0 || FHotWindowButton != TKivRibbonWindowButton::rwbNone) {
    FHotPageIndex = -1;
    FHotWindowButton = TKivRibbonWindowButton::rwbNone;
    update();
  }
}

void TKivRibbon::ToggleBackstage()
{
  QWidget *b = FBackstage.data();
  if (!b)
    return;
  // Tests isHidden, so a backstage counts as open even when its parent is not on the screen.
  if (!b->isHidden()) {
    b->hide();
    b->setEnabled(false);
    return;
  }
  if (!b->parentWidget()) {
    // A backstage without a parent would open as a window of its own, so it moves into the form,
    // or into the ribbon's parent if there is no form. Changing the parent hides a widget, hence
    // show() only afterwards.
    QWidget *host = OwningForm() ? OwningForm() : parentWidget();
    if (host)
      b->setParent(host);
  }
  b->setEnabled(true);
  b->show();
  b->raise();
}

void TKivRibbon::ToggleFormMaximize()
{
  QWidget *form = OwningForm();
  if (!form)
    return;
  ToggleRibbonWindowMaximize(form);
  UpdateResizeHandles();
  update();
}

// ---------------------------------------------------------------------------------------------
// Resize handles and the form's window state

void TKivRibbon::UpdateResizeHandles()
{
  // The pointers are guarded, so this also covers a handle that has been deleted from outside.
  if (FConstructionActive || FDestroying || !FLeftResizeHandle || !FRightResizeHandle || !FTopResizeHandle ||
      !FTopLeftResizeHandle || !FTopRightResizeHandle)
    return;
  QWidget *form = OwningForm();
  const bool enabled = FEnableFormResize && form != nullptr && CanResizeBorderlessForm(form);
  const int t = int(std::lround(FResizeBorderThickness));
  if (FLeftResizeHandle->width() != t)
    FLeftResizeHandle->resize(t, FLeftResizeHandle->height());
  if (FRightResizeHandle->width() != t)
    FRightResizeHandle->resize(t, FRightResizeHandle->height());
  if (FTopResizeHandle->height() != t)
    FTopResizeHandle->resize(FTopResizeHandle->width(), t);
  bool left = enabled, right = enabled, top = enabled;
  const QWidget *parent = parentWidget();
  if (parent != nullptr && parent != form) {
    // Inside a panel a handle shows only where the ribbon touches the panel's edge.
    const float tolerance = std::max(FResizeBorderThickness * 0.5f, 2.f);
    // With a border of 5 the tolerance is 2.5, so a ribbon up to 2 pixels from the panel's edge
    // still counts as touching it.
    left = enabled && std::fabs(float(x())) <= tolerance;
    right = enabled && std::fabs(float(x() + width() - parent->width())) <= tolerance;
    top = enabled && std::fabs(float(y())) <= tolerance;
  }
  // The corners are larger than the edges to be easier to hit: a border of 5 gives 10, one of 8
  // gives 11.
  const int c = int(std::lround(std::max(FResizeBorderThickness + 3, 10.f)));
  FTopLeftResizeHandle->setGeometry(0, 0, c, c);
  FTopRightResizeHandle->setGeometry(width() - c, 0, c, c);
  FLeftResizeHandle->setVisible(left);
  FRightResizeHandle->setVisible(right);
  FTopResizeHandle->setVisible(top);
  // A corner resizes in two directions, so it shows only when both of its edges do.
  FTopLeftResizeHandle->setVisible(top && left);
  FTopRightResizeHandle->setVisible(top && right);
  // Raised above the pages and the bar; the corners come last and so lie over the ends of the edge
  // handles.
  for (TKivRibbonResizeHandle *h : {FLeftResizeHandle.data(), FRightResizeHandle.data(), FTopResizeHandle.data(),
                                    FTopLeftResizeHandle.data(), FTopRightResizeHandle.data()})
    h->raise();
  // Docked now: a hidden ribbon would dock its edge handles only at its showing.
  Realign(this);
}

void TKivRibbon::WatchOwningForm()
{
  // The window manager changes the window state in its own time: the handles and the maximize
  // glyph follow the form's state changes, not only the ribbon's own requests.
  QWidget *form = OwningForm();
  if (form == FWatchedForm.data())
    return;
  // The filter is taken off the previous form first, or that form would go on reporting its state
  // here. If it has been destroyed, the guarded pointer is empty.
  if (FWatchedForm)
    FWatchedForm->removeEventFilter(this);
  FWatchedForm = form;
  if (form != nullptr)
    form->installEventFilter(this);
}

bool TKivRibbon::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  // The event is only observed and then passed on to the base class, so the form still handles it
  // itself.
  if (AWatched == FWatchedForm.data() && AEvent->type() == QEvent::WindowStateChange && !FDestroying) {
    UpdateResizeHandles();
    update();
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

void TKivRibbon::showEvent(QShowEvent *AEvent)
{
  QWidget::showEvent(AEvent);
  // Checked at each showing too, because a form change made by moving one of the ribbon's
  // ancestors sends the ribbon itself no ParentChange.
  WatchOwningForm();
  UpdateResizeHandles();
}

void TKivRibbon::changeEvent(QEvent *AEvent)
{
  QWidget::changeEvent(AEvent);
  // The new parent may belong to another form or be a panel, which changes both the form to watch
  // and the handles that may show.
  if (AEvent->type() == QEvent::ParentChange && !FDestroying && !FConstructionActive) {
    WatchOwningForm();
    UpdateResizeHandles();
  }
}

} // namespace kivRibbon
