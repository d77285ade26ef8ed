/*
 * Drives the dock layout tree without any controls and compares it, as text from Dump, with
 * expected strings. In that text H(...) and V(...) are splits, id[...] is a tab group with a star
 * on its active panel, and the number after a colon is a node's share of its parent split. Tests
 * build a tree through DockPanel, find groups again by a panel they hold, and check the result
 * after a step. Ids such as g1 and f1 are handed out in sequence, so the expected strings depend
 * on the order of the earlier calls. Counted adds a counter for OnChange, which tests reset after
 * their setup.
 */
#include <gtest/gtest.h>

#include "DockTestUtil.h"
#include "dock/docking/kivDockManager.Layout.h"

using namespace kivDockManager;
using kivDockTest::Dump;
using kivDockTest::DumpNode;

namespace {

constexpr auto LLayout = TkivDockPosition::dkLeft;
constexpr auto TLayout = TkivDockPosition::dkTop;
constexpr auto RLayout = TkivDockPosition::dkRight;
constexpr auto BLayout = TkivDockPosition::dkBottom;
constexpr auto CLayout = TkivDockPosition::dkCenter;

struct Counted {
  TkivDockLayout Layout;
  int Changes = 0;
  // The lambda captures this, so an instance has to stay at the address where it was constructed;
  // the tests keep it as a local variable.
  Counted() { Layout.OnChange = [this](TkivDockLayout *) { ++Changes; }; }
};

// The active mark follows the panel and not the position. The first insert makes a active, -1 and
// 99 both append, and c at index 0 pushes a from index 1 to 2 in the group's list counted from
// one, giving [c,*a,b].
TEST(DockTabNode, InsertRemoveMoveKeepTheActivePanel)
{
  TkivDockTabNode n("g1");
  EXPECT_EQ(n.ActiveIndex(), -1);
  n.Insert(-1, "a");
  n.Insert(99, "b");
  n.Insert(0, "c"); // before the active one: it stays active
  n.Insert(0, "a"); // already there: ignored
  EXPECT_EQ(DumpNode(&n), "g1[c,*a,b]");
  // Takes a from index 1; the target 7 is beyond the end and becomes the last slot, 2. The active
  // index has to move along from 1 to 2.
  n.Move(1, 7);
  EXPECT_EQ(DumpNode(&n), "g1[c,b,*a]");
  n.Remove("a"); // active at the end: the new last panel becomes active
  EXPECT_EQ(DumpNode(&n), "g1[c,*b]");
  // The removed panel sits before the active one, so the active index must drop from 1 to 0 for b
  // to stay active.
  n.Remove("c");
  EXPECT_EQ(DumpNode(&n), "g1[*b]");
  n.Remove("b");
  EXPECT_EQ(n.ActiveIndex(), -1);
  EXPECT_EQ(n.ActivePanel(), "");
  EXPECT_THROW(n.Panels(0), EArgumentOutOfRangeException);
  // On an empty group reading a panel throws, but setting an index is quietly ignored and -1
  // stays.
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
  // Rows build on each other and cannot be reordered. Fraction 0 selects the default quarter: b
  // gets 0.250 and g1 keeps 0.750. 0.01 and 0.99 are limited to 0.05 and 0.95. For e, 0.5 means
  // half of the target's 0.750, so g1 and g4 get 0.375 each; as the parent is already horizontal,
  // g4 becomes a sibling and no nested split appears. f runs across a horizontal root, so a new
  // vertical root wraps it.
  const Step steps[] = {
      {"a", LLayout, nullptr, 0, "main=g1[*a]"},
      {"b", LLayout, nullptr, 0, "main=H(g2[*b]:0.250 g1[*a]:0.750)"},
      {"c", CLayout, "a", 0, "main=H(g2[*b]:0.250 g1[a,*c]:0.750)"},
      {"d", BLayout, "b", 0.01, "main=H(V(g2[*b]:0.950 g3[*d]:0.050):0.250 g1[a,*c]:0.750)"},
      {"e", RLayout, "a", 0.5, "main=H(V(g2[*b]:0.950 g3[*d]:0.050):0.250 g1[a,*c]:0.375 g4[*e]:0.375)"},
      {"f", TLayout, nullptr, 0.99, "main=V(g5[*f]:0.950 H(V(g2[*b]:0.950 g3[*d]:0.050):0.250 g1[a,*c]:0.375 "
                              "g4[*e]:0.375):0.050)"},
  };
  TkivDockLayout layout;
  for (const Step &s : steps) {
    // Looked up afresh in each step, by panel, because docking rearranges the tree. Without a
    // target the panel docks against the whole main site.
    TkivDockTabNode *target = s.TargetPanel ? layout.FindTabNode(s.TargetPanel) : nullptr;
    auto *node = layout.DockPanel(s.Panel, s.Pos, target, nullptr, -1, s.Fraction);
    EXPECT_TRUE(node->Contains(s.Panel));
    EXPECT_EQ(Dump(layout), s.Expected) << s.Panel;
    EXPECT_EQ(layout.ActiveGroupId(), node->Id());
  }
  // A root has no siblings to share with, so its size is 1 even after the former root was wrapped
  // and given 0.05.
  EXPECT_EQ(layout.Main()->Root()->Size(), 1.0);
}

TEST(DockLayout, RemovingCollapsesGroupsSplitsAndMergesSameOrientation)
{
  TkivDockLayout layout;
  layout.DockPanel("a", LLayout, nullptr, nullptr, -1, 0);
  layout.DockPanel("b", BLayout, layout.FindTabNode("a"), nullptr, -1, 0.5);
  layout.DockPanel("c", RLayout, layout.FindTabNode("b"), nullptr, -1, 0.5);
  layout.DockPanel("d", BLayout, layout.FindTabNode("c"), nullptr, -1, 0.5);
  EXPECT_EQ(Dump(layout), "main=V(g1[*a]:0.500 H(g2[*b]:0.500 V(g3[*c]:0.500 g4[*d]:0.500):0.500):0.500)");
  // b goes: the horizontal split keeps one child, the vertical child replaces it and merges into
  // the outer vertical split with its sizes scaled by its own size.
  Counted c;
  EXPECT_FALSE(layout.RemovePanel("zz"));
  EXPECT_TRUE(layout.RemovePanel("b"));
  // The inner split had 0.5 of the height and c and d half of that each: 0.5 * 0.5 = 0.25.
  EXPECT_EQ(Dump(layout), "main=V(g1[*a]:0.500 g3[*c]:0.250 g4[*d]:0.250)");
  EXPECT_TRUE(layout.RemovePanel("a"));
  // The remaining 0.25 and 0.25 are divided by their sum 0.5, so the shares add up to 1 again.
  EXPECT_EQ(Dump(layout), "main=V(g3[*c]:0.500 g4[*d]:0.500)");
  EXPECT_TRUE(layout.RemovePanel("c"));
  // A split with one child left is replaced by that child, which as the new root must get size 1
  // in place of its 0.5.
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
  layout.DockPanel("a", CLayout, nullptr, nullptr, -1, 0);
  layout.DockPanel("x", RLayout, nullptr, nullptr, -1, 0);
  c.Changes = 0;
  auto *own = layout.FindTabNode("x");
  // x is alone in its group, so docking it at that group's edge would lead to the same place. The
  // call returns the group untouched and fires nothing.
  EXPECT_EQ(layout.DockPanel("x", LLayout, own, nullptr, -1, 0), own);
  EXPECT_EQ(c.Changes, 0);

  layout.DockPanel("b", CLayout, layout.FindTabNode("a"), nullptr, -1, 0);
  layout.DockPanel("d", CLayout, layout.FindTabNode("a"), nullptr, -1, 0);
  c.Changes = 0;
  auto *g = layout.FindTabNode("a");
  // Index 7 is past the end: a leaves slot 0 and lands behind b and d, counted as one change.
  EXPECT_EQ(layout.DockPanel("a", CLayout, g, nullptr, 7, 0), g);
  EXPECT_EQ(DumpNode(g), "g1[b,d,*a]");
  EXPECT_EQ(c.Changes, 1);

  // Docking from one place to another fires once.
  c.Changes = 0;
  // Taking x away empties its group, and the split around it collapses too. These inner steps must
  // not fire on their own.
  layout.DockPanel("x", CLayout, g, nullptr, 0, 0);
  EXPECT_EQ(c.Changes, 1);
  EXPECT_EQ(Dump(layout), "main=g1[*x,b,d,a]");
}

TEST(DockLayout, ErrorsComeBeforeAnyChange)
{
  Counted c;
  auto &layout = c.Layout;
  layout.DockPanel("a", CLayout, nullptr, nullptr, -1, 0);
  TkivDockLayout other;
  // Supplies a group and a site that are valid in themselves but belong to another layout.
  other.DockPanel("z", CLayout, nullptr, nullptr, -1, 0);
  const QString before = Dump(layout);
  c.Changes = 0;
  struct Case {
    std::function<void()> Call;
    // Left empty where the text is not compared and the exception type alone counts.
    QString Message;
  } cases[] = {
      {[&] { layout.DockPanel("a b", CLayout, nullptr, nullptr, -1, 0); }, ""},
      {[&] { layout.DockPanel("a", TkivDockPosition::dkFloat, nullptr, nullptr, -1, 0); },
       "dkFloat bitte über FloatPanel ausführen."},
      {[&] { layout.DockPanel("a", LLayout, other.FindTabNode("z"), nullptr, -1, 0); },
       "Die Zielgruppe gehört nicht zu diesem Layout."},
      {[&] { layout.DockPanel("q", LLayout, nullptr, other.Main(), -1, 0); },
       "Die Dockfläche gehört nicht zu diesem Layout."},
      {[&] { layout.FloatPanel("", QRectF(), false); }, ""},
      {[&] { layout.AutoHideGroup(nullptr, LLayout, 100); }, "Automatisch ausblenden braucht eine Gruppe und einen Rand."},
      {[&] { layout.AutoHideGroup(layout.FindTabNode("a"), CLayout, 100); },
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
    // Compared after each case, so a partial change shows up at the call that made it.
    EXPECT_EQ(Dump(layout), before);
  }
  EXPECT_EQ(c.Changes, 0);
  layout.FloatPanel("a", QRectF(0, 0, 100, 100), false);
  // The group of a now floats, and auto-hiding is refused for a floating group.
  EXPECT_THROW(layout.AutoHideGroup(layout.FindTabNode("a"), LLayout, 100), EkivDockError);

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
  layout.DockPanel("a", CLayout, nullptr, nullptr, -1, 0);
  layout.DockPanel("b", CLayout, nullptr, nullptr, -1, 0);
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
  // Asking for an id uses it up: f3 is gone after this line, and the next window becomes f4.
  EXPECT_EQ(layout.NewFloatId(), "f3");
  // Group and site ids are matched without regard to case, while FindTabNode takes panel ids
  // literally.
  EXPECT_EQ(layout.FindTabNodeById("G1"), layout.FindTabNode("a"));
  EXPECT_EQ(layout.FindTabNode("A"), nullptr);
  EXPECT_EQ(layout.FindSite("MAIN"), layout.Main());
  // Docking a floating panel into a site of its own that is not the main one.
  layout.FloatPanel("c", QRectF(0, 0, 50, 50), false);
  auto *fs = layout.FindSite("f4");
  ASSERT_NE(fs, nullptr);
  // With a site but no target group, the panel docks against the root of that site and gets the
  // default quarter.
  layout.DockPanel("d", RLayout, nullptr, fs, -1, 0);
  EXPECT_EQ(Dump(layout), "main=g1[*a] f4=H(g4[*c]:0.750 g5[*d]:0.250)");
  EXPECT_EQ(layout.SiteOf(layout.FindTabNode("d")), fs);
}

TEST(DockLayout, AutoHideListsTakeAndRetain)
{
  Counted c;
  auto &layout = c.Layout;
  layout.DockPanel("a", CLayout, nullptr, nullptr, -1, 0);
  layout.DockPanel("b", CLayout, nullptr, nullptr, -1, 0);
  layout.DockPanel("c", LLayout, nullptr, nullptr, -1, 0);
  // Both panels of g1 move to the strip and share its id as group key. The requested size 10 is
  // raised to the minimum of 40.
  layout.AutoHideGroup(layout.FindTabNode("a"), RLayout, 10);
  EXPECT_EQ(Dump(layout), "main=g2[*c]");
  EXPECT_EQ(layout.AutoHideCount(RLayout), 2);
  EXPECT_EQ(layout.AutoHideItem(RLayout, 0).Size, 40);
  EXPECT_EQ(layout.AutoHideItem(RLayout, 1).GroupKey, "g1");
  EXPECT_THROW(layout.AutoHideItem(RLayout, 2), EArgumentOutOfRangeException);
  TkivDockPosition side;
  // Unlike FindTabNode, this lookup ignores case, so B finds b.
  EXPECT_TRUE(layout.IsAutoHidden("B", side));
  EXPECT_EQ(side, RLayout);
  // Puts a second group on the same side, to show later that taking b's group leaves c in the
  // strip.
  layout.AutoHideGroup(layout.FindTabNode("c"), RLayout, 300);
  layout.SetAutoHideSize("b", 120);
  c.Changes = 0;
  layout.SetAutoHideSize("b", 130); // silent
  EXPECT_EQ(c.Changes, 0);

  TkivDockAutoHideRestore r;
  EXPECT_TRUE(layout.TakeAutoHideGroup("b", r));
  EXPECT_EQ(r.Side, RLayout);
  EXPECT_EQ(r.Size, 130);
  EXPECT_EQ(r.PanelIds, QStringList({"a", "b"}));
  EXPECT_EQ(layout.AutoHideCount(RLayout), 1);
  EXPECT_EQ(c.Changes, 1);
  // The first call already removed a and b from the strip, so there is nothing left to take.
  EXPECT_FALSE(layout.TakeAutoHideGroup("b", r));

  // Docking a hidden panel takes it out of the strip.
  layout.DockPanel("c", CLayout, nullptr, nullptr, -1, 0);
  EXPECT_FALSE(layout.IsAutoHidden("c"));
  layout.DockPanel("a", CLayout, nullptr, nullptr, -1, 0);
  layout.DockPanel("b", LLayout, nullptr, nullptr, -1, 0);
  layout.AutoHideGroup(layout.FindTabNode("b"), TLayout, 100);
  // Drops what is not in the list, from the tree (c) as well as from the strip (b). The unknown zz
  // adds nothing.
  layout.RetainPanels({"a", "zz"});
  EXPECT_EQ(Dump(layout), "main=g3[*a]");
  EXPECT_EQ(layout.AutoHideCount(TLayout), 0);
}

TEST(DockLayout, ClearResetsCountersAndNormalizeRepairsSizes)
{
  TkivDockLayout layout;
  layout.DockPanel("a", CLayout, nullptr, nullptr, -1, 0);
  layout.DockPanel("b", LLayout, nullptr, nullptr, -1, 0);
  layout.FloatPanel("c", QRectF(), false);
  layout.Clear();
  EXPECT_EQ(Dump(layout), "main=-");
  EXPECT_EQ(layout.NewGroupId(), "g1");
  EXPECT_EQ(layout.NewFloatId(), "f1");

  TkivDockSplitNode split(TkivDockOrientation::doVertical);
  // The unusable values must be replaced, and the two large ones must not be added up naively:
  // 1e308 + 1e308 overflows to infinity, and dividing by that would turn the shares into 0.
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
