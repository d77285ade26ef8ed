// Floating, ghost and inner windows, the cached caption text, and the drop indicator overlay.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "DockManagerFixture.h"
#include "common/kivTestPrint.h"
#include "dock/docking/kivDockManager.Indicators.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.Theme.h"
#include "dock/docking/kivDockManager.Windows.h"

using namespace kivDockManager;
using namespace kivDockTest;

namespace {

using H = TkivDockInnerHit;
using K = TkivDockIndicatorKind;
constexpr auto LDockWindows = TkivDockPosition::dkLeft;
constexpr auto TDockWindows = TkivDockPosition::dkTop;
constexpr auto RDockWindows = TkivDockPosition::dkRight;
constexpr auto BDockWindows = TkivDockPosition::dkBottom;
constexpr auto CDockWindows = TkivDockPosition::dkCenter;

// An inner window of 400 x 300 at (100, 100) in a main area of 800 x 600.
struct TInnerFixture : TManagerFixture {
  TkivDockInnerWindow *Inner;
  QStringList Events;
  // Assigning the three callbacks replaces whatever handlers were set on the window, so requests
  // are just recorded in Events in the order they arrive. Tests that need the manager to react use
  // the plain TManagerFixture instead.
  TInnerFixture()
  {
    Add("a");
    Add("b", RDockWindows);
    Manager->FloatPanelInside("b", QRectF(100, 100, 400, 300));
    Inner = Manager->InnerWindow(0);
    Inner->OnCloseRequest = [this](TkivDockInnerWindow *) { Events << "close"; };
    Inner->OnDockRequest = [this](TkivDockInnerWindow *) { Events << "dock"; };
    Inner->OnBoundsChanged = [this](TkivDockInnerWindow *) { Events << "bounds"; };
  }
  // Presses at a local point, moves the pointer by ADelta and releases there.
  void Pull(const QPointF &ALocal, const QPointF &ADelta)
  {
    // Converted to global coordinates once, before the press. The window may move under the
    // pointer during the drag, so mapping the local point again for the later events would give a
    // shifted position.
    const QPointF start = Inner->mapToGlobal(ALocal);
    SendMouseAt(Inner, QEvent::MouseButtonPress, start);
    SendMouseAt(Inner, QEvent::MouseMove, start + ADelta);
    SendMouseAt(Inner, QEvent::MouseButtonRelease, start + ADelta);
  }
};

TEST(DockInnerWindow, GeometryHitsAndCursors)
{
  TInnerFixture f;
  TkivDockInnerWindow *w = f.Inner;
  ASSERT_EQ(w->size(), QSize(400, 300));
  EXPECT_EQ(w->CaptionHeight(), 32);
  // Both buttons are 24 x 24 and laid out from the right edge: the close button ends 8 pixels
  // before it, at 400 - 8 = 392, and the dock button ends 2 pixels before the close button, at
  // 366.
  EXPECT_EQ(w->CloseButtonRect(), QRectF(QPointF(368, 6), QPointF(392, 30)));
  EXPECT_EQ(w->DockButtonRect(), QRectF(QPointF(342, 6), QPointF(366, 30)));
  // The content begins below the caption and leaves 4 pixels free on the other sides, which is the
  // strip where the resize hits below are found.
  EXPECT_EQ(w->contentsMargins(), QMargins(4, 32, 4, 4));

  // A resize hit needs a point inside the narrow edge strip, and a corner reaches further along
  // that strip than its width: (8, 2) is still the top-left corner, (13, 2) is the top edge, and
  // (6, 6) touches no strip and belongs to the caption. The right and bottom limits are exclusive,
  // so x = 400 misses the window and y = 32 is already content.
  struct {
    QPointF P;
    H Hit;
  } const cases[] = {
      {{-1, 50}, H::ihNone},       {{400, 50}, H::ihNone},        {{380, 18}, H::ihClose},
      {{350, 18}, H::ihDock},      {{2, 8}, H::ihTopLeft},        {{8, 2}, H::ihTopLeft},
      {{2, 40}, H::ihLeft},        {{397, 8}, H::ihTopRight},     {{2, 295}, H::ihBottomLeft},
      {{390, 297}, H::ihBottomRight}, {{397, 150}, H::ihRight},   {{200, 2}, H::ihTop},
      {{200, 297}, H::ihBottom},   {{200, 20}, H::ihCaption},     {{200, 31.9}, H::ihCaption},
      {{200, 32}, H::ihNone},      {{13, 2}, H::ihTop},           {{6, 6}, H::ihCaption},
  };
  for (const auto &c : cases)
    EXPECT_EQ(int(w->HitAt(c.P)), int(c.Hit)) << c.P.x() << "," << c.P.y();

  EXPECT_EQ(TkivDockInnerWindow::CursorFor(H::ihClose), Qt::PointingHandCursor);
  EXPECT_EQ(TkivDockInnerWindow::CursorFor(H::ihLeft), Qt::SizeHorCursor);
  EXPECT_EQ(TkivDockInnerWindow::CursorFor(H::ihBottom), Qt::SizeVerCursor);
  // The diagonal cursor follows the corner's direction: bottom-right uses the falling diagonal,
  // top-right the rising one.
  EXPECT_EQ(TkivDockInnerWindow::CursorFor(H::ihBottomRight), Qt::SizeFDiagCursor);
  EXPECT_EQ(TkivDockInnerWindow::CursorFor(H::ihTopRight), Qt::SizeBDiagCursor);
  EXPECT_EQ(TkivDockInnerWindow::CursorFor(H::ihCaption), Qt::ArrowCursor);

  // The caption follows the theme's tab height, never below 22 + 4.
  TkivDockTheme theme;
  // Works on a copy of the manager's theme, so just the tab height differs when it is set again. A
  // height of 18 lies below the minimum of 22, which gives 22 + 4 = 26, and the window that is
  // already open must pick it up.
  theme.Assign(*f.Manager->GetTheme());
  theme.SetTabHeight(18);
  f.Manager->SetTheme(theme);
  EXPECT_EQ(w->CaptionHeight(), 26);
  EXPECT_EQ(w->contentsMargins().top(), 26);
}

TEST(DockInnerWindow, ButtonsFireOnlyWhenReleasedOnThePressedButton)
{
  TInnerFixture f;
  TkivDockInnerWindow *w = f.Inner;
  // The centres are (380, 18) and (354, 18), so the pulls between the buttons move 26 pixels
  // sideways and end exactly on the other button.
  const QPointF close = w->CloseButtonRect().center(), dock = w->DockButtonRect().center();
  f.Pull(close, QPointF(0, 100)); // off the button
  f.Pull(close, dock - close);    // onto the other button
  f.Pull(dock, close - dock);
  EXPECT_TRUE(f.Events.isEmpty()) << f.Events.join(',').toStdString();
  // A press and release on the same button fires it once, and each button reports its own request.
  Click(w, close);
  Click(w, dock);
  EXPECT_EQ(f.Events, QStringList({"close", "dock"}));
  f.Events.clear();
  // A double click on the caption asks for docking, the same request the dock button sends.
  DoubleClick(w, QPointF(100, 16)); // the caption
  EXPECT_EQ(f.Events, QStringList({"dock"}));
  EXPECT_EQ(w->geometry(), QRect(100, 100, 400, 300)) << "a double click moves nothing";
}

TEST(DockInnerWindow, MovingAndResizingStayWithinTheArea)
{
  TInnerFixture f;
  TkivDockInnerWindow *w = f.Inner;
  const QSize area = f.Manager->MainSiteHost()->size();
  ASSERT_EQ(area, QSize(800, 600));

  // The pulls overshoot by far so that the limits decide the result: the top stops at 600 - 32 =
  // 568 and the left at 800 - 80 = 720.
  f.Pull(QPointF(100, 16), QPointF(0, 5000));
  EXPECT_EQ(w->geometry().top(), area.height() - 32) << "exactly the caption stays visible";
  EXPECT_EQ(f.Events, QStringList({"bounds"}));
  f.Pull(QPointF(100, 16), QPointF(5000, 0));
  EXPECT_EQ(w->geometry().left(), area.width() - 80);
  f.Pull(QPointF(100, 16), QPointF(-5000, -5000));
  // To the left the window may leave the area until 80 pixels remain, which puts x at 80 - 400 =
  // -320. The top never goes above 0, so the caption stays reachable.
  EXPECT_EQ(w->geometry().topLeft(), QPoint(-(400 - 80), 0));
  EXPECT_EQ(w->size(), QSize(400, 300));

  // Puts the window back to known bounds; the events are cleared afterwards so that the list below
  // counts the three resizes alone.
  w->setGeometry(100, 100, 400, 300);
  f.Events.clear();
  // The opposite edge stays fixed at 100 + 400 = 500 and the width stops at its minimum of 160, so
  // the left edge ends at 340.
  f.Pull(QPointF(1, 150), QPointF(1000, 0)); // left edge to the right
  EXPECT_EQ(w->geometry(), QRect(340, 100, 160, 300));
  // The grab point is near the corner of the window as it is now, 160 x 300. Growing stops at the
  // area: 800 - 340 = 460 wide and 600 - 100 = 500 high.
  f.Pull(QPointF(159, 299), QPointF(5000, 5000)); // bottom-right corner: stops at the area
  EXPECT_EQ(w->geometry(), QRect(340, 100, 460, 500));
  // The bottom stays at 600, so the minimum height of 100 puts the top at 500.
  f.Pull(QPointF(200, 1), QPointF(0, 1000)); // top edge down: at least 100 high
  EXPECT_EQ(w->geometry(), QRect(340, 500, 460, 100));
  EXPECT_EQ(f.Events, QStringList({"bounds", "bounds", "bounds"}));

  // A press and release without movement reports no bounds change.
  f.Events.clear();
  f.Pull(QPointF(100, 16), QPointF(0, 0));
  EXPECT_TRUE(f.Events.isEmpty());
}

TEST(DockInnerWindow, ManagerStoresMovedBoundsAndClampsOnResize)
{
  // The plain fixture leaves the window's callbacks as the manager set them, so the drag can reach
  // the layout.
  TManagerFixture f;
  f.Add("a");
  f.Add("b", RDockWindows);
  f.Manager->FloatPanelInside("b", QRectF(100, 100, 400, 300));
  TkivDockInnerWindow *w = f.Manager->InnerWindow(0);
  const int changes = f.LayoutChanges;
  const QPointF start = w->mapToGlobal(QPointF(100, 16));
  SendMouseAt(w, QEvent::MouseButtonPress, start);
  // The drag state begins with the press, before the pointer has moved.
  EXPECT_TRUE(w->IsDragging());
  SendMouseAt(w, QEvent::MouseMove, start + QPointF(50, 20));
  SendMouseAt(w, QEvent::MouseButtonRelease, start + QPointF(50, 20));
  EXPECT_FALSE(w->IsDragging());
  EXPECT_EQ(f.Manager->Layout()->FloatingSites(0)->Bounds(), QRectF(150, 120, 400, 300));
  // The whole drag counts as one layout change, however many moves lie between press and release.
  EXPECT_EQ(f.LayoutChanges, changes + 1);
  // The main area shrinks: the window keeps its caption inside.
  f.Manager->resize(300, 200);
  EXPECT_EQ(w->geometry(), QRect(150, 120, 300, 200));
}

TEST(DockWindows, CachedTextEmptiesAtTwoHundredEntries)
{
  QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  QFont font;
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(QColor(10, 20, 30));
  const QRectF box(0, 0, 200, 40);
  DrawCachedText(p, box, QString()); // nothing for an empty text
  DrawCachedText(p, QRectF(0, 0, 0, 10), QStringLiteral("x"));
  // The cache is shared between callers, so the number of texts needed to fill it depends on what
  // is already there.
  const int base = DrawCachedTextCacheCount();
  // Fill up to the limit with fresh texts (the cache may hold entries of other tests).
  int i = 0;
  while (DrawCachedTextCacheCount() < 200)
    DrawCachedText(p, box, QStringLiteral("caption %1").arg(i++));
  EXPECT_GE(i, 200 - base);
  // The cache is full here, so a text wrongly taken as new would empty it and drop the count to 1.
  DrawCachedText(p, box, QStringLiteral("caption 0")); // a hit changes nothing
  EXPECT_EQ(DrawCachedTextCacheCount(), 200);
  // A new text at the limit clears the whole cache before it is stored, instead of pushing out a
  // single entry.
  DrawCachedText(p, box, QStringLiteral("one more"));
  EXPECT_EQ(DrawCachedTextCacheCount(), 1);
  // Another colour is another entry.
  p.setPen(QColor(200, 0, 0));
  DrawCachedText(p, box, QStringLiteral("one more"));
  EXPECT_EQ(DrawCachedTextCacheCount(), 2);
  // Painting has to be finished before the image's pixels are read.
  p.end();
  // Some pixel of the text is drawn in the pen colour.
  bool red = false;
  // The limits pick out the red text: the white background has too much green and the earlier dark
  // captions too little red. The search stops at the first match.
  for (int y = 0; y < image.height() && !red; ++y)
    for (int x = 0; x < image.width() && !red; ++x)
      red = qRed(image.pixel(x, y)) > 150 && qGreen(image.pixel(x, y)) < 80;
  EXPECT_TRUE(red);
}

TEST(DockWindows, GhostIsAnInputlessToolWindowShownWithoutActivation)
{
  TManagerFixture f;
  TkivDockGhostWindow ghost(f.Manager);
  const Qt::WindowFlags flags = ghost.windowFlags();
  // The window type is a value within the masked bits, not a flag of its own, so it has to be
  // compared after masking.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_TRUE(flags & Qt::WindowTransparentForInput);
  EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(ghost.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(ghost.View()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_LT(ghost.windowOpacity(), 1.0);
  // Each of the four values is rounded by itself: 10.5 gives 10, 11.5 gives 12, 300.5 gives 300
  // and 200.4 gives 200.
  ghost.ShowAt(QRectF(10.5, 11.5, 300.5, 200.4));
  EXPECT_TRUE(ghost.isVisible());
  EXPECT_EQ(ghost.geometry(), QRect(10, 12, 300, 200)) << "halves to even";
  EXPECT_EQ(ghost.View()->geometry(), QRect(0, 0, 300, 200));
  ghost.HideGhost();
  EXPECT_FALSE(ghost.isVisible());
  // Hiding a ghost that is already hidden must be harmless.
  ghost.HideGhost();
}

TEST(DockWindows, FloatingWindowIsAToolWindowTiedToTheForm)
{
  TManagerFixture f;
  f.Add("a");
  f.Add("b", RDockWindows);
  f.Manager->FloatPanel("b", QRectF(300, 200, 400, 300));
  TkivDockFloatingWindow *w = f.Manager->FloatingWindow(0);
  EXPECT_EQ(w->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_EQ(w->parentWidget(), &f.Form) << "transient for the owner form";
  // In Qt a widget with a parent is still a window of its own when its flags say so; the parent
  // ties it to the form without embedding it.
  EXPECT_TRUE(w->isWindow());
  EXPECT_EQ(w->ScreenBounds(), QRectF(300, 200, 400, 300));
  // The user's close is refused while a panel refuses; the window stays.
  f.Manager->FindPanel("b")->SetCanClose(false);
  // close returns false when the close event is refused, which is how the panel's refusal reaches
  // the caller.
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(f.Manager->IsPanelFloating("b"));
}

// --- indicator overlay -----------------------------------------------------------------------

struct TOverlayFixture {
  TManagerFixture F;
  TkivDockIndicatorOverlay *O;
  TOverlayFixture()
  {
    O = new TkivDockIndicatorOverlay(F.Manager->MainSiteHost(), F.Manager);
    // The 600 x 400 size is what the expected site button positions are computed from.
    O->setGeometry(0, 0, 600, 400);
  }
};

TEST(DockIndicators, ButtonGeometryAndHitTest)
{
  TOverlayFixture f;
  TkivDockIndicatorOverlay *o = f.O;
  // The odd width and height put the centre on halves, so the rounding of the buttons can be
  // checked. The centre button is 34 wide around (200, 150), which gives 183 and 133.
  o->Configure(true, QRectF(100, 100, 201, 101), true, true); // centre (200.5, 150.5): to even
  // Squares are half-open: a button with its 2-pixel margin covers [left - 2, right + 2).
  EXPECT_EQ(o->ButtonRect(K::ikGroup, CDockWindows), QRectF(183, 133, 34, 34));
  EXPECT_EQ(o->ButtonRect(K::ikGroup, TkivDockPosition::dkFloat), QRectF(183, 133, 34, 34));
  // Neighbours sit 39 pixels from the unrounded centre and are rounded afterwards: 200.5 - 39 =
  // 161.5 becomes 162, and 162 - 17 = 145.
  EXPECT_EQ(o->ButtonRect(K::ikGroup, LDockWindows), QRectF(145, 133, 34, 34)); // 161.5 to 162
  EXPECT_EQ(o->ButtonRect(K::ikGroup, BDockWindows), QRectF(183, 173, 34, 34)); // 189.5 to 190
  // Site buttons keep 10 pixels from their edge and are centred along it: (400 - 34) / 2 = 183 and
  // (600 - 34) / 2 = 283, while the right one starts at 600 - 10 - 34 = 556.
  EXPECT_EQ(o->ButtonRect(K::ikSite, LDockWindows), QRectF(10, 183, 34, 34));
  EXPECT_EQ(o->ButtonRect(K::ikSite, TDockWindows), QRectF(283, 10, 34, 34));
  EXPECT_EQ(o->ButtonRect(K::ikSite, RDockWindows), QRectF(556, 183, 34, 34));
  EXPECT_EQ(o->ButtonRect(K::ikSite, BDockWindows), QRectF(283, 356, 34, 34));
  // The site has no centre button, so an empty rectangle marks a position that is not offered;
  // kind none gives one too.
  EXPECT_TRUE(o->ButtonRect(K::ikSite, CDockWindows).isEmpty());
  EXPECT_TRUE(o->ButtonRect(K::ikNone, LDockWindows).isEmpty());

  // Rounding makes the cross slightly uneven. The left button's centre is 38 pixels from the
  // middle one and the right button's 40, so with margins the left one meets the centre at 181,
  // but a gap from 219 to 221 remains on the right.
  struct {
    QPointF P;
    K Kind;
    TkivDockPosition Pos;
  } const cases[] = {
      {{200, 150}, K::ikGroup, CDockWindows},  {{181, 150}, K::ikGroup, CDockWindows},   {{180, 150}, K::ikGroup, LDockWindows},
      {{218.9, 150}, K::ikGroup, CDockWindows}, {{219, 150}, K::ikNone, CDockWindows},   {{221, 150}, K::ikGroup, RDockWindows},
      {{143, 150}, K::ikGroup, LDockWindows},  {{142.9, 150}, K::ikNone, CDockWindows},  {{27, 200}, K::ikSite, LDockWindows},
      {{8, 200}, K::ikSite, LDockWindows},     {{7.9, 200}, K::ikNone, CDockWindows},    {{300, 391.9}, K::ikSite, BDockWindows},
      {{300, 392}, K::ikNone, CDockWindows},
  };
  for (const auto &c : cases) {
    const TkivDockIndicatorHit hit = o->HitTestAt(c.P);
    EXPECT_TRUE(hit.Equals(TkivDockIndicatorHit::Make(c.Kind, c.Pos)))
        << c.P.x() << "," << c.P.y() << " gave " << int(hit.Kind) << "/" << int(hit.Position);
  }

  // Without sides only the centre of the cross; without site buttons none of them.
  o->Configure(true, QRectF(100, 100, 201, 101), false, false);
  // The same point hits the group's left button while sides are allowed, so the miss comes from
  // the switch and not from the geometry.
  EXPECT_TRUE(o->HitTestAt(QPointF(160, 150)).Equals(TkivDockIndicatorHit::None()));
  EXPECT_TRUE(o->HitTestAt(QPointF(200, 150)).Equals(TkivDockIndicatorHit::Make(K::ikGroup, CDockWindows)));
  EXPECT_TRUE(o->HitTestAt(QPointF(27, 200)).Equals(TkivDockIndicatorHit::None()));

  // A group at the site's left edge: its left button covers the site's left button and wins.
  o->Configure(true, QRectF(0, 100, 132, 200), true, true);
  EXPECT_TRUE(o->ButtonRect(K::ikGroup, LDockWindows).intersects(o->ButtonRect(K::ikSite, LDockWindows)));
  EXPECT_TRUE(o->HitTestAt(QPointF(27, 200)).Equals(TkivDockIndicatorHit::Make(K::ikGroup, LDockWindows)));

  // Hits of kind none are equal whatever their positions; others compare positions.
  EXPECT_TRUE(TkivDockIndicatorHit::Make(K::ikNone, LDockWindows).Equals(TkivDockIndicatorHit::Make(K::ikNone, RDockWindows)));
  EXPECT_FALSE(TkivDockIndicatorHit::Make(K::ikSite, LDockWindows).Equals(TkivDockIndicatorHit::Make(K::ikSite, RDockWindows)));
  EXPECT_FALSE(TkivDockIndicatorHit::Make(K::ikSite, LDockWindows).Equals(TkivDockIndicatorHit::Make(K::ikGroup, LDockWindows)));
}

TEST(DockIndicators, UnchangedValuesDoNotRepaintAndPaintingShowsTheHotButton)
{
  TOverlayFixture f;
  TkivDockIndicatorOverlay *o = f.O;
  EXPECT_TRUE(o->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The setup may already have counted repaints, so the checks compare against this value instead
  // of zero.
  const int n0 = o->RepaintCount();
  o->Configure(false, QRectF(), false, false); // the initial values
  EXPECT_EQ(o->RepaintCount(), n0);
  o->Configure(true, QRectF(100, 100, 200, 100), true, true);
  EXPECT_EQ(o->RepaintCount(), n0 + 1);
  o->Configure(true, QRectF(100, 100, 200, 100), true, true);
  EXPECT_EQ(o->RepaintCount(), n0 + 1);
  const auto hot = TkivDockIndicatorHit::Make(K::ikSite, LDockWindows);
  o->SetFeedback(hot, true, QRectF(0, 0, 150, 400), false, QRectF());
  EXPECT_EQ(o->RepaintCount(), n0 + 2);
  o->SetFeedback(hot, true, QRectF(0, 0, 150, 400), false, QRectF());
  EXPECT_EQ(o->RepaintCount(), n0 + 2);
  // Leaving the hot button is one repaint. The second call differs just in the position of a hit
  // of kind none, which counts as equal, so the total rises by one for both calls.
  o->SetFeedback(TkivDockIndicatorHit::Make(K::ikNone, RDockWindows), false, QRectF(), false, QRectF());
  o->SetFeedback(TkivDockIndicatorHit::Make(K::ikNone, LDockWindows), false, QRectF(), false, QRectF());
  EXPECT_EQ(o->RepaintCount(), n0 + 3);

  // Painted: the preview colour fills the preview; the hot site button is tinted to the accent.
  o->SetFeedback(hot, true, QRectF(0, 0, 150, 400), false, QRectF());
  QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    // Paints straight into the image, so the result does not depend on the overlay being shown on
    // a screen.
    o->PaintTo(p);
  }
  const TkivDockTheme *theme = f.F.Manager->GetTheme();
  // The expected colour is made by painting the preview fill on white in the same image format, so
  // both pixels go through the same blending and can be compared exactly.
  QImage expected(1, 1, QImage::Format_ARGB32_Premultiplied);
  expected.fill(Qt::white);
  {
    QPainter p(&expected);
    p.fillRect(0, 0, 1, 1, QColor::fromRgba(theme->PreviewFill()));
  }
  EXPECT_EQ(image.pixel(120, 100), expected.pixel(0, 0)) << "preview fill inside the preview";
  // The hot body lies 22 percent of the way from the indicator background to the accent.
  const QColor hotBody = QColor::fromRgba(BlendColors(theme->IndicatorBackground(), theme->Accent(), 0.22f));
  const QColor cold = QColor::fromRgba(theme->IndicatorBackground());
  // The sample points lie a few pixels inside the buttons: (560, 188) in the one starting at (556,
  // 183) and (13, 188) in the one at (10, 183). The tolerance of 3 absorbs small blending
  // differences.
  const QColor right(image.pixel(560, 188)); // site right button body, not hot
  EXPECT_NEAR(right.red(), cold.red(), 3);
  const QColor left(image.pixel(13, 188)); // hot left button body, over the preview
  EXPECT_NEAR(left.red(), hotBody.red(), 3);
  EXPECT_NEAR(left.blue(), hotBody.blue(), 3);
}

} // namespace
