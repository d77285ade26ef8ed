/*
 * Turns typed or pasted plain text into document edits. The text is cut into lines; the first
 * replaces the normalised range, and each later one follows a paragraph break made at the current
 * caret. A node pointer and offset carry the caret from step to step, so the range ids serve the
 * first insertion only. The caller receives the caret once every step has succeeded, and a null
 * node otherwise.
 */
#include "html/dom/kivHtml.EditorTyping.h"

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorBreaks.h"
#include "html/dom/kivHtml.EditorFormat.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <vector>

namespace kivHtml {

namespace {

// Frees the caret placeholders below ABlock except one that holds the caret, marking their
// parents; the caret of a paragraph that left its list stays in the block it remembered.
void EditorTypingDropPlaceholders(THtmlNode *ABlock, const THtmlNode *ACaret)
{
  // An explicit work list replaces recursion, so deep nesting does not use up the call stack.
  std::vector<THtmlNode *> work{ABlock};
  while (!work.empty()) {
    THtmlNode *n = work.back();
    work.pop_back();
    // Counting down keeps the indexes still to be visited valid after a Delete.
    for (int i = n->Children.Count() - 1; i >= 0; --i) {
      THtmlNode *c = n->Children[i];
      // A placeholder that is the caret node or lies above it stays, and its own children are then
      // searched.
      if (IsCaretPlaceholder(c) && !(ACaret && FindChildOnPath(c, const_cast<THtmlNode *>(ACaret))) &&
          c != ACaret) {
        n->Children.Delete(i);
        n->SyntaxModified = true;
      } else {
        work.push_back(c);
      }
    }
  }
}

} // namespace

QStringList SplitPlainTextLines(const QString &AText)
{
  QString t = AText;
  // CR LF must go first: replacing CR alone would turn "a\r\nb" into three lines instead of two.
  // Empty text still gives one empty line, so the result has a first element.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(u'\r', u'\n');
  t.replace(QChar(0x2028), u'\n');
  t.replace(QChar(0x2029), u'\n');
  return t.split(u'\n');
}

bool THtmlDomDocument::ReplaceEditorRangeWithPlainTextById(uint64_t AStartNodeId, int AStartOffset,
                                                           uint64_t AEndNodeId, int AEndOffset,
                                                           const QString &AReplacement,
                                                           const THtmlEditorCharacterStyle &AStyle,
                                                           THtmlNode *&ACaretNode, int &ACaretOffset)
{
  ACaretNode = nullptr;
  ACaretOffset = 0;
  uint64_t sid = 0, eid = 0;
  int so = 0, eo = 0;
  if (!NormalizeEditorRangeById(AStartNodeId, AStartOffset, AEndNodeId, AEndOffset, sid, so, eid, eo))
    return false;
  const QStringList lines = SplitPlainTextLines(AReplacement);
  bool styled = false;
  THtmlNode *caret = nullptr;
  int offset = 0;

  // One insertion: over the normalised range for the first line, at the held caret after that.
  auto insert = [&](bool AOverRange, const QString &AText) -> bool {
    THtmlNode *node = AOverRange ? FindNodeById(sid) : caret;
    const bool emptyRange = AOverRange ? (sid == eid && so == eo) : true;
    const int at = AOverRange ? so : offset;
    THtmlNode *placeholder = node && node->Kind == THtmlNodeKind::hnText ? FindCaretPlaceholder(node) : nullptr;
    // The new text replaces the placeholder's whole text instead of being inserted at the offset,
    // so the caret goes to its end.
    if (emptyRange && !AText.isEmpty() && placeholder) {
      SetNodeText(node, AText);
      THtmlNode *parent = placeholder->Parent;
      // A text node that is the only child takes its wrapper's place. It is extracted before the
      // wrapper is deleted; with the wrapper at 2, the node goes in at 3 and ends up at 2.
      if (placeholder->Children.Count() == 1 && placeholder->Children[0] == node && parent) {
        const int i = parent->Children.IndexOf(placeholder);
        placeholder->Children.ExtractAt(0);
        parent->InsertChild(i + 1, node);
        parent->Children.Delete(i);
        parent->SyntaxModified = true;
      } else {
        RemoveAttribute(placeholder, QString::fromUtf16(KivEditorPlaceholderAttr));
        RemoveAttribute(placeholder, QStringLiteral("style"));
      }
      ClearEditorScaffold(parent);
      MarkModified();
      caret = node;
      offset = int(node->Text.size());
    } else if (!emptyRange || !AText.isEmpty()) {
      if (AOverRange || !node || node->Kind != THtmlNodeKind::hnText) {
        THtmlNode *c = nullptr;
        int co = 0;
        const uint64_t id = AOverRange ? sid : (node ? node->NodeId : 0);
        if (!ReplaceEditorRangeById(id, at, AOverRange ? eid : id, AOverRange ? eo : at, AText, c, co))
          return false;
        caret = c;
        offset = co;
      } else {
        // A collapsed caret in a text node: no id lookup, which would rebuild the index.
        if (!ReplaceTextRange(node, at, node, at, AText))
          return false;
        caret = node;
        offset = at + int(AText.size());
      }
    } else {
      caret = node;
      offset = at;
    }
    if (AText.isEmpty() || !caret)
      return caret != nullptr;
    // The no-break space directly after the insertion becomes a plain space now that text precedes
    // it: "a" typed before it leaves the caret at 1, where the space is swapped.
    if (caret->Kind == THtmlNodeKind::hnText && caret->EditorLeadingSpace && offset < caret->Text.size() &&
        caret->Text[offset] == QChar(0x00A0)) {
      QString t = caret->Text;
      t[offset] = u' ';
      SetNodeText(caret, t);
      caret->EditorLeadingSpace = false;
    }
    // Styling happens once, on the first non-empty line. The caret stands after the text, so
    // offset 5 with three characters inserted styles 2 to 5.
    if (!styled && !IsEmptyCharacterStyle(AStyle)) {
      styled = true;
      const int start = offset - int(AText.size());
      if (start < 0)
        return false;
      THtmlNode *fs = nullptr, *fe = nullptr;
      int fso = 0, feo = 0;
      if (!ApplyCharacterStyleById(caret->NodeId, start, caret->NodeId, offset, AStyle, fs, fso, fe, feo))
        return false;
      caret = fe;
      offset = feo;
    }
    return true;
  };

  // This runs for an empty first line too, because that is what deletes a selected range.
  bool ok = insert(true, lines.first());
  for (qsizetype i = 1; ok && i < lines.size(); ++i) {
    // The block is looked up before the break, which may move the caret out of it.
    THtmlNode *remembered =
        caret && caret->Kind == THtmlNodeKind::hnText && FindCaretPlaceholder(caret) ? FindEditorBlockInCell(caret) : nullptr;
    THtmlNode *next = nullptr;
    int nextOffset = 0;
    ok = InsertParagraphBreakAt(caret, offset, next, nextOffset);
    if (!ok)
      break;
    caret = next;
    offset = nextOffset;
    if (remembered && ContainsNode(remembered))
      EditorTypingDropPlaceholders(remembered, caret);
    // An empty line needs just its break: "a\n\nb" makes two breaks and two insertions.
    if (!lines[i].isEmpty())
      ok = insert(false, lines[i]);
  }
  if (!ok || !caret)
    return false;
  ACaretNode = caret;
  ACaretOffset = offset;
  return true;
}

} // namespace kivHtml
