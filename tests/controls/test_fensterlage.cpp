/*
 * Checks where forms open: centred over the window that called them and kept inside the work area
 * of that window's display. A form takes part by being registered with its caller through
 * FensterAnmelden, or through the global switch of ERPFensterlageAktivieren; the position is then
 * set when the form is shown. The position service, the main form and the switch belong to the
 * whole process, so the fixture resets them after each test. The arithmetic is also tested alone
 * with fixed numbers, and the case with two displays runs in a child process.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "controls/kivERP.Fensterlage.h"
#include "platform/gui/FormPositioner.h"
#include "platform/gui/Forms.h"

namespace {

class Fensterlage : public ::testing::Test {
protected:
  void SetUp() override { FArbeit = QGuiApplication::primaryScreen()->availableGeometry(); }
  // Runs even when an ASSERT has ended the test early, so a broken test leaves no service or main
  // form behind for the next one.
  void TearDown() override
  {
    ERPFensterlageEntfernen();
    ERPAlleFormularePlatzieren = false;
    SetMainForm(nullptr);
  }

  // A shown window with the given frame rectangle.
  static std::unique_ptr<QWidget> Fenster(const QRect &ARect)
  {
    auto w = std::make_unique<QWidget>();
    // setGeometry sets the area inside the window frame. The checks therefore read frameGeometry()
    // back instead of reusing ARect.
    w->setGeometry(ARect);
    w->show();
    return w;
  }

  // activateWindow only asks the window system; setActiveWindow makes the form Qt's active window
  // at once, and processEvents delivers what both have queued.
  static void Aktivieren(QWidget *AForm)
  {
    AForm->activateWindow();
    QApplication::setActiveWindow(AForm);
    QCoreApplication::processEvents();
  }

  // Centred over ACaller (frame rectangles: the offscreen windows have a frame).
  static void ErwarteUeber(const QWidget &AForm, const QWidget &ACaller)
  {
    EXPECT_EQ(AForm.frameGeometry().center(), ACaller.frameGeometry().center());
  }

  QRect FArbeit;
};

// The wanted position is the caller's centre less half the form's size, then limited to the work
// area. For the first case the centre is (300, 250), and a 200 x 100 form starts at (200, 200).
TEST_F(Fensterlage, BerechnungZentriertUndImArbeitsbereich)
{
  struct Fall {
    const char *Name;
    QRectF Aufrufer, Arbeit;
    QSizeF Groesse;
    // Limiting example, "rechter Rand": centred the form would start at x = 650, but 800 - 300
    // allows 500 at most. For a form larger than the work area the left and top edge win, and an
    // empty work area sets no limit.
    QPointF Erwartet;
  } faelle[] = {
      {"zentriert", {100, 100, 400, 300}, {0, 0, 1920, 1040}, {200, 100}, {200, 200}},
      {"zweite Anzeige", {2200, 300, 800, 600}, {1920, 0, 2560, 1400}, {400, 200}, {2400, 500}},
      {"zweite Anzeige, rechter Rand", {4300, 300, 160, 100}, {1920, 0, 2560, 1400}, {400, 200}, {4080, 250}},
      {"rechter Rand", {700, 100, 200, 200}, {0, 0, 800, 600}, {300, 100}, {500, 150}},
      {"unterer Rand", {100, 500, 200, 100}, {0, 0, 800, 600}, {100, 300}, {150, 300}},
      {"linker und oberer Rand", {-50, -40, 100, 100}, {0, 0, 800, 600}, {200, 200}, {0, 0}},
      {"groesser als der Arbeitsbereich", {100, 100, 400, 300}, {10, 20, 800, 600}, {1000, 700}, {10, 20}},
      {"Hälfte zur geraden Zahl", {0, 0, 101, 103}, {0, 0, 800, 600}, {100, 100}, {0, 2}},
      {"Hälfte zur geraden Zahl aufwärts", {1, 1, 102, 102}, {0, 0, 800, 600}, {99, 101}, {2, 2}},
      {"ohne Arbeitsbereich", {-500, -500, 100, 100}, {}, {200, 200}, {-550, -550}},
  };
  // The two rounding cases arrive at 0.5 and 1.5, then 2.5 and 1.5. Halves go to the even number,
  // which gives (0, 2) and (2, 2).
  for (const Fall &f : faelle)
    EXPECT_EQ(FensterlageBerechnen(f.Aufrufer, f.Arbeit, f.Groesse), f.Erwartet) << f.Name;
}

TEST_F(Fensterlage, AngemeldeterDialogOeffnetUeberSeinemAufrufer)
{
  auto aufrufer = Fenster({100, 120, 400, 300});
  QDialog dialog;
  dialog.resize(200, 100);
  FensterAnmelden(&dialog, aufrufer.get());
  // Registering alone has installed the position service; the global switch is not touched in this
  // test.
  ASSERT_NE(ERPFormLage(), nullptr);
  EXPECT_TRUE(ERPFormLage()->IstAngemeldet(&dialog));
  EXPECT_EQ(ERPFormLage()->AngemeldeterAufrufer(&dialog), aufrufer.get());
  dialog.show();
  ErwarteUeber(dialog, *aufrufer);
  EXPECT_TRUE(FArbeit.contains(dialog.frameGeometry()));
}

TEST_F(Fensterlage, RandnaheAufruferZiehenDenDialogInDenArbeitsbereich)
{
  // Near the right edge: the dialog's right edge meets the work area's.
  auto rechts = Fenster({FArbeit.right() - 150, 100, 200, 200});
  QDialog dialog;
  dialog.resize(300, 100);
  FensterAnmelden(&dialog, rechts.get());
  dialog.show();
  // The caller's centre is about 50 px from the edge and half the dialog is 150 px wide, so it
  // would stick out by some 100 px. Only x is corrected; y stays centred.
  EXPECT_EQ(dialog.frameGeometry().right(), FArbeit.right());
  EXPECT_EQ(dialog.frameGeometry().center().y(), rechts->frameGeometry().center().y());

  // Larger than the work area: left and top edge stay visible.
  QDialog gross;
  gross.resize(FArbeit.width() + 300, FArbeit.height() + 200);
  FensterAnmelden(&gross, rechts.get());
  gross.show();
  EXPECT_EQ(gross.pos(), FArbeit.topLeft());
}

TEST_F(Fensterlage, AnmeldenSchaltetAufBesitzerzentriertUmUndPlatziertSichtbareSofort)
{
  auto aufrufer = Fenster({50, 60, 500, 400});
  QWidget form;
  SetFormPosition(&form, TFormPosition::Designed);
  form.setGeometry(0, 0, 100, 80);
  form.show();
  EXPECT_EQ(form.pos(), QPoint(0, 0)); // not registered, nothing placed it
  // The form is already visible, so no later showing would place it; registering has to move it at
  // once.
  FensterAnmelden(&form, aufrufer.get());
  EXPECT_EQ(FormPosition(&form), TFormPosition::OwnerFormCenter);
  ErwarteUeber(form, *aufrufer);

  QWidget mitte;
  SetFormPosition(&mitte, TFormPosition::MainFormCenter);
  // A form may be registered without a caller. Only the Designed setting was replaced above; a
  // centring chosen before stays.
  FensterAnmelden(&mitte, nullptr);
  EXPECT_EQ(FormPosition(&mitte), TFormPosition::MainFormCenter); // kept
  FensterAnmelden(nullptr, aufrufer.get());                        // ignored
}

TEST_F(Fensterlage, HauptfensterUndPopupsWerdenNieBewegt)
{
  auto aufrufer = Fenster({100, 100, 400, 300});
  Aktivieren(aufrufer.get());
  // With an active caller and the switch on, any form that may be placed would be. The unmoved
  // windows below therefore show the exceptions at work.
  ERPFensterlageAktivieren(true);

  QWidget haupt;
  SetFormPosition(&haupt, TFormPosition::ScreenCenter);
  SetMainForm(&haupt);
  haupt.setGeometry(3, 4, 100, 100);
  FensterAnmelden(&haupt, aufrufer.get()); // even registered
  haupt.show();
  EXPECT_EQ(haupt.geometry().topLeft(), QPoint(3, 4));

  QWidget popup(nullptr, Qt::Popup);
  SetFormPosition(&popup, TFormPosition::ScreenCenter);
  popup.setGeometry(5, 6, 50, 50);
  popup.show();
  EXPECT_EQ(popup.pos(), QPoint(5, 6));
  // Asks the rule directly as well, since an unchanged position alone does not show who decided
  // it.
  EXPECT_FALSE(ERPFormLage()->SollPlatzieren(&popup, TFormPosition::ScreenCenter));
  EXPECT_FALSE(ERPFormLage()->SollPlatzieren(&haupt, TFormPosition::ScreenCenter));

  // A plain window keeps the window manager's placement, a dialog is placed.
  QWidget fenster;
  fenster.setGeometry(7, 8, 50, 50);
  fenster.show();
  EXPECT_EQ(fenster.geometry().topLeft(), QPoint(7, 8));
  QDialog dialog;
  dialog.resize(100, 100);
  dialog.show();
  ErwarteUeber(dialog, *aufrufer);
}

TEST_F(Fensterlage, NurAngemeldeteFormenOhneGlobalenSchalter)
{
  auto aufrufer = Fenster({100, 100, 400, 300});
  Aktivieren(aufrufer.get());
  // The switch is off and the dialog is not registered, so it keeps its own position although an
  // active window could serve as caller.
  ERPFensterlageAktivieren(false);
  QDialog frei;
  frei.resize(100, 100);
  frei.move(1, 2);
  frei.show();
  EXPECT_EQ(frei.pos(), QPoint(1, 2));
}

TEST_F(Fensterlage, ModalerDialogOeffnetUeberDemAktivenFenster)
{
  auto links = Fenster({0, 0, 300, 200});
  auto aktiv = Fenster({400, 300, 300, 200});
  Aktivieren(aktiv.get());
  // The parent and the active window lie apart, so the result shows which one was used. That holds
  // only if the activation took effect.
  ASSERT_EQ(QApplication::activeWindow(), aktiv.get());
  ERPFensterlageAktivieren(true);

  QDialog dialog(links.get()); // Qt would centre it over its parent
  dialog.resize(100, 50);
  QPoint gesehen;
  // Starts as true so that the check below fails if the timer never runs.
  bool modalGemerkt = true;
  // exec() blocks until the dialog is closed. The timer fires inside its event loop, when the
  // dialog is already shown, reads the position and ends the dialog.
  QTimer::singleShot(0, &dialog, [&] {
    gesehen = dialog.frameGeometry().center();
    modalGemerkt = ERPFormLage()->HatModalAufrufer(&dialog);
    dialog.done(1);
  });
  dialog.exec();
  EXPECT_EQ(gesehen, aktiv->frameGeometry().center());
  EXPECT_FALSE(modalGemerkt); // dropped once the form is placed
}

// Walks through the order of callers: first the registered one, then the active form, last the
// main form. Hiding and showing the dialog makes it choose again.
TEST_F(Fensterlage, FreigegebenerAufruferWeichtDemHauptfenster)
{
  auto haupt = Fenster({20, 30, 600, 500});
  SetMainForm(haupt.get());
  auto aufrufer = Fenster({300, 300, 200, 100});
  QDialog dialog;
  dialog.resize(100, 50);
  FensterAnmelden(&dialog, aufrufer.get());
  dialog.show();
  ErwarteUeber(dialog, *aufrufer);
  dialog.hide();

  // The registration outlives its caller; only the pointer to the caller becomes null.
  aufrufer.reset();
  EXPECT_TRUE(ERPFormLage()->IstAngemeldet(&dialog));
  EXPECT_EQ(ERPFormLage()->AngemeldeterAufrufer(&dialog), nullptr);
  auto aktiv = Fenster({400, 350, 300, 200});
  Aktivieren(aktiv.get());
  dialog.show(); // re-shown: follows the active form now
  ErwarteUeber(dialog, *aktiv);
  dialog.hide();
  aktiv.reset();
  QApplication::setActiveWindow(nullptr);
  dialog.show(); // and the main form without one
  ErwarteUeber(dialog, *haupt);

  // A hidden or minimized caller cannot serve either.
  dialog.hide();
  auto versteckt = Fenster({500, 400, 100, 100});
  // Registering the same dialog again replaces its caller, which is then hidden before the dialog
  // is shown.
  FensterAnmelden(&dialog, versteckt.get());
  versteckt->hide();
  dialog.show();
  ErwarteUeber(dialog, *haupt);
  EXPECT_FALSE(FormBrauchbar(versteckt.get(), &dialog));
  // A form cannot be its own caller.
  EXPECT_FALSE(FormBrauchbar(&dialog, &dialog));
}

TEST_F(Fensterlage, FreigegebenerDialogVerlaesstDieRegistrierung)
{
  auto aufrufer = Fenster({100, 100, 400, 300});
  auto dialog = std::make_unique<QDialog>();
  // Kept only as a key for the lookup; it is not dereferenced once the dialog is gone.
  const QWidget *adresse = dialog.get();
  FensterAnmelden(dialog.get(), aufrufer.get());
  EXPECT_TRUE(ERPFormLage()->IstAngemeldet(adresse));
  dialog.reset();
  EXPECT_FALSE(ERPFormLage()->IstAngemeldet(adresse));
}

// Records calls and leaves a mark, standing in for a platform positioner.
class TVorherigerDienst : public IFormPositionerService {
public:
  void PlaceOnScreen(QWidget *AForm, TFormPosition) override
  {
    ++Aufrufe;
    // A position that centring would not produce, so the test can tell who placed the form.
    AForm->move(1, 1);
  }
  int Aufrufe = 0;
};

TEST_F(Fensterlage, InstallierenUmhuelltDenVorherigenDienstUndEntfernenStelltIhnWiederHer)
{
  auto vorher = std::make_shared<TVorherigerDienst>();
  SetFormPositionerService(vorher);
  ERPFensterlageAktivieren(true);
  auto eigener = std::dynamic_pointer_cast<TKivERPFormPositionierer>(FormPositionerService());
  ASSERT_TRUE(eigener);
  EXPECT_EQ(eigener->Original(), vorher);
  // Were the service wrapped again, Original() would be our own positioner instead of the previous
  // service.
  ERPFensterlageInstallieren(); // a second time changes nothing
  EXPECT_EQ(FormPositionerService(), eigener);

  // Without a usable caller the previous service's placement stands.
  QApplication::setActiveWindow(nullptr);
  QDialog dialog;
  dialog.resize(100, 100);
  dialog.show();
  EXPECT_EQ(vorher->Aufrufe, 1);
  EXPECT_EQ(dialog.pos(), QPoint(1, 1));

  ERPFensterlageEntfernen();
  EXPECT_EQ(FormPositionerService(), vorher);
  EXPECT_EQ(ERPFormLage(), nullptr);
  // Removing ours has just put the recording service back, so it is cleared here and does not move
  // the forms of later tests.
  SetFormPositionerService(nullptr);
}

TEST_F(Fensterlage, ArbeitsbereichDesAufrufers)
{
  auto aufrufer = Fenster({100, 100, 200, 200});
  EXPECT_EQ(Arbeitsbereich(aufrufer.get()), QRectF(aufrufer->screen()->availableGeometry()));
  // A widget that was never shown falls back to the primary display's work area, and so does a
  // null pointer.
  QWidget ohneFenster;
  EXPECT_EQ(Arbeitsbereich(&ohneFenster), QRectF(FArbeit));
  EXPECT_EQ(Arbeitsbereich(nullptr), QRectF(FArbeit));
}

// The offscreen platform shows one display unless it is given a configuration when the
// application starts, so this test runs itself again in a child process with two displays
// side by side and checks there.
TEST_F(Fensterlage, ZweiteAnzeige)
{
  // The variable marks the child process. Its branch ends with the return below; without that the
  // child would start a further child.
  if (qEnvironmentVariableIsSet("KIV_ZWEI_ANZEIGEN")) {
    const QList<QScreen *> anzeigen = QGuiApplication::screens();
    ASSERT_EQ(anzeigen.size(), 2);
    const QRect zweite = anzeigen[1]->availableGeometry();
    ASSERT_EQ(zweite, QRect(1280, 0, 1920, 1080));

    auto aufrufer = Fenster({zweite.left() + 300, 200, 800, 600});
    ASSERT_EQ(aufrufer->screen(), anzeigen[1]);
    QDialog dialog;
    dialog.resize(400, 300);
    FensterAnmelden(&dialog, aufrufer.get());
    dialog.show();
    ErwarteUeber(dialog, *aufrufer);

    // Near the second display's right edge: pulled to that edge, not to the first display's.
    auto rand = Fenster({zweite.right() - 150, 300, 200, 200});
    ASSERT_EQ(rand->screen(), anzeigen[1]);
    QDialog breit;
    breit.resize(600, 100);
    FensterAnmelden(&breit, rand.get());
    breit.show();
    // zweite.right() is 3199. Centred over its caller, the 600 px wide dialog would reach roughly
    // 250 px beyond it.
    EXPECT_EQ(breit.frameGeometry().right(), zweite.right());

    // Larger than the second display: its left and top edge stay visible.
    QDialog gross;
    gross.resize(2500, 1500);
    FensterAnmelden(&gross, aufrufer.get());
    gross.show();
    EXPECT_EQ(gross.pos(), zweite.topLeft());
    return;
  }

  // Removes the folder when it goes out of scope, which is after the child has ended and no longer
  // needs the configuration.
  QTemporaryDir ordner;
  ASSERT_TRUE(ordner.isValid());
  const QString konfiguration = ordner.filePath("anzeigen.json");
  QFile datei(konfiguration);
  ASSERT_TRUE(datei.open(QIODevice::WriteOnly));
  // The displays touch: the left one covers x from 0 to 1279 and the right one starts at 1280, the
  // value the child checks.
  datei.write(R"({"screens": [
    {"name": "links", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "rechts", "x": 1280, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]})");
  // Closing writes out the buffered text, so the child reads a complete file.
  datei.close();

  QProcess kind;
  QProcessEnvironment umgebung = QProcessEnvironment::systemEnvironment();
  umgebung.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + konfiguration);
  umgebung.insert("KIV_ZWEI_ANZEIGEN", "1");
  kind.setProcessEnvironment(umgebung);
  kind.setProcessChannelMode(QProcess::MergedChannels);
  // The filter limits the child to this one test.
  kind.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=Fensterlage.ZweiteAnzeige"});
  ASSERT_TRUE(kind.waitForFinished(60000));
  const QString ausgabe = QString::fromLocal8Bit(kind.readAll());
  EXPECT_EQ(kind.exitCode(), 0) << ausgabe.toStdString();
  // An exit code of 0 alone would not do, because a run whose filter matches no test can also end
  // with 0.
  EXPECT_TRUE(ausgabe.contains("[  PASSED  ] 1 test")) << ausgabe.toStdString();
}

} // namespace
