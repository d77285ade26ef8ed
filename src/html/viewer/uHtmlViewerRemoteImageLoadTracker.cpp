// The record of a requested remote-image load and its completion.
#include "html/viewer/uHtmlViewerRemoteImageLoadTracker.h"

namespace kivHtml {} // namespace kivHtml
