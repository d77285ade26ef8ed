/*
 * Turns text ranges into character formatting: it answers whether a format holds over a range, and
 * applies styles by wrapping the selected text in styled spans. Both public paths resolve node
 * ids, then share one helper that orders the range and cuts it into a piece per text node. Whether
 * a format is active is read from tags and inline style attributes of the ancestors, not from the
 * text itself. Applying a single format first asks the query whether anything would change, then
 * hands a one-bit style to the general routine, which rebuilds the tree around each piece.
 */
#include "html/dom/kivHtml.EditorFormat.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QStringList>

#include <vector>

namespace kivHtml {

// DefinedFormats decides here, not EnabledFormats: an enabled bit without its defined bit changes
// nothing, so such a style still counts as empty.
bool IsEmptyCharacterStyle(const THtmlEditorCharacterStyle &AStyle)
{
  return AStyle.DefinedFormats == 0 && !AStyle.FontFamilyDefined && !AStyle.FontSizeDefined &&
         !AStyle.FontColorDefined && !AStyle.BackgroundColorDefined;
}

// Scans the whole attribute without stopping at the first hit, so the last matching declaration
// wins: "color:red;color:blue" yields "blue". AValue is cleared up front and stays empty when
// false is returned.
bool GetStyleDeclarationValue(const QString &AStyle, QStringView AProperty, QString &AValue)
{
  AValue.clear();
  // The shorthand and the longhand answer for each other, so
  // "text-decoration:none;text-decoration-line:underline" gives "underline" whichever of the two
  // names was asked for.
  const bool decoration = SameTextAscii(AProperty, u"text-decoration") || SameTextAscii(AProperty, u"text-decoration-line");
  bool found = false;
  for (QStringView part : QStringView(AStyle).split(u';')) {
    const qsizetype colon = part.indexOf(u':');
    // Skips parts with no colon or nothing before it, including the empty part after a trailing
    // semicolon.
    if (colon < 1)
      continue;
    const QStringView name = TrimAscii(part.left(colon));
    const bool matches = decoration ? (SameTextAscii(name, u"text-decoration") || SameTextAscii(name, u"text-decoration-line"))
                                    : SameTextAscii(name, AProperty);
    if (!matches)
      continue;
    QString value = TrimAscii(part.mid(colon + 1)).toString();
    // Callers compare whole values, so the priority has to go: "bold !important" becomes "bold"
    // after the 10 characters are cut and the rest trimmed.
    const qsizetype imp = IndexOfAscii(value, u"!important");
    if (imp >= 0)
      value.remove(imp, 10);
    AValue = TrimAscii(value);
    found = true;
  }
  return found;
}

// Collects the ancestors from the inside out, then replays them from the root down, so the element
// nearest to ANode has the last word. ANode's own tag and style are not looked at, which suits the
// text nodes passed in here.
bool IsInlineFormatActiveByAncestors(const THtmlNode *ANode, THtmlEditorInlineFormat AFormat)
{
  if (!ANode)
    return false;
  std::vector<const THtmlNode *> chain;
  for (const THtmlNode *p = ANode->Parent; p; p = p->Parent)
    if (p->Kind == THtmlNodeKind::hnElement)
      chain.push_back(p);
  bool state = false;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const THtmlNode *e = *it;
    const QString style = e->Attributes.Value(u"style");
    QString value;
    switch (AFormat) {
    case heifBold:
      // The tag is judged before the style of the same element, so a style can override it: b with
      // "font-weight:normal" ends up not bold, while a b nested deeper sets it again.
      if (FastMatchText(e->TagName, {u"b", u"strong", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"}))
        state = true;
      if (GetStyleDeclarationValue(style, u"font-weight", value)) {
        value = AsciiLower(value);
        // A value that is no integer counts as weight 0, leaving the keywords to decide; "600" is
        // bold, "500" is not.
        int32_t weight = 0;
        if (!TryParseHtmlInteger(value, weight))
          weight = 0;
        state = value == u"bold" || value == u"bolder" || weight >= 600;
      }
      break;
    case heifItalic:
      if (FastMatchText(e->TagName, {u"i", u"em"}))
        state = true;
      if (GetStyleDeclarationValue(style, u"font-style", value)) {
        value = AsciiLower(value);
        state = value == u"italic" || value == u"oblique";
      }
      break;
    case heifUnderline:
      if (FastMatchText(e->TagName, {u"u", u"a"}))
        state = true;
      // Uses contains because one value may list several lines, as in "underline line-through".
      if (GetStyleDeclarationValue(style, u"text-decoration", value))
        state = AsciiLower(value).contains(u"underline");
      break;
    case heifStrikeThrough:
      if (FastMatchText(e->TagName, {u"s", u"strike", u"del"}))
        state = true;
      if (GetStyleDeclarationValue(style, u"text-decoration", value))
        state = AsciiLower(value).contains(u"line-through");
      break;
    }
  }
  return state;
}

namespace {

// A slice of one text node, From inclusive and To exclusive, never empty. The offsets hold only
// until that node's text is changed.
struct TEditorFormatPiece {
  THtmlNode *Node;
  int From;
  int To;
};

// Validates and orders the range as OrderTextRange does, then takes the non-empty pieces of the
// text nodes from the start node to the end node, walking only the range itself.
bool EditorFormatPieces(const THtmlDomDocument &ADoc, THtmlNode *AStart, int AStartOffset, THtmlNode *AEnd,
                        int AEndOffset, std::vector<TEditorFormatPiece> &APieces)
{
  auto valid = [&ADoc](const THtmlNode *n, int o) {
    return n && n->Kind == THtmlNodeKind::hnText && ADoc.ContainsNode(n) && o >= 0 && o <= n->Text.size();
  };
  if (!valid(AStart, AStartOffset) || !valid(AEnd, AEndOffset))
    return false;
  if (AStart == AEnd) {
    if (AEndOffset < AStartOffset)
      std::swap(AStartOffset, AEndOffset);
  } else if (IsBeforeInDocument(AEnd, AStart)) {
    std::swap(AStart, AEnd);
    std::swap(AStartOffset, AEndOffset);
  }
  // A bare caret has nothing to format.
  if (AStart == AEnd && AStartOffset == AEndOffset)
    return false;
  SnapRangeToGraphemes(AStart, AStartOffset, AEnd, AEndOffset, true);
  for (THtmlPreorderCursor c(AStart); c.Current(); c.Next()) {
    THtmlNode *t = c.Current();
    if (t->Kind == THtmlNodeKind::hnText) {
      const int from = t == AStart ? AStartOffset : 0;
      const int to = t == AEnd ? AEndOffset : int(t->Text.size());
      // Drops empty slices, such as a start at the very end of its text. With "Hello" from 2 and
      // "world" up to 3, and offsets that snapping leaves alone, the pieces are 2 to 5 and 0 to 3.
      // True can therefore come back with no pieces, which callers must handle.
      if (from < to)
        APieces.push_back({t, from, to});
    }
    if (t == AEnd)
      return true;
  }
  return false;
}

QString EditorFormatDeclarations(const THtmlNode *AText, const THtmlEditorCharacterStyle &AStyle)
{
  QStringList decls;
  // Blank values are left out, so a font or colour marked as defined but without CSS text writes
  // no declaration.
  auto add = [&decls](const QString &AName, const QString &AValue) {
    if (!TrimAscii(AValue).isEmpty())
      decls << AName + u':' + AValue;
  };
  auto enabled = [&AStyle](THtmlEditorInlineFormat f) { return HasInlineFormat(AStyle.EnabledFormats, f); };
  if (HasInlineFormat(AStyle.DefinedFormats, heifBold))
    add(QStringLiteral("font-weight"), enabled(heifBold) ? QStringLiteral("bold") : QStringLiteral("normal"));
  if (HasInlineFormat(AStyle.DefinedFormats, heifItalic))
    add(QStringLiteral("font-style"), enabled(heifItalic) ? QStringLiteral("italic") : QStringLiteral("normal"));
  if (HasInlineFormat(AStyle.DefinedFormats, heifUnderline) ||
      HasInlineFormat(AStyle.DefinedFormats, heifStrikeThrough)) {
    // Both lines share a single CSS property, so writing one must restate the other. Underlining
    // text inside an s element gives "underline line-through"; the format not being set is taken
    // from the ancestors.
    auto state = [&](THtmlEditorInlineFormat f) {
      return HasInlineFormat(AStyle.DefinedFormats, f) ? enabled(f) : IsInlineFormatActiveByAncestors(AText, f);
    };
    const bool u = state(heifUnderline), s = state(heifStrikeThrough);
    add(QStringLiteral("text-decoration-line"), u && s ? QStringLiteral("underline line-through")
                                                : u    ? QStringLiteral("underline")
                                                : s    ? QStringLiteral("line-through")
                                                       : QStringLiteral("none"));
  }
  if (AStyle.FontFamilyDefined)
    add(QStringLiteral("font-family"), AStyle.FontFamilyCss);
  if (AStyle.FontSizeDefined)
    add(QStringLiteral("font-size"), AStyle.FontSizeCss);
  if (AStyle.FontColorDefined)
    add(QStringLiteral("color"), AStyle.FontColorCss);
  if (AStyle.BackgroundColorDefined)
    add(QStringLiteral("background-color"), AStyle.BackgroundColorCss);
  return decls.join(u';');
}

} // namespace

bool THtmlDomDocument::QueryInlineFormatById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                             int AEndOffset, THtmlEditorInlineFormat AFormat, bool &AAnyFormatted,
                                             bool &AAllFormatted)
{
  AAnyFormatted = false;
  AAllFormatted = false;
  std::vector<TEditorFormatPiece> pieces;
  if (!EditorFormatPieces(*this, FindNodeById(AStartNodeId), AStartOffset, FindNodeById(AEndNodeId), AEndOffset,
                          pieces) ||
      pieces.empty())
    return false;
  // Any is an OR over the pieces and all an AND. The early return for no pieces keeps an empty
  // range from reporting all as true.
  bool all = true;
  for (const TEditorFormatPiece &p : pieces) {
    const bool g = IsInlineFormatActiveByAncestors(p.Node, AFormat);
    AAnyFormatted = AAnyFormatted || g;
    all = all && g;
  }
  AAllFormatted = all;
  return true;
}

bool THtmlDomDocument::ApplyInlineFormatById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                             int AEndOffset, THtmlEditorInlineFormat AFormat, bool AEnabled,
                                             bool AForce, THtmlNode *&AFormattedStartNode,
                                             int &AFormattedStartOffset, THtmlNode *&AFormattedEndNode,
                                             int &AFormattedEndOffset)
{
  AFormattedStartNode = AFormattedEndNode = nullptr;
  AFormattedStartOffset = AFormattedEndOffset = 0;
  // Without AForce, a call that would change nothing returns false and leaves the tree alone:
  // enabling when all is formatted, or disabling when nothing is. A mixed range goes on, and its
  // already formatted pieces are wrapped too.
  if (!AForce) {
    bool any = false, all = false;
    if (!QueryInlineFormatById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, AFormat, any, all))
      return false;
    if ((AEnabled && all) || (!AEnabled && !any))
      return false;
  }
  THtmlEditorCharacterStyle style;
  style.DefinedFormats = InlineFormatBit(AFormat);
  style.EnabledFormats = AEnabled ? InlineFormatBit(AFormat) : 0;
  return ApplyCharacterStyleById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, style, AFormattedStartNode,
                                 AFormattedStartOffset, AFormattedEndNode, AFormattedEndOffset);
}

