/*
 * Checks a tabbed page control whose pages come from one caption string split at "|". Each test
 * starts with a fresh, visible 600 x 300 control that uses a fixed-width measurer, so tab widths
 * and positions can be stated as exact pixels. Setters and simulated clicks drive the control, and
 * the tests read back geometry, visibility, fonts and colours. A callback counts page changes,
 * which separates real switches from repeated or implied ones. Translator, rights checker and
 * theme palette are global state, so they are reset after each test.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <memory>

#include "FesterMesser.h"
#include "mask/kivERP.Tabs.h"

namespace {

class Tabs : public ::testing::Test {
protected:
  void SetUp() override
  {
    FTabs = std::make_unique<TKivERPTabs>();
    FTabs->SetTextMesser(std::make_shared<TFesterMesser>());
    FTabs->resize(600, 300);
    // Shown up front: Qt holds back resize events for hidden widgets, and a visibility check on a
    // control that was never shown would prove nothing.
    FTabs->show();
    FTabs->OnSeiteGewechselt = [this](QObject *ASender) {
      EXPECT_EQ(ASender, FTabs.get());
      ++FWechsel;
    };
  }
  // Runs even after a failed ASSERT, so a hook set in one test body cannot leak into the next
  // test.
  void TearDown() override
  {
    ERPUebersetzer = nullptr;
    ERPRechtPruefer = nullptr;
    ERPSetzeThemePalette(TKivERPThemePalette());
  }

  std::unique_ptr<TKivERPTabs> FTabs;
  int FWechsel = 0;
};

TEST_F(Tabs, CaptionsGiveTabsWithMeasuredWidthsLaidOutWithoutGaps)
{
  // 12 px captions measure 6 per character; a tab is its caption + 28, at least 56.
  FTabs->SetSeiten(QStringLiteral("Allgemein||Adresse"));
  // An empty part between two separators still counts as a page.
  ASSERT_EQ(FTabs->SeitenAnzahl(), 3);
  EXPECT_EQ(FTabs->SeitenText(1), QString());
  EXPECT_EQ(FTabs->SeitenText(3), QString());
  EXPECT_EQ(FTabs->Knopf(0)->TextBreite(), 9 * 6 + 28);
  EXPECT_EQ(FTabs->Knopf(1)->TextBreite(), 56);
  EXPECT_EQ(FTabs->Knopf(2)->TextBreite(), 7 * 6 + 28);
  EXPECT_EQ(FTabs->Knopf(0)->geometry(), QRect(0, 0, 82, 28));
  // Each tab starts where the previous one ends: 82, then 82 + 56 = 138.
  EXPECT_EQ(FTabs->Knopf(1)->geometry(), QRect(82, 0, 56, 28));
  EXPECT_EQ(FTabs->Knopf(2)->geometry(), QRect(138, 0, 70, 28));
  EXPECT_EQ(FTabs->Kopf()->height(), 28);
  EXPECT_EQ(FTabs->Linie()->geometry(), QRect(0, 28, 600, 1));
  // The page gets what header and line leave over: 300 - 28 - 1 = 271.
  EXPECT_EQ(FTabs->SeitenFlaeche(0)->geometry(), QRect(0, 0, 600, 271));

  // Right and bottom edges are exclusive: the tabs end at 138 + 70 = 208, and y = 28 already
  // belongs to the line.
  EXPECT_EQ(FTabs->ReiterAn(QPointF(0, 5)), 0);
  EXPECT_EQ(FTabs->ReiterAn(QPointF(100, 27)), 1);
  EXPECT_EQ(FTabs->ReiterAn(QPointF(300, 5)), -1);
  EXPECT_EQ(FTabs->ReiterAn(QPointF(10, 28)), -1);
}

TEST_F(Tabs, WithoutMeasurerEightPerCharacter)
{
  FTabs->SetTextMesser(nullptr);
  FTabs->SetSeiten(QStringLiteral("Allgemein|A|"));
  EXPECT_EQ(FTabs->Knopf(0)->TextBreite(), 8 * 9 + 28);
  // The estimate has its own floor of 60 instead of 56: "A" would give 8 + 28 = 36.
  EXPECT_EQ(FTabs->Knopf(1)->TextBreite(), 60);
  EXPECT_EQ(FTabs->Knopf(2)->TextBreite(), 60);
}

TEST_F(Tabs, EmptyTextGivesOneTranslatedPage)
{
  ERPUebersetzer = [](const QString &AText) { return AText == QStringLiteral("Seite 1") ? QStringLiteral("Page 1") : AText; };
  FTabs->SetSeiten(QString());
  ASSERT_EQ(FTabs->SeitenAnzahl(), 1);
  EXPECT_EQ(FTabs->Knopf(0)->Beschriftung()->text(), QStringLiteral("Page 1"));
  // The replacement caption is for display; the stored page text stays empty.
  EXPECT_EQ(FTabs->SeitenText(0), QString());
}

TEST_F(Tabs, ActivePageIsClampedAndRaisesOneEventPerRealChange)
{
  FTabs->SetSeiten(QStringLiteral("A|B|C"));
  FTabs->SetAktiveSeite(5);
  EXPECT_EQ(FTabs->AktiveSeite(), 2);
  EXPECT_EQ(FWechsel, 1);
  // Setting the page that is already active must not raise the event again.
  FTabs->SetAktiveSeite(2);
  EXPECT_EQ(FWechsel, 1);
  FTabs->SetAktiveSeite(-3);
  EXPECT_EQ(FTabs->AktiveSeite(), 0);
  EXPECT_EQ(FWechsel, 2);

  // isVisibleTo asks about visibility relative to the control, so the result does not depend on
  // the window itself.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(FTabs->SeitenFlaeche(i)->isVisibleTo(FTabs.get()), i == 0) << i;
  EXPECT_TRUE(FTabs->Knopf(0)->Strich()->isVisibleTo(FTabs.get()));
  EXPECT_FALSE(FTabs->Knopf(1)->Strich()->isVisibleTo(FTabs.get()));
  EXPECT_TRUE(FTabs->Knopf(0)->Beschriftung()->font().bold());
  EXPECT_FALSE(FTabs->Knopf(1)->Beschriftung()->font().bold());

  // Fewer pages: the active one moves to the last that exists, without an event.
  FTabs->SetAktiveSeite(2);
  EXPECT_EQ(FWechsel, 3);
  FTabs->SetSeiten(QStringLiteral("A|B"));
  EXPECT_EQ(FTabs->AktiveSeite(), 1);
  EXPECT_EQ(FWechsel, 3);
  EXPECT_TRUE(FTabs->SeitenFlaeche(1)->isVisibleTo(FTabs.get()));
  EXPECT_FALSE(FTabs->SeitenFlaeche(0)->isVisibleTo(FTabs.get()));
}

TEST_F(Tabs, ClickOnAnotherTabSwitchesOnceClickOnActiveTabDoesNothing)
{
  FTabs->SetSeiten(QStringLiteral("Eins|Zwei"));
  // Page 0 is active after SetSeiten, so this click hits the active tab.
  QTest::mouseClick(FTabs->Knopf(0), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(FWechsel, 0);
  QTest::mouseClick(FTabs->Knopf(1), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(FWechsel, 1);
  EXPECT_EQ(FTabs->AktiveSeite(), 1);
  EXPECT_EQ(FTabs->Knopf(1)->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(Tabs, HeaderHeightAndFontSizeHaveLowerLimits)
{
  // Header, tabs and line must all follow the limited value 18, not the requested 10.
  FTabs->SetKopfHoehe(10);
  EXPECT_EQ(FTabs->KopfHoehe(), 18);
  EXPECT_EQ(FTabs->Kopf()->height(), 18);
  EXPECT_EQ(FTabs->Knopf(0)->height(), 18);
  EXPECT_EQ(FTabs->Linie()->y(), 18);
  FTabs->SetSchriftgroesse(4);
  EXPECT_EQ(FTabs->Schriftgroesse(), 6);
  EXPECT_EQ(FTabs->Knopf(0)->Beschriftung()->font().pixelSize(), 6);
  // Smaller captions measure narrower: "Seite 1" at 6 px is 7 x 3 + 28.
  EXPECT_EQ(FTabs->Knopf(0)->TextBreite(), 56);
  // At 6 px the result 49 was raised to the floor of 56. At 24 px the width is 112, clear of the
  // floor, and the next tab must move along with it.
  FTabs->SetSchriftgroesse(24);
  EXPECT_EQ(FTabs->Knopf(0)->TextBreite(), 7 * 12 + 28);
  EXPECT_EQ(FTabs->Knopf(1)->x(), 7 * 12 + 28);
}

TEST_F(Tabs, ChangingPagesFreesWhatWasPlacedOnThem)
{
  FTabs->SetSeiten(QStringLiteral("A|B"));
  // The page owns the label as its Qt parent; the QPointer turns null once the label is deleted.
  QPointer<QLabel> inhalt = new QLabel(QStringLiteral("Feld"), FTabs->SeitenFlaeche(1));
  QPointer<QWidget> flaeche = FTabs->SeitenFlaeche(0);
  FTabs->SetSeiten(QStringLiteral("A|B"));  // unchanged text: nothing rebuilt
  EXPECT_FALSE(inhalt.isNull());
  FTabs->SetSeiten(QStringLiteral("A|B|C"));
  // No events are processed in between, so the old pages must be deleted inside SetSeiten itself.
  EXPECT_TRUE(inhalt.isNull());
  EXPECT_TRUE(flaeche.isNull());
  EXPECT_EQ(FTabs->SeitenAnzahl(), 3);
}

TEST_F(Tabs, ThemeRecoloursWithoutRebuilding)
{
  FTabs->SetSeiten(QStringLiteral("A|B"));
  TKivERPTabKnopf *knopf = FTabs->Knopf(0);
  TKivERPThemePalette palette;
  palette.Akzent = 0xFFAA0000;
  palette.Text = 0xFF00AA00;
  palette.Rahmen = 0xFF0000AA;
  FTabs->ERPThemeAnwenden(palette);
  EXPECT_EQ(FTabs->Knopf(0), knopf);
  EXPECT_EQ(FTabs->Linie()->Fuellung(), 0xFF0000AAu);
  // The active tab takes the accent for both stroke and caption, while the inactive caption keeps
  // the normal text colour.
  EXPECT_EQ(knopf->Strich()->Fuellung(), 0xFFAA0000u);
  EXPECT_EQ(knopf->Beschriftung()->palette().color(QPalette::WindowText).rgba(), 0xFFAA0000u);
  EXPECT_EQ(FTabs->Knopf(1)->Beschriftung()->palette().color(QPalette::WindowText).rgba(), 0xFF00AA00u);
}

TEST_F(Tabs, RightHidesByDefault)
{
  FTabs->SetERPRecht(QStringLiteral("kunden:bearbeiten"));
  ERPRechtPruefer = [](const QString &) { return false; };
  FTabs->ERPAnwenden();
  EXPECT_FALSE(FTabs->isVisible());
  // A new mode is followed by another ERPAnwenden, which must also undo the earlier hiding.
  FTabs->SetERPRechteModus(TKivERPRechteModus::rmDeaktivieren);
  FTabs->ERPAnwenden();
  EXPECT_TRUE(FTabs->isVisible());
  EXPECT_FALSE(FTabs->isEnabled());
}

} // namespace
