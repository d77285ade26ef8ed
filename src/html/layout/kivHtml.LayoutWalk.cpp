// The layout walk. One explicit stack holds visit entries (a node with its parent style and
// box-align context) and continuation entries (what an element does after its children: flush
// its block, close a spacer, free a fallback tree). Children are pushed in reverse so they pop in
// document order, with the continuation below them.
#include "html/layout/kivHtml.LayoutWalk.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "html/css/kivHtml.CssCascade.h"
#include "html/css/kivHtml.CssColors.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.Log.h"
#include "html/dom/kivHtml.Parser.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/dom/uHtmlViewerForms.h"
#include "html/layout/kivHtml.LayoutButtonCells.h"
#include "html/layout/kivHtml.LayoutButtons.h"
#include "html/layout/kivHtml.LayoutCellBuilder.h"
#include "html/layout/kivHtml.LayoutTableColumns.h"
#include "html/layout/kivHtml.LayoutTableGrid.h"
#include "html/layout/kivHtml.LayoutCellRuns.h"
#include "html/layout/kivHtml.LayoutCellTests.h"
#include "html/layout/kivHtml.LayoutContainers.h"
#include "html/layout/kivHtml.LayoutEmit.h"
#include "html/layout/kivHtml.LayoutFallback.h"
#include "html/layout/kivHtml.LayoutImages.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutProbes.h"
#include "html/layout/kivHtml.LayoutPromotion.h"
#include "html/layout/kivHtml.LayoutRuns.h"
#include "html/layout/kivHtml.LayoutSections.h"
#include "html/layout/kivHtml.LayoutSourceIds.h"
#include "html/layout/kivHtml.LayoutStyleProbes.h"
#include "html/layout/kivHtml.LayoutTableBoxes.h"
#include "html/layout/kivHtml.LayoutTableClass.h"
#include "html/layout/kivHtml.LayoutInlineBlock.h"
#include "html/layout/kivHtml.LayoutTemplateWrappers.h"
#include "html/layout/kivHtml.LayoutText.h"
#include "html/layout/kivHtml.LayoutWrappers.h"

