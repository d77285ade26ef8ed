// The script field API of the detail mask and its field events, alone and behind a real mask
// script that a small harness connects the way the module frame does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "DetailTestHilfe.h"
#include "controls/kivERP.ComboBox.h"
#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Suchfeld.h"
#include "controls/kivERP.Telefon.h"
#include "mask/uERPMaskenSkript.h"

using namespace kivTest;

namespace {

// Puts a TFrameERPDetail with a small layout and record together and drives it by key strokes,
// picked lookup rows and the Skript methods that a mask script uses. Zeigen must run first in a
// test, because Control and the checks reach through Frame. In the two tests with a real script
// the path is a circle: a key press raises OnFeldEreignis, the handler from SkriptAnbinden runs
// the bound routine, and its calls come back to the same frame through TFrameSkriptMaske. Such
// calls can nest inside one key press, so the order of events is checked on string lists.
class DetailSkript : public ::testing::Test {
protected:
  // AKeys and AWerte pair up by index and may stand in another order than the layout, since a
  // field finds its column by key. A second call in one test replaces the frame together with its
  // controls, so pointers fetched earlier must be fetched again.
  void Zeigen(const TERPFieldLayoutArray &ALayout, const QStringList &AKeys, const QStringList &AWerte,
              bool ABearbeitbar = true)
  {
    Frame = std::make_unique<TFrameERPDetail>();
    Frame->resize(800, 600);
    Frame->SetModul(QStringLiteral("testmodul"));
    Frame->SetBearbeitbar(ABearbeitbar);
    Frame->SetLayout(ALayout);
    // Attached before ShowRecord, so that an event raised while the record loads would be recorded
    // too; the checkbox test relies on this when it expects an empty list right after Zeigen.
    Protokoll.Anhaengen(*Frame);
    Frame->ShowRecord(Spalten(AKeys), AWerte);
  }
  // Gives nullptr both for a key without a control and for a control that is no T. Many callers
  // use the result unchecked, so a wrong T ends in a crash instead of a failed check.
  template <class T> T *Control(const char *AKey) const
  {
    return dynamic_cast<T *>(Frame->EditorControl(QLatin1String(AKey)));
  }
  // The shading is looked for among the children of the control's parent, by its tag text. The
  // answer therefore belongs to the parent: if two fields shared one, a single shading would count
  // for both.
  static bool Schattiert(QWidget *AControl)
  {
    for (QObject *k : AControl->parentWidget()->children())
      if (ERPTagText(k) == QLatin1String("nurlesen"))
        return true;
    return false;
  }

