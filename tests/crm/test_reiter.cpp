// The CRM tab strip: adding, finding, the active-index rules of closing, a refusing handler, the
// head widths and the clicks that arrive after the mouse handler.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "CrmTestHilfe.h"
#include "crm/uERPCrmReiter.h"

// Drives a TERPCrmReiter directly, without a CRM window around it. Each test starts with an empty
// strip of 800 by 300 pixels whose change handler counts into Wechsel, and most fill it through
// Drei, which leaves the third tab active. The tests then work on it by index or with simulated
// clicks and read the result back from the strip and from the parts of its tabs. Clicks and the
// freeing of closed pages are deferred, so checks on those run the event queue first.
struct TReiterFixture : ::testing::Test {
  TERPCrmReiter Reiter{nullptr};
  int Wechsel = 0;
  void SetUp() override
  {
    Reiter.resize(800, 300);
    Reiter.OnWechsel = [this](QObject *) { ++Wechsel; };
  }
  void Drei(bool ASchliessbar = true)
  {
    Reiter.Hinzufuegen(QStringLiteral("eins"), QStringLiteral("Eins"), ASchliessbar);
    Reiter.Hinzufuegen(QStringLiteral("zwei"), QStringLiteral("Zwei"), ASchliessbar);
    Reiter.Hinzufuegen(QStringLiteral("drei"), QStringLiteral("Drei"), ASchliessbar);
  }
};

TEST_F(TReiterFixture, HinzufuegenAktiviertUndFindenOhneGrossschreibung)
{
  Drei();
  EXPECT_EQ(Reiter.AktiverIndex(), 2);
  EXPECT_EQ(Reiter.AktiverTag(), QStringLiteral("drei"));
  EXPECT_EQ(Reiter.Finden(QStringLiteral("EINS")), 0);
  EXPECT_EQ(Reiter.Finden(QStringLiteral("vier")), -1);
  EXPECT_EQ(Wechsel, 3);
  // The strip itself is never shown in this test, so isVisible would be false for every page;
  // isVisibleTo asks whether the page would appear once the strip does.
  EXPECT_TRUE(Reiter.Seite(2)->isVisibleTo(&Reiter));
  EXPECT_FALSE(Reiter.Seite(0)->isVisibleTo(&Reiter));
  EXPECT_TRUE(Reiter.Reiter(2)->Linie->isVisibleTo(&Reiter));
  EXPECT_FALSE(Reiter.Reiter(1)->Linie->isVisibleTo(&Reiter));
  EXPECT_TRUE(Reiter.Reiter(2)->Text->font().bold());
  // Invalid indexes: nothing.
  for (int i : {-1, 3}) {
    EXPECT_EQ(Reiter.Seite(i), nullptr);
    EXPECT_TRUE(Reiter.Tag(i).isEmpty());
    // The setters and Aktivieren must return without effect for an index just outside either end,
    // -1 and 3 with three tabs.
    Reiter.SetzeCaption(i, QStringLiteral("x"));
    Reiter.SetzeTag(i, QStringLiteral("x"));
    Reiter.Aktivieren(i);
  }
  EXPECT_EQ(Reiter.AktiverIndex(), 2);
  Reiter.SetzeTag(0, QStringLiteral("neu"));
  EXPECT_EQ(Reiter.Finden(QStringLiteral("Neu")), 0);
}

TEST_F(TReiterFixture, SchliessenRegelnDesAktivenIndex)
{
  // The active last of three: the new last (1).
  Drei();
  // Index 2 was both active and last, so no tab can move into its place and the active index drops
  // to 2 - 1 = 1.
  Reiter.Schliessen(2);
  EXPECT_EQ(Reiter.AktiverIndex(), 1);
  EXPECT_EQ(Reiter.AktiverTag(), QStringLiteral("zwei"));

  // The active middle: stays at 1, now the former third.
  TERPCrmReiter b(nullptr);
  b.Hinzufuegen(QStringLiteral("a"), QStringLiteral("A"), true);
  b.Hinzufuegen(QStringLiteral("b"), QStringLiteral("B"), true);
  b.Hinzufuegen(QStringLiteral("c"), QStringLiteral("C"), true);
  b.Aktivieren(1);
  // "c" slides from 2 to 1, so the index keeps its number but now means another tab.
  b.Schliessen(1);
  EXPECT_EQ(b.AktiverIndex(), 1);
  EXPECT_EQ(b.AktiverTag(), QStringLiteral("c"));

  // Left of the active: the same tab stays active.
  TERPCrmReiter c(nullptr);
  c.Hinzufuegen(QStringLiteral("a"), QStringLiteral("A"), true);
  c.Hinzufuegen(QStringLiteral("b"), QStringLiteral("B"), true);
  c.Hinzufuegen(QStringLiteral("c"), QStringLiteral("C"), true);
  c.Aktivieren(2);
  // "c" moves from 2 to 1, so the active index has to drop by one to stay on it.
  c.Schliessen(0);
  EXPECT_EQ(c.AktiverTag(), QStringLiteral("c"));
  EXPECT_EQ(c.AktiverIndex(), 1);

  // The last tab: -1 and one change event.
  TERPCrmReiter d(nullptr);
  int wechsel = 0;
  d.Hinzufuegen(QStringLiteral("a"), QStringLiteral("A"), true);
  // Set only after the tab was added, so that the count holds nothing but the closing.
  d.OnWechsel = [&](QObject *) { ++wechsel; };
  d.Schliessen(0);
  EXPECT_EQ(d.AktiverIndex(), -1);
  EXPECT_EQ(d.Anzahl(), 0);
  EXPECT_EQ(wechsel, 1);
}

