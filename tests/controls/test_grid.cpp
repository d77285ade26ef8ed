#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPointer>
#include <QStyle>
#include <QScrollBar>
#include <QTest>

#include <memory>

#include "controls/kivERP.Grid.h"
#include "platform/rtl/SysUtils.h"

namespace {

using enum TKivERPGruppenZeilenArt;

constexpr int kBreite = 100;  // every column
constexpr int kHoehe = 22;    // every row

bool Nahe(QRgb A, QRgb B, int AToleranz = 40)
{
  return std::abs(qRed(A) - qRed(B)) + std::abs(qGreen(A) - qGreen(B)) + std::abs(qBlue(A) - qBlue(B)) <= AToleranz;
}

int ZaehleNahe(const QImage &ABild, const QRect &ABereich, QRgb AFarbe, int AToleranz = 60)
{
  int n = 0;
  for (int y = ABereich.top(); y <= ABereich.bottom(); ++y)
    for (int x = ABereich.left(); x <= ABereich.right(); ++x)
      if (Nahe(ABild.pixel(x, y), AFarbe, AToleranz))
        ++n;
  return n;
}

// Pixels that are clearly ink on a light background.
int ZaehleDunkel(const QImage &ABild, const QRect &ABereich)
{
  int n = 0;
  for (int y = ABereich.top(); y <= ABereich.bottom(); ++y)
    for (int x = ABereich.left(); x <= ABereich.right(); ++x)
      if (qGray(ABild.pixel(x, y)) < 140)
        ++n;
  return n;
}

// A grid of four columns and ten rows with a grouping tree the way the list frame drives it:
// the toggle handler flips the node, rebuilds the visible rows and updates the row count.
class Grid : public ::testing::Test {
protected:
  void SetUp() override
  {
    SetFormatSettings(GermanFormatSettings());
    FGrid = std::make_unique<TKivERPGrid>();
    for (const char *h : {"A", "B", "C", "D"})
      FGrid->StilSpalteHinzufuegen(QLatin1String(h));
    for (int c = 0; c < 4; ++c)
      FGrid->setColumnWidth(c, kBreite);
    FGrid->resize(4 * kBreite + 40, 12 * kHoehe + 40);
    FGrid->SetZeilenAnzahl(10);
    FGrid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FGrid.get()));
    FGrid->OnERPGruppeUmschalten = [this](QObject *, TKivERPGruppenKnoten *AKnoten) {
      Umgeschaltet.push_back(AKnoten);
      AKnoten->Offen = !AKnoten->Offen;
      FBaum.Aufbauen();
      FGrid->SetZeilenAnzahl(FBaum.Anzahl());
    };
    FGrid->OnERPPlatzhalter = [this](QObject *, TKivERPGruppenKnoten *AKnoten) { Platzhalter.push_back(AKnoten); };
  }
  void TearDown() override { SetFormatSettings(GermanFormatSettings()); }

  // Two groups "x" (rows 0, 1, open) and "y" (row 2, closed), built locally.
  void Gruppieren()
  {
    FWerte = {"x", "x", "y"};
    FBaum.Leeren(1);
    FBaum.LokalAufbauen({0, 1, 2}, [this](int32_t i, int32_t) { return FWerte[static_cast<size_t>(i)]; },
                        [](int32_t, const QString &A, const QString &B) { return QString::compare(A, B); });
    for (TKivERPGruppenKnoten *k : FBaum.AlleKnoten()) {
      k->Text = k->Wert;
      k->Titel = QStringLiteral("Status");
    }
    FBaum.Wurzel()->Kinder()[0]->Offen = true;
    FBaum.Aufbauen();  // Gx D0 D1 Gy
    FGrid->SetERPGruppen(&FBaum);
    FGrid->SetZeilenAnzahl(FBaum.Anzahl());
  }

  QImage Bild()
  {
    QApplication::processEvents();
    QImage bild(FGrid->viewport()->size(), QImage::Format_ARGB32);
    bild.fill(Qt::white);
    FGrid->viewport()->render(&bild);
    return bild;
  }
  // A pixel near the top-left corner of a cell, away from any text.
  static QRgb Ecke(const QImage &ABild, int ASpalte, int AZeile)
  {
    return ABild.pixel(ASpalte * kBreite + kBreite - 3, AZeile * kHoehe + 2);
  }

  void Taste(Qt::Key ATaste, int ACount = 1)
  {
    for (int i = 0; i < ACount; ++i)
      QTest::keyClick(FGrid.get(), ATaste);
  }

  std::unique_ptr<TKivERPGrid> FGrid;
  TKivERPGruppenBaum FBaum;
  std::vector<QString> FWerte;
  std::vector<TKivERPGruppenKnoten *> Umgeschaltet, Platzhalter;
};

}  // namespace

