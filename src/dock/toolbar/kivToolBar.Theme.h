#pragma once
// Colours and sizes of the toolbar library. A control bar and every band own a theme; bands and
// buttons paint with the theme of the nearest ancestor that offers one, so one theme set on the
// control bar styles the whole toolbar. Every change notifies at once (no update bracket).
#include "dock/docking/kivDockManager.Theme.h"

#include <QPointF>
#include <QString>

#include <functional>

class QWidget;

namespace kivToolBar {

using kivDockManager::TAlphaColor;
// The dock theme's colour blend, under the toolbar's name.
using kivDockManager::BlendColors;

enum class TkivToolBarThemeMode { ttmAutomatic, ttmLight, ttmDark, ttmCustom };

struct TkivToolBarPalette {
  TAlphaColor Accent = 0, Header = 0, Content = 0, Surface = 0, Border = 0, Line = 0, Text = 0, TextMuted = 0,
              Selection = 0, Hover = 0, AccentText = 0;
  static TkivToolBarPalette Light();
  static TkivToolBarPalette Dark();
  bool operator==(const TkivToolBarPalette &) const = default;
};

class TkivToolBarTheme {
public:
  TkivToolBarTheme();

  void Assign(const TkivToolBarTheme &ASource);
  void ApplyPalette(const TkivToolBarPalette &APalette);
  bool IsDark() const;
  static bool SystemIsDark() { return kivDockManager::TkivDockTheme::SystemIsDark(); }
  void Refresh();

  TkivToolBarThemeMode Mode() const { return FMode; }
  void SetMode(TkivToolBarThemeMode AValue);
  const TkivToolBarPalette &Palette() const { return FPalette; }

  // The ten colour properties, by index: Accent, Header, Surface, Border, Line, Text, TextMuted,
  // Selection, Hover, AccentText. Setting one always reports a change; the mode stays.
  TAlphaColor Color(int AIndex) const;
  void SetColor(int AIndex, TAlphaColor AValue);
  TAlphaColor Accent() const { return FPalette.Accent; }
  void SetAccent(TAlphaColor AValue) { SetColor(0, AValue); }
  // Colours are stored with a layout only in custom mode.
  bool IsColorStored() const { return FMode == TkivToolBarThemeMode::ttmCustom; }

  float RowSize() const { return FRowSize; }
  void SetRowSize(float AValue) { SetMetric(FRowSize, AValue, 16); }
  float ButtonSize() const { return FButtonSize; }
  void SetButtonSize(float AValue) { SetMetric(FButtonSize, AValue, 12); }
  float GlyphSize() const { return FGlyphSize; }
  void SetGlyphSize(float AValue) { SetMetric(FGlyphSize, AValue, 8); }
  float GripWidth() const { return FGripWidth; }
  void SetGripWidth(float AValue) { SetMetric(FGripWidth, AValue, 4); }
  float BandSpacing() const { return FBandSpacing; }
  void SetBandSpacing(float AValue) { SetMetric(FBandSpacing, AValue, 0); }
  float FontSize() const { return FFontSize; }
  void SetFontSize(float AValue) { SetMetric(FFontSize, AValue, 6); }
  QString FontFamily() const { return FFontFamily; }
  void SetFontFamily(const QString &AValue);
  float CornerRadius() const { return FCornerRadius; }
  void SetCornerRadius(float AValue) { SetMetric(FCornerRadius, AValue, 0); }

  std::function<void(TkivToolBarTheme *Sender)> OnChange;

private:
  void Changed();
  void SetMetric(float &AField, float AValue, float AMinimum);

  TkivToolBarThemeMode FMode = TkivToolBarThemeMode::ttmCustom;
  TkivToolBarPalette FPalette;
  float FRowSize = 32, FButtonSize = 26, FGlyphSize = 16, FGripWidth = 10, FBandSpacing = 3, FFontSize = 12;
  QString FFontFamily;
  float FCornerRadius = 3;
};

// The process-wide theme of buttons that stand outside any theme source.
TkivToolBarTheme *DefaultToolBarTheme();

// A control that lends its theme to the toolbar controls inside it.
class IKivToolBarThemeSource {
public:
  virtual ~IKivToolBarThemeSource() = default;
  virtual TkivToolBarTheme *GetToolBarTheme() = 0;
};

// The control that hosts bands: it hears of drags, size changes and menu requests.
class IKivToolBarHost {
public:
  virtual ~IKivToolBarHost() = default;
  virtual void BandDragBegin(QWidget *ABand, const QPointF &APoint) = 0; // host coordinates
  virtual void BandDragMove(QWidget *ABand, const QPointF &APoint) = 0;
  virtual void BandDragEnd(QWidget *ABand, bool ACancel) = 0;
  virtual void BandChanged(QWidget *ABand) = 0;
  virtual void ShowBandMenu(const QPointF &AScreenPoint) = 0;
  virtual bool IsLocked() = 0;
};

// The theme of the first ancestor of AControl (not AControl itself) that is a theme source.
TkivToolBarTheme *AncestorToolBarTheme(const QWidget *AControl);

} // namespace kivToolBar
