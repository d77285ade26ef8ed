// Link hit tests over the scene: which link lies under a point, the first link of the document
// and the top of a set of nodes. Links sit on text tokens, on table cells and their runs, and on
// whole items; any item, and any table cell, may carry nested HTML with its own scene, walked with
// the coordinates shifted to the rectangle it is drawn into.
#include "html/viewer/uHtmlViewer.h"

#include "html/scene/kivHtml.CellContentLayout.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/scene/kivHtml.SceneAdapters.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SceneNested.h"
#include "html/scene/kivHtml.ScenePaintOrder.h"

#include <algorithm>

namespace kivHtml {

namespace {

// Nested HTML inside nested HTML is followed this deep; mail does not nest further, and a
// fragment that contains itself cannot recurse without end.
constexpr int KMaxNestedLinkDepth = 16;

bool RectContains(const TRectF &r, TPointF p) { return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom; }
TPointF Centre(const TRectF &r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }
bool IsLink(const QString &AHref) { return !AHref.trimmed().isEmpty(); }
bool IsTableItem(const THtmlPaintItem &AItem)
{
  return AItem.Kind == THtmlPaintItemKind::mpiTableRow || AItem.Kind == THtmlPaintItemKind::mpiTableGroup;
}

// The node of a linked cell: the first run with a node that carries the cell's own link, else
// the first run with a node.
uint64_t CellLinkNode(const THtmlLayoutCell &ACell)
{
  for (const THtmlLayoutRun &run : ACell.Runs)
    if (run.SourceNodeId != 0 && run.LinkHref == ACell.LinkHref)
      return run.SourceNodeId;
  for (const THtmlLayoutRun &run : ACell.Runs)
    if (run.SourceNodeId != 0)
      return run.SourceNodeId;
  return 0;
}

// What a cell shows as the painter lays it out: the tokens of its text fragments, and the nested
// HTML under its text (the markup of a builder column, a button table, a paragraph with links)
// with the rectangle it is drawn into and the width its scene is laid out at. Tokens laid out
// over the whole cell, paddings included, would put a linked word of a padded cell where it is
// not drawn; and a mail made of builder cells has its links in their nested HTML alone. A cell
// without a usable text rectangle keeps its tokens over the whole cell.
struct TCellNested {
  TRectF Rect;
  float Width = 0;
  QString Html;
};

struct TCellContent {
  THtmlTextLayoutTokens Tokens;
  QList<TCellNested> Nested;
};

// How the cell's painter frames it: its label, and for a button cell the pill it draws instead of
// the cell with the cell's paddings turned into the pill's insets (ACell receives them). Without
// a context the cell stays as it is.
THtmlCellRenderFrame CellFrame(THtmlTableCellRenderContextRef &AContext, IHtmlSceneViewer *AViewer,
                               const THtmlPaintItem &AItem, qsizetype AIndex, THtmlLayoutCell &ACell)
{
  ACell = AItem.CellItems.at(AIndex);
  if (!AContext)
    AContext = CreateTableCellRenderContext(AViewer);
  THtmlCellRenderFrame frame;
  frame.PaintRect = AItem.CellRects.at(AIndex);
  if (!AContext)
    return frame;
  const QString given = AIndex < AItem.Cells.size() ? AItem.Cells.at(AIndex) : QString();
  if (ACell.IsSpanContinuation || AIndex >= AItem.TableCells.size()) {
    frame.Label = AContext->HasMeaningfulWhitespaceNormalizedText(given) ? given : AContext->BuildCellPlainText(ACell);
    return frame;
  }
  return ResolveCellRenderFrame(*AContext, frame.PaintRect, given, ACell, AItem.TableCells.at(AIndex), int(AIndex),
                                AItem.CellRects, AItem.TableCells, AItem.CellItems);
}

TCellContent CellContent(THtmlTableCellRenderContextRef &AContext, IHtmlSceneViewer *AViewer,
                         const THtmlPaintItem &AItem, qsizetype AIndex)
{
  TCellContent result;
  if (AItem.CellItems.at(AIndex).IsSpanContinuation || !IsFiniteRect(AItem.CellRects.at(AIndex)))
    return result;
  THtmlLayoutCell cell;
  const THtmlCellRenderFrame frame = CellFrame(AContext, AViewer, AItem, AIndex, cell);
  if (!AContext)
    return result;
  IHtmlTableCellRenderContext &context = *AContext;
  float height = 0;
  const QString &text = frame.Label;
  const TRectF &rect = frame.PaintRect;
  QImage bitmap;
  if (!cell.ImageUrl.isEmpty())
    context.TryGetCachedBitmap(cell.ImageUrl, bitmap);
  THtmlPreparedTableCellContent prepared;
  if (!PrepareTableCellContent(context, cell, text, rect, bitmap, prepared)) {
    result.Tokens = context.BuildCellParagraphTokens(cell, rect, height);
    return result;
  }
  // A button's label is drawn alone, on one line in the middle of its pill.
  if (frame.Chrome && context.HasMeaningfulWhitespaceNormalizedText(text)) {
    result.Tokens = LayoutCellChromeLabelTokens(context, cell, text, prepared.InnerRect);
    return result;
  }
  for (const THtmlCellContentFragment &fragment : prepared.Fragments) {
    if (fragment.Kind == THtmlCellFragmentKind::mcfText) {
      THtmlTextLayoutTokens tokens;
      if (context.HasMeaningfulCellRuns(cell.Runs)) {
        tokens = context.BuildCellParagraphTokens(cell, fragment.Rect, height);
      } else {
        THtmlLayoutCell plain = cell;
        plain.Runs = THtmlLayoutRuns{context.BuildPlainCellTextRun(cell, fragment.Text)};
        tokens = context.BuildCellParagraphTokens(plain, fragment.Rect, height);
      }
      result.Tokens.append(tokens);
    } else if (fragment.Kind == THtmlCellFragmentKind::mcfNestedHtml && fragment.Rect.Width() > 0 &&
               !fragment.Text.trimmed().isEmpty()) {
      // The width the painter lays the fragment out at, so that the scene is the one drawn.
      float width = std::max(fragment.Rect.Width(), 24.0f);
      if (fragment.Text.size() > 2048 && width < 40)
        width = 40;
      result.Nested.append({fragment.Rect, width, fragment.Text});
    }
  }
  return result;
}

} // namespace

bool THtmlViewerViewport::FindLinkAt(TPointF APoint, const THtmlPaintItems &AItems, uint64_t &ANodeId, QString &AUrl)
{
  ANodeId = 0;
  AUrl.clear();
  THtmlTableCellRenderContextRef context;
  return FindLinkAtIn(APoint, AItems, ANodeId, AUrl, context, 0);
}

bool THtmlViewerViewport::FindLinkUrlAt(TPointF APoint, const THtmlPaintItems &AItems, QString &AUrl)
{
  uint64_t node = 0;
  return FindLinkAt(APoint, AItems, node, AUrl);
}

bool THtmlViewerViewport::FindLinkAtIn(TPointF APoint, const THtmlPaintItems &AItems, uint64_t &ANodeId,
                                       QString &AUrl, THtmlTableCellRenderContextRef &AContext, int ADepth)
{
  for (qsizetype i = AItems.size() - 1; i >= 0; --i) {
    const THtmlPaintItem &item = AItems.at(i);
    if (item.VisibilityHidden || !RectContains(item.Rect, APoint))
      continue;

    if (IsTableItem(item) && !item.CellItems.isEmpty()) {
      const THtmlLayoutCells &cells = item.CellItems;
      THtmlIntegerList order;
      if (item.CellPaintOrder.size() == cells.size())
        order = item.CellPaintOrder;
      else
        SortTableCellsByZOrder(cells, order);
      for (qsizetype k = order.size() - 1; k >= 0; --k) {
        const int index = order.at(k);
        if (index < 0 || index >= cells.size() || index >= item.CellRects.size())
          continue;
        const THtmlLayoutCell &cell = cells.at(index);
        const TRectF &cellRect = item.CellRects.at(index);
        if (cell.VisibilityHidden || !RectContains(cellRect, APoint))
          continue;
        if (IsLink(cell.LinkHref)) {
          // A button cell's link is its pill, where the painter draws it; the rest of the cell
          // shows nothing of it.
          THtmlLayoutCell framed;
          if (!RectContains(CellFrame(AContext, this, item, index, framed).PaintRect, APoint))
            continue;
          AUrl = cell.LinkHref.trimmed();
          ANodeId = CellLinkNode(cell);
          return true;
        }
        const TCellContent content = CellContent(AContext, this, item, index);
        for (const THtmlTextLayoutToken &token : content.Tokens)
          if (IsLink(token.Style().LinkHref) && RectContains(token.Rect, APoint)) {
            AUrl = token.Style().LinkHref.trimmed();
            ANodeId = token.SourceNodeId;
            return true;
          }
        if (ADepth < KMaxNestedLinkDepth)
          for (const TCellNested &nested : content.Nested) {
            if (!RectContains(nested.Rect, APoint))
              continue;
            const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(nested.Html, this, nested.Width);
            if (entry && FindLinkAtIn({APoint.X - nested.Rect.Left, APoint.Y - nested.Rect.Top}, entry->Items, ANodeId,
                                      AUrl, AContext, ADepth + 1))
              return true;
          }
      }
    }

    if (item.Kind == THtmlPaintItemKind::mpiText)
      for (const THtmlTextLayoutToken &token : item.TextTokens)
        if (IsLink(token.Style().LinkHref) && RectContains(token.Rect, APoint)) {
          AUrl = token.Style().LinkHref.trimmed();
          ANodeId = token.SourceNodeId;
          return true;
        }

    if (!item.NestedHtml.isEmpty() && ADepth < KMaxNestedLinkDepth) {
      const TRectF content = PaintItemContentRect(item);
      if (RectContains(content, APoint) && content.Width() > 0) {
        const THtmlSceneCacheEntryPtr nested = GetNestedSceneEntry(item.NestedHtml, this, content.Width());
        if (nested && FindLinkAtIn({APoint.X - content.Left, APoint.Y - content.Top}, nested->Items, ANodeId, AUrl,
                                   AContext, ADepth + 1))
          return true;
      }
    }

    if (IsLink(item.Url)) {
      AUrl = item.Url.trimmed();
      ANodeId = item.SourceNodeId;
      return true;
    }
  }
  return false;
}

bool THtmlViewerViewport::FindFirstLink(const THtmlPaintItems &AItems, TPointF AOrigin, TPointF &APoint,
                                        uint64_t &ANodeId, QString &AUrl)
{
  APoint = {};
  ANodeId = 0;
  AUrl.clear();
  THtmlTableCellRenderContextRef context;
  return FindFirstLinkIn(AItems, AOrigin, APoint, ANodeId, AUrl, context, 0);
}

bool THtmlViewerViewport::FindFirstLinkIn(const THtmlPaintItems &AItems, TPointF AOrigin, TPointF &APoint,
                                          uint64_t &ANodeId, QString &AUrl, THtmlTableCellRenderContextRef &AContext,
                                          int ADepth)
{
  auto found = [&](const QString &AHref, uint64_t ANode, const TRectF &ABox) {
    AUrl = AHref.trimmed();
    ANodeId = ANode;
    const TPointF c = Centre(ABox);
    APoint = {c.X + AOrigin.X, c.Y + AOrigin.Y};
    return true;
  };
  for (const THtmlPaintItem &item : AItems) {
    if (item.VisibilityHidden)
      continue;
    if (item.Kind == THtmlPaintItemKind::mpiText)
      for (const THtmlTextLayoutToken &token : item.TextTokens)
        if (IsLink(token.Style().LinkHref))
          return found(token.Style().LinkHref, token.SourceNodeId, token.Rect);
    if (IsTableItem(item)) {
      const qsizetype count = std::min(item.CellItems.size(), item.CellRects.size());
      for (qsizetype k = 0; k < count; ++k) {
        const THtmlLayoutCell &cell = item.CellItems.at(k);
        if (cell.VisibilityHidden)
          continue;
        if (IsLink(cell.LinkHref)) {
          THtmlLayoutCell framed;
          return found(cell.LinkHref, CellLinkNode(cell), CellFrame(AContext, this, item, k, framed).PaintRect);
        }
        const TCellContent content = CellContent(AContext, this, item, k);
        for (const THtmlTextLayoutToken &token : content.Tokens)
          if (IsLink(token.Style().LinkHref))
            return found(token.Style().LinkHref, token.SourceNodeId, token.Rect);
        if (ADepth < KMaxNestedLinkDepth)
          for (const TCellNested &nested : content.Nested) {
            const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(nested.Html, this, nested.Width);
            if (entry && FindFirstLinkIn(entry->Items, {AOrigin.X + nested.Rect.Left, AOrigin.Y + nested.Rect.Top},
                                         APoint, ANodeId, AUrl, AContext, ADepth + 1))
              return true;
          }
      }
    }
    if (!item.NestedHtml.isEmpty() && ADepth < KMaxNestedLinkDepth) {
      const TRectF content = PaintItemContentRect(item);
      if (content.Width() > 0) {
        const THtmlSceneCacheEntryPtr nested = GetNestedSceneEntry(item.NestedHtml, this, content.Width());
        if (nested && FindFirstLinkIn(nested->Items, {AOrigin.X + content.Left, AOrigin.Y + content.Top}, APoint,
                                      ANodeId, AUrl, AContext, ADepth + 1))
          return true;
      }
    }
    if (IsLink(item.Url))
      return found(item.Url, item.SourceNodeId, item.Rect);
  }
  return false;
}

bool THtmlViewerViewport::FindTopOfNodes(const QSet<uint64_t> &ANodes, const THtmlPaintItems &AItems, TPointF AOrigin,
                                         float &ATop)
{
  ATop = 0;
  if (ANodes.isEmpty())
    return false;
  bool any = false;
  CollectTopsOfNodes(ANodes, AItems, AOrigin, any, ATop, 0);
  return any;
}

void THtmlViewerViewport::CollectTopsOfNodes(const QSet<uint64_t> &ANodes, const THtmlPaintItems &AItems,
                                             TPointF AOrigin, bool &AFound, float &ATop, int ADepth)
{
  auto candidate = [&](float ATopValue) {
    const float top = ATopValue + AOrigin.Y;
    if (!AFound || top < ATop)
      ATop = top;
    AFound = true;
  };
  auto has = [&ANodes](uint64_t ANode) { return ANode != 0 && ANodes.contains(ANode); };
  THtmlTableCellRenderContextRef context;
  for (const THtmlPaintItem &item : AItems) {
    if (item.VisibilityHidden)
      continue;
    if (has(item.SourceNodeId))
      candidate(item.Rect.Top);
    for (const THtmlTextLayoutToken &token : item.TextTokens)
      if (has(token.SourceNodeId))
        candidate(token.Rect.Top);
    const qsizetype cells = std::min(item.CellItems.size(), item.CellRects.size());
    for (qsizetype k = 0; k < cells; ++k) {
      const THtmlLayoutCell &cell = item.CellItems.at(k);
      if (cell.VisibilityHidden)
        continue;
      for (const THtmlLayoutRun &run : cell.Runs)
        if (has(run.SourceNodeId)) {
          candidate(item.CellRects.at(k).Top);
          break;
        }
      if (ADepth < KMaxNestedLinkDepth)
        for (const TCellNested &nested : CellContent(context, this, item, k).Nested) {
          const THtmlSceneCacheEntryPtr entry = GetNestedSceneEntry(nested.Html, this, nested.Width);
          if (entry)
            CollectTopsOfNodes(ANodes, entry->Items, {AOrigin.X + nested.Rect.Left, AOrigin.Y + nested.Rect.Top},
                               AFound, ATop, ADepth + 1);
        }
    }
    if (!item.NestedHtml.isEmpty() && ADepth < KMaxNestedLinkDepth) {
      const TRectF content = PaintItemContentRect(item);
      if (content.Width() > 0) {
        const THtmlSceneCacheEntryPtr nested = GetNestedSceneEntry(item.NestedHtml, this, content.Width());
        if (nested)
          CollectTopsOfNodes(ANodes, nested->Items, {AOrigin.X + content.Left, AOrigin.Y + content.Top}, AFound,
                             ATop, ADepth + 1);
      }
    }
  }
}

} // namespace kivHtml
