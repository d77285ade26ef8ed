// The mask designer's relations between modules, the field palette, and placing objects on the
// surface from an armed kind, field or relation.
#include "kivDesignerHilfe.h"

#include "common/kivMausSicherung.h"

#include <QGraphicsView>
#include <QLineEdit>
#include <QTest>

#include "core/uERPSprache.h"
#include "designer/uERPBeziehungen.h"
#include "designer/uFelderPalette.h"
#include "common/kivBoxen.h"
#include "controls/uERPDialog.h"

using namespace kivDesignerTest;

namespace {

// Checks how relations between modules are described and listed, how the field palette builds,
// filters and drags its tree, and how the designer turns an armed entry into an object. Placing
// mostly takes two steps: a call ending in Vormerken arms something, then ObjektPlatzieren puts it
// at a point and leaves it selected. The tests therefore read a new object through the surface's
// selection. This helper opens the designer for a module, lets the event loop run and returns the
// instance, which the tests check for null before use.
TfrmDetailDesign *PlatzierenOeffnen(const QString &AModul, const TERPFieldLayoutArray &ALayout = {})
{
  DetailDesignOeffnen(DesignerModul(AModul), ALayout, nullptr, QString());
  QApplication::processEvents();
  return DetailDesignInstanz();
}

// The guards are members, so they are in place before the test body starts and are released even
// when an ASSERT leaves it early. Members are destroyed in reverse order, FAufraeumen before
// FMaus.
class DesignerPlatzieren : public ::testing::Test {
protected:
  kivTest::TMausSicherung FMaus;
  TDesignerAufraeumen FAufraeumen;
};

// A right arrow with a space on either side, as it stands between the two ends of a relation in
// technical texts and captions.
const QString kPfeil = QStringLiteral(" ") + QChar(0x2192) + QStringLiteral(" ");

// One relation is changed step by step, so each expectation builds on the values set before it.
TEST(DesignerBeziehungen, TechnicalTextAndGridParent)
{
  TERPBeziehung b;
  // In a reference the column belongs to the module itself and points to the other module's id,
  // hence "customer_id" on the left and "kunden.id" on the right.
  b.Art = TERPBeziehungsArt::baBezug;
  b.Feld = QStringLiteral("customer_id");
  b.Modul = QStringLiteral("kunden");
  EXPECT_EQ(b.Technik(), QStringLiteral("customer_id") + kPfeil + QStringLiteral("kunden.id"));
  EXPECT_EQ(b.GridParent(), QString()) << "only details have a grid parent";
  // The same values read the other way round for a detail: now kunden is the module that holds
  // customer_id, and it points to the id of the module being designed.
  b.Art = TERPBeziehungsArt::baDetail;
  EXPECT_EQ(b.Technik(), QStringLiteral("kunden.customer_id") + kPfeil + QStringLiteral("id"));
  EXPECT_EQ(b.GridParent(), QStringLiteral("customer_id"));
  b.Wert = QStringLiteral("ID");
  EXPECT_EQ(b.GridParent(), QStringLiteral("customer_id")) << "the value column id is compared ignoring case";
  // A value column other than id has to be named, so it is appended after an equals sign:
  // customer_id becomes customer_id=number.
  b.Wert = QStringLiteral("number");
  EXPECT_EQ(b.GridParent(), QStringLiteral("customer_id=number"));

  // Without a target module nothing follows the arrow; without a role there are no brackets.
  EXPECT_EQ(ERPVerknuepfung(QStringLiteral("kunden"), QString(), QString()).Technik(),
            QStringLiteral("verknuepfungen") + kPfeil);
  // The role for pictures is recognised in capitals too and gives a table name alone, without
  // arrow or target. The role "partner" in the next check goes into brackets instead.
  EXPECT_EQ(ERPVerknuepfung(QStringLiteral("kunden"), QStringLiteral("x"), QStringLiteral("BILDER")).Technik(),
            QStringLiteral("bildzuordnungen"));
  EXPECT_EQ(ERPVerknuepfung(QStringLiteral("kunden"), QStringLiteral("x"), QStringLiteral("partner")).Technik(),
            QStringLiteral("verknuepfungen [partner]") + kPfeil + QStringLiteral("x"));
  EXPECT_EQ(ERPVerknuepfung(QStringLiteral("a"), QString(), QString()).Caption, ERPText("Verknüpfte Datensätze"));
  EXPECT_EQ(ERPVerknuepfung(QStringLiteral("a"), QStringLiteral("unbekannt54"), QStringLiteral("r")).Caption,
            QStringLiteral("unbekannt54 [r]")) << "an unknown module's caption is its id";
}

// Looks at the same fixture table from both ends: first the references it holds, then the details
// that the documents module gets because of them.
TEST(DesignerBeziehungen, ReferencesDetailsAndExclusions)
{
  ERPModuleRegistrieren();
  // A fixture that refers twice to the documents (the id-column rule maps both columns there) and
  // once to itself by name, which the id-column rule never counts.
  ERPTabelleRegistrieren(QStringLiteral("t54verweise"), QStringLiteral("Verweise54"),
                         {QStringLiteral("id"), QStringLiteral("document_id"), QStringLiteral("other_document_id"),
                          QStringLiteral("customer_id"), QStringLiteral("nichts_id")},
                         {QStringLiteral("Nr"), QStringLiteral("Beleg"), QStringLiteral("Anderer Beleg"),
                          QStringLiteral("Kunde"), QStringLiteral("Nichts")});
  const TERPBeziehungen bez = ERPBezuegeVon(QStringLiteral("t54verweise"));
  // Five columns give three references. The table's own id is none, and nichts_id is dropped
  // because no module fits its name.
  ASSERT_EQ(bez.size(), 3);
  EXPECT_EQ(bez[0].Feld, QStringLiteral("document_id"));
  EXPECT_EQ(bez[0].Modul, QStringLiteral("belege"));
  EXPECT_TRUE(bez[0].Wert.isEmpty() && bez[0].Anzeige.isEmpty()) << "a name rule carries no value or display column";
  EXPECT_EQ(bez[0].Caption, QStringLiteral("Beleg") + kPfeil + ERPModulCaption(QStringLiteral("belege")));
  EXPECT_EQ(bez[2].Modul, QStringLiteral("kunden"));
  EXPECT_TRUE(ERPBezuegeVon(QStringLiteral("gibtsnicht54")).isEmpty());

  // Other registered modules may be details of the documents as well, so the loop picks out the
  // fixture's entries and checks the general rules on the rest too.
  const TERPBeziehungen det = ERPDetailsVon(QStringLiteral("belege"));
  QStringList eigene;
  for (const TERPBeziehung &d : det) {
    // These two tables are reached as links through ERPVerknuepfung, so they must not be offered a
    // second time as details.
    EXPECT_NE(d.Modul.toLower(), QStringLiteral("verknuepfungen"));
    EXPECT_NE(d.Modul.toLower(), QStringLiteral("bildzuordnungen"));
    EXPECT_EQ(d.Art, TERPBeziehungsArt::baDetail);
    if (d.Modul == QStringLiteral("t54verweise"))
      eigene << d.Caption;
  }
  // The order is that of the captions and not of the columns: "Anderer Beleg" comes before "Beleg"
  // although document_id was registered first.
  EXPECT_EQ(eigene, QStringList({QStringLiteral("Verweise54 (Anderer Beleg)"), QStringLiteral("Verweise54 (Beleg)")}))
      << "a module referring twice is listed twice, each with its column caption";
  // Compares each entry with its predecessor, hence the start at 1. Equal captions are allowed.
  for (int i = 1; i < det.size(); ++i)
    EXPECT_LE(CompareText(det[i - 1].Caption, det[i].Caption), 0) << "sorted by caption";
  TERPModulDef bildarchiv;
  // The picture link depends on the picture archive module: one relation if it is registered,
  // otherwise none.
  EXPECT_EQ(ERPBildVerknuepfungen(QStringLiteral("kunden")).size(),
            ERPModulSuchen(QStringLiteral("bildarchiv"), bildarchiv) ? 1 : 0);
  // The column key is found in any case, and a key the module does not have comes back unchanged
  // instead of as an empty text.
  EXPECT_EQ(ERPSpaltenCaption(QStringLiteral("t54verweise"), QStringLiteral("CUSTOMER_ID")), QStringLiteral("Kunde"));
  EXPECT_EQ(ERPSpaltenCaption(QStringLiteral("t54verweise"), QStringLiteral("fehlt")), QStringLiteral("fehlt"));
}

// Follows the palette from the unloaded root through filtering to a walk over its relations.
TEST(DesignerFelderPalette, RootGroupsFieldsFilterAndCycles)
{
  const TERPModulDef kunden = DesignerModul(QStringLiteral("kunden"));
  TfrmFelderPalette p;
  p.resize(400, 600);
  p.SetzeModul(QStringLiteral("kunden"));
  TERPFeldKnoten *w = p.Wurzel();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->text(0), kunden.Caption + QStringLiteral("  (kunden)"));
  // The three relation groups come first and the columns after them, so column i is child 3 + i.
  // The loops below and the other palette tests count on this offset.
  ASSERT_EQ(w->childCount(), 3 + kunden.Columns.size());
  const QStringList gruppen = {ERPText("Bezüge (N:1)"), ERPText("Details (1:N)"), ERPText("Verknüpfungen (N:M)")};
  for (int i = 0; i < 3; ++i) {
    auto *g = static_cast<TERPFeldKnoten *>(w->child(i));
    EXPECT_EQ(g->FArt, TERPKnotenArt::kaGruppe);
    EXPECT_EQ(g->text(0), gruppen[i]);
    // Groups are filled on demand. Until then the flag is false and the single child is the
    // placeholder.
    EXPECT_FALSE(g->FGeladen);
    EXPECT_EQ(g->childCount(), 1) << "a placeholder shows the expander";
  }
  auto *f = static_cast<TERPFeldKnoten *>(w->child(3));
  EXPECT_EQ(f->FArt, TERPKnotenArt::kaFeld);
  EXPECT_EQ(f->text(0), kunden.Columns[0].Caption + QStringLiteral("  (") + kunden.Columns[0].Key + QStringLiteral(")"));