namespace kivHtml {

namespace {

using TLayoutWalkStyle = std::shared_ptr<const THtmlResolvedStyle>;

enum class TLayoutWalkStep : uint8_t {
  Visit,         // lay out Node with Style as its parent style
  Flush,         // end of a list item: flush the pending block
  BlockEnd,      // end of a generic block: an empty blank paragraph keeps one line, then flush
  InlineMargin,  // end of an inline element: its right margin as spacing
  Spacer,        // end of an oversized wrapper: its bottom padding as a spacer block
  FreeTree       // end of a CSS-table fallback: free the parsed tree
};

struct TLayoutWalkEntry {
  TLayoutWalkStep Step = TLayoutWalkStep::Visit;
  THtmlNode *Node = nullptr;
  TLayoutWalkStyle Style;
  THtmlBoxAlignContext Context = THtmlBoxAlignContext::None;
  // Element levels below body (-1 above it), and the CSS-table fallback trees around the node.
  int Depth = -1;
  int FallbackDepth = 0;
  float Amount = 0;
  THtmlLayoutSectionKind Section = THtmlLayoutSectionKind();
  std::shared_ptr<THtmlNode> Tree;
  // BlockEnd of a box-less block with vertical margins or paddings: the index of the first block
  // laid out inside it (-1 for every other entry).
  qsizetype FirstBlock = -1;
};

struct TLayoutWalkTableEnds {
  const THtmlNode *First = nullptr;
  const THtmlNode *Last = nullptr;
};

// CSS-table fallback trees nested deeper than this take the path of "no marked table".
constexpr int KLayoutWalkMaxFallbackDepth = 8;

bool LayoutWalkIsTag(const THtmlNode *ANode, const char *ATag)
{
  return ANode && ANode->Kind == THtmlNodeKind::hnElement && SameTextQtCaseless(ANode->TagName, QLatin1StringView(ATag));
}

// False when the paragraph's markup cannot be its tags around blanks and text markers alone: an
// element child serializes as a tag, and a text with a character no white-space class holds
// shows that character (or its entity). The markup is built and matched only otherwise.
bool LayoutWalkMayBeBlankParagraph(const THtmlNode *AParagraph)
{
  auto unicodeSpace = [](char16_t c) {
    return c <= 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  };
  for (const THtmlNode *c : AParagraph->Children) {
    if (c->Kind == THtmlNodeKind::hnElement)
      return false;
    if (c->Kind == THtmlNodeKind::hnText)
      for (const QChar ch : c->Text)
        if (!unicodeSpace(ch.unicode()))
          return false;
  }
  return true;
}

bool LayoutWalkHasVisualBox(const THtmlLayoutBlock &ABlock)
{
  return (ABlock.BackgroundColor >> 24) != 0 || !ABlock.BackgroundImageUrl.isEmpty() || ABlock.BorderWidth > 0 ||
         ABlock.BorderRadius > 0 || ABlock.HasShadow || ABlock.PaddingLeft > 0 || ABlock.PaddingTop > 0 ||
         ABlock.PaddingRight > 0 || ABlock.PaddingBottom > 0;
}

float LayoutWalkMax0(float AValue) { return std::isfinite(AValue) && AValue > 0 ? AValue : 0.0f; }

void LayoutWalkApplyListItemIndent(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                   THtmlLayoutBuildState &AState)
{
  const THtmlNode *p = ANode->Parent;
  if (!(LayoutWalkIsTag(p, "ul") || LayoutWalkIsTag(p, "ol") || LayoutWalkIsTag(p, "menu") || LayoutWalkIsTag(p, "dir")))
    return;
  THtmlLayoutBlock &b = AState.CurrentBlock;
  b.MarginLeft += LayoutWalkMax0(AParentStyle.MarginLeft);
  b.MarginRight += LayoutWalkMax0(AParentStyle.MarginRight) + LayoutWalkMax0(AParentStyle.BorderWidth) +
                   LayoutWalkMax0(AParentStyle.PaddingRight);
  b.ListContentInset = std::max(b.ListContentInset, LayoutWalkMax0(AParentStyle.BorderWidth) + LayoutWalkMax0(AParentStyle.PaddingLeft));
  // The list has no box of its own: its vertical margins collapse through it into its first and
  // last item's (no border or padding between them), as the browser places the items; without
  // them a list ran into the heading above it and the paragraph below it.
  if (LayoutWalkMax0(AParentStyle.BorderWidth) > 0)
    return;
  const THtmlNode *first = nullptr, *last = nullptr;
  for (const THtmlNode *c : p->Children) {
    if (c->Kind == THtmlNodeKind::hnElement) {
      if (!first)
        first = c;
      last = c;
    } else if (c->Kind == THtmlNodeKind::hnText && !c->Text.trimmed().isEmpty()) {
      // Loose text before or after the items stands between the list's margins and theirs.
      if (!first)
        first = c;
      last = c;
    }
  }
  if (first == ANode && !(LayoutWalkMax0(AParentStyle.PaddingTop) > 0))
    b.MarginTop = std::max(b.MarginTop, LayoutWalkMax0(AParentStyle.MarginTop));
  if (last == ANode && !(LayoutWalkMax0(AParentStyle.PaddingBottom) > 0))
    b.MarginBottom = std::max(b.MarginBottom, LayoutWalkMax0(AParentStyle.MarginBottom));
}

bool LayoutWalkIsStyleScopeWrapper(const THtmlNode *ANode)
{
  return ANode->Attr(u"data-htmlviewer-inherit") == QLatin1String("1") ||
         ANode->Attr(u"data-htmlviewer-scope") == QLatin1String("1");
}

bool LayoutWalkHasDirectText(const THtmlNode *ANode)
{
  for (const THtmlNode *c : ANode->Children)
    if (c->Kind == THtmlNodeKind::hnText && !c->Text.trimmed().isEmpty())
      return true;
  return false;
}

bool LayoutWalkHasDescendantTable(const THtmlNode *ANode)
{
  std::vector<const THtmlNode *> todo(ANode->Children.begin(), ANode->Children.end());
  while (!todo.empty()) {
    const THtmlNode *n = todo.back();
    todo.pop_back();
    if (LayoutWalkIsTag(n, "table"))
      return true;
    todo.insert(todo.end(), n->Children.begin(), n->Children.end());
  }
  return false;
}

bool LayoutWalkIsSectionTag(const QString &ATag)
{
  return ATag == QLatin1String("div") || ATag == QLatin1String("center") || ATag == QLatin1String("section") ||
         ATag == QLatin1String("article");
}

// The class, style-attribute and box conditions shared by the tracking-pixel and blank paragraph rules.
bool LayoutWalkIsPlainParagraphBox(const THtmlNode *ANode, const THtmlResolvedStyle &S)
{
  if (ANode->Attr(u"class").toLower().contains(QLatin1String("msonormal")))
    return false;
  if (ANode->Attr(u"style").toLower().contains(QLatin1String("mso-")))
    return false;
  return !(S.HeightPx > 0) && !(S.MinHeightPx > 0) && !(S.PaddingLeft > 0) && !(S.PaddingTop > 0) &&
         !(S.PaddingRight > 0) && !(S.PaddingBottom > 0) && !(S.BorderWidth > 0) && (S.BackgroundColor >> 24) == 0 &&
         S.BackgroundImageUrl.isEmpty();
}

// A block in the flow whose box paints nothing (no border, background or shadow) and lets its
// children's margins meet its own, but keeps room around its content: vertical margins or
// paddings, none of them negative.
bool LayoutWalkCarriesBlockEdges(const THtmlResolvedStyle &S)
{
  if (S.BorderWidth > 0 || (S.BackgroundColor >> 24) != 0 || !S.BackgroundImageUrl.isEmpty() || S.HasLinearGradient ||
      S.HasShadow || S.FloatKind != THtmlFloatKind::mfNone || S.PositionKind == THtmlPositionKind::mpAbsolute ||
      S.OverflowHidden || S.IsFlexContainer || S.IsGridContainer)
    return false;
  if (S.MarginTop < 0 || S.MarginBottom < 0 || S.PaddingTop < 0 || S.PaddingBottom < 0 || S.PaddingLeft < 0 ||
      S.PaddingRight < 0)
    return false;
  return S.MarginTop > 0 || S.MarginBottom > 0 || S.PaddingTop > 0 || S.PaddingBottom > 0 || S.PaddingLeft > 0 ||
         S.PaddingRight > 0;
}

// Content whose blocks the browser stacks inside the element's box: no text of its own, and
// element children that are blocks (images too: alone they become blocks here). A list gives its
// margins to its items by its own rule, and an inline block starts a block here though it is
// part of the element's line in the browser: neither is for the edges' carry.
bool LayoutWalkHoldsBlocksOnly(const THtmlNode *ANode, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState)
{
  if (LayoutWalkIsTag(ANode, "ul") || LayoutWalkIsTag(ANode, "ol") || LayoutWalkIsTag(ANode, "menu") ||
      LayoutWalkIsTag(ANode, "dir"))
    return false;
  bool any = false;
  for (const THtmlNode *c : ANode->Children) {
    if (c->Kind == THtmlNodeKind::hnText) {
      if (!c->Text.trimmed().isEmpty())
        return false;
      continue;
    }
    if (c->Kind != THtmlNodeKind::hnElement)
      continue;
    const THtmlSharedResolvedStyle csShared = ResolveHtmlNodeStyleShared(c, S, AState.Stylesheet);
    const THtmlResolvedStyle &cs = *csShared;
    if (cs.IsInlineBlock)
      return false;
    switch (cs.Display) {
      case THtmlDisplayKind::mdHidden: continue;
      case THtmlDisplayKind::mdBlock:
      case THtmlDisplayKind::mdListItem:
      case THtmlDisplayKind::mdTable:
      case THtmlDisplayKind::mdImage:
      case THtmlDisplayKind::mdRule: break;
      case THtmlDisplayKind::mdInline:
        // An image, or a link around blocks or an image, stands as a block of its own.
        if (LayoutWalkIsTag(c, "img") || LayoutWalkIsTag(c, "a"))
          break;
        return false;
      default: return false;
    }
    any = true;
  }
  return any;
}

// Content with a block among its children (text beside it is fine): the first such block flushes
// the element's own block, which then holds only the text before it, if any, and not the box
// around the rest. A list's items take their markers and indents from the list element, which
// their markup laid out alone would lack: lists keep their own rule.
bool LayoutWalkHoldsABlock(const THtmlNode *ANode, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState)
{
  if (LayoutWalkIsTag(ANode, "ul") || LayoutWalkIsTag(ANode, "ol") || LayoutWalkIsTag(ANode, "menu") ||
      LayoutWalkIsTag(ANode, "dir"))
    return false;
  for (const THtmlNode *c : ANode->Children) {
    if (c->Kind != THtmlNodeKind::hnElement)
      continue;
    const THtmlSharedResolvedStyle csShared = ResolveHtmlNodeStyleShared(c, S, AState.Stylesheet);
    const THtmlResolvedStyle &cs = *csShared;
    if (cs.IsInlineBlock)
      continue;
    switch (cs.Display) {
      case THtmlDisplayKind::mdBlock:
      case THtmlDisplayKind::mdListItem:
      case THtmlDisplayKind::mdTable:
      case THtmlDisplayKind::mdRule: return true;
      default: break;
    }
  }
  return false;
}

bool LayoutWalkIsList(const THtmlNode *ANode)
{
  return LayoutWalkIsTag(ANode, "ul") || LayoutWalkIsTag(ANode, "ol") || LayoutWalkIsTag(ANode, "menu") ||
         LayoutWalkIsTag(ANode, "dir");
}

// A list with an item shown among its children.
bool LayoutWalkListHoldsItems(const THtmlNode *ANode, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState)
{
  for (const THtmlNode *c : ANode->Children) {
    if (c->Kind != THtmlNodeKind::hnElement)
      continue;
    const THtmlSharedResolvedStyle csShared = ResolveHtmlNodeStyleShared(c, S, AState.Stylesheet);
    const THtmlResolvedStyle &cs = *csShared;
    if (cs.Display == THtmlDisplayKind::mdListItem)
      return true;
  }
  return false;
}

// The markup of a painted list laid out as a container: its items inside a list element of the
// same kind, which numbers them (start, reversed, the numbering type; an item's own value stays on
// the item) and insets them by the list's left padding, where their markers stand. The container
// paints the list's background, border and other paddings; the inner list paints nothing and has
// no margins, whatever the style sheet says of lists. Only well-formed attribute values are taken.
QString LayoutWalkListMarkup(const THtmlNode *AList, const THtmlResolvedStyle &S, const QString &AItems)
{
  const QString tag = AList->TagName.toLower();
  QString open = QLatin1Char('<') + tag;
  int32_t start = 0;
  if (TryParseHtmlInteger(AList->Attr(u"start"), start))
    open += QStringLiteral(" start=\"%1\"").arg(start);
  if (AList->Attributes.IndexOfName(u"reversed") >= 0)
    open += QStringLiteral(" reversed");
  const QString type = AList->Attr(u"type").trimmed();
  if (type.size() == 1 && QStringLiteral("aAiI1").contains(type))
    open += QStringLiteral(" type=\"%1\"").arg(type);
  open += QStringLiteral(" style=\"margin:0;padding:0 0 0 %1px;border:0;background:none;box-shadow:none\">")
              .arg(double(LayoutWalkMax0(S.PaddingLeft)));
  return open + AItems + QStringLiteral("</") + tag + QLatin1Char('>');
}

// A text block whose margin on that side the flow collapses with the margins it meets: a margin
// of an element around it is taken into its own (the larger one, both not negative).
bool LayoutWalkMarginFolds(const THtmlLayoutBlock &B, bool ATop)
{
  const bool text = B.Kind == THtmlLayoutBlockKind::mlbParagraph || B.Kind == THtmlLayoutBlockKind::mlbHeading ||
                    B.Kind == THtmlLayoutBlockKind::mlbQuote || B.Kind == THtmlLayoutBlockKind::mlbPreformatted ||
                    B.Kind == THtmlLayoutBlockKind::mlbListItem;
  return text && B.FloatKind == THtmlFloatKind::mfNone && B.ClearKind == THtmlClearKind::mcNone && !(B.BorderWidth > 0) &&
         !B.OverflowHidden && B.PositionKind != THtmlPositionKind::mpAbsolute &&
         !((ATop ? B.PaddingTop : B.PaddingBottom) > 0) && (ATop ? B.MarginTop : B.MarginBottom) >= 0 &&
         (B.AllowAdjacentParagraphMarginCollapse || GetHtmlNodePathTag(B.SourceNodePath) != u"p");
}

// A box the browser draws around its content: paddings, a border, a background or a shadow.
bool LayoutWalkStyleHasBox(const THtmlResolvedStyle &S)
{
  return S.PaddingLeft > 0 || S.PaddingTop > 0 || S.PaddingRight > 0 || S.PaddingBottom > 0 || S.BorderWidth > 0 ||
         (S.BackgroundColor >> 24) != 0 || !S.BackgroundImageUrl.isEmpty() || S.HasLinearGradient || S.HasShadow;
}

// A box in the flow that paints around its content: a background, a border or a shadow (not
// floated, placed, flexed or gridded; those take their own paths).
bool LayoutWalkStylePaintsInFlow(const THtmlResolvedStyle &S)
{
  return (S.BorderWidth > 0 || (S.BackgroundColor >> 24) != 0 || !S.BackgroundImageUrl.isEmpty() ||
          S.HasLinearGradient || S.HasShadow) &&
         S.FloatKind == THtmlFloatKind::mfNone && S.PositionKind != THtmlPositionKind::mpAbsolute &&
         !S.IsFlexContainer && !S.IsGridContainer && !S.IsInlineBlock;
}

// A painted box that also sets its content off by paddings or a border of its own: a card or a
// frame drawn around what it holds, where a background alone may be a whole mail's backdrop.
bool LayoutWalkFramesItsContent(const THtmlResolvedStyle &S)
{
  return S.BorderWidth > 0 || S.PaddingLeft > 0 || S.PaddingTop > 0 || S.PaddingRight > 0 || S.PaddingBottom > 0;
}

// Content of images alone: element children that are images, or links around one image each, and
// blank text; at least one image is shown. Such content becomes image blocks of its own, which
// flush the element's begun block while it is still empty, and that block took the element's
// paddings, border and background with it.
bool LayoutWalkHoldsImagesOnly(const THtmlNode *ANode, const THtmlResolvedStyle &S, THtmlLayoutBuildState &AState)
{
  bool shown = false;
  for (const THtmlNode *c : ANode->Children) {
    if (c->Kind == THtmlNodeKind::hnText) {
      if (!c->Text.trimmed().isEmpty())
        return false;
      continue;
    }
    if (c->Kind != THtmlNodeKind::hnElement)
      continue;
    const THtmlNode *image = c;
    THtmlSharedResolvedStyle csShared = ResolveHtmlNodeStyleShared(c, S, AState.Stylesheet);
    if (csShared->Display == THtmlDisplayKind::mdHidden)
      continue;
    if (LayoutWalkIsTag(c, "a")) {
      image = nullptr;
      for (const THtmlNode *g : c->Children) {
        if (g->Kind == THtmlNodeKind::hnText && g->Text.trimmed().isEmpty())
          continue;
        if (image || !LayoutWalkIsTag(g, "img"))
          return false;
        image = g;
      }
      if (!image)
        return false;
      csShared = ResolveHtmlNodeStyleShared(image, *csShared, AState.Stylesheet);
      if (csShared->Display == THtmlDisplayKind::mdHidden)
        continue;
    } else if (!LayoutWalkIsTag(c, "img")) {
      return false;
    }
    if (ResolveResponsiveImageUrl(image, std::max(csShared->WidthPx, ParseHtmlPxLength(image->Attr(u"width"), 0))).trimmed().isEmpty())
      return false;
    shown = true;
  }
  return shown;
}

THtmlNode *LayoutWalkFindCssTableFallback(THtmlNode *ARoot)
{
  std::vector<THtmlNode *> todo{ARoot};
  while (!todo.empty()) {
    THtmlNode *n = todo.back();
    todo.pop_back();
    if (LayoutWalkIsTag(n, "table") && n->Attr(u"data-htmlviewer-css-table-fallback") == QLatin1String("1"))
      return n;
    for (int i = n->Children.Count() - 1; i >= 0; --i)
      todo.push_back(n->Children[i]);
  }
  return nullptr;
}


int32_t LayoutWalkClampColumnCount(int32_t AValue) { return std::clamp<int32_t>(AValue, 1, KTableMaxColumns); }

// The width, auto-margin and float steps of the table box hints on one box.
template <typename TFloatKind>
void LayoutWalkApplyHintsTo(float &AWidthPx, float &AWidthPercent, float &AMaxWidthPx, float &AMaxWidthPercent,
                            bool &ALeftAuto, bool &ARightAuto, TFloatKind &AFloat, const THtmlTableBoxHints &h,
                            const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlLayoutBuildState &AState)
{
  if (!(AWidthPx > 0) && h.WidthPx > 0)
    AWidthPx = h.WidthPx;
  if (!(AWidthPercent > 0) && h.WidthPercent > 0)
    AWidthPercent = h.WidthPercent;
  if (!(AMaxWidthPx > 0) && h.MaxWidthPx > 0)
    AMaxWidthPx = h.MaxWidthPx;
  if (!(AMaxWidthPercent > 0) && h.MaxWidthPercent > 0)
    AMaxWidthPercent = h.MaxWidthPercent;
  if (h.WidthPx > 0 && (AWidthPercent > 0 || h.WidthPercent > 0 || (!(AMaxWidthPx > 0) && !(AWidthPx > 0))))
    AMaxWidthPx = AMaxWidthPx > 0 ? std::min(AMaxWidthPx, h.WidthPx) : h.WidthPx;
  if (AWidthPercent > 0)
    AWidthPx = 0;
  ALeftAuto = ALeftAuto || h.MarginLeftAuto;
  ARightAuto = ARightAuto || h.MarginRightAuto;
  // A table as wide as its line floats to no side: what follows goes below it, as in a browser.
  // Its content laid out on its own must not become floats stacked on one another.
  const bool wholeLine = h.WidthPercent >= 99.5f && !(h.WidthPx > 0) && !(h.MaxWidthPx > 0) &&
                         !(h.MaxWidthPercent > 0 && h.MaxWidthPercent < 99.5f);
  if (AFloat == THtmlFloatKind::mfNone && !h.MarginLeftAuto && !h.MarginRightAuto && !wholeLine) {
    const THtmlFloatKind side = TableFloatSide(ANode, AParentStyle, AState);
    if (side != THtmlFloatKind::mfNone)
      AFloat = side;
  }
}

// A table's background colour, gradient and image for a row block or the cells' parent style
// that has none of its own.
template <typename TBox>
void LayoutWalkTakeTableBackground(TBox &ABox, const THtmlResolvedStyle &TS, bool ASpansTable)
{
  if ((ABox.BackgroundColor >> 24) == 0 && (TS.BackgroundColor >> 24) != 0) {
    ABox.BackgroundColor = TS.BackgroundColor;
    if (!(ABox.BorderRadius > 0))
      ABox.BorderRadius = TS.BorderRadius;
  }
  if (!ABox.HasLinearGradient && TS.HasLinearGradient) {
    ABox.HasLinearGradient = true;
    ABox.LinearGradientAngleDeg = TS.LinearGradientAngleDeg;
    ABox.LinearGradientStops = TS.LinearGradientStops;
  }
  if (ABox.BackgroundImageUrl.isEmpty() && !TS.BackgroundImageUrl.isEmpty()) {
    ABox.BackgroundImageUrl = TS.BackgroundImageUrl;
    if constexpr (requires { ABox.BackgroundLayerSpansTable; })
      ABox.BackgroundLayerSpansTable = ASpansTable;
    ABox.BackgroundSize = TS.BackgroundSize;
    ABox.BackgroundRepeat = TS.BackgroundRepeat;
    ABox.HasBackgroundWidthPercent = TS.HasBackgroundWidthPercent;
    ABox.HasBackgroundHeightPercent = TS.HasBackgroundHeightPercent;
    ABox.BackgroundWidthPercent = TS.BackgroundWidthPercent;
    ABox.BackgroundHeightPercent = TS.BackgroundHeightPercent;
    ABox.BackgroundWidthPx = TS.BackgroundWidthPx;
    ABox.BackgroundHeightPx = TS.BackgroundHeightPx;
    ABox.BackgroundPositionX = TS.BackgroundPositionX;
    ABox.BackgroundPositionY = TS.BackgroundPositionY;
    ABox.HasBackgroundPositionXPercent = TS.HasBackgroundPositionXPercent;
    ABox.HasBackgroundPositionYPercent = TS.HasBackgroundPositionYPercent;
    ABox.HasBackgroundPositionXPx = TS.HasBackgroundPositionXPx;
    ABox.HasBackgroundPositionYPx = TS.HasBackgroundPositionYPx;
    ABox.BackgroundPositionXPercent = TS.BackgroundPositionXPercent;
    ABox.BackgroundPositionYPercent = TS.BackgroundPositionYPercent;
    ABox.BackgroundPositionXPx = TS.BackgroundPositionXPx;
    ABox.BackgroundPositionYPx = TS.BackgroundPositionYPx;
  }
}

void LayoutWalkApplyTableBoxHints(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                                  THtmlLayoutBuildState &AState)
{
  THtmlLayoutBlock &b = AState.CurrentBlock;
  const bool constrained = b.WidthPx > 0 || b.WidthPercent > 0 || b.MinWidthPx > 0 || b.MinWidthPercent > 0 ||
                           b.MaxWidthPx > 0 || b.MaxWidthPercent > 0 || b.MarginLeftAuto || b.MarginRightAuto;
  if (!constrained && LayoutWalkHasVisualBox(b))
    return;
  THtmlTableBoxHints h;
  if (ResolveTableBoxHints(ANode, AParentStyle, h, AState))
    LayoutWalkApplyHintsTo(b.WidthPx, b.WidthPercent, b.MaxWidthPx, b.MaxWidthPercent, b.MarginLeftAuto,
                           b.MarginRightAuto, b.FloatKind, h, ANode, AParentStyle, AState);
}

class TLayoutWalker {
public:
  explicit TLayoutWalker(THtmlLayoutBuildState &AState) : FState(AState) {}

