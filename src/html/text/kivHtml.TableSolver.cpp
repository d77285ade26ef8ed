/*
 * Computes table column widths by building several width guesses per column and picking or
 * blending the ones that suit the available width. The public routines copy their input into
 * cleaned double vectors, run an internal step on them and narrow the result back to float. The
 * full distribution runs the same internal steps in sequence: percentages are normalized, guesses
 * are built from the minimum upwards, a width set is chosen, minimums are restored, and whatever
 * is still too wide is shrunk in stages. No state outlives a call, but the order of these steps
 * matters, because each one relies on the bounds set by those before it.
 */
#include "html/text/kivHtml.TableSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kivHtml {

namespace {

using TableSolverVec = std::vector<double>;

// The usual smallest column width in px. ColumnMinimumFloor can lower it for a single column but
// never raises it.
constexpr double kTableSolverDefaultFloor = 24.0;

double TableSolverFinite(double V) { return std::isfinite(V) ? V : 0.0; }

// A width leaving the solver: finite and at least 0.
float TableSolverOut(double V) {
  if (!std::isfinite(V) || V < 0.0) return 0.0f;
  return static_cast<float>(std::min(V, static_cast<double>(std::numeric_limits<float>::max())));
}

// Outside numbers that are not finite count as 0, so no NaN travels through the guesses.
THtmlTableColumnConstraint TableSolverSanitize(THtmlTableColumnConstraint C) {
  for (float *F : {&C.MinWidth, &C.MaxContentWidth, &C.FixedWidth, &C.PercentWidth, &C.SpecifiedWidth,
                   &C.IntrinsicPercentWidth, &C.LayoutMinWidthFloor})
    if (!std::isfinite(*F)) *F = 0.0f;
  return C;
}

// Negative values pass through here; only the way back to float in TableSolverToWidths cuts them
// to 0.
TableSolverVec TableSolverToVec(const THtmlTableWidths &W) {
  TableSolverVec R;
  R.reserve(W.size());
  for (float F : W) R.push_back(TableSolverFinite(F));
  return R;
}

THtmlTableWidths TableSolverToWidths(const TableSolverVec &V) {
  THtmlTableWidths R;
  R.reserve(static_cast<qsizetype>(V.size()));
  for (double D : V) R.push_back(TableSolverOut(D));
  return R;
}

double TableSolverSum(const TableSolverVec &V) {
  double S = 0.0;
  for (double D : V) S += std::max(D, 0.0);
  return S;
}

bool TableSolverIsFixed(const THtmlTableColumnConstraint &C) { return C.HasFixedWidth; }

// Builds the four base guesses so that in each column G0 <= G1 <= G2 <= G3, since each starts from
// the one before and only takes maximums. Later blending and shrinking depend on that order.
void TableSolverGuesses(const THtmlTableColumnConstraints &C, bool FixedLayout, double Available, TableSolverVec &G0,
                        TableSolverVec &G1, TableSolverVec &G2, TableSolverVec &G3) {
  const size_t N = static_cast<size_t>(C.size());
  G0.assign(N, 0.0);
  G1.assign(N, 0.0);
  G2.assign(N, 0.0);
  G3.assign(N, 0.0);
  for (size_t I = 0; I < N; ++I) {
    const auto &K = C[static_cast<qsizetype>(I)];
    // A fixed column starts at its fixed width even when its content needs more; other columns
    // start at their minimum content width.
    G0[I] = std::max(TableSolverIsFixed(K) ? double(K.FixedWidth) : double(K.MinWidth),
                     ColumnMinimumFloor(K, kTableSolverDefaultFloor));
    G1[I] = std::max(G0[I], double(K.IntrinsicPercentWidth));
    if (K.PercentWidth > 0.0f) G1[I] = std::max(G1[I], Available * K.PercentWidth / 100.0);
  }
  // G2 and G3 derive from G1, so they must be rebuilt after the percentage fit below lowers G1.
  auto Recompute = [&] {
    for (size_t I = 0; I < N; ++I) {
      const auto &K = C[static_cast<qsizetype>(I)];
      G2[I] = std::max(G1[I], double(K.SpecifiedWidth));
      G3[I] = std::max(G2[I], double(K.MaxContentWidth));
    }
  };
  Recompute();
  if (FixedLayout) return;
  // Fit the percentage guesses when the available width falls between the minimum and the
  // percentage sums: percentages give way in proportion to what they add.
  const double S0 = TableSolverSum(G0), S1 = TableSolverSum(G1);
  if (!(S0 < Available && Available < S1)) return;
  double Room = 0.0;
  for (size_t I = 0; I < N; ++I)
    if (!TableSolverIsFixed(C[static_cast<qsizetype>(I)])) Room += std::max(G1[I] - G0[I], 0.0);
  if (Room <= 0.0) return;
  // Say two unfixed columns have G0 50 and 50, G1 50 and 200, and 200 is available. Room is 150, T
  // is 100 / 150, and the second column's G1 drops to 150, so the guesses sum to exactly 200.
  const double T = std::clamp((Available - S0) / Room, 0.0, 1.0);
  for (size_t I = 0; I < N; ++I)
    if (!TableSolverIsFixed(C[static_cast<qsizetype>(I)])) G1[I] = G0[I] + (G1[I] - G0[I]) * T;
  Recompute();
}

// Moves each column from its base towards its max-content width by the Low growth factor. An
// unseeded column with base 40 and max content 140 gets 40 + 100 * 0.68 = 108. Fixed columns do
// not grow towards their content. A base of the wrong length is replaced by the minimum width, at
// least 24.
void TableSolverSoftGuess(const THtmlTableColumnConstraints &C, const TableSolverVec &Base, TableSolverVec &G4) {
  const size_t N = static_cast<size_t>(C.size());
  G4.assign(N, 0.0);
  for (size_t I = 0; I < N; ++I) {
    const auto &K = C[static_cast<qsizetype>(I)];
    const double B = Base.size() == N ? Base[I] : std::max(double(K.MinWidth), kTableSolverDefaultFloor);
    const double E = std::max(double(K.MaxContentWidth), B);
    if (TableSolverIsFixed(K)) {
      G4[I] = std::max(double(K.FixedWidth), B);
    } else {
      G4[I] = std::max(std::min(B + (E - B) * ColumnGrowthFactor(K).Low, E), B);
    }
  }
}

// Goes from the soft guess towards G3 by the High growth factor, never past G3 unless the soft
// guess is already beyond it. A seeded column with only a specified width, at 100 with G3 200,
// moves to 108, while an unseeded one goes all the way to 200.
void TableSolverSoftMaxGuess(const THtmlTableColumnConstraints &C, const TableSolverVec &G4, const TableSolverVec &G3,
                             TableSolverVec &G5) {
  const size_t N = static_cast<size_t>(C.size());
  G5.assign(N, 0.0);
  for (size_t I = 0; I < N; ++I) {
    const auto &K = C[static_cast<qsizetype>(I)];
    const double F = G4.size() == N ? G4[I] : std::max(double(K.MinWidth), kTableSolverDefaultFloor);
    const double M = G3.size() == N ? G3[I] : F;
    if (TableSolverIsFixed(K)) {
      G5[I] = std::max(M, F);
    } else {
      G5[I] = std::max(std::min(F + std::max(M - F, 0.0) * ColumnGrowthFactor(K).High, M), F);
    }
  }
}

// Gives all of E to the first column kind that has members: auto, then percent, then specified.
// Fixed columns get a part only when none of these exist, and phantom columns only when there is
// no other column at all.
void TableSolverExcess(TableSolverVec &W, const THtmlTableColumnConstraints &C, double E) {
  const size_t N = W.size();
  if (N == 0 || E <= 0.0 || static_cast<size_t>(C.size()) != N) return;
  for (int Kind = 0; Kind <= 2 && E > 0.0; ++Kind) {
    std::vector<size_t> Members;
    std::vector<double> Weights;
    double Sum = 0.0;
    for (size_t I = 0; I < N; ++I) {
      const auto &K = C[static_cast<qsizetype>(I)];
      if (ColumnConstraintKind(K) != Kind) continue;
      double Wt = 0.0;
      if (Kind == 0) {
        // Auto columns still short of their max content are weighted by the shortfall, the others
        // by the max content itself. Two columns already at their max content of 100 and 200 split
        // an excess of 90 into 30 and 60.
        const double Gap = K.MaxContentWidth - W[I];
        Wt = Gap > 0.01 ? Gap : double(K.MaxContentWidth);
      } else if (Kind == 1) {
        Wt = K.PercentWidth + 0.01 * K.IntrinsicPercentWidth;
      } else {
        Wt = 0.01 * K.SpecifiedWidth;
      }
      // The lower limit lets a column with no weight of its own still receive a part, and keeps
      // Sum above 0.
      Wt = std::max(Wt, 1.0);
      Members.push_back(I);
      Weights.push_back(Wt);
      Sum += Wt;
    }
    if (Members.empty()) continue;
    for (size_t M = 0; M < Members.size(); ++M)
      W[Members[M]] += Sum > 0.0 ? E * Weights[M] / Sum : E / double(Members.size());
    // Zeroing E ends the loop and skips the fallback after it, so the excess is handed out once.
    E = 0.0;
  }
  if (E <= 0.0) return;
  size_t Real = 0;
  for (const auto &K : C)
    if (!K.IsPhantom) ++Real;
  // Reached only when no auto, percent or specified column took the excess; it is then split
  // equally.
  for (size_t I = 0; I < N; ++I) {
    if (Real > 0 && C[static_cast<qsizetype>(I)].IsPhantom) continue;
    W[I] += E / double(Real > 0 ? Real : N);
  }
}

// Lifts columns below G0 up to it and takes the same total from columns above it, in proportion to
// their surplus, so the sum stays put. Widths 10, 50, 70 over minimums 20, 40, 40 become 20, 47.5,
// 62.5. If the surplus cannot cover the deficit, nothing changes.
void TableSolverRestore(TableSolverVec &W, const TableSolverVec &G0) {
  if (W.size() != G0.size()) return;
  double Deficit = 0.0, Surplus = 0.0;
  for (size_t I = 0; I < W.size(); ++I) {
    if (W[I] < G0[I]) Deficit += G0[I] - W[I];
    else Surplus += W[I] - G0[I];
  }
  if (Deficit <= 0.0 || Deficit > Surplus + 0.01 || Surplus <= 0.0) return;
  for (size_t I = 0; I < W.size(); ++I) {
    if (W[I] < G0[I]) W[I] = G0[I];
    else W[I] = std::max(W[I] - (W[I] - G0[I]) * Deficit / Surplus, G0[I]);
  }
}

// Shrinks widths that exceed Available, taking from each column in proportion to its distance from
// its limit. Widths 100 and 60 with limits of 40 and 120 available give up half of their room and
// become 70 and 50. When the room is too small, columns stop at their limits and the sum stays too
// wide, which the next, looser step takes up.
void TableSolverShrinkToward(TableSolverVec &W, const TableSolverVec &G, const THtmlTableColumnConstraints &C,
                             bool KeepFixed, double Available) {
  const size_t N = W.size();
  if (G.size() != N || static_cast<size_t>(C.size()) != N) return;
  double T = 0.0;
  for (double D : W) T += D;
  if (T <= Available) return;
  std::vector<double> Limit(N, 0.0);
  std::vector<bool> Can(N, false);
  double R = 0.0;
  for (size_t I = 0; I < N; ++I) {
    const auto &K = C[static_cast<qsizetype>(I)];
    // Capping the limit at the present width means a column already below its guess is left alone,
    // never widened.
    Limit[I] = std::min(std::max(G[I], ColumnMinimumFloor(K, kTableSolverDefaultFloor)), W[I]);
    Can[I] = W[I] > Limit[I] && !(KeepFixed && TableSolverIsFixed(K));
    if (Can[I]) R += W[I] - Limit[I];
  }
  if (R <= 0.0) return;
  for (size_t I = 0; I < N; ++I)
    if (Can[I]) W[I] = std::max(W[I] - (W[I] - Limit[I]) * (T - Available) / R, Limit[I]);
}

// The last resort: shrinks towards the floors instead of a guess. With a constraint list of
// another length, every column uses the default floor and none is treated as fixed.
void TableSolverShrinkToAvailable(TableSolverVec &W, const THtmlTableColumnConstraints &C, double Available) {
  const size_t N = W.size();
  if (N == 0) return;
  auto Sum = [&] {
    double S = 0.0;
    for (double D : W) S += D;
    return S;
  };
  const bool Counts = static_cast<size_t>(C.size()) == N;
  auto Floor = [&](size_t I) {
    return Counts ? ColumnMinimumFloor(C[static_cast<qsizetype>(I)], kTableSolverDefaultFloor)
                  : kTableSolverDefaultFloor;
  };
  if (Sum() <= Available) return;
  for (int Pass = 0; Pass < 2; ++Pass) {
    const double S = Sum();
    if (S <= Available) return;
    double R = 0.0;
    for (size_t I = 0; I < N; ++I) {
      // The first pass spares fixed columns; they give way in the second pass only if the others
      // could not free enough width.
      if (Pass == 0 && Counts && TableSolverIsFixed(C[static_cast<qsizetype>(I)])) continue;
      if (W[I] > Floor(I)) R += W[I] - Floor(I);
    }
    if (R <= 0.0) continue;
    for (size_t I = 0; I < N; ++I) {
      if (Pass == 0 && Counts && TableSolverIsFixed(C[static_cast<qsizetype>(I)])) continue;
      if (W[I] > Floor(I)) W[I] = std::max(W[I] - (W[I] - Floor(I)) * (S - Available) / R, Floor(I));
    }
  }
  const double S = Sum();
  if (S > Available && S > 0.0) {
    // Floors are kept even when the table then stays wider than the available width.
    const double Scale = std::max(Available, 0.0) / S;
    for (size_t I = 0; I < N; ++I) W[I] = std::max(W[I] * Scale, Floor(I));
  }
}

} // namespace

