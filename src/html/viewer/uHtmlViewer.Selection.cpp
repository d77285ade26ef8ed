// Selection, caret and image handles. The selection lives on a flat list of selectable tokens
// taken from the current scene (and the nested scenes and table cells inside it), not in the DOM;
// it survives a rebuild of that list clamped to the new one.
#include "html/viewer/uHtmlViewer.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "html/dom/kivHtml.Log.h"
#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.CellChrome.h"
#include "html/scene/kivHtml.CellContentLayout.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneContext.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneImages.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.SelectionMove.h"

namespace kivHtml {

struct THtmlCellTokenMemo {
  struct TEntry {
    // The cell list of the cell's item, shared: while the entry holds it the cell at the key's
    // address stays as it was, so the very list (its data) names the very cell, without a copy
    // of the cell or a comparison of its fields.
    THtmlLayoutCells Owner;
    QString Text;
    TRectF Rect;
    float Ox = 0;
    float Oy = 0;
    int Depth = 0;
    qint64 BitmapKey = 0;
    bool Chrome = false;
    // Where the cell's tokens stand in the list of the walk that made or last used the entry.
    uint64_t Walk = 0;
    qsizetype Start = 0;
    qsizetype Count = 0;
    // The first token's cell break as the cell's content gave it: the walk then marks it for
    // the cell's place in its row, in the list itself.
    int32_t FirstCellBreak = 0;
  };
  // What every cell's tokens also depend on; the entries go when one of these moved.
  QString Styles;
  float CssWidth = 0;
  int64_t ImageGeneration = 0;
  // The list the last whole walk over the viewer's scene made, shared with the viewer's token
  // list (so it costs no copy), and that walk's number; an entry of that walk answers from it.
  // Copying each cell's tokens into a list of its own made the first walk touch several MB of
  // fresh memory more.
  THtmlSelectableTextTokens Source;
  uint64_t SourceWalk = 0;
  uint64_t Walk = 0;
  // By the cell record's address in its scene; an entry answers only the cell of the very list
  // it holds. Nodes stay where they are while the table grows.
  std::unordered_map<const THtmlLayoutCell *, TEntry> Entries;
};

namespace {

// Nested scenes deeper than this give no tokens (the scene builder stops at the same depth).
constexpr int KMaxTokenDepth = 40;
constexpr TAlphaColor KImageOutlineColor = 0xFF2B72D6u;
constexpr TAlphaColor KImageHandleFill = 0xFFFFFFFFu;
constexpr TAlphaColor KImageMoveTargetColor = 0xFF1A9B52u;
constexpr TAlphaColor KCaretColor = 0xFF1B1B1Bu;
constexpr TAlphaColor KHighlightColor = 0x663A86FFu;
constexpr char16_t KObjectReplacement = 0xFFFC;

bool SelectionRectIsEmpty(const TRectF &ARect) { return !IsPaintableRect(ARect); }

TRectF SelectionMovedRect(const TRectF &ARect, float ADx, float ADy)
{
  return TRectF{ARect.Left + ADx, ARect.Top + ADy, ARect.Right + ADx, ARect.Bottom + ADy};
}

bool SelectionRectContains(const TRectF &ARect, TPointF APoint)
{
  return APoint.X >= ARect.Left && APoint.X < ARect.Right && APoint.Y >= ARect.Top && APoint.Y < ARect.Bottom;
}

// Collects the tokens of a scene in document order; one per viewport rebuild.
class TTokenCollector {
public:
  // AUpdateMemo: the walk goes over the viewer's whole scene and its list becomes the memo's
  // source; other walks only read the memo.
  TTokenCollector(THtmlViewerViewport *AViewer, THtmlSelectableTextTokens &AOut, THtmlCellTokenMemo *AMemo,
                  bool AUpdateMemo)
      : FViewer(AViewer), FOut(AOut), FMemo(AMemo), FUpdateMemo(AUpdateMemo)
  {
    FContext = CreateTableCellRenderContext(AViewer);
  }

  void CollectItems(const THtmlPaintItems &AItems, float AOx, float AOy, int ADepth)
  {
    if (ADepth > KMaxTokenDepth)
      return;
    for (const THtmlPaintItem &item : AItems) {
      if (item.VisibilityHidden)
        continue;
      switch (item.Kind) {
      case THtmlPaintItemKind::mpiRule:
      case THtmlPaintItemKind::mpiImage:
        AddObjectItem(item, AOx, AOy);
        break;
      default:
        AddTextItem(item, AOx, AOy);
        break;
      }
      if (item.Kind == THtmlPaintItemKind::mpiTableRow || item.Kind == THtmlPaintItemKind::mpiTableGroup)
        CollectTableCells(item, AOx, AOy, ADepth);
      if (!item.NestedHtml.trimmed().isEmpty()) {
        const TRectF content = PaintItemContentRect(item);
        if (content.Width() > 0)
          CollectNested(item.NestedHtml, content, AOx, AOy, ADepth);
      }
    }
  }

private:
  // The cells in order, the first token of each marked with how the copied text parts it from
  // what comes before: a new line at a new row and after a cell that ended in blocks or a table
  // of its own, else one TAB per cell boundary of the row (empty cells count), as browsers copy.
  void CollectTableCells(const THtmlPaintItem &AItem, float AOx, float AOy, int ADepth)
  {
    const qsizetype count = std::min(AItem.CellItems.size(), AItem.CellRects.size());
    const bool rowsKnown = AItem.TableCells.size() == AItem.CellItems.size();
    bool first = true, lineStart = true, previousBlocks = false;
    int32_t previousRow = -1, boundaries = 0;
    float previousBottom = 0;
    for (qsizetype i = 0; i < count; ++i) {
      const TRectF &rect = AItem.CellRects.at(i);
      const bool newRow = !first && (rowsKnown ? AItem.TableCells.at(i).RowIndex != previousRow
                                               : rect.Top >= previousBottom - 1);
      if (newRow) {
        boundaries = 0;
        lineStart = true;
        previousBlocks = false;
      } else if (!first) {
        ++boundaries;
      }
      first = false;
      if (rowsKnown)
        previousRow = AItem.TableCells.at(i).RowIndex;
      previousBottom = rect.Bottom;
      const THtmlLayoutCell &cell = AItem.CellItems.at(i);
      if (cell.VisibilityHidden)
        continue;
      const qsizetype start = FOut.size();
      const QString text = i < AItem.Cells.size() ? AItem.Cells.at(i) : QString();
      CollectCell(AItem.CellItems, cell, text, rect, CellFrame(AItem, i, text), AOx, AOy, ADepth);
      if (FOut.size() == start)
        continue;
      bool blocks = false;
      for (qsizetype k = start; k < FOut.size() && !blocks; ++k)
        blocks = FOut.at(k).StartsTextBlock || FOut.at(k).TableCellBreak != 0;
      FOut[start].TableCellBreak = lineStart || previousBlocks ? -1 : std::max(boundaries, 1);
      boundaries = 0;
      lineStart = false;
      previousBlocks = blocks;
    }
  }

