// The HTTP front of a running kivERPServer under requests no client of ours sends: bodies over
// the limit in every transfer coding, bodies where none belongs, forms. Plain HTTP on loopback,
// spoken over a bare socket, so every byte is the test's own.
#include <gtest/gtest.h>

#include "kivE2eRohClient.h"
#include "kivServerFixture.h"

#include "platform/remoting/kivRemoting.Message.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>
#include <thread>

using kivTest::TKivServer;

namespace {

class TSocket {
public:
  explicit TSocket(int APort)
  {
    FFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(APort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      ::close(FFd);
      FFd = -1;
    }
  }
  ~TSocket()
  {
    if (FFd >= 0)
      ::close(FFd);
  }
  bool Offen() const { return FFd >= 0; }
  bool Senden(const QByteArray &ADaten)
  {
    qsizetype ab = 0;
    while (ab < ADaten.size()) {
      const ssize_t n = ::send(FFd, ADaten.constData() + ab, size_t(ADaten.size() - ab), MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      ab += n;
    }
    return true;
  }
  // Everything until the peer closes or nothing came for AStilleMs.
  QByteArray LesenBisStille(int AStilleMs = 3000, bool *AGeschlossen = nullptr)
  {
    QByteArray r;
    for (;;) {
      pollfd p{FFd, POLLIN, 0};
      if (::poll(&p, 1, AStilleMs) <= 0)
        break;
      char puffer[65536];
      const ssize_t n = ::recv(FFd, puffer, sizeof puffer, 0);
      if (n <= 0) {
        if (AGeschlossen)
          *AGeschlossen = true;
        break;
      }
      r.append(puffer, n);
    }
    return r;
  }
  int Fd() const { return FFd; }

private:
  int FFd = -1;
};

// Peak resident memory of a process in KiB.
qint64 SpitzeKiB(qint64 APid)
{
  QFile f(QStringLiteral("/proc/%1/status").arg(APid));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &z : f.readAll().split('\n'))
    if (z.startsWith("VmHWM:"))
      return z.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

QByteArray Umschlag()
{
  kivRemoting::TMessage m;
  m.InitializeRequest(QStringLiteral("kivERP"), QStringLiteral("LoginService"), QStringLiteral("GetRechte"));
  return kivRemoting::Encode(m);
}

QByteArray Kopf(const char *AMethode, const char *APfad, const QByteArray &AFelder)
{
  return QByteArray(AMethode) + ' ' + APfad + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-kiverp-remoting\r\n" +
         AFelder + "\r\n";
}

QByteArray Stueck(const QByteArray &ADaten)
{
  return QByteArray::number(ADaten.size(), 16) + "\r\n" + ADaten + "\r\n";
}

class HttpFeindlich : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    // A sanitizer build keeps freed blocks in a quarantine of 256 MiB by default, which would
    // hide the peak the body limit is about; the server's quarantine is kept small here.
    const QByteArray alt = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", alt + (alt.isEmpty() ? "" : ":") + "quarantine_size_mb=8");
    FServer = new TKivServer({QStringLiteral("--http")});
    if (alt.isNull())
      qunsetenv("ASAN_OPTIONS");
    else
      qputenv("ASAN_OPTIONS", alt);
  }
  static void TearDownTestSuite()
  {
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(FServer->Laeuft()) << FServer->Fehler().toStdString(); }

  // The server still answers a well-formed envelope on a new connection.
  void AntwortetNoch()
  {
    TSocket s(FServer->Port());
    ASSERT_TRUE(s.Offen());
    const QByteArray u = Umschlag();
    ASSERT_TRUE(s.Senden(Kopf("POST", "/bin", "Content-Length: " + QByteArray::number(u.size()) + "\r\n") + u));
    const QByteArray a = s.LesenBisStille(1000);
    EXPECT_TRUE(a.startsWith("HTTP/1.1 500")) << a.left(200).constData(); // no session: an error envelope
    EXPECT_TRUE(a.contains("Session expired or not found"));
  }

