// The viewer unit's shared state and start-up: the live-viewport list, the start-up trace, the
// screen size for CSS, and the scene dump with the viewer's members (its values, its one writer
// behind value, text and blocks, and python3-jsonschema with the key-order checker reading every
// dump written here).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <unistd.h>

#include <memory>
#include <string>

#include "html/css/kivHtml.CssLengths.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/scene/kivHtml.SceneDump.h"
#include "html/viewer/uHtmlViewer.h"
#include "platform/os/Paths.h"
#include "platform/rtl/Json.h"

using namespace kivHtml;

namespace {

// Each test starts with the viewer initialised and ends with it finalised. A test about start-up
// itself first calls FinalizeHtmlViewer, sets up its conditions and initialises again, so that
// TearDown still finds a started viewer.
class ViewerState : public ::testing::Test {
protected:
  void SetUp() override { InitializeHtmlViewer(); }
  void TearDown() override { FinalizeHtmlViewer(); }
};

// The schema's top-level member names in their order.
QStringList SchemaTopLevelOrder()
{
  QFile f(QString::fromUtf8(KIV_HTML_DUMP_SCHEMA));
  // An unreadable schema gives an empty list, which no dump's keys can equal, so the comparing
  // tests fail instead of passing on nothing.
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const TJson schema = JsonParse(f.readAll());
  QStringList keys;
  // The schema is const, so this lookup cannot add a missing member: the schema file must have
  // "properties". The result is useful only because TJson iterates members in the order they were
  // read.
  for (const auto &[key, value] : schema["properties"].items())
    keys << QString::fromStdString(key);
  return keys;
}

// Returns the members in iteration order. Comparing the list with SchemaTopLevelOrder therefore
// catches a missing, an extra and a misplaced member in one check.
QStringList KeysOf(const TJson &AObject)
{
  QStringList keys;
  for (const auto &[key, value] : AObject.items())
    keys << QString::fromStdString(key);
  return keys;
}

bool HavePython(const char *AModule)
{
  // The exit code is 0 only if the import worked. A missing interpreter gives a negative value and
  // a failed import a positive one, so both count as not available.
  return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                           {QStringLiteral("-c"), QStringLiteral("import ") + QLatin1String(AModule)}) == 0;
}

// Writes the dumps and runs the key-order checker over them; its exit code and output.
std::pair<int, std::string> CheckDumps(const QList<std::pair<QString, std::string>> &ADumps)
{
  // The directory and the dumps in it are deleted when this function returns. The process is
  // declared later and thus destroyed first, so it cannot outlive its input files.
  QTemporaryDir dir;
  QStringList files;
  for (const auto &[name, text] : ADumps) {
    // The name becomes the file name, so names must differ within one call; a repeated one would
    // overwrite the earlier dump.
    const QString path = dir.path() + QLatin1Char('/') + name + QStringLiteral(".json");
    // The file object ends with each pass of the loop, which flushes and closes the dump before
    // the checker starts reading.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
      return {-1, "cannot write"};
    f.write(QByteArray::fromStdString(text));
    files << path;
  }
  QProcess p;
  // Error output is merged in, so a Python traceback also reaches the failure message of the test.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("/usr/bin/python3"),
          QStringList{QString::fromUtf8(KIV_HTML_DUMP_CHECKER), QString::fromUtf8(KIV_HTML_DUMP_SCHEMA)} + files);
  // The limit is two minutes. Failures of the run itself are reported as -1, here and for a crash
  // below, so a test expecting exit code 1 cannot mistake them for a refused dump.
  if (!p.waitForFinished(120000))
    return {-1, "checker did not finish"};
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll().toStdString()};
}

