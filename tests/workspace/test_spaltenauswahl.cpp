// The column chooser: the view options' text form, the dialog's lists, buttons, boxes and drops,
// its modal run with the results handed back, and the module frame's list choosing, keeping and
// resetting its columns through it against a running kivERPServer.
#include "kivSatzHilfe.h"

#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPServiceContracts.h"
#include "controls/uERPSearchFrame.h"
#include "workspace/uERPSpaltenAuswahl.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace kivSatzTest;

namespace {

QStringList Eintraege(const QListWidget *AListe)
{
  QStringList t;
  for (int i = 0; i < AListe->count(); ++i)
    t << AListe->item(i)->text();
  return t;
}

QStringList BoxEintraege(const QComboBox *ABox)
{
  QStringList t;
  for (int i = 0; i < ABox->count(); ++i)
    t << ABox->itemText(i);
  return t;
}

void Klick(TfrmSpaltenAuswahl *AD, const char *AName)
{
  auto *b = AD->findChild<QPushButton *>(QLatin1String(AName));
  ASSERT_NE(b, nullptr) << AName;
  b->click();
}

// Runs AAktion on the chooser once its modal loop runs. A chooser the step left open is
// cancelled afterwards, so a failing step never blocks the suite.
void ImDialog(std::function<void(TfrmSpaltenAuswahl *)> AAktion)
{
  auto versuche = std::make_shared<int>(0);
  auto schritt = std::make_shared<std::function<void()>>();
  *schritt = [AAktion, versuche, schritt] {
    TfrmSpaltenAuswahl *d = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *c = dynamic_cast<TfrmSpaltenAuswahl *>(w); c && c->isVisible())
        d = c;
    if (!d || QApplication::activeModalWidget() != d) {
      if (++*versuche < 300) {
        QTimer::singleShot(10, *schritt);
        return;
      }
      ADD_FAILURE() << "the column chooser did not open";
      return;
    }
    AAktion(d);
    if (d->isVisible()) {
      QApplication::processEvents();
      if (d->isVisible())
        d->reject();
    }
    *schritt = nullptr;
  };
  QTimer::singleShot(0, *schritt);
}

const QStringList kKeys{QStringLiteral("nr"), QStringLiteral("name"), QStringLiteral("ort"), QStringLiteral("plz"),
                        QStringLiteral("land")};
const QStringList kCaptions{QStringLiteral("Nummer"), QStringLiteral("name"), QStringLiteral("Ort"), QStringLiteral("")};

std::unique_ptr<TfrmSpaltenAuswahl> Dialog(const QStringList &AGezeigt, TListenAnsicht AAnsicht = {}, bool ADarf = true)
{
  return std::unique_ptr<TfrmSpaltenAuswahl>(
      TfrmSpaltenAuswahl::CreateDialog(QStringLiteral("Kunden"), kKeys, kCaptions, AGezeigt, AAnsicht, ADarf));
}

// ---------------------------------------------------------------------------------------------

TEST(ListenAnsicht, TextFormLesenUndSchreiben)
{
  struct TFall {
    const char *Text;
    float Hoehe, Schrift;
  };
  const TFall faelle[] = {
      {"h=30;f=12", 30, 12}, {"f=12;h=30", 30, 12},  // either order
      {"h=abc;f=9", 0, 9},                          // a number that does not parse leaves 0
      {"f=12; h=30", 30, 12}, {"h=30 ;f=12", 30, 12}, // blanks around a part or its number
      {" h=30\t; f= 12 ", 30, 12},                   // do not matter
      {"", 0, 0},           {"x=1;H=20", 0, 0},     // unknown and upper-case parts are ignored
      {"h=20;h=24", 24, 0},                         // a later part wins
      {"h=2.5;f=10", 0, 10},                        // not a whole number
  };
  for (const TFall &f : faelle) {
    TListenAnsicht a;
    a.Zeilenhoehe = 99;
    a.Schriftgroesse = 99;
    a.FromText(QString::fromLatin1(f.Text));
    EXPECT_EQ(a.Zeilenhoehe, f.Hoehe) << f.Text;
    EXPECT_EQ(a.Schriftgroesse, f.Schrift) << f.Text;
  }
  EXPECT_EQ((TListenAnsicht{27.5f, 0}).ToText(), QStringLiteral("h=28;f=0"));
  EXPECT_EQ((TListenAnsicht{26.5f, 10.4f}).ToText(), QStringLiteral("h=26;f=10"));  // half to even
  TListenAnsicht r;
  r.FromText((TListenAnsicht{32, 14}).ToText());
  EXPECT_EQ(r.Zeilenhoehe, 32);
  EXPECT_EQ(r.Schriftgroesse, 14);
}

