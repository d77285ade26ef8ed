// The transfer dialog built from a preview: caption, rows, the quantity buttons, the checks on
// "Übernehmen" and the options text the server receives.
#include <gtest/gtest.h>

#include "common/kivAbbrechen.h"
#include "common/kivBoxen.h"
#include "documents/uERPBelegAusgabeDialog.h"
#include "documents/uERPBelegUebernahme.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace kivBelege;

namespace {

TJson UebVorschau(const char *AOptionen = R"({"datum":"quelle"})")
{
  return TERPJsonLesen::Lesen(QString::fromUtf8(
                                  R"({"quelle":{"belegart_name":"Angebot","document_number":"AN1","display_name":"","company":"Berg GmbH",)"
                                  R"("name":"Anna","document_date":"2026-03-02","net":"57.50","l_text1":"Memo"},"zielname":"Auftrag",)"
                                  R"("optionen":)") +
                              QString::fromUtf8(AOptionen) +
                              QStringLiteral(R"(,"positionen":[)"
                                             R"({"id":"p1","pos_text":"","pos_number":"1","line_type":"A","unit":"Stk","quantity":"5","offen":"4","vorschlag":"4","unit_price":"6.4"},)"
                                             R"({"id":"p2","pos_text":null,"pos_number":"2","line_type":"A","quantity":"3","offen":"3","vorschlag":"3"},)"
                                             R"({"id":"p3","pos_text":"3a","mit_menge":false,"line_type":"K","description":"Hinweis"},7]})"))
      ->Wurzel();
}

TEST(UebernahmeDialog, AufbauUndMengenknoepfe)
{
  const QLocale alt;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // The heads as the themes draw them: semi-bold with a padding, a border and arrow images for
  // the sort order, which take their place beside the text whether an arrow shows or not.
  QTemporaryDir ordner;
  ASSERT_TRUE(ordner.isValid());
  const QString pfeilDatei = ordner.filePath(QStringLiteral("pfeil.png"));
  QImage pfeil(12, 12, QImage::Format_ARGB32);
  pfeil.fill(Qt::transparent);
  ASSERT_TRUE(pfeil.save(pfeilDatei));
  const QString blatt = qApp->styleSheet();
  qApp->setStyleSheet(QStringLiteral("QHeaderView::section { padding: 4px 6px; font-weight: 600; color: #000000; background: #FFFFFF; "
                                     "border: none; border-right: 1px solid #BFD0E2; }"
                                     "QHeaderView::up-arrow { subcontrol-position: center right; right: 4px; image: url(%1); }"
                                     "QHeaderView::down-arrow { subcontrol-position: center right; right: 4px; image: url(%1); }")
                          .arg(pfeilDatei));
  TERPUebernahmeDialog d(UebVorschau());
  QLocale::setDefault(alt);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Belegübernahme: Angebot AN1 -> Auftrag"));
  EXPECT_EQ(d.size(), QSize(1040, 680));
  EXPECT_TRUE(d.Info()->text().contains(QStringLiteral("(Berg GmbH Anna, netto ")));
  EXPECT_EQ(d.Datum()->text(), QStringLiteral("02.03.2026")); // the rule takes the source's date
  EXPECT_EQ(d.Memo(), nullptr);                                // memo_zeigen missing: false
  QTableWidget *g = d.Grid();
  ASSERT_EQ(g->rowCount(), 3); // the element that is no object is skipped
  EXPECT_EQ(g->item(0, 0)->text(), QStringLiteral("1"));  // pos_text empty, as the server sends it: the number
  EXPECT_EQ(g->item(1, 0)->text(), QStringLiteral("2"));  // pos_text null: the number
  EXPECT_EQ(g->item(2, 0)->text(), QStringLiteral("3a"));
  // Money with both decimals, the quantities as they are; the net of the source too.
  EXPECT_EQ(g->item(0, 8)->text(), QStringLiteral("6,40"));
  EXPECT_EQ(g->item(0, 4)->text(), QStringLiteral("5"));
  EXPECT_TRUE(d.Info()->text().contains(QStringLiteral("netto 57,50 EUR"))) << d.Info()->text().toStdString();
  // No head is cut: each head shows as much of its text as it does in a column far wider than
  // the text ("Einheit" had lost the edges of its first and last letter).
  d.show();
  QHeaderView *kopf = g->horizontalHeader();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  // The width of the dark pixels of a head's section, its border left out.
  const auto tinte = [](QHeaderView *AKopf, int ASpalte) {
    const QImage bild = AKopf->grab().toImage();
    const int x0 = AKopf->sectionViewportPosition(ASpalte), x1 = x0 + AKopf->sectionSize(ASpalte) - 1;
    int links = -1, rechts = -1;
    for (int x = std::max(0, x0); x < x1 && x < bild.width(); ++x)
      for (int y = 0; y < bild.height(); ++y)
        if (bild.pixelColor(x, y).lightness() < 128) {
          if (links < 0)
            links = x;
          rechts = x;
        }
    return links < 0 ? 0 : rechts - links + 1;
  };
  // The same text in a head far wider than it, under the same sheet.
  QTableWidget weit(0, 1);
  weit.resize(600, 120);
  weit.setColumnWidth(0, 400);
  weit.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&weit));
  for (int c = 0; c < g->columnCount(); ++c) {
    const QString text = g->horizontalHeaderItem(c)->text();
    weit.setHorizontalHeaderItem(0, new QTableWidgetItem(text));
    const int ganz = tinte(weit.horizontalHeader(), 0);
    EXPECT_GT(ganz, 0) << text.toStdString();
    EXPECT_NEAR(tinte(kopf, c), ganz, 1) << text.toStdString() << " in " << g->columnWidth(c) << " px";
  }
  QDir().mkpath(QString::fromUtf8(KIV_BELEGE_ARTEFAKTE));
  kopf->grab().save(QString::fromUtf8(KIV_BELEGE_ARTEFAKTE) + QStringLiteral("/uebernahme_koepfe.png"));
  d.hide();
  qApp->setStyleSheet(blatt);
  EXPECT_EQ(g->item(2, TERPUebernahmeDialog::kSpalteUebernehmen)->text(), QStringLiteral("Text"));
  // Only "Übernehmen" of quantity rows is editable.
  for (int c = 0; c < g->columnCount(); ++c)
    EXPECT_EQ(bool(g->item(0, c)->flags() & Qt::ItemIsEditable), c == TERPUebernahmeDialog::kSpalteUebernehmen) << c;
  EXPECT_FALSE(g->item(2, TERPUebernahmeDialog::kSpalteUebernehmen)->flags() & Qt::ItemIsEditable);
  d.VolleMengen();
  EXPECT_EQ(g->item(0, 6)->text(), QStringLiteral("5"));
  d.KeinePositionen();
  EXPECT_EQ(g->item(1, 6)->text(), QStringLiteral("0"));
  EXPECT_EQ(g->item(2, 6)->text(), QStringLiteral("Text"));
  d.OffeneMengen();
  EXPECT_EQ(g->item(0, 6)->text(), QStringLiteral("4"));
  QDir().mkpath(QString::fromUtf8(KIV_BELEGE_ARTEFAKTE));
  d.grab().save((QString::fromUtf8(KIV_BELEGE_ARTEFAKTE) + QStringLiteral("/uebernahme_dialog.png")));
}

