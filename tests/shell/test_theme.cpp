// The theme: its index rules, palettes, status colours, the stored choice with "--theme=", the
// style sheet's sources and compaction, the ribbon styler's colours, the thin glyph names and the
// recolouring of design colours across theme switches.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

#include "connection/uERPConnection.Einstellungen.h"
#include "controls/kivERP.Basis.h"
#include "mask/kivERP.Linie.h"
#include "mask/kivERP.Rechteck.h"
#include "ribbon/kivRibbon.BackstageSection.h"
#include "ribbon/kivRibbon.Glyphs.h"
#include "ribbon/kivRibbon.SVGImage.h"
#include "ribbon/kivRibbon.Styler.h"
#include "shell/uERPTheme.h"

using namespace kivRibbon;

namespace {

// Every test starts from a known desktop appearance and the light theme without a style sheet.
class Theme : public ::testing::Test {
protected:
  void SetUp() override { WindowsDunkelHook = [this] { return FDesktopDunkel; }; }
  void TearDown() override
  {
    WindowsDunkelHook = [] { return false; };
    ThemeSetzen(ThemeHell, false, {QStringLiteral("--style=platform")});
    WindowsDunkelHook = nullptr;
  }
  bool FDesktopDunkel = false;
};

TEST_F(Theme, EffektivesThemeTabelle)
{
  struct Fall { int Index; bool Desktop; int Erwartet; };
  const Fall faelle[] = {{0, false, 1}, {0, true, 2}, {1, true, 1}, {2, false, 2}, {3, true, 1},
                         {3, false, 1}, {4, true, 4}, {-1, false, -1}, {255, true, 255}};
  for (const Fall &f : faelle) {
    FDesktopDunkel = f.Desktop;
    EXPECT_EQ(EffektivesTheme(f.Index), f.Erwartet) << f.Index << " desktop dark " << f.Desktop;
  }
}

TEST_F(Theme, PaletteFuerTabelle)
{
  const TKivERPThemePalette hell = PaletteFuer(1);
  EXPECT_EQ(hell.Akzent, 0xFF1264A3u);
  EXPECT_EQ(hell.Kopf, 0xFF1264A3u);
  EXPECT_EQ(hell.Inhalt, 0xFFFFFFFFu);
  EXPECT_EQ(hell.Navigation, 0xFFE6EEF7u);
  EXPECT_EQ(hell.Sekundaer, 0xFFEEF3F8u);
  EXPECT_EQ(hell.Rahmen, 0xFFBFD0E2u);
  EXPECT_EQ(hell.Linie, 0xFFD7E2EEu);
  EXPECT_EQ(hell.Text, 0xFF14263Bu);
  EXPECT_EQ(hell.TextGedaempft, 0xFF5B7391u);
  EXPECT_EQ(hell.Auswahl, 0xFFCFE3F7u);
  EXPECT_EQ(hell.Hover, 0xFFE4EFFAu);
  EXPECT_EQ(hell.Hinweis, 0xFFFFF2C8u);
  const TKivERPThemePalette dunkel = PaletteFuer(2);
  EXPECT_EQ(dunkel.Akzent, 0xFF1F5C8Au);
  EXPECT_EQ(dunkel.Kopf, 0xFF2E2E2Eu);
  EXPECT_EQ(dunkel.Inhalt, 0xFFDCDCDCu);
  EXPECT_EQ(dunkel.Navigation, 0xFF8A8A8Au);
  EXPECT_EQ(dunkel.Sekundaer, 0xFFCFCFCFu);
  EXPECT_EQ(dunkel.Rahmen, 0xFF9A9A9Au);
  EXPECT_EQ(dunkel.Linie, 0xFFB8B8B8u);
  EXPECT_EQ(dunkel.Text, 0xFF1F1F1Fu);
  EXPECT_EQ(dunkel.TextGedaempft, 0xFF4A4A4Au);
  EXPECT_EQ(dunkel.Auswahl, 0xFFB9B9B9u);
  EXPECT_EQ(dunkel.Hover, 0xFFC8C8C8u);
  EXPECT_EQ(dunkel.Hinweis, 0xFFE8DFA8u);
  // Anything but 2 is light.
  for (int e : {0, 1, 3, 7, -2})
    EXPECT_EQ(PaletteFuer(e), hell) << e;
}

TEST_F(Theme, StatusFarbeTabelle)
{
  struct Fall { const char *Status; QRgb Hell; QRgb Dunkel; };
  const Fall faelle[] = {{"erledigt", 0xFF8A8A8A, 0xFF6E6E6E}, {"ERLEDIGT", 0xFF8A8A8A, 0xFF6E6E6E},
                         {"Faellig", 0xFFC43E1C, 0xFFB03A1A}, {"uebergeben", 0xFF1264A3, 0xFF1F5C8A},
                         {"offen", 0xFF14263B, 0xFF1F1F1F}, {"", 0xFF14263B, 0xFF1F1F1F},
                         {" erledigt", 0xFF14263B, 0xFF1F1F1F}};
  const QStringList ohneStyle{QStringLiteral("--style=platform")};
  for (int index : {1, 2, 0}) {
    FDesktopDunkel = true;  // index 0 follows the desktop: dark
    ThemeSetzen(index, false, ohneStyle);
    const bool dunkel = index != 1;
    EXPECT_EQ(IstDunkel(), dunkel) << index;
    for (const Fall &f : faelle)
      EXPECT_EQ(StatusFarbe(QString::fromUtf8(f.Status)), dunkel ? f.Dunkel : f.Hell) << f.Status << " theme " << index;
  }
}

TEST_F(Theme, GespeichertesThemeMitArgument)
{
  struct Fall { const char *Gespeichert; QStringList Argumente; int Erwartet; };
  const Fall faelle[] = {
      {"hell", {}, 1},
      {"DUNKEL", {}, 2},
      {"Orvandt", {}, 3},
      {"system", {}, 0},
      {"", {}, 0},
      {"blau", {}, 0},
      {"hell", {"--theme=dunkel"}, 2},
      {"hell", {"--theme=blau"}, 0},
      {"dunkel", {"--theme=hell", "x", "--theme=orvandt"}, 3},  // the last one counts
      {"dunkel", {"--theme=\"hell\""}, 0},                      // quotes are not trimmed
      {"dunkel", {"--theme"}, 2},                               // no "=": not the switch
      {"dunkel", {"--theme="}, 0},
  };
  ERPEinstellungenLaden();
  for (const Fall &f : faelle) {
    ERPEinstellungSetzen(QStringLiteral("ui.style"), QString::fromUtf8(f.Gespeichert));
    EXPECT_EQ(GespeichertesTheme(f.Argumente), f.Erwartet) << f.Gespeichert << " " << f.Argumente.join(' ').toStdString();
    // The argument never changes what is stored.
    EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QString::fromUtf8(f.Gespeichert));
  }
}

