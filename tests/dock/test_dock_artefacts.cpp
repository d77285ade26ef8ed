// Pictures of the docking feedback and windows, written as PNGs under the build tree's
// test-artefacts/dock/ for review, each checked for the colours that make it what it is.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "DockManagerFixture.h"
#include "common/kivTestPrint.h"
#include "dock/docking/kivDockManager.AutoHide.h"
#include "dock/docking/kivDockManager.Indicators.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.Theme.h"
#include "dock/docking/kivDockManager.Windows.h"

using namespace kivDockManager;
using namespace kivDockTest;

namespace {

// Puts docking widgets into a wanted state, saves pictures of them as PNGs and probes single
// pixels against the theme's colours. Each test builds a layout through the manager fixture,
// drives it by scripted drags, direct calls or the manual clock, and probes the image that Save
// returns. Opaque areas are compared exactly, translucent ones through Near against the blend that
// Over computes. Probe points are widget coordinates, so they fit the image at a device pixel
// ratio of 1.
constexpr auto R = TkivDockPosition::dkRight;
constexpr auto C = TkivDockPosition::dkCenter;

// Returns the grabbed image, not the file read back; the file only has to load at the same size.
// The checks are EXPECTs, so a failed write still leaves the caller an image to probe.
QImage Save(QWidget *AWidget, const QString &AName)
{
  const QImage image = AWidget->grab().toImage();
  QDir().mkpath(QString::fromUtf8(KIV_DOCK_ARTEFACTS_DIR));
  const QString path = QString::fromUtf8(KIV_DOCK_ARTEFACTS_DIR) + "/" + AName + ".png";
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  const QImage back(path);
  EXPECT_EQ(back.size(), image.size());
  return image;
}

// The colour painted over white (or over the given background) by a colour with alpha.
QColor Over(TAlphaColor AColor, QColor ABack = Qt::white)
{
  // fromRgba keeps the alpha byte; constructing a QColor from the same number would drop it and
  // make the colour opaque.
  const QColor c = QColor::fromRgba(AColor);
  const double a = c.alphaF();
  // Red 100 at alpha 51 (0.2) over white gives 100 * 0.2 + 255 * 0.8 = 224.
  return QColor(int(std::lround(c.red() * a + ABack.red() * (1 - a))),
                int(std::lround(c.green() * a + ABack.green() * (1 - a))),
                int(std::lround(c.blue() * a + ABack.blue() * (1 - a))));
}

bool Near(QColor A, QColor B, int ATolerance = 6)
{
  // Each channel is held to the tolerance on its own: off by 6 in all three passes, by 7 in one
  // fails. Alpha is not compared.
  return std::abs(A.red() - B.red()) <= ATolerance && std::abs(A.green() - B.green()) <= ATolerance &&
         std::abs(A.blue() - B.blue()) <= ATolerance;
}

TEST(DockArtefacts, OverlayInnerGhostAndFloatingWindow)
{
  TManagerFixture f;
  f.Manager->BeginUpdate();
  f.Add("a");
  f.Add("b", R);
  f.Add("c", C, "b");
  f.Manager->EndUpdate();
  const TkivDockTheme *theme = f.Manager->GetTheme();

  // The overlay with a side preview over group "b".
  const QImage plain = f.Manager->MainSiteHost()->grab().toImage();
  // The picture without feedback has to be taken before this: the fill is translucent, so its
  // expected colour depends on the pixel beneath.
  f.BeginDrag("a");
  const QRect b = f.Group("b")->geometry();
  f.DragTo(TManagerFixture::Screen(f.Manager->MainSiteHost(), QRectF(b).center() + QPointF(39, 0)));
  ASSERT_TRUE(f.Manager->SiteOverlay("main")->HasPreview());
  const QImage overlay = Save(f.Manager->MainSiteHost(), "overlay-preview");
  const QPoint inPreview(b.right() - 10, b.bottom() - 10), outside(b.left() + 10, b.bottom() - 10);
  EXPECT_TRUE(Near(overlay.pixelColor(inPreview), Over(theme->PreviewFill(), plain.pixelColor(inPreview)), 3))
      << "the preview fill over the right half";
  EXPECT_EQ(overlay.pixelColor(outside), plain.pixelColor(outside)) << "the left half untouched";
  const QColor edge = overlay.pixelColor(b.right(), b.center().y() + 60);
  EXPECT_TRUE(Near(edge, QColor::fromRgba(theme->Accent()), 40)) << "preview outline in the accent colour";
  // Escape cancels the drag, so the release in Drop docks nothing and "c" is still in the group of
  // "b" for the next step.
  QTest::keyClick(f.FGrab, Qt::Key_Escape);
  f.Drop();

  // An inner window, active and inactive.
  f.Manager->FloatPanelInside("c", QRectF(60, 60, 360, 260));
  TkivDockInnerWindow *inner = f.Manager->InnerWindow(0);
  ASSERT_TRUE(inner->Active());
  const QImage active = Save(inner, "inner-active");
  EXPECT_EQ(active.pixelColor(200, 10), QColor::fromRgba(theme->Accent()));
  f.Manager->ActivatePanel("a");
  ASSERT_FALSE(inner->Active());
  const QImage inactive = Save(inner, "inner-inactive");
  EXPECT_EQ(inactive.pixelColor(200, 10), QColor::fromRgba(theme->HeaderBackground()));
  EXPECT_EQ(inactive.pixelColor(0, 150), QColor::fromRgba(theme->Border()));

  // The ghost: the accent band over the preview fill, all over the theme's background.
  TkivDockGhostWindow ghost(f.Manager);
  ghost.ShowAt(QRectF(900, 100, 300, 200));
  const QImage g = Save(&ghost, "ghost");
  const QColor back = QColor::fromRgba(theme->Background());
  EXPECT_TRUE(Near(g.pixelColor(150, 10), Over(ColorWithAlpha(theme->Accent(), 176), Over(theme->PreviewFill(), back))));
  EXPECT_TRUE(Near(g.pixelColor(150, 120), Over(theme->PreviewFill(), back)));

  // A floating window.
  f.Manager->FloatPanel("b", QRectF(900, 400, 360, 260));
  const QImage floating = Save(f.Manager->FloatingWindow(0), "floating-window");
  EXPECT_EQ(floating.size(), QSize(360, 260));
}

TEST(DockArtefacts, StripsWithTheFlyoutHalfAndFullyOpen)
{
  TManagerFixture f;
  f.Manager->BeginUpdate();
  f.Add("a");
  f.Add("b", R);
  f.Add("c", C, "b");
  f.Add("d", TkivDockPosition::dkBottom, "a");
  f.Manager->EndUpdate();
  f.Manager->AutoHidePanel("c");
  f.Manager->AutoHidePanel("d");
  const TkivDockTheme *theme = f.Manager->GetTheme();
  f.Manager->HandleAutoHideClick("b");
  // Rests the pointer on the strip, so that the flyout does not close for a pointer that has left
  // while the clock advances.
  f.Env.Platform->Mouse = TManagerFixture::Screen(f.Manager->AutoHideStrip(R), QPointF(15, 20));
  while (f.Manager->FlyoutShown() < f.Manager->FlyoutSize() / 2)
    f.Time.Advance(40);
  ASSERT_LT(f.Manager->FlyoutShown(), f.Manager->FlyoutSize());
  const QImage half = Save(f.Manager->MainSiteHost(), "strips-flyout-half");
  const int stripX = f.Manager->AutoHideStrip(R)->geometry().x();
  EXPECT_EQ(half.pixelColor(stripX + 2, 300), QColor::fromRgba(theme->HeaderBackground()));
  const QRect flyout = f.Manager->FlyoutControl()->geometry();
  EXPECT_EQ(flyout.width(), int(f.Manager->FlyoutShown()));
  EXPECT_EQ(half.pixelColor(flyout.left() + 2, 300), QColor::fromRgba(theme->Splitter())) << "the grip";
  f.Time.Advance(400);
  ASSERT_EQ(f.Manager->FlyoutShown(), f.Manager->FlyoutSize());
  const QImage full = Save(f.Manager->MainSiteHost(), "strips-flyout-full");
  EXPECT_EQ(f.Manager->FlyoutControl()->width(), int(f.Manager->FlyoutSize()));
  // The active tab's bar in the accent colour, facing the content.
  const QRectF tab = f.Manager->AutoHideStrip(R)->TabRectOf("b");
  // The tab's y is in strip coordinates but used on the site's picture, which fits as long as the
  // right strip starts at y 0, with no top strip in use. x + 1 is just inside the strip's left
  // edge.
  EXPECT_EQ(full.pixelColor(stripX + 1, int(tab.center().y())), QColor::fromRgba(theme->Accent()));
}

} // namespace