  void Run(THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlBoxAlignContext AContext)
  {
    // A walk of a tree made on the way (and freed after it) leaves the outer walk's node behind.
    struct TWalkNodeScope {
      THtmlLayoutBuildState &State;
      const THtmlNode *Outer;
      ~TWalkNodeScope() { State.WalkNode = Outer; }
    } walkNodeScope{FState, FState.WalkNode};
    TLayoutWalkEntry e;
    e.Node = ANode;
    e.Style = std::make_shared<const THtmlResolvedStyle>(AParentStyle);
    e.Context = AContext;
    FStack.push_back(std::move(e));
    while (!FStack.empty()) {
      TLayoutWalkEntry cur = std::move(FStack.back());
      FStack.pop_back();
      switch (cur.Step) {
        case TLayoutWalkStep::Visit: Visit(cur); break;
        case TLayoutWalkStep::Flush:
          FlushLayoutBlock(FState);
          if (cur.FirstBlock >= 0)
            IndentBlocksInsideListItem(cur);
          break;
        case TLayoutWalkStep::BlockEnd:
          if (cur.Amount > 0 && FState.Runs.empty() && IsBlankBlockContent(cur.Node, &FState))
            AppendSpaceRun(FState, *cur.Style);
          FlushLayoutBlock(FState);
          if (cur.FirstBlock >= 0)
            CarryLostBlockEdges(cur);
          break;
        case TLayoutWalkStep::InlineMargin: AppendSpacingRun(FState, *cur.Style, cur.Amount); break;
        case TLayoutWalkStep::Spacer: EmitSpacer(*cur.Style, cur.Section, cur.Node, cur.Amount); break;
        case TLayoutWalkStep::FreeTree:
          ForgetTreeRowSpans(cur.Tree.get());
          FState.WalkNode = nullptr;  // the entry frees the tree, perhaps with that node
          break;
      }
    }
  }

private:
  THtmlLayoutBuildState &FState;
  std::vector<TLayoutWalkEntry> FStack;
  // The first and last row of each table met, found once per table: looking them up for every
  // row would cost a table of n rows n squared.
  QHash<const THtmlNode *, TLayoutWalkTableEnds> FTableEnds;
  THtmlSingleLinkMemo FSingleLinks;