  // The label and chrome decision of the cell's painter; a span's continuation is not painted
  // with its content, so its tokens stay over the plain cell.
  THtmlCellRenderFrame CellFrame(const THtmlPaintItem &AItem, qsizetype AIndex, const QString &AText)
  {
    const THtmlLayoutCell &cell = AItem.CellItems.at(AIndex);
    if (!FContext || cell.IsSpanContinuation || AIndex >= AItem.TableCells.size()) {
      THtmlCellRenderFrame frame;
      frame.PaintRect = AItem.CellRects.at(AIndex);
      frame.Label = FContext && !FContext->HasMeaningfulWhitespaceNormalizedText(AText)
                        ? FContext->BuildCellPlainText(cell)
                        : AText;
      return frame;
    }
    return DecideCellRenderFrame(*FContext, AItem.CellRects.at(AIndex), AText, cell, AItem.TableCells.at(AIndex),
                                 int(AIndex), AItem.CellRects, AItem.TableCells, AItem.CellItems);
  }

  void CollectNested(const QString &AHtml, const TRectF &ARect, float AOx, float AOy, int ADepth)
  {
    if (ADepth + 1 > KMaxTokenDepth)
      return;
    const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(AHtml, FViewer, ARect.Width());
    if (entry)
      CollectItems(entry->Items, AOx + ARect.Left, AOy + ARect.Top, ADepth + 1);
  }

  void AddTextItem(const THtmlPaintItem &AItem, float AOx, float AOy)
  {
    if (!AItem.TextTokens.isEmpty()) {
      for (qsizetype j = 0; j < AItem.TextTokens.size(); ++j)
        AddLayoutToken(AItem.TextTokens.at(j), AOx, AOy, AItem.Kind == THtmlPaintItemKind::mpiText && j == 0);
      return;
    }
    if (AItem.Kind != THtmlPaintItemKind::mpiText || AItem.Text.isEmpty())
      return;
    const TRectF rect = SelectionMovedRect(AItem.Rect, AOx, AOy);
    if (SelectionRectIsEmpty(rect))
      return;
    THtmlSelectableTextToken t;
    t.Rect = rect;
    t.Text = AItem.Text;
    t.Direction = THtmlTextDirectionKind::mtdLtr;
    t.StartsTextBlock = true;
    THtmlTextLayoutTokenStyle &style = t.EditStyle();
    style.FontSize = AItem.FontSize;
    style.FontFamily = AItem.FontFamily;
    style.FontColor = AItem.FontColor;
    style.FontStyles = AItem.FontStyles;
    style.StrikeThrough = AItem.StrikeThrough;
    Put(std::move(t));
  }

  void AddObjectItem(const THtmlPaintItem &AItem, float AOx, float AOy)
  {
    if (AItem.SourceNodeId == 0)
      return;
    TRectF rect = SelectionMovedRect(AItem.Rect, AOx, AOy);
    if (AItem.Kind == THtmlPaintItemKind::mpiRule && rect.Height() == 0) {
      rect.Top -= 4;
      rect.Bottom += 4;
    }
    if (SelectionRectIsEmpty(rect))
      return;
    THtmlSelectableTextToken t;
    t.Rect = rect;
    t.Text = QString(QChar(KObjectReplacement));
    t.Direction = THtmlTextDirectionKind::mtdLtr;
    t.SourceNodeId = AItem.SourceNodeId;
    t.SourceTextOffset = 0;
    t.SourceTextLength = 1;
    t.IsObject = true;
    t.IsImage = AItem.Kind == THtmlPaintItemKind::mpiImage;
    if (t.IsImage)
      t.EditImage().Url = AItem.ImageKey;
    Put(std::move(t));
  }

  void AddLayoutToken(const THtmlTextLayoutToken &AToken, float AOx, float AOy, bool AStartsBlock)
  {
    THtmlSelectableTextToken t;
    if (MakeSelectableToken(AToken, AOx, AOy, AStartsBlock, t))
      Put(std::move(t));
  }

  void AddCellTokens(const THtmlTextLayoutTokens &ATokens, float AOx, float AOy)
  {
    for (const THtmlTextLayoutToken &token : ATokens)
      AddLayoutToken(token, AOx, AOy, false);
  }

