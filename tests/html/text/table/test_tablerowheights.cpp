// Row heights with row spans: the worked cases of the three distribution modes, span widths,
// the stretching to a table height, and invariants over generated row blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <utility>

#include "html/text/kivHtml.TableRowHeights.h"

using namespace kivHtml;

namespace {

// Answers from per-cell numbers keyed by (row, column) and records every call.
class TFakeHeightMeasure : public IHtmlTableCellHeightMeasure {
public:
  std::map<std::pair<int, int>, float> Heights;
  struct Call {
    int Row;
    int Column;
    float Width;
  };
  std::vector<Call> Calls;
  float MeasureCellHeight(const THtmlLayoutCell &ACell, float ASpanWidth) override {
    // The cell's text names its row and column ("row,column").
    const auto Parts = ACell.Text.split(QLatin1Char(','));
    const int R = Parts.value(0).toInt(), C = Parts.value(1).toInt();
    Calls.push_back({R, C, ASpanWidth});
    const auto It = Heights.find({R, C});
    return It == Heights.end() ? 0.0f : It->second;
  }
};

THtmlLayoutCell Cell(int Row, int Column, int RowSpan = 1, int ColSpan = 1) {
  THtmlLayoutCell C;
  C.Text = QStringLiteral("%1,%2").arg(Row).arg(Column);
  C.ColumnIndex = Column;
  C.RowSpan = RowSpan;
  C.ColSpan = ColSpan;
  return C;
}

THtmlLayoutBlock Row(std::initializer_list<THtmlLayoutCell> Cells) {
  THtmlLayoutBlock B;
  B.Kind = THtmlLayoutBlockKind::mlbTableRow;
  for (const auto &C : Cells) B.CellItems.push_back(C);
  return B;
}

struct Solved {
  THtmlTableWidths Heights;
  THtmlPaintTableRowSpanAdjustments Adjustments;
};

Solved SolveRows(const std::shared_ptr<TFakeHeightMeasure> &M, const THtmlLayoutBlocks &Rows,
                 const THtmlTableWidths &Columns, float Spacing) {
  Solved S;
  SolveTableRowHeights(M, Rows, Columns, Spacing, S.Heights, S.Adjustments);
  return S;
}

} // namespace

TEST(TableRowHeights, SpanDistributionModes) {
  struct Case {
    const char *Name;
    float Row0, Row1, Row2;
    std::vector<float> Want;
    float Current;
    const char *Mode;
  };
  // A rowspan-3 cell of 300 beside rows measured 50, 0, 50 (spacing 2): 104 present, 196 extra.
  const std::vector<Case> Cases = {
      {"proportional", 50, 0, 50, {148, 0, 148}, 104, "proportional-nonempty"},
      {"empty rows", 0, 0, 0, {0, 0, 296}, 4, "last-row"},
      {"one row set", 0, 30, 0, {0, 296, 0}, 34, "proportional-nonempty"},
  };
  for (const auto &K : Cases) {
    SCOPED_TRACE(K.Name);
    auto M = std::make_shared<TFakeHeightMeasure>();
    M->Heights = {{{0, 0}, 300}, {{0, 1}, K.Row0}, {{1, 1}, K.Row1}, {{2, 1}, K.Row2}};
    auto Cont = Cell(1, 0);
    Cont.IsSpanContinuation = true;
    const auto S = SolveRows(M, {Row({Cell(0, 0, 3), Cell(0, 1)}), Row({Cont, Cell(1, 1)}), Row({Cell(2, 1)})},
                             {100, 100}, 2);
    ASSERT_EQ(S.Heights.size(), 3);
    for (int I = 0; I < 3; ++I) EXPECT_NEAR(S.Heights[I], K.Want[I], 0.01) << "row " << I;
    ASSERT_EQ(S.Adjustments.size(), 1);
    const auto &A = S.Adjustments[0];
    EXPECT_EQ(A.StartRow, 0);
    EXPECT_EQ(A.SpanRows, 3);
    EXPECT_FLOAT_EQ(A.DesiredHeight, 300);
    EXPECT_FLOAT_EQ(A.CurrentSpanHeight, K.Current);
    EXPECT_FLOAT_EQ(A.AddedHeight, 300 - K.Current);
    EXPECT_EQ(A.DistributionMode, QString::fromLatin1(K.Mode));
    // Continuations are never measured.
    for (const auto &C : M->Calls) EXPECT_FALSE(C.Row == 1 && C.Column == 0);
  }
}

