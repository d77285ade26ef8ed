// The look of previews taken from the object's own fields (fonts, colours, frame sides, margins,
// padding, anchoring, section icons), the width and suitability rules, and what clicks and right
// clicks on the surface do.
#include "kivDesignerHilfe.h"

#include "common/kivMausSicherung.h"

#include <QGraphicsView>
#include <QLabel>
#include <QFontMetricsF>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "controls/kivERP.Basis.h"
#include "core/uERPSprache.h"
#include "mask/kivERP.Rechteck.h"
#include "platform/fonts/FontAliases.h"
#include "platform/gui/EdgeAlign.h"

using namespace kivDesignerTest;

namespace {

class DesignerVorschauLook : public ::testing::Test {
protected:
  kivTest::TMausSicherung FMaus;
  TDesignerAufraeumen FAufraeumen;
};

TfrmDetailDesign *LookOeffnen(const TERPFieldLayoutArray &ALayout, const QString &ASektion = QString())
{
  DetailDesignOeffnen(DesignerModul(QStringLiteral("kunden")), ALayout, nullptr, ASektion);
  QApplication::processEvents();
  TfrmDetailDesign *d = DetailDesignInstanz();
  if (d)
    d->Surface()->SetSnapToGrid(false);
  return d;
}

TKivERPRechteck *Rechteck(TfrmDetailDesign *AD, const QString &AKey)
{
  return dynamic_cast<TKivERPRechteck *>(AD->ControlVon(AKey));
}

TKivERPRechteck *Innen(QWidget *AControl)
{
  return dynamic_cast<TKivERPRechteck *>(TfrmDetailDesign::InhaltsRechteck(AControl));
}

QLabel *ErsterText(QWidget *AIn)
{
  return AIn ? AIn->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

TKivERPRechteck *Zeile(QWidget *AMenue, const QString &APfad)
{
  for (QWidget *k : AMenue->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
    if (k->property("kivTag").toString() == QStringLiteral("sek:") + APfad)
      return dynamic_cast<TKivERPRechteck *>(k);
  return nullptr;
}

QRgb Textfarbe(const QLabel *T) { return T->palette().color(QPalette::WindowText).rgba(); }

TEST_F(DesignerVorschauLook, FontsColoursFramesAndMargins)
{
  TERPFieldLayout schrift = Objekt(QStringLiteral("schrift"), QStringLiteral("edit"), 10, 10, 400, 30);
  schrift.Schriftname = QStringLiteral("  Arial ");
  schrift.Schriftgroesse = 18;
  schrift.Fett = true;
  schrift.Kursiv = true;
  schrift.Unterstrichen = true;
  schrift.Schriftfarbe = QStringLiteral("#FF0000");
  TERPFieldLayout rand = Objekt(QStringLiteral("rand"), QStringLiteral("edit"), 10, 60, 400, 40);
  rand.MarL = rand.MarT = rand.MarR = rand.MarB = 4;
  rand.PadL = 3;
  rand.PadR = 5;
  TERPFieldLayout farbig = Objekt(QStringLiteral("farbig"), QStringLiteral("label"), 10, 120, 300, 30);
  farbig.Rahmen = true;
  farbig.RahmenSeiten = QStringLiteral("lb");
  farbig.Rahmenfarbe = QStringLiteral("#00FF00");
  farbig.RahmenBreite = 2;
  farbig.Hintergrundfarbe = QStringLiteral("#112233");
  farbig.Schriftgroesse = 1e9f; // hostile: cut to what a screen shows
  TERPFieldLayout ohneSeiten = Objekt(QStringLiteral("ohneSeiten"), QStringLiteral("label"), 10, 170, 300, 30);
  ohneSeiten.Rahmen = true;
  ohneSeiten.RahmenSeiten = QStringLiteral("-");
  ohneSeiten.Hintergrundfarbe = QStringLiteral("kein Hex");
  TERPFieldLayout gruppe = Objekt(QStringLiteral("gruppe"), QStringLiteral("groupbox"), 450, 10, 300, 160);
  gruppe.MarL = 6;
  TERPFieldLayout kopf = Objekt(QStringLiteral("kopf"), QStringLiteral("kopfzeile"), 0, 0, 0, 10);
  kopf.Verankerung = QStringLiteral("UNTEN");
  TERPFieldLayout client = Objekt(QStringLiteral("client"), QStringLiteral("memo"), 0, 0, 100, 100);
  client.Verankerung = QStringLiteral("Client");
  client.Parent = QStringLiteral("gruppe"); // nested: never docked on the surface
  TERPFieldLayout links = Objekt(QStringLiteral("links"), QStringLiteral("memo"), 700, 300, 120, 100);
  links.Verankerung = QStringLiteral("Left"); // edge words are exact: stays freely placed
  TfrmDetailDesign *d = LookOeffnen({schrift, rand, farbig, ohneSeiten, gruppe, kopf, client, links});
  ASSERT_NE(d, nullptr);

  // Font fields through the alias table, in pixels; the colour from the hex text.
  QLabel *t = ErsterText(Innen(d->ControlVon(QStringLiteral("schrift"))));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->font().family(), FontFamilyFor(QStringLiteral("Arial")));
  EXPECT_EQ(t->font().pixelSize(), 18);
  EXPECT_TRUE(t->font().bold());
  EXPECT_TRUE(t->font().italic());
  EXPECT_TRUE(t->font().underline());
  EXPECT_FALSE(t->font().strikeOut());
  EXPECT_EQ(Textfarbe(t), 0xFFFF0000u);
  QLabel *t2 = ErsterText(Innen(d->ControlVon(QStringLiteral("rand"))));
  ASSERT_NE(t2, nullptr);
  EXPECT_FALSE(t2->font().bold());
  EXPECT_EQ(t2->font().pixelSize(), 12);
  EXPECT_EQ(Textfarbe(t2), ERPThemePalette().Text) << "without a valid colour the theme's text colour";

  // Margins move the inner rectangle in and dash the outer frame; padding docks inside it.
  TKivERPRechteck *r = Rechteck(d, QStringLiteral("rand"));
  TKivERPRechteck *ri = Innen(r);
  ASSERT_NE(ri, nullptr);
  EXPECT_EQ(ri->geometry(), QRect(4, 4, 392, 32));
  EXPECT_TRUE(r->Gestrichelt());
  EXPECT_EQ(ri->Rand(), 0xFFB8C4D2u);
  EXPECT_EQ(Padding(ri), QMarginsF(3, 0, 5, 0));
  EXPECT_EQ(ErsterText(ri)->x(), 3);
  EXPECT_FALSE(Rechteck(d, QStringLiteral("schrift"))->Gestrichelt());
  EXPECT_EQ(Innen(d->ControlVon(QStringLiteral("schrift")))->Rand(), 0u) << "no margins, no inner frame";

  // Own frame colour, sides, width and fill, on the object and its inner rectangle.
  TKivERPRechteck *f = Rechteck(d, QStringLiteral("farbig"));
  EXPECT_EQ(f->Rand(), 0xFF00FF00u);
  EXPECT_EQ(f->RandSeiten(), TSides(TSide::Left | TSide::Bottom));
  EXPECT_EQ(f->RandBreite(), 2);
  EXPECT_EQ(f->Fuellung(), 0xFF112233u);
  EXPECT_EQ(Innen(f)->Rand(), 0xFF00FF00u);
  EXPECT_EQ(Innen(f)->RandSeiten(), TSides(TSide::Left | TSide::Bottom));
  EXPECT_EQ(Innen(f)->Fuellung(), 0xFF112233u);
  EXPECT_LE(ErsterText(Innen(f))->font().pixelSize(), 400);
  TKivERPRechteck *o = Rechteck(d, QStringLiteral("ohneSeiten"));
  EXPECT_EQ(o->Rand(), 0u) << "a frame without sides is not drawn";
  EXPECT_EQ(o->Fuellung(), 0xFFFFFFF0u) << "an invalid colour keeps the kind's fill";

  // A group box draws only its inner frame, even with margins.
  TKivERPRechteck *g = Rechteck(d, QStringLiteral("gruppe"));
  EXPECT_EQ(g->Rand(), 0u);
  EXPECT_EQ(Innen(g)->Rand(), 0xFF6E86A0u);
  EXPECT_EQ(Innen(g)->geometry().x(), 6);

  // The header bar, lower than 24, is 48 high and docks at the bottom ("unten" in any case).
  const QRectF k = Lage(d, QStringLiteral("kopf"));
  EXPECT_EQ(k.height(), 48);
  EXPECT_EQ(k.bottom(), d->Surface()->height());
  EXPECT_EQ(k.width(), d->Surface()->width());
  EXPECT_EQ(Align(d->ControlVon(QStringLiteral("client"))), TAlignLayout::None);
  EXPECT_EQ(Align(d->ControlVon(QStringLiteral("links"))), TAlignLayout::None);

  // Changing the fields and rebuilding the preview takes the font back to the default.
  for (const char *key : {"schrift", "rand", "farbig", "ohneSeiten", "gruppe", "kopf"})
    DesignerBild(d->ControlVon(QString::fromUtf8(key)), QStringLiteral("vorschau/look-") + QString::fromUtf8(key) + QStringLiteral(".png"));
  DesignerBild(d, QStringLiteral("vorschau/look-alle.png"));
}

TEST_F(DesignerVorschauLook, AnchoringOnTheSurface)
{
  TERPFieldLayout oben = Objekt(QStringLiteral("oben"), QStringLiteral("label"), 300, 300, 200, 30);
  oben.Verankerung = QStringLiteral("top");
  TERPFieldLayout client = Objekt(QStringLiteral("client"), QStringLiteral("memo"), 300, 300, 100, 100);
  client.Verankerung = QStringLiteral("CLIENT");
  TERPFieldLayout menue = Objekt(QStringLiteral("menue"), QStringLiteral("sektionsmenu"), 0, 0, 0, 0);
  menue.Verankerung = QStringLiteral("none");
  TfrmDetailDesign *d = LookOeffnen({oben, client, menue});
  ASSERT_NE(d, nullptr);
  const QSizeF s = QSizeF(d->Surface()->size());
  EXPECT_EQ(Lage(d, QStringLiteral("oben")), QRectF(0, 0, s.width(), 30));
  EXPECT_EQ(Lage(d, QStringLiteral("client")), QRectF(2, 32, s.width() - 4, s.height() - 34)) << "client fills the rest, margins 2";
  EXPECT_EQ(Lage(d, QStringLiteral("menue")).size(), QSizeF(150, 320)) << "an unanchored menu keeps its default size";
  // The canvas does not grow after docked objects, which follow its size.
  const qreal h = d->CanvasH();
  d->FlaecheAnpassen();
  EXPECT_EQ(d->CanvasH(), h);
}

TEST_F(DesignerVorschauLook, LookupSideLabelFollowsItsPreviewAndGoesWithIt)
{
  TERPFieldLayout lk = Objekt(QStringLiteral("lk"), QStringLiteral("lookup"), 20, 40, 300, 26);
  lk.Feld = QStringLiteral("customer_group");
  lk.LookupRechts = true;
  lk.LookupAbstand = -5; // negative counts as 0
  lk.LookupAnzeige = QStringLiteral("description");
  lk.LkRahmen = true;
  lk.LkHintergrund = QStringLiteral("#FFF4CE");
  lk.LkSchriftgroesse = 14;
  lk.LkFett = true;
  lk.LkSchriftfarbe = QStringLiteral("#8B0000");
  TfrmDetailDesign *d = LookOeffnen({lk});
  ASSERT_NE(d, nullptr);
  QWidget *v = d->ControlVon(QStringLiteral("lk"));
  QPointer<QWidget> neben = TfrmDetailDesign::LookupNebenfeldVon(v);
  ASSERT_FALSE(neben.isNull());
  auto *r = dynamic_cast<TKivERPRechteck *>(neben.data());
  ASSERT_NE(r, nullptr);
  QLabel *t = ErsterText(r);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text(), QStringLiteral("description"));
  EXPECT_EQ(t->font().pixelSize(), 14);
  EXPECT_TRUE(t->font().bold());
  EXPECT_EQ(Textfarbe(t), 0xFF8B0000u);
  EXPECT_EQ(r->Fuellung(), 0xFFFFF4CEu);
  EXPECT_EQ(r->Rand(), ERPThemePalette().Rahmen);
  EXPECT_EQ(Padding(r), QMarginsF(6, 0, 6, 0));
  EXPECT_EQ(r->width(), std::max(24, int(std::ceil(QFontMetricsF(t->font()).horizontalAdvance(t->text()))) + 12 + 6));
  QWidget *leinwand = neben->parentWidget();
  EXPECT_EQ(neben->geometry().topLeft(), v->mapTo(leinwand, QPoint(300, 0)));
  DesignerBild(leinwand, QStringLiteral("vorschau/lookup-nebenfeld.png"));

  // It follows the preview when the surface moves or resizes it, and hides with it.
  TKivERPDesignSurface::SetControlBounds(v, QRectF(200, 300, 260, 30));
  EXPECT_EQ(neben->geometry().topLeft(), v->mapTo(leinwand, QPoint(260, 0)));
  EXPECT_EQ(neben->height(), 30);
  v->hide();
  EXPECT_TRUE(neben->isHidden());
  v->show();
  EXPECT_FALSE(neben->isHidden());
  // Without the side option it is hidden; deleting the object frees it.
  d->Surface()->SetSelectedControl(v);
  d->Surface()->setFocus();
  QTest::keyClick(d->Surface(), Qt::Key_Delete);
  EXPECT_TRUE(neben.isNull() || neben->isHidden()) << "gone from sight at once";
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(neben.isNull());
}

TEST_F(DesignerVorschauLook, SectionMenuMarginsIconsAndRowFont)
{
  TERPFieldLayout menue = Objekt(QStringLiteral("menue"), QStringLiteral("sektionsmenu"), 0, 0, 200, 400);
  menue.Verankerung = QStringLiteral("none");
  menue.Sektionen = QStringLiteral("Allgemein|Allgemein/Adresse|Sonstiges");
  menue.MarL = menue.MarT = 5;
  menue.PadL = 2;
  menue.Schriftgroesse = 10;
  menue.Schriftfarbe = QStringLiteral("#336699");
  menue.Glyph = QStringLiteral(R"({"Sonstiges": "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><circle cx='12' cy='12' r='8'/></svg>"})");
  TfrmDetailDesign *d = LookOeffnen({menue}, QStringLiteral("Allgemein"));
  ASSERT_NE(d, nullptr);
  auto *m = Rechteck(d, QStringLiteral("menue"));
  ASSERT_NE(m, nullptr);
  // The inner rectangle takes the frame and fill; the outer one is dashed around the margins.
  TKivERPRechteck *i = Innen(m);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->Fuellung(), 0xFFEFF3F8u);
  EXPECT_EQ(i->geometry(), QRect(5, 5, 195, 395));
  EXPECT_EQ(m->Fuellung(), 0u);
  EXPECT_TRUE(m->Gestrichelt());
  EXPECT_EQ(m->Rand(), 0xFF8AA1B8u);