  // Typing loads the three groups at once and hides fields that do not match.
  const QString such = kunden.Columns.last().Key;
  // Using the key of an existing column guarantees at least one match.
  p.Filter()->setText(such);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(static_cast<TERPFeldKnoten *>(w->child(i))->FGeladen);
  // Counts the field nodes alone; the groups at 0 to 2 would distort the comparison with the
  // number of columns.
  int sichtbar = 0;
  for (int i = 3; i < w->childCount(); ++i)
    sichtbar += w->child(i)->isHidden() ? 0 : 1;
  EXPECT_GE(sichtbar, 1);
  // Must be strictly less, as an unfiltered list would satisfy the check for at least one visible
  // field as well.
  EXPECT_LT(sichtbar, kunden.Columns.size());
  QTest::keyClick(p.Filter(), Qt::Key_Escape);
  EXPECT_TRUE(p.Filter()->text().isEmpty());
  for (int i = 3; i < w->childCount(); ++i)
    EXPECT_FALSE(w->child(i)->isHidden()) << "Esc brings every field back";

  // Every relation leading back to a module already on the way is shown but never expands;
  // walking the whole tree must end, and no relation lies deeper than 5.
  int zyklen = 0, knoten = 0;
  // The lambda calls itself, so it needs a named std::function captured by reference. A failing
  // ASSERT inside leaves just the current call; as the counter stays above the limit, the calls
  // after it return at once and the walk still ends.
  std::function<void(TERPFeldKnoten *)> laufen = [&](TERPFeldKnoten *k) {
    ++knoten;
    ASSERT_LT(knoten, 200000) << "the tree must stay finite";
    if (k->FArt == TERPKnotenArt::kaBeziehung) {
      EXPECT_LE(k->FTiefe, 5);
      // The path lists the modules on the way, including the node's own, between bars. In a path
      // such as |kunden|belege|kunden| the search for |kunden| counts 2, which marks the cycle.
      // The bars keep a module name from matching inside a longer one.
      if (k->FPfad.count(QLatin1Char('|') + k->FModul.toLower() + QLatin1Char('|')) > 1) {
        ++zyklen;
        // A cycle node counts as loaded although it has no children, so nothing tries to fill it
        // later.
        EXPECT_TRUE(k->FGeladen);
        EXPECT_EQ(k->childCount(), 0);
        return;
      }
      if (k->FTiefe >= 3)
        return; // deep enough to see the cut; keeps the walk short
    }
    // Loading must come before the children are visited, because an unloaded node has merely its
    // placeholder to offer.
    if (!k->FGeladen)
      p.KnotenLaden(k);
    for (int i = 0; i < k->childCount(); ++i)
      laufen(static_cast<TERPFeldKnoten *>(k->child(i)));
  };
  laufen(w);
  // Makes sure the cycle branch above was reached at all; without a cycle its checks would pass
  // unexecuted.
  EXPECT_GT(zyklen, 0) << "kunden reaches itself again through its relations";
}

