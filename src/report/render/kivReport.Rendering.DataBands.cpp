// Data bands: the main master with its group levels, details to any depth, further masters,
// master filters and sort orders, and the row filter and multi-key sort that table objects
// and charts share.
#include "report/render/kivReport.Rendering.Engine.h"

#include "report/model/kivReport.Core.Expressions.h"
#include "report/render/kivReport.Rendering.RunContext.h"

#include "platform/rtl/Exception.h"

#include <algorithm>
#include <memory>

namespace kivReport {

namespace {

// The sort values are evaluated once per row before sorting, so a comparison never has to touch
// the run context. Values holds one entry per TDbKeySpec, in the same order.
struct TDbSortKey {
  int Row = 0;
  int Pos = 0;
  std::vector<TkrValue> Values;
};

// Expr is null for a key that is empty or did not compile. Each row then gets Null for that key.
struct TDbKeySpec {
  TkrExpression *Expr = nullptr;
  bool Desc = false;
};

// The first key that differs decides, and later keys only break ties. Both rows need a value for
// each entry of ASpecs, since the index is not checked.
int DbCompareKeys(const TDbSortKey &A, const TDbSortKey &B, const std::vector<TDbKeySpec> &ASpecs)
{
  for (size_t k = 0; k < ASpecs.size(); ++k) {
    int c = KrCompareValues(A.Values[k], B.Values[k]);
    // Only the sign is flipped, so a tie stays 0 and rows with equal keys keep their order under a
    // descending key too.
    if (ASpecs[k].Desc)
      c = -c;
    if (c != 0)
      return c;
  }
  return 0;
}

// A stable merge sort of our own: the value comparison across kinds need not be transitive,
// and the standard sorts promise nothing then (not even termination inside their bounds).
void DbMergeSort(std::vector<TDbSortKey> &AKeys, const std::vector<TDbKeySpec> &ASpecs)
{
  const size_t n = AKeys.size();
  std::vector<TDbSortKey> buf(n);
  // Works bottom-up over sorted runs of 1, 2, 4 and so on. With n = 5 there are three passes; in
  // the second, lo = 4 gives mid = hi = 5, so the odd row is copied unchanged. With fewer than two
  // rows no pass runs.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, o = lo;
      while (i < mid && j < hi) {
        // The right-hand row goes first only when it is strictly smaller. On a tie the left one
        // wins, and this is what makes the sort stable.
        if (DbCompareKeys(AKeys[j], AKeys[i], ASpecs) < 0)
          buf[o++] = std::move(AKeys[j++]);
        else
          buf[o++] = std::move(AKeys[i++]);
      }
      while (i < mid)
        buf[o++] = std::move(AKeys[i++]);
      while (j < hi)
        buf[o++] = std::move(AKeys[j++]);
    }
    // After each pass the merged runs are back in AKeys and the moved-from entries become the next
    // buffer, so the result is in AKeys however many passes ran.
    AKeys.swap(buf);
  }
}

// Cuts ASuffix off AKey when it is there, ignoring case, and tells whether it did. The callers
// pass the suffix with its leading blank: "Preis DESC" becomes "Preis", while a key that is just
// "desc" stays an expression.
bool DbEndsWithWord(QString &AKey, const QString &ASuffix)
{
  if (AKey.size() >= ASuffix.size() && AKey.right(ASuffix.size()).compare(ASuffix, Qt::CaseInsensitive) == 0) {
    AKey.chop(ASuffix.size());
    return true;
  }
  return false;
}

// One group level while its master prints. Cond is borrowed from the list of expressions in
// PrintMaster and is null without a usable condition. FirstRow is the row that opened the group
// now running; the footer aggregates from there.
struct TDbLevel {
  TkrBand *Header = nullptr;
  TkrBand *Footer = nullptr;
  TkrExpression *Cond = nullptr;
  TkrValue Key, Prev;
  int FirstRow = 0;
};

} // namespace