  TKivERPRechteck *z1 = Zeile(m, QStringLiteral("Allgemein"));
  TKivERPRechteck *z2 = Zeile(m, QStringLiteral("Allgemein/Adresse"));
  TKivERPRechteck *z3 = Zeile(m, QStringLiteral("Sonstiges"));
  ASSERT_TRUE(z1 && z2 && z3);
  // Rows start below the title, left at margin + padding + 3; height from the font size.
  EXPECT_EQ(z1->geometry(), QRect(5 + 2 + 3, 5 + 26, 200 - 5 - 2 - 6, 19));
  EXPECT_EQ(z2->y(), z1->y() + 19 + 2);
  // Every row has its icon; the text moves right by 20 for it and by 16 per level.
  for (TKivERPRechteck *z : {z1, z2, z3}) {
    QWidget *icon = nullptr;
    for (QWidget *k : z->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
      if (!qobject_cast<QLabel *>(k))
        icon = k;
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(18, 18));
    EXPECT_TRUE(icon->testAttribute(Qt::WA_TransparentForMouseEvents));
  }
  EXPECT_EQ(AlignMargins(ErsterText(z1)).left(), 8 + 20);
  EXPECT_EQ(AlignMargins(ErsterText(z2)).left(), 8 + 16 + 20);
  EXPECT_EQ(ErsterText(z2)->text(), QStringLiteral("Adresse"));
  // Active row white on blue; the others in the object's text colour and size.
  EXPECT_EQ(z1->Fuellung(), 0xFF3A6EA5u);
  EXPECT_EQ(Textfarbe(ErsterText(z1)), 0xFFFFFFFFu);
  EXPECT_EQ(Textfarbe(ErsterText(z3)), 0xFF336699u);
  EXPECT_EQ(ErsterText(z3)->font().pixelSize(), 10);
  DesignerBild(m, QStringLiteral("vorschau/look-sektionsmenu.png"));

