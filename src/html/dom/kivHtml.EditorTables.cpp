/*
 * Edits rows, columns, cell spans and column widths of a table through a logical grid that
 * resolves rowspan and colspan into slots. A command goes from a node id to the innermost cell and
 * its table, builds the grid, checks the whole edit, and then changes the tree. The grid is a
 * snapshot: it is not updated during an edit, and the insert positions are computed from the old
 * layout on purpose. Tables whose spans overlap, leave holes or cross row groups yield no grid, so
 * the commands refuse them. Structural edits finish by picking a caret text, assigning ids and
 * marking the document modified.
 */
#include "html/dom/kivHtml.EditorTables.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorStyle.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace kivHtml {

namespace {

bool EditorTablesIsElement(const THtmlNode *ANode, std::initializer_list<QStringView> ATags)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && FastMatchText(ANode->TagName, ATags);
}

bool EditorTablesIsCell(const THtmlNode *ANode)
{
  return EditorTablesIsElement(ANode, {u"td", u"th"});
}

// Absent or blank: 1; otherwise an integer from 1 to 1000.
bool EditorTablesSpan(const THtmlNode *AElement, QStringView AName, int32_t &ASpan)
{
  ASpan = 1;
  const QString text = AElement->Attr(AName);
  if (text.isEmpty())
    return true;
  int32_t v = 0;
  // A span of 0, a negative or unreadable one, or one above 1000 is refused, not clamped, so the
  // grid never differs from what the attribute says.
  if (!TryParseHtmlInteger(text, v) || v < 1 || v > 1000)
    return false;
  ASpan = v;
  return true;
}

} // namespace

// Places cells row by row into slots that hold the 1-based index into Cells, 0 meaning free.
// Example: row 0 has A with rowspan 2 and B, row 1 has C; the slots are {1,2} and {1,3}, so C
// starts in column 1. On success the grid is a full rectangle with no free slot, which the lookups
// by row and column depend on.
bool BuildTableLogicalGrid(THtmlNode *ATable, TTableLogicalGrid &AGrid)
{
  AGrid = TTableLogicalGrid();
  if (!ATable)
    return false;
  ForEachNodePreorder(ATable, [&](THtmlNode *n) {
    if (n == ATable)
      return true;
    if (n->Kind != THtmlNodeKind::hnElement)
      return false;
    // The walk stops at a row and at an inner table, so rows of nested tables do not get into this
    // grid.
    if (SameTextAscii(n->TagName, u"tr")) {
      AGrid.Rows.push_back(n);
      return false;
    }
    return !SameTextAscii(n->TagName, u"table");
  });
  const int32_t rowCount = int32_t(AGrid.Rows.size());
  AGrid.Slots.resize(size_t(rowCount));
  // The reset means that a caller whose build failed holds an empty grid and not a half-filled
  // one.
  auto fail = [&AGrid] {
    AGrid = TTableLogicalGrid();
    return false;
  };
  int32_t width = 0;
  for (int32_t r = 0; r < rowCount; ++r) {
    THtmlNode *row = AGrid.Rows[size_t(r)];
    int32_t c = 0;
    for (THtmlNode *cell : row->Children) {
      if (!EditorTablesIsCell(cell))
        continue;
      std::vector<int32_t> &rowSlots = AGrid.Slots[size_t(r)];
      // Slots already taken belong to cells from rows above that reach down into this one.
      while (c < int32_t(rowSlots.size()) && rowSlots[size_t(c)] != 0)
        ++c;
      TTableLogicalCell lc;
      lc.Node = cell;
      lc.OriginRow = r;
      lc.OriginColumn = c;
      int32_t rs = 0;
      // A rowspan of 0 means up to the end of the row group. The real height is counted from the
      // rows with the same parent, and the flag tells the edits that the attribute follows the
      // group by itself and needs no new number.
      if (TryParseHtmlInteger(cell->Attr(u"rowspan"), rs) && rs == 0) {
        lc.RowSpanToEnd = true;
        int32_t n = 0;
        for (int32_t k = r; k < rowCount; ++k)
          if (AGrid.Rows[size_t(k)]->Parent == row->Parent)
            ++n;
        lc.RowSpan = std::max(n, 1);
      } else if (!EditorTablesSpan(cell, u"rowspan", lc.RowSpan)) {
        return fail();
      }
      if (!EditorTablesSpan(cell, u"colspan", lc.ColumnSpan))
        return fail();
      // The sums are made in 64 bits. A span that runs past the last row is refused, as is a cell
      // that ends beyond column 1000.
      if (lc.RowSpan > 1000 || int64_t(r) + lc.RowSpan > rowCount || int64_t(c) + lc.ColumnSpan > 1000)
        return fail();
      const int32_t right = c + lc.ColumnSpan;
      if (right > width) {
        width = right;
        // Tested as soon as the width grows, before the slots are resized, so a few large spans
        // cannot demand a huge grid.
        if (int64_t(rowCount) * width > KivTableGridSlotLimit)
          return fail();
      }
      const int32_t index = int32_t(AGrid.Cells.size()) + 1;
      for (int32_t k = r; k < r + lc.RowSpan; ++k) {
        // A cell may not reach into another row group.
        if (AGrid.Rows[size_t(k)]->Parent != row->Parent)
          return fail();
        std::vector<int32_t> &s = AGrid.Slots[size_t(k)];
        if (int32_t(s.size()) < right)
          s.resize(size_t(right), 0);
        for (int32_t j = c; j < right; ++j) {
          // Two cells claim the same slot, for example a wide cell that runs into a rowspan from
          // above.
          if (s[size_t(j)] != 0)
            return fail();
          s[size_t(j)] = index;
        }
      }
      AGrid.Cells.push_back(lc);
      c = right;
    }
  }
  if (width == 0 || int64_t(rowCount) * width > KivTableGridSlotLimit)
    return fail();
  AGrid.ColumnCount = width;
  for (std::vector<int32_t> &s : AGrid.Slots) {
    s.resize(size_t(width), 0);
    // A short row leaves zeros: a row of two cells under a row of three makes the build fail.
    for (int32_t v : s)
      if (v == 0)
        return fail();
  }
  return true;
}

