/*
 * Tells what a DOM subtree looks like by counting tags, measuring text and searching class and id
 * names, then comparing the numbers with fixed thresholds. One classifier turns an element's
 * names, text sample and style into a section kind; the predicates answer yes or no about the
 * content's shape and lean on each other, as the nested-table test does on the single-image-cell
 * test. Two checks work on raw markup strings and need no node. The optional build state is handed
 * down to the counting and text calls. Nothing here changes a node, so the predicates can be asked
 * in any order.
 */
#include "html/layout/kivHtml.LayoutSections.h"

#include <string>
#include <vector>

#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutContainers.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "html/layout/kivHtml.LayoutTemplateWords.h"
#include "html/layout/kivHtml.LayoutText.h"

namespace kivHtml {

namespace {

// Covers null as well as text nodes. The predicates call it first, so what follows may dereference
// the node.
bool SectionsIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }

// The limit caps the count, so a threshold must lie below the limit it is compared with. A caller
// that accepts up to 6 paragraphs counts to 8; with a limit of 6 the test could never fail.
int SectionsCount(const THtmlNode *ANode, QStringView ATag, int ALimit, THtmlLayoutBuildState *AState)
{
  return CountDescendantTag(ANode, ATag, ALimit, AState);
}

// h1 .. hN, each counted with its own cap.
int SectionsHeadings(const THtmlNode *ANode, int AHighest, int ALimit, THtmlLayoutBuildState *AState)
{
  static const char16_t *const tags[] = {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"};
  int sum = 0;
  // With AHighest 4 and a limit of 2, the sum can reach 8, because the limit holds for each level
  // and not for the total. The second bound keeps a larger AHighest inside the table.
  for (int i = 0; i < AHighest && i < 6; ++i)
    sum += SectionsCount(ANode, QStringView(tags[i]), ALimit, AState);
  return sum;
}

// Adds one count per fragment, so an element whose class holds two of the fragments adds to both.
// The strings wrap the literals without copying them, which works because literals live as long as
// the program.
int SectionsMarkers(const THtmlNode *ANode, std::initializer_list<std::pair<const char16_t *, int>> AMarkers,
                    THtmlLayoutBuildState *AState)
{
  int sum = 0;
  for (const auto &[fragment, limit] : AMarkers)
    sum += CountClassIdContaining(ANode, QString::fromRawData(reinterpret_cast<const QChar *>(fragment),
                                                              std::char_traits<char16_t>::length(fragment)),
                                  limit, AState);
  return sum;
}

// No element below: every descendant count is 0, so the probes answer without asking the counts.
bool SectionsHasElementChild(const THtmlNode *ANode)
{
  // Looks at direct children only, which is enough: an element further down must have an element
  // as its ancestor at this level.
  for (int i = 0; i < ANode->Children.Count(); ++i)
    if (ANode->Children[i]->Kind == THtmlNodeKind::hnElement)
      return true;
  return false;
}

bool SectionsIsCentreValue(const THtmlNode *AElement) { return SameTextAscii(AElement->Attr(u"align"), u"center"); }

bool SectionsIsTextBlockTag(const THtmlNode *ANode)
{
  return SectionsIsElement(ANode) &&
         FastMatchText(ANode->TagName, {u"div", u"p", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"ul", u"ol", u"table"});
}

} // namespace

// The order of the tests is the priority of the kinds, and the first match returns. Footer,
// speaker and call to action may be recognised by the text sample; hero and card look only at the
// tag, the attributes and the style, so a word in the running text can't make a block a hero.
THtmlLayoutSectionKind ClassifySectionKind(const THtmlNode *AElement, const THtmlResolvedStyle &AStyle,
                                           THtmlLayoutBuildState *AState)
{
  if (!SectionsIsElement(AElement))
    return THtmlLayoutSectionKind::mlsNone;
  // "tag id class widget-type sample", A-Z lowered, built in one string; the key is its start.
  // Every element asks, so no piece is copied twice.
  const QStringView tag = TrimAscii(QStringView(AElement->TagName));
  const QString id = AElement->Attr(u"id"), cls = AElement->Attr(u"class"), widget = AElement->Attr(u"data-widget-type");
  int budget = 256;
  const QString sample = CollectTextSample(AElement, 0, budget);
  QString all;
  // The 4 extra characters are the spaces between the five pieces, so the string is built without
  // growing.
  all.reserve(tag.size() + id.size() + cls.size() + widget.size() + sample.size() + 4);
  all.append(tag).append(u' ').append(id).append(u' ').append(cls).append(u' ').append(widget);
  // Taken before the sample is added. Lowering replaces characters one for one, so the same length
  // still marks the end of the key afterwards.
  const qsizetype keyLength = all.size();
  all.append(u' ').append(sample);
  for (QChar &c : all)
    c = QChar(AsciiLowerChar(c.unicode()));
  // A view into the joined string, so that string must not be changed while the key is in use.
  const QStringView key = QStringView(all).left(keyLength);
  // A footer names its links and networks; it wins over a speaker or a call to action that the
  // same text may mention. The three lists are asked in one pass over the text.
  static const THtmlFragmentIndex sections({FooterSectionWords(), SpeakerSectionWords(), CtaSectionWords()});
  // The bits follow the order of the lists in the index: 1 for footer, 2 for speaker, 4 for call
  // to action. Reordering the lists means changing the tests below.
  const uint32_t found = sections.Find(all, 1u);
  if (found & 1u)
    return THtmlLayoutSectionKind::mlsFooter;
  if (found & 2u)
    return THtmlLayoutSectionKind::mlsSpeaker;
  // The words alone are not enough, since a paragraph may use them too. The element must also have
  // an href or name a button or cta in its key; otherwise the later tests go on.
  if ((found & 4u) && (!AElement->Attr(u"href").isEmpty() || key.contains(u"button") || key.contains(u"cta")))
    return THtmlLayoutSectionKind::mlsCta;
  if (ContainsAnyFragment(key, HeroSectionKeyWords()))
    return THtmlLayoutSectionKind::mlsHero;
  // A card needs both a visible box (shadow, rounded corners or background colour) and a card word
  // in the key. It is asked before the background image, so a card with a background image stays a
  // card.
  if ((AStyle.HasShadow || AStyle.BorderRadius > 0 || AStyle.BackgroundColor != 0) &&
      ContainsAnyFragment(key, CardSectionKeyWords()))
    return THtmlLayoutSectionKind::mlsCard;
  if (!TrimAscii(AStyle.BackgroundImageUrl).isEmpty())
    return THtmlLayoutSectionKind::mlsHero;
  // The last chance for a wide block: a width in pixels of 600 or more together with a template
  // word in the key. A width given only in percent doesn't reach this through WidthPx.
  if (AStyle.WidthPx >= 600 && ContainsAnyFragment(key, TemplateTableKeyWords()))
    return THtmlLayoutSectionKind::mlsHero;
  return THtmlLayoutSectionKind::mlsNone;
}

// Decides whether the subtree holds running text worth treating as such. The tests go from strong
// signs to weak ones: a heading or list item settles it alone, paragraphs need company, and
// divisions need a certain length of text.
bool HasTextStructure(const THtmlNode *E, THtmlLayoutBuildState *S)
{
  if (!SectionsIsElement(E) || !SectionsHasElementChild(E))
    return false;
  static const char16_t *const headings[] = {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"};
  for (const char16_t *h : headings)
    if (SectionsCount(E, QStringView(h), 2, S) > 0)
      return true;
  if (SectionsCount(E, u"ul", 4, S) + SectionsCount(E, u"ol", 4, S) + SectionsCount(E, u"li", 16, S) > 0)
    return true;
  // Paragraphs and block quotes are added, so one quote with one paragraph inside makes 2 and
  // passes.
  const int paragraphs = SectionsCount(E, u"p", 8, S) + SectionsCount(E, u"blockquote", 4, S);
  if (paragraphs > 1)
    return true;
  const int divisions = SectionsCount(E, u"div", 16, S) + SectionsCount(E, u"center", 6, S);
  // With a single paragraph, one division and 48 characters are enough; without a paragraph it
  // takes two divisions and 80 characters. A paragraph in one division with 40 characters passes
  // neither test and is left to the link group check.
  const int length = NodeTextLength(E, S);
  if (paragraphs > 0 && divisions > 0 && length > 47)
    return true;
  if (divisions > 1 && length > 79)
    return true;
  return HasBlockLinkGroup(E, S);
}

// Looks at direct children only, so text wrapped in a span counts for nothing here. Null gives 0.
int CountTextBlockChildren(const THtmlNode *E, THtmlLayoutBuildState *S)
{
  if (!E)
    return 0;
  int count = 0;
  for (int i = 0; i < E->Children.Count(); ++i) {
    const THtmlNode *c = E->Children[i];
    if (SectionsIsTextBlockTag(c) && !TrimAscii(GetNodeText(c, S)).isEmpty())
      ++count;
  }
  return count;
}

// Walks the descendants with a stack of its own and returns at the first link that qualifies. The
// element passed in is not tested itself, even when it is a link.
bool HasBlockLinkGroup(const THtmlNode *E, THtmlLayoutBuildState *S)
{
  if (!SectionsIsElement(E))
    return false;
  // The children of E are level 1; tables are looked at but never entered.
  std::vector<std::pair<const THtmlNode *, int>> stack;
  // Pushed from last to first, so the nodes come off the stack in document order.
  for (int i = E->Children.Count() - 1; i >= 0; --i)
    stack.emplace_back(E->Children[i], 1);
  while (!stack.empty()) {
    const auto [n, level] = stack.back();
    stack.pop_back();
    if (!SectionsIsElement(n))
      continue;
    if (SameTextAscii(n->TagName, u"a")) {
      QString style;
      // White space is dropped from the style, so that "display: block" and "display:block" both
      // match the search below.
      for (const QChar ch : AsciiLower(n->Attr(u"style")))
        if (!IsAsciiWhitespaceHtml(ch.unicode()))
          style += ch;
      if (style.contains(u"display:block") && CountTextBlockChildren(n, S) >= 2)
        return true;
    }
    // Checked after the link test, so a link at level 6 is still examined, but nothing below it is
    // visited.
    if (level >= 6 || SameTextAscii(n->TagName, u"table"))
      continue;
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.emplace_back(n->Children[i], level + 1);
  }
  return false;
}

// True for paragraphs with nothing structural beside them: no headings, lists, divisions, tables
// or images, and at most 800 characters. Inline tags such as span or a are not asked about and
// don't spoil the match.
bool IsPlainParagraphGroup(const THtmlNode *E, THtmlLayoutBuildState *S)
{
  if (!SectionsIsElement(E))
    return false;
  return SectionsCount(E, u"p", 6, S) >= 1 && SectionsHeadings(E, 6, 2, S) == 0 &&
         SectionsCount(E, u"ul", 3, S) + SectionsCount(E, u"ol", 3, S) + SectionsCount(E, u"li", 8, S) == 0 &&
         SectionsCount(E, u"div", 6, S) + SectionsCount(E, u"center", 3, S) == 0 && SectionsCount(E, u"table", 3, S) == 0 &&
         SectionsCount(E, u"img", 3, S) == 0 && NodeTextLength(E, S) <= 800;
}

// Any image passes if a paragraph or center element is present, whatever the text length. Weaker
// signs need text as well: a division needs 24 characters, and two line breaks need 32.
bool IsImageWithCaption(const THtmlNode *E, THtmlLayoutBuildState *S)
{
  if (!SectionsIsElement(E) || SectionsCount(E, u"img", 8, S) == 0)
    return false;
  const int length = NodeTextLength(E, S);
  return SectionsCount(E, u"p", 12, S) > 0 || SectionsCount(E, u"center", 8, S) > 0 ||
         (SectionsCount(E, u"div", 16, S) > 0 && length > 23) || (SectionsCount(E, u"br", 24, S) > 1 && length > 31);
}

// One image with a moderate text around it: 24 to 1200 characters, no table and at most one
// heading among h1 to h4. The upper limits on paragraphs, divisions, breaks and button markers
// keep whole mail bodies from passing as one article.
bool IsImageArticle(const THtmlNode *E, THtmlLayoutBuildState *S)
{
  if (!SectionsIsElement(E))
    return false;
  const int length = NodeTextLength(E, S);
  return SectionsCount(E, u"img", 4, S) == 1 && SectionsCount(E, u"table", 4, S) == 0 && length > 23 && length <= 1200 &&
         SectionsCount(E, u"p", 8, S) <= 6 && SectionsHeadings(E, 4, 2, S) <= 1 &&
         SectionsCount(E, u"div", 8, S) + SectionsCount(E, u"center", 4, S) <= 6 && SectionsCount(E, u"br", 16, S) <= 12 &&
         SectionsMarkers(E, {{u"buttonblock", 4}, {u"default-button", 4}, {u"cta", 4}}, S) < 3;
}

// A row of 2 to 12 icons with at least as many links as icons and almost no text. Five icons with
// four links are refused.
bool IsIconLinkStrip(const THtmlNode *E, THtmlLayoutBuildState *S)
{
  if (!SectionsIsElement(E))
    return false;
  const int icons = SectionsCount(E, u"img", 16, S) + SectionsCount(E, u"picture", 8, S);
  if (icons < 2 || icons > 12 || SectionsCount(E, u"a", 16, S) < icons)
    return false;
  // Tables are accepted only when the element's own class or id names an icon strip; an unnamed
  // strip must do without them.
  if (!ContainsAnyFragment(HtmlClassIdText(E), IconStripClassFragments()) && SectionsCount(E, u"table", 24, S) != 0)
    return false;
  if (SectionsCount(E, u"p", 4, S) != 0 || SectionsHeadings(E, 4, 2, S) != 0 ||
      SectionsCount(E, u"ul", 3, S) + SectionsCount(E, u"ol", 3, S) + SectionsCount(E, u"li", 8, S) != 0 ||
      SectionsCount(E, u"div", 8, S) != 0 || SectionsCount(E, u"center", 4, S) != 0 || SectionsCount(E, u"br", 8, S) > 1)
    return false;
  // The text is normalised and trimmed before it is measured, so white space in the markup between
  // the icons doesn't use up the 8 characters allowed.
  return TrimAscii(NormalizeLayoutText(GetNodeText(E, S), false, false)).size() < 9;
}

// Recognises blocks by class and id fragments that mail builders write. Social wrappers and button
// blocks decide alone; the general wrappers need text as well.
bool IsBuilderContentBlock(const THtmlNode *E, THtmlLayoutBuildState *S)
{
  if (!SectionsIsElement(E) || !SectionsHasElementChild(E))
    return false;
  const int social = SectionsMarkers(E, {{u"socialshare-wrapper", 8}, {u"socialshare-innertable", 12}}, S);
  // A social block that is a plain icon strip doesn't return here. It goes on to the tests below
  // and can still pass on other markers.
  if (social >= 1 && !IsIconLinkStrip(E, S))
    return true;
  if (SectionsMarkers(E, {{u"buttonblock", 12}}, S) >= 1)
    return true;
  const int core = SectionsMarkers(E,
                                   {{u"stylingblock-content-wrapper", 32},
                                    {u"camarker-inner", 32},
                                    {u"responsive-td", 24},
                                    {u"mj-column-per-", 24},
                                    {u"mj-outlook-group-fix", 24}},
                                   S);
  if (core == 0)
    return false;
  const int length = NodeTextLength(E, S);
  // Two core markers need 24 characters of text. A single one needs 48 and also a padding, header
  // or footer marker, because one wrapper alone says little about the content.
  if (core > 1 && length > 23)
    return true;
  const int sections = SectionsMarkers(E, {{u"content_padding", 12}, {u"header", 12}, {u"footer", 12}}, S);
  return sections > 0 && length > 47;
}

// The table must have a single cell, and the counts then run over the whole table. They leave room
// for a link or two around the image, one line break and 24 characters of text.
bool IsSingleImageCellTable(const THtmlNode *T, THtmlLayoutBuildState *S)
{
  const THtmlNode *cell = nullptr;
  if (!SectionsIsElement(T) || !SameTextAscii(T->TagName, u"table") || !FindSingleTableCell(T, cell))
    return false;
  return SectionsCount(T, u"img", 3, S) == 1 && SectionsCount(T, u"p", 3, S) == 0 && SectionsHeadings(T, 6, 2, S) == 0 &&
         SectionsCount(T, u"ul", 2, S) == 0 && SectionsCount(T, u"ol", 2, S) == 0 && SectionsCount(T, u"li", 4, S) == 0 &&
         SectionsCount(T, u"br", 6, S) <= 1 && SectionsCount(T, u"a", 4, S) <= 2 && NodeTextLength(T, S) <= 24;
}

// The element passed in is not tested itself, and a subtree without tables gives true. A caller
// that needs a table must ask for one separately.
bool AreNestedTablesImageCells(const THtmlNode *E, THtmlLayoutBuildState *S)
{
  if (!E)
    return true;
  // Every table at any depth below E, tables inside tables included.
  std::vector<const THtmlNode *> stack;
  for (int i = E->Children.Count() - 1; i >= 0; --i)
    stack.push_back(E->Children[i]);
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (!SectionsIsElement(n))
      continue;
    if (SameTextAscii(n->TagName, u"table") && !IsSingleImageCellTable(n, S))
      return false;
    // The children of a table that passed are walked too, so a table nested in its cell must pass
    // on its own account.
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      stack.push_back(n->Children[i]);
  }
  return true;
}

// Tables are settled first: each one below must be a single-image cell. After that up to 6
// wrappers (div, span and center together) are tolerated around the one image, so an image in
// three nested divisions still counts as a single image.
bool IsSingleImageBlock(const THtmlNode *E, THtmlLayoutBuildState *S)
{
  if (!SectionsIsElement(E))
    return false;
  if (ContainsTable(E, S) && !AreNestedTablesImageCells(E, S))
    return false;
  return SectionsCount(E, u"img", 3, S) == 1 && SectionsCount(E, u"p", 4, S) == 0 && SectionsHeadings(E, 6, 2, S) == 0 &&
         SectionsCount(E, u"ul", 2, S) == 0 && SectionsCount(E, u"ol", 2, S) == 0 && SectionsCount(E, u"li", 4, S) == 0 &&
         SectionsCount(E, u"br", 6, S) <= 1 &&
         SectionsCount(E, u"div", 8, S) + SectionsCount(E, u"span", 8, S) + SectionsCount(E, u"center", 4, S) <= 6 &&
         SectionsCount(E, u"a", 4, S) <= 2 && NodeTextLength(E, S) <= 24;
}

// Searches the lowered markup for substrings and parses nothing. One box word, such as a
// background or padding declaration, is enough to refuse, even if text blocks are present. Blank
// markup gives false.
bool MarkupHasPlainTextBlocks(const QString &AMarkup)
{
  if (TrimAscii(AMarkup).isEmpty())
    return false;
  const QString m = AsciiLower(AMarkup);
  static const QStringList boxes{QStringLiteral("background:"),   QStringLiteral("background-color"),
                                 QStringLiteral("bgcolor="),      QStringLiteral("border-radius"),
                                 QStringLiteral("box-shadow"),    QStringLiteral("padding:"),
                                 QStringLiteral("margin:")};
  static const QStringList blocks{QStringLiteral("<p"),  QStringLiteral("<h1"), QStringLiteral("<h2"),
                                  QStringLiteral("<h3"), QStringLiteral("<h4"), QStringLiteral("<h5"),
                                  QStringLiteral("<h6"), QStringLiteral("<ul"), QStringLiteral("<ol"),
                                  QStringLiteral("<li"), QStringLiteral("<blockquote")};
  return !ContainsAnyFragment(m, boxes) && ContainsAnyFragment(m, blocks);
}

bool MarkupHasTextFormatting(const QString &AMarkup)
{
  if (TrimAscii(AMarkup).isEmpty())
    return false;
  const QString m = AsciiLower(AMarkup);
  static const QStringList formats{QStringLiteral("text-align"),     QStringLiteral("line-height"),
                                   QStringLiteral("mso-line-height-alt"), QStringLiteral("font-size"),
                                   QStringLiteral("font-family"),    QStringLiteral("letter-spacing"),
                                   QStringLiteral("direction:"),     QStringLiteral("white-space"),
                                   QStringLiteral("word-break"),     QStringLiteral("<br")};
  if (ContainsAnyFragment(m, formats))
    return true;
  // Without a formatting word, two paragraphs are needed. In "<p>a</p><p>b</p>" the first match is
  // at 0, the search goes on from 2, and the second is found at 8; a closing tag doesn't match
  // because of its slash.
  const qsizetype first = m.indexOf(u"<p");
  return first >= 0 && m.indexOf(u"<p", first + 2) >= 0;
}

// Three ways to pass: the social inner table by its class alone, an inline-block table without a
// width, or a centred layout table whose content looks like one button.
bool IsCenteredButtonTable(const THtmlNode *T, THtmlLayoutBuildState *S)
{
  if (!SectionsIsElement(T) || !SameTextAscii(T->TagName, u"table"))
    return false;
  if (AsciiLower(T->Attr(u"class")).contains(u"socialshare-innertable"))
    return true;
  const QString style = AsciiLower(T->Attr(u"style"));
  // A style that has only max-width or min-width counts as a width too, because the search is for
  // the substring.
  const bool hasWidth = !T->Attr(u"width").isEmpty() || style.contains(u"width:");
  if (style.contains(u"display:inline-block"))
    return !hasWidth;
  if (hasWidth || !SectionsIsCentreValue(T) || !IsLayoutTable(T, S))
    return false;
  // The content test for a centred table: one row of one or two cells, one link, no image, and 1
  // to 64 characters. "Read more" in a single cell passes with 9; an empty link fails.
  const int cells = SectionsCount(T, u"td", 3, S) + SectionsCount(T, u"th", 3, S);
  const int length = NodeTextLength(T, S);
  return SectionsCount(T, u"a", 3, S) == 1 && SectionsCount(T, u"img", 2, S) == 0 && SectionsCount(T, u"tr", 2, S) == 1 &&
         cells >= 1 && cells <= 2 && length > 0 && length <= 64;
}

} // namespace kivHtml
