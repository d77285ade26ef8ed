#pragma once
// Two sections of the viewer's scene dump, the paint layers and the layout fragments that still
// need work, and the rectangle overlap test the nested drawing and the table painting cull with.
// The writers only read; the caller owns and adds the returned values. Numbers go through the
// dump's one rounding helper (ties to even), rectangles, integer lists and matrices through its
// shared writers, so these sections read like every other section of the dump.
#include "html/scene/kivHtml.SceneDump.h"
#include "html/scene/kivHtml.SceneModel.h"

namespace kivHtml {

// One object per layer in list order, each with its position as "index".
TJson PaintLayersToJson(const THtmlPaintLayers &ALayers);
// The layer's fields in the dump's fixed order; the cached bitmaps and their bounds are not
// written, "clipRect" is null when the layer has no clip.
TJson PaintLayerToJson(int32_t AIndex, const THtmlPaintLayer &ALayer);
// {"fragmentIndex", "flags"} for every fragment whose set is not empty, in fragment order.
TJson DirtyFragmentsToJson(const THtmlDocumentDirtyFlagsList &AFlags);

// Closed rectangles: sharing an edge or a corner counts, and so does a zero-width rectangle
// inside the other.
bool RectsIntersect(const TRectF &A, const TRectF &B);

} // namespace kivHtml