// True for a row without cells of its own whose slots are all held by cells that start in earlier
// rows. Such a row is what a merge over whole rows leaves behind; it has no cells but still counts
// for the rowspans above it.
bool IsTableRowCoveredBySpans(THtmlNode *ARow)
{
  if (!EditorTablesIsElement(ARow, {u"tr"}) || !ARow->Parent)
    return false;
  for (THtmlNode *c : ARow->Children)
    if (EditorTablesIsCell(c))
      return false;
  THtmlNode *table = FindAncestorElement(ARow->Parent, {u"table"});
  TTableLogicalGrid grid;
  if (!table || !BuildTableLogicalGrid(table, grid) || grid.ColumnCount <= 0)
    return false;
  const auto it = std::find(grid.Rows.begin(), grid.Rows.end(), ARow);
  if (it == grid.Rows.end())
    return false;
  const size_t r = size_t(it - grid.Rows.begin());
  for (int32_t v : grid.Slots[r])
    if (v == 0 || grid.Cells[size_t(v - 1)].OriginRow >= int32_t(r))
      return false;
  return true;
}

namespace {

// Filled by EditorTablesLocate and valid only after that returned true. Cell() and At() return
// references into Grid.Cells, so they last as long as the grid is neither rebuilt nor destroyed.
struct TEditorTableContext {
  THtmlNode *Table = nullptr;
  TTableLogicalGrid Grid;
  int32_t CellIndex = -1;
  const TTableLogicalCell &Cell() const { return Grid.Cells[size_t(CellIndex)]; }
  const TTableLogicalCell &At(int32_t ARow, int32_t AColumn) const
  {
    // Slots are 1-based, hence the -1. A 0 cannot occur here because a successful build leaves no
    // free slot.
    return Grid.Cells[size_t(Grid.Slots[size_t(ARow)][size_t(AColumn)] - 1)];
  }
};

THtmlNode *EditorTablesCellOf(THtmlNode *ANode)
{
  return FindAncestorElement(ANode, {u"td", u"th"});
}

// The search starts at the cell's parent and finds the nearest table around it, so in nested
// tables the innermost one is edited.
THtmlNode *EditorTablesTableOf(THtmlNode *ACell)
{
  return ACell && ACell->Parent ? FindAncestorElement(ACell->Parent, {u"table"}) : nullptr;
}

int32_t EditorTablesCellIndex(const TTableLogicalGrid &AGrid, const THtmlNode *ACell)
{
  for (size_t i = 0; i < AGrid.Cells.size(); ++i)
    if (AGrid.Cells[i].Node == ACell)
      return int32_t(i);
  return -1;
}

bool EditorTablesLocate(THtmlDomDocument &ADoc, uint64_t ANodeId, TEditorTableContext &ACtx)
{
  THtmlNode *node = ADoc.FindNodeById(ANodeId);
  if (!ADoc.ContainsNode(node))
    return false;
  THtmlNode *cell = EditorTablesCellOf(node);
  ACtx.Table = EditorTablesTableOf(cell);
  if (!ACtx.Table || !BuildTableLogicalGrid(ACtx.Table, ACtx.Grid))
    return false;
  ACtx.CellIndex = EditorTablesCellIndex(ACtx.Grid, cell);
  // The index is -1 when the cell found is not one that the grid lists.
  return ACtx.CellIndex >= 0;
}

// Where a cell for logical column AColumn goes among the children of row ARow.
int EditorTablesChildIndex(const TTableLogicalGrid &AGrid, int32_t ARow, int32_t AColumn)
{
  // Looks for the nearest cell that starts in this row to the right of AColumn and inserts before
  // it. With cells starting at columns 0 and 3, a cell for column 1 goes before the one at 3.
  // Cells that only reach in from above are not children of this row and are left out.
  const TTableLogicalCell *next = nullptr;
  for (const TTableLogicalCell &c : AGrid.Cells)
    if (c.OriginRow == ARow && c.OriginColumn > AColumn && (!next || c.OriginColumn < next->OriginColumn))
      next = &c;
  THtmlNode *row = AGrid.Rows[size_t(ARow)];
  if (next) {
    const int i = row->Children.IndexOf(next->Node);
    if (i >= 0)
      return i;
  }
  // With nothing to the right, the place is behind the last cell; a row without cells gets index
  // 0.
  for (int i = row->Children.Count() - 1; i >= 0; --i)
    if (EditorTablesIsCell(row->Children[i]))
      return i + 1;
  return 0;
}

// Same tag and attributes except id, no content.
THtmlNode *EditorTablesCopy(const THtmlNode *AElement)
{
  // The copy is unattached. The id is removed because two elements must not share one.
  THtmlNode *e = CloneElementShallow(AElement);
  const int i = e->Attributes.IndexOfName(u"id");
  if (i >= 0)
    e->Attributes.Delete(i);
  return e;
}

// With ADropOne a value of 1 removes the attribute, since 1 is what a missing span means.
void EditorTablesSetInt(THtmlNode *AElement, const QString &AName, int32_t AValue, bool ADropOne)
{
  if (ADropOne && AValue == 1) {
    const int i = AElement->Attributes.IndexOfName(AName);
    if (i >= 0)
      AElement->Attributes.Delete(i);
  } else {
    AElement->Attributes.SetValue(AName, QString::number(AValue));
  }
  AElement->SyntaxModified = true;
}

void EditorTablesRemoveAttr(THtmlNode *AElement, QStringView AName)
{
  const int i = AElement->Attributes.IndexOfName(AName);
  if (i >= 0) {
    AElement->Attributes.Delete(i);
    AElement->SyntaxModified = true;
  }
}

// Detaches and frees the node with its content, so callers take what they still need from it
// first.
void EditorTablesRemoveNode(THtmlNode *ANode)
{
  THtmlNode *parent = ANode->Parent;
  if (!parent)
    return;
  const int i = parent->Children.IndexOf(ANode);
  if (i >= 0) {
    parent->Children.Delete(i);
    parent->SyntaxModified = true;
  }
}

// The text node in which the caret goes for a cell; appends a placeholder when the cell has none.
THtmlNode *EditorTablesCaretText(THtmlDomDocument &ADoc, THtmlNode *ACell)
{
  if (!ADoc.ContainsNode(ACell))
    return nullptr;
  // Order of choice: the first text with visible content, then a placeholder or tab, and at last a
  // new placeholder, so that the cell can take a caret in any case.
  const std::vector<THtmlNode *> texts = CollectTextNodes(ACell);
  for (THtmlNode *t : texts)
    if (!IsBlankText(t->Text) && !FindCaretPlaceholder(t))
      return t;
  for (THtmlNode *t : texts)
    if (FindCaretPlaceholder(t) || FindEditorTab(t))
      return t;
  ACell->SyntaxModified = true;
  return AppendCaretPlaceholder(ACell);
}

bool EditorTablesFinish(THtmlDomDocument &ADoc, const TEditorTableContext &ACtx, THtmlNode *ACaretCell,
                        THtmlNode *&ACaretNode, int &ACaretOffset)
{
  ACaretNode = EditorTablesCaretText(ADoc, ACaretCell);
  ACaretOffset = 0;
  // Ids come after the caret text is chosen, because that step may have added a placeholder that
  // needs one too.
  ADoc.AssignMissingNodeIds(ACtx.Table);
  ADoc.MarkModified();
  return ACaretNode != nullptr;
}

// The col or colgroup that describes one logical column. Kind None is a valid answer: the columns
// from Total on have no such element. FirstColumn and Span give the range the element covers.
struct TEditorColumnTarget {
  enum TKind { None, Col, ColGroup } Kind = None;
  THtmlNode *Element = nullptr;
  int32_t Span = 0;
  int32_t FirstColumn = 0;
  int32_t Total = 0;
};

// Example: a col with span 2 followed by a plain col; column 2 finds the second one with
// FirstColumn 2, Span 1 and Total 3. Returns false for an unreadable span or when the elements
// describe more columns than the grid has.
bool EditorTablesColumnTarget(const TEditorTableContext &ACtx, int32_t AColumn, TEditorColumnTarget &ATarget)
{
  ATarget = TEditorColumnTarget();
  if (AColumn < 0 || AColumn >= ACtx.Grid.ColumnCount)
    return false;
  int32_t total = 0;
  // Counting goes on after the match, because Total and the check against the column count need
  // all of the elements.
  auto count = [&](THtmlNode *AElement, TEditorColumnTarget::TKind AKind) {
    int32_t span = 1;
    if (!EditorTablesSpan(AElement, u"span", span))
      return false;
    if (ATarget.Kind == TEditorColumnTarget::None && AColumn >= total && AColumn < total + span) {
      ATarget.Kind = AKind;
      ATarget.Element = AElement;
      ATarget.Span = span;
      ATarget.FirstColumn = total;
    }
    total += span;
    return total <= ACtx.Grid.ColumnCount;
  };
  for (THtmlNode *child : ACtx.Table->Children) {
    if (EditorTablesIsElement(child, {u"col"})) {
      if (!count(child, TEditorColumnTarget::Col))
        return false;
    } else if (EditorTablesIsElement(child, {u"colgroup"})) {
      bool hasCols = false;
      for (THtmlNode *g : child->Children)
        if (EditorTablesIsElement(g, {u"col"})) {
          hasCols = true;
          if (!count(g, TEditorColumnTarget::Col))
            return false;
        }
      // A colgroup counts by its own span only when it has no col children; otherwise the children
      // do the counting.
      if (!hasCols && !count(child, TEditorColumnTarget::ColGroup))
        return false;
    }
  }
  ATarget.Total = total;
  return true;
}

// --- rows -----------------------------------------------------------------------------------------

bool EditorTablesInsertRow(THtmlDomDocument &ADoc, uint64_t AId, bool ABefore, bool ADo, THtmlNode *&ACaretNode,
                           int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  TEditorTableContext ctx;
  if (!EditorTablesLocate(ADoc, AId, ctx))
    return false;
  const TTableLogicalCell ref = ctx.Cell();
  const int32_t rowCount = int32_t(ctx.Grid.Rows.size());
  // The new row goes in front of row number boundary. For a cell that starts in row 1 with rowspan
  // 2, before gives boundary 1 and template row 1, after gives boundary 3 and template row 2.
  const int32_t boundary = ABefore ? ref.OriginRow : ref.OriginRow + ref.RowSpan;
  const int32_t tmpl = ABefore ? boundary : boundary - 1;
  if (tmpl < 0 || tmpl >= rowCount)
    return false;
  THtmlNode *tmplRow = ctx.Grid.Rows[size_t(tmpl)];
  THtmlNode *group = tmplRow->Parent;
  const int tmplIndex = group ? group->Children.IndexOf(tmplRow) : -1;
  if (tmplIndex < 0)
    return false;
  // Cells that start above the boundary and continue below it grow instead of being copied. A
  // rowspan of 0 that ends exactly at the boundary counts too, because it will cover the new row
  // by itself.
  auto crossing = [&](const TTableLogicalCell &c) {
    return c.OriginRow < boundary && ctx.Grid.Rows[size_t(c.OriginRow)]->Parent == group &&
           (boundary < c.OriginRow + c.RowSpan || (c.RowSpanToEnd && boundary == c.OriginRow + c.RowSpan));
  };
  // Growing such a cell would exceed the 1000 that the grid accepts, and the table could not be
  // edited afterwards.
  for (const TTableLogicalCell &c : ctx.Grid.Cells)
    if (crossing(c) && !c.RowSpanToEnd && c.RowSpan >= 1000)
      return false;
  // The plan: the template row's cells that get a copy, and the caret cell.
  std::vector<int32_t> copies;
  int32_t caretCopy = -1;
  const TTableLogicalCell *caretCrossing = nullptr;
  // Steps from cell to cell, not column to column, so a cell with colspan 3 gets one copy. The
  // caret belongs to the cell over the first column of the reference cell.
  for (int32_t c = 0; c < ctx.Grid.ColumnCount;) {
    const TTableLogicalCell &s = ctx.At(tmpl, c);
    const bool contains = ref.OriginColumn >= s.OriginColumn && ref.OriginColumn < s.OriginColumn + s.ColumnSpan;
    if (crossing(s)) {
      if (contains)
        caretCrossing = &s;
    } else {
      if (contains)
        caretCopy = int32_t(copies.size());
      // s refers to an element of Grid.Cells, so the pointer difference is its index.
      copies.push_back(int32_t(&s - ctx.Grid.Cells.data()));
    }
    c = s.OriginColumn + s.ColumnSpan;
  }
  if (!caretCrossing && caretCopy < 0)
    return false;
  // All tests lie above this point; the query form stops here with the tree unchanged.
  if (!ADo)
    return true;
  THtmlNode *row = EditorTablesCopy(tmplRow);
  THtmlNode *caretCell = caretCrossing ? caretCrossing->Node : nullptr;
  for (size_t i = 0; i < copies.size(); ++i) {
    const TTableLogicalCell &s = ctx.Grid.Cells[size_t(copies[i])];
    THtmlNode *cell = EditorTablesCopy(s.Node);
    // The new row is one row high, so a template cell's rowspan must not come along.
    EditorTablesRemoveAttr(cell, u"rowspan");
    if (s.ColumnSpan > 1)
      cell->Attributes.SetValue(QStringLiteral("colspan"), QString::number(s.ColumnSpan));  // in place
    else
      EditorTablesRemoveAttr(cell, u"colspan");
    AppendCaretPlaceholder(cell);
    row->AppendChild(cell);
    if (int32_t(i) == caretCopy)
      caretCell = cell;
  }
  // Only now do the crossing cells grow by one, which makes up for the columns that got no copy in
  // the new row.
  for (const TTableLogicalCell &c : ctx.Grid.Cells)
    if (crossing(c) && !c.RowSpanToEnd)
      EditorTablesSetInt(c.Node, QStringLiteral("rowspan"), c.RowSpan + 1, false);
  group->InsertChild(ABefore ? tmplIndex : tmplIndex + 1, row);
  group->SyntaxModified = true;
  return EditorTablesFinish(ADoc, ctx, caretCell, ACaretNode, ACaretOffset);
}

bool EditorTablesDeleteRow(THtmlDomDocument &ADoc, uint64_t AId, bool ADo, THtmlNode *&ACaretNode, int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  TEditorTableContext ctx;
  if (!EditorTablesLocate(ADoc, AId, ctx))
    return false;
  const int32_t rowCount = int32_t(ctx.Grid.Rows.size());
  // The only row of a table is not deleted.
  if (rowCount < 2)
    return false;
  const TTableLogicalCell ref = ctx.Cell();
  const int32_t r = ref.OriginRow;
  THtmlNode *row = ctx.Grid.Rows[size_t(r)];
  THtmlNode *group = row->Parent;
  if (!group || group->Children.IndexOf(row) < 0)
    return false;
  // The caret goes to the same column in the row below, or above when the last row is deleted. The
  // cell found there survives: if it starts in the deleted row it is moved down, and if it starts
  // above it only gets shorter.
  const int32_t neighbour = r + 1 < rowCount ? r + 1 : r - 1;
  THtmlNode *caretCell = ctx.At(neighbour, ref.OriginColumn).Node;
  // A cell that starts here and reaches further down must have a row in the same group to move to.
  // This also keeps next from being null in the loop below.
  for (const TTableLogicalCell &c : ctx.Grid.Cells)
    if (c.OriginRow == r && c.RowSpan > 1 && (r + 1 >= rowCount || ctx.Grid.Rows[size_t(r + 1)]->Parent != group))
      return false;
  if (!ADo)
    return true;
  // Cells that reach in from above lose one row; a rowspan of 2 becomes 1 and the attribute is
  // dropped.
  for (const TTableLogicalCell &c : ctx.Grid.Cells)
    if (c.OriginRow < r && r < c.OriginRow + c.RowSpan && !c.RowSpanToEnd)
      EditorTablesSetInt(c.Node, QStringLiteral("rowspan"), c.RowSpan - 1, true);
  THtmlNode *next = r + 1 < rowCount ? ctx.Grid.Rows[size_t(r + 1)] : nullptr;
  for (const TTableLogicalCell &c : ctx.Grid.Cells) {
    if (c.OriginRow != r || c.RowSpan <= 1)
      continue;
    if (!c.RowSpanToEnd)
      EditorTablesSetInt(c.Node, QStringLiteral("rowspan"), c.RowSpan - 1, true);
    // Taken out of the row without being freed. A cell with rowspan 3 in row 0 becomes one with
    // rowspan 2 in row 1.
    row->Children.Extract(c.Node);
    // The grid still shows the old layout, so cells moved earlier are not seen as neighbours. As
    // Cells runs from left to right within a row, several moved cells still end up in column
    // order.
    next->InsertChild(EditorTablesChildIndex(ctx.Grid, r + 1, c.OriginColumn), c.Node);
    next->SyntaxModified = true;
  }
  // Comes last, because freeing the row also frees the cells still in it.
  EditorTablesRemoveNode(row);
  return EditorTablesFinish(ADoc, ctx, caretCell, ACaretNode, ACaretOffset);
}

// --- columns --------------------------------------------------------------------------------------

bool EditorTablesInsertColumn(THtmlDomDocument &ADoc, uint64_t AId, bool ABefore, bool ADo, THtmlNode *&ACaretNode,
                              int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  TEditorTableContext ctx;
  // At 1000 columns one more would make the next grid build fail.
  if (!EditorTablesLocate(ADoc, AId, ctx) || ctx.Grid.ColumnCount >= 1000)
    return false;
  const TTableLogicalCell ref = ctx.Cell();
  // The edge in front of which the new column goes. A cell at column 2 with colspan 2 gives
  // boundary 2 before it and 4 after it; the template column is 2 or 3.
  const int32_t boundary = ABefore ? ref.OriginColumn : ref.OriginColumn + ref.ColumnSpan;
  const int32_t tmpl = ABefore ? boundary : boundary - 1;
  TEditorColumnTarget target;
  if (!EditorTablesColumnTarget(ctx, tmpl, target))
    return false;
  if (!ADo)
    return true;
  // A cell that lies across the edge becomes one column wider instead of being cut in two.
  auto straddles = [boundary](const TTableLogicalCell &c) {
    return c.OriginColumn < boundary && boundary < c.OriginColumn + c.ColumnSpan;
  };
  std::vector<std::pair<const TTableLogicalCell *, THtmlNode *>> copies;
  QSet<const TTableLogicalCell *> copied;
  THtmlNode *caretCell = nullptr;
  for (int32_t r = 0; r < int32_t(ctx.Grid.Rows.size()); ++r) {
    const TTableLogicalCell &s = ctx.At(r, tmpl);
    // A tall cell shows up in several rows but gets a single copy, which keeps its rowspan and so
    // fills the new column in those rows.
    if (straddles(s) || copied.contains(&s))
      continue;
    copied.insert(&s);
    THtmlNode *cell = EditorTablesCopy(s.Node);
    EditorTablesRemoveAttr(cell, u"colspan");
    // A rowspan of 0 is kept as copied, so that the new cell reaches the end of the group as well.
    if (!s.RowSpanToEnd) {
      if (s.RowSpan > 1)
        cell->Attributes.SetValue(QStringLiteral("rowspan"), QString::number(s.RowSpan));
      else
        EditorTablesRemoveAttr(cell, u"rowspan");
    }
    AppendCaretPlaceholder(cell);
    copies.emplace_back(&s, cell);
    // The boundary is an edge of the reference cell, so this cell does not straddle it and its
    // copy receives the caret.
    if (s.Node == ref.Node)
      caretCell = cell;
  }
  for (const TTableLogicalCell &c : ctx.Grid.Cells)
    if (straddles(c))
      EditorTablesSetInt(c.Node, QStringLiteral("colspan"), c.ColumnSpan + 1, false);
  for (const auto &[s, cell] : copies) {
    THtmlNode *row = ctx.Grid.Rows[size_t(s->OriginRow)];
    // The search takes cells that start after boundary - 1, that is at the boundary or to its
    // right, and the copy lands directly before them.
    row->InsertChild(EditorTablesChildIndex(ctx.Grid, s->OriginRow, boundary - 1), cell);
    row->SyntaxModified = true;
  }
  // An element that covers several columns is widened by one. A col for a single column is doubled
  // beside itself, so the new column gets the same width and style. With no element for the column
  // nothing is added.
  if (target.Kind == TEditorColumnTarget::ColGroup || (target.Kind == TEditorColumnTarget::Col && target.Span > 1)) {
    EditorTablesSetInt(target.Element, QStringLiteral("span"), target.Span + 1, false);
  } else if (target.Kind == TEditorColumnTarget::Col && target.Element->Parent) {
    THtmlNode *parent = target.Element->Parent;
    const int i = parent->Children.IndexOf(target.Element);
    parent->InsertChild(ABefore ? i : i + 1, EditorTablesCopy(target.Element));
    parent->SyntaxModified = true;
  }
  return EditorTablesFinish(ADoc, ctx, caretCell, ACaretNode, ACaretOffset);
}

bool EditorTablesDeleteColumn(THtmlDomDocument &ADoc, uint64_t AId, bool ADo, THtmlNode *&ACaretNode,
                              int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  TEditorTableContext ctx;
  if (!EditorTablesLocate(ADoc, AId, ctx) || ctx.Grid.ColumnCount <= 1)
    return false;
  const TTableLogicalCell ref = ctx.Cell();
  // Only the first logical column of the reference cell is deleted, even if the cell is wider.
  const int32_t c = ref.OriginColumn;
  TEditorColumnTarget target;
  if (!EditorTablesColumnTarget(ctx, c, target))
    return false;
  if (!ADo)
    return true;
  // If the reference cell is wider than one column, the slot at c + 1 is the cell itself, which
  // stays and shrinks. Otherwise it is a neighbour in the same row, which does not cover column c.
  THtmlNode *caretCell = ctx.At(ref.OriginRow, c + 1 < ctx.Grid.ColumnCount ? c + 1 : c - 1).Node;
  // Going through the cells and not the slots handles a tall cell once.
  for (const TTableLogicalCell &cell : ctx.Grid.Cells) {
    if (!(cell.OriginColumn <= c && c < cell.OriginColumn + cell.ColumnSpan))
      continue;
    if (cell.ColumnSpan == 1)
      EditorTablesRemoveNode(cell.Node);
    else
      EditorTablesSetInt(cell.Node, QStringLiteral("colspan"), cell.ColumnSpan - 1, false);
  }
  if (target.Kind != TEditorColumnTarget::None) {
    if (target.Span >= 2) {
      EditorTablesSetInt(target.Element, QStringLiteral("span"), target.Span - 1, false);
    } else {
      // The parent is read first, because the next line frees the element.
      THtmlNode *parent = target.Element->Parent;
      EditorTablesRemoveNode(target.Element);
      if (target.Kind == TEditorColumnTarget::Col && EditorTablesIsElement(parent, {u"colgroup"})) {
        bool colLeft = false;
        for (THtmlNode *g : parent->Children)
          colLeft = colLeft || EditorTablesIsElement(g, {u"col"});
        // A colgroup left without col children would count by its own span again and describe a
        // column that is gone.
        if (!colLeft)
          EditorTablesRemoveNode(parent);
      }
    }
  }
  return EditorTablesFinish(ADoc, ctx, caretCell, ACaretNode, ACaretOffset);
}

// --- merge and split ------------------------------------------------------------------------------

struct TEditorMergePlan {
  // The grid is kept in the plan because Anchor and Merged are indexes into its Cells.
  TEditorTableContext Ctx;
  int32_t Anchor = -1;
  std::vector<int32_t> Merged;  // in the order of Cells, the anchor included
  int32_t Rows = 0;
  int32_t Columns = 0;
  int32_t LastRow = 0;
};

// Plans the merge without touching the tree, for the query as well as the command. The two nodes
// may come in either order; their cells are the corners of the rectangle and must lie in the same
// innermost table.
bool EditorTablesMergePlan(THtmlDomDocument &ADoc, uint64_t AStartId, uint64_t AEndId, TEditorMergePlan &APlan)
{
  THtmlNode *a = ADoc.FindNodeById(AStartId), *b = ADoc.FindNodeById(AEndId);
  if (!ADoc.ContainsNode(a) || !ADoc.ContainsNode(b))
    return false;
  THtmlNode *ca = EditorTablesCellOf(a), *cb = EditorTablesCellOf(b);
  THtmlNode *table = EditorTablesTableOf(ca);
  if (!table || table != EditorTablesTableOf(cb))
    return false;
  TEditorTableContext &ctx = APlan.Ctx;
  ctx.Table = table;
  if (!BuildTableLogicalGrid(table, ctx.Grid))
    return false;
  const int32_t ia = EditorTablesCellIndex(ctx.Grid, ca), ib = EditorTablesCellIndex(ctx.Grid, cb);
  if (ia < 0 || ib < 0)
    return false;
  const TTableLogicalCell &x = ctx.Grid.Cells[size_t(ia)], &y = ctx.Grid.Cells[size_t(ib)];
  // Single cells at row 0, column 2 and row 1, column 0 give rows 0 to 1 and columns 0 to 2, so
  // six slots are merged.
  const int32_t r0 = std::min(x.OriginRow, y.OriginRow);
  const int32_t r1 = std::max(x.OriginRow + x.RowSpan, y.OriginRow + y.RowSpan) - 1;
  const int32_t c0 = std::min(x.OriginColumn, y.OriginColumn);
  const int32_t c1 = std::max(x.OriginColumn + x.ColumnSpan, y.OriginColumn + y.ColumnSpan) - 1;
  // The merged cell needs a rowspan over these rows, and the grid accepts none across row groups.
  for (int32_t r = r0 + 1; r <= r1; ++r)
    if (ctx.Grid.Rows[size_t(r)]->Parent != ctx.Grid.Rows[size_t(r0)]->Parent)
      return false;
  QSet<int32_t> merged;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      const int32_t i = ctx.Grid.Slots[size_t(r)][size_t(c)] - 1;
      const TTableLogicalCell &s = ctx.Grid.Cells[size_t(i)];
      // A cell that sticks out of the rectangle stops the merge; the rectangle is not enlarged to
      // take it in.
      if (s.OriginRow < r0 || s.OriginRow + s.RowSpan - 1 > r1 || s.OriginColumn < c0 ||
          s.OriginColumn + s.ColumnSpan - 1 > c1)
        return false;
      merged.insert(i);
    }
  // A set is used because a spanning cell fills several slots. Fewer than two cells means that
  // both ends lie in one cell and there is nothing to merge.
  if (merged.size() < 2)
    return false;
  APlan.Anchor = ctx.Grid.Slots[size_t(r0)][size_t(c0)] - 1;
  const TTableLogicalCell &anchor = ctx.Grid.Cells[size_t(APlan.Anchor)];
  if (anchor.OriginRow != r0 || anchor.OriginColumn != c0)
    return false;
  // Ascending indexes follow the rows from top to bottom and left to right, so the contents are
  // later joined in reading order.
  for (int32_t i = 0; i < int32_t(ctx.Grid.Cells.size()); ++i)
    if (merged.contains(i)) {
      if (i != APlan.Anchor && !ctx.Grid.Cells[size_t(i)].Node->Parent)
        return false;
      APlan.Merged.push_back(i);
    }
  APlan.Rows = r1 - r0 + 1;
  APlan.Columns = c1 - c0 + 1;
  APlan.LastRow = r1;
  return true;
}

