// The backstage with the fixed measurer: entry, separator and bottom-button rectangles of both
// styles, entries from sections and from Items, the clamps, the buttons and entries under real
// mouse clicks (offscreen), the window's close handling behind "Beenden", a backstage freed from
// its own handler or during the window's size loop, the action tiles' pointer states, and
// pictures of both styles with sampled regions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QTest>
#include <QTimer>

#include <memory>

#include "ribbon/FakeWindowSystem.h"
#include "ribbon/RibbonFixture.h"
#include "ribbon/kivRibbon.Backstage.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.MacTheme.h"
#include "ribbon/kivRibbon.WindowSupport.h"

using namespace kivRibbon;

namespace {

// A form whose close handling can refuse, counting what reached it.
class TCloseForm : public QWidget {
public:
  bool Refuse = false;
  int CloseRequests = 0;

protected:
  void closeEvent(QCloseEvent *AEvent) override
  {
    ++CloseRequests;
    if (Refuse)
      AEvent->ignore();
    else
      AEvent->accept();
  }
};

class Backstage : public RibbonForm {
protected:
  void SetUp() override
  {
    SetRibbonTextMeasurer(std::make_unique<TFixedMeasurer>());
    Form = std::make_unique<TCloseForm>();
    Form->resize(980, 700);
    Ribbon = new TKivRibbon(Form.get());
    Stage = new TKivRibbonBackstage(Form.get());
    Ribbon->SetBackstage(Stage);
  }
  TCloseForm *CloseForm() const { return static_cast<TCloseForm *>(Form.get()); }
  // Five sections as the main window builds them: three at the bottom, "Beenden" below a separator.
  void FiveSections()
  {
    const char *captions[] = {"Informationen", "Öffnen", "", "Optionen", "Konto"};
    const char *glyphs[] = {"info", " document ", "", "settings", "person"};
    for (int i = 0; i < 5; ++i) {
      auto *s = new TKivRibbonBackstageSection(Stage);
      s->SetCaption(QString::fromUtf8(captions[i]));
      s->SetGlyph(QString::fromUtf8(glyphs[i]));
    }
    Stage->SetBottomButtonVisible(true);
    Stage->SetBottomMenuItemCount(3);
    Stage->SetBottomButtonSeparator(true);
  }
  void ShowStage()
  {
    Form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    Ribbon->ToggleBackstage();
    ASSERT_FALSE(Stage->isHidden());
    ASSERT_EQ(Stage->geometry(), QRect(0, 0, 980, 700));
  }
  static std::pair<qreal, qreal> Span(const QRectF &ARect) { return {ARect.top(), ARect.bottom()}; }

  TKivRibbonBackstage *Stage = nullptr;
};

using P = std::pair<qreal, qreal>;

} // namespace

