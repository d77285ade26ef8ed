#pragma once
// Colours, font and metrics of the code editor, and the token kinds its highlighter assigns.
// Hosts start from one of the two built-in palettes, overwrite what their own theme dictates and
// hand the result over with ApplyPalette, which pins the theme to custom mode.
#include <QRgb>
#include <QString>

#include <functional>

namespace kivCodingEditor {

enum class TkivCodeTokenKind { ctkText, ctkKeyword, ctkType, ctkNumber, ctkString, ctkComment, ctkDirective, ctkSymbol, ctkHost };

enum class TkivCodeThemeMode { ctmAutomatic, ctmLight, ctmDark, ctmCustom };

struct TkivCodePalette {
  QRgb Surface = 0;
  QRgb Gutter = 0;
  QRgb GutterText = 0;
  QRgb Border = 0;
  QRgb Text = 0;
  QRgb CurrentLine = 0;
  QRgb Selection = 0;
  QRgb Caret = 0;
  QRgb ErrorLine = 0;
  QRgb Keyword = 0;
  QRgb TypeName = 0;
  QRgb Number = 0;
  QRgb Str = 0; // strings, and the breakpoint dot
  QRgb Comment = 0;
  QRgb Directive = 0;
  QRgb Symbol = 0;
  QRgb Host = 0;

  static TkivCodePalette Light();
  static TkivCodePalette Dark();
  bool operator==(const TkivCodePalette &) const = default;
};

class TkivCodeTheme {
public:
  TkivCodeTheme();

  // Copies every value as it is, without range checks, and reports the change.
  void Assign(const TkivCodeTheme &ASource);

  TkivCodeThemeMode Mode() const { return FMode; }
  void SetMode(TkivCodeThemeMode AValue);
  QString FontFamily() const { return FFontFamily; }
  void SetFontFamily(const QString &AValue);
  float FontSize() const { return FFontSize; }
  void SetFontSize(float AValue);     // 6 or more
  float LineSpacing() const { return FLineSpacing; }
  void SetLineSpacing(float AValue);  // 0 or more
  float GutterWidth() const { return FGutterWidth; }
  void SetGutterWidth(float AValue);  // 0 or more
  int TabWidth() const { return FTabWidth; }
  void SetTabWidth(int AValue);       // 1 to 16

  // Takes all colours and switches to custom mode, which ApplySystemDark then leaves alone.
  void ApplyPalette(const TkivCodePalette &APalette);
  void ApplySystemDark(bool ADark);
  TkivCodePalette Palette() const { return FPalette; }
  QRgb TokenColor(TkivCodeTokenKind AKind) const;

  std::function<void(TkivCodeTheme *Sender)> OnChange;

private:
  void Changed();

  TkivCodeThemeMode FMode = TkivCodeThemeMode::ctmAutomatic;
  TkivCodePalette FPalette;
  QString FFontFamily;
  float FFontSize = 13.0f;
  float FLineSpacing = 2.0f;
  float FGutterWidth = 46.0f;
  int FTabWidth = 2;
};

} // namespace kivCodingEditor
