// The viewport's document lifecycle, refresh timers and generations.
#include <gtest/gtest.h>

#include "html/viewer/uHtmlViewer.h"
