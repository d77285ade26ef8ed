// The window frame: the stored scale and its control, the stored position on fake monitors, and
// the display-scale hull with real input through the scaling view at 150 % (typing, clicks,
// a combo list, a menu, a dock tab, a dialog as a window of its own) and the way back to 100 %.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include "../e2e/kivServerFixture.h"
#include "common/kivModal.h"
#include "connection/uERPConnection.Anmeldung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "connection/uERPConnection.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.TabGroup.h"
#include "platform/gui/EdgeAlign.h"
#include "platform/gui/Forms.h"
#include "platform/rtl/Json.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.Ribbon.h"
#include "ribbon/kivRibbon.StatusBar.h"
#include "ribbon/kivRibbon.Styler.h"
#include "ribbon/kivRibbon.WindowSupport.h"
#include "shell/uERPFensterRahmen.h"

using namespace kivRibbon;
using kivDockManager::TkivDockManager;

namespace {

// The frame applies a new scale after a short pause (one rescale for a whole slider movement);
// waits for that pause to end instead of a fixed time, which a loaded machine can overrun.
// Without the scale panel there is no pause: the scale is applied at once.
void SkalaAbwarten(TERPFensterRahmen *ARahmen)
{
  if (const QTimer *pause = ARahmen->SkalaTimer()) {
    QDeadlineTimer frist(30000);
    while (pause->isActive() && !frist.hasExpired())
      QTest::qWait(5);
    EXPECT_FALSE(pause->isActive()) << "the scale was not applied";
  }
  QApplication::processEvents();
}

// Monitors and window states as the tests set them; no platform window is asked.
class TFakeFensterSystem : public TKivWindowSystem {
public:
  QList<QRect> Bereiche;
  bool Platzieren = true;
  QHash<const QWidget *, QRect> Lagen;
  QHash<const QWidget *, Qt::WindowStates> Zustaende;

  bool HasNativeWindow(const QWidget *) const override { return false; }
  bool IsZoomed(const QWidget *AForm) const override { return WindowState(AForm).testFlag(Qt::WindowMaximized); }
  Qt::WindowStates WindowState(const QWidget *AForm) const override { return Zustaende.value(AForm); }
  void SetWindowState(QWidget *AForm, Qt::WindowStates AState) override { Zustaende[AForm] = AState; }
  QList<QRect> ScreenWorkAreas() const override { return Bereiche; }
  int NearestScreen(const QWidget *) const override { return Bereiche.isEmpty() ? -1 : 0; }
  QRect Geometry(const QWidget *AForm) const override { return Lagen.value(AForm, QRect(10, 20, 640, 480)); }
  void SetGeometry(QWidget *AForm, const QRect &AGeometry) override { Lagen[AForm] = AGeometry; }
  bool CanPlaceWindows() const override { return Platzieren; }
};

// A frameless window with a ribbon status bar and a content strip, as the shell windows are.
struct TTestFenster {
  QWidget Form{nullptr, Qt::Window | Qt::FramelessWindowHint};
  TKivRibbonStatusBar *Status = nullptr;
  TKivRibbonStyler *Styler = nullptr;
  QWidget *Kopf = nullptr;
  QWidget *Ausnahme = nullptr;
  TERPFensterRahmen *Rahmen = nullptr;

  TTestFenster()
  {
    Form.resize(800, 600);
    Kopf = new QWidget(&Form);
    Kopf->resize(800, 40);
    SetAlign(Kopf, TAlignLayout::Top);
    Ausnahme = new QWidget(&Form);
    Ausnahme->setGeometry(0, 0, 200, 200);
    Status = new TKivRibbonStatusBar(&Form);
    Status->resize(800, 26);
    Styler = new TKivRibbonStyler(&Form);
    Rahmen = new TERPFensterRahmen(&Form, Status, Styler, QStringLiteral("app.fenster"), QStringLiteral("ui.skala"));
  }
};

void Einstellung(const char *AKey, const QString &AWert)
{
  ERPEinstellungSetzen(QString::fromLatin1(AKey), AWert);
}

class FensterRahmen : public ::testing::Test {
protected:
  void SetUp() override
  {
    ERPEinstellungenLaden();
    auto fake = std::make_unique<TFakeFensterSystem>();
    FSystem = fake.get();
    FSystem->Bereiche = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1600, 860)};
    SetWindowSystem(std::move(fake));
  }
  void TearDown() override { SetWindowSystem(nullptr); }
  TFakeFensterSystem *FSystem = nullptr;
};

TEST(FensterRahmenSkala, SkalaAusTextTabelle)
{
  const struct {
    const char *Text;
    int Prozent;
  } faelle[] = {{"30", 50},  {"abc", 100}, {"250", 200}, {"", 100},   {"125", 125},
                {" 80 ", 80}, {"12.5", 100}, {"-5", 50},   {"99999999999", 100}};
  for (const auto &f : faelle)
    EXPECT_EQ(SkalaAusText(QString::fromLatin1(f.Text)), f.Prozent) << f.Text;
}

