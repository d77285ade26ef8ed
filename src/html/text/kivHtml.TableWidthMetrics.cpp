/*
 * Works out how wide an HTML table becomes and how that width is shared among its columns. A
 * constraint builder turns the grid model into column constraints, the metrics solver reduces
 * these to minimum, preferred and used widths, and the layout solver spends the resulting column
 * space on columns. The layout solver first tries the column hints alone and builds constraints
 * only when they do not fit. Two calculations run side by side: the raw available width is the
 * base for percentages, while the table's own available width, floored and capped, bounds the
 * preferred widths. Arithmetic is done in double and narrowed to float when results are stored.
 */
#include "html/text/kivHtml.TableWidthMetrics.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "html/text/kivHtml.TableConstraints.h"

namespace kivHtml {

namespace {

// Turns NaN and infinity into 0 so that one bad value cannot spread through a sum. Negative values
// pass, so callers that need a width of at least 0 clamp it themselves.
double WidthMetricsFinite(double V) { return std::isfinite(V) ? V : 0.0; }

// Clamps before narrowing, because converting a double beyond the float range is undefined
// behaviour.
float WidthMetricsOut(double V) {
  if (!std::isfinite(V) || V < 0.0) return 0.0f;
  return static_cast<float>(std::min(V, static_cast<double>(std::numeric_limits<float>::max())));
}

// With content-box sizing a width excludes padding and border, so they are added: 300 with insets
// of 20 gives 320, while border-box stays at 300. A width of 0 stays 0, so an absent width does
// not turn into one made of insets alone.
double WidthMetricsAddInsets(THtmlBoxSizingKind Sizing, double Insets, double W) {
  return Sizing == THtmlBoxSizingKind::mbxContentBox && W > 0.0 ? W + std::max(Insets, 0.0) : W;
}

// A non-finite column adds no width but still counts for its gap: 100, NaN and 50 with spacing 4
// give 150 + 8 = 158.
double WidthMetricsSum(const THtmlTableWidths &W, double Spacing) {
  double S = 0.0;
  for (float V : W) S += std::max(WidthMetricsFinite(V), 0.0);
  if (W.size() >= 2) S += std::max(WidthMetricsFinite(Spacing), 0.0) * double(W.size() - 1);
  return S;
}

bool WidthMetricsNotBlank(const QString &S) { return !S.trimmed().isEmpty(); }

} // namespace

float SumWidthsWithSpacing(const THtmlTableWidths &Widths, float Spacing) {
  return WidthMetricsOut(WidthMetricsSum(Widths, Spacing));
}

float TableAvailableWidth(const THtmlLayoutBlock &Table, float Available) {
  const double A = WidthMetricsFinite(Available);
  const double Insets = WidthMetricsFinite(Table.PaddingLeft) + WidthMetricsFinite(Table.PaddingRight) +
                        2.0 * WidthMetricsFinite(Table.BorderWidth);
  // The floor comes before the maxima, so a maximum may go below it: 50 available gives 120 for an
  // ordinary table, and a MaxWidthPx of 100 then gives 100. The percentage maximum is taken of the
  // raw available width, not of the floored one.
  double Q = std::max(A, Table.TableIsPresentation ? 80.0 : 120.0);
  if (Table.MaxWidthPx > 0.0f && std::isfinite(Table.MaxWidthPx)) Q = std::min(double(Table.MaxWidthPx), Q);
  if (Table.MaxWidthPercent > 0.0f && std::isfinite(Table.MaxWidthPercent)) {
    const double M = WidthMetricsAddInsets(Table.BoxSizingKind, Insets, A * Table.MaxWidthPercent / 100.0);
    // With nothing available the percentage yields no positive width; skipping it keeps the floor
    // instead of collapsing the table to 0.
    if (M > 0.0) Q = std::min(M, Q);
  }
  return WidthMetricsOut(Q);
}

// Needs a banner cell spanning all columns plus one sign of other content: a cell mixing text with
// an image or HTML, content in two different rows, or a row where several cells start. The
// presentation flag is not looked at here; SolveTableColumnWidths checks it.
bool TableHasFullWidthContentRows(const THtmlTableModel &Model) {
  if (Model.Rows.size() < 2 || Model.ColumnCount < 2) return false;
  auto HasContent = [](const THtmlLayoutCell &C, const QString &T) {
    return !C.Runs.isEmpty() || WidthMetricsNotBlank(T) || WidthMetricsNotBlank(C.ImageUrl) ||
           WidthMetricsNotBlank(C.ContentHtml) || WidthMetricsNotBlank(C.NestedHtml);
  };
  bool Banner = false, Mixed = false;
  // Only whether two different rows have content matters: the first such row and a flag, not a
  // list searched once per cell.
  int32_t FirstContentRow = -1;
  bool SecondContentRow = false;
  for (const auto &MC : Model.Cells) {
    const THtmlLayoutCell &C = TableModelCellItem(Model, MC);
    const QString &CellText = TableModelCellText(Model, MC);
    // Stricter than HasContent: a single run without visible text counts as row content but does
    // not make a banner.
    if (C.ColSpan >= Model.ColumnCount &&
        (WidthMetricsNotBlank(CellText) || C.Runs.size() > 1 || WidthMetricsNotBlank(C.ImageUrl) ||
         WidthMetricsNotBlank(C.ContentHtml) || WidthMetricsNotBlank(C.NestedHtml)))
      Banner = true;
    const bool Text = WidthMetricsNotBlank(CellText) || !C.Runs.isEmpty();
    if (Text && (WidthMetricsNotBlank(C.ImageUrl) || WidthMetricsNotBlank(C.ContentHtml))) Mixed = true;
    if (HasContent(C, CellText)) {
      if (FirstContentRow < 0)
        FirstContentRow = MC.RowIndex;
      else if (MC.RowIndex != FirstContentRow)
        SecondContentRow = true;
    }
  }
  if (!Banner) return false;
  if (Mixed || SecondContentRow) return true;
  // Reached only with a banner and content in at most one row, so the grid's shape decides.
  QList<int32_t> Origins;
  for (qsizetype R = 0; R < Model.Rows.size(); ++R) {
    GetTableModelRowOriginCells(Model, int32_t(R), Origins);
    if (Origins.size() > 1) return true;
  }
  return false;
}

void SolveTableWidthMetrics(const THtmlTableColumnConstraints &Constraints, const THtmlLayoutBlock &Table,
                            bool FullWidthContentRows, float Available, THtmlTableWidthMetrics &Metrics) {
  Metrics = THtmlTableWidthMetrics();
  // A is the raw width on which percentages are based; Q is the floored and capped width that
  // limits the preferred widths. They differ for narrow tables and for tables with a maximum.
  const double A = WidthMetricsFinite(Available);
  const double Q = TableAvailableWidth(Table, Available);
  const double Insets = WidthMetricsFinite(Table.PaddingLeft) + WidthMetricsFinite(Table.PaddingRight) +
                        2.0 * WidthMetricsFinite(Table.BorderWidth);
  const bool Fixed = Table.TableLayoutFixed;
  const double Spacing = WidthMetricsFinite(Table.TableCellSpacing);
  auto Finite = [](float V) { return std::isfinite(V) ? double(V) : 0.0; };
  const double WidthPx = Finite(Table.WidthPx), WidthPercent = Finite(Table.WidthPercent);
  const double MinWidthPx = Finite(Table.MinWidthPx), MinWidthPercent = Finite(Table.MinWidthPercent);
  const double MaxWidthPx = Finite(Table.MaxWidthPx), MaxWidthPercent = Finite(Table.MaxWidthPercent);

  // Percentages are normalized on a copy, as the caller's constraints are const; a fixed layout
  // keeps them as given.
  THtmlTableColumnConstraints C = Constraints;
  if (!Fixed) NormalizeColumnPercentages(C, float(Q));
  double PctSum = 0.0;
  for (const auto &K : C) PctSum += std::isfinite(K.PercentWidth) ? K.PercentWidth : 0.0f;
  const double Pct = std::clamp(PctSum / 100.0, 0.0, 1.0);
  const bool Presentation = Table.TableIsPresentation;
  const bool FullSpan = Presentation && !Fixed && WidthPx <= 0.0 && WidthPercent <= 0.0 && FullWidthContentRows;
  // NearlyFull implies Wide. Columns adding up to 85 % make a presentation table Wide only, those
  // adding up to 96 % make it both.
  const bool NearlyFull = Presentation && (WidthPercent >= 95.0 || Pct >= 0.95);
  const bool Wide = Presentation && (NearlyFull || WidthPercent >= 80.0 || Pct >= 0.8);

  THtmlTableWidths G0, G1, G2, G3, D, G4;
  // G0 must be filled first, since the content and soft guesses below start from it.
  BuildColumnGuesses(C, Fixed, G0, G1, G2, G3, float(Q));
  BuildColumnContentGuess(C, G0, D);
  BuildSoftColumnGuess(C, G0, G1, G2, G4);
  const double GridMin = WidthMetricsSum(G0, Spacing);
  const double MaxContent = WidthMetricsSum(G3, Spacing);
  // The preferred sums are capped at Q, but GridMin and MaxContent are not, so the minimum may
  // exceed the available width.
  const double IntrinsicPreferred = std::min(WidthMetricsSum(D, Spacing), Q);
  const double SoftPreferred = std::min(WidthMetricsSum(G2, Spacing), Q);
  const double ContentPreferred = std::min(WidthMetricsSum(G4, Spacing), Q);

  // The columns' minimum is the base, so a smaller CSS minimum cannot lower it. Insets are added
  // to the percentage minimum but not to the pixel one.
  double MinWidth = GridMin;
  if (MinWidthPercent > 0.0)
    MinWidth = std::max(MinWidth, WidthMetricsAddInsets(Table.BoxSizingKind, Insets, A * MinWidthPercent / 100.0));
  if (MinWidthPx > 0.0) MinWidth = std::max(MinWidth, MinWidthPx);

  // E is the explicit width, 0 when there is none; a percentage takes precedence over pixels.
  double E = 0.0;
  if (WidthPercent > 0.0) E = WidthMetricsAddInsets(Table.BoxSizingKind, Insets, A * WidthPercent / 100.0);
  else if (WidthPx > 0.0) E = WidthPx;

  double Used;
  if (E > 0.0) {
    Used = std::max(MinWidth, E);
  } else if (Fixed) {
    Used = std::max(MinWidth, std::min(A, MaxContent));
  } else {
    // Without an explicit width the result lies between the preferred widths, and the share of
    // auto columns decides how far it moves towards the content width.
    double Free = 0.0, Other = 0.0;
    for (const auto &K : C) {
      // Auto columns by their kind, as in the content guess (their levels carry the minimum).
      if (IsAutoContentColumn(K) || (!K.HasFixedWidth && !(K.SpecifiedWidth > 0.0f) &&
                                           !(K.PercentWidth > 0.0f) && !(K.IntrinsicPercentWidth > 0.0f)))
        Free += 1.0;
      else
        Other += 1.0;
    }
    // The lower bound of 1 avoids dividing zero by zero when there are no columns.
    const double Share = Free / std::max(Free + Other, 1.0);
    const double R = std::max(IntrinsicPreferred, SoftPreferred);
    // With 2 auto columns of 4 the factor is 0.5 * 0.75 + 0.25 = 0.625, so R = 200 and a content
    // width of 400 give 325. A content width below R pulls S under R, which the max with R further
    // down undoes.
    double S = R + (Share * 0.75 + 0.25) * (ContentPreferred - R);
    // Presentation tables are raised towards Q in steps that can only increase S. For example, Pct
    // 0.5 and Q 600 give at least 0.87 * 600 = 522.
    if (Presentation && Pct > 0.0) S = std::max((Pct * 0.18 + 0.78) * Q, S);
    if (Wide) S = std::max((Pct * 0.08 + 0.9) * Q, S);
    if (NearlyFull) S = std::max(Q, S);
    if (FullSpan && ContentPreferred > R) S = std::max(R + (ContentPreferred - R) * 0.9, S);
    Used = std::max(MinWidth, std::min(std::max(S, R), A));
  }
  if (MaxWidthPx > 0.0) Used = std::min(Used, MaxWidthPx);
  if (MaxWidthPercent > 0.0)
    Used = std::min(Used, WidthMetricsAddInsets(Table.BoxSizingKind, Insets, A * MaxWidthPercent / 100.0));
  // The minimum wins over the maximum: a minimum of 300 with a maximum of 200 ends at 300. The
  // upper bound is raised to MinWidth because std::clamp requires ordered bounds.
  Used = std::clamp(Used, MinWidth, std::max(A, MinWidth));
  // Runs after the clamp to lift wide tables again, for example to 0.968 * 600 = 580.8 at Pct 0.8.
  // Q already respects the pixel maximum, so this lift does not exceed it.
  if (Wide) Used = std::max(Used, std::min((Pct * 0.06 + 0.92) * Q, A));
  if (NearlyFull) Used = std::max(Used, std::min(Q, A));

  const double Gaps = std::max(double(C.size()) - 1.0, 0.0);
  Metrics.GridMinWidth = WidthMetricsOut(GridMin);
  Metrics.MaxContentWidth = WidthMetricsOut(MaxContent);
  Metrics.IntrinsicPreferredWidth = WidthMetricsOut(IntrinsicPreferred);
  Metrics.SoftPreferredWidth = WidthMetricsOut(SoftPreferred);
  Metrics.ContentPreferredWidth = WidthMetricsOut(ContentPreferred);
  Metrics.MinWidth = WidthMetricsOut(MinWidth);
  Metrics.UsedWidth = WidthMetricsOut(Used);
  // Four columns with spacing 10 in a used width of 300 leave 270. Padding and border are not
  // subtracted.
  Metrics.ColumnSpace = WidthMetricsOut(std::max(Used - std::max(Spacing, 0.0) * Gaps, 80.0));
}

// Fills the metrics, not column widths. The constraints are built at the same TableAvailableWidth
// that the metrics solver computes again, and the two must agree. An empty builder leaves no
// columns, so the table's own properties decide.
void SolveTableColumnWidths(const THtmlTableConstraintBuilder &Builder, const THtmlTableModel &Model,
                            const THtmlLayoutBlock &Table, THtmlTableWidthMetrics &Metrics, float Available) {
  THtmlTableColumnConstraints C;
  if (Builder) Builder(Table, TableAvailableWidth(Table, Available), C);
  const bool FullRows = Table.TableIsPresentation && TableHasFullWidthContentRows(Model);
  SolveTableWidthMetrics(C, Table, FullRows, Available, Metrics);
}

bool TryTableHintColumnWidths(int ColumnCount, const THtmlTableWidths &ColumnHints, float CellSpacing,
                              float TableWidth, THtmlTableWidths &Widths) {
  const double T = WidthMetricsFinite(TableWidth);
  const int N = std::max(ColumnCount, 0);
  if (!(T > 0.0) || N == 0 || ColumnHints.size() < N) return false;
  const double Content = std::max(T - std::max(WidthMetricsFinite(CellSpacing), 0.0) * double(N - 1), 0.0);
  const double Tolerance = std::max(Content * 0.04, 4.0);
  double H = 0.0;
  for (int I = 0; I < N; ++I) {
    if (!(ColumnHints[I] > 0.0f) || !std::isfinite(ColumnHints[I])) return false;
    H += ColumnHints[I];
  }
  if (std::abs(H - Content) > Tolerance) return false;
  // Widths must be a different list from ColumnHints, which is still read after this clear. H is
  // above 0 here because every hint used was positive.
  Widths.clear();
  for (int I = 0; I < N; ++I) Widths.push_back(WidthMetricsOut(std::max(ColumnHints[I] * Content / H, 1.0)));
  return true;
}

void SolveTableLayoutWidths(const THtmlTableConstraintBuilder &Builder, const THtmlTableModel &Model,
                            int MinColumnCount, THtmlTableWidths &Widths, bool Presentation, bool FixedLayout,
                            float CellSpacing, const THtmlTableWidths &ColumnHints, float TableWidth) {
  // The hints may add columns, but never past the solver's 96.
  const int N = std::max(TableSolveColumnCount(Model, MinColumnCount),
                         int(std::min<qsizetype>(ColumnHints.size(), 96)));
  // When the hints fit, the builder is not called and no cell is measured.
  if (TryTableHintColumnWidths(N, ColumnHints, CellSpacing, TableWidth, Widths)) return;
  // A stand-alone block passes the hints, flags and spacing to the builder and the metrics solver.
  THtmlLayoutBlock Table;
  Table.TableColumnMinHints = Model.ColumnMinHints;
  Table.TableColumnMinPercentHints = Model.ColumnMinPercentHints;
  Table.TableColumnPercentHints = Model.ColumnPercentHints;
  Table.TableColumnHints = ColumnHints;
  Table.TableCellSpacing = CellSpacing;
  Table.TableLayoutFixed = FixedLayout;
  Table.TableIsPresentation = Presentation;
  // A non-finite width becomes 0, which the metrics solver treats as no explicit width.
  Table.WidthPx = std::isfinite(TableWidth) ? TableWidth : 0.0f;
  THtmlTableWidthMetrics Metrics;
  SolveTableColumnWidths(Builder, Model, Table, Metrics, TableWidth);
  // ColumnSpace is at least 80 and can grow with the column minimum, so it is limited to the table
  // width: a 50 wide table distributes 50. If no positive table width is given, ColumnSpace is
  // used alone.
  double U = std::min(double(Metrics.ColumnSpace), WidthMetricsFinite(TableWidth));
  if (U <= 0.0) U = std::max(double(Metrics.ColumnSpace), 0.0);
  while (Table.TableColumnHints.size() < N) Table.TableColumnHints.push_back(0.0f);
  // The constraints are built again at the width to be distributed, now with the hints padded with
  // zeros to N columns.
  THtmlTableColumnConstraints C;
  if (Builder) Builder(Table, float(U), C);
  DistributeTableColumnWidths(C, FixedLayout, Widths, float(U));
}

THtmlTableConstraintBuilder TableConstraintBuilder(const std::shared_ptr<IHtmlTableIntrinsicContext> &Context,
                                                   const THtmlTableModel &Model, float MaxWidth,
                                                   std::shared_ptr<THtmlTableCellMeasures> Measures) {
  // The builder keeps the cells' intrinsic widths between its calls: a solve builds the
  // constraints more than once, and a structured cell's measuring asks the viewer for a nested
  // layout each time.
  if (!Measures) Measures = std::make_shared<THtmlTableCellMeasures>();
  // Model is captured by reference and must outlive the returned builder; Context and Measures are
  // kept alive by shared ownership.
  return [Context, &Model, MaxWidth, Measures](const THtmlLayoutBlock &ATable, float AAvailable,
                                               THtmlTableColumnConstraints &AConstraints) {
    // Clearing first means that a missing context yields no columns rather than those of an
    // earlier call.
    AConstraints.clear();
    if (!Context) return;
    BuildTableColumnConstraints(*Context, Model, ATable.TableColumnMinHints, MaxWidth, AAvailable,
                                ATable.TableIsPresentation, ATable.TableLayoutFixed, ATable.TableColumnPercentHints,
                                ATable.TableColumnHints, ATable.TableColumnMinPercentHints, AConstraints,
                                Measures.get());
  };
}

void SolveTableColumnWidths(const std::shared_ptr<IHtmlTableIntrinsicContext> &Context, const THtmlTableModel &Model,
                            const THtmlLayoutBlock &Table, THtmlTableWidthMetrics &Metrics, float MaxWidth,
                            float Available, const std::shared_ptr<THtmlTableCellMeasures> &Measures) {
  // The builder lives only for this call, so without Measures from the caller the measured widths
  // are dropped afterwards.
  SolveTableColumnWidths(TableConstraintBuilder(Context, Model, MaxWidth, Measures), Model, Table, Metrics, Available);
}

void SolveTableLayoutWidths(const std::shared_ptr<IHtmlTableIntrinsicContext> &Context, const THtmlTableModel &Model,
                            int MinColumnCount, THtmlTableWidths &Widths, float MaxWidth, bool Presentation,
                            bool FixedLayout, float CellSpacing, const THtmlTableWidths &ColumnHints,
                            float TableWidth, const std::shared_ptr<THtmlTableCellMeasures> &Measures) {
  // Both constraint builds of the solve go through this one builder and so share its measures.
  SolveTableLayoutWidths(TableConstraintBuilder(Context, Model, MaxWidth, Measures), Model, MinColumnCount, Widths,
                         Presentation, FixedLayout, CellSpacing, ColumnHints, TableWidth);
}

} // namespace kivHtml
