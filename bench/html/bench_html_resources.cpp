// kiv_bench_html_resources: the resource loader against curl and its own budgets.
//  - 200 images of 100 KB from a loopback cpp-httplib server, fetched by a fresh loader on 16
//    threads, beside Debian curl --parallel --parallel-max 16 on the same URLs: ratio at most
//    1.5; the peak resident growth of the loader's run at most 48 MiB (the served bodies are made
//    before the baseline, the loader's cache keeps all 200);
//  - a fresh cache hit under 10 us;
//  - at least 10^6 sanitised download names per second;
//  - a 200 MB download (DownloadToDirectory) beside curl -o of the same URL: ratio at most 1.5,
//    resident growth below 4 MiB (the body is streamed by the server from one 64 KB block);
//  - saving a cookie store of 3,300 cookies under 20 ms.
// Run by hand (never by ctest); exit code 1 when a budget is missed.
#include "html/pipeline/resources/uHtmlViewerBrowserResources.h"
#include "html/resources/kivResourceTestServer.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace kivHtml;

namespace {

// Runs the loader and the HTTP server in one process, so the memory figures from /proc cover both,
// while curl runs as a child process and is not counted. main works through its sections in order,
// and no loader object is shared between them. Sections that repeat their work keep the lowest
// time and the highest memory growth. A missed budget only clears a flag and the run goes on, so
// the later figures are still printed, while a failed fetch, download or save ends it at once with
// exit code 1.
double NowMs() { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Takes the field name with its colon and cuts it off the matching line: "VmRSS:   5120 kB" is
// trimmed to "5120 kB" and its first word gives 5120. The result is -1 when the file can't be
// opened or has no such field.
long StatusKb(const char *AField)
{
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(AField))
      return line.mid(qsizetype(strlen(AField))).trimmed().split(' ').first().toLong();
  return -1;
}

// Writing 5 to clear_refs makes the kernel set VmHWM back to the current resident size. Without it
// a peak left by earlier work would count as growth of the next measurement. If the file can't be
// opened, the old peak stays.
void ResetPeak()
{
  QFile f("/proc/self/clear_refs");
  if (f.open(QIODevice::WriteOnly))
    f.write("5");
}

} // namespace

