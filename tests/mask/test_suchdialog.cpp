// The lookup search dialog: hit groups and their order, the cap of the list, the info line, the
// keys, "Verwalten..." with and without a reload, and the modal entry point.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <memory>

#include "controls/kivERP.Edit.h"
#include "controls/kivERP.Grid.h"
#include "controls/uERPDialog.h"
#include "mask/uERPSuchDialog.h"

namespace {

// An empty AId falls back to the value, so Z("Eins", "1") has the Id "1", while Z("Kein", "K",
// "x-ab") keeps its own. The fourth member is always left empty.
TKivERPLookupZeile Z(const QString &AAnzeige, const QString &AWert, const QString &AId = {})
{
  return TKivERPLookupZeile{AId.isEmpty() ? AWert : AId, AAnzeige, AWert, QString()};
}

// Reads the cells of column 0 from top to bottom, so the tests compare what the grid shows, order
// included, rather than the dialog's own hit list.
QStringList Gezeigt(const TERPSuchDialog &D)
{
  QStringList r;
  for (int i = 0; i < D.Grid()->ZeilenAnzahl(); ++i)
    r << D.Grid()->Zelle(0, i);
  return r;
}

// The returned pointer owns the dialog, which is deleted when the test's variable goes out of
// scope. Variables a callback captures by reference must be declared before the dialog so that
// they outlive it.
std::unique_ptr<TERPSuchDialog> Dialog(const TKivERPLookupZeilen &AZeilen, const QString &ASuche = {},
                                       TERPSuchVerwalten AVerwalten = nullptr, TERPSuchNeuLaden ANeuLaden = nullptr)
{
  return std::unique_ptr<TERPSuchDialog>(
      TERPSuchDialog::ErzeugeFuer(QStringLiteral("Status"), ASuche, AZeilen, std::move(AVerwalten), std::move(ANeuLaden)));
}

// The key goes straight to AZiel and is handled before the call returns, whether or not AZiel has
// the focus. Only a press is sent, no release.
void Taste(QWidget *AZiel, Qt::Key ATaste)
{
  QKeyEvent e(QEvent::KeyPress, ATaste, Qt::NoModifier);
  QApplication::sendEvent(AZiel, &e);
}

// The hook is a global: left set, it would press its keys in dialogs opened by later tests.
class Suchdialog : public ::testing::Test {
protected:
  void TearDown() override { ERPSuchDialogGeoeffnet = nullptr; }
};

TEST_F(Suchdialog, AufbauUndTrefferGruppen)
{
  // Each row tests one rule for "ab": "Labor" contains it, "Abteilung" starts with it, the value
  // "aB" equals it but for case, "Straße" misses, and "x-ab" has it in the Id alone.
  const TKivERPLookupZeilen zeilen{Z("Labor", "L"), Z("Abteilung", "A"), Z("Zentrale", "aB"), Z("Straße", "S"),
                                   Z("Kein", "K", "x-ab")};
  auto d = Dialog(zeilen, QStringLiteral("ab"));
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Suchen: Status"));
  EXPECT_EQ(d->size(), QSize(560, 520));
  EXPECT_EQ(d->Grid()->SpaltenAnzahl(), 1);
  EXPECT_EQ(d->Grid()->Spalte(0)->Header, QStringLiteral("Bezeichnung"));
  EXPECT_EQ(d->Grid()->columnWidth(0), 500);
  EXPECT_EQ(d->BtnVerwalten(), nullptr);
  // Prefix and value equality (any letter case) first, contains after, each in row order; the Id
  // plays no part.
  EXPECT_EQ(Gezeigt(*d), (QStringList{"Abteilung", "Zentrale", "Labor"}));
  EXPECT_EQ(d->Info()->text(), QStringLiteral("3 von 5 Einträgen"));
  EXPECT_EQ(d->Grid()->ERPAktuelleZeile(), 0);
  EXPECT_TRUE(d->BtnOk()->isEnabled());
  TKivERPLookupZeile g;
  ASSERT_TRUE(d->GewaehlteZeile(g));
  // Grid row 0 is source row 1 here, because "Abteilung" was sorted ahead of "Labor"; the choice
  // must be mapped back through the filter.
  EXPECT_EQ(g, zeilen[1]);

  struct Fall {
    QString Text;
    QStringList Erwartet;
  };
  // Blanks around the text are trimmed, and "STRASSE" misses because "ß" does not fold to "ss".
  // For "a", the prefix hit "Abteilung" leads and "Kein" drops out; a lone tab counts as no filter
  // and restores the source order.
  for (const Fall &f : QVector<Fall>{{QStringLiteral("  STRASSE "), {}},
                                     {QStringLiteral("straße"), {"Straße"}},
                                     {QStringLiteral("  a  "), {"Abteilung", "Labor", "Zentrale", "Straße"}},
                                     {QStringLiteral("\t"), {"Labor", "Abteilung", "Zentrale", "Straße", "Kein"}}}) {
    d->Edit()->setText(f.Text); // every change filters
    EXPECT_EQ(Gezeigt(*d), f.Erwartet) << f.Text.toStdString();
    EXPECT_EQ(d->BtnOk()->isEnabled(), !f.Erwartet.isEmpty());
    EXPECT_EQ(d->Grid()->ERPAktuelleZeile(), f.Erwartet.isEmpty() ? -1 : 0);
  }
}

TEST_F(Suchdialog, VorgabeOhneTrefferWirdGeleert)
{
  const TKivERPLookupZeilen zeilen{Z("Eins", "1"), Z("Zwei", "2")};
  // Neither row contains "nichts", so the preset is dropped and the dialog opens with the full
  // list instead of an empty one.
  auto d = Dialog(zeilen, QStringLiteral("nichts"));
  EXPECT_EQ(d->Edit()->text(), QString());
  EXPECT_EQ(Gezeigt(*d), (QStringList{"Eins", "Zwei"}));
  // Blanks only match everything and stay.
  auto b = Dialog(zeilen, QStringLiteral("   "));
  EXPECT_EQ(b->Edit()->text(), QStringLiteral("   "));
  EXPECT_EQ(Gezeigt(*b).size(), 2);
  // No rows at all: empty list, "0 von 0", no OK, and Enter keeps the dialog open.
  auto leer = Dialog({}, QStringLiteral("x"));
  EXPECT_EQ(leer->Info()->text(), QStringLiteral("0 von 0 Einträgen"));
  EXPECT_FALSE(leer->BtnOk()->isEnabled());
  leer->show();
  Taste(leer->Edit(), Qt::Key_Return);
  // A rejected dialog also has the result 0, so it takes the visibility check to show that Enter
  // did not close it.
  EXPECT_TRUE(leer->isVisible());
  EXPECT_EQ(leer->result(), 0);
}

TEST_F(Suchdialog, KappungBeiZweitausendMitBild)
{
  TKivERPLookupZeilen zeilen;
  // Padding to four digits makes "position 25" hit exactly 2500 to 2599, which is 100 rows;
  // unpadded, 25 and 250 to 259 would match too.
  for (int i = 0; i < 2600; ++i)
    zeilen << Z(QStringLiteral("Position %1").arg(i, 4, 10, QLatin1Char('0')), QString::number(i));
  // The one row without "pos" keeps the hit count (2600) apart from the row count (2601).
  zeilen << Z("Sonstiges", "x");
  auto d = Dialog(zeilen, QStringLiteral("pos"));
  EXPECT_EQ(d->Grid()->ZeilenAnzahl(), 2000);
  EXPECT_EQ(d->TrefferGesamt(), 2600);
  EXPECT_EQ(d->Info()->text(), QStringLiteral("2600 Treffer, die ersten 2000 angezeigt - bitte Suche eingrenzen"));
  EXPECT_EQ(d->Grid()->Zelle(0, 1999), QStringLiteral("Position 1999"));
  d->Edit()->setText(QStringLiteral("position 25"));
  EXPECT_EQ(d->Info()->text(), QStringLiteral("100 von 2601 Einträgen"));
  d->Edit()->setText(QString());
  EXPECT_EQ(d->Info()->text(), QStringLiteral("2601 Treffer, die ersten 2000 angezeigt - bitte Suche eingrenzen"));
  // Brings back the capped state, so that the saved picture shows the long info line.
  d->Edit()->setText(QStringLiteral("pos"));

  d->show();
  QApplication::processEvents();
  const QImage bild = d->grab().toImage();
  ASSERT_FALSE(bild.isNull());
  // The grabbed image is measured in device pixels, the dialog in logical ones, hence the factor.
  EXPECT_EQ(bild.size(), d->size() * d->devicePixelRatioF());
  // The info line sits at the bottom right, above the button bar, and is gray.
  const QRect info = QRect(d->Info()->mapTo(d.get(), QPoint(0, 0)), d->Info()->size());
  EXPECT_GT(info.top(), d->Grid()->mapTo(d.get(), QPoint(0, 0)).y());
  EXPECT_EQ(d->Info()->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
  QDir().mkpath(QString::fromUtf8(KIV_MASK_ARTEFACTS_DIR));
  EXPECT_TRUE(bild.save((QString::fromUtf8(KIV_MASK_ARTEFACTS_DIR) + QStringLiteral("/suchdialog_kappung.png"))));
}

TEST_F(Suchdialog, Tasten)
{
  auto d = Dialog({Z("Anna", "1"), Z("Anton", "2"), Z("Berta", "3")});
  d->show();
  // A widget reports focus only inside the active window, so the focus checks below depend on this
  // call and on the events being processed.
  QApplication::setActiveWindow(d.get());
  QApplication::processEvents();
  EXPECT_TRUE(d->Edit()->hasFocus());
  // Row 0 is already current after filtering, so the first Down lands on row 1 and hands the focus
  // to the grid.
  Taste(d->Edit(), Qt::Key_Down);
  EXPECT_EQ(d->Grid()->ERPAktuelleZeile(), 1);
  EXPECT_TRUE(d->Grid()->hasFocus());
  Taste(d->Edit(), Qt::Key_Down);
  Taste(d->Edit(), Qt::Key_Down); // stays on the last row
  EXPECT_EQ(d->Grid()->ERPAktuelleZeile(), 2);
  // Up in the grid moves as usual above row 0 and gives the edit the focus at row 0.
  d->Grid()->setFocus();
  d->Grid()->setCurrentIndex(d->Grid()->model()->index(0, 0));
  Taste(d->Grid(), Qt::Key_Up);
  EXPECT_EQ(d->Grid()->ERPAktuelleZeile(), 0);
  EXPECT_TRUE(d->Edit()->hasFocus());
  d->Grid()->setFocus();
  d->Grid()->setCurrentIndex(d->Grid()->model()->index(2, 0));
  Taste(d->Grid(), Qt::Key_Up); // the grid moves up as usual
  EXPECT_EQ(d->Grid()->ERPAktuelleZeile(), 1);
  EXPECT_TRUE(d->Grid()->hasFocus());
  // Down with an empty list is consumed and changes nothing.
  d->Edit()->setText(QStringLiteral("zzz"));
  Taste(d->Edit(), Qt::Key_Down);
  EXPECT_EQ(d->Grid()->ERPAktuelleZeile(), -1);
  // Enter in the grid takes the row.
  d->Edit()->setText(QStringLiteral("ber"));
  Taste(d->Grid(), Qt::Key_Return);
  EXPECT_EQ(d->result(), 1);
}

TEST_F(Suchdialog, VerwaltenMitUndOhneNeuLaden)
{
  // Both callbacks share this list by reference: managing appends "Neu", and reloading then
  // returns two rows.
  TKivERPLookupZeilen quelle{Z("Alt", "a")};
  int verwaltet = 0;
  auto mit = Dialog(quelle, QStringLiteral("ne"), [&] { ++verwaltet; quelle << Z("Neu", "n"); },
                    [&] { return quelle; });
  ASSERT_NE(mit->BtnVerwalten(), nullptr);
  EXPECT_EQ(mit->BtnVerwalten()->text(), QStringLiteral("Verwalten..."));
  // The same text given at creation had no hit in "Alt" and was cleared, so it is typed again;
  // typed text stays even without hits.
  mit->Edit()->setText(QStringLiteral("ne"));
  EXPECT_TRUE(Gezeigt(*mit).isEmpty());
  mit->BtnVerwalten()->click();
  EXPECT_EQ(verwaltet, 1);
  EXPECT_EQ(Gezeigt(*mit), QStringList{QStringLiteral("Neu")}); // reloaded and filtered with the current text
  EXPECT_EQ(mit->Info()->text(), QStringLiteral("1 von 2 Einträgen"));

  // With no reload callback the button's action still runs, raising the shared counter to 2, but
  // the dialog keeps its one row.
  auto ohne = Dialog({Z("Alt", "a")}, {}, [&] { ++verwaltet; }, nullptr);
  ohne->VerwaltenKlick();
  EXPECT_EQ(verwaltet, 2);
  EXPECT_EQ(ohne->Zeilen().size(), 1);
}

TEST_F(Suchdialog, ModalerAufruf)
{
  const TKivERPLookupZeilen zeilen{Z("Eins", "1"), Z("Zwei", "2")};
  ERPSuchDialogGeoeffnet = [](TERPSuchDialog *d) {
    // The modal call blocks the test, so the keys are queued with a zero timer that fires once an
    // event loop runs. With d as context, the timer lapses if the dialog is destroyed first.
    QTimer::singleShot(0, d, [d] {
      d->Edit()->setText(QStringLiteral("zw"));
      Taste(d->Edit(), Qt::Key_Return);
    });
  };
  // Filled with dummy text to prove that the accepted row overwrites it.
  TKivERPLookupZeile g{"x", "x", "x", "x"};
  EXPECT_TRUE(ERPSuchDialogZeigen(QStringLiteral("T"), {}, zeilen, nullptr, nullptr, g));
  EXPECT_EQ(g, zeilen[1]);

  // Escape cancels; the row stays empty.
  ERPSuchDialogGeoeffnet = [](TERPSuchDialog *d) { QTimer::singleShot(0, d, [d] { Taste(d->Edit(), Qt::Key_Escape); }); };
  // g still holds "Zwei" from the first call, so the empty row checked next shows that cancelling
  // clears it.
  EXPECT_FALSE(ERPSuchDialogZeigen(QStringLiteral("T"), {}, zeilen, nullptr, nullptr, g));
  EXPECT_EQ(g, TKivERPLookupZeile());
}

} // namespace
