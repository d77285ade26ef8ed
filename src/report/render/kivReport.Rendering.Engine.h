#pragma once
// The render engine: turns a report definition and its data into a rendered report (pages of
// draw items in micrometres). One engine lives for one Render call; it holds the run's caches
// (data tables, compiled expressions, failed sources), the warnings and the report script.
// Bad report content never fails a run: it becomes German warning lines.
#include "report/model/kivReport.Core.DataObjects.h"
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

// The state of laying out one page definition (top level or embedded as a subreport).
struct TkrLayoutState {
  TkrPage *Page = nullptr;
  bool Embedded = false;
  TkrRenderedPage *Out = nullptr;
  TkrLength Cursor = 0, Top = 0, ContentBottom = 0, FooterReserve = 0, UsableBottom = 0;
  TkrLength ContentLeft = 0, ContentWidth = 0, OutWidth = 0, OutHeight = 0;
  TkrBand *ColumnBand = nullptr;
  int ColumnIndex = 0;
  TkrLength ColumnRowHeight = 0;
  TkrBand *MasterBand = nullptr;
  TkrDataTable *MasterTable = nullptr;
  int MasterIndex = -1;
  std::vector<TkrBand *> GroupHeaders, DetailBands, GroupFooters;
  TkrBand *FirstDetail = nullptr;
  // Tables taken out of the engine's map while a filtered or sorted view stands in for them.
  struct TReplaced {
    QString Key;
    std::shared_ptr<TkrDataTable> Table;
  };
  std::vector<TReplaced> Replaced;
  // A view that drove the page's rows stays alive after its band run has put the table back: the
  // page footers printed afterwards still sum over it.
  std::vector<std::shared_ptr<TkrDataTable>> Retired;
};

// Stands in the text for the total page count until the count is known.
QString KrTotalPagesPlaceholder();

// A run that would grow past its bounds ends with this error instead of taking the process's
// memory; the rendered pages so far are freed.
KIV_DECLARE_EXCEPTION(EkrRenderLimit, EkrError)

// The bounds of one run. Pages hold their draw items, so the page count bounds the memory a run
// takes; a report that loops into new pages stops at the limit.
struct TkrRenderLimits {
  static constexpr int KrDefaultMaxPages = 10000;
  int MaxPages = KrDefaultMaxPages;
};

class TkrRenderEngine {
public:
  static std::unique_ptr<TkrRenderedReport> Render(TkrReport *AReport);
  static std::unique_ptr<TkrRenderedReport> Render(TkrReport *AReport, TDateTime ANow);
  static std::unique_ptr<TkrRenderedReport> Render(TkrReport *AReport, TDateTime ANow, TkrTextMeasurer *AMeasurer);
  static std::unique_ptr<TkrRenderedReport> Render(TkrReport *AReport, TDateTime ANow, TkrTextMeasurer *AMeasurer,
                                                   const TkrRenderLimits &ALimits);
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
  // Changes whenever a name comes to stand for another table (a table opened, a sorted or
  // filtered view put in or taken out): what was looked up before may be stale.
  quint64 TablesGeneration() const { return FTablesGeneration; }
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

  // Page layout and pagination (kivReport.Rendering.Layout).
  void LayoutPage(TkrPage *APage, bool AEmbedded, TkrLength AWidth);
  void PrintBand(TkrBand *ABand);
  void StartPage();
  void NewPage();
  void EnsureSpace(bool AForce, TkrLength AHeight);
  void KeepTogether(TkrLength AHeight);
  void EmitInstance(const TkrBandInstance &AInstance, TkrLength AX, TkrLength AY);
  // Splits at ALimit into a first part of that height and the rest; false when the first part
  // would hold no item.
  bool SplitInstance(const TkrBandInstance &AInstance, TkrLength ALimit, TkrBandInstance &AFirst,
                     TkrBandInstance &ARest);
  TkrLayoutState *Layout() const { return FLayout; }

