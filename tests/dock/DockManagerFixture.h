#pragma once
// A top-level form at a known screen place with a manager over its client area, the scripted
// platform and a manual clock installed, and helpers that drag a tab the way a user does: the
// pointer moves on the fake platform and every move goes to the tab group that holds the grab.
#include <QDir>
#include <QLabel>
#include <QTest>

#include "DockGuiUtil.h"
#include "dock/docking/kivDockManager.Manager.h"
#include "dock/docking/kivDockManager.Panel.h"
#include "dock/docking/kivDockManager.TabGroup.h"
#include "platform/gui/Clock.h"

namespace kivDockTest {

// Installs a manual clock for one test.
struct TManualClockScope {
  std::shared_ptr<TKivManualClock> Clock = std::make_shared<TKivManualClock>();
  std::shared_ptr<TKivClock> Old;
  TManualClockScope()
  {
    Old = KivClock();
    KivClock() = Clock;
  }
  ~TManualClockScope() { KivClock() = Old; }
  void Advance(qint64 AMs) { Clock->Advance(AMs); }
};

struct TManagerFixture {
  TDockEnvironment Env;
  TManualClockScope Time;
  QWidget Form;
  kivDockManager::TkivDockManager *Manager;
  int LayoutChanges = 0;
  QStringList Activated;

  explicit TManagerFixture(QRect AGeometry = QRect(100, 80, 800, 600))
  {
    Form.setGeometry(AGeometry);
    Manager = new kivDockManager::TkivDockManager(&Form);
    Manager->setGeometry(0, 0, AGeometry.width(), AGeometry.height());
    Manager->OnLayoutChanged = [this](QObject *) { ++LayoutChanges; };
    Manager->OnPanelActivated = [this](QObject *, kivDockManager::TkivDockPanel *p) { Activated << p->Id(); };
    Form.show();
  }
  ~TManagerFixture()
  {
    for (int i = 0; i < Manager->PanelCount(); ++i)
      Manager->Panels(i)->SetOwnsContent(true);
  }
  kivDockManager::TkivDockPanel *Add(const QString &AId,
                                     kivDockManager::TkivDockPosition APos = kivDockManager::TkivDockPosition::dkCenter,
                                     const QString &ATarget = QString())
  {
    return Manager->AddPanel(AId, new QLabel(AId), AId.toUpper(), APos, ATarget);
  }
  kivDockManager::TkivDockTabGroup *Group(const QString &APanel) { return Manager->FindGroupControl(APanel); }
  // Screen point of a local point of a control.
  static QPointF Screen(QWidget *AWidget, const QPointF &ALocal) { return AWidget->mapToGlobal(ALocal); }

  // Presses the panel's tab and pulls it down out of the strip: the group starts a dock drag.
  kivDockManager::TkivDockTabGroup *BeginDrag(const QString &APanel)
  {
    kivDockManager::TkivDockTabGroup *g = Group(APanel);
    const QPointF tab = g->TabRectOf(APanel).center();
    Env.Platform->Mouse = Screen(g, tab);
    Press(g, tab);
    const QPointF out = tab + QPointF(0, 40);
    Env.Platform->Mouse = Screen(g, out);
    SendMouseAt(g, QEvent::MouseMove, Env.Platform->Mouse);
    FGrab = g;
    return g;
  }
  void DragTo(const QPointF &AScreen)
  {
    Env.Platform->Mouse = AScreen;
    if (FGrab)
      SendMouseAt(FGrab, QEvent::MouseMove, AScreen);
  }
  // Releases at the current pointer and lets the queued drop run.
  void Drop()
  {
    if (FGrab)
      SendMouseAt(FGrab, QEvent::MouseButtonRelease, Env.Platform->Mouse);
    FGrab = nullptr;
    FlushEvents();
  }
  void DragAndDrop(const QString &APanel, const QPointF &AScreen)
  {
    BeginDrag(APanel);
    DragTo(AScreen);
    Drop();
  }

  QPointer<kivDockManager::TkivDockTabGroup> FGrab;
};

} // namespace kivDockTest
