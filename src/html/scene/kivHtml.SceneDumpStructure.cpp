// The scene dump of the structures that explain how a scene was built: the layout kernel's
// constraint spaces and fragments, the scene's layout fragments and objects, the fragment tree,
// paint chunks, stacking contexts, the clip, effect and transform property trees and the probes.
#include "html/scene/kivHtml.SceneDump.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kivHtml {

const char *ConstraintSpaceKindName(THtmlNgConstraintSpaceKind AValue) {
  // Block and grid formatting contexts are both written "block": readers know no grid context.
  switch (AValue) {
  case THtmlNgConstraintSpaceKind::mncsViewport: return "viewport";
  case THtmlNgConstraintSpaceKind::mncsInlineFormattingContext: return "inline";
  case THtmlNgConstraintSpaceKind::mncsIndependentFormattingContext: return "independent";
  case THtmlNgConstraintSpaceKind::mncsFlexFormattingContext: return "flex";
  case THtmlNgConstraintSpaceKind::mncsTableFormattingContext: return "table";
  case THtmlNgConstraintSpaceKind::mncsTableSectionFormattingContext: return "table-section";
  case THtmlNgConstraintSpaceKind::mncsTableRowFormattingContext: return "table-row";
  case THtmlNgConstraintSpaceKind::mncsTableCellFormattingContext: return "table-cell";
  case THtmlNgConstraintSpaceKind::mncsFloatFormattingContext: return "float";
  case THtmlNgConstraintSpaceKind::mncsOutOfFlowFormattingContext: return "out-of-flow";
  default: return "block";
  }
}

const char *NgFragmentKindName(THtmlNgFragmentKind AValue) {
  switch (AValue) {
  case THtmlNgFragmentKind::mnfViewport: return "viewport";
  case THtmlNgFragmentKind::mnfInlineFormattingRoot: return "inline-root";
  case THtmlNgFragmentKind::mnfLineBox: return "line-box";
  case THtmlNgFragmentKind::mnfHeading: return "heading";
  case THtmlNgFragmentKind::mnfListItem: return "list-item";
  case THtmlNgFragmentKind::mnfImage: return "image";
  case THtmlNgFragmentKind::mnfRule: return "rule";
  case THtmlNgFragmentKind::mnfButton: return "button";
  case THtmlNgFragmentKind::mnfContainer: return "container";
  case THtmlNgFragmentKind::mnfFlexContainer: return "flex-container";
  case THtmlNgFragmentKind::mnfFlexLine: return "flex-line";
  case THtmlNgFragmentKind::mnfFlexItem: return "flex-item";
  case THtmlNgFragmentKind::mnfGridContainer: return "grid-container";
  case THtmlNgFragmentKind::mnfGridItem: return "grid-item";
  case THtmlNgFragmentKind::mnfTableWrapper: return "table-wrapper";
  case THtmlNgFragmentKind::mnfTableSection: return "table-section";
  case THtmlNgFragmentKind::mnfTableRow: return "table-row";
  case THtmlNgFragmentKind::mnfTableCell: return "table-cell";
  default: return "block";
  }
}

const char *NgFlowKindName(THtmlNgFragmentFlowKind AValue) {
  switch (AValue) {
  case THtmlNgFragmentFlowKind::mnffFloat: return "float";
  case THtmlNgFragmentFlowKind::mnffOutOfFlow: return "out-of-flow";
  default: return "in-flow";
  }
}

TJson ConstraintSpaceToJson(int32_t AIndex, const THtmlNgConstraintSpace &ASpace) {
  TJson o = TJson::object();
  SceneDumpPut(o, "index", AIndex);
  SceneDumpPut(o, "parentIndex", ASpace.ParentIndex);
  SceneDumpPut(o, "ownerBlockIndex", ASpace.OwnerBlockIndex);
  SceneDumpPut(o, "ownerFragmentIndex", ASpace.OwnerFragmentIndex);
  SceneDumpPut(o, "kind", ConstraintSpaceKindName(ASpace.Kind));
  SceneDumpPut(o, "ownerNodePath", SceneDumpText(ASpace.OwnerNodePath));
  SceneDumpPut(o, "formattingContextPath", SceneDumpText(ASpace.FormattingContextPath));
  SceneDumpPut(o, "availableInlineSize", SceneDumpNumber(ASpace.AvailableInlineSize));
  SceneDumpPut(o, "availableBlockSize", SceneDumpNumber(ASpace.AvailableBlockSize));
  SceneDumpPut(o, "originX", SceneDumpNumber(ASpace.OriginX));
  SceneDumpPut(o, "originY", SceneDumpNumber(ASpace.OriginY));
  SceneDumpPut(o, "isFormattingContextRoot", ASpace.IsFormattingContextRoot);
  return o;
}

