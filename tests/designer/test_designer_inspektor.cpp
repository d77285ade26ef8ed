// The object inspector on its own (rows, groups, deferred rendering, editors) and in the mask
// designer: the rows of each kind, the mask object, applying values as undo steps and the grid
// column rows. Numbers are read with a German locale; the render timer runs on a manual clock.
#include "kivDesignerHilfe.h"

#include "common/kivBoxen.h"
#include "common/kivMausSicherung.h"
#include "common/kivModal.h"
#include "common/kivTestPrint.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

#include "controls/kivERP.SpaltenStil.h"
#include "core/uERPSprache.h"
#include "designer/uGlyphAuswahl.h"
#include "designer/uObjektInspektor.h"
#include "designer/uPositionenFormatDialog.h"
#include "platform/gui/Clock.h"
#include "workspace/uERPSpaltenAuswahl.h"

using namespace kivDesignerTest;

namespace {

// A manual clock for the render timer and a German number locale, both put back afterwards.
class TInspektorUmgebung {
public:
  // The old clock and locale hook are saved before they are replaced. Both are process-wide, so an
  // object of this class has to exist before the form or designer under test is created.
  TInspektorUmgebung()
  {
    FAlteUhr = KivClock();
    Uhr = std::make_shared<TKivManualClock>();
    KivClock() = Uhr;
    FAlterLocale = InspektorLocaleHook;
    // German number rules use a comma for decimals and a dot for groups: "799,6" reads as 799.6
    // and "1.234,5" as 1234.5. The tests stay independent of the machine's own locale this way.
    InspektorLocaleHook = [] { return QLocale(QLocale::German, QLocale::Germany); };
  }
  // Restoring in a destructor also covers a test that leaves early through a failed ASSERT.
  // Without it the manual clock would stay installed and timers in later tests would stand still.
  ~TInspektorUmgebung()
  {
    InspektorLocaleHook = FAlterLocale;
    KivClock() = FAlteUhr;
  }
  // The same object is installed in KivClock(), so advancing it here moves the time the code under
  // test sees.
  std::shared_ptr<TKivManualClock> Uhr;

private:
  std::shared_ptr<TKivClock> FAlteUhr;
  std::function<QLocale()> FAlterLocale;
};

// FUmgebung is a fixture member and each form is a local of its test body, so the form is gone
// before the real clock and locale return.
class InspektorForm : public ::testing::Test {
protected:
  TInspektorUmgebung FUmgebung;
  kivTest::TMausSicherung FMaus;
  // 25 is longer than the render delay: the burst test below expects nothing after 15 and one
  // render by 25. Editors, headers and the status text can only be read after this call, whereas
  // Namen() and Werte() follow at once.
  void Rendern() { FUmgebung.Uhr->Advance(25); }
};

// Builds the parallel lists that ZeigeObjekt takes: names, values, options and groups belong
// together by index, so the lists of one call need the same length. An empty string still fills
// its place.
QStringList Liste(std::initializer_list<const char *> A)
{
  QStringList l;
  for (const char *s : A)
    l << QString::fromUtf8(s);
  return l;
}

TEST_F(InspektorForm, SameSignatureUpdatesValuesInPlaceAndTheFocusedEditorOnlyForAnotherObject)
{
  // Proves when a refresh may reuse the widgets. AufbauZaehler() counts full builds, and the
  // pointer to the Caption editor shows whether the same widget survived.
  TfrmObjektInspektor f;
  f.resize(320, 500);
  f.show();
  // A widget only gets the keyboard focus inside the active window, and the whole test depends on
  // Caption having it.
  QApplication::setActiveWindow(&f);
  // The signature in this test is made of names, options and groups. These three lists stay the
  // same through the next calls while the values change.
  const QStringList n = Liste({"Caption", "Permission"}), o = Liste({"", ""}), k = Liste({"", "Behavior"});
  f.ZeigeObjekt(QStringLiteral("A"), n, Liste({"eins", "r1"}), o, k);
  Rendern();
  ASSERT_EQ(f.AufbauZaehler(), 1);
  auto *caption = qobject_cast<QLineEdit *>(f.Editor(QStringLiteral("Caption")));
  ASSERT_NE(caption, nullptr);
  caption->setFocus();
  // A precondition: without the focus, "eins" would be overwritten by the next refresh and the
  // test would check nothing about focused editors.
  ASSERT_TRUE(caption->hasFocus());
  // The same object refreshed: the focused editor keeps what the user sees, the others follow.
  f.ZeigeObjekt(QStringLiteral("A"), n, Liste({"zwei", "r2"}), o, k);
  Rendern();
  EXPECT_EQ(f.AufbauZaehler(), 1) << "a value-only change never rebuilds";
  EXPECT_EQ(f.Editor(QStringLiteral("Caption")), caption);
  // The refresh carried "zwei", but the text being edited for object A must not change under the
  // user's hands. The unfocused Permission editor did take "r2".
  EXPECT_EQ(caption->text(), QStringLiteral("eins"));
  EXPECT_EQ(TfrmObjektInspektor::EditorText(f.Editor(QStringLiteral("Permission"))), QStringLiteral("r2"));
  // Another object with the same signature: the focused editor follows too.
  f.ZeigeObjekt(QStringLiteral("B"), n, Liste({"drei", "r3"}), o, k);
  Rendern();
  EXPECT_EQ(f.AufbauZaehler(), 1);
  // The id changed from A to B, so keeping the old text would show A's caption as if it belonged
  // to B. The widget itself is still reused.
  EXPECT_EQ(caption->text(), QStringLiteral("drei"));
  // Another option rebuilds.
  f.ZeigeObjekt(QStringLiteral("B"), n, Liste({"drei", "r3"}), Liste({"@ro", ""}), k);
  Rendern();
  EXPECT_EQ(f.AufbauZaehler(), 2);
  // The editor is fetched again because a rebuild may have replaced the widget; the pointer
  // caption must not be used from here on. "@ro" makes the new edit read-only.
  EXPECT_TRUE(qobject_cast<QLineEdit *>(f.Editor(QStringLiteral("Caption")))->isReadOnly());
  DesignerBild(&f, QStringLiteral("inspektor/form_fokus.png"));
}

TEST_F(InspektorForm, NamesGroupsIndentAndHeaderOrder)
{
  // Checks how dotted group paths become headers, row names and indents, and how collapsing a
  // group changes what is shown and counted.
  TfrmObjektInspektor f;
  f.resize(300, 500);
  f.show();
  // The nearest enclosing group first: with a first row in "Aussehen.Font.Style", "Font" comes
  // before "Aussehen"; a grid column's groups follow "Columns".
  f.ZeigeObjekt(QStringLiteral("A"),
                Liste({"Style.Bold", "Font.Size", "BackColor", "Columns.x.Visible", "Columns.x.Font.Bold", "Border.Left", "Left"}),
                Liste({"False", "11", "#ff0000", "True", "False", "", "5"}),
                Liste({"True|False", "", "@color", "True|False", "True|False", "", ""}),
                Liste({"Aussehen.Font.Style", "Aussehen.Font", "Aussehen", "Columns.x", "Columns.x.Font", "", "Layout.Pos"}));
  // Both groups start collapsed, so one toggle each opens them. "Aussehen.Font.Style" is left
  // alone and stays closed. Groups are addressed by their full path, not by the header's text.
  f.GruppeUmschalten(QStringLiteral("Aussehen"));
  f.GruppeUmschalten(QStringLiteral("Aussehen.Font"));
  Rendern();
  // The first row's path yields Font, Aussehen and Style, the grid column's path Columns, x and a
  // second Font, and "Layout.Pos" the last two. "Border.Left" has an empty group and adds no
  // header.
  EXPECT_EQ(f.Gruppenkoepfe(), Liste({"Font", "Aussehen", "Style", "Columns", "x", "Font", "Layout", "Pos"}));
  // A row shows only the part after the last dot, while lookups keep using the full name. This
  // holds for "Border.Left" too, although it sits in no group, so two rows here read "Left".
  EXPECT_EQ(f.ZeilenName(QStringLiteral("Font.Size")), QStringLiteral("Size"));
  // Font.Size lies in a second-level group and is indented by 14; the header of a top-level group
  // starts at 0.
  EXPECT_EQ(f.ZeilenEinzug(QStringLiteral("Font.Size")), 14);
  EXPECT_EQ(f.GruppenEinzug(QStringLiteral("Aussehen")), 0);
  EXPECT_EQ(f.ZeilenName(QStringLiteral("Columns.x.Visible")), QStringLiteral("Visible"));
  EXPECT_EQ(f.ZeilenName(QStringLiteral("Border.Left")), QStringLiteral("Left"));
  EXPECT_EQ(f.ZeilenName(QStringLiteral("Left")), QStringLiteral("Left"));
  // Seven rows were passed in, and only Style.Bold is hidden by its closed group, which leaves
  // six.
  EXPECT_EQ(f.StatusText(), QStringLiteral("6 properties")) << "Style starts collapsed";
  // Collapsing "Aussehen" hides "Font" and all its rows; the status counts shown rows only.
  f.GruppeUmschalten(QStringLiteral("Aussehen"));
  Rendern();
  EXPECT_EQ(f.Gruppenkoepfe(), Liste({"Aussehen", "Columns", "x", "Font", "Layout", "Pos"}));
  // A row that is not shown has no name to report, so the empty string here means hidden.
  EXPECT_EQ(f.ZeilenName(QStringLiteral("Font.Size")), QString());
  // Left are the two Columns.x rows, Border.Left and Left; Style.Bold, Font.Size and BackColor
  // went with "Aussehen".
  EXPECT_EQ(f.StatusText(), QStringLiteral("4 properties"));
  f.ZeigeObjekt(QStringLiteral("A"), Liste({"Caption"}), Liste({"x"}), Liste({""}), Liste({""}));
  Rendern();
  EXPECT_EQ(f.StatusText(), QStringLiteral("1 property"));
}

TEST_F(InspektorForm, CollapsedGroupValue)
{
  // A collapsed group offers one editor for all its rows. It is addressed as "@grp:" plus the
  // group path, and a value entered there is spread over the single rows.
  TfrmObjektInspektor f;
  f.resize(300, 400);
  f.show();
  QStringList gemeldet;
  // Each report is recorded as Name=Value, so both the number and the order of the callbacks can
  // be compared in one step.
  f.FOnWertGeaendert = [&](const QString &N, const QString &W) { gemeldet << N + QLatin1Char('=') + W; };
  const QStringList n = Liste({"Padding.Left", "Padding.Top", "Padding.Right", "Padding.Bottom"});
  const QStringList o = Liste({"", "", "", ""}), k = Liste({"Padding", "Padding", "Padding", "Padding"});
  f.ZeigeObjekt(QStringLiteral("A"), n, Liste({"4", "4", "4", "4"}), o, k);
  Rendern();
  ASSERT_TRUE(f.Eingeklappt(QStringLiteral("Padding"))) << "Padding starts collapsed";
  auto *grp = qobject_cast<QLineEdit *>(f.Editor(QStringLiteral("@grp:Padding")));
  ASSERT_NE(grp, nullptr);
  // Four equal values fold into a single one.
  EXPECT_EQ(grp->text(), QStringLiteral("4"));
  f.ZeigeObjekt(QStringLiteral("A"), n, Liste({"0", "4", "0", "4"}), o, k);
  Rendern();
  // As soon as the values differ, all four are listed in row order, here Left, Top, Right, Bottom.
  // The group editor is the same widget as before, since only values changed.
  EXPECT_EQ(grp->text(), QStringLiteral("0;4;0;4"));
  // Two parts cannot be matched to four rows, so the input is dropped as a whole and no row is
  // reported, not even the first two.
  f.EditorEingeben(QStringLiteral("@grp:Padding"), QStringLiteral("1;2"));
  EXPECT_TRUE(gemeldet.isEmpty());
  // A single number goes to every row of the group. The blanks around it are trimmed, and each of
  // the four rows is reported separately.
  f.EditorEingeben(QStringLiteral("@grp:Padding"), QStringLiteral(" 8 "));
  EXPECT_EQ(gemeldet, Liste({"Padding.Left=8", "Padding.Top=8", "Padding.Right=8", "Padding.Bottom=8"}));
  EXPECT_EQ(f.Werte(), Liste({"8", "8", "8", "8"}));
  // Esc puts the group value back.
  grp->setText(QStringLiteral("99"));
  // Esc returns to the last committed value, which is 8 by now, and not to the "0;4;0;4" that
  // ZeigeObjekt delivered.
  QTest::keyClick(grp, Qt::Key_Escape);
  EXPECT_EQ(grp->text(), QStringLiteral("8"));
}

TEST_F(InspektorForm, ListsColoursAndReports)
{
  // Covers how stored values are turned into editor contents, which inputs fall back to a default,
  // and what counts as a commit.
  TfrmObjektInspektor f;
  f.resize(300, 400);
  f.show();
  QStringList gemeldet;
  f.FOnWertGeaendert = [&](const QString &N, const QString &W) { gemeldet << N + QLatin1Char('=') + W; };
  // The values are chosen per editor: "vielleicht" is in no list, C2 has five hex digits, C3
  // contains an X and C4 is a colour name.
  f.ZeigeObjekt(QStringLiteral("A"), Liste({"Required", "ReadOnly", "C1", "C2", "C3", "C4", "Caption"}),
                Liste({"True", "vielleicht", "#12AB3c", "#12AB3", "#12XB3c", "red", "<b>x</b>"}),
                Liste({"True|False", "True|False", "@color", "@color", "@color", "@color", ""}), QStringList());
  Rendern();
  auto *req = qobject_cast<QComboBox *>(f.Editor(QStringLiteral("Required")));
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->currentText(), QStringLiteral("True"));
  // A value outside the list leaves the box without a selection. Choosing the first entry instead
  // would show "True" for an object that does not hold it.
  EXPECT_EQ(qobject_cast<QComboBox *>(f.Editor(QStringLiteral("ReadOnly")))->currentIndex(), -1);
  // Valid colours are normalised to lower case, both when shown and when reported: "#A0b0C0" comes
  // back as "#a0b0c0" further down.
  EXPECT_EQ(TfrmObjektInspektor::EditorText(f.Editor(QStringLiteral("C1"))), QStringLiteral("#12ab3c"));
  // Anything but a # with six hex digits is shown as black; neither a short form nor a name is
  // interpreted.
  for (const char *c : {"C2", "C3", "C4"})
    EXPECT_EQ(TfrmObjektInspektor::EditorText(f.Editor(QString::fromLatin1(c))), QStringLiteral("#000000")) << c;
  // The caption has to appear with its tags as plain characters, as it is the text the user edits.
  EXPECT_EQ(qobject_cast<QLineEdit *>(f.Editor(QStringLiteral("Caption")))->text(), QStringLiteral("<b>x</b>"));
  // Only a commit reports: typing alone does not.
  auto *cap = qobject_cast<QLineEdit *>(f.Editor(QStringLiteral("Caption")));
  cap->setFocus();
  // The cursor goes to the end with nothing marked, so the typed letters are appended and do not
  // replace the caption.
  cap->end(false);
  QTest::keyClicks(cap, QStringLiteral("yz"));
  EXPECT_TRUE(gemeldet.isEmpty());
  // Return commits the edit. The three reports are then expected in the order of the commits, with
  // Caption carrying the full new text and not only the typed part.
  QTest::keyClick(cap, Qt::Key_Return);
  f.EditorEingeben(QStringLiteral("ReadOnly"), QStringLiteral("False"));
  f.EditorEingeben(QStringLiteral("C2"), QStringLiteral("#A0b0C0"));
  EXPECT_EQ(gemeldet, Liste({"Caption=<b>x</b>yz", "ReadOnly=False", "C2=#a0b0c0"}));
  // Losing the focus commits too; leaving an untouched edit reports nothing.
  gemeldet.clear();
  QApplication::setActiveWindow(&f);
  cap->setFocus();
  QTest::keyClicks(cap, QStringLiteral("!"));
  // Moving the focus to Required commits the "!". The visit after it changes nothing, so exactly
  // one report may arrive in total.
  f.Editor(QStringLiteral("Required"))->setFocus();
  cap->setFocus();
  f.Editor(QStringLiteral("Required"))->setFocus();
  EXPECT_EQ(gemeldet, Liste({"Caption=<b>x</b>yz!"}));
  EXPECT_EQ(f.AktiveZeile(), QStringLiteral("Required")) << "the focused editor's row is highlighted";
  // InspektorFarbe delivers an opaque colour with alpha FF.
  EXPECT_EQ(InspektorFarbe(QStringLiteral("#00ff00")), QRgb(0xFF00FF00));
  // The way back drops the alpha part: 80102030 becomes "#102030".
  EXPECT_EQ(InspektorFarbText(0x80102030), QStringLiteral("#102030"));
}

