// The paint-layer and dirty-fragment sections of the scene dump: keys in their fixed order, the
// rounding of each number, null for a missing clip, fragments without flags left out, the
// lifecycle and dirty-flag names, the closed rectangle overlap test, and both sections against
// the published schema with python3-jsonschema (key order included).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <string>

#include "html/scene/kivHtml.SceneLayerDump.h"
#include "html/scene/kivHtml.SceneWarm.h"
#include "scene_build_test_util.h"

using namespace kivHtml;

namespace {

// The sample layer most tests here dump. Its values are picked to sit between two rounding steps
// or on a tie, and the fields it leaves alone, such as OwnedContextIndex and IsGroupLayer, let the
// tests see the defaults too.
THtmlPaintLayer LayerDumpTestLayer()
{
  THtmlPaintLayer l;
  l.ParentLayerIndex = 0;
  l.ContextIndex = 2;
  l.ChunkIndex = 5;
  l.ChildLayerIndexes = {3, 4};
  l.ItemIndexes = {7, 8, 9};
  l.FragmentIndexes = {11};
  l.ClipFragmentIndexes = {12, 13};
  // The third and fourth values are the right and bottom edges, so the width is 300.333 - 1.004 =
  // 299.329. The top, 2.125, has an exact binary form, which makes it a true tie when rounded to
  // two places.
  l.Bounds = TRectF{1.004f, 2.125f, 300.333f, 40};
  l.HasClipRect = true;
  l.ClipRect = TRectF{0, 0, 100, 50};
  l.CompositeOpacity = 0.12345f;
  l.RelativeTransformX = 10.556f;
  l.RelativeTransformY = -3.14159f;
  l.RelativeScaleX = 1.23456f;
  l.RelativeScaleY = 0.5f;
  l.RelativeRotationDeg = 12.34567f;
  l.RelativeTransformMatrix.m11 = 0.70710678f;
  l.RelativeTransformMatrix.m31 = 5.125f;
  l.LocalBlurPx = 2.346f;
  l.LocalBrightness = 1.0004f;
  l.LocalGrayscale = 0.3333f;
  l.CornerRadius = 4.567f;
  l.HasRoundedClip = true;
  // A real image is set so that a dump that wrote bitmaps would show an additional key in the key
  // list.
  l.Bitmap = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
  l.ViewportBitmapBounds = TRectF{0, 0, 4, 4};
  l.Dirty = true;
  l.IsStackingContext = true;
  return l;
}

// Joins the keys with spaces in iteration order. This shows the order of writing because TJson
// keeps keys as they were inserted; a map sorted by key would give an alphabetical string here.
std::string LayerDumpKeys(const TJson &AObject)
{
  std::string r;
  for (auto it = AObject.begin(); it != AObject.end(); ++it)
    r += (r.empty() ? "" : " ") + it.key();
  return r;
}

} // namespace

// The key list is compared as one string, so a missing, additional or moved key fails the test.
TEST(SceneLayerDump, LayerKeysInOrderWithoutBitmaps)
{
  // The record holds no index of its own; the 6 comes from the first argument and must come back
  // under "index".
  const TJson layer = PaintLayerToJson(6, LayerDumpTestLayer());
  EXPECT_EQ(LayerDumpKeys(layer),
            "index parentLayerIndex contextIndex ownedContextIndex chunkIndex clipNodeIndex effectNodeIndex "
            "transformNodeIndex bounds hasClipRect clipRect clipFragmentIndexes childLayerIndexes itemIndexes "
            "fragmentIndexes compositeOpacity relativeTransformX relativeTransformY relativeScaleX relativeScaleY "
            "relativeRotationDeg relativeTransformMatrix localBlurPx localBrightness localGrayscale cornerRadius "
            "hasRoundedClip dirty isStackingContext isGroupLayer");
  EXPECT_EQ(layer["index"], 6);
  // The sample layer does not set this field, so the -1 is the default of a fresh record, written
  // as a number and not as null.
  EXPECT_EQ(layer["ownedContextIndex"], -1);
  EXPECT_EQ(layer["chunkIndex"], 5);
  EXPECT_EQ(layer["clipFragmentIndexes"].dump(), "[12,13]");
  EXPECT_EQ(layer["childLayerIndexes"].dump(), "[3,4]");
  EXPECT_EQ(layer["itemIndexes"].dump(), "[7,8,9]");
  EXPECT_EQ(layer["clipRect"]["right"], 100.0);
  EXPECT_EQ(layer["relativeTransformMatrix"]["m11"], 0.7071);
  EXPECT_EQ(layer["relativeTransformMatrix"]["m31"], 5.12);  // the translation to 2 places, ties to even
  EXPECT_TRUE(layer["hasRoundedClip"].get<bool>());
  EXPECT_TRUE(layer["dirty"].get<bool>());
  EXPECT_FALSE(layer["isGroupLayer"].get<bool>());
}

