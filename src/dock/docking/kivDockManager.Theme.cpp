/*
 * Turns a small palette into the full set of theme colours and reports each effective change
 * through OnChange. Setters store a value and call Changed, which either notifies at once or,
 * between BeginUpdate and EndUpdate, only marks the change as pending. SetMode picks a palette and
 * hands it to ApplyPalette, which derives the remaining colours from it. Refresh repeats that
 * choice, so an automatic theme picks up a new system appearance only when Refresh is called.
 */
#include "dock/docking/kivDockManager.Theme.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace kivDockManager {

TkivDockPalette TkivDockPalette::Light()
{
  TkivDockPalette p;
  p.Accent = 0xFF1264A3; p.Header = 0xFFEEF1F5; p.Content = 0xFFFFFFFF; p.Surface = 0xFFD9DEE5;
  p.Border = 0xFFC4CBD4; p.Line = 0xFFD5DAE1; p.Text = 0xFF1F1F1F; p.TextMuted = 0xFF5A6270;
  p.Selection = 0xFFDCE8F4; p.Hover = 0xFFE1E7EF; p.AccentText = 0xFFFFFFFF;
  return p;
}

TkivDockPalette TkivDockPalette::Dark()
{
  TkivDockPalette p;
  p.Accent = 0xFF1F5C8A; p.Header = 0xFF4A4A4A; p.Content = 0xFFDCDCDC; p.Surface = 0xFF3C3C3C;
  p.Border = 0xFF5E5E5E; p.Line = 0xFF666666; p.Text = 0xFFF2F2F2; p.TextMuted = 0xFFC8C8C8;
  p.Selection = 0xFF5A5F66; p.Hover = 0xFF575757; p.AccentText = 0xFFFFFFFF;
  return p;
}

// Alpha is blended like the other channels. With A = 0xFFD9DEE5, B = 0xFF1264A3 and T = 0.55, red
// goes from 217 towards 18: 217 - 109.45 = 107.55, stored as 108.
TAlphaColor BlendColors(TAlphaColor A, TAlphaColor B, float T)
{
  if (!(T >= 0)) // NaN counts as 0
    T = 0;
  if (T > 1)
    T = 1;
  TAlphaColor result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double a = (A >> shift) & 0xFF, b = (B >> shift) & 0xFF;
    // nearbyint in the default rounding mode rounds halves to even
    const double v = std::nearbyint(a + (b - a) * double(T));
    result |= TAlphaColor(std::clamp(v, 0.0, 255.0)) << shift;
  }
  return result;
}

// Replaces the alpha instead of scaling it: 0xFF1264A3 with 0x55 gives 0x551264A3.
TAlphaColor ColorWithAlpha(TAlphaColor C, quint8 AAlpha)
{
  return (TAlphaColor(AAlpha) << 24) | (C & 0x00FFFFFF);
}

std::function<bool()> TkivDockTheme::SystemIsDarkHook;

