// libFuzzer entry: the inspector's number and length reader, and the parameters, highlights and
// cells readers reached through the dialogs' Edit (offscreen). The first byte picks the target;
// the model's errors (EkrError) are expected results; a crash, a sanitizer report or another
// exception type is a finding. Run it with
// LSAN_OPTIONS=suppressions=bench/report/fuzz_output.lsan.supp (fontconfig's lifetime caches).
#include "report/designer/kivReport.Designer.Dialogs.h"
#include "report/designer/kivReport.Designer.InspectorFrame.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace kivReport;

namespace {
QApplication *FuzzDialogsApp()
{
  static int argc = 1;
  static char name[] = "fuzz";
  static char *argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
  }();
  return app.get();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  if (ASize < 1)
    return 0;
  FuzzDialogsApp();
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData + 1), static_cast<qsizetype>(ASize - 1));
  try {
    switch (AData[0] % 4) {
    case 0: {
      double v = 0;
      KrInspectorTryReadNumber(text, v);
      KrInspectorReadLength(text, QStringLiteral("Breite"));
      break;
    }
    case 1: {
      TkrParametersForm *form = TkrParametersForm::Edit(text, [](bool, const QString &) {});
      form->Accept();
      form->close();
      break;
    }
    case 2: {
      TkrHighlightsForm *form = TkrHighlightsForm::Edit(nullptr, QString(), text, [](bool, const QString &) {});
      form->Accept();
      form->close();
      break;
    }
    default: {
      TkrTableCellsForm *form = TkrTableCellsForm::Edit(nullptr, QString(), text, [](bool, const QString &) {});
      form->InsertRow();
      form->InsertColumn();
      form->close();
      break;
    }
    }
  } catch (const EkrError &) {
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
