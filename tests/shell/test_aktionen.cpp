// Key bindings: shortcut texts of every named key, the Qt key to key code table (keypad digits
// apart), the action table's defaults, and bindings stored as user settings on a real kivERPServer
// ("-" for no key, lower case, blanks, a key given twice), read back after a fresh sign-in.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include "common/kivModal.h"
#include "kivTastenSuite.h"

#include "kivServer.Datenbank.h"

#include "controls/uERPDialog.h"
#include "core/uERPModules.h"
#include "mask/uERPDetailFrame.h"
#include "platform/gui/EdgeAlign.h"
#include "workspace/uERPModulFrame.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "ribbon/kivRibbon.Backstage.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "shell/uERPAktionen.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPTastenDialog.h"
#include "shell/uMain.h"

namespace {

constexpr Qt::KeyboardModifiers kOhne = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kStrg = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kUmschalt = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;

struct TTextFall {
  int Key;
  Qt::KeyboardModifiers Shift;
  const char *Text;
};

TEST(TastenText, NamedKeysLettersDigitsAndModifiers)
{
  const TTextFall faelle[] = {
      // every named key alone
      {8, kOhne, "Rück"}, {13, kOhne, "Enter"}, {27, kOhne, "Esc"}, {32, kOhne, "Leer"},
      {33, kOhne, "BildAuf"}, {34, kOhne, "BildAb"}, {35, kOhne, "Ende"}, {36, kOhne, "Pos1"},
      {37, kOhne, "Links"}, {38, kOhne, "Auf"}, {39, kOhne, "Rechts"}, {40, kOhne, "Ab"},
      {45, kOhne, "Einfg"}, {46, kOhne, "Entf"}, {112, kOhne, "F1"}, {117, kOhne, "F6"}, {123, kOhne, "F12"},
      // letters and digits are typing unless Ctrl or Alt is held, Shift alone does not count
      {65, kOhne, ""}, {65, kUmschalt, ""}, {90, kOhne, ""}, {48, kOhne, ""}, {57, kUmschalt, ""},
      {65, kStrg, "Strg+A"}, {65, kAlt, "Alt+A"}, {53, kStrg, "Strg+5"}, {90, kStrg | kUmschalt, "Strg+Umschalt+Z"},
      // prefixes always in the order Strg, Alt, Umschalt
      {113, kUmschalt | kStrg, "Strg+Umschalt+F2"}, {46, kUmschalt | kAlt | kStrg, "Strg+Alt+Umschalt+Entf"},
      {13, kUmschalt, "Umschalt+Enter"}, {27, kAlt, "Alt+Esc"},
      // keys without a name: tab, F13, the keypad's digits and operators, a code out of range
      {9, kStrg, ""}, {124, kOhne, ""}, {96, kStrg, ""}, {101, kStrg | kAlt, ""}, {107, kStrg, ""}, {0, kStrg, ""},
      {300, kStrg, ""}, {-1, kStrg, ""}, {97, kStrg, ""}, {122, kStrg, "Strg+F11"},
  };
  for (const TTextFall &f : faelle)
    EXPECT_EQ(TastenText(f.Key, f.Shift), QString::fromUtf8(f.Text)) << f.Key << " / " << f.Shift.toInt();
  EXPECT_EQ(TastenName(65), QStringLiteral("A"));
  EXPECT_EQ(TastenName(105), QString());
}

TEST(TastenText, QtKeysBecomeKeyCodesAndKeypadDigitsStayApart)
{
  struct TFall {
    int QtKey;
    Qt::KeyboardModifiers Mods;
    int Code;
  };
  const TFall faelle[] = {
      {Qt::Key_A, kOhne, 65}, {Qt::Key_Z, kStrg, 90}, {Qt::Key_0, kOhne, 48}, {Qt::Key_9, kStrg, 57},
      {Qt::Key_0, Qt::KeypadModifier, 96}, {Qt::Key_5, kStrg | Qt::KeypadModifier, 101},
      {Qt::Key_F1, kOhne, 112}, {Qt::Key_F12, kOhne, 123}, {Qt::Key_F13, kOhne, 124},
      {Qt::Key_Backspace, kOhne, 8}, {Qt::Key_Tab, kOhne, 9}, {Qt::Key_Backtab, kUmschalt, 9},
      {Qt::Key_Return, kOhne, 13}, {Qt::Key_Enter, Qt::KeypadModifier, 13}, {Qt::Key_Escape, kOhne, 27},
      {Qt::Key_Space, kOhne, 32}, {Qt::Key_PageUp, kOhne, 33}, {Qt::Key_PageDown, kOhne, 34},
      {Qt::Key_End, kOhne, 35}, {Qt::Key_Home, kOhne, 36}, {Qt::Key_Left, kOhne, 37}, {Qt::Key_Up, kOhne, 38},
      {Qt::Key_Right, kOhne, 39}, {Qt::Key_Down, Qt::KeypadModifier, 40}, {Qt::Key_Insert, kOhne, 45},
      {Qt::Key_Delete, kOhne, 46}, {Qt::Key_Plus, Qt::KeypadModifier, 107}, {Qt::Key_Plus, kOhne, 0},
      {Qt::Key_Exclam, kUmschalt, 0}, {Qt::Key_Control, kStrg, 0}, {Qt::Key_Adiaeresis, kOhne, 0},
  };
  for (const TFall &f : faelle)
    EXPECT_EQ(TastenCode(f.QtKey, f.Mods), f.Code) << std::hex << f.QtKey;

  // Strg with the top row's 5 has a text; with the keypad's 5 it has none.
  EXPECT_EQ(TastenText(TastenCode(Qt::Key_5, kStrg), kStrg), QStringLiteral("Strg+5"));
  const Qt::KeyboardModifiers block = kStrg | Qt::KeypadModifier;
  EXPECT_EQ(TastenText(TastenCode(Qt::Key_5, block), block), QString());
}

class TastenAktionen : public kivTest::TTastenSuite {};

TEST_F(TastenAktionen, TheTableAndItsDefaultsWithoutStoredSettings)
{
  const QList<TERPAktion> aktionen = ERPAktionen();
  ASSERT_EQ(aktionen.size(), 18);
  QStringList ids;
  for (const TERPAktion &a : aktionen)
    ids << a.Id;
  EXPECT_EQ(ids, QStringList({"liste_detail", "neu", "kopieren", "speichern", "zuruecksetzen", "loeschen", "drucken",
                              "uebernehmen", "beleg_senden", "aktualisieren", "suche_modul", "suche_volltext",
                              "dashboard", "tab_schliessen", "designer", "neues_ticket", "posteingang",
                              "tastenbelegung"}));
  EXPECT_EQ(aktionen[4].Name, QStringLiteral("Änderungen verwerfen"));
  EXPECT_EQ(aktionen[4].Gruppe, QStringLiteral("Datensatz"));
  EXPECT_EQ(aktionen[17].Standard, QString());

  // Every default is reached by its key, and only the bound action answers.
  struct TFall {
    int Key;
    Qt::KeyboardModifiers Shift;
    const char *Id;
  };
  const TFall faelle[] = {
      {117, kOhne, "liste_detail"}, {113, kOhne, "neu"}, {113, kStrg, "kopieren"}, {83, kStrg, "speichern"},
      {120, kStrg, "zuruecksetzen"}, {46, kStrg, "loeschen"}, {80, kStrg, "drucken"},
      {85, kStrg | kUmschalt, "uebernehmen"}, {69, kStrg | kUmschalt, "beleg_senden"}, {116, kOhne, "aktualisieren"},
      {114, kOhne, "suche_modul"}, {70, kStrg, "suche_volltext"}, {115, kOhne, "dashboard"},
      {87, kStrg, "tab_schliessen"}, {123, kOhne, "designer"}, {84, kStrg, "neues_ticket"}, {77, kStrg, "posteingang"},
      // not bound by default
      {83, kOhne, ""}, {83, kStrg | kUmschalt, ""}, {117, kStrg, ""}, {27, kOhne, ""}, {85, kStrg, ""},
  };
  for (const TFall &f : faelle)
    EXPECT_EQ(AktionFuerTaste(f.Key, f.Shift), QString::fromUtf8(f.Id)) << TastenText(f.Key, f.Shift).toStdString();
  for (const TERPAktion &a : aktionen)
    EXPECT_EQ(TastenBelegung(a.Id), a.Standard) << a.Id.toStdString();
  EXPECT_EQ(TastenBelegung(QStringLiteral("gibtsnicht")), QString());
  EXPECT_EQ(ServerWert(QStringLiteral("speichern")), QStringLiteral("<keine Zeile>"));
}

TEST_F(TastenAktionen, StoredBindingsReachTheServerAndComeBackAfterSignIn)
{
  Speichern({{"speichern", "-"},
             {"neu", "strg+umschalt+f2"},
             {"drucken", "  Alt+P  "},
             {"aktualisieren", "F6"},
             {"tastenbelegung", "Strg+Alt+T"}});
  // The cache follows each stored value at once.
  EXPECT_EQ(AktionFuerTaste(83, kStrg), QString());
  EXPECT_EQ(AktionFuerTaste(113, kStrg | kUmschalt), QStringLiteral("neu"));
  EXPECT_EQ(AktionFuerTaste(113, kOhne), QString());
  EXPECT_EQ(ServerWert(QStringLiteral("speichern")), QStringLiteral("-"));
  EXPECT_EQ(ServerWert(QStringLiteral("neu")), QStringLiteral("strg+umschalt+f2"));

  // A client that never saw these settings gets them from the server.
  NeuAnmelden();
  EXPECT_EQ(TastenBelegung(QStringLiteral("speichern")), QString());
  EXPECT_EQ(AktionFuerTaste(83, kStrg), QString());
  // Case does not matter, and blanks around a stored value do not either.
  EXPECT_EQ(AktionFuerTaste(113, kStrg | kUmschalt), QStringLiteral("neu"));
  EXPECT_EQ(TastenBelegung(QStringLiteral("drucken")), QStringLiteral("Alt+P"));
  EXPECT_EQ(AktionFuerTaste(80, kAlt), QStringLiteral("drucken"));
  EXPECT_EQ(AktionFuerTaste(80, kStrg), QString());
  // A key bound twice runs the first action of the table.
  EXPECT_EQ(AktionFuerTaste(117, kOhne), QStringLiteral("liste_detail"));
  EXPECT_EQ(AktionFuerTaste(116, kOhne), QString());
  EXPECT_EQ(AktionFuerTaste(84, kStrg | kAlt), QStringLiteral("tastenbelegung"));

  // An empty value brings the default back and leaves nothing on the server.
  Speichern({{"speichern", ""}, {"neu", ""}, {"drucken", ""}, {"aktualisieren", ""}, {"tastenbelegung", ""}});
  EXPECT_EQ(AktionFuerTaste(83, kStrg), QStringLiteral("speichern"));
  EXPECT_EQ(AktionFuerTaste(116, kOhne), QStringLiteral("aktualisieren"));
  EXPECT_EQ(ServerWert(QStringLiteral("speichern")), QStringLiteral("<keine Zeile>"));
  EXPECT_EQ(ServerWert(QStringLiteral("neu")), QStringLiteral("<keine Zeile>"));
}

// ---------------------------------------------------------------------------------------------
// The main window

// A signed-in main window after its start-up step, with a page that holds a filled edit.
struct TFensterMitSeite {
  TfrmMain W;
  QLineEdit *Edit = nullptr;
  QWidget *Seite = nullptr;

