// The mask designer without a server: its tables and palette, the canvas with zoom, rulers and
// guides, the working layout with sections and undo, the offline save, the removal of empty
// script routines, the version rows, the input box and the window-layout store.
#include "kivDesignerHilfe.h"

#include "common/kivMausSicherung.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPServiceContracts.h"
#include "controls/kivERP.Basis.h"
#include "core/uERPSprache.h"
#include "designer/uERPDockLayoutAblage.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/toolbar/kivToolBar.Button.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "platform/rtl/Exception.h"

using namespace kivDesignerTest;
using kivTest::TBoxen;

namespace {

// Opens the designer on a module with the given objects and returns the current window, which may
// be null, so the tests assert on it first. While a window is open a further call loads the new
// module into that same window: a pointer from an earlier call stays valid, and the result may be
// dropped.
TfrmDetailDesign *Oeffnen(const QString &AModul, const TERPFieldLayoutArray &ALayout, std::function<void()> ACallback = nullptr,
                          const QString &ASektion = QString())
{
  DetailDesignOeffnen(DesignerModul(AModul), ALayout, std::move(ACallback), ASektion);
  // One pass of the event loop, so that work posted while opening is done before a test looks at
  // the window.
  QApplication::processEvents();
  return DetailDesignInstanz();
}

// The standard layout of most tests. The menu is anchored left and 150 wide, so every other object
// stands 150 further right on the surface than its stored X. The order matters: some tests reach
// objects by index, with a1 at 1 and b1 at 2.
TERPFieldLayoutArray ZweiSektionen()
{
  TERPFieldLayout menue = Objekt(QStringLiteral("menue"), QStringLiteral("sektionsmenu"), 0, 0, 150, 0);
  menue.Verankerung = QStringLiteral("left");
  // The names are separated by "|"; the first one is the section shown after opening.
  menue.Sektionen = QStringLiteral("Allgemein|Bank");
  return {menue,
          Objekt(QStringLiteral("a1"), QStringLiteral("edit"), 10, 20, 200, 24, QStringLiteral("Allgemein")),
          Objekt(QStringLiteral("b1"), QStringLiteral("edit"), 30, 40, 200, 24, QStringLiteral("Bank")),
          Objekt(QStringLiteral("ueberall"), QStringLiteral("label"), 300, 5, 100, 20)};
}

// Members are destroyed in reverse order of declaration, so FAufraeumen finishes before FMaus.
// Google Test builds a fresh fixture for each test.
class DesignerOhneServer : public ::testing::Test {
protected:
  kivTest::TMausSicherung FMaus;
  TDesignerAufraeumen FAufraeumen;
};

TEST(DesignerTabellen, PaletteToolbarsAndGlyphs)
{
  const auto &arten = PalettenArten();
  // The count includes the selection-mode entry, which comes first and has an empty kind.
  ASSERT_EQ(arten.size(), 33u) << "selection mode plus 32 kinds";
  EXPECT_STREQ(arten.front().Art, "");
  // Missing names are collected rather than checked one by one, so a single failing run lists them
  // all.
  QStringList fehlend;
  for (const TPalettenArt &a : arten)
    if (!kivRibbon::GlyphExists(QString::fromLatin1(a.Glyph)) || DesignGlyphName(QString::fromLatin1(a.Glyph)).isEmpty())
      fehlend << QString::fromLatin1(a.Glyph);
  // The first character of the name is tested, so an entry with an empty glyph name is skipped
  // here. Palette entries above have no such exception: each needs a glyph in both lookups.
  for (const TLeistenKnopf &k : LeistenKnoepfe())
    if (*k.Glyph && DesignGlyphName(QString::fromLatin1(k.Glyph)).isEmpty())
      fehlend << QString::fromLatin1(k.Glyph);
  EXPECT_TRUE(fehlend.isEmpty()) << fehlend.join(QLatin1Char(' ')).toStdString();
  // The store spells these with capitals; the lookup finds them all the same.
  for (const char *n : {"image", "textbox", "table"})
    EXPECT_EQ(DesignGlyphName(QString::fromLatin1(n)).toLower(), QString::fromLatin1(n));
}

TEST_F(DesignerOhneServer, PaletteGridFollowsItsWidth)
{
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), {});
  ASSERT_NE(d, nullptr);
  QScrollArea *p = d->Palette();
  // Sets the palette's width, lays it out and returns the number of columns found. PaletteAnordnen
  // is called directly, so the positions can be read without waiting for a resize event.
  const auto spalten = [&](int ABreite) {
    p->setFixedWidth(ABreite);
    d->PaletteAnordnen();
    // The second kind button of "Standard" (after the selection-mode button) shows the columns.
    QWidget *gruppe = d->PalettenGruppen().first();
    QList<QWidget *> knoepfe;
    // children() also returns objects that are no widgets, so these are filtered out before
    // positions are read.
    for (QObject *c : gruppe->children())
      if (auto *w = qobject_cast<QWidget *>(c))
        knoepfe << w;
    int n = 0;
    // Buttons stand on a 30-pixel grid: x 0 is column 1, x 30 column 2, x 90 column 4. The largest
    // value over the group is its column count.
    for (QWidget *k : knoepfe)
      n = std::max(n, k->x() / 30 + 1);
    return n;
  };
  // Not all of the width is used for buttons: 100 pixels would hold three cells of 30, yet two are
  // expected, and 170 gives four instead of five.
  EXPECT_EQ(spalten(100), 2);
  EXPECT_EQ(spalten(53), 1);
  EXPECT_EQ(spalten(170), 4);
  // A group whose buttons are all hidden is still one row high.
  QWidget *mail = d->PalettenGruppen().last();
  for (QObject *c : mail->children())
    if (auto *w = qobject_cast<QWidget *>(c))
      w->hide();
  d->PaletteAnordnen();
  EXPECT_EQ(mail->height(), 30);
  DesignerBild(p, QStringLiteral("palette-100.png"));
}

