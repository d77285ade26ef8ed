#pragma once
// The two ways a floating site is shown: a top-level tool window owned by the main form, or an
// inner window inside the main dock area that the user moves and resizes with the mouse. Both
// hold a site host for the site's groups and splitters and report user actions to the manager
// through their events; neither changes the layout itself. The ghost window previews where a
// dragged panel would float.
#include <QRectF>
#include <QWidget>

#include <functional>

class QPainter;

namespace kivDockManager {

class TkivDockManagerBase;
class TkivDockSiteHost;

// Draws one line of text with the painter's font and pen colour, vertically centred in ARect and
// clipped to it. Prepared texts are cached process-wide (at most 200; the cache is emptied when
// full) since the same captions are painted over and over.
void DrawCachedText(QPainter &APainter, const QRectF &ARect, const QString &AText, double AOpacity = 1.0);
int DrawCachedTextCacheCount();

class TkivDockFloatingWindow : public QWidget {
public:
  TkivDockFloatingWindow(TkivDockManagerBase *AManager, const QString &ASiteId);
  TkivDockSiteHost *Host() const { return FHost; }
  QString SiteId() const { return FSiteId; }
  void ApplyTheme();
  // Left, top, width and height rounded half to even.
  void SetScreenBounds(const QRectF &ARect);
  QRectF ScreenBounds() const;
  void ForceClose();
  void SetCaption(const QString &ACaption) { setWindowTitle(ACaption); }

  std::function<void(TkivDockFloatingWindow *Sender)> OnCloseRequest;
  std::function<void(TkivDockFloatingWindow *Sender)> OnActivated;

protected:
  void closeEvent(QCloseEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  TkivDockManagerBase *FManager;
  TkivDockSiteHost *FHost;
  QString FSiteId;
  bool FAllowClose = false;
};

// Paints the preview: the ghost window's only child, transparent for the mouse.
class TkivDockGhostView : public QWidget {
public:
  TkivDockGhostView(QWidget *AParent, TkivDockManagerBase *AManager);

protected:
  void paintEvent(QPaintEvent *AEvent) override;

private:
  TkivDockManagerBase *FManager;
};

// A frameless tool window that takes neither input nor focus and is shown without activation.
// Its colours are painted over the theme's background and the window opacity makes it translucent
// where a compositing window manager runs; elsewhere it is a solid preview of the same rectangle.
class TkivDockGhostWindow : public QWidget {
public:
  explicit TkivDockGhostWindow(TkivDockManagerBase *AManager);
  TkivDockGhostView *View() const { return FView; }
  void ShowAt(const QRectF &AScreenRect);
  void HideGhost();

protected:
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  TkivDockGhostView *FView;
};

enum class TkivDockInnerHit {
  ihNone,
  ihCaption,
  ihDock,
  ihClose,
  ihLeft,
  ihTop,
  ihRight,
  ihBottom,
  ihTopLeft,
  ihTopRight,
  ihBottomLeft,
  ihBottomRight
};

class TkivDockInnerWindow : public QWidget {
public:
  TkivDockInnerWindow(TkivDockManagerBase *AManager, const QString &ASiteId);
  TkivDockSiteHost *Host() const { return FHost; }
  QString SiteId() const { return FSiteId; }
  void ApplyTheme();
  double CaptionHeight() const;
  QRectF CaptionRect() const;
  QRectF CloseButtonRect() const;
  QRectF DockButtonRect() const;
  TkivDockInnerHit HitAt(const QPointF &APoint) const;
  static Qt::CursorShape CursorFor(TkivDockInnerHit AHit);
  static QRectF ClampRect(const QRectF &ARect, const QRectF &AArea, double ACaptionHeight);
  static QRectF FitRect(const QRectF &ARect, const QRectF &AArea);
  void ClampToParent();
  bool Active() const { return FActive; }
  void SetActive(bool AValue);
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &AValue);
  bool IsDragging() const { return FDragging; }
  TkivDockInnerHit Hot() const { return FHot; }

  std::function<void(TkivDockInnerWindow *Sender)> OnCloseRequest;
  std::function<void(TkivDockInnerWindow *Sender)> OnDockRequest;
  std::function<void(TkivDockInnerWindow *Sender)> OnActivated;
  std::function<void(TkivDockInnerWindow *Sender)> OnBoundsChanged;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void leaveEvent(QEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  void SetHot(TkivDockInnerHit AHit);
  void Press(QMouseEvent *AEvent, bool ADouble);

  TkivDockManagerBase *FManager;
  TkivDockSiteHost *FHost;
  QString FSiteId;
  QString FCaption;
  bool FActive = false;
  TkivDockInnerHit FHot = TkivDockInnerHit::ihNone;
  TkivDockInnerHit FPressed = TkivDockInnerHit::ihNone;
  bool FDragging = false;
  QPointF FDragStart;
  QRectF FStartBounds;
};

} // namespace kivDockManager
