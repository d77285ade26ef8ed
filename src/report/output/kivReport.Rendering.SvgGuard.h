#pragma once
// SVG text from stored reports and data is outside input, and QtSvg reads local files named in
// <image href>. Before rendering, the text is rewritten: image elements and every href that is
// not a fragment of the same document are dropped; DTDs (entities), texts above 1,048,576
// characters and nesting deeper than 64 are refused (empty result).
#include <QByteArray>

namespace kivReport {

QByteArray KrGuardSvgText(const QByteArray &ASvg);

} // namespace kivReport
