#pragma once
// The ribbon: a control docked at the top of its form with a caption row (the form's title bar
// when the form has no frame), a tab strip with the application button, help button and collapse
// chevron, and below it the active page with its groups and buttons. It keeps the list of visible
// pages, places the quick access bar, switches between the classic ribbon and the compact
// presentation, and is the source of every colour its children paint with: pages, groups,
// buttons and popup menus look it up each time they measure or paint; it pushes nothing to them.
//
// The compact presentation's toolbar, menu bar and window support, the backstage and the resize
// handles are held as guarded pointers; the steps that touch them are skipped while they are
// absent.
#include "kivRibbon.Components.h"
#include "kivRibbon.Types.h"
#include "kivRibbon.WindowSupport.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace kivRibbon {

// krsCustom keeps the colours as set, without a preset.
enum class TKivRibbonStyle : uint8_t {
  krsCustom = 0,
  krsStyle2026White = 1,
  krsStyle2026Gray = 2,
  krsStyle2026Black = 3,
  krsStyle2026Pink = 4
};

// rwbNone is the hot and pressed state when no button is meant.
enum class TKivRibbonWindowButton : uint8_t { rwbNone = 0, rwbMinimize = 1, rwbMaximize = 2, rwbClose = 3 };

// A set of caption buttons in one byte, bit n for ordinal n.
class TKivRibbonWindowButtons {
public:
  constexpr TKivRibbonWindowButtons() = default;
  constexpr TKivRibbonWindowButtons(std::initializer_list<TKivRibbonWindowButton> AButtons)
  {
    for (TKivRibbonWindowButton b : AButtons)
      FBits = uint8_t(FBits | (1u << uint8_t(b)));
  }
  static constexpr TKivRibbonWindowButtons FromByte(uint8_t AByte)
  {
    TKivRibbonWindowButtons r;
    r.FBits = uint8_t(AByte & 0x0F);
    return r;
  }
  constexpr uint8_t ToByte() const { return FBits; }
  constexpr bool Contains(TKivRibbonWindowButton AButton) const { return FBits & (1u << uint8_t(AButton)); }
  constexpr void Include(TKivRibbonWindowButton AButton) { FBits = uint8_t(FBits | (1u << uint8_t(AButton))); }
  constexpr void Exclude(TKivRibbonWindowButton AButton) { FBits = uint8_t(FBits & ~(1u << uint8_t(AButton))); }
  constexpr bool operator==(const TKivRibbonWindowButtons &) const = default;

private:
  uint8_t FBits = 0;
};

// The ribbon's default: minimize, maximize and close (byte 14).
constexpr TKivRibbonWindowButtons kDefaultRibbonWindowButtons{TKivRibbonWindowButton::rwbMinimize,
                                                              TKivRibbonWindowButton::rwbMaximize,
                                                              TKivRibbonWindowButton::rwbClose};

// The 18 colours a preset gives the ribbon (the ribbon's part of the styler's palette).
struct TKivRibbonPresetColors {
  QRgb ButtonAccentColor, BorderColor, ButtonCheckedColor, ButtonColor, ButtonHotColor, ButtonPressedColor,
      GlyphColor, HeaderColor, MutedTextColor, QATColor, QATButtonAccentColor, QATButtonColor,
      QATButtonCheckedColor, QATButtonHotColor, QATButtonPressedColor, QATBorderColor, SurfaceColor, TextColor;
};
// The built-in colours of a preset; krsCustom (and any unknown value) gives the white preset.
TKivRibbonPresetColors RibbonPresetColors(TKivRibbonStyle AStyle);

// 0.299 R + 0.587 G + 0.114 B of the colour's bytes (0..255).
float ColorLuminance(QRgb AColor);

class TKivRibbonPage;
class TKivRibbonBackstageSection; // the file page's sections; a later unit

// A component that is not a styler but takes a ribbon (what ConnectStyleManager sets).
class IKivRibbonReceiver {
public:
  virtual ~IKivRibbonReceiver() = default;
  virtual void SetRibbon(class TKivRibbon *ARibbon) = 0;
};

