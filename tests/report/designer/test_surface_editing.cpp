// Mouse editing, keys, in-place text editing and alignment of the design surface, driven with
// QTest events on a shown (offscreen) surface.
#include "DesignerTestHelpers.h"

#include "common/kivMausSicherung.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <cmath>

using namespace kivReport;
using namespace kivReportDesignerTest;

namespace {

class DesignerSurfaceMouse : public ::testing::Test {
protected:
  void SetUp() override
  {
    A = R.Add<TkrTextObject>(R.Data1, 20000, 5000, 30000, 10000);
    A->Text = QStringLiteral("A");
    B = R.Add<TkrTextObject>(R.Data1, 100000, 5000, 30000, 10000);
    B->Text = QStringLiteral("B");
    L = R.Add<TkrLineObject>(R.Data2, 10000, 10000, 40000, 0);
    S.SetReport(R.Report.get());
    S.OnModified = [this](QObject *) { ++Modified; };
    S.show();
  }
  QPoint At(const QPointF &APoint) const { return APoint.toPoint(); }
  void Drag(const QPointF &AFrom, const QPointF &ATo, Qt::KeyboardModifiers AMods = {})
  {
    QTest::mousePress(&S, Qt::LeftButton, AMods, At(AFrom));
    QTest::mouseMove(&S, At((AFrom + ATo) / 2));
    QTest::mouseMove(&S, At(ATo));
    QTest::mouseRelease(&S, Qt::LeftButton, AMods, At(ATo));
  }
  void Click(const QPointF &AAt, Qt::KeyboardModifiers AMods = {})
  {
    QTest::mouseClick(&S, Qt::LeftButton, AMods, At(AAt));
  }

  kivTest::TMausSicherung Maus;
  TDesignerReport R;
  TkrDesignSurface S;
  TkrTextObject *A = nullptr, *B = nullptr;
  TkrLineObject *L = nullptr;
  int Modified = 0;
};

} // namespace

TEST_F(DesignerSurfaceMouse, SelectionToleranceGroupDragAndToggles)
{
  const QRectF ra = S.ObjectRect(A);
  const int right = int(std::ceil(ra.right()));
  Click(QPointF(right + 4, ra.center().y()));
  EXPECT_EQ(S.Selected(), R.Data1);
  Click(QPointF(right + 2, ra.center().y()));
  EXPECT_EQ(S.Selected(), A);
  Click(QPointF(right + 4, ra.bottom() + 8));
  EXPECT_EQ(S.Selected(), R.Data1);

  // A band selection is replaced by a Ctrl-clicked object.
  Click(S.ObjectRect(B).center(), Qt::ControlModifier);
  EXPECT_EQ(S.Selected(), B);
  EXPECT_EQ(S.SelectionCount(), 1);

  // Group: A and B; clicking A keeps both and makes A primary; dragging moves both alike.
  Click(ra.center(), Qt::ShiftModifier);
  ASSERT_EQ(S.SelectionCount(), 2);
  Click(S.ObjectRect(B).center());
  EXPECT_EQ(S.SelectionCount(), 2);
  EXPECT_EQ(S.Selected(), B);
  Drag(S.ObjectRect(A).center(), S.ObjectRect(A).center() + QPointF(S.LengthToPx(10000), S.LengthToPx(5000)));
  EXPECT_EQ(A->Left(), 30000);
  EXPECT_EQ(A->Top(), 10000);
  EXPECT_EQ(B->Left(), 110000);
  EXPECT_EQ(B->Top(), 10000);
  EXPECT_EQ(Modified, 1);

  // Ctrl-click on the primary removes it; the last remaining becomes primary.
  EXPECT_EQ(S.Selected(), A);
  Click(S.ObjectRect(A).center(), Qt::ControlModifier);
  EXPECT_EQ(S.SelectionCount(), 1);
  EXPECT_EQ(S.Selected(), B);
}

