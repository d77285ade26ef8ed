/*
 * Turns adjacent table-row blocks with the same table key into wrapper, section and cell fragments
 * around the row fragments, and solves the column widths. While rows are laid out,
 * KernelTableRowStep opens the wrapper and section, KernelTableGrowth stretches them to the
 * finished row, and AddTableCellFragments places the cells. These three share the Table fields of
 * THtmlKernelWork, which ResetKernelTableState clears. BuildKernelTableStructure goes over the
 * blocks again and adds the structure that is still lacking. Column widths come from one row's
 * hints and cells, and spare room is shared by content measured over the table's rows.
 */
#include "html/layout/kivHtml.LayoutTables.h"

#include "html/dom/kivHtml.RegEx.h"
#include "html/layout/kivHtml.LayoutSizing.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"
#include "html/text/kivHtml.TextMeasure.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kivHtml {

namespace {

// Fragment indexes use -1 for none, so this one test covers an unset index as well as one past the
// end.
bool TablesValidFragment(const THtmlKernelWork &AWork, int32_t F)
{
  return F >= 0 && F < AWork.Kernel->Fragments.size();
}

// Collapsed borders leave no gap, and a negative spacing counts as 0. The content width, the
// column solver and the cell placement all take their gap from here, so that they agree.
double TablesSpacing(const THtmlLayoutBlock &AFirst)
{
  return AFirst.TableBorderCollapse ? 0.0 : std::max(double(AFirst.TableCellSpacing), 0.0);
}

// The row block carries the padding and border of its table. One border width serves all four
// sides: padding 10 and border 1 ask for an inset of 11 on each side.
TRectF TablesInsetByRow(const TRectF &ARect, const THtmlLayoutBlock &B)
{
  return InsetLayoutRect(ARect, double(B.PaddingLeft) + B.BorderWidth, double(B.PaddingTop) + B.BorderWidth,
                         double(B.PaddingRight) + B.BorderWidth, double(B.PaddingBottom) + B.BorderWidth);
}

// The width of a table without a width of its own (the rows from g on with its key): the widest
// row's cells with the spacing between them and the table's own padding and border, as in
// browsers. A cell of a fixed pixel width counts with its padding and border; with AByContent a
// cell sized by its content counts with its one-line width (text, or the max-content estimate of
// its markup). -1 where a cell's width is not known here (a percentage, a span, unknown markup).
double TablesCellsWidth(const THtmlKernelWork &AWork, int32_t g, const QString &AKey, bool AByContent)
{
  double widest = -1;
  for (int32_t r = g; r < int32_t(AWork.Blocks.size()); ++r) {
    const THtmlLayoutBlock &row = AWork.Blocks[r];
    // The rows of a table are adjacent, so the first block of another kind or key ends the scan.
    if (row.Kind != THtmlLayoutBlockKind::mlbTableRow || row.TableKey.trimmed().compare(AKey, Qt::CaseInsensitive) != 0)
      break;
    double sum = 0;
    int cells = 0;
    for (const THtmlLayoutCell &c : row.CellItems) {
      if (c.IsSpanContinuation)
        continue;
      // One unknown cell makes the whole table unknown; KernelTableRowStep then keeps the width it
      // had.
      if (c.WidthPercent > 0 || c.ColSpan > 1)
        return -1;
      // A fixed width excludes padding and border unless the cell uses border-box sizing: 100 px
      // with 5 px of padding on both sides and a 1 px border counts as 112.
      if (c.WidthPx > 0) {
        sum += double(c.WidthPx);
        if (c.BoxSizingKind != THtmlBoxSizingKind::mbxBorderBox)
          sum += std::max(double(c.PaddingLeft), 0.0) + std::max(double(c.PaddingRight), 0.0) + 2.0 * std::max(double(c.BorderWidth), 0.0);
      } else {
        const double preferred = AByContent ? double(EstimateTableCellPreferredWidth(c)) : 0.0;
        // Written as a negation so that a NaN estimate ends here too.
        if (!(preferred > 0))
          return -1;
        sum += preferred;
      }
      ++cells;
    }
    if (cells == 0)
      return -1;
    // Spacing also lies outside the first and last cell, hence cells + 1 gaps: two cells of 112 px
    // with a spacing of 2 give 224 + 6 = 230 before the table's padding and border.
    sum += TablesSpacing(row) * double(cells + 1) + std::max(double(row.PaddingLeft), 0.0) +
           std::max(double(row.PaddingRight), 0.0) + 2.0 * std::max(double(row.BorderWidth), 0.0);
    widest = std::max(widest, sum);
  }
  return std::isfinite(widest) ? widest : -1;
}

// The hint arrays may be shorter than the column count; a column without an entry yields 0 with
// APresent false.
double TablesHint(const THtmlFloatArray &AHints, int32_t AIndex, bool &APresent)
{
  APresent = AIndex < AHints.size();
  return APresent ? double(AHints[AIndex]) : 0.0;
}

// Adds a fragment under row fragment F for each cell that starts in row g. AWidths and AOffsets
// must come from the same solve, with s the gap used there; the offsets count from the left of the
// row's content box.
void TablesAddCells(THtmlKernelWork &AWork, int32_t g, int32_t F, const std::vector<double> &AWidths,
                    const std::vector<double> &AOffsets, double s)
{
  THtmlLayoutKernel &k = *AWork.Kernel;
  if (AWidths.empty())
    return;
  const THtmlLayoutBlock &row = AWork.Blocks[g];
  // A copy, because the fragment list grows inside the loop and a reference into it could dangle.
  const TRectF RR = k.Fragments[F].ContentBox;
  const int32_t columns = int32_t(AWidths.size());
  const int32_t rowSpace = k.Fragments[F].ConstraintSpaceIndex;
  for (int32_t i = 0; i < row.CellItems.size(); ++i) {
    // Also a copy: the percentage padding is resolved in it below, and the block must keep its own
    // values.
    THtmlLayoutCell cell = row.CellItems[i];
    if (cell.IsSpanContinuation)
      continue;
    // A column index outside the solved columns goes to the nearest one, which keeps the vector
    // reads in range.
    const int32_t c = std::clamp(cell.ColumnIndex, 0, columns - 1);
    const int32_t span = ClampHtmlTableSpan(cell.ColSpan);
    double w = 0;
    // The gaps between spanned columns belong to the cell: columns of 60 and 70 with a spacing of
    // 2 give 132. A span that runs past the last column is cut there.
    for (int32_t j = c; j < c + span && j < columns; ++j) {
      if (w > 0)
        w += s;
      w += AWidths[size_t(j)];
    }
    double h = std::max(double(RR.Height()), 1.0);
    // The rows below are not looked at; each spanned row is taken to be as high as this one. A 30
    // px row with a row span of 2 and a spacing of 2 gives 62.
    if (cell.RowSpan > 1)
      h = double(cell.RowSpan) * h + double(cell.RowSpan - 1) * s;
    const double left = double(RR.Left) + AOffsets[size_t(c)];
    const TRectF rect{float(left), RR.Top, float(left + std::max(w, 1.0)), float(double(RR.Top) + h)};
    // The number is the index in CellItems, so skipped continuations leave gaps in the numbering.
    const QString path = row.SourceNodePath + QStringLiteral("/cell[") + QString::number(i) + u']';
    THtmlNgConstraintSpace space;
    space.ParentIndex = rowSpace;
    space.OwnerBlockIndex = g;
    space.Kind = THtmlNgConstraintSpaceKind::mncsTableCellFormattingContext;
    space.OwnerNodePath = path;
    space.FormattingContextPath = row.FormattingContextPath;
    space.AvailableInlineSize = rect.Width();
    space.OriginX = rect.Left;
    space.OriginY = rect.Top;
    space.IsFormattingContextRoot = true;
    const int32_t spaceIndex = AddKernelConstraintSpace(k, space);
    const int32_t cellFragment = AddKernelFragment(AWork, F, spaceIndex, true, rect.Height(), rect.Width(), rect,
                                                   THtmlNgFragmentKind::mnfTableCell, row.FormattingContextPath, path, -1);
    // Has to come before the content box is built, which reads the resolved padding.
    ResolveLayoutCellPercentPadding(cell, rect.Width());
    k.Fragments[cellFragment].ContentBox =
        InsetLayoutRect(rect, double(cell.PaddingLeft) + cell.BorderWidth, double(cell.PaddingTop) + cell.BorderWidth,
                        double(cell.PaddingRight) + cell.BorderWidth, double(cell.PaddingBottom) + cell.BorderWidth);
  }
}

} // namespace

