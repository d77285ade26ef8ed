#pragma once
// The raw measurer of the client: Qt's text layout with hinting off. Sizes are CSS pixels and
// may be fractional; the width does not depend on the screen's DPI. Usable on worker threads
// once a QGuiApplication exists.
#include "html/text/kivHtml.TextMeasure.h"

namespace kivHtml {

class THtmlQtTextMeasurer final : public IHtmlRawTextMeasurer {
public:
  float RawTextWidth(const QString &AText, uint8_t AStyles, const QString &AFamily, float ASizePx) override;
};

// The installed family that measures a CSS family list: the first entry the font alias table
// knows or the system has installed ("serif", "sans-serif" and "monospace" included), else the
// default sans-serif family.
QString ResolveHtmlMeasureFamily(const QString &AFamilyList);

// Installs THtmlQtTextMeasurer as the engine's raw measurer (client start-up).
void InstallHtmlQtTextMeasurer();

} // namespace kivHtml