TEST_F(Backstage, ClassicEntryRectanglesSeparatorAndBottomButton)
{
  FiveSections();
  Stage->resize(980, 700);
  struct Fall {
    bool Reverse;
    int BottomCount;
    P Spans[5];
  };
  const Fall faelle[] = {
      {false, 3, {{88, 136}, {136, 184}, {484, 532}, {532, 580}, {580, 628}}},
      // Reversed: entry 2 takes the lowest place, entry 4 the highest of the three.
      {true, 3, {{88, 136}, {136, 184}, {580, 628}, {532, 580}, {484, 532}}},
      // More bottom entries than entries: all stay on top.
      {false, 6, {{88, 136}, {136, 184}, {184, 232}, {232, 280}, {280, 328}}},
      {false, 0, {{88, 136}, {136, 184}, {184, 232}, {232, 280}, {280, 328}}},
  };
  for (const Fall &f : faelle) {
    Stage->SetBottomMenuReverseOrder(f.Reverse);
    Stage->SetBottomMenuItemCount(f.BottomCount);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(Span(Stage->ItemRect(i)), f.Spans[i]) << "reverse " << f.Reverse << " count " << f.BottomCount << " entry " << i;
      EXPECT_EQ(Stage->ItemRect(i).left(), 0);
      EXPECT_EQ(Stage->ItemRect(i).right(), 220);
    }
  }
  EXPECT_TRUE(Stage->ItemRect(5).isEmpty());
  EXPECT_TRUE(Stage->ItemRect(-1).isEmpty());
  EXPECT_EQ(Stage->BackButtonRect(), QRectF(QPointF(0, 34), QPointF(220, 88)));
  EXPECT_EQ(Stage->BottomButtonRect(), QRectF(QPointF(0, 652), QPointF(220, 700)));
  EXPECT_EQ(Stage->ContentRect(), QRectF(QPointF(220, 0), QPointF(980, 700)));

  // Without the separator the bottom entries move down by its 24; the lowest 48 stay free even
  // without the button.
  Stage->SetBottomMenuReverseOrder(false);
  Stage->SetBottomMenuItemCount(3);
  Stage->SetBottomButtonSeparator(false);
  EXPECT_EQ(Span(Stage->ItemRect(4)), P(604, 652));
  Stage->SetBottomButtonVisible(false);
  EXPECT_EQ(Span(Stage->ItemRect(4)), P(604, 652));
  EXPECT_TRUE(Stage->BottomButtonRect().isEmpty());
}

TEST_F(Backstage, SeparatorAndBottomButtonWhereThePictureShowsThem)
{
  FiveSections();
  Stage->SetBottomButtonMode(TKivRibbonBackstageBottomButtonMode::bbmExit);
  ShowStage();
  const QImage img = Grab(Stage, QStringLiteral("backstage-separator"));
  const QRgb accent = Ribbon->ButtonAccentColor();
  // The separator fills row 640 from x 14 to 206 with #3CFFFFFF over the accent; rows 639 and 641
  // are the plain pane.
  const QRgb line = img.pixel(100, 640);
  EXPECT_NE(line, accent);
  EXPECT_EQ(img.pixel(100, 639), accent);
  EXPECT_EQ(img.pixel(100, 641), accent);
  EXPECT_EQ(img.pixel(10, 640), accent);
  // The bottom button's face (#14FFFFFF over the accent) covers 652..699 away from its drawing.
  const QRgb face = img.pixel(200, 660);
  EXPECT_NE(face, accent);
  EXPECT_TRUE(Solid(img, QRect(190, 653, 25, 46), face));
  EXPECT_EQ(img.pixel(200, 650), accent);
}

TEST_F(Backstage, EntriesFromSectionsAndItemsWithTheirClamps)
{
  // Items while there are no sections.
  EXPECT_EQ(Stage->EntryCount(), 0);
  EXPECT_EQ(Stage->ActiveIndex(), 0); // the default; clamped by the next change
  Stage->SetActiveIndex(2);
  EXPECT_EQ(Stage->ActiveIndex(), -1);
  Stage->SetItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
  EXPECT_EQ(Stage->ActiveIndex(), 0);
  Stage->SetActiveIndex(9);
  EXPECT_EQ(Stage->ActiveIndex(), 3);
  EXPECT_EQ(Stage->EntryText(1), QStringLiteral("B"));
  EXPECT_EQ(Stage->EntryGlyph(1), QString());
  Stage->SetItems({QStringLiteral("A")});
  EXPECT_EQ(Stage->ActiveIndex(), 0);

  // Sections take over from Items; other children do not count.
  new QWidget(Stage);
  FiveSections();
  EXPECT_EQ(Stage->EntryCount(), 5);
  EXPECT_EQ(Stage->EntryText(0), QStringLiteral("Informationen"));
  EXPECT_EQ(Stage->EntryText(2), QStringLiteral("Seite 3"));
  EXPECT_EQ(Stage->EntryGlyph(1), QStringLiteral("document"));
  Stage->SetActiveIndex(9);
  EXPECT_EQ(Stage->ActiveIndex(), 4);
  // Removing the active last section keeps the index inside the entries.
  delete Stage->Sections().last();
  EXPECT_EQ(Stage->ActiveIndex(), 3);
  for (TKivRibbonBackstageSection *s : Stage->Sections())
    delete s;
  EXPECT_EQ(Stage->EntryCount(), 1); // Items again
  Stage->SetItems({});
  EXPECT_EQ(Stage->ActiveIndex(), -1);

  // The hook translates the texts the backstage makes itself.
  RibbonBackstageText = [](const QString &AText) {
    return AText == QStringLiteral("Seite %d") ? QStringLiteral("Page %d") : QStringLiteral("Quit");
  };
  new TKivRibbonBackstageSection(Stage);
  EXPECT_EQ(Stage->EntryText(0), QStringLiteral("Page 1"));
  Stage->SetBottomButtonVisible(true);
  Stage->SetBottomButtonMode(TKivRibbonBackstageBottomButtonMode::bbmExit);
  EXPECT_EQ(Stage->BottomButtonCaption(), QStringLiteral("Quit"));
  RibbonBackstageText = nullptr;
  EXPECT_EQ(Stage->BottomButtonCaption(), QStringLiteral("Beenden"));
  Stage->SetBottomButtonMode(TKivRibbonBackstageBottomButtonMode::bbmClose);
  EXPECT_EQ(Stage->BottomButtonCaption(), QStringLiteral("Schließen"));
}

