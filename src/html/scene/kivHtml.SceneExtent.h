#pragma once
// Two questions the viewer asks of a built scene: how far down its items reach, nested scenes
// included (the scrollable content height), and whether an image that finished loading only
// needs a repaint of an item or a new layout.
#include <QString>

#include <cstdint>

#include "html/scene/kivHtml.SceneModel.h"

namespace kivHtml {

class IHtmlSceneViewer;

// The lowest bottom of the visible items moved by AOffset; a container that shows nested HTML
// (not clipped) also counts its nested content: its recorded visual height, else its nested
// scene at the content width measured one level deeper. 0 beyond depth 40. With AInFlowOnly,
// items moved by relative positioning are left out (where they stand in the flow is the flow
// height's): the height a box or cell lays out for its markup, which a relative offset does not
// grow, unlike what a document scrolls over.
float MeasureSceneItemsExtent(const THtmlPaintItems &AItems, IHtmlSceneViewer *AViewer, TPointF AOffset, int ADepth,
                              bool AInFlowOnly = false);
// max(max(ATop, 0) + extent, AFlowHeight) when the items reach anywhere, else AFlowHeight.
float MeasureSceneItemsHeight(const THtmlPaintItems &AItems, IHtmlSceneViewer *AViewer, float ATop,
                              float AFlowHeight, bool AInFlowOnly = false);
// 0 the item does not use the URL, 1 it uses it at a fixed size (repaint), 2 the image's size
// decides the item's layout.
uint8_t GetSceneImageLayoutImpact(const THtmlPaintItem &AItem, const QString &AUrl);

} // namespace kivHtml