TEST_F(Grid, DataRowBackgroundsFollowSortColumnAlternationAndMarks)
{
  FGrid->SetERPSortSpalte(1);
  FGrid->OnERPZeileMarkiert = [](QObject *, int ARow) { return ARow == 2 || ARow == 5; };
  const QImage bild = Bild();
  const QRgb inhalt = ERPThemePalette().Inhalt;
  EXPECT_EQ(Ecke(bild, 0, 0), inhalt);
  EXPECT_EQ(Ecke(bild, 0, 1), FGrid->ERPWechselfarbeWert());
  EXPECT_EQ(Ecke(bild, 1, 0), FGrid->ERPSortfarbeWert());
  EXPECT_EQ(Ecke(bild, 1, 1), FGrid->ERPSortWechselWert());  // not the alternating colour
  EXPECT_NE(FGrid->ERPSortWechselWert(), FGrid->ERPWechselfarbeWert());
  EXPECT_EQ(Ecke(bild, 1, 2), FGrid->ERPMarkierFarbe());      // marked over the sort tint
  EXPECT_EQ(Ecke(bild, 3, 5), FGrid->ERPMarkierFarbe());      // marked over alternation

  FGrid->SetERPSortSpalte(-1);
  FGrid->SetERPWechselfarbe(false);
  const QImage ohne = Bild();
  EXPECT_EQ(Ecke(ohne, 1, 0), inhalt);
  EXPECT_EQ(Ecke(ohne, 1, 1), inhalt);
  EXPECT_FALSE(FGrid->ERPIstGruppenZeile(0));  // no tree: every row is a data row
}

TEST_F(Grid, GroupRowIsGroupColouredAcrossTheWholeRowEvenWhenMarked)
{
  Gruppieren();
  FGrid->SetERPSortSpalte(2);
  FGrid->OnERPZeileMarkiert = [](QObject *, int) { return true; };
  const QImage bild = Bild();
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(bild.pixel(c * kBreite + kBreite - 3, 2), FGrid->ERPGruppenFarbe());
    EXPECT_EQ(bild.pixel(c * kBreite + kBreite - 3, 3 * kHoehe + kHoehe - 3), FGrid->ERPGruppenFarbe());
    EXPECT_EQ(Ecke(bild, c, 1), FGrid->ERPMarkierFarbe());  // a data row inside the group
  }
}

TEST_F(Grid, OpenGroupPointsDownClosedGroupPointsRight)
{
  Gruppieren();
  const QImage bild = Bild();
  const QRgb akzent = FGrid->ERPKopfAkzent();
  const int mitte = kHoehe / 2;
  // Open group in row 0: the down triangle spans (4, mid-3) to (14, mid-3) to (9, mid+4).
  EXPECT_EQ(bild.pixel(9, mitte), akzent);
  EXPECT_EQ(bild.pixel(12, mitte - 3), akzent);
  EXPECT_NE(bild.pixel(7, mitte + 4), akzent);
  // Closed group in row 3: the right triangle spans (6, mid-5), (13, mid), (6, mid+5).
  const int y = 3 * kHoehe;
  EXPECT_EQ(bild.pixel(8, y + mitte), akzent);
  EXPECT_NE(bild.pixel(12, y + mitte - 3), akzent);
  EXPECT_GT(ZaehleNahe(bild, QRect(6, y + mitte - 5, 8, 11), akzent, 0), 15);
  // The caption in bold text colour right of the arrow, the count in muted colour after it.
  EXPECT_GT(ZaehleDunkel(bild, QRect(20, y + 4, 60, kHoehe - 8)), 20);
}