// Drags nodes with simulated mouse events and records what the palette reports, then tries the
// double click on a group.
TEST(DesignerFelderPalette, DraggingTwoSelectedDropsBothAnUnselectedDropsAlone)
{
  kivTest::TMausSicherung maus;
  DesignerModul(QStringLiteral("kunden"));
  TfrmFelderPalette p;
  p.resize(400, 700);
  // The palette has to be visible, since the mouse positions are taken from the item rectangles in
  // its viewport.
  p.show();
  p.SetzeModul(QStringLiteral("kunden"));
  QList<TERPFeldKnoten *> abgelegt;
  QPoint bildpunkt;
  // Stores the nodes and the drop point of the last drag for the checks below.
  p.FOnKnotenAbgelegt = [&](const QList<TERPFeldKnoten *> &k, const QPoint &pt) { abgelegt = k; bildpunkt = pt; };
  TERPFeldKnoten *w = p.Wurzel();
  // Children 3 to 5 are the first three columns, behind the three groups.
  auto *f1 = static_cast<TERPFeldKnoten *>(w->child(3));
  auto *f2 = static_cast<TERPFeldKnoten *>(w->child(4));
  auto *f3 = static_cast<TERPFeldKnoten *>(w->child(5));
  QWidget *vp = p.Baum()->viewport();
  const auto mitte = [&](QTreeWidgetItem *i) { return p.Baum()->visualItemRect(i).center(); };
  // Presses on the centre of an item, moves 30 to the right and 40 down and releases there. The
  // move event is built by hand so that it reports the left button as held and carries a matching
  // global position.
  const auto ziehen = [&](QTreeWidgetItem *i) {
    QTest::mousePress(vp, Qt::LeftButton, {}, mitte(i));
    QMouseEvent m(QEvent::MouseMove, QPointF(mitte(i) + QPoint(30, 40)), vp->mapToGlobal(QPointF(mitte(i) + QPoint(30, 40))),
                  Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &m);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, mitte(i) + QPoint(30, 40));
  };
  f1->setSelected(true);
  f2->setSelected(true);
  ziehen(f2);
  EXPECT_EQ(abgelegt, QList<TERPFeldKnoten *>({f1, f2})) << "pressing a selected node keeps the multi-selection";
  // The drop point is reported in global coordinates and is where the button was released, not
  // where the drag began.
  EXPECT_EQ(bildpunkt, vp->mapToGlobal(mitte(f2) + QPoint(30, 40)));
  // Emptied so that the next check cannot pass on the result of the first drag. f1 and f2 are
  // still selected when the drag of the unselected f3 starts.
  abgelegt.clear();
  ziehen(f3);
  EXPECT_EQ(abgelegt, QList<TERPFeldKnoten *>({f3}));

  // A double click on a group the designer leaves alone toggles it.
  auto *g = static_cast<TERPFeldKnoten *>(w->child(1));
  // Leaving erledigt false tells the palette that the designer did not handle the double click, so
  // the palette's own toggling applies.
  p.FOnKnotenDoppelklick = [](TERPFeldKnoten *, bool &erledigt) { erledigt = false; };
  const bool vorher = g->isExpanded();
  // What the window system sends: press, release, double-click press, release.
  QTest::mouseClick(vp, Qt::LeftButton, {}, mitte(g));
  QTest::mouseDClick(vp, Qt::LeftButton, {}, mitte(g));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, mitte(g));
  // Over the whole sequence the state must change. If both the press and the double click toggled
  // the group, it would end up where it began.
  EXPECT_NE(g->isExpanded(), vorher);
}

