#include "uHtmlViewer.h"
