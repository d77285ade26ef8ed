/*
 * Drives the kivERP message, question, choice, session and error boxes, plus the button bar they
 * share, and checks texts, geometry and return values. The fixture starts each test with a
 * recording log hook, under which calls return an answer at once and leave only an entry. Tests
 * that need real windows drop that hook and arm a polling timer before the blocking call; the
 * timer runs inside the box's own event loop, copies what it sees and then clicks, types or
 * closes. Hooks, timers, language and wait cursor are process-wide, so the teardown puts them back
 * before the next test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "controls/kivERP.Basis.h"
#include "controls/kivERP.Fensterlage.h"
#include "controls/uERPDialog.h"

#include "common/kivAbbrechen.h"
#include "core/uERPSprache.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Exception.h"

namespace {

// One logged call. The defaulted comparison lets a test compare the whole log, order included,
// with a single vector.
struct Eintrag {
  QString Art, Titel, Text;
  bool operator==(const Eintrag &) const = default;
};

// Lets GoogleTest print readable entries when a log comparison fails; it is found because it lives
// in the same namespace as Eintrag.
std::ostream &operator<<(std::ostream &os, const Eintrag &e)
{
  return os << e.Art.toStdString() << " | " << e.Titel.toStdString() << " | " << e.Text.toStdString();
}

// Plain copies of a button's properties, so they can still be checked after the dialog and its
// buttons are gone.
struct KnopfBild {
  QString Text;
  QRect Geometrie;
  int Ergebnis = 0;
  bool Standard = false;
  bool Abbruch = false;
};

// What a box showed when it came up.
struct BoxBild {
  // Stays false if no box came up, which is how a test tells "no window" from "window with empty
  // texts".
  bool Gesehen = false;
  QString Titel, Text;
  QSize Groesse;
  Qt::WindowFlags Flags;
  QRect Rahmen;
  std::vector<KnopfBild> Knoepfe;

  // Returns the first button with that caption, or nullptr. The pointer leads into Knoepfe and is
  // valid only while that vector is unchanged.
  const KnopfBild *Knopf(const QString &AText) const
  {
    for (const KnopfBild &k : Knoepfe)
      if (k.Text == AText)
        return &k;
    return nullptr;
  }
};

// Timers still waiting for a box; a test's leftovers must not answer the next test's boxes.
std::vector<QPointer<QTimer>> &WartendeTimer()
{
  // A timer that has finished deletes itself, so the list holds QPointer: such entries turn null
  // instead of dangling.
  static std::vector<QPointer<QTimer>> timer;
  return timer;
}

void WartendeTimerBeenden()
{
  // Entries of finished timers are null here, and deleting a null pointer does nothing.
  for (const QPointer<QTimer> &t : WartendeTimer())
    delete t.data();
  WartendeTimer().clear();
}

// Waits for the next modal dialog, records it and then acts on it.
void Beantworten(BoxBild &ABild, std::function<void(QDialog *)> AAktion)
{
  // Must be armed before the call that opens the box, because that call blocks until the box ends
  // and only its event loop lets the timer fire. ABild is captured by reference and must still
  // exist whenever the timer can fire.
  auto *timer = new QTimer;
  WartendeTimer().push_back(timer);
  timer->setInterval(5);
  // The callback's captures are const, so the counter sits behind a shared pointer where it can
  // still be incremented.
  auto versuche = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [&ABild, timer, AAktion, versuche] {
    if (++*versuche > 1000) { // give up after about five seconds
      timer->stop();
      timer->deleteLater();
      return;
    }
    // No modal dialog yet, or one that is not visible yet, just means trying again at the next
    // tick.
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible())
      return;
    // Stopped before the action, which may run events itself and would otherwise let the same
    // timer answer twice. The timer is inside its own signal here, so it is deleted later rather
    // than directly.
    timer->stop();
    timer->deleteLater();
    ABild.Gesehen = true;
    ABild.Titel = dialog->windowTitle();
    ABild.Groesse = dialog->size();
    ABild.Flags = dialog->windowFlags();
    ABild.Rahmen = dialog->frameGeometry();
    // Takes the first label found as the message text; without a label Text stays empty.
    if (auto *label = dialog->findChild<QLabel *>())
      ABild.Text = label->text();
    // Knoepfe keeps the order findChildren delivers, and several tests rely on it by index.
    for (TERPDialogKnopf *k : dialog->findChildren<TERPDialogKnopf *>())
      ABild.Knoepfe.push_back({k->text(), k->geometry(), k->ModalResult(), k->isDefault(), k->Cancel()});
    // Comes last because the action normally closes the dialog, after which its state could no
    // longer be read.
    AAktion(dialog);
  });
  timer->start();
}

// Clicks the button with this exact caption. If there is none, the dialog is ended with -1, so a
// wrong caption shows up as a failed expectation instead of a blocked test.
std::function<void(QDialog *)> Klicken(const QString &AText)
{
  return [AText](QDialog *ADialog) {
    for (TERPDialogKnopf *k : ADialog->findChildren<TERPDialogKnopf *>())
      if (k->text() == AText) {
        QTest::mouseClick(k, Qt::LeftButton);
        return;
      }
    ADialog->done(-1);
  };
}

// Sends the key to the dialog itself, not to a button, so default and cancel handling are
// exercised.
std::function<void(QDialog *)> Taste(Qt::Key AKey)
{
  return [AKey](QDialog *ADialog) { QTest::keyClick(ADialog, AKey); };
}

std::function<void(QDialog *)> Schliessen()
{
  return [](QDialog *ADialog) { ADialog->close(); };
}

// Logging is on by default, so a test opens real boxes only after OhneProtokoll. Quit and restart
// requests are counted instead of carried out.
class Dialog : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The hook captures the fixture and must not outlive it; FinalizeUERPDialog in TearDown clears
    // it, which InitialisierungFuelltDieHaken checks.
    ERPDialogProtokoll = [this](const QString &AArt, const QString &ATitel, const QString &AText) {
      FProtokoll.push_back({AArt, ATitel, AText});
    };
    ERPProgrammBeenden = [this] { ++FBeendet; };
    ERPProgrammNeustarten = [this] { ++FNeugestartet; };
  }
  void TearDown() override
  {
    // Goes first: a leftover timer still refers to a BoxBild local to the finished test body, so
    // it must be gone before events can run again.
    WartendeTimerBeenden();
    FinalizeERPSprache();
    FinalizeUERPDialog();
    ERPProgrammBeenden = nullptr;
    ERPProgrammNeustarten = nullptr;
    ERPMeldungAnzeiger = nullptr;
    ERPFrageSteller = nullptr;
    ERPSitzungsdialogZuruecksetzen();
    ERPFensterlageEntfernen();
    ERPAlleFormularePlatzieren = false;
    // Unwinds nested wait cursors a test left behind, one level per call, until the depth is zero.
    while (ERPWarteCursorTiefe() > 0)
      ERPWarteCursor(false);
  }

  // Without the log hook the dialog functions open real modal windows, so a Beantworten must be
  // pending or the call blocks.
  void OhneProtokoll() { ERPDialogProtokoll = nullptr; }

  std::vector<Eintrag> FProtokoll;
  int FBeendet = 0;
  int FNeugestartet = 0;
};

TEST_F(Dialog, ProtokollBeantwortetOhneFenster)
{
  // The unchanged number of top-level widgets at the end shows that logged calls create no window.
  const int fensterVorher = int(QApplication::topLevelWidgets().size());
  ERPInfoDialog("Info", "Text 1");
  EXPECT_TRUE(ERPFrageDialog("Frage?", "Text 2", "Ja", "Nein"));
  EXPECT_EQ(ERPAuswahlDialog("Wahl", "Text 3", {"a", "b", "c"}, 1), 1);
  // A default index outside the options, here 5 and -1 for three options, falls back to 0, as does
  // an empty option list. The calls are logged all the same.
  EXPECT_EQ(ERPAuswahlDialog("Wahl", "Text 4", {"a", "b", "c"}, 5), 0);
  EXPECT_EQ(ERPAuswahlDialog("Wahl", "Text 5", {"a", "b", "c"}, -1), 0);
  EXPECT_EQ(ERPAuswahlDialog("Wahl", "Text 6", {}, 0), 0);
  EXPECT_EQ(int(QApplication::topLevelWidgets().size()), fensterVorher);
  const std::vector<Eintrag> erwartet = {{"info", "Info", "Text 1"},       {"frage", "Frage?", "Text 2"},
                                         {"auswahl", "Wahl", "Text 3"},    {"auswahl", "Wahl", "Text 4"},
                                         {"auswahl", "Wahl", "Text 5"},    {"auswahl", "Wahl", "Text 6"}};
  EXPECT_EQ(FProtokoll, erwartet);
}

TEST_F(Dialog, BeschriftungenInDerSpracheDerOberflaeche)
{
  OhneProtokoll();
  // Drops the language state first so that the initialisation with the English argument starts
  // afresh.
  FinalizeERPSprache();
  ERPSpracheInitialisieren({"--sprache=en"});
  ASSERT_EQ(ERPAktuelleSprache(), "en");

  BoxBild frage;
  Beantworten(frage, Taste(Qt::Key_Return));
  // An empty title is replaced by the translated standard title, and the text "Beenden" is
  // translated as well, unlike in the choice box below.
  EXPECT_TRUE(FrageStellenHook("", "Beenden"));
  EXPECT_EQ(frage.Titel, "Question");
  EXPECT_EQ(frage.Text, "Quit");
  ASSERT_EQ(frage.Knoepfe.size(), 2u);
  EXPECT_EQ(frage.Knoepfe[0].Text, "No");
  EXPECT_EQ(frage.Knoepfe[1].Text, "Yes");

  // The choice box translates title and captions but shows its text as given.
  BoxBild wahl;
  Beantworten(wahl, Taste(Qt::Key_Return));
  EXPECT_EQ(ERPAuswahlDialog("Hinweis", "Beenden", {"Beenden", "OK"}, 1), 1);
  EXPECT_EQ(wahl.Titel, "Note");
  EXPECT_EQ(wahl.Text, "Beenden");
  ASSERT_EQ(wahl.Knoepfe.size(), 2u);
  EXPECT_EQ(wahl.Knoepfe[0].Text, "Quit");
  EXPECT_EQ(wahl.Knoepfe[1].Text, "OK");
}

// Expected height is 19 per line plus 110, kept between a minimum (220 for messages, 230 for
// choices) and 620. Three lines give 3 * 19 + 110 = 167 and are raised; forty give 870 and are cut
// to 620.
TEST_F(Dialog, HoehenNachZeilenzahl)
{
  // Long lines count by their wrapped parts. With the six short lines this one makes 3 + 6 = 9
  // lines, height 281, in a message, but 2 + 6 = 8 lines, height 262, in a choice box.
  const QString zeile140(140, u'x');
  const QString sechsKurze = "a\nb\nc\nd\ne\nf";
  struct Fall {
    QString Text;
    int Meldung, Auswahl;
  } faelle[] = {
      {"eins\nzwei\ndrei", 220, 230},                          // 167 raised to the minimum
      {QString("zeile\n").repeated(39) + "zeile", 620, 620},   // 40 lines: capped
      {zeile140 + "\n" + sechsKurze, 9 * 19 + 110, 8 * 19 + 110}, // 140 chars: 3 lines here, 2 there
      {"a\r\n\r\nb\nc\n\nd\r\ne", 7 * 19 + 110, 7 * 19 + 110}, // empty parts count; a lone CR does not split
      {QString(), 220, 230},
  };
  for (const Fall &f : faelle) {
    EXPECT_EQ(MeldungsFormHoehe(f.Text), f.Meldung) << f.Text.toStdString();
    EXPECT_EQ(AuswahlFormHoehe(f.Text), f.Auswahl) << f.Text.toStdString();
  }
}

TEST_F(Dialog, InfoboxZeigtTitelTextUndOk)
{
  OhneProtokoll();
  BoxBild bild;
  Beantworten(bild, Taste(Qt::Key_Return));
  ERPInfoDialog("Hinweis", "Erste Zeile\nZweite Zeile\nDritte Zeile");
  ASSERT_TRUE(bild.Gesehen);
  EXPECT_EQ(bild.Titel, "Hinweis");
  EXPECT_EQ(bild.Text, "Erste Zeile\nZweite Zeile\nDritte Zeile");
  EXPECT_EQ(bild.Groesse, QSize(520, 220));
  EXPECT_TRUE(bild.Flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(bild.Flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(bild.Flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(bild.Flags.testFlag(Qt::WindowMinimizeButtonHint));
  // Asserted rather than expected, since the next line indexes the vector and would be undefined
  // if it were empty.
  ASSERT_EQ(bild.Knoepfe.size(), 1u);
  const KnopfBild &ok = bild.Knoepfe[0];
  EXPECT_EQ(ok.Text, "OK");
  // Right margin 16 and width 110 put the left edge at 520 - 16 - 110 = 394.
  EXPECT_EQ(ok.Geometrie, QRect(520 - 16 - 110, 11, 110, 30));
  EXPECT_EQ(ok.Ergebnis, 6);
  EXPECT_TRUE(ok.Standard);
  EXPECT_TRUE(ok.Abbruch); // the only button also answers Escape

  // Escape and the close button end it too.
  BoxBild zwei;
  Beantworten(zwei, Taste(Qt::Key_Escape));
  ERPInfoDialog("T", "x");
  EXPECT_TRUE(zwei.Gesehen);
  BoxBild drei;
  Beantworten(drei, Schliessen());
  ERPInfoDialog("T", "x");
  EXPECT_TRUE(drei.Gesehen);
}

// Enter counts as yes; Escape and closing the window count as no, so dismissing the question never
// confirms it.
TEST_F(Dialog, FrageAntwortetNachKnopf)
{
  OhneProtokoll();
  struct Fall {
    const char *Name;
    std::function<void(QDialog *)> Aktion;
    bool Erwartet;
  } faelle[] = {
      {"ja", Klicken("Speichern"), true},      {"nein", Klicken("Verwerfen"), false},
      {"Enter", Taste(Qt::Key_Return), true},  {"Escape", Taste(Qt::Key_Escape), false},
      {"Schliessen", Schliessen(), false},
  };
  for (const Fall &f : faelle) {
    BoxBild bild;
    Beantworten(bild, f.Aktion);
    EXPECT_EQ(ERPFrageDialog("Ungespeichert", "Änderungen speichern?", "Speichern", "Verwerfen"), f.Erwartet)
        << f.Name;
    ASSERT_TRUE(bild.Gesehen) << f.Name;
    EXPECT_EQ(bild.Titel, "Ungespeichert");
    ASSERT_EQ(bild.Knoepfe.size(), 2u);
    const KnopfBild *ja = bild.Knopf("Speichern");
    const KnopfBild *nein = bild.Knopf("Verwerfen");
    // Both lookups may give nullptr, so this must stop the test before the pointers are used.
    ASSERT_TRUE(ja && nein);
    // The no button stands at the right edge, the yes button to its left.
    EXPECT_EQ(nein->Geometrie, QRect(394, 11, 110, 30));
    // A gap of 8 separates the buttons: 394 - 8 - 110 = 276.
    EXPECT_EQ(ja->Geometrie, QRect(394 - 8 - 110, 11, 110, 30));
    EXPECT_EQ(ja->Ergebnis, 6);
    EXPECT_EQ(nein->Ergebnis, 7);
    EXPECT_TRUE(ja->Standard && !ja->Abbruch);
    EXPECT_TRUE(nein->Abbruch && !nein->Standard);
  }
}

// Each button ends the box with 100 plus its option index, and the function turns that back into
// the index. Closing the window, or a result that matches no option, such as 107 with three
// options, yields 0.
TEST_F(Dialog, AuswahlLiefertIndexOderNull)
{
  OhneProtokoll();
  const QStringList optionen = {"Abbrechen", "Alle Positionen übernehmen", "Nur Kopf"};
  struct Fall {
    const char *Name;
    std::function<void(QDialog *)> Aktion;
    int Standard, Erwartet;
  } faelle[] = {
      {"Option 2", Klicken("Nur Kopf"), 1, 2},
      {"Option 1", Klicken("Alle Positionen übernehmen"), 1, 1},
      {"Enter nimmt den Standard", Taste(Qt::Key_Return), 2, 2},
      {"Abbrechen", Klicken("Abbrechen"), 1, 0},
      {"Schliessen", Schliessen(), 1, 0},
      {"fremdes Ergebnis", [](QDialog *d) { d->done(100 + 7); }, 1, 0},
  };
  for (const Fall &f : faelle) {
    BoxBild bild;
    Beantworten(bild, f.Aktion);
    EXPECT_EQ(ERPAuswahlDialog("Übernahme", "Was soll übernommen werden?", optionen, f.Standard), f.Erwartet)
        << f.Name;
    ASSERT_TRUE(bild.Gesehen);
    EXPECT_EQ(bild.Groesse, QSize(560, 230));
    EXPECT_EQ(bild.Text, "Was soll übernommen werden?");
    ASSERT_EQ(bild.Knoepfe.size(), 3u);
    // Option 0 at the right edge, the others to its left; wide captions widen their button.
    const int breite1 = int(std::lround(26 * 7.2 + 24));
    EXPECT_EQ(bild.Knoepfe[0].Geometrie, QRect(560 - 16 - 110, 11, 110, 30));
    EXPECT_EQ(bild.Knoepfe[1].Geometrie, QRect(560 - 16 - 110 - 8 - breite1, 11, breite1, 30));
    // QRect::right() is left + width - 1, hence the + 1 to get the true edge. Option 2 must end at
    // 215 - 8 = 207, whatever its own width is.
    EXPECT_EQ(bild.Knoepfe[2].Geometrie.right() + 1, bild.Knoepfe[1].Geometrie.left() - 8);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(bild.Knoepfe[i].Ergebnis, 100 + i);
      EXPECT_EQ(bild.Knoepfe[i].Standard, i == f.Standard);
      EXPECT_EQ(bild.Knoepfe[i].Abbruch, i == 0);
    }
  }

  // Without options the box still opens but has no button, so it can only be closed, and the
  // result is 0.
  BoxBild leer;
  Beantworten(leer, Schliessen());
  EXPECT_EQ(ERPAuswahlDialog("Leer", "Nichts", {}, 0), 0);
  EXPECT_TRUE(leer.Gesehen);
  EXPECT_TRUE(leer.Knoepfe.empty());
}

TEST_F(Dialog, BoxOeffnetUeberDemAktivenFenster)
{
  OhneProtokoll();
  // The fixture does not initialise the unit, so the placement hooks have to be set up here before
  // the box opens.
  InitializeUERPDialog();
  QWidget aufrufer;
  aufrufer.setGeometry(150, 100, 600, 450);
  aufrufer.show();
  aufrufer.activateWindow();
  // activateWindow is only a request to the window system; setting the active window directly
  // makes the caller known to Qt without depending on it.
  QApplication::setActiveWindow(&aufrufer);
  BoxBild bild;
  Beantworten(bild, Taste(Qt::Key_Return));
  ERPInfoDialog("Hinweis", "Über dem Aufrufer");
  ASSERT_TRUE(bild.Gesehen);
  EXPECT_EQ(bild.Rahmen.center(), aufrufer.frameGeometry().center());
}

// A single keyword is not always enough: "Session" alone and "SSL certificate problem" stay
// unclassified, while "Session expired" and "SSL handshake failed" are recognised. Letter case
// does not matter.
TEST_F(Dialog, SitzungsfehlerErkennen)
{
  struct Fall {
    const char *Meldung;
    int Art; // 0 none, 1 session, 2 server
  } faelle[] = {
      {"Session 4711 could not be found", 1},
      {"the SESSION id was NOT FOUND on the server", 1},
      {"Session expired", 1},
      {"Die Session ist abgelaufen", 1},
      {"Fehler: Sitzung abgelaufen", 1},
      {"Benutzer nicht angemeldet", 1},
      {"LOGIN REQUIRED", 1},
      {"Session", 0},
      {"Connection refused", 2},
      {"Socket Error # 10061", 2},
      {"Die Verbindung wurde verweigert", 2},
      {"Operation timed out after 30000 ms", 2},
      {"Zeitüberschreitung beim Lesen", 2},
      {"SSL handshake failed", 2},
      {"SSL certificate problem", 0},
      {"could not connect to host", 2},
      {"Feld Name fehlt", 0},
  };
  for (const Fall &f : faelle) {
    // Filled beforehand so that the unrecognised cases prove both outputs are cleared and not
    // merely left alone.
    QString titel = "alt", erklaerung = "alt";
    const bool erkannt = ERPSitzungsfehlerErkennen(Exception(QString::fromUtf8(f.Meldung)), titel, erklaerung);
    EXPECT_EQ(erkannt, f.Art != 0) << f.Meldung;
    if (f.Art == 1) {
      EXPECT_EQ(titel, "Sitzung abgelaufen");
      EXPECT_TRUE(erklaerung.startsWith("Ihre Sitzung am Server ist abgelaufen oder der Server wurde neu gestartet."
                                        "\r\n\r\nBitte melden Sie sich neu an."))
          << f.Meldung;
    } else if (f.Art == 2) {
      EXPECT_EQ(titel, "Server nicht erreichbar") << f.Meldung;
      EXPECT_TRUE(erklaerung.endsWith("\r\n\r\nSie können es mit \"Neu anmelden\" erneut versuchen oder kivERP "
                                      "beenden."));
    } else {
      EXPECT_TRUE(titel.isEmpty() && erklaerung.isEmpty()) << f.Meldung;
    }
  }
  // Foreign exceptions are classified by their what().
  QString titel, erklaerung;
  EXPECT_TRUE(ERPSitzungsfehlerErkennen(std::runtime_error("Connection reset by peer"), titel, erklaerung));
}

// With the log active each session error is recorded and reported as handled, but nothing quits
// and the dialog does not count as shown. That is why the second call is logged again. A null
// pointer or an unrelated error returns false.
TEST_F(Dialog, SitzungsfehlerMitProtokollLaeuftWeiter)
{
  EXPECT_FALSE(ERPSitzungsfehlerBehandeln(nullptr));
  const Exception anderer("Feld fehlt");
  EXPECT_FALSE(ERPSitzungsfehlerBehandeln(&anderer));
  const Exception sitzung("Session not found");
  EXPECT_TRUE(ERPSitzungsfehlerBehandeln(&sitzung));
  EXPECT_TRUE(ERPSitzungsfehlerBehandeln(&sitzung));
  // The log keeps the original error message, not the longer explanation shown to the user.
  const std::vector<Eintrag> erwartet = {{"sitzung", "Sitzung abgelaufen", "Session not found"},
                                         {"sitzung", "Sitzung abgelaufen", "Session not found"}};
  EXPECT_EQ(FProtokoll, erwartet);
  EXPECT_EQ(FBeendet, 0);
  EXPECT_FALSE(ERPSitzungsdialogGezeigt());
}

TEST_F(Dialog, SitzungsdialogBeendetUndStartetNeu)
{
  OhneProtokoll();
  const Exception fehler("Connection refused");
  BoxBild bild;
  Beantworten(bild, Klicken("Neu anmelden"));
  EXPECT_TRUE(ERPSitzungsfehlerBehandeln(&fehler));
  ASSERT_TRUE(bild.Gesehen);
  EXPECT_EQ(bild.Titel, "Server nicht erreichbar");
  EXPECT_TRUE(bild.Text.endsWith("\r\n\r\nDetails: Connection refused"));
  ASSERT_EQ(bild.Knoepfe.size(), 2u);
  EXPECT_EQ(bild.Knoepfe[0].Text, "Beenden");
  EXPECT_EQ(bild.Knoepfe[1].Text, "Neu anmelden");
  // Logging in again means both hooks run once: restart and quit.
  EXPECT_EQ(FNeugestartet, 1);
  EXPECT_EQ(FBeendet, 1);
  EXPECT_TRUE(ERPSitzungsdialogGezeigt());

  // Later failures of that kind are swallowed while the program shuts down.
  BoxBild zweites;
  // This timer serves as a detector: Gesehen would turn true if a box came up, and closing that
  // box would keep the test from blocking.
  Beantworten(zweites, Schliessen());
  EXPECT_TRUE(ERPSitzungsfehlerBehandeln(&fehler));
  ERPFehlerZeigen("Laden", fehler);
  // Gives the 5 ms timer several ticks to notice a box that opens without blocking the caller.
  QTest::qWait(50);
  EXPECT_FALSE(zweites.Gesehen);
  EXPECT_EQ(FBeendet, 1);
  EXPECT_EQ(FNeugestartet, 1);
}

TEST_F(Dialog, SitzungsdialogBeendenStartetNichtNeu)
{
  OhneProtokoll();
  const Exception fehler("Session expired");
  BoxBild bild;
  Beantworten(bild, Klicken("Beenden"));
  EXPECT_TRUE(ERPSitzungsfehlerBehandeln(&fehler));
  EXPECT_TRUE(bild.Gesehen);
  EXPECT_EQ(FNeugestartet, 0);
  EXPECT_EQ(FBeendet, 1);
}

// The log entry carries the exception's type name before its message. A session error passed to
// this function takes the session path instead, and its context "Laden" does not appear in the
// entry.
TEST_F(Dialog, FehlerZeigen)
{
  ERPFehlerZeigen("Speichern", EConvertError("'abc' ist keine gültige Zahl"));
  ERPFehlerZeigen("", std::runtime_error("kaputt"));
  ERPFehlerZeigen("Laden", Exception("Login required"));
  const std::vector<Eintrag> erwartet = {
      {"fehler", "Speichern", "EConvertError: 'abc' ist keine gültige Zahl"},
      {"fehler", "", "std::runtime_error: kaputt"},
      {"sitzung", "Sitzung abgelaufen", "Login required"},
  };
  EXPECT_EQ(FProtokoll, erwartet);

  OhneProtokoll();
  BoxBild mit;
  Beantworten(mit, Taste(Qt::Key_Return));
  // The context is put before the message with a colon, and the markup characters must reach the
  // label unchanged. With an empty context, as below, no colon appears.
  ERPFehlerZeigen("Speichern", Exception("<b>Platte voll</b>"));
  EXPECT_EQ(mit.Titel, "Fehler");
  EXPECT_EQ(mit.Text, "Speichern: <b>Platte voll</b>");
  BoxBild ohne;
  Beantworten(ohne, Taste(Qt::Key_Return));
  ERPFehlerZeigen("", Exception("Platte voll"));
  EXPECT_EQ(ohne.Text, "Platte voll");
}

// Initialisation connects the general ERPMeldung and ERPFrage calls to these boxes, as the log
// entries show, including the standard titles "Hinweis" and "Frage" when none is given.
TEST_F(Dialog, InitialisierungFuelltDieHaken)
{
  InitializeUERPDialog();
  EXPECT_TRUE(ERPAlleFormularePlatzieren);
  EXPECT_NE(ERPFormLage(), nullptr);
  ERPMeldung("Gespeichert.");
  ERPMeldung("Gelöscht.", "Archiv");
  EXPECT_TRUE(ERPFrage("Weiter?"));
  const std::vector<Eintrag> erwartet = {{"info", "Hinweis", "Gespeichert."},
                                         {"info", "Archiv", "Gelöscht."},
                                         {"frage", "Frage", "Weiter?"}};
  EXPECT_EQ(FProtokoll, erwartet);

  OhneProtokoll();
  BoxBild bild;
  Beantworten(bild, Taste(Qt::Key_Escape));
  EXPECT_FALSE(ERPFrage("Löschen?"));
  ASSERT_EQ(bild.Knoepfe.size(), 2u);
  EXPECT_EQ(bild.Titel, "Frage");
  EXPECT_EQ(bild.Knoepfe[0].Text, "Nein");
  EXPECT_EQ(bild.Knoepfe[1].Text, "Ja");

  // OhneProtokoll has already emptied the hook, so a new one is set; otherwise the check after
  // finalising would pass without proving anything.
  ERPDialogProtokoll = [](const QString &, const QString &, const QString &) {};
  FinalizeUERPDialog();
  EXPECT_FALSE(ERPDialogProtokoll);
}

// Calls nest by a counter: two switches on and one off leave a depth of 1, so the wait cursor
// stays until the last switch off.
TEST_F(Dialog, WarteCursorVerschachtelt)
{
  // A surplus switch off is ignored, so the depth cannot fall below zero.
  ERPWarteCursor(false);
  EXPECT_EQ(ERPWarteCursorTiefe(), 0);
  ERPWarteCursor(true);
  ERPWarteCursor(true);
  ERPWarteCursor(false);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // A call from another thread has no effect: the depth is still 1 afterwards.
  std::thread([] { ERPWarteCursor(false); }).join();
  EXPECT_EQ(ERPWarteCursorTiefe(), 1);
  ERPWarteCursor(false);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Checks the bar's building blocks without a ready-made box: prepare the form, create the bar, add
// the buttons, then arrange them.
TEST_F(Dialog, KnopfleisteInEigenemFenster)
{
  QWidget form;
  form.resize(600, 400);
  DialogFormVorbereiten(&form);
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  ASSERT_NE(ERPFormLage(), nullptr);
  EXPECT_TRUE(ERPFormLage()->IstAngemeldet(&form));
  EXPECT_EQ(ERPFormLage()->AngemeldeterAufrufer(&form), nullptr);
  EXPECT_EQ(FormPosition(&form), TFormPosition::OwnerFormCenter);

  QWidget *leiste = DialogKnopfleiste(&form);
  QObject *geklickt = nullptr;
  // The fifth argument places the button at the left. Result 0 together with an action leaves the
  // window open, and the action receives the clicked button.
  TERPDialogKnopf *hilfe = DialogKnopf(leiste, "Hilfe", 0, 90, true, [&](QObject *s) { geklickt = s; });
  // The fractional width is rounded, so this button is laid out 100 wide.
  TERPDialogKnopf *ok = DialogKnopf(leiste, "OK", 6, 100.4f, false);
  TERPDialogKnopf *abbrechen = DialogKnopf(leiste, "Abbrechen", 2, 100, false);
  abbrechen->SetCancel(true);
  auto *fremd = new QWidget(leiste); // untagged children stay where they are
  fremd->setGeometry(250, 3, 10, 10);
  KnopfleisteAnordnen(leiste);

  QWidget *aussen = leiste->parentWidget();
  // The outer bar takes the bottom 52 of the form, from 400 - 52 = 348. Its first row is the
  // separator line, which leaves 51 for the buttons.
  EXPECT_EQ(aussen->geometry(), QRect(0, 348, 600, 52));
  QWidget *linie = aussen->findChild<QWidget *>("KnopfleisteLinie");
  ASSERT_NE(linie, nullptr);
  EXPECT_EQ(linie->geometry(), QRect(0, 0, 600, 1));
  EXPECT_EQ(linie->palette().color(QPalette::Window).rgba(), ERPThemePalette().Linie);
  EXPECT_EQ(leiste->geometry(), QRect(0, 1, 600, 51));
  EXPECT_EQ(hilfe->geometry(), QRect(16, 11, 90, 30));
  EXPECT_EQ(ok->geometry(), QRect(600 - 16 - 100, 11, 100, 30));
  // Right-hand buttons fill up from the right edge in order of creation: OK at 484, then this one
  // at 484 - 8 - 100 = 376.
  EXPECT_EQ(abbrechen->geometry(), QRect(600 - 16 - 100 - 8 - 100, 11, 100, 30));
  EXPECT_EQ(fremd->geometry(), QRect(250, 3, 10, 10));
  EXPECT_EQ(hilfe->Tag(), 2);
  EXPECT_EQ(ok->Tag(), 1);

  form.show();
  EXPECT_EQ(form.minimumSize(), form.maximumSize()); // fixed once shown
  form.setFixedSize(700, 400);                       // a program may still resize it
  // The bar follows the new width without another KnopfleisteAnordnen: 700 - 16 - 100 = 584.
  EXPECT_EQ(ok->geometry(), QRect(700 - 16 - 100, 11, 100, 30));

  QTest::mouseClick(hilfe, Qt::LeftButton);
  EXPECT_EQ(geklickt, hilfe);
  EXPECT_TRUE(form.isVisible()); // modal result 0 keeps the window open

  // Escape clicks the cancel button, which closes the window with its result.
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  // A plain QWidget has no result code of its own, so the button's result is left in this
  // property.
  EXPECT_EQ(form.property("ModalResult").toInt(), 2);
}

// Before it is shown, and with no active window, the dialog gets the primary screen's work area,
// as a null pointer does; once visible it gets that of its own screen.
TEST_F(Dialog, ArbeitsbereichEinesDialogs)
{
  const QRectF primaer(QGuiApplication::primaryScreen()->availableGeometry());
  QDialog dialog;
  QApplication::setActiveWindow(nullptr);
  EXPECT_EQ(DialogArbeitsbereich(&dialog), primaer);
  EXPECT_EQ(DialogArbeitsbereich(nullptr), primaer);
  dialog.show();
  EXPECT_EQ(DialogArbeitsbereich(&dialog), QRectF(dialog.screen()->availableGeometry()));
}

} // namespace

// Result 0 is QDialog::Rejected as well as "no result": a cancel button built with it must still
// end the dialog, while a button with an action of its own keeps it open.
TEST_F(Dialog, AbbrechenMitErgebnisNullBeendetDenDialog)
{
  QObject *geklickt = nullptr;
  // Builds a new dialog per call and hands over ownership. The click handler keeps a reference to
  // geklickt, which therefore has to outlive each dialog built here.
  const auto erzeugen = [&]() -> QDialog * {
    auto *d = new QDialog;
    d->setWindowTitle(QStringLiteral("Abbrechen"));
    d->resize(400, 200);
    DialogFormVorbereiten(d);
    QWidget *leiste = DialogKnopfleiste(d);
    DialogKnopf(leiste, QStringLiteral("Prüfen"), mrNone, 110, true, [&](QObject *s) { geklickt = s; });
    DialogKnopf(leiste, QStringLiteral("Abbrechen"), QDialog::Rejected, 110, false)->SetCancel(true);
    KnopfleisteAnordnen(leiste);
    return d;
  };
  kivTest::AbbrechenPruefen(erzeugen, QStringLiteral("Abbrechen"));

  // A second, separate dialog shows the opposite case: the button with result mrNone runs its
  // action and the window stays visible.
  std::unique_ptr<QDialog> d(erzeugen());
  d->show();
  for (TERPDialogKnopf *k : d->findChildren<TERPDialogKnopf *>())
    if (k->text() == QStringLiteral("Prüfen"))
      QTest::mouseClick(k, Qt::LeftButton);
  EXPECT_NE(geklickt, nullptr);
  EXPECT_TRUE(d->isVisible());
}