// Reorders ARows in place by a list such as "Ort; Preis desc", where the first key weighs most.
// Evaluating the keys moves the table's current row, so the earlier state is put back at the end,
// including the state of having no row at all.
void TkrRenderEngine::SortRowsBy(TkrDataTable *ATable, const QString &ASort, std::vector<int> &ARows,
                                 const QString &AContextName)
{
  if (ASort.trimmed().isEmpty())
    return;
  std::vector<TDbKeySpec> specs;
  for (const QString &part : ASort.split(QLatin1Char(';'))) {
    QString key = part.trimmed();
    if (key.isEmpty())
      continue;
    TDbKeySpec spec;
    if (DbEndsWithWord(key, QStringLiteral(" desc")))
      spec.Desc = true;
    else
      DbEndsWithWord(key, QStringLiteral(" asc"));
    key = key.trimmed();
    spec.Expr = key.isEmpty() ? nullptr : CompiledExpression(key, AContextName + QStringLiteral(", Sortierung"));
    specs.push_back(spec);
  }
  if (specs.empty())
    return;
  const bool had = FContext->HasRow(ATable);
  const int old = FContext->CurrentRow(ATable);
  std::vector<TDbSortKey> keys(ARows.size());
  for (size_t p = 0; p < ARows.size(); ++p) {
    keys[p].Row = ARows[p];
    keys[p].Pos = int(p);
    FContext->SetRow(ATable, ARows[p]);
    // A key that fails to evaluate counts as Null without a warning. Each spec must push exactly
    // one value, or the positions would no longer match in DbCompareKeys.
    for (const TDbKeySpec &s : specs) {
      TkrValue v = TkrValue::Null();
      if (s.Expr) {
        try {
          v = s.Expr->Evaluate(FContext.get());
        } catch (...) {
          v = TkrValue::Null();
        }
      }
      keys[p].Values.push_back(v);
    }
  }
  FContext->ClearRow(ATable);
  DbMergeSort(keys, specs);
  for (size_t p = 0; p < keys.size(); ++p)
    ARows[p] = keys[p].Row;
  if (had)
    FContext->SetRow(ATable, old);
}

// Returns row indexes in table order, then sorted by ASort. A blank filter passes each row, and a
// row whose evaluation throws is warned about and left out. With a filter, the table is left
// standing on the last row tested, so callers must clear or restore the row themselves.
std::vector<int> TkrRenderEngine::FilterRows(TkrDataTable *ATable, const QString &AFilter,
                                             const QString &AContextName, const QString &ASort)
{
  std::vector<int> rows;
  TkrExpression *filter = nullptr;
  const bool hasFilter = !AFilter.trimmed().isEmpty();
  if (hasFilter)
    filter = CompiledExpression(AFilter, AContextName + QStringLiteral(", Filter"));
  for (int r = 0; r < ATable->RowCount(); ++r) {
    if (!hasFilter) {
      rows.push_back(r);
      continue;
    }
    if (!filter)
      continue;  // the compile failure is already warned; nothing passes a broken filter
    FContext->SetRow(ATable, r);
    try {
      if (filter->Evaluate(FContext.get()).AsBool())
        rows.push_back(r);
    } catch (const Exception &e) {
      AddWarning(QStringLiteral("%1: Filter \"%2\": %3").arg(AContextName, AFilter, e.Message()));
    }
  }
  SortRowsBy(ATable, ASort, rows, AContextName);
  return rows;
}

// Replaces the table in FTables by a filtered and sorted view and returns the view, or returns
// ATable itself when there is nothing to do. Only a master data band filters here, because on a
// detail band Filter holds the link that PrintDetails evaluates. A caller that gets a view has to
// hand it to RestoreTable when done.
TkrDataTable *TkrRenderEngine::ApplyMasterOrder(TkrBand *ABand, TkrDataTable *ATable)
{
  const bool filtered = ABand->Kind() == TkrBandKind::bkMasterData && !ABand->Filter.trimmed().isEmpty();
  if (!filtered && ABand->Sort.trimmed().isEmpty())
    return ATable;
  std::vector<int> rows = FilterRows(ATable, filtered ? ABand->Filter : QString(), ABand->Name(), QString());
  // FilterRows may have left a row set. It is cleared before sorting, because SortRowsBy would
  // otherwise put that row back and the underlying table would keep it while the view stands in.
  FContext->ClearRow(ATable);
  SortRowsBy(ATable, ABand->Sort, rows, ABand->Name());
  const QString key = ABand->DataSource.toLower();
  auto it = FTables.find(key);
  if (it == FTables.end() || !FLayout)
    return ATable;
  std::shared_ptr<TkrDataTable> underlying = it.value();
  auto view = std::make_shared<TkrDataTable>(*underlying, rows);
  // The shared pointer kept here holds the underlying table while the view takes its place in
  // FTables, and it is what RestoreTable puts back.
  FLayout->Replaced.push_back({key, underlying});
  FTables.insert(key, view);
  // The generation is raised and the prefix cache cleared whenever an entry of FTables is
  // exchanged, here and in RestoreTable.
  ++FTablesGeneration;
  FContext->ClearPrefixCache();
  // The raw pointer is owned by the entry in FTables and is good only as long as that entry or
  // another shared pointer holds the view.
  return view.get();
}

