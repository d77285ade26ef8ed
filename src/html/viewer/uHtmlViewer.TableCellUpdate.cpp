// Enter inside a table cell: the cell's content changes its structure, the table keeps its rows and
// cells. The editor sends the table after the edit; its rows are laid out alone, take the node ids
// of the rows shown now (the fragment was parsed on its own, so its ids mean nothing here), replace
// the table's blocks, and the refresh pipeline relays out the table item.
#include "html/viewer/uHtmlViewer.h"

#include <QElapsedTimer>

#include <algorithm>

#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"

namespace {

using namespace kivHtml;

constexpr char16_t KCellParagraphMark = 0x2029;

QString CellCleanText(const QString &AText)
{
  QString r = AText;
  r.remove(QChar(KCellParagraphMark));
  return r;
}

bool CellIsTableItem(const THtmlPaintItem &AItem)
{
  return AItem.Kind == THtmlPaintItemKind::mpiTableRow || AItem.Kind == THtmlPaintItemKind::mpiTableGroup;
}

bool CellRangeCollapsedInOneNode(const THtmlTextSourceRange &R)
{
  return R.StartNodeId != 0 && R.EndNodeId == R.StartNodeId && R.StartTextOffset == R.EndTextOffset;
}

QString CellBool(bool AValue) { return AValue ? QStringLiteral("True") : QStringLiteral("False"); }

// Whether the cell's markup holds the layout's source-id marker of ANode.
bool CellMarkupNamesNode(const THtmlLayoutCell &ACell, uint64_t ANode)
{
  if (ANode == 0)
    return false;
  const QString marker =
      QStringLiteral("<!--") + QLatin1String(KLayoutTextSourceIdPrefix) + QString::number(ANode) + QStringLiteral("-->");
  return ACell.ContentHtml.contains(marker) || ACell.NestedHtml.contains(marker);
}

// One place where the edited node's run was found.
struct TCellRunMatch {
  int Block = -1;
  int Cell = -1;
  THtmlLayoutCell Copy;
  int Run = -1;
};

} // namespace

