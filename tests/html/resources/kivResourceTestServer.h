#pragma once
// The loader suite's peer: cpp-httplib on 127.0.0.1 (HTTP, or HTTPS with a CA and a server
// certificate made by the openssl tool once per process) with scripted routes, and a log of
// every request as it arrives, so a test can show that a refused fetch never reached it.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivResourceTest {

inline int RunTool(const QString &AProgram, const QStringList &AArgs, QByteArray *AOutput = nullptr,
                   const QByteArray &AInput = {}, int ATimeoutMs = 120000)
{
  QProcess p;
  p.start(AProgram, AArgs);
  if (!p.waitForStarted(10000))
    return -1;
  if (!AInput.isEmpty())
    p.write(AInput);
  p.closeWriteChannel();
  p.waitForFinished(ATimeoutMs);
  if (AOutput)
    *AOutput = p.readAllStandardOutput();
  if (p.exitStatus() != QProcess::NormalExit)
    return -1;
  if (p.exitCode() != 0 && AOutput)
    *AOutput += p.readAllStandardError();
  return p.exitCode();
}

// A CA and a certificate for 127.0.0.1 and localhost, made once per process.
struct TTestCa {
  QTemporaryDir Dir;
  QString CaPem, Cert, Key;
  bool Ok = false;

  TTestCa()
  {
    const QString d = Dir.path();
    CaPem = d + "/ca.pem";
    Cert = d + "/server.pem";
    Key = d + "/server.key";
    const QString caKey = d + "/ca.key", csr = d + "/server.csr", ext = d + "/server.ext";
    QFile e(ext);
    e.open(QIODevice::WriteOnly);
    e.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
            "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    e.close();
    Ok = RunTool("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                             "-keyout", caKey, "-out", CaPem, "-days", "2", "-subj", "/CN=kivERP Resource Test-CA"}) == 0 &&
         RunTool("openssl", {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                             Key, "-out", csr, "-subj", "/CN=127.0.0.1"}) == 0 &&
         RunTool("openssl", {"x509", "-req", "-in", csr, "-CA", CaPem, "-CAkey", caKey, "-CAcreateserial", "-out",
                             Cert, "-days", "2", "-extfile", ext}) == 0;
  }
};

inline TTestCa &TestCa()
{
  static TTestCa ca;
  return ca;
}

struct TLoggedRequest {
  std::string Method;
  std::string Path;
  httplib::Headers Headers;
};

class TResourceServer {
public:
  using THandler = std::function<void(const httplib::Request &, httplib::Response &)>;

  explicit TResourceServer(bool ATls = false) : FTls(ATls)
  {
    if (ATls)
      FServer = std::make_unique<httplib::SSLServer>(TestCa().Cert.toUtf8().constData(), TestCa().Key.toUtf8().constData());
    else
      FServer = std::make_unique<httplib::Server>();
    const auto dispatch = [this](const httplib::Request &q, httplib::Response &r) {
      THandler h;
      {
        std::lock_guard<std::mutex> l(FLock);
        FLog.push_back({q.method, q.path, q.headers});
        const auto it = FRoutes.find(q.path);
        if (it != FRoutes.end())
          h = it->second;
      }
      if (h)
        h(q, r);
      else
        r.status = 404;
    };
    // Every idle pooled client keeps its connection, and a kept connection holds a server
    // thread: the default pool (8 threads here) would make the others wait out keep-alive.
    FServer->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // A client that reads slowly on a loaded machine must not get a body the server cut short
    // after its 5 s write time-out ("Transferred a partial file"): the loader's own limits are
    // what the cases check, and a body that never ends is ended by the client or by stop().
    FServer->set_write_timeout(60, 0);
    // A thread that serves a kept connection waits out its keep-alive time before it sees stop():
    // with the usual 5 s, every fixture whose client still held a connection spent up to 5 s in
    // its destructor. A client that comes back after a second opens a new connection.
    FServer->set_keep_alive_timeout(1);
    FServer->Get(".*", dispatch);
    FServer->Post(".*", dispatch);
    FPort = FServer->bind_to_any_port("127.0.0.1");
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    // stop() does nothing to a server whose loop has not started yet: a fixture that skips at once
    // would then wait for ever in the destructor.
    while (!FServer->is_running())
      std::this_thread::yield();
  }

  ~TResourceServer()
  {
    Stopping = true;
    FServer->stop();
    if (FThread.joinable())
      FThread.join();
  }

  int Port() const { return FPort; }
  std::string Base(const std::string &AHost = "127.0.0.1") const
  {
    return std::string(FTls ? "https://" : "http://") + AHost + ":" + std::to_string(FPort);
  }
  QString Url(const std::string &APath, const std::string &AHost = "127.0.0.1") const
  {
    return QString::fromStdString(Base(AHost) + APath);
  }

  void On(const std::string &APath, THandler AHandler)
  {
    std::lock_guard<std::mutex> l(FLock);
    FRoutes[APath] = std::move(AHandler);
  }

  void Static(const std::string &APath, const std::string &ABody, std::vector<std::pair<std::string, std::string>> AHeaders = {},
              int AStatus = 200, const std::string &AType = "image/png")
  {
    On(APath, [=](const httplib::Request &, httplib::Response &r) {
      r.status = AStatus;
      for (const auto &[n, v] : AHeaders)
        r.set_header(n.c_str(), v);
      if (!ABody.empty() || AStatus == 200)
        r.set_content(ABody, AType.c_str());
    });
  }

  std::vector<TLoggedRequest> Log() const
  {
    std::lock_guard<std::mutex> l(FLock);
    return FLog;
  }
  int Count(const std::string &APath) const
  {
    std::lock_guard<std::mutex> l(FLock);
    int n = 0;
    for (const auto &q : FLog)
      n += q.Path == APath;
    return n;
  }
  int Total() const
  {
    std::lock_guard<std::mutex> l(FLock);
    return int(FLog.size());
  }
  std::string Header(size_t AIndex, const std::string &AName) const
  {
    std::lock_guard<std::mutex> l(FLock);
    if (AIndex >= FLog.size())
      return "<none>";
    const auto it = FLog[AIndex].Headers.find(AName);
    return it == FLog[AIndex].Headers.end() ? "<absent>" : it->second;
  }

  // Sleeps up to AMs in small steps; false once the server is stopping.
  bool Pause(int AMs) const
  {
    for (int t = 0; t < AMs && !Stopping; t += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !Stopping;
  }

  std::atomic<bool> Stopping{false};

private:
  bool FTls;
  std::unique_ptr<httplib::Server> FServer;
  std::thread FThread;
  int FPort = 0;
  mutable std::mutex FLock;
  std::map<std::string, THandler> FRoutes;
  std::vector<TLoggedRequest> FLog;
};

} // namespace kivResourceTest
