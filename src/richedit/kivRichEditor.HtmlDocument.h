#pragma once
// The document behind the rich-text editor. It owns one editable DOM parsed from an HTML text,
// runs every editing command through the DOM's id-addressed commands, keeps undo and redo as
// text snapshots and hands out two serialisations: the editing HTML the viewer shows (with the
// editor's bookkeeping attributes) and the export HTML stored in the record.
//
// Node ids follow from the text (the count of '<' before a node), so after a structural command
// the model serialises and parses again: the ids it hands out are then the ids a fresh parse of
// EditingHtml gives. Typed text adds no '<' (it is spliced in escaped), so typing keeps the ids
// without a re-parse and patches the cached editing HTML in place.
//
// Every command returns False (a count of 0) and changes nothing observable when it refuses:
// EditingHtml, Revision, Modified and both stacks stay as they were. No exceptions, no events;
// UI thread only.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "richedit/kivRichEditor.Model.h"

namespace kivRichEditor {

using kivHtml::THtmlDomDocument;
using kivHtml::THtmlEditorCharacterStyle;
using kivHtml::THtmlEditorInlineFormat;
using kivHtml::THtmlEditorInlineFormats;
using kivHtml::THtmlEditorListKind;
using kivHtml::THtmlEditorListStyle;
using kivHtml::THtmlEditorParagraphAlignment;
using kivHtml::THtmlEditorParagraphStyle;
using kivHtml::THtmlEditorTabAlignment;
using kivHtml::THtmlEditorTabLeader;
using kivHtml::THtmlNode;
using kivHtml::THtmlTextSourceRange;

class TKivHtmlTabStops;

// Both ends equal.
inline bool IsCaretRange(const THtmlTextSourceRange &R)
{
  return R.StartNodeId == R.EndNodeId && R.StartTextOffset == R.EndTextOffset;
}

// One tab stop of the Tab key.
class TKivHtmlTabStopItem {
public:
  float PositionPx() const { return FPositionPx; }
  // Clamped to 8 ... 100000; a change below 0.001 is ignored.
  void SetPositionPx(float AValue);
  THtmlEditorTabAlignment Alignment() const { return FAlignment; }
  void SetAlignment(THtmlEditorTabAlignment AValue);
  THtmlEditorTabLeader Leader() const { return FLeader; }
  void SetLeader(THtmlEditorTabLeader AValue);
  int Index() const;

private:
  friend class TKivHtmlTabStops;
  TKivHtmlTabStopItem(TKivHtmlTabStops *AOwner, float APositionPx) : FOwner(AOwner), FPositionPx(APositionPx) {}
  void Changed();

  TKivHtmlTabStops *FOwner;
  float FPositionPx;
  THtmlEditorTabAlignment FAlignment = kivHtml::hetaLeft;
  THtmlEditorTabLeader FLeader = kivHtml::hetlNone;
};

// The owned collection of tab stops. OnChange is called with the item that changed.
class TKivHtmlTabStops {
public:
  TKivHtmlTabStops() = default;
  TKivHtmlTabStops(const TKivHtmlTabStops &) = delete;
  TKivHtmlTabStops &operator=(const TKivHtmlTabStops &) = delete;

  // A new item at 48 x (its index + 1) px, left aligned, no leader.
  TKivHtmlTabStopItem *Add();
  // Null outside 0 ... Count - 1.
  TKivHtmlTabStopItem *GetItem(int AIndex) const;
  int Count() const { return int(FItems.size()); }
  void Clear();
  // Copies the items of another collection (positions, alignments, leaders).
  void Assign(const TKivHtmlTabStops &ASource);
  // The item with the smallest position beyond APositionPx + 0.5 (the earlier on a tie).
  bool FindNextAfter(float APositionPx, TKivHtmlTabStopItem *&AItem) const;