// Bounds the column vectors and the span loops: 0 and negative values become 1, and 1000 becomes
// 96.
int32_t ClampHtmlTableSpan(int32_t AValue)
{
  return std::clamp(AValue, 1, 96);
}

// With the indexes at -1 the next KernelTableRowStep finds no valid wrapper and opens a new table.
// The preferred widths kept for AddTableCellFragments are not cleared here; they are tied to a
// first-row index of their own.
void ResetKernelTableState(THtmlKernelWork &AWork)
{
  AWork.TableKey.clear();
  AWork.TableContainer = -1;
  AWork.TableWrapper = -1;
  AWork.TableSpace = -1;
  AWork.TableContent = TRectF{};
  AWork.TableSection = -1;
  AWork.TableSectionSpace = -1;
  AWork.TableSectionKind = THtmlLayoutTableSectionKind::mtsBody;
  AWork.TableHeight = 0;
  AWork.TableFirstRow = -1;
}

// Takes the largest of several lower bounds: the cell's fixed or minimum width, its image, the
// width stated on a nested table, and its longest unbroken word. No text is measured; the word's
// width is a guess from its character count.
float EstimateTableCellMinWidth(const THtmlLayoutCell &C, float AAvailable)
{
  const double W = AAvailable;
  double q = std::max(double(C.MinWidthPx), 0.0);
  if (C.WidthPx > 0)
    q = std::max(q, double(C.WidthPx));
  if (C.ImageWidth > 0)
    q = std::max(q, double(C.ImageWidth));
  const double chrome = double(C.PaddingLeft) + double(C.PaddingRight) + 2.0 * double(C.BorderWidth);
  QString html = C.NestedHtml.trimmed();
  if (html.isEmpty())
    html = C.ContentHtml.trimmed();
  // The plain search for the word spares cells without a table the regular expressions.
  if (!html.isEmpty() && html.contains(QStringLiteral("table"), Qt::CaseInsensitive)) {
    double r = 0;
    const QList<TRegexMatch> tags = RegExMatches(html, QStringLiteral("(?is)<table\\b[^>]*>"));
    for (const TRegexMatch &tag : tags) {
      const QString text = tag.Value();
      // The first pattern reads the width attribute. Its lookahead refuses percentages and stops
      // the match from backing off to fewer digits, so that "100%" is not read as 10. The second
      // reads a style declaration, and what it requires before the word keeps "max-width:600px"
      // out.
      for (const QString &pattern :
           {QStringLiteral("(?is)\\bwidth\\s*=\\s*[\"']?\\s*([0-9]+(?:\\.[0-9]+)?)(?![0-9.]|\\s*%)"),
            QStringLiteral("(?is)(?:^|;)\\s*width\\s*:\\s*([0-9]+(?:\\.[0-9]+)?)px(?:\\s*!important)?")}) {
        for (const TRegexMatch &m : RegExMatches(text, pattern)) {
          bool ok = false;
          // The C locale reads a point as the decimal sign whatever the user's settings are.
          const double v = QLocale::c().toDouble(m.Captured(1), &ok);
          if (ok && std::isfinite(v))
            r = std::max(r, v);
        }
      }
    }
    // A nested table may not demand more than the room there is: 600 px plus 20 of padding in 500
    // counts as 500. The bounds found above are not cut that way.
    if (r > 0)
      q = std::max(std::min(r + chrome, W), q);
  }
  // Plain text comes first, then the text of the cell's markup, then that of its nested markup;
  // the first that is not empty is used.
  QString text = C.Text.trimmed();
  if (text.isEmpty())
    text = MarkupTextForEstimates(C.ContentHtml).trimmed();
  if (text.isEmpty())
    text = MarkupTextForEstimates(C.NestedHtml).trimmed();
  if (!text.isEmpty()) {
    // n becomes the length of the longest stretch without white space, the part that cannot be
    // broken over two lines.
    qsizetype n = 0;
    qsizetype current = 0;
    for (QChar ch : text) {
      if (ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r') {
        current = 0;
      } else {
        ++current;
        n = std::max(n, current);
      }
    }
    if (n == 0)
      n = text.size();
    // A character counts as 0.54 of the font size plus any positive letter spacing, and at least 4
    // px. A word of 10 characters at 16 px needs 10 * 8.64 = 86.4 px plus padding and border.
    q = std::max(double(n) * std::max(std::max(double(C.LetterSpacing), 0.0) + double(C.FontSize) * 0.54, 4.0) + chrome, q);
  }
  return float(q);
}