TEST_F(Theme, SpeichernSchreibtDenSchluessel)
{
  const QStringList ohneStyle{QStringLiteral("--style=platform")};
  ERPEinstellungenLaden();
  ERPEinstellungSetzen(QStringLiteral("ui.style"), QStringLiteral("dunkel"));
  ThemeSetzen(ThemeHell, false, ohneStyle);
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QStringLiteral("dunkel")) << "store false writes nothing";
  ThemeSetzen(ThemeHaus, true, ohneStyle);
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QStringLiteral("orvandt"));
  EXPECT_EQ(AktivesTheme(), 3);
  EXPECT_EQ(ThemePalette(), PaletteFuer(1)) << "the house style looks like the light theme";
  EXPECT_EQ(ERPThemePalette(), PaletteFuer(1));
  // The file written by the transfer holds the choice for the next start.
  QFile datei(ERPEinstellungsDatei());
  ASSERT_TRUE(datei.open(QIODevice::ReadOnly));
  EXPECT_TRUE(datei.readAll().contains("\"ui.style\":\"orvandt\""));
  ThemeSetzen(ThemeDunkel, true, ohneStyle);
  EXPECT_EQ(ERPEinstellung(QStringLiteral("ui.style")), QStringLiteral("dunkel"));
  EXPECT_EQ(ERPThemePalette(), PaletteFuer(2));
}

