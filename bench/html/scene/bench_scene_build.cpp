// Sections of the scene's foundations: 100,000 text-token keys and 100,000 cell content keys
// (150 ms each), a million measurement-cache lookups from four threads, the box blur of radius 12
// on 2048 x 2048 (60 ms) beside Pillow's BoxBlur (ratio printed), the body background scan of a
// 5 MB newsletter (30 ms) and of sheets of 12,500 and 50,000 rules (the larger at most 5 times the
// smaller), with the peak resident growth of the scan (at most 2 MB per MB of HTML), and 1,000
// stores into the decoded-bitmap cache (pixels at most 192 MiB).
#include "bench_scene.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "html/scene/kivHtml.SceneBackground.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeys.h"

using namespace kivHtml;

namespace {

// The text differs by index, and every seventh token (0, 7, 14 and so on) also carries a link, so
// the keys are built from tokens both with and without one.
THtmlTextLayoutToken SceneBuildToken(int AIndex)
{
  THtmlTextLayoutToken t;
  t.Text = QStringLiteral("word%1 ").arg(AIndex);
  t.EditStyle().FontFamily = QStringLiteral("Arial, Helvetica, sans-serif");
  t.EditStyle().FontSize = 14;
  t.EditStyle().FontColor = 0xFF222222u;
  t.EditStyle().LineHeight = 20;
  t.EditStyle().LinkHref = AIndex % 7 == 0 ? QStringLiteral("https://example.com/a") : QString();
  t.EditStyle().PrimaryScript = QStringLiteral("latin");
  t.ClusterCount = 6;
  return t;
}

THtmlLayoutCell SceneBuildCell(int AIndex)
{
  THtmlLayoutCell c;
  c.Text = QStringLiteral("Cell text number %1 with a few words").arg(AIndex);
  c.FontFamily = QStringLiteral("Arial");
  c.FontSize = 13;
  c.PaddingLeft = c.PaddingRight = 8;
  c.WidthPercent = 50;
  c.BackgroundColor = 0xFFF0F0F0u;
  return c;
}

// Tokens and cells are built before the clock starts, so the timed loops cover only making the
// keys and adding up their sizes. Each of the 1,000 inputs is used 100 times per run.
bool RunKeys()
{
  bool ok = true;
  std::vector<THtmlTextLayoutToken> tokens;
  std::vector<THtmlLayoutCell> cells;
  for (int i = 0; i < 1000; ++i) {
    tokens.push_back(SceneBuildToken(i));
    cells.push_back(SceneBuildCell(i));
  }
  const double tokenMs = kivSceneBench::SceneBenchBestMs([&] {
    qsizetype total = 0;
    for (int i = 0; i < 100000; ++i)
      total += MakeTextMeasureKey(tokens[size_t(i % 1000)]).size();
    // The keys must add up to 3,200,000 characters, 32 per key on average. Using the sum also
    // keeps the calls from being dropped as unused work, and a mismatch makes SceneBenchBestMs
    // answer -1, reported as a wrong result.
    return total == qsizetype(100000) * 32;
  });
  // The compound assignment does not short-circuit, so the cell keys are still measured and
  // reported after the token keys fail.
  ok &= kivSceneBench::SceneBenchReport("scene keys: 100,000 MakeTextMeasureKey", tokenMs, 150);
  const double cellMs = kivSceneBench::SceneBenchBestMs([&] {
    qsizetype total = 0;
    for (int i = 0; i < 100000; ++i)
      total += MakeCellContentKey(cells[size_t(i % 1000)], QString()).size();
    return total == qsizetype(100000) * 32;
  });
  ok &= kivSceneBench::SceneBenchReport("scene keys: 100,000 MakeCellContentKey", cellMs, 150);
  return ok;
}

// Fills the cache on this thread, then lets four threads read it together. The time is printed
// without a budget; the section passes only when every lookup finds its key.
bool RunCacheLookups()
{
  THtmlSceneLifetime lifetime;
  QStringList keys;
  for (int i = 0; i < 16384; ++i) {
    keys << QStringLiteral("measure|%1|arial|1400").arg(i);
    StoreTextMeasureValue(keys.back(), float(i));
  }
  std::atomic<long> hits{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread counts in a local and adds to the shared atomic once at its end, so the
      // counter itself causes no contention inside the measured loop.
      long local = 0;
      float v = 0;
      // The step 7 shares no factor with the 16,384 keys, so a thread visits each key once before
      // repeating. Thread 1 reads keys 1, 8, 15 and so on, and wraps at i = 2341 to key 4 (16,388
      // modulo 16,384).
      for (int i = 0; i < 250000; ++i)
        local += TryGetTextMeasureValue(keys[(i * 7 + t) % keys.size()], v) ? 1 : 0;
      hits += local;
    });
  // The joins must come before the clock is read and the hits are compared; they also keep keys
  // and hits alive while the threads still refer to them.
  for (std::thread &t : threads)
    t.join();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-60s %9.2f ms wall (%ld hits)\n", "measurement cache: 1,000,000 lookups, 4 threads", ms, hits.load());
  return hits.load() == 1000000;
}

