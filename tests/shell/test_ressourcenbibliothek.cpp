// The resources library as the build puts it beside the program: its index and kind, the logo it
// carries, and its light and dark style sheets restyling the program's Qt controls when the theme
// loads them. Pictures of the main window in both styles go to the build tree for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "dock/docking/kivDockManager.Manager.h"
#include "platform/os/Library.h"
#include "shell/uERPDokumente.h"
#include "shell/uERPSelbsttest.h"
#include "shell/uERPTheme.h"
#include "shell/uMain.h"

#ifndef KIV_RESSOURCEN_BIBLIOTHEK
#error "KIV_RESSOURCEN_BIBLIOTHEK must name the built resources library"
#endif

namespace {

// The library bound through its exports, as any caller binds it.
class TBibliothek {
public:
  TBibliothek() : FLib(QString::fromUtf8(KIV_RESSOURCEN_BIBLIOTHEK)) {}
  bool Geladen() const { return FLib.IsLoaded(); }
  QString Fehler() const { return FLib.Error(); }
  QString Art()
  {
    const auto kind = FLib.Function<int32_t (*)(char16_t *, int32_t)>("kelib_kind");
    char16_t puffer[64] = {};
    return kind != nullptr && kind(puffer, 64) > 1 ? QString::fromUtf16(puffer) : QString();
  }
  QStringList Namen()
  {
    const auto count = FLib.Function<int32_t (*)()>("kelib_count");
    const auto name = FLib.Function<int32_t (*)(int32_t, char16_t *, int32_t)>("kelib_name");
    QStringList namen;
    for (int32_t i = 0; count != nullptr && name != nullptr && i < count(); ++i) {
      char16_t puffer[256] = {};
      if (name(i, puffer, 256) > 1)
        namen << QString::fromUtf16(puffer);
    }
    return namen;
  }
  QByteArray Lesen(const QString &AName)
  {
    const auto size = FLib.Function<int64_t (*)(const char16_t *)>("kelib_size");
    const auto read = FLib.Function<int64_t (*)(const char16_t *, void *, int64_t)>("kelib_read");
    if (size == nullptr || read == nullptr)
      return {};
    const auto *name = reinterpret_cast<const char16_t *>(AName.utf16());
    const int64_t n = size(name);
    if (n <= 0)
      return {};
    QByteArray bytes(qsizetype(n), '\0');
    return read(name, bytes.data(), n) == n ? bytes : QByteArray();
  }

private:
  TLibrary FLib;
};

void BildSpeichern(const QImage &ABild, const QString &AName)
{
  QDir().mkpath(QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR));
  ABild.save((QString::fromUtf8(KIV_SHELL_ARTEFACTS_DIR) + QStringLiteral("/")) + AName + QStringLiteral(".png"));
}

TEST(ERPRessourcenBibliothek, IndexArtUndLogo)
{
  TBibliothek lib;
  ASSERT_TRUE(lib.Geladen()) << lib.Fehler().toStdString();
  EXPECT_EQ(lib.Art(), QStringLiteral("resources"));
  EXPECT_EQ(lib.Namen(), QStringList({QStringLiteral("LOGO_SVG"), QStringLiteral("STYLE_HELL"),
                                      QStringLiteral("STYLE_DUNKEL")}));
  // Names are found whatever their case, like every resource of these libraries.
  EXPECT_EQ(lib.Lesen(QStringLiteral("logo_svg")), lib.Lesen(QStringLiteral("LOGO_SVG")));

  const QByteArray svg = lib.Lesen(QStringLiteral("LOGO_SVG"));
  ASSERT_TRUE(svg.startsWith("<svg")) << svg.left(40).toStdString();
  QSvgRenderer renderer(svg);
  ASSERT_TRUE(renderer.isValid());
  EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 256, 256));
  QImage bild(256, 256, QImage::Format_ARGB32);
  bild.fill(Qt::transparent);
  {
    QPainter p(&bild);
    renderer.render(&p);
  }
  BildSpeichern(bild, QStringLiteral("logo-ressourcenbibliothek"));
  // The rounded square leaves its corners empty; the band at the top is light green, the ground
  // below it dark green, the box's front face and the badge's bars white.
  EXPECT_EQ(qAlpha(bild.pixel(2, 2)), 0);
  const QColor band = bild.pixelColor(128, 30);
  EXPECT_GT(band.green(), band.red() + 80);
  EXPECT_GT(band.lightness(), 90);
  const QColor grund = bild.pixelColor(20, 200);
  EXPECT_GT(grund.green(), grund.red() + 40);
  EXPECT_LT(grund.lightness(), 80);
  EXPECT_GT(qGray(bild.pixel(60, 102)), 240) << "front face of the box";
  EXPECT_GT(qGray(bild.pixel(205, 205)), 240) << "the tallest bar of the badge";
}

