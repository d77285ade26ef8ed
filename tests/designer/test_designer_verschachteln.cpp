// The mask designer's nesting: drop targets and adoption, the repair of container loops, stacking
// by depth, container moves and anchoring, tab pages and their commands, the designer's own
// clipboard and duplicating, arranging, and the tab order and alignment order.
#include "kivDesignerHilfe.h"

#include "common/kivMausSicherung.h"

#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QTest>

#include "core/uERPSprache.h"
#include "designer/uTabReihenfolge.h"

using namespace kivDesignerTest;
using kivTest::TBoxen;

namespace {

// Opens the designer on the given layout and hands back its instance. The pending events are
// processed first, so a test starts on a surface whose queued work has already run. The tests
// assert that the result is not null before they use it.
TfrmDetailDesign *VsOeffnen(const TERPFieldLayoutArray &ALayout)
{
  DetailDesignOeffnen(DesignerModul(QStringLiteral("kunden")), ALayout, nullptr, QString());
  QApplication::processEvents();
  return DetailDesignInstanz();
}

// Shared set-up for the tests that open a designer. The destructor body runs before the members
// are destroyed, so the global dialog hook is cleared first. That matters because one test
// installs a lambda that captures a local variable by reference, which must not be called after
// the test has ended.
class DesignerVerschachteln : public ::testing::Test {
protected:
  kivTest::TMausSicherung FMaus;
  TDesignerAufraeumen FAufraeumen;
  ~DesignerVerschachteln() override { TabReihenfolgeAntwort = nullptr; }
};

// Moves an object on the surface as a drag would and runs the after-modification sequence.
void Ziehen(TfrmDetailDesign *AD, const QString &AKey, qreal X, qreal Y)
{
  QWidget *w = AD->ControlVon(AKey);
  // A fatal assertion in a void helper leaves only the helper. The calling test continues after a
  // missing key, with the failure already recorded.
  ASSERT_NE(w, nullptr) << AKey.toStdString();
  const QRectF r = TKivERPDesignSurface::ControlBounds(w);
  // Only the position changes, the size is carried over. Setting the bounds by itself does not
  // adopt, re-parent or restack anything. That happens in FlaecheGeaendert two lines below, which
  // is why the drop target table can move a label about without changing its parent.
  TKivERPDesignSurface::SetControlBounds(w, QRectF(QPointF(X, Y), r.size()));
  AD->Surface()->SetSelectedControl(w);
  AD->FlaecheGeaendert();
}

// Goes from the key to the control on the surface and from there to its layout entry. It therefore
// suits objects of the section being shown, while tests that look into other sections search
// Design() instead. The tests look the entry up again after a command, or copy it when they need
// the old values.
const TERPFieldLayout *Item(TfrmDetailDesign *AD, const QString &AKey) { return AD->ItemVon(AD->ControlVon(AKey)); }

// Position of an object among the surface's child widgets. Qt draws siblings in the order of the
// children list, so a larger index means further in front. The tests compare two such indices and
// never rely on an absolute value.
int KindIndex(TfrmDetailDesign *AD, const QString &AKey)
{
  int i = 0;
  for (QObject *o : AD->Surface()->children()) {
    // Children that are not widgets have no place in the stacking, so they are passed over without
    // being counted.
    if (!o->isWidgetType())
      continue;
    if (o == AD->ControlVon(AKey))
      return i;
    ++i;
  }
  // Also the result for a key without a control, because no child equals a null pointer.
  return -1;
}

// Builds a tab object. Its pages exist only as titles joined by "|" in Optionen: "A|B" gives page
// 0 and page 1, and objects refer to them as "key#0" and "key#1".
TERPFieldLayout Reiter(const QString &AKey, float X, float Y, float W, float H, const QString &ATitel)
{
  TERPFieldLayout l = Objekt(AKey, QStringLiteral("tabs"), X, Y, W, H);
  l.Optionen = ATitel;
  return l;
}

// Plays a left-button drag by sending the events straight to the surface, so the surface has to
// find the object under the pointer from the position. sendEvent delivers synchronously, so each
// step has been handled when the next one is built.
void MausZiehen(QWidget *ASurface, QPointF AVon, QPointF ANach)
{
  QMouseEvent druck(QEvent::MouseButtonPress, AVon, ASurface->mapToGlobal(AVon), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ASurface, &druck);
  for (int i = 1; i <= 4; ++i) {
    // Dividing by 4.0 keeps the fraction. From (150,10) to (190,50) the moves land on (160,20),
    // (170,30), (180,40) and finally exactly on the target.
    const QPointF p = AVon + (ANach - AVon) * (i / 4.0);
    // A move names no button as its cause but reports the left one as held. The release below is
    // the reverse: the left button is the cause and none is held any more.
    QMouseEvent zug(QEvent::MouseMove, p, ASurface->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ASurface, &zug);
  }
  QMouseEvent los(QEvent::MouseButtonRelease, ANach, ASurface->mapToGlobal(ANach), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(ASurface, &los);
}

} // namespace

// Checks how a container reference is split into key and page. The function is called on the
// class, so no designer has to be open and the fixture is not needed.
TEST(DesignerContainerBezug, ReadsKeyAndPage)
{
  // The split is at the first "#", and its mere presence sets MitSeite, even if no usable number
  // follows. In "a#1#2" the rest is "1#2", which is not a number, so the page falls back to 0. Of
  // ten digits only the first nine count: 1234567890 becomes 123456789, which keeps the page
  // within the range of an int.
  const struct {
    const char *Ref, *Key;
    int Seite;
    bool MitSeite;
  } faelle[] = {{"", "", 0, false},          {"abc", "abc", 0, false},          {"abc#2", "abc", 2, true},
                {"abc#x", "abc", 0, true},   {"abc#", "abc", 0, true},          {"a#1#2", "a", 0, true},
                {"a#1234567890", "a", 123456789, true}, {"#3", "", 3, true}};
  for (const auto &f : faelle) {
    SCOPED_TRACE(f.Ref);
    const auto b = TfrmDetailDesign::ContainerBezugLesen(QString::fromLatin1(f.Ref));
    EXPECT_EQ(b.Key, QString::fromLatin1(f.Key));
    EXPECT_EQ(b.Seite, f.Seite);
    EXPECT_EQ(b.MitSeite, f.MitSeite);
  }
}

TEST_F(DesignerVerschachteln, DropTargetsAndLeavingAContainer)
{
  // Anchored at the top inside the outer box. It is needed at the end of the test, where leaving
  // the container has to undo the anchoring.
  TERPFieldLayout verankert = Objekt(QStringLiteral("anker"), QStringLiteral("label"), 60, 60, 100, 20, QString(), QStringLiteral("aussen"));
  verankert.Verankerung = QStringLiteral("top");
  TfrmDetailDesign *d = VsOeffnen({Objekt(QStringLiteral("aussen"), QStringLiteral("groupbox"), 0, 0, 500, 400),
                                   Objekt(QStringLiteral("innen"), QStringLiteral("groupbox"), 50, 50, 200, 150, QString(),
                                          QStringLiteral("aussen")),
                                   Reiter(QStringLiteral("tabs1"), 0, 450, 400, 300, QStringLiteral("A|B")),
                                   Objekt(QStringLiteral("lbl"), QStringLiteral("label"), 600, 600, 80, 20),
                                   Objekt(QStringLiteral("gross"), QStringLiteral("label"), 600, 650, 520, 300), verankert});
  ASSERT_NE(d, nullptr);
  // With page 1 in front, a drop on the page area has to yield "tabs1#1". On page 0 the expected
  // reference would not hold.
  d->SetAktiveSeite(QStringLiteral("tabs1"), 1);
  // The height of the tab strip is asked from the designer, so the two tab cases below do not
  // depend on a fixed header height.
  const qreal kopf = TfrmDetailDesign::ReiterKopfHoehe(*Item(d, QStringLiteral("tabs1")));
  // The centre of the moved object decides. The label is 80 x 20, so at (100,100) its centre is
  // (140,110), inside both boxes, while at (300,300) it is (340,310), past the inner box that ends
  // at 250 and 200. The large label has its centre at (260,150) in the outer box but is 520 wide
  // against 500, so it is refused. On the tab strip, subtracting 10 puts the centre at half the
  // strip's height.
  const struct {
    const char *Was, *Key;
    qreal X, Y;
    const char *Ziel;
  } faelle[] = {
      {"centre in two nested boxes: the inner one", "lbl", 100, 100, "innen"},
      {"centre only in the outer box", "lbl", 300, 300, "aussen"},
      {"larger than the box under its centre", "gross", 0, 0, ""},
      {"over the tab strip", "lbl", 20, 450 + kopf / 2 - 10, ""},
      {"on the page area: the page shown", "lbl", 20, 450 + kopf + 40, "tabs1#1"},
      {"on the mask", "lbl", 600, 600, ""},
  };
  for (const auto &f : faelle) {
    SCOPED_TRACE(f.Was);
    QWidget *w = d->ControlVon(QString::fromLatin1(f.Key));
    const QRectF r = TKivERPDesignSurface::ControlBounds(w);
    // Only the bounds are set and the after-modification sequence does not run, so no case changes
    // a parent and the cases stay independent of each other.
    TKivERPDesignSurface::SetControlBounds(w, QRectF(QPointF(f.X, f.Y), r.size()));
    QString ziel;
    QRectF flaeche;
    // Tests the first character of the C string: an empty expected target means that AblageZiel
    // must return false.
    EXPECT_EQ(d->AblageZiel(w, ziel, flaeche), *f.Ziel != 0);
    EXPECT_EQ(ziel, QString::fromLatin1(f.Ziel));
  }
  // A drag puts it there; the indicators show the target and are locked.
  Ziehen(d, QStringLiteral("lbl"), 100, 100);
  EXPECT_EQ(Item(d, QStringLiteral("lbl"))->Parent, QStringLiteral("innen"));
  d->AblageZielZeigen(QStringLiteral("tabs1#1"));
  EXPECT_FALSE(d->ZielRahmen()->isHidden());
  EXPECT_FALSE(d->ZielReiter()->isHidden()) << "a tab page target marks its tab header";
  // Both indicators are widgets on the same surface as the designed objects. The lock keeps a drag
  // from moving them like one of those.
  EXPECT_TRUE(d->Surface()->IsLocked(d->ZielRahmen()));
  EXPECT_TRUE(d->Surface()->IsLocked(d->ZielReiter()));
  d->AblageZielZeigen(QString());
  EXPECT_TRUE(d->ZielRahmen()->isHidden());
  EXPECT_TRUE(d->ZielReiter()->isHidden());

  // Out onto the mask: the "top" anchoring inside the container becomes "none".
  Ziehen(d, QStringLiteral("anker"), 700, 20);
  // At (700,20) the centre is (750,30), to the right of the outer box and of the tab object, so no
  // container is left to hold it.
  EXPECT_TRUE(Item(d, QStringLiteral("anker"))->Parent.isEmpty());
  EXPECT_EQ(Item(d, QStringLiteral("anker"))->Verankerung, QStringLiteral("none"));
  d->FlaecheAnpassen();
  DesignerBild(d, QStringLiteral("verschachteln/ablageziel.png"));
}

TEST_F(DesignerVerschachteln, AdoptionAndContainerMoves)
{
  TfrmDetailDesign *d = VsOeffnen({Objekt(QStringLiteral("box"), QStringLiteral("groupbox"), 500, 500, 300, 200),
                                   Objekt(QStringLiteral("passt"), QStringLiteral("label"), 20, 40, 100, 20),
                                   Objekt(QStringLiteral("knapp"), QStringLiteral("label"), 20, 70, 280, 20),
                                   Objekt(QStringLiteral("ragt"), QStringLiteral("label"), 20, 100, 281, 20)});
  ASSERT_NE(d, nullptr);
  // The box's inner area: x 2..298 (the rectangle shrinks by 2), top 22. "knapp" ends 2 units
  // beyond its right edge (within the allowance), "ragt" 3 units.
  Ziehen(d, QStringLiteral("box"), 0, 0);
  // Here the container is what moves. Free objects that lie within its inner area at the new place
  // become its children, although they were not touched themselves.
  EXPECT_EQ(Item(d, QStringLiteral("passt"))->Parent, QStringLiteral("box"));
  EXPECT_EQ(Item(d, QStringLiteral("knapp"))->Parent, QStringLiteral("box"));
  EXPECT_TRUE(Item(d, QStringLiteral("ragt"))->Parent.isEmpty()) << "sticking out more than 2 units";

  // A real drag of the box: its contents come along as companions.
  const QRectF vorher = Lage(d, QStringLiteral("passt"));
  // Without the grid the drag offset is not rounded, so the positions below can be compared
  // exactly.
  d->Surface()->SetSnapToGrid(false);
  // The press at y 10 hits the caption strip of the box, above its content area that starts at 22,
  // so the box is grabbed and not one of the labels in it.
  MausZiehen(d->Surface(), QPointF(150, 10), QPointF(190, 50));
  QApplication::processEvents();
  const QRectF box = Lage(d, QStringLiteral("box"));
  const QRectF nachher = Lage(d, QStringLiteral("passt"));
  EXPECT_NE(box.topLeft(), QPointF(0, 0)) << "the box moved";
  // The box started at (0,0), so its new corner is the offset of the drag itself, and the label
  // must have moved by just that.
  EXPECT_EQ(nachher.topLeft() - vorher.topLeft(), box.topLeft()) << "the contents moved by the same offset";
  EXPECT_GT(KindIndex(d, QStringLiteral("passt")), KindIndex(d, QStringLiteral("box"))) << "nested above its container";
}

TEST_F(DesignerVerschachteln, MovingIntoContainersByCommand)
{
  // Three levels in one section: "a" holds "a2", which holds "inhalt". "b" is a free box beside
  // them and "c" a box in another section. On the second page of the tab object lies the box "gb"
  // with the label "x", used for moving out of a container.
  TfrmDetailDesign *d =
      VsOeffnen({Objekt(QStringLiteral("a"), QStringLiteral("groupbox"), 0, 0, 300, 200, QStringLiteral("Allgemein")),
                 Objekt(QStringLiteral("a2"), QStringLiteral("groupbox"), 20, 40, 200, 120, QStringLiteral("Allgemein"), QStringLiteral("a")),
                 Objekt(QStringLiteral("inhalt"), QStringLiteral("label"), 30, 80, 80, 20, QStringLiteral("Allgemein"), QStringLiteral("a2")),
                 Objekt(QStringLiteral("b"), QStringLiteral("groupbox"), 400, 0, 300, 300, QStringLiteral("Allgemein")),
                 Objekt(QStringLiteral("c"), QStringLiteral("groupbox"), 0, 0, 300, 300, QStringLiteral("Zweite")),
                 Reiter(QStringLiteral("t"), 0, 400, 500, 300, QStringLiteral("Eins|Zwei")),
                 Objekt(QStringLiteral("gb"), QStringLiteral("groupbox"), 20, 450, 300, 200, QStringLiteral("Allgemein"), QStringLiteral("t#1")),
                 Objekt(QStringLiteral("x"), QStringLiteral("label"), 40, 500, 80, 20, QStringLiteral("Allgemein"), QStringLiteral("gb"))});
  ASSERT_NE(d, nullptr);
  d->SektionZeigen(QStringLiteral("Allgemein"));
  // Never into its own nested box; the hint says why.
  EXPECT_FALSE(d->ObjektUmhaengen(QString(), QStringLiteral("a"), QStringLiteral("a2")));
  EXPECT_EQ(d->Hinweis(), ERPText("Ein Objekt kann nicht in eines seiner eigenen Unterobjekte gehängt werden."));
  // A page suffix does not get round the check: "a#1" is reduced to the key "a", the object
  // itself.
  EXPECT_FALSE(d->ObjektUmhaengen(QString(), QStringLiteral("a"), QStringLiteral("a#1")));
  // Into a sibling: it lay outside b's content area, so it goes 12 right and below the caption;
  // its contents keep their offsets.
  const TERPFieldLayout inhaltVorher = *Suche(d->Design(), QStringLiteral("inhalt"));
  ASSERT_TRUE(d->ObjektUmhaengen(QString(), QStringLiteral("a2"), QStringLiteral("b")));
  const TERPFieldLayout *a2 = Suche(d->Design(), QStringLiteral("a2"));
  EXPECT_EQ(a2->Parent, QStringLiteral("b"));
  // b starts at x 400, so 400 + 12 gives 412. The values are whole numbers that a float holds
  // exactly, so a plain comparison is enough.
  EXPECT_EQ(a2->X, 412.f);
  EXPECT_EQ(a2->Y, 24.f);
  const TERPFieldLayout *inhalt = Suche(d->Design(), QStringLiteral("inhalt"));
  // The contents follow by the offset of their box: 412 - 20 = 392 to the right and 24 - 40 = -16
  // upwards. The label thus goes from (30,80) to (422,64) and lies in its box as before.
  EXPECT_EQ(inhalt->X - inhaltVorher.X, 412.f - 20.f);
  EXPECT_EQ(inhalt->Y - inhaltVorher.Y, 24.f - 40.f);
  // Into a box of another section: the contents change section with it.
  ASSERT_TRUE(d->ObjektUmhaengen(QString(), QStringLiteral("a2"), QStringLiteral("c")));
  // Looked up in Design(), which covers the whole layout, since the section being shown does not
  // contain these objects any more.
  EXPECT_EQ(Suche(d->Design(), QStringLiteral("a2"))->Sektion, QStringLiteral("Zweite"));
  EXPECT_EQ(Suche(d->Design(), QStringLiteral("inhalt"))->Sektion, QStringLiteral("Zweite"));
  // Out of a box that lies on the second page: onto that page.
  d->AusContainerLoesenClick(QStringLiteral("x"));
  // Leaving a container goes up one level, not out to the mask. "gb" itself hangs on "t#1", so the
  // label inherits that reference together with its page.
  EXPECT_EQ(Suche(d->Design(), QStringLiteral("x"))->Parent, QStringLiteral("t#1"));
  const int undo = d->UndoAnzahl();
  d->btnUndoClick();
  // Moving out was recorded as a single step, so one undo uses up one entry and restores the old
  // parent.
  EXPECT_EQ(d->UndoAnzahl(), undo - 1);
  EXPECT_EQ(Suche(d->Design(), QStringLiteral("x"))->Parent, QStringLiteral("gb"));
}

TEST_F(DesignerVerschachteln, AnchoringPagesSelectionAndEsc)
{
  TERPFieldLayout rechts = Objekt(QStringLiteral("r"), QStringLiteral("label"), 10, 30, 80, 20, QString(), QStringLiteral("box"));
  rechts.Verankerung = QStringLiteral("rechts");
  TfrmDetailDesign *d = VsOeffnen({Objekt(QStringLiteral("box"), QStringLiteral("groupbox"), 100, 100, 300, 200), rechts,
                                   Reiter(QStringLiteral("t"), 0, 400, 400, 300, QStringLiteral("Eins|Zwei")),
                                   Objekt(QStringLiteral("p1"), QStringLiteral("label"), 20, 480, 80, 20, QString(), QStringLiteral("t#1")),
                                   Objekt(QStringLiteral("p0"), QStringLiteral("label"), 20, 520, 80, 20, QString(), QStringLiteral("t#0"))});
  ASSERT_NE(d, nullptr);
  // The stored x of 10 is replaced by the anchoring. The right edge of the box is 100 + 300 = 400,
  // less the inset of 2 and the label width of 80, which gives 318. The width itself stays as
  // stored.
  EXPECT_EQ(Lage(d, QStringLiteral("r")).left(), 100 + 300 - 2 - 80);
  EXPECT_EQ(Lage(d, QStringLiteral("r")).width(), 80);
  // After opening, page 0 is in front. Controls of the other page exist all the same and are
  // merely hidden, so ControlVon still finds them.
  EXPECT_TRUE(d->ControlVon(QStringLiteral("p1"))->isHidden()) << "page 1 is not the current page";
  EXPECT_FALSE(d->ControlVon(QStringLiteral("p0"))->isHidden());
  // Selecting an object on a page in the background has to bring that page to the front first, or
  // the selection would sit on a hidden control.
  d->ObjektWaehlen(QString(), QStringLiteral("p1"));
  EXPECT_EQ(d->AktiveSeite(QStringLiteral("t")), 1);
  EXPECT_FALSE(d->ControlVon(QStringLiteral("p1"))->isHidden());
  EXPECT_TRUE(d->ControlVon(QStringLiteral("p0"))->isHidden());
  EXPECT_EQ(d->Surface()->SelectedControl(), d->ControlVon(QStringLiteral("p1")));
  QString wo;
  // The place is returned as text through the second argument. It names the page by its title:
  // index 1 in "Eins|Zwei" is "Zwei".
  d->ObjektFreilegen(d->ControlVon(QStringLiteral("p1")), wo);
  EXPECT_EQ(wo, ERPTextFmt("Reiter \"%s\", Seite \"%s\"", {QStringLiteral("t"), QStringLiteral("Zwei")}));

  // Esc: from the page object to its page, then the tab object; from the box content to the box,
  // then nothing.
  d->AuswahlEbeneHoch();
  // A page has no control of its own that could be selected. The chosen page is therefore kept as
  // a reference of its own, and the property rows below describe it.
  EXPECT_EQ(d->SeiteGewaehlt(), QStringLiteral("t#1"));
  EXPECT_EQ(d->SeitenObjektTitel(), QStringLiteral("Zwei  [page]"));
  // Fatal, because the next lines index into this list.
  ASSERT_EQ(d->SeitenZeilen().size(), 3);
  EXPECT_EQ(d->SeitenZeilen()[1].Wert, QStringLiteral("1"));
  EXPECT_EQ(d->SeitenZeilen()[1].Option, QStringLiteral("@ro"));
  d->AuswahlEbeneHoch();
  // The page choice must be cleared when the tab object is selected, otherwise page and object
  // would both count as chosen.
  EXPECT_TRUE(d->SeiteGewaehlt().isEmpty());
  EXPECT_EQ(d->Surface()->SelectedControl(), d->ControlVon(QStringLiteral("t")));
  d->ObjektWaehlen(QString(), QStringLiteral("r"));
  d->AuswahlEbeneHoch();
  EXPECT_EQ(d->Surface()->SelectedControl(), d->ControlVon(QStringLiteral("box")));
  d->AuswahlEbeneHoch();
  // The box has no parent, so the step up from it ends with an empty selection.
  EXPECT_EQ(d->Surface()->SelectionCount(), 0);
  DesignerBild(d, QStringLiteral("verschachteln/seiten.png"));
}

TEST_F(DesignerVerschachteln, RepairStackingLocksHeaderAndDeletingWithContents)
{
  TERPFieldLayout gesperrt = Objekt(QStringLiteral("fest"), QStringLiteral("label"), 600, 600, 80, 20);
  gesperrt.Gesperrt = true;
  TERPFieldLayout kopf = Objekt(QStringLiteral("kopf"), QStringLiteral("kopfzeile"), 0, 0, 400, 48);
  // The order matters: "c" leads into the loop and comes first, so it loses its link as well.
  TfrmDetailDesign *d = VsOeffnen({kopf,
                                   Objekt(QStringLiteral("c"), QStringLiteral("groupbox"), 0, 0, 100, 100, QString(), QStringLiteral("a")),
                                   Objekt(QStringLiteral("a"), QStringLiteral("groupbox"), 0, 0, 100, 100, QString(), QStringLiteral("b")),
                                   Objekt(QStringLiteral("b"), QStringLiteral("groupbox"), 0, 0, 100, 100, QString(), QStringLiteral("a")),
                                   Objekt(QStringLiteral("self"), QStringLiteral("groupbox"), 0, 0, 100, 100, QString(), QStringLiteral("SELF#2")),
                                   Objekt(QStringLiteral("lbl"), QStringLiteral("label"), 250, 250, 80, 20, QString(), QStringLiteral("box")),
                                   Objekt(QStringLiteral("box"), QStringLiteral("groupbox"), 200, 200, 300, 200), gesperrt,
                                   Reiter(QStringLiteral("t"), 0, 500, 400, 200, QStringLiteral("Eins|Zwei")),
                                   Objekt(QStringLiteral("auf0"), QStringLiteral("label"), 20, 600, 80, 20, QString(), QStringLiteral("t#0")),
                                   Objekt(QStringLiteral("auf1"), QStringLiteral("label"), 20, 600, 80, 20, QString(), QStringLiteral("t#1"))});
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(Item(d, QStringLiteral("c"))->Parent.isEmpty()) << "leads into a loop when its turn comes";
  EXPECT_TRUE(Item(d, QStringLiteral("a"))->Parent.isEmpty());
  // The links are followed per entry in stored order. "c" goes to a, b and a again, so its link is
  // cut. "a" goes to b and back to a, so it is cut too. "b" now reaches a, which has no parent any
  // more, and may keep its link.
  EXPECT_EQ(Item(d, QStringLiteral("b"))->Parent, QStringLiteral("a")) << "the loop lost one link only";
  // "SELF#2" names the object itself: the case of the key is ignored and the page suffix does not
  // count.
  EXPECT_TRUE(Item(d, QStringLiteral("self"))->Parent.isEmpty());
  // Three objects were repaired, and the hint names the last of them in stored order.
  EXPECT_EQ(d->Hinweis(), ERPTextFmt("Hierarchie repariert: \"%s\" lag in einem eigenen Unterobjekt.", {QStringLiteral("self")}));
  EXPECT_GT(KindIndex(d, QStringLiteral("lbl")), KindIndex(d, QStringLiteral("box"))) << "stored below, stacked above";

  // Sent to the back, the label comes back above its box with the next modification.
  d->Surface()->SetSelectedControl(d->ControlVon(QStringLiteral("lbl")));
  d->HintergrundClick();
  // The command itself leaves the wrong order in place. It does not restore the rule that contents
  // lie above their container.
  EXPECT_LT(KindIndex(d, QStringLiteral("lbl")), KindIndex(d, QStringLiteral("box")));
  // Sets the object to the place where it already is. The call only serves to run the
  // after-modification sequence, which restacks all objects and not just the selected one.
  Ziehen(d, QStringLiteral("fest"), 600, 600);
  EXPECT_GT(KindIndex(d, QStringLiteral("lbl")), KindIndex(d, QStringLiteral("box")));

  // Locked: no drag moves it.
  EXPECT_TRUE(d->Surface()->IsLocked(d->ControlVon(QStringLiteral("fest"))));
  const QRectF festVorher = Lage(d, QStringLiteral("fest"));
  // The drag starts in the middle of the label, so it would take hold of it if it were not locked.
  MausZiehen(d->Surface(), festVorher.center(), festVorher.center() + QPointF(60, 50));
  EXPECT_EQ(Lage(d, QStringLiteral("fest")), festVorher);

  // A header never lower than 24.
  QWidget *k = d->ControlVon(QStringLiteral("kopf"));
  const QRectF kr = TKivERPDesignSurface::ControlBounds(k);
  // The height of 10 is set directly. The lower limit of 24 is enforced in the after-modification
  // sequence, so the check comes after FlaecheGeaendert.
  TKivERPDesignSurface::SetControlBounds(k, QRectF(kr.topLeft(), QSizeF(kr.width(), 10)));
  d->Surface()->SetSelectedControl(k);
  d->FlaecheGeaendert();
  EXPECT_EQ(Item(d, QStringLiteral("kopf"))->H, 24.f);

  // Deleting the tab object takes the objects of all its pages; undo brings them back.
  const int n = d->ItemAnzahl();
  d->Surface()->SetSelectedControl(d->ControlVon(QStringLiteral("t")));
  d->AuswahlLoeschen();
  // The tab object and one label on each of its two pages. The label on the hidden page counts as
  // well, although it could not be seen when deleting.
  EXPECT_EQ(d->ItemAnzahl(), n - 3);
  EXPECT_EQ(d->ControlVon(QStringLiteral("auf1")), nullptr);
  d->btnUndoClick();
  EXPECT_EQ(d->ItemAnzahl(), n);
  EXPECT_EQ(Item(d, QStringLiteral("auf1"))->Parent, QStringLiteral("t#1"));
}

TEST_F(DesignerVerschachteln, TabPagesAndTheirCommands)
{
  // Collects the message boxes, whose texts are checked further down.
  TBoxen boxen;
  TERPFieldLayout leer = Reiter(QStringLiteral("leer"), 0, 0, 400, 200, QString());
  TfrmDetailDesign *d = VsOeffnen({leer, Reiter(QStringLiteral("t"), 0, 300, 600, 300, QStringLiteral("A|B|C")),
                                   Objekt(QStringLiteral("o0"), QStringLiteral("label"), 10, 380, 80, 20, QString(), QStringLiteral("t#0")),
                                   Objekt(QStringLiteral("o1"), QStringLiteral("label"), 10, 380, 80, 20, QString(), QStringLiteral("t#1")),
                                   Objekt(QStringLiteral("o2"), QStringLiteral("label"), 10, 380, 80, 20, QString(), QStringLiteral("t#2"))});
  ASSERT_NE(d, nullptr);
  // A copy, so that the width checks keep working on this state whatever the commands below do to
  // the entry.
  const TERPFieldLayout l = *Item(d, QStringLiteral("t"));
  EXPECT_EQ(TfrmDetailDesign::ReiterBreite(QStringLiteral("i"), l), 56) << "the minimum";
  EXPECT_LE(TfrmDetailDesign::ReiterBreite(QStringLiteral("A"), l), TfrmDetailDesign::ReiterBreite(QStringLiteral("Ein langer Titel"), l));
  // Sums three tabs with the width of "A", which takes "B" and "C" to be equally wide. One unit
  // beyond this sum no tab may be found.
  const qreal breite = 3 * TfrmDetailDesign::ReiterBreite(QStringLiteral("A"), l);
  EXPECT_EQ(d->ReiterAnPunkt(d->ControlVon(QStringLiteral("t")), l, breite + 1), -1) << "right of the last tab";
  EXPECT_EQ(d->ReiterAnPunkt(d->ControlVon(QStringLiteral("t")), l, 1), 0);

  // Without a page context the commands say so.
  d->SetPopupTab(QString(), -1);
  // The page commands take no argument. They act on the object and page that SetPopupTab set last,
  // not on the selection.
  d->NeueSeiteClick();
  EXPECT_EQ(d->Hinweis(), ERPText("Dieser Punkt gilt nur für ein Reiter-Objekt."));

  // An empty title list shows "Page 1" and a new page proposes and stores exactly that.
  QString vorschlag;
  // Answers the input prompt. The value comes in as the proposal and goes out as the text entered,
  // and returning true accepts it. Leaving it unchanged here means that the proposal itself gets
  // stored.
  ERPEingabeAntwort = [&vorschlag](const QString &, const QString &, QString &AWert) {
    vorschlag = AWert;
    return true;
  };
  d->SetPopupTab(QStringLiteral("leer"), 0);
  d->NeueSeiteClick();
  EXPECT_EQ(vorschlag, ERPTextFmt("Page %d", {1}));
  // The list then holds one title and not two: the page that was only displayed for the empty list
  // has become a stored one. The object keeps a single page, which the check for the last page
  // further down relies on.
  EXPECT_EQ(Item(d, QStringLiteral("leer"))->Optionen, ERPTextFmt("Page %d", {1}));
  // "|" becomes "/".
  ERPEingabeAntwort = [](const QString &, const QString &, QString &AWert) {
    AWert = QStringLiteral("  Kopf|Fuß ");
    return true;
  };
  d->SetPopupTab(QStringLiteral("t"), 1);
  d->SeiteUmbenennenClick();
  // Blanks at both ends are removed. The "|" has to be replaced because it separates the titles:
  // kept as it is, renaming would turn three pages into four and shift the references to those
  // behind it.
  EXPECT_EQ(Item(d, QStringLiteral("t"))->Optionen, QStringLiteral("A|Kopf/Fuß|C"));

  // Removing page 1 of 3: its objects go to page 0, page 2 becomes page 1, page 0 is current.
  d->SetAktiveSeite(QStringLiteral("t"), 2);
  // The popup context still points to page 1 from the renaming, while page 2 is in front. The
  // command removes the page of the context and not the one shown.
  d->SeiteEntfernenClick();
  EXPECT_EQ(Item(d, QStringLiteral("t"))->Optionen, QStringLiteral("A|C"));
  // References hold a page number, so they have to be rewritten along with the titles. Without
  // that, "o2" would still point to page 2, which no longer exists.
  EXPECT_EQ(Item(d, QStringLiteral("o1"))->Parent, QStringLiteral("t#0"));
  EXPECT_EQ(Item(d, QStringLiteral("o2"))->Parent, QStringLiteral("t#1"));
  EXPECT_EQ(d->AktiveSeite(QStringLiteral("t")), 0);
  EXPECT_EQ(d->Hinweis(), ERPText("Seite entfernt."));

  // Page 0 cannot go left, the last page cannot go right; page 1 left swaps titles and contents.
  const int undo = d->UndoAnzahl();
  d->SetPopupTab(QStringLiteral("t"), 0);
  d->SeiteLinksClick();
  d->SetPopupTab(QStringLiteral("t"), 1);
  d->SeiteRechtsClick();
  EXPECT_EQ(d->UndoAnzahl(), undo) << "nothing happened";
  // The context is still page 1, the last one. To the right it was refused, to the left it is
  // possible.
  d->SeiteLinksClick();
  EXPECT_EQ(Item(d, QStringLiteral("t"))->Optionen, QStringLiteral("C|A"));
  // The page numbers of the objects are exchanged together with the titles, so "o2" stays under
  // "C" and "o0" under "A".
  EXPECT_EQ(Item(d, QStringLiteral("o2"))->Parent, QStringLiteral("t#0"));
  EXPECT_EQ(Item(d, QStringLiteral("o0"))->Parent, QStringLiteral("t#1"));
  EXPECT_EQ(d->AktiveSeite(QStringLiteral("t")), 0);

  // The last page stays.
  d->SetPopupTab(QStringLiteral("leer"), 0);
  d->SeiteEntfernenClick();
  // Fatal, because back() must not be called on an empty list.
  ASSERT_FALSE(boxen.Liste.empty());
  EXPECT_EQ(boxen.Liste.back().Text, ERPText("Die letzte Seite eines Reiters kann nicht entfernt werden."));

  // The page menu holds the five commands.
  ASSERT_NE(d->ReiterMenue(), nullptr);
  QStringList namen;
  for (QAction *a : d->ReiterMenue()->actions())
    namen << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
  // The names of the actions are compared in menu order, with "-" standing for a separator, so
  // both the grouping and the sequence are fixed here.
  EXPECT_EQ(namen.join(QLatin1Char(',')),
            QStringLiteral("Neue Seite...,Seite umbenennen...,Seite entfernen,-,Seite nach links,Seite nach rechts"));
  DesignerBild(d, QStringLiteral("verschachteln/reiter.png"));
}

TEST_F(DesignerVerschachteln, ClipboardAndDuplicating)
{
  TERPFieldLayout menu = Objekt(QStringLiteral("sektionsmenu"), QStringLiteral("sektionsmenu"), 0, 0, 150, 300);
  TfrmDetailDesign *d =
      VsOeffnen({Objekt(QStringLiteral("box"), QStringLiteral("groupbox"), 0, 0, 300, 200, QStringLiteral("A")),
                 Objekt(QStringLiteral("l1"), QStringLiteral("label"), 10, 40, 80, 20, QStringLiteral("A"), QStringLiteral("box")),
                 Objekt(QStringLiteral("l2"), QStringLiteral("label"), 10, 70, 80, 20, QStringLiteral("A"), QStringLiteral("box")),
                 Objekt(QStringLiteral("e"), QStringLiteral("edit"), 10, 100, 200, 26, QStringLiteral("A"), QStringLiteral("box")),
                 Reiter(QStringLiteral("t"), 0, 300, 400, 200, QStringLiteral("X|Y")),
                 Objekt(QStringLiteral("tl"), QStringLiteral("label"), 10, 380, 80, 20, QStringLiteral("A"), QStringLiteral("t#1")),
                 Objekt(QStringLiteral("b1"), QStringLiteral("label"), 10, 10, 80, 20, QStringLiteral("B")), menu});
  ASSERT_NE(d, nullptr);
  d->SektionZeigen(QStringLiteral("A"));
  auto *s = d->Surface();
  // Copying a box copies its contents (and never the section menu).
  s->SelectControls({d->ControlVon(QStringLiteral("box")), d->ControlVon(QStringLiteral("sektionsmenu"))});
  d->KopierenClick();
  // Only the box and the menu were selected. The four entries are the box and its three children,
  // and the menu is left out.
  ASSERT_EQ(d->Zwischenablage().size(), 4);
  const int n = d->ItemAnzahl();
  d->EinfuegenClick();
  ASSERT_EQ(d->ItemAnzahl(), n + 4);
  // The pasted objects form the new selection, with the box ahead of its contents. The two lookups
  // by index below depend on this order.
  ASSERT_EQ(s->SelectionCount(), 4);
  const TERPFieldLayout *neuBox = d->ItemVon(s->Selection(0));
  const TERPFieldLayout *neuL1 = d->ItemVon(s->Selection(1));
  EXPECT_NE(neuBox->Key, QStringLiteral("box"));
  // The keys in this layout are short, so the length of 36 shows that a new key was drawn.
  EXPECT_EQ(neuBox->Key.size(), 36);
  // The parent reference is translated to the new key. Otherwise the copies would hang in the
  // original box.
  EXPECT_EQ(neuL1->Parent, neuBox->Key);
  // Pasting shifts by 16 in both directions: 10 + 16 = 26 and 40 + 16 = 56.
  EXPECT_EQ(neuL1->X, 26.f);
  EXPECT_EQ(neuL1->Y, 56.f);

  // A label alone stays in its box.
  s->SelectControls({d->ControlVon(QStringLiteral("l1"))});
  d->KopierenClick();
  d->EinfuegenClick();
  // Its box was not copied along, so there is no new key to translate to, and the reference to the
  // existing box is kept.
  EXPECT_EQ(d->ItemVon(s->SelectedControl())->Parent, QStringLiteral("box"));
  EXPECT_NE(d->ItemVon(s->SelectedControl())->Key, QStringLiteral("l1"));

  // Cut and paste keeps the key; pasting again draws a new one.
  s->SelectControls({d->ControlVon(QStringLiteral("l2"))});
  d->AusschneidenClick();
  EXPECT_EQ(d->ControlVon(QStringLiteral("l2")), nullptr);
  // Cutting has freed the key "l2", so the first paste can take it again. At the second paste it
  // is in use, and a new one must be drawn.
  d->EinfuegenClick();
  EXPECT_NE(d->ControlVon(QStringLiteral("l2")), nullptr);
  d->EinfuegenClick();
  EXPECT_NE(d->ItemVon(s->SelectedControl())->Key, QStringLiteral("l2"));

  // Duplicating the box: the box and its label, not its edit field; an edit alone does nothing.
  const int vorDup = d->ItemAnzahl();
  s->SelectControls({d->ControlVon(QStringLiteral("e"))});
  d->btnDuplizierenClick();
  EXPECT_EQ(d->ItemAnzahl(), vorDup);
  s->SelectControls({d->ControlVon(QStringLiteral("t"))});
  d->btnDuplizierenClick();
  // The tab object and the label on its page 1, which is in the background, make two new objects.
  ASSERT_EQ(d->ItemAnzahl(), vorDup + 2);
  const QString tKopie = d->ItemVon(s->SelectedControl())->Key;
  bool gefunden = false;
  // The copy's key replaces the old one in the parent reference, while the page part "#1" has to
  // survive.
  for (const TERPFieldLayout &l : d->FlaechenObjekte())
    if (l.Parent == tKopie + QStringLiteral("#1"))
      gefunden = true;
  EXPECT_TRUE(gefunden) << "the label copy lies on the copy's second page";

  // A copy from section A pasted into section B, where the key is unused on the surface but
  // taken in the layout: a new key, and the layout keeps its keys unique.
  s->SelectControls({d->ControlVon(QStringLiteral("tl"))});
  d->KopierenClick();
  d->SektionZeigen(QStringLiteral("B"));
  d->EinfuegenClick();
  EXPECT_NE(d->ItemVon(s->SelectedControl())->Key, QStringLiteral("tl"));
  // Gathers the entries of all sections. Looking only at section B would miss a clash with the
  // original in section A.
  const TERPFieldLayoutArray alle = d->FelderSammeln();
  QSet<QString> keys;
  for (const TERPFieldLayout &l : alle) {
    // Compared in lower case because references to keys ignore case, so two keys that differ only
    // in case would count as the same object.
    EXPECT_FALSE(keys.contains(l.Key.toLower())) << l.Key.toStdString();
    keys.insert(l.Key.toLower());
  }
  // The context menu.
  QStringList namen;
  for (QAction *a : d->FlaechenMenue()->actions())
    namen << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
  // The count includes the separators.
  EXPECT_EQ(namen.size(), 19);
  EXPECT_EQ(namen.first(), QStringLiteral("Ausschneiden"));
  EXPECT_EQ(namen.last(), QStringLiteral("Alles auswählen"));
}

TEST_F(DesignerVerschachteln, ArrangingAndTheGeometryReadout)
{
  TfrmDetailDesign *d = VsOeffnen({Objekt(QStringLiteral("a"), QStringLiteral("label"), 40, 0, 100, 20),
                                   Objekt(QStringLiteral("b"), QStringLiteral("label"), 10, 50, 60, 20),
                                   Objekt(QStringLiteral("c"), QStringLiteral("label"), 25, 100, 80, 20),
                                   Objekt(QStringLiteral("e"), QStringLiteral("label"), 90, 150, 80, 20),
                                   Reiter(QStringLiteral("t"), 300, 300, 300, 200, QStringLiteral("X|Y"))});
  ASSERT_NE(d, nullptr);
  auto *s = d->Surface();
  s->SetSnapToGrid(false);
  // Changes position and width only and runs no after-modification sequence, so preparing a case
  // adds no undo step.
  const auto setze = [d](const char *AKey, qreal X, qreal W) {
    QWidget *w = d->ControlVon(QString::fromLatin1(AKey));
    const QRectF r = TKivERPDesignSurface::ControlBounds(w);
    TKivERPDesignSurface::SetControlBounds(w, QRectF(X, r.y(), W, r.height()));
  };
  const auto x = [d](const char *AKey) { return Lage(d, QString::fromLatin1(AKey)).x(); };
  // Selects in the order given. The order matters, as some of the commands take one object of the
  // selection as their model.
  const auto wahl = [d, s](std::initializer_list<const char *> AKeys) {
    QList<QWidget *> l;
    for (const char *k : AKeys)
      l << d->ControlVon(QString::fromLatin1(k));
    s->SelectControls(l);
  };
  // Left edges.
  wahl({"a"});
  const int undo = d->UndoAnzahl();
  s->AlignSelectionLeft();
  EXPECT_EQ(d->UndoAnzahl(), undo) << "one object: nothing";
  wahl({"a", "b", "c"});
  s->AlignSelectionLeft();
  // The leftmost edge of the three, at 40, 10 and 25, is the target.
  EXPECT_EQ(x("a"), 10);
  EXPECT_EQ(x("c"), 10);
  EXPECT_EQ(d->UndoAnzahl(), undo + 1) << "recorded by the after-modification sequence";
  // Right edges.
  setze("a", 0, 100);
  setze("b", 50, 70);
  wahl({"a", "b"});
  s->AlignSelectionRight();
  // The right edges are at 100 and 50 + 70 = 120. The larger one counts, so "a" goes to 120 - 100
  // = 20 and "b" stays.
  EXPECT_EQ(x("a"), 20);
  EXPECT_EQ(x("b"), 50);
  // Centres follow the first selected object.
  setze("a", 0, 100);
  setze("b", 200, 20);
  wahl({"a", "b"});
  s->AlignSelectionCentersX();
  // The centre of "a" is at 50. With a width of 20, "b" has to start at 40.
  EXPECT_EQ(x("b"), 40);
  // Distribution of four at 0, 10, 20, 90, in any selection order.
  setze("a", 0, 10);
  setze("b", 10, 10);
  setze("c", 20, 10);
  setze("e", 90, 10);
  wahl({"c", "e", "a", "b"});
  s->DistributeSelectionHorizontally();
  // The gaps are made equal while the outer two stay put. From 0 to 100 there are 60 units free
  // beside four widths of 10, so each of the three gaps gets 20: "b" starts at 0 + 10 + 20 = 30
  // and "c" at 30 + 10 + 20 = 60.
  EXPECT_EQ(x("b"), 30);
  EXPECT_EQ(x("c"), 60);
  // The primary selection's width.
  setze("a", 0, 100);
  setze("b", 0, 30);
  wahl({"a", "b"});
  s->MakeSelectionSameWidth();
  // "b" was selected last and gives the width. The model here is thus the last selected object,
  // while centring follows the first.
  EXPECT_EQ(Lage(d, QStringLiteral("a")).width(), 30);

  // The topmost child stepping forward records nothing.
  QWidget *oben = nullptr;
  // The children are listed from back to front, so the last hit is the topmost designed object.
  // Widgets without a layout entry, such as the indicators, are skipped.
  for (QObject *o : s->children())
    if (d->ItemVon(qobject_cast<QWidget *>(o)))
      oben = static_cast<QWidget *>(o);
  ASSERT_NE(oben, nullptr);
  // Brings it in front of those other widgets as well, so that there is really nothing left to
  // step over.
  oben->raise();
  s->SetSelectedControl(oben);
  const int vorStep = d->UndoAnzahl();
  d->EbeneVorClick();
  EXPECT_EQ(d->UndoAnzahl(), vorStep);
  d->EbeneZurueckClick();
  EXPECT_EQ(d->UndoAnzahl(), vorStep + 1);

  // The readout; a resize below half a unit does not rebuild the tab header.
  QWidget *t = d->ControlVon(QStringLiteral("t"));
  s->SetSelectedControl(t);
  d->GeometrieAnzeigen(QRectF(300, 300, 300, 200));
  EXPECT_EQ(d->GeometrieText(), Format(ERPText("X: %.0f   Y: %.0f   B: %.0f   H: %.0f"), {300.0, 300.0, 300.0, 200.0}));
  // The guarded pointer turns null as soon as the object is destroyed, which is how a rebuilt
  // header shows. value(0) yields null instead of failing if there is no child.
  const QPointer<QObject> kopf = t->children().value(0);
  ASSERT_FALSE(kopf.isNull());
  // The width differs by 0.3 and stays below the threshold. The 20 units of the next call exceed
  // it, and the old header is gone directly after the call, without events being processed.
  d->GeometrieAnzeigen(QRectF(300, 300, 300.3, 200));
  EXPECT_FALSE(kopf.isNull()) << "not rebuilt";
  d->GeometrieAnzeigen(QRectF(300, 300, 320, 200));
  EXPECT_TRUE(kopf.isNull()) << "rebuilt";
}

TEST_F(DesignerVerschachteln, TabOrderAndAlignmentOrder)
{
  TBoxen boxen;
  // Builds a field with the properties that decide about the tab order. The defaults describe an
  // edit field with a tab stop in section A, so the calls name only what deviates.
  const auto feld = [](const char *AKey, int AIndex, float Y, bool ATabStopp = true, const char *ASektion = "A",
                       const char *AArt = "edit") {
    TERPFieldLayout l = Objekt(QString::fromLatin1(AKey), QString::fromLatin1(AArt), 10, Y, 200, 26, QString::fromLatin1(ASektion));
    l.TabReihenfolge = AIndex;
    l.TabStopp = ATabStopp;
    return l;
  };
  TfrmDetailDesign *d = VsOeffnen({feld("zwei", 2, 50), feld("ohne", 0, 10), feld("eins", 1, 80), feld("aus", 7, 5, false, "A", "checkbox"),
                                   feld("label", 9, 5, true, "A", "label"), feld("fremd", 4, 5, true, "B"),
                                   feld("nur1", 0, 10, true, "C", "label"), feld("nur2", 0, 20, true, "C", "label")});
  ASSERT_NE(d, nullptr);
  d->SektionZeigen(QStringLiteral("A"));
  QStringList gezeigt;
  // The hook stands in for the user at the dialog, and its result says whether the dialog was
  // accepted. The keys are noted before the buttons are pressed, so that the order offered is
  // checked and not the changed one.
  TabReihenfolgeAntwort = [&gezeigt](TfrmTabReihenfolge *ADlg) {
    gezeigt = ADlg->Keys();
    ADlg->HochClick();  // on the first item: nothing
    ADlg->RunterClick();
    return true;
  };
  d->btnTabReihenfolgeClick();
  // Sorted by the stored index, with 0 meaning no place yet and therefore coming last although
  // "ohne" lies higher up. The field of section B is not offered.
  EXPECT_EQ(gezeigt.join(QLatin1Char(',')), QStringLiteral("eins,zwei,ohne"));
  // Moving the first item down turns eins, zwei, ohne into zwei, eins, ohne. Accepting numbers the
  // list from 1 without gaps, so "ohne" gets an index as well.
  EXPECT_EQ(Item(d, QStringLiteral("zwei"))->TabReihenfolge, 1);
  EXPECT_EQ(Item(d, QStringLiteral("eins"))->TabReihenfolge, 2);
  EXPECT_EQ(Item(d, QStringLiteral("ohne"))->TabReihenfolge, 3);
  EXPECT_EQ(Item(d, QStringLiteral("aus"))->TabReihenfolge, 7) << "no tab stop: not listed";
  // The label has its tab stop set and is still not listed, because it takes no input. Its index
  // therefore stays at 9.
  EXPECT_EQ(Item(d, QStringLiteral("label"))->TabReihenfolge, 9);
  // Cancel changes nothing.
  const int undo = d->UndoAnzahl();
  TabReihenfolgeAntwort = [](TfrmTabReihenfolge *ADlg) {
    ADlg->RunterClick();
    return false;
  };
  d->btnTabReihenfolgeClick();
  // The order was changed in the dialog before it was cancelled. Neither the layout nor the undo
  // list may show a trace of that.
  EXPECT_EQ(d->UndoAnzahl(), undo);
  EXPECT_EQ(Item(d, QStringLiteral("zwei"))->TabReihenfolge, 1);

  // A section with labels only: no tab order, but an alignment order; undo restores it.
  d->SektionZeigen(QStringLiteral("C"));
  // Emptied so that the size checked below counts this one message only.
  boxen.Liste.clear();
  d->btnTabReihenfolgeClick();
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Text, ERPText("Keine Eingabefelder in dieser Sektion."));
  TabReihenfolgeAntwort = [](TfrmTabReihenfolge *ADlg) {
    ADlg->RunterClick();
    return true;
  };
  // The alignment order has no index field. It is the sequence of the entries in the layout, which
  // is why it is read here by walking through Design().
  const auto reihe = [d] {
    QStringList k;
    for (const TERPFieldLayout &l : d->Design())
      if (l.Sektion == QLatin1String("C"))
        k << l.Key;
    return k.join(QLatin1Char(','));
  };
  EXPECT_EQ(reihe(), QStringLiteral("nur1,nur2"));
  d->btnAlignReihenfolgeClick();
  EXPECT_EQ(reihe(), QStringLiteral("nur2,nur1"));
  d->btnUndoClick();
  EXPECT_EQ(reihe(), QStringLiteral("nur1,nur2"));

  // The dialog itself.
  TfrmTabReihenfolge dlg;
  // Captions and keys are parallel lists. The dialog shows the former and returns the latter, so
  // both have to move together.
  dlg.Fuellen({QStringLiteral("x"), QStringLiteral("y")}, {QStringLiteral("kx"), QStringLiteral("ky")});
  dlg.Liste()->setCurrentRow(1);
  dlg.RunterClick();
  EXPECT_EQ(dlg.Keys().join(QLatin1Char(',')), QStringLiteral("kx,ky")) << "the last cannot go down";
  dlg.HochClick();
  EXPECT_EQ(dlg.Keys().join(QLatin1Char(',')), QStringLiteral("ky,kx"));
  // The selection travels with the item, so pressing the button repeatedly keeps moving the same
  // one.
  EXPECT_EQ(dlg.Liste()->currentRow(), 0) << "the moved item stays selected";
}
