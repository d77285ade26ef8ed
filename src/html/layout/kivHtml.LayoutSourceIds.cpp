/*
 * Turns DOM nodes back into markup that carries source ids, reads those ids from nodes again, and
 * tells how simple a piece of such markup is. A text node's id travels in a comment written
 * directly before it, an atomic element's in an attribute, so a tree parsed from the output can be
 * traced to its origin. The serializers walk an explicit stack instead of recursing, so deep
 * nesting does not use up the call stack. The computed-style walk drops hidden elements and can
 * stop early on a markup budget, which is advanced over the growing output string.
 */
#include "html/layout/kivHtml.LayoutSourceIds.h"

#include <QString>

#include <memory>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssStylesheet.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"

namespace kivHtml {

namespace {

// AValue is written only on success, so a caller's earlier value survives a failed parse. Blank
// text, a number too large for 64 bits and 0 all fail; 0 stands for "no id" throughout.
bool SourceIdsParseId(QStringView AText, uint64_t &AValue)
{
  const QStringView t = TrimAscii(AText);
  if (t.isEmpty())
    return false;
  bool ok = false;
  const qulonglong v = t.toULongLong(&ok, 10);
  if (!ok || v == 0)
    return false;
  // Decimal digits only: toULongLong also takes a sign or a "0x" in base 0, not in base 10,
  // but "+5" would pass; ids are written without sign.
  for (QChar c : t)
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return false;
  AValue = v;
  return true;
}

// Text escapes &, < and >; an attribute value also the double quote it stands in.
void SourceIdsEscape(QString &AOut, const QString &AText, bool AAttribute)
{
  // The characters between two that need an entity go in as one piece.
  const QChar *p = AText.constData();
  const qsizetype n = AText.size();
  // Start of the stretch not yet copied. For "a<b" the loop appends "a" and "&lt;", moves this to
  // 2, and the append after the loop adds "b".
  qsizetype from = 0;
  for (qsizetype i = 0; i < n; ++i) {
    QLatin1StringView entity;
    switch (p[i].unicode()) {
    case u'&': entity = QLatin1StringView("&amp;"); break;
    case u'<': entity = QLatin1StringView("&lt;"); break;
    case u'>': entity = QLatin1StringView("&gt;"); break;
    case u'"':
      if (AAttribute)
        entity = QLatin1StringView("&quot;");
      break;
    default: break;
    }
    // Also reached for a double quote in text mode: it needs no entity there and stays part of the
    // pending stretch.
    if (entity.isEmpty())
      continue;
    AOut.append(p + from, i - from);
    AOut.append(entity);
    from = i + 1;
  }
  AOut.append(p + from, n - from);
}

void SourceIdsEscapeText(QString &AOut, const QString &AText) { SourceIdsEscape(AOut, AText, false); }

void SourceIdsEscapeAttribute(QString &AOut, const QString &AText) { SourceIdsEscape(AOut, AText, true); }

// Escapes the double quote alone, since that is what would end the attribute early; &, < and > go
// out as the node stores them, unlike in SourceIdsEscapeAttribute.
void SourceIdsQuoteOnly(QString &AOut, const QString &AText)
{
  const QChar *p = AText.constData();
  const qsizetype n = AText.size();
  qsizetype from = 0;
  for (qsizetype i = 0; i < n; ++i)
    if (p[i] == QLatin1Char('"')) {
      AOut.append(p + from, i - from);
      AOut.append(QLatin1StringView("&quot;"));
      from = i + 1;
    }
  AOut.append(p + from, n - from);
}

// The id comes from the lookup, not straight from NodeId: if the text already stands behind a
// marker, that marker's id is written again. Serializing a tree made from marked markup therefore
// keeps the first ids. Nothing is written for id 0.
void SourceIdsWriteMarker(QString &AOut, const THtmlNode *ANode, const THtmlNode *APrevious)
{
  if (!ANode || ANode->Kind != THtmlNodeKind::hnText)
    return;
  const uint64_t id = GetLayoutSourceIdWithPrevious(ANode, APrevious);
  if (id == 0)
    return;
  AOut += QLatin1String("<!--");
  AOut += QLatin1String(KLayoutTextSourceIdPrefix);
  AOut += QString::number(id);
  AOut += QLatin1String("-->");
}

// The source-id attribute under its conditions: atomic objects with an id and without a
// non-blank attribute of their own.
void SourceIdsWriteIdAttribute(QString &AOut, const THtmlNode *AElement)
{
  if (!IsEditorAtomicNode(AElement) || AElement->NodeId == 0)
    return;
  // An id the element already carries has gone out with its other attributes; a second attribute
  // of the same name must not follow.
  if (!AElement->Attr(QStringView(KLayoutSourceIdAttribute)).isEmpty())
    return;
  AOut += QLatin1String(" data-kiv-layout-source-id=\"");
  AOut += QString::number(AElement->NodeId);
  AOut += QLatin1Char('"');
}

// The direct neighbour in the child list, whatever its kind, because a marker counts only when it
// stands immediately before the text. Null for the first child.
const THtmlNode *SourceIdsPrevious(const THtmlNode *AParent, int AIndex)
{
  return AIndex > 0 ? AParent->Children[AIndex - 1] : nullptr;
}

bool SourceIdsIsHidden(const THtmlResolvedStyle &AStyle) { return AStyle.Display == THtmlDisplayKind::mdHidden; }

// The computed-style serializer over an explicit stack. A frame either opens a node (with the
// parent style, the width and the previous sibling) or closes an element.
struct TSourceIdsFrame {
  const THtmlNode *Node;
  // Carried along so that a text's marker is found without searching the parent's child list for
  // each text.
  const THtmlNode *Previous;
  // Shared by all children of one element instead of copied per frame. Null in a closing frame,
  // which must not read it.
  THtmlSharedResolvedStyle ParentStyle;
  // Width available to the node in pixels; 0 or less means it is not known.
  float Width;
  bool Close;
};

// False when a budget was given and passed (the rest is not written).
bool SourceIdsComputedInto(QString &AOut, const THtmlNode *ARoot, const THtmlNode *ARootPrevious,
                           const THtmlSharedResolvedStyle &AParentStyle, THtmlCssStylesheet *ASheet, float AWidth,
                           THtmlMarkupBudget *ABudget = nullptr)
{
  std::vector<TSourceIdsFrame> stack;
  stack.push_back({ARoot, ARootPrevious, AParentStyle, AWidth, false});
  while (!stack.empty()) {
    // Checked before each frame, so the walk stops soon after the limit is passed. AOut then holds
    // a cut-off piece that the callers must discard.
    if (ABudget && ABudget->Advance(AOut))
      return false;
    // Moved out before the pop, as the pushes below may overwrite or reallocate the stack's
    // storage.
    TSourceIdsFrame f = std::move(stack.back());
    stack.pop_back();
    const THtmlNode *n = f.Node;
    if (f.Close) {
      AOut += QLatin1String("</");
      AOut += n->TagName;
      AOut += QLatin1Char('>');
      continue;
    }
    if (n->Kind == THtmlNodeKind::hnText) {
      // Nothing may come between marker and text: after parsing, the comment has to be the text's
      // previous sibling to be recognised.
      SourceIdsWriteMarker(AOut, n, f.Previous);
      AOut += n->Text;
      continue;
    }
    // Comments and other non-element nodes write nothing themselves. Old marker comments thus
    // vanish here, while the text after them still reads their id through Previous and writes a
    // fresh marker, so markers do not pile up.
    if (n->Kind != THtmlNodeKind::hnElement) {
      for (int i = n->Children.Count() - 1; i >= 0; --i)
        stack.push_back({n->Children[i], SourceIdsPrevious(n, i), f.ParentStyle, f.Width, false});
      continue;
    }
    THtmlSharedResolvedStyle r = ResolveHtmlNodeStyleShared(n, *f.ParentStyle, ASheet);
    // Neither the element nor anything below it is written or has its style resolved.
    if (SourceIdsIsHidden(*r))
      continue;
    // Width handed to the content. A fixed width wins; a maximum only narrows or fills in an
    // unknown width. With 600 available, a maximum of 400 gives 400; with 300 available it stays
    // 300; with 0 it becomes 400.
    float c = f.Width;
    if (r->WidthPx > 0)
      c = r->WidthPx;
    else if (r->MaxWidthPx > 0 && (f.Width <= 0 || f.Width > r->MaxWidthPx))
      c = r->MaxWidthPx;
    AOut += QLatin1Char('<');
    AOut += n->TagName;
    for (const THtmlAttribute &a : n->Attributes) {
      AOut += QLatin1Char(' ');
      AOut += a.Name;
      AOut += QLatin1String("=\"");
      SourceIdsQuoteOnly(AOut, a.Value);
      AOut += QLatin1Char('"');
    }
    SourceIdsWriteIdAttribute(AOut, n);
    AOut += QLatin1Char('>');
    // Has to come before the closing frame is pushed, since void elements take neither content nor
    // an end tag.
    if (IsLayoutVoidElement(n->TagName))
      continue;
    // The containing width is passed as a function, so it is worked out only if the builder asks
    // for it. The style has to be resolved by now, as the builder reads it.
    const QString fallback =
        BuildInlineBlockFallbackTable(n, *r, ASheet, [n, c] { return InlineBlockContainingWidth(n, c); }, false);
    // A non-blank fallback stands for the whole content: the element is closed here and its
    // children are not walked. A blank one means the children are written the normal way.
    if (!TrimAscii(fallback).isEmpty()) {
      AOut += fallback;
      AOut += QLatin1String("</");
      AOut += n->TagName;
      AOut += QLatin1Char('>');
      continue;
    }
    // Pushed before the children so that it is popped after the last of them and everything they
    // push in turn.
    stack.push_back({n, nullptr, nullptr, 0, true});
    // Last child first, because the stack gives back the latest push; the output keeps document
    // order.
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], SourceIdsPrevious(n, i), r, c, false});
  }
  // Covers what was appended after the check at the top of the last round. Without a budget the
  // result is true.
  return !(ABudget && ABudget->Advance(AOut));
}

