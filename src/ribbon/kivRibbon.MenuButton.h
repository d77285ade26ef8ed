#pragma once
// The ribbon button that carries a popup menu: wider insets than a plain button and a drawn
// drop-down arrow (beside the last caption line of a two-line large caption, else at the bottom
// centre; at the right edge of a small button behind a divider line).
#include "kivRibbon.Button.h"

namespace kivRibbon {

class TKivRibbonMenuButton : public TKivRibbonButton {
public:
  explicit TKivRibbonMenuButton(QObject *AOwner = nullptr);

  float CaptionGlyphGap() const override { return 10; }
  float ContentInsetLeft() const override { return 9; }
  float ContentInsetRight() const override { return 9; }
  TKivTextAlign LargeCaptionVertAlign() const override { return TKivTextAlign::Center; }
  float CaptionBottomMargin() const override { return 3; }
  float SmallRightInset() const override { return 10; }
  float PreferredWidth() const override;

  // Where the arrow's centre goes, for the painter and for tests.
  QPointF ArrowCentre(QPainter *ACanvas) const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
};

} // namespace kivRibbon