// Undoes one replacement by ApplyMasterOrder. A table that is not the present entry of a replaced
// key is left alone.
void TkrRenderEngine::RestoreTable(TkrDataTable *ATable)
{
  if (!FLayout)
    return;
  // Searched from the end, so that when one key was replaced twice the latest replacement is
  // undone first.
  for (int i = int(FLayout->Replaced.size()) - 1; i >= 0; --i) {
    const QString key = FLayout->Replaced[size_t(i)].Key;
    auto it = FTables.find(key);
    if (it == FTables.end() || it.value().get() != ATable)
      continue;
    // The context keeps its rows by table pointer, so the row has to go before the view can be
    // destroyed.
    FContext->ClearRow(ATable);
    // FDriverTable is a plain pointer. Keeping the view in Retired stops it from dangling once
    // FTables lets go of the view.
    if (ATable == FDriverTable)
      FLayout->Retired.push_back(it.value());
    FTables.erase(it);
    FTables.insert(key, FLayout->Replaced[size_t(i)].Table);
    ++FTablesGeneration;
    FLayout->Replaced.erase(FLayout->Replaced.begin() + i);
    FContext->ClearPrefixCache();
    return;
  }
}

void TkrRenderEngine::PrintFurtherMaster(TkrBand *ABand)
{
  TkrDataTable *table = Table(ABand->DataSource);
  if (!table) {
    AddWarning(QStringLiteral("%1: Datenquelle \"%2\" ist nicht verfügbar.").arg(ABand->Name(), ABand->DataSource));
    return;
  }
  TkrDataTable *view = ApplyMasterOrder(ABand, table);
  // Takes the view out again even when printing throws. It runs after PrintMaster has returned,
  // and so after that method has cleared the view's row.
  struct TRestore {
    TkrRenderEngine *E;
    TkrDataTable *V;
    ~TRestore() { E->RestoreTable(V); }
  } restore{this, view};
  PrintMaster(ABand, view, {}, false, {});
}

