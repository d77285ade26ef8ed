// The scene dump of the structures that explain how a scene was built: the layout kernel's
// constraint spaces and fragments, the scene's layout fragments and objects, the fragment tree,
// paint chunks, stacking contexts, the clip, effect and transform property trees and the probes;
// and the whole document.
#include "html/scene/kivHtml.SceneDump.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "html/scene/kivHtml.SceneDumpEmit.h"

namespace kivHtml {

// Every literal returned here has static lifetime, so callers may keep the pointer and never free
// it. A kind without its own case falls to the default, so a newly added enumerator is dumped as
// "block" until it gets a case here.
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

// Maps a kernel fragment's kind to its fixed spelling for the "kind" key. A plain block has no
// case of its own and shares the default with any value not listed, so "block" in a dump can also
// mean an enumerator that was never given a name here.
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

// Only floats and out-of-flow fragments are told apart; every other value reads "in-flow".
// SceneDumpStructureEmitNgFragment writes this next to the separate "isOutOfFlow" flag, which
// comes from its own field and is not derived from this name.
const char *NgFlowKindName(THtmlNgFragmentFlowKind AValue) {
  switch (AValue) {
  case THtmlNgFragmentFlowKind::mnffFloat: return "float";
  case THtmlNgFragmentFlowKind::mnffOutOfFlow: return "out-of-flow";
  default: return "in-flow";
  }
}

namespace {

// Writes one constraint space as an object. S is the sink: the same body drives
// TSceneDumpValueSink and TSceneDumpTextSink, so both outputs get the same keys in the same order.
// Each Key call must be followed by exactly one value before the next Key. The record does not
// hold its own position, so the caller passes it as AIndex.
template <typename S> void SceneDumpStructureEmitSpace(S &AOut, int32_t AIndex, const THtmlNgConstraintSpace &ASpace) {
  constexpr int L = KSceneDumpLengthPlaces;
  AOut.BeginObject();
  AOut.Key("index"); AOut.Int(AIndex);
  // Links to other records are written as the plain numbers stored, with no lookup or range check,
  // so a value that means "no parent" reaches the reader unchanged.
  AOut.Key("parentIndex"); AOut.Int(ASpace.ParentIndex);
  AOut.Key("ownerBlockIndex"); AOut.Int(ASpace.OwnerBlockIndex);
  AOut.Key("ownerFragmentIndex"); AOut.Int(ASpace.OwnerFragmentIndex);
  // Names that come from the literals of this file go through Ascii, while strings taken from the
  // document, such as the node paths below, go through Text.
  AOut.Key("kind"); AOut.Ascii(ConstraintSpaceKindName(ASpace.Kind));
  AOut.Key("ownerNodePath"); AOut.Text(ASpace.OwnerNodePath);
  AOut.Key("formattingContextPath"); AOut.Text(ASpace.FormattingContextPath);
  AOut.Key("availableInlineSize"); AOut.Number(ASpace.AvailableInlineSize, L);
  AOut.Key("availableBlockSize"); AOut.Number(ASpace.AvailableBlockSize, L);
  AOut.Key("originX"); AOut.Number(ASpace.OriginX, L);
  AOut.Key("originY"); AOut.Number(ASpace.OriginY, L);
  AOut.Key("isFormattingContextRoot"); AOut.Bool(ASpace.IsFormattingContextRoot);
  AOut.EndObject();
}

// Writes one fragment of the layout kernel. Children are given as a list of indexes, not nested,
// so the whole fragment tree stays a flat array and a reader rebuilds it from "parentIndex" and
// "childIndexes".
template <typename S> void SceneDumpStructureEmitNgFragment(S &AOut, int32_t AIndex, const THtmlNgFragment &AFragment) {
  constexpr int L = KSceneDumpLengthPlaces;
  AOut.BeginObject();
  AOut.Key("index"); AOut.Int(AIndex);
  AOut.Key("parentIndex"); AOut.Int(AFragment.ParentIndex);
  AOut.Key("constraintSpaceIndex"); AOut.Int(AFragment.ConstraintSpaceIndex);
  AOut.Key("blockIndex"); AOut.Int(AFragment.BlockIndex);
  AOut.Key("kind"); AOut.Ascii(NgFragmentKindName(AFragment.Kind));
  AOut.Key("flowKind"); AOut.Ascii(NgFlowKindName(AFragment.FlowKind));
  AOut.Key("sourceNodePath"); AOut.Text(AFragment.SourceNodePath);
  AOut.Key("formattingContextPath"); AOut.Text(AFragment.FormattingContextPath);
  // The three rectangles are written separately because each comes from its own field; none is
  // computed from another here, and the sizes and offsets further down are stored values too.
  AOut.Key("bounds"); SceneDumpEmitRect(AOut, AFragment.Bounds);
  AOut.Key("borderBox"); SceneDumpEmitRect(AOut, AFragment.BorderBox);
  AOut.Key("contentBox"); SceneDumpEmitRect(AOut, AFragment.ContentBox);
  AOut.Key("inlineSize"); AOut.Number(AFragment.InlineSize, L);
  AOut.Key("blockSize"); AOut.Number(AFragment.BlockSize, L);
  AOut.Key("fragmentOffsetX"); AOut.Number(AFragment.FragmentOffsetX, L);
  AOut.Key("fragmentOffsetY"); AOut.Number(AFragment.FragmentOffsetY, L);
  AOut.Key("isFormattingContextRoot"); AOut.Bool(AFragment.IsFormattingContextRoot);
  AOut.Key("isOutOfFlow"); AOut.Bool(AFragment.IsOutOfFlow);
  AOut.Key("childIndexes"); SceneDumpEmitIntegers(AOut, AFragment.ChildIndexes);
  AOut.EndObject();
}

// The paint properties a layout fragment and a layout object share, from "paintOrder" to
// "filterGrayscale"; "localClipRect" only when there is one.
template <typename S, typename TRecord> void SceneDumpStructureEmitPaintProperties(S &AOut, const TRecord &ARecord) {
  // TRecord is either record type; it needs PaintOrder, ZIndex and PositionKind as direct members
  // and an overload of PaintExtraOf for everything else. A key added here appears in both layout
  // fragments and layout objects.
  AOut.Key("paintOrder"); AOut.Int(ARecord.PaintOrder);
  AOut.Key("zIndex"); AOut.Int(ARecord.ZIndex);
  // Unlike the kinds, which are written by name, the position is written as the enumerator's
  // number, so reordering THtmlPositionKind would change the dump without any compile error.
  AOut.Key("positionKind"); AOut.Int(int(ARecord.PositionKind));
  // PaintExtraOf hides where each record type keeps these properties, which is what lets one
  // template serve both.
  const auto &E = PaintExtraOf(ARecord);
  AOut.Key("overflowHidden"); AOut.Bool(E.OverflowHidden);
  // Opacity is a ratio and the corner radius a length, so they are written with different numbers
  // of places.
  AOut.Key("opacity"); AOut.Number(E.Opacity, KSceneDumpRatioPlaces);
  AOut.Key("cornerRadius"); AOut.Number(E.CornerRadius, KSceneDumpLengthPlaces);
  AOut.Key("hasLocalClipRect"); AOut.Bool(E.HasLocalClipRect);
  // With no local clip the key is left out altogether, so readers must test "hasLocalClipRect"
  // first. Stacking contexts and clip nodes do it differently: their "clipRect" key is there in
  // either case.
  if (E.HasLocalClipRect) {
    AOut.Key("localClipRect");
    SceneDumpEmitRect(AOut, E.LocalClipRect);
  }
  // Transform and filter come from the same extra record, so it is handed over instead of ARecord.
  // This call must stay last to keep the key order that both record kinds share.
  SceneDumpEmitTransformAndFilter(AOut, E);
}

// Writes one layout fragment: first its place in the tree and its source position, then the shared
// paint properties, then the break token and the strings. The sourceTextOffset and
// sourceTextLength pair is written as stored and is not checked against the text.
template <typename S> void SceneDumpStructureEmitFragment(S &AOut, int32_t AIndex, const THtmlLayoutFragment &AFragment) {
  AOut.BeginObject();
  AOut.Key("index"); AOut.Int(AIndex);
  AOut.Key("kind"); AOut.Ascii(LayoutFragmentKindName(AFragment.Kind));
  AOut.Key("parentIndex"); AOut.Int(AFragment.ParentIndex);
  AOut.Key("itemIndex"); AOut.Int(AFragment.ItemIndex);
  AOut.Key("bounds"); SceneDumpEmitRect(AOut, AFragment.Bounds);
  AOut.Key("sourceParagraphIndex"); AOut.Int(AFragment.SourceParagraphIndex);
  AOut.Key("sourceFragmentIndex"); AOut.Int(AFragment.SourceFragmentIndex);
  AOut.Key("sourceTextOffset"); AOut.Int(AFragment.SourceTextOffset);
  AOut.Key("sourceTextLength"); AOut.Int(AFragment.SourceTextLength);
  SceneDumpStructureEmitPaintProperties(AOut, AFragment);
  // The flag is written for every fragment, so a reader can tell a fragment without a token from a
  // dump that lacks the key.
  AOut.Key("hasTextBreakToken"); AOut.Bool(AFragment.Extra().HasTextBreakToken);
  // The token object itself appears only when the flag is set; the token's fields are not read
  // otherwise.
  if (AFragment.Extra().HasTextBreakToken) {
    AOut.Key("textBreakToken");
    SceneDumpEmitBreakToken(AOut, AFragment.Extra().TextBreakToken);
  }
  AOut.Key("resumeSignature"); AOut.Text(AFragment.ResumeSignature);
  AOut.Key("text"); AOut.Text(AFragment.Text);
  // The address is read through Extra(), as the break token is, while the text and the resume
  // signature are direct members of the fragment.
  AOut.Key("url"); AOut.Text(AFragment.Extra().Url);
  AOut.EndObject();
}

// Writes one layout object. It carries no text of its own: "rootFragmentIndex" and
// "fragmentTreeNodeIndex" point to the fragment and the tree node that belong to it, and the child
// objects are listed by index.
template <typename S> void SceneDumpStructureEmitObject(S &AOut, int32_t AIndex, const THtmlLayoutObject &AObject) {
  AOut.BeginObject();
  AOut.Key("index"); AOut.Int(AIndex);
  AOut.Key("kind"); AOut.Ascii(LayoutObjectKindName(AObject.Kind));
  AOut.Key("parentIndex"); AOut.Int(AObject.ParentIndex);
  AOut.Key("itemIndex"); AOut.Int(AObject.ItemIndex);
  AOut.Key("rootFragmentIndex"); AOut.Int(AObject.RootFragmentIndex);
  AOut.Key("fragmentTreeNodeIndex"); AOut.Int(AObject.FragmentTreeNodeIndex);
  AOut.Key("bounds"); SceneDumpEmitRect(AOut, AObject.Bounds);
  SceneDumpStructureEmitPaintProperties(AOut, AObject);
  AOut.Key("childObjectIndexes"); SceneDumpEmitIntegers(AOut, AObject.ChildObjectIndexes);
  AOut.EndObject();
}

// Writes one node of the fragment tree, which joins the other two lists: "layoutObjectIndex" leads
// to the object and "sourceFragmentIndex" to the fragment the node stands for.
template <typename S> void SceneDumpStructureEmitTreeNode(S &AOut, int32_t AIndex, const THtmlFragmentTreeNode &ANode) {
  AOut.BeginObject();
  AOut.Key("index"); AOut.Int(AIndex);
  AOut.Key("parentIndex"); AOut.Int(ANode.ParentIndex);
  AOut.Key("layoutObjectIndex"); AOut.Int(ANode.LayoutObjectIndex);
  AOut.Key("sourceFragmentIndex"); AOut.Int(ANode.SourceFragmentIndex);
  AOut.Key("bounds"); SceneDumpEmitRect(AOut, ANode.Bounds);
  // Uses the same name function as the layout fragments, so the kinds of a node and of its
  // fragment can be compared as strings.
  AOut.Key("kind"); AOut.Ascii(LayoutFragmentKindName(ANode.Kind));
  AOut.Key("isLayoutObjectRoot"); AOut.Bool(ANode.IsLayoutObjectRoot);
  AOut.Key("childNodeIndexes"); SceneDumpEmitIntegers(AOut, ANode.ChildNodeIndexes);
  AOut.EndObject();
}

// Writes one paint chunk. The items and fragments it covers are listed by index only, so their
// content is found in the "items" and "layoutFragments" arrays and is not repeated per chunk.
template <typename S> void SceneDumpStructureEmitChunk(S &AOut, int32_t AIndex, const THtmlPaintChunk &AChunk) {
  AOut.BeginObject();
  AOut.Key("index"); AOut.Int(AIndex);
  AOut.Key("kind"); AOut.Ascii(PaintChunkKindName(AChunk.Kind));
  AOut.Key("bounds"); SceneDumpEmitRect(AOut, AChunk.Bounds);
  AOut.Key("paintOrder"); AOut.Int(AChunk.PaintOrder);
  AOut.Key("zIndex"); AOut.Int(AChunk.ZIndex);
  AOut.Key("positionKind"); AOut.Int(int(AChunk.PositionKind));
  AOut.Key("overflowHidden"); AOut.Bool(AChunk.OverflowHidden);
  AOut.Key("isStackingContext"); AOut.Bool(AChunk.IsStackingContext);
  // Leads from the chunk to a stacking context; the context leads back through its "chunkIndex"
  // and "chunkIndexes".
  AOut.Key("contextIndex"); AOut.Int(AChunk.ContextIndex);
  AOut.Key("itemIndexes"); SceneDumpEmitIntegers(AOut, AChunk.ItemIndexes);
  AOut.Key("fragmentIndexes"); SceneDumpEmitIntegers(AOut, AChunk.FragmentIndexes);
  AOut.EndObject();
}

// Writes one stacking context with its owner in each of the three structures (fragment, layout
// object, tree node) and its node in each of the three property trees (clip, effect, transform),
// so a reader can go from a context to all that decides how it is painted.
template <typename S> void SceneDumpStructureEmitContext(S &AOut, int32_t AIndex, const THtmlStackingContext &AContext) {
  AOut.BeginObject();
  AOut.Key("index"); AOut.Int(AIndex);
  AOut.Key("parentIndex"); AOut.Int(AContext.ParentIndex);
  AOut.Key("chunkIndex"); AOut.Int(AContext.ChunkIndex);
  AOut.Key("ownerFragmentIndex"); AOut.Int(AContext.OwnerFragmentIndex);
  AOut.Key("ownerLayoutObjectIndex"); AOut.Int(AContext.OwnerLayoutObjectIndex);
  AOut.Key("ownerFragmentTreeNodeIndex"); AOut.Int(AContext.OwnerFragmentTreeNodeIndex);
  AOut.Key("clipNodeIndex"); AOut.Int(AContext.ClipNodeIndex);
  AOut.Key("effectNodeIndex"); AOut.Int(AContext.EffectNodeIndex);
  AOut.Key("transformNodeIndex"); AOut.Int(AContext.TransformNodeIndex);
  AOut.Key("bounds"); SceneDumpEmitRect(AOut, AContext.Bounds);
  AOut.Key("paintOrder"); AOut.Int(AContext.PaintOrder);
  AOut.Key("zIndex"); AOut.Int(AContext.ZIndex);
  AOut.Key("positionKind"); AOut.Int(int(AContext.PositionKind));
  // The phase is written by name, whereas the position kind just above is a number.
  AOut.Key("phase"); AOut.Ascii(StackingPhaseName(AContext.Phase));
  AOut.Key("isRoot"); AOut.Bool(AContext.IsRoot);
  AOut.Key("hasClipRect"); AOut.Bool(AContext.HasClipRect);
  // The key is written whether or not there is a clip; the flag decides what stands under it, so
  // the set of keys is the same for every context.
  AOut.Key("clipRect"); SceneDumpEmitRectOrNull(AOut, AContext.HasClipRect, AContext.ClipRect);
  AOut.Key("clipFragmentIndexes"); SceneDumpEmitIntegers(AOut, AContext.ClipFragmentIndexes);
  AOut.Key("chunkIndexes"); SceneDumpEmitIntegers(AOut, AContext.ChunkIndexes);
  AOut.Key("childContextIndexes"); SceneDumpEmitIntegers(AOut, AContext.ChildContextIndexes);
  AOut.EndObject();
}

// Writes one clip node with two clips: its own and the combined one. Each has its own flag, so one
// can be absent while the other is present.
template <typename S> void SceneDumpStructureEmitClip(S &AOut, int32_t AIndex, const THtmlClipPropertyNode &ANode) {
  AOut.BeginObject();
  AOut.Key("index"); AOut.Int(AIndex);
  AOut.Key("parentIndex"); AOut.Int(ANode.ParentIndex);
  AOut.Key("fragmentIndex"); AOut.Int(ANode.FragmentIndex);
  AOut.Key("isRoot"); AOut.Bool(ANode.IsRoot);
  AOut.Key("hasClipRect"); AOut.Bool(ANode.HasClipRect);
  AOut.Key("clipRect"); SceneDumpEmitRectOrNull(AOut, ANode.HasClipRect, ANode.ClipRect);
  AOut.Key("hasCombinedClipRect"); AOut.Bool(ANode.HasCombinedClipRect);
  AOut.Key("combinedClipRect"); SceneDumpEmitRectOrNull(AOut, ANode.HasCombinedClipRect, ANode.CombinedClipRect);
  AOut.EndObject();
}

// Writes one effect node as pairs of local and combined values. Both halves are stored in the
// node; nothing is multiplied or added up along the parents here.
template <typename S> void SceneDumpStructureEmitEffect(S &AOut, int32_t AIndex, const THtmlEffectPropertyNode &ANode) {
  constexpr int L = KSceneDumpLengthPlaces;
  constexpr int R = KSceneDumpRatioPlaces;
  AOut.BeginObject();
  AOut.Key("index"); AOut.Int(AIndex);
  AOut.Key("parentIndex"); AOut.Int(ANode.ParentIndex);
  AOut.Key("fragmentIndex"); AOut.Int(ANode.FragmentIndex);
  AOut.Key("localOpacity"); AOut.Number(ANode.LocalOpacity, R);
  AOut.Key("combinedOpacity"); AOut.Number(ANode.CombinedOpacity, R);
  // Blur is a length in pixels and takes the length places; opacity, brightness and grayscale are
  // ratios and take the ratio places. The two halves of a pair must use the same places, or equal
  // values could be written differently.
  AOut.Key("localBlurPx"); AOut.Number(ANode.LocalBlurPx, L);
  AOut.Key("combinedBlurPx"); AOut.Number(ANode.CombinedBlurPx, L);
  AOut.Key("localBrightness"); AOut.Number(ANode.LocalBrightness, R);
  AOut.Key("combinedBrightness"); AOut.Number(ANode.CombinedBrightness, R);
  AOut.Key("localGrayscale"); AOut.Number(ANode.LocalGrayscale, R);
  AOut.Key("combinedGrayscale"); AOut.Number(ANode.CombinedGrayscale, R);
  AOut.Key("isRoot"); AOut.Bool(ANode.IsRoot);
  AOut.EndObject();
}

// Writes one transform node: the separate components first, then the two matrices. The components
// allow a check of how the local matrix came about, since the matrix alone does not show which
// translation, scale, angle or origin was asked for.
template <typename S> void SceneDumpStructureEmitTransform(S &AOut, int32_t AIndex, const THtmlTransformPropertyNode &ANode) {
  constexpr int L = KSceneDumpLengthPlaces;
  constexpr int R = KSceneDumpRatioPlaces;
  AOut.BeginObject();
  AOut.Key("index"); AOut.Int(AIndex);
  AOut.Key("parentIndex"); AOut.Int(ANode.ParentIndex);
  AOut.Key("fragmentIndex"); AOut.Int(ANode.FragmentIndex);
  AOut.Key("translateX"); AOut.Number(ANode.TranslateX, L);
  AOut.Key("translateY"); AOut.Number(ANode.TranslateY, L);
  AOut.Key("scaleX"); AOut.Number(ANode.ScaleX, R);
  AOut.Key("scaleY"); AOut.Number(ANode.ScaleY, R);
  // Angles are in degrees here, as the key says, and are written with the ratio places together
  // with the scales.
  AOut.Key("rotationDeg"); AOut.Number(ANode.RotationDeg, R);
  AOut.Key("originX"); AOut.Number(ANode.OriginX, L);
  AOut.Key("originY"); AOut.Number(ANode.OriginY, L);
  // The origin numbers have no meaning without these flags: BuildPaintItemTransform reads such a
  // value as a percentage of the box when the flag is set and as a distance from the box's left or
  // top edge otherwise, so 50 is either the middle or 50 pixels in.
  AOut.Key("originXIsPercent"); AOut.Bool(ANode.OriginXIsPercent);
  AOut.Key("originYIsPercent"); AOut.Bool(ANode.OriginYIsPercent);
  AOut.Key("skewXDeg"); AOut.Number(ANode.SkewXDeg, R);
  AOut.Key("skewYDeg"); AOut.Number(ANode.SkewYDeg, R);
  AOut.Key("localMatrix"); SceneDumpEmitMatrix(AOut, ANode.LocalMatrix);
  AOut.Key("combinedMatrix"); SceneDumpEmitMatrix(AOut, ANode.CombinedMatrix);
  AOut.Key("isIdentity"); AOut.Bool(ANode.IsIdentity);
  AOut.Key("isRoot"); AOut.Bool(ANode.IsRoot);
  AOut.EndObject();
}

// Probes have no "index" key, unlike the other records, so their emitters take no AIndex and
// cannot be passed to SceneDumpStructureEmitList; SceneDumpStructureEmitProbes walks them instead.
template <typename S> void SceneDumpStructureEmitTextProbe(S &AOut, const THtmlSceneProbe &AProbe) {
  AOut.BeginObject();
  AOut.Key("rect"); SceneDumpEmitRect(AOut, AProbe.Rect);
  AOut.Key("text"); AOut.Text(AProbe.Text);
  AOut.Key("url"); AOut.Text(AProbe.Url);
  AOut.EndObject();
}

// Text and image probes share the type THtmlSceneProbe; this form writes the image fields and
// leaves out the probe's text, while the text form does the reverse.
template <typename S> void SceneDumpStructureEmitImageProbe(S &AOut, const THtmlSceneProbe &AProbe) {
  AOut.BeginObject();
  AOut.Key("rect"); SceneDumpEmitRect(AOut, AProbe.Rect);
  AOut.Key("imageAlt"); AOut.Text(AProbe.ImageAlt);
  AOut.Key("imageCaption"); AOut.Text(AProbe.ImageCaption);
  AOut.Key("imageKey"); AOut.Text(AProbe.ImageKey);
  AOut.Key("url"); AOut.Text(AProbe.Url);
  AOut.EndObject();
}

// One flag covers the whole list. Nothing in a probe is looked at to tell its kind, so the caller
// must pass the flag that fits the list. An empty list gives an empty array.
template <typename S> void SceneDumpStructureEmitProbes(S &AOut, const THtmlSceneProbes &AProbes, bool AImageProbes) {
  AOut.BeginArray();
  for (const THtmlSceneProbe &probe : AProbes) {
    if (AImageProbes)
      SceneDumpStructureEmitImageProbe(AOut, probe);
    else
      SceneDumpStructureEmitTextProbe(AOut, probe);
  }
  AOut.EndArray();
}

// One object per record, its position as "index".
template <typename S, typename TRecord, typename TEmit>
void SceneDumpStructureEmitList(S &AOut, const QList<TRecord> &ARecords, TEmit AEmit) {
  // AEmit is called with the sink, the position and the record. Three records come out with
  // indexes 0, 1 and 2, in list order, and an empty list is written as an empty array. The order
  // has to stay that of the list, because the links between records are positions in these lists.
  AOut.BeginArray();
  // The position is narrowed to 32 bits, the type in which the emitters take it.
  for (qsizetype i = 0; i < ARecords.size(); ++i)
    AEmit(AOut, int32_t(i), ARecords[i]);
  AOut.EndArray();
}

// Writes the document when viewer data is present: scalar state and counts first, then the arrays.
// It does not go through SceneDumpEmitStructures, since it places extra keys between the arrays
// and puts the stacking contexts after the paint layers and dirty fragments. A new structure
// therefore has to be added in both functions.
template <typename S> void SceneDumpStructureEmitViewerDocument(S &AOut, const THtmlSceneDumpLists &ALists) {
  const THtmlSceneDumpViewer &v = ALists.Viewer;
  // Counts are taken from the very lists written below, so a count cannot disagree with its array.
  // The widening to int64_t gives one type for lists of different element types.
  const auto count = [](const auto &AList) { return int64_t(AList.size()); };
  // DirtyFragments can hold entries whose flags are empty, so its size is not the number of dirty
  // fragments. With the entries empty, set, set the loop gives 2.
  int64_t dirtyFragments = 0;
  for (const THtmlDocumentDirtyFlags &f : v.DirtyFragments)
    dirtyFragments += f.IsEmpty() ? 0 : 1;
  AOut.BeginObject();
  // Comes first in the object, so a reader can learn the layout of the dump before it reads
  // anything else. The shorter form without viewer data does not carry this key.
  AOut.Key("sceneVersion"); AOut.Int(KSceneDumpVersion);
  AOut.Key("htmlLength"); AOut.Int(v.HtmlLength);
  AOut.Key("blockCount"); AOut.Int(v.BlockCount);
  AOut.Key("availableWidth"); AOut.Number(v.AvailableWidth, KSceneDumpLengthPlaces);
  AOut.Key("contentHeight"); AOut.Number(v.ContentHeight, KSceneDumpLengthPlaces);
  AOut.Key("documentBackgroundColor"); SceneDumpEmitColour(AOut, v.DocumentBackgroundColor);
  AOut.Key("allowRemoteImages"); AOut.Bool(v.AllowRemoteImages);
  // The phase is a plain C string that may be null; the fallback keeps a null pointer away from
  // the sink.
  AOut.Key("lifecyclePhase"); AOut.Ascii(v.LifecyclePhase ? v.LifecyclePhase : "unknown");
  AOut.Key("dirtyFlags"); AOut.Ascii(SceneDumpDirtyFlagsText(v.DirtyFlags));
  AOut.Key("preloadHintCount"); AOut.Int(v.PreloadHintCount);
  AOut.Key("preloadsQueued"); AOut.Bool(v.PreloadsQueued);
  AOut.Key("preloadsCompleted"); AOut.Bool(v.PreloadsCompleted);
  AOut.Key("paintLayerCount"); AOut.Int(count(v.PaintLayers));
  AOut.Key("paintChunkCount"); AOut.Int(count(ALists.PaintChunks));
  AOut.Key("layoutKernelConstraintSpaceCount"); AOut.Int(count(ALists.ConstraintSpaces));
  AOut.Key("layoutKernelFragmentCount"); AOut.Int(count(ALists.KernelFragments));
  AOut.Key("layoutFragmentCount"); AOut.Int(count(ALists.LayoutFragments));
  AOut.Key("layoutObjectCount"); AOut.Int(count(ALists.LayoutObjects));
  AOut.Key("fragmentTreeNodeCount"); AOut.Int(count(ALists.FragmentTreeNodes));
  AOut.Key("dirtyFragmentCount"); AOut.Int(dirtyFragments);
  // This and the next three counts are taken from the viewer data as given, whereas the dirty
  // fragment count above is worked out here from the flags.
  AOut.Key("dirtyLayoutObjectCount"); AOut.Int(v.DirtyLayoutObjectCount);
  AOut.Key("dirtyPaintChunkCount"); AOut.Int(v.DirtyPaintChunkCount);
  AOut.Key("dirtyContextCount"); AOut.Int(v.DirtyContextCount);
  AOut.Key("dirtyPaintLayerCount"); AOut.Int(v.DirtyPaintLayerCount);
  AOut.Key("clipNodeCount"); AOut.Int(count(ALists.ClipNodes));
  AOut.Key("effectNodeCount"); AOut.Int(count(ALists.EffectNodes));
  AOut.Key("itemCount"); AOut.Int(count(ALists.Items));
  AOut.Key("transformNodeCount"); AOut.Int(count(ALists.TransformNodes));
  AOut.Key("items");
  // The emitter is named with its sink type because a bare template name cannot be deduced as
  // TEmit. Items are the only list here whose emitter is defined elsewhere and shared.
  SceneDumpStructureEmitList(AOut, ALists.Items, SceneDumpEmitPaintItem<S>);
  AOut.Key("layoutKernelConstraintSpaces");
  SceneDumpStructureEmitList(AOut, ALists.ConstraintSpaces, SceneDumpStructureEmitSpace<S>);
  AOut.Key("layoutKernelFragments");
  SceneDumpStructureEmitList(AOut, ALists.KernelFragments, SceneDumpStructureEmitNgFragment<S>);
  // This table, the root index and the estimated height belong to the kernel's result as a whole
  // and not to a single fragment, so they stand beside the fragment array.
  AOut.Key("layoutKernelBlockToFragment"); SceneDumpEmitIntegers(AOut, v.KernelBlockToFragment);
  AOut.Key("layoutKernelRootFragmentIndex"); AOut.Int(v.KernelRootFragmentIndex);
  AOut.Key("layoutKernelEstimatedContentHeight"); AOut.Number(v.KernelEstimatedContentHeight, KSceneDumpLengthPlaces);
  AOut.Key("layoutFragments");
  SceneDumpStructureEmitList(AOut, ALists.LayoutFragments, SceneDumpStructureEmitFragment<S>);
  AOut.Key("layoutObjects");
  SceneDumpStructureEmitList(AOut, ALists.LayoutObjects, SceneDumpStructureEmitObject<S>);
  AOut.Key("fragmentTreeNodes");
  SceneDumpStructureEmitList(AOut, ALists.FragmentTreeNodes, SceneDumpStructureEmitTreeNode<S>);
  AOut.Key("paintChunks");
  SceneDumpStructureEmitList(AOut, ALists.PaintChunks, SceneDumpStructureEmitChunk<S>);
  AOut.Key("clipNodes");
  SceneDumpStructureEmitList(AOut, ALists.ClipNodes, SceneDumpStructureEmitClip<S>);
  AOut.Key("effectNodes");
  SceneDumpStructureEmitList(AOut, ALists.EffectNodes, SceneDumpStructureEmitEffect<S>);
  AOut.Key("transformNodes");
  SceneDumpStructureEmitList(AOut, ALists.TransformNodes, SceneDumpStructureEmitTransform<S>);
  // Paint layers and dirty fragments exist only in the viewer data, which is why they appear in
  // this form of the document and not in SceneDumpEmitStructures.
  AOut.Key("paintLayers"); SceneDumpEmitPaintLayers(AOut, v.PaintLayers);
  AOut.Key("dirtyFragments"); SceneDumpEmitDirtyFragments(AOut, v.DirtyFragments);
  AOut.Key("stackingContexts");
  SceneDumpStructureEmitList(AOut, ALists.StackingContexts, SceneDumpStructureEmitContext<S>);
  // One less than the length of the "stackingContexts" array: five contexts give 4. The maximum
  // keeps an empty list at 0 instead of -1. Readers must not use this number to size or walk the
  // array.
  AOut.Key("stackingContextCount"); AOut.Int(std::max<int64_t>(count(ALists.StackingContexts) - 1, 0));
  AOut.Key("textProbeCount"); AOut.Int(count(ALists.TextProbes));
  AOut.Key("imageProbeCount"); AOut.Int(count(ALists.ImageProbes));
  AOut.Key("textProbes");
  SceneDumpStructureEmitProbes(AOut, ALists.TextProbes, false);
  AOut.Key("imageProbes");
  SceneDumpStructureEmitProbes(AOut, ALists.ImageProbes, true);
  AOut.EndObject();
}

// Chooses between two shapes of the document. With viewer data it is the long form with versions,
// counts and dirty state; without it, only the items and the structures. All the functions below
// that produce a whole dump end up here, so value and text output agree on the shape.
template <typename S> void SceneDumpStructureEmitDocument(S &AOut, const THtmlSceneDumpLists &ALists) {
  if (ALists.Viewer.Present) {
    SceneDumpStructureEmitViewerDocument(AOut, ALists);
    return;
  }
  AOut.BeginObject();
  AOut.Key("items");
  SceneDumpStructureEmitList(AOut, ALists.Items, SceneDumpEmitPaintItem<S>);
  // Adds its keys to the object opened above, which is why no BeginObject stands around the call.
  SceneDumpEmitStructures(AOut, ALists);
  AOut.EndObject();
}

} // namespace

// Writes the structure arrays as key and value pairs into an object that the caller has already
// opened and must close itself. Called with no object open, it would put keys where none may
// stand. It lies outside the unnamed namespace, so other files can add the same keys to objects of
// their own.
template <typename S> void SceneDumpEmitStructures(S &AOut, const THtmlSceneDumpLists &ALists) {
  AOut.Key("layoutKernelConstraintSpaces");
  SceneDumpStructureEmitList(AOut, ALists.ConstraintSpaces, SceneDumpStructureEmitSpace<S>);
  AOut.Key("layoutKernelFragments");
  SceneDumpStructureEmitList(AOut, ALists.KernelFragments, SceneDumpStructureEmitNgFragment<S>);
  AOut.Key("layoutFragments");
  SceneDumpStructureEmitList(AOut, ALists.LayoutFragments, SceneDumpStructureEmitFragment<S>);
  AOut.Key("layoutObjects");
  SceneDumpStructureEmitList(AOut, ALists.LayoutObjects, SceneDumpStructureEmitObject<S>);
  AOut.Key("fragmentTreeNodes");
  SceneDumpStructureEmitList(AOut, ALists.FragmentTreeNodes, SceneDumpStructureEmitTreeNode<S>);
  AOut.Key("paintChunks");
  SceneDumpStructureEmitList(AOut, ALists.PaintChunks, SceneDumpStructureEmitChunk<S>);
  AOut.Key("clipNodes");
  SceneDumpStructureEmitList(AOut, ALists.ClipNodes, SceneDumpStructureEmitClip<S>);
  AOut.Key("effectNodes");
  SceneDumpStructureEmitList(AOut, ALists.EffectNodes, SceneDumpStructureEmitEffect<S>);
  AOut.Key("transformNodes");
  SceneDumpStructureEmitList(AOut, ALists.TransformNodes, SceneDumpStructureEmitTransform<S>);
  AOut.Key("stackingContexts");
  SceneDumpStructureEmitList(AOut, ALists.StackingContexts, SceneDumpStructureEmitContext<S>);
  AOut.Key("textProbes");
  SceneDumpStructureEmitProbes(AOut, ALists.TextProbes, false);
  AOut.Key("imageProbes");
  SceneDumpStructureEmitProbes(AOut, ALists.ImageProbes, true);
}

// The template's body is visible only in this file, so it is instantiated here for both sinks. A
// call from another file with a third sink type would compile against a declaration but fail to
// link until a line for it is added here.
template void SceneDumpEmitStructures(TSceneDumpValueSink &, const THtmlSceneDumpLists &);
template void SceneDumpEmitStructures(TSceneDumpTextSink &, const THtmlSceneDumpLists &);

// SceneDumpBuild supplies the sink, runs the lambda on it and returns the finished JSON value. The
// caller gives the index because a single record does not know its position; passing the real one
// keeps the result equal to the entry in the full list.
TJson ConstraintSpaceToJson(int32_t AIndex, const THtmlNgConstraintSpace &ASpace) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitSpace(AOut, AIndex, ASpace); });
}

