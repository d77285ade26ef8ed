#include "kivRibbon.MacTheme.h"

namespace kivRibbon {

TKivRibbonMacTheme ResolveMacTheme(TKivRibbonMacTheme ATheme)
{
  if (ATheme == TKivRibbonMacTheme::rmtLight || ATheme == TKivRibbonMacTheme::rmtDark)
    return ATheme;
  // The compact presentation's system theme is only ever asked for on a platform without a dark
  // appearance setting of its own, so it is light here whatever the desktop palette says.
  return TKivRibbonMacTheme::rmtLight;
}

TKivRibbonMacPalette MacPalette(TKivRibbonMacTheme ATheme)
{
  if (ResolveMacTheme(ATheme) == TKivRibbonMacTheme::rmtDark)
    return {0xFF28282A, 0xFF4A4A4D, 0xFFF5F5F7, 0xFFA9A9AE, 0xFF3A3A3D, 0xFF48484C, 0xFF454B56, 0xFF78A9FF};
  return {0xFFF4F4F5, 0xFFD1D1D3, 0xFF252528, 0xFF717176, 0xFFE8E8EA, 0xFFDCDCE0, 0xFFDDE7F5, 0xFF3276D2};
}

} // namespace kivRibbon
