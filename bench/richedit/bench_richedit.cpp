// The rich-text document model on generated mail-like documents of 10 KB, 1 MB and 4 MB, one
// core, each size in a process of its own: 1,000 characters typed at a caret in the middle at
// 100 ms intervals (per keystroke), and 20 keystrokes after 2 s pauses that each start an undo
// step ("step ms"), beside the naive road of a DOM edit, ToHtml and a re-parse per keystroke (20
// keystrokes; the ratio is printed); Enter with its layout fragment, then the rebase; Undo of
// that structural step (best of KIV_BENCH_ROUNDS cycles, default 3); Enter after a key typed at
// the caret the rebase gave, as the editor goes on (printed, no budget). Budgets at 1 MB: 0.3 ms per keystroke, 30 ms for Enter
// with the rebase; the 4 MB / 1 MB ratio of each at most 5. Memory: the peak resident growth
// (VmHWM, reset before) of LoadHtml at 1 and 4 MB, at most 20 MB per MB of HTML; the history bytes
// after 128 structural steps are printed, and a bare parse's peak beside LoadHtml's. Exit code 1 when a budget is missed. Run by hand;
// never in ctest.
#include "richedit/kivRichEditor.HtmlDocument.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace kivRichEditor;
using kivHtml::THtmlNode;
using kivHtml::THtmlTextSourceRange;

namespace {

// Paragraphs of a business mail with inline formatting, links and a quoted block, about ABytes
// characters.
QString MailDocument(qsizetype ABytes)
{
  // Paragraphs directly under body: Enter then hands out the two paragraphs as its fragment (a
  // wrapper div would make the div the block, and the break falls back to a full reload).
  QString out = "<!DOCTYPE html><html><head><title>Mail</title></head><body>\n";
  out.reserve(ABytes + 4096);
  int i = 0;
  while (out.size() < ABytes) {
    const QString n = QString::number(i++);
    out += "<p style=\"margin:0 0 8px\">Absatz " + n +
           ": Sehr geehrte Damen und Herren, vielen Dank f&uuml;r Ihre Bestellung. <b>Wichtig</b>: die Lieferung " +
           n + " folgt &ndash; <a href=\"https://example.org/" + n + "\">Details</a> und <i>Hinweise</i>.</p>\n";
    if (i % 50 == 0)
      out += "<blockquote><p>Zitat " + n + " &gt; fr&uuml;here Nachricht</p></blockquote>\n";
  }
  out += "</body></html>";
  return out;
}

double StatusMb(const char *AKey)
{
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith(AKey))
      return line.mid(qsizetype(strlen(AKey))).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

// Resets the peak so that VmHWM measures from now on.
void ResetPeak()
{
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly))
    f.write("5");
}

// A text node in the middle of the document, with its caret in the middle of its text.
THtmlTextSourceRange MiddleCaret(TKivHtmlDocumentModel &AModel)
{
  const QList<THtmlNode *> nodes = AModel.Document()->EditableTextNodes();
  for (qsizetype i = nodes.size() / 2; i < nodes.size(); ++i)
    if (nodes[i]->Text.size() > 20) {
      const int off = int(nodes[i]->Text.size() / 2);
      return {nodes[i]->NodeId, off, nodes[i]->NodeId, off};
    }
  return {};
}

struct TFigures {
  double Chars = 0;       // characters of the HTML
  double LoadMs = 0;
  double LoadPeakMb = 0;  // peak resident growth while loading
  double ParsePeakMb = 0; // the same for a bare parse
  double KeyMs = 0;       // per keystroke
  double StepKeyMs = 0;   // a keystroke that starts an undo step
  double NaiveKeyMs = 0;  // per keystroke, naive road
  double EnterMs = 0;
  double RebaseMs = 0;
  double UndoMs = 0;
  double TypedEnterMs = 0;  // Enter after a key typed at the caret the last rebase gave
  double SerialiseMs = 0; // the rebase's parts
  double ParseMs = 0;
  double FreeMs = 0;
  qint64 HistoryBytes = 0;
  double PeakMb = 0;      // VmHWM at the end
  bool Ok = true;
};