TEST_F(DesignerSurfaceMouse, MovesStayInsideTheBand)
{
  Click(S.ObjectRect(B).center());
  Drag(S.ObjectRect(B).center(), S.ObjectRect(B).center() + QPointF(S.LengthToPx(100000), S.LengthToPx(100000)));
  EXPECT_EQ(B->Left(), 180000 - 30000);
  EXPECT_EQ(B->Top(), 30000 - 10000);
  // An object wider than the content width stays at 0.
  A->SetBounds(0, 0, 200000, 5000);
  S.Rebuild();
  Click(S.ObjectRect(A).center() - QPointF(100, 0));
  Drag(S.ObjectRect(A).center() - QPointF(100, 0), S.ObjectRect(A).center() + QPointF(-60, 0));
  EXPECT_EQ(A->Left(), 0);
}

TEST_F(DesignerSurfaceMouse, ResizeHandlesAndBandHeight)
{
  Click(S.ObjectRect(A).center());
  ASSERT_EQ(S.HandleAt(S.HandlePoint(7)), 7);
  EXPECT_EQ(S.CursorAt(S.HandlePoint(7)), Qt::SizeHorCursor);
  EXPECT_EQ(S.CursorAt(S.HandlePoint(0)), Qt::SizeFDiagCursor);
  EXPECT_EQ(S.CursorAt(S.HandlePoint(2)), Qt::SizeBDiagCursor);
  Drag(S.HandlePoint(7), S.HandlePoint(7) + QPointF(S.LengthToPx(60000), 0));
  EXPECT_EQ(A->Left(), 49000);   // 1 mm before the right edge at 50 mm
  EXPECT_EQ(A->Width(), 1000);

  // A line shrinks to zero width.
  Click(S.ObjectRect(L).center());
  ASSERT_EQ(S.Selected(), L);
  Drag(S.HandlePoint(3), S.HandlePoint(3) - QPointF(S.LengthToPx(60000), 0));
  EXPECT_EQ(L->Width(), 0);
  EXPECT_EQ(L->Left(), 10000);

  // A band's bottom edge never goes below 2 mm; the layout follows at once.
  const double edge = S.LayoutBands()[1].Body.bottom();
  const QPointF from(S.LayoutBands()[1].Body.right() - 5, edge);
  Drag(from, from - QPointF(0, 300));
  EXPECT_EQ(R.Data1->Height(), 2000);
  EXPECT_NEAR(S.LayoutBands()[1].Body.height(), S.LengthToPx(2000), 1e-3);
  EXPECT_EQ(S.Selected(), R.Data1);
}

TEST_F(DesignerSurfaceMouse, RubberBandAndGuides)
{
  // Three pixels or less: the clicked band, nothing else.
  const QRectF body = S.LayoutBands()[1].Body;
  Drag(QPointF(body.left() + 5, body.bottom() - 10), QPointF(body.left() + 8, body.bottom() - 10));
  EXPECT_EQ(S.Selected(), R.Data1);
  EXPECT_EQ(S.SelectionCount(), 1);
  // A larger band over both objects selects them, the last one primary, and modifies nothing.
  Modified = 0;
  Drag(QPointF(body.left() + 2, body.bottom() - 4), QPointF(body.right() - 2, body.top() + 4));
  EXPECT_EQ(S.SelectionCount(), 2);
  EXPECT_EQ(S.Selected(), B);
  EXPECT_EQ(Modified, 0);

  // A guide from the top ruler at the snapped position; dropped above the page it is removed.
  const QRectF ruler = S.RulerTop(R.Page);
  const QPointF start(ruler.left() + S.LengthToPx(40000) + 1, ruler.center().y());
  QTest::mousePress(&S, Qt::LeftButton, {}, At(start));
  ASSERT_EQ(S.GuideCount(), 1);
  EXPECT_TRUE(S.Guide(0).Vertical);
  EXPECT_EQ(S.Guide(0).Pos, 40000);
  QTest::mouseMove(&S, At(start + QPointF(S.LengthToPx(10000), 0)));
  QTest::mouseRelease(&S, Qt::LeftButton, {}, At(start + QPointF(S.LengthToPx(10000), 0)));
  EXPECT_EQ(S.GuideCount(), 0);
  // Dragged onto the page it stays, at 50 mm from the page's edge (35 mm into the content).
  Drag(start, start + QPointF(S.LengthToPx(10000), 40));
  ASSERT_EQ(S.GuideCount(), 1);
  EXPECT_EQ(S.Guide(0).Pos, 50000);

  // An object edge within 5 pixels snaps onto the guide, overriding the grid.
  S.SetSnapToGrid(false);
  Click(S.ObjectRect(A).center());
  const QPointF grab = S.ObjectRect(A).center() - QPointF(30, 0);   // clear of the guide line
  Drag(grab, grab + QPointF(S.LengthToPx(35000 - 20000) - 4, 0));
  EXPECT_EQ(A->Left(), 35000);
  const QPointF grab2 = S.ObjectRect(A).center() - QPointF(30, 0);
  Drag(grab2, grab2 - QPointF(30, 0));
  EXPECT_NE(A->Left(), 35000);
}

