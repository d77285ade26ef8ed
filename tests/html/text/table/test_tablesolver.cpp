// Column width distribution over plain constraint arrays: the worked cases of the guesses, the
// percentage normalising, the excess, fixed layout, and invariants over generated tables.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "html/text/kivHtml.TableSolver.h"

using namespace kivHtml;

namespace {

THtmlTableColumnConstraint AutoColumn(float Min, float Max) {
  THtmlTableColumnConstraint C;
  C.MinWidth = Min;
  C.MaxContentWidth = Max;
  C.LayoutMinWidthFloor = 24.0f;
  return C;
}

THtmlTableWidths Solve(const THtmlTableColumnConstraints &C, float Available, bool Fixed = false) {
  THtmlTableWidths W;
  DistributeTableColumnWidths(C, Fixed, W, Available);
  return W;
}

void ExpectWidths(const THtmlTableWidths &Got, std::initializer_list<double> Want, double Tol = 0.01) {
  ASSERT_EQ(Got.size(), qsizetype(Want.size()));
  qsizetype I = 0;
  for (double W : Want) {
    EXPECT_NEAR(Got[I], W, Tol) << "column " << I;
    ++I;
  }
}

} // namespace

// Three auto columns of minimum 50 and max-content 100, 200, 300: G0 = G1 = G2 = 50 each, the
// soft guess G4 sits at 50 + 0.68 x (max - 50), the soft max guess of an auto column is G3.
TEST(TableSolver, ThreeAutoColumnsFollowTheGuessChain) {
  const THtmlTableColumnConstraints C{AutoColumn(50, 100), AutoColumn(50, 200), AutoColumn(50, 300)};
  const double G4[3] = {50 + 0.68 * 50, 50 + 0.68 * 150, 50 + 0.68 * 250};
  const double S4 = G4[0] + G4[1] + G4[2];
  const double G3[3] = {100, 200, 300};
  struct Case {
    double Available;
    double Want[3];
  };
  auto Between = [](const double *Lo, const double *Hi, double SLo, double SHi, double A, int I) {
    return Lo[I] + (Hi[I] - Lo[I]) * (A - SLo) / (SHi - SLo);
  };
  const double G2[3] = {50, 50, 50};
  std::vector<Case> Cases = {
      {100, {100 / 3.0, 100 / 3.0, 100 / 3.0}},  // below the minimum sum: shrunk towards the floors of 24
      {150, {50, 50, 50}},
      {S4, {G4[0], G4[1], G4[2]}},
      {600, {100, 200, 300}},
  };
  for (double A : {200.0, 300.0, 400.0}) {
    Case K{A, {}};
    for (int I = 0; I < 3; ++I) K.Want[I] = Between(G2, G4, 150, S4, A, I);
    Cases.push_back(K);
  }
  for (double A : {480.0, 550.0}) {
    Case K{A, {}};
    for (int I = 0; I < 3; ++I) K.Want[I] = Between(G4, G3, S4, 600, A, I);
    Cases.push_back(K);
  }
  for (const auto &K : Cases) {
    SCOPED_TRACE(K.Available);
    ExpectWidths(Solve(C, float(K.Available)), {K.Want[0], K.Want[1], K.Want[2]}, 0.02);
  }
  // Above the max-content sum the excess goes to the auto columns by their max-content width.
  const auto Wide = Solve(C, 1200);
  ExpectWidths(Wide, {200, 400, 600}, 0.05);
}

TEST(TableSolver, PercentagesOverHundredKeepTheFirstAndScaleTheRest) {
  THtmlTableColumnConstraints C;
  for (float P : {60.0f, 60.0f, 30.0f}) {
    auto K = AutoColumn(10, 10);
    K.PercentWidth = P;
    K.Seeded = true;
    C.push_back(K);
  }
  auto N = C;
  NormalizeColumnPercentages(N, 1000);
  EXPECT_NEAR(N[0].PercentWidth, 60.0, 1e-4);
  EXPECT_NEAR(N[1].PercentWidth, 26.6667, 1e-3);
  EXPECT_NEAR(N[2].PercentWidth, 13.3333, 1e-3);
  EXPECT_NEAR(N[1].IntrinsicPercentWidth, 266.667, 1e-2);
  // At most 100 percent: nothing changes.
  auto Under = C;
  Under[0].PercentWidth = 50;
  Under[1].PercentWidth = 30;
  Under[2].PercentWidth = 20;
  auto Copy = Under;
  NormalizeColumnPercentages(Copy, 1000);
  EXPECT_EQ(Copy, Under);
  // The distribution works on a copy: the caller's array stays as it was.
  const auto Before = C;
  const auto W = Solve(C, 1000);
  EXPECT_EQ(C, Before);
  ExpectWidths(W, {600, 266.667, 133.333}, 0.05);
}

