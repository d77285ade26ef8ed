// The disk image cache: keyed entries with side files, expiry and a daily cleanup.
#include "html/viewer/uHtmlViewerPersistentImageCache.h"

namespace kivHtml {} // namespace kivHtml