// The order of the tests decides the kind. Seeded is checked before the width levels because
// unseeded columns can carry positive percentage and specified levels too, and would otherwise be
// taken for percent or specified columns.
int ColumnConstraintKind(const THtmlTableColumnConstraint &C) {
  if (C.IsPhantom) return -1;
  if (C.HasFixedWidth) return 3;
  if (!C.Seeded) return 0;
  if (C.PercentWidth > 0.0f || C.IntrinsicPercentWidth > 0.0f) return 1;
  if (C.SpecifiedWidth > 0.0f) return 2;
  return 0;
}

// Levels are compared with MinWidth rather than 0. This is stricter than kind 0: a seeded column
// without any width has kind 0 but fails here.
bool IsAutoContentColumn(const THtmlTableColumnConstraint &C) {
  return !C.IsPhantom && !C.HasFixedWidth && !C.Seeded && !(C.PercentWidth > 0.0f) &&
         !(C.IntrinsicPercentWidth > C.MinWidth) && !(C.SpecifiedWidth > C.MinWidth);
}

double ColumnMinimumFloor(const THtmlTableColumnConstraint &C, double D) {
  if (C.IsPhantom) return 0.0;
  double F = D;
  if (C.LayoutMinWidthFloor > 0.0f && C.LayoutMinWidthFloor < F) F = C.LayoutMinWidthFloor;
  if (C.HasFixedWidth) {
    if (C.FixedWidth > 0.0f && C.FixedWidth < F) F = std::max(double(C.FixedWidth), 1.0);
  } else if (C.Seeded && C.SpecifiedWidth > 0.0f && C.SpecifiedWidth < F) {
    F = std::max(double(C.SpecifiedWidth), 1.0);
  }
  return F;
}