TEST_F(Grid, GroupTextStopsBeforeTheFirstSumColumnAndRunsAcrossCellsWithout)
{
  Gruppieren();
  TKivERPGruppenKnoten *y = FBaum.Wurzel()->Kinder()[1].get();
  y->Titel.clear();
  y->Text = QString(60, QLatin1Char('W'));  // far wider than one column
  TKivERPGruppenKnoten *x = FBaum.Wurzel()->Kinder()[0].get();
  x->Titel.clear();
  x->Text = y->Text;
  x->Summen = {QString(), QString(), QStringLiteral("99")};  // a sum in column 2
  const QImage bild = Bild();
  // Row 3 (no sums): the text continues through columns 1 to 3.
  for (int c = 1; c < 4; ++c)
    EXPECT_GT(ZaehleDunkel(bild, QRect(c * kBreite + 2, 3 * kHoehe + 4, kBreite - 4, kHoehe - 8)), 20) << c;
  // Row 0: clipped 4 units before column 2, nothing of it in columns 2 and 3.
  EXPECT_GT(ZaehleDunkel(bild, QRect(kBreite + 2, 4, kBreite - 10, kHoehe - 8)), 20);
  EXPECT_EQ(ZaehleDunkel(bild, QRect(2 * kBreite - 4, 0, 2 * kBreite + 4, kHoehe)), 0);
}

TEST_F(Grid, PlaceholderRowsAndTheirTexts)
{
  TKivERPGruppenKnoten k(nullptr);
  k.Geladen = true;
  k.Anzahl = 120;
  k.Zeilen().assign(50, 0);
  EXPECT_EQ(FGrid->ERPPlatzhalterText(&k), QStringLiteral("70 weitere Datensätze laden ..."));
  k.Anzahl = -1;
  EXPECT_EQ(FGrid->ERPPlatzhalterText(&k), QStringLiteral("0 weitere Datensätze laden ..."));
  FGrid->SetERPTextWeitere(QStringLiteral("Mehr laden"));
  EXPECT_EQ(FGrid->ERPPlatzhalterText(&k), QStringLiteral("Mehr laden"));
  FGrid->SetERPTextWeitere(QStringLiteral("%d mehr (%s)"));  // a translation gone wrong
  EXPECT_EQ(FGrid->ERPPlatzhalterText(&k), QStringLiteral("%d mehr (%s)"));
  k.Laedt = true;
  EXPECT_EQ(FGrid->ERPPlatzhalterText(&k), QStringLiteral("Wird geladen ..."));
  k.Fehler = QStringLiteral("Zeitüberschreitung");
  EXPECT_EQ(FGrid->ERPPlatzhalterText(&k), QStringLiteral("Zeitüberschreitung  (erneut versuchen)"));

  // A failed load below an open group is drawn in crimson.
  FBaum.Leeren(1);
  TKivERPGruppenKnoten *g = FBaum.Wurzel()->NeuesKind();
  g->Offen = true;
  g->Geladen = true;
  g->Fehler = QStringLiteral("Verbindung verloren");
  FBaum.Aufbauen();  // G P
  FGrid->SetERPGruppen(&FBaum);
  FGrid->SetZeilenAnzahl(FBaum.Anzahl());
  EXPECT_TRUE(FGrid->ERPIstGruppenZeile(1));
  const QImage bild = Bild();
  EXPECT_GT(ZaehleNahe(bild, QRect(0, kHoehe, 4 * kBreite, kHoehe), 0xFFDC143C), 20);
  EXPECT_EQ(ZaehleNahe(bild, QRect(0, 0, 4 * kBreite, kHoehe), 0xFFDC143C), 0);
}