bool THtmlDomDocument::ApplyInlineFormatById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                             int AEndOffset, THtmlEditorInlineFormat AFormat, bool AEnabled,
                                             THtmlNode *&AFormattedStartNode, int &AFormattedStartOffset,
                                             THtmlNode *&AFormattedEndNode, int &AFormattedEndOffset)
{
  return ApplyInlineFormatById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, AFormat, AEnabled, false,
                               AFormattedStartNode, AFormattedStartOffset, AFormattedEndNode, AFormattedEndOffset);
}

bool THtmlDomDocument::ApplyCharacterStyleById(uint64_t AStartNodeId, int AStartOffset, uint64_t AEndNodeId,
                                               int AEndOffset, const THtmlEditorCharacterStyle &AStyle,
                                               THtmlNode *&AFormattedStartNode, int &AFormattedStartOffset,
                                               THtmlNode *&AFormattedEndNode, int &AFormattedEndOffset)
{
  AFormattedStartNode = AFormattedEndNode = nullptr;
  AFormattedStartOffset = AFormattedEndOffset = 0;
  if (IsEmptyCharacterStyle(AStyle))
    return false;
  std::vector<TEditorFormatPiece> pieces;
  if (!EditorFormatPieces(*this, FindNodeById(AStartNodeId), AStartOffset, FindNodeById(AEndNodeId), AEndOffset,
                          pieces))
    return false;
  // Checks every piece before the first change, so a failure here leaves the document untouched.
  for (const TEditorFormatPiece &p : pieces)
    if (!p.Node->Parent || p.Node->Parent->Children.IndexOf(p.Node) < 0)
      return false;
  std::vector<THtmlNode *> created;
  for (const TEditorFormatPiece &p : pieces) {
    THtmlNode *t = p.Node;
    THtmlNode *parent = t->Parent;
    const QString before = t->Text.left(p.From);
    const QString middle = t->Text.mid(p.From, p.To - p.From);
    const QString after = t->Text.mid(p.To);
    // Must be computed while t still hangs in its old place, because the decoration state is read
    // from its ancestors.
    const QString declarations = EditorFormatDeclarations(t, AStyle);
    // Looked up anew for each piece, since splitting an earlier sibling shifts the positions. For
    // "abcdef" at index 3 with the slice 2 to 4, "ab" goes in at 3, the span at 4 and "ef" at 5.
    int index = parent->Children.IndexOf(t);
    parent->Children.ExtractAt(index);
    auto newText = [](const QString &AText) {
      auto *n = new THtmlNode(THtmlNodeKind::hnText);
      n->Text = AText;
      n->SyntaxModified = true;
      return n;
    };
    if (!before.isEmpty()) {
      created.push_back(newText(before));
      parent->InsertChild(index++, created.back());
    }
    auto *span = new THtmlNode(THtmlNodeKind::hnElement);
    span->TagName = QStringLiteral("span");
    span->SyntaxModified = true;
    if (!declarations.isEmpty())
      span->Attributes.Append(QStringLiteral("style"), declarations);
    parent->InsertChild(index++, span);
    created.push_back(span);
    if (!after.isEmpty()) {
      created.push_back(newText(after));
      parent->InsertChild(index, created.back());
    }
    // The original node is kept for the middle part, so the nodes reported to the caller are
    // existing ones; only the text before and after gets new nodes.
    t->Text = middle;
    t->SourceText.clear();
    t->SyntaxModified = true;
    span->AppendChild(t);
    parent->SyntaxModified = true;
    if (!AFormattedStartNode)
      AFormattedStartNode = t;
    // Overwritten by each piece, so the last one stands. The start offset remains 0 because the
    // formatted text now begins its node.
    AFormattedEndNode = t;
    AFormattedEndOffset = int(middle.size());
  }
  if (!AFormattedStartNode)
    return false;
  // The new nodes get their ids in document order, as one pass over the whole tree would give
  // them, without walking the tree.
  for (THtmlNode *n : created)
    AssignMissingNodeIds(n);
  MarkModified();
  return true;
}

} // namespace kivHtml
