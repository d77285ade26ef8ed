#pragma once
// A peer program that lives as long as the test program and talks in lines over its stdin and
// stdout (the Saxon driver, a browser session): started once, asked many times, ended by closing
// its stdin when the test program ends. Plain POSIX rather than QProcess, since the peer outlives
// every case and the application object, and must not be inherited by the other programs a case
// starts (its pipes are close-on-exec). Its stderr is the test program's.
#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <chrono>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

class TKivZeilenPeer {
public:
  TKivZeilenPeer() = default;
  TKivZeilenPeer(const TKivZeilenPeer &) = delete;
  TKivZeilenPeer &operator=(const TKivZeilenPeer &) = delete;
  ~TKivZeilenPeer() { Stop(false); }

  bool Running() const { return FPid > 0; }

  // Starts AArgs[0] (a path) with the arguments after it, in the folder "/".
  bool Start(const QList<QByteArray> &AArgs)
  {
    Stop(true);
    int in[2], out[2];
    if (AArgs.isEmpty() || ::pipe2(in, O_CLOEXEC) != 0)
      return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    std::vector<char *> argv;
    for (const QByteArray &a : AArgs)
      argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addchdir_np(&fa, "/");
    // A group of its own: a peer given up on is killed with the programs it started (a browser).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
      ::close(in[1]);
      ::close(out[0]);
      return false;
    }
    FPid = pid;
    FIn = in[1];
    FOut = out[0];
    FBuffer.clear();
    return true;
  }

  bool Send(const QByteArray &AData)
  {
    if (FPid <= 0)
      return false;
    // A peer that died must give an error here, not a signal that ends the test program.
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old);
    qsizetype done = 0;
    while (done < AData.size()) {
      const ssize_t n = ::write(FIn, AData.constData() + done, size_t(AData.size() - done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += n;
    }
    ::sigaction(SIGPIPE, &old, nullptr);
    return done == AData.size();
  }

  // The next line (without its newline); false when the peer ended or ATimeoutMs passed first,
  // with the reason in AWhy.
  bool ReadLine(QByteArray &ALine, int ATimeoutMs, QString &AWhy)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    for (;;) {
      const qsizetype nl = FBuffer.indexOf('\n');
      if (nl >= 0) {
        ALine = FBuffer.left(nl);
        FBuffer.remove(0, nl + 1);
        return true;
      }
      if (FPid <= 0) {
        AWhy = QStringLiteral("the peer is not running");
        return false;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        AWhy = QStringLiteral("no answer from the peer within %1 s").arg(ATimeoutMs / 1000);
        return false;
      }
      pollfd p{FOut, POLLIN, 0};
      const int n = ::poll(&p, 1, int(std::min<long long>(left, 60000)));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        continue;
      char buf[65536];
      const ssize_t got = ::read(FOut, buf, sizeof buf);
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0) {
        AWhy = QStringLiteral("the peer ended");
        return false;
      }
      FBuffer.append(buf, got);
    }
  }

  // Closing stdin ends the peer; one that does not end within 5 s (or is given up on) is killed
  // with its process group.
  void Stop(bool AKill)
  {
    if (FPid <= 0)
      return;
    ::close(FIn);
    if (AKill)
      ::kill(-FPid, SIGKILL);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = ::waitpid(FPid, nullptr, WNOHANG) == FPid;
      if (!ended) {
        if (i == 50)
          ::kill(-FPid, SIGKILL);
        ::usleep(100000);
      }
    }
    if (!ended)
      ::waitpid(FPid, nullptr, 0);
    ::close(FOut);
    FPid = -1;
    FBuffer.clear();
  }

private:
  pid_t FPid = -1;
  int FIn = -1, FOut = -1;
  QByteArray FBuffer;
};