TEST_F(Grid, GroupCaptionAndCountWithGermanGrouping)
{
  TKivERPGruppenKnoten k(nullptr);
  k.Titel = QStringLiteral("Status");
  k.Text = QStringLiteral("offen");
  k.Anzahl = 1234;
  EXPECT_EQ(FGrid->ERPGruppenText(&k), QStringLiteral("Status: offen"));
  EXPECT_EQ(FGrid->ERPAnzahlText(&k), QStringLiteral("(1.234)"));
  k.Titel.clear();
  k.Anzahl = -1;
  EXPECT_EQ(FGrid->ERPGruppenText(&k), QStringLiteral("offen"));
  EXPECT_EQ(FGrid->ERPAnzahlText(&k), QString());
}

TEST_F(Grid, RowsBeyondTheVisibleRowsAreDataRows)
{
  Gruppieren();
  FGrid->SetZeilenAnzahl(6);  // the tree has 4
  EXPECT_FALSE(FGrid->ERPIstGruppenZeile(4));
  EXPECT_FALSE(FGrid->ERPGruppeAusloesen(5));
  EXPECT_FALSE(FGrid->ERPGruppeAusloesen(1));
  const QImage bild = Bild();
  EXPECT_EQ(Ecke(bild, 0, 5), FGrid->ERPWechselfarbeWert());
  EXPECT_EQ(Ecke(bild, 0, 4), ERPThemePalette().Inhalt);
}

TEST_F(Grid, DotImagesPerColourInTheGlyphColumn)
{
  FGrid->Spalte(3)->Art = TKivERPSpaltenArt::saPunkt;
  const int gruen = FGrid->ERPPunktBildIndex(0xFF00AA00);
  const int rot = FGrid->ERPPunktBildIndex(0xFFCC0000);
  EXPECT_EQ(FGrid->ERPPunktBildIndex(0xFF00AA00), gruen);
  EXPECT_NE(gruen, rot);
  for (qreal s : {1.0, 1.5, 2.0})
    EXPECT_EQ(FGrid->ERPPunktBild(rot, s).width(), static_cast<int>(16 * s));
  EXPECT_TRUE(FGrid->ERPPunktBild(7, 1).isNull());
  FGrid->SetZelle(3, 0, QString::number(gruen));
  FGrid->SetZelle(3, 2, QString::number(rot));
  FGrid->SetZelle(3, 4, QStringLiteral("kein Bild"));
  const QImage bild = Bild();
  const int mitteX = 3 * kBreite + kBreite / 2;
  EXPECT_EQ(bild.pixel(mitteX, kHoehe / 2), 0xFF00AA00u);
  EXPECT_EQ(bild.pixel(mitteX, 2 * kHoehe + kHoehe / 2), 0xFFCC0000u);
  EXPECT_EQ(bild.pixel(mitteX, 4 * kHoehe + kHoehe / 2), ERPThemePalette().Inhalt);
}

TEST_F(Grid, StyledColumnsAndRowColoursColourTheText)
{
  TKivERPSpaltenStil stil = SpaltenStilLesen(QStringLiteral(",,,,B,#0000FF"));
  static_cast<TKivERPStilSpalte *>(FGrid->Spalte(0))->SetStil(stil);
  FGrid->SetERPWechselfarbe(false);
  for (int r = 0; r < 3; ++r) {
    FGrid->SetZelle(0, r, QStringLiteral("MMMMMM"));
    FGrid->SetZelle(1, r, QStringLiteral("MMMMMM"));
  }
  FGrid->OnERPZeilenFarbe = [](QObject *, int ARow, QRgb &AFarbe) {
    if (ARow != 1)
      return false;
    AFarbe = 0xFFFF0000;
    return true;
  };
  const QImage bild = Bild();
  const QRect zelle00(0, 0, kBreite, kHoehe), zelle10(kBreite, 0, kBreite, kHoehe);
  EXPECT_GT(ZaehleNahe(bild, zelle00, 0xFF0000FF, 30), 10);  // the style's colour
  EXPECT_EQ(ZaehleNahe(bild, zelle10, 0xFF0000FF, 60), 0);  // a plain column: the text colour
  EXPECT_GT(ZaehleDunkel(bild, zelle10), 10);
  // The row colour wins over the style's colour.
  EXPECT_GT(ZaehleNahe(bild, QRect(0, kHoehe, kBreite, kHoehe), 0xFFFF0000, 30), 10);
  EXPECT_EQ(ZaehleNahe(bild, QRect(0, kHoehe, kBreite, kHoehe), 0xFF0000FF, 60), 0);
}