TJson ConstraintSpacesToJson(const QList<THtmlNgConstraintSpace> &ASpaces) {
  TJson a = TJson::array();
  for (qsizetype i = 0; i < ASpaces.size(); ++i)
    a.push_back(ConstraintSpaceToJson(int32_t(i), ASpaces[i]));
  return a;
}

TJson NgFragmentToJson(int32_t AIndex, const THtmlNgFragment &AFragment) {
  TJson o = TJson::object();
  SceneDumpPut(o, "index", AIndex);
  SceneDumpPut(o, "parentIndex", AFragment.ParentIndex);
  SceneDumpPut(o, "constraintSpaceIndex", AFragment.ConstraintSpaceIndex);
  SceneDumpPut(o, "blockIndex", AFragment.BlockIndex);
  SceneDumpPut(o, "kind", NgFragmentKindName(AFragment.Kind));
  SceneDumpPut(o, "flowKind", NgFlowKindName(AFragment.FlowKind));
  SceneDumpPut(o, "sourceNodePath", SceneDumpText(AFragment.SourceNodePath));
  SceneDumpPut(o, "formattingContextPath", SceneDumpText(AFragment.FormattingContextPath));
  SceneDumpPut(o, "bounds", RectFToJson(AFragment.Bounds));
  SceneDumpPut(o, "borderBox", RectFToJson(AFragment.BorderBox));
  SceneDumpPut(o, "contentBox", RectFToJson(AFragment.ContentBox));
  SceneDumpPut(o, "inlineSize", SceneDumpNumber(AFragment.InlineSize));
  SceneDumpPut(o, "blockSize", SceneDumpNumber(AFragment.BlockSize));
  SceneDumpPut(o, "fragmentOffsetX", SceneDumpNumber(AFragment.FragmentOffsetX));
  SceneDumpPut(o, "fragmentOffsetY", SceneDumpNumber(AFragment.FragmentOffsetY));
  SceneDumpPut(o, "isFormattingContextRoot", AFragment.IsFormattingContextRoot);
  SceneDumpPut(o, "isOutOfFlow", AFragment.IsOutOfFlow);
  SceneDumpPut(o, "childIndexes", IntegerArrayToJson(AFragment.ChildIndexes));
  return o;
}

TJson NgFragmentsToJson(const QList<THtmlNgFragment> &AFragments) {
  TJson a = TJson::array();
  for (qsizetype i = 0; i < AFragments.size(); ++i)
    a.push_back(NgFragmentToJson(int32_t(i), AFragments[i]));
  return a;
}

namespace {

// The paint properties a layout fragment and a layout object share, from "paintOrder" to
// "filterGrayscale"; "localClipRect" only when there is one.
template <typename TRecord> void SceneDumpStructurePutPaintProperties(TJson &AObject, const TRecord &ARecord) {
  SceneDumpPut(AObject, "paintOrder", ARecord.PaintOrder);
  SceneDumpPut(AObject, "zIndex", ARecord.ZIndex);
  SceneDumpPut(AObject, "positionKind", int(ARecord.PositionKind));
  SceneDumpPut(AObject, "overflowHidden", ARecord.OverflowHidden);
  SceneDumpPut(AObject, "opacity", SceneDumpNumber(ARecord.Opacity, KSceneDumpRatioPlaces));
  SceneDumpPut(AObject, "cornerRadius", SceneDumpNumber(ARecord.CornerRadius));
  SceneDumpPut(AObject, "hasLocalClipRect", ARecord.HasLocalClipRect);
  if (ARecord.HasLocalClipRect)
    SceneDumpPut(AObject, "localClipRect", RectFToJson(ARecord.LocalClipRect));
  SceneDumpPutTransformAndFilter(AObject, ARecord);
}

// A rectangle, or null: the key is written either way.
TJson SceneDumpStructureOptionalRect(bool AHas, const TRectF &ARect) { return AHas ? RectFToJson(ARect) : TJson(nullptr); }

template <typename TRecord, typename TWrite> TJson SceneDumpStructureList(const QList<TRecord> &ARecords, TWrite AWrite) {
  TJson a = TJson::array();
  a.get_ref<TJson::array_t &>().reserve(size_t(ARecords.size()));
  for (qsizetype i = 0; i < ARecords.size(); ++i)
    a.push_back(AWrite(int32_t(i), ARecords[i]));
  return a;
}

} // namespace

