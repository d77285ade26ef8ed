/*
 * Answers the manager's questions about cursor, window parent and screens through Qt, in virtual
 * methods that a replaced instance can override. ClampToDisplays builds on DisplayWorkAreas, so
 * substituted displays affect it too.
 */
#include "dock/docking/kivDockManager.Platform.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kivDockManager {

QPointF TkivDockPlatform::MouseScreenPos()
{
  return QPointF(QCursor::pos());
}

void TkivDockPlatform::AttachFloatingWindow(QWidget *AWindow, QWidget *AOwnerForm)
{
  if (!AWindow || !AOwnerForm)
    return;
  // Qt::Window keeps the window top-level despite its parent. Qt hides a widget whose parent
  // changes, so it must be shown again afterwards.
  AWindow->setParent(AOwnerForm, AWindow->windowFlags() | Qt::Window);
}

bool TkivDockPlatform::SupportsGhostWindow()
{
  // Pure Wayland neither places top-level windows nor tells where they are: a ghost could not
  // follow the pointer. Under X11 (XWayland included) and offscreen it can.
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QList<QRectF> TkivDockPlatform::DisplayWorkAreas()
{
  QList<QRectF> areas;
  // Screens need a QGuiApplication; without one the empty list means no limits to ClampToDisplays.
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return areas;
  for (QScreen *screen : QGuiApplication::screens())
    areas.append(QRectF(screen->availableGeometry()));
  return areas;
}

QRectF TkivDockPlatform::ClampToDisplays(const QRectF &ARect)
{
  const QList<QRectF> areas = DisplayWorkAreas();
  if (areas.isEmpty())
    return ARect;
  const QRectF caption(QPointF(ARect.left(), ARect.top()), QPointF(ARect.right(), ARect.top() + 30));
  for (const QRectF &area : areas)
    if (area.intersects(caption))
      return ARect;
  const QRectF fallback = areas.first();
  // An unreachable 800 by 600 window on a 1920 by 1040 area at 0,0 lands at 560,220.
  const double w = std::min(fallback.width(), ARect.width());
  const double h = std::min(fallback.height(), ARect.height());
  return QRectF(fallback.left() + (fallback.width() - w) / 2, fallback.top() + (fallback.height() - h) / 2, w, h);
}

std::shared_ptr<TkivDockPlatform> &DockPlatformClass()
{
  // Returned by reference, so assigning to it replaces the instance for later calls.
  static std::shared_ptr<TkivDockPlatform> instance = std::make_shared<TkivDockPlatform>();
  return instance;
}

} // namespace kivDockManager