// 0 stands for unknown, so an empty cell yields 0 and not its padding. TablesCellsWidth gives up
// on a 0, while TableColumnPreferredWidths does so only for a cell of markup.
float EstimateTableCellPreferredWidth(const THtmlLayoutCell &C)
{
  const double chrome = std::max(double(C.PaddingLeft), 0.0) + std::max(double(C.PaddingRight), 0.0) +
                        2.0 * std::max(double(C.BorderWidth), 0.0);
  const double size = C.FontSize > 0 ? double(C.FontSize) : 16.0;
  const uint8_t cellStyles = uint8_t(C.Bold ? 1 : 0);
  // Markup is laid out on its own; the cell builder estimated its one-line width from the DOM
  // where it could (unknown: 0).
  if (!C.ContentHtml.trimmed().isEmpty())
    return C.ContentMaxWidthPx > 0 && std::isfinite(C.ContentMaxWidthPx) ? float(double(C.ContentMaxWidthPx) + chrome) : 0.0f;
  double w = 0;
  if (!C.Runs.isEmpty()) {
    // The runs on one line; a structural break starts another.
    double line = 0;
    for (const THtmlLayoutRun &r : C.Runs) {
      if (r.Kind == THtmlLayoutRunKind::mlrImage) {
        line += std::max(double(r.ImageWidth), 0.0);
      } else if (r.Kind == THtmlLayoutRunKind::mlrText) {
        if (r.IsStructuralBreak) {
          w = std::max(w, line);
          line = 0;
          continue;
        }
        // 1 stands for bold and 2 for italic; a bold cell makes its runs bold.
        const uint8_t styles = uint8_t((r.Bold || C.Bold ? 1 : 0) | (r.Italic ? 2 : 0));
        line += double(MeasureHtmlTextWidth(nullptr, r.Text, styles, r.FontSize > 0 ? r.FontSize : float(size),
                                            r.FontFamily.isEmpty() ? C.FontFamily : r.FontFamily, r.LetterSpacing));
      }
    }
    w = std::max(w, line);
  } else {
    const QString text = C.Text.simplified();
    if (!text.isEmpty())
      w = double(MeasureHtmlTextWidth(nullptr, text, cellStyles, float(size), C.FontFamily, C.LetterSpacing));
  }
  // The image and the text are not added up here; the wider of the two counts.
  w = std::max(w, double(C.ImageWidth));
  if (!std::isfinite(w) || w <= 0)
    return 0;
  return float(w + chrome);
}

