/*
 * Holds the colours and sizes of a toolbar and reports changes through a single callback. The mode
 * chooses the palette: light and dark load fixed ones, automatic picks between them by the system
 * appearance, and custom leaves the current colours alone. Size and font setters stay silent when
 * the value is unchanged. Controls find their theme by climbing the parent chain, and a shared
 * default theme exists beside it.
 */
#include "dock/toolbar/kivToolBar.Theme.h"

#include <QWidget>

#include <cmath>

namespace kivToolBar {

TkivToolBarPalette TkivToolBarPalette::Light()
{
  // Filled by position in the field order of the struct, Accent first and AccentText last;
  // reordering the fields would silently swap colours here and in Dark().
  return {0xFF1264A3, 0xFFF7F9FB, 0xFFFFFFFF, 0xFFE9EDF2, 0xFFD0D6DE, 0xFFC4CBD4,
          0xFF1F1F1F, 0xFF8792A0, 0xFFCFE0F2, 0xFFDCE8F4, 0xFFFFFFFF};
}

TkivToolBarPalette TkivToolBarPalette::Dark()
{
  return {0xFF4F9EE3, 0xFF4A4A4A, 0xFFDCDCDC, 0xFF3C3C3C, 0xFF5E5E5E, 0xFF707070,
          0xFFF2F2F2, 0xFFA8A8A8, 0xFF1F5C8A, 0xFF5A5A5A, 0xFFFFFFFF};
}

TkivToolBarTheme::TkivToolBarTheme()
{
  // Custom first, then automatic: the new theme holds the palette of the system appearance.
  SetMode(TkivToolBarThemeMode::ttmAutomatic);
}

void TkivToolBarTheme::Changed()
{
  if (OnChange)
    OnChange(this);
}

void TkivToolBarTheme::Assign(const TkivToolBarTheme &ASource)
{
  // OnChange is not copied: the target keeps its own listener, which hears once, after all fields
  // are set.
  FMode = ASource.FMode;
  FPalette = ASource.FPalette;
  FRowSize = ASource.FRowSize;
  FButtonSize = ASource.FButtonSize;
  FGlyphSize = ASource.FGlyphSize;
  FGripWidth = ASource.FGripWidth;
  FBandSpacing = ASource.FBandSpacing;
  FFontSize = ASource.FFontSize;
  FFontFamily = ASource.FFontFamily;
  FCornerRadius = ASource.FCornerRadius;
  Changed();
}

void TkivToolBarTheme::ApplyPalette(const TkivToolBarPalette &APalette)
{
  FPalette = APalette;
  FMode = TkivToolBarThemeMode::ttmCustom;
  Changed();
}

bool TkivToolBarTheme::IsDark() const
{
  // Judges the header colour by weighted brightness, so it works for custom palettes too. The dark
  // header 0xFF4A4A4A gives 74, below 128; the light one gives 248.
  const TAlphaColor c = FPalette.Header;
  const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  return (r * 299 + g * 587 + b * 114) / 1000 < 128;
}

void TkivToolBarTheme::Refresh()
{
  if (FMode == TkivToolBarThemeMode::ttmCustom)
    return;
  const TkivToolBarThemeMode mode = FMode;
  // SetMode returns early for an unchanged mode, so custom is put in first to force the palette to
  // be loaded again. Single colours set in the meantime are replaced.
  FMode = TkivToolBarThemeMode::ttmCustom;
  SetMode(mode);
}

void TkivToolBarTheme::SetMode(TkivToolBarThemeMode AValue)
{
  if (AValue == FMode)
    return;
  FMode = AValue;
  if (AValue == TkivToolBarThemeMode::ttmLight)
    FPalette = TkivToolBarPalette::Light();
  else if (AValue == TkivToolBarThemeMode::ttmDark)
    FPalette = TkivToolBarPalette::Dark();
  else if (AValue == TkivToolBarThemeMode::ttmAutomatic)
    FPalette = SystemIsDark() ? TkivToolBarPalette::Dark() : TkivToolBarPalette::Light();
  Changed();
}

namespace {

// Content has no index, so from index 2 on the numbers differ from the struct order.
TAlphaColor TkivToolBarPalette::*const kColorFields[10] = {
    &TkivToolBarPalette::Accent, &TkivToolBarPalette::Header,    &TkivToolBarPalette::Surface,
    &TkivToolBarPalette::Border, &TkivToolBarPalette::Line,      &TkivToolBarPalette::Text,
    &TkivToolBarPalette::TextMuted, &TkivToolBarPalette::Selection, &TkivToolBarPalette::Hover,
    &TkivToolBarPalette::AccentText};

} // namespace

TAlphaColor TkivToolBarTheme::Color(int AIndex) const
{
  return AIndex >= 0 && AIndex < 10 ? FPalette.*kColorFields[AIndex] : 0;
}

void TkivToolBarTheme::SetColor(int AIndex, TAlphaColor AValue)
{
  if (AIndex < 0 || AIndex >= 10)
    return;
  FPalette.*kColorFields[AIndex] = AValue;
  Changed();
}

void TkivToolBarTheme::SetMetric(float &AField, float AValue, float AMinimum)
{
  // NaN is caught first because std::max would pass it on, and NaN never equals the stored value.
  const float v = std::isnan(AValue) ? AMinimum : std::max(AValue, AMinimum);
  if (v == AField)
    return;
  AField = v;
  Changed();
}

void TkivToolBarTheme::SetFontFamily(const QString &AValue)
{
  if (AValue == FFontFamily)
    return;
  FFontFamily = AValue;
  Changed();
}

TkivToolBarTheme *DefaultToolBarTheme()
{
  static TkivToolBarTheme theme;
  return &theme;
}

TkivToolBarTheme *AncestorToolBarTheme(const QWidget *AControl)
{
  for (QWidget *w = AControl ? AControl->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto *source = dynamic_cast<IKivToolBarThemeSource *>(w))
      return source->GetToolBarTheme();
  return nullptr;
}

} // namespace kivToolBar
