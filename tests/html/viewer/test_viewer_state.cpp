// Shared viewer state, start-up and the scene dump.
#include <gtest/gtest.h>

#include "html/viewer/uHtmlViewer.h"