// A control's drop-down is a window of its own. Shown in magnified content it gets a proxy in the
// scene; closing the window must still free it with its owner, not before: the owner's destructor
// (a search or date field) takes its event filter off the drop-down.
TEST(FensterRahmenSkala, PopupDesVergroessertenInhaltsLebtBisZuSeinemBesitzer)
{
  struct TBesitzer : QWidget {
    QPointer<QWidget> Popup;
    bool *PopupLebte;
    TBesitzer(QWidget *AParent, bool *ALebte) : QWidget(AParent), PopupLebte(ALebte)
    {
      Popup = new QWidget(this, Qt::Popup);
      Popup->resize(60, 40);
    }
    ~TBesitzer() override { *PopupLebte = !Popup.isNull(); }
  };
  bool lebte = false;
  {
    QWidget form;
    form.resize(400, 300);
    auto *huelle = new TERPSkalaHuelle(&form, QSizeF(400, 300));
    auto *besitzer = new TBesitzer(huelle->Wurzel(), &lebte);
    besitzer->setGeometry(10, 10, 100, 24);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    huelle->SetFaktor(1.5);
    ASSERT_TRUE(huelle->Eingebettet());
    besitzer->Popup->show();
    ASSERT_NE(besitzer->Popup->graphicsProxyWidget(), nullptr) << "the drop-down opens in the scene";
    besitzer->Popup->hide();
  }
  EXPECT_TRUE(lebte);
}

TEST_F(FensterRahmen, ErzeugenSchaltetRandUndGriffEin)
{
  QWidget form(nullptr, Qt::Window | Qt::FramelessWindowHint);
  auto *status = new TKivRibbonStatusBar(&form);
  status->SetEnableFormResize(false);
  status->SetShowSizeGrip(false);
  auto *rahmen = new TERPFensterRahmen(&form, status, nullptr, QStringLiteral("app.fenster"), QStringLiteral("ui.skala"));
  EXPECT_TRUE(status->EnableFormResize());
  EXPECT_TRUE(status->ShowSizeGrip());
  EXPECT_EQ(status->ResizeBorderThickness(), 6.0f);
  EXPECT_EQ(rahmen->Skala(), 100);
  EXPECT_EQ(rahmen->parent(), &form);
  // Without a status bar there is no scale control; the scale applies at once.
  TERPFensterRahmen ohne(nullptr, nullptr, nullptr, QString(), QString());
  ohne.SkalaAufbauen();
  EXPECT_EQ(ohne.SkalaPanel(), nullptr);
  ohne.SkalaSetzen(250, false);
  EXPECT_EQ(ohne.Skala(), 200);
}

TEST_F(FensterRahmen, SkalaLadenKnoepfeUndLabel)
{
  TTestFenster f;
  f.Rahmen->SkalaAufbauen();
  ASSERT_NE(f.Rahmen->SkalaTrack(), nullptr);
  EXPECT_EQ(f.Rahmen->SkalaLabel()->text(), QStringLiteral("100 %"));
  EXPECT_EQ(f.Rahmen->SkalaMinus()->text(), QString(QChar(0x2212)));
  EXPECT_EQ(f.Rahmen->SkalaTrack()->minimum(), 50);
  EXPECT_EQ(f.Rahmen->SkalaTrack()->maximum(), 200);
  EXPECT_EQ(Align(f.Rahmen->SkalaPanel()), TAlignLayout::Right);
  EXPECT_EQ(AlignMargins(f.Rahmen->SkalaPanel()), QMarginsF(0, 2, 20, 2));

  const struct {
    const char *Gespeichert;
    int Prozent;
  } faelle[] = {{"30", 50}, {"abc", 100}, {"250", 200}, {"125", 125}};
  for (const auto &fall : faelle) {
    Einstellung("ui.skala", QString::fromLatin1(fall.Gespeichert));
    f.Rahmen->SkalaLaden();
    EXPECT_EQ(f.Rahmen->Skala(), fall.Prozent) << fall.Gespeichert;
    EXPECT_EQ(f.Rahmen->SkalaTrack()->value(), fall.Prozent);
    EXPECT_EQ(f.Rahmen->SkalaLabel()->text(), QString::number(fall.Prozent) + QStringLiteral(" %"));
    EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.skala")), QString::fromLatin1(fall.Gespeichert)) << "loading stores nothing";
  }

  f.Rahmen->SkalaSetzen(195, false);
  f.Rahmen->SkalaPlus()->click();
  EXPECT_EQ(f.Rahmen->Skala(), 200) << "195 + 10 stops at 200";
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.skala")), QStringLiteral("200"));
  f.Rahmen->SkalaSetzen(55, false);
  f.Rahmen->SkalaMinus()->click();
  EXPECT_EQ(f.Rahmen->Skala(), 50);
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.skala")), QStringLiteral("50"));

  // Colours follow the styler's muted text colour.
  f.Styler->SetMutedTextColor(0xFF123456);
  f.Rahmen->SkalaFarbenSetzen();
  EXPECT_TRUE(f.Rahmen->SkalaLabel()->styleSheet().contains(QStringLiteral("#123456")));
  EXPECT_TRUE(f.Rahmen->SkalaPlus()->styleSheet().contains(QStringLiteral("#123456")));
}