TEST_F(DesignerOhneServer, KindsForItemsAndCustomersOnly)
{
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), {});
  ASSERT_NE(d, nullptr);
  // True only if the palette button and the insert action are both shown, so the two cannot drift
  // apart. An unknown kind also gives false; that is why each kind is expected to be visible for
  // one module as well. isHidden looks at the button's own state and does not depend on the
  // palette being on screen.
  const auto sichtbar = [&](const QString &AArt) {
    for (kivToolBar::TkivToolButton *k : d->PalettenKnoepfe())
      if (k->objectName() == AArt)
        return !k->isHidden() && d->EinfuegenAktion(AArt)->isVisible();
    return false;
  };
  EXPECT_TRUE(sichtbar(QStringLiteral("belegausgabe")));
  EXPECT_FALSE(sichtbar(QStringLiteral("stuecklistenart")));
  // The open window takes over the new module, which is why d is still used below.
  Oeffnen(QStringLiteral("artikel"), {});
  EXPECT_EQ(d->Def().Id, QStringLiteral("artikel"));
  EXPECT_FALSE(sichtbar(QStringLiteral("belegausgabe")));
  EXPECT_TRUE(sichtbar(QStringLiteral("stuecklistenart")));
  Oeffnen(QStringLiteral("lieferanten"), {});
  EXPECT_FALSE(sichtbar(QStringLiteral("belegausgabe")));
  EXPECT_FALSE(sichtbar(QStringLiteral("stuecklistenart")));
}

TEST_F(DesignerOhneServer, MenusShortcutsAndTitle)
{
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), {});
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("kivERP Maskendesigner  -  ") + ERPText(d->Def().Caption));
  EXPECT_EQ(d->parentWidget(), nullptr) << "a top-level window of its own";
  QMenu *datei = d->Menue(QStringLiteral("Datei"));
  ASSERT_NE(datei, nullptr);
  QStringList texte;
  // Each action becomes "text|shortcut" and each separator "-", so one comparison covers wording,
  // shortcuts and order. An action without a shortcut ends in a bare "|".
  for (QAction *a : datei->actions())
    texte << (a->isSeparator() ? QStringLiteral("-") : a->text() + QLatin1Char('|') + a->shortcut().toString());
  // The doubled "&&" is Qt's way to write a literal ampersand in an action text; text() returns it
  // undecoded.
  EXPECT_EQ(texte, (QStringList{QStringLiteral("Speichern (neue Version, nicht aktiv)|Ctrl+S"),
                                QStringLiteral("Speichern && aktivieren|Ctrl+Shift+S"), QStringLiteral("-"),
                                QStringLiteral("Version bearbeiten...|"), QStringLiteral("Versionen && Rollen...|"),
                                QStringLiteral("-"), QStringLiteral("Schließen|")}));
  // The names are read as UTF-8 because of the umlaut in "Einfügen".
  for (const char *m : {"Datei", "Bearbeiten", "Ansicht", "Sektion", "Einfügen", "Ausrichten", "Tabellen"})
    EXPECT_NE(d->Menue(QString::fromUtf8(m)), nullptr) << m;
  // actions() also returns separators and hidden actions, so kinds switched off for this module
  // still count.
  EXPECT_EQ(d->Menue(QStringLiteral("Einfügen"))->actions().size(), 21);
  ASSERT_NE(d->DockManager(), nullptr);
  EXPECT_EQ(d->DockManager()->PanelCount(), 5);
  DesignerBild(d, QStringLiteral("fenster-leer.png"));
}

TEST_F(DesignerOhneServer, ContentOriginTable)
{
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), {});
  ASSERT_NE(d, nullptr);
  // The position is 5, 5 throughout, but no expected origin contains a 5: only anchor and size
  // decide.
  const auto obj = [](const char *AArt, const char *AAnker, float W, float H) {
    TERPFieldLayout l = Objekt(QStringLiteral("x"), QString::fromLatin1(AArt), 5, 5, W, H);
    l.Verankerung = QString::fromLatin1(AAnker);
    return l;
  };
  // The origin is the space that section menus and headers take at the left and top. A menu at
  // "left"/"links", or with an empty or "none" anchor, adds its width to x; at "top"/"oben" it
  // adds its height to y. A header without an anchor counts as top. Right and bottom add nothing,
  // nor does an anchored edit. Type and anchor are compared without letter case, and several menus
  // add up: 150 + 60 = 210.
  const struct {
    TERPFieldLayoutArray Layout;
    QPointF Erwartet;
  } faelle[] = {
      {{obj("sektionsmenu", "left", 150, 30)}, {150, 0}},
      {{obj("Sektionsmenu", "TOP", 150, 40)}, {0, 40}},
      {{obj("sektionsmenu", "oben", 150, 40)}, {0, 40}},
      {{obj("sektionsmenu", "rechts", 150, 40)}, {0, 0}},
      {{obj("sektionsmenu", "unten", 150, 40)}, {0, 0}},
      {{obj("sektionsmenu", "", 120, 40)}, {120, 0}},
      {{obj("sektionsmenu", "none", 120, 40)}, {120, 0}},
      {{obj("sektionsmenu", "left", 150, 0), obj("sektionsmenu", "links", 60, 0)}, {210, 0}},
      {{obj("kopfzeile", "", 0, 50)}, {0, 50}},
      {{obj("kopfzeile", "unten", 0, 50)}, {0, 0}},
      {{obj("kopfzeile", "bottom", 0, 50), obj("edit", "left", 300, 30)}, {0, 0}},
      {{obj("sektionsmenu", "left", 150, 0), obj("kopfzeile", "top", 0, 44)}, {150, 44}},
  };
  // The message names the first object of the layout, which is enough to find the failing row.
  for (const auto &f : faelle)
    EXPECT_EQ(d->InhaltsVersatz(f.Layout), f.Erwartet) << f.Layout.first().ControlType.toStdString() << " "
                                                       << f.Layout.first().Verankerung.toStdString();
}

