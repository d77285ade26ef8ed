/*
 * Answers what an expression asks during a render: the value behind a name, and the result of an
 * aggregate over rows of the designated table. ResolveName tries built-in names, report
 * parameters, script variables and table fields in that order, and reads a field at the current
 * row of its table. Aggregate moves that current row along while it evaluates its argument, then
 * puts it back. CarrySum is Aggregate with the scope narrowed to rows 0 to CarryTo. The table and
 * range, or the carry fields, must therefore be set before an expression is evaluated.
 */
#include "report/render/kivReport.Rendering.RunContext.h"

#include "report/render/kivReport.Rendering.Engine.h"
#include "report/render/kivReport.Rendering.Script.h"

#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cstdlib>

namespace kivReport {

namespace {

bool RcSame(const QString &A, const char *B) { return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0; }

// Empty text is null for every type, ptText included. An integer or number that does not parse
// becomes 0, whereas an unparsable date is kept as a string.
TkrValue RcParameterValue(TkrParameterType AType, const QString &AText)
{
  if (AText.isEmpty())
    return TkrValue::Null();
  switch (AType) {
  case TkrParameterType::ptInteger: {
    int64_t v = 0;
    return TkrValue::FromInt(TryStrToInt64(AText, v) ? v : 0);
  }
  case TkrParameterType::ptNumber: {
    // The invariant format expects a point, so the first comma is replaced beforehand: "12,5" is
    // read as 12.5.
    QString t = AText;
    const qsizetype comma = t.indexOf(QLatin1Char(','));
    if (comma >= 0)
      t[comma] = QLatin1Char('.');
    double v = 0;
    TFormatSettings fs = InvariantFormatSettings();
    return TkrValue::FromFloat(TryStrToFloat(t, v, fs) ? v : 0);
  }
  case TkrParameterType::ptDate: {
    TDateTime d = 0;
    if (TryISO8601ToDate(AText, d, true))
      return TkrValue::FromDate(d);
    return TkrValue::FromString(AText);
  }
  case TkrParameterType::ptBoolean: return TkrValue::FromBool(AText.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
  case TkrParameterType::ptText: return TkrValue::FromString(AText);
  }
  return TkrValue::FromString(AText);
}

[[noreturn]] void RcRaiseRange() { throw EkrExpressionError(QString::fromUtf8("Zahl außerhalb des zulässigen Bereichs.")); }

// Raw ten-thousandths divided by a count, ties to the even neighbour.
TkrDecimal RcDivideEven(TkrDecimal AValue, int64_t ACount)
{
  const int64_t raw = AValue.Raw();
  int64_t q = raw / ACount, r = raw % ACount;
  // The remainder is compared by magnitude so that negative values round like positive ones. Raw 7
  // over 2 gives q 3 and r 1, a tie with an odd q, so 4; raw 5 over 2 stays at 2; raw -7 over 2
  // gives -4. ACount must be positive; the caller handles a count of zero first.
  const uint64_t twice = 2 * static_cast<uint64_t>(std::llabs(r));
  if (twice > static_cast<uint64_t>(ACount) || (twice == static_cast<uint64_t>(ACount) && (q % 2 != 0)))
    q += raw < 0 ? -1 : 1;
  return TkrDecimal::FromRaw(q);
}

} // namespace

// True means the name is known, even if its value is null. On false AValue is null as well.
bool TkrRunContext::ResolveName(const QString &AName, TkrValue &AValue)
{
  AValue = TkrValue::Null();
  // The built-in names hold no dot; a table.field name is looked at only after the parameters.
  const qsizetype dot = AName.indexOf(QLatin1Char('.'));
  if (dot < 0 && RcSame(AName, "Page")) {
    AValue = TkrValue::FromInt(Page);
    return true;
  }
  if (dot < 0 && RcSame(AName, "Date")) {
    AValue = TkrValue::FromDate(DateOf(FEngine->Now()));
    return true;
  }
  if (dot < 0 && RcSame(AName, "Time")) {
    AValue = TkrValue::FromDate(TimeOf(FEngine->Now()));
    return true;
  }
  if (dot < 0 && RcSame(AName, "Now")) {
    AValue = TkrValue::FromDate(FEngine->Now());
    return true;
  }
  if (dot < 0 && RcSame(AName, "Title")) {
    AValue = TkrValue::FromString(FEngine->Report() ? FEngine->Report()->Title() : QString());
    return true;
  }
  // Until the total is known the result is a string, the placeholder, and not a number.
  if (dot < 0 && RcSame(AName, "TotalPages")) {
    AValue = FEngine->KnownTotal() < 1 ? TkrValue::FromString(KrTotalPagesPlaceholder())
                                       : TkrValue::FromInt(FEngine->KnownTotal());
    return true;
  }
  if (dot < 0 && RcSame(AName, "Line")) {
    AValue = TkrValue::FromInt(Line);
    return true;
  }
  TkrReport *report = FEngine->Report();
  // A first dot at index 5 means exactly "Param" stands before it; the parameter name itself may
  // hold more dots. An unknown parameter falls through to the table lookup below, with "Param" as
  // the table name.
  if (report && dot == 5 && AName.startsWith(QLatin1String("Param."), Qt::CaseInsensitive)) {
    const QString name = AName.mid(6);
    TkrReportParameter param;
    if (report->FindParameter(name, param)) {
      AValue = RcParameterValue(param.ParamType, report->ParameterText(name));
      return true;
    }
  }
  if (FEngine->Script() && dot < 0) {
    if (FEngine->Script()->TryGetVariable(AName, AValue))
      return true;
  }
  if (dot >= 0) {
    const quint64 generation = FEngine->TablesGeneration();
    auto slot = FNames.constFind(AName);
    // The cached table pointer and field index count only for the generation they were stored
    // under; after a change both are looked up again.
    if (slot == FNames.cend() || slot->Generation != generation) {
      const TkrDataTable *table = FEngine->Table(AName.left(dot));
      if (!table)
        return false;
      const int field = table->FieldIndex(AName.mid(dot + 1));
      if (field < 0)
        return false;
      // Opening the table counts as a change: the slot takes the generation after it.
      slot = FNames.insert(AName, {table, field, FEngine->TablesGeneration()});
    }
    const TkrDataTable *table = slot->Table;
    const int field = slot->Field;
    const int row = CurrentRow(table);
    // A row outside the table, such as row 0 of an empty one, still counts as resolved and leaves
    // the value null.
    if (row >= 0 && row < table->RowCount())
      AValue = table->Value(row, field);
    return true;
  }
  return false;
}

int64_t &TkrRunContext::AggregatedRows()
{
  static thread_local int64_t count = 0;
  return count;
}

// Decides whether an argument may use the prefix cache. A script rules it out, and so does any
// name without a dot, since Page, Line or a variable can differ between two evaluations of the
// same rows. The answer is remembered per node address.
bool TkrRunContext::Cacheable(const TkrExprNode *AArg)
{
  if (!AArg || !FEngine || FEngine->Script())
    return false;
  auto it = FCacheable.constFind(AArg);
  if (it != FCacheable.constEnd())
    return it.value();
  QStringList names;
  AArg->CollectNames(names);
  bool ok = true;
  for (const QString &n : names)
    if (!n.contains(QLatin1Char('.')))
      ok = false;
  FCacheable.insert(AArg, ok);
  return ok;
}

// Returns false outside a page header or footer. Inside one without a table it returns true with a
// null value.
bool TkrRunContext::CarrySum(const TkrExprNode *AArg, TkrValue &AValue)
{
  AValue = TkrValue::Null();
  if (!CarryScope)
    return false;
  if (!AggTable)
    return true;
  TkrAggScopeSaver scope(*this);
  // CarryTo of -1 makes this range empty, and the sum is then 0. The saver above restores the
  // caller's scope on return or when an exception passes through.
  AggFrom = 0;
  AggTo = CarryTo;
  AggRows.clear();
  AggExplicit = false;
  return Aggregate(TkrAggregate::agSum, AArg, AValue);
}

// The return value says whether a carry scope exists at all; AValue says whether rows were already
// laid out and more follow.
bool TkrRunContext::HasCarry(bool &AValue)
{
  AValue = CarryScope && CarryTo >= 0 && CarryFollows;
  return CarryScope;
}

bool TkrRunContext::Aggregate(TkrAggregate AKind, const TkrExprNode *AArg, TkrValue &AValue)
{
  AValue = TkrValue::Null();
  if (!AggTable)
    return false;
  const TkrDataTable *table = AggTable;
  const bool hadRow = HasRow(table);
  const int oldRow = CurrentRow(table);
  // Restores the current row also when the argument throws. Had is kept apart from Row because
  // CurrentRow gives 0 for a table without an entry, which would look like a real row 0.
  struct TRestore {
    TkrRunContext *C;
    const TkrDataTable *T;
    bool Had;
    int Row;
    ~TRestore()
    {
      if (Had)
        C->SetRow(T, Row);
      else
        C->ClearRow(T);
    }
  } restore{this, table, hadRow, oldRow};

  // Nested evaluations (an aggregate's argument) never use the cache themselves.
  const bool cacheOn = PrefixCacheOn;
  PrefixCacheOn = false;
  struct TCacheFlag {
    bool &F;
    bool V;
    ~TCacheFlag() { F = V; }
  } cacheFlag{PrefixCacheOn, cacheOn};
  const bool usePrefix = cacheOn && !AggExplicit && AggFrom == 0 && Cacheable(AArg);
  TkrValue acc = TkrValue::FromInt(0);
  int64_t counter = 0;
  bool none = true;
  int start = AggFrom;
  const TPrefixKey key{AArg, table, int(AKind)};
  if (usePrefix) {
    auto it = FPrefix.find(key);
    // Continues from a stored prefix if it is not longer than the one wanted: with rows 0 to 9
    // stored and AggTo at 14, only rows 10 to 14 are visited. A longer stored prefix cannot be
    // shortened, so the work starts again at AggFrom.
    if (it != FPrefix.end() && it->second.To <= AggTo) {
      acc = it->second.Acc;
      counter = it->second.Counter;
      none = it->second.None;
      start = it->second.To + 1;
    }
  }
  std::vector<int> rows;
  if (AggExplicit || !AggRows.empty())
    rows = AggRows;
  else if (!AArg)
    counter += std::max(0, AggTo - start + 1);  // COUNT() over a range reads no row
  else
    for (int r = start; r <= AggTo; ++r)
      rows.push_back(r);
  AggregatedRows() += int64_t(rows.size());
  for (int r : rows) {
    SetRow(table, r);
    if (!AArg) {
      ++counter;
      continue;
    }
    const TkrValue v = AArg->Evaluate(this);
    if (v.IsNull())
      continue;
    ++counter;
    switch (AKind) {
    case TkrAggregate::agSum:
    case TkrAggregate::agAvg:
      // Once a float takes part the accumulator stays a float. Integers stay integers, added as
      // unsigned so that an overflow wraps; other mixes add as decimals, where an overflow raises
      // the range error.
      if (v.Kind == TkrValueKind::vkFloat || acc.Kind == TkrValueKind::vkFloat)
        acc = TkrValue::FromFloat(acc.AsFloat() + v.AsFloat());
      else if (v.Kind == TkrValueKind::vkInt && acc.Kind == TkrValueKind::vkInt)
        acc = TkrValue::FromInt(static_cast<int64_t>(static_cast<uint64_t>(acc.I) + static_cast<uint64_t>(v.I)));
      else {
        try {
          acc = TkrValue::FromDecimal(acc.AsDecimal() + v.AsDecimal());
        } catch (const EOverflow &) {
          RcRaiseRange();
        }
      }
      break;
    case TkrAggregate::agMin:
      if (none || KrCompareValues(v, acc) < 0)
        acc = v;
      break;
    case TkrAggregate::agMax:
      if (none || KrCompareValues(v, acc) > 0)
        acc = v;
      break;
    case TkrAggregate::agCount: break;
    }
    none = false;
  }
  if (usePrefix)
    FPrefix[key] = TPrefixState{std::max(AggTo, start - 1), acc, counter, none};
  switch (AKind) {
  case TkrAggregate::agSum: AValue = acc; break;
  case TkrAggregate::agCount: AValue = TkrValue::FromInt(counter); break;
  // Null values were not counted, so they do not lower the average. Integer sums are divided as
  // decimals: 1 and 2 give 1.5.
  case TkrAggregate::agAvg:
    if (counter == 0)
      AValue = TkrValue::Null();
    else if (acc.Kind == TkrValueKind::vkFloat)
      AValue = TkrValue::FromFloat(acc.F / double(counter));
    else {
      try {
        AValue = TkrValue::FromDecimal(RcDivideEven(acc.AsDecimal(), counter));
      } catch (const EOverflow &) {
        RcRaiseRange();
      }
    }
    break;
  // Without any non-null value the result is null, unlike the sum, which is then 0.
  case TkrAggregate::agMin:
  case TkrAggregate::agMax: AValue = none ? TkrValue::Null() : acc; break;
  }
  return true;
}

} // namespace kivReport
