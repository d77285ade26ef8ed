// The manager's layout text, layout files, named profiles (files and a host's store) and the
// automatic profile on the manual clock.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "DockManagerFixture.h"
#include "DockTestUtil.h"
#include "common/kivTestPrint.h"
#include "dock/docking/kivDockManager.Site.h"
#include "dock/docking/kivDockManager.Windows.h"

using namespace kivDockManager;
using namespace kivDockTest;

namespace {

constexpr auto LDockPersist = TkivDockPosition::dkLeft;
constexpr auto RDockPersist = TkivDockPosition::dkRight;
constexpr auto B = TkivDockPosition::dkBottom;
constexpr auto CDockPersist = TkivDockPosition::dkCenter;

// Named texts in memory, counting the writes.
class TMemoryStore : public IkivDockLayoutStore {
public:
  // QMap keeps its keys sorted, so LayoutNames hands the names out in key order: "eins" comes
  // before "empty" in the store test.
  QMap<QString, QString> Texts;
  // Counts overwrites too, so a second save of an unchanged text still shows up although Texts
  // looks the same.
  int Writes = 0;
  bool ReadLayout(const QString &AName, QString &AJson) override
  {
    // An unknown name is answered with false and leaves AJson untouched; the manager turns that
    // into its "ist nicht gespeichert" error in LoadProfile.
    if (!Texts.contains(AName))
      return false;
    AJson = Texts.value(AName);
    return true;
  }
  void WriteLayout(const QString &AName, const QString &AJson) override
  {
    ++Writes;
    Texts.insert(AName, AJson);
  }
  void DeleteLayout(const QString &AName) override { Texts.remove(AName); }
  QStringList LayoutNames() override { return Texts.keys(); }
};

// Four panels: a | b over d, with c floating, and the "d" group collapsed to the bottom edge.
struct TPersistFixture : TManagerFixture {
  // "c" and "d" are first docked below "b" and then taken out of the main area, one floating and
  // one collapsed, so a saved text covers docked, floating and auto-hidden panels at once. "b" is
  // activated last because the round-trip test expects it to be the active panel in the text.
  TPersistFixture()
  {
    Manager->BeginUpdate();
    Add("a");
    Add("b", RDockPersist);
    Add("c", B, "b");
    Add("d", B, "b");
    Manager->EndUpdate();
    Manager->FloatPanel("c", QRectF(1000, 200, 400, 300));
    Manager->AutoHidePanel("d");
    Manager->ActivatePanel("b");
  }
  QString Arrangement() { return Dump(*Manager->Layout()); }
};

// The same panels on a fresh form.
struct TFreshFixture : TManagerFixture {
  // The form differs in position and size from the 100, 80, 800 x 600 that TPersistFixture saves,
  // so a restored main window can be told from one left alone. The panel ids must match, since the
  // layout text refers to panels by id.
  TFreshFixture() : TManagerFixture(QRect(50, 40, 700, 500))
  {
    Manager->BeginUpdate();
    for (const char *id : {"a", "b", "c", "d"})
      Add(id);
    Manager->EndUpdate();
  }
};

TEST(DockPersist, TextRoundTripRestoresWindowsAutoHideAndActivePanel)
{
  TPersistFixture f;
  const QString text = f.Manager->SaveLayoutToString();
  EXPECT_TRUE(text.startsWith("{\n  \"format\": \"kivDockManager.Layout\",\n  \"version\": 3")) << text.toStdString();
  // The pattern is anchored at the end of the text, so it also demands that mainWindow is the last
  // member.
  const QRegularExpression window(
      "\"mainWindow\": \\{\n    \"x\": 100,\n    \"y\": 80,\n    \"width\": 800,\n    \"height\": 600,\n    "
      "\"maximized\": false\n  \\}\n\\}$");
  EXPECT_TRUE(window.match(text).hasMatch()) << text.toStdString();

  TFreshFixture g;
  // Restoring the form is off until asked for, so this has to come before the load; otherwise the
  // geometry check below would still see 50, 40, 700 x 500.
  g.Manager->SetRestoreMainWindow(true);
  // Drops what the setup may have recorded, so the exact list below holds just the activations
  // caused by the load.
  g.Activated.clear();
  g.Manager->LoadLayoutFromString(text);
  EXPECT_EQ(Dump(*g.Manager->Layout()), f.Arrangement());
  EXPECT_EQ(g.Manager->FloatingWindowCount(), 1);
  EXPECT_EQ(g.Manager->FloatingWindow(0)->ScreenBounds(), QRectF(1000, 200, 400, 300));
  EXPECT_TRUE(g.Manager->IsPanelAutoHidden("d"));
  EXPECT_EQ(g.Manager->ActivePanel()->Id(), "b");
  EXPECT_EQ(g.Activated, QStringList({"b"}));
  EXPECT_EQ(g.Form.geometry(), QRect(100, 80, 800, 600));
  // Loading the same text again reports the active panel again.
  g.Activated.clear();
  // The manager reads back its own text here, so nothing in the arrangement differs, yet the
  // activation must be reported once more.
  g.Manager->LoadLayoutFromString(g.Manager->SaveLayoutToString());
  EXPECT_EQ(g.Activated, QStringList({"b"}));
  EXPECT_EQ(Dump(*g.Manager->Layout()), f.Arrangement());
}

TEST(DockPersist, MainWindowRestoreRules)
{
  TFreshFixture g;
  const QString base = g.Manager->SaveLayoutToString();
  // Swaps the mainWindow object of a valid text for another one. The pattern runs to the first
  // closing brace, which works because that object holds no nested objects.
  const auto withWindow = [&](const QString &AWindow) {
    QString t = base;
    t.replace(QRegularExpression("\"mainWindow\": \\{[^}]*\\}"), "\"mainWindow\": " + AWindow);
    return t;
  };
  // Not asked to restore: the form stays.
  g.Manager->LoadLayoutFromString(withWindow(R"({"x": 10, "y": 20, "width": 640, "height": 480})"));
  EXPECT_EQ(g.Form.geometry(), QRect(50, 40, 700, 500));
  g.Manager->SetRestoreMainWindow(true);
  // The rows run in order on one form, each starting from the geometry the row before left behind.
  // Sizes below 200 x 150 are raised to it, and sizes above 1920 x 1040 are cut to it. The far-off
  // window ends up centred: (1920 - 400) / 2 = 760 and (1040 - 300) / 2 = 370.
  struct {
    const char *Window;
    QRect Expected;
  } const cases[] = {
      {R"({"x": 10, "y": 20, "width": 640, "height": 480})", QRect(10, 20, 640, 480)},
      {R"({"x": 30, "y": 40, "width": 100, "height": 100})", QRect(30, 40, 200, 150)},
      {R"({"x": 30, "y": 40, "width": 640.5, "height": 480})", QRect(30, 40, 200, 150)}, // skipped: kept
      {R"({"x": 5, "y": 6, "width": 700})", QRect(5, 6, 700, 150)},                      // skipped: kept
      {R"({"x": 0, "y": 0, "width": 100000, "height": 90000})", QRect(0, 0, 1920, 1040)}, // capped
      {R"({"x": 99999, "y": 99999, "width": 400, "height": 300})", QRect(760, 370, 400, 300)}, // on screen
  };
  QRect last = g.Form.geometry();
  for (const auto &c : cases) {
    g.Manager->LoadLayoutFromString(withWindow(c.Window));
    // For the two skipped rows the table's rectangle is not used: a fractional width or a missing
    // height rejects the whole object, so even the valid x and y are ignored and the form keeps
    // the last geometry, 30, 40, 200 x 150.
    const QRect expected = QString(c.Window).contains("640.5") || !QString(c.Window).contains("height") ? last : c.Expected;
    EXPECT_EQ(g.Form.geometry(), expected) << c.Window;
    last = g.Form.geometry();
  }
  // A text without the member leaves the form where it is.
  g.Manager->LoadLayoutFromString(g.Manager->Layout()->SaveToString(true));
  EXPECT_EQ(g.Form.geometry(), last);
  // Maximised: first the normal bounds, then maximised.
  g.Manager->LoadLayoutFromString(withWindow(R"({"x": 10, "y": 20, "width": 640, "height": 480, "maximized": true})"));
  EXPECT_TRUE(g.Form.isMaximized());
  // normalGeometry is compared because geometry of a maximised form would give the maximised size,
  // not the bounds it returns to.
  EXPECT_EQ(g.Form.normalGeometry(), QRect(10, 20, 640, 480));
  EXPECT_TRUE(g.Manager->SaveLayoutToString().contains("\"x\": 10,\n    \"y\": 20,\n    \"width\": 640"))
      << "a maximised form stores its normal bounds";
}

TEST(DockPersist, RefusedTextsLeaveTheArrangement)
{
  TPersistFixture f;
  // Panels that cannot be closed must be present in a loaded text. "a" is docked and "d"
  // collapsed, so both ways of being present are covered.
  f.Manager->FindPanel("a")->SetCanClose(false);
  f.Manager->FindPanel("d")->SetCanClose(false);
  const QString good = f.Manager->SaveLayoutToString();
  const QString before = f.Arrangement();
  const int changes = f.LayoutChanges;
  QString floatingA = good; // "a" and "c" swap places: the fixed "a" floats
  // "Q" is a placeholder: replacing "a" by "c" directly would leave two equal ids that the next
  // step could not tell apart. The quotes are part of the search so that just whole strings match.
  floatingA.replace("\"a\"", "\"Q\"").replace("\"c\"", "\"a\"").replace("\"Q\"", "\"c\"");
  QString huge = good;
  // The padding goes in front of the closing line break and brace, so the text stays well-formed
  // JSON and the refusal can rest on its size alone.
  huge.insert(huge.size() - 2, ", \"pad\": \"" + QString(int(TkivDockManager::MaxLayoutBytes), 'x') + "\"");
  // An empty Message marks the floating row, whose expected text is written out in the handler
  // below.
  struct {
    QString Text;
    QString Message;
  } const cases[] = {
      {"[1, 2]", "Layoutdaten sind kein gültiges JSON-Objekt."},
      {"{\"format\": ", "Layoutdaten sind kein gültiges JSON-Objekt."},
      {QString(100, '[') + QString(100, ']'), "Layoutdaten sind kein gültiges JSON-Objekt."},
      {"{\"format\": \"other\", \"version\": 3}", "Unbekanntes Layoutformat \"other\"."},
      {"{\"format\": \"kivDockManager.Layout\", \"version\": 3, \"main\": {\"root\": null}}",
       "Das feste Panel \"a\" fehlt im gespeicherten Layout."},
      {floatingA, QString()},
      {huge, "Layoutdaten sind zu groß."},
  };
  // Set after the texts were built, so it affects loading and not their content; the row with the
  // swapped ids needs it to be refused.
  f.Manager->FindPanel("a")->SetCanFloat(false);
  for (const auto &c : cases) {
    try {
      f.Manager->LoadLayoutFromString(c.Text);
      ADD_FAILURE() << "accepted: " << c.Text.left(80).toStdString();
    } catch (const EkivDockLayoutError &e) {
      if (!c.Message.isEmpty())
        EXPECT_EQ(e.Message(), c.Message);
      else
        EXPECT_EQ(e.Message(), "Das feste Panel \"a\" darf nicht schwebend wiederhergestellt werden.");
    }
    // Checked after each row, because a refusal must leave neither a half-applied arrangement nor
    // a change notice behind. The next row then starts from the same state.
    EXPECT_EQ(f.Arrangement(), before);
    EXPECT_EQ(f.LayoutChanges, changes);
  }
  // The collapsed fixed panel "d" counts as present: its own arrangement loads again.
  EXPECT_NO_THROW(f.Manager->LoadLayoutFromString(good));
  EXPECT_EQ(f.Arrangement(), before);
}

TEST(DockPersist, FilesProfilesAndTheirNames)
{
  TPersistFixture f;
  QTemporaryDir dir;
  // None of these nested folders exists yet; the first SaveProfile has to create the whole path.
  const QString folder = dir.filePath("deep/er/Layouts");
  f.Manager->SetProfileDirectory(folder);
  EXPECT_EQ(f.Manager->ProfileDirectoryPath(), folder);
  EXPECT_TRUE(f.Manager->ProfileNames().isEmpty()) << "no folder yet";
  f.Manager->SaveProfile("b profile ");
  const QString file = folder + "/b profile .json";
  ASSERT_TRUE(QFile::exists(file)) << "the name as passed, trailing blank included";
  QFile in(file);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray bytes = in.readAll();
  in.close();
  EXPECT_TRUE(bytes.startsWith("{\n  \"format\"")) << "no byte order mark, indent 2";
  // The file must hold the same text that SaveLayoutToString returns, encoded as UTF-8.
  EXPECT_EQ(QString::fromUtf8(bytes), f.Manager->SaveLayoutToString());
  for (const char *name : {"Zeta", "alpha", "Alpha"})
    f.Manager->SaveProfile(name);
  QFile::copy(file, folder + "/ignored.txt");
  // The order is by character code, so upper case sorts before lower case, and the .txt copy is
  // left out. "Alpha" and "alpha" are two profiles here, which needs a file system that tells case
  // apart.
  EXPECT_EQ(f.Manager->ProfileNames(), QStringList({"Alpha", "Zeta", "alpha", "b profile "}));
  EXPECT_TRUE(f.Manager->ProfileExists("Zeta"));
  EXPECT_FALSE(f.Manager->ProfileExists("zeta2"));
  // Blank and empty names are refused as well as separators, a colon, a control character and a
  // wildcard. The message must quote the name unchanged.
  for (const QString &bad : {QString("   "), QString(""), QString("a/b"), QString("a:b"), QString("x\ty"), QString("q?")})
    try {
      f.Manager->SaveProfile(bad);
      ADD_FAILURE() << "accepted " << bad.toStdString();
    } catch (const EkivDockError &e) {
      EXPECT_EQ(e.Message(), QString("Ungültiger Profilname \"%1\".").arg(bad));
    }
  f.Manager->DeleteProfile("Zeta");
  f.Manager->DeleteProfile("never saved"); // nothing
  EXPECT_FALSE(f.Manager->ProfileExists("Zeta"));

  // A file with a byte order mark loads like one without; a missing file raises.
  const QString before = f.Arrangement();
  QFile bom(folder + "/bom.json");
  ASSERT_TRUE(bom.open(QIODevice::WriteOnly));
  bom.write("\xEF\xBB\xBF" + bytes);
  bom.close();
  // Moves "c" out of its floating window first, so the comparison after the load proves that the
  // file was really applied.
  f.Manager->Dock("c", LDockPersist);
  f.Manager->LoadProfile("bom");
  EXPECT_EQ(f.Arrangement(), before);
  // A missing file raises a file error, while content that is refused raises EkivDockLayoutError
  // as below.
  EXPECT_THROW(f.Manager->LoadProfile("missing"), EInOutError);
  // A file over 16 MiB is refused unread.
  QFile big(folder + "/big.json");
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // One byte over the limit, the smallest size that must be refused.
  big.resize(TkivDockManager::MaxLayoutBytes + 1);
  big.close();
  EXPECT_THROW(f.Manager->LoadProfile("big"), EkivDockLayoutError);
  EXPECT_EQ(f.Arrangement(), before);

  // Without a folder of its own the profiles live in the user's configuration folder.
  f.Manager->SetProfileDirectory(QString());
  EXPECT_EQ(f.Manager->ProfileDirectoryPath(),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                "/Orvandt Software GmbH/kiv_dock_tests/Layouts");
}

TEST(DockPersist, StoreProfilesAndTheAutomaticSave)
{
  TPersistFixture f;
  auto store = std::make_shared<TMemoryStore>();
  // From here on the profiles go to the store instead of files, and a blank name gets a different
  // message than the file variant gives.
  f.Manager->LayoutStore = store;
  try {
    f.Manager->SaveProfile("  ");
    ADD_FAILURE();
  } catch (const EkivDockError &e) {
    EXPECT_EQ(e.Message(), "Layoutname fehlt.");
  }
  try {
    f.Manager->LoadProfile("x");
    ADD_FAILURE();
  } catch (const EkivDockError &e) {
    EXPECT_EQ(e.Message(), "Layout \"x\" ist nicht gespeichert.");
  }
  // A stored text of blanks counts as not existing for ProfileExists, yet ProfileNames still lists
  // its name.
  store->Texts.insert("empty", "  ");
  EXPECT_FALSE(f.Manager->ProfileExists("empty"));
  f.Manager->SaveProfile("eins");
  EXPECT_EQ(f.Manager->ProfileNames(), QStringList({"eins", "empty"}));
  EXPECT_TRUE(f.Manager->ProfileExists("eins"));

  // Twenty changes 100 ms apart give one save, 900 ms after the last.
  f.Manager->SetAutoSaveName("  auto ");
  EXPECT_EQ(f.Manager->AutoSaveName(), "auto");
  const int writes = store->Writes;
  for (int i = 0; i < 20; ++i) {
    // The side alternates so that each pass really changes the layout and restarts the 900 ms
    // delay. The last pass already advances 100 ms after its change, which leaves 800: nothing is
    // written after 799, and one more millisecond triggers the save.
    f.Manager->Dock("a", i % 2 ? LDockPersist : RDockPersist, "b");
    f.Time.Advance(100);
  }
  EXPECT_EQ(store->Writes, writes);
  f.Time.Advance(799);
  EXPECT_EQ(store->Writes, writes);
  f.Time.Advance(1);
  EXPECT_EQ(store->Writes, writes + 1);
  EXPECT_EQ(store->Texts.value("auto"), f.Manager->SaveLayoutToString());
  // The save must not arm the timer again, so a long quiet period adds no write.
  f.Time.Advance(5000);
  EXPECT_EQ(store->Writes, writes + 1);

  // Loading from the store is no change to save; loading a file is.
  f.Manager->LoadProfile("eins");
  EXPECT_FALSE(f.Manager->AutoSavePending());
  EXPECT_TRUE(f.Manager->LoadAutoLayout());
  EXPECT_FALSE(f.Manager->AutoSavePending());

  // A corrupt automatic profile is not loaded and changes nothing.
  const QString before = Dump(*f.Manager->Layout());
  store->Texts["auto"] = "{broken";
  // LoadAutoLayout answers false for a corrupt text instead of raising, and does the same below
  // once the profile is deleted.
  EXPECT_FALSE(f.Manager->LoadAutoLayout());
  EXPECT_EQ(Dump(*f.Manager->Layout()), before);
  f.Manager->DeleteProfile("auto");
  EXPECT_FALSE(f.Manager->LoadAutoLayout());

  // A failing store is swallowed by the automatic save.
  class TFailing : public TMemoryStore {
    // The override is private in this class but is still reached, because the manager calls it
    // through the store interface.
    void WriteLayout(const QString &, const QString &) override { throw EkivDockError("voll"); }
  };
  f.Manager->LayoutStore = std::make_shared<TFailing>();
  f.Manager->Dock("a", LDockPersist, "b");
  EXPECT_NO_THROW(f.Time.Advance(900));
}

TEST(DockPersist, ASaveDueWhenTheManagerGoesIsDropped)
{
  TDockEnvironment env;
  TManualClockScope time;
  // The test keeps its own reference, so the writes can still be counted after the manager is
  // gone.
  auto store = std::make_shared<TMemoryStore>();
  {
    QWidget form;
    auto *manager = new TkivDockManager(&form);
    manager->LayoutStore = store;
    manager->SetAutoSaveName("auto");
    manager->AddPanel("a", new QLabel("a"), "A");
    manager->FindPanel("a")->SetOwnsContent(true);
    // Adding a panel is enough of a change to arm the automatic save.
    EXPECT_TRUE(manager->AutoSavePending());
    // Stops 500 ms into the 900 ms delay, so the save is still outstanding when the manager is
    // deleted; the 2000 ms below go well past the moment it was due.
    time.Advance(500);
    delete manager;
  }
  time.Advance(2000);
  EXPECT_EQ(store->Writes, 0) << "owners save when their window closes";
  // A timer left on the clock would later call into the deleted manager.
  EXPECT_EQ(time.Clock->ActiveTimerCount(), 0);
}

} // namespace
