#pragma once
// One toolbar band: tool buttons, separators and other controls laid out from left to right,
// with a grip by which the user drags the band within its control bar. Outside a control bar it
// is a stand-alone toolbar; as a menu bar it is a flat full-width strip.
#include "dock/toolbar/kivToolBar.Button.h"

#include <memory>

namespace kivToolBar {

enum class TkivToolBarStyle { tbbBand, tbbMenuBar };

class TkivToolBar : public QWidget, public IKivToolBarThemeSource {
public:
  explicit TkivToolBar(QWidget *AOwner = nullptr);
  ~TkivToolBar() override;

  TkivToolBarTheme *GetToolBarTheme() override;
  TkivToolBarTheme *Theme() const { return FTheme.get(); }
  void SetTheme(const TkivToolBarTheme &AValue) { FTheme->Assign(AValue); }

  float ContentWidth();
  void ArrangeContent();
  TkivToolButton *AddButton(const QString &AGlyphPath, const QString &AHint, std::function<void(QObject *)> AOnClick,
                            TkivToolButtonStyle AStyle = TkivToolButtonStyle::tbsButton, const QString &ACaption = QString());
  TkivToolButton *AddSeparator();
  void AddControl(QWidget *AControl, float AWidth);
  bool IsDragging() const { return FDragging; }
  void CancelDrag();

  int Row() const { return FRow; }
  void SetRow(int AValue) { FRow = AValue; }
  float BandLeft() const { return FBandLeft; }
  void SetBandLeft(float AValue) { FBandLeft = AValue; }
  QString Caption() const { return FCaption; }
  void SetCaption(const QString &AValue) { FCaption = AValue; }
  bool ShowGrip() const { return FShowGrip; }
  void SetShowGrip(bool AValue);
  bool ShowCaptions() const { return FShowCaptions; }
  void SetShowCaptions(bool AValue);
  TkivToolBarStyle BarStyle() const { return FBarStyle; }
  void SetBarStyle(TkivToolBarStyle AValue);

  IKivToolBarHost *Host() const;
  bool GripVisible() const;
  QRectF GripRect() const;
  float ContentStart() const;

protected:
  bool event(QEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;

private:
  float ItemWidth(QWidget *AChild) const;
  QPointF ToHost(const QPointF &APoint) const;
  QList<QWidget *> Items() const;
  void Realign();

  int FRow = 0;
  float FBandLeft = 0;
  QString FCaption;
  bool FShowGrip = true;
  bool FShowCaptions = false;
  TkivToolBarStyle FBarStyle = TkivToolBarStyle::tbbBand;
  std::unique_ptr<TkivToolBarTheme> FTheme;
  bool FArranging = false;
  bool FDragging = false;
  bool FDragPending = false;
  bool FDestroying = false;
  QPointF FDownPoint;
};

} // namespace kivToolBar