// The result is only as long as the highest column met, and a column crossed only by spanning
// cells holds 0 or is missing. A reader has to check both the length and the value.
std::vector<double> TableColumnPreferredWidths(const THtmlLayoutBlocks &ABlocks, int32_t AFirstRow)
{
  std::vector<double> out;
  if (AFirstRow < 0 || AFirstRow >= int32_t(ABlocks.size()))
    return out;
  const QString key = ABlocks[AFirstRow].TableKey.trimmed();
  for (int32_t r = AFirstRow; r < int32_t(ABlocks.size()); ++r) {
    const THtmlLayoutBlock &row = ABlocks[r];
    if (row.Kind != THtmlLayoutBlockKind::mlbTableRow || row.TableKey.trimmed().compare(key, Qt::CaseInsensitive) != 0)
      break;
    for (const THtmlLayoutCell &c : row.CellItems) {
      // The width of a spanning cell cannot be pinned to one of its columns, so it has no say
      // here.
      if (c.IsSpanContinuation || ClampHtmlTableSpan(c.ColSpan) != 1)
        continue;
      const int32_t j = std::clamp(c.ColumnIndex, 0, KTableMaxColumns - 1);
      if (size_t(j) >= out.size())
        out.resize(size_t(j) + 1, 0.0);
      // One cell of markup without an estimate leaves its whole column unknown (-1).
      const double preferred = double(EstimateTableCellPreferredWidth(c));
      // A column at -1 stays there whatever later rows measure, while an empty cell without markup
      // gives 0 and changes nothing.
      if (out[size_t(j)] < 0 || (!c.ContentHtml.trimmed().isEmpty() && !(preferred > 0)))
        out[size_t(j)] = -1;
      else
        out[size_t(j)] = std::max(out[size_t(j)], preferred);
    }
  }
  return out;
}

