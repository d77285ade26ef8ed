// libFuzzer target of the viewer's incremental editing updates: a document (one of the fixtures
// below, or the input's own text up to its first 0 byte) is loaded into the editor's document model
// and an editable viewport, and the rest of the input is an edit script, four bytes a step: typing,
// deleting, overwriting a selection inside one text node or across several, Enter, Shift+Enter,
// undo and redo. Each step goes the editor's road (viewer_incremental_harness.h, shared with the
// differential tests): the change is offered to the viewport's incremental updates and loaded in
// full when they decline. The verification switch KIV_HTML_VERIFY_INCREMENTAL is on, so the viewer
// compares each accepted update that carries the editing HTML with a full load itself; in addition
// every accepted step (typing too, which carries no HTML) is compared here. A difference, logged by
// the viewer or found here, is a finding: the input is printed with the differences and the process
// aborts.
//
// The viewer library is linked (instrumented by ASan and UBSan only in a -DKIV_SANITIZE=ON tree, and
// not for coverage), so the road each step took and the viewport's reject reason are fed to libFuzzer
// as extra counters: an input that reaches a new reason on a new kind of step is kept.
//
// KIV_FUZZ_FAKE_MEASURER=1 lays text out with the fixed-width fake measurer instead of Qt's fonts
// (faster, but the partial line relayout meets fewer shaping differences). Run with
// LSAN_OPTIONS=suppressions=bench/html/fuzz_html_viewer_edit.lsan.supp (fontconfig's caches).
// KIV_FUZZ_DEBUG=1 also prints, with a finding, the editing HTML and every item's nested markup
// beside a full load's.
#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "html/dom/kivHtml.Log.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "html/viewer/uHtmlViewer.h"
#include "html/viewer/viewer_incremental_harness.h"  // tests/html/viewer
#include "platform/gui/Clock.h"

using namespace kivHtml;
using namespace kivViewerIncrementalTest;

// Extra features for libFuzzer: one byte per (step kind, road, reason) bucket.
__attribute__((section("__libfuzzer_extra_counters"))) static uint8_t GRoadCounters[4096];

namespace {

std::shared_ptr<TKivManualClock> &Clock()
{
  static std::shared_ptr<TKivManualClock> clock;
  return clock;
}

QApplication *App()
{
  static int argc = 1;
  static char name[] = "kiv_fuzz_html_viewer_edit";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Read once by the viewer, so it is set before the first viewport exists.
    qputenv("KIV_HTML_VERIFY_INCREMENTAL", "1");
    auto *a = new QApplication(argc, argv);
    if (qEnvironmentVariableIntValue("KIV_FUZZ_FAKE_MEASURER") == 1)
      SetHtmlRawTextMeasurer(std::make_shared<THtmlFakeTextMeasurer>());
    Clock() = std::make_shared<TKivManualClock>();
    KivClock() = Clock();
    InitializeHtmlViewer();
    if (!THtmlViewerViewport::IncrementalVerificationEnabled()) {
      std::fprintf(stderr, "KIV_HTML_VERIFY_INCREMENTAL is not on\n");
      std::abort();
    }
    return a;
  }();
  return app;
}

const QString KFixtures[] = {
    ParagraphsFixture(),
    ListFixture(),
    TwoColumnTableFixture(),
    NestedTableMailFixture(),
    QStringLiteral("<html><body><p>Am Montag schrieb Anna:</p><blockquote><p>K\u00F6nnen Sie bis Freitag "
                   "liefern?</p><p>Gru\u00DF Anna</p></blockquote><p>Ja, das geht.</p></body></html>"),
    QStringLiteral("<html><body><p>Text mit <b>fett</b>, <i>kursiv</i> und <a href=\"https://a.example/x\">"
                   "Link</a> sowie <span style=\"color:red\">rot</span> am Ende.</p><p>&nbsp;</p><p></p>"
                   "<h1>Titel der Nachricht</h1><p>Zwei&nbsp;W\u00F6rter&nbsp;fest und frei.</p></body></html>"),
    QStringLiteral("<html><body><p style=\"text-align:center\">Ein recht langer zentrierter Absatz, der bei "
                   "schmaler Breite \u00FCber mehrere Zeilen l\u00E4uft und dessen letzte Zeile kurz "
                   "ist.</p><p style=\"margin-left:40px\">Einger\u00FCckt</p><p dir=\"rtl\">\u05E9\u05DC\u05D5\u05DD "
                   "\u05E2\u05D5\u05DC\u05DD</p></body></html>"),
    QStringLiteral("<html><head><style>p{margin:4px 0} .k{color:#036}</style></head><body><div>"
                   "<p class=\"k\">Kunde Nr. 1000</p><div><p>Bild: <img width=\"40\" height=\"20\" "
                   "src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8"
                   "z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==\"> danach Text</p></div><p style=\"float:right\">"
                   "rechts</p><p>Unten</p></div></body></html>"),
    QStringLiteral("<html><body><ol><li>Eins<ol><li>Eins a</li><li>Eins b</li></ol></li><li>Zwei</li></ol>"
                   "<table><tr><td>a</td><td></td></tr><tr><td colspan=\"2\">breite Zelle</td></tr></table>"
                   "<p>Schluss</p></body></html>"),
};
constexpr int KFixtureCount = int(sizeof(KFixtures) / sizeof(KFixtures[0]));
const int KWidths[] = {624, 320, 180, 900};

