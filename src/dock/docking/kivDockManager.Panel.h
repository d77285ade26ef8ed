#pragma once
// One dockable unit: an id for the layout, caption and icon for its tab, the content widget, the
// rules of what the user may do with it, and its remembered place. Content is any QWidget; a
// whole form is wrapped by TkivDockFormHost, which moves the form's child widgets (and its layout)
// onto a host widget and gives them back, in their old order, when the panel goes away.
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "dock/docking/kivDockManager.Types.h"

namespace kivDockManager {

class TkivDockFormHost {
public:
  explicit TkivDockFormHost(QWidget *AForm);
  ~TkivDockFormHost();
  TkivDockFormHost(const TkivDockFormHost &) = delete;
  TkivDockFormHost &operator=(const TkivDockFormHost &) = delete;

  QWidget *Form() const { return FForm.data(); }
  QWidget *Host() const { return FHost.data(); }
  // Gives the moved widgets (and a moved layout) back to the form; the form stays hidden.
  void Release();

private:
  struct TMoved {
    QPointer<QWidget> Widget;
    bool ExplicitlyHidden = false;
  };
  QPointer<QWidget> FForm;
  QPointer<QWidget> FHost;
  QList<TMoved> FMoved;
  bool FWasVisible = false;
};

class TkivDockPanel {
public:
  TkivDockPanel(const QString &AId, QWidget *AContent, const QString &ACaption);
  static std::unique_ptr<TkivDockPanel> CreateForForm(const QString &AId, QWidget *AForm, const QString &ACaption);
  ~TkivDockPanel();
  TkivDockPanel(const TkivDockPanel &) = delete;
  TkivDockPanel &operator=(const TkivDockPanel &) = delete;

  QString Id() const { return FId; }
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &AValue);
  QString Hint() const { return FHint; }
  void SetHint(const QString &AValue) { FHint = AValue; }
  QWidget *Content() const { return FContent.data(); }
  QWidget *DockControl() const { return FContent.data(); }
  QWidget *Form() const { return FFormHost ? FFormHost->Form() : nullptr; }
  const QPixmap &Icon() const { return FIcon; }
  void SetIcon(const QPixmap &AValue);
  bool CanClose() const { return FCanClose; }
  void SetCanClose(bool AValue);
  bool CanFloat() const { return FCanFloat; }
  void SetCanFloat(bool AValue) { FCanFloat = AValue; }
  bool CanMove() const { return FCanMove; }
  void SetCanMove(bool AValue) { FCanMove = AValue; }
  bool CanAutoHide() const { return FCanAutoHide; }
  void SetCanAutoHide(bool AValue) { FCanAutoHide = AValue; }
  bool ShowHeader() const { return FShowHeader; }
  void SetShowHeader(bool AValue);
  TAlphaColor AccentColor() const { return FAccentColor; }
  void SetAccentColor(TAlphaColor AValue);
  double MinWidth() const { return FMinWidth; }
  void SetMinWidth(double AValue) { if (AValue >= 0) FMinWidth = AValue; }
  double MinHeight() const { return FMinHeight; }
  void SetMinHeight(double AValue) { if (AValue >= 0) FMinHeight = AValue; }
  bool OwnsContent() const { return FOwnsContent; }
  void SetOwnsContent(bool AValue) { FOwnsContent = AValue; }
  void *Data() const { return FData; }
  void SetData(void *AValue) { FData = AValue; }

  // Remembered place; written and read by the manager only.
  QString LastGroupId() const { return FLastGroupId; }
  void SetLastGroupId(const QString &AValue) { FLastGroupId = AValue; }
  TkivDockPosition LastPosition() const { return FLastPosition; }
  void SetLastPosition(TkivDockPosition AValue) { FLastPosition = AValue; }
  QRectF LastFloatBounds() const { return FLastFloatBounds; }
  void SetLastFloatBounds(const QRectF &AValue) { FLastFloatBounds = AValue; }
  bool LastFloatInner() const { return FLastFloatInner; }
  void SetLastFloatInner(bool AValue) { FLastFloatInner = AValue; }

  // Hides the content and takes it off its parent (the panel left all groups).
  void Detach();

  std::function<void(TkivDockPanel *Sender)> OnChange;

private:
  void Changed();

  QString FId;
  QString FCaption;
  QString FHint;
  QPointer<QWidget> FContent;
  std::unique_ptr<TkivDockFormHost> FFormHost;
  QPixmap FIcon;
  bool FCanClose = true, FCanFloat = true, FCanMove = true, FCanAutoHide = true, FShowHeader = true;
  TAlphaColor FAccentColor = 0;
  double FMinWidth = 80, FMinHeight = 60;
  bool FOwnsContent = false;
  void *FData = nullptr;
  QString FLastGroupId;
  TkivDockPosition FLastPosition = TkivDockPosition::dkCenter;
  QRectF FLastFloatBounds;
  bool FLastFloatInner = false;
};

} // namespace kivDockManager
