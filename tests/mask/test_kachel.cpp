/*
 * Paints a tile into an image without a window and checks single pixels, states and reported
 * values against fixed numbers. Most pixel checks go through Malen, which returns a fresh picture
 * of the tile as it stands, so a test changes a setting, paints again and compares. Small colour
 * helpers tell card, shadow and untouched background apart, which works for the blue default card.
 * Mouse and tooltip tests send their events straight to the widget. The translation hook is a
 * global that the last test sets and clears again itself.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cstdio>
#include <functional>

#include "mask/kivERP.Kachel.h"

namespace {

// The image starts out white and has the tile's own size, so a pixel still white afterwards was
// not painted or was painted white. Images of tiles of different sizes never compare equal.
QImage Malen(const TKivERPKachel &AKachel)
{
  QImage bild(AKachel.size(), QImage::Format_ARGB32_Premultiplied);
  bild.fill(Qt::white);
  QPainter p(&bild);
  AKachel.Zeichnen(p);
  p.end();
  return bild;
}

// Exact white, alpha ignored: even a faint shadow of 254 in one channel counts as painted.
bool IstWeiss(QRgb A) { return qRed(A) == 255 && qGreen(A) == 255 && qBlue(A) == 255; }
// The default card is a saturated blue; shadows and the background are grey.
bool IstKarte(QRgb A) { return qBlue(A) - qRed(A) > 40; }
// Sum of the channels, 0 to 765, good for comparing two pixels of the same hue.
int Helligkeit(QRgb A) { return qRed(A) + qGreen(A) + qBlue(A); }

// Walks down column AX and returns the first row in card colour, or -1 if there is none. It needs
// a blue card: on a grey or white one IstKarte never matches.
int ObereKante(const QImage &ABild, int AX)
{
  for (int y = 0; y < ABild.height(); ++y)
    if (IstKarte(ABild.pixel(AX, y)))
      return y;
  return -1;
}

TEST(Kachel, TextColourContrastsWithTheCard)
{
  EXPECT_EQ(TKivERPKachel::TextFarbe(TKivERPKachel::kStandardFarbe), 0xFFFFFFFFu);
  EXPECT_EQ(TKivERPKachel::TextFarbe(0xFFFFFFFF), 0xFF1F2A36u);
  EXPECT_EQ(TKivERPKachel::TextFarbe(0xFF000000), 0xFFFFFFFFu);
  // The member overload takes the tile's own colour and must agree with the static one for white.
  TKivERPKachel kachel;
  kachel.SetFarbe(0xFFFFFFFF);
  EXPECT_EQ(kachel.TextFarbe(), 0xFF1F2A36u);
}

TEST(Kachel, SizeClassesFollowTheRaster)
{
  TKivERPKachel kachel;
  EXPECT_EQ(kachel.size(), QSize(150, 150));
  EXPECT_EQ(TKivERPKachel::GroesseInPixel(TKivERPKachelGroesse::kgGross), 312);
  // Moved before the size changes, so that the geometry below also proves that SetGroesse keeps
  // the position.
  kachel.move(24, 36);
  kachel.SetGroesse(TKivERPKachelGroesse::kgGross);
  EXPECT_EQ(kachel.geometry(), QRect(24, 36, 312, 312));
  EXPECT_EQ(kachel.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(kachel.focusPolicy(), Qt::NoFocus);
}

TEST(Kachel, ShadowRightOfAndBelowTheCardAndGradientDownwards)
{
  TKivERPKachel kachel;
  const QImage bild = Malen(kachel);
  // Card: (3, 2) to (146, 145); the shadow reaches about 3 pixels further right and 5 further down.
  for (const QPoint punkt : {QPoint(147, 75), QPoint(148, 75), QPoint(75, 147), QPoint(75, 149)}) {
    const QRgb px = bild.pixel(punkt);
    // Painted but not in card colour means shadow. For example x = 147 is the first column right
    // of the card, whose last one is 146.
    EXPECT_FALSE(IstWeiss(px)) << punkt.x() << "," << punkt.y();
    EXPECT_FALSE(IstKarte(px)) << punkt.x() << "," << punkt.y();
  }
  // Nothing left of or above the card.
  EXPECT_TRUE(IstWeiss(bild.pixel(1, 75)));
  EXPECT_TRUE(IstWeiss(bild.pixel(75, 0)));
  // Three heights in one column, each darker than the one above. The tile has no texts here that
  // could disturb the samples.
  EXPECT_GT(Helligkeit(bild.pixel(75, 20)), Helligkeit(bild.pixel(75, 80)));
  EXPECT_GT(Helligkeit(bild.pixel(75, 80)), Helligkeit(bild.pixel(75, 135)));
}

TEST(Kachel, HoverLiftsAndPressLowersTheCard)
{
  TKivERPKachel kachel;
  EXPECT_EQ(ObereKante(Malen(kachel), 75), 2);

  // Sent directly, so the test does not depend on where the real mouse pointer is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&kachel, &enter);
  ASSERT_EQ(kachel.Zustand(), TKivERPKachelZustand::kzHover);
  EXPECT_EQ(ObereKante(Malen(kachel), 75), 1);

  int klicks = 0;
  kachel.OnClick = [&](QObject *ASender) {
    EXPECT_EQ(ASender, &kachel);
    ++klicks;
  };
  QTest::mousePress(&kachel, Qt::LeftButton, {}, QPoint(50, 50));
  ASSERT_EQ(kachel.Zustand(), TKivERPKachelZustand::kzGedrueckt);
  // The top edge tells the state: row 2 at rest, 1 when lifted by hovering, 3 when pressed.
  EXPECT_EQ(ObereKante(Malen(kachel), 75), 3);
  QTest::mouseRelease(&kachel, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(kachel.Zustand(), TKivERPKachelZustand::kzHover);
  EXPECT_EQ(klicks, 1);

  QTest::mousePress(&kachel, Qt::LeftButton, {}, QPoint(50, 50));
  // x = 400 lies outside the 150 wide tile: the release counts no click, and the state goes to
  // normal instead of back to hover.
  QTest::mouseRelease(&kachel, Qt::LeftButton, {}, QPoint(400, 50));
  EXPECT_EQ(kachel.Zustand(), TKivERPKachelZustand::kzNormal);
  EXPECT_EQ(klicks, 1);
}

TEST(Kachel, SelectedTileHasADashedFrame)
{
  TKivERPKachel kachel;
  // Counts over x = 20 to 129 of one row, clear of the card's sides at 3 and 146, so the vertical
  // parts of a frame do not count. The limit of 235 lets slightly tinted white pass; pixels that
  // are neither white nor blue go into neither count.
  auto weisseUndBlaue = [](const QImage &ABild, int AY, int &AWeiss, int &ABlau) {
    AWeiss = ABlau = 0;
    for (int x = 20; x < 130; ++x) {
      const QRgb px = ABild.pixel(x, AY);
      if (qRed(px) > 235 && qGreen(px) > 235 && qBlue(px) > 235)
        ++AWeiss;
      else if (IstKarte(px))
        ++ABlau;
    }
  };
  int weiss = 0, blau = 0;
  weisseUndBlaue(Malen(kachel), 2, weiss, blau);
  EXPECT_EQ(weiss, 0);
  kachel.SetAusgewaehlt(true);
  const QImage bild = Malen(kachel);
  weisseUndBlaue(bild, 2, weiss, blau);
  // Dashes and gaps along the top edge.
  EXPECT_GT(weiss, 20);
  EXPECT_GT(blau, 10);
  // Row 60 lies inside the card: the frame must be an outline and leave the inside alone.
  weisseUndBlaue(bild, 60, weiss, blau);
  EXPECT_EQ(weiss, 0);
}

struct GlyphFall {
  TKivERPKachelGroesse Groesse;
  QRect Quadrat;  // where the glyph goes: (C.Right - g - p, C.Top + p), edge g
};

TEST(Kachel, GlyphFillsItsSquareAtAbout92PercentOpacity)
{
  // Worked out, the small square starts at (109, 13) and the large one at (254, 16).
  const GlyphFall faelle[] = {{TKivERPKachelGroesse::kgKlein, QRect(146 - 26 - 11, 2 + 11, 26, 26)},
                              {TKivERPKachelGroesse::kgGross, QRect(308 - 40 - 14, 2 + 14, 40, 40)}};
  QImage glyph(8, 8, QImage::Format_ARGB32);
  glyph.fill(0xFFFF0000);
  for (const GlyphFall &fall : faelle) {
    TKivERPKachel kachel;
    kachel.SetGroesse(fall.Groesse);
    kachel.SetGlyph(glyph);
    glyph.fill(0xFF00FF00);  // the tile holds a copy
    const QImage bild = Malen(kachel);
    // Red again for the next pass, whose tile would otherwise be given a green glyph.
    glyph.fill(0xFFFF0000);
    // Stays off the border, where scaling up from 8 x 8 may blend with the card. The small square
    // spans x = 109 to 134, the samples 110 to 132.
    const QRect innen = fall.Quadrat.adjusted(1, 1, -2, -2);
    for (const QPoint p : {innen.topLeft(), innen.bottomRight(), innen.center()}) {
      const QRgb px = bild.pixel(p);
      // At 92 percent, red gives 255 * 0.92 = about 235 plus a little from the card. The card adds
      // at most 255 * 0.08 = about 20 to blue.
      EXPECT_GE(qRed(px), 228) << p.x() << "," << p.y();
      EXPECT_LE(qRed(px), 250) << p.x() << "," << p.y();
      EXPECT_LE(qGreen(px), 30);
      EXPECT_GE(qBlue(px), 6);  // some card shows through
      EXPECT_LE(qBlue(px), 30);
    }
    // Three pixels left of and below the square the card must show again, so a glyph drawn too
    // large fails here.
    EXPECT_TRUE(IstKarte(bild.pixel(fall.Quadrat.left() - 3, fall.Quadrat.center().y())));
    EXPECT_TRUE(IstKarte(bild.pixel(fall.Quadrat.center().x(), fall.Quadrat.bottom() + 3)));

    // A null image takes the glyph away, and the card fills its place.
    kachel.SetGlyph(QImage());
    EXPECT_TRUE(IstKarte(Malen(kachel).pixel(fall.Quadrat.center())));
  }
}

// A title longer than its room beside the glyph ends with "…" before the glyph's gap, where it
// had run on under the glyph ("Kunden gesar"); the tooltip gives it whole. A short one has none.
TEST(Kachel, LongTitleIsCutBeforeTheGlyphAndReadWholeAsTooltip)
{
  QImage glyph(8, 8, QImage::Format_ARGB32);
  glyph.fill(0xFFFF0000);
  TKivERPKachel kachel;
  kachel.SetGlyph(glyph);
  kachel.SetTitel(QStringLiteral("Rechnungen bezahlt im Jahr"));
  kachel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&kachel));
  EXPECT_TRUE(kachel.TitelGekuerzt());
  const QImage bild = Malen(kachel);
  // The gap of 6 px before the glyph (x 103..108) in the title's line, and the title's own room.
  const auto hell = [&](int AX0, int AX1) {
    int n = 0;
    for (int y = 13; y < 13 + 18; ++y)
      for (int x = AX0; x <= AX1; ++x)
        n += Helligkeit(bild.pixel(x, y)) > 600;
    return n;
  };
  EXPECT_GT(hell(14, 100), 30) << "the title is drawn";
  EXPECT_EQ(hell(104, 107), 0) << "nothing of it in the glyph's gap";
  const auto tooltip = [&] {
    // hideText only starts the tip's timer: wait until the last one is gone.
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
    QHelpEvent hilfe(QEvent::ToolTip, QPoint(40, 20), kachel.mapToGlobal(QPoint(40, 20)));
    QApplication::sendEvent(&kachel, &hilfe);
    // An empty result means that no tip came up, so a missing tooltip can be compared like a text.
    const QString t = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return t;
  };
  EXPECT_EQ(tooltip(), QStringLiteral("Rechnungen bezahlt im Jahr"));
  kachel.SetTitel(QStringLiteral("Kunden"));
  EXPECT_FALSE(kachel.TitelGekuerzt());
  EXPECT_EQ(tooltip(), QString());
  // Without the glyph the room reaches the padding: a title that fits there is not cut.
  kachel.SetTitel(QStringLiteral("Kunden gesamt"));
  // The glyph goes after the title is set, so TitelGekuerzt has to follow the present room and not
  // the one at the time of SetTitel.
  kachel.SetGlyph(QImage());
  EXPECT_FALSE(kachel.TitelGekuerzt());
}

TEST(Kachel, ValueWithoutFreeHeightIsNotDrawn)
{
  TKivERPKachel kachel;
  kachel.SetTitel(QStringLiteral("Offen"));
  // 150 high: plenty of room, the value shows.
  const QImage ohne = Malen(kachel);
  kachel.SetWert(QStringLiteral("1.234"));
  EXPECT_NE(Malen(kachel), ohne);

  // 50 high: the text area ends 3 pixels below the title.
  kachel.resize(150, 50);
  // A new picture without the value is needed at this height, as the first one is 150 high.
  kachel.SetWert(QString());
  const QImage flachOhne = Malen(kachel);
  kachel.SetWert(QStringLiteral("1.234"));
  EXPECT_EQ(Malen(kachel), flachOhne);
  // A smaller font does not help: such a value starts at 31 + 4 = 35, and the text area already
  // ends at 34.
  kachel.SetWertSchriftgroesse(12);
  EXPECT_EQ(Malen(kachel), flachOhne);
}

TEST(Kachel, ValueBoldAtTheBottomOrWrappedUnderTheSubtitle)
{
  // Large values sit on the bottom of the text area, small ones right under the title.
  auto wertZeilen = [](qreal AGroesse) {
    // Finds the value's rows by comparing the tile with and without it. Black gives white text and
    // so a clear difference. If nothing is drawn the result is (-1, -1), which fails the lower
    // bounds below.
    TKivERPKachel kachel;
    kachel.SetFarbe(0xFF000000);
    const QImage ohne = Malen(kachel);
    kachel.SetWert(QStringLiteral("8888"));
    kachel.SetWertSchriftgroesse(AGroesse);
    const QImage mit = Malen(kachel);
    int oben = -1, unten = -1;
    for (int y = 0; y < mit.height(); ++y)
      for (int x = 0; x < mit.width(); ++x)
        if (mit.pixel(x, y) != ohne.pixel(x, y)) {
          if (oben < 0)
            oben = y;
          unten = y;
        }
    return std::pair(oben, unten);
  };
  // Text area: 13 .. 134; the title box ends at 13 + 18.
  const auto [grossOben, grossUnten] = wertZeilen(20);
  EXPECT_GT(grossOben, 134 - 30);
  EXPECT_LE(grossUnten, 134);
  const auto [kleinOben, kleinUnten] = wertZeilen(12);
  EXPECT_GE(kleinOben, 31 + 4);
  EXPECT_LT(kleinUnten, 31 + 4 + 20);
}

TEST(Kachel, SettersRepaintOnlyOnChangeAndKeepLowerLimits)
{
  TKivERPKachel kachel;
  kachel.SetTitel(QStringLiteral("Umsatz"));
  // Counted from here, since setting the first title may already have asked for a repaint. The
  // three calls that follow pass the values the tile already has.
  const int n = kachel.NeuZeichnenAnzahl();
  kachel.SetTitel(QStringLiteral("Umsatz"));
  kachel.SetFarbe(TKivERPKachel::kStandardFarbe);
  kachel.SetAusgewaehlt(false);
  EXPECT_EQ(kachel.NeuZeichnenAnzahl(), n);
  // Differs in case alone and still counts as a change.
  kachel.SetTitel(QStringLiteral("umsatz"));
  EXPECT_EQ(kachel.NeuZeichnenAnzahl(), n + 1);

  // Sizes below 6 are ignored, not raised to 6: after 5 the title keeps 13, after 5.9 the value
  // keeps 24, while 6 itself is taken.
  kachel.SetTitelSchriftgroesse(5);
  EXPECT_EQ(kachel.TitelSchriftgroesse(), 13);
  kachel.SetWertSchriftgroesse(5.9);
  EXPECT_EQ(kachel.WertSchriftgroesse(), 24);
  kachel.SetTitelSchriftgroesse(6);
  EXPECT_EQ(kachel.TitelSchriftgroesse(), 6);
}

TEST(Kachel, PainterStateIsRestored)
{
  TKivERPKachel kachel;
  kachel.SetTitel(QStringLiteral("Titel"));
  kachel.SetUntertitel(QStringLiteral("Untertitel"));
  kachel.SetFusszeile(QStringLiteral("Fuß"));
  kachel.SetWert(QStringLiteral("42"));
  kachel.SetAusgewaehlt(true);
  QImage bild(150, 150, QImage::Format_ARGB32_Premultiplied);
  bild.fill(Qt::white);
  QPainter p(&bild);
  // Opacity and pen differ from a new painter's defaults, so resetting to those instead of
  // restoring would be noticed.
  p.setOpacity(0.5);
  p.setPen(QPen(Qt::green, 3));
  const QFont font = p.font();
  kachel.Zeichnen(p);
  EXPECT_EQ(p.opacity(), 0.5);
  EXPECT_EQ(p.pen().color(), QColor(Qt::green));
  EXPECT_EQ(p.pen().width(), 3);
  EXPECT_EQ(p.font(), font);
  p.end();
  // Half the base opacity: the card is paler than at full opacity.
  EXPECT_GT(Helligkeit(bild.pixel(75, 80)), Helligkeit(Malen(kachel).pixel(75, 80)));
}

TEST(Kachel, ContractTranslatesTheTitleByKey)
{
  TKivERPKachel kachel;
  kachel.SetTitel(QStringLiteral("Offene Tickets"));
  kachel.SetERPUebersetzung(QStringLiteral("kachel.offen"));
  kachel.ERPAnwenden();  // no hook: unchanged
  EXPECT_EQ(kachel.Titel(), QStringLiteral("Offene Tickets"));
  // The hook gets the present title as default and hands it back for keys it does not know.
  ERPSchluesselUebersetzer = [](const QString &AKey, const QString &ADefault) {
    return AKey == QStringLiteral("kachel.offen") ? QStringLiteral("Open tickets") : ADefault;
  };
  kachel.ERPAnwenden();
  EXPECT_EQ(kachel.Titel(), QStringLiteral("Open tickets"));
  // The hook is global and this test has no fixture to clear it, so tests after it in the same
  // process would still be translated.
  ERPSchluesselUebersetzer = nullptr;
}

} // namespace