TEST_F(Backstage, MinimumsAndDefaults)
{
  EXPECT_EQ(Stage->MenuWidth(), 220);
  Stage->SetMenuWidth(100);
  EXPECT_EQ(Stage->MenuWidth(), 160);
  Stage->SetBottomMenuItemCount(-3);
  EXPECT_EQ(Stage->BottomMenuItemCount(), 0);
  EXPECT_EQ(Stage->BottomButtonMode(), TKivRibbonBackstageBottomButtonMode::bbmClose);
  EXPECT_FALSE(Stage->BottomButtonVisible());
  EXPECT_TRUE(Stage->isHidden());
  TKivRibbonBackstageAction tile;
  EXPECT_EQ(tile.TileWidth(), 184);
  EXPECT_EQ(tile.size(), QSize(650, 86));
  EXPECT_EQ(tile.TextColor(), 0xFF333333u);
  EXPECT_EQ(tile.cursor().shape(), Qt::PointingHandCursor);
  tile.SetTileWidth(10);
  EXPECT_EQ(tile.TileWidth(), 80);
  tile.resize(60, 86);
  EXPECT_EQ(tile.TileRect(), QRectF(0, 0, 60, 86));

  // Without a parent the backstage has its own bounds; given a parent later, it covers it.
  TKivRibbonBackstage loose;
  EXPECT_EQ(loose.geometry(), QRect(32, 96, 920, 560));
  EXPECT_EQ(loose.ContentRect(), QRectF(QPointF(220, 0), QPointF(920, 560)));
  loose.setParent(Form.get());
  loose.show();
  EXPECT_EQ(loose.geometry(), QRect(0, 0, 980, 700));
  loose.setParent(nullptr);
}