// Tells whether a node counts when the merge looks at the two ends that will meet; comments, blank
// text and placeholders are passed over.
bool EditorTablesMeaningful(const THtmlNode *ANode)
{
  switch (ANode->Kind) {
  case THtmlNodeKind::hnComment:
  case THtmlNodeKind::hnDoctype: return false;
  case THtmlNodeKind::hnText: return !IsBlankText(ANode->Text);
  default: return !IsCaretPlaceholder(ANode);
  }
}

// Elements that already start or end a line by themselves, so that no br is needed next to them.
bool EditorTablesBreaksLine(const THtmlNode *ANode)
{
  return EditorTablesIsElement(ANode, {u"br", u"address", u"article", u"aside", u"blockquote", u"center", u"dd",
                                       u"details", u"dialog", u"div", u"dl", u"dt", u"fieldset", u"figcaption",
                                       u"figure", u"footer", u"form", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6",
                                       u"header", u"hr", u"li", u"main", u"nav", u"ol", u"p", u"pre", u"section",
                                       u"table", u"ul"});
}

void EditorTablesRemoveDirectPlaceholders(THtmlNode *ACell)
{
  // Runs backwards so that a deletion does not shift children still to be visited.
  for (int i = ACell->Children.Count() - 1; i >= 0; --i)
    if (IsCaretPlaceholder(ACell->Children[i])) {
      ACell->Children.Delete(i);
      ACell->SyntaxModified = true;
    }
}

} // namespace

