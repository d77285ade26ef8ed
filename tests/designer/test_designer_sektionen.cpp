// Sections in the mask designer: the bindings that show a section only for chosen entries of a
// selection field (read back by the detail mask's own section rules), the section entry rows of
// the inspector, and the section commands with their undo steps.
#include "kivDesignerHilfe.h"

#include "common/kivMausSicherung.h"
#include "common/kivTestPrint.h"

#include <QComboBox>
#include <QMenu>

#include "core/uERPFeldRegeln.h"
#include "core/uERPSprache.h"
#include "designer/uObjektInspektor.h"
#include "mask/kivERP.Sektionsmenu.h"
#include "mask/uERPDetailFrame.h"
#include "mask/uERPSektionsRegeln.h"

#include <QTreeWidgetItemIterator>

using namespace kivDesignerTest;
using kivTest::TBoxen;

namespace {

// --- bindings on their own ------------------------------------------------------------------------

TEST(DesignerSektionsBindung, ReadAndSetKeepTheMemberOrder)
{
  const QString j = QStringLiteral(R"({"A":"obj:k=1","B":"name=x","C":5})");
  EXPECT_EQ(SektionsBindungLesen(j, QStringLiteral("A")), QStringLiteral("obj:k=1"));
  EXPECT_EQ(SektionsBindungLesen(j, QStringLiteral("C")), QString());  // no string
  EXPECT_EQ(SektionsBindungLesen(j, QStringLiteral("a")), QString());  // member names are exact
  EXPECT_EQ(SektionsBindungLesen(QStringLiteral("[1]"), QStringLiteral("A")), QString());
  EXPECT_EQ(SektionsBindungLesen(QStringLiteral("kein json"), QStringLiteral("A")), QString());
  // A new binding goes to the end, the others keep their place.
  EXPECT_EQ(SektionsBindungSetzen(j, QStringLiteral("A"), QStringLiteral("obj:k=2")),
            QStringLiteral(R"({"B":"name=x","C":5,"A":"obj:k=2"})"));
  EXPECT_EQ(SektionsBindungSetzen(QString(), QStringLiteral("Ä"), QStringLiteral("obj:k=")),
            QStringLiteral(R"({"\u00C4":"obj:k="})"));
  // Removing the last member leaves no text at all.
  EXPECT_EQ(SektionsBindungSetzen(QStringLiteral(R"({"A":"obj:k=1"})"), QStringLiteral("A"), QString()), QString());
}

// Every binding text splits as the mask's rules read it: the key names the object whose value
// decides, and the section is shown exactly when that value is one of the entries (or there are
// none).
TEST(DesignerSektionsBindung, SplittingAgreesWithTheMasksRules)
{
  TERPFieldLayout combo = Objekt(QStringLiteral("k1"), QStringLiteral("combo"), 0, 0, 10, 10);
  combo.Feld = QStringLiteral("anrede");
  const TERPFieldLayoutArray layout{combo};
  const QString laufzeit = FeldLaufzeitSchluessel(combo);
  const QStringList texte{
      QStringLiteral("obj:k1=2|3"),     QStringLiteral("  OBJ: k1 = 2 | | 3 "), QStringLiteral("obj:k1="),
      QStringLiteral("obj:K1=x"),       QStringLiteral("obj:k1!=2"),           QStringLiteral("obj:unbekannt=2"),
      QStringLiteral("anrede=2|3"),     QStringLiteral("ohne Gleich"),         QStringLiteral(""),
      QStringLiteral("obj:k1=|"),       QStringLiteral("obj:=2"),              QStringLiteral("obj:k1=2=3"),
  };
  const QStringList werte{QStringLiteral("2"), QStringLiteral(" 3 "), QStringLiteral("x"), QStringLiteral("4"),
                          QString(), QStringLiteral("2=3")};
  for (const QString &t : texte) {
    QString key, feld;
    QStringList eintraege;
    const bool ok = BindungZerlegen(t, key, feld, eintraege);
    EXPECT_EQ(ok, t.contains(QLatin1Char('='))) << t.toStdString();
    if (key.isEmpty())
      continue;
    const bool bekannt = CompareText(key, QStringLiteral("k1")) == 0;
    for (const QString &w : werte) {
      const bool erwartet = !bekannt || eintraege.isEmpty() ||
                            std::any_of(eintraege.begin(), eintraege.end(),
                                        [&](const QString &e) { return CompareText(e, w.trimmed()) == 0; });
      const bool maske = SektionsRegelErfuellt(t, layout, [&](const QString &AKey) {
        return AKey == laufzeit ? w : QString();
      });
      EXPECT_EQ(maske, erwartet) << t.toStdString() << " / " << w.toStdString();
    }
  }
  QString key, feld;
  QStringList e;
  ASSERT_TRUE(BindungZerlegen(QStringLiteral("  OBJ: k1 = 2 | | 3 "), key, feld, e));
  EXPECT_EQ(key, QStringLiteral("k1"));
  EXPECT_EQ(e, QStringList({QStringLiteral("2"), QStringLiteral("3")}));
  ASSERT_TRUE(BindungZerlegen(QStringLiteral("anrede=2"), key, feld, e));
  EXPECT_TRUE(key.isEmpty());
  EXPECT_EQ(feld, QStringLiteral("anrede"));
  // A negated rule names no steering object, so the designer leaves it as it is.
  ASSERT_TRUE(BindungZerlegen(QStringLiteral("obj:k1!=2"), key, feld, e));
  EXPECT_TRUE(key.isEmpty());
}

TEST(DesignerSektionsBindung, AnEntrySteersOneSectionOnly)
{
  struct TFall {
    const char *Json, *Eintrag, *Ergebnis, *EntferntAus;
  } faelle[] = {
      // T held the entry alone: its binding goes.
      {R"({"T":"obj:k=2","U":"x=1"})", "2", R"({"U":"x=1"})", "T"},
      // T keeps its second entry, in its place.
      {R"({"T":"obj:k=2|5","U":"x=1"})", "2", R"({"T":"obj:k=5","U":"x=1"})", "T"},
      // The section itself, another key and a field rule stay.
      {R"({"S":"obj:k=2","T":"obj:j=2","U":"k=2"})", "2", R"({"S":"obj:k=2","T":"obj:j=2","U":"k=2"})", ""},
      // Case is ignored for key and entry; the last section reported.
      {R"({"T":"obj:K=a","V":"obj:k=A|b"})", "a", R"({"V":"obj:k=b"})", "V"},
      {R"({"T":"obj:k=2"})", "2", "", "T"},
  };
  for (const TFall &f : faelle) {
    QString aus;
    EXPECT_EQ(EintragAnderswoEntfernen(QString::fromUtf8(f.Json), QStringLiteral("k"), QString::fromUtf8(f.Eintrag),
                                       QStringLiteral("S"), aus),
              QString::fromUtf8(f.Ergebnis))
        << f.Json;
    EXPECT_EQ(aus, QString::fromUtf8(f.EntferntAus)) << f.Json;
  }
  // Text that is no JSON object is left as it is.
  QString aus;
  EXPECT_EQ(EintragAnderswoEntfernen(QStringLiteral("{kaputt"), QStringLiteral("k"), QStringLiteral("2"),
                                     QStringLiteral("S"), aus),
            QStringLiteral("{kaputt"));
}

TEST(DesignerSektionsBindung, SteeringObjectsAndTheirEntries)
{
  TERPFieldLayout c = Objekt(QStringLiteral("k"), QStringLiteral("combo"), 0, 0, 1, 1);
  c.Caption = QStringLiteral("  Anrede ");
  c.Feld = QStringLiteral("anrede");
  EXPECT_TRUE(IstSteuerobjekt(c));
  EXPECT_EQ(KomponentenAnzeige(c), QStringLiteral("Anrede (anrede)"));
  c.Caption.clear();
  EXPECT_EQ(KomponentenAnzeige(c), QStringLiteral("anrede (anrede)"));
  c.Optionen = QStringLiteral("1=Herr|2=Frau");
  EXPECT_EQ(KomponentenEintraege(c), QStringLiteral("1=Herr|2=Frau"));
  TERPFieldLayout s = Objekt(QStringLiteral("s"), QStringLiteral("stuecklistenart"), 0, 0, 1, 1);
  s.Feld = QStringLiteral("art");
  EXPECT_EQ(KomponentenEintraege(s), ERPStuecklistenArten());
  s.Feld.clear();
  EXPECT_FALSE(IstSteuerobjekt(s));
  EXPECT_FALSE(IstSteuerobjekt(Objekt(QStringLiteral("e"), QStringLiteral("edit"), 0, 0, 1, 1)));
}

TEST(DesignerSektionsPfade, RenameAndLevels)
{
  EXPECT_EQ(SektionPfadAbbilden(QStringLiteral("a/B"), QStringLiteral("A"), QStringLiteral("C")), QStringLiteral("C/B"));
  EXPECT_EQ(SektionPfadAbbilden(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("C")), QStringLiteral("C"));
  EXPECT_EQ(SektionPfadAbbilden(QStringLiteral("AB"), QStringLiteral("A"), QStringLiteral("C")), QStringLiteral("AB"));
  // Member renames keep value and order; other text stays byte for byte.
  EXPECT_EQ(SektionsJsonUmbenennen(QStringLiteral(R"({"X":"1","A/B":"obj:k=2","A":{"n":1}})"), QStringLiteral("A"),
                                   QStringLiteral("Ü")),
            QStringLiteral(R"({"X":"1","\u00DC/B":"obj:k=2","\u00DC":{"n":1}})"));
  EXPECT_EQ(SektionsJsonUmbenennen(QStringLiteral("kein json"), QStringLiteral("A"), QStringLiteral("C")),
            QStringLiteral("kein json"));
  EXPECT_EQ(SektionsJsonUmbenennen(QStringLiteral(R"({ "X" : "1" })"), QStringLiteral("A"), QStringLiteral("C")),
            QStringLiteral(R"({ "X" : "1" })"));

  struct TFall {
    QStringList Liste;
    const char *Name;
    bool Tiefer;
    const char *Neu;
  } faelle[] = {
      {{"A", "B"}, "A", true, ""},           // no preceding sibling
      {{"A", "B"}, "B", true, "A/B"},
      {{"A", "A/X", "B"}, "B", true, "A/B"},  // A/X is no sibling of B
      {{"A", "A/B"}, "A/B", false, "B"},
      {{"X", "X/A", "X/A/B"}, "X/A/B", false, "X/B"},
      {{"A", "B"}, "A", false, ""},          // top level stays
      {{"A", "B", "A/B"}, "B", true, ""},    // the target exists
      {{"A", "B"}, "Q", true, ""},
  };
  for (const TFall &f : faelle)
    EXPECT_EQ(SektionEbenePfad(f.Liste, QString::fromUtf8(f.Name), f.Tiefer), QString::fromUtf8(f.Neu))
        << f.Liste.join(QLatin1Char(',')).toStdString() << " " << f.Name;
}

// --- in the designer --------------------------------------------------------------------------------

class DesignerSektionen : public ::testing::Test {
protected:
  kivTest::TMausSicherung FMaus;
  TDesignerAufraeumen FAufraeumen;

