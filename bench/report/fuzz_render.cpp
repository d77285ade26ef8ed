// libFuzzer entry: arbitrary bytes as a stored report, loaded with the report loader and
// rendered with the fixed measurer over a small generated CSV registered under every data
// source name the report uses (no input names a file that is read). Inputs with more than 200
// objects are skipped. Every input must end with a rendered report or one of the engine's
// documented errors; a crash, a sanitizer report or another exception is a finding.
#include "report/model/kivReport.Core.Data.h"
#include "report/model/kivReport.Core.DataObjects.h"
#include "report/model/kivReport.Core.Objects.h"
#include "report/model/kivReport.Core.Storage.h"
#include "report/render/kivReport.Rendering.Engine.h"

#include <cstddef>
#include <cstdint>

using namespace kivReport;

namespace {

class TFrEmptyStore : public IkrReportStore {
public:
  bool ReadReport(const QString &, QString &) override { return false; }
  void WriteReport(const QString &, const QString &) override {}
  QStringList ReportNames() override { return {}; }
};

class TFrMeasurer : public TkrTextMeasurer {
public:
  TkrLength MeasureHeight(const TkrDrawItem &AItem) override
  {
    const TkrLength w = std::max<TkrLength>(1, AItem.Width);
    return std::max<TkrLength>(1, (TkrLength(AItem.Text.size()) * 2000 + w - 1) / w) * 5000;
  }
  bool SplitText(const TkrDrawItem &AItem, TkrLength AMaxHeight, QString &AFirst, QString &ARest) override
  {
    const int per = int(std::max<TkrLength>(1, AItem.Width / 2000));
    const int take = int(std::min<TkrLength>(AMaxHeight / 5000, 1 << 20)) * per;
    if (take <= 0 || take >= AItem.Text.size())
      return false;
    AFirst = AItem.Text.left(take);
    ARest = AItem.Text.mid(take);
    return true;
  }
};

// Eight rows: small enough that five nested subreports over a master stay quick.
const QString kFrCsv = QStringLiteral("a;b;c;d\n1;x;1,5;Ja\n2;y;-3;Nein\n2;;0;Ja\n10;zz zz zz zz zz zz zz;1e300;\n"
                                      "9;x;2,25;Ja\n100;y;7;Nein\n-1;x;;Ja\n3;long text long text long text;4;Ja\n");

void FrAddName(QStringList &ANames, const QString &AName)
{
  if (!AName.trimmed().isEmpty() && !ANames.contains(AName, Qt::CaseInsensitive))
    ANames << AName;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
  static const bool initialized = [] {
    InitializeKivReportModel();
    KrReportStore = std::make_shared<TFrEmptyStore>();
    return true;
  }();
  (void)initialized;
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
  QStringList notes;
  std::unique_ptr<TkrReport> report;
  try {
    report = TkrReportStorage::LoadFromText(text, &notes);
  } catch (const Exception &) {
    return 0;  // not a stored report: the loader's business, fuzzed on its own
  }
  int objects = 0;
  QStringList names;
  for (int p = 0; p < report->PageCount(); ++p) {
    const TkrPage *page = report->GetPage(p);
    for (int b = 0; b < page->Count(); ++b) {
      const TkrBand *band = page->GetBand(b);
      FrAddName(names, band->DataSource);
      objects += band->Count();
      for (int o = 0; o < band->Count(); ++o) {
        const TkrObject *obj = band->GetObject(o);
        if (auto *t = qobject_cast<const TkrTableObject *>(obj))
          FrAddName(names, t->DataSource);
        else if (auto *x = qobject_cast<const TkrCrossTabObject *>(obj))
          FrAddName(names, x->DataSource);
        else if (auto *c = qobject_cast<const TkrChartObject *>(obj))
          FrAddName(names, c->DataSource);
      }
    }
  }
  if (objects > 200)
    return 0;
  for (const QString &name : report->CsvSourceNames())
    report->RemoveCsvSource(name);
  for (const QString &name : report->SqlSourceNames())
    report->RemoveSqlSource(name);
  for (const QString &name : names)
    report->RegisterDataSource(TkrCsvDataSource::FromText(name, kFrCsv));
  TFrMeasurer measurer;
  try {
    auto result = TkrRenderEngine::Render(report.get(), 46370.4375, &measurer);
    (void)result->Count();
  } catch (const EkrError &) {
  } catch (const Exception &) {
    // Script and expression errors no layout catches end the run by design.
  }
  return 0;
}
