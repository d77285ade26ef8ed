#pragma once
// A non-visual component that holds one colour scheme for a ribbon and everything that paints in
// the ribbon's colours, and pushes it to its clients: the ribbon it is attached to and any number
// of registered style clients (the status bar). It knows four built-in presets and remembers, per
// preset, the colours a program changed after choosing it, so that switching presets back and
// forth keeps those changes. Remembered palettes live as long as the styler; nothing is stored.
//
// Clients are reached only through IKivRibbonStyleClient; a client that does not implement it
// stays registered and is skipped. Freed clients and a freed ribbon are forgotten.
#include "kivRibbon.Ribbon.h"
#include "kivRibbon.Types.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRgb>

#include <array>

namespace kivRibbon {

class TKivRibbon;

// The 23 values of one scheme (FaceColor is not part of a palette).
struct TKivRibbonStylePalette {
  QRgb ButtonAccentColor = 0;
  QRgb BorderColor = 0;
  QRgb ButtonCheckedColor = 0;
  QRgb ButtonColor = 0;
  QRgb ButtonHotColor = 0;
  QRgb ButtonPressedColor = 0;
  QRgb GlyphColor = 0;
  QRgb HeaderColor = 0;
  QRgb MutedTextColor = 0;
  QRgb QATColor = 0;
  QRgb QATButtonAccentColor = 0;
  QRgb QATButtonColor = 0;
  QRgb QATButtonCheckedColor = 0;
  QRgb QATButtonHotColor = 0;
  QRgb QATButtonPressedColor = 0;
  QRgb QATBorderColor = 0;
  QRgb StatusBarAccentColor = 0;
  QRgb StatusBarBorderColor = 0;
  QRgb StatusBarColor = 0;
  QRgb StatusBarTopBorderColor = 0;
  float StatusBarTopBorderThickness = 0;
  QRgb SurfaceColor = 0;
  QRgb TextColor = 0;
  bool operator==(const TKivRibbonStylePalette &) const = default;
};

// The built-in scheme of a preset; krsCustom and unknown values give the White scheme.
TKivRibbonStylePalette BuiltInPalette(TKivRibbonStyle AStyle);

class TKivRibbonStyler : public QObject {
public:
  // Style krsStyle2026White with its colours; nothing is pushed (there is no client yet).
  explicit TKivRibbonStyler(QObject *AOwner = nullptr);
  ~TKivRibbonStyler() override;

  // Loads the remembered (else the built-in) palette of AStyle into the colours, without changing
  // Style or pushing anything.
  void ApplyPreset(TKivRibbonStyle AStyle);
  // Appends the client (nil and duplicates do nothing) and pushes to it.
  void RegisterClient(QObject *AClient);
  void UnregisterClient(QObject *AClient);
  // Pushes to the ribbon and the clients, as the end of loading a form does.
  void Loaded();

  TKivRibbonStyle Style() const { return FStyle; }
  void SetStyle(TKivRibbonStyle AValue);
  TKivRibbon *Ribbon() const;
  void SetRibbon(TKivRibbon *AValue);

