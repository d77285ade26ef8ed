/*
 * Holds the state and callbacks of a toolbar button, while its colours and sizes are read from the
 * theme when needed. Setters defined in the source file request a layout or a repaint; the inline
 * ones merely store, because group, all-up and menu matter first at the next press or click. Image
 * list and menu are watched through QPointer and not owned, so their owner may delete them at any
 * time.
 */
#pragma once
// The button of a toolbar band: push, check (with radio groups), split button, menu button or
// separator. The glyph is SVG path data drawn in the theme's accent colour, an icon of an image
// list, or whatever OnPaintGlyph paints; a caption may stand beside it.
#include "dock/toolbar/kivToolBar.Theme.h"

#include <QIcon>
#include <QMenu>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMenu;
class QPainter;

namespace kivToolBar {

// tbsCheck toggles on a click. tbsDropDown opens its menu from the arrow zone and clicks
// elsewhere, while tbsMenu opens on a press anywhere and its clicks do not reach OnClick.
enum class TkivToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsMenu, tbsSeparator };

// A small list of pictures for tool buttons.
class TkivToolImageList : public QObject {
public:
  using QObject::QObject;
  // Changing the list notifies no button, so the user of the list has to trigger repaint and
  // layout.
  QList<QIcon> Icons;
  int Count() const { return static_cast<int>(Icons.size()); }
};

class TkivToolButton : public QWidget {
public:
  explicit TkivToolButton(QWidget *AOwner = nullptr);

  TkivToolBarTheme *Theme() const;
  float PreferredWidth() const;
  void ShowDropdown();

  TkivToolButtonStyle Style() const { return FStyle; }
  void SetStyle(TkivToolButtonStyle AValue);
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &AValue);
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool AValue);
  QString GlyphPath() const { return FGlyphPath; }
  void SetGlyphPath(const QString &AValue); // text that does not parse gives no glyph
  float GlyphViewBox() const { return FGlyphViewBox; }
  void SetGlyphViewBox(float AValue);
  bool GlyphStroke() const { return FGlyphStroke; }
  void SetGlyphStroke(bool AValue);
  float GlyphStrokeWidth() const { return FGlyphStrokeWidth; }
  void SetGlyphStrokeWidth(float AValue);
  TkivToolImageList *Images() const { return FImages; }
  void SetImages(TkivToolImageList *AValue);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int AValue);
  bool Down() const { return FDown; }
  void SetDown(bool AValue);
  int GroupIndex() const { return FGroupIndex; }
  // Raises no sibling: a button already down stays down beside another, so set the group before
  // SetDown.
  void SetGroupIndex(int AValue) { FGroupIndex = AValue; }
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool AValue) { FAllowAllUp = AValue; }
  QMenu *DropdownMenu() const { return FDropdownMenu; }
  void SetDropdownMenu(QMenu *AValue) { FDropdownMenu = AValue; }

  bool HasGlyph() const;
  bool ShowsText() const;
  bool HasArrow() const;
  QRectF ArrowRect() const;

  // Gets the button as Sender, after a check button has changed its state.
  std::function<void(QObject *Sender)> OnClick;
  std::function<void(QObject *Sender)> OnDropDown;
  std::function<void(QObject *Sender, QPainter *ACanvas, const QRectF &ARect, TAlphaColor AColor, float AOpacity)>
      OnPaintGlyph;
  void SetOnPaintGlyph(decltype(OnPaintGlyph) AValue);

  // Fixed whatever the content; the width that counts caption, glyph and arrow comes from
  // PreferredWidth.
  QSize sizeHint() const override { return QSize(26, 26); }

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void enterEvent(QEnterEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;
  bool event(QEvent *AEvent) override;

private:
  void Changed();
  void ReleaseGroup();
  void Click();
  QString CaptionFontFamily() const;

  TkivToolButtonStyle FStyle = TkivToolButtonStyle::tbsButton;
  QString FCaption;
  bool FShowCaption = false;
  QString FGlyphPath;
  // Side of the square in which the path data is written; must stay above zero.
  float FGlyphViewBox = 24;
  bool FGlyphStroke = true;
  float FGlyphStrokeWidth = 1.7f;
  QPainterPath FPath;
  QPointer<TkivToolImageList> FImages;
  int FImageIndex = -1;
  bool FDown = false;
  int FGroupIndex = 0;
  bool FAllowAllUp = false;
  QPointer<QMenu> FDropdownMenu;
  bool FHover = false;
  bool FHoverArrow = false;
  bool FPressed = false;
  // Set by a press that opens the drop-down, so that its release is no click; cleared by Click or
  // the next press.
  bool FSuppressClick = false;
};

} // namespace kivToolBar
