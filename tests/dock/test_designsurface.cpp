// The design surface: snapping, the resize rule, the smart snap, the alignment commands, mouse
// and keyboard on offscreen widgets, controls freed by the owner from inside the events, the
// surface inside a scaled graphics view, Qt's own rubber-band selection as a peer, and pictures
// under the build tree's test-artefacts/designsurface/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <utility>
#include <set>

#include "common/kivMausSicherung.h"
#include "common/kivTestPrint.h"
#include "dock/designsurface/kivERP.DesignSurface.h"
#include "platform/rtl/Exception.h"

namespace {

using RH = TERPResizeHandle;

QString DsfArtefactDir()
{
  return QDir::cleanPath(QString::fromUtf8(KIV_DOCK_ARTEFACTS_DIR) + QStringLiteral("/../designsurface"));
}

QImage DsfSave(QWidget *AWidget, const QString &AName)
{
  const QImage image = AWidget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  QDir().mkpath(DsfArtefactDir());
  const QString path = DsfArtefactDir() + "/" + AName + ".png";
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  EXPECT_EQ(QImage(path).size(), image.size());
  return image;
}

QWidget *DsfBox(QWidget *AParent, const QRect &AGeometry)
{
  auto *w = new QWidget(AParent);
  w->setGeometry(AGeometry);
  w->show();
  return w;
}

// A shown window holding a 500 x 400 surface at its origin, with counters on the events.
class DesignSurfaceTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    Window.resize(520, 420);
    Surface = new TKivERPDesignSurface(&Window);
    Surface->move(0, 0);
    Surface->OnSelectionChanged = [this](QObject *) { ++SelectionChanges; };
    Surface->OnControlModified = [this](QObject *) { ++Modifications; };
    Surface->OnIsLocked = [this](QObject *, QWidget *AControl) { return Locked.count(AControl) > 0; };
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }

  QWidget *Box(int X, int Y, int W, int H) { return DsfBox(Surface, QRect(X, Y, W, H)); }

  void Press(QPoint APos, Qt::KeyboardModifiers AMods = {})
  {
    QTest::mousePress(Surface, Qt::LeftButton, AMods, APos);
  }
  void MoveTo(QPoint APos) { QTest::mouseMove(Surface, APos); }
  void Release(QPoint APos, Qt::KeyboardModifiers AMods = {})
  {
    QTest::mouseRelease(Surface, Qt::LeftButton, AMods, APos);
  }
  void Drag(QPoint AFrom, QPoint ATo, Qt::KeyboardModifiers AMods = {})
  {
    Press(AFrom, AMods);
    MoveTo((AFrom + ATo) / 2);
    MoveTo(ATo);
    Release(ATo, AMods);
  }

  kivTest::TMausSicherung Maus;
  QWidget Window;
  TKivERPDesignSurface *Surface = nullptr;
  std::set<QWidget *> Locked;
  int SelectionChanges = 0;
  int Modifications = 0;
};

// ------------------------------------------------------------------------------------------
// Pure rules

TEST(DesignSurfaceRules, SnapRoundsHalvesToEvenAndHonoursTheSettings)
{
  TKivERPDesignSurface s;
  struct Case {
    qreal In, Out;
  };
  for (const Case c : {Case{12, 16}, {4, 0}, {13, 16}, {20, 16}, {28, 32}, {-4, 0}, {-13, -16}, {3.9, 0}, {100, 96}})
    EXPECT_EQ(s.Snap(c.In), c.Out) << c.In;
  s.SetGridSize(1);
  EXPECT_EQ(s.GridSize(), 8);
  s.SetGridSize(10);
  EXPECT_EQ(s.Snap(15), 20); // 1.5 rounds to the even 2
  EXPECT_EQ(s.Snap(25), 20); // 2.5 rounds to the even 2
  s.SetSnapToGrid(false);
  EXPECT_DOUBLE_EQ(s.Snap(13.4), 13.4);
  EXPECT_EQ(s.size(), QSize(500, 400));
  EXPECT_EQ(s.focusPolicy(), Qt::StrongFocus);
}

TEST(DesignSurfaceRules, ResizeRuleMovesOnlyTheDraggedEdgesAndKeepsTheMinimum)
{
  TKivERPDesignSurface s;
  const QRectF orig(0, 0, 40, 24);
  struct Case {
    RH Handle;
    QPointF Delta;
    QRectF Expected;
  };
  const Case cases[] = {
      {RH::rhL, {100, 0}, {24, 0, 16, 24}},    // left edge pushed past the right one: 16 wide, right edge kept
      {RH::rhL, {-13, 5}, {-16, 0, 56, 24}},   // left edge snapped to -16, y ignored
      {RH::rhR, {13, 0}, {0, 0, 56, 24}},      // right edge at Snap(53)
      {RH::rhR, {-100, 0}, {0, 0, 16, 24}},    // never below 16
      {RH::rhB, {0, 5}, {0, 0, 40, 32}},       // bottom at Snap(29)
      {RH::rhT, {0, 100}, {0, 8, 40, 16}},     // top edge stops 16 above the bottom
      {RH::rhTL, {9, 9}, {8, 8, 32, 16}},      // both moving edges snapped
      {RH::rhBR, {-3, 3}, {0, 0, 40, 24}},     // snapped back onto the grid
      {RH::rhTR, {12, -12}, {0, -16, 48, 40}}, // Snap(52) = 48 (6.5 steps to the even 6), -12 -> -16
      {RH::rhBL, {20, 20}, {16, 0, 24, 48}},   // left to 16 (Snap 20 = 16), bottom at Snap(44) = 48
  };
  for (const Case &c : cases)
    EXPECT_EQ(s.ResizeRule(orig, c.Handle, c.Delta), c.Expected) << int(c.Handle) << " " << c.Delta.x();
}