TEST_F(FensterRahmen, TrackBarSkaliertNachDerLetztenBewegungUndSpeichertBeimLoslassen)
{
  TTestFenster f;
  f.Rahmen->InhaltHuelleAufbauen();
  f.Rahmen->SkalaAufbauen();
  Einstellung("ui.skala", QStringLiteral("100"));
  int gemeldet = 0;
  f.Rahmen->OnSkalaGeaendert = [&](QObject *ASender) {
    EXPECT_EQ(ASender, f.Rahmen);
    ++gemeldet;
  };
  QSlider *track = f.Rahmen->SkalaTrack();
  track->setSliderDown(true);
  for (const int wert : {110, 130, 150})
    track->setValue(wert);
  EXPECT_EQ(f.Rahmen->Skala(), 150);
  EXPECT_EQ(f.Rahmen->SkalaLabel()->text(), QStringLiteral("150 %"));
  EXPECT_EQ(f.Rahmen->Inhalt()->Faktor(), 1.0) << "not before the delay";
  EXPECT_TRUE(f.Rahmen->SkalaTimer()->isActive());
  SkalaAbwarten(f.Rahmen);
  EXPECT_EQ(f.Rahmen->Inhalt()->Faktor(), 1.5);
  EXPECT_EQ(gemeldet, 1) << "one rescale for the whole movement";
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.skala")), QStringLiteral("100")) << "stored only on release";
  track->setSliderDown(false);
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.skala")), QStringLiteral("150"));
  EXPECT_EQ(gemeldet, 2);
  // A keyboard step has no release: stored once it is applied.
  track->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  SkalaAbwarten(f.Rahmen);
  EXPECT_EQ(f.Rahmen->Skala(), 155);
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.skala")), QStringLiteral("155"));
}

// --- position ---------------------------------------------------------------------------------

TEST_F(FensterRahmen, LageLadenAufFalschenMonitoren)
{
  const QRect vorgabe(10, 20, 640, 480);
  const struct {
    const char *Name;
    const char *Gespeichert;
    bool Platzieren;
    bool Ergebnis;
    QRect Lage;
    bool Maximiert;
  } faelle[] = {
      {"nothing stored", "", true, false, vorgabe, false},
      {"not an object", "[1,2]", true, false, vorgabe, false},
      {"too small", R"({"l":100,"t":100,"w":150,"h":120})", true, false, vorgabe, false},
      {"monitor gone", R"({"l":4000,"t":100,"w":800,"h":600})", true, false, vorgabe, false},
      {"strip only 100 wide on the monitor", R"({"l":-940,"t":100,"w":1080,"h":600})", true, false, vorgabe, false},
      {"strip 120 wide on the monitor", R"({"l":-920,"t":100,"w":1080,"h":600})", true, true, QRect(-920, 100, 1080, 600), false},
      {"fits", R"({"l":100,"t":50,"w":800,"h":600,"max":false})", true, true, QRect(100, 50, 800, 600), false},
      {"second monitor, full size, maximized", R"({"l":1920,"t":0,"w":1600,"h":860,"max":true})", true, true,
       QRect(2040, 64, 1360, 731), true},
      {"too wide only", R"({"l":50,"t":60,"w":2500,"h":700})", true, true, QRect(50, 60, 1920, 700), false},
      {"missing members keep the current ones", R"({"l":300,"w":"breit"})", true, true, QRect(300, 20, 640, 480), false},
      {"max not a Boolean", R"({"l":100,"t":50,"w":800,"h":600,"max":1})", true, true, QRect(100, 50, 800, 600), false},
      {"huge numbers", R"({"l":1e300,"t":-1e300,"w":800,"h":600})", true, false, vorgabe, false},
      {"cannot place: size and state only", R"({"l":5000,"t":5000,"w":800,"h":600,"max":true})", false, true,
       QRect(10, 20, 800, 600), true},
      {"cannot place: full size still shrinks", R"({"l":0,"t":0,"w":1920,"h":1040})", false, true,
       QRect(10, 20, 1632, 884), false},
  };
  for (const auto &fall : faelle) {
    FSystem->Lagen.clear();
    FSystem->Zustaende.clear();
    QWidget form(nullptr, Qt::Window | Qt::FramelessWindowHint);
    TERPFensterRahmen rahmen(&form, nullptr, nullptr, QStringLiteral("app.fenster"), QStringLiteral("ui.skala"));
    FSystem->Platzieren = fall.Platzieren;
    Einstellung("app.fenster", QString::fromLatin1(fall.Gespeichert));
    EXPECT_EQ(rahmen.LageLaden(), fall.Ergebnis) << fall.Name;
    EXPECT_EQ(FSystem->Geometry(&form), fall.Lage) << fall.Name;
    EXPECT_EQ(rahmen.IstMaximiert(), fall.Maximiert) << fall.Name;
    EXPECT_EQ(rahmen.NormalLage(), fall.Lage) << fall.Name;
    if (fall.Ergebnis)
      EXPECT_EQ(FormPosition(&form), TFormPosition::Designed) << fall.Name;
  }
  // Text nested deeper than the reader allows is no position.
  QWidget form(nullptr, Qt::Window | Qt::FramelessWindowHint);
  TERPFensterRahmen rahmen(&form, nullptr, nullptr, QStringLiteral("app.fenster"), QString());
  Einstellung("app.fenster", QString(200, QLatin1Char('[')) + QString(200, QLatin1Char(']')));
  EXPECT_FALSE(rahmen.LageLaden());
}

