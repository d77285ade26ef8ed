// Scene building and the shared scene cache.
#include <gtest/gtest.h>

#include "html/viewer/uHtmlViewer.h"
