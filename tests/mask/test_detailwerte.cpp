// Values of the detail mask: the storage-form rules on their own (tables of cases), then the
// frame's ShowRecord / CollectValues, shading and mandatory fields on small layouts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "mask/kivERP.Sektionsmenu.h"

#include "DetailTestHilfe.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Textfeld.h"
#include "controls/kivERP.Memo.h"

#include "core/uERPZahlen.h"
#include "mask/uERPSpeicherform.h"
#include "platform/rtl/DateUtils.h"

namespace {

// Each row feeds the conversion the stored text and the text now in the field. When the shown text
// is just the stored number formatted, the stored text wins: 1234.5678 shows as 1234,57 at two
// decimals and keeps all four. Any other text is parsed anew, so 1234,5 becomes 1234.50.
TEST(Speicherform, ZahlKommtUnveraendertOderInSpeicherformZurueck)
{
  // Stored numbers use a decimal point, shown ones a German comma with dots for grouping. Edited
  // values are rounded to Dezimal places, so 2.000,125 gives 2000.13, while -1 yields three
  // places. An emptied field stays empty instead of turning into zero, and unreadable text such as
  // x1 is passed on as typed.
  struct Fall {
    const char *Gespeichert, *Angezeigt, *Format;
    int Dezimal;
    const char *Erwartet;
  } faelle[] = {
      // untouched: whatever the stored text holds comes back, also more decimals than shown
      {"1234.5678", "1234,57", "float", 2, "1234.5678"},
      {"1234.5", "1.234,50", "currency", 2, "1234.5"},
      {"7", "7", "integer", 0, "7"},
      {"", "", "float", 2, ""},
      {"abc", "abc", "float", 2, "abc"},
      // edited: the typed text in the invariant form, with the field's decimals
      {"1234.5678", "1234,5", "float", 2, "1234.50"},
      {"1234.5", "2.000,125", "currency", 2, "2000.13"},
      {"1", "-3,5", "float", -1, "-3.500"},
      {"1", "", "float", 2, ""},
      {"1", "x1", "float", 2, "x1"},
  };
  for (const Fall &f : faelle) {
    // All rows share one expectation, so the trace is what tells which row failed.
    SCOPED_TRACE(std::string(f.Gespeichert) + " / " + f.Angezeigt);
    EXPECT_EQ(ERPZahlSpeicherform(QString::fromUtf8(f.Gespeichert), QString::fromUtf8(f.Angezeigt),
                                  QLatin1String(f.Format), f.Dezimal),
              QString::fromUtf8(f.Erwartet));
  }
}

TEST(Speicherform, DatumAlsIsoUndZeitstempelInUtc)
{
  // The test process runs in Europe/Berlin: 10:30 local in March is 09:30 UTC, in July 08:30.
  const TDateTime maerz = EncodeDateTime(2025, 3, 1, 10, 30, 0, 0);
  // Five seconds are set here so that the expected texts also prove that seconds survive the
  // conversion.
  const TDateTime juli = EncodeDateTime(2025, 7, 1, 10, 30, 5, 0);
  EXPECT_EQ(ERPDatumAlsSpeicherform("invoice_date", maerz, false), QStringLiteral("2025-03-01"));
  EXPECT_EQ(ERPDatumAlsSpeicherform("created_at_utc", maerz, true), QStringLiteral("2025-03-01T09:30:00.000Z"));
  // The column name decides on UTC, and its case does not matter. In July local time is two hours
  // ahead, so 10:30:05 becomes 08:30:05 with milliseconds and a Z.
  EXPECT_EQ(ERPDatumAlsSpeicherform("Created_At_UTC", juli, true), QStringLiteral("2025-07-01T08:30:05.000Z"));
  // The same moment in a column without the UTC ending stays local time and is written without
  // milliseconds or zone mark.
  EXPECT_EQ(ERPDatumAlsSpeicherform("entry_date", juli, true), QStringLiteral("2025-07-01T10:30:05"));
}

// The result depends on three things together: the stored text, the date value the field holds and
// the text it shows. Changes are found by comparing values, not spellings, which is why a stored
// "2025-03-01 10:30" comes back in its own spelling even in a UTC column.
TEST(Speicherform, DatumsfeldGibtUnberuehrtDasGespeicherteZurueck)
{
  // Builds by hand the state a date field would report, so the rules can be tested without a
  // widget. Leer means that no date value is held; the shown text may still be filled, as with
  // "bald" or a raw time stamp.
  auto zustand = [](bool ALeer, TDateTime AWert, bool AMitZeit, const char *AAngezeigt) {
    TERPDatumsZustand z;
    z.Leer = ALeer;
    z.Wert = AWert;
    z.MitZeit = AMitZeit;
    z.Angezeigt = QString::fromUtf8(AAngezeigt);
    return z;
  };
  const TDateTime erster = EncodeDate(2025, 3, 1);
  const TDateTime zweiter = EncodeDate(2025, 3, 2);
  const TDateTime mitZeit = EncodeDateTime(2025, 3, 1, 10, 30, 0, 0);
  struct Fall {
    const char *Spalte, *Gespeichert;
    TERPDatumsZustand Zustand;
    const char *Erwartet;
  } faelle[] = {
      // a UTC time stamp the field cannot read, untouched: unchanged (the field shows it raw)
      {"created_at_utc", "2025-03-01T09:30:00.000Z", zustand(true, 0, true, "2025-03-01T09:30:00.000Z"),
       "2025-03-01T09:30:00.000Z"},
      // ... cleared by the user: empty
      {"created_at_utc", "2025-03-01T09:30:00.000Z", zustand(true, 0, true, ""), ""},
      // ... replaced by a typed local time: UTC
      {"created_at_utc", "2025-03-01T09:30:00.000Z", zustand(false, mitZeit, true, "01.03.2025 10:30"),
       "2025-03-01T09:30:00.000Z"},
      // a readable stored text comes back as stored while the value is the same
      {"invoice_date", "2025-03-01", zustand(false, erster, false, "01.03.2025"), "2025-03-01"},
      {"updated_at_utc", "2025-03-01 10:30", zustand(false, mitZeit, true, "01.03.2025 10:30"), "2025-03-01 10:30"},
      // a changed date is ISO, never the shown German form
      {"invoice_date", "2025-03-01", zustand(false, zweiter, false, "02.03.2025"), "2025-03-02"},
      {"invoice_date", "", zustand(false, zweiter, false, "02.03.2025"), "2025-03-02"},
      {"invoice_date", "01.03.2025", zustand(false, zweiter, false, "02.03.2025"), "2025-03-02"},
      {"invoice_date", "", zustand(true, 0, false, ""), ""},
      // typed but not yet taken over: read with the date grammar, kept when no date
      {"invoice_date", "", zustand(true, 0, false, "2.3.2025"), "2025-03-02"},
      {"invoice_date", "", zustand(true, 0, false, "bald"), "bald"},
  };
  for (const Fall &f : faelle) {
    SCOPED_TRACE(std::string(f.Spalte) + " " + f.Gespeichert + " / " + f.Zustand.Angezeigt.toStdString());
    EXPECT_EQ(ERPDatumSpeicherform(QLatin1String(f.Spalte), QString::fromUtf8(f.Gespeichert), f.Zustand),
              QString::fromUtf8(f.Erwartet));
  }
}

TEST(Speicherform, GeheimnisseUndRegelnDerWerte)
{
  // the text the secret edit was given never goes back; a changed one does
  EXPECT_EQ(ERPGeheimSpeicherform("", ""), QString());
  // An empty result stands for "nothing new entered". Qt treats a null and an empty QString as
  // equal, so these checks do not tell the two apart.
  EXPECT_EQ(ERPGeheimSpeicherform("alt", "alt"), QString());
  EXPECT_EQ(ERPGeheimSpeicherform("", "neu"), QStringLiteral("neu"));
  EXPECT_EQ(ERPGeheimSpeicherform("alt", "neu"), QStringLiteral("neu"));

  // What counts as empty depends on the control type. A checkbox is empty unless its value is a
  // tick word, compared trimmed and without regard to case, so "nein" is empty. Other types are
  // empty only when blank, so "0" in an edit is a value.
  struct Leer {
    const char *Typ, *Wert;
    bool Leer;
  } leer[] = {{"checkbox", "nein", true}, {"checkbox", "", true},     {"CheckBox", " JA ", false},
              {"checkbox", "x", false},   {"checkbox", "1", false},   {"checkbox", "true", false},
              {"memo", "  \t ", true},    {"edit", "0", false},       {"combo", "", true}};
  for (const Leer &l : leer)
    EXPECT_EQ(ERPPflichtwertLeer(QLatin1String(l.Typ), QLatin1String(l.Wert)), l.Leer) << l.Typ << " '" << l.Wert << "'";

  // the value ticks by its lower case, untrimmed; a script's value trimmed, with more words
  EXPECT_TRUE(ERPHakenAusWert("JA"));
  EXPECT_TRUE(ERPHakenAusWert("X"));
  EXPECT_FALSE(ERPHakenAusWert(" ja"));
  // A lone "j" does not tick a stored value, yet it does tick a script's value below; the two word
  // lists must not be merged.
  EXPECT_FALSE(ERPHakenAusWert("j"));
  EXPECT_TRUE(ERPHakenAusSkriptwert(" Wahr "));
  EXPECT_TRUE(ERPHakenAusSkriptwert("j"));
  EXPECT_FALSE(ERPHakenAusSkriptwert("nein"));
  EXPECT_FALSE(ERPHakenAusSkriptwert("falsch"));

  QString format;
  // Starts at 0 so that the 2 and the -1 expected below can only come from the call itself.
  int32_t dezimal = 0;
  EXPECT_TRUE(ERPZahlTagLesen("zahl:currency:2", format, dezimal));
  EXPECT_EQ(format, QStringLiteral("currency"));
  EXPECT_EQ(dezimal, 2);
  // Decimals that are not a number do not reject the tag; they are reported as -1, the same value
  // the number conversion accepts as its decimal count.
  EXPECT_TRUE(ERPZahlTagLesen("zahl:float:x", format, dezimal));
  EXPECT_EQ(dezimal, -1);
  // A tag needs exactly three parts split by colons, and its prefix must be in lower case: two
  // parts, four parts or "Zahl" are all refused.
  EXPECT_FALSE(ERPZahlTagLesen("zahl:float", format, dezimal));
  EXPECT_FALSE(ERPZahlTagLesen("zahl:float:2:1", format, dezimal));
  EXPECT_FALSE(ERPZahlTagLesen("Zahl:float:2", format, dezimal));
}

// --- the frame ----------------------------------------------------------------------------------

using namespace kivTest;

// Holds one frame and the log of its events. Tests call Zeigen first, then reach the controls
// through Control and count the marks and backgrounds beside them with MitTag.
class DetailWerte : public ::testing::Test {
protected:
  // The log is attached after the layout is set but before the record is shown, so it catches
  // events raised while values are filled in. The log is not emptied here, so a second call in the
  // same test adds to the earlier entries.
  void Zeigen(const TERPFieldLayoutArray &ALayout, const QStringList &AKeys, const QStringList &AWerte,
              bool ABearbeitbar = true)
  {
    // A second call destroys the previous frame, so control pointers fetched before it must not be
    // used afterwards.
    Frame = std::make_unique<TFrameERPDetail>();
    Frame->resize(800, 600);
    Frame->SetModul(QStringLiteral("testmodul"));
    Frame->SetBearbeitbar(ABearbeitbar);
    Frame->SetLayout(ALayout);
    Protokoll.Anhaengen(*Frame);
    Frame->ShowRecord(Spalten(AKeys), AWerte);
  }
  // Gives null both when the key has no control and when the control is of another type, so T must
  // match the layout type of the field.
  template <class T> T *Control(const char *AKey) const
  {
    return dynamic_cast<T *>(Frame->EditorControl(QLatin1String(AKey)));
  }
  // The widgets of the control's item that carry the tag text ATag.
  static int MitTag(QWidget *AControl, const char *ATag, bool ANurSichtbare = false)
  {
    // Marks and backgrounds are siblings of the control, so the children of its parent are
    // searched. The test uses isHidden because isVisible would be false for everything as long as
    // the frame has not been shown.
    int n = 0;
    for (QObject *k : AControl->parentWidget()->children())
      if (ERPTagText(k) == QLatin1String(ATag) && (!ANurSichtbare || !static_cast<QWidget *>(k)->isHidden()))
        ++n;
    return n;
  }

