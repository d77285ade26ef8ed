// Parse (editing and viewing mode) and ToHtmlForExport of large mail-like documents: generated
// newsletters with nested tables, inline styles, entities and comments (1, 10 and 50 MB) and the
// largest HTML pages Debian ships with python3-doc. Hostile shapes run at n and 4n; compare.py
// prints their time ratio (about 4 for linear work) and peak memory, and the ratios against lxml.
//
// Usage: kiv_bench_html [--write-fixtures DIR | [--hostile-only] [--cold]] [benchmark options]
//   --write-fixtures writes the generated documents as UTF-8 files into DIR and exits, so the
//   reference parsers read exactly what is measured here.
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Parser.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <map>

using namespace kivHtml;

namespace {

// A newsletter of about ABytes characters: each article is a nested table with inline styles,
// a heading, paragraphs with entities and links, an image and a comment.
QString MakeNewsletter(qsizetype ABytes)
{
  QString out;
  out.reserve(ABytes + 4096);
  out += "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Newsletter</title><style>"
         "body{margin:0} .btn{color:#fff;background:#0a6} @media (max-width:600px){.col{width:100%!important}}"
         "</style></head><body style=\"margin:0;padding:0;background:#f4f4f4\">\n"
         "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">\n";
  int i = 0;
  while (out.size() < ABytes) {
    const QString n = QString::number(i++);
    out += "<tr><td align=\"center\" style=\"padding:20px 10px;font-family:Arial,sans-serif\">\n"
           "<!--[if mso]><table width=\"600\"><tr><td><![endif]-->\n"
           "<table class=\"col\" width=\"600\" style=\"max-width:600px;background:#ffffff;border-radius:4px\">"
           "<tr><td style=\"padding:24px\"><h2 style=\"margin:0 0 12px;font-size:20px;color:#333333\">Artikel " + n +
           " &ndash; Gr&uuml;&szlig;e aus M&uuml;nchen</h2>\n"
           "<p style=\"margin:0 0 10px;line-height:1.5;color:#555555\">Sehr geehrte Kundin, sehr geehrter Kunde,"
           " hier finden Sie die neuesten Angebote&nbsp;&amp; Informationen zu Ihrem Auftrag Nr.&#160;" + n +
           ". <b>Jetzt</b> <i>bestellen</i> und <a href=\"https://example.org/track?id=" + n +
           "&amp;utm_source=mail\" style=\"color:#0a6;text-decoration:underline\">mehr erfahren</a>.</p>\n"
           "<table width=\"100%\"><tr><td width=\"50%\" valign=\"top\"><img src=\"https://example.org/img/" + n +
           ".png\" width=\"260\" height=\"140\" alt=\"Bild " + n + "\" style=\"display:block;border:0\"></td>"
           "<td width=\"50%\" valign=\"top\" style=\"padding-left:12px\"><ul style=\"margin:0;padding-left:18px\">"
           "<li>Preis: 19,99&nbsp;&euro;<li>Lieferung: 2&ndash;3 Tage<li>Menge &lt; 10 St&uuml;ck</ul>"
           "<p><a class=\"btn\" href=\"https://example.org/buy/" + n + "\" style=\"display:inline-block;"
           "padding:10px 16px;background:#0a6;color:#ffffff;border-radius:3px\">Kaufen</a></p></td></tr></table>"
           "</td></tr></table>\n<!--[if mso]></td></tr></table><![endif]-->\n</td></tr>\n";
  }
  out += "</table></body></html>\n";
  return out;
}

struct TFixture {
  QString Name;
  QString Html;
};

const std::vector<TFixture> &Fixtures()
{
  static const std::vector<TFixture> fixtures = [] {
    std::vector<TFixture> f;
    for (int mb : {1, 10, 50})
      f.push_back({QStringLiteral("newsletter-%1mb").arg(mb), MakeNewsletter(qsizetype(mb) * 1024 * 1024)});
    // The largest pages of Python's documentation (python3-doc), when installed.
    std::multimap<qint64, QString, std::greater<>> pages;
    QDirIterator it("/usr/share/doc/python3-doc/html", {"*.html"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      pages.insert({QFileInfo(path).size(), path});
    }
    int taken = 0;
    for (const auto &[size, path] : pages) {
      QFile file(path);
      if (taken == 2 || !file.open(QIODevice::ReadOnly))
        break;
      f.push_back({"python3-doc-" + QFileInfo(path).completeBaseName(), QString::fromUtf8(file.readAll())});
      ++taken;
    }
    return f;
  }();
  return fixtures;
}

void ParseEditing(benchmark::State &AState, const TFixture *AFixture)
{
  for (auto _ : AState) {
    auto doc = THtmlDomDocument::Parse(AFixture->Html);
    benchmark::DoNotOptimize(doc->Root());
  }
  AState.SetBytesProcessed(int64_t(AState.iterations()) * AFixture->Html.size());
}

void ParseViewing(benchmark::State &AState, const TFixture *AFixture)
{
  for (auto _ : AState) {
    auto root = ParseHtmlNodeTree(AFixture->Html);
    benchmark::DoNotOptimize(root.get());
  }
  AState.SetBytesProcessed(int64_t(AState.iterations()) * AFixture->Html.size());
}

void Export(benchmark::State &AState, const TFixture *AFixture)
{
  auto doc = THtmlDomDocument::Parse(AFixture->Html);
  qsizetype length = 0;
  for (auto _ : AState) {
    const QString out = doc->ToHtmlForExport();
    length = out.size();
    benchmark::DoNotOptimize(out.constData());
  }
  AState.counters["OutputChars"] = double(length);
}

// --- hostile shapes ---------------------------------------------------------------------------

QString Repeat(const QString &AUnit, int ACount, const QString &ATail = QString())
{
  QString s;
  s.reserve(AUnit.size() * ACount + ATail.size());
  for (int i = 0; i < ACount; ++i)
    s += AUnit;
  return s + ATail;
}

QString HostileInput(const QString &AShape, int AN)
{
  if (AShape == "deep-nesting")
    return Repeat("<div>", AN, "x");
  if (AShape == "deep-table-cells")
    return Repeat("<table><tr><td>", AN, "x");
  if (AShape == "huge-attributes") {
    QString s = "<p";
    for (int i = 0; i < AN; ++i)
      s += QStringLiteral(" a%1=\"v\"").arg(i);
    return s + ">x</p>";
  }
  if (AShape == "blank-runs-in-huge-tag") {
    // Every blank run asks its container (a span, no block) whether blanks stay.
    QString s = "<span";
    for (int i = 0; i < AN / 2; ++i)
      s += QStringLiteral(" a%1").arg(i);
    return s + ">" + Repeat(" <b></b>", AN / 2);
  }
  if (AShape == "huge-attribute-value")
    return "<p title=\"" + QString(AN * 8, u'v') + "\">x</p>";
  if (AShape == "stray-end-tags")
    return "<div>" + Repeat("</span></li></td>", AN);
  if (AShape == "stray-end-tags-deep-stack")
    return "<li><ul>" + Repeat("<div>", 1000) + Repeat("</li>", AN);
  if (AShape == "lt-without-gt")
    return Repeat("a < b ", AN);
  if (AShape == "unclosed-tags")
    return Repeat("<a title='x' ", AN);
  if (AShape == "unterminated-comments")
    return Repeat("<!-- x ", AN);
  return QString();
}

const char *const HostileShapes[] = {"deep-nesting",           "deep-table-cells",     "huge-attributes",
                                     "blank-runs-in-huge-tag", "huge-attribute-value", "stray-end-tags",
                                     "stray-end-tags-deep-stack", "lt-without-gt",     "unclosed-tags",
                                     "unterminated-comments"};

long MinorFaults()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void Hostile(benchmark::State &AState, const QString &AShape, bool AEditing)
{
  const QString html = HostileInput(AShape, int(AState.range(0)));
  // Pages first touched per iteration: where the allocator hands freed memory back to the
  // system between iterations, every iteration pays for touching it again, and that cost, not
  // the parser's own work, decides the time (see compare.py --keep-heap).
  const long faultsBefore = MinorFaults();
  for (auto _ : AState) {
    if (AEditing) {
      auto doc = THtmlDomDocument::Parse(html);
      const QString out = SerializeHtmlNode(doc->Root(), false);
      benchmark::DoNotOptimize(out.constData());
    } else {
      auto root = ParseHtmlNodeTree(html);
      benchmark::DoNotOptimize(root.get());
    }
  }
  AState.counters["Chars"] = double(html.size());
  AState.counters["FaultsPerIter"] = double(MinorFaults() - faultsBefore) / double(AState.iterations());
}

void RegisterAll(bool AHostileOnly, bool ACold)
{
  // Both branches must be lvalues: a temporary here would be copied, and the benchmarks would
  // keep pointers into a vector destroyed when the loop ends.
  static const std::vector<TFixture> none;
  const std::vector<TFixture> &fixtures = AHostileOnly ? none : Fixtures();
  for (const TFixture &f : fixtures) {
    const std::string name = f.Name.toStdString();
    benchmark::RegisterBenchmark(("ParseEditing/" + name).c_str(), ParseEditing, &f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ParseViewing/" + name).c_str(), ParseViewing, &f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Export/" + name).c_str(), Export, &f)->Unit(benchmark::kMillisecond);
  }
  for (const char *shape : HostileShapes)
    for (bool editing : {true, false}) {
      const std::string name = std::string("Hostile/") + shape + (editing ? "/editing" : "/viewing");
      auto *b = benchmark::RegisterBenchmark(name.c_str(), Hostile, QString::fromLatin1(shape), editing)
                    ->Arg(250'000)
                    ->Arg(1'000'000)
                    ->Unit(benchmark::kMillisecond);
      // Without a warm-up the small size is timed over many iterations in a warm heap and the
      // large one over one or two, the first of which touches every page for the first time:
      // the ratio would compare two different things. --cold leaves it out on purpose, for
      // timing a single first parse in a fresh process.
      if (!ACold)
        b->MinWarmUpTime(0.05);
    }
}

} // namespace

int main(int argc, char **argv)
{
  if (argc >= 3 && std::strcmp(argv[1], "--write-fixtures") == 0) {
    QDir().mkpath(QString::fromLocal8Bit(argv[2]));
    for (const TFixture &f : Fixtures()) {
      QFile file(QString::fromLocal8Bit(argv[2]) + "/" + f.Name + ".html");
      if (!file.open(QIODevice::WriteOnly) || file.write(f.Html.toUtf8()) < 0)
        return 1;
    }
    return 0;
  }
  // --hostile-only leaves the large documents out, so peak memory shows the hostile case alone;
  // --cold times the hostile shapes without a warm-up iteration.
  bool hostileOnly = false, cold = false;
  while (argc >= 2 && (std::strcmp(argv[1], "--hostile-only") == 0 || std::strcmp(argv[1], "--cold") == 0)) {
    (std::strcmp(argv[1], "--cold") == 0 ? cold : hostileOnly) = true;
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  RegisterAll(hostileOnly, cold);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