TEST_F(FensterRahmen, LageSpeichernMitNormalerLageUndMaximiert)
{
  QWidget form(nullptr, Qt::Window | Qt::FramelessWindowHint);
  TERPFensterRahmen rahmen(&form, nullptr, nullptr, QStringLiteral("app.fenster"), QString());
  Einstellung("app.fenster", R"({"l":100,"t":50,"w":800,"h":600})");
  ASSERT_TRUE(rahmen.LageLaden());
  FSystem->SetGeometry(&form, QRect(120, 70, 900, 650));
  rahmen.FensterResize();
  EXPECT_EQ(rahmen.NormalLage(), QRect(120, 70, 900, 650));
  SetRibbonWindowState(&form, Qt::WindowMaximized);
  FSystem->SetGeometry(&form, QRect(0, 0, 1920, 1040));
  rahmen.FensterResize();
  EXPECT_EQ(rahmen.NormalLage(), QRect(120, 70, 900, 650)) << "a maximized window keeps its normal bounds";
  rahmen.LageSpeichern();
  EXPECT_EQ(ERPEinstellung(QStringLiteral("app.fenster")),
            QStringLiteral(R"({"l":120,"t":70,"w":900,"h":650,"max":true})"));
  // Read back in another window: same place, maximized again.
  QWidget zweite(nullptr, Qt::Window | Qt::FramelessWindowHint);
  TERPFensterRahmen wieder(&zweite, nullptr, nullptr, QStringLiteral("app.fenster"), QString());
  ASSERT_TRUE(wieder.LageLaden());
  EXPECT_TRUE(wieder.IstMaximiert());
  EXPECT_EQ(wieder.NormalLage(), QRect(120, 70, 900, 650));
}

TEST_F(FensterRahmen, HuelleNimmtDenInhaltAufUndRandFolgtDemZustand)
{
  TTestFenster f;
  f.Rahmen->InhaltHuelleAufbauen({f.Ausnahme});
  TERPSkalaHuelle *huelle = f.Rahmen->Inhalt();
  ASSERT_NE(huelle, nullptr);
  EXPECT_EQ(f.Kopf->parentWidget(), huelle->Wurzel());
  EXPECT_EQ(Align(f.Kopf), TAlignLayout::Top) << "the alignment moves along";
  EXPECT_EQ(f.Ausnahme->parentWidget(), &f.Form);
  EXPECT_EQ(f.Status->parentWidget(), &f.Form);
  EXPECT_EQ(Align(huelle), TAlignLayout::Client);
  EXPECT_EQ(AlignMargins(huelle).right(), 6.0) << "room for the resize border";
  f.Rahmen->InhaltHuelleAufbauen();
  EXPECT_EQ(f.Rahmen->Inhalt(), huelle) << "built once";
  SetRibbonWindowState(&f.Form, Qt::WindowMaximized);
  f.Rahmen->FensterResize();
  EXPECT_EQ(AlignMargins(huelle).right(), 0.0);
  SetRibbonWindowState(&f.Form, Qt::WindowNoState);
  f.Rahmen->FensterResize();
  EXPECT_EQ(AlignMargins(huelle).right(), 6.0);
}

// --- the hull with real input -------------------------------------------------------------