TEST(TableRowHeights, OverlappingSpansGrowTheOriginatingRow) {
  auto M = std::make_shared<TFakeHeightMeasure>();
  // Row 0 holds a rowspan-2 cell of 200, row 1 starts another rowspan-2 cell of 100.
  M->Heights = {{{0, 0}, 200}, {{0, 1}, 50}, {{1, 1}, 100}, {{1, 2}, 50}, {{2, 2}, 50}};
  const auto S = SolveRows(M, {Row({Cell(0, 0, 2), Cell(0, 1)}), Row({Cell(1, 1, 2), Cell(1, 2)}), Row({Cell(2, 2)})},
                           {50, 50, 50}, 2);
  ASSERT_EQ(S.Adjustments.size(), 1);  // the second span is already tall enough once the first grew
  EXPECT_EQ(S.Adjustments[0].DistributionMode, QStringLiteral("originating-rows"));
  EXPECT_FLOAT_EQ(S.Adjustments[0].AddedHeight, 98);
  EXPECT_FLOAT_EQ(S.Heights[0], 50);
  EXPECT_FLOAT_EQ(S.Heights[1], 148);
  EXPECT_FLOAT_EQ(S.Heights[2], 50);
}

TEST(TableRowHeights, SpansPastTheEndZeroHeightsAndWidths) {
  auto M = std::make_shared<TFakeHeightMeasure>();
  // A rowspan-4 cell in the last-but-one of three rows spans two; a span cell measured 0
  // records nothing; a colspan-3 cell over 100, 100, 100 with spacing 4 is measured at 308;
  // a cell in a column of 10 px and a cell beyond the solved widths are measured at 24.
  M->Heights = {{{1, 0}, 120}, {{0, 1}, 40}};
  const auto S = SolveRows(
      M, {Row({Cell(0, 0, 1, 3)}), Row({Cell(1, 0, 4), Cell(1, 1, 2), Cell(1, 3)}), Row({Cell(2, 7), Cell(2, 4)})},
      {100, 100, 100, 10}, 4);
  ASSERT_EQ(S.Adjustments.size(), 1);
  EXPECT_EQ(S.Adjustments[0].StartRow, 1);
  EXPECT_EQ(S.Adjustments[0].SpanRows, 2);
  EXPECT_EQ(S.Adjustments[0].DistributionMode, QStringLiteral("last-row"));
  EXPECT_FLOAT_EQ(S.Heights[2], 116);
  std::map<std::pair<int, int>, float> Widths;
  for (const auto &C : M->Calls) Widths[{C.Row, C.Column}] = C.Width;
  EXPECT_FLOAT_EQ((Widths[{0, 0}]), 308);
  EXPECT_FLOAT_EQ((Widths[{1, 3}]), 24);
  EXPECT_FLOAT_EQ((Widths[{2, 7}]), 24);
  EXPECT_FLOAT_EQ((Widths[{2, 4}]), 24);
  EXPECT_EQ(M->Calls.size(), 6u);
}

TEST(TableRowHeights, BaseHeightsAndNonFiniteAnswers) {
  THtmlLayoutBlock Padded = Row({});
  Padded.PaddingTop = 10;
  Padded.PaddingBottom = 15;
  Padded.HeightPx = 20;
  THtmlLayoutBlock Capped = Row({Cell(1, 0)});
  Capped.HeightPx = 80;
  Capped.HasMaxHeightPx = true;
  Capped.MaxHeightPx = 30;
  THtmlLayoutBlock Odd = Row({Cell(2, 0), Cell(2, 1)});
  Odd.HeightPx = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(TableRowBaseHeight(Padded), 25);
  EXPECT_FLOAT_EQ(TableRowBaseHeight(Capped), 30);
  auto M = std::make_shared<TFakeHeightMeasure>();
  M->Heights = {{{1, 0}, 12}, {{2, 0}, std::numeric_limits<float>::infinity()}, {{2, 1}, -7}};
  const auto S = SolveRows(M, {Padded, Capped, Odd}, {50, 50}, 0);
  // A cell taller than the capped base still sets the row; non-finite and negative answers are 0.
  EXPECT_EQ(S.Heights, (THtmlTableWidths{25, 30, 0}));
  const auto Empty = SolveRows(nullptr, {Capped}, {}, 0);
  EXPECT_EQ(Empty.Heights, (THtmlTableWidths{30}));
}