TEST_F(InspektorForm, BurstRendersOnceAndNeverInsideAnEvent)
{
  // Shows that rendering is bundled by the timer and held back while a change is being reported.
  TfrmObjektInspektor f;
  f.resize(300, 400);
  f.show();
  // Five updates at intervals of 3 add up to 15, still inside the delay. Only the last one, with
  // the value 4, may ever reach the screen.
  for (int i = 0; i < 5; ++i) {
    f.ZeigeObjekt(QStringLiteral("A"), Liste({"Caption"}), QStringList{QString::number(i)}, Liste({""}), Liste({""}));
    FUmgebung.Uhr->Advance(3);
  }
  EXPECT_EQ(f.AufbauZaehler(), 0);
  FUmgebung.Uhr->Advance(10);
  EXPECT_EQ(f.AufbauZaehler(), 1);
  EXPECT_EQ(TfrmObjektInspektor::EditorText(f.Editor(QStringLiteral("Caption"))), QStringLiteral("4"));
  // An owner that calls back from its handler: nothing renders until the event is over.
  int imEreignis = -1;
  f.FOnWertGeaendert = [&](const QString &, const QString &W) {
    f.ZeigeObjekt(QStringLiteral("A"), Liste({"Caption", "Neu"}), QStringList{W, W}, Liste({"", ""}), Liste({"", ""}));
    // 100 is far beyond the render delay, so the timer is certainly due here. Rebuilding at this
    // point could pull away the editor whose change is still being reported.
    FUmgebung.Uhr->Advance(100);
    imEreignis = f.AufbauZaehler();
  };
  f.EditorEingeben(QStringLiteral("Caption"), QStringLiteral("x"));
  // The count is still 1, from the burst above.
  EXPECT_EQ(imEreignis, 1);
  EXPECT_TRUE(f.RenderGeplant()) << "the timer keeps running while the event is reported";
  Rendern();
  // The added row "Neu" changes the signature, so the postponed render is a full rebuild and not
  // an update in place.
  EXPECT_EQ(f.AufbauZaehler(), 2);
  EXPECT_NE(f.Editor(QStringLiteral("Neu")), nullptr);
}