  std::unique_ptr<TFrameERPDetail> Frame;
  TEreignisProtokoll Protokoll;
};

// With a control in the active section a read gives what the control holds, without one it gives
// the stored value. The layout covers both kinds and also a key that occurs twice.
TEST_F(DetailSkript, FeldApiLiestUndSchreibt)
{
  TERPFieldLayoutArray layout;
  layout << Objekt("aktiv", "checkbox", 10) << Objekt("art", "combo", 40) << Objekt("preis", "edit", 70)
         << Objekt("name", "edit", 100, "Allgemein") << Objekt("notiz", "memo", 100, "Weiteres")
         << Objekt("aktiv", "checkbox", 190);
  // Each option is value=text and a bar separates them, so the second one is read as b and can be
  // set as b or by its text.
  layout[1].Optionen = QStringLiteral("a=Erste|b=Zweite");
  layout[2].Zahlformat = QStringLiteral("float");
  layout[2].Dezimalstellen = 2;
  Zeigen(layout, {"aktiv", "art", "preis", "notiz", "name"}, {"nein", "b", "12.5", "gespeichert", "o"});
  // The fields without a section come first and those of the active section follow, so name stands
  // last although the layout has it before the second aktiv. The repeated key is listed twice.
  EXPECT_EQ(Frame->SkriptFelder(), QStringList({"aktiv", "art", "preis", "aktiv", "name"}));
  EXPECT_TRUE(Frame->SkriptHatFeld("ART"));
  EXPECT_FALSE(Frame->SkriptHatFeld("notiz"));  // a column outside the active section

  // The stored 12.5 is read with a decimal comma and filled up to the two places of
  // Dezimalstellen.
  EXPECT_EQ(Frame->SkriptFeldWert("preis"), QStringLiteral("12,50"));  // as shown
  EXPECT_EQ(Frame->SkriptFeldWert("art"), QStringLiteral("b"));
  EXPECT_EQ(Frame->SkriptFeldWert("notiz"), QStringLiteral("gespeichert"));
  EXPECT_EQ(Frame->SkriptFeldWert("gibtsnicht"), QString());
  EXPECT_EQ(Frame->AktuellerFeldwert("notiz"), QStringLiteral("gespeichert"));

  // Case and surrounding blanks do not matter for a truth value: " Wahr " ticks the box.
  Frame->SkriptSetzeFeld("aktiv", QStringLiteral(" Wahr "));
  EXPECT_TRUE(Control<QCheckBox>("aktiv")->isChecked());
  EXPECT_FALSE(static_cast<QCheckBox *>(Frame->EditorControlsVon("aktiv")[1])->isChecked());  // only the first
  Frame->SkriptSetzeFeld("aktiv", QStringLiteral("nein"));
  EXPECT_FALSE(Control<QCheckBox>("aktiv")->isChecked());

  Frame->SkriptSetzeFeld("art", QStringLiteral("zweite"));  // by text, any case
  EXPECT_EQ(Control<TKivERPComboBox>("art")->currentIndex(), 1);
  Frame->SkriptSetzeFeld("art", QStringLiteral("c"));  // no option: unselected, the value stored
  EXPECT_EQ(Control<TKivERPComboBox>("art")->currentIndex(), -1);
  EXPECT_EQ(Frame->Values()[1], QStringLiteral("c"));
  // The read follows the combo, which has nothing selected, and not the stored c. A script thus
  // cannot read back a value that is not among the options.
  EXPECT_EQ(Frame->SkriptFeldWert("art"), QString());

  Frame->SkriptSetzeFeld("preis", QStringLiteral("7.25"));  // unformatted into the edit
  EXPECT_EQ(Control<QLineEdit>("preis")->text(), QStringLiteral("7.25"));

  // Taken after the earlier writes, so the comparisons below measure just the calls that follow.
  const int vorher = Protokoll.Geaendert;
  Frame->SkriptSetzeFeld("notiz", QStringLiteral("neu"));  // no control: only the stored value, no notification
  EXPECT_EQ(Protokoll.Geaendert, vorher);
  // Index 3 is the place of notiz in the column list given to Zeigen, not in the layout.
  EXPECT_EQ(Frame->Values()[3], QStringLiteral("neu"));
  EXPECT_EQ(Frame->SkriptFeldWert("notiz"), QStringLiteral("neu"));
  // An unknown key must be passed over without an exception or a change event in all four calls.
  Frame->SkriptSetzeFeld("gibtsnicht", QStringLiteral("x"));
  Frame->SkriptSichtbar("gibtsnicht", false);
  Frame->SkriptAktiv("gibtsnicht", false);
  Frame->SkriptFokus("gibtsnicht");
  EXPECT_EQ(Protokoll.Geaendert, vorher);

  EXPECT_EQ(Frame->EditorSchluessel(Frame->EditorControlsVon("aktiv")[1]), QStringLiteral("aktiv"));
  // Something that is no field control, or no control at all, gives an empty key.
  EXPECT_EQ(Frame->EditorSchluessel(Frame.get()), QString());
  EXPECT_EQ(Frame->EditorSchluessel(nullptr), QString());
}

// The field events come before OnChanged, so a script bound to the field has finished its work by
// the time the owner of the frame hears of the change.
TEST_F(DetailSkript, HakenGibtOnchangeOnclickUndDannOnChanged)
{
  TERPFieldLayoutArray layout;
  layout << Objekt("aktiv", "checkbox", 10) << Objekt("name", "edit", 40);
  Zeigen(layout, {"aktiv", "name"}, {"nein", "A"});
  ASSERT_TRUE(Protokoll.Ereignisse.isEmpty());
  QStringList folge;
  Frame->OnFeldEreignis = [&](const QString &AKey, const QString &AEreignis) { folge << AKey + ":" + AEreignis; };
  Frame->OnChanged = [&](QObject *ASender) {
    EXPECT_EQ(ASender, Frame.get());
    folge << QStringLiteral("changed");
  };
  // The space key toggles the box through Qt's own handling, so the signals are those of a real
  // user action; setting the state from code would raise no click.
  QTest::keyClick(Control<QCheckBox>("aktiv"), Qt::Key_Space);
  EXPECT_EQ(folge, QStringList({"aktiv:onchange", "aktiv:onclick", "changed"}));

  // Enter and exit come from the focus moving between fields.
  Frame->show();
  // Focus events reach a widget only in the active window. Without the wait, setFocus would merely
  // note the wish and neither onenter nor onexit would come.
  QApplication::setActiveWindow(Frame.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(Frame.get()));
  // Drops the events of the key press and whatever the activation of the window raised.
  folge.clear();
  Control<QCheckBox>("aktiv")->setFocus();
  Control<QLineEdit>("name")->setFocus();
  EXPECT_TRUE(folge.contains(QStringLiteral("aktiv:onexit")));
  EXPECT_TRUE(folge.contains(QStringLiteral("name:onenter")));
}

// Forwards the script's mask to the frame, as the module frame does.
class TFrameSkriptMaske : public IERPSkriptMaske {
public:
  // Keeps a guarded pointer and does not own the frame. Once the frame is destroyed, reads give an
  // empty string and the other calls do nothing.
  explicit TFrameSkriptMaske(TFrameERPDetail *AFrame) : Frame(AFrame) {}
  QString SkriptModul() override { return Frame ? Frame->Modul() : QString(); }
  QString SkriptDatensatzId() override { return Frame ? Frame->ActiveRecordId() : QString(); }
  // Fixed, so a script in these tests sees an existing record.
  bool SkriptIstNeu() override { return false; }
  QString SkriptFeld(const QString &AKey) override { return Frame ? Frame->SkriptFeldWert(AKey) : QString(); }
  void SkriptSetzeFeld(const QString &AKey, const QString &AWert) override
  {
    if (Frame)
      Frame->SkriptSetzeFeld(AKey, AWert);
  }
  void SkriptSichtbar(const QString &AKey, bool AWert) override
  {
    if (Frame)
      Frame->SkriptSichtbar(AKey, AWert);
  }
  void SkriptAktiv(const QString &AKey, bool AWert) override
  {
    if (Frame)
      Frame->SkriptAktiv(AKey, AWert);
  }
  void SkriptFokus(const QString &AKey) override
  {
    if (Frame)
      Frame->SkriptFokus(AKey);
  }
  void SkriptSektion(const QString &AName) override
  {
    // Noted ahead of the check for the frame, so a request is listed even when there is no frame
    // left to carry it out.
    Sektionen << AName;
    if (Frame)
      Frame->SektionWaehlen(AName);
  }