  std::function<void(TKivHtmlTabStopItem *)> OnChange;

private:
  friend class TKivHtmlTabStopItem;
  std::vector<std::unique_ptr<TKivHtmlTabStopItem>> FItems;
};

// One undo step.
struct TKivHtmlHistoryEntry {
  QString BeforeHtml;
  QString AfterHtml;
  bool AfterHtmlDeferred = false;
  THtmlTextSourceRange BeforeSelection;
  THtmlTextSourceRange AfterSelection;
  int BeforeSelectionTextNodeIndex = -1;
  int AfterSelectionTextNodeIndex = -1;
  // BeforeSelectionTextNodeIndex was counted in the tree BeforeHtml parses to, so it numbers the
  // node BeforeSelection names there as well (not only a fallback when that id is gone).
  bool BeforeSelectionTextNodeIndexExact = false;
  bool BeforeModified = false;
  bool AfterModified = false;
  bool CoalescibleTextInput = false;
  uint64_t TextInputTick = 0;
};

struct TKivHtmlImageProperties {
  uint64_t NodeId = 0;
  QString Source;
  QString AltText;
  int WidthPx = 0;
  int HeightPx = 0;
  bool WidthExplicit = false;
  bool HeightExplicit = false;
  TKivEditorObjectLayout Layout;
};

struct TKivHtmlLinkProperties {
  QString Href;
  QString Title;
  bool TitleExplicit = false;
};

enum TKivHtmlTableCommand : uint8_t {
  khtcInsertRowBefore,
  khtcInsertRowAfter,
  khtcDeleteRow,
  khtcInsertColumnBefore,
  khtcInsertColumnAfter,
  khtcDeleteColumn,
  khtcMergeCells,
  khtcSplitCell
};

// Where the numbered texts (text nodes with text below elements, in document order) hold the
// two ends of a range: their numbers, the places of the ends in the run of all those texts one
// after another, their count and the run's length. Internal to the model's mapping.
struct TKivHtmlNumberedPlaces {
  qsizetype StartIndex = -1, EndIndex = -1;
  qsizetype StartRun = 0, EndRun = 0;
  qsizetype Count = 0, Length = 0;
};

// The builder of a break's layout fragment: which kind of break was made.
enum class TKivHtmlBreakKind : uint8_t { Paragraph, Line };

class TKivHtmlDocumentModel : public QObject {
public:
  using TTickSource = std::function<uint64_t()>;
  static constexpr int KMaxUndoEntries = 128;
  static constexpr uint64_t KCoalesceWindowMs = 1500;

  explicit TKivHtmlDocumentModel(QObject *AOwner = nullptr);
  ~TKivHtmlDocumentModel() override;

  // The millisecond tick of the history; monotonic, 64 bits. Default: a QElapsedTimer.
  void SetTickSource(TTickSource ATick);

  // ---- state
  THtmlDomDocument *Document() const { return FDocument.get(); }
  bool HasDocument() const { return FDocument != nullptr; }
  // The serialisation with the editor's bookkeeping; kept current in place while typing.
  const QString &EditingHtml();
  // The text as loaded while not modified, else the export serialisation.
  QString Html() const;
  bool CanUndo() const { return !FUndoStack.isEmpty(); }
  bool CanRedo() const { return !FRedoStack.isEmpty(); }
  bool Modified() const { return FModified; }
  bool LastTextEditNormalizedLeadingSpace() const { return FLastTextEditNormalizedLeadingSpace; }
  const QString &OriginalHtml() const { return FOriginalHtml; }
  uint64_t Revision() const { return FRevision; }
  // Moves whenever the tree is replaced (load, clear, re-parse, a snapshot restored): a node id
  // handed out before may name another node afterwards.
  uint64_t DocumentGeneration() const { return FDocumentGeneration; }
  // A break that handed out a layout fragment keeps its tree as edited, so its node ids are not
  // those a fresh parse of EditingHtml() gives; true until the next re-parse. A view that loads
  // the editing HTML in full needs ParseAfterIncrementalEdit (or the rebase) first.
  bool HoldsUnparsedBreak() const { return FUnparsedBreak; }
  // Re-parses when a break left the tree unparsed; the ids handed out before are void then.
  void ParseAfterIncrementalEdit();
  TKivHtmlTabStops &TabStops() { return FTabStops; }
  // Copies the items of another, non-null collection; the owned collection stays.
  void SetTabStops(const TKivHtmlTabStops *ATabStops);
  const QList<TKivHtmlHistoryEntry> &UndoStack() const { return FUndoStack; }
  const QList<TKivHtmlHistoryEntry> &RedoStack() const { return FRedoStack; }
  // Characters held by both stacks' snapshots, in bytes (UTF-16).
  qint64 HistoryBytes() const;

