/*
 * Turns a run of table-row blocks into a placed table: first the table width, then column widths,
 * row heights and cell boxes, each step building on the ones before. The solve fills a
 * THtmlSolvedTableLayout, which ApplySolvedTableToPaintItem copies into the paint item. Beside it,
 * a store keeps solved items by block list and first index, so a caller can ask FindKeptTableRun
 * before solving and hand the finished item to KeepTableRun afterwards. Both calls need the same
 * place, since a kept run is used only when its place matches.
 */
#include "html/scene/kivHtml.SceneTables.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>

#include "html/css/kivHtml.CssLengths.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.Log.h"
#include "html/scene/kivHtml.SceneBlockBox.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneFastTable.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneKeptDocuments.h"
#include "html/scene/kivHtml.SceneKeys.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"
#include "html/scene/kivHtml.TablePaintModel.h"
#include "html/text/kivHtml.TableRowHeights.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

namespace {

void GrowRect(TRectF &ARect, const TRectF &AOther)
{
  ARect.Left = std::min(ARect.Left, AOther.Left);
  ARect.Top = std::min(ARect.Top, AOther.Top);
  ARect.Right = std::max(ARect.Right, AOther.Right);
  ARect.Bottom = std::max(ARect.Bottom, AOther.Bottom);
}

void LogTableDiagnostics(const QString &AKey, const THtmlTableModel &AModel, const THtmlTableWidthMetrics &S, float TW,
                         const THtmlTableWidths &AWidths)
{
  const QString key = AKey.left(160);
  MailComponentLog(QStringLiteral("MAILHTML"),
                   QString::asprintf("auto-table metrics key=%s cols=%d min=%.2f intrinsic=%.2f soft=%.2f "
                                     "content=%.2f used=%.2f pref=%.2f solved=%s",
                                     qUtf8Printable(key), int(AModel.ColumnCount), double(S.GridMinWidth),
                                     double(S.IntrinsicPreferredWidth), double(S.SoftPreferredWidth),
                                     double(S.ContentPreferredWidth), double(S.UsedWidth), double(TW),
                                     qUtf8Printable(FormatSingleList(AWidths))));
  for (const THtmlTableModelCell &mc : AModel.Cells) {
    const THtmlLayoutCell &cell = TableModelCellItem(AModel, mc);
    MailComponentLog(QStringLiteral("MAILHTML"),
                     QString::asprintf("auto-table cell key=%s row=%d col=%d span=%d min=%.2f pref=%.2f "
                                       "widthPx=%.2f pct=%.2f text=\"%s\"",
                                       qUtf8Printable(key), int(mc.RowIndex), int(mc.ColumnIndex), int(cell.ColSpan),
                                       double(SceneCellIntrinsicMinWidth(cell)),
                                       double(SceneCellIntrinsicPreferredWidth(cell)), double(cell.WidthPx),
                                       double(cell.WidthPercent), qUtf8Printable(CellTextSnippet(cell))));
  }
}

} // namespace