// --- commands -------------------------------------------------------------------------------------

bool THtmlDomDocument::CanInsertTableRowById(uint64_t AReferenceNodeId, bool ABefore)
{
  // The dry run reports no caret, so the two output arguments go into locals that are thrown away.
  THtmlNode *n = nullptr;
  int o = 0;
  return EditorTablesInsertRow(*this, AReferenceNodeId, ABefore, false, n, o);
}

bool THtmlDomDocument::InsertTableRowById(uint64_t AReferenceNodeId, bool ABefore, THtmlNode *&ACaretNode,
                                          int &ACaretOffset)
{
  return EditorTablesInsertRow(*this, AReferenceNodeId, ABefore, true, ACaretNode, ACaretOffset);
}

bool THtmlDomDocument::CanDeleteTableRowById(uint64_t AReferenceNodeId)
{
  THtmlNode *n = nullptr;
  int o = 0;
  return EditorTablesDeleteRow(*this, AReferenceNodeId, false, n, o);
}

bool THtmlDomDocument::DeleteTableRowById(uint64_t AReferenceNodeId, THtmlNode *&ACaretNode, int &ACaretOffset)
{
  return EditorTablesDeleteRow(*this, AReferenceNodeId, true, ACaretNode, ACaretOffset);
}

bool THtmlDomDocument::CanInsertTableColumnById(uint64_t AReferenceNodeId, bool ABefore)
{
  THtmlNode *n = nullptr;
  int o = 0;
  return EditorTablesInsertColumn(*this, AReferenceNodeId, ABefore, false, n, o);
}