  static TERPFieldLayoutArray Maske()
  {
    TERPFieldLayout menu = Objekt(QStringLiteral("sektionsmenu"), QStringLiteral("sektionsmenu"), 0, 0, 160, 300);
    menu.Sektionen = QStringLiteral("A|B|C|A/X");
    TERPFieldLayout combo = Objekt(QStringLiteral("k1"), QStringLiteral("combo"), 200, 10, 160, 26, QStringLiteral("A"));
    combo.Caption = QStringLiteral("Art");
    combo.Feld = QStringLiteral("anrede");
    combo.Optionen = QStringLiteral("1=Eins|2=Zwei|3=Drei|lose");
    TERPFieldLayout plain = Objekt(QStringLiteral("k2"), QStringLiteral("combo"), 200, 50, 160, 26, QStringLiteral("A"));
    plain.Feld = QStringLiteral("name");
    plain.Optionen = QStringLiteral("rot|gruen");
    TERPFieldLayout bom = Objekt(QStringLiteral("st"), QStringLiteral("stuecklistenart"), 200, 10, 160, 26, QStringLiteral("B"));
    bom.Feld = QStringLiteral("ort");
    return {menu,
            combo,
            plain,
            Objekt(QStringLiteral("e1"), QStringLiteral("edit"), 200, 90, 160, 26, QStringLiteral("A")),
            Objekt(QStringLiteral("e2"), QStringLiteral("edit"), 200, 130, 160, 26, QStringLiteral("A")),
            Objekt(QStringLiteral("e3"), QStringLiteral("edit"), 200, 170, 160, 26, QStringLiteral("A")),
            bom,
            Objekt(QStringLiteral("x1"), QStringLiteral("edit"), 200, 10, 160, 26, QStringLiteral("A/X"))};
  }
  TfrmDetailDesign *Oeffnen()
  {
    DetailDesignOeffnen(DesignerModul(QStringLiteral("kunden")), Maske(), nullptr, QString());
    QApplication::processEvents();
    TfrmDetailDesign *d = DetailDesignInstanz();
    EXPECT_NE(d, nullptr);
    return d;
  }
  // Shows the entry of a section as a click on its row would.
  static void EintragWaehlen(TfrmDetailDesign *d, const QString &ASektion)
  {
    d->Surface()->SetSelectedControl(d->ControlVon(QStringLiteral("sektionsmenu")));
    d->AuswahlGeaendert();
    d->SetMenuSektion(ASektion);
    d->InspektorFuellen();
  }
  static QString Wert(TfrmDetailDesign *d, const QString &AName)
  {
    const int i = int(d->Inspektor()->Namen().indexOf(AName));
    return i < 0 ? QStringLiteral("<fehlt>") : d->Inspektor()->Werte()[i];
  }
  static QString Option(TfrmDetailDesign *d, const QString &AName)
  {
    const int i = int(d->Inspektor()->Namen().indexOf(AName));
    return i < 0 ? QStringLiteral("<fehlt>") : d->Inspektor()->Optionen()[i];
  }
  static QString MenuOptionen(TfrmDetailDesign *d)
  {
    const TERPFieldLayout *m = d->SektionsmenuItem();
    return m ? m->Optionen : QStringLiteral("<kein Menü>");
  }
};

TEST_F(DesignerSektionen, EntryRowsAndTheBindingTheMaskReads)
{
  TfrmDetailDesign *d = Oeffnen();
  ASSERT_EQ(d->AktiveSektion(), QStringLiteral("A"));
  EintragWaehlen(d, QStringLiteral("C"));
  const int undo = d->UndoAnzahl();
  EXPECT_EQ(d->InspektorTitel(), QStringLiteral("C  [section]"));
  EXPECT_EQ(d->Inspektor()->Namen(),
            QStringList({QStringLiteral("Name"), QStringLiteral("Index"), QStringLiteral("Glyph"), QStringLiteral("Component")}));
  EXPECT_EQ(Wert(d, QStringLiteral("Index")), QStringLiteral("3"));
  EXPECT_EQ(Wert(d, QStringLiteral("Glyph")), QStringLiteral("(default glyph)"));
  EXPECT_EQ(Wert(d, QStringLiteral("Component")), QStringLiteral("(none)"));
  // Surface objects first, then the other sections' objects.
  EXPECT_EQ(Option(d, QStringLiteral("Component")),
            QStringLiteral("(none)|Art (anrede)|k2 (name)|st (ort)"));

  // The combo steers C; entries 2 and 3 chosen (the second through a binding edit).
  d->InspektorWert(QStringLiteral("Component"), QStringLiteral("Art (anrede)"));
  QApplication::processEvents();
  EXPECT_EQ(MenuOptionen(d), QStringLiteral(R"({"C":"obj:k1="})"));
  ASSERT_EQ(Wert(d, QStringLiteral("Entry")), QStringLiteral("(any)"));
  EXPECT_EQ(Option(d, QStringLiteral("Entry")), QStringLiteral("(any)|1 Eins|2 Zwei|3 Drei"));
  d->InspektorWert(QStringLiteral("Entry"), QStringLiteral("2 Zwei"));
  QApplication::processEvents();
  EXPECT_EQ(MenuOptionen(d), QStringLiteral(R"({"C":"obj:k1=2"})"));
  d->InspektorFuellen();
  EXPECT_EQ(Wert(d, QStringLiteral("Entry")), QStringLiteral("2 Zwei"));

  // A second binding on the same combo for B takes entry 3; then C gets 2|3 by a direct edit of
  // the stored binding, and choosing 3 for B again takes it away from C.
  EintragWaehlen(d, QStringLiteral("B"));
  d->InspektorWert(QStringLiteral("Component"), QStringLiteral("Art (anrede)"));
  QApplication::processEvents();
  {
    TBoxen boxen;
    d->InspektorWert(QStringLiteral("Entry"), QStringLiteral("3"));
    EXPECT_TRUE(boxen.Liste.empty());
  }
  EXPECT_EQ(MenuOptionen(d), QStringLiteral(R"({"C":"obj:k1=2","B":"obj:k1=3"})"));
  {
    TBoxen boxen;
    d->InspektorWert(QStringLiteral("Entry"), QStringLiteral("2 Zwei"));
    ASSERT_EQ(boxen.Liste.size(), 1u);
    EXPECT_EQ(boxen.Liste[0].Titel, ERPText(QStringLiteral("Hinweis")));
    EXPECT_EQ(boxen.Liste[0].Text,
              ERPTextFmt(QStringLiteral("Der Eintrag war dem Bereich \"%s\" zugeordnet und wurde dort entfernt."),
                         {QStringLiteral("C")}));
  }
  EXPECT_EQ(MenuOptionen(d), QStringLiteral(R"({"B":"obj:k1=2"})"));

  // The mask's rules on the stored layout: B shows exactly for entry 2, C always.
  d->FlaecheUebernehmen();
  const TERPFieldLayoutArray layout = d->Design();
  TERPFieldLayout combo;
  for (const TERPFieldLayout &l : layout)
    if (l.Key == QLatin1String("k1"))
      combo = l;
  for (const char *w : {"1", "2", " 2 ", "3", ""}) {
    const auto wert = [&](const QString &AKey) { return AKey == FeldLaufzeitSchluessel(combo) ? QString::fromLatin1(w) : QString(); };
    EXPECT_EQ(SektionsRegelErfuellt(SektionsRegel(layout, QStringLiteral("B")), layout, wert), QString::fromLatin1(w).trimmed() == "2") << w;
    EXPECT_TRUE(SektionsRegelErfuellt(SektionsRegel(layout, QStringLiteral("C")), layout, wert)) << w;
  }

  // Another component drops the entries; "(none)" removes the member, and with it the text.
  d->InspektorWert(QStringLiteral("Component"), QStringLiteral("st (ort)"));
  QApplication::processEvents();
  EXPECT_EQ(MenuOptionen(d), QStringLiteral(R"({"B":"obj:st="})"));
  EXPECT_EQ(Option(d, QStringLiteral("Entry")).count(QLatin1Char('|')), 7);
  d->InspektorWert(QStringLiteral("Component"), QStringLiteral("(none)"));
  QApplication::processEvents();
  EXPECT_EQ(MenuOptionen(d), QString());
  EXPECT_EQ(Wert(d, QStringLiteral("Entry")), QStringLiteral("<fehlt>"));

  // A combo with plain values offers only "(any)".
  d->InspektorWert(QStringLiteral("Component"), QStringLiteral("k2 (name)"));
  QApplication::processEvents();
  EXPECT_EQ(Option(d, QStringLiteral("Entry")), QStringLiteral("(any)"));
  // Every change was one undo step.
  EXPECT_EQ(d->UndoAnzahl(), undo + 8);
  DesignerBild(d, QStringLiteral("sektionen/eintrag.png"));
}

TEST_F(DesignerSektionen, NameAndIndexRowsQueueTheirOperations)
{
  TfrmDetailDesign *d = Oeffnen();
  EintragWaehlen(d, QStringLiteral("C"));
  const int undo = d->UndoAnzahl();
  for (const char *w : {"", "b", "  c "}) {  // empty, existing, same name
    d->InspektorWert(QStringLiteral("Name"), QString::fromUtf8(w));
    QApplication::processEvents();
  }
  for (const char *w : {"0", "5", "kein"}) {
    d->InspektorWert(QStringLiteral("Index"), QString::fromUtf8(w));
    QApplication::processEvents();
  }
  EXPECT_EQ(d->Sektionen(), QStringList({"A", "B", "C", "A/X"}));
  EXPECT_EQ(d->UndoAnzahl(), undo);
  d->InspektorWert(QStringLiteral("Index"), QStringLiteral("1"));
  QApplication::processEvents();
  EXPECT_EQ(d->Sektionen(), QStringList({"C", "A", "B", "A/X"}));
  EXPECT_EQ(d->UndoAnzahl(), undo + 1);
  d->InspektorWert(QStringLiteral("Name"), QStringLiteral("Neu"));
  QApplication::processEvents();
  EXPECT_EQ(d->Sektionen(), QStringList({"Neu", "A", "B", "A/X"}));
  EXPECT_EQ(d->MenuSektion(), QStringLiteral("Neu"));
  EXPECT_EQ(d->UndoAnzahl(), undo + 2);
}

TEST_F(DesignerSektionen, AddDeleteRenameMoveAndLevel)
{
  TfrmDetailDesign *d = Oeffnen();
  TBoxen boxen;
  QString antwort;
  ERPEingabeAntwort = [&](const QString &, const QString &, QString &AWert) {
    if (antwort == QLatin1String("<abbrechen>"))
      return false;
    AWert = antwort;
    return true;
  };
  const auto anzahl = [&](const char *ASektion) {
    int n = 0;
    d->FlaecheUebernehmen();
    for (const TERPFieldLayout &l : d->Design())
      n += l.Sektion == QLatin1String(ASektion);
    return n;
  };

  // Adding: an existing name (ignoring case) is refused; a new one becomes active.
  antwort = QStringLiteral(" a ");
  d->btnSektionHinzuClick();
  QApplication::processEvents();
  EXPECT_EQ(boxen.Texte().value(1), QStringLiteral("info|") + ERPText(QStringLiteral("Hinweis")) + QLatin1Char('|') +
                                        ERPText(QStringLiteral("Sektion existiert bereits.")));
  antwort = QStringLiteral("D");
  d->btnSektionHinzuClick();
  QApplication::processEvents();
  EXPECT_EQ(d->Sektionen(), QStringList({"A", "B", "C", "A/X", "D"}));
  EXPECT_EQ(d->AktiveSektion(), QStringLiteral("D"));
  EXPECT_EQ(d->SektionsBox()->currentText(), QStringLiteral("D"));
  d->FlaecheUebernehmen();
  for (const TERPFieldLayout &l : d->Design())
    if (l.ControlType == QLatin1String("sektionsmenu"))
      EXPECT_EQ(l.Sektionen, QStringLiteral("A|B|C|A/X|D"));

  // Rename A to Q: its sub-section, objects and menu members follow; Q/X stays where it was.
  d->SektionZeigen(QStringLiteral("A"));
  boxen.Liste.clear();
  d->SetPopupSektion(QString());
  d->SektionUmbenennenClick();
  ASSERT_EQ(boxen.Liste.size(), 1u);  // the hint, no input box
  EXPECT_EQ(boxen.Liste[0].Text, ERPText(QStringLiteral("Bitte mit der rechten Maustaste direkt auf eine Bereichszeile klicken.")));
  d->SetPopupSektion(QStringLiteral("A"));
  antwort = QStringLiteral("b");  // onto an existing name: refused
  d->SektionUmbenennenClick();
  antwort = QStringLiteral("a");  // only the case differs: nothing
  d->SektionUmbenennenClick();
  QApplication::processEvents();
  EXPECT_EQ(d->Sektionen(), QStringList({"A", "B", "C", "A/X", "D"}));
  // hint, input, "exists", input
  ASSERT_EQ(boxen.Liste.size(), 4u);
  EXPECT_EQ(boxen.Liste[2].Text, ERPText(QStringLiteral("Sektion existiert bereits.")));
  antwort = QStringLiteral("Q");
  const int vorUmbenennen = d->UndoAnzahl();
  d->SektionUmbenennenClick();
  QApplication::processEvents();
  EXPECT_EQ(d->Sektionen(), QStringList({"Q", "B", "C", "Q/X", "D"}));
  EXPECT_EQ(d->AktiveSektion(), QStringLiteral("Q"));
  EXPECT_EQ(anzahl("Q"), 5);
  EXPECT_EQ(anzahl("Q/X"), 1);
  EXPECT_EQ(d->UndoAnzahl(), vorUmbenennen + 1);

  // Move: the first up and the last down do nothing; only the two entries swap.
  d->SetPopupSektion(QStringLiteral("Q"));
  d->SektionNachObenClick();
  d->SetPopupSektion(QStringLiteral("D"));
  d->SektionNachUntenClick();
  QApplication::processEvents();
  EXPECT_EQ(d->Sektionen(), QStringList({"Q", "B", "C", "Q/X", "D"}));
  d->SetPopupSektion(QStringLiteral("q"));
  d->SektionNachUntenClick();
  QApplication::processEvents();
  EXPECT_EQ(d->Sektionen(), QStringList({"B", "Q", "C", "Q/X", "D"}));

  // Level: C after Q goes below Q; Q/X goes up and takes its object along.
  d->SetPopupSektion(QStringLiteral("C"));
  d->SektionTieferClick();
  QApplication::processEvents();
  EXPECT_EQ(d->Sektionen(), QStringList({"B", "Q", "Q/C", "Q/X", "D"}));
  d->SetPopupSektion(QStringLiteral("Q/X"));
  d->SektionHoeherClick();
  QApplication::processEvents();
  EXPECT_EQ(d->Sektionen(), QStringList({"B", "Q", "Q/C", "X", "D"}));
  EXPECT_EQ(anzahl("X"), 1);

  // Deleting the active section Q asks with its count; its sub-section stays.
  d->SektionZeigen(QStringLiteral("Q"));
  boxen.Liste.clear();
  d->btnSektionLoeschenClick();
  QApplication::processEvents();
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Titel, ERPText(QStringLiteral("Sektion löschen")));
  EXPECT_EQ(boxen.Liste[0].Text, ERPTextFmt(QStringLiteral("Sektion \"%s\" mit %d Objekten löschen? (Rückgängig mit Strg+Z)"),
                                            {QStringLiteral("Q"), 5}));
  EXPECT_EQ(d->Sektionen(), QStringList({"B", "Q/C", "X", "D"}));
  EXPECT_EQ(d->AktiveSektion(), QStringLiteral("B"));
  EXPECT_EQ(anzahl("Q"), 0);
  EXPECT_EQ(anzahl("X"), 1);
  // Undo brings the section and its objects back.
  d->btnUndoClick();
  QApplication::processEvents();
  EXPECT_TRUE(d->Sektionen().contains(QStringLiteral("Q")));
  EXPECT_EQ(anzahl("Q"), 5);