  TFensterMitSeite()
  {
    W.resize(1000, 700);
    W.show();
    EXPECT_TRUE(QTest::qWaitFor([this] { return W.StartBeendet(); }));
    Seite = W.Dokumente()->Hinzufuegen(QStringLiteral("ph:Tastentest"), QStringLiteral("Tastentest"));
    Edit = new QLineEdit(Seite);
    Edit->setText(QStringLiteral("Hallo"));
    Edit->show();
    W.activateWindow();
    Edit->setFocus();
  }
  int Seiten() const { return W.Dokumente()->Anzahl(); }
};

TEST_F(TastenAktionen, ABoundKeyReachesTheWindowBeforeTheFocusedEdit)
{
  Speichern({{"tab_schliessen", "Strg+A"}});
  TFensterMitSeite f;
  const int n = f.Seiten();
  ASSERT_GE(n, 1);

  // Unbound keys are the edit's: typing, Strg+W (no longer bound), F7.
  QTest::keyClick(f.Edit, Qt::Key_X);
  QTest::keyClick(f.Edit, Qt::Key_W, Qt::ControlModifier);
  QTest::keyClick(f.Edit, Qt::Key_F7);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.Edit->text(), QStringLiteral("Hallox"));
  EXPECT_EQ(f.Seiten(), n);

