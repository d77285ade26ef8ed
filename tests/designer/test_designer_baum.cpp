// The mask designer's object tree: its nodes for sections, containers and tab pages, the
// signature that decides a rebuild, the designer's own drag with its 6-pixel threshold and its
// drops, and the context menu's commands.
#include "kivDesignerHilfe.h"

#include "common/kivMausSicherung.h"
#include "common/kivTestPrint.h"

#include <QComboBox>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>

#include "core/uERPSprache.h"
#include "designer/uObjektInspektor.h"

using namespace kivDesignerTest;
using kivTest::TBoxen;

namespace {

constexpr int kBaumTestTag = Qt::UserRole + 1;

class DesignerBaum : public ::testing::Test {
protected:
  kivTest::TMausSicherung FMaus;
  TDesignerAufraeumen FAufraeumen;

  TfrmDetailDesign *Oeffnen()
  {
    TERPFieldLayout reiter = Objekt(QStringLiteral("t"), QStringLiteral("tabs"), 20, 300, 400, 240, QStringLiteral("A"));
    reiter.Optionen = QStringLiteral("Eins|Zwei");
    const TERPFieldLayoutArray layout{
        Objekt(QStringLiteral("gb"), QStringLiteral("groupbox"), 20, 20, 300, 200, QStringLiteral("A")),
        Objekt(QStringLiteral("e1"), QStringLiteral("edit"), 40, 60, 200, 26, QStringLiteral("A"), QStringLiteral("gb")),
        reiter,
        Objekt(QStringLiteral("gb2"), QStringLiteral("groupbox"), 30, 350, 300, 150, QStringLiteral("A"), QStringLiteral("t#1")),
        Objekt(QStringLiteral("e2"), QStringLiteral("edit"), 50, 390, 200, 26, QStringLiteral("A"), QStringLiteral("gb2")),
        Objekt(QStringLiteral("e3"), QStringLiteral("edit"), 500, 20, 200, 26, QStringLiteral("A")),
        Objekt(QStringLiteral("x"), QStringLiteral("edit"), 20, 20, 200, 26, QStringLiteral("B")),
        Objekt(QStringLiteral("waise"), QStringLiteral("edit"), 20, 80, 200, 26, QStringLiteral("B"), QStringLiteral("fehlt")),
    };
    DetailDesignOeffnen(DesignerModul(QStringLiteral("kunden")), layout, nullptr, QString());
    QApplication::processEvents();
    TfrmDetailDesign *d = DetailDesignInstanz();
    EXPECT_NE(d, nullptr);
    // The panel's width depends on the layout earlier tests left; the deepest node must lie
    // inside the viewport for the mouse to reach it.
    if (d) {
      d->Baum()->setMinimumWidth(260);
      QApplication::processEvents();
    }
    return d;
  }
  static QTreeWidgetItem *Knoten(TfrmDetailDesign *d, const QString &ATag)
  {
    for (QTreeWidgetItemIterator it(d->Baum()); *it; ++it)
      if ((*it)->data(0, kBaumTestTag).toString().compare(ATag, Qt::CaseInsensitive) == 0)
        return *it;
    return nullptr;
  }
  // The tree as indented lines of node texts.
  static QString Bild(QTreeWidgetItem *AItem, int ATiefe = 0)
  {
    QString s = QString(ATiefe * 2, QLatin1Char(' ')) + AItem->text(0) + QLatin1Char('\n');
    for (int i = 0; i < AItem->childCount(); ++i)
      s += Bild(AItem->child(i), ATiefe + 1);
    return s;
  }
  static void Maus(TfrmDetailDesign *d, QEvent::Type AArt, QPoint ALokal, Qt::MouseButton AKnopf, Qt::MouseButtons AGehalten)
  {
    QWidget *vp = d->Baum()->viewport();
    QMouseEvent e(AArt, QPointF(ALokal), QPointF(vp->mapToGlobal(ALokal)), AKnopf, AGehalten, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
  }
  static QPoint Mitte(TfrmDetailDesign *d, const QString &ATag)
  {
    QTreeWidgetItem *k = Knoten(d, ATag);
    EXPECT_NE(k, nullptr) << ATag.toStdString();
    return k ? d->Baum()->visualItemRect(k).center() : QPoint();
  }
  // A left drag in the tree from one node to another, in two moves of the given distance first.
  static void Ziehen(TfrmDetailDesign *d, const QString &AVon, const QString &ANach)
  {
    const QPoint von = Mitte(d, AVon), nach = Mitte(d, ANach);
    Maus(d, QEvent::MouseButtonPress, von, Qt::LeftButton, Qt::LeftButton);
    Maus(d, QEvent::MouseMove, von + QPoint(0, 7), Qt::NoButton, Qt::LeftButton);
    Maus(d, QEvent::MouseMove, nach, Qt::NoButton, Qt::LeftButton);
    Maus(d, QEvent::MouseButtonRelease, nach, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
  }
  static const TERPFieldLayout *Satz(TfrmDetailDesign *d, const char *AKey)
  {
    d->FlaecheUebernehmen();
    return Suche(d->Design(), QString::fromLatin1(AKey));
  }
};

TEST(DesignerBaumSignatur, SortedByCodeUnitAndBlindToStacking)
{
  TERPFieldLayout a = Objekt(QStringLiteral("a"), QStringLiteral("edit"), 0, 0, 1, 1, QStringLiteral("S"));
  TERPFieldLayout b = Objekt(QStringLiteral("B"), QStringLiteral("tabs"), 0, 0, 1, 1, QStringLiteral("S"));
  b.Optionen = QStringLiteral("x|y");
  TERPFieldLayout c = Objekt(QStringLiteral("\u00e4"), QStringLiteral("grid"), 0, 0, 1, 1, QStringLiteral("S"));
  c.GridModul = QStringLiteral("artikel");
  c.Rolle = QStringLiteral("r");
  EXPECT_EQ(BaumSignatur({a, b, c}), BaumSignatur({c, a, b}));
  // "B" (66) before "a" (97) before "ä" (228): code units, not a locale's order.
  EXPECT_EQ(BaumSignatur({c, a, b}), QStringLiteral("S/B/tabs//B/x|y\nS/a/edit//a\nS/\u00e4/grid//\u00e4/artikel/r"));
  TERPFieldLayout a2 = a;
  a2.X = 500;  // a move is no change of the tree
  EXPECT_EQ(BaumSignatur({a2, b, c}), BaumSignatur({a, b, c}));
  a2.Caption = QStringLiteral("neu");
  EXPECT_NE(BaumSignatur({a2, b, c}), BaumSignatur({a, b, c}));
}

TEST_F(DesignerBaum, NodesFollowSectionsContainersAndPages)
{
  TfrmDetailDesign *d = Oeffnen();
  ASSERT_NE(d->Baum(), nullptr);
  ASSERT_EQ(d->Baum()->topLevelItemCount(), 1);
  QTreeWidgetItem *wurzel = d->Baum()->topLevelItem(0);
  EXPECT_EQ(wurzel->text(0), d->Def().Caption);
  const QString bild = Bild(wurzel);
  const auto titel = [&](const char *AKey) { return d->ObjektTitel(*Suche(d->Design(), QString::fromLatin1(AKey))); };
  const QString erwartet = d->Def().Caption + QStringLiteral("\n  A\n    ") + titel("gb") + QStringLiteral("\n      ") +
                           titel("e1") + QStringLiteral("\n    ") + titel("t") + QStringLiteral("\n      Eins  [Page]\n      Zwei  [Page]\n        ") +
                           titel("gb2") + QStringLiteral("\n          ") + titel("e2") + QStringLiteral("\n    ") + titel("e3") +
                           QStringLiteral("\n  B\n    ") + titel("x") + QStringLiteral("\n    ") + titel("waise") + QStringLiteral("\n");
  EXPECT_EQ(bild, erwartet);
  EXPECT_NE(Knoten(d, QStringLiteral("TAB|A|t#1")), nullptr);
  EXPECT_NE(Knoten(d, QStringLiteral("EL|B|waise")), nullptr);

  // Selecting follows the surface without a rebuild; a click on a node selects its object.
  const QString sig = d->BaumSig();
  d->Surface()->SetSelectedControl(d->ControlVon(QStringLiteral("e3")));
  EXPECT_EQ(d->Baum()->currentItem(), Knoten(d, QStringLiteral("EL|A|e3")));
  d->Baum()->setCurrentItem(Knoten(d, QStringLiteral("EL|A|e1")));
  EXPECT_EQ(d->Surface()->SelectedControl(), d->ControlVon(QStringLiteral("e1")));
  EXPECT_EQ(d->BaumSig(), sig);
  // A section node switches the section.
  d->Baum()->setCurrentItem(Knoten(d, QStringLiteral("SEK|B")));
  QApplication::processEvents();
  EXPECT_EQ(d->AktiveSektion(), QStringLiteral("B"));
  d->SektionZeigen(QStringLiteral("A"));

  // Collapsed nodes stay collapsed across a rebuild that a caption change forces.
  Knoten(d, QStringLiteral("EL|A|gb"))->setExpanded(false);
  d->Surface()->SetSelectedControl(d->ControlVon(QStringLiteral("e3")));
  d->InspektorWert(QStringLiteral("Caption"), QStringLiteral("Neu e3"));
  EXPECT_NE(d->BaumSig(), sig);
  EXPECT_EQ(Knoten(d, QStringLiteral("EL|A|e3"))->text(0), d->ObjektTitel(*Satz(d, "e3")));
  EXPECT_FALSE(Knoten(d, QStringLiteral("EL|A|gb"))->isExpanded());
  EXPECT_TRUE(Knoten(d, QStringLiteral("EL|A|t"))->isExpanded());
  DesignerBild(d, QStringLiteral("baum/baum.png"));
}

TEST_F(DesignerBaum, DragThresholdAndDrops)
{
  TfrmDetailDesign *d = Oeffnen();
  const QPoint von = Mitte(d, QStringLiteral("EL|A|e3"));
  Maus(d, QEvent::MouseButtonPress, von, Qt::LeftButton, Qt::LeftButton);
  Maus(d, QEvent::MouseMove, von + QPoint(5, -5), Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(d->BaumZieht());
  Maus(d, QEvent::MouseMove, von + QPoint(0, 7), Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(d->BaumZieht());
  EXPECT_EQ(d->Hinweis(), ERPText(QStringLiteral("Objekt auf einen Container (Gruppenbox, Reiterseite) oder auf die Sektion ziehen.")));
  // Over itself there is no target: the dragged node stays marked; a release there does nothing.
  Maus(d, QEvent::MouseMove, von, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(d->Baum()->currentItem(), Knoten(d, QStringLiteral("EL|A|e3")));
  const int undo = d->UndoAnzahl();
  Maus(d, QEvent::MouseButtonRelease, von, Qt::LeftButton, Qt::NoButton);
  QApplication::processEvents();
  EXPECT_FALSE(d->BaumZieht());
  EXPECT_EQ(d->UndoAnzahl(), undo);

  // Onto a plain field inside a group box: into that box.
  Ziehen(d, QStringLiteral("EL|A|e3"), QStringLiteral("EL|A|e1"));
  EXPECT_EQ(Satz(d, "e3")->Parent, QStringLiteral("gb"));
  EXPECT_EQ(d->Hinweis(), ERPText(QStringLiteral("Objekt mit allen Unterobjekten umgehängt.")));
  EXPECT_EQ(Knoten(d, QStringLiteral("EL|A|e3"))->parent(), Knoten(d, QStringLiteral("EL|A|gb")));
  // Onto a page node: onto that page.
  Ziehen(d, QStringLiteral("EL|A|e3"), QStringLiteral("TAB|A|t#0"));
  EXPECT_EQ(Satz(d, "e3")->Parent, QStringLiteral("t#0"));
  // Onto another section's node: top level of its own section.
  Ziehen(d, QStringLiteral("EL|A|e3"), QStringLiteral("SEK|B"));
  EXPECT_TRUE(Satz(d, "e3")->Parent.isEmpty());
  EXPECT_EQ(Satz(d, "e3")->Sektion, QStringLiteral("A"));
  // Into its own contents: refused with the reason.
  Ziehen(d, QStringLiteral("EL|A|t"), QStringLiteral("EL|A|e2"));
  EXPECT_TRUE(Satz(d, "t")->Parent.isEmpty());
  EXPECT_EQ(d->Hinweis(), ERPText(QStringLiteral("Ein Objekt kann nicht in eines seiner eigenen Unterobjekte gehängt werden.")));
}

// The inspector's object chooser lists what the tree's rebuild hands it: the mask, every object
// of the design in its order with its section, each tab object's pages indented below it; a
// caption change refills it with the chosen entry kept, and a pick selects the page or switches
// to the object's section.
TEST_F(DesignerBaum, InspectorListFollowsTheRebuild)
{
  TfrmDetailDesign *d = Oeffnen();
  ASSERT_NE(d->Inspektor(), nullptr);
  QComboBox *box = d->Inspektor()->ObjektBox();
  const auto eintraege = [box] {
    QStringList l;
    for (int i = 0; i < box->count(); ++i)
      l << box->itemText(i);
    return l;
  };
  const auto titel = [d](const char *ATag) { return Knoten(d, QString::fromLatin1(ATag))->text(0); };
  const QString maske = d->Baum()->topLevelItem(0)->text(0) + QStringLiteral("  [dialog]");
  const QString mitA = QStringLiteral("   (A)"), mitB = QStringLiteral("   (B)");
  EXPECT_EQ(eintraege(), QStringList({maske, titel("EL|A|gb") + mitA, titel("EL|A|e1") + mitA, titel("EL|A|t") + mitA,
                                      QStringLiteral("    Eins  [page]"), QStringLiteral("    Zwei  [page]"), titel("EL|A|gb2") + mitA,
                                      titel("EL|A|e2") + mitA, titel("EL|A|e3") + mitA, titel("EL|B|x") + mitB,
                                      titel("EL|B|waise") + mitB}));
  EXPECT_EQ(titel("EL|A|e1"), QStringLiteral("e1  [edit]"));

  // A new caption rebuilds tree and list (in the design's new order); the chosen entry stays chosen.
  d->ObjektWaehlen(QStringLiteral("A"), QStringLiteral("e1"));
  EXPECT_EQ(box->currentIndex(), 2);
  d->InspektorWert(QStringLiteral("Caption"), QStringLiteral("Vorname"));
  QApplication::processEvents();
  EXPECT_EQ(titel("EL|A|e1"), QStringLiteral("Vorname  [edit]"));
  EXPECT_EQ(box->currentText(), QStringLiteral("Vorname  [edit]   (A)"));
  EXPECT_EQ(box->findText(QStringLiteral("e1  [edit]   (A)")), -1);
  EXPECT_EQ(box->count(), 11);

  // A page entry selects the page in the tree; an entry of section B switches there.
  const int seite = box->findText(QStringLiteral("    Zwei  [page]"));
  ASSERT_GE(seite, 0);
  emit box->activated(seite);
  QApplication::processEvents();
  EXPECT_EQ(d->SeiteGewaehlt(), QStringLiteral("t#1"));
  EXPECT_EQ(d->Baum()->currentItem(), Knoten(d, QStringLiteral("TAB|A|t#1")));
  EXPECT_EQ(box->currentIndex(), seite);
  const int x = box->findText(titel("EL|B|x") + mitB);
  ASSERT_GE(x, 0);
  emit box->activated(x);
  QApplication::processEvents();
  EXPECT_EQ(d->AktiveSektion(), QStringLiteral("B"));
  ASSERT_NE(d->ControlVon(QStringLiteral("x")), nullptr);
  EXPECT_EQ(d->Surface()->SelectedControl(), d->ControlVon(QStringLiteral("x")));
  EXPECT_EQ(d->Baum()->currentItem(), Knoten(d, QStringLiteral("EL|B|x")));
  EXPECT_EQ(box->currentText(), titel("EL|B|x") + mitB);
  DesignerBild(d, QStringLiteral("baum/inspektorliste.png"));
}

TEST_F(DesignerBaum, ContextMenuCommands)
{
  TfrmDetailDesign *d = Oeffnen();
  QStringList titel;
  for (QAction *a : d->BaumPopup()->actions())
    titel << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
  EXPECT_EQ(titel, QStringList({"Eigenschaften", "Beschriftung ändern...", "-", "Aus dem Container lösen", "In den Vordergrund",
                                "In den Hintergrund", "-", "Neue Seite...", "Seite umbenennen...", "Seite entfernen", "-",
                                "Löschen"}));
  EXPECT_FALSE(d->BaumMenueKontext(QStringLiteral("SEK|A")));
  EXPECT_FALSE(d->BaumMenueKontext(QString()));

  TBoxen boxen;
  ERPEingabeAntwort = [](const QString &, const QString &, QString &AWert) {
    AWert = QString();  // an empty caption is allowed
    return true;
  };
  ASSERT_TRUE(d->BaumMenueKontext(QStringLiteral("EL|A|e1")));
  const int undo = d->UndoAnzahl();
  d->BaumBeschriftungClick();
  EXPECT_EQ(Satz(d, "e1")->Caption, QString());
  EXPECT_EQ(d->UndoAnzahl(), undo + 1);

  // "Löschen" on a page node is the page's command, on an object the object question.
  ASSERT_TRUE(d->BaumMenueKontext(QStringLiteral("TAB|A|t#1")));
  EXPECT_EQ(d->PopupTabKey(), QStringLiteral("t"));
  EXPECT_EQ(d->PopupTabSeite(), 1);
  ERPFrageAntwort = [](const QString &, const QString &) { return false; };
  boxen.Liste.clear();
  d->BaumLoeschenClick();
  ASSERT_FALSE(boxen.Liste.empty());
  EXPECT_FALSE(boxen.Liste.back().Text.contains(ERPText(QStringLiteral("Objekte, die darin liegen, werden mit gelöscht."))));
  ASSERT_TRUE(d->BaumMenueKontext(QStringLiteral("EL|A|gb")));
  const QString gbTitel = d->ObjektTitel(*Satz(d, "gb"));
  boxen.Liste.clear();
  ERPFrageAntwort = nullptr;
  d->BaumLoeschenClick();
  QApplication::processEvents();
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Titel, ERPText(QStringLiteral("Frage")));
  EXPECT_EQ(boxen.Liste[0].Text, ERPTextFmt(QStringLiteral("\"%s\" wirklich löschen?"), {gbTitel}) +
                                     QStringLiteral("\r\n") + ERPText(QStringLiteral("Objekte, die darin liegen, werden mit gelöscht.")));
  EXPECT_EQ(Satz(d, "gb"), nullptr);
  EXPECT_EQ(Satz(d, "e1"), nullptr);
  EXPECT_EQ(Knoten(d, QStringLiteral("EL|A|gb")), nullptr);
}

} // namespace
