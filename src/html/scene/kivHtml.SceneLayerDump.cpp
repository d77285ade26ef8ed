/*
 * Each JSON function gives SceneDumpBuild a callback that runs the matching emitter on the output
 * it receives, so the fields and their format are decided in the emitters.
 */
#include "html/scene/kivHtml.SceneLayerDump.h"

#include <nlohmann/json.hpp>

#include "html/scene/kivHtml.SceneDumpEmit.h"
#include "html/scene/kivHtml.SceneWarm.h"

namespace kivHtml {

std::string SceneDumpDirtyFlagsText(const THtmlDocumentDirtyFlags &AFlags) { return DirtyFlagsText(AFlags).toStdString(); }

TJson PaintLayerToJson(int32_t AIndex, const THtmlPaintLayer &ALayer)
{
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitPaintLayer(AOut, AIndex, ALayer); });
}

TJson PaintLayersToJson(const THtmlPaintLayers &ALayers)
{
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitPaintLayers(AOut, ALayers); });
}

TJson DirtyFragmentsToJson(const THtmlDocumentDirtyFlagsList &AFlags)
{
  return SceneDumpBuild([&](auto &AOut) { SceneDumpEmitDirtyFragments(AOut, AFlags); });
}

bool RectsIntersect(const TRectF &A, const TRectF &B)
{
  // Negates the four ways of lying strictly apart; with A.Right and B.Left both 10, 10 > 10 fails
  // and they intersect.
  return !(B.Top > A.Bottom || A.Top > B.Bottom || B.Left > A.Right || A.Left > B.Right);
}

} // namespace kivHtml
