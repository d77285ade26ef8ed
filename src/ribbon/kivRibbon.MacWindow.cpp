/*
 * Holds what is wanted of the native window frame and the widget it concerns, and keeps the native
 * chrome flag false throughout. The setters store a changed value and, while active, pass through
 * Refresh, which clears the flag itself or hands over to Detach. When the source widget is
 * destroyed, the object drops it and turns itself inactive.
 */
#include "kivRibbon.MacWindow.h"

#include <QTimer>
#include <QWidget>

namespace kivRibbon {

TKivRibbonMacWindow::TKivRibbonMacWindow(QObject *AOwner) : QObject(AOwner)
{
  // Nothing ever starts it: refreshes come from the ribbon's layout passes.
  FRefreshTimer = new QTimer(this);
  FRefreshTimer->setInterval(200);
  connect(FRefreshTimer, &QTimer::timeout, this, [this] { Refresh(); });
}

TKivRibbonMacWindow::~TKivRibbonMacWindow()
{
  FRefreshTimer->stop();
  Detach();
  disconnect(FSourceRootGone);
  FSourceRoot = nullptr;
}

bool TKivRibbonMacWindow::RefreshTimerActive() const { return FRefreshTimer->isActive(); }

void TKivRibbonMacWindow::Detach()
{
  FHasOriginalStyleMask = false;
  FNativeChromeActive = false;
}

void TKivRibbonMacWindow::Refresh()
{
  // No window system here offers native chrome to apply.
  if (FActive && FSourceRoot)
    FNativeChromeActive = false;
  else
    Detach();
}

void TKivRibbonMacWindow::SetActive(bool AValue)
{
  if (FActive != AValue) {
    FActive = AValue;
    FRefreshTimer->stop();
    if (!AValue) {
      Detach();
      return;
    }
  }
  // Runs for an unchanged value too, so SetActive(true) on an already active object works as a
  // plain refresh.
  if (FActive)
    Refresh();
}

void TKivRibbonMacWindow::SetResizable(bool AValue)
{
  if (FResizable == AValue)
    return;
  FResizable = AValue;
  if (FActive)
    Refresh();
}

void TKivRibbonMacWindow::SetShowClose(bool AValue)
{
  if (FShowClose == AValue)
    return;
  FShowClose = AValue;
  if (FActive)
    Refresh();
}

void TKivRibbonMacWindow::SetShowMinimize(bool AValue)
{
  if (FShowMinimize == AValue)
    return;
  FShowMinimize = AValue;
  if (FActive)
    Refresh();
}

void TKivRibbonMacWindow::SetShowZoom(bool AValue)
{
  if (FShowZoom == AValue)
    return;
  FShowZoom = AValue;
  if (FActive)
    Refresh();
}

void TKivRibbonMacWindow::SetTitle(const QString &AValue)
{
  if (FTitle == AValue)
    return;
  FTitle = AValue;
  if (FActive)
    Refresh();
}

void TKivRibbonMacWindow::SetSourceRoot(QWidget *AValue)
{
  if (FSourceRoot.data() == AValue)
    return;
  // The old root's connection goes first; if it stayed, the later destruction of that widget would
  // clear the new root and deactivate this object.
  disconnect(FSourceRootGone);
  Detach();
  FSourceRoot = AValue;
  if (AValue)
    FSourceRootGone = connect(AValue, &QObject::destroyed, this, [this] { SourceRootGone(); });
  if (FActive)
    Refresh();
}

// FActive falls together with the root, so a root set afterwards is not refreshed until
// SetActive(true) is called again.
void TKivRibbonMacWindow::SourceRootGone()
{
  FSourceRoot = nullptr;
  FActive = false;
  FRefreshTimer->stop();
  FHasOriginalStyleMask = false;
  FNativeChromeActive = false;
}

} // namespace kivRibbon
