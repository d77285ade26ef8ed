// The update download on loopback: a 512 MiB setup from the TLS test server (cpp-httplib on
// 127.0.0.1, CA and certificate made with openssl at start), downloaded, bounded, hashed while
// writing and checked by DownloadAndVerify, against its peer: the curl tool writing the same URL to
// a file and sha256sum hashing that file afterwards. Each round runs ours and right after it the
// peer, so both meet the same machine load; both must have produced the same SHA-256 before a
// ratio is printed. Targets: ratio ours / peer at most 1.3; the resident memory grows by less than
// 16 MiB during our download (the file is never held in memory); the re-hash of the setup right
// before it is started (LaunchInstaller, the start of the stand-in setup included) under 2 s.
//
// Release build with tests (the update test seam) and benchmarks:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BENCH=ON -DKIV_TESTS=ON
//   build-bench/bench/shell/kiv_bench_shell_update
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "kivUpdateTestUmgebung.h"

using namespace kivUpdateTest;

namespace {

long BenchRssKb()
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &z : f.readAll().split('\n'))
    if (z.startsWith("VmRSS:"))
      return z.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

double BenchMedian(std::vector<double> AWerte)
{
  std::sort(AWerte.begin(), AWerte.end());
  return AWerte[AWerte.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  QTemporaryDir sandbox;
  qputenv("XDG_RUNTIME_DIR", (sandbox.path() + QStringLiteral("/run")).toLocal8Bit());
  QDir().mkpath(sandbox.path() + QStringLiteral("/run"));
  QFile::setPermissions(sandbox.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (!Schluessel().Ok) {
    std::fprintf(stderr, "openssl could not make the keys\n");
    return 2;
  }
  // The stand-in setup padded to 512 MiB: still an ELF of this build.
  QByteArray setup = TestSetup();
  const qsizetype groesse = qsizetype(512) << 20;
  setup.append(QByteArray(groesse - setup.size(), '\0'));
  TUpdateServer server;
  server.Datei("gross.run", setup);
  TKonstantenSicherung konstanten(server.Port());
  const TERPUpdateInfo angebot = Angebot(setup, QStringLiteral("gross.run"), server.Url("/datei/gross.run"));
  const QString erwartet = angebot.ChecksumSha256;
  setup.clear();
  setup.squeeze();

  const int runden = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  std::vector<double> unsere, peer;
  long rssZuwachs = 0;
  QString datei;
  const QString peerDatei = sandbox.path() + QStringLiteral("/peer.run");
  for (int r = 0; r < runden; ++r) {
    QString fehler;
    const long vorher = BenchRssKb();
    QElapsedTimer t;
    t.start();
    TERPUpdateInstaller inst(nullptr, nullptr);
    if (!inst.DownloadAndVerify(angebot, datei, fehler)) {
      std::fprintf(stderr, "download failed: %s\n", qPrintable(fehler));
      return 1;
    }
    unsere.push_back(double(t.nsecsElapsed()) / 1e6);
    rssZuwachs = std::max(rssZuwachs, BenchRssKb() - vorher);

    t.restart();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {"-sS", "--cacert", Schluessel().CaPem, "-o", peerDatei, server.Url("/datei/gross.run")});
    curl.waitForFinished(-1);
    QProcess sha;
    sha.start(QStringLiteral("sha256sum"), {peerDatei});
    sha.waitForFinished(-1);
    peer.push_back(double(t.nsecsElapsed()) / 1e6);
    const QString peerHash = QString::fromLatin1(sha.readAllStandardOutput()).section(u' ', 0, 0);
    if (curl.exitCode() != 0 || peerHash.compare(erwartet, Qt::CaseInsensitive) != 0) {
      std::fprintf(stderr, "the peer did not produce the same file (curl %d, %s)\n", curl.exitCode(), qPrintable(peerHash));
      return 1;
    }
    QFile::remove(peerDatei);
  }
  const double u = BenchMedian(unsere), p = BenchMedian(peer);
  std::printf("download+verify 512 MiB: %.0f ms (median of %d), curl + sha256sum: %.0f ms, ratio %.2f (target <= 1.30)\n", u,
              runden, p, u / p);
  std::printf("resident memory growth during the download: %ld KiB (target < 16384)\n", rssZuwachs);

  // The re-hash right before the start, the stand-in setup writing to /dev/null.
  qputenv("KIV_UPDATE_MARKER", "/dev/null");
  const TERPPendingUpdate wartend{datei, angebot.FileSize, erwartet.toLower()};
  QElapsedTimer t;
  t.start();
  QString fehler;
  const bool gestartet = TERPUpdateInstaller::LaunchInstaller(wartend, QStringLiteral("/opt/kivERP/bin/kivERPClient"), fehler);
  const double start = double(t.nsecsElapsed()) / 1e6;
  std::printf("re-hash and start of the setup: %.0f ms (%s; target < 2000)\n", start, gestartet ? "started" : qPrintable(fehler));
  const bool ok = gestartet && u / p <= 1.3 && rssZuwachs < 16384 && start < 2000;
  std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
  return ok ? 0 : 1;
}
