// The scene dump against its published schema (docs/scene-dump.schema.json) with Debian's
// python3-jsonschema: dumps of fixture scenes validate and keep the schema's key order
// (fixtures/dump/scene_dump_check.py); broken dumps are refused, so the check can fail.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

#include "scene_dump_test_util.h"

using namespace kivHtml;
using namespace kivSceneDumpTest;

namespace {

// Writes JSON dumps into a temporary directory and passes their paths to a Python checker process,
// whose exit code and merged output are what the tests judge. The first test sends five files in
// one run and expects exit code 0. The second copies one good document per case, damages the copy
// in a single place and expects exit code 1 with a message naming the JSON path. Both skip when
// the Python module cannot be imported, and both need their temporary directory to outlive the
// checker run.
QString SceneDumpPeerSchema() { return QString::fromUtf8(KIV_HTML_SCENE_DIR) + QStringLiteral("/../../../docs/scene-dump.schema.json"); }
QString SceneDumpPeerChecker() { return QString::fromUtf8(KIV_HTML_SCENE_FIXTURES) + QStringLiteral("/dump/scene_dump_check.py"); }

// Python exits non-zero when the import fails, and QProcess::execute returns a negative value when
// the interpreter cannot start or crashes, so a machine without python3 also counts as
// unavailable.
bool SceneDumpPeerAvailable() {
  return QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import jsonschema")}) == 0;
}

// Runs the checker over the files; answers its exit code and output.
std::pair<int, QString> SceneDumpPeerRun(const QStringList &AFiles) {
  QProcess p;
  // Puts stderr into the same stream as stdout, so a Python traceback shows up in the text that a
  // failed expectation prints.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("/usr/bin/python3"), QStringList{SceneDumpPeerChecker(), SceneDumpPeerSchema()} + AFiles);
  // False after 120 seconds, and also when the process never started. The -1 returned then matches
  // neither 0 nor 1, the two codes the tests expect.
  if (!p.waitForFinished(120000))
    return {-1, QStringLiteral("checker did not finish")};
  // An exit code means something only after a normal exit, so a crashed checker is mapped to -1 as
  // well.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

QString SceneDumpPeerWrite(const QTemporaryDir &ADir, const char *AName, const std::string &AText) {
  const QString path = ADir.path() + QStringLiteral("/") + QString::fromLatin1(AName) + QStringLiteral(".json");
  // The file is closed, and its buffer flushed, when f leaves scope on return. The bytes are
  // therefore on disk before a caller starts the checker with this path.
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(QByteArray::fromStdString(AText));
  return path;
}

} // namespace

TEST(SceneDumpSchemaPeer, DumpsOfFixtureScenesValidateInKeyOrder) {
  if (!SceneDumpPeerAvailable())
    GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps installs it)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QStringList files{
      SceneDumpPeerWrite(dir, "text", JsonToAscii(SceneDumpTestDocument(SceneDumpTestTextScene()))),
      SceneDumpPeerWrite(dir, "table", JsonToAscii(SceneDumpTestDocument(SceneDumpTestTableScene()))),
      SceneDumpPeerWrite(dir, "empty", JsonToAscii(SceneDumpTestDocument(TSceneDumpTestScene()))),
      SceneDumpPeerWrite(dir, "odd", JsonToAscii(SceneDumpTestDocument(SceneDumpTestOddScene()))),
      // The files the client writes carry a byte-order mark; the checker reads those as well.
      SceneDumpPeerWrite(dir, "bom", JsonToFileBytes(SceneDumpTestDocument(SceneDumpTestTableScene())).toStdString())};
  const auto [code, output] = SceneDumpPeerRun(files);
  EXPECT_EQ(code, 0) << output.toStdString();
  // One "ok " per file is expected, five here. This catches a checker that exits with 0 without
  // having reported on every file it was given.
  EXPECT_EQ(output.count(QStringLiteral("ok ")), files.size()) << output.toStdString();
}

TEST(SceneDumpSchemaPeer, BrokenDumpsAreRefused) {
  if (!SceneDumpPeerAvailable())
    GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps installs it)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const TJson good = SceneDumpTestDocument(SceneDumpTestTextScene());
  // Name serves as file name and failure label. Break is a plain function pointer, so the lambdas
  // below cannot capture and work only on the document passed in. Expected is matched as a
  // substring, which lets a case give just the start of a message.
  struct Case {
    const char *Name;
    void (*Break)(TJson &);
    const char *Expected;
  };
  // The paths used here must exist in the text scene, for example layoutFragments[1]. On a mutable
  // document nlohmann's operator[] creates a missing entry instead of failing, and the checker
  // would then complain about something else.
  const Case cases[] = {
      {"swapped", [](TJson &d) {
         // "rect" moved before "kind"
         TJson &token = d["items"][0]["textTokens"][0];
         // JSON Schema has no rule for key order, so this case exercises the checker's own order
         // test. The token is rebuilt with "rect" inserted first and the other keys following in
         // their old order.
         TJson moved = TJson::object();
         moved["rect"] = token["rect"];
         for (auto it = token.begin(); it != token.end(); ++it)
           if (it.key() != "rect")
             moved[it.key()] = it.value();
         // Assigned only after the loop, because the iterator walks the token that is being
         // replaced.
         token = std::move(moved);
       }, "$.items[0].textTokens[0]: key 'rect' where 'kind' belongs"},
      {"nullnumber", [](TJson &d) { d["effectNodes"][0]["localOpacity"] = nullptr; },
       "$.effectNodes[0].localOpacity: None is not of type 'number'"},
      {"noclip", [](TJson &d) { d["stackingContexts"][0].erase("clipRect"); },
       "$.stackingContexts[0]: 'clipRect' is a required property"},
      {"clipwithoutflag", [](TJson &d) { d["layoutFragments"][1]["hasLocalClipRect"] = false; },
       "$.layoutFragments[1]: "},
      {"lowercolour", [](TJson &d) { d["items"][0]["fillColor"] = "#fff8e1ff"; },
       "$.items[0].fillColor: '#fff8e1ff' does not match"},
      {"numericordinal", [](TJson &d) { d["items"][0]["textTokens"][0]["tabAlignment"] = 0; },
       "$.items[0].textTokens[0].tabAlignment: 0 is not of type 'string'"},
      {"gridname", [](TJson &d) { d["layoutKernelConstraintSpaces"][1]["kind"] = "grid"; },
       "$.layoutKernelConstraintSpaces[1].kind: 'grid' is not one of"},
  };
  for (const Case &c : cases) {
    // A fresh copy per case keeps the damage of one case out of the next, so the expected message
    // can only come from this case's change.
    TJson broken = good;
    c.Break(broken);
    const QString file = SceneDumpPeerWrite(dir, c.Name, JsonToAscii(broken));
    const auto [code, output] = SceneDumpPeerRun({file});
    // Exactly 1, not just non-zero, so the -1 for a timeout or crash does not pass as a refusal.
    // An uncaught Python exception also exits with 1, which is why the message is checked too.
    EXPECT_EQ(code, 1) << c.Name << ": " << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8(c.Expected))) << c.Name << ": " << output.toStdString();
  }
}