// Frames need a shared owner for the style. The caller's style is copied once here, and the frames
// then hold only references to that copy.
THtmlSharedResolvedStyle SourceIdsShare(const THtmlResolvedStyle &AStyle)
{
  return std::make_shared<const THtmlResolvedStyle>(AStyle);
}

// Tag, or any element below it, is one of the block-content tags (iterative).
bool SourceIdsHasBlockContent(const THtmlNode *ANode)
{
  bool found = false;
  ForEachNodePreorder(const_cast<THtmlNode *>(ANode), [&](THtmlNode *n) {
    // Once a hit is recorded, any further visit ends at once without comparing tag names.
    if (found)
      return false;
    if (n->Kind == THtmlNodeKind::hnElement &&
        FastMatchText(n->TagName, {u"table", u"tbody", u"thead", u"tfoot", u"tr", u"td", u"th", u"caption",
                                   u"colgroup", u"col", u"div", u"picture"}))
      found = true;
    return !found;
  });
  return found;
}

bool SourceIdsIsBlankText(const THtmlNode *ANode)
{
  return ANode->Kind == THtmlNodeKind::hnText && TrimAscii(QStringView(ANode->Text)).isEmpty();
}

// A link with a target and nothing but blank text inside. An anchor without href does not count,
// nor does a link holding any element or comment, even an empty one: <a href="x"> </a> is empty,
// <a href="x"><span></span></a> is not.
bool SourceIdsIsEmptyLink(const THtmlNode *ANode)
{
  if (ANode->Kind != THtmlNodeKind::hnElement || !SameTextAscii(ANode->TagName, u"a"))
    return false;
  if (ANode->Attr(u"href").isEmpty())
    return false;
  for (const THtmlNode *c : ANode->Children)
    if (!SourceIdsIsBlankText(c))
      return false;
  return true;
}

} // namespace

