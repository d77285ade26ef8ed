/*
 * Holds the editor's colours, font and metrics and reports changes through one callback. The
 * setters drop values that are out of range or unchanged, then store and call Changed. Mode and
 * palette are linked: choosing a mode may load a built-in palette, while handing over a palette
 * switches to custom mode, which shields it from ApplySystemDark.
 */
#include "dock/codeeditor/kivCodingEditor.Theme.h"

namespace kivCodingEditor {

TkivCodePalette TkivCodePalette::Light()
{
  // The values follow the declaration order of the palette's fields, as 0xAARRGGBB; moving or
  // inserting a field there shifts the colours here and in Dark.
  return {0xFFFFFFFF, 0xFFF3F3F3, 0xFF9A9A9A, 0xFFD6D6D6, 0xFF1E1E1E, 0xFFF2F6FC, 0xFFBFD8F5, 0xFF1E1E1E, 0xFFFDE2E2,
          0xFF0033B3, 0xFF007B7B, 0xFF1750EB, 0xFFA31515, 0xFF008000, 0xFF808000, 0xFF4A4A4A, 0xFF7A3E9D};
}

TkivCodePalette TkivCodePalette::Dark()
{
  return {0xFF1E1E1E, 0xFF252526, 0xFF7A7A7A, 0xFF3A3A3A, 0xFFE6E6E6, 0xFF2A2D2E, 0xFF264F78, 0xFFE6E6E6, 0xFF4A2525,
          0xFF569CD6, 0xFF4EC9B0, 0xFFB5CEA8, 0xFFCE9178, 0xFF6A9955, 0xFFD7BA7D, 0xFFBFBFBF, 0xFFC586C0};
}

TkivCodeTheme::TkivCodeTheme() : FPalette(TkivCodePalette::Light()), FFontFamily(QStringLiteral("Consolas")) {}

void TkivCodeTheme::Changed()
{
  if (OnChange)
    OnChange(this);
}

void TkivCodeTheme::Assign(const TkivCodeTheme &ASource)
{
  FMode = ASource.FMode;
  FPalette = ASource.FPalette;
  FFontFamily = ASource.FFontFamily;
  FFontSize = ASource.FFontSize;
  FLineSpacing = ASource.FLineSpacing;
  FGutterWidth = ASource.FGutterWidth;
  FTabWidth = ASource.FTabWidth;
  Changed();
}

void TkivCodeTheme::SetMode(TkivCodeThemeMode AValue)
{
  if (AValue == FMode)
    return;
  FMode = AValue;
  // Custom mode keeps the colours now in use. Automatic loads the light palette until
  // ApplySystemDark is called.
  if (AValue == TkivCodeThemeMode::ctmDark)
    FPalette = TkivCodePalette::Dark();
  else if (AValue != TkivCodeThemeMode::ctmCustom)
    FPalette = TkivCodePalette::Light();
  Changed();
}

void TkivCodeTheme::SetFontFamily(const QString &AValue)
{
  if (AValue == FFontFamily)
    return;
  FFontFamily = AValue;
  Changed();
}

void TkivCodeTheme::SetFontSize(float AValue)
{
  // Written as a negated comparison so that NaN, which fails any comparison, is refused as well.
  if (!(AValue >= 6.0f) || AValue == FFontSize)
    return;
  FFontSize = AValue;
  Changed();
}

void TkivCodeTheme::SetLineSpacing(float AValue)
{
  if (!(AValue >= 0.0f) || AValue == FLineSpacing)
    return;
  FLineSpacing = AValue;
  Changed();
}

void TkivCodeTheme::SetGutterWidth(float AValue)
{
  if (!(AValue >= 0.0f) || AValue == FGutterWidth)
    return;
  FGutterWidth = AValue;
  Changed();
}

void TkivCodeTheme::SetTabWidth(int AValue)
{
  if (AValue < 1 || AValue > 16 || AValue == FTabWidth)
    return;
  FTabWidth = AValue;
  Changed();
}

void TkivCodeTheme::ApplyPalette(const TkivCodePalette &APalette)
{
  FPalette = APalette;
  FMode = TkivCodeThemeMode::ctmCustom;
  Changed();
}

void TkivCodeTheme::ApplySystemDark(bool ADark)
{
  // Without this test a change of the system's setting would overwrite colours the host supplied.
  // In other modes the palette is replaced while FMode stays as it is.
  if (FMode == TkivCodeThemeMode::ctmCustom)
    return;
  FPalette = ADark ? TkivCodePalette::Dark() : TkivCodePalette::Light();
  Changed();
}

QRgb TkivCodeTheme::TokenColor(TkivCodeTokenKind AKind) const
{
  switch (AKind) {
  case TkivCodeTokenKind::ctkKeyword: return FPalette.Keyword;
  case TkivCodeTokenKind::ctkType: return FPalette.TypeName;
  case TkivCodeTokenKind::ctkNumber: return FPalette.Number;
  case TkivCodeTokenKind::ctkString: return FPalette.Str;
  case TkivCodeTokenKind::ctkComment: return FPalette.Comment;
  case TkivCodeTokenKind::ctkDirective: return FPalette.Directive;
  case TkivCodeTokenKind::ctkSymbol: return FPalette.Symbol;
  case TkivCodeTokenKind::ctkHost: return FPalette.Host;
  // Plain text and any kind without a colour of its own end up here.
  default: return FPalette.Text;
  }
}

} // namespace kivCodingEditor
