// Image loading for the viewer: the shared workers, the queue, impacts and refreshes, the warm-up
// and document preloads.
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml {} // namespace kivHtml