TEST_F(Theme, StyleQuellen)
{
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString programm = tmp.filePath(QStringLiteral("a/b/c/bin"));
  QDir().mkpath(programm);
  const auto schreiben = [](const QString &APfad, const QByteArray &AText) {
    QDir().mkpath(QFileInfo(APfad).absolutePath());
    QFile f(APfad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AText);
  };
  // Installed styles: found in the parents of the program folder, the nearest first.
  const QString fern = tmp.filePath(QStringLiteral("kivComponents/Styles/OrvandtDark.Style"));
  const QString nah = tmp.filePath(QStringLiteral("a/b/kivComponents/Styles/OrvandtLight.Style"));
  schreiben(fern, "QWidget { color: #010203; }");
  schreiben(nah, "QWidget { color: #040506; }");
  EXPECT_EQ(StyleDateiSuchen(1, {}, programm), nah);
  EXPECT_EQ(StyleDateiSuchen(2, {}, programm), fern);
  EXPECT_EQ(StyleDateiSuchen(0, {}, programm), QString()) << "no style name for other themes";
  // Six folders at most above the program folder: the tmp root is the fourth parent here, the
  // seventh of a deeper one.
  const QString tief = tmp.filePath(QStringLiteral("a/b/c/d/e/f/bin"));
  QDir().mkpath(tief);
  EXPECT_EQ(StyleDateiSuchen(2, {}, tief), QString());
  EXPECT_EQ(StyleDateiSuchen(2, {}, tmp.filePath(QStringLiteral("a/b/c/d/e/bin"))), fern);

  // "--style=": the first existing file wins, with quotes trimmed; "platform" stops the search.
  const QString eigen = tmp.filePath(QStringLiteral("mein stil.qss"));
  schreiben(eigen, "QLabel { font-size: 20pt; }");
  EXPECT_EQ(StyleDateiSuchen(1, {"--style=/gibt/es/nicht", "--style=\"" + eigen + "\""}, programm), eigen);
  EXPECT_EQ(StyleDateiSuchen(1, {"--style=/gibt/es/nicht"}, programm), nah);
  EXPECT_EQ(StyleDateiSuchen(1, {"--style=PLATFORM", "--style=" + eigen}, programm), QString());

  // ThemeSetzen loads the named file, compacts it and exports the active sheet.
  const QString export1 = tmp.filePath(QStringLiteral("export.qss"));
  EXPECT_TRUE(ThemeSetzen(ThemeHell, false, {"--style=" + eigen, "--style-export=\"" + export1 + "\""}));
  EXPECT_EQ(AktiverStyle(), QStringLiteral("QLabel { font-size: 13pt; }"));
  EXPECT_EQ(qApp->styleSheet(), AktiverStyle());
  QFile ex(export1);
  ASSERT_TRUE(ex.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(ex.readAll()), AktiverStyle());

  // "--style=platform": the plain platform style with the theme's palette, whatever else exists.
  EXPECT_FALSE(ThemeSetzen(ThemeDunkel, false, {"--style=platform", "--style=" + eigen}));
  EXPECT_EQ(AktiverStyle(), QString());
  EXPECT_EQ(qApp->styleSheet(), QString());
  EXPECT_STREQ(QApplication::style()->metaObject()->className(), "QFusionStyle");
  EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), PaletteFuer(2).Inhalt);
  EXPECT_EQ(QApplication::palette().color(QPalette::WindowText).rgba(), PaletteFuer(2).Text);

  // A style that cannot be read as text falls back to the platform style; the palette still applies.
  const QString kaputt = tmp.filePath(QStringLiteral("kaputt.qss"));
  schreiben(kaputt, QByteArray("QLabel { color: \xff\xfe; }"));
  EXPECT_FALSE(ThemeSetzen(ThemeHell, false, {"--style=" + kaputt}));
  EXPECT_EQ(qApp->styleSheet(), QString());
  EXPECT_EQ(ERPThemePalette(), PaletteFuer(1));
}