  // The context menu in its order; the last section cannot go.
  QStringList titel;
  for (QAction *a : d->SektionsMenue()->actions())
    titel << a->objectName();
  EXPECT_EQ(titel, QStringList({"Sektion hinzufügen...", "Sektion umbenennen...", "Sektion löschen", "Nach oben",
                                "Nach unten", "Eine Ebene tiefer", "Eine Ebene höher"}));
  antwort = QStringLiteral("<abbrechen>");
  d->btnSektionHinzuClick();
  QApplication::processEvents();
  EXPECT_FALSE(d->Sektionen().isEmpty());
}

// The layout the designer stores, shown by the detail mask itself: the combo's entries steer
// section B exactly for those values.
TEST_F(DesignerSektionen, TheMaskShowsTheSectionForTheChosenEntriesOnly)
{
  TfrmDetailDesign *d = Oeffnen();
  EintragWaehlen(d, QStringLiteral("B"));
  d->InspektorWert(QStringLiteral("Component"), QStringLiteral("Art (anrede)"));
  QApplication::processEvents();
  d->InspektorWert(QStringLiteral("Entry"), QStringLiteral("2 Zwei"));
  d->FlaecheUebernehmen();
  TERPFieldLayoutArray einEintrag = d->Design();
  // A second entry through the designer's writer: "2|3".
  TERPFieldLayoutArray zweiEintraege = einEintrag;
  for (TERPFieldLayout &l : zweiEintraege)
    if (l.ControlType == QLatin1String("sektionsmenu"))
      l.Optionen = SektionsBindungSetzen(l.Optionen, QStringLiteral("B"), QStringLiteral("obj:k1=2|3"));
  QVector<TERPColumnDef> spalten;
  for (const char *k : {"anrede", "name", "ort"})
    spalten << ERPColumnDef(QString::fromLatin1(k), QString::fromLatin1(k), 100, true, QString());
  const auto sichtbar = [&](const TERPFieldLayoutArray &ALayout, const char *AWert) {
    auto f = std::make_unique<TFrameERPDetail>();
    f->resize(900, 600);
    f->SetModul(QStringLiteral("testmodul"));
    f->SetLayout(ALayout);
    f->ShowRecord(spalten, {QString::fromLatin1(AWert), QStringLiteral("x"), QStringLiteral("y")});
    QStringList r;
    if (f->Nav())
      for (QTreeWidgetItemIterator it(f->Nav()); *it; ++it)
        if (!(*it)->isHidden())
          r << (*it)->text(0);
    return r.contains(QStringLiteral("B"));
  };
  for (const char *w : {"1", "2", "3", ""}) {
    EXPECT_EQ(sichtbar(einEintrag, w), QByteArray(w) == "2") << w;
    EXPECT_EQ(sichtbar(zweiEintraege, w), QByteArray(w) == "2" || QByteArray(w) == "3") << w;
  }
}

} // namespace
