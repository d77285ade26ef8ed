#pragma once
// What the compact presentation wants of the native window frame: a title, whether the window is
// resizable, and which of its close, minimize and zoom buttons show. NativeChromeActive tells the
// ribbon whether native chrome is in force; on this platform no native chrome is applied, so it
// stays false and the ribbon draws its own window buttons.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class QWidget;

namespace kivRibbon {

class TKivRibbonMacWindow : public QObject {
public:
  explicit TKivRibbonMacWindow(QObject *AOwner = nullptr);
  ~TKivRibbonMacWindow() override;

  void Detach();
  void Refresh();

  bool Active() const { return FActive; }
  void SetActive(bool AValue);
  bool NativeChromeActive() const { return FNativeChromeActive; }
  bool Resizable() const { return FResizable; }
  void SetResizable(bool AValue);
  bool ShowClose() const { return FShowClose; }
  void SetShowClose(bool AValue);
  bool ShowMinimize() const { return FShowMinimize; }
  void SetShowMinimize(bool AValue);
  bool ShowZoom() const { return FShowZoom; }
  void SetShowZoom(bool AValue);
  QString Title() const { return FTitle; }
  void SetTitle(const QString &AValue);
  QWidget *SourceRoot() const { return FSourceRoot.data(); }
  void SetSourceRoot(QWidget *AValue);
  bool HasOriginalStyleMask() const { return FHasOriginalStyleMask; }
  bool RefreshTimerActive() const;

private:
  void SourceRootGone();

  bool FActive = false;
  bool FHasOriginalStyleMask = false;
  bool FNativeChromeActive = false;
  bool FResizable = true;
  QTimer *FRefreshTimer = nullptr;
  bool FShowClose = true;
  bool FShowMinimize = true;
  bool FShowZoom = true;
  QPointer<QWidget> FSourceRoot;
  QMetaObject::Connection FSourceRootGone;
  QString FTitle;
};

} // namespace kivRibbon