TEST_F(Backstage, MacStyleRectanglesAndNoBottomButton)
{
  FiveSections();
  Stage->resize(980, 700);
  EXPECT_FALSE(Stage->MacStyleActive());
  EXPECT_EQ(Stage->Ribbon(), Ribbon);
  CompactPresentation(*Ribbon);
  EXPECT_TRUE(Stage->MacStyleActive());
  EXPECT_EQ(Stage->MacTitleInset(), 0);
  EXPECT_EQ(Stage->BackButtonRect(), QRectF(QPointF(10, 10), QPointF(40, 40)));
  EXPECT_EQ(Stage->ItemRect(0), QRectF(QPointF(10, 52), QPointF(210, 82)));
  EXPECT_EQ(Stage->ItemRect(1), QRectF(QPointF(10, 84), QPointF(210, 114)));
  EXPECT_EQ(Span(Stage->ItemRect(2)), P(594, 624));
  EXPECT_EQ(Span(Stage->ItemRect(4)), P(658, 688));
  Stage->SetBottomMenuReverseOrder(true);
  EXPECT_EQ(Span(Stage->ItemRect(2)), P(658, 688));
  EXPECT_FALSE(Stage->BottomButtonShown());
  EXPECT_TRUE(Stage->BottomButtonRect().isEmpty());

  // A click where the classic bottom button would be does nothing.
  ShowStage();
  QTest::mouseClick(Stage, Qt::LeftButton, {}, QPoint(100, 695));
  EXPECT_FALSE(Stage->isHidden());
  EXPECT_EQ(CloseForm()->CloseRequests, 0);
  const QImage img = Grab(Stage, QStringLiteral("backstage-mac"));
  EXPECT_EQ(img.pixel(100, 30), 0xFFE9E9ECu);  // menu pane
  EXPECT_EQ(img.pixel(600, 300), 0xFFFFFFFFu); // content
  EXPECT_EQ(img.pixel(200, 55), MacPalette(TKivRibbonMacTheme::rmtLight).Accent); // active entry 0
}

TEST_F(Backstage, ButtonsAndEntriesUnderTheMouse)
{
  FiveSections();
  int clicks = 0, lastIndex = -1;
  QString lastText;
  Stage->OnItemClick = [&](QObject *ASender, int AIndex, const QString &AText) {
    EXPECT_EQ(ASender, Stage);
    ++clicks;
    lastIndex = AIndex;
    lastText = AText;
  };
  ShowStage();
  const QList<TKivRibbonBackstageSection *> sections = Stage->Sections();
  // Only the active section shows and takes the pointer, over the content area.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sections[i]->isVisible(), i == 0) << i;
    EXPECT_EQ(sections[i]->testAttribute(Qt::WA_TransparentForMouseEvents), i != 0) << i;
    EXPECT_EQ(sections[i]->geometry(), QRect(220, 0, 760, 700)) << i;
  }

  // Hot tracking: back button, an entry, the bottom button, nothing.
  QTest::mouseMove(Stage, QPoint(100, 60));
  EXPECT_TRUE(Stage->BackButtonHot());
  QTest::mouseMove(Stage, QPoint(100, 150));
  EXPECT_FALSE(Stage->BackButtonHot());
  EXPECT_EQ(Stage->HotIndex(), 1);
  QTest::mouseMove(Stage, QPoint(100, 680));
  EXPECT_TRUE(Stage->BottomButtonHot());
  EXPECT_EQ(Stage->HotIndex(), -1);
  QTest::mouseMove(Stage, QPoint(100, 300));
  EXPECT_FALSE(Stage->BottomButtonHot());
  EXPECT_EQ(Stage->HotIndex(), -1);

  // An entry: active, its section shown, the event with index and text.
  QTest::mouseClick(Stage, Qt::LeftButton, {}, Stage->ItemRect(2).center().toPoint());
  EXPECT_EQ(Stage->ActiveIndex(), 2);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(lastIndex, 2);
  EXPECT_EQ(lastText, QStringLiteral("Seite 3"));
  EXPECT_TRUE(sections[2]->isVisible());
  EXPECT_FALSE(sections[0]->isVisible());
  // The right button and the empty pane do nothing.
  QTest::mouseClick(Stage, Qt::RightButton, {}, Stage->ItemRect(3).center().toPoint());
  QTest::mouseClick(Stage, Qt::LeftButton, {}, QPoint(100, 300));
  EXPECT_EQ(Stage->ActiveIndex(), 2);
  EXPECT_EQ(clicks, 1);

  // "Schließen" only hides the backstage, with all its sections; no entry event.
  QTest::mouseClick(Stage, Qt::LeftButton, {}, QPoint(100, 680));
  EXPECT_TRUE(Stage->isHidden());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(CloseForm()->CloseRequests, 0);
  for (TKivRibbonBackstageSection *s : sections)
    EXPECT_TRUE(s->isHidden());
  EXPECT_EQ(Stage->HotIndex(), -1);

  // The application button shows it again with the active section; the back button hides it.
  QTest::mouseClick(Ribbon, Qt::LeftButton, {}, Ribbon->AppButtonBounds().center().toPoint());
  EXPECT_FALSE(Stage->isHidden());
  EXPECT_TRUE(sections[2]->isVisible());
  QTest::mouseClick(Stage, Qt::LeftButton, {}, Stage->BackButtonRect().center().toPoint());
  EXPECT_TRUE(Stage->isHidden());
  EXPECT_FALSE(Form->isHidden());
}

