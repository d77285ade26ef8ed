#pragma once
// Helpers for the widget tests: a platform with a scripted cursor and displays, synthetic mouse
// events with both local and global positions, and a light theme regardless of the desktop.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <memory>

#include "dock/docking/kivDockManager.Platform.h"
#include "dock/docking/kivDockManager.Theme.h"

namespace kivDockTest {

class TFakePlatform : public kivDockManager::TkivDockPlatform {
public:
  QPointF Mouse;
  QList<QRectF> Areas{QRectF(0, 0, 1920, 1040)};
  QPointF MouseScreenPos() override { return Mouse; }
  QList<QRectF> DisplayWorkAreas() override { return Areas; }
};

// Installs the fake platform and a light system appearance for one test.
struct TDockEnvironment {
  std::shared_ptr<TFakePlatform> Platform = std::make_shared<TFakePlatform>();
  std::shared_ptr<kivDockManager::TkivDockPlatform> Old;
  TDockEnvironment()
  {
    Old = kivDockManager::DockPlatformClass();
    kivDockManager::DockPlatformClass() = Platform;
    kivDockManager::TkivDockTheme::SystemIsDarkHook = [] { return false; };
  }
  ~TDockEnvironment()
  {
    kivDockManager::DockPlatformClass() = Old;
    kivDockManager::TkivDockTheme::SystemIsDarkHook = nullptr;
  }
};

inline void SendMouse(QWidget *AWidget, QEvent::Type AType, const QPointF &ALocal,
                      Qt::MouseButton AButton = Qt::LeftButton, Qt::MouseButtons AButtons = Qt::LeftButton)
{
  const QPointF global = AWidget->mapToGlobal(ALocal);
  QMouseEvent event(AType, ALocal, ALocal, global, AButton,
                    AType == QEvent::MouseButtonRelease ? Qt::MouseButtons() : AButtons, Qt::NoModifier);
  QApplication::sendEvent(AWidget, &event);
}

// Pointer events at a fixed screen position, for widgets that move while they are dragged.
inline void SendMouseAt(QWidget *AWidget, QEvent::Type AType, const QPointF &AGlobal)
{
  const QPointF local = AWidget->mapFromGlobal(AGlobal);
  QMouseEvent event(AType, local, local, AGlobal, AType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    AType == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(AWidget, &event);
}

inline void Press(QWidget *AWidget, const QPointF &APos, Qt::MouseButton AButton = Qt::LeftButton)
{
  SendMouse(AWidget, QEvent::MouseButtonPress, APos, AButton, AButton);
}
inline void Move(QWidget *AWidget, const QPointF &APos)
{
  SendMouse(AWidget, QEvent::MouseMove, APos, Qt::NoButton, Qt::LeftButton);
}
inline void Release(QWidget *AWidget, const QPointF &APos, Qt::MouseButton AButton = Qt::LeftButton)
{
  SendMouse(AWidget, QEvent::MouseButtonRelease, APos, AButton);
}
inline void Click(QWidget *AWidget, const QPointF &APos, Qt::MouseButton AButton = Qt::LeftButton)
{
  Press(AWidget, APos, AButton);
  Release(AWidget, APos, AButton);
}
inline void DoubleClick(QWidget *AWidget, const QPointF &APos)
{
  Click(AWidget, APos);
  SendMouse(AWidget, QEvent::MouseButtonDblClick, APos, Qt::LeftButton, Qt::LeftButton);
  Release(AWidget, APos);
}

inline void FlushEvents()
{
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace kivDockTest