  const TLayoutWalkTableEnds &TableEnds(const THtmlNode *ATable)
  {
    auto it = FTableEnds.find(ATable);
    if (it == FTableEnds.end())
      it = FTableEnds.insert(ATable, TLayoutWalkTableEnds{FindTableRow(ATable, true), FindTableRow(ATable, false)});
    return it.value();
  }

  // A freed node's address may be reused by a later node, which must not inherit its spans, its
  // table's rows, the probes' answers, the editor markup above its texts or its path.
  void ForgetTreeRowSpans(THtmlNode *ATree)
  {
    if (ATree) {
      FState.ProbeNodes.Forget(ATree);
      FState.EditorMarkup.Clear();
      FState.Paths.Clear();
    }
    if (!ATree || (FState.PendingRowSpans.empty() && FTableEnds.isEmpty() && FSingleLinks.IsEmpty()))
      return;
    ForEachNodePreorder(ATree, [this](THtmlNode *ANode) {
      FState.PendingRowSpans.erase(ANode);
      FTableEnds.remove(ANode);
      FSingleLinks.Forget(ANode);
      return true;
    });
  }

  void Continue(TLayoutWalkStep AStep, const TLayoutWalkEntry &AFrom)
  {
    TLayoutWalkEntry e;
    e.Step = AStep;
    e.Node = AFrom.Node;
    e.Style = AFrom.Style;
    FStack.push_back(std::move(e));
  }

  void PushChildren(const THtmlNode *ANode, const TLayoutWalkStyle &AStyle, THtmlBoxAlignContext AContext, int ADepth,
                    int AFallbackDepth)
  {
    for (int i = ANode->Children.Count() - 1; i >= 0; --i) {
      TLayoutWalkEntry e;
      e.Node = ANode->Children[i];
      e.Style = AStyle;
      e.Context = AContext;
      e.Depth = ADepth;
      e.FallbackDepth = AFallbackDepth;
      FStack.push_back(std::move(e));
    }
  }

  void EmitSpacer(const THtmlResolvedStyle &T, THtmlLayoutSectionKind K, const THtmlNode *ANode, float AHeight)
  {
    THtmlResolvedStyle t = T;
    t.HeightPx = AHeight;
    t.MinHeightPx = AHeight;
    AppendStyledBlock(THtmlLayoutBlockKind::mlbContainer, QString(), QString(), FState, t, K, ANode, 0, AHeight);
  }

  // A list item's own block stands at its list's inset. A block laid out inside the item below its
  // own block (a nested list, a paragraph) is the layout kernel's child of that block and starts at
  // the item's words there; a block that is no such child (the words after a nested list, or any
  // block when the item made no block of its own) started at the flow's edge, where the browser
  // stands it under the item's words too: it takes the item's inset as more margin.
  void IndentBlocksInsideListItem(const TLayoutWalkEntry &AEnd)
  {
    THtmlLayoutBlocks &blocks = FState.Blocks;
    if (AEnd.FirstBlock >= blocks.size())
      return;
    const QString path = LayoutNodePath(AEnd.Node, &FState);
    const QString below = path + QLatin1Char('/');
    bool ownBlock = false;
    for (qsizetype i = AEnd.FirstBlock; i < blocks.size(); ++i) {
      THtmlLayoutBlock &b = blocks[i];
      if (b.Kind == THtmlLayoutBlockKind::mlbListItem && b.SourceNodePath == path) {
        ownBlock = true;
        continue;
      }
      if ((ownBlock && b.SourceNodePath.startsWith(below)) || b.FloatKind != THtmlFloatKind::mfNone ||
          b.PositionKind == THtmlPositionKind::mpAbsolute || b.MarginLeftAuto)
        continue;
      b.MarginLeft += AEnd.Amount;
    }
  }

  // The element's own block holds its margins and paddings. When blocks inside it (a paragraph,
  // an image, a table row) start before it holds any content, that block is flushed empty and its
  // edges went with it, though the browser keeps them around those blocks. Without a background
  // or border nothing of the box is painted, so the edges come back as room: a vertical padding
  // as a spacer block of its height; a vertical margin folded into the margin of the text block
  // it meets (the flow collapses text blocks' margins), else carried by an empty block that the
  // flow collapses with the margins beside it (an image's or a row's own margins do not
  // collapse); the side paddings as side margins of the blocks inside.
  void CarryLostBlockEdges(const TLayoutWalkEntry &AEnd)
  {
    THtmlLayoutBlocks &blocks = FState.Blocks;
    const qsizetype first = AEnd.FirstBlock;
    if (first >= blocks.size())
      return;
    const QString path = LayoutNodePath(AEnd.Node, &FState);
    for (qsizetype i = first; i < blocks.size(); ++i)
      if (blocks[i].SourceNodePath == path)
        return;  // the element's own block has content and keeps its edges
    const THtmlResolvedStyle &S = *AEnd.Style;
    // Asked only now: most elements keep their own block, and the answer resolves the children.
    if (!LayoutWalkHoldsBlocksOnly(AEnd.Node, S, FState))
      return;
    if (S.PaddingLeft > 0 || S.PaddingRight > 0)
      for (qsizetype i = first; i < blocks.size(); ++i) {
        THtmlLayoutBlock &b = blocks[i];
        if (b.FloatKind != THtmlFloatKind::mfNone || b.PositionKind == THtmlPositionKind::mpAbsolute)
          continue;
        if (!b.MarginLeftAuto)
          b.MarginLeft += std::max(S.PaddingLeft, 0.0f);
        if (!b.MarginRightAuto)
          b.MarginRight += std::max(S.PaddingRight, 0.0f);
      }
    auto spacer = [&](float AHeight, float AMarginTop, float AMarginBottom) {
      THtmlResolvedStyle t = S;
      t.PaddingLeft = t.PaddingTop = t.PaddingRight = t.PaddingBottom = 0;
      t.MarginLeft = t.MarginRight = 0;
      t.MarginLeftAuto = t.MarginRightAuto = false;
      t.MarginTop = AMarginTop;
      t.MarginBottom = AMarginBottom;
      EmitSpacer(t, AEnd.Section, AEnd.Node, AHeight);
    };
    if (S.PaddingBottom > 0)
      spacer(S.PaddingBottom, 0, 0);
    if (S.MarginBottom > 0) {
      THtmlLayoutBlock &last = blocks[blocks.size() - 1];
      if (!(S.PaddingBottom > 0) && LayoutWalkMarginFolds(last, false))
        last.MarginBottom = std::max(last.MarginBottom, S.MarginBottom);
      else
        spacer(0, 0, S.MarginBottom);
    }
    qsizetype at = first;
    if (S.MarginTop > 0) {
      if (!(S.PaddingTop > 0) && LayoutWalkMarginFolds(blocks[first], true)) {
        blocks[first].MarginTop = std::max(blocks[first].MarginTop, S.MarginTop);
      } else {
        spacer(0, S.MarginTop, 0);
        MoveLastBlockTo(at++);
      }
    }
    if (S.PaddingTop > 0) {
      spacer(S.PaddingTop, 0, 0);
      MoveLastBlockTo(at);
    }
  }