  // A cell's tokens are the same as long as the cell, its text, rectangle, origin, depth and image
  // are (the nested scenes it reads are the viewer's, under the memo's style sheet, width and
  // image generation): the preparation and paragraph layout behind them run once.
  void CollectCell(const THtmlLayoutCells &AOwner, const THtmlLayoutCell &ACell, const QString &AText, const TRectF &ARect,
                   const THtmlCellRenderFrame &AFrame, float AOx, float AOy, int ADepth)
  {
    const bool chrome = AFrame.Chrome;
    if (!FContext || !IsFiniteRect(ARect))
      return;
    QImage bitmap;
    if (!ACell.ImageUrl.isEmpty())
      FContext->TryGetCachedBitmap(ACell.ImageUrl, bitmap);
    const qint64 bitmapKey = bitmap.isNull() ? 0 : bitmap.cacheKey();
    const qsizetype start = FOut.size();
    if (FMemo) {
      const auto found = FMemo->Entries.find(&ACell);
      if (found != FMemo->Entries.end()) {
        THtmlCellTokenMemo::TEntry &e = found->second;
        if (FMemo->SourceWalk != 0 && e.Walk == FMemo->SourceWalk && e.Ox == AOx && e.Oy == AOy &&
            e.Depth == ADepth && e.BitmapKey == bitmapKey && e.Chrome == chrome && e.Rect == ARect &&
            e.Owner.constData() == AOwner.constData() && e.Text == AText &&
            e.Start + e.Count <= FMemo->Source.size()) {
          const THtmlSelectableTextToken *from = FMemo->Source.constData() + e.Start;
          for (qsizetype k = 0; k < e.Count; ++k)
            Put(from[k]);
          if (e.Count > 0)
            FOut[start].TableCellBreak = e.FirstCellBreak;
          if (FUpdateMemo) {
            e.Walk = FMemo->Walk;
            e.Start = start;
          }
          return;
        }
      }
    }
    CollectCellContent(ACell, AFrame, bitmap, AOx, AOy, ADepth);
    if (FMemo && FUpdateMemo)
      FMemo->Entries.insert_or_assign(&ACell, THtmlCellTokenMemo::TEntry{AOwner, AText, ARect, AOx, AOy, ADepth,
                                                                        bitmapKey, chrome, FMemo->Walk, start,
                                                                        FOut.size() - start,
                                                                        FOut.size() > start ? FOut.at(start).TableCellBreak
                                                                                            : 0});
  }

  // The tokens of a cell where its painter draws them: a chrome cell's pill replaces the cell's
  // rectangle and its paddings, and its label stands centred in the pill's inner rectangle.
  void CollectCellContent(const THtmlLayoutCell &ACell, THtmlCellRenderFrame AFrame, const QImage &ABitmap, float AOx,
                          float AOy, int ADepth)
  {
    IHtmlTableCellRenderContext &ctx = *FContext;
    THtmlLayoutCell cell = ACell;
    ApplyCellRenderFrame(ctx, AFrame, cell);
    const bool chrome = AFrame.Chrome;
    const QString &text = AFrame.Label;
    const TRectF &rect = AFrame.PaintRect;
    THtmlPreparedTableCellContent prepared;
    float height = 0;
    if (!PrepareTableCellContent(ctx, cell, text, rect, ABitmap, prepared)) {
      AddCellTokens(ctx.BuildCellParagraphTokens(cell, rect, height), AOx, AOy);
      return;
    }
    if (chrome && ctx.HasMeaningfulWhitespaceNormalizedText(text)) {
      AddCellTokens(LayoutCellChromeLabelTokens(ctx, cell, text, prepared.InnerRect), AOx, AOy);
      return;
    }
    for (const THtmlCellContentFragment &fragment : prepared.Fragments) {
      switch (fragment.Kind) {
      case THtmlCellFragmentKind::mcfText: {
        if (ctx.HasMeaningfulCellRuns(cell.Runs)) {
          AddCellTokens(ctx.BuildCellParagraphTokens(cell, fragment.Rect, height), AOx, AOy);
        } else {
          THtmlLayoutCell plain = cell;
          plain.Runs = THtmlLayoutRuns{ctx.BuildPlainCellTextRun(cell, fragment.Text)};
          AddCellTokens(ctx.BuildCellParagraphTokens(plain, fragment.Rect, height), AOx, AOy);
        }
        break;
      }
      case THtmlCellFragmentKind::mcfImage: {
        // The rectangle the cell painter draws the image into (size hints, limits and alignment).
        const TRectF imageRect =
            SelectionMovedRect(CellImageFragmentRect(ctx, cell, fragment.Rect, ABitmap), AOx, AOy);
        if (SelectionRectIsEmpty(imageRect))
          break;
        THtmlSelectableTextToken t;
        t.Rect = imageRect;
        t.Text = QString(QChar(KObjectReplacement));
        t.Direction = THtmlTextDirectionKind::mtdLtr;
        t.SourceNodeId = cell.ImageSourceNodeId;
        t.SourceTextOffset = 0;
        t.SourceTextLength = 1;
        t.IsObject = true;
        t.IsImage = true;
        t.EditImage().Url = cell.ImageUrl;
        Put(std::move(t));
        break;
      }
      case THtmlCellFragmentKind::mcfNestedHtml:
        if (ADepth <= KMaxTokenDepth - 1 && !fragment.Text.trimmed().isEmpty() && fragment.Rect.Width() > 0)
          CollectNested(fragment.Text, fragment.Rect, AOx, AOy, ADepth);
        break;
      }
    }
  }

  // The list was sized from the scene's layout tokens before the walk (a token each, and one for an
  // item without tokens); what cells and nested scenes add beyond that grows it by an eighth, not
  // to the double a list grows to on its own (a third of a million tokens at 1 MB of text).
  void Put(THtmlSelectableTextToken AToken)
  {
    if (FOut.size() == FOut.capacity())
      FOut.reserve(FOut.size() + FOut.size() / 8 + 64);
    FOut.append(std::move(AToken));
  }

