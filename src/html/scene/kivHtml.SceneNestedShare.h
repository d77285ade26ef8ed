#pragma once
// Nested scenes shared across source ids. A newsletter repeats its sections, and the document's
// layout writes each section's node ids into the fragments it hands on; the layout cache already
// lays such a fragment out once (GetCachedHtmlLayout), and the nested-scene cache builds its scene
// once as well: from the text with stand-in ids, every occurrence then taking that scene with its
// own ids put back into the items, their cells and their text tokens.
#include <cstdint>

#include "html/layout/kivHtml.LayoutSourceIdShare.h"
#include "html/scene/kivHtml.SceneViewer.h"

namespace kivHtml {

// Puts the ids back into a scene built from a text with stand-ins. False when a stand-in cannot be
// put back (it stands as text of the fragment's own, or in a value made from the markup that is
// not made again here); the caller then builds the scene of the text as it is.
bool RestoreNestedSceneSourceIds(THtmlSceneCacheEntry &AEntry, THtmlSourceIdRestorer &ARestorer);

// Whether nested scenes are shared across source ids (on by default); returns the previous
// setting. Off, every fragment's scene is built as it is (tests compare the two).
bool SetNestedSceneSourceIdSharing(bool AOn);
bool NestedSceneSourceIdSharing();

// How many nested-scene requests were answered by a scene built from the text with stand-in ids
// and given the request's own ids, process-wide since the start or the last
// ResetNestedSceneCounters (which resets this count too). A work counter for tests and benchmarks.
int64_t NestedSceneSharedRestores();

} // namespace kivHtml
