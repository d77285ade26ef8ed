// The previews of the objects on the design surface, one row per kind, with a picture each.
#include "kivDesignerHilfe.h"

#include "common/kivMausSicherung.h"

#include <QLabel>

#include "core/uERPSprache.h"
#include "mask/kivERP.Rechteck.h"
#include "platform/gui/EdgeAlign.h"

using namespace kivDesignerTest;

namespace {

// Both tests hand a layout built in code to DetailDesignOeffnen, let pending events run and fetch
// the open designer with DetailDesignInstanz. They then look up each preview by its layout key
// with ControlVon and compare its fill, bounds and label texts with fixed values. Layout
// coordinates are relative to the content, while ControlBounds gives surface coordinates, so
// positions have to allow for ContentOffset. The pictures saved along the way are not compared
// with anything here.
class DesignerVorschau : public ::testing::Test {
protected:
  kivTest::TMausSicherung FMaus;
  TDesignerAufraeumen FAufraeumen;
};

// Collects the texts of the labels at any depth below AControl, which must not be null. isHidden
// looks at the label's own state, so a label still counts when only an ancestor is not showing.
QStringList VorschauTexte(QWidget *AControl)
{
  QStringList t;
  for (QLabel *l : AControl->findChildren<QLabel *>())
    if (!l->isHidden() && !l->text().isEmpty())
      t << l->text();
  return t;
}

// Art serves as key, control type, caption and picture name of a case, so it must be unique in the
// table. Fuellung is alpha, red, green, blue; 0x00000000 therefore means fully transparent. A null
// Text skips the text check.
struct TVorschauFall {
  const char *Art;
  QRgb Fuellung;
  const char *Text; // a text one of its labels shows
};

TEST_F(DesignerVorschau, OneRowPerKind)
{
  TERPFieldLayoutArray layout;
  // All cases get the field "name" and their own kind as caption, which shows what each preview
  // prefers: label and bild show the caption with the kind in brackets, the input kinds show the
  // field.
  const TVorschauFall faelle[] = {
      {"label", 0xFFFFFFF0, "label  [label]"},
      {"checkbox", 0xFFF2F6FB, "[ ]"},
      {"bild", 0xFFE9E9E9, "bild  [bild]"},
      {"edit", 0xFFF7F7F7, "name"},
      {"telefon", 0xFFF7F7F7, "name   +49 (30) 1234567"},
      {"lookup", 0xFFF7F7F7, "name        \\/      [...]"},
      {"date", 0xFFF7F7F7, "name   dd.mm.yyyy  [v]"},
      {"line", 0xFF8AA1B8, nullptr},
      {"groupbox", 0x00000000, nullptr},
      {"grid", 0xFFF7F7F7, nullptr},
  };
  float y = 0;
  for (const TVorschauFall &f : faelle) {
    // Width and height 0 ask for the default size. With 26 as the default height, the step of 40
    // leaves 14 free between rows, so the ten previews at y 0 to 360 do not overlap.
    TERPFieldLayout l = Objekt(QString::fromUtf8(f.Art), QString::fromUtf8(f.Art), 10, y, 0, 0);
    l.Caption = QString::fromUtf8(f.Art);
    l.Feld = QStringLiteral("name");
    layout << l;
    y += 40;
  }
  TERPFieldLayout grid3 = Objekt(QStringLiteral("grid3"), QStringLiteral("grid"), 300, 0, 300, 60);
  grid3.GridModul = QStringLiteral("artikel");
  grid3.GridSpalten = QStringLiteral("a|b|c");
  TERPFieldLayout rechts = Objekt(QStringLiteral("rechts"), QStringLiteral("checkbox"), 300, 80, 200, 24);
  rechts.Optionen = QStringLiteral("textrechts");
  // The markup is there on purpose: a label that detected rich text would show a bold word instead
  // of the tags.
  rechts.Caption = QStringLiteral("<b>Aktiv</b>");
  TERPFieldLayout riesig = Objekt(QStringLiteral("riesig"), QStringLiteral("edit"), 100000, 300, 900000, 26);
  TERPFieldLayout lk = Objekt(QStringLiteral("lk"), QStringLiteral("lookup"), 300, 120, 200, 26);
  lk.LookupRechts = true;
  lk.LookupAbstand = 10;
  layout << grid3 << rechts << riesig << lk;
  DetailDesignOeffnen(DesignerModul(QStringLiteral("kunden")), layout, nullptr, QString());
  QApplication::processEvents();
  TfrmDetailDesign *d = DetailDesignInstanz();
  ASSERT_NE(d, nullptr);
  for (const TVorschauFall &f : faelle) {
    SCOPED_TRACE(f.Art);
    auto *v = dynamic_cast<TKivERPRechteck *>(d->ControlVon(QString::fromUtf8(f.Art)));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Fuellung(), f.Fuellung);
    EXPECT_EQ(TKivERPDesignSurface::ControlBounds(v).size(), QSizeF(220, 26)) << "no size gives 220 x 26";
    // The list lookup compares whole strings, so one label must show exactly this text, not merely
    // contain it.
    if (f.Text)
      EXPECT_TRUE(VorschauTexte(v).contains(QString::fromUtf8(f.Text))) << VorschauTexte(v).join(QStringLiteral(" / ")).toStdString();
    for (QWidget *k : v->findChildren<QWidget *>())
      EXPECT_TRUE(k->testAttribute(Qt::WA_TransparentForMouseEvents)) << "children never take the mouse";
    DesignerBild(v, QStringLiteral("vorschau/") + QString::fromUtf8(f.Art) + QStringLiteral(".png"));
  }
  EXPECT_TRUE(VorschauTexte(d->ControlVon(QStringLiteral("grid3"))).contains(QLatin1Char('[') + ERPTextFmt("Tabelle: %s (%d Spalten)", {QStringLiteral("artikel"), 3}) + QLatin1Char(']')));
  // This grid comes from the table above, which sets neither module nor columns, so both fallback
  // texts appear. grid3 names "a|b|c" and is counted as 3 columns.
  EXPECT_TRUE(VorschauTexte(d->ControlVon(QStringLiteral("grid"))).contains(QLatin1Char('[') + ERPTextFmt("Tabelle: %s (alle Spalten)", {ERPText("(kein Modul)")}) + QLatin1Char(']')));
  // A checkbox with the text on the right has no label part; the caption stays plain text.
  QWidget *r = d->ControlVon(QStringLiteral("rechts"));
  EXPECT_EQ(VorschauTexte(r), QStringList({QStringLiteral("[ ]  <b>Aktiv</b>")}));
  for (QLabel *l : r->findChildren<QLabel *>())
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
  // The lookup side label: 10 to the right of the object, at least 24 wide, "Bezeichnung".
  QWidget *lkc = d->ControlVon(QStringLiteral("lk"));
  QWidget *neben = TfrmDetailDesign::LookupNebenfeldVon(lkc);
  ASSERT_NE(neben, nullptr);
  EXPECT_EQ(neben->property("kivTag").toString(), QStringLiteral("lkneben"));
  // It lies beside the preview, not inside it, so the preview's bounds cannot clip it.
  EXPECT_FALSE(lkc->isAncestorOf(neben));
  EXPECT_FALSE(neben->isHidden());
  // mapTo brings the preview's corner into the coordinates of the side label's parent, so the
  // surface offset cancels out. What remains is the width 200 plus the distance 10: 210 to the
  // right, at the same height.
  EXPECT_EQ(neben->pos() - lkc->mapTo(neben->parentWidget(), QPoint()), QPoint(200 + 10, 0));
  EXPECT_EQ(neben->height(), 26);
  EXPECT_GE(neben->width(), 24);
  // No LookupAnzeige is set for this object, so the general word stands in.
  EXPECT_EQ(neben->findChild<QLabel *>()->text(), ERPText("Bezeichnung"));
  // Stored geometry beyond the limits is clamped when the preview is made.
  const QRectF g = TKivERPDesignSurface::ControlBounds(d->ControlVon(QStringLiteral("riesig")));
  // The stored width of 900000 and x of 100000 are both cut to at most 20000; the x check adds the
  // content offset because the bounds are in surface coordinates.
  EXPECT_LE(g.width(), 20000);
  EXPECT_LE(g.x(), 20000 + d->ContentOffset().x());
  DesignerBild(d, QStringLiteral("vorschau/alle.png"));
}