  THtmlViewerViewport *FViewer;
  THtmlSelectableTextTokens &FOut;
  THtmlCellTokenMemo *FMemo;
  bool FUpdateMemo;
  THtmlTableCellRenderContextRef FContext;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Token list

THtmlTextSelection THtmlViewerViewport::Selection() const
{
  THtmlTextSelection s;
  s.Anchor = {FSelectionAnchorToken, FSelectionAnchorOffset};
  s.Active = {FSelectionActiveToken, FSelectionActiveOffset};
  return s;
}

void THtmlViewerViewport::StoreSelection(const THtmlTextSelection &ASelection)
{
  FSelectionAnchorToken = ASelection.Anchor.TokenIndex;
  FSelectionAnchorOffset = ASelection.Anchor.TextOffset;
  FSelectionActiveToken = ASelection.Active.TokenIndex;
  FSelectionActiveOffset = ASelection.Active.TextOffset;
}

void THtmlViewerViewport::CollectSelectionTokens(THtmlSelectableTextTokens &ATokens)
{
  CollectSelectionTokensOf(FItems, ATokens);
}

void THtmlViewerViewport::CollectSelectionTokensOf(const THtmlPaintItems &AItems, THtmlSelectableTextTokens &ATokens)
{
  // The document's nested scenes come from its pins; what the walk builds anew is kept there too.
  // The walk measures cells under the thread context the scene build had (its style sheet and
  // width enter the cells' keys), so what the build measured answers the walk.
  THtmlSceneContextScope scope;
  scope.SetActiveViewer(this);
  scope.SetNestedScenePins(&FNestedScenePins);
  scope.SetEmbeddedStylesText(FEmbeddedStylesText);
  const float cssWidth = GetDocumentViewportWidth();
  scope.SetDocumentViewportWidth(cssWidth);
  const int64_t generation = GetViewerImageGeneration(this);
  if (!FCellTokenMemo || FCellTokenMemo->CssWidth != cssWidth || FCellTokenMemo->ImageGeneration != generation ||
      FCellTokenMemo->Styles != FEmbeddedStylesText) {
    FCellTokenMemo = std::make_shared<THtmlCellTokenMemo>();
    FCellTokenMemo->Styles = FEmbeddedStylesText;
    FCellTokenMemo->CssWidth = cssWidth;
    FCellTokenMemo->ImageGeneration = generation;
  }
  // Only a walk over the scene the viewer shows keeps its list for the next one (a walk over a
  // few items of a relayout would leave the memo a list of those alone).
  THtmlCellTokenMemo &memo = *FCellTokenMemo;
  const bool whole = &AItems == &FItems;
  if (whole) {
    ++memo.Walk;
    // An entry whose cell list no scene shares any more can never answer again (a list that
    // shares its data would share it with the entry); once no entry is left, the list of the
    // last walk is no source for this one and goes before the new list is built, not after.
    for (auto it = memo.Entries.begin(); it != memo.Entries.end();)
      it = it->second.Owner.isDetached() ? memo.Entries.erase(it) : std::next(it);
    if (memo.Entries.empty()) {
      memo.Source = THtmlSelectableTextTokens();
      memo.SourceWalk = 0;
    }
  }
  qsizetype expected = ATokens.size() + AItems.size();
  for (const THtmlPaintItem &item : AItems)
    expected += item.TextTokens.size();
  ATokens.reserve(expected);
  TTokenCollector collector(this, ATokens, &memo, whole);
  collector.CollectItems(AItems, 0, 0, 0);
  if (whole) {
    // The unused room goes back in place before the memo shares the list: it lives as long as
    // the scene.
    ShrinkRelocatableList(ATokens);
    memo.Source = ATokens;
    memo.SourceWalk = memo.Walk;
  }
}

void THtmlViewerViewport::ReleaseTokenMemoSource()
{
  // Without its list the memo copies no cell's tokens from it; the next whole walk walks them.
  if (FCellTokenMemo) {
    FCellTokenMemo->Source = THtmlSelectableTextTokens();
    FCellTokenMemo->SourceWalk = 0;
  }
}

void THtmlViewerViewport::EnsureSelectionTokens()
{
  if (FSelectionTokensValid)
    return;
  THtmlSelectableTextTokens tokens;
  // Room for the tokens the document may have: a list grown step by step moves its tokens into
  // fresh memory at every step, and on a long mail the faults of those pages cost more than the
  // walk's own work. Room reserved and never written costs address space, not memory. A token
  // stands for at least a word of shown text; 32 characters of markup a token is more than a
  // newsletter's markup carries (the 5 MB one has about 150); at most a million tokens are
  // reserved so. After a whole walk its count is what the next one needs.
  const bool counted = FCellTokenMemo && FCellTokenMemo->SourceWalk != 0;
  tokens.reserve(counted ? std::max<qsizetype>(FCellTokenMemo->Source.size(), FItems.size() * 2)
                         : std::max<qsizetype>(FItems.size() * 2, std::min<qsizetype>(FHtml.size() / 32, 1 << 20)));
  // The list of the scene before is stale: it goes now (the cell memo keeps what the walk may
  // still copy from), so that a long document does not hold two lists at once.
  FSelectionTokens = THtmlSelectableTextTokens();
  FSelectionTokenIndex.Reset();
  CollectSelectionTokens(tokens);
  FSelectionTokens = std::move(tokens);
  FSelectionTokensValid = true;
  ++FSelectionTokenBuildCount;

  // A selection made on the previous list stays, clamped to the new one.
  if (FSelectionAnchorToken >= 0 && FSelectionActiveToken >= 0) {
    const int count = int(FSelectionTokens.size());
    if (count == 0) {
      StoreSelection(THtmlTextSelection());
      return;
    }
    auto clamp = [this, count](int32_t &AToken, int32_t &AOffset) {
      AToken = std::clamp(AToken, 0, count - 1);
      AOffset = std::clamp(AOffset, 0, int(FSelectionTokens.at(AToken).Text.size()));
    };
    clamp(FSelectionAnchorToken, FSelectionAnchorOffset);
    clamp(FSelectionActiveToken, FSelectionActiveOffset);
  }
}

bool THtmlViewerViewport::PlaceSourceRange(const THtmlTextSourceRange &ARange, THtmlTextSelection &ASelection)
{
  const bool ok = SelectionFromSourceRange(FSelectionTokens, FSelectionTokenIndex, ARange, ASelection);
  // Under the development switch the index's answer is checked against the walk over the whole
  // list: an index left behind by a change of the list would put the caret elsewhere.
  if (IncrementalVerificationEnabled()) {
    THtmlTextSelection walked;
    const bool walkedOk = SelectionFromSourceRange(FSelectionTokens, ARange, walked);
    const bool differs = walkedOk != ok || (ok && !(walked == ASelection));
    CountIncrementalVerification(differs);
    if (differs)
      MailComponentLog(QStringLiteral("MAILHTML"),
                       QStringLiteral("incremental-verify caret placement differs from the whole list: index %1 "
                                      "(%2:%3) list %4 (%5:%6) for node %7 offset %8")
                           .arg(ok)
                           .arg(ASelection.Active.TokenIndex)
                           .arg(ASelection.Active.TextOffset)
                           .arg(walkedOk)
                           .arg(walked.Active.TokenIndex)
                           .arg(walked.Active.TextOffset)
                           .arg(ARange.StartNodeId)
                           .arg(ARange.StartTextOffset));
  }
  return ok;
}

void THtmlViewerViewport::RebuildSelectionTokens()
{
  InvalidateSelectionTokens();
  EnsureSelectionTokens();
}

// ---------------------------------------------------------------------------------------------
// Mouse selection

void THtmlViewerViewport::NotifySelectionChanged()
{
  ResetCaretBlink();
  if (OnSelectionChanged)
    OnSelectionChanged(this);
}

void THtmlViewerViewport::BeginSelectionAt(TPointF APoint, bool AExtend)
{
  FNavigationGoalXValid = false;
  EnsureSelectionTokens();
  THtmlTextSelectionPoint hit;
  const bool found = HitTestSelectableText(FSelectionTokens, APoint, hit);
  FSelectionActive = found;
  if (!found) {
    ClearSelection();
    return;
  }
  const THtmlSelectableTextToken &token = FSelectionTokens.at(hit.TokenIndex);
  if (token.IsImage && !AExtend) {
    // An image is taken whole; dragging from it does not extend a text selection.
    StoreSelection({{hit.TokenIndex, 0}, {hit.TokenIndex, 1}});
    FSelectionActive = false;
  } else {
    const bool keepAnchor = AExtend && IsTextSelectionValid(Selection(), int(FSelectionTokens.size()));
    FSelectionActiveToken = hit.TokenIndex;
    FSelectionActiveOffset = hit.TextOffset;
    if (!keepAnchor) {
      FSelectionAnchorToken = hit.TokenIndex;
      FSelectionAnchorOffset = hit.TextOffset;
    }
  }
  InvalidateCanvas();
  NotifySelectionChanged();
}

void THtmlViewerViewport::ExtendSelectionTo(TPointF APoint)
{
  if (!FSelectionActive)
    return;
  EnsureSelectionTokens();
  THtmlTextSelectionPoint hit;
  if (!HitTestSelectableText(FSelectionTokens, APoint, hit))
    return;
  FSelectionActiveToken = hit.TokenIndex;
  FSelectionActiveOffset = hit.TextOffset;
  InvalidateCanvas();
  NotifySelectionChanged();
}

void THtmlViewerViewport::EndSelectionAt(TPointF APoint)
{
  if (!FSelectionActive)
    return;
  ExtendSelectionTo(APoint);
  FSelectionActive = false;
}

void THtmlViewerViewport::ClearSelection()
{
  FNavigationGoalXValid = false;
  CancelImageResize();
  StoreSelection(THtmlTextSelection());
  FSelectionActive = false;
  InvalidateCanvas();
  NotifySelectionChanged();
}

void THtmlViewerViewport::SelectAll()
{
  FNavigationGoalXValid = false;
  EnsureSelectionTokens();
  const int count = int(FSelectionTokens.size());
  if (count == 0) {
    ClearSelection();
    return;
  }
  int first = 0;
  int last = count - 1;
  if (FEditable) {
    // The editor's document starts and ends at DOM text; stand-in tokens around it do not count.
    while (first < count && FSelectionTokens.at(first).SourceNodeId == 0)
      ++first;
    while (last >= 0 && FSelectionTokens.at(last).SourceNodeId == 0)
      --last;
    if (first > last) {
      ClearSelection();
      return;
    }
  }
  StoreSelection({{first, 0}, {last, int32_t(FSelectionTokens.at(last).Text.size())}});
  FSelectionActive = false;
  InvalidateCanvas();
  NotifySelectionChanged();
}

bool THtmlViewerViewport::SetSelectionSourceRange(const THtmlTextSourceRange &ARange)
{
  FNavigationGoalXValid = false;
  CancelImageResize();
  EnsureSelectionTokens();
  THtmlTextSelection selection = Selection();
  const bool ok = PlaceSourceRange(ARange, selection);
  if (ok)
    StoreSelection(selection);
  FSelectionActive = false;
  if (ok) {
    if (FCanvas)
      FCanvas->setFocus(Qt::OtherFocusReason);
    ScrollCaretIntoView();
  }
  InvalidateCanvas();
  NotifySelectionChanged();
  return ok;
}

bool THtmlViewerViewport::IsWholeDocumentSelected()
{
  EnsureSelectionTokens();
  const THtmlTextSelection s = Selection();
  const int count = int(FSelectionTokens.size());
  if (count == 0 || !IsTextSelectionValid(s, count) || IsTextSelectionCollapsed(s))
    return false;
  THtmlTextSelectionPoint start, end;
  OrderSelectionPoints(s, start, end);
  return start.TokenIndex == 0 && start.TextOffset == 0 && end.TokenIndex == count - 1 &&
         end.TextOffset == FSelectionTokens.at(count - 1).Text.size();
}

// ---------------------------------------------------------------------------------------------
// Keyboard caret movement

bool THtmlViewerViewport::MoveCaret(uint8_t AMoveKind, bool AExtend)
{
  if (!FEditable)
    return false;
  EnsureSelectionTokens();
  const THtmlTextSelection s = Selection();
  if (!IsTextSelectionValid(s, int(FSelectionTokens.size())))
    return false;
  const bool vertical = AMoveKind >= KHtmlMoveLineUp && AMoveKind <= KHtmlMovePageDown;
  if (vertical) {
    if (!FNavigationGoalXValid) {
      TRectF caret;
      THtmlTextSelection collapsed{s.Active, s.Active};
      if (GetCaretRect(FSelectionTokens, collapsed, caret)) {
        FNavigationGoalX = (caret.Left + caret.Right) / 2;
        FNavigationGoalXValid = true;
      }
    }
  } else {
    FNavigationGoalXValid = false;
  }
  const float pageHeight = FCanvas ? float(FCanvas->height()) : ViewportHeight();
  THtmlTextSelection moved;
  if (MoveTextSelection(FSelectionTokens, s, AMoveKind, pageHeight, FNavigationGoalXValid ? FNavigationGoalX : -1.0f,
                        moved, AExtend) &&
      !(moved == s)) {
    StoreSelection(moved);
    FSelectionActive = false;
    ScrollCaretIntoView();
    InvalidateCanvas();
    NotifySelectionChanged();
  }
  return true;
}

void THtmlViewerViewport::ScrollCaretIntoView()
{
  const float h = FCanvas ? float(FCanvas->height()) : ViewportHeight();
  TRectF caret;
  if (!(h > 0) || !GetCaretRect(FSelectionTokens, Selection(), caret))
    return;
  const float y = ContentScrollPosition().Y;
  float target = y;
  if (caret.Top < y + 4)
    target = std::max(caret.Top - 4, 0.0f);
  else if (caret.Bottom > y + h - 4)
    target = std::max(caret.Bottom - h + 4, 0.0f);
  if (std::fabs(target - y) > 0.5f)
    ScrollTo(ContentScrollPosition().X, target);
}

// ---------------------------------------------------------------------------------------------
// Caret

bool THtmlViewerViewport::CanDrawCaret() const
{
  if (!FEditable || !FCanvas || !FCanvas->hasFocus())
    return false;
  const THtmlTextSelection s = Selection();
  return IsTextSelectionValid(s, int(FSelectionTokens.size())) && IsTextSelectionCollapsed(s);
}

void THtmlViewerViewport::ResetCaretBlink()
{
  FCaretVisible = true;
  if (FCaretBlinkTimer) {
    FCaretBlinkTimer->Stop();
    if (CanDrawCaret() || HasFocusedEditableFormField())
      FCaretBlinkTimer->Start();
  }
  InvalidateCanvas();
}

void THtmlViewerViewport::HideCaret()
{
  FCaretVisible = false;
  if (FCaretBlinkTimer)
    FCaretBlinkTimer->Stop();
  InvalidateCanvas();
}

// ---------------------------------------------------------------------------------------------
// Painting

void THtmlViewerViewport::PaintSelection(IHtmlCanvas &ACanvas)
{
  const THtmlTextSelection s = Selection();
  if (!IsTextSelectionValid(s, int(FSelectionTokens.size())))
    return;
  uint64_t imageNode = 0;
  TRectF imageRect;
  if (FEditable && TryGetSelectedImageToken(FSelectionTokens, s, imageNode, imageRect)) {
    TRectF frame = imageRect;
    if (FImageResizeActive && FImageResizeNodeId == imageNode)
      frame = FImageResizePreviewBounds;
    else if (FImageMoveActive && FImageMoveNodeId == imageNode)
      frame = FImageMovePreviewBounds;
    ACanvas.Save();
    ACanvas.SetStroke(KImageOutlineColor, 1, false);
    ACanvas.StrokeRect(frame, 0, 0);
    for (int h = int(THtmlImageResizeHandle::hirhTopLeft); h <= int(THtmlImageResizeHandle::hirhLeft); ++h) {
      const TPointF p = ImageResizeHandlePoint(frame, THtmlImageResizeHandle(h));
      const TRectF box{p.X - 4, p.Y - 4, p.X + 4, p.Y + 4};
      ACanvas.SetFillSolid(KImageHandleFill);
      ACanvas.FillRect(box, 0, 0);
      ACanvas.StrokeRect(box, 0, 0);
    }
    if (FImageMoveActive && FImageMoveTargetValid) {
      THtmlTextSelection target;
      TRectF caret;
      if (PlaceSourceRange(FImageMoveTargetRange, target) &&
          GetCaretRect(FSelectionTokens, target, caret)) {
        ACanvas.SetFillSolid(KImageMoveTargetColor);
        ACanvas.FillRect(TRectF{caret.Left - 1, caret.Top - 1.5f, caret.Right + 1, caret.Bottom + 1.5f}, 0, 0);
      }
    }
    ACanvas.Restore();
    return;
  }
  TRectF caret;
  if (FEditable && FCaretVisible && FCanvas && FCanvas->hasFocus() && GetCaretRect(FSelectionTokens, s, caret)) {
    ACanvas.Save();
    ACanvas.SetFillSolid(KCaretColor);
    ACanvas.FillRect(caret, 0, 0);
    ACanvas.Restore();
    return;
  }
  if (IsTextSelectionCollapsed(s))
    return;
  QList<TRectF> rects;
  GetTextSelectionRects(FSelectionTokens, s, rects);
  ACanvas.Save();
  ACanvas.SetFillSolid(KHighlightColor);
  for (const TRectF &r : rects)
    ACanvas.FillRect(r, 0, 0);
  ACanvas.Restore();
}

// ---------------------------------------------------------------------------------------------
// Queries

QString THtmlViewerViewport::GetSelectedText() const
{
  QString text;
  GetSelectedTokenText(FSelectionTokens, Selection(), text);
  return text;
}

QString THtmlViewerViewport::GetDocumentText() const
{
  // The token list is a cache of the scene: building it does not change what the viewport shows.
  auto *self = const_cast<THtmlViewerViewport *>(this);
  self->EnsureSelectionTokens();
  if (FSelectionTokens.isEmpty())
    return QString();
  const int last = int(FSelectionTokens.size()) - 1;
  QString text;
  GetSelectedTokenText(FSelectionTokens, {{0, 0}, {last, int32_t(FSelectionTokens.at(last).Text.size())}}, text);
  return text;
}

bool THtmlViewerViewport::TryGetSelectionSourceRange(THtmlTextSourceRange &ARange) const
{
  ARange = THtmlTextSourceRange();
  if (!IsTextSelectionValid(Selection(), int(FSelectionTokens.size())))
    return false;
  if (!kivHtml::TryGetSelectionSourceRange(FSelectionTokens, Selection(), ARange)) {
    ARange = THtmlTextSourceRange();
    return false;
  }
  return true;
}

bool THtmlViewerViewport::TryGetCaretBounds(TRectF &ABounds)
{
  ABounds = TRectF();
  EnsureSelectionTokens();
  return GetCaretRect(FSelectionTokens, Selection(), ABounds);
}

bool THtmlViewerViewport::TryGetCaretLinePosition(float &APosition)
{
  APosition = 0;
  EnsureSelectionTokens();
  const THtmlTextSelection s = Selection();
  TRectF caret;
  if (!IsTextSelectionValid(s, int(FSelectionTokens.size())) || !GetCaretRect(FSelectionTokens, s, caret))
    return false;
  const THtmlSelectableTextToken &token = FSelectionTokens.at(s.Active.TokenIndex);
  if (!(token.LineAvailableWidth > 0))
    return false;
  const float centre = (caret.Left + caret.Right) / 2;
  if (token.Direction == THtmlTextDirectionKind::mtdRtl)
    APosition = std::max(token.LineOriginX + token.LineAvailableWidth - centre, 0.0f);
  else
    APosition = std::max(centre - token.LineOriginX, 0.0f);
  return true;
}

namespace {

bool FindTableColumnAt(THtmlViewerViewport *AViewer, const THtmlPaintItems &AItems, TPointF APoint, int ADepth,
                       int32_t &AColumnIndex, THtmlFloatArray &AColumnWidths)
{
  if (ADepth > KMaxTokenDepth)
    return false;
  for (qsizetype i = AItems.size() - 1; i >= 0; --i) {
    const THtmlPaintItem &item = AItems.at(i);
    if (item.VisibilityHidden)
      continue;
    if (!item.NestedHtml.trimmed().isEmpty()) {
      const TRectF content = PaintItemContentRect(item);
      if (content.Width() > 0 && SelectionRectContains(content, APoint)) {
        const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(item.NestedHtml, AViewer, content.Width());
        if (entry && FindTableColumnAt(AViewer, entry->Items, TPointF{APoint.X - content.Left, APoint.Y - content.Top},
                                       ADepth + 1, AColumnIndex, AColumnWidths))
          return true;
      }
    }
    if (item.TableColumnWidths.isEmpty() || item.CellRects.isEmpty() || item.TableCells.isEmpty())
      continue;
    const qsizetype count = std::min(item.CellRects.size(), item.TableCells.size());
    for (qsizetype c = 0; c < count; ++c) {
      if (!SelectionRectContains(item.CellRects.at(c), APoint))
        continue;
      const int32_t column = item.TableCells.at(c).ColumnIndex;
      if (column >= 0 && column < item.TableColumnWidths.size()) {
        AColumnIndex = column;
        AColumnWidths = item.TableColumnWidths;
        return true;
      }
      break;
    }
  }
  return false;
}

} // namespace

bool THtmlViewerViewport::TryGetSelectedTableColumnLayout(int32_t &AColumnIndex, THtmlFloatArray &AColumnWidths)
{
  AColumnIndex = -1;
  AColumnWidths.clear();
  EnsureSelectionTokens();
  const THtmlTextSelection s = Selection();
  if (!IsTextSelectionValid(s, int(FSelectionTokens.size())))
    return false;
  const TRectF r = FSelectionTokens.at(s.Active.TokenIndex).Rect;
  const TPointF centre{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  if (FindTableColumnAt(this, FItems, centre, 0, AColumnIndex, AColumnWidths))
    return true;
  AColumnIndex = -1;
  AColumnWidths.clear();
  return false;
}

bool THtmlViewerViewport::SelectionIsExactlyOneImage(uint64_t &ANodeId, TRectF &ARect) const
{
  ANodeId = 0;
  ARect = TRectF();
  if (!IsTextSelectionValid(Selection(), int(FSelectionTokens.size())))
    return false;
  return TryGetSelectedImageToken(FSelectionTokens, Selection(), ANodeId, ARect);
}

bool THtmlViewerViewport::TryGetSelectedImage(uint64_t &ANodeId, TRectF &ABounds) const
{
  ANodeId = 0;
  ABounds = TRectF();
  if (!FSelectionTokensValid)
    return false;
  return SelectionIsExactlyOneImage(ANodeId, ABounds);
}

bool THtmlViewerViewport::TryGetSelectionInlineFormatState(THtmlEditorInlineFormat AFormat, bool &AAnyFormatted,
                                                           bool &AAllFormatted)
{
  AAnyFormatted = false;
  AAllFormatted = false;
  EnsureSelectionTokens();
  return GetSelectionInlineFormatState(FSelectionTokens, Selection(), uint8_t(AFormat), AAllFormatted,
                                       AAnyFormatted);
}

bool THtmlViewerViewport::TryGetSelectionFontFamilyState(QString &AFontFamily, bool &AMixed)
{
  AFontFamily.clear();
  AMixed = false;
  EnsureSelectionTokens();
  return GetSelectionFontFamilyState(FSelectionTokens, Selection(), AFontFamily, AMixed);
}

bool THtmlViewerViewport::TryGetSelectionFontSizeState(float &AFontSize, bool &AMixed)
{
  AFontSize = 0;
  AMixed = false;
  EnsureSelectionTokens();
  return GetSelectionFontSizeState(FSelectionTokens, Selection(), AFontSize, AMixed);
}

bool THtmlViewerViewport::TryGetSelectionFontColorState(TAlphaColor &AFontColor, bool &AMixed)
{
  AFontColor = 0;
  AMixed = false;
  EnsureSelectionTokens();
  return GetSelectionFontColorState(FSelectionTokens, Selection(), AFontColor, AMixed);
}

bool THtmlViewerViewport::TryGetSelectionBackgroundColorState(TAlphaColor &ABackgroundColor, bool &AMixed)
{
  ABackgroundColor = 0;
  AMixed = false;
  EnsureSelectionTokens();
  return GetSelectionBackgroundColorState(FSelectionTokens, Selection(), ABackgroundColor, AMixed);
}

// ---------------------------------------------------------------------------------------------
// Image resizing and moving (editable mode)

bool THtmlViewerViewport::TryBeginImageResize(TPointF APoint)
{
  if (!FEditable)
    return false;
  uint64_t node = 0;
  TRectF rect;
  THtmlImageResizeHandle handle = THtmlImageResizeHandle::hirhNone;
  if (!SelectionIsExactlyOneImage(node, rect) || !HitTestImageResizeHandle(rect, APoint, handle))
    return false;
  FSelectionActive = false;
  FImageResizeActive = true;
  FImageResizeHandle = handle;
  FImageResizeNodeId = node;
  FImageResizeStartBounds = rect;
  FImageResizePreviewBounds = rect;
  InvalidateCanvas();
  return true;
}

void THtmlViewerViewport::UpdateImageResize(TPointF APoint)
{
  if (!FImageResizeActive)
    return;
  TRectF preview;
  if (ResizeImageRectByHandle(FImageResizeStartBounds, FImageResizeHandle, APoint, preview))
    FImageResizePreviewBounds = preview;
  InvalidateCanvas();
}

void THtmlViewerViewport::EndImageResize(TPointF APoint)
{
  if (!FImageResizeActive)
    return;
  UpdateImageResize(APoint);
  auto px = [](float AValue) {
    const double v = std::isfinite(AValue) ? std::round(double(AValue)) : 1.0;
    return int32_t(std::clamp(v, 1.0, 32767.0));
  };
  const int32_t width = px(FImageResizePreviewBounds.Width());
  const int32_t height = px(FImageResizePreviewBounds.Height());
  const int32_t startWidth = px(FImageResizeStartBounds.Width());
  const int32_t startHeight = px(FImageResizeStartBounds.Height());
  const uint64_t node = FImageResizeNodeId;
  CancelImageResize();
  InvalidateCanvas();
  if ((width != startWidth || height != startHeight) && OnImageResize)
    OnImageResize(this, node, width, height);
}

void THtmlViewerViewport::CancelImageResize()
{
  FImageResizeActive = false;
  FImageResizeHandle = THtmlImageResizeHandle::hirhNone;
  FImageResizeNodeId = 0;
  FImageResizeStartBounds = TRectF();
  FImageResizePreviewBounds = TRectF();
  CancelImageMove();
}

bool THtmlViewerViewport::TryBeginImageMove(TPointF APoint)
{
  if (!FEditable)
    return false;
  uint64_t node = 0;
  TRectF rect;
  if (!SelectionIsExactlyOneImage(node, rect) || !SelectionRectContains(rect, APoint))
    return false;
  FSelectionActive = false;
  FImageMoveActive = true;
  FImageMoveMoved = false;
  FImageMoveNodeId = node;
  FImageMoveStartPoint = APoint;
  FImageMoveStartBounds = rect;
  FImageMovePreviewBounds = rect;
  FImageMoveTargetRange = THtmlTextSourceRange();
  FImageMoveTargetValid = false;
  InvalidateCanvas();
  return true;
}

void THtmlViewerViewport::UpdateImageMove(TPointF APoint)
{
  if (!FImageMoveActive)
    return;
  const float dx = APoint.X - FImageMoveStartPoint.X;
  const float dy = APoint.Y - FImageMoveStartPoint.Y;
  if (!FImageMoveMoved) {
    if (!(std::hypot(dx, dy) >= 1.0f))
      return;
    FImageMoveMoved = true;
  }
  FImageMovePreviewBounds = SelectionMovedRect(FImageMoveStartBounds, dx, dy);
  FImageMoveTargetRange = THtmlTextSourceRange();
  FImageMoveTargetValid = false;
  THtmlTextSelectionPoint near;
  if (NearestSelectableTextPoint(FSelectionTokens, APoint, near)) {
    THtmlTextSourceRange range;
    if (kivHtml::TryGetSelectionSourceRange(FSelectionTokens, {near, near}, range)) {
      FImageMoveTargetRange = range;
      // Dropping an image into itself is no move.
      FImageMoveTargetValid = range.StartNodeId != FImageMoveNodeId && range.EndNodeId != FImageMoveNodeId;
    }
  }
  InvalidateCanvas();
}

void THtmlViewerViewport::EndImageMove(TPointF APoint)
{
  if (!FImageMoveActive)
    return;
  UpdateImageMove(APoint);
  const bool moved = FImageMoveMoved;
  const uint64_t node = FImageMoveNodeId;
  const THtmlTextSourceRange target = FImageMoveTargetRange;
  const bool valid = FImageMoveTargetValid;
  const float dx = APoint.X - FImageMoveStartPoint.X;
  const float dy = APoint.Y - FImageMoveStartPoint.Y;
  CancelImageMove();
  InvalidateCanvas();
  if (moved && OnImageMove)
    OnImageMove(this, node, target, dx, dy, valid);
}

void THtmlViewerViewport::CancelImageMove()
{
  FImageMoveActive = false;
  FImageMoveMoved = false;
  FImageMoveNodeId = 0;
  FImageMoveStartPoint = TPointF();
  FImageMoveStartBounds = TRectF();
  FImageMovePreviewBounds = TRectF();
  FImageMoveTargetRange = THtmlTextSourceRange();
  FImageMoveTargetValid = false;
}

bool MakeSelectableToken(const THtmlTextLayoutToken &AToken, float AOx, float AOy, bool AStartsTextBlock,
                         THtmlSelectableTextToken &ASelectable)
{
  TRectF rect = AToken.Rect;
  if (AToken.IsStructuralBreak && !(rect.Width() > 0)) {
    if (AToken.TextDirection == THtmlTextDirectionKind::mtdRtl)
      rect.Left = rect.Right - 8;
    else
      rect.Right = rect.Left + 8;
  }
  rect = SelectionMovedRect(rect, AOx, AOy);
  if (SelectionRectIsEmpty(rect))
    return false;
  const bool image = AToken.Kind == THtmlLayoutRunKind::mlrImage;
  const bool control = AToken.Kind == THtmlLayoutRunKind::mlrFormControl;
  if (!image && !control && AToken.Text.isEmpty() && !AToken.IsStructuralBreak)
    return false;
  if ((image || control) && AToken.SourceNodeId == 0)
    return false;
  THtmlSelectableTextToken t;
  t.Rect = rect;
  t.IsObject = image || control || AToken.IsStructuralBreak;
  t.IsImage = image;
  if (image)
    t.EditImage().Url = AToken.Embed().ImageKey;
  t.IsLineBreak = AToken.IsStructuralBreak;
  t.IsEditorPlaceholder = AToken.IsEditorPlaceholder;
  t.Text = t.IsObject ? QString(QChar(KObjectReplacement)) : AToken.Text;
  t.Direction = AToken.TextDirection;
  t.SourceNodeId = AToken.SourceNodeId;
  if (t.IsObject) {
    t.SourceTextOffset = 0;
    t.SourceTextLength = 1;
  } else {
    t.SourceTextOffset = AToken.SourceTextOffset;
    t.SourceTextLength = AToken.SourceTextLength;
    t.CollapsedTrailingWidth = AToken.CollapsedTrailingWidth;
  }
  t.LineOriginX = AToken.LineOriginX + AOx;
  t.LineAvailableWidth = AToken.LineAvailableWidth;
  t.StyleFields = AToken.StyleFields;
  t.StartsTextBlock = AStartsTextBlock;
  ASelectable = std::move(t);
  return true;
}

} // namespace kivHtml