TEST_F(InspektorForm, EventsPageChooserButtonsAndMenu)
{
  // Walks through everything around the property rows: event page, buttons, object chooser, row
  // menu and clearing. One shared list collects the reports, with a prefix for the callback they
  // came through.
  TfrmObjektInspektor f;
  f.resize(300, 400);
  f.show();
  QStringList gemeldet;
  f.FOnEreignisGeaendert = [&](const QString &N, const QString &W) { gemeldet << QStringLiteral("ev ") + N + '=' + W; };
  f.FOnGridSpaltenBearbeiten = [&](const QString &N, const QString &W) { gemeldet << QStringLiteral("grid ") + N + '=' + W; };
  f.FOnGlyphBearbeiten = [&](const QString &N, const QString &W) { gemeldet << QStringLiteral("glyph ") + N + '=' + W; };
  f.FOnObjektGewaehlt = [&](const QString &Id) { gemeldet << QStringLiteral("obj ") + Id; };
  int zurueck = 0;
  f.FOnZuruecksetzen = [&](QObject *) { ++zurueck; };
  f.ZeigeObjekt(QStringLiteral("A"), Liste({"GridColumns", "Glyph"}), Liste({"a|b", "star"}),
                Liste({"@gridcols", "@glyph"}), Liste({"Data", "Data"}));
  // Events have their own lists and callback. Their editors are addressed with the prefix "@ev:",
  // so an event and a property of the same name cannot be confused.
  f.ZeigeEreignisse(Liste({"OnClick"}), Liste({""}), Liste({"(none)|Klick"}));
  f.AktiviereEreignisse();
  // The page switches at once, without waiting for the render timer.
  EXPECT_EQ(f.Seiten()->currentIndex(), 1);
  Rendern();
  f.EditorEingeben(QStringLiteral("@ev:OnClick"), QStringLiteral("Klick"));
  // The button passes on the row's name and its current value; the owner gets both and does the
  // editing.
  f.KnopfKlicken(QStringLiteral("GridColumns"));
  f.KnopfKlicken(QStringLiteral("Glyph"));
  EXPECT_EQ(gemeldet, Liste({"ev OnClick=Klick", "grid GridColumns=a|b", "glyph Glyph=star"}));
  EXPECT_EQ(f.EWerte(), Liste({"Klick"}));
  EXPECT_EQ(f.ZeilenName(QStringLiteral("@ev:OnClick")), QStringLiteral("OnClick"));
  // The chooser reports picks queued; a selection by the owner reports nothing.
  gemeldet.clear();
  // Captions and ids are parallel lists. "|" is the id of the first entry, the mask.
  f.SetzeObjekte(Liste({"Maske", "Feld"}), Liste({"|", "s|k"}));
  f.WaehleObjekt(QStringLiteral("s|k"));
  EXPECT_EQ(f.ObjektBox()->currentIndex(), 1);
  // A free title takes one extra entry, and the second title replaces the first: two objects plus
  // one title make 3, not 4.
  f.ZeigeTitelFrei(QStringLiteral("2 objects"));
  f.ZeigeTitelFrei(QStringLiteral("3 objects"));
  EXPECT_EQ(f.ObjektBox()->count(), 3);
  EXPECT_EQ(f.ObjektBox()->currentText(), QStringLiteral("3 objects"));
  // Reports from the chooser are queued, so the event loop has to run before "nothing reported"
  // means anything.
  QApplication::processEvents();
  EXPECT_TRUE(gemeldet.isEmpty());
  // The signal is emitted by hand because Qt raises activated only for a choice by the user, not
  // for setCurrentIndex.
  emit f.ObjektBox()->activated(0);
  EXPECT_TRUE(gemeldet.isEmpty()) << "raised from the message loop";
  QApplication::processEvents();
  EXPECT_EQ(gemeldet, Liste({"obj |"}));
  // The row menu: collapse all, expand all, reset.
  f.ZeileRechtsklick(QStringLiteral("GridColumns"), QPoint(10, 10));
  ASSERT_NE(f.ZeilenMenue(), nullptr);
  const QList<QAction *> a = f.ZeilenMenue()->actions();
  // The order of the actions matters, as they are picked by index below: 0 expands all, 1
  // collapses all and 3 resets.
  ASSERT_EQ(a.size(), 4);
  EXPECT_EQ(a[0]->text(), QStringLiteral("Expand all"));
  // The menu is closed first and its actions are triggered afterwards, so they must still exist
  // once the menu is hidden.
  f.ZeilenMenue()->close();
  a[1]->trigger();
  EXPECT_TRUE(f.Eingeklappt(QStringLiteral("Data")));
  a[0]->trigger();
  EXPECT_FALSE(f.Eingeklappt(QStringLiteral("Data")));
  a[3]->trigger();
  EXPECT_EQ(zurueck, 1);
  f.Leeren();
  // Clearing is deferred like any other change; the old editors disappear with the next render.
  Rendern();
  EXPECT_EQ(f.Editor(QStringLiteral("GridColumns")), nullptr);
  EXPECT_EQ(f.ObjektBox()->currentIndex(), -1);
}

