// The disk image cache: keyed entries with side files, expiry and a daily cleanup.
#pragma once

namespace kivHtml {} // namespace kivHtml