bool THtmlDomDocument::InsertTableColumnById(uint64_t AReferenceNodeId, bool ABefore, THtmlNode *&ACaretNode,
                                             int &ACaretOffset)
{
  return EditorTablesInsertColumn(*this, AReferenceNodeId, ABefore, true, ACaretNode, ACaretOffset);
}

bool THtmlDomDocument::CanDeleteTableColumnById(uint64_t AReferenceNodeId)
{
  THtmlNode *n = nullptr;
  int o = 0;
  return EditorTablesDeleteColumn(*this, AReferenceNodeId, false, n, o);
}

bool THtmlDomDocument::DeleteTableColumnById(uint64_t AReferenceNodeId, THtmlNode *&ACaretNode, int &ACaretOffset)
{
  return EditorTablesDeleteColumn(*this, AReferenceNodeId, true, ACaretNode, ACaretOffset);
}

bool THtmlDomDocument::CanMergeTableCellsById(uint64_t AStartNodeId, uint64_t AEndNodeId)
{
  TEditorMergePlan plan;
  return EditorTablesMergePlan(*this, AStartNodeId, AEndNodeId, plan);
}

bool THtmlDomDocument::MergeTableCellsById(uint64_t AStartNodeId, uint64_t AEndNodeId, THtmlNode *&ACaretNode,
                                           int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  TEditorMergePlan plan;
  if (!EditorTablesMergePlan(*this, AStartNodeId, AEndNodeId, plan))
    return false;
  const TTableLogicalCell &anchor = plan.Ctx.Grid.Cells[size_t(plan.Anchor)];
  THtmlNode *a = anchor.Node;
  // An anchor with rowspan 0 that already ends at the last merged row keeps its attribute; a
  // number would tie it to the present count of rows.
  if (!(anchor.RowSpanToEnd && anchor.OriginRow + anchor.RowSpan - 1 == plan.LastRow))
    EditorTablesSetInt(a, QStringLiteral("rowspan"), plan.Rows, true);
  EditorTablesSetInt(a, QStringLiteral("colspan"), plan.Columns, true);
  for (int32_t i : plan.Merged) {
    if (i == plan.Anchor)
      continue;
    THtmlNode *m = plan.Ctx.Grid.Cells[size_t(i)].Node;
    // Placeholders leave both cells, so none remains beside real content. If the merged cell ends
    // up without text, the finishing step adds a new one.
    EditorTablesRemoveDirectPlaceholders(a);
    EditorTablesRemoveDirectPlaceholders(m);
    THtmlNode *x = nullptr, *y = nullptr;
    // x is the last meaningful child of the anchor and y the first of the cell being added: the
    // two that will become neighbours.
    for (int k = a->Children.Count() - 1; k >= 0 && !x; --k)
      if (EditorTablesMeaningful(a->Children[k]))
        x = a->Children[k];
    for (int k = 0; k < m->Children.Count() && !y; ++k)
      if (EditorTablesMeaningful(m->Children[k]))
        y = m->Children[k];
    // Text "a" and text "b" become a, br, b, so they do not run together. If either side is a
    // paragraph or another line-breaking element, no br is added.
    if (x && y && !EditorTablesBreaksLine(x) && !EditorTablesBreaksLine(y)) {
      auto *br = new THtmlNode(THtmlNodeKind::hnElement);
      br->TagName = QStringLiteral("br");
      br->SyntaxModified = true;
      a->AppendChild(br);
    }
    // The children move over before the cell is freed, or they would be freed with it.
    for (THtmlNode *c : m->Children.ExtractAll())
      a->AppendChild(c);
    a->SyntaxModified = true;
    // The row stays even when it loses its last cell, since the anchor's rowspan still counts it.
    EditorTablesRemoveNode(m);
  }
  return EditorTablesFinish(*this, plan.Ctx, a, ACaretNode, ACaretOffset);
}