TEST_F(DesignerSurfaceMouse, DoubleClickGoesToTheHostNotToASecondPress)
{
  int dbl = 0;
  S.OnDblClick = [&dbl](QObject *) { ++dbl; };
  Click(S.ObjectRect(A).center());
  QTest::mouseDClick(&S, Qt::LeftButton, {}, At(S.ObjectRect(A).center()));
  EXPECT_EQ(dbl, 1);
  EXPECT_EQ(Modified, 0);
}

TEST_F(DesignerSurfaceMouse, KeysNudgeDeleteAndCommandKeys)
{
  struct Case {
    bool Snap;
    Qt::KeyboardModifiers Mods;
    TkrLength Expected;
  };
  for (const Case &c : {Case{true, {}, 2500}, Case{true, Qt::ShiftModifier, 12500}, Case{false, {}, 100},
                        Case{false, Qt::ShiftModifier, 500}}) {
    A->SetBounds(20000, 5000, 30000, 10000);
    S.SetSelected(A);
    S.SetSnapToGrid(c.Snap);
    QTest::keyClick(&S, Qt::Key_Right, c.Mods);
    EXPECT_EQ(A->Left(), 20000 + c.Expected) << c.Snap;
  }
  S.SetSnapToGrid(true);
  A->SetBounds(1300, 5000, 30000, 10000);
  QTest::keyClick(&S, Qt::Key_Right);
  EXPECT_EQ(A->Left(), 3800);
  A->SetBounds(0, 5000, 30000, 10000);
  Modified = 0;
  QTest::keyClick(&S, Qt::Key_Left);
  EXPECT_EQ(A->Left(), 0);
  EXPECT_EQ(Modified, 1);
  QTest::keyClick(&S, Qt::Key_Down);
  EXPECT_EQ(A->Top(), 7500);

  int deletes = 0;
  S.OnDeleteRequest = [&deletes](QObject *) { ++deletes; };
  QTest::keyClick(&S, Qt::Key_Delete);
  EXPECT_EQ(deletes, 1);

  // Ctrl keys go to the host first; a consumed one does not move the selection.
  int commands = 0;
  S.OnCommandKey = [&commands](QObject *, int &AKey, QChar &AChar, Qt::KeyboardModifiers) {
    if (AKey != Qt::Key_Right)
      return;
    ++commands;
    AKey = 0;
    AChar = QChar();
  };
  QTest::keyClick(&S, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(commands, 1);
  EXPECT_EQ(A->Left(), 0);
  S.OnCommandKey = [&commands](QObject *, int &AKey, QChar &, Qt::KeyboardModifiers) { commands += AKey == Qt::Key_Right; };
  QTest::keyClick(&S, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(commands, 2);
  EXPECT_EQ(A->Left(), 2500);

  // F2 on a line is consumed and opens nothing.
  S.SetSelected(L);
  int key = Qt::Key_F2;
  QChar ch;
  S.KeyDown(key, ch, {});
  EXPECT_EQ(key, 0);
  EXPECT_FALSE(S.IsEditingText());
}

TEST_F(DesignerSurfaceMouse, InPlaceTextEditing)
{
  QStringList edited;
  S.SetZoom(2);
  S.SetSelected(A);
  QTest::keyClick(&S, Qt::Key_F2);
  ASSERT_TRUE(S.IsEditingText());
  QPlainTextEdit *editor = S.TextEditor();
  EXPECT_EQ(editor->parentWidget(), &S);
  EXPECT_EQ(editor->font().pixelSize(), 27);   // 10 pt x 2 x 96 / 72
  EXPECT_EQ(editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("A"));
  // Unchanged and accepted: nothing is raised.
  QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_FALSE(S.IsEditingText());
  EXPECT_EQ(Modified, 0);
  // Esc drops the edit.
  S.BeginTextEdit(A);
  S.TextEditor()->setPlainText(QStringLiteral("verworfen"));
  QTest::keyClick(S.TextEditor(), Qt::Key_Escape);
  EXPECT_EQ(A->Text, QStringLiteral("A"));
  // Ctrl+Enter applies; with OnTextEdited the host changes the object.
  S.OnTextEdited = [&edited](QObject *, TkrTextObject *, const QString &AText) { edited << AText; };
  S.BeginTextEdit(A);
  S.TextEditor()->setPlainText(QStringLiteral("Rechnung [Nummer]"));
  QTest::keyClick(S.TextEditor(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(edited, QStringList{QStringLiteral("Rechnung [Nummer]")});
  EXPECT_EQ(A->Text, QStringLiteral("A"));
  // Without the event the surface sets the text and reports the change; a click on the surface
  // closes the editor taking its text.
  S.OnTextEdited = nullptr;
  S.BeginTextEdit(A);
  S.TextEditor()->setPlainText(QStringLiteral("Neu"));
  Click(S.ObjectRect(B).center());
  EXPECT_EQ(A->Text, QStringLiteral("Neu"));
  EXPECT_EQ(Modified, 1);
  // An edit of an object removed meanwhile is dropped without touching it.
  S.BeginTextEdit(B);
  S.TextEditor()->setPlainText(QStringLiteral("weg"));
  R.Data1->RemoveObject(B);
  B = nullptr;
  S.EndTextEdit(true);
  EXPECT_EQ(Modified, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(DesignerSurfaceMouse, AlignmentAndTargetBand)
{
  auto *ref = R.Add<TkrTextObject>(R.Data2, 60000, 0, 30000, 5000);
  auto *obj = R.Add<TkrTextObject>(R.Data2, 0, 10000, 11000, 5000);
  S.Rebuild();
  S.SelectObjects({obj, ref}, ref);
  EXPECT_FALSE(S.CanAlign(TkrAlignMode::amSpaceH));
  S.AlignSelection(TkrAlignMode::amCenterH);
  EXPECT_EQ(obj->Left(), 60000 + 9500);
  obj->SetBounds(0, 10000, 11001, 5000);
  S.AlignSelection(TkrAlignMode::amCenterH);
  EXPECT_EQ(obj->Left(), 60000 + 9499);
  S.AlignSelection(TkrAlignMode::amBottom);
  EXPECT_EQ(obj->Top(), 0);

  auto *x1 = R.Add<TkrTextObject>(R.Header, 0, 0, 10000, 5000);
  auto *x2 = R.Add<TkrTextObject>(R.Header, 50000, 0, 20000, 5000);
  auto *x3 = R.Add<TkrTextObject>(R.Header, 100000, 0, 10000, 5000);
  S.Rebuild();
  Modified = 0;
  S.SelectObjects({x3, x1, x2}, nullptr);
  S.AlignSelection(TkrAlignMode::amSpaceH);
  EXPECT_EQ(x2->Left(), 45000);
  EXPECT_EQ(x1->Left(), 0);
  EXPECT_EQ(x3->Left(), 100000);
  EXPECT_EQ(Modified, 1);
  S.SelectObjects({x1}, nullptr);
  S.AlignSelection(TkrAlignMode::amLeft);
  EXPECT_EQ(Modified, 1);

  // The band for new objects.
  S.SetSelected(R.Page);
  EXPECT_EQ(S.TargetBand(), R.Data1);
  S.SetSelected(x1);
  EXPECT_EQ(S.TargetBand(), R.Header);
  S.SetSelected(R.Data2);
  EXPECT_EQ(S.TargetBand(), R.Data2);
  S.SetSelected(nullptr);
  EXPECT_EQ(S.TargetBand(), R.Data1);
}

TEST(DesignerSurfaceSafety, AForgottenRebuildDrawsAndHitsNothingOfRemovedElements)
{
  TDesignerReport r;
  TkrDesignSurface s;
  auto *a = r.Add<TkrTextObject>(r.Data1, 0, 0, 30000, 10000);
  s.SetReport(r.Report.get());
  const QPointF at = s.ObjectRect(a).center();
  r.Page->RemoveBand(r.Data1);
  EXPECT_EQ(s.ElementAt(at), r.Page);
  PaintSurface(s);
  EXPECT_EQ(s.BandEdgeAt(at), nullptr);
}

TEST_F(DesignerSurfaceMouse, HorizontalGuidesShiftRubberAndSelectAll)
{
  // A horizontal guide from the left ruler beside the first data band, dragged into the second.
  const TkrSurfaceBand data1 = S.LayoutBands()[1];
  const TkrSurfaceBand data2 = S.LayoutBands()[2];
  const QRectF left = S.RulerLeft(R.Page);
  const QPointF start(left.center().x(), data1.Body.top() + S.LengthToPx(10000) + 1);
  QTest::mousePress(&S, Qt::LeftButton, {}, At(start));
  ASSERT_EQ(S.GuideCount(), 1);
  EXPECT_FALSE(S.Guide(0).Vertical);
  EXPECT_EQ(S.Guide(0).Band, R.Data1);
  EXPECT_EQ(S.Guide(0).Pos, 10000);
  const QPointF into(data2.Body.center().x(), data2.Body.top() + S.LengthToPx(5000) + 1);
  QTest::mouseMove(&S, At(into));
  QTest::mouseRelease(&S, Qt::LeftButton, {}, At(into));
  ASSERT_EQ(S.GuideCount(), 1);
  EXPECT_EQ(S.Guide(0).Band, R.Data2);
  EXPECT_EQ(S.Guide(0).Pos, 5000);
  EXPECT_EQ(S.CursorAt(QPointF(data2.Body.center().x() + 100, data2.Body.top() + S.LengthToPx(5000))), Qt::SizeVerCursor);
  EXPECT_EQ(S.GuideAt(QPointF(data1.Body.center().x(), data1.Body.top() + S.LengthToPx(5000))), -1);

  // Shift adds the objects a rubber band touches to the selection.
  S.SetSelected(L);
  const QRectF rb = S.ObjectRect(B).adjusted(-6, -6, 6, 6);
  Drag(QPointF(rb.right(), rb.bottom()), QPointF(rb.left() + 8, rb.top() + 8), Qt::ShiftModifier);
  EXPECT_EQ(S.SelectionCount(), 2);
  EXPECT_TRUE(S.IsSelected(L));
  EXPECT_TRUE(S.IsSelected(B));

  // Select all takes every object of the primary's page.
  S.SelectAllObjects();
  EXPECT_EQ(S.SelectionCount(), 3);
  EXPECT_EQ(S.Selected(), L);
  EXPECT_EQ(S.HandlePoint(0), QPointF(-1000000, -1000000));
}
