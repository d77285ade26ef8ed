#pragma once
// The rich-text editor's surface: the HTML viewer in editable mode over one document model. The
// viewer never edits its own document; each gesture arrives here as one edit action, becomes one
// model command, and the result goes back to the viewer, through the viewer's incremental
// editable updates where they answer, else by loading the model's editing HTML again.
//
// Besides the pipeline the surface keeps the pending character style of the caret (formats
// chosen with nothing selected apply to the next typed text), remembers a whole-document
// select-all (the viewer's visual selection may stop short of the document's ends) and wires
// copy and paste to the editor clipboard. Find and replace work on the document read as plain
// text (kivRichEditor.HtmlSearch).
//
// UI thread only. No operation raises: refusals are False (or 0) and leave document, view and
// selection as they were.
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

#include "html/viewer/uHtmlViewer.h"
#include "richedit/kivRichEditor.HtmlDocument.h"
#include "richedit/kivRichEditor.HtmlSearch.h"
#include "richedit/kivRichEditor.Model.h"

namespace kivRichEditor {

using kivHtml::THtmlViewerEditAction;
using kivHtml::TAlphaColor;

// How one edit reached the view (a test and diagnostics seam): every incremental attempt in
// order, whether the model's document HTML had been produced for it, and the full reload.
enum class TKivSurfaceViewStep : uint8_t {
  TextReplacement,
  StructuralUpdate,
  StructuralFragment,
  FullReload,
};
struct TKivSurfaceViewTrace {
  TKivSurfaceViewStep Step;
  bool WithDocumentHtml;
  bool Applied;
  bool operator==(const TKivSurfaceViewTrace &) const = default;
};

// CSS texts of the character styles, formatted with the invariant settings (point as decimal
// separator) whatever the user's locale.
// The trimmed name in double quotes, backslashes doubled and double quotes escaped.
QString QuoteCssFontFamily(const QString &AFontFamily);
// "0.###" followed by "px": 16 gives 16px, 13.5 gives 13.5px.
QString FormatCssPx(float AValue);
// "transparent" at alpha 0, "#RRGGBB" at alpha 255, else "rgba(r,g,b,a)" with a as "0.###".
QString ColorToCss(TAlphaColor AColor);

class TKivHtmlEditorSurface : public kivHtml::THtmlViewer {
public:
  using TNotifyEvent = kivHtml::TNotifyEvent;

  explicit TKivHtmlEditorSurface(QWidget *AOwner = nullptr);
  ~TKivHtmlEditorSurface() override;

  // ---- document
  // Office markup is repaired first; then the model loads the text and the view shows it.
  void LoadHtmlDocument(const QString &AHtml);
  // Editable follows the model's document; the view shows its editing HTML or nothing.
  void RefreshDocument();
  void ClearDocument();
  // The HTML to store.
  QString EditedHtml() const { return FDocumentModel->Html(); }
  TKivHtmlDocumentModel *DocumentModel() const { return FDocumentModel; }
  TKivEditorDocumentProfile DocumentProfile() const { return FDocumentProfile; }
  void SetDocumentProfile(TKivEditorDocumentProfile AValue) { FDocumentProfile = AValue; }
  TKivHtmlTabStops &TabStops() { return FDocumentModel->TabStops(); }
  void SetTabStops(const TKivHtmlTabStops *AValue) { FDocumentModel->SetTabStops(AValue); }

  // Raised after every operation that changed the document.
  TNotifyEvent OnChange;

  // Milliseconds the last edit spent in the model, producing HTML, updating the view and placing
  // the selection; zeroed at the start of every pipeline run, fragment paste and replace-all.
  double LastEditHtmlMs() const { return FLastEditHtmlMs; }
  double LastEditModelMs() const { return FLastEditModelMs; }
  double LastEditSelectionMs() const { return FLastEditSelectionMs; }
  double LastEditViewportMs() const { return FLastEditViewportMs; }

  // ---- editing
  bool ReplaceSelectionText(const QString &AText);
  bool DeleteSelection();
  // Through the viewer's key routing (Ctrl+Z, Ctrl+Y), the same road as the keys.
  bool Undo();
  bool Redo();
  bool CanUndo() const { return FDocumentModel->CanUndo(); }
  bool CanRedo() const { return FDocumentModel->CanRedo(); }
  bool CanSelectAll() const;
  // Clears the select-all marker, normalises the range in the model and selects it.
  bool SetSelectionSourceRange(const kivHtml::THtmlTextSourceRange &ARange);

