// The splash and the busy window: geometry and colours on the grabbed image, bar steps, nesting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "controls/kivERP.Basis.h"
#include "controls/uERPLadeForm.h"

namespace {

// Pending events are processed first so that earlier calls have taken effect in the window before
// the grab. The fixed 32-bit format makes the pixels directly comparable with the palette's QRgb
// values.
QImage Bild(QWidget *AFenster)
{
  QApplication::processEvents();
  return AFenster->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The splash is one shared window behind free functions, so this test has to start without one and
// close it again at the end.
TEST(ERPLadeForm, SplashGeometrieUndBalken)
{
  const TKivERPThemePalette p = ERPThemePalette();
  EXPECT_EQ(LadeFormFenster(), nullptr);
  LadeFormSchritt(QStringLiteral("ohne"), 1, 2);  // no splash: nothing
  LadeFormZeigen();
  QWidget *w = LadeFormFenster();
  ASSERT_NE(w, nullptr);
  LadeFormZeigen();  // one at most
  EXPECT_EQ(LadeFormFenster(), w);
  EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  QImage b = Bild(w);
  ASSERT_EQ(b.size(), QSize(480, 236));
  EXPECT_EQ(b.pixel(0, 0), p.Rahmen);
  EXPECT_EQ(b.pixel(479, 235), p.Rahmen);
  EXPECT_EQ(b.pixel(10, 150), p.Inhalt);
  // No step has been set yet, but the fill already covers x 24 to 31. Pixel 26 is therefore
  // accent, while 224 shows the bare track.
  EXPECT_EQ(b.pixel(26, 189), p.Akzent);       // the first 8 pixels of the bar
  EXPECT_EQ(b.pixel(24 + 200, 189), p.Sekundaer);
  EXPECT_EQ(b.pixel(24 + 200, 184), p.Inhalt);  // above the track
  // Samples the 120 by 120 square at every fourth pixel, 30 x 30 = 900 points, and wants more than
  // 50 that differ from the background.
  int logo = 0;
  for (int y = 24; y < 144; y += 4)
    for (int x = 24; x < 144; x += 4)
      logo += b.pixel(x, y) != p.Inhalt;
  EXPECT_GT(logo, 50);
  EXPECT_EQ(LadeFormSchrittText(), QStringLiteral("Verbindung zum Server ..."));

  LadeFormSchritt(QStringLiteral("Module laden"), 2, 4);
  // The track is 480 - 2 * 24 = 432 wide, and 432 * 2 / 4 = 216. The fill ends at x 240, between
  // the two pixels probed below.
  EXPECT_EQ(LadeFormFuellBreite(), 216);
  EXPECT_EQ(LadeFormSchrittText(), QStringLiteral("Module laden"));
  b = Bild(w);
  EXPECT_EQ(b.pixel(24 + 210, 189), p.Akzent);
  EXPECT_EQ(b.pixel(24 + 230, 189), p.Sekundaer);
  // A step beyond the count is held at the full width; the negative one further down is held at 0.
  LadeFormSchritt(QString(), 5, 4);
  EXPECT_EQ(LadeFormFuellBreite(), 432);
  LadeFormSchritt(QString(), 1, 0);  // count 0 counts as 1
  EXPECT_EQ(LadeFormFuellBreite(), 432);
  LadeFormSchritt(QString(), -3, 4);
  EXPECT_EQ(LadeFormFuellBreite(), 0);

  LadeFormSchliessen();
  EXPECT_EQ(LadeFormFenster(), nullptr);
  LadeFormSchliessen();  // nothing without splash
}

TEST(ERPLadeForm, BeschaeftigtVerschachtelt)
{
  const TKivERPThemePalette p = ERPThemePalette();
  BeschaeftigtText(QStringLiteral("ohne Fenster"));
  EXPECT_EQ(BeschaeftigtFenster(), nullptr);
  BeschaeftigtAnzeigen(QStringLiteral("Außen"));
  QWidget *w = BeschaeftigtFenster();
  ASSERT_NE(w, nullptr);
  BeschaeftigtAnzeigen(QStringLiteral("Innen"));
  EXPECT_EQ(BeschaeftigtFenster(), w);
  EXPECT_EQ(BeschaeftigtTiefe(), 2);
  EXPECT_EQ(BeschaeftigtAktuellerText(), QStringLiteral("Innen"));
  const QImage b = Bild(w);
  ASSERT_EQ(b.size(), QSize(320, 64));
  EXPECT_EQ(b.pixel(160, 1), p.Akzent);  // the bar along the top
  EXPECT_EQ(b.pixel(160, 3), p.Inhalt);
  EXPECT_EQ(b.pixel(0, 30), p.Rahmen);
  EXPECT_EQ(b.pixel(319, 63), p.Rahmen);
  EXPECT_EQ(b.pixel(5, 30), p.Inhalt);

  // Ending the inner level lowers the depth from 2 to 1 but does not bring back the outer text.
  BeschaeftigtBeenden();
  EXPECT_EQ(BeschaeftigtFenster(), w);
  EXPECT_EQ(BeschaeftigtAktuellerText(), QStringLiteral("Innen"));
  BeschaeftigtBeenden();
  EXPECT_EQ(BeschaeftigtFenster(), nullptr);
  // A surplus end must leave the depth at 0, otherwise the next show would not open at depth 1.
  BeschaeftigtBeenden();  // nothing more
  EXPECT_EQ(BeschaeftigtTiefe(), 0);
  BeschaeftigtAnzeigen(QStringLiteral("Wieder"));
  EXPECT_EQ(BeschaeftigtTiefe(), 1);
  BeschaeftigtBeenden();
}

} // namespace
