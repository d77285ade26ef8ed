// The browser session the Chromium peer suites share (tests/common/kivBrowserPeer.h): a request
// the page script cannot answer fails that case alone and the browser serves the next; a peer
// that ends or hangs fails its case with the reason, is started anew for the next case, and after
// a second failure is not started again. The failures are the helper's own, caught here.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "common/kivBrowserPeer.h"

namespace {

QString SessionToolsDir()
{
  return kivBrowserPeer::ToolsDir(
      {QString::fromUtf8(KIV_HTML_TEXT_NODE_DIR), QString::fromUtf8(KIV_HTML_TEXT_NODE_DIR_FALLBACK)});
}

QString SessionScript(const char *AName)
{
  return QString::fromUtf8(KIV_HTML_TEXT_DIR) + QStringLiteral("/../../common/") + QLatin1String(AName);
}

} // namespace

TEST(BrowserPeerSession, AnUnanswerableRequestFailsItsCaseAndTheBrowserServesTheNext)
{
  const QString tools = SessionToolsDir();
  if (!kivBrowserPeer::Available(tools))
    GTEST_SKIP() << "puppeteer-core or chromium-headless-shell missing (scripts/install-deps installs them)";
  // table_columns.mjs reads the first row of a table: a page without one makes its answer throw.
  const QString script = QString::fromUtf8(KIV_HTML_TEXT_DIR) + QStringLiteral("/table/table_columns.mjs");
  const auto request = [](const char *ATable) {
    return QJsonDocument(QJsonObject{{"table", QString::fromUtf8(ATable)}}).toJson(QJsonDocument::Compact) + '\n';
  };
  const int before = kivBrowserPeer::Starts(script, tools);
  QList<QByteArray> answers;
  EXPECT_NONFATAL_FAILURE(answers = kivBrowserPeer::Session(script, tools, request("<p>no table</p>") +
                                                                             request("<table><tr><td><i style=\"width:30px\"></i></td></tr></table>")),
                          "could not answer request 1");
  // The request after the failed one, in the same case, is answered all the same.
  ASSERT_EQ(answers.size(), 1);
  EXPECT_EQ(QJsonDocument::fromJson(answers[0]).object().value("cells").toVariant().toList().value(0).toDouble(), 30.0);
  answers = kivBrowserPeer::Session(script, tools, request("<table><tr><td><i style=\"width:40px\"></i></td></tr></table>"));
  ASSERT_EQ(answers.size(), 1);
  EXPECT_EQ(QJsonDocument::fromJson(answers[0]).object().value("cells").toVariant().toList().value(0).toDouble(), 40.0);
  // The browser that failed to answer still served both cases: nothing was started for them.
  EXPECT_EQ(kivBrowserPeer::Starts(script, tools), std::max(before, 1));
}

TEST(BrowserPeerSession, APeerThatEndsOrHangsIsStartedAnewOnceThenGivenUp)
{
  if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
    GTEST_SKIP() << "node is a test peer (scripts/install-deps installs it)";
  const QString probe = SessionScript("browser_session_probe.mjs");
  // A tools folder (unread by the probe) of this run's own: a session of its own, whatever ran
  // before in the program.
  static int run = 0;
  const QString tools = QStringLiteral("probe-%1").arg(++run);
  const QString browser = QStringLiteral("none");
  const auto session = [&](const QByteArray &AInput, int ATimeoutMs = 60000) {
    return kivBrowserPeer::Session(probe, tools, AInput, browser, ATimeoutMs);
  };

  QList<QByteArray> first = session("pid\nsay: a\n");
  ASSERT_EQ(first.size(), 2);
  EXPECT_EQ(first[1], "a");
  // Cases in a row share the process.
  EXPECT_EQ(session("pid\n").value(0), first[0]);

  // It ends in the middle of a case: the case fails with the reason and keeps what came before.
  QList<QByteArray> out;
  EXPECT_NONFATAL_FAILURE(out = session("say: b\nend\nsay: c\n"), "the peer ended after 1 answers");
  EXPECT_EQ(out, QList<QByteArray>{"b"});
  EXPECT_EQ(kivBrowserPeer::Starts(probe, tools, browser), 1);

  // The next case gets a new process.
  out = session("pid\nsay: d\n");
  ASSERT_EQ(out.size(), 2);
  EXPECT_NE(out[0], first[0]);
  EXPECT_EQ(out[1], "d");
  EXPECT_EQ(kivBrowserPeer::Starts(probe, tools, browser), 2);

  // It hangs: the case fails when the time is up.
  EXPECT_NONFATAL_FAILURE(out = session("hang\n", 300), "no answer from the peer");
  EXPECT_TRUE(out.isEmpty());

  // Twice failed: the next case fails at once, and nothing is started for it.
  EXPECT_NONFATAL_FAILURE(out = session("say: e\n"), "failed twice in this program");
  EXPECT_TRUE(out.isEmpty());
  EXPECT_EQ(kivBrowserPeer::Starts(probe, tools, browser), 2);
}