// --- in the designer ------------------------------------------------------------------------------------

class DesignerInspektor : public ::testing::Test {
protected:
  TInspektorUmgebung FUmgebung;
  kivTest::TMausSicherung FMaus;
  // Members are destroyed in reverse order, so this one goes while the manual clock and the German
  // locale are still installed.
  TDesignerAufraeumen FAufraeumen;

  // Opens the designer through its global entry point and fetches the instance after pending
  // events have run. The check is an EXPECT because a GoogleTest ASSERT cannot be used in a
  // function that returns a value, so a null pointer is still handed on.
  TfrmDetailDesign *Oeffnen(const TERPFieldLayoutArray &ALayout, const QString &AModul = QStringLiteral("kunden"))
  {
    DetailDesignOeffnen(DesignerModul(AModul), ALayout, nullptr, QString());
    QApplication::processEvents();
    TfrmDetailDesign *d = DetailDesignInstanz();
    EXPECT_NE(d, nullptr);
    return d;
  }
  // Selects the controls with these keys; an empty list selects nothing and thereby brings up the
  // mask object. AuswahlGeaendert is called directly, so the inspector's lists match the selection
  // when the function returns.
  static void Waehlen(TfrmDetailDesign *d, std::initializer_list<const char *> AKeys)
  {
    QList<QWidget *> c;
    for (const char *k : AKeys)
      c << d->ControlVon(QString::fromLatin1(k));
    d->Surface()->SelectControls(c);
    d->AuswahlGeaendert();
  }
  // Reads the inspector's value list, not an editor, so no render is needed. "<fehlt>" keeps a
  // missing row apart from an empty value, which has a meaning of its own for several selected
  // objects.
  static QString Wert(TfrmDetailDesign *d, const QString &AName)
  {
    const int i = int(d->Inspektor()->Namen().indexOf(AName));
    return i < 0 ? QStringLiteral("<fehlt>") : d->Inspektor()->Werte()[i];
  }
  // Looks the layout entry up through its control. The tests call it anew for every check and do
  // not hold the pointer across an edit.
  static const TERPFieldLayout *Item(TfrmDetailDesign *d, const char *AKey)
  {
    return d->ItemVon(d->ControlVon(QString::fromLatin1(AKey)));
  }
  void Rendern() { FUmgebung.Uhr->Advance(25); }
};

TEST_F(DesignerInspektor, MaskObjectStartFocusAndSize)
{
  TfrmDetailDesign *d = Oeffnen({Objekt(QStringLiteral("e1"), QStringLiteral("edit"), 10, 10, 200, 26)});
  ASSERT_NE(d->Inspektor(), nullptr);
  // With nothing selected the inspector describes the mask. Its values are stored in a layout
  // entry of type "dialog", which exists only while it has something to store.
  Waehlen(d, {});
  EXPECT_EQ(d->Inspektor()->Namen(), Liste({"Name", "Module", "FocusField", "Width", "Height"}));
  EXPECT_EQ(Wert(d, QStringLiteral("FocusField")), QStringLiteral("(automatic)"));
  EXPECT_EQ(Wert(d, QStringLiteral("Width")), QStringLiteral("0"));
  EXPECT_EQ(Wert(d, QStringLiteral("Height")), QStringLiteral("0"));
  EXPECT_EQ(d->InspektorTitel(), d->Def().Caption + QStringLiteral("  [dialog]"));
  // -1 means that no such entry exists, so the values checked above are defaults.
  EXPECT_EQ(d->DialogIndex(), -1);
  Rendern();
  EXPECT_EQ(d->Inspektor()->ObjektBox()->currentIndex(), 0);

  const int undo0 = d->UndoAnzahl();
  // The first real value creates the entry; the start field is kept in its Optionen.
  d->InspektorWert(QStringLiteral("FocusField"), QStringLiteral("name"));
  ASSERT_GE(d->DialogIndex(), 0);
  EXPECT_EQ(d->Design()[d->DialogIndex()].Optionen, QStringLiteral("name"));
  d->InspektorWert(QStringLiteral("FocusField"), QStringLiteral("(automatic)"));
  EXPECT_EQ(d->DialogIndex(), -1) << "no size: the mask object goes";
  // 799.6 is stored as the whole number 800 for the mask.
  d->InspektorWert(QStringLiteral("Width"), QStringLiteral("799,6"));
  ASSERT_GE(d->DialogIndex(), 0);
  EXPECT_EQ(d->Design()[d->DialogIndex()].W, 800.f);
  EXPECT_EQ(d->Design()[d->DialogIndex()].H, 0.f);
  // The focus field is set and removed again while a width exists, so only Optionen may become
  // empty.
  d->InspektorWert(QStringLiteral("FocusField"), QStringLiteral("name"));
  d->InspektorWert(QStringLiteral("FocusField"), QStringLiteral("(automatic)"));
  ASSERT_GE(d->DialogIndex(), 0) << "a size keeps it";
  EXPECT_EQ(d->Design()[d->DialogIndex()].Optionen, QString());
  d->InspektorWert(QStringLiteral("Height"), QStringLiteral("0"));
  ASSERT_GE(d->DialogIndex(), 0) << "the width is still set";
  // Infinity, a number too large for a double and plain text are no usable sizes; the height stays
  // at 0.
  for (const char *boese : {"inf", "1e999", "abc"}) {
    d->InspektorWert(QStringLiteral("Height"), QString::fromLatin1(boese));
    EXPECT_EQ(d->Design()[d->DialogIndex()].H, 0.f) << boese;
  }
  // The width was the last thing stored, so this call removes the entry.
  d->InspektorWert(QStringLiteral("Width"), QStringLiteral("0"));
  EXPECT_EQ(d->DialogIndex(), -1);
  // Focus field twice, width, focus field twice, height, three unusable heights and the width
  // again: ten calls. A call without effect counts as well.
  EXPECT_EQ(d->UndoAnzahl() - undo0, 10) << "every call of the setters is one undo step";
  // One undo takes back only the last call, so the entry returns with its width of 800.
  d->btnUndoClick();
  ASSERT_GE(d->DialogIndex(), 0);
  EXPECT_EQ(d->Design()[d->DialogIndex()].W, 800.f);
  // The saved design carries it.
  const TERPDesign gesammelt = d->SammleDesign();
  // Counting all entries shows that the mask is saved exactly once, despite being created and
  // removed several times.
  int masken = 0;
  for (const TERPFieldLayout &l : gesammelt.Felder)
    masken += CompareText(l.ControlType, QStringLiteral("dialog")) == 0 ? 1 : 0;
  EXPECT_EQ(masken, 1);
}

