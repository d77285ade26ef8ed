// libFuzzer entry: arbitrary bytes as a stored report, as clipboard text and, after a
// successful load, saved and loaded again. Base reports are looked up in an empty in-memory
// store, so no input names a file. Format errors are expected results; a crash, a sanitizer
// report or an exception outside the engine's own classes is a finding.
#include "report/model/kivReport.Core.Objects.h"
#include "report/model/kivReport.Core.Storage.h"

#include <cstddef>
#include <cstdint>

using namespace kivReport;

namespace {
class TEmptyStore : public IkrReportStore {
public:
  bool ReadReport(const QString &, QString &) override { return false; }
  void WriteReport(const QString &, const QString &) override {}
  QStringList ReportNames() override { return {}; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  static const bool initialized = [] {
    InitializeKivReportModel();
    KrReportStore = std::make_shared<TEmptyStore>();
    return true;
  }();
  (void)initialized;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
  QStringList notes;
  try {
    auto report = TkrReportStorage::LoadFromText(text, &notes);
    const QString saved = TkrReportStorage::SaveToText(report.get());
    auto again = TkrReportStorage::LoadFromText(saved, &notes);
    (void)TkrReportStorage::SaveToText(again.get());
    auto copy = report->CreateRenderCopy();
    if (copy->PageCount() > 0 && copy->GetPage(0)->Count() > 0)
      (void)TkrReportStorage::ObjectsFromClipboardText(copy->GetPage(0)->GetBand(0), text, &notes);
  } catch (const EkrError &) {
  } catch (const EkrExpressionError &) {
  } catch (const EkrDataError &) {
  }
  return 0;
}
