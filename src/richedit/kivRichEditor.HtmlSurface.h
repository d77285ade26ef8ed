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
