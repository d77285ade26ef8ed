#pragma once
// The scene of the HTML viewer: a flat list of paint items (text blocks, rules, images, table rows
// and groups, containers) built from the layout blocks, plus the fragment tree, layout objects,
// paint chunks, stacking contexts and the clip, effect and transform property nodes derived from
// the items for ordering, clipping and hit testing. Plain value records owned by the scene; an
// index field names an entry of the scene's list of that record type and holds -1 for none.
//
// Every record and every enumeration is declared once as a list in its contractual order.
// Declaration, defaults, equality, the field visitor, the field names and the test dump are all
// generated from these lists, and the scene dump's JSON writer walks the same visitor, so a field
// added to a list appears everywhere at once. The enumerations' ordinals are fixed: the dump and
// the painters use them.
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "html/css/kivHtml.ResolvedStyle.h"
#include "html/dom/uHtmlViewerForms.h"
#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/layout/kivHtml.RareFields.h"
#include "html/text/kivHtml.TableRowHeights.h"
#include "html/text/kivHtml.TextModel.h"

namespace kivHtml {

// ---------------------------------------------------------------------------------------------
// Small value types

// A point of the layout's float geometry (pixels, y grows downwards).
struct TPointF {
  float X = 0;
  float Y = 0;
  bool operator==(const TPointF &) const = default;
};

// The font styles as one byte: bold 1, italic 2, underline 4, strike-out 8 (KHtmlFont* of the
// text model), the same byte the text tokens carry.
using TFontStyles = uint8_t;
inline constexpr TFontStyles KHtmlFontStylesNone = 0;

// A 3 x 3 matrix of floats in row-vector form (a point (x, y, 1) times the matrix), the layout of
// QTransform: m31, m32 are the translation. A fresh matrix is the identity.
struct TMatrix {
  float m11 = 1, m12 = 0, m13 = 0;
  float m21 = 0, m22 = 1, m23 = 0;
  float m31 = 0, m32 = 0, m33 = 1;
  bool operator==(const TMatrix &) const = default;
  static TMatrix Identity() { return TMatrix(); }
  QTransform ToQTransform() const
  {
    return QTransform(qreal(m11), qreal(m12), qreal(m13), qreal(m21), qreal(m22), qreal(m23), qreal(m31), qreal(m32),
                      qreal(m33));
  }
  static TMatrix FromQTransform(const QTransform &ATransform)
  {
    TMatrix r;
    r.m11 = float(ATransform.m11()); r.m12 = float(ATransform.m12()); r.m13 = float(ATransform.m13());
    r.m21 = float(ATransform.m21()); r.m22 = float(ATransform.m22()); r.m23 = float(ATransform.m23());
    r.m31 = float(ATransform.m31()); r.m32 = float(ATransform.m32()); r.m33 = float(ATransform.m33());
    return r;
  }
};

using THtmlRectFList = QList<TRectF>;
using THtmlIntegerList = QList<int32_t>;

// ---------------------------------------------------------------------------------------------
// Enumerations: X(value) in ordinal order.

#define KIV_HTML_PAINT_ITEM_KIND_VALUES(X) X(mpiText) X(mpiRule) X(mpiImage) X(mpiTableRow) X(mpiTableGroup) X(mpiContainer)
#define KIV_HTML_LAYOUT_FRAGMENT_KIND_VALUES(X) \
  X(mlfBlock) X(mlfTextToken) X(mlfImage) X(mlfTableRow) X(mlfTableCell) X(mlfContainer)
#define KIV_HTML_LAYOUT_OBJECT_KIND_VALUES(X) X(mloBlock) X(mloImage) X(mloTableRow) X(mloContainer)
#define KIV_HTML_PAINT_CHUNK_KIND_VALUES(X) X(mpcNormalFlow) X(mpcFloat) X(mpcPositioned) X(mpcStackingContext)
#define KIV_HTML_STACKING_CONTEXT_PHASE_VALUES(X) \
  X(mscpNegativeZ) X(mscpInFlow) X(mscpFloat) X(mscpPositionedAuto) X(mscpPositiveZ)

// The document lifecycle the viewer steps through, and what a layout fragment still needs redone.
#define KIV_HTML_DOCUMENT_LIFECYCLE_PHASE_VALUES(X) \
  X(hdlpIdle) X(hdlpDomReady) X(hdlpPreloadScan) X(hdlpStyle) X(hdlpLayout) X(hdlpPrePaint) X(hdlpPaint) \
  X(hdlpComposite) X(hdlpComplete)
#define KIV_HTML_DOCUMENT_DIRTY_FLAG_VALUES(X) X(hddfStyle) X(hddfLayout) X(hddfPrePaint) X(hddfPaint) X(hddfComposite)

#define KIV_HTML_SCENE_ENUM_VALUE(V) V,
enum class THtmlPaintItemKind : uint8_t { KIV_HTML_PAINT_ITEM_KIND_VALUES(KIV_HTML_SCENE_ENUM_VALUE) };
enum class THtmlLayoutFragmentKind : uint8_t { KIV_HTML_LAYOUT_FRAGMENT_KIND_VALUES(KIV_HTML_SCENE_ENUM_VALUE) };
enum class THtmlLayoutObjectKind : uint8_t { KIV_HTML_LAYOUT_OBJECT_KIND_VALUES(KIV_HTML_SCENE_ENUM_VALUE) };
enum class THtmlPaintChunkKind : uint8_t { KIV_HTML_PAINT_CHUNK_KIND_VALUES(KIV_HTML_SCENE_ENUM_VALUE) };
enum class THtmlStackingContextPhase : uint8_t { KIV_HTML_STACKING_CONTEXT_PHASE_VALUES(KIV_HTML_SCENE_ENUM_VALUE) };
enum class THtmlDocumentLifecyclePhase : uint8_t { KIV_HTML_DOCUMENT_LIFECYCLE_PHASE_VALUES(KIV_HTML_SCENE_ENUM_VALUE) };
enum class THtmlDocumentDirtyFlag : uint8_t { KIV_HTML_DOCUMENT_DIRTY_FLAG_VALUES(KIV_HTML_SCENE_ENUM_VALUE) };
#undef KIV_HTML_SCENE_ENUM_VALUE

// A set of dirty flags, one bit per flag ordinal (style 1, layout 2, prepaint 4, paint 8,
// composite 16). The viewer keeps one set per layout fragment, in fragment order.
struct THtmlDocumentDirtyFlags {
  uint8_t Bits = 0;
  static constexpr uint8_t Bit(THtmlDocumentDirtyFlag AFlag) { return uint8_t(1u << unsigned(AFlag)); }
  constexpr THtmlDocumentDirtyFlags() = default;
  constexpr THtmlDocumentDirtyFlags(std::initializer_list<THtmlDocumentDirtyFlag> AFlags)
  {
    for (THtmlDocumentDirtyFlag f : AFlags)
      Bits = uint8_t(Bits | Bit(f));
  }
  constexpr bool Contains(THtmlDocumentDirtyFlag AFlag) const { return (Bits & Bit(AFlag)) != 0; }
  constexpr void Include(THtmlDocumentDirtyFlag AFlag) { Bits = uint8_t(Bits | Bit(AFlag)); }
  constexpr void Exclude(THtmlDocumentDirtyFlag AFlag) { Bits = uint8_t(Bits & ~Bit(AFlag)); }
  constexpr bool IsEmpty() const { return Bits == 0; }
  bool operator==(const THtmlDocumentDirtyFlags &) const = default;
};
using THtmlDocumentDirtyFlagsList = QList<THtmlDocumentDirtyFlags>;

// The value's name as declared ("mpiText"); empty for an ordinal outside the enumeration.
QString SceneEnumName(THtmlPaintItemKind AValue);
QString SceneEnumName(THtmlLayoutFragmentKind AValue);
QString SceneEnumName(THtmlLayoutObjectKind AValue);
QString SceneEnumName(THtmlPaintChunkKind AValue);
QString SceneEnumName(THtmlStackingContextPhase AValue);
QString SceneEnumName(THtmlDocumentLifecyclePhase AValue);
QString SceneEnumName(THtmlDocumentDirtyFlag AValue);
// All names in ordinal order.
QStringList SceneEnumNames(THtmlPaintItemKind);
QStringList SceneEnumNames(THtmlLayoutFragmentKind);
QStringList SceneEnumNames(THtmlLayoutObjectKind);
QStringList SceneEnumNames(THtmlPaintChunkKind);
QStringList SceneEnumNames(THtmlStackingContextPhase);
QStringList SceneEnumNames(THtmlDocumentLifecyclePhase);
QStringList SceneEnumNames(THtmlDocumentDirtyFlag);

// ---------------------------------------------------------------------------------------------
// Records: X(type, name, value of a fresh record), in the record's order. Index fields start at
// -1 (none); opacity, scales and brightness at 1 and matrices at the identity, so a fresh record
// paints unchanged.

// One table row as painted; copied from the row's layout block.
#define KIV_HTML_PAINT_TABLE_ROW_FIELDS(X) \
  X(TAlphaColor, BackgroundColor, 0u) \
  X(QString, BackgroundImageKey, QString()) \
  X(TAlphaColor, BorderColor, 0u) \
  X(float, BorderWidth, 0.0f) \
  X(float, BorderRadius, 0.0f) \
  X(bool, HasShadow, false) \
  X(THtmlPositionKind, PositionKind, THtmlPositionKind()) \
  X(int32_t, ZIndex, 0) \
  X(THtmlLayoutSectionKind, SectionKind, THtmlLayoutSectionKind()) \
  X(bool, TableIsPresentation, false) \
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
  X(float, BackgroundPositionYPx, 0.0f)

// Per-cell grid data of a table paint item (same index as the cell). A fresh meta belongs to no
// row, column or cell (-1) and spans one slot.
#define KIV_HTML_PAINT_TABLE_CELL_META_FIELDS(X) \
  X(int32_t, RowIndex, -1) \
  X(int32_t, LastRowIndex, -1) \
  X(int32_t, ColumnIndex, -1) \
  X(int32_t, CellIndex, -1) \
  X(int32_t, ColSpan, 1) \
  X(int32_t, RowSpan, 1) \
  X(TRectF, Rect, TRectF()) \
  X(QString, TextSnippet, QString()) \
  X(int32_t, NestedHtmlLength, 0) \
  X(QString, ImageUrl, QString()) \
  X(bool, IsSpanContinuation, false) \
  X(bool, HasTextBreakToken, false) \
  X(THtmlTextLayoutBreakToken, TextBreakToken, THtmlTextLayoutBreakToken()) \
  X(bool, HasClippedText, false) \
  X(QString, ContentResumeSignature, QString())

// How a table's width was solved (carried for the scene dump).
#define KIV_HTML_PAINT_TABLE_SOLVER_TRACE_FIELDS(X) \
  X(QString, TableKey, QString()) \
  X(QString, WidthSource, QString()) \
  X(float, AvailableWidth, 0.0f) \
  X(float, EffectiveBlockWidth, 0.0f) \
  X(float, TableAvailableWidth, 0.0f) \
  X(float, PreferredWidth, 0.0f) \
  X(float, GridMinWidth, 0.0f) \
  X(float, IntrinsicPreferredWidth, 0.0f) \
  X(float, SoftPreferredWidth, 0.0f) \
  X(float, ContentPreferredWidth, 0.0f) \
  X(float, UsedWidth, 0.0f) \
  X(bool, UsedMeasuredHeights, false) \
  X(THtmlFloatArray, RowHeights, THtmlFloatArray()) \
  X(THtmlPaintTableRowSpanAdjustments, RowSpanAdjustments, THtmlPaintTableRowSpanAdjustments())

#define KIV_HTML_SCENE_DECLARE_FIELD(T, N, D) T N = D;

struct THtmlPaintTableRow {
  KIV_HTML_PAINT_TABLE_ROW_FIELDS(KIV_HTML_SCENE_DECLARE_FIELD)
  bool operator==(const THtmlPaintTableRow &) const = default;
};
using THtmlPaintTableRows = QList<THtmlPaintTableRow>;

struct THtmlPaintTableCellMeta {
  KIV_HTML_PAINT_TABLE_CELL_META_FIELDS(KIV_HTML_SCENE_DECLARE_FIELD)
  bool operator==(const THtmlPaintTableCellMeta &) const = default;
};
using THtmlPaintTableCellMetas = QList<THtmlPaintTableCellMeta>;

struct THtmlPaintTableSolverTrace {
  KIV_HTML_PAINT_TABLE_SOLVER_TRACE_FIELDS(KIV_HTML_SCENE_DECLARE_FIELD)
  bool operator==(const THtmlPaintTableSolverTrace &) const = default;
};

// One painted element of the scene.
#define KIV_HTML_PAINT_ITEM_FIELDS(X) \
  X(THtmlPaintItemKind, Kind, THtmlPaintItemKind::mpiText) \
  X(uint64_t, SourceNodeId, 0u) \
  X(int32_t, PaintOrder, 0) \
  X(int32_t, SourceBlockIndex, -1) \
  X(int32_t, SourceBlockCount, 0) \
  X(TRectF, Rect, TRectF()) \
  X(QString, Text, QString()) \
  X(QString, NestedHtml, QString()) \
  X(float, NestedVisualHeight, 0.0f) \
  X(float, NestedContentOffsetY, 0.0f) \
  X(QStringList, Cells, QStringList()) \
  X(THtmlLayoutCells, CellItems, THtmlLayoutCells()) \
  X(THtmlRectFList, CellRects, THtmlRectFList()) \
  X(THtmlIntegerList, CellPaintOrder, THtmlIntegerList()) \
  X(THtmlPaintTableRows, TableRows, THtmlPaintTableRows()) \
  X(THtmlRectFList, TableRowRects, THtmlRectFList()) \
  X(THtmlIntegerList, TableRowPaintOrder, THtmlIntegerList()) \
  X(THtmlFloatArray, TableColumnWidths, THtmlFloatArray()) \
  X(float, TableCellSpacing, 0.0f) \
  X(bool, TableBorderCollapse, false) \
  X(QString, TableKey, QString()) \
  X(THtmlPaintTableCellMetas, TableCells, THtmlPaintTableCellMetas()) \
  X(THtmlPaintTableSolverTrace, TableSolverTrace, THtmlPaintTableSolverTrace()) \
  X(THtmlTextLayoutTokens, TextTokens, THtmlTextLayoutTokens()) \
  X(bool, HasTextBreakToken, false) \
  X(THtmlTextLayoutBreakToken, TextBreakToken, THtmlTextLayoutBreakToken()) \
  X(float, FontSize, 0.0f) \
  X(TFontStyles, FontStyles, KHtmlFontStylesNone) \
  X(QString, FontFamily, QString()) \
  X(TAlphaColor, FontColor, 0xFF000000u) \
  X(bool, StrikeThrough, false) \
  X(TAlphaColor, FillColor, 0u) \
  X(bool, HasLinearGradient, false) \
  X(float, LinearGradientAngleDeg, 0.0f) \
  X(THtmlLinearGradientStops, LinearGradientStops, THtmlLinearGradientStops()) \
  X(QString, BackgroundImageKey, QString()) \
  X(TAlphaColor, StrokeColor, 0u) \
  X(float, StrokeThickness, 0.0f) \
  X(bool, StrokeDashed, false) \
  X(THtmlBorderEdges, StrokeEdges, THtmlBorderEdges(0)) \
  X(THtmlBorderSideWidths, StrokeSideWidths, (THtmlBorderSideWidths{0, 0, 0, 0})) \
  X(THtmlBorderSideColors, StrokeSideColors, (THtmlBorderSideColors{0, 0, 0, 0})) \
  X(float, PaddingLeft, 0.0f) \
  X(float, PaddingTop, 0.0f) \
  X(float, PaddingRight, 0.0f) \
  X(float, PaddingBottom, 0.0f) \
  X(THtmlTextAlign, TextAlign, THtmlTextAlign()) \
  X(THtmlVerticalAlign, VerticalAlign, THtmlVerticalAlign()) \
  X(QString, Url, QString()) \
  X(THtmlViewerFormControlKind, FormControlKind, THtmlViewerFormControlKind()) \
  X(QString, FormControlKey, QString()) \
  X(QString, ImageKey, QString()) \
  X(float, ImageWidthHint, 0.0f) \
  X(float, ImageHeightHint, 0.0f) \
  X(QString, ImageAlt, QString()) \
  X(QString, ImageCaption, QString()) \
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
  X(float, CornerRadius, 0.0f) \
  X(bool, HasShadow, false) \
  X(float, TextIndent, 0.0f) \
  X(bool, OverflowHidden, false) \
  X(bool, VisibilityHidden, false) \
  X(float, Opacity, 1.0f) \
  X(bool, HasLocalClipRect, false) \
  X(TRectF, LocalClipRect, TRectF()) \
  X(bool, IsolationIsolate, false) \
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
  X(THtmlPositionKind, PositionKind, THtmlPositionKind()) \
  X(int32_t, ZIndex, 0) \
  X(bool, HasEscapingPositiveZIndex, false) \
  X(int32_t, EscapingPositiveZIndex, 0)

// The paint properties a fragment and a layout object share, from PaintOrder to FilterGrayscale.
// Those marked E (clip, isolation, transform, filter) are set on the fragments of blocks, items
// and cells only; a fragment keeps them out of line (see THtmlLayoutFragment).
#define KIV_HTML_SCENE_PAINT_PROPERTY_FIELDS(X) KIV_HTML_SCENE_PAINT_PROPERTY_FIELDS_SPLIT(X, X)
#define KIV_HTML_SCENE_PAINT_PROPERTY_FIELDS_SPLIT(X, E) \
  X(int32_t, PaintOrder, 0) \
  X(int32_t, ZIndex, 0) \
  X(THtmlPositionKind, PositionKind, THtmlPositionKind()) \
  E(bool, OverflowHidden, false) \
  E(float, Opacity, 1.0f) \
  E(float, CornerRadius, 0.0f) \
  E(bool, HasLocalClipRect, false) \
  E(TRectF, LocalClipRect, TRectF()) \
  E(bool, IsolationIsolate, false) \
  E(bool, HasTransform, false) \
  E(float, TransformTranslateX, 0.0f) \
  E(float, TransformTranslateY, 0.0f) \
  E(float, TransformScaleX, 1.0f) \
  E(float, TransformScaleY, 1.0f) \
  E(float, TransformRotationDeg, 0.0f) \
  E(float, TransformOriginX, 0.0f) \
  E(float, TransformOriginY, 0.0f) \
  E(bool, TransformOriginXIsPercent, false) \
  E(bool, TransformOriginYIsPercent, false) \
  E(float, TransformSkewXDeg, 0.0f) \
  E(float, TransformSkewYDeg, 0.0f) \
  E(bool, HasFilter, false) \
  E(float, FilterBlurPx, 0.0f) \
  E(float, FilterBrightness, 1.0f) \
  E(float, FilterGrayscale, 0.0f)

// One box of the fragment tree.
#define KIV_HTML_LAYOUT_FRAGMENT_FIELDS(X, E) \
  X(THtmlLayoutFragmentKind, Kind, THtmlLayoutFragmentKind::mlfBlock) \
  X(int32_t, ParentIndex, -1) \
  X(int32_t, ItemIndex, -1) \
  X(TRectF, Bounds, TRectF()) \
  X(int32_t, SourceParagraphIndex, -1) \
  X(int32_t, SourceFragmentIndex, -1) \
  X(int32_t, SourceTextOffset, 0) \
  X(int32_t, SourceTextLength, 0) \
  KIV_HTML_SCENE_PAINT_PROPERTY_FIELDS_SPLIT(X, E) \
  E(bool, HasTextBreakToken, false) \
  E(THtmlTextLayoutBreakToken, TextBreakToken, THtmlTextLayoutBreakToken()) \
  X(QString, ResumeSignature, QString()) \
  X(QString, Text, QString()) \
  E(QString, Url, QString())

// One object that owns fragments.
#define KIV_HTML_LAYOUT_OBJECT_FIELDS(X) \
  X(THtmlLayoutObjectKind, Kind, THtmlLayoutObjectKind::mloBlock) \
  X(int32_t, ParentIndex, -1) \
  X(int32_t, ItemIndex, -1) \
  X(int32_t, RootFragmentIndex, -1) \
  X(int32_t, FragmentTreeNodeIndex, -1) \
  X(THtmlIntegerList, ChildObjectIndexes, THtmlIntegerList()) \
  X(TRectF, Bounds, TRectF()) \
  KIV_HTML_SCENE_PAINT_PROPERTY_FIELDS(X)

#define KIV_HTML_FRAGMENT_TREE_NODE_FIELDS(X) \
  X(int32_t, ParentIndex, -1) \
  X(int32_t, LayoutObjectIndex, -1) \
  X(int32_t, SourceFragmentIndex, -1) \
  X(THtmlIntegerList, ChildNodeIndexes, THtmlIntegerList()) \
  X(TRectF, Bounds, TRectF()) \
  X(THtmlLayoutFragmentKind, Kind, THtmlLayoutFragmentKind::mlfBlock) \
  X(bool, IsLayoutObjectRoot, false)

// A run of items painted together.
#define KIV_HTML_PAINT_CHUNK_FIELDS(X) \
  X(THtmlPaintChunkKind, Kind, THtmlPaintChunkKind::mpcNormalFlow) \
  X(THtmlIntegerList, ItemIndexes, THtmlIntegerList()) \
  X(THtmlIntegerList, FragmentIndexes, THtmlIntegerList()) \
  X(TRectF, Bounds, TRectF()) \
  X(int32_t, PaintOrder, 0) \
  X(int32_t, ZIndex, 0) \
  X(THtmlPositionKind, PositionKind, THtmlPositionKind()) \
  X(bool, OverflowHidden, false) \
  X(bool, IsStackingContext, false) \
  X(int32_t, ContextIndex, -1)

#define KIV_HTML_STACKING_CONTEXT_FIELDS(X) \
  X(int32_t, ParentIndex, -1) \
  X(int32_t, ChunkIndex, -1) \
  X(int32_t, OwnerFragmentIndex, -1) \
  X(int32_t, OwnerLayoutObjectIndex, -1) \
  X(int32_t, OwnerFragmentTreeNodeIndex, -1) \
  X(int32_t, ClipNodeIndex, -1) \
  X(int32_t, EffectNodeIndex, -1) \
  X(int32_t, TransformNodeIndex, -1) \
  X(THtmlIntegerList, ChunkIndexes, THtmlIntegerList()) \
  X(THtmlIntegerList, ChildContextIndexes, THtmlIntegerList()) \
  X(TRectF, Bounds, TRectF()) \
  X(int32_t, PaintOrder, 0) \
  X(int32_t, ZIndex, 0) \
  X(THtmlPositionKind, PositionKind, THtmlPositionKind()) \
  X(THtmlStackingContextPhase, Phase, THtmlStackingContextPhase::mscpNegativeZ) \
  X(bool, IsRoot, false) \
  X(bool, HasClipRect, false) \
  X(TRectF, ClipRect, TRectF()) \
  X(THtmlIntegerList, ClipFragmentIndexes, THtmlIntegerList())

#define KIV_HTML_CLIP_PROPERTY_NODE_FIELDS(X) \
  X(int32_t, ParentIndex, -1) \
  X(int32_t, FragmentIndex, -1) \
  X(bool, HasClipRect, false) \
  X(TRectF, ClipRect, TRectF()) \
  X(bool, HasCombinedClipRect, false) \
  X(TRectF, CombinedClipRect, TRectF()) \
  X(bool, IsRoot, false)

#define KIV_HTML_EFFECT_PROPERTY_NODE_FIELDS(X) \
  X(int32_t, ParentIndex, -1) \
  X(int32_t, FragmentIndex, -1) \
  X(float, LocalOpacity, 1.0f) \
  X(float, CombinedOpacity, 1.0f) \
  X(float, LocalBlurPx, 0.0f) \
  X(float, CombinedBlurPx, 0.0f) \
  X(float, LocalBrightness, 1.0f) \
  X(float, CombinedBrightness, 1.0f) \
  X(float, LocalGrayscale, 0.0f) \
  X(float, CombinedGrayscale, 0.0f) \
  X(bool, IsRoot, false)

#define KIV_HTML_TRANSFORM_PROPERTY_NODE_FIELDS(X) \
  X(int32_t, ParentIndex, -1) \
  X(int32_t, FragmentIndex, -1) \
  X(float, TranslateX, 0.0f) \
  X(float, TranslateY, 0.0f) \
  X(float, ScaleX, 1.0f) \
  X(float, ScaleY, 1.0f) \
  X(float, RotationDeg, 0.0f) \
  X(float, OriginX, 0.0f) \
  X(float, OriginY, 0.0f) \
  X(bool, OriginXIsPercent, false) \
  X(bool, OriginYIsPercent, false) \
  X(float, SkewXDeg, 0.0f) \
  X(float, SkewYDeg, 0.0f) \
  X(TMatrix, LocalMatrix, TMatrix()) \
  X(TMatrix, CombinedMatrix, TMatrix()) \
  X(bool, IsRoot, false) \
  X(bool, IsIdentity, true)

// What the scene shows at a place (text probe: Rect, Text, Url; image probe: Rect, ImageAlt,
// ImageCaption, ImageKey, Url).
#define KIV_HTML_SCENE_PROBE_FIELDS(X) \
  X(TRectF, Rect, TRectF()) \
  X(QString, Text, QString()) \
  X(QString, ImageAlt, QString()) \
  X(QString, ImageCaption, QString()) \
  X(QString, ImageKey, QString()) \
  X(QString, Url, QString())

// One paint layer of the viewer's scene (built by the viewer's layer builder): its place in the
// layer tree and the property trees, what it paints, its clip, its composite effects relative to
// the parent layer and the renderings the viewer keeps of it.
#define KIV_HTML_PAINT_LAYER_FIELDS(X) \
  X(int32_t, ParentLayerIndex, -1) \
  X(int32_t, ContextIndex, -1) \
  X(int32_t, OwnedContextIndex, -1) \
  X(int32_t, ChunkIndex, -1) \
  X(int32_t, ClipNodeIndex, -1) \
  X(int32_t, EffectNodeIndex, -1) \
  X(int32_t, TransformNodeIndex, -1) \
  X(THtmlIntegerList, ChildLayerIndexes, THtmlIntegerList()) \
  X(THtmlIntegerList, ItemIndexes, THtmlIntegerList()) \
  X(THtmlIntegerList, FragmentIndexes, THtmlIntegerList()) \
  X(TRectF, Bounds, TRectF()) \
  X(bool, HasClipRect, false) \
  X(TRectF, ClipRect, TRectF()) \
  X(THtmlIntegerList, ClipFragmentIndexes, THtmlIntegerList()) \
  X(float, CompositeOpacity, 1.0f) \
  X(float, RelativeTransformX, 0.0f) \
  X(float, RelativeTransformY, 0.0f) \
  X(float, RelativeScaleX, 1.0f) \
  X(float, RelativeScaleY, 1.0f) \
  X(float, RelativeRotationDeg, 0.0f) \
  X(TMatrix, RelativeTransformMatrix, TMatrix()) \
  X(float, LocalBlurPx, 0.0f) \
  X(float, LocalBrightness, 1.0f) \
  X(float, LocalGrayscale, 0.0f) \
  X(float, CornerRadius, 0.0f) \
  X(bool, HasRoundedClip, false) \
  X(QImage, Bitmap, QImage()) \
  X(QImage, ViewportBitmap, QImage()) \
  X(TRectF, ViewportBitmapBounds, TRectF()) \
  X(bool, Dirty, false) \
  X(bool, IsStackingContext, false) \
  X(bool, IsGroupLayer, false)

struct THtmlPaintItem {
  KIV_HTML_PAINT_ITEM_FIELDS(KIV_HTML_SCENE_DECLARE_FIELD)
  bool operator==(const THtmlPaintItem &) const = default;
};

} // namespace kivHtml