void SolveTableBlockLayout(const THtmlLayoutBlocks &R, const THtmlTableGroupMetricsMap &AMetrics,
                           IHtmlSceneViewer *AViewer, THtmlSolvedTableLayout &L, int ABlockIndex,
                           const THtmlLayoutKernel &AKernel, float W, float AFastPathWidth, float E, float T, float X)
{
  L = THtmlSolvedTableLayout();
  if (R.isEmpty())
    return;
  // When the fast path returns true it has filled L itself and nothing below runs. A fast-path
  // width of zero or less means W.
  if (SolveSingleColumnTableFast(R, AViewer, AKernel, ABlockIndex, AFastPathWidth > 0 ? AFastPathWidth : W, 0, E, T,
                                 X, L))
    return;
  const THtmlLayoutBlock &F = R.first();
  L.TableRows = R;
  BuildHtmlTableModel(R, L.TableModel);
  L.TableCellSpacing = F.TableCellSpacing;
  L.TableBorderCollapse = F.TableBorderCollapse;
  L.TableKey = F.TableKey;
  const bool floated = IsFloatedBlock(F);
  const bool fit = IsFitContentTable(F);
  float A0 = E;
  // A floated table sized in percent gets the flow width as its base if that is larger than the
  // width offered; any other table is resolved against E.
  if (floated && (F.WidthPercent > 0 || F.MinWidthPercent > 0 || F.MaxWidthPercent > 0))
    A0 = std::max(W, E);
  float content = 0, B = 0, Lx = 0;
  ResolveBlockBox(F, AKernel, ABlockIndex, content, B, Lx, A0, X);
  // TA is the most width the table may take. A fit-content table starts from the offered width,
  // any other from its resolved box. It starts at 80 or more and the later steps only raise it, so
  // the bounds of the clamp on TW below cannot cross.
  float TA = fit ? std::max(E, 80.0f) : std::max(B, 80.0f);
  THtmlTableWidthMetrics S;
  auto measures = std::make_shared<THtmlTableCellMeasures>();
  SolveSceneTableColumnWidths(L.TableModel, F, S, TA, measures);
  bool hasMetrics = false;
  THtmlTableGroupMetrics M;
  if (!IsBlankText(F.TableKey)) {
    const auto it = AMetrics.constFind(TableGroupMetricsMapKey(F.TableKey));
    if (it != AMetrics.constEnd()) {
      hasMetrics = true;
      M = *it;
      if (!M.Model.Rows.isEmpty()) {
        L.TableModel = M.Model;
        measures = std::make_shared<THtmlTableCellMeasures>();  // measures belong to one model
        SolveSceneTableColumnWidths(L.TableModel, F, S, TA, measures);
      }
    }
  }
  // The columns do not fit the box, so the table grows to its minimum width, but not past the
  // width offered: box 300, minimum 420 and offer 400 give 400. The half pixel keeps rounding
  // noise from counting as a misfit.
  if (!F.TableLayoutFixed && S.MinWidth > TA + 0.5f && E > TA + 0.5f)
    TA = std::min(S.MinWidth, E);
  // A table without a width of its own: the kernel sized its box from the cells' bare text, while
  // the columns here are measured with their text allowances. Held to that box, text columns got
  // little more than their minimum and wrapped words that fit on one line beside a short number
  // ("Summe netto" above "100,00"). Such a table may take the room its columns prefer, as far as
  // the line it stands on reaches (the kernel's box is the width offered to it, so the room is
  // the scene's width from the table's left on).
  const float room = std::isfinite(W - X) ? std::max(E, W - X - std::max(F.MarginRight, 0.0f)) : E;
  if (!F.TableLayoutFixed && !fit && !floated && !(F.WidthPx > 0) && !(F.WidthPercent > 0) && !(F.MaxWidthPx > 0) &&
      !(F.MaxWidthPercent > 0) && room > TA + 0.5f) {
    // A trial solve at the full room, into its own record, so that S still describes TA if the
    // wider table is turned down. With TA 300 and room 500, a wanted width of 380 gives 380 and
    // one of 700 gives 500.
    THtmlTableWidthMetrics offered;
    SolveSceneTableColumnWidths(L.TableModel, F, offered, room, measures);
    const float chrome = std::max(F.TablePaddingLeft, 0.0f) + std::max(F.TablePaddingRight, 0.0f) +
                         2 * std::max(F.TableCellSpacing, 0.0f);
    const float wanted = std::max(offered.IntrinsicPreferredWidth, offered.SoftPreferredWidth) + chrome;
    if (std::isfinite(wanted) && wanted > TA + 0.5f) {
      TA = std::min(wanted, room);
      SolveSceneTableColumnWidths(L.TableModel, F, S, TA, measures);
    }
  }
  const bool diagnostics = MailComponentLogEnabled() &&
                           IsSoftPresentationTable(F, TableColumnPercentShare(F)) && L.TableModel.ColumnCount >= 2 &&
                           L.TableModel.ColumnCount <= 6 && S.ContentPreferredWidth > S.GridMinWidth + 8;
  float TW = ComputePreferredTableWidth(F, S, M, TA, hasMetrics);
  if (IsPaddedMultiColumnPresentationTable(F, L.TableModel, S, TA))
    TW = TA;
  if (hasMetrics && TW <= 0 && M.PreferredWidth > 0)
    TW = M.PreferredWidth;
  // A presentation table gets at least 96 percent of its used width, held to TA: with 500 used, TA
  // 600 makes the floor 480 and TA 450 makes it 450.
  if (F.TableIsPresentation)
    TW = std::max(std::min(S.UsedWidth * 0.96f, TA), TW);
  TW = std::min(std::max(TW, 80.0f), TA);
  float TL;
  // Right floats are placed from X and the offered width, most other cases from the resolved box.
  // Two auto margins centre the table inside that box, unless it is fit-content or wider than the
  // box: with X 0, E 600, B 300 and TW 400 it then starts at 100. The max with 0 keeps a table
  // that is too wide from moving left of its start.
  if (F.FloatKind == THtmlFloatKind::mfRight)
    TL = X + std::max(E - F.MarginRight - TW, 0.0f);
  else if (F.FloatKind == THtmlFloatKind::mfLeft)
    TL = Lx;
  else if (F.MarginLeftAuto && F.MarginRightAuto)
    TL = fit || TW > B + 0.5f ? X + std::max((E - TW) * 0.5f, 0.0f) : Lx + std::max((B - TW) * 0.5f, 0.0f);
  else if (F.MarginLeftAuto)
    TL = Lx + std::max(B - TW, 0.0f);
  else
    TL = Lx;
  const float pl = std::max(F.TablePaddingLeft, 0.0f), pr = std::max(F.TablePaddingRight, 0.0f);
  const float pt = std::max(F.TablePaddingTop, 0.0f), pb = std::max(F.TablePaddingBottom, 0.0f);
  const float s = std::max(F.TableCellSpacing, 0.0f);
  const float hChrome = pl + pr + 2 * s, vChrome = pt + pb + 2 * s;
  const float innerLeft = TL + pl + s;
  const float IW = std::max(TW - hChrome, 1.0f);
  QString widthSource = QStringLiteral("computed");
  THtmlTableWidths widths, seed;
  const int cols = std::max(int(L.TableModel.ColumnCount), TableBlockColumnCount(F));
  bool usedCached = false;
  if (hasMetrics && !M.ColumnWidths.isEmpty()) {
    const qsizetype n = M.ColumnWidths.size();
    float sum = 0;
    for (float w : M.ColumnWidths)
      sum += w;
    // What the columns share once the gaps between them are gone: IW 600, four columns and spacing
    // 2 give 594. A cached sum of 593 is close enough to use as it is; one of 500 is about 16
    // percent off, so the widths are scaled to 594 as a seed. Past the drift limit, or with
    // another column count, they are ignored. The floor of 1 also keeps the next line from
    // dividing by zero.
    const float target = std::max(IW - s * float(std::max<qsizetype>(n - 1, 0)), 1.0f);
    const float drift = std::fabs(sum - target) / target;
    if (n == cols && std::fabs(sum - target) <= (F.TableIsPresentation ? 2.5f : 1.5f)) {
      widths = M.ColumnWidths;
      widthSource = QStringLiteral("metrics-cached");
      usedCached = true;
    } else if (n == cols && sum > 0 && drift <= (F.TableIsPresentation ? 0.3f : 0.2f)) {
      ScaleColumnWidthsToTotal(M.ColumnWidths, seed, target);
      widthSource = QStringLiteral("metrics-seeded");
    }
  }
  if (!usedCached) {
    SolveSceneTableLayoutWidths(L.TableModel, cols, F.TableColumnHints, widths, F.TableIsPresentation,
                                F.TableLayoutFixed, s, IW, measures);
    // A seed is mixed into the fresh solve and not used alone, so changed content still counts.
    // Blending pairs the widths by column, hence the size check.
    if (!seed.isEmpty() && seed.size() == widths.size()) {
      THtmlTableWidths blended;
      BlendColumnWidths(widths, seed, blended, 0.25f);
      widths = blended;
      widthSource = QStringLiteral("computed+seed");
    }
  }
  if (diagnostics)
    LogTableDiagnostics(F.TableKey, L.TableModel, S, TW, widths);
  THtmlTableWidths heights;
  THtmlPaintTableRowSpanAdjustments adjustments;
  if (AViewer != nullptr)
    MeasureTableRowHeights(AViewer, R, widths, adjustments, heights, F.TableCellSpacing);
  else
    MeasureTableRowHeightsPremeasured(R, widths, heights, adjustments, F.TableCellSpacing);
  const float target = std::max(F.TableMinHeightPx, F.TableHeightPx);
  // The rows get the extra height before H is summed. The chrome is taken off first because H adds
  // it again: rows of 20 and 30, spacing 2 and paddings of 5 give 50 + 2 + 14 = 66, while a table
  // height of 100 leaves 86 for the rows and their gap.
  DistributeExtraTableHeight(heights, F.TableCellSpacing, std::max(target - vChrome, 0.0f));
  float H = 0;
  for (float h : heights)
    H += h;
  if (heights.size() >= 2)
    H += float(heights.size() - 1) * F.TableCellSpacing;
  H = std::max(target, H + vChrome);
  L.Rect = TRectF{TL, T, TL + TW, T + H};
  L.TableColumnWidths = widths;
  float y = T + pt + s;
  L.TableRowRects.reserve(heights.size());
  for (qsizetype i = 0; i < heights.size(); ++i) {
    const THtmlLayoutBlock &row = R[std::min(i, R.size() - 1)];
    // A relative offset moves this row's rectangle alone; y goes on from the unshifted position,
    // so the rows after it stay where they were. The table box is grown around the moved row.
    const TRectF rect = OffsetRelativePaintRect(TRectF{innerLeft, y, innerLeft + IW, y + heights[i]}, row);
    L.TableRowRects.append(rect);
    GrowRect(L.Rect, rect);
    y += heights[i] + s;
  }
  // Works on L alone, so the rows, model, column widths and row rectangles must be in it by now.
  // The cell rectangles are joined into L.Rect at the end.
  BuildSolvedTableCells(L);
  THtmlPaintTableSolverTrace &t = L.SolverTrace;
  t.TableKey = F.TableKey;
  t.WidthSource = widthSource;
  t.AvailableWidth = E;
  t.EffectiveBlockWidth = B;
  t.TableAvailableWidth = TA;
  t.PreferredWidth = TW;
  t.GridMinWidth = S.GridMinWidth;
  t.IntrinsicPreferredWidth = S.IntrinsicPreferredWidth;
  t.SoftPreferredWidth = S.SoftPreferredWidth;
  t.ContentPreferredWidth = S.ContentPreferredWidth;
  float used = 0;
  for (float w : widths)
    used += w;
  t.UsedWidth = used;
  t.UsedMeasuredHeights = AViewer == nullptr;
  t.RowHeights = heights;
  t.RowSpanAdjustments = adjustments;
  for (const TRectF &rect : L.CellRects)
    GrowRect(L.Rect, rect);
}