// One row of the table below: the kind that is armed, the control type it turns into, and the size
// and tab stop a new object starts with. Kind and control type can differ, as with "zahl", which
// becomes an "edit".
struct TArtFall {
  const char *Art, *ControlType;
  float W, H;
  bool TabStopp;
};

// Places the kinds one after another at the same point and checks their starting values, then the
// presets of the number and the combo box.
TEST_F(DesignerPlatzieren, ArmedKindsBecomeTheirObjects)
{
  TfrmDetailDesign *d = PlatzierenOeffnen(QStringLiteral("kunden"));
  ASSERT_NE(d, nullptr);
  // The large blocks "positionen", "bilder" and "belegausgabe" start without a tab stop, the other
  // kinds in the table with one.
  const TArtFall faelle[] = {
      {"label", "label", 180, 24, true},         {"zahl", "edit", 300, 26, true},
      {"html", "memo", 460, 160, true},          {"combo", "combo", 460, 26, true},
      {"date", "date", 300, 26, true},           {"tabs", "tabs", 620, 320, true},
      {"positionen", "positionen", 1100, 720, false}, {"bilder", "bilder", 760, 480, false},
      {"mailfuss", "mailfuss", 1140, 22, true},  {"belegausgabe", "belegausgabe", 900, 330, false},
      {"edit", "edit", 460, 26, true},
  };
  for (const TArtFall &f : faelle) {
    SCOPED_TRACE(f.Art);
    d->ArtVormerken(QString::fromUtf8(f.Art));
    ASSERT_TRUE(d->ObjektPlatzieren(203, 117));
    EXPECT_TRUE(d->PendingType().isEmpty()) << "placing disarms";
    // The objects pile up at one spot, but the newest is the selected one, so the selection leads
    // to the right layout.
    const TERPFieldLayout *l = d->ItemVon(d->Surface()->SelectedControl());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->ControlType, QString::fromUtf8(f.ControlType));
    EXPECT_EQ(l->W, f.W);
    EXPECT_EQ(l->H, f.H);
    EXPECT_EQ(l->TabStopp, f.TabStopp);
    // The point is snapped in surface coordinates first, then the content offset is taken off, as
    // the layout counts from the content's corner. A result below 0 becomes 0.
    EXPECT_EQ(l->X, float(std::max<qreal>(d->Surface()->Snap(203) - d->ContentOffset().x(), 0)));
    EXPECT_FALSE(l->Key.isEmpty());
  }
  // A number field shares the control type "edit" with a text field; the caption, format, decimals
  // and alignment checked here are what sets it apart.
  d->ArtVormerken(QStringLiteral("zahl"));
  d->ObjektPlatzieren(10, 10);
  const TERPFieldLayout *z = d->ItemVon(d->Surface()->SelectedControl());
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->Caption, ERPText("Zahl"));
  EXPECT_EQ(z->Zahlformat, QStringLiteral("float"));
  EXPECT_EQ(z->Dezimalstellen, 2);
  EXPECT_EQ(z->Ausrichtung, QStringLiteral("right"));
  d->ArtVormerken(QStringLiteral("combo"));
  d->ObjektPlatzieren(10, 10);
  // A new combo box starts with two sample entries, numbered 1 and 2 and separated by a bar.
  EXPECT_EQ(d->ItemVon(d->Surface()->SelectedControl())->Optionen,
            ERPTextFmt("Option %d", {1}) + QStringLiteral("|") + ERPTextFmt("Option %d", {2}));
  EXPECT_FALSE(d->ObjektPlatzieren(10, 10)) << "nothing armed, nothing placed";
  DesignerBild(d, QStringLiteral("platzieren-arten.png"));
}

