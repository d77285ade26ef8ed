// Images, links, tables and formatting: each command checks its preconditions, runs one DOM
// command and follows the edit transaction. The Can and Query operations change nothing.
#include "richedit/kivRichEditor.HtmlDocument.h"

#include <QHash>
#include <QSet>

#include "html/dom/kivHtml.EditorBlocks.h"
#include "html/dom/kivHtml.EditorFormat.h"
#include "html/dom/kivHtml.EditorPositions.h"
#include "html/dom/kivHtml.EditorStyle.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"

namespace kivRichEditor {

using namespace kivHtml;

namespace {

// Null gives False. The tag name alone is not enough: the node must also count as atomic for the
// editor. MoveImage asks this after IsObjectRange, so that an object that is no image is refused.
bool IsImageElement(const THtmlNode *ANode)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && IsEditorAtomicNode(ANode) &&
         (ANode->TagName.compare(u"img", Qt::CaseInsensitive) == 0 ||
          ANode->TagName.compare(u"picture", Qt::CaseInsensitive) == 0);
}

// Anchor and Wrap are carried over by their number, so both pairs of enumerations must list their
// values in the same order; QueryImage casts them back the same way. Kind, Width and Height are
// not carried: the DOM layout is filled without them, and a size goes through SetImageProperties.
THtmlEditorObjectLayout ToDomLayout(const TKivEditorObjectLayout &A)
{
  THtmlEditorObjectLayout l;
  l.ObjectId = A.ObjectId;
  l.Anchor = THtmlEditorObjectAnchor(A.Anchor);
  l.Wrap = THtmlEditorTextWrap(A.Wrap);
  l.OffsetX = A.OffsetX;
  l.OffsetY = A.OffsetY;
  l.DistanceLeft = A.DistanceLeft;
  l.DistanceTop = A.DistanceTop;
  l.DistanceRight = A.DistanceRight;
  l.DistanceBottom = A.DistanceBottom;
  l.ZOrder = A.ZOrder;
  return l;
}

// The properties a character style sets, as declarations and as attributes of a font element.
void CharacterStyleProperties(const THtmlEditorCharacterStyle &AStyle, QStringList &ADeclarations,
                              QStringList &AFontAttributes)
{
  // Asks DefinedFormats, not EnabledFormats: a style that switches bold off sets font-weight just
  // as one that switches it on.
  if (HasInlineFormat(AStyle.DefinedFormats, heifBold))
    ADeclarations << QStringLiteral("font-weight");
  if (HasInlineFormat(AStyle.DefinedFormats, heifItalic))
    ADeclarations << QStringLiteral("font-style");
  // Underline and strike-through share one CSS property, so either of them lists it, once, in its
  // long and its short spelling.
  if (HasInlineFormat(AStyle.DefinedFormats, heifUnderline) || HasInlineFormat(AStyle.DefinedFormats, heifStrikeThrough))
    ADeclarations << QStringLiteral("text-decoration-line") << QStringLiteral("text-decoration");
  if (AStyle.FontFamilyDefined) {
    ADeclarations << QStringLiteral("font-family");
    AFontAttributes << QStringLiteral("face");
  }
  if (AStyle.FontSizeDefined) {
    ADeclarations << QStringLiteral("font-size");
    AFontAttributes << QStringLiteral("size");
  }
  if (AStyle.FontColorDefined) {
    ADeclarations << QStringLiteral("color");
    AFontAttributes << QStringLiteral("color");
  }
  // A declaration only: unlike face, size and color, no font attribute is listed for the
  // background.
  if (AStyle.BackgroundColorDefined)
    ADeclarations << QStringLiteral("background-color");
}

// True for span and font, with AIsFont telling them apart. AIsFont is set before the null check,
// so the caller reads a defined value after a False too.
bool IsStyleCarrierInline(const THtmlNode *ANode, bool &AIsFont)
{
  AIsFont = false;
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return false;
  AIsFont = ANode->TagName.compare(u"font", Qt::CaseInsensitive) == 0;
  return AIsFont || ANode->TagName.compare(u"span", Qt::CaseInsensitive) == 0;
}

// Applying a character style wraps every selected run of text in a new span inside whatever
// spans held it before. Their declarations of the same properties still count where the new one says
// "inherit" (clearing a red word left it red: it inherited the red of the span around it), and
// a background or a decoration of an outer span shows through any inner one. So the same
// properties are taken off spans and font elements whose text lies wholly in the formatted
// range: every run below them states the property itself now, so nothing else changes.
void DropCoveredCharacterStyles(THtmlDomDocument &ADocument, const THtmlNode *AFirst, const THtmlNode *ALast,
                                const THtmlEditorCharacterStyle &AStyle)
{
  QStringList declarations, fontAttributes;
  CharacterStyleProperties(AStyle, declarations, fontAttributes);
  // The attribute list needs no test of its own: each attribute is added together with a
  // declaration.
  if (declarations.isEmpty())
    return;
  const QList<THtmlNode *> texts = ADocument.EditableTextNodes();
  // The ends are looked up by address. The const_cast only satisfies the list's element type;
  // nothing is changed through it.
  const qsizetype first = texts.indexOf(const_cast<THtmlNode *>(AFirst));
  const qsizetype last = texts.indexOf(const_cast<THtmlNode *>(ALast));
  // Covers an end that is not an editable text (-1) and ends in reverse order. A missing last end
  // is caught by the second test, as -1 lies below any valid first.
  if (first < 0 || last < first)
    return;
  QSet<const THtmlNode *> covered;
  for (qsizetype i = first; i <= last; ++i)
    covered.insert(texts.at(i));
  // True when each text with characters below the element is in the covered set. Empty texts do
  // not count, since no property shows on them; a text with characters that EditableTextNodes
  // leaves out does count, and keeps the element as it is.
  auto whollyCovered = [&covered](THtmlNode *AElement) {
    bool all = true;
    ForEachNodePreorder(AElement, [&](THtmlNode *n) {
      if (!all)
        return false;
      if (n->Kind == THtmlNodeKind::hnText && !n->Text.isEmpty() && !covered.contains(n))
        all = false;
      return true;
    });
    return all;
  };
  // Runs next to each other usually share ancestors, so each span or font is judged once. A later
  // run that walks past one found not wholly covered gains nothing by it: the ancestors hold the
  // same uncovered text and fail the same test.
  QSet<const THtmlNode *> seen;
  for (qsizetype i = first; i <= last; ++i) {
    const THtmlNode *run = texts.at(i);
    // The run's own new span carries the new declarations; the search starts above it.
    THtmlNode *a = run->Parent ? run->Parent->Parent : nullptr;
    // Climbs from the run's grandparent to the nearest block. Example: a red span around "word"
    // gets an inner span saying "inherit"; the outer span holds no other text, so its color
    // declaration goes. Had it held "word two" with just "word" formatted, "two" would be
    // uncovered and the red would stay.
    for (; a && a->Kind == THtmlNodeKind::hnElement && !IsEditorBlockElement(a); a = a->Parent) {
      bool isFont = false;
      if (seen.contains(a) || !IsStyleCarrierInline(a, isFont))
        continue;
      seen.insert(a);
      if (!whollyCovered(a))
        break;  // the ancestors further up hold uncovered text too
      bool changed = false;
      const QString style = a->Attr(u"style");
      if (!style.isEmpty()) {
        // Works on a copy, one property after another, so that the comparison below can tell
        // whether the element held any of them. An element without them is neither rewritten nor
        // flagged.
        QString reduced = style;
        for (const QString &property : declarations)
          reduced = SetStyleDeclaration(reduced, property, QString());
        if (reduced != style) {
          a->Attributes.SetValue(QStringLiteral("style"), reduced.trimmed());
          changed = true;
        }
      }
      // Font elements can state the same property twice, in the style and in an attribute, so both
      // places are cleared. The attribute is looked for first, so that none is added where there
      // was none.
      if (isFont)
        for (const QString &attribute : fontAttributes)
          if (a->Attributes.IndexOfName(attribute) >= 0) {
            a->Attributes.SetValue(attribute, QString());
            changed = true;
          }
      if (changed)
        a->SyntaxModified = true;
    }
  }
}

// Every inline format and every character property set back (what clearing the formats writes).
bool IsResetAllCharacterStyle(const THtmlEditorCharacterStyle &AStyle)
{
  // The test is exact. All four formats must be defined and switched off, and family, size, colour
  // and background must all be defined with these very strings. A style that switches bold off and
  // leaves the rest undefined does not pass, and SetCharacterStyle then lifts nothing.
  THtmlEditorInlineFormats all = 0;
  for (THtmlEditorInlineFormat f : {heifBold, heifItalic, heifUnderline, heifStrikeThrough})
    all |= InlineFormatBit(f);
  return (AStyle.DefinedFormats & all) == all && (AStyle.EnabledFormats & all) == 0 && AStyle.FontFamilyDefined &&
         AStyle.FontFamilyCss == u"inherit" && AStyle.FontSizeDefined && AStyle.FontSizeCss == u"inherit" &&
         AStyle.FontColorDefined && AStyle.FontColorCss == u"inherit" && AStyle.BackgroundColorDefined &&
         AStyle.BackgroundColorCss == u"transparent";
}

// Inline elements that give text a character format: a reset run leaves them.
bool IsFormattingInline(const THtmlNode *ANode)
{
  // This list and the next also bound the climb in LiftResetRuns: an element in neither of them,
  // such as a block, ends it.
  return ANode && ANode->Kind == THtmlNodeKind::hnElement &&
         FastMatchText(ANode->TagName, {u"b", u"big", u"del", u"em", u"font", u"i", u"ins", u"mark", u"s", u"small",
                                        u"span", u"strike", u"strong", u"u"});
}

// Inline elements with a meaning of their own (a link, sub- and superscript, code): a reset run
// leaves them too when a formatting element stands above them, but takes a copy along.
bool IsCarriedInline(const THtmlNode *ANode)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement &&
         FastMatchText(ANode->TagName, {u"a", u"abbr", u"bdi", u"bdo", u"cite", u"code", u"dfn", u"kbd", u"q",
                                        u"samp", u"sub", u"sup", u"time", u"tt", u"var"});
}

