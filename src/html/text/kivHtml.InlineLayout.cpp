#include "html/text/kivHtml.InlineLayout.h"