  QRgb ButtonAccentColor() const { return FPalette.ButtonAccentColor; }
  void SetButtonAccentColor(QRgb AValue) { SetColor(FPalette.ButtonAccentColor, AValue); }
  QRgb BorderColor() const { return FPalette.BorderColor; }
  void SetBorderColor(QRgb AValue) { SetColor(FPalette.BorderColor, AValue); }
  QRgb ButtonCheckedColor() const { return FPalette.ButtonCheckedColor; }
  void SetButtonCheckedColor(QRgb AValue) { SetColor(FPalette.ButtonCheckedColor, AValue); }
  QRgb ButtonColor() const { return FPalette.ButtonColor; }
  void SetButtonColor(QRgb AValue) { SetColor(FPalette.ButtonColor, AValue); }
  QRgb ButtonHotColor() const { return FPalette.ButtonHotColor; }
  void SetButtonHotColor(QRgb AValue) { SetColor(FPalette.ButtonHotColor, AValue); }
  QRgb ButtonPressedColor() const { return FPalette.ButtonPressedColor; }
  void SetButtonPressedColor(QRgb AValue) { SetColor(FPalette.ButtonPressedColor, AValue); }
  QRgb GlyphColor() const { return FPalette.GlyphColor; }
  void SetGlyphColor(QRgb AValue) { SetColor(FPalette.GlyphColor, AValue); }
  QRgb GlyphBaseColor() const { return FPalette.GlyphColor; }
  void SetGlyphBaseColor(QRgb AValue) { SetColor(FPalette.GlyphColor, AValue); }
  QRgb HeaderColor() const { return FPalette.HeaderColor; }
  void SetHeaderColor(QRgb AValue) { SetColor(FPalette.HeaderColor, AValue); }
  QRgb MutedTextColor() const { return FPalette.MutedTextColor; }
  void SetMutedTextColor(QRgb AValue) { SetColor(FPalette.MutedTextColor, AValue); }
  QRgb QATColor() const { return FPalette.QATColor; }
  void SetQATColor(QRgb AValue) { SetColor(FPalette.QATColor, AValue); }
  QRgb QATButtonAccentColor() const { return FPalette.QATButtonAccentColor; }
  void SetQATButtonAccentColor(QRgb AValue) { SetColor(FPalette.QATButtonAccentColor, AValue); }
  QRgb QATButtonColor() const { return FPalette.QATButtonColor; }
  void SetQATButtonColor(QRgb AValue) { SetColor(FPalette.QATButtonColor, AValue); }
  QRgb QATButtonCheckedColor() const { return FPalette.QATButtonCheckedColor; }
  void SetQATButtonCheckedColor(QRgb AValue) { SetColor(FPalette.QATButtonCheckedColor, AValue); }
  QRgb QATButtonHotColor() const { return FPalette.QATButtonHotColor; }
  void SetQATButtonHotColor(QRgb AValue) { SetColor(FPalette.QATButtonHotColor, AValue); }
  QRgb QATButtonPressedColor() const { return FPalette.QATButtonPressedColor; }
  void SetQATButtonPressedColor(QRgb AValue) { SetColor(FPalette.QATButtonPressedColor, AValue); }
  QRgb QATBorderColor() const { return FPalette.QATBorderColor; }
  void SetQATBorderColor(QRgb AValue) { SetColor(FPalette.QATBorderColor, AValue); }
  QRgb StatusBarAccentColor() const { return FPalette.StatusBarAccentColor; }
  void SetStatusBarAccentColor(QRgb AValue) { SetColor(FPalette.StatusBarAccentColor, AValue); }
  QRgb StatusBarBorderColor() const { return FPalette.StatusBarBorderColor; }
  void SetStatusBarBorderColor(QRgb AValue) { SetColor(FPalette.StatusBarBorderColor, AValue); }
  QRgb StatusBarColor() const { return FPalette.StatusBarColor; }
  void SetStatusBarColor(QRgb AValue) { SetColor(FPalette.StatusBarColor, AValue); }
  QRgb StatusBarTopBorderColor() const { return FPalette.StatusBarTopBorderColor; }
  void SetStatusBarTopBorderColor(QRgb AValue) { SetColor(FPalette.StatusBarTopBorderColor, AValue); }
  float StatusBarTopBorderThickness() const { return FPalette.StatusBarTopBorderThickness; }
  void SetStatusBarTopBorderThickness(float AValue); // changes below 0.01 are ignored; at least 0
  QRgb SurfaceColor() const { return FPalette.SurfaceColor; }
  void SetSurfaceColor(QRgb AValue) { SetColor(FPalette.SurfaceColor, AValue); }
  QRgb FaceColor() const { return FFaceColor; }
  void SetFaceColor(QRgb AValue); // pushed, never remembered in a palette
  QRgb TextColor() const { return FPalette.TextColor; }
  void SetTextColor(QRgb AValue) { SetColor(FPalette.TextColor, AValue); }

  // The current 23 values as one palette.
  const TKivRibbonStylePalette &Palette() const { return FPalette; }
  // Whether a palette of AStyle has been remembered.
  bool StoredPaletteValid(TKivRibbonStyle AStyle) const { return FStoredPaletteValid[size_t(AStyle)]; }
  // The registered clients, freed ones left out.
  QList<QObject *> Clients() const;

private:
  void SetColor(QRgb &AField, QRgb AValue);
  void LoadPalette(const TKivRibbonStylePalette &APalette);
  TKivRibbonStylePalette PaletteFor(TKivRibbonStyle AStyle) const;
  void RememberPalette();
  void ApplyToClient(QObject *AClient);
  void ApplyToClients();
  void Forget(QObject *AGone);

  static constexpr size_t cStyleCount = 5;
  TKivRibbonStyle FStyle = TKivRibbonStyle::krsStyle2026White;
  QPointer<QObject> FRibbon;
  TKivRibbonStylePalette FPalette;
  QRgb FFaceColor = 0;
  std::array<TKivRibbonStylePalette, cStyleCount> FStoredPalettes{};
  std::array<bool, cStyleCount> FStoredPaletteValid{};
  QList<QPointer<QObject>> FClients;
};

} // namespace kivRibbon