// The test window with controls of every kind the hull must carry, shown.
struct TInhaltFenster : TTestFenster {
  QLineEdit *Edit = nullptr;
  QPushButton *Knopf = nullptr;
  QComboBox *Combo = nullptr;
  QPushButton *MenueKnopf = nullptr;
  QMenu *Menue = nullptr;
  QPushButton *DialogKnopf = nullptr;
  QPlainTextEdit *Text = nullptr;
  TkivDockManager *Dock = nullptr;
  int Klicks = 0;
  int MenueAusgeloest = 0;
  std::function<void()> DialogAktion;

  TInhaltFenster()
  {
    auto *flaeche = new QWidget(&Form);
    SetAlign(flaeche, TAlignLayout::Client);
    Edit = new QLineEdit(flaeche);
    Edit->setGeometry(10, 10, 120, 24);
    Knopf = new QPushButton(QStringLiteral("Knopf"), flaeche);
    Knopf->setGeometry(140, 10, 80, 24);
    QObject::connect(Knopf, &QPushButton::clicked, [this] { ++Klicks; });
    Combo = new QComboBox(flaeche);
    Combo->addItems({QStringLiteral("eins"), QStringLiteral("zwei"), QStringLiteral("drei")});
    Combo->setGeometry(230, 10, 100, 24);
    MenueKnopf = new QPushButton(QStringLiteral("Menü"), flaeche);
    MenueKnopf->setGeometry(340, 10, 80, 24);
    Menue = new QMenu(MenueKnopf);
    QObject::connect(Menue->addAction(QStringLiteral("Erster")), &QAction::triggered, [this] { ++MenueAusgeloest; });
    Menue->addAction(QStringLiteral("Zweiter"));
    QObject::connect(MenueKnopf, &QPushButton::clicked,
                     [this] { Menue->popup(MenueKnopf->mapToGlobal(QPoint(0, MenueKnopf->height()))); });
    DialogKnopf = new QPushButton(QStringLiteral("Dialog"), flaeche);
    DialogKnopf->setGeometry(430, 10, 80, 24);
    QObject::connect(DialogKnopf, &QPushButton::clicked, [this] {
      if (DialogAktion)
        DialogAktion();
    });
    Text = new QPlainTextEdit(flaeche);
    Text->setGeometry(10, 50, 300, 150);
    QStringList zeilen;
    for (int i = 0; i < 300; ++i)
      zeilen << QStringLiteral("Zeile %1 mit etwas Text, der breiter ist als das Feld selbst es zeigen kann").arg(i);
    Text->setPlainText(zeilen.join(QLatin1Char('\n')));
    Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The panels own their labels, so nothing is left behind when the window goes.
    Dock = new TkivDockManager(flaeche);
    Dock->setGeometry(320, 50, 300, 200);
    Dock->AddPanel(QStringLiteral("a"), new QLabel(QStringLiteral("A")), QStringLiteral("Panel A"))->SetOwnsContent(true);
    Dock->AddPanel(QStringLiteral("b"), new QLabel(QStringLiteral("B")), QStringLiteral("Panel B"))->SetOwnsContent(true);
    Dock->ActivatePanel(QStringLiteral("a"));
    Rahmen->InhaltHuelleAufbauen({Ausnahme});
    Rahmen->SkalaAufbauen();
    Form.show();
    (void)QTest::qWaitForWindowExposed(&Form);
    QApplication::setActiveWindow(&Form);
  }

  QGraphicsView *Ansicht() const { return Rahmen->Inhalt()->Ansicht(); }
  // The point of the view's viewport that shows the point APunkt of AWidget.
  QPoint ImBild(const QWidget *AWidget, QPointF APunkt) const
  {
    // Through the scene: a popup drawn in the view is a window of its own with its own proxy.
    const QWidget *fenster = AWidget->window();
    const QGraphicsProxyWidget *proxy = fenster->graphicsProxyWidget();
    if (proxy == nullptr)
      return Ansicht()->viewport()->mapFromGlobal(AWidget->mapToGlobal(APunkt)).toPoint();
    return Ansicht()->mapFromScene(proxy->mapToScene(AWidget->mapTo(fenster, APunkt)));
  }
  QPoint Mitte(const QWidget *AWidget) const { return ImBild(AWidget, QRectF(AWidget->rect()).center()); }
  void Klick(QPoint APunkt)
  {
    QTest::mouseClick(Ansicht()->viewport(), Qt::LeftButton, Qt::NoModifier, APunkt);
    QApplication::processEvents();
  }
  void Skala(int AProzent)
  {
    Rahmen->SkalaSetzen(AProzent, false);
    SkalaAbwarten(Rahmen);
  }
};