TEST_F(Backstage, BeendenGoesThroughTheWindowsCloseHandling)
{
  FiveSections();
  Stage->SetBottomButtonMode(TKivRibbonBackstageBottomButtonMode::bbmExit);
  int clicks = 0;
  Stage->OnItemClick = [&](QObject *, int, const QString &) { ++clicks; };
  ShowStage();
  // The window refuses: it stays open with its backstage.
  CloseForm()->Refuse = true;
  QTest::mouseClick(Stage, Qt::LeftButton, {}, QPoint(100, 680));
  EXPECT_EQ(CloseForm()->CloseRequests, 1);
  EXPECT_TRUE(Form->isVisible());
  EXPECT_FALSE(Stage->isHidden());
  EXPECT_EQ(clicks, 0);
  // The window agrees: it closes (and frees itself, with the backstage, when it asks for that).
  CloseForm()->Refuse = false;
  Form->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<QWidget> form(Form.release());
  QPointer<TKivRibbonBackstage> stage(Stage);
  QTest::mouseClick(Stage, Qt::LeftButton, {}, QPoint(100, 680));
  EXPECT_FALSE(form->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(stage.isNull());
}

TEST_F(Backstage, FreedByItsOwnHandlerOrDuringTheWindowsSizeLoop)
{
  FiveSections();
  QPointer<TKivRibbonBackstage> stage(Stage);
  Stage->OnItemClick = [&](QObject *ASender, int, const QString &) { delete ASender; };
  ShowStage();
  QTest::mouseClick(Stage, Qt::LeftButton, {}, Stage->ItemRect(1).center().toPoint());
  EXPECT_TRUE(stage.isNull());
  EXPECT_EQ(Ribbon->Backstage(), nullptr);
  Ribbon->ToggleBackstage(); // nothing to show
  QTest::mouseClick(Ribbon, Qt::LeftButton, {}, Ribbon->AppButtonBounds().center().toPoint());

  // Backstages go while the window manager moves and resizes the frameless form; the loops go
  // on and end as usual, with the ribbons laid out.
  auto fake = std::make_unique<TFakeWindowSystem>();
  TFakeWindowSystem *wm = fake.get();
  SetWindowSystem(std::move(fake));
  Form->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  Ribbon->SetUseAsFormCaption(true);
  Form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  const auto neu = [&] {
    Stage = new TKivRibbonBackstage(Form.get());
    Ribbon->SetBackstage(Stage);
    stage = Stage;
    new TKivRibbonBackstageSection(Stage);
  };

  neu();
  const QPoint caption(400, 15);
  QTest::mousePress(Ribbon, Qt::LeftButton, {}, caption);
  QTest::mouseMove(Ribbon, caption + QPoint(30, 0));
  EXPECT_TRUE(wm->Calls.contains(QStringLiteral("StartSystemMove")));
  EXPECT_TRUE(Ribbon->HeaderNativeMoveHandled());
  delete Stage;
  QTest::mouseRelease(Ribbon, Qt::LeftButton, {}, caption + QPoint(30, 0));
  EXPECT_TRUE(stage.isNull());
  EXPECT_EQ(Ribbon->Backstage(), nullptr);

  neu();
  Ribbon->ToggleBackstage();
  ASSERT_TRUE(StartNativeFormResize(Form.get(), TKivRibbonResizeEdge::kreRight));
  EXPECT_TRUE(IsFormWidthResizing(Form.get()));
  Form->resize(900, 650);
  delete Stage;
  Stage = nullptr;
  Form->resize(850, 640);
  QApplication::processEvents();
  EXPECT_TRUE(IsFormEdgeResizing(Form.get()));
  emit FormEdgeResizingIdleTimer()->timeout({});
  EXPECT_FALSE(IsFormEdgeResizing(Form.get()));
  EXPECT_TRUE(stage.isNull());
  EXPECT_EQ(Ribbon->Backstage(), nullptr);
  SetWindowSystem(nullptr);
}

TEST_F(Backstage, ActionTilePressHoverAndClick)
{
  FiveSections();
  auto *tile = new TKivRibbonBackstageAction(Stage->Sections()[0]);
  tile->move(20, 20);
  int clicks = 0;
  tile->OnClick = [&](QObject *ASender) {
    EXPECT_EQ(ASender, tile);
    ++clicks;
  };
  ShowStage();
  ASSERT_TRUE(tile->isVisible());
  const QPoint inTile(90, 40);
  QTest::mousePress(tile, Qt::LeftButton, {}, inTile);
  EXPECT_TRUE(tile->IsPressed());
  QTest::mouseRelease(tile, Qt::LeftButton, {}, inTile);
  EXPECT_FALSE(tile->IsPressed());
  EXPECT_EQ(clicks, 1);
  // A release dragged off the tile is no click.
  QTest::mousePress(tile, Qt::LeftButton, {}, inTile);
  QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(700, 40));
  EXPECT_EQ(clicks, 1);
  // Disabled: no pressed state and no click.
  tile->setEnabled(false);
  QTest::mouseClick(tile, Qt::LeftButton, {}, inTile);
  EXPECT_FALSE(tile->IsPressed());
  EXPECT_EQ(clicks, 1);
  tile->setEnabled(true);
  // Entering makes it hot; leaving clears hot and pressed.
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(tile, &enter);
  EXPECT_TRUE(tile->IsHot());
  QTest::mousePress(tile, Qt::LeftButton, {}, inTile);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(tile, &leave);
  EXPECT_FALSE(tile->IsHot());
  EXPECT_FALSE(tile->IsPressed());
  QTest::mouseRelease(tile, Qt::LeftButton, {}, inTile);
  EXPECT_EQ(clicks, 1);
  // A handler that frees its tile.
  QPointer<TKivRibbonBackstageAction> guard(tile);
  tile->OnClick = [](QObject *ASender) { delete ASender; };
  QTest::mouseClick(tile, Qt::LeftButton, {}, inTile);
  EXPECT_TRUE(guard.isNull());
}