// Low is the part of the way to max content taken by the soft guess, High the part of the
// remaining way taken by the soft max guess. Specified plus percentage must be tested before
// either alone, or its own pair would never be chosen.
THtmlColumnGrowth ColumnGrowthFactor(const THtmlTableColumnConstraint &C) {
  if (C.IsPhantom) return {0.0, 0.0};
  if (C.HasFixedWidth) return {0.0, 1.0};
  if (!C.Seeded) return {0.68, 1.0};
  if (C.SpecifiedWidth > 0.0f && C.PercentWidth > 0.0f) return {0.22, 0.12};
  if (C.SpecifiedWidth > 0.0f) return {0.0, 0.08};
  if (C.PercentWidth > 0.0f || C.IntrinsicPercentWidth > 0.0f) return {0.26, 0.15};
  return {0.68, 1.0};
}

float SumSingleArray(const THtmlTableWidths &Values) {
  double S = 0.0;
  for (float V : Values)
    if (std::isfinite(V) && V > 0.0f) S += V;
  return TableSolverOut(S);
}

int ClampTableColumnCount(int N) { return std::clamp(N, 1, 96); }

// Acts only when the percentages of unfixed columns sum to more than 100. The first such column
// keeps its share and the later ones are scaled into the rest: 60, 50, 50 becomes 60, 20, 20. The
// list is changed in place.
void NormalizeColumnPercentages(THtmlTableColumnConstraints &Constraints, float Available) {
  double S = 0.0;
  qsizetype First = -1;
  for (qsizetype I = 0; I < Constraints.size(); ++I) {
    const auto &K = Constraints[I];
    if (K.HasFixedWidth || !(K.PercentWidth > 0.0f) || !std::isfinite(K.PercentWidth)) continue;
    if (First < 0) First = I;
    S += K.PercentWidth;
  }
  if (S <= 100.0 || First < 0) return;
  const double C = std::min(double(Constraints[First].PercentWidth), 100.0);
  const double Scale = (C > 0.0 && C < 100.0 && S - C > 0.0) ? (100.0 - C) / (S - C) : 100.0 / S;
  const double A = TableSolverFinite(Available);
  for (qsizetype I = First; I < Constraints.size(); ++I) {
    auto &K = Constraints[I];
    if (K.HasFixedWidth || !(K.PercentWidth > 0.0f) || !std::isfinite(K.PercentWidth)) continue;
    K.PercentWidth = static_cast<float>(I == First ? C : K.PercentWidth * Scale);
    // The px level must follow the reduced percentage, because the percentage guess takes the
    // larger of the two and a stale px width would undo the scaling.
    if (A > 0.0)
      K.IntrinsicPercentWidth = static_cast<float>(std::max(A * K.PercentWidth / 100.0, double(K.MinWidth)));
  }
}