  // The block just emitted goes to AAt, the blocks from there on one place back. The list's own
  // move swaps the record past every block between, three moves of the whole record each; taken
  // out and inserted, the blocks between move as bytes (the record is relocatable).
  void MoveLastBlockTo(qsizetype AAt)
  {
    THtmlLayoutBlocks &blocks = FState.Blocks;
    if (AAt >= blocks.size() - 1)
      return;
    THtmlLayoutBlock last = blocks.takeLast();
    blocks.insert(AAt, std::move(last));
  }

  void Visit(const TLayoutWalkEntry &E)
  {
    FState.WalkNode = E.Node;
    THtmlNode *n = E.Node;
    if (n->Kind == THtmlNodeKind::hnText) {
      AppendTextRun(FState, n->Text, *E.Style, n);
      return;
    }
    if (n->Kind != THtmlNodeKind::hnElement) {
      PushChildren(n, E.Style, E.Context, E.Depth, E.FallbackDepth);
      return;
    }
    VisitElement(E);
  }

  void VisitElement(const TLayoutWalkEntry &E)
  {
    THtmlNode *n = E.Node;
    const THtmlResolvedStyle &P = *E.Style;
    auto sp = std::make_shared<THtmlResolvedStyle>();
    THtmlResolvedStyle &S = *sp;
    ResolveHtmlNodeStyle(n, P, FState.Stylesheet, S);
    // 1. hidden
    if (S.Display == THtmlDisplayKind::mdHidden)
      return;
    const QString tag = n->TagName.toLower();
    const int depth = tag == QLatin1String("body") ? 0 : (E.Depth >= 0 ? E.Depth + 1 : -1);
    // Too deep below body: transparent inline content only.
    if (depth > KLayoutWalkMaxDepth) {
      if (tag == QLatin1String("br"))
        AppendLineBreakRun(FState, n, S);
      else
        PushChildren(n, sp, E.Context, depth, E.FallbackDepth);
      return;
    }
    // 2. background colour from the style attribute
    if ((S.BackgroundColor >> 24) == 0) {
      const QString styleAttr = n->Attr(u"style");
      QString value;
      TAlphaColor color = 0;
      if (!styleAttr.isEmpty()) {
        if (MatchStyleDeclaration(styleAttr, QStringLiteral("background-color"), value) && TryParseCssColor(value, color))
          S.BackgroundColor = color;
        else if (MatchStyleDeclaration(styleAttr, QStringLiteral("background"), value) && TryParseCssColor(value, color))
          S.BackgroundColor = color;
      }
    }
    // 3. empty link. Blank is ASCII white space only: a no-break space is a space the link shows
    // (and the markup written with source ids keeps such a link too).
    if (tag == QLatin1String("a") && !n->Attr(u"href").isEmpty()) {
      bool blank = true;
      for (const THtmlNode *c : n->Children)
        if (c->Kind != THtmlNodeKind::hnText || !TrimAscii(QStringView(c->Text)).isEmpty()) {
          blank = false;
          break;
        }
      if (blank)
        return;
    }
    // 4. section kind, form control kind
    const THtmlLayoutSectionKind K = ClassifySectionKind(n, S, &FState);
    const THtmlViewerFormControlKind fk = HtmlFormControlKindOf(n);
    // 5. body
    if (tag == QLatin1String("body")) {
      FState.BodyStyle = S;
      FState.BodySeen = true;
      S.MarginLeft = S.MarginTop = S.MarginRight = S.MarginBottom = 0;
      S.MarginLeftAuto = S.MarginRightAuto = false;
      S.PaddingLeft = S.PaddingTop = S.PaddingRight = S.PaddingBottom = 0;
    }
    // 6. tables in an alignment context
    if (tag == QLatin1String("table")) {
      if (E.Context == THtmlBoxAlignContext::Center) {
        S.MarginLeftAuto = S.MarginRightAuto = true;
        S.FloatKind = THtmlFloatKind::mfNone;
      } else if (E.Context == THtmlBoxAlignContext::Right) {
        S.MarginLeftAuto = true;
        S.MarginRightAuto = false;
      }
    }
    // 7. diagnostics
    if (MailComponentLogEnabled()) {
      const QString cls = n->Attr(u"class").toLower();
      const QString id = n->Attr(u"id").toLower();
      const bool marked = cls.contains(QLatin1String("u-row-container")) || cls.contains(QLatin1String("hero")) ||
                          cls.contains(QLatin1String("banner")) || id.contains(QLatin1String("hero")) ||
                          id.contains(QLatin1String("banner"));
      const bool background = (S.BackgroundColor >> 24) != 0 || !S.BackgroundImageUrl.isEmpty() ||
                              !n->Attr(u"background").isEmpty() || !n->Attr(u"bgcolor").isEmpty();
      if (marked && background) {
        auto yesNo = [](bool AValue) { return AValue ? "yes" : "no"; };
        MailComponentLog(QStringLiteral("MAILHTML"),
                         QString::asprintf("visit hero-node tag=%s display=%d structured=%s nestedTable=%s bg=%s "
                                           "bgColor=%.8x class=%s",
                                           qUtf8Printable(tag), int(S.Display), yesNo(HasStructuredContent(n, &FState)),
                                           yesNo(LayoutWalkHasDescendantTable(n)), qUtf8Printable(S.BackgroundImageUrl),
                                           unsigned(S.BackgroundColor), qUtf8Printable(cls)));
      }
    }
    // 8. style-scope wrapper
    if (LayoutWalkIsStyleScopeWrapper(n)) {
      THtmlBoxAlignContext ctx = E.Context;
      const QString align = n->Attr(u"data-htmlviewer-box-align");
      if (align.compare(QLatin1String("center"), Qt::CaseInsensitive) == 0)
        ctx = THtmlBoxAlignContext::Center;
      else if (align.compare(QLatin1String("right"), Qt::CaseInsensitive) == 0)
        ctx = THtmlBoxAlignContext::Right;
      // Markup laid out on its own may be a row of inline blocks (the columns of a column group):
      // they stand side by side as the row of a table, not one below the other.
      if (E.FallbackDepth < KLayoutWalkMaxFallbackDepth) {
        const QString row = BuildInlineBlockFallbackTable(n, S, FState.Stylesheet, FState.AvailableWidth, false);
        std::shared_ptr<THtmlNode> tree(row.isEmpty() ? nullptr : ParseHtmlNodeTree(row).release());
        THtmlNode *table = nullptr;
        for (THtmlNode *t = tree.get(); t && !table; t = t->Children.IsEmpty() ? nullptr : t->Children[0])
          if (LayoutWalkIsTag(t, "table"))
            table = t;
        if (table) {
          TLayoutWalkEntry freeEntry;
          freeEntry.Step = TLayoutWalkStep::FreeTree;
          freeEntry.Tree = tree;
          FStack.push_back(std::move(freeEntry));
          TLayoutWalkEntry v;
          v.Node = table;
          v.Style = sp;
          v.Context = ctx;
          v.Depth = depth;
          v.FallbackDepth = E.FallbackDepth + 1;
          FStack.push_back(std::move(v));
          return;
        }
      }
      PushChildren(n, sp, ctx, depth, E.FallbackDepth);
      return;
    }
    // 9. form control
    if (fk != THtmlViewerFormControlKind::hfckNone) {
      if (S.Display == THtmlDisplayKind::mdBlock)
        AppendFormControlBlock(n, S, FState);
      else
        AppendFormControlRun(FState, n, S);
      return;
    }
    // 10. promoted container
    if (tag == QLatin1String("table") && n->Attr(u"data-htmlviewer-promoted-container-source") == QLatin1String("1")) {
      const THtmlNode *cell = nullptr;
      if (FindSingleTableCell(n, cell) && cell) {
        THtmlResolvedStyle cs;
        ResolveHtmlNodeStyle(cell, S, FState.Stylesheet, cs);
        auto v = std::make_shared<THtmlResolvedStyle>(P);
        v->FontSize = cs.FontSize;
        v->FontFamily = cs.FontFamily;
        v->FontColor = cs.FontColor;
        v->Bold = cs.Bold;
        v->Italic = cs.Italic;
        v->Underline = cs.Underline;
        v->StrikeThrough = cs.StrikeThrough;
        v->Monospace = cs.Monospace;
        v->PreserveWhitespace = cs.PreserveWhitespace;
        v->PreserveLineBreaks = cs.PreserveLineBreaks;
        v->NoWrapText = cs.NoWrapText;
        v->LetterSpacing = cs.LetterSpacing;
        v->LineHeight = cs.LineHeight;
        v->TextAlign = cs.TextAlign;
        v->TextDirection = cs.TextDirection;
        v->UnicodeBidiKind = cs.UnicodeBidiKind;
        v->TextTransform = cs.TextTransform;
        v->WordBreakKind = cs.WordBreakKind;
        v->OverflowWrapKind = cs.OverflowWrapKind;
        PushChildren(cell, v, THtmlBoxAlignContext::None, depth + 2, E.FallbackDepth);
        return;
      }
    }
    // 11. rule
    if (S.Display == THtmlDisplayKind::mdRule) {
      AppendStyledBlock(THtmlLayoutBlockKind::mlbRule, QString(), QString(), FState, S, K, n, 0, 0);
      return;
    }
    // 12. image
    if (S.Display == THtmlDisplayKind::mdImage || tag == QLatin1String("img")) {
      VisitImage(n, P, S, K);
      return;
    }
    // 13. promotion of template containers
    const THtmlPromotionResult promoted = RunLayoutPromotion(n, S, P, K, E.Context, FState, &FSingleLinks);
    if (promoted.Handled) {
      if (promoted.VisitNode)
        PushChildren(promoted.VisitNode, std::make_shared<const THtmlResolvedStyle>(promoted.VisitStyle),
                     promoted.VisitContext, depth, E.FallbackDepth);
      return;
    }
    switch (S.Display) {
      case THtmlDisplayKind::mdBlock: VisitBlock(E, n, sp, K, tag, depth, promoted.NestedHtml, promoted.NestedOversized); return;
      case THtmlDisplayKind::mdListItem: {
        BeginLayoutBlock(FState, THtmlLayoutBlockKind::mlbListItem, 1, S, n, K);
        LayoutWalkApplyTableBoxHints(n, P, FState);
        LayoutWalkApplyListItemIndent(n, P, FState);
        FState.CurrentBlock.ListMarkerText = ListMarkerText(n, S, &FState);
        if (!FState.CurrentBlock.ListMarkerText.isEmpty())
          AppendTextRun(FState, FState.CurrentBlock.ListMarkerText, S, nullptr);
        Continue(TLayoutWalkStep::Flush, E);
        // Where the item's words start, from the edge its list stands at: blocks inside the item
        // (a nested list, a paragraph after it) start there too.
        const THtmlLayoutBlock &item = FState.CurrentBlock;
        const float inset = LayoutWalkMax0(item.MarginLeft) + LayoutWalkMax0(item.ListContentInset) +
                            LayoutWalkMax0(S.PaddingLeft) + LayoutWalkMax0(S.BorderWidth);
        if (inset > 0) {
          FStack.back().FirstBlock = FState.Blocks.size();
          FStack.back().Amount = inset;
        }
        PushChildren(n, sp, THtmlBoxAlignContext::None, depth, E.FallbackDepth);
        return;
      }
      case THtmlDisplayKind::mdTable:
        if (tag != QLatin1String("table")) {
          VisitCssTable(E, n, sp, depth);
          return;
        }
        break;
      case THtmlDisplayKind::mdTableRow: VisitRow(E, n, sp, K, depth); return;
      case THtmlDisplayKind::mdTableCell:
        if ((tag == QLatin1String("td") || tag == QLatin1String("th")) && !FState.Runs.empty())
          AppendTextRun(FState, QStringLiteral(" | "), S, nullptr);
        PushChildren(n, sp, THtmlBoxAlignContext::None, depth, E.FallbackDepth);
        return;
      default: break;
    }
    // The inline rule.
    if (tag == QLatin1String("br")) {
      AppendLineBreakRun(FState, n, S);
      return;
    }
    const bool inlineBox = S.Display == THtmlDisplayKind::mdInline;
    if (inlineBox && S.MarginLeft > 0)
      AppendSpacingRun(FState, S, S.MarginLeft);
    if (inlineBox && S.MarginRight > 0) {
      TLayoutWalkEntry m;
      m.Step = TLayoutWalkStep::InlineMargin;
      m.Style = sp;
      m.Amount = S.MarginRight;
      FStack.push_back(std::move(m));
    }
    PushChildren(n, sp, E.Context, depth, E.FallbackDepth);
  }

