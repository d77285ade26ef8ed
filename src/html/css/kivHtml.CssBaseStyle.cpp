/*
 * Builds a node's style from its parent's style, its tag and its own attributes.
 * ResolveHtmlNodeBaseStyle drives it: it takes over the inherited part of the parent style, lets
 * TagDefaults write what the tag brings, applies the style attribute, and then reads the
 * presentational attributes, many of them only where the style attribute left a field unset. The
 * display decisions come last because they look at the finished colours, paddings and sizes. The
 * steps share the one record handed in, so their order decides which source wins. In the checks
 * here a size or border width of 0 or less counts as unset.
 */
#include "html/css/kivHtml.CssBaseStyle.h"

#include "html/css/kivHtml.CssApply.h"
#include "html/css/kivHtml.CssColors.h"
#include "html/css/kivHtml.CssFonts.h"
#include "html/css/kivHtml.CssLengths.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"
#include "html/dom/uHtmlViewerForms.h"

#include <cmath>
#include <vector>

namespace kivHtml {

namespace {

using D = THtmlDisplayKind;

bool IsTag(const THtmlNode *N, QStringView AName)
{
  return N && N->Kind == THtmlNodeKind::hnElement && SameTextAscii(N->TagName, AName);
}

// Reads a count such as cols, rows or size. A missing, unreadable, zero or negative attribute
// gives the default, and the result is held between 1 and 1000, so cols="5000" counts as 1000 and
// cannot produce a huge control.
int AttrIntOr(const THtmlNode *N, QStringView AName, int ADefault)
{
  int32_t v = 0;
  if (!TryParseCssInteger(N->Attr(AName), v) || v <= 0)
    v = ADefault;
  return qBound(1, int(v), 1000);
}

float RoundEven(double v) { return float(std::nearbyint(v)); }

// Keeps the overall width, the edge bits and the four side widths in step. A width of 0 also
// clears the edges; the colours and the dashed flag are left alone.
void SetBorderAll(THtmlResolvedStyle &S, float AWidth)
{
  S.BorderWidth = AWidth;
  S.BorderEdges = AWidth > 0 ? HtmlAllBorderEdges : THtmlBorderEdges(0);
  S.BorderSideWidths = {AWidth, AWidth, AWidth, AWidth};
}

void NoPadding(THtmlResolvedStyle &S)
{
  S.PaddingLeft = S.PaddingTop = S.PaddingRight = S.PaddingBottom = 0;
}

// True only if there are neither pixels, nor a percentage, nor a keyword size such as min-content;
// only then may a width attribute fill the field.
bool WidthPairUnset(float APx, float APercent, const THtmlIntrinsicSizeSpec &ASpec)
{
  return APx <= 0 && APercent <= 0 && ASpec.Kind == THtmlIntrinsicSizeKind::misNone;
}

// Writes the tag's defaults over the inherited values in S; P is the parent style, needed where a
// default depends on the surrounding text. The tag must be lower-case. A tag that no branch names
// keeps the inherited values. The hidden attribute is tested after the branches, by presence and
// not by value, so it overrides the display they chose.
void TagDefaults(const THtmlNode *N, const QString &tag, const THtmlResolvedStyle &P, THtmlResolvedStyle &S)
{
  if (FastMatchText(tag, {u"html", u"body", u"main", u"article", u"section", u"center"})) {
    S.Display = D::mdBlock;
    if (tag == u"body") {
      S.MarginTop = S.MarginBottom = S.MarginLeft = S.MarginRight = 8;
      // Overwrites the listed margins; a missing or empty attribute changes nothing. The pair
      // attributes are read before the single sides, so the single side wins: if marginwidth
      // resolves to 10 and leftmargin to 20, left ends at 20, right at 10, and top and bottom stay
      // 8.
      auto margin = [&](QStringView AAttr, std::initializer_list<float *> AFields) {
        const QString v = N->Attr(AAttr);
        if (v.isEmpty())
          return;
        for (float *f : AFields)
          *f = ResolveCssLengthEm16(v, *f);
      };
      margin(u"marginwidth", {&S.MarginLeft, &S.MarginRight});
      margin(u"marginheight", {&S.MarginTop, &S.MarginBottom});
      margin(u"leftmargin", {&S.MarginLeft});
      margin(u"rightmargin", {&S.MarginRight});
      margin(u"topmargin", {&S.MarginTop});
      margin(u"bottommargin", {&S.MarginBottom});
    } else if (tag == u"center")
      S.TextAlign = THtmlTextAlign::mtaCenter;
  } else if (FastMatchText(tag, {u"head", u"style", u"script", u"meta", u"link", u"title"}))
    S.Display = D::mdHidden;
  else if (FastMatchText(tag, {u"div", u"header", u"footer", u"aside"}))
    S.Display = D::mdBlock;
  else if (tag == u"p") {
    S.Display = D::mdBlock;
    S.MarginTop = S.MarginBottom = S.FontSize;
  } else if (FastMatchText(tag, {u"ul", u"ol", u"menu", u"dir"})) {
    S.Display = D::mdBlock;
    S.ListStyleType = tag == u"ol" ? THtmlListStyleType::mlstDecimal : DefaultListStyleForNesting(N);
    ApplyListTypeAttribute(N, N, S);
    if (S.MarginTop <= 0)
      S.MarginTop = S.FontSize;
    if (S.MarginBottom <= 0)
      S.MarginBottom = S.FontSize;
    if (S.PaddingLeft <= 0)
      S.PaddingLeft = 40;
  } else if (tag == u"blockquote") {
    S.Display = D::mdBlock;
    S.MarginLeft = S.MarginRight = 40;
  } else if (tag == u"pre") {
    S.Display = D::mdBlock;
    S.Monospace = S.PreserveWhitespace = S.PreserveLineBreaks = S.NoWrapText = true;
  } else if (tag == u"table") {
    S.Display = D::mdTable;
    // A size that came from a surrounding font tag does not reach into a table: the text starts at
    // 16 again, and the mark is cleared because the new size no longer comes from that tag.
    if (P.FontSizeFromLegacyFontTag) {
      S.FontSize = 16;
      S.FontSizeFromLegacyFontTag = false;
    }
    S.TextAlign = THtmlTextAlign::mtaAuto;
    const QString pad = N->Attr(u"cellpadding");
    if (!pad.isEmpty()) {
      S.PaddingLeft = ResolveCssLengthEm16(pad, S.PaddingLeft);
      S.PaddingTop = ResolveCssLengthEm16(pad, S.PaddingTop);
      S.PaddingRight = ResolveCssLengthEm16(pad, S.PaddingRight);
      S.PaddingBottom = ResolveCssLengthEm16(pad, S.PaddingBottom);
    }
    const QString spacing = N->Attr(u"cellspacing");
    if (!spacing.isEmpty()) {
      S.BorderSpacing = ResolveCssLengthEm16(spacing, S.BorderSpacing);
      S.MarginTop = ResolveCssLengthEm16(spacing, S.MarginTop);
      S.MarginBottom = ResolveCssLengthEm16(spacing, S.MarginBottom);
    }
  } else if (tag == u"tr")
    S.Display = D::mdTableRow;
  else if (tag == u"td" || tag == u"th") {
    S.Display = D::mdTableCell;
    S.IsTableHeader = tag == u"th";
  } else if (tag == u"li") {
    S.Display = D::mdListItem;
    ApplyListTypeAttribute(N->Parent, N, S);
  } else if (FastMatchText(tag, {u"button", u"textarea", u"select"}))
    ApplyFormControlDefaultStyle(N, S);
  else if (tag == u"input") {
    if (SameTextAscii(N->Attr(u"type"), u"hidden"))
      S.Display = D::mdHidden;
    else
      ApplyFormControlDefaultStyle(N, S);
  } else if (tag == u"img")
    S.Display = D::mdImage;
  else if (tag == u"hr") {
    S.Display = D::mdRule;
    // Half a line above and below, as browsers keep it: without it the text under a rule touched it.
    S.MarginTop = S.MarginBottom = S.FontSize * 0.5f;
  }
  else if (tag == u"strong" || tag == u"b")
    S.Bold = true;
  else if (tag == u"em" || tag == u"i")
    S.Italic = true;
  else if (tag == u"u")
    S.Underline = true;
  else if (FastMatchText(tag, {u"s", u"strike", u"del"}))
    S.StrikeThrough = true;
  else if (tag == u"a") {
    S.LinkHref = N->Attr(u"href");
    // A link around block content becomes a block itself and gets neither the underline nor the
    // link colour; any other link gets both.
    if (HasBlockLevelDescendant(N))
      S.Display = D::mdBlock;
    else {
      S.Underline = true;
      S.FontColor = 0xFF4169E1;
    }
  } else if (tag == u"font") {
    const QString color = N->Attr(u"color"), face = N->Attr(u"face"), size = N->Attr(u"size");
    if (!color.isEmpty())
      S.FontColor = ParseCssBackgroundColor(color, S.FontColor);
    if (!face.isEmpty())
      S.FontFamily = NormalizeCssFontFamilyList(face);
    if (!size.isEmpty()) {
      S.FontSize = ClampCssFontSize(LegacyFontSizeToPx(size, S.FontSize));
      S.FontSizeFromLegacyFontTag = true;
    }
  } else if (tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'6') {
    // Sizes relative to the surrounding text, as browsers give them (a heading in 13 px mail text
    // is 26, 19.5 ... px); fixed sizes were too large in small mail text and too small in large
    // text. Without a surrounding size the fixed row stands.
    static const float KSizes[] = {22, 18, 16, 15, 14, 13};
    static const float KFactors[] = {2.0f, 1.5f, 1.17f, 1.0f, 0.83f, 0.67f};
    const int level = tag[1].unicode() - u'0';
    S.Display = D::mdBlock;
    S.Bold = true;
    S.FontSize = P.FontSize > 0 && std::isfinite(P.FontSize) ? ClampCssFontSize(P.FontSize * KFactors[level - 1])
                                                             : KSizes[level - 1];
    S.HeadingLevel = level;
    // Without their margins headings ran into the text before and after them; the factors are
    // the usual ones of each level, on the heading's own size.
    static const float KMargins[] = {0.67f, 0.83f, 1.0f, 1.33f, 1.67f, 2.33f};
    // In 13 px text an h1 gets 26 px and a margin of 26 * 0.67 = 17.42, rounded to 17; in 16 px
    // text an h2 gets 24 px and 24 * 0.83 = 19.92, rounded to 20.
    S.MarginTop = S.MarginBottom = RoundEven(double(S.FontSize) * KMargins[level - 1]);
  }
  // The hidden attribute hides the element unless a style shows it again.
  if (N->Attributes.IndexOfName(u"hidden") >= 0)
    S.Display = D::mdHidden;
}

} // namespace

bool IsBlockLevelTagName(const QString &ALowerTagName)
{
  return FastMatchText(ALowerTagName,
                       {u"address", u"article", u"aside", u"blockquote", u"body", u"br", u"caption", u"center",
                        u"col", u"colgroup", u"dd", u"details", u"div", u"dl", u"dt", u"fieldset", u"figcaption",
                        u"figure", u"footer", u"form", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"header", u"hr",
                        u"html", u"li", u"main", u"nav", u"ol", u"p", u"pre", u"section", u"table", u"tbody", u"td",
                        u"tfoot", u"th", u"thead", u"tr", u"ul"});
}

// Keeps its own stack instead of recursing, so deeply nested markup cannot exhaust the call stack.
// The node itself is not tested, only what lies below it. The search stops at the first hit, and
// the visiting order does not matter for a yes or no answer. Null gives false.
bool HasBlockLevelDescendant(const THtmlNode *ANode)
{
  if (!ANode)
    return false;
  std::vector<const THtmlNode *> stack(ANode->Children.begin(), ANode->Children.end());
  while (!stack.empty()) {
    const THtmlNode *n = stack.back();
    stack.pop_back();
    if (n->Kind != THtmlNodeKind::hnElement)
      continue;
    if (IsBlockLevelTagName(AsciiLower(TrimAscii(n->TagName))))
      return true;
    stack.insert(stack.end(), n->Children.begin(), n->Children.end());
  }
  return false;
}

// Counts the bullet lists from the node upward, itself included: one gives a disc, two a circle,
// three or more a square. Ordered lists are not counted, so a ul inside an ol inside a ul gets the
// circle. The walk stops at three because deeper levels look the same.
THtmlListStyleType DefaultListStyleForNesting(const THtmlNode *ANode)
{
  int count = 0;
  for (const THtmlNode *n = ANode; n && count < 3; n = n->Parent)
    if (IsTag(n, u"ul") || IsTag(n, u"menu") || IsTag(n, u"dir"))
      ++count;
  return count <= 1 ? THtmlListStyleType::mlstDisc : count == 2 ? THtmlListStyleType::mlstCircle : THtmlListStyleType::mlstSquare;
}

// Reads the type attribute of AItem by the rules of the list AList; for a list's own attribute
// both are the same node. A null AList is read like a numbered list. A type that means nothing
// there leaves the style unchanged.
void ApplyListTypeAttribute(const THtmlNode *AList, const THtmlNode *AItem, THtmlResolvedStyle &AStyle)
{
  if (!AItem)
    return;
  const QString type = AItem->Attr(u"type");
  if (type.isEmpty())
    return;
  using L = THtmlListStyleType;
  if (IsTag(AList, u"ul") || IsTag(AList, u"menu") || IsTag(AList, u"dir")) {
    if (SameTextAscii(type, u"disc"))
      AStyle.ListStyleType = L::mlstDisc;
    else if (SameTextAscii(type, u"circle"))
      AStyle.ListStyleType = L::mlstCircle;
    else if (SameTextAscii(type, u"square"))
      AStyle.ListStyleType = L::mlstSquare;
    return;
  }
  // Only the first character counts and its case matters: "a" gives small letters, "A" capitals.
  // The string cannot be empty here, as that case returned above.
  switch (type[0].unicode()) {
  case u'1': AStyle.ListStyleType = L::mlstDecimal; break;
  case u'A': AStyle.ListStyleType = L::mlstUpperAlpha; break;
  case u'I': AStyle.ListStyleType = L::mlstUpperRoman; break;
  case u'a': AStyle.ListStyleType = L::mlstLowerAlpha; break;
  case u'i': AStyle.ListStyleType = L::mlstLowerRoman; break;
  default: break;
  }
}

// Writes the common look of a control first, then one branch, chosen by tag and input type,
// overrides what differs; a null node keeps the common look. Font, colour, alignment and line
// height are replaced, so a control does not take on the text style around it. The style attribute
// is applied later and can still change the result.
void ApplyFormControlDefaultStyle(const THtmlNode *ANode, THtmlResolvedStyle &S)
{
  S.Display = D::mdButton;
  S.FontFamily = QStringLiteral("Arial");
  S.FontSize = 40.0f / 3.0f;
  S.FontColor = 0xFF000000;
  S.LineHeight = 15;
  S.LineHeightIsUnitless = false;
  S.LineHeightMultiplier = 0;
  S.TextAlign = THtmlTextAlign::mtaLeft;
  S.BackgroundColor = 0xFFFFFFFF;
  S.BorderColor = 0xFF767676;
  S.BorderSideColors = {0xFF767676, 0xFF767676, 0xFF767676, 0xFF767676};
  S.BorderRadius = 2;
  SetBorderAll(S, 2);
  S.PaddingLeft = S.PaddingRight = 2;
  S.PaddingTop = S.PaddingBottom = 1;
  S.BoxSizingKind = THtmlBoxSizingKind::mbxContentBox;
  if (!ANode)
    return;
  const QString tag = AsciiLower(ANode->TagName);
  const QString type = HtmlFormInputType(ANode);
  const bool isInput = tag == u"input";
  if (tag == u"button" || (isInput && FastMatchText(type, {u"submit", u"reset", u"button", u"image"}))) {
    S.BackgroundColor = 0xFFE9E9ED;
    S.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
    S.WidthPx = S.HeightPx = 0;
    S.PaddingLeft = S.PaddingRight = 6;
    S.TextAlign = THtmlTextAlign::mtaCenter;
  } else if (tag == u"textarea") {
    const int cols = AttrIntOr(ANode, u"cols", 20), rows = AttrIntOr(ANode, u"rows", 2);
    S.FontFamily = QStringLiteral("monospace");
    S.Monospace = true;
    SetBorderAll(S, 1);
    S.PaddingLeft = S.PaddingTop = S.PaddingRight = S.PaddingBottom = 2;
    // The default 20 columns and 2 rows give 20 * 7.3 + 16 = 162 wide and 2 * 15 = 30 high.
    S.WidthPx = RoundEven(cols * 7.3 + 16);
    S.HeightPx = float(rows * 15);
  } else if (tag == u"select") {
    S.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
    SetBorderAll(S, 1);
    NoPadding(S);
    const int len = int(HtmlSelectLongestOptionLabel(ANode).size());
    // The longest option label sets the width: 10 characters give 10 * 6.4 + 20 = 84, while a
    // single one gives 26 and is raised to 30. A list box with 4 visible rows is 4 * 17 + 2 = 70
    // high.
    S.WidthPx = qMax(RoundEven(len * 6.4 + 20), 30.0f);
    S.HeightPx = HtmlSelectIsListBox(ANode) ? float(HtmlSelectVisibleRows(ANode) * 17 + 2) : 19.0f;
  } else if (isInput && (type == u"checkbox" || type == u"radio")) {
    S.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
    S.BackgroundColor = 0xFFFFFFFF;
    SetBorderAll(S, 0);
    NoPadding(S);
    S.WidthPx = S.HeightPx = 13;
  } else if (isInput && type == u"range") {
    SetBorderAll(S, 0);
    NoPadding(S);
    S.WidthPx = 129;
    S.HeightPx = 16;
  } else if (isInput && type == u"color") {
    S.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
    SetBorderAll(S, 1);
    S.WidthPx = 50;
    S.HeightPx = 27;
  } else if (isInput && type == u"file") {
    S.BackgroundColor = 0;
    SetBorderAll(S, 0);
    NoPadding(S);
    S.WidthPx = 259;
    S.HeightPx = 21;
  } else if (isInput && FastMatchText(type, {u"date", u"month", u"week", u"time", u"datetime-local"})) {
    S.FontFamily = QStringLiteral("monospace");
    S.Monospace = true;
    S.PaddingLeft = 1;
    S.PaddingTop = S.PaddingRight = S.PaddingBottom = 0;
    S.WidthPx = type == u"date" ? 111.328125f
                : type == u"time" ? 69.0f
                : type == u"datetime-local" ? 159.328125f
                                            : 139.328125f;
    S.HeightPx = type == u"time" ? 20.0f : 17.328125f;
  } else if (isInput) {
    // Takes the input types not named above, text fields included: the default size of 20 gives 20
    // * 7 + 29 = 169. A search field adds 8 and becomes 177 wide.
    const int size = AttrIntOr(ANode, u"size", 20);
    S.WidthPx = float(size * 7 + 29);
    S.HeightPx = 15;
    if (type == u"search") {
      S.BoxSizingKind = THtmlBoxSizingKind::mbxBorderBox;
      S.WidthPx += 8;
      S.HeightPx = 21;
    }
  }
}

void ResolveHtmlNodeBaseStyle(const THtmlNode *ANode, const THtmlResolvedStyle &AParentStyle, THtmlResolvedStyle &S)
{
  MakeInheritedResolvedStyle(AParentStyle, S);
  if (!ANode || ANode->Kind != THtmlNodeKind::hnElement)
    return;
  const QString tag = AsciiLower(ANode->TagName);
  TagDefaults(ANode, tag, AParentStyle, S);

  const QString styleAttr = ANode->Attr(u"style");
  const QString styleLower = AsciiLower(styleAttr);
  // Mode -1 takes the declarations with and without an importance mark in one pass. A parent known
  // only by its maximum width still gives a base: MaxWidthPx 600 with WidthPx 0 makes it 600.
  ApplyCssDeclarations(S, styleAttr, -1, qMax(AParentStyle.MaxWidthPx, AParentStyle.WidthPx), AParentStyle.HeightPx);
  if (tag == u"img" && S.Display != D::mdHidden) {
    // The style may have turned the image into a block. That is remembered in ReplacedIsBlock
    // before the image display is restored, because the next line would otherwise lose it. A
    // hidden image stays hidden.
    S.ReplacedIsBlock = S.Display == D::mdBlock && !S.IsInlineBlock;
    S.Display = D::mdImage;
  }
  const QString bgcolor = ANode->Attr(u"bgcolor");
  if (!bgcolor.isEmpty())
    S.BackgroundColor = ParseCssBackgroundColor(bgcolor, S.BackgroundColor);
  if (S.BackgroundImageUrl.isEmpty())
    S.BackgroundImageUrl = GetNodeBackgroundImageUrl(ANode);
  const QString color = ANode->Attr(u"color"), face = ANode->Attr(u"face");
  if (!color.isEmpty())
    S.FontColor = ParseCssBackgroundColor(color, S.FontColor);
  if (!face.isEmpty())
    S.FontFamily = NormalizeCssFontFamilyList(face);
  if (tag == u"font") {
    const QString size = ANode->Attr(u"size");
    if (!size.isEmpty() && !CssDeclarationsHaveProperty(styleAttr, QStringLiteral("font-size"))) {
      S.FontSize = ClampCssFontSize(LegacyFontSizeToPx(size, S.FontSize));
      S.FontSizeFromLegacyFontTag = true;
    }
  }
  const QString align = ANode->Attr(u"align");
  // A table is left out because its align attribute places the table itself, not its text; that is
  // done further down with a float or automatic margins.
  if (tag != u"table" && !CssDeclarationsHaveProperty(styleAttr, QStringLiteral("text-align"))) {
    if (SameTextAscii(align, u"center"))
      S.TextAlign = THtmlTextAlign::mtaCenter;
    else if (SameTextAscii(align, u"right"))
      S.TextAlign = THtmlTextAlign::mtaRight;
    else if (SameTextAscii(align, u"justify"))
      S.TextAlign = THtmlTextAlign::mtaJustify;
    else if (SameTextAscii(align, u"left"))
      S.TextAlign = THtmlTextAlign::mtaLeft;
  }
  if (!CssDeclarationsHaveProperty(styleAttr, QStringLiteral("direction"))) {
    const QString dir = ANode->Attr(u"dir");
    if (SameTextAscii(dir, u"rtl"))
      S.TextDirection = THtmlTextDirectionKind::mtdRtl;
    else if (SameTextAscii(dir, u"ltr"))
      S.TextDirection = THtmlTextDirectionKind::mtdLtr;
    else if (SameTextAscii(dir, u"auto") || tag == u"bdi")
      S.TextDirection = THtmlTextDirectionKind::mtdAuto;
  }
  if (!CssDeclarationsHaveProperty(styleAttr, QStringLiteral("unicode-bidi"))) {
    if (tag == u"bdo")
      S.UnicodeBidiKind = THtmlUnicodeBidiKind::mubBidiOverride;
    else if (tag == u"bdi")
      S.UnicodeBidiKind = THtmlUnicodeBidiKind::mubIsolate;
  }
  if (tag == u"table" && S.FloatKind == THtmlFloatKind::mfNone) {
    if (SameTextAscii(align, u"left"))
      S.FloatKind = THtmlFloatKind::mfLeft;
    else if (SameTextAscii(align, u"right"))
      S.FloatKind = THtmlFloatKind::mfRight;
    else if (SameTextAscii(align, u"center"))
      S.MarginLeftAuto = S.MarginRightAuto = true;
  }
  const QString valign = ANode->Attr(u"valign");
  if (SameTextAscii(valign, u"middle") || SameTextAscii(valign, u"center"))
    S.VerticalAlign = THtmlVerticalAlign::mvaMiddle;
  else if (SameTextAscii(valign, u"bottom"))
    S.VerticalAlign = THtmlVerticalAlign::mvaBottom;
  if (FastMatchText(tag, {u"canvas", u"col", u"colgroup", u"embed", u"iframe", u"img", u"input", u"object", u"table",
                          u"td", u"th", u"video"})) {
    struct TPair {
      const char16_t *Attr;
      float *Px;
      float *Percent;
      const THtmlIntrinsicSizeSpec *Spec;
    } pairs[] = {{u"width", &S.WidthPx, &S.WidthPercent, &S.WidthIntrinsicSize},
                 {u"max-width", &S.MaxWidthPx, &S.MaxWidthPercent, &S.MaxWidthIntrinsicSize},
                 {u"min-width", &S.MinWidthPx, &S.MinWidthPercent, &S.MinWidthIntrinsicSize}};
    // Fills a width from its attribute only if the style left pixels, percentage and keyword
    // unset. A percentage is stored as such with the pixels at 0, anything else is resolved to
    // pixels: "50%" gives percent 50, "300" gives 300 px.
    for (const TPair &p : pairs) {
      const QString v = ANode->Attr(QStringView(p.Attr));
      if (v.isEmpty() || !WidthPairUnset(*p.Px, *p.Percent, *p.Spec))
        continue;
      *p.Percent = ResolveCssPercent(v);
      *p.Px = *p.Percent > 0 ? 0.0f : ResolveCssLength(v, 0, AParentStyle.WidthPx, 0);
    }
    // These limits also act on widths that came from the style, and an unset value takes no part.
    // With a maximum of 600, a minimum of 200 and a width of 800, the width is cut to 600 and the
    // minimum stays 200.
    if (S.MaxWidthPx > 0 && S.MinWidthPx > 0)
      S.MinWidthPx = qMin(S.MaxWidthPx, S.MinWidthPx);
    if (S.MaxWidthPx > 0 && S.WidthPx > 0)
      S.WidthPx = qMin(S.MaxWidthPx, S.WidthPx);
    if (S.MinWidthPx > 0 && S.WidthPx > 0)
      S.WidthPx = qMax(S.MinWidthPx, S.WidthPx);
  }
  if (FastMatchText(tag, {u"canvas", u"embed", u"iframe", u"img", u"input", u"object", u"table", u"td", u"th", u"tr",
                          u"video"})) {
    const QString h = ANode->Attr(u"height"), mh = ANode->Attr(u"min-height");
    if (!h.isEmpty() && S.HeightPx <= 0 && S.HeightIntrinsicSize.Kind == THtmlIntrinsicSizeKind::misNone)
      S.HeightPx = ResolveCssLengthEm16(h, 0);
    if (!mh.isEmpty() && S.MinHeightPx <= 0 && S.MinHeightIntrinsicSize.Kind == THtmlIntrinsicSizeKind::misNone)
      S.MinHeightPx = ResolveCssLengthEm16(mh, 0);
  }
  const QString border = ANode->Attr(u"border");
  if (S.BorderWidth <= 0 && !border.isEmpty()) {
    S.BorderWidth = ResolveCssLengthEm16(border, 0);
    if (S.BorderWidth > 0)
      S.BorderEdges = HtmlAllBorderEdges;
  }
  const QString cls = AsciiLower(ANode->Attr(u"class"));
  // A link with a background, side padding or "button" in its class is shown as a button. The test
  // needs the final background and paddings, so it must stay after the style and bgcolor steps.
  if (tag == u"a" && (S.BackgroundColor != 0 || S.PaddingLeft > 0 || S.PaddingRight > 0 || cls.contains(u"button")))
    S.Display = D::mdButton;
  if (cls.contains(u"expander") || cls.contains(u"hidden_module") || cls.contains(u"hiddenimg"))
    S.Display = D::mdHidden;
  // In CSS a node with hidden visibility keeps its space. Here pictures and images give it up;
  // other nodes do so only if a zero maximum height or the style text points to a collapsed box
  // and no background or border would fill it.
  if (S.Display != D::mdHidden && S.VisibilityHidden) {
    if (tag == u"picture" || (tag == u"img" && S.Display == D::mdImage))
      S.Display = D::mdHidden;
    else if (((S.HasMaxHeightPx && S.MaxHeightPx <= 0) || styleLower.contains(u"width:0") ||
              styleLower.contains(u"height:0") || styleLower.contains(u"max-height:0") ||
              styleLower.contains(u"font-size:0") || styleLower.contains(u"opacity:0") ||
              styleLower.contains(u"display:none")) &&
             S.BackgroundImageUrl.isEmpty() && S.BackgroundColor == 0 && S.BorderWidth <= 0)
      S.Display = D::mdHidden;
  }
  // Inline-block is held as block display plus the IsInlineBlock flag, so a node still inline
  // although its style text names inline-block gets both.
  if (S.Display == D::mdInline && styleLower.contains(u"inline-block")) {
    S.Display = D::mdBlock;
    S.IsInlineBlock = true;
  }
  // A table needs its table display to be laid out in rows and cells, so a block display that came
  // with inline-block is turned back.
  if (tag == u"table" && S.Display == D::mdBlock && styleLower.contains(u"inline-block"))
    S.Display = D::mdTable;
  ResetTableRowBox(ANode, S);
}

} // namespace kivHtml
