// The whole layout entry, GetCachedHtmlLayout with the layout cache emptied before every run, on
// one core: a 100 KB newsletter compiled by mjml from the golden templates (needs node and mjml),
// the generated mail-like documents of about 1 MB and 4 MB (budget 250 ms at 1 MB, 4n / n at most
// 4.5), and at n and 4n a 100,000-deep div chain, 100,000 sibling paragraphs, a 20,000-row table
// with row spans and 10,000 nested hero wrappers with backgrounds. Best of five runs
// (KIV_BENCH_ROUNDS); the first run of each document is printed beside it with its page faults
// (the one a user sees); every 4n / n ratio is printed and must be at most 5 (the mail's 4.5); the peak resident memory of each document's runs is
// printed beside its time. Each layout is checked (non-empty, grid slots per row) before its time
// counts. Exit code 1 when a budget is missed.
//
// Beside it, for reference, headless Chromium lays out the same texts at the same width
// (layout_entry_chromium.mjs: setContent, then a forced layout timed in the page, and a
// document.write of the text with the forced layout), and the ratios ours / Chromium are printed.
// Chromium runs after our layouts, on the cores the bench was given (pin with taskset); without
// puppeteer-core or the browser (or with KIV_BENCH_NO_CHROMIUM=1) the reference is skipped with a
// message. KIV_NODE_DIR names the npm tree of scripts/install-deps (its "tools" folder is used).
// A first argument runs only the cases whose name contains it; KIV_BENCH_SIZE=n or 4n runs one
// size alone (for callgrind: KIV_BENCH_ROUNDS=1 KIV_BENCH_NO_CHROMIUM=1, collecting
// kivHtml::GetCachedHtmlLayout only), KIV_BENCH_N_DIV=d divides every n by d (not the mail's).
// KIV_BENCH_DIGEST=1 prints a SHA-1 of every field of every block laid out (DumpLayoutBlock), so
// that two builds can be shown to lay out the same documents identically.
// Run by hand; never in ctest.
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

using namespace kivHtml;

namespace {

QString BenchEntryMail(qsizetype ABytes)
{
  QString body;
  for (int i = 0; body.size() < ABytes; ++i)
    body += QStringLiteral("<div class=\"section\"><p style=\"line-height:1.4\">Absatz %1: Sehr geehrte Damen und "
                           "Herren, vielen Dank f&uuml;r Ihre Bestellung. <b>Wichtig</b> <a href=\"https://example.test/%1\">"
                           "Details</a></p><img src=\"https://example.test/%1.png\" width=\"120\" height=\"40\" alt=\"Bild\">"
                           "<table><tr><td>a%1</td><td rowspan=\"2\">b%1</td></tr><tr><td>c%1</td></tr></table>"
                           "<ul><li>Eins</li><li>Zwei</li></ul></div>")
                .arg(i);
  return QStringLiteral("<!DOCTYPE html><html><head><style>p{margin:0 0 8px}.section{padding:4px}</style></head>"
                        "<body style=\"margin:0 auto;width:600px\">") +
         body + QStringLiteral("</body></html>");
}

QString BenchEntryDeepChain(int ADepth)
{
  return QStringLiteral("<body>") + QStringLiteral("<div>").repeated(ADepth) + QStringLiteral("Tief") +
         QStringLiteral("</div>").repeated(ADepth) + QStringLiteral("</body>");
}

QString BenchEntrySiblings(int ACount)
{
  QString s = QStringLiteral("<body>");
  for (int i = 0; i < ACount; ++i)
    s += QStringLiteral("<p>Absatz %1</p>").arg(i);
  return s + QStringLiteral("</body>");
}

QString BenchEntryRowSpanTable(int ARows)
{
  QString s = QStringLiteral("<body><table border=\"1\">");
  for (int i = 0; i < ARows; ++i)
    s += i % 2 == 0 ? QStringLiteral("<tr><td rowspan=\"2\">%1</td><td>x</td><td>y</td></tr>").arg(i)
                    : QStringLiteral("<tr><td>x</td><td>y</td></tr>");
  return s + QStringLiteral("</table></body>");
}

QString BenchEntryHeroWrappers(int ACount)
{
  QString open, close;
  for (int i = 0; i < ACount; ++i) {
    open += QStringLiteral("<div class=\"hero\" style=\"background:#%1;padding:2px\">").arg(0x112233 + i % 4096, 6, 16, QLatin1Char('0'));
    close += QStringLiteral("</div>");
  }
  return QStringLiteral("<body>") + open + QStringLiteral("<p>Held</p>") + close + QStringLiteral("</body>");
}

bool BenchEntryCheck(const THtmlLayoutBlocks &ABlocks)
{
  if (ABlocks.isEmpty())
    return false;
  for (const THtmlLayoutBlock &b : ABlocks)
    if (b.Kind == THtmlLayoutBlockKind::mlbTableRow && b.TableGridSlots.size() != b.TableColumnCount)
      return false;
  return true;
}

// Resident memory in MB from /proc/self/status ("VmRSS" now, "VmHWM" the peak since the last reset).
double BenchEntryStatusMb(const char *AField)
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  const QByteArray prefix = QByteArray(AField) + ':';
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(prefix))
      return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