TEST_F(Theme, StyleKompaktierenRegeln)
{
  struct Fall { const char *Ein; const char *Aus; };
  const Fall faelle[] = {
      {"QLineEdit { height: 30px; width: 100px; color: red; }", "QLineEdit { color: red; }"},
      {"QPushButton#ok { min-width: 3px; height: 24px }", "QPushButton#ok { min-width: 3px}"},
      {"QComboBox { height: 0px; width: 10px }", "QComboBox { height: 0px; width: 10px }"},  // no fixed height
      {"QLabel { height: 30px; }", "QLabel { height: 30px; }"},  // not an input control
      {"QGroupBox { HEIGHT: 12px; }", "QGroupBox { }"},
      {"QLabel { font-size: 18pt; } QLabel#b { font-size: 17px } QLabel#c { font-size: 15pt; }",
       "QLabel { font-size: 13pt; } QLabel#b { font-size: 11px } QLabel#c { font-size: 11pt; }"},
      {"QLabel { font-size: 14pt; } QLabel#d { font-size: 24.5pt }", "QLabel { font-size: 14pt; } QLabel#d { font-size: 13pt }"},
      {"/* QLineEdit { height: 3px } */ QWidget { height: 3px }", " QWidget { height: 3px }"},
      {"QWidget { color: red", "QWidget { color: red"},  // an unclosed rule stays as it is
      {"", ""},
  };
  for (const Fall &f : faelle)
    EXPECT_EQ(StyleKompaktieren(QString::fromUtf8(f.Ein)), QString::fromUtf8(f.Aus)) << f.Ein;
}

TEST_F(Theme, RibbonStylerWerte)
{
  RibbonStylerAnwenden(nullptr, 2);  // nothing for no styler
  TKivRibbonStyler s;
  RibbonStylerAnwenden(&s, 2);
  EXPECT_EQ(s.Style(), TKivRibbonStyle::krsCustom);
  EXPECT_EQ(s.FaceColor(), 0xFF3C3C3Cu);
  EXPECT_EQ(s.ButtonColor(), 0xFF3C3C3Cu);
  EXPECT_EQ(s.ButtonHotColor(), 0xFF505050u);
  EXPECT_EQ(s.ButtonCheckedColor(), 0xFF5C5C5Cu);
  EXPECT_EQ(s.ButtonPressedColor(), 0xFF6A6A6Au);
  EXPECT_EQ(s.BorderColor(), 0xFF585858u);
  EXPECT_EQ(s.TextColor(), 0xFFF4F4F4u);
  EXPECT_EQ(s.MutedTextColor(), 0xFFD6D6D6u);
  EXPECT_EQ(s.GlyphColor(), 0xFFF0F0F0u);
  EXPECT_EQ(s.StatusBarColor(), 0xFF3C3C3Cu);
  EXPECT_EQ(s.StatusBarBorderColor(), 0xFF5A5A5Au);
  const auto gemeinsam = [&](int e) {
    const TKivERPThemePalette p = PaletteFuer(e);
    for (QRgb c : {s.HeaderColor(), s.QATColor(), s.QATButtonColor(), s.QATBorderColor()})
      EXPECT_EQ(c, p.Kopf) << e;
    for (QRgb c : {s.QATButtonCheckedColor(), s.QATButtonHotColor(), s.QATButtonPressedColor(), s.ButtonAccentColor(),
                   s.StatusBarAccentColor(), s.StatusBarTopBorderColor()})
      EXPECT_EQ(c, p.Akzent) << e;
    EXPECT_EQ(s.QATButtonAccentColor(), 0xFFFFFFFFu) << e;
    EXPECT_EQ(s.SurfaceColor(), p.Sekundaer) << e;
  };
  gemeinsam(2);

  RibbonStylerAnwenden(&s, 1);
  EXPECT_EQ(s.Style(), TKivRibbonStyle::krsStyle2026White);
  EXPECT_EQ(s.FaceColor(), 0x00000000u);
  EXPECT_EQ(s.ButtonHotColor(), 0xFFDCEAF8u);
  EXPECT_EQ(s.ButtonCheckedColor(), 0xFFC7DDF3u);
  EXPECT_EQ(s.ButtonPressedColor(), 0xFFADCBEBu);
  EXPECT_EQ(s.BorderColor(), 0xFFC9D8E8u);
  EXPECT_EQ(s.GlyphColor(), 0xFF1F3B5Au);
  EXPECT_EQ(s.TextColor(), 0xFF14263Bu);
  EXPECT_EQ(s.MutedTextColor(), 0xFF5B7391u);
  EXPECT_EQ(s.StatusBarColor(), 0xFFEAF0F7u);
  EXPECT_EQ(s.StatusBarBorderColor(), 0xFFBFD0E2u);
  gemeinsam(1);

  // Other effective values take the white preset's colours with the shared light accents only.
  TKivRibbonStyler w;
  RibbonStylerAnwenden(&w, 5);
  EXPECT_EQ(w.Style(), TKivRibbonStyle::krsStyle2026White);
  EXPECT_EQ(w.ButtonHotColor(), BuiltInPalette(TKivRibbonStyle::krsStyle2026White).ButtonHotColor);
  EXPECT_EQ(w.HeaderColor(), PaletteFuer(1).Kopf);
}