// Works from the percentages as given; a caller wanting them limited to 100 in total has to run
// NormalizeColumnPercentages first.
void BuildColumnGuesses(const THtmlTableColumnConstraints &Constraints, bool FixedLayout, THtmlTableWidths &G0,
                        THtmlTableWidths &G1, THtmlTableWidths &G2, THtmlTableWidths &G3, float Available) {
  THtmlTableColumnConstraints C;
  C.reserve(Constraints.size());
  for (const auto &K : Constraints) C.push_back(TableSolverSanitize(K));
  TableSolverVec V0, V1, V2, V3;
  TableSolverGuesses(C, FixedLayout, TableSolverFinite(Available), V0, V1, V2, V3);
  G0 = TableSolverToWidths(V0);
  G1 = TableSolverToWidths(V1);
  G2 = TableSolverToWidths(V2);
  G3 = TableSolverToWidths(V3);
}

// D is cleared before G0 is read, so the two must be different lists. A G0 of another length is
// replaced by each column's fixed or minimum width, at least 24.
void BuildColumnContentGuess(const THtmlTableColumnConstraints &Constraints, const THtmlTableWidths &G0,
                             THtmlTableWidths &D) {
  D.clear();
  for (qsizetype I = 0; I < Constraints.size(); ++I) {
    const auto K = TableSolverSanitize(Constraints[I]);
    double V = G0.size() == Constraints.size()
                   ? TableSolverFinite(G0[I])
                   : std::max(K.HasFixedWidth ? double(K.FixedWidth) : double(K.MinWidth), kTableSolverDefaultFloor);
    V = std::max({V, double(K.IntrinsicPercentWidth), double(K.SpecifiedWidth)});
    // An auto column (no width or percentage of its own) wants its content's width. The constraint
    // builder raises every column's percentage and specified levels to at least its minimum, so
    // those levels alone cannot tell an auto column: judged by them, every column stayed at its
    // minimum and auto tables came out at their min-content width, wrapping every cell.
    if (IsAutoContentColumn(K) || (K.IntrinsicPercentWidth <= 0.0f && K.SpecifiedWidth <= 0.0f))
      V = std::max(V, double(K.MaxContentWidth));
    D.push_back(TableSolverOut(V));
  }
}