TEST_F(DesignerInspektor, RowsPerKind)
{
  TERPFieldLayout e = Objekt(QStringLiteral("e"), QStringLiteral("edit"), 10, 10, 300, 26);
  e.Feld = QStringLiteral("name");
  e.Caption = QStringLiteral("Name");
  TERPFieldLayout l = Objekt(QStringLiteral("l"), QStringLiteral("label"), 10, 50, 300, 26);
  l.Caption = QStringLiteral("Name");
  TERPFieldLayout lk = Objekt(QStringLiteral("lk"), QStringLiteral("lookup"), 10, 90, 300, 26);
  TERPFieldLayout kopf = Objekt(QStringLiteral("kopf"), QStringLiteral("kopfzeile"), 0, 0, 0, 48);
  TERPFieldLayout r = Objekt(QStringLiteral("r"), QStringLiteral("label"), 10, 130, 200, 26);
  r.Rahmen = true;
  // "-" stands for no side at all and differs from an empty text, which leaves the default in
  // force. It wins over Rahmen being true, as the four Border rows show further down.
  r.RahmenSeiten = QStringLiteral("-");
  TERPFieldLayout b = Objekt(QStringLiteral("b"), QStringLiteral("bilder"), 10, 170, 200, 80);
  b.GridModul = QStringLiteral("artikel_bilder");
  TERPFieldLayout g = Objekt(QStringLiteral("g"), QStringLiteral("grid"), 10, 260, 300, 80);
  // A module name that cannot be resolved must still be displayed, but it yields no column rows.
  g.GridModul = QStringLiteral("gibtsnicht");
  TfrmDetailDesign *d = Oeffnen({e, l, lk, kopf, r, b, g});

  // An edit and a label together show the rows that apply to the whole selection; Field,
  // NumberFormat and Decimals are not among them.
  Waehlen(d, {"e", "l"});
  const QStringList n = d->Inspektor()->Namen();
  EXPECT_EQ(d->InspektorTitel(), QStringLiteral("2 objects"));
  EXPECT_EQ(n.value(0), QStringLiteral("Caption"));
  for (const char *weg : {"Field", "NumberFormat", "Decimals"})
    EXPECT_FALSE(n.contains(QString::fromLatin1(weg))) << weg;
  for (const char *da : {"TextAlign", "Required", "Border.Left", "Style.StrikeOut", "TabStop", "Height"})
    EXPECT_TRUE(n.contains(QString::fromLatin1(da))) << da;
  EXPECT_EQ(Wert(d, QStringLiteral("Caption")), QStringLiteral("Name"));
  // The tops are 10 and 50. Left is 10 for both and is therefore shown.
  EXPECT_EQ(Wert(d, QStringLiteral("Top")), QString()) << "different values show empty";
  EXPECT_EQ(Wert(d, QStringLiteral("Left")), QStringLiteral("10"));
  Rendern();
  EXPECT_EQ(d->Inspektor()->ObjektBox()->currentText(), QStringLiteral("2 objects"));

  Waehlen(d, {"lk"});
  const int i = int(d->Inspektor()->Namen().indexOf(QStringLiteral("LookupDisplay")));
  ASSERT_GE(i, 0);
  // The options list is read back through the rendered editor.
  Rendern();
  auto *anz = qobject_cast<QComboBox *>(d->Inspektor()->Editor(QStringLiteral("LookupDisplay")));
  auto *wert = qobject_cast<QComboBox *>(d->Inspektor()->Editor(QStringLiteral("LookupValue")));
  ASSERT_TRUE(anz && wert);
  // This lookup has no module set, so there are no fields to offer and only the placeholder entry
  // remains in each list.
  EXPECT_EQ(anz->count(), 1);
  EXPECT_EQ(anz->itemText(0), QStringLiteral("(auto)"));
  EXPECT_EQ(wert->count(), 1);
  EXPECT_EQ(wert->currentText(), QStringLiteral("(id)"));

  Waehlen(d, {"kopf"});
  EXPECT_EQ(d->InspektorTitel(), QStringLiteral("Header  [kopfzeile]"));
  // Nothing is stored for the two header fields, so these are the defaults: the first 18 and bold,
  // the second 14 and normal. An unset position is shown empty, not as 0.
  EXPECT_EQ(Wert(d, QStringLiteral("Field1.Font.Size")), QStringLiteral("18"));
  EXPECT_EQ(Wert(d, QStringLiteral("Field1.Font.Bold")), QStringLiteral("True"));
  EXPECT_EQ(Wert(d, QStringLiteral("Field2.Font.Size")), QStringLiteral("14"));
  EXPECT_EQ(Wert(d, QStringLiteral("Field2.Font.Bold")), QStringLiteral("False"));
  EXPECT_EQ(Wert(d, QStringLiteral("Field1.Left")), QString());
  EXPECT_EQ(Wert(d, QStringLiteral("Field2.Left")), QString());
  EXPECT_EQ(Wert(d, QStringLiteral("Border.Bottom")), QStringLiteral("True"));
  // The header's fields each have their own font rows, and a common one would compete with them.
  EXPECT_FALSE(d->Inspektor()->Namen().contains(QStringLiteral("Font.Size")));

  Waehlen(d, {"r"});
  for (const char *s : {"Border.Left", "Border.Top", "Border.Right", "Border.Bottom"})
    EXPECT_EQ(Wert(d, QString::fromLatin1(s)), QStringLiteral("False")) << s;
  Waehlen(d, {"b"});
  EXPECT_EQ(Wert(d, QStringLiteral("ImageOwner")), QStringLiteral("(auto)"));
  Waehlen(d, {"g"});
  EXPECT_EQ(Wert(d, QStringLiteral("GridModule")), QStringLiteral("gibtsnicht"));
  for (const QString &name : d->Inspektor()->Namen())
    EXPECT_FALSE(name.startsWith(QLatin1String("Columns."))) << name.toStdString();
  // A selected control that is no mask object counts as nothing selected.
  d->Surface()->ClearSelection();
  d->AuswahlGeaendert();
  // FocusField is the third row of the mask object, so it serves as the sign that the mask is
  // shown.
  EXPECT_EQ(d->Inspektor()->Namen().value(2), QStringLiteral("FocusField"));
  Rendern();
  DesignerBild(d->Inspektor(), QStringLiteral("inspektor/maske.png"));
  // Picking an object in the chooser selects it on the surface; the mask's entry clears it.
  QComboBox *box = d->Inspektor()->ObjektBox();
  // An entry reads caption, two blanks and the kind in brackets. The text is searched because the
  // position depends on the layout.
  const int e1 = box->findText(QStringLiteral("Name  [edit]"));
  ASSERT_GE(e1, 0);
  emit box->activated(e1);
  // The pick is delivered through the event loop, so the selection has not changed before this
  // call.
  QApplication::processEvents();
  EXPECT_EQ(d->Surface()->SelectedControl(), d->ControlVon(QStringLiteral("e")));
  EXPECT_EQ(d->InspektorTitel(), QStringLiteral("Name  [edit]"));
  emit box->activated(0);
  QApplication::processEvents();
  EXPECT_EQ(d->Surface()->SelectionCount(), 0);
  EXPECT_EQ(d->Inspektor()->Namen().value(2), QStringLiteral("FocusField"));
}