TEST_F(Theme, DuenneGlyphe)
{
  // A glyph of the store with and one without a thin variant, found in the store itself.
  QString mitDuenn, ohneDuenn;
  for (const QString &n : AvailableGlyphNames()) {
    if (n.endsWith(QLatin1String("_thin"), Qt::CaseInsensitive))
      continue;
    const bool hat = !TryGetGlyphSvg(MakeGlyphKey(QStringLiteral("RibbonIconsColor"), n.toLower() + "_thin")).isEmpty();
    if (hat && mitDuenn.isEmpty())
      mitDuenn = n;
    if (!hat && ohneDuenn.isEmpty() && !TryGetGlyphSvg(MakeGlyphKey(QStringLiteral("RibbonIconsColor"), n)).isEmpty())
      ohneDuenn = n;
  }
  ASSERT_FALSE(mitDuenn.isEmpty()) << "the glyph store holds thin variants";
  ASSERT_FALSE(ohneDuenn.isEmpty());
  EXPECT_EQ(DuenneGlyphe(mitDuenn), mitDuenn + "_thin");
  EXPECT_EQ(DuenneGlyphe(mitDuenn.toUpper()), mitDuenn.toUpper() + "_thin") << "the name keeps its case";
  EXPECT_EQ(DuenneGlyphe(ohneDuenn), ohneDuenn);
  EXPECT_EQ(DuenneGlyphe(mitDuenn + "_thin"), mitDuenn + "_thin");
  EXPECT_EQ(DuenneGlyphe(mitDuenn + "_THIN"), mitDuenn + "_THIN");
  EXPECT_EQ(DuenneGlyphe(QString()), QString());
  EXPECT_EQ(DuenneGlyphe(QStringLiteral("gibt_es_nicht")), QStringLiteral("gibt_es_nicht"));
}

// A control that themes itself receives the target palette instead of being mapped by kind.
class TThemeKunde : public QWidget, public IKivERPThemeClient {
public:
  using QWidget::QWidget;
  void ERPThemeAnwenden(const TKivERPThemePalette &APalette) override { Erhalten = APalette; ++Aufrufe; }
  TKivERPThemePalette Erhalten;
  int Aufrufe = 0;
};

QRgb Schrift(const QLabel *L) { return L->palette().color(QPalette::WindowText).rgba(); }