// A dump document with every viewer section filled (the records' own fields come from their
// defaults; the writers of each record are tested with the scene).
THtmlSceneDumpLists FilledViewerLists()
{
  using F = THtmlDocumentDirtyFlag;
  // The list lengths differ where counts could be confused: one paint chunk, two kernel fragments,
  // three layout fragments. A writer that took a count from the wrong one of these lists would
  // show up in the expected values.
  THtmlSceneDumpLists l;
  THtmlPaintItem text;
  text.Kind = THtmlPaintItemKind::mpiText;
  text.Text = QStringLiteral("Grüße");
  l.Items = {text, THtmlPaintItem()};
  l.ConstraintSpaces = {THtmlNgConstraintSpace()};
  l.KernelFragments = {THtmlNgFragment(), THtmlNgFragment()};
  l.LayoutFragments = {THtmlLayoutFragment(), THtmlLayoutFragment(), THtmlLayoutFragment()};
  l.PaintChunks = {THtmlPaintChunk()};
  // Three contexts are written as a stackingContextCount of 2, one less than the list holds; an
  // empty list still gives 0.
  l.StackingContexts = {THtmlStackingContext(), THtmlStackingContext(), THtmlStackingContext()};
  l.TransformNodes = {THtmlTransformPropertyNode()};
  THtmlSceneProbe probe;
  probe.Text = QStringLiteral("Grüße");
  l.TextProbes = {probe};
  THtmlSceneDumpViewer &v = l.Viewer;
  v.Present = true;
  v.HtmlLength = 1234;
  v.BlockCount = 5;
  // The fractions exercise rounding to two decimals: 600.456 is written as 600.46 and 812.004 as
  // 812.0. The estimate 99.995f further down is stored as a float slightly above 99.995, so it
  // becomes 100.0.
  v.AvailableWidth = 600.456f;
  v.ContentHeight = 812.004f;
  // The highest byte is the alpha value and is written first, giving "#80FFA500".
  v.DocumentBackgroundColor = 0x80FFA500u;
  v.AllowRemoteImages = true;
  v.LifecyclePhase = "complete";
  // Paint is named before layout here, yet the dump must say "layout,paint": the written order is
  // fixed and does not follow this list.
  v.DirtyFlags = THtmlDocumentDirtyFlags{F::hddfPaint, F::hddfLayout};
  v.PreloadHintCount = 2;
  v.PreloadsQueued = true;
  v.PreloadsCompleted = false;
  v.DirtyLayoutObjectCount = 1;
  v.DirtyPaintChunkCount = 2;
  v.DirtyContextCount = 3;
  v.DirtyPaintLayerCount = 4;
  v.KernelBlockToFragment = {0, 1, -1};
  v.KernelRootFragmentIndex = 1;
  v.KernelEstimatedContentHeight = 99.995f;
  v.PaintLayers = {THtmlPaintLayer(), THtmlPaintLayer()};
  // The middle entry has no flags and is left out of the dump. The third is then written second
  // but keeps its list position, so dirtyFragments[1] has fragmentIndex 2 and dirtyFragmentCount
  // is 2.
  v.DirtyFragments = {THtmlDocumentDirtyFlags{F::hddfStyle}, THtmlDocumentDirtyFlags{},
                      THtmlDocumentDirtyFlags{F::hddfPrePaint, F::hddfComposite}};
  return l;
}

} // namespace

