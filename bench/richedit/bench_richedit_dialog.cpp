// The rich-text dialog on generated record texts (paragraphs with bold, italic and links, bullet
// lists, now and then a small table), offscreen, wall time, best of KIV_BENCH_ROUNDS (default 5):
//  - opening: TextAlsHtmlAbsaetze, the dialog built with its toolbar, the document loaded, shown,
//    up to the first paint of the editor: 200 KB, budget 300 ms;
//  - one formatting command with its full reload (a word in the middle made bold, as the toolbar
//    does it): 20 KB (budget 60 ms) and 200 KB, and the ratio 200 KB / 20 KB (at most 12: the
//    reload is linear); the model's step and the viewer's reload printed apart;
//  - peak resident growth of the dialog on a 1 MB text with its viewer, model and first history
//    step (the command above), in a process of its own: at most 200 MB; the same with 1 MB of the
//    newsletter fixtures (less markup per character, as the mail view's bench shows); beside it
//    the model, the read-only viewer and the editor surface alone on the record text, each in its
//    own process.
// Peak memory (VmHWM, reset before each phase) beside every time. Exit code 1 when a budget is
// missed. Run with one core (taskset -c N) by hand; never in ctest. With KIV_BENCH_COUNTS the
// memory run prints the records behind it (count, size and room of each), with
// KIV_BENCH_MORE_STEPS four more commands and the resident size after each.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "../common/kivBenchNewsletter.h"
#include "../common/kivBenchStatus.h"
#include "controls/uERPTextDialog.h"
#include "html/text/kivHtml.TextMeasureQt.h"
#include "html/viewer/uHtmlViewer.h"
#include "richedit/kivRichEditor.HtmlSurface.h"

using kivRichEditor::TKivHtmlEditorSurface;

