// The kanban board: geometry with its clamps, hit tests, card moves with the owner's veto, clicks
// against drags, auto-scroll and the "+" button; every event after the mouse handler.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include "CrmTestHilfe.h"
#include "controls/kivERP.Kanban.h"

// Drives a real board widget with synthetic mouse and wheel events and checks its state as well as
// the callbacks it reports. The fixture puts three cards in the first column and one in the
// second, on a widget too narrow for its three columns, so horizontal scrolling is in play. The
// callbacks append to a shared list, but the board only queues them while it handles the mouse. A
// test that expects a callback must therefore call processEvents before it reads the list. The
// colour helpers at the end are static and need no widget.
struct TKanbanFixture : ::testing::Test {
  TKivERPKanban K;
  QStringList Ereignisse;
  void SetUp() override
  {
    K.resize(700, 500);
    K.SetSpalten({{"neu", "Neu", 0xFF1565C0, "", ""}, {"angebot", "Angebot", 0, "", ""}, {"gewonnen", "Gewonnen", 0xFF2E7D32, "", ""}});
    QVector<TKivERPKanbanKarte> karten;
    for (int i = 0; i < 4; ++i) {
      TKivERPKanbanKarte k;
      k.Id = QStringLiteral("c%1").arg(i);
      // The column key is "neu": keys match regardless of case, and a card keeps its own spelling.
      k.SpalteKey = i < 3 ? QStringLiteral("NEU") : QStringLiteral("angebot");
      k.Titel = QStringLiteral("Chance %1").arg(i);
      karten << k;
    }
    K.SetKarten(karten);
    K.OnCardClick = [this](QObject *, const QString &AId) { Ereignisse << "klick:" + AId; };
    K.OnCardMoved = [this](QObject *, const QString &AId, const QString &AVon, const QString &ANach, bool &) {
      Ereignisse << "zug:" + AId + ":" + AVon + ">" + ANach;
    };
  }
  // Looks the slot up in the current layout, so after a move the same slot can name another card.
  QPointF KarteMitte(int ASpalte, int AStelle) const { return K.KarteRect(ASpalte, AStelle).center(); }
  // Does not run the queued callbacks, so a caller can look at the board before its handler has
  // had a say.
  void Ziehen(const QPointF &AVon, const QPointF &ANach)
  {
    QTest::mousePress(&K, Qt::LeftButton, {}, AVon.toPoint());
    // This short step alone does not start a drag; the long one after it does.
    QTest::mouseMove(&K, (AVon + QPointF(3, 3)).toPoint());
    QTest::mouseMove(&K, ANach.toPoint());
    QTest::mouseRelease(&K, Qt::LeftButton, {}, ANach.toPoint());
  }
};