  // ---- inline formats (a collapsed caret keeps them as the pending style)
  bool QuerySelectionInlineFormat(kivHtml::THtmlEditorInlineFormat AFormat, bool &AAnyFormatted,
                                  bool &AAllFormatted);
  bool SetSelectionInlineFormat(kivHtml::THtmlEditorInlineFormat AFormat, bool AEnabled);
  bool ToggleSelectionInlineFormat(kivHtml::THtmlEditorInlineFormat AFormat);
  const kivHtml::THtmlEditorCharacterStyle &PendingStyle() const { return FPendingStyle; }

  // =============================================================================================
  // ---- formatting, images, links and tables (kivRichEditor.HtmlSurfaceFormat.cpp)
  // Each command reads the viewer's selection, runs one model operation and shows the result by
  // a full reload of the editing HTML. True means done; every refusal leaves document, view and
  // pending style as they were (a stale pending style found on the way is dropped).

  bool SetSelectionBold(bool AEnabled) { return SetSelectionInlineFormat(kivHtml::heifBold, AEnabled); }
  bool SetSelectionItalic(bool AEnabled) { return SetSelectionInlineFormat(kivHtml::heifItalic, AEnabled); }
  bool SetSelectionUnderline(bool AEnabled) { return SetSelectionInlineFormat(kivHtml::heifUnderline, AEnabled); }
  bool SetSelectionStrikeThrough(bool AEnabled)
  {
    return SetSelectionInlineFormat(kivHtml::heifStrikeThrough, AEnabled);
  }

  // Character styles. At a collapsed caret the value becomes the pending style; on a range the
  // model writes it. The queries answer from the pending style first, then from the laid-out text.
  bool QuerySelectionFontFamily(QString &AFontFamily, bool &AMixed);
  bool QuerySelectionFontSize(float &AFontSize, bool &AMixed);
  bool QuerySelectionFontColor(TAlphaColor &AFontColor, bool &AMixed);
  bool QuerySelectionHighlightColor(TAlphaColor &AColor, bool &AMixed);
  // The family is trimmed and must not be empty; the size lies in 1..512 px.
  bool SetSelectionFontFamily(const QString &AFontFamily);
  bool SetSelectionFontSizePx(float AFontSizePx);
  bool SetSelectionFontColor(TAlphaColor AColor);
  bool SetSelectionHighlightColor(TAlphaColor AColor);
  // Removes every inline format and character style from a range (not at a caret).
  bool ClearSelectionFormatting();
  // "sub" or "sup" around a range; a second use nests the element again.
  bool WrapSelectionWithElement(const QString &AElementName);

  // Range commands: the reload keeps the scroll position.
  bool SetSelectionParagraphAlignment(kivHtml::THtmlEditorParagraphAlignment AAlignment);
  bool SetSelectionParagraphLineHeight(float ALineHeight);
  bool SetSelectionParagraphSpacing(float ALineHeight, float ASpaceBeforePx, float ASpaceAfterPx);
  bool SetSelectionParagraphLayout(const TKivEditorParagraphLayout &ALayout);
  bool AdjustSelectionParagraphLineHeight(float ADelta);
  bool AdjustSelectionParagraphIndent(int ADeltaPx);
  bool SetSelectionParagraphStyle(kivHtml::THtmlEditorParagraphStyle AStyle);
  bool ToggleSelectionList(kivHtml::THtmlEditorListKind AListKind);
  bool ToggleSelectionBulletList() { return ToggleSelectionList(kivHtml::helkBullet); }
  bool ToggleSelectionNumberedList() { return ToggleSelectionList(kivHtml::helkNumbered); }
  bool SetSelectionListStyle(kivHtml::THtmlEditorListStyle AListStyle);
  bool SetSelectionOrderedListStart(int AStart);
  bool SetSelectedImageObjectLayout(const TKivEditorObjectLayout &ALayout);
  bool SetSelectionLink(const QString &AHref, const QString &ATitle, bool AUseTitle);
  bool RemoveSelectionLink();

  // Commands with a plain full reload (the view starts at the top again).
  bool InsertImage(const QString &ASource, const QString &AAltText, int AWidthPx, int AHeightPx);
  bool InsertTable(int AColumns, int ARows);
  bool ExecuteTableCommand(TKivHtmlTableCommand ACommand);
  bool SetSelectedTableColumnWidth(int AWidthPx);
  bool InsertTableRow(bool ABefore)
  {
    return ExecuteTableCommand(ABefore ? khtcInsertRowBefore : khtcInsertRowAfter);
  }
  bool InsertTableColumn(bool ABefore)
  {
    return ExecuteTableCommand(ABefore ? khtcInsertColumnBefore : khtcInsertColumnAfter);
  }
  bool DeleteTableRow() { return ExecuteTableCommand(khtcDeleteRow); }
  bool DeleteTableColumn() { return ExecuteTableCommand(khtcDeleteColumn); }
  bool MergeTableCells() { return ExecuteTableCommand(khtcMergeCells); }
  bool SplitTableCell() { return ExecuteTableCommand(khtcSplitCell); }
  // The rule goes in as a pasted fragment.
  bool InsertHorizontalRule();

