// The promotion cascade of template containers, in its fixed order; the first step that handles
// the element wins, a step whose offer is rejected falls through to the next one.
#include "html/layout/kivHtml.LayoutPromotion.h"

#include <QString>

#include <algorithm>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Entities.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/layout/kivHtml.LayoutButtons.h"
#include "html/layout/kivHtml.LayoutContainers.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutFallback.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutRuns.h"
#include "html/layout/kivHtml.LayoutSections.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutStyleProbes.h"
#include "html/layout/kivHtml.LayoutTableBoxes.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "html/layout/kivHtml.LayoutTemplateWrappers.h"
#include "html/layout/kivHtml.LayoutWrappers.h"

namespace kivHtml {

namespace {

bool PromotionIsTag(const THtmlNode *ANode, const char *ATag)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && SameTextQtCaseless(ANode->TagName, QLatin1StringView(ATag));
}

bool PromotionIsSectionTag(const THtmlNode *ANode)
{
  return PromotionIsTag(ANode, "div") || PromotionIsTag(ANode, "center") || PromotionIsTag(ANode, "section") ||
         PromotionIsTag(ANode, "article");
}

bool PromotionIsCell(const THtmlNode *ANode) { return PromotionIsTag(ANode, "td") || PromotionIsTag(ANode, "th"); }

// A child that starts a block of its own (inline content alone stays one positioned text block).
bool PromotionHasBlockChild(const THtmlNode *ANode)
{
  for (int i = 0; i < ANode->Children.Count(); ++i) {
    const THtmlNode *c = ANode->Children[i];
    if (c->Kind == THtmlNodeKind::hnElement &&
        (PromotionIsSectionTag(c) ||
         FastMatchText(c->TagName, {u"p", u"table", u"ul", u"ol", u"blockquote", u"h1", u"h2", u"h3", u"h4", u"h5",
                                    u"h6", u"header", u"footer", u"nav", u"aside", u"figure", u"form", u"hr"})))
      return true;
  }
  return false;
}

// Effects that belong to the box as a whole and not to each child alone (a group at half opacity
// shows no child through another; a rounded clip needs the box's corners).
bool PromotionGroupsItsChildren(const THtmlResolvedStyle &S)
{
  return S.Opacity < 0.999f || S.HasFilter || S.HasTransform || (S.OverflowHidden && S.BorderRadius > 0.01f);
}

bool PromotionHasChrome(const THtmlResolvedStyle &S)
{
  return (S.BackgroundColor >> 24) != 0 || !S.BackgroundImageUrl.isEmpty() || S.BorderWidth > 0 || S.BorderRadius > 0 ||
         S.HasShadow || S.PaddingLeft > 0 || S.PaddingTop > 0 || S.PaddingRight > 0 || S.PaddingBottom > 0;
}

bool PromotionHasBackground(const THtmlNode *ANode, const THtmlResolvedStyle &S)
{
  if (!S.BackgroundImageUrl.isEmpty() || (S.BackgroundColor >> 24) != 0)
    return true;
  if (!ANode->Attr(u"background").isEmpty() || !ANode->Attr(u"bgcolor").isEmpty())
    return true;
  const QString style = ANode->Attr(u"style").toLower();
  return style.contains(QLatin1String("background-image")) || style.contains(QLatin1String("background-color")) ||
         style.contains(QLatin1String("background:"));
}

bool PromotionHasHeroMarker(const THtmlNode *ANode)
{
  const QString cls = ANode->Attr(u"class").toLower();
  const QString id = ANode->Attr(u"id").toLower();
  return cls.contains(QLatin1String("u-row-container")) || cls.contains(QLatin1String("hero")) ||
         cls.contains(QLatin1String("banner")) || id.contains(QLatin1String("hero")) || id.contains(QLatin1String("banner"));
}

// Any element below ANode with one of the tags (depth first, iterative).
bool PromotionHasDescendant(const THtmlNode *ANode, std::initializer_list<const char *> ATags)
{
  std::vector<const THtmlNode *> todo(ANode->Children.begin(), ANode->Children.end());
  while (!todo.empty()) {
    const THtmlNode *n = todo.back();
    todo.pop_back();
    for (const char *t : ATags)
      if (PromotionIsTag(n, t))
        return true;
    todo.insert(todo.end(), n->Children.begin(), n->Children.end());
  }
  return false;
}

QString PromotionBlankText(QString AText)
{
  AText.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
  AText.replace(QChar(0x00A0), QLatin1Char(' '));
  return AText.trimmed();
}

// A budgeted markup of the cascade: the text, or empty with the oversized flag.
struct TPromotionMarkup {
  QString Html;
  bool Oversized = false;
};

bool PromotionOffer(const TPromotionMarkup &AMarkup, const THtmlResolvedStyle &AStyle, THtmlLayoutSectionKind K,
                    bool ATrusted, const THtmlNode *ANode, THtmlPromotionResult &AResult, THtmlLayoutBuildState &AState)
{
  if (AMarkup.Oversized) {
    // Too long for a container: the offer would be rejected, only its length matters.
    AResult.NestedHtml.clear();
    AResult.NestedOversized = true;
    return false;
  }
  if (AMarkup.Html.isEmpty())
    return false;
  AResult.NestedHtml = AMarkup.Html;
  AResult.NestedOversized = false;
  if (!TryAppendContainerBlock(AStyle, K, AMarkup.Html, ATrusted, ANode, AState))
    return false;
  AResult.Handled = true;
  return true;
}

bool PromotionOffer(const QString &AHtml, const THtmlResolvedStyle &AStyle, THtmlLayoutSectionKind K, bool ATrusted,
                    const THtmlNode *ANode, THtmlPromotionResult &AResult, THtmlLayoutBuildState &AState)
{
  return PromotionOffer(TPromotionMarkup{AHtml, false}, AStyle, K, ATrusted, ANode, AResult, AState);
}

// The wrapper's box on the style its content is laid out with: a fixed width (or limit) of the
// wrapper holds where the content only fills its line, and a wrapper centred by its auto margins
// stays centred (a mail framework's 580 px container around a full-width row).
void PromotionKeepWrapperBox(const THtmlResolvedStyle &AWrapper, const THtmlResolvedStyle &AContent, THtmlResolvedStyle &V)
{
  const bool fills = !(AContent.WidthPx > 0) && !(AContent.MaxWidthPx > 0) &&
                     (AContent.WidthPercent <= 0 || AContent.WidthPercent >= 99.5f);
  if (fills && (AWrapper.WidthPx > 0 || AWrapper.MaxWidthPx > 0)) {
    V.WidthPx = AWrapper.WidthPx;
    V.WidthPercent = AWrapper.WidthPx > 0 ? 0 : AWrapper.WidthPercent;
    V.MaxWidthPx = AWrapper.MaxWidthPx;
    V.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
  }
  if (AWrapper.MarginLeftAuto && AWrapper.MarginRightAuto) {
    V.MarginLeftAuto = V.MarginRightAuto = true;
    V.MarginLeft = V.MarginRight = 0;
  }
}

// The markup a box is promoted with (its children, or a table marked as a promoted source), laid
// out with S, the box's own style, within the container budget. The container block carries the
// box itself, so the nested layout does not meet the box again.
TPromotionMarkup PromotionSerialize(const THtmlNode *ANode, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState)
{
  THtmlMarkupBudget budget;
  TPromotionMarkup m;
  m.Html = PromotedContainerHtml(ANode, S, AState, &budget);
  m.Oversized = budget.Oversized;
  return m;
}

TPromotionMarkup PromotionTableContainer(const THtmlNode *ANode, const THtmlResolvedStyle &S,
                                         THtmlLayoutBuildState &AState)
{
  THtmlMarkupBudget budget;
  TPromotionMarkup m;
  m.Html = SerializeTableContainer(ANode, S, AState, &budget);
  m.Oversized = budget.Oversized;
  return m;
}

void PromotionApplyAlignment(THtmlTextAlign AAlign, THtmlResolvedStyle &B)
{
  if (AAlign == THtmlTextAlign::mtaCenter) {
    B.MarginLeftAuto = B.MarginRightAuto = true;
  } else if (AAlign == THtmlTextAlign::mtaRight) {
    B.MarginLeftAuto = true;
    B.MarginRightAuto = false;
  }
}

// A width declaration in a style attribute other than "auto".
bool PromotionStyleDeclaresWidth(const THtmlNode *ANode)
{
  QString value;
  const QString style = ANode->Attr(u"style");
  if (style.isEmpty() || !MatchStyleDeclaration(style, QStringLiteral("width"), value))
    return false;
  return value.trimmed().compare(QLatin1String("auto"), Qt::CaseInsensitive) != 0;
}

} // namespace

