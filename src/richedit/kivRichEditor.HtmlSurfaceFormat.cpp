// The editor surface's formatting and object commands: character styles (with the pending style
// of a collapsed caret), paragraph formats, lists, sub- and superscript, images, links, tables
// and the horizontal rule. Each command runs one model operation on the viewer's selection and
// shows the result by a full reload; the formatting ones keep the scroll position so that the
// view does not jump while the user formats, the ones that insert objects or reshape tables do not.
#include "richedit/kivRichEditor.HtmlSurface.h"

#include <algorithm>
#include <cmath>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TagStart.h"
#include "platform/rtl/SysUtils.h"

namespace kivRichEditor {

using namespace kivHtml;

namespace {

// A real caret: a node and both ends equal (an empty range names no place).
bool IsFormatCaret(const THtmlTextSourceRange &R) { return R.StartNodeId != 0 && IsCaretRange(R); }

// Family names compare without case for ASCII letters only: "Ä" and "ä" may name different fonts.
bool SameFontFamilyName(const QString &A, const QString &B)
{
  // UTF-16 unit counts are compared first, so the loop can index both strings with the same i.
  if (A.size() != B.size())
    return false;
  for (qsizetype i = 0; i < A.size(); ++i) {
    char16_t a = A.at(i).unicode();
    char16_t b = B.at(i).unicode();
    // Adding 32 turns an ASCII capital into its small letter: "A" (65) becomes "a" (97). Units
    // outside A to Z stay as they are and must match exactly.
    if (a >= u'A' && a <= u'Z')
      a = char16_t(a + 32);
    if (b >= u'A' && b <= u'Z')
      b = char16_t(b + 32);
    if (a != b)
      return false;
  }
  return true;
}

// At most three decimals, trailing zeros dropped: 0.50196 gives 0.502 and 16.0 gives 16. The
// invariant settings matter because a decimal comma would read as one more argument inside
// "rgba(...)".
QString InvariantNumber(double AValue)
{
  return FormatFloat(QStringLiteral("0.###"), AValue, InvariantFormatSettings());
}

// The largest picture side the editor writes.
constexpr int KMaxImageSidePx = 32767;

// Turns an on-screen extent into a whole pixel side of at least 1 and at most KMaxImageSidePx.
int ImageSideFromBounds(float AExtent)
{
  // A NaN or infinite extent becomes 1, since converting such a value to int is undefined. The
  // clamp runs before the conversion for the same reason: 0.4 rounds to 0 and comes out as 1,
  // 40000 comes out as 32767.
  const double rounded = std::isfinite(AExtent) ? std::round(double(AExtent)) : 1.0;
  return int(std::clamp(rounded, 1.0, double(KMaxImageSidePx)));
}

// Inline elements that only mark up text: the fragment of a selection inside them repeats them.
bool IsWrapInlineElement(const THtmlNode *ANode)
{
  // A null node and a text node both answer False, so callers may climb parent links without
  // testing for the end of the tree themselves.
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return false;
  // Built once, at the first call. An element missing from this list stops the climb in
  // StripEnclosingInlineWrappers and makes IsInlineOnlyFragment refuse the fragment, so adding a
  // name loosens both.
  static const QStringList names = {
      QStringLiteral("a"),    QStringLiteral("abbr"), QStringLiteral("b"),      QStringLiteral("bdi"),
      QStringLiteral("bdo"),  QStringLiteral("big"),  QStringLiteral("cite"),   QStringLiteral("code"),
      QStringLiteral("data"), QStringLiteral("del"),  QStringLiteral("dfn"),    QStringLiteral("em"),
      QStringLiteral("font"), QStringLiteral("i"),    QStringLiteral("ins"),    QStringLiteral("kbd"),
      QStringLiteral("mark"), QStringLiteral("q"),    QStringLiteral("s"),      QStringLiteral("samp"),
      QStringLiteral("small"), QStringLiteral("span"), QStringLiteral("strike"), QStringLiteral("strong"),
      QStringLiteral("sub"),  QStringLiteral("sup"),  QStringLiteral("time"),   QStringLiteral("tt"),
      QStringLiteral("u"),    QStringLiteral("var")};
  return names.contains(ANode->TagName, Qt::CaseInsensitive);
}

// Climbs from ANode to the root and compares node addresses, so both nodes must belong to the same
// tree. A node counts as its own ancestor; a null ANode gives False.
bool IsAncestorOrSelfNode(const THtmlNode *AAncestor, const THtmlNode *ANode)
{
  for (; ANode; ANode = ANode->Parent)
    if (ANode == AAncestor)
      return true;
  return false;
}

// AFragment is exactly one element opened by AOpen and closed by AClose at its very end (not two
// siblings that happen to start and end with that tag).
bool IsSingleWrappedFragment(const QString &AFragment, const QString &AOpen, const QString &AClose,
                             const QString &ATag)
{
  // The length test keeps the opening and closing tag from overlapping. The caller relies on it
  // when it cuts both off, as the remaining length cannot be negative then.
  if (!AFragment.startsWith(AOpen) || !AFragment.endsWith(AClose) || AFragment.size() < AOpen.size() + AClose.size())
    return false;
  // The needle ends before ">" so that an opening tag with attributes is found too; the closing
  // needle holds the whole tag.
  const QString openNeedle = u'<' + ATag;
  const QString closeNeedle = QStringLiteral("</") + ATag + u'>';
  // The nesting depth of this tag alone; other elements are passed over.
  int depth = 0;
  for (qsizetype i = 0; i < AFragment.size(); ++i) {
    if (AFragment.at(i) != u'<')
      continue;
    // The first return to depth 0 closes the element that opens the fragment. In
    // "<b>x</b><b>y</b>" that happens at index 4, and 4 + 4 = 8 is not the length 16, so these are
    // two siblings and the answer is False.
    if (QStringView(AFragment).mid(i).startsWith(closeNeedle, Qt::CaseInsensitive)) {
      --depth;
      if (depth == 0)
        return i + closeNeedle.size() == AFragment.size();
      continue;
    }
    if (QStringView(AFragment).mid(i).startsWith(openNeedle, Qt::CaseInsensitive) &&
        i + openNeedle.size() < AFragment.size()) {
      // The needle "<b" also begins "<br>" and "<big>", so the character after it must end the tag
      // name before the depth grows.
      const QChar next = AFragment.at(i + openNeedle.size());
      if (next == u'>' || next == u' ' || next == u'/' || next == u'\t' || next == u'\n')
        ++depth;
    }
  }
  // Reached when the depth does not come back to 0, so an unbalanced fragment keeps its tags.
  return false;
}

// A selection's fragment carries the inline elements the selection sits in, so that a copy
// keeps its look. Put back in the same place it would repeat them: a second "sub" would lower
// the text twice more, a link would end up inside itself. These wrappers are taken off.
QString StripEnclosingInlineWrappers(THtmlDomDocument *ADocument, const THtmlTextSourceRange &ARange,
                                     QString AFragment)
{
  // ARange must hold node ids of ADocument's present tree. If either end is not found, the
  // fragment goes back untouched.
  const THtmlNode *start = ADocument ? ADocument->FindNodeById(ARange.StartNodeId) : nullptr;
  const THtmlNode *end = ADocument ? ADocument->FindNodeById(ARange.EndNodeId) : nullptr;
  if (!start || !end)
    return AFragment;
  QList<const THtmlNode *> enclosing;  // innermost first
  // The climb ends at the first parent that is not an inline wrapper, such as a paragraph. A
  // wrapper holding only the start is part of what was selected and is left out; one holding both
  // ends encloses the selection. Prepending while climbing puts the outermost wrapper at the
  // front, which is the order in which the fragment nests them.
  for (const THtmlNode *a = start->Parent; a && IsWrapInlineElement(a); a = a->Parent)
    if (IsAncestorOrSelfNode(a, end))
      enclosing.prepend(a);
  for (const THtmlNode *a : enclosing) {
    // The wrapper's tags as the serializer writes the copy it makes of it.
    THtmlNode copy(THtmlNodeKind::hnElement);
    copy.TagName = a->TagName;
    copy.Attributes = a->Attributes;
    copy.SyntaxModified = true;
    // The copy has no children, so a "b" gives "<b></b>". The last "</" is at index 3, which
    // splits it into "<b>" and "</b>". Searching from the end keeps a "</" inside an attribute
    // value from being taken for the closing tag.
    const QString empty = SerializeHtmlNode(&copy, false);
    const qsizetype split = empty.lastIndexOf(QStringLiteral("</"));
    // Without a closing tag there is no pair to take off, and the next wrapper is tried.
    if (split <= 0)
      continue;
    const QString open = empty.left(split);
    const QString close = empty.mid(split);
    // Each pass works on the result of the one before: with "b" around "i", "<b><i>x</i></b>"
    // becomes "<i>x</i>" and then "x". A wrapper the fragment does not repeat exactly, attributes
    // included, is passed over without ending the loop.
    if (IsSingleWrappedFragment(AFragment, open, close, a->TagName.toLower()))
      AFragment = AFragment.mid(open.size(), AFragment.size() - open.size() - close.size());
  }
  return AFragment;
}

// Only text, inline wrappers, pictures and line breaks: what may go inside "sub" or "sup". A
// selection across paragraphs, list items or cells gives blocks (and the elements holding them),
// which inside an inline element would tear the document apart.
bool IsInlineOnlyFragment(const QString &AFragment)
{
  // Only a "<" that opens a start tag names an element; one that is text ("a < b") does not, nor
  // do end tags, comments and declarations.
  for (qsizetype i = AFragment.indexOf(u'<'); i >= 0; i = AFragment.indexOf(u'<', i + 1)) {
    if (HtmlTagStartAt(AFragment, i) != THtmlTagStart::tsStartTag)
      continue;
    // Reads the tag name up to the first character that is no letter, digit or hyphen: "<h1 class"
    // gives "h1" and "<br/>" gives "br".
    qsizetype j = i + 1;
    while (j < AFragment.size() && (AFragment.at(j).isLetterOrNumber() || AFragment.at(j) == u'-'))
      ++j;
    const QString name = AFragment.mid(i + 1, j - i - 1).toLower();
    // These hold no content, so they are not in the wrapper list but are still allowed inside a
    // line of text.
    if (name == QStringLiteral("img") || name == QStringLiteral("br") || name == QStringLiteral("wbr"))
      continue;
    // A throwaway node lets the check share the name list of IsWrapInlineElement. Any name outside
    // it, such as "p", "li" or an unknown element, refuses the whole fragment.
    THtmlNode probe(THtmlNodeKind::hnElement);
    probe.TagName = name;
    if (!IsWrapInlineElement(&probe))
      return false;
  }
  // A fragment without start tags passes, and so does an empty one; the caller tests for emptiness
  // itself.
  return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CSS texts

QString QuoteCssFontFamily(const QString &AFontFamily)
{
  QString name = AFontFamily.trimmed();
  // Backslashes first, or the ones escaping the quotes would be doubled too.
  name.replace(u'\\', QStringLiteral("\\\\"));
  // With both steps, a name made of a, backslash, quote, b is written as a, two backslashes,
  // backslash, quote, b, so the quote cannot end the CSS string early.
  name.replace(u'"', QStringLiteral("\\\""));
  return u'"' + name + u'"';
}

QString FormatCssPx(float AValue) { return InvariantNumber(double(AValue)) + QStringLiteral("px"); }

// AColor holds alpha in the top byte, then red, green and blue.
QString ColorToCss(TAlphaColor AColor)
{
  const uint32_t alpha = (AColor >> 24) & 0xFFu;
  // The colour bytes are ignored at alpha 0, so every fully transparent value gives the same text.
  if (alpha == 0)
    return QStringLiteral("transparent");
  // Hex digits are padded on the left, or a dark colour would lose its leading zeros: 0xFF00000A
  // must give "#00000A" and not "#A".
  if (alpha == 255)
    return u'#' + QString::number(AColor & 0xFFFFFFu, 16).rightJustified(6, u'0').toUpper();
  const uint32_t r = (AColor >> 16) & 0xFFu;
  const uint32_t g = (AColor >> 8) & 0xFFu;
  const uint32_t b = AColor & 0xFFu;
  // 0x80FF0000 has alpha 128, and 128 / 255 rounds to 0.502, which gives "rgba(255,0,0,0.502)".
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(r).arg(g).arg(b).arg(InvariantNumber(double(alpha) / 255.0));
}

// ---------------------------------------------------------------------------------------------
// Shared shapes

void TKivHtmlEditorSurface::DropStalePendingStyle(const THtmlTextSourceRange &ACaret)
{
  // A pending style belongs to one exact caret. The queries call this too, so merely asking for a
  // format after the caret has moved drops what was chosen at the old place.
  if (!(ACaret == FPendingCaretRange))
    ResetPendingStyle();
}

// ARange is the range the model returned for the changed document, not the one the command started
// from. Whether it can be selected does not affect the command's result, because the model has
// already changed.
void TKivHtmlEditorSurface::ReloadKeepingViewport(const THtmlTextSourceRange &ARange)
{
  // The position is read before the load replaces the view's document and put back last, so that
  // neither the load nor the selecting decides where the view ends up.
  const float y = ScrollY();
  ReloadView(ProduceEditingHtml());
  SetSelectionSourceRange(ARange);
  RestoreScrollY(y);
}

void TKivHtmlEditorSurface::ReloadAndSelect(const THtmlTextSourceRange &ARange)
{
  ReloadView(ProduceEditingHtml());
  SetSelectionSourceRange(ARange);
}

bool TKivHtmlEditorSurface::RunRangeFormatCommand(
    bool ANeedsDocument, bool AResetBefore,
    const std::function<bool(const THtmlTextSourceRange &, THtmlTextSourceRange &)> &AOperation)
{
  // Must come before the selection is read: settling can re-parse the model, and a range taken
  // earlier could then name nodes of the old tree.
  SettleBeforeCommand();
  if (ANeedsDocument && !FDocumentModel->HasDocument())
    return false;
  THtmlTextSourceRange range;
  if (!HasViewerSelection(range))
    return false;
  if (AResetBefore)
    ResetPendingStyle();
  // Cleared only once there is a range to work on, so a command refused for want of a selection
  // leaves the trace of the last edit standing.
  FLastViewTrace.clear();
  THtmlTextSourceRange formatted;
  // The operation gets the selection and fills in the range to select after the reload. It runs
  // before this method returns, which is why the callers' lambdas may capture their parameters by
  // reference.
  if (!AOperation(range, formatted))
    return false;
  if (!AResetBefore)
    ResetPendingStyle();
  ReloadKeepingViewport(formatted);
  // Raised last, so a handler finds the model changed, the view reloaded and the selection in
  // place.
  NotifyChange();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Character styles

bool TKivHtmlEditorSurface::QuerySelectionFontFamily(QString &AFontFamily, bool &AMixed)
{
  // The out values are set before anything can fail, so a caller does not see its old values
  // again.
  AFontFamily.clear();
  AMixed = false;
  THtmlTextSourceRange range;
  // Only a real caret can have a pending style. A range, or no selection at all, goes straight to
  // the viewport, which judges the laid-out text.
  if (HasViewerSelection(range) && IsFormatCaret(range)) {
    DropStalePendingStyle(range);
    // Other pending formats do not answer here: if only a size was chosen at this caret, the
    // family still comes from the viewport.
    if (FPendingStyle.FontFamilyDefined) {
      AFontFamily = FPendingFontFamily;
      return true;
    }
  }
  return Viewport()->TryGetSelectionFontFamilyState(AFontFamily, AMixed);
}

bool TKivHtmlEditorSurface::QuerySelectionFontSize(float &AFontSize, bool &AMixed)
{
  AFontSize = 0;
  AMixed = false;
  THtmlTextSourceRange range;
  if (HasViewerSelection(range) && IsFormatCaret(range)) {
    DropStalePendingStyle(range);
    if (FPendingStyle.FontSizeDefined) {
      // The plain number is returned, not the CSS text kept beside it in FPendingStyle, so nothing
      // has to be parsed back.
      AFontSize = FPendingFontSize;
      return true;
    }
  }
  return Viewport()->TryGetSelectionFontSizeState(AFontSize, AMixed);
}

bool TKivHtmlEditorSurface::QuerySelectionFontColor(TAlphaColor &AFontColor, bool &AMixed)
{
  AFontColor = 0;
  AMixed = false;
  THtmlTextSourceRange range;
  if (HasViewerSelection(range) && IsFormatCaret(range)) {
    DropStalePendingStyle(range);
    if (FPendingStyle.FontColorDefined) {
      // AMixed stays False on this path: a pending value is a single one.
      AFontColor = FPendingFontColor;
      return true;
    }
  }
  return Viewport()->TryGetSelectionFontColorState(AFontColor, AMixed);
}

bool TKivHtmlEditorSurface::QuerySelectionHighlightColor(TAlphaColor &AColor, bool &AMixed)
{
  AColor = 0;
  AMixed = false;
  THtmlTextSourceRange range;
  if (HasViewerSelection(range) && IsFormatCaret(range)) {
    DropStalePendingStyle(range);
    // Pending highlight and pending font colour have separate flags, so one can be set while the
    // other is still read from the text.
    if (FPendingStyle.BackgroundColorDefined) {
      AColor = FPendingBackgroundColor;
      return true;
    }
  }
  return Viewport()->TryGetSelectionBackgroundColorState(AColor, AMixed);
}

bool TKivHtmlEditorSurface::ApplyCharacterStyleValue(const THtmlEditorCharacterStyle &AStyle,
                                                     const std::function<void()> &AStorePendingValue)
{
  THtmlTextSourceRange range;
  if (!HasViewerSelection(range))
    return false;
  // At a caret nothing reaches the model: there is no reload and no OnChange, yet the answer is
  // True because the value is now pending.
  if (IsFormatCaret(range)) {
    // Has to run before the new value is stored. Styles left from another caret would otherwise be
    // carried over to this one, while styles chosen earlier at the same caret are kept and add up,
    // such as a family followed by a size.
    DropStalePendingStyle(range);
    AStorePendingValue();
    // Ties the pending style to this caret; the next query or setter compares against it.
    FPendingCaretRange = range;
    return true;
  }
  // On a range the value is written to the text at once, so a style waiting for typed text no
  // longer applies.
  ResetPendingStyle();
  FLastViewTrace.clear();
  THtmlTextSourceRange formatted;
  if (!FDocumentModel->SetCharacterStyle(range, AStyle, formatted))
    return false;
  ReloadKeepingViewport(formatted);
  NotifyChange();
  return true;
}

bool TKivHtmlEditorSurface::SetSelectionFontFamily(const QString &AFontFamily)
{
  SettleBeforeCommand();
  const QString family = AFontFamily.trimmed();
  if (family.isEmpty())
    return false;
  THtmlTextSourceRange range;
  // Only a caret is tested for an unchanged family. A range goes on to the model even when its
  // text already shows this family.
  if (HasViewerSelection(range) && IsFormatCaret(range)) {
    QString current;
    bool mixed = false;
    // The query answers from the pending style first, so choosing the same family twice at one
    // caret gives False the second time.
    if (QuerySelectionFontFamily(current, mixed) && !mixed && SameFontFamilyName(current.trimmed(), family))
      return false;
  }
  THtmlEditorCharacterStyle style;
  style.FontFamilyDefined = true;
  style.FontFamilyCss = QuoteCssFontFamily(family);
  // Two forms are kept: the CSS text as part of the pending style and the bare family name for
  // QuerySelectionFontFamily. They must be set together, or the query would report something other
  // than the style holds.
  return ApplyCharacterStyleValue(style, [this, &style, &family] {
    FPendingStyle.FontFamilyDefined = true;
    FPendingStyle.FontFamilyCss = style.FontFamilyCss;
    FPendingFontFamily = family;
  });
}

bool TKivHtmlEditorSurface::SetSelectionFontSizePx(float AFontSizePx)
{
  SettleBeforeCommand();
  // Written as a negated range test so that NaN is refused too: every comparison with NaN is
  // False.
  if (!(AFontSizePx >= 1.0f && AFontSizePx <= 512.0f))
    return false;
  float current = 0;
  bool mixed = false;
  // Unlike the family, the size is tested on ranges as well. Text uniformly at 16 px refuses
  // 16.005, as the difference of 0.005 lies within the tolerance; text with mixed sizes is always
  // written.
  if (QuerySelectionFontSize(current, mixed) && !mixed && std::fabs(current - AFontSizePx) <= 0.01f)
    return false;
  THtmlEditorCharacterStyle style;
  style.FontSizeDefined = true;
  style.FontSizeCss = FormatCssPx(AFontSizePx);
  return ApplyCharacterStyleValue(style, [this, &style, AFontSizePx] {
    FPendingStyle.FontSizeDefined = true;
    FPendingStyle.FontSizeCss = style.FontSizeCss;
    FPendingFontSize = AFontSizePx;
  });
}

bool TKivHtmlEditorSurface::SetSelectionFontColor(TAlphaColor AColor)
{
  SettleBeforeCommand();
  TAlphaColor current = 0;
  bool mixed = false;
  // The comparison includes alpha: 0xFFFF0000 and 0x80FF0000 are different colours here and give
  // different CSS texts.
  if (QuerySelectionFontColor(current, mixed) && !mixed && current == AColor)
    return false;
  THtmlEditorCharacterStyle style;
  style.FontColorDefined = true;
  style.FontColorCss = ColorToCss(AColor);
  return ApplyCharacterStyleValue(style, [this, &style, AColor] {
    FPendingStyle.FontColorDefined = true;
    FPendingStyle.FontColorCss = style.FontColorCss;
    FPendingFontColor = AColor;
  });
}

bool TKivHtmlEditorSurface::SetSelectionHighlightColor(TAlphaColor AColor)
{
  SettleBeforeCommand();
  TAlphaColor current = 0;
  bool mixed = false;
  // False here means there was nothing to do; no reload and no OnChange follow.
  if (QuerySelectionHighlightColor(current, mixed) && !mixed && current == AColor)
    return false;
  THtmlEditorCharacterStyle style;
  style.BackgroundColorDefined = true;
  style.BackgroundColorCss = ColorToCss(AColor);
  return ApplyCharacterStyleValue(style, [this, &style, AColor] {
    FPendingStyle.BackgroundColorDefined = true;
    FPendingStyle.BackgroundColorCss = style.BackgroundColorCss;
    FPendingBackgroundColor = AColor;
  });
}

bool TKivHtmlEditorSurface::ClearSelectionFormatting()
{
  SettleBeforeCommand();
  THtmlTextSourceRange range;
  if (!Editable() || !HasViewerSelection(range) || IsCaretRange(range))
    return false;
  THtmlEditorCharacterStyle style;
  // All four formats are marked as defined while none is enabled, which asks for each of them to
  // be switched off. A format left out of this list would stay untouched.
  for (THtmlEditorInlineFormat f : {heifBold, heifItalic, heifUnderline, heifStrikeThrough})
    style.DefinedFormats |= InlineFormatBit(f);
  style.EnabledFormats = 0;
  style.FontFamilyDefined = true;
  // "inherit" takes the value of the surrounding element, so the text falls back to the look of
  // its paragraph instead of a fixed font, size or colour.
  style.FontFamilyCss = QStringLiteral("inherit");
  style.FontSizeDefined = true;
  style.FontSizeCss = QStringLiteral("inherit");
  style.FontColorDefined = true;
  style.FontColorCss = QStringLiteral("inherit");
  style.BackgroundColorDefined = true;
  // CSS backgrounds are not inherited by default, and "inherit" would copy the parent's own
  // highlight. "transparent" adds none and lets what lies behind show through.
  style.BackgroundColorCss = QStringLiteral("transparent");
  ResetPendingStyle();
  FLastViewTrace.clear();
  THtmlTextSourceRange formatted;
  if (!FDocumentModel->SetCharacterStyle(range, style, formatted))
    return false;
  ReloadKeepingViewport(formatted);
  NotifyChange();
  return true;
}

bool TKivHtmlEditorSurface::WrapSelectionWithElement(const QString &AElementName)
{
  SettleBeforeCommand();
  // Surrounding blanks and case are forgiven, so " SUB " works. The name goes into the markup
  // below as it is, so the test for exactly these two names also keeps other markup out.
  const QString name = AElementName.trimmed().toLower();
  if (!Editable() || (name != QStringLiteral("sub") && name != QStringLiteral("sup")))
    return false;
  THtmlTextSourceRange range;
  if (!HasViewerSelection(range) || IsCaretRange(range))
    return false;
  QString fragment;
  // Everything up to the inline check only reads the model, so each refusal before
  // ResetPendingStyle leaves the document and the pending style alone.
  if (!FDocumentModel->SerializeHtmlFragment(range, fragment) || fragment.isEmpty())
    return false;
  THtmlTextSourceRange normalized;
  // The wrappers are looked up by node id in the normalised range. If the range cannot be
  // normalised, the fragment is used with its wrappers still on.
  if (FDocumentModel->NormalizeSourceRange(range, normalized))
    fragment = StripEnclosingInlineWrappers(FDocumentModel->Document(), normalized, fragment);
  if (fragment.isEmpty() || !IsInlineOnlyFragment(fragment))
    return false;
  ResetPendingStyle();
  FLastViewTrace.clear();
  THtmlTextSourceRange caret;
  // For "x" selected inside a "b", the fragment "<b>x</b>" is stripped to "x" and goes back as
  // "<sub>x</sub>", still inside the same "b".
  const QString wrapped = u'<' + name + u'>' + fragment + QStringLiteral("</") + name + u'>';
  if (!FDocumentModel->ReplaceHtmlFragment(range, wrapped, caret))
    return false;
  ReloadKeepingViewport(caret);
  NotifyChange();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Range commands: paragraphs, lists, image layout and links

bool TKivHtmlEditorSurface::SetSelectionParagraphAlignment(THtmlEditorParagraphAlignment AAlignment)
{
  // The paragraph and list commands leave out the HasDocument test and let the model's own answer
  // decide; R is the selection, F the range to show selected afterwards.
  return RunRangeFormatCommand(false, true, [&](const THtmlTextSourceRange &R, THtmlTextSourceRange &F) {
    return FDocumentModel->SetParagraphAlignment(R, AAlignment, F);
  });
}

bool TKivHtmlEditorSurface::SetSelectionParagraphLineHeight(float ALineHeight)
{
  return RunRangeFormatCommand(false, true, [&](const THtmlTextSourceRange &R, THtmlTextSourceRange &F) {
    return FDocumentModel->SetParagraphLineHeight(R, ALineHeight, F);
  });
}

bool TKivHtmlEditorSurface::SetSelectionParagraphSpacing(float ALineHeight, float ASpaceBeforePx, float ASpaceAfterPx)
{
  return RunRangeFormatCommand(false, true, [&](const THtmlTextSourceRange &R, THtmlTextSourceRange &F) {
    return FDocumentModel->SetParagraphSpacing(R, ALineHeight, ASpaceBeforePx, ASpaceAfterPx, F);
  });
}

bool TKivHtmlEditorSurface::SetSelectionParagraphLayout(const TKivEditorParagraphLayout &ALayout)
{
  return RunRangeFormatCommand(false, true, [&](const THtmlTextSourceRange &R, THtmlTextSourceRange &F) {
    return FDocumentModel->SetParagraphLayout(R, ALayout, F);
  });
}

bool TKivHtmlEditorSurface::AdjustSelectionParagraphLineHeight(float ADelta)
{
  // The change is relative. The surface does not know the present line height, so the model works
  // out the new one for the paragraphs in R.
  return RunRangeFormatCommand(false, true, [&](const THtmlTextSourceRange &R, THtmlTextSourceRange &F) {
    return FDocumentModel->AdjustParagraphLineHeight(R, ADelta, F);
  });
}

bool TKivHtmlEditorSurface::AdjustSelectionParagraphIndent(int ADeltaPx)
{
  return RunRangeFormatCommand(false, true, [&](const THtmlTextSourceRange &R, THtmlTextSourceRange &F) {
    return FDocumentModel->AdjustParagraphIndent(R, ADeltaPx, F);
  });
}

bool TKivHtmlEditorSurface::SetSelectionParagraphStyle(THtmlEditorParagraphStyle AStyle)
{
  return RunRangeFormatCommand(false, true, [&](const THtmlTextSourceRange &R, THtmlTextSourceRange &F) {
    return FDocumentModel->SetParagraphStyle(R, AStyle, F);
  });
}

bool TKivHtmlEditorSurface::ToggleSelectionList(THtmlEditorListKind AListKind)
{
  // The bullet and the numbered shortcut both arrive here and differ only in the kind; switching a
  // list on or off is decided by the model.
  return RunRangeFormatCommand(false, true, [&](const THtmlTextSourceRange &R, THtmlTextSourceRange &F) {
    return FDocumentModel->ToggleList(R, AListKind, F);
  });
}

bool TKivHtmlEditorSurface::SetSelectionListStyle(THtmlEditorListStyle AListStyle)
{
  return RunRangeFormatCommand(false, true, [&](const THtmlTextSourceRange &R, THtmlTextSourceRange &F) {
    return FDocumentModel->SetListStyle(R, AListStyle, F);
  });
}

bool TKivHtmlEditorSurface::SetSelectionOrderedListStart(int AStart)
{
  return RunRangeFormatCommand(false, true, [&](const THtmlTextSourceRange &R, THtmlTextSourceRange &F) {
    return FDocumentModel->SetOrderedListStart(R, AStart, F);
  });
}

bool TKivHtmlEditorSurface::SetSelectedImageObjectLayout(const TKivEditorObjectLayout &ALayout)
{
  // Image layout and the two link commands ask for a document first and drop the pending style
  // only after success, so a refused dialog entry does not cost the user a chosen style.
  return RunRangeFormatCommand(true, false, [&](const THtmlTextSourceRange &R, THtmlTextSourceRange &F) {
    return FDocumentModel->SetImageObjectLayout(R, ALayout, F);
  });
}

bool TKivHtmlEditorSurface::SetSelectionLink(const QString &AHref, const QString &ATitle, bool AUseTitle)
{
  return RunRangeFormatCommand(true, false, [&](const THtmlTextSourceRange &R, THtmlTextSourceRange &F) {
    return FDocumentModel->SetLink(R, AHref, ATitle, AUseTitle, F);
  });
}

bool TKivHtmlEditorSurface::RemoveSelectionLink()
{
  return RunRangeFormatCommand(true, false, [&](const THtmlTextSourceRange &R, THtmlTextSourceRange &F) {
    return FDocumentModel->RemoveLink(R, F);
  });
}

// ---------------------------------------------------------------------------------------------
// Objects and tables: a plain full reload

bool TKivHtmlEditorSurface::InsertImage(const QString &ASource, const QString &AAltText, int AWidthPx, int AHeightPx)
{
  SettleBeforeCommand();
  THtmlTextSourceRange range;
  if (!FDocumentModel->HasDocument() || !HasViewerSelection(range))
    return false;
  FLastViewTrace.clear();
  THtmlTextSourceRange caret;
  // Source, text and size go to the model as given. Its refusal ends the command before the
  // pending style is reset or the view reloaded.
  if (!FDocumentModel->InsertImage(range, ASource, AAltText, AWidthPx, AHeightPx, caret))
    return false;
  ResetPendingStyle();
  ReloadView(ProduceEditingHtml());
  // The selection can only be placed after the load, since the caret refers to the document as the
  // model now has it.
  SelectCaretAfterEdit(caret);
  NotifyChange();
  return true;
}

bool TKivHtmlEditorSurface::InsertTable(int AColumns, int ARows)
{
  SettleBeforeCommand();
  THtmlTextSourceRange range;
  if (!FDocumentModel->HasDocument() || !HasViewerSelection(range))
    return false;
  FLastViewTrace.clear();
  THtmlTextSourceRange caret;
  // The column and row counts are judged by the model, the same one CanInsertTable asks.
  if (!FDocumentModel->InsertTable(range, AColumns, ARows, caret))
    return false;
  ResetPendingStyle();
  ReloadAndSelect(caret);
  NotifyChange();
  return true;
}

bool TKivHtmlEditorSurface::ExecuteTableCommand(TKivHtmlTableCommand ACommand)
{
  SettleBeforeCommand();
  THtmlTextSourceRange range;
  if (!FDocumentModel->HasDocument() || !HasViewerSelection(range))
    return false;
  FLastViewTrace.clear();
  THtmlTextSourceRange caret;
  // The row, column, merge and split shortcuts of the header all end up here; only ACommand tells
  // them apart.
  if (!FDocumentModel->ExecuteTableCommand(range, ACommand, caret))
    return false;
  ResetPendingStyle();
  ReloadAndSelect(caret);
  NotifyChange();
  return true;
}

bool TKivHtmlEditorSurface::SetSelectedTableColumnWidth(int AWidthPx)
{
  SettleBeforeCommand();
  THtmlTextSourceRange range;
  if (!FDocumentModel->HasDocument() || !HasViewerSelection(range))
    return false;
  FLastViewTrace.clear();
  THtmlTextSourceRange caret;
  // The selection names the column: the model finds it from the range and returns the caret to
  // show after the reload.
  if (!FDocumentModel->SetTableColumnWidth(range, AWidthPx, caret))
    return false;
  ResetPendingStyle();
  ReloadAndSelect(caret);
  NotifyChange();
  return true;
}

// Reload, selection and OnChange are left to the paste, so the rule behaves like any other pasted
// fragment.
bool TKivHtmlEditorSurface::InsertHorizontalRule() { return PasteHtmlFragment(QStringLiteral("<hr>")); }

// ---------------------------------------------------------------------------------------------
// Tests and queries (no change)

bool TKivHtmlEditorSurface::CanInsertImage()
{
  THtmlTextSourceRange range;
  // The order counts: HasViewerSelection fills the range that the model then reads. The tests do
  // not settle an unparsed break as the commands do, because settling may reload the view and a
  // test must change nothing.
  return FDocumentModel->HasDocument() && HasViewerSelection(range) && FDocumentModel->CanInsertImage(range);
}

bool TKivHtmlEditorSurface::CanSetLink()
{
  THtmlTextSourceRange range;
  return FDocumentModel->HasDocument() && HasViewerSelection(range) && FDocumentModel->CanSetLink(range);
}

bool TKivHtmlEditorSurface::CanInsertTable(int AColumns, int ARows)
{
  THtmlTextSourceRange range;
  return FDocumentModel->HasDocument() && HasViewerSelection(range) &&
         FDocumentModel->CanInsertTable(range, AColumns, ARows);
}

bool TKivHtmlEditorSurface::CanExecuteTableCommand(TKivHtmlTableCommand ACommand)
{
  THtmlTextSourceRange range;
  return FDocumentModel->HasDocument() && HasViewerSelection(range) &&
         FDocumentModel->CanExecuteTableCommand(range, ACommand);
}

bool TKivHtmlEditorSurface::CanSetSelectedTableColumnWidth()
{
  THtmlTextSourceRange range;
  return FDocumentModel->HasDocument() && HasViewerSelection(range) && FDocumentModel->CanSetTableColumnWidth(range);
}

bool TKivHtmlEditorSurface::QuerySelectionParagraphStyle(THtmlEditorParagraphStyle &AStyle)
{
  // Without a selection the model is not asked and this default is what the caller gets beside
  // False.
  AStyle = hepsNormal;
  THtmlTextSourceRange range;
  return HasViewerSelection(range) && FDocumentModel->QueryParagraphStyle(range, AStyle);
}

bool TKivHtmlEditorSurface::QuerySelectionListKind(THtmlEditorListKind &AListKind)
{
  AListKind = helkNone;
  THtmlTextSourceRange range;
  return HasViewerSelection(range) && FDocumentModel->QueryListKind(range, AListKind);
}

bool TKivHtmlEditorSurface::QuerySelectionListStyle(THtmlEditorListStyle &AListStyle)
{
  AListStyle = helsAutomatic;
  THtmlTextSourceRange range;
  return HasViewerSelection(range) && FDocumentModel->QueryListStyle(range, AListStyle);
}

bool TKivHtmlEditorSurface::QuerySelectionOrderedListStart(int &AStart, bool &AExplicit, bool &AReversed)
{
  // The defaults describe a plain list: counting from 1, no start stated, not reversed.
  AStart = 1;
  AExplicit = false;
  AReversed = false;
  THtmlTextSourceRange range;
  return HasViewerSelection(range) && FDocumentModel->QueryOrderedListStart(range, AStart, AExplicit, AReversed);
}

bool TKivHtmlEditorSurface::QuerySelectionLink(TKivHtmlLinkProperties &AProperties)
{
  AProperties = TKivHtmlLinkProperties();
  THtmlTextSourceRange range;
  return FDocumentModel->HasDocument() && HasViewerSelection(range) && FDocumentModel->QueryLink(range, AProperties);
}

// ---------------------------------------------------------------------------------------------
// Images

bool TKivHtmlEditorSurface::RegisterLocalImage(const QString &AUrl, const QString &AFileName)
{
  // Goes to the viewport only; the document model is not touched, so there is no reload and no
  // OnChange.
  return Viewport()->RegisterLocalImage(AUrl, AFileName);
}

bool TKivHtmlEditorSurface::TryGetSelectedImage(TKivHtmlImageProperties &AProperties, TRectF &ABounds)
{
  AProperties = TKivHtmlImageProperties();
  ABounds = TRectF();
  if (!FDocumentModel->HasDocument())
    return false;
  uint64_t nodeId = 0;
  TRectF bounds;
  // The viewport knows which picture is selected and where it is drawn, the model knows its
  // properties. The node id joins the two.
  if (!Viewport()->TryGetSelectedImage(nodeId, bounds))
    return false;
  THtmlTextSourceRange range;
  TKivHtmlImageProperties image;
  if (!ImageObjectRange(nodeId, range, image))
    return false;
  // A picture without a stated size shows at its natural size: the dialog offers that.
  if (image.WidthPx <= 0)
    image.WidthPx = ImageSideFromBounds(bounds.Width());
  // Each side is filled in separately. A picture with a stated width of 200 and no height, drawn
  // 149.6 px high, is reported as 200 by 150.
  if (image.HeightPx <= 0)
    image.HeightPx = ImageSideFromBounds(bounds.Height());
  // The out values are written only here, so a failed call leaves them empty rather than half
  // filled.
  AProperties = image;
  ABounds = bounds;
  return true;
}

bool TKivHtmlEditorSurface::SetSelectedImageProperties(const QString &AAltText, int AWidthPx, int AHeightPx,
                                                       bool AUseExplicitSize)
{
  SettleBeforeCommand();
  THtmlTextSourceRange range;
  TKivHtmlImageProperties image;
  // QueryImage serves as the test that the selection is a picture; the properties it returns are
  // not used further.
  if (!FDocumentModel->HasDocument() || !HasViewerSelection(range) || !FDocumentModel->QueryImage(range, image))
    return false;
  FLastViewTrace.clear();
  THtmlTextSourceRange imageRange;
  // Without an explicit size both sides go in as 0, whatever the caller passed.
  // TryGetSelectedImage likewise reads a side of 0 or less as not stated.
  if (!FDocumentModel->SetImageProperties(range, AAltText, AUseExplicitSize ? AWidthPx : 0,
                                          AUseExplicitSize ? AHeightPx : 0, AUseExplicitSize, imageRange))
    return false;
  ResetPendingStyle();
  // The picture stays selected and the view stays where it was, so its properties can be changed
  // again at once.
  ReloadKeepingViewport(imageRange);
  NotifyChange();
  return true;
}

} // namespace kivRichEditor