void BuildSoftColumnGuess(const THtmlTableColumnConstraints &Constraints, const THtmlTableWidths &G0,
                          const THtmlTableWidths &G1, const THtmlTableWidths &G2, THtmlTableWidths &G4) {
  THtmlTableColumnConstraints C;
  for (const auto &K : Constraints) C.push_back(TableSolverSanitize(K));
  const qsizetype N = C.size();
  // The most advanced complete guess is the base.
  const THtmlTableWidths *Base = G2.size() == N ? &G2 : G1.size() == N ? &G1 : G0.size() == N ? &G0 : nullptr;
  TableSolverVec V4;
  TableSolverSoftGuess(C, Base ? TableSolverToVec(*Base) : TableSolverVec(), V4);
  G4 = TableSolverToWidths(V4);
}

void BuildSoftMaxColumnGuess(const THtmlTableColumnConstraints &Constraints, const THtmlTableWidths &G4,
                             const THtmlTableWidths &G3, THtmlTableWidths &G5) {
  THtmlTableColumnConstraints C;
  for (const auto &K : Constraints) C.push_back(TableSolverSanitize(K));
  TableSolverVec V5;
  TableSolverSoftMaxGuess(C, TableSolverToVec(G4), TableSolverToVec(G3), V5);
  G5 = TableSolverToWidths(V5);
}

