/*
 * Checks the JSON form of a layout in both directions. Layouts built through DockPanel are saved
 * and compared as parsed values or text, and hand-written documents are loaded and compared
 * through Dump. The reader is lenient about details such as ids, sizes and duplicate panels, which
 * it repairs or drops. A wrong header, an unknown node type or malformed text makes it throw, and
 * the layout must then stay as it was.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DockTestUtil.h"
#include "dock/docking/kivDockManager.Layout.h"

using namespace kivDockManager;
using kivDockTest::Dump;

namespace {

constexpr auto CLayoutJson = TkivDockPosition::dkCenter;

// Parsing discards white space, so the compact and the indented text can be held against the same
// expected value.
TJson Parsed(const QString &AText)
{
  return TJson::parse(AText.toStdString());
}

// Puts a valid header for version 3 in front. ABody must hold at least one member, since a comma
// precedes it, and must not bring its own outer braces.
QString Doc(const QString &ABody)
{
  return "{\"format\":\"kivDockManager.Layout\",\"version\":3," + ABody + "}";
}

TEST(DockLayoutJson, WritesTheDocumentedShape)
{
  TkivDockLayout layout;
  layout.DockPanel("script", CLayoutJson, nullptr, nullptr, -1, 0);
  layout.DockPanel("design", CLayoutJson, nullptr, nullptr, -1, 0);
  // Makes script the active panel of g1 although design was docked last, so the written value
  // cannot simply be the last panel.
  layout.ActivatePanel("script");
  layout.DockPanel("fields", TkivDockPosition::dkLeft, nullptr, nullptr, -1, 0);
  // Docking fields made g2 the active group; this call makes it g1 again, which activeGroup must
  // show.
  layout.ActivatePanel("script");
  const TJson expected = Parsed(
      R"({"format":"kivDockManager.Layout","version":3,"activeGroup":"g1","main":{"id":"main","root":{"type":"split","orientation":"horizontal","size":1,"children":[{"type":"tabs","id":"g2","size":0.25,"active":"fields","panels":["fields"]},{"type":"tabs","id":"g1","size":0.75,"active":"script","panels":["script","design"]}]}},"floating":[],"autoHide":{"left":[],"top":[],"right":[],"bottom":[]}})");
  const QString compact = layout.SaveToString(false);
  EXPECT_EQ(Parsed(compact), expected);
  EXPECT_FALSE(compact.contains('\n'));
  // Keys in the written order.
  EXPECT_LT(compact.indexOf("\"format\""), compact.indexOf("\"version\""));
  EXPECT_LT(compact.indexOf("\"main\""), compact.indexOf("\"floating\""));
  const QString indented = layout.SaveToString(true);
  EXPECT_TRUE(indented.contains("\n  \"version\": 3"));
  EXPECT_EQ(Parsed(indented), expected);

  // The width is 301.1234565 - 1.0000004 = 300.1234561 and is written as 300.123456; x is written
  // as 1.
  layout.FloatPanel("design", QRectF(QPointF(1.0000004, 2), QPointF(301.1234565, 202)), true);
  // 99.5 has an exact float value, so it compares equal to the number in the document.
  layout.AutoHideGroup(layout.FindTabNode("fields"), TkivDockPosition::dkBottom, 99.5f);
  const TJson doc = layout.SaveToJSON();
  const TJson &f = doc["floating"][0];
  EXPECT_EQ(f["id"], "f1");
  EXPECT_DOUBLE_EQ(f["bounds"]["x"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(f["bounds"]["width"].get<double>(), 300.123456); // 6 decimals, half to even
  EXPECT_EQ(f["inner"], true);
  EXPECT_EQ(doc["autoHide"]["bottom"][0], TJson::parse(R"({"panel":"fields","size":99.5,"group":"g2"})"));
}

TEST(DockLayoutJson, CompactFormEscapesEverythingOutsideAscii)
{
  TkivDockLayout layout;
  layout.DockPanel("a", CLayoutJson, nullptr, nullptr, -1, 0);
  // Inside the raw string \n stays a JSON escape, so the loaded group key ends in a real line
  // break. Together with the umlaut it covers a control character and a letter outside ASCII.
  layout.LoadFromString(Doc(R"("main":{"root":{"type":"tabs","panels":["a"]}},"autoHide":{"left":[{"panel":"b","group":"Gruppe ä\n"}]})"));
  const QString compact = layout.SaveToString(false);
  // Accepts the hexadecimal digits in either case.
  EXPECT_TRUE(compact.contains("Gruppe \\u00E4\\u000A") || compact.contains("Gruppe \\u00e4\\u000a")) << compact.toStdString();
  for (const QChar ch : compact)
    EXPECT_LT(ch.unicode(), 128);
}

TEST(DockLayoutJson, WriteReadWriteKeepsEverything)
{
  TkivDockLayout layout;
  layout.DockPanel("a", CLayoutJson, nullptr, nullptr, -1, 0);
  layout.DockPanel("b", CLayoutJson, nullptr, nullptr, -1, 0);
  // Long fractions make rounding visible: the second text equals the first only if reading and
  // rescaling the written sizes does not shift them.
  layout.DockPanel("c", TkivDockPosition::dkBottom, layout.FindTabNode("a"), nullptr, -1, 0.3333333333);
  layout.DockPanel("d", TkivDockPosition::dkRight, layout.FindTabNode("c"), nullptr, -1, 0.123456789);
  layout.FloatPanel("e", QRectF(10.5, 20.25, 333.3333333, 222), false);
  layout.DockPanel("f", CLayoutJson, layout.FindTabNode("e"), nullptr, -1, 0);
  layout.FloatPanel("g", QRectF(1, 2, 60, 70.5), true);
  layout.DockPanel("h", TkivDockPosition::dkTop, nullptr, nullptr, -1, 0);
  // Docked just to be hidden again, which fills a strip. 177.7 has no exact float value, so the
  // size has to survive the way through text as well.
  layout.AutoHideGroup(layout.FindTabNode("h"), TkivDockPosition::dkTop, 177.7f);
  layout.ActivatePanel("a");
  const QString first = layout.SaveToString(false);

  TkivDockLayout copy;
  copy.LoadFromString(first);
  EXPECT_EQ(Dump(copy), Dump(layout));
  EXPECT_EQ(copy.ActiveGroupId(), layout.ActiveGroupId());
  EXPECT_EQ(copy.SaveToString(false), first);
  // Equal ids show that the copy continues counting where the source stands. This comes last
  // because each call uses up an id.
  EXPECT_EQ(copy.NewFloatId(), layout.NewFloatId());
}

struct ReadCase {
  const char *Name;
  QString Text;
  QString Expected; // Dump after loading
  // A null string means the active group is not checked; an empty one expects that no group is
  // active.
  QString Active = QString();
};

TEST(DockLayoutJson, TolerantReaderCases)
{
  // In the duplicates case the second x is renamed g1, b and a are already placed, the number 5
  // becomes a panel id, and the bad entries are dropped, leaving c and 5. F3 equals f3 without
  // regard to case and gets f4, while the new group ids continue after g7. For the sizes 3, -4 and
  // 1, the bad one counts as 1/3: 3 / 4.333 = 0.692, 0.333 / 4.333 = 0.077 and 1 / 4.333 = 0.231.
  const ReadCase cases[] = {
      {"no format", R"({"version":1,"main":{"root":{"type":"tabs","id":"g4","panels":["a"]}}})", "main=g4[*a]"},
      {"version 2", R"({"version":2,"main":{"root":{"type":"TABS","panels":["a","b"],"active":"b"}}})",
       "main=g1[a,*b]"},
      {"root null", Doc(R"("main":{"root":null},"floating":[{"id":"f1","root":null}])"), "main=-"},
      {"duplicates stay in the first group",
       Doc(R"("main":{"root":{"type":"split","orientation":"Vertical","children":[{"type":"tabs","id":"x","panels":["a","b"]},
          {"type":"tabs","id":"x","panels":["b","c",5,"bad id",null,"a"]}]}},
          "autoHide":{"left":[{"panel":"a"},{"panel":"z"},{"panel":"z"},"junk"]})"),
       "main=V(x[*a,b]:0.500 g1[*c,5]:0.500)"},
      {"single child split and empty group",
       Doc(R"("activeGroup":"gone","main":{"root":{"type":"split","orientation":"horizontal","children":[
          {"type":"tabs","id":"gone","panels":[]},{"type":"tabs","id":"k","size":"big","panels":["a"]}]}})"),
       "main=k[*a]", ""},
      {"another kind under a text key reads as missing",
       Doc(R"("activeGroup":7,"main":{"root":{"type":"tabs","id":12,"active":["a"],"panels":["a","b"]}})"),
       "main=g1[*a,b]", ""},
      {"floating ids, bounds and sizes",
       Doc(R"("activeGroup":"g7","floating":[{"id":"f3","root":{"type":"tabs","id":"g7","panels":["a"]}},
          {"id":"F3","inner":1,"bounds":{"x":1,"y":2,"width":3},"root":{"type":"tabs","panels":["b"]}},
          {"id":"-bad","inner":true,"bounds":{"x":1,"y":2,"width":10,"height":500},"root":{"type":"tabs","panels":["c"]}},
          "skip"])"),
       "main=- f3=g7[*a] f4=g8[*b] f5(inner)=g9[*c]", "g7"},
      {"sizes scaled, bad sizes replaced",
       Doc(R"("main":{"root":{"type":"split","orientation":"horizontal","children":[
          {"type":"tabs","id":"a1","size":3,"panels":["a"]},{"type":"tabs","id":"a2","size":-4,"panels":["b"]},
          {"type":"tabs","id":"a3","size":1,"panels":["c"]}]}})"),
       "main=H(a1[*a]:0.692 a2[*b]:0.077 a3[*c]:0.231)"},
  };
  for (const ReadCase &c : cases) {
    // A fresh layout per case, so that generated ids start at g1 again.
    TkivDockLayout layout;
    try {
      layout.LoadFromString(c.Text);
    } catch (const EkivDockError &e) {
      ADD_FAILURE() << c.Name << ": " << e.Message().toStdString();
      // Goes on with the next case, so one rejected document does not hide the results of the
      // others.
      continue;
    }
    EXPECT_EQ(Dump(layout), c.Expected) << c.Name;
    if (!c.Active.isNull())
      EXPECT_EQ(layout.ActiveGroupId(), c.Active) << c.Name;
  }
}

TEST(DockLayoutJson, BoundsAutoHideDefaultsAndCounters)
{
  TkivDockLayout layout;
  layout.LoadFromString(Doc(R"("floating":[{"id":"f3","bounds":{"x":5,"y":6,"width":10,"height":20},
      "root":{"type":"tabs","id":"g7","panels":["a"]}},{"bounds":{"x":5,"y":6,"width":10},"root":{"type":"tabs","panels":["b"]}}],
      "autoHide":{"right":[{"panel":"s","size":12},{"panel":"t"},{"panel":"u","size":1e300,"group":"k"}]})"));
  // Width 10 and height 20 are raised to 50 each, while the position stays.
  EXPECT_EQ(layout.FloatingSites(0)->Bounds(), QRectF(5, 6, 50, 50));
  // The height is missing here, so the incomplete bounds are dropped as a whole and the default
  // rectangle is used.
  EXPECT_EQ(layout.FloatingSites(1)->Bounds(), QRectF(QPointF(100, 100), QPointF(500, 400)));
  EXPECT_EQ(layout.FloatingSites(1)->Id(), "f4");
  const auto R = TkivDockPosition::dkRight;
  ASSERT_EQ(layout.AutoHideCount(R), 3);
  // 12 is raised to the minimum of 40. A missing size and 1e300, which no float can hold, both
  // give the default 240.
  EXPECT_EQ(layout.AutoHideItem(R, 0).Size, 40);
  EXPECT_EQ(layout.AutoHideItem(R, 1).Size, 240);
  // Without a group the panel's own id serves as the key.
  EXPECT_EQ(layout.AutoHideItem(R, 1).GroupKey, "t");
  EXPECT_EQ(layout.AutoHideItem(R, 2).Size, 240);
  EXPECT_EQ(layout.AutoHideItem(R, 2).GroupKey, "k");
  EXPECT_EQ(layout.NewGroupId(), "g9"); // g8 went to the second site's group
  EXPECT_EQ(layout.NewFloatId(), "f5");
}

TEST(DockLayoutJson, ErrorsLeaveTheLayoutAndFireNothing)
{
  TkivDockLayout layout;
  layout.DockPanel("a", CLayoutJson, nullptr, nullptr, -1, 0);
  layout.FloatPanel("b", QRectF(1, 2, 3, 4), false);
  int changes = 0;
  layout.OnChange = [&](TkivDockLayout *) { ++changes; };
  const QString before = layout.SaveToString(false);
  // Opens 600 nested splits and closes none of them. The text must be reported like other
  // malformed JSON.
  QString deep;
  for (int i = 0; i < 600; ++i)
    deep += R"({"type":"split","orientation":"vertical","children":[)";
  // The header rows show that a version must be a whole number: "3" in quotes and 3.5 count as
  // missing. In the "box" row the main tree is valid and the floating part fails, so a reader that
  // applied the main tree first would be caught.
  const struct {
    QString Text;
    QString Message;
  } cases[] = {
      {"", "Layoutdaten sind kein gültiges JSON-Objekt."},
      {"[1,2]", "Layoutdaten sind kein gültiges JSON-Objekt."},
      {"{\"version\":3", "Layoutdaten sind kein gültiges JSON-Objekt."},
      {Doc(R"("main":{"root":)" + deep), "Layoutdaten sind kein gültiges JSON-Objekt."},
      {R"({"format":"kivdockmanager.layout","version":3})", "Unbekanntes Layoutformat \"kivdockmanager.layout\"."},
      {R"({"format":"kivDockManager.Layout"})", "Layout-JSON ohne \"version\"."},
      {R"({"version":"3"})", "Layout-JSON ohne \"version\"."},
      {R"({"version":3.5})", "Layout-JSON ohne \"version\"."},
      {R"({"version":4})", "Layout-Version 4 ist neuer als die unterstützte Version 3."},
      {R"({"version":0})", "Ungültige Layout-Version 0."},
      {R"({"version":-2})", "Ungültige Layout-Version -2."},
      {Doc(R"("main":{"root":{"id":"x"}})"), "Layoutknoten ohne \"type\"."},
      {Doc(R"("main":{"root":{"type":"split","orientation":"diagonal"}})"),
       "Splitterknoten ohne gültige \"orientation\"."},
      {Doc(R"("main":{"root":{"type":"tabs","id":"g9","panels":["x"]}},"floating":[{"root":{"type":"box"}}])"),
       "Unbekannter Layoutknoten \"box\"."},
      {Doc(R"("main":{"root":{"type":"split","orientation":"horizontal","children":[{"type":"tabs","panels":["q"]},{"type":7}]}})"),
       "Layoutknoten ohne \"type\"."},
  };
  for (const auto &c : cases) {
    try {
      layout.LoadFromString(c.Text);
      ADD_FAILURE() << "accepted: " << c.Text.left(80).toStdString();
    } catch (const EkivDockLayoutError &e) {
      EXPECT_EQ(e.Message(), c.Message) << c.Text.left(80).toStdString();
    }
    // Compares the saved text after each case, which covers sizes, bounds and the active group as
    // well.
    EXPECT_EQ(layout.SaveToString(false), before);
  }
  EXPECT_THROW(layout.LoadFromJSON(nullptr), EkivDockLayoutError);
  EXPECT_THROW(TkivDockLayout::Migrate(TJson::object(), 7), EkivDockLayoutError);
  EXPECT_EQ(changes, 0);
  // The setup used g1, g2 and f1. The failed documents, one of which contained g9, must not have
  // moved the counters.
  EXPECT_EQ(layout.NewGroupId(), "g3");
  EXPECT_EQ(layout.NewFloatId(), "f2");
}

} // namespace