  static TKivServer *FServer;
};
TKivServer *HttpFeindlich::FServer = nullptr;

} // namespace

// 512 MiB sent chunked without signing in: refused with 413 once the limit is passed, the
// connection closed, and the server never held much more than the limit.
TEST_F(HttpFeindlich, ZuGrosserStueckweiserInhaltWirdBeimEintreffenAbgewiesen)
{
  TSocket s(FServer->Port());
  ASSERT_TRUE(s.Offen());
  ASSERT_TRUE(s.Senden(Kopf("POST", "/bin", "Transfer-Encoding: chunked\r\n")));
  std::atomic<bool> fertig{false};
  std::atomic<qint64> gesendet{0};
  std::thread sender([&] {
    const QByteArray stueck = Stueck(QByteArray(1 << 20, 'A'));
    for (int i = 0; i < 512 && !fertig; ++i) {
      if (!s.Senden(stueck))
        break;
      gesendet += 1 << 20;
    }
  });
  bool geschlossen = false;
  // The answer comes once the server has read past the limit, which on a loaded machine may take
  // a while; it never comes when the whole body is read.
  const QByteArray antwort = s.LesenBisStille(60000, &geschlossen);
  fertig = true;
  ::shutdown(s.Fd(), SHUT_RDWR);
  sender.join();
  EXPECT_TRUE(antwort.startsWith("HTTP/1.1 413")) << antwort.left(200).constData();
  EXPECT_TRUE(geschlossen);
  EXPECT_LT(gesendet.load(), qint64(200) << 20);
  // The limit, the start-up data and what a sanitizer build keeps of freed blocks; reading the
  // whole body would need more than 512 MiB.
  EXPECT_LT(SpitzeKiB(FServer->Pid()), 300 * 1024);
  AntwortetNoch();
}

// A chunked envelope within the limit is read like one with a Content-Length.
TEST_F(HttpFeindlich, StueckweiserUmschlagImRahmenWirdGelesen)
{
  TSocket s(FServer->Port());
  ASSERT_TRUE(s.Offen());
  const QByteArray u = Umschlag();
  ASSERT_TRUE(s.Senden(Kopf("POST", "/bin", "Transfer-Encoding: chunked\r\n") + Stueck(u.left(10)) + Stueck(u.mid(10)) + "0\r\n\r\n"));
  const QByteArray a = s.LesenBisStille(1000);
  EXPECT_TRUE(a.startsWith("HTTP/1.1 500")) << a.left(200).constData();
  EXPECT_TRUE(a.contains("Session expired or not found"));
}

// Requests refused from their head alone: none of their body is read.
TEST_F(HttpFeindlich, KopfAlleinEntscheidet)
{
  struct Fall {
    QByteArray Anfrage;
    const char *Status;
  } faelle[] = {
      {Kopf("POST", "/bin", "Content-Length: 1000000000000\r\n"), "HTTP/1.1 413"},
      {Kopf("POST", "/bin", "Content-Length: 67108865\r\n"), "HTTP/1.1 413"},
      {Kopf("POST", "/bin", "Content-Length: 12abc\r\n"), "HTTP/1.1 400"},
      {Kopf("POST", "/bin", "Content-Length: 5\r\nContent-Length: 6\r\n"), "HTTP/1.1 400"},
      {Kopf("POST", "/", "Content-Length: 10\r\n").replace("application/x-kiverp-remoting", "multipart/form-data; boundary=x"),
       "HTTP/1.1 415"},
      {Kopf("PUT", "/bin", "Transfer-Encoding: chunked\r\n"), "HTTP/1.1 404"},
      {Kopf("POST", "/anderes", "Transfer-Encoding: chunked\r\n"), "HTTP/1.1 404"},
      {Kopf("GET", "/sso/token", "Content-Length: 100000000\r\n"), "HTTP/1.1 404"},
      {Kopf("GET", "/bin", "Content-Length: 100000000\r\n"), "HTTP/1.1 404"},
  };
  for (const Fall &f : faelle) {
    TSocket s(FServer->Port());
    ASSERT_TRUE(s.Offen());
    ASSERT_TRUE(s.Senden(f.Anfrage));
    bool geschlossen = false;
    const QByteArray a = s.LesenBisStille(5000, &geschlossen);
    EXPECT_TRUE(a.startsWith(f.Status)) << f.Anfrage.left(60).constData() << " -> " << a.left(100).constData();
    EXPECT_TRUE(geschlossen) << f.Anfrage.left(60).constData();
  }
  AntwortetNoch();
}

