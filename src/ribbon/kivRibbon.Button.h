#pragma once
// The command control of the ribbon. One class serves as a large button (glyph above a caption of
// up to two lines), a small button (glyph left of a one-line caption, or the glyph alone), a
// button of the quick access bar, an entry of a ribbon popup menu, a drop-down and a split button.
// It computes the width it needs, paints itself in its ribbon's colours (the fallback colours
// outside a ribbon), takes its glyph from the glyph store or an image list, and runs its command.
// The compact presentations drive the same buttons through the command operations.
//
// A "|" in a caption is a line break wherever the caption is measured, wrapped or drawn.
#include "kivRibbon.Components.h"
#include "kivRibbon.Types.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPainter;

namespace kivRibbon {

class TKivRibbon;
class TKivRibbonPopupMenu;

// Whether a control is visible in the sense of its own Visible setting: not hidden on purpose,
// whether or not its parent is shown yet.
bool RibbonControlVisible(const QWidget *AControl);

// The caption as lines: "|", CR LF, CR and LF each end a line (empty lines stay).
QStringList RibbonCaptionLines(const QString &ACaption);
// The words of a caption for its widest word: the runs between blanks, tabs, "|", CR and LF.
QStringList RibbonCaptionWords(const QString &ACaption);
// Greedy word wrap of each line at blanks (words trimmed, empty ones skipped): a new line starts
// when the next word would make the line wider than AMaxWidth; a word wider than that stands alone;
// an empty line stays one line.
QStringList WrapRibbonCaption(const QString &ACaption, float AMaxWidth,
                              const std::function<float(const QString &)> &AMeasure);
// Width of the widest line plus 4 (0 for an empty text), each line measured without a canvas
// (MeasureRibbonTextWidth with the size arguments).
float RibbonCaptionTextWidth(const QString &AText, float AFontSize, float ASizeDelta, float AMinSize);
// The smallest whole width from AFrom to ATo at which the caption wraps into at most two lines
// (ATo when none does). Wrapping greedily never needs more lines at a larger width, so the
// search bisects: the answer is that of a step-by-step search, without a stall on a long caption.
int SmallestTwoLineWidth(const QString &ACaption, int AFrom, int ATo,
                         const std::function<float(const QString &)> &AMeasure);

class TKivRibbonButton : public QWidget {
public:
  // AOwner is the owning component (a group, a popup menu, a form) and, when it is a widget, also
  // the visual parent.
  explicit TKivRibbonButton(QObject *AOwner = nullptr);
  ~TKivRibbonButton() override;

  // Metric and drop-down hooks for descendants.
  virtual QImage RenderGlyphBitmap(qreal AWidth, qreal AHeight) const;
  virtual float CaptionGlyphGap() const;
  virtual float ContentInsetLeft() const;
  virtual float ContentInsetRight() const;
  virtual float CaptionLineSpacing() const;
  virtual TKivTextAlign LargeCaptionVertAlign() const;
  virtual float GlyphEdge() const;
  virtual float RenderScale() const;
  virtual float LargeGlyphOffset() const;
  virtual void LargeCaptionBounds(QPainter *ACanvas, bool AHasGlyph, QRectF &ARect, const QRectF &AGlyphArea) const;
  virtual float CaptionBottomMargin() const;
  virtual bool ClosesMenuOnClick() const;
  virtual float SmallRightInset() const;
  virtual void OpenDropDown();
  virtual void OpenDropDownFrom(QWidget *AOpener);
  virtual void OpenDropDownAt(QWidget *AOpener, const QRectF &AAnchor);
  virtual bool IsArrowZone(qreal X, qreal Y) const;
  virtual void ExecuteSplitPrimary();
  // Command operations for foreign presentations: a plain button clicks, a drop-down button
  // opens its drop-down under the opener, a split button runs its primary action unless
  // AShowDropDown asks for the drop-down.
  virtual void ExecuteCommand(bool AShowDropDown);
  virtual void ExecuteCommandFrom(QWidget *AOpener, bool AShowDropDown);
  virtual void ExecuteCommandAt(QWidget *AOpener, const QRectF &AAnchor, bool AShowDropDown);
  // The button's image at an edge of ASize logical units (at least 1); 0 colours take the
  // button's effective glyph and accent colours. A null image when there is none.
  virtual QImage CommandBitmap(float ASize, QRgb ABaseColor, QRgb ACurrentColor) const;
  virtual float PreferredWidth() const;

  // Fires OnClick, as a completed press and release on the button does.
  virtual void Click();

  QObject *Owner() const; // the owning component