TEST(UebernahmeDialog, PruefungenUndOptionen)
{
  kivTest::TBoxen boxen;
  TERPUebernahmeDialog d(UebVorschau(R"({"bezugszeile":"nein","memo_zeigen":true})"));
  ASSERT_NE(d.Memo(), nullptr);
  EXPECT_FALSE(d.Bezug()->isChecked());
  EXPECT_TRUE(d.Texte()->isChecked());
  QTableWidget *g = d.Grid();

  // The 31st of February is no date: refused, the dialog stays.
  d.Datum()->setText(QStringLiteral("31.02.2026"));
  d.UebernehmenKlick();
  EXPECT_NE(d.result(), QDialog::Accepted);
  ASSERT_EQ(boxen.Liste.size(), 1u);
  EXPECT_EQ(boxen.Liste[0].Text, QStringLiteral("Das Belegdatum ist nicht lesbar (TT.MM.JJJJ)."));
  d.Datum()->setText(QStringLiteral("2026-03-01")); // not the German form either
  d.UebernehmenKlick();
  EXPECT_EQ(boxen.Liste.size(), 2u);

  d.Datum()->setText(QStringLiteral("01.04.2026"));
  g->item(1, 6)->setText(QStringLiteral("-1"));
  d.UebernehmenKlick();
  EXPECT_EQ(boxen.Liste.back().Text, QStringLiteral("Position 2: die Menge darf nicht negativ sein."));
  EXPECT_NE(d.result(), QDialog::Accepted);

  g->item(0, 6)->setText(QStringLiteral("2,5"));
  g->item(1, 6)->setText(QStringLiteral("abc")); // no number: 0, left out
  d.UebernehmenKlick();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.OptionenJson(), QStringLiteral(R"({"datum":"2026-04-01","bezugszeile":false,"texte":true,"vorgaenger_erledigen":true,)"
                                             R"("positionen":[{"id":"p1","menge":"2.5"},{"id":"p3","menge":"0"}]})"));

  // Nothing with a quantity: asked; "Anlegen" sends only the rows without quantity; a cleared
  // date sends no date.
  TERPUebernahmeDialog d2(UebVorschau());
  d2.KeinePositionen();
  d2.Datum()->clear();
  const size_t vorher = boxen.Liste.size();
  ERPFrageAntwort = [](const QString &, const QString &) { return false; }; // "Zurück"
  d2.UebernehmenKlick();
  EXPECT_NE(d2.result(), QDialog::Accepted);
  ERPFrageAntwort = nullptr; // "Anlegen"
  d2.UebernehmenKlick();
  EXPECT_EQ(d2.result(), QDialog::Accepted);
  EXPECT_EQ(boxen.Liste.size(), vorher + 2);
  EXPECT_EQ(boxen.Liste.back().Text,
            QStringLiteral("Keine Position mit Menge gewählt. Zielbeleg trotzdem (ohne Mengenpositionen) anlegen?"));
  EXPECT_EQ(d2.OptionenJson(),
            QStringLiteral(R"({"bezugszeile":true,"texte":true,"vorgaenger_erledigen":true,"positionen":[{"id":"p3","menge":"0"}]})"));
}

} // namespace

namespace {

// Cancel, Escape and the title bar's close end the transfer and the send dialog unchanged.
TEST(UebernahmeDialog, AbbrechenEscapeUndSchliessen)
{
  kivTest::TBoxen boxen;
  kivTest::AbbrechenPruefen([] { return new TERPUebernahmeDialog(UebVorschau()); }, QStringLiteral("Abbrechen"));
  const auto info = TERPJsonLesen::Lesen(QStringLiteral(R"({"nummer":"X"})"));
  ASSERT_TRUE(info);
  const TJson wurzel = info->Wurzel();
  kivTest::AbbrechenPruefen([&] { return new TERPBelegAusgabeDialog(QStringLiteral("x"), wurzel); }, QStringLiteral("Schließen"));
  EXPECT_TRUE(boxen.Liste.empty());
}

} // namespace