QLabel *Beschriftung(QWidget *AParent, QRgb AFarbe)
{
  auto *l = new QLabel(QStringLiteral("x"), AParent);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, QColor::fromRgba(AFarbe));
  l->setPalette(p);
  return l;
}

TEST_F(Theme, FarbzuordnungUeberWechsel)
{
  const QStringList ohneStyle{QStringLiteral("--style=platform")};
  QWidget form;
  auto *text = Beschriftung(&form, 0xFF1F1F1F);
  auto *gedaempft = Beschriftung(&form, 0xFF5A6472);
  auto *akzent = Beschriftung(&form, 0xFF2F6FB3);
  auto *fremd = Beschriftung(&form, 0xFF123456);
  auto *stil = new QLabel(&form);  // takes its colour from the palette: left alone
  auto *flaeche = new TKivERPRechteck(&form);
  flaeche->SetFuellung(0xFFF4F6F9);
  flaeche->SetRand(0xFFB0B0B0);
  auto *hinweis = new TKivERPRechteck(&form);
  hinweis->SetFuellung(0xFFFFF4CE);
  hinweis->SetRand(0);
  auto *weiss = new TKivERPRechteck(&form);
  weiss->SetFuellung(0xFFFFFFFF);
  auto *nav = new TKivERPRechteck(&form);
  nav->SetFuellung(0xFFEAF3FA);
  auto *leer = new TKivERPRechteck(&form);
  leer->SetFuellung(0x00D5DCE5);  // no fill: not mapped
  auto *linie = new TKivERPLinie(&form);  // its design colour FF8AA1B8 is a line colour
  auto *innen = new QWidget(&form);
  auto *svgAkzent = new TKivSvgImage(innen);
  svgAkzent->SetFixedColor(0xFF3A6EA5);
  auto *svgWeiss = new TKivSvgImage(innen);
  svgWeiss->SetFixedColor(0xFFFFFFFF);
  auto *svgAnders = new TKivSvgImage(innen);
  svgAnders->SetFixedColor(0xFF00FF00);
  auto *svgEigen = new TKivSvgImage(innen);
  auto *aktion = new TKivRibbonBackstageAction(innen);
  auto *kunde = new TThemeKunde(innen);
  auto *kundenKind = Beschriftung(kunde, 0xFF000000);  // children of a theme client are still mapped
  auto *liste = new QScrollArea(&form);

  // Theme switches: light, dark, light, dark, then the house style and the automatic one on a
  // dark desktop; every colour follows each switch and none keeps a previous theme's colour.
  FDesktopDunkel = true;
  for (int index : {1, 2, 1, 2, 3, 0}) {
    ThemeSetzen(index, false, ohneStyle);
    ThemeAnwenden(&form);
    const TKivERPThemePalette p = ThemePalette();
    const std::string t = "theme " + std::to_string(index);
    EXPECT_EQ(p, PaletteFuer(index == 2 || index == 0 ? 2 : 1)) << t;
    EXPECT_EQ(Schrift(text), p.Text) << t;
    EXPECT_EQ(Schrift(gedaempft), p.TextGedaempft) << t;
    EXPECT_EQ(Schrift(akzent), p.Akzent) << t;
    EXPECT_EQ(Schrift(fremd), 0xFF123456u) << t;
    EXPECT_FALSE(stil->testAttribute(Qt::WA_SetPalette)) << t;
    EXPECT_EQ(flaeche->Fuellung(), p.Sekundaer) << t;
    EXPECT_EQ(flaeche->Rand(), p.Rahmen) << t;
    EXPECT_EQ(hinweis->Fuellung(), p.Hinweis) << t;
    EXPECT_EQ(hinweis->Rand(), 0u) << t;
    EXPECT_EQ(weiss->Fuellung(), p.Inhalt) << t;
    EXPECT_EQ(nav->Fuellung(), p.Navigation) << t;
    EXPECT_EQ(leer->Fuellung(), 0x00D5DCE5u) << t;
    EXPECT_EQ(linie->Fuellung(), p.Linie) << t;
    EXPECT_EQ(svgAkzent->FixedColor(), p.Akzent) << t;
    EXPECT_EQ(svgWeiss->FixedColor(), 0xFFFFFFFFu) << t;
    EXPECT_EQ(svgAnders->FixedColor(), p.Text) << t;
    EXPECT_EQ(svgEigen->FixedColor(), 0u) << t;
    EXPECT_EQ(aktion->TextColor(), p.Text) << t;
    EXPECT_EQ(kunde->Erhalten, p) << t;
    EXPECT_EQ(Schrift(kundenKind), p.Text) << t;
    EXPECT_EQ(form.palette().color(QPalette::Window).rgba(), p.Inhalt) << t;
    EXPECT_TRUE(form.autoFillBackground()) << t;
    EXPECT_EQ(liste->verticalScrollBar()->width(), 10) << t;
    EXPECT_EQ(liste->horizontalScrollBar()->height(), 10) << t;
  }
  // Once by ThemeSetzen (every top-level window, shown or not) and once by ThemeAnwenden.
  EXPECT_EQ(kunde->Aufrufe, 12);

  // A control coloured FF1F1F1F: FF14263B when light, FF1F1F1F when dark.
  ThemeSetzen(ThemeHell, false, ohneStyle);
  ThemeAnwenden(&form);
  EXPECT_EQ(Schrift(text), 0xFF14263Bu);
  ThemeSetzen(ThemeDunkel, false, ohneStyle);
  ThemeAnwenden(&form);
  EXPECT_EQ(Schrift(text), 0xFF1F1F1Fu);
}

