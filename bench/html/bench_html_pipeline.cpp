// The preparation pipeline's text foundations on newsletter-like mail of 1, 10 and 50 MB:
// RepairHtmlMarkup and TextToViewerHtml, each beside lxml.html's parse plus
// lxml.html.clean.Cleaner on the same bytes (timed inside Python, bench/html/pipeline_lxml.py);
// the ratio ours / lxml is printed (target: at most 2), and the growth of the peak resident
// memory per MB of input (target: at most 10 MB per MB). Hostile shapes at n and 4n (100,000
// nested formatting elements, 100,000 stray table blocks, 10^6 "<" without ">", an unclosed
// "<!--") print their time ratio (target: at most 5). FastPosText over a 50 MB text prints its
// throughput (target: at least 1 GB/s). Shapes print processor time of the thread beside wall
// time and take their ratios from it; KIV_BENCH_SHAPE_N sets n. Best of three runs (KIV_BENCH_ROUNDS); a first argument
// runs only the cases whose name contains it; KIV_BENCH_NO_LXML=1 skips the peer. Run by hand;
// never in ctest.
#include "html/dom/kivHtml.TextUtils.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"
#include "html/pipeline/uHtmlViewerRepair.h"
#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/pipeline/kivHtml.PrimaryContent.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "../common/kivBenchMass.h"
#include <sys/resource.h>
#include <time.h>

using namespace kivHtml;

namespace {

// Best wall time of the rounds; ACpuMs gets the best processor time of this thread, which a busy
// machine inflates less (waiting for the core is left out).
double BestMs(const std::function<void()> &AWork, double *ACpuMs = nullptr)
{
  double best = 1e300, bestCpu = 1e300;
  for (int i = 0; i < Rounds(); ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ThreadCpuMs();
    AWork();
    bestCpu = std::min(bestCpu, ThreadCpuMs() - c0);
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  if (ACpuMs)
    *ACpuMs = bestCpu;
  return best;
}

// Newsletter-like mail: Office markup, comments, scripts, tracking pixels, tables with stray
// content, misnested formatting.
QString NewsletterMail(qsizetype AUnits)
{
  QString body;
  body.reserve(AUnits + 4096);
  for (int i = 0; body.size() < AUnits; ++i)
    body += QStringLiteral(
                "<!--[if mso]><table><tr><td><![endif]--><table class=\"row\" width=\"600\"><tbody><tr><td "
                "class=\"col\"><p class=MsoNormal style=\"line-height:0;margin:0\">Artikel %1: Sehr geehrte Damen "
                "und Herren, <b>neu <i>im</b> Shop</i> f&uuml;r Sie.<o:p></o:p></p><a href=\"https://example.test/%1\">"
                "<img src=\"https://example.test/%1.png\" width=\"120\" height=\"40\" alt=\"Bild\"></a></td></tr>"
                "<div class=\"stray\">Hinweis %1</div></tbody></table><!-- tracking --><img "
                "src=\"https://t.example.test/track/open.aspx?id=%1\" width=\"1\" height=\"1\"><script>var n=%1;"
                "</script>\r\n")
                .arg(i);
  return QStringLiteral("<!DOCTYPE html><html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><title>News"
                        "</title><style>p{margin:0}</style></head><body>") +
         body + QStringLiteral("</body></html>");
}

// lxml's seconds for parse + clean of the file, or a negative value without the peer.
double LxmlMs(const QString &AFile)
{
  if (qEnvironmentVariableIntValue("KIV_BENCH_NO_LXML"))
    return -1;
  QProcess p;
  p.start("/usr/bin/python3", {QString::fromUtf8(KIV_BENCH_HTML_DIR) + "/pipeline_lxml.py", AFile,
                               QString::number(Rounds())});
  if (!p.waitForStarted() || !p.waitForFinished(600000) || p.exitCode() != 0) {
    std::fprintf(stderr, "lxml peer failed: %s\n", p.readAllStandardError().constData());
    return -1;
  }
  return p.readAllStandardOutput().trimmed().toDouble();
}

// A newsletter of about AElements elements: navigation, a hero, story cards in two-column rows,
// a related box and a footer, each story with a heading, text and an image.
QString NewsletterBody(int AElements)
{
  QString html = QStringLiteral("<style>.col{width:50%;float:left}.hero{margin:0 auto;max-width:600px}</style><body>"
                                "<div class=\"nav\"><a href=\"/\">Home</a> <a href=\"/n\">News</a> <a href=\"/s\">Shop</a></div>"
                                "<div class=\"hero\"><h1>Weekly letter</h1><p>Welcome to the weekly letter of the shop.</p></div>"
                                "<div class=\"stories\">");
  int elements = 12;
  for (int i = 0; elements < AElements; ++i) {
    html += QStringLiteral("<div class=\"row\"><div class=\"col story-card\"><h3>Story %1</h3><p>The story number %1 "
                           "tells what happened this week, and why it matters to our customers.</p><img src=\"s%1.png\">"
                           "<a href=\"/s/%1\">Read more</a></div><div class=\"col story-card\"><h3>Story %1b</h3><p>A "
                           "second story beside it, with a few more words to read.</p></div></div>")
                .arg(i);
    elements += 10;
  }
  html += QStringLiteral("</div><div class=\"related\"><a href=\"/r1\">More</a> <a href=\"/r2\">Other</a></div>"
                         "<div class=\"footer\"><p>Imprint</p><a href=\"/u\">Unsubscribe</a></div></body>");
  return html;
}

// Parse, search and render as the mail road does them; the fragment's length.
qsizetype SearchAndRender(const QString &AHtml)
{
  auto sheet = ParseHtmlStylesheet(AHtml, 800);
  auto root = ParseHtmlNodeTree(AHtml);
  const THtmlNode *body = nullptr;
  std::vector<const THtmlNode *> stack{root.get()};
  while (!stack.empty() && !body) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind == THtmlNodeKind::hnElement && n->TagName == QLatin1String("body"))
      body = n;
    for (const THtmlNode *c : n->Children)
      stack.push_back(c);
  }
  THtmlResolvedStyle base, bodyStyle;
  InitDefaultResolvedStyle(base);
  TPrimaryContentSearch search;
  search.Stylesheet = sheet.get();
  TContentStats stats;
  FindPrimaryContentNode(body, base, false, stats, search);
  ResolveHtmlNodeStyle(body, base, sheet.get(), bodyStyle);
  return RenderPrimaryContent(body, search.BestNode, bodyStyle, sheet.get()).size();
}