bool THtmlDomDocument::CanSplitTableCellById(uint64_t AReferenceNodeId)
{
  TEditorTableContext ctx;
  return EditorTablesLocate(*this, AReferenceNodeId, ctx) && (ctx.Cell().RowSpan > 1 || ctx.Cell().ColumnSpan > 1);
}

bool THtmlDomDocument::SplitTableCellById(uint64_t AReferenceNodeId, THtmlNode *&ACaretNode, int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  TEditorTableContext ctx;
  if (!EditorTablesLocate(*this, AReferenceNodeId, ctx) || (ctx.Cell().RowSpan <= 1 && ctx.Cell().ColumnSpan <= 1))
    return false;
  // Copied by value: position and spans are needed through both loops as they were before the
  // split.
  const TTableLogicalCell cell = ctx.Cell();
  for (int32_t r = cell.OriginRow; r < cell.OriginRow + cell.RowSpan; ++r)
    for (int32_t c = cell.OriginColumn; c < cell.OriginColumn + cell.ColumnSpan; ++c) {
      // The first slot keeps the original cell with its content. A cell of 2 by 2 gets three empty
      // copies for the other slots.
      if (r == cell.OriginRow && c == cell.OriginColumn)
        continue;
      THtmlNode *copy = EditorTablesCopy(cell.Node);
      EditorTablesRemoveAttr(copy, u"rowspan");
      EditorTablesRemoveAttr(copy, u"colspan");
      AppendCaretPlaceholder(copy);
      THtmlNode *row = ctx.Grid.Rows[size_t(r)];
      // The position comes from the layout before the split. Copies are added left to right, and
      // each goes before the next old cell or behind the last one, so they stand in column order.
      row->InsertChild(EditorTablesChildIndex(ctx.Grid, r, c), copy);
      row->SyntaxModified = true;
    }
  // Removed after the loop; until then the original cell stays unchanged as the pattern for the
  // copies.
  EditorTablesRemoveAttr(cell.Node, u"rowspan");
  EditorTablesRemoveAttr(cell.Node, u"colspan");
  return EditorTablesFinish(*this, ctx, cell.Node, ACaretNode, ACaretOffset);
}