TEST(SpaltenAuswahl, AufbauListenUndKnoepfe)
{
  // Unknown keys are dropped, duplicates shown once; the available side is by caption, a key
  // without a caption shows the key.
  auto d = Dialog({QStringLiteral("ort"), QStringLiteral("gibtsnicht"), QStringLiteral("nr"), QStringLiteral("ort")});
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Listenspalten anpassen - Kunden"));
  EXPECT_EQ(d->Rechts(), (QStringList{QStringLiteral("ort"), QStringLiteral("nr")}));
  EXPECT_EQ(Eintraege(d->ListeRechts()), (QStringList{QStringLiteral("Ort"), QStringLiteral("Nummer")}));
  EXPECT_EQ(Eintraege(d->ListeLinks()), (QStringList{QStringLiteral("land"), QStringLiteral("name"), QStringLiteral("plz")}));
  EXPECT_NE(d->findChild<QPushButton *>(QStringLiteral("btnAlsStandard")), nullptr);
  EXPECT_EQ(Dialog({}, {}, false)->findChild<QPushButton *>(QStringLiteral("btnAlsStandard")), nullptr);

  // ">" appends the selected available key and selects it on the right.
  d->ListeLinks()->setCurrentRow(1);  // "name"
  Klick(d.get(), "btnHinzu");
  EXPECT_EQ(d->Rechts(), (QStringList{QStringLiteral("ort"), QStringLiteral("nr"), QStringLiteral("name")}));
  EXPECT_EQ(d->ListeRechts()->currentRow(), 2);
  EXPECT_EQ(d->ListeLinks()->currentRow(), 1) << "the left selection stays at its index";

  // "Auf" twice moves it to the top and keeps it selected; at the top it stays.
  Klick(d.get(), "btnAuf");
  Klick(d.get(), "btnAuf");
  Klick(d.get(), "btnAuf");
  EXPECT_EQ(d->Rechts(), (QStringList{QStringLiteral("name"), QStringLiteral("ort"), QStringLiteral("nr")}));
  EXPECT_EQ(d->ListeRechts()->currentRow(), 0);
  Klick(d.get(), "btnAb");
  EXPECT_EQ(d->Rechts(), (QStringList{QStringLiteral("ort"), QStringLiteral("name"), QStringLiteral("nr")}));
  d->ListeRechts()->setCurrentRow(2);
  Klick(d.get(), "btnAb");
  EXPECT_EQ(d->Rechts().last(), QStringLiteral("nr")) << "the last one does not move down";

  // "<" gives the key back to the sorted available side.
  d->ListeRechts()->setCurrentRow(0);
  Klick(d.get(), "btnWeg");
  EXPECT_EQ(d->Rechts(), (QStringList{QStringLiteral("name"), QStringLiteral("nr")}));
  EXPECT_EQ(Eintraege(d->ListeLinks()), (QStringList{QStringLiteral("land"), QStringLiteral("Ort"), QStringLiteral("plz")}));

  // ">>" appends the available keys in caption order, "<<" empties the right side.
  Klick(d.get(), "btnAlleHinzu");
  EXPECT_EQ(d->Rechts(), (QStringList{QStringLiteral("name"), QStringLiteral("nr"), QStringLiteral("land"), QStringLiteral("ort"),
                                      QStringLiteral("plz")}));
  EXPECT_TRUE(d->Links().isEmpty());
  Klick(d.get(), "btnAlleWeg");
  EXPECT_TRUE(d->Rechts().isEmpty());
  EXPECT_EQ(d->ListeRechts()->currentRow(), -1);
  EXPECT_EQ(d->Links().size(), 5);

  // With nothing shown, neither taking over nor storing a default closes the dialog.
  d->show();
  Klick(d.get(), "btnUebernehmen");
  Klick(d.get(), "btnAlsStandard");
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->Ergebnis(), TSpaltenAuswahlErgebnis::saAbbruch);
  d->ListeLinks()->setCurrentRow(0);
  Klick(d.get(), "btnHinzu");
  Klick(d.get(), "btnUebernehmen");
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(d->Ergebnis(), TSpaltenAuswahlErgebnis::saUebernehmen);
}