TEST_F(ViewerState, DumpOfAViewerWithoutDocument)
{
  THtmlViewer viewer;
  // The viewer is sized but never shown; availableWidth must still be the full 500, with nothing
  // taken off for a frame or scroll bar.
  viewer.resize(500, 300);
  const TJson dump = viewer.BuildSceneDumpJson();
  EXPECT_EQ(dump["sceneVersion"], 14);
  EXPECT_EQ(dump["htmlLength"], 0);
  EXPECT_EQ(dump["blockCount"], 0);
  EXPECT_EQ(dump["itemCount"], 0);
  EXPECT_EQ(dump["availableWidth"], 500.0);
  EXPECT_EQ(dump["lifecyclePhase"], "idle");
  EXPECT_EQ(dump["dirtyFlags"], "none");
  EXPECT_EQ(dump["documentBackgroundColor"], "#FFFFFFFF");
  EXPECT_EQ(dump["allowRemoteImages"], false);
  EXPECT_EQ(dump["stackingContextCount"], 0);
  EXPECT_EQ(dump["preloadsCompleted"], true);
  // Empty lists must be written as empty arrays, not omitted, or the comparison with the schema's
  // member order below would fail.
  for (const char *list : {"items", "layoutKernelFragments", "layoutKernelBlockToFragment", "paintLayers",
                           "dirtyFragments", "stackingContexts", "textProbes", "imageProbes"}) {
    ASSERT_TRUE(dump[list].is_array()) << list;
    EXPECT_TRUE(dump[list].empty()) << list;
  }
  // Every member of the schema, in its order.
  EXPECT_EQ(KeysOf(dump), SchemaTopLevelOrder());
  // The control's dump is its viewport's, and the text form is the same document.
  EXPECT_EQ(JsonToAscii(dump), viewer.Viewport()->BuildSceneDumpText());
}

TEST_F(ViewerState, ViewerMembersAreWrittenInOrderByTheOneWriter)
{
  const THtmlSceneDumpLists lists = FilledViewerLists();
  const TJson dump = SceneDumpToJson(lists);
  EXPECT_EQ(KeysOf(dump), SchemaTopLevelOrder());
  // Expected is itself a JSON value, so one table can compare numbers, booleans, strings and
  // arrays.
  struct TCase {
    const char *Key;
    TJson Expected;
  };
  const TCase cases[] = {
      {"htmlLength", 1234},
      {"blockCount", 5},
      {"availableWidth", 600.46},
      {"contentHeight", 812.0},
      {"documentBackgroundColor", "#80FFA500"},
      {"allowRemoteImages", true},
      {"lifecyclePhase", "complete"},
      {"dirtyFlags", "layout,paint"},
      {"preloadHintCount", 2},
      {"preloadsQueued", true},
      {"preloadsCompleted", false},
      {"paintLayerCount", 2},
      {"paintChunkCount", 1},
      {"layoutKernelConstraintSpaceCount", 1},
      {"layoutKernelFragmentCount", 2},
      {"layoutFragmentCount", 3},
      {"layoutObjectCount", 0},
      {"dirtyFragmentCount", 2},
      {"dirtyLayoutObjectCount", 1},
      {"dirtyPaintChunkCount", 2},
      {"dirtyContextCount", 3},
      {"dirtyPaintLayerCount", 4},
      {"itemCount", 2},
      {"transformNodeCount", 1},
      {"layoutKernelBlockToFragment", TJson::array({0, 1, -1})},
      {"layoutKernelRootFragmentIndex", 1},
      {"layoutKernelEstimatedContentHeight", 100.0},
      {"stackingContextCount", 2},
      {"textProbeCount", 1},
      {"imageProbeCount", 0},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(dump[c.Key], c.Expected) << c.Key;
  // This must stop the test on a wrong size, because the next lines index the second entry.
  ASSERT_EQ(dump["dirtyFragments"].size(), 2u);
  EXPECT_EQ(dump["dirtyFragments"][1]["fragmentIndex"], 2);
  EXPECT_EQ(dump["dirtyFragments"][1]["flags"], "prepaint,composite");
  EXPECT_EQ(dump["paintLayers"][1]["index"], 1);

  // Value, text and blocks are one document.
  const std::string text = SceneDumpToText(lists);
  EXPECT_EQ(text, JsonToAscii(dump));
  std::string blocks;
  int calls = 0;
  ASSERT_TRUE(SceneDumpWriteText(
      lists,
      [&](const char *AData, size_t ACount) {
        ++calls;
        blocks.append(AData, ACount);
        return true;
      },
      64));
  EXPECT_EQ(blocks, text);
  // More than ten calls prove that the text arrived in pieces, so the comparison above really
  // tested joining them.
  EXPECT_GT(calls, 10);
  // Without the viewer's members the scene's own document is unchanged.
  THtmlSceneDumpLists sceneOnly = lists;
  sceneOnly.Viewer = THtmlSceneDumpViewer();
  EXPECT_EQ(KeysOf(SceneDumpToJson(sceneOnly)).first(), QStringLiteral("items"));
  EXPECT_FALSE(SceneDumpToJson(sceneOnly).contains("sceneVersion"));
}

TEST_F(ViewerState, DumpsPassTheSchemaAndItsKeyOrderChecker)
{
  if (!HavePython("jsonschema"))
    GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps installs it)";
  THtmlViewer viewer;
  viewer.resize(320, 200);
  const std::string empty = viewer.Viewport()->BuildSceneDumpText();
  // The viewer is made editable before loading, so this dump covers a document loaded for editing,
  // beside the empty and the hand-filled one.
  viewer.SetEditable(true);
  viewer.LoadHtml(QStringLiteral("<p>Hallo <b>Welt</b></p>"));
  const std::string loaded = viewer.Viewport()->BuildSceneDumpText();
  const std::string filled = SceneDumpToText(FilledViewerLists());
  const auto [ok, okOut] = CheckDumps({{QStringLiteral("empty"), empty},
                                       {QStringLiteral("loaded"), loaded},
                                       {QStringLiteral("filled"), filled}});
  EXPECT_EQ(ok, 0) << okOut;

  // The checker can fail: a moved member, a wrong version and an unknown phase are refused.
  TJson moved = JsonParse(QByteArray::fromStdString(filled));
  // The value is copied before the erase destroys it. Adding the member again puts it last, so the
  // document has the same members and values and just their order can be refused.
  const TJson version = moved["sceneVersion"];
  moved.erase("sceneVersion");
  moved["sceneVersion"] = version;
  TJson wrongVersion = JsonParse(QByteArray::fromStdString(filled));
  wrongVersion["sceneVersion"] = 13;
  TJson badPhase = JsonParse(QByteArray::fromStdString(filled));
  badPhase["lifecyclePhase"] = "painting";
  for (const auto &[name, doc] : {std::pair{"moved", moved}, std::pair{"version", wrongVersion},
                                  std::pair{"phase", badPhase}}) {
    // Each altered document gets its own checker run, so one refusal cannot hide that another
    // document was accepted.
    const auto [code, out] = CheckDumps({{QString::fromLatin1(name), JsonToAscii(doc)}});
    EXPECT_EQ(code, 1) << name << ": " << out;
  }
}