// A shallow copy for the second and later pieces of a split element. The id attribute is dropped
// because the first piece keeps it and an id may occur once in a document. The caller owns the
// copy until it is put into the tree.
THtmlNode *CloneWithoutId(const THtmlNode *AElement)
{
  THtmlNode *copy = CloneElementShallow(AElement);
  // Runs backwards, because a deletion moves the attributes behind it down by one.
  for (int i = copy->Attributes.Count() - 1; i >= 0; --i)
    if (copy->Attributes.Name(i).compare(u"id", Qt::CaseInsensitive) == 0)
      copy->Attributes.Delete(i);
  return copy;
}

// A reset run's new span says "inherit" and "none", which an element around the run that also
// holds text outside the range would still answer: its colour and size are inherited again, and
// its underline and background show through any inner span. So each reset span leaves every
// formatting element above it up to its block, which is split around it (the text before and
// after keeps the element); an element with a meaning of its own on the way is split the same way
// and goes along inside the span. The text nodes stay the same nodes.
void LiftResetRuns(THtmlDomDocument &ADocument, const THtmlNode *AFirst, const THtmlNode *ALast)
{
  // Needs the tree as ApplyCharacterStyleById leaves it, with each selected run directly inside
  // its new span. The ends are looked up and refused as in DropCoveredCharacterStyles.
  const QList<THtmlNode *> texts = ADocument.EditableTextNodes();
  const qsizetype first = texts.indexOf(const_cast<THtmlNode *>(AFirst));
  const qsizetype last = texts.indexOf(const_cast<THtmlNode *>(ALast));
  if (first < 0 || last < first)
    return;
  // The spans are gathered before anything moves: once a link has gone along inside its span, the
  // run's parent is the link and no longer the span.
  QList<THtmlNode *> spans;
  for (qsizetype i = first; i <= last; ++i) {
    // Neighbouring texts in the same span add it once. A run whose parent is no span is passed
    // over.
    THtmlNode *span = texts.at(i)->Parent;
    if (span && span->Kind == THtmlNodeKind::hnElement && span->TagName.compare(u"span", Qt::CaseInsensitive) == 0 &&
        (spans.isEmpty() || spans.last() != span))
      spans.append(span);
  }
  // Only as far as a formatting element is still above: a link directly in the paragraph stays
  // around the span.
  const auto formattingAbove = [](const THtmlNode *ANode) {
    // Climbs through formatting and carried elements and answers at the first formatting one. In p
    // > a > span nothing is found, so the link stays outside. In p > b > a > span the bold above
    // the link is found, so the span first leaves the link and then the bold.
    for (const THtmlNode *a = ANode->Parent; a && (IsFormattingInline(a) || IsCarriedInline(a)); a = a->Parent)
      if (IsFormattingInline(a))
        return true;
    return false;
  };
  // The same spans as a set, for the test made on each child while an element is split.
  const QSet<const THtmlNode *> reset(spans.cbegin(), spans.cend());
  // Each round lifts every span one level: each element holding reset spans is split once, its
  // other children kept in it (and in copies of it between the spans), and each element around
  // them is rebuilt once, so a paragraph of many formatted runs cleared at once stays linear.
  for (;;) {
    // One round: first plan which parents to split, then rebuild their parents. Example: bold "one
    // two three" with "two" reset ends as bold "one ", the span with "two", and a copy of the bold
    // with " three", side by side in the paragraph.
    QList<THtmlNode *> grands;
    QHash<const THtmlNode *, QList<THtmlNode *>> splitOf;  // grandparent -> its elements to split
    QSet<const THtmlNode *> split;
    for (THtmlNode *span : spans) {
      THtmlNode *p = span->Parent;
      // Several reset spans under one parent share a single split, so a parent already planned is
      // skipped. So is a span with no formatting element left above it, which has arrived.
      if (!p || !p->Parent || split.contains(p) || !formattingAbove(span))
        continue;
      split.insert(p);
      if (!splitOf.contains(p->Parent))
        grands.append(p->Parent);
      splitOf[p->Parent].append(p);
    }
    // The way out of the loop: no span has a formatting element above it any more. Each split
    // brings its spans one level nearer to their block, so this point is reached.
    if (grands.isEmpty())
      break;
    // An element can be split and be the parent of another split element in the same round. If its
    // own split came first and moved that child into a copy, the child is not found here; its span
    // still has formatting above it and is taken up by the next round.
    for (THtmlNode *g : grands) {
      std::vector<THtmlNode *> rebuilt;
      // The child list is emptied and built anew in order. Children that are not split go back in
      // their old places.
      for (THtmlNode *child : g->Children.ExtractAll()) {
        if (!split.contains(child)) {
          rebuilt.push_back(child);
          continue;
        }
        THtmlNode *p = child;
        const bool carried = IsCarriedInline(p);
        bool pUsed = false;
        THtmlNode *run = nullptr;
        // Hands out the element itself the first time and copies without an id after that, so the
        // original node stays in the tree for the first piece that needs it.
        const auto take = [&]() {
          if (pUsed)
            return CloneWithoutId(p);
          pUsed = true;
          return p;
        };
        for (THtmlNode *k : p->Children.ExtractAll()) {
          if (reset.contains(k)) {
            // A reset span closes the piece before it: the next ordinary child must open a new
            // one, or text from behind the span would land in front of it.
            run = nullptr;
            // Example: bold holding a link over "y z w" with "z" reset. After this round the bold
            // holds a link with "y ", the span around a copied link with "z", and a link with "
            // w". The next round takes the span out of the bold, and "z" is still linked.
            if (carried) {
              // The span's content goes into the element, which goes along inside the span.
              THtmlNode *along = take();
              for (THtmlNode *n : k->Children.ExtractAll())
                along->AppendChild(n);
              k->AppendChild(along);
            }
            rebuilt.push_back(k);
            continue;
          }
          // Ordinary children in a row share one piece, which is opened at the first of them. A
          // span at the very start or end therefore leaves no empty element beside it.
          if (!run) {
            run = take();
            rebuilt.push_back(run);
          }
          run->AppendChild(k);
        }
        // A formatting element that held nothing but reset spans was not handed out. It has left
        // its parent's list and has no children, so it has no owner and is deleted here.
        if (!pUsed)
          delete p;
      }
      // Children.Add is followed by setting Parent by hand, since a lifted span still points to
      // the element it came out of and the next round climbs by Parent.
      for (THtmlNode *n : rebuilt) {
        g->Children.Add(n);
        n->Parent = g;
        n->SyntaxModified = true;
      }
      g->SyntaxModified = true;
    }
  }
}

} // namespace

