#pragma once
// The resolved (computed) style of one HTML node: a flat value record that the cascade fills,
// the declaration applier writes property by property and the layout reads field by field.
//
// Every field is declared once, in KIV_HTML_RESOLVED_STYLE_FIELDS, together with its initial
// value and whether a child inherits it. Default initialisation, the inherited copy of the base
// style, the per-property resets to initial values, field copies and the bytes of the cascade's
// cache key are all generated from that list, so a new field cannot be forgotten in one of them.
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kivHtml {

using TAlphaColor = uint32_t;  // 0xAARRGGBB; 0 = no colour

enum class THtmlDisplayKind : uint8_t { mdInline, mdBlock, mdListItem, mdTable, mdTableRow, mdTableCell, mdImage, mdButton, mdRule, mdHidden };
enum class THtmlBoxSizingKind : uint8_t { mbxContentBox, mbxBorderBox };
enum class THtmlIntrinsicSizeKind : uint8_t { misNone, misMinContent, misMaxContent, misFitContent };
enum class THtmlListStyleType : uint8_t { mlstDisc, mlstCircle, mlstSquare, mlstDecimal, mlstDecimalLeadingZero, mlstLowerAlpha, mlstUpperAlpha, mlstLowerRoman, mlstUpperRoman, mlstNone };
enum class THtmlBackgroundSizeKind : uint8_t { mbsAuto, mbsCover, mbsContain };
enum class THtmlBackgroundRepeatKind : uint8_t { mbrRepeat, mbrNoRepeat, mbrRepeatX, mbrRepeatY };
enum class THtmlBackgroundPositionKind : uint8_t { mbpAuto, mbpLeft, mbpCenter, mbpRight, mbpTop, mbpBottom };
enum class THtmlObjectFitKind : uint8_t { mofFill, mofContain, mofCover, mofNone, mofScaleDown };
enum class THtmlFloatKind : uint8_t { mfNone, mfLeft, mfRight };
enum class THtmlClearKind : uint8_t { mcNone, mcLeft, mcRight, mcBoth };
enum class THtmlPositionKind : uint8_t { mpStatic, mpRelative, mpAbsolute };
enum class THtmlFlexDirectionKind : uint8_t { mfdRow, mfdColumn };
enum class THtmlFlexWrapKind : uint8_t { mfwNoWrap, mfwWrap };
enum class THtmlFlexJustifyKind : uint8_t { mfjStart, mfjCenter, mfjEnd, mfjSpaceBetween, mfjSpaceAround, mfjSpaceEvenly };
enum class THtmlFlexAlignItemsKind : uint8_t { mfaStretch, mfaStart, mfaCenter, mfaEnd, mfaBaseline };
enum class THtmlGridAutoFlowKind : uint8_t { mgafRow, mgafColumn };
enum class THtmlTextAlign : uint8_t { mtaAuto, mtaLeft, mtaCenter, mtaRight, mtaJustify };
enum class THtmlTextDirectionKind : uint8_t { mtdAuto, mtdLtr, mtdRtl };
enum class THtmlUnicodeBidiKind : uint8_t { mubNormal, mubEmbed, mubBidiOverride, mubIsolate, mubIsolateOverride, mubPlainText };
enum class THtmlVerticalAlign : uint8_t { mvaTop, mvaMiddle, mvaBottom };
enum class THtmlTextTransformKind : uint8_t { mttNone, mttUppercase, mttLowercase, mttCapitalize };
enum class THtmlWordBreakKind : uint8_t { mwbNormal, mwbBreakAll, mwbKeepAll };
enum class THtmlOverflowWrapKind : uint8_t { mowNormal, mowBreakWord, mowAnywhere };
enum class THtmlBorderEdge : uint8_t { hbeTop, hbeRight, hbeBottom, hbeLeft };

// Set of THtmlBorderEdge in one byte: bit n = member n.
using THtmlBorderEdges = uint8_t;
inline constexpr THtmlBorderEdges HtmlAllBorderEdges = 0x0F;
inline constexpr THtmlBorderEdges HtmlBorderEdgeBit(THtmlBorderEdge AEdge) { return THtmlBorderEdges(1u << unsigned(AEdge)); }
using THtmlBorderSideWidths = std::array<float, 4>;
using THtmlBorderSideColors = std::array<TAlphaColor, 4>;

// The limits first: with the kind between them the record took 16 bytes instead of 12.
struct THtmlIntrinsicSizeSpec {
  float LimitPx = 0;
  float LimitPercent = 0;
  THtmlIntrinsicSizeKind Kind = THtmlIntrinsicSizeKind::misNone;
  bool HasPercentLimit = false;
  bool operator==(const THtmlIntrinsicSizeSpec &AOther) const
  {
    return Kind == AOther.Kind && LimitPx == AOther.LimitPx && LimitPercent == AOther.LimitPercent &&
           HasPercentLimit == AOther.HasPercentLimit;
  }
};

struct THtmlLinearGradientStop {
  TAlphaColor Color = 0;
  float Offset = 0;
  bool operator==(const THtmlLinearGradientStop &) const = default;
};
using THtmlLinearGradientStops = QList<THtmlLinearGradientStop>;

// X(type, name, initial value, I = inherited by the base style's copy / R = reset to initial)
// In declaration order; the order is the record's contract.
#define KIV_HTML_RESOLVED_STYLE_FIELDS(X) \
  X(THtmlDisplayKind, Display, THtmlDisplayKind::mdInline, R) \
  X(bool, IsInlineBlock, false, R) \
  X(bool, ReplacedIsBlock, false, R) \
  X(float, FontSize, 16.0f, I) \
  X(bool, FontSizeFromLegacyFontTag, false, I) \
  X(QString, FontFamily, QStringLiteral("Times New Roman"), I) \
  X(TAlphaColor, FontColor, 0xFF000000u, I) \
  X(TAlphaColor, BackgroundColor, 0u, R) \
  X(QString, BackgroundImageUrl, QString(), R) \
  X(bool, HasLinearGradient, false, R) \
  X(float, LinearGradientAngleDeg, 180.0f, R) \
  X(THtmlLinearGradientStops, LinearGradientStops, THtmlLinearGradientStops(), R) \
  X(bool, HasShadow, false, R) \
  X(bool, Bold, false, I) \
  X(bool, Italic, false, I) \
  X(bool, Underline, false, I) \
  X(bool, StrikeThrough, false, I) \
  X(bool, Monospace, false, I) \
  X(bool, PreserveWhitespace, false, I) \
  X(bool, PreserveLineBreaks, false, I) \
  X(bool, NoWrapText, false, I) \
  X(float, LetterSpacing, 0.0f, I) \
  X(int32_t, HeadingLevel, 0, R) \
  X(float, LineHeight, 0.0f, I) \
  X(bool, LineHeightIsUnitless, false, I) \
  X(float, LineHeightMultiplier, 0.0f, I) \
  X(float, MarginTop, 0.0f, R) \
  X(float, MarginBottom, 0.0f, R) \
  X(float, MarginLeft, 0.0f, R) \
  X(float, MarginRight, 0.0f, R) \
  X(bool, MarginLeftAuto, false, R) \
  X(bool, MarginRightAuto, false, R) \
  X(float, PaddingLeft, 0.0f, R) \
  X(float, PaddingTop, 0.0f, R) \
  X(float, PaddingRight, 0.0f, R) \
  X(float, PaddingBottom, 0.0f, R) \
  X(float, PaddingLeftPercent, 0.0f, R) \
  X(float, PaddingTopPercent, 0.0f, R) \
  X(float, PaddingRightPercent, 0.0f, R) \
  X(float, PaddingBottomPercent, 0.0f, R) \
  X(TAlphaColor, BorderColor, 0u, R) \
  X(float, BorderWidth, 0.0f, R) \
  X(bool, BorderDashed, false, R) \
  X(THtmlBorderEdges, BorderEdges, THtmlBorderEdges(0), R) \
  X(THtmlBorderSideWidths, BorderSideWidths, (THtmlBorderSideWidths{0, 0, 0, 0}), R) \
  X(THtmlBorderSideColors, BorderSideColors, (THtmlBorderSideColors{0, 0, 0, 0}), R) \
  X(THtmlBoxSizingKind, BoxSizingKind, THtmlBoxSizingKind::mbxContentBox, R) \
  X(THtmlIntrinsicSizeSpec, WidthIntrinsicSize, THtmlIntrinsicSizeSpec(), R) \
  X(THtmlIntrinsicSizeSpec, MinWidthIntrinsicSize, THtmlIntrinsicSizeSpec(), R) \
  X(THtmlIntrinsicSizeSpec, MaxWidthIntrinsicSize, THtmlIntrinsicSizeSpec(), R) \
  X(float, MinWidthPx, 0.0f, R) \
  X(float, MinWidthPercent, 0.0f, R) \
  X(float, WidthPx, 0.0f, R) \
  X(float, WidthPercent, 0.0f, R) \
  X(float, MaxWidthPx, 0.0f, R) \
  X(float, MaxWidthPercent, 0.0f, R) \
  X(THtmlIntrinsicSizeSpec, HeightIntrinsicSize, THtmlIntrinsicSizeSpec(), R) \
  X(THtmlIntrinsicSizeSpec, MinHeightIntrinsicSize, THtmlIntrinsicSizeSpec(), R) \
  X(THtmlIntrinsicSizeSpec, MaxHeightIntrinsicSize, THtmlIntrinsicSizeSpec(), R) \
  X(float, HeightPx, 0.0f, R) \
  X(float, MinHeightPx, 0.0f, R) \
  X(float, MaxHeightPx, 0.0f, R) \
  X(bool, HasMaxHeightPx, false, R) \
  X(bool, HasAspectRatio, false, R) \
  X(float, AspectRatioWidth, 0.0f, R) \
  X(float, AspectRatioHeight, 0.0f, R) \
  X(float, BorderRadius, 0.0f, R) \
  X(float, TextIndent, 0.0f, R) \
  X(THtmlListStyleType, ListStyleType, THtmlListStyleType::mlstDisc, I) \
  X(bool, OverflowHidden, false, R) \
  X(bool, VisibilityHidden, false, I) \
  X(float, Opacity, 1.0f, R) \
  X(bool, HasTransform, false, R) \
  X(float, TransformTranslateX, 0.0f, R) \
  X(float, TransformTranslateY, 0.0f, R) \
  X(float, TransformScaleX, 1.0f, R) \
  X(float, TransformScaleY, 1.0f, R) \
  X(float, TransformRotationDeg, 0.0f, R) \
  X(float, TransformOriginX, 50.0f, R) \
  X(float, TransformOriginY, 50.0f, R) \
  X(bool, TransformOriginXIsPercent, true, R) \
  X(bool, TransformOriginYIsPercent, true, R) \
  X(float, TransformSkewXDeg, 0.0f, R) \
  X(float, TransformSkewYDeg, 0.0f, R) \
  X(bool, HasFilter, false, R) \
  X(float, FilterBlurPx, 0.0f, R) \
  X(float, FilterBrightness, 1.0f, R) \
  X(float, FilterGrayscale, 0.0f, R) \
  X(bool, IsolationIsolate, false, R) \
  X(bool, HasClipPathInset, false, R) \
  X(float, ClipPathInsetTop, 0.0f, R) \
  X(float, ClipPathInsetRight, 0.0f, R) \
  X(float, ClipPathInsetBottom, 0.0f, R) \
  X(float, ClipPathInsetLeft, 0.0f, R) \
  X(bool, ClipPathInsetTopIsPercent, false, R) \
  X(bool, ClipPathInsetRightIsPercent, false, R) \
  X(bool, ClipPathInsetBottomIsPercent, false, R) \
  X(bool, ClipPathInsetLeftIsPercent, false, R) \
  X(THtmlBackgroundSizeKind, BackgroundSize, THtmlBackgroundSizeKind::mbsAuto, R) \
  X(THtmlBackgroundRepeatKind, BackgroundRepeat, THtmlBackgroundRepeatKind::mbrRepeat, R) \
  X(bool, HasBackgroundWidthPercent, false, R) \
  X(bool, HasBackgroundHeightPercent, false, R) \
  X(float, BackgroundWidthPercent, 0.0f, R) \
  X(float, BackgroundHeightPercent, 0.0f, R) \
  X(float, BackgroundWidthPx, 0.0f, R) \
  X(float, BackgroundHeightPx, 0.0f, R) \
  X(THtmlBackgroundPositionKind, BackgroundPositionX, THtmlBackgroundPositionKind::mbpAuto, R) \
  X(THtmlBackgroundPositionKind, BackgroundPositionY, THtmlBackgroundPositionKind::mbpAuto, R) \
  X(bool, HasBackgroundPositionXPercent, false, R) \
  X(bool, HasBackgroundPositionYPercent, false, R) \
  X(bool, HasBackgroundPositionXPx, false, R) \
  X(bool, HasBackgroundPositionYPx, false, R) \
  X(float, BackgroundPositionXPercent, 0.0f, R) \
  X(float, BackgroundPositionYPercent, 0.0f, R) \
  X(float, BackgroundPositionXPx, 0.0f, R) \
  X(float, BackgroundPositionYPx, 0.0f, R) \
  X(THtmlObjectFitKind, ObjectFit, THtmlObjectFitKind::mofFill, R) \
  X(THtmlBackgroundPositionKind, ObjectPositionX, THtmlBackgroundPositionKind::mbpCenter, R) \
  X(THtmlBackgroundPositionKind, ObjectPositionY, THtmlBackgroundPositionKind::mbpCenter, R) \
  X(bool, HasObjectPositionXPercent, true, R) \
  X(bool, HasObjectPositionYPercent, true, R) \
  X(bool, HasObjectPositionXPx, false, R) \
  X(bool, HasObjectPositionYPx, false, R) \
  X(float, ObjectPositionXPercent, 50.0f, R) \
  X(float, ObjectPositionYPercent, 50.0f, R) \
  X(float, ObjectPositionXPx, 0.0f, R) \
  X(float, ObjectPositionYPx, 0.0f, R) \
  X(THtmlFloatKind, FloatKind, THtmlFloatKind::mfNone, R) \
  X(THtmlClearKind, ClearKind, THtmlClearKind::mcNone, R) \
  X(THtmlPositionKind, PositionKind, THtmlPositionKind::mpStatic, R) \
  X(float, PositionLeftPx, 0.0f, R) \
  X(float, PositionTopPx, 0.0f, R) \
  X(float, PositionRightPx, 0.0f, R) \
  X(float, PositionBottomPx, 0.0f, R) \
  X(bool, HasPositionLeft, false, R) \
  X(bool, HasPositionTop, false, R) \
  X(bool, HasPositionRight, false, R) \
  X(bool, HasPositionBottom, false, R) \
  X(int32_t, ZIndex, 0, R) \
  X(bool, IsFlexContainer, false, R) \
  X(THtmlFlexDirectionKind, FlexDirection, THtmlFlexDirectionKind::mfdRow, R) \
  X(THtmlFlexWrapKind, FlexWrap, THtmlFlexWrapKind::mfwNoWrap, R) \
  X(float, FlexGap, 0.0f, R) \
  X(THtmlFlexJustifyKind, FlexJustify, THtmlFlexJustifyKind::mfjStart, R) \
  X(THtmlFlexAlignItemsKind, FlexAlignItems, THtmlFlexAlignItemsKind::mfaStretch, R) \
  X(float, FlexGrow, 0.0f, R) \
  X(float, FlexShrink, 1.0f, R) \
  X(THtmlIntrinsicSizeSpec, FlexBasisIntrinsicSize, THtmlIntrinsicSizeSpec(), R) \
  X(float, FlexBasisPx, 0.0f, R) \
  X(float, FlexBasisPercent, 0.0f, R) \
  X(bool, FlexBasisStated, false, R) \
  X(int32_t, FlexOrder, 0, R) \
  X(bool, HasFlexAlignSelf, false, R) \
  X(THtmlFlexAlignItemsKind, FlexAlignSelf, THtmlFlexAlignItemsKind::mfaStretch, R) \
  X(bool, IsGridContainer, false, R) \
  X(THtmlFlexJustifyKind, GridAlignContent, THtmlFlexJustifyKind::mfjStart, R) \
  X(THtmlFlexAlignItemsKind, GridJustifyItems, THtmlFlexAlignItemsKind::mfaStretch, R) \
  X(THtmlGridAutoFlowKind, GridAutoFlow, THtmlGridAutoFlowKind::mgafRow, R) \
  X(bool, GridAutoFlowDense, false, R) \
  X(float, GridColumnGap, 0.0f, R) \
  X(float, GridRowGap, 0.0f, R) \
  X(QString, GridTemplateColumnsText, QString(), R) \
  X(QString, GridTemplateRowsText, QString(), R) \
  X(QString, GridTemplateAreasText, QString(), R) \
  X(QString, GridAutoColumnsText, QString(), R) \
  X(QString, GridAutoRowsText, QString(), R) \
  X(QString, GridAreaName, QString(), R) \
  X(int32_t, GridColumnStart, 0, R) \
  X(int32_t, GridColumnEnd, 0, R) \
  X(bool, GridColumnEndIsSpan, false, R) \
  X(int32_t, GridColumnSpan, 1, R) \
  X(int32_t, GridRowStart, 0, R) \
  X(int32_t, GridRowEnd, 0, R) \
  X(bool, GridRowEndIsSpan, false, R) \
  X(int32_t, GridRowSpan, 1, R) \
  X(bool, HasGridJustifySelf, false, R) \
  X(THtmlFlexAlignItemsKind, GridJustifySelf, THtmlFlexAlignItemsKind::mfaStretch, R) \
  X(THtmlTextAlign, TextAlign, THtmlTextAlign::mtaAuto, I) \
  X(THtmlTextDirectionKind, TextDirection, THtmlTextDirectionKind::mtdAuto, I) \
  X(THtmlUnicodeBidiKind, UnicodeBidiKind, THtmlUnicodeBidiKind::mubNormal, R) \
  X(THtmlVerticalAlign, VerticalAlign, THtmlVerticalAlign::mvaTop, R) \
  X(THtmlTextTransformKind, TextTransform, THtmlTextTransformKind::mttNone, I) \
  X(THtmlWordBreakKind, WordBreakKind, THtmlWordBreakKind::mwbNormal, I) \
  X(THtmlOverflowWrapKind, OverflowWrapKind, THtmlOverflowWrapKind::mowNormal, I) \
  X(bool, BorderCollapse, false, R) \
  X(float, BorderSpacing, 0.0f, R) \
  X(bool, TableLayoutFixed, false, R) \
  X(bool, IsTableHeader, false, R) \
  X(QString, LinkHref, QString(), I) \
  X(QStringList, CustomPropertyNames, QStringList(), I) \
  X(QStringList, CustomPropertyValues, QStringList(), I)

// The record holds its fields by alignment, the 8-byte ones (texts and lists) first, then the
// 4-byte ones, then the single bytes: in list order, a bool or kind before a float or a text left
// 59 bytes of padding in a record of 912, and a mail keeps a record per distinct style and per
// link. The list's order stays everything else's order (field numbers, copies, keys, equality).
// Each field type names its group; a type without one does not compile, and a type in the wrong
// group fails the checks below the record.
#define KIV_HTML_STYLE_GROUP_QString 8
#define KIV_HTML_STYLE_GROUP_QStringList 8
#define KIV_HTML_STYLE_GROUP_THtmlLinearGradientStops 8
#define KIV_HTML_STYLE_GROUP_float 4
#define KIV_HTML_STYLE_GROUP_int32_t 4
#define KIV_HTML_STYLE_GROUP_TAlphaColor 4
#define KIV_HTML_STYLE_GROUP_THtmlBorderSideWidths 4
#define KIV_HTML_STYLE_GROUP_THtmlBorderSideColors 4
#define KIV_HTML_STYLE_GROUP_THtmlIntrinsicSizeSpec 4
#define KIV_HTML_STYLE_GROUP_bool 1
#define KIV_HTML_STYLE_GROUP_THtmlBorderEdges 1
#define KIV_HTML_STYLE_GROUP_THtmlDisplayKind 1
#define KIV_HTML_STYLE_GROUP_THtmlBoxSizingKind 1
#define KIV_HTML_STYLE_GROUP_THtmlListStyleType 1
#define KIV_HTML_STYLE_GROUP_THtmlBackgroundSizeKind 1
#define KIV_HTML_STYLE_GROUP_THtmlBackgroundRepeatKind 1
#define KIV_HTML_STYLE_GROUP_THtmlBackgroundPositionKind 1
#define KIV_HTML_STYLE_GROUP_THtmlObjectFitKind 1
#define KIV_HTML_STYLE_GROUP_THtmlFloatKind 1
#define KIV_HTML_STYLE_GROUP_THtmlClearKind 1
#define KIV_HTML_STYLE_GROUP_THtmlPositionKind 1
#define KIV_HTML_STYLE_GROUP_THtmlFlexDirectionKind 1
#define KIV_HTML_STYLE_GROUP_THtmlFlexWrapKind 1
#define KIV_HTML_STYLE_GROUP_THtmlFlexJustifyKind 1
#define KIV_HTML_STYLE_GROUP_THtmlFlexAlignItemsKind 1
#define KIV_HTML_STYLE_GROUP_THtmlGridAutoFlowKind 1
#define KIV_HTML_STYLE_GROUP_THtmlTextAlign 1
#define KIV_HTML_STYLE_GROUP_THtmlTextDirectionKind 1
#define KIV_HTML_STYLE_GROUP_THtmlUnicodeBidiKind 1
#define KIV_HTML_STYLE_GROUP_THtmlVerticalAlign 1
#define KIV_HTML_STYLE_GROUP_THtmlTextTransformKind 1
#define KIV_HTML_STYLE_GROUP_THtmlWordBreakKind 1
#define KIV_HTML_STYLE_GROUP_THtmlOverflowWrapKind 1
#define KIV_HTML_STYLE_KEEP_8_8(DECL) DECL
#define KIV_HTML_STYLE_KEEP_8_4(DECL)
#define KIV_HTML_STYLE_KEEP_8_1(DECL)
#define KIV_HTML_STYLE_KEEP_4_8(DECL)
#define KIV_HTML_STYLE_KEEP_4_4(DECL) DECL
#define KIV_HTML_STYLE_KEEP_4_1(DECL)
#define KIV_HTML_STYLE_KEEP_1_8(DECL)
#define KIV_HTML_STYLE_KEEP_1_4(DECL)
#define KIV_HTML_STYLE_KEEP_1_1(DECL) DECL
#define KIV_HTML_STYLE_KEEP_(G, PASS, DECL) KIV_HTML_STYLE_KEEP_##G##_##PASS(DECL)
#define KIV_HTML_STYLE_KEEP(G, PASS, DECL) KIV_HTML_STYLE_KEEP_(G, PASS, DECL)
#define KIV_HTML_STYLE_DECLARE_8(T, N, D, INH) KIV_HTML_STYLE_KEEP(KIV_HTML_STYLE_GROUP_##T, 8, T N = D;)
#define KIV_HTML_STYLE_DECLARE_4(T, N, D, INH) KIV_HTML_STYLE_KEEP(KIV_HTML_STYLE_GROUP_##T, 4, T N = D;)
#define KIV_HTML_STYLE_DECLARE_1(T, N, D, INH) KIV_HTML_STYLE_KEEP(KIV_HTML_STYLE_GROUP_##T, 1, T N = D;)

struct THtmlResolvedStyle {
  KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_DECLARE_8)
  KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_DECLARE_4)
  KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_DECLARE_1)
  // Field by field in list order (the cheap kinds and flags that tell most styles apart come
  // before the texts).
  bool operator==(const THtmlResolvedStyle &AOther) const
  {
#define KIV_HTML_STYLE_EQUAL(T, N, D, INH) \
  if (!(N == AOther.N)) \
    return false;
    KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_EQUAL)
