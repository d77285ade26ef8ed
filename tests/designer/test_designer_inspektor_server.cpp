// The object inspector's road against a running kivERPServer, from the customer module's frame:
// a caption, "Required", the font size, the colour and the anchoring edited in the inspector's
// editors; three fields set read-only together; the mask's start focus and width; a grid column
// switched off and another formatted; saved and activated. The stored design and the module's
// mask then carry every change. Pictures of the inspector pages, the column format dialog, the
// glyph picker (opened through the glyph event) and the mask.
#include "kivDesignerServerSuite.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "common/kivMausSicherung.h"
#include "common/kivTestPrint.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.SpaltenStil.h"
#include "designer/uGlyphAuswahl.h"
#include "designer/uObjektInspektor.h"
#include "designer/uPositionenFormatDialog.h"
#include "mask/uERPDetailFrame.h"
#include "platform/gui/Clock.h"
#include "workspace/uERPModulFrame.h"

using namespace kivDesignerTest;
using namespace kivSatzTest;

namespace {

// Drives the designer and its object inspector from a customer frame and compares what was edited
// with the design read back afterwards. The fixture replaces two process-wide values, the clock
// and the inspector's locale, and puts them back when a test ends. A test stores a layout, reloads
// the designs, opens a record and then the designer from that frame. From there it selects an
// object, reports the change with AuswahlGeaendert, steps the clock with Rendern and then uses the
// inspector. The free functions find an object on the surface, or an entry in a layout, by its
// field name.
class DesignerServerInspektor : public TDesignerServerSuite {
protected:
  // The base suite comes up first. Both old values are saved before they are overwritten, because
  // TearDown has nothing else to restore them from.
  void SetUp() override
  {
    TDesignerServerSuite::SetUp();
    FAlteUhr = KivClock();
    // The test keeps its own pointer to the clock it installs, so Rendern moves the very clock
    // that KivClock() hands out.
    Uhr = std::make_shared<TKivManualClock>();
    KivClock() = Uhr;
    FAlterLocale = InspektorLocaleHook;
    // Fixes the decimal comma for typed numbers whatever the machine's locale is; the width
    // "899,6" further down depends on it.
    InspektorLocaleHook = [] { return QLocale(QLocale::German, QLocale::Germany); };
  }
  // The two dialog answers go first, since the tests assign lambdas that hold references to their
  // local variables, which are gone by now. The base suite is then taken down while the manual
  // clock and the German locale are still in place, and these are restored last, in reverse order
  // of SetUp.
  void TearDown() override
  {
    FormatDialogAntwort = nullptr;
    GlyphAuswahlAntwort = nullptr;
    TDesignerServerSuite::TearDown();
    InspektorLocaleHook = FAlterLocale;
    KivClock() = FAlteUhr;
  }
  // Moves the manual clock on by 25. The tests call it after a selection change and before they
  // reach for the inspector's editors or buttons.
  void Rendern() { Uhr->Advance(25); }
  std::shared_ptr<TKivManualClock> Uhr;

private:
  // Owning the previous clock keeps it alive while KivClock() points to the manual one.
  std::shared_ptr<TKivClock> FAlteUhr;
  std::function<QLocale()> FAlterLocale;
};

// Searches the direct children of the surface and returns the first whose layout item has this
// field name. Children without an item are skipped by the null check. The result is null when
// nothing matches, and an object without a field name, such as the grid below, has to be found by
// its control type instead.
QWidget *InspObjekt(TfrmDetailDesign *d, const QString &AFeld)
{
  for (QObject *c : d->Surface()->children())
    if (auto *w = qobject_cast<QWidget *>(c); w && d->ItemVon(w) && d->ItemVon(w)->Feld == AFeld)
      return w;
  return nullptr;
}

// Returns a pointer into the array that was passed in, or null when the field is absent. The array
// must outlive the pointer, so callers keep it in a named variable and do not pass a temporary.
const TERPFieldLayout *InspLayout(const TERPFieldLayoutArray &AL, const QString &AFeld)
{
  // The loop variable has to be a reference: the address returned must be that of the array's
  // element, not of a copy.
  for (const TERPFieldLayout &l : AL)
    if (l.Feld == AFeld)
      return &l;
  return nullptr;
}

TEST_F(DesignerServerInspektor, EditsInTheInspectorReachTheMask)
{
  TBoxen boxen;
  // The grid is built on whatever detail relation of the customers comes first, so the test names
  // no detail module or column itself.
  const TERPBeziehungen details = ERPDetailsVon(kKunden);
  ASSERT_FALSE(details.isEmpty());
  TERPModulDef detail;
  ASSERT_TRUE(ERPModulSuchen(details[0].Modul, detail));
  // Collects the detail module's columns without the one that links back to the customer. The
  // first entry is later hidden and the second formatted.
  QStringList spalten;
  for (const TERPColumnDef &c : detail.Columns)
    if (CompareText(c.Key, details[0].Feld) != 0)
      spalten << c.Key;
  // Two columns are edited; asking for three leaves at least one in the grid that is neither
  // hidden nor formatted.
  ASSERT_GE(spalten.size(), 3);
  TERPFieldLayout grid = MaskenFeld(QString(), QStringLiteral("Details"), 160, QStringLiteral("grid"), 500);
  grid.Key = NeueObjektId();
  grid.H = 120;
  grid.GridModul = detail.Id;
  grid.GridParentFeld = details[0].Feld;
  LayoutSpeichern(kKunden, {MaskenFeld(QStringLiteral("name"), QStringLiteral("Name"), 10),
                            MaskenFeld(QStringLiteral("company"), QStringLiteral("Firma"), 40),
                            MaskenFeld(QStringLiteral("city"), QStringLiteral("Ort"), 70),
                            MaskenFeld(QStringLiteral("zip"), QStringLiteral("PLZ"), 100), grid});
  // Has to come after storing and before the frame is made, so that mask and designer start from
  // the five objects above.
  ERPDesignsNeuLaden();
  auto f = Frame();
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k001")));
  f->OeffneDesigner();
  TfrmDetailDesign *d = DetailDesignInstanz();
  ASSERT_NE(d, nullptr);
  d->resize(1400, 900);
  QApplication::processEvents();
  TfrmObjektInspektor *insp = d->Inspektor();
  ASSERT_NE(insp, nullptr);
  insp->resize(360, 860);

  // One field: caption, required, font size and colour, anchoring, each typed or chosen.
  QWidget *name = InspObjekt(d, QStringLiteral("name"));
  ASSERT_NE(name, nullptr);
  d->Surface()->SetSelectedControl(name);
  d->AuswahlGeaendert();
  Rendern();
  // Counted after the selection is in place, so the difference further down comes from the edits
  // alone.
  const int undo0 = d->UndoAnzahl();
  auto *caption = qobject_cast<QLineEdit *>(insp->Editor(QStringLiteral("Caption")));
  ASSERT_NE(caption, nullptr);
  caption->setFocus();
  // Selecting the old text makes the typing replace it. Without this the keys could be added to
  // "Name" instead of leaving "Kundenname". Return then commits the entry.
  caption->selectAll();
  QTest::keyClicks(caption, QStringLiteral("Kundenname"));
  QTest::keyClick(caption, Qt::Key_Return);
  insp->EditorEingeben(QStringLiteral("Required"), QStringLiteral("True"));
  insp->EditorEingeben(QStringLiteral("Font.Size"), QStringLiteral("14"));
  insp->EditorEingeben(QStringLiteral("Font.Color"), QStringLiteral("#800000"));
  insp->EditorEingeben(QStringLiteral("Anchors"), QStringLiteral("right"));
  // The five are caption, Required, font size, font colour and anchoring.
  EXPECT_EQ(d->UndoAnzahl(), undo0 + 5) << "one undo step per edit";
  d->AuswahlGeaendert();
  Rendern();
  BildSichern(insp, QStringLiteral("inspektor/1-feld.png"));

  // Three fields read-only together, as one undo step.
  d->Surface()->SelectControls({InspObjekt(d, QStringLiteral("company")), InspObjekt(d, QStringLiteral("city")),
                                InspObjekt(d, QStringLiteral("zip"))});
  d->AuswahlGeaendert();
  Rendern();
  EXPECT_EQ(insp->ObjektBox()->currentText(), QStringLiteral("3 objects"));
  // A fresh baseline: one entry applied to three objects must add 1 to it, not 3.
  const int undo1 = d->UndoAnzahl();
  insp->EditorEingeben(QStringLiteral("ReadOnly"), QStringLiteral("True"));
  EXPECT_EQ(d->UndoAnzahl(), undo1 + 1);
  BildSichern(insp, QStringLiteral("inspektor/2-drei-felder.png"));

  // The grid: one column off, another formatted.
  QWidget *g = nullptr;
  // The grid was stored without a field name, so it is recognised by its control type. The layout
  // holds one grid, so it does not matter that the loop runs on after a match.
  for (QObject *c : d->Surface()->children())
    if (auto *w = qobject_cast<QWidget *>(c); w && d->ItemVon(w) && d->ItemVon(w)->ControlType == QLatin1String("grid"))
      g = w;
  ASSERT_NE(g, nullptr);
  d->Surface()->SetSelectedControl(g);
  d->AuswahlGeaendert();
  // The group is switched before the clock step, so that the column rows are there when the edits
  // below address them.
  insp->GruppeUmschalten(QStringLiteral("Columns"));
  Rendern();
  // Column properties are addressed by a path built from the column key, in the form
  // Columns.key.Visible.
  insp->EditorEingeben(QStringLiteral("Columns.") + spalten[0] + QStringLiteral(".Visible"), QStringLiteral("False"));
  insp->EditorEingeben(QStringLiteral("Columns.") + spalten[1] + QStringLiteral(".NumberFormat"), QStringLiteral("currency"));
  insp->EditorEingeben(QStringLiteral("Columns.") + spalten[1] + QStringLiteral(".Decimals"), QStringLiteral("3"));
  d->AuswahlGeaendert();
  Rendern();
  BildSichern(insp, QStringLiteral("inspektor/3-spalten.png"));

  // The glyph picker, opened through the glyph event.
  bool gezeigt = false;
  // Answers the picker in place of a user. The flag proves that the picker really came up, as a
  // hook that never ran would otherwise go unnoticed.
  GlyphAuswahlAntwort = [&](TfrmGlyphAuswahl *D) {
    gezeigt = true;
    D->resize(900, 640);
    BildSichern(D, QStringLiteral("inspektor/5-glyphen.png"));
    return false;
  };
  d->InspektorGlyphBearbeiten(QStringLiteral("Glyph"), QStringLiteral("calendar"));
  EXPECT_TRUE(gezeigt);

  // The mask itself: start focus and width.
  d->Surface()->ClearSelection();
  // With nothing selected the inspector shows the mask's own properties, so the next two entries
  // go to the mask and not to the grid.
  d->AuswahlGeaendert();
  Rendern();
  insp->EditorEingeben(QStringLiteral("FocusField"), QStringLiteral("city"));
  // Read with the German locale this is 899.6, which is expected back as 900 in the saved design.
  insp->EditorEingeben(QStringLiteral("Width"), QStringLiteral("899,6"));
  Rendern();
  BildSichern(insp, QStringLiteral("inspektor/4-maske.png"));
  BildSichern(d, QStringLiteral("inspektor/6-designer.png"));

  d->activateWindow();
  // Ctrl+Shift+S saves and activates in one go; the checks below read the active design, so a mere
  // draft would not satisfy them.
  QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  d->close();
  // The event loop runs before the design is read, so that anything posted by saving and closing
  // has been dealt with.
  QApplication::processEvents();
  QApplication::processEvents();

  // The active design holds every change.
  const TERPFieldLayoutArray aktiv = FelderAusJson(ERPDesign(kKunden));
  const TERPFieldLayout *n = InspLayout(aktiv, QStringLiteral("name"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Caption, QStringLiteral("Kundenname"));
  EXPECT_TRUE(n->Pflichtfeld);
  EXPECT_EQ(n->Schriftgroesse, 14.f);
  EXPECT_EQ(n->Schriftfarbe, QStringLiteral("#800000"));
  EXPECT_EQ(n->Verankerung, QStringLiteral("right"));
  for (const char *k : {"company", "city", "zip"}) {
    const TERPFieldLayout *l = InspLayout(aktiv, QString::fromLatin1(k));
    ASSERT_NE(l, nullptr) << k;
    EXPECT_TRUE(l->NurLesen) << k;
  }
  // The mask's own settings come back as an entry of type "dialog" among the fields. The layout
  // stored at the start had none, so finding one shows that the edits of start focus and width
  // created a place for themselves.
  const TERPFieldLayout *maske = nullptr, *tabelle = nullptr;
  for (const TERPFieldLayout &l : aktiv) {
    if (l.ControlType == QLatin1String("dialog"))
      maske = &l;
    if (l.ControlType == QLatin1String("grid"))
      tabelle = &l;
  }
  ASSERT_TRUE(maske && tabelle);
  // The dialog entry keeps the start focus field in its options.
  EXPECT_EQ(maske->Optionen, QStringLiteral("city"));
  EXPECT_EQ(maske->W, 900.f);
  // The grid stores its columns as a list separated by bars. Splitting it compares whole keys, so
  // a key that is part of a longer one cannot give a false match.
  EXPECT_FALSE(tabelle->GridSpalten.split(QLatin1Char('|')).contains(spalten[0]));
  EXPECT_TRUE(tabelle->GridSpalten.split(QLatin1Char('|')).contains(spalten[1]));
  // The grid's options carry the column styles. The style of one column is picked out first and
  // then parsed; format and decimals were entered separately and must both be in it.
  const TKivERPSpaltenStil stil = SpaltenStilLesen(SpaltenStilVon(tabelle->Optionen, spalten[1]));
  EXPECT_EQ(stil.Format, QStringLiteral("currency"));
  EXPECT_EQ(stil.Dezimal, 3);

  // The module's mask shows them.
  BildSichern(f.get(), QStringLiteral("inspektor/7-maske.png"));
  // Compares the complete layouts, which also catches a difference in a property not checked one
  // by one above.
  EXPECT_EQ(f->Detail()->Layout(), aktiv);
  for (const char *k : {"name", "company", "city", "zip"})
    EXPECT_NE(f->Detail()->EditorControl(QString::fromLatin1(k)), nullptr) << k;
  EXPECT_TRUE(f->Detail()->LayoutObjektVon(QStringLiteral("name")) != nullptr);
}

// Stores a mask with nothing but a line item block, presses the inspector's column format button
// and checks that the dialog came up.
TEST_F(DesignerServerInspektor, LineItemFormatDialogPicture)
{
  TERPFieldLayout p = MaskenFeld(QString(), QStringLiteral("Positionen"), 10, QStringLiteral("positionen"), 600);
  p.Key = NeueObjektId();
  p.H = 200;
  const TERPBeziehungen details = ERPDetailsVon(kKunden);
  ASSERT_FALSE(details.isEmpty());
  p.GridModul = details[0].Modul;
  LayoutSpeichern(kKunden, {p});
  ERPDesignsNeuLaden();
  auto f = Frame();
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k001")));
  f->OeffneDesigner();
  TfrmDetailDesign *d = DetailDesignInstanz();
  ASSERT_NE(d, nullptr);
  QWidget *w = nullptr;
  // The block has no field name either, so it is looked up by control type.
  for (QObject *c : d->Surface()->children())
    if (auto *x = qobject_cast<QWidget *>(c); x && d->ItemVon(x) && d->ItemVon(x)->ControlType == QLatin1String("positionen"))
      w = x;
  ASSERT_NE(w, nullptr);
  d->Surface()->SetSelectedControl(w);
  d->AuswahlGeaendert();
  Rendern();
  bool gezeigt = false;
  // Must be set before the button is pressed, since the click itself brings up the dialog and the
  // flag is checked right after it.
  FormatDialogAntwort = [&](TFormatDialog *D) {
    gezeigt = true;
    BildSichern(D, QStringLiteral("inspektor/8-formatdialog.png"));
    return false;
  };
  d->Inspektor()->KnopfKlicken(QStringLiteral("Spaltenformate"));
  EXPECT_TRUE(gezeigt);
}

} // namespace