  void VisitImage(THtmlNode *n, const THtmlResolvedStyle &P, const THtmlResolvedStyle &S, THtmlLayoutSectionKind K)
  {
    const QString widthAttr = n->Attr(u"width");
    const float a = widthAttr.isEmpty() ? 0.0f : ParseHtmlPxLength(widthAttr, 0);
    const QString url = ResolveResponsiveImageUrl(n, std::max(S.WidthPx, a));
    if (!url.trimmed().isEmpty()) {
      if (ImageFlowsWithText(n, P, FState)) {
        AppendImageRun(FState, n, S);
        return;
      }
      const bool button = n->Attr(u"class").toLower().contains(QLatin1String("button"));
      AppendStyledBlock(button ? THtmlLayoutBlockKind::mlbButton : THtmlLayoutBlockKind::mlbImage, n->Attr(u"alt"), url,
                        FState, S, button ? THtmlLayoutSectionKind::mlsCta : K, n, a, ExplicitHeightPx(n, S));
      // Width and height attributes give an image without loaded data its proportions, as they
      // do in browsers: a fluid image (width:100%; height:auto) is as high as they say at its
      // width, not a line-high placeholder. An aspect-ratio of the style wins.
      THtmlLayoutBlock &b = FState.Blocks.last();
      const float h = ParseHtmlPxLength(n->Attr(u"height"), 0);
      if (!button && !b.HasAspectRatio && a > 0 && h > 0 && !widthAttr.contains(QLatin1Char('%')) &&
          !n->Attr(u"height").contains(QLatin1Char('%'))) {
        b.HasAspectRatio = true;
        b.AspectRatioWidth = a;
        b.AspectRatioHeight = h;
      }
      return;
    }
    const QString alt = n->Attr(u"alt");
    if (!alt.trimmed().isEmpty())
      AppendTextRun(FState, alt, S, n);
  }

