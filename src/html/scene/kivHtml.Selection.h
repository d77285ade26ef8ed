#pragma once
// Text selection over the selectable tokens of a shown document. The viewer keeps a flat list of
// every run of visible text, every line break and every inline image in reading order, each
// with its rectangle and its DOM source; a selection is a pair of points on that list (where it
// started and where it was extended to, the caret). The routines here are pure functions over
// that list: validity and order, hit testing of points, the selected text, the highlight and
// caret rectangles, the cluster steps the caret moves by, and the mapping of a selection to DOM
// node ids and offsets and back, which carries a selection across re-layouts after an edit.
// Caret movement is in kivHtml.SelectionMove.h, formatting state and image handles in
// kivHtml.SelectionFormat.h. Everything runs on the UI thread; the routines keep no state, and the
// one record that does, the token index, belongs to the list it describes.
//
// Offsets count UTF-16 code units into a token's text (0 .. length) and land on grapheme
// cluster boundaries. Offsets handed in by callers are clamped to the token's text and never
// split a surrogate pair; a token index outside the list makes a selection invalid.
#include <QHash>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <cstdint>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.SceneModel.h"

namespace kivHtml {

// X(type, name, value of a fresh record), in the record's order.
#define KIV_HTML_SELECTABLE_TEXT_TOKEN_FIELDS(X) \
  X(TRectF, Rect, TRectF()) \
  X(QString, Text, QString()) \
  X(THtmlTextDirectionKind, Direction, THtmlTextDirectionKind()) \
  X(uint64_t, SourceNodeId, 0u) \
  X(int32_t, SourceTextOffset, 0) \
  X(int32_t, SourceTextLength, 0) \
  X(float, CollapsedTrailingWidth, 0.0f) \
  X(float, LineOriginX, 0.0f) \
  X(float, LineAvailableWidth, 0.0f) \
  X(bool, IsObject, false) \
  X(bool, IsImage, false) \
  X(bool, IsLineBreak, false) \
  X(bool, IsEditorPlaceholder, false) \
  X(bool, StartsTextBlock, false) \
  X(int32_t, TableCellBreak, 0)

#define KIV_HTML_SELECTION_DECLARE_FIELD(T, N, D) T N = D;

// One selectable unit: shown text (U+FFFC for an object), its rectangle in canvas coordinates,
// its direction, where the shown text lies in its DOM node's text (node id 0: no source), and the
// style the editor's toolbar reports. The first token of a table cell says how the selected text
// parts it from what comes before (`TableCellBreak`): -1 a new line (a new row, or the cell before
// ended in blocks or a table), n > 0 that many cell boundaries of the same row (a TAB each, as
// browsers copy tables), 0 not the start of a cell.
// The style is the layout token's own style group (font size, family, styles, colours and strike
// line, read through Style()): the token of a laid-out word shares it instead of copying some 40
// bytes of it. An image's address sits in a group of its own (Image()), empty on every other token.
// In memory the members sit by kind as in the layout token (strings and groups, 8-byte values,
// 4-byte values, the rectangle, 1-byte values; each kind in the list's order): 96 bytes, not 144,
// for every token of a shown document.
struct THtmlSelectableImage {
  QString Url;
  bool operator==(const THtmlSelectableImage &) const = default;
};

struct THtmlSelectableTextToken {
  KIV_HTML_SELECTABLE_TEXT_TOKEN_FIELDS(KIV_HTML_TOKEN_DECLARE_0)
  THtmlRareFields<THtmlTextLayoutTokenStyle> StyleFields;
  THtmlRareFields<THtmlSelectableImage> ImageFields;
  KIV_HTML_SELECTABLE_TEXT_TOKEN_FIELDS(KIV_HTML_TOKEN_DECLARE_1)
  KIV_HTML_SELECTABLE_TEXT_TOKEN_FIELDS(KIV_HTML_TOKEN_DECLARE_2)
  KIV_HTML_SELECTABLE_TEXT_TOKEN_FIELDS(KIV_HTML_TOKEN_DECLARE_3)
  KIV_HTML_SELECTABLE_TEXT_TOKEN_FIELDS(KIV_HTML_TOKEN_DECLARE_4)
  // Font size, family, styles, colours and strike line (the layout token's group, shared).
  const THtmlTextLayoutTokenStyle &Style() const { return StyleFields.Get(); }
  THtmlTextLayoutTokenStyle &EditStyle() { return StyleFields.Edit(); }
  // The image's address on an image's token.
  const THtmlSelectableImage &Image() const { return ImageFields.Get(); }
  THtmlSelectableImage &EditImage() { return ImageFields.Edit(); }
  bool operator==(const THtmlSelectableTextToken &) const = default;
};

// A type without a kind does not compile; one put in the wrong kind leaves padding and fails here.
#define KIV_HTML_SELECTION_SUM(T, N, D) +sizeof(T)
static_assert(sizeof(THtmlSelectableTextToken) ==
                  (2 * sizeof(void *) KIV_HTML_SELECTABLE_TEXT_TOKEN_FIELDS(KIV_HTML_SELECTION_SUM) +
                   alignof(THtmlSelectableTextToken) -
                   1) / alignof(THtmlSelectableTextToken) * alignof(THtmlSelectableTextToken),
              "a kind of the selectable token's storage leaves padding");
#undef KIV_HTML_SELECTION_SUM

} // namespace kivHtml