TEST_F(Grid, HeaderOfTheSortColumnIsTintedWithItsArrow)
{
  QHeaderView *kopf = FGrid->horizontalHeader();
  auto kopfBild = [&] {
    QApplication::processEvents();
    QImage bild(kopf->viewport()->size(), QImage::Format_ARGB32);
    bild.fill(Qt::white);
    kopf->viewport()->render(&bild);
    return bild;
  };
  const QImage ohne = kopfBild();
  FGrid->SetERPSortSpalte(1);
  const QImage auf = kopfBild();
  const QRgb akzent = FGrid->ERPKopfAkzent();
  const int h = kopf->height();
  const QRect pfeilBereich(2 * kBreite - 22, 0, 18, h);
  // The arrow only in the sorted column, the untinted header elsewhere.
  EXPECT_EQ(ZaehleNahe(ohne, pfeilBereich, akzent), 0);
  EXPECT_GT(ZaehleNahe(auf, pfeilBereich, akzent), 10);
  EXPECT_EQ(auf.pixel(kBreite - 30, h / 2), ohne.pixel(kBreite - 30, h / 2));
  // The tint: column 1's background moves towards the accent.
  const QRgb vorher = ohne.pixel(kBreite + 40, 3), nachher = auf.pixel(kBreite + 40, 3);
  EXPECT_NE(vorher, nachher);
  EXPECT_GT(qBlue(nachher) - qRed(nachher), qBlue(vorher) - qRed(vorher));

  // Descending: the arrow points down (more ink in its lower half than the upward one).
  auto unten = [&](const QImage &B) { return ZaehleNahe(B, QRect(pfeilBereich.left(), h / 2, 18, h / 2), akzent); };
  auto oben = [&](const QImage &B) { return ZaehleNahe(B, QRect(pfeilBereich.left(), 0, 18, h / 2), akzent); };
  FGrid->SetERPSortAbsteigend(true);
  const QImage ab = kopfBild();
  EXPECT_GT(oben(ab) - unten(ab), oben(auf) - unten(auf));
}