// Works in steps: hints give each column a minimum and a width, the cells of B raise both, spare
// room is shared out, and an overflow is scaled back towards the minimums. The callers here pass
// the table's first row as B for each of its rows, which keeps the columns aligned.
void ComputeTableColumnWidths(const THtmlLayoutBlock &B, float AAvailable, std::vector<double> &AWidths,
                              std::vector<double> &AOffsets, const std::vector<double> *APreferred)
{
  const qsizetype longest = std::max({B.TableColumnMinHints.size(), B.TableColumnMinPercentHints.size(),
                                      B.TableColumnHints.size(), B.TableColumnPercentHints.size(),
                                      qsizetype(std::max(B.TableColumnCount, 0))});
  // The cap at 1000 comes before the cast, so that a huge count cannot wrap in 32 bits. The clamp
  // then gives 1 to 96 columns, one even without hints.
  const int32_t n = ClampHtmlTableSpan(int32_t(std::min<qsizetype>(longest, 1000)));
  const double s = TablesSpacing(B);
  const double W = AAvailable;
  // The room for the columns alone, without the gaps between them: 600 px, 3 columns and a spacing
  // of 10 leave 580. The percentages below refer to this and not to AAvailable.
  const double I = std::max(W - double(n - 1) * s, 24.0);
  std::vector<double> minimum(size_t(n), 0.0), width(size_t(n), 0.0);
  for (int32_t j = 0; j < n; ++j) {
    bool present = false;
    double m = 0;
    const double minHint = TablesHint(B.TableColumnMinHints, j, present);
    if (present)
      m = std::max(minHint, 0.0);
    const double minPercent = TablesHint(B.TableColumnMinPercentHints, j, present);
    if (present)
      m = std::max(m, I * minPercent * 0.01);
    // Starts from the minimum, so that a smaller hint or percentage cannot undercut it.
    double v = m;
    const double hint = TablesHint(B.TableColumnHints, j, present);
    if (present)
      v = std::max(v, hint);
    const double percent = TablesHint(B.TableColumnPercentHints, j, present);
    if (present)
      v = std::max(v, I * percent * 0.01);
    minimum[size_t(j)] = m;
    width[size_t(j)] = v;
  }
  for (const THtmlLayoutCell &cell : B.CellItems) {
    if (cell.IsSpanContinuation)
      continue;
    const int32_t span = ClampHtmlTableSpan(cell.ColSpan);
    double e = EstimateTableCellMinWidth(cell, AAvailable);
    if (e <= 0)
      continue;
    const int32_t c = std::clamp(cell.ColumnIndex, 0, n - 1);
    // A spanning cell also covers the gaps between its columns, so the columns have that much less
    // to supply.
    e = std::max(e - double(span - 1) * s, 0.0);
    if (span > 1) {
      double sum = 0;
      int32_t z = 0;
      for (int32_t j = c; j < c + span && j < n; ++j) {
        sum += minimum[size_t(j)];
        if (width[size_t(j)] <= 0)
          ++z;
      }
      double extra = e - sum;
      if (extra <= 0)
        continue;
      // What the span lacks goes to its columns without a width, or is split by the span where
      // each has one. A cell needing 300 px over two columns with minimums of 100 and 0, the
      // second without a width, gives that second one 200.
      extra = z > 0 ? extra / double(z) : extra / double(span);
      for (int32_t j = c; j < c + span && j < n; ++j) {
        if (z == 0 || width[size_t(j)] <= 0) {
          minimum[size_t(j)] += extra;
          width[size_t(j)] = std::max(width[size_t(j)], minimum[size_t(j)]);
        }
      }
    } else {
      minimum[size_t(c)] = std::max(e, minimum[size_t(c)]);
      width[size_t(c)] = std::max(width[size_t(c)], minimum[size_t(c)]);
    }
  }
  // t adds up the columns that have a width and u counts those without. The remainder d goes
  // negative when the former already overfill the room.
  double t = 0;
  int32_t u = 0;
  for (double v : width) {
    if (v > 0)
      t += v;
    else
      ++u;
  }
  const double d = I - t;
  // Columns without a width or percentage of their own share the room the others leave in the
  // proportion of their one-line content, as browsers share an auto table's width (each keeps its
  // minimum); where a column's content cannot be measured, the even share below stays.
  std::vector<double> preferred(size_t(n), 0.0);
  std::vector<char> open(size_t(n), 0);
  bool shareByContent = APreferred != nullptr;
  double fixedSum = 0, openPreferred = 0;
  int32_t openCount = 0;
  // A cell's own width or percentage sizes its column as a column's does: such a column is not
  // shared by content (equal fixed columns keep equal shares of the room).
  std::vector<char> cellSized(size_t(n), 0);
  for (const THtmlLayoutCell &cell : B.CellItems)
    if (!cell.IsSpanContinuation && ClampHtmlTableSpan(cell.ColSpan) == 1 && (cell.WidthPx > 0 || cell.WidthPercent > 0))
      cellSized[size_t(std::clamp(cell.ColumnIndex, 0, n - 1))] = 1;
  for (int32_t j = 0; j < n && shareByContent; ++j) {
    bool present = false;
    const double hint = TablesHint(B.TableColumnHints, j, present);
    const bool hinted = (present && hint > 0) || TablesHint(B.TableColumnPercentHints, j, present) > 0 || cellSized[size_t(j)];
    if (hinted) {
      fixedSum += width[size_t(j)];
      continue;
    }
    const double p = size_t(j) < APreferred->size() ? (*APreferred)[size_t(j)] : 0.0;
    // Sharing by content needs a measured width for each open column; a single one that is
    // missing, 0 or -1 turns it off for the whole table.
    if (!(std::isfinite(p) && p > 0)) {
      shareByContent = false;
      break;
    }
    open[size_t(j)] = 1;
    preferred[size_t(j)] = p;
    openPreferred += p;
    ++openCount;
  }
  const double room = I - fixedSum;
  // Room is shared by content only where the open columns fit side by side on one line: with 600
  // px left, one-line widths of 100 and 300 become 150 and 450. Otherwise the branches below
  // decide.
  if (shareByContent && openCount > 0 && openPreferred > 0 && room >= openPreferred) {
    // The minimums are estimates from character counts: a floor, not a weight (the sum is brought
    // back to the room below where a floor pushed it over).
    for (int32_t j = 0; j < n; ++j)
      if (open[size_t(j)])
        width[size_t(j)] = std::max(room * preferred[size_t(j)] / openPreferred, minimum[size_t(j)]);
  } else if (u > 0) {
    // Columns without a width split the remainder evenly. Each gets 24 px or its minimum at the
    // least, even when d is negative.
    for (int32_t j = 0; j < n; ++j)
      if (width[size_t(j)] <= 0)
        width[size_t(j)] = std::max(std::max(d / double(u), 24.0), minimum[size_t(j)]);
  } else if (d > 0) {
    // Here each column has a width and room is left over: widths of 100 and 200 in 400 become 150
    // and 250.
    for (double &v : width)
      v += d / double(n);
  }
  double S = 0;
  for (double v : width)
    S += v;
  if (S > I && S > 0) {
    // Scaling stops at the minimums, so the sum can still be too large afterwards. Widths of 300
    // and 300 in 400 with minimums of 250 and 0 become 250 and 200.
    for (int32_t j = 0; j < n; ++j)
      width[size_t(j)] = std::max(width[size_t(j)] * I / S, minimum[size_t(j)]);
    double sum = 0;
    for (double v : width)
      sum += v;
    double excess = sum - I;
    // Columns above their minimum give up the excess from left to right; in that example the
    // second goes from 200 to 150. If the minimums alone exceed the room, the table stays too
    // wide.
    for (int32_t j = 0; j < n && excess > 0; ++j) {
      const double give = std::min(excess, width[size_t(j)] - minimum[size_t(j)]);
      if (give > 0) {
        width[size_t(j)] -= give;
        excess -= give;
      }
    }
  }
  AWidths = width;
  AOffsets.assign(size_t(n), 0.0);
  // Offsets start at 0 for the first column and include the gaps: widths of 50 and 60 with a
  // spacing of 2 put the third column at 114.
  for (int32_t j = 0; j + 1 < n; ++j)
    AOffsets[size_t(j + 1)] = AOffsets[size_t(j)] + width[size_t(j)] + s;
}