bool Wanted(const char *AName, int argc, char **argv)
{
  return argc < 2 || QString::fromUtf8(AName).contains(QString::fromUtf8(argv[1]));
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  bool ok = true;
  QTemporaryDir dir;
  for (const int mb : {1, 10, 50}) {
    const QByteArray name = QByteArray("mail-") + QByteArray::number(mb) + "MB";
    if (!Wanted(name.constData(), argc, argv))
      continue;
    const QString mail = NewsletterMail(qsizetype(mb) * 1024 * 1024);
    const QByteArray bytes = mail.toUtf8();
    const double inputMb = double(bytes.size()) / (1024.0 * 1024.0);
    const QString file = dir.filePath(QString::fromLatin1(name) + ".html");
    {
      QFile f(file);
      f.open(QIODevice::WriteOnly);
      f.write(bytes);
    }
    const double before = PeakMb();
    QString repaired;
    const double repairMs = BestMs([&] { repaired = RepairHtmlMarkup(mail, false); });
    const double repairPeak = PeakMb() - before;
    QString viewer;
    const double viewerMs = BestMs([&] { viewer = TextToViewerHtml(mail); });
    const double peak = PeakMb() - before;
    const double lxml = LxmlMs(file);
    const double perMb = peak / inputMb;
    std::printf("%-10s %6.1f MB  repair %8.1f ms  viewer %8.1f ms  lxml %8.1f ms  ratio %5.2f / %5.2f  "
                "peak +%7.1f MB (%4.1f MB/MB; repair alone %4.1f MB/MB)\n",
                name.constData(), inputMb, repairMs, viewerMs, lxml, lxml > 0 ? repairMs / lxml : 0.0,
                lxml > 0 ? viewerMs / lxml : 0.0, peak, perMb, repairPeak / inputMb);
    if (repaired.isEmpty() || viewer.isEmpty())
      ok = false;
    if (lxml > 0 && (repairMs > 2 * lxml || viewerMs > 2 * lxml))
      ok = false;
    if (perMb > 10)
      ok = false;
  }

  struct TShape {
    const char *Name;
    std::function<QString(int)> Make;
    int N;
  } shapes[] = {
      {"nested-formatting", [](int n) { return QStringLiteral("<b><i>").repeated(n / 2) + "x"; }, 100'000},
      {"stray-table-blocks",
       [](int n) {
         return "<table><tbody>" + QStringLiteral("<tr><td>a</td></tr><div>s</div>").repeated(n) + "</tbody></table>";
       },
       100'000},
      {"lone-lt", [](int n) { return QString(n, u'<') + "x"; }, 1'000'000},
      {"unclosed-comment", [](int n) { return "a<!--" + QStringLiteral("x <b>y</b> ").repeated(n / 10); }, 1'000'000},
  };
  for (const TShape &s : shapes) {
    if (!Wanted(s.Name, argc, argv))
      continue;
    const int n = qEnvironmentVariableIntValue("KIV_BENCH_SHAPE_N") > 0 ? qEnvironmentVariableIntValue("KIV_BENCH_SHAPE_N") : s.N;
    const QString small = s.Make(n), large = s.Make(4 * n);
    const double before = PeakMb();
    double ac = 0, bc = 0, cc = 0, dc = 0;
    const double a = BestMs([&] { RepairHtmlMarkup(small, false); }, &ac);
    const double b = BestMs([&] { RepairHtmlMarkup(large, false); }, &bc);
    const double c = BestMs([&] { TextToViewerHtml(small); }, &cc);
    const double d = BestMs([&] { TextToViewerHtml(large); }, &dc);
    // The ratios come from processor time; wall time is printed beside it.
    const double r1 = bc / std::max(ac, 0.5), r2 = dc / std::max(cc, 0.5);
    std::printf("%-18s n=%-8d repair n %7.1f ms (wall %7.1f) 4n %8.1f ms (wall %8.1f) ratio %4.2f   viewer n %7.1f ms "
                "(wall %7.1f) 4n %8.1f ms (wall %8.1f) ratio %4.2f  peak +%6.1f MB\n",
                s.Name, n, ac, a, bc, b, r1, cc, c, dc, d, r2, PeakMb() - before);
    if (r1 > 5 || r2 > 5)
      ok = false;
  }

  if (Wanted("primary", argc, argv)) {
    double cpus[3] = {0, 0, 0};
    int k = 0;
    for (const int elements : {500, 2000, 8000}) {
      const QString html = NewsletterBody(elements);
      const double before = PeakMb();
      qsizetype length = 0;
      double cpu = 0;
      const double wall = BestMs([&] { length = SearchAndRender(html); }, &cpu);
      const double inputMb = double(html.toUtf8().size()) / (1024.0 * 1024.0);
      const double grown = PeakMb() - before;
      cpus[k++] = cpu;
      std::printf("primary %5d elements %6.1f KB  search+render %8.1f ms (wall %8.1f)  fragment %lld chars  peak +%6.1f MB "
                  "(%5.1f MB/MB)%s\n",
                  elements, inputMb * 1024, cpu, wall, (long long)length, grown, grown / inputMb,
                  elements == 2000 ? (cpu < 100 ? "  (target < 100 ms met)" : "  (target < 100 ms missed)") : "");
      if (elements == 2000 && cpu >= 100)
        ok = false;
    }
    const double r1 = cpus[1] / std::max(cpus[0], 0.5), r2 = cpus[2] / std::max(cpus[1], 0.5);
    std::printf("primary 4n/n ratios: 2000/500 %.2f, 8000/2000 %.2f (target at most 5)\n", r1, r2);
    if (r1 > 5 || r2 > 5)
      ok = false;
  }

  if (Wanted("fastpos", argc, argv)) {
    QString text(50 * 1024 * 1024, u'x');
    for (qsizetype i = 0; i < text.size(); i += 97)
      text[i] = u'S'; // first letter of the needle in the other case, often
    text += "scriptTAG";
    qsizetype at = 0;
    const double ms = BestMs([&] { at = FastPosText(u"scripttag", text, 1); });
    const double gbs = double(text.size()) * 2 / (ms / 1000.0) / 1e9;
    std::printf("fastpos              50 MB UTF-16 (%lld units) %7.2f ms  %5.2f GB/s  found at %lld\n",
                (long long)text.size(), ms, gbs, (long long)at);
    if (at != text.size() - 8 || gbs < 1)
      ok = false;
  }
  std::printf("%s\n", ok ? "all targets met" : "a target was missed");
  return ok ? 0 : 1;
}