TEST_F(FensterRahmen, HuelleBei150EingabeKlickComboMenueUndDock)
{
  TInhaltFenster f;
  f.Skala(150);
  TERPSkalaHuelle *huelle = f.Rahmen->Inhalt();
  ASSERT_TRUE(huelle->Eingebettet());
  EXPECT_EQ(huelle->Faktor(), 1.5);
  EXPECT_NEAR(huelle->OriginalWidth(), huelle->width() / 1.5, 0.01);
  EXPECT_NEAR(huelle->Wurzel()->width(), huelle->width() / 1.5, 1.0) << "laid out at reference size";

  // The window as the ribbon and the docking see it, and glyphs rendered for the magnification.
  EXPECT_NE(f.Knopf->window(), &f.Form) << "window() stops at the embedded root";
  EXPECT_EQ(FormOfControl(f.Knopf), &f.Form);
  EXPECT_EQ(FormOfControl(f.Dock), &f.Form);
  EXPECT_EQ(FormOfControl(f.Status), &f.Form);
  EXPECT_DOUBLE_EQ(ControlPixelScale(f.Knopf), 1.5 * f.Form.devicePixelRatioF());
  EXPECT_EQ(GlyphPixelSize(f.Knopf, 16), 24);
  EXPECT_DOUBLE_EQ(ControlPixelScale(f.Status), f.Form.devicePixelRatioF()) << "the status bar is not scaled";

  // The content is drawn 1.5 times its size: the button's right edge lies 1.5 times as far out.
  const QPoint links = f.ImBild(f.Knopf, QPointF(0, 0));
  const QPoint rechts = f.ImBild(f.Knopf, QPointF(f.Knopf->width(), 0));
  EXPECT_NEAR(rechts.x() - links.x(), 1.5 * f.Knopf->width(), 1.5);

  // Typing through the window's real focus widget reaches the edit.
  f.Klick(f.Mitte(f.Edit));
  EXPECT_TRUE(f.Edit->hasFocus());
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Hallo"));
  EXPECT_EQ(f.Edit->text(), QStringLiteral("Hallo"));

  // A click at the scaled position hits the button; the unscaled position does not.
  f.Klick(f.Mitte(f.Knopf));
  EXPECT_EQ(f.Klicks, 1);
  const QPoint unskaliert = f.Knopf->mapTo(huelle->Wurzel(), QRect(f.Knopf->rect()).center());
  f.Klick(unskaliert);
  EXPECT_EQ(f.Klicks, 1) << "the unscaled point lies elsewhere";

  // The combo's list opens in the view and an entry is chosen by clicking it.
  f.Klick(f.Mitte(f.Combo));
  QAbstractItemView *liste = f.Combo->view();
  ASSERT_TRUE(liste->isVisible());
  const QRect zeile = liste->visualRect(f.Combo->model()->index(2, 0));
  // A release right after opening belongs to the opening click and is ignored by the list. The
  // list measures that time by a timer of its own, which a loaded machine may deliver late: a
  // click the list still took for the opening one leaves it open, so it is given again.
  const QDeadlineTimer frist(30000);
  do {
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    f.Klick(f.ImBild(liste->viewport(), QRectF(zeile).center()));
  } while (liste->isVisible() && f.Combo->currentIndex() != 2 && !frist.hasExpired());
  EXPECT_EQ(f.Combo->currentIndex(), 2);
  EXPECT_FALSE(liste->isVisible());

  // A menu opened from inside scales with the content and its entry is clicked.
  f.Klick(f.Mitte(f.MenueKnopf));
  ASSERT_TRUE(f.Menue->isVisible());
  const QRect eintrag = f.Menue->actionGeometry(f.Menue->actions().first());
  f.Klick(f.ImBild(f.Menue, QRectF(eintrag).center()));
  EXPECT_EQ(f.MenueAusgeloest, 1);
  EXPECT_FALSE(f.Menue->isVisible());

  // A tab of the dock manager is clicked at its scaled place.
  kivDockManager::TkivDockTabGroup *gruppe = f.Dock->FindGroupControl(QStringLiteral("b"));
  ASSERT_NE(gruppe, nullptr);
  const QPointF tab = gruppe->TabRectOf(QStringLiteral("b")).center();
  const QPoint bild = f.ImBild(gruppe, tab);
  QTest::mousePress(f.Ansicht()->viewport(), Qt::LeftButton, Qt::NoModifier, bild);
  QTest::mouseRelease(f.Ansicht()->viewport(), Qt::LeftButton, Qt::NoModifier, bild);
  QApplication::processEvents();
  ASSERT_NE(f.Dock->ActivePanel(), nullptr);
  EXPECT_EQ(f.Dock->ActivePanel()->Id(), QStringLiteral("b"));

  // A floating dock window belongs to the real window.
  f.Dock->FloatPanel(QStringLiteral("a"));
  ASSERT_EQ(f.Dock->FloatingWindowCount(), 1);
  QWidget *schwebend = reinterpret_cast<QWidget *>(f.Dock->FloatingWindow(0));
  EXPECT_EQ(schwebend->parentWidget(), &f.Form);
  EXPECT_EQ(schwebend->graphicsProxyWidget(), nullptr);
}

