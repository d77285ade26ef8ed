// The editor surface on generated mail-like documents, offscreen, one core:
//  - BuildSearchText of a 1 MB document (best of KIV_BENCH_ROUNDS, default 5, the first round printed
//    beside it): budget 20 ms;
//  - ReplaceAll of 10,000 matches in a 1 MB document: the search scan and the model's one step
//    (the surface's own share) against 300 ms, the viewer's full reload printed beside it; and the
//    model's step alone with every match inside one text node of 1 MB, against the same budget;
//  - a keystroke at a caret in a 100 KB document, 200 keystrokes in a paragraph of the body: the
//    surface's own share (the model and the selection phases, without the viewer's layout) per
//    keystroke against 2 ms, median and worst printed, with the count of full reloads among them;
//    the same in a quoted paragraph, printed beside it. Both check that every letter landed where
//    the caret stood.
// Each figure with the peak resident growth (VmHWM, reset before). Exit code 1 when a budget is
// missed. Run by hand; never in ctest.
#include "richedit/kivRichEditor.HtmlSearch.h"
#include "richedit/kivRichEditor.HtmlSurface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <time.h>
#include "../common/kivBenchStatus.h"

using namespace kivRichEditor;

namespace {

QString MailDocument(qsizetype ABytes, int &AMarkers)
{
  QString out = "<!DOCTYPE html><html><head><title>Mail</title></head><body>\n";
  out.reserve(ABytes + 4096);
  int i = 0;
  AMarkers = 0;
  while (out.size() < ABytes) {
    const QString n = QString::number(i++);
    // Every paragraph carries three "Lieferschein" as the replace-all targets.
    out += "<p style=\"margin:0 0 8px\">Absatz " + n + ": <b>Lieferschein</b> " + n +
           " folgt &ndash; <a href=\"https://example.org/" + n + "\">Lieferschein</a> und <i>Hinweise</i> zum "
           "Lieferschein.</p>\n";
    AMarkers += 3;
    if (i % 50 == 0)
      out += "<blockquote><p>Zitat " + n + " &gt; fr&uuml;here Nachricht</p></blockquote>\n";
  }
  out += "</body></html>";
  return out;
}

// Processor time of this thread (user and system), ms: the machine may be shared.
double ThreadCpuMs()
{
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double PeakGrowthMb(double ABaseMb) { return ProcStatusMb("VmHWM:") - ABaseMb; }

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kivHtml::THtmlViewerLifetime lifetime;
  const int rounds = std::max(1, qEnvironmentVariableIntValue("KIV_BENCH_ROUNDS") ?: 5);
  bool ok = true;
  // KIV_BENCH_KEYS_ONLY=1 runs the keystroke part alone (for a profiler).
  const bool keysOnly = qEnvironmentVariableIntValue("KIV_BENCH_KEYS_ONLY") == 1;

  // --- BuildSearchText, 1 MB
  if (!keysOnly) {
    int markers = 0;
    const QString html = MailDocument(1 << 20, markers);
    TKivHtmlDocumentModel model;
    model.LoadHtml(html);
    ResetProcPeak();
    const double base = ProcStatusMb("VmRSS:");
    double best = 1e9, first = 0;
    QString text;
    TKivHtmlSearchCharacters chars;
    for (int r = 0; r < rounds; ++r) {
      // Fresh buffers each round, as the surface builds them per call.
      text = QString();
      chars = TKivHtmlSearchCharacters();
      QElapsedTimer t;
      t.start();
      const double cpu0 = ThreadCpuMs();
      BuildSearchText(model.Document(), text, chars);
      const double ms = t.nsecsElapsed() / 1e6;
      const double cpu = ThreadCpuMs() - cpu0;
      best = std::min(best, ms);
      if (r == 0)
        first = ms;
      std::printf("  round %d: %.2f ms wall, %.2f ms processor\n", r, ms, cpu);
    }
    const bool pass = best < 20;
    ok = ok && pass;
    // The first round is what a search costs when the buffers come from fresh memory, as after
    // the surface freed the previous call's; the later rounds reuse what the allocator kept.
    std::printf("BuildSearchText 1 MB: %.2f ms (budget 20), first round %.2f ms, chars=%lld runs=%zu peak+%.1f MB %s\n",
                best, first, (long long)text.size(), chars.RunCount(), PeakGrowthMb(base), pass ? "ok" : "MISSED");
  }

  // --- ReplaceAll, 10,000 matches in 1 MB
  if (!keysOnly) {
    int markers = 0;
    QString html = MailDocument(1 << 20, markers);
    TKivHtmlEditorSurface surface;
    surface.resize(900, 700);
    surface.show();
    surface.LoadHtmlDocument(html);
    QCoreApplication::processEvents();
    ResetProcPeak();
    const double base = ProcStatusMb("VmRSS:");
    QElapsedTimer t;
    t.start();
    // The scan alone, to split the surface's own share from the model's step.
    QString text;
    TKivHtmlSearchCharacters chars;
    BuildSearchText(surface.DocumentModel()->Document(), text, chars);
    const double buildMs = t.nsecsElapsed() / 1e6;
    const std::vector<int> found = FindAllSearchMatches(text, QStringLiteral("Lieferschein"), true, true);
    const double scanMs = t.nsecsElapsed() / 1e6;
    std::printf("  (search text %.1f ms, matching %.1f ms)\n", buildMs, scanMs - buildMs);
    const int wanted = std::min<int>(10000, int(found.size()));
    t.restart();
    const int count = surface.ReplaceAll(QStringLiteral("Lieferschein"), QStringLiteral("Packzettel"), true, true);
    const double totalMs = t.nsecsElapsed() / 1e6;
    const double ownMs = totalMs - surface.LastEditViewportMs() - surface.LastEditSelectionMs();
    const bool pass = ownMs < 300 && count == int(found.size()) && wanted >= 10000;
    ok = ok && pass;
    std::printf("ReplaceAll 1 MB: %d matches, own share %.1f ms (search %.1f, model %.1f, html %.1f; budget 300), "
                "viewer reload %.1f ms, selection %.1f ms, peak+%.1f MB %s\n",
                count, ownMs, scanMs, surface.LastEditModelMs(), surface.LastEditHtmlMs(),
                surface.LastEditViewportMs(), surface.LastEditSelectionMs(), PeakGrowthMb(base),
                pass ? "ok" : "MISSED");
  }

  // --- ReplaceAll's model step with every match in one text node of 1 MB (a pasted plain text):
  // the node's text is rebuilt once, not once per match.
  if (!keysOnly) {
    QString html = QStringLiteral("<!DOCTYPE html><html><body><pre>");
    const QString line = QStringLiteral("Position 0000 laut Lieferschein vom Vortag, Menge 12.\n");
    while (html.size() < (1 << 20))
      html += line;
    html += QStringLiteral("</pre></body></html>");
    TKivHtmlDocumentModel model;
    model.LoadHtml(html);
    QString text;
    TKivHtmlSearchCharacters chars;
    BuildSearchText(model.Document(), text, chars);
    const QString sought = QStringLiteral("Lieferschein");
    const std::vector<int> found = FindAllSearchMatches(text, sought, true, true);
    QList<kivHtml::THtmlTextSourceRange> ranges;
    for (int at : found)
      ranges.append({chars[size_t(at)].StartNodeId, chars[size_t(at)].StartOffset,
                     chars[size_t(at + sought.size() - 1)].EndNodeId, chars[size_t(at + sought.size() - 1)].EndOffset});
    ResetProcPeak();
    const double base = ProcStatusMb("VmRSS:");
    QElapsedTimer t;
    t.start();
    kivHtml::THtmlTextSourceRange caret;
    const int count = model.ReplaceTextRanges(ranges, QStringLiteral("Packzettel"), ranges.first(), caret);
    const double ms = t.nsecsElapsed() / 1e6;
    const qsizetype replaced = model.EditingHtml().count(QStringLiteral("Packzettel"));
    const bool pass = ms < 300 && count == int(found.size()) && count >= 10000 && replaced == count;
    ok = ok && pass;
    std::printf("ReplaceTextRanges 1 MB in one text node: %d matches, %.1f ms (budget 300), peak+%.1f MB %s\n", count,
                ms, PeakGrowthMb(base), pass ? "ok" : "MISSED");
  }

  // --- a keystroke at 100 KB: in a paragraph of the body (the budget) and in a quoted paragraph
  for (const bool quoted : {false, true}) {
    int markers = 0;
    const QString html = MailDocument(100 << 10, markers);
    TKivHtmlEditorSurface surface;
    surface.resize(900, 700);
    surface.show();
    surface.LoadHtmlDocument(html);
    QCoreApplication::processEvents();
    // The first text of 12 characters or more from the middle on, directly in a paragraph of the
    // body or of a quote.
    const QList<kivHtml::THtmlNode *> nodes = surface.DocumentModel()->Document()->EditableTextNodes();
    kivHtml::THtmlNode *middle = nullptr;
    for (qsizetype i = nodes.size() / 2; i < nodes.size() && !middle; ++i) {
      kivHtml::THtmlNode *n = nodes.at(i);
      const kivHtml::THtmlNode *p = n->Parent;
      if (n->Text.size() >= 12 && p && p->TagName.compare(u"p", Qt::CaseInsensitive) == 0 && p->Parent &&
          p->Parent->TagName.compare(quoted ? u"blockquote" : u"body", Qt::CaseInsensitive) == 0)
        middle = n;
    }
    if (!middle) {
      std::printf("no text to type in\n");
      return 1;
    }
    const int offset = int(middle->Text.size() / 2);
    surface.SetSelectionSourceRange({middle->NodeId, offset, middle->NodeId, offset});
    ResetProcPeak();
    const double base = ProcStatusMb("VmRSS:");
    std::vector<double> own;
    std::vector<double> whole;
    std::vector<double> model;
    std::vector<double> selection;
    int reloads = 0;
    for (int k = 0; k < 200; ++k) {
      QElapsedTimer t;
      t.start();
      if (!surface.ReplaceSelectionText(QString(QChar(u'a' + k % 26)))) {
        std::printf("keystroke %d refused\n", k);
        return 1;
      }
      whole.push_back(t.nsecsElapsed() / 1e6);
      for (const TKivSurfaceViewTrace &step : surface.LastViewTrace())
        reloads += step.Step == TKivSurfaceViewStep::FullReload;
      own.push_back(surface.LastEditModelMs() + surface.LastEditSelectionMs());
      model.push_back(surface.LastEditModelMs());
      selection.push_back(surface.LastEditSelectionMs());
    }
    // Every letter went where the caret stood.
    QString expected;
    for (int k = 0; k < 200; ++k)
      expected += QChar(u'a' + k % 26);
    const bool inPlace = middle->Text.mid(offset, expected.size()) == expected;
    std::sort(model.begin(), model.end());
    std::sort(selection.begin(), selection.end());
    std::printf("  (model median %.3f ms, selection median %.3f ms, full reloads %d of 200)\n",
                model[model.size() / 2], selection[selection.size() / 2], reloads);
    std::sort(own.begin(), own.end());
    std::sort(whole.begin(), whole.end());
    const double median = own[own.size() / 2];
    // The budget is judged in a paragraph of the body; the quoted paragraph is printed beside it.
    const bool pass = inPlace && (quoted || median < 2);
    ok = ok && pass;
    std::printf("Keystroke 100 KB %s: own share median %.3f ms worst %.3f ms (budget 2%s), with the viewer "
                "median %.1f ms; letters %s; peak+%.1f MB %s\n",
                quoted ? "in a quote" : "in a paragraph", median, own.back(), quoted ? ", not judged" : "",
                whole[whole.size() / 2], inPlace ? "in place" : "ELSEWHERE", PeakGrowthMb(base),
                pass ? "ok" : "MISSED");
  }
  return ok ? 0 : 1;
}
