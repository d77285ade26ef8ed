/*
 * Turns a table's column hints and cell widths into one constraint record per column, from which
 * the column widths can then be solved. A record holds four rising width levels: 0 minimum, 1
 * percentage-based, 2 specified, 3 maximum content. The helpers read and raise these levels and
 * spread the demand of a spanning cell over its columns, giving first to columns without widths of
 * their own. BuildTableColumnConstraints runs hints, then single-column cells, then spanning
 * cells, then a final pass that puts the levels in order; the sequence matters because each step
 * reads what the earlier ones raised. With a measures object, cell inputs and content measurements
 * are kept between builds, and so is the whole result if nothing in it depended on the available
 * width.
 */
#include "html/text/kivHtml.TableConstraints.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "html/dom/kivHtml.Log.h"

namespace kivHtml {

namespace {

constexpr double KTableConstraintCap = 1.0e7;

// NaN and both infinities become 0 rather than the cap, so an unbounded width counts as no width.
// Finite values are cut to plus or minus 1.0e7, which keeps later sums and products finite.
double tableConstraintFinite(double AValue) {
  if (!std::isfinite(AValue)) return 0.0;
  return std::clamp(AValue, -KTableConstraintCap, KTableConstraintCap);
}

double tableConstraintHint(const THtmlFloatArray &AHints, int AIndex) {
  return AIndex < AHints.size() ? tableConstraintFinite(AHints.at(AIndex)) : 0.0;
}

// Tells a missing hint from a hint of 0, which tableConstraintHint reports alike.
bool tableConstraintHasHint(const THtmlFloatArray &AHints, int AIndex) { return AIndex < AHints.size(); }

// The covered columns of a span: Start limited to the columns .. min(Start + Span - 1, last).
bool tableConstraintCovered(const THtmlTableColumnConstraints &C, int AStart, int ASpan, int &AFirst, int &ALast) {
  // With 6 columns, a start of 5 and a span of 3 cover column 5 alone; a negative start moves to 0
  // and a span below 1 counts as 1. The sum is done in 64 bits because start plus a huge span
  // would overflow int. AFirst and ALast stay unset when the result is false.
  const int n = int(C.size());
  if (n == 0) return false;
  AFirst = std::clamp(AStart, 0, n - 1);
  ALast = int(std::min<int64_t>(int64_t(AFirst) + std::max(ASpan, 1) - 1, n - 1));
  return true;
}

// A content-box width excludes the insets, so they are added to get the width the column must
// hold. A width of 0 means none was given and stays 0, otherwise the insets alone would turn into
// a demand.
double tableConstraintAddInsets(THtmlBoxSizingKind ABoxSizing, double AInsets, double AWidth) {
  if (ABoxSizing == THtmlBoxSizingKind::mbxContentBox && AWidth > 0) return AWidth + std::max(AInsets, 0.0);
  return AWidth;
}

// The widest image of the cell not sized in percent (the cell's own and its image runs); false
// when there is none. "An image wider than w" is then AWidest > w + 0.5.
bool tableConstraintWidestFixedImage(const THtmlLayoutCell &ACell, float &AWidest) {
  // NaN widths are skipped, since one taken as the first value would spoil the later comparisons.
  // AWidest is left untouched when nothing was taken.
  bool any = false;
  auto take = [&](float AWidth) {
    if (std::isnan(AWidth)) return;
    AWidest = any ? std::max(AWidest, AWidth) : AWidth;
    any = true;
  };
  if (!(ACell.ImageWidthPercent > 0)) take(ACell.ImageWidth);
  for (const THtmlLayoutRun &run : ACell.Runs)
    if (run.Kind == THtmlLayoutRunKind::mlrImage && !(run.ImageWidthPercent > 0)) take(run.ImageWidth);
  return any;
}

// The reset at the start also puts back the fields that are filled on demand later (LongHtml,
// HasFixedImage, CompactAction), so no answer about another cell survives in a reused record.
void tableConstraintReadInput(const THtmlLayoutCell &ACell, THtmlTableCellConstraintInput &AInput) {
  AInput = THtmlTableCellConstraintInput();
  AInput.ColSpan = ACell.ColSpan;
  AInput.Insets = CellHorizontalInsets(ACell);
  AInput.WidthPx = ACell.WidthPx;
  AInput.WidthPercent = ACell.WidthPercent;
  AInput.MinWidthPx = ACell.MinWidthPx;
  AInput.MinWidthPercent = ACell.MinWidthPercent;
  AInput.MaxWidthPx = ACell.MaxWidthPx;
  AInput.MaxWidthPercent = ACell.MaxWidthPercent;
  AInput.BoxSizingKind = ACell.BoxSizingKind;
  AInput.NoWrapText = ACell.NoWrapText;
}

// Declared ahead because DistributeSpanningCellFragments calls it before its definition below.
void tableConstraintDistributeFragments(THtmlTableColumnConstraints &C, int AStart, bool AUsePreferred, int ALevel,
                                        double AInsets, const THtmlCellIntrinsicFragments &AFragments, int ASpan);

// Removes NaN, infinite and negative values before the final pass compares the fields, because the
// result of std::max with a NaN depends on the argument order.
void tableConstraintSanitize(THtmlTableColumnConstraint &C) {
  auto fix = [](float &AValue) { AValue = float(std::max(tableConstraintFinite(AValue), 0.0)); };
  fix(C.MinWidth);
  fix(C.MaxContentWidth);
  fix(C.FixedWidth);
  fix(C.PercentWidth);
  fix(C.SpecifiedWidth);
  fix(C.IntrinsicPercentWidth);
  fix(C.LayoutMinWidthFloor);
}

}  // namespace

// A level's width includes the levels below it, so a higher level is never narrower. With a
// minimum of 40 and a specified width of 100, level 1 gives 40 (if no percentage width is set) and
// level 2 gives 100.
double ConstraintLevelWidth(const THtmlTableColumnConstraint &C, int ALevel) {
  double w = C.MinWidth;
  if (ALevel >= 1) w = std::max<double>(C.IntrinsicPercentWidth, w);
  if (ALevel >= 2) w = std::max<double>(C.SpecifiedWidth, w);
  if (ALevel >= 3) w = std::max<double>(C.MaxContentWidth, w);
  return w;
}

// The highest level at which the column has a width of its own. The span functions widen columns
// in rising order of this value, so fixed columns are the last to grow. MaxContentWidth plays no
// part: content alone leaves a column at 0.
int ConstraintSeedLevel(const THtmlTableColumnConstraint &C) {
  if (C.HasFixedWidth) return 3;
  if (C.SpecifiedWidth > 0) return 2;
  if (C.PercentWidth > 0 || C.IntrinsicPercentWidth > 0) return 1;
  return 0;
}

// Raises one stored level and never lowers it; the new value is also at least the width of the
// levels below. Raising level 2 to 30 on a column with a minimum of 50 therefore stores 50. Levels
// outside 0 to 2 go to MaxContentWidth.
void RaiseConstraintLevelWidth(THtmlTableColumnConstraint &C, double AValue, int ALevel) {
  const double x = tableConstraintFinite(AValue);
  switch (ALevel) {
    case 0: C.MinWidth = float(std::max<double>(x, C.MinWidth)); break;
    case 1: C.IntrinsicPercentWidth = float(std::max({x, ConstraintLevelWidth(C, 0), double(C.IntrinsicPercentWidth)})); break;
    case 2: C.SpecifiedWidth = float(std::max({x, ConstraintLevelWidth(C, 1), double(C.SpecifiedWidth)})); break;
    default: C.MaxContentWidth = float(std::max({x, ConstraintLevelWidth(C, 2), double(C.MaxContentWidth)})); break;
  }
}

THtmlTableConstraintSettings TableConstraintSettings(bool APresentation, bool AFixedLayout, int AColumnCount) {
  THtmlTableConstraintSettings s;
  // Fixed layout switches the presentation rules off, and the defaults of the settings then apply.
  s.AutoPresentation = APresentation && !AFixedLayout;
  if (!s.AutoPresentation) return s;
  s.Floor = 1.0;
  if (AColumnCount >= 3) {
    s.PercentScale = 0.9;
    s.WidthScale = 0.92;
  } else if (AColumnCount == 2) {
    s.PercentScale = 0.94;
    s.WidthScale = 0.95;
  } else {
    s.PercentScale = 0.96;
    s.WidthScale = 0.96;
  }
  return s;
}

// In an automatic presentation table of three or more columns, 50 percent becomes 45.
double ScalePresentationPercent(const THtmlTableConstraintSettings &S, double APercent) {
  return S.AutoPresentation && APercent > 0 ? APercent * S.PercentScale : APercent;
}

// A single-column width is only lifted to the floor; a spanning one is scaled too. In a
// three-column presentation table, 200 stays 200 for one column and becomes 184 for a span of two.
double ScalePresentationWidthPx(const THtmlTableConstraintSettings &S, int ASpan, double AWidth) {
  if (!S.AutoPresentation || AWidth <= 0) return AWidth;
  return ASpan <= 1 ? std::max(AWidth, S.Floor) : std::max(AWidth * S.WidthScale, S.Floor);
}

// Raises the covered columns at ALevel until together they reach ATarget, and does nothing if they
// already do. Rounds admit columns by seed level: with an unseeded column of 20 beside one
// specified at 100, a level 0 target of 150 puts the missing 30 on the first column alone, making
// it 50.
void DistributeSpanToLevel(THtmlTableColumnConstraints &C, int AStart, int ASpan, int ALevel, double ATarget) {
  int first = 0, last = 0;
  if (!tableConstraintCovered(C, AStart, ASpan, first, last)) return;
  const double target = tableConstraintFinite(ATarget);
  const int level = std::clamp(ALevel, 0, 3);
  const int count = last - first + 1;
  // Called twice for every cell of a table: the working lists keep their memory between calls.
  thread_local std::vector<double> r, weights, gaps;
  thread_local std::vector<int> eligible;
  // The list still holds the previous call's values, so it is refilled for this span.
  r.assign(size_t(count), 0.0);
  auto deficitOf = [&] {
    double sum = 0;
    for (double v : r) sum += v;
    return target - sum;
  };
  for (int k = 0; k < count; ++k) {
    const THtmlTableColumnConstraint &col = C.at(first + k);
    r[k] = ConstraintLevelWidth(col, level);
    // A column seeded above the requested level counts with its wider seed width. One with a
    // minimum of 40 and a specified width of 100 enters level 0 as 100, so a target of 60 asks
    // nothing more of it.
    const int seed = ConstraintSeedLevel(col);
    if (seed > level) r[k] = std::max(r[k], ConstraintLevelWidth(col, std::min(seed, 3)));
  }
  double deficit = deficitOf();
  if (deficit <= 0) return;
  // Raising level 1 or 2 gives the column at least that seed level, so the rounds for these levels
  // start there; levels 0 and 3 start with unseeded columns.
  const int firstRound = level == 1 ? 1 : level == 2 ? 2 : 0;
  for (int round = firstRound; round <= 3 && deficit > 0; ++round) {
    eligible.clear();
    for (int k = 0; k < count; ++k)
      if (ConstraintSeedLevel(C.at(first + k)) <= round) eligible.push_back(k);
    if (eligible.empty()) continue;
    weights.assign(eligible.size(), 0.0);
    double weightSum = 0;
    for (size_t e = 0; e < eligible.size(); ++e) {
      // Columns grow in proportion to their present width. One without width borrows the width of
      // the next level as its weight, and 1 if that is 0 too, so empty columns share equally.
      double w = std::max(r[eligible[e]], 0.0);
      if (w == 0) w = ConstraintLevelWidth(C.at(first + eligible[e]), std::min(level + 1, 3));
      if (w == 0) w = 1;
      weights[e] = w;
      weightSum += w;
    }
    gaps.assign(eligible.size(), 0.0);
    double gapSum = 0;
    for (size_t e = 0; e < eligible.size(); ++e) {
      // The share is a part of the whole target, not of the deficit. For widths 30 and 60 and a
      // target of 120 the shares are 40 and 80, the gaps 10 and 20, and the deficit of 30 fills
      // them exactly.
      const double share = weightSum > 0 ? target * weights[e] / weightSum : target / double(eligible.size());
      gaps[e] = std::max(share - r[eligible[e]], 0.0);
      gapSum += gaps[e];
    }
    // The gaps add up to at least the deficit as long as no width is negative, so the even split
    // below is left with tiny deficits and rounding remainders.
    if (gapSum > 0.01) {
      const double part = deficit;
      for (size_t e = 0; e < eligible.size(); ++e) {
        const int k = eligible[e];
        r[k] += part * gaps[e] / gapSum;
        RaiseConstraintLevelWidth(C[first + k], r[k], level);
      }
      deficit = deficitOf();
      if (deficit <= 0) break;
    }
    const double even = deficit / double(eligible.size());
    for (int k : eligible) {
      r[k] += even;
      RaiseConstraintLevelWidth(C[first + k], r[k], level);
    }
    deficit = deficitOf();
  }
}

// Gives the covered columns the part of APercent they do not hold yet, then turns percentages into
// widths. If one of two columns already has 40 percent and the other has no width, a span of 60
// percent adds 20 to the other.
void DistributeSpanPercent(THtmlTableColumnConstraints &C, int AStart, int ASpan, double AAvailable, double APercent) {
  int first = 0, last = 0;
  if (!tableConstraintCovered(C, AStart, ASpan, first, last)) return;
  const double percent = tableConstraintFinite(APercent);
  const double available = tableConstraintFinite(AAvailable);
  auto remainingOf = [&] {
    double sum = 0;
    for (int j = first; j <= last; ++j) sum += std::max<double>(C.at(j).PercentWidth, 0);
    return percent - sum;
  };
  double remaining = remainingOf();
  std::vector<int> eligible;
  std::vector<double> gaps;
  for (int round = 0; round <= 3 && remaining > 0; ++round) {
    eligible.clear();
    for (int j = first; j <= last; ++j)
      if (ConstraintSeedLevel(C.at(j)) <= round) eligible.push_back(j);
    if (eligible.empty()) continue;
    // The weights come from the level above the round, up to level 2, and are at least 1 so that
    // empty columns still take part. Unseeded columns with minimums of 30 and 90 split 60 percent
    // into 15 and 45.
    const int weightLevel = std::min(round + 1, 2);
    double weightSum = 0;
    for (int j : eligible) weightSum += std::max(ConstraintLevelWidth(C.at(j), weightLevel), 1.0);
    gaps.assign(eligible.size(), 0.0);
    double gapSum = 0;
    for (size_t e = 0; e < eligible.size(); ++e) {
      const THtmlTableColumnConstraint &col = C.at(eligible[e]);
      const double w = std::max(ConstraintLevelWidth(col, weightLevel), 1.0);
      const double share = weightSum > 0 ? percent * w / weightSum : percent / double(eligible.size());
      gaps[e] = std::max(share - double(col.PercentWidth), 0.0);
      gapSum += gaps[e];
    }
    if (gapSum > 0.01) {
      const double part = remaining;
      for (size_t e = 0; e < eligible.size(); ++e)
        C[eligible[e]].PercentWidth = float(C.at(eligible[e]).PercentWidth + part * gaps[e] / gapSum);
      remaining = remainingOf();
      if (remaining <= 0) break;
    }
    const double even = remaining / double(eligible.size());
    for (int j : eligible) C[j].PercentWidth = float(C.at(j).PercentWidth + even);
    remaining = remainingOf();
  }
  // Runs even if no percentage was added, so columns that already had one are converted against
  // this available width too. 15 percent of 400 gives 60, unless the minimum or the earlier width
  // is larger.
  for (int j = first; j <= last; ++j) {
    THtmlTableColumnConstraint &col = C[j];
    if (col.PercentWidth > 0)
      col.IntrinsicPercentWidth = float(std::max(
          {available * col.PercentWidth / 100.0, double(col.MinWidth), double(col.IntrinsicPercentWidth)}));
  }
}

// Spreads the excess of AX over the columns' present sum in equal parts, without regard to seed
// levels. In minimum mode, columns of 40 and 60 with AX 160 become 70 and 90. If the sum already
// reaches AX it returns early, and then no column is marked fixed or seeded.
void DistributeSpanMinMax(THtmlTableColumnConstraints &C, int AStart, int ASpan, bool ASingleFixed, bool AMaxMode,
                          double AX) {
  int first = 0, last = 0;
  if (!tableConstraintCovered(C, AStart, ASpan, first, last)) return;
  const double x = tableConstraintFinite(AX);
  double sum = 0;
  for (int j = first; j <= last; ++j)
    sum += AMaxMode ? std::max<double>(C.at(j).MaxContentWidth, C.at(j).MinWidth) : double(C.at(j).MinWidth);
  if (!(x - sum > 0)) return;
  const int count = last - first + 1;
  const double share = (x - sum) / double(count);
  for (int j = first; j <= last; ++j) {
    THtmlTableColumnConstraint &col = C[j];
    if (AMaxMode)
      col.MaxContentWidth = float(std::max<double>(col.MinWidth + share, col.MaxContentWidth));
    else
      col.MinWidth = float(col.MinWidth + share);
    // Both tests are needed: a wider span cut to one column by the table's edge has a count of 1
    // too, but its width must not fix that column.
    if (ASingleFixed && count == 1 && std::max(ASpan, 1) == 1) {
      col.FixedWidth = float(std::max<double>(x, col.FixedWidth));
      col.SpecifiedWidth = float(std::max<double>(x, col.SpecifiedWidth));
      col.HasFixedWidth = true;
    }
    col.Seeded = true;
  }
}

void DistributeSpanningCellFragments(THtmlTableColumnConstraints &C, int AStart, bool AUsePreferred, int ALevel,
                                     const THtmlLayoutCell &ACell, const THtmlCellIntrinsicFragments &AFragments,
                                     int ASpan) {
  tableConstraintDistributeFragments(C, AStart, AUsePreferred, ALevel, CellHorizontalInsets(ACell), AFragments, ASpan);
}

namespace {

void tableConstraintDistributeFragments(THtmlTableColumnConstraints &C, int AStart, bool AUsePreferred, int ALevel,
                                        double AInsets, const THtmlCellIntrinsicFragments &AFragments, int ASpan) {
  // Cells of one column are handled through their total minimum and maximum instead.
  if (ASpan <= 1) return;
  int widest = -1;
  double widestValue = 0;
  for (int k = 0; k < AFragments.size(); ++k) {
    const double v = tableConstraintFinite(AUsePreferred ? AFragments.at(k).PreferredWidth : AFragments.at(k).MinWidth);
    // The strict comparison keeps the first of several equally wide fragments, so the insets are
    // added to exactly one of them.
    if (v > 0 && (widest < 0 || v > widestValue)) {
      widest = k;
      widestValue = v;
    }
  }
  // Each fragment is a separate demand on the whole span, not a part of a sum. Fragments of 80 and
  // 50 with insets of 10 ask for 90 and then 50, and the second changes nothing once the first is
  // met.
  for (int k = 0; k < AFragments.size(); ++k) {
    double v = tableConstraintFinite(AUsePreferred ? AFragments.at(k).PreferredWidth : AFragments.at(k).MinWidth);
    if (v <= 0) continue;
    if (k == widest) v += AInsets;
    DistributeSpanToLevel(C, AStart, ASpan, ALevel, v);
  }
}

}  // namespace

int TableSolveColumnCount(const THtmlTableModel &AModel, int AMinCount) {
  return ClampTableColumnCount(std::max(AMinCount, AModel.ColumnCount));
}

// The row whose cells decide the widths in fixed layout: the first head row, else the first body
// row, else the first row of whatever kind; -1 for a table without rows, which matches no valid
// row.
int TableLeadRowIndex(const THtmlTableModel &AModel) {
  for (const THtmlTableModelRow &row : AModel.Rows)
    if (row.SectionKind == THtmlLayoutTableSectionKind::mtsHead) return row.RowIndex;
  for (const THtmlTableModelRow &row : AModel.Rows)
    if (row.SectionKind == THtmlLayoutTableSectionKind::mtsBody) return row.RowIndex;
  return AModel.Rows.isEmpty() ? -1 : AModel.Rows.first().RowIndex;
}

void BuildTableColumnConstraints(IHtmlTableIntrinsicContext &AContext, const THtmlTableModel &AModel,
                                 const THtmlFloatArray &AMinHints, float AMaxWidth, float AAvailable,
                                 bool APresentation, bool AFixedLayout, const THtmlFloatArray &APercentHints,
                                 const THtmlFloatArray &AHints, const THtmlFloatArray &AMinPercentHints,
                                 THtmlTableColumnConstraints &AConstraints, THtmlTableCellMeasures *AMeasures) {
  const int n = TableSolveColumnCount(AModel, 0);
  const THtmlTableConstraintSettings s = TableConstraintSettings(APresentation, AFixedLayout, n);
  const double available = std::max(tableConstraintFinite(AAvailable), 0.0);
  const double maxWidth = std::max(tableConstraintFinite(AMaxWidth), 0.0);
  // Constraints an earlier build of this model made without reading the available width.
  const auto sameFreeInputs = [&](const THtmlTableFreeConstraints &F) {
    // Cells and rows are compared by the address of their data, so an equal table stored elsewhere
    // is built again. AAvailable is absent from the test because results that read it are never
    // stored.
    return F.Valid && F.Cells.constData() == AModel.Cells.constData() &&
           F.Rows.constData() == AModel.RowBlocks.constData() &&
           F.MaxWidth == maxWidth && F.Presentation == APresentation && !AFixedLayout && F.MinHints == AMinHints &&
           F.PercentHints == APercentHints && F.Hints == AHints && F.MinPercentHints == AMinPercentHints &&
           AMeasures->CellCount == AModel.Cells.size() && AMeasures->MaxWidth == maxWidth;
  };
  if (AMeasures && sameFreeInputs(AMeasures->Free)) {
    // The stored constraints have been through the final pass, so they can be returned as they
    // are.
    AConstraints = AMeasures->Free.Constraints;
    return;
  }
  // Whether the hints read the available width (the cells are followed in their loop below).
  bool readsAvailable = AFixedLayout || !AMinPercentHints.isEmpty() || (!APercentHints.isEmpty() && !AHints.isEmpty());
  // In these tables a positive hint is limited to the available width, which makes the result
  // depend on it.
  if (s.AutoPresentation)
    for (int j = 0; j < n && !readsAvailable; ++j)
      readsAvailable = tableConstraintHint(AHints, j) > 0;
  THtmlTableColumnConstraints &C = AConstraints;
  C = THtmlTableColumnConstraints(n);
  for (THtmlTableColumnConstraint &col : C) col.LayoutMinWidthFloor = float(s.Floor);

  // 2. Column hints.
  std::vector<bool> covered(size_t(n), false);
  for (int j = 0; j < n; ++j) {
    THtmlTableColumnConstraint &col = C[j];
    if (tableConstraintHasHint(AMinHints, j)) {
      const double h = tableConstraintHint(AMinHints, j);
      // An automatic presentation table takes only part of the hinted minimum: 100 becomes 82.
      col.MinWidth = float(std::max<double>(s.AutoPresentation ? h * 0.82 : h, col.MinWidth));
    }
    if (tableConstraintHasHint(AMinPercentHints, j))
      col.MinWidth = float(std::max<double>(
          available * ScalePresentationPercent(s, tableConstraintHint(AMinPercentHints, j)) / 100.0, col.MinWidth));
    const double hint = tableConstraintHint(AHints, j);
    // In an automatic presentation table a hint of 200 gives 180, or 150 if only 150 is available.
    // In fixed layout the hint also becomes the minimum, specified and fixed width, which puts the
    // column at seed level 3.
    if (hint > 0) {
      if (s.AutoPresentation)
        col.MaxContentWidth = float(
            std::max({std::min(hint * 0.9, available), double(col.MinWidth), double(col.MaxContentWidth)}));
      else
        col.MaxContentWidth = float(std::max<double>(hint, col.MaxContentWidth));
      if (AFixedLayout) {
        col.SpecifiedWidth = float(std::max<double>(hint, col.SpecifiedWidth));
        col.MinWidth = float(std::max<double>(hint, col.MinWidth));
        col.FixedWidth = float(std::max<double>(hint, col.FixedWidth));
        col.HasFixedWidth = true;
      }
      col.Seeded = true;
    }
    // A percentage hint is used only where AHints has an entry for the column too, even one of 0.
    if (tableConstraintHasHint(APercentHints, j) && tableConstraintHasHint(AHints, j)) {
      const double p = ScalePresentationPercent(s, tableConstraintHint(APercentHints, j));
      col.PercentWidth = float(std::max<double>(p, col.PercentWidth));
      if (available > 0)
        col.IntrinsicPercentWidth = float(std::max<double>(p * available / 100.0, col.IntrinsicPercentWidth));
    }
    // Notes the columns that a positive hint gives a size; a column with neither a hint nor a cell
    // starting in it can become a phantom further down.
    covered[size_t(j)] = tableConstraintHint(AMinHints, j) > 0 || tableConstraintHint(AMinPercentHints, j) > 0 ||
                         tableConstraintHint(AHints, j) > 0 || tableConstraintHint(APercentHints, j) > 0;
  }

  // 4. Cells: single-column cells in model order, then spanning cells by ascending span (stable).
  QList<int> order;
  order.reserve(AModel.Cells.size());
  for (int k = 0; k < AModel.Cells.size(); ++k)
    if (AModel.Cells.at(k).Cell.ColSpan < 2) order.append(k);
  QList<int> spanning;
  for (int k = 0; k < AModel.Cells.size(); ++k)
    if (AModel.Cells.at(k).Cell.ColSpan >= 2) spanning.append(k);
  // Spans come after single cells so that their demand meets columns already sized by their own
  // content, and narrow spans come before wide ones. Being stable, the sort keeps model order
  // among equal spans, which matters because each distribution changes the input of the next.
  std::stable_sort(spanning.begin(), spanning.end(),
                   [&](int a, int b) { return AModel.Cells.at(a).Cell.ColSpan < AModel.Cells.at(b).Cell.ColSpan; });
  order.append(spanning);
  const int leadRow = TableLeadRowIndex(AModel);
  // Measurements are taken against the maximum width, so another width invalidates them, while a
  // new available width does not. Apart from that only the cell count is compared: AMeasures must
  // stay with one table.
  if (AMeasures && (AMeasures->MaxWidth != maxWidth || AMeasures->CellCount != AModel.Cells.size())) {
    AMeasures->MaxWidth = maxWidth;
    AMeasures->CellCount = AModel.Cells.size();
    AMeasures->Cells.assign(size_t(AModel.Cells.size()), THtmlTableCellMeasure());
    AMeasures->Free = THtmlTableFreeConstraints();
  }
  THtmlTableCellMeasure here;

  std::vector<double> explicitWidths(size_t(n), 0.0);
  double explicitTotal = 0;
  int explicitCount = 0;

  // The prefetches affect speed alone; the results are the same without them.
  constexpr qsizetype prefetchDistance = 3;
  for (qsizetype i = 0; i < order.size(); ++i) {
    // Only records still to be read are asked for: a later build of the same table reads none.
    if (i + prefetchDistance < order.size()) {
      const int ahead = order.at(i + prefetchDistance);
      const THtmlTableModelCell &next = AModel.Cells.at(ahead);
      if ((!AMeasures || !AMeasures->Cells[size_t(ahead)].HasInput) && !(AFixedLayout && next.RowIndex != leadRow))
        PrefetchTableCellRecord(TableModelCellItem(AModel, next));
    }
    // The text the measuring reads lies elsewhere on the heap; its address is known once the
    // record asked for above has arrived, one cell before its turn.
    if (!AFixedLayout && i + 1 < order.size()) {
      const int following = order.at(i + 1);
      if (!AMeasures || !AMeasures->Cells[size_t(following)].Measured) {
        const QString &text = TableModelCellItem(AModel, AModel.Cells.at(following)).Text;
        if (!text.isEmpty()) __builtin_prefetch(text.constData());
        // 32 UTF-16 units are 64 bytes, so longer texts also get their next stretch requested.
        if (text.size() > 32) __builtin_prefetch(text.constData() + 32);
      }
    }
    const int k = order.at(i);
    const THtmlTableModelCell &mc = AModel.Cells.at(k);
    // Cells outside the lead row have no say in fixed layout and are not even read.
    if (AFixedLayout && mc.RowIndex != leadRow) continue;
    // Without AMeasures one record serves all cells and its flags still describe the previous one,
    // so the tests below check AMeasures before trusting HasInput or Measured.
    THtmlTableCellMeasure &entry = AMeasures ? AMeasures->Cells[size_t(k)] : here;
    if (!AMeasures || !entry.HasInput) {
      tableConstraintReadInput(TableModelCellItem(AModel, mc), entry.Input);
      entry.HasInput = true;
    }
    // One positive width or minimum on a cell is enough to keep the result from being stored for
    // other available widths.
    THtmlTableCellConstraintInput &in = entry.Input;
    if (in.WidthPx > 0 || in.WidthPercent > 0 || in.MinWidthPercent > 0 || in.MinWidthPx > 0)
      readsAvailable = true;
    const int g = ClampTableColumnCount(std::max(in.ColSpan, 1));
    const int col = std::clamp(mc.ColumnIndex, 0, n - 1);
    // Only the column where the cell starts is marked; the others under a span stay unmarked
    // unless a hint or another cell covers them.
    covered[size_t(col)] = true;
    const bool single = g == 1;
    const double insets = in.Insets;
    const double widthPx = in.WidthPx > 0 ? tableConstraintFinite(in.WidthPx) : 0.0;
    const double widthPercent = in.WidthPercent > 0 ? tableConstraintFinite(in.WidthPercent) : 0.0;

    // a. Explicit widths of single-column cells (automatic presentation tables).
    if (single && s.AutoPresentation) {
      double w = 0;
      if (widthPx > 0)
        w = std::min(widthPx, available);
      else if (widthPercent > 0)
        w = std::min(available * widthPercent / 100.0, available);
      // Keeps the widest explicit width of each column and a running total. Widths of 100 and then
      // 140 in one column add 100 and 40 to the total and 1 to the count.
      if (w > 0 && w > explicitWidths[size_t(col)]) {
        if (explicitWidths[size_t(col)] <= 0) ++explicitCount;
        explicitTotal += w - explicitWidths[size_t(col)];
        explicitWidths[size_t(col)] = w;
      }
    }
    // b. Minimum percentage.
    if (in.MinWidthPercent > 0) {
      const double p = ScalePresentationPercent(s, tableConstraintFinite(in.MinWidthPercent));
      DistributeSpanPercent(C, col, g, available, p);
      // The percentage itself leaves out the insets of a content-box cell, so the width with
      // insets is asked for at level 1: 50 percent of 400 with insets of 20 needs 220.
      if (in.BoxSizingKind == THtmlBoxSizingKind::mbxContentBox)
        DistributeSpanToLevel(C, col, g, 1, tableConstraintAddInsets(in.BoxSizingKind, insets, p * available / 100.0));
    }
    if (AFixedLayout) {
      // c. Fixed layout: the lead row's widths decide.
      if (widthPercent > 0) {
        const double p = ScalePresentationPercent(s, widthPercent);
        DistributeSpanPercent(C, col, g, available, p);
        if (in.BoxSizingKind == THtmlBoxSizingKind::mbxContentBox)
          DistributeSpanToLevel(C, col, g, 1, tableConstraintAddInsets(in.BoxSizingKind, insets, p * available / 100.0));
        C[col].Seeded = true;
      }
      if (widthPx > 0) {
        const double x = std::min(ScalePresentationWidthPx(s, g, widthPx), available);
        // The minimum pass comes first because the maximum pass measures its excess against the
        // minimums just raised.
        DistributeSpanMinMax(C, col, g, single, false, x);
        DistributeSpanMinMax(C, col, g, single, true, x);
        // Set here as well, since DistributeSpanMinMax returns without marking the column if it is
        // already wide enough.
        if (single) {
          C[col].FixedWidth = float(std::max<double>(x, C.at(col).FixedWidth));
          C[col].SpecifiedWidth = float(std::max<double>(x, C.at(col).SpecifiedWidth));
          C[col].HasFixedWidth = true;
          C[col].Seeded = true;
        }
      }
      // Fixed layout ends here for the cell: its content is never measured.
      continue;
    }

    // d. Automatic layout. One build of the cell's fragments serves all measures below, and with
    // AMeasures every later build of the same table as well.
    if (!AMeasures || !entry.Measured) {
      entry.Widths = MeasureCellIntrinsicWidths(AContext, TableModelCellItem(AModel, mc), float(maxWidth));
      // Only spanning cells read their fragments one by one.
      if (AMeasures && single) entry.Widths.Fragments = THtmlCellIntrinsicFragments();
      entry.Measured = true;
    }
    const THtmlCellIntrinsicWidths &measured = entry.Widths;
    double mn, pref, mx;
    // Answered on first use and kept in the record; a negative value means not yet determined. The
    // trimming of long HTML is thus done once per record, and only for cells that pass the cheaper
    // tests.
    auto longHtml = [&] {
      if (in.LongHtml < 0) {
        const THtmlLayoutCell &cell = TableModelCellItem(AModel, mc);
        in.LongHtml = cell.ContentHtml.trimmed().size() >= 256 || cell.NestedHtml.trimmed().size() > 255;
      }
      return in.LongHtml > 0;
    };
    // For long HTML in a single cell with an explicit width, the declared width replaces the
    // measured ones. A width of 300 with 600 available gives 300 as preferred and maximum width,
    // and a minimum of 1, the floor, if the cell declares none.
    const bool rich = APresentation && single && (widthPx > 0 || widthPercent > 0) && longHtml();
    if (rich) {
      pref = widthPx > 0 ? std::min(ScalePresentationWidthPx(s, g, widthPx), available)
                         : ScalePresentationPercent(s, widthPercent) * available / 100.0;
      mn = std::max(std::min(std::max<double>(tableConstraintFinite(in.MinWidthPx), s.Floor), pref), s.Floor);
      mx = pref;
    } else {
      mn = measured.MinWidth;
      pref = measured.PreferredWidth;
      // Taking the larger of the two keeps the maximum from falling below the preferred width.
      mx = std::max<double>(measured.FragmentPreferredWidth, pref);
    }
    if (in.MinWidthPx > 0) mn = std::max(std::min<double>(tableConstraintFinite(in.MinWidthPx), available), mn);
    bool explicitCell = false;
    if (widthPercent > 0) {
      const double p = ScalePresentationPercent(s, widthPercent);
      DistributeSpanPercent(C, col, g, available, p);
      if (in.BoxSizingKind == THtmlBoxSizingKind::mbxContentBox)
        DistributeSpanToLevel(C, col, g, 1, tableConstraintAddInsets(in.BoxSizingKind, insets, p * available / 100.0));
      explicitCell = true;
    }
    double x = 0;
    if (widthPx > 0) {
      // Limited by the maximum table width, not by the available width as in the cases above.
      x = std::min(ScalePresentationWidthPx(s, g, widthPx), maxWidth);
      pref = std::max(x, pref);
      mx = std::max(x, mx);
      explicitCell = true;
    }
    if (s.AutoPresentation && single) {
      // An explicit width may push the minimum below the measured one: 180 measured with a width
      // of 120 gives 120. A fixed image more than half a pixel wider than that width prevents it,
      // and for percentages so does NoWrapText.
      if (widthPx > 0) {
        if (in.HasFixedImage < 0)
          in.HasFixedImage = tableConstraintWidestFixedImage(TableModelCellItem(AModel, mc), in.FixedImageWidth);
        const bool widerImage = in.HasFixedImage > 0 && in.FixedImageWidth > x + 0.5;
        if (!widerImage) mn = std::min(std::max(x, s.Floor), mn);
      } else if (widthPercent > 0 && !in.NoWrapText) {
        const double w = tableConstraintAddInsets(in.BoxSizingKind, insets,
                                                  ScalePresentationPercent(s, widthPercent) * available / 100.0);
        mn = std::min(std::max(w, s.Floor), mn);
      }
    }
    if (single) {
      DistributeSpanToLevel(C, col, 1, 0, mn);
      DistributeSpanToLevel(C, col, 1, 3, mx);
    } else {
      // In a presentation table a span with an explicit width does not force its content minimum
      // on the columns; its preferred fragments still count at level 3.
      if (!(explicitCell && APresentation)) {
        tableConstraintDistributeFragments(C, col, false, 0, insets, measured.Fragments, g);
        if (in.MinWidthPercent > 0 || widthPercent > 0)
          tableConstraintDistributeFragments(C, col, false, 1, insets, measured.Fragments, g);
      }
      tableConstraintDistributeFragments(C, col, true, 3, insets, measured.Fragments, g);
      // The fragments do not carry the declared minimum, so the combined one is spread separately.
      if (in.MinWidthPx > 0) DistributeSpanToLevel(C, col, g, 0, mn);
    }
    // The percentage is taken unscaled here: 50 percent of 400 asks for 200 whatever the number of
    // columns.
    if (widthPercent > 0)
      DistributeSpanToLevel(C, col, g, 1, tableConstraintAddInsets(in.BoxSizingKind, insets, widthPercent * available / 100.0));
    if (widthPx > 0) {
      // A span raises only the maximum level, so its pixel width does not give the columns under
      // it a specified width, which would change their seed level.
      if (single) DistributeSpanToLevel(C, col, g, 2, x);
      DistributeSpanToLevel(C, col, g, 3, x);
      if (single) {
        C[col].SpecifiedWidth = float(std::max<double>(x, C.at(col).SpecifiedWidth));
        C[col].MaxContentWidth = float(std::max<double>(x, C.at(col).MaxContentWidth));
        C[col].Seeded = true;
      }
    }
    auto compactAction = [&] {
      if (in.CompactAction < 0) {
        const THtmlLayoutCell &cell = TableModelCellItem(AModel, mc);
        in.CompactAction = AContext.IsCompactActionCell(cell) || AContext.HasCompactActionLinkChrome(cell);
      }
      return in.CompactAction > 0;
    };
    // The context is asked last of the declared-size tests, so cells with a width or limit of
    // their own never cause those calls. The preferred width must also exceed the minimum by more
    // than 12.
    const bool compact = s.AutoPresentation && !(in.WidthPx > 0) && !(in.WidthPercent > 0) &&
                         !(in.MinWidthPx > 0) && !(in.MinWidthPercent > 0) && !(in.MaxWidthPx > 0) &&
                         !(in.MaxWidthPercent > 0) && compactAction() && pref - mn > 12;
    if (single && compact) {
      // The specified width lifts the column to at least seed level 2, so spans handled later
      // widen unseeded neighbours before this one.
      C[col].SpecifiedWidth = float(std::max<double>(pref, C.at(col).SpecifiedWidth));
      C[col].MaxContentWidth = float(std::max<double>(pref, C.at(col).MaxContentWidth));
      C[col].Seeded = true;
    }
  }

  // 5. Explicit widths promoted when they fill the table.
  if (s.AutoPresentation && n > 0 && explicitCount == n && available > 0 && explicitTotal > 0 &&
      (explicitTotal >= 0.94 * available ||
       std::abs(explicitTotal - available) <= std::max(0.04 * available, 12.0))) {
    // Reached when each column has an explicit width and the total is near the available width. At
    // 600 a total of 564 is enough; at 100 the tolerance of 12 already admits 88.
    for (int j = 0; j < n; ++j) {
      const double w = explicitWidths[size_t(j)];
      if (w <= 0) continue;
      C[j].SpecifiedWidth = float(std::max<double>(w, C.at(j).SpecifiedWidth));
      C[j].MaxContentWidth = float(std::max<double>(w, C.at(j).MaxContentWidth));
      C[j].Seeded = true;
    }
    if (MailComponentLogEnabled())
      MailComponentLog(QStringLiteral("MAILHTML"), QString::asprintf("table explicit-span promote target=%.2f total=%.2f cols=%d",
                                                                     available, explicitTotal, n));
  }

  // 6. Phantom columns in automatic layout.
  if (!AFixedLayout) {
    // If no column is covered there is nothing to tell phantoms from, so none is marked.
    const bool any = std::find(covered.begin(), covered.end(), true) != covered.end();
    const bool all = std::find(covered.begin(), covered.end(), false) == covered.end();
    if (any && !all)
      for (int j = 0; j < n; ++j)
        if (!covered[size_t(j)]) {
          C[j].IsPhantom = true;
          C[j].LayoutMinWidthFloor = 0;
        }
  }

  // 7. Final pass.
  for (THtmlTableColumnConstraint &col : C) {
    tableConstraintSanitize(col);
    if (col.IsPhantom) {
      // Discards what spanning cells added to the maximum, so a phantom column keeps no more than
      // its specified or minimum width.
      col.MaxContentWidth = std::max(col.SpecifiedWidth, col.MinWidth);
      continue;
    }
    // The order of these lines establishes minimum <= specified <= maximum, each line relying on
    // the one before; the percentage width is only held above the minimum. The fixed width raises
    // both upper levels and so keeps their order.
    col.MinWidth = float(std::max<double>(col.MinWidth, s.Floor));
    col.IntrinsicPercentWidth = std::max(col.IntrinsicPercentWidth, col.MinWidth);
    col.SpecifiedWidth = std::max(col.SpecifiedWidth, col.MinWidth);
    col.MaxContentWidth = std::max(col.MaxContentWidth, col.SpecifiedWidth);
    if (col.HasFixedWidth) {
      col.SpecifiedWidth = std::max(col.SpecifiedWidth, col.FixedWidth);
      col.MaxContentWidth = std::max(col.MaxContentWidth, col.FixedWidth);
    }
    // Fixed-layout columns that nothing sized get at least an equal part: 150 each for 600
    // available and 4 columns.
    if (!col.Seeded && AFixedLayout && n > 0)
      col.MaxContentWidth = float(std::max<double>({double(col.MaxContentWidth), available / n, s.Floor}));
  }
  // Stored after the final pass and only if no hint or cell read the available width, as a later
  // build returns this copy without checking that width.
  if (AMeasures && !readsAvailable) {
    THtmlTableFreeConstraints &F = AMeasures->Free;
    F.Valid = true;
    // The lists themselves are stored because the reuse test compares the addresses of their data,
    // which can match only while this copy shares it with the model.
    F.Cells = AModel.Cells;
    F.Rows = AModel.RowBlocks;
    F.MaxWidth = maxWidth;
    F.Presentation = APresentation;
    F.MinHints = AMinHints;
    F.PercentHints = APercentHints;
    F.Hints = AHints;
    F.MinPercentHints = AMinPercentHints;
    F.Constraints = C;
  }
}

}  // namespace kivHtml