#undef KIV_HTML_STYLE_EQUAL
    return true;
  }
};

#undef KIV_HTML_STYLE_DECLARE_8
#undef KIV_HTML_STYLE_DECLARE_4
#undef KIV_HTML_STYLE_DECLARE_1
// Every field in the group of its alignment, and no padding between the groups or inside them.
#define KIV_HTML_STYLE_CHECK_GROUP(T, N, D, INH) \
  static_assert(alignof(T) == KIV_HTML_STYLE_GROUP_##T && sizeof(T) % KIV_HTML_STYLE_GROUP_##T == 0, #N);
KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_CHECK_GROUP)
#undef KIV_HTML_STYLE_CHECK_GROUP
inline constexpr size_t HtmlResolvedStyleFieldBytes = 0
#define KIV_HTML_STYLE_FIELD_BYTES(T, N, D, INH) +sizeof(T)
    KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_FIELD_BYTES)
#undef KIV_HTML_STYLE_FIELD_BYTES
    ;
static_assert(sizeof(THtmlResolvedStyle) == (HtmlResolvedStyleFieldBytes + 7) / 8 * 8,
              "the resolved style record has padding between its fields");

// One identifier per field, in declaration order.
enum class THtmlStyleField : uint16_t {
#define KIV_HTML_STYLE_ENUM(T, N, D, INH) N,
  KIV_HTML_RESOLVED_STYLE_FIELDS(KIV_HTML_STYLE_ENUM)
#undef KIV_HTML_STYLE_ENUM
  Count
};

