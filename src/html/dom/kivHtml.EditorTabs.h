#pragma once
// The tab stop a tab element records. The editor writes it into the element's data-kiv-tab-*
// attributes; the HTML layout reads it back, so this header has no dependencies.
#include <cstdint>

namespace kivHtml {

enum THtmlEditorTabAlignment : uint8_t { hetaLeft, hetaCenter, hetaRight, hetaDecimal };
enum THtmlEditorTabLeader : uint8_t { hetlNone, hetlDots, hetlDashes, hetlUnderline, hetlMiddleDot };

} // namespace kivHtml