namespace kivHtml {

bool THtmlViewerViewport::RebindCellRuns(const THtmlLayoutCell &AOldCell, THtmlLayoutCell &ANewCell, bool AEdited,
                                         int AEditedRun, const THtmlTextSourceRange &ARange,
                                         const THtmlTextSourceRange &ACaretRange, QString &ADetail) const
{
  const THtmlLayoutRuns &old = AOldCell.Runs;
  if (AEdited && (AEditedRun < 0 || AEditedRun >= old.size()))
    return false;
  // 1. Every unedited run hands its source to the first equal run after the previous match.
  THtmlLayoutRuns runs = ANewCell.Runs;
  qsizetype from = 0;
  for (qsizetype i = 0; i < old.size(); ++i) {
    if (AEdited && i == AEditedRun)
      continue;
    for (qsizetype j = from; j < runs.size(); ++j)
      if (LayoutRunsEqual(old.at(i), runs.at(j))) {
        runs[j].SourceNodeId = old.at(i).SourceNodeId;
        runs[j].SourceTextOffset = old.at(i).SourceTextOffset;
        runs[j].SourceTextLength = old.at(i).SourceTextLength;
        from = j + 1;
        break;
      }
  }
  // 2.
  if (!AEdited) {
    ANewCell.Runs = runs;
    return old.size() == runs.size();
  }
  const THtmlLayoutRun &e = old.at(AEditedRun);
  const bool editedPlaceholder = e.Kind == THtmlLayoutRunKind::mlrText && e.IsEditorPlaceholder;
  // 3. An empty cell whose fragment came back as one run: the two empty paragraphs it now holds.
  if (editedPlaceholder && runs.size() == 1) {
    const THtmlLayoutRun only = runs.at(0);
    const qsizetype p = only.Text.indexOf(QChar(KCellParagraphMark));
    THtmlLayoutRun first = only, second = only;
    if (p < 0 && only.Text.size() > 1) {
      first.Text = QStringLiteral(" ") + QChar(KCellParagraphMark);
      first.PreserveLineBreaks = true;
      first.IsEditorPlaceholder = true;
      second.Text = QStringLiteral(" ");
      second.IsEditorPlaceholder = true;
      runs = {first, second};
    } else if (p >= 0) {
      first.Text = only.Text.left(p + 1);
      first.IsEditorPlaceholder = true;
      second.Text = only.Text.mid(p + 1);
      second.IsEditorPlaceholder = true;
      runs = {first, second};
    }
  }
  // 4. Where the caret split the edited run's text.
  const QString oldText = editedPlaceholder ? QString() : CellCleanText(e.Text);
  const int offset = ARange.StartTextOffset - e.SourceTextOffset;
  if (offset < 0 || offset > oldText.size())
    return false;
  const QString prefix = oldText.left(offset), suffix = oldText.mid(offset);
  // 5.
  ADetail = QStringLiteral("prefix=%1 suffix=%2 old=%3 new=%4").arg(prefix, suffix).arg(old.size()).arg(runs.size());
  for (qsizetype j = 0; j < runs.size(); ++j) {
    const THtmlLayoutRun &n = runs.at(j);
    if (n.IsStructuralBreak)
      ADetail += QStringLiteral(" [%1:break:%2]").arg(j).arg(n.Text);
    else
      ADetail += QStringLiteral(" [%1:text:%2:ph=%3]").arg(j).arg(CellCleanText(n.Text), CellBool(n.IsEditorPlaceholder));
  }
  // 6.
  int prefixRun = -1, suffixRun = -1;
  bool breakSeen = false;
  for (qsizetype j = 0; j < runs.size(); ++j) {
    const THtmlLayoutRun &n = runs.at(j);
    if (n.IsStructuralBreak) {
      breakSeen = true;
      continue;
    }
    if (n.Kind == THtmlLayoutRunKind::mlrText) {
      const QString clean = CellCleanText(n.Text);
      if (!breakSeen && prefixRun < 0 &&
          (prefix.isEmpty() ? n.IsEditorPlaceholder : clean == prefix))
        prefixRun = int(j);
      else if (breakSeen && (suffix.isEmpty() ? n.IsEditorPlaceholder : clean == suffix)) {
        suffixRun = int(j);
        break;
      }
    }
    if (n.Text.contains(QChar(KCellParagraphMark)))
      breakSeen = true;
  }
  // 7. The break was typed at the end of the text: the text ends its paragraph, an empty one follows.
  if (suffixRun < 0 && prefixRun >= 0 && suffix.isEmpty()) {
    THtmlLayoutRuns rebuilt;
    for (int i = 0; i < AEditedRun; ++i)
      rebuilt << old.at(i);
    THtmlLayoutRun head = breakSeen ? runs.at(prefixRun) : e;
    if (!breakSeen)
      head.Text = prefix + QChar(KCellParagraphMark);
    head.PreserveLineBreaks = true;
    head.IsEditorPlaceholder = prefix.isEmpty();
    head.SourceNodeId = ARange.StartNodeId;
    head.SourceTextLength = int(prefix.size());
    rebuilt << head;
    THtmlLayoutRun tail = e;
    tail.Text = QStringLiteral(" ");
    tail.PreserveLineBreaks = false;
    tail.IsEditorPlaceholder = true;
    tail.SourceNodeId = ACaretRange.StartNodeId;
    tail.SourceTextOffset = 0;
    tail.SourceTextLength = 1;
    rebuilt << tail;
    for (qsizetype i = AEditedRun + 1; i < old.size(); ++i)
      rebuilt << old.at(i);
    ANewCell.Runs = rebuilt;
    return true;
  }
  // 8.
  if (suffixRun >= 0) {
    if (prefixRun >= 0) {
      THtmlLayoutRun &p = runs[prefixRun];
      p.SourceNodeId = ARange.StartNodeId;
      p.SourceTextOffset = e.SourceTextOffset;
      p.SourceTextLength = int(p.IsEditorPlaceholder ? CellCleanText(p.Text).size() : prefix.size());
    }
    THtmlLayoutRun &s = runs[suffixRun];
    s.SourceNodeId = ACaretRange.StartNodeId;
    s.SourceTextOffset = 0;
    s.SourceTextLength = int(s.IsEditorPlaceholder ? CellCleanText(s.Text).size() : suffix.size());
    ANewCell.Runs = runs;
    return true;
  }
  // 9.
  return false;
}

bool THtmlViewerViewport::TryApplyEditableTableStructure(const THtmlTextSourceRange &ARange,
                                                         const THtmlTextSourceRange &ACaretRange,
                                                         const QString &AUpdatedHtml, const QString &AFragmentHtml)
{
  const QString reasonPrefix = QStringLiteral("table-structure-");
  const auto refuse = [&](const QString &ADetail) {
    FLastPartialLayoutRejectReason = reasonPrefix + ADetail;
    return false;
  };
  // 1.
  if (!FEditable || !CellRangeCollapsedInOneNode(ARange) || ACaretRange.StartNodeId == 0 || AUpdatedHtml.isEmpty() ||
      AFragmentHtml.isEmpty() || FBlocks.isEmpty() || FItems.isEmpty())
    return refuse(QStringLiteral("state"));
  const uint64_t node = ARange.StartNodeId;
  const float width = GetDocumentViewportWidth();

  // 2.1 The node's run in a cell of a block.
  QList<TCellRunMatch> matches;
  for (qsizetype b = 0; b < FBlocks.size(); ++b) {
    const THtmlLayoutCells &cells = FBlocks.at(b).CellItems;
    for (qsizetype c = 0; c < cells.size(); ++c)
      for (qsizetype r = 0; r < cells.at(c).Runs.size(); ++r)
        if (cells.at(c).Runs.at(r).SourceNodeId == node)
          matches << TCellRunMatch{int(b), int(c), cells.at(c), int(r)};
  }
  // 2.2 Else in the cells a table item carries.
  if (matches.isEmpty()) {
    for (const THtmlPaintItem &it : std::as_const(FItems)) {
      if (!CellIsTableItem(it))
        continue;
      const qsizetype positions = std::min(it.CellItems.size(), it.TableCells.size());
      for (qsizetype m = 0; m < positions; ++m) {
        const THtmlLayoutCell &cell = it.CellItems.at(m);
        for (qsizetype r = 0; r < cell.Runs.size(); ++r) {
          if (cell.Runs.at(r).SourceNodeId != node)
            continue;
          const int last = std::min(it.SourceBlockIndex + it.SourceBlockCount - 1, int(FBlocks.size()) - 1);
          for (int b = std::max(it.SourceBlockIndex, 0); b <= last; ++b) {
            if (FBlocks.at(b).TableRowIndex != it.TableCells.at(m).RowIndex)
              continue;
            const int ci = it.TableCells.at(m).CellIndex;
            if (ci >= 0 && ci < FBlocks.at(b).CellItems.size())
              matches << TCellRunMatch{b, ci, cell, int(r)};
            break;
          }
        }
      }
    }
  }
  // 2.3 Else (an empty cell holds no run of the node) the one cell the fragment changed.
  THtmlLayoutBlocks fragmentBlocks;
  bool fragmentLaidOut = false;
  if (matches.isEmpty()) {
    // Outside the shared layout cache, as every layout an edit asks for (each fragment is new).
    fragmentBlocks = BuildHtmlLayout(AFragmentHtml, QString(), 0, width);
    fragmentLaidOut = true;
    for (const THtmlLayoutBlock &b : std::as_const(fragmentBlocks))
      if (b.Kind != THtmlLayoutBlockKind::mlbTableRow)
        return false;
    int candidates = 0, candidateBlock = -1, candidateCell = -1;
    for (const THtmlPaintItem &it : std::as_const(FItems)) {
      if (!CellIsTableItem(it) || it.SourceBlockCount != fragmentBlocks.size() || it.SourceBlockIndex < 0 ||
          it.SourceBlockIndex + it.SourceBlockCount > FBlocks.size())
        continue;
      bool qualifies = true;
      int differing = 0, diffBlock = -1, diffCell = -1;
      for (int i = 0; i < it.SourceBlockCount && qualifies; ++i) {
        const THtmlLayoutBlock &cur = FBlocks.at(it.SourceBlockIndex + i);
        const THtmlLayoutBlock &neu = fragmentBlocks.at(i);
        if (cur.Kind != THtmlLayoutBlockKind::mlbTableRow || neu.Kind != THtmlLayoutBlockKind::mlbTableRow ||
            cur.CellItems.size() != neu.CellItems.size()) {
          qualifies = false;
          break;
        }
        for (qsizetype c = 0; c < cur.CellItems.size(); ++c)
          if (!LayoutCellsEqual(cur.CellItems.at(c), neu.CellItems.at(c))) {
            ++differing;
            diffBlock = it.SourceBlockIndex + i;
            diffCell = int(c);
          }
      }
      if (qualifies && differing == 1) {
        ++candidates;
        candidateBlock = diffBlock;
        candidateCell = diffCell;
      }
    }
    if (candidates != 1)
      return false;
    TCellRunMatch match{candidateBlock, candidateCell, FBlocks.at(candidateBlock).CellItems.at(candidateCell), -1};
    for (qsizetype r = 0; r < match.Copy.Runs.size(); ++r) {
      const THtmlLayoutRun &run = match.Copy.Runs.at(r);
      if (run.Kind == THtmlLayoutRunKind::mlrText && run.IsEditorPlaceholder) {
        match.Run = int(r);
        break;
      }
    }
    if (match.Run < 0) {
      THtmlLayoutRun placeholder;
      placeholder.Kind = THtmlLayoutRunKind::mlrText;
      placeholder.Text = QStringLiteral(" ");
      placeholder.IsEditorPlaceholder = true;
      match.Copy.Runs = {placeholder};
      match.Run = 0;
    }
    THtmlLayoutRun &edited = match.Copy.Runs[match.Run];
    edited.SourceNodeId = node;
    edited.SourceTextOffset = 0;
    edited.SourceTextLength = 1;
    matches << match;
  }
  // 3.
  if (matches.size() != 1)
    return refuse(QStringLiteral("match-%1").arg(matches.size()));
  const TCellRunMatch match = matches.first();
  if (match.Block < 0 || match.Block >= FBlocks.size() || match.Cell < 0 ||
      match.Cell >= FBlocks.at(match.Block).CellItems.size() || match.Run < 0 || match.Run >= match.Copy.Runs.size())
    return refuse(QStringLiteral("match-%1").arg(matches.size()));

  // 4. The table item that shows the edited row.
  int itemIndex = -1;
  for (qsizetype i = 0; i < FItems.size(); ++i) {
    const THtmlPaintItem &it = FItems.at(i);
    if (!CellIsTableItem(it) || match.Block < it.SourceBlockIndex ||
        match.Block > it.SourceBlockIndex + it.SourceBlockCount - 1)
      continue;
    if (itemIndex >= 0)
      return refuse(QStringLiteral("multiple-items"));
    itemIndex = int(i);
  }
  if (itemIndex < 0 || itemIndex >= FItemRootFragmentIndexes.size())
    return refuse(QStringLiteral("item"));
  const int rootFragment = FItemRootFragmentIndexes.at(itemIndex);
  if (rootFragment < 0 || rootFragment >= FLayoutFragments.size())
    return refuse(QStringLiteral("root-fragment"));
  const int first = FItems.at(itemIndex).SourceBlockIndex;
  const int count = FItems.at(itemIndex).SourceBlockCount;
  if (count <= 0 || first < 0 || first + count > FBlocks.size())
    return refuse(QStringLiteral("block-range"));

  // 5.
  QElapsedTimer build;
  build.start();
  // In place: the table's rows take the body's edge margins only where the table stands first or last.
  {
    bool inPlace = false;
    fragmentBlocks = LayoutFragmentInPlace(AFragmentHtml, first > 0, first + count < FBlocks.size(), inPlace);
    if (!inPlace)
      return false;
  }
  if (fragmentBlocks.size() != count)
    return refuse(QStringLiteral("fragment-count-%1-%2").arg(fragmentBlocks.size()).arg(count));

  // 6. Row by row, the fragment's rows take the sources of the rows shown now.
  THtmlLayoutBlocks rows = fragmentBlocks;
  QString editedDetail;
  for (int i = 0; i < count; ++i) {
    const THtmlLayoutBlock &cur = FBlocks.at(first + i);
    THtmlLayoutBlock &neu = rows[i];
    if (cur.Kind != THtmlLayoutBlockKind::mlbTableRow || neu.Kind != THtmlLayoutBlockKind::mlbTableRow ||
        cur.CellItems.size() != neu.CellItems.size())
      return refuse(QStringLiteral("row-shape-%1").arg(i));
    neu.TableKey = cur.TableKey;
    neu.SourceNodeId = cur.SourceNodeId;
    neu.SourceNodePath = cur.SourceNodePath;
    neu.ParentNodePath = cur.ParentNodePath;
    neu.FormattingContextPath = cur.FormattingContextPath;
    neu.CellItems.detach();
    for (qsizetype m = 0; m < cur.CellItems.size(); ++m) {
      const bool edited = first + i == match.Block && m == match.Cell;
      QString detail;
      // A break turns the cell's text into paragraphs or a text with a line break, which the layout
      // carries as the cell's markup, without runs. The editor wrote the fragment with the live
      // tree's source ids, so that markup names the nodes as the document does (a text typed there
      // next finds its node's marker): it is taken as it is when it names the edited or the caret's
      // node.
      if (edited && neu.CellItems.at(m).Runs.isEmpty() &&
          (CellMarkupNamesNode(neu.CellItems.at(m), ACaretRange.StartNodeId) ||
           CellMarkupNamesNode(neu.CellItems.at(m), ARange.StartNodeId)))
        continue;
      const bool ok = edited ? RebindCellRuns(match.Copy, neu.CellItems[m], true, match.Run, ARange, ACaretRange, detail)
                             : RebindCellRuns(cur.CellItems.at(m), neu.CellItems[m], false, -1, ARange, ACaretRange,
                                              detail);
      if (edited)
        editedDetail = detail;
      if (!ok)
        return refuse(QStringLiteral("run-rebind-%1-%2-%3").arg(i).arg(m).arg(editedDetail));
    }
  }

  // A cell whose new content is carried as markup is shown from that markup only when it names the
  // edited or the caret's node (the live ids, above), and not after a break beside text that is only
  // blanks (a blank before the line end, or after the line start): laid out alone, the fragment keeps
  // a line for that blank where the document's layout collapses it, so the cell came out a line
  // taller than in a full load.
  {
    const THtmlLayoutCell &editedCell = rows.at(match.Block - first).CellItems.at(match.Cell);
    const bool markup = !editedCell.ContentHtml.isEmpty() || !editedCell.NestedHtml.isEmpty();
    if (markup && !CellMarkupNamesNode(editedCell, ACaretRange.StartNodeId) &&
        !CellMarkupNamesNode(editedCell, ARange.StartNodeId))
      return refuse(QStringLiteral("cell-html"));
    // A line break in a cell: laid out alone, the fragment's line after a break that only a blank
    // follows was kept where the document's layout collapses it (found by the edit fuzz target), so
    // a line break carried as markup goes the full road.
    if (markup && (editedCell.ContentHtml.contains(QStringLiteral("<br"), Qt::CaseInsensitive) ||
                   editedCell.NestedHtml.contains(QStringLiteral("<br"), Qt::CaseInsensitive)))
      return refuse(QStringLiteral("cell-html"));
    const THtmlLayoutRun &run = match.Copy.Runs.at(match.Run);
    if (markup && !run.IsEditorPlaceholder) {
      const QString text = CellCleanText(run.Text);
      const int offset = ARange.StartTextOffset - run.SourceTextOffset;
      // Source characters beyond the shown text are blanks the layout collapsed.
      if (offset >= text.size() && offset < run.SourceTextLength)
        return refuse(QStringLiteral("cell-html"));
      const auto blankOnly = [](QStringView AText) {
        return !AText.isEmpty() && std::all_of(AText.begin(), AText.end(), [](QChar c) {
          return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c.unicode() == 0xA0;
        });
      };
      if (offset < 0 || offset > text.size() || blankOnly(QStringView(text).left(offset)) ||
          blankOnly(QStringView(text).mid(offset)))
        return refuse(QStringLiteral("cell-html"));
    }
  }

  // 7. Install.
  FBlocks.detach();
  DetachEditableScene();
  for (int i = 0; i < count; ++i)
    FBlocks[first + i] = rows.at(i);
  FHtml = AUpdatedHtml;
  FEditableHtmlDeferred = false;
  ++FDocumentGeneration;
  ++FImageSceneWarmGeneration;
  FEditableTextCachedNodeId = 0;
  FEditableTextCachedBlockIndex = FEditableTextCachedCellIndex = FEditableTextCachedRunIndex = -1;

  // 8. The four fields hold only for this refresh, also when it raises.
  {
    struct TCellFieldsReset {
      THtmlViewerViewport *V;
      ~TCellFieldsReset()
      {
        V->FEditableTextUpdateActive = false;
        V->FEditableAuthoritativeBlockUpdateActive = false;
        V->FEditableTextRange = THtmlTextSourceRange();
        V->FEditableTextReplacement.clear();
      }
    } fieldsReset{this};
    FEditableTextUpdateActive = true;
    FEditableAuthoritativeBlockUpdateActive = true;
    FEditableTextRange = ARange;
    FEditableTextReplacement.clear();
    SyncFragmentDirtyFlags();
    const THtmlDocumentDirtyFlags edited{THtmlDocumentDirtyFlag::hddfLayout, THtmlDocumentDirtyFlag::hddfPrePaint,
                                         THtmlDocumentDirtyFlag::hddfPaint};
    if (rootFragment < FDirtyFragmentFlags.size()) {
      FDirtyFragmentFlags[rootFragment].Bits = uint8_t(FDirtyFragmentFlags.at(rootFragment).Bits | edited.Bits);
      NoteFragmentDirtyMark(int32_t(rootFragment));
    }
    MarkDocumentDirty(edited);
    // The caret is placed anew from its source range after the refresh (step 10); the token index
    // it has now names a token of the rows before the swap. Left standing, it made the pre-paint
    // stage collect the tokens of the whole document again, where the partial relayout has spliced
    // the table's own.
    StoreSelection(THtmlTextSelection());
    FLastLoadTrace.clear();
    RunDocumentLifecycle(false);
    // 9.
    FLastLoadTrace = QStringLiteral("editable-table-structure blocks=%1 build=%2ms partial=%3 %4")
                         .arg(count)
                         .arg(build.elapsed())
                         .arg(CellBool(FLastLayoutUsedPartialUpdate))
                         .arg(FLastLoadTrace.trimmed());
  }
  FEditableLiveNodeIds = true;
  VerifyAcceptedIncrementalUpdate(QStringLiteral("editable-table-structure"), FEditableLiveNodeIds);
  // 10.
  if (SetSelectionSourceRange(ACaretRange))
    return true;
  FLastLoadTrace += QStringLiteral(" selection-rebind=False caret=%1").arg(ACaretRange.StartNodeId);
  return false;
}

} // namespace kivHtml