TEST(SpaltenAuswahl, ZeilenhoeheUndSchriftgroesse)
{
  {
    auto d = Dialog({}, {25, 0});
    const QStringList h = BoxEintraege(d->BoxHoehe());
    EXPECT_EQ(h.mid(1), (QStringList{"20", "22", "24", "25", "26", "28", "30", "32", "36", "40"}));
    EXPECT_EQ(d->BoxHoehe()->currentText(), QStringLiteral("25"));
    EXPECT_EQ(d->BoxSchrift()->currentIndex(), 0);
    EXPECT_EQ(d->BoxSchrift()->count(), 11);
    EXPECT_EQ(d->AnsichtLesen().Zeilenhoehe, 25);
    EXPECT_EQ(d->AnsichtLesen().Schriftgroesse, 0);
  }
  {
    // Values beyond the list are appended and read back capped.
    auto d = Dialog({}, {300, 90});
    EXPECT_EQ(BoxEintraege(d->BoxHoehe()).last(), QStringLiteral("300"));
    EXPECT_EQ(d->BoxHoehe()->currentText(), QStringLiteral("300"));
    EXPECT_EQ(d->AnsichtLesen().Zeilenhoehe, 200);
    EXPECT_EQ(d->AnsichtLesen().Schriftgroesse, 72);
    d->BoxSchrift()->setCurrentIndex(0);
    EXPECT_EQ(d->AnsichtLesen().Schriftgroesse, 0);
  }
  {
    // A stored value in the list is not added twice; below 1 means the standard.
    auto d = Dialog({}, {28, -4});
    EXPECT_EQ(d->BoxHoehe()->count(), 10);
    EXPECT_EQ(d->BoxHoehe()->currentText(), QStringLiteral("28"));
    EXPECT_EQ(d->BoxSchrift()->currentIndex(), 0);
    EXPECT_EQ(d->BoxSchrift()->count(), 11);
  }
}