// Prints each row with its details and opens and closes groups where the conditions change.
// AHeaders runs from the outermost level inwards and AFooters from the innermost outwards. Footers
// beyond the number of headers are printed once at the end, over all rows. AMain lets details
// without a parent attach here and keeps the page's row marks up to date.
void TkrRenderEngine::PrintMaster(TkrBand *AMaster, TkrDataTable *ATable, const std::vector<TkrBand *> &AHeaders,
                                  bool AMain, const std::vector<TkrBand *> &AFooters)
{
  const int n = int(AHeaders.size());
  std::vector<TDbLevel> levels(static_cast<size_t>(n));
  // Owns the compiled conditions that the levels point to. They sit behind unique pointers, so
  // growth of the vector does not move them.
  std::vector<std::unique_ptr<TkrExpression>> conds;
  struct TFinal {
    TkrRenderEngine *E;
    const TkrDataTable *T;
    ~TFinal()
    {
      E->FContext->ClearRow(T);
      E->FContext->Line = 0;
    }
  } finish{this, ATable};
  for (int l = 0; l < n; ++l) {
    TDbLevel &lv = levels[size_t(l)];
    lv.Header = AHeaders[size_t(l)];
    // Pairs from opposite ends: with two headers, header 0 gets footer 1 and header 1 gets footer
    // 0.
    const int f = n - 1 - l;
    if (f < int(AFooters.size()))
      lv.Footer = AFooters[size_t(f)];
    if (!lv.Header->Condition.trimmed().isEmpty()) {
      try {
        conds.push_back(std::make_unique<TkrExpression>(lv.Header->Condition));
        lv.Cond = conds.back().get();
      } catch (const Exception &e) {
        AddWarning(QStringLiteral("%1: Gruppenbedingung \"%2\": %3").arg(lv.Header->Name(), lv.Header->Condition, e.Message()));
      }
    }
  }
  // Needs the current row set beforehand. A level without a condition, or one that fails, yields
  // Null. Measuring passes AWarn = false, so that looking ahead does not repeat the warnings of
  // the printing pass.
  auto evalKeys = [&](std::vector<TkrValue> &AKeys, bool AWarn) {
    AKeys.assign(size_t(n), TkrValue::Null());
    for (int l = 0; l < n; ++l) {
      TDbLevel &lv = levels[size_t(l)];
      if (!lv.Cond)
        continue;
      try {
        AKeys[size_t(l)] = lv.Cond->Evaluate(FContext.get());
      } catch (const Exception &e) {
        if (AWarn)
          AddWarning(QStringLiteral("%1: Gruppenbedingung \"%2\": %3").arg(lv.Header->Name(), lv.Header->Condition, e.Message()));
      }
    }
  };
  // Returns the outermost level whose value changed, or n for none. All levels below it are
  // reopened too, even if their own value stayed the same.
  auto changedLevel = [&](const std::vector<TkrValue> &ACur, const std::vector<TkrValue> &APrev) {
    for (int l = 0; l < n; ++l)
      if (KrCompareValues(ACur[size_t(l)], APrev[size_t(l)]) != 0)
        return l;
    return n;
  };
  // Prints footers from the innermost level out to AFrom. Each stands on the group's last row and
  // aggregates from FirstRow to ALast as a range, not as a row list. The current row is left on
  // ALast, so the main loop sets it again.
  auto closeGroups = [&](int AFrom, int ALast) {
    for (int l = n - 1; l >= AFrom; --l) {
      TDbLevel &lv = levels[size_t(l)];
      if (!lv.Footer)
        continue;
      TkrAggScopeSaver scope(*FContext);
      FContext->AggTable = ATable;
      FContext->AggFrom = lv.FirstRow;
      FContext->AggTo = ALast;
      FContext->AggRows.clear();
      FContext->AggExplicit = false;
      FContext->SetRow(ATable, ALast);
      PrintBand(lv.Footer);
    }
    // Cleared rather than restored: a group footer's scope ends with it.
    FContext->AggTable = nullptr;
    FContext->AggFrom = 0;
    FContext->AggTo = -1;
  };
  auto measureDetails = [&](int ARow) {
    TkrLength h = 0;
    FContext->SetRow(ATable, ARow);
    PrintDetails(AMaster, AMain, true, h);
    return h;
  };
  // Height of the whole group at level AL that starts at AFirst, details included. With two levels
  // and keys (A,x), (A,x), (A,y), (B,y), level 0 adds both headers, two rows, the inner footer and
  // header, one row and both footers, and stops at B.
  auto measureGroup = [&](int AL, int AFirst) {
    TkrLength sum = 0;
    std::vector<TkrValue> prev, cur;
    FContext->SetRow(ATable, AFirst);
    evalKeys(prev, false);
    for (int l = AL; l < n; ++l)
      sum += MeasureBand(levels[size_t(l)].Header);
    for (int i = AFirst; i < ATable->RowCount(); ++i) {
      FContext->SetRow(ATable, i);
      evalKeys(cur, false);
      const int c = i > AFirst ? changedLevel(cur, prev) : n;
      if (i > AFirst && c <= AL)
        break;
      if (i > AFirst && c < n)
        for (int l = c; l < n; ++l) {
          if (levels[size_t(l)].Footer)
            sum += MeasureBand(levels[size_t(l)].Footer);
          sum += MeasureBand(levels[size_t(l)].Header);
        }
      FContext->SetRow(ATable, i);
      sum += MeasureBand(AMaster);
      sum += measureDetails(i);
      prev = cur;
    }
    for (int l = n - 1; l >= AL; --l)
      if (levels[size_t(l)].Footer)
        sum += MeasureBand(levels[size_t(l)].Footer);
    FContext->SetRow(ATable, AFirst);
    return sum;
  };

  std::vector<TkrValue> cur, prev;
  const int rowCount = ATable->RowCount();
  for (int i = 0; i < rowCount; ++i) {
    FContext->SetRow(ATable, i);
    FContext->Line = i + 1;
    evalKeys(cur, true);
    // The first row counts as a change at level 0, so all headers are printed for it.
    const int c = i == 0 ? 0 : changedLevel(cur, prev);
    if (i > 0 && c < n) {
      closeGroups(c, i - 1);
      FContext->SetRow(ATable, i);
      FContext->Line = i + 1;
    }
    if (c < n) {
      TkrBand *head = levels[size_t(c)].Header;
      TkrLength space = 0;
      // Only the outermost header that opens here decides how much room is asked for: its whole
      // group, or the headers about to print plus one master row. The request has to come before
      // the first header is printed.
      if (head->KeepTogether) {
        space = measureGroup(c, i);
      } else if (head->KeepWithData) {
        for (int l = c; l < n; ++l)
          space += MeasureBand(levels[size_t(l)].Header);
        space += MeasureBand(AMaster);
      }
      FContext->SetRow(ATable, i);
      if (space > 0)
        KeepTogether(space);
    }
    for (int l = c; l < n; ++l) {
      // Set before the header prints, and only from the changed level inwards; the outer groups go
      // on and keep their start.
      levels[size_t(l)].FirstRow = i;
      PrintBand(levels[size_t(l)].Header);
    }
    PrintBand(AMaster);
    if (AMain) {
      // A negative value means that no main row has been noted for the page yet.
      if (FPageFirstRow < 0)
        FPageFirstRow = i;
      FPageLastRow = i;
      FEmittedLastRow = i;
    }
    TkrLength ignored = 0;
    PrintDetails(AMaster, AMain, false, ignored);
    FContext->SetRow(ATable, i);
    prev = cur;
  }
  if (rowCount > 0) {
    closeGroups(0, rowCount - 1);
    // With one header and three footers, AFooters[0] closed the groups above, and [1] and [2]
    // print here over rows 0 to rowCount - 1. An empty table prints no footers at all.
    for (size_t f = size_t(n); f < AFooters.size(); ++f) {
      TkrAggScopeSaver scope(*FContext);
      FContext->AggTable = ATable;
      FContext->AggFrom = 0;
      FContext->AggTo = rowCount - 1;
      FContext->AggRows.clear();
      FContext->AggExplicit = false;
      FContext->SetRow(ATable, rowCount - 1);
      PrintBand(AFooters[f]);
    }
    FContext->AggTable = nullptr;
    FContext->AggFrom = 0;
    FContext->AggTo = -1;
  }
}