  // A dialog of the window is a window of its own: the bound key stays its edit's.
  {
    QDialog dlg(&f.W);
    auto *e = new QLineEdit(&dlg);
    e->setText(QStringLiteral("Dialog"));
    dlg.show();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(e->selectedText(), QStringLiteral("Dialog"));
    EXPECT_EQ(f.Seiten(), n);
  }

  // The bound Strg+A: the edit never sees it, and the page closes once the key event is over.
  QTest::keyClick(f.Edit, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(f.Edit->selectedText(), QString());
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.Seiten() == n - 1; })) << f.Seiten();
}

TEST_F(TastenAktionen, ADashStoredLeavesTheKeyDeadAndDetachedWindowsForwardTheirKeys)
{
  Speichern({{"tab_schliessen", "-"}});
  {
    TFensterMitSeite f;
    const int n = f.Seiten();
    QTest::keyClick(f.Edit, Qt::Key_W, Qt::ControlModifier);
    QTest::qWait(20);
    EXPECT_EQ(f.Seiten(), n);
  }

  Speichern({{"tab_schliessen", ""}});
  TFensterMitSeite f;
  const int n = f.Seiten();
  // The page floats in a window of its own; the edit there lets Strg+W pass, and the document
  // area hands it to the main window.
  TERPDokumentBereich *d = f.W.Dokumente();
  const int index = n - 1;
  d->Dock()->FloatPanel(d->Id(index), QRectF(1200, 200, 420, 300));
  ASSERT_TRUE(d->Dock()->IsPanelFloating(d->Id(index)));
  QTest::qWait(20);
  ASSERT_NE(f.Edit->window(), &f.W);
  d->Aktivieren(index);
  QTest::keyClick(f.Edit, Qt::Key_W, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.Seiten() == n - 1; })) << f.Seiten();

  // Direct forwarding: a bound key is taken, an unbound one is not.
  QKeyEvent gebunden(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
  EXPECT_TRUE(f.W.TasteWeiterleiten(&gebunden));
  QKeyEvent frei(QEvent::KeyPress, Qt::Key_F7, Qt::NoModifier);
  EXPECT_FALSE(f.W.TasteWeiterleiten(&frei));
  QKeyEvent tippen(QEvent::KeyPress, Qt::Key_S, Qt::ShiftModifier, QStringLiteral("S"));
  EXPECT_FALSE(f.W.TasteWeiterleiten(&tippen));
}

