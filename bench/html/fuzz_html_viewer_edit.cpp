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
#include "html/viewer/viewer_edit_script.h"  // tests/html/viewer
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
  QString document;
  int width = 0;
  size_t at = 0;
  if (!DecodeEditScriptHead(AData, ASize, document, width, at))
    return 0;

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
  for (; at + 4 <= ASize && steps < KEditScriptMaxSteps; at += 4, ++steps) {
    if (debugLog)
      std::fprintf(stderr, "before step %d: %s\n", steps, qPrintable(session.Model().EditingHtml()));
    TEditScriptStep step;
    if (!RunEditScriptStep(session, AData + at, steps, step))
      break;
    const TEditPath path = step.Path;
    history << step.Line;
    Count(step.Kind, path, viewport->LastPartialLayoutRejectReason());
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