namespace {

// Kept rectangles are scene coordinates, so a table with the same widths at another X or Top
// cannot reuse them.
bool SamePlace(const THtmlKeptTableRunPlace &A, const THtmlKeptTableRunPlace &B)
{
  return A.StartIndex == B.StartIndex && SameKeptBits(A.Width, B.Width) &&
         SameKeptBits(A.AvailableWidth, B.AvailableWidth) && SameKeptBits(A.X, B.X) && SameKeptBits(A.Top, B.Top) &&
         A.HasFragment == B.HasFragment && SameKeptBits(A.FragmentBorder, B.FragmentBorder) &&
         SameKeptBits(A.FragmentContent, B.FragmentContent);
}

// What the solve gave a run's item (ApplySolvedTableToPaintItem and its kind), without the cells
// (MakeKeptRunCells): the rest of the item comes from the run's first block, made again on every
// build, and a whole item (about a kilobyte) kept per table cost a first build its fresh pages.
struct TKeptTableRun {
  THtmlKeptTableRunPlace Place;
  // Index of the run's last row in the block list, not counted from the run's start. It bounds the
  // rows the cells may come from and is handed back to the caller on a hit.
  int LastIndex = 0;
  THtmlPaintItemKind Kind = THtmlPaintItemKind::mpiTableRow;
  TRectF Rect;
  THtmlPaintTableRows TableRows;
  THtmlRectFList TableRowRects;
  THtmlTableWidths TableColumnWidths;
  float TableCellSpacing = 0;
  bool TableBorderCollapse = false;
  QString TableKey;
  QStringList Cells;
  THtmlRectFList CellRects;
  THtmlPaintTableCellMetas TableCells;
  THtmlPaintTableSolverTrace TableSolverTrace;
};

// Solved runs by their first block's index. Never destroyed (a scene lifetime held in a static
// may end after it would have been); emptied by the scene's finalisation.
THtmlSceneKeptDocuments<std::shared_ptr<const TKeptTableRun>> &KeptTableRuns()
{
  static auto *const runs = new THtmlSceneKeptDocuments<std::shared_ptr<const TKeptTableRun>>;
  return *runs;
}

std::atomic<int64_t> GKeptTableRunHits{0};

// A kept item holds no cells: the scene built from it would copy them on its first write (they
// are shared), and every table would hold its cells twice. The cells are those of the run's rows
// with their percent paddings resolved at their width, as the solve made them.
template <class TItem>
bool MakeKeptRunCells(const THtmlLayoutBlocks &ABlocks, int AStartIndex, int ALastIndex, const TItem &AItem,
                      THtmlLayoutCells &ACells)
{
  ACells.clear();
  ACells.reserve(AItem.TableCells.size());
  const float spacing = std::max(AItem.TableCellSpacing, 0.0f);
  for (const THtmlPaintTableCellMeta &m : AItem.TableCells) {
    // Row indexes in the cell metas count from the start of the run: start 10 and row 2 is block
    // 12. One index past the run, the list or the row's cells fails the whole call, and the run is
    // then neither found nor kept.
    const qsizetype row = qsizetype(AStartIndex) + m.RowIndex;
    if (m.RowIndex < 0 || row > ALastIndex || row >= ABlocks.size() || m.CellIndex < 0 ||
        m.CellIndex >= ABlocks.at(row).CellItems.size())
      return false;
    // A copy: the padding is resolved in it against the width of the columns the cell spans, while
    // the block keeps its percentages for a solve at another width.
    THtmlLayoutCell cell = ABlocks.at(row).CellItems.at(m.CellIndex);
    ResolveLayoutCellPercentPadding(cell,
                                    SumTableRowHeights(AItem.TableColumnWidths, m.ColumnIndex, m.ColSpan, spacing));
    ACells.append(std::move(cell));
  }
  return true;
}

// Builds that may keep runs: those whose solve reads no viewer, no seeded metrics and no log.
bool KeepsTableRuns()
{
  return TextMeasureCacheActive() && SceneThreadContext().ActiveViewer == nullptr && !MailComponentLogEnabled();
}

} // namespace

