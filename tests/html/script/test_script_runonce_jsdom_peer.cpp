// The run-once simulation beside jsdom: our own fixture documents, whose scripts use only
// recognised statement forms outside false branches and comments, run in jsdom with their
// scripts; once the timers within the delay have fired, its document and our output, both
// parsed by html5lib, must give the same elements, attributes (style as declaration maps),
// classes and texts. Listed differences (applied here, not in a browser: statements in false
// branches and comments; not recognised here: arrow-function forEach loops; getElementById
// ignores case here) are kept out of these fixtures and tested in the pass tables.
#include "runonce_test_util.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "html/script/kivHtml.ScriptRunOnce.h"

using namespace kivHtml;
using namespace kivHtmlRunOnceTest;

namespace {

const QString KTestDir = QString::fromUtf8(KIV_HTML_SCRIPT_TEST_DIR);
constexpr int KDelayMs = 200;

QString JsdomNodeDir()
{
  for (const QString &dir : {qEnvironmentVariable("KIV_NODE_DIR"), KTestDir + "/../../../build/node"})
    if (!dir.isEmpty() && QFile::exists(dir + "/tools/node_modules/jsdom/package.json"))
      return QDir(dir + "/tools").absolutePath();
  return {};
}

QByteArray RunPeer(const QString &AProgram, const QStringList &AArguments, const QByteArray &AInput)
{
  QProcess p;
  p.start(AProgram, AArguments);
  if (!p.waitForStarted())
    return {};
  p.write(AInput);
  p.closeWriteChannel();
  p.waitForFinished(120000);
  if (p.exitCode() != 0)
    ADD_FAILURE() << AProgram.toStdString() << ": " << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

} // namespace

TEST(HtmlScriptNodePeer, RunOnceAgreesWithJsdom)
{
  const QString nodeDir = JsdomNodeDir();
  if (QStandardPaths::findExecutable("node").isEmpty() || nodeDir.isEmpty())
    GTEST_SKIP() << "node or jsdom is not installed (scripts/install-deps)";
  if (!QFile::exists("/usr/bin/python3"))
    GTEST_SKIP() << "python3 is not installed";

  const QStringList names = QDir(KTestDir + "/runonce_fixtures").entryList({"*.html"}, QDir::Files, QDir::Name);
  ASSERT_GE(names.size(), 5);
  QJsonArray documents;
  QStringList ours;
  for (const QString &name : names) {
    QFile f(KTestDir + "/runonce_fixtures/" + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    const QString html = QString::fromUtf8(f.readAll());
    documents.append(html);
    THtmlViewerPrepareOptions options;
    InitHtmlViewerPrepareOptions(options, 1024);
    options.EnableJavaScriptEngine = true;
    options.JavaScriptDelayMs = KDelayMs;
    THtmlViewerJavaScriptResult result;
    EXPECT_TRUE(RunHtmlViewerJavaScript(html, options, result)) << name.toStdString() << ": "
                                                                << result.DiagnosticText.toStdString();
    ours << result.OutputHtml;
  }
  const QByteArray jsdomOut =
      RunPeer("node", {KTestDir + "/runonce_jsdom.mjs", nodeDir},
              QJsonDocument(QJsonObject{{"delayMs", KDelayMs}, {"documents", documents}}).toJson(QJsonDocument::Compact));
  const QJsonArray theirs = QJsonDocument::fromJson(jsdomOut).array();
  ASSERT_EQ(theirs.size(), names.size()) << jsdomOut.toStdString();
  QJsonArray pairs;
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QJsonObject t = theirs[i].toObject();
    EXPECT_TRUE(t["errors"].toArray().isEmpty()) << names[i].toStdString() << ": the fixture's script failed in jsdom: "
                                                 << QJsonDocument(t["errors"].toArray()).toJson().toStdString();
    pairs.append(QJsonArray{ours[i], t["html"].toString()});
  }
  const QByteArray compared =
      RunPeer("/usr/bin/python3", {KTestDir + "/runonce_compare.py"}, QJsonDocument(pairs).toJson(QJsonDocument::Compact));
  const QJsonArray diffs = QJsonDocument::fromJson(compared).array();
  ASSERT_EQ(diffs.size(), names.size()) << compared.toStdString();
  for (qsizetype i = 0; i < names.size(); ++i)
    EXPECT_TRUE(diffs[i].toArray().isEmpty())
        << names[i].toStdString() << " differs from jsdom:\n"
        << QJsonDocument(diffs[i].toArray()).toJson().toStdString();
}

TEST(HtmlScriptNodePeer, RunOnceListedDifferencesStayOutOfFixtures)
{
  // The comparison would be void if a fixture used a form this runtime handles differently.
  const QStringList names = QDir(KTestDir + "/runonce_fixtures").entryList({"*.html"}, QDir::Files);
  ASSERT_FALSE(names.isEmpty());
  for (const QString &name : names) {
    QFile f(KTestDir + "/runonce_fixtures/" + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_FALSE(html.contains("if (")) << name.toStdString();
    EXPECT_FALSE(html.contains("//") || html.contains("/*")) << name.toStdString();
    EXPECT_FALSE(html.contains(QRegularExpression(R"RX(forEach\s*\(\s*\()RX"))) << name.toStdString();
  }
}