TEST_F(TastenAktionen, TheBindingDialogByKeyAndCommandsWithoutTheirService)
{
  Speichern({{"tastenbelegung", "Strg+Alt+T"}});
  TFensterMitSeite f;
  QStringList boxen;
  ERPDialogProtokoll = [&](const QString &AArt, const QString &ATitel, const QString &AText) {
    boxen << AArt + QLatin1Char('|') + ATitel + QLatin1Char('|') + AText;
  };
  struct TZurueck {
    ~TZurueck() { ERPDialogProtokoll = nullptr; }
  } zurueck;

  // The key opens the dialog over a hidden backstage.
  f.W.Ribbon()->ToggleBackstage();
  ASSERT_FALSE(f.W.Backstage()->isHidden());
  bool gesehen = false, backstageZu = false;
  kivTest::WennModal<TERPTastenDialog>([&](TERPTastenDialog *d) {
    gesehen = true;
    backstageZu = f.W.Backstage()->isHidden();
    d->KnopfAbbrechen()->click();
  });
  QTest::keyClick(f.Edit, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return gesehen; }));
  EXPECT_TRUE(backstageZu);
  EXPECT_EQ(f.Edit->text(), QStringLiteral("Hallo"));

  // Strg+F without the full-text search: the note, nothing else.
  ASSERT_FALSE(ERPSucheErzeugen);
  QTest::keyClick(f.Edit, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxen.isEmpty(); }));
  EXPECT_EQ(boxen.size(), 1);
  EXPECT_EQ(boxen.first(), QStringLiteral("info|Hinweis|") + ERPInVorbereitungText(QStringLiteral("Volltextsuche")));
}