  // A glyph text that is no JSON object counts as none; every row still gets its own icon.
  TERPFieldLayoutArray l = d->FelderSammeln();
  for (TERPFieldLayout &o : l)
    if (o.Key == QLatin1String("menue"))
      o.Glyph = QStringLiteral("[kein Objekt");
  d->DesignSetzen(l);
  m = Rechteck(d, QStringLiteral("menue"));
  ASSERT_NE(m, nullptr);
  ASSERT_NE(Zeile(m, QStringLiteral("Sonstiges")), nullptr);
  EXPECT_EQ(AlignMargins(ErsterText(Zeile(m, QStringLiteral("Sonstiges")))).left(), 8 + 20);
}

TEST_F(DesignerVorschauLook, WidthsSuitabilityAndTheLookupModule)
{
  TfrmDetailDesign *d = LookOeffnen({});
  ASSERT_NE(d, nullptr);
  TERPFieldLayout l;
  EXPECT_EQ(TfrmDetailDesign::LabelBreiteVorschau(l), 158);
  l.LabelBreite = 100;
  EXPECT_EQ(TfrmDetailDesign::LabelBreiteVorschau(l), 108);
  l.OhneLabel = true;
  EXPECT_EQ(TfrmDetailDesign::LabelBreiteVorschau(l), 0);
  l.OhneLabel = false;
  l.PadL = 2.4f;
  l.PadR = 3;
  l.MarL = 1;
  l.MarR = 4;
  EXPECT_EQ(TfrmDetailDesign::EingabeBreite(l, 460), 342) << "460 - 108 - 2.4 - 3 - 1 - 4, rounded";
  EXPECT_EQ(TfrmDetailDesign::EingabeBreite(l, 50), 0) << "negative gives 0";
  l.PadL = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(TfrmDetailDesign::EingabeBreite(l, 460), 0);

  const struct {
    const char *Art, *Feld;
    bool Passt;
  } faelle[] = {
      {"lookup", "customer_group", true}, {"lookup", "name", false},
      {"date", "birthday", true},         {"date", "name", false},
      {"gtin", "ean", true},              {"gtin", "name", false},
      {"ustid", "vat_id", true},          {"ustid", "ean", false},
      {"stuecklistenart", "bom_type", true}, {"stuecklistenart", "type", false},
      {"belegausgabe", "DOC_OUTPUT", true}, {"belegausgabe", "output", false},
      {"checkbox", "is_active", true},    {"checkbox", "name", false},
      {"telefon", "phone", true},         {"telefon", "name", false},
      {"edit", "irgendwas", true},        {"memo", "", true},
  };
  for (const auto &f : faelle)
    EXPECT_EQ(d->BindungPasst(QString::fromUtf8(f.Art), QString::fromUtf8(f.Feld)), f.Passt) << f.Art << " " << f.Feld;

  TERPFieldLayout lk;
  lk.ControlType = QStringLiteral("lookup");
  EXPECT_EQ(d->LookupModulVon(lk), QString());
  lk.Feld = QStringLiteral("customer_group");
  EXPECT_EQ(d->LookupModulVon(lk), QStringLiteral("kundengruppen"));
  lk.LookupModul = QStringLiteral("artikel");
  EXPECT_EQ(d->LookupModulVon(lk), QStringLiteral("artikel")) << "its own module comes first";
}