namespace {

// A record text of about AUnits characters; ASalt makes each round's text a new one, so that no
// cache of an earlier round's document answers.
QString RecordText(qsizetype AUnits, int ASalt = 0)
{
  QString out;
  out.reserve(AUnits + 2048);
  out += "<p>Fassung " + QString::number(ASalt) + "</p>";
  int i = 0;
  while (out.size() < AUnits) {
    const QString n = QString::number(i++);
    out += "<p>Absatz " + n + ": Der Kunde bittet um <b>Rückruf</b> wegen der Lieferung " + n +
           " und der <i>Rechnung</i>; Details im <a href=\"https://example.org/t/" + n +
           "\">Ticket</a>. Bitte bis Freitag klären.</p>";
    if (i % 10 == 0)
      out += "<ul><li>Punkt eins " + n + "</li><li>Punkt zwei mit <b>Betonung</b></li><li>Punkt drei</li></ul>";
    if (i % 40 == 0)
      out += "<table><tr><td>Artikel " + n + "</td><td>12,50</td></tr><tr><td>Versand</td><td>4,90</td></tr></table>";
  }
  return out;
}

// Paint events of the widget and its children, counted.
class TPaintCounter : public QObject {
public:
  int Paints = 0;
  bool eventFilter(QObject *, QEvent *AEvent) override
  {
    if (AEvent->type() == QEvent::Paint)
      ++Paints;
    return false;
  }
};

void WatchPaints(QWidget *AWidget, TPaintCounter &ACounter)
{
  AWidget->installEventFilter(&ACounter);
  for (QWidget *w : AWidget->findChildren<QWidget *>())
    w->installEventFilter(&ACounter);
}

// Runs the event loop until the counter saw a paint (the paint itself is inside the time).
bool UntilPainted(TPaintCounter &ACounter, int AMs = 20000)
{
  QElapsedTimer t;
  t.start();
  while (ACounter.Paints == 0) {
    if (t.elapsed() > AMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Selects the word "Rechnung" of the paragraph in the middle of the document (in a text without
// it, the first four characters of the first longer text from the middle on).
bool SelectMiddleWord(TKivHtmlEditorSurface &AEditor)
{
  const QList<kivHtml::THtmlNode *> nodes = AEditor.DocumentModel()->Document()->EditableTextNodes();
  for (qsizetype i = nodes.size() / 2; i < nodes.size(); ++i)
    if (nodes[i]->Text == QStringLiteral("Rechnung"))
      return AEditor.SetSelectionSourceRange({nodes[i]->NodeId, 0, nodes[i]->NodeId, 8});
  for (qsizetype i = nodes.size() / 2; i < nodes.size(); ++i)
    if (nodes[i]->Text.trimmed().size() >= 8 && !nodes[i]->Text.left(4).trimmed().isEmpty())
      return AEditor.SetSelectionSourceRange({nodes[i]->NodeId, 0, nodes[i]->NodeId, 4});
  return false;
}

struct TOpen {
  double Ms = 1e9;
  double PeakMb = 0;
};

// Opens the dialog on AHtml up to its first paint; the dialog is kept in ADialog. ABuiltMs: the
// part until the dialog is built with its document loaded, before it is shown.
double OpenDialog(const QString &AHtml, std::unique_ptr<TERPTextDialog> &ADialog, double *ABuiltMs = nullptr)
{
  TPaintCounter counter;
  QElapsedTimer t;
  t.start();
  ADialog = TERPTextDialog::ErzeugeFuer(QStringLiteral("Beschreibung"), TextAlsHtmlAbsaetze(AHtml));
  if (ABuiltMs)
    *ABuiltMs = t.nsecsElapsed() / 1e6;
  WatchPaints(ADialog->Editor(), counter);
  ADialog->show();
  const bool painted = UntilPainted(counter);
  const double ms = t.nsecsElapsed() / 1e6;
  for (QWidget *w : ADialog->Editor()->findChildren<QWidget *>())
    w->removeEventFilter(&counter);
  ADialog->Editor()->removeEventFilter(&counter);
  if (!painted)
    std::printf("  the editor was not painted within 20 s\n");
  return ms;
}

struct TCommand {
  double Ms = 1e9;
  double ModelMs = 0;
  double HtmlMs = 0;
  double ReloadMs = 0;
};

// Bold on a word in the middle, then bold off again (so each round starts from the same text);
// the first of the two is timed. The model's step and the reload are timed apart on the side.
TCommand FormatCommand(TERPTextDialog &ADialog, int ARounds)
{
  TCommand c;
  TKivHtmlEditorSurface &e = *ADialog.Editor();
  for (int r = 0; r < ARounds; ++r) {
    if (!SelectMiddleWord(e)) {
      std::printf("  no word to format\n");
      return c;
    }
    QElapsedTimer t;
    t.start();
    if (!e.ToggleSelectionInlineFormat(kivHtml::heifBold)) {
      std::printf("  the command was refused\n");
      return c;
    }
    c.Ms = std::min(c.Ms, t.nsecsElapsed() / 1e6);
    QCoreApplication::processEvents();
    e.ToggleSelectionInlineFormat(kivHtml::heifBold);
    QCoreApplication::processEvents();
  }
  // The parts: the editing HTML the reload starts from, and the viewer's reload of it.
  QElapsedTimer t;
  t.start();
  const QString html = e.DocumentModel()->EditingHtml();
  c.HtmlMs = t.nsecsElapsed() / 1e6;
  kivRichEditor::TKivHtmlDocumentModel probe;
  probe.LoadHtml(html);
  kivHtml::THtmlNode *word = nullptr;
  const QList<kivHtml::THtmlNode *> nodes = probe.Document()->EditableTextNodes();
  for (qsizetype i = nodes.size() / 2; i < nodes.size() && !word; ++i)
    if (nodes[i]->Text == QStringLiteral("Rechnung"))
      word = nodes[i];
  if (word) {
    kivHtml::THtmlTextSourceRange out;
    t.restart();
    probe.SetInlineFormat({word->NodeId, 0, word->NodeId, 8}, kivHtml::heifBold, true, out);
    c.ModelMs = t.nsecsElapsed() / 1e6;
  }
  // A shown viewer lays out and paints what it loads; until the first paint, as the reload does.
  kivHtml::THtmlViewer viewer;
  viewer.resize(e.size());
  viewer.show();
  QCoreApplication::processEvents();
  TPaintCounter paints;
  WatchPaints(&viewer, paints);
  t.restart();
  viewer.LoadHtml(html);
  UntilPainted(paints);
  c.ReloadMs = t.nsecsElapsed() / 1e6;
  return c;
}

// KIV_BENCH_COUNTS: the records behind the dialog's memory, each with its size, count and room
// (the scene's text tokens, the selection's tokens, the paint plan's fragments), and how many text
// tokens carry a link (the token's rarely used strings).
void PrintRecordCounts(const kivHtml::THtmlViewerViewport &AView)
{
  qsizetype tokens = 0, room = 0, links = 0;
  for (const kivHtml::THtmlPaintItem &it : AView.Items()) {
    tokens += it.TextTokens.size();
    room += it.TextTokens.capacity();
    for (const kivHtml::THtmlTextLayoutToken &t : it.TextTokens)
      links += !t.Style().LinkHref.isEmpty();
  }
  std::printf("  items %lld; text tokens %lld of %zu bytes (room %lld, %lld with a link); selection tokens %lld of %zu "
              "bytes (room %lld); plan fragments %lld of %zu bytes (room %lld)\n",
              (long long)AView.Items().size(), (long long)tokens, sizeof(kivHtml::THtmlTextLayoutToken), (long long)room,
              (long long)links, (long long)AView.SelectionTokens().size(), sizeof(kivHtml::THtmlSelectableTextToken),
              (long long)AView.SelectionTokens().capacity(), (long long)AView.LayoutFragments().size(),
              sizeof(kivHtml::THtmlLayoutFragment), (long long)AView.LayoutFragments().capacity());
}

int Memory(bool ANewsletter)
{
  // Everything the process needs before any dialog: fonts, the toolbar's glyphs, a tiny dialog.
  {
    std::unique_ptr<TERPTextDialog> warm;
    OpenDialog(RecordText(2000), warm);
  }
  QCoreApplication::processEvents();
  const QString html = ANewsletter ? KivBenchNewsletter(QString(KIV_RICHEDIT_NEWSLETTER_DIR), 1 << 20)
                                   : RecordText(1 << 20);
  ResetProcPeak();
  const double base = ProcStatusMb("VmRSS:");
  std::unique_ptr<TERPTextDialog> d;
  const double ms = OpenDialog(html, d);
  const double opened = ProcStatusMb("VmHWM:") - base, openedNow = ProcStatusMb("VmRSS:") - base;
  TKivHtmlEditorSurface &e = *d->Editor();
  const bool step = SelectMiddleWord(e) && e.ToggleSelectionInlineFormat(kivHtml::heifBold);
  QCoreApplication::processEvents();
  const double growth = ProcStatusMb("VmHWM:") - base;
  if (qEnvironmentVariableIsSet("KIV_BENCH_COUNTS"))
    PrintRecordCounts(*e.Viewport());
  std::printf("  opened: peak +%.1f MB, resident +%.1f MB; after the command: peak +%.1f MB\n", opened, openedNow,
              growth);
  if (qEnvironmentVariableIsSet("KIV_BENCH_MORE_STEPS"))
    for (int k = 0; k < 4; ++k) {
      SelectMiddleWord(e);
      e.ToggleSelectionInlineFormat(kivHtml::heifBold);
      QCoreApplication::processEvents();
      std::printf("  after command %d: peak +%.1f MB, resident +%.1f MB\n", k + 2, ProcStatusMb("VmHWM:") - base,
                  ProcStatusMb("VmRSS:") - base);
    }
  const bool pass = step && growth <= 200 && e.DocumentModel()->UndoStack().size() == 1;
  std::printf("dialog on 1 MB of %s with its first history step: peak resident growth %.1f MB (budget 200), "
              "opened in %.0f ms, resident now +%.1f MB %s\n",
              ANewsletter ? "newsletter" : "record text", growth, ms, ProcStatusMb("VmRSS:") - base,
              pass ? "ok" : "MISSED");
  return pass ? 0 : 1;
}

// The parts of the dialog's memory on 1 MB, each in a process of its own: the model alone, the
// read-only viewer, the editor surface (viewer and model).
int MemoryPart(const QString &APart)
{
  // KIV_BENCH_PART_KB: another size, to profile one part on the text the opening is timed with.
  const int kb = qEnvironmentVariableIntValue("KIV_BENCH_PART_KB");
  const QString html = RecordText(kb > 0 ? qsizetype(kb) << 10 : 1 << 20);
  QCoreApplication::processEvents();
  ResetProcPeak();
  const double base = ProcStatusMb("VmRSS:");
  QElapsedTimer t;
  t.start();
  std::unique_ptr<QWidget> keep;
  kivRichEditor::TKivHtmlDocumentModel model;
  if (APart == QLatin1String("model")) {
    model.LoadHtml(html);
  } else {
    TPaintCounter counter;
    if (APart == QLatin1String("viewer")) {
      auto *v = new kivHtml::THtmlViewer;
      keep.reset(v);
      v->resize(1000, 600);
      v->LoadHtml(html);
    } else {
      auto *e = new TKivHtmlEditorSurface;
      keep.reset(e);
      e->resize(1000, 600);
      e->LoadHtmlDocument(html);
    }
    WatchPaints(keep.get(), counter);
    keep->show();
    UntilPainted(counter);
  }
  std::printf("  %s in the %s alone: peak resident growth %.1f MB, resident +%.1f MB, to the first paint %.0f ms\n",
              kb > 0 ? qPrintable(QString::number(kb) + QStringLiteral(" KB")) : "1 MB", qPrintable(APart),
              ProcStatusMb("VmHWM:") - base, ProcStatusMb("VmRSS:") - base, t.nsecsElapsed() / 1e6);
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kivHtml::InstallHtmlQtTextMeasurer();
  kivHtml::THtmlViewerLifetime lifetime;
  const QStringList args = app.arguments();
  if (args.size() >= 2 && args[1] == QLatin1String("speicher"))
    return Memory(args.size() >= 3 && args[2] == QLatin1String("newsletter"));
  if (args.size() >= 3 && args[1] == QLatin1String("teil"))
    return MemoryPart(args[2]);
  const int rounds = std::max(1, qEnvironmentVariableIntValue("KIV_BENCH_ROUNDS") ?: 5);
  bool ok = true;

  // A first dialog pays for the fonts and glyphs the main window would have loaded already.
  {
    std::unique_ptr<TERPTextDialog> warm;
    std::printf("first dialog of the process on 2 KB: %.1f ms\n", OpenDialog(RecordText(2000), warm));
  }

  // --- opening on 200 KB
  {
    double best = 1e9, peak = 0;
    for (int r = 0; r < rounds; ++r) {
      const QString html = RecordText(200 << 10, r + 1);
      ResetProcPeak();
      const double base = ProcStatusMb("VmRSS:");
      std::unique_ptr<TERPTextDialog> d;
      double built = 0;
      const double ms = OpenDialog(html, d, &built);
      peak = std::max(peak, ProcStatusMb("VmHWM:") - base);
      std::printf("  round %d: %.1f ms (built and loaded %.1f ms, shown to the first paint %.1f ms)\n", r, ms, built,
                  ms - built);
      best = std::min(best, ms);
      d.reset();
      QCoreApplication::processEvents();
    }
    const bool pass = best <= 300;
    ok = ok && pass;
    std::printf("open 200 KB to the first paint: %.1f ms (budget 300), peak+%.1f MB %s\n", best, peak,
                pass ? "ok" : "MISSED");
    // Its parts, once each on a fresh text: the model's load, the editor surface's load (the
    // model's again, then the viewer's editable load), the read-only viewer's load of the same
    // text, and the exported text the dialog keeps to tell a change.
    const QString html = RecordText(200 << 10, 99);
    QElapsedTimer t;
    t.start();
    kivRichEditor::TKivHtmlDocumentModel model;
    model.LoadHtml(html);
    const double modelMs = t.nsecsElapsed() / 1e6;
    TKivHtmlEditorSurface surface;
    surface.resize(1000, 600);
    TPaintCounter surfacePaints;
    WatchPaints(&surface, surfacePaints);
    t.restart();
    surface.LoadHtmlDocument(html);
    const double surfaceLoadMs = t.nsecsElapsed() / 1e6;
    surface.show();
    UntilPainted(surfacePaints);
    const double surfaceMs = t.nsecsElapsed() / 1e6;
    t.restart();
    const QString edited = surface.EditedHtml();
    const double editedMs = t.nsecsElapsed() / 1e6;
    kivHtml::THtmlViewer viewer;
    viewer.resize(1000, 600);
    TPaintCounter viewerPaints;
    WatchPaints(&viewer, viewerPaints);
    const QString other = RecordText(200 << 10, 98);
    t.restart();
    viewer.LoadHtml(other);
    const double viewerLoadMs = t.nsecsElapsed() / 1e6;
    viewer.show();
    UntilPainted(viewerPaints);
    const double viewerMs = t.nsecsElapsed() / 1e6;
    std::printf("  parts: model load %.1f ms; editor surface to the first paint %.1f ms (load %.1f); read-only "
                "viewer to the first paint %.1f ms (load %.1f); exported text %.1f ms (%lld characters)\n",
                modelMs, surfaceMs, surfaceLoadMs, viewerMs, viewerLoadMs, editedMs, (long long)edited.size());
    // The same size of the newsletter fixtures, which hold less text per character of markup.
    std::unique_ptr<TERPTextDialog> d;
    double built = 0;
    const double newsletterMs =
        OpenDialog(KivBenchNewsletter(QString(KIV_RICHEDIT_NEWSLETTER_DIR), 200 << 10), d, &built);
    std::printf("  open 200 KB of the newsletter fixtures to the first paint: %.1f ms (built and loaded %.1f ms)\n",
                newsletterMs, built);
  }

  // --- one command with its full reload, 20 KB and 200 KB
  TCommand klein, gross;
  for (const int kb : {20, 200}) {
    const QString html = RecordText(qsizetype(kb) << 10);
    std::unique_ptr<TERPTextDialog> d;
    OpenDialog(html, d);
    ResetProcPeak();
    const double base = ProcStatusMb("VmRSS:");
    const TCommand c = FormatCommand(*d, rounds);
    std::printf("bold on a word with its full reload, %d KB: %.1f ms%s (model step %.1f ms, editing HTML %.1f ms, "
                "a shown viewer's load of the text to its paint %.1f ms), peak+%.1f MB\n",
                kb, c.Ms, kb == 20 ? " (budget 60)" : "", c.ModelMs, c.HtmlMs, c.ReloadMs,
                ProcStatusMb("VmHWM:") - base);
    (kb == 20 ? klein : gross) = c;
  }
  const double ratio = gross.Ms / klein.Ms;
  const bool commandPass = klein.Ms <= 60 && ratio <= 12;
  ok = ok && commandPass;
  std::printf("command 20 KB %.1f ms (budget 60), 200 KB / 20 KB = %.1f (at most 12) %s\n", klein.Ms, ratio,
              commandPass ? "ok" : "MISSED");

  // --- memory, in a process of its own
  for (const char *text : {"record", "newsletter"}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("speicher"), QString::fromLatin1(text)});
    p.waitForFinished(300000);
    ok = ok && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  for (const char *part : {"model", "viewer", "surface"}) {
    QProcess q;
    q.setProcessChannelMode(QProcess::ForwardedChannels);
    q.start(QCoreApplication::applicationFilePath(), {QStringLiteral("teil"), QString::fromLatin1(part)});
    q.waitForFinished(300000);
  }
  return ok ? 0 : 1;
}
