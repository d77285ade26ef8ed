/*
 * Shows a list of quick steps in a ribbon group, painting the first six itself in two columns of
 * three and offering all of them in a popup menu behind an arrow strip. The painted steps are not
 * widgets: StepRect and ArrowRect give the geometry that both painting and HitTest use, so the two
 * always agree. A change to a step travels from the item through its list to QuickStepsChanged,
 * which discards the menus; BuildMenus makes them again at the next opening. A click on a painted
 * step and a click on its menu entry both end in StepEntryClick.
 */
#include "kivRibbon.QuickSteps.h"

#include "kivRibbon.Button.h"
#include "kivRibbon.Glyphs.h"
#include "kivRibbon.MenuButton.h"
#include "kivRibbon.Page.h"
#include "kivRibbon.PopupMenu.h"
#include "kivRibbon.Ribbon.h"
#include "platform/gui/ClassRegistry.h"
#include "platform/gui/DeferredDelete.h"
#include "platform/rtl/Exception.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kivRibbon {

namespace {

// Two columns of three rows. StepRect places only two columns, so a higher number needs changes
// there and in PreferredWidth.
constexpr int cQuickStepsVisible = 6;
constexpr float cQuickStepsMinWidth = 38;

void QuickStepsFillRounded(QPainter &ACanvas, const QRectF &ARect, QRgb AColor)
{
  QPainterPath path;
  path.addRoundedRect(ARect, 2, 2);
  ACanvas.fillPath(path, QColor::fromRgba(AColor));
}

// The width a small button would ask for with this caption (and glyph): what a menu entry needs.
float QuickStepsEntryWidth(const QString &ACaption, const QString &AGlyph, bool AMenuButton)
{
  // A temporary button without a parent does the measuring, so the result follows the button's own
  // rules for caption and glyph. A menu button is measured as its own class because its width may
  // differ.
  std::unique_ptr<TKivRibbonButton> b;
  if (AMenuButton)
    b = std::make_unique<TKivRibbonMenuButton>();
  else
    b = std::make_unique<TKivRibbonButton>();
  b->SetLayout(TKivRibbonButtonLayout::blSmall);
  b->SetCaption(ACaption);
  b->SetGlyph(AGlyph);
  return b->PreferredWidth();
}

// AIndex must be 0 to 2 and is not checked; the callers loop over just that range.
const QString &QuickStepsTemplateCaption(int AIndex)
{
  static const QString captions[3] = {QStringLiteral("Benutzerdefiniert"), QStringLiteral("Mit Verschieben"),
                                      QStringLiteral("Mit Antworten und Loschen")};
  return captions[AIndex];
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Steps and their list

void TKivRibbonQuickStepItem::Store(QString &AField, const QString &AValue)
{
  // Nothing is compared here, so storing an equal text still reports a change.
  AField = AValue;
  Changed();
}

void TKivRibbonQuickStepItem::Changed()
{
  // A step without a list reports to nobody, which the list's Assign uses to fill copies quietly.
  if (FCollection)
    FCollection->Changed();
}

void TKivRibbonQuickStepItem::Assign(const TKivRibbonQuickStepItem &ASource)
{
  // The fields are written directly instead of through Store, so the whole copy reports one
  // change. The step stays in the list it belongs to.
  FCaption = ASource.FCaption;
  FDescription = ASource.FDescription;
  FGlyph = ASource.FGlyph;
  FPrimaryAction = ASource.FPrimaryAction;
  FSecondaryAction = ASource.FSecondaryAction;
  FShortcutText = ASource.FShortcutText;
  FQuickInfo = ASource.FQuickInfo;
  Changed();
}

TKivRibbonQuickStepItem *TKivRibbonQuickStepItems::Items(int AIndex) const
{
  if (AIndex < 0 || AIndex >= Count())
    throw EArgumentOutOfRangeException(QStringLiteral("Index außerhalb des gültigen Bereichs."));
  return FItems[size_t(AIndex)].get();
}

TKivRibbonQuickStepItem *TKivRibbonQuickStepItems::Add()
{
  FItems.push_back(std::make_unique<TKivRibbonQuickStepItem>(this));
  // The pointer stays valid while the list grows, because the vector moves only the unique_ptr and
  // not the step. It ends when the step is deleted or the list is cleared or assigned.
  TKivRibbonQuickStepItem *item = FItems.back().get();
  Changed();
  return item;
}

void TKivRibbonQuickStepItems::Delete(int AIndex)
{
  // Called only for its range check: it throws before erase could be given an invalid position.
  Items(AIndex);
  FItems.erase(FItems.begin() + AIndex);
  Changed();
}

void TKivRibbonQuickStepItems::Clear()
{
  if (FItems.empty())
    return;
  FItems.clear();
  Changed();
}

void TKivRibbonQuickStepItems::Assign(const TKivRibbonQuickStepItems &ASource)
{
  if (&ASource == this)
    return;
  // The copies are completed before the old steps are replaced, so an exception on the way leaves
  // the list as it was. They join this list only after being filled, which leaves a single change
  // report at the end.
  std::vector<std::unique_ptr<TKivRibbonQuickStepItem>> copy;
  copy.reserve(ASource.FItems.size());
  for (const auto &item : ASource.FItems) {
    auto c = std::make_unique<TKivRibbonQuickStepItem>(nullptr);
    c->Assign(*item);
    c->FCollection = this;
    copy.push_back(std::move(c));
  }
  FItems = std::move(copy);
  Changed();
}

int TKivRibbonQuickStepItems::IndexOf(const TKivRibbonQuickStepItem *AItem) const
{
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == AItem)
      return int(i);
  return -1;
}

void TKivRibbonQuickStepItems::Changed()
{
  // The owner is null once the group has begun to let go of its list.
  if (FOwner)
    FOwner->QuickStepsChanged();
}

// ---------------------------------------------------------------------------------------------
// The group

TKivRibbonQuickStepsGroup::TKivRibbonQuickStepsGroup(QWidget *AOwner)
    : TKivRibbonGroup(AOwner), FQuickSteps(std::make_unique<TKivRibbonQuickStepItems>(this)),
      FNewQuickStepCaption(QStringLiteral("Neuer QuickStep")),
      FManageQuickStepsCaption(QStringLiteral("QuickSteps verwalten..."))
{
  // Lets mouse moves arrive with no button held, which the hover highlight depends on.
  setMouseTracking(true);
  SetOptionButtonVisible(true);
  resize(int(PreferredWidth()), height());
}

TKivRibbonQuickStepsGroup::~TKivRibbonQuickStepsGroup()
{
  // The menus are freed by hand because BuildMenus and opening move them to other Qt parents, so
  // they would not go with the group's children. Their entries also call back into this group.
  delete FQuickStepsMenu.data();
  delete FTemplateMenu.data();
  // The list goes without telling a group that is on its way out.
  std::unique_ptr<TKivRibbonQuickStepItems> steps = std::move(FQuickSteps);
  steps->FOwner = nullptr;
}

QString TKivRibbonQuickStepsGroup::CompactCommandCaption()
{
  return Caption().isEmpty() ? QStringLiteral("Quick Steps") : Caption();
}

void TKivRibbonQuickStepsGroup::ExecuteCompactCommand(QWidget *AOpener)
{
  if (!AOpener)
    return;
  BuildMenus();
  OpenMenuAt(AOpener, QPointF(0, AOpener->height() + 2));
}

void TKivRibbonQuickStepsGroup::OpenMenuAt(QWidget *AOpener, const QPointF &AOpenerPoint)
{
  TKivRibbonPopupMenu *menu = FQuickStepsMenu.data();
  if (!menu || !parentWidget())
    return;
  // OpenFromControl expects window coordinates, while callers give a point inside the opener.
  const QPointF p = AOpener->isWindow() ? AOpenerPoint : AOpener->mapTo(AOpener->window(), AOpenerPoint);
  menu->OpenFromControl(AOpener, float(p.x()), float(p.y()));
}

int TKivRibbonQuickStepsGroup::VisibleStepCount() const
{
  // Reads 0 when there is no list, as after the destructor has moved it out.
  return FQuickSteps ? std::min(FQuickSteps->Count(), cQuickStepsVisible) : 0;
}

float TKivRibbonQuickStepsGroup::StepWidth(int AIndex) const
{
  if (AIndex < 0 || AIndex >= VisibleStepCount())
    return cQuickStepsMinWidth;
  const TKivRibbonQuickStepItem *step = FQuickSteps->Items(AIndex);
  // A caption 50.3 wide with a glyph needs 50.3 + 8 + 18 = 76.3, rounded up to 77. The 18 matches
  // the indent paintEvent gives the caption after a glyph.
  float w = MeasureRibbonTextWidth(step->Caption(), {}, 0, 0, 0) + 8;
  if (!step->Glyph().isEmpty())
    w += 18;
  return std::max(std::ceil(w), cQuickStepsMinWidth);
}

float TKivRibbonQuickStepsGroup::ColumnWidth(int AColumn) const
{
  float w = cQuickStepsMinWidth;
  // Each column is as wide as its widest step. With four steps, column 1 covers only index 3; a
  // column without steps keeps the minimum.
  const int n = VisibleStepCount();
  for (int i = AColumn * 3; i < std::min(n, AColumn * 3 + 3); ++i)
    w = std::max(w, StepWidth(i));
  return w;
}

QRectF TKivRibbonQuickStepsGroup::StepRect(int AIndex) const
{
  const QRectF r = ContentRect();
  // Steps run down the first column, then the second: index 4 is column 1, row 1. In a content
  // area 66 high each row takes 20, so that step spans 20 to 40 from the top, and 6 stay free at
  // the bottom.
  const int column = AIndex / 3;
  const int row = AIndex % 3;
  const qreal x = column == 0 ? r.left() : r.left() + ColumnWidth(0) + 4;
  const qreal rowHeight = (r.height() - 6) / 3;
  return QRectF(QPointF(x, r.top() + row * rowHeight), QPointF(x + ColumnWidth(column), r.top() + (row + 1) * rowHeight));
}

QRectF TKivRibbonQuickStepsGroup::ArrowRect() const
{
  const QRectF r = ContentRect();
  // The strip is 20 wide, the amount PreferredWidth adds last.
  return QRectF(QPointF(r.right() - 20, r.top() + 2), QPointF(r.right(), r.bottom() - 2));
}

int TKivRibbonQuickStepsGroup::HitTest(const QPointF &APoint) const
{
  // Returns -2 for the arrow, a step's index, or -1 for neither. The arrow is tested first because
  // in a group narrower than its preferred width the steps can reach under it.
  if (ArrowRect().contains(APoint))
    return -2;
  for (int i = 0; i < VisibleStepCount(); ++i)
    if (StepRect(i).contains(APoint))
      return i;
  return -1;
}

float TKivRibbonQuickStepsGroup::PreferredWidth() const
{
  float w = ColumnWidth(0);
  if (ColumnCount() == 2)
    w += 4 + ColumnWidth(1);
  // Columns of 60 and 38 in a group that is not compact give 60 + 4 + 38 + 8 + 4 + 20 = 134.
  w += Compact() ? 5 : 8;
  return std::ceil(w + 4 + 20);
}

// There are no child controls to place for the steps, so a repaint is enough.
void TKivRibbonQuickStepsGroup::UpdateLayout() { update(); }

void TKivRibbonQuickStepsGroup::DropMenus()
{
  // A menu may be open, or one of its entries inside its own click: the event loop frees them.
  TKivRibbonPopupMenu *menu = FQuickStepsMenu.data();
  TKivRibbonPopupMenu *templates = FTemplateMenu.data();
  // Cleared at once, so that BuildMenus makes new menus even while the old ones still wait to be
  // freed.
  FQuickStepsMenu = nullptr;
  FTemplateMenu = nullptr;
  DeferredDelete(menu);
  DeferredDelete(templates);
}

void TKivRibbonQuickStepsGroup::QuickStepsChanged()
{
  if (Destroying() || !FQuickSteps)
    return;
  // The menus hold copies of captions and glyphs and refer to steps by index, so any change makes
  // them stale.
  DropMenus();
  // After steps are removed, a highlight must not point past the last painted one.
  if (FHotIndex >= VisibleStepCount())
    FHotIndex = -1;
  if (FPressedIndex >= VisibleStepCount())
    FPressedIndex = -1;
  update();
  // The preferred width may have changed, and a page has to arrange its groups again for that.
  if (auto *page = dynamic_cast<TKivRibbonPage *>(parentWidget()))
    page->UpdateLayout();
  else if (parentWidget())
    parentWidget()->update();
}

void TKivRibbonQuickStepsGroup::SetNewQuickStepCaption(const QString &AValue)
{
  if (FNewQuickStepCaption == AValue)
    return;
  FNewQuickStepCaption = AValue;
  QuickStepsChanged();
}

void TKivRibbonQuickStepsGroup::SetManageQuickStepsCaption(const QString &AValue)
{
  if (FManageQuickStepsCaption == AValue)
    return;
  FManageQuickStepsCaption = AValue;
  QuickStepsChanged();
}

void TKivRibbonQuickStepsGroup::SetPopupWidth(float AValue)
{
  // Zero or less means no set width, and a positive value is raised to at least 140: -5 becomes 0
  // and 90 becomes 140. Comparing after this step means that 100 followed by 120 counts as one
  // change.
  const float v = AValue <= 0 ? 0.f : std::max(AValue, 140.f);
  if (std::fabs(v - FPopupWidth) < 0.01f)
    return;
  FPopupWidth = v;
  QuickStepsChanged();
}

// ---------------------------------------------------------------------------------------------
// Menus

float TKivRibbonQuickStepsGroup::MenuWidth() const
{
  float widest = QuickStepsEntryWidth(FNewQuickStepCaption, QString(), true);
  widest = std::max(widest, QuickStepsEntryWidth(FManageQuickStepsCaption, QString(), false));
  // Covers all steps and not just the six painted ones, as the menu lists every one.
  for (int i = 0; i < FQuickSteps->Count(); ++i) {
    const TKivRibbonQuickStepItem *step = FQuickSteps->Items(i);
    widest = std::max(widest, QuickStepsEntryWidth(step->Caption(), step->Glyph(), false));
  }
  // The 12 is the margin of 6 the popup leaves on either side of its entries. A widest entry of
  // 150.4 gives 162.4, rounded up to 163; a popup width of 200 then widens the menu to 200, while
  // a smaller one changes nothing.
  float w = std::ceil(std::max(140.f, widest + 12));
  if (FPopupWidth > 0)
    w = std::max(w, FPopupWidth);
  return w;
}

float TKivRibbonQuickStepsGroup::TemplateWidth() const
{
  float widest = 0;
  for (int i = 0; i < 3; ++i)
    widest = std::max(widest, QuickStepsEntryWidth(QuickStepsTemplateCaption(i), QString(), false));
  float w = std::max(widest + 12, 120.f);
  // The template menu aims at 8 less than the popup width: 200 asks for at least 192. Wider
  // captions still win.
  if (FPopupWidth > 0)
    w = std::max(w, std::max(FPopupWidth - 8, 120.f));
  return std::ceil(w);
}

void TKivRibbonQuickStepsGroup::BuildMenus()
{
  QWidget *host = parentWidget();
  if (!host)
    return;
  const float menuWidth = MenuWidth();
  const float templateWidth = TemplateWidth();
  // Existing menus are reused until DropMenus forgets them; only their widths are set again on
  // each call.
  if (!FQuickStepsMenu) {
    // A template menu can be left over if the main menu was freed on its own.
    delete FTemplateMenu.data();
    // Built first because the entry for a new step needs it as its drop-down. Both menus have this
    // group as owner, which is how they find each other as parent and child when closing.
    auto *templates = new TKivRibbonPopupMenu(this);
    for (int i = 0; i < 3; ++i)
      (new TKivRibbonButton(templates))->SetCaption(QuickStepsTemplateCaption(i));
    auto *menu = new TKivRibbonPopupMenu(this);
    for (int i = 0; i < FQuickSteps->Count(); ++i) {
      auto *entry = new TKivRibbonButton(menu);
      entry->SetCaption(FQuickSteps->Items(i)->Caption());
      entry->SetGlyph(FQuickSteps->Items(i)->Glyph());
      entry->setProperty("Tag", i);
      // The index is captured by value. It fits the list as long as the menu is current, since
      // every change to the list drops the menu.
      entry->OnClick = [this, i](QObject *) { StepEntryClick(i); };
    }
    auto *fresh = new TKivRibbonMenuButton(menu);
    fresh->SetCaption(FNewQuickStepCaption);
    fresh->SetDropDownControl(templates);
    auto *manage = new TKivRibbonButton(menu);
    manage->SetCaption(FManageQuickStepsCaption);
    manage->OnClick = [this](QObject *) { ManageClick(); };
    FQuickStepsMenu = menu;
    FTemplateMenu = templates;
  }
  for (TKivRibbonPopupMenu *m : {FQuickStepsMenu.data(), FTemplateMenu.data()})
    if (m->parentWidget() != host && !m->isVisible())
      m->setParent(host);
  FQuickStepsMenu->resize(int(menuWidth), FQuickStepsMenu->height());
  FTemplateMenu->resize(int(templateWidth), FTemplateMenu->height());
  for (QObject *c : FQuickStepsMenu->children())
    if (auto *mb = dynamic_cast<TKivRibbonMenuButton *>(c))
      mb->SetDropDownWidth(templateWidth);
}

void TKivRibbonQuickStepsGroup::ManageClick()
{
  // Both menus are closed before the dialog runs, so neither stays open behind it.
  for (TKivRibbonPopupMenu *m : {FQuickStepsMenu.data(), FTemplateMenu.data()})
    if (m)
      m->CloseMenu(false);
  if (TKivRibbonDialogTemplate *dialog = OptionsDialog())
    dialog->Execute(this);
}

void TKivRibbonQuickStepsGroup::StepEntryClick(int AIndex)
{
  // The range is tested again because an entry of a discarded menu can outlive the step it stood
  // for.
  if (OnQuickStepExecute && AIndex >= 0 && AIndex < FQuickSteps->Count())
    OnQuickStepExecute(AIndex);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TKivRibbonQuickStepsGroup::SetHover(int AIndex, bool AArrow)
{
  // Mouse moves come in quick succession; without this test each would cause a repaint.
  if (AIndex == FHotIndex && AArrow == FArrowHot)
    return;
  FHotIndex = AIndex;
  FArrowHot = AArrow;
  update();
}

void TKivRibbonQuickStepsGroup::mouseMoveEvent(QMouseEvent *AEvent)
{
  TKivRibbonGroup::mouseMoveEvent(AEvent);
  const int hit = HitTest(AEvent->position());
  // Turns the hit code into two separate states: -2 lights only the arrow, -1 lights nothing.
  SetHover(hit >= 0 ? hit : -1, hit == -2);
}

void TKivRibbonQuickStepsGroup::mousePressEvent(QMouseEvent *AEvent)
{
  TKivRibbonGroup::mousePressEvent(AEvent);
  if (AEvent->button() != Qt::LeftButton)
    return;
  // Taken here: passed on to the page and the form, the press would count as outside the open
  // menu and close it before the arrow's release could toggle it.
  AEvent->accept();
  const int hit = HitTest(AEvent->position());
  const int index = hit >= 0 ? hit : -1;
  if (index == FPressedIndex && (hit == -2) == FArrowPressed)
    return;
  FPressedIndex = index;
  FArrowPressed = hit == -2;
  update();
}

void TKivRibbonQuickStepsGroup::mouseReleaseEvent(QMouseEvent *AEvent)
{
  if (AEvent->button() != Qt::LeftButton) {
    TKivRibbonGroup::mouseReleaseEvent(AEvent);
    return;
  }
  // Remembered before the reset, because the click test below compares it with the step under the
  // release.
  const int pressed = FPressedIndex;
  FPressedIndex = -1;
  FArrowPressed = false;
  update();
  const QPointF pos = AEvent->position();
  if (ArrowRect().contains(pos)) {
    // The press did not close the menu, since the popup's filter exempts its opener and this group
    // is the opener. The release can therefore still find it open and close it.
    if (FQuickStepsMenu && FQuickStepsMenu->isVisible()) {
      FQuickStepsMenu->CloseMenu(false);
      return;
    }
    BuildMenus();
    const QRectF a = ArrowRect();
    // Without a parent BuildMenus returns early and there may be no menu to open.
    if (FQuickStepsMenu && parentWidget())
      OpenMenuAt(this, QPointF(a.left() - 4, a.bottom() + 1));
    return;
  }
  const int hit = HitTest(pos);
  // A click counts only when press and release hit the same step; sliding from step 1 to step 2
  // runs neither.
  if (hit >= 0 && hit == pressed) {
    // The handler may delete this group, and the guarded pointer then reads null, so no member or
    // base method is touched afterwards.
    QPointer<TKivRibbonQuickStepsGroup> self = this;
    StepEntryClick(hit);
    if (!self)
      return;
  }
  TKivRibbonGroup::mouseReleaseEvent(AEvent);
}

void TKivRibbonQuickStepsGroup::leaveEvent(QEvent *AEvent)
{
  TKivRibbonGroup::leaveEvent(AEvent);
  if (FHotIndex == -1 && FPressedIndex == -1 && !FArrowHot && !FArrowPressed)
    return;
  // The pressed step is dropped too, so a release arriving later matches no step and runs nothing.
  FHotIndex = FPressedIndex = -1;
  FArrowHot = FArrowPressed = false;
  update();
}

// ---------------------------------------------------------------------------------------------
// Painting

void TKivRibbonQuickStepsGroup::paintEvent(QPaintEvent *AEvent)
{
  // The base paints first, so that the steps and the arrow lie on top of the group's own drawing.
  TKivRibbonGroup::paintEvent(AEvent);
  QPainter canvas(this);
  canvas.setRenderHint(QPainter::Antialiasing, true);
  const TKivRibbon *ribbon = FindRibbon(this);
  // The leading byte is alpha: outside a ribbon the hover fill is a faint black tint and the
  // pressed fill a slightly stronger one.
  const QRgb hot = ribbon ? ribbon->ButtonHotColor() : 0x14000000u;
  const QRgb pressed = ribbon ? ribbon->ButtonPressedColor() : 0x24000000u;
  const QRgb border = ribbon ? ribbon->BorderColor() : 0xFFB7C1CC;
  const QRgb text = ribbon ? ribbon->TextColor() : 0xFF1F2933;
  const QRgb base = ribbon ? ribbon->GlyphBaseColor() : 0xFF2F3B46;
  const QRgb accent = ribbon && ribbon->UseStyleGlyphColors() ? ribbon->ButtonAccentColor() : 0;

  const QRectF a = ArrowRect();
  if (FArrowPressed)
    QuickStepsFillRounded(canvas, a, pressed);
  else if (FArrowHot)
    QuickStepsFillRounded(canvas, a, hot);
  canvas.setPen(QPen(QColor::fromRgba(border), 1));
  canvas.drawLine(a.topLeft(), a.bottomLeft());
  FillArrow(this, &canvas, QPointF(a.left() + 9, a.center().y()), 6, 4, 1, text, 1);

  const QFont saved = canvas.font();
  QFont f = font();
  // A font set in points reports a pixel size of -1, so 12 stands in. The steps use one pixel
  // less, here 11, but never under 8.
  const int baseSize = f.pixelSize() > 0 ? f.pixelSize() : 12;
  f.setPixelSize(std::max(8, baseSize - 1));
  canvas.setFont(f);
  canvas.setPen(QColor::fromRgba(text));
  // Both collections are named in either case; only their order depends on the style.
  QStringList collections;
  if (ribbon && ribbon->Style() == TKivRibbonStyle::krsStyle2026Black)
    collections = {QStringLiteral("RibbonIconsWhite"), QStringLiteral("RibbonIconsColor")};
  else
    collections = {QStringLiteral("RibbonIconsColor"), QStringLiteral("RibbonIconsWhite")};
  const int edge = GlyphPixelSize(this, 16);
  const qreal scale = ControlPixelScale(this);
  for (int i = 0; i < VisibleStepCount(); ++i) {
    const TKivRibbonQuickStepItem *step = FQuickSteps->Items(i);
    const QRectF r = StepRect(i);
    // One pixel is left out above and below, which keeps the fills of neighbouring rows two pixels
    // apart.
    const QRectF fill(QPointF(r.left(), r.top() + 1), QPointF(r.right(), r.bottom() - 1));
    // Pressed is tested first, as a step under a held button is usually hovered as well.
    if (i == FPressedIndex)
      QuickStepsFillRounded(canvas, fill, pressed);
    else if (i == FHotIndex)
      QuickStepsFillRounded(canvas, fill, hot);
    qreal textLeft = r.left();
    if (!step->Glyph().isEmpty()) {
      if (const QImage *bmp = GlyphBitmap(step->Glyph(), collections, edge, accent, base); bmp && !bmp->isNull()) {
        const QRectF box(QPointF(r.left(), r.top() + 3), QPointF(r.left() + 16, r.bottom() - 3));
        // The smaller ratio keeps the picture's proportions inside the box. In a row 22 high the
        // box is 16 by 16, so a 32 by 32 image is scaled by 0.5 and fills it.
        const qreal k = std::min(box.width() / bmp->width(), box.height() / bmp->height());
        const QSizeF sz(bmp->width() * k, bmp->height() * k);
        const QRectF dest(box.center().x() - sz.width() / 2, box.center().y() - sz.height() / 2, sz.width(),
                          sz.height());
        canvas.save();
        // Smoothing is off for the image alone, and restore brings back the earlier hints for the
        // text that follows.
        canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
        canvas.drawImage(SnapRectToPixels(dest, scale), *bmp);
        canvas.restore();
      }
      // The caption is indented even when no image was found, in line with the width StepWidth
      // reserved.
      textLeft += 18;
    }
    DrawRibbonText(&canvas, QRectF(QPointF(textLeft, r.top()), r.bottomRight()), step->Caption(), false, 1, {},
                   TKivTextAlign::Leading, TKivTextAlign::Center);
  }
  canvas.setFont(saved);
}

void InitializeKivRibbonQuickSteps()
{
  // Must run before the group is looked up in the class registry by this name.
  RegisterControlClass<TKivRibbonQuickStepsGroup>(QStringLiteral("TKivRibbonQuickStepsGroup"));
}

} // namespace kivRibbon