TEST_F(Grid, LeftReturnsToTheGroupRowThenClosesIt)
{
  Gruppieren();
  FGrid->setFocus();
  FGrid->setCurrentIndex(FGrid->model()->index(2, 1));  // second data row of x
  Taste(Qt::Key_Left);
  EXPECT_EQ(FGrid->ERPAktuelleZeile(), 0);
  EXPECT_TRUE(Umgeschaltet.empty());
  Taste(Qt::Key_Left);  // open group: closes through the event
  ASSERT_EQ(Umgeschaltet.size(), 1u);
  EXPECT_EQ(Umgeschaltet[0]->Wert, QStringLiteral("x"));
  EXPECT_EQ(FGrid->ZeilenAnzahl(), 2);
  Taste(Qt::Key_Left);  // closed top-level group: nothing special
  EXPECT_EQ(Umgeschaltet.size(), 1u);
  EXPECT_EQ(FGrid->ERPAktuelleZeile(), 0);
  Taste(Qt::Key_Minus);  // "-" on a closed group does nothing
  EXPECT_EQ(Umgeschaltet.size(), 1u);
  Taste(Qt::Key_Right);
  Taste(Qt::Key_Plus);  // now open: "+" does nothing
  EXPECT_EQ(Umgeschaltet.size(), 2u);
  Taste(Qt::Key_Minus);
  Taste(Qt::Key_Return);
  Taste(Qt::Key_Space);
  EXPECT_EQ(Umgeschaltet.size(), 5u);
  // Ctrl keeps the plain grid behaviour.
  QTest::keyClick(FGrid.get(), Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(Umgeschaltet.size(), 5u);
}

TEST_F(Grid, ReturnOnAPlaceholderAsksForItsRows)
{
  FBaum.Leeren(1);
  TKivERPGruppenKnoten *g = FBaum.Wurzel()->NeuesKind();
  g->Offen = true;
  g->Geladen = true;
  g->Zeilen() = {0};
  FBaum.Aufbauen();  // G D0 P
  FGrid->SetERPGruppen(&FBaum);
  FGrid->SetZeilenAnzahl(FBaum.Anzahl());
  FGrid->setFocus();
  FGrid->setCurrentIndex(FGrid->model()->index(2, 0));
  Taste(Qt::Key_Right);
  EXPECT_TRUE(Platzhalter.empty());
  Taste(Qt::Key_Return);
  Taste(Qt::Key_Space);
  ASSERT_EQ(Platzhalter.size(), 2u);
  EXPECT_EQ(Platzhalter[0], g);
  Taste(Qt::Key_Left);  // to the group row of its node
  EXPECT_EQ(FGrid->ERPAktuelleZeile(), 0);
}

TEST_F(Grid, ClicksToggleAfterTheMouseEventInTheFirstColumnOnly)
{
  Gruppieren();
  QWidget *vp = FGrid->viewport();
  QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(kBreite + 20, kHoehe * 3 + 5));  // second column
  QApplication::processEvents();
  EXPECT_TRUE(Umgeschaltet.empty());
  QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(20, kHoehe * 3 + 5));
  EXPECT_TRUE(Umgeschaltet.empty());  // queued, not yet
  QApplication::processEvents();
  ASSERT_EQ(Umgeschaltet.size(), 1u);
  EXPECT_EQ(Umgeschaltet[0]->Wert, QStringLiteral("y"));
  QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(20, kHoehe * 1 + 5));  // a data row
  QApplication::processEvents();
  EXPECT_EQ(Umgeschaltet.size(), 1u);

  // A toggle still queued when the grid goes away does nothing.
  QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(20, 5));
  FGrid.reset();
  QApplication::processEvents();
  EXPECT_EQ(Umgeschaltet.size(), 1u);
}