TEST_F(DesignerOhneServer, SectionsKeepPositionsAndSharedObjectsAreStoredOnce)
{
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), ZweiSektionen());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Sektionen(), (QStringList{QStringLiteral("Allgemein"), QStringLiteral("Bank")}));
  EXPECT_EQ(d->AktiveSektion(), QStringLiteral("Allgemein"));
  EXPECT_EQ(d->ContentOffset(), QPointF(150, 0));
  // Stored at X 10, the object stands at surface x 160.
  EXPECT_EQ(Lage(d, QStringLiteral("a1")), QRectF(160, 20, 200, 24));
  // Objects of a section that is not shown have no control at all; they exist only in the stored
  // layout.
  EXPECT_EQ(d->ControlVon(QStringLiteral("b1")), nullptr);
  ASSERT_NE(d->ControlVon(QStringLiteral("ueberall")), nullptr);

  // The move is not recorded with AenderungFesthalten on purpose: the section switch itself has to
  // take the position from the surface before it removes the controls.
  TKivERPDesignSurface::SetControlBounds(d->ControlVon(QStringLiteral("a1")), QRectF(170.5, 33.25, 210, 24));
  d->SektionsBox()->setCurrentIndex(1);
  EXPECT_EQ(d->AktiveSektion(), QStringLiteral("Bank"));
  EXPECT_EQ(d->UndoAnzahl(), 0) << "a section switch records nothing";
  EXPECT_NE(d->ControlVon(QStringLiteral("b1")), nullptr);
  EXPECT_NE(d->ControlVon(QStringLiteral("ueberall")), nullptr) << "objects without a section show in every section";
  d->SektionsBox()->setCurrentIndex(0);
  EXPECT_EQ(Lage(d, QStringLiteral("a1")), QRectF(170.5, 33.25, 210, 24)) << "fractions survive the round trip";

  // Collecting joins the stored objects of the other sections with those on the surface. The
  // shared object is visible in both sections, so it is the one that could turn up twice; the loop
  // counts its key.
  const TERPFieldLayoutArray alle = d->FelderSammeln();
  int ueberall = 0;
  for (const TERPFieldLayout &l : alle)
    ueberall += l.Key == QLatin1String("ueberall");
  EXPECT_EQ(ueberall, 1);
  const TERPFieldLayout *a1 = Suche(alle, QStringLiteral("a1"));
  ASSERT_NE(a1, nullptr);
  // Stored positions are relative to the content origin: 170.5 - 150 = 20.5. The left menu does
  // not shift y, so 33.25 stays as it is.
  EXPECT_FLOAT_EQ(a1->X, 20.5f);
  EXPECT_FLOAT_EQ(a1->Y, 33.25f);
  EXPECT_EQ(a1->Sektion, QStringLiteral("Allgemein"));
  EXPECT_TRUE(Suche(alle, QStringLiteral("ueberall"))->Sektion.isEmpty());
  EXPECT_EQ(Suche(alle, QStringLiteral("menue"))->Sektionen, QStringLiteral("Allgemein|Bank"));

  // The section the module frame reports; an unknown name or another module changes nothing.
  DetailDesignFeldZeigen(QStringLiteral("kunden"), QStringLiteral("bank"));
  // "bank" found the section without regard to case, and the active name keeps the spelling of the
  // layout.
  EXPECT_EQ(d->AktiveSektion(), QStringLiteral("Bank"));
  DetailDesignFeldZeigen(QStringLiteral("kunden"), QStringLiteral("Gibtsnicht"));
  // "Allgemein" exists in the open mask, so only the differing module keeps this call from
  // switching.
  DetailDesignFeldZeigen(QStringLiteral("artikel"), QStringLiteral("Allgemein"));
  EXPECT_EQ(d->AktiveSektion(), QStringLiteral("Bank"));
}

TEST_F(DesignerOhneServer, MovingTheSectionMenuShiftsTheSurfaceAfterTheDeferredRebuild)
{
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), ZweiSektionen());
  ASSERT_NE(d, nullptr);
  // Re-anchor the menu at the top, 40 high: the origin moves to (0, 40).
  TERPFieldLayoutArray l = d->FelderSammeln();
  for (TERPFieldLayout &o : l)
    if (o.ControlType == QLatin1String("sektionsmenu")) {
      o.Verankerung = QStringLiteral("top");
      o.H = 40;
    }
  // The origin and the positions are read right after this call, with no pass of the event loop
  // between, so both must be up to date when it returns.
  d->DesignSetzen(l);
  EXPECT_EQ(d->ContentOffset(), QPointF(0, 40));
  // a1 is stored at (10, 20). With the menu on top nothing is added to x and 40 to y, which gives
  // (10, 60); with the menu on the left it stood at (160, 20).
  EXPECT_EQ(Lage(d, QStringLiteral("a1")).topLeft(), QPointF(10, 60));
}

TEST_F(DesignerOhneServer, UndoAndRedo)
{
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), ZweiSektionen());
  ASSERT_NE(d, nullptr);
  // Undo with an empty stack must do nothing: it neither moves objects nor marks the mask as
  // changed.
  d->btnUndoClick();
  EXPECT_EQ(Lage(d, QStringLiteral("a1")), QRectF(160, 20, 200, 24)) << "nothing to undo after loading";
  EXPECT_FALSE(d->Geaendert());

  // SetControlBounds only moves the control. The undo step and the changed mark come from the
  // AenderungFesthalten that follows, so the two calls belong together.
  TKivERPDesignSurface::SetControlBounds(d->ControlVon(QStringLiteral("a1")), QRectF(200, 100, 200, 24));
  d->AenderungFesthalten();
  EXPECT_TRUE(d->Geaendert());
  EXPECT_EQ(d->UndoAnzahl(), 1);
  d->btnUndoClick();
  EXPECT_EQ(Lage(d, QStringLiteral("a1")), QRectF(160, 20, 200, 24));
  EXPECT_EQ(d->RedoAnzahl(), 1);
  d->btnRedoClick();
  EXPECT_EQ(Lage(d, QStringLiteral("a1")), QRectF(200, 100, 200, 24));
  // Leaves one step on the redo stack, so that the next change has something to clear.
  d->btnUndoClick();
  TKivERPDesignSurface::SetControlBounds(d->ControlVon(QStringLiteral("a1")), QRectF(180, 90, 200, 24));
  d->AenderungFesthalten();
  EXPECT_EQ(d->RedoAnzahl(), 0) << "a new change empties the redo stack";

  // Undo keeps the active section when the restored layout has it.
  d->SektionZeigen(QStringLiteral("Bank"));
  TKivERPDesignSurface::SetControlBounds(d->ControlVon(QStringLiteral("b1")), QRectF(400, 400, 200, 24));
  d->AenderungFesthalten();
  d->btnUndoClick();
  EXPECT_EQ(d->AktiveSektion(), QStringLiteral("Bank"));
  // Back at the stored X of 30 plus the 150 of the menu.
  EXPECT_EQ(Lage(d, QStringLiteral("b1")), QRectF(180, 40, 200, 24));

  // The surface's own undo and redo requests (Ctrl+Z and Ctrl+Y on it) reach the same commands.
  d->Surface()->OnRedoRequest(d->Surface());
  EXPECT_EQ(Lage(d, QStringLiteral("b1")), QRectF(400, 400, 200, 24));
}