// Blurs the same noise image three times and keeps the best time, which alone decides the result;
// the Pillow figure is only printed beside it.
bool RunBlur()
{
  QImage img(2048, 2048, QImage::Format_ARGB32_Premultiplied);
  uint32_t seed = 1;
  for (int y = 0; y < img.height(); ++y) {
    auto *line = reinterpret_cast<uint32_t *>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      // The fixed seed and the wrapping unsigned arithmetic give the same pixels on each run of
      // the program.
      seed = seed * 1664525u + 1013904223u;
      // The upper 24 bits of the seed become the colour and alpha is forced to 255. With opaque
      // pixels the premultiplied and straight forms are equal, so the PNG written for Pillow holds
      // the same colours.
      line[x] = 0xFF000000u | (seed >> 8);
    }
  }
  const QImage source = img;
  // Only the blur is timed: the copy it works on is made (and its pages touched) before.
  double ms = -1;
  for (int run = 0; run < 3; ++run) {
    // A plain assignment would share the pixels until the first write, which would move the cost
    // of copying into the timed part.
    QImage work = source.copy();
    const double start = kivSceneBench::SceneBenchThreadMs();
    BlurBitmapRegion(work, 12);
    const double took = kivSceneBench::SceneBenchThreadMs() - start;
    // An image left unchanged by the blur counts as a wrong result: the -1 is reported as such and
    // the Pillow comparison is skipped.
    if (work == source)
      return kivSceneBench::SceneBenchReport("blur: BlurBitmapRegion radius 12, 2048 x 2048", -1, 60);
    ms = ms < 0 ? took : std::min(ms, took);
  }
  bool ok = kivSceneBench::SceneBenchReport("blur: BlurBitmapRegion radius 12, 2048 x 2048", ms, 60);
  // The directory is deleted when this object goes out of scope, so it has to outlive the Python
  // process that reads the PNG.
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("blur.png"));
  source.convertToFormat(QImage::Format_ARGB32).save(png);
  QProcess py;
  // The script times only the filter call: start-up, imports and decoding (forced by convert)
  // happen before its clock is read. It also takes the best of three and prints milliseconds.
  py.start(QStringLiteral("/usr/bin/python3"),
           {QStringLiteral("-c"),
            QStringLiteral("import sys,time\nfrom PIL import Image, ImageFilter\nimg=Image.open(sys.argv[1]).convert('RGBA')\n"
                           "best=1e9\nfor i in range(3):\n  t=time.process_time(); img.filter(ImageFilter.BoxBlur(12)); "
                           "best=min(best,time.process_time()-t)\nprint(best*1000)"),
            png});
  // A Python that does not start, exits with an error or runs past 120 seconds only prints the
  // line below; the section's result stays that of the blur.
  if (py.waitForFinished(120000) && py.exitCode() == 0) {
    const double pil = QString::fromUtf8(py.readAllStandardOutput()).trimmed().toDouble();
    std::printf("%-60s %9.2f ms (ours / Pillow %.2f)\n", "blur: Pillow ImageFilter.BoxBlur(12), 2048 x 2048", pil,
                pil > 0 ? ms / pil : 0.0);
  } else {
    std::printf("%-60s not available (python3-pil)\n", "blur: Pillow ImageFilter.BoxBlur(12)");
  }
  return ok;
}

// The size is counted in QString characters, which equals UTF-8 bytes here because the text is all
// ASCII. The result ends slightly above ABytes, since the last block is added whole and the
// closing tags follow.
QString SceneBuildNewsletter(int ABytes)
{
  QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>");
  for (int i = 0; i < 200; ++i)
    html += QStringLiteral(".c%1 td{padding:4px;color:#333} @media (max-width:600px){.c%1{width:100%!important}}\n").arg(i);
  // This wrapper holds the only background in the document; the body has just a margin.
  // RunBackground therefore expects 0xFFEEEEEE.
  html += QStringLiteral("</style></head><body style=\"margin:0\"><div class=\"wrap\" style=\"background:#eeeeee\">");
  int i = 0;
  // The block number wraps at 200, so each class used here has its rules in the sheet above.
  while (html.size() < ABytes) {
    html += QStringLiteral("<div class=\"c%1\"><table width=\"600\" cellpadding=\"0\"><tr><td style=\"font-family:Arial;"
                           "font-size:14px;line-height:20px\"><img src=\"https://img.example.com/%1.png\" width=\"600\" "
                           "height=\"200\" alt=\"\"><p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
                           "eiusmod tempor &amp; incididunt ut labore.</p><!-- block %1 --></td></tr></table></div>\n")
                .arg(i++ % 200);
  }
  html += QStringLiteral("</div>\n</body></html>");
  return html;
}

// Puts the one background rule behind ARules rules that set only a text colour.
QString SceneBuildSheet(int ARules)
{
  QString html = QStringLiteral("<html><head><style>");
  // The colour is the index modulo 4096 as three padded hex digits, so rule 10 reads .r10
  // a{color:#00a} and rule 4097 gets 001.
  for (int i = 0; i < ARules; ++i)
    html += QStringLiteral(".r%1 a{color:#%2}").arg(i).arg(i % 4096, 3, 16, QLatin1Char('0'));
  html += QStringLiteral("body{background-color:#fafafa}</style></head><body><p>x</p><p>y</p></body></html>");
  return html;
}