// Places a column, a referenced value and a detail grid in turn, then deletes two of the three and
// undoes that.
TEST_F(DesignerPlatzieren, FieldsRelationsAndDeletingInOneUndoStep)
{
  TfrmDetailDesign *d = PlatzierenOeffnen(QStringLiteral("kunden"));
  ASSERT_NE(d, nullptr);
  const int vorher = d->ItemAnzahl();
  // Tries the index just below and just above the valid range, which runs from 0 to the number of
  // columns minus 1.
  EXPECT_FALSE(d->FeldVormerken(-1));
  EXPECT_FALSE(d->FeldVormerken(d->Def().Columns.size()));
  ASSERT_TRUE(d->FeldVormerken(0));
  ASSERT_TRUE(d->ObjektPlatzieren(300, 300));
  QWidget *feld = d->Surface()->SelectedControl();
  ASSERT_NE(feld, nullptr);
  EXPECT_EQ(d->ItemVon(feld)->Feld, d->Def().Columns[0].Key);
  EXPECT_EQ(d->ItemVon(feld)->ControlType, QStringLiteral("edit"));
  // The object leaves its own caption empty although the column has one.
  EXPECT_TRUE(d->ItemVon(feld)->Caption.isEmpty());

  // The same field again: the object on the surface is selected, nothing is created, and the
  // field is disarmed so a second click does nothing.
  d->Surface()->ClearSelection();
  d->FeldVormerken(0);
  EXPECT_FALSE(d->ObjektPlatzieren(500, 500));
  // The selection was cleared before, so the field can be selected here solely because the second
  // attempt picked it.
  EXPECT_EQ(d->Surface()->SelectedControl(), feld);
  EXPECT_EQ(d->Hinweis(), ERPTextFmt("\"%s\" liegt bereits auf der Maske - ausgewählt.", {d->Def().Columns[0].Caption}));
  // -1 stands for no armed field.
  EXPECT_EQ(d->PendingFieldIdx(), -1);
  EXPECT_FALSE(d->ObjektPlatzieren(500, 500));
  EXPECT_EQ(d->ItemAnzahl(), vorher + 1);

  TERPBeziehung bezug;
  bezug.Art = TERPBeziehungsArt::baBezug;
  bezug.Feld = QStringLiteral("payment_term_id");
  bezug.Modul = QStringLiteral("zahlungsbedingungen");
  // A reference with a column of the target module gives a field that shows that column. Its name
  // joins both with a dot, payment_term_id.bezeichnung, and it starts read-only and without a tab
  // stop.
  d->BeziehungVormerken(bezug, QStringLiteral("bezeichnung"), QStringLiteral("Zahlungsbedingung"));
  ASSERT_TRUE(d->ObjektPlatzieren(100, 400));
  const TERPFieldLayout *b = d->ItemVon(d->Surface()->SelectedControl());
  EXPECT_EQ(b->ControlType, QStringLiteral("bezugsfeld"));
  EXPECT_EQ(b->Feld, QStringLiteral("payment_term_id.bezeichnung"));
  EXPECT_TRUE(b->NurLesen);
  EXPECT_FALSE(b->TabStopp);

  const TERPBeziehungen details = ERPDetailsVon(QStringLiteral("kunden"));
  ASSERT_FALSE(details.isEmpty());
  // A detail relation is armed without a column and becomes a grid, which takes its module from
  // the relation and its link from GridParent().
  d->BeziehungVormerken(details[0]);
  ASSERT_TRUE(d->ObjektPlatzieren(100, 500));
  QWidget *grid = d->Surface()->SelectedControl();
  EXPECT_EQ(d->ItemVon(grid)->ControlType, QStringLiteral("grid"));
  EXPECT_EQ(d->ItemVon(grid)->GridModul, details[0].Modul);
  EXPECT_EQ(d->ItemVon(grid)->GridParentFeld, details[0].GridParent());
  EXPECT_EQ(QSizeF(d->ItemVon(grid)->W, d->ItemVon(grid)->H), QSizeF(700, 240));

  // A burst of deletions through the Delete key is one undo step.
  QApplication::processEvents();
  // Events were run just before, so that undo work still pending from the placing does not count
  // towards the deletion.
  const int undo = d->UndoAnzahl();
  d->Surface()->SelectControls({feld, grid});
  d->Surface()->setFocus();
  QTest::keyClick(d->Surface(), Qt::Key_Delete);
  // Three objects had been added and two are gone, which leaves the referenced field: vorher + 1.
  EXPECT_EQ(d->ItemAnzahl(), vorher + 1);
  // The old pointer serves as a lookup key and is not dereferenced.
  EXPECT_EQ(d->ItemVon(feld), nullptr);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(d->UndoAnzahl(), undo + 1);
  d->btnUndoClick();
  EXPECT_EQ(d->ItemAnzahl(), vorher + 3) << "undo brings both back";
}