TEST(SceneLayerDump, NumbersAreRoundedPerKey)
{
  const TJson layer = PaintLayerToJson(0, LayerDumpTestLayer());
  struct TCase {
    const char *Key;
    double Expected;
  };
  // Translations, blur and corner radius keep two places (10.556 gives 10.56); opacity, scales,
  // rotation, brightness and grayscale keep three (1.23456 gives 1.235).
  const TCase cases[] = {
      {"compositeOpacity", 0.123},  {"relativeTransformX", 10.56}, {"relativeTransformY", -3.14},
      {"relativeScaleX", 1.235},    {"relativeScaleY", 0.5},       {"relativeRotationDeg", 12.346},
      {"localBlurPx", 2.35},        {"localBrightness", 1.0},      {"localGrayscale", 0.333},
      {"cornerRadius", 4.57},
  };
  // The doubles are compared exactly. Rounding must therefore end in a double: 0.123 held as a
  // float and widened again is not equal to the literal 0.123.
  for (const TCase &c : cases)
    EXPECT_EQ(layer[c.Key].get<double>(), c.Expected) << c.Key;
  EXPECT_EQ(layer["bounds"]["left"], 1.0);
  EXPECT_EQ(layer["bounds"]["top"], 2.12);
  EXPECT_EQ(layer["bounds"]["width"], 299.33);
  // Values a reader cannot take are written as 0, never null.
  THtmlPaintLayer odd;
  // JSON has no NaN, and nlohmann's writer would turn it into null, which a reader expecting a
  // number cannot use.
  odd.CompositeOpacity = std::numeric_limits<float>::quiet_NaN();
  // Rounded to three places this becomes negative zero. Since -0.0 == 0.0 holds for numbers, the
  // check below compares the written text, where "-0.0" would differ.
  odd.RelativeRotationDeg = -0.0001f;
  const TJson o = PaintLayerToJson(0, odd);
  EXPECT_EQ(o["compositeOpacity"].dump(), "0.0");
  EXPECT_EQ(o["relativeRotationDeg"].dump(), "0.0");
}

TEST(SceneLayerDump, EmptyListsAndMissingClip)
{
  // An empty list must still be an array; a TJson that was never filled would be written as
  // "null".
  EXPECT_EQ(PaintLayersToJson({}).dump(), "[]");
  EXPECT_EQ(DirtyFragmentsToJson({}).dump(), "[]");
  THtmlPaintLayer plain;
  plain.ClipRect = TRectF{1, 2, 3, 4};  // ignored without the flag
  // The index of each entry is its position in the list, so the second layer gets 1.
  const TJson list = PaintLayersToJson({plain, LayerDumpTestLayer()});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0]["clipRect"].is_null());
  EXPECT_FALSE(list[0]["hasClipRect"].get<bool>());
  EXPECT_EQ(list[0]["clipFragmentIndexes"].dump(), "[]");
  EXPECT_EQ(list[1]["index"], 1);
  EXPECT_TRUE(list[1]["clipRect"].is_object());
}

TEST(SceneLayerDump, DirtyFragmentsListOnlyFragmentsWithFlags)
{
  using F = THtmlDocumentDirtyFlag;
  // The position in this list is the fragment's index. Entries 0 and 2 are empty and drop out,
  // while 1, 3 and 4 keep their own numbers and are not renumbered. Composite is given before
  // style here, yet the text must name style first.
  const THtmlDocumentDirtyFlagsList flags = {
      {}, {F::hddfLayout, F::hddfPaint}, {}, {F::hddfComposite, F::hddfStyle}, {F::hddfPrePaint}};
  EXPECT_EQ(DirtyFragmentsToJson(flags).dump(),
            R"([{"fragmentIndex":1,"flags":"layout,paint"},{"fragmentIndex":3,"flags":"style,composite"},)"
            R"({"fragmentIndex":4,"flags":"prepaint"}])");
}

TEST(SceneLayerDump, LifecycleAndDirtyFlagNames)
{
  using P = THtmlDocumentLifecyclePhase;
  const std::pair<P, const char *> phases[] = {
      {P::hdlpIdle, "idle"},   {P::hdlpDomReady, "dom-ready"}, {P::hdlpPreloadScan, "preload-scan"},
      {P::hdlpStyle, "style"}, {P::hdlpLayout, "layout"},      {P::hdlpPrePaint, "prepaint"},
      {P::hdlpPaint, "paint"}, {P::hdlpComposite, "composite"}, {P::hdlpComplete, "complete"},
      {P(9), "unknown"},       {P(200), "unknown"}};
  for (const auto &[phase, name] : phases)
    EXPECT_EQ(LifecyclePhaseName(phase).toStdString(), name);
  using F = THtmlDocumentDirtyFlag;
  // The text follows the fixed order of the flags and not the order in which they were put into
  // the set, so both spellings of layout and paint give the same string.
  const std::pair<THtmlDocumentDirtyFlags, const char *> sets[] = {
      {{}, "none"},
      {{F::hddfLayout, F::hddfPaint}, "layout,paint"},
      {{F::hddfPaint, F::hddfLayout}, "layout,paint"},
      {{F::hddfComposite, F::hddfPrePaint, F::hddfPaint, F::hddfLayout, F::hddfStyle},
       "style,layout,prepaint,paint,composite"},
      {{F::hddfStyle}, "style"}};
  for (const auto &[set, text] : sets)
    EXPECT_EQ(DirtyFlagsText(set).toStdString(), text);
  // Bits outside the five flags name nothing.
  THtmlDocumentDirtyFlags stray;
  // 0xE0 sets bits 5, 6 and 7, so the set is not empty as a number and must still read as "none".
  stray.Bits = 0xE0;
  EXPECT_EQ(DirtyFlagsText(stray).toStdString(), "none");
}

