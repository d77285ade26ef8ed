#include "html/scene/kivHtml.SceneNestedShare.h"

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <vector>

#include "html/scene/kivHtml.SceneKeys.h"

namespace kivHtml {

namespace {

std::atomic<bool> GNestedIdSharing{true};

// One scene's records through the restorer. Every field of the records is visited by their field
// lists; a field type that may carry text or ids and has no rule here does not compile.
class TSceneIdRestore {
public:
  explicit TSceneIdRestore(THtmlSourceIdRestorer &ARestorer) : R(ARestorer) {}

  bool Item(THtmlPaintItem &AItem)
  {
    bool changed = false;
    // A cell, its text and its table meta together: the meta's resume signature is a digest of
    // the cell and its text, made again from the cell with its ids where it is the digest of the
    // built cell (otherwise it came from elsewhere and cannot be made again here).
    const qsizetype cells = std::max({AItem.CellItems.size(), AItem.Cells.size(), AItem.TableCells.size()});
    for (qsizetype i = 0; i < cells && !R.Foreign(); ++i) {
      bool cellChanged = false;
      THtmlLayoutCell cell;
      QString text;
      if (i < AItem.CellItems.size()) {
        cell = AItem.CellItems.at(i);
        cellChanged |= R.Cell(cell);
      }
      if (i < AItem.Cells.size()) {
        text = AItem.Cells.at(i);
        cellChanged |= R.Text(text);
      }
      if (i < AItem.TableCells.size()) {
        THtmlPaintTableCellMeta m = AItem.TableCells.at(i);
        bool metaChanged = Meta(m);
        if (cellChanged && !m.ContentResumeSignature.isEmpty()) {
          if (i >= AItem.CellItems.size() || i >= AItem.Cells.size() ||
              MakeCellPaintKey(AItem.CellItems.at(i), AItem.Cells.at(i)) != m.ContentResumeSignature)
            return Fail();
          m.ContentResumeSignature = MakeCellPaintKey(cell, text);
          metaChanged = true;
        }
        if (metaChanged) {
          AItem.TableCells[i] = std::move(m);
          changed = true;
        }
      }
      if (cellChanged) {
        if (i < AItem.CellItems.size())
          AItem.CellItems[i] = std::move(cell);
        if (i < AItem.Cells.size())
          AItem.Cells[i] = std::move(text);
        changed = true;
      }
    }
    for (qsizetype i = 0; i < AItem.TextTokens.size() && !R.Foreign(); ++i) {
      THtmlTextLayoutToken t = AItem.TextTokens.at(i);
      if (Token(t)) {
        AItem.TextTokens[i] = std::move(t);
        changed = true;
      }
    }
    for (qsizetype i = 0; i < AItem.TableRows.size() && !R.Foreign(); ++i) {
      THtmlPaintTableRow row = AItem.TableRows.at(i);
      bool rowChanged = false;
#define KIV_SCENE_ID_RESTORE(T, N, D) rowChanged |= Field(row.N);
      KIV_HTML_PAINT_TABLE_ROW_FIELDS(KIV_SCENE_ID_RESTORE)
#undef KIV_SCENE_ID_RESTORE
      if (rowChanged) {
        AItem.TableRows[i] = std::move(row);
        changed = true;
      }
    }
#define KIV_SCENE_ID_RESTORE(T, N, D) changed |= Field(AItem.N);
    KIV_HTML_PAINT_ITEM_FIELDS(KIV_SCENE_ID_RESTORE)
#undef KIV_SCENE_ID_RESTORE
    return changed && !R.Foreign();
  }

  bool Failed() const { return FFailed || R.Foreign(); }

private:
  bool Fail()
  {
    FFailed = true;
    return false;
  }