// For each row the caller has to pass the fragment that holds the table as AContainer, not the
// section handed back for the row before. A container other than TableContainer opens a new table.
void KernelTableRowStep(THtmlKernelWork &AWork, int32_t g, const THtmlLayoutBlock &B, int32_t &AContainer,
                        TRectF &AContentBox)
{
  THtmlLayoutKernel &k = *AWork.Kernel;
  const QString key = B.TableKey.trimmed();
  const int32_t C = AContainer;
  const TRectF CB = AContentBox;
  const double mL = std::max(double(B.MarginLeft), 0.0), mR = std::max(double(B.MarginRight), 0.0);
  const double mT = std::max(double(B.MarginTop), 0.0);
  if (!TablesValidFragment(AWork, AWork.TableWrapper) || key.compare(AWork.TableKey, Qt::CaseInsensitive) != 0 ||
      C != AWork.TableContainer) {
    double W = ResolveBlockInlineSize(B, false, float(double(CB.Width()) - mL - mR));
    // A table without a width of its own is as wide as its content, as in browsers, where that
    // width is known from its cells' fixed widths or one-line content (an image table of 120 px
    // centred in its cell, a row of social icons, took the whole line).
    if (!(B.WidthPx > 0) && !(B.WidthPercent > 0) && !IsIntrinsicSizeSet(B.WidthIntrinsicSize) && !(B.MinWidthPx > 0) &&
        !(B.MinWidthPercent > 0)) {
      const double content = TablesCellsWidth(AWork, g, key, true);
      // The content width can only narrow the table, and not below 12 px: 120 px of content in a
      // 600 px line gives 120.
      if (content > 0)
        W = std::min(W, std::max(content, 12.0));
    }
    // Measured with the final width, so it must follow the narrowing above. KernelTableGrowth
    // extends the wrapper later if the rows go beyond this height.
    const double H = MeasureBlockHeight(&AWork, g, B, float(W));
    // The cursor holds how far the container is filled, counted from the top of its content box.
    const double y = mT + double(CB.Top) + AWork.Cursor[size_t(C)];
    // Two automatic margins centre the table, so 120 px in 600 starts at 240, and a table that is
    // too wide starts at the left edge. An automatic left margin alone moves it to the right.
    double x;
    if (B.MarginLeftAuto && B.MarginRightAuto)
      x = std::max((double(CB.Width()) - W) * 0.5, 0.0) + double(CB.Left);
    else if (B.MarginLeftAuto)
      x = double(CB.Right) - mR - W;
    else
      x = mL + double(CB.Left);
    const TRectF X{float(x), float(y), float(x + W), float(y + H)};
    THtmlNgConstraintSpace space;
    space.ParentIndex = k.Fragments[C].ConstraintSpaceIndex;
    space.OwnerBlockIndex = g;
    space.OwnerFragmentIndex = -1;
    space.Kind = THtmlNgConstraintSpaceKind::mncsTableFormattingContext;
    space.OwnerNodePath = key;
    space.FormattingContextPath = B.FormattingContextPath;
    space.AvailableInlineSize = float(W);
    space.OriginX = X.Left;
    space.OriginY = X.Top;
    space.IsFormattingContextRoot = true;
    // The constraint space goes first, because the fragment is created with its index.
    AWork.TableSpace = AddKernelConstraintSpace(k, space);
    AWork.TableWrapper = AddKernelFragment(AWork, C, AWork.TableSpace, true, X.Height(), X.Width(), X,
                                           THtmlNgFragmentKind::mnfTableWrapper, B.FormattingContextPath, key, -1);
    AWork.TableContent = TablesInsetByRow(X, B);
    THtmlNgFragment &wrapper = k.Fragments[AWork.TableWrapper];
    wrapper.ContentBox = AWork.TableContent;
    wrapper.BlockSize = wrapper.Bounds.Height();
    // Dropping the old section makes the test below open one inside the new wrapper even when the
    // kind stays the same.
    AWork.TableSection = -1;
    AWork.TableSectionSpace = -1;
    AWork.TableSectionKind = THtmlLayoutTableSectionKind::mtsBody;
    AWork.TableKey = key;
    AWork.TableFirstRow = g;
    AWork.TableContainer = C;
    AWork.TableHeight = 0;
  }
  // A change of kind opens a new section, also when it returns to a kind used earlier in the
  // table.
  if (!TablesValidFragment(AWork, AWork.TableSection) || B.TableSectionKind != AWork.TableSectionKind) {
    AWork.TableSectionKind = B.TableSectionKind;
    const QString path = key + u'/' + GetTableSectionPathStep(AWork.TableSectionKind);
    const TRectF T = AWork.TableContent;
    // Sections stack: the new one starts below the rows that KernelTableGrowth has counted so far.
    const float top = float(double(T.Top) + AWork.TableHeight);
    THtmlNgConstraintSpace space;
    space.ParentIndex = AWork.TableSpace;
    space.OwnerBlockIndex = g;
    space.Kind = THtmlNgConstraintSpaceKind::mncsTableSectionFormattingContext;
    space.OwnerNodePath = path;
    space.FormattingContextPath = key;
    space.AvailableInlineSize = T.Width();
    space.OriginX = T.Left;
    space.OriginY = top;
    space.IsFormattingContextRoot = true;
    AWork.TableSectionSpace = AddKernelConstraintSpace(k, space);
    // Starts with no height; KernelTableGrowth pulls the bottom down as rows are finished.
    const TRectF rect{T.Left, top, T.Right, top};
    AWork.TableSection = AddKernelFragment(AWork, AWork.TableWrapper, AWork.TableSectionSpace, true, 0, T.Width(), rect,
                                           THtmlNgFragmentKind::mnfTableSection, key, path, -1);
    k.Fragments[AWork.TableSection].ContentBox = rect;
  }
  AContainer = AWork.TableSection;
  AContentBox = k.Fragments[AWork.TableSection].ContentBox;
}