TEST_F(TReiterFixture, NichtSchliessbarUndVerweigertesSchliessen)
{
  Drei(false);
  Reiter.Schliessen(1);
  EXPECT_EQ(Reiter.Anzahl(), 3);
  Reiter.Hinzufuegen(QStringLiteral("vier"), QStringLiteral("Vier"), true);
  QWidget *gefragt = nullptr;
  Reiter.OnVorSchliessen = [&](QObject *, QWidget *ASeite, bool &AErlaubt) {
    gefragt = ASeite;
    AErlaubt = false;
  };
  // Adding the tabs has already counted changes, so the refusal is measured against this value.
  const int vorher = Wechsel;
  Reiter.Schliessen(3);
  EXPECT_EQ(gefragt, Reiter.Seite(3));
  EXPECT_EQ(Reiter.Anzahl(), 4);
  EXPECT_EQ(Wechsel, vorher);

  // Allowed: hidden at once, freed through the event loop.
  Reiter.OnVorSchliessen = nullptr;
  // A QPointer turns null when its object is destroyed, which tells a hidden page from a freed
  // one.
  QPointer<QWidget> seite = Reiter.Seite(3);
  QPointer<QWidget> kopf = Reiter.Reiter(3)->Kopf;
  Reiter.Schliessen(3);
  ASSERT_TRUE(seite);
  EXPECT_TRUE(seite->isHidden());
  EXPECT_TRUE(kopf->isHidden());
  // The plain call delivers queued work but leaves deferred deletions posted at this loop level
  // alone, so these are asked for by type. Further rounds catch a deletion that is only posted by
  // an earlier one.
  for (int i = 0; i < 3 && seite; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_FALSE(seite);
  EXPECT_FALSE(kopf);
}

TEST_F(TReiterFixture, KopfBreitenZwischenNeunzigUndZweihundertVierzigUndBoden48)
{
  EXPECT_EQ(TERPCrmReiter::KopfBreite(QStringLiteral("A"), false), 90);
  EXPECT_EQ(TERPCrmReiter::KopfBreite(QString(200, QLatin1Char('W')), true), 240);
  const qreal offen = TERPCrmReiter::KopfBreite(QStringLiteral("Aktivitäten und Notizen"), false);
  // The close mark adds 10 pixels, but the sum is still capped at 240.
  EXPECT_EQ(TERPCrmReiter::KopfBreite(QStringLiteral("Aktivitäten und Notizen"), true), std::min<qreal>(offen + 10, 240));

  // Wide enough: unscaled heads two pixels apart.
  Reiter.show();
  Drei();
  const qreal b0 = TERPCrmReiter::KopfBreite(QStringLiteral("Eins"), true);
  EXPECT_EQ(b0, 90);
  EXPECT_EQ(Reiter.Reiter(0)->Kopf->width(), 90);
  EXPECT_EQ(Reiter.Reiter(1)->Kopf->x(), 92);
  EXPECT_EQ(Reiter.Reiter(0)->Kopf->y(), 3);
  EXPECT_EQ(Reiter.Reiter(0)->Kopf->height(), 29);

  // Narrow: scaled down in proportion, never below 48.
  Reiter.resize(200, 300);
  EXPECT_EQ(Reiter.Koepfe()->width(), 198);
  // Each head needs 90 + 2 = 92 pixels, three need 276, and 198 are there: 90 * 198 / 276 is about
  // 64.6. The tolerance of 1 covers the rounding to whole pixels.
  EXPECT_NEAR(Reiter.Reiter(0)->Kopf->width(), 90 * 198.0 / (3 * 92), 1);
  // With 13 tabs proportion alone would leave less than 20 pixels a head, so here the lower limit
  // decides.
  for (int i = 0; i < 10; ++i)
    Reiter.Hinzufuegen(QString::number(i), QStringLiteral("Reiter %1").arg(i), true);
  for (int i = 0; i < Reiter.Anzahl(); ++i)
    EXPECT_GE(Reiter.Reiter(i)->Kopf->width(), 48) << i;
  Reiter.hide();
}

TEST_F(TReiterFixture, KlickAufKopfUndSchliessmarkeLaufenNachDemMaushandler)
{
  Drei();
  Reiter.show();
  QTest::mouseClick(Reiter.Reiter(0)->Kopf, Qt::LeftButton, {}, QPoint(20, 10));
  // Queued: nothing has changed when the mouse handling returns.
  EXPECT_EQ(Reiter.AktiverIndex(), 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(Reiter.AktiverIndex(), 0);
  // The mark belongs to "zwei"; once it is gone "drei" moves up to index 1, which the tag check
  // below relies on.
  QTest::mouseClick(Reiter.Reiter(1)->XBereich, Qt::LeftButton, {}, QPoint(12, 10));
  EXPECT_EQ(Reiter.Anzahl(), 3);
  QCoreApplication::processEvents();
  EXPECT_EQ(Reiter.Anzahl(), 2);
  EXPECT_EQ(Reiter.Tag(1), QStringLiteral("drei"));
  EXPECT_EQ(Reiter.Reiter(1)->XBereich->toolTip(), QStringLiteral("Reiter schließen"));
  Reiter.hide();
}
