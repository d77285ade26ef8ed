#pragma once
// Peer processes that run beside a test (a private dbus daemon, an IPP printer): waiting for the
// line that says they are ready, and stopping them when the test leaves, whatever way it leaves.
#include <QProcess>
#include <QRegularExpression>
#include <QString>

// Waits until the process writes a line matching APattern to its merged output (kept in ALog);
// false when it ends first or stays silent for 30 s.
inline bool KivProzessWarten(QProcess &AProc, const QString &APattern, QString &ALog)
{
  const QRegularExpression re(APattern);
  if (!AProc.waitForStarted(30000))
    return false;
  while (!re.match(ALog).hasMatch()) {
    if (AProc.state() != QProcess::Running)
      return false;
    if (AProc.waitForReadyRead(30000))
      ALog += QString::fromUtf8(AProc.readAll());
    else if (AProc.state() != QProcess::Running)
      return false;
  }
  return true;
}

// Terminates the process (killed after 10 s) when the guard goes out of scope.
struct TKivProzessStopp {
  QProcess &Proc;
  ~TKivProzessStopp()
  {
    if (Proc.state() != QProcess::NotRunning) {
      Proc.terminate();
      if (!Proc.waitForFinished(10000))
        Proc.kill();
      Proc.waitForFinished(10000);
    }
  }
};
