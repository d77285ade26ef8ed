// The record of a requested remote-image load and its completion.
#pragma once

namespace kivHtml {} // namespace kivHtml