TEST(TableRowHeights, SumAndStretchHelpers) {
  struct SumCase {
    int Start, Span;
    float Spacing, Want;
  };
  const THtmlTableWidths Sizes{10, 20, 30};
  for (const auto &K : std::vector<SumCase>{{0, 1, 5, 10},
                                            {0, 0, 5, 10},
                                            {1, 2, 5, 55},
                                            {1, 5, 2, 58},  // cut at the end, spacing of the full span
                                            {0, 3, -4, 60},
                                            {3, 2, 5, 0},  // wholly outside: nothing
                                            {-1, 2, 1, 11}})
    EXPECT_FLOAT_EQ(SumTableRowHeights(Sizes, K.Start, K.Span, K.Spacing), K.Want) << K.Start << "+" << K.Span;

  struct StretchCase {
    THtmlTableWidths In;
    float Spacing, Target;
    THtmlTableWidths Want;
  };
  for (const auto &K : std::vector<StretchCase>{{{10, 30}, 0, 80, {20, 60}},
                                                {{0, 0}, 2, 22, {10, 10}},
                                                {{-5, 10}, 0, 20, {0, 20}},
                                                {{10, 30}, 0, 30, {10, 30}},
                                                {{10, 30}, 5, 0, {10, 30}}}) {
    auto H = K.In;
    DistributeExtraTableHeight(H, K.Spacing, K.Target);
    ASSERT_EQ(H.size(), K.Want.size());
    for (qsizetype I = 0; I < H.size(); ++I) EXPECT_NEAR(H[I], K.Want[I], 1e-4);
  }
}

// Generated row blocks with spans and wild answers: one finite height of at least 0 per row, every
// adjustment within the table, and every span at least as tall as its cell afterwards.
TEST(TableRowHeights, GeneratedRowBlocksKeepTheInvariants) {
  std::mt19937 Rng(123);
  std::uniform_int_distribution<int> Col(-2, 12), Span(-1, 6);
  std::uniform_real_distribution<float> H(-50.0f, 400.0f), U(0.0f, 1.0f);
  for (int Round = 0; Round < 500; ++Round) {
    const int Rows = 1 + int(Rng() % 10);
    auto M = std::make_shared<TFakeHeightMeasure>();
    THtmlLayoutBlocks Blocks;
    for (int R = 0; R < Rows; ++R) {
      THtmlLayoutBlock B = Row({});
      B.HeightPx = U(Rng) < 0.3f ? H(Rng) : 0.0f;
      const int Cells = int(Rng() % 5);
      for (int C = 0; C < Cells; ++C) {
        auto K = Cell(R, Col(Rng), Span(Rng), Span(Rng));
        K.IsSpanContinuation = U(Rng) < 0.1f;
        const float V = U(Rng) < 0.05f ? std::numeric_limits<float>::quiet_NaN() : H(Rng);
        M->Heights[{R, K.ColumnIndex}] = V;
        B.CellItems.push_back(K);
      }
      Blocks.push_back(B);
    }
    THtmlTableWidths Columns;
    for (int C = 0; C < int(Rng() % 8); ++C) Columns.push_back(H(Rng));
    const float Spacing = U(Rng) < 0.1f ? -3.0f : U(Rng) * 6.0f;
    const auto S = SolveRows(M, Blocks, Columns, Spacing);
    ASSERT_EQ(S.Heights.size(), Rows);
    for (float V : S.Heights) ASSERT_TRUE(std::isfinite(V) && V >= 0.0f) << Round;
    for (const auto &A : S.Adjustments) {
      ASSERT_GE(A.StartRow, 0);
      ASSERT_GE(A.SpanRows, 2);
      ASSERT_LE(A.StartRow + A.SpanRows, Rows);
      double Now = Spacing * (A.SpanRows - 1);
      for (int R = A.StartRow; R < A.StartRow + A.SpanRows; ++R) Now += S.Heights[R];
      EXPECT_GE(Now + 0.01, A.DesiredHeight) << Round;
    }
    for (const auto &C : M->Calls) ASSERT_GE(C.Width, 24.0f);
  }
}