bool IsSingleLinkContent(const THtmlNode *ANode)
{
  if (!ANode)
    return false;
  int links = 0;
  struct TItem {
    const THtmlNode *Node;
    bool InLink;
  };
  std::vector<TItem> todo;
  for (const THtmlNode *c : ANode->Children)
    todo.push_back({c, false});
  while (!todo.empty()) {
    const TItem it = todo.back();
    todo.pop_back();
    const THtmlNode *n = it.Node;
    if (n->Kind == THtmlNodeKind::hnText) {
      if (!it.InLink && !PromotionBlankText(n->Text).isEmpty())
        return false;
      continue;
    }
    if (n->Kind != THtmlNodeKind::hnElement)
      continue;
    if (PromotionIsTag(n, "style") || PromotionIsTag(n, "script"))
      continue;
    if (PromotionIsTag(n, "img"))
      return false;
    const bool link = PromotionIsTag(n, "a");
    if (link && ++links >= 8)
      return false;
    for (const THtmlNode *c : n->Children)
      todo.push_back({c, it.InLink || link});
  }
  return links == 1;
}

const THtmlNode *FindHeroChild(const THtmlNode *ACell, const THtmlResolvedStyle &ACellStyle, THtmlLayoutBuildState &AState)
{
  for (const THtmlNode *c : ACell->Children) {
    if (!PromotionIsSectionTag(c) || !PromotionHasHeroMarker(c))
      continue;
    THtmlResolvedStyle cs;
    ResolveHtmlNodeStyle(c, ACellStyle, AState.Stylesheet, cs);
    if (PromotionHasBackground(c, cs))
      return c;
  }
  return nullptr;
}