TEST_F(Theme, ThemeSetzenErreichtAlleFenster)
{
  // ThemeSetzen re-themes every top-level window itself.
  QWidget fenster;
  auto *l = Beschriftung(&fenster, 0xFF1F1F1F);
  fenster.show();
  ThemeSetzen(ThemeHell, false, {QStringLiteral("--style=platform")});
  EXPECT_EQ(Schrift(l), 0xFF14263Bu);
  EXPECT_EQ(fenster.palette().color(QPalette::Window).rgba(), 0xFFFFFFFFu);
  ThemeSetzen(ThemeDunkel, false, {QStringLiteral("--style=platform")});
  EXPECT_EQ(Schrift(l), 0xFF1F1F1Fu);
  EXPECT_EQ(fenster.palette().color(QPalette::Window).rgba(), 0xFFDCDCDCu);
  ThemeAnwenden(nullptr);
}

} // namespace

// The desktop's appearance comes from the platform palette as it was before the program set one.
TEST(ThemeDesktop, WindowsDunkelAusDerPlattformPalette)
{
  WindowsDunkelHook = nullptr;
  const QPalette vorher = QApplication::palette();
  for (bool dunkel : {true, false}) {
    QPalette desktop = vorher;
    desktop.setColor(QPalette::Window, dunkel ? QColor(0x20, 0x20, 0x20) : QColor(0xF0, 0xF0, 0xF0));
    QApplication::setPalette(desktop);
    WindowsDunkelMerken();
    // The program's own palettes afterwards, light or dark, do not change the desktop's answer.
    for (int index : {ThemeHell, ThemeDunkel, ThemeSystem}) {
      ThemeSetzen(index, false, {QStringLiteral("--style=platform")});
      EXPECT_EQ(WindowsDunkel(), dunkel) << index;
      EXPECT_EQ(EffektivesTheme(ThemeSystem), dunkel ? 2 : 1);
    }
    EXPECT_EQ(IstDunkel(), dunkel) << "the automatic theme follows the desktop";
    EXPECT_EQ(ERPThemePalette(), PaletteFuer(dunkel ? 2 : 1));
  }
  QApplication::setPalette(vorher);
  WindowsDunkelMerken();
  ThemeSetzen(ThemeHell, false, {QStringLiteral("--style=platform")});
}
