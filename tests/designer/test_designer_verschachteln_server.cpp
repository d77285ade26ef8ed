// The road of nesting against a running kivERPServer: on the customer mask a group box is placed
// and two fields are dropped into it, the box is dragged (its fields follow); a tab object gets a
// third page and a label on page 2, which then moves left; the label is copied and pasted, the
// labels aligned and distributed, the tab order set; saved and activated. The module frame's mask
// then shows the fields in a real group box, the label on the right tab page and the new order.
#include "kivDesignerServerSuite.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTest>

#include "common/kivMausSicherung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "core/uERPSprache.h"
#include "designer/uFelderPalette.h"
#include "designer/uTabReihenfolge.h"
#include "mask/kivERP.Tabs.h"
#include "mask/uERPDetailFrame.h"
#include "workspace/uERPModulFrame.Hooks.h"
#include "workspace/uERPModulFrame.h"

using namespace kivDesignerTest;
using namespace kivSatzTest;

namespace {

class DesignerServerVerschachteln : public TDesignerServerSuite {};

void VsMaus(QWidget *ASurface, QEvent::Type AArt, QPointF AP, Qt::MouseButtons AKnoepfe)
{
  const Qt::MouseButton knopf = AArt == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(AArt, AP, ASurface->mapToGlobal(AP), knopf, AKnoepfe, Qt::NoModifier);
  QApplication::sendEvent(ASurface, &e);
}

// A drag on the surface in four steps, as the mouse moves.
void VsZiehen(QWidget *ASurface, QPointF AVon, QPointF ANach)
{
  VsMaus(ASurface, QEvent::MouseButtonPress, AVon, Qt::LeftButton);
  for (int i = 1; i <= 4; ++i)
    VsMaus(ASurface, QEvent::MouseMove, AVon + (ANach - AVon) * (i / 4.0), Qt::LeftButton);
  VsMaus(ASurface, QEvent::MouseButtonRelease, ANach, Qt::NoButton);
  QApplication::processEvents();
}

void VsKlicken(QWidget *ASurface, QPointF AP)
{
  VsMaus(ASurface, QEvent::MouseButtonPress, AP, Qt::LeftButton);
  VsMaus(ASurface, QEvent::MouseButtonRelease, AP, Qt::NoButton);
  QApplication::processEvents();
}

QWidget *VsNeuestes(TfrmDetailDesign *AD, const QString &AArt)
{
  QWidget *w = nullptr;
  for (QObject *c : AD->Surface()->children())
    if (auto *x = qobject_cast<QWidget *>(c); x && AD->ItemVon(x) && AD->ItemVon(x)->ControlType == AArt)
      w = x;
  return w;
}

bool VsLiegtIn(QWidget *AKind, QWidget *AVorfahr)
{
  for (QWidget *p = AKind; p; p = p->parentWidget())
    if (p == AVorfahr)
      return true;
  return false;
}

TEST_F(DesignerServerVerschachteln, NestedObjectsBecomeRealGroupBoxesAndTabPages)
{
  TBoxen boxen;
  QDir().mkpath((QString::fromUtf8(KIV_WORKSPACE_ARTEFACTS_DIR) + QStringLiteral("/verschachteln")));
  LayoutSpeichern(kKunden, {MaskenFeld(QStringLiteral("name"), QStringLiteral("Name"), 10)});
  ERPDesignsNeuLaden();
  auto f = Frame();
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k001")));
  f->OeffneDesigner();
  TfrmDetailDesign *d = DetailDesignInstanz();
  ASSERT_NE(d, nullptr);
  d->resize(1400, 1000);
  QApplication::processEvents();
  QWidget *s = d->Surface();
  d->Surface()->SetSnapToGrid(false);
  const QPointF o = d->ContentOffset();

  // A group box, widened by its handle, and two fields dropped into it from the field palette.
  d->ArtVormerken(QStringLiteral("groupbox"));
  ASSERT_TRUE(d->ObjektPlatzieren(o.x() + 20, o.y() + 60));
  QWidget *box = d->Surface()->SelectedControl();
  const QString boxKey = d->ItemVon(box)->Key;
  TKivERPDesignSurface::SetControlBounds(box, QRectF(o + QPointF(20, 60), QSizeF(560, 130)));
  d->FlaecheGeaendert();
  TERPFeldKnoten *w = d->FelderPalette()->Wurzel();
  ASSERT_NE(w, nullptr);
  QList<TERPFeldKnoten *> zwei;
  for (int i = 0; i < w->childCount(); ++i) {
    auto *k = static_cast<TERPFeldKnoten *>(w->child(i));
    if (k->FArt == TERPKnotenArt::kaFeld && (k->FFeldKey == QLatin1String("city") || k->FFeldKey == QLatin1String("zip")))
      zwei << k;
  }
  ASSERT_EQ(zwei.size(), 2);
  d->KnotenAbgelegt(zwei, d->FlaecheZuBildschirm(o.x() + 40, o.y() + 90));
  QWidget *stadt = d->ObjektZuFeld(QStringLiteral("city"));
  QWidget *plz = d->ObjektZuFeld(QStringLiteral("zip"));
  ASSERT_TRUE(stadt && plz);
  EXPECT_EQ(d->ItemVon(stadt)->Parent, boxKey);
  EXPECT_EQ(d->ItemVon(plz)->Parent, boxKey);
  DesignerBild(d, QStringLiteral("verschachteln/1-gruppe.png"));

  // The box dragged by its caption: the fields follow.
  const QPointF stadtVorher = Lage(d, d->ItemVon(stadt)->Key).topLeft();
  const QPointF boxVorher = TKivERPDesignSurface::ControlBounds(box).topLeft();
  VsZiehen(s, boxVorher + QPointF(300, 8), boxVorher + QPointF(330, 28));
  const QPointF versatz = TKivERPDesignSurface::ControlBounds(box).topLeft() - boxVorher;
  EXPECT_GT(versatz.manhattanLength(), 20);
  EXPECT_EQ(Lage(d, d->ItemVon(stadt)->Key).topLeft() - stadtVorher, versatz);
  EXPECT_EQ(d->ItemVon(stadt)->Parent, boxKey);
  DesignerBild(d, QStringLiteral("verschachteln/2-verschoben.png"));

  // A tab object with a third page; the second page chosen by a click on its tab, a label on it.
  d->ArtVormerken(QStringLiteral("tabs"));
  ASSERT_TRUE(d->ObjektPlatzieren(o.x() + 20, o.y() + 260));
  QWidget *reiter = d->Surface()->SelectedControl();
  const QString tKey = d->ItemVon(reiter)->Key;
  ERPEingabeAntwort = [](const QString &, const QString &, QString &AWert) {
    AWert = QStringLiteral("Drei");
    return true;
  };
  d->SetPopupTab(tKey, 0);
  d->NeueSeiteClick();
  ASSERT_EQ(TfrmDetailDesign::SeitenListe(*d->ItemVon(reiter)).size(), 3);
  const QRectF rr = TKivERPDesignSurface::ControlBounds(reiter);
  const TERPFieldLayout tl = *d->ItemVon(reiter);
  const qreal tab2 = rr.x() + TfrmDetailDesign::ReiterBreite(TfrmDetailDesign::SeitenTitel(tl, 0), tl) + 10;
  VsKlicken(s, QPointF(tab2, rr.y() + 10));
  EXPECT_EQ(d->AktiveSeite(tKey), 1);
  d->ArtVormerken(QStringLiteral("label"));
  ASSERT_TRUE(d->ObjektPlatzieren(rr.x() + 30, rr.y() + 60));
  QWidget *label = d->Surface()->SelectedControl();
  const QString labelKey = d->ItemVon(label)->Key;
  EXPECT_EQ(d->ItemVon(label)->Parent, tKey + QStringLiteral("#1"));
  DesignerBild(d, QStringLiteral("verschachteln/3-reiter.png"));

  // Page 2 moves left: the label goes with it to page 1.
  d->SetPopupTab(tKey, 1);
  d->SeiteLinksClick();
  EXPECT_EQ(d->ItemVon(d->ControlVon(labelKey))->Parent, tKey + QStringLiteral("#0"));
  EXPECT_EQ(d->AktiveSeite(tKey), 0);
  DesignerBild(d, QStringLiteral("verschachteln/4-seite-links.png"));

  // The label copied and pasted twice, the copies dragged apart, then aligned and distributed.
  d->Surface()->SetSelectedControl(d->ControlVon(labelKey));
  d->KopierenClick();
  d->EinfuegenClick();
  QWidget *kopie1 = d->Surface()->SelectedControl();
  d->EinfuegenClick();
  QWidget *kopie2 = d->Surface()->SelectedControl();
  ASSERT_TRUE(kopie1 && kopie2 && kopie1 != kopie2);
  EXPECT_EQ(d->ItemVon(kopie1)->Parent, tKey + QStringLiteral("#0")) << "pasted onto the same page";
  // Both copies lie 16 right of the label; the one on top is dragged far to the right.
  const QRectF k2 = TKivERPDesignSurface::ControlBounds(kopie2);
  QWidget *oben = d->Surface()->ControlAt(k2.center().x(), k2.center().y());
  ASSERT_TRUE(oben == kopie1 || oben == kopie2 || oben == d->ControlVon(labelKey));
  VsZiehen(s, k2.center(), k2.center() + QPointF(300, 20));
  QWidget *weit = oben;
  QWidget *mitte = oben == kopie1 ? kopie2 : oben == kopie2 ? kopie1 : kopie1;
  ASSERT_NE(oben, d->ControlVon(labelKey)) << "a copy lies above the label it was copied from";
  d->Surface()->SelectControls({d->ControlVon(labelKey), kopie1, kopie2});
  d->Surface()->AlignSelectionTop();
  d->Surface()->DistributeSelectionHorizontally();
  const qreal x0 = Lage(d, labelKey).x(), x2 = TKivERPDesignSurface::ControlBounds(weit).x();
  EXPECT_GT(x2, x0 + 250);
  EXPECT_EQ(TKivERPDesignSurface::ControlBounds(mitte).x(), (x0 + x2) / 2);
  EXPECT_EQ(TKivERPDesignSurface::ControlBounds(weit).y(), Lage(d, labelKey).y());
  for (QWidget *k : {kopie1, kopie2})
    EXPECT_EQ(d->ItemVon(k)->Parent, tKey + QStringLiteral("#0"));
  DesignerBild(d, QStringLiteral("verschachteln/5-ausgerichtet.png"));

  // The tab order: the dialog lists name, city, zip; zip moves to the top.
  QStringList gezeigt;
  const QString plzKey = d->ItemVon(plz)->Key;
  TabReihenfolgeAntwort = [&gezeigt, plzKey](TfrmTabReihenfolge *ADlg) {
    gezeigt = ADlg->Keys();
    ADlg->Liste()->setCurrentRow(int(ADlg->Keys().indexOf(plzKey)));
    ADlg->HochClick();
    ADlg->HochClick();
    return true;
  };
  d->btnTabReihenfolgeClick();
  ASSERT_EQ(gezeigt.size(), 3);
  EXPECT_EQ(d->ItemVon(plz)->TabReihenfolge, 1);

  d->activateWindow();
  QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  DesignerBild(d, QStringLiteral("verschachteln/6-gespeichert.png"));
  d->close();
  QApplication::processEvents();
  QApplication::processEvents();

  // The mask: the fields in a real group box, the label on the first page of a real tab object,
  // and zip first in the keyboard order.
  BildSichern(f.get(), QStringLiteral("verschachteln/7-maske.png"));
  QWidget *eStadt = f->Detail()->EditorControl(QStringLiteral("city"));
  QWidget *ePlz = f->Detail()->EditorControl(QStringLiteral("zip"));
  ASSERT_TRUE(eStadt && ePlz) << f->Detail()->EditorKeys().join(QStringLiteral(",")).toStdString();
  QGroupBox *gruppe = nullptr;
  for (QWidget *p = eStadt; p && !gruppe; p = p->parentWidget())
    gruppe = qobject_cast<QGroupBox *>(p);
  ASSERT_NE(gruppe, nullptr) << "the city field lies in a group box";
  EXPECT_TRUE(VsLiegtIn(ePlz, gruppe));
  TKivERPTabs *tabs = nullptr;
  for (QWidget *k : f->findChildren<QWidget *>())
    if (!tabs)
      tabs = dynamic_cast<TKivERPTabs *>(k);
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->SeitenAnzahl(), 3);
  int aufSeite0 = 0, aufSeite1 = 0;
  for (QLabel *l : f->findChildren<QLabel *>()) {
    if (l->text() != ERPText("Beschriftung"))
      continue;
    aufSeite0 += VsLiegtIn(l, tabs->SeitenFlaeche(0));
    aufSeite1 += VsLiegtIn(l, tabs->SeitenFlaeche(1));
  }
  EXPECT_EQ(aufSeite0, 3) << "the label and its two copies on the moved page";
  EXPECT_EQ(aufSeite1, 0);
  const TERPFieldLayoutArray aktiv = FelderAusJson(ERPDesign(kKunden));
  for (const TERPFieldLayout &l : aktiv)
    if (l.Feld == QLatin1String("zip")) {
      EXPECT_EQ(l.TabReihenfolge, 1);
      EXPECT_EQ(l.Parent, boxKey);
    }
  // The keyboard walks from zip to the next field of the order.
  QWidget *fokusPlz = ePlz->focusProxy() ? ePlz->focusProxy() : ePlz;
  EXPECT_EQ(fokusPlz->property("kivTabReihenfolge").toInt(), 1);
}

} // namespace