  // Data bands (kivReport.Rendering.DataBands).
  void PrintMaster(TkrBand *AMaster, TkrDataTable *ATable, const std::vector<TkrBand *> &AHeaders, bool AMain,
                   const std::vector<TkrBand *> &AFooters);
  void PrintDetails(TkrBand *AMaster, bool AAcceptOrphans, bool AMeasureOnly, TkrLength &AHeight);
  void PrintFurtherMaster(TkrBand *ABand);
  TkrDataTable *ApplyMasterOrder(TkrBand *ABand, TkrDataTable *ATable);
  void RestoreTable(TkrDataTable *ATable);
  std::vector<int> FilterRows(TkrDataTable *ATable, const QString &AFilter, const QString &AContextName,
                              const QString &ASort);
  void SortRowsBy(TkrDataTable *ATable, const QString &ASort, std::vector<int> &ARows, const QString &AContextName);

  // Tables, cross-tabs, charts and subreports in a band (kivReport.Rendering.DataObjects): the
  // items relative to the object's top, at its Left, and the height the object takes.
  void LayoutDataObject(TkrObject *AObject, TkrLength &AHeight, std::vector<TkrDrawItem> &AItems,
                        QStringList &AWarnings);

  int PageFirstRow() const { return FPageFirstRow; }
  int PageLastRow() const { return FPageLastRow; }
  int EmittedLastRow() const { return FEmittedLastRow; }
  TkrLength EmbeddedHeight() const { return FEmbeddedHeight; }
  // Passes run by the last Render of this thread (diagnostics for the total-page passes).
  static int LastPassCount();

private:
  TkrRenderEngine();
  std::unique_ptr<TkrRenderedReport> RunPass();
  std::unique_ptr<TkrRenderedReport> RenderPages();
  void PrintPageHeaders();
  void PrintPageFooters();
  void DrawWatermark();
  void CloseColumnRow();
  void PrintInColumns(TkrBand *ABand, TkrBandInstance &AInstance);
  void LayoutBandPrinting(TkrBand *ABand, TkrBandInstance &AInstance);
  TkrLength MeasureBand(TkrBand *ABand);
  void RestoreAllTables();
  void LayoutTableObject(TkrTableObject *AObject, TkrLength &AHeight, std::vector<TkrDrawItem> &AItems,
                         QStringList &AWarnings);
  void LayoutCrossTab(TkrCrossTabObject *AObject, TkrLength &AHeight, std::vector<TkrDrawItem> &AItems,
                      QStringList &AWarnings);
  void LayoutChart(TkrChartObject *AObject, TkrLength &AHeight, std::vector<TkrDrawItem> &AItems,
                   QStringList &AWarnings);
  void LayoutSubreport(TkrSubreportObject *AObject, TkrLength &AHeight, std::vector<TkrDrawItem> &AItems,
                       QStringList &AWarnings);
  QString ExpandForBand(const QString &AText, QStringList &AWarnings);
public:
  // As KrExpandText, but every field is compiled once per run, which keeps its aggregate calls
  // alive for the run context's carry-over cache.
  QString ExpandText(const QString &AText, const QString &AFormat, QStringList *AWarnings);

private:

  TkrReport *FReport = nullptr;
  TkrReport *FCallerReport = nullptr;
  TkrRenderLimits FLimits;
  std::unique_ptr<TkrRenderedReport> FResult;
  TDateTime FNow = 0;
  TkrTextMeasurer *FMeasurer = nullptr;
  std::unique_ptr<TkrRunContext> FContext;
  QHash<QString, std::shared_ptr<TkrDataTable>> FTables;
  quint64 FTablesGeneration = 0;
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
  // Detail links by filter text, with the parser's message where the text is no expression.
  struct TLinkExpression {
    std::shared_ptr<TkrExpression> Expression;
    QString Error;
  };
  QHash<QString, TLinkExpression> FLinkCache;
  TkrLength FEmbeddedHeight = 0;
  int FSubDepth = 0;
  TkrLayoutState *FLayout = nullptr;
  struct TFieldExpr {
    std::shared_ptr<TkrExpression> Expr;
    QString Error;
  };
  QHash<QString, TFieldExpr> FFieldCache;
  QHash<QString, std::shared_ptr<const std::vector<TkrTextPart>>> FPartsCache;
};

} // namespace kivReport