  std::unique_ptr<TFrameERPDetail> Frame;
  TEreignisProtokoll Protokoll;
};

TEST_F(DetailWerte, ShowRecordUndCollectValuesRandfaelle)
{
  TERPFieldLayoutArray layout;
  layout << Objekt("name", "edit", 10) << Objekt("name", "edit", 40)  // bound twice: the first counts
         << Objekt("aktiv", "checkbox", 70) << Objekt("gesperrt", "checkbox", 100) << Objekt("preis", "edit", 130)
         << Objekt("art", "combo", 160) << Objekt("passwort_neu", "edit", 190) << Objekt("vat_id", "ustid", 220)
         << Objekt("ean", "gtin", 250);
  // Index 4 is "preis", since "name" takes up two places in the layout. The column index of
  // "preis" in the record is 3, as used with Values() further down.
  layout[4].Zahlformat = QStringLiteral("currency");
  layout[4].Dezimalstellen = 2;
  // Options are pairs of stored key and caption. Choosing the second entry therefore collects "b",
  // not "Zweite", while the stored "fremd", which is not among the options, is still shown and
  // collected.
  layout[5].Optionen = QStringLiteral("a=Erste|b=Zweite");
  // "rest" has no control; "extra" is a value beyond the columns.
  Zeigen(layout, {"name", "aktiv", "gesperrt", "preis", "art", "passwort_neu", "rest", "vat_id", "ean"},
         {"Anna", "x", "", "1234.5678", "fremd", "Alt-Kennwort", "bleibt|Ü", "DE136695976", "4006381333931", "extra"});
  // The lookup ignores case. The size is asserted because the second control is accessed by index
  // below.
  ASSERT_EQ(Frame->EditorControlsVon("NAME").size(), 2);
  EXPECT_EQ(Control<QLineEdit>("preis")->text(), QStringLiteral("1.234,57"));
  EXPECT_EQ(Control<TKivERPComboBox>("art")->currentText(), QStringLiteral("fremd"));
  EXPECT_EQ(Control<QLineEdit>("passwort_neu")->echoMode(), QLineEdit::Password);
  // Values return in column order, nine for nine columns, so "extra" is dropped. The tick "x" is
  // normalised to "ja" and the empty one to "nein", the password comes back empty because it was
  // not changed, and "rest" passes through without a control.
  EXPECT_EQ(Frame->CollectValues(), QStringList({"Anna", "ja", "nein", "1234.5678", "fremd", "", "bleibt|Ü",
                                                 "DE136695976", "4006381333931"}));
  // Neither filling the controls nor collecting from them may look like a change made by the user.
  EXPECT_TRUE(Protokoll.Ereignisse.isEmpty());

  // Edited: the first control of a key is read; a number in storage form; the new password.
  static_cast<QLineEdit *>(Frame->EditorControlsVon("name")[1])->setText(QStringLiteral("Zweite Anna"));
  Control<QLineEdit>("preis")->setText(QStringLiteral("-2.000,5"));
  Control<QLineEdit>("passwort_neu")->setText(QStringLiteral("Neu"));
  Control<TKivERPComboBox>("art")->setCurrentIndex(1);
  EXPECT_EQ(Frame->CollectValues(), QStringList({"Anna", "ja", "nein", "-2000.50", "b", "Neu", "bleibt|Ü",
                                                 "DE136695976", "4006381333931"}));
  // Collecting leaves the stored values alone.
  EXPECT_EQ(Frame->Values()[3], QStringLiteral("1234.5678"));

  // Fewer values than columns: the missing ones read as empty.
  Zeigen(layout, {"name", "aktiv", "gesperrt", "preis", "art", "passwort_neu", "rest", "vat_id", "ean"}, {"Bert"});
  // A checkbox has no empty state, so its missing value is collected as "nein" where the other
  // columns stay empty.
  EXPECT_EQ(Frame->CollectValues(), QStringList({"Bert", "nein", "nein", "", "", "", "", "", ""}));
}

TEST_F(DetailWerte, SchattierenEinmalUndWiederEntfernen)
{
  TERPFieldLayoutArray layout;
  layout << Objekt("name", "edit", 10) << Objekt("kunde", "lookup", 40) << Objekt("notiz", "memo", 70);
  Zeigen(layout, {"name", "kunde", "notiz"}, {"A", "K1", "N"});
  auto *edit = Control<QLineEdit>("name");
  auto *such = Control<TKivERPSuchfeld>("kunde");
  auto *text = Control<TKivERPTextfeld>("notiz");
  ASSERT_TRUE(edit && such && text);

  // Shading twice must not stack a second background, or a single removal would leave one behind.
  Frame->NurLesenSchattieren(edit);
  Frame->NurLesenSchattieren(edit);
  EXPECT_EQ(MitTag(edit, "nurlesen"), 1);
  EXPECT_TRUE(edit->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_FALSE(edit->hasFrame());
  Frame->NurLesenEntschattieren(edit);
  EXPECT_EQ(MitTag(edit, "nurlesen"), 0);
  // an edit keeps its transparent look; only the background goes
  EXPECT_TRUE(edit->testAttribute(Qt::WA_TransparentForMouseEvents));

  Frame->NurLesenSchattieren(such);
  EXPECT_EQ(MitTag(such, "nurlesen"), 1);
  // For a lookup field the look is changed on the inner edit, not on the outer control. Unlike a
  // plain edit, removing the shading gives it back its mouse input and its frame.
  EXPECT_TRUE(such->Edit()->testAttribute(Qt::WA_TransparentForMouseEvents));
  Frame->NurLesenEntschattieren(such);
  EXPECT_EQ(MitTag(such, "nurlesen"), 0);
  EXPECT_FALSE(such->Edit()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(such->Edit()->hasFrame());

  Frame->NurLesenSchattieren(text);
  EXPECT_EQ(text->Memo()->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(MitTag(text, "nurlesen"), 1);

  // The shading fills the item and follows its size; it lies behind the item's other children.
  Frame->show();
  QWidget *item = edit->parentWidget();
  Frame->NurLesenSchattieren(edit);
  // Qt holds back resize events for widgets that are not visible, which is why the frame is shown
  // first. Growing the item afterwards proves that the background follows instead of being sized
  // just once.
  item->resize(item->width() + 40, item->height() + 10);
  for (QObject *k : item->children())
    if (ERPTagText(k) == QLatin1String("nurlesen")) {
      EXPECT_EQ(static_cast<QWidget *>(k)->geometry(), item->rect());
      // Qt paints sibling widgets in the order of the child list, so index 0 is the bottom of the
      // stack.
      EXPECT_EQ(item->children().indexOf(k), 0);
    }
  // Both calls must accept a null control and do nothing.
  Frame->NurLesenSchattieren(nullptr);
  Frame->NurLesenEntschattieren(nullptr);
}

TEST_F(DetailWerte, PflichtfelderRegelnUndMarken)
{
  TERPFieldLayoutArray layout;
  layout << Objekt("name", "edit", 10) << Objekt("aktiv", "checkbox", 40) << Objekt("notiz", "memo", 70)
         << Objekt("telefon", "telefon", 160) << Objekt("keine_spalte", "edit", 190);
  // Every field is made mandatory, including those the check has to leave out, so a pass at the
  // end proves that they are ignored.
  for (TERPFieldLayout &f : layout)
    f.Pflichtfeld = true;
  Zeigen(layout, {"name", "aktiv", "notiz", "telefon"}, {"Anna", "nein", "  ", ""});
  EXPECT_FALSE(Frame->PflichtfelderGueltig());  // the unticked box
  EXPECT_EQ(MitTag(Frame->EditorControl("aktiv"), "required-error", true), 1);
  EXPECT_EQ(MitTag(Frame->EditorControl("name"), "required-error", true), 0);
  // the memo of blanks is empty as well; the phone field is marked but never blocks
  EXPECT_EQ(MitTag(Frame->EditorControl("notiz"), "required-error", true), 1);

  Control<QCheckBox>("aktiv")->setChecked(true);
  // With the box ticked, the notes made of blanks are now the only thing that still blocks.
  EXPECT_FALSE(Frame->PflichtfelderGueltig());
  Control<TKivERPTextfeld>("notiz")->SetWert(QStringLiteral("Text"));
  EXPECT_TRUE(Frame->PflichtfelderGueltig());  // telefon and the key without a column never count
  for (const char *k : {"name", "aktiv", "notiz", "telefon"})
    EXPECT_EQ(MitTag(Frame->EditorControl(QLatin1String(k)), "required-error", true), 0) << k;
  // The check writes the collected values into the record, even when it succeeds. CollectValues
  // alone does not do this.
  EXPECT_EQ(Frame->Values()[2], QStringLiteral("Text"));
}

TEST_F(DetailWerte, PflichtfeldInAndererSektionWechseltUndFokussiert)
{
  TERPFieldLayoutArray layout;
  layout << Objekt("name", "edit", 10, "Allgemein") << Objekt("ort", "edit", 10, "Adresse")
         << Objekt("plz", "edit", 40, "Adresse") << Objekt("strasse", "edit", 70, "Adresse");
  layout[1].Pflichtfeld = layout[2].Pflichtfeld = layout[3].Pflichtfeld = true;
  Zeigen(layout, {"name", "ort", "plz", "strasse"}, {"", "", "", "Hauptstr. 1"});
  Frame->show();
  // Qt reports a focus widget only while the application has an active window, so the focus check
  // below depends on this wait.
  QApplication::setActiveWindow(Frame.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(Frame.get()));
  ASSERT_EQ(Frame->AktiveSektion(), QStringLiteral("Allgemein"));
  // Typed into the section that is about to be left; the text would be lost if the check switched
  // sections without collecting first.
  Control<QLineEdit>("name")->setText(QStringLiteral("getippt"));

  EXPECT_FALSE(Frame->PflichtfelderGueltig());
  EXPECT_EQ(Frame->AktiveSektion(), QStringLiteral("Adresse"));
  EXPECT_EQ(Frame->Values()[0], QStringLiteral("getippt"));  // collected before the rebuild
  // Controls of the new section are fetched only after the check, because switching sections
  // rebuilds them.
  QWidget *ort = Frame->EditorControl("ort");
  QWidget *plz = Frame->EditorControl("plz");
  ASSERT_TRUE(ort && plz);
  EXPECT_EQ(MitTag(ort, "required-error", true), 1);
  EXPECT_EQ(MitTag(plz, "required-error", true), 1);
  EXPECT_EQ(MitTag(Frame->EditorControl("strasse"), "required-error", true), 0);
  // Of the two missing fields, the one that comes first in the layout gets the focus.
  EXPECT_EQ(QApplication::focusWidget(), ort);
  // Filling the rebuilt controls with their values must not raise a change event for the field.
  EXPECT_TRUE(Protokoll.Ereignisse.filter(QStringLiteral(":onchange")).filter(QStringLiteral("ort")).isEmpty());

  static_cast<QLineEdit *>(ort)->setText(QStringLiteral("Mannheim"));
  static_cast<QLineEdit *>(plz)->setText(QStringLiteral("68159"));
  EXPECT_TRUE(Frame->PflichtfelderGueltig());
  EXPECT_EQ(MitTag(ort, "required-error", true), 0);
  EXPECT_EQ(MitTag(plz, "required-error", true), 0);
}

// With a section menu the check shows the section of the missing field in the menu as well.
TEST_F(DetailWerte, PflichtfeldWechseltDieSektionImMenue)
{
  TERPFieldLayoutArray layout;
  layout << Objekt("name", "edit", 10, "Allgemein") << Objekt("ort", "edit", 10, "Adresse");
  layout[1].Pflichtfeld = true;
  LayoutMitSektionsmenu(layout);
  Zeigen(layout, {"name", "ort"}, {"Anna", ""});
  Frame->show();
  QApplication::setActiveWindow(Frame.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(Frame.get()));
  ASSERT_NE(Frame->Nav(), nullptr);
  EXPECT_FALSE(Frame->PflichtfelderGueltig());
  EXPECT_EQ(Frame->AktiveSektion(), QStringLiteral("Adresse"));
  // The menu is fetched again rather than kept from before, since the check has switched the
  // section in between.
  ASSERT_NE(Frame->Nav(), nullptr);
  ASSERT_NE(Frame->Nav()->currentItem(), nullptr);
  EXPECT_EQ(Frame->Nav()->currentItem()->text(0), QStringLiteral("Adresse"));
  QWidget *ort = Frame->EditorControl("ort");
  ASSERT_NE(ort, nullptr);
  EXPECT_EQ(MitTag(ort, "required-error", true), 1);
  EXPECT_EQ(QApplication::focusWidget(), ort);
  // Runs the event loop for a moment so that calls queued during the switch are delivered before
  // the section is checked again.
  QTest::qWait(20);
  EXPECT_EQ(Frame->AktiveSektion(), QStringLiteral("Adresse"));  // no queued switch takes it back
}

TEST_F(DetailWerte, ZweiPflichtobjekteEinesSchluesselsUndHinweise)
{
  TERPFieldLayoutArray layout;
  layout << Objekt("name", "edit", 10) << Objekt("name", "edit", 40) << Objekt("telefon", "telefon", 70)
         << Objekt("aktiv", "checkbox", 100);
  layout[0].Pflichtfeld = layout[1].Pflichtfeld = true;
  Zeigen(layout, {"name", "telefon", "aktiv"}, {"", "", "ja"});
  EXPECT_FALSE(Frame->PflichtfelderGueltig());
  const QList<QWidget *> namen = Frame->EditorControlsVon("name");
  ASSERT_EQ(namen.size(), 2);
  EXPECT_EQ(MitTag(namen[0], "required-error", true), 1);
  EXPECT_EQ(MitTag(namen[1], "required-error", true), 0);  // only the first control's mark

  // A hint is set by key without regard to case and reaches every control bound to that key, which
  // is why the second control is checked for it.
  Frame->SetzeHinweis("NAME", QStringLiteral("Vor- und Nachname"));
  Frame->SetzeHinweis("telefon", QStringLiteral("+49 ..."));
  Frame->SetzeHinweis("aktiv", QStringLiteral("nichts"));
  EXPECT_EQ(static_cast<QLineEdit *>(namen[1])->placeholderText(), QStringLiteral("Vor- und Nachname"));
  EXPECT_EQ(Frame->Hinweis("name"), QStringLiteral("Vor- und Nachname"));
  EXPECT_EQ(Frame->Hinweis("telefon"), QStringLiteral("+49 ..."));
  // A checkbox has no place for a hint, so the text set above is dropped and reads back empty,
  // just as it does for an unknown key.
  EXPECT_EQ(Frame->Hinweis("aktiv"), QString());
  EXPECT_EQ(Frame->Hinweis("fehlt"), QString());

  Frame->SetzeFussInfo(QStringLiteral("Geändert von Anna"));
  EXPECT_EQ(Frame->lblFussDetail->text(), QStringLiteral("Geändert von Anna"));
}

} // namespace