TEST_F(ViewerState, LiveListHoldsExactlyTheExistingViewports)
{
  EXPECT_FALSE(THtmlViewerViewport::IsLiveViewport(nullptr));
  auto a = std::make_unique<THtmlViewer>();
  auto b = std::make_unique<THtmlViewerViewport>(nullptr);
  // Raw addresses are kept because the objects are destroyed below. From then on they serve purely
  // as values to look up and must not be dereferenced.
  THtmlViewerViewport *va = a->Viewport();
  THtmlViewerViewport *vb = b.get();
  EXPECT_TRUE(THtmlViewerViewport::IsLiveViewport(va));
  EXPECT_TRUE(THtmlViewerViewport::IsLiveViewport(vb));
  // The count is compared with its earlier value, not a fixed number, so other viewports alive in
  // the process do not matter. Destroying the viewer must take exactly its own viewport off the
  // list.
  const int before = int(THtmlViewerViewport::LiveViewports().size());
  a.reset();
  EXPECT_FALSE(THtmlViewerViewport::IsLiveViewport(va));
  EXPECT_TRUE(THtmlViewerViewport::IsLiveViewport(vb));
  EXPECT_EQ(int(THtmlViewerViewport::LiveViewports().size()), before - 1);
  b.reset();
  EXPECT_FALSE(THtmlViewerViewport::IsLiveViewport(vb));
  EXPECT_FALSE(THtmlViewerViewport::LiveViewports().contains(vb));
}

