#pragma once
// Colours and metrics with which the docking library paints. A manager owns one theme and its
// controls read it at paint time. The theme follows the system's light or dark appearance in
// its automatic mode, takes one of the two built-in palettes, or any palette a host derives.
#include <QString>

#include <functional>

#include "dock/docking/kivDockManager.Types.h"

namespace kivDockManager {

enum class TkivDockThemeMode { tmAutomatic, tmLight, tmDark, tmCustom };

struct TkivDockPalette {
  TAlphaColor Accent = 0, Header = 0, Content = 0, Surface = 0, Border = 0, Line = 0, Text = 0,
              TextMuted = 0, Selection = 0, Hover = 0, AccentText = 0;
  static TkivDockPalette Light();
  static TkivDockPalette Dark();
};

// The colour the fraction T (clamped to 0..1) of the way from A to B, per channel, halves to even.
TAlphaColor BlendColors(TAlphaColor A, TAlphaColor B, float T);
TAlphaColor ColorWithAlpha(TAlphaColor C, quint8 AAlpha);

class TkivDockTheme {
public:
  TkivDockTheme();

  // Answers whether the system shows a dark appearance. Qt 6.4 has no colour-scheme query: the
  // default looks at the lightness of the application palette's window colour. Tests replace it.
  static std::function<bool()> SystemIsDarkHook;
  static bool SystemIsDark();

  void Assign(const TkivDockTheme &ASource);
  void BeginUpdate();
  void EndUpdate();
  void ApplyPalette(const TkivDockPalette &APalette);
  bool IsDark() const;
  void Refresh();
  // Colours are streamed only in custom mode.
  bool IsColorStored() const { return FMode == TkivDockThemeMode::tmCustom; }

  TkivDockThemeMode Mode() const { return FMode; }
  void SetMode(TkivDockThemeMode AValue);

#define KIV_DOCK_COLOR(Name)                                                                       \
  TAlphaColor Name() const { return F##Name; }                                                     \
  void Set##Name(TAlphaColor AValue) { SetColor(F##Name, AValue); }
  KIV_DOCK_COLOR(Accent)
  KIV_DOCK_COLOR(AccentText)
  KIV_DOCK_COLOR(Background)
  KIV_DOCK_COLOR(HeaderBackground)
  KIV_DOCK_COLOR(ContentBackground)
  KIV_DOCK_COLOR(Border)
  KIV_DOCK_COLOR(TabText)
  KIV_DOCK_COLOR(TabInactiveText)
  KIV_DOCK_COLOR(TabHover)
  KIV_DOCK_COLOR(TabActiveInactiveGroup)
  KIV_DOCK_COLOR(Splitter)
  KIV_DOCK_COLOR(SplitterHover)
  KIV_DOCK_COLOR(IndicatorBackground)
  KIV_DOCK_COLOR(IndicatorBorder)
  KIV_DOCK_COLOR(IndicatorGlyph)
  KIV_DOCK_COLOR(PreviewFill)
#undef KIV_DOCK_COLOR

  float TabHeight() const { return FTabHeight; }
  void SetTabHeight(float AValue);
  float TabMinWidth() const { return FTabMinWidth; }
  void SetTabMinWidth(float AValue);
  float TabMaxWidth() const { return FTabMaxWidth; }
  void SetTabMaxWidth(float AValue);
  float SplitterSize() const { return FSplitterSize; }
  void SetSplitterSize(float AValue);
  QString FontFamily() const { return FFontFamily; }
  void SetFontFamily(const QString &AValue);
  float FontSize() const { return FFontSize; }
  void SetFontSize(float AValue);

  std::function<void(TkivDockTheme *Sender)> OnChange;

private:
  void Changed();
  void SetColor(TAlphaColor &AField, TAlphaColor AValue);
  void SetMetric(float &AField, float AValue);

  TkivDockThemeMode FMode = TkivDockThemeMode::tmCustom;
  TAlphaColor FAccent = 0, FAccentText = 0, FBackground = 0, FHeaderBackground = 0,
              FContentBackground = 0, FBorder = 0, FTabText = 0, FTabInactiveText = 0, FTabHover = 0,
              FTabActiveInactiveGroup = 0, FSplitter = 0, FSplitterHover = 0,
              FIndicatorBackground = 0, FIndicatorBorder = 0, FIndicatorGlyph = 0, FPreviewFill = 0;
  float FTabHeight = 30, FTabMinWidth = 48, FTabMaxWidth = 240, FSplitterSize = 3;
  QString FFontFamily;
  float FFontSize = 12;
  int FUpdateCount = 0;
  bool FChanged = false;
};

} // namespace kivDockManager
