#pragma once
// The expression context of a render run: the run's built-in names, report parameters,
// script variables and table.field names, and the aggregates over the rows the layout
// designates.
#include "report/model/kivReport.Core.Data.h"
#include "report/model/kivReport.Core.Expressions.h"

#include <QHash>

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

  bool ResolveName(const QString &AName, TkrValue &AValue) override;
  bool Aggregate(TkrAggregate AKind, const TkrExprNode *AArg, TkrValue &AValue) override;

  int Line = 0;
  int Page = 0;
  const TkrDataTable *AggTable = nullptr;
  int AggFrom = 0, AggTo = -1;
  std::vector<int> AggRows;

private:
  TkrRenderEngine *FEngine;
  QHash<const TkrDataTable *, int> FCurrent;
};

} // namespace kivReport