// A mouse press and release on the surface point AVon / ABis through the canvas view.
void FlaecheDruecken(TfrmDetailDesign *AD, Qt::MouseButton AKnopf, const QPointF &AVon, const QPointF &ABis)
{
  QWidget *vp = AD->Scroll()->viewport();
  const QPoint a = AD->Scroll()->mapFromScene(AVon * AD->Zoom());
  const QPoint b = AD->Scroll()->mapFromScene(ABis * AD->Zoom());
  QTest::mousePress(vp, AKnopf, {}, a);
  if (a != b)
    QTest::mouseMove(vp, b);
  QTest::mouseRelease(vp, AKnopf, {}, b);
  QApplication::processEvents();
}

TERPFieldLayoutArray MausLayout()
{
  TERPFieldLayout menue = Objekt(QStringLiteral("menue"), QStringLiteral("sektionsmenu"), 0, 0, 150, 0);
  menue.Verankerung = QStringLiteral("left");
  menue.Sektionen = QStringLiteral("Allgemein|Adresse");
  return {menue,
          Objekt(QStringLiteral("a"), QStringLiteral("edit"), 10, 10, 200, 26, QStringLiteral("Allgemein")),
          Objekt(QStringLiteral("b"), QStringLiteral("edit"), 10, 10, 200, 26, QStringLiteral("Adresse")),
          Objekt(QStringLiteral("t"), QStringLiteral("tabs"), 10, 200, 300, 200, QStringLiteral("Allgemein"))};
}