TEST_F(DesignerVorschau, SectionMenuRowsAndTitles)
{
  TERPFieldLayout menue = Objekt(QStringLiteral("menue"), QStringLiteral("sektionsmenu"), 0, 0, 0, 0);
  menue.Verankerung = QStringLiteral("left");
  // '|' separates the sections and '/' the levels, so this gives a top row and one row below it.
  menue.Sektionen = QStringLiteral("Allgemein|Allgemein/Adresse");
  DetailDesignOeffnen(DesignerModul(QStringLiteral("kunden")), {menue}, nullptr, QStringLiteral("Allgemein"));
  QApplication::processEvents();
  TfrmDetailDesign *d = DetailDesignInstanz();
  ASSERT_NE(d, nullptr);
  QWidget *m = d->ControlVon(QStringLiteral("menue"));
  ASSERT_NE(m, nullptr);
  // Anchored at the left, the menu keeps its default width and runs down the whole surface.
  EXPECT_EQ(TKivERPDesignSurface::ControlBounds(m), QRectF(0, 0, 150, d->Surface()->height()));
  TKivERPRechteck *z1 = nullptr, *z2 = nullptr;
  // Rows are direct children of the menu and carry "sek:" plus the full path as their tag, which
  // identifies them even though the label shows only the last part.
  for (QWidget *k : m->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    if (k->property("kivTag").toString() == QStringLiteral("sek:Allgemein"))
      z1 = dynamic_cast<TKivERPRechteck *>(k);
    if (k->property("kivTag").toString() == QStringLiteral("sek:Allgemein/Adresse"))
      z2 = dynamic_cast<TKivERPRechteck *>(k);
  }
  ASSERT_NE(z1, nullptr);
  ASSERT_NE(z2, nullptr);
  // The expected fill follows whichever section the designer reports as active: blue for the
  // active row, transparent otherwise.
  const bool ersteAktiv = d->AktiveSektion() == QStringLiteral("Allgemein");
  EXPECT_EQ(z1->Fuellung(), ersteAktiv ? 0xFF3A6EA5u : 0u);
  QLabel *t2 = z2->findChild<QLabel *>();
  ASSERT_NE(t2, nullptr);
  EXPECT_EQ(t2->text(), QStringLiteral("Adresse"));
  // One level deeper means 16 more left margin. Comparing the two rows keeps the check independent
  // of the base margin.
  EXPECT_EQ(AlignMargins(t2).left() - AlignMargins(z1->findChild<QLabel *>()).left(), 16);
  DesignerBild(m, QStringLiteral("vorschau/sektionsmenu.png"));

  TERPFieldLayout ohne;
  ohne.ControlType = QStringLiteral("grid");
  ohne.GridModul = QStringLiteral("artikel");
  ohne.Rolle = QStringLiteral("r");
  EXPECT_EQ(d->ObjektTitel(ohne), ERPText("(ohne Beschriftung)") + QStringLiteral("  [grid: artikel / r]"));
  ohne.ControlType = QStringLiteral("edit");
  // The caption is still empty here, so the text has to come from the column. Upper case makes
  // sure the key is not compared exactly.
  ohne.Feld = d->Def().Columns[0].Key.toUpper();
  EXPECT_EQ(d->ObjektBeschriftung(ohne), d->Def().Columns[0].Caption) << "the column caption, key compared ignoring case";
  for (const QString &f : TfrmDetailDesign::SchriftFamilien())
    EXPECT_FALSE(f.isEmpty() || f.startsWith(QLatin1Char('@')));
}

} // namespace