int main()
{
  bool ok = true;
  kivResourceTest::TResourceServer srv;
  constexpr int kImages = 200;
  constexpr int kThreads = 16;
  QStringList urls;
  for (int i = 0; i < kImages; ++i) {
    std::string body(100 * 1024, char('A' + i % 26));
    // The fill letter repeats every 26 images, so the first byte tells them apart: images 0 and 26
    // are both filled with A but begin with bytes 0 and 26.
    body[0] = char(i);
    srv.Static("/img" + std::to_string(i) + ".png", body, {{"Cache-Control", "max-age=600"}});
    urls << srv.Url("/img" + std::to_string(i) + ".png");
  }

  // curl first (warms the server's threads the same way for both).
  QTemporaryDir dir;
  QFile cfg(dir.filePath("curl.cfg"));
  cfg.open(QIODevice::WriteOnly);
  for (const QString &u : urls)
    cfg.write("url = \"" + u.toUtf8() + "\"\noutput = \"/dev/null\"\n");
  // Closing flushes the list to disk before curl reads it through -K.
  cfg.close();
  double curlMs = 1e18;
  for (int round = 0; round < 3; ++round) {
    QProcess curl;
    curl.setStandardOutputFile(QProcess::nullDevice());
    curl.setStandardErrorFile(QProcess::nullDevice());
    // The clock starts before the process does, so curl's time includes its own start-up.
    const double t0 = NowMs();
    curl.start("curl", {"-s", "--no-progress-meter", "--noproxy", "*", "--parallel", "--parallel-max", "16", "-K",
                        cfg.fileName()});
    curl.waitForFinished(120000);
    curlMs = std::min(curlMs, NowMs() - t0);
    const int rc = curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1;
    if (rc != 0) {
      std::printf("curl failed: %d\n", rc);
      return 1;
    }
  }

  double oursMs = 1e18;
  long growthKb = 0;
  for (int round = 0; round < 3; ++round) {
    ResetPeak();
    // The baseline is taken after the reset and before the loader exists, so the growth includes
    // building the loader.
    const long before = StatusKb("VmRSS:");
    {
      // A new loader in each round starts without the images of the round before. Both limits lie
      // above what a round brings in: 200 images, together about 19.5 MiB.
      THtmlBrowserResourceLoader loader(256, 64 << 20);
      THtmlBrowserLoaderSettings s;
      s.AllowPrivateHosts = true;
      loader.SetSettings(s);
      std::atomic<int> failures{0};
      const double t0 = NowMs();
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
          // Each thread steps by the thread count, so no image is fetched twice and no lock is
          // needed: thread 0 takes 0, 16, up to 192 (13 images), thread 15 takes 15, 31, up to 191
          // (12 images).
          for (int i = t; i < kImages; i += kThreads) {
            QByteArray b;
            QString f, m;
            if (!loader.FetchBytes(urls[i], b, f, m, THtmlBrowserResourceKind::hbrkImage, {}, THtmlBrowserFetchPolicy(true)) ||
                b.size() != 100 * 1024)
              ++failures;
          }
        });
      // All threads must have ended before the clock, the peak and the failure count are read.
      for (auto &th : threads)
        th.join();
      oursMs = std::min(oursMs, NowMs() - t0);
      growthKb = std::max(growthKb, StatusKb("VmHWM:") - before);
      if (failures) {
        std::printf("%d fetches failed\n", failures.load());
        return 1;
      }
    }
  }
  const double ratio = oursMs / curlMs;
  std::printf("200 x 100 KB on 16 threads: loader %.1f ms, curl --parallel %.1f ms, ratio %.2f (budget 1.5)\n", oursMs,
              curlMs, ratio);
  std::printf("peak resident growth of the loader's run: %.1f MiB (budget 48)\n", growthKb / 1024.0);
  ok = ok && ratio <= 1.5 && growthKb <= 48 * 1024;

  // Fresh cache hits.
  {
    THtmlBrowserResourceLoader loader(256, 64 << 20);
    THtmlBrowserLoaderSettings s;
    s.AllowPrivateHosts = true;
    loader.SetSettings(s);
    QByteArray b;
    QString f, m;
    // This fetch fills the cache and stays outside the timing; the loop below asks for the same
    // URL, which the server marked as valid for 600 seconds.
    loader.FetchBytes(urls[0], b, f, m, THtmlBrowserResourceKind::hbrkImage, {}, THtmlBrowserFetchPolicy(true));
    constexpr int kHits = 200000;
    const double t0 = NowMs();
    // 200,000 hits of 102,400 bytes add up to 20,480,000,000, more than 32 bits hold.
    int64_t sum = 0;
    for (int i = 0; i < kHits; ++i) {
      loader.FetchBytes(urls[0], b, f, m, THtmlBrowserResourceKind::hbrkImage, {}, THtmlBrowserFetchPolicy(true));
      sum += b.size();
    }
    const double us = (NowMs() - t0) * 1000.0 / kHits;
    std::printf("fresh cache hit: %.2f us (budget 10), %lld bytes seen\n", us, static_cast<long long>(sum));
    ok = ok && us < 10.0;
  }

  // Sanitised names.
  {
    // The literal is split after \xBC because the b and e that follow are hex digits and would be
    // read as part of the escape.
    const QStringList names = {"..\\..\\evil.exe", "con.txt", "Rechnung 2026-03 (Kopie).pdf",
                               QString::fromUtf8("in\xE2\x80\xAEtxt.exe"), QString(300, u'a'),
                               QString::fromUtf8("\xC3\xBC" "bersicht \xE2\x82\xAC.xlsx"), ".profile", "report.pdf. . ."};
    constexpr int kNames = 1000000;
    const double t0 = NowMs();
    // Printing the summed lengths later keeps the results in use, so the calls can't be dropped as
    // dead code.
    qsizetype total = 0;
    for (int i = 0; i < kNames; ++i)
      total += SanitizeDownloadFileName(names[i % names.size()]).size();
    const double perSecond = kNames / ((NowMs() - t0) / 1000.0);
    std::printf("sanitised names: %.2f million per second (budget 1), %lld units\n", perSecond / 1e6,
                static_cast<long long>(total));
    ok = ok && perSecond >= 1e6;
  }
  // One large download, streamed to the folder, beside curl -o.
  {
    constexpr int64_t kBig = 200LL * 1000 * 1000;
    static const std::string block(64 * 1024, 'd');
    srv.On("/big.bin", [](const httplib::Request &, httplib::Response &r) {
      r.set_content_provider(size_t(kBig), "application/octet-stream",
                             [](size_t AOffset, size_t ALength, httplib::DataSink &ASink) {
                               // The server calls this again until the whole length is sent: 3,051
                               // full blocks of 65,536 bytes, then a last one of 49,664. The
                               // offset doesn't matter, as all bytes are the same.
                               const size_t n = std::min(ALength, block.size());
                               (void)AOffset;
                               return ASink.write(block.data(), n);
                             });
    });
    QTemporaryDir out;
    const QString url = srv.Url("/big.bin");
    double curlBig = 1e18, oursBig = 1e18;
    long bigGrowthKb = 0;
    for (int round = 0; round < 3; ++round) {
      const QString theirs = out.filePath("curl.bin");
      QProcess curl;
      const double t0 = NowMs();
      curl.start("curl", {"-s", "--noproxy", "*", "-o", theirs, url});
      curl.waitForFinished(300000);
      curlBig = std::min(curlBig, NowMs() - t0);
      if (QFileInfo(theirs).size() != kBig) {
        std::printf("curl download incomplete\n");
        return 1;
      }
      QFile::remove(theirs);

      THtmlBrowserResourceLoader loader(16, 1 << 20);
      THtmlBrowserLoaderSettings s;
      s.AllowPrivateHosts = true;
      loader.SetSettings(s);
      // The reset comes after curl's run and the loader's construction, so only the download
      // itself counts as growth.
      ResetPeak();
      const long before = StatusKb("VmRSS:");
      THtmlBrowserDownloadResult d;
      const double t1 = NowMs();
      const bool done = loader.DownloadToDirectory(url, out.path(), d, kBig, "big.bin");
      oursBig = std::min(oursBig, NowMs() - t1);
      bigGrowthKb = std::max(bigGrowthKb, StatusKb("VmHWM:") - before);
      if (!done || d.Size != kBig) {
        std::printf("loader download failed\n");
        return 1;
      }
      // Removing both files lets each round begin without the results of the last.
      QFile::remove(d.FullPath);
    }
    const double bigRatio = oursBig / curlBig;
    std::printf("200 MB download: loader %.1f ms, curl -o %.1f ms, ratio %.2f (budget 1.5); resident growth %.2f MiB "
                "(budget 4)\n",
                oursBig, curlBig, bigRatio, bigGrowthKb / 1024.0);
    ok = ok && bigRatio <= 1.5 && bigGrowthKb < 4 * 1024;
  }

  // Saving a store of 3,300 cookies (forced, so every round writes).
  {
    QTemporaryDir store;
    THtmlBrowserResourceLoader loader(16, 1 << 20);
    loader.ConfigurePersistentCookies(store.filePath("c.json"));
    // Dividing by 50 spreads the cookies over 66 hosts, h0 to h65, with 50 each. No request is
    // sent here, so the loader needs no settings.
    for (int i = 0; i < 3300; ++i)
      loader.CookieJar().SetCookieFromHeader(QUrl(QString("http://h%1.example.com/").arg(i / 50)),
                                             QString("c%1=%2; Max-Age=3600").arg(i).arg(i * 7919).toUtf8());
    double best = 1e18;
    for (int round = 0; round < 10; ++round) {
      const double t0 = NowMs();
      if (!loader.SavePersistentCookies(true)) {
        std::printf("saving the store failed\n");
        return 1;
      }
      best = std::min(best, NowMs() - t0);
    }
    // Timed separately to show how much of a save goes into building the text.
    double serialise = 1e18;
    for (int round = 0; round < 10; ++round) {
      const double t0 = NowMs();
      const QString text = loader.SerializeCookies();
      serialise = std::min(serialise, NowMs() - t0);
      if (text.isEmpty())
        return 1;
    }
    std::printf("saving 3,300 cookies: %.2f ms (budget 20), %lld bytes; the JSON text alone %.2f ms, the rest is "
                "writing, fsync of file and folder, reading back\n",
                best, static_cast<long long>(QFileInfo(store.filePath("c.json")).size()), serialise);
    ok = ok && best < 20.0;
  }
  // The last reset was in the third download round, so this peak covers that download and the
  // cookie section, not the images.
  std::printf("peak resident (VmHWM since the last reset): %.1f MiB\n", StatusKb("VmHWM:") / 1024.0);
  std::printf("%s\n", ok ? "all budgets met" : "budget missed");
  return ok ? 0 : 1;
}
