// The paste clean-up of the editor clipboard on generated Word-like HTML: a style block of class
// rules, paragraphs of class MsoNormal with MSO styles, classed spans, empty spans, Office line
// breaks with their "?" and pictures as data: URLs, at 1 MB and 4 MB (the budget: 300 ms per MB,
// the 4 MB / 1 MB time ratio at most 5, peak resident growth at most 12 MB per MB pasted).
//
// Each size runs in a child process of its own: the document is generated first, then the peak
// resident size is reset (/proc/self/clear_refs) and the best of three clean-ups is timed; the
// growth is the peak after them less the resident size before. The result is checked before any
// figure is printed: every MsoNormal paragraph got its spacing, every class its style, no "?"
// between line breaks is left and every picture is still there.
//
//   kiv_bench_richedit_clipboard            both sizes
//   kiv_bench_richedit_clipboard 2          one size in MB (the child's road)
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include "richedit/kivRichEditor.Clipboard.h"

using namespace kivRichEditor;

namespace {

struct TBenchPaste {
  QString Whole;
  QString Fragment;
  int Paragraphs = 0;
  int Pictures = 0;
};

QString BenchPicture()
{
  // A 1x1 PNG: the clean-up reads and re-encodes each one.
  static const QByteArray png = QByteArray::fromBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

TBenchPaste BenchMakePaste(qint64 ABytes)
{
  TBenchPaste r;
  QString style = QStringLiteral("<style><!--\n/* Style Definitions */\n"
                                 "p.MsoNormal, li.MsoNormal, div.MsoNormal {margin:0cm;font-size:11.0pt;font-family:\"Calibri\",sans-serif;}\n");
  for (int i = 0; i < 40; ++i)
    style += QStringLiteral(".Stil%1 {color:#%2;mso-style-name:\"Stil %1\";}\n").arg(i).arg(i * 1234 % 0xFFFFFF, 6, 16, QLatin1Char('0'));
  style += QStringLiteral("--></style>");
  const QString picture = BenchPicture();
  QString f;
  f.reserve(ABytes + 4096);
  int n = 0;
  while (f.size() < ABytes) {
    f += QStringLiteral("<p class=MsoNormal style='mso-margin-top-alt:auto'><span class=\"Stil%1 Stil%2\" lang=DE "
                        "style='font-size:10.0pt'>Absatz %3 mit etwas Text, der so lang ist wie ein Satz aus einem "
                        "Brief.</span><span lang=DE><o:p></o:p></span>")
             .arg(n % 40)
             .arg((n * 7) % 40)
             .arg(n);
    if (n % 5 == 0)
      f += QStringLiteral("<br style='mso-special-character:line-break'>\n?\n<br style='mso-special-character:line-break'>");
    if (n % 8 == 0) {
      f += QStringLiteral("<span class=Stil3><img width=1 height=1 src=\"") + picture + QStringLiteral("\" alt=Bild></span>");
      ++r.Pictures;
    }
    f += QStringLiteral("<span style='mso-spacerun:yes'> </span></p>\n");
    ++n;
  }
  r.Paragraphs = n;
  r.Fragment = f;
  r.Whole = QStringLiteral("<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head>") + style +
            QStringLiteral("</head><body>") + f + QStringLiteral("</body></html>");
  return r;
}

long BenchStatusKb(const char *AField)
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(AField))
      return line.mid(qstrlen(AField)).trimmed().split(' ').first().toLong();
  return -1;
}

bool BenchCheck(const TBenchPaste &APaste, const QString &AOut)
{
  const int spaced = AOut.count(QStringLiteral("margin-top:0;margin-bottom:0;line-height:1"));
  const int styled = AOut.count(QStringLiteral("mso-style-name:"));
  const int pictures = AOut.count(QStringLiteral("<img "));
  const bool ok = spaced == APaste.Paragraphs && styled >= APaste.Paragraphs && pictures == APaste.Pictures &&
                  !AOut.contains(QStringLiteral(">\n?\n<")) && !AOut.contains(QStringLiteral("mso-spacerun:yes'> </span>"));
  if (!ok)
    std::fprintf(stderr, "result check failed: spaced %d of %d, styled %d, pictures %d of %d\n", spaced,
                 APaste.Paragraphs, styled, pictures, APaste.Pictures);
  return ok;
}

int BenchChild(int AMegabytes)
{
  const TBenchPaste paste = BenchMakePaste(qint64(AMegabytes) << 20);
  const qint64 bytes = paste.Fragment.toUtf8().size();
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly))
    clear.write("5");
  clear.close();
  const long before = BenchStatusKb("VmRSS:");
  double best = 1e300;
  QString out;
  for (int round = 0; round < 3; ++round) {
    QElapsedTimer t;
    t.start();
    out = CleanClipboardHtml(paste.Fragment, paste.Whole, QString(), QString());
    best = std::min(best, t.nsecsElapsed() / 1e6);
  }
  const long peak = BenchStatusKb("VmHWM:");
  if (!BenchCheck(paste, out))
    return 1;
  const double mb = bytes / double(1 << 20);
  std::printf("%d %.3f %.3f %.3f\n", AMegabytes, mb, best, (peak - before) / 1024.0);
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc > 1)
    return BenchChild(std::atoi(argv[1]));
  std::printf("paste clean-up of Word-like HTML (best of 3, one process per size)\n");
  double ms[2] = {0, 0};
  int i = 0;
  for (int size : {1, 4}) {
    QProcess child;
    child.start(QString::fromLocal8Bit(argv[0]), {QString::number(size)});
    child.waitForFinished(-1);
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || f.size() != 4) {
      std::fprintf(stderr, "%s", child.readAllStandardError().constData());
      return 1;
    }
    const double mb = f[1].toDouble();
    ms[i++] = f[2].toDouble();
    std::printf("  %d MB: %.2f MB pasted, %.1f ms (%.1f ms per MB, budget 300), peak resident growth %.1f MB "
                "(%.1f MB per MB, budget 12)\n",
                size, mb, f[2].toDouble(), f[2].toDouble() / mb, f[3].toDouble(), f[3].toDouble() / mb);
  }
  std::printf("  4 MB / 1 MB time ratio %.2f (at most 5)\n", ms[1] / ms[0]);
  return 0;
}
