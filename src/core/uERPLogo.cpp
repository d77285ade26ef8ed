#include "core/uERPLogo.h"

#include "core/uERPRessourcen.h"

namespace {

// Drawn by hand: a dark green rounded square with a light green band at the top, a white
// isometric box with a pale green right face, a tinted lid, edge lines and two bands, three
// linked nodes on the lid, and a round badge with a small rising bar chart at the lower right.
const char16_t kLogo[] = uR"svg(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
<title>kivERP</title>
<desc>Box with linked nodes, bar chart</desc>
<rect id="grund" width="256" height="256" rx="48" ry="48" fill="#0E6B55"/>
<path id="band" d="M0 48A48 48 0 0 1 48 0H208A48 48 0 0 1 256 48V60H0Z" fill="#1DB584"/>
<path id="kiste" d="M118 69L192.5 90.5V133.5L118 155L43.5 133.5V90.5Z" fill="#FFFFFF"/>
<path id="seite" d="M118 112L192.5 90.5V133.5L118 155Z" fill="#C9EEDF"/>
<path id="deckel" d="M118 69L192.5 90.5L118 112L43.5 90.5Z" fill="#E3F6EE"/>
<path id="baender" d="M43.5 106L118 127.5L192.5 106M43.5 116L118 137.5L192.5 116" fill="none" stroke="#1DB584" stroke-width="5"/>
<path id="kanten" d="M118 69L192.5 90.5V133.5L118 155L43.5 133.5V90.5ZM43.5 90.5L118 112L192.5 90.5M118 112V155" fill="none" stroke="#0E6B55" stroke-width="2" stroke-linejoin="round"/>
<path id="netz" d="M118 79L90 97H146Z" fill="none" stroke="#0E6B55" stroke-width="2"/>
<g id="knoten" fill="#FFFFFF" stroke="#0E6B55" stroke-width="1.5">
<circle cx="118" cy="79" r="8.5"/>
<circle cx="90" cy="97" r="8.5"/>
<circle cx="146" cy="97" r="8.5"/>
</g>
<circle id="abzeichen" cx="186" cy="190" r="46" fill="#0E6B55"/>
<circle id="scheibe" cx="186" cy="190" r="38" fill="#1DB584"/>
<g id="balken" fill="#FFFFFF">
<rect x="161" y="194" width="12" height="18" rx="6"/>
<rect x="180" y="184" width="12" height="28" rx="6"/>
<rect x="199" y="172" width="12" height="40" rx="6"/>
</g>
</svg>)svg";

} // namespace

QString ERPLogoSvgEingebaut() { return QString::fromUtf16(kLogo); }

QString ERPLogoSvg() {
  const QString svg = ERPRessourceText(QStringLiteral("LOGO_SVG"));
  return svg.isEmpty() ? ERPLogoSvgEingebaut() : svg;
}