TJson LayoutFragmentToJson(int32_t AIndex, const THtmlLayoutFragment &AFragment) {
  TJson o = TJson::object();
  o.get_ref<TJson::object_t &>().reserve(40);
  SceneDumpPut(o, "index", AIndex);
  SceneDumpPut(o, "kind", LayoutFragmentKindName(AFragment.Kind));
  SceneDumpPut(o, "parentIndex", AFragment.ParentIndex);
  SceneDumpPut(o, "itemIndex", AFragment.ItemIndex);
  SceneDumpPut(o, "bounds", RectFToJson(AFragment.Bounds));
  SceneDumpPut(o, "sourceParagraphIndex", AFragment.SourceParagraphIndex);
  SceneDumpPut(o, "sourceFragmentIndex", AFragment.SourceFragmentIndex);
  SceneDumpPut(o, "sourceTextOffset", AFragment.SourceTextOffset);
  SceneDumpPut(o, "sourceTextLength", AFragment.SourceTextLength);
  SceneDumpStructurePutPaintProperties(o, AFragment);
  SceneDumpPut(o, "hasTextBreakToken", AFragment.HasTextBreakToken);
  if (AFragment.HasTextBreakToken)
    SceneDumpPut(o, "textBreakToken", TextBreakTokenToJson(AFragment.TextBreakToken));
  SceneDumpPut(o, "resumeSignature", SceneDumpText(AFragment.ResumeSignature));
  SceneDumpPut(o, "text", SceneDumpText(AFragment.Text));
  SceneDumpPut(o, "url", SceneDumpText(AFragment.Url));
  return o;
}

TJson LayoutFragmentsToJson(const THtmlLayoutFragments &AFragments) {
  return SceneDumpStructureList(AFragments, LayoutFragmentToJson);
}

TJson LayoutObjectToJson(int32_t AIndex, const THtmlLayoutObject &AObject) {
  TJson o = TJson::object();
  o.get_ref<TJson::object_t &>().reserve(36);
  SceneDumpPut(o, "index", AIndex);
  SceneDumpPut(o, "kind", LayoutObjectKindName(AObject.Kind));
  SceneDumpPut(o, "parentIndex", AObject.ParentIndex);
  SceneDumpPut(o, "itemIndex", AObject.ItemIndex);
  SceneDumpPut(o, "rootFragmentIndex", AObject.RootFragmentIndex);
  SceneDumpPut(o, "fragmentTreeNodeIndex", AObject.FragmentTreeNodeIndex);
  SceneDumpPut(o, "bounds", RectFToJson(AObject.Bounds));
  SceneDumpStructurePutPaintProperties(o, AObject);
  SceneDumpPut(o, "childObjectIndexes", IntegerArrayToJson(AObject.ChildObjectIndexes));
  return o;
}

TJson LayoutObjectsToJson(const THtmlLayoutObjects &AObjects) {
  return SceneDumpStructureList(AObjects, LayoutObjectToJson);
}

TJson FragmentTreeNodeToJson(int32_t AIndex, const THtmlFragmentTreeNode &ANode) {
  TJson o = TJson::object();
  SceneDumpPut(o, "index", AIndex);
  SceneDumpPut(o, "parentIndex", ANode.ParentIndex);
  SceneDumpPut(o, "layoutObjectIndex", ANode.LayoutObjectIndex);
  SceneDumpPut(o, "sourceFragmentIndex", ANode.SourceFragmentIndex);
  SceneDumpPut(o, "bounds", RectFToJson(ANode.Bounds));
  SceneDumpPut(o, "kind", LayoutFragmentKindName(ANode.Kind));
  SceneDumpPut(o, "isLayoutObjectRoot", ANode.IsLayoutObjectRoot);
  SceneDumpPut(o, "childNodeIndexes", IntegerArrayToJson(ANode.ChildNodeIndexes));
  return o;
}

TJson FragmentTreeNodesToJson(const THtmlFragmentTreeNodes &ANodes) {
  return SceneDumpStructureList(ANodes, FragmentTreeNodeToJson);
}

TJson PaintChunkToJson(int32_t AIndex, const THtmlPaintChunk &AChunk) {
  TJson o = TJson::object();
  SceneDumpPut(o, "index", AIndex);
  SceneDumpPut(o, "kind", PaintChunkKindName(AChunk.Kind));
  SceneDumpPut(o, "bounds", RectFToJson(AChunk.Bounds));
  SceneDumpPut(o, "paintOrder", AChunk.PaintOrder);
  SceneDumpPut(o, "zIndex", AChunk.ZIndex);
  SceneDumpPut(o, "positionKind", int(AChunk.PositionKind));
  SceneDumpPut(o, "overflowHidden", AChunk.OverflowHidden);
  SceneDumpPut(o, "isStackingContext", AChunk.IsStackingContext);
  SceneDumpPut(o, "contextIndex", AChunk.ContextIndex);
  SceneDumpPut(o, "itemIndexes", IntegerArrayToJson(AChunk.ItemIndexes));
  SceneDumpPut(o, "fragmentIndexes", IntegerArrayToJson(AChunk.FragmentIndexes));
  return o;
}

