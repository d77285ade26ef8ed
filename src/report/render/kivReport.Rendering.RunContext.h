#pragma once
// The expression context of a render run: the run's built-in names, report parameters,
// script variables and table.field names, and the aggregates over the rows the layout
// designates.
#include "report/model/kivReport.Core.Data.h"
#include "report/model/kivReport.Core.Expressions.h"

#include <QHash>

#include <map>
#include <tuple>
#include <vector>

namespace kivReport {

class TkrRenderEngine;

class TkrRunContext : public TkrExpressionContext {
public:
  explicit TkrRunContext(TkrRenderEngine *AEngine) : FEngine(AEngine) {}

  void SetRow(const TkrDataTable *ATable, int ARow) { FCurrent.insert(ATable, ARow); }
  void ClearRow(const TkrDataTable *ATable) { FCurrent.remove(ATable); }
  int CurrentRow(const TkrDataTable *ATable) const { return FCurrent.value(ATable, 0); }
  bool HasRow(const TkrDataTable *ATable) const { return FCurrent.contains(ATable); }
  void ClearRows() { FCurrent.clear(); }
  // The whole set of current rows, for the subreport layout to save and put back.
  QHash<const TkrDataTable *, int> Rows() const { return FCurrent; }
  void SetRows(const QHash<const TkrDataTable *, int> &ARows) { FCurrent = ARows; }

  bool ResolveName(const QString &AName, TkrValue &AValue) override;
  bool Aggregate(TkrAggregate AKind, const TkrExprNode *AArg, TkrValue &AValue) override;
  bool CarrySum(const TkrExprNode *AArg, TkrValue &AValue) override;
  bool HasCarry(bool &AValue) override;

  int Line = 0;
  int Page = 0;
  const TkrDataTable *AggTable = nullptr;
  int AggFrom = 0, AggTo = -1;
  // With AggExplicit set the aggregates run over AggRows alone (an empty list is no rows);
  // otherwise over the range AggFrom to AggTo.
  std::vector<int> AggRows;
  bool AggExplicit = false;
  // Set while a page header or footer is laid out: the last row of the page's data laid out so
  // far, and whether rows of it follow.
  bool CarryScope = false;
  int CarryTo = -1;
  bool CarryFollows = false;

  // Aggregates over a growing prefix of a table (the page header's carry-over) extend the
  // accumulator of the last prefix instead of starting over. Only expressions the engine keeps
  // for the whole run may use it (their nodes are never freed, so a node address names one
  // aggregate call), and only arguments that read nothing but table fields.
  bool PrefixCacheOn = false;
  void ClearPrefixCache() { FPrefix.clear(); FCacheable.clear(); }
  // Rows visited by aggregates in this thread since the last reset (diagnostics for the cost).
  static int64_t &AggregatedRows();

private:
  struct TPrefixKey {
    const void *Arg;
    const void *Table;
    int Kind;
    bool operator<(const TPrefixKey &B) const
    {
      return std::tie(Arg, Table, Kind) < std::tie(B.Arg, B.Table, B.Kind);
    }
  };
  struct TPrefixState {
    int To = -1;
    TkrValue Acc;
    int64_t Counter = 0;
    bool None = true;
  };
  bool Cacheable(const TkrExprNode *AArg);
  // A table.field name as last resolved: its table and field, valid while the engine's tables
  // are of the generation noted. Filters and fields ask for the same few names on every row.
  struct TNameSlot {
    const TkrDataTable *Table = nullptr;
    int Field = -1;
    quint64 Generation = 0;
  };
  QHash<QString, TNameSlot> FNames;
  TkrRenderEngine *FEngine;
  QHash<const TkrDataTable *, int> FCurrent;
  std::map<TPrefixKey, TPrefixState> FPrefix;
  QHash<const void *, bool> FCacheable;
};

// Lets the aggregates of one evaluation use the carry-over cache.
class TkrPrefixCacheScope {
public:
  explicit TkrPrefixCacheScope(TkrRunContext &AContext) : FContext(AContext), FOld(AContext.PrefixCacheOn)
  {
    FContext.PrefixCacheOn = true;
  }
  ~TkrPrefixCacheScope() { FContext.PrefixCacheOn = FOld; }
  TkrPrefixCacheScope(const TkrPrefixCacheScope &) = delete;
  TkrPrefixCacheScope &operator=(const TkrPrefixCacheScope &) = delete;

private:
  TkrRunContext &FContext;
  bool FOld;
};

// Saves the aggregate scope of a run context and puts it back when it goes out of scope, also
// when a script or an expression raises on the way.
class TkrAggScopeSaver {
public:
  explicit TkrAggScopeSaver(TkrRunContext &AContext)
      : FContext(AContext), FTable(AContext.AggTable), FFrom(AContext.AggFrom), FTo(AContext.AggTo),
        FRows(AContext.AggRows), FExplicit(AContext.AggExplicit)
  {
  }
  ~TkrAggScopeSaver()
  {
    FContext.AggTable = FTable;
    FContext.AggFrom = FFrom;
    FContext.AggTo = FTo;
    FContext.AggRows = std::move(FRows);
    FContext.AggExplicit = FExplicit;
  }
  TkrAggScopeSaver(const TkrAggScopeSaver &) = delete;
  TkrAggScopeSaver &operator=(const TkrAggScopeSaver &) = delete;

private:
  TkrRunContext &FContext;
  const TkrDataTable *FTable;
  int FFrom, FTo;
  std::vector<int> FRows;
  bool FExplicit;
};

} // namespace kivReport