// Minor page faults of the process so far (fresh pages the kernel handed out).
long BenchEntryMinorFaults()
{
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Processor time of the whole process so far, in milliseconds.
double BenchEntryCpuMs()
{
  timespec ts {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Starts a new peak: the kernel sets the process's peak resident size back to the current one.
bool BenchEntryResetPeak()
{
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

int GBenchEntryRounds = 5;
bool GBenchEntryDigest = false;

// Every field of every block, hashed: equal digests, equal layouts.
QByteArray BenchEntryLayoutDigest(const THtmlLayoutBlocks &ABlocks)
{
  QCryptographicHash h(QCryptographicHash::Sha1);
  for (const THtmlLayoutBlock &b : ABlocks) {
    for (const QString &line : DumpLayoutBlock(b)) {
      h.addData(line.toUtf8());
      h.addData(QByteArrayView("\n"));
    }
    h.addData(QByteArrayView("\f"));
  }
  return h.result().toHex();
}
double GBenchEntryProcessPeakMb = 0;

struct TBenchEntryTiming {
  double Ms = 1e9;
  // The first run of the document (a user sees this one: the allocator's heap is not yet grown to
  // the document's size and its pages are faulted in) and the minor page faults of the first and
  // of the best later run.
  double FirstMs = -1;
  long FirstFaults = -1;
  long LaterFaults = -1;
  // Processor time of the process (all its threads) in the first and in the best run: on a busy
  // machine the clock counts the time others held the core, this does not.
  double FirstCpuMs = -1;
  double CpuMs = -1;
  double PeakMb = -1;   // peak resident size during the runs (-1: not known)
  double ExtraMb = -1;  // ... above the resident size before them (the document included there)
};

TBenchEntryTiming BenchEntryTime(const QString &AHtml)
{
  TBenchEntryTiming t;
  // Memory freed by the earlier documents goes back to the system first, else their high-water
  // mark hides this document's.
  malloc_trim(0);
  const bool peak = BenchEntryResetPeak();
  const double before = BenchEntryStatusMb("VmRSS");
  for (int k = 0; k < GBenchEntryRounds; ++k) {
    HtmlLayoutCache().Clear();
    const long faults0 = BenchEntryMinorFaults();
    const double cpu0 = BenchEntryCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    const THtmlLayoutBlocks blocks = GetCachedHtmlLayout(AHtml, QString(), 1000, 0);
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu = BenchEntryCpuMs() - cpu0;
    const long faults = BenchEntryMinorFaults() - faults0;
    if (!BenchEntryCheck(blocks)) {
      std::fprintf(stderr, "wrong result\n");
      return TBenchEntryTiming();
    }
    if (GBenchEntryDigest && k == 0)
      std::printf("  layout digest %s (%lld blocks, %lld characters of text)\n",
                  BenchEntryLayoutDigest(blocks).constData(), qlonglong(blocks.size()), qlonglong(AHtml.size()));
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    if (k == 0) {
      t.FirstMs = ms;
      t.FirstFaults = faults;
      t.FirstCpuMs = cpu;
    } else if (ms < t.Ms) {
      t.LaterFaults = faults;
    }
    if (ms < t.Ms)
      t.CpuMs = cpu;
    t.Ms = std::min(t.Ms, ms);
  }
  HtmlLayoutCache().Clear();
  if (peak) {
    t.PeakMb = BenchEntryStatusMb("VmHWM");
    t.ExtraMb = before >= 0 ? t.PeakMb - before : -1;
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  GBenchEntryProcessPeakMb = std::max({GBenchEntryProcessPeakMb, t.PeakMb, double(usage.ru_maxrss) / 1024.0});
  return t;
}

// "first 812.30 ms (processor 640.00 ms, 23000 faults), best later 10 faults, best run's processor
// time 200.00 ms": the first run beside the best one.
QString BenchEntryFirst(const TBenchEntryTiming &T)
{
  if (T.FirstMs < 0)
    return QStringLiteral("first ?");
  QString s = QString::asprintf("first %9.2f ms (processor %.2f ms, %ld faults)", T.FirstMs, T.FirstCpuMs, T.FirstFaults);
  if (T.LaterFaults >= 0)
    s += QString::asprintf(", best later %ld faults", T.LaterFaults);
  s += QString::asprintf(", best run's processor time %.2f ms", T.CpuMs);
  return s;
}

QString BenchEntryMemory(const TBenchEntryTiming &T)
{
  return T.PeakMb < 0 ? QStringLiteral("peak ?") : QString::asprintf("peak %6.0f MB (+%5.0f)", T.PeakMb, T.ExtraMb);
}

// A first argument runs only the cases whose name contains it.
QString GBenchEntryFilter;

bool BenchEntrySelected(const char *AName)
{
  return GBenchEntryFilter.isEmpty() || QString::fromUtf8(AName).contains(GBenchEntryFilter);
}

// The documents handed to Chromium afterwards: one file each, in the order timed.
struct TBenchEntryDoc {
  QString Case;
  bool Large = false;  // the 4n document
  QString File;
};

struct TBenchEntryCase {
  QString Name;
  TBenchEntryTiming N, N4;
  bool Scaled = false;
};

QTemporaryDir *GBenchEntryDocDir = nullptr;  // null: no reference run
std::vector<TBenchEntryDoc> GBenchEntryDocs;
std::vector<TBenchEntryCase> GBenchEntryCases;

void BenchEntryKeepDoc(const QString &ACase, bool ALarge, const QString &AHtml)
{
  if (!GBenchEntryDocDir)
    return;
  const QString file = GBenchEntryDocDir->filePath(QStringLiteral("doc%1.html").arg(GBenchEntryDocs.size()));
  QFile f(file);
  if (!f.open(QIODevice::WriteOnly) || f.write(AHtml.toUtf8()) < 0) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return;
  }
  GBenchEntryDocs.push_back(TBenchEntryDoc{ACase, ALarge, file});
}

bool BenchEntryReport(const char *AName, const std::function<QString(int)> &AMake, int AN, double ABudget,
                      double ARatioLimit = 5.0)
{
  if (!BenchEntrySelected(AName))
    return true;
  TBenchEntryCase c;
  c.Name = QString::fromUtf8(AName);
  c.Scaled = true;
  // KIV_BENCH_SIZE=n or 4n lays out one of the two alone (one run under callgrind, say).
  const QString only = qEnvironmentVariable("KIV_BENCH_SIZE");
  // KIV_BENCH_N_DIV=d divides n by d (a quick look at the growth, or callgrind on the slow shapes).
  if (const int d = qEnvironmentVariableIntValue("KIV_BENCH_N_DIV"); d > 1)
    AN = std::max(1, AN / d);
  if (only != QLatin1String("4n")) {
    const QString html = AMake(AN);
    c.N = BenchEntryTime(html);
    BenchEntryKeepDoc(c.Name, false, html);
  }
  if (only != QLatin1String("n")) {
    const QString html = AMake(4 * AN);
    c.N4 = BenchEntryTime(html);
    BenchEntryKeepDoc(c.Name, true, html);
  }
  const double ratio = c.N.Ms > 0 ? c.N4.Ms / c.N.Ms : 0;
  const bool ok = (ABudget <= 0 || c.N.Ms <= ABudget) && ratio <= ARatioLimit;
  std::printf("%-44s n %9.2f ms  4n %9.2f ms  ratio %5.2f%s%s\n", AName, c.N.Ms, c.N4.Ms, ratio,
              ABudget > 0 ? (c.N.Ms <= ABudget ? "  (budget ok)" : "  (OVER BUDGET)") : "",
              ratio <= ARatioLimit ? "" : qPrintable(QString::asprintf("  (RATIO OVER %.1f)", ARatioLimit)));
  std::printf("%-44s n %s  4n %s\n", "", qPrintable(BenchEntryMemory(c.N)), qPrintable(BenchEntryMemory(c.N4)));
  std::printf("%-44s n %s\n%-44s 4n %s\n", "", qPrintable(BenchEntryFirst(c.N)), "", qPrintable(BenchEntryFirst(c.N4)));
  std::fflush(stdout);
  GBenchEntryCases.push_back(c);
  return ok;
}

// The npm tree of scripts/install-deps holding all the packages, or empty.
QString BenchEntryNodeTools(std::initializer_list<const char *> APackages)
{
  const QStringList candidates{qEnvironmentVariable("KIV_NODE_DIR"), QString::fromUtf8(KIV_NODE_DIR),
                               QString::fromUtf8(KIV_NODE_DIR_FALLBACK)};
  for (const QString &dir : candidates) {
    bool all = !dir.isEmpty();
    for (const char *p : APackages)
      all = all && QFile::exists(dir + QStringLiteral("/tools/node_modules/") + QLatin1String(p) +
                                 QStringLiteral("/package.json"));
    if (all)
      return dir + QStringLiteral("/tools");
  }
  return QString();
}

// Runs a node script of the bench; false (with its error output) when it fails.
bool BenchEntryRunNode(const QStringList &AArgs, const QByteArray &AInput, QByteArray &AOutput)
{
  QProcess node;
  node.start(QStringLiteral("node"), AArgs);
  if (!node.waitForStarted()) {
    std::fprintf(stderr, "node does not start\n");
    return false;
  }
  node.write(AInput);
  node.closeWriteChannel();
  node.waitForFinished(-1);
  AOutput = node.readAllStandardOutput();
  const QByteArray err = node.readAllStandardError();
  if (node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0) {
    std::fprintf(stderr, "%s", err.constData());
    return false;
  }
  std::fprintf(stderr, "%s", err.constData());
  return true;
}

// The 100 KB newsletter: mjml compiles the sections of the golden templates, repeated.
bool BenchEntryNewsletter()
{
  const char *name = "GetCachedHtmlLayout 100 KB MJML newsletter";
  if (!BenchEntrySelected(name))
    return true;
  const QString tools = BenchEntryNodeTools({"mjml"});
  QByteArray html;
  if (tools.isEmpty() ||
      !BenchEntryRunNode(QStringList{QString::fromUtf8(KIV_BENCH_HTML_DIR) + QStringLiteral("/layout_entry_mjml.mjs"),
                                     tools, QString::fromUtf8(KIV_NEWSLETTER_DIR), QString::number(100 * 1024)},
                         QByteArray(), html) ||
      html.size() < 100 * 1024) {
    std::printf("%-44s skipped: node with mjml missing (scripts/install-deps installs it; KIV_NODE_DIR)\n", name);
    return true;
  }
  TBenchEntryCase c;
  c.Name = QString::fromUtf8(name);
  const QString text = QString::fromUtf8(html);
  c.N = BenchEntryTime(text);
  BenchEntryKeepDoc(c.Name, false, text);
  std::printf("%-44s   %9.2f ms  (%lld bytes)  %s\n", name, c.N.Ms, qlonglong(html.size()), qPrintable(BenchEntryMemory(c.N)));
  std::printf("%-44s   %s\n", "", qPrintable(BenchEntryFirst(c.N)));
  std::fflush(stdout);
  GBenchEntryCases.push_back(c);
  return c.N.Ms < 1e9;
}

// Chromium's layout of the kept documents and the ratios ours / Chromium.
void BenchEntryChromium(const QString &ATools, const QString &ABrowser)
{
  if (GBenchEntryDocs.empty())
    return;
  QByteArray in;
  for (const TBenchEntryDoc &d : GBenchEntryDocs)
    in += QJsonDocument(QJsonObject{{QStringLiteral("name"), QString::number(&d - GBenchEntryDocs.data())},
                                    {QStringLiteral("file"), d.File}})
              .toJson(QJsonDocument::Compact) +
          '\n';
  QByteArray out;
  if (!BenchEntryRunNode(QStringList{QString::fromUtf8(KIV_BENCH_HTML_DIR) + QStringLiteral("/layout_entry_chromium.mjs"),
                                     ATools, ABrowser, QString::number(GBenchEntryRounds)},
                         in, out)) {
    std::printf("Chromium reference failed (see the error output above)\n");
    return;
  }
  struct TAnswer {
    double Layout = -1, ParseLayout = -1;
    int Elements = 0, Depth = 0;
  };
  std::map<std::pair<QString, bool>, TAnswer> answers;
  for (const QByteArray &line : out.trimmed().split('\n')) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    const qsizetype i = o.value(QStringLiteral("name")).toString().toLongLong();
    if (o.isEmpty() || i < 0 || i >= qsizetype(GBenchEntryDocs.size()))
      continue;
    const TBenchEntryDoc &d = GBenchEntryDocs[size_t(i)];
    answers[{d.Case, d.Large}] = TAnswer{o.value(QStringLiteral("layout")).toDouble(-1),
                                         o.value(QStringLiteral("parseLayout")).toDouble(-1),
                                         o.value(QStringLiteral("elements")).toInt(),
                                         o.value(QStringLiteral("depth")).toInt()};
  }
  std::printf("\nChromium (headless shell, 1000 px, best of %d): layout = forced layout after setContent, "
              "write = document.write of the text + forced layout; ours / Chromium against both\n",
              GBenchEntryRounds);
  auto ratio = [](double AOurs, double AThem) { return AThem > 0 ? QString::asprintf("%7.2f", AOurs / AThem) : QStringLiteral("      ?"); };
  for (const TBenchEntryCase &c : GBenchEntryCases) {
    for (bool large : {false, true}) {
      if (large && !c.Scaled)
        continue;
      const auto it = answers.find({c.Name, large});
      const char *size = !c.Scaled ? "  " : large ? "4n" : "n ";
      if (it == answers.end()) {
        std::printf("%-44s %s no answer\n", qPrintable(c.Name), size);
        continue;
      }
      const TAnswer &a = it->second;
      const double ours = large ? c.N4.Ms : c.N.Ms;
      std::printf("%-44s %s layout %9.2f ms  write %9.2f ms  ours/layout %s  ours/write %s  (%d elements, depth %d)\n",
                  large ? "" : qPrintable(c.Name), size, a.Layout, a.ParseLayout, qPrintable(ratio(ours, a.Layout)),
                  qPrintable(ratio(ours, a.ParseLayout)), a.Elements, a.Depth);
    }
    if (c.Scaled) {
      const auto n = answers.find({c.Name, false}), n4 = answers.find({c.Name, true});
      if (n != answers.end() && n4 != answers.end())
        std::printf("%-44s    Chromium 4n/n: layout %s  write %s\n", "", qPrintable(ratio(n4->second.Layout, n->second.Layout)),
                    qPrintable(ratio(n4->second.ParseLayout, n->second.ParseLayout)));
    }
  }
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  if (argc > 1)
    GBenchEntryFilter = QString::fromLocal8Bit(argv[1]);
  if (const int r = qEnvironmentVariableIntValue("KIV_BENCH_ROUNDS"); r > 0)
    GBenchEntryRounds = r;
  GBenchEntryDigest = qEnvironmentVariableIntValue("KIV_BENCH_DIGEST") == 1;
  // One core: the style sheet task of a large mail gets no second thread to overlap with.
  QThreadPool::globalInstance()->setMaxThreadCount(1);

  const QString browser = qEnvironmentVariable("KIV_CHROMIUM", QStringLiteral("/usr/bin/chromium-headless-shell"));
  const QString puppeteer = BenchEntryNodeTools({"puppeteer-core"});
  std::unique_ptr<QTemporaryDir> docDir;
  QString noReference;
  if (qEnvironmentVariableIntValue("KIV_BENCH_NO_CHROMIUM") == 1)
    noReference = QStringLiteral("KIV_BENCH_NO_CHROMIUM=1");
  else if (!QFile::exists(browser))
    noReference = browser + QStringLiteral(" missing (scripts/install-deps installs chromium-headless-shell)");
  else if (puppeteer.isEmpty())
    noReference = QStringLiteral("puppeteer-core missing (scripts/install-deps installs it; KIV_NODE_DIR)");
  else if (docDir = std::make_unique<QTemporaryDir>(); !docDir->isValid())
    noReference = QStringLiteral("no temporary folder");
  else
    GBenchEntryDocDir = docDir.get();

  bool ok = true;
  ok &= BenchEntryNewsletter();
  ok &= BenchEntryReport("GetCachedHtmlLayout mail 1 MB / 4 MB", [](int n) { return BenchEntryMail(qsizetype(n) << 20); }, 1, 250, 4.5);
  ok &= BenchEntryReport("GetCachedHtmlLayout 100,000-deep div chain", BenchEntryDeepChain, 100000, 0);
  ok &= BenchEntryReport("GetCachedHtmlLayout 100,000 sibling paragraphs", BenchEntrySiblings, 100000, 0);
  ok &= BenchEntryReport("GetCachedHtmlLayout 20,000-row table, row spans", BenchEntryRowSpanTable, 20000, 0);
  ok &= BenchEntryReport("GetCachedHtmlLayout 10,000 nested hero wrappers", BenchEntryHeroWrappers, 10000, 0);
  std::printf("peak memory %.1f MB (the largest of the documents' peaks)\n", GBenchEntryProcessPeakMb);
  std::printf("%s\n", ok ? "all budgets met" : "BUDGET MISSED");
  std::fflush(stdout);

  if (GBenchEntryDocDir)
    BenchEntryChromium(puppeteer, browser);
  else
    std::printf("\nChromium reference skipped: %s\n", qPrintable(noReference));
  return ok ? 0 : 1;
}
