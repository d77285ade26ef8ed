#include "html/script/uHtmlViewerFormState.h"