THtmlKeptTableRunPlace KeptTableRunPlace(const THtmlLayoutKernel &AKernel, int AStartIndex, float AWidth,
                                         float AAvailableWidth, float AX, float ATop)
{
  THtmlKeptTableRunPlace p;
  p.StartIndex = AStartIndex;
  p.Width = AWidth;
  p.AvailableWidth = AAvailableWidth;
  p.X = AX;
  p.Top = ATop;
  // The solve is given the kernel as well as the widths, so the kernel's box for the first block
  // belongs to the place.
  p.HasFragment = TryGetKernelFragmentBounds(AKernel, AStartIndex, p.FragmentBorder, p.FragmentContent);
  return p;
}

bool FindKeptTableRun(const THtmlLayoutBlocks &ABlocks, const THtmlKeptTableRunPlace &APlace, int &ALastIndex,
                      THtmlPaintItem &AItem)
{
  if (ABlocks.isEmpty() || !KeepsTableRuns())
    return false;
  std::shared_ptr<const TKeptTableRun> run;
  KeptTableRuns().Find(ABlocks, THtmlSceneKeptState::Current(), APlace.StartIndex, run);
  if (!run || !SamePlace(run->Place, APlace))
    return false;
  // The cells are made before any output is written, so on false both ALastIndex and AItem are as
  // the caller left them.
  THtmlLayoutCells cells;
  if (!MakeKeptRunCells(ABlocks, APlace.StartIndex, run->LastIndex, *run, cells))
    return false;
  ALastIndex = run->LastIndex;
  // Drops whatever the caller had put in the item, so the first block's fields have to be filled
  // in after this call.
  AItem = THtmlPaintItem();
  AItem.Kind = run->Kind;
  AItem.Rect = run->Rect;
  AItem.TableRows = run->TableRows;
  AItem.TableRowRects = run->TableRowRects;
  AItem.TableColumnWidths = run->TableColumnWidths;
  AItem.TableCellSpacing = run->TableCellSpacing;
  AItem.TableBorderCollapse = run->TableBorderCollapse;
  AItem.TableKey = run->TableKey;
  AItem.Cells = run->Cells;
  AItem.CellItems = std::move(cells);
  AItem.CellRects = run->CellRects;
  AItem.TableCells = run->TableCells;
  AItem.TableSolverTrace = run->TableSolverTrace;
  GKeptTableRunHits.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void KeepTableRun(const THtmlLayoutBlocks &ABlocks, const THtmlKeptTableRunPlace &APlace, int ALastIndex,
                  const THtmlPaintItem &AItem)
{
  if (ABlocks.isEmpty() || !KeepsTableRuns())
    return;
  // Kept only where the cells made again are the item's (a cell with a NaN length never is).
  THtmlLayoutCells cells;
  // Making the cells again here shows that a later find can rebuild them from the blocks; a run
  // that fails is not kept and has to be solved on the next build.
  if (!MakeKeptRunCells(ABlocks, APlace.StartIndex, ALastIndex, AItem, cells) || cells != AItem.CellItems)
    return;
  // This list, the struct and FindKeptTableRun must cover the same fields. One added to
  // ApplySolvedTableToPaintItem but forgotten here would be set by a fresh solve and lost on a
  // hit.
  auto run = std::make_shared<TKeptTableRun>();
  run->Place = APlace;
  run->LastIndex = ALastIndex;
  run->Kind = AItem.Kind;
  run->Rect = AItem.Rect;
  run->TableRows = AItem.TableRows;
  run->TableRowRects = AItem.TableRowRects;
  run->TableColumnWidths = AItem.TableColumnWidths;
  run->TableCellSpacing = AItem.TableCellSpacing;
  run->TableBorderCollapse = AItem.TableBorderCollapse;
  run->TableKey = AItem.TableKey;
  run->Cells = AItem.Cells;
  run->CellRects = AItem.CellRects;
  run->TableCells = AItem.TableCells;
  run->TableSolverTrace = AItem.TableSolverTrace;
  KeptTableRuns().Keep(ABlocks, THtmlSceneKeptState::Current(), APlace.StartIndex, std::move(run));
}

void ClearKeptTableRuns() { KeptTableRuns().Clear(); }

int KeptTableRunCount() { return int(KeptTableRuns().EntryCount()); }

int64_t KeptTableRunHits() { return GKeptTableRunHits.load(std::memory_order_relaxed); }

// The rows are turned into paint rows and the rest is copied as it is. Kind is left to the caller,
// and KeepTableRun stores it, so it has to be set before the item is kept.
void ApplySolvedTableToPaintItem(THtmlPaintItem &AItem, const THtmlSolvedTableLayout &L)
{
  AItem.Rect = L.Rect;
  BuildPaintTableRows(L.TableRows, AItem.TableRows);
  AItem.TableRowRects = L.TableRowRects;
  AItem.TableColumnWidths = L.TableColumnWidths;
  AItem.TableCellSpacing = L.TableCellSpacing;
  AItem.TableBorderCollapse = L.TableBorderCollapse;
  AItem.TableKey = L.TableKey;
  AItem.Cells = L.Cells;
  AItem.CellItems = L.CellItems;
  AItem.CellRects = L.CellRects;
  AItem.TableCells = L.TableCells;
  AItem.TableSolverTrace = L.SolverTrace;
}

} // namespace kivHtml
