#pragma once
// Column width distribution of HTML tables: one constraint record per column and the width the
// columns may take become one width per column. Automatic layout builds six width guesses per
// column (minimum, percentage, specified, soft, soft max, max-content), finds the two neighbouring
// guesses whose sums enclose the available width and interpolates between them; wider tables hand
// their excess to auto columns first, narrower ones shrink towards the guesses in a fixed order.
// Fixed table layout takes a shorter path. Arithmetic runs in double; the records hold float.
// Every width leaving these routines is finite and at least 0.
#include <QList>

#include <cstdint>

namespace kivHtml {

struct THtmlTableColumnConstraint {
  float MinWidth = 0.0f;               // minimum content width
  float MaxContentWidth = 0.0f;        // preferred (max-content) width
  float FixedWidth = 0.0f;             // the width a fixed column must have
  float PercentWidth = 0.0f;           // percentage of the table width
  float SpecifiedWidth = 0.0f;         // author-specified width in px
  float IntrinsicPercentWidth = 0.0f;  // px width the percentage gives at the available width
  float LayoutMinWidthFloor = 0.0f;    // smallest width ever (24 ordinary, 1 presentation, 0 phantom)
  bool HasFixedWidth = false;
  bool Seeded = false;     // received an explicit width or percentage
  bool IsPhantom = false;  // no cell and no hint defines the column
  bool operator==(const THtmlTableColumnConstraint &) const = default;
};
using THtmlTableColumnConstraints = QList<THtmlTableColumnConstraint>;
using THtmlTableWidths = QList<float>;

// Column kinds: -1 phantom, 0 auto, 1 percent, 2 specified, 3 fixed.
int ColumnConstraintKind(const THtmlTableColumnConstraint &C);
// A column with no width or percentage of its own (its percentage and specified levels carry at
// most its minimum, as the constraint builder leaves every column): it wants its content's width.
bool IsAutoContentColumn(const THtmlTableColumnConstraint &C);
// The smallest width a column may shrink to, for a default floor D.
double ColumnMinimumFloor(const THtmlTableColumnConstraint &C, double D);
struct THtmlColumnGrowth {
  double Low = 0.0;
  double High = 0.0;
};
THtmlColumnGrowth ColumnGrowthFactor(const THtmlTableColumnConstraint &C);

// One width per constraint; the caller's array is not changed; no constraints give no widths.
void DistributeTableColumnWidths(const THtmlTableColumnConstraints &Constraints, bool FixedLayout,
                                 THtmlTableWidths &Widths, float Available);
// The sum of max(value, 0); non-finite values count as 0.
float SumSingleArray(const THtmlTableWidths &Values);
// N limited to 1 .. 96: no table has more than 96 columns in the solver.
int ClampTableColumnCount(int N);

void NormalizeColumnPercentages(THtmlTableColumnConstraints &Constraints, float Available);
void BuildColumnGuesses(const THtmlTableColumnConstraints &Constraints, bool FixedLayout, THtmlTableWidths &G0,
                        THtmlTableWidths &G1, THtmlTableWidths &G2, THtmlTableWidths &G3, float Available);
void BuildColumnContentGuess(const THtmlTableColumnConstraints &Constraints, const THtmlTableWidths &G0,
                             THtmlTableWidths &D);
void BuildSoftColumnGuess(const THtmlTableColumnConstraints &Constraints, const THtmlTableWidths &G0,
                          const THtmlTableWidths &G1, const THtmlTableWidths &G2, THtmlTableWidths &G4);
void BuildSoftMaxColumnGuess(const THtmlTableColumnConstraints &Constraints, const THtmlTableWidths &G4,
                             const THtmlTableWidths &G3, THtmlTableWidths &G5);

// The steps of the distribution, exposed for the width solving and for tests.
void DistributeExcessColumnWidth(THtmlTableWidths &Widths, const THtmlTableColumnConstraints &C, float E);
void RestoreColumnMinimums(THtmlTableWidths &Widths, const THtmlTableWidths &G0);
void ShrinkColumnsTowardGuess(THtmlTableWidths &Widths, const THtmlTableWidths &G,
                              const THtmlTableColumnConstraints &C, bool KeepFixed, float Available);
void ShrinkColumnsToAvailable(THtmlTableWidths &Widths, const THtmlTableColumnConstraints &C, float Available);

} // namespace kivHtml
