#pragma once
// The render engine: turns a report definition and its data into a rendered report (pages of
// draw items in micrometres). One engine lives for one Render call; it holds the run's caches
// (data tables, compiled expressions, failed sources), the warnings and the report script.
// Bad report content never fails a run: it becomes German warning lines.
#include "report/model/kivReport.Core.Model.h"
#include "report/model/kivReport.Rendering.DisplayList.h"
#include "report/render/kivReport.Rendering.RunContext.h"

#include "platform/rtl/DateUtils.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kivReport {

class TkrReportScript;

// How tall a text is and how to split it; the painting layer implements it with real fonts.
class TkrTextMeasurer {
public:
  virtual ~TkrTextMeasurer() = default;
  virtual TkrLength MeasureHeight(const TkrDrawItem &AItem) = 0;
  // The base makes no split: false, AFirst empty and ARest the whole text.
  virtual bool SplitText(const TkrDrawItem &AItem, TkrLength AMaxHeight, QString &AFirst, QString &ARest);
};

struct TkrBandInstance {
  std::vector<TkrDrawItem> Items;
  TkrLength Height = 0;
};

// Stands in the text for the total page count until the count is known.
QString KrTotalPagesPlaceholder();

class TkrRenderEngine {
public:
  static std::unique_ptr<TkrRenderedReport> Render(TkrReport *AReport);
  static std::unique_ptr<TkrRenderedReport> Render(TkrReport *AReport, TDateTime ANow);
  static std::unique_ptr<TkrRenderedReport> Render(TkrReport *AReport, TDateTime ANow, TkrTextMeasurer *AMeasurer);
  static bool PreviewExpression(TkrReport *AReport, const QString &AExpression, QString &AResult);

  // An engine over the report outside Render, with an open rendered report that collects the
  // warnings and no script: for laying out single bands (tests, the designer's probes).
  static std::unique_ptr<TkrRenderEngine> CreateDetached(TkrReport *AReport, TDateTime ANow,
                                                         TkrTextMeasurer *AMeasurer);

  ~TkrRenderEngine();
  TkrRenderEngine(const TkrRenderEngine &) = delete;
  TkrRenderEngine &operator=(const TkrRenderEngine &) = delete;

  // The data table of a source for this run, opened on first use; nullptr when it cannot be.
  TkrDataTable *Table(const QString &AName);
  void AddWarning(const QString &AText);
  // Cached compiled form of a text; nullptr when it does not compile (warned once).
  TkrExpression *CompiledExpression(const QString &AText, const QString &AWhere);
  void FireBeforePrint(TkrElement *AElement);
  void FireAfterPrint(TkrBand *ABand);
  // One band print for the current row: its items relative to the band's top left and height.
  void LayoutBand(TkrBand *ABand, TkrBandInstance &AInstance);

  TkrReport *Report() const { return FReport; }
  TDateTime Now() const { return FNow; }
  int KnownTotal() const { return FKnownTotal; }
  TkrReportScript *Script() const { return FScript; }
  TkrRunContext &Context() { return *FContext; }
  TkrRenderedReport *Result() const { return FResult.get(); }
  TkrTextMeasurer *Measurer() const { return FMeasurer; }
  // Passes run by the last Render of this thread (diagnostics for the total-page passes).
  static int LastPassCount();

private:
  TkrRenderEngine();
  std::unique_ptr<TkrRenderedReport> RunPass();
  std::unique_ptr<TkrRenderedReport> RenderPages();
  void LayoutPage(TkrPage *APage);
  QString ExpandForBand(const QString &AText, QStringList &AWarnings);

  TkrReport *FReport = nullptr;
  TkrReport *FCallerReport = nullptr;
  std::unique_ptr<TkrRenderedReport> FResult;
  TDateTime FNow = 0;
  TkrTextMeasurer *FMeasurer = nullptr;
  std::unique_ptr<TkrRunContext> FContext;
  QHash<QString, std::shared_ptr<TkrDataTable>> FTables;
  QStringList FMissing;
  // Every warning of the run so far: the caches keep a failure from recurring in a later pass,
  // so each pass's result starts with the lines of the passes before.
  QStringList FWarnings;
  int FKnownTotal = 0;
  TkrDataTable *FDriverTable = nullptr;
  int FPageFirstRow = -1, FPageLastRow = -1, FEmittedLastRow = -1;
  TkrReportScript *FScript = nullptr;
  bool FFireObjectEvents = false;
  QHash<QString, std::shared_ptr<TkrExpression>> FExprCache;
  TkrLength FEmbeddedHeight = 0;
  int FSubDepth = 0;
};

} // namespace kivReport
