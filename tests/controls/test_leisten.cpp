/*
 * Tests the grouping bar and the filter bar without showing a window: the helpers render a control
 * into an image and send it made-up mouse and drag events. Painting is the step that lays out and
 * measures most click regions, so a test generally paints first, then asks for a rectangle, then
 * clicks or hovers inside it. The grouping bar's fixture gathers the handlers' calls as short
 * texts in one list, which checks kind and order together. Drag and drop adds a second stage,
 * since a drop is delivered later from the event loop. The last test creates the controls through
 * the class registry.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QTest>

#include "controls/kivERP.Filterleiste.h"
#include "controls/kivERP.Grid.h"
#include "controls/kivERP.GruppenLeiste.h"
#include "platform/gui/ClassRegistry.h"

namespace {

using Art = TKivERPGruppenLeiste::TBereichArt;

// Paints at once, without a visible window or an event loop. The white fill gives defined pixels
// wherever the control paints nothing.
QImage Zeichnen(QWidget &AWidget)
{
  QImage bild(AWidget.size(), QImage::Format_ARGB32);
  bild.fill(Qt::white);
  AWidget.render(&bild);
  return bild;
}

// Counts pixels whose red, green and blue differences add up to at most AToleranz: 20 off in each
// channel gives 60 and counts, 21 gives 63 and does not. The area is widened to whole pixels and
// cut to the image, so pixel() stays in range.
int ZaehleNahe(const QImage &ABild, const QRectF &ABereich, QRgb AFarbe, int AToleranz = 60)
{
  int n = 0;
  const QRect r = ABereich.toAlignedRect().intersected(ABild.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = ABild.pixel(x, y);
      if (std::abs(qRed(p) - qRed(AFarbe)) + std::abs(qGreen(p) - qGreen(AFarbe)) + std::abs(qBlue(p) - qBlue(AFarbe)) <=
          AToleranz)
        ++n;
    }
  return n;
}

// sendEvent delivers directly, so the hover state has changed when this returns.
void Bewegen(QWidget &AWidget, const QPointF &APunkt)
{
  QMouseEvent e(QEvent::MouseMove, APunkt, AWidget.mapToGlobal(APunkt), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&AWidget, &e);
}

// Sends just the press and no release, so these tests rely on the controls acting on the press.
void Klicken(QWidget &AWidget, const QPointF &APunkt)
{
  QMouseEvent e(QEvent::MouseButtonPress, APunkt, AWidget.mapToGlobal(APunkt), Qt::LeftButton, Qt::LeftButton,
                Qt::NoModifier);
  QApplication::sendEvent(&AWidget, &e);
}

std::vector<Art> Arten(const TKivERPGruppenLeiste &ALeiste)
{
  std::vector<Art> r;
  for (const auto &b : ALeiste.Bereiche())
    r.push_back(b.Art);
  return r;
}

// ---------------------------------------------------------------------------------------------

class GruppenLeiste : public ::testing::Test {
protected:
  // The handlers share one list, so a test can compare a whole series of clicks at once. 700 by 30
  // is the basis for the coordinates used in the tests.
  void SetUp() override
  {
    Leiste.resize(700, 30);
    Leiste.OnEintragKlick = [this](QObject *, int AIndex, const QPointF &APunkt) {
      Ereignisse << QStringLiteral("chip%1").arg(AIndex);
      Punkt = APunkt;
    };
    Leiste.OnEntfernen = [this](QObject *, int AIndex, const QPointF &) {
      Ereignisse << QStringLiteral("weg%1").arg(AIndex);
    };
    Leiste.OnHinzufuegen = [this](QObject *, const QPointF &) { Ereignisse << QStringLiteral("hinzu"); };
    Leiste.OnAlleOeffnen = [this](QObject *, bool AOffen) {
      Ereignisse << (AOffen ? QStringLiteral("auf") : QStringLiteral("zu"));
    };
  }
  // Finds the first region of a kind as laid out by the last paint. Regions that belong to no
  // entry carry index -1, hence the default; without a match the rectangle is empty.
  QRectF Bereich(Art AArt, int AIndex = -1) const
  {
    for (const auto &b : Leiste.Bereiche())
      if (b.Art == AArt && b.Index == AIndex)
        return b.Rect;
    return {};
  }

  TKivERPGruppenLeiste Leiste;
  QStringList Ereignisse;
  QPointF Punkt;
};

}  // namespace

TEST_F(GruppenLeiste, WithoutEntriesTheHintIsOneClickTarget)
{
  Klicken(Leiste, QPointF(10, 15));  // before the first paint: no regions, no event
  EXPECT_TRUE(Ereignisse.isEmpty());
  EXPECT_TRUE(Leiste.HinzuRechteck().isEmpty());
  Zeichnen(Leiste);
  EXPECT_EQ(Arten(Leiste), std::vector<Art>{Art::baHinzu});
  const QRectF hinweis = Bereich(Art::baHinzu);
  EXPECT_EQ(hinweis.left(), 0);
  EXPECT_GE(hinweis.width(), 120);
  EXPECT_EQ(hinweis.height(), 30);
  // A point close to the lower left corner shows that the whole height takes the click, not just
  // the text.
  Klicken(Leiste, QPointF(3, 28));
  EXPECT_EQ(Ereignisse, QStringList{"hinzu"});
  // Hovering tints the hint in the accent colour.
  const QImage vorher = Zeichnen(Leiste);
  Bewegen(Leiste, QPointF(20, 15));
  // HoverIndex is a position in Bereiche(), not the number of an entry; here the hint is the sole
  // region.
  EXPECT_EQ(Leiste.HoverIndex(), 0);
  const QImage nachher = Zeichnen(Leiste);
  const QRgb akzent = ERPThemePalette().Akzent;
  EXPECT_GT(ZaehleNahe(nachher, hinweis, akzent), ZaehleNahe(vorher, hinweis, akzent) + 10);
}

TEST_F(GruppenLeiste, TwoEntriesLayOutChipsAddButtonAndLinks)
{
  Leiste.SetzeEintraege({QStringLiteral("Status"), QStringLiteral("Kunde")});
  const QImage bild = Zeichnen(Leiste);
  // A chip is listed before the remove button that lies inside it. Since a click on the button
  // must give "weg1" below, a hit search taking the first match from the front would wrongly give
  // "chip1".
  EXPECT_EQ(Arten(Leiste), (std::vector<Art>{Art::baZu, Art::baAuf, Art::baChip, Art::baEntfernen, Art::baChip,
                                             Art::baEntfernen, Art::baHinzu}));
  const QRectF zu = Bereich(Art::baZu), auf = Bereich(Art::baAuf);
  const QRectF chip0 = Bereich(Art::baChip, 0), chip1 = Bereich(Art::baChip, 1), plus = Bereich(Art::baHinzu);
  // The links are placed from the right edge: "zu" ends at 692 and "auf" ends 14 pixels before it
  // starts.
  EXPECT_EQ(zu.right(), 700 - 8);
  EXPECT_EQ(auf.right(), zu.left() - 14);
  EXPECT_GT(chip0.left(), 8 + 40);  // after the title
  EXPECT_EQ(chip0.height(), 22);
  EXPECT_EQ(chip1.left(), chip0.right() + 6 + 14);  // the "›" box between them
  EXPECT_EQ(plus.left(), chip1.right() + 6 + 2);
  EXPECT_EQ(plus.width(), 22);
  // The remove button is a 14 by 14 square: from 24 to 10 pixels before the chip's right edge, and
  // 22 - 2 * 4 = 14 high.
  EXPECT_EQ(Bereich(Art::baEntfernen, 1), QRectF(QPointF(chip1.right() - 24, chip1.top() + 4),
                                                 QPointF(chip1.right() - 10, chip1.bottom() - 4)));
  // Chips are filled with the chip colour.
  const QRgb chipFarbe = ERPFarbeMischen(ERPThemePalette().Sekundaer, ERPThemePalette().Akzent, 0.1f);
  EXPECT_EQ(bild.pixel(int(chip0.left()) + 4, int(chip0.center().y())), chipFarbe);
  // ChipRechteck answers in screen coordinates, unlike Bereiche(), and gives an empty rectangle
  // for an index past the last chip.
  EXPECT_EQ(Leiste.ChipRechteck(1).topLeft(), Leiste.mapToGlobal(chip1.topLeft()));
  EXPECT_TRUE(Leiste.ChipRechteck(2).isEmpty());

  Klicken(Leiste, Bereich(Art::baEntfernen, 1).center());
  Klicken(Leiste, QPointF(chip0.left() + 5, chip0.center().y()));
  // The handler receives a fixed point 2 pixels below the chip's lower left corner in screen
  // coordinates, not the spot that was clicked.
  EXPECT_EQ(Punkt, Leiste.mapToGlobal(QPointF(chip0.left(), chip0.bottom() + 2)));
  Klicken(Leiste, plus.center());
  Klicken(Leiste, auf.center());
  Klicken(Leiste, zu.center());
  // This click hits no region, so six clicks leave five events.
  Klicken(Leiste, QPointF(plus.right() + 20, 15));  // between the add button and the links
  EXPECT_EQ(Ereignisse, (QStringList{"weg1", "chip0", "hinzu", "auf", "zu"}));
}

TEST_F(GruppenLeiste, HoveringTheRemoveButtonTintsItsChip)
{
  Leiste.SetzeEintraege({QStringLiteral("Status")});
  const QImage vorher = Zeichnen(Leiste);
  const QRectF chip = Bereich(Art::baChip, 0), kreuz = Bereich(Art::baEntfernen, 0);
  // The probe lies 4 pixels inside the chip, away from the remove button, so a change there means
  // the chip itself is tinted.
  const QPoint probe(int(chip.left()) + 4, int(chip.center().y()));
  Bewegen(Leiste, kreuz.center());
  EXPECT_EQ(Leiste.Bereiche()[static_cast<size_t>(Leiste.HoverIndex())].Art, Art::baEntfernen);
  const QImage nachher = Zeichnen(Leiste);
  EXPECT_NE(nachher.pixel(probe), vorher.pixel(probe));
  // Painting builds the regions anew, and the hover index must still point at the remove button
  // afterwards.
  EXPECT_EQ(Leiste.Bereiche()[static_cast<size_t>(Leiste.HoverIndex())].Art, Art::baEntfernen);
  // Leaving clears the hover.
  QEvent verlassen(QEvent::Leave);
  QApplication::sendEvent(&Leiste, &verlassen);
  EXPECT_EQ(Leiste.HoverIndex(), -1);
}

TEST_F(GruppenLeiste, AFontSizeChangeMovesTheRegionsAtTheNextPaint)
{
  Leiste.SetzeEintraege({QStringLiteral("Status"), QStringLiteral("Kunde")});
  Zeichnen(Leiste);
  const QRectF vorher = Bereich(Art::baChip, 1);
  Leiste.SetSchriftgroesse(18);
  // Clicks before the next paint are still judged by the old layout, which matches what is on the
  // screen.
  EXPECT_EQ(Bereich(Art::baChip, 1), vorher);  // still the last paint's layout
  Zeichnen(Leiste);
  EXPECT_GT(Bereich(Art::baChip, 1).left(), vorher.left() + 10);
}

TEST_F(GruppenLeiste, DropsAreCheckedByTheOwnerAndDeliveredAfterTheDrop)
{
  std::vector<int> abgelegt;
  bool erlauben = false;
  int pruefungen = 0;
  // The owner decides through the AErlaubt reference. While erlauben is false the mime data is not
  // even read; later the column number must be readable as well.
  Leiste.OnAblegenPruefen = [&](QObject *, const QMimeData *AQuelle, bool &AErlaubt) {
    ++pruefungen;
    int spalte = -1;
    AErlaubt = erlauben && ERPGridSpalteAusMime(AQuelle, spalte);
  };
  Leiste.OnAblegen = [&](QObject *, const QMimeData *AQuelle) {
    int spalte = -1;
    ASSERT_TRUE(ERPGridSpalteAusMime(AQuelle, spalte));
    abgelegt.push_back(spalte);
  };
  QMimeData mime;
  mime.setData(QLatin1String(ERPGridSpaltenMime), "3");
  const QPointF punkt(100, 15);
  // Plays enter and move as a drag would and reports the action the bar chose, or IgnoreAction if
  // it refused the move. Link and copy are both offered, so LinkAction is the bar's own choice.
  auto ziehen = [&] {
    QDragEnterEvent enter(punkt.toPoint(), Qt::LinkAction | Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Leiste, &enter);
    QDragMoveEvent move(punkt.toPoint(), Qt::LinkAction | Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Leiste, &move);
    return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
  };
  auto fallen = [&] {
    QDropEvent drop(punkt, Qt::LinkAction | Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Leiste, &drop);
  };
  const QRgb akzent = ERPThemePalette().Akzent;
  // One pixel row, 696 wide, at y 2. A solid line would match nearly the full width, so 50 to 650
  // hits stand for dashes.
  const QRectF rahmen(2, 2, 700 - 4, 1);  // the dashed frame's top edge

  // Refused: no frame, nothing on release.
  EXPECT_EQ(ziehen(), Qt::IgnoreAction);
  EXPECT_FALSE(Leiste.Ziehen());
  EXPECT_EQ(ZaehleNahe(Zeichnen(Leiste), rahmen, akzent, 80), 0);
  // The drop is sent although the move was refused, so the bar has to turn it down by itself.
  fallen();
  QApplication::processEvents();
  EXPECT_TRUE(abgelegt.empty());
  EXPECT_GT(pruefungen, 0);

  // Accepted: the dashed frame while over the bar, one OnAblegen after the drop.
  erlauben = true;
  EXPECT_EQ(ziehen(), Qt::LinkAction);
  EXPECT_TRUE(Leiste.Ziehen());
  const int striche = ZaehleNahe(Zeichnen(Leiste), rahmen, akzent, 80);
  EXPECT_GT(striche, 50);
  EXPECT_LT(striche, 650);  // dashed, not solid
  // The drag state ends with the drop itself, but OnAblegen waits for the event loop. That is why
  // abgelegt is empty until processEvents runs.
  fallen();
  EXPECT_FALSE(Leiste.Ziehen());
  EXPECT_TRUE(abgelegt.empty());  // queued
  QApplication::processEvents();
  EXPECT_EQ(abgelegt, std::vector<int>{3});

  // Leaving clears the frame; without OnAblegen nothing is acceptable.
  ziehen();
  QDragLeaveEvent verlassen;
  QApplication::sendEvent(&Leiste, &verlassen);
  EXPECT_FALSE(Leiste.Ziehen());
  // erlauben is still true here, so the refusal comes from the missing handler alone.
  Leiste.OnAblegen = nullptr;
  EXPECT_EQ(ziehen(), Qt::IgnoreAction);
}

TEST_F(GruppenLeiste, AQueuedDropIsSkippedWhenTheBarIsGone)
{
  // Created on the heap because the bar has to be destroyed between the drop and the event loop.
  auto *leiste = new TKivERPGruppenLeiste;
  int aufrufe = 0;
  leiste->OnAblegenPruefen = [](QObject *, const QMimeData *, bool &AErlaubt) { AErlaubt = true; };
  leiste->OnAblegen = [&](QObject *, const QMimeData *) { ++aufrufe; };
  QMimeData mime;
  mime.setText(QStringLiteral("x"));
  QDropEvent drop(QPointF(5, 5), Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(leiste, &drop);
  // The delivery is already queued at this point. It must be discarded with the bar, or it would
  // run on a destroyed object.
  delete leiste;
  QApplication::processEvents();
  EXPECT_EQ(aufrufe, 0);
}

// ---------------------------------------------------------------------------------------------

TEST(Filterleiste, EntriesAreParsedAndReadBack)
{
  TKivERPFilterleiste leiste;
  leiste.SetEintraege(QStringLiteral("alle=Alle|offen=Offen"));
  // Nothing was active before, so the first entry becomes the active one.
  EXPECT_EQ(leiste.Aktiv(), QStringLiteral("alle"));
  EXPECT_EQ(leiste.Eintraege(), QStringLiteral("alle=Alle|offen=Offen"));
  // Entries are split at "|", trimmed, and dropped when empty. The first "=" separates key from
  // text, so "x = Text mit = Zeichen" gives key "x" and keeps the second "=" in the text; an entry
  // without "=" uses its key as text.
  leiste.SetEintraege(QStringLiteral(" erledigt || x = Text mit = Zeichen |"));
  EXPECT_EQ(leiste.Eintraege(), QStringLiteral("erledigt=erledigt|x=Text mit = Zeichen"));
  EXPECT_EQ(leiste.Aktiv(), QStringLiteral("alle"));  // kept although gone
  // The active entry is remembered by key, so one missing from the list has no index.
  EXPECT_EQ(leiste.AktivIndex(), -1);
  EXPECT_EQ(leiste.SchluesselVon(5), QString());
  EXPECT_EQ(leiste.TextVon(-1), QString());
  EXPECT_TRUE(leiste.EintragRechteck(9).isEmpty());
  // Row heights below 16 are raised to 16, so 10 becomes 16.
  leiste.SetZeilenhoehe(10);
  EXPECT_EQ(leiste.Zeilenhoehe(), 16);
  EXPECT_EQ(leiste.size(), QSize(320, 30));
}

TEST(Filterleiste, OnlyTheUsersChoiceOfAnotherEntryRaisesTheEvent)
{
  TKivERPFilterleiste leiste;
  leiste.SetEintraege(QStringLiteral("alle=Alle|offen=Offen"));
  QStringList gesehen;
  // The handler reads Aktiv() during the call, so the new key must be set before the event is
  // raised.
  leiste.OnWechsel = [&](QObject *) { gesehen << leiste.Aktiv(); };
  // Keys are compared without regard to case, and the spelling from the list is kept. Neither this
  // nor the next two assignments raise the event, because they come from the program.
  leiste.SetAktiv(QStringLiteral("ALLE"));
  EXPECT_EQ(leiste.Aktiv(), QStringLiteral("alle"));
  leiste.SetAktiv(QStringLiteral("offen"));
  EXPECT_TRUE(gesehen.isEmpty());
  leiste.SetAktiv(QStringLiteral("alle"));

  EXPECT_TRUE(leiste.EintragRechteck(0).isEmpty());  // not measured before the first paint
  Klicken(leiste, QPointF(5, 15));
  EXPECT_TRUE(gesehen.isEmpty());
  Zeichnen(leiste);
  const QRectF r0 = leiste.EintragRechteck(0), r1 = leiste.EintragRechteck(1);
  EXPECT_EQ(r0.left(), 0);
  EXPECT_GT(r0.width(), 24);
  // Neighbouring tabs are 4 pixels apart, and each tab's width depends on its text.
  EXPECT_EQ(r1.left(), r0.right() + 4);
  EXPECT_EQ(r1.height(), 30);
  Klicken(leiste, r0.center());  // the active entry
  EXPECT_TRUE(gesehen.isEmpty());
  Klicken(leiste, r1.center());
  EXPECT_EQ(gesehen, QStringList{"offen"});
  Klicken(leiste, QPointF(r1.right() + 30, 15));  // outside every entry
  EXPECT_EQ(gesehen.size(), 1);
  Bewegen(leiste, r0.center());
  EXPECT_EQ(leiste.HoverIndex(), 0);
}

TEST(Filterleiste, HorizontalTabsMarkTheActiveEntryWithAnAccentBar)
{
  TKivERPFilterleiste leiste;
  leiste.SetEintraege(QStringLiteral("alle=Alle|offen=Offen"));
  Zeichnen(leiste);
  const QImage bild = Zeichnen(leiste);
  const QRgb akzent = ERPThemePalette().Akzent, linie = ERPThemePalette().Linie;
  const QRectF r0 = leiste.EintragRechteck(0), r1 = leiste.EintragRechteck(1);
  // In the 30 pixel high control, row 28 carries the accent bar under the active tab, while row 29
  // is the dividing line running on across the control.
  EXPECT_EQ(bild.pixel(int(r0.center().x()), 28), akzent);
  EXPECT_NE(bild.pixel(int(r1.center().x()), 28), akzent);
  EXPECT_EQ(bild.pixel(int(r1.center().x()), 29), linie);
  EXPECT_EQ(bild.pixel(300, 29), linie);
}

TEST(Filterleiste, VerticalListAndFlags)
{
  TKivERPFilterleiste leiste;
  leiste.SetEintraege(QStringLiteral("a=Alle Belege|b=Offen"));
  leiste.SetAusrichtung(TKivERPFilterAusrichtung::faSenkrecht);
  leiste.resize(150, 200);
  // Rows in the vertical list do not depend on text width. Entry 1 starts at 6 + 32 = 38 and is 28
  // high, so the click at y 43 lands in it.
  EXPECT_EQ(leiste.EintragRechteck(1), QRectF(0, 6 + 32, 150, 28));  // no paint needed
  Klicken(leiste, QPointF(140, 6 + 32 + 5));
  EXPECT_EQ(leiste.Aktiv(), QStringLiteral("b"));

  leiste.SetAusrichtung(TKivERPFilterAusrichtung::faFaehnchen);
  leiste.resize(20, 300);
  // A flag's height depends on its text, so after switching to flags there are no rectangles until
  // the next paint.
  EXPECT_TRUE(leiste.EintragRechteck(0).isEmpty());
  const QImage bild = Zeichnen(leiste);
  const QRectF f0 = leiste.EintragRechteck(0), f1 = leiste.EintragRechteck(1);
  EXPECT_EQ(f0.width(), 20);
  EXPECT_EQ(f0.top(), 6);
  EXPECT_EQ(f1.top(), f0.bottom() + 4);
  EXPECT_GT(f0.height(), f1.height());  // the longer text gives the longer flag
  // The text runs along the flag: its ink is much taller than wide.
  int oben = 1000, unten = -1, links = 1000, rechts = -1;
  for (int y = int(f0.top()) + 2; y < int(f0.bottom()) - 2; ++y)
    for (int x = 2; x < 15; ++x)
      if (qGray(bild.pixel(x, y)) < 150) {
        oben = std::min(oben, y);
        unten = std::max(unten, y);
        links = std::min(links, x);
        rechts = std::max(rechts, x);
      }
  ASSERT_GE(unten, 0);
  EXPECT_GT(unten - oben, 3 * (rechts - links));
  // The separator along the right edge.
  EXPECT_EQ(bild.pixel(19, 299), ERPThemePalette().Linie);
}

TEST(GridUndLeisten, AreCreatedByClassName)
{
  // The classes have to be registered before they can be created by name.
  InitializeKivERPGrid();
  InitializeKivERPGruppenLeiste();
  InitializeKivERPFilterleiste();
  QWidget form;
  EXPECT_NE(dynamic_cast<TKivERPGrid *>(CreateControlByClassName(QStringLiteral("TKivERPGrid"), &form)), nullptr);
  EXPECT_NE(dynamic_cast<TKivERPGruppenLeiste *>(CreateControlByClassName(QStringLiteral("TKivERPGruppenLeiste"), &form)),
            nullptr);
  // The lower-case name shows that the lookup ignores case.
  EXPECT_NE(dynamic_cast<TKivERPFilterleiste *>(CreateControlByClassName(QStringLiteral("tkiverpfilterleiste"), &form)),
            nullptr);
  // The controls are children of form, which deletes them when it goes out of scope.
  EXPECT_EQ(form.children().size(), 3);
}