class TKivRibbon : public QWidget, public IKivRibbonStyleClient {
public:
  // Docked at the top of AOwner (the Qt parent) when there is one.
  explicit TKivRibbon(QWidget *AOwner = nullptr);
  ~TKivRibbon() override;

  // Pages
  TKivRibbonPage *ActivePage() const;
  int PageCount() const;
  // Raises EArgumentOutOfRangeException for an index outside the visible list.
  TKivRibbonPage *PageByIndex(int AIndex) const;
  void RefreshPages();
  void UpdateLayout() { LayoutContent(true); }
  void Collapse() { SetExpanded(false); }
  void Expand() { SetExpanded(true); }
  int ActivePageIndex() const { return FActivePageIndex; }
  void SetActivePageIndex(int AValue);
  QString Pages() const; // "(%d pages)"

  // Styles
  void ApplyStylePreset(TKivRibbonStyle AStyle);
  void ApplyStyleManagerValues(QObject *AStyleManager) override;
  QRgb EffectiveFaceColor() const { return FFaceColor ? FFaceColor : FSurfaceColor; }
  // rpmAuto gives the classic presentation; so does rpmMacToolbar while no compact toolbar is
  // attached, since without one the compact presentation would hide every command.
  TKivRibbonPresentationMode EffectivePresentationMode() const;
  TKivRibbonStyle Style() const { return FStyle; }
  void SetStyle(TKivRibbonStyle AValue);
  QObject *StyleManager() const { return FStyleManager.data(); }
  void SetStyleManager(QObject *AValue);

  // Derived colours and values
  QRgb HeaderForegroundColor() const;
  bool HeaderContrastsWithFace() const;
  QRgb TabAccentTextColor() const;
  QRgb GlyphAccentColor() const { return FUseStyleGlyphColors ? FButtonAccentColor : 0; }
  QStringList TabGlyphCollections() const;
  int HeaderQATShift() const;
  bool IsMacToolbarPresentation() const { return EffectivePresentationMode() == TKivRibbonPresentationMode::rpmMacToolbar; }
  QWidget *OwningForm() const;

  // Geometry (ribbon coordinates)
  QRectF AppButtonBounds() const;
  QRectF TabRect(int AIndex) const;
  // The right edge the tab row may reach: short of the help button, or of the chevron without it.
  float TabRowRight() const;
  // Whether the tab is narrower than its TabWidth because the row had to fit the ribbon's width.
  bool TabSqueezed(int AIndex) const;
  float TabWidth(const TKivRibbonPage *APage) const;
  static float ShortCutHintWidth(const QString &AText);
  QRectF HelpButtonBounds() const;
  QRectF CollapseButtonBounds() const;
  QRectF QuickAccessBarRect() const;
  QRectF PageAreaRect() const;
  QRectF WindowButtonBounds(TKivRibbonWindowButton AButton) const;
  float WindowButtonsEdge() const;
  QRectF CaptionTextRect() const;
  float MaxHeaderQATWidth() const;
  TKivRibbonWindowButton WindowButtonAt(const QPointF &APoint) const;
  int TabAt(const QPointF &APoint) const; // first enabled tab containing the point, else -1
  // Whether a press there drags, maximizes or opens the window menu of the form: inside the
  // caption row of a ribbon used as form caption, below the top resize strip and off the buttons
  // and the quick access bar.
  bool IsCaptionDragPoint(const QPointF &APoint) const;
  // Activates the enabled tab under the point; true when one was hit.
  bool SelectTabAt(const QPointF &APoint);

  // Pointer state (read by tests and painting)
  int HotPageIndex() const { return FHotPageIndex; }
  TKivRibbonWindowButton HotWindowButton() const { return FHotWindowButton; }
  TKivRibbonWindowButton PressedWindowButton() const { return FPressedWindowButton; }
  // The caption click a second press may complete to a double click (none: no time).
  bool HasLastHeaderClick() const { return FLastHeaderClickTime != 0; }
  // While the window manager moves the form after a caption drag.
  bool HeaderNativeMoveHandled() const { return FHeaderNativeMoveHandled; }

