#pragma once
// The two ways a floating site is shown: a top-level tool window owned by the main form, or an
// inner window inside the main dock area. Both hold a site host for the site's groups and
// splitters and report user actions to the manager through their events; neither changes the
// layout itself. Moving and resizing inner windows with the mouse, and the ghost window shown
// during a drag, come with drag and drop.
#include <QRectF>
#include <QWidget>

#include <functional>

namespace kivDockManager {

class TkivDockManagerBase;
class TkivDockSiteHost;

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
  static QRectF ClampRect(const QRectF &ARect, const QRectF &AArea, double ACaptionHeight);
  static QRectF FitRect(const QRectF &ARect, const QRectF &AArea);
  void ClampToParent();
  bool Active() const { return FActive; }
  void SetActive(bool AValue);
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &AValue);
  bool IsDragging() const { return FDragging; }

  std::function<void(TkivDockInnerWindow *Sender)> OnCloseRequest;
  std::function<void(TkivDockInnerWindow *Sender)> OnDockRequest;
  std::function<void(TkivDockInnerWindow *Sender)> OnActivated;
  std::function<void(TkivDockInnerWindow *Sender)> OnBoundsChanged;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  TkivDockManagerBase *FManager;
  TkivDockSiteHost *FHost;
  QString FSiteId;
  QString FCaption;
  bool FActive = false;
  bool FDragging = false;
  int FPressed = 0; // 0 none, 1 close, 2 dock
};

} // namespace kivDockManager
