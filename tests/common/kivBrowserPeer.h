#pragma once
// Headless Chromium as a test peer, one browser per test program and script: the first case that
// asks starts node with the script (which serves its lines through tests/common/
// browser_session.mjs), every later case of the program reuses it, and the program's end closes
// it. Starting node, puppeteer and the browser costs about a second of wall and two of processor
// even on a quiet machine; a suite of several peer cases used to pay that per case.
//
// Cases stay apart: each case's lines end with "{}", which closes its page, and the next case
// gets a fresh one. A browser that dies or hangs fails the case it happened in, with the reason;
// the next case starts a new one, once per program: a second failure of the same script fails
// the cases after it at once instead of waiting out a time limit each.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

#include "kivZeilenPeer.h"

namespace kivBrowserPeer {

// Debian's chromium-headless-shell, the browser every peer script drives.
inline const char *Browser() { return "/usr/bin/chromium-headless-shell"; }

// The npm tree scripts/install-deps fills ("<dir>/tools" of the first of the candidates holding
// puppeteer-core), or empty when there is none (the peer cases then skip). $KIV_NODE_DIR comes
// first.
inline QString ToolsDir(const QStringList &ACandidates)
{
  QStringList dirs{qEnvironmentVariable("KIV_NODE_DIR")};
  dirs << ACandidates;
  for (const QString &dir : dirs)
    if (!dir.isEmpty() && QFile::exists(dir + QStringLiteral("/tools/node_modules/puppeteer-core/package.json")))
      return dir + QStringLiteral("/tools");
  return {};
}

// Whether the browser and a tools tree are there.
inline bool Available(const QString &AToolsDir) { return !AToolsDir.isEmpty() && QFile::exists(QString::fromUtf8(Browser())); }

namespace detail {

struct TSession {
  TKivZeilenPeer Peer;
  int Starts = 0;
  QString LastFailure;
};

// The program's sessions, closed when its cases are done (while their folders still exist: the
// browser keeps its profile in the first case's temporary folder).
class TSessions : public ::testing::EmptyTestEventListener {
public:
  static TSessions &Instance()
  {
    static TSessions *sessions = [] {
      auto *s = new TSessions;
      ::testing::UnitTest::GetInstance()->listeners().Append(s);   // owned by gtest from here
      return s;
    }();
    return *sessions;
  }

  std::mutex Lock;
  std::map<QString, std::unique_ptr<TSession>> Map;

  void OnTestProgramEnd(const ::testing::UnitTest &) override
  {
    std::lock_guard<std::mutex> lock(Lock);
    for (auto &[key, session] : Map)
      session->Peer.Stop(false);
  }
};

} // namespace detail

// One case's requests (lines; a newline is added where the last lacks one) to the session of
// AScript driving ABrowser: the answer lines, one per request. A request the script could not
// answer, a browser that ended or gave no answer within ALineTimeoutMs fails the case here
// (ADD_FAILURE with the reason), and the lines answered so far come back.
inline QList<QByteArray> Session(const QString &AScript, const QString &AToolsDir, const QByteArray &AInput,
                                 const QString &ABrowser = QString::fromUtf8(Browser()), int ALineTimeoutMs = 180000)
{
  detail::TSessions &sessions = detail::TSessions::Instance();
  std::lock_guard<std::mutex> lock(sessions.Lock);
  std::unique_ptr<detail::TSession> &s = sessions.Map[AScript + QLatin1Char('\n') + AToolsDir + QLatin1Char('\n') + ABrowser];
  if (!s)
    s = std::make_unique<detail::TSession>();
  const std::string name = AScript.section(QLatin1Char('/'), -1).toStdString();
  QList<QByteArray> out;

  QByteArray in = AInput;
  if (!in.isEmpty() && !in.endsWith('\n'))
    in += '\n';
  in += "{}\n";

  // A session that failed twice is not started again.
  const auto start = [&]() {
    if (s->Starts >= 2) {
      ADD_FAILURE() << name << ": the browser session failed twice in this program (" << s->LastFailure.toStdString()
                    << "); not started again";
      return false;
    }
    ++s->Starts;
    if (!s->Peer.Start({"node", AScript.toUtf8(), AToolsDir.toUtf8(), ABrowser.toUtf8()})) {
      s->LastFailure = QStringLiteral("node did not start");
      ADD_FAILURE() << name << ": node did not start (it is a test peer: scripts/install-deps)";
      return false;
    }
    return true;
  };
  if (!s->Peer.Running() && !start())
    return out;
  // A browser that ended between cases has taken nothing of this one yet: a new one takes it.
  if (!s->Peer.Send(in)) {
    s->Peer.Stop(true);
    if (!start() || !s->Peer.Send(in)) {
      s->LastFailure = QStringLiteral("the session took no input");
      ADD_FAILURE() << name << ": " << s->LastFailure.toStdString();
      s->Peer.Stop(true);
      return out;
    }
  }
  QString why;
  for (QByteArray line;;) {
    if (!s->Peer.ReadLine(line, ALineTimeoutMs, why)) {
      s->LastFailure = why;
      ADD_FAILURE() << name << ": " << why.toStdString() << " after " << out.size()
                    << " answers; the browser is ended, the next case starts a new one";
      s->Peer.Stop(true);
      break;
    }
    if (line.trimmed() == "{}")
      break;
    if (line.startsWith("!error ")) {
      ADD_FAILURE() << name << " could not answer request " << out.size() + 1 << ": " << line.mid(7).toStdString();
      continue;
    }
    out << line;
  }
  return out;
}

// How often this program started the session of AScript (0: never asked; the tests of the session
// itself read it).
inline int Starts(const QString &AScript, const QString &AToolsDir, const QString &ABrowser = QString::fromUtf8(Browser()))
{
  detail::TSessions &sessions = detail::TSessions::Instance();
  std::lock_guard<std::mutex> lock(sessions.Lock);
  const auto it = sessions.Map.find(AScript + QLatin1Char('\n') + AToolsDir + QLatin1Char('\n') + ABrowser);
  return it == sessions.Map.end() ? 0 : it->second->Starts;
}

} // namespace kivBrowserPeer
