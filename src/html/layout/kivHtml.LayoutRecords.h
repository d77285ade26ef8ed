#pragma once
// The layout records: a document's layout is a flat array of blocks; text and inline objects of
// a block are runs, the cells of a table row are cells, and the grid occupancy of a row is an
// array of slots. Plain value records: copying a block copies its texts and arrays.
//
// Each record is declared once as a field list in its contractual order. Defaults, equality, the
// field dump and the copy of the fields a record shares with the resolved style are generated
// from these lists; the shared fields are found at compile time by matching names and types
// against the resolved style's own list, so a field added on either side is picked up.
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QHashFunctions>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/dom/kivHtml.EditorTabs.h"
#include "html/dom/uHtmlViewerForms.h"
#include "html/layout/kivHtml.LayoutNodeIndex.h"

namespace kivHtml {

enum class THtmlLayoutBlockKind : uint8_t {
  mlbParagraph, mlbHeading, mlbQuote, mlbPreformatted, mlbListItem, mlbTableRow, mlbImage, mlbRule, mlbButton, mlbContainer
};
enum class THtmlLayoutRunKind : uint8_t { mlrText, mlrImage, mlrFormControl };
enum class THtmlLayoutSectionKind : uint8_t { mlsNone, mlsHero, mlsCta, mlsFooter, mlsSpeaker, mlsCard };
enum class THtmlLayoutTableSectionKind : uint8_t { mtsBody, mtsHead, mtsFoot };

using THtmlFloatArray = QList<float>;

// X(type, name, value of a fresh record), in the record's order.
#define KIV_HTML_LAYOUT_GRID_SLOT_FIELDS(X) \
  X(bool, Occupied, false) \
  X(bool, IsOrigin, false) \
  X(int32_t, OriginRowIndex, 0) \
  X(int32_t, OriginColumnIndex, 0) \
  X(int32_t, OriginCellIndex, 0)

#define KIV_HTML_LAYOUT_DECLARE_FIELD(T, N, D) T N = D;

// The records hold only values that may move by their bytes (Qt's implicitly shared texts and
// lists, numbers, enums, fixed arrays), so Qt's lists grow them with realloc: a growing block
// array is not moved element by element, and the allocator can extend a large array in place
// instead of holding the old and the new array at once. The merger answers from the field types,
// so a field that cannot move by its bytes turns this off, and the assert says so. Declared right
// after each record, before any list of it is used.
#define KIV_HTML_LAYOUT_FIELD_TYPE(T, N, D) , T
#define KIV_HTML_LAYOUT_RELOCATABLE(RECORD, FIELDS) \
  using RECORD##TypeInfo = QTypeInfoMerger<RECORD FIELDS(KIV_HTML_LAYOUT_FIELD_TYPE)>; \
  } \
  template <> \
  class QTypeInfo<kivHtml::RECORD> : public kivHtml::RECORD##TypeInfo {}; \
  static_assert(QTypeInfo<kivHtml::RECORD>::isRelocatable); \
  namespace kivHtml {

struct THtmlLayoutTableGridSlot {
  KIV_HTML_LAYOUT_GRID_SLOT_FIELDS(KIV_HTML_LAYOUT_DECLARE_FIELD)
  bool operator==(const THtmlLayoutTableGridSlot &) const = default;
};
using THtmlLayoutTableGridSlots = QList<THtmlLayoutTableGridSlot>;

#define KIV_HTML_LAYOUT_RUN_FIELDS(X) \
  X(THtmlLayoutRunKind, Kind, THtmlLayoutRunKind()) \
  X(QString, Text, QString()) \
  X(uint64_t, SourceNodeId, 0u) \
  X(int32_t, SourceTextOffset, 0) \
  X(int32_t, SourceTextLength, 0) \
  X(bool, IsStructuralBreak, false) \
  X(bool, IsTabStop, false) \
  X(bool, IsEditorPlaceholder, false) \
  X(float, TabIntervalPx, 0.0f) \
  X(float, TabPositionPx, 0.0f) \
  X(THtmlEditorTabAlignment, TabAlignment, THtmlEditorTabAlignment()) \
  X(THtmlEditorTabLeader, TabLeader, THtmlEditorTabLeader()) \
  X(THtmlTextDirectionKind, TextDirection, THtmlTextDirectionKind()) \
  X(THtmlUnicodeBidiKind, UnicodeBidiKind, THtmlUnicodeBidiKind()) \
  X(float, FontSize, 0.0f) \
  X(QString, FontFamily, QString()) \
  X(TAlphaColor, FontColor, 0u) \
  X(TAlphaColor, BackgroundColor, 0u) \
  X(bool, Bold, false) \
  X(bool, Italic, false) \
  X(bool, Underline, false) \
  X(bool, StrikeThrough, false) \
  X(float, LineHeight, 0.0f) \
  X(float, LetterSpacing, 0.0f) \
  X(bool, PreserveWhitespace, false) \
  X(bool, PreserveLineBreaks, false) \
  X(bool, NoWrapText, false) \
  X(THtmlWordBreakKind, WordBreakKind, THtmlWordBreakKind()) \
  X(THtmlOverflowWrapKind, OverflowWrapKind, THtmlOverflowWrapKind()) \
  X(THtmlTextTransformKind, TextTransform, THtmlTextTransformKind()) \
  X(QString, LinkHref, QString()) \
  X(QString, ImageUrl, QString()) \
  X(QString, ImageAlt, QString()) \
  X(float, ImageWidth, 0.0f) \
  X(float, ImageHeight, 0.0f) \
  X(float, ImageWidthPercent, 0.0f) \
  X(float, ImageMaxWidthPercent, 0.0f) \
  X(float, ImageMaxWidthPx, 0.0f) \
  X(float, ImageMaxHeightPx, 0.0f) \
  X(float, ImageBorderRadius, 0.0f) \
  X(float, ImageOffsetX, 0.0f) \
  X(float, ImageOffsetY, 0.0f) \
  X(THtmlViewerFormControlKind, FormControlKind, THtmlViewerFormControlKind()) \
  X(QString, FormControlKey, QString()) \
  X(float, FormControlWidth, 0.0f) \
  X(float, FormControlHeight, 0.0f) \
  X(float, FormControlMarginLeft, 0.0f) \
  X(float, FormControlMarginTop, 0.0f) \
  X(float, FormControlMarginRight, 0.0f) \
  X(float, FormControlMarginBottom, 0.0f) \
  X(TAlphaColor, FormControlBorderColor, 0u) \
  X(float, FormControlBorderWidth, 0.0f) \
  X(float, FormControlBorderRadius, 0.0f) \
  X(bool, FormControlHasLinearGradient, false) \
  X(float, FormControlLinearGradientAngleDeg, 0.0f) \
  X(THtmlLinearGradientStops, FormControlLinearGradientStops, THtmlLinearGradientStops()) \
  X(bool, FormControlHasShadow, false) \
  X(float, FormControlPaddingLeft, 0.0f) \
  X(float, FormControlPaddingTop, 0.0f) \
  X(float, FormControlPaddingRight, 0.0f) \
  X(float, FormControlPaddingBottom, 0.0f) \
  X(THtmlTextAlign, FormControlTextAlign, THtmlTextAlign())

// Where the run's fields lie in memory: the same fields as the list above (the order of dumps and
// of the record's contract), arranged so that nothing pads between them and the texts and the
// stop list, the only fields a destructor visits, share the first cache lines. A paragraph makes
// a run for every text node, and freeing its runs then reads about half the lines it would read
// with those fields spread over the record. The defaults are the list's own (DefaultOf...).
#define KIV_HTML_LAYOUT_RUN_STORAGE(X) \
  X(QString, Text) \
  X(QString, FontFamily) \
  X(QString, LinkHref) \
  X(QString, ImageUrl) \
  X(QString, ImageAlt) \
  X(QString, FormControlKey) \
  X(THtmlLinearGradientStops, FormControlLinearGradientStops) \
  X(uint64_t, SourceNodeId) \
  X(int32_t, SourceTextOffset) \
  X(int32_t, SourceTextLength) \
  X(float, TabIntervalPx) \
  X(float, TabPositionPx) \
  X(float, FontSize) \
  X(TAlphaColor, FontColor) \
  X(TAlphaColor, BackgroundColor) \
  X(float, LineHeight) \
  X(float, LetterSpacing) \
  X(float, ImageWidth) \
  X(float, ImageHeight) \
  X(float, ImageWidthPercent) \
  X(float, ImageMaxWidthPercent) \
  X(float, ImageMaxWidthPx) \
  X(float, ImageMaxHeightPx) \
  X(float, ImageBorderRadius) \
  X(float, ImageOffsetX) \
  X(float, ImageOffsetY) \
  X(float, FormControlWidth) \
  X(float, FormControlHeight) \
  X(float, FormControlMarginLeft) \
  X(float, FormControlMarginTop) \
  X(float, FormControlMarginRight) \
  X(float, FormControlMarginBottom) \
  X(TAlphaColor, FormControlBorderColor) \
  X(float, FormControlBorderWidth) \
  X(float, FormControlBorderRadius) \
  X(float, FormControlLinearGradientAngleDeg) \
  X(float, FormControlPaddingLeft) \
  X(float, FormControlPaddingTop) \
  X(float, FormControlPaddingRight) \
  X(float, FormControlPaddingBottom) \
  X(THtmlLayoutRunKind, Kind) \
  X(bool, IsStructuralBreak) \
  X(bool, IsTabStop) \
  X(bool, IsEditorPlaceholder) \
  X(THtmlEditorTabAlignment, TabAlignment) \
  X(THtmlEditorTabLeader, TabLeader) \
  X(THtmlTextDirectionKind, TextDirection) \
  X(THtmlUnicodeBidiKind, UnicodeBidiKind) \
  X(bool, Bold) \
  X(bool, Italic) \
  X(bool, Underline) \
  X(bool, StrikeThrough) \
  X(bool, PreserveWhitespace) \
  X(bool, PreserveLineBreaks) \
  X(bool, NoWrapText) \
  X(THtmlWordBreakKind, WordBreakKind) \
  X(THtmlOverflowWrapKind, OverflowWrapKind) \
  X(THtmlTextTransformKind, TextTransform) \
  X(THtmlViewerFormControlKind, FormControlKind) \
  X(bool, FormControlHasLinearGradient) \
  X(bool, FormControlHasShadow) \
  X(THtmlTextAlign, FormControlTextAlign)

#define KIV_HTML_LAYOUT_DECLARE_DEFAULT(T, N, D) \
  static T DefaultOf##N() { return D; }
#define KIV_HTML_LAYOUT_DECLARE_STORED(T, N) T N = DefaultOf##N();

struct THtmlLayoutRun {
  KIV_HTML_LAYOUT_RUN_FIELDS(KIV_HTML_LAYOUT_DECLARE_DEFAULT)
  KIV_HTML_LAYOUT_RUN_STORAGE(KIV_HTML_LAYOUT_DECLARE_STORED)
  bool operator==(const THtmlLayoutRun &) const = default;
};
// The storage holds every field of the list with its type, and no other: a field stored but not
// listed has no default to compile against, and the counts must agree.
#define KIV_HTML_LAYOUT_CHECK_STORED(T, N, D) \
  static_assert(std::is_same_v<decltype(THtmlLayoutRun::N), T>, "stored with the listed type: " #N);
KIV_HTML_LAYOUT_RUN_FIELDS(KIV_HTML_LAYOUT_CHECK_STORED)
#define KIV_HTML_LAYOUT_COUNT_LISTED(T, N, D) +1
#define KIV_HTML_LAYOUT_COUNT_STORED(T, N) +1
static_assert((0 KIV_HTML_LAYOUT_RUN_FIELDS(KIV_HTML_LAYOUT_COUNT_LISTED)) ==
                  (0 KIV_HTML_LAYOUT_RUN_STORAGE(KIV_HTML_LAYOUT_COUNT_STORED)),
              "the run's storage lists each field once");
#undef KIV_HTML_LAYOUT_CHECK_STORED
#undef KIV_HTML_LAYOUT_COUNT_LISTED
#undef KIV_HTML_LAYOUT_COUNT_STORED
#undef KIV_HTML_LAYOUT_DECLARE_DEFAULT
#undef KIV_HTML_LAYOUT_DECLARE_STORED
KIV_HTML_LAYOUT_RELOCATABLE(THtmlLayoutRun, KIV_HTML_LAYOUT_RUN_FIELDS)
using THtmlLayoutRuns = QList<THtmlLayoutRun>;

#define KIV_HTML_LAYOUT_CELL_FIELDS(X) \
  X(QString, Text, QString()) \
  X(THtmlLayoutRuns, Runs, THtmlLayoutRuns()) \
  X(QString, ContentHtml, QString()) \
  X(QString, NestedHtml, QString()) \
  X(QString, ImageUrl, QString()) \
  X(QString, ImageAlt, QString()) \
  X(uint64_t, ImageSourceNodeId, 0u) \
  X(float, ImageWidth, 0.0f) \
  X(float, ImageHeight, 0.0f) \
  X(float, ImageWidthPercent, 0.0f) \
  X(float, ImageMaxWidthPercent, 0.0f) \
  X(float, ImageMaxWidthPx, 0.0f) \
  X(float, ImageMaxHeightPx, 0.0f) \
  X(float, ImageBorderRadius, 0.0f) \
  X(QString, BackgroundImageUrl, QString()) \
  X(THtmlLayoutSectionKind, SectionKind, THtmlLayoutSectionKind()) \
  X(THtmlBoxSizingKind, BoxSizingKind, THtmlBoxSizingKind()) \
  X(float, MinWidthPx, 0.0f) \
  X(float, MinWidthPercent, 0.0f) \
  X(float, WidthPx, 0.0f) \
  X(float, WidthPercent, 0.0f) \
  X(float, MaxWidthPx, 0.0f) \
  X(float, MaxWidthPercent, 0.0f) \
  X(float, InlineChromeWidthPx, 0.0f) \
  X(float, InlineChromeWidthPercent, 0.0f) \
  X(bool, InlineChromeWidthAuto, false) \
  X(THtmlTextAlign, InlineChromeAlign, THtmlTextAlign()) \
  X(bool, HasInlineChrome, false) \
  X(bool, InlineChromeUsesCellSurface, false) \
  X(float, InlineChromePaddingLeft, 0.0f) \
  X(float, InlineChromePaddingTop, 0.0f) \
  X(float, InlineChromePaddingRight, 0.0f) \
  X(float, InlineChromePaddingBottom, 0.0f) \
  X(float, InlineChromeOuterInsetLeft, 0.0f) \
  X(float, InlineChromeOuterInsetTop, 0.0f) \
  X(float, InlineChromeOuterInsetRight, 0.0f) \
  X(float, InlineChromeOuterInsetBottom, 0.0f) \
  X(float, TextIndent, 0.0f) \
  X(bool, MarginLeftAuto, false) \
  X(bool, MarginRightAuto, false) \
  X(bool, OverflowHidden, false) \
  X(bool, VisibilityHidden, false) \
  X(float, Opacity, 0.0f) \
  X(bool, HasTransform, false) \
  X(float, TransformTranslateX, 0.0f) \
  X(float, TransformTranslateY, 0.0f) \
  X(float, TransformScaleX, 0.0f) \
  X(float, TransformScaleY, 0.0f) \
  X(float, TransformRotationDeg, 0.0f) \
  X(float, TransformOriginX, 0.0f) \
  X(float, TransformOriginY, 0.0f) \
  X(bool, TransformOriginXIsPercent, false) \
  X(bool, TransformOriginYIsPercent, false) \
  X(float, TransformSkewXDeg, 0.0f) \
  X(float, TransformSkewYDeg, 0.0f) \
  X(bool, HasFilter, false) \
  X(float, FilterBlurPx, 0.0f) \
  X(float, FilterBrightness, 0.0f) \
  X(float, FilterGrayscale, 0.0f) \
  X(bool, IsolationIsolate, false) \
  X(bool, HasClipPathInset, false) \
  X(float, ClipPathInsetTop, 0.0f) \
  X(float, ClipPathInsetRight, 0.0f) \
  X(float, ClipPathInsetBottom, 0.0f) \
  X(float, ClipPathInsetLeft, 0.0f) \
  X(bool, ClipPathInsetTopIsPercent, false) \
  X(bool, ClipPathInsetRightIsPercent, false) \
  X(bool, ClipPathInsetBottomIsPercent, false) \
  X(bool, ClipPathInsetLeftIsPercent, false) \
  X(THtmlBackgroundSizeKind, BackgroundSize, THtmlBackgroundSizeKind()) \
  X(THtmlBackgroundRepeatKind, BackgroundRepeat, THtmlBackgroundRepeatKind()) \
  X(bool, HasBackgroundWidthPercent, false) \
  X(bool, HasBackgroundHeightPercent, false) \
  X(float, BackgroundWidthPercent, 0.0f) \
  X(float, BackgroundHeightPercent, 0.0f) \
  X(float, BackgroundWidthPx, 0.0f) \
  X(float, BackgroundHeightPx, 0.0f) \
  X(THtmlBackgroundPositionKind, BackgroundPositionX, THtmlBackgroundPositionKind()) \
  X(THtmlBackgroundPositionKind, BackgroundPositionY, THtmlBackgroundPositionKind()) \
  X(bool, HasBackgroundPositionXPercent, false) \
  X(bool, HasBackgroundPositionYPercent, false) \
  X(bool, HasBackgroundPositionXPx, false) \
  X(bool, HasBackgroundPositionYPx, false) \
  X(float, BackgroundPositionXPercent, 0.0f) \
  X(float, BackgroundPositionYPercent, 0.0f) \
  X(float, BackgroundPositionXPx, 0.0f) \
  X(float, BackgroundPositionYPx, 0.0f) \
  X(THtmlFloatKind, FloatKind, THtmlFloatKind()) \
  X(THtmlClearKind, ClearKind, THtmlClearKind()) \
  X(THtmlPositionKind, PositionKind, THtmlPositionKind()) \
  X(float, PositionLeftPx, 0.0f) \
  X(float, PositionTopPx, 0.0f) \
  X(float, PositionRightPx, 0.0f) \
  X(float, PositionBottomPx, 0.0f) \
  X(bool, HasPositionLeft, false) \
  X(bool, HasPositionTop, false) \
  X(bool, HasPositionRight, false) \
  X(bool, HasPositionBottom, false) \
  X(int32_t, ZIndex, 0) \
  X(float, PaddingLeft, 0.0f) \
  X(float, PaddingTop, 0.0f) \
  X(float, PaddingRight, 0.0f) \
  X(float, PaddingBottom, 0.0f) \
  X(float, PaddingLeftPercent, 0.0f) \
  X(float, PaddingTopPercent, 0.0f) \
  X(float, PaddingRightPercent, 0.0f) \
  X(float, PaddingBottomPercent, 0.0f) \
  X(int32_t, ColumnIndex, 0) \
  X(int32_t, ColSpan, 0) \
  X(int32_t, RowSpan, 0) \
  X(THtmlTextAlign, Align, THtmlTextAlign()) \
  X(TAlphaColor, BackgroundColor, 0u) \
  X(bool, HasLinearGradient, false) \
  X(float, LinearGradientAngleDeg, 0.0f) \
  X(THtmlLinearGradientStops, LinearGradientStops, THtmlLinearGradientStops()) \
  X(TAlphaColor, FontColor, 0u) \
  X(QString, FontFamily, QString()) \
  X(float, FontSize, 0.0f) \
  X(float, LineHeight, 0.0f) \
  X(float, LetterSpacing, 0.0f) \
  X(THtmlTextDirectionKind, TextDirection, THtmlTextDirectionKind()) \
  X(THtmlUnicodeBidiKind, UnicodeBidiKind, THtmlUnicodeBidiKind()) \
  X(bool, PreserveWhitespace, false) \
  X(bool, PreserveLineBreaks, false) \
  X(bool, NoWrapText, false) \
  X(THtmlWordBreakKind, WordBreakKind, THtmlWordBreakKind()) \
  X(THtmlOverflowWrapKind, OverflowWrapKind, THtmlOverflowWrapKind()) \
  X(float, HeightPx, 0.0f) \
  X(float, MinHeightPx, 0.0f) \
  X(bool, Bold, false) \
  X(bool, Italic, false) \
  X(bool, Underline, false) \
  X(bool, StrikeThrough, false) \
  X(THtmlTextTransformKind, TextTransform, THtmlTextTransformKind()) \
  X(QString, LinkHref, QString()) \
  X(TAlphaColor, BorderColor, 0u) \
  X(float, BorderWidth, 0.0f) \
  X(bool, BorderDashed, false) \
  X(THtmlBorderEdges, BorderEdges, THtmlBorderEdges(0)) \
  X(THtmlBorderSideWidths, BorderSideWidths, (THtmlBorderSideWidths{0, 0, 0, 0})) \
  X(THtmlBorderSideColors, BorderSideColors, (THtmlBorderSideColors{0, 0, 0, 0})) \
  X(float, BorderRadius, 0.0f) \
  X(bool, HasShadow, false) \
  X(THtmlVerticalAlign, VerticalAlign, THtmlVerticalAlign()) \
  X(bool, TableIsPresentation, false) \
  X(bool, IsSpanContinuation, false) \
  X(bool, IsDivider, false) \
  X(float, ContentMaxWidthPx, 0.0f)

struct THtmlLayoutCell {
  KIV_HTML_LAYOUT_CELL_FIELDS(KIV_HTML_LAYOUT_DECLARE_FIELD)
  bool operator==(const THtmlLayoutCell &) const = default;
};
KIV_HTML_LAYOUT_RELOCATABLE(THtmlLayoutCell, KIV_HTML_LAYOUT_CELL_FIELDS)
using THtmlLayoutCells = QList<THtmlLayoutCell>;

#define KIV_HTML_LAYOUT_BLOCK_FIELDS(X) \
  X(THtmlLayoutBlockKind, Kind, THtmlLayoutBlockKind()) \
  X(uint64_t, SourceNodeId, 0u) \
  X(QString, LinkHref, QString()) \
  X(bool, IsInlineBlock, false) \
  X(bool, ReplacedIsBlock, false) \
  X(int32_t, Level, 0) \
  X(QString, TableKey, QString()) \
  X(THtmlLayoutTableSectionKind, TableSectionKind, THtmlLayoutTableSectionKind()) \
  X(int32_t, TableRowIndex, 0) \
  X(int32_t, TableRowCount, 0) \
  X(int32_t, TableColumnCount, 0) \
  X(THtmlFloatArray, TableColumnMinHints, THtmlFloatArray()) \
  X(THtmlFloatArray, TableColumnMinPercentHints, THtmlFloatArray()) \
  X(THtmlFloatArray, TableColumnHints, THtmlFloatArray()) \
  X(THtmlFloatArray, TableColumnPercentHints, THtmlFloatArray()) \
  X(float, TableCellSpacing, 0.0f) \
  X(float, TablePaddingLeft, 0.0f) \
  X(float, TablePaddingTop, 0.0f) \
  X(float, TablePaddingRight, 0.0f) \
  X(float, TablePaddingBottom, 0.0f) \
  X(TAlphaColor, TableBackgroundColor, 0u) \
  X(float, TableBorderRadius, 0.0f) \
  X(float, TableHeightPx, 0.0f) \
  X(float, TableMinHeightPx, 0.0f) \
  X(bool, TableLayoutFixed, false) \
  X(bool, TableIsPresentation, false) \
  X(bool, PreserveNestedTableMinContent, false) \
  X(bool, TableBorderCollapse, false) \
  X(THtmlLayoutTableGridSlots, TableGridSlots, THtmlLayoutTableGridSlots()) \
  X(THtmlLayoutRuns, Runs, THtmlLayoutRuns()) \
  X(QStringList, Cells, QStringList()) \
  X(THtmlLayoutCells, CellItems, THtmlLayoutCells()) \
  X(QString, MetaText, QString()) \
  X(QString, MetaUrl, QString()) \
  X(THtmlViewerFormControlKind, FormControlKind, THtmlViewerFormControlKind()) \
  X(QString, NestedHtml, QString()) \
  X(float, NestedLeadingMarginAdjustment, 0.0f) \
  X(float, MetaWidth, 0.0f) \
  X(float, MetaHeight, 0.0f) \
  X(TAlphaColor, BackgroundColor, 0u) \
  X(QString, BackgroundImageUrl, QString()) \
  X(bool, HasLinearGradient, false) \
  X(float, LinearGradientAngleDeg, 0.0f) \
  X(THtmlLinearGradientStops, LinearGradientStops, THtmlLinearGradientStops()) \
  X(THtmlLayoutSectionKind, SectionKind, THtmlLayoutSectionKind()) \
  X(TAlphaColor, FontColor, 0xFF000000u) \
  X(THtmlTextAlign, TextAlign, THtmlTextAlign()) \
  X(THtmlVerticalAlign, VerticalAlign, THtmlVerticalAlign()) \
  X(THtmlTextDirectionKind, TextDirection, THtmlTextDirectionKind()) \
  X(THtmlUnicodeBidiKind, UnicodeBidiKind, THtmlUnicodeBidiKind()) \
  X(TAlphaColor, BorderColor, 0u) \
  X(float, BorderWidth, 0.0f) \
  X(bool, BorderDashed, false) \
  X(THtmlBorderEdges, BorderEdges, THtmlBorderEdges(0)) \
  X(THtmlBorderSideWidths, BorderSideWidths, (THtmlBorderSideWidths{0, 0, 0, 0})) \
  X(THtmlBorderSideColors, BorderSideColors, (THtmlBorderSideColors{0, 0, 0, 0})) \
  X(float, PaddingLeft, 0.0f) \
  X(float, PaddingTop, 0.0f) \
  X(float, PaddingRight, 0.0f) \
  X(float, PaddingBottom, 0.0f) \
  X(float, PaddingLeftPercent, 0.0f) \
  X(float, PaddingTopPercent, 0.0f) \
  X(float, PaddingRightPercent, 0.0f) \
  X(float, PaddingBottomPercent, 0.0f) \
  X(float, MarginTop, 0.0f) \
  X(float, MarginBottom, 0.0f) \
  X(float, MarginLeft, 0.0f) \
  X(float, MarginRight, 0.0f) \
  X(bool, MarginLeftAuto, false) \
  X(bool, MarginRightAuto, false) \
  X(float, LineHeight, 0.0f) \
  X(float, LetterSpacing, 0.0f) \
  X(bool, PreserveWhitespace, false) \
  X(bool, PreserveLineBreaks, false) \
  X(bool, NoWrapText, false) \
  X(THtmlWordBreakKind, WordBreakKind, THtmlWordBreakKind()) \
  X(THtmlOverflowWrapKind, OverflowWrapKind, THtmlOverflowWrapKind()) \
  X(float, FontSize, 0.0f) \
  X(QString, FontFamily, QString()) \
  X(bool, Bold, false) \
  X(bool, Italic, false) \
  X(bool, Underline, false) \
  X(bool, StrikeThrough, false) \
  X(THtmlTextTransformKind, TextTransform, THtmlTextTransformKind()) \
  X(float, BorderRadius, 0.0f) \
  X(bool, HasShadow, false) \
  X(THtmlBoxSizingKind, BoxSizingKind, THtmlBoxSizingKind()) \
  X(THtmlIntrinsicSizeSpec, WidthIntrinsicSize, THtmlIntrinsicSizeSpec()) \
  X(THtmlIntrinsicSizeSpec, MinWidthIntrinsicSize, THtmlIntrinsicSizeSpec()) \
  X(THtmlIntrinsicSizeSpec, MaxWidthIntrinsicSize, THtmlIntrinsicSizeSpec()) \
  X(float, MinWidthPx, 0.0f) \
  X(float, MinWidthPercent, 0.0f) \
  X(float, WidthPx, 0.0f) \
  X(float, WidthPercent, 0.0f) \
  X(float, MaxWidthPx, 0.0f) \
  X(float, MaxWidthPercent, 0.0f) \
  X(THtmlIntrinsicSizeSpec, HeightIntrinsicSize, THtmlIntrinsicSizeSpec()) \
  X(THtmlIntrinsicSizeSpec, MinHeightIntrinsicSize, THtmlIntrinsicSizeSpec()) \
  X(THtmlIntrinsicSizeSpec, MaxHeightIntrinsicSize, THtmlIntrinsicSizeSpec()) \
  X(float, HeightPx, 0.0f) \
  X(float, MinHeightPx, 0.0f) \
  X(float, MaxHeightPx, 0.0f) \
  X(bool, HasMaxHeightPx, false) \
  X(bool, HasAspectRatio, false) \
  X(float, AspectRatioWidth, 0.0f) \
  X(float, AspectRatioHeight, 0.0f) \
  X(float, TextIndent, 0.0f) \
  X(float, ListContentInset, 0.0f) \
  X(QString, ListMarkerText, QString()) \
  X(bool, OverflowHidden, false) \
  X(bool, VisibilityHidden, false) \
  X(float, Opacity, 1.0f) \
  X(bool, HasTransform, false) \
  X(float, TransformTranslateX, 0.0f) \
  X(float, TransformTranslateY, 0.0f) \
  X(float, TransformScaleX, 1.0f) \
  X(float, TransformScaleY, 1.0f) \
  X(float, TransformRotationDeg, 0.0f) \
  X(float, TransformOriginX, 0.0f) \
  X(float, TransformOriginY, 0.0f) \
  X(bool, TransformOriginXIsPercent, false) \
  X(bool, TransformOriginYIsPercent, false) \
  X(float, TransformSkewXDeg, 0.0f) \
  X(float, TransformSkewYDeg, 0.0f) \
  X(bool, HasFilter, false) \
  X(float, FilterBlurPx, 0.0f) \
  X(float, FilterBrightness, 1.0f) \
  X(float, FilterGrayscale, 0.0f) \
  X(bool, IsolationIsolate, false) \
  X(bool, HasClipPathInset, false) \
  X(float, ClipPathInsetTop, 0.0f) \
  X(float, ClipPathInsetRight, 0.0f) \
  X(float, ClipPathInsetBottom, 0.0f) \
  X(float, ClipPathInsetLeft, 0.0f) \
  X(bool, ClipPathInsetTopIsPercent, false) \
  X(bool, ClipPathInsetRightIsPercent, false) \
  X(bool, ClipPathInsetBottomIsPercent, false) \
  X(bool, ClipPathInsetLeftIsPercent, false) \
  X(THtmlBackgroundSizeKind, BackgroundSize, THtmlBackgroundSizeKind()) \
  X(THtmlBackgroundRepeatKind, BackgroundRepeat, THtmlBackgroundRepeatKind()) \
  X(bool, BackgroundLayerSpansTable, false) \
  X(bool, HasBackgroundWidthPercent, false) \
  X(bool, HasBackgroundHeightPercent, false) \
  X(float, BackgroundWidthPercent, 0.0f) \
  X(float, BackgroundHeightPercent, 0.0f) \
  X(float, BackgroundWidthPx, 0.0f) \
  X(float, BackgroundHeightPx, 0.0f) \
  X(THtmlBackgroundPositionKind, BackgroundPositionX, THtmlBackgroundPositionKind()) \
  X(THtmlBackgroundPositionKind, BackgroundPositionY, THtmlBackgroundPositionKind()) \
  X(bool, HasBackgroundPositionXPercent, false) \
  X(bool, HasBackgroundPositionYPercent, false) \
  X(bool, HasBackgroundPositionXPx, false) \
  X(bool, HasBackgroundPositionYPx, false) \
  X(float, BackgroundPositionXPercent, 0.0f) \
  X(float, BackgroundPositionYPercent, 0.0f) \
  X(float, BackgroundPositionXPx, 0.0f) \
  X(float, BackgroundPositionYPx, 0.0f) \
  X(THtmlObjectFitKind, ObjectFit, THtmlObjectFitKind()) \
  X(THtmlBackgroundPositionKind, ObjectPositionX, THtmlBackgroundPositionKind()) \
  X(THtmlBackgroundPositionKind, ObjectPositionY, THtmlBackgroundPositionKind()) \
  X(bool, HasObjectPositionXPercent, false) \
  X(bool, HasObjectPositionYPercent, false) \
  X(bool, HasObjectPositionXPx, false) \
  X(bool, HasObjectPositionYPx, false) \
  X(float, ObjectPositionXPercent, 0.0f) \
  X(float, ObjectPositionYPercent, 0.0f) \
  X(float, ObjectPositionXPx, 0.0f) \
  X(float, ObjectPositionYPx, 0.0f) \
  X(THtmlFloatKind, FloatKind, THtmlFloatKind()) \
  X(THtmlClearKind, ClearKind, THtmlClearKind()) \
  X(THtmlPositionKind, PositionKind, THtmlPositionKind()) \
  X(float, PositionLeftPx, 0.0f) \
  X(float, PositionTopPx, 0.0f) \
  X(float, PositionRightPx, 0.0f) \
  X(float, PositionBottomPx, 0.0f) \
  X(bool, HasPositionLeft, false) \
  X(bool, HasPositionTop, false) \
  X(bool, HasPositionRight, false) \
  X(bool, HasPositionBottom, false) \
  X(bool, PositionCenterX, false) \
  X(bool, PositionCenterY, false) \
  X(int32_t, ZIndex, 0) \
  X(bool, HasEscapingPositiveZIndex, false) \
  X(int32_t, EscapingPositiveZIndex, 0) \
  X(QString, SourceNodePath, QString()) \
  X(QString, ParentNodePath, QString()) \
  X(QString, FormattingContextPath, QString()) \
  X(bool, AllowAdjacentParagraphMarginCollapse, false) \
  X(bool, EstablishesFormattingContext, false) \
  X(bool, IsFlexContainer, false) \
  X(THtmlFlexDirectionKind, FlexDirection, THtmlFlexDirectionKind()) \
  X(THtmlFlexWrapKind, FlexWrap, THtmlFlexWrapKind()) \
  X(float, FlexGap, 0.0f) \
  X(THtmlFlexJustifyKind, FlexJustify, THtmlFlexJustifyKind()) \
  X(THtmlFlexAlignItemsKind, FlexAlignItems, THtmlFlexAlignItemsKind()) \
  X(float, FlexGrow, 0.0f) \
  X(float, FlexShrink, 0.0f) \
  X(THtmlIntrinsicSizeSpec, FlexBasisIntrinsicSize, THtmlIntrinsicSizeSpec()) \
  X(float, FlexBasisPx, 0.0f) \
  X(float, FlexBasisPercent, 0.0f) \
  X(bool, FlexBasisStated, false) \
  X(int32_t, FlexOrder, 0) \
  X(bool, HasFlexAlignSelf, false) \
  X(THtmlFlexAlignItemsKind, FlexAlignSelf, THtmlFlexAlignItemsKind()) \
  X(bool, IsGridContainer, false) \
  X(THtmlFlexJustifyKind, GridAlignContent, THtmlFlexJustifyKind()) \
  X(THtmlFlexAlignItemsKind, GridJustifyItems, THtmlFlexAlignItemsKind()) \
  X(THtmlGridAutoFlowKind, GridAutoFlow, THtmlGridAutoFlowKind()) \
  X(bool, GridAutoFlowDense, false) \
  X(float, GridColumnGap, 0.0f) \
  X(float, GridRowGap, 0.0f) \
  X(QString, GridTemplateColumnsText, QString()) \
  X(QString, GridTemplateRowsText, QString()) \
  X(QString, GridTemplateAreasText, QString()) \
  X(QString, GridAutoColumnsText, QString()) \
  X(QString, GridAutoRowsText, QString()) \
  X(QString, GridAreaName, QString()) \
  X(int32_t, GridColumnStart, 0) \
  X(int32_t, GridColumnEnd, 0) \
  X(bool, GridColumnEndIsSpan, false) \
  X(int32_t, GridColumnSpan, 0) \
  X(int32_t, GridRowStart, 0) \
  X(int32_t, GridRowEnd, 0) \
  X(bool, GridRowEndIsSpan, false) \
  X(int32_t, GridRowSpan, 0) \
  X(bool, HasGridJustifySelf, false) \
  X(THtmlFlexAlignItemsKind, GridJustifySelf, THtmlFlexAlignItemsKind())

// Where the block's fields lie in memory: the same fields as the list above (the order of dumps,
// of the record's contract and of every walk over the fields), widest alignment first, so that
// nothing pads between them: a large document holds tens of thousands of blocks, and each byte
// less is a byte less written into fresh memory as the list grows. The defaults are the list's
// own (DefaultOf...); the checks after the record hold the two lists to the same fields.
#define KIV_HTML_LAYOUT_BLOCK_STORAGE(X) \
  X(QString, LinkHref) \
  X(QString, TableKey) \
  X(THtmlFloatArray, TableColumnMinHints) \
  X(THtmlFloatArray, TableColumnMinPercentHints) \
  X(THtmlFloatArray, TableColumnHints) \
  X(THtmlFloatArray, TableColumnPercentHints) \
  X(THtmlLayoutTableGridSlots, TableGridSlots) \
  X(THtmlLayoutRuns, Runs) \
  X(QStringList, Cells) \
  X(THtmlLayoutCells, CellItems) \
  X(QString, MetaText) \
  X(QString, MetaUrl) \
  X(QString, NestedHtml) \
  X(QString, BackgroundImageUrl) \
  X(THtmlLinearGradientStops, LinearGradientStops) \
  X(QString, FontFamily) \
  X(QString, ListMarkerText) \
  X(QString, SourceNodePath) \
  X(QString, ParentNodePath) \
  X(QString, FormattingContextPath) \
  X(QString, GridTemplateColumnsText) \
  X(QString, GridTemplateRowsText) \
  X(QString, GridTemplateAreasText) \
  X(QString, GridAutoColumnsText) \
  X(QString, GridAutoRowsText) \
  X(QString, GridAreaName) \
  X(uint64_t, SourceNodeId) \
  X(int32_t, Level) \
  X(int32_t, TableRowIndex) \
  X(int32_t, TableRowCount) \
  X(int32_t, TableColumnCount) \
  X(float, TableCellSpacing) \
  X(float, TablePaddingLeft) \
  X(float, TablePaddingTop) \
  X(float, TablePaddingRight) \
  X(float, TablePaddingBottom) \
  X(TAlphaColor, TableBackgroundColor) \
  X(float, TableBorderRadius) \
  X(float, TableHeightPx) \
  X(float, TableMinHeightPx) \
  X(float, NestedLeadingMarginAdjustment) \
  X(float, MetaWidth) \
  X(float, MetaHeight) \
  X(TAlphaColor, BackgroundColor) \
  X(float, LinearGradientAngleDeg) \
  X(TAlphaColor, FontColor) \
  X(TAlphaColor, BorderColor) \
  X(float, BorderWidth) \
  X(THtmlBorderSideWidths, BorderSideWidths) \
  X(THtmlBorderSideColors, BorderSideColors) \
  X(float, PaddingLeft) \
  X(float, PaddingTop) \
  X(float, PaddingRight) \
  X(float, PaddingBottom) \
  X(float, PaddingLeftPercent) \
  X(float, PaddingTopPercent) \
  X(float, PaddingRightPercent) \
  X(float, PaddingBottomPercent) \
  X(float, MarginTop) \
  X(float, MarginBottom) \
  X(float, MarginLeft) \
  X(float, MarginRight) \
  X(float, LineHeight) \
  X(float, LetterSpacing) \
  X(float, FontSize) \
  X(float, BorderRadius) \
  X(THtmlIntrinsicSizeSpec, WidthIntrinsicSize) \
  X(THtmlIntrinsicSizeSpec, MinWidthIntrinsicSize) \
  X(THtmlIntrinsicSizeSpec, MaxWidthIntrinsicSize) \
  X(float, MinWidthPx) \
  X(float, MinWidthPercent) \
  X(float, WidthPx) \
  X(float, WidthPercent) \
  X(float, MaxWidthPx) \
  X(float, MaxWidthPercent) \
  X(THtmlIntrinsicSizeSpec, HeightIntrinsicSize) \
  X(THtmlIntrinsicSizeSpec, MinHeightIntrinsicSize) \
  X(THtmlIntrinsicSizeSpec, MaxHeightIntrinsicSize) \
  X(float, HeightPx) \
  X(float, MinHeightPx) \
  X(float, MaxHeightPx) \
  X(float, AspectRatioWidth) \
  X(float, AspectRatioHeight) \
  X(float, TextIndent) \
  X(float, ListContentInset) \
  X(float, Opacity) \
  X(float, TransformTranslateX) \
  X(float, TransformTranslateY) \
  X(float, TransformScaleX) \
  X(float, TransformScaleY) \
  X(float, TransformRotationDeg) \
  X(float, TransformOriginX) \
  X(float, TransformOriginY) \
  X(float, TransformSkewXDeg) \
  X(float, TransformSkewYDeg) \
  X(float, FilterBlurPx) \
  X(float, FilterBrightness) \
  X(float, FilterGrayscale) \
  X(float, ClipPathInsetTop) \
  X(float, ClipPathInsetRight) \
  X(float, ClipPathInsetBottom) \
  X(float, ClipPathInsetLeft) \
  X(float, BackgroundWidthPercent) \
  X(float, BackgroundHeightPercent) \
  X(float, BackgroundWidthPx) \
  X(float, BackgroundHeightPx) \
  X(float, BackgroundPositionXPercent) \
  X(float, BackgroundPositionYPercent) \
  X(float, BackgroundPositionXPx) \
  X(float, BackgroundPositionYPx) \
  X(float, ObjectPositionXPercent) \
  X(float, ObjectPositionYPercent) \
  X(float, ObjectPositionXPx) \
  X(float, ObjectPositionYPx) \
  X(float, PositionLeftPx) \
  X(float, PositionTopPx) \
  X(float, PositionRightPx) \
  X(float, PositionBottomPx) \
  X(int32_t, ZIndex) \
  X(int32_t, EscapingPositiveZIndex) \
  X(float, FlexGap) \
  X(float, FlexGrow) \
  X(float, FlexShrink) \
  X(THtmlIntrinsicSizeSpec, FlexBasisIntrinsicSize) \
  X(float, FlexBasisPx) \
  X(float, FlexBasisPercent) \
  X(int32_t, FlexOrder) \
  X(float, GridColumnGap) \
  X(float, GridRowGap) \
  X(int32_t, GridColumnStart) \
  X(int32_t, GridColumnEnd) \
  X(int32_t, GridColumnSpan) \
  X(int32_t, GridRowStart) \
  X(int32_t, GridRowEnd) \
  X(int32_t, GridRowSpan) \
  X(THtmlLayoutBlockKind, Kind) \
  X(bool, IsInlineBlock) \
  X(bool, ReplacedIsBlock) \
  X(THtmlLayoutTableSectionKind, TableSectionKind) \
  X(bool, TableLayoutFixed) \
  X(bool, TableIsPresentation) \
  X(bool, PreserveNestedTableMinContent) \
  X(bool, TableBorderCollapse) \
  X(THtmlViewerFormControlKind, FormControlKind) \
  X(bool, HasLinearGradient) \
  X(THtmlLayoutSectionKind, SectionKind) \
  X(THtmlTextAlign, TextAlign) \
  X(THtmlVerticalAlign, VerticalAlign) \
  X(THtmlTextDirectionKind, TextDirection) \
  X(THtmlUnicodeBidiKind, UnicodeBidiKind) \
  X(bool, BorderDashed) \
  X(THtmlBorderEdges, BorderEdges) \
  X(bool, MarginLeftAuto) \
  X(bool, MarginRightAuto) \
  X(bool, PreserveWhitespace) \
  X(bool, PreserveLineBreaks) \
  X(bool, NoWrapText) \
  X(THtmlWordBreakKind, WordBreakKind) \
  X(THtmlOverflowWrapKind, OverflowWrapKind) \
  X(bool, Bold) \
  X(bool, Italic) \
  X(bool, Underline) \
  X(bool, StrikeThrough) \
  X(THtmlTextTransformKind, TextTransform) \
  X(bool, HasShadow) \
  X(THtmlBoxSizingKind, BoxSizingKind) \
  X(bool, HasMaxHeightPx) \
  X(bool, HasAspectRatio) \
  X(bool, OverflowHidden) \
  X(bool, VisibilityHidden) \
  X(bool, HasTransform) \
  X(bool, TransformOriginXIsPercent) \
  X(bool, TransformOriginYIsPercent) \
  X(bool, HasFilter) \
  X(bool, IsolationIsolate) \
  X(bool, HasClipPathInset) \
  X(bool, ClipPathInsetTopIsPercent) \
  X(bool, ClipPathInsetRightIsPercent) \
  X(bool, ClipPathInsetBottomIsPercent) \
  X(bool, ClipPathInsetLeftIsPercent) \
  X(THtmlBackgroundSizeKind, BackgroundSize) \
  X(THtmlBackgroundRepeatKind, BackgroundRepeat) \
  X(bool, BackgroundLayerSpansTable) \
  X(bool, HasBackgroundWidthPercent) \
  X(bool, HasBackgroundHeightPercent) \
  X(THtmlBackgroundPositionKind, BackgroundPositionX) \
  X(THtmlBackgroundPositionKind, BackgroundPositionY) \
  X(bool, HasBackgroundPositionXPercent) \
  X(bool, HasBackgroundPositionYPercent) \
  X(bool, HasBackgroundPositionXPx) \
  X(bool, HasBackgroundPositionYPx) \
  X(THtmlObjectFitKind, ObjectFit) \
  X(THtmlBackgroundPositionKind, ObjectPositionX) \
  X(THtmlBackgroundPositionKind, ObjectPositionY) \
  X(bool, HasObjectPositionXPercent) \
  X(bool, HasObjectPositionYPercent) \
  X(bool, HasObjectPositionXPx) \
  X(bool, HasObjectPositionYPx) \
  X(THtmlFloatKind, FloatKind) \
  X(THtmlClearKind, ClearKind) \
  X(THtmlPositionKind, PositionKind) \
  X(bool, HasPositionLeft) \
  X(bool, HasPositionTop) \
  X(bool, HasPositionRight) \
  X(bool, HasPositionBottom) \
  X(bool, PositionCenterX) \
  X(bool, PositionCenterY) \
  X(bool, HasEscapingPositiveZIndex) \
  X(bool, AllowAdjacentParagraphMarginCollapse) \
  X(bool, EstablishesFormattingContext) \
  X(bool, IsFlexContainer) \
  X(THtmlFlexDirectionKind, FlexDirection) \
  X(THtmlFlexWrapKind, FlexWrap) \
  X(THtmlFlexJustifyKind, FlexJustify) \
  X(THtmlFlexAlignItemsKind, FlexAlignItems) \
  X(bool, FlexBasisStated) \
  X(bool, HasFlexAlignSelf) \
  X(THtmlFlexAlignItemsKind, FlexAlignSelf) \
  X(bool, IsGridContainer) \
  X(THtmlFlexJustifyKind, GridAlignContent) \
  X(THtmlFlexAlignItemsKind, GridJustifyItems) \
  X(THtmlGridAutoFlowKind, GridAutoFlow) \
  X(bool, GridAutoFlowDense) \
  X(bool, GridColumnEndIsSpan) \
  X(bool, GridRowEndIsSpan) \
  X(bool, HasGridJustifySelf) \
  X(THtmlFlexAlignItemsKind, GridJustifySelf)

// noexcept: a fresh block is made in place of a spent one (ResetLayoutBlock).
#define KIV_HTML_LAYOUT_DECLARE_DEFAULT(T, N, D) \
  static T DefaultOf##N() noexcept { return D; }
#define KIV_HTML_LAYOUT_DECLARE_STORED(T, N) T N = DefaultOf##N();

struct THtmlLayoutBlock {
  KIV_HTML_LAYOUT_BLOCK_FIELDS(KIV_HTML_LAYOUT_DECLARE_DEFAULT)
  KIV_HTML_LAYOUT_BLOCK_STORAGE(KIV_HTML_LAYOUT_DECLARE_STORED)
  bool operator==(const THtmlLayoutBlock &) const = default;
};
#define KIV_HTML_LAYOUT_CHECK_STORED(T, N, D) \
  static_assert(std::is_same_v<decltype(THtmlLayoutBlock::N), T>, "stored with the listed type: " #N);
KIV_HTML_LAYOUT_BLOCK_FIELDS(KIV_HTML_LAYOUT_CHECK_STORED)
#define KIV_HTML_LAYOUT_COUNT_LISTED(T, N, D) +1
#define KIV_HTML_LAYOUT_COUNT_STORED(T, N) +1
static_assert((0 KIV_HTML_LAYOUT_BLOCK_FIELDS(KIV_HTML_LAYOUT_COUNT_LISTED)) ==
                  (0 KIV_HTML_LAYOUT_BLOCK_STORAGE(KIV_HTML_LAYOUT_COUNT_STORED)),
              "the block's storage lists each field once");
// Nothing pads between the fields (the sum of their sizes, rounded to the record's alignment).
#define KIV_HTML_LAYOUT_SIZE_STORED(T, N) +sizeof(T)
static_assert(sizeof(THtmlLayoutBlock) ==
                  ((0 KIV_HTML_LAYOUT_BLOCK_STORAGE(KIV_HTML_LAYOUT_SIZE_STORED)) + alignof(THtmlLayoutBlock) - 1) /
                      alignof(THtmlLayoutBlock) * alignof(THtmlLayoutBlock),
              "the block's storage leaves no padding");
#undef KIV_HTML_LAYOUT_SIZE_STORED
#undef KIV_HTML_LAYOUT_CHECK_STORED
#undef KIV_HTML_LAYOUT_COUNT_LISTED
#undef KIV_HTML_LAYOUT_COUNT_STORED
#undef KIV_HTML_LAYOUT_DECLARE_DEFAULT
#undef KIV_HTML_LAYOUT_DECLARE_STORED
KIV_HTML_LAYOUT_RELOCATABLE(THtmlLayoutBlock, KIV_HTML_LAYOUT_BLOCK_FIELDS)
using THtmlLayoutBlocks = QList<THtmlLayoutBlock>;

#undef KIV_HTML_LAYOUT_DECLARE_FIELD
#undef KIV_HTML_LAYOUT_RELOCATABLE
#undef KIV_HTML_LAYOUT_FIELD_TYPE

// Folds the four percentage paddings into the px paddings (percent of the width, also top and
// bottom); negative paddings become 0; the percentages are 0 afterwards.
void ResolveLayoutCellPercentPadding(THtmlLayoutCell &ACell, float AAvailableWidth);
void ResolveLayoutBlockPercentPadding(THtmlLayoutBlock &ABlock, float AAvailableWidth);
// Horizontal space padding and border add to a content-box width; one border width stands for both sides.
float HorizontalBoxChrome(float APaddingLeft, float APaddingRight, float ABorderWidth);
// Content-box widths to border-box widths; widths of 0 (not set) stay 0.
void AddHorizontalChromeToWidths(float &AMinWidth, float &AWidth, float &AMaxWidth, float APaddingLeft,
                                 float APaddingRight, float ABorderWidth, bool AIsBorderBox);
// The defaults of a fresh block: everything zero or empty, opaque black text, opacity, scales and
// brightness 1, kind mlbParagraph.
void ResetLayoutBlock(THtmlLayoutBlock &ABlock);

// Every field of the record that the resolved style has with the same name and type takes the
// style's value; the other fields keep theirs.
void CopySharedResolvedStyleFields(THtmlLayoutBlock &ABlock, const THtmlResolvedStyle &AStyle);
void CopySharedResolvedStyleFields(THtmlLayoutCell &ACell, const THtmlResolvedStyle &AStyle);
void CopySharedResolvedStyleFields(THtmlLayoutRun &ARun, const THtmlResolvedStyle &AStyle);
// The resolved-style fields a block shares (generated; tests walk it).
const QList<THtmlStyleField> &LayoutBlockSharedStyleFields();
// True when the block's field of that name holds the style's value (false for fields the block lacks).
bool LayoutBlockFieldEqualsStyle(const THtmlLayoutBlock &ABlock, const THtmlResolvedStyle &AStyle, THtmlStyleField AField);

// "Name=value" per field in declaration order (tests and diagnostics).
QStringList DumpLayoutBlock(const THtmlLayoutBlock &ABlock);
QStringList DumpLayoutRun(const THtmlLayoutRun &ARun);
QStringList DumpLayoutCell(const THtmlLayoutCell &ACell);

// Rough memory held by a block with its arrays and texts (the layout cache's byte budget).
int64_t EstimateLayoutBlockBytes(const THtmlLayoutBlock &ABlock);

class THtmlNode;
class THtmlCssStylesheet;
class THtmlComputedStyleMap;
struct THtmlLayoutBuildState;
struct THtmlCellTestMemo;  // kivHtml.LayoutCellTests.h

// Answer of the table width constraints for a node (installed by the walker that owns the
// table rules; unset it answers False with every output zero).
using TResolveTableWidthConstraintsFunc =
    std::function<bool(const THtmlNode *ANode, const THtmlResolvedStyle &AContextStyle, float &AWidthPx,
                       bool &AMarginRightAuto, bool &AMarginLeftAuto, THtmlTextAlign &ATextAlign,
                       float &AMaxWidthPercent, float &AMaxWidthPx, float &AWidthPercent, THtmlLayoutBuildState &AState)>;

// Child positions of already seen parents. The layout asks for the position of a node among its
// siblings for every block and row; a parent's children are indexed once, so 100,000 sibling
// paragraphs cost linear time. Each answer is checked against the tree, so a stale entry (a freed
// tree whose memory was reused) is refilled rather than believed.
class THtmlChildIndexMemo {
public:
  // Position of ANode among its parent's children; -1 without a parent or when it is no child.
  int IndexOf(const THtmlNode *ANode);
  void Clear()
  {
    FIndex.clear();
    for (TLast &l : FLast)
      l = TLast();
  }

private:
  std::unordered_map<const THtmlNode *, int> FIndex;
  // The last answer per parent, in a few slots chosen by the parent's address: the walker asks
  // siblings in order (between them the positions of a block's ancestors), so the next few
  // siblings of the last answer are checked first.
  struct TLast {
    const THtmlNode *Parent = nullptr;
    int Index = -1;
  };
  TLast FLast[8];
};

// A small direct-mapped table of per-node answers: 256 slots chosen by the node's address, a
// newer answer replacing whatever its slot held. The walker's memos keep the answers of the nodes
// it just passed; a document order walk finds a parent's or an ancestor's answer there without a
// hash map's allocations. TSlot has a Node field (null: empty) and defaults for an empty slot.
template <typename TSlot> class THtmlNodeSlotTable {
public:
  TSlot &SlotFor(const void *ANode) { return FSlots[SlotOf(ANode)]; }
  const TSlot &SlotFor(const void *ANode) const { return FSlots[SlotOf(ANode)]; }
  void Clear()
  {
    for (TSlot &s : FSlots)
      s = TSlot();
  }

private:
  static constexpr size_t cSlots = 256;
  TSlot FSlots[cSlots];
  static size_t SlotOf(const void *ANode)
  {
    // Nodes are at least 16-byte aligned; the multiplier spreads neighbours over the slots.
    return size_t((uint64_t(reinterpret_cast<uintptr_t>(ANode)) >> 4) * 0x9E3779B97F4A7C15ull >> 56);
  }
  static_assert(cSlots == 256, "SlotOf keeps the top eight bits");
};

// The editor markup in force at a node: the nearest element at or above it with
// data-kiv-editor-tab="1" (null for none) and whether one at or above it has
// data-kiv-editor-placeholder="1". Every text run asks both; walking to the root each time costs a
// paragraph of n texts n times its depth, and a chain of nested inline elements with a text in
// each quadratic time. Answers of elements are kept in a small table by address and built from
// the parent's answer, so a walk in document order finds the parent's answer just made and reads
// each element's attributes about once. Valid while the trees asked keep their shape and
// attributes: whoever frees or changes a tree while the state lives calls Clear (the walker does
// when it frees a fallback tree), so a node later made at the same address is asked afresh.
class THtmlEditorMarkupMemo {
public:
  struct TAnswer {
    const THtmlNode *TabElement = nullptr;
    bool Placeholder = false;
  };
  TAnswer Of(const THtmlNode *ANode);
  void Clear() { FSlots.Clear(); }

private:
  struct TSlot {
    const THtmlNode *Node = nullptr;
    const THtmlNode *TabElement = nullptr;
    bool Placeholder = false;
  };
  THtmlNodeSlotTable<TSlot> FSlots;
  std::vector<const THtmlNode *> FPath;  // kept, so an answer allocates nothing
};

// Node paths ("tag[i]/tag[i]/...", LayoutNodePath) of nodes asked before. Every block asks its
// own path and its parent element's, every row its table's; built afresh, a path costs a child
// position lookup and a few characters per level, so a document pays its depth again per block.
// Kept by address in a small table, a path is the nearest kept ancestor's extended by the steps
// below it. Valid while the trees asked keep their shape: whoever frees or changes a tree while
// the state lives calls Clear (the walker does when it frees a fallback tree).
class THtmlLayoutPathMemo {
public:
  // The kept path of ANode, or null.
  const QString *Find(const THtmlNode *ANode) const;
  void Keep(const THtmlNode *ANode, const QString &APath);
  void Clear() { FSlots.Clear(); }

private:
  struct TSlot {
    const THtmlNode *Node = nullptr;
    const THtmlNode *Parent = nullptr;
    QString Path;
  };
  THtmlNodeSlotTable<TSlot> FSlots;
};

// A cell that spans further rows: carried into the following rows of its table section as a
// continuation cell at its column.
struct TPendingRowSpan {
  int32_t ColumnIndex = 0;    // 0 .. 95
  int32_t RemainingRows = 0;  // rows still to cover
  THtmlLayoutCell Cell;       // the continuation template
};
using TPendingRowSpans = QList<TPendingRowSpan>;

// The walker's state for one layout: the output, the current block with its runs, what is
// pending for it, the document's style sheet and the width of the current call.
struct THtmlLayoutBuildState {
  THtmlLayoutBlocks Blocks;
  // The node the walker visited last: its place in the published styles' preorder tells how far
  // the walk has come, and the block list grows by what the walk so far promises
  // (MakeRoomForLayoutBlock), not by doubling. Read only while it is alive (the walk's own tree).
  const THtmlNode *WalkNode = nullptr;
  THtmlLayoutRuns Runs;
  THtmlLayoutBlock CurrentBlock;
  THtmlLayoutBlockKind PendingKind = THtmlLayoutBlockKind::mlbParagraph;
  int32_t PendingLevel = 0;
  bool BlockBegun = false;
  bool TextStyleTaken = false;
  THtmlCssStylesheet *Stylesheet = nullptr;
  float AvailableWidth = 0;
  // What the layout entry records for the walk: the body's style once seen, the tree being laid
  // out, its published computed styles and whether the text declares an HTML doctype.
  THtmlResolvedStyle BodyStyle;
  bool BodySeen = false;
  THtmlNode *Root = nullptr;
  const THtmlComputedStyleMap *ComputedStyles = nullptr;
  bool DoctypeHtml = false;
  // Spans still open per table section: the thead, tfoot or tbody element, or the table itself
  // for rows directly under it. A section freed during the walk (a CSS-table fallback tree) must
  // leave this map, or a later node at the same address would inherit its spans.
  std::unordered_map<const THtmlNode *, TPendingRowSpans> PendingRowSpans;
  TResolveTableWidthConstraintsFunc ResolveTableWidthConstraintsHandler;
  // Memos that keep the walk linear on hostile shapes.
  THtmlChildIndexMemo ChildIndexes;
  // Editor tab and placeholder markup above the texts of the runs.
  THtmlEditorMarkupMemo EditorMarkup;
  // Node paths of the blocks, their parents and tables.
  THtmlLayoutPathMemo Paths;
  // Numbers of the items of lists already numbered: item -> (its list, its ordinal).
  std::unordered_map<const THtmlNode *, std::pair<const THtmlNode *, int64_t>> ListOrdinals;
  // Answers of the probes that the walker asks again at every level of a template, kept per node
  // for the run over one dense numbering of the nodes (kivHtml.LayoutNodeIndex.h): the yes/no
  // answers as flags there (compact text, compact multi-column tables, single-column tables,
  // styled rows, column builder classes, images without width, spacer markup, blank block
  // content), the values below in arrays by node number, each with its known flag.
  THtmlLayoutNodeMemo ProbeNodes;
  // Node texts (THtmlProbeFlag::NodeText).
  std::vector<QString> NodeTexts;
  // Capped counts of the template probes, per kind of count (a tag, a class fragment, all
  // elements, elements with a style, ...): the number of matching elements below a node, -1 while
  // not taken; by kind number, then node number. The kinds' numbers are found in a small open
  // table by kind and name (tags folded A-Z), hashed inline: the walker asks a hundred counts of
  // every element, so a general hash map costs more than the answers.
  struct TProbeKindEntry {
    uint32_t Hash = 0;
    uint8_t Kind = 0; // 0: empty
    int32_t Number = -1;
    QString Name;
  };
  std::vector<TProbeKindEntry> DescendantCountKinds;
  int32_t DescendantCountKindsUsed = 0;
  // In front of it, the kinds of names asked before, by where the name's text lies: callers
  // pass the same literals and word lists again and again. A slot answers only for the same kind
  // and an equal name.
  struct TProbeKindRecent {
    const QChar *Data = nullptr;
    uint8_t Kind = 0;
    int32_t Number = -1;
    QString Name;
  };
  std::vector<TProbeKindRecent> DescendantCountRecent;
  std::vector<std::vector<int32_t>> DescendantCounts;
  // Per kind of a tag count: the tag's number in the numbering, as found while the numbering's
  // tag names were at generation Names (0: not looked up); cNoTag when no element has the tag.
  struct TProbeKindTag {
    uint32_t Tag = 0;
    uint32_t Names = 0;
  };
  std::vector<TProbeKindTag> DescendantCountTags;
  // The class id text of elements a class count has looked at (THtmlProbeFlag::ClassIdText).
  std::vector<QString> ClassIdTexts;
  // The scope ancestor of nodes already asked, null for none (THtmlProbeFlag::ScopeAncestor).
  std::vector<THtmlNode *> ScopeAncestors;
  // All text below a node joined as stored, a single child's text shared, not copied
  // (THtmlProbeFlag::JoinedText).
  std::vector<QString> JoinedTexts;
  // Ancestor backgrounds of the wrapper collapse: per element, its style resolved from the
  // default style down the element chain, and the background colour its descendants inherit
  // (the innermost coloured container at or above it; 0 when that one is rounded or none)
  // (THtmlProbeFlag::ContainerBackground).
  struct TContainerBackground {
    std::shared_ptr<const THtmlResolvedStyle> Style;
    TAlphaColor Inherited = 0;
  };
  std::vector<TContainerBackground> ContainerBackgrounds;
  // Content width estimates of the flex fallback, by node number: the style the node was
  // estimated with (null while not estimated) and the estimate before it is narrowed to float.
  // The walker asks every flex item, and each estimate walks the item's subtree and measures the
  // text of every element in it; kept, an element nested in n items is measured once, not n
  // times. Valid for the style sheet, published style map and measurer noted beside them.
  struct TContentWidthEstimate {
    std::shared_ptr<const THtmlResolvedStyle> Style;
    double Width = 0;
  };
  std::vector<TContentWidthEstimate> ContentWidths;
  const void *ContentWidthsSheet = nullptr;
  const void *ContentWidthsStyleMap = nullptr;
  std::shared_ptr<const void> ContentWidthsMeasurer;
  // Visible-content classification of children per parent, node answers of the cell tests and
  // table box hints (kivHtml.LayoutCellTests.h; created on first use by CellTestMemo).
  std::shared_ptr<THtmlCellTestMemo> CellTests;
};

// The table width constraints of the node's nearest table (see TResolveTableWidthConstraintsFunc).
bool ResolveTableWidthConstraints(const THtmlNode *ANode, const THtmlResolvedStyle &AContextStyle, float &AWidthPx,
                                  bool &AMarginRightAuto, bool &AMarginLeftAuto, THtmlTextAlign &ATextAlign,
                                  float &AMaxWidthPercent, float &AMaxWidthPx, float &AWidthPercent,
                                  THtmlLayoutBuildState &AState);

} // namespace kivHtml
