/*
 * Turns table rows into row heights. Each row starts at the height its own block asks for,
 * single-row cells raise it, and cells spanning several rows are set aside until every row has
 * been visited. Those spans are then served in row order against the heights grown so far, and
 * each growth is recorded for the caller. A separate routine can stretch finished heights to a
 * target table height. Sums run in double and are narrowed to finite, non-negative floats on the
 * way out.
 */
#include "html/text/kivHtml.TableRowHeights.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "html/text/kivHtml.TableModel.h"

namespace kivHtml {

namespace {

double RowHeightsFinite(double V) { return std::isfinite(V) ? V : 0.0; }

float RowHeightsOut(double V) {
  if (!std::isfinite(V) || V < 0.0) return 0.0f;
  return static_cast<float>(std::min(V, static_cast<double>(std::numeric_limits<float>::max())));
}

struct TRowSpanMeasure {
  int StartRow = 0;
  int SpanRows = 0;
  double DesiredHeight = 0.0;
};

bool RowHeightsRowOriginatesSpan(const THtmlLayoutBlock &Row) {
  for (const auto &Cell : Row.CellItems)
    if (!Cell.IsSpanContinuation && Cell.RowSpan > 1) return true;
  return false;
}

// Adds Extra to H in place and returns the name of the rule used. Rows that start spans of their
// own share it equally; failing those, rows with height share it in proportion, and if all are
// empty the last row takes it. By proportion, heights 10 and 30 with Extra 20 become 15 and 45.
QString RowHeightsDistribute(std::vector<double> &H, const THtmlLayoutBlocks &Rows, int Start, int N, double Extra) {
  std::vector<int> Originating, NonEmpty;
  double S = 0.0;
  for (int R = Start; R < Start + N; ++R) {
    // The first row is left out because it holds the spanning cell being served and would
    // otherwise qualify every time.
    if (R > Start && RowHeightsRowOriginatesSpan(Rows[R])) Originating.push_back(R);
    if (H[size_t(R)] > 0.0) {
      NonEmpty.push_back(R);
      S += H[size_t(R)];
    }
  }
  if (!Originating.empty()) {
    double Left = Extra;
    const double Share = Extra / double(Originating.size());
    for (size_t I = 0; I + 1 < Originating.size(); ++I) {
      H[size_t(Originating[I])] += Share;
      Left -= Share;
    }
    // The last receiver takes the remainder instead of a computed share, so rounding in the
    // earlier shares loses no height.
    H[size_t(Originating.back())] += Left;
    return QStringLiteral("originating-rows");
  }
  if (!NonEmpty.empty() && S > 0.0) {
    std::vector<double> Before;
    for (int R : NonEmpty) Before.push_back(H[size_t(R)]);
    double Left = Extra;
    for (size_t I = 0; I + 1 < NonEmpty.size(); ++I) {
      const double Part = Extra * (Before[I] / S);
      H[size_t(NonEmpty[I])] += Part;
      Left -= Part;
    }
    H[size_t(NonEmpty.back())] += Left;
    return QStringLiteral("proportional-nonempty");
  }
  H[size_t(Start + N - 1)] += Extra;
  return QStringLiteral("last-row");
}

} // namespace

// Height 20 with paddings 15 and 10 gives 25, and a max height of 22 then cuts it to 22. A max
// height of 0 or less sets no cap.
float TableRowBaseHeight(const THtmlLayoutBlock &Row) {
  double B = std::max(RowHeightsFinite(Row.HeightPx), 0.0);
  const double Top = RowHeightsFinite(Row.PaddingTop), Bottom = RowHeightsFinite(Row.PaddingBottom);
  if (Top > 0.0 || Bottom > 0.0) B = std::max(Top + Bottom, B);
  if (Row.HasMaxHeightPx && RowHeightsFinite(Row.MaxHeightPx) > 0.0) B = std::min(double(Row.MaxHeightPx), B);
  return RowHeightsOut(B);
}

// Also used for column widths. A span below 1 counts as 1. Sizes 50 and 60 with StartIndex 1, Span
// 3 and Spacing 2 give 60 + 2 * 2 = 64.
float SumTableRowHeights(const THtmlTableWidths &Sizes, int StartIndex, int Span, float Spacing) {
  const qsizetype Count = std::max<qsizetype>(Span, 1);
  const qsizetype First = StartIndex;
  const qsizetype Last = std::min<qsizetype>(First + Count - 1, Sizes.size() - 1);
  double S = 0.0;
  bool Any = false;
  for (qsizetype I = std::max<qsizetype>(First, 0); I <= Last; ++I) {
    S += RowHeightsFinite(Sizes[I]);
    Any = true;
  }
  if (!Any) return 0.0f;
  if (Count >= 2) S += std::max(RowHeightsFinite(Spacing), 0.0) * double(Count - 1);
  return RowHeightsOut(S);
}

void SolveTableRowHeights(const std::shared_ptr<IHtmlTableCellHeightMeasure> &Measure, const THtmlLayoutBlocks &Rows,
                          const THtmlTableWidths &ColumnWidths, float CellSpacing, THtmlTableWidths &RowHeights,
                          THtmlPaintTableRowSpanAdjustments &RowSpanAdjustments) {
  RowSpanAdjustments.clear();
  const int RowCount = int(Rows.size());
  std::vector<double> H(size_t(RowCount), 0.0);
  std::vector<TRowSpanMeasure> Spans;
  for (int I = 0; I < RowCount; ++I) {
    // A row's base height is all its own cells need before them; spans come after every row.
    H[size_t(I)] = TableRowBaseHeight(Rows[I]);
    if (I + KHtmlTableRowPrefetchDistance < RowCount) {
      const THtmlLayoutBlock &Ahead = Rows[I + KHtmlTableRowPrefetchDistance];
      __builtin_prefetch(&Ahead.HeightPx);
      __builtin_prefetch(&Ahead.MaxHeightPx);
      for (const auto &Next : Ahead.CellItems) PrefetchTableCellGridFields(Next, true);
    }
    for (const auto &Cell : Rows[I].CellItems) {
      if (Cell.IsSpanContinuation) continue;
      const double W = SumTableRowHeights(ColumnWidths, std::max(Cell.ColumnIndex, 0), std::max(Cell.ColSpan, 1),
                                          CellSpacing);
      // Without a measurer every cell counts as 0 high and rows keep their base height. The
      // measuring width is at least 24, even over narrower columns.
      double Hc = Measure ? RowHeightsFinite(Measure->MeasureCellHeight(Cell, float(std::max(W, 24.0)))) : 0.0;
      Hc = std::max(Hc, 0.0);
      if (Cell.RowSpan > 1) {
        const int S = std::min(Cell.RowSpan, RowCount - I);
        if (S >= 2 && Hc > 0.0) Spans.push_back({I, S, Hc});
      } else {
        H[size_t(I)] = std::max(Hc, H[size_t(I)]);
      }
    }
  }
  const double Gap = RowHeightsFinite(CellSpacing);
  // Current is summed afresh for each span, so growth made for an earlier span counts towards a
  // later one that shares its rows and may leave it nothing to add.
  for (const auto &M : Spans) {
    double Current = 0.0;
    for (int R = M.StartRow; R < M.StartRow + M.SpanRows; ++R) Current += H[size_t(R)];
    Current += Gap * double(M.SpanRows - 1);
    if (!(Current < M.DesiredHeight)) continue;
    const double Extra = M.DesiredHeight - Current;
    THtmlPaintTableRowSpanAdjustment A;
    A.StartRow = M.StartRow;
    A.SpanRows = M.SpanRows;
    A.DesiredHeight = RowHeightsOut(M.DesiredHeight);
    A.CurrentSpanHeight = RowHeightsOut(Current);
    A.AddedHeight = RowHeightsOut(Extra);
    A.DistributionMode = RowHeightsDistribute(H, Rows, M.StartRow, M.SpanRows, Extra);
    RowSpanAdjustments.push_back(A);
  }
  RowHeights.clear();
  RowHeights.reserve(RowCount);
  for (double V : H) RowHeights.push_back(RowHeightsOut(V));
}

// Only ever adds height; a target already reached changes nothing. Rows grow in proportion to
// their height, or equally when all are 0. Heights 10 and 30 with spacing 2 and target 62 leave 20
// to add and become 15 and 45.
void DistributeExtraTableHeight(THtmlTableWidths &Heights, float Spacing, float TargetHeight) {
  const double Target = RowHeightsFinite(TargetHeight);
  if (Target <= 0.0 || Heights.isEmpty()) return;
  const qsizetype Count = Heights.size();
  double T = 0.0;
  for (float V : Heights) T += std::max(RowHeightsFinite(V), 0.0);
  const double Extra =
      Target - (T + std::max(RowHeightsFinite(Spacing), 0.0) * double(std::max<qsizetype>(Count - 1, 0)));
  if (Extra <= 0.0) return;
  double Left = Extra;
  for (qsizetype J = 0; J < Count; ++J) {
    const double Own = std::max(RowHeightsFinite(Heights[J]), 0.0);
    double Share;
    if (J == Count - 1) Share = Left;
    else Share = T > 0.0 ? Extra * Own / T : Extra / double(Count);
    Left -= Share;
    Heights[J] = RowHeightsOut(Own + Share);
  }
}

} // namespace kivHtml