TJson PaintChunksToJson(const THtmlPaintChunks &AChunks) { return SceneDumpStructureList(AChunks, PaintChunkToJson); }

TJson StackingContextToJson(int32_t AIndex, const THtmlStackingContext &AContext) {
  TJson o = TJson::object();
  SceneDumpPut(o, "index", AIndex);
  SceneDumpPut(o, "parentIndex", AContext.ParentIndex);
  SceneDumpPut(o, "chunkIndex", AContext.ChunkIndex);
  SceneDumpPut(o, "ownerFragmentIndex", AContext.OwnerFragmentIndex);
  SceneDumpPut(o, "ownerLayoutObjectIndex", AContext.OwnerLayoutObjectIndex);
  SceneDumpPut(o, "ownerFragmentTreeNodeIndex", AContext.OwnerFragmentTreeNodeIndex);
  SceneDumpPut(o, "clipNodeIndex", AContext.ClipNodeIndex);
  SceneDumpPut(o, "effectNodeIndex", AContext.EffectNodeIndex);
  SceneDumpPut(o, "transformNodeIndex", AContext.TransformNodeIndex);
  SceneDumpPut(o, "bounds", RectFToJson(AContext.Bounds));
  SceneDumpPut(o, "paintOrder", AContext.PaintOrder);
  SceneDumpPut(o, "zIndex", AContext.ZIndex);
  SceneDumpPut(o, "positionKind", int(AContext.PositionKind));
  SceneDumpPut(o, "phase", StackingPhaseName(AContext.Phase));
  SceneDumpPut(o, "isRoot", AContext.IsRoot);
  SceneDumpPut(o, "hasClipRect", AContext.HasClipRect);
  SceneDumpPut(o, "clipRect", SceneDumpStructureOptionalRect(AContext.HasClipRect, AContext.ClipRect));
  SceneDumpPut(o, "clipFragmentIndexes", IntegerArrayToJson(AContext.ClipFragmentIndexes));
  SceneDumpPut(o, "chunkIndexes", IntegerArrayToJson(AContext.ChunkIndexes));
  SceneDumpPut(o, "childContextIndexes", IntegerArrayToJson(AContext.ChildContextIndexes));
  return o;
}

TJson StackingContextsToJson(const THtmlStackingContexts &AContexts) {
  return SceneDumpStructureList(AContexts, StackingContextToJson);
}

TJson ClipPropertyNodeToJson(int32_t AIndex, const THtmlClipPropertyNode &ANode) {
  TJson o = TJson::object();
  SceneDumpPut(o, "index", AIndex);
  SceneDumpPut(o, "parentIndex", ANode.ParentIndex);
  SceneDumpPut(o, "fragmentIndex", ANode.FragmentIndex);
  SceneDumpPut(o, "isRoot", ANode.IsRoot);
  SceneDumpPut(o, "hasClipRect", ANode.HasClipRect);
  SceneDumpPut(o, "clipRect", SceneDumpStructureOptionalRect(ANode.HasClipRect, ANode.ClipRect));
  SceneDumpPut(o, "hasCombinedClipRect", ANode.HasCombinedClipRect);
  SceneDumpPut(o, "combinedClipRect", SceneDumpStructureOptionalRect(ANode.HasCombinedClipRect, ANode.CombinedClipRect));
  return o;
}

TJson ClipPropertyNodesToJson(const THtmlClipPropertyNodes &ANodes) {
  return SceneDumpStructureList(ANodes, ClipPropertyNodeToJson);
}