// A marker with digits followed by "Hello" is plain text, "<b>Hello</b>" is not. Empty input and
// text without any "<" count as plain; entities do not matter, as only "<" is looked for.
bool IsLayoutMarkedPlainText(QStringView AHtml)
{
  // Only the text markers may stand between the words; any other markup counts.
  static const QString marker = QStringLiteral("<!--") + QLatin1StringView(KLayoutTextSourceIdPrefix);
  qsizetype at = 0;
  while (true) {
    const qsizetype open = AHtml.indexOf(u'<', at);
    if (open < 0)
      return true;
    if (!AHtml.sliced(open).startsWith(marker, Qt::CaseInsensitive))
      return false;
    // Searched from behind the prefix; a marker that never ends makes the text not plain.
    const qsizetype close = AHtml.indexOf(QLatin1StringView("-->"), open + marker.size());
    if (close < 0)
      return false;
    // Only digits and spaces may follow the prefix, so a comment that merely begins like a marker
    // is refused.
    for (qsizetype i = open + marker.size(); i < close; ++i)
      if ((AHtml.at(i) < u'0' || AHtml.at(i) > u'9') && AHtml.at(i) != u' ')
        return false;
    at = close + 3;
  }
}

namespace {

// Phrasing elements whose look the runs of a cell carry themselves (weight, slant, lines, font,
// colour, link, line breaks); anything else (blocks, tables, pictures, form controls) is laid out.
bool SourceIdsIsRunElement(QStringView AName)
{
  static const char *const names[] = {"a",    "abbr", "b",      "bdi",   "big", "br",    "cite",  "code", "del",
                                      "dfn",  "em",   "font",   "i",     "ins", "kbd",   "mark", "nobr",
                                      "q",    "s",    "samp",   "small", "span", "strike", "strong", "sub",
                                      "sup",  "time", "tt",     "u",     "var"};
  for (const char *n : names)
    if (AName.compare(QLatin1StringView(n), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

// Calls AVisit(property, value) for each declaration of a style attribute, both in lower case and
// the value without "!important"; stops with false as soon as AVisit returns false.
template <typename TVisit> bool SourceIdsEachDeclaration(QStringView AStyle, TVisit AVisit)
{
  for (QStringView decl : AStyle.split(u';')) {
    // The first colon separates, so later ones stay in the value: "background:url(a:b)" gives
    // "background" and "url(a:b)". Pieces without a colon, such as the empty one after a final
    // semicolon, are passed over.
    const qsizetype colon = decl.indexOf(u':');
    if (colon < 0)
      continue;
    const QString property = TrimAscii(decl.left(colon)).toString().toLower();
    // Lower case comes first so that "!IMPORTANT" is found too, and the second trim takes away the
    // space it leaves: "None !important" becomes "none", which the exact comparisons of the
    // visitors need.
    const QString value = TrimAscii(decl.mid(colon + 1)).toString().toLower().remove(QStringLiteral("!important")).trimmed();
    if (!AVisit(property, value))
      return false;
  }
  return true;
}

// A declaration that keeps the element in the flow with the display it names (not floated, not
// placed absolutely or fixed).
bool SourceIdsKeepsFlow(const QString &AProperty, const QString &AValue, const char16_t *ADisplay)
{
  // Properties other than the three tested here pass. With "inline" expected, "display: block"
  // fails and "position: relative" passes, while "position: sticky" fails like any value not
  // listed.
  if (AProperty == u"display" && AValue != QStringView(ADisplay))
    return false;
  if (AProperty == u"float" && AValue != u"none")
    return false;
  if (AProperty == u"position" && AValue != u"static" && AValue != u"relative")
    return false;
  return true;
}

// A style attribute that keeps the element inline and in the flow.
bool SourceIdsIsInlineStyle(QStringView AStyle)
{
  return SourceIdsEachDeclaration(AStyle, [](const QString &property, const QString &value) {
    return SourceIdsKeepsFlow(property, value, u"inline");
  });
}

// Plain blocks around a cell's words: the layout keeps a cell of one such block as runs and turns
// the block's edge margins, paddings and borders into the cell's paddings. Lists (markers),
// quotes (side indents), preformatted text and tables are not among them.
bool SourceIdsIsPlainBlockElement(QStringView AName)
{
  static const char *const names[] = {"address", "article", "aside", "center", "div", "footer", "h1",     "h2",
                                      "h3",      "h4",      "h5",    "h6",     "header", "main", "p", "section"};
  for (const char *n : names)
    if (AName.compare(QLatin1StringView(n), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

// A value that paints nothing: no colour, no image, no line.
bool SourceIdsIsNoPaintValue(const QString &AValue)
{
  // The whole value has to match, so "none" paints nothing but "0 solid red" still counts as
  // painting.
  static const char *const none[] = {"none", "transparent", "hidden", "0", "0px", "initial", "unset", "inherit"};
  for (const char *v : none)
    if (AValue == QLatin1StringView(v))
      return true;
  return false;
}

// The style attribute of a plain block. False when it takes the block out of the flow or out of
// being a block; ABox is set when the block paints or sizes a box of its own (a background,
// border, shadow or outline, a width or height), which only the block's own layout shows.
bool SourceIdsReadBlockStyle(QStringView AStyle, bool &ABox)
{
  return SourceIdsEachDeclaration(AStyle, [&ABox](const QString &property, const QString &value) {
    if (!SourceIdsKeepsFlow(property, value, u"block"))
      return false;
    // Prefix tests take in the longhands, such as border-top or background-color. The three border
    // properties left out draw no line of their own.
    const bool painted = (property.startsWith(u"background") || property == u"box-shadow" ||
                          property.startsWith(u"outline") ||
                          (property.startsWith(u"border") && property != u"border-radius" &&
                           property != u"border-collapse" && property != u"border-spacing")) &&
                         !SourceIdsIsNoPaintValue(value);
    // "auto", "none" and "100%" ask for no size of the block's own, so they do not make a box:
    // "width:100%" passes unnoticed, "width:200px" sets ABox.
    const bool sized = (property == u"width" || property == u"max-width" || property == u"height" ||
                        property == u"min-height" || property == u"max-height") &&
                       value != u"auto" && value != u"none" && value != u"100%";
    // Set and never cleared here, so the result adds up over several blocks of one text. Reading
    // goes on after a hit, because a later declaration may still refuse the whole style.
    if (painted || sized)
      ABox = true;
    return true;
  });
}

// Text behind the layout's markers inside run elements and, with AAllowBlocks, plain blocks.
// ABox as in SourceIdsReadBlockStyle; a block with a class counts as one too, since a style
// sheet may give it a box.
bool SourceIdsIsMarkedText(QStringView AHtml, bool AAllowBlocks, bool &ABox)
{
  static const QString marker = QStringLiteral("<!--") + QLatin1StringView(KLayoutTextSourceIdPrefix);
  // Reset for the whole scan; the style reader below only ever sets it.
  ABox = false;
  const qsizetype n = AHtml.size();
  qsizetype at = 0;
  while (true) {
    const qsizetype open = AHtml.indexOf(u'<', at);
    if (open < 0)
      return true;
    if (AHtml.sliced(open).startsWith(u"<!")) {
      // Only the text markers; any other comment or declaration counts as markup.
      if (!AHtml.sliced(open).startsWith(marker, Qt::CaseInsensitive))
        return false;
      const qsizetype close = AHtml.indexOf(QLatin1StringView("-->"), open + marker.size());
      if (close < 0)
        return false;
      for (qsizetype i = open + marker.size(); i < close; ++i)
        if ((AHtml.at(i) < u'0' || AHtml.at(i) > u'9') && AHtml.at(i) != u' ')
          return false;
      at = close + 3;
      continue;
    }
    qsizetype i = open + 1;
    // End tags go through the same name check as start tags. Tags are not paired up, so this
    // judges which tags occur, not whether they nest properly.
    const bool closing = i < n && AHtml.at(i) == u'/';
    if (closing)
      ++i;
    const qsizetype nameStart = i;
    while (i < n && (AHtml.at(i).isLetterOrNumber()))
      ++i;
    // A "<" without a name behind it, as in "a < b", is not taken as text but refuses the input.
    if (i == nameStart)
      return false;
    const QStringView name = AHtml.sliced(nameStart, i - nameStart);
    const bool block = AAllowBlocks && SourceIdsIsPlainBlockElement(name);
    if (!block && !SourceIdsIsRunElement(name))
      return false;
    // Attributes up to the tag's end; quoted values may hold '>'.
    while (i < n && AHtml.at(i) != u'>') {
      const QChar c = AHtml.at(i);
      // The slash of "<br/>" is skipped like a space, so it does not become an attribute name.
      if (c.isSpace() || c == u'/') {
        ++i;
        continue;
      }
      const qsizetype attrStart = i;
      while (i < n && !AHtml.at(i).isSpace() && AHtml.at(i) != u'=' && AHtml.at(i) != u'>')
        ++i;
      const QStringView attr = AHtml.sliced(attrStart, i - attrStart);
      // Depends on the attribute's presence alone; its value is not looked at.
      if (block && attr.compare(u"class", Qt::CaseInsensitive) == 0)
        ABox = true;
      while (i < n && AHtml.at(i).isSpace())
        ++i;
      // An attribute without a value. The position already stands at the next attribute, at ">" or
      // at the end, so the loop just goes on.
      if (i >= n || AHtml.at(i) != u'=')
        continue;
      ++i;
      while (i < n && AHtml.at(i).isSpace())
        ++i;
      // Bounds of the value without its quotes; the end is exclusive.
      qsizetype valueStart = i, valueEnd = i;
      if (i < n && (AHtml.at(i) == u'"' || AHtml.at(i) == u'\'')) {
        const QChar quote = AHtml.at(i);
        valueStart = i + 1;
        valueEnd = AHtml.indexOf(quote, valueStart);
        if (valueEnd < 0)
          return false;
        i = valueEnd + 1;
      } else {
        while (i < n && !AHtml.at(i).isSpace() && AHtml.at(i) != u'>')
          ++i;
        valueEnd = i;
      }
      // Blocks and run elements follow different rules: "display:block" is fine on a div but
      // refuses a span, and only a block's style can set ABox.
      if (attr.compare(u"style", Qt::CaseInsensitive) == 0) {
        const QStringView style = AHtml.sliced(valueStart, valueEnd - valueStart);
        if (block ? !SourceIdsReadBlockStyle(style, ABox) : !SourceIdsIsInlineStyle(style))
          return false;
      }
    }
    // The input ended inside a tag.
    if (i >= n)
      return false;
    at = i + 1;
  }
}

} // namespace

// The scanner wants a box flag, but with blocks disallowed it is never set, so it is dropped.
bool IsLayoutMarkedInlineText(QStringView AHtml)
{
  bool box = false;
  return SourceIdsIsMarkedText(AHtml, false, box);
}

bool IsLayoutMarkedBlockText(QStringView AHtml, bool *ABox)
{
  bool box = false;
  const bool marked = SourceIdsIsMarkedText(AHtml, true, box);
  // The scan may have seen a box before it met something it refuses; the flag is reported only
  // together with a true result.
  if (ABox)
    *ABox = marked && box;
  return marked;
}

// Counts characters outside comments: "ab<!--x-->cd" gives 4. An unclosed comment swallows the
// rest, so "ab<!--x" gives 2.
int HtmlLengthWithoutComments(const QString &AHtml)
{
  int len = 0;
  int i = 0;
  while (i < AHtml.size()) {
    const int open = int(AHtml.indexOf(QLatin1String("<!--"), i));
    if (open < 0) {
      len += int(AHtml.size()) - i;
      break;
    }
    len += open - i;
    const int close = int(AHtml.indexOf(QLatin1String("-->"), open + 4));
    if (close < 0)
      break;
    i = close + 3;
  }
  return len;
}

// Continues at Scanned, so between calls AOut may only grow at its end. Comments are not counted.
// With Trimmed, leading blanks are ignored and later ones wait in Pending until something follows:
// "  a b  " counts 3, the two blanks at the end staying in Pending.
bool THtmlMarkupBudget::Advance(const QString &AOut, bool AFinal)
{
  const int n = int(AOut.size());
  const QStringView v(AOut);
  while (Scanned < n) {
    if (!InComment) {
      if (v[Scanned] == QLatin1Char('<')) {
        // Fewer than four characters are left, so this may be the start of a comment still being
        // written. The scan waits for more, unless this is the final call, where the "<" counts as
        // an ordinary character.
        if (Scanned + 4 > n) {
          if (!AFinal)
            break;
        } else if (v.mid(Scanned, 4) == QLatin1String("<!--")) {
          // Blanks before a comment are inside the text, not at its edge, since trimming stops at
          // the comment. They are counted now, and Started makes blanks after a leading comment
          // count as well.
          Count += Pending;
          Pending = 0;
          Started = true;
          InComment = true;
          Scanned += 4;
          continue;
        }
      }
      if (Trimmed && v[Scanned].unicode() <= 0x20) {
        if (Started)
          ++Pending;
      } else {
        Count += Pending + 1;
        Pending = 0;
        Started = true;
      }
      ++Scanned;
      continue;
    }
    if (v[Scanned] == QLatin1Char('-')) {
      // The same wait for an end marker that may be only half written.
      if (Scanned + 3 > n) {
        if (!AFinal)
          break;
      } else if (v.mid(Scanned, 3) == QLatin1String("-->")) {
        InComment = false;
        Scanned += 3;
        continue;
      }
    }
    ++Scanned;
  }
  // Exactly Limit characters still fit. Count never shrinks, so once set, Oversized stays set.
  if (Count > Limit)
    Oversized = true;
  return Oversized;
}

bool IsLayoutVoidElement(const QString &ATagName)
{
  return FastMatchText(ATagName, {u"area", u"base", u"br", u"col", u"embed", u"hr", u"img", u"input", u"link",
                                  u"meta", u"param", u"source", u"track", u"wbr"});
}

// An id carried in the markup wins over the node's own: a text with NodeId 7 behind a marker for
// 40 gives 40, and an element's id attribute goes before its NodeId. If the carried id does not
// parse, NodeId is the answer. Null gives 0.
uint64_t GetLayoutSourceIdWithPrevious(const THtmlNode *ANode, const THtmlNode *APreviousSibling)
{
  if (!ANode)
    return 0;
  if (ANode->Kind == THtmlNodeKind::hnText && ANode->Parent && APreviousSibling &&
      APreviousSibling->Kind == THtmlNodeKind::hnComment) {
    const QStringView t = TrimAscii(QStringView(APreviousSibling->Text));
    const QLatin1String prefix(KLayoutTextSourceIdPrefix);
    if (t.size() >= prefix.size() && SameTextAscii(t.left(prefix.size()), QString(prefix))) {
      uint64_t v = 0;
      if (SourceIdsParseId(t.mid(prefix.size()), v))
        return v;
    }
  }
  uint64_t id = ANode->NodeId;
  if (ANode->Kind == THtmlNodeKind::hnElement) {
    uint64_t v = 0;
    if (SourceIdsParseId(ANode->Attributes.Value(QStringView(KLayoutSourceIdAttribute)), v))
      id = v;
  }
  return id;
}

// Searches the parent's child list for the previous sibling, which costs time in proportion to its
// length. A walk that already knows the sibling should call GetLayoutSourceIdWithPrevious.
uint64_t GetLayoutSourceId(const THtmlNode *ANode)
{
  if (!ANode)
    return 0;
  const THtmlNode *previous = nullptr;
  if (ANode->Kind == THtmlNodeKind::hnText && ANode->Parent) {
    const int i = ANode->Parent->Children.IndexOf(ANode);
    if (i > 0)
      previous = ANode->Parent->Children[i - 1];
  }
  return GetLayoutSourceIdWithPrevious(ANode, previous);
}

QString LayoutTextSourceIdMarker(const THtmlNode *ANode)
{
  QString r;
  if (ANode && ANode->Kind == THtmlNodeKind::hnText)
    SourceIdsWriteMarker(r, ANode, [&]() -> const THtmlNode * {
      if (!ANode->Parent)
        return nullptr;
      const int i = ANode->Parent->Children.IndexOf(ANode);
      return i > 0 ? ANode->Parent->Children[i - 1] : nullptr;
    }());
  return r;
}

// Writes the attributes as stored and adds no source id, so two links with equal attributes in the
// same order give equal text. SerializeChildrenWithAnchorRepair relies on this when it compares
// links.
QString HtmlOpenTagMarkup(const THtmlNode *ANode)
{
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return QString();
  QString r = QLatin1Char('<') + ANode->TagName;
  for (const THtmlAttribute &a : ANode->Attributes) {
    r += QLatin1Char(' ');
    r += a.Name;
    r += QLatin1String("=\"");
    SourceIdsEscapeAttribute(r, a.Value);
    r += QLatin1Char('"');
  }
  r += QLatin1Char('>');
  return r;
}

QString HtmlCloseTagMarkup(const THtmlNode *ANode)
{
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return QString();
  return QLatin1String("</") + ANode->TagName + QLatin1Char('>');
}

// Resolves no styles, so hidden elements are kept, and escapes texts as well as attribute values.
QString SerializeHtmlWithSourceIds(const THtmlNode *ANode)
{
  QString out;
  if (!ANode)
    return out;
  struct TFrame {
    const THtmlNode *Node;
    const THtmlNode *Previous;
    bool Close;
  };
  // The walk starts in the middle of a tree, so a text root's previous sibling has to be looked up
  // here; below the root it comes from the parent frame.
  const THtmlNode *rootPrevious = nullptr;
  if (ANode->Kind == THtmlNodeKind::hnText && ANode->Parent) {
    const int i = ANode->Parent->Children.IndexOf(ANode);
    rootPrevious = i > 0 ? ANode->Parent->Children[i - 1] : nullptr;
  }
  std::vector<TFrame> stack{{ANode, rootPrevious, false}};
  while (!stack.empty()) {
    const TFrame f = stack.back();
    stack.pop_back();
    const THtmlNode *n = f.Node;
    if (f.Close) {
      out += QLatin1String("</");
      out += n->TagName;
      out += QLatin1Char('>');
      continue;
    }
    if (n->Kind == THtmlNodeKind::hnText) {
      SourceIdsWriteMarker(out, n, f.Previous);
      SourceIdsEscapeText(out, n->Text);
      continue;
    }
    if (n->Kind == THtmlNodeKind::hnElement) {
      out += QLatin1Char('<');
      out += n->TagName;
      for (const THtmlAttribute &a : n->Attributes) {
        out += QLatin1Char(' ');
        out += a.Name;
        out += QLatin1String("=\"");
        SourceIdsEscapeAttribute(out, a.Value);
        out += QLatin1Char('"');
      }
      SourceIdsWriteIdAttribute(out, n);
      out += QLatin1Char('>');
      if (IsLayoutVoidElement(n->TagName))
        continue;
      stack.push_back({n, nullptr, true});
    }
    // Elements and all remaining kinds arrive here. A comment has written nothing by now, so an
    // old marker is replaced by the one its text writes.
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back({n->Children[i], SourceIdsPrevious(n, i), false});
  }
  return out;
}

QString SerializeHtmlWithComputedStyles(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                        THtmlCssStylesheet *AStylesheet, float AAvailableWidth,
                                        THtmlMarkupBudget *ABudget)
{
  QString out;
  if (!ANode)
    return out;
  out.reserve(512);
  const THtmlNode *previous = nullptr;
  if (ANode->Kind == THtmlNodeKind::hnText && ANode->Parent) {
    const int i = ANode->Parent->Children.IndexOf(ANode);
    previous = i > 0 ? ANode->Parent->Children[i - 1] : nullptr;
  }
  // Past the budget the partial markup is thrown away. An empty result can also mean a null or
  // hidden node, so the budget's Oversized tells the cases apart. The final advance settles
  // characters held back as a possible comment start.
  if (!SourceIdsComputedInto(out, ANode, previous, SourceIdsShare(AParentStyle), AStylesheet, AAvailableWidth, ABudget) ||
      (ABudget && ABudget->Advance(out, true)))
    return QString();
  return out;
}

QString SerializeHtmlChildrenWithComputedStyles(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                                THtmlCssStylesheet *AStylesheet)
{
  QString out;
  if (!ANode)
    return out;
  out.reserve(1024);
  const THtmlSharedResolvedStyle p = SourceIdsShare(AParentStyle);
  // No budget and no known width: 0 makes the walk use only widths the elements set themselves.
  for (int i = 0; i < ANode->Children.Count(); ++i)
    SourceIdsComputedInto(out, ANode->Children[i], SourceIdsPrevious(ANode, i), p, AStylesheet, 0);
  // Without the reserve's slack: every table cell keeps this text, most of them a few words.
  QString result = TrimAscii(out);
  result.squeeze();
  return result;
}

QString SerializeChildrenWithAnchorRepair(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                          THtmlCssStylesheet *AStylesheet, THtmlMarkupBudget *ABudget)
{
  // The result is trimmed at the end, so blanks around it must not use up the budget.
  if (ABudget)
    ABudget->Trimmed = true;
  QString out;
  if (!ANode)
    return out;
  const int count = ANode->Children.Count();
  // Hidden-ness of each child, resolved at most once.
  std::vector<int8_t> hidden(size_t(count), -1);
  // -1 means not yet asked, 0 shown, 1 hidden. The look-ahead and the main loop ask about the same
  // child, and resolving a style is the costly part. Non-elements are never hidden.
  auto isHidden = [&](int i) {
    if (hidden[size_t(i)] < 0) {
      const THtmlNode *c = ANode->Children[i];
      bool h = false;
      if (c->Kind == THtmlNodeKind::hnElement) {
        THtmlResolvedStyle s;
        ResolveHtmlNodeStyle(c, AParentStyle, AStylesheet, s);
        h = SourceIdsIsHidden(s);
      }
      hidden[size_t(i)] = h ? 1 : 0;
    }
    return hidden[size_t(i)] == 1;
  };
  // Index of the next child that is neither blank text nor hidden, or count when there is none;
  // callers have to compare with count before using it.
  auto nextContent = [&](int from) {
    int j = from;
    while (j < count && (SourceIdsIsBlankText(ANode->Children[j]) || isHidden(j)))
      ++j;
    return j;
  };
  const THtmlSharedResolvedStyle p = SourceIdsShare(AParentStyle);
  int i = 0;
  while (i < count) {
    const THtmlNode *c = ANode->Children[i];
    if (isHidden(i)) {
      ++i;
      continue;
    }
    // Puts a block back inside the link that stands empty before it: <a
    // href="x"></a><table>…</table><a href="x"></a> becomes <a href="x"><table>…</table></a>.
    // Blank text and hidden children between the link and the block are dropped.
    if (SourceIdsIsEmptyLink(c)) {
      const int j = nextContent(i + 1);
      if (j < count && ANode->Children[j]->Kind == THtmlNodeKind::hnElement && !isHidden(j) &&
          SourceIdsHasBlockContent(ANode->Children[j])) {
        const THtmlNode *d = ANode->Children[j];
        const int k = nextContent(j + 1);
        const QString open = HtmlOpenTagMarkup(c);
        out += open;
        if (!SourceIdsComputedInto(out, d, SourceIdsPrevious(ANode, j), p, AStylesheet, 0, ABudget))
          return QString();
        out += HtmlCloseTagMarkup(c);
        // A second empty link with the same open tag is the other half of the first and is
        // consumed with it. Otherwise the loop resumes right behind the block, so what the
        // look-ahead passed over is still handled.
        if (k < count && SourceIdsIsEmptyLink(ANode->Children[k]) && !isHidden(k) &&
            SameTextAscii(HtmlOpenTagMarkup(ANode->Children[k]), open))
          i = k + 1;
        else
          i = j + 1;
        continue;
      }
    }
    // Children that need no repair, including an empty link with no block behind it, are written
    // as they are.
    if (!SourceIdsComputedInto(out, c, SourceIdsPrevious(ANode, i), p, AStylesheet, 0, ABudget))
      return QString();
    ++i;
  }
  if (ABudget && ABudget->Advance(out, true))
    return QString();
  return TrimAscii(out);
}

} // namespace kivHtml