// Allowed also when no col describes the column, since setting the width creates the missing ones.
bool THtmlDomDocument::CanSetTableColumnWidthById(uint64_t AReferenceNodeId)
{
  TEditorTableContext ctx;
  TEditorColumnTarget target;
  return EditorTablesLocate(*this, AReferenceNodeId, ctx) &&
         EditorTablesColumnTarget(ctx, ctx.Cell().OriginColumn, target) &&
         (target.Kind == TEditorColumnTarget::None || target.Element->Parent);
}

bool THtmlDomDocument::SetTableColumnWidthById(uint64_t AReferenceNodeId, int32_t AWidthPx)
{
  if (AWidthPx < 24 || AWidthPx > 4096)
    return false;
  TEditorTableContext ctx;
  TEditorColumnTarget target;
  if (!EditorTablesLocate(*this, AReferenceNodeId, ctx))
    return false;
  // For a cell with colspan the width goes to its first column.
  const int32_t c = ctx.Cell().OriginColumn;
  if (!EditorTablesColumnTarget(ctx, c, target))
    return false;
  const QString width = QString::number(AWidthPx) + QStringLiteral("px");
  if (target.Kind != TEditorColumnTarget::None) {
    if (!target.Element->Parent)
      return false;
    const QString style = target.Element->Attributes.Value(u"style");
    // When the column already has this width, the call returns false before changing anything, and
    // the document is not marked as modified.
    if (SetStyleDeclaration(style, QStringLiteral("width"), width) == style)
      return false;
  }
  auto newCol = [] {
    auto *col = new THtmlNode(THtmlNodeKind::hnElement);
    col->TagName = QStringLiteral("col");
    col->SyntaxModified = true;
    return col;
  };
  THtmlNode *chosen = nullptr;
  THtmlNode *table = ctx.Table;
  if (target.Kind == TEditorColumnTarget::None) {
    auto *group = new THtmlNode(THtmlNodeKind::hnElement);
    group->TagName = QStringLiteral("colgroup");
    group->SyntaxModified = true;
    // The columns before c that lack an element need one too, since col elements count from the
    // left. With Total 1 and c 3, cols for columns 1, 2 and 3 are made and the last one is chosen.
    for (int32_t k = target.Total; k <= c; ++k) {
      chosen = newCol();
      group->AppendChild(chosen);
    }
    int at = table->Children.Count();
    for (int i = 0; i < table->Children.Count(); ++i)
      if (EditorTablesIsElement(table->Children[i], {u"thead", u"tbody", u"tfoot", u"tr"})) {
        at = i;
        break;
      }
    table->InsertChild(at, group);
    table->SyntaxModified = true;
  } else if (target.Kind == TEditorColumnTarget::Col) {
    chosen = target.Element;
    if (target.Span > 1) {
      // A col with span 3 is taken apart into three single ones, so that the width affects one
      // column. The span goes first, so the copies do not carry it.
      EditorTablesRemoveAttr(target.Element, u"span");
      THtmlNode *parent = target.Element->Parent;
      const int i = parent->Children.IndexOf(target.Element);
      for (int32_t k = 1; k < target.Span; ++k) {
        THtmlNode *copy = EditorTablesCopy(target.Element);
        parent->InsertChild(i + k, copy);
        // Offset 0 is the original element, which is already chosen; a later column picks its
        // copy.
        if (k == c - target.FirstColumn)
          chosen = copy;
      }
      parent->SyntaxModified = true;
    }
  } else {
    // The group's span is replaced by as many col children, which keeps the number of described
    // columns the same.
    EditorTablesRemoveAttr(target.Element, u"span");
    for (int32_t k = 0; k < target.Span; ++k) {
      THtmlNode *col = newCol();
      target.Element->AppendChild(col);
      if (k == c - target.FirstColumn)
        chosen = col;
    }
    target.Element->SyntaxModified = true;
  }
  // Other declarations, such as those inherited from a col that was taken apart, stay as they are.
  chosen->Attributes.SetValue(QStringLiteral("style"),
                              SetStyleDeclaration(chosen->Attributes.Value(u"style"), QStringLiteral("width"), width));
  chosen->SyntaxModified = true;
  AssignMissingNodeIds(table);
  MarkModified();
  return true;
}

} // namespace kivHtml