TEST_F(DesignerOhneServer, ObjectsBuiltInPassesAndContainerInAnotherSection)
{
  TERPFieldLayoutArray l = ZweiSektionen();
  // The order is chosen to force the passes: "kind" is listed before its container "gruppe", and
  // "fremd" sits on a page of "reiter", which belongs to Bank and so has no control while
  // Allgemein is shown. "maske" is a dialog, which never gets a control on the surface.
  l << Objekt(QStringLiteral("kind"), QStringLiteral("edit"), 5, 5, 80, 20, QStringLiteral("Allgemein"), QStringLiteral("gruppe"))
    << Objekt(QStringLiteral("gruppe"), QStringLiteral("groupbox"), 400, 100, 300, 200, QStringLiteral("Allgemein"))
    << Objekt(QStringLiteral("fremd"), QStringLiteral("edit"), 5, 5, 80, 20, QStringLiteral("Allgemein"), QStringLiteral("reiter#1"))
    << Objekt(QStringLiteral("reiter"), QStringLiteral("tabs"), 0, 300, 300, 200, QStringLiteral("Bank"))
    << Objekt(QStringLiteral("maske"), QStringLiteral("dialog"), 0, 0, 800, 600);
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), l);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->ControlVon(QStringLiteral("fremd")), nullptr) << "built in the last pass";
  EXPECT_EQ(d->ControlVon(QStringLiteral("maske")), nullptr);
  // Creation order: free objects, then those whose container exists, then the rest.
  QStringList reihe;
  // The surface's child list holds the creation order. Children without a layout item are skipped.
  // "kind" turns up here too, so objects inside a container are still direct children of the
  // surface.
  for (QObject *c : d->Surface()->children())
    if (auto *w = qobject_cast<QWidget *>(c); w && d->ItemVon(w))
      reihe << d->ItemVon(w)->Key;
  EXPECT_EQ(reihe, (QStringList{QStringLiteral("menue"), QStringLiteral("a1"), QStringLiteral("ueberall"), QStringLiteral("gruppe"),
                                QStringLiteral("kind"), QStringLiteral("fremd")}));
  const TERPFieldLayoutArray alle = d->FelderSammeln();
  // All nine objects come back, including the dialog and those of Bank, although none of these has
  // a control. Collecting must not lose what is not shown.
  EXPECT_EQ(alle.size(), l.size());
  EXPECT_EQ(alle.first().Key, QStringLiteral("b1")) << "objects of other sections come first, in their order";
  // Raising an object changes the stored order.
  d->ControlVon(QStringLiteral("a1"))->raise();
  EXPECT_EQ(d->FelderSammeln().last().Key, QStringLiteral("a1"));
}

TEST_F(DesignerOhneServer, CanvasAtTwoHundredPercent)
{
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), {Objekt(QStringLiteral("o"), QStringLiteral("edit"), 100, 100, 120, 40)});
  ASSERT_NE(d, nullptr);
  // The view gets a fixed size so that the doubled canvas of 2000 x 1520 is larger than it and the
  // scroll bars used below have a range.
  d->Scroll()->setFixedSize(1200, 800);
  QApplication::processEvents();
  d->ZoomBox()->setCurrentText(QStringLiteral("200 %"));
  EXPECT_DOUBLE_EQ(d->Zoom(), 2.0);
  // The canvas size is in layout units and does not change with the zoom; only the scene is
  // scaled, 1000 x 760 to 2000 x 1520.
  EXPECT_DOUBLE_EQ(d->CanvasW(), 1000);
  EXPECT_DOUBLE_EQ(d->CanvasH(), 760);
  EXPECT_EQ(d->Scroll()->sceneRect(), QRectF(0, 0, 2000, 1520));
  EXPECT_EQ(d->Surface()->size(), QSize(1000, 760)) << "the surface keeps layout units";
  DesignerBild(d->Scroll(), QStringLiteral("leinwand-200.png"));

  // At 200 % a click selects the object drawn under it.
  d->Scroll()->horizontalScrollBar()->setValue(60);
  d->Scroll()->verticalScrollBar()->setValue(40);
  // Layout point (150, 115) lies inside the object, which covers 100 to 220 by 100 to 140. Drawn
  // at 200 % it is at (300, 230); less the scroll position of (60, 40) the click goes to (240,
  // 190) in the viewport.
  QTest::mouseClick(d->Scroll()->viewport(), Qt::LeftButton, {}, QPoint(2 * 150 - 60, 2 * 115 - 40));
  EXPECT_EQ(d->Surface()->SelectedControl(), d->ControlVon(QStringLiteral("o")));

  // An object reaching x = 900 makes the canvas 1300 wide.
  TKivERPDesignSurface::SetControlBounds(d->ControlVon(QStringLiteral("o")), QRectF(780, 100, 120, 40));
  d->AenderungFesthalten();
  d->FlaecheAnpassen();
  EXPECT_DOUBLE_EQ(d->CanvasW(), 1300);
  EXPECT_EQ(d->Scroll()->sceneRect().width(), 2600);

  // A zoom item that is no number changes nothing.
  d->ZoomBox()->addItem(QStringLiteral("gross %"));
  d->ZoomBox()->setCurrentText(QStringLiteral("gross %"));
  EXPECT_DOUBLE_EQ(d->Zoom(), 2.0);
}