// The list form has to name TSceneDumpValueSink, since a function template can only be passed once
// its sink type is fixed. This ties it to the sink that SceneDumpBuild creates; a different sink
// there would stop these functions from compiling.
TJson ConstraintSpacesToJson(const QList<THtmlNgConstraintSpace> &ASpaces) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitList(AOut, ASpaces, SceneDumpStructureEmitSpace<TSceneDumpValueSink>); });
}

// Gives the same object as the matching entry of "layoutKernelFragments" when AIndex is the
// fragment's position.
TJson NgFragmentToJson(int32_t AIndex, const THtmlNgFragment &AFragment) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitNgFragment(AOut, AIndex, AFragment); });
}

// Indexes start at 0 for the list passed in. For a part of a longer list they would no longer
// match the parent and child links inside the records.
TJson NgFragmentsToJson(const QList<THtmlNgFragment> &AFragments) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitList(AOut, AFragments, SceneDumpStructureEmitNgFragment<TSceneDumpValueSink>); });
}

// Like the full dump, leaves out "localClipRect" and "textBreakToken" when the fragment has none.
TJson LayoutFragmentToJson(int32_t AIndex, const THtmlLayoutFragment &AFragment) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitFragment(AOut, AIndex, AFragment); });
}

TJson LayoutFragmentsToJson(const THtmlLayoutFragments &AFragments) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitList(AOut, AFragments, SceneDumpStructureEmitFragment<TSceneDumpValueSink>); });
}