// A paint item (and the solver trace inside it) is plain fields, implicitly shared strings and
// lists, all of which may move in memory: a growing item list reallocates its block, and the
// paint-order sort moves an item as its bytes, instead of moving a hundred fields one by one.
Q_DECLARE_TYPEINFO(kivHtml::THtmlPaintTableSolverTrace, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(kivHtml::THtmlPaintItem, Q_RELOCATABLE_TYPE);

namespace kivHtml {

// A field that cannot move as bytes (a std::string, an object pointing into itself) must not
// join these records unnoticed.
#define KIV_HTML_SCENE_ASSERT_RELOCATABLE(T, N, D) \
  static_assert(QTypeInfo<T>::isRelocatable, "field " #N " cannot move as bytes");
KIV_HTML_PAINT_TABLE_SOLVER_TRACE_FIELDS(KIV_HTML_SCENE_ASSERT_RELOCATABLE)
KIV_HTML_PAINT_ITEM_FIELDS(KIV_HTML_SCENE_ASSERT_RELOCATABLE)
#undef KIV_HTML_SCENE_ASSERT_RELOCATABLE

using THtmlPaintItems = QList<THtmlPaintItem>;

// Gives the unused tail of a list of relocatable records back in place. QList::squeeze moves
// every record into a fresh block one by one, so for a long list it touches twice the memory
// and holds both blocks at its peak; a list of records that move as bytes can simply be
// reallocated to its size (a large block shrinks where it lies). A shared list is left alone:
// squeezing it would copy it for nothing.
template <typename T> void ShrinkRelocatableList(QList<T> &AList)
{
  static_assert(QTypeInfo<T>::isRelocatable, "only records that move as bytes");
  // The list's one member is its data pointer; a standard-layout object and its first member
  // share their address, which is how the block is reached without a copy.
  static_assert(std::is_standard_layout_v<QList<T>> && sizeof(QList<T>) == sizeof(QArrayDataPointer<T>));
  auto &d = reinterpret_cast<QArrayDataPointer<T> &>(AList);
  if (d.needsDetach() || !d.isMutable())
    return;
  const qsizetype keep = d.freeSpaceAtBegin() + AList.size();
  if (keep == 0 || keep >= d.allocatedCapacity())
    return;
  d->reallocate(keep, QArrayData::KeepSize);
}

// The plan holds a fragment per text token and a tree node per fragment (a quarter of a million
// of each at 1 MB of text): in memory their members sit by kind as the layout token's do (shared
// data, 8-byte, 4-byte values, rectangles, 1-byte values; each kind in the list's order), and a
// fragment keeps the fields marked E in its list (clip, isolation, transform, filter, the break
// token, the link address), which only the fragments of blocks, items, cells and linked words
// set, out of line: read through Extra(), written through EditExtra() (SetLayoutFragmentUrl
// writes the address only where it differs, so an unlinked word keeps the shared group). 112
// bytes a fragment instead of 232 and 56 a node instead of 64. The field lists keep the order for equality, the visitor and the dumps.
#define KIV_HTML_TOKEN_KIND_THtmlLayoutFragmentKind (0, 0, 0, 0, 1)
#define KIV_HTML_TOKEN_KIND_THtmlPositionKind (0, 0, 0, 0, 1)
#define KIV_HTML_TOKEN_KIND_THtmlTextLayoutBreakToken (0, 0, 1, 0, 0)
#define KIV_HTML_TOKEN_KIND_THtmlIntegerList (1, 0, 0, 0, 0)
#define KIV_HTML_SCENE_IGNORE_FIELD(T, N, D)
#define KIV_HTML_SCENE_DECLARE_EXTRA_FIELD(T, N, D) T N = D;

// The fields of a fragment that only blocks, items and cells set, in the fragment list's order.
struct THtmlLayoutFragmentExtra {
  KIV_HTML_LAYOUT_FRAGMENT_FIELDS(KIV_HTML_SCENE_IGNORE_FIELD, KIV_HTML_SCENE_DECLARE_EXTRA_FIELD)
  bool operator==(const THtmlLayoutFragmentExtra &) const = default;
};

struct THtmlLayoutFragment {
  KIV_HTML_LAYOUT_FRAGMENT_FIELDS(KIV_HTML_TOKEN_DECLARE_0, KIV_HTML_SCENE_IGNORE_FIELD)
  THtmlRareFields<THtmlLayoutFragmentExtra> ExtraFields;
  KIV_HTML_LAYOUT_FRAGMENT_FIELDS(KIV_HTML_TOKEN_DECLARE_1, KIV_HTML_SCENE_IGNORE_FIELD)
  KIV_HTML_LAYOUT_FRAGMENT_FIELDS(KIV_HTML_TOKEN_DECLARE_2, KIV_HTML_SCENE_IGNORE_FIELD)
  KIV_HTML_LAYOUT_FRAGMENT_FIELDS(KIV_HTML_TOKEN_DECLARE_3, KIV_HTML_SCENE_IGNORE_FIELD)
  KIV_HTML_LAYOUT_FRAGMENT_FIELDS(KIV_HTML_TOKEN_DECLARE_4, KIV_HTML_SCENE_IGNORE_FIELD)
  // Clip, isolation, transform, filter, break token and link address (their defaults on a text
  // token's fragment).
  const THtmlLayoutFragmentExtra &Extra() const { return ExtraFields.Get(); }
  THtmlLayoutFragmentExtra &EditExtra() { return ExtraFields.Edit(); }
  bool operator==(const THtmlLayoutFragment &) const = default;
};

// The link address of a fragment, written only where it differs from the one it holds.
inline void SetLayoutFragmentUrl(THtmlLayoutFragment &AFragment, const QString &AUrl)
{
  if (AFragment.Extra().Url != AUrl)
    AFragment.EditExtra().Url = AUrl;
}
#undef KIV_HTML_SCENE_DECLARE_EXTRA_FIELD

#define KIV_HTML_SCENE_DECLARE_BY_KIND(RECORD, FIELDS) \
  struct RECORD { \
    FIELDS(KIV_HTML_TOKEN_DECLARE_0) \
    FIELDS(KIV_HTML_TOKEN_DECLARE_1) \
    FIELDS(KIV_HTML_TOKEN_DECLARE_2) \
    FIELDS(KIV_HTML_TOKEN_DECLARE_3) \
    FIELDS(KIV_HTML_TOKEN_DECLARE_4) \
    bool operator==(const RECORD &) const = default; \
  };
KIV_HTML_SCENE_DECLARE_BY_KIND(THtmlFragmentTreeNode, KIV_HTML_FRAGMENT_TREE_NODE_FIELDS)
#undef KIV_HTML_SCENE_DECLARE_BY_KIND
// A type without a kind does not compile; one put in the wrong kind leaves padding and fails here.
#define KIV_HTML_SCENE_SUM(T, N, D) +sizeof(T)
#define KIV_HTML_SCENE_ASSERT_NO_PADDING(RECORD, SUM) \
  static_assert(sizeof(RECORD) == (SUM + alignof(RECORD) - 1) / alignof(RECORD) * alignof(RECORD), \
                "a kind of " #RECORD "'s storage leaves padding");
KIV_HTML_SCENE_ASSERT_NO_PADDING(THtmlLayoutFragment,
                                 (sizeof(THtmlRareFields<THtmlLayoutFragmentExtra>)
                                      KIV_HTML_LAYOUT_FRAGMENT_FIELDS(KIV_HTML_SCENE_SUM, KIV_HTML_SCENE_IGNORE_FIELD)))
KIV_HTML_SCENE_ASSERT_NO_PADDING(THtmlFragmentTreeNode, (0 KIV_HTML_FRAGMENT_TREE_NODE_FIELDS(KIV_HTML_SCENE_SUM)))
#undef KIV_HTML_SCENE_ASSERT_NO_PADDING
#undef KIV_HTML_SCENE_SUM
using THtmlLayoutFragments = QList<THtmlLayoutFragment>;

struct THtmlLayoutObject {
  KIV_HTML_LAYOUT_OBJECT_FIELDS(KIV_HTML_SCENE_DECLARE_FIELD)
  bool operator==(const THtmlLayoutObject &) const = default;
};
using THtmlLayoutObjects = QList<THtmlLayoutObject>;

using THtmlFragmentTreeNodes = QList<THtmlFragmentTreeNode>;

// The clip, isolation, transform and filter fields of a fragment or a layout object by the same
// names, for code that reads both (the dumps).
inline const THtmlLayoutFragmentExtra &PaintExtraOf(const THtmlLayoutFragment &AFragment) { return AFragment.Extra(); }
inline const THtmlLayoutObject &PaintExtraOf(const THtmlLayoutObject &AObject) { return AObject; }

struct THtmlPaintChunk {
  KIV_HTML_PAINT_CHUNK_FIELDS(KIV_HTML_SCENE_DECLARE_FIELD)
  bool operator==(const THtmlPaintChunk &) const = default;
};
using THtmlPaintChunks = QList<THtmlPaintChunk>;

struct THtmlStackingContext {
  KIV_HTML_STACKING_CONTEXT_FIELDS(KIV_HTML_SCENE_DECLARE_FIELD)
  bool operator==(const THtmlStackingContext &) const = default;
};
using THtmlStackingContexts = QList<THtmlStackingContext>;

struct THtmlClipPropertyNode {
  KIV_HTML_CLIP_PROPERTY_NODE_FIELDS(KIV_HTML_SCENE_DECLARE_FIELD)
  bool operator==(const THtmlClipPropertyNode &) const = default;
};
using THtmlClipPropertyNodes = QList<THtmlClipPropertyNode>;

struct THtmlEffectPropertyNode {
  KIV_HTML_EFFECT_PROPERTY_NODE_FIELDS(KIV_HTML_SCENE_DECLARE_FIELD)
  bool operator==(const THtmlEffectPropertyNode &) const = default;
};
using THtmlEffectPropertyNodes = QList<THtmlEffectPropertyNode>;

struct THtmlTransformPropertyNode {
  KIV_HTML_TRANSFORM_PROPERTY_NODE_FIELDS(KIV_HTML_SCENE_DECLARE_FIELD)
  bool operator==(const THtmlTransformPropertyNode &) const = default;
};
using THtmlTransformPropertyNodes = QList<THtmlTransformPropertyNode>;

struct THtmlSceneProbe {
  KIV_HTML_SCENE_PROBE_FIELDS(KIV_HTML_SCENE_DECLARE_FIELD)
  bool operator==(const THtmlSceneProbe &) const = default;
};
using THtmlSceneProbes = QList<THtmlSceneProbe>;

struct THtmlPaintLayer {
  KIV_HTML_PAINT_LAYER_FIELDS(KIV_HTML_SCENE_DECLARE_FIELD)
  bool operator==(const THtmlPaintLayer &) const = default;
};
using THtmlPaintLayers = QList<THtmlPaintLayer>;

#undef KIV_HTML_SCENE_DECLARE_FIELD

// ---------------------------------------------------------------------------------------------
// Field visitor: calls AVisit(const char *name, const field &value) for every field in the
// record's order. The scene dump's JSON writer and the test dump walk records through it.

#define KIV_HTML_SCENE_VISIT_FIELD(T, N, D) AVisit(#N, ARecord.N);
#define KIV_HTML_SCENE_DEFINE_VISITOR(RECORD, FIELDS) \
  template <typename TVisit> void VisitSceneRecordFields(const RECORD &ARecord, TVisit &&AVisit) \
  { \
    FIELDS(KIV_HTML_SCENE_VISIT_FIELD) \
  }
KIV_HTML_SCENE_DEFINE_VISITOR(THtmlPaintTableRow, KIV_HTML_PAINT_TABLE_ROW_FIELDS)
KIV_HTML_SCENE_DEFINE_VISITOR(THtmlPaintTableCellMeta, KIV_HTML_PAINT_TABLE_CELL_META_FIELDS)
KIV_HTML_SCENE_DEFINE_VISITOR(THtmlPaintTableSolverTrace, KIV_HTML_PAINT_TABLE_SOLVER_TRACE_FIELDS)
KIV_HTML_SCENE_DEFINE_VISITOR(THtmlPaintItem, KIV_HTML_PAINT_ITEM_FIELDS)
KIV_HTML_SCENE_DEFINE_VISITOR(THtmlLayoutObject, KIV_HTML_LAYOUT_OBJECT_FIELDS)
KIV_HTML_SCENE_DEFINE_VISITOR(THtmlFragmentTreeNode, KIV_HTML_FRAGMENT_TREE_NODE_FIELDS)
KIV_HTML_SCENE_DEFINE_VISITOR(THtmlPaintChunk, KIV_HTML_PAINT_CHUNK_FIELDS)
KIV_HTML_SCENE_DEFINE_VISITOR(THtmlStackingContext, KIV_HTML_STACKING_CONTEXT_FIELDS)
KIV_HTML_SCENE_DEFINE_VISITOR(THtmlClipPropertyNode, KIV_HTML_CLIP_PROPERTY_NODE_FIELDS)
KIV_HTML_SCENE_DEFINE_VISITOR(THtmlEffectPropertyNode, KIV_HTML_EFFECT_PROPERTY_NODE_FIELDS)
KIV_HTML_SCENE_DEFINE_VISITOR(THtmlTransformPropertyNode, KIV_HTML_TRANSFORM_PROPERTY_NODE_FIELDS)
KIV_HTML_SCENE_DEFINE_VISITOR(THtmlSceneProbe, KIV_HTML_SCENE_PROBE_FIELDS)
KIV_HTML_SCENE_DEFINE_VISITOR(THtmlPaintLayer, KIV_HTML_PAINT_LAYER_FIELDS)
#undef KIV_HTML_SCENE_DEFINE_VISITOR
#define KIV_HTML_SCENE_VISIT_EXTRA_FIELD(T, N, D) AVisit(#N, ARecord.Extra().N);
template <typename TVisit> void VisitSceneRecordFields(const THtmlLayoutFragment &ARecord, TVisit &&AVisit)
{
  KIV_HTML_LAYOUT_FRAGMENT_FIELDS(KIV_HTML_SCENE_VISIT_FIELD, KIV_HTML_SCENE_VISIT_EXTRA_FIELD)
}
#undef KIV_HTML_SCENE_VISIT_EXTRA_FIELD
#undef KIV_HTML_SCENE_VISIT_FIELD

// The field names of a record type in order (tests and the dump's schema checks).
template <typename TRecord> QStringList SceneRecordFieldNames()
{
  QStringList r;
  VisitSceneRecordFields(TRecord(), [&r](const char *AName, const auto &) { r << QString::fromLatin1(AName); });
  return r;
}

// "Name=value" per field in the record's order (tests and diagnostics); nested records in braces,
// arrays in brackets, floats with 9 significant digits, enumerations as ordinals.
QStringList DumpSceneRecord(const THtmlPaintTableRow &ARecord);
QStringList DumpSceneRecord(const THtmlPaintTableCellMeta &ARecord);
QStringList DumpSceneRecord(const THtmlPaintTableSolverTrace &ARecord);
QStringList DumpSceneRecord(const THtmlPaintItem &ARecord);
QStringList DumpSceneRecord(const THtmlLayoutFragment &ARecord);
QStringList DumpSceneRecord(const THtmlLayoutObject &ARecord);
QStringList DumpSceneRecord(const THtmlFragmentTreeNode &ARecord);
QStringList DumpSceneRecord(const THtmlPaintChunk &ARecord);
QStringList DumpSceneRecord(const THtmlStackingContext &ARecord);
QStringList DumpSceneRecord(const THtmlClipPropertyNode &ARecord);
QStringList DumpSceneRecord(const THtmlEffectPropertyNode &ARecord);
QStringList DumpSceneRecord(const THtmlTransformPropertyNode &ARecord);
QStringList DumpSceneRecord(const THtmlSceneProbe &ARecord);
// Bitmaps are written as their size ("WxH") or "null".
QStringList DumpSceneRecord(const THtmlPaintLayer &ARecord);

} // namespace kivHtml
