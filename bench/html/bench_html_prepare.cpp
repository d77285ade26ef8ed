// The preparation roads on one core: the mail road (clean-up, generic road with markup repair)
// plus the viewport visibility filter, layout excluded, on newsletters of 50 KB, 500 KB and
// 5 MB built from the mjml fixtures with Outlook and quoted-printable damage (target: 500 KB
// under 60 ms), with the growth of the peak resident memory per MB of input (target: at most
// 40 MB per MB); a cache hit of PrepareHtmlDocument on a 5 MB mail, with the same string and with
// an equal copy (target: under 5 ms; the texts are compared, no digest of the mail is taken). Hostile shapes at n and 4n print their time ratio (target: at most 5):
// many doctypes, long quoted-printable runs, 10^5 astral markers, 10^4 conditional comments.
// "mail200k": the whole uncached PrepareHtmlDocumentForWidth (roads, filter, layout) of the mail
// bench's 200 KB newsletter (a table of rows with a bold word and a link each, ten inline pictures
// as file URLs), the part of its 400 ms road spent on the pool thread.
// Processor time of the thread, best of three runs (KIV_BENCH_ROUNDS); a first argument runs
// only the cases whose name contains it. Run by hand; never in ctest.
// "dump DIR" (first and second argument) times nothing: it writes, per input, the prepared text and
// every field of every block (with one level of nested cell and container layouts) into DIR, so
// that two builds' outputs can be compared byte for byte with diff -r. The inputs: the mail
// bench's newsletter, the built newsletters at 50 and 500 KB, and every .html file under tests/html
// and tests/mail, each at 700 and 400 px.
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/pipeline/uHtmlViewerMailPrepare.h"
#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/pipeline/uHtmlViewerPrepareCore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "../common/kivBenchNewsletter.h"
#include "../common/kivBenchMass.h"

using namespace kivHtml;