// The object's children appear only as indexes, so this is not a dump of the subtree; the children
// have to be fetched from the object list.
TJson LayoutObjectToJson(int32_t AIndex, const THtmlLayoutObject &AObject) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitObject(AOut, AIndex, AObject); });
}

TJson LayoutObjectsToJson(const THtmlLayoutObjects &AObjects) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitList(AOut, AObjects, SceneDumpStructureEmitObject<TSceneDumpValueSink>); });
}

// Only the node itself is written. Its object and its fragment are named by index and have to be
// looked up in their own lists.
TJson FragmentTreeNodeToJson(int32_t AIndex, const THtmlFragmentTreeNode &ANode) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitTreeNode(AOut, AIndex, ANode); });
}

TJson FragmentTreeNodesToJson(const THtmlFragmentTreeNodes &ANodes) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitList(AOut, ANodes, SceneDumpStructureEmitTreeNode<TSceneDumpValueSink>); });
}

// Here too AIndex is written and not checked; it should be the chunk's place in the list to which
// the contexts' "chunkIndexes" refer.
TJson PaintChunkToJson(int32_t AIndex, const THtmlPaintChunk &AChunk) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitChunk(AOut, AIndex, AChunk); });
}

TJson PaintChunksToJson(const THtmlPaintChunks &AChunks) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitList(AOut, AChunks, SceneDumpStructureEmitChunk<TSceneDumpValueSink>); });
}

