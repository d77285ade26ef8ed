/*
 * Works out how wide and tall tables should be when their rows arrive as separate layout blocks.
 * Neighbouring rows with the same table key are gathered into a run, and the run's cached metrics
 * are used if there are any. Otherwise the run becomes a table model, its columns are solved with
 * and without the declared widths, and the two solutions are condensed into one preferred width
 * from which the column widths follow. Figures for a group are merged by maximum, so a later run
 * of the same table can raise them but not lower them. The remaining routines are small rules on
 * widths, cells and text that take all their input as parameters.
 */
#include "html/scene/kivHtml.SceneAutoTables.h"

#include <algorithm>
#include <cmath>

#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneFastTable.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.SceneTableMetrics.h"
#include "html/scene/kivHtml.TokenDraw.h"
#include "html/text/kivHtml.InlineLayout.h"

namespace kivHtml {

// Keys that differ only in ASCII case or outer blanks share one map entry, so a lookup in the
// finished map has to go through this function too.
QString TableGroupMetricsMapKey(const QString &ATableKey) { return AsciiLower(TrimAscii(ATableKey)); }

bool IsFitContentTable(const THtmlLayoutBlock &ABlock)
{
  return ABlock.WidthIntrinsicSize.Kind == THtmlIntrinsicSizeKind::misFitContent;
}

bool IsFloatedBlock(const THtmlLayoutBlock &ABlock)
{
  return ABlock.FloatKind == THtmlFloatKind::mfLeft || ABlock.FloatKind == THtmlFloatKind::mfRight;
}

// Tells whether a group has been solved before. The grid minimum and the intrinsic width do not
// count, so a group holding only those is still treated as unsolved.
bool TableGroupMetricsHaveWidths(const THtmlTableGroupMetrics &AMetrics)
{
  return AMetrics.PreferredWidth > 0 || AMetrics.SoftPreferredWidth > 0 || AMetrics.ContentPreferredWidth > 0 ||
         !AMetrics.ColumnWidths.isEmpty();
}

// The solution is reset first so that nothing from an earlier solve carries over. Passing the same
// AMeasures to several solves of one model lets them share cell measurements.
void SolveSceneTableColumnWidths(const THtmlTableModel &AModel, const THtmlLayoutBlock &AFirstRow,
                                 THtmlTableWidthMetrics &ASolution, float AAvailableWidth,
                                 const std::shared_ptr<THtmlTableCellMeasures> &AMeasures)
{
  ASolution = THtmlTableWidthMetrics();
  SolveTableColumnWidths(GetSharedTableIntrinsicContext(), AModel, AFirstRow, ASolution, KHtmlTableWidthLimit,
                         AAvailableWidth, AMeasures);
}

void SolveSceneTableLayoutWidths(const THtmlTableModel &AModel, int AColumnCount, const THtmlTableWidths &AColumnHints,
                                 THtmlTableWidths &AWidths, bool APresentation, bool AFixed, float ASpacing,
                                 float AInnerWidth, const std::shared_ptr<THtmlTableCellMeasures> &AMeasures)
{
  AWidths.clear();
  SolveTableLayoutWidths(GetSharedTableIntrinsicContext(), AModel, AColumnCount, AWidths, KHtmlTableWidthLimit,
                         APresentation, AFixed, ASpacing, AColumnHints, AInnerWidth, AMeasures);
}

float SceneCellIntrinsicMinWidth(const THtmlLayoutCell &ACell)
{
  return CellIntrinsicMinWidth(*GetSharedTableIntrinsicContext(), ACell, KHtmlTableWidthLimit);
}

float SceneCellIntrinsicPreferredWidth(const THtmlLayoutCell &ACell)
{
  return CellIntrinsicPreferredWidth(*GetSharedTableIntrinsicContext(), ACell, KHtmlTableWidthLimit);
}

// The share of the width that the columns claim, from 0 to 1: the larger of the summed percent
// hints and the largest single minimum hint. Hints of 30 and 40 with a minimum of 80 give 0.8.
float TableColumnPercentShare(const THtmlLayoutBlock &ABlock)
{
  float sum = 0, maxMin = 0;
  for (float v : ABlock.TableColumnPercentHints)
    sum += v;
  for (float v : ABlock.TableColumnMinPercentHints)
    maxMin = std::max(maxMin, v);
  const float share = std::max(sum, maxMin) / 100.0f;
  // Written as a negation so that a NaN sum also ends up as 0.
  if (!(share > 0))
    return 0;
  // Hints may add up to more than 100, for example 80 and 50, which counts as the full width.
  return std::min(share, 1.0f);
}

// A presentation table that nothing sizes: no float, no fixed layout, no width or minimum width,
// and columns claiming at most 35 percent. ComputePreferredTableWidth lets such a table grow
// towards its unwrapped content width.
bool IsSoftPresentationTable(const THtmlLayoutBlock &ABlock, float APercentShare)
{
  return ABlock.TableIsPresentation && !IsFloatedBlock(ABlock) && !ABlock.TableLayoutFixed && ABlock.WidthPx <= 0 &&
         ABlock.WidthPercent <= 0 && ABlock.MinWidthPx <= 0 && ABlock.MinWidthPercent <= 0 && APercentShare <= 0.35f;
}

// The floor wins over the available width. A data table with minimum 50 and preferred width 300
// gets 200 when 200 is available, but 80 when only 60 is. Without a known available width the
// result is the floor, not the preferred width.
float ClampFloatTableWidth(const THtmlLayoutBlock &ABlock, float APreferred, float AMinimum, float AAvailable)
{
  const float e = std::max(AMinimum, ABlock.TableIsPresentation ? 24.0f : 80.0f);
  if (AAvailable <= 0)
    return e;
  return std::max(std::min(std::max(APreferred, e), AAvailable), e);
}

// Looks for a table of two to four columns that uses less than 85 percent of the space and has
// both a wide cell and a padded, unsized cell with content. With 600 available, the used width
// must be below 510 and the wide cell at least 180. One cell can meet both conditions through its
// minimum width.
bool IsPaddedMultiColumnPresentationTable(const THtmlLayoutBlock &ABlock, const THtmlTableModel &AModel,
                                          const THtmlTableWidthMetrics &AWidthMetrics, float AAvailable)
{
  if (!ABlock.TableIsPresentation || ABlock.TableLayoutFixed || IsFloatedBlock(ABlock) || ABlock.WidthPx > 0 ||
      ABlock.WidthPercent > 0)
    return false;
  if (AModel.ColumnCount < 2 || AModel.ColumnCount > 4 || !(AAvailable > 0) ||
      !(AWidthMetrics.UsedWidth < 0.85f * AAvailable))
    return false;
  bool wide = false, padded = false;
  for (const THtmlTableModelCell &mc : AModel.Cells) {
    const THtmlLayoutCell &cell = TableModelCellItem(AModel, mc);
    if (cell.IsSpanContinuation)
      continue;
    if (cell.WidthPx >= 0.3f * AAvailable || cell.MinWidthPx >= 0.3f * AAvailable)
      wide = true;
    if (cell.WidthPx <= 0 && cell.WidthPercent <= 0 && cell.PaddingLeft + cell.PaddingRight >= 32 &&
        (!IsBlankText(cell.ContentHtml) || !IsBlankText(cell.NestedHtml)))
      padded = true;
    if (wide && padded)
      return true;
  }
  return false;
}

int TableBlockColumnCount(const THtmlLayoutBlock &ABlock)
{
  // Limited before the conversion to int, so a huge cell list cannot overflow it.
  int a = int(std::min<qsizetype>(ABlock.Cells.size(), KHtmlTableMaxColumnSpan));
  for (const THtmlLayoutCell &cell : ABlock.CellItems) {
    // Added in 64 bits because a large index plus a large span could overflow int. A cell at index
    // 2 with span 3 reaches column 5; a negative index counts as 0 and a missing span as 1.
    const int64_t e = int64_t(std::max(cell.ColumnIndex, 0)) + std::max(cell.ColSpan, 1);
    a = int(std::min<int64_t>(std::max<int64_t>(a, e), KHtmlTableMaxColumnSpan));
  }
  return ClampTableColumnCount(std::max(ABlock.TableColumnCount, a));
}

// Merges element by element and keeps the longer tail: 100, 50 merged with 80, 60, 30 gives 100,
// 60, 30.
void MaxSingleArrays(THtmlTableWidths &ATarget, const THtmlTableWidths &ASource)
{
  if (ASource.isEmpty())
    return;
  if (ATarget.size() < ASource.size())
    ATarget.resize(ASource.size(), 0.0f);
  for (qsizetype i = 0; i < ASource.size(); ++i)
    ATarget[i] = std::max(ATarget[i], ASource[i]);
}

// Keeps the proportions: 100 and 300 scaled to 200 become 50 and 150. The floor of 1 per column
// can push the sum slightly above ATotal. Without a positive total or sum the widths are returned
// unscaled.
void ScaleColumnWidthsToTotal(const THtmlTableWidths &AWidths, THtmlTableWidths &AScaled, float ATotal)
{
  AScaled = AWidths;
  if (AScaled.isEmpty() || !(ATotal > 0))
    return;
  float sum = 0;
  for (float w : AScaled)
    sum += w;
  if (!(sum > 0))
    return;
  for (float &w : AScaled)
    w = std::max(ATotal / sum * w, 1.0f);
}

// AT of 0 gives AA and 1 gives AB, so 100 and 200 at 0.25 give 125. Lists of different length
// cannot be paired, and AA is returned unchanged.
void BlendColumnWidths(const THtmlTableWidths &AA, const THtmlTableWidths &AB, THtmlTableWidths &AResult, float AT)
{
  AResult = AA;
  if (AA.size() != AB.size())
    return;
  // Clamping alone would let NaN through; any non-finite factor, infinity included, becomes 0.
  const float t = std::clamp(std::isfinite(AT) ? AT : 0.0f, 0.0f, 1.0f);
  for (qsizetype i = 0; i < AResult.size(); ++i)
    AResult[i] = std::max((1 - t) * AA[i] + t * AB[i], 1.0f);
}

QString FormatSingleList(const THtmlTableWidths &AValues)
{
  QString s;
  for (qsizetype i = 0; i < AValues.size(); ++i) {
    if (i > 0)
      s += QLatin1Char(',');
    s += QString::asprintf("%.2f", double(AValues[i]));
  }
  return s;
}

QString CellTextSnippet(const THtmlLayoutCell &ACell)
{
  QString t = BuildCellPlainText(ACell);
  for (QChar &c : t)
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
      c = QLatin1Char(' ');
  // Trimmed before the cut, so leading blanks do not use up the 60 characters.
  return TrimAscii(t).left(60);
}

// Lays the cell's runs out as paragraphs purely to learn their height, and remembers it per cell
// and width. The tokens, the truncation flag and the break token are discarded.
float MeasureCellParagraphHeight(const THtmlLayoutCell &ACell, float AWidth)
{
  const QString key = MakeCellParagraphsKey(ACell, AWidth);
  float cached = 0;
  if (TryGetTextMeasureValue(key, cached))
    return cached;
  THtmlParagraphs paragraphs;
  BuildHtmlParagraphs(ACell.Runs, paragraphs);
  // An empty cell returns before the store, so its 0 is not cached.
  if (paragraphs.isEmpty())
    return 0;
  const float fontSize = ACell.FontSize > 0 ? ACell.FontSize : 13.0f;
  // The declared height less the vertical padding, never negative, is what the clip rule gets to
  // work with.
  const float clip = CellClipHeight(ACell, std::max(ACell.HeightPx - ACell.PaddingTop - ACell.PaddingBottom, 0.0f));
  const TRectF rect{0, 0, std::max(AWidth, 24.0f), 10000};
  const THtmlTextFlowExclusions none;
  THtmlTextLayoutTokens tokens;
  float height = 0;
  if (clip > 0) {
    bool truncated = false;
    THtmlTextLayoutBreakToken breakToken;
    LayoutHtmlParagraphsCore(GetSharedTextLayoutMetrics(), paragraphs, rect, fontSize, ACell.FontFamily,
                             ACell.FontColor, ACell.Align, 0, none, height, ACell.LineHeight, tokens, truncated,
                             breakToken, clip, false, THtmlTextLayoutStart());
  } else {
    LayoutHtmlParagraphs(GetSharedTextLayoutMetrics(), paragraphs, rect, fontSize, ACell.FontFamily, ACell.FontColor,
                         ACell.Align, 0, none, height, ACell.LineHeight, tokens);
  }
  StoreTextMeasureValue(key, height);
  return height;
}

// Takes the first positive figure: the solve's own preferred widths, its used width, then the
// group's widths if AUseGroup is set. The group's PreferredWidth is the last resort whatever the
// flag says.
float PreferredWidthFromMetrics(const THtmlTableWidthMetrics &W, const THtmlTableGroupMetrics &G, bool AUseGroup)
{
  float r = std::max({W.IntrinsicPreferredWidth, W.SoftPreferredWidth, W.ContentPreferredWidth});
  if (r <= 0)
    r = W.UsedWidth;
  if (r <= 0 && AUseGroup)
    r = std::max({G.SoftPreferredWidth, G.IntrinsicPreferredWidth, G.ContentPreferredWidth});
  if (r <= 0)
    r = G.PreferredWidth;
  return r;
}

// Picks a width between the lower bound h and the content width l, with m as a cap; X is the
// available width. For a plain data table with h 200, content 300, used width 400 and no group,
// the result is 200 + 0.82 * 100 = 282, or 250 if only 250 is available.
float ComputePreferredTableWidth(const THtmlLayoutBlock &B, const THtmlTableWidthMetrics &W,
                                 const THtmlTableGroupMetrics &G, float X, bool AUseGroup)
{
  const float s = TableColumnPercentShare(B);
  const bool soft = IsSoftPresentationTable(B, s);
  float h = std::max(W.IntrinsicPreferredWidth, W.SoftPreferredWidth);
  const float g = W.ContentPreferredWidth > 0 ? W.ContentPreferredWidth : W.UsedWidth;
  float l = std::max(g, h);
  // Adds 6 percent, at least 4, to the unwrapped content width: 200 becomes 212 and 50 becomes 54.
  if (soft)
    l = std::max(W.MaxContentWidth + std::max(0.06f * W.MaxContentWidth, 4.0f), l);
  float m = std::max(std::min(l, W.UsedWidth), h);
  if (soft && l > h)
    m = std::max(l, m);
  if (AUseGroup) {
    const float o = std::max(std::max(G.IntrinsicPreferredWidth, G.SoftPreferredWidth), h);
    const float r = G.ContentPreferredWidth > 0 ? G.ContentPreferredWidth : G.PreferredWidth;
    if (r > 0)
      l = std::max(r, l);
    h = o;
    if (G.PreferredWidth > 0) {
      if (soft)
        m = std::max(l, m);
      else
        m = std::max(std::min(0.3f * G.PreferredWidth + 0.7f * m, l), h);
    }
  }
  // Fit-content tables leave here with their widest figure plus a little slack. X is applied last
  // and so wins even over the minimum widths.
  if (IsFitContentTable(B)) {
    const float r = std::max(std::max(l, W.MaxContentWidth), std::max(W.GridMinWidth, W.MinWidth));
    return std::min(r + std::max(0.06f * r, 4.0f), X);
  }
  if (IsFloatedBlock(B) && B.WidthPx <= 0 && B.WidthPercent <= 0 && !B.TableLayoutFixed)
    return ClampFloatTableWidth(B, PreferredWidthFromMetrics(W, G, AUseGroup), std::max(W.GridMinWidth, W.MinWidth),
                                X);
  float u;
  // Only the presence of a declared width matters here, not its value: such a table starts from
  // all of X.
  if (B.WidthPx > 0 || B.WidthPercent > 0 || B.TableLayoutFixed) {
    u = std::max(X, W.MinWidth);
  } else {
    float v = h + 0.82f * (l - h);
    if (B.TableIsPresentation) {
      if (soft && h < l)
        v = std::max(l, v);
      v = std::max((0.88f + 0.08f * s) * W.UsedWidth, v);
      if (AUseGroup && G.PreferredWidth > 0)
        v = std::max(std::min(0.7f * W.UsedWidth + 0.3f * G.PreferredWidth, X), v);
    }
    u = std::max(std::min(v, m), h);
  }
  // Tables claiming 60, 80 or 95 percent are raised to 92, 96 or 100 percent of the used width.
  // With 500 used, that is 460, 480 or 500. Each step can only raise the width, within X.
  if (B.TableIsPresentation) {
    if (B.WidthPercent >= 60 || s >= 0.6f)
      u = std::max(std::min(0.92f * W.UsedWidth, X), u);
    if (B.WidthPercent >= 80 || s >= 0.8f)
      u = std::max(std::min(0.96f * W.UsedWidth, X), u);
    if (B.WidthPercent >= 95 || s >= 0.95f)
      u = std::max(std::min(W.UsedWidth, X), u);
  }
  const float floorW = std::max(h, W.MinWidth);
  u = std::max(u, std::max(floorW, 80.0f));
  // This limit comes after the floor of 80 and overrides it: with X 60 and floorW 40, the result
  // is 60. Only floorW may exceed X.
  u = std::min(u, std::max(std::min(std::max(u, l), X), floorW));
  return u;
}

void ComputeTableGroupMetrics(THtmlTableGroupMetrics &M, const THtmlLayoutBlocks &ARows, const THtmlTableModel &AModel,
                              float AWidth, const THtmlLayoutBlock &AFirstRow)
{
  // Updated before the early return, so the count still grows for a group that keeps its widths.
  M.ColumnCount = std::max({M.ColumnCount, int(AModel.ColumnCount), TableBlockColumnCount(AFirstRow)});
  // A fixed layout keeps the widths of the table's first row.
  if (AFirstRow.TableLayoutFixed && AFirstRow.TableRowIndex >= 1 && TableGroupMetricsHaveWidths(M))
    return;
  // A copy without declared and maximum widths shows what the content needs by itself. It supplies
  // the grid minimum and intrinsic width; the solve of the real row supplies the soft and content
  // widths.
  THtmlLayoutBlock unsized = AFirstRow;
  unsized.WidthPx = 0;
  unsized.WidthPercent = 0;
  unsized.MaxWidthPx = 0;
  unsized.MaxWidthPercent = 0;
  THtmlTableWidthMetrics U, C;
  const auto measures = std::make_shared<THtmlTableCellMeasures>();
  SolveSceneTableColumnWidths(AModel, unsized, U, AWidth, measures);
  SolveSceneTableColumnWidths(AModel, AFirstRow, C, AWidth, measures);
  M.GridMinWidth = std::max(M.GridMinWidth, std::min(U.GridMinWidth, KHtmlTableWidthLimit));
  M.IntrinsicPreferredWidth = std::max(M.IntrinsicPreferredWidth, std::min(U.IntrinsicPreferredWidth, KHtmlTableWidthLimit));
  M.SoftPreferredWidth = std::max(M.SoftPreferredWidth, std::min(C.SoftPreferredWidth, AWidth));
  M.ContentPreferredWidth = std::max(M.ContentPreferredWidth, std::min(C.ContentPreferredWidth, AWidth));
  // M is passed after the merges above, so the group's flag and figures already include this
  // solve.
  const float P = ComputePreferredTableWidth(AFirstRow, C, M, AWidth, TableGroupMetricsHaveWidths(M));
  M.PreferredWidth = std::max(M.PreferredWidth, std::min(P, AWidth));
  THtmlTableWidths widths;
  SolveSceneTableLayoutWidths(AModel, M.ColumnCount, AFirstRow.TableColumnHints, widths, AFirstRow.TableIsPresentation,
                              AFirstRow.TableLayoutFixed, AFirstRow.TableCellSpacing,
                              std::min(std::max(P, 80.0f), AWidth), measures);
  MaxSingleArrays(M.ColumnWidths, widths);
  float sum = 0;
  for (const THtmlLayoutBlock &row : ARows) {
    // The height is an estimate from declared heights, padding and images; text is not measured. A
    // 40 high image with padding of 5 above and below needs 50.
    float rh = std::max(std::max(row.HeightPx, 0.0f), row.PaddingTop + row.PaddingBottom);
    for (const THtmlLayoutCell &cell : row.CellItems) {
      const float pads = cell.PaddingTop + cell.PaddingBottom;
      rh = std::max(rh, std::max(std::max(cell.HeightPx, 0.0f), pads));
      if (cell.ImageHeight > 0)
        rh = std::max(rh, cell.ImageHeight + pads);
    }
    sum += rh;
  }
  // Three rows have two gaps. Spacing alone does not give a table a height.
  if (ARows.size() >= 2 && sum > 0)
    sum += float(ARows.size() - 1) * AFirstRow.TableCellSpacing;
  sum = std::max(sum, std::max(AFirstRow.TableMinHeightPx, AFirstRow.TableHeightPx));
  if (sum > 0)
    M.PreferredHeight = std::max(M.PreferredHeight, sum);
}

THtmlTableGroupMetricsMap BuildAutoTableMetrics(const THtmlLayoutBlocks &ABlocks, bool AIncludeSingleColumnStacks,
                                                float AWidth)
{
  THtmlTableGroupMetricsMap result;
  qsizetype i = 0;
  const qsizetype n = ABlocks.size();
  while (i < n) {
    const THtmlLayoutBlock &first = ABlocks[i];
    if (first.Kind != THtmlLayoutBlockKind::mlbTableRow || IsBlankText(first.TableKey)) {
      ++i;
      continue;
    }
    // Only neighbouring rows form a run. Another block in between starts a second run, even for
    // the same table key.
    qsizetype end = i + 1;
    while (end < n && ABlocks[end].Kind == THtmlLayoutBlockKind::mlbTableRow &&
           SameTextAscii(ABlocks[end].TableKey, first.TableKey))
      ++end;
    const THtmlLayoutBlocks rows = ABlocks.mid(i, end - i);
    const QString mapKey = TableGroupMetricsMapKey(first.TableKey);
    const QString cacheKey = MakeTableMetricsKey(rows, AWidth);
    THtmlTableGroupMetrics metrics;
    if (TryGetCachedTableMetrics(cacheKey, metrics)) {
      result.insert(mapKey, metrics);
    } else {
      THtmlTableModel model;
      BuildHtmlTableModel(rows, model);
      if (AIncludeSingleColumnStacks || !IsSingleColumnStack(first, model)) {
        // Starts from what an earlier run of this table left in the map, or from empty metrics, so
        // that the maxima build up across runs.
        metrics = result.value(mapKey);
        metrics.Model = model;
        ComputeTableGroupMetrics(metrics, rows, model, AWidth, first);
        StoreTableMetrics(cacheKey, metrics);
        result.insert(mapKey, metrics);
      }
    }
    i = end;
  }
  return result;
}

} // namespace kivHtml
