// The mask designer's road, through the program's own start-up against a running kivERPServer
// with its demo rows: sign in, open "Kunden" and a customer, the context toolbar's "Designer" ->
// "Maskendesigner öffnen" (the design lock on the server). In the designer: a field moved, a group
// box placed and two fields dragged into it, a label on page 2 of a new tab object, a caption and
// "Required", "(new)" bound to BeforeSave with a conditional Form.Cancel checked with F9, a section
// added with a field and a glyph of its own, shown only for one entry of the salutation combo;
// Ctrl+Shift+S and close. The mask then shows every change, and saving under the script's
// condition is refused with its reason; the reopened designer shows everything as saved; the
// versions dialog marks the version active; a second client gets the same mask from the server.
//
// Every step leaves a picture in the build tree's test-artefacts/designer/strasse/.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "common/kivBoxen.h"
#include "kivE2eRohClient.h"
#include "kivServer.Beispieldaten.h"
#include "kivServer.Datenbank.h"
#include "kivServerFixture.h"

#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "controls/kivERP.Edit.h"
#include "controls/uERPDetailLayout.h"
#include "controls/uERPDialog.h"
#include "core/uERPLokalePfade.h"
#include "core/uERPModules.h"
#include "core/uERPSprache.h"
#include "designer/uDetailDesign.h"
#include "designer/uERPSkriptHilfe.h"
#include "designer/uFelderPalette.h"
#include "designer/uGlyphAuswahl.h"
#include "designer/uMaskenVersionen.h"
#include "dock/codeeditor/kivCodingEditor.Control.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "mask/kivERP.Sektionsmenu.h"
#include "mask/kivERP.Tabs.h"
#include "mask/uERPDetailFrame.h"
#include "platform/os/Paths.h"
#include "shell/uERPHintergrund.h"
#include "shell/uERPNachbarDienste.h"
#include "shell/uERPServerDialog.h"
#include "shell/uERPStart.h"
#include "shell/uERPVersion.h"
#include "shell/uLoginForm.h"
#include "shell/uMain.h"
#include "workspace/uERPModulFrame.h"

#ifndef KIV_DESIGNER_STRASSE_ARTEFAKTE
#error "KIV_DESIGNER_STRASSE_ARTEFAKTE must name the folder for the road's pictures"
#endif

using kivTest::TKivServer;

