/*
 * Decides by shape, style and content counts whether an element is a card table, a bare cell
 * around one table, a layout wrapper or a source for a promoted container. The card tests share
 * one path: CardsIsCardCandidate rejects null and unsuitable tables, then styles and attributes
 * are checked for centring and for width or decoration, and CardsMeasure counts the subtree last.
 * IsPromotedContainerSource builds on these answers, mostly as exclusions, while
 * IsLayoutWrapperTable uses the centred card test to let some tables with styled rows through. The
 * build state passes through all of them to supply the style sheet and the counting helpers.
 */
#include "html/layout/kivHtml.LayoutCards.h"

#include <algorithm>
#include <initializer_list>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutContainers.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.LayoutSections.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "html/layout/kivHtml.LayoutTemplateWords.h"
#include "html/layout/kivHtml.LayoutText.h"

namespace kivHtml {

namespace {

bool CardsIsElement(const THtmlNode *ANode) { return ANode && ANode->Kind == THtmlNodeKind::hnElement; }
bool CardsIsTable(const THtmlNode *ANode) { return CardsIsElement(ANode) && SameTextAscii(ANode->TagName, u"table"); }

THtmlCssStylesheet *CardsSheet(THtmlLayoutBuildState *AState) { return AState ? AState->Stylesheet : nullptr; }

// The shared form: the same style as ResolveHtmlNodeStyle gives, without copying it.
THtmlSharedResolvedStyle CardsResolve(const THtmlNode *ANode, const THtmlResolvedStyle &AParent,
                                      THtmlLayoutBuildState *AState)
{
  return ResolveHtmlNodeStyleShared(ANode, AParent, CardsSheet(AState));
}

// Lower-cased so that the fragment searches ignore case. A null element gives an empty text, which
// lets callers pass a null cell.
QString CardsStyleText(const THtmlNode *AElement) { return AElement ? AsciiLower(AElement->Attr(u"style")) : QString(); }
bool CardsCentreValue(const THtmlNode *AElement) { return AElement && SameTextAscii(AElement->Attr(u"align"), u"center"); }
bool CardsNonBlankAttr(const THtmlNode *AElement, QStringView AName)
{
  return AElement && !AElement->Attr(AName).isEmpty();
}

// The shared measures of a card table: counts over the table's subtree.
struct TCardsMeasures {
  int Rows = 0, Tables = 0, Images = 0, Links = 0, Paragraphs = 0, Headings = 0, TextLength = 0;
  // One image with two links, 60 characters and three rows passes; a single paragraph or heading
  // fails it.
  bool Media() const
  {
    return Images >= 1 && Links <= 2 && Paragraphs == 0 && Headings == 0 && TextLength <= 64 && Tables <= 1 &&
           Rows >= 1 && Rows <= 4;
  }
  // Needs Images to be 0 where Media needs at least 1, so a table never matches both.
  bool LinkCard() const
  {
    return Images == 0 && Links >= 1 && Links <= 4 && Tables >= 1 && Tables <= 2 && Paragraphs == 0 && Headings == 0 &&
           TextLength <= 48 && Rows >= 1 && Rows <= 4;
  }
};

TCardsMeasures CardsMeasure(const THtmlNode *T, THtmlLayoutBuildState *S)
{
  // The limits passed for rows, tables and links (8, 4 and 8) lie above the largest values the
  // card tests accept (6, 2 and 6), so a count that stops at its limit still fails the upper
  // bound. Keep that margin when a bound is raised.
  TCardsMeasures m;
  m.Rows = CountDescendantTag(T, u"tr", 8, S);
  m.Tables = CountDescendantTag(T, u"table", 4, S);
  m.Images = CountDescendantTag(T, u"img", 6, S) + CountDescendantTag(T, u"picture", 4, S);
  m.Links = CountDescendantTag(T, u"a", 8, S);
  m.Paragraphs = CountDescendantTag(T, u"p", 6, S);
  for (QStringView h : {u"h1", u"h2", u"h3", u"h4"})
    m.Headings += CountDescendantTag(T, h, 2, S);
  m.TextLength = NodeTextLength(T, S);
  return m;
}

bool CardsWide(const THtmlNode *T, std::initializer_list<const THtmlResolvedStyle *> AStyles,
               std::initializer_list<const THtmlNode *> AStyleTextsOf)
{
  // The largest of the width attribute and the resolved widths and maximum widths decides, so one
  // source of 240 or more is enough. T must not be null here; the callers have already passed it
  // through CardsIsCardCandidate.
  float widest = ParseHtmlPxLength(T->Attr(u"width"), 0);
  for (const THtmlResolvedStyle *s : AStyles)
    widest = std::max({widest, s->WidthPx, s->MaxWidthPx});
  if (widest >= 240)
    return true;
  // Below 240 a mention of width in an inline style is enough, whatever its value: a table with
  // width:100% passes even though no pixel width reaches 240.
  for (const THtmlNode *e : AStyleTextsOf) {
    const QString t = CardsStyleText(e);
    if (t.contains(u"width") || t.contains(u"max-width"))
      return true;
  }
  return false;
}

bool CardsCentred(std::initializer_list<const THtmlNode *> ACentreValuesOf,
                  std::initializer_list<const THtmlResolvedStyle *> AStyles,
                  std::initializer_list<const THtmlNode *> AStyleTextsOf)
{
  for (const THtmlNode *e : ACentreValuesOf)
    if (CardsCentreValue(e))
      return true;
  // One auto margin is enough; the left and right sides need not both be auto.
  for (const THtmlResolvedStyle *s : AStyles)
    if (s->MarginLeftAuto || s->MarginRightAuto || s->TextAlign == THtmlTextAlign::mtaCenter)
      return true;
  for (const THtmlNode *e : AStyleTextsOf) {
    const QString t = CardsStyleText(e);
    if (t.contains(u"text-align:center") || t.contains(u"text-align: center"))
      return true;
  }
  return false;
}

bool CardsDecoratedStyle(const THtmlResolvedStyle &S)
{
  return S.BackgroundColor != 0 || !TrimAscii(S.BackgroundImageUrl).isEmpty() || S.BorderWidth > 0 || S.BorderRadius > 0 ||
         S.HasShadow || S.PaddingLeft > 0 || S.PaddingTop > 0 || S.PaddingRight > 0 || S.PaddingBottom > 0;
}

// The common entry of the card tests: a single-column layout table without a compact
// multi-column table inside.
bool CardsIsCardCandidate(const THtmlNode *T, THtmlLayoutBuildState *S, bool ARequireLayoutTable = true)
{
  // The null and tag test comes first, so callers may read T's fields once this has returned true.
  return CardsIsTable(T) && (!ARequireLayoutTable || IsLayoutTable(T, S)) && IsSingleColumnTable(T, S) &&
         !HasCompactMultiColumnTable(T, S);
}

} // namespace

bool IsBareTableWrapperCell(const THtmlNode *E, THtmlLayoutBuildState *S)
{
  if (!CardsIsElement(E) || !FastMatchText(E->TagName, {u"td", u"th"}))
    return false;
  if (CardsNonBlankAttr(E, u"background") || CardsNonBlankAttr(E, u"bgcolor") || CardsStyleText(E).contains(u"background"))
    return false;
  // Resolved against the default style and not the real ancestors, so the answer depends on the
  // cell and the sheet alone. The shared pointer holds the style that cs refers to and must stay
  // in scope as long as cs is used.
  const THtmlSharedResolvedStyle csp = CardsResolve(E, DefaultResolvedStyle(), S);
  const THtmlResolvedStyle &cs = *csp;
  if (!TrimAscii(cs.BackgroundImageUrl).isEmpty() || cs.BorderWidth > 0 || cs.BorderRadius > 0 || cs.HasShadow)
    return false;
  int visible = 0;
  bool table = false;
  // Exactly one visible element may remain, and it must be a table. Blank text, style, script,
  // meta and link elements and hidden children are passed over, while other text or a second
  // visible element ends the search at once.
  for (int i = 0; i < E->Children.Count(); ++i) {
    const THtmlNode *c = E->Children[i];
    if (IsNonBlankHtmlText(c))
      return false;
    if (!CardsIsElement(c) || FastMatchText(c->TagName, {u"style", u"script", u"meta", u"link"}))
      continue;
    if (ResolveHtmlNodeStyleShared(c, cs, CardsSheet(S))->Display == THtmlDisplayKind::mdHidden)
      continue;
    if (++visible > 1)
      return false;
    table = SameTextAscii(c->TagName, u"table");
  }
  return visible == 1 && table;
}

bool IsDecoratedCardTable(const THtmlNode *T, THtmlLayoutBuildState *S)
{
  const THtmlNode *C = nullptr;
  // From here on C is a real cell, because a table without a single cell has already been turned
  // away.
  if (!CardsIsCardCandidate(T, S) || !FindSingleTableCell(T, C) || HasCompactMultiColumnTable(C, S))
    return false;
  const THtmlSharedResolvedStyle tsp = CardsResolve(T, DefaultResolvedStyle(), S);
  const THtmlResolvedStyle &ts = *tsp;
  const THtmlSharedResolvedStyle csp = CardsResolve(C, ts, S);
  const THtmlResolvedStyle &cs = *csp;
  if (cs.Display == THtmlDisplayKind::mdHidden)
    return false;
  // Decoration on either the table or its cell counts, first from the resolved styles and then
  // from the attributes and inline style text.
  bool decorated = CardsDecoratedStyle(ts) || CardsDecoratedStyle(cs);
  for (const THtmlNode *e : {T, C}) {
    const QString t = CardsStyleText(e);
    decorated = decorated || CardsNonBlankAttr(e, u"background") || CardsNonBlankAttr(e, u"bgcolor") ||
                t.contains(u"background") || t.contains(u"border") || t.contains(u"padding");
  }
  if (!decorated || !CardsCentred({T, C}, {&ts, &cs}, {T, C}))
    return false;
  const TCardsMeasures m = CardsMeasure(T, S);
  // Without an image the text must reach 24 characters: 23 fails.
  return (m.Images > 0 || m.TextLength > 23) && m.Rows >= 1 && m.Rows <= 4;
}

bool IsScopedCardTable(const THtmlNode *T, THtmlLayoutBuildState *S)
{
  if (!CardsIsCardCandidate(T, S))
    return false;
  const THtmlNode *scope = FindScopeAncestor(T->Parent, S);
  if (!scope)
    return false;
  // The table has to be the scope's sole visible content; a sibling block beside it rules the card
  // out.
  if (CountVisibleContentChildren(scope, *CardsResolve(scope, DefaultResolvedStyle(), S), CardsSheet(S)) != 1)
    return false;
  const THtmlNode *C = nullptr;
  const bool hasCell = FindSingleTableCell(T, C);
  const THtmlSharedResolvedStyle csp = hasCell ? CardsResolve(C, DefaultResolvedStyle(), S) : nullptr;
  const THtmlResolvedStyle &cs = csp ? *csp : DefaultResolvedStyle();
  // Whatever the failed search left in C is dropped. The default style stands in for the cell, and
  // the width and centring tests skip a null cell.
  if (!hasCell)
    C = nullptr;
  // The table itself contributes only its attributes and inline style text here;
  // IsCenteredCardTable also weighs its resolved style, which the caller supplies.
  if (!CardsWide(T, {&cs}, {T, C}) || !CardsCentred({T, C}, {&cs}, {T, C}))
    return false;
  const TCardsMeasures m = CardsMeasure(T, S);
  return m.Media() || m.LinkCard();
}

bool IsWrappedCardTable(const THtmlNode *T, THtmlLayoutBuildState *S)
{
  // A scope ancestor excludes the table, so it can't be both a scoped and a wrapped card.
  if (!CardsIsCardCandidate(T, S) || FindScopeAncestor(T->Parent, S))
    return false;
  const THtmlNode *P = T->Parent;
  // Also rejects a null parent, and ensures that T is the cell's one visible element.
  if (!IsBareTableWrapperCell(P, S))
    return false;
  const THtmlSharedResolvedStyle psp = CardsResolve(P, DefaultResolvedStyle(), S);
  const THtmlResolvedStyle &ps = *psp;
  const THtmlSharedResolvedStyle tsp = CardsResolve(T, ps, S);
  const THtmlResolvedStyle &ts = *tsp;
  if (!CardsWide(T, {&ts, &ps}, {T, P}) || !CardsCentred({P, T}, {&ps, &ts}, {T, P}))
    return false;
  const TCardsMeasures m = CardsMeasure(T, S);
  // Looser than Media and LinkCard: paragraphs and headings are welcome and up to six rows and
  // links fit, but a single row fails. With no image, paragraph or heading, 48 characters of text
  // are needed.
  return m.Rows >= 2 && m.Rows <= 6 && m.Links <= 6 && m.Tables <= 2 &&
         (m.Images > 0 || m.Paragraphs > 0 || m.Headings > 0 || m.TextLength >= 48);
}

bool IsCenteredCardTable(const THtmlNode *T, const THtmlResolvedStyle &ATableStyle, THtmlLayoutBuildState *S)
{
  if (!CardsIsCardCandidate(T, S))
    return false;
  const THtmlNode *C = nullptr;
  const bool hasCell = FindSingleTableCell(T, C);
  const THtmlSharedResolvedStyle csp = hasCell ? CardsResolve(C, ATableStyle, S) : nullptr;
  const THtmlResolvedStyle &cs = csp ? *csp : DefaultResolvedStyle();
  if (!hasCell)
    C = nullptr;
  if (!CardsWide(T, {&ATableStyle, &cs}, {T, C}) || !CardsCentred({T, C}, {&ATableStyle, &cs}, {T, C}))
    return false;
  const TCardsMeasures m = CardsMeasure(T, S);
  return m.Media() || m.LinkCard();
}

bool IsLayoutWrapperTable(const THtmlNode *E, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState *S)
{
  if (!CardsIsElement(E) || AStyle.Display != THtmlDisplayKind::mdTable || !IsSingleColumnTable(E, S) ||
      HasCompactMultiColumnTable(E, S))
    return false;
  const QString cls = AsciiLower(E->Attr(u"class"));
  if (cls.contains(u"button") || IsArticleTable(E, S))
    return false;
  // Up to 6 nested tables and 24 rows pass. Each limit is the first count that fails, so counting
  // further would not change the answer.
  if (CountDescendantTag(E, u"table", 7, S) > 6 || CountDescendantTag(E, u"tr", 25, S) >= 25)
    return false;
  // Styled rows rule a wrapper out unless the table is a centred card inside a scope.
  if (HasStyledRows(E, S) && !(FindScopeAncestor(E->Parent, S) && IsCenteredCardTable(E, AStyle, S)))
    return false;
  return IsLayoutTable(E, S) || ContainsAnyFragment(cls, LayoutWrapperClassFragments()) ||
         AsciiLower(E->Attr(u"id")).contains(u"section") || ContainsTable(E, S);
}

bool IsPromotedContainerSource(const THtmlNode *E, THtmlLayoutBuildState *S)
{
  if (!CardsIsElement(E) || SameTextAscii(E->Attr(HtmlPromotedContainerSourceAttribute), u"1"))
    return false;
  if (E->Children.Count() == 0)
    return false;
  if (HasImageWithoutWidth(E, S) || IsBareTableWrapperCell(E, S) || IsScopedCardTable(E, S) || IsWrappedCardTable(E, S))
    return false;
  const QString style = CardsStyleText(E);
  const int images = CountDescendantTag(E, u"img", 24, S);
  const bool backgroundAttr = CardsNonBlankAttr(E, u"background") || CardsNonBlankAttr(E, u"bgcolor");
  // Narrower than the plain background search further down: background-size alone does not count
  // as declared here, but does there.
  const bool backgroundDeclared = backgroundAttr || style.contains(u"background-image") ||
                                  style.contains(u"background-color") || style.contains(u"background:");
  if (HasStyledRows(E, S) && !backgroundDeclared)
    return false;
  // Compact columns are accepted only when there is both a declared background and an image.
  if (HasCompactMultiColumnTable(E, S) && !(backgroundDeclared && images > 0))
    return false;
  const bool nested = ContainsTable(E, S);
  // With no nested table, structured text or a captioned image is refused unless the table is a
  // decorated card.
  if (!nested && (HasTextStructure(E, S) || IsImageWithCaption(E, S)) && !IsDecoratedCardTable(E, S))
    return false;
  // Without an element below every count is 0 (the promotion limits hold).
  bool below = false;
  for (int i = 0; i < E->Children.Count() && !below; ++i)
    below = E->Children[i]->Kind == THtmlNodeKind::hnElement;
  if (!below)
    return !(NodeTextLength(E, S) > 0 && (backgroundAttr || style.contains(u"background") || style.contains(u"padding")));
  // The caps follow the fragments' order in the word list.
  static const int columnCaps[] = {24, 24, 16, 24, 16};
  const QStringList &columnFragments = PromotionColumnClassFragments();
  int columns = 0;
  // Bounded by the five caps as well as the list, so a sixth fragment needs its own cap and a
  // higher bound.
  for (int i = 0; i < columnFragments.size() && i < 5; ++i)
    columns += CountClassIdContaining(E, columnFragments[i], columnCaps[i], S);
  if (columns >= 2)
    return false;
  const int tables = CountDescendantTag(E, u"table", 10, S);
  const int rows = CountDescendantTag(E, u"tr", 40, S);
  const int elements = CountDescendantElements(E, 250, S);
  // The element counterpart of the text-only rule above: a small box of text with a background or
  // padding, without images or nested tables, is not promoted.
  if (!nested && tables <= 1 && rows <= 4 && images == 0 && NodeTextLength(E, S) > 0 &&
      (backgroundAttr || style.contains(u"background") || style.contains(u"padding")))
    return false;
  // Two tiers: five tables may go with 39 rows and 249 elements, but from six tables on there must
  // be fewer than 24 rows and 160 elements. Seven tables with 20 rows and 150 elements pass; with
  // 24 rows they fail.
  return tables < 10 && rows < 40 && elements < 250 && (tables < 6 || (rows < 24 && elements < 160));
}

} // namespace kivHtml