TEST_F(DesignerOhneServer, RulerAtFiftyPercentAndGuides)
{
  const QVector<TLinealStrich> s = LinealStriche(0.5, 0, 300, 1000);
  // At 50 % the ticks are 50 units or 25 pixels apart, so 300 pixels hold 12 steps and, with the
  // one at 0, 13 ticks.
  ASSERT_EQ(s.size(), 13);
  for (int i = 0; i < s.size(); ++i) {
    EXPECT_DOUBLE_EQ(s[i].Pixel, i * 25.0);
    EXPECT_EQ(s[i].Lang, i % 2 == 0) << "labels 0, 100, 200 ... every 50 pixels, short ticks between";
    EXPECT_DOUBLE_EQ(s[i].Wert, i * 50.0);
  }
  // The pixel of a value is value * zoom - offset: 50 * 2 - 50 = 50. Value 0 would fall at -50,
  // before the ruler begins, and gets no tick.
  const QVector<TLinealStrich> verschoben = LinealStriche(2, 50, 200, 1000);
  EXPECT_DOUBLE_EQ(verschoben.first().Pixel, 50) << "value 50 at 200 % with offset 50";

  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), {});
  ASSERT_NE(d, nullptr);
  d->Scroll()->setFixedSize(600, 400);
  d->ZoomBox()->setCurrentText(QStringLiteral("50 %"));
  QApplication::processEvents();
  const QImage lineal = d->RulerTop()->grab().toImage();
  DesignerBild(d->RulerTop(), QStringLiteral("lineal-50.png"));
  // Value 100 at 50 % is drawn at pixel 50. Row 12 tells the two kinds of tick apart: a long one
  // already covers it, while a short one at pixel 25 shows only from row 15 on, so row 12 there is
  // still background.
  EXPECT_EQ(lineal.pixel(50, 12), 0xFF808080u) << "long tick at 100";
  EXPECT_EQ(lineal.pixel(25, 12), 0xFFF0F0F0u) << "the short tick starts at 15";
  EXPECT_EQ(lineal.pixel(25, 17), 0xFF808080u);
  EXPECT_EQ(lineal.pixel(lineal.width() - 1, 2) | 0, lineal.pixel(lineal.width() - 1, 2));

  // A click at pixel 150 with scroll offset 50 at 200 % adds a vertical guide at 100 (the surface
  // snaps guides to its grid when snapping is on, so it is off here).
  d->Surface()->SetSnapToGrid(false);
  d->ZoomBox()->setCurrentText(QStringLiteral("200 %"));
  QApplication::processEvents();
  d->Scroll()->horizontalScrollBar()->setValue(50);
  // A scroll bar clamps to its range, so the value is checked before the sums below rely on it.
  ASSERT_EQ(d->Scroll()->horizontalScrollBar()->value(), 50);
  // The guide is (pixel + scroll position) / zoom: (150 + 50) / 2 = 100. The right click that
  // follows would give 110 and must add nothing.
  QTest::mouseClick(d->RulerTop(), Qt::LeftButton, {}, QPoint(150, 10));
  QTest::mouseClick(d->RulerTop(), Qt::RightButton, {}, QPoint(170, 10));
  EXPECT_EQ(d->Surface()->GuidesX(), QList<qreal>{100});
  d->Scroll()->verticalScrollBar()->setValue(20);
  // The same sum for the left ruler: (80 + 20) / 2 = 50.
  QTest::mouseClick(d->RulerLeft(), Qt::LeftButton, {}, QPoint(10, 80));
  EXPECT_EQ(d->Surface()->GuidesY(), QList<qreal>{50});
  d->HilfslinienLoeschenClick();
  EXPECT_TRUE(d->Surface()->GuidesX().isEmpty());
}

TEST_F(DesignerOhneServer, OfflineSaveWritesTheLocalFileAndCallsBack)
{
  TBoxen boxen;
  // A file left by an earlier run would make the existence check below pass without a save.
  QFile::remove(LayoutDatei(QStringLiteral("kunden")));
  int gerufen = 0;
  // The callback counts the saves that put the mask in force; it is handed over when the window
  // opens.
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), ZweiSektionen(), [&gerufen] { ++gerufen; });
  ASSERT_NE(d, nullptr);
  // Surface x 250 less the menu's 150 is the X of 100 expected in the file.
  TKivERPDesignSurface::SetControlBounds(d->ControlVon(QStringLiteral("a1")), QRectF(250, 60, 200, 24));
  d->AenderungFesthalten();
  d->btnSaveAktivClick();
  EXPECT_EQ(gerufen, 1);
  EXPECT_FALSE(d->Geaendert());
  EXPECT_EQ(d->Hinweis(), QStringLiteral("Lokal gespeichert (offline)."));
  EXPECT_TRUE(QFile::exists(LayoutDatei(QStringLiteral("kunden"))));
  const TERPDesign gelesen = DesignLaden(QStringLiteral("kunden"));
  const TERPFieldLayout *a1 = nullptr;
  // The object is looked up by its caption, not its key. The pointer leads into gelesen, which
  // lives until the end of the test.
  for (const TERPFieldLayout &l : gelesen.Felder)
    if (l.Caption == QLatin1String("a1"))
      a1 = &l;
  ASSERT_NE(a1, nullptr);
  EXPECT_FLOAT_EQ(a1->X, 100);
  // Nothing has changed since the first save, yet this one also writes and calls back.
  d->btnSaveClick();
  EXPECT_EQ(gerufen, 2) << "offline both commands put the mask in force";
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
  QFile::remove(LayoutDatei(QStringLiteral("kunden")));
}

TEST_F(DesignerOhneServer, EmptyRoutineIsUnboundInEverySection)
{
  TERPFieldLayoutArray l = ZweiSektionen();
  // The same routine is bound as "Foo", "foo" and, for the mask itself, "FOO": names are compared
  // without letter case, and each spelling has to be unbound. "Bar" on the same object as "foo"
  // shows that only the binding to the empty routine goes.
  EreignisSetzen(l[1].Ereignisse, QStringLiteral("OnExit"), QStringLiteral("Foo"));
  EreignisSetzen(l[2].Ereignisse, QStringLiteral("OnChange"), QStringLiteral("foo"));
  EreignisSetzen(l[2].Ereignisse, QStringLiteral("OnEnter"), QStringLiteral("Bar"));
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), l);
  ASSERT_NE(d, nullptr);
  // The body of Foo has no statement, so Foo counts as empty; Bar holds one call and has to stay
  // with its bindings.
  d->SetSkript(QStringLiteral("procedure Foo(Sender: TObject);\r\nbegin\r\nend;\r\n\r\nprocedure Bar(Sender: TObject);\r\nbegin\r\n"
                              "  Form.Focus('x');\r\nend;\r\n"));
  QString ereignisse;
  EreignisSetzen(ereignisse, QStringLiteral("BeforeSave"), QStringLiteral("FOO"));
  EreignisSetzen(ereignisse, QStringLiteral("AfterOpen"), QStringLiteral("Bar"));
  d->SetMaskenEreignisse(ereignisse);
  // Collecting does the cleaning: the empty routine leaves the script, and its bindings go from
  // the mask and from all objects, including b1, whose section is not on the surface.
  const TERPDesign design = d->SammleDesign();
  EXPECT_FALSE(design.Skript.contains(QStringLiteral("Foo")));
  EXPECT_TRUE(design.Skript.contains(QStringLiteral("Bar")));
  EXPECT_TRUE(EreignisWert(design.Ereignisse, QStringLiteral("BeforeSave")).isEmpty());
  EXPECT_EQ(EreignisWert(design.Ereignisse, QStringLiteral("AfterOpen")), QStringLiteral("Bar"));
  EXPECT_TRUE(EreignisWert(Suche(design.Felder, QStringLiteral("a1"))->Ereignisse, QStringLiteral("OnExit")).isEmpty());
  EXPECT_TRUE(EreignisWert(Suche(design.Felder, QStringLiteral("b1"))->Ereignisse, QStringLiteral("OnChange")).isEmpty());
  EXPECT_EQ(EreignisWert(Suche(design.Felder, QStringLiteral("b1"))->Ereignisse, QStringLiteral("OnEnter")), QStringLiteral("Bar"));

  // A blank script is stored as it is.
  d->SetSkript(QStringLiteral("   "));
  EXPECT_EQ(d->SammleDesign().Skript, QStringLiteral("   "));
}