// The images a sheet carries land as files in the given folder and the rules point at them; a
// name that could leave the folder, a block that is no SVG and a reference to an image the sheet
// lacks are left alone.
TEST(ERPRessourcenStilBilder, WerdenAusgepacktUndVerwiesen)
{
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString ordner = tmp.filePath(QStringLiteral("stil"));
  const QString sheet = QStringLiteral(
      "QComboBox::down-arrow { image: url(bild:pfeil-unten); }\n"
      "QMenu::right-arrow { image: url( bild:pfeil-2 ); }\n"
      "QTabBar::close-button { image: url(bild:fehlt); }\n"
      "QToolButton::menu-arrow { image: url(bild:../aussen); }\n"
      "QHeaderView::up-arrow { image: url(bild:kein-svg); }\n"
      "/* @bild pfeil-unten\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"6\"/>\n*/\n"
      "/* @bild pfeil-2\n  <svg xmlns=\"http://www.w3.org/2000/svg\" width=\"6\" height=\"10\"/>\n*/\n"
      "/* @bild ../aussen\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n*/\n"
      "/* @bild kein-svg\nQLabel { color: red; }\n*/\n");
  const QString aus = StyleBilderAuspacken(sheet, ordner);
  const QString unten = ordner + QStringLiteral("/pfeil-unten.svg");
  const QString zwei = ordner + QStringLiteral("/pfeil-2.svg");
  EXPECT_TRUE(aus.contains(QStringLiteral("image: url(\"%1\");").arg(unten))) << aus.toStdString();
  EXPECT_TRUE(aus.contains(QStringLiteral("image: url(\"%1\");").arg(zwei))) << aus.toStdString();
  EXPECT_TRUE(aus.contains(QLatin1String("url(bild:fehlt)")));
  EXPECT_TRUE(aus.contains(QLatin1String("url(bild:../aussen)")));
  EXPECT_TRUE(aus.contains(QLatin1String("url(bild:kein-svg)")));
  EXPECT_EQ(QDir(ordner).entryList(QDir::Files, QDir::Name), QStringList({QStringLiteral("pfeil-2.svg"), QStringLiteral("pfeil-unten.svg")}));
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("aussen.svg"))));
  QFile f(zwei);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"6\" height=\"10\"/>"));
  // A sheet without images comes back unchanged.
  EXPECT_EQ(StyleBilderAuspacken(QStringLiteral("QLabel { color: #010203; }"), ordner), QStringLiteral("QLabel { color: #010203; }"));
}

// A document page with the Qt controls a dialog or a page of the program is made of.
struct TMusterSeite {
  QPushButton *Standard = nullptr;
  QPushButton *Knopf = nullptr;
  QLineEdit *Feld = nullptr;
  QCheckBox *Lager = nullptr;
  QTableWidget *Tabelle = nullptr;

  explicit TMusterSeite(QWidget *ASeite)
  {
    auto *spalten = new QVBoxLayout(ASeite);
    auto *reiter = new QTabWidget(ASeite);
    auto *allgemein = new QWidget;
    auto *form = new QFormLayout(allgemein);
    Feld = new QLineEdit(QStringLiteral("Schraube M8 x 40"), allgemein);
    form->addRow(QStringLiteral("Bezeichnung"), Feld);
    auto *einheit = new QComboBox(allgemein);
    einheit->addItems({QStringLiteral("Stück"), QStringLiteral("Karton")});
    form->addRow(QStringLiteral("Einheit"), einheit);
    auto *menge = new QSpinBox(allgemein);
    menge->setValue(12);
    form->addRow(QStringLiteral("Mindestmenge"), menge);
    Lager = new QCheckBox(QStringLiteral("Lagerartikel"), allgemein);
    Lager->setChecked(true);
    form->addRow(QString(), Lager);
    auto *knoepfe = new QHBoxLayout;
    Standard = new QPushButton(QStringLiteral("Speichern"), allgemein);
    Standard->setDefault(true);
    Knopf = new QPushButton(QStringLiteral("Abbrechen"), allgemein);
    knoepfe->addStretch();
    knoepfe->addWidget(Standard);
    knoepfe->addWidget(Knopf);
    form->addRow(knoepfe);
    reiter->addTab(allgemein, QStringLiteral("Allgemein"));
    reiter->addTab(new QWidget, QStringLiteral("Preise"));
    spalten->addWidget(reiter);
    Tabelle = new QTableWidget(60, 3, ASeite);
    Tabelle->setHorizontalHeaderLabels({QStringLiteral("Nummer"), QStringLiteral("Bezeichnung"), QStringLiteral("Preis")});
    for (int i = 0; i < 60; ++i) {
      Tabelle->setItem(i, 0, new QTableWidgetItem(QStringLiteral("A-%1").arg(1000 + i)));
      Tabelle->setItem(i, 1, new QTableWidgetItem(QStringLiteral("Artikel %1").arg(i + 1)));
      Tabelle->setItem(i, 2, new QTableWidgetItem(QStringLiteral("%1,95").arg(i + 2)));
    }
    Tabelle->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    spalten->addWidget(Tabelle, 1);
  }
};

class ERPRessourcenStile : public ::testing::Test {
protected:
  void SetUp() override
  {
    WindowsDunkelHook = [] { return false; };
    ERPStrgGehaltenHook = [] { return false; };
  }
  void TearDown() override
  {
    ThemeSetzen(ThemeHell, false, {QStringLiteral("--style=platform")});
    ERPStrgGehaltenHook = nullptr;
    WindowsDunkelHook = nullptr;
  }
};

