// Toolbar bands and their panel: item placement, the arrangement text and its round trip, and a
// band dragged by its gripper with simulated mouse input.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "controls/kivERP.Toolbar.h"

namespace {

// Each test gets its own shown panel, 800 x 200, so band names start again at band1 and no
// arrangement carries over from another test.
class Baender : public ::testing::Test {
protected:
  void SetUp() override
  {
    P = std::make_unique<TKivERPToolbarPanel>();
    P->resize(800, 200);
    P->show();
  }
  std::unique_ptr<TKivERPToolbarPanel> P;
};

}  // namespace

TEST_F(Baender, NeueBaenderUndPlatzierungDerElemente)
{
  // Row -1 asks for a new row below the existing ones, which is why the second band lands in row
  // 1.
  TKivERPToolbar *b1 = P->NeuesBand(34, -1);
  EXPECT_EQ(b1->Bandname(), QStringLiteral("band1"));
  EXPECT_EQ(b1->Zeile(), 0);
  TKivERPToolbar *b2 = P->NeuesBand(40, -1);
  EXPECT_EQ(b2->Bandname(), QStringLiteral("band2"));
  EXPECT_EQ(b2->Zeile(), 1);
  EXPECT_EQ(P->Zeilenzahl(), 2);
  EXPECT_EQ(b1->width(), 40) << "a band with only its gripper";
  // Row 0 is 34 high, so the second band starts at y 34 and keeps its own height of 40.
  EXPECT_EQ(b2->geometry(), QRect(0, 34, 40, 40));
  EXPECT_EQ(b1->Greifer()->geometry(), QRect(2, 4, 10, 26));
  EXPECT_FALSE(b1->Greifer()->toolTip().isEmpty());

  int klicks = 0;
  b1->SetGreiferSichtbar(false);
  QToolButton *k = b1->Knopf(QStringLiteral("save"), QStringLiteral("Speichern"), [&](QObject *) { ++klicks; });
  EXPECT_EQ(k->geometry(), QRect(14, 2, 30, 30)) << "first item at 14 also without gripper";
  EXPECT_EQ(k->toolTip(), QStringLiteral("Speichern"));
  k->click();
  EXPECT_EQ(klicks, 1);
  b1->Trenner();
  auto *feld = new QLineEdit;
  feld->resize(100, 24);
  b1->Steuerelement(feld, 120);
  // The x sums the start at 14, the button's 30 plus a gap of 4, and the separator's 9, giving 57.
  // The y centres the field: (34 - 24) / 2 = 5. The width of 120 passed in replaces the 100 set
  // before.
  EXPECT_EQ(feld->geometry(), QRect(14 + 30 + 4 + 9, 5, 120, 24));
  // Each item counts with its gap of 4, and 6 follow at the end: 14 + 34 + 9 + 124 + 6 = 187.
  EXPECT_FLOAT_EQ(b1->BelegteBreite(), 14 + 34 + 9 + 124 + 6);
  P->Anordnen();
  EXPECT_EQ(b1->width(), 187);
  QToolButton *ohneHinweis = b2->Knopf(QStringLiteral("add"), QString(), nullptr);
  EXPECT_TRUE(ohneHinweis->toolTip().isEmpty());
}

TEST_F(Baender, ZeilenhoeheUndAutoHoehe)
{
  P->SetAutoHoehe(true);
  TKivERPToolbar *a = P->NeuesBand(34, 0);
  TKivERPToolbar *b = P->NeuesBand(50, 0);
  EXPECT_EQ(P->height(), 50) << "a row is as high as its highest band";
  EXPECT_EQ(b->x(), 46) << "in the order of SortX, 6 apart";
  P->NeuesBand(30, 1);
  EXPECT_EQ(P->height(), 80);
  P->SetZeilenhoehe(36);
  P->Anordnen();
  // The fixed row height replaces the bands' own heights: two rows of 36 instead of 50 + 30.
  EXPECT_EQ(P->height(), 72);
  b->SetZeile(0);
  a->SetZeile(5);  // rows between take no space
  P->Anordnen();
  // Only rows 0 and 1 lie above row 5 with bands in them, so y is 2 * 36.
  EXPECT_EQ(a->y(), 72);
}