// When the two lists differ in length, or E is 0 or less, no width is handed out.
void DistributeExcessColumnWidth(THtmlTableWidths &Widths, const THtmlTableColumnConstraints &C, float E) {
  auto W = TableSolverToVec(Widths);
  THtmlTableColumnConstraints S;
  for (const auto &K : C) S.push_back(TableSolverSanitize(K));
  TableSolverExcess(W, S, TableSolverFinite(E));
  Widths = TableSolverToWidths(W);
}

void RestoreColumnMinimums(THtmlTableWidths &Widths, const THtmlTableWidths &G0) {
  auto W = TableSolverToVec(Widths);
  TableSolverRestore(W, TableSolverToVec(G0));
  Widths = TableSolverToWidths(W);
}

void ShrinkColumnsTowardGuess(THtmlTableWidths &Widths, const THtmlTableWidths &G,
                              const THtmlTableColumnConstraints &C, bool KeepFixed, float Available) {
  auto W = TableSolverToVec(Widths);
  THtmlTableColumnConstraints S;
  for (const auto &K : C) S.push_back(TableSolverSanitize(K));
  TableSolverShrinkToward(W, TableSolverToVec(G), S, KeepFixed, TableSolverFinite(Available));
  Widths = TableSolverToWidths(W);
}

void ShrinkColumnsToAvailable(THtmlTableWidths &Widths, const THtmlTableColumnConstraints &C, float Available) {
  auto W = TableSolverToVec(Widths);
  THtmlTableColumnConstraints S;
  for (const auto &K : C) S.push_back(TableSolverSanitize(K));
  TableSolverShrinkToAvailable(W, S, TableSolverFinite(Available));
  Widths = TableSolverToWidths(W);
}