namespace {

// These strings serve on both sides of the checks: the city and the reason are written into the
// Pascal script between single quotes, then typed into the mask or compared with its status text.
// An apostrophe in either would end the script's string literal early.
const QString kDsKunden = QStringLiteral("kunden");
const QString kDsSperrort = QStringLiteral("Sperrort");
const QString kDsGrund = QStringLiteral("Sperrort ist nicht erlaubt");

// Returns void because the ASSERT macros leave the function with a plain return. A failed
// assertion ends this helper only; the calling step goes on, with the failure already recorded.
void DsBild(QWidget *AWidget, const QString &AName)
{
  ASSERT_NE(AWidget, nullptr) << AName.toStdString();
  QDir().mkpath(QString::fromUtf8(KIV_DESIGNER_STRASSE_ARTEFAKTE));
  const QImage bild = AWidget->grab().toImage();
  ASSERT_FALSE(bild.isNull()) << AName.toStdString();
  EXPECT_TRUE(bild.save((QString::fromUtf8(KIV_DESIGNER_STRASSE_ARTEFAKTE) + QStringLiteral("/")) + AName + QStringLiteral(".png"))) << AName.toStdString();
}

// Gives every field the same size, 360 by 26. The drags in the test count on it: they grip a field
// 200 to the right of and 10 below its top left corner, which lies well inside that area.
TERPFieldLayout DsFeld(const QString &AKey, const QString &AArt, const QString &AFeld, const QString &ACaption, float X, float Y,
                       const QString &ASektion)
{
  TERPFieldLayout l;
  l.Key = AKey;
  l.ControlType = AArt;
  l.Feld = AFeld;
  l.Caption = ACaption;
  l.X = X;
  l.Y = Y;
  l.W = 360;
  l.H = 26;
  l.Sektion = ASektion;
  l.Ausrichtung = QStringLiteral("left");
  l.Dezimalstellen = -1;
  return l;
}

// The customers' mask the road starts from: a section menu, the salutation as a combo with three
// entries, the address fields, and e-mail on a second section.
TERPFieldLayoutArray DsStartmaske()
{
  // Key and control type are the same word, and the test later fetches the menu from the designer
  // by that key. The menu is 160 wide and the fields start at X 200, which leaves a gap of 40
  // between them.
  TERPFieldLayout menu;
  menu.Key = menu.ControlType = QStringLiteral("sektionsmenu");
  // Section names are separated by a bar, and a field belongs to a section by carrying the same
  // name in Sektion. A name spelled differently in one of the two places would break that link.
  menu.Sektionen = QStringLiteral("Adresse|Optionen");
  menu.W = 160;
  menu.H = 300;
  menu.Dezimalstellen = -1;
  // The rows of "Adresse" stand 40 apart, from Y 16 to Y 176, so the last one ends at 202. The
  // test places its group box at 230 and relies on that space being free.
  TERPFieldLayout anrede = DsFeld(QStringLiteral("anrede"), QStringLiteral("combo"), QStringLiteral("salutation"), QStringLiteral("Anrede"),
                                  200, 16, QStringLiteral("Adresse"));
  // Both halves of each entry are equal, so the test can find "Firma" by its text in the combo and
  // expect the same word in the stored section rule.
  anrede.Optionen = QStringLiteral("Herr=Herr|Frau=Frau|Firma=Firma");
  return {menu,
          anrede,
          DsFeld(QStringLiteral("name"), QStringLiteral("edit"), QStringLiteral("name"), QStringLiteral("Name"), 200, 56, QStringLiteral("Adresse")),
          DsFeld(QStringLiteral("street"), QStringLiteral("edit"), QStringLiteral("street"), QStringLiteral("Straße"), 200, 96,
                 QStringLiteral("Adresse")),
          DsFeld(QStringLiteral("zip"), QStringLiteral("edit"), QStringLiteral("zip"), QStringLiteral("PLZ"), 200, 136, QStringLiteral("Adresse")),
          DsFeld(QStringLiteral("city"), QStringLiteral("edit"), QStringLiteral("city"), QStringLiteral("Ort"), 200, 176, QStringLiteral("Adresse")),
          DsFeld(QStringLiteral("email"), QStringLiteral("edit"), QStringLiteral("email"), QStringLiteral("E-Mail"), 200, 16,
                 QStringLiteral("Optionen"))};
}

// A move event names no changed button and reports the held ones in AKnoepfe; press and release
// name the left button as the one that changed. sendEvent delivers at once, so the surface has
// handled the event when this returns, and the event can live on the stack.
void DsMaus(QWidget *AZiel, QEvent::Type AArt, QPointF AP, Qt::MouseButtons AKnoepfe)
{
  const Qt::MouseButton knopf = AArt == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(AArt, AP, AZiel->mapToGlobal(AP), knopf, AKnoepfe, Qt::NoModifier);
  QApplication::sendEvent(AZiel, &e);
}

// A drag on the design surface in four steps, as the mouse moves.
void DsZiehen(QWidget *ASurface, QPointF AVon, QPointF ANach)
{
  DsMaus(ASurface, QEvent::MouseButtonPress, AVon, Qt::LeftButton);
  // Dividing by 4.0 keeps the fraction; integer division would leave the first three steps at the
  // start point. A drag from X 200 to 240 moves through 210, 220, 230 and 240, so the pointer is
  // already at the target when the button is released.
  for (int i = 1; i <= 4; ++i)
    DsMaus(ASurface, QEvent::MouseMove, AVon + (ANach - AVon) * (i / 4.0), Qt::LeftButton);
  DsMaus(ASurface, QEvent::MouseButtonRelease, ANach, Qt::NoButton);
  QApplication::processEvents();
}

void DsKlicken(QWidget *ASurface, QPointF AP)
{
  DsMaus(ASurface, QEvent::MouseButtonPress, AP, Qt::LeftButton);
  DsMaus(ASurface, QEvent::MouseButtonRelease, AP, Qt::NoButton);
  QApplication::processEvents();
}

// The walk starts at AKind itself, so a widget counts as lying in itself. A null on either side
// gives false.
bool DsLiegtIn(QWidget *AKind, QWidget *AVorfahr)
{
  for (QWidget *p = AKind; p; p = p->parentWidget())
    if (p == AVorfahr)
      return true;
  return false;
}

// The object of a key, or of a bound field when no key matches.
const TERPFieldLayout *DsSuche(const TERPFieldLayoutArray &ALayout, const QString &AKeyOderFeld)
{
  // Two passes, so that a matching key wins even when an object with a matching field stands
  // earlier in the list. Keys are compared without regard to case, fields exactly. The result
  // points into ALayout, so the caller must keep that array alive and unchanged while using it.
  for (const TERPFieldLayout &l : ALayout)
    if (l.Key.compare(AKeyOderFeld, Qt::CaseInsensitive) == 0)
      return &l;
  for (const TERPFieldLayout &l : ALayout)
    if (l.Feld == AKeyOderFeld)
      return &l;
  return nullptr;
}

// Whether the mask's section menu shows the section's row.
bool DsSektionGezeigt(TFrameERPDetail *ADetail, const QString &ASektion)
{
  // False has three causes: no menu, no row of that name, or a hidden row. A check for "not shown"
  // therefore proves little alone; the test pairs it with a check that the same row appears once
  // the combo says "Firma".
  if (!ADetail->Nav())
    return false;
  for (QTreeWidgetItemIterator it(ADetail->Nav()); *it; ++it)
    if ((*it)->text(0) == ASektion)
      return !(*it)->isHidden();
  return false;
}

// Clicks an entry of a popup menu where a user would.
void DsMenuePunkt(QMenu *AMenue, const QString &AText)
{
  // AText must already be in the program's language, as it is compared with the visible text of
  // the actions. If several actions carry the text, the last one is clicked.
  ASSERT_NE(AMenue, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return AMenue->isVisible(); }, 10000)) << "the menu opens";
  QAction *punkt = nullptr;
  for (QAction *a : AMenue->actions())
    if (a->text() == AText)
      punkt = a;
  ASSERT_NE(punkt, nullptr) << AText.toStdString();
  // The click goes to the menu at the action's centre instead of triggering the action directly,
  // so the menu's own mouse handling is part of the test. The geometry is read only after the menu
  // has become visible.
  QTest::mouseClick(AMenue, Qt::LeftButton, Qt::NoModifier, AMenue->actionGeometry(punkt).center());
}

