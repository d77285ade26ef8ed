// kiv_bench_html_forms: the live form state of a shown document on one core.
// - LoadHtml of a form-heavy document (500 controls: 450 inputs of mixed types, 100 of them with
//   a pattern, and 50 selects of 200 options), script events off and on (budget 20 ms each);
// - snapshots of all 500 controls, as one paint asks them (budget 2 ms);
// - snapshots of the 100 patterned controls again, the pattern results remembered (budget 1 ms);
// - a multipart submission carrying 10 MB of files (budget 20 ms);
// - peak resident growth of LoadHtml per MB of document (at most 20 MB/MB; the parse alone takes
//   about 12) and of the multipart build (at most twice the body's size).
// Times are processor time of the thread, best of three passes; every result is checked before
// its time counts; peak memory (VmHWM) is printed beside each time. Exit code 1 when a budget is
// missed. Run by hand; never in ctest.
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include "html/dom/kivHtml.Dom.h"
#include "html/script/uHtmlViewerFormState.h"

#include "../common/kivBenchMass.h"
#include "../common/kivBenchStatus.h"

using namespace kivHtml;

namespace {

double BestMs(const std::function<bool()> &AWork, bool &AOk, int APasses = 3)
{
  double best = 1e300;
  for (int pass = 0; pass < APasses; ++pass) {
    const double t0 = ThreadCpuMs();
    const bool ok = AWork();
    const double t = ThreadCpuMs() - t0;
    AOk = AOk && ok;
    best = std::min(best, t);
  }
  return best;
}

// ASections copies of a form with 9 inputs and one select of 200 options each (10 controls), in
// a newsletter-like frame with paragraphs between them; two of every nine inputs carry a pattern.
QString FormDocumentText(int ASections, bool AScripts)
{
  static const char *const types[] = {"text", "email", "number", "date", "checkbox", "radio", "url", "tel", "range"};
  QString html = QStringLiteral("<!doctype html><html><head><title>Forms</title></head><body>");
  for (int s = 0; s < ASections; ++s) {
    html += QStringLiteral("<div class=section><h2>Abschnitt %1</h2><p>Bitte ausfuellen.</p>"
                           "<form id=f%1 action=/send method=post>")
                .arg(s);
    for (int i = 0; i < 9; ++i) {
      const QString type = QString::fromLatin1(types[i]);
      QString extra;
      if (i < 2)
        extra = i == 0 ? QStringLiteral(" pattern=\"[A-Za-z]{2,8}[0-9]*\"") : QStringLiteral(" pattern=\".+@.+\\..+\"");
      else if (type == u"number")
        extra = QStringLiteral(" min=0 max=1000 step=5");
      html += QStringLiteral("<label>Feld %1 <input id=c%2_%1 name=n%1 type=%3 value=\"%4\"%5 required></label>")
                  .arg(i)
                  .arg(s)
                  .arg(type, i == 1 ? QStringLiteral("a%1@example.org").arg(s) : i == 0 ? QStringLiteral("Abc%1").arg(s)
                                                                                         : QString(),
                       extra);
    }
    html += QStringLiteral("<select id=s%1 name=sel>").arg(s);
    for (int o = 0; o < 200; ++o)
      html += QStringLiteral("<option value=v%1%2>Eintrag %1</option>").arg(o).arg(o == 17 ? QStringLiteral(" selected") : QString());
    html += QStringLiteral("</select><button>Senden</button></form></div>");
    if (AScripts)
      html += QStringLiteral("<script>var e%1 = document.getElementById('c%1_0');\n"
                             "e%1.addEventListener('input', function (e) { e.target.setCustomValidity(''); });</script>")
                  .arg(s);
  }
  html += QStringLiteral("</body></html>");
  return html;
}

QList<uint64_t> ControlIds(const QString &AHtml, const THtmlViewerFormState &AState)
{
  QList<uint64_t> ids;
  const auto doc = ParseHtmlDocument(AHtml);
  ForEachNodePreorder(doc->Root(), [&](THtmlNode *n) {
    THtmlViewerFormControlSnapshot s;
    if (AState.TryGetControl(n->NodeId, s))
      ids.append(n->NodeId);
    return true;
  });
  return ids;
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  bool allOk = true;
  bool budgets = true;
  // 50 sections of 9 inputs, a select and a button: 550 controls, 500 of them inputs and selects.
  const int sections = 50;

  // 1. LoadHtml, script events off and on.
  for (const bool scripts : {false, true}) {
    const QString html = FormDocumentText(sections, scripts);
    THtmlViewerFormState state;
    state.SetScriptEventsEnabled(scripts);
    bool ok = true;
    const double ms = BestMs(
        [&] {
          state.LoadHtml(html, QString());
          return state.ControlCount() == sections * 11;
        },
        ok);
    allOk = allOk && ok;
    budgets = budgets && ms < 20;
    std::printf("LoadHtml, %d controls, %d selects of 200 options, scripts %s: %8.3f ms (budget 20)  %s  peak %6.1f MB\n",
                sections * 11, sections, scripts ? "on " : "off", ms, ok ? "checked" : "WRONG", ProcPeakMb());
    if (!scripts) {
      bool parsed = true;
      const double parseMs = BestMs([&] { return ParseHtmlDocument(html)->Root() != nullptr; }, parsed);
      std::printf("  of which the document parse alone:                                   %8.3f ms\n", parseMs);
    }
  }

  // 2. Snapshots of all controls of the inputs and selects, as one paint asks them; then the
  // patterned ones again.
  {
    const QString html = FormDocumentText(sections, false);
    THtmlViewerFormState state;
    state.LoadHtml(html, QString());
    QList<uint64_t> ids = ControlIds(html, state);
    QList<uint64_t> paint, patterned;
    for (uint64_t id : ids) {
      THtmlViewerFormControlSnapshot s;
      state.TryGetControl(id, s);
      if (s.Kind != THtmlViewerFormControlKind::hfckSubmit)
        paint.append(id);
      if (s.Pattern.size() > 0)
        patterned.append(id);
    }
    bool ok = paint.size() == 500 && patterned.size() == 100;
    // Type into the patterned fields so half of them fail their pattern.
    for (int i = 0; i < patterned.size(); i += 2)
      state.SetControlValue(patterned[i], QStringLiteral("1nvalid!"));
    int invalid = 0;
    const double ms = BestMs(
        [&] {
          int bad = 0;
          for (uint64_t id : paint) {
            THtmlViewerFormControlSnapshot s;
            if (!state.TryGetControl(id, s))
              return false;
            bad += s.Valid ? 0 : 1;
          }
          invalid = bad;
          return true;
        },
        ok, 5);
    ok = ok && invalid >= 50;
    allOk = allOk && ok;
    budgets = budgets && ms < 2;
    std::printf("Snapshots of %lld controls (%d invalid):                                %8.3f ms (budget 2)  %s  peak %6.1f MB\n",
                (long long)paint.size(), invalid, ms, ok ? "checked" : "WRONG", ProcPeakMb());
    bool okp = true;
    const double pms = BestMs(
        [&] {
          int mismatches = 0;
          for (uint64_t id : patterned) {
            THtmlViewerFormControlSnapshot s;
            state.TryGetControl(id, s);
            mismatches += s.Validity.Contains(THtmlViewerFormValidityFlag::hfvPatternMismatch) ? 1 : 0;
          }
          return mismatches == 50;
        },
        okp, 5);
    allOk = allOk && okp;
    budgets = budgets && pms < 1;
    std::printf("Snapshots of the 100 patterned controls again:                          %8.3f ms (budget 1)  %s  peak %6.1f MB\n",
                pms, okp ? "checked" : "WRONG", ProcPeakMb());
  }

  // 3. A multipart body with 10 MB of files.
  const auto multipartDocument = [] {
    return QStringLiteral("<form id=f method=post enctype=multipart/form-data action=/up><input name=t value=x>"
                          "<input type=file id=file name=f multiple><button id=b>Go</button></form>");
  };
  QList<THtmlViewerFormFile> files;
  for (int i = 0; i < 10; ++i)
    files.append({QStringLiteral("datei%1.bin").arg(i), QStringLiteral("application/octet-stream"),
                  QByteArray(1024 * 1024, char('a' + i))});
  {
    const QString html = multipartDocument();
    THtmlViewerFormState state;
    state.LoadHtml(html, QString());
    const QList<uint64_t> ids = ControlIds(html, state);
    bool ok = ids.size() == 3 && state.SetControlFiles(ids[1], files);
    const double ms = BestMs(
        [&] {
          THtmlViewerFormSubmission sub;
          return state.BuildSubmission(ids[2], QStringLiteral("https://example.org/"), sub, 0, 0) &&
                 sub.Body.size() > 10 * 1024 * 1024 && sub.Entries.size() == 11;
        },
        ok);
    allOk = allOk && ok;
    budgets = budgets && ms < 20;
    std::printf("Multipart submission with 10 MB of files:                               %8.3f ms (budget 20)  %s  peak %6.1f MB\n",
                ms, ok ? "checked" : "WRONG", ProcPeakMb());
  }

  // 4. Peak resident growth, each measurement in a fresh child process (freed memory that the
  // allocator keeps would hide the growth of a second measurement).
  {
    const QString html = FormDocumentText(sections * 20, false);
    const double mb = double(html.toUtf8().size()) / (1024.0 * 1024.0);
    const auto measure = [&](int AWhat) {
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        // Set-up outside the measurement.
        THtmlViewerFormState state;
        QList<uint64_t> ids;
        if (AWhat == 2) {
          state.LoadHtml(multipartDocument(), QString());
          ids = ControlIds(multipartDocument(), state);
          state.SetControlFiles(ids[1], files);
        }
        const double before = ProcStatusMb("VmRSS:");
        const bool reset = ResetProcPeak();
        bool ok = true;
        double limit = 0;
        double size = mb;
        const char *what = "";
        if (AWhat == 0) {
          state.LoadHtml(html, QString());
          ok = state.ControlCount() == sections * 20 * 11;
          limit = 20;
          what = "LoadHtml";
        } else if (AWhat == 1) {
          const auto parsed = ParseHtmlDocument(html);
          ok = parsed->Root() != nullptr;
          what = "  the document parse alone,";
        } else {
          THtmlViewerFormSubmission sub;
          ok = state.BuildSubmission(ids[2], QStringLiteral("https://example.org/"), sub, 0, 0);
          size = double(sub.Body.size()) / (1024.0 * 1024.0);
          limit = 2;
          what = "multipart build";
        }
        const double growth = ProcPeakMb() - before;
        std::printf("%s peak growth: %.1f MB for %.2f MB = %.1f MB/MB%s%s  %s\n", what, growth, size, growth / size,
                    limit > 0 ? (limit == 20 ? " (at most 20)" : " (at most 2)") : "", reset ? "" : " [peak not reset]",
                    ok ? "checked" : "WRONG");
        std::fflush(stdout);
        _exit(!ok ? 2 : (limit > 0 && (!reset || growth / size > limit)) ? 1 : 0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    };
    const int load = measure(0);
    measure(1);
    const int multipart = measure(2);
    allOk = allOk && load != 2 && multipart != 2;
    budgets = budgets && load == 0 && multipart == 0;
  }

  std::printf("%s\n", !allOk ? "RESULTS WRONG" : budgets ? "all budgets met" : "BUDGET MISSED");
  return allOk && budgets ? 0 : 1;
}
