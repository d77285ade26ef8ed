// Edit commands, copy, hover, links and fragment navigation. The viewer never edits its DOM: in
// editable mode a gesture becomes an edit command for the owner, which answers with new HTML.
#include "html/viewer/uHtmlViewer.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QToolTip>

#include "html/dom/kivHtml.Dom.h"
#include "html/scene/kivHtml.SelectionMove.h"

#include <QSet>
#include <QStringDecoder>

#include <cctype>
#include <cmath>

namespace kivHtml {

namespace {

// 16 MiB (16 * 1024 * 1024), measured on the encoded PNG. The base64 text grows by a third, so a
// PNG at the limit gives a data URL of about 22.4 million characters.
constexpr qsizetype KMaxClipboardPngBytes = 16777216;

// Finds the viewer this viewport belongs to. The second test matters: a viewport that merely sits
// inside a viewer, without being the one it reports as its own, gets null and works through its
// own event handlers.
THtmlViewer *EditingOwnerViewer(const THtmlViewerViewport *AViewport)
{
  auto *owner = dynamic_cast<THtmlViewer *>(AViewport->parentWidget());
  return owner && owner->Viewport() == AViewport ? owner : nullptr;
}

// QGuiApplication::clipboard() needs a GUI application object. Without one, as in a console
// process, this returns null, so callers must test the result.
QClipboard *EditingClipboard() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Text input

bool THtmlViewerViewport::ActivateTextInput()
{
  EnsureCanvas();
  if (!FEditable)
    return false;
  // Focus goes to the canvas, not to the viewport, because the canvas is what handles the keys.
  FCanvas->setFocus(Qt::OtherFocusReason);
  return true;
}

// Offers a key to the canvas in editable mode. Both key arguments are zeroed here after the canvas
// has taken the key, which tells the caller that nothing is left to process.
bool THtmlViewerViewport::DispatchTextInput(int &AKey, char16_t &AKeyChar, Qt::KeyboardModifiers AShift)
{
  EnsureCanvas();
  if (!FEditable)
    return false;
  if (!FCanvas->HandleKeyDown(AKey, AKeyChar, AShift))
    return false;
  AKey = 0;
  AKeyChar = 0;
  return true;
}

// Sends text to the active form field if there is one, otherwise to the document selection as an
// edit command. An active field that refuses text ends the call with false; the text must not slip
// into the document behind it. If the field's snapshot can't be read, the document path is tried.
bool THtmlViewerViewport::InsertText(const QString &AText)
{
  THtmlViewerFormControlSnapshot control;
  if (FActiveFormControlNodeId != 0 && FFormState && FFormState->TryGetControl(FActiveFormControlNodeId, control)) {
    // Typing into a field works in any viewer: the field is the page's, not the document's.
    const bool textLike = control.Kind == THtmlViewerFormControlKind::hfckText ||
                          control.Kind == THtmlViewerFormControlKind::hfckPassword ||
                          control.Kind == THtmlViewerFormControlKind::hfckTextarea;
    if (!textLike || control.Disabled || control.ReadOnly)
      return false;
    // A textarea takes the text at its end, while the single-line kinds replace their own
    // selection.
    if (control.Kind == THtmlViewerFormControlKind::hfckTextarea)
      FFormState->AppendControlText(FActiveFormControlNodeId, AText);
    else
      ReplaceFieldSelection(AText);
    InvalidateCanvas();
    return true;
  }
  THtmlTextSourceRange range;
  if (FEditable && TryGetSelectionSourceRange(range))
    return RequestTextReplacement(range, AText);
  return false;
}

bool THtmlViewerViewport::RequestTextReplacement(const THtmlTextSourceRange &ARange, const QString &AText)
{
  return DispatchEditCommand(THtmlViewerEditAction::heaReplaceText, ARange, AText);
}

// Every edit command from this viewport passes through here. Exactly one receiver is asked: the
// owning viewer, else OnEditCommand, else OnTextEdit. A refusal by the first is final and the
// others are not tried. OnTextEdit has no action parameter, so it can receive replacements only;
// with just that handler set, an undo request returns false. The result is the receiver's own
// answer in accepted, which starts as false.
bool THtmlViewerViewport::DispatchEditCommand(THtmlViewerEditAction AAction, const THtmlTextSourceRange &ARange,
                                              const QString &AReplacement)
{
  if (!FEditable)
    return false;
  THtmlViewer *owner = EditingOwnerViewer(this);
  if (!owner && !OnEditCommand && !OnTextEdit)
    return false;
  bool accepted = false;
  if (owner) {
    owner->DoEditCommand(AAction, ARange, AReplacement, accepted);
  } else if (OnEditCommand) {
    // The call goes through a local copy, so the handler may reassign or clear OnEditCommand while
    // it runs.
    const THtmlViewerEditCommandEvent handler = OnEditCommand;
    handler(this, AAction, ARange, AReplacement, accepted);
  } else if (AAction == THtmlViewerEditAction::heaReplaceText) {
    const THtmlViewerTextEditEvent handler = OnTextEdit;
    handler(this, ARange, AReplacement, accepted);
  }
  return accepted;
}

bool THtmlViewerViewport::InsertBreak(bool ALineBreak)
{
  THtmlTextSourceRange range;
  if (!FEditable || !TryGetSelectionSourceRange(range))
    return false;
  return DispatchEditCommand(ALineBreak ? THtmlViewerEditAction::heaInsertLineBreak
                                        : THtmlViewerEditAction::heaInsertParagraph,
                             range, QString());
}

bool THtmlViewerViewport::RequestUndoRedo(THtmlViewerEditAction AAction)
{
  // Other actions are turned away because they need a source range, and this path sends an empty
  // one.
  if (!FEditable || (AAction != THtmlViewerEditAction::heaUndo && AAction != THtmlViewerEditAction::heaRedo))
    return false;
  // Undo does not depend on the selection.
  return DispatchEditCommand(AAction, THtmlTextSourceRange(), QString());
}

bool THtmlViewerViewport::ToggleInlineFormat(THtmlViewerEditAction AAction)
{
  // The check relies on the enum order: the inline toggles must stay contiguous from heaToggleBold
  // to heaToggleStrikeThrough, and a new one has to be placed between them.
  if (!FEditable || AAction < THtmlViewerEditAction::heaToggleBold ||
      AAction > THtmlViewerEditAction::heaToggleStrikeThrough)
    return false;
  THtmlTextSourceRange range;
  if (!TryGetSelectionSourceRange(range))
    return false;
  return DispatchEditCommand(AAction, range, QString());
}

bool THtmlViewerViewport::InsertTab(bool ABackward)
{
  THtmlTextSourceRange range;
  if (!FEditable || !TryGetSelectionSourceRange(range))
    return false;
  return DispatchEditCommand(ABackward ? THtmlViewerEditAction::heaTabBackward
                                       : THtmlViewerEditAction::heaTabForward,
                             range, QString());
}

// Chooses the command from what the selection maps to. A caret with a source position gives a
// backward or forward delete, a selection with a real source range becomes a replacement with
// empty text, and a selection without a usable range is left to the owner as
// heaDeleteSelectionFallback.
bool THtmlViewerViewport::DeleteAtCaret(bool ABackward)
{
  if (!FEditable)
    return false;
  EnsureSelectionTokens();
  const THtmlTextSelection s = Selection();
  const bool valid = IsTextSelectionValid(s, int(FSelectionTokens.size()));
  THtmlTextSourceRange range;
  if (valid && TryGetSelectionSourceRange(range)) {
    if (IsTextSelectionCollapsed(s))
      return DispatchEditCommand(ABackward ? THtmlViewerEditAction::heaDeleteBackward
                                           : THtmlViewerEditAction::heaDeleteForward,
                                 range, QString());
    // Tokens can be selected although both ends map to the same source position, for example node
    // 7 offset 3 to node 7 offset 3. Replacing that range would remove nothing, so the fallback
    // action is sent instead.
    const bool emptyRange = range.StartNodeId == range.EndNodeId && range.StartTextOffset == range.EndTextOffset;
    return DispatchEditCommand(emptyRange ? THtmlViewerEditAction::heaDeleteSelectionFallback
                                          : THtmlViewerEditAction::heaReplaceText,
                               range, QString());
  }
  // No source range could be found, yet something is selected: the fallback goes out with a
  // default range. A bare caret in this state has nothing to delete and returns false.
  if (valid && !IsTextSelectionCollapsed(s))
    return DispatchEditCommand(THtmlViewerEditAction::heaDeleteSelectionFallback, THtmlTextSourceRange(), QString());
  return false;
}

bool THtmlViewerViewport::DeleteWordAtCaret(bool ABackward)
{
  if (!FEditable)
    return false;
  EnsureSelectionTokens();
  const THtmlTextSelection s = Selection();
  if (!IsTextSelectionValid(s, int(FSelectionTokens.size())))
    return false;
  // With a selection present, the word keys delete just that selection.
  if (!IsTextSelectionCollapsed(s))
    return DeleteAtCaret(ABackward);
  // Deleting follows reading order, but the moves are named by visual side, so right-to-left text
  // swaps them. Backward in left-to-right text: true != false, word left. Backward in
  // right-to-left text: true != true is false, word right.
  const bool rtl = FSelectionTokens.at(s.Active.TokenIndex).Direction == THtmlTextDirectionKind::mtdRtl;
  const uint8_t kind = ABackward != rtl ? KHtmlMoveWordLeft : KHtmlMoveWordRight;
  THtmlTextSelection extended;
  THtmlTextSourceRange range;
  // The extended selection stays in a local variable, so the visible one is not changed while the
  // owner decides. The qualified name is needed because the member function of the same name hides
  // the free one.
  if (MoveTextSelection(FSelectionTokens, s, kind, 0, -1, extended, true) &&
      kivHtml::TryGetSelectionSourceRange(FSelectionTokens, extended, range))
    return DispatchEditCommand(THtmlViewerEditAction::heaReplaceText, range, QString());
  // Nothing to delete (start or end of the document): the key is still used up.
  return true;
}

bool THtmlViewerViewport::PasteFromClipboard()
{
  // The owner is asked first, so that it can paste richer content than plain text. An active form
  // field skips this step, since the paste is meant for the field and not for the document.
  if (FActiveFormControlNodeId == 0) {
    if (THtmlViewer *owner = EditingOwnerViewer(this)) {
      bool handled = false;
      owner->DoPaste(handled);
      if (handled)
        return true;
    }
  }
  return PastePlainText();
}

bool THtmlViewerViewport::PastePlainText()
{
  QClipboard *clipboard = EditingClipboard();
  if (!clipboard)
    return false;
  // A read-only viewer takes pasted text only into a field the user is filling in.
  if (!FEditable && FActiveFormControlNodeId == 0)
    return false;
  const QString text = clipboard->text();
  if (text.isEmpty())
    return false;
  return InsertText(text);
}

// ---------------------------------------------------------------------------------------------
// Copying

void THtmlViewerViewport::CopySelectionToClipboard()
{
  EnsureSelectionTokens();
  const THtmlTextSelection s = Selection();
  if (!IsTextSelectionValid(s, int(FSelectionTokens.size())) || IsTextSelectionCollapsed(s))
    return;
  QString text = GetSelectedText();
  if (THtmlViewer *owner = EditingOwnerViewer(this)) {
    THtmlTextSourceRange range;
    // A failed lookup may have filled the range in part, so it is reset before the owner sees it.
    if (!TryGetSelectionSourceRange(range))
      range = THtmlTextSourceRange();
    bool handled = false;
    owner->DoCopySelectionHtml(range, text, handled);
    if (handled)
      return;
  }
  // U+FFFC is the object replacement character, which stands for embedded objects and means
  // nothing in plain text. If the selection holds nothing else, the clipboard keeps its earlier
  // content.
  text.remove(QChar(0xFFFC));
  if (text.isEmpty())
    return;
  if (QClipboard *clipboard = EditingClipboard())
    clipboard->setText(text);
}

bool THtmlViewerViewport::TryGetSelectedImageClipboardData(QString &ADataUrl, QByteArray &APngData)
{
  // Both outputs are cleared first and filled last, so they are empty after each false return.
  ADataUrl.clear();
  APngData.clear();
  EnsureSelectionTokens();
  uint64_t node = 0;
  TRectF rect;
  if (!SelectionIsExactlyOneImage(node, rect))
    return false;
  QString url;
  // The selection test yields a node id but no address, so the URL comes from the first image
  // token with that id. The pixels are then taken from the bitmap cache.
  for (const THtmlSelectableTextToken &t : FSelectionTokens)
    if (t.IsImage && t.SourceNodeId == node) {
      url = t.Image().Url;
      break;
    }
  QImage bitmap;
  if (url.isEmpty() || !TryGetViewerCachedBitmap(this, url, bitmap) || bitmap.isNull())
    return false;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!bitmap.save(&buffer, "PNG"))
    return false;
  if (png.size() < 1 || png.size() > KMaxClipboardPngBytes)
    return false;
  APngData = png;
  ADataUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Hover

void THtmlViewerViewport::SetHoverCursor(Qt::CursorShape ACursor, const QString &AHint)
{
  setCursor(ACursor);
  // The canvas is a child widget, and a cursor set on a child overrides its parent's, so both need
  // the change.
  if (FCanvas) {
    FCanvas->setCursor(ACursor);
    // The real target, so that a link's text cannot hide where it leads.
    FCanvas->setToolTip(AHint);
  }
  // Clearing the tooltip text does not close a tip that is already on screen.
  if (AHint.isEmpty())
    QToolTip::hideText();
}

void THtmlViewerViewport::ResetHoverState()
{
  SetHoverCursor(Qt::ArrowCursor, QString());
  // The host hears about the end of a hover once, and only if a link was hovered. The field is
  // cleared before the call, so a nested reset finds nothing to report.
  if (!FHoveredLink.isEmpty()) {
    FHoveredLink.clear();
    if (OnLinkHover)
      OnLinkHover(this, QString());
  }
}

// ---------------------------------------------------------------------------------------------
// Links

bool THtmlViewerViewport::TryGetLinkActivationAt(TPointF APoint, THtmlViewerLinkActivation &ALink)
{
  ALink = THtmlViewerLinkActivation();
  uint64_t node = 0;
  QString url;
  if (!FindLinkAt(APoint, FItems, node, url))
    return false;
  return ResolveLinkActivation(FHtml, url, ALink, node);
}

bool THtmlViewerViewport::TryGetFirstLinkActivation(THtmlViewerLinkActivation &ALink, TPointF &APoint)
{
  ALink = THtmlViewerLinkActivation();
  APoint = TPointF();
  uint64_t node = 0;
  QString url;
  if (!FindFirstLink(FItems, TPointF{0, 0}, APoint, node, url))
    return false;
  return ResolveLinkActivation(FHtml, url, ALink, node);
}

void THtmlViewerViewport::ActivateLinkAt(TPointF APoint)
{
  // The viewer never navigates: the host decides what a click means.
  THtmlViewerLinkActivation link;
  if (!TryGetLinkActivationAt(APoint, link))
    return;
  // Both handlers are copied before either runs, so the first may replace them without affecting
  // this click. A host that sets both receives both calls, activation first.
  const THtmlViewerLinkActivateEvent activate = OnLinkActivate;
  const THtmlViewerLinkClickEvent click = OnLinkClick;
  if (activate)
    activate(this, link);
  if (click)
    click(this, link.Href);
}

// ---------------------------------------------------------------------------------------------
// Hover

void THtmlViewerViewport::UpdateHoverCursor(TPointF APoint)
{
  if (FEditable) {
    auto handleCursor = [](THtmlImageResizeHandle AHandle) {
      switch (AHandle) {
      case THtmlImageResizeHandle::hirhTopLeft:
      case THtmlImageResizeHandle::hirhBottomRight:
        return Qt::SizeFDiagCursor;
      case THtmlImageResizeHandle::hirhTop:
      case THtmlImageResizeHandle::hirhBottom:
        return Qt::SizeVerCursor;
      case THtmlImageResizeHandle::hirhTopRight:
      case THtmlImageResizeHandle::hirhBottomLeft:
        return Qt::SizeBDiagCursor;
      case THtmlImageResizeHandle::hirhRight:
      case THtmlImageResizeHandle::hirhLeft:
        return Qt::SizeHorCursor;
      default:
        return Qt::ArrowCursor;
      }
    };
    // A running drag comes first: its cursor stays even when the pointer has left the handle or
    // the image.
    if (FImageResizeActive) {
      SetHoverCursor(handleCursor(FImageResizeHandle), QString());
      return;
    }
    if (FImageMoveActive) {
      SetHoverCursor(Qt::SizeAllCursor, QString());
      return;
    }
    uint64_t node = 0;
    TRectF rect;
    if (SelectionIsExactlyOneImage(node, rect)) {
      THtmlImageResizeHandle handle = THtmlImageResizeHandle::hirhNone;
      // Handles are tested before the image area because they lie on its border, where both tests
      // can match.
      if (HitTestImageResizeHandle(rect, APoint, handle)) {
        SetHoverCursor(handleCursor(handle), QString());
        return;
      }
      // Right and bottom edges are exclusive: an image from 10 to 110 is hit at 10 but not at 110.
      if (APoint.X >= rect.Left && APoint.X < rect.Right && APoint.Y >= rect.Top && APoint.Y < rect.Bottom) {
        SetHoverCursor(Qt::SizeAllCursor, QString());
        return;
      }
    }
  }
  QString link;
  Qt::CursorShape cursor = Qt::IBeamCursor;
  if (FindLinkUrlAt(APoint, FItems, link) && !link.isEmpty()) {
    cursor = Qt::PointingHandCursor;
  } else {
    // The lookup may have written to link. It has to be empty here, as it serves below as tooltip
    // and as the new hover state.
    link.clear();
    THtmlViewerFormControlSnapshot control;
    if (TryGetFormControlAt(APoint, control)) {
      if (control.Disabled)
        cursor = Qt::ArrowCursor;
      else if (control.Kind == THtmlViewerFormControlKind::hfckText ||
               control.Kind == THtmlViewerFormControlKind::hfckPassword ||
               control.Kind == THtmlViewerFormControlKind::hfckTextarea)
        cursor = Qt::IBeamCursor;
      else
        cursor = Qt::PointingHandCursor;
    }
  }
  SetHoverCursor(cursor, link);
  // The host is notified on a change, not on each mouse move. Leaving a link reports an empty
  // string.
  if (link != FHoveredLink) {
    FHoveredLink = link;
    if (OnLinkHover)
      OnLinkHover(this, link);
  }
}

// ---------------------------------------------------------------------------------------------
// Fragment navigation

namespace {

// Percent-decoding of a fragment identifier as UTF-8; false for a broken escape or bytes that are
// not UTF-8.
bool DecodeFragmentIdentifier(const QString &AText, QString &AResult)
{
  // Works on bytes because an escape encodes a byte, not a character: %C3%A9 is two escapes but
  // the single letter é.
  const QByteArray utf8 = AText.toUtf8();
  QByteArray bytes;
  bytes.reserve(utf8.size());
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const char c = utf8.at(i);
    if (c != '%') {
      bytes.append(c);
      continue;
    }
    // In "a%4" the percent sign is at index 1 and 1 + 2 reaches the size 3, so the escape is
    // incomplete. The uchar casts are required, since isxdigit is undefined for negative values.
    if (i + 2 >= utf8.size() || !std::isxdigit(uchar(utf8.at(i + 1))) || !std::isxdigit(uchar(utf8.at(i + 2))))
      return false;
    bytes.append(QByteArray::fromHex(utf8.mid(i + 1, 2)));
    // Skips the two digits; the loop's own increment steps over the percent sign.
    i += 2;
  }
  // Stateless makes a sequence cut off at the end count as an error instead of being held for a
  // later call. The error flag is valid only after the assignment, which performs the conversion.
  // AResult is written even when the result is false.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  AResult = decoder.decode(bytes);
  return !decoder.hasError();
}

bool ParseLayoutSourceId(const QString &AText, uint64_t &AValue)
{
  bool ok = false;
  AValue = AText.trimmed().toULongLong(&ok);
  return ok;
}

// The source ids of a node and its subtree as the layout stamped them.
void CollectFragmentSourceIds(THtmlNode *ANode, QSet<uint64_t> &AIds)
{
  ForEachNodePreorder(ANode, [&AIds](THtmlNode *ANodeIn) {
    if (ANodeIn->NodeId != 0)
      AIds.insert(ANodeIn->NodeId);
    if (ANodeIn->Kind == THtmlNodeKind::hnElement) {
      uint64_t id = 0;
      if (ParseLayoutSourceId(ANodeIn->Attr(u"data-kiv-layout-source-id"), id))
        AIds.insert(id);
    } else if (ANodeIn->Kind == THtmlNodeKind::hnText && ANodeIn->Parent) {
      // Text nodes have no attributes, so their stamp sits in a comment directly before them:
      // KPrefix followed by 42 yields the id 42.
      const THtmlNodeList &siblings = ANodeIn->Parent->Children;
      const int index = siblings.IndexOf(ANodeIn);
      if (index > 0 && siblings[index - 1]->Kind == THtmlNodeKind::hnComment) {
        static const QString KPrefix = QStringLiteral("kivmail-layout-text-source-id=");
        const QString comment = siblings[index - 1]->Text;
        uint64_t id = 0;
        if (comment.startsWith(KPrefix) && ParseLayoutSourceId(comment.mid(KPrefix.size()), id))
          AIds.insert(id);
      }
    }
    return true;
  });
}

} // namespace

bool THtmlViewerViewport::ScrollToHtmlFragment(const QString &AFragment)
{
  const float x = ContentScrollPosition().X;
  QString raw = AFragment;
  if (raw.startsWith(u'#'))
    raw.remove(0, 1);
  QString s;
  QString plus = raw;
  // A plus sign is part of the name, not an encoded space.
  plus.replace(u'+', QStringLiteral("%2B"));
  // A broken escape falls back to the undecoded name, so "100%" is looked up as "100%".
  if (!DecodeFragmentIdentifier(plus, s))
    s = raw;
  if (s.isEmpty()) {
    ScrollTo(x, 0);
    return true;
  }
  // Positions are looked up in FItems further down, so a document without items goes through its
  // lifecycle first.
  if (FItems.isEmpty() && !FHtml.isEmpty())
    RunDocumentLifecycle(false);

  // This tree is separate from the layout and lives until the method returns. The two are linked
  // by node ids alone, which is why the ids of the target are collected below.
  std::unique_ptr<THtmlDomDocument> doc = THtmlDomDocument::Parse(FHtml);
  THtmlNode *target = nullptr;
  if (doc) {
    // The first element in document order with an exactly matching id wins, case included.
    ForEachNodePreorder(doc->Root(), [&](THtmlNode *ANode) {
      if (target)
        return false;
      if (ANode->Kind == THtmlNodeKind::hnElement && ANode->Attributes.IndexOfName(u"id") >= 0 &&
          ANode->Attr(u"id") == s)
        target = ANode;
      return !target;
    });
    // Named anchors count only when no id matched, so an id late in the document beats an earlier
    // anchor name.
    if (!target)
      ForEachNodePreorder(doc->Root(), [&](THtmlNode *ANode) {
        if (target)
          return false;
        if (ANode->Kind == THtmlNodeKind::hnElement && ANode->TagName.compare(u"a", Qt::CaseInsensitive) == 0 &&
            ANode->Attributes.IndexOfName(u"name") >= 0 && ANode->Attr(u"name") == s)
          target = ANode;
        return !target;
      });
  }
  if (!target) {
    // "top" in any case means the start of the document, but only once no element or anchor of
    // that name was found.
    if (s.compare(u"top", Qt::CaseInsensitive) == 0) {
      ScrollTo(x, 0);
      return true;
    }
    return false;
  }

  // Scrolls to the top of whatever the node's subtree put into the layout, so an element without a
  // box of its own is still found through its text or children. Returns false without scrolling if
  // nothing was laid out.
  auto tryNode = [&](THtmlNode *ANode) {
    QSet<uint64_t> ids;
    CollectFragmentSourceIds(ANode, ids);
    float top = 0;
    if (ids.isEmpty() || !FindTopOfNodes(ids, FItems, TPointF{0, 0}, top))
      return false;
    ScrollTo(x, std::max(top, 0.0f));
    return true;
  };
  if (tryNode(target))
    return true;
  // The subtree of html or body covers the whole page, so trying those would jump to the first
  // content instead of the target.
  auto isOuterElement = [](const THtmlNode *ANode) {
    return ANode->Kind == THtmlNodeKind::hnElement && ANode->TagName.compare(u"html", Qt::CaseInsensitive) != 0 &&
           ANode->TagName.compare(u"body", Qt::CaseInsensitive) != 0;
  };
  if (target->Parent && isOuterElement(target->Parent) && tryNode(target->Parent))
    return true;
  // A target that left no box of its own: the next content after it decides.
  for (THtmlNode *node = target; node && node->Parent; node = node->Parent) {
    const THtmlNodeList &siblings = node->Parent->Children;
    for (int i = siblings.IndexOf(node) + 1; i < siblings.Count(); ++i)
      if (tryNode(siblings[i]))
        return true;
  }
  return false;
}

} // namespace kivHtml