TEST_F(Grid, DraggingAHeaderBorderResizesItsColumn)
{
  QWidget *vp = FGrid->horizontalHeader()->viewport();
  const int y = FGrid->horizontalHeader()->height() / 2;
  auto senden = [&](QEvent::Type ATyp, int AX, Qt::MouseButtons AKnoepfe) {
    QMouseEvent e(ATyp, QPointF(AX, y), vp->mapToGlobal(QPointF(AX, y)), Qt::LeftButton, AKnoepfe, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
  };
  // Grabbed 3 units right of the border (inside the next column), pulled 40 to the right.
  senden(QEvent::MouseButtonPress, kBreite + 3, Qt::LeftButton);
  senden(QEvent::MouseMove, kBreite + 23, Qt::LeftButton);
  senden(QEvent::MouseMove, kBreite + 43, Qt::LeftButton);
  senden(QEvent::MouseButtonRelease, kBreite + 43, Qt::NoButton);
  EXPECT_EQ(FGrid->columnWidth(0), kBreite + 40);
  EXPECT_EQ(FGrid->columnWidth(1), kBreite);
  // The middle of a header is no grab zone: the width stays.
  senden(QEvent::MouseButtonPress, 2 * kBreite + 90, Qt::LeftButton);
  senden(QEvent::MouseMove, 2 * kBreite + 95, Qt::LeftButton);
  senden(QEvent::MouseButtonRelease, 2 * kBreite + 95, Qt::NoButton);
  EXPECT_EQ(FGrid->columnWidth(1), kBreite);
}

// Under an application style sheet the header's style is the sheet's wrapper around the grid's
// own header style. Resizing the grid must keep that wrapper: replacing it on every resize freed
// the one being set while a nested resize (the sheet's polish moves the viewport) set it again.
TEST_F(Grid, HeaderKeepsItsWideGripsAndItsStyleUnderAnApplicationStyleSheet)
{
  struct TSheetZurueck {
    QString Alt = qApp->styleSheet();
    ~TSheetZurueck() { qApp->setStyleSheet(Alt); }
  } zurueck;
  // A sheet that changes the header's size, so polishing it resizes the viewport.
  qApp->setStyleSheet(QStringLiteral("QHeaderView { font-size: 17px; } QHeaderView::section { padding: 6px; }"));

  TKivERPGrid spaeter;  // built while the sheet is active
  spaeter.StilSpalteHinzufuegen(QStringLiteral("A"));
  spaeter.resize(300, 200);
  spaeter.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&spaeter));

  for (TKivERPGrid *grid : {FGrid.get(), &spaeter}) {
    QHeaderView *kopf = grid->horizontalHeader();
    QApplication::processEvents();
    QPointer<QStyle> stil = kopf->style();
    EXPECT_GE(stil->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, kopf), 4);
    for (int i = 1; i <= 4; ++i) {
      grid->resize(grid->width() + 17 * i, grid->height() + 9 * i);
      QApplication::processEvents();
    }
    ASSERT_FALSE(stil.isNull());
    EXPECT_EQ(kopf->style(), stil.data());
    EXPECT_GE(kopf->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, kopf), 4);
  }
  // The header of a reopened list changes its height as it takes its style, which moves the
  // grid's viewport while the style is still being set; the filter stands in for that move.
  struct TVerschieber : QObject {
    TKivERPGrid *Grid;
    int Anzahl = 0;
    explicit TVerschieber(TKivERPGrid *AGrid) : Grid(AGrid) {}
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
      if (AEvent->type() == QEvent::StyleChange && Anzahl++ < 3)
        Grid->resize(Grid->width() + 5, Grid->height() + 3);
      return false;
    }
  } verschieber(&spaeter);
  spaeter.horizontalHeader()->viewport()->installEventFilter(&verschieber);
  spaeter.resize(spaeter.width() + 11, spaeter.height() + 7);
  QApplication::processEvents();
  spaeter.horizontalHeader()->viewport()->removeEventFilter(&verschieber);
  EXPECT_GE(spaeter.horizontalHeader()->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr,
                                                             spaeter.horizontalHeader()),
            4);

  // Taking the sheet away again leaves the grid's header style in place.
  qApp->setStyleSheet(QString());
  for (TKivERPGrid *grid : {FGrid.get(), &spaeter}) {
    grid->resize(grid->width() - 30, grid->height());
    QApplication::processEvents();
    EXPECT_GE(grid->horizontalHeader()->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr,
                                                             grid->horizontalHeader()),
              4);
  }
}