TEST_F(DesignerInspektor, ApplyingValues)
{
  TERPFieldLayoutArray layout;
  for (const char *k : {"f1", "f2", "f3"}) {
    // The digit in the key sets the position: f1 lies at 40, f2 at 70 and f3 at 100.
    TERPFieldLayout f = Objekt(QString::fromLatin1(k), QStringLiteral("edit"), 10, 40 + 30 * (k[1] - '1'), 300, 26);
    f.Feld = QStringLiteral("name");
    layout << f;
  }
  TERPFieldLayout kopf = Objekt(QStringLiteral("kopf"), QStringLiteral("kopfzeile"), 0, 0, 0, 30);
  kopf.Verankerung = QStringLiteral("top");
  TERPFieldLayout lk = Objekt(QStringLiteral("lk"), QStringLiteral("lookup"), 10, 200, 300, 26);
  TERPFieldLayout g = Objekt(QStringLiteral("g"), QStringLiteral("grid"), 10, 240, 300, 80);
  g.GridModul = QStringLiteral("artikel_preise");
  g.GridSpalten = QStringLiteral("price|qty");
  layout << kopf << lk << g;
  TfrmDetailDesign *d = Oeffnen(layout);

  // Three fields take one value in one undo step.
  Waehlen(d, {"f1", "f2", "f3"});
  int undo = d->UndoAnzahl();
  // Goes through the callback the inspector itself uses, which also proves that the designer has
  // connected it.
  d->Inspektor()->FOnWertGeaendert(QStringLiteral("Required"), QStringLiteral("True"));
  EXPECT_EQ(d->UndoAnzahl(), undo + 1);
  for (const char *k : {"f1", "f2", "f3"})
    EXPECT_TRUE(Item(d, k)->Pflichtfeld) << k;
  d->InspektorWert(QStringLiteral("ReadOnly"), QStringLiteral("True"));
  for (const char *k : {"f1", "f2", "f3"})
    EXPECT_TRUE(Item(d, k)->NurLesen) << k;

  Waehlen(d, {"f1"});
  // One case is a row name, the text entered and a check on the stored layout. The cases run in
  // order on the same object and build on each other, so they must not be reordered.
  struct TFall {
    const char *Name, *Wert;
    std::function<bool(const TERPFieldLayout &)> Pruefen;
  } faelle[] = {
      {"NumberFormat", "text", [](const TERPFieldLayout &L) { return L.Zahlformat == "text" && L.Ausrichtung.isEmpty(); }},
      {"NumberFormat", "currency", [](const TERPFieldLayout &L) { return L.Zahlformat == "currency" && L.Ausrichtung == "right"; }},
      {"NumberFormat", "(default)", [](const TERPFieldLayout &L) { return L.Zahlformat.isEmpty(); }},
      {"Decimals", "799,6", [](const TERPFieldLayout &L) { return L.Dezimalstellen == 800; }},
      {"Decimals", "2,5", [](const TERPFieldLayout &L) { return L.Dezimalstellen == 2; }},
      {"Decimals", "inf", [](const TERPFieldLayout &L) { return L.Dezimalstellen == 2; }},
      {"Decimals", " ", [](const TERPFieldLayout &L) { return L.Dezimalstellen == -1; }},
      {"Padding.Left", "1e999", [](const TERPFieldLayout &L) { return L.PadL == 0; }},
      {"Padding.Left", "1.234,5", [](const TERPFieldLayout &L) { return L.PadL == 1234.5f; }},
      {"Font.Size", "12", [](const TERPFieldLayout &L) { return L.Schriftgroesse == 12; }},
      {"Font.Color", "#ff0000", [](const TERPFieldLayout &L) { return L.Schriftfarbe == "#ff0000"; }},
      {"Caption", " Kunde ", [](const TERPFieldLayout &L) { return L.Caption == " Kunde "; }},
      {"TextAlign", "Mitte", [](const TERPFieldLayout &L) { return L.Ausrichtung.isEmpty() || L.Ausrichtung == "right"; }},
      {"Field", "(none)", [](const TERPFieldLayout &L) { return L.Feld.isEmpty(); }},
      {"Border.Top", "True", [](const TERPFieldLayout &L) { return L.RahmenSeiten == "T" && L.Rahmen; }},
      {"Border.Top", "False", [](const TERPFieldLayout &L) { return L.RahmenSeiten == "-" && !L.Rahmen; }},
  };
  // Some results come from an earlier case: "inf" leaves the 2 that "2,5" had stored, and the
  // unknown "Mitte" leaves the alignment set by "currency". Blank decimals become -1, which stands
  // for not set. Choosing "currency" also aligns to the right, while "text" leaves the alignment
  // empty.
  for (const TFall &F : faelle) {
    d->InspektorWert(QString::fromLatin1(F.Name), QString::fromUtf8(F.Wert));
    EXPECT_TRUE(F.Pruefen(*Item(d, "f1"))) << F.Name << " " << F.Wert;
  }
  // "799,6" as a width is 800 (German decimal comma), and the preview follows.
  d->InspektorWert(QStringLiteral("Width"), QStringLiteral("799,6"));
  // The preview keeps the fraction of the entered width.
  EXPECT_EQ(Lage(d, QStringLiteral("f1")).width(), 799.6);
  d->InspektorWert(QStringLiteral("Anchors"), QStringLiteral("client"));
  EXPECT_EQ(Item(d, "f1")->Verankerung, QStringLiteral("client"));

  // The header: a bare header's default side is the bottom.
  Waehlen(d, {"kopf"});
  // No sides were stored, so the implied bottom line has to be written out as "B"; otherwise
  // switching off the top would lose it.
  d->InspektorWert(QStringLiteral("Border.Top"), QStringLiteral("False"));
  EXPECT_EQ(Item(d, "kopf")->RahmenSeiten, QStringLiteral("B"));
  EXPECT_TRUE(Item(d, "kopf")->Rahmen);
  // With the last side gone "-" is stored. An empty text would bring the default bottom line back.
  d->InspektorWert(QStringLiteral("Border.Bottom"), QStringLiteral("False"));
  EXPECT_EQ(Item(d, "kopf")->RahmenSeiten, QStringLiteral("-"));
  EXPECT_FALSE(Item(d, "kopf")->Rahmen);
  const qreal y0 = Lage(d, QStringLiteral("f2")).y();
  undo = d->UndoAnzahl();
  // 20 is below the present 30 and is not taken over, neither in the layout nor in the preview. It
  // still counts as an undo step.
  d->InspektorWert(QStringLiteral("Height"), QStringLiteral("20"));
  EXPECT_EQ(Item(d, "kopf")->H, 30.f);
  EXPECT_EQ(Lage(d, QStringLiteral("f2")).y(), y0);
  d->InspektorWert(QStringLiteral("Height"), QStringLiteral("60"));
  EXPECT_EQ(Item(d, "kopf")->H, 60.f);
  // The header is anchored at the top, so the fields below move down by the 30 it grew.
  EXPECT_EQ(Lage(d, QStringLiteral("f2")).y(), y0 + 30);
  EXPECT_EQ(d->UndoAnzahl(), undo + 2);
  // Text that is no number leaves the position unset, stored as -1. The style functions count from
  // 0, so index 1 is Field2.
  d->InspektorWert(QStringLiteral("Field2.Left"), QStringLiteral("abc"));
  d->InspektorWert(QStringLiteral("Field2.Font.Size"), QStringLiteral("16"));
  d->InspektorWert(QStringLiteral("Field1.Field"), QStringLiteral("company"));
  EXPECT_EQ(KopfFeldStilLesen(Item(d, "kopf")->KopfFelder, 1).Groesse, 16.f);
  EXPECT_EQ(KopfFeldStilLesen(Item(d, "kopf")->KopfFelder, 1).Links, -1.f);
  // Both field names share one text with a bar between them; the second one is still empty.
  EXPECT_EQ(Item(d, "kopf")->Optionen, QStringLiteral("company|"));

  // A lookup's drop-down width below 20 is ignored.
  Waehlen(d, {"lk"});
  d->InspektorWert(QStringLiteral("DropdownWidth"), QStringLiteral("19"));
  EXPECT_EQ(Lage(d, QStringLiteral("lk")).width(), 300);
  d->InspektorWert(QStringLiteral("DropdownWidth"), QStringLiteral("100"));
  // 100 is accepted, but the control as a whole becomes 258 wide, 158 more than the value entered.
  EXPECT_EQ(Lage(d, QStringLiteral("lk")).width(), 258);

  // Another detail module resets the columns, the same in another case does not.
  Waehlen(d, {"g"});
  d->InspektorWert(QStringLiteral("GridModule"), QStringLiteral("ARTIKEL_PREISE"));
  EXPECT_EQ(Item(d, "g")->GridSpalten, QStringLiteral("price|qty"));
  d->InspektorWert(QStringLiteral("GridModule"), QStringLiteral("kunden"));
  EXPECT_EQ(Item(d, "g")->GridSpalten, QString());
  // "(none)" is only the displayed text; what gets stored is an empty module name.
  d->InspektorWert(QStringLiteral("GridModule"), QStringLiteral("(none)"));
  EXPECT_EQ(Item(d, "g")->GridModul, QString());
}