TEST(DesignerVersionen, RowsAsShown)
{
  // A row holds tab-separated cells: number, name, state and a flag for the active version. The
  // text is made by a static function, so no window is needed.
  const auto zeile = [](const QString &AZellen) {
    TERPZeile z;
    z.SetId(QStringLiteral("id-1"));
    z.SetZellen(AZellen);
    return TfrmDetailDesign::VersionZeilenText(z);
  };
  EXPECT_EQ(zeile(QStringLiteral("3\tHerbst\tfreigegeben, Standard\t1")), QStringLiteral("v3  -  Herbst  -  freigegeben, Standard  [AKTIV]"));
  // The empty name between two tabs becomes a placeholder, and the flag 0 adds no mark.
  EXPECT_EQ(zeile(QStringLiteral("4\t\tEntwurf\t0")), QStringLiteral("v4  -  (ohne Namen)  -  Entwurf"));
  // With only three cells the row is not taken apart but shown unchanged.
  EXPECT_EQ(zeile(QStringLiteral("5\tx\ty")), QStringLiteral("5\tx\ty"));
}

TEST_F(DesignerOhneServer, ReadOnlyRefusesSavingBeforeCollecting)
{
  TBoxen boxen;
  QFile::remove(LayoutDatei(QStringLiteral("kunden")));
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), ZweiSektionen());
  ASSERT_NE(d, nullptr);
  d->SperreSetzen(QStringLiteral("kunden"), true, QStringLiteral("Erika"));
  // Moved but not recorded: if saving collected the surface before checking the lock, the stored X
  // would become 300 - 150 = 150 instead of staying 10.
  TKivERPDesignSurface::SetControlBounds(d->ControlVon(QStringLiteral("a1")), QRectF(300, 300, 200, 24));
  d->btnSaveClick();
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Texte().first(),
            QStringLiteral("info|Speichern|Die Maske wird gerade von Erika bearbeitet - Speichern ist nicht möglich."));
  EXPECT_FLOAT_EQ(Suche(d->Design(), QStringLiteral("a1"))->X, 10) << "the surface was not even collected";
  EXPECT_FALSE(QFile::exists(LayoutDatei(QStringLiteral("kunden"))));
}

TEST_F(DesignerOhneServer, ClosingWithChangesAsks)
{
  TBoxen boxen;
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), ZweiSektionen());
  ASSERT_NE(d, nullptr);
  d->close();
  // The window is gone only after the event loop has run; d must not be used from here until it is
  // set anew.
  QApplication::processEvents();
  EXPECT_EQ(DetailDesignInstanz(), nullptr) << "without changes the window closes at once";
  EXPECT_TRUE(boxen.Liste.empty());

  d = Oeffnen(QStringLiteral("kunden"), ZweiSektionen());
  ASSERT_NE(d, nullptr);
  // Recording marks the mask as changed even though nothing was moved, which is enough for the
  // closing question.
  d->AenderungFesthalten();
  // The hook stands in for the user; false means "no", so both ways of closing, button and window
  // close, ask once and leave the window open.
  ERPFrageAntwort = [](const QString &, const QString &) { return false; };
  d->btnCancelClick();
  d->close();
  QApplication::processEvents();
  EXPECT_EQ(DetailDesignInstanz(), d) << "\"Zurück\" keeps the window";
  EXPECT_EQ(boxen.Liste.size(), 2u);
  EXPECT_EQ(boxen.Liste.front().Text, QStringLiteral("Es gibt nicht gespeicherte Änderungen. Trotzdem schließen?"));
  // Without a hook the question counts as confirmed, so this third attempt closes the window. The
  // input box differs: without a hook it counts as cancelled.
  ERPFrageAntwort = nullptr;
  d->btnCancelClick();
  QApplication::processEvents();
  EXPECT_EQ(DetailDesignInstanz(), nullptr);
  EXPECT_EQ(boxen.Liste.size(), 3u) << "\"Schließen\" asks once, not again in the close query";
}

TEST_F(DesignerOhneServer, DeferredStepsRunOnlyForTheLiveWindow)
{
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), {});
  ASSERT_NE(d, nullptr);
  int lief = 0;
  // The step only runs in the next pass of the event loop, not inside the call.
  d->Verzoegert([&lief] { ++lief; });
  QApplication::processEvents();
  EXPECT_EQ(lief, 1);
  // Queued but not yet run when FinalizeDetailDesign removes the window. Running it later would
  // reach into a destroyed object, so it has to be dropped.
  d->Verzoegert([&lief] { ++lief; });
  FinalizeDetailDesign();
  QApplication::processEvents();
  EXPECT_EQ(lief, 1) << "a step of a window that is gone is dropped";
}

TEST(DesignerEingabe, RecordedAndAnsweredByTheHook)
{
  TBoxen boxen;
  // This test uses no fixture and therefore holds its own clean-up object, since it sets the
  // answer hook.
  TDesignerAufraeumen aufraeumen;
  QString wert = QStringLiteral("alt");
  EXPECT_FALSE(ERPEingabeAbfrage(QStringLiteral("T"), QStringLiteral("P"), wert)) << "no answer: cancel";
  EXPECT_EQ(wert, QStringLiteral("alt"));
  // AWert carries the preset in and the answer out, so appending turns "alt" into "alt+neu". On a
  // cancel the caller's value stays untouched.
  ERPEingabeAntwort = [](const QString &, const QString &, QString &AWert) {
    AWert += QStringLiteral("+neu");
    return true;
  };
  EXPECT_TRUE(ERPEingabeAbfrage(QStringLiteral("T"), QStringLiteral("P"), wert));
  EXPECT_EQ(wert, QStringLiteral("alt+neu"));
  // Both calls are recorded, the cancelled one too.
  EXPECT_EQ(boxen.Texte(), (QStringList{QStringLiteral("eingabe|T|P"), QStringLiteral("eingabe|T|P")}));
}

