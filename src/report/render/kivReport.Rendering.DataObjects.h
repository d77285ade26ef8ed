#pragma once
// Tables, cross-tabs, charts and subreports in a band: the grids and sizes they share with the
// designer's samples. The layouts themselves are members of the render engine.
#include "report/model/kivReport.Core.DataObjects.h"
#include "report/render/kivReport.Rendering.Grid.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kivReport {

// Proportional sizes over ATotal: a size at or below 0 counts as 1, every size but the last is
// rounded (ties to even), the last takes the rest and never goes below 0.
void KrFitSizes(const std::vector<TkrLength> &ASizes, std::vector<TkrLength> &AResult, TkrLength ATotal);
// The design grid of a table object sized to its width and AHeight.
void KrTableToGrid(const TkrTableObject *ATable, TkrGrid &AGrid, TkrLength AHeight);
void KrCrossTabGrid(const TkrCrossTabObject *AObject, const QStringList &ARowTexts, const QStringList &AColTexts,
                    TkrGrid &AGrid, const QString &AGrandTotal, const QStringList &AColTotals,
                    const QStringList &ARowTotals, const std::vector<QStringList> &ACells);

// One accumulator of a cross-tab cell or a chart value.
struct TAggAcc {
  double Sum = 0;
  int Count = 0;
  double MinV = 0, MaxV = 0;
  void Add(double AValue);
  double Value(TkrAggregateKind AKind) const;
};

} // namespace kivReport