TEST_F(DesignerInspektor, GridColumnRows)
{
  TERPFieldLayout g = Objekt(QStringLiteral("g"), QStringLiteral("grid"), 10, 10, 400, 100);
  g.GridModul = QStringLiteral("artikel_preise");
  g.GridParentFeld = QStringLiteral("article_id");
  // A column's style is a list of parts by position: format, decimals and alignment come first,
  // the width is the eighth. "auto" as the format is shown as "(default)".
  g.Optionen = QStringLiteral("price=auto,2,right,,,,,80");
  TfrmDetailDesign *d = Oeffnen({g});
  Waehlen(d, {"g"});
  TERPModulDef preise = DesignerModul(QStringLiteral("artikel_preise"));
  // The parent field article_id links the detail rows to their master record and gets no rows,
  // hence one column less.
  const int spalten = int(preise.Columns.size()) - 1;
  int zeilen = 0;
  for (const QString &n : d->Inspektor()->Namen())
    zeilen += n.startsWith(QLatin1String("Columns.")) ? 1 : 0;
  EXPECT_EQ(zeilen, 11 * spalten) << "eleven rows per column, none for the parent column";
  EXPECT_FALSE(d->Inspektor()->Namen().contains(QStringLiteral("Columns.article_id.Visible")));
  // GridSpalten is still empty, which means that all columns are visible.
  EXPECT_EQ(Wert(d, QStringLiteral("Columns.qty.Visible")), QStringLiteral("True"));
  EXPECT_EQ(Wert(d, QStringLiteral("Columns.price.NumberFormat")), QStringLiteral("(default)"));
  EXPECT_EQ(Wert(d, QStringLiteral("Columns.price.Decimals")), QStringLiteral("2"));
  EXPECT_EQ(Wert(d, QStringLiteral("Columns.price.Width")), QStringLiteral("80"));
  Rendern();
  EXPECT_TRUE(d->Inspektor()->Eingeklappt(QStringLiteral("Columns")));

  // Switching one column off lists all others in catalogue order.
  d->InspektorWert(QStringLiteral("Columns.qty.Visible"), QStringLiteral("False"));
  // The expected list is built from the module definition, so it stays right when columns are
  // added there.
  QStringList erwartet;
  for (const TERPColumnDef &c : preise.Columns)
    if (c.Key != QLatin1String("qty") && c.Key != QLatin1String("article_id"))
      erwartet << c.Key;
  EXPECT_EQ(Item(d, "g")->GridSpalten, erwartet.join(QLatin1Char('|')));
  d->InspektorWert(QStringLiteral("Columns.qty.Visible"), QStringLiteral("True"));
  // A column switched on again is appended at the end and does not return to its old place.
  EXPECT_TRUE(Item(d, "g")->GridSpalten.endsWith(QLatin1String("|qty")));
  // Every part back to its default removes the entry.
  d->InspektorWert(QStringLiteral("Columns.price.Decimals"), QString());
  d->InspektorWert(QStringLiteral("Columns.price.Alignment"), QStringLiteral("(default)"));
  // "x" is no number and clears the width, just as the empty text above clears the decimals.
  d->InspektorWert(QStringLiteral("Columns.price.Width"), QStringLiteral("x"));
  EXPECT_EQ(SpaltenStilVon(Item(d, "g")->Optionen, QStringLiteral("price")), QStringLiteral("auto"));
  // Only "auto" was left of the entry. Resetting this last part removes the whole entry, so
  // Optionen is empty and not "price=auto".
  d->InspektorWert(QStringLiteral("Columns.price.NumberFormat"), QStringLiteral("(default)"));
  EXPECT_EQ(Item(d, "g")->Optionen, QString());
  // The lower-case "true" is accepted as well. The size "9,5" keeps its fraction, unlike the
  // decimals earlier.
  d->InspektorWert(QStringLiteral("Columns.qty.Font.Bold"), QStringLiteral("true"));
  d->InspektorWert(QStringLiteral("Columns.qty.Font.Size"), QStringLiteral("9,5"));
  EXPECT_TRUE(SpaltenStilLesen(SpaltenStilVon(Item(d, "g")->Optionen, QStringLiteral("qty"))).Fett);
  EXPECT_EQ(SpaltenStilLesen(SpaltenStilVon(Item(d, "g")->Optionen, QStringLiteral("qty"))).Schriftgroesse, 9.5f);

  // The chooser button: takes the chosen keys.
  kivTest::WennModal<TfrmSpaltenAuswahl>([](TfrmSpaltenAuswahl *D) {
    EXPECT_EQ(D->findChildren<QWidget *>().size() > 0, true);
    D->AlleEntfernen();
    D->ListeLinks()->setCurrentRow(0);
    D->Hinzufuegen();
    D->Uebernehmen();
  });
  d->Inspektor()->FOnGridSpaltenBearbeiten(QStringLiteral("GridColumns"), Item(d, "g")->GridSpalten);
  EXPECT_EQ(Item(d, "g")->GridSpalten.split(QLatin1Char('|')).size(), 1);

  // Without a detail module: the hint and no change.
  d->InspektorWert(QStringLiteral("GridModule"), QStringLiteral("(none)"));
  kivTest::TBoxen boxen;
  // A copy, not a pointer, as a pointer would follow the change this check is meant to detect.
  const TERPFieldLayout vorher = *Item(d, "g");
  d->GridSpaltenBearbeiten(QStringLiteral("GridColumns"), QString());
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Text, ERPText("Bitte zuerst ein Detailmodul (GridModul) wählen."));
  EXPECT_EQ(*Item(d, "g"), vorher);
}

