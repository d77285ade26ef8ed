/*
 * Checks a set of small mask controls for what they share, namely rights, translation, theme and
 * creation by class name, and then for their own layout and painting. Rights and translations come
 * from global hooks: a test installs a lambda, sets a key on the control and calls ERPAnwenden,
 * which asks the hook and changes the widget. The base fixture clears these hooks and the theme
 * after each test, and the fixtures for the section menu and the header band build on it. Expected
 * positions are plain pixel numbers, which the band's tests make repeatable with a fixed text
 * measurer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>
#include <QLineEdit>
#include <QTreeWidgetItem>

#include <functional>
#include <memory>

#include "FesterMesser.h"
#include "mask/kivERP.Bild.h"
#include "mask/kivERP.CheckBox.h"
#include "mask/kivERP.GroupBox.h"
#include "mask/kivERP.Kachel.h"
#include "mask/kivERP.Kopfzeile.h"
#include "mask/kivERP.Linie.h"
#include "mask/kivERP.Sektionsmenu.h"
#include "mask/kivERP.TicketDashboard.h"
#include "mask/kivERP.VerlaufChat.h"
#include "platform/gui/ClassRegistry.h"

namespace {

// Puts the global hooks and the theme palette back after each test, even when an ASSERT ended it
// early. This matters because some hooks capture local variables by reference and must not outlive
// their test.
class Kleine : public ::testing::Test {
protected:
  void TearDown() override
  {
    ERPRechtPruefer = nullptr;
    ERPSchluesselUebersetzer = nullptr;
    ERPSetzeThemePalette(TKivERPThemePalette());
  }
};

// One control class with the rights mode it must start in; Klasse just labels failures.
struct RechteFall {
  const char *Klasse;
  // Returning QWidget lets the lambdas for different classes share one table.
  std::function<QWidget *()> Erzeugen;
  TKivERPRechteModus Anfang;
};

TEST_F(Kleine, RightsModesStartAsChosenAndApply)
{
  const RechteFall faelle[] = {
      {"TKivERPCheckBox", [] { return new TKivERPCheckBox; }, TKivERPRechteModus::rmDeaktivieren},
      {"TKivERPGroupBox", [] { return new TKivERPGroupBox; }, TKivERPRechteModus::rmDeaktivieren},
      {"TKivERPBild", [] { return new TKivERPBild; }, TKivERPRechteModus::rmDeaktivieren},
      {"TKivERPLinie", [] { return new TKivERPLinie; }, TKivERPRechteModus::rmVerbergen},
      {"TKivERPSektionsmenu", [] { return new TKivERPSektionsmenu; }, TKivERPRechteModus::rmDeaktivieren},
      {"TKivERPKopfzeile", [] { return new TKivERPKopfzeile; }, TKivERPRechteModus::rmVerbergen},
      {"TKivERPKachel", [] { return new TKivERPKachel; }, TKivERPRechteModus::rmVerbergen},
      {"TKivERPTicketDashboard", [] { return new TKivERPTicketDashboard; }, TKivERPRechteModus::rmVerbergen},
  };
  // Captured by reference, so the answer can change without a new hook. It starts as false, so a
  // control that asked the hook without having a key would be caught by the first checks in the
  // loop.
  bool erlaubt = false;
  ERPRechtPruefer = [&](const QString &ARecht) {
    EXPECT_EQ(ARecht, QStringLiteral("tickets:bearbeiten"));
    return erlaubt;
  };
  for (const RechteFall &fall : faelle) {
    SCOPED_TRACE(fall.Klasse);
    std::unique_ptr<QWidget> w(fall.Erzeugen());
    // A cast across from the widget to the interface, null for a class that does not implement it.
    // The loop reads and applies the right through this pointer.
    auto *steuer = dynamic_cast<IKivERPControl *>(w.get());
    ASSERT_NE(steuer, nullptr);
    // A widget that was never shown reports isVisible as false, which would look like a refused
    // right.
    w->show();
    // No right key: granted without asking.
    steuer->ERPAnwenden();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isEnabled());

    // The key is set through the concrete class, so the casts try each one in turn. A class added
    // to the table needs a line here too; without it the key stays empty and the ERPGetRecht check
    // fails.
    auto setzeRecht = [&](const QString &ARecht) {
      if (auto *c = dynamic_cast<TKivERPCheckBox *>(w.get())) c->SetERPRecht(ARecht);
      if (auto *c = dynamic_cast<TKivERPGroupBox *>(w.get())) c->SetERPRecht(ARecht);
      if (auto *c = dynamic_cast<TKivERPBild *>(w.get())) c->SetERPRecht(ARecht);
      if (auto *c = dynamic_cast<TKivERPLinie *>(w.get())) c->SetERPRecht(ARecht);
      if (auto *c = dynamic_cast<TKivERPSektionsmenu *>(w.get())) c->SetERPRecht(ARecht);
      if (auto *c = dynamic_cast<TKivERPKopfzeile *>(w.get())) c->SetERPRecht(ARecht);
      if (auto *c = dynamic_cast<TKivERPKachel *>(w.get())) c->SetERPRecht(ARecht);
      if (auto *c = dynamic_cast<TKivERPTicketDashboard *>(w.get())) c->SetERPRecht(ARecht);
    };
    setzeRecht(QStringLiteral("tickets:bearbeiten"));
    EXPECT_EQ(steuer->ERPGetRecht(), QStringLiteral("tickets:bearbeiten"));
    erlaubt = false;
    steuer->ERPAnwenden();
    // Each mode touches one property and leaves the other: a hidden control stays enabled, a
    // disabled one stays visible.
    if (fall.Anfang == TKivERPRechteModus::rmVerbergen) {
      EXPECT_FALSE(w->isVisible());
      EXPECT_TRUE(w->isEnabled());
    } else {
      EXPECT_TRUE(w->isVisible());
      EXPECT_FALSE(w->isEnabled());
    }
    // The same control must come back fully once the right is granted, without being created anew.
    erlaubt = true;
    steuer->ERPAnwenden();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isEnabled());
  }
}

TEST_F(Kleine, GroupBoxChildrenFollowIt)
{
  ERPRechtPruefer = [](const QString &) { return false; };
  TKivERPGroupBox box;
  // Owned by the box through its Qt parent, so it needs no delete.
  auto *feld = new QLineEdit(&box);
  box.SetERPRecht(QStringLiteral("kunden:bearbeiten"));
  box.show();
  box.ERPAnwenden();
  // The field has no right of its own; Qt reports a child as disabled when its parent is.
  EXPECT_FALSE(feld->isEnabled());
  // The new mode is checked after a further ERPAnwenden, which is what applies it to the widget.
  box.SetERPRechteModus(TKivERPRechteModus::rmVerbergen);
  box.ERPAnwenden();
  EXPECT_FALSE(feld->isVisible());
}

TEST_F(Kleine, TranslationKeysReplaceCaptionsOnlyWithAServerText)
{
  TKivERPCheckBox check;
  check.setText(QStringLiteral("Aktiv"));
  TKivERPGroupBox box;
  box.setTitle(QStringLiteral("Adresse"));
  // Without a key hook the captions stay.
  check.SetERPUebersetzung(QStringLiteral("feld.aktiv"));
  box.SetERPUebersetzung(QStringLiteral("gruppe.adresse"));
  check.ERPAnwenden();
  box.ERPAnwenden();
  EXPECT_EQ(check.text(), QStringLiteral("Aktiv"));
  EXPECT_EQ(box.title(), QStringLiteral("Adresse"));

  // The server knows only the group's key.
  ERPSchluesselUebersetzer = [](const QString &AKey, const QString &ADefault) {
    return AKey == QStringLiteral("gruppe.adresse") ? QStringLiteral("Address") : ADefault;
  };
  check.ERPAnwenden();
  box.ERPAnwenden();
  EXPECT_EQ(check.text(), QStringLiteral("Aktiv"));
  EXPECT_EQ(box.title(), QStringLiteral("Address"));

  // No key: the hook is not asked.
  TKivERPCheckBox ohne;
  ohne.setText(QStringLiteral("Gesperrt"));
  // Answers any key with a wrong text, so an unchanged caption proves that a control without a key
  // does not ask.
  ERPSchluesselUebersetzer = [](const QString &, const QString &) { return QStringLiteral("falsch"); };
  ohne.ERPAnwenden();
  EXPECT_EQ(ohne.text(), QStringLiteral("Gesperrt"));
}

TEST_F(Kleine, LineIsAThinBarTheMousePassesThrough)
{
  TKivERPLinie linie;
  EXPECT_EQ(linie.height(), 2);
  EXPECT_EQ(linie.Fuellung(), 0xFF8AA1B8u);
  EXPECT_TRUE(linie.testAttribute(Qt::WA_TransparentForMouseEvents));
  linie.resize(40, 2);
  const QImage bild = linie.grab().toImage();
  // The lower of the two rows: the fill has to cover the full height.
  EXPECT_EQ(bild.pixel(20, 1), 0xFF8AA1B8u);
}

TEST_F(Kleine, ImageIsFittedIntoItsBox)
{
  TKivERPBild bild;
  // The smaller of 100 / 20 and 50 / 20 decides, so the picture grows by 2.5 to 50 x 50 and covers
  // x = 25 to 74.
  bild.resize(100, 50);
  QImage quelle(20, 20, QImage::Format_ARGB32);
  quelle.fill(0xFF00AA00);
  bild.SetBild(quelle);
  QImage ziel(100, 50, QImage::Format_ARGB32);
  ziel.fill(Qt::white);
  // Without the flag for the window background, what the control does not paint keeps the white of
  // the target.
  bild.render(&ziel, QPoint(), QRegion(), QWidget::DrawChildren);
  // A 50 x 50 square in the middle.
  EXPECT_EQ(ziel.pixel(50, 25), 0xFF00AA00u);
  // The samples lie one pixel inside the edges at 25 and 74 and, further down, two or three
  // outside, so a smoothed edge does not matter.
  EXPECT_EQ(ziel.pixel(26, 25), 0xFF00AA00u);
  EXPECT_EQ(ziel.pixel(73, 25), 0xFF00AA00u);
  EXPECT_EQ(ziel.pixel(23, 25), 0xFFFFFFFFu);
  EXPECT_EQ(ziel.pixel(77, 25), 0xFFFFFFFFu);
}

// A shown menu with two sections, the first with one child, so settings can be checked on both
// levels. The items belong to the tree and go with it.
class Sektionsmenu : public Kleine {
protected:
  void SetUp() override
  {
    FMenu.resize(200, 300);
    auto *a = new QTreeWidgetItem(&FMenu, {QStringLiteral("Allgemein")});
    new QTreeWidgetItem(a, {QStringLiteral("Adresse")});
    new QTreeWidgetItem(&FMenu, {QStringLiteral("Kontakte")});
    // A child under a collapsed item has no visible rectangle, and its height could not be
    // measured.
    FMenu.expandAll();
    FMenu.show();
  }
  // All three items of SetUp from top to bottom, looked up anew at each call. Items a test adds
  // itself are not included.
  QList<QTreeWidgetItem *> Alle()
  {
    return {FMenu.topLevelItem(0), FMenu.topLevelItem(0)->child(0), FMenu.topLevelItem(1)};
  }
  TKivERPSektionsmenu FMenu;
};

TEST_F(Sektionsmenu, WithoutSettingsItemsStayAsTheStyleDrawsThem)
{
  // Taken before the setters run, as the reference for the style's own height.
  const int hoehe = FMenu.visualItemRect(FMenu.topLevelItem(0)).height();
  FMenu.SetERPSchriftgroesse(5);   // not in use
  FMenu.SetERPZeilenhoehe(11);     // not in use
  // A name of blanks counts as no name, so the items keep the menu's font.
  FMenu.SetERPSchriftname(QStringLiteral("  "));
  for (QTreeWidgetItem *item : Alle()) {
    // No data at all, not merely a default value: an item without settings is left to the style.
    EXPECT_FALSE(item->data(0, TKivERPSektionsmenu::kZeilenhoeheRolle).isValid());
    EXPECT_EQ(item->font(0), FMenu.font());
    EXPECT_FALSE(item->data(0, Qt::ForegroundRole).isValid());
  }
  EXPECT_EQ(FMenu.visualItemRect(FMenu.topLevelItem(0)).height(), hoehe);
}

TEST_F(Sektionsmenu, ItemHeightsFromFontSizeOrRowHeight)
{
  FMenu.SetERPSchriftgroesse(10);
  for (QTreeWidgetItem *item : Alle()) {
    // The height follows from the font size: 10 pixels give rows of 19, for the child as well as
    // the sections.
    EXPECT_EQ(FMenu.visualItemRect(item).height(), 19) << item->text(0).toStdString();
    EXPECT_EQ(item->font(0).pixelSize(), 10);
  }
  // An explicit row height wins over the 19 derived from the font, which is still set.
  FMenu.SetERPZeilenhoehe(30);
  for (QTreeWidgetItem *item : Alle())
    EXPECT_EQ(FMenu.visualItemRect(item).height(), 30) << item->text(0).toStdString();

  FMenu.SetERPSchriftstil(TKivERPSchriftStil::fsBold | TKivERPSchriftStil::fsItalic);
  FMenu.SetERPSchriftfarbe(0xFF336699);
  // The child is checked because font and colour have to reach nested items too.
  const QTreeWidgetItem *kind = FMenu.topLevelItem(0)->child(0);
  EXPECT_TRUE(kind->font(0).bold());
  EXPECT_TRUE(kind->font(0).italic());
  EXPECT_EQ(kind->foreground(0).color().rgba(), 0xFF336699u);
}

// A section name wider than the menu is cut with "…" and shows itself whole as its tooltip; one
// that fits has no tooltip.
TEST_F(Sektionsmenu, CutEntryShowsItsWholeNameAsTooltip)
{
  auto *lang = new QTreeWidgetItem(&FMenu, {QStringLiteral("Digitale Belege und elektronische Rechnungen")});
  FMenu.resize(120, 300);
  // Lets pending layout work run, so that the item rectangles below belong to the new width.
  QApplication::processEvents();
  const auto tooltip = [&](QTreeWidgetItem *AItem) {
    const QPoint mitte = FMenu.visualItemRect(AItem).center();
    // hideText only starts the tip's timer: wait until the last one is gone.
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
    // Item rectangles are in viewport coordinates, and an item view gets its help events through
    // the viewport, so the event is built for it and sent there.
    QHelpEvent hilfe(QEvent::ToolTip, mitte, FMenu.viewport()->mapToGlobal(mitte));
    QApplication::sendEvent(FMenu.viewport(), &hilfe);
    const QString t = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return t;
  };
  EXPECT_TRUE(FMenu.EintragGekuerzt(lang));
  EXPECT_EQ(FMenu.textElideMode(), Qt::ElideRight);
  EXPECT_EQ(tooltip(lang), lang->text(0));
  EXPECT_FALSE(FMenu.EintragGekuerzt(FMenu.topLevelItem(1)));
  EXPECT_EQ(tooltip(FMenu.topLevelItem(1)), QString());
  // The same entry fits into 600 pixels: being cut depends on the present width and is not
  // remembered.
  FMenu.resize(600, 300);
  QApplication::processEvents();
  EXPECT_FALSE(FMenu.EintragGekuerzt(lang));
  EXPECT_EQ(tooltip(lang), QString());
}

// A shown band of 400 x 48 whose text widths come from a fixed measurer, so expected positions do
// not depend on the fonts installed. The measurer is set before the first values are laid out.
class Kopfzeile : public Kleine {
protected:
  void SetUp() override
  {
    FBand = std::make_unique<TKivERPKopfzeile>();
    FBand->SetTextMesser(std::make_shared<TFesterMesser>());
    FBand->resize(400, 48);
    FBand->show();
  }
  std::unique_ptr<TKivERPKopfzeile> FBand;
};

TEST_F(Kopfzeile, ArrangesTheTwoValuesInsideItsMargins)
{
  EXPECT_EQ(FBand->height(), 48);
  EXPECT_EQ(FBand->RandSeiten(), TSides(TSide::Bottom));
  EXPECT_TRUE(FBand->testAttribute(Qt::WA_TransparentForMouseEvents));
  FBand->SetzeWerte(QStringLiteral("T-1001"), QStringLiteral("Drucker druckt nicht"));
  // Value 1: 18 px, 9 per character; value 2 starts 24 after it and ends at the right margin.
  const QRect w1 = FBand->Wert1()->geometry();
  EXPECT_EQ(w1.x(), 16);
  EXPECT_EQ(w1.width(), 54);
  // Centred in the 36 pixels between the margins; an odd remainder leaves half a pixel, hence the
  // tolerance.
  EXPECT_NEAR(w1.y(), 6 + (36 - w1.height()) / 2.0, 0.5);
  // In numbers: x = 94 and width 290, which ends at 384, 16 before the right edge.
  EXPECT_EQ(FBand->Wert2()->geometry(), QRect(16 + 54 + 24, 6, 400 - 16 - 94, 36));
  EXPECT_EQ(FBand->Wert2()->text(), QStringLiteral("Drucker druckt nicht"));

  // Fixed offsets from the inner left edge.
  FBand->SetzeFeldStil(1, 200, QString(), 0, -1, QString());
  EXPECT_EQ(FBand->Wert2()->x(), 216);
  FBand->SetzeFeldStil(0, 10, QString(), 0, -1, QString());
  EXPECT_EQ(FBand->Wert1()->x(), 26);
  // Offset -1 lets value 2 follow value 1 again, now from its moved place: 26 + 54 + 24 = 104.
  FBand->SetzeFeldStil(1, -1, QString(), 0, -1, QString());
  EXPECT_EQ(FBand->Wert2()->x(), 26 + 54 + 24);
}

// A value with line breaks (a ticket's description taken from a mail, often ending in one) shows
// as one line; the band keeps the text as it was given.
TEST_F(Kopfzeile, LineBreaksShowAsOneLine)
{
  // Wide enough for both values in full, so a difference in the text cannot come from cutting.
  FBand->resize(900, 32);
  // A run of breaks with the blanks around it becomes one blank, and at the start or end it
  // disappears. U+2028 and U+2029 count as breaks as well. The last case has no break and keeps
  // its double and its trailing blank.
  const struct {
    const char *Wert, *Gezeigt;
  } faelle[] = {{"Drucker druckt Streifen\n", "Drucker druckt Streifen"},
                {"Guten Tag,\r\nunser Drucker \r\n\r\n druckt", "Guten Tag, unser Drucker druckt"},
                {"\nA\u2028B\u2029", "A B"},
                {"Ohne  Umbruch ", "Ohne  Umbruch "}};
  for (const auto &f : faelle) {
    SCOPED_TRACE(f.Wert);
    FBand->SetzeWerte(QString::fromUtf8(f.Wert), QString::fromUtf8(f.Wert));
    EXPECT_EQ(FBand->Wert2()->text(), QString::fromUtf8(f.Gezeigt));
    EXPECT_EQ(FBand->Wert1()->text(), QString::fromUtf8(f.Gezeigt));
    // The text handed out still has its breaks; only the labels show the flattened form.
    EXPECT_EQ(FBand->Text2(), QString::fromUtf8(f.Wert));
  }
}

TEST_F(Kopfzeile, SecondValueNeverNarrowerThanTen)
{
  FBand->resize(120, 48);
  // 40 characters at 9 pixels need 360, far more than the band's 120, so nothing is left for value
  // 2 and the minimum applies.
  FBand->SetzeWerte(QString(40, QLatin1Char('X')), QStringLiteral("Ein langer Name"));
  EXPECT_EQ(FBand->Wert2()->width(), 10);
  // Ten pixels may not even hold the "…", so an empty label is accepted too.
  EXPECT_TRUE(FBand->Wert2()->text().isEmpty() || FBand->Wert2()->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(FBand->Text2(), QStringLiteral("Ein langer Name"));
}

TEST_F(Kopfzeile, FieldStyleColoursFontsAndSizes)
{
  struct Fall {
    const char *Farbe;
    bool Gesetzt;
    QRgb Wert;
  };
  // Accepted is a "#" with exactly six hex digits in either case, with blanks around it trimmed.
  // The others lack the "#", have a wrong character, one digit too many or nothing at all, and
  // leave the colour unset.
  const Fall faelle[] = {{"#000000", true, 0xFF000000}, {" #1A2b3C ", true, 0xFF1A2B3C}, {"000000", false, 0},
                         {"#00000G", false, 0},          {"#0000000", false, 0},           {"x123456", false, 0},
                         {"", false, 0}};
  for (const Fall &fall : faelle) {
    SCOPED_TRACE(fall.Farbe);
    TKivERPKopfzeile band;
    // Remembered as the expected colour for the rejected texts; each case has its own band, so no
    // earlier colour carries over.
    const QRgb vorher = band.Wert2()->palette().color(QPalette::WindowText).rgba();
    band.SetzeFeldStil(1, -1, QString(), 0, -1, QString::fromUtf8(fall.Farbe));
    EXPECT_EQ(band.FarbeFest(1), fall.Gesetzt);
    EXPECT_EQ(band.Wert2()->palette().color(QPalette::WindowText).rgba(), fall.Gesetzt ? fall.Wert : vorher);
    // A fixed colour survives a theme change; an unfixed one follows it.
    TKivERPThemePalette palette;
    palette.Text = 0xFF445566;
    band.ERPThemeAnwenden(palette);
    EXPECT_EQ(band.Wert2()->palette().color(QPalette::WindowText).rgba(), fall.Gesetzt ? fall.Wert : 0xFF445566u);
  }

  FBand->SetzeFeldStil(0, -1, QStringLiteral(" Arial "), 22, 0, QString());
  EXPECT_EQ(FBand->Wert1()->font().pixelSize(), 22);
  EXPECT_FALSE(FBand->Wert1()->font().bold());
  // Size 5 is too small and leaves 22 in place, while the bold flag of the same call still
  // applies.
  FBand->SetzeFeldStil(0, -1, QString(), 5, 1, QString());
  EXPECT_EQ(FBand->Wert1()->font().pixelSize(), 22);
  EXPECT_TRUE(FBand->Wert1()->font().bold());
  // A bold value other than 0 and 1, here 7, changes nothing.
  FBand->SetzeFeldStil(0, -1, QString(), 0, 7, QString());
  EXPECT_TRUE(FBand->Wert1()->font().bold());
  // Other indexes are ignored.
  FBand->SetzeFeldStil(2, 300, QString(), 30, 0, QStringLiteral("#FF0000"));
  EXPECT_EQ(FBand->Wert1()->font().pixelSize(), 22);

  // 7 is ignored here as well. 20 replaces the 22 set for the field, and value 2 stands at 16
  // then, so the two do not share one size.
  FBand->SetzeSchriftgroesse(7);
  EXPECT_EQ(FBand->Wert1()->font().pixelSize(), 22);
  FBand->SetzeSchriftgroesse(20);
  EXPECT_EQ(FBand->Wert1()->font().pixelSize(), 20);
  EXPECT_EQ(FBand->Wert2()->font().pixelSize(), 16);
}

TEST_F(Kopfzeile, BorderSidesAndTheme)
{
  FBand->SetzeRahmenSeiten(QStringLiteral("lr"));
  EXPECT_EQ(FBand->RandSeiten(), TSide::Left | TSide::Right);
  EXPECT_GT(FBand->RandBreite(), 0);
  // Letters that name no side give a band without a border, and its width drops to 0.
  FBand->SetzeRahmenSeiten(QStringLiteral("xyz"));
  EXPECT_EQ(FBand->RandSeiten(), TSides());
  EXPECT_EQ(FBand->RandBreite(), 0);
  // An empty text is not the same as no side: it brings back the bottom line, which the pixel
  // checks further down rely on.
  FBand->SetzeRahmenSeiten(QString());
  EXPECT_EQ(FBand->RandSeiten(), TSides(TSide::Bottom));

  TKivERPThemePalette palette;
  // Four different greys, so that two swapped palette entries would show up. They go to fill,
  // border, value 1 and value 2 in this order.
  palette.Sekundaer = 0xFF101010;
  palette.Rahmen = 0xFF202020;
  palette.Akzent = 0xFF303030;
  palette.Text = 0xFF404040;
  FBand->ERPThemeAnwenden(palette);
  EXPECT_EQ(FBand->Fuellung(), 0xFF101010u);
  EXPECT_EQ(FBand->Rand(), 0xFF202020u);
  EXPECT_EQ(FBand->Wert1()->palette().color(QPalette::WindowText).rgba(), 0xFF303030u);
  EXPECT_EQ(FBand->Wert2()->palette().color(QPalette::WindowText).rgba(), 0xFF404040u);
  // Painted: fill inside, stroke on the bottom row only.
  FBand->resize(100, 48);
  const QImage bild = FBand->grab().toImage();
  // x = 5 lies left of value 1, which starts at 16, so no text gets into the samples. Row 47 is
  // the last one of 48.
  EXPECT_EQ(bild.pixel(5, 20), 0xFF101010u);
  EXPECT_EQ(bild.pixel(5, 47), 0xFF202020u);
  EXPECT_EQ(bild.pixel(5, 0), 0xFF101010u);
}

TEST_F(Kleine, NineClassesAreCreatedByName)
{
  // The names have to be registered before the loop asks for them.
  InitializeKivERPCheckBox();
  InitializeKivERPGroupBox();
  InitializeKivERPBild();
  InitializeKivERPLinie();
  InitializeKivERPSektionsmenu();
  InitializeKivERPKopfzeile();
  InitializeKivERPVerlaufChat();
  InitializeKivERPKachel();
  InitializeKivERPTicketDashboard();
  InitializeKivERPKachel();  // once per process: a second call changes nothing
  // Parent of all created controls; it deletes them when the test ends, also after a failed
  // ASSERT.
  QWidget eltern;
  // The cast proves that a name yields its own class and not just some widget. The list includes
  // TKivERPVerlaufChat, which the rights test leaves out.
  const std::pair<const char *, std::function<bool(QWidget *)>> klassen[] = {
      {"TKivERPCheckBox", [](QWidget *w) { return dynamic_cast<TKivERPCheckBox *>(w) != nullptr; }},
      {"TKivERPGroupBox", [](QWidget *w) { return dynamic_cast<TKivERPGroupBox *>(w) != nullptr; }},
      {"TKivERPBild", [](QWidget *w) { return dynamic_cast<TKivERPBild *>(w) != nullptr; }},
      {"TKivERPLinie", [](QWidget *w) { return dynamic_cast<TKivERPLinie *>(w) != nullptr; }},
      {"TKivERPSektionsmenu", [](QWidget *w) { return dynamic_cast<TKivERPSektionsmenu *>(w) != nullptr; }},
      {"TKivERPKopfzeile", [](QWidget *w) { return dynamic_cast<TKivERPKopfzeile *>(w) != nullptr; }},
      {"TKivERPVerlaufChat", [](QWidget *w) { return dynamic_cast<TKivERPVerlaufChat *>(w) != nullptr; }},
      {"TKivERPKachel", [](QWidget *w) { return dynamic_cast<TKivERPKachel *>(w) != nullptr; }},
      {"TKivERPTicketDashboard", [](QWidget *w) { return dynamic_cast<TKivERPTicketDashboard *>(w) != nullptr; }},
  };
  for (const auto &[name, pruefen] : klassen) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsControlClassRegistered(QString::fromLatin1(name)));
    QWidget *w = CreateControlByClassName(QString::fromLatin1(name), &eltern);
    // Stops here on null, since the parent check below uses the pointer.
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(pruefen(w));
    EXPECT_EQ(w->parentWidget(), &eltern);
  }
}

} // namespace