TEST_F(FensterRahmen, DialogAusDerHuelleIstEinEigenesFenster)
{
  TInhaltFenster f;
  f.Skala(150);
  ASSERT_TRUE(f.Rahmen->Inhalt()->Eingebettet());
  struct TBefund {
    bool Gesehen = false;
    QWidget *Eltern = nullptr;
    bool Eingebettet = true;
    bool Fenster = false;
    QWidget *FormDesKnopfs = nullptr;
  };
  TBefund modal;
  f.DialogAktion = [&] {
    QDialog d(f.DialogKnopf);
    auto *ok = new QPushButton(QStringLiteral("OK"), &d);
    QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
    kivTest::WennModal<QDialog>([&](QDialog *ADialog) {
      modal.Gesehen = true;
      modal.Eltern = ADialog->parentWidget();
      modal.Eingebettet = ADialog->graphicsProxyWidget() != nullptr;
      modal.Fenster = ADialog->windowHandle() != nullptr && ADialog->isWindow();
      modal.FormDesKnopfs = FormOfControl(ok);
      ok->click();
    });
    EXPECT_EQ(d.exec(), int(QDialog::Accepted));
  };
  f.Klick(f.Mitte(f.DialogKnopf));
  EXPECT_TRUE(modal.Gesehen);
  EXPECT_EQ(modal.Eltern, &f.Form);
  EXPECT_FALSE(modal.Eingebettet);
  EXPECT_TRUE(modal.Fenster);
  EXPECT_NE(modal.FormDesKnopfs, &f.Form) << "the dialog is its own form";

  // A dialog made first and given an inner parent later goes to the real window too; popups
  // stay in the view.
  QDialog spaeter;
  spaeter.setParent(f.Edit, Qt::Dialog);
  EXPECT_EQ(spaeter.parentWidget(), &f.Form);
  QMenu innen(f.Edit);
  EXPECT_EQ(innen.parentWidget(), f.Edit);
}

TEST_F(FensterRahmen, HundertHundertfuenfzigHundertBehaeltFokusUndScrollStand)
{
  TInhaltFenster f;
  f.Text->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(f.Text->hasFocus());
  f.Text->verticalScrollBar()->setValue(120);
  f.Text->horizontalScrollBar()->setValue(40);
  const int senkrecht = f.Text->verticalScrollBar()->value();
  const int waagrecht = f.Text->horizontalScrollBar()->value();
  ASSERT_GT(senkrecht, 0);
  ASSERT_GT(waagrecht, 0);

  f.Skala(150);
  ASSERT_TRUE(f.Rahmen->Inhalt()->Eingebettet());
  EXPECT_TRUE(f.Text->hasFocus());
  EXPECT_EQ(QApplication::focusWidget(), f.Ansicht());
  EXPECT_EQ(f.Text->verticalScrollBar()->value(), senkrecht);
  EXPECT_EQ(f.Text->horizontalScrollBar()->value(), waagrecht);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_GT(f.Text->verticalScrollBar()->value(), senkrecht) << "keys reach the text through the view";
  f.Text->verticalScrollBar()->setValue(senkrecht);
  f.Text->horizontalScrollBar()->setValue(waagrecht);

  f.Skala(125);
  EXPECT_EQ(f.Rahmen->Inhalt()->Faktor(), 1.25);
  EXPECT_TRUE(f.Text->hasFocus());

  f.Skala(100);
  TERPSkalaHuelle *huelle = f.Rahmen->Inhalt();
  EXPECT_FALSE(huelle->Eingebettet());
  EXPECT_EQ(huelle->Ansicht(), nullptr);
  EXPECT_EQ(huelle->Wurzel()->parentWidget(), huelle);
  EXPECT_EQ(f.Text->window(), &f.Form);
  EXPECT_EQ(huelle->Wurzel()->size(), huelle->size());
  EXPECT_EQ(QApplication::focusWidget(), f.Text);
  EXPECT_EQ(f.Text->verticalScrollBar()->value(), senkrecht);
  EXPECT_EQ(f.Text->horizontalScrollBar()->value(), waagrecht);
  EXPECT_DOUBLE_EQ(ControlPixelScale(f.Knopf), std::max<qreal>(f.Form.devicePixelRatioF(), 1.0));
  // The content is usable directly again.
  QTest::mouseClick(f.Knopf, Qt::LeftButton);
  EXPECT_EQ(f.Klicks, 1);
}