namespace {

bool FlexItemHoldsBlocks(const THtmlNode *AItem, const THtmlResolvedStyle &AStyle, THtmlLayoutBuildState &AState)
{
  for (const THtmlNode *c : AItem->Children) {
    if (c->Kind != THtmlNodeKind::hnElement || PromotionIsTag(c, "style") || PromotionIsTag(c, "script"))
      continue;
    THtmlResolvedStyle cs;
    ResolveHtmlNodeStyle(c, AStyle, AState.Stylesheet, cs);
    if (cs.Display != THtmlDisplayKind::mdInline && cs.Display != THtmlDisplayKind::mdHidden)
      return true;
  }
  return false;
}

} // namespace

bool IsFlexRowOfBlocks(const THtmlNode *ANode, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState)
{
  if (!S.IsFlexContainer || PromotionHasChrome(S) || PromotionHasDescendant(ANode, {"table"}))
    return false;
  int visible = 0;
  for (const THtmlNode *c : ANode->Children) {
    if (c->Kind == THtmlNodeKind::hnText) {
      const QString text = DecodeHtmlCharacterReferences(DecodeHtmlCharacterReferences(c->Text));
      if (!PromotionBlankText(text).isEmpty())
        return false;
      continue;
    }
    if (c->Kind != THtmlNodeKind::hnElement || PromotionIsTag(c, "style") || PromotionIsTag(c, "script"))
      continue;
    THtmlResolvedStyle cs;
    ResolveHtmlNodeStyle(c, S, AState.Stylesheet, cs);
    if (cs.Display == THtmlDisplayKind::mdHidden)
      continue;
    ++visible;
    const bool blockish = cs.Display == THtmlDisplayKind::mdBlock || cs.Display == THtmlDisplayKind::mdListItem ||
                          cs.Display == THtmlDisplayKind::mdTableRow || cs.Display == THtmlDisplayKind::mdImage ||
                          cs.Display == THtmlDisplayKind::mdButton || cs.Display == THtmlDisplayKind::mdRule ||
                          cs.IsFlexContainer;
    if (!blockish)
      return false;
  }
  return visible >= 2;
}

