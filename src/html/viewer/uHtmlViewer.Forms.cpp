// Form controls in the viewer: the active control, in-place editing of single-line fields, the
// drop-down popup of selects with type-ahead, submission, interactive validation and file
// requests, and the painting of every control, the field caret, the validation bubble and the
// popup list.
//
// The viewer keeps no copy of a control's value: every step reads a fresh snapshot from the form
// state. It never submits and never opens files itself: a built submission goes to OnFormSubmit,
// a file control to OnFormFileRequest, and the host decides.
#include "html/viewer/uHtmlViewer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "html/scene/kivHtml.BoxPaint.h"
#include "html/scene/kivHtml.ScenePlacement.h"
#include "html/text/kivHtml.FontFallback.h"
#include "html/text/kivHtml.TextMeasure.h"
#include "html/text/kivHtml.TextMetrics.h"
#include "platform/fonts/FontAliases.h"

namespace kivHtml {

namespace {

using K = THtmlViewerFormControlKind;

// The popup geometry is shared by LayoutSelectPopup, HandleSelectPopupClick and PaintSelectPopup.
// All three walk the rows adding these heights, so they must change together or a click picks
// another row than the one painted under it.
constexpr float KPopupRowHeight = 25;
constexpr float KPopupHeaderHeight = 21;
constexpr int KPopupMaxRows = 8;
// The window is compared with ">", so a key typed exactly 1000 ms after the last one still extends
// the search text.
constexpr int64_t KTypeAheadWindowMs = 1000;

constexpr TAlphaColor KFocusRingColor = 0xFF1769E0u;
constexpr TAlphaColor KDefaultTextColor = 0xFF202124u;

bool IsTextLike(K AKind) { return AKind == K::hfckText || AKind == K::hfckPassword || AKind == K::hfckTextarea; }
bool IsSingleLine(K AKind) { return AKind == K::hfckText || AKind == K::hfckPassword; }
// The gate for the FField* edit state: caret, anchor and scroll are kept only for controls that
// pass here. Textareas are left out; their text is edited at its end through the form state.
bool IsWritableSingleLine(const THtmlViewerFormControlSnapshot &c)
{
  return IsSingleLine(c.Kind) && !c.Disabled && !c.ReadOnly;
}

// Form controls are drawn into layer bitmaps with opacity 1, so a control's opacity goes into
// the alpha of each colour it draws with.
TAlphaColor Faded(TAlphaColor AColor, float AOpacity)
{
  // The alpha is scaled and the RGB part kept. With 0x3D10182B and an opacity of 0.45, alpha 61
  // becomes 27.45, rounds to 27 and gives 0x1B10182B. The clamp keeps the result within 0 to 255,
  // so the shift cannot spill.
  const float a = float((AColor >> 24) & 0xFFu) * std::clamp(AOpacity, 0.0f, 1.0f);
  return (TAlphaColor(std::lround(a)) << 24) | (AColor & 0x00FFFFFFu);
}

TRectF Inflated(const TRectF &r, float d) { return {r.Left - d, r.Top - d, r.Right + d, r.Bottom + d}; }
// Left and top belong to the rectangle, right and bottom do not. Two popup rows that share an edge
// therefore never both claim a point on it; it goes to the lower row.
bool Contains(const TRectF &r, TPointF p) { return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom; }

// Both halves of a surrogate pair count as word characters, so the word walks below never stop in
// the middle of a pair.
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c.isSurrogate(); }

// Moves one character back without landing inside a surrogate pair. In a text of one letter
// followed by an emoji (size 3), position 3 goes to 2, sees the pair and ends at 1. Position 0
// stays at 0.
int StepBack(const QString &s, int p)
{
  if (p <= 0)
    return 0;
  --p;
  if (p > 0 && s.at(p).isLowSurrogate() && s.at(p - 1).isHighSurrogate())
    --p;
  return p;
}

// The mirror of StepBack: from position 1 in the same three-unit text it goes to 2, finds itself
// between the halves and ends at 3. At the end it returns the size.
int StepForward(const QString &s, int p)
{
  if (p >= s.size())
    return int(s.size());
  ++p;
  if (p < s.size() && s.at(p).isLowSurrogate() && s.at(p - 1).isHighSurrogate())
    ++p;
  return p;
}

// Skips separators first and the word after them, so it ends at a word's start. In "foo bar" with
// two trailing spaces, position 9 goes to 7 over the spaces and then to 4.
int WordBack(const QString &s, int p)
{
  while (p > 0 && !IsWordChar(s.at(p - 1)))
    --p;
  while (p > 0 && IsWordChar(s.at(p - 1)))
    --p;
  return p;
}

// Ends behind a word, not at the start of the next one: in "foo bar" position 0 goes to 3, and
// position 3 skips the space and goes to 7.
int WordForward(const QString &s, int p)
{
  while (p < s.size() && !IsWordChar(s.at(p)))
    ++p;
  while (p < s.size() && IsWordChar(s.at(p)))
    ++p;
  return p;
}

// A position that lies between the two halves of a surrogate pair.
bool SplitsPair(const QString &s, int p)
{
  return p > 0 && p < s.size() && s.at(p - 1).isHighSurrogate() && s.at(p).isLowSurrogate();
}

bool IsEnterKey(int AKey) { return AKey == Qt::Key_Return || AKey == Qt::Key_Enter; }

// Painting, caret placement and hit testing all take the size from here, with a floor of 11 before
// normalising. A size computed elsewhere would put the caret beside the glyphs.
float ControlFontSize(const THtmlPaintItem &AItem) { return NormalizeFontSizePx(std::max(AItem.FontSize, 11.0f)); }

// The item's family for the canvas and the measurer; empty when the item names none.
QString ControlFontFamily(const THtmlPaintItem &AItem)
{
  const QString family = AItem.FontFamily.trimmed();
  return family.isEmpty() ? QString() : CanonicalFontFamily(family);
}

// The canvas gets the family the measurer resolves the item's list to for AText (carets and
// selections are measured that way); the list itself would be read by the canvas's own font
// lookup, which maps generic and unknown names to other faces.
void SetControlFont(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem, const QString &AText)
{
  ACanvas.SetFontSize(ControlFontSize(AItem));
  ACanvas.SetFontStyles(AItem.FontStyles);
  const QString family = ControlFontFamily(AItem);
  if (family.isEmpty())
    return;
  const QString resolved = ResolveTextFontFamily(family, AText);
  // If the resolver returns only blanks, the canvas keeps the family it already had.
  if (!resolved.trimmed().isEmpty())
    ACanvas.SetFontFamily(resolved);
}

// The family of the viewer's own texts (bubble, popup list).
QString UiFontFamily() { return FontFamilyFor(DefaultUiFontFamily()); }

TAlphaColor ItemTextColor(const THtmlPaintItem &AItem) { return AItem.FontColor == 0 ? KDefaultTextColor : AItem.FontColor; }

// Whether option AIndex starts a group in a list whose first shown row is AFirstVisible.
bool StartsGroup(const THtmlViewerFormControlSnapshot &c, int AIndex, int AFirstVisible)
{
  const QString &label = c.Options.at(AIndex).GroupLabel;
  if (label.isEmpty())
    return false;
  // The first shown row repeats its group's header even when the group began further up, so the
  // label stays readable while scrolling. The number of headers, and with it the popup height,
  // therefore depends on the scroll position. The test for index 0 also keeps the comparison below
  // from reading option -1.
  if (AIndex == AFirstVisible || AIndex == 0)
    return true;
  return label.compare(c.Options.at(AIndex - 1).GroupLabel, Qt::CaseInsensitive) != 0;
}

// Returns the option's own Index field, or -1 when nothing enabled is selected.
// ResetSelectPopupState uses it to put the active option back.
int FirstSelectedEnabledOption(const THtmlViewerFormControlSnapshot &c)
{
  for (const THtmlViewerFormOptionSnapshot &o : c.Options)
    if (o.Selected && !o.Disabled)
      return o.Index;
  return -1;
}

// AHasText tells an empty text from no text at all. Pasting an empty text still replaces the
// selection, while a clipboard without text leaves the field alone.
QString ClipboardText(bool &AHasText)
{
  AHasText = false;
  QClipboard *clip = QGuiApplication::clipboard();
  if (!clip)
    return QString();
  const QMimeData *data = clip->mimeData();
  if (!data || !data->hasText())
    return QString();
  AHasText = true;
  return data->text();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The popup window and its surface.

class THtmlViewerSelectPopup : public QWidget {
public:
  // A frameless top-level popup whose single child, the surface, takes the keys and clicks and
  // does the painting. The viewport is the Qt parent and so owns the window; the window in turn
  // owns the surface.
  explicit THtmlViewerSelectPopup(THtmlViewerViewport *AViewport)
      : QWidget(AViewport, Qt::Popup | Qt::FramelessWindowHint), FViewport(AViewport)
  {
    // The window outlives its closing: LayoutSelectPopup creates it once and later openings reuse
    // the same object through FSelectPopup.
    setAttribute(Qt::WA_DeleteOnClose, false);
    FSurface = new THtmlViewerSelectPopupSurface(this, AViewport);
  }
  THtmlViewerSelectPopupSurface *Surface() const { return FSurface; }
  // Set while the viewport itself closes the popup, so that hideEvent tells a close by the
  // window system (a press outside) from the viewport's own.
  bool ClosingByViewport = false;

protected:
  void resizeEvent(QResizeEvent *AEvent) override
  {
    QWidget::resizeEvent(AEvent);
    // The surface fills the whole window, so its width is the popup width in both the click test
    // and the painting.
    FSurface->setGeometry(rect());
  }
  void hideEvent(QHideEvent *AEvent) override
  {
    QWidget::hideEvent(AEvent);
    // A close that did not come from CloseSelectPopup must still reset the viewport's state.
    // Otherwise FOpenSelectNodeId would name a select as open with no window on screen, and the
    // next activation would toggle it shut.
    if (!ClosingByViewport)
      FViewport->SelectPopupHidden();
  }

private:
  THtmlViewerViewport *FViewport;
  THtmlViewerSelectPopupSurface *FSurface;
};

THtmlViewerSelectPopupSurface::THtmlViewerSelectPopupSurface(QWidget *AParent, THtmlViewerViewport *AViewport)
    : QWidget(AParent), FViewport(AViewport)
{
  setFocusPolicy(Qt::ClickFocus);
  // The attribute tells Qt not to erase the background, so paintEvent has to cover every pixel
  // itself. That is why it fills with white before it checks for the viewport.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void THtmlViewerSelectPopupSurface::keyPressEvent(QKeyEvent *AEvent)
{
  if (!FViewport) {
    QWidget::keyPressEvent(AEvent);
    return;
  }
  int key = AEvent->key();
  const QString text = AEvent->text();
  // Only a text of exactly one UTF-16 unit becomes a key character. Anything longer arrives as a
  // null QChar, which fails the handler's "ch >= 32" tests, while the key code is still looked at.
  QChar keyChar = text.size() == 1 ? text.at(0) : QChar();
  // The handler takes the key by reference and zeroes it when used, so it gets local copies. The
  // popup window has the keyboard while open, which is why its keys are passed to the same handler
  // as the viewport's.
  if (FViewport->HandleFormControlKey(key, keyChar, AEvent->modifiers()))
    AEvent->accept();
  else
    QWidget::keyPressEvent(AEvent);
}

void THtmlViewerSelectPopupSurface::mousePressEvent(QMouseEvent *AEvent)
{
  QWidget::mousePressEvent(AEvent);
  if (FViewport && AEvent->button() == Qt::LeftButton) {
    const QPointF p = AEvent->position();
    FViewport->HandleSelectPopupClick({float(p.x()), float(p.y())});
  }
}

void THtmlViewerSelectPopupSurface::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (!FViewport)
    return;
  THtmlQtCanvas canvas(painter);
  FViewport->PaintSelectPopup(canvas, float(width()), float(height()));
}

QWidget *THtmlViewerViewport::SelectPopup() const { return FSelectPopup; }

// ---------------------------------------------------------------------------------------------
// Hit tests and public queries.

bool THtmlViewerViewport::FindFormControlAt(TPointF APoint, uint64_t &ANodeId) const
{
  // APoint is in document coordinates, like the item rectangles. The search runs from the end of
  // FItems, so where controls overlap the later item wins. Hidden items and items without a source
  // node cannot be hit.
  ANodeId = 0;
  for (qsizetype i = FItems.size() - 1; i >= 0; --i) {
    const THtmlPaintItem &item = FItems.at(i);
    if (item.FormControlKind == K::hfckNone || item.SourceNodeId == 0 || item.VisibilityHidden)
      continue;
    if (Contains(item.Rect, APoint)) {
      ANodeId = item.SourceNodeId;
      return true;
    }
  }
  return false;
}

// Finds the item by node with the same filter and the same backward order as the hit test. AItem
// is written only on success, so a caller that ignores the result keeps what it passed in.
bool THtmlViewerViewport::FindFormControlItem(uint64_t ANodeId, THtmlPaintItem &AItem) const
{
  if (ANodeId == 0)
    return false;
  for (qsizetype i = FItems.size() - 1; i >= 0; --i) {
    const THtmlPaintItem &item = FItems.at(i);
    if (item.FormControlKind != K::hfckNone && !item.VisibilityHidden && item.SourceNodeId == ANodeId) {
      AItem = item;
      return true;
    }
  }
  return false;
}

bool THtmlViewerViewport::TryGetFormControlAt(TPointF APoint, THtmlViewerFormControlSnapshot &AControl) const
{
  AControl = {};
  uint64_t node = 0;
  // Success needs both a visible item under the point and a control the form state knows for its
  // node.
  return FFormState && FindFormControlAt(APoint, node) && FFormState->TryGetControl(node, AControl);
}

bool THtmlViewerViewport::TryGetFirstFormControl(THtmlViewerFormControlKinds AKinds,
                                                 THtmlViewerFormControlSnapshot &AControl, TPointF &APoint) const
{
  // Searches FItems from the front, unlike the hit test. An empty set of kinds accepts any kind,
  // and disabled controls are skipped. APoint is the centre of the item's rectangle: 10 to 110 by
  // 20 to 40 gives (60, 30).
  AControl = {};
  APoint = {};
  if (!FFormState)
    return false;
  for (const THtmlPaintItem &item : std::as_const(FItems)) {
    if (item.FormControlKind == K::hfckNone || item.SourceNodeId == 0 || item.VisibilityHidden)
      continue;
    if (!AKinds.IsEmpty() && !AKinds.Contains(item.FormControlKind))
      continue;
    THtmlViewerFormControlSnapshot c;
    if (!FFormState->TryGetControl(item.SourceNodeId, c) || c.Disabled)
      continue;
    AControl = c;
    APoint = {(item.Rect.Left + item.Rect.Right) / 2, (item.Rect.Top + item.Rect.Bottom) / 2};
    return true;
  }
  return false;
}

bool THtmlViewerViewport::SetFormControlValue(uint64_t ANodeId, const QString &AValue)
{
  if (!FFormState || !FFormState->SetControlValue(ANodeId, AValue))
    return false;
  // A new value makes the reported message out of date, so the bubble is withdrawn. When the form
  // state refuses the value, bubble and layers stay as they are. The option and file setters below
  // follow the same rule.
  FReportedFormControlNodeId = 0;
  MarkAllLayersDirty();
  InvalidateCanvas();
  return true;
}

bool THtmlViewerViewport::SetFormControlCustomValidity(uint64_t ANodeId, const QString &AMessage)
{
  if (!FFormState || !FFormState->SetCustomValidity(ANodeId, AMessage))
    return false;
  // Only clearing the message of the reported control withdraws its bubble. A new non-empty
  // message keeps it, and the next painting shows the new text because the message is read from a
  // fresh snapshot.
  if (ANodeId == FReportedFormControlNodeId && AMessage.isEmpty())
    FReportedFormControlNodeId = 0;
  MarkAllLayersDirty();
  InvalidateCanvas();
  return true;
}

bool THtmlViewerViewport::SelectFormControlOption(uint64_t ANodeId, int AOptionIndex, bool AToggle, bool AExtend,
                                                  bool AAdditive)
{
  if (!FFormState || !FFormState->SelectOption(ANodeId, AOptionIndex, AToggle, AExtend, AAdditive))
    return false;
  FReportedFormControlNodeId = 0;
  MarkAllLayersDirty();
  InvalidateCanvas();
  return true;
}

bool THtmlViewerViewport::SetFormControlFiles(uint64_t ANodeId, const QList<THtmlViewerFormFile> &AFiles)
{
  if (!FFormState || !FFormState->SetControlFiles(ANodeId, AFiles))
    return false;
  FReportedFormControlNodeId = 0;
  MarkAllLayersDirty();
  InvalidateCanvas();
  return true;
}

bool THtmlViewerViewport::SetFormControlFile(uint64_t ANodeId, const QString &AFileName, const QString &AContentType,
                                             const QByteArray &AData)
{
  if (!FFormState || !FFormState->SetControlFile(ANodeId, AFileName, AContentType, AData))
    return false;
  FReportedFormControlNodeId = 0;
  MarkAllLayersDirty();
  InvalidateCanvas();
  return true;
}

// No modifiers are passed, so a point in a list box makes a plain selection, without extending or
// toggling.
bool THtmlViewerViewport::ActivateFormControlAt(TPointF APoint) { return ActivateFormControlAtPoint(APoint, {}); }

int THtmlViewerViewport::ScriptStartupDispatchCount() const
{
  return FFormState ? FFormState->ScriptStartupDispatchCount() : 0;
}

bool THtmlViewerViewport::TryGetScriptStartupDispatch(int AIndex, THtmlViewerDomEventResult &AResult) const
{
  return FFormState && FFormState->TryGetScriptStartupDispatch(AIndex, AResult);
}

bool THtmlViewerViewport::TryGetFormValidationMessage(THtmlViewerFormControlSnapshot &AControl, TRectF &ABounds) const
{
  AControl = {};
  ABounds = {};
  if (!FFormState || FReportedFormControlNodeId == 0)
    return false;
  THtmlViewerFormControlSnapshot c;
  // Validity is checked again on each call, so the bubble disappears as soon as the control
  // becomes valid, even while FReportedFormControlNodeId still names it. Both results stay cleared
  // unless every step succeeds.
  if (!FFormState->TryGetControl(FReportedFormControlNodeId, c) || c.Valid || c.ValidationMessage.isEmpty())
    return false;
  TRectF r;
  if (!GetValidationBubbleRect(c.ValidationMessage, c.NodeId, r))
    return false;
  AControl = c;
  ABounds = r;
  return true;
}

bool THtmlViewerViewport::DispatchFormControlKeyInput(int &AKey, QChar &AKeyChar, Qt::KeyboardModifiers AShift)
{
  return HandleFormControlKey(AKey, AKeyChar, AShift);
}

bool THtmlViewerViewport::IsFormSelectPopupOpen(uint64_t ANodeId) const
{
  // Zero for ANodeId asks whether any select is open.
  return FOpenSelectNodeId != 0 && (ANodeId == 0 || ANodeId == FOpenSelectNodeId);
}

bool THtmlViewerViewport::ActivateOpenFormSelectOption(int AOptionIndex)
{
  // A refused option leaves the popup open. On success the popup is closed after the selection, so
  // that the reset finds the new option as the selected one and keeps it active.
  if (!FFormState || FOpenSelectNodeId == 0 ||
      !FFormState->SelectOption(FOpenSelectNodeId, AOptionIndex, false, false, false))
    return false;
  CloseSelectPopup(true);
  return true;
}

bool THtmlViewerViewport::HasFocusedEditableFormField() const
{
  // Needs real keyboard focus on the canvas as well as an active control, and is false while
  // FEditable is set. Textareas count here, although they have no FField* state.
  // PaintFormFieldCaret relies on this check, including the one for FFormState.
  if (FEditable || FActiveFormControlNodeId == 0 || !FCanvas || !FCanvas->hasFocus() || !FFormState)
    return false;
  THtmlViewerFormControlSnapshot c;
  return FFormState->TryGetControl(FActiveFormControlNodeId, c) && IsTextLike(c.Kind) && !c.Disabled && !c.ReadOnly;
}

// ---------------------------------------------------------------------------------------------
// The active control and the pointer.

void THtmlViewerViewport::SetActiveFormControl(uint64_t ANodeId)
{
  // Activating the same control again changes nothing, so a second click in a field keeps its
  // caret, selection and scroll.
  if (ANodeId == FActiveFormControlNodeId)
    return;
  // The control being left commits its change before the switch. This also happens ahead of a
  // submission started by clicking a button, because ActivateFormControlAtPoint calls this method
  // first.
  if (FActiveFormControlNodeId != 0 && FFormState)
    FFormState->CommitControlChange(FActiveFormControlNodeId);
  FActiveFormControlNodeId = ANodeId;
  // Zero marks the edit state as belonging to no field. The next SyncFieldState then starts afresh
  // with the caret at the end.
  FFieldNodeId = 0;
  FFieldDragging = false;
  ResetCaretBlink();
  MarkAllLayersDirty();
  InvalidateCanvas();
}

bool THtmlViewerViewport::SyncFieldState(THtmlViewerFormControlSnapshot &AControl)
{
  // Must run before the FField* members are used. It fills AControl with a fresh snapshot and
  // fails when the active control is not a writable single-line field; callers then stop.
  if (!FFormState || FActiveFormControlNodeId == 0 || !FFormState->TryGetControl(FActiveFormControlNodeId, AControl) ||
      !IsWritableSingleLine(AControl))
    return false;
  const int length = int(AControl.EditValue.size());
  if (FFieldNodeId != AControl.NodeId) {
    FFieldNodeId = AControl.NodeId;
    FFieldCaret = FFieldAnchor = length;
    FFieldScroll = 0;
  }
  // The value can change between two calls, for example through SetFormControlValue, so the
  // positions are brought back into range each time. With the caret at 8 and a value now 3 long,
  // it moves to 3.
  FFieldCaret = std::clamp(FFieldCaret, 0, length);
  FFieldAnchor = std::clamp(FFieldAnchor, 0, length);
  return true;
}

void THtmlViewerViewport::FieldMouseDown(float AX, Qt::KeyboardModifiers AShift, bool ADoubleClick)
{
  FFieldDragging = false;
  THtmlViewerFormControlSnapshot c;
  if (!SyncFieldState(c))
    return;
  // FieldCaretIndexAt looks up the control by FFieldNodeId, so it gives a meaningful position only
  // after SyncFieldState has set that.
  const int index = FieldCaretIndexAt(AX);
  const QString &value = c.EditValue;
  if (ADoubleClick) {
    // A password is selected whole: stopping at word boundaries would show where the hidden text
    // has its separators.
    if (c.Kind == K::hfckPassword) {
      FFieldAnchor = 0;
      FFieldCaret = int(value.size());
    } else {
      // Grows in both directions from the clicked position: in "foo bar" position 5 selects 4 to
      // 7. Between two separators neither loop moves and the selection is empty.
      int start = index, end = index;
      while (start > 0 && IsWordChar(value.at(start - 1)))
        --start;
      while (end < value.size() && IsWordChar(value.at(end)))
        ++end;
      FFieldAnchor = start;
      FFieldCaret = end;
    }
  } else {
    FFieldCaret = index;
    // With Shift the anchor stays, so the click extends the selection from there. Only this
    // single-click branch starts a drag; a double click leaves FFieldDragging off.
    if (!AShift.testFlag(Qt::ShiftModifier))
      FFieldAnchor = index;
    FFieldDragging = true;
  }
  ResetCaretBlink();
  MarkAllLayersDirty();
  InvalidateCanvas();
}

void THtmlViewerViewport::FieldMouseMove(float AX)
{
  if (!FFieldDragging)
    return;
  THtmlViewerFormControlSnapshot c;
  // The field may have become read-only, disabled or inactive during the drag, which ends the
  // drag.
  if (!SyncFieldState(c)) {
    FFieldDragging = false;
    return;
  }
  const int index = FieldCaretIndexAt(AX);
  if (index == FFieldCaret)
    return;
  // Only the caret follows the pointer. The anchor stays where the press put it, and the span
  // between them is the selection.
  FFieldCaret = index;
  MarkAllLayersDirty();
  InvalidateCanvas();
}

int THtmlViewerViewport::FieldCaretIndexAt(float AX)
{
  THtmlViewerFormControlSnapshot c;
  THtmlPaintItem item;
  if (!FFormState || !FFormState->TryGetControl(FFieldNodeId, c) || !FindFormControlItem(FFieldNodeId, item))
    return 0;
  // Turns the document position into one within the unscrolled text. With AX 120, an inner left
  // edge of 20 and a scroll of 30, x is 130.
  const float x = AX - GetFieldInnerRect(item).Left + FFieldScroll;
  const QString &text = c.DisplayText;
  // The displayed text of a password need not show where the value has surrogate pairs, so the
  // split test below also looks at EditValue.
  const QString &pairs = c.Kind == K::hfckPassword ? c.EditValue : text;
  // Prefix widths grow with the position, so the nearest one is found by bisection instead of
  // measuring every prefix of a long value.
  int lo = 0, hi = int(text.size());
  // Ends with lo as the shortest prefix at least x wide, or as the full length when x lies beyond
  // the text.
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (MeasureFieldText(item, text.left(mid)) < x)
      lo = mid + 1;
    else
      hi = mid;
  }
  auto valid = [&](int p) { return p >= 0 && p <= text.size() && !SplitsPair(pairs, p) && !SplitsPair(text, p); };
  int best = -1;
  float bestDistance = 0;
  // The nearest boundary may lie on either side of lo, and some candidates may split a pair, so a
  // few neighbours are compared. With characters 8 wide and x at 21, lo is 3; positions 1 to 4 are
  // 13, 5, 3 and 11 away, so 3 wins. On a tie the lower position is kept.
  for (int p = std::max(lo - 2, 0); p <= std::min(lo + 1, int(text.size())); ++p) {
    if (!valid(p))
      continue;
    const float d = std::fabs(MeasureFieldText(item, text.left(p)) - x);
    if (best < 0 || d < bestDistance) {
      best = p;
      bestDistance = d;
    }
  }
  // The result indexes EditValue, while the search ran over DisplayText. Where the displayed text
  // is longer, as when something is shown for an empty value, the position is cut to the value's
  // length.
  return std::clamp(std::max(best, 0), 0, int(c.EditValue.size()));
}

bool THtmlViewerViewport::ActivateFormControlAtPoint(TPointF APoint, Qt::KeyboardModifiers AShift)
{
  uint64_t node = 0;
  THtmlViewerFormControlSnapshot c;
  if (!FFormState || !FindFormControlAt(APoint, node) || !FFormState->TryGetControl(node, c))
    return false;
  // Activating any control takes down the bubble; a submission started further down may set it
  // again.
  FReportedFormControlNodeId = 0;
  // Another select's popup is closed without handing focus to the canvas. The popup of the same
  // select is left for OpenSelectPopup, which toggles it.
  if (FOpenSelectNodeId != 0 && FOpenSelectNodeId != node)
    CloseSelectPopup(false);
  SetActiveFormControl(node);

  if (c.Kind == K::hfckSelect && !c.ListBox)
    return OpenSelectPopup(node);

  THtmlPaintItem item;
  FindFormControlItem(node, item);
  if (c.Kind == K::hfckSelect) {
    // The same row height as in PaintFormControl, which leaves 2 pixels free at the top and
    // bottom. A height of 84 with 4 visible rows gives 20; a click 45 below the top falls in row
    // 2, and with TopOptionIndex 3 that is option 5.
    const float rowHeight = std::max((item.Rect.Height() - 4) / float(std::max(c.VisibleOptionCount, 1)), 1.0f);
    const int option = int(std::trunc((APoint.Y - item.Rect.Top - 2) / rowHeight)) + c.TopOptionIndex;
    if (option >= 0 && option < c.Options.size()) {
      const bool ctrl = AShift.testFlag(Qt::ControlModifier);
      // Ctrl sets both the toggle and the additive flag, Shift the extending one. A plain click
      // passes none of them.
      FFormState->SelectOption(node, option, ctrl, AShift.testFlag(Qt::ShiftModifier), ctrl);
    }
    MarkAllLayersDirty();
    InvalidateCanvas();
    return true;
  }

  THtmlViewerFormActivation activation = THtmlViewerFormActivation::hfaNone;
  if (FFormState->ActivateControl(node, activation)) {
    if (activation == THtmlViewerFormActivation::hfaSubmit) {
      int x = 0, y = 0;
      // Only an image button sends a click position, counted from the item's top-left corner and
      // never below zero. Other submitters send 0, 0.
      if (c.Kind == K::hfckImageSubmit) {
        x = int(std::trunc(std::max(APoint.X - item.Rect.Left, 0.0f)));
        y = int(std::trunc(std::max(APoint.Y - item.Rect.Top, 0.0f)));
      }
      SubmitForm(node, x, y);
    } else if (activation == THtmlViewerFormActivation::hfaRequestFile) {
      RequestFormFile(node);
    }
  }
  MarkAllLayersDirty();
  InvalidateCanvas();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Submission, validation and files.

void THtmlViewerViewport::FinishSubmission(uint64_t ASubmitter, bool ABuilt,
                                           const THtmlViewerFormSubmission &ASubmission)
{
  // A submission that could not be built goes no further: the invalid controls are reported and
  // neither the submit event nor the host callback runs.
  if (!ABuilt) {
    ReportFormValidity(ASubmitter);
    return;
  }
  FReportedFormControlNodeId = 0;
  THtmlViewerDomEventResult result;
  const bool dispatched = FFormState->DispatchScriptEvent(QStringLiteral("submit"), ASubmission.FormNodeId, true,
                                                          true, result);
  // A script can stop the submission by preventing the default action. When the event was not
  // dispatched, DefaultPrevented is not consulted and the host gets the submission.
  if (!(dispatched && result.DefaultPrevented) && OnFormSubmit)
    OnFormSubmit(this, ASubmission);
}

void THtmlViewerViewport::SubmitForm(uint64_t ASubmitter, int AX, int AY)
{
  if (!FFormState)
    return;
  THtmlViewerFormSubmission submission;
  const bool built = FFormState->BuildSubmission(ASubmitter, QString(), submission, AX, AY);
  FinishSubmission(ASubmitter, built, submission);
}

void THtmlViewerViewport::SubmitFormImplicitly(uint64_t AControl)
{
  if (!FFormState)
    return;
  // The field keeps the focus, so SetActiveFormControl has not committed its edit. It is committed
  // here, before the submission is built.
  FFormState->CommitControlChange(AControl);
  THtmlViewerFormSubmission submission;
  const bool built = FFormState->BuildImplicitSubmission(AControl, QString(), submission);
  FinishSubmission(AControl, built, submission);
}

void THtmlViewerViewport::ReportFormValidity(uint64_t ASubmitter)
{
  FReportedFormControlNodeId = 0;
  if (!FFormState)
    return;
  // The loop runs over its own list of snapshots, so the script and host handlers may change form
  // state without disturbing the iteration.
  const QList<THtmlViewerFormControlSnapshot> invalid = FFormState->GetInvalidControls(ASubmitter);
  uint64_t reported = 0;
  for (const THtmlViewerFormControlSnapshot &control : invalid) {
    THtmlViewerDomEventResult result;
    const bool prevented =
        FFormState->DispatchScriptEvent(QStringLiteral("invalid"), control.NodeId, false, true, result) &&
        result.DefaultPrevented;
    // The script handler may just have changed the control, so the host is shown a new snapshot.
    // The old one serves only if the control can no longer be read.
    THtmlViewerFormControlSnapshot fresh;
    if (!FFormState->TryGetControl(control.NodeId, fresh))
      fresh = control;
    bool preventDefault = false;
    if (OnFormInvalid)
      OnFormInvalid(this, fresh, preventDefault);
    // Each invalid control gets its event, but only the first whose default nobody prevented is
    // reported. If the first of three is prevented, the second gets the bubble and the third still
    // gets its events. If all are prevented, no bubble appears.
    if (reported == 0 && !prevented && !preventDefault)
      reported = control.NodeId;
  }
  if (reported != 0) {
    // Activating the control does not clear the reported id, so the bubble survives the change of
    // the active control.
    FReportedFormControlNodeId = reported;
    SetActiveFormControl(reported);
    THtmlPaintItem item;
    THtmlViewerFormControlSnapshot c;
    TRectF bubble;
    if (FindFormControlItem(reported, item) && FFormState->TryGetControl(reported, c) &&
        GetValidationBubbleRect(c.ValidationMessage, reported, bubble)) {
      const TPointF scroll = ContentScrollPosition();
      // Scrolls only when part of the bubble is outside the view, and then puts the control 12
      // pixels below the top: an item at 500 scrolls to 488, one at 8 to 0.
      if (bubble.Top < scroll.Y || bubble.Bottom > scroll.Y + ViewportHeight())
        ScrollTo(scroll.X, std::max(item.Rect.Top - 12, 0.0f));
    }
  }
  MarkAllLayersDirty();
  InvalidateCanvas();
}

void THtmlViewerViewport::RequestFormFile(uint64_t ANodeId)
{
  THtmlViewerFormControlSnapshot c;
  // Checked here because both activation and the Enter key lead to this method. Without a host
  // callback nothing happens.
  if (!OnFormFileRequest || !FFormState || !FFormState->TryGetControl(ANodeId, c) || c.Kind != K::hfckFile ||
      c.Disabled)
    return;
  OnFormFileRequest(this, c);
}

bool THtmlViewerViewport::MoveToAdjacentFormControl(uint64_t ANodeId, bool ABackwards)
{
  THtmlViewerFormControlSnapshot next;
  // With no neighbour in that direction the active control stays as it is, uncommitted.
  if (!FFormState || !FFormState->TryGetAdjacentControl(ANodeId, ABackwards, next))
    return false;
  SetActiveFormControl(next.NodeId);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Keys.

bool THtmlViewerViewport::HandleFormControlKey(int &AKey, QChar &AKeyChar, Qt::KeyboardModifiers AShift)
{
  // The order of the branches below decides who gets a key: the open popup, then closed selects
  // and list boxes, then the single-line editor, then the general keys. A branch moved up or down
  // can take keys meant for another.
  THtmlViewerFormControlSnapshot c;
  if (!FFormState || FActiveFormControlNodeId == 0 || !FFormState->TryGetControl(FActiveFormControlNodeId, c))
    return false;
  FReportedFormControlNodeId = 0;
  if (FOpenSelectNodeId != 0 && FOpenSelectNodeId != c.NodeId)
    CloseSelectPopup(false);

  int key = AKey;
  bool shift = AShift.testFlag(Qt::ShiftModifier);
  // Qt reports Shift+Tab as a key of its own. It is turned back into Tab with Shift so that the
  // branches need to test only one form.
  if (key == Qt::Key_Backtab) {
    key = Qt::Key_Tab;
    shift = true;
  }
  const bool ctrl = AShift.testFlag(Qt::ControlModifier);
  const bool alt = AShift.testFlag(Qt::AltModifier);
  const ushort ch = AKeyChar.unicode();
  const uint64_t node = c.NodeId;
  bool handled = false;

  auto navigation = [](int AKeyCode, THtmlViewerFormSelectNavigation &ANav) {
    switch (AKeyCode) {
    case Qt::Key_PageUp: ANav = THtmlViewerFormSelectNavigation::hfsnPagePrevious; return true;
    case Qt::Key_PageDown: ANav = THtmlViewerFormSelectNavigation::hfsnPageNext; return true;
    case Qt::Key_End: ANav = THtmlViewerFormSelectNavigation::hfsnLast; return true;
    case Qt::Key_Home: ANav = THtmlViewerFormSelectNavigation::hfsnFirst; return true;
    case Qt::Key_Up: ANav = THtmlViewerFormSelectNavigation::hfsnPrevious; return true;
    case Qt::Key_Down: ANav = THtmlViewerFormSelectNavigation::hfsnNext; return true;
    default: return false;
    }
  };
  // Activation alone is enough for a checkbox or radio button. For the other kinds it reports what
  // must follow, which is done here. The keyboard has no click position, hence 0, 0.
  auto activateAndFollow = [&]() {
    THtmlViewerFormActivation activation = THtmlViewerFormActivation::hfaNone;
    if (!FFormState->ActivateControl(node, activation))
      return;
    if (activation == THtmlViewerFormActivation::hfaSubmit)
      SubmitForm(node, 0, 0);
    else if (activation == THtmlViewerFormActivation::hfaRequestFile)
      RequestFormFile(node);
  };

  THtmlViewerFormSelectNavigation nav{};
  if (c.Kind == K::hfckSelect && FOpenSelectNodeId == node) {
    if (key == Qt::Key_Escape) {
      CloseSelectPopup(true);
      handled = true;
    } else if (key == Qt::Key_Tab) {
      // Leaving with Tab takes over the active option before it moves on. The canvas does not get
      // focus explicitly, unlike when closing with Enter or Escape.
      FFormState->SelectOption(node, c.ActiveOptionIndex, false, false, false);
      CloseSelectPopup(false);
      MoveToAdjacentFormControl(node, shift);
      handled = true;
    } else if (IsEnterKey(key) || key == Qt::Key_Space || (alt && key == Qt::Key_Up)) {
      // The option is selected before the popup closes, because closing makes the first selected
      // enabled option active again. Escape above skips the selection, and so the active option
      // falls back to the earlier choice.
      FFormState->SelectOption(node, c.ActiveOptionIndex, false, false, false);
      CloseSelectPopup(true);
      handled = true;
    } else if (navigation(key, nav)) {
      FFormState->NavigateSelect(node, nav, false, true);
      THtmlViewerFormControlSnapshot moved;
      if (FFormState->TryGetControl(node, moved)) {
        // Moving the active option may scroll the list, and other rows may show a different number
        // of group headers. The scroll is therefore adjusted first and the window sized and placed
        // from it.
        ClampSelectPopupScroll(moved);
        LayoutSelectPopup(moved);
      }
      handled = true;
    } else if (!ctrl && ch >= 32) {
      handled = HandleSelectTypeAhead(c, AKeyChar);
    }
  } else if (c.Kind == K::hfckSelect && !c.ListBox &&
             (IsEnterKey(key) || key == Qt::Key_Space || (alt && key == Qt::Key_Down))) {
    // Tested ahead of the navigation branch, which would otherwise take Alt+Down as a step to the
    // next option. The key counts as handled even if the select is disabled or empty and nothing
    // opens.
    OpenSelectPopup(node);
    handled = true;
  } else if (c.Kind == K::hfckSelect && c.Multiple && ctrl && (key == Qt::Key_A || ch == u'a' || ch == u'A')) {
    FFormState->SelectAllOptions(node);
    handled = true;
  } else if (c.Kind == K::hfckSelect && navigation(key, nav)) {
    FFormState->NavigateSelect(node, nav, shift, ctrl);
    handled = true;
  } else if (c.Kind == K::hfckSelect && c.ListBox && key == Qt::Key_Space) {
    // Must come before the type-ahead branch, which accepts every character from 32 on and would
    // treat the space as search text.
    if (c.Multiple)
      FFormState->ToggleActiveSelectOption(node);
    else
      FFormState->SelectOption(node, c.ActiveOptionIndex, false, false, false);
    handled = true;
  } else if (IsWritableSingleLine(c) && FieldKeyDown(key, AKeyChar, AShift, c)) {
    // Keys the field editor declines, such as Enter and Tab, go on to the branches below. The call
    // also refreshes c, since SyncFieldState fills it again.
    handled = true;
  } else if (c.Kind == K::hfckTextarea && !c.Disabled && !c.ReadOnly && ctrl && key == Qt::Key_V) {
    // Text is added at the end, and unlike in ReplaceFieldSelection its line breaks are kept.
    bool hasText = false;
    const QString text = ClipboardText(hasText);
    if (hasText)
      FFormState->AppendControlText(node, text);
    handled = true;
  } else if (ctrl) {
    // No Ctrl combination gets past this point; those not claimed above are left to the caller.
    handled = false;
  } else if (c.Kind == K::hfckSelect && ch >= 32) {
    handled = HandleSelectTypeAhead(c, AKeyChar);
  } else if (key == Qt::Key_Tab) {
    MoveToAdjacentFormControl(node, shift);
    handled = true;
  } else if (key == Qt::Key_Backspace) {
    if (IsTextLike(c.Kind)) {
      // Writable single-line fields were already served by FieldKeyDown. What remains is edited
      // from the end of the value, as there is no caret position for it.
      FFormState->DeleteLastControlCharacter(node);
      handled = true;
    }
  } else if (key == Qt::Key_Delete) {
    // Nothing follows the end of the text, so Delete changes nothing, but text controls still use
    // up the key.
    handled = IsTextLike(c.Kind);
  } else if (IsEnterKey(key)) {
    switch (c.Kind) {
    case K::hfckTextarea:
      FFormState->AppendControlText(node, QStringLiteral("\n"));
      handled = true;
      break;
    case K::hfckSubmit:
    case K::hfckImageSubmit: {
      THtmlViewerFormActivation activation = THtmlViewerFormActivation::hfaNone;
      if (FFormState->ActivateControl(node, activation) && activation == THtmlViewerFormActivation::hfaSubmit)
        SubmitForm(node, 0, 0);
      handled = true;
      break;
    }
    case K::hfckText:
    case K::hfckPassword:
      // Enter in a single-line field submits by way of the field itself, not by activating a
      // button.
      SubmitFormImplicitly(node);
      handled = true;
      break;
    case K::hfckFile:
      RequestFormFile(node);
      handled = true;
      break;
    default: break;
    }
  } else if (key == Qt::Key_Space && (c.Kind == K::hfckCheckbox || c.Kind == K::hfckRadio ||
                                      c.Kind == K::hfckSubmit || c.Kind == K::hfckImageSubmit ||
                                      c.Kind == K::hfckFile)) {
    activateAndFollow();
    handled = true;
  } else if (ch >= 32 && IsTextLike(c.Kind)) {
    FFormState->AppendControlText(node, QString(AKeyChar));
    handled = true;
  }

  if (!handled)
    return false;
  // The cleared key tells the caller that the input was used. When nothing handled it, both
  // references are left as they came.
  AKey = 0;
  AKeyChar = QChar();
  MarkAllLayersDirty();
  InvalidateCanvas();
  return true;
}

void THtmlViewerViewport::SetFieldValueReplacingSelection(const THtmlViewerFormControlSnapshot &AControl,
                                                          const QString &AText)
{
  const QString &value = AControl.EditValue;
  const int start = std::min(FFieldCaret, FFieldAnchor);
  const int end = std::max(FFieldCaret, FFieldAnchor);
  QString text = AText;
  if (AControl.MaxLength >= 0) {
    // The room left once the selection is gone. With MaxLength 10, a value of 8 and 3 selected, it
    // is 10 - 5 = 5, so a 7-character paste keeps its first 5. A value already over the limit
    // leaves no room, and a negative MaxLength means no limit.
    const int room = std::max(AControl.MaxLength - int(value.size() - (end - start)), 0);
    if (text.size() > room) {
      int cut = room;
      // Never keep the first half of a pair whose second half was cut off.
      if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
      text.truncate(cut);
    }
  }
  const QString newValue = value.left(start) + text + value.mid(end);
  // An unchanged value is not written, so Backspace at the very start causes no call that sets the
  // value.
  if (newValue != value)
    FFormState->SetControlValue(AControl.NodeId, newValue);
  THtmlViewerFormControlSnapshot after;
  // The stored value is read back, as it may be shorter than the one requested. The caret goes
  // behind the inserted text but never past what is really there, and the selection collapses.
  const int length = FFormState->TryGetControl(AControl.NodeId, after) ? int(after.EditValue.size()) : 0;
  FFieldCaret = FFieldAnchor = std::min(start + int(text.size()), length);
}

bool THtmlViewerViewport::FieldKeyDown(int AKey, QChar AKeyChar, Qt::KeyboardModifiers AShift,
                                       THtmlViewerFormControlSnapshot &AControl)
{
  if (!SyncFieldState(AControl))
    return false;
  const ushort ch = AKeyChar.unicode();
  const bool ctrl = AShift.testFlag(Qt::ControlModifier);
  const bool alt = AShift.testFlag(Qt::AltModifier);
  const bool shift = AShift.testFlag(Qt::ShiftModifier);
  // AltGr arrives as Ctrl+Alt on Windows. Together with a printable character it counts as typing;
  // otherwise characters such as "@" on many layouts would be taken for shortcuts.
  const bool altGr = ctrl && alt && ch >= 32;
  const bool word = (ctrl || alt) && !altGr;
  const bool shortcut = ctrl && !altGr;
  const QString &value = AControl.EditValue;
  const int length = int(value.size());
  const int start = std::min(FFieldCaret, FFieldAnchor);
  const int end = std::max(FFieldCaret, FFieldAnchor);
  bool handled = true;

  if (shortcut && AKey == Qt::Key_A) {
    FFieldAnchor = 0;
    FFieldCaret = length;
  } else if (shortcut && (AKey == Qt::Key_C || AKey == Qt::Key_X)) {
    // A password never leaves its field.
    if (AControl.Kind != K::hfckPassword && start != end) {
      // Without a selection, or in a password, the shortcut does nothing, but it still counts as
      // handled and does not reach the caller.
      if (QClipboard *clip = QGuiApplication::clipboard())
        clip->setText(value.mid(start, end - start));
      if (AKey == Qt::Key_X)
        SetFieldValueReplacingSelection(AControl, QString());
    }
  } else if (shortcut && AKey == Qt::Key_V) {
    bool hasText = false;
    const QString text = ClipboardText(hasText);
    // Goes through ReplaceFieldSelection, because pasted text may hold line breaks that a
    // single-line field cannot take.
    if (hasText)
      ReplaceFieldSelection(text);
  } else if (AKey == Qt::Key_Home) {
    FFieldCaret = 0;
    if (!shift)
      FFieldAnchor = 0;
  } else if (AKey == Qt::Key_End) {
    FFieldCaret = length;
    if (!shift)
      FFieldAnchor = length;
  } else if (AKey == Qt::Key_Left || AKey == Qt::Key_Right) {
    const bool back = AKey == Qt::Key_Left;
    // Without Shift an arrow first collapses the selection to its edge and makes no further step:
    // with 2 to 5 selected, Left goes to 2 and Right to 5, also with the word modifier.
    if (!shift && start != end) {
      FFieldCaret = FFieldAnchor = back ? start : end;
    } else {
      FFieldCaret = back ? (word ? WordBack(value, FFieldCaret) : StepBack(value, FFieldCaret))
                         : (word ? WordForward(value, FFieldCaret) : StepForward(value, FFieldCaret));
      if (!shift)
        FFieldAnchor = FFieldCaret;
    }
  } else if (AKey == Qt::Key_Backspace || AKey == Qt::Key_Delete) {
    // With nothing selected, the anchor is moved to make a selection of what is to go, and one
    // replacement then serves both cases. In "abc def" with the caret at 7, Ctrl+Backspace puts
    // the anchor at 4 and leaves "abc " behind.
    if (start == end) {
      if (AKey == Qt::Key_Backspace)
        FFieldAnchor = word ? WordBack(value, FFieldCaret) : StepBack(value, FFieldCaret);
      else
        FFieldAnchor = word ? WordForward(value, FFieldCaret) : StepForward(value, FFieldCaret);
    }
    SetFieldValueReplacingSelection(AControl, QString());
  } else if (!shortcut && ch >= 32 && ch != 127) {
    // Printable input, including characters typed with AltGr. 127 is the DEL control code, which
    // lies above the limit of 32 and has to be excluded by itself.
    QString text(AKeyChar);
    SetFieldValueReplacingSelection(AControl, text);
  } else {
    handled = false;
  }
  if (!handled)
    return false;
  THtmlPaintItem item;
  THtmlViewerFormControlSnapshot after;
  // The displayed text is read again after the edit; scrolling by the old text would use widths
  // that no longer apply.
  if (FindFormControlItem(AControl.NodeId, item) && FFormState->TryGetControl(AControl.NodeId, after))
    ScrollFieldToCaret(item, after.DisplayText);
  ResetCaretBlink();
  return true;
}

bool THtmlViewerViewport::ReplaceFieldSelection(const QString &AText)
{
  THtmlViewerFormControlSnapshot c;
  if (!SyncFieldState(c))
    return false;
  QString text = AText;
  // The pair is replaced before the single characters, so a Windows line break becomes one space:
  // "a\r\nb" turns into "a b", not into two spaces.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(u'\r', u' ');
  text.replace(u'\n', u' ');
  SetFieldValueReplacingSelection(c, text);
  THtmlPaintItem item;
  THtmlViewerFormControlSnapshot after;
  if (FindFormControlItem(c.NodeId, item) && FFormState->TryGetControl(c.NodeId, after))
    ScrollFieldToCaret(item, after.DisplayText);
  MarkAllLayersDirty();
  InvalidateCanvas();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Type-ahead and the select popup.

bool THtmlViewerViewport::HandleSelectTypeAhead(const THtmlViewerFormControlSnapshot &AControl, QChar AKeyChar)
{
  const ushort ch = AKeyChar.unicode();
  if (AControl.Kind != K::hfckSelect || ch < 32 || ch == 127)
    return false;
  const int64_t now = KivClock()->NowMs();
  // Another select or a pause longer than the window starts a new search; otherwise the character
  // is added to the text typed so far.
  if (FSelectTypeAheadNodeId != AControl.NodeId || now - FSelectTypeAheadTicks > KTypeAheadWindowMs)
    FSelectTypeAheadText.clear();
  FSelectTypeAheadNodeId = AControl.NodeId;
  FSelectTypeAheadTicks = now;
  FSelectTypeAheadText += AKeyChar;

  QString search = FSelectTypeAheadText;
  // The same letter typed repeatedly searches for that one letter and so steps through its
  // matches. With Spain, Sweden and Switzerland, a second "s" within the window moves from Spain
  // to Sweden instead of looking for "ss".
  if (search.size() > 1 && search.count(search.at(0)) == search.size())
    search = search.left(1);
  const int count = int(AControl.Options.size());
  auto find = [&](const QString &AText, int AStart) {
    for (int k = 0; k < count; ++k) {
      // Each option is tried once, wrapping at the end. With 5 options and the last one active,
      // the start of 5 becomes 0. Adding count before the second remainder keeps the index from
      // going negative.
      const int i = ((AStart + k) % count + count) % count;
      const THtmlViewerFormOptionSnapshot &o = AControl.Options.at(i);
      if (o.Disabled)
        continue;
      // White space in front of an option's text is skipped, so indented options are found by
      // their first visible letter.
      int lead = 0;
      while (lead < o.Text.size() && o.Text.at(lead).isSpace())
        ++lead;
      if (QStringView(o.Text).mid(lead).startsWith(AText, Qt::CaseInsensitive))
        return i;
    }
    return -1;
  };
  int found = -1;
  if (count > 0) {
    const int active = AControl.ActiveOptionIndex;
    // One letter starts behind the active option and so moves on. A longer text starts at the
    // active option itself, so that typing "sw" after "s" can stay on the match already reached.
    found = find(search, search.size() == 1 ? active + 1 : std::max(active, 0));
    if (found < 0 && search.size() > 1) {
      // When the longer text matches nothing, the last character starts a new search of its own.
      FSelectTypeAheadText = QString(AKeyChar);
      found = find(FSelectTypeAheadText, active + 1);
    }
  }
  if (found >= 0) {
    if (FOpenSelectNodeId == AControl.NodeId) {
      // In an open popup only the active option moves, and the choice is still to be confirmed.
      // With the popup closed the option is selected at once.
      FFormState->MoveSelectActiveOption(AControl.NodeId, found);
      THtmlViewerFormControlSnapshot moved;
      if (FFormState->TryGetControl(AControl.NodeId, moved)) {
        ClampSelectPopupScroll(moved);
        LayoutSelectPopup(moved);
      }
    } else {
      FFormState->SelectOption(AControl.NodeId, found, false, false, false);
    }
    MarkAllLayersDirty();
    InvalidateCanvas();
  }
  // The key is used up even when no option matches.
  return true;
}

bool THtmlViewerViewport::OpenSelectPopup(uint64_t ANodeId)
{
  THtmlViewerFormControlSnapshot c;
  if (!FFormState || !FFormState->TryGetControl(ANodeId, c) || c.Kind != K::hfckSelect || c.Disabled || c.ListBox ||
      c.Options.isEmpty())
    return false;
  // Activating a select whose popup is open closes it again.
  if (FOpenSelectNodeId == ANodeId) {
    CloseSelectPopup(true);
    return true;
  }
  if (FOpenSelectNodeId != 0)
    CloseSelectPopup(false);
  // The open state is set before the layout, which reads the row count and the first row from
  // these members.
  FOpenSelectNodeId = ANodeId;
  FOpenSelectTopOptionIndex = 0;
  FOpenSelectVisibleOptionCount = std::min(int(c.Options.size()), KPopupMaxRows);
  const int active = c.ActiveOptionIndex;
  // The popup needs an enabled active option to start from. If there is none, the first enabled
  // option is taken and the snapshot read again, since scroll and layout use its
  // ActiveOptionIndex. With all options disabled it stays as it was.
  if (active < 0 || active >= c.Options.size() || c.Options.at(active).Disabled) {
    for (const THtmlViewerFormOptionSnapshot &o : c.Options)
      if (!o.Disabled) {
        FFormState->MoveSelectActiveOption(ANodeId, o.Index);
        break;
      }
    FFormState->TryGetControl(ANodeId, c);
  }
  ClampSelectPopupScroll(c);
  LayoutSelectPopup(c);
  // The window appears only when the viewport can show it. The select counts as open either way,
  // so the state can be queried and an option chosen without a window.
  if (FSelectPopup && FCanvas && !FItems.isEmpty() && isVisible()) {
    FSelectPopup->show();
    FSelectPopup->raise();
    FSelectPopup->activateWindow();
    FSelectPopupSurface->setFocus(Qt::PopupFocusReason);
  }
  MarkAllLayersDirty();
  InvalidateCanvas();
  return true;
}

void THtmlViewerViewport::ClampSelectPopupScroll(const THtmlViewerFormControlSnapshot &AControl)
{
  const int count = int(AControl.Options.size());
  const int rows = std::min(count, KPopupMaxRows);
  FOpenSelectVisibleOptionCount = rows;
  if (rows <= 0) {
    FOpenSelectTopOptionIndex = 0;
    return;
  }
  // Scrolls just far enough to show the active option. With 20 options, 8 rows, the top at 0 and
  // option 10 active, the top becomes 10 - 8 + 1 = 3. The last line limits it to 12 there, so that
  // no empty rows follow the end.
  const int active = AControl.ActiveOptionIndex;
  if (active >= 0 && active < count) {
    if (active < FOpenSelectTopOptionIndex)
      FOpenSelectTopOptionIndex = active;
    else if (active >= FOpenSelectTopOptionIndex + rows)
      FOpenSelectTopOptionIndex = active - rows + 1;
  }
  FOpenSelectTopOptionIndex = std::clamp(FOpenSelectTopOptionIndex, 0, std::max(0, count - rows));
}

void THtmlViewerViewport::LayoutSelectPopup(const THtmlViewerFormControlSnapshot &AControl)
{
  THtmlPaintItem item;
  if (!FindFormControlItem(AControl.NodeId, item))
    return;
  // Headers take space in addition to the rows, so they are counted for the rows shown at the
  // present scroll position.
  int headers = 0;
  const int count = int(AControl.Options.size());
  for (int row = 0; row < FOpenSelectVisibleOptionCount; ++row) {
    const int i = FOpenSelectTopOptionIndex + row;
    if (i >= count)
      break;
    if (StartsGroup(AControl, i, FOpenSelectTopOptionIndex))
      ++headers;
  }
  const float width = std::max(item.Rect.Width(), 90.0f);
  // The 2 extra pixels are the border, one above and one below the rows. Eight rows with two
  // headers give 200 + 42 + 2 = 244.
  const float height =
      std::max(float(FOpenSelectVisibleOptionCount) * KPopupRowHeight + float(headers) * KPopupHeaderHeight + 2, 27.0f);
  if (!FSelectPopup) {
    FSelectPopup = new THtmlViewerSelectPopup(this);
    FSelectPopupSurface = FSelectPopup->Surface();
  }
  FSelectPopup->resize(int(std::ceil(width)), int(std::ceil(height)));
  if (FCanvas) {
    // Below the control; above it when the screen has no room below.
    const TPointF below = DocumentToCanvas({item.Rect.Left, item.Rect.Bottom});
    const TPointF above = DocumentToCanvas({item.Rect.Left, item.Rect.Top});
    QPoint pos = FCanvas->mapToGlobal(QPoint(int(std::floor(below.X)), int(std::ceil(below.Y))));
    if (const QScreen *screen = FCanvas->screen()) {
      const QRect avail = screen->availableGeometry();
      if (pos.y() + FSelectPopup->height() > avail.bottom()) {
        const QPoint up = FCanvas->mapToGlobal(QPoint(int(std::floor(above.X)), int(std::floor(above.Y))));
        // The popup moves above the control only if it fits there completely. If it fits neither
        // way, it stays below.
        if (up.y() - FSelectPopup->height() >= avail.top())
          pos.setY(up.y() - FSelectPopup->height());
      }
    }
    FSelectPopup->move(pos);
  }
  // Needed even if size and position did not change, as after a move of the active option within
  // the visible rows.
  FSelectPopupSurface->update();
}

void THtmlViewerViewport::ResetSelectPopupState()
{
  // The active option goes back to the selected one, which undoes navigation that was not
  // confirmed. This has to come before FOpenSelectNodeId is cleared, because it needs the node.
  if (FOpenSelectNodeId != 0 && FFormState) {
    THtmlViewerFormControlSnapshot c;
    if (FFormState->TryGetControl(FOpenSelectNodeId, c)) {
      const int first = FirstSelectedEnabledOption(c);
      if (first >= 0)
        FFormState->MoveSelectActiveOption(FOpenSelectNodeId, first);
    }
  }
  FOpenSelectNodeId = 0;
  FOpenSelectTopOptionIndex = 0;
  FOpenSelectVisibleOptionCount = 0;
  FSelectTypeAheadNodeId = 0;
  FSelectTypeAheadText.clear();
  FSelectTypeAheadTicks = 0;
}

void THtmlViewerViewport::CloseSelectPopup(bool AFocusCanvas)
{
  if (FOpenSelectNodeId == 0)
    return;
  // The state is cleared before the window is hidden, so whatever the hiding sets off already
  // finds no select open.
  ResetSelectPopupState();
  if (FSelectPopup && FSelectPopup->isVisible()) {
    FSelectPopup->ClosingByViewport = true;
    FSelectPopup->hide();
    FSelectPopup->ClosingByViewport = false;
  }
  if (AFocusCanvas && FCanvas && !FItems.isEmpty())
    FCanvas->setFocus(Qt::PopupFocusReason);
  // While the viewport is being destroyed no repaint is requested.
  if (!FDestroying) {
    MarkAllLayersDirty();
    InvalidateCanvas();
  }
}

void THtmlViewerViewport::SelectPopupHidden()
{
  // Reached when the window system closed the popup. The window is already hidden, so only the
  // state is reset, and the focus is not touched.
  if (FOpenSelectNodeId == 0)
    return;
  ResetSelectPopupState();
  if (!FDestroying) {
    MarkAllLayersDirty();
    InvalidateCanvas();
  }
}

bool THtmlViewerViewport::HandleSelectPopupClick(TPointF APoint)
{
  THtmlViewerFormControlSnapshot c;
  if (!FFormState || FOpenSelectNodeId == 0 || !FFormState->TryGetControl(FOpenSelectNodeId, c))
    return false;
  const float width = FSelectPopupSurface ? float(FSelectPopupSurface->width()) : 0;
  // The walk starts below the 1-pixel border, as in PaintSelectPopup. If the first row has a
  // header, its option spans 22 to 47, so a click at 30 picks it. A click on a header matches no
  // row, returns false and leaves the popup open.
  float y = 1;
  const int count = int(c.Options.size());
  for (int row = 0; row < FOpenSelectVisibleOptionCount; ++row) {
    const int i = FOpenSelectTopOptionIndex + row;
    if (i >= count)
      break;
    if (StartsGroup(c, i, FOpenSelectTopOptionIndex))
      y += KPopupHeaderHeight;
    const TRectF optionRect{1, y, width - 1, y + KPopupRowHeight};
    if (Contains(optionRect, APoint)) {
      // An option the form state refuses keeps the popup open.
      if (!FFormState->SelectOption(c.NodeId, i, false, false, false))
        return false;
      CloseSelectPopup(true);
      return true;
    }
    y += KPopupRowHeight;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Measuring and painting.

TRectF THtmlViewerViewport::GetFieldInnerRect(const THtmlPaintItem &AItem) const
{
  const float stroke = AItem.StrokeThickness;
  const TRectF &r = AItem.Rect;
  // The text area lies inside border and padding, with at least 2 pixels at the sides and 1 above
  // and below. Caret, hit test, scrolling and painting all use this rectangle.
  return {r.Left + std::max(AItem.PaddingLeft + stroke, 2.0f), r.Top + std::max(AItem.PaddingTop + stroke, 1.0f),
          r.Right - std::max(AItem.PaddingRight + stroke, 2.0f), r.Bottom - std::max(AItem.PaddingBottom + stroke, 1.0f)};
}

float THtmlViewerViewport::MeasureFieldText(const THtmlPaintItem &AItem, const QString &AText) const
{
  if (AText.isEmpty())
    return 0;
  const float size = ControlFontSize(AItem);
  const QString family = ControlFontFamily(AItem);
  if (AText.back().isSpace()) {
    // Layouts drop the advance of trailing white space; a sentinel keeps it.
    const float withBar = MeasureRawTextWidth(AText + u'|', AItem.FontStyles, family, size);
    const float bar = MeasureRawTextWidth(QStringLiteral("|"), AItem.FontStyles, family, size);
    // The width of "a " is thus that of "a |" less that of "|". The floor covers a difference that
    // comes out negative.
    return std::max(withBar - bar, 0.0f);
  }
  return MeasureRawTextWidth(AText, AItem.FontStyles, family, size);
}

void THtmlViewerViewport::ScrollFieldToCaret(const THtmlPaintItem &AItem, const QString &AText)
{
  const TRectF inner = GetFieldInnerRect(AItem);
  // Two pixels are held back so that a caret behind the last character still lies inside the
  // clipped area.
  const float available = std::max(inner.Width() - 2, 1.0f);
  const float caretX = MeasureFieldText(AItem, AText.left(std::clamp(FFieldCaret, 0, int(AText.size()))));
  // Scrolls by the least amount that shows the caret. With 100 available and the caret at 130, the
  // scroll goes from 0 to 30.
  if (caretX - FFieldScroll > available)
    FFieldScroll = caretX - available;
  if (caretX < FFieldScroll)
    FFieldScroll = caretX;
  const float full = MeasureFieldText(AItem, AText);
  // After text was deleted, the scroll may not leave a gap at the right: a text 110 wide with 100
  // available scrolls by 10 at most.
  FFieldScroll = std::clamp(FFieldScroll, 0.0f, std::max(full - available, 0.0f));
}

void THtmlViewerViewport::PaintFieldText(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem, float AOpacity,
                                         const TRectF &AInner, const THtmlViewerFormControlSnapshot &AControl)
{
  const QString &text = AControl.DisplayText;
  // Repeated at each painting, as the value or the width of the field may have changed without a
  // key press.
  ScrollFieldToCaret(AItem, text);
  ACanvas.Save();
  ACanvas.IntersectClipRect(AInner);
  if (FFieldCaret != FFieldAnchor) {
    const float size = ControlFontSize(AItem);
    const float centre = (AInner.Top + AInner.Bottom) / 2;
    const int start = std::clamp(std::min(FFieldCaret, FFieldAnchor), 0, int(text.size()));
    const int end = std::clamp(std::max(FFieldCaret, FFieldAnchor), 0, int(text.size()));
    const float x1 = AInner.Left - FFieldScroll + MeasureFieldText(AItem, text.left(start));
    const float x2 = AInner.Left - FFieldScroll + MeasureFieldText(AItem, text.left(end));
    const bool focused = FCanvas && FCanvas->hasFocus();
    // The selection turns grey while the canvas lacks the keyboard focus. It is filled before the
    // text, which would otherwise be covered.
    ACanvas.SetFillSolid(Faded(focused ? 0xFFB3D4FCu : 0xFFDCDFE4u, AOpacity));
    ACanvas.FillRect({x1, centre - 0.72f * size, x2, centre + 0.72f * size}, 0, 0);
  }
  SetControlFont(ACanvas, AItem, text);
  ACanvas.SetFillSolid(Faded(ItemTextColor(AItem), AOpacity));
  const float left = AInner.Left - FFieldScroll;
  // The rectangle is wider than the measured text, so it does not confine the text; the clip does
  // the cutting. Leading alignment and left-to-right direction match the way prefixes are measured
  // for the caret and selection.
  ACanvas.FillText({left, AInner.Top, left + MeasureFieldText(AItem, text) + 40, AInner.Bottom}, text,
                   THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvCenter,
                   THtmlTextDirectionKind::mtdLtr);
  ACanvas.Restore();
}

void THtmlViewerViewport::PaintFormControl(IHtmlCanvas &ACanvas, const THtmlPaintItem &AItem)
{
  THtmlViewerFormControlSnapshot c;
  if (!FFormState || !FFormState->TryGetControl(AItem.SourceNodeId, c))
    return;
  const TRectF &r = AItem.Rect;
  const float w = r.Width(), h = r.Height();
  // Written as a negation so that a NaN size returns as well.
  if (!(w > 0) || !(h > 0))
    return;
  // A disabled control has a fixed opacity whatever its item says. Other controls do not fall
  // below 0.05.
  const float opacity = c.Disabled ? 0.45f : std::max(AItem.Opacity, 0.05f);
  const bool focused = FActiveFormControlNodeId != 0 && FActiveFormControlNodeId == c.NodeId;
  // A field reached by Tab or a validity report gets its edit state here, caret at the end.
  if (focused && IsWritableSingleLine(c))
    SyncFieldState(c);

  ACanvas.Save();
  if (c.Kind == K::hfckCheckbox && c.Switch) {
    TRectF track = r;
    // A box too narrow for a switch gets a longer track: 20 by 20 gives a track 34 wide, running
    // past the item's right edge.
    if (w < 1.4f * h)
      track.Right = track.Left + 1.7f * h;
    const float radius = h / 2;
    ACanvas.SetFillSolid(Faded(c.Checked ? 0xFF0793C3u : 0xFFD8E2EBu, opacity));
    ACanvas.FillRect(track, radius, radius);
    // The knob keeps 3 pixels from the track on all sides, so a height of 20 gives a knob of 14,
    // placed at the right end when checked.
    const float knob = std::max(h - 6, 1.0f);
    const float knobLeft = c.Checked ? track.Right - 3 - knob : track.Left + 3;
    const TRectF knobRect{knobLeft, track.Top + 3, knobLeft + knob, track.Top + 3 + knob};
    ACanvas.SetFillSolid(Faded(0xFFFFFFFFu, opacity));
    ACanvas.FillRect(knobRect, knob / 2, knob / 2);
    ACanvas.SetStroke(Faded(0x3D10182Bu, opacity), 1, false);
    ACanvas.StrokeRect(knobRect, knob / 2, knob / 2);
    if (focused) {
      ACanvas.SetStroke(Faded(KFocusRingColor, opacity), 2, false);
      ACanvas.StrokeRect(Inflated(track, 2), radius + 2, radius + 2);
    }
    ACanvas.Restore();
    return;
  }
  if (c.Kind == K::hfckCheckbox || c.Kind == K::hfckRadio) {
    // The largest square that fits, centred: in 20 by 14 the box is 14 and starts 3 pixels in.
    const float box = std::max(std::min(w, h), 1.0f);
    const float left = r.Left + std::max((w - box) / 2, 0.0f);
    const float top = r.Top + std::max((h - box) / 2, 0.0f);
    const TRectF b{left, top, left + box, top + box};
    const float radius = c.Kind == K::hfckRadio ? box / 2 : 2;
    ACanvas.SetFillSolid(Faded(0xFFFFFFFFu, opacity));
    ACanvas.FillRect(b, radius, radius);
    ACanvas.SetStroke(Faded(0xFF747B84u, opacity), 1, false);
    ACanvas.StrokeRect(b, radius, radius);
    if (c.Checked) {
      if (c.Kind == K::hfckRadio) {
        const TRectF dot = Inflated(b, -5);
        // The dot is the box reduced by 5 on each side, so a box of 13 has a dot of 3, and a box
        // of 10 or less has none.
        if (dot.Width() > 0) {
          ACanvas.SetFillSolid(Faded(KFocusRingColor, opacity));
          ACanvas.FillRect(dot, dot.Width() / 2, dot.Height() / 2);
        }
      } else {
        ACanvas.SetStroke(Faded(KFocusRingColor, opacity), 2, false);
        const QPointF p1(b.Left + 4, (b.Top + b.Bottom) / 2), p2(b.Left + 8, b.Bottom - 4), p3(b.Right - 3, b.Top + 4);
        ACanvas.DrawLine(p1, p2);
        ACanvas.DrawLine(p2, p3);
      }
    }
    ACanvas.Restore();
    return;
  }

  // The radius is limited to half the shorter side, so opposite corners cannot overlap.
  const float radius = std::min(std::max(std::min(w, h) / 2, 0.0f), std::max(AItem.CornerRadius, 0.0f));
  if (AItem.HasShadow)
    DrawSoftShadow(ACanvas, r, radius);
  // The stops, like the border colours further down, are changed in a copy, since the item itself
  // must keep its unfaded colours. Shadow, fill, border and focus ring are drawn in this order,
  // each over the one before.
  THtmlLinearGradientStops stops = AItem.LinearGradientStops;
  for (THtmlLinearGradientStop &stop : stops)
    stop.Color = Faded(stop.Color, opacity);
  FillRoundedBackground(&ACanvas, r, Faded(AItem.FillColor, opacity), radius, stops, AItem.LinearGradientAngleDeg,
                        AItem.HasLinearGradient);
  if (AItem.StrokeThickness > 0) {
    THtmlBorderSideColors sideColors = AItem.StrokeSideColors;
    for (TAlphaColor &color : sideColors)
      color = Faded(color, opacity);
    DrawBoxBorder(&ACanvas, r, Faded(AItem.StrokeColor, opacity), AItem.StrokeThickness, radius, AItem.StrokeEdges,
                  AItem.StrokeSideWidths, sideColors, AItem.StrokeDashed);
  }
  if (focused) {
    ACanvas.SetStroke(Faded(KFocusRingColor, opacity), 2, false);
    ACanvas.StrokeRect(r, radius, radius);
  }

  const float fontSize = ControlFontSize(AItem);
  if (c.Kind == K::hfckSelect && c.ListBox) {
    // Must stay equal to the row height in ActivateFormControlAtPoint, which maps a click back to
    // a row.
    const float rowHeight = std::max((h - 4) / float(std::max(c.VisibleOptionCount, 1)), 1.0f);
    for (int row = 0;; ++row) {
      const int i = c.TopOptionIndex + row;
      const float rowTop = r.Top + 2 + float(row) * rowHeight;
      // Stops at the end of the options, after the visible count, or when a row would start below
      // the frame. The last row's rectangle is cut to fit inside the frame.
      if (i < 0 || i >= c.Options.size() || row >= std::max(c.VisibleOptionCount, 1) || rowTop >= r.Bottom - 2)
        break;
      const THtmlViewerFormOptionSnapshot &o = c.Options.at(i);
      const TRectF rowRect{r.Left + 2, rowTop, r.Right - 2, std::min(rowTop + rowHeight, r.Bottom - 2)};
      if (o.Selected) {
        ACanvas.SetFillSolid(Faded(focused ? KFocusRingColor : 0xFFD5E5FAu, opacity));
        ACanvas.FillRect(rowRect, 0, 0);
      }
      const TAlphaColor color = o.Disabled ? 0xFF9AA0A6u : (o.Selected && focused) ? 0xFFFFFFFFu : ItemTextColor(AItem);
      ACanvas.SetFillSolid(Faded(color, opacity));
      SetControlFont(ACanvas, AItem, o.Text);
      ACanvas.FillText({rowRect.Left + 6, rowRect.Top, rowRect.Right - 4, rowRect.Bottom}, o.Text,
                       THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvCenter,
                       THtmlTextDirectionKind::mtdAuto);
      if (focused && i == c.ActiveOptionIndex) {
        ACanvas.SetStroke(Faded(0xFF174EA6u, opacity), 1, false);
        ACanvas.StrokeRect(Inflated(rowRect, -1), 0, 0);
      }
    }
    ACanvas.Restore();
    return;
  }

  TRectF textRect = GetFieldInnerRect(AItem);
  // Leaves room for the arrow, so a long option text does not run beneath it.
  if (c.Kind == K::hfckSelect)
    textRect.Right = std::max(textRect.Right - 18, textRect.Left);
  SetControlFont(ACanvas, AItem, c.DisplayText);
  ACanvas.SetFillSolid(Faded(ItemTextColor(AItem), opacity));
  // An empty field takes the other branch, which draws DisplayText without scroll or selection.
  if (IsSingleLine(c.Kind) && focused && FFieldNodeId == c.NodeId && !c.EditValue.isEmpty()) {
    PaintFieldText(ACanvas, AItem, opacity, textRect, c);
  } else {
    const THtmlCanvasTextAlign align = AItem.TextAlign == THtmlTextAlign::mtaCenter  ? THtmlCanvasTextAlign::hctaCenter
                                       : AItem.TextAlign == THtmlTextAlign::mtaRight ? THtmlCanvasTextAlign::hctaTrailing
                                                                                     : THtmlCanvasTextAlign::hctaLeading;
    if (c.Kind == K::hfckTextarea)
      ACanvas.FillTextWrapped(textRect, c.DisplayText, align, THtmlCanvasTextVAlign::hctvCenter);
    else
      ACanvas.FillText(textRect, c.DisplayText, align, THtmlCanvasTextVAlign::hctvCenter,
                       THtmlTextDirectionKind::mtdAuto);
  }
  if (c.Kind == K::hfckSelect) {
    ACanvas.SetFillSolid(Faded(0xFF4B5159u, opacity));
    ACanvas.SetFontStyles(0);
    ACanvas.SetFontSize(NormalizeFontSizePx(std::min(fontSize, 12.0f)));
    ACanvas.FillText({r.Right - 24, r.Top, r.Right - 4, r.Bottom},
                     FOpenSelectNodeId == c.NodeId ? QStringLiteral("\u25B2") : QStringLiteral("\u25BC"),
                     THtmlCanvasTextAlign::hctaCenter, THtmlCanvasTextVAlign::hctvCenter,
                     THtmlTextDirectionKind::mtdLtr);
  }
  ACanvas.Restore();
}

void THtmlViewerViewport::PaintFormFieldCaret(IHtmlCanvas &ACanvas, TPointF AOffset)
{
  THtmlViewerFormControlSnapshot c;
  THtmlPaintItem item;
  // HasFocusedEditableFormField has already checked the form state, so it can be used without a
  // further test.
  if (!FCaretVisible || !HasFocusedEditableFormField() ||
      !FFormState->TryGetControl(FActiveFormControlNodeId, c) || !FindFormControlItem(c.NodeId, item))
    return;
  if (IsWritableSingleLine(c))
    SyncFieldState(c);
  const TRectF inner = GetFieldInnerRect(item);
  const float size = ControlFontSize(item);
  // With an empty value the displayed text does not count, and the caret stands at the left edge.
  QString text = c.Value.isEmpty() ? QString() : c.DisplayText;
  // In a textarea the caret stands behind the last line, where typed text is added.
  if (c.Kind == K::hfckTextarea)
    text = text.mid(text.lastIndexOf(u'\n') + 1);
  float x = inner.Left;
  if (IsSingleLine(c.Kind) && FFieldNodeId == c.NodeId) {
    // A selection is shown instead of a caret, never together with it.
    if (FFieldCaret != FFieldAnchor)
      return;
    x = inner.Left + MeasureFieldText(item, text.left(std::clamp(FFieldCaret, 0, int(text.size())))) - FFieldScroll;
  } else if (!text.isEmpty()) {
    x = inner.Left + MeasureRawTextWidth(text, item.FontStyles, ControlFontFamily(item), size);
  }
  // A one-pixel line is sharp when centred on a pixel, so 37.8 becomes 37.5. The limit keeps the
  // caret inside the field's right edge.
  x = std::min(inner.Right - 1, std::trunc(x) + 0.5f);
  const float centre = (inner.Top + inner.Bottom) / 2;
  ACanvas.Save();
  ACanvas.SetStroke(ItemTextColor(item), 1, false);
  ACanvas.DrawLine(QPointF(x + AOffset.X, centre - 0.6f * size + AOffset.Y),
                   QPointF(x + AOffset.X, centre + 0.6f * size + AOffset.Y));
  ACanvas.Restore();
}

bool THtmlViewerViewport::GetValidationBubbleRect(const QString &AMessage, uint64_t ANodeId, TRectF &ARect) const
{
  ARect = {};
  THtmlPaintItem item;
  if (ANodeId == 0 || AMessage.isEmpty() || !FindFormControlItem(ANodeId, item))
    return false;
  const float v = GetDocumentViewportWidth();
  const float maxWidth = std::max(std::min(v - 8, 360.0f), 100.0f);
  // The width is estimated from the message length: 30 characters give 30 * 6.2 + 24 = 210, within
  // 140 and the maximum, which takes precedence in a narrow viewport.
  const float width = std::min(std::max(float(AMessage.size()) * 6.2f + 24, 140.0f), maxWidth);
  const float height = 48;
  // Aligned with the control but moved left where it would pass the right edge. The 4-pixel left
  // margin wins if both cannot be kept.
  const float left = std::max(std::min(v - width - 4, item.Rect.Left), 4.0f);
  float top = item.Rect.Bottom + 6;
  // The bubble goes above the control only if it does not fit below and there is room for its 48
  // pixels and the gap of 6. With a canvas height of 460 and a control from 400 to 424, the bottom
  // would be 478, so the top becomes 346.
  if (FCanvasHeight < top + 48 && item.Rect.Top >= 54)
    top = item.Rect.Top - 48 - 6;
  ARect = {left, top, left + width, top + height};
  return true;
}

void THtmlViewerViewport::PaintFormValidationBubble(IHtmlCanvas &ACanvas, TPointF AOffset)
{
  THtmlViewerFormControlSnapshot c;
  TRectF r;
  if (!TryGetFormValidationMessage(c, r))
    return;
  // The bounds are in document coordinates; AOffset moves them to where the canvas draws.
  r = {r.Left + AOffset.X, r.Top + AOffset.Y, r.Right + AOffset.X, r.Bottom + AOffset.Y};
  ACanvas.Save();
  ACanvas.SetFillSolid(Faded(0xFF202124u, 0.98f));
  ACanvas.FillRect(r, 4, 4);
  ACanvas.SetStroke(0xFF5F6368u, 1, false);
  ACanvas.StrokeRect(r, 4, 4);
  ACanvas.SetFillSolid(0xFFFFFFFFu);
  ACanvas.SetFontSize(NormalizeFontSizePx(12));
  ACanvas.SetFontStyles(0);
  ACanvas.SetFontFamily(UiFontFamily());
  ACanvas.FillTextWrapped({r.Left + 10, r.Top + 6, r.Right - 10, r.Bottom - 6}, c.ValidationMessage,
                          THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvCenter);
  ACanvas.Restore();
}

void THtmlViewerViewport::PaintSelectPopup(IHtmlCanvas &ACanvas, float AWidth, float AHeight)
{
  THtmlViewerFormControlSnapshot c;
  if (!FFormState || FOpenSelectNodeId == 0 || !FFormState->TryGetControl(FOpenSelectNodeId, c))
    return;
  ACanvas.Save();
  ACanvas.SetFillSolid(0xFFFFFFFFu);
  ACanvas.FillRect({0, 0, AWidth, AHeight}, 2, 2);
  ACanvas.SetStroke(0xFF747B84u, 1, false);
  // The half pixel puts the one-pixel border entirely inside the window.
  ACanvas.StrokeRect({0.5f, 0.5f, AWidth - 0.5f, AHeight - 0.5f}, 2, 2);
  ACanvas.SetFontSize(NormalizeFontSizePx(13));
  ACanvas.SetFontStyles(0);
  ACanvas.SetFontFamily(UiFontFamily());
  float y = 1;
  const int count = int(c.Options.size());
  for (int row = 0; row < FOpenSelectVisibleOptionCount; ++row) {
    const int i = FOpenSelectTopOptionIndex + row;
    if (i >= count)
      break;
    const THtmlViewerFormOptionSnapshot &o = c.Options.at(i);
    if (StartsGroup(c, i, FOpenSelectTopOptionIndex)) {
      ACanvas.SetFillSolid(0xFFF1F3F4u);
      ACanvas.FillRect({1, y, AWidth - 1, y + KPopupHeaderHeight}, 0, 0);
      ACanvas.SetFillSolid(0xFF5F6368u);
      ACanvas.SetFontStyles(KHtmlFontBold);
      ACanvas.FillText({9, y, AWidth - 7, y + KPopupHeaderHeight}, o.GroupLabel, THtmlCanvasTextAlign::hctaLeading,
                       THtmlCanvasTextVAlign::hctvCenter, THtmlTextDirectionKind::mtdAuto);
      // Back to the normal style before the option text, which is drawn with the same canvas
      // state.
      ACanvas.SetFontStyles(0);
      y += KPopupHeaderHeight;
    }
    const TRectF rowRect{1, y, AWidth - 1, y + KPopupRowHeight};
    const bool active = i == c.ActiveOptionIndex;
    if (active || o.Selected) {
      // The active row outranks the selected one. After navigation both can be seen: the strong
      // colour is the row Enter would take, the pale one the present choice.
      ACanvas.SetFillSolid(active ? KFocusRingColor : 0xFFDCE9FAu);
      ACanvas.FillRect(rowRect, 0, 0);
    }
    ACanvas.SetFillSolid(o.Disabled ? 0xFF9AA0A6u : active ? 0xFFFFFFFFu : KDefaultTextColor);
    // Options in a group are indented by 12 more pixels than options without one, which sets them
    // off from their header.
    ACanvas.FillText({o.GroupLabel.isEmpty() ? 9.0f : 21.0f, y, AWidth - 7, y + KPopupRowHeight}, o.Text,
                     THtmlCanvasTextAlign::hctaLeading, THtmlCanvasTextVAlign::hctvCenter,
                     THtmlTextDirectionKind::mtdAuto);
    y += KPopupRowHeight;
  }
  ACanvas.Restore();
}

} // namespace kivHtml