// ---- images ----------------------------------------------------------------------------------

bool TKivHtmlDocumentModel::CanInsertImage(const THtmlTextSourceRange ARange)
{
  // Asks about the start of the range only: InsertImage removes a selection first and inserts at
  // the caret that remains. FDocument is reached only after the range was accepted, an order the
  // methods below keep as well.
  THtmlTextSourceRange r;
  return NormalizeSourceRange(ARange, r) && FDocument->CanInsertImageById(r.StartNodeId, r.StartTextOffset);
}

bool TKivHtmlDocumentModel::InsertImage(const THtmlTextSourceRange ARange, const QString &ASource,
                                        const QString &AAltText, int AWidthPx, int AHeightPx,
                                        THtmlTextSourceRange &ACaretRange)
{
  // The result is cleared before the first test, so a refusal leaves an empty range and not the
  // caller's old one. The commands below do the same.
  ACaretRange = THtmlTextSourceRange();
  // Sizes from 0 to 32767 are accepted, both ends included; -1 and 32768 are refused. The test
  // comes before RunInsertCommand, so a bad argument does not cost the selection.
  if (!IsAllowedEditorImageSource(ASource) || AWidthPx < 0 || AWidthPx > 32767 || AHeightPx < 0 || AHeightPx > 32767)
    return false;
  THtmlTextSourceRange range;
  if (!NormalizeSourceRange(ARange, range))
    return false;
  // The command uses the node and offset handed to it, not those of the range: they name the caret
  // left after the selection was removed.
  return RunInsertCommand(
      range,
      [&](uint64_t ANode, int AOffset, THtmlNode *&ACaret, int &ACaretOffset) {
        return FDocument->InsertImageById(ANode, AOffset, ASource, AAltText, AWidthPx, AHeightPx, ACaret,
                                          ACaretOffset);
      },
      ACaretRange);
}