TEST(TableSolver, ExcessGoesToTheAutoColumnFirst) {
  auto Specified = AutoColumn(50, 50);
  Specified.SpecifiedWidth = 100;
  Specified.Seeded = true;
  const THtmlTableColumnConstraints C{AutoColumn(50, 100), Specified};
  EXPECT_EQ(ColumnConstraintKind(C[0]), 0);
  EXPECT_EQ(ColumnConstraintKind(C[1]), 2);
  ExpectWidths(Solve(C, 500), {400, 100});
  // Only fixed and phantom columns: the excess is split evenly over the fixed ones.
  auto Fixed = AutoColumn(0, 0);
  Fixed.HasFixedWidth = true;
  Fixed.FixedWidth = 100;
  auto Phantom = AutoColumn(0, 0);
  Phantom.IsPhantom = true;
  Phantom.LayoutMinWidthFloor = 0;
  THtmlTableWidths W{100, 100, 0};
  DistributeExcessColumnWidth(W, {Fixed, Fixed, Phantom}, 100);
  ExpectWidths(W, {150, 150, 0});
}

TEST(TableSolver, FixedLayoutShrinksFixedColumnsOnlyInTheSecondPass) {
  auto Fixed = AutoColumn(0, 0);
  Fixed.HasFixedWidth = true;
  Fixed.FixedWidth = 200;
  Fixed.Seeded = true;
  const THtmlTableColumnConstraints C{Fixed, Fixed};
  ExpectWidths(Solve(C, 300, true), {150, 150});
  // Room left over goes to the columns that are neither fixed nor percentage.
  const THtmlTableColumnConstraints Mixed{Fixed, AutoColumn(30, 30)};
  ExpectWidths(Solve(Mixed, 500, true), {200, 270});  // at least the leftover 270, not added to it
}

TEST(TableSolver, AllSpecifiedColumnsBlendAlongTheSquareRoot) {
  THtmlTableColumnConstraints C;
  for (float S : {100.0f, 300.0f}) {
    auto K = AutoColumn(40, 40);
    K.SpecifiedWidth = S;
    K.Seeded = true;
    C.push_back(K);
  }
  const double A = 250, S0 = 80, S2 = 400, Q = std::sqrt(A / S2);
  const auto W = Solve(C, float(A));
  ExpectWidths(W, {40 * (A / S0) * (1 - Q) + 100 * (A / S2) * Q, 40 * (A / S0) * (1 - Q) + 300 * (A / S2) * Q});
  EXPECT_NEAR(W[0] + W[1], A, 0.01);
}

TEST(TableSolver, FloorsGuessesAndCounts) {
  struct FloorCase {
    THtmlTableColumnConstraint C;
    double Want;
  };
  auto Presentation = AutoColumn(0, 0);
  Presentation.LayoutMinWidthFloor = 1;
  auto Phantom = AutoColumn(0, 0);
  Phantom.IsPhantom = true;
  auto NarrowFixed = AutoColumn(0, 0);
  NarrowFixed.HasFixedWidth = true;
  NarrowFixed.FixedWidth = 10;
  auto NarrowSpecified = AutoColumn(0, 0);
  NarrowSpecified.Seeded = true;
  NarrowSpecified.SpecifiedWidth = 0.5f;
  for (const auto &K : std::vector<FloorCase>{
           {AutoColumn(0, 0), 24}, {Presentation, 1}, {Phantom, 0}, {NarrowFixed, 10}, {NarrowSpecified, 1}})
    EXPECT_DOUBLE_EQ(ColumnMinimumFloor(K.C, 24), K.Want);

  for (auto [N, Want] : std::vector<std::pair<int, int>>{{-5, 1}, {0, 1}, {1, 1}, {96, 96}, {97, 96}, {100000, 96}})
    EXPECT_EQ(ClampTableColumnCount(N), Want) << N;

  EXPECT_FLOAT_EQ(SumSingleArray({10, -5, 20, std::nanf("")}), 30);
  THtmlTableWidths Empty;
  DistributeTableColumnWidths({}, false, Empty, 500);
  EXPECT_TRUE(Empty.isEmpty());

  // The content guess reaches the max-content width only without percentage or specified width.
  auto Pct = AutoColumn(30, 300);
  Pct.IntrinsicPercentWidth = 100;
  THtmlTableWidths D;
  BuildColumnContentGuess({AutoColumn(30, 300), Pct}, {30, 30}, D);
  ExpectWidths(D, {300, 100});
}

