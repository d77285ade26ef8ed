#pragma once
// Column constraints of a table: one THtmlTableColumnConstraint per column, built from the grid
// model. First the column hints the layout collected from col-like markup, then cell by cell
// (single-column cells first, spanning cells by ascending span) from the cells' intrinsic
// widths; spanning cells distribute their needs over the columns they cover. Presentation tables
// of mail templates in automatic layout get softer rules: smaller floors and scaled percentages,
// so that nested template tables fit.
//
// Each cell's intrinsic fragments are built once per call (a structured cell asks the viewer for
// a nested layout on every build); no width leaving here is negative, NaN or infinite.
#include <QList>

#include <cstdint>
#include <vector>

#include "html/text/kivHtml.TableIntrinsicWidths.h"
#include "html/text/kivHtml.TableModel.h"
#include "html/text/kivHtml.TableSolver.h"

namespace kivHtml {

// Levels of a constraint: 0 minimum, 1 percentage, 2 specified, 3 max-content.
double ConstraintLevelWidth(const THtmlTableColumnConstraint &C, int ALevel);
// 3 fixed, 2 specified width, 1 percentage, 0 otherwise (specified before percentage, unlike the
// column kind of the distribution).
int ConstraintSeedLevel(const THtmlTableColumnConstraint &C);
void RaiseConstraintLevelWidth(THtmlTableColumnConstraint &C, double AValue, int ALevel);

// The settings that depend on the table: floor, percent and width scales of automatic
// presentation tables.
struct THtmlTableConstraintSettings {
  bool AutoPresentation = false;
  double Floor = 24.0;
  double PercentScale = 1.0;
  double WidthScale = 1.0;
};
THtmlTableConstraintSettings TableConstraintSettings(bool APresentation, bool AFixedLayout, int AColumnCount);
double ScalePresentationPercent(const THtmlTableConstraintSettings &S, double APercent);
double ScalePresentationWidthPx(const THtmlTableConstraintSettings &S, int ASpan, double AWidth);

void DistributeSpanToLevel(THtmlTableColumnConstraints &C, int AStart, int ASpan, int ALevel, double ATarget);
void DistributeSpanPercent(THtmlTableColumnConstraints &C, int AStart, int ASpan, double AAvailable, double APercent);
void DistributeSpanMinMax(THtmlTableColumnConstraints &C, int AStart, int ASpan, bool ASingleFixed, bool AMaxMode,
                          double AX);
// The spanning cell's fragments (already built at the measuring width) at Level, one by one.
void DistributeSpanningCellFragments(THtmlTableColumnConstraints &C, int AStart, bool AUsePreferred, int ALevel,
                                     const THtmlLayoutCell &ACell, const THtmlCellIntrinsicFragments &AFragments,
                                     int ASpan);

int TableSolveColumnCount(const THtmlTableModel &AModel, int AMinCount);
// The first head row, else the first body row, else the first row; -1 without rows.
int TableLeadRowIndex(const THtmlTableModel &AModel);

// What the constraint build reads of a cell record. The scalars are copied on the first visit;
// the three marked -1 are worked out (or asked of the context) when first needed.
struct THtmlTableCellConstraintInput {
  int32_t ColSpan = 0;
  float Insets = 0.0f;  // CellHorizontalInsets
  float WidthPx = 0.0f;
  float WidthPercent = 0.0f;
  float MinWidthPx = 0.0f;
  float MinWidthPercent = 0.0f;
  float MaxWidthPx = 0.0f;
  float MaxWidthPercent = 0.0f;
  THtmlBoxSizingKind BoxSizingKind = THtmlBoxSizingKind::mbxContentBox;
  bool NoWrapText = false;
  int8_t LongHtml = -1;           // content or nested HTML of 256 characters or more
  int8_t CompactAction = -1;      // the context's compact action cell or link chrome
  int8_t HasFixedImage = -1;      // FixedImageWidth below holds the widest image not sized in percent
  float FixedImageWidth = 0.0f;
};

// One cell's entry: its intrinsic widths at the measuring width (automatic layout) and its input.
struct THtmlTableCellMeasure {
  bool Measured = false;
  bool HasInput = false;
  THtmlCellIntrinsicWidths Widths;
  THtmlTableCellConstraintInput Input;
};

// The cells of a model at one measuring width, kept between the constraint builds of one solve:
// the metrics and the layout widths build the constraints two or three times at different
// available widths, while a cell's intrinsic widths depend only on the cell and the measuring
// width, and after the first build no cell record needs to be read again. Indexed by model cell;
// single-column cells keep no fragments. One table and one thread at a time; a different
// measuring width or cell count starts afresh.
//
// A build whose hints and cells read nothing of the available width (automatic layout, no
// percentages, no explicit or minimum widths of cells, no minimum percent hints, no px hints of a
// presentation table and no percent hint beside a px hint) gives the same constraints at every
// available width: they are kept with what else the build read, and a later build of the same
// model with the same inputs takes them as they are.
struct THtmlTableFreeConstraints {
  bool Valid = false;
  // The model's cell and row lists, held so that their data stays where it was: a model is the
  // same model while both still share it.
  THtmlTableModelCells Cells;
  THtmlLayoutBlocks Rows;
  double MaxWidth = 0.0;
  bool Presentation = false;
  THtmlFloatArray MinHints, PercentHints, Hints, MinPercentHints;
  THtmlTableColumnConstraints Constraints;
};
struct THtmlTableCellMeasures {
  double MaxWidth = -1.0;
  qsizetype CellCount = -1;
  std::vector<THtmlTableCellMeasure> Cells;
  THtmlTableFreeConstraints Free;
};

// MaxWidth is the width cells are measured at; Available the width the columns may take; the
// hints are the table's column hints (px minimum, percent preferred, px preferred, percent minimum).
// With AMeasures, cells measured by an earlier build of the same table are not measured again.
void BuildTableColumnConstraints(IHtmlTableIntrinsicContext &AContext, const THtmlTableModel &AModel,
                                 const THtmlFloatArray &AMinHints, float AMaxWidth, float AAvailable,
                                 bool APresentation, bool AFixedLayout, const THtmlFloatArray &APercentHints,
                                 const THtmlFloatArray &AHints, const THtmlFloatArray &AMinPercentHints,
                                 THtmlTableColumnConstraints &AConstraints, THtmlTableCellMeasures *AMeasures = nullptr);

}  // namespace kivHtml