bool RunBackground()
{
  bool ok = true;
  const QString mail = SceneBuildNewsletter(5 * 1000 * 1000);
  const double mb = double(mail.toUtf8().size()) / 1e6;
  // The order matters: the peak is lowered to the current size, the resident size is read, and one
  // scan runs before the peak is read again. The timed runs come afterwards so that they cannot
  // raise that peak.
  kivSceneBench::SceneBenchResetPeak();
  const long before = kivSceneBench::SceneBenchStatusKb("VmRSS:");
  const TAlphaColor found = ResolveDocumentBodyBackgroundColor(mail);
  const long grown = kivSceneBench::SceneBenchStatusKb("VmHWM:") - before;
  const double ms = kivSceneBench::SceneBenchBestMs([&] { return ResolveDocumentBodyBackgroundColor(mail) == 0xFFEEEEEEu; });
  ok &= found == 0xFFEEEEEEu;
  ok &= kivSceneBench::SceneBenchReport("background: 5 MB newsletter (wrapper, every source tried)", ms, 30);
  // The growth is in kB and becomes MB here: 5,120 kB for a mail of 5.0 MB gives 1.00 MB per MB.
  const double perMb = double(grown) / 1024.0 / mb;
  std::printf("%-60s %9.2f MB peak growth (%.2f MB per MB, limit 2)\n", "background: 5 MB newsletter memory",
              double(grown) / 1024.0, perMb);
  ok &= perMb <= 2.0;
  const QString small = SceneBuildSheet(12500), large = SceneBuildSheet(50000);
  const double smallMs = kivSceneBench::SceneBenchBestMs([&] { return ResolveDocumentBodyBackgroundColor(small) == 0xFFFAFAFAu; });
  const double largeMs = kivSceneBench::SceneBenchBestMs([&] { return ResolveDocumentBodyBackgroundColor(large) == 0xFFFAFAFAu; });
  kivSceneBench::SceneBenchReport("background: sheet of 12,500 rules", smallMs, 0);
  kivSceneBench::SceneBenchReport("background: sheet of 50,000 rules", largeMs, 0);
  // With four times the rules, a linear scan gives about 4 and a quadratic one about 16. A failed
  // small run gives ratio 0, which would pass the limit, so both times are also checked for being
  // non-negative below.
  const double ratio = smallMs > 0 ? largeMs / smallMs : 0;
  std::printf("%-60s %9.2f (limit 5)%s\n", "background: 4n / n", ratio, ratio <= 5 ? "" : "  OVER BUDGET");
  ok &= smallMs >= 0 && largeMs >= 0 && ratio <= 5;
  return ok;
}

bool RunBitmapStores()
{
  THtmlSceneLifetime lifetime;
  kivSceneBench::SceneBenchResetPeak();
  const long before = kivSceneBench::SceneBenchStatusKb("VmRSS:");
  for (int i = 0; i < 1000; ++i) {
    // Each image takes 4 MiB (1024 x 1024 x 4 bytes), so the loop offers about 3.9 GiB in total
    // and the cache has to drop most of it to stay within its limit.
    QImage img(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    // Filling writes to every pixel, so the pages really become resident and show up in the
    // measured growth.
    img.fill(0xFF000000u | uint32_t(i));
    THtmlImageLock lock;
    StoreDecodedBitmap(lock, QStringLiteral("https://img.test/%1.png").arg(i), img, QSizeF());
    TrimDecodedBitmapCache(lock);
  }
  // This is in kB, which is why the byte limit is shifted right by 10 in the result; the 8 * 1024
  // added there allows 8 MiB, the size of two such images.
  const long grown = kivSceneBench::SceneBenchStatusKb("VmHWM:") - before;
  int64_t bytes = 0;
  {
    THtmlImageLock lock;
    bytes = DecodedBitmapBytes(lock);
  }
  std::printf("%-60s %9.2f MiB pixels, %.2f MiB peak growth\n", "bitmap cache: 1,000 stores of 1024 x 1024",
              double(bytes) / 1048576.0, double(grown) / 1024.0);
  // The cached pixels plus the one image being stored.
  return bytes <= KHtmlDecodedBitmapByteLimit && grown <= (KHtmlDecodedBitmapByteLimit >> 10) + 8 * 1024;
}

// The constructors of these objects add the sections to the shared list before main reads it. The
// strings are the names accepted on the command line.
const kivSceneBench::TSceneBenchSection KSceneBuildKeys("scene-build-keys", RunKeys);
const kivSceneBench::TSceneBenchSection KSceneBuildCache("scene-build-cache", RunCacheLookups);
const kivSceneBench::TSceneBenchSection KSceneBuildBlur("scene-build-blur", RunBlur);
const kivSceneBench::TSceneBenchSection KSceneBuildBackground("scene-build-background", RunBackground);
const kivSceneBench::TSceneBenchSection KSceneBuildBitmaps("scene-build-bitmaps", RunBitmapStores);

} // namespace