// Works outwards from the bottom of the row fragment: section, wrapper, then the container's
// cursor. Values only grow here, so a row that ends higher than an earlier one shrinks nothing.
void KernelTableGrowth(THtmlKernelWork &AWork, const THtmlLayoutBlock &ARow, int32_t ARowFragment)
{
  THtmlLayoutKernel &k = *AWork.Kernel;
  if (!TablesValidFragment(AWork, AWork.TableWrapper) || !TablesValidFragment(AWork, ARowFragment))
    return;
  const double bottom = k.Fragments[ARowFragment].Bounds.Bottom;
  AWork.TableHeight = std::max(bottom - double(AWork.TableContent.Top), AWork.TableHeight);
  if (TablesValidFragment(AWork, AWork.TableSection)) {
    THtmlNgFragment &section = k.Fragments[AWork.TableSection];
    if (bottom > double(section.Bounds.Bottom)) {
      section.Bounds.Bottom = float(bottom);
      section.ContentBox.Bottom = float(bottom);
      section.BlockSize = section.Bounds.Height();
    }
  }
  THtmlNgFragment &wrapper = k.Fragments[AWork.TableWrapper];
  if (bottom > double(wrapper.ContentBox.Bottom)) {
    wrapper.ContentBox.Bottom = float(bottom);
    // The table's bottom padding and border come on top of the row's end: a bottom of 200 with
    // padding 10 and border 1 gives 211.
    wrapper.Bounds.Bottom = float(std::max(double(ARow.PaddingBottom) + double(ARow.BorderWidth), 0.0) + bottom);
    wrapper.BorderBox = wrapper.Bounds;
    wrapper.BlockSize = wrapper.Bounds.Height();
  }
  const int32_t container = AWork.TableContainer;
  if (TablesValidFragment(AWork, container)) {
    // Read after the wrapper has grown, so that the next block in the container starts below the
    // table and its bottom margin.
    const double value = std::max(double(ARow.MarginBottom), 0.0) + double(k.Fragments[AWork.TableWrapper].Bounds.Bottom) -
                         double(k.Fragments[container].ContentBox.Top);
    AWork.Cursor[size_t(container)] = std::max(value, AWork.Cursor[size_t(container)]);
  }
}

void AddTableCellFragments(THtmlKernelWork &AWork, int32_t g, int32_t F)
{
  THtmlLayoutKernel &k = *AWork.Kernel;
  // A row that already has cells is left alone, so a second call adds no duplicates.
  if (!TablesValidFragment(AWork, F) || HasChildFragmentOfKind(k, F, THtmlNgFragmentKind::mnfTableCell))
    return;
  if (!AWork.ValidBlock(AWork.TableFirstRow) || !AWork.ValidBlock(g))
    return;
  // The negated form also rejects NaN, and a row without height gets no cells.
  if (!(AWork.TableContent.Width() > 0) || !(k.Fragments[F].ContentBox.Height() > 0))
    return;
  const THtmlLayoutBlock &first = AWork.Blocks[AWork.TableFirstRow];
  std::vector<double> widths, offsets;
  // Measuring goes through the cells of the whole table, so the result is kept until the first row
  // of another table comes up.
  if (AWork.PreferredFirstRow != AWork.TableFirstRow) {
    AWork.PreferredWidths = TableColumnPreferredWidths(AWork.Blocks, AWork.TableFirstRow);
    AWork.PreferredFirstRow = AWork.TableFirstRow;
  }
  ComputeTableColumnWidths(first, std::max(AWork.TableContent.Width(), 1.0f), widths, offsets, &AWork.PreferredWidths);
  TablesAddCells(AWork, g, F, widths, offsets, TablesSpacing(first));
}