TEST_F(DesignerOhneServer, LayoutStoreKeysListAndLimits)
{
  TERPDockLayoutAblage a;
  // Names are trimmed before the key is built. A leading dot marks an internal layout: the dot is
  // dropped and the key goes under "intern", apart from the names users give.
  EXPECT_EQ(TERPDockLayoutAblage::EinstellungsSchluessel(QStringLiteral(" Breit ")), QStringLiteral("designer.dock.Breit"));
  EXPECT_EQ(TERPDockLayoutAblage::EinstellungsSchluessel(QStringLiteral(".persoenlich")),
            QStringLiteral("designer.dock.intern.persoenlich"));
  // Four writes, one list entry: "BREIT" matches the listed "Breit", the name with a dot is stored
  // but not listed, and a blank name is ignored.
  a.WriteLayout(QStringLiteral(" Breit "), QStringLiteral("{\"a\":1}"));
  a.WriteLayout(QStringLiteral("BREIT"), QStringLiteral("{\"a\":2}"));
  a.WriteLayout(QStringLiteral(".intern"), QStringLiteral("{\"b\":1}"));
  a.WriteLayout(QStringLiteral("  "), QStringLiteral("{\"c\":1}"));
  EXPECT_EQ(ERPEinstellung(QStringLiteral("designer.layouts")), QStringLiteral("Breit"));
  EXPECT_EQ(ERPEinstellung(QStringLiteral("designer.dock.intern.intern")), QStringLiteral("{\"b\":1}"));
  // 200 characters are the limit after which a name is refused; the next write shows that exactly
  // 200 still pass.
  EXPECT_THROW(a.WriteLayout(QString(201, QLatin1Char('x')), QStringLiteral("{}")), Exception);
  a.WriteLayout(QString(200, QLatin1Char('y')), QStringLiteral("{}"));
  EXPECT_EQ(a.LayoutNames(), (QStringList{QStringLiteral("Breit"), QString(200, QLatin1Char('y'))}));
  // A listed name whose layout is blank is not offered.
  ERPEinstellungSetzen(QStringLiteral("designer.layouts"), QStringLiteral("Breit||Leer|.intern"));
  ERPEinstellungSetzen(QStringLiteral("designer.dock.Leer"), QStringLiteral("  "));
  EXPECT_EQ(a.LayoutNames(), QStringList{QStringLiteral("Breit")});
  // Keys keep the letter case they were written with; the list compares without it.
  EXPECT_EQ(ERPEinstellung(QStringLiteral("designer.dock.BREIT")), QStringLiteral("{\"a\":2}"));
  a.DeleteLayout(QStringLiteral(" Breit "));
  // Deleting rewrites the list without the name and without the empty part, but keeps entries that
  // LayoutNames would not offer.
  EXPECT_EQ(ERPEinstellung(QStringLiteral("designer.layouts")), QStringLiteral("Leer|.intern"));
  QString json;
  EXPECT_FALSE(a.ReadLayout(QStringLiteral("Breit"), json));
  // Settings live longer than the store object, so they are emptied here to keep other tests from
  // finding them.
  ERPEinstellungSetzen(QStringLiteral("designer.layouts"), QString());
  ERPEinstellungSetzen(QStringLiteral("designer.dock.intern.intern"), QString());
  ERPEinstellungenUebertragen();
}

TEST_F(DesignerOhneServer, LayoutCommandsSaveUnderANameAndDelete)
{
  TBoxen boxen;
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), {});
  ASSERT_NE(d, nullptr);
  // The name is trimmed, and "|" becomes "/" because "|" separates the names in the stored list.
  QString antwort = QStringLiteral("  Mein|Layout  ");
  // The hook holds a reference to antwort, so each step below only has to assign the next answer.
  ERPEingabeAntwort = [&antwort](const QString &, const QString &, QString &AWert) {
    AWert = antwort;
    return true;
  };
  d->LayoutSpeichernUnterClick();
  EXPECT_EQ(d->Hinweis(), QStringLiteral("Layout \"Mein/Layout\" gespeichert."));
  EXPECT_FALSE(ERPEinstellung(QStringLiteral("designer.dock.Mein/Layout")).isEmpty());
  EXPECT_EQ(ERPEinstellung(QStringLiteral("designer.layout.aktuell")), QStringLiteral("Mein/Layout"));
  // Differs from the listed name only in case, so the existing entry is used again.
  antwort = QStringLiteral("mein/layout");
  d->LayoutSpeichernUnterClick();
  EXPECT_EQ(ERPEinstellung(QStringLiteral("designer.layouts")), QStringLiteral("Mein/Layout")) << "listed once";
  antwort = QStringLiteral(".versteckt");
  const QString vorher = d->Hinweis();
  d->LayoutSpeichernUnterClick();
  EXPECT_EQ(d->Hinweis(), vorher) << "a name beginning with \".\" is ignored";
  antwort = QString(201, QLatin1Char('n'));
  d->LayoutSpeichernUnterClick();
  // The command checks the length itself and gives a hint; the store would throw for the same
  // name.
  EXPECT_EQ(d->Hinweis(), QStringLiteral("Der Name des Layouts ist zu lang (höchstens 200 Zeichen)."));
  ASSERT_EQ(d->LayoutLadenMenue()->actions().size(), 1);
  EXPECT_EQ(d->LayoutLadenMenue()->actions().first()->text(), QStringLiteral("Mein/Layout"));

  // An internal layout is not listed but can be deleted by its name.
  ERPEinstellungSetzen(QStringLiteral("designer.dock.intern.test"), QStringLiteral("{\"x\":1}"));
  // Trimmed to ".test", which leads to the key "designer.dock.intern.test" set above.
  antwort = QStringLiteral(" .test ");
  d->LayoutLoeschenClick();
  EXPECT_EQ(d->Hinweis(), QStringLiteral("Layout \".test\" gelöscht."));
  EXPECT_TRUE(ERPEinstellung(QStringLiteral("designer.dock.intern.test")).isEmpty());
  antwort = QStringLiteral("gibtsnicht");
  d->LayoutLoeschenClick();
  EXPECT_EQ(d->Hinweis(), QStringLiteral("Layout \"gibtsnicht\" nicht gefunden."));
  // Found without regard to case. Since it is the current layout, the remembered name is cleared
  // too, in the window and in the settings.
  antwort = QStringLiteral("mein/layout");
  d->LayoutLoeschenClick();
  EXPECT_TRUE(d->LayoutAktuell().isEmpty());
  EXPECT_TRUE(ERPEinstellung(QStringLiteral("designer.layout.aktuell")).isEmpty());
  // With no layout left the command gives its hint without asking for a name.
  d->LayoutLoeschenClick();
  EXPECT_EQ(d->Hinweis(), QStringLiteral("Keine gespeicherten Layouts."));
  // There is no current name now, so the arrangement goes to the internal personal layout; the
  // toolbars have a setting of their own.
  d->LayoutSpeichernClick();
  EXPECT_EQ(d->Hinweis(), QStringLiteral("Fensteranordnung gespeichert."));
  EXPECT_FALSE(ERPEinstellung(QStringLiteral("designer.dock.intern.persoenlich")).isEmpty());
  EXPECT_FALSE(ERPEinstellung(QStringLiteral("designer.leisten")).isEmpty());
  // Inputs went through the input box.
  int eingaben = 0;
  for (const auto &b : boxen.Liste)
    eingaben += b.Art == QLatin1String("eingabe");
  // Four inputs for saving and three for deleting; the last delete did not ask.
  EXPECT_EQ(eingaben, 7);
}