  bool Meta(THtmlPaintTableCellMeta &AMeta)
  {
    bool changed = false;
    // The resume signature is a digest (no "source-id" in it); it is made again with the cells.
#define KIV_SCENE_ID_RESTORE(T, N, D) changed |= Field(AMeta.N);
    KIV_HTML_PAINT_TABLE_CELL_META_FIELDS(KIV_SCENE_ID_RESTORE)
#undef KIV_SCENE_ID_RESTORE
    return changed;
  }
  bool Token(THtmlTextLayoutToken &AToken)
  {
    bool changed = false;
#define KIV_SCENE_ID_RESTORE(T, N, D) changed |= Field(AToken.N);
#define KIV_SCENE_ID_SKIP(T, N, D)
    KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(KIV_SCENE_ID_RESTORE, KIV_SCENE_ID_SKIP, KIV_SCENE_ID_SKIP)
    // The shared groups are written (and so copied) only when a field of theirs holds a stand-in.
    {
      THtmlTextLayoutTokenEmbed e = AToken.Embed();
      bool groupChanged = false;
#define KIV_SCENE_ID_RESTORE_GROUP(T, N, D) groupChanged |= Field(e.N);
      KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(KIV_SCENE_ID_SKIP, KIV_SCENE_ID_RESTORE_GROUP, KIV_SCENE_ID_SKIP)
      if (groupChanged) {
        AToken.EditEmbed() = std::move(e);
        changed = true;
      }
    }
    {
      THtmlTextLayoutTokenStyle e = AToken.Style();
      bool groupChanged = false;
      KIV_HTML_TEXT_LAYOUT_TOKEN_FIELDS(KIV_SCENE_ID_SKIP, KIV_SCENE_ID_SKIP, KIV_SCENE_ID_RESTORE_GROUP)
      if (groupChanged) {
        AToken.EditStyle() = std::move(e);
        changed = true;
      }
    }
#undef KIV_SCENE_ID_RESTORE_GROUP
#undef KIV_SCENE_ID_SKIP
#undef KIV_SCENE_ID_RESTORE
    return changed;
  }

  // Plain values carry no text; an id field is a uint64_t.
  template <typename T> bool Field(T &)
  {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>,
                  "a scene field that may carry text or ids needs a rule for putting ids back");
    return false;
  }
  bool Field(uint64_t &AId) { return R.Id(AId); }
  bool Field(QString &AText) { return R.Text(AText); }
  // Handled apart (above: the cells' texts, cells, metas, rows and tokens), or lists of plain values.
  bool Field(QStringList &) { return false; }
  bool Field(THtmlLayoutCells &) { return false; }
  bool Field(THtmlPaintTableCellMetas &) { return false; }
  bool Field(THtmlPaintTableRows &) { return false; }
  bool Field(THtmlTextLayoutTokens &) { return false; }
  bool Field(THtmlRectFList &) { return false; }
  bool Field(THtmlIntegerList &) { return false; }
  bool Field(THtmlFloatArray &) { return false; }
  bool Field(THtmlLinearGradientStops &) { return false; }
  bool Field(THtmlPaintTableRowSpanAdjustments &) { return false; }
  bool Field(THtmlPaintTableSolverTrace &ATrace)
  {
    bool changed = false;
#define KIV_SCENE_ID_RESTORE(T, N, D) changed |= Field(ATrace.N);
    KIV_HTML_PAINT_TABLE_SOLVER_TRACE_FIELDS(KIV_SCENE_ID_RESTORE)
#undef KIV_SCENE_ID_RESTORE
    return changed;
  }

  THtmlSourceIdRestorer &R;
  bool FFailed = false;
};

} // namespace

bool SetNestedSceneSourceIdSharing(bool AOn) { return GNestedIdSharing.exchange(AOn); }

bool NestedSceneSourceIdSharing() { return GNestedIdSharing.load(std::memory_order_relaxed); }

bool RestoreNestedSceneSourceIds(THtmlSceneCacheEntry &AEntry, THtmlSourceIdRestorer &ARestorer)
{
  TSceneIdRestore restore(ARestorer);
  for (qsizetype i = 0; i < AEntry.Items.size(); ++i) {
    THtmlPaintItem item = AEntry.Items.at(i);
    if (restore.Item(item))
      AEntry.Items[i] = std::move(item);
    if (restore.Failed())
      return false;
  }
  // The kernel names nodes by their paths (tag and place), never by id; bounds, owners, heights
  // and margins are geometry. Plan signatures are made anew from the items on first use.
  return true;
}

} // namespace kivHtml