  // The handles along the left, right and top edges and in the two top corners.
  TKivRibbonResizeHandle *LeftResizeHandle() const { return FLeftResizeHandle.data(); }
  TKivRibbonResizeHandle *RightResizeHandle() const { return FRightResizeHandle.data(); }
  TKivRibbonResizeHandle *TopResizeHandle() const { return FTopResizeHandle.data(); }
  TKivRibbonResizeHandle *TopLeftResizeHandle() const { return FTopLeftResizeHandle.data(); }
  TKivRibbonResizeHandle *TopRightResizeHandle() const { return FTopRightResizeHandle.data(); }
  void UpdateResizeHandles();

  void ToggleBackstage();
  void ToggleFormMaximize();
  void ApplyPresentationHeight();
  float ClassicExpandedHeight() const { return FClassicExpandedHeight; }
  float ExpandedHeight() const { return FExpandedHeight; }

  // The quick access bar among the children, if any.
  QWidget *QuickAccessBar() const { return FQuickAccessBar.data(); }
  // The compact presentation's toolbar: the ribbon takes it as a hidden child and places it in the
  // row below the caption while that presentation is in force. Null until one is attached.
  QWidget *MacToolbar() const { return FMacToolbar.data(); }
  void AttachMacToolbar(QWidget *AToolbar);
  // The compact presentation's menu bar mirror and window support, made by the ribbon.
  QObject *MacMenu() const { return FMacMenu.data(); }
  QObject *MacWindow() const { return FMacWindow.data(); }