TEST_F(Baender, AnordnungstextRundreiseUndUnbrauchbareEintraege)
{
  for (int i = 0; i < 3; ++i)
    P->NeuesBand(34, 0);
  // Each entry reads name:row:x. Bands 40 wide with 6 between them start at 0, 46 and 92.
  EXPECT_EQ(P->Anordnung(), QStringLiteral("band1:0:0|band2:0:46|band3:0:92"));
  const QString gemerkt = QStringLiteral("band1:1:0|band2:0:0|band3:0:46");
  P->SetAnordnung(gemerkt);
  EXPECT_EQ(P->Anordnung(), gemerkt);
  P->SetAnordnung(QStringLiteral("band1:0:999|band2:x:y|BAND3:1:5|band9:0:0|zu:kurz|   "));
  // The x only decides the order: 999 puts band1 behind band2, then packing moves it to 46.
  // Unreadable numbers leave band2 where it was, names match regardless of case, and unknown,
  // short or blank entries are skipped.
  EXPECT_EQ(P->Anordnung(), QStringLiteral("band1:0:46|band2:0:0|band3:1:0"));
  // A row number far out of range is kept within bounds: the layout does not walk empty rows.
  P->SetAnordnung(QStringLiteral("band1:2147483647:0|band2:-4:1e300"));
  EXPECT_EQ(P->Baender()[0]->Zeile(), KivERPToolbarMaxZeile);
  EXPECT_EQ(P->Baender()[1]->Zeile(), 0);
  int gemeldet = 0;
  P->OnAnordnungGeaendert = [&](QObject *) { ++gemeldet; };
  P->SetAnordnung(gemerkt);
  // Setting the arrangement from code does not fire the callback; a finished drag does.
  EXPECT_EQ(gemeldet, 0);
}

TEST_F(Baender, BandAnDenGreifernInNeueZeileZiehen)
{
  TKivERPToolbar *a = P->NeuesBand(34, 0);
  TKivERPToolbar *b = P->NeuesBand(34, 0);
  b->Knopf(QStringLiteral("add"), QString(), nullptr);
  int gemeldet = 0;
  P->OnAnordnungGeaendert = [&](QObject *) { ++gemeldet; };
  ASSERT_TRUE(QTest::qWaitForWindowExposed(P.get()));
  QWidget *griff = b->Greifer();
  const QPoint start(5, 10);
  QTest::mousePress(griff, Qt::LeftButton, Qt::NoModifier, start);
  // Below the only row: a new row; the band follows the pointer live.
  const QPoint ziel = griff->mapFrom(P.get(), QPoint(20, 34 + 10));
  QTest::mouseMove(griff, ziel);
  EXPECT_TRUE(b->Ziehen());
  EXPECT_EQ(b->Zeile(), 1);
  EXPECT_EQ(b->y(), 34);
  EXPECT_EQ(gemeldet, 0);
  // The target is mapped again because the gripper moved with its band, so the local point used
  // for the move now lies elsewhere on the panel.
  QTest::mouseRelease(griff, Qt::LeftButton, Qt::NoModifier, griff->mapFrom(P.get(), QPoint(20, 34 + 10)));
  EXPECT_FALSE(b->Ziehen());
  EXPECT_EQ(gemeldet, 1);
  EXPECT_EQ(P->Anordnung(), QStringLiteral("band1:0:0|band2:1:0"));
  // Dragging the only band of row 0 up and to the right of band2's row closes the gap.
  QWidget *griffA = a->Greifer();
  QTest::mousePress(griffA, Qt::LeftButton, Qt::NoModifier, QPoint(5, 10));
  // At y 40 the pointer is inside band2's row, which spans 34 to 67, and x 300 is to the right of
  // that band.
  QTest::mouseMove(griffA, griffA->mapFrom(P.get(), QPoint(300, 40)));
  QTest::mouseRelease(griffA, Qt::LeftButton, Qt::NoModifier, griffA->mapFrom(P.get(), QPoint(300, 40)));
  EXPECT_EQ(gemeldet, 2);
  EXPECT_EQ(a->Zeile(), 1);
  EXPECT_EQ(a->y(), 0) << "empty row 0 takes no space";
  // With its one button band2 is 14 + 34 + 6 = 54 wide, so x is 60.
  EXPECT_EQ(a->x(), b->width() + 6);
  // The right button does not drag.
  QTest::mousePress(griffA, Qt::RightButton, Qt::NoModifier, QPoint(5, 10));
  EXPECT_FALSE(a->Ziehen());
  QTest::mouseRelease(griffA, Qt::RightButton, Qt::NoModifier, QPoint(5, 10));
}
