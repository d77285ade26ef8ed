#pragma once
// The product logo: the resources library's "LOGO_SVG" when it has one, else the built-in one.
#include <QString>

// The logo as SVG text.
QString ERPLogoSvg();
// The built-in logo: a 256 x 256 SVG document.
QString ERPLogoSvgEingebaut();