bool TKivHtmlDocumentModel::QueryImage(const THtmlTextSourceRange ARange, TKivHtmlImageProperties &AProperties)
{
  AProperties = TKivHtmlImageProperties();
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r) || !IsObjectRange(r))
    return false;
  // Filled as a local value and copied out at the end, so a refusal part of the way leaves the
  // caller the defaults set above.
  TKivHtmlImageProperties p;
  if (!FDocument->QueryImageById(r.StartNodeId, p.Source, p.AltText, p.WidthPx, p.HeightPx, p.WidthExplicit,
                                 p.HeightExplicit))
    return false;
  p.NodeId = r.StartNodeId;
  // Starts from the default layout with the queried size. An image for which the DOM gives no
  // object layout keeps these values.
  p.Layout = TKivEditorObjectLayout::CreateDefault(keokImage);
  p.Layout.Width = float(p.WidthPx);
  p.Layout.Height = float(p.HeightPx);
  THtmlEditorObjectLayout l;
  if (FDocument->QueryImageObjectLayoutById(r.StartNodeId, l)) {
    p.Layout.ObjectId = l.ObjectId;
    p.Layout.Anchor = TKivEditorObjectAnchor(l.Anchor);
    p.Layout.Wrap = TKivEditorTextWrap(l.Wrap);
    p.Layout.OffsetX = l.OffsetX;
    p.Layout.OffsetY = l.OffsetY;
    p.Layout.DistanceLeft = l.DistanceLeft;
    p.Layout.DistanceTop = l.DistanceTop;
    p.Layout.DistanceRight = l.DistanceRight;
    p.Layout.DistanceBottom = l.DistanceBottom;
    p.Layout.ZOrder = l.ZOrder;
    // Comes after the copy above, which may have put an empty id over the default one. An id made
    // here is in the returned copy only; the document is not changed by a query.
    p.Layout.EnsureObjectId();
  }
  AProperties = p;
  return true;
}

bool TKivHtmlDocumentModel::SetImageProperties(const THtmlTextSourceRange ARange, const QString &AAltText,
                                               int AWidthPx, int AHeightPx, bool AUseExplicitSize,
                                               THtmlTextSourceRange &AImageRange)
{
  AImageRange = THtmlTextSourceRange();
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r) || !IsObjectRange(r))
    return false;
  // The node is looked up before the command runs, as RunImageCommand needs it afterwards to give
  // the image's new range.
  THtmlNode *image = FindNodeById(r.StartNodeId);
  return RunImageCommand(
      r, image,
      [&] { return FDocument->SetImagePropertiesById(r.StartNodeId, AAltText, AWidthPx, AHeightPx, AUseExplicitSize); },
      AImageRange);
}

bool TKivHtmlDocumentModel::SetImageObjectLayout(const THtmlTextSourceRange ARange,
                                                 const TKivEditorObjectLayout &ALayout,
                                                 THtmlTextSourceRange &AImageRange)
{
  AImageRange = THtmlTextSourceRange();
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r) || !IsObjectRange(r))
    return false;
  THtmlNode *image = FindNodeById(r.StartNodeId);
  TKivEditorObjectLayout layout = ALayout;
  layout.Kind = keokImage;
  layout.EnsureObjectId();
  const THtmlEditorObjectLayout dom = ToDomLayout(layout);
  return RunImageCommand(
      r, image, [&] { return FDocument->SetImageObjectLayoutById(r.StartNodeId, dom); }, AImageRange);
}