// One server is shared by the whole suite, while each test gets a fresh profile folder. SetUp
// points the environment at that folder, Programmlauf runs the program in it, and TearDown puts
// the process back as it was.
class DesignerStrasse : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    ERPModuleRegistrieren();
    FServer = std::make_unique<TKivServer>();
    // Leaves quietly and keeps the server object, so that the assertion in SetUp can report the
    // server's own error text for the test.
    if (!FServer->Laeuft())
      return;
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    const QString mandant = db.Wert(QStringLiteral("SELECT id FROM mandant LIMIT 1")).value_or(QString());
    kivServer::BeispieldatenAnlegen(db, mandant);
    // The administrator stores the tenant's customer mask the road starts from.
    TERPDesign design;
    design.Felder = DsStartmaske();
    kivTest::TRohClient admin(*FServer);
    ASSERT_TRUE(admin.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()));
    // The mask is stored through the server's design service and not written to the database
    // directly, so it passes through the same interface that the second client reads from at the
    // end.
    ASSERT_TRUE(admin.Rufen(QStringLiteral("DesignService"), QStringLiteral("SetDesign"),
                            {{QStringLiteral("AModulId"), kDsKunden}, {QStringLiteral("AJson"), DesignZuJson(design)}})
                    .ReadBoolean(QStringLiteral("Result")));
  }
  static void TearDownTestSuite() { FServer.reset(); }

  void SetUp() override
  {
    ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
    ASSERT_TRUE(FProfil.isValid());
    // Each variable gets a folder of its own, named after it in lower case: HOME becomes "home"
    // and XDG_CONFIG_HOME becomes "xdg_config_home" below the temporary folder. The old value has
    // to be read before the variable is overwritten.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      FAlteUmgebung.append({name, qgetenv(name)});
      const QString ordner = FProfil.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
      ASSERT_TRUE(QDir().mkpath(ordner));
      // XDG_RUNTIME_DIR must be accessible to its owner alone; Qt checks the permissions of that
      // folder when it looks up the runtime location.
      QFile::setPermissions(ordner, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      qputenv(name, ordner.toLocal8Bit());
    }
    // Comes after the variables have been switched, so that paths and settings built up from here
    // on start from the temporary profile.
    TKivServer::ClientLoesen();
    ProfilVergessen();
    FAlterOrdner = QDir::currentPath();
    // Depends on the loop above having made "home" out of HOME; renaming the folders there means
    // changing this line too.
    QDir::setCurrent(FProfil.path() + QStringLiteral("/home"));
  }
  void TearDown() override
  {
    // The process must step out of the profile first, because FProfil deletes its folder when the
    // test object is destroyed, right after this method.
    QDir::setCurrent(FAlterOrdner);
    TfrmMain::ProgrammStartVorgabe = false;
    // The answers are cleared here even though the road resets some of them itself. The one for
    // the versions dialog captures a local list by reference, and an assertion that fails before
    // its reset would leave it pointing at a dead variable.
    ERPEingabeAntwort = nullptr;
    ERPFrageAntwort = nullptr;
    GlyphAuswahlAntwort = nullptr;
    MaskenVersionenAntwort = nullptr;
    ProfilVergessen();
    // The profile state is dropped while the variables still name the temporary folders. The local
    // paths are then dropped a second time below, once the old values are back, so nothing derived
    // from the temporary folders stays behind.
    for (const auto &[name, wert] : FAlteUmgebung)
      qputenv(name, wert);
    FinalizeERPLokalePfade();
    ResetProgramTempFolder();
  }
  static void ProfilVergessen()
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    FinalizeERPLokalePfade();
    ResetProgramTempFolder();
  }

  // One run of the program as ERPProgrammAusfuehren makes it, in the test's process (see the
  // first-start road): the server dialog and the sign-on are answered as a user would, then
  // AFahrt drives the started window and ends by closing it.
  int Programmlauf(const std::function<void(TfrmMain &)> &AFahrt)
  {
    // Fixes the language, whatever the machine is set to. The same list goes to the language setup
    // and to the window, so both see the same arguments.
    const QStringList argumente{QStringLiteral("--sprache=de")};
    InitializeUERPHintergrund();
    ERPSpracheInitialisieren(argumente);
    ERPStartVerdrahten();
    TfrmMain::ProgrammStartVorgabe = true;

    QPointer<TfrmMain> fenster;
    // Queued before the event loop of the main window runs, so the lambda is executed once
    // ERPHauptfensterStarten below is processing events. Its captures by reference hold because
    // this method stays on the stack until that call returns.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          fenster = frmMain;
          if (!fenster) {
            ADD_FAILURE() << "no main window";
            QCoreApplication::exit(1);
            return;
          }
          fenster->ArgumenteSetzen(argumente);
          // The three hooks are replaced by functions that do nothing, so a call through them has
          // no effect on the test process, which has to outlive the window.
          fenster->NeustartHook = [] {};
          fenster->ErzwingenHook = [](int) {};
          fenster->ProzessBeenden = [](int) {};
          // The timer is a child of the main window and goes away with it, even if the start never
          // finishes. Its lambda captures by value, as the enclosing lambda has long returned when
          // it fires.
          auto *timer = new QTimer(frmMain.data());
          // Remembers the dialog answered last, so that a dialog still open at the next tick, 5 ms
          // later, is not filled in again. A QPointer becomes null when its dialog is destroyed,
          // so a new dialog at the same address is still recognised as new.
          auto letzter = std::make_shared<QPointer<QWidget>>();
          QObject::connect(timer, &QTimer::timeout, [timer, letzter] {
            QWidget *m = QApplication::activeModalWidget();
            if (m && m->isVisible() && m != letzter->data()) {
              *letzter = m;
              // The button is found by object name and not by caption, which keeps this
              // independent of the language. If the dialog stays open after the click, it is not
              // answered a second time, and the run ends through the emergency timer.
              if (auto *d = dynamic_cast<TERPServerDialog *>(m)) {
                d->Edit()->setText(FServer->Url());
                d->PinEdit()->setText(FServer->Pin());
                for (TERPDialogKnopf *k : d->findChildren<TERPDialogKnopf *>())
                  if (k->objectName() == QLatin1String("btnSpeichern"))
                    QTest::mouseClick(k, Qt::LeftButton);
              } else if (auto *l = dynamic_cast<TfrmLogin *>(m)) {
                l->edBenutzer()->setText(FServer->AdminLogin());
                l->edPasswort()->setText(FServer->AdminPasswort());
                DsBild(l, QStringLiteral("00_anmelden"));
                QTest::mouseClick(l->btnAnmelden(), Qt::LeftButton);
              }
            }
            // From here on modal dialogs are no longer answered by this timer; the road deals with
            // its own through the answer hooks.
            if (frmMain && frmMain->StartBeendet()) {
              timer->stop();
              timer->deleteLater();
            }
          });
          timer->start(5);
        },
        Qt::QueuedConnection);

    QTimer fahrt;
    fahrt.setInterval(10);
    QObject::connect(&fahrt, &QTimer::timeout, [&] {
      if (!fenster || !fenster->StartBeendet())
        return;
      // Must stop before the road begins. The road waits in nested event loops, where this timer
      // would fire again and start the road a second time inside itself.
      fahrt.stop();
      AFahrt(*fenster);
      QCoreApplication::processEvents();
      // A failed assertion in the road leaves only AFahrt, so control arrives here with the window
      // still open. The QPointer is null if the window has gone; otherwise the run is marked as
      // failed and the window is deleted.
      if (fenster) {
        ADD_FAILURE() << "the road ended with the window still open";
        delete fenster.data();
      }
    });
    fahrt.start();
    // The limit for the whole run is 240000 ms, four minutes. When it passes, up to ten modal
    // dialogs stacked on each other are rejected, the innermost first, since each one left open
    // would keep its own event loop running.
    QTimer notbremse;
    notbremse.setSingleShot(true);
    QObject::connect(&notbremse, &QTimer::timeout, [&] {
      ADD_FAILURE() << "the run hung";
      for (int i = 0; i < 10; ++i)
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
          d->reject();
      if (fenster)
        fenster->deleteLater();
      QCoreApplication::exit(1);
    });
    notbremse.start(240000);

    // Blocks until the program has ended; the queued start-up, the road and the emergency timer
    // all run inside this call. The value 1 passed to exit on failure is meant to surface here,
    // where the test expects 0.
    const int ergebnis = ERPHauptfensterStarten();
    TfrmMain::ProgrammStartVorgabe = false;
    ERPStartBeenden();
    // The background part is taken down and set up again before it is reset, so the process is
    // left with an initialised one after the run.
    FinalizeUERPHintergrund();
    InitializeUERPHintergrund();
    HintergrundZuruecksetzen();
    return ergebnis;
  }

  // Opens the database anew for each read and thus asks what the server has stored at that moment.
  // A missing row gives a text starting with "<", which the test uses to tell it from a real id;
  // toInt turns it into 0.
  static QString DbWert(const QString &ASql, const QVariantList &AWerte = {})
  {
    kivServer::TDatenbank db(FServer->DatenbankPfad());
    return db.Wert(ASql, AWerte).value_or(QStringLiteral("<keine Zeile>"));
  }

  static inline std::unique_ptr<TKivServer> FServer;
  QTemporaryDir FProfil;
  // The names are kept as bare pointers. That holds because they come from string literals, which
  // live as long as the program.
  QList<std::pair<const char *, QByteArray>> FAlteUmgebung;
  QString FAlterOrdner;
};