TEST(SceneLayerDump, RectanglesIntersectIncludingTheirEdges)
{
  struct TCase {
    TRectF A, B;
    bool Expected;
    const char *What;
  };
  // Touching counts as overlap, even at a single corner point, and a rectangle without width still
  // hits. The misses cover all four sides, two of them by just 0.01, so a tolerance that wide
  // would be noticed.
  const TCase cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, true, "overlap"},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, true, "shared vertical edge"},
      {{0, 0, 10, 10}, {0, 10, 10, 20}, true, "shared horizontal edge"},
      {{0, 0, 10, 10}, {10, 10, 20, 20}, true, "shared corner"},
      {{0, 0, 10, 10}, {4, 2, 4, 8}, true, "zero width inside"},
      {{0, 0, 10, 10}, {2, 2, 3, 3}, true, "contained"},
      {{0, 0, 10, 10}, {10.01f, 0, 20, 10}, false, "gap to the right"},
      {{0, 0, 10, 10}, {0, -5, 10, -0.01f}, false, "above"},
      {{0, 0, 10, 10}, {-20, 0, -10, 10}, false, "left"},
      {{0, 0, 10, 10}, {0, 11, 10, 20}, false, "below"},
  };
  // The test must be symmetric, so each pair is also tried the other way round.
  for (const TCase &c : cases) {
    EXPECT_EQ(RectsIntersect(c.A, c.B), c.Expected) << c.What;
    EXPECT_EQ(RectsIntersect(c.B, c.A), c.Expected) << c.What << " (swapped)";
  }
}

TEST(SceneLayerDump, SchemaPeerAcceptsTheSectionsAndRefusesBrokenOnes)
{
  // The skip leaves the test at once, so no checker process is started without the Python module
  // it needs.
  if (!kivSceneBuildTest::SceneTestHasPython("jsonschema"))
    GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps installs it)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  using F = THtmlDocumentDirtyFlag;
  const THtmlDocumentDirtyFlagsList flags = {{F::hddfStyle}, {}, {F::hddfPrePaint, F::hddfComposite}};
  // Writes one document and returns its path. The QFile is closed when the lambda returns, so the
  // text is on disk before the checker opens it. EXPECT is used because ASSERT needs a function
  // returning void.
  auto write = [&](const char *AName, const TJson &ADoc) {
    const QString path = dir.path() + QLatin1Char('/') + QLatin1String(AName) + QStringLiteral(".json");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(JsonToAscii(ADoc)));
    return path;
  };
  TJson good = TJson::object();
  SceneDumpPut(good, "paintLayers", PaintLayersToJson({THtmlPaintLayer(), LayerDumpTestLayer()}));
  SceneDumpPut(good, "dirtyFragments", DirtyFragmentsToJson(flags));
  TJson swapped = good;
  // Erasing the key and adding it again moves it to the end with the same value 1, so nothing but
  // the order differs from the good document.
  swapped["paintLayers"][1].erase("index");
  swapped["paintLayers"][1]["index"] = 1;  // now the last key
  TJson badFlags = good;
  // Both names are valid; what breaks the rule is that paint stands before layout.
  badFlags["dirtyFragments"][0]["flags"] = "paint,layout";
  TJson extra = good;
  extra["paintLayers"][0]["bitmap"] = "4x4";
  const QString script = QString::fromUtf8(KIV_HTML_SCENE_FIXTURES) + QStringLiteral("/dump/scene_dump_check.py");
  const QString schema = QString::fromUtf8(KIV_HTML_SCENE_DIR) + QStringLiteral("/../../../docs/scene-dump.schema.json");
  // Runs the checker on one file and returns its exit code and output. The channels are merged so
  // that a Python error message also appears in the failure text. The process gets at most 60000
  // ms, one minute.
  auto run = [&](const QString &AFile) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/python3"), {script, schema, AFile});
    EXPECT_TRUE(p.waitForFinished(60000));
    return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAll()).toStdString());
  };
  const auto [okCode, okOut] = run(write("good", good));
  EXPECT_EQ(okCode, 0) << okOut;
  const std::pair<const char *, const TJson *> broken[] = {
      {"swapped", &swapped}, {"badflags", &badFlags}, {"extra", &extra}};
  // Each document differs from the accepted one in a single respect, so a refusal can be put down
  // to that change.
  for (const auto &[name, doc] : broken) {
    const auto [code, out] = run(write(name, *doc));
    EXPECT_EQ(code, 1) << name << ": " << out;
  }
}