const QString KTyped[] = {QStringLiteral("a"),
                          QStringLiteral(" "),
                          QStringLiteral("\u00A0"),
                          QStringLiteral("\u00E4"),
                          QStringLiteral("Wort "),
                          QStringLiteral("1"),
                          QStringLiteral("\U0001F600"),
                          QStringLiteral("\u05D0"),
                          QStringLiteral("  "),
                          QStringLiteral("x\u0301"),
                          QStringLiteral("\t"),
                          QStringLiteral("\n"),
                          QStringLiteral("Donaudampfschifffahrtsgesellschaftskapit\u00E4n"),
                          QStringLiteral("neu"),
                          QStringLiteral(". "),
                          QStringLiteral("-")};
constexpr int KTypedCount = int(sizeof(KTyped) / sizeof(KTyped[0]));

void Count(int AKind, TEditPath APath, const QString &AReason)
{
  const QByteArray key = QByteArray::number(AKind) + '/' + QByteArray::number(int(APath)) + '/' +
                         AReason.left(AReason.indexOf(u' ')).toUtf8();
  const QByteArray h = QCryptographicHash::hash(key, QCryptographicHash::Md5);
  const uint32_t bucket = (uint8_t(h[0]) | uint32_t(uint8_t(h[1])) << 8) % sizeof(GRoadCounters);
  if (GRoadCounters[bucket] < 255)
    ++GRoadCounters[bucket];
}

