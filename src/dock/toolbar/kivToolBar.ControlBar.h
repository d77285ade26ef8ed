#pragma once
// The strip that holds a window's toolbar bands in rows: it places them from their wanted row and
// position, grows with the number of rows, lets the user drag bands by their grips, offers the
// band menu, and stores the arrangement as a small JSON text.
#include "dock/toolbar/kivToolBar.Bar.h"
#include "dock/toolbar/kivToolBar.Layout.h"

#include <QPointer>

class QMenu;

namespace kivToolBar {

// Translates the toolbar's own German texts; empty until the program fills it.
extern std::function<QString(const QString &AText)> ToolBarUebersetzer;
QString ToolBarText(const QString &AText);

class TkivControlBar : public QWidget, public IKivToolBarHost, public IKivToolBarThemeSource {
public:
  explicit TkivControlBar(QWidget *AOwner = nullptr);
  ~TkivControlBar() override;

  int BandCount() const;
  TkivToolBar *GetBand(int AIndex) const;
  TkivToolBar *FindBand(const QString &AName) const;
  int RowCount() const { return std::max(1, FRowCount); }
  void Arrange();
  void SetBandVisible(const QString &AName, bool AVisible);
  QString SaveLayout() const;
  bool LoadLayout(const QString &AText);
  void ResetLayout();
  TkivToolBar *DraggedBand() const { return FDragBand; }
  // The band menu as it would pop up now (made on first use, refilled on every call).
  QMenu *BandMenu();

  TkivToolBarTheme *Theme() const { return FTheme.get(); }
  void SetTheme(const TkivToolBarTheme &AValue) { FTheme->Assign(AValue); }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool AValue);
  bool BandMenuEnabled() const { return FShowBandMenu; }
  void SetBandMenuEnabled(bool AValue) { FShowBandMenu = AValue; }
  bool Locked() const { return FLocked; }
  void SetLocked(bool AValue);
  bool PackBands() const { return FPackBands; }
  void SetPackBands(bool AValue);
  QMarginsF Padding() const { return {2, 1, 2, 1}; }

  std::function<void(QObject *Sender)> OnLayoutChanged;

  TkivToolBarTheme *GetToolBarTheme() override { return FTheme.get(); }
  void BandDragBegin(QWidget *ABand, const QPointF &APoint) override;
  void BandDragMove(QWidget *ABand, const QPointF &APoint) override;
  void BandDragEnd(QWidget *ABand, bool ACancel) override;
  void BandChanged(QWidget *ABand) override;
  void ShowBandMenu(const QPointF &AScreenPoint) override;
  bool IsLocked() override { return FLocked; }

protected:
  bool event(QEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;

private:
  QList<TkivToolBar *> Bands() const;
  void CaptureDefaults();
  void ApplyEntries(const std::vector<TkivBandLayoutEntry> &AEntries);
  void SyncBandLefts();
  void RefreshBands();
  void ThemeChanged();
  void LayoutChanged();

  std::unique_ptr<TkivToolBarTheme> FTheme;
  bool FAutoSize = true;
  bool FShowBandMenu = true;
  bool FLocked = false;
  bool FPackBands = true;
  bool FArranging = false;
  bool FDestroying = false;
  QPointer<TkivToolBar> FDragBand;
  float FDragOffset = 0;
  QString FDragSnapshot;
  int FRowCount = 0;
  std::vector<TkivBandLayoutEntry> FDefaults;
  bool FHaveDefaults = false;
  QMenu *FBandMenu = nullptr;
};

} // namespace kivToolBar