  // The script shares ownership of this object and may hold it longer than the frame lives;
  // QPointer turns null by itself at that moment.
  QPointer<TFrameERPDetail> Frame;
  QStringList Sektionen;
};

// The field events go to the routine bound on the first layout object of the key that has
// bindings.
void SkriptAnbinden(TFrameERPDetail &AFrame, TERPMaskenSkript &ASkript, QStringList &AFolge)
{
  // Script and list are captured by reference, so both must live as long as the frame can still
  // raise field events.
  AFrame.OnFeldEreignis = [&AFrame, &ASkript, &AFolge](const QString &AKey, const QString &AEreignis) {
    // Logged before the routine runs. An event caused by the routine therefore stands behind its
    // cause in the list.
    AFolge << AKey + QLatin1Char(':') + AEreignis;
    for (const TERPFieldLayout &f : AFrame.Layout())
      if (FeldLaufzeitSchluessel(f).compare(AKey, Qt::CaseInsensitive) == 0 && !f.Ereignisse.isEmpty()) {
        // The binding is found regardless of case: the event arrives as onchange, the list says
        // OnChange. AKey goes along as the sender and is what the script reads from
        // Form.SenderKey.
        ASkript.AusListe(f.Ereignisse, AEreignis, AKey);
        // Leaves the loop at once, so the layout is not walked any further after a routine that
        // may have rebuilt the mask.
        return;
      }
  };
}

// One key press has to carry through two routines and three fields, and the hiding, disabling and
// focus change happen while that key is still being handled.
TEST_F(DetailSkript, EchtesMaskenskriptSetztFelderUndSteuertDieMaske)
{
  TERPFieldLayoutArray layout;
  layout << Objekt("menge", "edit", 10) << Objekt("preis", "edit", 40) << Objekt("protokoll", "edit", 70)
         << Objekt("notiz", "memo", 100) << Objekt("aktiv", "checkbox", 190) << Objekt("name", "edit", 220);
  layout[0].Ereignisse = QStringLiteral("OnChange=MengeOnChange");
  // The script defines no PreisOnEnter, and Bereit() must be true all the same.
  layout[1].Ereignisse = QStringLiteral("OnChange=PreisOnChange|OnEnter=PreisOnEnter");
  Zeigen(layout, {"menge", "preis", "protokoll", "notiz", "aktiv", "name"}, {"1", "10", "", "N", "ja", "Anna"});
  Frame->show();
  QApplication::setActiveWindow(Frame.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(Frame.get()));

  auto maske = std::make_shared<TFrameSkriptMaske>(Frame.get());
  TERPMaskenSkript skript(maske, QStringLiteral(
                                     "procedure MengeOnChange(Sender: TObject);\n"
                                     "begin\n"
                                     "  Form.SetField('preis', Form.Field('menge') + '0');\n"
                                     "end;\n"
                                     "procedure PreisOnChange(Sender: TObject);\n"
                                     "begin\n"
                                     "  Form.SetField('protokoll', Form.Field('protokoll') + Form.SenderKey + ';');\n"
                                     "  if Form.Field('preis') = '50' then\n"
                                     "  begin\n"
                                     "    Form.SetVisible('notiz', False);\n"
                                     "    Form.SetEnabled('aktiv', False);\n"
                                     "    Form.Focus('name');\n"
                                     "  end;\n"
                                     "end;\n"));
  skript.SetStill(true);
  // Checked before the events are bound, so a script that does not translate fails here with its
  // own message.
  ASSERT_TRUE(skript.Bereit()) << skript.Fehler().toStdString();
  QStringList folge;
  SkriptAnbinden(*Frame, skript, folge);

  auto *menge = Control<QLineEdit>("menge");
  menge->setFocus();
  // The 5 must replace the 1. Appended to it, menge would be 15 and preis 150, and the branch for
  // 50 would never run.
  menge->selectAll();
  QTest::keyClick(menge, Qt::Key_5);

  // onchange of menge -> SetField of preis -> onchange of preis -> SetField of protokoll
  EXPECT_EQ(Control<QLineEdit>("preis")->text(), QStringLiteral("50"));
  // A single "preis;" also shows that the routine of preis ran once for the one change.
  EXPECT_EQ(Control<QLineEdit>("protokoll")->text(), QStringLiteral("preis;"));
  // protokoll has no binding, yet its change is raised like the others; it just starts no routine.
  EXPECT_EQ(folge.filter(QStringLiteral(":onchange")),
            QStringList({"menge:onchange", "preis:onchange", "protokoll:onchange"}));
  EXPECT_EQ(Frame->CollectValues().mid(0, 3), QStringList({"5", "50", "preis;"}));

  QWidget *notiz = Frame->EditorControl("notiz");
  // Hiding acts on the parent of the control. The next check makes sure that this parent belongs
  // to the field, as hiding Inhalt() would take the whole mask away.
  EXPECT_TRUE(notiz->parentWidget()->isHidden());
  EXPECT_NE(notiz->parentWidget(), Frame->Inhalt());
  auto *aktiv = Control<QCheckBox>("aktiv");
  EXPECT_FALSE(aktiv->isEnabled());
  EXPECT_TRUE(Schattiert(aktiv));
  EXPECT_EQ(QApplication::focusWidget(), Frame->EditorControl("name"));
  EXPECT_TRUE(folge.contains(QStringLiteral("menge:onexit")));
  EXPECT_TRUE(folge.contains(QStringLiteral("name:onenter")));

  // and back: visible and enabled again, the shading gone
  Frame->SkriptSichtbar("notiz", true);
  Frame->SkriptAktiv("aktiv", true);
  EXPECT_FALSE(notiz->parentWidget()->isHidden());
  EXPECT_TRUE(aktiv->isEnabled());
  EXPECT_FALSE(Schattiert(aktiv));

  // nothing of this is raised while a record is shown
  folge.clear();
  // MengeOnChange would turn the new menge 2 into 20 as well, the same value the record brings for
  // preis. So it is the empty list that proves that no routine ran.
  Frame->ShowRecord(Frame->Columns(), {"2", "20", "", "N", "ja", "Anna"});
  EXPECT_TRUE(folge.isEmpty());
  EXPECT_EQ(Frame->SkriptFeldWert("preis"), QStringLiteral("20"));
}

// A script switching the section from a field event rebuilds the mask inside the edit's own
// change signal: the typed value survives, the old controls raise nothing more.
TEST_F(DetailSkript, SektionswechselAusDemFeldereignis)
{
  TERPFieldLayoutArray layout = {Objekt("menge", "edit", 10, "Allgemein"), Objekt("notiz", "edit", 40, "Allgemein"),
                                 Objekt("ort", "edit", 10, "Adresse")};
  layout[0].Ereignisse = QStringLiteral("OnChange=MengeOnChange");
  LayoutMitSektionsmenu(layout);
  Zeigen(layout, {"menge", "notiz", "ort"}, {"1", "N", "Mannheim"});
  Frame->show();
  ASSERT_EQ(Frame->AktiveSektion(), QStringLiteral("Allgemein"));
  auto maske = std::make_shared<TFrameSkriptMaske>(Frame.get());
  TERPMaskenSkript skript(maske, QStringLiteral("procedure MengeOnChange(Sender: TObject);\n"
                                                "begin\n"
                                                "  Form.Section('Adresse');\n"
                                                "end;\n"));
  skript.SetStill(true);
  ASSERT_TRUE(skript.Bereit()) << skript.Fehler().toStdString();
  QStringList folge;
  SkriptAnbinden(*Frame, skript, folge);

  // The rebuild deletes this edit. A plain pointer would dangle, while QPointer lets the last
  // check see that it is gone.
  QPointer<QLineEdit> menge = Control<QLineEdit>("menge");
  menge->selectAll();
  QTest::keyClick(menge, Qt::Key_7);
  // Polls with the event loop running, so the test does not depend on whether the switch is
  // complete when keyClick returns.
  QTRY_COMPARE(Frame->AktiveSektion(), QStringLiteral("Adresse"));
  QTRY_VERIFY(Frame->EditorControl("ort") != nullptr);
  EXPECT_EQ(Frame->EditorControl("menge"), nullptr);
  EXPECT_EQ(Frame->Values()[0], QStringLiteral("7"));
  // menge and notiz have no control in the new section; their values must come from the stored
  // record, with the typed 7 taken over before the old edit went.
  EXPECT_EQ(Frame->CollectValues(), QStringList({"7", "N", "Mannheim"}));
  EXPECT_EQ(folge.filter(QStringLiteral("onchange")), QStringList({"menge:onchange"}));
  QTest::qWait(20);  // the old controls go with the event loop
  EXPECT_TRUE(menge.isNull());
}

// A filled partner number locks the other partner lookups of the mask, and an emptied one releases
// them again.
TEST_F(DetailSkript, PartnernummernSperrenSichGegenseitig)
{
  TERPFieldLayoutArray layout;
  layout << Objekt("customer_number", "lookup", 10) << Objekt("supplier_number", "lookup", 40)
         << Objekt("prospect_number", "lookup", 70);
  layout[2].NurLesen = true;  // a read-only partner lookup is left as it is
  Zeigen(layout, {"customer_number", "supplier_number", "prospect_number"}, {"", "", ""});
  auto *kunde = Control<TKivERPSuchfeld>("customer_number");
  auto *lieferant = Control<TKivERPSuchfeld>("supplier_number");
  auto *interessent = Control<TKivERPSuchfeld>("prospect_number");
  ASSERT_TRUE(kunde && lieferant && interessent);
  EXPECT_TRUE(kunde->Bearbeitbar());
  EXPECT_TRUE(lieferant->Bearbeitbar());

  TKivERPLookupZeile z;
  z.Id = QStringLiteral("1");
  z.Wert = QStringLiteral("K-100");
  z.Anzeige = QStringLiteral("Müller GmbH");
  // Takes over a row as if it had been picked, including the change event that the lock depends
  // on.
  kunde->ZeileUebernehmen(z);
  EXPECT_TRUE(kunde->Bearbeitbar());
  EXPECT_FALSE(lieferant->Bearbeitbar());
  EXPECT_TRUE(Schattiert(lieferant));
  // Without a focus policy the locked edit is skipped by the Tab key and by a click.
  EXPECT_EQ(lieferant->Edit()->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(interessent->Bearbeitbar());
  EXPECT_TRUE(Protokoll.Ereignisse.contains(QStringLiteral("customer_number:onchange")));

  // clearing the customer number unlocks the others
  kunde->Edit()->selectAll();
  QTest::keyClick(kunde->Edit(), Qt::Key_Backspace);
  // Emptying the visible text must empty the value too, since the lock depends on the number and
  // not on what is displayed.
  EXPECT_EQ(kunde->Wert(), QString());
  EXPECT_TRUE(lieferant->Bearbeitbar());
  EXPECT_FALSE(Schattiert(lieferant));
  EXPECT_NE(lieferant->Edit()->focusPolicy(), Qt::NoFocus);

  // A mask opened read-only leaves every partner lookup read-only.
  Zeigen(layout, {"customer_number", "supplier_number", "prospect_number"}, {"K-1", "", ""}, false);
  // The frame is a new one, so kunde and lieferant no longer point to anything valid and the
  // controls are fetched afresh.
  EXPECT_FALSE(Control<TKivERPSuchfeld>("customer_number")->Bearbeitbar());
  EXPECT_FALSE(Control<TKivERPSuchfeld>("supplier_number")->Bearbeitbar());
}

// A picked row can change other fields: the country sets the one of the phone field, and the extra
// text of an article fills the field named by its lookup.
TEST_F(DetailSkript, LandUndZusatzspalteEinesLookups)
{
  TERPFieldLayoutArray layout;
  layout << Objekt("country", "lookup", 10) << Objekt("phone", "telefon", 40) << Objekt("artikel", "lookup", 70)
         << Objekt("bezeichnung", "edit", 100);
  // Names the key of the field that receives Zusatz of the picked row.
  layout[2].LookupZusatz = QStringLiteral("bezeichnung");
  Zeigen(layout, {"country", "phone", "artikel", "bezeichnung"}, {"DE", "", "", ""});
  TKivERPLookupZeile land;
  land.Wert = QStringLiteral("AT");
  land.Anzeige = QStringLiteral("Österreich");
  Control<TKivERPSuchfeld>("country")->ZeileUebernehmen(land);
  EXPECT_EQ(Control<TKivERPTelefon>("phone")->Land(), QStringLiteral("AT"));

  TKivERPLookupZeile artikel;
  artikel.Wert = QStringLiteral("A-1");
  artikel.Anzeige = QStringLiteral("Schraube");
  // The bar is part of the text; the field must get the whole string and not just a piece of it.
  artikel.Zusatz = QStringLiteral("Schraube M4 | verzinkt");
  Control<TKivERPSuchfeld>("artikel")->ZeileUebernehmen(artikel);
  EXPECT_EQ(Control<QLineEdit>("bezeichnung")->text(), QStringLiteral("Schraube M4 | verzinkt"));
  // The filled field raises its own change event, so a routine bound to it would run as after
  // typing.
  EXPECT_TRUE(Protokoll.Ereignisse.contains(QStringLiteral("bezeichnung:onchange")));
}

} // namespace