TEST(TableSolver, RestoreAndShrinkSteps) {
  THtmlTableWidths W{10, 100};
  RestoreColumnMinimums(W, {30, 30});
  ExpectWidths(W, {30, 80});
  THtmlTableWidths Short{10, 25};
  RestoreColumnMinimums(Short, {30, 30});  // not enough surplus: unchanged
  ExpectWidths(Short, {10, 25});

  const THtmlTableColumnConstraints C{AutoColumn(0, 0), AutoColumn(0, 0)};
  THtmlTableWidths Wide{200, 100};
  ShrinkColumnsTowardGuess(Wide, {100, 100}, C, true, 250);
  ExpectWidths(Wide, {150, 100});
  THtmlTableWidths Tight{200, 100};
  ShrinkColumnsToAvailable(Tight, C, 30);  // floors 24 each are kept above the available width
  ExpectWidths(Tight, {24, 24});
}

// Generated tables: one finite width of at least 0 per column, the floors kept whenever the
// available width allows them, the sum within the available width when the floors allow.
TEST(TableSolver, GeneratedConstraintsKeepTheInvariants) {
  std::mt19937 Rng(96);
  std::uniform_real_distribution<float> Px(-20.0f, 600.0f), Pct(-10.0f, 120.0f), U(0.0f, 1.0f);
  for (int Round = 0; Round < 3000; ++Round) {
    const int N = 1 + int(Rng() % 12);
    THtmlTableColumnConstraints C;
    for (int I = 0; I < N; ++I) {
      THtmlTableColumnConstraint K;
      K.MinWidth = Px(Rng);
      K.MaxContentWidth = Px(Rng);
      K.LayoutMinWidthFloor = U(Rng) < 0.3f ? 1.0f : 24.0f;
      K.Seeded = U(Rng) < 0.5f;
      if (U(Rng) < 0.3f) K.PercentWidth = Pct(Rng);
      if (U(Rng) < 0.3f) K.SpecifiedWidth = Px(Rng);
      if (U(Rng) < 0.2f) K.IntrinsicPercentWidth = Px(Rng);
      if (U(Rng) < 0.15f) {
        K.HasFixedWidth = true;
        K.FixedWidth = Px(Rng);
      }
      if (U(Rng) < 0.1f) {
        K.IsPhantom = true;
        K.LayoutMinWidthFloor = 0;
      }
      if (U(Rng) < 0.02f) K.MaxContentWidth = std::numeric_limits<float>::infinity();
      if (U(Rng) < 0.02f) K.MinWidth = std::nanf("");
      C.push_back(K);
    }
    const bool Fixed = U(Rng) < 0.3f;
    const float Available = U(Rng) < 0.05f ? -50.0f : Px(Rng) * 3.0f;
    const auto W = Solve(C, Available, Fixed);
    ASSERT_EQ(W.size(), C.size());
    double Sum = 0, Floors = 0;
    for (int I = 0; I < N; ++I) {
      ASSERT_TRUE(std::isfinite(W[I]) && W[I] >= 0.0f) << Round << " column " << I << " " << W[I];
      Floors += ColumnMinimumFloor(C[I], 24);
      Sum += W[I];
    }
    if (Floors <= Available) {
      for (int I = 0; I < N; ++I) EXPECT_GE(W[I] + 0.01, ColumnMinimumFloor(C[I], 24)) << Round << " column " << I;
      EXPECT_LE(Sum, Available + 0.05 * N) << Round;
    }
  }
}