TEST_F(Backstage, PicturesWithHotAndActiveEntriesAndTilesInEachState)
{
  FiveSections();
  Stage->SetBottomButtonMode(TKivRibbonBackstageBottomButtonMode::bbmExit);
  Stage->SetActiveIndex(1);
  QList<TKivRibbonBackstageAction *> tiles;
  const char *captions[] = {"Normal", "Heiß", "Gedrückt", "Gesperrt"};
  for (int i = 0; i < 4; ++i) {
    auto *t = new TKivRibbonBackstageAction(Stage->Sections()[1]);
    t->move(24, 24 + 100 * i);
    t->SetCaption(QString::fromUtf8(captions[i]));
    t->SetHeading(QStringLiteral("Überschrift ") + QString::number(i + 1));
    t->SetDescription(QStringLiteral("Eine Beschreibung, die über mehrere Zeilen laufen darf, wenn sie lang genug ist."));
    t->SetGlyph(QStringLiteral("print"));
    tiles << t;
  }
  ShowStage();
  QTest::mouseMove(Stage, Stage->ItemRect(3).center().toPoint() + QPoint(60, 0));
  ASSERT_EQ(Stage->HotIndex(), 3);
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QApplication::sendEvent(tiles[1], &enter);
  QTest::mousePress(tiles[2], Qt::LeftButton, {}, QPoint(150, 80));
  tiles[3]->setEnabled(false);
  ASSERT_TRUE(tiles[1]->IsHot());
  ASSERT_TRUE(tiles[2]->IsPressed());
  const QImage img = Grab(Form.get(), QStringLiteral("backstage-classic"));
  const QRgb accent = Ribbon->ButtonAccentColor();

  // Pane in the accent; back and bottom button in the same lighter face; the content #FFF3F3F3.
  EXPECT_EQ(img.pixel(200, 300), accent);
  const QRgb back = img.pixel(200, 40), bottom = img.pixel(200, 690);
  EXPECT_EQ(back, bottom);
  EXPECT_GT(qGray(bottom), qGray(accent));
  EXPECT_EQ(img.pixel(900, 650), 0xFFF3F3F3u);
  // The active entry darker than the pane inside its outline, the hot one lighter, with its bar.
  const QRectF active = Stage->ItemRect(1), hot = Stage->ItemRect(3);
  EXPECT_LT(qGray(img.pixel(200, int(active.top()) + 5)), qGray(accent));
  const int cy = int(active.center().y());
  EXPECT_TRUE(img.pixel(1, cy) == 0xFFFFFFFFu || img.pixel(2, cy) == 0xFFFFFFFFu); // outline
  EXPECT_GT(qGray(img.pixel(200, int(hot.top()) + 5)), qGray(accent));
  EXPECT_GT(qGray(img.pixel(1, int(hot.center().y()))), qGray(img.pixel(200, int(hot.top()) + 5)));
  // Some glyph and text pixels are white on the active entry.
  int white = 0;
  for (int x = int(active.left()) + 17; x < 200; ++x)
    for (int y = int(active.top()) + 10; y < int(active.bottom()) - 10; ++y)
      white += img.pixel(x, y) == 0xFFFFFFFFu;
  EXPECT_GT(white, 20);

  // Tiles, sampled inside the tile away from glyph and caption: white, hot, pressed, disabled.
  const QPoint inTile(220 + 24 + 8, 24 + 5); // section origin + tile origin + inset
  const QRgb faces[] = {0xFFFFFFFF, 0xFFE5F1FB, 0xFFD4E8F6, 0xFFF0F0F0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(Solid(img, QRect(inTile + QPoint(0, 100 * i), QSize(20, 4)), faces[i])) << i;
    EXPECT_EQ(img.pixel(220 + 24, 24 + 100 * i + 40), 0xFF8F8F8Fu) << i; // left border
  }
  const QImage tilesOnly = Grab(tiles[0]->parentWidget(), QStringLiteral("backstage-tiles"));
  EXPECT_FALSE(tilesOnly.isNull());

  // The same in the compact palette, dark.
  QTest::mouseRelease(tiles[2], Qt::LeftButton, {}, QPoint(150, 80));
  QTest::mousePress(tiles[2], Qt::LeftButton, {}, QPoint(150, 80));
  Ribbon->SetMacTheme(TKivRibbonMacTheme::rmtDark);
  CompactPresentation(*Ribbon);
  Stage->update();
  const QImage mac = Grab(Form.get(), QStringLiteral("backstage-mac-dark"));
  const TKivRibbonMacPalette P = MacPalette(TKivRibbonMacTheme::rmtDark);
  EXPECT_EQ(mac.pixel(100, 300), 0xFF2B2B2Eu);
  EXPECT_EQ(mac.pixel(900, 650), 0xFF1E1E1Fu);
  EXPECT_EQ(mac.pixel(190, int(Stage->ItemRect(1).center().y())), P.Accent);
  EXPECT_EQ(mac.pixel(190, int(Stage->ItemRect(3).center().y())), P.Hot);
  const QRgb macFaces[] = {P.Background, P.Hot, P.Pressed, P.Background};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(Solid(mac, QRect(inTile + QPoint(4, 100 * i + 4), QSize(20, 4)), macFaces[i])) << i;
  QTest::mouseRelease(tiles[2], Qt::LeftButton, {}, QPoint(150, 80));
}