  // Properties
  QString AppButtonCaption() const { return FAppButtonCaption; }
  void SetAppButtonCaption(const QString &AValue);
  bool AppButtonVisible() const { return FAppButtonVisible; }
  void SetAppButtonVisible(bool AValue);
  // The file page (a later unit); held weakly, shown and hidden by the application button.
  QWidget *Backstage() const { return FBackstage.data(); }
  void SetBackstage(QWidget *AValue);
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &AValue);
  float CaptionHeight() const { return FCaptionHeight; }
  void SetCaptionHeight(float AValue);
  bool EnableFormResize() const { return FEnableFormResize; }
  void SetEnableFormResize(bool AValue);
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool AValue);
  QRgb HeaderTextColor() const { return FHeaderTextColor; }
  void SetHeaderTextColor(QRgb AValue);
  bool HelpButtonVisible() const { return FHelpButtonVisible; }
  void SetHelpButtonVisible(bool AValue);
  TKivRibbonImageList *Images() const { return FImages.data(); }
  void SetImages(TKivRibbonImageList *AValue);
  TKivRibbonMacTheme MacTheme() const { return FMacTheme; }
  void SetMacTheme(TKivRibbonMacTheme AValue);
  float PageLeftMargin() const { return FPageLeftMargin; }
  void SetPageLeftMargin(float AValue);
  float PageRightMargin() const { return FPageRightMargin; }
  void SetPageRightMargin(float AValue);
  TKivRibbonPresentationMode PresentationMode() const { return FPresentationMode; }
  void SetPresentationMode(TKivRibbonPresentationMode AValue);
  float ResizeBorderThickness() const { return FResizeBorderThickness; }
  void SetResizeBorderThickness(float AValue);
  bool ShowQATBelow() const { return FShowQATBelow; }
  void SetShowQATBelow(bool AValue);
  bool ShowTabImages() const { return FShowTabImages; }
  void SetShowTabImages(bool AValue);
  bool ShowTabShortCutHints() const { return FShowTabShortCutHints; }
  void SetShowTabShortCutHints(bool AValue);
  bool ShowWindowButtons() const { return FShowWindowButtons; }
  void SetShowWindowButtons(bool AValue);
  float TabHeight() const { return FTabHeight; }
  void SetTabHeight(float AValue);
  bool UseStyleGlyphColors() const { return FUseStyleGlyphColors; }
  void SetUseStyleGlyphColors(bool AValue);
  bool UseAsFormCaption() const { return FUseAsFormCaption; }
  void SetUseAsFormCaption(bool AValue);
  TKivRibbonWindowButtons WindowButtons() const { return FWindowButtons; }
  void SetWindowButtons(TKivRibbonWindowButtons AValue);

  // Colours; with a styler as style manager a write goes to the styler, which pushes back.
  QRgb ButtonAccentColor() const { return FButtonAccentColor; }
  void SetButtonAccentColor(QRgb AValue);
  QRgb BorderColor() const { return FBorderColor; }
  void SetBorderColor(QRgb AValue);
  QRgb ButtonCheckedColor() const { return FButtonCheckedColor; }
  void SetButtonCheckedColor(QRgb AValue);
  QRgb ButtonColor() const { return FButtonColor; }
  void SetButtonColor(QRgb AValue);
  QRgb ButtonHotColor() const { return FButtonHotColor; }
  void SetButtonHotColor(QRgb AValue);
  QRgb ButtonPressedColor() const { return FButtonPressedColor; }
  void SetButtonPressedColor(QRgb AValue);
  QRgb GlyphColor() const { return FGlyphColor; }
  void SetGlyphColor(QRgb AValue);
  QRgb GlyphBaseColor() const { return FGlyphColor; }
  void SetGlyphBaseColor(QRgb AValue) { SetGlyphColor(AValue); }
  QRgb HeaderColor() const { return FHeaderColor; }
  void SetHeaderColor(QRgb AValue);
  QRgb MutedTextColor() const { return FMutedTextColor; }
  void SetMutedTextColor(QRgb AValue);
  QRgb QATColor() const { return FQATColor; }
  void SetQATColor(QRgb AValue);
  QRgb QATButtonAccentColor() const { return FQATButtonAccentColor; }
  void SetQATButtonAccentColor(QRgb AValue);
  QRgb QATButtonColor() const { return FQATButtonColor; }
  void SetQATButtonColor(QRgb AValue);
  QRgb QATButtonCheckedColor() const { return FQATButtonCheckedColor; }
  void SetQATButtonCheckedColor(QRgb AValue);
  QRgb QATButtonHotColor() const { return FQATButtonHotColor; }
  void SetQATButtonHotColor(QRgb AValue);
  QRgb QATButtonPressedColor() const { return FQATButtonPressedColor; }
  void SetQATButtonPressedColor(QRgb AValue);
  QRgb QATBorderColor() const { return FQATBorderColor; }
  void SetQATBorderColor(QRgb AValue);
  QRgb SurfaceColor() const { return FSurfaceColor; }
  void SetSurfaceColor(QRgb AValue);
  QRgb FaceColor() const { return FFaceColor; }
  void SetFaceColor(QRgb AValue);
  QRgb TextColor() const { return FTextColor; }
  void SetTextColor(QRgb AValue);

  // Events, fired only when set.
  std::function<void(QObject *Sender)> OnAboutClick;
  std::function<void(QObject *Sender, TKivRibbonBackstageSection *ASection, bool &AHandled)> OnMacSectionClick;
  std::function<void(QObject *Sender)> OnAppButtonClick;
  std::function<void(QObject *Sender)> OnHelpButtonClick;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void childEvent(QChildEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void showEvent(QShowEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  friend class TKivRibbonPage;
  void LayoutContent(bool AForce);
  void ConnectStyleManager();
  void StoreColor(QRgb &AField, QRgb AValue);
  float HeaderBase() const; // C + T + 2 + Q (+ bar below)
  QVector<QRectF> TabRects() const;
  static constexpr float kTabRowGap = 6;  // between the last tab and the help button
  static constexpr float kTabFloor = 40;  // narrowest squeezed tab: 12, a letter and an ellipsis, 12
  bool QuickAccessBarVisible() const;
  float QuickAccessBarPreferredWidth() const;
  void HeaderPress(QMouseEvent *AEvent);
  void HeaderDragMove(QMouseEvent *AEvent);
  void WatchOwningForm();
  void PaintClassic(class QPainter &ACanvas);
  void PaintWindowButtons(class QPainter &ACanvas, bool ATrafficLight);
  void SetHeightTo(float AHeight);

  QList<QPointer<TKivRibbonPage>> FVisiblePages;
  bool FPageListReady = false;
  int FActivePageIndex = 0;
  QString FAppButtonCaption;
  bool FAppButtonVisible = true;
  QPointer<QWidget> FBackstage;
  QString FCaption;
  float FCaptionHeight = 30;
  bool FEnableFormResize = true;
  bool FExpanded = true;
  QRgb FHeaderTextColor = 0;
  bool FHelpButtonVisible = true;
  QPointer<TKivRibbonImageList> FImages;
  TKivRibbonMacTheme FMacTheme = TKivRibbonMacTheme::rmtSystem;
  float FPageLeftMargin = 8;
  float FPageRightMargin = 8;
  TKivRibbonPresentationMode FPresentationMode = TKivRibbonPresentationMode::rpmAuto;
  float FResizeBorderThickness = 7;
  bool FShowQATBelow = false;
  bool FShowTabImages = true;
  bool FShowTabShortCutHints = true;
  bool FShowWindowButtons = false;
  TKivRibbonStyle FStyle = TKivRibbonStyle::krsStyle2026White;
  QPointer<QObject> FStyleManager;
  float FTabHeight = 28;
  bool FUseStyleGlyphColors = false;
  bool FUseAsFormCaption = false;
  TKivRibbonWindowButtons FWindowButtons = kDefaultRibbonWindowButtons;

  QRgb FButtonAccentColor = 0, FBorderColor = 0, FButtonCheckedColor = 0, FButtonColor = 0, FButtonHotColor = 0,
       FButtonPressedColor = 0, FGlyphColor = 0, FHeaderColor = 0, FMutedTextColor = 0, FQATColor = 0,
       FQATButtonAccentColor = 0, FQATButtonColor = 0, FQATButtonCheckedColor = 0, FQATButtonHotColor = 0,
       FQATButtonPressedColor = 0, FQATBorderColor = 0, FSurfaceColor = 0, FFaceColor = 0, FTextColor = 0;

  float FExpandedHeight = 166;
  float FClassicExpandedHeight = 166;
  int FHotPageIndex = -1;
  TKivRibbonWindowButton FHotWindowButton = TKivRibbonWindowButton::rwbNone;
  TKivRibbonWindowButton FPressedWindowButton = TKivRibbonWindowButton::rwbNone;
  QPointF FHeaderMouseDownPoint;
  QPointF FLastHeaderClickPoint;
  // The event time of the last caption click plus one; 0 = none.
  quint64 FLastHeaderClickTime = 0;
  bool FHeaderDoubleClickHandled = false;
  bool FHeaderNativeMoveHandled = false;
  // A caption press waits for the pointer to travel the drag distance before the window manager
  // gets the move; where it refuses, the ribbon moves the form itself until the release.
  bool FHeaderDragArmed = false;
  bool FHeaderManualMove = false;
  QPointF FHeaderPressGlobal;
  QRectF FHeaderPressBounds;
  QPointer<QWidget> FWatchedForm;

  QPointer<QWidget> FQuickAccessBar;
  // The compact presentation (toolbar, menu bar, window support); each step that touches one
  // skips it once it is gone.
  QPointer<QWidget> FMacToolbar;
  QPointer<QObject> FMacMenu;
  QPointer<QObject> FMacWindow;
  QPointer<TKivRibbonResizeHandle> FLeftResizeHandle, FRightResizeHandle, FTopResizeHandle, FTopLeftResizeHandle,
      FTopRightResizeHandle;

  bool FMacPresentationApplied = false;
  bool FPresentationUpdateActive = false;
  bool FConstructionActive = false;
  bool FDestroying = false;
};

} // namespace kivRibbon