  // ---- loading, ranges, history
  void LoadHtml(const QString &AHtml);
  void Clear();
  THtmlNode *FindNodeById(uint64_t ANodeId) const;
  bool NormalizeSourceRange(const THtmlTextSourceRange ARange, THtmlTextSourceRange &ANormalizedRange) const;
  bool Undo(THtmlTextSourceRange &ACaretRange);
  bool Redo(THtmlTextSourceRange &ACaretRange);

  // ---- text input, fragments, breaks, delete, tabs
  QString PrepareTextReplacement(const THtmlTextSourceRange ARange, const QString &AReplacement) const;
  bool ReplaceTextRange(const THtmlTextSourceRange ARange, const QString &AReplacement);
  bool ReplaceTextRange(const THtmlTextSourceRange ARange, const QString &AReplacement,
                        THtmlTextSourceRange &ACaretRange);
  bool ReplaceTextRange(const THtmlTextSourceRange ARange, const QString &AReplacement,
                        THtmlEditorInlineFormats ADefinedFormats, THtmlEditorInlineFormats AEnabledFormats,
                        THtmlTextSourceRange &ACaretRange);
  bool ReplaceTextRange(const THtmlTextSourceRange ARange, const QString &AReplacement,
                        const THtmlEditorCharacterStyle &AStyle, THtmlTextSourceRange &ACaretRange);
  bool ReplaceTextInputRange(const THtmlTextSourceRange ARange, const QString &AReplacement,
                             const THtmlEditorCharacterStyle &AStyle, THtmlTextSourceRange &ACaretRange);
  int ReplaceTextRanges(const QList<THtmlTextSourceRange> &ARanges, const QString &AReplacement,
                        const THtmlTextSourceRange ABeforeSelection, THtmlTextSourceRange &ACaretRange);
  bool ReplaceHtmlFragment(const THtmlTextSourceRange ARange, const QString &AHtmlFragment,
                           THtmlTextSourceRange &ACaretRange);
  bool SerializeHtmlFragment(const THtmlTextSourceRange ARange, QString &AHtmlFragment);
  bool InsertParagraphBreak(const THtmlTextSourceRange ARange, THtmlTextSourceRange &ACaretRange);
  bool InsertParagraphBreak(const THtmlTextSourceRange ARange, THtmlTextSourceRange &ACaretRange,
                            QString &ALayoutFragmentHtml);
  bool InsertLineBreak(const THtmlTextSourceRange ARange, THtmlTextSourceRange &ACaretRange);
  bool InsertLineBreak(const THtmlTextSourceRange ARange, THtmlTextSourceRange &ACaretRange,
                       QString &ALayoutFragmentHtml);
  bool RebaseSelectionAfterIncrementalEdit(const THtmlTextSourceRange ARange, THtmlTextSourceRange &ARebasedRange);
  bool DeleteAt(const THtmlTextSourceRange ARange, bool ABackwards, THtmlTextSourceRange &ACaretRange);
  bool HandleTab(const THtmlTextSourceRange ARange, bool ABackwards, THtmlTextSourceRange &ACaretRange);
  bool HandleTabAtPosition(const THtmlTextSourceRange ARange, bool ABackwards, float ACurrentLinePositionPx,
                           THtmlTextSourceRange &ACaretRange);
  bool InsertTabStop(const THtmlTextSourceRange ARange, float APositionPx, THtmlEditorTabAlignment AAlignment,
                     THtmlTextSourceRange &ACaretRange);
  bool InsertTabStop(const THtmlTextSourceRange ARange, float APositionPx, THtmlEditorTabAlignment AAlignment,
                     THtmlEditorTabLeader ALeader, THtmlTextSourceRange &ACaretRange);

