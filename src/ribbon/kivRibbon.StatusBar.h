#pragma once
// The bar at the bottom of a ribbon window: a left text, an optional centre text, a right text,
// an optional progress bar with its percentage or a text, room for child controls docked to
// either end, and, on a borderless window, a resize border along its bottom and a size grip at
// its right end. Colours come from a connected ribbon styler, else from the ribbon, else from
// the bar's own properties.
#include <QPointer>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QWidget>

#include "kivRibbon.Ribbon.h"
#include "kivRibbon.Types.h"

namespace kivRibbon {

class TKivRibbon;
class TKivRibbonResizeHandle;
class TKivRibbonSizeGripHandle;

// Where Paint puts things, in the bar's coordinates; empty rectangles for what is not shown.
struct TKivRibbonStatusBarLayout {
  QRectF LeftText, CenterText, RightText, ProgressText, ProgressBar, ProgressFill;
  QString ProgressCaption;
  float GripSpace = 0, RightEdge = 0, RightBlock = 0;
};

class TKivRibbonStatusBar : public QWidget, public IKivRibbonStyleClient {
public:
  explicit TKivRibbonStatusBar(QWidget *AParent = nullptr);
  ~TKivRibbonStatusBar() override;

  void ApplyStyleManagerValues(QObject *AStyleManager) override;
  // The handles follow the window's state only through this.
  void RefreshWindowState();
  // The ribbon set, else the first ribbon among the owner's components, else none.
  TKivRibbon *EffectiveRibbon() const;
  TKivRibbonStatusBarLayout Layout() const;

  TKivRibbonResizeHandle *BottomResizeHandle() const { return FBottomResizeHandle; }
  TKivRibbonSizeGripHandle *SizeGripHandle() const { return FSizeGripHandle; }

  QRgb AccentColor() const { return FAccentColor; }
  void SetAccentColor(QRgb AValue);
  QRgb BarColor() const { return FBarColor; }
  void SetBarColor(QRgb AValue) { SetColor(FBarColor, AValue); }
  QRgb BorderColor() const { return FBorderColor; }
  void SetBorderColor(QRgb AValue) { SetColor(FBorderColor, AValue); }
  QString CenterText() const { return FCenterText; }
  void SetCenterText(const QString &AValue) { SetText(FCenterText, AValue); }
  bool EnableFormResize() const { return FEnableFormResize; }
  void SetEnableFormResize(bool AValue);
  QRgb GripColor() const { return FGripColor; }
  void SetGripColor(QRgb AValue);
  QString LeftText() const { return FLeftText; }
  void SetLeftText(const QString &AValue) { SetText(FLeftText, AValue); }
  bool LeftTextUsesMutedColor() const { return FLeftTextUsesMutedColor; }
  void SetLeftTextUsesMutedColor(bool AValue);
  QRgb MutedTextColor() const { return FMutedTextColor; }
  void SetMutedTextColor(QRgb AValue) { SetColor(FMutedTextColor, AValue); }
  QRgb ProgressBackColor() const { return FProgressBackColor; }
  void SetProgressBackColor(QRgb AValue) { SetColor(FProgressBackColor, AValue); }
  QRgb ProgressFillColor() const { return FProgressFillColor; }
  void SetProgressFillColor(QRgb AValue) { SetColor(FProgressFillColor, AValue); }
  float ProgressHeight() const { return FProgressHeight; }
  void SetProgressHeight(float AValue);
  float ProgressMax() const { return FProgressMax; }
  void SetProgressMax(float AValue);
  QString ProgressText() const { return FProgressText; }
  void SetProgressText(const QString &AValue) { SetText(FProgressText, AValue); }
  float ProgressValue() const { return FProgressValue; }
  void SetProgressValue(float AValue);
  bool ProgressVisible() const { return FProgressVisible; }
  void SetProgressVisible(bool AValue);
  float ResizeBorderThickness() const { return FResizeBorderThickness; }
  void SetResizeBorderThickness(float AValue);
  TKivRibbon *Ribbon() const { return FRibbon.data(); }
  void SetRibbon(TKivRibbon *AValue);
  QString RightText() const { return FRightText; }
  void SetRightText(const QString &AValue) { SetText(FRightText, AValue); }
  bool ShowSizeGrip() const { return FShowSizeGrip; }
  void SetShowSizeGrip(bool AValue);
  QObject *StyleManager() const { return FStyleManager.data(); }
  void SetStyleManager(QObject *AValue);
  QRgb TextColor() const { return FTextColor; }
  void SetTextColor(QRgb AValue) { SetColor(FTextColor, AValue); }
  QRgb TopBorderColor() const { return FTopBorderColor; }
  void SetTopBorderColor(QRgb AValue) { SetColor(FTopBorderColor, AValue); }
  float TopBorderThickness() const { return FTopBorderThickness; }
  void SetTopBorderThickness(float AValue);

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void childEvent(QChildEvent *AEvent) override;

private:
  void SetColor(QRgb &AField, QRgb AValue);
  void SetText(QString &AField, const QString &AValue);
  void UpdateResizeHandles();
  void ConnectStyleManager();
  float LeftChildrenExtent() const;
  float RightChildrenExtent() const;
  float TextWidth(const QString &AText) const;

  QRgb FAccentColor = 0xFF2D4B73, FBarColor = 0xFFF7F9FB, FBorderColor = 0xFFB7C1CC, FGripColor = 0xFF6A7078,
       FMutedTextColor = 0xFF6A7078, FProgressBackColor = 0xFFE7EDF3, FProgressFillColor = 0xFF2D4B73,
       FTextColor = 0xFF1F2933, FTopBorderColor = 0xFF2D4B73;
  QString FCenterText, FLeftText, FProgressText, FRightText;
  bool FEnableFormResize = true, FLeftTextUsesMutedColor = false, FProgressVisible = false, FShowSizeGrip = true;
  float FProgressHeight = 8, FProgressMax = 100, FProgressValue = 0, FResizeBorderThickness = 5,
        FTopBorderThickness = 1;
  QPointer<TKivRibbon> FRibbon;
  QPointer<QObject> FStyleManager;
  TKivRibbonResizeHandle *FBottomResizeHandle = nullptr;
  TKivRibbonSizeGripHandle *FSizeGripHandle = nullptr;
};

} // namespace kivRibbon