// F6 and Strg+S on a real module frame in the main window: a customer opened in its page, list and
// detail toggled by key, a typed change saved by Strg+S on the server's row_version, and nothing
// at all while "-" is stored for saving.
TEST_F(TastenAktionen, F6TogglesListAndDetailAndStrgSSavesUnlessADashIsStored)
{
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    db.Exec(QStringLiteral("INSERT INTO kunden (id, tenant_id, row_version, customer_number, name, city) "
                           "VALUES ('kt1', ?, 1, 'K90001', 'Tastenkunde', 'Altort')"),
            {mandant});
  }
  const auto kunde = [](const char *ASpalte) {
    return DbWert(QStringLiteral("SELECT %1 FROM kunden WHERE id = 'kt1'").arg(QLatin1String(ASpalte)));
  };
  Speichern({{"speichern", "-"}});
  TFensterMitSeite f;
  TERPModulDef def;
  ASSERT_TRUE(ERPModulSuchen(QStringLiteral("kunden"), def));
  QWidget *seite = f.W.Dokumente()->Hinzufuegen(QStringLiteral("modul:kunden"), QStringLiteral("Kunden"));
  auto *frame = new TFrameERPModul(seite);
  SetAlign(frame, TAlignLayout::Client);
  frame->Init(def);
  frame->show();
  QCoreApplication::processEvents();
  ASSERT_EQ(f.W.AktivesModul(), frame);
  ASSERT_TRUE(frame->OeffneDatensatz(QStringLiteral("kt1")));
  ASSERT_TRUE(frame->ImDetail());

  auto *stadt = qobject_cast<QLineEdit *>(frame->Detail()->EditorControl(QStringLiteral("city")));
  ASSERT_NE(stadt, nullptr);
  // F6 in the mask's field: to the list and back to the same record.
  stadt->setFocus();
  QTest::keyClick(stadt, Qt::Key_F6);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->ImDetail(); }));
  QTest::keyClick(frame, Qt::Key_F6);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frame->ImDetail(); }));
  EXPECT_EQ(frame->AktuelleId(), QStringLiteral("kt1"));

  stadt = qobject_cast<QLineEdit *>(frame->Detail()->EditorControl(QStringLiteral("city")));
  ASSERT_NE(stadt, nullptr);
  stadt->setFocus();
  stadt->selectAll();
  QTest::keyClick(stadt, Qt::Key_Delete);
  QTest::keyClicks(stadt, QStringLiteral("Neuort"));
  ASSERT_TRUE(frame->KannSpeichern());
  // "-" for saving: Strg+S does nothing.
  QTest::keyClick(stadt, Qt::Key_S, Qt::ControlModifier);
  QTest::qWait(50);
  EXPECT_TRUE(frame->KannSpeichern());
  EXPECT_EQ(kunde("city"), QStringLiteral("Altort"));
  EXPECT_EQ(kunde("row_version"), QStringLiteral("1"));

  // Back to the default: Strg+S saves on the record's version.
  Speichern({{"speichern", ""}});
  QTest::keyClick(stadt, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->KannSpeichern(); }));
  EXPECT_EQ(kunde("city"), QStringLiteral("Neuort"));
  EXPECT_EQ(kunde("row_version"), QStringLiteral("2"));
}

} // namespace
