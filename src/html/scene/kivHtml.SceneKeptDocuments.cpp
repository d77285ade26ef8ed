/*
 * Gathers the state a build reads outside its blocks into one value; a kept result is found again
 * only under an equal one.
 */
#include "html/scene/kivHtml.SceneKeptDocuments.h"

#include "html/css/kivHtml.CssLengths.h"
#include "html/scene/kivHtml.SceneImages.h"

namespace kivHtml {

THtmlSceneKeptState THtmlSceneKeptState::Current()
{
  THtmlSceneKeptState r;
  r.Context = SceneThreadContext();
  r.Measurer = HtmlRawTextMeasurer();
  // Both device sizes compare by their bits, so 0 and -0 count as different states.
  r.DeviceWidth = CssDeviceWidth(0);
  r.DeviceHeight = CssDeviceHeight(0);
  r.ImageGeneration = GetActiveViewerImageGeneration();
  r.CacheGeneration = ImageCacheGeneration();
  r.NaturalSizeRevision = ImageNaturalSizeRevision();
  return r;
}

} // namespace kivHtml
