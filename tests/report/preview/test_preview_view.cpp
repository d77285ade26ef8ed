// The page view: its geometry as a table of cases (zoom modes, limits, centring, current page),
// the control inside a real scroll area (navigation, replacing pages, dragging) and the bitmap
// cache watched through a counting page renderer.
#include "PreviewTestHelpers.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace kivReport;
using namespace kivPreviewTest;

namespace {

// Page sizes are in thousandths of a millimetre: 210000 by 297000 is A4. An inch is 25400 of these
// units, which is where that divisor in the tests comes from.
const QSizeF kA4(210000, 297000);
const QSizeF kA5(148000, 210000);

} // namespace

TEST(PreviewGeometry, EffectiveZoomFollowsModeLargestPageAndLimits) {
  struct Case {
    const char *Name;
    TkrPreviewZoomMode Mode;
    double Zoom;
    std::vector<QSizeF> Pages;
    QSize Viewport;
    double Expected;
  };
  // An A4 page at zoom 1 and 96 dots per inch: about 793.7 pixels wide and 1122.5 high.
  const double a4w = 210000 * 96.0 / 25400, a4h = 297000 * 96.0 / 25400;
  // The fit subtracts 18 for the scroll bar from the width and a gap of 16 on both sides. For 800
  // by 600 the width allows 750 / 793.7 = 0.945 and the height 568 / 1122.5 = 0.506; whole-page
  // mode takes the smaller one.
  const Case cases[] = {
      {"A4 page width in 800", TkrPreviewZoomMode::pzmPageWidth, 1, {kA4}, {800, 600}, (800 - 18 - 32) / a4w},
      {"whole page takes the height zoom", TkrPreviewZoomMode::pzmWholePage, 1, {kA4}, {800, 600}, (600 - 32) / a4h},
      {"whole page takes the width zoom", TkrPreviewZoomMode::pzmWholePage, 1, {kA4}, {400, 3000}, (400 - 18 - 32) / a4w},
      {"tiny window gives 0.1", TkrPreviewZoomMode::pzmWholePage, 1, {kA4}, {10, 10}, 0.1},
      {"huge window gives 8", TkrPreviewZoomMode::pzmPageWidth, 1, {kA4}, {100000, 100000}, 8},
      {"mixed sizes follow the widest", TkrPreviewZoomMode::pzmPageWidth, 1, {kA5, kA4, kA5}, {800, 600}, (800 - 18 - 32) / a4w},
      {"factor stays", TkrPreviewZoomMode::pzmFactor, 2.5, {kA4}, {800, 600}, 2.5},
      {"no pages keep the factor", TkrPreviewZoomMode::pzmPageWidth, 1.5, {}, {800, 600}, 1.5},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(KrPreviewEffectiveZoom(c.Mode, c.Zoom, c.Pages, c.Viewport, 16), c.Expected, 1e-9) << c.Name;
  // The same case as a plain number, so a mistake shared by the table's formula and the code would
  // still show.
  EXPECT_NEAR(KrPreviewEffectiveZoom(TkrPreviewZoomMode::pzmPageWidth, 1, {kA4}, {800, 600}, 16), 0.945, 0.0005);
}

TEST(PreviewGeometry, PagesStackWithGapsNarrowOnesCentredAndTheContentCoversTheViewport) {
  const std::vector<QSizeF> pages{kA4, kA5, kA4};
  // Pixels per thousandth of a millimetre at zoom 1; the geometry functions take this scale, not
  // the zoom factor.
  const double scale = 96.0 / 25400;
  const double a4w = kA4.width() * scale, a4h = kA4.height() * scale, a5w = kA5.width() * scale, a5h = kA5.height() * scale;
  const QSize content = KrPreviewContentSize(pages, scale, {1000, 600}, 16);
  // Taller than the viewport: the width counts 18 less for the scroll bar.
  EXPECT_EQ(content.width(), 1000 - 18);
  // A4 with both gaps needs 825.7 pixels, rounded up to 826. That exceeds the 782 left in the
  // viewport, so the content becomes wider and scrolls sideways.
  EXPECT_EQ(KrPreviewContentSize(pages, scale, {800, 600}, 16).width(), int(std::ceil(2 * 16 + a4w))) << "wider than the viewport";
  // Four gaps and three pages: 64 + 1122.5 + 793.7 + 1122.5 comes to 3102.7, rounded up to 3103 so
  // that the last row is not cut off.
  EXPECT_EQ(content.height(), int(std::ceil(16 + a4h + 16 + a5h + 16 + a4h + 16)));
  const QRectF p1 = KrPreviewPageRect(pages, 0, scale, content.width(), 16);
  const QRectF p2 = KrPreviewPageRect(pages, 1, scale, content.width(), 16);
  EXPECT_NEAR(p1.top(), 16, 1e-9);
  EXPECT_NEAR(p2.top(), 16 + a4h + 16, 1e-9);
  // Each page is centred on its own: A4 starts at about 94 and the narrower A5 at about 211 in a
  // width of 982.
  EXPECT_NEAR(p1.left(), (content.width() - a4w) / 2, 1e-9);
  EXPECT_NEAR(p2.left(), (content.width() - a5w) / 2, 1e-9);
  EXPECT_GT(p2.left(), p1.left());
  // A page wider than the control starts at the gap.
  EXPECT_NEAR(KrPreviewPageRect(pages, 0, scale * 4, 500, 16).left(), 16, 1e-9);
  // An index past the last page gives a null rectangle instead of an error.
  EXPECT_TRUE(KrPreviewPageRect(pages, 3, scale, 800, 16).isNull());

  // One short page: exactly the viewport.
  const std::vector<QSizeF> shortPage{QSizeF(50000, 30000)};
  EXPECT_EQ(KrPreviewContentSize(shortPage, scale, {800, 600}, 16), QSize(800, 600));
  EXPECT_EQ(KrPreviewContentSize({QSizeF(2000, 2000)}, scale, {20, 20}, 16), QSize(50, 50)) << "the viewport counts at least 50";
}

TEST(PreviewGeometry, TheCurrentPageSwitchesWhenItsTopPassesTheUpperThird) {
  const std::vector<QSizeF> pages(5, kA4);
  const double scale = 96.0 / 25400;
  // The second page starts at 16 + 1122.5 + 16 = 1154.5. With a height of 600 the switch lies 200
  // below the upper edge, so page 2 becomes current at offset 954.5 and not one pixel earlier.
  const double top2 = KrPreviewPageRect(pages, 1, scale, 800, 16).top();
  const double h = 600;
  EXPECT_EQ(KrPreviewCurrentPage(pages, scale, 800, 16, 0, h), 1);
  EXPECT_EQ(KrPreviewCurrentPage(pages, scale, 800, 16, top2 - h / 3 - 1, h), 1);
  EXPECT_EQ(KrPreviewCurrentPage(pages, scale, 800, 16, top2 - h / 3, h), 2);
  // An offset far beyond the end still gives the last page, and a view without pages gives 0.
  EXPECT_EQ(KrPreviewCurrentPage(pages, scale, 800, 16, 1e9, h), 5);
  EXPECT_EQ(KrPreviewCurrentPage({}, scale, 800, 16, 0, h), 0);
}

TEST(PreviewView, NavigationClampsAndReplacedPagesKeepPageFourOnlyWhenItExists) {
  TViewInArea area(800, 600);
  TkrPreviewView &v = *area.View;
  EXPECT_EQ(v.GetCurrentPage(), 0);
  // release() hands the pages over: nothing in the test frees them afterwards.
  v.SetPages(PvtPages(6).release(), true);
  EXPECT_NEAR(v.EffectiveZoom(), 0.945, 0.0005);
  // Page numbers start at 1; 0 is raised to the first page and 99 is lowered to the last of 6.
  v.GoToPage(0);
  EXPECT_EQ(v.GetCurrentPage(), 1);
  v.GoToPage(99);
  EXPECT_EQ(v.GetCurrentPage(), 6);
  int announced = 0;
  // Attached only now, so just the jump from page 6 to page 4 is counted. Page 5 in between must
  // not be announced.
  v.OnPageChanged = [&](QObject *) { ++announced; };
  v.GoToPage(4);
  EXPECT_EQ(v.GetCurrentPage(), 4);
  EXPECT_EQ(announced, 1) << "scrolling announces the new page once";
  // A page jump scrolls so that one gap stays visible above the page.
  EXPECT_EQ(area.Area->verticalScrollBar()->value(), int(std::lround(v.PageRect(3).top() - v.PageGap())));

  v.SetPages(PvtPages(5).release(), true);
  EXPECT_EQ(v.GetCurrentPage(), 4);
  v.SetPages(PvtPages(4).release(), true);
  EXPECT_EQ(v.GetCurrentPage(), 4);
  // Page 4 no longer exists, so the position has to fall back into the valid range; which page
  // results is left open.
  v.SetPages(PvtPages(3).release(), true);
  EXPECT_LE(v.GetCurrentPage(), 3);
  EXPECT_EQ(v.GetPageCount(), 3);

  // Zoom keeps the page and is clamped.
  v.GoToPage(2);
  v.SetZoom(20);
  EXPECT_DOUBLE_EQ(v.EffectiveZoom(), 8);
  EXPECT_EQ(v.GetCurrentPage(), 2);
  v.SetZoom(0.01);
  EXPECT_DOUBLE_EQ(v.EffectiveZoom(), 0.1);
  v.SetZoomMode(TkrPreviewZoomMode::pzmWholePage);
  // 600 pixels of height allow about 0.5 for a whole A4 page, well below the page-width zoom of
  // 0.945.
  EXPECT_LT(v.EffectiveZoom(), 0.6);
  EXPECT_DOUBLE_EQ(v.Zoom(), v.EffectiveZoom()) << "a later free zoom starts from the mode's zoom";
}

TEST(PreviewView, OneShortPageFillsTheViewportAndCannotBeDragged) {
  TViewInArea area(800, 600);
  TkrPreviewView &v = *area.View;
  auto pages = std::make_unique<TkrRenderedReport>(QStringLiteral("Kurz"));
  // At zoom 1 this page is about 378 by 76 pixels, so it fits into the viewport in both
  // directions.
  pages->AddPage(100000, 20000);
  v.SetZoom(1);
  v.SetPages(pages.release(), true);
  EXPECT_EQ(v.size(), area.Area->maximumViewportSize());
  EXPECT_FALSE(v.ContentLargerThanViewport());
  // With nothing to scroll, a press must not begin a drag.
  PvtMouse(v, QEvent::MouseButtonPress, {100, 50}, Qt::LeftButton);
  EXPECT_FALSE(v.Panning());
  PvtMouse(v, QEvent::MouseMove, {110, 60}, Qt::NoButton);
  // Qt sets this attribute once a widget has a cursor of its own, so its absence proves that the
  // view never set one.
  EXPECT_FALSE(v.testAttribute(Qt::WA_SetCursor)) << "no hand cursor";
  PvtMouse(v, QEvent::MouseButtonRelease, {110, 60}, Qt::LeftButton);
}

TEST(PreviewView, DraggingMovesTheViewportAgainstTheMouseAndNeverBelowZero) {
  TViewInArea area(800, 600);
  TkrPreviewView &v = *area.View;
  v.SetPages(PvtPages(4).release(), true);
  // Zoom 2 makes the page about 1587 pixels wide, so both scroll bars have a range to move in.
  v.SetZoom(2);
  ASSERT_TRUE(v.ContentLargerThanViewport());
  QScrollBar *vbar = area.Area->verticalScrollBar();
  QScrollBar *hbar = area.Area->horizontalScrollBar();
  vbar->setValue(300);
  hbar->setValue(50);
  // A move without a button already shows the hand, provided that the content can be dragged.
  PvtMouse(v, QEvent::MouseMove, {200, 400}, Qt::NoButton);
  EXPECT_EQ(v.cursor().shape(), Qt::PointingHandCursor);
  PvtMouse(v, QEvent::MouseButtonPress, {200, 400}, Qt::LeftButton);
  ASSERT_TRUE(v.Panning());
  // The control moves with the scroll position, so the events carry global positions.
  PvtMouse(v, QEvent::MouseMove, {170, 300}, Qt::LeftButton);
  // The mouse went 30 left and 100 up, so the bars move the other way: 300 + 100 = 400 and 50 + 30
  // = 80.
  EXPECT_EQ(vbar->value(), 400);
  EXPECT_EQ(hbar->value(), 80);
  PvtMouse(v, QEvent::MouseMove, {400, 2000}, Qt::LeftButton);
  // Measured from the press the mouse is now 200 right and 1600 down; 50 - 200 and 300 - 1600 are
  // both cut to 0.
  EXPECT_EQ(vbar->value(), 0);
  EXPECT_EQ(hbar->value(), 0);
  PvtMouse(v, QEvent::MouseButtonRelease, {400, 2000}, Qt::LeftButton);
  EXPECT_FALSE(v.Panning());
}

TEST(PreviewViewCache, EachVisiblePageRendersOncePerScaleAndPagesScrolledAwayAreFreed) {
  TViewInArea area(800, 600);
  TkrPreviewView &v = *area.View;
  QList<int> renders;
  // Stands in for the real renderer, noting the page number and returning a blank image of the
  // right size. The minimum of 1 avoids a null image when a page side rounds down to nothing.
  v.PageRenderer = [&](const TkrRenderedPage &APage, double AScale) {
    renders << APage.Number();
    return QImage(std::max(1, int(APage.Width() * AScale)), std::max(1, int(APage.Height() * AScale)),
                  QImage::Format_ARGB32_Premultiplied);
  };
  v.SetPages(PvtPages(10).release(), true);
  v.SetZoom(0.5);
  // Setting the zoom keeps the current page, so the view is placed at the top explicitly before
  // the visible pages are counted.
  v.GoToPage(1);
  PvtPaint(v);
  // At zoom 0.5 an A4 page is 561 high: pages 1 and 2 meet the 600-pixel viewport.
  EXPECT_EQ(renders, (QList<int>{1, 2}));
  EXPECT_EQ(v.Cache().size(), 2);
  PvtPaint(v);
  EXPECT_EQ(renders.size(), 2) << "cached pages are not rendered again";

  renders.clear();
  // A changed scale makes the cached bitmaps useless. At 0.45 the second page starts at about 537,
  // so the same two pages are visible and both are rendered anew.
  v.SetZoom(0.45);
  v.GoToPage(1);
  PvtPaint(v);
  EXPECT_EQ(renders, (QList<int>{1, 2})) << "a new scale renders each visible page once";
  PvtPaint(v);
  EXPECT_EQ(renders.size(), 2);

  renders.clear();
  area.Area->verticalScrollBar()->setValue(area.Area->verticalScrollBar()->maximum());
  PvtPaint(v);
  // The expected pages are worked out from the view's own geometry, so the test does not depend on
  // the exact scroll range.
  QList<int> visible;
  for (int i = 0; i < v.GetPageCount(); ++i)
    if (v.PageRect(i).intersects(QRectF(v.VisibleRect())))
      visible << i;
  ASSERT_FALSE(visible.isEmpty());
  EXPECT_GE(visible.first(), 7);
  QList<int> expectedRenders;
  for (int i : visible)
    expectedRenders << i + 1;
  EXPECT_EQ(renders, expectedRenders);
  QList<int> cached = v.Cache().keys();
  // Sorted so that the comparison does not depend on the order in which the cache returns its
  // keys.
  std::sort(cached.begin(), cached.end());
  EXPECT_EQ(cached, visible) << "pages out of view were freed at paint";
}

TEST(PreviewViewCache, AHugePageBitmapIsNotCachedButPaintedUnderAClip) {
  TViewInArea area(800, 600);
  TkrPreviewView &v = *area.View;
  int renders = 0;
  v.PageRenderer = [&](const TkrRenderedPage &APage, double AScale) {
    ++renders;
    // The renderer gets pixels per thousandth of a millimetre; multiplied by 25400 that is dots
    // per inch, 96 at zoom 1.
    return KrRenderPageBitmap(APage, AScale * 25400);
  };
  v.SetPages(PvtPages(2).release(), true);
  v.SetZoom(8);
  // 210 mm at zoom 8 is 6350 × 8980 pixels, above 32 megapixels.
  const QImage shot = PvtPaint(v);
  // A page of about 57 megapixels bypasses the renderer hook and is drawn straight into the
  // visible area, so neither a call nor a cache entry appears.
  EXPECT_EQ(renders, 0);
  EXPECT_TRUE(v.Cache().isEmpty());
  // The visible part of page 1 is painted all the same: its black square on white paper.
  ASSERT_EQ(v.VisibleRect().topLeft(), QPoint(0, 0));
  // The page starts at the gap of 16, so this point lies 302 pixels inside it, about 10 mm at zoom
  // 8. The point 8,300 further down is still in the gap and shows the background.
  EXPECT_EQ(shot.pixelColor(318, 318), QColor(Qt::black));
  EXPECT_EQ(shot.pixelColor(700, 550), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(8, 300), v.Background());
  // Back at zoom 1 the bitmap has under one megapixel and is cached again. Only page 1 is
  // rendered, since page 2 starts at about 1154, below the viewport.
  v.SetZoom(1);
  PvtPaint(v);
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(v.Cache().size(), 1);
}