// Moves by removing the image and inserting its markup at the target, as one undo step. Both DOM
// steps use ids of the tree as it was at the start, so no re-parse may come between them; the
// fresh ids come from CaretRangeAfterEdit at the end.
bool TKivHtmlDocumentModel::MoveImage(const THtmlTextSourceRange AImageRange, const THtmlTextSourceRange ATargetRange,
                                      THtmlTextSourceRange &ACaretRange)
{
  ACaretRange = THtmlTextSourceRange();
  THtmlTextSourceRange image, target;
  if (!NormalizeSourceRange(AImageRange, image) || !NormalizeSourceRange(ATargetRange, target) ||
      !IsObjectRange(image) || !IsCaretRange(target))
    return false;
  THtmlNode *imageNode = FindNodeById(image.StartNodeId);
  if (!IsImageElement(imageNode))
    return false;
  // Refuses a target that is the image itself or lies inside it, as in a picture element: removing
  // the image would take the target away too.
  for (THtmlNode *n = FindNodeById(target.StartNodeId); n; n = n->Parent)
    if (n == imageNode)
      return false;
  // Taken while the image is still in the tree; after the removal there is nothing left to
  // serialise.
  const QString markup = SerializeHtmlWithSourceIds(imageNode);
  if (markup.isEmpty())
    return false;
  // A copy and not a reference: EditingHtml returns the model's cache, which changes with the
  // edit, while this text must remain what undo restores.
  const QString before = EditingHtml();
  const bool beforeModified = FModified;
  const uint64_t domRevision = FDocument->Revision();
  THtmlTextSourceRange ignored;
  THtmlNode *caret = nullptr;
  int offset = 0;
  // An object takes one position, so the range 0 to 1 with an empty replacement removes it.
  if (!FDocument->ReplaceObjectRangeById(image.StartNodeId, 0, 1, QString(), caret, offset)) {
    // The first step refused, so the snapshot is needed only if the DOM moved all the same; the
    // revision taken before tells.
    RestoreIfDomMoved(domRevision, before, image, -1, beforeModified);
    return false;
  }
  if (!FDocument->ReplaceEditorRangeWithHtmlFragmentById(target.StartNodeId, target.StartTextOffset, target.EndNodeId,
                                                         target.EndTextOffset, markup, caret, offset)) {
    // Here the image is already out of the tree, so the snapshot is restored without asking. The
    // caret it gives is dropped and the caller's range stays empty.
    RestoreSnapshot(before, image, -1, beforeModified, ignored);
    return false;
  }
  MarkChanged();
  THtmlTextSourceRange r;
  // Even after both DOM steps worked, a caret that cannot be mapped counts as a refusal and the
  // old text comes back.
  if (!CaretRangeAfterEdit(caret, offset, r)) {
    RestoreSnapshot(before, image, -1, beforeModified, ignored);
    return false;
  }
  // Pushed last, once nothing can fail, so a refused move leaves no history entry. The image is
  // the selection before the edit, it has no number among the texts (-1), and the step does not
  // merge with typing.
  PushHistory(before, image, false, -1, beforeModified, r);
  ACaretRange = r;
  return true;
}

bool TKivHtmlDocumentModel::OffsetImage(const THtmlTextSourceRange AImageRange, float ADeltaX, float ADeltaY,
                                        THtmlTextSourceRange &AUpdatedRange)
{
  AUpdatedRange = THtmlTextSourceRange();
  // Refused only when both distances are zero, so that a drag that ends where it began makes no
  // undo step. A move of 0 by 5 goes on.
  if (ADeltaX == 0 && ADeltaY == 0)
    return false;
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(AImageRange, r) || !IsObjectRange(r))
    return false;
  THtmlNode *image = FindNodeById(r.StartNodeId);
  return RunImageCommand(
      r, image, [&] { return FDocument->OffsetImageById(r.StartNodeId, ADeltaX, ADeltaY); }, AUpdatedRange);
}

// ---- links -----------------------------------------------------------------------------------

bool TKivHtmlDocumentModel::CanSetLink(const THtmlTextSourceRange ARange)
{
  THtmlTextSourceRange r;
  return NormalizeSourceRange(ARange, r) &&
         FDocument->CanSetLinkById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset);
}

bool TKivHtmlDocumentModel::QueryLink(const THtmlTextSourceRange ARange, TKivHtmlLinkProperties &AProperties)
{
  AProperties = TKivHtmlLinkProperties();
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r))
    return false;
  TKivHtmlLinkProperties p;
  if (!FDocument->QueryLinkById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, p.Href, p.Title,
                                p.TitleExplicit))
    return false;
  AProperties = p;
  return true;
}

bool TKivHtmlDocumentModel::SetLink(const THtmlTextSourceRange ARange, const QString &AHref, const QString &ATitle,
                                    bool AUseTitle, THtmlTextSourceRange &ALinkedRange)
{
  ALinkedRange = THtmlTextSourceRange();
  // An address of nothing but blanks is refused; taking a link away is the work of RemoveLink. The
  // trimming is for this test only, and the DOM gets the address as given.
  if (AHref.trimmed().isEmpty())
    return false;
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r))
    return false;
  // The DOM command returns the two ends as nodes with offsets. RunRangeCommand turns them into
  // ids after the re-parse, since the ids in r may name other nodes by then.
  return RunRangeCommand(
      r,
      [&](THtmlNode *&S, int &SO, THtmlNode *&E, int &EO) {
        return FDocument->SetLinkById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, AHref, ATitle,
                                      AUseTitle, S, SO, E, EO);
      },
      ALinkedRange);
}