TFigures Measure(qsizetype ABytes, bool AHistory)
{
  TFigures f;
  const QString html = MailDocument(ABytes);
  f.Chars = double(html.size());
  TKivHtmlDocumentModel m;
  uint64_t now = 0;
  m.SetTickSource([&now] { return now; });

  {
    // The bare parse beside it, for reference, in a process of its own: memory it frees would
    // otherwise be reused by LoadHtml and hide LoadHtml's growth.
    int fds[2];
    if (pipe(fds) == 0) {
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        const double rss0 = StatusMb("VmRSS:");
        ResetPeak();
        auto bare = kivHtml::ParseHtmlDocument(html);
        const double grown = StatusMb("VmHWM:") - rss0;
        _exit(write(fds[1], &grown, sizeof grown) == ssize_t(sizeof grown) ? 0 : 1);
      }
      close(fds[1]);
      if (read(fds[0], &f.ParsePeakMb, sizeof f.ParsePeakMb) != ssize_t(sizeof f.ParsePeakMb))
        f.ParsePeakMb = -1;
      close(fds[0]);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
  const double rssBefore = StatusMb("VmRSS:");
  ResetPeak();
  QElapsedTimer t;
  t.start();
  m.LoadHtml(html);
  f.LoadMs = double(t.nsecsElapsed()) / 1e6;
  f.LoadPeakMb = StatusMb("VmHWM:") - rssBefore;

  // Typing: 1,000 characters at 100 ms intervals (one undo step); the first keystroke locates
  // the node's span in the editing HTML. Then 20 keystrokes each after a pause of 2 s, each of
  // which starts an undo step and so keeps a snapshot of the whole text.
  THtmlTextSourceRange caret = MiddleCaret(m);
  const uint64_t node = caret.StartNodeId;
  static const char16_t typed[] = u"Hallo Welt <&> \u00e4\u00f6\u00fc ";
  t.start();
  for (int i = 0; i < 1000; ++i) {
    now += 100;
    const QString ch(QChar(typed[i % (std::size(typed) - 1)]));
    if (!m.ReplaceTextInputRange(caret, m.PrepareTextReplacement(caret, ch), {}, caret)) {
      std::fprintf(stderr, "keystroke %d refused\n", i);
      f.Ok = false;
    }
  }
  f.KeyMs = double(t.nsecsElapsed()) / 1e6 / 1000.0;
  t.start();
  for (int i = 0; i < 20; ++i) {
    now += 2000;
    if (!m.ReplaceTextInputRange(caret, QStringLiteral("s"), {}, caret))
      f.Ok = false;
  }
  f.StepKeyMs = double(t.nsecsElapsed()) / 1e6 / 20.0;
  if (caret.StartNodeId != node || m.EditingHtml() != m.Document()->ToHtml()) {
    std::fprintf(stderr, "typing moved the caret's node or left the editing HTML behind\n");
    f.Ok = false;
  }

  // The naive road: edit the DOM, serialise, parse again, find the node by its id again.
  // KIV_BENCH_NO_NAIVE=1 leaves it out (for a profiler's run of the other steps).
  if (!qEnvironmentVariableIsSet("KIV_BENCH_NO_NAIVE")) {
    auto doc = kivHtml::ParseHtmlDocument(m.EditingHtml());
    uint64_t id = caret.StartNodeId;
    int off = caret.StartTextOffset;
    t.start();
    for (int i = 0; i < 20; ++i) {
      THtmlNode *c = nullptr;
      int co = 0;
      if (!doc->ReplaceEditorRangeById(id, off, id, off, QStringLiteral("x"), c, co)) {
        f.Ok = false;
        break;
      }
      off = co;
      const QString text = doc->ToHtml();
      doc = kivHtml::ParseHtmlDocument(text);
    }
    f.NaiveKeyMs = double(t.nsecsElapsed()) / 1e6 / 20.0;
  }

  // Enter with its fragment, the rebase, then Undo of that step; Undo brings back the same
  // document and caret, so the cycle is repeated and the best time of each step kept.
  const int rounds = qEnvironmentVariableIsSet("KIV_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("KIV_BENCH_ROUNDS") : 3;
  f.EnterMs = f.RebaseMs = f.UndoMs = 1e300;
  for (int round = 0; round < std::max(rounds, 1); ++round) {
    QString fragment;
    THtmlTextSourceRange after, rebased, undone;
    t.start();
    if (!m.InsertParagraphBreak(caret, after, fragment) || fragment.isEmpty()) {
      std::fprintf(stderr, "Enter refused or gave no fragment\n");
      f.Ok = false;
    }
    f.EnterMs = std::min(f.EnterMs, double(t.nsecsElapsed()) / 1e6);
    t.start();
    if (!m.RebaseSelectionAfterIncrementalEdit(after, rebased))
      f.Ok = false;
    f.RebaseMs = std::min(f.RebaseMs, double(t.nsecsElapsed()) / 1e6);
    t.start();
    if (!m.Undo(undone))
      f.Ok = false;
    f.UndoMs = std::min(f.UndoMs, double(t.nsecsElapsed()) / 1e6);
    caret = undone;
  }

  {
    // The editor's own flow: a key typed at the caret the rebase gave, then Enter (and the
    // rebase, not timed here); best of the same rounds. The first round follows the Undo above.
    f.TypedEnterMs = 1e300;
    THtmlTextSourceRange at = caret;
    for (int round = 0; round < std::max(rounds, 1) + 1; ++round) {
      now += 100;
      THtmlTextSourceRange typedAt, after, rebased;
      QString fragment;
      if (!m.ReplaceTextInputRange(at, m.PrepareTextReplacement(at, QStringLiteral("a")), {}, typedAt)) {
        f.Ok = false;
        break;
      }
      t.start();
      if (!m.InsertParagraphBreak(typedAt, after, fragment) || fragment.isEmpty())
        f.Ok = false;
      f.TypedEnterMs = std::min(f.TypedEnterMs, double(t.nsecsElapsed()) / 1e6);
      if (!m.RebaseSelectionAfterIncrementalEdit(after, rebased)) {
        f.Ok = false;
        break;
      }
      at = rebased;
    }
  }

  {
    // The rebase's parts on their own: serialising the edited tree, parsing that text again and
    // freeing a tree of that size (best of the same rounds).
    f.SerialiseMs = f.ParseMs = f.FreeMs = 1e300;
    for (int round = 0; round < std::max(rounds, 1); ++round) {
      t.start();
      const QString text = kivHtml::SerializeHtmlNode(m.Document()->Root(), false);
      f.SerialiseMs = std::min(f.SerialiseMs, double(t.nsecsElapsed()) / 1e6);
      t.start();
      auto doc = kivHtml::ParseHtmlDocument(text);
      f.ParseMs = std::min(f.ParseMs, double(t.nsecsElapsed()) / 1e6);
      t.start();
      doc.reset();
      f.FreeMs = std::min(f.FreeMs, double(t.nsecsElapsed()) / 1e6);
    }
  }

  if (AHistory) {
    // 128 structural steps: bold switched on and off over a word near the caret.
    THtmlTextSourceRange r = MiddleCaret(m);
    r.EndTextOffset = r.StartTextOffset + 4;
    for (int i = 0; i < 128; ++i) {
      THtmlTextSourceRange out;
      if (!m.SetInlineFormat(r, kivHtml::heifItalic, i % 2 == 0, true, out)) {
        f.Ok = false;
        break;
      }
      r = out;
    }
    f.HistoryBytes = m.HistoryBytes();
  }
  f.PeakMb = StatusMb("VmHWM:");
  return f;
}

// Each size runs in a child process of its own, so that the peak memory of one size is not
// hidden by memory an earlier size left with the allocator.
bool MeasureInChild(qsizetype ABytes, bool AHistory, TFigures &AFigures)
{
  int fds[2];
  if (pipe(fds) != 0)
    return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const TFigures f = Measure(ABytes, AHistory);
    const ssize_t written = write(fds[1], &f, sizeof f);
    _exit(written == ssize_t(sizeof f) ? 0 : 1);
  }
  close(fds[1]);
  const ssize_t got = read(fds[0], &AFigures, sizeof AFigures);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == ssize_t(sizeof AFigures) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main()
{
  struct TSize {
    const char *Name;
    qsizetype Bytes;
  };
  const TSize sizes[] = {{"10 KB", 10 * 1024}, {"1 MB", 1024 * 1024}, {"4 MB", 4 * 1024 * 1024}};
  std::vector<TFigures> figures;
  bool ok = true;
  std::printf("%-6s %9s %8s %8s %8s %8s %9s %6s %8s %9s %8s %11s %8s\n", "size", "chars", "load ms", "load MB",
              "key ms", "step ms", "naive ms", "ratio", "enter ms", "rebase ms", "undo ms", "history B", "peak MB");
  // KIV_BENCH_ONLY_MB=1 or 4 measures that size alone, without the budgets (for a profiler).
  const int onlyMb = qEnvironmentVariableIntValue("KIV_BENCH_ONLY_MB");
  for (const TSize &s : sizes) {
    if (onlyMb > 0 && s.Bytes != qsizetype(onlyMb) * 1024 * 1024)
      continue;
    TFigures f;
    if (!MeasureInChild(s.Bytes, s.Bytes == 1024 * 1024, f)) {
      std::printf("%-6s failed\n", s.Name);
      return 1;
    }
    figures.push_back(f);
    std::printf("%-6s %9.0f %8.1f %8.1f %8.4f %8.3f %9.2f %6.0f %8.2f %9.2f %8.2f %11lld %8.1f%s\n", s.Name, f.Chars,
                f.LoadMs, f.LoadPeakMb, f.KeyMs, f.StepKeyMs, f.NaiveKeyMs, f.NaiveKeyMs / f.KeyMs, f.EnterMs,
                f.RebaseMs, f.UndoMs, (long long)f.HistoryBytes, f.PeakMb, f.Ok ? "" : "  WRONG RESULT");
    if (onlyMb > 0)
      std::printf("Enter after a typed key at %s: %.3f ms\n", s.Name, f.TypedEnterMs);
    ok = ok && f.Ok;
  }
  if (onlyMb > 0)
    return figures.empty() ? 1 : (ok ? 0 : 1);
  const TFigures &one = figures[1], &four = figures[2];
  auto check = [&ok](const char *AWhat, double AValue, double ABudget) {
    const bool pass = AValue <= ABudget;
    std::printf("%-34s %10.3f  budget %8.3f  %s\n", AWhat, AValue, ABudget, pass ? "ok" : "MISSED");
    ok = ok && pass;
  };
  check("keystroke at 1 MB (ms)", one.KeyMs, 0.3);
  check("Enter + rebase at 1 MB (ms)", one.EnterMs + one.RebaseMs, 30);
  check("LoadHtml 1 MB (MB per MB)", one.LoadPeakMb / (one.Chars / 1048576.0), 20);
  check("LoadHtml 4 MB (MB per MB)", four.LoadPeakMb / (four.Chars / 1048576.0), 20);
  check("keystroke 4 MB / 1 MB", four.KeyMs / one.KeyMs, 5);
  check("Enter 4 MB / 1 MB", four.EnterMs / one.EnterMs, 5);
  check("rebase 4 MB / 1 MB", four.RebaseMs / one.RebaseMs, 5);
  check("Undo 4 MB / 1 MB", four.UndoMs / one.UndoMs, 5);
  check("LoadHtml 4 MB / 1 MB", four.LoadMs / one.LoadMs, 5);
  std::printf("Enter after a typed key (the editor's flow): 1 MB %.3f ms, 4 MB %.3f ms, ratio %.2f\n", one.TypedEnterMs,
              four.TypedEnterMs, four.TypedEnterMs / one.TypedEnterMs);
  for (size_t i = 0; i < figures.size(); ++i)
    std::printf("rebase parts at %s: serialise %.2f ms, parse %.2f ms, free the tree %.2f ms\n", sizes[i].Name,
                figures[i].SerialiseMs, figures[i].ParseMs, figures[i].FreeMs);
  std::printf("bare parse peak growth: 1 MB %.1f MB per MB, 4 MB %.1f MB per MB\n",
              one.ParsePeakMb / (one.Chars / 1048576.0), four.ParsePeakMb / (four.Chars / 1048576.0));
  std::printf("history after 128 structural steps at 1 MB: %lld bytes (%.1f x the document's %.0f bytes)\n",
              (long long)one.HistoryBytes, double(one.HistoryBytes) / (one.Chars * 2), one.Chars * 2);
  return ok ? 0 : 1;
}