// A selectable token is plain fields, implicitly shared strings and shared groups, all of which may move in
// memory: the viewer's token list of a long document (hundreds of thousands of tokens) then grows
// and gives back its unused tail in place instead of holding an old and a new block at once.
Q_DECLARE_TYPEINFO(kivHtml::THtmlSelectableTextToken, Q_RELOCATABLE_TYPE);

namespace kivHtml {

#define KIV_HTML_SELECTION_ASSERT_RELOCATABLE(T, N, D) \
  static_assert(QTypeInfo<T>::isRelocatable, "field " #N " cannot move as bytes");
KIV_HTML_SELECTABLE_TEXT_TOKEN_FIELDS(KIV_HTML_SELECTION_ASSERT_RELOCATABLE)
#undef KIV_HTML_SELECTION_ASSERT_RELOCATABLE

using THtmlSelectableTextTokens = QList<THtmlSelectableTextToken>;

// A place in the token list; (-1, 0) is no place.
struct THtmlTextSelectionPoint {
  int32_t TokenIndex = -1;
  int32_t TextOffset = 0;
  bool operator==(const THtmlTextSelectionPoint &) const = default;
};

// Anchor: where the selection started; Active: where it was extended to (the caret).
struct THtmlTextSelection {
  THtmlTextSelectionPoint Anchor;
  THtmlTextSelectionPoint Active;
  bool operator==(const THtmlTextSelection &) const = default;
};

// ---- points and selections

void InitTextSelectionPoint(THtmlTextSelectionPoint &APoint);
// -1, 0 or 1: by token index, then text offset.
int CompareSelectionPoints(const THtmlTextSelectionPoint &A, const THtmlTextSelectionPoint &B);
// AStart is the smaller point (the anchor when both are equal).
void OrderSelectionPoints(const THtmlTextSelection &ASelection, THtmlTextSelectionPoint &AStart,
                          THtmlTextSelectionPoint &AEnd);
// ATokenCount > 0 and both token indexes in [0, ATokenCount - 1].
bool IsTextSelectionValid(const THtmlTextSelection &ASelection, int ATokenCount);
bool IsTextSelectionCollapsed(const THtmlTextSelection &ASelection);

// An offset handed in for a text: clamped to [0, length]; one that falls between the two halves
// of a surrogate pair moves to the pair's start.
int ClampSelectionTextOffset(const QString &AText, int AOffset);

// ---- cluster steps (offsets 0-based; a lone surrogate is a cluster of its own)

// The greatest cluster boundary below AOffset (0 when none; the text length when AOffset is past it).
int PreviousClusterBoundary(const QString &AText, int AOffset);
// The smallest cluster boundary above AOffset, else the text length.
int NextClusterBoundary(const QString &AText, int AOffset);
// AOffset (clamped to the text) when it is a boundary, else the nearer boundary around it, the
// lower one on a tie.
int NearestClusterBoundary(const QString &AText, int AOffset);

// ---- hit testing

// The token whose rectangle holds the point (left and top inclusive), else the nearest by
// vertical, then horizontal distance (ties in vertical distance within 0.01; the earlier token on
// a full tie); tokens without text are ignored. False (and (-1, 0)) when no token qualifies.
bool HitTestSelectableText(const THtmlSelectableTextTokens &ATokens, const TPointF &APoint,
                           THtmlTextSelectionPoint &AResult);
// Among tokens with text whose vertical extent holds the point's y, the horizontally nearest.
bool NearestSelectableTextPoint(const THtmlSelectableTextTokens &ATokens, const TPointF &APoint,
                                THtmlTextSelectionPoint &AResult);
// The share of a token's width in front of an offset (from its logical start): the measured
// advance of the text before it in the token's font, size and styles over that of the whole text;
// the share of its letters for a token without a font (or one measuring to nothing). The caret,
// the highlight and the hit test all place offsets by it.
double SelectionOffsetShare(const THtmlSelectableTextToken &AToken, int AOffset);
// The offset at an x position inside the token (mirrored for right to left), snapped to a cluster
// boundary: for a token with a font the boundary whose measured place (`SelectionOffsetShare`)
// lies nearest, the lower one on a tie; without a font the proportional offset rounded half to
// even, then the nearest boundary. 0 for an empty text or a rectangle without width.
int TokenTextOffsetAtX(const THtmlSelectableTextToken &AToken, const TPointF &APoint);
int TokenTextOffsetAtX(const THtmlSelectableTextToken &AToken, float AX);

// ---- selected text, highlight and caret

// The selected text with CR LF between blocks and lines and for line-break tokens; editor
// placeholders give nothing. Empty for an invalid or collapsed selection.
void GetSelectedTokenText(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                          QString &AText);
// One rectangle per token holding selected text, spanning the selected part horizontally and the
// whole token vertically.
void GetTextSelectionRects(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                           QList<TRectF> &ARects);
bool TextSelectionContainsPoint(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                                const TPointF &APoint);
// The 1.5 px caret of a collapsed selection (after the collapsed trailing space at a token's
// end); false when there is none.
bool GetCaretRect(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection, TRectF &ARect);

// ---- the token index

// Where each DOM node's tokens stand in a token list, so that placing a caret by node and offset
// reads the node's own tokens instead of walking the whole list (a long mail has hundreds of
// thousands of tokens, and the editor places its caret after every key). Every token gets a key
// that grows along the list; a node's keys are kept sorted, and a key's place in the list is found
// by bisecting the keys (mostly one step from the key before). A splice through
// `SpliceSelectableTokens` gives the new tokens keys between those of its neighbours and changes
// only the keys of the nodes it touches, so the index stays in step without being built again.
// Built lazily from the list on the first lookup; a list that was changed another way must be
// announced with `Reset` (a list of another length is noticed and indexed anew).
class THtmlSelectableTokenIndex {
public:
  // Forget the list; the next lookup indexes it again.
  void Reset();
  bool IsBuilt() const { return FBuilt; }
  // Calls AVisit(i) for the index i of every token of ANodeId in ATokens, in list order, until
  // AVisit answers true. Node 0 has no tokens here.
  template <class TVisit>
  void ForEachTokenOf(const THtmlSelectableTextTokens &ATokens, uint64_t ANodeId, TVisit &&AVisit)
  {
    if (ANodeId == 0)
      return;
    EnsureBuilt(ATokens);
    const auto found = FNodeKeys.constFind(ANodeId);
    if (found == FNodeKeys.cend())
      return;
    qsizetype at = -1;
    for (const uint64_t key : *found) {
      at = PositionOfKey(key, at);
      if (at < 0 || AVisit(int(at)))
        return;
    }
  }
  // The index of the first and of the last token of ANodeId; -1 when it has none.
  qsizetype FirstTokenOf(const THtmlSelectableTextTokens &ATokens, uint64_t ANodeId);
  qsizetype LastTokenOf(const THtmlSelectableTextTokens &ATokens, uint64_t ANodeId);

private:
  friend void SpliceSelectableTokens(THtmlSelectableTextTokens &ATokens, THtmlSelectableTokenIndex &AIndex,
                                     qsizetype AAt, qsizetype ARemove, THtmlSelectableTextTokens &&AFresh,
                                     float AShiftY);
  using TKeys = QVarLengthArray<uint64_t, 2>;
  void EnsureBuilt(const THtmlSelectableTextTokens &ATokens)
  {
    if (!FBuilt || FKeys.size() != ATokens.size())
      Build(ATokens);
  }
  void Build(const THtmlSelectableTextTokens &ATokens);
  // The list index of a key; AAfter is the index of the node's key before (-1: none).
  qsizetype PositionOfKey(uint64_t AKey, qsizetype AAfter) const;
  bool FBuilt = false;
  QList<uint64_t> FKeys;                 // one per token, growing along the list
  QHash<uint64_t, TKeys> FNodeKeys;      // the keys of each node's tokens, sorted
};

// Replaces ARemove tokens at AAt by AFresh in the list itself (the tokens after them move in
// memory, none is copied) and keeps AIndex in step with the list. The tokens after the fresh ones
// move down the page by AShiftY (their rectangles' top and bottom), in the same pass that moves
// them in memory.
void SpliceSelectableTokens(THtmlSelectableTextTokens &ATokens, THtmlSelectableTokenIndex &AIndex, qsizetype AAt,
                            qsizetype ARemove, THtmlSelectableTextTokens &&AFresh, float AShiftY = 0);

// ---- source ranges

// The offset in the node's text of a text offset in the token: every offset when the shown text
// has the length of its source, else only the two ends.
bool TokenSourceTextOffset(const THtmlSelectableTextToken &AToken, int ATextOffset, int &ASourceOffset);
// The selection as node ids and offsets; the ends move inward to tokens that map.
bool TryGetSelectionSourceRange(const THtmlSelectableTextTokens &ATokens, const THtmlTextSelection &ASelection,
                                THtmlTextSourceRange &ARange);
// The first token of the node holding the source offset; with APreferNext a point at a token's
// source end where the next token of the same node begins goes to that next token's start.
bool FindSelectionPointForSource(const THtmlSelectableTextTokens &ATokens, int ASourceOffset, bool APreferNext,
                                 THtmlTextSelectionPoint &APoint, uint64_t ANodeId);
bool SelectionFromSourceRange(const THtmlSelectableTextTokens &ATokens, const THtmlTextSourceRange &ARange,
                              THtmlTextSelection &ASelection);
// The same answers, reading only the node's tokens through the list's index.
bool FindSelectionPointForSource(const THtmlSelectableTextTokens &ATokens, THtmlSelectableTokenIndex &AIndex,
                                 int ASourceOffset, bool APreferNext, THtmlTextSelectionPoint &APoint,
                                 uint64_t ANodeId);
bool SelectionFromSourceRange(const THtmlSelectableTextTokens &ATokens, THtmlSelectableTokenIndex &AIndex,
                              const THtmlTextSourceRange &ARange, THtmlTextSelection &ASelection);

} // namespace kivHtml