TEST(DesignSurfaceRules, SmartSnapOffsetsLinesAndTies)
{
  TKivERPDesignSurface s; // 500 x 400: surface candidates x 0, 250, 500 and y 0, 200, 400
  QWidget *other = DsfBox(&s, QRect(200, 100, 40, 20)); // x 200 / 220 / 240, y 100 / 110 / 120

  // The left edge comes within 4 of the other's centre; the centre anchor ties at 4 with the
  // other's right edge, and the earlier candidate (the centre, 220) keeps the offset. Lines are
  // drawn where any anchor lands on a candidate: 220 and 240.
  TERPSmartSnapResult r = s.SmartSnapRect(QRectF(216, 300, 40, 20), 7, 7);
  EXPECT_TRUE(r.HasX);
  EXPECT_DOUBLE_EQ(r.OffsetX, 4);
  EXPECT_FALSE(r.HasY); // y 300 / 310 / 320: nothing within 6
  ASSERT_EQ(r.Lines.size(), 2);
  EXPECT_EQ(r.Lines[0], QLineF(220, 0, 220, 400));
  EXPECT_EQ(r.Lines[1], QLineF(240, 0, 240, 400));

  // Only the tested anchors count: with the left edge alone, 218 -> 220; with the right edge
  // alone (258) nothing lies within 6 on x. A distance of exactly 6 still counts.
  EXPECT_DOUBLE_EQ(s.SmartSnapRect(QRectF(218, 300, 40, 20), 1, 0).OffsetX, 2);
  EXPECT_FALSE(s.SmartSnapRect(QRectF(218, 300, 40, 20), 4, 0).HasX);
  EXPECT_DOUBLE_EQ(s.SmartSnapRect(QRectF(216, 300, 40, 20), 4, 0).OffsetX, -6);

  // Horizontal lines span the surface.
  r = s.SmartSnapRect(QRectF(0, 105, 10, 10), 0, 1);
  EXPECT_TRUE(r.HasY);
  EXPECT_DOUBLE_EQ(r.OffsetY, -5);
  ASSERT_EQ(r.Lines.size(), 1);
  EXPECT_EQ(r.Lines[0], QLineF(0, 100, 500, 100));

  // Ties keep the earlier candidate: surface edges, then controls in children order, then guides.
  DsfBox(&s, QRect(50, 300, 20, 20));  // x 50 / 60 / 70
  DsfBox(&s, QRect(260, 350, 30, 10)); // x 260 / 275 / 290
  DsfBox(&s, QRect(312, 350, 20, 10)); // x 312 / 322 / 332
  s.AddGuideX(304);
  s.AddGuideX(296);
  struct Tie {
    qreal Left;
    qreal Expected;
    const char *Why;
  };
  for (const Tie t : {Tie{255, -5, "surface centre 250 before the control edge 260"},
                      Tie{65, -5, "control centre 60 before control right 70"},
                      Tie{308, 4, "control edge 312 before guide 304"},
                      Tie{300, 4, "the first guide (304) before the second (296)"}}) {
    const TERPSmartSnapResult tie = s.SmartSnapRect(QRectF(t.Left, 290, 0.5, 0), 1, 0);
    EXPECT_TRUE(tie.HasX) << t.Why;
    EXPECT_DOUBLE_EQ(tie.OffsetX, t.Expected) << t.Why;
  }
  // Selected, locked and hidden controls are no candidates.
  s.SelectControls({other});
  EXPECT_FALSE(s.SmartSnapRect(QRectF(216, 300, 1, 20), 1, 0).HasX);
  s.ClearSelection();
  s.OnIsLocked = [other](QObject *, QWidget *AControl) { return AControl == other; };
  EXPECT_FALSE(s.SmartSnapRect(QRectF(216, 300, 1, 20), 1, 0).HasX);
  s.OnIsLocked = nullptr;
  other->hide();
  EXPECT_FALSE(s.SmartSnapRect(QRectF(216, 300, 1, 20), 1, 0).HasX);
  other->show();
  EXPECT_TRUE(s.SmartSnapRect(QRectF(216, 300, 1, 20), 1, 0).HasX);
}

// ------------------------------------------------------------------------------------------
// Alignment commands

