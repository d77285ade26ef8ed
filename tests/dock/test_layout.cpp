#include <gtest/gtest.h>

#include "DockTestUtil.h"
#include "dock/docking/kivDockManager.Layout.h"

using namespace kivDockManager;
using kivDockTest::Dump;
using kivDockTest::DumpNode;

namespace {

constexpr auto L = TkivDockPosition::dkLeft;
constexpr auto T = TkivDockPosition::dkTop;
constexpr auto R = TkivDockPosition::dkRight;
constexpr auto B = TkivDockPosition::dkBottom;
constexpr auto C = TkivDockPosition::dkCenter;

struct Counted {
  TkivDockLayout Layout;
  int Changes = 0;
  Counted() { Layout.OnChange = [this](TkivDockLayout *) { ++Changes; }; }
};

TEST(DockTabNode, InsertRemoveMoveKeepTheActivePanel)
{
  TkivDockTabNode n("g1");
  EXPECT_EQ(n.ActiveIndex(), -1);
  n.Insert(-1, "a");
  n.Insert(99, "b");
  n.Insert(0, "c"); // before the active one: it stays active
  n.Insert(0, "a"); // already there: ignored
  EXPECT_EQ(DumpNode(&n), "g1[c,*a,b]");
  n.Move(1, 7);
  EXPECT_EQ(DumpNode(&n), "g1[c,b,*a]");
  n.Remove("a"); // active at the end: the new last panel becomes active
  EXPECT_EQ(DumpNode(&n), "g1[c,*b]");
  n.Remove("c");
  EXPECT_EQ(DumpNode(&n), "g1[*b]");
  n.Remove("b");
  EXPECT_EQ(n.ActiveIndex(), -1);
  EXPECT_EQ(n.ActivePanel(), "");
  EXPECT_THROW(n.Panels(0), EArgumentOutOfRangeException);
  n.SetActiveIndex(3);
  EXPECT_EQ(n.ActiveIndex(), -1);
}

TEST(DockLayout, DockingBuildsAndNormalisesTheTree)
{
  struct Step {
    const char *Panel;
    TkivDockPosition Pos;
    const char *TargetPanel; // the target is the group holding this panel
    double Fraction;
    const char *Expected;
  };
  const Step steps[] = {
      {"a", L, nullptr, 0, "main=g1[*a]"},
      {"b", L, nullptr, 0, "main=H(g2[*b]:0.250 g1[*a]:0.750)"},
      {"c", C, "a", 0, "main=H(g2[*b]:0.250 g1[a,*c]:0.750)"},
      {"d", B, "b", 0.01, "main=H(V(g2[*b]:0.950 g3[*d]:0.050):0.250 g1[a,*c]:0.750)"},
      {"e", R, "a", 0.5, "main=H(V(g2[*b]:0.950 g3[*d]:0.050):0.250 g1[a,*c]:0.375 g4[*e]:0.375)"},
      {"f", T, nullptr, 0.99, "main=V(g5[*f]:0.950 H(V(g2[*b]:0.950 g3[*d]:0.050):0.250 g1[a,*c]:0.375 "
                              "g4[*e]:0.375):0.050)"},
  };
  TkivDockLayout layout;
  for (const Step &s : steps) {
    TkivDockTabNode *target = s.TargetPanel ? layout.FindTabNode(s.TargetPanel) : nullptr;
    auto *node = layout.DockPanel(s.Panel, s.Pos, target, nullptr, -1, s.Fraction);
    EXPECT_TRUE(node->Contains(s.Panel));
    EXPECT_EQ(Dump(layout), s.Expected) << s.Panel;
    EXPECT_EQ(layout.ActiveGroupId(), node->Id());
  }
  EXPECT_EQ(layout.Main()->Root()->Size(), 1.0);
}

TEST(DockLayout, RemovingCollapsesGroupsSplitsAndMergesSameOrientation)
{
  TkivDockLayout layout;
  layout.DockPanel("a", L, nullptr, nullptr, -1, 0);
  layout.DockPanel("b", B, layout.FindTabNode("a"), nullptr, -1, 0.5);
  layout.DockPanel("c", R, layout.FindTabNode("b"), nullptr, -1, 0.5);
  layout.DockPanel("d", B, layout.FindTabNode("c"), nullptr, -1, 0.5);
  EXPECT_EQ(Dump(layout), "main=V(g1[*a]:0.500 H(g2[*b]:0.500 V(g3[*c]:0.500 g4[*d]:0.500):0.500):0.500)");
  // b goes: the horizontal split keeps one child, the vertical child replaces it and merges into
  // the outer vertical split with its sizes scaled by its own size.
  Counted c;
  EXPECT_FALSE(layout.RemovePanel("zz"));
  EXPECT_TRUE(layout.RemovePanel("b"));
  EXPECT_EQ(Dump(layout), "main=V(g1[*a]:0.500 g3[*c]:0.250 g4[*d]:0.250)");
  EXPECT_TRUE(layout.RemovePanel("a"));
  EXPECT_EQ(Dump(layout), "main=V(g3[*c]:0.500 g4[*d]:0.500)");
  EXPECT_TRUE(layout.RemovePanel("c"));
  EXPECT_EQ(Dump(layout), "main=g4[*d]");
  EXPECT_EQ(layout.Main()->Root()->Size(), 1.0);
  EXPECT_EQ(layout.ActiveGroupId(), "g4");
  EXPECT_TRUE(layout.RemovePanel("d"));
  EXPECT_EQ(layout.ActiveGroupId(), "");
}

TEST(DockLayout, DockingOntoItselfAndMovingWithinTheGroup)
{
  Counted c;
  auto &layout = c.Layout;
  layout.DockPanel("a", C, nullptr, nullptr, -1, 0);
  layout.DockPanel("x", R, nullptr, nullptr, -1, 0);
  c.Changes = 0;
  auto *own = layout.FindTabNode("x");
  EXPECT_EQ(layout.DockPanel("x", L, own, nullptr, -1, 0), own);
  EXPECT_EQ(c.Changes, 0);

  layout.DockPanel("b", C, layout.FindTabNode("a"), nullptr, -1, 0);
  layout.DockPanel("d", C, layout.FindTabNode("a"), nullptr, -1, 0);
  c.Changes = 0;
  auto *g = layout.FindTabNode("a");
  EXPECT_EQ(layout.DockPanel("a", C, g, nullptr, 7, 0), g);
  EXPECT_EQ(DumpNode(g), "g1[b,d,*a]");
  EXPECT_EQ(c.Changes, 1);

  // Docking from one place to another fires once.
  c.Changes = 0;
  layout.DockPanel("x", C, g, nullptr, 0, 0);
  EXPECT_EQ(c.Changes, 1);
  EXPECT_EQ(Dump(layout), "main=g1[*x,b,d,a]");
}

TEST(DockLayout, ErrorsComeBeforeAnyChange)
{
  Counted c;
  auto &layout = c.Layout;
  layout.DockPanel("a", C, nullptr, nullptr, -1, 0);
  TkivDockLayout other;
  other.DockPanel("z", C, nullptr, nullptr, -1, 0);
  const QString before = Dump(layout);
  c.Changes = 0;
  struct Case {
    std::function<void()> Call;
    QString Message;
  } cases[] = {
      {[&] { layout.DockPanel("a b", C, nullptr, nullptr, -1, 0); }, ""},
      {[&] { layout.DockPanel("a", TkivDockPosition::dkFloat, nullptr, nullptr, -1, 0); },
       "dkFloat bitte über FloatPanel ausführen."},
      {[&] { layout.DockPanel("a", L, other.FindTabNode("z"), nullptr, -1, 0); },
       "Die Zielgruppe gehört nicht zu diesem Layout."},
      {[&] { layout.DockPanel("q", L, nullptr, other.Main(), -1, 0); },
       "Die Dockfläche gehört nicht zu diesem Layout."},
      {[&] { layout.FloatPanel("", QRectF(), false); }, ""},
      {[&] { layout.AutoHideGroup(nullptr, L, 100); }, "Automatisch ausblenden braucht eine Gruppe und einen Rand."},
      {[&] { layout.AutoHideGroup(layout.FindTabNode("a"), C, 100); },
       "Automatisch ausblenden braucht eine Gruppe und einen Rand."},
  };
  for (auto &k : cases) {
    try {
      k.Call();
      ADD_FAILURE() << "no exception: " << k.Message.toStdString();
    } catch (const EkivDockError &e) {
      if (!k.Message.isEmpty()) {
        EXPECT_EQ(e.Message(), k.Message);
      }
    }
    EXPECT_EQ(Dump(layout), before);
  }
  EXPECT_EQ(c.Changes, 0);
  layout.FloatPanel("a", QRectF(0, 0, 100, 100), false);
  EXPECT_THROW(layout.AutoHideGroup(layout.FindTabNode("a"), L, 100), EkivDockError);

  TkivDockSplitNode split(TkivDockOrientation::doHorizontal);
  auto child = std::make_unique<TkivDockTabNode>("t");
  TkivDockTabNode *raw = child.get();
  split.Add(std::move(child));
  EXPECT_THROW(split.Insert(0, std::unique_ptr<TkivDockNode>(raw)), EkivDockError);
  EXPECT_EQ(split.Count(), 1);
}

TEST(DockLayout, FloatingSitesAndIdGeneration)
{
  Counted c;
  auto &layout = c.Layout;
  layout.DockPanel("a", C, nullptr, nullptr, -1, 0);
  layout.DockPanel("b", C, nullptr, nullptr, -1, 0);
  auto *s1 = layout.FloatPanel("b", QRectF(10, 10, 300, 200), false);
  EXPECT_EQ(s1->Id(), "f1");
  EXPECT_EQ(Dump(layout), "main=g1[*a] f1=g2[*b]");
  EXPECT_EQ(layout.ActiveGroupId(), "g2");
  // Floating again the only panel of a site of the same kind only moves the window.
  c.Changes = 0;
  EXPECT_EQ(layout.FloatPanel("b", QRectF(20, 20, 300, 200), false), s1);
  EXPECT_EQ(s1->Bounds(), QRectF(20, 20, 300, 200));
  EXPECT_EQ(c.Changes, 1);
  // As an inner window it becomes a new site; the old one disappears and its number is not reused.
  auto *s2 = layout.FloatPanel("b", QRectF(0, 0, 50, 50), true);
  EXPECT_EQ(s2->Id(), "f2");
  EXPECT_EQ(Dump(layout), "main=g1[*a] f2(inner)=g3[*b]");
  EXPECT_TRUE(layout.RemovePanel("b"));
  EXPECT_EQ(layout.FloatingCount(), 0);
  EXPECT_EQ(layout.NewFloatId(), "f3");
  EXPECT_EQ(layout.FindTabNodeById("G1"), layout.FindTabNode("a"));
  EXPECT_EQ(layout.FindTabNode("A"), nullptr);
  EXPECT_EQ(layout.FindSite("MAIN"), layout.Main());
  // Docking a floating panel into a site of its own that is not the main one.
  layout.FloatPanel("c", QRectF(0, 0, 50, 50), false);
  auto *fs = layout.FindSite("f4");
  ASSERT_NE(fs, nullptr);
  layout.DockPanel("d", R, nullptr, fs, -1, 0);
  EXPECT_EQ(Dump(layout), "main=g1[*a] f4=H(g4[*c]:0.750 g5[*d]:0.250)");
  EXPECT_EQ(layout.SiteOf(layout.FindTabNode("d")), fs);
}

TEST(DockLayout, AutoHideListsTakeAndRetain)
{
  Counted c;
  auto &layout = c.Layout;
  layout.DockPanel("a", C, nullptr, nullptr, -1, 0);
  layout.DockPanel("b", C, nullptr, nullptr, -1, 0);
  layout.DockPanel("c", L, nullptr, nullptr, -1, 0);
  layout.AutoHideGroup(layout.FindTabNode("a"), R, 10);
  EXPECT_EQ(Dump(layout), "main=g2[*c]");
  EXPECT_EQ(layout.AutoHideCount(R), 2);
  EXPECT_EQ(layout.AutoHideItem(R, 0).Size, 40);
  EXPECT_EQ(layout.AutoHideItem(R, 1).GroupKey, "g1");
  EXPECT_THROW(layout.AutoHideItem(R, 2), EArgumentOutOfRangeException);
  TkivDockPosition side;
  EXPECT_TRUE(layout.IsAutoHidden("B", side));
  EXPECT_EQ(side, R);
  layout.AutoHideGroup(layout.FindTabNode("c"), R, 300);
  layout.SetAutoHideSize("b", 120);
  c.Changes = 0;
  layout.SetAutoHideSize("b", 130); // silent
  EXPECT_EQ(c.Changes, 0);

  TkivDockAutoHideRestore r;
  EXPECT_TRUE(layout.TakeAutoHideGroup("b", r));
  EXPECT_EQ(r.Side, R);
  EXPECT_EQ(r.Size, 130);
  EXPECT_EQ(r.PanelIds, QStringList({"a", "b"}));
  EXPECT_EQ(layout.AutoHideCount(R), 1);
  EXPECT_EQ(c.Changes, 1);
  EXPECT_FALSE(layout.TakeAutoHideGroup("b", r));

  // Docking a hidden panel takes it out of the strip.
  layout.DockPanel("c", C, nullptr, nullptr, -1, 0);
  EXPECT_FALSE(layout.IsAutoHidden("c"));
  layout.DockPanel("a", C, nullptr, nullptr, -1, 0);
  layout.DockPanel("b", L, nullptr, nullptr, -1, 0);
  layout.AutoHideGroup(layout.FindTabNode("b"), T, 100);
  layout.RetainPanels({"a", "zz"});
  EXPECT_EQ(Dump(layout), "main=g3[*a]");
  EXPECT_EQ(layout.AutoHideCount(T), 0);
}

TEST(DockLayout, ClearResetsCountersAndNormalizeRepairsSizes)
{
  TkivDockLayout layout;
  layout.DockPanel("a", C, nullptr, nullptr, -1, 0);
  layout.DockPanel("b", L, nullptr, nullptr, -1, 0);
  layout.FloatPanel("c", QRectF(), false);
  layout.Clear();
  EXPECT_EQ(Dump(layout), "main=-");
  EXPECT_EQ(layout.NewGroupId(), "g1");
  EXPECT_EQ(layout.NewFloatId(), "f1");

  TkivDockSplitNode split(TkivDockOrientation::doVertical);
  const double sizes[] = {std::nan(""), -1, 0, 1e308, 1e308};
  for (double s : sizes) {
    auto n = std::make_unique<TkivDockTabNode>("x");
    n->SetSize(s);
    split.Add(std::move(n));
  }
  split.NormalizeSizes();
  double sum = 0;
  for (int i = 0; i < split.Count(); ++i) {
    EXPECT_GT(split.Children(i)->Size(), 0);
    sum += split.Children(i)->Size();
  }
  EXPECT_NEAR(sum, 1.0, 1e-12);
}

} // namespace