TEST_F(ViewerState, StartUpStoresThePrimaryScreenSizeForCss)
{
  const QScreen *screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // SetUp has already run a start-up, so its effect is undone and the stored size cleared. The
  // failing lookup below confirms the empty state, and the size found later must come from the
  // second start-up.
  FinalizeHtmlViewer();
  ClearCssScreenSize();
  float w = 0, h = 0;
  EXPECT_FALSE(TryGetScreenSize(w, h));
  InitializeHtmlViewer();
  ASSERT_TRUE(TryGetScreenSize(w, h));
  EXPECT_EQ(w, float(screen->size().width()));
  EXPECT_EQ(h, float(screen->size().height()));
  // Leaves no stored screen size behind for tests that run later in this process.
  ClearCssScreenSize();
}

namespace {

QString TracePath() { return ProgramTempFolder() + QLatin1Char('/') + LayoutBootstrapTraceFileName(); }

// Keeps the viewer's own lines and drops those of other units. Splitting at the line feed leaves
// the carriage return on each line, which the pattern in the test expects. A missing file gives an
// empty list.
QStringList ViewerTraceLines()
{
  QFile f(TracePath());
  if (!f.open(QIODevice::ReadOnly))
    return {};
  QStringList lines;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.contains("  uHtmlViewer  "))
      lines << QString::fromUtf8(line);
  return lines;
}

} // namespace

TEST_F(ViewerState, StartUpTraceWritesTheViewersTwoLinesOnlyWhenSwitchedOn)
{
  FinalizeHtmlViewer();
  QFile::remove(TracePath());

  // Unset or blank: no file at all.
  for (const char *value : {"", "  "}) {
    qputenv("KIVBROWSER_BOOTSTRAP_TRACE", value);
    InitializeHtmlViewer();
    FinalizeHtmlViewer();
    EXPECT_FALSE(QFile::exists(TracePath())) << '"' << value << '"';
  }

  qputenv("KIVBROWSER_BOOTSTRAP_TRACE", "1");
  InitializeHtmlViewer();
  InitializeHtmlViewer();  // a second start-up is no start-up
  // Read before the viewer is finalised. Two start-ups would have left four lines, so exactly two
  // show that the second call wrote nothing.
  const QStringList lines = ViewerTraceLines();
  ASSERT_EQ(lines.size(), 2);
  const QRegularExpression form(
      QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}  uHtmlViewer  (initialization-(start|done))\\r$"));
  EXPECT_TRUE(form.match(lines[0]).hasMatch()) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("initialization-start")));
  EXPECT_TRUE(lines[1].contains(QStringLiteral("initialization-done")));
  EXPECT_TRUE(form.match(lines[1]).hasMatch()) << lines[1].toStdString();
  // The mask must come out empty: neither the group nor others may read the trace.
  EXPECT_EQ(QFile(TracePath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());

  // A link planted at the name is not followed: its target stays as it was.
  FinalizeHtmlViewer();
  // The trace written above has to go first, since symlink fails if the name already exists.
  QFile::remove(TracePath());
  QTemporaryDir elsewhere;
  const QString target = elsewhere.path() + QStringLiteral("/target");
  {
    // The inner scope closes the file, so its content is on disk before the start-up runs and is
    // read back.
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("unchanged");
  }
  ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), TracePath().toLocal8Bit().constData()), 0);
  // The variable is still "1", so this start-up does try to write a trace at the link's name.
  InitializeHtmlViewer();
  QFile t(target);
  ASSERT_TRUE(t.open(QIODevice::ReadOnly));
  EXPECT_EQ(t.readAll(), QByteArray("unchanged"));
  // Removing the path deletes the link itself, not its target, which goes with the temporary
  // directory.
  QFile::remove(TracePath());
  qunsetenv("KIVBROWSER_BOOTSTRAP_TRACE");
}
