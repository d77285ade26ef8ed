/*
 * Checks the shared base of the kivERP controls: theme palette, hooks for rights, translation,
 * messages and questions, colour mixing, border sides and the flat background. Palette and hooks
 * are global state, so a test installs what it needs and this is cleared again at the end. Without
 * a hook a real QMessageBox opens and blocks the caller, so BoxAntwort is scheduled first and
 * answers from a timer inside the box's event loop. TestFeld logs its name whenever it is applied,
 * which makes the order of a tree walk visible.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "controls/kivERP.Basis.h"

namespace {

// Clears every hook a test installed, so tests do not leak into each other.
class Basis : public ::testing::Test {
protected:
  void TearDown() override
  {
    ERPRechtPruefer = nullptr;
    ERPSchluesselUebersetzer = nullptr;
    ERPUebersetzer = nullptr;
    ERPMeldungAnzeiger = nullptr;
    ERPFrageSteller = nullptr;
    // InitializeKivERPBasis takes effect only once and would not bring the defaults back, so the
    // palette is replaced explicitly.
    ERPSetzeThemePalette(TKivERPThemePalette());
  }
};

// Answers the next modal message box: records what it showed, then presses a key or a button.
struct BoxAntwort {
  QString Titel, Text;
  QMessageBox::StandardButton Default = QMessageBox::NoButton;
  bool Gesehen = false;

  // Call this before the code that opens the box, since that call blocks until the box closes. The
  // timer polls every 10 ms and does nothing until a QMessageBox is the active modal widget. This
  // object must live until then, because the lambda writes through this.
  void Planen(std::function<void(QMessageBox *)> AAktion)
  {
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [this, timer, AAktion] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box)
        return;
      Gesehen = true;
      Titel = box->windowTitle();
      Text = box->text();
      Default = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
      // Stopped before the action runs, so that one Planen answers one box. deleteLater is needed
      // because the timer is still emitting its signal at this point.
      timer->stop();
      timer->deleteLater();
      AAktion(box);
    });
    timer->start();
  }
};

// Sends the key to the box itself, whose dialog handling turns Return into a click on the default
// button. The result thus depends on which button the box made the default.
void Enter(QMessageBox *ABox)
{
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(ABox, &press);
}

// A line edit that is also a bound control. Its object name serves as field name and as log entry;
// the log belongs to the test and must outlive the control.
class TestFeld : public QLineEdit, public IKivERPControl {
public:
  TestFeld(const QString &AName, QStringList *AProtokoll, QWidget *AParent = nullptr)
      : QLineEdit(AParent), FProtokoll(AProtokoll)
  {
    setObjectName(AName);
  }
  QString ERPGetFeld() const override { return objectName(); }
  QString ERPGetRecht() const override { return ERPRecht; }
  QString ERPGetUebersetzung() const override { return QString(); }
  void ERPAnwenden() override
  {
    ERPRechtAnwenden(this, ERPRecht, ERPRechteModus);
    FProtokoll->append(objectName());
    if (BeimAnwenden)
      BeimAnwenden();
  }
  QString ERPRecht;
  TKivERPRechteModus ERPRechteModus = TKivERPRechteModus::rmVerbergen;
  std::function<void()> BeimAnwenden;

private:
  QStringList *FProtokoll;
};

} // namespace

TEST_F(Basis, PaletteStartsWithTheDefaultsAndIsAPlainValue)
{
  InitializeKivERPBasis();
  const TKivERPThemePalette p = ERPThemePalette();
  const QRgb erwartet[12] = {0xFF2B579A, 0xFF2B579A, 0xFFFFFFFF, 0xFFEAF3FA, 0xFFF3F6FA, 0xFFB8C4D2,
                             0xFFD5DCE5, 0xFF1F1F1F, 0xFF5B6B7F, 0xFFCDE8F7, 0xFFE5F3FB, 0xFFFFF4CE};
  const QRgb ist[12] = {p.Akzent, p.Kopf,  p.Inhalt,  p.Navigation, p.Sekundaer, p.Rahmen,
                        p.Linie,  p.Text,  p.TextGedaempft, p.Auswahl, p.Hover, p.Hinweis};
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(ist[i], erwartet[i]) << i;

  TKivERPThemePalette dunkel = p;
  dunkel.Inhalt = 0xFF202020;
  TKivERPThemePalette kopie = ERPThemePalette();
  kopie.Text = 0xFF00FF00;  // a copy: changing it changes nothing
  EXPECT_NE(kopie, ERPThemePalette());
  EXPECT_EQ(ERPThemePalette(), p);
  ERPSetzeThemePalette(dunkel);
  EXPECT_EQ(ERPThemePalette().Inhalt, 0xFF202020u);
  InitializeKivERPBasis();  // the unit initializes once; a second call does not reset a theme
  EXPECT_EQ(ERPThemePalette().Inhalt, 0xFF202020u);
}

TEST_F(Basis, RightsAndTranslationHooks)
{
  // Unset hooks: everything granted, texts unchanged.
  EXPECT_TRUE(ERPHatRecht("artikel:loeschen"));
  EXPECT_EQ(ERPUebersetze("Speichern"), QStringLiteral("Speichern"));
  EXPECT_EQ(ERPUebersetzeSchluessel("k.titel", "Vorgabe"), QStringLiteral("Vorgabe"));

  QStringList gefragt;
  // Denies everything and records the question, so a right granted below shows that the hook was
  // not asked.
  ERPRechtPruefer = [&](const QString &ARecht) {
    gefragt << ARecht;
    return false;
  };
  EXPECT_TRUE(ERPHatRecht(""));
  EXPECT_TRUE(ERPHatRecht(" \t\r\n"));
  EXPECT_FALSE(ERPHatRecht(" artikel:loeschen "));
  EXPECT_EQ(gefragt, QStringList{" artikel:loeschen "});  // the untrimmed text reaches the hook

  int uebersetzt = 0;
  ERPUebersetzer = [&](const QString &AText) {
    ++uebersetzt;
    return AText == "Speichern" ? QStringLiteral("Save") : QStringLiteral("%s of %d");
  };
  EXPECT_EQ(ERPUebersetze(""), QString());
  EXPECT_EQ(uebersetzt, 0);
  EXPECT_EQ(ERPUebersetze("Speichern"), QStringLiteral("Save"));
  // The format is translated first and filled afterwards: "%s von %d" becomes "%s of %d", then
  // "Seite" and 3 go in. The arguments are not translated, otherwise "Seite" would itself have
  // come back as "%s of %d".
  EXPECT_EQ(ERPUebersetzeFormat("%s von %d", {"Seite", 3}), QStringLiteral("Seite of 3"));
  EXPECT_THROW(ERPUebersetzeFormat("%s von %d", {"Seite"}), EConvertError);

  ERPSchluesselUebersetzer = [](const QString &ASchluessel, const QString &ADefault) {
    return ASchluessel + "|" + ADefault;
  };
  // A blank key skips the key hook and yields the default. ERPUebersetzer is still set and would
  // have changed "Vorgabe", so the default does not pass through it.
  EXPECT_EQ(ERPUebersetzeSchluessel("  ", "Vorgabe"), QStringLiteral("Vorgabe"));
  EXPECT_EQ(ERPUebersetzeSchluessel("k.titel", "Vorgabe"), QStringLiteral("k.titel|Vorgabe"));
}

TEST_F(Basis, RechtAnwendenHidesOrDisablesRealWidgets)
{
  QWidget form;
  auto *feld = new QLineEdit(&form);
  // isVisible is true only if the parents are shown too, so the checks below need the form shown.
  form.show();
  bool erlaubt = false;
  ERPRechtPruefer = [&](const QString &) { return erlaubt; };

  // Starts disabled so that the check below shows rmVerbergen switching the widget on again, not
  // merely leaving it alone.
  feld->setEnabled(false);
  ERPRechtAnwenden(feld, "kunden:bearbeiten", TKivERPRechteModus::rmVerbergen);
  EXPECT_TRUE(feld->isHidden());
  EXPECT_TRUE(feld->isEnabled());  // hidden, but enabled
  erlaubt = true;
  ERPRechtAnwenden(feld, "kunden:bearbeiten", TKivERPRechteModus::rmVerbergen);
  EXPECT_TRUE(feld->isVisible());

  erlaubt = false;
  feld->hide();
  ERPRechtAnwenden(feld, "kunden:bearbeiten", TKivERPRechteModus::rmDeaktivieren);
  EXPECT_TRUE(feld->isVisible());  // always made visible
  EXPECT_FALSE(feld->isEnabled());
  erlaubt = true;
  ERPRechtAnwenden(feld, "kunden:bearbeiten", TKivERPRechteModus::rmDeaktivieren);
  EXPECT_TRUE(feld->isEnabled());

  erlaubt = false;
  ERPRechtAnwenden(feld, "", TKivERPRechteModus::rmDeaktivieren);  // no right needed
  EXPECT_TRUE(feld->isEnabled());
  EXPECT_NO_THROW(ERPRechtAnwenden(nullptr, "x", TKivERPRechteModus::rmVerbergen));
}

TEST_F(Basis, AnwendenRekursivReachesNestedControlsInOrder)
{
  QStringList protokoll;
  QWidget form;
  // The tree under form in creation order: a, the group with b and c inside, d, e. Qt keeps
  // children in that order, and the expected log relies on it.
  auto *wurzelFeld = new TestFeld("a", &protokoll, &form);
  auto *gruppe = new QGroupBox(&form);
  auto *innen = new QWidget(gruppe);
  auto *tief = new TestFeld("b", &protokoll, innen);
  new TestFeld("c", &protokoll, tief);  // a bound control inside a bound control
  auto *layout = new QVBoxLayout(gruppe);
  layout->addWidget(innen);
  auto *spaet = new TestFeld("d", &protokoll, &form);
  auto *opfer = new TestFeld("e", &protokoll, &form);
  wurzelFeld->ERPRecht = "m:x";
  // a is reached first, so e vanishes while the walk is under way and must not be touched
  // afterwards. The callback does not reset opfer, so form may be walked only once.
  wurzelFeld->BeimAnwenden = [&] { delete opfer; };  // a control removing a later sibling
  ERPRechtPruefer = [](const QString &) { return false; };

  TestFeld selbst("selbst", &protokoll);
  new TestFeld("kind", &protokoll, &selbst);
  ERPAnwendenRekursiv(&selbst);
  EXPECT_EQ(protokoll, QStringList{"kind"});  // the object itself is not applied

  protokoll.clear();
  ERPAnwendenRekursiv(&form);
  // b is reached through the plain widgets around it and c through b; e is missing because a
  // deleted it before its turn.
  EXPECT_EQ(protokoll, (QStringList{"a", "b", "c", "d"}));
  // isHidden reports the control's own state; isVisible would be false for both, as form is never
  // shown.
  EXPECT_TRUE(wurzelFeld->isHidden());
  EXPECT_FALSE(spaet->isHidden());
  ERPAnwendenRekursiv(nullptr);
}

TEST_F(Basis, MeldungAndFrageUseTheirHooks)
{
  QStringList aufrufe;
  ERPMeldungAnzeiger = [&](const QString &ATitel, const QString &AText) { aufrufe << ATitel + "|" + AText; };
  ERPFrageSteller = [&](const QString &ATitel, const QString &AText) {
    aufrufe << ATitel + "?" + AText;
    return AText == "ja";
  };
  ERPMeldung("Gespeichert");
  ERPMeldung("Text", "Titel");
  EXPECT_TRUE(ERPFrage("ja", "T"));
  EXPECT_FALSE(ERPFrage("nein"));
  // ERPMeldung and ERPFrage take the text first, while the hooks receive the title first; an
  // omitted title arrives empty.
  EXPECT_EQ(aufrufe, (QStringList{"|Gespeichert", "Titel|Text", "T?ja", "?nein"}));

  QList<TModalResult> ergebnisse;
  // With a callback the answer goes there and the return value is mrNone; without one, as further
  // down, the answer is returned directly.
  EXPECT_EQ(ERPFrageErgebnis("ja", [&](TModalResult R) { ergebnisse << R; }), mrNone);
  EXPECT_EQ(ERPFrageErgebnis("nein", [&](TModalResult R) { ergebnisse << R; }), mrNone);
  EXPECT_EQ(ergebnisse, (QList<TModalResult>{mrYes, mrNo}));
  EXPECT_EQ(ERPFrageErgebnis("ja"), mrYes);
  EXPECT_EQ(ERPFrageErgebnis("nein"), mrNo);
  EXPECT_EQ(aufrufe.last(), QStringLiteral("?nein"));  // asked with an empty title
}

TEST_F(Basis, WithoutHooksPlainBoxesShowOnlyTheText)
{
  BoxAntwort meldung;
  meldung.Planen([](QMessageBox *ABox) { ABox->accept(); });
  ERPMeldung("Der Vorgang ist fertig.", "Verloren");
  ASSERT_TRUE(meldung.Gesehen);
  EXPECT_EQ(meldung.Text, QStringLiteral("Der Vorgang ist fertig."));
  EXPECT_FALSE(meldung.Titel.contains("Verloren"));

  BoxAntwort frage;
  frage.Planen(Enter);
  EXPECT_FALSE(ERPFrage("Wirklich löschen?", "Titel"));  // Enter takes the default: No
  ASSERT_TRUE(frage.Gesehen);
  EXPECT_EQ(frage.Text, QStringLiteral("Wirklich löschen?"));
  EXPECT_EQ(frage.Default, QMessageBox::No);

  BoxAntwort ja;
  ja.Planen([](QMessageBox *ABox) { ABox->button(QMessageBox::Yes)->click(); });
  int aufrufe = 0;
  TModalResult antwort = mrNone;
  ERPFrageErgebnis("Weiter?", [&](TModalResult R) {
    ++aufrufe;
    antwort = R;
  });
  EXPECT_EQ(aufrufe, 1);
  EXPECT_EQ(antwort, mrYes);
}

TEST_F(Basis, ColourMathsRoundsHalfToEven)
{
  // F is the share of B: each colour channel is A + (B - A) * F, with F limited to 0..1 and alpha
  // taken from A. A half goes to the even neighbour, so 1.5 and 2.5 both give 2.
  struct Misch {
    QRgb A, B;
    float F;
    QRgb Erwartet;
  } mischungen[] = {
      {0xFF000000, 0xFFFFFFFF, 0.5f, 0xFF808080},   // 127.5 -> 128
      {0xFF000000, 0xFF030303, 0.5f, 0xFF020202},   // 1.5 -> 2
      {0xFF000000, 0xFF050505, 0.5f, 0xFF020202},   // 2.5 -> 2
      {0x80102030, 0xFFFFFFFF, 2.0f, 0x80FFFFFF},   // above 1: B's channels, A's alpha
      {0x80102030, 0xFFFFFFFF, 0.0f, 0x80102030},
      {0x80102030, 0xFFFFFFFF, -3.0f, 0x80102030},
      {0xFFFF0000, 0xFF0000FF, 0.25f, 0xFFBF0040}, // 191.25 -> 191, 63.75 -> 64
  };
  for (const auto &m : mischungen)
    EXPECT_EQ(ERPFarbeMischen(m.A, m.B, m.F), m.Erwartet) << std::hex << m.A << " " << m.F;

  // F runs from -1 (black) to 1 (white) and is limited to that range. Positive values add a share
  // of the distance to 255, negative ones scale the channel down: 7 at -0.5 is 7 * 0.5 = 3.5.
  // Alpha is kept.
  struct Hell {
    QRgb C;
    float F;
    QRgb Erwartet;
  } hell[] = {
      {0xFF808080, -1.0f, 0xFF000000}, {0xFF808080, 2.0f, 0xFFFFFFFF}, {0xFF808080, -5.0f, 0xFF000000},
      {0xFF808080, 0.0f, 0xFF808080},  {0x40808080, 0.5f, 0x40C0C0C0}, // 128 + 63.5 = 191.5 -> 192
      {0xFF050505, -0.5f, 0xFF020202},                                 // 2.5 -> 2
      {0xFF070707, -0.5f, 0xFF040404},                                 // 3.5 -> 4
  };
  for (const auto &h : hell)
    EXPECT_EQ(ERPFarbeAufhellen(h.C, h.F), h.Erwartet) << std::hex << h.C << " " << h.F;

  // Comparisons with NaN are false, so a limit by comparison alone may let it through; the colour
  // must come back unchanged.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(ERPFarbeMischen(0xFF102030, 0xFFFFFFFF, nan), 0xFF102030u);
  EXPECT_EQ(ERPFarbeAufhellen(0xFF102030, nan), 0xFF102030u);
}

TEST_F(Basis, RahmenSeitenFromLetters)
{
  const TSides alle = TSide::Left | TSide::Top | TSide::Right | TSide::Bottom;
  EXPECT_EQ(ERPRahmenSeiten("lr", alle), TSides(TSide::Left | TSide::Right));
  // Unknown letters alone give no side at all; the default set is used only for an empty text.
  EXPECT_EQ(ERPRahmenSeiten("x", alle), TSides());
  EXPECT_EQ(ERPRahmenSeiten("", TSide::Top), TSides(TSide::Top));
  EXPECT_EQ(ERPRahmenSeiten("B-t,B", {}), TSides(TSide::Bottom | TSide::Top));
  EXPECT_EQ(ERPRahmenSeiten("LTRB", {}), alle);
}

TEST_F(Basis, FlachHintergrundPaintsContentAndBorderOnlyOnTheControl)
{
  TKivERPThemePalette p;
  p.Inhalt = 0xFF336699;
  p.Rahmen = 0xFFCC0000;
  ERPSetzeThemePalette(p);

  QWidget feld;
  feld.resize(60, 40);
  feld.setStyleSheet("QPushButton { color: red; }");
  auto *kind = new QWidget(&feld);
  // Makes a plain QWidget paint style sheet backgrounds and borders, so a rule that spread to
  // children would show as a border pixel at the child's corner (20, 10).
  kind->setAttribute(Qt::WA_StyledBackground, true);
  kind->setGeometry(20, 10, 20, 20);
  ERPFlachHintergrundAnwenden(&feld);

  QImage bild = feld.grab().toImage();
  EXPECT_EQ(bild.pixel(0, 0), p.Rahmen);
  EXPECT_EQ(bild.pixel(59, 39), p.Rahmen);
  EXPECT_EQ(bild.pixel(5, 5), p.Inhalt);
  EXPECT_NE(bild.pixel(20, 10), p.Rahmen);  // the child has no border of its own
  EXPECT_TRUE(feld.styleSheet().contains("QPushButton { color: red; }"));

  // The palette is captured when applied; applying again replaces the earlier rule.
  p.Inhalt = 0xFF00AA00;
  ERPSetzeThemePalette(p);
  EXPECT_EQ(feld.grab().toImage().pixel(5, 5), 0xFF336699u);
  ERPFlachHintergrundAnwenden(&feld);
  bild = feld.grab().toImage();
  EXPECT_EQ(bild.pixel(5, 5), 0xFF00AA00u);
  // The widget's own sheet has no background-color, so one hit means the second call replaced its
  // rule rather than adding another.
  EXPECT_EQ(feld.styleSheet().count("background-color"), 1);
  ERPFlachHintergrundAnwenden(nullptr);
}

TEST_F(Basis, UnsetRecordHooksAreTestable)
{
  // Readers test these before calling; all are empty until a higher unit fills them.
  EXPECT_FALSE(ERPLookupLader);
  EXPECT_FALSE(ERPKontextLookupLader);
  EXPECT_FALSE(ERPLookupDialogOeffner);
  EXPECT_FALSE(ERPGridDatenLader);
  EXPECT_FALSE(ERPDatensatzAnleger);
  EXPECT_FALSE(ERPDatensatzLoescher);
  EXPECT_FALSE(ERPDatensatzEinfueger);
  EXPECT_FALSE(ERPDatensatzAktualisierer);
  EXPECT_FALSE(ERPGridDialogOeffner);
  EXPECT_FALSE(ERPDatensatzDialogOeffner);
  EXPECT_FALSE(ERPDatensatzLader);

  ERPDatensatzLader = [](const QString &AModul, const QString &AId, TKivERPGridZeile &AZeile) {
    AZeile = {AId, 7, {AModul}};
    return true;
  };
  TKivERPGridZeile zeile;
  EXPECT_TRUE(ERPDatensatzLader("artikel", "12", zeile));
  EXPECT_EQ(zeile, (TKivERPGridZeile{"12", 7, {"artikel"}}));
  // TearDown does not clear this hook, so the test has to.
  ERPDatensatzLader = nullptr;
}