// An Available that is not finite counts as 0, which brings the columns down to their floors.
void DistributeTableColumnWidths(const THtmlTableColumnConstraints &Constraints, bool FixedLayout,
                                 THtmlTableWidths &Widths, float Available) {
  Widths.clear();
  if (Constraints.isEmpty()) return;
  const double A = TableSolverFinite(Available);
  THtmlTableColumnConstraints C;
  C.reserve(Constraints.size());
  for (const auto &K : Constraints) C.push_back(TableSolverSanitize(K));
  // Has to come before the guesses, which read the percentages. It works on the copy, so the
  // caller's constraints stay as they were.
  if (!FixedLayout) NormalizeColumnPercentages(C, static_cast<float>(A));
  const size_t N = static_cast<size_t>(C.size());

  TableSolverVec G0, G1, G2, G3, G4, G5;
  TableSolverGuesses(C, FixedLayout, A, G0, G1, G2, G3);
  TableSolverSoftGuess(C, G2, G4);
  TableSolverSoftMaxGuess(C, G4, G3, G5);
  TableSolverVec W;

  if (FixedLayout) {
    // Fixed layout starts from the specified guess, so max-content widths play no part in the
    // result.
    W = G2;
    double Sum = 0.0;
    size_t Free = 0;
    for (size_t I = 0; I < N; ++I) {
      Sum += W[I];
      if (!TableSolverIsFixed(C[static_cast<qsizetype>(I)])) ++Free;
    }
    if (A > Sum && Free > 0) {
      const double Share = (A - Sum) / double(Free);
      for (size_t I = 0; I < N; ++I) {
        const auto &K = C[static_cast<qsizetype>(I)];
        if (!TableSolverIsFixed(K) && K.PercentWidth <= 0.0f) W[I] = std::max(W[I], Share);
      }
    }
    TableSolverShrinkToAvailable(W, C, A);
    Widths = TableSolverToWidths(W);
    return;
  }

  // The interpolation chain runs G0, G1, G2, G4, G5, G3.
  const TableSolverVec *Chain[6] = {&G0, &G1, &G2, &G4, &G5, &G3};
  // Each guess in the chain is at least as wide as the one before it in every column, so the sums
  // never decrease and the first rising pair that reaches A encloses it.
  double Sums[6];
  for (int I = 0; I < 6; ++I) Sums[I] = TableSolverSum(*Chain[I]);
  auto Lerp = [&](const TableSolverVec &Lo, const TableSolverVec &Hi, double SLo, double SHi) {
    // The divisor is kept at 1 or more so that nearly equal sums do not blow up the ratio. With
    // sums 200 and 400 and A = 300, T is 0.5 and a column going from 80 to 160 gets 120.
    const double T = std::clamp((A - SLo) / std::max(SHi - SLo, 1.0), 0.0, 1.0);
    TableSolverVec R(N);
    for (size_t I = 0; I < N; ++I) R[I] = Lo[I] + (Hi[I] - Lo[I]) * T;
    return R;
  };
  bool Done = false;
  // Even the minimums fill or exceed the width; the shrinking at the end then brings them down
  // towards their floors.
  if (A <= Sums[0]) {
    W = G0;
    Done = true;
  }
  for (int P = 0; P < 5 && !Done; ++P) {
    const double SLo = Sums[P], SHi = Sums[P + 1];
    if (!(SLo < SHi) || !(A <= SHi)) continue;  // a pair whose sums do not increase is skipped
    Done = true;
    if (P == 1) {
      // Tables whose every column has an author width (and no percentage) blend between their
      // minimum and specified shapes along a square root.
      bool AllSpecified = true;
      for (const auto &K : C)
        if (!(K.Seeded && K.SpecifiedWidth > 0.0f) || K.PercentWidth > 0.0f) AllSpecified = false;
      if (AllSpecified && Sums[0] > 0.0 && A > Sums[0] && Sums[2] > 0.0) {
        // Both shapes are scaled to sum to A before mixing, so the mix sums to A as well. With
        // minimum sum 100, specified sum 400 and A = 225, Q is 0.75: a quarter of the minimum
        // shape and three quarters of the specified one.
        const double Q = std::sqrt(std::clamp(A / Sums[2], 0.0, 1.0));
        W.assign(N, 0.0);
        for (size_t I = 0; I < N; ++I) W[I] = G0[I] * (A / Sums[0]) * (1.0 - Q) + G2[I] * (A / Sums[2]) * Q;
        // Done is already set, and leaving the loop here keeps the plain interpolation below from
        // overwriting W.
        break;
      }
    }
    W = Lerp(*Chain[P], *Chain[P + 1], SLo, SHi);
  }
  if (!Done) {
    W = G3;
    const double S = TableSolverSum(W);
    if (A > S) TableSolverExcess(W, C, A - S);
  }
  // The square-root blend can put a column below its minimum, so minimums are restored before any
  // shrinking.
  TableSolverRestore(W, G0);
  // Each step does nothing once the widths fit. Specified widths give way first, then percentages,
  // both with fixed columns held; fixed columns may shrink only from the G0 step on, and the final
  // call goes below the guesses to the floors.
  TableSolverShrinkToward(W, G2, C, true, A);
  TableSolverShrinkToward(W, G1, C, true, A);
  TableSolverShrinkToward(W, G0, C, false, A);
  TableSolverShrinkToAvailable(W, C, A);
  Widths = TableSolverToWidths(W);
}

} // namespace kivHtml