TEST_F(FensterRahmen, FensterUndListenUeberDenWechselHinweg)
{
  TInhaltFenster f;
  // A list made while embedded survives the way back and opens directly; made again part of
  // the view at the next switch.
  f.Skala(150);
  f.Combo->showPopup();
  QApplication::processEvents();
  QWidget *behaelter = f.Combo->view()->window();
  EXPECT_NE(behaelter->graphicsProxyWidget(), nullptr);
  f.Combo->hidePopup();
  QPointer<QWidget> wache = behaelter;
  f.Skala(100);
  ASSERT_FALSE(wache.isNull()) << "the popup is not deleted with the view";
  EXPECT_EQ(behaelter->graphicsProxyWidget(), nullptr);
  f.Combo->showPopup();
  QApplication::processEvents();
  EXPECT_TRUE(f.Combo->view()->isVisible());
  f.Combo->hidePopup();
  // A dialog made at 100 % inside the content goes to the real window when the content moves
  // into the view.
  auto *dialog = new QDialog(f.Edit);
  EXPECT_EQ(dialog->parentWidget(), f.Edit);
  f.Skala(150);
  EXPECT_EQ(dialog->parentWidget(), &f.Form);
  EXPECT_NE(f.Combo->view()->window()->graphicsProxyWidget(), nullptr);
  dialog->show();
  QApplication::processEvents();
  EXPECT_EQ(dialog->graphicsProxyWidget(), nullptr);
  EXPECT_NE(dialog->windowHandle(), nullptr);
  delete dialog;
}

TEST_F(FensterRahmen, RibbonImInhaltBedientDasEchteFenster)
{
  TTestFenster f;
  auto *ribbon = new TKivRibbon(&f.Form);
  SetAlign(ribbon, TAlignLayout::Top);
  ribbon->SetUseAsFormCaption(true);
  ribbon->SetShowWindowButtons(true);
  f.Rahmen->InhaltHuelleAufbauen();
  f.Form.show();
  (void)QTest::qWaitForWindowExposed(&f.Form);
  f.Rahmen->SkalaSetzen(150, false);
  SkalaAbwarten(f.Rahmen);
  ASSERT_TRUE(f.Rahmen->Inhalt()->Eingebettet());
  EXPECT_EQ(ribbon->OwningForm(), &f.Form);
  QGraphicsView *ansicht = f.Rahmen->Inhalt()->Ansicht();
  const QGraphicsProxyWidget *proxy = ribbon->window()->graphicsProxyWidget();
  ASSERT_NE(proxy, nullptr);
  const QPointF mitte = ribbon->WindowButtonBounds(TKivRibbonWindowButton::rwbMaximize).center();
  const QPoint bild = ansicht->mapFromScene(proxy->mapToScene(ribbon->mapTo(ribbon->window(), mitte)));
  QTest::mouseClick(ansicht->viewport(), Qt::LeftButton, Qt::NoModifier, bild);
  QApplication::processEvents();
  EXPECT_TRUE(FSystem->WindowState(&f.Form).testFlag(Qt::WindowMaximized)) << "the real window, not the embedded root";
  EXPECT_FALSE(FSystem->WindowState(ribbon->window()).testFlag(Qt::WindowMaximized));
  EXPECT_TRUE(EmbeddedRootsOf(&f.Form).contains(ribbon->window()));
}

// --- against the server -------------------------------------------------------------------

class FensterRahmenServer : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    // A connection another test opened keeps the address it had then; this suite's is read anew.
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    FServer = new kivTest::TKivServer();
    if (FServer->Laeuft())
      FServer->ClientAnbinden();
  }
  static void TearDownTestSuite()
  {
    FinalizeUERPConnectionEinstellungen();
    FinalizeUERPConnectionAnmeldung();
    FinalizeUERPConnection();
    kivTest::TKivServer::ClientLoesen();
    delete FServer;
    FServer = nullptr;
  }
  static inline kivTest::TKivServer *FServer = nullptr;
};

TEST_F(FensterRahmenServer, PlusSpeichertSofortAufDemServer)
{
  ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString();
  QString fehler;
  ASSERT_TRUE(ERPAnmelden(FServer->AdminLogin(), FServer->AdminPasswort(), fehler)) << fehler.toStdString();
  ERPEinstellungService()->SetEinstellung(QStringLiteral("ui.skala"), QStringLiteral("125"));
  ERPEinstellungenLaden();
  TTestFenster f;
  f.Rahmen->SkalaAufbauen();
  f.Rahmen->SkalaLaden();
  EXPECT_EQ(f.Rahmen->Skala(), 125);
  f.Rahmen->SkalaPlus()->click();
  EXPECT_EQ(ERPEinstellungService()->GetEinstellung(QStringLiteral("ui.skala")), QStringLiteral("135"))
      << "on the server without waiting for other settings";
}

} // namespace