[[noreturn]] void Finding(const QString &ADocument, const QStringList &AHistory, const QStringList &ADifferences)
{
  std::fprintf(stderr, "document:\n%s\nsteps:\n%s\ndifferences:\n%s\n", qPrintable(ADocument),
               qPrintable(AHistory.join(u'\n')), qPrintable(ADifferences.join(u'\n')));
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  App();
  if (ASize < 1 || ASize > 4096)
    return 0;
  // First byte: the document (fixture, or 0x0F for the input's own text) and the width.
  const int docChoice = AData[0] & 0x0F;
  const int width = KWidths[(AData[0] >> 4) & 3];
  size_t at = 1;
  QString document;
  if (docChoice < KFixtureCount) {
    document = KFixtures[docChoice];
  } else if (docChoice == 0x0F) {
    size_t end = at;
    while (end < ASize && AData[end] != 0)
      ++end;
    if (end - at > 2048)
      return 0;
    document = QString::fromUtf8(reinterpret_cast<const char *>(AData + at), qsizetype(end - at));
    at = end + 1;
  } else {
    return 0;
  }

  // With KIV_FUZZ_DEBUG the viewer's own check prints what differs as it logs it.
  static const bool debugLog = [] {
    if (qEnvironmentVariableIsSet("KIV_FUZZ_DEBUG"))
      SetMailComponentLogSink([](const QString &AChannel, const QString &AText) {
        if (AText.startsWith(u"incremental-verify"))
          std::fprintf(stderr, "%s %s\n", qPrintable(AChannel), qPrintable(AText));
      });
    return qEnvironmentVariableIsSet("KIV_FUZZ_DEBUG");
  }();
  auto viewport = std::make_unique<THtmlViewerViewport>(nullptr);
  viewport->resize(width, 400);
  viewport->show();
  QCoreApplication::processEvents();
  TEditSession session(*viewport, document);
  const int64_t failuresBefore = THtmlViewerViewport::IncrementalVerificationFailureCount();

  QStringList history;
  int steps = 0;
  for (; at + 4 <= ASize && steps < 32; at += 4, ++steps) {
    const uint8_t op = AData[at] % 10, a = AData[at + 1], b = AData[at + 2], c = AData[at + 3];
    const QList<THtmlNode *> nodes = session.TextNodes();
    if (nodes.isEmpty())
      break;
    const THtmlNode *node = nodes.at(a % nodes.size());
    const int len = int(node->Text.size());
    if (debugLog)
      std::fprintf(stderr, "before step %d: %s\n", steps, qPrintable(session.Model().EditingHtml()));
    const int offset = b % (len + 1);
    const THtmlTextSourceRange caret{node->NodeId, offset, node->NodeId, offset};
    const QString &text = KTyped[c % KTypedCount];
    // The model may parse its text again: nothing of the node is read after the edit.
    const uint64_t nodeId = node->NodeId;
    const QString nodeText = node->Text;
    QString what;
    TEditPath path = TEditPath::Refused;
    switch (op) {
    case 0:
    case 1:
    case 2:
      what = QStringLiteral("type \"%1\"").arg(text);
      path = session.Replace(caret, text);
      break;
    case 3: {
      const int end = std::min(len, offset + 1 + c % 6);
      what = QStringLiteral("delete to %1").arg(end);
      path = session.Replace({node->NodeId, offset, node->NodeId, end}, QString());
      break;
    }
    case 4: {
      const int end = std::min(len, offset + (c >> 4));
      what = QStringLiteral("overwrite to %1 with \"%2\"").arg(end).arg(KTyped[c & 0x0F]);
      path = session.Replace({node->NodeId, offset, node->NodeId, end}, KTyped[c & 0x0F]);
      break;
    }
    case 5: {
      // A selection from this node into a later one (the end offset chosen in that node).
      const THtmlNode *last = nodes.at(std::min<qsizetype>(nodes.size() - 1, a % nodes.size() + 1 + (c & 3)));
      const int endOffset = (c >> 2) % (int(last->Text.size()) + 1);
      what = QStringLiteral("overwrite into node %1 at %2 with \"%3\"").arg(last->NodeId).arg(endOffset).arg(
          (c & 0x80) ? QString() : KTyped[(c >> 4) & 7]);
      path = session.Replace({node->NodeId, offset, last->NodeId, endOffset},
                             (c & 0x80) ? QString() : KTyped[(c >> 4) & 7]);
      break;
    }
    case 6:
    case 7:
      what = QStringLiteral("enter");
      path = session.Break(caret, true);
      break;
    case 8:
      what = QStringLiteral("shift+enter");
      path = session.Break(caret, false);
      break;
    case 9: {
      // Undo or redo: the editor loads the result in full.
      session.ResyncRenumberedIds();
      THtmlTextSourceRange ignored;
      const bool undo = (c & 1) == 0;
      what = undo ? QStringLiteral("undo") : QStringLiteral("redo");
      if (undo ? session.Model().Undo(ignored) : session.Model().Redo(ignored))
        path = session.LoadFull();
      break;
    }
    }
    // One pass over all arguments, so a '%' in the document's text is not taken for a place holder.
    history << QStringLiteral("%1 node=%2 \"%3\" at %4: %5 -> %6 %7")
                   .arg(QString::number(steps), QString::number(nodeId),
                        QString(nodeText).replace(QChar(0xA0), u'~'), QString::number(offset), what,
                        QString::fromUtf8(EditPathName(path)), viewport->LastPartialLayoutRejectReason());
    Count(op, path, viewport->LastPartialLayoutRejectReason());
    if (THtmlViewerViewport::IncrementalVerificationFailureCount() != failuresBefore)
      Finding(document, history, {QStringLiteral("(the viewer logged a difference on MAILHTML)")});
    if (path == TEditPath::Refused || path == TEditPath::FullLoad)
      continue;
    const QStringList differences = session.Differences();
    if (!differences.isEmpty()) {
      if (qEnvironmentVariableIsSet("KIV_FUZZ_DEBUG")) {
        std::fprintf(stderr, "editing html: %s\n", qPrintable(session.Model().EditingHtml()));
        THtmlViewerViewport ref(nullptr);
        ref.resize(viewport->size());
        ref.SetEditable(true);
        ref.show();
        ref.LoadHtml(session.Model().EditingHtml());
        for (qsizetype i = 0; i < viewport->Items().size(); ++i)
          std::fprintf(stderr, "item %lld shown: %s\nitem %lld fresh: %s\n", (long long)i,
                       qPrintable(viewport->Items().at(i).NestedHtml), (long long)i,
                       i < ref.Items().size() ? qPrintable(ref.Items().at(i).NestedHtml) : "-");
      }
      Finding(document, history, differences);
    }
  }
  return 0;
}
