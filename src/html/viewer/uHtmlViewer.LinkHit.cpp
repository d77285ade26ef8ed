// Link hit tests over the scene and its nested scenes.
#include "html/viewer/uHtmlViewer.h"

namespace kivHtml {} // namespace kivHtml