bool TKivHtmlDocumentModel::RemoveLink(const THtmlTextSourceRange ARange, THtmlTextSourceRange &AUnlinkedRange)
{
  AUnlinkedRange = THtmlTextSourceRange();
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r))
    return false;
  return RunRangeCommand(
      r,
      [&](THtmlNode *&S, int &SO, THtmlNode *&E, int &EO) {
        return FDocument->RemoveLinkById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, S, SO, E, EO);
      },
      AUnlinkedRange);
}

// ---- tables ----------------------------------------------------------------------------------

bool TKivHtmlDocumentModel::CanInsertTable(const THtmlTextSourceRange ARange, int AColumns, int ARows)
{
  // As with images, the start of the range decides. The limits for columns and rows are left to
  // the DOM command.
  THtmlTextSourceRange r;
  return NormalizeSourceRange(ARange, r) &&
         FDocument->CanInsertTableById(r.StartNodeId, r.StartTextOffset, AColumns, ARows);
}

bool TKivHtmlDocumentModel::InsertTable(const THtmlTextSourceRange ARange, int AColumns, int ARows,
                                        THtmlTextSourceRange &ACaretRange)
{
  ACaretRange = THtmlTextSourceRange();
  THtmlTextSourceRange range;
  if (!NormalizeSourceRange(ARange, range))
    return false;
  return RunInsertCommand(
      range,
      [&](uint64_t ANode, int AOffset, THtmlNode *&ACaret, int &ACaretOffset) {
        return FDocument->InsertTableById(ANode, AOffset, AColumns, ARows, ACaret, ACaretOffset);
      },
      ACaretRange);
}

bool TKivHtmlDocumentModel::CanExecuteTableCommand(const THtmlTextSourceRange ARange, TKivHtmlTableCommand ACommand)
{
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r))
    return false;
  // Merging is the one command that takes a selection: its two ends name the cells. The others
  // work on the cell around a caret. ExecuteTableCommand repeats this test, and the two must stay
  // alike or a button could be enabled for a command that refuses.
  if (ACommand != khtcMergeCells && !IsCaretRange(r))
    return false;
  // Only the node counts for a table command; the offset inside its text plays no part.
  const uint64_t n = r.StartNodeId;
  switch (ACommand) {
  case khtcInsertRowBefore: return FDocument->CanInsertTableRowById(n, true);
  case khtcInsertRowAfter: return FDocument->CanInsertTableRowById(n, false);
  case khtcDeleteRow: return FDocument->CanDeleteTableRowById(n);
  case khtcInsertColumnBefore: return FDocument->CanInsertTableColumnById(n, true);
  case khtcInsertColumnAfter: return FDocument->CanInsertTableColumnById(n, false);
  case khtcDeleteColumn: return FDocument->CanDeleteTableColumnById(n);
  case khtcMergeCells: return FDocument->CanMergeTableCellsById(r.StartNodeId, r.EndNodeId);
  case khtcSplitCell: return FDocument->CanSplitTableCellById(n);
  }
  return false;
}

bool TKivHtmlDocumentModel::ExecuteTableCommand(const THtmlTextSourceRange ARange, TKivHtmlTableCommand ACommand,
                                                THtmlTextSourceRange &ACaretRange)
{
  ACaretRange = THtmlTextSourceRange();
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r))
    return false;
  if (ACommand != khtcMergeCells && !IsCaretRange(r))
    return false;
  const uint64_t n = r.StartNodeId;
  return RunCaretCommand(
      r,
      [&](THtmlNode *&C, int &O) {
        switch (ACommand) {
        case khtcInsertRowBefore: return FDocument->InsertTableRowById(n, true, C, O);
        case khtcInsertRowAfter: return FDocument->InsertTableRowById(n, false, C, O);
        case khtcDeleteRow: return FDocument->DeleteTableRowById(n, C, O);
        case khtcInsertColumnBefore: return FDocument->InsertTableColumnById(n, true, C, O);
        case khtcInsertColumnAfter: return FDocument->InsertTableColumnById(n, false, C, O);
        case khtcDeleteColumn: return FDocument->DeleteTableColumnById(n, C, O);
        case khtcMergeCells: return FDocument->MergeTableCellsById(r.StartNodeId, r.EndNodeId, C, O);
        case khtcSplitCell: return FDocument->SplitTableCellById(n, C, O);
        }
        // Reached only for a value outside the enumeration; it counts as a refusal by the DOM,
        // like any other False.
        return false;
      },
      ACaretRange);
}

bool TKivHtmlDocumentModel::CanSetTableColumnWidth(const THtmlTextSourceRange ARange)
{
  THtmlTextSourceRange r;
  return NormalizeSourceRange(ARange, r) && IsCaretRange(r) && FDocument->CanSetTableColumnWidthById(r.StartNodeId);
}

bool TKivHtmlDocumentModel::SetTableColumnWidth(const THtmlTextSourceRange ARange, int AWidthPx,
                                                THtmlTextSourceRange &ACaretRange)
{
  ACaretRange = THtmlTextSourceRange();
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r) || !IsCaretRange(r))
    return false;
  // Looked up before the command: setting a width yields no caret, so the old node and offset are
  // handed on as the result below. This holds as long as the DOM command keeps that node in the
  // tree.
  THtmlNode *node = FindNodeById(r.StartNodeId);
  if (!node)
    return false;
  return RunCaretCommand(
      r,
      [&](THtmlNode *&C, int &O) {
        if (!FDocument->SetTableColumnWidthById(r.StartNodeId, AWidthPx))
          return false;
        C = node;
        O = r.StartTextOffset;
        return true;
      },
      ACaretRange);
}

