#pragma once
// The viewer's answers to the text, table and paint routines. Those routines know nothing of the
// viewer: whenever they need a cached measurement, a decoded image, whether a rectangle is on
// screen or how a cell's nested HTML is laid out, they call back through their small interfaces,
// and the adapters here forward each call to the scene routine or viewer operation that answers
// it. The adapters hold no logic beyond a null check on the viewer and the few forwarding rules
// noted below.
//
// Five adapters hold no state at all and are shared by every thread (created once, thread-safe);
// the viewer-bound ones keep a raw viewer pointer and live only inside one paint or measurement
// call of that viewer, which therefore outlives them.
#include <memory>

#include "html/scene/kivHtml.CellChrome.h"
#include "html/scene/kivHtml.CellFlow.h"
#include "html/scene/kivHtml.CellRender.h"
#include "html/scene/kivHtml.RowChrome.h"
#include "html/scene/kivHtml.SceneViewer.h"
#include "html/scene/kivHtml.TextDraw.h"
#include "html/scene/kivHtml.TokenDraw.h"
#include "html/text/kivHtml.InlineLayout.h"
#include "html/text/kivHtml.TableIntrinsicWidths.h"
#include "html/text/kivHtml.TableRowHeights.h"
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

// The margin around the visible area inside which painters still draw.
constexpr float KHtmlPaintVisibleMargin = 200.0f;
// Appended to cell-height keys measured in the viewer's fast layout pass, so that those values
// never answer lookups of the exact pass.
inline constexpr char16_t KHtmlDeferredKeySuffix[] = u"|deferred=1";

// The shared instances.
std::shared_ptr<IHtmlTextMeasureCache> GetSharedTextMeasureCache();
std::shared_ptr<IHtmlTextLayoutMetrics> GetSharedTextLayoutMetrics();
THtmlTableCellFlowContextRef GetSharedTableCellFlowContext();
THtmlTableCellChromeContextRef GetSharedTableCellChromeContext();
THtmlTableIntrinsicContextRef GetSharedTableIntrinsicContext();

// Adapters bound to a viewer (null: visible everywhere, no bitmaps, no remote images, nothing
// queued or drawn by the viewer).
THtmlTextPaintItemDrawContextPtr CreateTextPaintItemDrawContext(IHtmlSceneViewer *AViewer);
THtmlTableRowPaintContextPtr CreateTableRowPaintContext(IHtmlSceneViewer *AViewer);
THtmlTableCellRenderContextRef CreateTableCellRenderContext(IHtmlSceneViewer *AViewer);
// Row-height measuring: with the viewer's decoded cell image when it has one, and the measuring
// of cells without a viewer (never with a bitmap).
std::shared_ptr<IHtmlTableCellHeightMeasure> CreateViewerTableCellHeightMeasure(IHtmlSceneViewer *AViewer);
std::shared_ptr<IHtmlTableCellHeightMeasure> CreateMeasuredTableCellHeightMeasure();

// The common rule of the viewer-bound adapters: visible without a viewer or while it paints into
// a layer bitmap; else the rectangle must overlap (not just touch) the visible area grown by the
// margin.
bool ViewerRectVisible(const IHtmlSceneViewer *AViewer, const TRectF &ARect);

} // namespace kivHtml