  // ---- images
  bool CanInsertImage(const THtmlTextSourceRange ARange);
  bool InsertImage(const THtmlTextSourceRange ARange, const QString &ASource, const QString &AAltText,
                   int AWidthPx, int AHeightPx, THtmlTextSourceRange &ACaretRange);
  bool QueryImage(const THtmlTextSourceRange ARange, TKivHtmlImageProperties &AProperties);
  bool SetImageProperties(const THtmlTextSourceRange ARange, const QString &AAltText, int AWidthPx, int AHeightPx,
                          bool AUseExplicitSize, THtmlTextSourceRange &AImageRange);
  bool SetImageObjectLayout(const THtmlTextSourceRange ARange, const TKivEditorObjectLayout &ALayout,
                            THtmlTextSourceRange &AImageRange);
  bool MoveImage(const THtmlTextSourceRange AImageRange, const THtmlTextSourceRange ATargetRange,
                 THtmlTextSourceRange &ACaretRange);
  bool OffsetImage(const THtmlTextSourceRange AImageRange, float ADeltaX, float ADeltaY,
                   THtmlTextSourceRange &AUpdatedRange);

  // ---- links
  bool CanSetLink(const THtmlTextSourceRange ARange);
  bool QueryLink(const THtmlTextSourceRange ARange, TKivHtmlLinkProperties &AProperties);
  bool SetLink(const THtmlTextSourceRange ARange, const QString &AHref, const QString &ATitle, bool AUseTitle,
               THtmlTextSourceRange &ALinkedRange);
  bool RemoveLink(const THtmlTextSourceRange ARange, THtmlTextSourceRange &AUnlinkedRange);

  // ---- tables
  bool CanInsertTable(const THtmlTextSourceRange ARange, int AColumns, int ARows);
  bool InsertTable(const THtmlTextSourceRange ARange, int AColumns, int ARows, THtmlTextSourceRange &ACaretRange);
  bool CanExecuteTableCommand(const THtmlTextSourceRange ARange, TKivHtmlTableCommand ACommand);
  bool ExecuteTableCommand(const THtmlTextSourceRange ARange, TKivHtmlTableCommand ACommand,
                           THtmlTextSourceRange &ACaretRange);
  bool CanSetTableColumnWidth(const THtmlTextSourceRange ARange);
  bool SetTableColumnWidth(const THtmlTextSourceRange ARange, int AWidthPx, THtmlTextSourceRange &ACaretRange);

  // ---- formatting
  bool QueryInlineFormat(const THtmlTextSourceRange ARange, THtmlEditorInlineFormat AFormat, bool &AAnyFormatted,
                         bool &AAllFormatted);
  bool SetInlineFormat(const THtmlTextSourceRange ARange, THtmlEditorInlineFormat AFormat, bool AEnabled,
                       THtmlTextSourceRange &AFormattedRange);
  bool SetInlineFormat(const THtmlTextSourceRange ARange, THtmlEditorInlineFormat AFormat, bool AEnabled,
                       bool AForce, THtmlTextSourceRange &AFormattedRange);
  bool SetCharacterStyle(const THtmlTextSourceRange ARange, const THtmlEditorCharacterStyle &AStyle,
                         THtmlTextSourceRange &AFormattedRange);
  bool SetParagraphAlignment(const THtmlTextSourceRange ARange, THtmlEditorParagraphAlignment AAlignment,
                             THtmlTextSourceRange &AFormattedRange);
  bool SetParagraphLineHeight(const THtmlTextSourceRange ARange, float ALineHeight,
                              THtmlTextSourceRange &AFormattedRange);
  bool SetParagraphSpacing(const THtmlTextSourceRange ARange, float ALineHeight, float ASpaceBeforePx,
                           float ASpaceAfterPx, THtmlTextSourceRange &AFormattedRange);
  bool SetParagraphLayout(const THtmlTextSourceRange ARange, const TKivEditorParagraphLayout &ALayout,
                          THtmlTextSourceRange &AFormattedRange);
  bool AdjustParagraphLineHeight(const THtmlTextSourceRange ARange, float ADelta,
                                 THtmlTextSourceRange &AFormattedRange);
  bool AdjustParagraphIndent(const THtmlTextSourceRange ARange, int ADeltaPx, THtmlTextSourceRange &AFormattedRange);
  bool QueryParagraphStyle(const THtmlTextSourceRange ARange, THtmlEditorParagraphStyle &AStyle);
  bool SetParagraphStyle(const THtmlTextSourceRange ARange, THtmlEditorParagraphStyle AStyle,
                         THtmlTextSourceRange &AFormattedRange);
  bool QueryListKind(const THtmlTextSourceRange ARange, THtmlEditorListKind &AListKind);
  bool ToggleList(const THtmlTextSourceRange ARange, THtmlEditorListKind AListKind,
                  THtmlTextSourceRange &AFormattedRange);
  bool QueryListStyle(const THtmlTextSourceRange ARange, THtmlEditorListStyle &AListStyle);
  bool SetListStyle(const THtmlTextSourceRange ARange, THtmlEditorListStyle AListStyle,
                    THtmlTextSourceRange &AFormattedRange);
  bool QueryOrderedListStart(const THtmlTextSourceRange ARange, int &AStart, bool &AExplicit, bool &AReversed);
  bool SetOrderedListStart(const THtmlTextSourceRange ARange, int AStart, THtmlTextSourceRange &AFormattedRange);