THtmlSingleLinkMemo::TAgg &THtmlSingleLinkMemo::TAgg::operator+=(const TAgg &AOther)
{
  TextOrImage = TextOrImage || AOther.TextOrImage;
  Image = Image || AOther.Image;
  Links = uint8_t(std::min(2, Links + AOther.Links));
  return *this;
}

// The same answer as the plain scan, which returns false at the first visible text outside a
// link, image or eighth link and else tells whether it met exactly one link: no order matters.
bool THtmlSingleLinkMemo::IsSingleLinkContent(const THtmlNode *ANode)
{
  if (!ANode)
    return false;
  auto known = FBelow.find(ANode);
  if (known == FBelow.end()) {
    HtmlLayoutPostOrder<TAgg>(
        ANode,
        [](const THtmlNode *N, TAgg &AAll) {
          if (N->Kind == THtmlNodeKind::hnText) {
            if (!PromotionBlankText(N->Text).isEmpty())
              AAll.TextOrImage = true;
          } else if (N->Kind != THtmlNodeKind::hnElement || PromotionIsTag(N, "style") || PromotionIsTag(N, "script")) {
            AAll = TAgg();  // not looked into
          } else if (PromotionIsTag(N, "img")) {
            AAll.TextOrImage = AAll.Image = true;
          } else if (PromotionIsTag(N, "a")) {
            AAll.TextOrImage = AAll.Image;  // text inside a link is the link's
            AAll.Links = uint8_t(std::min(2, AAll.Links + 1));
          }
        },
        [this, ANode](const THtmlNode *N, const TAgg &ABelow, TAgg &) {
          if (N == ANode || N->Kind == THtmlNodeKind::hnElement)
            FBelow[N] = ABelow;
        });
    known = FBelow.find(ANode);
  }
  return !known->second.TextOrImage && known->second.Links == 1;
}

