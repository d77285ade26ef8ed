#pragma once
// The scene dump: every record of a shown scene written as JSON, for diagnosis and for automated
// checks of the layout. The viewer control assembles the document from these writers; each call
// returns a new value the caller adds to its document. Writers only read the records.
//
// The format is fixed, because outside checkers read it (docs/scene-dump.schema.json):
//  - keys are written in one fixed order per object; a key that is only written when something
//    holds is absent otherwise, and "clipRect" of a stacking context is always there (null when
//    there is no clip);
//  - colours are "#" and eight upper-case hex digits, alpha first;
//  - numbers are rounded by one helper to 2 places (lengths), 3 (opacity, scale, rotation,
//    skew, brightness, grayscale) or 4 (matrix entries), ties to even; a value that rounds to -0
//    is written 0, and NaN or an infinite value is written 0 so that readers of numeric keys
//    never meet null;
//  - strings come from mail: they are handed to the JSON writer's escaping, and unpaired UTF-16
//    surrogates become U+FFFD;
//  - empty lists are empty arrays, never null.
// The values are written out with JsonToAscii (compact, pure ASCII); a whole document can also be
// written straight as that same text by SceneDumpToText or SceneDumpWriteText, which are many
// times faster for large scenes because no value is built.
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "html/layout/kivHtml.LayoutKernel.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/text/kivHtml.TableRowHeights.h"
#include "html/text/kivHtml.TextModel.h"
#include "platform/rtl/Json.h"

