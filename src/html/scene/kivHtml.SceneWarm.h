#pragma once
// Background warm-up of a document's scene, the threads scenes are built on, and the names of the
// document lifecycle the scene dump writes.
//
// When a shown mail's images arrive, the viewer builds the scene for the current document and
// width on a thread of its own, so that its next paint finds the scene in the shared document
// scene cache. That build sees no viewer: it runs on a private thread context (the styles of the
// document, the warm width, a snapshot of the image natural sizes) and throws its scene away when
// natural sizes changed while it ran, because the scene would then be stale.
#include <QString>

#include <cstddef>
#include <functional>

#include "html/css/kivHtml.PreloadHints.h"
#include "html/layout/kivHtml.LayoutRecords.h"
#include "html/scene/kivHtml.SceneModel.h"
#include "html/scene/kivHtml.SceneViewer.h"

class QObject;
class QThread;

namespace kivHtml {

// "idle", "dom-ready", "preload-scan", "style", "layout", "prepaint", "paint", "composite",
// "complete" in enumeration order; "unknown" for any other value.
QString LifecyclePhaseName(THtmlDocumentLifecyclePhase APhase);
// The names "style", "layout", "prepaint", "paint", "composite" of the members, in that order,
// joined by ","; "none" for the empty set.
QString DirtyFlagsText(const THtmlDocumentDirtyFlags &AFlags);

// Narrower viewports are warmed at this width.
constexpr float KHtmlWarmSceneMinWidth = 120.0f;
// Space below the items of a warm scene.
constexpr float KHtmlWarmSceneBottomSpace = 8.0f;
float WarmSceneWidth(float AViewportWidth);

// Builds the top-level scene of the document at WarmSceneWidth and stores it in the document
// scene cache. True when the scene for these inputs is in the cache at the end (found there, or
// built and stored); false for blank HTML, no blocks, a width of 1 or less, no cache, a build that
// failed with an Exception (logged on the mail-component channel), or natural sizes that changed
// during the build (nothing stored then). A scene above the cache's entry budget waits in its
// hand-off slot for the viewer's next lookup (THtmlDocumentSceneCache::InsertOrHandOff). Other
// exceptions reach the caller. The calling thread's scene context is the same afterwards.
bool BuildWarmScene(const QString &AHtml, const THtmlLayoutBlocks &ABlocks, const THtmlBrowserPreloadHints &AHints,
                    bool AAllowRemoteImages, float AViewportWidth);

// Nested scenes are built and drawn through layout, scene and painting 40 and 45 levels deep:
// every thread that builds scenes gets this stack (the platform default of a secondary thread
// can be far smaller).
constexpr size_t KHtmlSceneThreadStackBytes = size_t(8) << 20;

// A started thread with the scene builders' stack running AWork; it deletes itself when AWork has
// returned. An exception leaving AWork is caught at the thread's edge and dropped (a thread must
// not end the process).
QThread *StartSceneBuildThread(std::function<void()> AWork);

// The viewer's warm-up: BuildWarmScene on a scene build thread; ADone receives the result on
// AReceiver's thread (queued), and not at all when AReceiver is gone by then. Any exception of
// the build counts as False.
struct THtmlWarmSceneRequest {
  QString Html;
  THtmlLayoutBlocks Blocks;
  THtmlBrowserPreloadHints Hints;
  bool AllowRemoteImages = false;
  float ViewportWidth = 0;
};
QThread *StartWarmSceneBuild(THtmlWarmSceneRequest ARequest, QObject *AReceiver, std::function<void(bool)> ADone);

// The approximate scene of a large document, built off the UI thread: what the viewer's own
// first pass would read of it, taken when the build starts.
struct THtmlApproximateSceneRequest {
  QString Html;
  THtmlLayoutBlocks Blocks;
  THtmlBrowserPreloadHints Hints;
  bool AllowRemoteImages = false;
  // The document width the viewer builds at (its GetDocumentViewportWidth).
  float DocumentWidth = 0;
  QString EmbeddedStyles;
  TAlphaColor BackgroundColor = 0xFFFFFFFFu;
  int64_t LastBackgroundScanMs = 0;
  TPointF ScrollPosition{0, 0};
  float ViewportWidth = 0;
  float ViewportHeight = 0;
};
struct THtmlApproximateScene {
  // The key the viewer's fast pass looks the scene up by (MakeSceneCacheKey with fast=true).
  QString Key;
  // Null when the build raised an Exception (logged) or the inputs were empty.
  THtmlSceneCacheEntryPtr Entry;
};
// Builds on the calling thread the scene the viewer's fast first pass builds for these inputs,
// item for item, with a stand-in viewer answering the builders as the viewer would while that
// pass runs. Stores nothing; the calling thread's scene context is the same afterwards.
THtmlApproximateScene BuildApproximateScene(const THtmlApproximateSceneRequest &ARequest);

} // namespace kivHtml