QPointF ZeilenMitte(TfrmDetailDesign *AD, const QString &APfad)
{
  QWidget *m = AD->ControlVon(QStringLiteral("menue"));
  TKivERPRechteck *z = m ? Zeile(m, APfad) : nullptr;
  if (!z)
    return {};
  return TKivERPDesignSurface::ControlBounds(m).topLeft() + QPointF(z->geometry().center());
}

TEST_F(DesignerVorschauLook, ClickWithinFourUnitsOnASectionRowSwitchesADragDoesNot)
{
  TfrmDetailDesign *d = LookOeffnen(MausLayout(), QStringLiteral("Allgemein"));
  ASSERT_NE(d, nullptr);
  d->resize(1200, 800);
  QApplication::processEvents();
  ASSERT_EQ(d->AktiveSektion(), QStringLiteral("Allgemein"));
  const QRectF vorher = Lage(d, QStringLiteral("menue"));

  // Five units apart is a drag: nothing switches.
  const QPointF p = ZeilenMitte(d, QStringLiteral("Adresse"));
  ASSERT_FALSE(p.isNull());
  FlaecheDruecken(d, Qt::LeftButton, p, p + QPointF(5, 0));
  EXPECT_EQ(d->AktiveSektion(), QStringLiteral("Allgemein"));
  EXPECT_TRUE(d->MenuSektion().isEmpty());

  // Four units in both directions is still a click: the row's section becomes active once
  // the event is over, the menu stays where it was and is selected.
  d->DesignSetzen(MausLayout());
  const QPointF q = ZeilenMitte(d, QStringLiteral("Adresse"));
  FlaecheDruecken(d, Qt::LeftButton, q, q + QPointF(4, 4));
  QApplication::processEvents();
  EXPECT_EQ(d->AktiveSektion(), QStringLiteral("Adresse"));
  EXPECT_EQ(d->MenuSektion(), QStringLiteral("Adresse"));
  EXPECT_EQ(Lage(d, QStringLiteral("menue")).topLeft(), vorher.topLeft());
  EXPECT_EQ(d->Surface()->SelectedControl(), d->ControlVon(QStringLiteral("menue")));
  EXPECT_NE(d->ControlVon(QStringLiteral("b")), nullptr);
  EXPECT_EQ(d->ControlVon(QStringLiteral("a")), nullptr);
  DesignerBild(d, QStringLiteral("vorschau/klick-sektion.png"));

  // A click on the active row only remembers it; selecting another object forgets it.
  const QPointF r = ZeilenMitte(d, QStringLiteral("Adresse"));
  FlaecheDruecken(d, Qt::LeftButton, r, r);
  EXPECT_EQ(d->AktiveSektion(), QStringLiteral("Adresse"));
  EXPECT_EQ(d->MenuSektion(), QStringLiteral("Adresse"));
  d->Surface()->SetSelectedControl(d->ControlVon(QStringLiteral("b")));
  EXPECT_TRUE(d->MenuSektion().isEmpty());
}