TEST_F(DesignerInspektor, LineItemFormatsThroughTheDialog)
{
  TERPFieldLayout p = Objekt(QStringLiteral("p"), QStringLiteral("positionen"), 10, 10, 400, 100);
  p.GridModul = QStringLiteral("artikel_preise");
  // The fourth and fifth parts, 12 and B, are the ones at stake: the dialog must hand them back
  // untouched.
  p.Optionen = QStringLiteral("price=float,2,right,12,B");
  TfrmDetailDesign *d = Oeffnen({p});
  Waehlen(d, {"p"});
  const QStringList n = d->Inspektor()->Namen();
  const int i = int(n.indexOf(QStringLiteral("Spaltenformate")));
  ASSERT_GT(i, 0);
  // The format row has to follow directly after GridColumns.
  EXPECT_EQ(n[i - 1], QStringLiteral("GridColumns"));
  EXPECT_EQ(Wert(d, QStringLiteral("Spaltenformate")), p.Optionen);
  QString titel;
  // Answers the dialog in place of the user; returning true accepts it unchanged.
  FormatDialogAntwort = [&](TFormatDialog *D) {
    titel = D->windowTitle();
    return true;
  };
  const int undo = d->UndoAnzahl();
  // KnopfKlicken works on a rendered row, so the pending render has to run first.
  Rendern();
  d->Inspektor()->KnopfKlicken(QStringLiteral("Spaltenformate"));
  // The hook is global and its lambda refers to locals of this test, so it has to be cleared
  // before they go out of scope.
  FormatDialogAntwort = nullptr;
  EXPECT_TRUE(titel.startsWith(QStringLiteral("Spaltenformate"))) << titel.toStdString();
  EXPECT_EQ(d->UndoAnzahl(), undo + 1);
  EXPECT_TRUE(SpaltenStilLesen(SpaltenStilVon(Item(d, "p")->Optionen, QStringLiteral("price"))).Fett)
      << "parts after the third stay: " << Item(d, "p")->Optionen.toStdString();
}

TEST_F(DesignerInspektor, GlyphEventOpensTheSectionMapForTheSectionMenu)
{
  TERPFieldLayout menue = Objekt(QStringLiteral("menue"), QStringLiteral("sektionsmenu"), 0, 0, 150, 300);
  // The two names become the designer's sections, and the two edits are placed in one each.
  menue.Sektionen = QStringLiteral("Allgemein|Details");
  TfrmDetailDesign *d = Oeffnen({menue, Objekt(QStringLiteral("a"), QStringLiteral("edit"), 10, 10, 200, 26, QStringLiteral("Allgemein")),
                                 Objekt(QStringLiteral("b"), QStringLiteral("edit"), 10, 10, 200, 26, QStringLiteral("Details"))});
  ASSERT_EQ(d->Sektionen().size(), 2);
  Waehlen(d, {"menue"});
  EXPECT_EQ(d->InspektorTitel(), QStringLiteral("SectionMenu"));
  QStringList gesehen;
  // The answer notes each opening, picks a tile and accepts. The number of notes later shows that
  // just one dialog appeared.
  GlyphAuswahlAntwort = [&](TfrmGlyphAuswahl *D) {
    gesehen << D->Bereiche()->currentText();
    D->KachelClick(QStringLiteral("calendar"));
    return true;
  };
  const int undo = d->UndoAnzahl();
  // The same glyph event serves other kinds of objects too; for a section menu it has to lead to
  // the picker with a choice of sections.
  d->Inspektor()->FOnGlyphBearbeiten(QStringLiteral("Glyph"), QString());
  GlyphAuswahlAntwort = nullptr;
  ASSERT_EQ(gesehen.size(), 1) << "the section picker opened once";
  EXPECT_TRUE(Item(d, "menue")->Glyph.contains(QStringLiteral("calendar"))) << Item(d, "menue")->Glyph.toStdString();
  EXPECT_EQ(d->UndoAnzahl(), undo + 1);
  // Cancel changes nothing.
  const QString vorher = Item(d, "menue")->Glyph;
  GlyphAuswahlAntwort = [](TfrmGlyphAuswahl *) { return false; };
  d->Inspektor()->FOnGlyphBearbeiten(QStringLiteral("Glyph"), QString());
  GlyphAuswahlAntwort = nullptr;
  EXPECT_EQ(Item(d, "menue")->Glyph, vorher);
  // Still the single step from the accepted dialog: a cancelled one must not leave an empty undo
  // step behind.
  EXPECT_EQ(d->UndoAnzahl(), undo + 1);
}

} // namespace

namespace {

// The size row shows a whole number, also for a stored fractional size; "11" for no size.
TEST(DesignerInspektorSchrift, GroesseAlsGanzeZahl)
{
  // A half is rounded up: 11.5 gives 12, 11.4 gives 11.
  EXPECT_EQ(SchriftgroesseAlsText(11.5), QStringLiteral("12"));
  EXPECT_EQ(SchriftgroesseAlsText(11.4), QStringLiteral("11"));
  EXPECT_EQ(SchriftgroesseAlsText(14), QStringLiteral("14"));
  // Zero and negative sizes both count as not set and show the default.
  EXPECT_EQ(SchriftgroesseAlsText(0), QStringLiteral("11"));
  EXPECT_EQ(SchriftgroesseAlsText(-3), QStringLiteral("11"));
}

} // namespace