// Clip, effect and transform of the context show up as node indexes, so the value is of use only
// together with the three property trees.
TJson StackingContextToJson(int32_t AIndex, const THtmlStackingContext &AContext) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitContext(AOut, AIndex, AContext); });
}

TJson StackingContextsToJson(const THtmlStackingContexts &AContexts) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitList(AOut, AContexts, SceneDumpStructureEmitContext<TSceneDumpValueSink>); });
}

// Both clip keys are present in the result even when the node has neither clip.
TJson ClipPropertyNodeToJson(int32_t AIndex, const THtmlClipPropertyNode &ANode) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitClip(AOut, AIndex, ANode); });
}

TJson ClipPropertyNodesToJson(const THtmlClipPropertyNodes &ANodes) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitList(AOut, ANodes, SceneDumpStructureEmitClip<TSceneDumpValueSink>); });
}

TJson EffectPropertyNodeToJson(int32_t AIndex, const THtmlEffectPropertyNode &ANode) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitEffect(AOut, AIndex, ANode); });
}

TJson EffectPropertyNodesToJson(const THtmlEffectPropertyNodes &ANodes) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitList(AOut, ANodes, SceneDumpStructureEmitEffect<TSceneDumpValueSink>); });
}

// The matrices are those stored in the node; they are not rebuilt from the components that are
// written beside them.
TJson TransformPropertyNodeToJson(int32_t AIndex, const THtmlTransformPropertyNode &ANode) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitTransform(AOut, AIndex, ANode); });
}

