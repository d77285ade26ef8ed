/*
 * Lays out a table that is one column of single cells: it settles the used width, places the table
 * beside or inside its margins, stacks the rows and records the result in one solved layout. A
 * check on the table model comes first, and a table that does not qualify leaves the layout empty
 * and the answer false. The cell arrays are built last, because they are derived from the rows,
 * row rectangles, column widths and spacing already in the layout. That last step also handles
 * several columns and spans, so it must not assume a single column.
 */
#include "html/scene/kivHtml.SceneFastTable.h"

#include <algorithm>
#include <cmath>

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneAutoTables.h"
#include "html/scene/kivHtml.SceneBlockBox.h"
#include "html/scene/kivHtml.SceneCells.h"
#include "html/scene/kivHtml.SceneIntrinsic.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.TablePaintModel.h"
#include "html/text/kivHtml.InlineLayout.h"
#include "html/text/kivHtml.TableRowHeights.h"

namespace kivHtml {

// Checks the table as a whole on its first row, then each cell, then the number of cells per row.
// A single cell that fails rejects the table.
bool IsSingleColumnStack(const THtmlLayoutBlock &F, const THtmlTableModel &AModel)
{
  if (AModel.ColumnCount != 1 || AModel.Rows.isEmpty() || AModel.Cells.isEmpty())
    return false;
  if (!IsBlankText(F.BackgroundImageUrl) || F.HasShadow || F.SectionKind != THtmlLayoutSectionKind::mlsNone ||
      F.OverflowHidden || F.VisibilityHidden)
    return false;
  if (!(F.TableIsPresentation || F.WidthPx > 0 || F.WidthPercent >= 90 || (F.MarginLeftAuto && F.MarginRightAuto)))
    return false;
  // A maximum width alone counts as sized here, a minimum width does not. Sized tables skip the
  // content checks in the loop below.
  const bool sized = F.WidthPx > 0 || F.WidthPercent > 0 || F.MaxWidthPx > 0 || F.MaxWidthPercent > 0;
  const qsizetype rowCount = AModel.Rows.size();
  QList<int> perRow(rowCount, 0);
  for (const THtmlTableModelCell &mc : AModel.Cells) {
    const THtmlLayoutCell &cell = TableModelCellItem(AModel, mc);
    if (mc.ColumnIndex != 0 || TableModelClampColSpan(mc.Cell.ColSpan) != 1 ||
        TableModelClampRowSpan(mc.Cell.RowSpan) != 1 || cell.IsSpanContinuation || mc.LastRowIndex != mc.RowIndex ||
        mc.RowIndex < 0 || mc.RowIndex >= rowCount)
      return false;
    if (!sized) {
      if (!IsBlankText(cell.ContentHtml) || !IsBlankText(cell.NestedHtml) || !IsBlankText(cell.BackgroundImageUrl))
        return false;
      if (!IsSpacerCell(cell) && !IsBareImageCell(cell))
        return false;
      if (!IsBlankText(GetCellStructuredHtml(cell)))
        return false;
    }
    // The range check above is what makes this index valid.
    ++perRow[mc.RowIndex];
  }
  // Catches rows that are doubled or left out: two cells in row 0 and none in row 1 count as 2 and
  // 0, although the total matches the number of rows.
  for (int n : perRow)
    if (n != 1)
      return false;
  return true;
}

// Returns the largest width a cell needs for an image without any stated width, with the cell's
// horizontal chrome added, or 0 if no cell has one. An image 600 wide in a cell with 20 of chrome
// gives 620, unless the table width limit is lower.
float WidestUnsizedCellImage(const THtmlTableModel &AModel)
{
  float best = 0;
  for (const THtmlTableModelCell &mc : AModel.Cells) {
    const THtmlLayoutCell &cell = TableModelCellItem(AModel, mc);
    if (IsBlankText(cell.ImageUrl) || cell.ImageWidth > 0 || cell.ImageWidthPercent > 0 || cell.ImageMaxWidthPx > 0 ||
        cell.ImageMaxWidthPercent > 0 || cell.OverflowHidden)
      continue;
    float w = 0, h = 0;
    ResolveInlineImageDimensions(cell.ImageUrl, 0, 0, w, h);
    // Written as negated comparisons so that a NaN size is skipped along with zero and negative
    // ones.
    if (!(w > 0) || !(h > 0))
      continue;
    // An image that resolves to 16 by 16 does not count towards the width.
    if (std::fabs(w - 16) <= 0.01f && std::fabs(h - 16) <= 0.01f)
      continue;
    best = std::max(best, std::min(CellHorizontalChrome(cell) + w, KHtmlTableWidthLimit));
  }
  return best;
}

// Searches the cell markup as plain text, without parsing it. The match does not tell attributes
// from style properties, so max-width:100% counts as well.
bool HasFullWidthCell(const THtmlTableModel &AModel)
{
  for (const THtmlTableModelCell &mc : AModel.Cells) {
    const QString html = GetCellStructuredHtml(TableModelCellItem(AModel, mc));
    if (html.isEmpty())
      continue;
    QString t;
    t.reserve(html.size());
    // Dropping blanks and lowering ASCII letters lets one pattern match several spellings: WIDTH =
    // "100%" becomes width="100%".
    for (QChar c : html) {
      if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
        continue;
      t += QChar(AsciiLowerChar(c.unicode()));
    }
    if (t.contains(QLatin1StringView("width=\"100%\"")) || t.contains(QLatin1StringView("width='100%'")) ||
        t.contains(QLatin1StringView("width=100%")) || t.contains(QLatin1StringView("width:100%")))
      return true;
  }
  return false;
}

// Moves the rectangle without resizing it. Left wins over right and top over bottom; a right
// offset of 5 with no left offset moves the cell by -5.
void ApplyCellRelativeOffset(const TRectF &ARect, const THtmlLayoutCell &ACell, TRectF &AResult)
{
  AResult = ARect;
  if (ACell.PositionKind != THtmlPositionKind::mpRelative)
    return;
  const float dx = ACell.HasPositionLeft ? ACell.PositionLeftPx : (ACell.HasPositionRight ? -ACell.PositionRightPx : 0.0f);
  const float dy = ACell.HasPositionTop ? ACell.PositionTopPx : (ACell.HasPositionBottom ? -ACell.PositionBottomPx : 0.0f);
  AResult.Left += dx;
  AResult.Right += dx;
  AResult.Top += dy;
  AResult.Bottom += dy;
}

// Lays the cell's text out against a fixed content height and reports whether it was cut off. The
// return value equals AHasBreak, and the token is an empty one whenever the answer is false.
bool TryCellTextBreak(const THtmlLayoutCell &ACell, const QString &ACellText, const TRectF &ARect,
                      THtmlTextLayoutBreakToken &ABreakToken, bool &AHasBreak)
{
  ABreakToken = THtmlTextLayoutBreakToken();
  AHasBreak = false;
  if (!(ARect.Width() > 0) || !(ARect.Height() > 0) || !IsBlankText(ACell.ImageUrl) || !IsBlankText(ACell.NestedHtml) ||
      !IsBlankText(ACell.ContentHtml))
    return false;
  // The fixed height decides first: without one nothing is laid out.
  float fixed = 0;
  // A stated height wins over the rectangle: 60 with paddings of 10 and 10 leaves 40 for text. The
  // rectangle's own height serves only for a cell that hides its overflow.
  if (ACell.HeightPx > 0)
    fixed = std::max(ACell.HeightPx - ACell.PaddingTop - ACell.PaddingBottom, 0.0f);
  else if (ACell.OverflowHidden)
    fixed = std::max(ARect.Height() - ACell.PaddingTop - ACell.PaddingBottom, 0.0f);
  if (!(fixed > 0))
    return false;
  THtmlParagraphs paragraphs;
  if (RunsHaveContent(ACell.Runs)) {
    BuildHtmlParagraphs(ACell.Runs, paragraphs);
  } else {
    const QString text = TrimAscii(ACellText);
    if (!HasVisibleText(text))
      return false;
    BuildHtmlParagraphsForRun(BuildPlainCellTextRun(ACell, text), paragraphs);
  }
  if (paragraphs.isEmpty())
    return false;
  // The bottom lies 10000 below the cell's top instead of at its real edge; the height limit is
  // handed over separately as fixed.
  const TRectF rect{ARect.Left + ACell.PaddingLeft, ARect.Top + ACell.PaddingTop, ARect.Right - ACell.PaddingRight,
                    ARect.Top + 10000};
  if (!(rect.Width() > 0))
    return false;
  const THtmlTextFlowExclusions none;
  THtmlTextLayoutTokens tokens;
  float height = 0;
  bool truncated = false;
  LayoutHtmlParagraphsCore(GetSharedTextLayoutMetrics(), paragraphs, rect, ACell.FontSize > 0 ? ACell.FontSize : 13.0f,
                           ACell.FontFamily, ACell.FontColor, ACell.Align, ACell.TextIndent, none, height,
                           ACell.LineHeight, tokens, truncated, ABreakToken, fixed, false, THtmlTextLayoutStart());
  AHasBreak = truncated;
  // The layout call may have written to the token, so it is reset when nothing was cut off.
  if (!truncated)
    ABreakToken = THtmlTextLayoutBreakToken();
  return truncated;
}

// Fills four parallel arrays, in which one index means the same cell. They are cleared before the
// check for missing input, so an unsolved table ends up with none.
void BuildSolvedTableCells(THtmlSolvedTableLayout &L)
{
  L.Cells.clear();
  L.CellItems.clear();
  L.CellRects.clear();
  L.TableCells.clear();
  if (L.TableRows.isEmpty() || L.TableRowRects.isEmpty() || L.TableColumnWidths.isEmpty())
    return;
  const float spacing = std::max(L.TableCellSpacing, 0.0f);
  // Column starts relative to a row's left: every earlier column's width plus the spacing.
  const qsizetype cols = L.TableColumnWidths.size();
  // Holds one entry more than there are columns. Widths 100 and 50 with spacing 4 give starts 0,
  // 104 and 158.
  QList<float> starts(cols + 1, 0.0f);
  for (qsizetype c = 0; c < cols; ++c)
    starts[c + 1] = starts[c] + L.TableColumnWidths[c] + spacing;
  const qsizetype n = L.TableModel.Cells.size();
  L.Cells.reserve(n);
  L.CellItems.reserve(n);
  L.CellRects.reserve(n);
  L.TableCells.reserve(n);
  for (const THtmlTableModelCell &mc : L.TableModel.Cells) {
    // A skipped cell is left out of all four arrays, so they stay aligned with each other but may
    // no longer match positions in the model; CellIndex keeps the model's own number.
    if (mc.RowIndex < 0 || mc.RowIndex >= L.TableRows.size() || mc.LastRowIndex < 0 ||
        mc.LastRowIndex >= L.TableRowRects.size() || mc.RowIndex >= L.TableRowRects.size())
      continue;
    const int span = std::max(TableModelClampColSpan(mc.Cell.ColSpan), 1);
    const float width = SumTableRowHeights(L.TableColumnWidths, mc.ColumnIndex, span, spacing);
    const TRectF &rowRect = L.TableRowRects[mc.RowIndex];
    const float x = rowRect.Left + starts[std::min<qsizetype>(std::max(mc.ColumnIndex, 0), cols)];
    // A copy, because the padding is resolved into it for this width. That has to happen before
    // the text break check and the paint key, which both take the cell.
    THtmlLayoutCell cell = TableModelCellItem(L.TableModel, mc);
    ResolveLayoutCellPercentPadding(cell, width);
    const QString &text = TableModelCellText(L.TableModel, mc);
    TRectF rect;
    // The bottom comes from the last row the cell covers, so a cell spanning rows 0 to 2 reaches
    // the bottom of row 2.
    ApplyCellRelativeOffset(TRectF{x, rowRect.Top, x + width, L.TableRowRects[mc.LastRowIndex].Bottom}, cell, rect);
    THtmlPaintTableCellMeta meta;
    meta.RowIndex = mc.RowIndex;
    meta.LastRowIndex = mc.LastRowIndex;
    meta.ColumnIndex = mc.ColumnIndex;
    meta.CellIndex = mc.CellIndex;
    meta.ColSpan = span;
    meta.RowSpan = std::max(TableModelClampRowSpan(mc.Cell.RowSpan), 1);
    meta.Rect = rect;
    meta.TextSnippet = TrimAscii(text).left(160);
    meta.NestedHtmlLength = int(TrimAscii(QStringView(cell.NestedHtml)).size());
    meta.ImageUrl = cell.ImageUrl;
    meta.IsSpanContinuation = cell.IsSpanContinuation;
    bool hasBreak = false;
    TryCellTextBreak(cell, text, rect, meta.TextBreakToken, hasBreak);
    meta.HasTextBreakToken = hasBreak;
    meta.HasClippedText = hasBreak;
    meta.ContentResumeSignature = MakeCellPaintKey(cell, text);
    L.Cells.append(text);
    // The cell is moved away here, so everything read from it must be taken before.
    L.CellItems.append(std::move(cell));
    L.CellRects.append(rect);
    L.TableCells.append(std::move(meta));
  }
}

// Works from the first row's block for table-wide settings. B is the block's resolved width, q
// that width with a floor, r the width finally used and s the intrinsic width, if one was found.
bool SolveSingleColumnTableFast(const THtmlLayoutBlocks &ARows, IHtmlSceneViewer *AViewer,
                                const THtmlLayoutKernel &AKernel, int ABlockIndex, float AOuterWidth, float AOuterX,
                                float AAvailableWidth, float ATop, float AXOffset, THtmlSolvedTableLayout &L)
{
  L = THtmlSolvedTableLayout();
  if (ARows.isEmpty())
    return false;
  const THtmlLayoutBlock &F = ARows.first();
  L.TableRows = ARows;
  BuildHtmlTableModel(ARows, L.TableModel);
  if (!IsSingleColumnStack(F, L.TableModel)) {
    L = THtmlSolvedTableLayout();
    return false;
  }
  float content = 0, B = 0, X = 0;
  ResolveBlockBox(F, AKernel, ABlockIndex, content, B, X, AAvailableWidth, AXOffset);
  // The floor is lower for presentation tables: a resolved width of 10 becomes 24 there and 80
  // otherwise.
  const float q = F.TableIsPresentation ? std::max(B, 24.0f) : std::max(B, 80.0f);
  float r = q, s = 0;
  const float m = WidestUnsizedCellImage(L.TableModel);
  // An unsized image may push the table past its resolved width: q 300 and an image needing 620
  // give r 620.
  if (m > r) {
    r = m;
    s = m;
  }
  const bool autoMargin = F.MarginLeftAuto || F.MarginRightAuto;
  // Shrinks to content a presentation table that has no width but has an auto margin or floats. A
  // maximum width prevents this unless the percent share is below 0.6 and no cell asks for full
  // width.
  if (F.TableIsPresentation && F.WidthPx <= 0 && F.WidthPercent <= 0 && (autoMargin || IsFloatedBlock(F)) &&
      ((F.MaxWidthPx <= 0 && F.MaxWidthPercent <= 0) ||
       (TableColumnPercentShare(F) < 0.6f && !HasFullWidthCell(L.TableModel)))) {
    THtmlTableWidthMetrics M;
    SolveSceneTableColumnWidths(L.TableModel, F, M, std::max(AAvailableWidth, q));
    // Replaces any image width held in s.
    s = ComputePreferredTableWidth(F, M, THtmlTableGroupMetrics(), q, false);
    if (M.MaxContentWidth > 0)
      s = std::min(std::max(M.MaxContentWidth, M.MinWidth), s);
    if (s > 0) {
      const float lo = std::max(M.MinWidth, 24.0f);
      // With q 600, minimum 50 and s 200 the table becomes 200 wide. A minimum of 700 would win
      // over q and give 700.
      r = std::min(std::max(s, lo), std::max(q, lo));
    }
  }
  float ox = AXOffset, avail = AAvailableWidth, rm = F.MarginRight;
  // A table wider than its space is placed against the outer box instead. The right margin is
  // already taken off avail there, so rm is zeroed to avoid subtracting it twice.
  if (r > AAvailableWidth + 0.5f) {
    ox = std::max(F.MarginLeft, 0.0f) + AOuterX;
    avail = std::max(AOuterWidth - std::max(F.MarginLeft, 0.0f) - std::max(F.MarginRight, 0.0f), AAvailableWidth);
    rm = 0;
  }
  float x;
  // The order decides: a float side comes before auto margins, and those before text alignment.
  // Where free space is computed it is held at 0 or more, so a table that is too wide starts at
  // ox.
  if (F.FloatKind == THtmlFloatKind::mfRight)
    x = ox + std::max(avail - rm - r, 0.0f);
  else if (F.FloatKind == THtmlFloatKind::mfLeft)
    x = X;
  else if (F.MarginLeftAuto && F.MarginRightAuto)
    x = ox + std::max((avail - r) / 2, 0.0f);
  else if (F.MarginLeftAuto)
    x = ox + std::max(avail - rm - r, 0.0f);
  else if (F.TableIsPresentation && !F.MarginRightAuto &&
           (F.WidthPx > 0 || F.WidthPercent > 0 || F.MinWidthPx > 0 || F.MinWidthPercent > 0 || F.MaxWidthPx > 0 ||
            F.MaxWidthPercent > 0)) {
    if (F.TextAlign == THtmlTextAlign::mtaCenter)
      x = ox + std::max((avail - r) / 2, 0.0f);
    else if (F.TextAlign == THtmlTextAlign::mtaRight)
      x = ox + std::max(avail - r, 0.0f);
    else
      x = X;
  } else {
    x = X;
  }
  const float spacing = std::max(F.TableCellSpacing, 0.0f);
  // Spacing counts on both outer sides: width 600, paddings 10 and 10 and spacing 4 leave a column
  // of 572.
  const float hc = std::max(F.TablePaddingLeft, 0.0f) + std::max(F.TablePaddingRight, 0.0f) + 2 * spacing;
  const float vc = std::max(F.TablePaddingTop, 0.0f) + std::max(F.TablePaddingBottom, 0.0f) + 2 * spacing;
  const float cellLeft = x + std::max(F.TablePaddingLeft, 0.0f) + spacing;
  const float cw = std::max(r - hc, 1.0f);
  L.TableCellSpacing = F.TableCellSpacing;
  L.TableBorderCollapse = F.TableBorderCollapse;
  L.TableKey = F.TableKey;
  L.TableColumnWidths = {cw};
  const qsizetype rows = L.TableModel.Rows.size();
  THtmlTableWidths heights(rows, 0.0f);
  for (const THtmlTableModelCell &mc : L.TableModel.Cells) {
    const THtmlLayoutCell &cell = TableModelCellItem(L.TableModel, mc);
    QImage bitmap;
    const float h = AViewer != nullptr && !IsBlankText(cell.ImageUrl) &&
                            TryGetViewerCachedBitmap(AViewer, cell.ImageUrl, bitmap)
                        ? MeasureCellContentHeightWithBitmap(cell, bitmap, cw)
                        : MeasureCellContentHeight(cell, cw);
    // Starting from 0, the maximum also keeps a row's height from going negative.
    heights[mc.RowIndex] = std::max(heights[mc.RowIndex], h);
  }
  // The target is for the whole table, so paddings and outer spacing come off before it is shared
  // among the rows.
  const float target = std::max(F.TableMinHeightPx, F.TableHeightPx);
  DistributeExtraTableHeight(heights, F.TableCellSpacing, std::max(target - vc, 0.0f));
  float total = 0;
  for (float h : heights)
    total += h;
  if (rows >= 2)
    total += float(rows - 1) * F.TableCellSpacing;
  total = std::max(target, total + vc);
  L.Rect = TRectF{x, ATop, x + r, ATop + total};
  float y = ATop + std::max(F.TablePaddingTop, 0.0f) + spacing;
  L.TableRowRects.reserve(rows);
  for (qsizetype k = 0; k < rows; ++k) {
    // If the model has more rows than the input has blocks, the last block stands in for the rest.
    const int src = k < ARows.size() ? int(k) : int(ARows.size() - 1);
    L.TableRowRects.append(OffsetRelativePaintRect(TRectF{cellLeft, y, cellLeft + cw, y + heights[k]}, ARows[src]));
    // Advances by the row's height and not from the stored rectangle, so a row shifted by relative
    // positioning does not move the rows beneath it.
    y += heights[k] + F.TableCellSpacing;
  }
  BuildSolvedTableCells(L);
  THtmlPaintTableSolverTrace &t = L.SolverTrace;
  t.TableKey = F.TableKey;
  // The intrinsic label needs a gain of more than 8: q 300 with s 620 gets it, with s 305 it does
  // not.
  t.WidthSource = s > q + 8 ? QStringLiteral("single-column-fast-path-intrinsic") : QStringLiteral("single-column-fast-path");
  t.AvailableWidth = AAvailableWidth;
  t.EffectiveBlockWidth = B;
  t.TableAvailableWidth = std::max(r, q);
  t.PreferredWidth = t.GridMinWidth = t.IntrinsicPreferredWidth = t.SoftPreferredWidth = t.ContentPreferredWidth =
      t.UsedWidth = r;
  t.UsedMeasuredHeights = AViewer == nullptr;
  t.RowHeights = heights;
  return true;
}

} // namespace kivHtml
