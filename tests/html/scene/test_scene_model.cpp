// The scene records: every field list in its contractual order, -1 in every index field of a
// fresh record, equality and the dump reacting to each single field, the enumerations' fixed
// ordinals and names, the matrix's QTransform form and the one-byte font styles.
#include <gtest/gtest.h>

#include <QImage>
#include <QPointF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <cmath>
#include <cstring>
#include <type_traits>

#include "html/scene/kivHtml.SceneModel.h"

using namespace kivHtml;

namespace {

// Empty parts are skipped because the paint property list ends in a space; without that, a list
// ending with those properties would gain an empty last word.
QStringList SceneModelTestWords(const char *AWords) { return QString::fromLatin1(AWords).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

// The paint properties fragments and layout objects share, from PaintOrder to FilterGrayscale.
const char *const SceneModelTestPaintProperties =
    "PaintOrder ZIndex PositionKind OverflowHidden Opacity CornerRadius HasLocalClipRect LocalClipRect IsolationIsolate "
    "HasTransform TransformTranslateX TransformTranslateY TransformScaleX TransformScaleY TransformRotationDeg TransformOriginX "
    "TransformOriginY TransformOriginXIsPercent TransformOriginYIsPercent TransformSkewXDeg TransformSkewYDeg HasFilter "
    "FilterBlurPx FilterBrightness FilterGrayscale ";

// Adjacent literals are joined without a separator, so each line but the last must end in a space,
// or two field names would merge into one word.
const char *const SceneModelTestPaintItem =
    "Kind SourceNodeId PaintOrder SourceBlockIndex SourceBlockCount Rect Text NestedHtml NestedVisualHeight "
    "NestedContentOffsetY Cells CellItems CellRects CellPaintOrder TableRows TableRowRects TableRowPaintOrder "
    "TableColumnWidths TableCellSpacing TableBorderCollapse TableKey TableCells TableSolverTrace TextTokens "
    "HasTextBreakToken TextBreakToken FontSize FontStyles FontFamily FontColor StrikeThrough FillColor HasLinearGradient "
    "LinearGradientAngleDeg LinearGradientStops BackgroundImageKey StrokeColor StrokeThickness StrokeDashed StrokeEdges "
    "StrokeSideWidths StrokeSideColors PaddingLeft PaddingTop PaddingRight PaddingBottom TextAlign VerticalAlign Url "
    "FormControlKind FormControlKey ImageKey ImageWidthHint ImageHeightHint ImageAlt ImageCaption ObjectFit ObjectPositionX "
    "ObjectPositionY HasObjectPositionXPercent HasObjectPositionYPercent HasObjectPositionXPx HasObjectPositionYPx "
    "ObjectPositionXPercent ObjectPositionYPercent ObjectPositionXPx ObjectPositionYPx CornerRadius HasShadow TextIndent "
    "OverflowHidden VisibilityHidden Opacity HasLocalClipRect LocalClipRect IsolationIsolate HasTransform "
    "TransformTranslateX TransformTranslateY TransformScaleX TransformScaleY TransformRotationDeg TransformOriginX "
    "TransformOriginY TransformOriginXIsPercent TransformOriginYIsPercent TransformSkewXDeg TransformSkewYDeg HasFilter "
    "FilterBlurPx FilterBrightness FilterGrayscale BackgroundSize BackgroundRepeat HasBackgroundWidthPercent "
    "HasBackgroundHeightPercent BackgroundWidthPercent BackgroundHeightPercent BackgroundWidthPx BackgroundHeightPx "
    "BackgroundPositionX BackgroundPositionY HasBackgroundPositionXPercent HasBackgroundPositionYPercent "
    "HasBackgroundPositionXPx HasBackgroundPositionYPx BackgroundPositionXPercent BackgroundPositionYPercent "
    "BackgroundPositionXPx BackgroundPositionYPx FloatKind PositionKind ZIndex HasEscapingPositiveZIndex "
    "EscapingPositiveZIndex";

// The order matters here as well as the names: the test compares this text with the joined field
// names of the record, word for word.
const char *const SceneModelTestTableRow =
    "BackgroundColor BackgroundImageKey BorderColor BorderWidth BorderRadius HasShadow PositionKind ZIndex SectionKind "
    "TableIsPresentation BackgroundSize BackgroundRepeat BackgroundLayerSpansTable HasBackgroundWidthPercent "
    "HasBackgroundHeightPercent BackgroundWidthPercent BackgroundHeightPercent BackgroundWidthPx BackgroundHeightPx "
    "BackgroundPositionX BackgroundPositionY HasBackgroundPositionXPercent HasBackgroundPositionYPercent "
    "HasBackgroundPositionXPx HasBackgroundPositionYPx BackgroundPositionXPercent BackgroundPositionYPercent "
    "BackgroundPositionXPx BackgroundPositionYPx";

// Changes a value of any field type to another value of that type.
template <typename T> void SceneModelTestMutate(T &AValue)
{
  // The branches are tried from the top, and bool must come before the integral case because it is
  // an integral type: true + 3 converted back to bool is true again, so nothing would change.
  // Enumerations go from 0 to 1 and from anything else to 0, so the result always differs. An
  // index of -1 becomes 2.
  if constexpr (std::is_same_v<T, bool>)
    AValue = !AValue;
  else if constexpr (std::is_enum_v<T>)
    AValue = T(int(AValue) == 0 ? 1 : 0);
  else if constexpr (std::is_integral_v<T>)
    AValue = T(AValue + 3);
  else if constexpr (std::is_floating_point_v<T>)
    AValue = AValue + 1.5f;
  else if constexpr (std::is_same_v<T, QString>)
    AValue += QStringLiteral("x");
  else if constexpr (std::is_same_v<T, QStringList>)
    AValue.append(QStringLiteral("x"));
  else if constexpr (std::is_same_v<T, TRectF>)
    AValue.Bottom += 7;
  else if constexpr (std::is_same_v<T, TMatrix>)
    AValue.m32 += 2;
  else if constexpr (std::is_same_v<T, THtmlBorderSideWidths> || std::is_same_v<T, THtmlBorderSideColors>)
    AValue[3] += 1;
  else if constexpr (std::is_same_v<T, THtmlTextLayoutBreakToken>)
    AValue.FragmentTextLength += 1;
  else if constexpr (std::is_same_v<T, THtmlPaintTableSolverTrace>)
    AValue.UsedWidth += 10;
  else if constexpr (std::is_same_v<T, QImage>) {
    // A new QImage has undefined pixels, so it is filled to make the changed value the same on
    // each run.
    AValue = QImage(3, 2, QImage::Format_ARGB32_Premultiplied);
    AValue.fill(Qt::red);
  }
  else
    AValue.append(typename T::value_type());  // the lists
}

// One field of a record: a copy with that field alone changed is unequal to the fresh record,
// and its dump differs from the fresh dump in that field's line alone.
template <typename TRecord, typename TMutate> void SceneModelTestOneField(const char *AName, qsizetype APosition, TMutate AMutate)
{
  // Two separate fresh records are used, so one can be altered while the other stays as the
  // reference for both equality and the dump.
  const TRecord fresh;
  const QStringList freshDump = DumpSceneRecord(fresh);
  TRecord changed;
  AMutate(changed);
  EXPECT_FALSE(changed == fresh) << AName;
  const QStringList dump = DumpSceneRecord(changed);
  // The sizes are asserted before the loop, which indexes both lists with one counter. A failed
  // ASSERT leaves this function alone, so the caller still goes on to the next field.
  ASSERT_EQ(dump.size(), freshDump.size()) << AName;
  ASSERT_LT(APosition, dump.size()) << AName;
  // The position is the field's place in the list macro. Line i of the dump has to belong to field
  // i, so a dump that skipped, doubled or swapped a field fails either here or at the name check
  // below.
  for (qsizetype i = 0; i < dump.size(); ++i) {
    if (i == APosition)
      EXPECT_NE(dump[i].toStdString(), freshDump[i].toStdString()) << AName;
    else
      EXPECT_EQ(dump[i].toStdString(), freshDump[i].toStdString()) << AName << " changed line " << i;
  }
  // The unequal line alone would not show which field it belongs to; the prefix ties it to the
  // name, for example "ZIndex=".
  EXPECT_TRUE(dump[APosition].startsWith(QString::fromLatin1(AName) + QLatin1Char('='))) << AName;
}

// Applied by the field list macros to each field. It uses TRecord and position from the code it is
// expanded in, and position++ gives each field the next dump line. The type T and the default D
// are not needed, since the mutator takes the type from the member itself.
#define KIV_SCENE_MODEL_TEST_EACH_FIELD(T, N, D) \
  SceneModelTestOneField<TRecord>(#N, position++, [](TRecord &ARecord) { SceneModelTestMutate(ARecord.N); });
// A fragment's fields kept out of line are written through their group.
#define KIV_SCENE_MODEL_TEST_EACH_EXTRA_FIELD(T, N, D) \
  SceneModelTestOneField<TRecord>(#N, position++, [](TRecord &ARecord) { SceneModelTestMutate(ARecord.EditExtra().N); });
// The fragment's list takes two macros, one for fields held directly and one for those reached
// through EditExtra(). Wrapping it gives it the one-argument form the record macro expects. Both
// kinds share one position counter, so the dump has to keep them in the order of the list.
#define KIV_SCENE_MODEL_TEST_FRAGMENT_FIELDS(X) KIV_HTML_LAYOUT_FRAGMENT_FIELDS(X, KIV_SCENE_MODEL_TEST_EACH_EXTRA_FIELD)

// Every field of a record, in order; the count of fields visited equals the dump's lines.
#define KIV_SCENE_MODEL_TEST_RECORD(RECORD, FIELDS) \
  [] { \
    using TRecord = RECORD; \
    qsizetype position = 0; \
    FIELDS(KIV_SCENE_MODEL_TEST_EACH_FIELD) \
    EXPECT_EQ(position, DumpSceneRecord(TRecord()).size()) << #RECORD; \
  }()

// An index field names an entry of a scene list; a z-index is a stacking level, not an index.
bool SceneModelTestIsIndexField(const QString &AName)
{
  // "ZIndex" also ends in "Index", so it is excluded by name; this covers EscapingPositiveZIndex
  // too. Plural names such as ChunkIndexes do not end in "Index" and are handled by their list
  // type instead.
  return AName.endsWith(QLatin1String("Index")) && !AName.endsWith(QLatin1String("ZIndex"));
}

// Fields named "...Index" hold -1 in a fresh record; lists of indexes are empty.
template <typename TRecord> QStringList SceneModelTestIndexFieldsNotMinusOne()
{
  // Collects names instead of a yes or no, so that a failing comparison with "" prints the fields
  // that are wrong.
  QStringList wrong;
  // The visitor is a generic lambda, compiled once per field type. That is why the choice between
  // integers and lists is made with if constexpr: isEmpty() would not compile for an int32_t.
  VisitSceneRecordFields(TRecord(), [&wrong](const char *AName, const auto &AValue) {
    using V = std::decay_t<decltype(AValue)>;
    const QString name = QString::fromLatin1(AName);
    if constexpr (std::is_same_v<V, int32_t>) {
      if (SceneModelTestIsIndexField(name) && AValue != -1)
        wrong << name;
    } else if constexpr (std::is_same_v<V, THtmlIntegerList>) {
      // The list case goes by type alone and does not look at the name, so any THtmlIntegerList in
      // the record has to start empty.
      if (!AValue.isEmpty())
        wrong << name;
    }
  });
  return wrong;
}

// Counts the fields by the same type and name test as the check for -1. Without the counts, a
// renamed field or a changed integer type would drop out of that check, and it would still pass
// with nothing left to look at.
template <typename TRecord> int SceneModelTestIndexFieldCount()
{
  int n = 0;
  VisitSceneRecordFields(TRecord(), [&n](const char *AName, const auto &AValue) {
    if constexpr (std::is_same_v<std::decay_t<decltype(AValue)>, int32_t>)
      n += SceneModelTestIsIndexField(QString::fromLatin1(AName)) ? 1 : 0;
  });
  return n;
}

} // namespace

TEST(SceneModel, FieldListsFollowTheRecordOrder)
{
  // Held as a QString so that it can be put between other names with +. Its closing space
  // separates it from the word that follows.
  const QString props = QString::fromLatin1(SceneModelTestPaintProperties);
  struct TCase {
    const char *Record;
    QStringList Actual;
    QStringList Expected;
  };
  // Each expected list is written out by hand and not taken from the field macros, so adding,
  // removing or moving a field in a record has to be repeated here. Where the list is put together
  // with toLatin1(), the temporary byte array lives until the end of the full expression, long
  // enough for the words to be split off.
  const TCase cases[] = {
      {"THtmlPaintItem", SceneRecordFieldNames<THtmlPaintItem>(), SceneModelTestWords(SceneModelTestPaintItem)},
      {"THtmlLayoutFragment", SceneRecordFieldNames<THtmlLayoutFragment>(),
       SceneModelTestWords(("Kind ParentIndex ItemIndex Bounds SourceParagraphIndex SourceFragmentIndex SourceTextOffset "
                            "SourceTextLength " + props +
                            "HasTextBreakToken TextBreakToken ResumeSignature Text Url").toLatin1().constData())},
      {"THtmlLayoutObject", SceneRecordFieldNames<THtmlLayoutObject>(),
       SceneModelTestWords(("Kind ParentIndex ItemIndex RootFragmentIndex FragmentTreeNodeIndex ChildObjectIndexes Bounds " +
                            props).toLatin1().constData())},
      {"THtmlFragmentTreeNode", SceneRecordFieldNames<THtmlFragmentTreeNode>(),
       SceneModelTestWords("ParentIndex LayoutObjectIndex SourceFragmentIndex ChildNodeIndexes Bounds Kind IsLayoutObjectRoot")},
      {"THtmlPaintChunk", SceneRecordFieldNames<THtmlPaintChunk>(),
       SceneModelTestWords("Kind ItemIndexes FragmentIndexes Bounds PaintOrder ZIndex PositionKind OverflowHidden "
                           "IsStackingContext ContextIndex")},
      {"THtmlStackingContext", SceneRecordFieldNames<THtmlStackingContext>(),
       SceneModelTestWords("ParentIndex ChunkIndex OwnerFragmentIndex OwnerLayoutObjectIndex OwnerFragmentTreeNodeIndex "
                           "ClipNodeIndex EffectNodeIndex TransformNodeIndex ChunkIndexes ChildContextIndexes Bounds PaintOrder "
                           "ZIndex PositionKind Phase IsRoot HasClipRect ClipRect ClipFragmentIndexes")},
      {"THtmlClipPropertyNode", SceneRecordFieldNames<THtmlClipPropertyNode>(),
       SceneModelTestWords("ParentIndex FragmentIndex HasClipRect ClipRect HasCombinedClipRect CombinedClipRect IsRoot")},
      {"THtmlEffectPropertyNode", SceneRecordFieldNames<THtmlEffectPropertyNode>(),
       SceneModelTestWords("ParentIndex FragmentIndex LocalOpacity CombinedOpacity LocalBlurPx CombinedBlurPx LocalBrightness "
                           "CombinedBrightness LocalGrayscale CombinedGrayscale IsRoot")},
      {"THtmlTransformPropertyNode", SceneRecordFieldNames<THtmlTransformPropertyNode>(),
       SceneModelTestWords("ParentIndex FragmentIndex TranslateX TranslateY ScaleX ScaleY RotationDeg OriginX OriginY "
                           "OriginXIsPercent OriginYIsPercent SkewXDeg SkewYDeg LocalMatrix CombinedMatrix IsRoot IsIdentity")},
      {"THtmlSceneProbe", SceneRecordFieldNames<THtmlSceneProbe>(),
       SceneModelTestWords("Rect Text ImageAlt ImageCaption ImageKey Url")},
      {"THtmlPaintTableRow", SceneRecordFieldNames<THtmlPaintTableRow>(), SceneModelTestWords(SceneModelTestTableRow)},
      {"THtmlPaintTableCellMeta", SceneRecordFieldNames<THtmlPaintTableCellMeta>(),
       SceneModelTestWords("RowIndex LastRowIndex ColumnIndex CellIndex ColSpan RowSpan Rect TextSnippet NestedHtmlLength "
                           "ImageUrl IsSpanContinuation HasTextBreakToken TextBreakToken HasClippedText ContentResumeSignature")},
      {"THtmlPaintTableSolverTrace", SceneRecordFieldNames<THtmlPaintTableSolverTrace>(),
       SceneModelTestWords("TableKey WidthSource AvailableWidth EffectiveBlockWidth TableAvailableWidth PreferredWidth "
                           "GridMinWidth IntrinsicPreferredWidth SoftPreferredWidth ContentPreferredWidth UsedWidth "
                           "UsedMeasuredHeights RowHeights RowSpanAdjustments")},
      {"THtmlPaintLayer", SceneRecordFieldNames<THtmlPaintLayer>(),
       SceneModelTestWords("ParentLayerIndex ContextIndex OwnedContextIndex ChunkIndex ClipNodeIndex EffectNodeIndex "
                           "TransformNodeIndex ChildLayerIndexes ItemIndexes FragmentIndexes Bounds HasClipRect ClipRect "
                           "ClipFragmentIndexes CompositeOpacity RelativeTransformX RelativeTransformY RelativeScaleX "
                           "RelativeScaleY RelativeRotationDeg RelativeTransformMatrix LocalBlurPx LocalBrightness "
                           "LocalGrayscale CornerRadius HasRoundedClip Bitmap ViewportBitmap ViewportBitmapBounds Dirty "
                           "IsStackingContext IsGroupLayer")},
  };
  // The lists are compared as joined strings, so a failure prints both orders in full next to the
  // record's name.
  for (const TCase &c : cases)
    EXPECT_EQ(c.Actual.join(QLatin1Char(' ')).toStdString(), c.Expected.join(QLatin1Char(' ')).toStdString()) << c.Record;
  // The counts the record tables give, as a second look at the two long lists.
  EXPECT_EQ(SceneRecordFieldNames<THtmlPaintItem>().size(), 115);
  // These numbers have to be raised together with the name lists when a field is added.
  EXPECT_EQ(SceneRecordFieldNames<THtmlPaintTableRow>().size(), 29);
}

// An index of 0 would point at the first entry of a list, so a record nobody has linked yet must
// hold -1 to be told apart from one linked to entry 0.
TEST(SceneModel, IndexFieldsOfAFreshRecordAreMinusOne)
{
  EXPECT_EQ(SceneModelTestIndexFieldsNotMinusOne<THtmlPaintItem>().join(QLatin1Char(' ')).toStdString(), "");
  EXPECT_EQ(SceneModelTestIndexFieldsNotMinusOne<THtmlLayoutFragment>().join(QLatin1Char(' ')).toStdString(), "");
  EXPECT_EQ(SceneModelTestIndexFieldsNotMinusOne<THtmlLayoutObject>().join(QLatin1Char(' ')).toStdString(), "");
  EXPECT_EQ(SceneModelTestIndexFieldsNotMinusOne<THtmlFragmentTreeNode>().join(QLatin1Char(' ')).toStdString(), "");
  EXPECT_EQ(SceneModelTestIndexFieldsNotMinusOne<THtmlPaintChunk>().join(QLatin1Char(' ')).toStdString(), "");
  EXPECT_EQ(SceneModelTestIndexFieldsNotMinusOne<THtmlStackingContext>().join(QLatin1Char(' ')).toStdString(), "");
  EXPECT_EQ(SceneModelTestIndexFieldsNotMinusOne<THtmlClipPropertyNode>().join(QLatin1Char(' ')).toStdString(), "");
  EXPECT_EQ(SceneModelTestIndexFieldsNotMinusOne<THtmlEffectPropertyNode>().join(QLatin1Char(' ')).toStdString(), "");
  EXPECT_EQ(SceneModelTestIndexFieldsNotMinusOne<THtmlTransformPropertyNode>().join(QLatin1Char(' ')).toStdString(), "");
  EXPECT_EQ(SceneModelTestIndexFieldsNotMinusOne<THtmlPaintTableCellMeta>().join(QLatin1Char(' ')).toStdString(), "");
  EXPECT_EQ(SceneModelTestIndexFieldsNotMinusOne<THtmlPaintLayer>().join(QLatin1Char(' ')).toStdString(), "");
  // The seven are the parent layer, context, owned context, chunk, clip node, effect node and
  // transform node indexes.
  EXPECT_EQ(SceneModelTestIndexFieldCount<THtmlPaintLayer>(), 7);
  // The check above looked at real index fields (the counts of "...Index" integers per record).
  EXPECT_EQ(SceneModelTestIndexFieldCount<THtmlLayoutFragment>(), 4);
  // Eight without ZIndex: parent, chunk, three owner indexes, and the clip, effect and transform
  // nodes.
  EXPECT_EQ(SceneModelTestIndexFieldCount<THtmlStackingContext>(), 8);
  EXPECT_EQ(SceneModelTestIndexFieldCount<THtmlPaintTableCellMeta>(), 4);
  // SourceBlockIndex is the one counted; ZIndex and EscapingPositiveZIndex are left out by the
  // name test.
  EXPECT_EQ(SceneModelTestIndexFieldCount<THtmlPaintItem>(), 1);
  // A fresh record paints unchanged: full opacity, unit scale and brightness, identity matrices.
  const THtmlPaintItem item;
  // These three are factors, so a default of 0 would make a new item invisible, without size or
  // black, where most other numbers can start at 0.
  EXPECT_EQ(item.Opacity, 1.0f);
  EXPECT_EQ(item.TransformScaleX, 1.0f);
  EXPECT_EQ(item.FilterBrightness, 1.0f);
  const THtmlTransformPropertyNode node;
  EXPECT_TRUE(node.LocalMatrix.ToQTransform().isIdentity());
  EXPECT_TRUE(node.CombinedMatrix.ToQTransform().isIdentity());
  // The flag is stored apart from the two matrices, so a fresh node must have it set to agree with
  // them.
  EXPECT_TRUE(node.IsIdentity);
}

// The macro list of a record drives this test, while equality and the dump are what it checks. A
// new record type needs its own line here, and a new field is picked up through its list as long
// as the mutator can handle its type.
TEST(SceneModel, EveryFieldTakesPartInEqualityAndDump)
{
  KIV_SCENE_MODEL_TEST_RECORD(THtmlPaintItem, KIV_HTML_PAINT_ITEM_FIELDS);
  // The fragment goes through the wrapper defined above, because its list macro needs a second
  // argument.
  KIV_SCENE_MODEL_TEST_RECORD(THtmlLayoutFragment, KIV_SCENE_MODEL_TEST_FRAGMENT_FIELDS);
  KIV_SCENE_MODEL_TEST_RECORD(THtmlLayoutObject, KIV_HTML_LAYOUT_OBJECT_FIELDS);
  KIV_SCENE_MODEL_TEST_RECORD(THtmlFragmentTreeNode, KIV_HTML_FRAGMENT_TREE_NODE_FIELDS);
  KIV_SCENE_MODEL_TEST_RECORD(THtmlPaintChunk, KIV_HTML_PAINT_CHUNK_FIELDS);
  KIV_SCENE_MODEL_TEST_RECORD(THtmlStackingContext, KIV_HTML_STACKING_CONTEXT_FIELDS);
  KIV_SCENE_MODEL_TEST_RECORD(THtmlClipPropertyNode, KIV_HTML_CLIP_PROPERTY_NODE_FIELDS);
  KIV_SCENE_MODEL_TEST_RECORD(THtmlEffectPropertyNode, KIV_HTML_EFFECT_PROPERTY_NODE_FIELDS);
  KIV_SCENE_MODEL_TEST_RECORD(THtmlTransformPropertyNode, KIV_HTML_TRANSFORM_PROPERTY_NODE_FIELDS);
  KIV_SCENE_MODEL_TEST_RECORD(THtmlSceneProbe, KIV_HTML_SCENE_PROBE_FIELDS);
  KIV_SCENE_MODEL_TEST_RECORD(THtmlPaintTableRow, KIV_HTML_PAINT_TABLE_ROW_FIELDS);
  KIV_SCENE_MODEL_TEST_RECORD(THtmlPaintTableCellMeta, KIV_HTML_PAINT_TABLE_CELL_META_FIELDS);
  KIV_SCENE_MODEL_TEST_RECORD(THtmlPaintTableSolverTrace, KIV_HTML_PAINT_TABLE_SOLVER_TRACE_FIELDS);
  KIV_SCENE_MODEL_TEST_RECORD(THtmlPaintLayer, KIV_HTML_PAINT_LAYER_FIELDS);
}

TEST(SceneModel, DumpWritesValuesInFieldOrder)
{
  // Unset strings still get their line, with nothing after the equals sign, so the probe gives six
  // lines. The rectangle is written as left, top, right and bottom, and whole numbers have no
  // decimal point.
  THtmlSceneProbe probe;
  probe.Rect = TRectF{1.5f, 2, 30.25f, 40};
  probe.Text = QStringLiteral("Jetzt kaufen");
  probe.Url = QStringLiteral("https://example.org/a");
  EXPECT_EQ(DumpSceneRecord(probe), (QStringList{"Rect=(1.5,2,30.25,40)", "Text=Jetzt kaufen", "ImageAlt=", "ImageCaption=",
                                                 "ImageKey=", "Url=https://example.org/a"}));
  THtmlPaintItem item;
  // A list of records is written into the single line of its field, with the names of the nested
  // fields inside it. One of the two rows keeps its default, so that both have to appear.
  item.TableRows = {THtmlPaintTableRow(), THtmlPaintTableRow()};
  item.TableRows[1].ZIndex = -2;
  item.TableRowPaintOrder = {1, 0};
  item.StrokeSideWidths = {1, 2, 3, 4};
  const QStringList dump = DumpSceneRecord(item);
  EXPECT_TRUE(dump.contains(QStringLiteral("TableRowPaintOrder=[1,0]")));
  EXPECT_TRUE(dump.contains(QStringLiteral("StrokeSideWidths=[1,2,3,4]")));
  // The anchored pattern picks the one line of the TableRows field, leaving out TableRowRects and
  // TableRowPaintOrder. If there were no such line, value(0) would give an empty string and the
  // checks below would fail instead of reading past the end.
  const QString rows = dump.filter(QRegularExpression(QStringLiteral("^TableRows="))).value(0);
  // Each row has one field whose name ends in ZIndex, so two rows give two matches.
  EXPECT_EQ(rows.count(QStringLiteral("ZIndex=")), 2);
  EXPECT_TRUE(rows.contains(QStringLiteral("ZIndex=-2")));
  EXPECT_TRUE(dump.contains(QStringLiteral("SourceBlockIndex=-1")));
}

TEST(SceneModel, EnumerationsKeepTheirOrdinalsAndNames)
{
  struct TCase {
    QStringList Names;
    QStringList Expected;
  };
  // The default-constructed argument serves to choose the enumeration; the names returned are
  // those of all its values, in order.
  const TCase cases[] = {
      {SceneEnumNames(THtmlPaintItemKind()), SceneModelTestWords("mpiText mpiRule mpiImage mpiTableRow mpiTableGroup mpiContainer")},
      {SceneEnumNames(THtmlLayoutFragmentKind()),
       SceneModelTestWords("mlfBlock mlfTextToken mlfImage mlfTableRow mlfTableCell mlfContainer")},
      {SceneEnumNames(THtmlLayoutObjectKind()), SceneModelTestWords("mloBlock mloImage mloTableRow mloContainer")},
      {SceneEnumNames(THtmlPaintChunkKind()), SceneModelTestWords("mpcNormalFlow mpcFloat mpcPositioned mpcStackingContext")},
      {SceneEnumNames(THtmlStackingContextPhase()),
       SceneModelTestWords("mscpNegativeZ mscpInFlow mscpFloat mscpPositionedAuto mscpPositiveZ")},
      {SceneEnumNames(THtmlDocumentLifecyclePhase()),
       SceneModelTestWords("hdlpIdle hdlpDomReady hdlpPreloadScan hdlpStyle hdlpLayout hdlpPrePaint hdlpPaint "
                           "hdlpComposite hdlpComplete")},
      {SceneEnumNames(THtmlDocumentDirtyFlag()), SceneModelTestWords("hddfStyle hddfLayout hddfPrePaint hddfPaint hddfComposite")},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(c.Names.join(QLatin1Char(' ')).toStdString(), c.Expected.join(QLatin1Char(' ')).toStdString());
  // The name lists fix the order but not the numbers. For a type numbered from 0 without gaps, the
  // ordinal is one less than the place in the list: mpiContainer is sixth and has 5.
  EXPECT_EQ(int(THtmlPaintItemKind::mpiContainer), 5);
  EXPECT_EQ(int(THtmlLayoutFragmentKind::mlfTableCell), 4);
  EXPECT_EQ(int(THtmlLayoutObjectKind::mloContainer), 3);
  EXPECT_EQ(int(THtmlPaintChunkKind::mpcStackingContext), 3);
  EXPECT_EQ(int(THtmlStackingContextPhase::mscpPositiveZ), 4);
  EXPECT_EQ(SceneEnumName(THtmlStackingContextPhase::mscpPositionedAuto), QStringLiteral("mscpPositionedAuto"));
  // There are six kinds, 0 to 5, so 9 has no name. The comparison holds for an empty string as
  // well as for a null one, as Qt treats the two as equal.
  EXPECT_EQ(SceneEnumName(THtmlPaintItemKind(9)), QString());
}

TEST(SceneModel, MatrixConvertsToAndFromQTransform)
{
  QTransform t;
  // QTransform applies the last call first: a point is scaled, then rotated, then moved. The
  // translation is therefore neither scaled nor turned and appears as 10 and 20 in m31 and m32.
  t.translate(10, 20);
  t.rotate(30);
  t.scale(2, 0.5);
  const TMatrix m = TMatrix::FromQTransform(t);
  EXPECT_FLOAT_EQ(m.m31, 10.0f);
  EXPECT_FLOAT_EQ(m.m32, 20.0f);
  // For (3,4) the scale gives (6,2), the turn by 30 degrees about (4.196,4.732), and the
  // translation about (14.196,24.732). A form with rows and columns exchanged would give another
  // point.
  const QPointF p = m.ToQTransform().map(QPointF(3, 4));
  const QPointF q = t.map(QPointF(3, 4));
  // The tolerance is needed because the matrix keeps floats, while QTransform calculates in
  // doubles.
  EXPECT_NEAR(p.x(), q.x(), 1e-4);
  EXPECT_NEAR(p.y(), q.y(), 1e-4);
  // A projective entry survives the round trip.
  TMatrix persp;
  // Exact equality can be asked for here: a float widened to a double and narrowed again keeps its
  // value. A conversion that carried over just the affine part would lose m13 and fail.
  persp.m13 = 0.001f;
  EXPECT_EQ(TMatrix::FromQTransform(persp.ToQTransform()), persp);
  EXPECT_EQ(persp.ToQTransform().type(), QTransform::TxProject);
}

TEST(SceneModel, FontStylesAreOneByteWithTheFourBits)
{
  // Checked at compile time, so a wider type stops the build of this test.
  static_assert(sizeof(TFontStyles) == 1);
  // Combining the constants with | gives a wider integer, hence the cast back. The four bits add
  // up to 1 + 2 + 4 + 8 = 15.
  const TFontStyles all = TFontStyles(KHtmlFontBold | KHtmlFontItalic | KHtmlFontUnderline | KHtmlFontStrikeOut);
  EXPECT_EQ(int(KHtmlFontBold), 1);
  EXPECT_EQ(int(KHtmlFontItalic), 2);
  EXPECT_EQ(int(KHtmlFontUnderline), 4);
  EXPECT_EQ(int(KHtmlFontStrikeOut), 8);
  EXPECT_EQ(int(all), 15);
  // The paint item carries the same byte as the text tokens, so it copies without conversion.
  THtmlTextLayoutToken token;
  // Italic and strike-out are 2 + 8, which is the 10 expected in the dump. The value is written
  // through EditStyle() and read back through Style().
  token.EditStyle().FontStyles = TFontStyles(KHtmlFontItalic | KHtmlFontStrikeOut);
  THtmlPaintItem item;
  item.FontStyles = token.Style().FontStyles;
  EXPECT_EQ(DumpSceneRecord(item).filter(QRegularExpression(QStringLiteral("^FontStyles="))), QStringList{"FontStyles=10"});
}

// Giving a list's tail back in place: the records keep every field (owned strings and nested lists
// included, which a byte move that dropped or doubled them would break), the capacity becomes the
// size, a list shared with another is left as it is, and a list that lost its head keeps working.
TEST(SceneModel, ShrinkingARecordListInPlaceKeepsEveryRecord)
{
  THtmlPaintItems items;
  for (int i = 0; i < 300; ++i) {
    THtmlPaintItem it;
    // The number makes each record's text different, so a record that landed in the wrong place
    // would be seen. arg() also builds a new string on the heap, where a bare QStringLiteral would
    // refer to static data.
    it.Text = QStringLiteral("Absatz %1 mit Text").arg(i);
    it.Cells = {QStringLiteral("a%1").arg(i), QStringLiteral("b%1").arg(i)};
    THtmlTextLayoutToken tok;
    tok.Text = QStringLiteral("Wort%1").arg(i);
    it.TextTokens = {tok, tok};
    items << it;
  }
  // Leaves room for 700 more records behind the 300 in use, which is the tail the call has to give
  // back.
  items.reserve(1000);
  // Copied record by record into a list with its own block. A plain copy would share the block
  // with items, and the call below would then treat items as shared and leave its capacity as it
  // is.
  const THtmlPaintItems before = [&] {
    THtmlPaintItems deep;
    for (const THtmlPaintItem &it : items)
      deep << it;
    return deep;
  }();
  ShrinkRelocatableList(items);
  // The capacity has to be exactly 300 now, and the comparison after it goes through every field
  // of every record.
  EXPECT_EQ(items.capacity(), items.size());
  EXPECT_EQ(items, before);

  // Shared: both sides keep the one block and its capacity.
  THtmlPaintItems grown = before;
  // The assignment shares the block of before, so reserve() has to move grown to a block of its
  // own with room for 2000; before is not touched.
  grown.reserve(2000);
  THtmlPaintItems alias = grown;
  ShrinkRelocatableList(grown);
  // constData() is used because it does not detach. The non-const data() would give a shared list
  // a new block and make the pointers differ by itself.
  EXPECT_EQ(grown.constData(), alias.constData());
  EXPECT_EQ(grown.capacity(), 2000);

  // Free room in front: what stays is the records from the new head on.
  THtmlPaintItems headless = before;
  // reserve() separates this list from before, so removing the first two records leaves before
  // complete for the comparison.
  headless.reserve(1000);
  headless.removeFirst();
  headless.removeFirst();
  ShrinkRelocatableList(headless);
  // Asserted, since first() and last() below need a list that is not empty. 298 records should
  // remain, beginning with the third of the original.
  ASSERT_EQ(headless.size(), before.size() - 2);
  EXPECT_EQ(headless.first(), before.at(2));
  EXPECT_EQ(headless.last(), before.last());
  // The list has to be able to grow again after its tail was given back, with the new record
  // placed after the last one.
  headless.append(before.first());
  EXPECT_EQ(headless.last(), before.first());

  // A list that never held anything owns no block, so the call has nothing to shrink and must cope
  // with that.
  THtmlPaintItems empty;
  ShrinkRelocatableList(empty);
  EXPECT_TRUE(empty.isEmpty());
}