// Opens the designer from the context toolbar's "Designer" button and its menu.
TfrmDetailDesign *DsDesignerOeffnen(TfrmMain &W, const QString &ABild)
{
  // Since this function returns a value, ASSERT cannot be used in it. Failures are recorded with
  // EXPECT and end in a null pointer, which callers must check before they go on.
  auto *knopf = W.findChild<QToolButton *>(QStringLiteral("FBtnEinstellungen"));
  EXPECT_NE(knopf, nullptr);
  if (!knopf)
    return nullptr;
  QTest::mouseClick(knopf, Qt::LeftButton);
  QMenu *menue = W.ZahnradMenu();
  EXPECT_NE(menue, nullptr);
  if (!menue)
    return nullptr;
  EXPECT_TRUE(QTest::qWaitFor([&] { return menue->isVisible(); }, 10000));
  DsBild(menue, ABild);
  DsMenuePunkt(menue, ERPText(QStringLiteral("Maskendesigner öffnen")));
  EXPECT_TRUE(QTest::qWaitFor([] { return DetailDesignInstanz() != nullptr && DetailDesignInstanz()->isVisible(); }, 5000));
  TfrmDetailDesign *d = DetailDesignInstanz();
  if (d) {
    // A fixed size gives the surface the same room on each machine, as the test presses, drags and
    // drops at computed positions on it.
    d->resize(1400, 1000);
    QApplication::processEvents();
  }
  return d;
}