namespace kivHtml {

// --- value encodings -------------------------------------------------------------------------
// Decimal places of the rounded numbers.
inline constexpr int KSceneDumpLengthPlaces = 2;
inline constexpr int KSceneDumpRatioPlaces = 3;
inline constexpr int KSceneDumpMatrixPlaces = 4;
// More merged text tokens than this are written as the first and the last KSceneDumpTokenHalf.
inline constexpr int KSceneDumpTokenLimit = 4096;
inline constexpr int KSceneDumpTokenHalf = 2048;

// double(AValue) x 10^APlaces to the nearest integer (ties to even), divided back; -0 becomes 0,
// NaN and infinite values 0. APlaces is clamped to 0..6.
double SceneDumpRound(double AValue, int APlaces);
// The rounded number as a JSON number.
TJson SceneDumpNumber(double AValue, int APlaces = KSceneDumpLengthPlaces);
// UTF-8 of a UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string SceneDumpText(const QString &AText);
// Appends AKey: AValue to the object AObject without looking for an earlier AKey, for callers that
// build an object once in a fixed order, where every key is new.
void SceneDumpPut(TJson &AObject, const char *AKey, TJson &&AValue);

std::string AlphaColorToJsonHex(TAlphaColor AColor);

// Enumeration names; a value outside the enumeration gives the last name of its list.
const char *PaintItemKindName(THtmlPaintItemKind AValue);
const char *LayoutFragmentKindName(THtmlLayoutFragmentKind AValue);
const char *LayoutObjectKindName(THtmlLayoutObjectKind AValue);
const char *PaintChunkKindName(THtmlPaintChunkKind AValue);
const char *StackingPhaseName(THtmlStackingContextPhase AValue);
const char *TextAlignName(THtmlTextAlign AValue);
const char *FloatKindName(THtmlFloatKind AValue);
const char *BackgroundSizeName(THtmlBackgroundSizeKind AValue);
const char *BackgroundRepeatName(THtmlBackgroundRepeatKind AValue);
const char *BackgroundPositionName(THtmlBackgroundPositionKind AValue);
const char *ObjectFitName(THtmlObjectFitKind AValue);
const char *SectionKindName(THtmlLayoutSectionKind AValue);
const char *TextDirectionName(THtmlTextDirectionKind AValue);

// {"left","top","right","bottom","width","height"}, each to 2 places.
TJson RectFToJson(const TRectF &ARect);
// {"m11","m12","m21","m22"} to 4 places, {"m31","m32"} (the translation) to 2; the third column
// is not written.
TJson TransformMatrixToJson(const TMatrix &AMatrix);
TJson SingleArrayToJson(const QList<float> &AValues);
TJson IntegerArrayToJson(const QList<int32_t> &AValues);
TJson RectFArrayToJson(const QList<TRectF> &ARects);
// Font styles (bold 1, italic 2, underline 4, strike-out 8) as the names of those present.
TJson FontStylesToJson(uint8_t AStyles);

// --- text and table values -------------------------------------------------------------------
TJson TextBreakTokenToJson(const THtmlTextLayoutBreakToken &AToken);
TJson TextTokenToJson(const THtmlTextLayoutToken &AToken);
// The tokens merged first (neighbours of one style become one token); ACount is the number of
// merged tokens. More than KSceneDumpTokenLimit are written as the first and the last
// KSceneDumpTokenHalf, in order, and ATruncated tells so.
TJson TextTokensToJson(const THtmlTextLayoutTokens &ATokens, int32_t &ACount, bool &ATruncated);
TJson PaintTableRowsToJson(const THtmlPaintTableRows &ARows);
TJson TableCellMetaToJson(const THtmlPaintTableCellMeta &AMeta);
TJson TableCellMetasToJson(const THtmlPaintTableCellMetas &AMetas);
TJson RowSpanAdjustmentToJson(const THtmlPaintTableRowSpanAdjustment &AAdjustment);
TJson RowSpanAdjustmentsToJson(const THtmlPaintTableRowSpanAdjustments &AAdjustments);
TJson TableSolverTraceToJson(const THtmlPaintTableSolverTrace &ATrace);
// One paint item; AIndex is its position in the scene's item list.
TJson PaintItemToJson(int32_t AIndex, const THtmlPaintItem &AItem);

// --- scene structure -------------------------------------------------------------------------
TJson LayoutFragmentToJson(int32_t AIndex, const THtmlLayoutFragment &AFragment);
TJson LayoutFragmentsToJson(const THtmlLayoutFragments &AFragments);
TJson LayoutObjectToJson(int32_t AIndex, const THtmlLayoutObject &AObject);
TJson LayoutObjectsToJson(const THtmlLayoutObjects &AObjects);
TJson FragmentTreeNodeToJson(int32_t AIndex, const THtmlFragmentTreeNode &ANode);
TJson FragmentTreeNodesToJson(const THtmlFragmentTreeNodes &ANodes);
TJson PaintChunkToJson(int32_t AIndex, const THtmlPaintChunk &AChunk);
TJson PaintChunksToJson(const THtmlPaintChunks &AChunks);
// "clipRect" is always written: the rectangle, or null when the context has no clip.
TJson StackingContextToJson(int32_t AIndex, const THtmlStackingContext &AContext);
TJson StackingContextsToJson(const THtmlStackingContexts &AContexts);
TJson ClipPropertyNodeToJson(int32_t AIndex, const THtmlClipPropertyNode &ANode);
TJson ClipPropertyNodesToJson(const THtmlClipPropertyNodes &ANodes);
TJson EffectPropertyNodeToJson(int32_t AIndex, const THtmlEffectPropertyNode &ANode);
TJson EffectPropertyNodesToJson(const THtmlEffectPropertyNodes &ANodes);
TJson TransformPropertyNodeToJson(int32_t AIndex, const THtmlTransformPropertyNode &ANode);
TJson TransformPropertyNodesToJson(const THtmlTransformPropertyNodes &ANodes);
// {"rect","text","url"}
TJson TextProbeToJson(const THtmlSceneProbe &AProbe);
// {"rect","imageAlt","imageCaption","imageKey","url"}
TJson ImageProbeToJson(const THtmlSceneProbe &AProbe);
// The flag alone decides the form of every probe of the list, whatever the probe holds.
TJson SceneProbesToJson(const THtmlSceneProbes &AProbes, bool AImageProbes);

// --- layout kernel ---------------------------------------------------------------------------
// Every list writer writes one object per record in record order, with its position as "index".
const char *ConstraintSpaceKindName(THtmlNgConstraintSpaceKind AValue);
const char *NgFragmentKindName(THtmlNgFragmentKind AValue);
const char *NgFlowKindName(THtmlNgFragmentFlowKind AValue);
TJson ConstraintSpaceToJson(int32_t AIndex, const THtmlNgConstraintSpace &ASpace);
TJson ConstraintSpacesToJson(const QList<THtmlNgConstraintSpace> &ASpaces);
TJson NgFragmentToJson(int32_t AIndex, const THtmlNgFragment &AFragment);
TJson NgFragmentsToJson(const QList<THtmlNgFragment> &AFragments);

// --- the whole document ----------------------------------------------------------------------
// The version of the viewer's dump ("sceneVersion").
inline constexpr int KSceneDumpVersion = 14;

// The viewer's own members of a dump: its document, lifecycle and paint-plan counts, the kernel's
// block map, root and estimate, the paint layers and the dirty fragments. Present false: the dump
// holds the scene's lists alone.
struct THtmlSceneDumpViewer {
  bool Present = false;
  int32_t HtmlLength = 0;
  int32_t BlockCount = 0;
  float AvailableWidth = 0;
  float ContentHeight = 0;
  TAlphaColor DocumentBackgroundColor = 0xFFFFFFFFu;
  bool AllowRemoteImages = false;
  // "idle", "dom-ready", "preload-scan", "style", "layout", "prepaint", "paint", "composite",
  // "complete" or "unknown".
  const char *LifecyclePhase = "idle";
  THtmlDocumentDirtyFlags DirtyFlags;
  int32_t PreloadHintCount = 0;
  bool PreloadsQueued = false;
  bool PreloadsCompleted = true;
  int32_t DirtyLayoutObjectCount = 0;
  int32_t DirtyPaintChunkCount = 0;
  int32_t DirtyContextCount = 0;
  int32_t DirtyPaintLayerCount = 0;
  QList<int32_t> KernelBlockToFragment;
  int32_t KernelRootFragmentIndex = 0;
  float KernelEstimatedContentHeight = 0;
  THtmlPaintLayers PaintLayers;
  THtmlDocumentDirtyFlagsList DirtyFragments;
};

// Everything one scene dump writes. QLists share their data, so filling this from a scene copies
// nothing.
struct THtmlSceneDumpLists {
  THtmlPaintItems Items;
  QList<THtmlNgConstraintSpace> ConstraintSpaces;
  QList<THtmlNgFragment> KernelFragments;
  THtmlLayoutFragments LayoutFragments;
  THtmlLayoutObjects LayoutObjects;
  THtmlFragmentTreeNodes FragmentTreeNodes;
  THtmlPaintChunks PaintChunks;
  THtmlClipPropertyNodes ClipNodes;
  THtmlEffectPropertyNodes EffectNodes;
  THtmlTransformPropertyNodes TransformNodes;
  THtmlStackingContexts StackingContexts;
  THtmlSceneProbes TextProbes;
  THtmlSceneProbes ImageProbes;
  THtmlSceneDumpViewer Viewer;
};

// Without the viewer's members:
// {"items", "layoutKernelConstraintSpaces", "layoutKernelFragments", "layoutFragments",
//  "layoutObjects", "fragmentTreeNodes", "paintChunks", "clipNodes", "effectNodes",
//  "transformNodes", "stackingContexts", "textProbes", "imageProbes"}, each an array.
// With them, the viewer's document: "sceneVersion" 14, "htmlLength", "blockCount",
// "availableWidth", "contentHeight", "documentBackgroundColor", "allowRemoteImages",
// "lifecyclePhase", "dirtyFlags", "preloadHintCount", "preloadsQueued", "preloadsCompleted", the
// counts of paint layers, chunks, kernel spaces and fragments, layout fragments, objects and tree
// nodes, the five dirty-mark counts, clip and effect nodes, items and transform nodes; then
// "items", the kernel's lists, "layoutKernelBlockToFragment", "layoutKernelRootFragmentIndex",
// "layoutKernelEstimatedContentHeight", the paint plan's lists with "paintLayers" and
// "dirtyFragments" before "stackingContexts", "stackingContextCount" (contexts minus one, at
// least 0), the two probe counts and the two probe lists.
TJson SceneDumpToJson(const THtmlSceneDumpLists &ALists);
// The same document as compact ASCII text, exactly JsonToAscii(SceneDumpToJson(ALists)), written
// straight from the records without building the values first.
std::string SceneDumpToText(const THtmlSceneDumpLists &ALists);
// The same text into AText, replacing what it held but keeping its memory. A large dump spends
// much of its time on fresh memory (the system hands it over page by page), so a caller that
// dumps again and again keeps one string and pays for that memory once.
void SceneDumpToText(const THtmlSceneDumpLists &ALists, std::string &AText);

// Receives the text in order, one block at a time; answers false to stop (a full disk).
using TSceneDumpTextWriter = std::function<bool(const char *AData, size_t ACount)>;
inline constexpr size_t KSceneDumpTextBlock = 64 * 1024;
// The same text handed to AWriter in blocks of ABlockSize, without ever holding the whole
// document; false when the writer refused a block (nothing is handed over after that).
bool SceneDumpWriteText(const THtmlSceneDumpLists &ALists, const TSceneDumpTextWriter &AWriter,
                        size_t ABlockSize = KSceneDumpTextBlock);

} // namespace kivHtml