// The themes draw the heads semi-bold with a padding wider than the header margin. A head just too
// narrow for its text shows it cut with "…" inside that padding (drawn exactly as the text cut
// by hand with the header's font) and names it whole as its tooltip; a head that fits has none.
// Qt's own cut reckoned with the margin only and left the text clipped without "…".
TEST_F(Grid, LongHeadIsCutWithAnEllipsisInsideThePaddingOfTheThemeSheet)
{
  struct TSheetZurueck {
    QString Alt = qApp->styleSheet();
    ~TSheetZurueck() { qApp->setStyleSheet(Alt); }
  } zurueck;
  qApp->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: #EEF3F8; color: #14263B; border: none;"
                                     " border-right: 1px solid #BFD0E2; padding: 4px 6px; font-weight: 600; }"));
  const QString lang = QStringLiteral("Customer num");
  FGrid->Spalte(0)->Header = lang;
  FGrid->Spalte(1)->Header = QStringLiteral("Postcode");
  QHeaderView *kopf = FGrid->horizontalHeader();
  const auto kopfBild = [&] {
    QApplication::processEvents();
    kopf->viewport()->update();
    QImage bild(kopf->viewport()->size(), QImage::Format_ARGB32);
    bild.fill(Qt::white);
    kopf->viewport()->render(&bild);
    return bild;
  };
  FGrid->setColumnWidth(1, 200);
  FGrid->setColumnWidth(0, 300);
  QImage bild = kopfBild();
  const int h = kopf->height();
  int anfang = -1, ende = 0;
  for (int x = 0; x < 300; ++x)
    if (ZaehleDunkel(bild, QRect(x, 0, 1, h)) > 0) {
      ende = x;
      if (anfang < 0)
        anfang = x;
    }
  ASSERT_GT(ende - anfang, 40);
  // As much room after the text as before it, less 3 px: the text no longer fits.
  const int breite = ende + 1 + anfang - 3;
  FGrid->setColumnWidth(0, breite);
  const QImage gekuerzt = kopfBild();
  const QAbstractItemModel *m = FGrid->model();
  EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(), lang);
  EXPECT_FALSE(m->headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
  // The reference: the text cut by hand to the room before the padding, in a wide column.
  const QString vonHand = kopf->fontMetrics().elidedText(lang, Qt::ElideRight, breite - 2 * anfang);
  ASSERT_TRUE(vonHand.endsWith(QChar(0x2026))) << vonHand.toStdString();
  FGrid->Spalte(0)->Header = vonHand;
  FGrid->setColumnWidth(0, 300);
  const QImage referenz = kopfBild();
  int anders = 0;
  for (int x = 0; x < breite - anfang; ++x)
    for (int y = 0; y < h; ++y)
      anders += qGray(gekuerzt.pixel(x, y)) / 40 != qGray(referenz.pixel(x, y)) / 40;
  EXPECT_LE(anders, 3) << "the cut head shows the text cut with \"…\"";
  FGrid->Spalte(0)->Header = lang;
  EXPECT_FALSE(m->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

TEST_F(Grid, RowHeightAndFontSize)
{
  EXPECT_EQ(FGrid->rowHeight(0), 22);
  FGrid->SetERPZeilenhoehe(30);
  EXPECT_EQ(FGrid->rowHeight(0), 30);
  EXPECT_EQ(FGrid->ERPZellSchrift().pixelSize(), 12);
  FGrid->SetERPZeilenhoehe(0);
  FGrid->SetERPSchriftgroesse(10);
  EXPECT_EQ(FGrid->rowHeight(0), 18);
  EXPECT_EQ(FGrid->ERPZellSchrift().pixelSize(), 10);
  FGrid->SetERPSchriftgroesse(0);
  EXPECT_EQ(FGrid->rowHeight(0), 22);
  EXPECT_EQ(FGrid->ERPZellSchrift().pixelSize(), 12);
}

TEST_F(Grid, ScrollingReportsPixelPositionsAndMovesByWholeRows)
{
  FGrid->SetZeilenAnzahl(200);
  QApplication::processEvents();
  std::vector<std::pair<qreal, qreal>> berichte;
  FGrid->ERPOnViewportPositionChange = [&](QObject *, const QPointF &AAlt, const QPointF &ANeu, bool) {
    berichte.emplace_back(AAlt.y(), ANeu.y());
  };
  FGrid->scrollTo(FGrid->model()->index(50, 0), QAbstractItemView::PositionAtTop);
  ASSERT_FALSE(berichte.empty());
  EXPECT_EQ(berichte.back().second, 50.0 * kHoehe);
  EXPECT_EQ(FGrid->rowAt(1), 50);

  FGrid->SetERPZeilenraster(false);
  FGrid->verticalScrollBar()->setValue(0);
  FGrid->verticalScrollBar()->setValue(kHoehe * 3 + 7);
  EXPECT_EQ(berichte.back().second, kHoehe * 3 + 7.0);
  QApplication::processEvents();
  EXPECT_EQ(FGrid->verticalScrollBar()->value(), kHoehe * 3 + 7);  // no snapping without the raster
}

TEST_F(Grid, ColumnStylesComeFromTheFormatList)
{
  FGrid->SetERPSpaltenformate(QStringLiteral("preis=currency,2,right;menge=,0"));
  EXPECT_EQ(FGrid->ERPSpaltenStil(QStringLiteral("PREIS")).Format, QStringLiteral("currency"));
  EXPECT_EQ(FGrid->ERPSpaltenStil(QStringLiteral("menge")).Dezimal, 0);
  EXPECT_EQ(FGrid->ERPSpaltenStil(QStringLiteral("fehlt")).Dezimal, -1);
  EXPECT_EQ(FGrid->ERPRechteModus(), TKivERPRechteModus::rmVerbergen);
}