  // Tests (no change).
  bool CanInsertImage();
  bool CanSetLink();
  bool CanInsertTable(int AColumns, int ARows);
  bool CanExecuteTableCommand(TKivHtmlTableCommand ACommand);
  bool CanSetSelectedTableColumnWidth();

  // Queries (no change): the out values get their defaults first.
  bool QuerySelectionParagraphStyle(kivHtml::THtmlEditorParagraphStyle &AStyle);
  bool QuerySelectionListKind(kivHtml::THtmlEditorListKind &AListKind);
  bool QuerySelectionListStyle(kivHtml::THtmlEditorListStyle &AListStyle);
  bool QuerySelectionOrderedListStart(int &AStart, bool &AExplicit, bool &AReversed);
  bool QuerySelectionLink(TKivHtmlLinkProperties &AProperties);

  // Images.
  bool RegisterLocalImage(const QString &AUrl, const QString &AFileName);
  // A size the picture does not state is read from its on-screen bounds (1..32767 px).
  bool TryGetSelectedImage(TKivHtmlImageProperties &AProperties, kivHtml::TRectF &ABounds);
  bool SetSelectedImageProperties(const QString &AAltText, int AWidthPx, int AHeightPx, bool AUseExplicitSize);
  // =============================================================================================

  // ---- clipboard
  bool CanCopy();
  bool CanCut();
  bool CanPaste() const;
  bool CutToClipboard();
  bool PasteFromClipboard();
  bool PastePlainTextFromClipboard();
  bool PasteHtmlFragment(const QString &AHtmlFragment);

  // ---- find and replace
  bool FindText(const QString &ASearchText, TKivHtmlSearchDirection ADirection, bool AMatchCase, bool AWholeWord,
                bool AWrap);
  bool ReplaceNext(const QString &ASearchText, const QString &AReplacement, bool AMatchCase, bool AWholeWord,
                   bool AWrap);
  int ReplaceAll(const QString &ASearchText, const QString &AReplacement, bool AMatchCase, bool AWholeWord);
  bool SelectDocumentTextRange(int APosition, int ALength);

  // ---- keys: Ctrl+V pastes, Ctrl+Shift+V pastes text only; true (key and character cleared)
  // when the paste succeeded. Every other key is left to the viewer.
  bool KeyDown(int &AKey, char16_t &AKeyChar, Qt::KeyboardModifiers AShift);

  // ---- overrides of the viewer's slots
  void DoCopySelectionHtml(const kivHtml::THtmlTextSourceRange &ARange, const QString &ASelectedText,
                           bool &AHandled) override;
  void DoEditCommand(THtmlViewerEditAction AAction, const kivHtml::THtmlTextSourceRange &ARange,
                     const QString &AReplacement, bool &AAccepted) override;
  void DoPaste(bool &AHandled) override;
  void DoTextEdit(const kivHtml::THtmlTextSourceRange &ARange, const QString &AReplacement, bool &AAccepted) override;
  void DoImageResize(QObject *Sender, uint64_t ANodeId, int32_t AWidthPx, int32_t AHeightPx) override;
  void DoImageMove(QObject *Sender, uint64_t ANodeId, const kivHtml::THtmlTextSourceRange &ATargetRange,
                   float ADeltaX, float ADeltaY, bool ATargetValid) override;
  void SelectAll() override;