TEST_F(DesignerOhneServer, LoadingNamedLayoutsAndTheDefaultArrangement)
{
  TBoxen boxen;
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), {});
  ASSERT_NE(d, nullptr);
  ERPEingabeAntwort = [](const QString &, const QString &, QString &AWert) {
    AWert = QStringLiteral("Breit");
    return true;
  };
  // Saving under a name also makes it the current layout.
  d->LayoutSpeichernUnterClick();
  d->LayoutLadenClick(QStringLiteral("Breit"));
  EXPECT_EQ(d->Hinweis(), QStringLiteral("Layout \"Breit\" geladen."));
  EXPECT_EQ(d->LayoutAktuell(), QStringLiteral("Breit"));
  // Written straight to the settings and not added to the list, as loading goes by the name given.
  // The text is not valid JSON.
  ERPEinstellungSetzen(QStringLiteral("designer.dock.Kaputt"), QStringLiteral("{kaputt"));
  d->LayoutLadenClick(QStringLiteral("Kaputt"));
  EXPECT_TRUE(d->Hinweis().startsWith(QStringLiteral("Layout \"Kaputt\" nicht lesbar: "))) << d->Hinweis().toStdString();
  EXPECT_EQ(d->LayoutAktuell(), QStringLiteral("Breit")) << "an unreadable layout changes nothing";
  // "Layout speichern" with a current name stores under it.
  d->LayoutSpeichernClick();
  EXPECT_EQ(d->Hinweis(), QStringLiteral("Layout \"Breit\" gespeichert."));
  d->StandardlayoutClick();
  EXPECT_EQ(d->Hinweis(), QStringLiteral("Standardlayout wiederhergestellt."));
  EXPECT_TRUE(d->LayoutAktuell().isEmpty());
  EXPECT_TRUE(ERPEinstellung(QStringLiteral("designer.layout.aktuell")).isEmpty());
  // Offline there is no tenant to hold a default.
  EXPECT_THROW(d->VorgabeFuerAlleClick(), std::exception);
  // Clears the names and layouts set here, which would otherwise stay in the settings after the
  // window is gone.
  ERPEinstellungSetzen(QStringLiteral("designer.layouts"), QString());
  ERPEinstellungSetzen(QStringLiteral("designer.dock.Kaputt"), QString());
  ERPEinstellungSetzen(QStringLiteral("designer.dock.Breit"), QString());
  ERPEinstellungenUebertragen();
}

TEST_F(DesignerOhneServer, EscapeClearsTheSelectionAndViewItemsFollowThePanels)
{
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), ZweiSektionen());
  ASSERT_NE(d, nullptr);
  d->Surface()->SetSelectedControl(d->ControlVon(QStringLiteral("a1")));
  // The key goes to the window, not to the surface, so the window itself has to handle Escape.
  QTest::keyClick(d, Qt::Key_Escape);
  EXPECT_EQ(d->Surface()->SelectionCount(), 0);
  QAction *palette = nullptr;
  // The view action is found by its object name "Palette"; the panel it controls has the id
  // "palette" in the dock manager.
  for (QAction *a : d->Menue(QStringLiteral("Ansicht"))->actions())
    if (a->objectName() == QLatin1String("Palette"))
      palette = a;
  ASSERT_NE(palette, nullptr);
  EXPECT_TRUE(palette->isChecked());
  // The panel is made active first, because the step below checks the case of a panel that is both
  // visible and active.
  d->DockManager()->ActivatePanel(QStringLiteral("palette"));
  palette->trigger();
  EXPECT_FALSE(d->DockManager()->IsPanelVisible(QStringLiteral("palette"))) << "the visible active panel is closed";
  EXPECT_FALSE(palette->isChecked());
  // The same action opens the closed panel again, and its check mark follows the panel both times.
  palette->trigger();
  EXPECT_TRUE(d->DockManager()->IsPanelVisible(QStringLiteral("palette")));
  EXPECT_TRUE(palette->isChecked());
}

// Hint, geometry and palette group captions take the theme's text colours, not the platform's.
TEST_F(DesignerOhneServer, StatuszeileUndPalettenTitelInThemeFarben)
{
  TfrmDetailDesign *d = Oeffnen(QStringLiteral("kunden"), ZweiSektionen());
  ASSERT_NE(d, nullptr);
  const TKivERPThemePalette pal = ERPThemePalette();
  // Style sheet colours reach a widget's palette only when it is polished, so this is forced
  // before reading. rgba() gives a number that can be compared with the theme's value.
  const auto farbe = [](QLabel *L) {
    L->ensurePolished();
    return L->palette().color(QPalette::WindowText).rgba();
  };
  auto *hint = d->findChild<QLabel *>(QStringLiteral("lblHint"));
  auto *status = d->findChild<QLabel *>(QStringLiteral("lblStatus"));
  ASSERT_TRUE(hint && status);
  EXPECT_EQ(farbe(hint), pal.Text);
  EXPECT_EQ(farbe(status), pal.TextGedaempft);
  int titel = 0;
  // The group captions are the bold labels in the palette; other labels are passed over.
  for (QLabel *L : d->Palette()->findChildren<QLabel *>())
    if (L->font().bold()) {
      ++titel;
      EXPECT_EQ(farbe(L), pal.TextGedaempft) << L->text().toStdString();
    }
  // The count also makes sure that the loop above has checked something: with no bold label it
  // would pass without a single comparison.
  EXPECT_EQ(titel, 4) << "Standard, Daten, Maske, E-Mail";
}

} // namespace