TEST(SpaltenAuswahl, ZiehenUndAblegen)
{
  auto d = Dialog({QStringLiteral("nr"), QStringLiteral("name"), QStringLiteral("ort")});
  d->show();
  QApplication::processEvents();
  QListWidget *links = d->ListeLinks(), *rechts = d->ListeRechts();
  auto mitte = [](QListWidget *AListe, int AIndex) { return AListe->visualItemRect(AListe->item(AIndex)).center(); };
  auto oben = [](QListWidget *AListe, int AIndex) { return AListe->visualItemRect(AListe->item(AIndex)).topLeft() + QPoint(4, 2); };

  // Available onto available is refused; the mark stays hidden.
  EXPECT_EQ(d->DragUeber(links, links, QPoint(5, 5)), -1);
  EXPECT_FALSE(d->DropLinie()->isVisible());
  EXPECT_EQ(d->DragUeber(nullptr, rechts, QPoint(5, 5)), -1) << "an entry from elsewhere";

  // Shown onto its own position: nothing changes.
  EXPECT_EQ(d->DragUeber(rechts, rechts, oben(rechts, 1)), 1);
  EXPECT_TRUE(d->DropLinie()->isVisible());
  d->DragAblegen(rechts, 1, rechts);
  EXPECT_FALSE(d->DropLinie()->isVisible());
  QApplication::processEvents();
  EXPECT_EQ(d->Rechts(), (QStringList{QStringLiteral("nr"), QStringLiteral("name"), QStringLiteral("ort")}));

  // The first entry dropped below the last: to the end, selected there.
  EXPECT_EQ(d->DragUeber(rechts, rechts, mitte(rechts, 2) + QPoint(0, 5)), 3);
  d->DragAblegen(rechts, 0, rechts);
  EXPECT_EQ(d->Rechts().first(), QStringLiteral("nr")) << "the move waits for the drop to finish";
  QApplication::processEvents();
  EXPECT_EQ(d->Rechts(), (QStringList{QStringLiteral("name"), QStringLiteral("ort"), QStringLiteral("nr")}));
  EXPECT_EQ(rechts->currentRow(), 2);

  // An available entry dropped above the second shown one (the drop point in the available list
  // is always its end).
  EXPECT_EQ(Eintraege(links), (QStringList{QStringLiteral("land"), QStringLiteral("plz")}));
  EXPECT_EQ(d->DragUeber(links, rechts, mitte(rechts, 1) - QPoint(0, 3)), 1);
  d->DragAblegen(links, 1, rechts);
  QApplication::processEvents();
  EXPECT_EQ(d->Rechts(), (QStringList{QStringLiteral("name"), QStringLiteral("plz"), QStringLiteral("ort"), QStringLiteral("nr")}));
  EXPECT_EQ(rechts->currentRow(), 1);

  // A shown entry dropped onto the available list lands at its sorted place, selected.
  EXPECT_EQ(d->DragUeber(rechts, links, QPoint(5, 5)), links->count());
  d->DragAblegen(rechts, 3, links);
  QApplication::processEvents();
  EXPECT_EQ(Eintraege(links), (QStringList{QStringLiteral("land"), QStringLiteral("Nummer")}));
  EXPECT_EQ(links->currentRow(), 1);

  // Leaving clears the insertion point: a later drop does nothing.
  d->DragUeber(rechts, rechts, oben(rechts, 0));
  d->DragVerlassen();
  d->DragAblegen(rechts, 0, rechts);
  QApplication::processEvents();
  EXPECT_EQ(d->Rechts(), (QStringList{QStringLiteral("name"), QStringLiteral("plz"), QStringLiteral("ort")}));
}

