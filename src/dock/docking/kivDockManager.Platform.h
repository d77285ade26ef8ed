#pragma once
// What depends on the windowing platform: where the mouse is, how a floating window belongs to
// the main form, whether a translucent ghost can be shown, and which screen areas exist. The
// library calls the process-wide instance DockPlatformClass(); tests install a descendant with a
// scripted cursor and displays before creating a manager.
#include <QList>
#include <QPointF>
#include <QRectF>

#include <memory>

class QWidget;

namespace kivDockManager {

class TkivDockPlatform {
public:
  virtual ~TkivDockPlatform() = default;
  virtual QPointF MouseScreenPos();
  // AOwnerForm becomes AWindow's parent (the window stays a top-level window in front of it).
  virtual void AttachFloatingWindow(QWidget *AWindow, QWidget *AOwnerForm);
  virtual bool SupportsGhostWindow();
  // Available geometry of every screen, in the screens' order.
  virtual QList<QRectF> DisplayWorkAreas();
  // Keeps a window rectangle reachable: unchanged while some work area shows part of its top
  // 30 pixels, else shrunk to fit and centred on the first display.
  QRectF ClampToDisplays(const QRectF &ARect);
};

std::shared_ptr<TkivDockPlatform> &DockPlatformClass();

} // namespace kivDockManager