  QString Badge() const { return FBadge; }
  void SetBadge(const QString &AValue);
  QRgb ButtonColor() const { return FButtonColor; }
  void SetButtonColor(QRgb AValue);
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &AValue);
  bool Checked() const { return FChecked; }
  void SetChecked(bool AValue);
  QWidget *DropDownControl() const { return FDropDownControl; }
  void SetDropDownControl(QWidget *AValue) { FDropDownControl = AValue; }
  bool SplitButton() const { return FSplitButton; }
  void SetSplitButton(bool AValue) { FSplitButton = AValue; }
  float DropDownWidth() const { return FDropDownWidth; }
  void SetDropDownWidth(float AValue); // at least 80
  QString Glyph() const { return FGlyph; }
  void SetGlyph(const QString &AValue);
  QRgb GlyphAccentColor() const { return FGlyphAccentColor; }
  void SetGlyphAccentColor(QRgb AValue);
  QRgb GlyphColor() const { return FGlyphColor; }
  void SetGlyphColor(QRgb AValue);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int AValue);
  int LargeImageIndex() const { return FLargeImageIndex; }
  void SetLargeImageIndex(int AValue);
  TKivRibbonImageList *Images() const { return FImages; }
  void SetImages(TKivRibbonImageList *AValue);
  TKivRibbonImageList *LargeImages() const { return FLargeImages; }
  void SetLargeImages(TKivRibbonImageList *AValue);
  float LargeWidth() const { return FLargeWidth; }
  void SetLargeWidth(float AValue); // 0 at or below 0, else at least 28
  TKivRibbonButtonWidthMode LargeWidthMode() const { return FLargeWidthMode; }
  void SetLargeWidthMode(TKivRibbonButtonWidthMode AValue);
  TKivRibbonButtonLayout Layout() const { return FLayout; }
  void SetLayout(TKivRibbonButtonLayout AValue); // also the height: 84 large, 24 small
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool AValue);
  QString Hint() const { return toolTip(); }
  void SetHint(const QString &AValue);
  bool ShowHint() const { return FShowHint; }
  // Reads the width of older stored forms: above 0 is a manual width (at least 28), else auto.
  void ReadLargePreferredWidth(float AValue);

  std::function<void(QObject *Sender)> OnClick;
  std::function<void(QObject *Sender)> OnDropDownOpening;

  // Derived state, public for the ribbon's other controls and for tests.
  TKivRibbon *Ribbon() const;               // the ribbon whose colours the button paints with
  bool InCompactGroup() const;              // parent is a compact group
  bool InQuickAccessBar() const;            // parent is the quick access bar
  TKivRibbonPopupMenu *ParentPopupMenu() const; // the popup menu the button lies in
  QRgb EffectiveGlyphColor() const;
  QRgb EffectiveAccentColor() const;
  QStringList GlyphCollections() const;     // candidate collections in order of preference
  bool HasImage() const;                    // an image index of 0 or more, or a glyph
  bool IsDropDownOpen() const;              // drop-down control set and visible
  bool IsPressed() const { return FMouseDown; }
  bool IsHotArrowZone() const { return FHotArrowZone; }
  bool IsHot() const { return FHot; }
  QRectF GlyphArea() const;
  QRectF SplitZoneRect() const;
  // Image-list lookup: the list and index of the first pair that resolves; false when none does.
  bool FindImage(TKivRibbonImageList *&AList, int &AIndex) const;

  // The layout request of a size-relevant change: the page or group, the quick access bar or the
  // popup menu lays out again; any other parent repaints.
  void RelayoutButtonParent();

protected:
  // The state a paint settles first.
  struct TPaintState {
    QRgb Fill = 0;
    QRgb Text = 0;
    bool Border = false;
    QRgb BorderColor = 0;
    bool SplitMark = false;
  };
  TPaintState PaintState() const;
  float LargeCaptionFontSize() const;
  float BaseFontSize() const;
  QFont CaptionFont(float ASize) const;
  // The glyph and where it goes: the bitmap, its source rectangle and the snapped destination.
  bool PrepareGlyph(QImage &ABitmap, QRectF &ASource, QRectF &ADest, bool &ASmooth) const;
  void PaintButton(QPainter &ACanvas);

  bool event(QEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;

private:
  void Changed(bool ARelayout);
  void SplitPrimaryAt(QWidget *AOpener, const QRectF &AAnchor);
  float SmallCaptionWidth() const;
  float LargeCaptionWidth() const;
  float BadgeWidth() const;
  float ComputePreferredWidth() const;

  // Everything the preferred width is computed from. Layout asks for it many times per pass, and
  // measuring a caption splits and wraps it, so the last result is kept with its inputs and given
  // again while they are equal.
  struct TWidthInputs {
    unsigned MeasurerGeneration = 0;
    TKivRibbonButtonLayout Layout = TKivRibbonButtonLayout::blSmall;
    TKivRibbonButtonWidthMode WidthMode = TKivRibbonButtonWidthMode::bwmAuto;
    bool ShowCaption = true;
    bool HasImage = false;
    bool Compact = false;
    float LargeWidth = 0;
    float SmallRightInset = 0;
    float InsetLeft = 0;
    float InsetRight = 0;
    QString Caption;
    QString Badge;
    bool operator==(const TWidthInputs &) const = default;
  };
  TWidthInputs WidthInputs() const;
  mutable TWidthInputs FWidthInputs;
  mutable float FWidthValue = 0;
  mutable bool FWidthKnown = false;

  QString FBadge;
  QRgb FButtonColor = 0;
  QString FCaption;
  bool FChecked = false;
  QPointer<QWidget> FDropDownControl;
  bool FSplitButton = false;
  float FDropDownWidth = 180;
  QString FGlyph;
  QRgb FGlyphAccentColor = 0;
  QRgb FGlyphColor = 0;
  int FImageIndex = -1;
  int FLargeImageIndex = -1;
  QPointer<TKivRibbonImageList> FImages;
  QPointer<TKivRibbonImageList> FLargeImages;
  float FLargeWidth = 0;
  TKivRibbonButtonWidthMode FLargeWidthMode = TKivRibbonButtonWidthMode::bwmAuto;
  TKivRibbonButtonLayout FLayout = TKivRibbonButtonLayout::blSmall;
  bool FShowCaption = true;
  bool FShowHint = false;
  bool FMouseDown = false;
  bool FHotArrowZone = false;
  bool FHot = false;
};

} // namespace kivRibbon