TJson EffectPropertyNodeToJson(int32_t AIndex, const THtmlEffectPropertyNode &ANode) {
  TJson o = TJson::object();
  SceneDumpPut(o, "index", AIndex);
  SceneDumpPut(o, "parentIndex", ANode.ParentIndex);
  SceneDumpPut(o, "fragmentIndex", ANode.FragmentIndex);
  SceneDumpPut(o, "localOpacity", SceneDumpNumber(ANode.LocalOpacity, KSceneDumpRatioPlaces));
  SceneDumpPut(o, "combinedOpacity", SceneDumpNumber(ANode.CombinedOpacity, KSceneDumpRatioPlaces));
  SceneDumpPut(o, "localBlurPx", SceneDumpNumber(ANode.LocalBlurPx));
  SceneDumpPut(o, "combinedBlurPx", SceneDumpNumber(ANode.CombinedBlurPx));
  SceneDumpPut(o, "localBrightness", SceneDumpNumber(ANode.LocalBrightness, KSceneDumpRatioPlaces));
  SceneDumpPut(o, "combinedBrightness", SceneDumpNumber(ANode.CombinedBrightness, KSceneDumpRatioPlaces));
  SceneDumpPut(o, "localGrayscale", SceneDumpNumber(ANode.LocalGrayscale, KSceneDumpRatioPlaces));
  SceneDumpPut(o, "combinedGrayscale", SceneDumpNumber(ANode.CombinedGrayscale, KSceneDumpRatioPlaces));
  SceneDumpPut(o, "isRoot", ANode.IsRoot);
  return o;
}

TJson EffectPropertyNodesToJson(const THtmlEffectPropertyNodes &ANodes) {
  return SceneDumpStructureList(ANodes, EffectPropertyNodeToJson);
}

TJson TransformPropertyNodeToJson(int32_t AIndex, const THtmlTransformPropertyNode &ANode) {
  TJson o = TJson::object();
  SceneDumpPut(o, "index", AIndex);
  SceneDumpPut(o, "parentIndex", ANode.ParentIndex);
  SceneDumpPut(o, "fragmentIndex", ANode.FragmentIndex);
  SceneDumpPut(o, "translateX", SceneDumpNumber(ANode.TranslateX));
  SceneDumpPut(o, "translateY", SceneDumpNumber(ANode.TranslateY));
  SceneDumpPut(o, "scaleX", SceneDumpNumber(ANode.ScaleX, KSceneDumpRatioPlaces));
  SceneDumpPut(o, "scaleY", SceneDumpNumber(ANode.ScaleY, KSceneDumpRatioPlaces));
  SceneDumpPut(o, "rotationDeg", SceneDumpNumber(ANode.RotationDeg, KSceneDumpRatioPlaces));
  SceneDumpPut(o, "originX", SceneDumpNumber(ANode.OriginX));
  SceneDumpPut(o, "originY", SceneDumpNumber(ANode.OriginY));
  SceneDumpPut(o, "originXIsPercent", ANode.OriginXIsPercent);
  SceneDumpPut(o, "originYIsPercent", ANode.OriginYIsPercent);
  SceneDumpPut(o, "skewXDeg", SceneDumpNumber(ANode.SkewXDeg, KSceneDumpRatioPlaces));
  SceneDumpPut(o, "skewYDeg", SceneDumpNumber(ANode.SkewYDeg, KSceneDumpRatioPlaces));
  SceneDumpPut(o, "localMatrix", TransformMatrixToJson(ANode.LocalMatrix));
  SceneDumpPut(o, "combinedMatrix", TransformMatrixToJson(ANode.CombinedMatrix));
  SceneDumpPut(o, "isIdentity", ANode.IsIdentity);
  SceneDumpPut(o, "isRoot", ANode.IsRoot);
  return o;
}

TJson TransformPropertyNodesToJson(const THtmlTransformPropertyNodes &ANodes) {
  return SceneDumpStructureList(ANodes, TransformPropertyNodeToJson);
}

TJson TextProbeToJson(const THtmlSceneProbe &AProbe) {
  TJson o = TJson::object();
  SceneDumpPut(o, "rect", RectFToJson(AProbe.Rect));
  SceneDumpPut(o, "text", SceneDumpText(AProbe.Text));
  SceneDumpPut(o, "url", SceneDumpText(AProbe.Url));
  return o;
}

TJson ImageProbeToJson(const THtmlSceneProbe &AProbe) {
  TJson o = TJson::object();
  SceneDumpPut(o, "rect", RectFToJson(AProbe.Rect));
  SceneDumpPut(o, "imageAlt", SceneDumpText(AProbe.ImageAlt));
  SceneDumpPut(o, "imageCaption", SceneDumpText(AProbe.ImageCaption));
  SceneDumpPut(o, "imageKey", SceneDumpText(AProbe.ImageKey));
  SceneDumpPut(o, "url", SceneDumpText(AProbe.Url));
  return o;
}

TJson SceneProbesToJson(const THtmlSceneProbes &AProbes, bool AImageProbes) {
  TJson a = TJson::array();
  a.get_ref<TJson::array_t &>().reserve(size_t(AProbes.size()));
  for (const THtmlSceneProbe &probe : AProbes)
    a.push_back(AImageProbes ? ImageProbeToJson(probe) : TextProbeToJson(probe));
  return a;
}

} // namespace kivHtml