TEST_F(DesignSurfaceTest, AlignmentCommandsTable)
{
  using Cmd = void (TKivERPDesignSurface::*)();
  struct Case {
    const char *Name;
    Cmd Command;
    QList<QRect> Before;    // selection order; the last one is the primary
    QList<QRectF> Expected; // same order
  };
  const Case cases[] = {
      {"left", &TKivERPDesignSurface::AlignSelectionLeft, {{40, 10, 30, 20}, {20, 50, 50, 20}},
       {{20, 10, 30, 20}, {20, 50, 50, 20}}},
      {"top", &TKivERPDesignSurface::AlignSelectionTop, {{40, 30, 30, 20}, {20, 50, 50, 20}},
       {{40, 30, 30, 20}, {20, 30, 50, 20}}},
      {"right edges 120 and 200", &TKivERPDesignSurface::AlignSelectionRight, {{20, 10, 100, 20}, {150, 50, 50, 20}},
       {{100, 10, 100, 20}, {150, 50, 50, 20}}},
      {"bottom", &TKivERPDesignSurface::AlignSelectionBottom, {{20, 10, 30, 20}, {150, 50, 50, 40}},
       {{20, 70, 30, 20}, {150, 50, 50, 40}}},
      {"centres on the first selected", &TKivERPDesignSurface::AlignSelectionCentersX,
       {{20, 10, 31, 20}, {150, 50, 50, 20}}, {{20, 10, 31, 20}, {10.5, 50, 50, 20}}},
      {"middles on the first selected", &TKivERPDesignSurface::AlignSelectionCentersY,
       {{20, 10, 30, 21}, {150, 50, 50, 40}}, {{20, 10, 30, 21}, {150, 0.5, 50, 40}}},
      {"width of the primary", &TKivERPDesignSurface::MakeSelectionSameWidth, {{20, 10, 30, 20}, {150, 50, 75, 40}},
       {{20, 10, 75, 20}, {150, 50, 75, 40}}},
      {"height of the primary", &TKivERPDesignSurface::MakeSelectionSameHeight, {{20, 10, 30, 20}, {150, 50, 75, 45}},
       {{20, 10, 30, 45}, {150, 50, 75, 45}}},
      {"centred in the surface", &TKivERPDesignSurface::CenterInParentHoriz, {{20, 10, 31, 20}},
       {{234.5, 10, 31, 20}}},
      {"centred vertically", &TKivERPDesignSurface::CenterInParentVert, {{20, 10, 31, 20}, {0, 0, 10, 100}},
       {{20, 190, 31, 20}, {0, 150, 10, 100}}},
      {"spread with grid", &TKivERPDesignSurface::DistributeSelectionHorizontally,
       {{100, 0, 10, 10}, {0, 20, 30, 10}, {10, 40, 10, 10}}, {{100, 0, 10, 10}, {0, 20, 30, 10}, {48, 40, 10, 10}}},
      {"spread vertically", &TKivERPDesignSurface::DistributeSelectionVertically,
       {{0, 0, 10, 10}, {0, 300, 10, 10}, {0, 20, 10, 10}, {0, 7, 10, 10}},
       {{0, 0, 10, 10}, {0, 300, 10, 10}, {0, 200, 10, 10}, {0, 96, 10, 10}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    QList<QWidget *> controls;
    for (const QRect &r : c.Before)
      controls.append(Box(r.x(), r.y(), r.width(), r.height()));
    Locked.insert(controls.first()); // the commands align locked controls like the others
    Surface->SelectControls(controls);
    Modifications = 0;
    std::invoke(c.Command, *Surface);
    EXPECT_EQ(Modifications, 1);
    for (qsizetype i = 0; i < controls.size(); ++i)
      EXPECT_EQ(TKivERPDesignSurface::ControlBounds(controls[i]), c.Expected[i]) << i;
    qDeleteAll(controls);
    Locked.clear();
  }

  // Spreading without snapping puts the middle one at 50.
  Surface->SetSnapToGrid(false);
  QList<QWidget *> three{Box(0, 0, 10, 10), Box(10, 20, 10, 10), Box(100, 40, 10, 10)};
  Surface->SelectControls(three);
  Surface->DistributeSelectionHorizontally();
  EXPECT_EQ(TKivERPDesignSurface::ControlBounds(three[1]).x(), 50);
}

TEST_F(DesignSurfaceTest, CommandsBelowTheirMinimumDoNothing)
{
  QWidget *a = Box(20, 10, 30, 20);
  QWidget *b = Box(100, 50, 60, 20);
  Surface->SelectControls({a});
  Modifications = 0;
  Surface->AlignSelectionLeft();
  Surface->AlignSelectionTop();
  Surface->AlignSelectionRight();
  Surface->AlignSelectionBottom();
  Surface->AlignSelectionCentersX();
  Surface->AlignSelectionCentersY();
  Surface->MakeSelectionSameWidth();
  Surface->MakeSelectionSameHeight();
  Surface->DistributeSelectionHorizontally();
  EXPECT_EQ(Modifications, 0);
  EXPECT_EQ(a->geometry(), QRect(20, 10, 30, 20));
  Surface->SelectControls({a, b});
  Surface->DistributeSelectionHorizontally();
  Surface->DistributeSelectionVertically();
  EXPECT_EQ(Modifications, 0);
  // Centring works from none: with an empty selection it still reports a modification.
  Surface->ClearSelection();
  Surface->CenterInParentHoriz();
  EXPECT_EQ(Modifications, 1);
}

// ------------------------------------------------------------------------------------------
// Selection, hosting and hit tests

TEST_F(DesignSurfaceTest, HostedControlsTakeNoInputAndGetItBackWhenTheyLeave)
{
  auto *edit = new QLineEdit(Surface); // its constructor sets StrongFocus after it became our child
  edit->setGeometry(10, 10, 100, 24);
  edit->show();
  auto *group = new QGroupBox(QStringLiteral("Adresse"));
  auto *inner = new QLineEdit(group);
  Surface->AddDesignControl(group, 13, 43);
  EXPECT_EQ(group->pos(), QPoint(16, 40));
  EXPECT_TRUE(group->isVisible());
  EXPECT_EQ(Surface->SelectedControl(), group);
  EXPECT_EQ(Modifications, 1);
  for (QWidget *w : {static_cast<QWidget *>(edit), static_cast<QWidget *>(group), static_cast<QWidget *>(inner)})
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(edit->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(group->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(Window.childAt(QPoint(20, 20)), Surface); // the press reaches the surface

  QWidget elsewhere;
  edit->setParent(&elsewhere);
  EXPECT_EQ(edit->focusPolicy(), Qt::StrongFocus);
  EXPECT_FALSE(edit->testAttribute(Qt::WA_TransparentForMouseEvents));
  group->setParent(&elsewhere);
  EXPECT_EQ(inner->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(Surface->SelectionCount(), 0); // it left the selection
  EXPECT_GE(SelectionChanges, 1);
}

TEST_F(DesignSurfaceTest, SelectionAccessorsZOrderAndExactGeometry)
{
  QWidget *a = Box(10, 10, 50, 50);
  QWidget *b = Box(30, 30, 50, 50);
  EXPECT_EQ(Surface->ControlAt(40, 40), b);
  a->raise(); // Qt moves a raised widget to the end of children()
  EXPECT_EQ(Surface->ControlAt(40, 40), a);
  EXPECT_EQ(Surface->ControlAt(60, 40), b); // right edge of a not inside
  EXPECT_EQ(Surface->ControlAt(5, 5), nullptr);

  Surface->SelectControls({a, b});
  EXPECT_EQ(Surface->SelectedControl(), b);
  EXPECT_EQ(Surface->Selection(0), a);
  EXPECT_THROW(Surface->Selection(2), EArgumentOutOfRangeException);
  EXPECT_THROW(Surface->Selection(-1), EArgumentOutOfRangeException);
  SelectionChanges = 0;
  Surface->SetSelectedControl(b);
  Surface->SetSelectedControl(b); // already the only one: nothing
  EXPECT_EQ(SelectionChanges, 1);
  Surface->SetSelectedControl(nullptr);
  Surface->SetSelectedControl(nullptr); // none is never "exactly the given control": reported again
  EXPECT_EQ(SelectionChanges, 3);
  EXPECT_EQ(Surface->SelectedControl(), nullptr);

  // Exact rectangles survive repeated fractional moves without drift.
  TKivERPDesignSurface::SetControlBounds(a, QRectF(10, 10, 50, 50));
  for (int i = 0; i < 10; ++i)
    TKivERPDesignSurface::SetControlBounds(a, TKivERPDesignSurface::ControlBounds(a).translated(0.3, 0));
  EXPECT_NEAR(TKivERPDesignSurface::ControlBounds(a).x(), 13.0, 1e-9);
  EXPECT_EQ(a->x(), 13);
  a->move(70, 70); // moved from outside: the widget's geometry is the new exact rectangle
  EXPECT_EQ(TKivERPDesignSurface::ControlBounds(a), QRectF(70, 70, 50, 50));

  // Nested controls: marker rectangle from their origin mapped to the surface.
  auto *group = Box(100, 100, 200, 100);
  auto *inner = DsfBox(group, QRect(10, 20, 30, 40));
  EXPECT_EQ(Surface->MarkerRect(inner), QRectF(110, 120, 30, 40));
  EXPECT_EQ(Surface->MarkerRect(nullptr), QRectF());
}

TEST_F(DesignSurfaceTest, ClickSelectsWithoutModifyingAndTheDeadZoneHolds)
{
  Surface->SetSnapToGrid(false);
  QWidget *a = Box(101, 77, 40, 20);
  Press({110, 85});
  Release({110, 85});
  EXPECT_EQ(Surface->SelectedControl(), a);
  EXPECT_EQ(SelectionChanges, 1);
  EXPECT_EQ(Modifications, 0);

  Press({110, 85});
  MoveTo({112, 85});
  Release({112, 85});
  EXPECT_EQ(a->pos(), QPoint(101, 77));
  EXPECT_EQ(Modifications, 0);

  QList<QRectF> reported;
  Surface->OnGeometry = [&](QObject *, const QRectF &ABounds) { reported.append(ABounds); };
  Press({110, 85});
  MoveTo({113, 85});
  EXPECT_EQ(a->pos(), QPoint(104, 77));
  MoveTo({113, 85}); // unchanged bounds are not reported twice
  Release({113, 85});
  EXPECT_EQ(Modifications, 1);
  ASSERT_EQ(reported.size(), 1);
  EXPECT_EQ(reported[0], QRectF(104, 77, 40, 20));
  EXPECT_EQ(SelectionChanges, 1);
}

TEST_F(DesignSurfaceTest, ShiftAndCtrlClicksToggleAndTheRightButtonSelects)
{
  QWidget *a = Box(10, 10, 40, 20);
  QWidget *b = Box(100, 10, 40, 20);
  QWidget *c = Box(200, 10, 40, 20);
  Surface->SelectControls({a, b});
  Press({110, 15}, Qt::ShiftModifier);
  Release({110, 15}, Qt::ShiftModifier);
  EXPECT_FALSE(Surface->IsSelected(b));
  Press({210, 15}, Qt::ControlModifier);
  Release({210, 15}, Qt::ControlModifier);
  EXPECT_EQ(Surface->SelectedControl(), c);
  EXPECT_EQ(Surface->SelectionCount(), 2);
  // A plain click on a selected non-primary makes it primary and keeps the rest.
  Press({20, 15});
  Release({20, 15});
  EXPECT_EQ(Surface->SelectedControl(), a);
  EXPECT_EQ(Surface->Selection(0), c);
  // Right press: an unselected movable control becomes the only selection; a locked one not.
  Locked.insert(b);
  QTest::mouseClick(Surface, Qt::RightButton, {}, QPoint(110, 15));
  EXPECT_EQ(Surface->SelectionCount(), 2);
  Locked.clear();
  QTest::mouseClick(Surface, Qt::RightButton, {}, QPoint(110, 15));
  EXPECT_EQ(Surface->SelectionCount(), 1);
  EXPECT_EQ(Surface->SelectedControl(), b);
}

TEST_F(DesignSurfaceTest, RubberBandAndSelectAllLeaveLockedAndHiddenOut)
{
  QWidget *a = Box(10, 10, 40, 20);
  QWidget *b = Box(100, 10, 40, 20);
  QWidget *locked = Box(10, 100, 40, 20);
  QWidget *hidden = Box(100, 100, 40, 20);
  hidden->hide();
  QWidget *far = Box(300, 300, 40, 20);
  Locked.insert(locked);

  Surface->SelectControls({far});
  SelectionChanges = 0;
  Drag({5, 5}, {120, 150}); // press on empty space clears, the release picks
  EXPECT_EQ(Surface->SelectionCount(), 2);
  EXPECT_TRUE(Surface->IsSelected(a));
  EXPECT_TRUE(Surface->IsSelected(b));
  EXPECT_EQ(SelectionChanges, 2); // the clear and the pick

  Drag({290, 290}, {400, 390}, Qt::ShiftModifier); // Shift adds
  EXPECT_EQ(Surface->SelectionCount(), 3);
  EXPECT_EQ(Surface->SelectedControl(), far);

  Drag({250, 200}, {260, 210}); // nothing inside: an empty selection
  EXPECT_EQ(Surface->SelectionCount(), 0);

  QTest::keyClick(Surface, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Surface->SelectionCount(), 3);
  EXPECT_FALSE(Surface->IsSelected(locked));
  EXPECT_FALSE(Surface->IsSelected(hidden));
}

TEST_F(DesignSurfaceTest, GuidesAreDraggedSnappedAndDeletedOutside)
{
  Surface->AddGuideX(101); // snapped to 104
  Surface->AddGuideY(60);
  ASSERT_EQ(Surface->GuidesX(), QList<qreal>{104});
  MoveTo({107, 300});
  EXPECT_EQ(Surface->cursor().shape(), Qt::SizeHorCursor);
  MoveTo({300, 66});
  EXPECT_EQ(Surface->cursor().shape(), Qt::SizeVerCursor);
  MoveTo({300, 300});
  EXPECT_EQ(Surface->cursor().shape(), Qt::ArrowCursor);
  Press({106, 300});
  MoveTo({50, 300});
  EXPECT_EQ(Surface->GuidesX(), QList<qreal>{48});
  MoveTo({0, 300});
  Release({0, 300});
  EXPECT_EQ(Surface->GuidesX(), QList<qreal>{0}); // released at 0: kept
  Press({1, 300});
  MoveTo({-1, 300});
  Release({-1, 300});
  EXPECT_TRUE(Surface->GuidesX().isEmpty()); // released at -1: deleted
  Press({300, 62});
  MoveTo({300, 401});
  Release({300, 401});
  EXPECT_TRUE(Surface->GuidesY().isEmpty());
  Surface->AddGuideY(8);
  Surface->ClearGuides();
  EXPECT_TRUE(Surface->GuidesY().isEmpty());
  EXPECT_EQ(SelectionChanges, 0); // a guide drag never touches the selection
}

TEST_F(DesignSurfaceTest, MovesSnapToControlsOrElseToTheGrid)
{
  QWidget *anchor = Box(200, 100, 40, 20); // centre x 220
  QWidget *moving = Box(16, 300, 40, 24);
  // Left edge to 216 (within 6 of the other's centre 220): aligned to it, a red line at 220.
  Press({20, 310});
  MoveTo({220, 311}); // left edge 216: the surface centre 250 is 6 from the right edge, 220 only 4
  EXPECT_EQ(moving->x(), 220);
  EXPECT_EQ(moving->y(), 304); // y: nothing within 6 -> grid (Snap(301) = 304)
  ASSERT_FALSE(Surface->SnapLines().isEmpty());
  EXPECT_EQ(Surface->SnapLines().first(), QLineF(220, 0, 220, 400));
  // Far from everything: the grid on both axes, no lines.
  MoveTo({95, 250});
  EXPECT_EQ(moving->pos(), QPoint(88, 240));
  EXPECT_TRUE(Surface->SnapLines().isEmpty());
  Release({95, 250});
  EXPECT_EQ(Modifications, 1);
  EXPECT_EQ(anchor->pos(), QPoint(200, 100));
}

TEST_F(DesignSurfaceTest, ResizingByTheHandlesAndTheCoveredHandleRule)
{
  QWidget *a = Box(0, 40, 40, 24);
  Surface->SetSelectedControl(a);
  // The left edge at x = 0 dragged 100 to the right: 16 wide, the right edge in place.
  Press({0, 52});
  MoveTo({50, 52});
  MoveTo({100, 52});
  Release({100, 52});
  EXPECT_EQ(TKivERPDesignSurface::ControlBounds(a), QRectF(24, 40, 16, 24));
  EXPECT_EQ(Modifications, 1);

  // Bottom-right handle; the cursor shows the handle while idle over it.
  MoveTo({40, 64});
  EXPECT_EQ(Surface->cursor().shape(), Qt::SizeFDiagCursor);
  MoveTo({32, 64});
  EXPECT_EQ(Surface->cursor().shape(), Qt::SizeVerCursor);
  Press({40, 64});
  MoveTo({83, 95});
  Release({83, 95});
  EXPECT_EQ(TKivERPDesignSurface::ControlBounds(a), QRectF(24, 40, 56, 56));

  // A control above the primary in the children order covers its handles; one below does not.
  QWidget *cover = Box(70, 90, 40, 40);
  Press({80, 96}); // the primary's bottom-right handle, under 'cover'
  Release({80, 96});
  EXPECT_EQ(Surface->SelectedControl(), cover);
  Surface->SetSelectedControl(a);
  a->raise();
  MoveTo({80, 96});
  EXPECT_EQ(Surface->cursor().shape(), Qt::SizeFDiagCursor);
  // A locked primary keeps its handles drawn but they do not respond.
  Locked.insert(a);
  Press({80, 96});
  MoveTo({120, 120});
  Release({120, 120});
  EXPECT_EQ(TKivERPDesignSurface::ControlBounds(a), QRectF(24, 40, 56, 56));
}

TEST_F(DesignSurfaceTest, KeyboardNudgesResizesAndPassesTheArrowsOn)
{
  struct Owner : QWidget {
    using QWidget::QWidget;
    int Arrows = 0;
    void keyPressEvent(QKeyEvent *AEvent) override
    {
      if (AEvent->key() == Qt::Key_Right || AEvent->key() == Qt::Key_Left)
        ++Arrows;
    }
  };
  auto *owner = new Owner(&Window);
  owner->setGeometry(0, 0, 500, 400);
  Surface->setParent(owner);
  Surface->show();
  owner->show();

  QWidget *a = Box(40, 40, 20, 20);
  QWidget *locked = Box(100, 40, 20, 20);
  Locked.insert(locked);
  Surface->SelectControls({locked, a});
  Modifications = 0;
  QTest::keyClick(Surface, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(a->pos(), QPoint(41, 40));
  EXPECT_EQ(locked->pos(), QPoint(100, 40));
  EXPECT_EQ(Modifications, 1);
  EXPECT_EQ(owner->Arrows, 1);
  QTest::keyClick(Surface, Qt::Key_Down);
  EXPECT_EQ(a->pos(), QPoint(41, 48)); // one grid step, no snapping
  QTest::keyClick(Surface, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(a->width(), 16);
  QTest::keyClick(Surface, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(a->width(), 16);
  QTest::keyClick(Surface, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(a->width(), 24);
  EXPECT_EQ(owner->Arrows, 4);
  // Ctrl+C/X/V/Y/Z reach the owner's commands; Ctrl+Shift+Z is redo too.
  QStringList ran;
  Surface->OnCopyRequest = [&](QObject *) { ran << "copy"; };
  Surface->OnCutRequest = [&](QObject *) { ran << "cut"; };
  Surface->OnPasteRequest = [&](QObject *) { ran << "paste"; };
  Surface->OnUndoRequest = [&](QObject *) { ran << "undo"; };
  Surface->OnRedoRequest = [&](QObject *) { ran << "redo"; };
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
      {Qt::Key_C, Qt::ControlModifier}, {Qt::Key_X, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier},
      {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_Y, Qt::ControlModifier},
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier}};
  for (const auto &[key, mods] : keys)
    QTest::keyClick(Surface, key, mods);
  EXPECT_EQ(ran, (QStringList{"copy", "cut", "paste", "undo", "redo", "redo"}));
}

TEST_F(DesignSurfaceTest, CompanionsFollowTheirGroupBox)
{
  QWidget *group = Box(40, 40, 200, 120);
  QWidget *label = Box(56, 64, 60, 16);
  QWidget *edit = Box(120, 64, 100, 24);
  QWidget *outside = Box(300, 300, 40, 20);
  Surface->OnDragCompanions = [&](QObject *, QWidget *AControl) {
    return AControl == group ? QList<QWidget *>{label, edit, nullptr} : QList<QWidget *>{};
  };
  Press({45, 45});
  MoveTo({85, 45}); // + 40 right
  Release({85, 45});
  EXPECT_EQ(group->pos(), QPoint(80, 40));
  EXPECT_EQ(label->pos(), QPoint(96, 64));
  EXPECT_EQ(edit->pos(), QPoint(160, 64));
  EXPECT_EQ(outside->pos(), QPoint(300, 300));
  QTest::keyClick(Surface, Qt::Key_Down);
  EXPECT_EQ(label->pos(), QPoint(96, 72));
  // Resizing the group box by its top-left handle moves the companions with its origin.
  Press({80, 48});
  MoveTo({64, 32}); // the top-left handle (80, 48) to (64, 32)
  Release({64, 32});
  EXPECT_EQ(group->pos(), QPoint(64, 32));
  EXPECT_EQ(label->pos(), QPoint(80, 56));
}

TEST_F(DesignSurfaceTest, OwnerMouseEventsRunFirstInSurfaceCoordinates)
{
  QWidget *a = Box(16, 16, 40, 20);
  QStringList seen;
  Surface->OnMouseDown = [&](QObject *, Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, qreal X, qreal Y) {
    seen << QStringLiteral("down %1 %2 %3,%4 selected %5")
                .arg(int(AButton))
                .arg(AShift.testFlag(Qt::ShiftModifier))
                .arg(X)
                .arg(Y)
                .arg(Surface->SelectionCount());
  };
  Surface->OnMouseMove = [&](QObject *, Qt::MouseButtons AButtons, Qt::KeyboardModifiers, qreal X, qreal Y) {
    seen << QStringLiteral("move %1 %2,%3").arg(AButtons.testFlag(Qt::LeftButton)).arg(X).arg(Y);
  };
  Surface->OnMouseUp = [&](QObject *, Qt::MouseButton AButton, Qt::KeyboardModifiers, qreal X, qreal Y) {
    seen << QStringLiteral("up %1 %2,%3 modified %4").arg(int(AButton)).arg(X).arg(Y).arg(Modifications);
  };
  Press({20, 20}, Qt::ShiftModifier);
  MoveTo({40, 20});
  Release({40, 20}, Qt::ShiftModifier);
  EXPECT_EQ(seen, (QStringList{"down 1 1 20,20 selected 0", "move 1 40,20", "up 1 40,20 modified 0"}));
  EXPECT_TRUE(Surface->IsSelected(a)); // the surface acted after the owner
}

TEST_F(DesignSurfaceTest, LosingTheButtonMidDragEndsItAsARelease)
{
  QWidget *a = Box(16, 16, 40, 20);
  Press({20, 20});
  MoveTo({60, 20});
  EXPECT_EQ(a->pos(), QPoint(56, 16));
  // The button went up outside the application: the next move has no button held.
  QMouseEvent lost(QEvent::MouseMove, QPointF(100, 20), Surface->mapToGlobal(QPointF(100, 20)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(Surface, &lost);
  EXPECT_EQ(Modifications, 1);
  EXPECT_EQ(a->pos(), QPoint(56, 16)); // ended at that point, not moved further
  QMouseEvent later(QEvent::MouseMove, QPointF(200, 20), Surface->mapToGlobal(QPointF(200, 20)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Surface, &later);
  EXPECT_EQ(a->pos(), QPoint(56, 16)); // the drag is over
  Release({200, 20});
  EXPECT_EQ(Modifications, 1);
}

// ------------------------------------------------------------------------------------------
// Controls freed by the owner from inside the events

TEST_F(DesignSurfaceTest, ControlFreedDuringDragOrSelectionChangeLeavesNothingDangling)
{
  QPointer<QWidget> a = Box(16, 16, 40, 20);
  QPointer<QWidget> b = Box(100, 16, 40, 20);
  // The owner frees the primary from its geometry handler in the middle of a drag.
  Surface->OnGeometry = [&](QObject *, const QRectF &) { delete a.data(); };
  Surface->SelectControls({b, a});
  SelectionChanges = 0;
  Press({30, 25}); // inside a, away from its handles
  MoveTo({50, 25});
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(Surface->SelectionCount(), 1);
  EXPECT_EQ(SelectionChanges, 1);
  EXPECT_EQ(b->pos(), QPoint(116, 16)); // moved with the first step: Snap(36) - 16 = 16
  MoveTo({80, 40}); // the drag was reset: b stays
  Release({80, 40});
  EXPECT_EQ(b->pos(), QPoint(116, 16));
  EXPECT_EQ(Modifications, 0);
  Surface->OnGeometry = nullptr;

  // The owner frees the control that was just selected from its selection handler.
  QPointer<QWidget> c = Box(200, 200, 40, 20);
  Surface->OnSelectionChanged = [&](QObject *) {
    if (!c.isNull() && Surface->IsSelected(c))
      delete c.data();
  };
  Press({210, 210});
  MoveTo({250, 250});
  Release({250, 250});
  EXPECT_TRUE(c.isNull());
  EXPECT_EQ(Surface->SelectionCount(), 0);
  EXPECT_EQ(Modifications, 0);
}

TEST_F(DesignSurfaceTest, DeleteRequestRunsOnACopyWhileTheOwnerFrees)
{
  QList<QPointer<QWidget>> boxes{Box(10, 10, 20, 20), Box(50, 10, 20, 20), Box(90, 10, 20, 20)};
  Surface->SelectControls({boxes[0], boxes[1], boxes[2]});
  QList<QWidget *> asked;
  Surface->OnDeleteRequest = [&](QObject *, QWidget *AControl) {
    asked.append(AControl);
    if (AControl == boxes[0])
      delete boxes[1].data(); // the owner frees a group at once
    delete AControl;
  };
  QTest::keyClick(Surface, Qt::Key_Delete);
  EXPECT_EQ(asked.size(), 2);
  for (const QPointer<QWidget> &b : boxes)
    EXPECT_TRUE(b.isNull());
  EXPECT_EQ(Surface->SelectionCount(), 0);
  EXPECT_EQ(Surface->SelectedControl(), nullptr);
}

// ------------------------------------------------------------------------------------------
// Inside the display-scale hull: a proxy in a graphics view at 150 %

TEST(DesignSurfaceScaled, ClicksAndDragsInsideAScaledProxyUseTheSurfacesOwnCoordinates)
{
  kivTest::TMausSicherung maus;
  QGraphicsScene scene;
  QGraphicsView view(&scene);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setFrameShape(QFrame::NoFrame);
  view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto *surface = new TKivERPDesignSurface;
  surface->SetSnapToGrid(false);
  QWidget *a = DsfBox(surface, QRect(101, 51, 40, 20));
  QWidget *b = DsfBox(surface, QRect(301, 201, 40, 20));
  QGraphicsProxyWidget *proxy = scene.addWidget(surface);
  proxy->setPos(0, 0);
  scene.setSceneRect(0, 0, 500, 400);
  view.setTransform(QTransform::fromScale(1.5, 1.5));
  view.resize(750, 600);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QWidget *vp = view.viewport();
  const auto at = [](qreal X, qreal Y) { return QPoint(qRound(X * 1.5), qRound(Y * 1.5)); };

  QTest::mouseClick(vp, Qt::LeftButton, {}, at(310, 210));
  EXPECT_EQ(surface->SelectedControl(), b);
  QTest::mousePress(vp, Qt::LeftButton, {}, at(110, 60));
  QTest::mouseMove(vp, at(120, 60));
  QTest::mouseMove(vp, at(130, 70));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, at(130, 70));
  EXPECT_EQ(surface->SelectedControl(), a);
  EXPECT_EQ(TKivERPDesignSurface::ControlBounds(a), QRectF(121, 61, 40, 20)); // the unscaled delta
  // A band in surface coordinates picks both.
  QTest::mousePress(vp, Qt::LeftButton, {}, at(20, 20));
  QTest::mouseMove(vp, at(200, 150));
  QTest::mouseMove(vp, at(400, 300));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, at(400, 300));
  EXPECT_EQ(surface->SelectionCount(), 2);
}

// ------------------------------------------------------------------------------------------
// Peer: Qt's own rubber-band selection over the same rectangles

TEST(DesignSurfacePeer, RubberBandPicksTheSameRectanglesAsQGraphicsScene)
{
  kivTest::TMausSicherung maus;
  const QList<QRect> rects{{10, 10, 40, 20},  {80, 10, 60, 30},   {200, 40, 30, 30}, {20, 120, 100, 40},
                           {150, 150, 20, 80}, {300, 300, 50, 50}, {260, 60, 40, 40}, {400, 20, 60, 200}};
  const int lockedIndex = 6, hiddenIndex = 7;

  QWidget window;
  window.resize(500, 400);
  auto *surface = new TKivERPDesignSurface(&window);
  QList<QWidget *> controls;
  for (const QRect &r : rects)
    controls.append(DsfBox(surface, r));
  controls[hiddenIndex]->hide();
  surface->OnIsLocked = [&](QObject *, QWidget *AControl) { return AControl == controls[lockedIndex]; };

  QGraphicsScene scene(0, 0, 500, 400);
  QList<QGraphicsRectItem *> items;
  for (qsizetype i = 0; i < rects.size(); ++i) {
    auto *item = scene.addRect(QRectF(rects[i]));
    item->setFlag(QGraphicsItem::ItemIsSelectable, i != lockedIndex);
    item->setFlag(QGraphicsItem::ItemIsMovable, i != lockedIndex);
    item->setVisible(i != hiddenIndex);
    items.append(item);
  }
  QGraphicsView view(&scene);
  view.setDragMode(QGraphicsView::RubberBandDrag);
  view.setRubberBandSelectionMode(Qt::IntersectsItemShape);
  view.setFrameShape(QFrame::NoFrame);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  view.resize(500, 400);
  window.show();
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  const QList<std::pair<QPoint, QPoint>> bands{
      {{5, 5}, {60, 60}},     {{60, 100}, {5, 5}},     {{180, 5}, {480, 130}}, {{5, 240}, {490, 395}},
      {{130, 90}, {165, 175}}, {{190, 100}, {250, 110}}, {{270, 5}, {290, 55}}, {{5, 5}, {495, 395}},
      {{355, 45}, {395, 280}}, {{210, 130}, {100, 30}}, {{250, 50}, {280, 80}}};
  int picked = 0;
  for (const auto &[from, to] : bands) {
    SCOPED_TRACE(QStringLiteral("%1,%2 - %3,%4").arg(from.x()).arg(from.y()).arg(to.x()).arg(to.y()).toStdString());
    surface->ClearSelection();
    QTest::mousePress(surface, Qt::LeftButton, {}, from);
    QTest::mouseMove(surface, (from + to) / 2);
    QTest::mouseMove(surface, to);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, to);
    std::set<int> ours;
    for (int i = 0; i < controls.size(); ++i)
      if (surface->IsSelected(controls[i]))
        ours.insert(i);

    scene.clearSelection();
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view.viewport(), (from + to) / 2);
    QTest::mouseMove(view.viewport(), to);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to);
    std::set<int> qts;
    for (QGraphicsItem *item : scene.selectedItems())
      qts.insert(static_cast<int>(items.indexOf(static_cast<QGraphicsRectItem *>(item))));
    EXPECT_EQ(ours, qts);
    picked += static_cast<int>(ours.size());
  }
  EXPECT_EQ(picked, 14); // 1 + 1 + 1 + 1 + 1 + 6 (the whole surface) + 3: the table is not empty-handed
}

// ------------------------------------------------------------------------------------------
// Pictures

TEST_F(DesignSurfaceTest, PicturesOfGridHandlesGuidesSnapLinesAndBand)
{
  Surface->SetSurfaceColor(0xFFFFFFFF);
  Surface->SetGridColor(0xFF0000FF);
  Surface->SetSelectionColor(0xFF00C000);
  QImage grid = DsfSave(Surface, "grid");
  EXPECT_EQ(grid.pixel(8, 8), 0xFF0000FFu);
  EXPECT_EQ(grid.pixel(256, 392), 0xFF0000FFu); // second tile row and column
  EXPECT_EQ(grid.pixel(9, 8), 0xFFFFFFFFu);
  Surface->SetShowGrid(false);
  EXPECT_EQ(Surface->grab().toImage().pixel(8, 8), QColor(Qt::white).rgb());
  Surface->SetShowGrid(true);

  QWidget *a = Box(40, 40, 80, 40);
  QWidget *b = Box(200, 40, 80, 40);
  Surface->SelectControls({a, b});
  QImage handles = DsfSave(Surface, "handles");
  EXPECT_EQ(handles.pixel(200 - 2, 40 - 2), 0xFF00C000u); // primary: selection colour, outside b
  EXPECT_EQ(handles.pixel(38, 60), 0xFF808080u);          // secondary: grey
  EXPECT_EQ(handles.pixel(240, 38), 0xFF00C000u);         // top centre handle of b

  Surface->AddGuideX(160);
  QImage guide = DsfSave(Surface, "guide");
  int guidePixels = 0;
  for (int y = 100; y < 400; ++y)
    guidePixels += guide.pixel(160, y) == 0xFF00A0B0u;
  EXPECT_GT(guidePixels, 60);  // dashed: many
  EXPECT_LT(guidePixels, 290); // but not all

  QWidget *c = Box(16, 300, 40, 24);
  Press({20, 310});
  MoveTo({140, 311}); // left edge 136, centre 156: within 4 of the guide at 160
  const QImage snap = DsfSave(Surface, "snaplines");
  EXPECT_EQ(TKivERPDesignSurface::ControlBounds(c).x() + 20, 160);
  EXPECT_EQ(snap.pixel(160, 200), 0xFFFF3B30u);
  Release({140, 311});

  Press({300, 200});
  MoveTo({350, 250});
  MoveTo({420, 280});
  const QImage band = DsfSave(Surface, "band");
  int black = 0;
  for (int x = 300; x <= 420; ++x)
    black += band.pixel(x, 200) == 0xFF000000u;
  EXPECT_GT(black, 30);
  Release({420, 280});
}

TEST(DesignSurfacePaint, GridCoversOnlyWhatTheWindowShows)
{
  QScrollArea area;
  area.setFrameShape(QFrame::NoFrame);
  area.resize(300, 300);
  auto *surface = new TKivERPDesignSurface;
  surface->resize(1200, 1200);
  surface->SetSurfaceColor(0xFFFFFFFF);
  surface->SetGridColor(0xFF0000FF);
  area.setWidget(surface);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  const QImage image = surface->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(image.pixel(8, 8), 0xFF0000FFu);     // in view
  EXPECT_EQ(image.pixel(512, 512), 0xFF0000FFu); // the tiles reach one tile past the view
  EXPECT_EQ(image.pixel(1096, 1096), 0xFFFFFFFFu); // a crossing far outside the view: no dot
  EXPECT_EQ(image.pixel(1096, 8), 0xFFFFFFFFu);
}

// The road: a mask-like form with labels, edits and a group box whose contents follow it, moved,
// resized, aligned and spread.
TEST_F(DesignSurfaceTest, DemoMaskIsMovedResizedAlignedAndSpread)
{
  Surface->SetSurfaceColor(0xFFF4F4F4);
  Surface->SetGridColor(0xFFB0B0B0);
  Surface->SetSelectionColor(0xFF0060C0);
  const auto label = [&](const QString &AText, int X, int Y) {
    auto *l = new QLabel(AText);
    Surface->AddDesignControl(l, X, Y);
    l->resize(80, 20);
    return static_cast<QWidget *>(l);
  };
  const auto edit = [&](const QString &AText, int X, int Y) {
    auto *e = new QLineEdit(AText);
    Surface->AddDesignControl(e, X, Y);
    e->resize(160, 24);
    return static_cast<QWidget *>(e);
  };
  QWidget *l1 = label(QStringLiteral("Nummer"), 16, 16);
  QWidget *e1 = edit(QStringLiteral("K-10045"), 104, 16);
  QWidget *l2 = label(QStringLiteral("Name"), 24, 51);
  QWidget *e2 = edit(QStringLiteral("Muster GmbH"), 112, 48);
  QWidget *l3 = label(QStringLiteral("Ort"), 16, 104);
  QWidget *e3 = edit(QStringLiteral("Berlin"), 104, 96);
  auto *group = new QGroupBox(QStringLiteral("Anschrift"));
  Surface->AddDesignControl(group, 16, 160);
  group->resize(280, 100);
  group->lower();
  QWidget *gl = label(QStringLiteral("Strasse"), 32, 192);
  QWidget *ge = edit(QStringLiteral("Hauptstr. 1"), 120, 192);
  Surface->OnDragCompanions = [&](QObject *, QWidget *AControl) {
    return AControl == group ? QList<QWidget *>{gl, ge} : QList<QWidget *>{};
  };
  Surface->ClearSelection();
  DsfSave(Surface, "demo-1-start");

  // Move the group box with its contents 160 to the right and 16 down.
  Press({20, 250});
  MoveTo({100, 258});
  MoveTo({180, 266});
  DsfSave(Surface, "demo-2-moving-group");
  Release({180, 266});
  EXPECT_EQ(group->pos(), QPoint(176, 176));
  EXPECT_EQ(gl->pos(), QPoint(192, 208));
  EXPECT_EQ(ge->pos(), QPoint(280, 208));

  // Resize the third edit by its right handle, 40 wider.
  Surface->SetSelectedControl(e3);
  Press({264, 108});
  MoveTo({284, 108});
  MoveTo({304, 108});
  Release({304, 108});
  EXPECT_EQ(e3->width(), 200);
  DsfSave(Surface, "demo-3-resized");

  // Align the labels left and spread them evenly; same width for the edits.
  Surface->SelectControls({l2, l3, l1});
  Surface->AlignSelectionLeft();
  Surface->SelectControls({l1, l3, l2});
  Surface->DistributeSelectionVertically();
  EXPECT_EQ(l2->pos(), QPoint(16, 64)); // Snap(16 + 44 = 60) = 64: 7.5 grid steps round to the even 8
  Surface->SelectControls({e1, e2, e3});
  Surface->MakeSelectionSameWidth();
  Surface->AlignSelectionLeft();
  EXPECT_EQ(e1->geometry(), QRect(104, 16, 200, 24));
  EXPECT_EQ(e2->geometry(), QRect(104, 48, 200, 24));
  const QImage last = DsfSave(Surface, "demo-4-aligned");
  EXPECT_EQ(last.pixel(104 - 2, 96 - 2), 0xFF0060C0u); // handle of the primary e3
}

} // namespace
