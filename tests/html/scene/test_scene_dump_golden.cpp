// The dumps of two hand-built scenes against their expected documents (fixtures/dump), compared
// as parsed JSON including the order of every object's keys. A differing dump is written to the
// test artefacts (html-scene/dump/) so that it can be looked at and, when right, taken over.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QString>

#include <string>

#include "scene_dump_test_util.h"

using namespace kivHtml;
using namespace kivSceneDumpTest;

namespace {

void SceneDumpGoldenCheck(const char *AName, const TSceneDumpTestScene &AScene) {
  const TJson dump = SceneDumpTestDocument(AScene);
  const std::string text = JsonToAscii(dump);
  // What is written reads back as the same value, keys in the same order.
  const TJson reread = JsonParse(QByteArray::fromStdString(text));
  std::string why;
  EXPECT_TRUE(SceneDumpTestSame(reread, dump, "$", why)) << why;

  const QString golden = QString::fromUtf8(KIV_HTML_SCENE_FIXTURES) + QStringLiteral("/dump/") +
                         QString::fromLatin1(AName) + QStringLiteral(".json");
  const std::optional<TJson> want = JsonTryParseFile(golden);
  const bool same = want && SceneDumpTestSame(reread, *want, "$", why);
  if (!same) {
    const QString folder = QString::fromUtf8(KIV_HTML_SCENE_ARTEFACTS_DIR) + QStringLiteral("/dump");
    QDir().mkpath(folder);
    QFile out(folder + QStringLiteral("/") + QString::fromLatin1(AName) + QStringLiteral(".json"));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
      out.write(QByteArray::fromStdString(dump.dump(1, ' ', true) + "\n"));
  }
  ASSERT_TRUE(want.has_value()) << "no readable golden " << golden.toStdString();
  EXPECT_TRUE(same) << AName << ": " << why;
}

} // namespace

TEST(SceneDumpGolden, TextItemWithBidiTokensAndBreakToken) {
  SceneDumpGoldenCheck("text_scene", SceneDumpTestTextScene());
}

TEST(SceneDumpGolden, TableItemWithCellsRowsSolverTraceAndSpanAdjustments) {
  SceneDumpGoldenCheck("table_scene", SceneDumpTestTableScene());
}

TEST(SceneDumpGolden, ComparisonSeesKeyOrderAndValues) {
  // The comparison itself: a swapped pair of keys or a changed number is a difference.
  const TJson a = JsonParse(QByteArray(R"({"a":1,"b":[1.5,{"c":null}]})"));
  std::string why;
  EXPECT_TRUE(SceneDumpTestSame(a, JsonParse(QByteArray(R"({"a":1.0,"b":[1.5,{"c":null}]})")), "$", why)) << why;
  EXPECT_FALSE(SceneDumpTestSame(a, JsonParse(QByteArray(R"({"b":[1.5,{"c":null}],"a":1})")), "$", why));
  EXPECT_EQ(why, "$: key \"a\" where \"b\" belongs");
  EXPECT_FALSE(SceneDumpTestSame(a, JsonParse(QByteArray(R"({"a":1,"b":[1.25,{"c":null}]})")), "$", why));
  EXPECT_EQ(why, "$.b[0]: 1.5 instead of 1.25");
  EXPECT_FALSE(SceneDumpTestSame(a, JsonParse(QByteArray(R"({"a":1,"b":[1.5,{}]})")), "$", why));
  EXPECT_FALSE(SceneDumpTestSame(a, JsonParse(QByteArray(R"({"a":"1","b":[1.5,{"c":null}]})")), "$", why));
}
