// Pasting and duplicating many objects at once: the copies stand in one step, which is one undo
// step, the surface grows to hold them, and a box pasted with its contents keeps them inside.
#include "kivDesignerHilfe.h"

#include "common/kivMausSicherung.h"

using namespace kivDesignerTest;

namespace {

TfrmDetailDesign *EfOeffnen(const TERPFieldLayoutArray &ALayout)
{
  DetailDesignOeffnen(DesignerModul(QStringLiteral("kunden")), ALayout, nullptr, QString());
  QApplication::processEvents();
  return DetailDesignInstanz();
}

} // namespace

TEST(DesignerEinfuegen, PastingAndDuplicatingManyObjectsIsOneUndoStep)
{
  kivTest::TMausSicherung maus;
  TDesignerAufraeumen aufraeumen;
  TERPFieldLayoutArray l;
  l << Objekt(QStringLiteral("box"), QStringLiteral("groupbox"), 0, 0, 400, 300);
  for (int i = 0; i < 6; ++i)
    l << Objekt(QStringLiteral("in%1").arg(i), QStringLiteral("label"), 20, float(30 + i * 30), 100, 20, QString(),
                QStringLiteral("box"));
  for (int i = 0; i < 30; ++i)
    l << Objekt(QStringLiteral("p%1").arg(i), QStringLiteral("edit"), float(500 + (i % 3) * 230), float(2000 + (i / 3) * 40),
                220, 26);
  TfrmDetailDesign *d = EfOeffnen(l);
  ASSERT_NE(d, nullptr);
  const int n = d->ItemAnzahl();
  ASSERT_EQ(n, 37);

  d->AllesWaehlenClick();
  d->KopierenClick();
  ASSERT_EQ(d->Zwischenablage().size(), 37);
  const int undoVorher = d->UndoAnzahl();
  d->EinfuegenClick();
  ASSERT_EQ(d->ItemAnzahl(), 2 * n);
  EXPECT_EQ(d->Surface()->SelectionCount(), n);
  EXPECT_EQ(d->UndoAnzahl(), undoVorher + 1) << "a paste is one step to undo";
  // The copies lie 16 lower; the surface still reaches beyond the lowest one.
  qreal unten = 0;
  for (const TERPFieldLayout &o : d->FlaechenObjekte())
    unten = std::max<qreal>(unten, o.Y + o.H);
  EXPECT_GE(d->CanvasH(), unten + 400);
  // The box copy holds the label copies, under their new keys.
  const TERPFieldLayout *boxKopie = d->ItemVon(d->Surface()->Selection(0));
  ASSERT_NE(boxKopie, nullptr);
  ASSERT_EQ(boxKopie->ControlType, QStringLiteral("groupbox"));
  int innen = 0;
  for (const TERPFieldLayout &o : d->FlaechenObjekte())
    innen += o.Parent == boxKopie->Key ? 1 : 0;
  EXPECT_EQ(innen, 6);

  d->btnUndoClick();
  EXPECT_EQ(d->ItemAnzahl(), n) << "one undo takes the whole paste back";

  // Duplicating the box: the box and its six labels, one undo step, the labels inside the copy.
  d->Surface()->SelectControls({d->ControlVon(QStringLiteral("box"))});
  const int undoDup = d->UndoAnzahl();
  d->btnDuplizierenClick();
  ASSERT_EQ(d->ItemAnzahl(), n + 7);
  EXPECT_EQ(d->UndoAnzahl(), undoDup + 1);
  const QString dupKey = d->ItemVon(d->Surface()->SelectedControl())->Key;
  innen = 0;
  for (const TERPFieldLayout &o : d->FlaechenObjekte())
    innen += o.Parent == dupKey ? 1 : 0;
  EXPECT_EQ(innen, 6);
  d->btnUndoClick();
  EXPECT_EQ(d->ItemAnzahl(), n);
}
