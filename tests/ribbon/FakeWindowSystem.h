/*
 * Lets window code run without a real window manager. The overrides ignore the widget they are
 * given; setters log to Calls and write the new value back, so later queries see it, while the
 * move and size loops only log and return AcceptLoop. A test hands the object to SetWindowSystem,
 * keeps a raw pointer to read Calls, and passes null there when it is done.
 */
#pragma once
// A window system that records what the borderless-window routines ask of it and answers from its
// own fields: window state, geometry, two screens, whether the window manager takes the move and
// size loop, and the pointer metrics.
#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include "ribbon/kivRibbon.WindowSupport.h"

namespace kivRibbon {

class TFakeWindowSystem : public TKivWindowSystem {
public:
  bool Native = true;
  bool AcceptLoop = true;
  Qt::WindowStates State;
  QRect Geo{100, 100, 800, 600};
  // The second screen starts at x 1920. Nearest names it by index although Geo lies on the first,
  // so the two answers can be told apart.
  QList<QRect> Areas{{0, 0, 1920, 1040}, {1920, 0, 1280, 984}};
  int Nearest = 1;
  int Interval = 400, Distance = 4, DragDistance = 10;
  QStringList Calls;

  bool HasNativeWindow(const QWidget *) const override { return Native; }
  bool IsZoomed(const QWidget *) const override { return State.testFlag(Qt::WindowMaximized); }
  Qt::WindowStates WindowState(const QWidget *) const override { return State; }
  void SetWindowState(QWidget *, Qt::WindowStates AState) override
  {
    // Flags are logged as numbers: maximised reads "SetWindowState(2)".
    Calls << QStringLiteral("SetWindowState(%1)").arg(int(AState));
    State = AState;
  }
  void ShowMinimized(QWidget *) override { Show("ShowMinimized", Qt::WindowMinimized); }
  void ShowMaximized(QWidget *) override { Show("ShowMaximized", Qt::WindowMaximized); }
  void ShowNormal(QWidget *) override { Show("ShowNormal", Qt::WindowNoState); }
  QList<QRect> ScreenWorkAreas() const override { return Areas; }
  int NearestScreen(const QWidget *) const override { return Nearest; }
  QRect Geometry(const QWidget *) const override { return Geo; }
  void SetGeometry(QWidget *, const QRect &AGeo) override
  {
    Calls << QStringLiteral("SetGeometry(%1,%2,%3,%4)").arg(AGeo.x()).arg(AGeo.y()).arg(AGeo.width()).arg(AGeo.height());
    Geo = AGeo;
  }
  bool StartSystemMove(QWidget *) override
  {
    Calls << QStringLiteral("StartSystemMove");
    return AcceptLoop;
  }
  bool StartSystemResize(QWidget *, Qt::Edges AEdges) override
  {
    // Edges add up as bits: right is 4, top with left is 3.
    Calls << QStringLiteral("StartSystemResize(%1)").arg(int(AEdges));
    return AcceptLoop;
  }
  int DoubleClickInterval() const override { return Interval; }
  int DoubleClickDistance() const override { return Distance; }
  int StartDragDistance() const override { return DragDistance; }

private:
  // Replaces the whole state, so other flags set before are dropped; Geo stays as it was.
  void Show(const char *AName, Qt::WindowState AState)
  {
    Calls << QLatin1String(AName);
    State = AState;
  }
};

} // namespace kivRibbon