TEST_F(TKanbanFixture, GeometrieDreiSpaltenIn700)
{
  // Three columns of 272 and four spaces of 12 make 816 + 48 = 864, of which 700 are visible and
  // 164 remain to scroll.
  EXPECT_EQ(K.InhaltBreite(), 864);
  EXPECT_EQ(K.MaxScrollX(), 164);
  // The second 12 is given up only while the board scrolls sideways; at a width of 900 the column
  // reaches down to 488.
  EXPECT_EQ(K.SpalteRect(0).bottom(), 500 - 12 - 12);
  EXPECT_EQ(K.SpalteRect(1).left(), 12 + 284);
  // Below the margin of 12, the header of 64 and a gap of 8, each slot takes 112: a card of 104
  // and a gap of 8.
  EXPECT_EQ(K.KarteRect(0, 1).top(), 12 + 64 + 8 + 112);
  K.resize(900, 500);
  EXPECT_EQ(K.MaxScrollX(), 0);
  EXPECT_EQ(K.SpalteRect(0).bottom(), 488);
  K.resize(700, 50);
  // 50 - 24 would put the bottom at 26, so a minimum column height takes over.
  EXPECT_EQ(K.SpalteRect(0).bottom(), 96);
  // Column hits split the gaps; the drop position counts slots from half a card.
  K.resize(700, 500);
  // The gap runs from 284 to 296; its middle, 290, already belongs to the right column.
  EXPECT_EQ(K.SpalteBei(QPointF(12 + 272 + 5, 200)), 0);
  EXPECT_EQ(K.SpalteBei(QPointF(12 + 272 + 6, 200)), 1);
  EXPECT_EQ(K.KarteBei(KarteMitte(0, 2)), 2);
  EXPECT_EQ(K.KarteBei(QPointF(KarteMitte(0, 0).x(), 30)), -1);
  // Slots start at 84, so y = 144 gives (144 - 84 + 52) / 112 = 1, while 143 falls just short and
  // stays 0.
  EXPECT_EQ(K.DropStelle(0, QPointF(100, 12 + 64 + 8 + 112 - 52)), 1);
  EXPECT_EQ(K.DropStelle(0, QPointF(100, 12 + 64 + 8 + 112 - 53)), 0);
  // The same sum gives 448 / 112 = 4, which is capped at the three cards of the column.
  EXPECT_EQ(K.DropStelle(0, QPointF(100, 480)), 3);
  // Column scroll range and clamping.
  EXPECT_EQ(K.MaxScrollY(0), std::max<qreal>(112 * 3 + 8 + 52 - (476 - 76), 0));
  K.SetScrollX(1000);
  EXPECT_EQ(K.ScrollX(), 164);
}

