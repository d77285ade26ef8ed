/*
 * Applies CSS declarations to a resolved style. ParseCssDeclarationBlock cuts the text into
 * declarations and gives each a group number that names its handler; ApplyParsedCssDeclarations
 * then filters them by importance, substitutes variables, deals with the CSS-wide keywords and
 * sends the rest to the handler here or to the flex/grid, color and box units. Line height is
 * settled after all other declarations because it depends on the final font size. Resetting a
 * property copies its fields from the default style, guided by a table from property name to
 * fields. The two table functions at the end adjust a style whose declarations are already
 * applied.
 */
#include "html/css/kivHtml.CssApply.h"

#include "html/css/kivHtml.CssBox.h"
#include "html/css/kivHtml.CssColors.h"
#include "html/css/kivHtml.CssFlexGrid.h"
#include "html/css/kivHtml.CssFonts.h"
#include "html/css/kivHtml.CssLengths.h"
#include "html/dom/kivHtml.Dom.h"
#include "html/dom/kivHtml.TextUtils.h"

#include <QHash>

#include <vector>

namespace kivHtml {

namespace {

using F = THtmlStyleField;
using TFieldList = std::vector<F>;

// Maps a lower-case property name to the style fields that make up its value. A field missing from
// a list keeps its old value when the property is reset, so a new style field also has to be
// entered under each property that sets it, shorthands included.
const QHash<QString, TFieldList> &ResetTable()
{
  static const QHash<QString, TFieldList> table = [] {
    QHash<QString, TFieldList> t;
    // Several names can share one list of fields. A name that is added twice keeps the later list,
    // because the entry is assigned and not extended.
    auto add = [&](std::initializer_list<const char16_t *> names, TFieldList fields) {
      for (const char16_t *n : names)
        t[QString::fromUtf16(n)] = fields;
    };
    const TFieldList gridTexts = {F::GridTemplateColumnsText, F::GridTemplateRowsText, F::GridTemplateAreasText,
                                  F::GridAutoColumnsText, F::GridAutoRowsText, F::GridAreaName};
    // Resetting display takes the flex and grid settings with it, not just the display kind, so a
    // former container leaves no direction, gap or template behind.
    TFieldList display = {F::Display, F::IsInlineBlock, F::IsFlexContainer, F::FlexDirection, F::FlexWrap, F::FlexGap,
                          F::FlexJustify, F::FlexAlignItems, F::FlexGrow, F::FlexShrink, F::FlexBasisPx,
                          F::FlexBasisPercent, F::FlexBasisStated, F::FlexOrder, F::HasFlexAlignSelf, F::FlexAlignSelf, F::IsGridContainer,
                          F::GridAlignContent, F::GridJustifyItems, F::GridAutoFlow, F::GridAutoFlowDense,
                          F::GridColumnGap, F::GridRowGap};
    display.insert(display.end(), gridTexts.begin(), gridTexts.end());
    display.insert(display.end(), {F::GridColumnStart, F::GridColumnSpan, F::GridRowStart, F::GridRowSpan,
                                   F::HasGridJustifySelf, F::GridJustifySelf});
    add({u"display"}, display);
    add({u"flex-direction"}, {F::FlexDirection});
    add({u"flex-wrap"}, {F::FlexWrap});
    add({u"flex-flow"}, {F::FlexDirection, F::FlexWrap});
    add({u"flex-grow"}, {F::FlexGrow});
    add({u"flex-shrink"}, {F::FlexShrink});
    add({u"order"}, {F::FlexOrder});
    // A size can be held as an intrinsic keyword, as pixels or as a percentage, each in its own
    // field. All forms are listed together, here and for the widths and heights below, so that no
    // form survives a reset of the others.
    add({u"flex-basis"}, {F::FlexBasisIntrinsicSize, F::FlexBasisPx, F::FlexBasisPercent, F::FlexBasisStated});
    add({u"align-self"}, {F::HasFlexAlignSelf, F::FlexAlignSelf});
    add({u"justify-self"}, {F::HasGridJustifySelf, F::GridJustifySelf});
    // Flex has a single gap field, while grid keeps one per axis. The flex gap goes with
    // column-gap and with the shorthand; row-gap touches the grid row gap only.
    add({u"gap"}, {F::FlexGap, F::GridColumnGap, F::GridRowGap});
    add({u"column-gap"}, {F::FlexGap, F::GridColumnGap});
    add({u"row-gap"}, {F::GridRowGap});
    add({u"justify-content"}, {F::FlexJustify});
    add({u"align-content"}, {F::GridAlignContent});
    add({u"align-items"}, {F::FlexAlignItems});
    add({u"justify-items"}, {F::GridJustifyItems});
    add({u"grid-auto-flow"}, {F::GridAutoFlow, F::GridAutoFlowDense});
    add({u"grid-auto-columns"}, {F::GridAutoColumnsText});
    add({u"grid-auto-rows"}, {F::GridAutoRowsText});
    add({u"place-content"}, {F::GridAlignContent, F::FlexJustify});
    add({u"place-items"}, {F::FlexAlignItems, F::GridJustifyItems});
    add({u"place-self"}, {F::HasFlexAlignSelf, F::FlexAlignSelf, F::HasGridJustifySelf, F::GridJustifySelf});
    add({u"grid-template-columns"}, {F::GridTemplateColumnsText});
    add({u"grid-template-rows"}, {F::GridTemplateRowsText});
    add({u"grid-template-areas"}, {F::GridTemplateAreasText});
    add({u"grid-template"}, {F::GridTemplateColumnsText, F::GridTemplateRowsText, F::GridTemplateAreasText});
    const TFieldList cols = {F::GridColumnStart, F::GridColumnEnd, F::GridColumnEndIsSpan, F::GridColumnSpan};
    const TFieldList rows = {F::GridRowStart, F::GridRowEnd, F::GridRowEndIsSpan, F::GridRowSpan};
    add({u"grid-column"}, cols);
    add({u"grid-row"}, rows);
    add({u"grid-column-start"}, {F::GridColumnStart});
    add({u"grid-column-end"}, {F::GridColumnEnd, F::GridColumnEndIsSpan});
    add({u"grid-row-start"}, {F::GridRowStart});
    add({u"grid-row-end"}, {F::GridRowEnd, F::GridRowEndIsSpan});
    TFieldList area = {F::GridAreaName};
    area.insert(area.end(), cols.begin(), cols.end());
    area.insert(area.end(), rows.begin(), rows.end());
    add({u"grid-area"}, area);
    add({u"font-size"}, {F::FontSize, F::FontSizeFromLegacyFontTag});
    add({u"font-family"}, {F::FontFamily});
    add({u"font-weight"}, {F::Bold});
    add({u"font-style"}, {F::Italic});
    add({u"color"}, {F::FontColor});
    add({u"text-decoration", u"text-decoration-line"}, {F::Underline, F::StrikeThrough});
    add({u"white-space"}, {F::PreserveWhitespace, F::PreserveLineBreaks, F::NoWrapText});
    // The background parts are kept as separate lists because they serve twice: joined for the
    // background shorthand and alone for their own properties. A field added to one of these lists
    // is then reset by both.
    const TFieldList bgImage = {F::BackgroundImageUrl, F::HasLinearGradient, F::LinearGradientAngleDeg,
                                F::LinearGradientStops};
    const TFieldList bgSize = {F::BackgroundSize, F::HasBackgroundWidthPercent, F::HasBackgroundHeightPercent,
                               F::BackgroundWidthPercent, F::BackgroundHeightPercent, F::BackgroundWidthPx,
                               F::BackgroundHeightPx};
    const TFieldList bgPos = {F::BackgroundPositionX, F::BackgroundPositionY, F::HasBackgroundPositionXPercent,
                              F::HasBackgroundPositionYPercent, F::HasBackgroundPositionXPx,
                              F::HasBackgroundPositionYPx, F::BackgroundPositionXPercent,
                              F::BackgroundPositionYPercent, F::BackgroundPositionXPx, F::BackgroundPositionYPx};
    TFieldList bg = {F::BackgroundColor};
    bg.insert(bg.end(), bgImage.begin(), bgImage.end());
    bg.insert(bg.end(), bgSize.begin(), bgSize.end());
    bg.push_back(F::BackgroundRepeat);
    bg.insert(bg.end(), bgPos.begin(), bgPos.end());
    add({u"background"}, bg);
    add({u"background-color"}, {F::BackgroundColor});
    add({u"background-image"}, bgImage);
    add({u"background-size"}, bgSize);
    add({u"background-repeat"}, {F::BackgroundRepeat});
    // Both axis names share the full list, so a reset of background-position-x also returns the
    // vertical position to its default. The object-position names below work the same way.
    add({u"background-position", u"background-position-x", u"background-position-y"}, bgPos);
    add({u"object-fit"}, {F::ObjectFit});
    add({u"object-position", u"object-position-x", u"object-position-y"},
        {F::ObjectPositionX, F::ObjectPositionY, F::HasObjectPositionXPercent, F::HasObjectPositionYPercent,
         F::HasObjectPositionXPx, F::HasObjectPositionYPx, F::ObjectPositionXPercent, F::ObjectPositionYPercent,
         F::ObjectPositionXPx, F::ObjectPositionYPx});
    // Paddings and margins per side.
    const TFieldList pl = {F::PaddingLeft, F::PaddingLeftPercent}, pt = {F::PaddingTop, F::PaddingTopPercent},
                     pr = {F::PaddingRight, F::PaddingRightPercent}, pb = {F::PaddingBottom, F::PaddingBottomPercent};
    // Only the left and right margins have an auto flag, so the top and bottom lists hold a single
    // field.
    const TFieldList ml = {F::MarginLeft, F::MarginLeftAuto}, mt = {F::MarginTop}, mr = {F::MarginRight, F::MarginRightAuto},
                     mb = {F::MarginBottom};
    // Concatenates the side lists for shorthands. For example, padding-inline joins left and right
    // into four fields: the plain and the percent value of each side.
    auto join = [](std::initializer_list<TFieldList> parts) {
      TFieldList r;
      for (const auto &p : parts)
        r.insert(r.end(), p.begin(), p.end());
      return r;
    };
    add({u"padding"}, join({pl, pt, pr, pb}));
    // The logical sides are tied to fixed physical ones: inline-start is left and block-start is
    // top, whatever the text direction of the style.
    add({u"padding-left", u"padding-inline-start"}, pl);
    add({u"padding-top", u"padding-block-start"}, pt);
    add({u"padding-right", u"padding-inline-end"}, pr);
    add({u"padding-bottom", u"padding-block-end"}, pb);
    add({u"padding-inline"}, join({pl, pr}));
    add({u"padding-block"}, join({pt, pb}));
    add({u"margin"}, join({ml, mt, mr, mb}));
    add({u"margin-left", u"margin-inline-start"}, ml);
    add({u"margin-top", u"margin-block-start"}, mt);
    add({u"margin-right", u"margin-inline-end"}, mr);
    add({u"margin-bottom", u"margin-block-end"}, mb);
    add({u"margin-inline"}, join({ml, mr}));
    add({u"margin-block"}, join({mt, mb}));
    add({u"text-indent"}, {F::TextIndent});
    add({u"visibility"}, {F::VisibilityHidden});
    add({u"opacity"}, {F::Opacity});
    add({u"isolation"}, {F::IsolationIsolate});
    add({u"overflow", u"overflow-x", u"overflow-y"}, {F::OverflowHidden});
    add({u"transform"}, {F::HasTransform, F::TransformTranslateX, F::TransformTranslateY, F::TransformScaleX,
                         F::TransformScaleY, F::TransformRotationDeg, F::TransformSkewXDeg, F::TransformSkewYDeg});
    add({u"transform-origin"},
        {F::TransformOriginX, F::TransformOriginY, F::TransformOriginXIsPercent, F::TransformOriginYIsPercent});
    add({u"filter"}, {F::HasFilter, F::FilterBlurPx, F::FilterBrightness, F::FilterGrayscale});
    add({u"clip-path"}, {F::HasClipPathInset, F::ClipPathInsetTop, F::ClipPathInsetRight, F::ClipPathInsetBottom,
                         F::ClipPathInsetLeft, F::ClipPathInsetTopIsPercent, F::ClipPathInsetRightIsPercent,
                         F::ClipPathInsetBottomIsPercent, F::ClipPathInsetLeftIsPercent});
    add({u"text-align"}, {F::TextAlign});
    add({u"direction"}, {F::TextDirection});
    add({u"unicode-bidi"}, {F::UnicodeBidiKind});
    add({u"vertical-align"}, {F::VerticalAlign});
    add({u"text-transform"}, {F::TextTransform});
    add({u"list-style", u"list-style-type"}, {F::ListStyleType});
    add({u"letter-spacing"}, {F::LetterSpacing});
    add({u"word-break"}, {F::WordBreakKind});
    add({u"overflow-wrap", u"word-wrap"}, {F::OverflowWrapKind});
    add({u"border-collapse"}, {F::BorderCollapse});
    add({u"border-spacing"}, {F::BorderSpacing});
    add({u"table-layout"}, {F::TableLayoutFixed});
    add({u"width"}, {F::WidthIntrinsicSize, F::WidthPercent, F::WidthPx});
    add({u"min-width"}, {F::MinWidthIntrinsicSize, F::MinWidthPercent, F::MinWidthPx});
    add({u"max-width"}, {F::MaxWidthIntrinsicSize, F::MaxWidthPercent, F::MaxWidthPx});
    add({u"height"}, {F::HeightIntrinsicSize, F::HeightPx});
    add({u"min-height"}, {F::MinHeightIntrinsicSize, F::MinHeightPx});
    add({u"max-height"}, {F::MaxHeightIntrinsicSize, F::MaxHeightPx, F::HasMaxHeightPx});
    add({u"aspect-ratio"}, {F::HasAspectRatio, F::AspectRatioWidth, F::AspectRatioHeight});
    add({u"border-radius"}, {F::BorderRadius});
    add({u"box-sizing"}, {F::BoxSizingKind});
    add({u"box-shadow"}, {F::HasShadow});
    add({u"float"}, {F::FloatKind});
    add({u"clear"}, {F::ClearKind});
    add({u"position"}, {F::PositionKind});
    add({u"z-index"}, {F::ZIndex});
    // Each offset pairs its value with a flag that tells whether it is set. Both must go back
    // together, because a value of 0 alone does not tell "left: 0" from no offset at all.
    const TFieldList ol = {F::PositionLeftPx, F::HasPositionLeft}, ot = {F::PositionTopPx, F::HasPositionTop},
                     orr = {F::PositionRightPx, F::HasPositionRight}, ob = {F::PositionBottomPx, F::HasPositionBottom};
    add({u"inset"}, join({ol, ot, orr, ob}));
    add({u"inset-inline"}, join({ol, orr}));
    add({u"inset-inline-start"}, ol);
    add({u"inset-inline-end"}, orr);
    add({u"inset-block"}, join({ot, ob}));
    add({u"inset-block-start"}, ot);
    add({u"inset-block-end"}, ob);
    add({u"left"}, ol);
    add({u"top"}, ot);
    add({u"right"}, orr);
    add({u"bottom"}, ob);
    // The multiplier and its flag belong to the reset as much as the height does. If the flag
    // stayed set, the last step of ApplyParsedCssDeclarations would compute the height again from
    // the old multiplier.
    add({u"line-height"}, {F::LineHeight, F::LineHeightIsUnitless, F::LineHeightMultiplier});
    // All border names share one list, so resetting a single side or just the color returns the
    // whole border to its default.
    add({u"border", u"border-top", u"border-bottom", u"border-left", u"border-right", u"border-color", u"border-width",
         u"border-top-color", u"border-right-color", u"border-bottom-color", u"border-left-color", u"border-top-width",
         u"border-right-width", u"border-bottom-width", u"border-left-width"},
        {F::BorderColor, F::BorderWidth, F::BorderDashed, F::BorderEdges, F::BorderSideWidths, F::BorderSideColors});
    return t;
  }();
  return table;
}

// Compares the whole value and ignores ASCII letter case. Extra words or blanks make it fail, so
// values that may hold several words are searched with contains on the lowered text instead.
bool Is(const QString &AValue, QStringView AKeyword) { return SameTextAscii(AValue, AKeyword); }

// The properties this unit handles itself; false when the name is none of them.
bool ApplyOwnProperty(const QString &n, const QString &v, THtmlResolvedStyle &S)
{
  // Used by the branches that search for a word inside the value, as in "underline line-through".
  const QString lower = AsciiLower(v);
  if (n == QStringLiteral("display")) {
    using D = THtmlDisplayKind;
    // Cleared ahead of the keyword tests so that only inline-block switches it on again. A style
    // that was inline-block and now gets "block" would otherwise keep the flag.
    S.IsInlineBlock = false;
    if (Is(v, u"none"))
      S.Display = D::mdHidden;
    else if (Is(v, u"block"))
      S.Display = D::mdBlock;
    else if (Is(v, u"flex") || Is(v, u"inline-flex")) {
      // The inline variant is treated like the block one: both give a block that is a flex
      // container. The flex and grid flags exclude each other, so each of the two branches sets
      // its own and clears the other.
      S.Display = D::mdBlock;
      S.IsFlexContainer = true;
      S.IsGridContainer = false;
      S.FlexDirection = THtmlFlexDirectionKind::mfdRow;
    } else if (Is(v, u"grid") || Is(v, u"inline-grid")) {
      S.Display = D::mdBlock;
      S.IsFlexContainer = false;
      S.IsGridContainer = true;
    } else if (Is(v, u"inline"))
      S.Display = D::mdInline;
    else if (Is(v, u"inline-block")) {
      S.Display = D::mdBlock;
      S.IsInlineBlock = true;
    } else if (Is(v, u"table"))
      S.Display = D::mdTable;
    else if (Is(v, u"table-row"))
      S.Display = D::mdTableRow;
    else if (Is(v, u"table-cell"))
      S.Display = D::mdTableCell;
  } else if (n == QStringLiteral("font-size")) {
    S.FontSize = ClampCssFontSize(ParseCssFontSize(v, S.FontSize, S.FontSize));
    // From here on the size comes from CSS, so the mark for a size taken from a font tag has to
    // go. The font shorthand below clears it for the same reason.
    S.FontSizeFromLegacyFontTag = false;
  } else if (n == QStringLiteral("font-family"))
    S.FontFamily = NormalizeCssFontFamilyList(v);
  else if (n == QStringLiteral("font-weight")) {
    // Weights are reduced to bold or not, with 600 as the limit: "700" and "bold" give true, "500"
    // gives false. A keyword such as "normal" does not parse as a number, counts as 0 and ends up
    // not bold.
    int32_t w = 0;
    if (!TryParseCssInteger(v, w))
      w = 0;
    S.Bold = Is(v, u"bold") || w >= 600;
  } else if (n == QStringLiteral("font-style"))
    S.Italic = Is(v, u"italic");
  else if (n == QStringLiteral("font")) {
    ApplyCssFontShorthand(v, S);
    S.FontSizeFromLegacyFontTag = false;
  } else if (n == QStringLiteral("text-decoration") || n == QStringLiteral("text-decoration-line")) {
    // The word "none" wins over everything else in the value. Without it both flags are written,
    // so "underline" also removes a line-through that was set before.
    if (lower.contains(u"none"))
      S.Underline = S.StrikeThrough = false;
    else {
      S.Underline = lower.contains(u"underline");
      S.StrikeThrough = lower.contains(u"line-through");
    }
  } else if (n == QStringLiteral("white-space")) {
    // The keyword is spread over three independent flags, in the order spaces, line breaks, no
    // wrapping: pre sets all three, pre-wrap the first two, pre-line only the second and nowrap
    // only the third. Any other value, "normal" among them, clears them all.
    S.PreserveWhitespace = Is(v, u"pre") || Is(v, u"pre-wrap");
    S.PreserveLineBreaks = Is(v, u"pre") || Is(v, u"pre-wrap") || Is(v, u"pre-line");
    S.NoWrapText = Is(v, u"nowrap") || Is(v, u"pre");
  } else if (n == QStringLiteral("text-transform")) {
    using T = THtmlTextTransformKind;
    S.TextTransform = Is(v, u"uppercase") ? T::mttUppercase
                      : Is(v, u"lowercase") ? T::mttLowercase
                      : Is(v, u"capitalize") ? T::mttCapitalize
                                             : T::mttNone;
  } else if (n == QStringLiteral("letter-spacing"))
    S.LetterSpacing = Is(v, u"normal") ? 0.0f : ResolveCssNumber(v, S.LetterSpacing);
  else if (n == QStringLiteral("word-break")) {
    if (Is(v, u"break-all"))
      S.WordBreakKind = THtmlWordBreakKind::mwbBreakAll;
    else if (Is(v, u"keep-all"))
      S.WordBreakKind = THtmlWordBreakKind::mwbKeepAll;
    else if (Is(v, u"break-word")) {
      // break-word is a wrapping rule under another property name, so it lands in the
      // overflow-wrap field and leaves word breaking normal.
      S.WordBreakKind = THtmlWordBreakKind::mwbNormal;
      S.OverflowWrapKind = THtmlOverflowWrapKind::mowBreakWord;
    } else
      S.WordBreakKind = THtmlWordBreakKind::mwbNormal;
  } else if (n == QStringLiteral("overflow-wrap") || n == QStringLiteral("word-wrap")) {
    S.OverflowWrapKind = Is(v, u"anywhere")     ? THtmlOverflowWrapKind::mowAnywhere
                         : Is(v, u"break-word") ? THtmlOverflowWrapKind::mowBreakWord
                                                : THtmlOverflowWrapKind::mowNormal;
  } else if (n == QStringLiteral("overflow"))
    S.OverflowHidden = lower.contains(u"hidden");
  else if (n == QStringLiteral("overflow-x") || n == QStringLiteral("overflow-y")) {
    // One flag serves both axes, so an axis property can switch it on but not off. With
    // "overflow-x: hidden; overflow-y: visible" the second declaration leaves the flag set; the
    // overflow shorthand writes it anew.
    if (!S.OverflowHidden)
      S.OverflowHidden = Is(v, u"hidden") || Is(v, u"clip");
  } else if (n == QStringLiteral("mso-hide")) {
    // known and deliberately without effect
  } else if (n == QStringLiteral("opacity"))
    S.Opacity = qBound(0.0f, ResolveCssNumber(v, 1), 1.0f);
  else if (n == QStringLiteral("isolation"))
    S.IsolationIsolate = Is(v, u"isolate");
  else if (n == QStringLiteral("visibility")) {
    // An unknown keyword changes nothing here, unlike in the branches that fall back to a default.
    // The text-align branch below behaves the same way.
    if (Is(v, u"hidden") || Is(v, u"collapse"))
      S.VisibilityHidden = true;
    else if (Is(v, u"visible"))
      S.VisibilityHidden = false;
  } else if (n == QStringLiteral("text-align")) {
    if (Is(v, u"center"))
      S.TextAlign = THtmlTextAlign::mtaCenter;
    else if (Is(v, u"right"))
      S.TextAlign = THtmlTextAlign::mtaRight;
    else if (Is(v, u"justify"))
      S.TextAlign = THtmlTextAlign::mtaJustify;
    else if (Is(v, u"left"))
      S.TextAlign = THtmlTextAlign::mtaLeft;
  } else if (n == QStringLiteral("direction"))
    S.TextDirection = Is(v, u"rtl")   ? THtmlTextDirectionKind::mtdRtl
                      : Is(v, u"ltr") ? THtmlTextDirectionKind::mtdLtr
                                      : THtmlTextDirectionKind::mtdAuto;
  else if (n == QStringLiteral("unicode-bidi")) {
    using U = THtmlUnicodeBidiKind;
    S.UnicodeBidiKind = Is(v, u"embed")              ? U::mubEmbed
                        : Is(v, u"bidi-override")    ? U::mubBidiOverride
                        : Is(v, u"isolate")          ? U::mubIsolate
                        : Is(v, u"isolate-override") ? U::mubIsolateOverride
                        : Is(v, u"plaintext")        ? U::mubPlainText
                                                     : U::mubNormal;
  } else if (n == QStringLiteral("vertical-align"))
    S.VerticalAlign = (Is(v, u"middle") || Is(v, u"center")) ? THtmlVerticalAlign::mvaMiddle
                      : Is(v, u"bottom")                     ? THtmlVerticalAlign::mvaBottom
                                                             : THtmlVerticalAlign::mvaTop;
  else if (n == QStringLiteral("border-collapse"))
    S.BorderCollapse = Is(v, u"collapse");
  else if (n == QStringLiteral("border-spacing")) {
    // The style holds one spacing for both directions, so of "4px 8px" only the "4px" is used.
    // When the split yields nothing, the value itself is passed on.
    const QStringList p = SplitCssAtSpaces(v);
    S.BorderSpacing = ResolveCssNumber(p.isEmpty() ? v : p[0], S.BorderSpacing);
  } else if (n == QStringLiteral("table-layout"))
    S.TableLayoutFixed = Is(v, u"fixed");
  else if (n == QStringLiteral("object-fit")) {
    using O = THtmlObjectFitKind;
    S.ObjectFit = Is(v, u"contain")      ? O::mofContain
                  : Is(v, u"cover")      ? O::mofCover
                  : Is(v, u"none")       ? O::mofNone
                  : Is(v, u"scale-down") ? O::mofScaleDown
                                         : O::mofFill;
  } else if (n == QStringLiteral("box-sizing"))
    S.BoxSizingKind = Is(v, u"border-box") ? THtmlBoxSizingKind::mbxBorderBox : THtmlBoxSizingKind::mbxContentBox;
  else if (n == QStringLiteral("float"))
    S.FloatKind = Is(v, u"left") ? THtmlFloatKind::mfLeft : Is(v, u"right") ? THtmlFloatKind::mfRight : THtmlFloatKind::mfNone;
  else if (n == QStringLiteral("clear"))
    S.ClearKind = Is(v, u"left")    ? THtmlClearKind::mcLeft
                  : Is(v, u"right") ? THtmlClearKind::mcRight
                  : (Is(v, u"both") || Is(v, u"all")) ? THtmlClearKind::mcBoth
                                                       : THtmlClearKind::mcNone;
  else if (n == QStringLiteral("position"))
    S.PositionKind = (Is(v, u"absolute") || Is(v, u"fixed")) ? THtmlPositionKind::mpAbsolute
                     : Is(v, u"relative")                    ? THtmlPositionKind::mpRelative
                                                             : THtmlPositionKind::mpStatic;
  else if (n == QStringLiteral("z-index")) {
    // Needs no start value, because it is read only after a successful parse.
    int32_t z;
    if (TryParseCssInteger(v, z))
      S.ZIndex = z;
  } else
    return false;
  // Reached for each name handled above, whatever the value was. GroupOf depends on this: it
  // probes with a meaningless value and takes the result as "this name belongs here", so a branch
  // must not return false for a bad value.
  return true;
}

// Writes the three line-height fields together. It must run once the font size is final, since the
// height is worked out from S.FontSize. ANormalTest turns on the check for "normal", which is
// stored as height 0 without a multiplier; ApplyParsedCssDeclarations reads a height of 0 or less
// as free for the mso fallback.
void SettleLineHeight(THtmlResolvedStyle &S, const QString &AValue, bool ANormalTest)
{
  if (ANormalTest && Is(TrimAscii(AValue), u"normal")) {
    S.LineHeight = 0;
    S.LineHeightIsUnitless = false;
    S.LineHeightMultiplier = 0;
    return;
  }
  S.LineHeight = ParseCssLineHeight(AValue, S.LineHeight, S.FontSize);
  S.LineHeightIsUnitless = TryParseUnitlessLineHeight(AValue, S.LineHeightMultiplier);
}

} // namespace

// Built on the first call from the included list and kept for the life of the program. GroupOf
// takes its names from here, so a property that is not in the list never reaches a handler, even
// if one would accept it.
const QStringList &KnownCssPropertyNames()
{
  static const QStringList names = [] {
    static const char16_t *const KNames[] = {
#include "css-properties.inc"
    };
    QStringList l;
    for (const char16_t *n : KNames)
      l.append(QString::fromUtf16(n));
    return l;
  }();
  return names;
}

// The lookup is exact, so the name has to be in lower case, as ParseCssDeclarationBlock delivers
// it. A name without an entry in the table leaves the style untouched.
void ResetCssPropertyToInitial(THtmlResolvedStyle &AStyle, const QString &APropertyName)
{
  const auto &t = ResetTable();
  const auto it = t.constFind(APropertyName);
  if (it == t.constEnd())
    return;
  const THtmlResolvedStyle &d = DefaultResolvedStyle();
  for (F f : *it)
    CopyResolvedStyleField(AStyle, d, f);
}

// Decides what "unset" does: a property listed here keeps the value the style holds, any other
// goes back to its default. So "color: unset" changes nothing, while "width: unset" clears the
// width fields.
bool IsInheritedCssTextProperty(const QString &APropertyName)
{
  return FastMatchText(APropertyName,
                       {u"color", u"font", u"font-size", u"font-family", u"font-weight", u"font-style",
                        u"text-decoration", u"text-decoration-line", u"white-space", u"text-align", u"direction",
                        u"line-height", u"text-transform", u"letter-spacing", u"word-break", u"overflow-wrap",
                        u"word-wrap", u"visibility", u"list-style-type"});
}

bool CssDeclarationsHaveProperty(const QString &ADeclarations, const QString &APropertyName)
{
  // An empty name or a blank text is answered with false before any searching.
  const QString want = AsciiLower(TrimAscii(APropertyName));
  if (want.isEmpty() || TrimAscii(QStringView(ADeclarations)).isEmpty())
    return false;
  // The split only cuts at separators, so a declaration's name is a piece of the text itself:
  // a text that does not hold the name (under the same A-Z folding) holds no such declaration,
  // and the common case needs no split.
  if (IndexOfAscii(ADeclarations, want) < 0)
    return false;
  // The names are compared in full because the quick test above also hits parts of longer names
  // and values: looking for "color" in "background-color: red" passes that test, but the declared
  // name differs and the result is false.
  for (const QString &d : SplitCssDeclarations(ADeclarations)) {
    const qsizetype c = d.indexOf(u':');
    if (c >= 0 && AsciiLower(TrimAscii(d.left(c))) == want)
      return true;
  }
  return false;
}

namespace {

// The dispatch key stored in each parsed declaration. Custom properties and the two line-height
// names have groups of their own because ApplyParsedCssDeclarations treats them itself instead of
// calling a handler; GUnknown is dropped there.
enum : uint8_t { GUnknown, GCustom, GLineHeight, GMsoLineHeight, GOwn, GFlexGrid, GColor, GBox };

// Finds the handler by trying instead of by a second list of names, so the handlers alone decide
// what they support. Custom properties are recognized by their prefix first, as their names are
// open-ended and cannot be in a table.
uint8_t GroupOf(const QString &AName)
{
  if (AName.startsWith(u"--"))
    return GCustom;
  static const QHash<QString, uint8_t> groups = [] {
    QHash<QString, uint8_t> g;
    const QStringList &names = KnownCssPropertyNames();
    // Probe each known name against the handlers once; the first that takes it owns it.
    for (const QString &n : names) {
      // A throwaway style takes whatever the handlers write while they are probed. The order of
      // the tests settles who gets a name that two handlers would accept, and both line-height
      // names come first so that no handler can claim them.
      THtmlResolvedStyle probe;
      if (n == QStringLiteral("line-height"))
        g.insert(n, GLineHeight);
      else if (n == QStringLiteral("mso-line-height-alt"))
        g.insert(n, GMsoLineHeight);
      else if (ApplyOwnProperty(n, QStringLiteral("x"), probe))
        g.insert(n, GOwn);
      else if (ApplyCssFlexGridProperty(n, QStringLiteral("x"), probe))
        g.insert(n, GFlexGrid);
      else if (ApplyCssColorProperty(n, QStringLiteral("x"), probe))
        g.insert(n, GColor);
      else if (ApplyCssBoxProperty(n, QStringLiteral("x"), probe, 0, 0))
        g.insert(n, GBox);
    }
    return g;
  }();
  return groups.value(AName, GUnknown);
}

} // namespace

// The result depends on the text alone, not on a style, so one parsed block can be applied to many
// styles and in several importance passes. Variables stay unresolved for that reason. Declarations
// keep their order and duplicates are not merged; the later one wins when they are applied.
THtmlCssDeclarations ParseCssDeclarationBlock(const QString &ADeclarations)
{
  THtmlCssDeclarations out;
  if (TrimAscii(QStringView(ADeclarations)).isEmpty())
    return out;
  for (const QString &decl : SplitCssDeclarations(ADeclarations)) {
    // Only the first colon separates name and value, so a value such as "url(data:...)" keeps its
    // own colons. A piece without a colon is no declaration and is skipped.
    const qsizetype colon = decl.indexOf(u':');
    if (colon < 0)
      continue;
    THtmlCssDeclaration d;
    d.Name = AsciiLower(TrimAscii(decl.left(colon)));
    const QString raw = decl.mid(colon + 1);
    // Tested on the raw text, before CleanCssValue works on the value.
    d.Important = IndexOfAscii(raw, u"!important") >= 0;
    d.Value = CleanCssValue(raw);
    d.Group = GroupOf(d.Name);
    out.append(std::move(d));
  }
  return out;
}

void ApplyParsedCssDeclarations(THtmlResolvedStyle &AStyle, const THtmlCssDeclarations &ADeclarations,
                                int32_t AImportanceMode, float AWidthBase, float AHeightBase)
{
  // Both bases are fixed before the loop, so a width declared in this block does not change the
  // base for the declarations after it. Without a positive width from the caller the larger of the
  // two style widths counts: a MaxWidthPx of 600 and a WidthPx of 400 give 600.
  const float widthBase = AWidthBase > 0 ? AWidthBase : qMax(AStyle.MaxWidthPx, AStyle.WidthPx);
  const float heightBase = AHeightBase > 0 ? AHeightBase : AStyle.HeightPx;
  // The pointers tell whether a declaration was seen at all, which the texts cannot do, since a
  // value may be empty after substitution.
  const QString *lineHeight = nullptr;
  const QString *msoLineHeight = nullptr;
  QString lineHeightText, msoText;
  for (const THtmlCssDeclaration &d : ADeclarations) {
    // Mode 0 takes only normal declarations, mode 1 only important ones, and any other mode takes
    // both. A pass with 0 followed by one with 1 lets the important values overwrite the normal
    // ones.
    if ((AImportanceMode == 0 && d.Important) || (AImportanceMode == 1 && !d.Important))
      continue;
    if (d.Group == GCustom) {
      // Variables inside the value are resolved before it is stored. The keyword tests below are
      // skipped, so a custom property whose value is "initial" keeps that word as its text.
      SetCssCustomProperty(AStyle, d.Name, SubstituteCssVars(d.Value, AStyle));
      continue;
    }
    // Substitution comes before the keyword tests so that a variable can also deliver a keyword
    // such as "unset".
    const QString value = SubstituteCssVars(d.Value, AStyle);
    if (Is(value, u"inherit"))
      continue;
    if (Is(value, u"unset")) {
      if (!IsInheritedCssTextProperty(d.Name))
        ResetCssPropertyToInitial(AStyle, d.Name);
      continue;
    }
    // There is no separate style to go back to, so "revert" is treated like "initial". Both act by
    // property name and before the group is looked at, which means they also work for a name
    // without a handler if the reset table has it.
    if (Is(value, u"initial") || Is(value, u"revert")) {
      ResetCssPropertyToInitial(AStyle, d.Name);
      continue;
    }
    switch (d.Group) {
    case GLineHeight:
      // Only noted here and settled after the loop. In "line-height: 1.5; font-size: 20px" the
      // height must be worked out from the 20 that follows it. A later line-height replaces the
      // noted text.
      lineHeightText = value;
      lineHeight = &lineHeightText;
      break;
    case GMsoLineHeight:
      msoText = value;
      msoLineHeight = &msoText;
      break;
    case GOwn: ApplyOwnProperty(d.Name, value, AStyle); break;
    case GFlexGrid: ApplyCssFlexGridProperty(d.Name, value, AStyle); break;
    case GColor: ApplyCssColorProperty(d.Name, value, AStyle); break;
    case GBox: ApplyCssBoxProperty(d.Name, value, AStyle, widthBase, heightBase); break;
    default: break;
    }
  }
  // A stated line-height wins, and the mso value counts only while the style has no height of its
  // own. Otherwise a unitless height has to follow the font size, which this block may have
  // changed: with a multiplier of 1.5, going from 16 to 20 turns a height of 24 into 30.
  if (lineHeight)
    SettleLineHeight(AStyle, *lineHeight, true);
  else if (msoLineHeight && AStyle.LineHeight <= 0)
    SettleLineHeight(AStyle, *msoLineHeight, false);
  else if (AStyle.LineHeightIsUnitless)
    AStyle.LineHeight = AStyle.FontSize * AStyle.LineHeightMultiplier;
}

void ApplyCssDeclarations(THtmlResolvedStyle &AStyle, const QString &ADeclarations, int32_t AImportanceMode,
                          float AWidthBase, float AHeightBase)
{
  if (TrimAscii(QStringView(ADeclarations)).isEmpty()) {
    // Even without declarations the height is brought in line with the font size, which may have
    // changed since the height was last computed. This matches the last step of
    // ApplyParsedCssDeclarations.
    if (AStyle.LineHeightIsUnitless)
      AStyle.LineHeight = AStyle.FontSize * AStyle.LineHeightMultiplier;
    return;
  }
  ApplyParsedCssDeclarations(AStyle, ParseCssDeclarationBlock(ADeclarations), AImportanceMode, AWidthBase, AHeightBase);
}

// Gives table elements their table role back after the declarations, whatever display they asked
// for: a td with "display: block" becomes a table cell again. Only a hidden element stays as it
// is, so "display: none" still works on rows and cells. Other tags keep their display.
void NormalizeTablePartDisplay(const THtmlNode *ANode, THtmlResolvedStyle &AStyle)
{
  if (!ANode || AStyle.Display == THtmlDisplayKind::mdHidden)
    return;
  const QString &t = ANode->TagName;
  if (SameTextAscii(t, u"table"))
    AStyle.Display = THtmlDisplayKind::mdTable;
  else if (SameTextAscii(t, u"tr"))
    AStyle.Display = THtmlDisplayKind::mdTableRow;
  else if (SameTextAscii(t, u"td") || SameTextAscii(t, u"th"))
    AStyle.Display = THtmlDisplayKind::mdTableCell;
}

// Goes by the display kind and not by the tag, so it must run after NormalizeTablePartDisplay has
// settled that kind. It also catches other elements that ask for "display: table-row".
void ResetTableRowBox(const THtmlNode *ANode, THtmlResolvedStyle &S)
{
  if (S.Display != THtmlDisplayKind::mdTableRow)
    return;
  // Margins, paddings and widths are cleared in all their forms, since a percentage or auto flag
  // left behind would still describe a box. Heights, borders and backgrounds of the row are not
  // touched.
  S.MarginTop = S.MarginBottom = S.MarginLeft = S.MarginRight = 0;
  S.MarginLeftAuto = S.MarginRightAuto = false;
  S.PaddingLeft = S.PaddingTop = S.PaddingRight = S.PaddingBottom = 0;
  S.PaddingLeftPercent = S.PaddingTopPercent = S.PaddingRightPercent = S.PaddingBottomPercent = 0;
  S.MinWidthPx = S.MinWidthPercent = S.WidthPx = S.WidthPercent = S.MaxWidthPx = S.MaxWidthPercent = 0;
  S.BoxSizingKind = THtmlBoxSizingKind::mbxContentBox;
  S.FloatKind = THtmlFloatKind::mfNone;
  S.ClearKind = THtmlClearKind::mcNone;
}

} // namespace kivHtml
