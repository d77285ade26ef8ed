// libFuzzer entry for the designer frame's outside input: arbitrary bytes as the designer options
// file and as clipboard text pasted into a band (twice, so the second copy must move on and both
// are kept inside the band). Format errors are expected results; a crash, a sanitizer report, an
// exception outside the engine's own classes or a pasted object outside its band is a finding.
#include "report/designer/kivReport.Designer.MainFrame.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/model/kivReport.Core.Storage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kivReport;

namespace {
class TFuzzFrameEmptyStore : public IkrReportStore {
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
    KrReportStore = std::make_shared<TFuzzFrameEmptyStore>();
    return true;
  }();
  (void)initialized;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));

  try {
    const TkrDesignerOptions options = KrReadDesignerOptions(text);
    if (options.HasGridSize && (options.GridSize < 100 || options.GridSize > 50000))
      std::abort();
  } catch (const Exception &) {
  }

  TkrReport report;
  TkrPage *page = report.AddPage();
  TkrBand *band = page->AddBand(TkrBandKind::bkMasterData, 30000);
  QStringList notes;
  try {
    for (int round = 0; round < 2; ++round) {
      for (TkrObject *object : KrPasteObjectsIntoBand(band, text, 2500, &notes)) {
        if (object->Band() != band || object->Left() < 0 || object->Top() < 0)
          std::abort();
        if (object->Width() <= page->ContentWidth() && object->Left() + object->Width() > page->ContentWidth())
          std::abort();
      }
    }
  } catch (const EkrError &) {
  }
  return 0;
}