  // The HTML of the blocks a break changed (empty when the viewer must reload): exposed for the
  // editor surface's incremental update and for tests.
  QString BuildLayoutFragmentHtml(THtmlNode *ANewNode, TKivHtmlBreakKind AKind, uint64_t AOldNodeId) const;
  // The same with the old node already found (null: none).
  QString BuildLayoutFragmentHtmlAt(THtmlNode *ANewNode, TKivHtmlBreakKind AKind, THtmlNode *AOldNode) const;

private:
  // Tests reach the history entries through this (tests/richedit).
  friend struct TKivHtmlDocumentModelTestAccess;
  uint64_t Tick() const { return FTick(); }
  bool ReplaceTextRangeCore(const THtmlTextSourceRange ARange, const QString &AReplacement, bool AInput,
                            const THtmlEditorCharacterStyle &AStyle, THtmlTextSourceRange &ACaretRange);
  bool InsertBreak(const THtmlTextSourceRange ARange, TKivHtmlBreakKind AKind, THtmlTextSourceRange &ACaretRange,
                   QString &ALayoutFragmentHtml);
  // A DOM command that gives a caret, then the transaction with CaretRangeAfterEdit.
  bool RunCaretCommand(const THtmlTextSourceRange &ANormalized,
                       const std::function<bool(THtmlNode *&, int &)> &ACommand, THtmlTextSourceRange &AResult,
                       int ABeforeTextNodeIndex = -1);
  // A DOM command that changes the range's paragraphs (no result of its own), then the
  // transaction with MapRangeAfterEdit of the normalised range's own endpoints.
  bool RunMappedCommand(const THtmlTextSourceRange &ANormalized, const std::function<bool()> &ACommand,
                        THtmlTextSourceRange &AResult);
  // A DOM command that gives a result range, then the transaction with MapRangeAfterEdit.
  bool RunRangeCommand(const THtmlTextSourceRange &ANormalized,
                       const std::function<bool(THtmlNode *&, int &, THtmlNode *&, int &)> &ACommand,
                       THtmlTextSourceRange &AResult);
  // A DOM command on an image, then the transaction with ImageRangeAfterEdit.
  bool RunImageCommand(const THtmlTextSourceRange &ANormalized, THtmlNode *AImage,
                       const std::function<bool()> &ACommand, THtmlTextSourceRange &AResult);
  // The selection removed, then a command at the caret it gave; the snapshot restored when the
  // command refuses after a selection was removed.
  bool RunInsertCommand(const THtmlTextSourceRange &ANormalized,
                        const std::function<bool(uint64_t, int, THtmlNode *&, int &)> &ACommand,
                        THtmlTextSourceRange &AResult);
  // After a refused DOM command: the snapshot comes back when the DOM changed anyway.
  void RestoreIfDomMoved(uint64_t ADomRevisionBefore, const QString &ABeforeHtml,
                         const THtmlTextSourceRange ARange, int ATextNodeIndex, bool ABeforeModified);
  void MarkChanged();
  // Whether the node is in the current tree, by address only: a node a DOM command handed back
  // is never dereferenced before this holds.
  bool IsLiveNode(const THtmlNode *ANode) const;
  // The nodes FindNodeById would give for two ids, found by one walk of the tree: right after a
  // structural DOM command the document's id index is stale, and rebuilding it hashes every node
  // (several walks' worth) only for a re-parse to replace the tree.
  void WalkNodesById(uint64_t AFirstId, uint64_t ASecondId, THtmlNode *&AFirst, THtmlNode *&ASecond) const;
  bool IsTextEndpoints(const THtmlTextSourceRange ARange) const;
  bool IsObjectRange(const THtmlTextSourceRange ARange) const;

