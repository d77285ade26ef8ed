// kiv_bench_html_viewer_edit: the editable viewer's incremental updates on generated mail-like
// documents of 250 KB and 1 MB (paragraphs with bold words and links, a list every tenth
// paragraph, a two-column table every twenty-fifth, a quote every fiftieth), offscreen, each size in
// a process of its own, wall time of the UI thread. Edits go through the editor's document model
// and are offered to the viewport as the editor surface offers them (a full load of the editing
// HTML when the viewport declines, laid out outside the shared layout cache as the surface does;
// such fallbacks are counted and timed with the key).
//  - 200 letters typed at the end of a paragraph: median per keystroke of the viewport's update
//    (budget 5 ms at 1 MB), the model's step printed beside it, and the ratio of a full LoadHtml of
//    a freshly edited text (median of three; never a scene-cache hit) to that median (at least 20);
//  - 50 letters at the end of a quoted paragraph, and a sentence of words with their blanks
//    (printed, not judged), with the count of keys loaded in full;
//  - Enter in the middle of ten paragraphs and of ten table cells: median of the viewport's update
//    (budgets 15 ms each), with the road each took;
//  - resident size after the 200th keystroke less that after the first (at most 8 MB: the scene
//    and plan are copied away from the scene cache once, not per key) and the peak growth.
// The parent prints the 1 MB / 250 KB ratio of the keystroke medians (at most 1.5). Exit code 1
// when a budget is missed. Pin to one core with taskset. Run by hand; never in ctest.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "../common/kivBenchStatus.h"
#include "html/css/kivHtml.PreloadHints.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/viewer/uHtmlViewer.h"
#include "richedit/kivRichEditor.HtmlDocument.h"

using namespace kivHtml;
using kivRichEditor::TKivHtmlDocumentModel;

