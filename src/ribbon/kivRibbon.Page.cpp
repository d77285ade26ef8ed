/*
 * Lays out the groups of one ribbon tab in a row and hides whole groups when the width runs short.
 * Layout starts from a size change, a child coming or going, or a request by a group or button;
 * UpdateLayout does the work for each of these. Two ways of waiting exist: a posted event while
 * the window is not yet visible, and a timer while the width changes. UpdateLayout settles both,
 * so a late event or tick finds nothing noted. Changes to a tab's look repaint the ribbon, while
 * visibility and order make it rebuild its page list.
 */
#include "kivRibbon.Page.h"

#include "kivRibbon.Group.h"
#include "kivRibbon.Ribbon.h"
#include "kivRibbon.WindowSupport.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>

namespace kivRibbon {

TKivRibbonPage::TKivRibbonPage(QWidget *AOwner) : QWidget(AOwner)
{
  setFont(DefaultRibbonFont());
  resize(600, 96);
  FDeferredLayoutTimer = new QTimer(this);
  FDeferredLayoutTimer->setInterval(32);
  FDeferredLayoutTimer->setSingleShot(false);
  QObject::connect(FDeferredLayoutTimer, &QTimer::timeout, this, [this] { FireDeferredLayout(); });
  // The ribbon's child notification came while this page was still being built, too early to
  // see a page; tell it now.
  if (auto *ribbon = dynamic_cast<TKivRibbon *>(parentWidget()))
    ribbon->RefreshPages();
}

TKivRibbonPage::~TKivRibbonPage()
{
  // Set before the ribbon is told, so that layout requests arriving from here on are dropped.
  FDestroying = true;
  FDeferredLayoutTimer->stop();
  if (auto *ribbon = dynamic_cast<TKivRibbon *>(parentWidget()))
    ribbon->RefreshPages();
}

void TKivRibbonPage::RepaintRibbon()
{
  if (TKivRibbon *r = FindRibbon(this))
    r->update();
}

void TKivRibbonPage::SetCaption(const QString &AValue)
{
  if (FCaption == AValue)
    return;
  FCaption = AValue;
  RepaintRibbon();
}

void TKivRibbonPage::SetGlyph(const QString &AValue)
{
  if (FGlyph == AValue)
    return;
  FGlyph = AValue;
  RepaintRibbon();
}

void TKivRibbonPage::SetImageIndex(int AValue)
{
  if (FImageIndex == AValue)
    return;
  FImageIndex = AValue;
  RepaintRibbon();
}

void TKivRibbonPage::SetShortCutHint(const QString &AValue)
{
  if (FShortCutHint == AValue)
    return;
  FShortCutHint = AValue;
  RepaintRibbon();
}

void TKivRibbonPage::SetTabEnabled(bool AValue)
{
  if (FTabEnabled == AValue)
    return;
  FTabEnabled = AValue;
  RepaintRibbon();
}

void TKivRibbonPage::SetTabVisible(bool AValue)
{
  if (FTabVisible == AValue)
    return;
  FTabVisible = AValue;
  if (TKivRibbon *r = FindRibbon(this))
    r->RefreshPages();
}

void TKivRibbonPage::SetTabIndex(int AValue)
{
  if (FTabIndex == AValue)
    return;
  FTabIndex = AValue;
  // Only the ribbon's page list orders the tabs; a repaint of the parent alone would leave the
  // old order standing, so the parent ribbon rebuilds its list.
  if (auto *r = dynamic_cast<TKivRibbon *>(parentWidget()))
    r->RefreshPages();
  else if (parentWidget())
    parentWidget()->update();
}

void TKivRibbonPage::ScrollBy(float ADelta)
{
  (void)ADelta;
  FScrollOffset = 0;
}

bool TKivRibbonPage::LayoutPending() const { return FDeferredLayoutTimer->isActive(); }

void TKivRibbonPage::FireDeferredLayout()
{
  FDeferredLayoutTimer->stop();
  UpdateLayout();
}

void TKivRibbonPage::RequestLayout()
{
  if (FDestroying)
    return;
  // Only while the form is being built, before it is shown, nobody looks at where the controls
  // stand: once it is shown, even a page in the background lays out at once as before.
  if (window()->isVisible()) {
    UpdateLayout();
    return;
  }
  FLayoutRequested = true;
  // At most one event is queued however many requests arrive. If the layout has run by another way
  // meanwhile, the event finds FLayoutRequested false and does nothing.
  if (!FLayoutPosted) {
    FLayoutPosted = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
  }
}

void TKivRibbonPage::FlushLayoutRequest()
{
  if (FLayoutRequested)
    UpdateLayout();
}

bool TKivRibbonPage::event(QEvent *AEvent)
{
  if (AEvent->type() == QEvent::LayoutRequest) {
    FLayoutPosted = false;
    FlushLayoutRequest();
  }
  return QWidget::event(AEvent);
}

void TKivRibbonPage::showEvent(QShowEvent *AEvent)
{
  QWidget::showEvent(AEvent);
  FlushLayoutRequest();
}

float TKivRibbonPage::ContentWidth() const
{
  // Which groups overflow is decided by the layout: a noted request runs first.
  const_cast<TKivRibbonPage *>(this)->FlushLayoutRequest();
  // Uses the same sum as UpdateLayout: groups of 100 and 150 give 6 + 102 + 152 = 260.
  float w = 6;
  for (QObject *c : children())
    if (auto *g = dynamic_cast<TKivRibbonGroup *>(c))
      if (!g->isHidden() && !g->OverflowHidden())
        w += g->PreferredWidth() + 2;
  return w;
}

void TKivRibbonPage::EnsureLaidOut()
{
  // A noted request always counts; without one, only a width more than half a unit off the last
  // layout does. A change of height alone does not lay out here.
  if (FLayoutRequested)
    UpdateLayout();
  else if (width() > 0 && std::fabs(float(width()) - FLastLaidOutWidth) > 0.5f)
    UpdateLayout();
}

void TKivRibbonPage::UpdateLayout()
{
  if (FDestroying)
    return;
  FDeferredLayoutTimer->stop();
  // Cleared before the groups are asked for anything, so that a FlushLayoutRequest reached during
  // this pass does not start a second one.
  FLayoutRequested = false;
  QList<TPageGroupLayoutInfo> infos;
  for (QObject *c : children()) {
    auto *g = dynamic_cast<TKivRibbonGroup *>(c);
    // A group hidden by an earlier layout remains a candidate and can come back when the page
    // widens; one hidden for another reason is left out and takes no number.
    if (!g || g->Destroying() || (g->isHidden() && !g->OverflowHidden()))
      continue;
    TPageGroupLayoutInfo info;
    info.Group = g;
    info.OriginalIndex = int(infos.size());
    info.PriorityID = g->EffectivePriority(int(infos.size()) + 1);
    infos.append(info);
  }
  QList<float> preferred;
  preferred.reserve(infos.size());
  for (const TPageGroupLayoutInfo &i : infos)
    preferred.append(i.Group->PreferredWidth());

  // Hide by priority while the rest does not fit; the last candidate always stays.
  int included = int(infos.size());
  // With a width of 300 and groups of 120, 100 and 90 at priorities 1, 2 and 3, 322 is needed. The
  // third group goes, 230 fits, and the loop ends.
  while (included > 1) {
    float needed = 6;
    for (int k = 0; k < infos.size(); ++k)
      if (infos.at(k).Included)
        needed += preferred.at(k) + 2;
    if (float(width()) >= needed)
      break;
    int pick = -1;
    for (int k = 0; k < infos.size(); ++k) {
      if (!infos.at(k).Included)
        continue;
      // The highest priority number is hidden first; among equal numbers it is the rightmost
      // group.
      if (pick < 0 || infos.at(k).PriorityID > infos.at(pick).PriorityID ||
          (infos.at(k).PriorityID == infos.at(pick).PriorityID && infos.at(k).OriginalIndex > infos.at(pick).OriginalIndex))
        pick = k;
    }
    infos[pick].Included = false;
    infos[pick].Group->SetOverflowHidden(true);
    --included;
  }

  FScrollOffset = 0;
  float x = 4;
  for (int k = 0; k < infos.size(); ++k) {
    TKivRibbonGroup *g = infos.at(k).Group;
    if (infos.at(k).Included) {
      g->SetOverflowHidden(false);
      g->setAttribute(Qt::WA_TransparentForMouseEvents, false);
      g->setGeometry(qRound(x), 0, qRound(preferred.at(k)), std::max(0, height() - 1));
      g->setVisible(true);
      g->UpdateLayout();
      // Advances by the rounded width the group really got, so rounding errors do not add up into
      // gaps or overlaps.
      x += float(g->width()) + 2;
    } else {
      // The overflow mark is what lets the next pass tell this group from one hidden by its owner.
      g->SetOverflowHidden(true);
      g->setVisible(false);
      g->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
  }
  // Both ShouldDeferLayout and EnsureLaidOut compare the current width with this one, so it must
  // be recorded on every completed pass.
  FLastLaidOutWidth = float(width());
  FLastLaidOutHeight = float(height());
  update();
}

bool TKivRibbonPage::ShouldDeferLayout() const
{
  if (FDestroying)
    return false;
  if (IsFormWidthResizing(FormOfControl(this)))
    return true;
  // A last width of 0 means no layout has run yet, and the first one is not put off.
  return FLastLaidOutWidth > 0 && std::fabs(float(width()) - FLastLaidOutWidth) > 0.5f;
}

void TKivRibbonPage::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  if (ShouldDeferLayout()) {
    // A running timer is not restarted; otherwise a steady stream of resize events would push the
    // layout back until the dragging stops.
    if (!FDeferredLayoutTimer->isActive())
      FDeferredLayoutTimer->start();
  } else {
    UpdateLayout();
  }
}

void TKivRibbonPage::childEvent(QChildEvent *AEvent)
{
  QWidget::childEvent(AEvent);
  // The timer is itself a child, and its ChildAdded arrives while it is being constructed, before
  // the pointer is assigned; the null test covers that moment.
  if (FDestroying || !FDeferredLayoutTimer)
    return;
  if (AEvent->type() == QEvent::ChildAdded || AEvent->type() == QEvent::ChildRemoved) {
    if (AEvent->child() == FDeferredLayoutTimer)
      return;
    FDeferredLayoutTimer->stop();
    RequestLayout();
  }
}

void TKivRibbonPage::paintEvent(QPaintEvent *AEvent)
{
  (void)AEvent;
  QPainter canvas(this);
  const TKivRibbon *r = FindRibbon(this);
  canvas.fillRect(rect(), QColor::fromRgba(r ? r->EffectiveFaceColor() : 0xFFF5F7FA));
}

} // namespace kivRibbon
