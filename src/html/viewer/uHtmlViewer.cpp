// The public viewer control and its canvas. The control is a shell around its viewport: it keeps
// the script settings of preparation, the content padding and its one own event; everything else
// forwards to the viewport.
#include "html/viewer/uHtmlViewer.h"

#include <nlohmann/json.hpp>

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

#include "html/css/kivHtml.PreloadHints.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/pipeline/uHtmlViewerPipeline.h"
#include "html/scene/kivHtml.SceneClipboard.h"

namespace kivHtml {

// ---------------------------------------------------------------------------------------------
// Canvas

// ---------------------------------------------------------------------------------------------
// Control

THtmlViewer::THtmlViewer(QWidget *AOwner) : QWidget(AOwner)
{
  // The viewport is a Qt child of this widget, which therefore frees it; the code below holds it
  // by plain pointer. It must exist before the other steps, since ApplyContentPadding uses it
  // without a null check.
  FViewport = new THtmlViewerViewport(this);
  BindViewportSlots(FViewport);
  PlaceViewport();
  FViewport->show();
  // Replaces the viewport's own default of 12 units a side with the control's padding, which
  // starts at 0.
  ApplyContentPadding();
}

THtmlViewer::~THtmlViewer() = default;

// Each handler captures this control, so a viewport that moves to another control must be bound
// again there. Until then its events would still reach the former owner.
void THtmlViewer::BindViewportSlots(THtmlViewerViewport *AViewport)
{
  // Through the virtual slots, so a descendant's override is reached from the viewport's events.
  AViewport->OnImageResize = [this](QObject *Sender, uint64_t ANodeId, int32_t AWidthPx, int32_t AHeightPx) {
    DoImageResize(Sender, ANodeId, AWidthPx, AHeightPx);
  };
  AViewport->OnImageMove = [this](QObject *Sender, uint64_t ANodeId, const THtmlTextSourceRange &ATargetRange,
                                  float ADeltaX, float ADeltaY, bool ATargetValid) {
    DoImageMove(Sender, ANodeId, ATargetRange, ADeltaX, ADeltaY, ATargetValid);
  };
  AViewport->OnRemoteImagesLoadComplete = [this](QObject *Sender, bool ASucceeded) {
    DoRemoteImagesLoadComplete(Sender, ASucceeded);
  };
}

void THtmlViewer::PlaceViewport()
{
  if (FViewport)
    FViewport->setGeometry(rect());
}

void THtmlViewer::resizeEvent(QResizeEvent *AEvent)
{
  QWidget::resizeEvent(AEvent);
  PlaceViewport();
}

void THtmlViewer::showEvent(QShowEvent *AEvent)
{
  QWidget::showEvent(AEvent);
  // Placed again on show, so that the viewport has the control's current size before pixels are
  // prepared for it.
  PlaceViewport();
  if (FViewport)
    FViewport->PrepareLayerPixelsAhead();
}

void THtmlViewer::ApplyContentPadding()
{
  FViewport->SetPadding({FContentPadding, FContentPadding, FContentPadding, FContentPadding});
}

// All three conditions must hold. With the defaults the engine is off, so the answer is false
// until a host enables it, although the internal engine is already selected.
bool THtmlViewer::ScriptEventsWanted() const
{
  return !FViewport->Editable() && FEnableJavaScriptEngine &&
         FJavaScriptEngine == THtmlViewerJavaScriptEngine::hjseInternal;
}

// Only the load methods call this. Changing the engine settings or the editable state therefore
// leaves the shown document's switch as it was until the next load.
void THtmlViewer::ApplyScriptEventsSwitch() { FViewport->SetScriptEventsEnabled(ScriptEventsWanted()); }

void THtmlViewer::LoadHtml(const QString &AHtml)
{
  ApplyScriptEventsSwitch();
  if (FViewport->Editable()) {
    // Editable documents are laid out as they are: the pipeline never runs on them.
    FViewport->LoadHtml(AHtml);
    return;
  }
  THtmlViewerPrepareOptions options;
  // Fills the defaults for the current document width; the lines below replace only what this
  // control knows better. A viewport without a height yet (0) keeps the default height.
  InitHtmlViewerPrepareOptions(options, FViewport->GetDocumentViewportWidth());
  if (FViewport->ViewportHeight() > 0)
    options.ViewportHeight = FViewport->ViewportHeight();
  options.EnableJavaScriptEngine = FEnableJavaScriptEngine;
  options.JavaScriptEngine = FJavaScriptEngine;
  options.JavaScriptDelayMs = FJavaScriptDelayMs;
  options.BaseUrl = FJavaScriptBaseUrl;
  // A large mail's preparation holds this thread for a while: what the viewer shows meanwhile
  // is the loading text, not the previous document.
  const bool preparing = FViewport->ShowPreparingText(AHtml.size());
  THtmlPreparedDocument doc;
  try {
    doc = PrepareHtmlDocument(AHtml, options);
  } catch (...) {
    // A failed preparation must not leave the loading text standing. If that text was never shown,
    // the previous document stays in place. The caller receives the exception in both cases.
    if (preparing)
      FViewport->Clear();
    throw;
  }
  // Preparation already gathered the preload hints, so this takes the overload that accepts them
  // instead of scanning the HTML again. The source HTML goes along as the script source.
  LoadPreparedHtml(doc.PreparedHtml, doc.Blocks, doc.PreloadHints, doc.SourceHtml);
}

// For callers that have blocks but no hints: the hints are extracted here, with relative addresses
// handed to the scan together with the script base URL. No script source is passed on, only an
// empty string.
void THtmlViewer::LoadPreparedHtml(const QString &AHtml, const THtmlLayoutBlocks &ABlocks)
{
  ApplyScriptEventsSwitch();
  QElapsedTimer timer;
  timer.start();
  THtmlBrowserPreloadHints hints;
  ExtractHtmlPreloadHints(AHtml, FJavaScriptBaseUrl, hints);
  FViewport->SetDocumentPreloadHints(hints);
  if (MailComponentLogEnabled())
    MailComponentLog(QStringLiteral("MAILHTML"), QString::asprintf("load-prepared preload-hints=%dms html=%d",
                                                                   int(timer.elapsed()), int(AHtml.size())));
  FViewport->LoadPreparedHtml(AHtml, ABlocks, QString());
}

void THtmlViewer::LoadPreparedHtml(const QString &AHtml, const THtmlLayoutBlocks &ABlocks,
                                   const THtmlBrowserPreloadHints &APreloadHints, const QString &AScriptSourceHtml)
{
  ApplyScriptEventsSwitch();
  FViewport->SetDocumentPreloadHints(APreloadHints);
  FViewport->LoadPreparedHtml(AHtml, ABlocks, AScriptSourceHtml);
}

bool THtmlViewer::TryApplyEditableTextReplacement(const THtmlTextSourceRange &ARange, const QString &AReplacement,
                                                  const QString &AUpdatedHtml, bool ANormalizeLeadingSplitSpace)
{
  return FViewport->TryApplyEditableTextReplacement(ARange, AReplacement, AUpdatedHtml, ANormalizeLeadingSplitSpace);
}

bool THtmlViewer::TryApplyEditableStructuralUpdate(const THtmlTextSourceRange &ARange,
                                                   const THtmlTextSourceRange &ACaretRange, const QString &AUpdatedHtml)
{
  return FViewport->TryApplyEditableStructuralUpdate(ARange, ACaretRange, AUpdatedHtml);
}

bool THtmlViewer::TryApplyEditableStructuralFragment(const THtmlTextSourceRange &ARange,
                                                     const THtmlTextSourceRange &ACaretRange,
                                                     const QString &AUpdatedHtml, const QString &AFragmentHtml)
{
  return FViewport->TryApplyEditableStructuralFragment(ARange, ACaretRange, AUpdatedHtml, AFragmentHtml);
}

// Swaps the two viewports with their documents, scenes and selections, so neither document has to
// be loaded again. Handlers, editable setting and padding belong to the controls and are put back
// after the move. Null, the control itself or a missing viewport makes the call do nothing.
void THtmlViewer::ExchangeViewportWith(THtmlViewer *AOther)
{
  if (!AOther || AOther == this || !FViewport || !AOther->FViewport)
    return;
  THtmlViewerViewport *mine = FViewport;
  THtmlViewerViewport *theirs = AOther->FViewport;

  // What each control had before: its handlers and its editable setting stay with the control.
  struct TKept {
    // Unlike the other members this describes the viewport, not the control: the document width it
    // had before the move, compared with its new width at the end.
    float Width;
    THtmlViewerLinkClickEvent LinkClick;
    THtmlViewerLinkActivateEvent LinkActivate;
    THtmlViewerFormSubmitEvent FormSubmit;
    THtmlViewerFormFileRequestEvent FormFileRequest;
    THtmlViewerFormInvalidEvent FormInvalid;
    THtmlViewerLinkClickEvent LinkHover;
    THtmlViewerEditCommandEvent EditCommand;
    TNotifyEvent SelectionChanged;
    THtmlViewerTextEditEvent TextEdit;
    bool Editable;
  };
  auto keep = [](THtmlViewerViewport *V) {
    return TKept{V->GetDocumentViewportWidth(), V->OnLinkClick, V->OnLinkActivate, V->OnFormSubmit,
                 V->OnFormFileRequest, V->OnFormInvalid, V->OnLinkHover, V->OnEditCommand,
                 V->OnSelectionChanged, V->OnTextEdit, V->Editable()};
  };
  // Both snapshots are taken before anything is written, because handing over the handlers
  // overwrites the ones each viewport carries.
  const TKept mineKept = keep(mine);
  const TKept theirsKept = keep(theirs);

  // Reparenting and placing change the viewports' sizes. The flags hold back the rebuilds such
  // resizes would start while the pair is half exchanged; one relayout at the end replaces them.
  mine->FSuppressResizeRebuild = true;
  theirs->FSuppressResizeRebuild = true;
  // Clears both flags when the scope ends, also when an exception passes. The scope closes before
  // the relayout below, which thus runs with the flags off.
  struct TClearSuppress {
    THtmlViewerViewport *A, *B;
    ~TClearSuppress()
    {
      A->FSuppressResizeRebuild = false;
      B->FSuppressResizeRebuild = false;
    }
  };
  {
    TClearSuppress clear{mine, theirs};
    // Qt hides a widget whose parent changes, which is why both are shown explicitly once they are
    // placed.
    mine->setParent(nullptr);
    theirs->setParent(nullptr);
    FViewport = theirs;
    AOther->FViewport = mine;
    theirs->setParent(this);
    mine->setParent(AOther);
    // PlaceViewport works on FViewport, so the pointers must be exchanged before it is called.
    PlaceViewport();
    AOther->PlaceViewport();
    theirs->show();
    mine->show();

    // Each viewport takes the handlers its new control had, the selection handler included:
    // every control raises all of its own events.
    auto give = [](THtmlViewerViewport *V, const TKept &K) {
      V->OnLinkClick = K.LinkClick;
      V->OnLinkActivate = K.LinkActivate;
      V->OnFormSubmit = K.FormSubmit;
      V->OnFormFileRequest = K.FormFileRequest;
      V->OnFormInvalid = K.FormInvalid;
      V->OnLinkHover = K.LinkHover;
      V->OnEditCommand = K.EditCommand;
      V->OnSelectionChanged = K.SelectionChanged;
      V->OnTextEdit = K.TextEdit;
      V->SetEditable(K.Editable);
    };
    // The handlers go crosswise: the viewport that came from the other control gets what this
    // control's former viewport had.
    give(theirs, mineKept);
    give(mine, theirsKept);
    // The image and remote-load handlers are not in TKept, as they capture their control; binding
    // anew points them at the new owner.
    BindViewportSlots(theirs);
    AOther->BindViewportSlots(mine);
    ApplyContentPadding();
    AOther->ApplyContentPadding();
  }

  // A viewport now laid out for another width rebuilds at once.
  auto relayout = [](THtmlViewerViewport *V, float AWidthBefore) {
    // Differences up to half a unit count as the same width: 600 to 600.4 keeps the layout, 600 to
    // 640 rebuilds it. An empty viewport has nothing to lay out.
    if (!V->Html().isEmpty() && std::fabs(V->GetDocumentViewportWidth() - AWidthBefore) > 0.5f) {
      V->MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
      V->RunDocumentLifecycle(false);
    }
  };
  // The widths are not crossed: each viewport is compared with its own earlier width, not with
  // that of the viewport it replaced.
  relayout(theirs, theirsKept.Width);
  relayout(mine, mineKept.Width);
  theirs->InvalidateCanvas();
  mine->InvalidateCanvas();
}

void THtmlViewer::SetDocumentPreloadHints(const THtmlBrowserPreloadHints &AHints)
{
  FViewport->SetDocumentPreloadHints(AHints);
}

void THtmlViewer::ShowLoading(const QString &AText) { FViewport->ShowLoading(AText); }
void THtmlViewer::ShowDocumentSkeleton(int AImagePlaceholderCount)
{
  FViewport->ShowDocumentSkeleton(AImagePlaceholderCount);
}
void THtmlViewer::Clear() { FViewport->Clear(); }
void THtmlViewer::ClearSelection() { FViewport->ClearSelection(); }
void THtmlViewer::SetAllowRemoteImages(bool AValue) { FViewport->SetAllowRemoteImages(AValue); }
void THtmlViewer::LoadRemoteImages() { FViewport->LoadRemoteImages(); }
void THtmlViewer::CancelRemoteImagesLoad() { FViewport->CancelRemoteImagesLoad(); }
int THtmlViewer::GetPendingImageLoadCount() const { return FViewport->GetPendingImageLoadCount(); }
QString THtmlViewer::GetDocumentText() const { return FViewport->GetDocumentText(); }
TJson THtmlViewer::BuildSceneDumpJson() { return FViewport->BuildSceneDumpJson(); }

QString THtmlViewer::Html() const { return FViewport->Html(); }
QString THtmlViewer::SelectedText() const { return FViewport->GetSelectedText(); }
bool THtmlViewer::AllowRemoteImages() const { return FViewport->AllowRemoteImages(); }
bool THtmlViewer::Editable() const { return FViewport->Editable(); }
void THtmlViewer::SetEditable(bool AValue) { FViewport->SetEditable(AValue); }
bool THtmlViewer::PreferDeferredFirstPaint() const { return FViewport->PreferDeferredFirstPaint(); }
void THtmlViewer::SetPreferDeferredFirstPaint(bool AValue) { FViewport->SetPreferDeferredFirstPaint(AValue); }

void THtmlViewer::SetContentPadding(float AValue)
{
  // NaN and infinity become 0, and so do negative values. The finite test comes first so that an
  // infinite padding cannot pass through the maximum.
  const float value = std::isfinite(AValue) ? std::max(AValue, 0.0f) : 0.0f;
  // A change below 0.01 is dropped before the costly relayout: from 12 to 12.005 does nothing, and
  // the stored value stays 12.
  if (std::fabs(value - FContentPadding) < 0.01f)
    return;
  FContentPadding = value;
  ApplyContentPadding();
  if (!FViewport->Html().isEmpty()) {
    // Padding changes the space the document is laid out in, so a repaint alone would show the old
    // line breaks. Without a document the repaint below is enough.
    FViewport->MarkDocumentDirty(KHtmlDirtyLayoutPrePaintPaint);
    FViewport->RunDocumentLifecycle(false);
  } else {
    FViewport->InvalidateCanvas();
  }
}

// --- virtual slots

void THtmlViewer::DoCopySelectionHtml(const THtmlTextSourceRange &ARange, const QString &ASelectedText,
                                      bool &AHandled)
{
  // Four ways are tried in turn: the single image, the whole body, the selected node range, and a
  // search for the selected text. AHandled stays false when none of them writes the clipboard.
  AHandled = false;
  const QString html = FViewport->Html();
  if (html.isEmpty())
    return;
  QString plain = ASelectedText;
  // U+FFFC is Unicode's object replacement character. It is taken out of the plain text only;
  // ASelectedText keeps it for the comparisons further down.
  plain.remove(QChar(0xFFFC));
  // An image selected alone goes over as itself: PNG bytes and an img fragment that carries them.
  QString dataUrl;
  QByteArray png;
  if (FViewport->TryGetSelectedImageClipboardData(dataUrl, png)) {
    // Escaping keeps a quote in the data URL from ending the src attribute early.
    const QString fragment = QStringLiteral("<img src=\"") + dataUrl.toHtmlEscaped() + QStringLiteral("\" alt=\"Bild\">");
    AHandled = WriteHtmlImageClipboard(fragment, html, png);
    if (AHandled)
      return;
  }
  // The whole document: its body as it is, without a round trip through the range.
  if (FViewport->IsWholeDocumentSelected()) {
    const QString body = ExtractBodyInnerHtml(html);
    // A blank body is not worth a clipboard entry; the copy then goes on with the range, as it
    // also does when writing the body fails.
    if (!body.trimmed().isEmpty()) {
      AHandled = WriteHtmlClipboard(body, plain, html);
      if (AHandled)
        return;
    }
  }
  std::unique_ptr<THtmlDomDocument> doc = ParseHtmlDocument(html);
  if (!doc)
    return;
  QString fragment;
  // The range names nodes by id, but this document is freshly parsed and may number them
  // differently, for instance after an edit that kept the editor's live ids. The fragment is
  // therefore used only if its text matches the selection.
  if (doc->SerializeEditorRangeFragmentById(ARange.StartNodeId, ARange.StartTextOffset, ARange.EndNodeId,
                                            ARange.EndTextOffset, fragment, true) &&
      HtmlFragmentMatchesText(fragment, ASelectedText)) {
    AHandled = WriteHtmlClipboard(fragment, plain, html);
    return;
  }
  THtmlClipboardSourceCharacter found;
  // The ids did not lead to the selected text, so the text itself is looked up in the document and
  // the range found there is serialised.
  if (FindDomTextSourceRange(doc.get(), ASelectedText, found)) {
    fragment.clear();
    if (doc->SerializeEditorRangeFragmentById(found.StartNodeId, found.StartOffset, found.EndNodeId,
                                              found.EndOffset, fragment, true))
      AHandled = WriteHtmlClipboard(fragment, plain, html);
  }
}

void THtmlViewer::DoEditCommand(THtmlViewerEditAction AAction, const THtmlTextSourceRange &ARange,
                                const QString &AReplacement, bool &AAccepted)
{
  // Nothing is accepted unless a handler says so. A host handler gets every action and its answer
  // is final. Without one, only text replacement goes on, to DoTextEdit; undo, paragraph breaks,
  // formatting and the rest stay unaccepted.
  AAccepted = false;
  // A copy: a handler may replace itself while it runs.
  const THtmlViewerEditCommandEvent handler = FViewport->OnEditCommand;
  if (handler) {
    handler(this, AAction, ARange, AReplacement, AAccepted);
    return;
  }
  if (AAction == THtmlViewerEditAction::heaReplaceText)
    DoTextEdit(ARange, AReplacement, AAccepted);
}

// The control pastes nothing itself and reports the paste as unhandled; a descendant that pastes
// overrides this and sets the flag.
void THtmlViewer::DoPaste(bool &AHandled) { AHandled = false; }

void THtmlViewer::DoTextEdit(const THtmlTextSourceRange &ARange, const QString &AReplacement, bool &AAccepted)
{
  AAccepted = false;
  // Copied for the same reason as in DoEditCommand. With no handler set, the edit stays refused.
  const THtmlViewerTextEditEvent handler = FViewport->OnTextEdit;
  if (handler)
    handler(this, ARange, AReplacement, AAccepted);
}

// Empty here: a finished image resize changes nothing unless a descendant overrides this slot. The
// same holds for DoImageMove.
void THtmlViewer::DoImageResize(QObject *, uint64_t, int32_t, int32_t) {}

void THtmlViewer::DoImageMove(QObject *, uint64_t, const THtmlTextSourceRange &, float, float, bool) {}

void THtmlViewer::DoRemoteImagesLoadComplete(QObject *, bool ASucceeded)
{
  // This handler lives in the control, so it stays put when viewports are exchanged. The host sees
  // the control as sender, not the viewport that raised the event.
  const THtmlViewerRemoteImagesLoadCompleteEvent handler = OnRemoteImagesLoadComplete;
  if (handler)
    handler(this, ASucceeded);
}

void THtmlViewer::SelectAll() { FViewport->SelectAll(); }

// Drops on the viewport reach the control as a whole (the viewport forwards them here).
void THtmlViewer::dragMoveEvent(QDragMoveEvent *AEvent) { QWidget::dragMoveEvent(AEvent); }
void THtmlViewer::dropEvent(QDropEvent *AEvent) { QWidget::dropEvent(AEvent); }

} // namespace kivHtml