// One long test, because each step builds on the state the previous one left. An assertion inside
// the lambda ends only the road; the checks after Programmlauf still run and look at the server
// alone, after the window has gone.
TEST_F(DesignerStrasse, VomDatensatzUeberDenDesignerZurueckZurMaske)
{
  // The customer must start with "Herr", since the new section has to be hidden at first and
  // appear only after the change to "Firma". The sort order makes the choice repeatable.
  const QString id = DbWert(QStringLiteral("SELECT id FROM kunden WHERE salutation = 'Herr' ORDER BY customer_number LIMIT 1"));
  ASSERT_FALSE(id.startsWith(QLatin1Char('<')));
  const QString stadtVorher = DbWert(QStringLiteral("SELECT city FROM kunden WHERE id = ?"), {id});
  // Counts the design lock of this one module: 1 is expected while the designer is open and 0
  // after it has closed.
  const QString designSperre = QStringLiteral("SELECT COUNT(*) FROM kiv_locks WHERE modul = 'design:kunden'");
  QString aktiveVersion;

  const int ergebnis = Programmlauf([&](TfrmMain &w) {
    // Lives until the end of the road, because the last check compares the complete list of boxes
    // with the single one expected. A further box at any step would show up there.
    kivTest::TBoxen boxen;
    ASSERT_TRUE(ERPAngemeldet);
    // The program start handed the tour and the designer their hooks.
    EXPECT_TRUE(bool(ERPSkriptHilfeZeigen));
    EXPECT_TRUE(bool(MaskenVersionenZeigen));
    w.resize(1400, 950);
    DsBild(&w, QStringLiteral("01_hauptfenster"));

    // "Kunden" and a customer.
    w.ModulOeffnen(kDsKunden);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.AktivesModul() != nullptr; }, 5000));
    QPointer<TFrameERPModul> f = w.AktivesModul();
    ASSERT_TRUE(f->OeffneDatensatz(id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f->ImDetail(); }, 5000));
    QApplication::processEvents();
    DsBild(&w, QStringLiteral("02_datensatz"));
    // Positions are measured from the module frame, so moving the window does not change them. A
    // field without an editor gives (-1, -1).
    const auto lage = [&f](const QString &AFeld) {
      QWidget *e = f->Detail()->EditorControl(AFeld);
      return e ? e->mapTo(f.data(), QPoint(0, 0)) : QPoint(-1, -1);
    };
    const QPoint nameVorher = lage(QStringLiteral("name"));

    // The context toolbar's "Designer" -> "Maskendesigner öffnen": the lock is on the server.
    TfrmDetailDesign *d = DsDesignerOeffnen(w, QStringLiteral("03_designer_menue"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(DbWert(designSperre), QStringLiteral("1"));
    EXPECT_FALSE(d->NurLesen());
    EXPECT_EQ(d->AktiveSektion(), QStringLiteral("Adresse"));
    DsBild(d, QStringLiteral("04_designer"));
    ASSERT_NE(d->ObjektZuFeld(QStringLiteral("salutation")), nullptr);
    // The key is copied as a string because it is needed long after this designer has closed: the
    // section rule refers to the combo by it, also in the reopened designer.
    const QString anredeKey = d->ItemVon(d->ObjektZuFeld(QStringLiteral("salutation")))->Key;
    QWidget *s = d->Surface();
    // With the grid off, the drag follows the mouse and not the nearest grid line, which the
    // tolerance of 8 below counts on.
    d->Surface()->SetSnapToGrid(false);
    const QPointF o = d->ContentOffset();

    // A field moved: "name" dragged 40 to the right.
    QWidget *name = d->ObjektZuFeld(QStringLiteral("name"));
    ASSERT_NE(name, nullptr);
    const QRectF nameRect = TKivERPDesignSurface::ControlBounds(name);
    DsZiehen(s, nameRect.topLeft() + QPointF(200, 10), nameRect.topLeft() + QPointF(240, 10));
    // The distance really covered is kept, not the 40 asked for. The finished mask is later
    // compared with this value to within 1, so a small deviation of the drag itself does not fail
    // that check.
    const QPointF gezogen = TKivERPDesignSurface::ControlBounds(name).topLeft() - nameRect.topLeft();
    EXPECT_NEAR(gezogen.x(), 40, 8);
    EXPECT_NEAR(gezogen.y(), 0, 8);
    DsBild(d, QStringLiteral("05_feld_verschoben"));

    // A group box below the fields; zip and city dragged into it on the surface.
    d->ArtVormerken(QStringLiteral("groupbox"));
    ASSERT_TRUE(d->ObjektPlatzieren(o.x() + 200, o.y() + 230));
    QWidget *box = d->Surface()->SelectedControl();
    ASSERT_NE(box, nullptr);
    const QString boxKey = d->ItemVon(box)->Key;
    // Setting the bounds directly goes past the designer, so FlaecheGeaendert has to follow.
    // Relative to the content offset, the box now covers X 200 to 760 and Y 230 to 360.
    TKivERPDesignSurface::SetControlBounds(box, QRectF(o + QPointF(200, 230), QSizeF(560, 130)));
    d->FlaecheGeaendert();
    for (const char *feld : {"zip", "city"}) {
      QWidget *w2 = d->ObjektZuFeld(QLatin1String(feld));
      ASSERT_NE(w2, nullptr) << feld;
      const QRectF r = TKivERPDesignSurface::ControlBounds(w2);
      const qreal ziel = QLatin1String(feld) == QLatin1String("zip") ? 270 : 310;
      // Source and target are both offset by the grip point (200, 10), so the field's corner lands
      // at X 240 and Y 270 or 310. "zip" then ends at Y 296 and "city" at 336, both inside the box
      // and clear of each other.
      DsZiehen(s, r.topLeft() + QPointF(200, 10), o + QPointF(240 + 200, ziel + 10));
      // The object is looked up by its field again and not reached through w2, so the check holds
      // whichever control stands for the field after the drop.
      EXPECT_EQ(d->ItemVon(d->ObjektZuFeld(QLatin1String(feld)))->Parent, boxKey) << feld;
    }
    DsBild(d, QStringLiteral("06_gruppenbox"));

    // A tab object with its second page chosen by a click on its tab, and a label on that page.
    d->ArtVormerken(QStringLiteral("tabs"));
    ASSERT_TRUE(d->ObjektPlatzieren(o.x() + 200, o.y() + 400));
    QWidget *reiter = d->Surface()->SelectedControl();
    ASSERT_NE(reiter, nullptr);
    const QString tKey = d->ItemVon(reiter)->Key;
    ASSERT_GE(TfrmDetailDesign::SeitenListe(*d->ItemVon(reiter)).size(), 2);
    const QRectF rr = TKivERPDesignSurface::ControlBounds(reiter);
    const TERPFieldLayout tl = *d->ItemVon(reiter);
    // The second tab begins where the first one ends, so the point is the left edge plus the width
    // of the first tab plus 10. Pages count from zero, which makes the second page number 1.
    DsKlicken(s, QPointF(rr.x() + TfrmDetailDesign::ReiterBreite(TfrmDetailDesign::SeitenTitel(tl, 0), tl) + 10, rr.y() + 10));
    EXPECT_EQ(d->AktiveSeite(tKey), 1);
    d->ArtVormerken(QStringLiteral("label"));
    ASSERT_TRUE(d->ObjektPlatzieren(rr.x() + 30, rr.y() + 60));
    QWidget *label = d->Surface()->SelectedControl();
    ASSERT_NE(label, nullptr);
    // An object on a tab page names its parent as the key of the tab object, then "#" and the page
    // number. The reopened layout is searched for the same form.
    EXPECT_EQ(d->ItemVon(label)->Parent, tKey + QStringLiteral("#1"));
    DsBild(d, QStringLiteral("07_reiter_beschriftung"));

    // A caption and "Required" for the name.
    const QString nameKey = d->ItemVon(d->ObjektZuFeld(QStringLiteral("name")))->Key;
    d->ObjektWaehlen(QStringLiteral("Adresse"), nameKey);
    d->InspektorWert(QStringLiteral("Caption"), QStringLiteral("Nachname"));
    d->InspektorWert(QStringLiteral("Required"), QStringLiteral("True"));
    QApplication::processEvents();
    EXPECT_EQ(d->ItemVon(d->ObjektZuFeld(QStringLiteral("name")))->Caption, QStringLiteral("Nachname"));
    EXPECT_TRUE(d->ItemVon(d->ObjektZuFeld(QStringLiteral("name")))->Pflichtfeld);
    DsBild(d, QStringLiteral("08_beschriftung_pflicht"));

    // "(new)" on the mask's BeforeSave writes the routine; its body refuses one city; F9 checks.
    d->Surface()->ClearSelection();
    d->AuswahlGeaendert();
    d->EreignisGeaendert(QStringLiteral("BeforeSave"), QStringLiteral("(new)"));
    EXPECT_EQ(d->MaskenEreignisse(), QStringLiteral("BeforeSave=FormBeforeSave"));
    ASSERT_TRUE(d->CodeAn());
    const QString kopf = QStringLiteral("procedure FormBeforeSave(Sender: TObject);");
    QString skript = d->Skript();
    const qsizetype von = skript.indexOf(kopf);
    ASSERT_GE(von, 0) << skript.toStdString();
    const qsizetype ende = skript.indexOf(QStringLiteral("end;"), von);
    ASSERT_GT(ende, von);
    // Replaces everything from the routine's head through its "end;"; the 4 added is the length of
    // that word. Taking the first "end;" after the head works because the freshly written routine
    // has no inner block that ends earlier.
    skript.replace(von, ende + 4 - von,
                   kopf + QStringLiteral("\nbegin\n  if Form.Field('city') = '") + kDsSperrort + QStringLiteral("' then\n    Form.Cancel('") +
                       kDsGrund + QStringLiteral("');\nend;"));
    d->SkriptInEditor(skript);
    d->Editor()->setFocus();
    QTest::keyClick(d->Editor(), Qt::Key_F9);
    EXPECT_EQ(d->CodeStatus()->text(), ERPText(QStringLiteral("Skript in Ordnung.")));
    DsBild(d, QStringLiteral("09_skript_geprueft"));
    // F1 on the code opens the script help beside it.
    QTest::keyClick(d->Editor(), Qt::Key_F1);
    QApplication::processEvents();
    ASSERT_NE(SkriptHilfeInstanz(), nullptr);
    DsBild(SkriptHilfeInstanz(), QStringLiteral("10_skripthilfe"));
    SkriptHilfeInstanz()->close();
    // Leaves the code view, since the next steps work on the surface again.
    d->CodeUmschalten(false);

    // A new section with the phone field from the field palette and a glyph of its own, shown
    // only when the salutation is "Firma".
    ERPEingabeAntwort = [](const QString &, const QString &, QString &AWert) {
      AWert = QStringLiteral("Firmendaten");
      return true;
    };
    d->btnSektionHinzuClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->Sektionen().contains(QStringLiteral("Firmendaten")); }, 10000));
    d->SektionZeigen(QStringLiteral("Firmendaten"));
    QApplication::processEvents();
    EXPECT_EQ(d->AktiveSektion(), QStringLiteral("Firmendaten"));
    TERPFeldKnoten *wurzel = d->FelderPalette()->Wurzel();
    ASSERT_NE(wurzel, nullptr);
    QList<TERPFeldKnoten *> telefon;
    // Only the direct children of the root are searched, and exactly one must match, so that the
    // drop below carries a single field.
    for (int i = 0; i < wurzel->childCount(); ++i) {
      auto *k = static_cast<TERPFeldKnoten *>(wurzel->child(i));
      if (k->FArt == TERPKnotenArt::kaFeld && k->FFeldKey == QLatin1String("phone"))
        telefon << k;
    }
    ASSERT_EQ(telefon.size(), 1);
    // The drop takes screen coordinates, so the point on the surface is converted first. No
    // section is passed; the object gets the one on display, which is why "Firmendaten" was shown
    // beforehand.
    d->KnotenAbgelegt(telefon, d->FlaecheZuBildschirm(o.x() + 200, o.y() + 20));
    ASSERT_NE(d->ObjektZuFeld(QStringLiteral("phone")), nullptr);
    EXPECT_EQ(d->ItemVon(d->ObjektZuFeld(QStringLiteral("phone")))->Sektion, QStringLiteral("Firmendaten"));
    QWidget *menuObjekt = d->ControlVon(QStringLiteral("sektionsmenu"));
    ASSERT_NE(menuObjekt, nullptr);
    d->Surface()->SetSelectedControl(menuObjekt);
    d->AuswahlGeaendert();
    // Stands in for the user in the glyph dialog: the section is chosen first, then the tile, so
    // the glyph goes to that section. Cleared right after use.
    GlyphAuswahlAntwort = [](TfrmGlyphAuswahl *D) {
      D->SektionWaehlen(QStringLiteral("Firmendaten"));
      D->KachelClick(QStringLiteral("home"));
      return true;
    };
    d->InspektorGlyphBearbeiten(QStringLiteral("Glyph"), QString());
    GlyphAuswahlAntwort = nullptr;
    EXPECT_TRUE(d->SektionsmenuItem()->Glyph.contains(QStringLiteral("\"Firmendaten\":\"home\""))) << d->SektionsmenuItem()->Glyph.toStdString();
    d->Surface()->SetSelectedControl(menuObjekt);
    d->AuswahlGeaendert();
    // The menu object holds the rules of all its sections, so the section has to be chosen before
    // the inspector is filled and written to.
    d->SetMenuSektion(QStringLiteral("Firmendaten"));
    d->InspektorFuellen();
    // The component comes before the entry, because the entries on offer are those of the chosen
    // combo. Events are processed in between so that the inspector can catch up.
    d->InspektorWert(QStringLiteral("Component"), QStringLiteral("Anrede (salutation)"));
    QApplication::processEvents();
    d->InspektorWert(QStringLiteral("Entry"), QStringLiteral("Firma Firma"));
    QApplication::processEvents();
    EXPECT_TRUE(d->SektionsmenuItem()->Optionen.contains(QStringLiteral("\"Firmendaten\":\"obj:") + anredeKey + QStringLiteral("=Firma\"")))
        << d->SektionsmenuItem()->Optionen.toStdString();
    DsBild(d, QStringLiteral("11_sektion"));

    // Ctrl+Shift+S saves and activates; then the designer closes and lets go of its lock.
    const int versionenVorher = DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_designs WHERE modul = 'kunden'")).toInt();
    d->activateWindow();
    QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // Saving adds a row and leaves the earlier versions in place, so the count rises by exactly
    // one. The active version must then be the one with the highest number.
    EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_designs WHERE modul = 'kunden'")).toInt(), versionenVorher + 1);
    aktiveVersion = DbWert(QStringLiteral("SELECT d.nummer FROM kiv_design_state s JOIN kiv_designs d ON d.id = s.aktiv_id "
                                          "WHERE s.modul = 'kunden'"));
    EXPECT_EQ(aktiveVersion, DbWert(QStringLiteral("SELECT MAX(nummer) FROM kiv_designs WHERE modul = 'kunden'")));
    DsBild(d, QStringLiteral("12_gespeichert"));
    d->close();
    // The instance goes away some time after close, so the test waits for it before it counts the
    // locks.
    ASSERT_TRUE(QTest::qWaitFor([] { return DetailDesignInstanz() == nullptr; }, 5000));
    EXPECT_EQ(DbWert(designSperre), QStringLiteral("0"));
    ASSERT_FALSE(f.isNull());
    // "phone" was not part of the mask at the start, so finding it in the frame's design shows
    // that the new version has arrived.
    const auto maskeHat = [&f](const char *AFeld) {
      for (const TERPFieldLayout &l : f->Design().Felder)
        if (l.Feld == QLatin1String(AFeld))
          return true;
      return false;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return maskeHat("phone"); }, 5000)) << "the mask takes the activated version";
    QApplication::processEvents();
    DsBild(&w, QStringLiteral("13_maske"));

    // The mask: the moved name, the group box around zip and city, the label on page 2.
    EXPECT_NEAR(lage(QStringLiteral("name")).x() - nameVorher.x(), gezogen.x(), 1);
    QWidget *ePlz = f->Detail()->EditorControl(QStringLiteral("zip"));
    QWidget *eOrt = f->Detail()->EditorControl(QStringLiteral("city"));
    ASSERT_TRUE(ePlz && eOrt);
    QGroupBox *gruppe = nullptr;
    // Climbs from the editor of "city" to the nearest group box. "zip" must lie in that same box,
    // not just in one of its own.
    for (QWidget *p = eOrt; p && !gruppe; p = p->parentWidget())
      gruppe = qobject_cast<QGroupBox *>(p);
    ASSERT_NE(gruppe, nullptr) << "the city lies in a group box";
    EXPECT_TRUE(DsLiegtIn(ePlz, gruppe));
    TKivERPTabs *tabs = nullptr;
    for (QWidget *k : f->findChildren<QWidget *>())
      if (!tabs)
        tabs = dynamic_cast<TKivERPTabs *>(k);
    ASSERT_NE(tabs, nullptr);
    int aufSeite2 = 0;
    // Adds up matches as 0 or 1, so a label that appears twice fails as surely as one that is
    // missing.
    for (QLabel *l : f->findChildren<QLabel *>())
      aufSeite2 += l->text() == ERPText("Beschriftung") && DsLiegtIn(l, tabs->SeitenFlaeche(1));
    EXPECT_EQ(aufSeite2, 1);
    bool nachname = false;
    for (QLabel *l : f->findChildren<QLabel *>())
      nachname = nachname || l->text().startsWith(QStringLiteral("Nachname"));
    EXPECT_TRUE(nachname) << "the new caption";

    // The new section shows only for "Firma".
    EXPECT_FALSE(DsSektionGezeigt(f->Detail(), QStringLiteral("Firmendaten")));
    auto *anrede = qobject_cast<QComboBox *>(f->Detail()->EditorControl(QStringLiteral("salutation")));
    ASSERT_NE(anrede, nullptr);
    anrede->setCurrentIndex(anrede->findText(QStringLiteral("Firma")));
    QApplication::processEvents();
    EXPECT_TRUE(DsSektionGezeigt(f->Detail(), QStringLiteral("Firmendaten")));
    DsBild(&w, QStringLiteral("14_sektion_fuer_firma"));
    // Besides checking that the section hides again, this puts the salutation back to its stored
    // value before the mask is saved.
    anrede->setCurrentIndex(anrede->findText(QStringLiteral("Herr")));
    QApplication::processEvents();
    EXPECT_FALSE(DsSektionGezeigt(f->Detail(), QStringLiteral("Firmendaten")));

    // Saving under the script's condition is refused with its reason; nothing reaches the server.
    auto *ort = qobject_cast<QLineEdit *>(eOrt);
    ASSERT_NE(ort, nullptr);
    ort->setFocus();
    ort->selectAll();
    // The text is typed and not set, because QLineEdit reports an edit by the user only for typed
    // input; setText does not emit textEdited.
    QTest::keyClicks(ort, kDsSperrort);
    QTest::keyClick(ort, Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_TRUE(f->StatusText().endsWith(kDsGrund)) << f->StatusText().toStdString();
    EXPECT_EQ(DbWert(QStringLiteral("SELECT city FROM kunden WHERE id = ?"), {id}), stadtVorher);
    DsBild(&w, QStringLiteral("15_speichern_abgelehnt"));
    // Back to the old city: saved.
    ort->selectAll();
    // The text typed is the old city with "-Nord" added, so the database check can tell a real
    // write from a row that was left alone.
    QTest::keyClicks(ort, stadtVorher + QStringLiteral("-Nord"));
    QTest::keyClick(ort, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f->KannSpeichern(); }, 5000));
    EXPECT_EQ(DbWert(QStringLiteral("SELECT city FROM kunden WHERE id = ?"), {id}), stadtVorher + QStringLiteral("-Nord"));

    // Reopened, the designer shows objects, sections and script as saved.
    d = DsDesignerOeffnen(w, QStringLiteral("16_designer_menue_wieder"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Sektionen(), QStringList({QStringLiteral("Adresse"), QStringLiteral("Optionen"), QStringLiteral("Firmendaten")}));
    // Takes the state of the surface over into the layout before Design is read. The layout is
    // then copied, which keeps the pointers from DsSuche valid for the checks that follow.
    d->FlaecheUebernehmen();
    const TERPFieldLayoutArray wieder = d->Design();
    ASSERT_NE(DsSuche(wieder, boxKey), nullptr);
    ASSERT_NE(DsSuche(wieder, tKey), nullptr);
    int imKasten = 0, aufReiter = 0;
    for (const TERPFieldLayout &l : wieder) {
      imKasten += l.Parent == boxKey;
      aufReiter += l.Parent == tKey + QStringLiteral("#1") && l.ControlType == QLatin1String("label");
    }
    EXPECT_EQ(imKasten, 2);
    EXPECT_EQ(aufReiter, 1);
    ASSERT_NE(DsSuche(wieder, QStringLiteral("name")), nullptr);
    EXPECT_EQ(DsSuche(wieder, QStringLiteral("name"))->Caption, QStringLiteral("Nachname"));
    EXPECT_TRUE(DsSuche(wieder, QStringLiteral("name"))->Pflichtfeld);
    EXPECT_TRUE(d->Skript().contains(QStringLiteral("Form.Cancel('") + kDsGrund + QStringLiteral("')")));
    EXPECT_EQ(d->MaskenEreignisse(), QStringLiteral("BeforeSave=FormBeforeSave"));
    ASSERT_NE(d->SektionsmenuItem(), nullptr);
    EXPECT_TRUE(d->SektionsmenuItem()->Optionen.contains(QStringLiteral("obj:") + anredeKey + QStringLiteral("=Firma")));
    DsBild(d, QStringLiteral("17_designer_wieder"));
    d->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return DetailDesignInstanz() == nullptr; }, 5000));

    // The versions dialog, from the same menu, marks the saved version active.
    QStringList versionen;
    // Runs while the versions dialog is open and only collects the row texts; the checks come
    // after it, once the list is no longer empty.
    MaskenVersionenAntwort = [&](TfrmMaskenVersionen *ADialog) {
      for (int i = 0; i < ADialog->Versionen()->count(); ++i)
        versionen << ADialog->Versionen()->item(i)->text();
      DsBild(ADialog, QStringLiteral("18_versionen"));
    };
    auto *knopf = w.findChild<QToolButton *>(QStringLiteral("FBtnEinstellungen"));
    ASSERT_NE(knopf, nullptr);
    QTest::mouseClick(knopf, Qt::LeftButton);
    DsMenuePunkt(w.ZahnradMenu(), ERPText(QStringLiteral("Maskenversionen (aktivieren)...")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !versionen.isEmpty(); }, 5000));
    MaskenVersionenAntwort = nullptr;
    const QString aktiv = QStringLiteral("  [") + ERPText(QStringLiteral("AKTIV")) + QLatin1Char(']');
    int aktive = 0;
    for (const QString &v : versionen)
      if (v.endsWith(aktiv)) {
        ++aktive;
        // The blank after the number matters: with active version 1, "v1 " does not match a row
        // that starts with "v10".
        EXPECT_TRUE(v.startsWith(QLatin1Char('v') + aktiveVersion + QLatin1Char(' '))) << v.toStdString();
      }
    EXPECT_EQ(aktive, 1) << versionen.join(QLatin1Char('\n')).toStdString();

    // The only box of the road: the new section's name.
    EXPECT_EQ(boxen.Texte(), QStringList{QStringLiteral("eingabe|") + ERPText(QStringLiteral("Sektion hinzufügen")) + QLatin1Char('|') +
                                         ERPText(QStringLiteral("Name der neuen Sektion:"))});
    QPointer<TfrmMain> fenster(&w);
    w.close();
    // Waits until the window has been destroyed, not just hidden, as Programmlauf treats a window
    // that still exists as a failure. The reference w must not be used after this point.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fenster.isNull(); }, 10000)) << "the window closes and goes";
  });
  EXPECT_EQ(ergebnis, 0);
  // Counts all locks and not just the design lock, so a lock left behind on the opened customer
  // would fail here too.
  EXPECT_EQ(DbWert(QStringLiteral("SELECT COUNT(*) FROM kiv_locks")), QStringLiteral("0"));

  // A second client after sign-in gets the mask with everything from the server.
  kivTest::TRohClient zweiter(*FServer);
  ASSERT_TRUE(zweiter.Anmelden(FServer->AdminLogin(), FServer->AdminPasswort()));
  const QString text = zweiter.Text(QStringLiteral("DesignService"), QStringLiteral("GetDesign"), {{QStringLiteral("AModulId"), kDsKunden}});
  // The second client shares no state with the window and sees only what the server returns.
  // DsSuche points into this array, so it has to stay alive for the checks below.
  const TERPFieldLayoutArray dort = FelderAusJson(text);
  const TERPFieldLayout *nameDort = DsSuche(dort, QStringLiteral("name"));
  ASSERT_NE(nameDort, nullptr) << text.left(400).toStdString();
  EXPECT_EQ(nameDort->Caption, QStringLiteral("Nachname"));
  EXPECT_TRUE(nameDort->Pflichtfeld);
  bool telefon = false, gruppe = false, reiter = false;
  for (const TERPFieldLayout &l : dort) {
    telefon = telefon || (l.Feld == QLatin1String("phone") && l.Sektion == QLatin1String("Firmendaten"));
    gruppe = gruppe || l.ControlType == QLatin1String("groupbox");
    reiter = reiter || l.ControlType == QLatin1String("tabs");
  }
  EXPECT_TRUE(telefon && gruppe && reiter);
  // Searches the raw reply, because the array parsed above holds layout objects and not the
  // script.
  EXPECT_TRUE(text.contains(kDsGrund)) << "the script travels with the mask";
}

} // namespace