THtmlPromotionResult RunLayoutPromotion(const THtmlNode *E, const THtmlResolvedStyle &S, const THtmlResolvedStyle &P,
                                        THtmlLayoutSectionKind K, THtmlBoxAlignContext AContext,
                                        THtmlLayoutBuildState &AState, THtmlSingleLinkMemo *AMemo)
{
  THtmlPromotionResult r;
  const bool isLink = PromotionIsTag(E, "a");
  // 1. button element
  if (S.Display == THtmlDisplayKind::mdButton) {
    THtmlButtonInfo b;
    if (ExtractButton(E, P, b, AState) && !b.Label.isEmpty() && !b.Href.isEmpty())
      AppendStyledBlock(THtmlLayoutBlockKind::mlbButton, b.Label, b.Href, AState, b.Style, THtmlLayoutSectionKind::mlsCta,
                        E, 0, 0);
    else
      AppendStyledBlock(THtmlLayoutBlockKind::mlbButton, NormalizeInlineText(GetNodeText(E, &AState), S), E->Attr(u"href"),
                        AState, S, THtmlLayoutSectionKind::mlsCta, E, 0, 0);
    r.Handled = true;
    return r;
  }
  // 2. styled inline-block link
  if (isLink && S.IsInlineBlock && !E->Attr(u"href").isEmpty() && !PromotionHasDescendant(E, {"img"}) &&
      PromotionHasChrome(S)) {
    const QString text = NormalizeInlineText(GetNodeText(E, &AState), S);
    if (!text.trimmed().isEmpty()) {
      AppendStyledBlock(THtmlLayoutBlockKind::mlbButton, text, E->Attr(u"href"), AState, S, THtmlLayoutSectionKind::mlsCta,
                        E, 0, 0);
      r.Handled = true;
      return r;
    }
  }
  // 3. block quote with block content
  if (PromotionIsTag(E, "blockquote") && !HasStructuredContent(E, &AState) &&
      PromotionHasDescendant(E, {"p", "div", "blockquote", "center", "pre", "section", "article"}) &&
      PromotionOffer(PromotionSerialize(E, S, AState), S, K, true, E, r, AState))
    return r;
  // 4. block link of several text blocks
  if (isLink && S.Display == THtmlDisplayKind::mdBlock && !S.IsInlineBlock && !S.IsFlexContainer &&
      CountTextBlockChildren(E, &AState) > 1 && PromotionOffer(PromotionSerialize(E, S, AState), S, K, true, E, r, AState))
    return r;
  // 5. hero section
  if (PromotionIsSectionTag(E) && !S.IsFlexContainer && PromotionHasHeroMarker(E) && PromotionHasBackground(E, S) &&
      PromotionOffer(PromotionSerialize(E, S, AState), S, K, false, E, r, AState))
    return r;
  if (PromotionIsCell(E)) {
    // 6. cell with a hero child
    if (const THtmlNode *H = FindHeroChild(E, S, AState)) {
      THtmlResolvedStyle hs;
      ResolveHtmlNodeStyle(H, S, AState.Stylesheet, hs);
      if (PromotionOffer(PromotionSerialize(E, S, AState), hs, K, false, H, r, AState))
        return r;
    }
    const bool structured = HasStructuredContent(E, &AState);
    // 7. template column cell
    if (structured || PromotionHasDescendant(E, {"table"})) {
      const QString id = E->Attr(u"id").toLower();
      const QString cls = E->Attr(u"class").toLower();
      bool column = id.startsWith(QLatin1String("template"));
      for (const char *word : {"container", "columnwrapper", "columncontainer", "headercontainer", "bodycontainer",
                               "footercontainer"})
        column = column || cls.contains(QLatin1String(word));
      if (column && PromotionOffer(PromotionSerialize(E, S, AState), S, K, false, E, r, AState))
        return r;
    }
    // 8. styled structured cell
    if (structured &&
        ((S.BackgroundColor >> 24) != 0 || !S.BackgroundImageUrl.isEmpty() || !E->Attr(u"background").isEmpty() ||
         !E->Attr(u"bgcolor").isEmpty()) &&
        PromotionOffer(PromotionSerialize(E, S, AState), S, K, false, E, r, AState))
      return r;
  }
  // An absolutely placed box with block children: its children are laid out inside its box,
  // which keeps its place, size and effects as one container. Walked through, the box itself
  // produced no block and its children landed at the page origin in normal flow; so the offer
  // skips the container heuristics, which would turn such a plain box down.
  if (PromotionIsSectionTag(E) && S.PositionKind == THtmlPositionKind::mpAbsolute && !S.IsFlexContainer &&
      PromotionHasBlockChild(E) && PromotionOffer(PromotionSerialize(E, S, AState), S, K, true, E, r, AState))
    return r;
  // A box in flow whose own effect or rounded clip covers its block children: opacity, a filter
  // and a transform apply to the box as a whole, and overflow hidden with rounded corners cuts
  // the children to the rounded box. Walked through, the box left no block of its own, so its
  // children came out opaque, unfiltered, in place and unclipped, and its background, paddings
  // and corners were gone; as one container the box keeps them and the nested drawing paints the
  // children inside it. Offered trusted for the same reason as the placed box above.
  if (PromotionIsSectionTag(E) && S.PositionKind != THtmlPositionKind::mpAbsolute &&
      S.Display == THtmlDisplayKind::mdBlock && !S.IsInlineBlock && !S.IsFlexContainer && !S.IsGridContainer &&
      PromotionGroupsItsChildren(S) && PromotionHasBlockChild(E) &&
      PromotionOffer(PromotionSerialize(E, S, AState), S, K, true, E, r, AState))
    return r;
  // An item of a flex row of blocks that holds blocks of its own is one container: walked
  // through, it left no block for itself and its blocks became the row's items, each as narrow
  // as its text. Offered trusted, as the boxes above.
  if (PromotionIsSectionTag(E) && P.IsFlexContainer && P.FlexDirection == THtmlFlexDirectionKind::mfdRow &&
      S.PositionKind != THtmlPositionKind::mpAbsolute && !S.IsFlexContainer && !S.IsGridContainer && E->Parent &&
      FlexItemHoldsBlocks(E, S, AState) && IsFlexRowOfBlocks(E->Parent, P, AState) &&
      PromotionOffer(PromotionSerialize(E, S, AState), S, K, true, E, r, AState))
    return r;
  // 9. flex container
  if (S.IsFlexContainer) {
    if (IsFlexRowOfBlocks(E, S, AState)) {
      AppendStyledBlock(THtmlLayoutBlockKind::mlbContainer, QString(), QString(), AState, S, K, E, 0, 0);
      r.Handled = true;
      r.VisitNode = E;
      r.VisitStyle = S;
      r.VisitContext = THtmlBoxAlignContext::None;
      return r;
    }
    if (PromotionOffer(BuildFlexFallbackTableHtml(E, S, AState), S, K, true, E, r, AState))
      return r;
    if (CountElementChildren(E) == 1) {
      THtmlBoxAlignContext ctx = AContext;
      if (S.FlexDirection == THtmlFlexDirectionKind::mfdRow) {
        if (S.FlexJustify == THtmlFlexJustifyKind::mfjCenter || S.FlexJustify == THtmlFlexJustifyKind::mfjSpaceAround ||
            S.FlexJustify == THtmlFlexJustifyKind::mfjSpaceEvenly)
          ctx = THtmlBoxAlignContext::Center;
        else if (S.FlexJustify == THtmlFlexJustifyKind::mfjEnd)
          ctx = THtmlBoxAlignContext::Right;
      }
      r.Handled = true;
      r.VisitNode = E;
      r.VisitStyle = S;
      r.VisitContext = ctx;
      return r;
    }
  }
  // 10. styled structured link
  if (isLink && S.Display == THtmlDisplayKind::mdBlock && PromotionHasChrome(S) && HasStructuredContent(E, &AState) &&
      PromotionOffer(PromotionSerialize(E, S, AState), S, K, false, E, r, AState))
    return r;
  // 11. inline-block row
  if (S.Display == THtmlDisplayKind::mdBlock &&
      PromotionOffer(BuildInlineBlockFallbackTable(
                         E, S, AState.Stylesheet,
                         [E, &AState] { return InlineBlockContainingWidth(E, AState.AvailableWidth); },
                         MailComponentLogEnabled()),
                     S, K, true, E, r, AState))
    return r;
  // 12. wrapper with content
  const THtmlNode *Y = nullptr;
  THtmlResolvedStyle YS;
  if (FindWrapperContent(E, S, Y, YS, AState)) {
    THtmlResolvedStyle V = MergeWrapperBoxIntoStyle(S, YS);
    PromotionKeepWrapperBox(S, YS, V);
    const THtmlNode *parent = E->Parent;
    if (parent && parent->Kind == THtmlNodeKind::hnElement &&
        parent->Attr(u"data-htmlviewer-inherit") == QLatin1String("1") &&
        (P.TextAlign == THtmlTextAlign::mtaCenter ||
         parent->Attr(u"data-htmlviewer-box-align").compare(QLatin1String("center"), Qt::CaseInsensitive) == 0))
      V.MarginLeftAuto = V.MarginRightAuto = true;
    THtmlButtonInfo b;
    if ((AMemo ? AMemo->IsSingleLinkContent(Y) : IsSingleLinkContent(Y)) && ExtractButton(E, P, b, AState) && !b.Label.isEmpty() && !b.Href.isEmpty()) {
      bool inlineFlag = b.AutoWidth;
      if (E->Attr(u"width").isEmpty() && E->Attr(u"class").isEmpty() && E->Attr(u"id").isEmpty() &&
          !PromotionStyleDeclaresWidth(E) && (V.BorderRadius > 0 || V.HasShadow || V.BorderWidth > 0)) {
        inlineFlag = true;
        b.Style.WidthPx = 0;
        b.Style.WidthPercent = 0;
      }
      const bool wasInlineBlock = b.Style.IsInlineBlock;
      if (inlineFlag)
        b.Style.IsInlineBlock = true;
      if (!wasInlineBlock) {
        // The wrapper's box replaces the table's margins in V; a table centred by its own auto
        // margins (margin: 0 auto around the bulletproof button) stays centred.
        b.Style.MarginLeftAuto = V.MarginLeftAuto || (S.MarginLeftAuto && S.MarginRightAuto);
        b.Style.MarginRightAuto = V.MarginRightAuto || (S.MarginLeftAuto && S.MarginRightAuto);
      } else if (YS.TextAlign == THtmlTextAlign::mtaCenter) {
        b.Style.MarginLeftAuto = b.Style.MarginRightAuto = true;
      }
      PromotionApplyAlignment(ResolveCellAlignment(E, AState), b.Style);
      if (AContext == THtmlBoxAlignContext::Center)
        PromotionApplyAlignment(THtmlTextAlign::mtaCenter, b.Style);
      else if (AContext == THtmlBoxAlignContext::Right)
        PromotionApplyAlignment(THtmlTextAlign::mtaRight, b.Style);
      AppendStyledBlock(THtmlLayoutBlockKind::mlbButton, b.Label, b.Href, AState, b.Style, THtmlLayoutSectionKind::mlsCta,
                        E, 0, 0);
      r.Handled = true;
      return r;
    }
    // The content is laid out with V as its style: its own text style, the wrapper's box.
    if (IsTemplateSectionWrapper(Y) && !IsSingleImageTable(E, &AState) &&
        PromotionOffer(PromotionSerialize(Y, V, AState), V, K, false, Y, r, AState))
      return r;
  }
  const bool templateWrapper = IsTemplateSectionWrapper(E);
  const THtmlNode *singleCell = nullptr;
  THtmlResolvedStyle cellStyle;
  if (templateWrapper && PromotionIsTag(E, "table") && FindSingleTableCell(E, singleCell) && singleCell)
    ResolveHtmlNodeStyle(singleCell, S, AState.Stylesheet, cellStyle);
  else
    singleCell = nullptr;
  // 13. wrapper table container
  if (templateWrapper && IsTableWrapperContainer(E, S, AState)) {
    THtmlResolvedStyle V = S;
    if (singleCell) {
      V = MergeWrapperBoxIntoStyle(S, cellStyle);
      PromotionKeepWrapperBox(S, cellStyle, V);
    }
    if (PromotionOffer(PromotionTableContainer(E, S, AState), V, K, false, E, r, AState))
      return r;
  }
  // 14. centred section wrapper
  if (templateWrapper && IsCenteredSectionWrapper(E, S)) {
    TPromotionMarkup markup = PromotionTableContainer(E, S, AState);
    THtmlResolvedStyle V = S;
    if (singleCell) {
      V = MergeWrapperBoxIntoStyle(S, cellStyle);
      bool taken = false;
      if (S.WidthPx > 0) {
        V.WidthPx = S.WidthPx;
        V.WidthPercent = 0;
        V.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
        taken = true;
      } else if (S.WidthPercent > 0) {
        V.WidthPercent = S.WidthPercent;
        V.WidthPx = 0;
        V.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
        taken = true;
      }
      if (taken && !markup.Html.isEmpty())
        markup.Html = StripFirstTableWidth(markup.Html);
      // The cell's box replaces the table's margins; a table centred by its own auto margins
      // (the fixed-width container of a mail framework) stays centred.
      if (S.MarginLeftAuto && S.MarginRightAuto) {
        V.MarginLeftAuto = V.MarginRightAuto = true;
        V.MarginLeft = V.MarginRight = 0;
      }
    }
    if (PromotionOffer(markup, V, K, false, E, r, AState))
      return r;
  }
  // 15. full-size wrapper
  const THtmlNode *full = nullptr;
  THtmlResolvedStyle W;
  if (FindFullSizeWrapperContent(E, S, full, W, AState)) {
    r.Handled = true;
    r.VisitNode = full;
    r.VisitStyle = W;
    r.VisitContext = AContext;
    return r;
  }
  return r;
}

} // namespace kivHtml
