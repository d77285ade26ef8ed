/*
 * Turns enumeration values into their declared names and scene records into "Name=value" texts.
 * DumpSceneRecord hands a record to SceneModelDump, whose visitor callback passes each field to
 * the SceneModelValueText overload for its type. A nested record goes back through
 * DumpSceneRecord, so the recursion ends at plain values. The helpers keep no state, but their
 * order matters: a value overload has to be declared before the templates that call it for their
 * elements.
 */
#include "html/scene/kivHtml.SceneModel.h"

#include <QStringList>

#include <array>
#include <type_traits>

namespace kivHtml {

namespace {

// Names of one enumeration, generated from its value list.
#define KIV_SCENE_MODEL_ENUM_NAME(V) QStringLiteral(#V),
// The enumeration is declared from this same list, so a name's position equals its ordinal:
// mpiTableRow is 3 in both. The comma the helper macro leaves after the last name is legal in a
// braced list.
QStringList SceneModelPaintItemKindNames() { return {KIV_HTML_PAINT_ITEM_KIND_VALUES(KIV_SCENE_MODEL_ENUM_NAME)}; }
QStringList SceneModelFragmentKindNames() { return {KIV_HTML_LAYOUT_FRAGMENT_KIND_VALUES(KIV_SCENE_MODEL_ENUM_NAME)}; }
QStringList SceneModelObjectKindNames() { return {KIV_HTML_LAYOUT_OBJECT_KIND_VALUES(KIV_SCENE_MODEL_ENUM_NAME)}; }
QStringList SceneModelChunkKindNames() { return {KIV_HTML_PAINT_CHUNK_KIND_VALUES(KIV_SCENE_MODEL_ENUM_NAME)}; }
QStringList SceneModelPhaseNames() { return {KIV_HTML_STACKING_CONTEXT_PHASE_VALUES(KIV_SCENE_MODEL_ENUM_NAME)}; }
QStringList SceneModelLifecycleNames() { return {KIV_HTML_DOCUMENT_LIFECYCLE_PHASE_VALUES(KIV_SCENE_MODEL_ENUM_NAME)}; }
QStringList SceneModelDirtyFlagNames() { return {KIV_HTML_DOCUMENT_DIRTY_FLAG_VALUES(KIV_SCENE_MODEL_ENUM_NAME)}; }
#undef KIV_SCENE_MODEL_ENUM_NAME

QString SceneModelNameAt(const QStringList &ANames, int AOrdinal)
{
  // Both ends are checked because a cast can give an enumeration a value it does not declare: with
  // six paint item kinds, ordinal 5 is the last name and 6 yields an empty string.
  return AOrdinal >= 0 && AOrdinal < ANames.size() ? ANames.at(AOrdinal) : QString();
}

// Value texts of the test dump.
QString SceneModelValueText(const QString &AValue) { return AValue; }
QString SceneModelValueText(bool AValue) { return AValue ? QStringLiteral("1") : QStringLiteral("0"); }
QString SceneModelValueText(uint8_t AValue) { return QString::number(AValue); }
QString SceneModelValueText(int32_t AValue) { return QString::number(AValue); }
QString SceneModelValueText(uint32_t AValue) { return QString::number(AValue); }
QString SceneModelValueText(uint64_t AValue) { return QString::number(AValue); }
// Nine significant digits are enough to tell any two different finite floats apart, so a change in
// the last bit shows in the dump: 0.1f prints as 0.100000001, while 1 stays "1".
QString SceneModelValueText(float AValue) { return QString::number(double(AValue), 'g', 9); }
// Scoped enumerations do not convert to int by themselves, so this overload casts them; the dump
// therefore shows 3 where SceneEnumName would give mpiTableRow.
template <typename E> requires std::is_enum_v<E> QString SceneModelValueText(E AValue)
{
  return QString::number(static_cast<int>(AValue));
}
QString SceneModelValueText(const TRectF &AValue)
{
  return QStringLiteral("(%1,%2,%3,%4)")
      .arg(SceneModelValueText(AValue.Left), SceneModelValueText(AValue.Top), SceneModelValueText(AValue.Right),
           SceneModelValueText(AValue.Bottom));
}
QString SceneModelValueText(const TMatrix &AValue)
{
  // Row by row, which puts the translation at the seventh and eighth place; the identity prints as
  // [1,0,0,0,1,0,0,0,1].
  const std::array<float, 9> m = {AValue.m11, AValue.m12, AValue.m13, AValue.m21, AValue.m22,
                                  AValue.m23, AValue.m31, AValue.m32, AValue.m33};
  QStringList parts;
  for (float v : m)
    parts << SceneModelValueText(v);
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}
template <typename T, size_t K> QString SceneModelValueText(const std::array<T, K> &AValue)
{
  QStringList parts;
  for (const T &v : AValue)
    parts << SceneModelValueText(v);
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}
QString SceneModelValueText(const QImage &AValue)
{
  // Only the size is compared through the dump: two bitmaps of 640 by 480 both print as 640x480,
  // whatever their pixels hold.
  return AValue.isNull() ? QStringLiteral("null") : QStringLiteral("%1x%2").arg(AValue.width()).arg(AValue.height());
}
QString SceneModelValueText(const THtmlLinearGradientStop &AValue)
{
  return SceneModelValueText(uint32_t(AValue.Color)) + QLatin1Char('@') + SceneModelValueText(AValue.Offset);
}
QString SceneModelValueText(const THtmlLayoutCell &AValue)
{
  // Fields inside braces are joined with semicolons and list elements with commas, which keeps the
  // two levels apart when cells stand in a list.
  return QLatin1Char('{') + DumpLayoutCell(AValue).join(QLatin1Char(';')) + QLatin1Char('}');
}
QString SceneModelValueText(const THtmlTextLayoutToken &AValue)
{
  return QLatin1Char('{') + DumpTextLayoutToken(AValue).join(QLatin1Char(';')) + QLatin1Char('}');
}
QString SceneModelValueText(const THtmlTextLayoutBreakToken &AValue)
{
  return QLatin1Char('{') + DumpTextLayoutBreakToken(AValue).join(QLatin1Char(';')) + QLatin1Char('}');
}
QString SceneModelValueText(const THtmlPaintTableRowSpanAdjustment &AValue)
{
  // The names are spelled out here, not taken from a field list, so a field added to this struct
  // appears in the dump only once it is added here too. Passing all six texts to one arg call
  // fills the places in a single pass, so a "%1" inside DistributionMode would not be replaced.
  return QStringLiteral("{StartRow=%1;SpanRows=%2;DesiredHeight=%3;CurrentSpanHeight=%4;AddedHeight=%5;DistributionMode=%6}")
      .arg(SceneModelValueText(AValue.StartRow), SceneModelValueText(AValue.SpanRows),
           SceneModelValueText(AValue.DesiredHeight), SceneModelValueText(AValue.CurrentSpanHeight),
           SceneModelValueText(AValue.AddedHeight), AValue.DistributionMode);
}
// Nested scene records (rows, metas, the solver trace) through their own dump.
template <typename R> requires requires(const R &r) { DumpSceneRecord(r); }
// Takes part only for types that DumpSceneRecord accepts, so adding an overload there is enough to
// make a record usable as a field or list element.
QString SceneModelValueText(const R &AValue)
{
  return QLatin1Char('{') + DumpSceneRecord(AValue).join(QLatin1Char(';')) + QLatin1Char('}');
}
// Stays below the element overloads: a call inside a template finds earlier declarations by
// ordinary lookup, and argument-dependent lookup does not reach into the unnamed namespace for
// later ones. String lists come through here as well.
template <typename T> QString SceneModelValueText(const QList<T> &AValue)
{
  QStringList parts;
  for (const T &v : AValue)
    parts << SceneModelValueText(v);
  return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

template <typename R> QStringList SceneModelDump(const R &ARecord)
{
  QStringList r;
  // The generic callback is instantiated per field type, which picks the value overload at compile
  // time. For a layout fragment the visitor reads the out-of-line fields through Extra(), so the
  // texts follow the field list and not the memory order.
  VisitSceneRecordFields(ARecord, [&r](const char *AName, const auto &AValue) {
    // Plus binds tighter than <<, so each field adds one entry; a fresh paint chunk ends with
    // "ContextIndex=-1".
    r << QString::fromLatin1(AName) + QLatin1Char('=') + SceneModelValueText(AValue);
  });
  return r;
}

} // namespace

// Each call builds the whole name list to pick one entry, so a loop over many values does better
// to fetch SceneEnumNames once and index it by ordinal.
QString SceneEnumName(THtmlPaintItemKind AValue) { return SceneModelNameAt(SceneModelPaintItemKindNames(), int(AValue)); }
QString SceneEnumName(THtmlLayoutFragmentKind AValue) { return SceneModelNameAt(SceneModelFragmentKindNames(), int(AValue)); }
QString SceneEnumName(THtmlLayoutObjectKind AValue) { return SceneModelNameAt(SceneModelObjectKindNames(), int(AValue)); }
QString SceneEnumName(THtmlPaintChunkKind AValue) { return SceneModelNameAt(SceneModelChunkKindNames(), int(AValue)); }
QString SceneEnumName(THtmlStackingContextPhase AValue) { return SceneModelNameAt(SceneModelPhaseNames(), int(AValue)); }
QString SceneEnumName(THtmlDocumentLifecyclePhase AValue) { return SceneModelNameAt(SceneModelLifecycleNames(), int(AValue)); }
QString SceneEnumName(THtmlDocumentDirtyFlag AValue) { return SceneModelNameAt(SceneModelDirtyFlagNames(), int(AValue)); }
// The argument only selects the overload and its value is ignored, so a default-constructed
// enumeration will do.
QStringList SceneEnumNames(THtmlDocumentLifecyclePhase) { return SceneModelLifecycleNames(); }
QStringList SceneEnumNames(THtmlDocumentDirtyFlag) { return SceneModelDirtyFlagNames(); }
QStringList SceneEnumNames(THtmlPaintItemKind) { return SceneModelPaintItemKindNames(); }
QStringList SceneEnumNames(THtmlLayoutFragmentKind) { return SceneModelFragmentKindNames(); }
QStringList SceneEnumNames(THtmlLayoutObjectKind) { return SceneModelObjectKindNames(); }
QStringList SceneEnumNames(THtmlPaintChunkKind) { return SceneModelChunkKindNames(); }
QStringList SceneEnumNames(THtmlStackingContextPhase) { return SceneModelPhaseNames(); }

// One plain overload per record type, since the template behind them is local to this file. A new
// record needs its visitor, a declaration in the header and a line here.
QStringList DumpSceneRecord(const THtmlPaintTableRow &ARecord) { return SceneModelDump(ARecord); }
QStringList DumpSceneRecord(const THtmlPaintTableCellMeta &ARecord) { return SceneModelDump(ARecord); }
QStringList DumpSceneRecord(const THtmlPaintTableSolverTrace &ARecord) { return SceneModelDump(ARecord); }
QStringList DumpSceneRecord(const THtmlPaintItem &ARecord) { return SceneModelDump(ARecord); }
QStringList DumpSceneRecord(const THtmlLayoutFragment &ARecord) { return SceneModelDump(ARecord); }
QStringList DumpSceneRecord(const THtmlLayoutObject &ARecord) { return SceneModelDump(ARecord); }
QStringList DumpSceneRecord(const THtmlFragmentTreeNode &ARecord) { return SceneModelDump(ARecord); }
QStringList DumpSceneRecord(const THtmlPaintChunk &ARecord) { return SceneModelDump(ARecord); }
QStringList DumpSceneRecord(const THtmlStackingContext &ARecord) { return SceneModelDump(ARecord); }
QStringList DumpSceneRecord(const THtmlClipPropertyNode &ARecord) { return SceneModelDump(ARecord); }
QStringList DumpSceneRecord(const THtmlEffectPropertyNode &ARecord) { return SceneModelDump(ARecord); }
QStringList DumpSceneRecord(const THtmlTransformPropertyNode &ARecord) { return SceneModelDump(ARecord); }
QStringList DumpSceneRecord(const THtmlSceneProbe &ARecord) { return SceneModelDump(ARecord); }
QStringList DumpSceneRecord(const THtmlPaintLayer &ARecord) { return SceneModelDump(ARecord); }

} // namespace kivHtml