TEST_F(DesignerVorschauLook, RightClicksChooseTheMenuAndItsContext)
{
  TfrmDetailDesign *d = LookOeffnen(MausLayout(), QStringLiteral("Allgemein"));
  ASSERT_NE(d, nullptr);
  QWidget *a = d->ControlVon(QStringLiteral("a"));
  d->Surface()->SetSelectedControl(a);

  // On a section row: the section menu, with the row remembered.
  const QPointF p = ZeilenMitte(d, QStringLiteral("Adresse"));
  d->FlaecheMausGedrueckt(Qt::RightButton, p.x(), p.y());
  EXPECT_EQ(d->KontextMenue(), d->SektionsMenue());
  EXPECT_EQ(d->PopupSektion(), QStringLiteral("Adresse"));
  EXPECT_EQ(d->Surface()->SelectedControl(), d->ControlVon(QStringLiteral("menue")));
  // Below the rows of the menu: still its menu, but no row.
  const QRectF m = Lage(d, QStringLiteral("menue"));
  d->FlaecheMausGedrueckt(Qt::RightButton, m.center().x(), m.bottom() - 5);
  EXPECT_EQ(d->KontextMenue(), d->SektionsMenue());
  EXPECT_TRUE(d->PopupSektion().isEmpty());

  // On a tab control: the tab-page menu with its key and current page.
  const QRectF t = Lage(d, QStringLiteral("t"));
  d->FlaecheMausGedrueckt(Qt::RightButton, t.center().x(), t.center().y());
  EXPECT_EQ(d->KontextMenue(), d->ReiterMenue());
  EXPECT_EQ(d->PopupTabKey(), QStringLiteral("t"));
  EXPECT_EQ(d->PopupTabSeite(), 0);

  // On an object or on empty space: the surface menu; empty space keeps the selection.
  d->Surface()->SetSelectedControl(a);
  d->FlaecheMausGedrueckt(Qt::RightButton, 1100, 700);
  EXPECT_EQ(d->KontextMenue(), d->FlaechenMenue());
  EXPECT_EQ(d->Surface()->SelectedControl(), a);
  const QRectF ga = Lage(d, QStringLiteral("a"));
  d->FlaecheMausGedrueckt(Qt::RightButton, ga.center().x(), ga.center().y());
  EXPECT_EQ(d->KontextMenue(), d->FlaechenMenue());
  // A menu with commands pops up; the section menu has its commands too.
  EXPECT_TRUE(d->FlaechenMenue()->isVisible());
  EXPECT_FALSE(d->SektionsMenue()->isEmpty());
  for (QMenu *menue : {d->FlaechenMenue(), d->SektionsMenue(), d->ReiterMenue()})
    menue->hide();
}

} // namespace
