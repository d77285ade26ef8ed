// The editor surface: document lifecycle, the edit pipeline with its view update, caret
// placement after edits, select-all, the clipboard commands, image resize and drag, the inline
// format toggles of the keys and find and replace.
#include "richedit/kivRichEditor.HtmlSurface.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>
#include <cmath>

#include "html/css/kivHtml.PreloadHints.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/layout/kivHtml.LayoutEntry.h"
#include "html/pipeline/uHtmlViewerRepair.h"
#include "richedit/kivRichEditor.Clipboard.h"

namespace kivRichEditor {

using namespace kivHtml;

namespace {

// Loads an editing HTML as the viewer's LoadHtml does, but with a layout of its own rather than
// one from the shared layout cache: after a command the editing HTML is new each time, so every
// command on a long text left one more whole layout in the cache (about 30 MB at 1 MB of text)
// until the cache's budget of a few hundred MB was full. An Undo lays its text out anew.
void LoadEditingHtml(THtmlViewerViewport *AView, const QString &AHtml)
{
  THtmlBrowserPreloadHints hints;
  ExtractHtmlPreloadHints(AHtml, QString(), hints);
  AView->SetDocumentPreloadHints(hints);
  // The layout is built for the width the viewport reports at this moment and handed over
  // ready-made, so the viewport must already have its size.
  AView->LoadPreparedHtml(AHtml, BuildHtmlLayout(AHtml, QString(), 0, AView->GetDocumentViewportWidth()), QString());
}

// A zero node id means "no range", so a default-made range is not a caret. {7, 3, 7, 3} is one;
// {7, 3, 8, 0} is not, even if both ends show at the same place.
bool IsCollapsedCaretRange(const THtmlTextSourceRange &R)
{
  return R.StartNodeId != 0 && R.StartNodeId == R.EndNodeId && R.StartTextOffset == R.EndTextOffset;
}

// U+2028 and U+2029 count as line breaks beside CR and LF. DoEditCommand does not patch such text
// into the view but reloads the whole document.
bool IsSurfaceMultiLineText(const QString &AText)
{
  for (QChar c : AText)
    if (c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029))
      return true;
  return false;
}

// Goes through nanoseconds to keep fractions: 2,500,000 ns gives 2.5 ms, where whole milliseconds
// would round short steps to 0.
double ElapsedMs(const QElapsedTimer &ATimer) { return double(ATimer.nsecsElapsed()) / 1.0e6; }

// Empty paragraphs and no-break spaces show nothing: such a text node counts as blank.
bool IsBlankEditorText(const QString &AText)
{
  // Two passes undo double escaping: "&amp;nbsp;" becomes "&nbsp;" and then U+00A0. The
  // replacements below catch the spellings that are still written out after both passes.
  QString s = DecodeHtmlCharacterReferences(DecodeHtmlCharacterReferences(AText));
  s.replace(QStringLiteral("&nbsp;"), QString(QChar(0xA0)), Qt::CaseInsensitive);
  s.replace(QStringLiteral("&#160;"), QString(QChar(0xA0)), Qt::CaseInsensitive);
  s.replace(QStringLiteral("&#xA0;"), QString(QChar(0xA0)), Qt::CaseInsensitive);
  s.remove(QChar(0xA0));
  // Space and the control characters up to 0x20 count as blank; one character above that makes the
  // text visible.
  for (QChar c : s)
    if (c.unicode() > 0x20)
      return false;
  return true;
}

// QGuiApplication::clipboard() needs a GUI application. Under a plain QCoreApplication, or with no
// application at all, the cast gives null, so callers must test the result.
QClipboard *SurfaceClipboard()
{
  return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and documents

TKivHtmlEditorSurface::TKivHtmlEditorSurface(QWidget *AOwner) : THtmlViewer(AOwner)
{
  FDocumentModel = new TKivHtmlDocumentModel(this);
  // Nothing can be edited until RefreshDocument finds a document in the model.
  SetEditable(false);
  // Ctrl+V and Ctrl+Shift+V reach the viewport (the canvas's focus proxy) first.
  Viewport()->installEventFilter(this);
}

TKivHtmlEditorSurface::~TKivHtmlEditorSurface()
{
  if (Viewport())
    Viewport()->removeEventFilter(this);
}

void TKivHtmlEditorSurface::LoadHtmlDocument(const QString &AHtml)
{
  // The select-all state and the pending style name nodes of the document being replaced, so both
  // go before the new one is loaded.
  FDocumentSelectAllActive = false;
  ResetPendingStyle();
  QString html = AHtml;
  // The lower-cased copy serves the tests only; what is repaired and loaded keeps its case. The
  // repair runs just for mail carrying "<o:" or "<v:" tags or the Office namespace.
  const QString lower = AHtml.toLower();
  if (lower.contains(QStringLiteral("<o:")) || lower.contains(QStringLiteral("<v:")) ||
      lower.contains(QStringLiteral("schemas-microsoft-com:office")))
    html = RepairMailHtmlMarkup(html);
  FDocumentModel->LoadHtml(html);
  RefreshDocument();
}

// Brings the view in line with whatever the model holds now. Without a document the view is
// emptied and made read-only, and it can no longer hold the model's live ids.
void TKivHtmlEditorSurface::RefreshDocument()
{
  SetEditable(FDocumentModel->HasDocument());
  if (FDocumentModel->HasDocument()) {
    ReloadView(ProduceEditingHtml());
  } else {
    FViewHoldsLiveIds = false;
    Clear();
  }
}

void TKivHtmlEditorSurface::ClearDocument()
{
  FDocumentSelectAllActive = false;
  ResetPendingStyle();
  FDocumentModel->Clear();
  FViewHoldsLiveIds = false;
  SetEditable(false);
  Clear();
}

// The pending style is the format chosen at a bare caret, waiting for the next text typed there.
// The range is cleared with it, so that no later caret is taken for the one where it was chosen.
void TKivHtmlEditorSurface::ResetPendingStyle()
{
  FPendingCaretRange = THtmlTextSourceRange();
  FPendingStyle = THtmlEditorCharacterStyle();
  FPendingFontFamily.clear();
  FPendingFontSize = 0;
  FPendingFontColor = 0;
  FPendingBackgroundColor = 0;
}

// A step that an edit skips then reports 0 instead of the previous edit's time. DoEditCommand adds
// to FLastEditHtmlMs, so that field in particular must start from 0.
void TKivHtmlEditorSurface::ZeroTimings()
{
  FLastEditHtmlMs = 0;
  FLastEditModelMs = 0;
  FLastEditSelectionMs = 0;
  FLastEditViewportMs = 0;
}

QString TKivHtmlEditorSurface::ProduceEditingHtml()
{
  // Counts the serialisations asked for through this method. The ones made right after
  // ParseAfterIncrementalEdit in ReloadView and DoEditCommand call the model directly and are not
  // counted.
  ++FEditingHtmlProductions;
  return FDocumentModel->EditingHtml();
}

// Replaces the view's whole content and leaves the selection to the caller, who must set it again
// afterwards, and the scroll position too where it matters.
void TKivHtmlEditorSurface::ReloadView(const QString &AHtml)
{
  FLastViewTrace.append({TKivSurfaceViewStep::FullReload, true, true});
  // After a full load the view has its own numbering from the parsed text, so ViewIdsStale has
  // nothing to compare until the next fragment update.
  FViewHoldsLiveIds = false;
  if (FDocumentModel->HoldsUnparsedBreak()) {
    // A full load numbers the nodes as a fresh parse does; the model must too, or the next
    // edit's ids would name other nodes. The pipeline rebases its caret before this; other
    // callers never get here with an unparsed break, but the view must not go wrong if one did.
    FDocumentModel->ParseAfterIncrementalEdit();
    Viewport()->Clear();
    // AHtml was produced before the parse just done, so it is ignored here and the HTML is made
    // anew from the parsed tree.
    LoadEditingHtml(Viewport(), FDocumentModel->EditingHtml());
    return;
  }
  // The old document's scene goes before the new one is laid out: on a long text the two side by
  // side doubled the editor's peak memory at every command.
  Viewport()->Clear();
  LoadEditingHtml(Viewport(), AHtml);
}

// Ends the state in which the model holds a break it has not parsed, and carries a range over to
// the new ids. With a start node in ARange that range is mapped and written back; with an empty
// one the viewer's selection is carried over and ARange stays untouched. Without an unparsed break
// it does nothing and returns true.
bool TKivHtmlEditorSurface::SettleUnparsedBreak(THtmlTextSourceRange &ARange)
{
  if (!FDocumentModel->HoldsUnparsedBreak())
    return true;
  // The model parses again before its next command: the history it records must carry ids that
  // its snapshots give when parsed. The view then loads that text, so both number alike again.
  const bool given = ARange.StartNodeId != 0;
  THtmlTextSourceRange from = ARange;
  if (!given && !HasViewerSelection(from))
    from = THtmlTextSourceRange();
  // Must be worked out before the parse and the reload: afterwards the ids differ and the
  // comparison with the remembered range would fail.
  const bool selectAll = FDocumentSelectAllActive && from == FDocumentSelectAllVisualRange;
  THtmlTextSourceRange mapped;
  // The mapping needs the old tree, so it comes before ParseAfterIncrementalEdit.
  const bool ok = from.StartNodeId != 0 && FDocumentModel->RebaseSelectionAfterIncrementalEdit(from, mapped);
  FDocumentModel->ParseAfterIncrementalEdit();
  ReloadView(ProduceEditingHtml());
  // Goes to the viewport directly, because this class's SetSelectionSourceRange would switch the
  // select-all state off.
  if (ok && Viewport()->SetSelectionSourceRange(mapped)) {
    // ResolveSelectAllRange compares for exact equality, so the remembered range is read back from
    // the viewer in the new numbering, and the caller receives that same range.
    if (selectAll && HasViewerSelection(FDocumentSelectAllVisualRange))
      mapped = FDocumentSelectAllVisualRange;
    if (given)
      ARange = mapped;
    return true;
  }
  FDocumentSelectAllActive = false;
  // The range named the old tree; it names nothing sure now.
  return !given;
}

// Must run before a command reads the selection or takes positions from the document; ranges
// fetched earlier would carry ids from before the parse.
void TKivHtmlEditorSurface::SettleBeforeCommand()
{
  THtmlTextSourceRange none;
  SettleUnparsedBreak(none);
}

// A fragment update notes the model's generation, say 5. If the model replaces its tree later and
// stands at 6, the ids in the view name other nodes and only a full reload helps. After a full
// reload the flag is down and the answer is false.
bool TKivHtmlEditorSurface::ViewIdsStale() const
{
  return FViewHoldsLiveIds && FDocumentModel->DocumentGeneration() != FViewLiveGeneration;
}

// An empty AHtml means that the view is asked to patch its text without the document's HTML. The
// trace records whether HTML was passed and whether the view took the update; on false the caller
// must try another way or reload.
bool TKivHtmlEditorSurface::TryIncrementalTextReplacement(const THtmlTextSourceRange &ARange, const QString &AText,
                                                          bool ANormalizeLeadingSpace, const QString &AHtml)
{
  const bool applied = TryApplyEditableTextReplacement(ARange, AText, AHtml, ANormalizeLeadingSpace);
  FLastViewTrace.append({TKivSurfaceViewStep::TextReplacement, !AHtml.isEmpty(), applied});
  return applied;
}

bool TKivHtmlEditorSurface::TryIncrementalStructuralUpdate(const THtmlTextSourceRange &ARange,
                                                           const THtmlTextSourceRange &ACaret, const QString &AHtml)
{
  const bool applied = TryApplyEditableStructuralUpdate(ARange, ACaret, AHtml);
  FLastViewTrace.append({TKivSurfaceViewStep::StructuralUpdate, !AHtml.isEmpty(), applied});
  return applied;
}

bool TKivHtmlEditorSurface::TryIncrementalStructuralFragment(const THtmlTextSourceRange &ARange,
                                                             const THtmlTextSourceRange &ACaret, const QString &AHtml,
                                                             const QString &AFragment)
{
  const bool applied = TryApplyEditableStructuralFragment(ARange, ACaret, AHtml, AFragment);
  FLastViewTrace.append({TKivSurfaceViewStep::StructuralFragment, !AHtml.isEmpty(), applied});
  if (applied) {
    // The view now holds the model's live ids, valid only until the model's tree is replaced.
    FViewHoldsLiveIds = true;
    // The generation is stored together with the flag, since ViewIdsStale reads them as a pair.
    FViewLiveGeneration = FDocumentModel->DocumentGeneration();
  }
  return applied;
}

void TKivHtmlEditorSurface::NotifyChange()
{
  // The handler is copied first, so that one which reassigns OnChange while it runs does not
  // replace the object being called.
  const TNotifyEvent handler = OnChange;
  if (handler)
    handler(this);
}

float TKivHtmlEditorSurface::ScrollY() const { return Viewport()->ContentScrollPosition().Y; }

void TKivHtmlEditorSurface::RestoreScrollY(float AY)
{
  // Differences up to half a pixel are left alone: 100.0 against a wanted 100.3 causes no scroll.
  if (std::fabs(ScrollY() - AY) > 0.5f)
    Viewport()->ScrollTo(0, AY);
}

// ---------------------------------------------------------------------------------------------
// Ranges, select-all and the blank document

bool TKivHtmlEditorSurface::HasViewerSelection(THtmlTextSourceRange &ARange) const
{
  return Viewport()->TryGetSelectionSourceRange(ARange);
}

// Taken from the model's text nodes rather than from what the view shows as selected. With first
// node 4 and last node 9 holding 12 characters the range is {4, 0, 9, 12}. On false ARange is the
// empty range.
bool TKivHtmlEditorSurface::WholeDocumentRange(THtmlTextSourceRange &ARange) const
{
  ARange = THtmlTextSourceRange();
  if (!FDocumentModel->HasDocument())
    return false;
  const QList<THtmlNode *> nodes = FDocumentModel->Document()->EditableTextNodes();
  if (nodes.isEmpty())
    return false;
  ARange = {nodes.first()->NodeId, 0, nodes.last()->NodeId, int32_t(nodes.last()->Text.size())};
  return true;
}

// Turns the viewer's select-all range into the model's whole range. It holds only while the state
// is active, the revision is the one SelectAll saw and the range equals the remembered one
// exactly; after an edit or another selection the given range counts as it is.
bool TKivHtmlEditorSurface::ResolveSelectAllRange(const THtmlTextSourceRange &ARange,
                                                  THtmlTextSourceRange &AWhole) const
{
  if (!FDocumentSelectAllActive || int64_t(FDocumentModel->Revision()) != FDocumentSelectAllRevision ||
      !(ARange == FDocumentSelectAllVisualRange))
    return false;
  return WholeDocumentRange(AWhole);
}

// The whole range of a document that shows nothing, such as a few empty paragraphs. Selected text
// or an active select-all is required, so a bare caret is refused, and a single visible character
// in any editable node refuses it too.
bool TKivHtmlEditorSurface::TryGetBlankDocumentRange(THtmlTextSourceRange &ARange) const
{
  ARange = THtmlTextSourceRange();
  if (!Editable() || !FDocumentModel->HasDocument())
    return false;
  if (Viewport()->GetSelectedText().isEmpty() && !FDocumentSelectAllActive)
    return false;
  const QList<THtmlNode *> nodes = FDocumentModel->Document()->EditableTextNodes();
  if (nodes.isEmpty())
    return false;
  for (const THtmlNode *n : nodes)
    if (!IsBlankEditorText(n->Text))
      return false;
  return WholeDocumentRange(ARange);
}

// Any selection set through here ends the select-all state, even when the range is then refused.
// The model normalises the range first, and the view receives only the normalised one.
bool TKivHtmlEditorSurface::SetSelectionSourceRange(const THtmlTextSourceRange &ARange)
{
  FDocumentSelectAllActive = false;
  THtmlTextSourceRange normalized;
  if (!FDocumentModel->NormalizeSourceRange(ARange, normalized))
    return false;
  return Viewport()->SetSelectionSourceRange(normalized);
}

bool TKivHtmlEditorSurface::CanSelectAll() const
{
  return FDocumentModel->HasDocument() && !FDocumentModel->Document()->EditableTextNodes().isEmpty();
}

// The state is raised last and only if the viewer reports a range. Visual range, revision and flag
// belong together, because ResolveSelectAllRange checks all three.
void TKivHtmlEditorSurface::SelectAll()
{
  FDocumentSelectAllActive = false;
  THtmlViewer::SelectAll();
  THtmlTextSourceRange visual;
  if (HasViewerSelection(visual)) {
    FDocumentSelectAllVisualRange = visual;
    FDocumentSelectAllRevision = int64_t(FDocumentModel->Revision());
    FDocumentSelectAllActive = true;
  }
}

// ---------------------------------------------------------------------------------------------
// Caret placement after an edit

bool TKivHtmlEditorSurface::SelectCaretAfterEdit(const THtmlTextSourceRange &ACaret)
{
  bool ok = SetSelectionSourceRange(ACaret);
  if (!ok) {
    // The view may be behind the model (an incremental update that left it stale).
    ReloadView(ProduceEditingHtml());
    ok = SetSelectionSourceRange(ACaret);
  }
  if (!ok && FDocumentModel->HasDocument()) {
    const QList<THtmlNode *> nodes = FDocumentModel->Document()->EditableTextNodes();
    if (!nodes.isEmpty()) {
      // If the caret's node is not among the editable ones, the search starts from the last node.
      int start = int(nodes.size()) - 1;
      for (int i = 0; i < nodes.size(); ++i)
        if (nodes.at(i)->NodeId == ACaret.EndNodeId) {
          start = i;
          break;
        }
      auto tryAt = [this](const THtmlNode *ANode, int AOffset) {
        return SetSelectionSourceRange({ANode->NodeId, AOffset, ANode->NodeId, AOffset});
      };
      const THtmlNode *own = nodes.at(start);
      // The offset is held inside the text: 9 in a node of 5 characters is tried as 5.
      ok = tryAt(own, std::clamp(int(ACaret.EndTextOffset), 0, int(own->Text.size())));
      // Earlier nodes are tried before later ones, nearest first, each at the end of its text.
      for (int i = start - 1; !ok && i >= 0; --i)
        ok = tryAt(nodes.at(i), int(nodes.at(i)->Text.size()));
      for (int i = start + 1; !ok && i < nodes.size(); ++i)
        ok = tryAt(nodes.at(i), int(nodes.at(i)->Text.size()));
    }
  }
  // Text input is activated only when a caret or selection was really placed.
  if (ok)
    Viewport()->ActivateTextInput();
  return ok;
}

// ---------------------------------------------------------------------------------------------
// The edit pipeline

void TKivHtmlEditorSurface::DoTextEdit(const THtmlTextSourceRange &ARange, const QString &AReplacement,
                                       bool &AAccepted)
{
  DoEditCommand(THtmlViewerEditAction::heaReplaceText, ARange, AReplacement, AAccepted);
}

// Settles the model, lets it edit, then brings the view up to date by the cheapest update it
// accepts, and at last places the caret and reports the change. AAccepted tells whether the
// command was carried out, which does not mean that the document changed.
void TKivHtmlEditorSurface::DoEditCommand(THtmlViewerEditAction AAction, const THtmlTextSourceRange &ARange,
                                          const QString &AReplacement, bool &AAccepted)
{
  using A = THtmlViewerEditAction;
  AAccepted = false;
  // This fallback deletes only when the document shows nothing. It calls the method again as a
  // replacement by empty text over the whole document, and that inner call decides AAccepted.
  if (AAction == A::heaDeleteSelectionFallback) {
    THtmlTextSourceRange blank;
    AAccepted = TryGetBlankDocumentRange(blank);
    if (AAccepted)
      DoEditCommand(A::heaReplaceText, blank, QString(), AAccepted);
    return;
  }

  ZeroTimings();
  FLastViewTrace.clear();
  QElapsedTimer watch;
  watch.start();
  THtmlTextSourceRange incoming = ARange;
  if (!SettleUnparsedBreak(incoming))
    return;
  // Read after settling, so that the comparison further down sees only what this command changes.
  const uint64_t revisionBefore = FDocumentModel->Revision();

  THtmlTextSourceRange range = incoming;
  THtmlTextSourceRange resolved;
  if (ResolveSelectAllRange(incoming, resolved))
    range = resolved;
  // Deleting in a document that shows nothing takes in all of it, not just the selected part of
  // its empty paragraphs.
  if (AAction == A::heaReplaceText && AReplacement.isEmpty() && TryGetBlankDocumentRange(resolved))
    range = resolved;

  // Both range tests above read this flag, so it may fall only after them.
  FDocumentSelectAllActive = false;
  // Relies on the toggle actions standing next to each other in the enum, from bold to
  // strike-through.
  const bool toggle = AAction >= A::heaToggleBold && AAction <= A::heaToggleStrikeThrough;
  // Typing uses the pending style and the toggles build it up, so these keep it; any other command
  // drops it.
  if (AAction != A::heaReplaceText && !toggle)
    ResetPendingStyle();

  const bool hasDocument = FDocumentModel->HasDocument();
  THtmlTextSourceRange caret;
  THtmlTextSourceRange viewRange = range;
  QString prepared;
  QString layoutFragment;
  bool pending = false;
  bool multiLine = false;
  switch (AAction) {
  case A::heaReplaceText:
    // The style applies only at the very caret where it was chosen; once the caret has moved it is
    // dropped before the text goes in.
    if (!(range == FPendingCaretRange))
      ResetPendingStyle();
    pending = !IsEmptyCharacterStyle(FPendingStyle);
    prepared = FDocumentModel->PrepareTextReplacement(range, AReplacement);
    multiLine = IsSurfaceMultiLineText(prepared);
    // The model edits the range as it normalises it (an end inside a character moves to the
    // character's edge): the view patches that range, not the one given.
    if (THtmlTextSourceRange normalized; hasDocument && FDocumentModel->NormalizeSourceRange(range, normalized) &&
                                         normalized.StartNodeId == range.StartNodeId &&
                                         normalized.EndNodeId == range.EndNodeId)
      viewRange = normalized;
    // Comes after the normalising above: once the text is replaced, the given range no longer
    // describes what the view still shows.
    if (hasDocument)
      AAccepted = FDocumentModel->ReplaceTextInputRange(range, prepared, FPendingStyle, caret);
    if (AAccepted && pending)
      FPendingCaretRange = caret;
    break;
  // Only the two break commands can fill layoutFragment. For all other actions it stays empty,
  // which keeps them off the fragment route below.
  case A::heaInsertParagraph:
    if (hasDocument)
      AAccepted = FDocumentModel->InsertParagraphBreak(range, caret, layoutFragment);
    break;
  case A::heaInsertLineBreak:
    if (hasDocument)
      AAccepted = FDocumentModel->InsertLineBreak(range, caret, layoutFragment);
    break;
  case A::heaDeleteBackward:
  case A::heaDeleteForward:
    if (hasDocument)
      AAccepted = FDocumentModel->DeleteAt(range, AAction == A::heaDeleteBackward, caret);
    break;
  // Undo and redo ignore the given range; the model supplies the caret.
  case A::heaUndo:
    AAccepted = FDocumentModel->Undo(caret);
    break;
  case A::heaRedo:
    AAccepted = FDocumentModel->Redo(caret);
    break;
  case A::heaTabForward:
    if (hasDocument) {
      // -1 stands for "no line position known", also when the viewport fails after writing to the
      // variable.
      float linePosition = -1;
      if (!Viewport()->TryGetCaretLinePosition(linePosition))
        linePosition = -1;
      AAccepted = FDocumentModel->HandleTabAtPosition(range, false, linePosition, caret);
    }
    break;
  case A::heaTabBackward:
    if (hasDocument)
      AAccepted = FDocumentModel->HandleTab(range, true, caret);
    break;
  // The toggles return instead of breaking out of the switch: they reload, select and notify by
  // themselves where that is needed, and the steps below would do it a second time.
  case A::heaToggleBold:
    AAccepted = ToggleSelectionInlineFormat(heifBold);
    return;
  case A::heaToggleItalic:
    AAccepted = ToggleSelectionInlineFormat(heifItalic);
    return;
  case A::heaToggleUnderline:
    AAccepted = ToggleSelectionInlineFormat(heifUnderline);
    return;
  case A::heaToggleStrikeThrough:
    AAccepted = ToggleSelectionInlineFormat(heifStrikeThrough);
    return;
  default:
    break;
  }
  // Covers the time since the start of the command, settling included.
  FLastEditModelMs = ElapsedMs(watch);
  if (!AAccepted)
    return;

  // An accepted command may leave the revision as it was. Then the view is not touched and no
  // change is reported, but the caret is still placed.
  const bool changed = FDocumentModel->Revision() != revisionBefore;
  if (changed) {
    watch.restart();
    const bool structural = AAction == A::heaInsertParagraph || AAction == A::heaInsertLineBreak;
    const bool typing = AAction == A::heaReplaceText;
    QString html;
    bool htmlProduced = false;
    bool applied = false;
    // Has a stopwatch of its own. The outer one keeps running, so the time for the HTML is counted
    // in FLastEditViewportMs as well.
    auto produce = [&] {
      QElapsedTimer htmlWatch;
      htmlWatch.start();
      html = ProduceEditingHtml();
      htmlProduced = true;
      FLastEditHtmlMs += ElapsedMs(htmlWatch);
    };
    if (ViewIdsStale()) {
      // The view holds the ids of a tree the model has re-parsed since: the same numbers name
      // other nodes now, so no incremental update can be trusted; the full reload renumbers both.
      produce();
    } else if (structural && !layoutFragment.isEmpty()) {
      // Only the touched blocks go to the view; the document's HTML is not needed.
      applied = TryIncrementalStructuralFragment(range, caret, QString(), layoutFragment);
    } else if (!typing || pending || multiLine || prepared.isEmpty() || !IsCaretRange(range)) {
      // Typing "a" over a selected word lands here and is patched with the HTML at hand; typed at
      // a bare caret it takes the last branch, without HTML. Styled or multi-line text, deletions,
      // tabs, undo and redo try no patch and end in the full reload.
      produce();
      if (structural)
        applied = TryIncrementalStructuralUpdate(range, caret, html);
      else if (typing && !pending && !multiLine)
        applied = TryIncrementalTextReplacement(viewRange, prepared,
                                                FDocumentModel->LastTextEditNormalizedLeadingSpace(), html);
    } else {
      // Plain single-line typing at a caret: the view patches its text without the document.
      applied = TryIncrementalTextReplacement(viewRange, prepared, FDocumentModel->LastTextEditNormalizedLeadingSpace(),
                                              QString());
    }
    if (!applied) {
      if (!htmlProduced)
        produce();
      // A fragment refused without the document's HTML gets a second try with it before everything
      // is reloaded.
      if (structural && !layoutFragment.isEmpty() && !ViewIdsStale())
        applied = TryIncrementalStructuralFragment(range, caret, html, layoutFragment);
      if (!applied) {
        // A break left unparsed (this one or an earlier one the view took as a fragment): the
        // model parses again before the full load, so that both number the nodes alike.
        if (FDocumentModel->HoldsUnparsedBreak()) {
          // The caret must be mapped while the old tree still exists, hence before the parse.
          THtmlTextSourceRange rebased;
          if (FDocumentModel->RebaseSelectionAfterIncrementalEdit(caret, rebased))
            caret = rebased;
          FDocumentModel->ParseAfterIncrementalEdit();
          // The HTML produced earlier comes from before the parse, so it is made again.
          html = FDocumentModel->EditingHtml();
        }
        ReloadView(html);
      }
    }
    FLastEditViewportMs = ElapsedMs(watch);
  }

  watch.restart();
  // Runs after the view update, because the caret names nodes of the edited document.
  SelectCaretAfterEdit(caret);
  FLastEditSelectionMs = ElapsedMs(watch);
  // A pending style serves one accepted replacement and is then used up.
  if (pending)
    ResetPendingStyle();
  // The handler runs last, when model, view and caret agree, so it can query the editor.
  if (changed)
    NotifyChange();
}

// With a bare caret this inserts, as the viewer reports a caret as a range too. False without a
// selection or when the edit is refused.
bool TKivHtmlEditorSurface::ReplaceSelectionText(const QString &AText)
{
  THtmlTextSourceRange range;
  if (!HasViewerSelection(range))
    return false;
  bool accepted = false;
  DoEditCommand(THtmlViewerEditAction::heaReplaceText, range, AText, accepted);
  return accepted;
}

bool TKivHtmlEditorSurface::DeleteSelection()
{
  THtmlTextSourceRange range;
  const bool selection = HasViewerSelection(range) && !IsCaretRange(range);
  // Without a real selection the blank-document test may still supply a range, which then replaces
  // the one read above.
  if (!selection && !TryGetBlankDocumentRange(range))
    return false;
  bool accepted = false;
  DoEditCommand(THtmlViewerEditAction::heaReplaceText, range, QString(), accepted);
  if (accepted)
    Viewport()->ActivateTextInput();
  return accepted;
}

// Sent through the viewport as the keystroke Ctrl+Z, so that the command and the key share one
// path. 26 is the control character of Z, the 26th letter.
bool TKivHtmlEditorSurface::Undo()
{
  int key = Qt::Key_Z;
  char16_t keyChar = 26;
  return Viewport()->DispatchTextInput(key, keyChar, Qt::ControlModifier);
}

bool TKivHtmlEditorSurface::Redo()
{
  // Ctrl+Y, with 25 as its control character.
  int key = Qt::Key_Y;
  char16_t keyChar = 25;
  return Viewport()->DispatchTextInput(key, keyChar, Qt::ControlModifier);
}

// ---------------------------------------------------------------------------------------------
// Inline formats of the keys (Ctrl+B, Ctrl+I, Ctrl+U, Ctrl+Shift+X)

bool TKivHtmlEditorSurface::QuerySelectionInlineFormat(THtmlEditorInlineFormat AFormat, bool &AAnyFormatted,
                                                       bool &AAllFormatted)
{
  AAnyFormatted = false;
  AAllFormatted = false;
  if (!FDocumentModel->HasDocument())
    return false;
  THtmlTextSourceRange range;
  if (!HasViewerSelection(range))
    return false;
  // At a caret a format chosen but not yet typed wins over the document. DefinedFormats says that
  // a choice was made, EnabledFormats whether it was on or off.
  if (IsCollapsedCaretRange(range)) {
    if (!(range == FPendingCaretRange))
      ResetPendingStyle();
    if (HasInlineFormat(FPendingStyle.DefinedFormats, AFormat)) {
      AAnyFormatted = AAllFormatted = HasInlineFormat(FPendingStyle.EnabledFormats, AFormat);
      return true;
    }
  }
  // The view is asked first; the model answers only when the view cannot.
  if (Viewport()->TryGetSelectionInlineFormatState(AFormat, AAnyFormatted, AAllFormatted))
    return true;
  return FDocumentModel->QueryInlineFormat(range, AFormat, AAnyFormatted, AAllFormatted);
}

bool TKivHtmlEditorSurface::SetSelectionInlineFormat(THtmlEditorInlineFormat AFormat, bool AEnabled)
{
  SettleBeforeCommand();
  bool any = false;
  bool all = false;
  if (!QuerySelectionInlineFormat(AFormat, any, all))
    return false;
  // Nothing to do gives false: switching on what is on throughout, or off what occurs nowhere. A
  // mixed selection (any true, all false) passes both ways.
  if ((AEnabled && all) || (!AEnabled && !any))
    return false;
  THtmlTextSourceRange range;
  if (!HasViewerSelection(range))
    return false;
  if (IsCollapsedCaretRange(range)) {
    if (!(range == FPendingCaretRange))
      ResetPendingStyle();
    // At a caret the document stays as it is and no change is reported. After bold on and off
    // again the bit remains in DefinedFormats but not in EnabledFormats, so the next text is
    // expressly not bold.
    FPendingStyle.DefinedFormats |= InlineFormatBit(AFormat);
    if (AEnabled)
      FPendingStyle.EnabledFormats |= InlineFormatBit(AFormat);
    else
      FPendingStyle.EnabledFormats &= THtmlEditorInlineFormats(~InlineFormatBit(AFormat));
    FPendingCaretRange = range;
    return true;
  }
  ResetPendingStyle();
  THtmlTextSourceRange formatted;
  if (!FDocumentModel->SetInlineFormat(range, AFormat, AEnabled, true, formatted))
    return false;
  // The position is read before the reload and restored after the selection is set, so that the
  // text stays where the user was looking.
  const float y = ScrollY();
  ReloadView(ProduceEditingHtml());
  SetSelectionSourceRange(formatted);
  RestoreScrollY(y);
  NotifyChange();
  return true;
}

bool TKivHtmlEditorSurface::ToggleSelectionInlineFormat(THtmlEditorInlineFormat AFormat)
{
  SettleBeforeCommand();
  bool any = false;
  bool all = false;
  if (!QuerySelectionInlineFormat(AFormat, any, all))
    return false;
  // A partly formatted selection becomes fully formatted first; only one that has the format
  // throughout loses it.
  return SetSelectionInlineFormat(AFormat, !all);
}

// ---------------------------------------------------------------------------------------------
// Clipboard

bool TKivHtmlEditorSurface::HasCopyableSelection()
{
  THtmlTextSourceRange range;
  THtmlTextSourceRange normalized;
  // Tests the normalised range, since a selection may shrink to a caret when the model moves its
  // ends. A blank document that is selected counts as copyable even so.
  if (HasViewerSelection(range) && FDocumentModel->NormalizeSourceRange(range, normalized) &&
      !IsCollapsedCaretRange(normalized))
    return true;
  return TryGetBlankDocumentRange(normalized);
}

bool TKivHtmlEditorSurface::CanCopy() { return HasCopyableSelection(); }

bool TKivHtmlEditorSurface::CanCut() { return Editable() && HasCopyableSelection(); }

bool TKivHtmlEditorSurface::CanPaste() const
{
  if (!Editable())
    return false;
  QClipboard *clipboard = SurfaceClipboard();
  if (!clipboard)
    return false;
  // HTML on the clipboard is enough by itself; otherwise there must be text that is not empty.
  if (HtmlClipboardAvailable())
    return true;
  const QMimeData *data = clipboard->mimeData();
  return data && data->hasText() && !data->text().isEmpty();
}

bool TKivHtmlEditorSurface::CutToClipboard()
{
  SettleBeforeCommand();
  if (!CanCut())
    return false;
  // Copies before deleting, as the deletion takes the selection away. The result is that of the
  // deletion.
  Viewport()->CopySelectionToClipboard();
  return DeleteSelection();
}

void TKivHtmlEditorSurface::DoCopySelectionHtml(const THtmlTextSourceRange &ARange, const QString &ASelectedText,
                                                bool &AHandled)
{
  AHandled = false;
  THtmlTextSourceRange range = ARange;
  QString plain = ASelectedText;
  THtmlTextSourceRange whole;
  // With select-all active, both the fragment and the plain text come from the whole model
  // document.
  if (ResolveSelectAllRange(ARange, whole)) {
    range = whole;
    // If the copy text cannot be built, the viewer's text is put back, since the failed call may
    // have written to plain.
    if (!FDocumentModel->HasDocument() || !BuildCopyText(FDocumentModel->Document(), plain))
      plain = ASelectedText;
  }
  QString fragment;
  // On failure AHandled stays false, which tells the caller that nothing was written here.
  if (!FDocumentModel->SerializeHtmlFragment(range, fragment))
    return;
  AHandled = WriteHtmlToClipboard(fragment, plain);
}

void TKivHtmlEditorSurface::DoPaste(bool &AHandled)
{
  SettleBeforeCommand();
  AHandled = false;
  QString fragment;
  if (ReadHtmlFromClipboard(fragment))
    AHandled = PasteHtmlFragment(fragment);
  // Plain text is the second choice, also when HTML was there but could not be inserted.
  if (!AHandled)
    AHandled = PastePlainTextFromClipboard();
}

bool TKivHtmlEditorSurface::PasteFromClipboard()
{
  bool handled = false;
  DoPaste(handled);
  return handled;
}

bool TKivHtmlEditorSurface::PastePlainTextFromClipboard()
{
  SettleBeforeCommand();
  if (!Editable())
    return false;
  QClipboard *clipboard = SurfaceClipboard();
  if (!clipboard)
    return false;
  const QString raw = clipboard->text();
  if (raw.isEmpty())
    return false;
  QString text = raw;
  // U+FFFC stands for an embedded object in plain text and has no text of its own to insert.
  text.remove(QChar(0xFFFC));
  // A copied picture comes with "?" as its text: pasting as text inserts nothing then.
  if (HtmlClipboardAvailable() && text.trimmed() == QStringLiteral("?"))
    return true;
  if (!text.isEmpty())
    return ReplaceSelectionText(text);
  return true;  // only object replacement characters: nothing to insert
}

bool TKivHtmlEditorSurface::PasteHtmlFragment(const QString &AHtmlFragment)
{
  // Settles before the selection is read, so that range carries the ids the model will use.
  SettleBeforeCommand();
  THtmlTextSourceRange range;
  if (!Editable() || AHtmlFragment.trimmed().isEmpty() || !HasViewerSelection(range))
    return false;
  ResetPendingStyle();
  ZeroTimings();
  FLastViewTrace.clear();
  QElapsedTimer watch;
  watch.start();
  THtmlTextSourceRange caret;
  const bool ok = FDocumentModel->ReplaceHtmlFragment(range, AHtmlFragment, caret);
  FLastEditModelMs = ElapsedMs(watch);
  if (!ok)
    return false;
  watch.restart();
  const QString html = ProduceEditingHtml();
  FLastEditHtmlMs = ElapsedMs(watch);
  // Read before ReloadView empties the view. It is restored only after the caret is placed,
  // because that step may reload or scroll once more.
  const float y = ScrollY();
  watch.restart();
  ReloadView(html);
  FLastEditViewportMs = ElapsedMs(watch);
  watch.restart();
  SelectCaretAfterEdit(caret);
  RestoreScrollY(y);
  Viewport()->ActivateTextInput();
  FLastEditSelectionMs = ElapsedMs(watch);
  NotifyChange();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Keys

bool TKivHtmlEditorSurface::KeyDown(int &AKey, char16_t &AKeyChar, Qt::KeyboardModifiers AShift)
{
  // Qt reports the Command key of a Mac as Control, so this is "Ctrl or Command".
  const bool ctrl = AShift.testFlag(Qt::ControlModifier);
  // Ctrl with Alt is let through, since some keyboards type characters with that pair.
  if (!Editable() || !ctrl || AShift.testFlag(Qt::AltModifier) || AKey != Qt::Key_V)
    return false;
  const bool done = AShift.testFlag(Qt::ShiftModifier) ? PastePlainTextFromClipboard() : PasteFromClipboard();
  if (done) {
    // A handled key is cleared, so that code which reads the same variables afterwards does not
    // act on it again.
    AKey = 0;
    AKeyChar = 0;
  }
  return done;
}

bool TKivHtmlEditorSurface::eventFilter(QObject *AWatched, QEvent *AEvent)
{
  if (AWatched == Viewport() && AEvent->type() == QEvent::KeyPress) {
    auto *keyEvent = static_cast<QKeyEvent *>(AEvent);
    int key = keyEvent->key();
    // Only the first UTF-16 unit of the key's text is passed on, or 0 for keys that produce none.
    char16_t keyChar = keyEvent->text().isEmpty() ? char16_t(0) : keyEvent->text().at(0).unicode();
    if (KeyDown(key, keyChar, keyEvent->modifiers())) {
      keyEvent->accept();
      // Returning true keeps Qt from delivering the key to the viewport; otherwise the V would be
      // handled there too.
      return true;
    }
  }
  return THtmlViewer::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------------------------------------
// Images

bool TKivHtmlEditorSurface::ImageObjectRange(uint64_t ANodeId, THtmlTextSourceRange &ARange,
                                             TKivHtmlImageProperties &AImage)
{
  // An image counts as one character of its node, so offsets 0 to 1 cover it. QueryImage then
  // decides whether the node really is an image.
  ARange = {ANodeId, 0, ANodeId, 1};
  return ANodeId != 0 && FDocumentModel->HasDocument() && FDocumentModel->QueryImage(ARange, AImage);
}

void TKivHtmlEditorSurface::DoImageResize(QObject *, uint64_t ANodeId, int32_t AWidthPx, int32_t AHeightPx)
{
  THtmlTextSourceRange range;
  TKivHtmlImageProperties image;
  if (!ImageObjectRange(ANodeId, range, image))
    return;
  THtmlTextSourceRange imageRange;
  // The alternative text just read is passed back unchanged, so that a resize alters only the
  // measures.
  if (!FDocumentModel->SetImageProperties(range, image.AltText, AWidthPx, AHeightPx, true, imageRange))
    return;
  ResetPendingStyle();
  FLastViewTrace.clear();
  ReloadView(ProduceEditingHtml());
  SetSelectionSourceRange(imageRange);
  NotifyChange();
}

void TKivHtmlEditorSurface::DoImageMove(QObject *, uint64_t ANodeId, const THtmlTextSourceRange &ATargetRange,
                                        float ADeltaX, float ADeltaY, bool ATargetValid)
{
  THtmlTextSourceRange range;
  TKivHtmlImageProperties image;
  if (!ImageObjectRange(ANodeId, range, image))
    return;
  THtmlTextSourceRange caret;
  // A drag by 80 across and 2 down is an offset. One by 6 or more up or down moves the image to
  // the target, if that is valid and the image is not in front of the text.
  bool ok;
  // A small vertical drag nudges the picture; a real one onto text moves it in the flow, unless
  // it floats in front of the text, where only its offset means anything.
  if (ATargetValid && std::fabs(ADeltaY) >= 6.0f && image.Layout.Wrap != ketwInFront)
    ok = FDocumentModel->MoveImage(range, ATargetRange, caret);
  else
    ok = FDocumentModel->OffsetImage(range, ADeltaX, ADeltaY, caret);
  if (!ok)
    return;
  ResetPendingStyle();
  FLastViewTrace.clear();
  const float y = ScrollY();
  ReloadView(ProduceEditingHtml());
  SetSelectionSourceRange(caret);
  RestoreScrollY(y);
  Viewport()->ActivateTextInput();
  NotifyChange();
}

// ---------------------------------------------------------------------------------------------
// Find and replace

bool TKivHtmlEditorSurface::SearchTextOfDocument(QString &AText, TKivHtmlSearchCharacters &AChars) const
{
  return FDocumentModel->HasDocument() && BuildSearchText(FDocumentModel->Document(), AText, AChars);
}

bool TKivHtmlEditorSurface::FindText(const QString &ASearchText, TKivHtmlSearchDirection ADirection, bool AMatchCase,
                                     bool AWholeWord, bool AWrap)
{
  if (ASearchText.isEmpty() || !FDocumentModel->HasDocument())
    return false;
  THtmlTextSourceRange selection;
  THtmlTextSourceRange reference;
  const bool hasReference =
      HasViewerSelection(selection) && FDocumentModel->NormalizeSourceRange(selection, reference);
  QString text;
  TKivHtmlSearchCharacters chars;
  if (!SearchTextOfDocument(text, chars))
    return false;
  const int length = int(text.size());
  // The last index where a match still fits: 10 characters and a sought text of 3 give 7. Negative
  // means that the sought text is longer than the document.
  const int lastStart = length - int(ASearchText.size());
  if (lastStart < 0)
    return false;
  const bool forward = ADirection == khsdForward;
  int start;
  if (hasReference) {
    // A forward search begins at the end of the selection and a backward one at its start, so the
    // match selected now is not found again at once.
    start = forward ? FindSearchCharIndex(chars, reference.EndNodeId, reference.EndTextOffset)
                    : FindSearchCharIndex(chars, reference.StartNodeId, reference.StartTextOffset);
    // The position has no entry in the map, so the search runs as if nothing were selected.
    if (start < 0)
      start = forward ? 0 : length;
  } else {
    start = forward ? 0 : length;
  }
  auto matches = [&](int AIndex) {
    return AIndex >= 0 && AIndex <= lastStart && MatchSearchTextAt(text, ASearchText, AIndex, AWholeWord, AMatchCase);
  };
  int found = -1;
  if (forward) {
    for (int i = std::max(start, 0); i <= lastStart && found < 0; ++i)
      if (matches(i))
        found = i;
    // In "ab ab" with the second "ab" selected, start is 5 and lastStart 3: the first loop does
    // not run, and this one finds index 0. It stops before start, so no index is tried twice.
    if (found < 0 && AWrap)
      for (int i = 0; i <= std::min(start - 1, lastStart) && found < 0; ++i)
        if (matches(i))
          found = i;
  } else {
    // Candidates need only start before the selection and may reach into it: in "aaa" with the
    // last two selected, "aa" is found at 0.
    for (int i = std::min(start - 1, lastStart); i >= 0 && found < 0; --i)
      if (matches(i))
        found = i;
    // Going down to start includes the selected match itself, so a sole match is found again.
    if (found < 0 && AWrap)
      for (int i = lastStart; i >= std::max(start, 0) && found < 0; --i)
        if (matches(i))
          found = i;
  }
  if (found < 0)
    return false;
  // operator[] returns an entry by value; binding it to a const reference keeps that copy alive to
  // the end of the scope.
  const TKivHtmlSearchCharacter &first = chars[size_t(found)];
  // The selection ends where the match's last character ends, which may lie in another node than
  // its start.
  const TKivHtmlSearchCharacter &last = chars[size_t(found + ASearchText.size() - 1)];
  if (!SetSelectionSourceRange({first.StartNodeId, first.StartOffset, last.EndNodeId, last.EndOffset}))
    return false;
  // A match is a range, for which the viewer reports no caret: its highlight's bounds count then,
  // or a match outside the view would be selected where nobody sees it.
  TRectF caret;
  bool bounded = Viewport()->TryGetCaretBounds(caret);
  if (!bounded && Viewport()->Canvas()) {
    caret = Viewport()->Canvas()->GetSelectionRect();
    // An empty rectangle means there is no highlight to go by, and the view then stays where it
    // is.
    bounded = caret.Bottom > caret.Top;
  }
  if (bounded) {
    const float y = ScrollY();
    const float h = Viewport()->ViewportHeight();
    // Scrolls just far enough, with 4 pixels to spare. At position 100 and height 400, a top of 80
    // scrolls to 76 and a bottom of 520 to 124; anything between stays. When both edges lie
    // outside, the top wins.
    float target = y;
    if (caret.Top < y)
      target = std::max(0.0f, caret.Top - 4);
    else if (caret.Bottom > y + h)
      target = std::max(0.0f, caret.Bottom - h + 4);
    if (std::fabs(target - y) > 0.5f)
      Viewport()->ScrollTo(Viewport()->ContentScrollPosition().X, target);
  }
  return true;
}

// Replaces the match that FindText selects, which is the next one after the current selection and
// not the selection itself.
bool TKivHtmlEditorSurface::ReplaceNext(const QString &ASearchText, const QString &AReplacement, bool AMatchCase,
                                        bool AWholeWord, bool AWrap)
{
  return FindText(ASearchText, khsdForward, AMatchCase, AWholeWord, AWrap) && ReplaceSelectionText(AReplacement);
}

int TKivHtmlEditorSurface::ReplaceAll(const QString &ASearchText, const QString &AReplacement, bool AMatchCase,
                                      bool AWholeWord)
{
  SettleBeforeCommand();
  if (ASearchText.isEmpty() || !FDocumentModel->HasDocument())
    return 0;
  QString text;
  TKivHtmlSearchCharacters chars;
  if (!SearchTextOfDocument(text, chars) || text.size() < ASearchText.size())
    return 0;
  const std::vector<int> found = FindAllSearchMatches(text, ASearchText, AMatchCase, AWholeWord);
  if (found.empty())
    return 0;
  QList<THtmlTextSourceRange> ranges;
  ranges.reserve(qsizetype(found.size()));
  // All ranges are gathered before the model is touched, since each replacement would shift the
  // positions the map was built from.
  for (int at : found) {
    const TKivHtmlSearchCharacter &first = chars[size_t(at)];
    const TKivHtmlSearchCharacter &last = chars[size_t(at + ASearchText.size() - 1)];
    ranges.append({first.StartNodeId, first.StartOffset, last.EndNodeId, last.EndOffset});
  }
  THtmlTextSourceRange selection;
  THtmlTextSourceRange before;
  // Without a usable selection the first match stands in for it.
  if (!HasViewerSelection(selection) || !FDocumentModel->NormalizeSourceRange(selection, before))
    before = ranges.first();

  ResetPendingStyle();
  ZeroTimings();
  FLastViewTrace.clear();
  const uint64_t revisionBefore = FDocumentModel->Revision();
  QElapsedTimer watch;
  watch.start();
  THtmlTextSourceRange caret;
  // One model call replaces all matches, so the HTML is produced and the view reloaded once,
  // however many there are.
  const int count = FDocumentModel->ReplaceTextRanges(ranges, AReplacement, before, caret);
  FLastEditModelMs = ElapsedMs(watch);
  if (count > 0) {
    watch.restart();
    const QString html = ProduceEditingHtml();
    FLastEditHtmlMs = ElapsedMs(watch);
    watch.restart();
    ReloadView(html);
    FLastEditViewportMs = ElapsedMs(watch);
    watch.restart();
    SetSelectionSourceRange(caret);
    FLastEditSelectionMs = ElapsedMs(watch);
    NotifyChange();
  } else if (FDocumentModel->Revision() != revisionBefore) {
    // Nothing was replaced, yet the revision moved: the view follows the model, but no change is
    // reported.
    ReloadView(ProduceEditingHtml());
  }
  return count;
}

// Selects by a 0-based position in the search text, where a break counts as two characters. In
// "One", CR LF, "Two", position 5 with length 3 selects "Two".
bool TKivHtmlEditorSurface::SelectDocumentTextRange(int APosition, int ALength)
{
  if (APosition < 0 || ALength <= 0 || !FDocumentModel->HasDocument())
    return false;
  QString text;
  TKivHtmlSearchCharacters chars;
  // Comparing by subtraction avoids an overflow of APosition + ALength. With 10 characters,
  // position 8 and length 3 fail, as only 2 remain.
  if (!SearchTextOfDocument(text, chars) || APosition >= text.size() || text.size() - APosition < ALength)
    return false;
  const TKivHtmlSearchCharacter &first = chars[size_t(APosition)];
  const TKivHtmlSearchCharacter &last = chars[size_t(APosition + ALength - 1)];
  return SetSelectionSourceRange({first.StartNodeId, first.StartOffset, last.EndNodeId, last.EndOffset});
}

} // namespace kivRichEditor