// Works on runs of adjacent rows with the same key and finds their wrapper through the fragments,
// not through the Table fields of AWork, so it does not matter which table was open last.
void BuildKernelTableStructure(THtmlKernelWork &AWork)
{
  THtmlLayoutKernel &k = *AWork.Kernel;
  const int32_t count = int32_t(AWork.Blocks.size());
  auto isRow = [&](int32_t AIndex) {
    const THtmlLayoutBlock &b = AWork.Blocks[AIndex];
    return b.Kind == THtmlLayoutBlockKind::mlbTableRow && !b.TableKey.trimmed().isEmpty();
  };
  auto fragmentOf = [&](int32_t AIndex) {
    return AIndex < k.BlockToFragmentIndexes.size() ? k.BlockToFragmentIndexes[AIndex] : -1;
  };
  int32_t g = 0;
  while (g < count) {
    if (!isRow(g)) {
      ++g;
      continue;
    }
    const QString key = AWork.Blocks[g].TableKey.trimmed();
    int32_t end = g + 1;
    while (end < count && isRow(end) && AWork.Blocks[end].TableKey.trimmed().compare(key, Qt::CaseInsensitive) == 0)
      ++end;
    // A run whose first row has no fragment is passed over as a whole, as the wrapper is found or
    // placed through that row.
    const int32_t F0 = fragmentOf(g);
    if (TablesValidFragment(AWork, F0)) {
      const THtmlLayoutBlock &first = AWork.Blocks[g];
      const int32_t parent0 = k.Fragments[F0].ParentIndex;
      int32_t wrapper = -1;
      int32_t tableSpace = -1;
      TRectF T;
      // A first row already inside a section of a wrapper keeps both. Otherwise a wrapper is made
      // with that row's bounds and placed under its parent.
      if (TablesValidFragment(AWork, parent0) && k.Fragments[parent0].Kind == THtmlNgFragmentKind::mnfTableSection &&
          TablesValidFragment(AWork, k.Fragments[parent0].ParentIndex) &&
          k.Fragments[k.Fragments[parent0].ParentIndex].Kind == THtmlNgFragmentKind::mnfTableWrapper) {
        wrapper = k.Fragments[parent0].ParentIndex;
        tableSpace = k.Fragments[wrapper].ConstraintSpaceIndex;
        T = k.Fragments[wrapper].ContentBox;
      } else {
        // A copy, as it is still read after the fragment list has grown.
        const TRectF b0 = k.Fragments[F0].Bounds;
        THtmlNgConstraintSpace space;
        space.ParentIndex = TablesValidFragment(AWork, parent0) ? k.Fragments[parent0].ConstraintSpaceIndex : -1;
        space.OwnerBlockIndex = g;
        space.OwnerFragmentIndex = -1;
        space.Kind = THtmlNgConstraintSpaceKind::mncsTableFormattingContext;
        space.OwnerNodePath = key;
        space.FormattingContextPath = first.FormattingContextPath;
        space.AvailableInlineSize = b0.Width();
        space.OriginX = b0.Left;
        space.OriginY = b0.Top;
        space.IsFormattingContextRoot = true;
        tableSpace = AddKernelConstraintSpace(k, space);
        wrapper = AddKernelFragment(AWork, parent0, tableSpace, true, b0.Height(), b0.Width(), b0,
                                    THtmlNgFragmentKind::mnfTableWrapper, first.FormattingContextPath, key, -1);
        T = TablesInsetByRow(b0, first);
        k.Fragments[wrapper].ContentBox = T;
      }
      std::vector<double> widths, offsets;
      const std::vector<double> preferred = TableColumnPreferredWidths(AWork.Blocks, g);
      ComputeTableColumnWidths(first, std::max(T.Width(), 1.0f), widths, offsets, &preferred);
      const double s = TablesSpacing(first);
      // No section yet, so the first row that lies outside one opens one whatever its kind.
      int32_t section = -1;
      THtmlLayoutTableSectionKind kind = THtmlLayoutTableSectionKind::mtsBody;
      for (int32_t r = g; r < end; ++r) {
        const int32_t R = fragmentOf(r);
        // Rows that already have cells are complete; without this test they would get them twice.
        if (!TablesValidFragment(AWork, R) || HasChildFragmentOfKind(k, R, THtmlNgFragmentKind::mnfTableCell))
          continue;
        const THtmlLayoutBlock &row = AWork.Blocks[r];
        const int32_t parent = k.Fragments[R].ParentIndex;
        if (TablesValidFragment(AWork, parent) && k.Fragments[parent].Kind == THtmlNgFragmentKind::mnfTableSection) {
          // The kind is taken along with the section, so that later rows are compared with the
          // section in use.
          section = parent;
          kind = row.TableSectionKind;
        } else if (section < 0 || row.TableSectionKind != kind) {
          kind = row.TableSectionKind;
          const QString path = key + u'/' + GetTableSectionPathStep(kind);
          const TRectF rb = k.Fragments[R].Bounds;
          THtmlNgConstraintSpace space;
          space.ParentIndex = tableSpace;
          space.OwnerBlockIndex = r;
          space.Kind = THtmlNgConstraintSpaceKind::mncsTableSectionFormattingContext;
          space.OwnerNodePath = path;
          space.FormattingContextPath = key;
          space.AvailableInlineSize = T.Width();
          space.OriginX = T.Left;
          space.OriginY = rb.Top;
          space.IsFormattingContextRoot = true;
          const int32_t sectionSpace = AddKernelConstraintSpace(k, space);
          section = AddKernelFragment(AWork, wrapper, sectionSpace, true, rb.Height(), T.Width(), rb,
                                      THtmlNgFragmentKind::mnfTableSection, key, path, -1);
          k.Fragments[section].ContentBox = rb;
          k.Fragments[R].ParentIndex = section;
        }
        if (T.Width() > 0 && k.Fragments[R].ContentBox.Height() > 0)
          TablesAddCells(AWork, r, R, widths, offsets, s);
      }
    }
    // end is at least g + 1, so the loop moves on even after a run that was passed over.
    g = end;
  }
}

} // namespace kivHtml