namespace {

QString GFilter;

bool Wanted(const char *AName)
{
  return GFilter.isEmpty() || QString::fromLatin1(AName).contains(GFilter);
}

double BestCpuMs(const std::function<void()> &AWork)
{
  double best = 1e300;
  for (int i = 0; i < Rounds(); ++i) {
    const double c0 = ThreadCpuMs();
    AWork();
    best = std::min(best, ThreadCpuMs() - c0);
  }
  return best;
}

// A newsletter of about AUnits code units: the head of the first fixture, then the bodies of
// all twelve in turn, with Outlook conditional blocks and quoted-printable leftovers between.
QString Newsletter(qsizetype AUnits)
{
  return KivBenchNewsletter(QString(KIV_PREPARE_NEWSLETTER_DIR), AUnits,
                            QStringLiteral("<!--[if mso]><table><tr><td>Outlook</td></tr></table><![endif]-->"
                                           "<p class=3D\"n\">Gr=C3=BC=C3=9Fe =E2=80=93 Ihr Team</p>"));
}

void Road(const QString &AHtml)
{
  THtmlViewerPrepareOptions options;
  InitHtmlViewerPrepareOptions(options, 600);
  THtmlViewerJavaScriptResult js;
  const QString prepared = PrepareMailHtml(AHtml, TMailViewerMessageDto(), options, js);
  if (ApplyViewportVisibilityFilter(prepared, 600).isEmpty())
    std::fprintf(stderr, "empty prepared document\n");
}

void Shape(const char *AName, const std::function<QString(int)> &AMake, int AN)
{
  if (!Wanted(AName))
    return;
  const QString small = AMake(AN), large = AMake(4 * AN);
  const double a = BestCpuMs([&] { Road(small); });
  const double b = BestCpuMs([&] { Road(large); });
  std::printf("%-28s n=%-7d %9.1f ms  4n %9.1f ms  ratio %.2f (budget 5)  peak %.0f MB\n", AName, AN, a, b, b / a,
              PeakMb());
}

// The mail bench's 200 KB newsletter as its fixture writer (tests/mail/mail_bindung_fixtures.py)
// makes it, the inline pictures' cid references already turned into file URLs.
// ASalt makes each newsletter differ in its words, so no cache of a run before answers.
QString MailBenchNewsletter(int ASalt)
{
  QString html = QStringLiteral("<html><head><style>td{padding:4px}.k{color:#345}</style></head><body><table>");
  for (int i = 0; html.size() < 200 * 1024; ++i) {
    if (i < 10)
      html += QStringLiteral("<tr><td><img src=\"file:///tmp/kiv-bench/Mailbilder/bild%1.png\" width=\"40\" "
                             "height=\"40\"></td></tr>").arg(i);
    html += QStringLiteral("<tr><td class=\"k\">Abschnitt %1: Sehr geehrte Damen und Herren, <b>Angebot</b> Nummer %1 "
                           "mit <a href=\"https://verlag.example/%1\">Details</a> und weiteren Zeilen Text f\u00fcr "
                           "die Breite %2.</td></tr>").arg(i).arg(ASalt);
  }
  return html + QStringLiteral("</table></body></html>");
}

QString DumpBlocks(const THtmlLayoutBlocks &ABlocks, float AWidth, bool ANested)
{
  QString out;
  for (const THtmlLayoutBlock &b : ABlocks) {
    out += DumpLayoutBlock(b).join(QLatin1Char('\n')) + QStringLiteral("\n----\n");
    if (!ANested)
      continue;
    QStringList nested;
    if (!b.NestedHtml.isEmpty())
      nested << b.NestedHtml;
    for (const THtmlLayoutCell &c : b.CellItems)
      if (!c.ContentHtml.isEmpty())
        nested << c.ContentHtml;
    for (const QString &n : nested)
      out += QStringLiteral(">>>> nested\n") + DumpBlocks(GetCachedHtmlLayout(n, QString(), AWidth, 0), AWidth, false) +
             QStringLiteral("<<<<\n");
  }
  return out;
}

int Dump(const QString &ADir)
{
  QList<QPair<QString, QString>> inputs;
  inputs << qMakePair(QStringLiteral("mail200k"), MailBenchNewsletter(1));
  inputs << qMakePair(QStringLiteral("newsletter50k"), Newsletter(50'000));
  inputs << qMakePair(QStringLiteral("newsletter500k"), Newsletter(500'000));
  const QDir root(QString(KIV_PREPARE_TESTS_DIR));
  QStringList files;
  for (const QString &sub : {QStringLiteral("html"), QStringLiteral("mail")}) {
    QDirIterator it(root.filePath(sub), {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
      files << it.next();
  }
  files.sort();
  for (const QString &f : files) {
    QFile in(f);
    if (in.open(QIODevice::ReadOnly))
      inputs << qMakePair(root.relativeFilePath(f).replace(QLatin1Char('/'), QLatin1Char('_')), QString::fromUtf8(in.readAll()));
  }
  QDir().mkpath(ADir);
  for (const auto &[name, html] : inputs) {
    for (const float width : {700.0f, 400.0f}) {
      ClearPreparedDocumentCache();
      QString text;
      try {
        const THtmlPreparedDocument doc = PrepareHtmlDocumentForWidth(html, width);
        text = doc.PreparedHtml + QStringLiteral("\n====\nfallback=%1\n").arg(doc.UsedFallback ? 1 : 0) +
               DumpBlocks(doc.Blocks, width, true);
      } catch (const std::exception &e) {
        text = QStringLiteral("exception: ") + QString::fromLocal8Bit(e.what());
      }
      QFile out(QDir(ADir).filePath(name + QStringLiteral("@%1.txt").arg(int(width))));
      if (!out.open(QIODevice::WriteOnly))
        return 1;
      out.write(text.toUtf8());
    }
  }
  std::printf("%lld inputs dumped into %s\n", static_cast<long long>(inputs.size()), qPrintable(ADir));
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  if (argc > 2 && qstrcmp(argv[1], "dump") == 0)
    return Dump(QString::fromLocal8Bit(argv[2]));
  if (argc > 1)
    GFilter = QString::fromLocal8Bit(argv[1]);

  if (Wanted("profile500")) {
    const QString mail = Newsletter(500'000);
    for (int i = 0; i < 4; ++i)
      Road(mail);
  }

  if (Wanted("roads")) {
    // Largest first, so that the peak growth of each size is measured against what came before.
    for (const qsizetype kb : {5000, 500, 50}) {
      const QString mail = Newsletter(kb * 1000);
      const double before = PeakMb();
      const double ms = BestCpuMs([&] { Road(mail); });
      const double mb = double(mail.toUtf8().size()) / 1e6;
      const double growth = PeakMb() - before;
      // Smaller sizes run within the peak the largest left, so only the first growth is printed.
      if (kb == 5000)
        std::printf("roads + filter %5lld KB     %9.1f ms  peak +%.1f MB = %.1f MB per MB (budget 40)\n",
                    static_cast<long long>(kb), ms, growth, growth / mb);
      else
        std::printf("roads + filter %5lld KB     %9.1f ms%s\n", static_cast<long long>(kb), ms,
                    kb == 500 ? " (budget 60)" : "");
    }
  }

  if (Wanted("cache")) {
    const QString mail = Newsletter(5'000'000);
    ClearPreparedDocumentCache();
    const double c0 = ThreadCpuMs();
    const THtmlPreparedDocument first = PrepareHtmlDocumentForWidth(mail, 600);
    const double full = ThreadCpuMs() - c0;
    const double hit = BestCpuMs([&] {
      if (PrepareHtmlDocumentForWidth(mail, 600).PreparedHtml.size() != first.PreparedHtml.size())
        std::fprintf(stderr, "cache hit differs\n");
    });
    // The viewer hands over a text read anew from the message: an equal text in other memory.
    const QString copy(mail.constData(), mail.size());
    const double hitCopy = BestCpuMs([&] {
      if (PrepareHtmlDocumentForWidth(copy, 600).Blocks.constData() != first.Blocks.constData())
        std::fprintf(stderr, "cache hit of the copy differs\n");
    });
    std::printf("cache hit, 5 MB mail         %9.2f ms (budget 5; full preparation %.0f ms, %lld blocks)  peak %.0f MB\n",
                hit, full, static_cast<long long>(first.Blocks.size()), PeakMb());
    std::printf("cache hit, equal 5 MB copy   %9.2f ms (budget 5)\n", hitCopy);
  }

  if (Wanted("mail200k")) {
    // A first newsletter pays what a process pays once (word lists, fonts, pattern tables); the
    // mail bench's view has shown a mail before too. Each timed run takes a newsletter of its own.
    PrepareHtmlDocumentForWidth(MailBenchNewsletter(0), 700);
    const double before = PeakMb();
    THtmlPreparedDocument doc;
    QString mail;
    double ms = 1e300;
    for (int i = 0; i < Rounds(); ++i) {
      mail = MailBenchNewsletter(i + 1);
      const double c0 = ThreadCpuMs();
      doc = PrepareHtmlDocumentForWidth(mail, 700);
      ms = std::min(ms, ThreadCpuMs() - c0);
    }
    std::printf("mail bench newsletter %4lld KB, uncached preparation %7.1f ms (last run: roads + filter %lld ms, "
                "layout %lld ms, %lld blocks)  peak +%.1f MB\n",
                static_cast<long long>(mail.toUtf8().size() / 1024), ms, static_cast<long long>(doc.PrepareElapsedMs),
                static_cast<long long>(doc.LayoutElapsedMs), static_cast<long long>(doc.Blocks.size()),
                PeakMb() - before);
  }

  if (Wanted("digest")) {
    const QString mail = Newsletter(5'000'000);
    const double sanitize = BestCpuMs([&] { ReplaceInvalidSurrogates(mail); });
    const double utf8 = BestCpuMs([&] { (void)mail.toUtf8(); });
    const double key = BestCpuMs([&] { MakePreparedDocumentCacheKey(mail, THtmlViewerPrepareOptions()); });
    const QByteArray bytes = mail.toUtf8();
    const double md5 = BestCpuMs([&] { (void)QCryptographicHash::hash(bytes, QCryptographicHash::Md5); });
    std::printf("5 MB: surrogate scan %.2f ms, UTF-8 %.2f ms, MD5 %.2f ms, cache key %.2f ms\n", sanitize, utf8, md5, key);
  }

  Shape("doctypes", [](int n) {
    QString s;
    for (int i = 0; i < n; ++i)
      s += QStringLiteral("<!DOCTYPE html><p>Kopie</p><br><br>");
    return s;
  }, 5000);
  Shape("quoted-printable runs", [](int n) {
    return QStringLiteral("<p class=3D\"x\">") + QStringLiteral("=C3=A4=E2=80=93").repeated(n) + QStringLiteral("</p>");
  }, 50000);
  Shape("astral markers", [](int n) {
    return QStringLiteral("<p>") + QStringLiteral("__KIVMAIL_UTF32_01F600__ ").repeated(n) + QStringLiteral("</p>");
  }, 100000);
  Shape("conditional comments", [](int n) {
    return QStringLiteral("<p>") +
           QStringLiteral("<!--[if mso]><b>o</b><![endif]--><!--[if !mso]><!-->x<!--<![endif]-->").repeated(n) +
           QStringLiteral("</p>");
  }, 10000);
  return 0;
}
