#pragma once
// The eight colours of the compact (Mac toolbar) presentation, shared by every ribbon control that
// paints in it: background, border, text, disabled text, hot, pressed, checked and accent.
#include "kivRibbon.Types.h"

#include <QRgb>

namespace kivRibbon {

struct TKivRibbonMacPalette {
  QRgb Background = 0;
  QRgb Border = 0;
  QRgb Text = 0;
  QRgb DisabledText = 0;
  QRgb Hot = 0;
  QRgb Pressed = 0;
  QRgb Checked = 0;
  QRgb Accent = 0;
  bool operator==(const TKivRibbonMacPalette &) const = default;
};

// rmtLight and rmtDark stay; rmtSystem follows the system's appearance, which this platform
// reports as light, so it becomes rmtLight.
TKivRibbonMacTheme ResolveMacTheme(TKivRibbonMacTheme ATheme);
// The palette of the resolved theme: the dark one for rmtDark, the light one otherwise.
TKivRibbonMacPalette MacPalette(TKivRibbonMacTheme ATheme);

} // namespace kivRibbon