TEST(SpaltenAuswahl, ModalerLaufGibtNurBeiUebernahmeZurueck)
{
  const QStringList start{QStringLiteral("nr"), QStringLiteral("name")};
  struct TFall {
    const char *Knopf;
    TSpaltenAuswahlErgebnis Ergebnis;
    bool Uebernommen;
  };
  const TFall faelle[] = {{"btnUebernehmen", TSpaltenAuswahlErgebnis::saUebernehmen, true},
                          {"btnAlsStandard", TSpaltenAuswahlErgebnis::saAlsStandard, true},
                          {"btnZuruecksetzen", TSpaltenAuswahlErgebnis::saZuruecksetzen, false},
                          {"btnAbbrechen", TSpaltenAuswahlErgebnis::saAbbruch, false},
                          {nullptr, TSpaltenAuswahlErgebnis::saAbbruch, false}};  // closed through the title bar
  for (const TFall &f : faelle) {
    QStringList gezeigt = start;
    TListenAnsicht ansicht{22, 0};
    ImDialog([&f](TfrmSpaltenAuswahl *d) {
      d->ListeRechts()->setCurrentRow(0);
      Klick(d, "btnWeg");
      d->ListeLinks()->setCurrentRow(0);  // "land"
      Klick(d, "btnHinzu");
      d->BoxHoehe()->setCurrentText(QStringLiteral("36"));
      d->BoxSchrift()->setCurrentText(QStringLiteral("11"));
      if (f.Knopf)
        Klick(d, f.Knopf);
      else
        d->close();
    });
    const TSpaltenAuswahlErgebnis r = SpaltenAuswahlAusfuehren(QStringLiteral("Kunden"), kKeys, kCaptions, gezeigt, ansicht, true);
    const std::string fall = f.Knopf ? f.Knopf : "close";
    EXPECT_EQ(r, f.Ergebnis) << fall;
    if (f.Uebernommen) {
      EXPECT_EQ(gezeigt, (QStringList{QStringLiteral("name"), QStringLiteral("land")})) << fall;
      EXPECT_EQ(ansicht.ToText(), QStringLiteral("h=36;f=11")) << fall;
    } else {
      EXPECT_EQ(gezeigt, start) << fall;
      EXPECT_EQ(ansicht.ToText(), QStringLiteral("h=22;f=0")) << fall;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The module frame's list and its settings on the server

class SpaltenAuswahlE2e : public TSatzSuite {
protected:
  static void SetUpTestSuite() { Starten(20); }
};

TEST_F(SpaltenAuswahlE2e, ListeZeigtDieWahlUndBehaeltSieNachNeuerAnmeldung)
{
  const TERPModulDef def = Modul(kKunden);
  const QString spaltenKey = QStringLiteral("liste.kunden.spalten"), ansichtKey = QStringLiteral("liste.kunden.ansicht");
  TBoxen boxen;
  auto f = Frame();
  const QStringList vorher = f->Suche()->SpaltenAuswahl();
  ASSERT_GE(vorher.size(), 2);

  // Cancel changes nothing, in the list or in the settings.
  ImDialog([](TfrmSpaltenAuswahl *d) {
    Klick(d, "btnAlleWeg");
    Klick(d, "btnAbbrechen");
  });
  f->SpaltenAnpassen();
  EXPECT_EQ(f->Suche()->SpaltenAuswahl(), vorher);
  EXPECT_TRUE(ERPEinstellung(spaltenKey).isEmpty());

  // The chooser offers every column of the module and the list's columns on the right; the
  // last shown column is dragged to the top, the first-name column added, the row height set.
  const QString ort = QStringLiteral("first_name");
  ASSERT_GE(Spalte(def, ort), 0);
  ASSERT_FALSE(vorher.contains(ort));
  QStringList erwartet;
  ImDialog([&](TfrmSpaltenAuswahl *d) {
    EXPECT_EQ(d->Rechts(), vorher);
    EXPECT_EQ(d->Rechts().size() + d->Links().size(), def.Columns.size());
    EXPECT_NE(d->findChild<QPushButton *>(QStringLiteral("btnAlsStandard")), nullptr) << "the administrator may design";
    d->show();
    QApplication::processEvents();
    QListWidget *r = d->ListeRechts();
    d->DragUeber(r, r, r->visualItemRect(r->item(0)).topLeft() + QPoint(3, 1));
    d->DragAblegen(r, r->count() - 1, r);
    QApplication::processEvents();
    d->ListeLinks()->setCurrentRow(static_cast<int>(d->Links().indexOf(ort)));
    Klick(d, "btnHinzu");
    d->BoxHoehe()->setCurrentText(QStringLiteral("32"));
    erwartet = d->Rechts();
    BildSichern(d, QStringLiteral("spaltenauswahl.png"));
    Klick(d, "btnUebernehmen");
  });
  f->SpaltenAnpassen();
  ASSERT_EQ(erwartet.size(), vorher.size() + 1);
  EXPECT_EQ(erwartet.first(), vorher.last());
  EXPECT_EQ(erwartet.last(), ort);
  EXPECT_EQ(f->Suche()->SpaltenAuswahl(), erwartet);
  EXPECT_EQ(ERPEinstellung(spaltenKey), erwartet.join(QLatin1Char('|')));
  EXPECT_EQ(ERPEinstellung(ansichtKey), QStringLiteral("h=32;f=0"));

  // On the server, and after a new sign-in in a new frame.
  ERPEinstellungenUebertragen();
  EXPECT_EQ(ERPEinstellungService()->GetEinstellung(spaltenKey), erwartet.join(QLatin1Char('|')));
  f.reset();
  AlsAdminAnmelden();
  ERPEinstellungenLaden();
  f = Frame();
  EXPECT_EQ(f->Suche()->SpaltenAuswahl(), erwartet);

  // Reset: the user's own choice goes, the module's default columns come back.
  ImDialog([](TfrmSpaltenAuswahl *d) { Klick(d, "btnZuruecksetzen"); });
  f->SpaltenAnpassen();
  EXPECT_EQ(f->Suche()->SpaltenAuswahl(), vorher);
  EXPECT_TRUE(ERPEinstellung(spaltenKey).isEmpty());
  EXPECT_TRUE(ERPEinstellung(ansichtKey).isEmpty());
  ERPEinstellungenUebertragen();
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SpaltenAuswahlE2e, AlsStandardGiltFuerAndereBenutzerUndNurMitDemRecht)
{
  TBoxen boxen;
  const QString spaltenKey = QStringLiteral("liste.kunden.spalten");
  const QStringList standard{QStringLiteral("name"), QStringLiteral("customer_number")};
  {
    auto f = Frame();
    // The administrator's own choice is cleared when he stores the default.
    ERPEinstellungSetzen(spaltenKey, QStringLiteral("city"));
    ImDialog([&](TfrmSpaltenAuswahl *d) {
      Klick(d, "btnAlleWeg");
      for (const QString &k : standard) {
        d->ListeLinks()->setCurrentRow(static_cast<int>(d->Links().indexOf(k)));
        Klick(d, "btnHinzu");
      }
      d->BoxSchrift()->setCurrentText(QStringLiteral("14"));
      Klick(d, "btnAlsStandard");
    });
    f->SpaltenAnpassen();
    EXPECT_EQ(f->Suche()->SpaltenAuswahl(), standard);
    EXPECT_TRUE(ERPEinstellung(spaltenKey).isEmpty());
    EXPECT_EQ(ERPEinstellungService()->GetStandardEinstellung(spaltenKey), standard.join(QLatin1Char('|')));
    EXPECT_EQ(ERPEinstellungService()->GetStandardEinstellung(QStringLiteral("liste.kunden.ansicht")), QStringLiteral("h=0;f=14"));
    ERPEinstellungenUebertragen();
  }

  // Another user without the design right sees the default and may not store one.
  QString fehler;
  ASSERT_TRUE(ERPAnmelden(QStringLiteral("leser"), QStringLiteral("pw-leser"), fehler)) << fehler.toStdString();
  ERPEinstellungenLaden();
  {
    auto f = Frame();
    EXPECT_EQ(f->Suche()->SpaltenAuswahl(), standard);
    bool angeboten = true;
    ImDialog([&](TfrmSpaltenAuswahl *d) {
      angeboten = d->findChild<QPushButton *>(QStringLiteral("btnAlsStandard")) != nullptr;
      EXPECT_EQ(d->BoxSchrift()->currentText(), QStringLiteral("14"));
      Klick(d, "btnAbbrechen");
    });
    f->SpaltenAnpassen();
    EXPECT_FALSE(angeboten);
  }
  AlsAdminAnmelden();
  ERPStandardEinstellungSetzen(spaltenKey, QString());
  ERPStandardEinstellungSetzen(QStringLiteral("liste.kunden.ansicht"), QString());
  EXPECT_TRUE(boxen.Liste.empty()) << boxen.Texte().join(QLatin1Char('\n')).toStdString();
}

} // namespace
