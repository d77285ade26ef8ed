// Tables, cross-tabs, charts and subreports in a band: laid out from their data before the
// other objects of the band, since their height depends on it.
#include "report/render/kivReport.Rendering.DataObjects.h"

#include "report/model/kivReport.Core.Expressions.h"
#include "report/render/kivReport.Rendering.Barcodes.h"
#include "report/render/kivReport.Rendering.Charts.h"
#include "report/render/kivReport.Rendering.Engine.h"
#include "report/render/kivReport.Rendering.RunContext.h"

#include "platform/rtl/Exception.h"

#include <QHash>

#include <cmath>
#include <map>

namespace kivReport {

namespace {

// Five subreports may be nested; the sixth is refused with a warning, which also ends a ring of
// subreports.
constexpr int kDoMaxSubDepth = 5;

// Orders values as the expression language compares them. Distinct keys are found through
// it in logarithmic time (a list scan would make a cross-tab quadratic in its keys).
struct TDoValueLess {
  bool operator()(const TkrValue &A, const TkrValue &B) const { return KrCompareValues(A, B) < 0; }
};

// Saves a table's current row and the line number and puts both back on every way out.
class TDoRowSaver {
public:
  TDoRowSaver(TkrRunContext &AContext, const TkrDataTable *ATable)
      : FContext(AContext), FTable(ATable), FHad(AContext.HasRow(ATable)), FRow(AContext.CurrentRow(ATable)),
        FLine(AContext.Line)
  {
  }
  ~TDoRowSaver()
  {
    Restore();
    FContext.Line = FLine;
  }
  // Can be called early, while the saver goes on guarding; the destructor then simply does it
  // again. A table that had no row is cleared rather than set to some index. The line number is
  // left to the destructor.
  void Restore()
  {
    if (FHad)
      FContext.SetRow(FTable, FRow);
    else
      FContext.ClearRow(FTable);
  }

private:
  TkrRunContext &FContext;
  const TkrDataTable *FTable;
  bool FHad;
  int FRow;
  int FLine;
};

} // namespace

// The first value sets both bounds, whatever they held before. A lone -3 thus gives a maximum of
// -3 and not 0.
void TAggAcc::Add(double AValue)
{
  if (Count == 0) {
    MinV = AValue;
    MaxV = AValue;
  } else {
    MinV = std::min(MinV, AValue);
    MaxV = std::max(MaxV, AValue);
  }
  Sum += AValue;
  ++Count;
}

double TAggAcc::Value(TkrAggregateKind AKind) const
{
  switch (AKind) {
  case TkrAggregateKind::akCount: return Count;
  // Without values the average is 0 instead of a division by zero.
  case TkrAggregateKind::akAvg: return Count == 0 ? 0 : Sum / Count;
  case TkrAggregateKind::akMin: return MinV;
  case TkrAggregateKind::akMax: return MaxV;
  case TkrAggregateKind::akSum: break;
  }
  return Sum;
}

// Scales the sizes to ATotal in proportion, counting a size of zero or less as 1. The last entry
// takes what rounding left over: 1, 1, 1 on 100 gives 33, 33, 34.
void KrFitSizes(const std::vector<TkrLength> &ASizes, std::vector<TkrLength> &AResult, TkrLength ATotal)
{
  AResult.assign(ASizes.size(), 0);
  if (ASizes.empty())
    return;
  double sum = 0;
  for (TkrLength s : ASizes)
    sum += double(s <= 0 ? 1 : s);
  TkrLength used = 0;
  for (size_t i = 0; i + 1 < ASizes.size(); ++i) {
    const double s = double(ASizes[i] <= 0 ? 1 : ASizes[i]);
    AResult[i] = KrRoundEven(s / sum * double(ATotal));
    used += AResult[i];
  }
  // Rounding up can use more than there is. Five equal sizes on a total of 3 give 1 four times,
  // and 3 - 4 would make the last one negative.
  AResult.back() = std::max<TkrLength>(0, ATotal - used);
}

// Builds the grid as designed, with the cell texts still unexpanded. Column widths are fitted to
// the object's width and row heights to AHeight; LayoutTableObject then takes its rows from this
// grid.
void KrTableToGrid(const TkrTableObject *ATable, TkrGrid &AGrid, TkrLength AHeight)
{
  AGrid = TkrGrid();
  AGrid.Style.FontFamily = ATable->FontFamily;
  AGrid.Style.FontSize = ATable->FontSize;
  AGrid.Style.TextColor = ATable->TextColor;
  AGrid.Style.BorderColor = ATable->BorderColor;
  AGrid.Style.BorderWidth = ATable->BorderWidth;
  AGrid.Style.Padding = ATable->Padding;
  KrFitSizes(ATable->ColWidths, AGrid.ColWidths, ATable->Width());
  std::vector<TkrLength> heights;
  KrFitSizes(ATable->RowHeights, heights, AHeight);
  for (int r = 0; r < ATable->RowCount(); ++r) {
    std::vector<TkrGridCell> cells;
    for (int c = 0; c < ATable->ColCount(); ++c) {
      const TkrTableCell tc = ATable->GetCell(r, c);
      TkrGridCell gc = TkrGridCell::Create(tc.Text, tc.Align, tc.Bold, tc.FillColor);
      gc.VAlign = TkrVAlign::vaCenter;
      gc.ColSpan = std::max(1, tc.ColSpan);
      cells.push_back(gc);
    }
    AGrid.AddRow(cells, heights[size_t(r)]);
  }
}

// Lays out texts that are already formatted. ACells needs one list per row text, as that index is
// not checked; a missing entry within a list or in the totals becomes an empty cell. Each row must
// end up with as many cells as there are column widths, so RowTotals is tested for the widths, the
// head, the rows and the total row alike.
void KrCrossTabGrid(const TkrCrossTabObject *AObject, const QStringList &ARowTexts, const QStringList &AColTexts,
                    TkrGrid &AGrid, const QString &AGrandTotal, const QStringList &AColTotals,
                    const QStringList &ARowTotals, const std::vector<QStringList> &ACells)
{
  AGrid = TkrGrid();
  AGrid.Style.FontFamily = AObject->FontFamily;
  AGrid.Style.FontSize = AObject->FontSize;
  AGrid.Style.TextColor = 0xFF000000u;
  AGrid.Style.BorderColor = AObject->BorderColor;
  AGrid.Style.BorderWidth = 200;
  AGrid.Style.Padding = 1000;
  const TkrColor h = AObject->HeaderFill;
  const TkrColor none = 0x00FFFFFFu;
  AGrid.ColWidths.push_back(AObject->HeaderWidth);
  for (int c = 0; c < AColTexts.size(); ++c)
    AGrid.ColWidths.push_back(AObject->CellWidth);
  // The total column may be wider than the others, but not narrower than 16000.
  if (AObject->RowTotals)
    AGrid.ColWidths.push_back(std::max<TkrLength>(AObject->CellWidth, 16000));
  std::vector<TkrGridCell> head{TkrGridCell::Create(AObject->Corner, TkrHAlign::haLeft, true, h)};
  for (const QString &c : AColTexts)
    head.push_back(TkrGridCell::Create(c, TkrHAlign::haCenter, true, h));
  if (AObject->RowTotals)
    head.push_back(TkrGridCell::Create(QStringLiteral("Summe"), TkrHAlign::haCenter, true, h));
  AGrid.AddRow(head, AObject->RowHeight);
  for (int r = 0; r < ARowTexts.size(); ++r) {
    std::vector<TkrGridCell> row{TkrGridCell::Create(ARowTexts[r], TkrHAlign::haLeft, true, h)};
    for (int c = 0; c < AColTexts.size(); ++c)
      row.push_back(TkrGridCell::Create(ACells[size_t(r)].value(c), TkrHAlign::haRight, false, none));
    if (AObject->RowTotals)
      row.push_back(TkrGridCell::Create(ARowTotals.value(r), TkrHAlign::haRight, true, none));
    AGrid.AddRow(row, AObject->RowHeight);
  }
  if (AObject->ColumnTotals) {
    std::vector<TkrGridCell> row{TkrGridCell::Create(QStringLiteral("Summe"), TkrHAlign::haLeft, true, h)};
    for (int c = 0; c < AColTexts.size(); ++c)
      row.push_back(TkrGridCell::Create(AColTotals.value(c), TkrHAlign::haRight, true, h));
    if (AObject->RowTotals)
      row.push_back(TkrGridCell::Create(AGrandTotal, TkrHAlign::haRight, true, h));
    AGrid.AddRow(row, AObject->RowHeight);
  }
  for (auto &row : AGrid.Cells)
    for (TkrGridCell &c : row) {
      c.VAlign = TkrVAlign::vaCenter;
      c.ColSpan = 1;
    }
}

// AHeight starts as the designed height. It stays so for an object of another type and for a
// cross-tab that gives up early.
void TkrRenderEngine::LayoutDataObject(TkrObject *AObject, TkrLength &AHeight, std::vector<TkrDrawItem> &AItems,
                                       QStringList &AWarnings)
{
  AHeight = AObject->Height();
  if (auto *t = qobject_cast<TkrTableObject *>(AObject))
    LayoutTableObject(t, AHeight, AItems, AWarnings);
  else if (auto *x = qobject_cast<TkrCrossTabObject *>(AObject))
    LayoutCrossTab(x, AHeight, AItems, AWarnings);
  else if (auto *c = qobject_cast<TkrChartObject *>(AObject))
    LayoutChart(c, AHeight, AItems, AWarnings);
  else if (auto *s = qobject_cast<TkrSubreportObject *>(AObject))
    LayoutSubreport(s, AHeight, AItems, AWarnings);
}

// Repeats one designed row for each data row, with the rows above and below it printed once.
// Without a usable data row or table, all rows are printed once as designed.
void TkrRenderEngine::LayoutTableObject(TkrTableObject *AObject, TkrLength &AHeight, std::vector<TkrDrawItem> &AItems,
                                        QStringList &AWarnings)
{
  TkrGrid design;
  KrTableToGrid(AObject, design, AObject->Height());
  TkrGrid out;
  out.Style = design.Style;
  out.ColWidths = design.ColWidths;
  // Expands the texts against the context as it stands at the call, so row and line have to be set
  // before. The design cells are copied and can serve for the next data row.
  auto addRow = [&](int ARow) {
    std::vector<TkrGridCell> cells = design.Cells[size_t(ARow)];
    for (TkrGridCell &c : cells)
      c.Text = KrExpandText(c.Text, FContext.get(), QString(), &AWarnings);
    out.AddRow(cells, design.RowHeights[size_t(ARow)]);
  };
  // DataRow counts from 1: 2 becomes index 1, and 0 becomes -1, which means no data row. A value
  // beyond the last row falls on the last row.
  const int dataRow = std::min(AObject->DataRow, AObject->RowCount()) - 1;
  TkrDataTable *table = nullptr;
  if (dataRow >= 0 && !AObject->DataSource.isEmpty()) {
    table = Table(AObject->DataSource);
    if (!table)
      AWarnings << QStringLiteral("%1: Datenquelle \"%2\" ist nicht verfügbar.").arg(AObject->Name(), AObject->DataSource);
  }
  if (table) {
    // Filtering and the loop below move the table's row and the line number, although the band may
    // stand on this same table.
    TDoRowSaver saver(*FContext, table);
    TkrAggScopeSaver scope(*FContext);
    const std::vector<int> rows = FilterRows(table, AObject->Filter, AObject->Name(), AObject->Sort);
    // The rows above the data row see the row the band stands on, not the one the filter
    // looked at last.
    saver.Restore();
    for (int r = 0; r < dataRow; ++r)
      addRow(r);
    for (size_t p = 0; p < rows.size(); ++p) {
      FContext->SetRow(table, rows[p]);
      FContext->Line = int(p) + 1;
      addRow(dataRow);
    }
    // Set only after the data rows are done, so that the rows below aggregate over exactly the
    // filtered rows while the rows above keep the surrounding scope.
    FContext->AggTable = table;
    FContext->AggRows = rows;
    FContext->AggExplicit = true;
    if (!rows.empty())
      FContext->SetRow(table, rows.back());
    for (int r = dataRow + 1; r < AObject->RowCount(); ++r)
      addRow(r);
  } else {
    for (int r = 0; r < AObject->RowCount(); ++r)
      addRow(r);
  }
  if (AObject->CanGrow && FMeasurer) {
    for (int r = 0; r < int(out.Cells.size()); ++r)
      for (int c = 0; c < int(out.Cells[size_t(r)].size()); ++c) {
        if (out.Cells[size_t(r)][size_t(c)].Text.isEmpty())
          continue;
        TkrDrawItem item;
        KrGridCellItem(out, r, c, item);
        // The measured text height plus the padding above and below. With a padding of 1000, a
        // text 7000 high needs 9000. The tallest cell sets the row, and a row never gets lower
        // than designed.
        const TkrLength need = FMeasurer->MeasureHeight(item) + 2 * out.Style.Padding;
        out.RowHeights[size_t(r)] = std::max(out.RowHeights[size_t(r)], need);
      }
  }
  AHeight = out.Height();
  KrEmitGrid(out, AObject->Name(), AItems, 0, AObject->Left());
}

// Collects one accumulator per cell, per row, per column and for the whole, then turns them into
// texts for KrCrossTabGrid. Without a table or with an expression that does not compile, nothing
// is emitted.
void TkrRenderEngine::LayoutCrossTab(TkrCrossTabObject *AObject, TkrLength &AHeight, std::vector<TkrDrawItem> &AItems,
                                     QStringList &AWarnings)
{
  TkrDataTable *table = Table(AObject->DataSource);
  if (!table) {
    AWarnings << QStringLiteral("%1: Datenquelle \"%2\" ist nicht verfügbar.").arg(AObject->Name(), AObject->DataSource);
    return;
  }
  // Counting needs no value expression: valE stays null, v stays 1 and each row whose keys can be
  // evaluated counts.
  const bool counting = AObject->Aggregate == TkrAggregateKind::akCount;
  TkrExpression *rowE = CompiledExpression(AObject->RowExpr, AObject->Name() + QStringLiteral(", Zeilen"));
  TkrExpression *colE = CompiledExpression(AObject->ColumnExpr, AObject->Name() + QStringLiteral(", Spalten"));
  TkrExpression *valE = counting ? nullptr : CompiledExpression(AObject->ValueExpr, AObject->Name() + QStringLiteral(", Wert"));
  if (!rowE || !colE || (!counting && !valE))
    return;
  const QString format = AObject->DisplayFormat.isEmpty() ? QStringLiteral("#,##0.##") : AObject->DisplayFormat;
  // The maps put the row and column heads in sorted order; only their keys are read later.
  std::map<TkrValue, int, TDoValueLess> rowKeys, colKeys;
  QHash<QString, TAggAcc> cells, rowAcc, colAcc;
  TAggAcc grand;
  bool warnedInfinite = false;
  {
    TDoRowSaver saver(*FContext, table);
    for (int r = 0; r < table->RowCount(); ++r) {
      FContext->SetRow(table, r);
      TkrValue rk, ck;
      double v = 1;
      try {
        rk = rowE->Evaluate(FContext.get());
        ck = colE->Evaluate(FContext.get());
        if (valE) {
          const TkrValue value = valE->Evaluate(FContext.get());
          // Skipped before the keys are entered, so a row or column that has nothing but Null
          // values does not appear at all.
          if (value.IsNull())
            continue;
          v = value.AsFloat();
        }
      } catch (const Exception &e) {
        AWarnings << QStringLiteral("%1: %2").arg(AObject->Name(), e.Message());
        continue;
      }
      // An infinite value or NaN would spoil each total it enters. It is taken as 0 and still
      // counts as a value, with one warning for the whole object.
      if (!std::isfinite(v)) {
        if (!warnedInfinite)
          AWarnings << QStringLiteral("%1: Wert ist keine endliche Zahl.").arg(AObject->Name());
        warnedInfinite = true;
        v = 0;
      }
      rowKeys.emplace(rk, 0);
      colKeys.emplace(ck, 0);
      const QString R = rk.AsText(), C = ck.AsText();
      // The separator keeps key pairs apart that would otherwise join to the same text, such as
      // "ab" with "c" and "a" with "bc".
      cells[R + QChar(1) + C].Add(v);
      // Totals are built from the single values and not from the finished cells. Averages of 2
      // (from 2) and 6 (from 4, 6, 8) therefore total 20 / 4 = 5 and not 4.
      rowAcc[R].Add(v);
      colAcc[C].Add(v);
      grand.Add(v);
    }
  }
  auto text = [&](const TAggAcc *A) {
    // A combination without data stays blank instead of showing 0.
    if (!A || A->Count == 0)
      return QString();
    return KrFormatValue(TkrValue::FromFloat(A->Value(AObject->Aggregate)), format);
  };
  // The pointer leads into the hash, which must not be changed while it is in use; by now all
  // values have been added.
  auto find = [&](const QHash<QString, TAggAcc> &H, const QString &K) {
    auto it = H.constFind(K);
    return it == H.constEnd() ? nullptr : &it.value();
  };
  QStringList rowTexts, colTexts, rowTotals, colTotals;
  for (const auto &k : rowKeys)
    rowTexts << k.first.AsText();
  for (const auto &k : colKeys)
    colTexts << k.first.AsText();
  std::vector<QStringList> cellTexts;
  for (const QString &R : rowTexts) {
    QStringList line;
    for (const QString &C : colTexts)
      line << text(find(cells, R + QChar(1) + C));
    cellTexts.push_back(line);
    rowTotals << text(find(rowAcc, R));
  }
  for (const QString &C : colTexts)
    colTotals << text(find(colAcc, C));
  TkrGrid grid;
  KrCrossTabGrid(AObject, rowTexts, colTexts, grid, text(&grand), colTotals, rowTotals, cellTexts);
  AHeight = grid.Height();
  KrEmitGrid(grid, AObject->Name(), AItems, 0, AObject->Left());
}

// Groups the filtered rows by category text and aggregates up to three series for KrDrawChart. If
// the table is missing, the chart is still drawn, with empty data. The height stays as designed.
void TkrRenderEngine::LayoutChart(TkrChartObject *AObject, TkrLength &AHeight, std::vector<TkrDrawItem> &AItems,
                                  QStringList &AWarnings)
{
  TkrChartData data;
  TkrDataTable *table = Table(AObject->DataSource);
  if (!table) {
    AWarnings << QStringLiteral("%1: Datenquelle \"%2\" ist nicht verfügbar.").arg(AObject->Name(), AObject->DataSource);
  } else {
    TkrExpression *catE = AObject->CategoryExpr.trimmed().isEmpty()
                              ? nullptr
                              : CompiledExpression(AObject->CategoryExpr, AObject->Name() + QStringLiteral(", Kategorie"));
    // Slot remembers the place in the object, because blank series are skipped. With slots 0 and 2
    // in use, the second entry still gets the name and colour of slot 2.
    struct TSeries {
      int Slot;
      TkrExpression *Expr;
      std::vector<TAggAcc> Acc;
    };
    std::vector<TSeries> series;
    for (int i = 0; i < 3; ++i)
      if (!AObject->GetSeriesExpr(i).trimmed().isEmpty())
        series.push_back({i,
                          CompiledExpression(AObject->GetSeriesExpr(i),
                                             AObject->Name() + QStringLiteral(", Reihe %1").arg(i + 1)),
                          {}});
    QHash<QString, int> index;
    bool warnedInfinite = false;
    {
      TDoRowSaver saver(*FContext, table);
      const std::vector<int> rows = FilterRows(table, AObject->Filter, AObject->Name(), QString());
      for (int r : rows) {
        FContext->SetRow(table, r);
        try {
          // Without a category expression all rows fall into one category with an empty name.
          const QString cat = catE ? catE->Evaluate(FContext.get()).AsText() : QString();
          auto it = index.constFind(cat);
          int at;
          if (it == index.constEnd()) {
            at = int(data.Categories.size());
            index.insert(cat, at);
            data.Categories << cat;
            // Each series gets an accumulator for each new category, even if it never has a value
            // there, so that Acc and Categories keep the same length and at is valid for both.
            for (TSeries &s : series)
              s.Acc.emplace_back();
          } else {
            at = it.value();
          }
          for (TSeries &s : series) {
            if (!s.Expr)
              continue;
            const TkrValue v = s.Expr->Evaluate(FContext.get());
            // The category was entered above and stays, even if all its values are Null.
            if (v.IsNull())
              continue;
            double f = v.AsFloat();
            if (!std::isfinite(f)) {
              if (!warnedInfinite)
                AWarnings << QStringLiteral("%1: Wert ist keine endliche Zahl.").arg(AObject->Name());
              warnedInfinite = true;
              f = 0;
            }
            s.Acc[size_t(at)].Add(f);
          }
        } catch (const Exception &e) {
          AWarnings << QStringLiteral("%1: %2").arg(AObject->Name(), e.Message());
        }
      }
    }
    for (const TSeries &s : series) {
      TkrChartSeries cs;
      cs.Name = AObject->GetSeriesName(s.Slot);
      cs.Color = AObject->GetSeriesColor(s.Slot);
      for (const TAggAcc &a : s.Acc) {
        const double v = a.Value(AObject->Aggregate);
        // Finite values can still add up to infinity: 1e308 twice is beyond the range of a double.
        cs.Values.push_back(std::isfinite(v) ? v : 0);
      }
      data.Series.push_back(cs);
    }
  }
  TkrChartStyle style;
  style.ChartType = AObject->ChartType;
  style.Title = AObject->Title;
  style.ShowLegend = AObject->ShowLegend;
  style.ShowValues = AObject->ShowValues;
  style.ShowGrid = AObject->ShowGrid;
  style.FontFamily = AObject->FontFamily;
  style.FontSize = AObject->FontSize;
  AHeight = AObject->Height();
  KrDrawChart(data, style, AObject->Name(), AObject->Left(), 0, AObject->Width(), AObject->Height(), AItems);
}

// Lays the page out into a result of its own, then copies the items of its first page into the
// band, moved right by the object's Left. Rows, line, page and page marks of the surrounding run
// are put back afterwards.
void TkrRenderEngine::LayoutSubreport(TkrSubreportObject *AObject, TkrLength &AHeight, std::vector<TkrDrawItem> &AItems,
                                      QStringList &AWarnings)
{
  // A missing page or one nested too deeply takes no room, unlike the other data objects, which
  // keep their designed height.
  AHeight = 0;
  auto *page = qobject_cast<TkrPage *>(FReport->FindElement(AObject->PageName));
  if (!page || !page->Subreport) {
    AWarnings << QStringLiteral("%1: Unterberichtsseite \"%2\" fehlt.").arg(AObject->Name(), AObject->PageName);
    return;
  }
  if (FSubDepth >= kDoMaxSubDepth) {
    AWarnings << QStringLiteral("%1: Unterberichte zu tief verschachtelt (Ringbezug?).").arg(AObject->Name());
    return;
  }
  // Holds the state of the surrounding run and puts it back on every way out, exceptions included.
  struct TSaved {
    TkrRenderEngine *E;
    QHash<const TkrDataTable *, int> Rows;
    int Line, Page;
    TkrDataTable *Driver;
    int First, Last, Emitted;
    bool Events;
    std::unique_ptr<TkrRenderedReport> Result;
    std::unique_ptr<TkrRenderedReport> Separate;
    ~TSaved()
    {
      --E->FSubDepth;
      // The surrounding result has to be back in place before the warnings are passed on with
      // AddWarning, and Separate keeps the inner result alive while they are read.
      Separate = std::move(E->FResult);
      E->FResult = std::move(Result);
      if (Separate)
        for (const QString &w : Separate->Warnings())
          E->AddWarning(w);
      E->FContext->SetRows(Rows);
      E->FContext->Line = Line;
      E->FContext->Page = Page;
      E->FDriverTable = Driver;
      E->FPageFirstRow = First;
      E->FPageLastRow = Last;
      E->FEmittedLastRow = Emitted;
      E->FFireObjectEvents = Events;
    }
  };
  TkrAggScopeSaver scope(*FContext);
  // Raised before saved exists, because its destructor lowers the depth again. The early returns
  // above leave it untouched.
  ++FSubDepth;
  TSaved saved{this,           FContext->Rows(), FContext->Line, FContext->Page, FDriverTable, FPageFirstRow,
               FPageLastRow,   FEmittedLastRow,  FFireObjectEvents, std::move(FResult), nullptr};
  // FResult was moved into saved and is empty here, so the layout needs a fresh one to write to.
  FResult = std::make_unique<TkrRenderedReport>(FReport->Title());
  // Object events stay off while the embedded page is laid out; saved brings back the former
  // setting.
  FFireObjectEvents = false;
  LayoutPage(page, true, AObject->Width());
  AHeight = FEmbeddedHeight;
  // FResult is still the inner result at this point, as saved swaps it back only when the method
  // ends. The items are copied, so the shift does not touch the originals.
  if (FResult->Count() > 0)
    for (TkrDrawItem item : FResult->GetPage(0)->Items()) {
      item.Left += AObject->Left();
      AItems.push_back(item);
    }
}

} // namespace kivReport