// Handles the details of the master row now set in the context and calls itself for details of
// details. AHeight is only added to when measuring; otherwise the bands are printed. The line
// number is put back on return, since each detail counts its own lines.
void TkrRenderEngine::PrintDetails(TkrBand *AMaster, bool AAcceptOrphans, bool AMeasureOnly, TkrLength &AHeight)
{
  const int oldLine = FContext->Line;
  struct TLine {
    TkrRunContext &C;
    int V;
    ~TLine() { C.Line = V; }
  } restoreLine{*FContext, oldLine};
  TkrPage *page = FLayout->Page;
  auto DbPrintOrMeasure = [&](TkrBand *ABand) {
    if (AMeasureOnly)
      AHeight += MeasureBand(ABand);
    else
      PrintBand(ABand);
  };
  for (int b = 0; b < page->Count(); ++b) {
    TkrBand *band = page->GetBand(b);
    if (!band->Visible || band->Kind() != TkrBandKind::bkDetailData)
      continue;
    // A detail without a parent belongs to the main master only. The recursive call passes false,
    // or it would print again below each detail.
    const bool mine = band->ParentBand.compare(AMaster->Name(), Qt::CaseInsensitive) == 0 ||
                      (band->ParentBand.isEmpty() && AAcceptOrphans);
    if (!mine)
      continue;
    if (band->DataSource.trimmed().isEmpty()) {
      DbPrintOrMeasure(band);
      continue;
    }
    TkrDataTable *table = Table(band->DataSource);
    if (!table) {
      AddWarning(QStringLiteral("%1: Datenquelle \"%2\" ist nicht verfügbar.").arg(band->Name(), band->DataSource));
      continue;
    }
    // The link is compiled once per run and filter text, not for every master row; a text
    // that is no expression is kept as such and warned about as often as before.
    const TkrExpression *link = nullptr;
    if (!band->Filter.trimmed().isEmpty()) {
      auto cached = FLinkCache.constFind(band->Filter);
      if (cached == FLinkCache.cend()) {
        std::shared_ptr<TkrExpression> compiled;
        QString error;
        try {
          compiled = std::make_shared<TkrExpression>(band->Filter);
        } catch (const Exception &e) {
          error = e.Message();
        }
        cached = FLinkCache.insert(band->Filter, {compiled, error});
      }
      if (!cached->Expression) {
        AddWarning(QStringLiteral("%1: Verknüpfung \"%2\": %3").arg(band->Name(), band->Filter, cached->Error));
        continue;
      }
      link = cached->Expression.get();
    }
    std::vector<int> rows;
    // The link is evaluated with the master's row still set, so it can compare both tables.
    // Without a link each master row gets all rows.
    for (int r = 0; r < table->RowCount(); ++r) {
      if (!link) {
        rows.push_back(r);
        continue;
      }
      FContext->SetRow(table, r);
      try {
        if (link->Evaluate(FContext.get()).AsBool())
          rows.push_back(r);
      } catch (const Exception &e) {
        AddWarning(QStringLiteral("%1: Verknüpfung \"%2\": %3").arg(band->Name(), band->Filter, e.Message()));
      }
    }
    if (rows.empty()) {
      FContext->ClearRow(table);
      continue;
    }
    SortRowsBy(table, band->Sort, rows, band->Name());
    std::vector<TkrBand *> heads, foots;
    for (int k = 0; k < page->Count(); ++k) {
      TkrBand *hb = page->GetBand(k);
      if (!hb->Visible || (hb->Kind() != TkrBandKind::bkDetailHeader && hb->Kind() != TkrBandKind::bkDetailFooter))
        continue;
      const bool belongs = hb->ParentBand.compare(band->Name(), Qt::CaseInsensitive) == 0 ||
                           (hb->ParentBand.isEmpty() && band == FLayout->FirstDetail);
      if (!belongs)
        continue;
      (hb->Kind() == TkrBandKind::bkDetailHeader ? heads : foots).push_back(hb);
    }
    TkrAggScopeSaver scope(*FContext);
    struct TClear {
      TkrRunContext &C;
      const TkrDataTable *T;
      ~TClear() { C.ClearRow(T); }
    } clear{*FContext, table};
    // Linked rows need not be adjacent, so aggregates in the headers, rows and footers get the
    // explicit row list instead of a range.
    FContext->AggTable = table;
    FContext->AggRows = rows;
    FContext->AggExplicit = true;
    FContext->SetRow(table, rows.front());
    FContext->Line = 1;
    if (!AMeasureOnly && !heads.empty()) {
      // Room is asked for only if the first header wants to stay with its data. The sum takes one
      // detail row and just those headers that have the flag set.
      TkrLength keep = MeasureBand(band);
      for (TkrBand *h : heads)
        if (h->KeepWithData)
          keep += MeasureBand(h);
      if (heads.front()->KeepWithData)
        KeepTogether(keep);
    }
    for (TkrBand *h : heads)
      DbPrintOrMeasure(h);
    for (size_t p = 0; p < rows.size(); ++p) {
      FContext->SetRow(table, rows[p]);
      FContext->Line = int(p) + 1;
      DbPrintOrMeasure(band);
      PrintDetails(band, false, AMeasureOnly, AHeight);
      FContext->SetRow(table, rows[p]);
    }
    // Footers see the last linked row, as the headers saw the first.
    FContext->SetRow(table, rows.back());
    for (TkrBand *f : foots)
      DbPrintOrMeasure(f);
  }
}

} // namespace kivReport