// ---- formatting ------------------------------------------------------------------------------

bool TKivHtmlDocumentModel::QueryInlineFormat(const THtmlTextSourceRange ARange, THtmlEditorInlineFormat AFormat,
                                              bool &AAnyFormatted, bool &AAllFormatted)
{
  // Both answers are set before the range is checked, so a refused range reads as not formatted.
  // For a partly formatted selection the first is True and the second False.
  AAnyFormatted = false;
  AAllFormatted = false;
  THtmlTextSourceRange r;
  return NormalizeSourceRange(ARange, r) &&
         FDocument->QueryInlineFormatById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, AFormat,
                                          AAnyFormatted, AAllFormatted);
}

bool TKivHtmlDocumentModel::SetInlineFormat(const THtmlTextSourceRange ARange, THtmlEditorInlineFormat AFormat,
                                            bool AEnabled, THtmlTextSourceRange &AFormattedRange)
{
  // The plain form, with AForce off.
  return SetInlineFormat(ARange, AFormat, AEnabled, false, AFormattedRange);
}

bool TKivHtmlDocumentModel::SetInlineFormat(const THtmlTextSourceRange ARange, THtmlEditorInlineFormat AFormat,
                                            bool AEnabled, bool AForce, THtmlTextSourceRange &AFormattedRange)
{
  AFormattedRange = THtmlTextSourceRange();
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r))
    return false;
  return RunRangeCommand(
      r,
      [&](THtmlNode *&S, int &SO, THtmlNode *&E, int &EO) {
        return FDocument->ApplyInlineFormatById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset,
                                                AFormat, AEnabled, AForce, S, SO, E, EO);
      },
      AFormattedRange);
}

bool TKivHtmlDocumentModel::SetCharacterStyle(const THtmlTextSourceRange ARange,
                                              const THtmlEditorCharacterStyle &AStyle,
                                              THtmlTextSourceRange &AFormattedRange)
{
  AFormattedRange = THtmlTextSourceRange();
  // A style that defines nothing is refused here, before a snapshot is taken or the DOM is
  // touched.
  if (IsEmptyCharacterStyle(AStyle))
    return false;
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r))
    return false;
  return RunRangeCommand(
      r,
      [&](THtmlNode *&S, int &SO, THtmlNode *&E, int &EO) {
        if (!FDocument->ApplyCharacterStyleById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset,
                                                AStyle, S, SO, E, EO))
          return false;
        // The order matters. The drop starts its climb at the run's grandparent, trusting that the
        // parent is the new span. After a lift the parent can be a link and the grandparent the
        // new span itself, whose own declarations would then be taken off. Both steps run inside
        // the command, before the re-parse, while S and E are still nodes of this tree, and so
        // belong to the same undo step.
        DropCoveredCharacterStyles(*FDocument, S, E, AStyle);
        if (IsResetAllCharacterStyle(AStyle))
          LiftResetRuns(*FDocument, S, E);
        return true;
      },
      AFormattedRange);
}

bool TKivHtmlDocumentModel::SetParagraphAlignment(const THtmlTextSourceRange ARange,
                                                  THtmlEditorParagraphAlignment AAlignment,
                                                  THtmlTextSourceRange &AFormattedRange)
{
  AFormattedRange = THtmlTextSourceRange();
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r))
    return false;
  // One DOM call for both ways below; they differ in how the result range is found afterwards.
  auto command = [&] {
    return FDocument->ApplyParagraphAlignmentById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset,
                                                  AAlignment);
  };
  // An image selected as an object is aligned through its paragraph and stays selected, so it goes
  // by the image transaction. Other ranges must have both ends in text.
  if (IsObjectRange(r))
    return RunImageCommand(r, FindNodeById(r.StartNodeId), command, AFormattedRange);
  if (!IsTextEndpoints(r))
    return false;
  return RunMappedCommand(r, command, AFormattedRange);
}

// The shared body of the paragraph commands. It uses the parameter names ARange and
// AFormattedRange and declares r, which the CALL argument refers to. It expands to several
// statements ending in a return, so it must stand last in a method and not as the body of an if
// without braces. The commas in CALL do no harm, as they stand inside its own parentheses.
#define KIV_PARAGRAPH_COMMAND(CALL)                                                                                    \
  AFormattedRange = THtmlTextSourceRange();                                                                            \
  THtmlTextSourceRange r;                                                                                              \
  if (!NormalizeSourceRange(ARange, r) || !IsTextEndpoints(r))                                                         \
    return false;                                                                                                      \
  return RunMappedCommand(                                                                                             \
      r, [&] { return FDocument->CALL; }, AFormattedRange)

bool TKivHtmlDocumentModel::SetParagraphLineHeight(const THtmlTextSourceRange ARange, float ALineHeight,
                                                   THtmlTextSourceRange &AFormattedRange)
{
  KIV_PARAGRAPH_COMMAND(ApplyParagraphLineHeightById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset,
                                                     ALineHeight));
}

bool TKivHtmlDocumentModel::SetParagraphSpacing(const THtmlTextSourceRange ARange, float ALineHeight,
                                                float ASpaceBeforePx, float ASpaceAfterPx,
                                                THtmlTextSourceRange &AFormattedRange)
{
  KIV_PARAGRAPH_COMMAND(ApplyParagraphSpacingById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset,
                                                  ALineHeight, ASpaceBeforePx, ASpaceAfterPx));
}