TEST_F(TKanbanFixture, ZurueckInDieEigeneSpalteUndKleinerZugIstKlick)
{
  // A real drag that ends in its own column is neither a move nor a click, so nothing is queued.
  Ziehen(KarteMitte(0, 0), KarteMitte(0, 2));
  QCoreApplication::processEvents();
  EXPECT_TRUE(Ereignisse.isEmpty());
  EXPECT_EQ(K.Karten()[0].SpalteKey, QStringLiteral("NEU"));
  EXPECT_FALSE(K.Ziehen());

  const QPointF p = KarteMitte(0, 1);
  QTest::mousePress(&K, Qt::LeftButton, {}, p.toPoint());
  QTest::mouseMove(&K, (p + QPointF(3, 4)).toPoint());
  EXPECT_FALSE(K.Ziehen());
  QTest::mouseRelease(&K, Qt::LeftButton, {}, (p + QPointF(3, 4)).toPoint());
  EXPECT_TRUE(Ereignisse.isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(Ereignisse, QStringList{"klick:c1"});
}

TEST_F(TKanbanFixture, VerschiebenSofortUndVetoNachDemHandler)
{
  bool erlauben = true;
  K.OnCardMoved = [&](QObject *, const QString &AId, const QString &AVon, const QString &ANach, bool &AAllow) {
    // Also records the column the card has at call time, which shows that the move is done before
    // the owner is asked.
    Ereignisse << "zug:" + AId + ":" + AVon + ">" + ANach + ":" + K.Karten()[K.KarteIndex(AId)].SpalteKey;
    AAllow = erlauben;
  };
  Ziehen(KarteMitte(0, 0), KarteMitte(1, 0));
  EXPECT_EQ(K.Karten()[0].SpalteKey, QStringLiteral("angebot"));
  EXPECT_TRUE(Ereignisse.isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(Ereignisse, QStringList{"zug:c0:NEU>angebot:angebot"});
  EXPECT_EQ(K.AnzahlInSpalte(QStringLiteral("Angebot")), 2);

  erlauben = false;
  // c0 has left the first column, so slot 0 there is now c1, still at index 1 of the card list.
  Ziehen(KarteMitte(0, 0), KarteMitte(1, 1));
  EXPECT_EQ(K.Karten()[1].SpalteKey, QStringLiteral("angebot"));
  QCoreApplication::processEvents();
  EXPECT_EQ(Ereignisse.last(), QStringLiteral("zug:c1:NEU>angebot:angebot"));
  // The veto restores the card's own spelling "NEU", not the column's "neu".
  EXPECT_EQ(K.Karten()[1].SpalteKey, QStringLiteral("NEU"));
  EXPECT_EQ(K.AnzahlInSpalte(QStringLiteral("neu")), 2);
}

// A handler that replaces the cards runs after the mouse handling and sees its own arguments.
TEST_F(TKanbanFixture, HandlerErsetztDieDatenNachDemMaushandler)
{
  // True only while the mouse events are being delivered, so a callback made directly from the
  // mouse handler would fail the check inside it.
  bool imMaushandler = false;
  QString gesehen;
  K.OnCardClick = [&](QObject *, const QString &AId) {
    EXPECT_FALSE(imMaushandler);
    K.SetKarten({});
    // Read after SetKarten on purpose: the id must outlive the card it came from.
    gesehen = AId;
  };
  imMaushandler = true;
  QTest::mouseClick(&K, Qt::LeftButton, {}, KarteMitte(0, 2).toPoint());
  imMaushandler = false;
  QCoreApplication::processEvents();
  EXPECT_EQ(gesehen, QStringLiteral("c2"));
  EXPECT_TRUE(K.Karten().isEmpty());
}

TEST_F(TKanbanFixture, KlemmenUnbekannteUndPlusKnopf)
{
  K.SetSpaltenBreite(100);
  EXPECT_EQ(K.SpaltenBreite(), 160);
  K.SetKartenHoehe(20);
  EXPECT_EQ(K.KartenHoehe(), 60);
  EXPECT_EQ(K.AnzahlInSpalte(QStringLiteral("gibtsnicht")), 0);
  const auto vorher = K.Karten();
  // An unknown card id leaves the whole list as it was.
  K.KarteVerschieben(QStringLiteral("gibtsnicht"), QStringLiteral("angebot"));
  EXPECT_EQ(K.Karten(), vorher);
  EXPECT_EQ(K.KarteIndex(QStringLiteral("C3")), 3);
  K.SpalteTexte(QStringLiteral("gibtsnicht"), "x", "y");
  K.SpalteTexte(QStringLiteral("ANGEBOT"), "12.000 €", "gewichtet 3.000 €");
  EXPECT_EQ(K.Spalten()[1].SummeText, QStringLiteral("12.000 €"));

  // Without OnNewCard no "+" is hit: the press there pans instead.
  EXPECT_FALSE(K.PlusSichtbar());
  QTest::mousePress(&K, Qt::LeftButton, {}, K.PlusRect(1).center().toPoint());
  EXPECT_TRUE(K.Pan());
  QTest::mouseRelease(&K, Qt::LeftButton, {}, K.PlusRect(1).center().toPoint());
  QStringList neu;
  K.OnNewCard = [&](QObject *, const QString &AKey) { neu << AKey; };
  QTest::mouseClick(&K, Qt::LeftButton, {}, K.PlusRect(1).center().toPoint());
  EXPECT_TRUE(neu.isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(neu, QStringList{"angebot"});
  // Switches the button off even though OnNewCard is still set, so the next click adds nothing.
  K.SetNeuKnopf(false);
  QTest::mouseClick(&K, Qt::LeftButton, {}, K.PlusRect(1).center().toPoint());
  QCoreApplication::processEvents();
  EXPECT_EQ(neu.size(), 1);
}

TEST_F(TKanbanFixture, AutoScrollSpurUndRad)
{
  const QPointF p = KarteMitte(0, 0);
  QTest::mousePress(&K, Qt::LeftButton, {}, p.toPoint());
  // 20 pixels from the right edge is close enough to start auto-scroll, in steps of 12 per tick.
  QTest::mouseMove(&K, QPoint(680, 200));
  EXPECT_TRUE(K.Ziehen());
  EXPECT_EQ(K.AutoRichtung(), 12);
  EXPECT_TRUE(K.AutoTimer()->isActive());
  EXPECT_EQ(K.AutoTimer()->interval(), 30);
  // Called by hand so that the test need not wait for the timer: two steps of 12 give 24.
  K.AutoScrollen();
  K.AutoScrollen();
  EXPECT_EQ(K.ScrollX(), 24);
  // The board moved under a resting pointer, so the target column has to fit the new scroll
  // position.
  EXPECT_EQ(K.ZielSpalte(), K.SpalteBei(QPointF(680, 200)));
  QTest::mouseMove(&K, QPoint(300, 200));
  EXPECT_FALSE(K.AutoTimer()->isActive());
  QTest::mouseRelease(&K, Qt::LeftButton, {}, QPoint(300, 200));
  EXPECT_FALSE(K.Ziehen());

  // Track right of the thumb: 0.8 of the width.
  K.SetScrollX(0);
  // 0.8 * 700 = 560 exceeds the range and is clamped to 164.
  QTest::mouseClick(&K, Qt::LeftButton, {}, QPoint(680, 489));
  EXPECT_EQ(K.ScrollX(), 164);
  // The wheel over a header scrolls the board; with Shift too.
  QWheelEvent rad(QPointF(100, 30), K.mapToGlobal(QPointF(100, 30)), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
  // One notch of 120 away from the user scrolls back by 60, from 164 to 104.
  QCoreApplication::sendEvent(&K, &rad);
  EXPECT_EQ(K.ScrollX(), 104);
}

TEST_F(TKanbanFixture, SchwenkenUndDaumenZiehen)
{
  // Empty board space: the board follows the pointer.
  QTest::mousePress(&K, Qt::LeftButton, {}, QPoint(400, 420));
  // The point lies in the second column but below its only card, so the press takes hold of the
  // board.
  EXPECT_TRUE(K.Pan());
  QTest::mouseMove(&K, QPoint(350, 420));
  EXPECT_EQ(K.ScrollX(), 50);
  QTest::mouseRelease(&K, Qt::LeftButton, {}, QPoint(350, 420));
  EXPECT_FALSE(K.Pan());
  // The thumb: its track's free length stands for the whole scroll range.
  K.SetScrollX(0);
  const QRectF d = K.Daumen();
  const qreal frei = K.Spur().width() - d.width();
  QTest::mousePress(&K, Qt::LeftButton, {}, d.center().toPoint());
  EXPECT_TRUE(K.LeisteZiehen());
  // A whole-number offset survives the rounding of both points, so the pointer travels exactly 40
  // pixels.
  QTest::mouseMove(&K, (d.center() + QPointF(40, 0)).toPoint());
  EXPECT_NEAR(K.ScrollX(), 40 * K.MaxScrollX() / frei, 1e-9);
  QTest::mouseMove(&K, (d.center() + QPointF(400, 0)).toPoint());
  EXPECT_EQ(K.ScrollX(), K.MaxScrollX());
  QTest::mouseRelease(&K, Qt::LeftButton, {}, (d.center() + QPointF(400, 0)).toPoint());
  EXPECT_FALSE(K.LeisteZiehen());
}

TEST(KanbanFarben, InitialenFarbeUndMischen)
{
  // From 7, "A" gives 65 + 31 * 7 = 282 and "B" gives 66 + 31 * 282 = 8808; 8808 % 8 = 0 picks the
  // first colour.
  EXPECT_EQ(TKivERPKanban::InitialenFarbe(QStringLiteral("AB")), 0xFF1E88E5u);
  uint32_t h = 7;
  for (QChar c : QStringLiteral("MM"))
    h = (c.unicode() + 31 * h) & 0xFFFFFF;
  const QRgb liste[8] = {0xFF1E88E5, 0xFF43A047, 0xFF8E24AA, 0xFFF4511E, 0xFF00897B, 0xFF3949AB, 0xFFC0CA33, 0xFF6D4C41};
  // The same steps for "MM" give 294, then 9191, and 9191 % 8 = 7 picks the last colour.
  EXPECT_EQ(TKivERPKanban::InitialenFarbe(QStringLiteral("MM")), liste[h % 8]);
  // Half of 255 rounds up to 0x80, and the result stays opaque although the second colour is not.
  EXPECT_EQ(TKivERPKanban::Mischen(0xFF000000, 0x80FFFFFF, 0.5), 0xFF808080u);
}
