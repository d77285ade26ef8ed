// The road of placing objects against a running kivERPServer: objects placed in the designer on
// the customer mask from the object-kind palette, the field palette and relations, one deleted,
// saved and activated; the module frame's mask then shows them as real controls.
#include "kivDesignerServerSuite.h"

#include <QGraphicsView>
#include <QTest>

#include "common/kivMausSicherung.h"
#include "connection/uERPConnection.Einstellungen.h"
#include "designer/uFelderPalette.h"
#include "mask/uERPDetailFrame.h"
#include "workspace/uERPModulFrame.Hooks.h"
#include "workspace/uERPModulFrame.h"

using namespace kivDesignerTest;
using namespace kivSatzTest;

namespace {

class DesignerServerPlatzieren : public TDesignerServerSuite {};

// A left click on the surface point AP through the canvas view, as a user clicks.
void FlaecheKlicken(TfrmDetailDesign *AD, const QPointF &AP)
{
  QWidget *vp = AD->Scroll()->viewport();
  const QPoint v = AD->Scroll()->mapFromScene(AP * AD->Zoom());
  QTest::mouseClick(vp, Qt::LeftButton, {}, v);
}

TEST_F(DesignerServerPlatzieren, PlacedObjectsBecomeRealControls)
{
  TBoxen boxen;
  QDir().mkpath((QString::fromUtf8(KIV_WORKSPACE_ARTEFACTS_DIR) + QStringLiteral("/platzieren")));
  LayoutSpeichern(kKunden, {MaskenFeld(QStringLiteral("name"), QStringLiteral("Name"), 10)});
  ERPDesignsNeuLaden();
  auto f = Frame();
  ASSERT_TRUE(f->OeffneDatensatz(QStringLiteral("k001")));
  f->OeffneDesigner();
  TfrmDetailDesign *d = DetailDesignInstanz();
  ASSERT_NE(d, nullptr);
  d->resize(1400, 900);
  QApplication::processEvents();
  d->Surface()->SetSnapToGrid(false);
  const QPointF o = d->ContentOffset();

  // Four kinds from the palette, each placed by a click on the surface.
  const char *arten[] = {"label", "zahl", "combo", "date"};
  qreal y = 80;
  for (const char *art : arten) {
    d->ArtVormerken(QString::fromUtf8(art));
    FlaecheKlicken(d, o + QPointF(20, y));
    ASSERT_TRUE(d->PendingType().isEmpty()) << art;
    y += 40;
  }
  BildSichern(d, QStringLiteral("platzieren/1-arten.png"));

  // Two fields dragged from the field palette.
  TERPFeldKnoten *w = d->FelderPalette()->Wurzel();
  ASSERT_NE(w, nullptr);
  QList<TERPFeldKnoten *> zwei;
  for (int i = 0; i < w->childCount(); ++i) {
    auto *k = static_cast<TERPFeldKnoten *>(w->child(i));
    if (k->FArt == TERPKnotenArt::kaFeld && (k->FFeldKey == QLatin1String("city") || k->FFeldKey == QLatin1String("zip")))
      zwei << k;
  }
  ASSERT_EQ(zwei.size(), 2);
  const QPoint ziel = d->Scroll()->viewport()->mapToGlobal(d->Scroll()->mapFromScene((o + QPointF(180, 240)) * d->Zoom()));
  d->KnotenAbgelegt(zwei, ziel);
  BildSichern(d, QStringLiteral("platzieren/2-felder.png"));

  // A reference field and a detail grid.
  const TERPBeziehungen bezuege = ERPBezuegeVon(kKunden);
  ASSERT_FALSE(bezuege.isEmpty());
  d->BeziehungVormerken(bezuege[0], QStringLiteral("id"), QStringLiteral("Nr"));
  FlaecheKlicken(d, o + QPointF(400, 200));
  const TERPBeziehungen details = ERPDetailsVon(kKunden);
  ASSERT_FALSE(details.isEmpty());
  d->BeziehungVormerken(details[0]);
  FlaecheKlicken(d, o + QPointF(20, 300));
  BildSichern(d, QStringLiteral("platzieren/3-beziehungen.png"));

  // The date field is deleted with the Delete key.
  QWidget *datum = nullptr;
  for (QObject *c : d->Surface()->children())
    if (auto *x = qobject_cast<QWidget *>(c); x && d->ItemVon(x) && d->ItemVon(x)->ControlType == QLatin1String("date"))
      datum = x;
  ASSERT_NE(datum, nullptr);
  d->Surface()->SetSelectedControl(datum);
  d->Surface()->setFocus();
  QTest::keyClick(d->Surface(), Qt::Key_Delete);
  QApplication::processEvents();
  BildSichern(d, QStringLiteral("platzieren/4-geloescht.png"));

  const TERPFieldLayoutArray entwurf = d->FelderSammeln();
  d->activateWindow();
  QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  BildSichern(d, QStringLiteral("platzieren/5-gespeichert.png"));
  d->close();
  QApplication::processEvents();
  QApplication::processEvents();

  // The active design holds what was placed, without the deleted date field.
  const TERPFieldLayoutArray aktiv = FelderAusJson(ERPDesign(kKunden));
  QStringList arten2;
  for (const TERPFieldLayout &l : aktiv)
    arten2 << l.ControlType;
  EXPECT_EQ(arten2.count(QStringLiteral("label")), 1);
  EXPECT_EQ(arten2.count(QStringLiteral("combo")), 1);
  EXPECT_EQ(arten2.count(QStringLiteral("date")), 0);
  EXPECT_EQ(arten2.count(QStringLiteral("bezugsfeld")), 1);
  EXPECT_EQ(arten2.count(QStringLiteral("grid")), 1);
  EXPECT_EQ(aktiv.size(), entwurf.size());

  // The mask shows the dragged fields as real input controls at their stored places.
  BildSichern(f.get(), QStringLiteral("platzieren/6-maske.png"));
  for (const QString &feld : {QStringLiteral("city"), QStringLiteral("zip")}) {
    SCOPED_TRACE(feld.toStdString());
    QWidget *e = f->Detail()->EditorControl(feld);
    ASSERT_NE(e, nullptr) << f->Detail()->EditorKeys().join(QStringLiteral(",")).toStdString();
    EXPECT_TRUE(e->isVisibleTo(f.get()));
  }
  QWidget *stadt = f->Detail()->EditorControl(QStringLiteral("city"));
  QWidget *plz = f->Detail()->EditorControl(QStringLiteral("zip"));
  const TERPFieldLayout *lStadt = nullptr, *lPlz = nullptr;
  for (const TERPFieldLayout &l : aktiv) {
    if (l.Feld == QLatin1String("city"))
      lStadt = &l;
    if (l.Feld == QLatin1String("zip"))
      lPlz = &l;
  }
  ASSERT_TRUE(lStadt && lPlz);
  const int dy = plz->mapTo(f.get(), QPoint()).y() - stadt->mapTo(f.get(), QPoint()).y();
  EXPECT_NEAR(std::abs(dy), std::abs(lPlz->Y - lStadt->Y), 1) << "stacked 6 apart as dropped";
}

} // namespace
