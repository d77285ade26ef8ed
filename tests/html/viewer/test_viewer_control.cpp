// The viewer control.
#include <gtest/gtest.h>

#include "html/viewer/uHtmlViewer.h"