bool TKivHtmlDocumentModel::SetParagraphLayout(const THtmlTextSourceRange ARange,
                                               const TKivEditorParagraphLayout &ALayout,
                                               THtmlTextSourceRange &AFormattedRange)
{
  // Six values go to the DOM in one call, so line height, spacing and indents make one undo step
  // together. They are passed by position: keep their order.
  KIV_PARAGRAPH_COMMAND(ApplyParagraphLayoutById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset,
                                                 ALayout.LineHeight, ALayout.SpaceBefore, ALayout.SpaceAfter,
                                                 ALayout.LeftIndent, ALayout.RightIndent, ALayout.FirstLineIndent));
}

bool TKivHtmlDocumentModel::AdjustParagraphLineHeight(const THtmlTextSourceRange ARange, float ADelta,
                                                      THtmlTextSourceRange &AFormattedRange)
{
  // The last argument is a change and not a new value; the DOM command works out the result. The
  // same holds for AdjustParagraphIndent.
  KIV_PARAGRAPH_COMMAND(
      AdjustParagraphLineHeightById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, ADelta));
}

bool TKivHtmlDocumentModel::AdjustParagraphIndent(const THtmlTextSourceRange ARange, int ADeltaPx,
                                                  THtmlTextSourceRange &AFormattedRange)
{
  KIV_PARAGRAPH_COMMAND(
      AdjustParagraphIndentById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, ADeltaPx));
}

bool TKivHtmlDocumentModel::SetParagraphStyle(const THtmlTextSourceRange ARange, THtmlEditorParagraphStyle AStyle,
                                              THtmlTextSourceRange &AFormattedRange)
{
  // Mixed names no single style that could be applied. The result is cleared here because this way
  // out does not reach the macro that would do it.
  if (AStyle == hepsMixed) {
    AFormattedRange = THtmlTextSourceRange();
    return false;
  }
  KIV_PARAGRAPH_COMMAND(
      ApplyParagraphStyleById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, AStyle));
}

bool TKivHtmlDocumentModel::ToggleList(const THtmlTextSourceRange ARange, THtmlEditorListKind AListKind,
                                       THtmlTextSourceRange &AFormattedRange)
{
  // Only the two real list kinds can be toggled; helkNone is refused like any other value, with
  // the result cleared by hand as above.
  if (AListKind != helkBullet && AListKind != helkNumbered) {
    AFormattedRange = THtmlTextSourceRange();
    return false;
  }
  KIV_PARAGRAPH_COMMAND(ToggleListById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, AListKind));
}

bool TKivHtmlDocumentModel::SetListStyle(const THtmlTextSourceRange ARange, THtmlEditorListStyle AListStyle,
                                         THtmlTextSourceRange &AFormattedRange)
{
  // Mixed is no style to set, so it is refused as in SetParagraphStyle.
  if (AListStyle == helsMixed) {
    AFormattedRange = THtmlTextSourceRange();
    return false;
  }
  KIV_PARAGRAPH_COMMAND(
      SetListStyleById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, AListStyle));
}

bool TKivHtmlDocumentModel::SetOrderedListStart(const THtmlTextSourceRange ARange, int AStart,
                                                THtmlTextSourceRange &AFormattedRange)
{
  KIV_PARAGRAPH_COMMAND(
      SetOrderedListStartById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, AStart));
}

#undef KIV_PARAGRAPH_COMMAND

bool TKivHtmlDocumentModel::QueryParagraphStyle(const THtmlTextSourceRange ARange, THtmlEditorParagraphStyle &AStyle)
{
  // This default is what the caller reads when the range is refused before the DOM is asked. The
  // two list queries below work the same way.
  AStyle = hepsNormal;
  THtmlTextSourceRange r;
  return NormalizeSourceRange(ARange, r) &&
         FDocument->QueryParagraphStyleById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, AStyle);
}

bool TKivHtmlDocumentModel::QueryListKind(const THtmlTextSourceRange ARange, THtmlEditorListKind &AListKind)
{
  AListKind = helkNone;
  THtmlTextSourceRange r;
  return NormalizeSourceRange(ARange, r) &&
         FDocument->QueryListKindById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, AListKind);
}

bool TKivHtmlDocumentModel::QueryListStyle(const THtmlTextSourceRange ARange, THtmlEditorListStyle &AListStyle)
{
  AListStyle = helsAutomatic;
  THtmlTextSourceRange r;
  return NormalizeSourceRange(ARange, r) &&
         FDocument->QueryListStyleById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, AListStyle);
}

bool TKivHtmlDocumentModel::QueryOrderedListStart(const THtmlTextSourceRange ARange, int &AStart, bool &AExplicit,
                                                  bool &AReversed)
{
  AStart = 1;
  AExplicit = false;
  AReversed = false;
  THtmlTextSourceRange r;
  if (!NormalizeSourceRange(ARange, r))
    return false;
  // A local of the DOM method's own type, as its reference parameter needs; it is copied to the
  // caller's int only on success.
  int32_t start = 1;
  if (!FDocument->QueryOrderedListStartById(r.StartNodeId, r.StartTextOffset, r.EndNodeId, r.EndTextOffset, start,
                                            AExplicit, AReversed)) {
    // The two flags went to the DOM query directly and may have been written before it refused, so
    // the defaults are put back.
    AStart = 1;
    AExplicit = false;
    AReversed = false;
    return false;
  }
  AStart = start;
  return true;
}

} // namespace kivRichEditor