// A head that never ends is cut off at the limit with 431, not read to its end (100 MiB of
// header lines were once read whole and answered 500).
TEST_F(HttpFeindlich, EndloseKopfzeilenWerdenMit431Abgeschnitten)
{
  TSocket s(FServer->Port());
  ASSERT_TRUE(s.Offen());
  ASSERT_TRUE(s.Senden("POST /bin HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  std::atomic<bool> fertig{false};
  std::atomic<qint64> gesendet{0};
  std::thread sender([&] {
    QByteArray zeilen;
    for (int i = 0; i < 1024; ++i)
      zeilen += "X-Fuell-" + QByteArray::number(i) + ": " + QByteArray(1000, 'a') + "\r\n";
    while (!fertig && gesendet < (qint64(100) << 20)) {
      if (!s.Senden(zeilen))
        break;
      gesendet += zeilen.size();
    }
  });
  bool geschlossen = false;
  const QByteArray antwort = s.LesenBisStille(20000, &geschlossen);
  fertig = true;
  ::shutdown(s.Fd(), SHUT_RDWR);
  sender.join();
  EXPECT_TRUE(antwort.startsWith("HTTP/1.1 431")) << antwort.left(200).constData();
  EXPECT_TRUE(geschlossen);
  EXPECT_LT(gesendet.load(), qint64(32) << 20);
  AntwortetNoch();
}

namespace {

qint64 ProcKiB(qint64 APid, const char *AFeld)
{
  QFile f(QStringLiteral("/proc/%1/status").arg(APid));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &z : f.readAll().split('\n'))
    if (z.startsWith(AFeld))
      return z.mid(int(qstrlen(AFeld))).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// The slowest of a signed-in user's reads while AAngriff runs, in milliseconds.
qint64 LangsamsterAufruf(kivTest::TRohClient &AClient, const std::function<bool()> &AWeiter)
{
  qint64 langsamster = 0;
  int aufrufe = 0;
  while (AWeiter() || aufrufe < 3) {
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(AClient.Text(QStringLiteral("LoginService"), QStringLiteral("GetRechte")), QStringLiteral("*:*"));
    langsamster = std::max(langsamster, t.elapsed());
    ++aufrufe;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return langsamster;
}

} // namespace

// 64 connections that drip a header line now and then and 64 that send a large body without
// signing in: a signed-in user's reads still answer at once, the server's memory stays within
// 512 MiB of idle, and the dripping connections are closed once their head's time is up.
TEST(HttpVerbindungen, LangsameUndUebergrosseVerbindungenHaltenNiemandenAuf)
{
  TKivServer server({QStringLiteral("--http")});
  ASSERT_TRUE(server.Laeuft()) << server.Fehler().toStdString();
  kivTest::TRohClient client(server);
  ASSERT_TRUE(client.Anmelden(server.AdminLogin(), server.AdminPasswort()));
  client.Text(QStringLiteral("LoginService"), QStringLiteral("GetRechte"));
  const qint64 leerlauf = ProcKiB(server.Pid(), "VmRSS:");

  std::atomic<bool> ende{false};
  std::atomic<int> tropfenZu{0}, grossZu{0};
  std::vector<std::thread> angreifer;
  // The dripping goes on until the server closes the connection (10 s after its head began), or
  // for at most 40 s: a loaded machine may close late, a server that never closes fails.
  const QDeadlineTimer tropfenGrenze(40000);
  for (int i = 0; i < 64; ++i)
    angreifer.emplace_back([&] {
      TSocket s(server.Port());
      if (!s.Senden("POST /bin HTTP/1.1\r\nHost: 127.0.0.1\r\n"))
        return;
      for (int n = 0; !tropfenGrenze.hasExpired(); ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!s.Senden("X-Tropfen-" + QByteArray::number(n) + ": a\r\n")) {
          ++tropfenZu;
          return;
        }
      }
    });
  for (int i = 0; i < 64; ++i)
    angreifer.emplace_back([&] {
      TSocket s(server.Port());
      if (!s.Senden(Kopf("POST", "/bin", "Content-Length: 67108864\r\n") + Umschlag()))
        return;
      const QByteArray mib(1 << 20, 'B');
      for (int n = 0; n < 32 && !ende; ++n)
        if (!s.Senden(mib)) {
          ++grossZu;
          return;
        }
      s.LesenBisStille(20000);
    });
  QElapsedTimer uhr;
  uhr.start();
  const qint64 langsamster = LangsamsterAufruf(client, [&] { return uhr.elapsed() < 13000; });
  ende = true;
  for (std::thread &t : angreifer)
    t.join();
  const qint64 spitze = ProcKiB(server.Pid(), "VmHWM:");
  std::printf("Langsamster Aufruf %lld ms, Speicher im Leerlauf %lld KiB, Spitze %lld KiB\n", langsamster, leerlauf, spitze);
  // A server held up by the dripping heads would stall a read for their whole 10 s deadline; half
  // of that leaves room for a loaded machine without letting the fault through.
  EXPECT_LT(langsamster, 5000);
  EXPECT_LT(spitze - leerlauf, 512 * 1024);
  EXPECT_EQ(tropfenZu.load(), 64) << "the head deadline closes every dripping connection";
  EXPECT_EQ(grossZu.load(), 64) << "a large body without a session is refused";
}

// The same over TLS with 64 connections that never start their handshake.
TEST(HttpVerbindungen, HaengenderHandshakeHaeltNiemandenAuf)
{
  TKivServer server;
  ASSERT_TRUE(server.Laeuft()) << server.Fehler().toStdString();
  std::vector<std::unique_ptr<TSocket>> stumm;
  for (int i = 0; i < 64; ++i) {
    stumm.push_back(std::make_unique<TSocket>(server.Port()));
    ASSERT_TRUE(stumm.back()->Offen());
  }
  QElapsedTimer uhr;
  uhr.start();
  kivTest::TRohClient client(server);
  ASSERT_TRUE(client.Anmelden(server.AdminLogin(), server.AdminPasswort()));
  LangsamsterAufruf(client, [&] { return uhr.elapsed() < 3000; });
  // A sign-in served in line behind a hanging handshake could only go on once that handshake's
  // 10 s were up and the server had closed it. So while every silent connection is still open
  // the reads above cannot have waited for one, however slow the machine; a clock bound would
  // fail a loaded machine and prove less.
  int offenNachAufrufen = 0;
  for (auto &s : stumm) {
    bool geschlossen = false;
    s->LesenBisStille(0, &geschlossen);
    offenNachAufrufen += geschlossen ? 0 : 1;
  }
  EXPECT_EQ(offenNachAufrufen, 64) << "sign-in and reads done after " << uhr.elapsed() << " ms";
  // The handshake's time is up after 10 s: the server closes them.
  int zu = 0;
  for (auto &s : stumm) {
    bool geschlossen = false;
    s->LesenBisStille(std::max<qint64>(100, 16000 - uhr.elapsed()), &geschlossen);
    zu += geschlossen ? 1 : 0;
  }
  EXPECT_EQ(zu, 64);
}