  void VisitBlock(const TLayoutWalkEntry &E, THtmlNode *n, const std::shared_ptr<THtmlResolvedStyle> &sp,
                  THtmlLayoutSectionKind K, const QString &tag, int depth, const QString &APromotedHtml,
                  bool APromotedOversized)
  {
    const THtmlResolvedStyle &S = *sp;
    const THtmlResolvedStyle &P = *E.Style;
    const bool isP = tag == QLatin1String("p");
    // 1. tracking-pixel paragraph
    if (isP && LayoutWalkIsPlainParagraphBox(n, S) && IsTrackingPixelOnlyContent(n, P, FState)) {
      if (std::fabs(S.MarginLeft) > 0.01f || std::fabs(S.MarginTop) > 0.01f || std::fabs(S.MarginRight) > 0.01f ||
          std::fabs(S.MarginBottom) > 0.01f)
        AppendStyledBlock(THtmlLayoutBlockKind::mlbContainer, QString(), QString(), FState, S, K, n, 0, 0);
      return;
    }
    // 2. blank paragraph
    if (isP && LayoutWalkIsPlainParagraphBox(n, S) && LayoutWalkMayBeBlankParagraph(n)) {
      static const QRegularExpression blank(
          QStringLiteral("^<p\\b[^>]*>(?:\\s|<!--kivmail-layout-text-source-id=\\d+-->)*</p>$"),
          QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
      if (blank.match(SerializeHtmlWithSourceIds(n)).hasMatch())
        return;
    }
    // The nested HTML last built for the element: the promotion's, replaced by the wrapper rules'.
    // A serializer that passed the container budget stopped early: only "too long" is known.
    QString nested = APromotedHtml;
    bool nestedOversized = APromotedOversized;
    // 3. narrow centred wrapper
    if (LayoutWalkIsSectionTag(tag) && CountElementChildren(n) == 1 && !LayoutWalkHasDirectText(n) &&
        (S.MarginLeft > 0 || S.MarginRight > 0) && S.MarginLeft >= 0 && S.MarginLeft <= 160 && S.MarginRight >= 0 &&
        S.MarginRight <= 160) {
      THtmlMarkupBudget budget;
      nested = PromotedContainerHtml(n, S, FState, &budget);
      nestedOversized = budget.Oversized;
      if (!nested.isEmpty() && TryAppendContainerBlock(S, K, nested, true, n, FState))
        return;
    }
    // 4. centred column wrapper: a wrapper with a background of its own carries it on the
    // container block, so its markup starts with a neutral block instead
    if (IsCenteredColumnWrapper(n, S, FState)) {
      const bool plain = S.BackgroundImageUrl.isEmpty() && (S.BackgroundColor >> 24) == 0 &&
                         n->Attr(u"background").isEmpty() && n->Attr(u"bgcolor").isEmpty();
      THtmlMarkupBudget budget;
      nested = plain ? PromotedContainerHtml(n, S, FState, &budget) : SerializeNeutralWrapperSubtree(n, S, FState, &budget);
      nestedOversized = budget.Oversized;
      if (!nested.isEmpty() && TryAppendContainerBlock(S, K, nested, false, n, FState))
        return;
    }
    // 5. oversized wrapper split
    if ((nestedOversized || (!nested.isEmpty() && HtmlLengthWithoutComments(nested) > KLayoutNestedHtmlBudget)) &&
        LayoutWalkIsSectionTag(tag) &&
        !LayoutWalkHasDirectText(n) && LayoutWalkHasDescendantTable(n) && (S.PaddingTop > 0 || S.PaddingBottom > 0) &&
        S.PaddingTop <= 200 && S.PaddingBottom <= 200 && !(S.PaddingLeft > 0) && !(S.PaddingRight > 0) &&
        (S.BackgroundColor >> 24) == 0 && S.BackgroundImageUrl.isEmpty() && !S.HasLinearGradient &&
        !(S.BorderWidth > 0) && !S.HasShadow) {
      auto t = std::make_shared<THtmlResolvedStyle>(S);
      t->PaddingLeft = t->PaddingTop = t->PaddingRight = t->PaddingBottom = 0;
      t->MarginLeft = t->MarginTop = t->MarginRight = t->MarginBottom = 0;
      t->MarginLeftAuto = t->MarginRightAuto = false;
      if (S.PaddingTop > 0)
        EmitSpacer(*t, K, n, S.PaddingTop);
      if (S.PaddingBottom > 0) {
        TLayoutWalkEntry sEntry;
        sEntry.Step = TLayoutWalkStep::Spacer;
        sEntry.Node = n;
        sEntry.Style = t;
        sEntry.Section = K;
        sEntry.Amount = S.PaddingBottom;
        FStack.push_back(std::move(sEntry));
      }
      PushChildren(n, sp, THtmlBoxAlignContext::None, depth, E.FallbackDepth);
      return;
    }
    // 6. paragraph inside a list item
    if (isP && LayoutWalkIsTag(n->Parent, "li") && FState.PendingKind == THtmlLayoutBlockKind::mlbListItem &&
        !FState.Runs.empty()) {
      THtmlLayoutBlock &b = FState.CurrentBlock;
      b.MarginTop = std::max(b.MarginTop, S.MarginTop);
      b.MarginBottom = std::max(b.MarginBottom, S.MarginBottom);
      if (S.LineHeight > 0)
        b.LineHeight = S.LineHeight;
      else if (!(b.LineHeight > 0) && S.FontSize > 0)
        b.LineHeight = S.FontSize * 1.0625f;
      THtmlLayoutRun &first = FState.Runs.front();
      if (first.Text == b.ListMarkerText && !(first.LineHeight > 0) && b.LineHeight > 0)
        first.LineHeight = b.LineHeight;
      PushChildren(n, sp, THtmlBoxAlignContext::None, depth, E.FallbackDepth);
      return;
    }
    // 7. transparent wrapper
    if (IsTransparentTableWrapper(n, S, &FState)) {
      PushChildren(n, sp, THtmlBoxAlignContext::None, depth, E.FallbackDepth);
      return;
    }
    // 8. a box around images alone, or a box that paints (a background, a border, a shadow)
    // around block children: the content is laid out inside the box, which keeps its paddings,
    // border and background as one container. Walked through, the first block inside flushed the
    // box's own block while it was still empty and the box was gone; a box that paints nothing
    // keeps its room by the edges' carry instead. A box around tables with a background alone is
    // a mail's layout frame (a generated mail's body and section wrappers), which the template
    // rules above lay out or walk through, its rows taking its background; one that frames its
    // tables with paddings or a border of its own is a box like any other.
    // A painted list is such a box too: its items go into its markup inside a list element that
    // numbers them and insets their markers as the list does (see LayoutWalkListMarkup).
    const bool paintedList = LayoutWalkIsList(n) && LayoutWalkStylePaintsInFlow(S) &&
                             LayoutWalkListHoldsItems(n, S, FState) && !LayoutWalkHasDescendantTable(n);
    if (tag != QLatin1String("body") && tag != QLatin1String("html") && LayoutWalkStyleHasBox(S) &&
        (paintedList || LayoutWalkHoldsImagesOnly(n, S, FState) ||
         (LayoutWalkStylePaintsInFlow(S) && LayoutWalkHoldsABlock(n, S, FState) &&
          (LayoutWalkFramesItsContent(S) || !LayoutWalkHasDescendantTable(n))))) {
      THtmlMarkupBudget budget;
      QString markup = PromotedContainerHtml(n, S, FState, &budget);
      if (paintedList && !markup.isEmpty()) {
        markup = LayoutWalkListMarkup(n, S, markup);
        THtmlResolvedStyle box = S;
        box.PaddingLeft = 0;
        if (!budget.Oversized && TryAppendContainerBlock(box, K, markup, true, n, FState))
          return;
      } else if (!budget.Oversized && !markup.isEmpty() && TryAppendContainerBlock(S, K, markup, true, n, FState)) {
        return;
      }
    }
    // 9. generic block
    THtmlLayoutBlockKind kind = THtmlLayoutBlockKind::mlbParagraph;
    if (S.HeadingLevel >= 1)
      kind = THtmlLayoutBlockKind::mlbHeading;
    else if (tag == QLatin1String("blockquote"))
      kind = THtmlLayoutBlockKind::mlbQuote;
    else if (S.PreserveWhitespace)
      kind = THtmlLayoutBlockKind::mlbPreformatted;
    BeginLayoutBlock(FState, kind, S.HeadingLevel, S, n, K);
    LayoutWalkApplyTableBoxHints(n, P, FState);
    TLayoutWalkEntry end;
    end.Step = TLayoutWalkStep::BlockEnd;
    end.Node = n;
    end.Style = sp;
    end.Amount = kind == THtmlLayoutBlockKind::mlbParagraph ? 1.0f : 0.0f;
    end.Section = K;
    if (tag != QLatin1String("body") && tag != QLatin1String("html") && LayoutWalkCarriesBlockEdges(S))
      end.FirstBlock = FState.Blocks.size();
    FStack.push_back(std::move(end));
    PushChildren(n, sp, THtmlBoxAlignContext::None, depth, E.FallbackDepth);
  }

  void VisitCssTable(const TLayoutWalkEntry &E, THtmlNode *n, const std::shared_ptr<THtmlResolvedStyle> &sp, int depth)
  {
    if (E.FallbackDepth < KLayoutWalkMaxFallbackDepth) {
      const QString markup = BuildDisplayTableFallbackHtml(n, *sp, FState);
      if (!markup.isEmpty()) {
        std::shared_ptr<THtmlNode> tree(ParseHtmlNodeTree(markup).release());
        THtmlNode *table = tree ? LayoutWalkFindCssTableFallback(tree.get()) : nullptr;
        if (table) {
          TLayoutWalkEntry freeEntry;
          freeEntry.Step = TLayoutWalkStep::FreeTree;
          freeEntry.Tree = tree;
          FStack.push_back(std::move(freeEntry));
          TLayoutWalkEntry v;
          v.Node = table;
          v.Style = sp;
          v.Context = E.Context;
          v.Depth = depth;
          v.FallbackDepth = E.FallbackDepth + 1;
          FStack.push_back(std::move(v));
          return;
        }
      }
    }
    PushChildren(n, sp, THtmlBoxAlignContext::None, depth, E.FallbackDepth);
  }

  void VisitRow(const TLayoutWalkEntry &E, THtmlNode *n, const std::shared_ptr<THtmlResolvedStyle> &sp,
                THtmlLayoutSectionKind K, int depth)
  {
    THtmlResolvedStyle &S = *sp;
    const THtmlResolvedStyle &P = *E.Style;
    // 1. A row outside any table keeps its visible text: it is walked as a transparent element.
    const THtmlNode *T = OwningTableOutsideCells(n);
    if (!T) {
      PushChildren(n, sp, E.Context, depth, E.FallbackDepth);
      return;
    }
    // 2. background colour from the attributes
    if ((S.BackgroundColor >> 24) == 0) {
      TAlphaColor color = 0;
      QString value;
      const QString styleAttr = n->Attr(u"style");
      if (TryParseCssColor(n->Attr(u"bgcolor"), color) ||
          (MatchStyleDeclaration(styleAttr, QStringLiteral("background-color"), value) && TryParseCssColor(value, color)) ||
          (MatchStyleDeclaration(styleAttr, QStringLiteral("background"), value) && TryParseCssColor(value, color)))
        S.BackgroundColor = color;
    }
    // 3. the pending row block, its section and section key
    BeginLayoutBlock(FState, THtmlLayoutBlockKind::mlbTableRow, 0, S, n, K);
    THtmlLayoutBlock &b = FState.CurrentBlock;
    b.TableSectionKind = THtmlLayoutTableSectionKind::mtsBody;
    const THtmlNode *sectionKey = T;
    if (LayoutWalkIsTag(n->Parent, "thead")) {
      b.TableSectionKind = THtmlLayoutTableSectionKind::mtsHead;
      sectionKey = n->Parent;
    } else if (LayoutWalkIsTag(n->Parent, "tfoot")) {
      b.TableSectionKind = THtmlLayoutTableSectionKind::mtsFoot;
      sectionKey = n->Parent;
    } else if (LayoutWalkIsTag(n->Parent, "tbody")) {
      sectionKey = n->Parent;
    }
    // 4. the parent style of the cells
    THtmlResolvedStyle RS = S;
    // 5. box hints
    THtmlTableBoxHints h;
    if (ResolveTableBoxHints(n, P, h, FState)) {
      LayoutWalkApplyHints(b.WidthPx, b.WidthPercent, b.MaxWidthPx, b.MaxWidthPercent, b.MarginLeftAuto,
                           b.MarginRightAuto, b.FloatKind, h, n, P);
      if (b.TextAlign == THtmlTextAlign::mtaAuto)
        b.TextAlign = h.Alignment;
      LayoutWalkApplyHints(RS.WidthPx, RS.WidthPercent, RS.MaxWidthPx, RS.MaxWidthPercent, RS.MarginLeftAuto,
                           RS.MarginRightAuto, RS.FloatKind, h, n, P);
    }
    // 6. box-align context
    if (E.Context == THtmlBoxAlignContext::Center) {
      b.MarginLeftAuto = b.MarginRightAuto = RS.MarginLeftAuto = RS.MarginRightAuto = true;
      b.FloatKind = RS.FloatKind = THtmlFloatKind::mfNone;
    } else if (E.Context == THtmlBoxAlignContext::Right) {
      b.MarginLeftAuto = RS.MarginLeftAuto = true;
      b.MarginRightAuto = RS.MarginRightAuto = false;
      b.FloatKind = RS.FloatKind = THtmlFloatKind::mfNone;
    }
    // 7.
    b.Cells.clear();
    b.CellItems.clear();
    // 8. table attributes
    b.TableKey = LayoutNodePath(T, &FState);
    const THtmlSharedResolvedStyle tableStyle = ResolveHtmlNodeStyleShared(T, P, FState.Stylesheet);
    const THtmlResolvedStyle &TS = *tableStyle;
    LayoutWalkTakeTableBackground(b, TS, true);
    LayoutWalkTakeTableBackground(RS, TS, false);
    if ((b.BackgroundColor >> 24) == 0 && (RS.BackgroundColor >> 24) == 0) {
      const TAlphaColor ancestor = GetInheritedContainerBackground(T, &FState);
      if ((ancestor >> 24) != 0)
        b.BackgroundColor = RS.BackgroundColor = ancestor;
    }
    b.TableColumnMinHints.clear();
    b.TableColumnMinPercentHints.clear();
    b.TableColumnHints.clear();
    b.TableColumnPercentHints.clear();
    CollectColumnWidthHints(T, TS, b, FState);
    b.TableCellSpacing = TableCellSpacing(T, TS);
    b.TablePaddingLeft = TS.PaddingLeft;
    b.TablePaddingTop = TS.PaddingTop;
    b.TablePaddingRight = TS.PaddingRight;
    b.TablePaddingBottom = TS.PaddingBottom;
    const TLayoutWalkTableEnds &ends = TableEnds(T);
    if (ends.First == n)
      b.MarginTop += TS.MarginTop;
    if (ends.Last == n)
      b.MarginBottom += TS.MarginBottom;
    // The table's side margins stand beside every row (an indented table kept none and stood at
    // the left edge); auto margins are the centring above.
    if (!b.MarginLeftAuto)
      b.MarginLeft += TS.MarginLeft;
    if (!b.MarginRightAuto)
      b.MarginRight += TS.MarginRight;
    b.TableBackgroundColor = TS.BackgroundColor;
    b.TableBorderRadius = TS.BorderRadius;
    b.TableHeightPx = TS.HeightPx;
    b.TableMinHeightPx = TS.MinHeightPx;
    b.TableLayoutFixed = IsTableLayoutFixed(T, TS);
    b.TableIsPresentation = IsPresentationTable(T);
    b.TableBorderCollapse = TS.BorderCollapse;
    // 9.-13. cells with the row spans of the section
    TPendingRowSpans Q = FState.PendingRowSpans[sectionKey];
    int32_t c = 0;
    for (const THtmlNode *child : n->Children) {
      if (!(LayoutWalkIsTag(child, "td") || LayoutWalkIsTag(child, "th")))
        continue;
      const THtmlSharedResolvedStyle cellStyle = ResolveHtmlNodeStyleShared(child, RS, FState.Stylesheet);
      const THtmlResolvedStyle &CS = *cellStyle;
      if (CS.Display == THtmlDisplayKind::mdHidden)
        continue;
      PlaceRowSpanContinuations(Q, c);
      const int32_t before = int32_t(FState.CurrentBlock.CellItems.size());
      const THtmlLayoutCell built = BuildLayoutCell(child, CS, c, Q, FState);
      const THtmlLayoutCell &last =
          int32_t(FState.CurrentBlock.CellItems.size()) > before ? FState.CurrentBlock.CellItems.last() : built;
      c += LayoutWalkClampColumnCount(last.ColSpan);
      if (c > 95)
        break;
    }
    PlaceRowSpanContinuations(Q, c);
    FState.CurrentBlock.TableColumnCount =
        LayoutWalkClampColumnCount(std::max(c, FState.CurrentBlock.TableColumnCount));
    FState.PendingRowSpans[sectionKey] = std::move(Q);
    // 14.
    FlushLayoutBlock(FState);
  }

  // Continuation cells of the spans that stand at the current column, repeated while a pass
  // places one; a pass stopped at 96 columns loses the spans it has not reached.
  template <typename TFloatKind>
  void LayoutWalkApplyHints(float &AWidthPx, float &AWidthPercent, float &AMaxWidthPx, float &AMaxWidthPercent,
                            bool &ALeftAuto, bool &ARightAuto, TFloatKind &AFloat, const THtmlTableBoxHints &h,
                            const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle)
  {
    LayoutWalkApplyHintsTo(AWidthPx, AWidthPercent, AMaxWidthPx, AMaxWidthPercent, ALeftAuto, ARightAuto, AFloat, h,
                           ANode, AParentStyle, FState);
  }

  void PlaceRowSpanContinuations(TPendingRowSpans &Q, int32_t &c)
  {
    bool progress = true;
    while (progress && !Q.isEmpty()) {
      progress = false;
      TPendingRowSpans next;
      for (TPendingRowSpan &span : Q) {
        if (c >= KTableMaxColumns)
          break;
        if (span.ColumnIndex == c) {
          AppendPendingRowCell(span.Cell, FState);
          c += LayoutWalkClampColumnCount(span.Cell.ColSpan);
          --span.RemainingRows;
          progress = true;
        }
        if (span.RemainingRows > 0)
          next.append(span);
      }
      Q = std::move(next);
    }
  }
};

} // namespace

void VisitLayoutNode(THtmlLayoutBuildState &AState, THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle,
                     THtmlBoxAlignContext AContext)
{
  if (!ANode)
    return;
  TLayoutWalker(AState).Run(ANode, AParentStyle, AContext);
}

} // namespace kivHtml