  // ---- diagnostics and tests
  // How often the model's document HTML was produced for the view, and the steps of the last
  // edit's view update.
  int EditingHtmlProductionCount() const { return FEditingHtmlProductions; }
  const QList<TKivSurfaceViewTrace> &LastViewTrace() const { return FLastViewTrace; }
  bool SelectAllMarkerActive() const { return FDocumentSelectAllActive; }
  // The view holds the model's live node ids (a break taken as a fragment, no full load since).
  bool ViewHoldsLiveNodeIds() const { return FViewHoldsLiveIds; }

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  // Tests reach the caret placement through this (tests/richedit).
  friend struct TKivHtmlEditorSurfaceTestAccess;
  void ResetPendingStyle();
  void ZeroTimings();
  bool HasViewerSelection(kivHtml::THtmlTextSourceRange &ARange) const;
  bool ResolveSelectAllRange(const kivHtml::THtmlTextSourceRange &ARange, kivHtml::THtmlTextSourceRange &AWhole) const;
  bool WholeDocumentRange(kivHtml::THtmlTextSourceRange &ARange) const;
  bool TryGetBlankDocumentRange(kivHtml::THtmlTextSourceRange &ARange) const;
  bool HasCopyableSelection();
  bool SelectCaretAfterEdit(const kivHtml::THtmlTextSourceRange &ACaret);
  // The model's editing HTML for the view (counted).
  QString ProduceEditingHtml();
  // The full reload: the viewport loads the HTML. The one road by which a whole document reaches
  // the view after an edit.
  void ReloadView(const QString &AHtml);
  // The incremental attempts, each recorded in the trace; they answer False until the viewer
  // can apply them, and then the full reload is skipped.
  bool TryIncrementalTextReplacement(const kivHtml::THtmlTextSourceRange &ARange, const QString &AText,
                                     bool ANormalizeLeadingSpace, const QString &AHtml);
  bool TryIncrementalStructuralUpdate(const kivHtml::THtmlTextSourceRange &ARange,
                                      const kivHtml::THtmlTextSourceRange &ACaret, const QString &AHtml);
  bool TryIncrementalStructuralFragment(const kivHtml::THtmlTextSourceRange &ARange,
                                        const kivHtml::THtmlTextSourceRange &ACaret, const QString &AHtml,
                                        const QString &AFragment);
  // The view took a break as a fragment (it holds the model's live ids) and the model has
  // replaced its tree since.
  bool ViewIdsStale() const;
  // Ends an unparsed break before the next command (model re-parsed, view reloaded, ARange and
  // the view's selection mapped). False when ARange could not be mapped.
  bool SettleUnparsedBreak(kivHtml::THtmlTextSourceRange &ARange);
  // The same for commands that read the view's selection themselves (formats, clipboard, replace-all).
  void SettleBeforeCommand();
  void NotifyChange();
  float ScrollY() const;
  void RestoreScrollY(float AY);
  bool ImageObjectRange(uint64_t ANodeId, kivHtml::THtmlTextSourceRange &ARange, TKivHtmlImageProperties &AImage);
  bool SearchTextOfDocument(QString &AText, TKivHtmlSearchCharacters &AChars) const;
  // Formatting helpers (kivRichEditor.HtmlSurfaceFormat.cpp).
  // The full reload that keeps the scroll position, with ARange selected afterwards.
  void ReloadKeepingViewport(const kivHtml::THtmlTextSourceRange &ARange);
  // The full reload without it (inserted objects and table commands).
  void ReloadAndSelect(const kivHtml::THtmlTextSourceRange &ARange);
  // A range command: the selection, the model operation, the reload and OnChange. AResetBefore
  // drops the pending style before the operation, else only after its success.
  bool RunRangeFormatCommand(bool ANeedsDocument, bool AResetBefore,
                             const std::function<bool(const kivHtml::THtmlTextSourceRange &,
                                                      kivHtml::THtmlTextSourceRange &)> &AOperation);
  // Drops the pending style when the caret moved away from where it was set.
  void DropStalePendingStyle(const kivHtml::THtmlTextSourceRange &ACaret);
  // The character-style setter's shared tail (steps 3 to 5).
  bool ApplyCharacterStyleValue(const kivHtml::THtmlEditorCharacterStyle &AStyle,
                                const std::function<void()> &AStorePendingValue);

  TKivEditorDocumentProfile FDocumentProfile = kedpEmail;
  TKivHtmlDocumentModel *FDocumentModel = nullptr;
  kivHtml::THtmlTextSourceRange FPendingCaretRange;
  kivHtml::THtmlEditorCharacterStyle FPendingStyle;
  QString FPendingFontFamily;
  float FPendingFontSize = 0;
  TAlphaColor FPendingFontColor = 0;
  TAlphaColor FPendingBackgroundColor = 0;
  double FLastEditHtmlMs = 0;
  double FLastEditModelMs = 0;
  double FLastEditSelectionMs = 0;
  double FLastEditViewportMs = 0;
  bool FDocumentSelectAllActive = false;
  int64_t FDocumentSelectAllRevision = 0;
  kivHtml::THtmlTextSourceRange FDocumentSelectAllVisualRange;

  int FEditingHtmlProductions = 0;
  // Set when the view accepted a fragment update, cleared by every full load.
  bool FViewHoldsLiveIds = false;
  uint64_t FViewLiveGeneration = 0;
  QList<TKivSurfaceViewTrace> FLastViewTrace;
};

} // namespace kivRichEditor
