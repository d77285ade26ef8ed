// The canvas: painting the visible part of the document with its overlays, and routing mouse,
// keyboard, focus and input-method events to the viewport.
#include "html/viewer/uHtmlViewer.h"

#include <QElapsedTimer>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "html/scene/kivHtml.Canvas.h"
#include "html/scene/kivHtml.SceneEffects.h"
#include "html/scene/kivHtml.SelectionMove.h"

namespace kivHtml {

namespace {

// A press that moved this far is a drag: it never activates a link.
constexpr float KSelectionDragThreshold = 6.0f;
// The top byte is the alpha, so this dark grey is fully opaque. The composition's text and its
// underline share it.
constexpr TAlphaColor KCompositionColor = 0xFF1B1B1Bu;

// Widget coordinates. Callers pass the result through CanvasToDocument before they hit-test or
// measure a drag.
TPointF CanvasEventPoint(const QMouseEvent *AEvent) { return TPointF{float(AEvent->position().x()), float(AEvent->position().y())}; }

float CanvasDistance(TPointF A, TPointF B) { return std::hypot(A.X - B.X, A.Y - B.Y); }

// Null unless the parent is a THtmlViewer whose Viewport() is this very viewport. A viewport
// placed in another widget therefore has no owner, and callers need a fallback, as Ctrl+A has.
THtmlViewer *CanvasOwnerViewer(const THtmlViewerViewport *AViewport)
{
  auto *owner = dynamic_cast<THtmlViewer *>(AViewport->parentWidget());
  return owner && owner->Viewport() == AViewport ? owner : nullptr;
}

// Takes plain minima and maxima, so an empty rectangle at 0,0 would stretch the result to the
// origin. GetSelectionRect starts from the first real rectangle for that reason.
TRectF CanvasUnionRect(const TRectF &A, const TRectF &B)
{
  return TRectF{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                std::max(A.Bottom, B.Bottom)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The viewport's side of the routing

void THtmlViewerViewport::paintEvent(QPaintEvent *)
{
  // The scroll area delivers the canvas's paint events here.
  if (!FCanvas)
    return;
  // The painter has to be opened on the canvas, because a scroll area's paint events are meant for
  // its viewport widget and not for the scroll area itself.
  QPainter painter(FCanvas);
  FCanvas->PaintContent(painter);
}

bool THtmlViewerViewport::event(QEvent *AEvent)
{
  // Tab has to be caught here: QWidget::event uses it to move the focus before keyPressEvent would
  // see it. When HandleTabKey declines, the base class still does that.
  if (AEvent->type() == QEvent::KeyPress && FCanvas && FCanvas->HandleTabKey(static_cast<QKeyEvent *>(AEvent)))
    return true;
  return QAbstractScrollArea::event(AEvent);
}

void THtmlViewerViewport::keyPressEvent(QKeyEvent *AEvent)
{
  if (FCanvas && FCanvas->HandleKeyEvent(AEvent)) {
    AEvent->accept();
    return;
  }
  // Unused keys still scroll (arrows, pages).
  QAbstractScrollArea::keyPressEvent(AEvent);
}

void THtmlViewerViewport::focusInEvent(QFocusEvent *AEvent)
{
  // The base class runs first, then the canvas restarts the caret blink, so the caret is not left
  // in a stale phase when the focus arrives.
  QAbstractScrollArea::focusInEvent(AEvent);
  if (FCanvas)
    FCanvas->HandleFocusIn();
}

void THtmlViewerViewport::focusOutEvent(QFocusEvent *AEvent)
{
  // A popup of the viewer (the select list, a context menu) borrows the focus and gives it
  // back: the active field and a composition stay.
  if (AEvent->reason() == Qt::PopupFocusReason)
    HideCaret();
  else if (FCanvas)
    FCanvas->HandleFocusOut();
  QAbstractScrollArea::focusOutEvent(AEvent);
}

void THtmlViewerViewport::inputMethodEvent(QInputMethodEvent *AEvent)
{
  if (FCanvas)
    FCanvas->HandleInputMethodEvent(AEvent);
  else
    QAbstractScrollArea::inputMethodEvent(AEvent);
}

QVariant THtmlViewerViewport::inputMethodQuery(Qt::InputMethodQuery AQuery) const
{
  // Answers come from the canvas, so the input method gets the same text, offsets and password
  // rules whichever of the two widgets it asks.
  return FCanvas ? FCanvas->inputMethodQuery(AQuery) : QAbstractScrollArea::inputMethodQuery(AQuery);
}

// Returning false leaves the event to the canvas. Without these cases the base class would turn
// mouse events into the scroll area's own mouse handlers, and the canvas's press, move and release
// code would not run.
bool THtmlViewerViewport::viewportEvent(QEvent *AEvent)
{
  switch (AEvent->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
    return false;
  default:
    return QAbstractScrollArea::viewportEvent(AEvent);
  }
}

// ---------------------------------------------------------------------------------------------
// Construction

THtmlViewerCanvas::THtmlViewerCanvas(THtmlViewerViewport *AViewport) : QWidget(AViewport), FViewport(AViewport)
{
  // Qt does not clear the background of an opaque widget, so PaintContent must cover every pixel
  // on each of its paths. It does so with its first fill.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_InputMethodEnabled);
  // The attribute is set on both widgets because either can receive input-method events; both
  // routes end in HandleInputMethodEvent.
  AViewport->setAttribute(Qt::WA_InputMethodEnabled);
  setFocusPolicy(Qt::StrongFocus);
  // Hover (cursor, link hint) needs moves without a button held.
  setMouseTracking(true);
}

THtmlViewerCanvas::~THtmlViewerCanvas()
{
  // A flush still in the queue is dropped with this object (its context); the ticket makes sure.
  ++FCompositionFlushTicket;
  FCompositionFlushQueued = false;
}

// ---------------------------------------------------------------------------------------------
// Painting

void THtmlViewerCanvas::paintEvent(QPaintEvent *)
{
  // This is the route for a paint event that reaches the canvas itself.
  // THtmlViewerViewport::paintEvent is the other one, and both share PaintContent.
  QPainter p(this);
  PaintContent(p);
}

// Paints in a fixed order from back to front: background, then either the loading text, the
// skeleton or the document layers, and over the layers the selection, the composition, the field
// caret and the validation bubble. The first two alternatives return early, so no overlay is drawn
// over them.
void THtmlViewerCanvas::PaintContent(QPainter &APainter)
{
  // A guard object, so that the time is recorded on each return path. It is declared before the
  // canvas wrapper and is therefore destroyed after it, which puts the wrapper's own teardown
  // inside the measured time.
  struct TRecord {
    THtmlViewerViewport *Viewport;
    std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
    // Ticks of the steady clock, also when painting raised.
    ~TRecord() { Viewport->RecordLivePaint(int64_t((std::chrono::steady_clock::now() - Start).count())); }
  } record{FViewport};

  THtmlQtCanvas canvas(APainter);
  const float y = FViewport->ContentScrollPosition().Y;
  const float viewHeight = float(height());
  const float margin = FViewport->Editable() ? 32.0f : 200.0f;
  // The alpha is forced to 255. A translucent document colour would otherwise let old pixels
  // through, since Qt clears nothing beneath an opaque widget.
  const TAlphaColor background = FViewport->DocumentBackgroundColor() | 0xFF000000u;
  // The whole widget first: a document shorter than the view leaves no stale pixels below it.
  canvas.SetFillSolid(background);
  canvas.FillRect(TRectF{0, 0, float(width()), viewHeight}, 0, 0);

  const QString loading = FViewport->LoadingText();
  if (!loading.isEmpty()) {
    // The larger of view and canvas size is taken, so the wrapped text still has a usable box
    // while one of the two is small. The text is drawn without the scroll offset and stays in
    // place.
    const float w = std::max(FViewport->ViewportWidth(), FViewport->CanvasWidth());
    const float h = std::max(FViewport->ViewportHeight(), FViewport->CanvasHeight());
    canvas.SetFillSolid(KHtmlViewerLoadingTextColor);
    canvas.SetFontSize(14);
    canvas.FillTextWrapped(TRectF{16, 16, w - 16, h - 16}, loading, THtmlCanvasTextAlign::hctaLeading,
                           THtmlCanvasTextVAlign::hctvTop);
    return;
  }

  canvas.Save();
  canvas.MultiplyMatrix(MatrixTranslation(0, -y));
  if (FViewport->ShowingDocumentSkeleton()) {
    FViewport->DrawDocumentSkeleton(canvas);
    canvas.Restore();
    return;
  }
  canvas.Restore();

  // In document coordinates, with the margin added above and below. With a scroll position of 500,
  // a view height of 600 and a read-only document this spans 300 to 1300; in an editable one, 468
  // to 1132. The horizontal limits are simply wide enough not to cull ordinary content.
  const TRectF visible{-100000.0f, y - margin, 100000.0f, y + viewHeight + margin};
  // The layers take the scroll offset as an argument, so the translation must be restored before
  // this call; leaving it active would shift them twice. The selection and the composition do rely
  // on the matrix, hence the second Save and Restore pair.
  FViewport->PaintLayers(canvas, visible, TPointF{0, -y});

  canvas.Save();
  canvas.MultiplyMatrix(MatrixTranslation(0, -y));
  FViewport->PaintSelection(canvas);
  PaintCompositionText(canvas);
  canvas.Restore();
  FViewport->PaintFormFieldCaret(canvas, TPointF{0, -y});
  FViewport->PaintFormValidationBubble(canvas, TPointF{0, -y});
}

// Draws the preedit text at the caret without putting it into the document. Expects the canvas to
// be translated to document coordinates already, and draws nothing when there is no preedit or no
// caret rectangle.
void THtmlViewerCanvas::PaintCompositionText(IHtmlCanvas &ACanvas)
{
  TRectF caret;
  if (FCompositionText.isEmpty() || !GetCaretRect(FViewport->SelectionTokens(), FViewport->Selection(), caret))
    return;
  const float caretHeight = caret.Height();
  // The size follows the caret: a caret 20 high gives 15, and one 10 high would give 7.5 and is
  // raised to 10.
  const float fontSize = std::max(0.75f * caretHeight, 10.0f);
  ACanvas.Save();
  ACanvas.SetFontSize(fontSize);
  // Measured by laying the text out once: the canvas has no measuring call of its own.
  QFont font;
  font.setPixelSize(std::max(1, int(std::lround(fontSize))));
  const float width = std::max(float(QFontMetricsF(font).horizontalAdvance(FCompositionText)), 2.0f);
  const float centre = (caret.Left + caret.Right) / 2;
  const THtmlTextSelection s = FViewport->Selection();
  const THtmlSelectableTextTokens &tokens = FViewport->SelectionTokens();
  // The index is checked first because a selection without a token would otherwise read outside
  // the list. Such a selection is drawn left to right.
  const bool rtl = s.Active.TokenIndex >= 0 && s.Active.TokenIndex < tokens.size() &&
                   tokens.at(s.Active.TokenIndex).Direction == THtmlTextDirectionKind::mtdRtl;
  // The box grows from the caret's centre in the direction of writing. With the centre at 101 and
  // a width of 40 it covers 101 to 141, or 61 to 101 for right-to-left text.
  const TRectF box = rtl ? TRectF{centre - width, caret.Top, centre, caret.Bottom}
                         : TRectF{centre, caret.Top, centre + width, caret.Bottom};
  ACanvas.SetFillSolid(KCompositionColor);
  ACanvas.FillText(box, FCompositionText, THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvCenter,
                   rtl ? THtmlTextDirectionKind::mtdRtl : THtmlTextDirectionKind::mtdLtr);
  ACanvas.SetStroke(KCompositionColor, 1, false);
  ACanvas.DrawLine(QPointF(box.Left, box.Bottom - 1), QPointF(box.Right, box.Bottom - 1));
  ACanvas.Restore();
}

// ---------------------------------------------------------------------------------------------
// Mouse

void THtmlViewerCanvas::mousePressEvent(QMouseEvent *AEvent)
{
  HandleMouseDown(AEvent->button(), AEvent->modifiers(), false, FViewport->CanvasToDocument(CanvasEventPoint(AEvent)));
  AEvent->accept();
}

void THtmlViewerCanvas::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
  // Qt sends a double click in place of the second press, so this has to do the whole work of a
  // press as well, with the double flag set.
  HandleMouseDown(AEvent->button(), AEvent->modifiers(), true, FViewport->CanvasToDocument(CanvasEventPoint(AEvent)));
  AEvent->accept();
}

// Decides what the press starts, and the order is the priority: image resize or move, form
// control, then link and text selection. What it stores in FMouseDownPoint, FMouseDownLink,
// FMouseDownFormControlNodeId and FSelectionMoved is read by the move and release handlers, which
// clear all but the point again.
void THtmlViewerCanvas::HandleMouseDown(Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, bool ADouble,
                                        TPointF ADocPoint)
{
  // Read before setFocus below, which would make the answer true in any case.
  const bool wasFocused = hasFocus();
  if (FViewport->ShowingDocumentSkeleton())
    return;
  setFocus(Qt::MouseFocusReason);
  FViewport->ResetCaretBlink();
  FMouseDownPoint = ADocPoint;

  if (AButton == Qt::RightButton) {
    FViewport->EnsureSelectionTokens();
    const THtmlTextSelection s = FViewport->Selection();
    // The selection stays for the context menu when the click lands inside it.
    if (!IsTextSelectionCollapsed(s) && TextSelectionContainsPoint(FViewport->SelectionTokens(), s, ADocPoint))
      FViewport->EndTextDrag();
    else
      FViewport->BeginSelectionAt(ADocPoint, false);
    return;
  }
  if (AButton != Qt::LeftButton)
    return;

  // Cleared before any branch can return, so that a release which got lost earlier cannot leave a
  // link or control behind for this press.
  FMouseDownLink.clear();
  FMouseDownFormControlNodeId = 0;
  FSelectionMoved = false;

  if (FViewport->TryBeginImageResize(ADocPoint) || FViewport->TryBeginImageMove(ADocPoint)) {
    // Marks the gesture as a drag, so its release cannot count as a click on a link.
    FSelectionMoved = true;
    return;
  }
  if (FViewport->Editable()) {
    FViewport->EnsureSelectionTokens();
    THtmlTextSelectionPoint hit;
    if (HitTestSelectableText(FViewport->SelectionTokens(), ADocPoint, hit) &&
        FViewport->SelectionTokens().at(hit.TokenIndex).IsImage) {
      // The first try at a move failed, but the press is on an image. Selecting it and trying
      // again lets one gesture both select and drag the image; if the second try fails too, the
      // press goes on as an ordinary one.
      FViewport->BeginSelectionAt(ADocPoint, false);
      if (FViewport->TryBeginImageMove(ADocPoint)) {
        FSelectionMoved = true;
        return;
      }
    }
  }

  uint64_t control = 0;
  if (FViewport->FindFormControlAt(ADocPoint, control) && control != 0) {
    // The id is remembered because the control is activated only on release, and only when the
    // release hits the same control.
    FMouseDownFormControlNodeId = control;
    FViewport->SetActiveFormControl(control);
    FViewport->FieldMouseDown(ADocPoint.X, AShift, ADouble);
    FViewport->InvalidateCanvas();
    return;
  }
  FViewport->SetActiveFormControl(0);
  FViewport->CloseSelectPopup(false);
  FViewport->FindLinkUrlAt(ADocPoint, FViewport->Items(), FMouseDownLink);
  const bool extend = AShift.testFlag(Qt::ShiftModifier);
  FViewport->EnsureSelectionTokens();
  THtmlTextSelectionPoint nearest;
  // A read-only document takes each press. An editable one needs a text point near it; without
  // one, a new selection starts only if the canvas had no focus and the present selection is
  // invalid, so a valid caret is not lost.
  if (!FViewport->Editable() || NearestSelectableTextPoint(FViewport->SelectionTokens(), ADocPoint, nearest))
    FViewport->BeginSelectionAt(ADocPoint, extend);
  else if (!wasFocused && !IsTextSelectionValid(FViewport->Selection(), int(FViewport->SelectionTokens().size())))
    FViewport->BeginSelectionAt(ADocPoint, false);
  // With Shift held, a double click only extends the selection, as a single click does.
  if (ADouble && !extend)
    SelectWordAt(ADocPoint);
}

// Selects whole grapheme clusters, never half a surrogate pair or a letter without its marks. The
// word stays within the token that was hit. Needs tokens that are up to date, which
// HandleMouseDown ensures before calling.
void THtmlViewerCanvas::SelectWordAt(TPointF ADocPoint)
{
  const THtmlSelectableTextTokens &tokens = FViewport->SelectionTokens();
  THtmlTextSelectionPoint hit;
  if (!HitTestSelectableText(tokens, ADocPoint, hit))
    return;
  const THtmlSelectableTextToken &token = tokens.at(hit.TokenIndex);
  if (token.IsObject || token.Text.isEmpty())
    return;
  const QString &text = token.Text;
  int offset = std::clamp(hit.TextOffset, 0, int(text.size()));
  // The cluster under the pointer: the one starting at the offset, or the last at the text's end.
  int clusterStart = offset;
  // At the very end there is no cluster to start from, so the one before is used: in "foo bar" an
  // offset of 7 becomes 6, the start of the "r".
  if (offset >= text.size())
    ClusterBefore(text, offset, clusterStart);
  const int cls = WordCharacterClass(ClusterAt(text, clusterStart));
  int start = clusterStart;
  int end = NextClusterBoundary(text, clusterStart);
  // Only class 1 grows to both sides until a cluster of another class or the token's edge. A
  // cluster of any other class is selected alone.
  if (cls == 1) {
    int before = 0;
    while (start > 0 && WordCharacterClass(ClusterBefore(text, start, before)) == 1)
      start = before;
    while (end < text.size() && WordCharacterClass(ClusterAt(text, end)) == 1)
      end = NextClusterBoundary(text, end);
  }
  FViewport->StoreSelection({{hit.TokenIndex, int32_t(start)}, {hit.TokenIndex, int32_t(end)}});
  // The press has already begun a text drag. Ending it keeps small moves with the button still
  // held from replacing the word by a dragged selection.
  FViewport->EndTextDrag();
  FViewport->InvalidateCanvas();
  FViewport->NotifySelectionChanged();
}

void THtmlViewerCanvas::mouseMoveEvent(QMouseEvent *AEvent)
{
  AEvent->accept();
  if (FViewport->ShowingDocumentSkeleton())
    return;
  const TPointF p = FViewport->CanvasToDocument(CanvasEventPoint(AEvent));
  if (AEvent->buttons().testFlag(Qt::LeftButton)) {
    // A drag goes to the first gesture that is active, and each branch returns so that the hover
    // cursor does not flicker while dragging. This order matches the priority in HandleMouseDown.
    if (FViewport->ImageResizeActive()) {
      FViewport->UpdateImageResize(p);
      return;
    }
    if (FViewport->ImageMoveActive()) {
      FViewport->UpdateImageMove(p);
      return;
    }
    if (FViewport->FieldDragging()) {
      FViewport->FieldMouseMove(p.X);
      return;
    }
    if (FViewport->SelectingText()) {
      // Once set, the flag stays set until the release, so coming back to the start does not turn
      // a drag into a click. From 100,100 a move to 103,104 is 5 away and still a click; 104,105
      // is about 6.4 away and a drag.
      if (CanvasDistance(p, FMouseDownPoint) >= KSelectionDragThreshold)
        FSelectionMoved = true;
      FViewport->ExtendSelectionTo(p);
      return;
    }
  } else if (FViewport->ImageResizeActive() || FViewport->ImageMoveActive()) {
    // An image gesture is still open although the left button is not reported as held. The cursor
    // is left as it is until the gesture ends.
    return;
  }
  FViewport->UpdateHoverCursor(p);
}

void THtmlViewerCanvas::mouseReleaseEvent(QMouseEvent *AEvent)
{
  AEvent->accept();
  if (AEvent->button() != Qt::LeftButton)
    return;
  const TPointF p = FViewport->CanvasToDocument(CanvasEventPoint(AEvent));
  // Done before the early returns below, so a field drag also ends when the skeleton has meanwhile
  // replaced the document.
  FViewport->EndFieldDrag();
  auto forget = [this] {
    FMouseDownLink.clear();
    FMouseDownFormControlNodeId = 0;
    FSelectionMoved = false;
  };
  if (FViewport->ShowingDocumentSkeleton()) {
    // Nothing may be activated on a skeleton, and the pressed link or control must not survive
    // into the next click.
    forget();
    return;
  }
  if (FViewport->ImageResizeActive() || FViewport->ImageMoveActive()) {
    if (FViewport->ImageResizeActive())
      FViewport->EndImageResize(p);
    else
      FViewport->EndImageMove(p);
    forget();
    return;
  }
  if (FMouseDownFormControlNodeId != 0) {
    uint64_t control = 0;
    // Pressing on one control and releasing on another, or outside, activates neither.
    if (FViewport->FindFormControlAt(p, control) && control == FMouseDownFormControlNodeId)
      FViewport->ActivateFormControlAtPoint(p, AEvent->modifiers());
    forget();
    return;
  }
  FViewport->EndSelectionAt(p);
  // A click, not a drag: press and release on the same link and close together.
  if (!FSelectionMoved && !FMouseDownLink.isEmpty() && CanvasDistance(p, FMouseDownPoint) < KSelectionDragThreshold) {
    QString releaseLink;
    if (FViewport->FindLinkUrlAt(p, FViewport->Items(), releaseLink) &&
        QString::compare(releaseLink, FMouseDownLink, Qt::CaseInsensitive) == 0)
      FViewport->ActivateLinkAt(p);
  }
  forget();
  FViewport->UpdateHoverCursor(p);
}

void THtmlViewerCanvas::leaveEvent(QEvent *AEvent)
{
  QWidget::leaveEvent(AEvent);
  if (!FViewport->SelectingText() && !FViewport->ImageResizeActive())
    FViewport->ResetHoverState();
}

// ---------------------------------------------------------------------------------------------
// Focus

void THtmlViewerCanvas::HandleFocusIn() { FViewport->ResetCaretBlink(); }

// The order matters. EndComposition sends the collected text or leaves the canvas waiting for late
// text, and FlushComposition then ends that wait. Both run before the active control is dropped,
// so the text is inserted while that control is still active.
void THtmlViewerCanvas::HandleFocusOut()
{
  if (FCompositionActive)
    EndComposition();
  FlushComposition();
  FPendingHighSurrogate = 0;
  FViewport->SetActiveFormControl(0);
  FViewport->HideCaret();
}

// ---------------------------------------------------------------------------------------------
// Keys

bool THtmlViewerCanvas::HandleTabKey(QKeyEvent *AEvent)
{
  // Tab and Shift+Tab are edit commands in an editable document; only when nothing takes them
  // do they move the focus on.
  if ((AEvent->key() != Qt::Key_Tab && AEvent->key() != Qt::Key_Backtab) ||
      AEvent->modifiers().testFlag(Qt::ControlModifier))
    return false;
  // Shift+Tab may arrive as Key_Backtab or as Key_Tab with Shift. Both are passed on as Key_Tab
  // with Shift, so the code behind needs to know only one form.
  const bool backward = AEvent->key() == Qt::Key_Backtab || AEvent->modifiers().testFlag(Qt::ShiftModifier);
  if (!HandleKeyDown(Qt::Key_Tab, u'\t', backward ? Qt::ShiftModifier : Qt::NoModifier))
    return false;
  AEvent->accept();
  return true;
}

bool THtmlViewerCanvas::event(QEvent *AEvent)
{
  // The same interception as in the viewport, for a Tab sent to the canvas itself.
  if (AEvent->type() == QEvent::KeyPress && HandleTabKey(static_cast<QKeyEvent *>(AEvent)))
    return true;
  return QWidget::event(AEvent);
}

// Keys sent to the canvas itself go on to the scroll area, which handles them for both.
void THtmlViewerCanvas::keyPressEvent(QKeyEvent *AEvent) { AEvent->ignore(); }

bool THtmlViewerCanvas::HandleKeyEvent(QKeyEvent *AEvent)
{
  // HandleTabKey has already offered the key in event(). Handling it here again would offer the
  // same press twice.
  if (AEvent->key() == Qt::Key_Tab || AEvent->key() == Qt::Key_Backtab)
    return false;
  const QString text = AEvent->text();
  const Qt::KeyboardModifiers mods = AEvent->modifiers();
  bool handled = false;
  if (text.size() > 1 && !mods.testFlag(Qt::ControlModifier)) {
    // Several code units in one press (a character outside the BMP, a composed sequence).
    FViewport->ResetCaretBlink();
    // U+1F600 arrives as D83D and DE00: the first unit is kept and reported as handled, the second
    // completes the character. The press counts as handled if any unit was.
    for (QChar c : text) {
      bool one = false;
      HandleTypedCodeUnit(c.unicode(), one);
      handled = handled || one;
    }
  } else {
    handled = HandleKeyDown(AEvent->key(), text.isEmpty() ? char16_t(0) : text.at(0).unicode(), mods);
  }
  return handled;
}

// Returns true as soon as something takes the key. False matters to the callers: the viewport then
// lets the scroll area scroll, and HandleTabKey lets the focus move. The edit and caret calls
// report whether they acted, so a refused one falls through to the later tests.
bool THtmlViewerCanvas::HandleKeyDown(int AKey, char16_t AKeyChar, Qt::KeyboardModifiers AShift)
{
  FViewport->ResetCaretBlink();
  {
    int key = AKey;
    QChar keyChar(AKeyChar);
    // The form control comes first, so that arrows, Backspace or Ctrl shortcuts act on a field
    // before they act on the document.
    if (FViewport->HandleFormControlKey(key, keyChar, AShift))
      return true;
  }
  const bool mod = AShift.testFlag(Qt::ControlModifier);
  const bool shift = AShift.testFlag(Qt::ShiftModifier);
  using A = THtmlViewerEditAction;
  THtmlViewerViewport &v = *FViewport;

  if (mod) {
    switch (AKey) {
    case Qt::Key_A:
      // Goes through the owning viewer when there is one, and straight to the viewport otherwise.
      if (THtmlViewer *owner = CanvasOwnerViewer(FViewport))
        owner->SelectAll();
      else
        v.SelectAll();
      return true;
    case Qt::Key_C:
      v.CopySelectionToClipboard();
      return true;
    case Qt::Key_B:
      if (v.ToggleInlineFormat(A::heaToggleBold))
        return true;
      break;
    case Qt::Key_I:
      if (v.ToggleInlineFormat(A::heaToggleItalic))
        return true;
      break;
    case Qt::Key_U:
      if (v.ToggleInlineFormat(A::heaToggleUnderline))
        return true;
      break;
    case Qt::Key_X:
      if (shift && v.ToggleInlineFormat(A::heaToggleStrikeThrough))
        return true;
      break;
    case Qt::Key_Z:
      if (v.RequestUndoRedo(A::heaUndo))
        return true;
      break;
    case Qt::Key_Y:
      if (v.RequestUndoRedo(A::heaRedo))
        return true;
      break;
    case Qt::Key_Left:
      if (v.MoveCaret(KHtmlMoveWordLeft, shift))
        return true;
      break;
    case Qt::Key_Right:
      if (v.MoveCaret(KHtmlMoveWordRight, shift))
        return true;
      break;
    case Qt::Key_Home:
      if (v.MoveCaret(KHtmlMoveDocumentStart, shift))
        return true;
      break;
    case Qt::Key_End:
      if (v.MoveCaret(KHtmlMoveDocumentEnd, shift))
        return true;
      break;
    default:
      break;
    }
  } else {
    // 255 stands for no caret move. Keys without an entry skip MoveCaret and go on to the tests
    // below.
    uint8_t kind = 255;
    switch (AKey) {
    case Qt::Key_Left: kind = KHtmlMoveClusterLeft; break;
    case Qt::Key_Right: kind = KHtmlMoveClusterRight; break;
    case Qt::Key_Up: kind = KHtmlMoveLineUp; break;
    case Qt::Key_Down: kind = KHtmlMoveLineDown; break;
    case Qt::Key_Home: kind = KHtmlMoveLineStart; break;
    case Qt::Key_End: kind = KHtmlMoveLineEnd; break;
    default: break;
    }
    if (kind != 255 && v.MoveCaret(kind, shift))
      return true;
  }
  if (AKey == Qt::Key_PageUp && v.MoveCaret(KHtmlMovePageUp, shift))
    return true;
  if (AKey == Qt::Key_PageDown && v.MoveCaret(KHtmlMovePageDown, shift))
    return true;
  if (mod && AKey == Qt::Key_V && v.PasteFromClipboard())
    return true;
  if (AKey == Qt::Key_Backspace || AKey == Qt::Key_Delete) {
    const bool backward = AKey == Qt::Key_Backspace;
    // When no word could be deleted, Ctrl falls back to the plain deletion below.
    if (mod && v.DeleteWordAtCaret(backward))
      return true;
    if (v.DeleteAtCaret(backward))
      return true;
  }
  // A Ctrl combination that nothing took stops here and is not typed as text.
  if (mod)
    return false;
  if ((AKey == Qt::Key_Return || AKey == Qt::Key_Enter || AKeyChar == 13 || AKeyChar == 10) && v.InsertBreak(shift))
    return true;
  // Reached through HandleTabKey. Tab needs its own call because its character, 9, is below the
  // range accepted as text further down.
  if (AKey == Qt::Key_Tab && v.InsertTab(shift))
    return true;
  // Some key events for the space bar carry no text, so the character is supplied here.
  if (AKey == Qt::Key_Space && AKeyChar == 0) {
    bool handled = false;
    HandleTypedCodeUnit(u' ', handled);
    return handled;
  }
  // Control characters below 32 and the delete character 127 are not text.
  if (AKeyChar >= 32 && AKeyChar != 127) {
    bool handled = false;
    HandleTypedCodeUnit(AKeyChar, handled);
    return handled;
  }
  return false;
}

// Takes one UTF-16 unit and decides where the finished character goes: into the running
// composition, into the text awaited after one has ended, or directly into the document. AHandled
// is also true for text that is merely stored.
void THtmlViewerCanvas::HandleTypedCodeUnit(char16_t ACodeUnit, bool &AHandled)
{
  QString text;
  if (!ComposeTypedCharacter(ACodeUnit, FPendingHighSurrogate, text)) {
    // The first half of a pair: the character is inserted with its second half.
    AHandled = true;
    return;
  }
  if (FCompositionActive) {
    FCompositionCommitText += text;
    AHandled = true;
    return;
  }
  // The composition ended without text, and characters may follow it. They are collected and sent
  // by one queued flush, so units arriving in the same turn of the event loop are inserted as one
  // piece.
  if (FCompositionAwaitingPostEndText) {
    FCompositionCommitText += text;
    QueueCompositionFlush();
    AHandled = true;
    return;
  }
  AHandled = SendTextInput(text);
}

bool THtmlViewerCanvas::SendTextInput(const QString &AText) { return FViewport->InsertText(AText); }

// ---------------------------------------------------------------------------------------------
// Input method

namespace {

// The input method serves the widget with the focus, so a canvas without it must not announce its
// state as the current one.
void CanvasSyncInputMethod(QWidget *AWidget)
{
  if (AWidget->hasFocus())
    QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
}

} // namespace

void THtmlViewerCanvas::StartComposition()
{
  if (FCompositionFlushQueued) {
    // Makes the call already in the queue stale; its text is sent at once by the flush below.
    // Otherwise that call could run in the middle of the new composition.
    ++FCompositionFlushTicket;
    FCompositionFlushQueued = false;
  }
  // Has to come before the buffers are cleared, or text still waiting from the previous
  // composition would be lost.
  FlushComposition();
  FCompositionActive = true;
  FCompositionText.clear();
  FCompositionCommitText.clear();
  FPendingHighSurrogate = 0;
}

// Moves the state aside and resets it before sending, so SendTextInput runs with no composition
// active. If there is no text to send, the canvas waits for typed characters instead.
void THtmlViewerCanvas::EndComposition()
{
  QString text = FCompositionCommitText;
  // A first half without its second half is no character, so U+FFFD takes its place.
  if (FPendingHighSurrogate != 0)
    text += QChar(0xFFFD);
  const bool wasActive = FCompositionActive;
  FPendingHighSurrogate = 0;
  FCompositionText.clear();
  FCompositionCommitText.clear();
  FCompositionActive = false;
  if (!text.isEmpty())
    SendTextInput(text);
  else if (wasActive)
    FCompositionAwaitingPostEndText = true;
  CanvasSyncInputMethod(this);
  update();
}

// Ends the wait after a composition, with or without text. Calling it when nothing is awaited only
// clears the queued mark, so StartComposition and HandleFocusOut can call it at any time.
void THtmlViewerCanvas::FlushComposition()
{
  FCompositionFlushQueued = false;
  if (!FCompositionAwaitingPostEndText)
    return;
  const QString text = FCompositionCommitText;
  FCompositionCommitText.clear();
  FCompositionAwaitingPostEndText = false;
  if (!text.isEmpty())
    SendTextInput(text);
  CanvasSyncInputMethod(this);
  update();
}

void THtmlViewerCanvas::QueueCompositionFlush()
{
  if (FCompositionFlushQueued)
    return;
  FCompositionFlushQueued = true;
  // The ticket tells an old queued call from a new one. If a call carries 5, StartComposition
  // raises the count to 6 and the next queued flush carries 7; the old call then does nothing,
  // even though the queued flag is set again.
  const uint64_t ticket = ++FCompositionFlushTicket;
  QMetaObject::invokeMethod(
      this,
      [this, ticket] {
        if (ticket == FCompositionFlushTicket && FCompositionFlushQueued)
          FlushComposition();
      },
      Qt::QueuedConnection);
}

void THtmlViewerCanvas::inputMethodEvent(QInputMethodEvent *AEvent) { HandleInputMethodEvent(AEvent); }

void THtmlViewerCanvas::HandleInputMethodEvent(QInputMethodEvent *AEvent)
{
  for (const QInputMethodEvent::Attribute &a : AEvent->attributes())
    if (a.type == QInputMethodEvent::Selection && AEvent->preeditString().isEmpty() &&
        AEvent->commitString().isEmpty())
      SelectTextRange(a.length >= 0 ? a.start : a.start + a.length, std::abs(a.length));

  const QString preedit = AEvent->preeditString();
  const QString commit = AEvent->commitString();
  // A commit without preedit passes through start, collect and end in a single event. While a
  // composition is active, even an event with both strings empty must get in here, because that is
  // how a cancelled composition ends.
  if (!preedit.isEmpty() || !commit.isEmpty() || FCompositionActive) {
    if (!FCompositionActive)
      StartComposition();
    // Added rather than assigned, since one composition can commit in several events. The text is
    // sent when the preedit becomes empty.
    FCompositionCommitText += commit;
    FCompositionText = preedit;
    if (preedit.isEmpty())
      EndComposition();
    update();
  }
  AEvent->accept();
}

QVariant THtmlViewerCanvas::inputMethodQuery(Qt::InputMethodQuery AQuery) const
{
  // Nothing of a password field may reach the input method (no prediction, no learning).
  bool secret = false;
  if (THtmlViewerFormState *state = FViewport->FormState(); state && FViewport->FActiveFormControlNodeId != 0) {
    THtmlViewerFormControlSnapshot control;
    secret = state->TryGetControl(FViewport->FActiveFormControlNodeId, control) &&
             control.Kind == THtmlViewerFormControlKind::hfckPassword;
  }
  const THtmlSelectableTextTokens &tokens = FViewport->SelectionTokens();
  const THtmlTextSelection s = FViewport->Selection();
  switch (AQuery) {
  case Qt::ImEnabled:
    return true;
  case Qt::ImHints:
    if (secret)
      return int(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return int(Qt::ImhMultiLine);
  case Qt::ImCursorRectangle: {
    TRectF r = GetSelectionRect();
    // A caret may have no width, so any height is enough to use the rectangle; its width is then
    // raised to 1. Only without both does a 1 by 16 box at the document's origin stand in.
    if (!IsPaintableRect(r) && !(r.Height() > 0)) {
      const TPointF origin = FViewport->DocumentToCanvas(TPointF{0, 0});
      return QRectF(origin.X, origin.Y, 1, 16);
    }
    const TPointF at = FViewport->DocumentToCanvas(TPointF{r.Left, r.Top});
    return QRectF(at.X, at.Y, std::max(r.Width(), 1.0f), std::max(r.Height(), 1.0f));
  }
  case Qt::ImSurroundingText:
    // The cursor and anchor positions below are offsets into this string, so the three answers
    // must keep the same way of counting. For a password field they become empty and 0 together.
    return secret ? QString() : JoinTokenTexts(tokens);
  case Qt::ImCursorPosition:
    return secret ? 0 : SelectionPointToTextOffset(s.Active);
  case Qt::ImAnchorPosition:
    return secret ? 0 : SelectionPointToTextOffset(s.Anchor);
  case Qt::ImCurrentSelection:
    return secret ? QString() : FViewport->GetSelectedText();
  default:
    return QWidget::inputMethodQuery(AQuery);
  }
}

int THtmlViewerCanvas::SelectionPointToTextOffset(const THtmlTextSelectionPoint &APoint) const
{
  return GlobalTextOffsetOf(FViewport->SelectionTokens(), APoint);
}

THtmlTextSelectionPoint THtmlViewerCanvas::TextOffsetToSelectionPoint(int AOffset, bool APreferNext) const
{
  return SelectionPointAtGlobalOffset(FViewport->SelectionTokens(), AOffset, APreferNext);
}

// Offsets count UTF-16 units over the joined token texts. Values out of range are clamped, and
// without tokens the selection is cleared.
void THtmlViewerCanvas::SelectTextRange(int AStart, int ALength)
{
  FViewport->EnsureSelectionTokens();
  const THtmlSelectableTextTokens &tokens = FViewport->SelectionTokens();
  if (tokens.isEmpty()) {
    FViewport->ClearSelection();
    return;
  }
  int total = 0;
  for (const THtmlSelectableTextToken &t : tokens)
    total += int(t.Text.size());
  int start = std::clamp(AStart, 0, total);
  // Added in 64 bits, so a huge length cannot overflow. With a total of 20, start 15 and length 10
  // end at 20; length -5 gives 10, and the swap makes the range 10 to 15.
  int end = int(std::clamp(qint64(start) + qint64(ALength), qint64(0), qint64(total)));
  if (end < start)
    std::swap(start, end);
  THtmlTextSelection s;
  // An offset on the border of two tokens can belong to either. The start asks for the next token
  // and the end for the previous one, which keeps the range on the text it covers.
  s.Anchor = TextOffsetToSelectionPoint(start, true);
  s.Active = start == end ? s.Anchor : TextOffsetToSelectionPoint(end, false);
  FViewport->StoreSelection(s);
  FViewport->EndTextDrag();
  FViewport->InvalidateNavigationGoal();
  update();
  FViewport->NotifySelectionChanged();
  CanvasSyncInputMethod(this);
}

// The caret's rectangle, or the box around all rectangles of a range. The result is in document
// coordinates and is empty when the selection covers nothing, which inputMethodQuery checks for.
TRectF THtmlViewerCanvas::GetSelectionRect() const
{
  const THtmlSelectableTextTokens &tokens = FViewport->SelectionTokens();
  const THtmlTextSelection s = FViewport->Selection();
  TRectF r;
  if (GetCaretRect(tokens, s, r))
    return r;
  QList<TRectF> rects;
  GetTextSelectionRects(tokens, s, rects);
  if (rects.isEmpty())
    return TRectF();
  r = rects.first();
  for (const TRectF &x : rects)
    r = CanvasUnionRect(r, x);
  return r;
}

} // namespace kivHtml