  // The after-caret's number among the texts when the caller knows it (else the tree is walked).
  static constexpr int KTextNodeIndexUnknown = -2;
  void PushHistory(const QString &ABeforeHtml, const THtmlTextSourceRange ABeforeRange, bool ACoalescible,
                   int ABeforeTextNodeIndex, bool ABeforeModified, const THtmlTextSourceRange AAfterRange,
                   int AAfterTextNodeIndex = KTextNodeIndexUnknown);
  void PushHistoryAt(uint64_t ANow, const QString &ABeforeHtml, const THtmlTextSourceRange ABeforeRange,
                     bool ACoalescible, int ABeforeTextNodeIndex, bool ABeforeModified,
                     const THtmlTextSourceRange AAfterRange, int AAfterTextNodeIndex = KTextNodeIndexUnknown);
  bool CanCoalesceTextInput(const THtmlTextSourceRange ARange, uint64_t ANow) const;
  // AIndexExact: ATextNodeIndex is the number of the node ARange names (see the history entry).
  bool RestoreSnapshot(const QString &AHtml, const THtmlTextSourceRange ARange, int ATextNodeIndex, bool AModified,
                       THtmlTextSourceRange &ACaretRange, bool AIndexExact = false);
  // AAnchorsAdded: the caller ran EnsureEditorCaretAnchors just before (a second run adds none).
  void ReparseDocument(bool AAnchorsAdded = false);
  bool MapRangeAfterEdit(THtmlNode *AStartNode, int AStartOffset, THtmlNode *AEndNode, int AEndOffset,
                         THtmlTextSourceRange &ARange);
  // AKnownPlaces: the ends' places counted by the caller before the caret anchors (null: counted here).
  bool MapRangeAfterEdit(THtmlNode *AStartNode, int AStartOffset, THtmlNode *AEndNode, int AEndOffset,
                         THtmlTextSourceRange &ARange, const TKivHtmlNumberedPlaces *AKnownPlaces);
  // MapRangeAfterEdit of a range given by ids, with a third node's number among the texts
  // (AAlsoNumberId, 0 for none; -1 when it is not a numbered text), all found by one walk.
  bool MapRangeByIds(const THtmlTextSourceRange &ARange, uint64_t AAlsoNumberId, int &AAlsoNumber,
                     THtmlTextSourceRange &AMapped);
  bool CaretRangeAfterEdit(THtmlNode *ANode, int AOffset, THtmlTextSourceRange &ARange);
  bool ImageRangeAfterEdit(THtmlNode *AImage, THtmlTextSourceRange &ARange);
  int CaretTextNodeIndex(const THtmlTextSourceRange ARange) const;
  // The same by walks of the tree instead of the document's id index, for the moment after a
  // structural command, when that index is stale and a re-parse usually replaces the tree.
  int CaretTextNodeIndexByWalk(const THtmlTextSourceRange ARange) const;
  void ResetFastPath();
  // Before the re-parse that ends an unparsed break: the break's history entry keeps its caret in
  // the live tree's ids, which a fresh parse of its snapshot does not give. The entry gets the
  // mapped caret when the caller's range is that caret, else its place among the texts.
  struct TUnparsedBreakHistory {
    TKivHtmlHistoryEntry *Entry = nullptr;
    int AfterIndex = -1;
  };
  // AWithIndex false: AfterIndex is left for the caller to count.
  TUnparsedBreakHistory TakeUnparsedBreakHistory(bool AWithIndex = true);
  void SettleUnparsedBreakHistory(const TUnparsedBreakHistory &AHistory, const THtmlTextSourceRange &AMappedFrom,
                                  bool AMapped, const THtmlTextSourceRange &AMappedTo);