// Covers refused arming, dropping palette nodes on a zoomed surface, and the two kinds that are
// placed without a click on the surface.
TEST_F(DesignerPlatzieren, ArmingRulesDropsAndTheFixedButtons)
{
  kivTest::TBoxen boxen;
  TfrmDetailDesign *d = PlatzierenOeffnen(QStringLiteral("kunden"));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->FelderPalette(), nullptr);
  // Armed first so that the refused kind on the next line has a state it could wrongly overwrite.
  d->ArtVormerken(QStringLiteral("label"));
  d->ArtVormerken(QStringLiteral("stuecklistenart"));
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Text, ERPText("Der Stücklistentyp gehört nur in die Artikelmaske."));
  EXPECT_EQ(d->PendingType(), QStringLiteral("label")) << "the box keeps the armed state";
  EXPECT_EQ(d->Hinweis(), ERPTextFmt("Auf die Entwurfsfläche klicken, um das Objekt (%s) zu platzieren.", {QStringLiteral("label")}));

  // A field node whose column the module lacks arms nothing and leaves the hint alone.
  TERPFeldKnoten fremd;
  // The node is made by hand and belongs to no tree; its key matches no column of the module.
  fremd.FArt = TERPKnotenArt::kaFeld;
  fremd.FFeldKey = QStringLiteral("gibtsnicht54");
  const QString hinweis = d->Hinweis();
  EXPECT_FALSE(d->KnotenVormerken(&fremd));
  // The refused node does clear what was armed before: "label" is gone, unlike after the message
  // box above.
  EXPECT_TRUE(d->PendingType().isEmpty());
  EXPECT_EQ(d->Hinweis(), hinweis);

  // Three field nodes dropped onto the canvas stack 6 apart and end selected.
  TfrmFelderPalette *p = d->FelderPalette();
  TERPFeldKnoten *w = p->Wurzel();
  ASSERT_NE(w, nullptr);
  QList<TERPFeldKnoten *> drei = {static_cast<TERPFeldKnoten *>(w->child(3)), static_cast<TERPFeldKnoten *>(w->child(4)),
                                  static_cast<TERPFeldKnoten *>(w->child(5))};
  // At zoom 2 the scene point (100, 60) used below is (50, 30) on the surface. The check on the
  // first object therefore expects Snap(50); a drop that ignored the zoom would aim at 100.
  d->SetZoom(2);
  // Lets the view take on the new zoom before a scene point is mapped to the screen.
  QApplication::processEvents();
  QWidget *vp = d->Scroll()->viewport();
  const QPoint bild = vp->mapToGlobal(d->Scroll()->mapFromScene(QPointF(100, 60)));
  const int vorher = d->ItemAnzahl();
  d->KnotenAbgelegt(drei, bild);
  ASSERT_EQ(d->ItemAnzahl(), vorher + 3) << d->Hinweis().toStdString() << " viewport " << vp->width() << "x" << vp->height();
  EXPECT_EQ(d->Surface()->SelectionCount(), 3);
  QRectF oben;
  // The first object is checked against the drop point, and each later one against the bottom edge
  // of its predecessor, which oben carries along.
  for (int i = 0; i < 3; ++i) {
    QWidget *c = d->ObjektZuFeld(drei[i]->FFeldKey);
    ASSERT_NE(c, nullptr);
    const QRectF g = TKivERPDesignSurface::ControlBounds(c);
    if (i == 0)
      EXPECT_NEAR(g.x(), d->Surface()->Snap(50), 0.01) << "the drop lands right at 200 percent";
    else
      EXPECT_EQ(g.y(), oben.bottom() + 6);
    oben = g;
    EXPECT_TRUE(drei[i]->FMarkiert) << "the palette marks placed fields";
  }
  // 50 pixels to the left of and above the viewport's corner is outside the canvas, so the same
  // three nodes place nothing and the hint says where to let go.
  d->KnotenAbgelegt(drei, vp->mapToGlobal(QPoint(-50, -50)));
  EXPECT_EQ(d->ItemAnzahl(), vorher + 3);
  EXPECT_EQ(d->Hinweis(), ERPText("Zum Platzieren den Eintrag auf der Entwurfsfläche loslassen."));

  // The section-menu button twice: the second press selects the first one.
  d->ArtVormerken(QStringLiteral("sektionsmenu"));
  // Arming this kind places it at once, without ObjektPlatzieren, and it is found under its fixed
  // key.
  QWidget *menue = d->ControlVon(QStringLiteral("sektionsmenu"));
  ASSERT_NE(menue, nullptr);
  EXPECT_EQ(QSizeF(d->ItemVon(menue)->W, d->ItemVon(menue)->H), QSizeF(150, 320));
  // Cleared so that the selection checked below must come from the second press.
  d->Surface()->ClearSelection();
  const int mitMenue = d->ItemAnzahl();
  d->ArtVormerken(QStringLiteral("sektionsmenu"));
  EXPECT_EQ(d->ItemAnzahl(), mitMenue);
  EXPECT_EQ(d->Surface()->SelectedControl(), menue);
  // The header is placed at once as well and starts with the keys of the module's first two
  // columns.
  d->ArtVormerken(QStringLiteral("kopfzeile"));
  const TERPFieldLayout *kopf = d->ItemVon(d->ControlVon(QStringLiteral("kopfzeile")));
  ASSERT_NE(kopf, nullptr);
  EXPECT_EQ(kopf->Optionen, d->Def().Columns[0].Key + QStringLiteral("|") + d->Def().Columns[1].Key);
  EXPECT_EQ(kopf->H, 48);
  DesignerBild(d, QStringLiteral("platzieren-abgelegt.png"));
}