namespace {

QString MailDocument(qsizetype ABytes)
{
  QString out = QStringLiteral("<!DOCTYPE html><html><head><title>Mail</title></head><body>\n");
  out.reserve(ABytes + 4096);
  for (int i = 0; out.size() < ABytes; ++i) {
    const QString n = QString::number(i);
    out += QStringLiteral("<p>Absatz ") + n +
           QStringLiteral(": die <b>Lieferung</b> vom Montag ist unterwegs, siehe <a href=\"https://example.org/") + n +
           QStringLiteral("\">Sendungsverfolgung</a> und die beigef\u00FCgte Rechnung mit allen Positionen und "
                          "Hinweisen zur Zahlung innerhalb von vierzehn Tagen ohne Abzug</p>\n");
    if (i % 10 == 9)
      out += QStringLiteral("<ul><li>Punkt eins der Liste ") + n + QStringLiteral("</li><li>Punkt zwei</li></ul>\n");
    if (i % 25 == 24)
      out += QStringLiteral("<table border=\"1\"><tr><td>Artikelnummer ") + n +
             QStringLiteral(" Schraube</td><td>Menge zw\u00F6lf St\u00FCck</td></tr><tr><td>Mutter verzinkt</td>"
                            "<td>Menge drei\u00DFig St\u00FCck</td></tr></table>\n");
    if (i % 50 == 49)
      out += QStringLiteral("<blockquote><p>Zitat ") + n +
             QStringLiteral(": Wann kommt die Ware? Wir warten seit Wochen darauf</p></blockquote>\n");
  }
  out += QStringLiteral("</body></html>");
  return out;
}

double Median(std::vector<double> AValues)
{
  if (AValues.empty())
    return -1;
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

double Ms(const QElapsedTimer &ATimer) { return ATimer.nsecsElapsed() / 1e6; }

// The model and the viewport showing it, driven the editor's way.
class TEditor {
public:
  explicit TEditor(const QString &AHtml)
  {
    FModel.LoadHtml(AHtml);
    FViewport.resize(900, 700);
    FViewport.SetEditable(true);
    FViewport.show();
    Load(FModel.EditingHtml());
    QCoreApplication::processEvents();
  }

  // As the editor surface loads its editing HTML: laid out on its own, outside the shared layout
  // cache (a reload after an edit is always a new text), so the viewport's blocks are its alone.
  void Load(const QString &AHtml)
  {
    THtmlBrowserPreloadHints hints;
    ExtractHtmlPreloadHints(AHtml, QString(), hints);
    FViewport.SetDocumentPreloadHints(hints);
    FViewport.LoadPreparedHtml(AHtml, BuildHtmlLayout(AHtml, QString(), 0, FViewport.GetDocumentViewportWidth()), QString());
  }

  TKivHtmlDocumentModel &Model() { return FModel; }
  THtmlViewerViewport &Viewport() { return FViewport; }

  // The first text node from the middle on that AAccept takes (walking forward, wrapping).
  THtmlNode *FindText(const std::function<bool(const THtmlNode *)> &AAccept, int ASkip = 0)
  {
    const QList<THtmlNode *> nodes = FModel.Document()->EditableTextNodes();
    for (qsizetype k = 0; k < nodes.size(); ++k) {
      THtmlNode *n = nodes.at((nodes.size() / 2 + k) % nodes.size());
      if (AAccept(n) && ASkip-- == 0)
        return n;
    }
    return nullptr;
  }

  // One typed text at a collapsed caret; AViewportMs is the viewport's share (with the full load
  // when it declined), AModelMs the model's.
  bool Type(THtmlTextSourceRange &ACaret, const QString &AText, double &AViewportMs, double &AModelMs, bool &AFull)
  {
    QElapsedTimer t;
    t.start();
    const QString text = FModel.PrepareTextReplacement(ACaret, AText);
    THtmlTextSourceRange caret;
    if (!FModel.ReplaceTextInputRange(ACaret, text, THtmlEditorCharacterStyle(), caret))
      return false;
    AModelMs = Ms(t);
    t.restart();
    AFull = !FViewport.TryApplyEditableTextReplacement(ACaret, text, QString(), FModel.LastTextEditNormalizedLeadingSpace());
    if (AFull && qEnvironmentVariableIsSet("KIV_BENCH_WHY"))
      std::printf("declined: %s | %s\n", qPrintable(FViewport.LastPartialLayoutRejectReason()),
                  qPrintable(FViewport.LastLoadTrace().left(300)));
    if (AFull)
      Load(FModel.EditingHtml());
    AViewportMs = Ms(t);
    ACaret = caret;
    FLiveIds = false;
    return true;
  }

  // Enter at a caret; the viewport's share as above, the road in ARoad.
  bool Enter(const THtmlTextSourceRange &ACaret, double &AViewportMs, QString &ARoad)
  {
    THtmlTextSourceRange caret;
    QString fragment;
    if (!FModel.InsertParagraphBreak(ACaret, caret, fragment))
      return false;
    rusage usageBefore{};
    getrusage(RUSAGE_SELF, &usageBefore);
    QElapsedTimer t;
    t.start();
    bool done = false;
    const bool tokensBefore = FViewport.SelectionTokensValid();
    const uint64_t collectionsBefore = FViewport.SelectionTokenBuildCount();
    if (!fragment.isEmpty()) {
      done = FViewport.TryApplyEditableStructuralFragment(ACaret, caret, QString(), fragment);
      if (!done) {
        const double first = Ms(t);
        if (qEnvironmentVariableIsSet("KIV_BENCH_WHY"))
          std::printf("enter first attempt declined: %s\n", qPrintable(FViewport.LastPartialLayoutRejectReason()));
        const QString html = FModel.EditingHtml();  // the model's serialisation, not the viewport's
        t.restart();
        done = FViewport.TryApplyEditableStructuralFragment(ACaret, caret, html, fragment);
        AViewportMs = first;
      } else {
        AViewportMs = 0;
      }
    } else {
      AViewportMs = 0;
      const QString html = FModel.EditingHtml();
      t.restart();
      done = FViewport.TryApplyEditableStructuralUpdate(ACaret, caret, html);
    }
    ARoad = done ? FViewport.LastLoadTrace().section(u' ', 0, 0) : QStringLiteral("full-load");
    // Where an Enter's time went besides its own instructions: the system's share and page faults.
    if (done && qEnvironmentVariableIsSet("KIV_BENCH_WHY")) {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      const auto spent = [](const timeval &A, const timeval &B) {
        return double(B.tv_sec - A.tv_sec) * 1e3 + double(B.tv_usec - A.tv_usec) / 1e3;
      };
      std::printf("enter: user %.2f sys %.2f ms, minor faults %ld\n", spent(usageBefore.ru_utime, usage.ru_utime),
                  spent(usageBefore.ru_stime, usage.ru_stime), usage.ru_minflt - usageBefore.ru_minflt);
    }
    if (done && qEnvironmentVariableIsSet("KIV_BENCH_WHY"))
      std::printf("enter: %.2f ms %s tokens=%s collected=%d partial-reason=%s\n", Ms(t),
                  qPrintable(FViewport.LastLoadTrace().left(400)), tokensBefore ? "valid" : "invalid",
                  int(FViewport.SelectionTokenBuildCount() - collectionsBefore),
                  qPrintable(FViewport.LastPartialLayoutRejectReason().left(200)));
    if (!done && qEnvironmentVariableIsSet("KIV_BENCH_WHY"))
      std::printf("enter declined: %s | items %lld blocks %lld\n", qPrintable(FViewport.LastPartialLayoutRejectReason()),
                  (long long)FViewport.Items().size(), (long long)FViewport.Blocks().size());
    if (!done) {
      THtmlTextSourceRange rebased;
      FModel.RebaseSelectionAfterIncrementalEdit(caret, rebased);
      const QString html = FModel.EditingHtml();
      t.restart();
      Load(html);
    }
    AViewportMs += Ms(t);
    FLiveIds = done && !fragment.isEmpty();
    FLiveGeneration = FModel.DocumentGeneration();
    return true;
  }

  // After a fragment the viewport holds the live tree's ids; once the model parses again they name
  // other nodes, and the editor gives the viewport the new text (untimed here).
  void Resync()
  {
    if (FLiveIds && FModel.DocumentGeneration() != FLiveGeneration) {
      Load(FModel.EditingHtml());
      FLiveIds = false;
      // The editor surface places its caret in the view it reloaded (SettleUnparsedBreak): the
      // selection tokens are collected there, not by the next Enter.
      const QList<THtmlNode *> nodes = FModel.Document()->EditableTextNodes();
      if (!nodes.isEmpty())
        FViewport.SetSelectionSourceRange({nodes.first()->NodeId, 0, nodes.first()->NodeId, 0});
    }
  }

private:
  TKivHtmlDocumentModel FModel;
  THtmlViewerViewport FViewport{nullptr};
  bool FLiveIds = false;
  uint64_t FLiveGeneration = 0;
};

bool IsTag(const THtmlNode *ANode, const char16_t *ATag)
{
  return ANode && ANode->TagName.compare(QString::fromUtf16(ATag), Qt::CaseInsensitive) == 0;
}

bool IsLastChild(const THtmlNode *ANode)
{
  return ANode->Parent && !ANode->Parent->Children.IsEmpty() &&
         ANode->Parent->Children[ANode->Parent->Children.Count() - 1] == ANode;
}

struct TTyping {
  double Median = -1, ModelMedian = -1, Worst = 0;
  int FullLoads = 0;
  double RssAfterFirst = 0, RssAfterLast = 0;
  bool InPlace = false;
};

// AWithCaret: the viewport shows the caret, placed from the source range after each key as the
// editor does (its placing is timed with the key).
TTyping TypeAt(TEditor &AEditor, THtmlNode *ANode, const QString &AKeys, bool AWithCaret = false)
{
  TTyping r;
  const uint64_t id = ANode->NodeId;
  const int start = int(ANode->Text.size());
  THtmlTextSourceRange caret{id, start, id, start};
  std::vector<double> viewport, model;
  if (AWithCaret)
    AEditor.Viewport().SetSelectionSourceRange(caret);
  for (qsizetype k = 0; k < AKeys.size(); ++k) {
    double v = 0, m = 0;
    bool full = false;
    if (!AEditor.Type(caret, AKeys.mid(k, 1), v, m, full))
      return r;
    if (AWithCaret) {
      QElapsedTimer t;
      t.start();
      AEditor.Viewport().SetSelectionSourceRange(caret);
      v += Ms(t);
    }
    viewport.push_back(v);
    model.push_back(m);
    r.FullLoads += full;
    if (k == 0)
      r.RssAfterFirst = ProcStatusMb("VmRSS:");
  }
  r.RssAfterLast = ProcStatusMb("VmRSS:");
  r.Median = Median(viewport);
  r.ModelMedian = Median(model);
  r.Worst = *std::max_element(viewport.begin(), viewport.end());
  const THtmlNode *after = AEditor.Model().Document()->FindNodeById(id);
  r.InPlace = after && after->Text.size() >= start + AKeys.size() &&
              after->Text.mid(after->Text.size() - AKeys.size()).replace(QChar(0xA0), u' ') == AKeys;
  return r;
}

int RunSize(int AKb)
{
  const QString html = MailDocument(qsizetype(AKb) * 1024);
  TEditor editor(html);
  bool ok = true;
  std::printf("%d KB (%lld characters of HTML), %lld items\n", AKb, (long long)html.size(),
              (long long)editor.Viewport().Items().size());

  // --- 200 letters at the end of a paragraph of the body.
  THtmlNode *end = editor.FindText([](const THtmlNode *n) {
    return n->Text.size() > 40 && IsTag(n->Parent, u"p") && IsTag(n->Parent->Parent, u"body") && IsLastChild(n);
  });
  if (!end) {
    std::printf("no paragraph end found\n");
    return 1;
  }
  // --- Enter in the middle of paragraphs and of table cells.
  const auto enter = [&](bool inCell) {
    std::vector<double> times;
    QMap<QString, int> roads;
    for (int k = 0; k < 10; ++k) {
      editor.Resync();
      THtmlNode *n = editor.FindText(
          [inCell](const THtmlNode *n) {
            return n->Text.size() > 12 && (inCell ? IsTag(n->Parent, u"td")
                                                  : IsTag(n->Parent, u"p") && IsTag(n->Parent->Parent, u"body"));
          },
          k * 7);
      if (!n)
        break;
      const int mid = int(n->Text.size() / 2);
      double ms = 0;
      QString road;
      if (!editor.Enter({n->NodeId, mid, n->NodeId, mid}, ms, road))
        continue;
      times.push_back(ms);
      ++roads[road];
    }
    QString roadText;
    for (auto it = roads.cbegin(); it != roads.cend(); ++it)
      roadText += QStringLiteral(" %1=%2").arg(it.key()).arg(it.value());
    const double median = Median(times);
    const bool pass = !times.empty() && median < 15;
    ok = ok && pass;
    std::printf("  Enter in the middle of %s: viewport median %.2f ms (budget 15), roads:%s %s; peak resident %.1f MB\n",
                inCell ? "a table cell" : "a paragraph", median, qPrintable(roadText), pass ? "ok" : "MISSED",
                ProcPeakMb());
  };
  // KIV_BENCH_ENTER_ONLY=1 runs only Enter in paragraphs, =2 only Enter in cells (for a profiler).
  if (const int only = qEnvironmentVariableIntValue("KIV_BENCH_ENTER_ONLY"); only == 1 || only == 2) {
    enter(only == 2);
    return ok ? 0 : 1;
  }

  QString letters;
  for (int k = 0; k < 200; ++k)
    letters += QChar(u'a' + k % 26);

  ResetProcPeak();
  const double rssBefore = ProcStatusMb("VmRSS:");
  const TTyping typing = TypeAt(editor, end, letters);
  const double peak = ProcPeakMb() - rssBefore;
  // KIV_BENCH_TYPING_ONLY=1 stops after the typing (for a profiler).
  if (qEnvironmentVariableIntValue("KIV_BENCH_TYPING_ONLY") == 1) {
    std::printf("typing only: median %.3f ms, growth %+.1f MB\n", typing.Median, typing.RssAfterLast - typing.RssAfterFirst);
    return 0;
  }

  // A full load per keystroke: each time a freshly edited text, so no cache answers.
  std::vector<double> loads;
  {
    THtmlNode *n = editor.FindText([](const THtmlNode *n) {
      return n->Text.size() > 40 && IsTag(n->Parent, u"p") && IsTag(n->Parent->Parent, u"body") && IsLastChild(n);
    }, 3);
    for (int k = 0; k < 3 && n; ++k) {
      THtmlTextSourceRange caret{n->NodeId, int(n->Text.size()), n->NodeId, int(n->Text.size())}, after;
      editor.Model().ReplaceTextInputRange(caret, QStringLiteral("x"), THtmlEditorCharacterStyle(), after);
      const QString edited = editor.Model().EditingHtml();
      QElapsedTimer t;
      t.start();
      editor.Viewport().LoadHtml(edited);
      loads.push_back(Ms(t));
    }
  }
  const double load = Median(loads);
  const double ratio = typing.Median > 0 ? load / typing.Median : 0;
  const double growth = typing.RssAfterLast - typing.RssAfterFirst;
  const bool typingOk = typing.InPlace && typing.FullLoads == 0 && (AKb < 1024 || typing.Median < 5) && ratio >= 20 &&
                        growth <= 8;
  ok = ok && typingOk;
  std::printf("RESULT keystroke_median_ms=%.3f\n", typing.Median);
  std::printf("  200 letters at a paragraph end: viewport median %.3f ms (budget 5 at 1 MB), worst %.3f ms, model "
              "median %.3f ms, full loads %d; letters %s\n",
              typing.Median, typing.Worst, typing.ModelMedian, typing.FullLoads,
              typing.InPlace ? "in place" : "ELSEWHERE");
  std::printf("  full LoadHtml of an edited text: median %.1f ms; ratio %.1f (at least 20)\n", load, ratio);
  std::printf("  resident after the 200th key less after the first: %+.1f MB (at most 8); peak growth %+.1f MB %s\n",
              growth, peak, typingOk ? "ok" : "MISSED");

  // --- the end of a quoted paragraph, and words with their blanks (printed, not judged).
  if (THtmlNode *quoted = editor.FindText(
          [](const THtmlNode *n) { return IsTag(n->Parent, u"p") && IsTag(n->Parent->Parent, u"blockquote"); })) {
    const TTyping q = TypeAt(editor, quoted, letters.left(50));
    std::printf("  50 letters at a quoted paragraph's end: viewport median %.3f ms, full loads %d; letters %s\n",
                q.Median, q.FullLoads, q.InPlace ? "in place" : "ELSEWHERE");
  }
  if (THtmlNode *words = editor.FindText([](const THtmlNode *n) {
        return n->Text.size() > 40 && IsTag(n->Parent, u"p") && IsTag(n->Parent->Parent, u"body") && IsLastChild(n);
      }, 7)) {
    const QString text = QStringLiteral("und noch ein Satz mit einigen Worten darin der hier weiter geht bis ");
    const TTyping w = TypeAt(editor, words, text.left(100));
    std::printf("  %lld characters of words: viewport median %.3f ms, worst %.1f ms, full loads %d; text %s\n",
                (long long)text.left(100).size(), w.Median, w.Worst, w.FullLoads, w.InPlace ? "in place" : "ELSEWHERE");
  }

  // --- typing with the caret shown (printed, not judged): no key may collect the document's tokens.
  if (THtmlNode *shown = editor.FindText([](const THtmlNode *n) {
        return n->Text.size() > 40 && IsTag(n->Parent, u"p") && IsTag(n->Parent->Parent, u"body") && IsLastChild(n);
      }, 9)) {
    const uint64_t builds = editor.Viewport().SelectionTokenBuildCount();
    ResetProcPeak();
    const double rss = ProcStatusMb("VmRSS:");
    const TTyping c = TypeAt(editor, shown, letters.left(50), true);
    const double cPeak = ProcPeakMb() - rss;
    std::printf("  50 letters with the caret shown: viewport median %.3f ms, worst %.1f ms, full loads %d, token "
                "collections %llu; peak growth %+.1f MB; letters %s\n",
                c.Median, c.Worst, c.FullLoads, (unsigned long long)(editor.Viewport().SelectionTokenBuildCount() - builds),
                cPeak, c.InPlace ? "in place" : "ELSEWHERE");
  }

  enter(false);
  enter(true);
  return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc >= 3 && qstrcmp(argv[1], "size") == 0) {
    QApplication app(argc, argv);
    THtmlViewerLifetime lifetime;
    return RunSize(QByteArray(argv[2]).toInt());
  }
  QCoreApplication app(argc, argv);
  bool ok = true;
  QMap<int, double> medians;
  for (const int kb : {250, 1024}) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("size"), QString::number(kb)});
    child.waitForFinished(-1);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    std::fputs(qPrintable(out), stdout);
    ok = ok && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("keystroke_median_ms=([0-9.]+)")).match(out);
    if (m.hasMatch())
      medians[kb] = m.captured(1).toDouble();
  }
  if (medians.size() == 2 && medians[250] > 0) {
    const double ratio = medians[1024] / medians[250];
    ok = ok && ratio <= 1.5;
    std::printf("keystroke 1 MB / 250 KB: %.2f (at most 1.5) %s\n", ratio, ratio <= 1.5 ? "ok" : "MISSED");
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}