  // What a break at a caret records before its DOM command so that the rebase can splice: the
  // region of the parent's children the break rewrites (the block, or the table of a cell), its
  // text before the break and the siblings around it. The rebase then parses only the region's
  // new text and shifts the ids after it instead of parsing the whole document again.
  struct TBreakSplice {
    bool Valid = false;
    uint64_t Generation = 0;
    uint64_t Revision = 0;        // the model's revision right after the break
    std::vector<THtmlNode *> Chain; // the root ... the region's parent
    std::vector<int> ChainIndex;  // Chain[k]'s index among Chain[k - 1]'s children
    int TopIndex = -1;            // the region's first child before the break
    int ParentCount = 0;          // the parent's children before the break
    THtmlNode *Prev = nullptr, *Next = nullptr;
    uint64_t TopId = 0;
    QString Text;                 // the editing HTML before the break
    QString TopHtml;              // the region's text before the break
    THtmlNode *Caret = nullptr;   // the break's caret and its number among the texts (-1: unknown)
    int CaretNumber = -1;
  };
  // AKnownChain / AKnownIndex: the root ... AStart with each one's index, when the caller has
  // them (a body of thousands of paragraphs makes each index a search of its own).
  void CaptureBreakSplice(THtmlNode *AStart, const QString &ABeforeHtml, const std::vector<THtmlNode *> &AKnownChain,
                          const std::vector<int> &AKnownIndex);
  // True when the splice was made (then AMapped is the mapping's result, AMappedOk whether it
  // mapped); false when it could not be, and the caller re-parses in full.
  bool SpliceAfterBreak(const THtmlTextSourceRange &ARange, uint64_t AAlsoNumberId, int &AAlsoNumber,
                        THtmlTextSourceRange &AMapped, bool &AMappedOk);

  TBreakSplice FBreakSplice;
  uint64_t FSplicedRebases = 0;  // rebases made by a splice (read by the tests)
  std::unique_ptr<THtmlDomDocument> FDocument;
  QString FEditingHtmlCache;
  // Typing fast path, positions 0-based in FEditingHtmlCache; FEditingHtmlCacheTextStart is -1
  // while no span is known.
  int FEditingHtmlCacheEncodedOffset = 0;
  int FEditingHtmlCacheTextLength = 0;
  uint64_t FEditingHtmlCacheTextNodeId = 0;
  int FEditingHtmlCacheTextOffset = 0;
  int FEditingHtmlCacheTextStart = -1;
  uint64_t FEditingHtmlCacheRevision = 0;
  bool FLastTextEditNormalizedLeadingSpace = false;
  bool FModified = false;
  QString FOriginalHtml;
  QList<TKivHtmlHistoryEntry> FRedoStack;
  uint64_t FRevision = 0;
  uint64_t FDocumentGeneration = 0;
  bool FUnparsedBreak = false;
  // The undo depth right after that break's entry was pushed (its after-selection holds live ids).
  qsizetype FUnparsedBreakHistoryDepth = -1;
  TKivHtmlTabStops FTabStops;
  // A text node's number among the texts (as EditableTextNodeLogicalIndex gives it), counted by
  // the last mapping after a re-parse; it holds for that tree and revision, and typing that
  // leaves every text node with text carries it to the next revision.
  struct TCaretNumber {
    uint64_t Generation = 0;
    uint64_t Revision = 0;
    uint64_t NodeId = 0;
    int Number = -1;
  };
  TCaretNumber FCaretNumber;
  QList<TKivHtmlHistoryEntry> FUndoStack;
  QElapsedTimer FClock;
  TTickSource FTick;
};

// Parses for editing: caret anchors added where needed, and then parsed again from the text
// that holds them, so that the ids follow that text. Null when the parse fails.
std::unique_ptr<THtmlDomDocument> ParseForEditing(const QString &AHtml);

} // namespace kivRichEditor