// Uses two objects, a above b, to check what a right click does to the selection and where
// FreiePosition puts the next object.
TEST_F(DesignerPlatzieren, RightClickOnEmptySpaceKeepsTheSelectionAndTheFreePosition)
{
  TfrmDetailDesign *d = PlatzierenOeffnen(QStringLiteral("kunden"),
                                          {Objekt(QStringLiteral("a"), QStringLiteral("edit"), 10, 10, 200, 26),
                                           Objekt(QStringLiteral("b"), QStringLiteral("edit"), 40, 100, 200, 26)});
  ASSERT_NE(d, nullptr);
  QWidget *a = d->ControlVon(QStringLiteral("a"));
  d->Surface()->SetSelectedControl(a);
  d->FlaecheMausGedrueckt(Qt::RightButton, 900, 700);
  EXPECT_EQ(d->Surface()->SelectedControl(), a) << "a right click on empty space keeps the selection";
  // The position is read from the surface and not taken from the numbers above, as objects there
  // can be shifted by the content offset.
  const QRectF gb = Lage(d, QStringLiteral("b"));
  d->FlaecheMausGedrueckt(Qt::RightButton, gb.center().x(), gb.center().y());
  EXPECT_EQ(d->Surface()->SelectedControl(), d->ControlVon(QStringLiteral("b")));

  // Without a target object the free position lies below the lowest object; with one, below it.
  d->Surface()->ClearSelection();
  // b starts at 100 and a at 10, so b is the lowest. The position takes over its left edge and
  // leaves a gap of 6 below it.
  EXPECT_EQ(d->FreiePosition(), QPointF(gb.x(), gb.bottom() + 6));
  d->Surface()->SetSelectedControl(a);
  const QRectF ga = Lage(d, QStringLiteral("a"));
  // With a selected the position follows a, even though b lies further down.
  EXPECT_EQ(d->FreiePosition(), QPointF(ga.x(), ga.bottom() + 6));
}

// The header normally takes two column keys; this module has one to give.
TEST_F(DesignerPlatzieren, HeaderInAOneColumnModule)
{
  // The standard modules are registered before the test adds its own table to them.
  ERPModuleRegistrieren();
  ERPTabelleRegistrieren(QStringLiteral("t54eins"), QStringLiteral("Eins54"), {QStringLiteral("name")}, {QStringLiteral("Name")});
  TfrmDetailDesign *d = PlatzierenOeffnen(QStringLiteral("t54eins"));
  ASSERT_NE(d, nullptr);
  d->btnAddKopfzeileClick();
  const TERPFieldLayout *kopf = d->ItemVon(d->ControlVon(QStringLiteral("kopfzeile")));
  ASSERT_NE(kopf, nullptr);
  // The lone key stands without a trailing bar or an empty second entry.
  EXPECT_EQ(kopf->Optionen, QStringLiteral("name"));
}

} // namespace