bool TkivDockTheme::SystemIsDark()
{
  if (SystemIsDarkHook)
    return SystemIsDarkHook();
  // The palette query below needs a QGuiApplication; with none, or only a core application, the
  // answer is light.
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return false;
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

TkivDockTheme::TkivDockTheme()
{
  // FMode starts as tmCustom, so this passes SetMode's equality test and fills the colours.
  SetMode(TkivDockThemeMode::tmAutomatic);
}

void TkivDockTheme::Changed()
{
  if (FUpdateCount > 0)
    FChanged = true;
  else if (OnChange)
    OnChange(this);
}

void TkivDockTheme::BeginUpdate()
{
  ++FUpdateCount;
}

void TkivDockTheme::EndUpdate()
{
  if (FUpdateCount <= 0)
    return;
  if (--FUpdateCount == 0 && FChanged) {
    // Cleared before notifying, so a handler that runs its own empty update pair does not trigger
    // another report.
    FChanged = false;
    Changed();
  }
}

void TkivDockTheme::SetColor(TAlphaColor &AField, TAlphaColor AValue)
{
  if (AField == AValue)
    return;
  AField = AValue;
  Changed();
}

// AValue arrives already clamped, so asking for tab height 10 and then 12 stores 18 once and
// reports at most one change.
void TkivDockTheme::SetMetric(float &AField, float AValue)
{
  if (AField == AValue)
    return;
  AField = AValue;
  Changed();
}

void TkivDockTheme::SetTabHeight(float AValue) { SetMetric(FTabHeight, std::max(AValue, 18.0f)); }
void TkivDockTheme::SetTabMinWidth(float AValue) { SetMetric(FTabMinWidth, std::max(AValue, 24.0f)); }
// The lower bound is the current minimum width, so set the minimum first: with a minimum of 48, a
// request for 30 stores 48.
void TkivDockTheme::SetTabMaxWidth(float AValue) { SetMetric(FTabMaxWidth, std::max(AValue, FTabMinWidth)); }
void TkivDockTheme::SetSplitterSize(float AValue) { SetMetric(FSplitterSize, std::max(AValue, 2.0f)); }
void TkivDockTheme::SetFontSize(float AValue) { SetMetric(FFontSize, std::max(AValue, 6.0f)); }

void TkivDockTheme::SetFontFamily(const QString &AValue)
{
  if (FFontFamily == AValue)
    return;
  FFontFamily = AValue;
  Changed();
}

void TkivDockTheme::SetMode(TkivDockThemeMode AValue)
{
  if (AValue == FMode)
    return;
  if (AValue == TkivDockThemeMode::tmCustom) {
    FMode = AValue;
    Changed();
    return;
  }
  const bool dark = AValue == TkivDockThemeMode::tmDark ||
                    (AValue == TkivDockThemeMode::tmAutomatic && SystemIsDark());
  ApplyPalette(dark ? TkivDockPalette::Dark() : TkivDockPalette::Light());
  // Must follow ApplyPalette, which leaves the mode at tmCustom. Outside an update block, OnChange
  // can therefore run twice, the first time with Mode() still tmCustom.
  FMode = AValue;
  Changed();
}

// Colours set individually under a non-custom mode are overwritten here, because the setters leave
// the mode alone.
void TkivDockTheme::Refresh()
{
  if (FMode == TkivDockThemeMode::tmCustom)
    return;
  const TkivDockThemeMode mode = FMode;
  // Without this, SetMode would see an equal mode and return early.
  FMode = TkivDockThemeMode::tmCustom;
  SetMode(mode);
}

bool TkivDockTheme::IsDark() const
{
  const int r = (FHeaderBackground >> 16) & 0xFF, g = (FHeaderBackground >> 8) & 0xFF,
            b = FHeaderBackground & 0xFF;
  // Weighted brightness from 0 to 255: the dark palette's header 0x4A4A4A gives 74, the light
  // one's 0xEEF1F5 gives 240.
  return (r * 299 + g * 587 + b * 114) / 1000 < 128;
}

void TkivDockTheme::ApplyPalette(const TkivDockPalette &APalette)
{
  BeginUpdate();
  // A palette applied directly makes the theme custom, so a later Refresh keeps it.
  if (FMode != TkivDockThemeMode::tmCustom) {
    FMode = TkivDockThemeMode::tmCustom;
    Changed();
  }
  SetAccent(APalette.Accent);
  SetAccentText(APalette.AccentText);
  SetBackground(APalette.Surface);
  SetHeaderBackground(APalette.Header);
  SetContentBackground(APalette.Content);
  SetBorder(APalette.Border);
  SetTabText(APalette.Text);
  SetTabInactiveText(APalette.TextMuted);
  SetTabHover(APalette.Hover);
  SetTabActiveInactiveGroup(APalette.Selection);
  SetSplitter(APalette.Surface);
  SetSplitterHover(BlendColors(APalette.Surface, APalette.Accent, 0.55f));
  // IsDark reads the header background, so SetHeaderBackground has to come first.
  SetIndicatorBackground(IsDark() ? BlendColors(APalette.Header, 0xFF000000, 0.15f) : 0xFFFFFFFF);
  SetIndicatorBorder(APalette.Border);
  SetIndicatorGlyph(APalette.Accent);
  SetPreviewFill(ColorWithAlpha(APalette.Accent, 0x55));
  EndUpdate();
}

void TkivDockTheme::Assign(const TkivDockTheme &ASource)
{
  BeginUpdate();
  // Assigning always reports one change, even from itself or from an equal theme.
  FChanged = true;
  if (&ASource != this) {
    // Fields are copied directly, mode included, without consulting the system again. OnChange and
    // the update count stay the target's own.
    FMode = ASource.FMode;
    FAccent = ASource.FAccent; FAccentText = ASource.FAccentText; FBackground = ASource.FBackground;
    FHeaderBackground = ASource.FHeaderBackground; FContentBackground = ASource.FContentBackground;
    FBorder = ASource.FBorder; FTabText = ASource.FTabText; FTabInactiveText = ASource.FTabInactiveText;
    FTabHover = ASource.FTabHover; FTabActiveInactiveGroup = ASource.FTabActiveInactiveGroup;
    FSplitter = ASource.FSplitter; FSplitterHover = ASource.FSplitterHover;
    FIndicatorBackground = ASource.FIndicatorBackground; FIndicatorBorder = ASource.FIndicatorBorder;
    FIndicatorGlyph = ASource.FIndicatorGlyph; FPreviewFill = ASource.FPreviewFill;
    FTabHeight = ASource.FTabHeight; FTabMinWidth = ASource.FTabMinWidth;
    FTabMaxWidth = ASource.FTabMaxWidth; FSplitterSize = ASource.FSplitterSize;
    FFontFamily = ASource.FFontFamily; FFontSize = ASource.FFontSize;
  }
  EndUpdate();
}

} // namespace kivDockManager