// Colour of a widget's own picture at a point, with the sheet in force.
QRgb Farbe(QWidget *AWidget, QPoint AStelle) { return AWidget->grab().toImage().pixel(AStelle); }

TEST_F(ERPRessourcenStile, HellUndDunkelGestaltenDieSteuerelementeUm)
{
  TBibliothek lib;
  ASSERT_TRUE(lib.Geladen()) << lib.Fehler().toStdString();
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());

  TfrmMain w;
  w.resize(1100, 720);
  QWidget *seite = w.Dokumente()->Hinzufuegen(QStringLiteral("modul:artikel"), QStringLiteral("Artikel"));
  ASSERT_NE(seite, nullptr);
  TMusterSeite muster(seite);
  w.show();
  // The start-up opens its own first page; the sample page is brought to the front after it.
  QCoreApplication::processEvents();
  w.Dokumente()->Aktivieren(w.Dokumente()->Finden(QStringLiteral("modul:artikel")));
  QCoreApplication::processEvents();

  const auto knopfStelle = [&](QPushButton *AKnopf) { return QPoint(4, AKnopf->height() / 2); };
  QHeaderView *kopf = muster.Tabelle->horizontalHeader();
  QScrollBar *leiste = muster.Tabelle->verticalScrollBar();

  ASSERT_FALSE(ThemeSetzen(ThemeHell, false, {QStringLiteral("--style=platform")}));
  QCoreApplication::processEvents();
  const QRgb standardOhne = Farbe(muster.Standard, knopfStelle(muster.Standard));
  const QRgb kopfOhne = Farbe(kopf, QPoint(3, kopf->height() / 2));
  BildSpeichern(w.grab().toImage(), QStringLiteral("hauptfenster-ohne-stil"));

  struct TFall {
    const char *Ressource;
    int Theme;
    QRgb Akzent, KopfZeile, Griff, Feld;
    const char *Bild;
  };
  const TFall faelle[] = {
      {"STYLE_HELL", ThemeHell, 0xFF1264A3, 0xFFEEF3F8, 0xFFBFCEDF, 0xFFFFFFFF, "hauptfenster-stil-hell"},
      {"STYLE_DUNKEL", ThemeDunkel, 0xFF1F5C8A, 0xFF3C3C3C, 0xFF8C8C8C, 0xFFEBEBEB, "hauptfenster-stil-dunkel"},
  };
  for (const TFall &f : faelle) {
    SCOPED_TRACE(f.Ressource);
    const QByteArray bytes = lib.Lesen(QLatin1String(f.Ressource));
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(ERPStyleLadbar(bytes)) << "Qt's parser accepts the sheet";
    const QString datei = tmp.filePath(QLatin1String(f.Ressource) + QStringLiteral(".qss"));
    QFile out(datei);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    // The window's own parts (ribbon, scale control) follow the theme; the sheet comes on top.
    w.ThemeWaehlen(f.Theme, false);
    ASSERT_TRUE(ThemeSetzen(f.Theme, false, {QStringLiteral("--style=") + datei}));
    QCoreApplication::processEvents();
    EXPECT_EQ(qApp->styleSheet(), AktiverStyle());
    EXPECT_TRUE(AktiverStyle().contains(QLatin1String("QScrollBar::handle:vertical")));
    // Every image the rules use was unpacked: no reference is left unresolved, and each file is
    // an SVG that renders.
    EXPECT_FALSE(AktiverStyle().contains(QLatin1String("bild:")));
    static const QRegularExpression bildUrl(QStringLiteral("url\\(\"([^\"]+\\.svg)\"\\)"));
    int bilder = 0;
    for (auto it = bildUrl.globalMatch(AktiverStyle()); it.hasNext(); ++bilder)
      EXPECT_TRUE(QSvgRenderer(it.next().captured(1)).isValid());
    EXPECT_GE(bilder, 10);
    BildSpeichern(w.grab().toImage(), QLatin1String(f.Bild));

    // The default button in the theme's accent, the header and scroll bar in the sheet's colours,
    // the edit on the sheet's field colour: none of it is the platform's look.
    EXPECT_EQ(Farbe(muster.Standard, knopfStelle(muster.Standard)), f.Akzent);
    EXPECT_NE(standardOhne, f.Akzent);
    EXPECT_EQ(Farbe(kopf, QPoint(3, kopf->height() / 2)), f.KopfZeile);
    EXPECT_NE(kopfOhne, f.KopfZeile);
    EXPECT_EQ(Farbe(leiste, QPoint(leiste->width() / 2, 8)), f.Griff);
    EXPECT_EQ(Farbe(muster.Feld, QPoint(muster.Feld->width() - 4, muster.Feld->height() / 2)), f.Feld);
    // The palette of the ERP controls still follows the theme under the sheet.
    EXPECT_EQ(ERPThemePalette(), PaletteFuer(f.Theme));
  }
}

} // namespace