// Writes every field's initial value.
void InitDefaultResolvedStyle(THtmlResolvedStyle &AStyle);
// The shared fresh default style (read-only).
const THtmlResolvedStyle &DefaultResolvedStyle();
// Copies one field from ASource.
void CopyResolvedStyleField(THtmlResolvedStyle &ADest, const THtmlResolvedStyle &ASource, THtmlStyleField AField);
// The field's name as declared (diagnostics and tests).
const char *ResolvedStyleFieldName(THtmlStyleField AField);
// The base style's inherited copy: inherited fields from the parent, all others initial.
void MakeInheritedResolvedStyle(const THtmlResolvedStyle &AParent, THtmlResolvedStyle &AStyle);
// True when a child's inherited copy takes the field over from its parent.
bool IsInheritedResolvedStyleField(THtmlStyleField AField);

// The hash behind the cascade's cache keys: bytes are gathered in a small buffer and mixed eight at
// a time in two independent 64-bit lanes (the key is 128 bits). A key is built for every element
// and for every cell-test question, so the mixing must cost far less than the style it describes.
// Equal byte sequences give equal keys; callers write texts with their length first, so the
// sequence of written values is what is compared.
class THtmlStyleKeyHasher {
public:
  void Bytes(const void *AData, size_t ACount)
  {
    if (ACount <= sizeof(FBuffer) - FLength) {
      std::memcpy(FBuffer + FLength, AData, ACount);
      FLength += ACount;
      FTotal += ACount;
      if (FLength == sizeof(FBuffer))
        MixBuffer();
      return;
    }
    SpillBytes(AData, ACount);
  }
  void U8(uint8_t AValue) { Bytes(&AValue, 1); }
  void U32(uint32_t AValue) { Bytes(&AValue, 4); }
  void U64(uint64_t AValue) { Bytes(&AValue, 8); }
  // +0 and -0 compare equal and give equal bytes.
  void F32(float AValue)
  {
    if (AValue == 0.0f)
      AValue = 0.0f;
    Bytes(&AValue, 4);
  }
  void Text(QStringView AText)
  {
    U32(uint32_t(AText.size()));
    if (!AText.isEmpty())
      Bytes(AText.utf16(), size_t(AText.size()) * 2);
  }
  // The two lanes after the length and the tail; the hasher is spent afterwards.
  std::pair<uint64_t, uint64_t> Finish();

private:
  void SpillBytes(const void *AData, size_t ACount);
  void MixWords(const unsigned char *AData, size_t AWords);
  void MixBuffer();
  uint64_t FA = 0xCBF29CE484222325ull;
  uint64_t FB = 0x165667B19E3779F9ull;
  uint64_t FTotal = 0;
  size_t FLength = 0;
  alignas(8) unsigned char FBuffer[256];
};

// Writes every field but LinkHref to the hasher, texts and lists with their lengths. Equal styles
// (LinkHref aside) write equal bytes.
void HashResolvedStyleKeyFields(const THtmlResolvedStyle &AStyle, THtmlStyleKeyHasher &AHasher);

// CSS custom properties carried inside the record.
int32_t IndexOfCssCustomProperty(const THtmlResolvedStyle &AStyle, const QString &AName);
void SetCssCustomProperty(THtmlResolvedStyle &AStyle, const QString &AName, const QString &AValue);
bool TryGetCssCustomProperty(const THtmlResolvedStyle &AStyle, const QString &AName, QString &AValue);

} // namespace kivHtml
