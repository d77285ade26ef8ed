#include "html/scene/kivHtml.SceneLayerDump.h"

#include <nlohmann/json.hpp>

#include "html/scene/kivHtml.SceneWarm.h"

namespace kivHtml {

namespace {

void LayerDumpNumber(TJson &AObject, const char *AKey, float AValue, int APlaces)
{
  SceneDumpPut(AObject, AKey, SceneDumpNumber(double(AValue), APlaces));
}

} // namespace

TJson PaintLayerToJson(int32_t AIndex, const THtmlPaintLayer &ALayer)
{
  TJson o = TJson::object();
  SceneDumpPut(o, "index", TJson(AIndex));
  SceneDumpPut(o, "parentLayerIndex", TJson(ALayer.ParentLayerIndex));
  SceneDumpPut(o, "contextIndex", TJson(ALayer.ContextIndex));
  SceneDumpPut(o, "ownedContextIndex", TJson(ALayer.OwnedContextIndex));
  SceneDumpPut(o, "chunkIndex", TJson(ALayer.ChunkIndex));
  SceneDumpPut(o, "clipNodeIndex", TJson(ALayer.ClipNodeIndex));
  SceneDumpPut(o, "effectNodeIndex", TJson(ALayer.EffectNodeIndex));
  SceneDumpPut(o, "transformNodeIndex", TJson(ALayer.TransformNodeIndex));
  SceneDumpPut(o, "bounds", RectFToJson(ALayer.Bounds));
  SceneDumpPut(o, "hasClipRect", TJson(ALayer.HasClipRect));
  SceneDumpPut(o, "clipRect", ALayer.HasClipRect ? RectFToJson(ALayer.ClipRect) : TJson(nullptr));
  SceneDumpPut(o, "clipFragmentIndexes", IntegerArrayToJson(ALayer.ClipFragmentIndexes));
  SceneDumpPut(o, "childLayerIndexes", IntegerArrayToJson(ALayer.ChildLayerIndexes));
  SceneDumpPut(o, "itemIndexes", IntegerArrayToJson(ALayer.ItemIndexes));
  SceneDumpPut(o, "fragmentIndexes", IntegerArrayToJson(ALayer.FragmentIndexes));
  LayerDumpNumber(o, "compositeOpacity", ALayer.CompositeOpacity, KSceneDumpRatioPlaces);
  LayerDumpNumber(o, "relativeTransformX", ALayer.RelativeTransformX, KSceneDumpLengthPlaces);
  LayerDumpNumber(o, "relativeTransformY", ALayer.RelativeTransformY, KSceneDumpLengthPlaces);
  LayerDumpNumber(o, "relativeScaleX", ALayer.RelativeScaleX, KSceneDumpRatioPlaces);
  LayerDumpNumber(o, "relativeScaleY", ALayer.RelativeScaleY, KSceneDumpRatioPlaces);
  LayerDumpNumber(o, "relativeRotationDeg", ALayer.RelativeRotationDeg, KSceneDumpRatioPlaces);
  SceneDumpPut(o, "relativeTransformMatrix", TransformMatrixToJson(ALayer.RelativeTransformMatrix));
  LayerDumpNumber(o, "localBlurPx", ALayer.LocalBlurPx, KSceneDumpLengthPlaces);
  LayerDumpNumber(o, "localBrightness", ALayer.LocalBrightness, KSceneDumpRatioPlaces);
  LayerDumpNumber(o, "localGrayscale", ALayer.LocalGrayscale, KSceneDumpRatioPlaces);
  LayerDumpNumber(o, "cornerRadius", ALayer.CornerRadius, KSceneDumpLengthPlaces);
  SceneDumpPut(o, "hasRoundedClip", TJson(ALayer.HasRoundedClip));
  SceneDumpPut(o, "dirty", TJson(ALayer.Dirty));
  SceneDumpPut(o, "isStackingContext", TJson(ALayer.IsStackingContext));
  SceneDumpPut(o, "isGroupLayer", TJson(ALayer.IsGroupLayer));
  return o;
}

TJson PaintLayersToJson(const THtmlPaintLayers &ALayers)
{
  TJson a = TJson::array();
  auto &items = a.get_ref<TJson::array_t &>();
  items.reserve(size_t(ALayers.size()));
  for (qsizetype i = 0; i < ALayers.size(); ++i)
    items.push_back(PaintLayerToJson(int32_t(i), ALayers.at(i)));
  return a;
}

TJson DirtyFragmentsToJson(const THtmlDocumentDirtyFlagsList &AFlags)
{
  TJson a = TJson::array();
  for (qsizetype i = 0; i < AFlags.size(); ++i) {
    if (AFlags.at(i).IsEmpty())
      continue;
    TJson o = TJson::object();
    SceneDumpPut(o, "fragmentIndex", TJson(int64_t(i)));
    SceneDumpPut(o, "flags", TJson(DirtyFlagsText(AFlags.at(i)).toStdString()));
    a.push_back(std::move(o));
  }
  return a;
}

bool RectsIntersect(const TRectF &A, const TRectF &B)
{
  return !(B.Top > A.Bottom || A.Top > B.Bottom || B.Left > A.Right || A.Left > B.Right);
}

} // namespace kivHtml