TJson TransformPropertyNodesToJson(const THtmlTransformPropertyNodes &ANodes) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitList(AOut, ANodes, SceneDumpStructureEmitTransform<TSceneDumpValueSink>); });
}

// Takes no index, because probes are written without one.
TJson TextProbeToJson(const THtmlSceneProbe &AProbe) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitTextProbe(AOut, AProbe); });
}

TJson ImageProbeToJson(const THtmlSceneProbe &AProbe) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitImageProbe(AOut, AProbe); });
}

// AImageProbes must say what the list holds: with the wrong value the records are still written,
// but with the fields of the other kind.
TJson SceneProbesToJson(const THtmlSceneProbes &AProbes, bool AImageProbes) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitProbes(AOut, AProbes, AImageProbes); });
}

// Builds the document as a JSON value in memory. For a large scene the text functions below avoid
// that tree by writing the characters straight away from the same emitters.
TJson SceneDumpToJson(const THtmlSceneDumpLists &ALists) {
  return SceneDumpBuild([&](auto &AOut) { SceneDumpStructureEmitDocument(AOut, ALists); });
}

// Writes the document into the caller's string and replaces what was there. A caller that dumps
// repeatedly should pass the same string again, since its storage is reused when it is large
// enough.
void SceneDumpToText(const THtmlSceneDumpLists &ALists, std::string &AText) {
  // About 1.3 kB per token and per item or fragment: one allocation for a typical scene. Only
  // the part that is written is ever touched.
  qsizetype records = ALists.Items.size() + ALists.LayoutFragments.size() + ALists.KernelFragments.size();
  // Tokens count only up to KSceneDumpTokenLimit per item, so one item with very long text cannot
  // blow up the reservation.
  for (const THtmlPaintItem &item : ALists.Items)
    records += std::min<qsizetype>(item.TextTokens.size(), KSceneDumpTokenLimit);
  // With 10 items without tokens, 20 layout fragments and 20 kernel fragments this is 50 x 1300 +
  // 4096 = 69096 bytes. It is an estimate only: a longer dump still works, as the string can grow.
  const size_t expected = size_t(records) * 1300 + 4096;
  // Cleared before the reservation, so a new allocation has no old characters to copy. Clearing
  // leaves the capacity in place, which the test below relies on for reuse.
  AText.clear();
  if (AText.capacity() < expected) {
    AText.reserve(expected);
    // The advice concerns freshly allocated memory, so it is given only after a new reservation
    // and not for a buffer that is used again.
    SceneDumpAdviseLargePages(AText);
  }
  TSceneDumpTextSink sink(AText);
  SceneDumpStructureEmitDocument(sink, ALists);
  // Ends the output and must come after the last emitted value and before anybody reads AText.
  sink.Finish();
}

// Starts from an empty string on each call, so it reserves afresh every time; the overload above
// suits repeated dumps better.
std::string SceneDumpToText(const THtmlSceneDumpLists &ALists) {
  std::string text;
  SceneDumpToText(ALists, text);
  return text;
}

// Sends the text to AWriter through a sink with the given block size, so the caller needs no
// string for the whole dump. The emitters return nothing and do not test for a failed write, so
// success is known only from the value of Finish at the end, which must not be dropped.
bool SceneDumpWriteText(const THtmlSceneDumpLists &ALists, const TSceneDumpTextWriter &AWriter, size_t ABlockSize) {
  TSceneDumpTextSink sink(AWriter, ABlockSize);
  SceneDumpStructureEmitDocument(sink, ALists);
  return sink.Finish();
}

} // namespace kivHtml
