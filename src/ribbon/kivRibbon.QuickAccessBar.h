#pragma once
// The quick access bar: a small strip of icon-only ribbon buttons that the ribbon shows in its
// caption row or below its tab strip. It turns its buttons into 24 x 24 small buttons without a
// caption, lines them up from the left and takes the width they need; the ribbon places it by its
// PreferredWidth and asks it to lay out. Its colours come from the nearest ribbon ancestor each
// time it paints.
#include "kivRibbon.Components.h"

#include <QPointer>
#include <QWidget>

namespace kivRibbon {

class TKivRibbonQuickAccessBar : public QWidget {
public:
  // AOwner is the owning component and, when it is a widget, also the visual parent. A new bar is
  // 90 wide and 28 high.
  explicit TKivRibbonQuickAccessBar(QObject *AOwner = nullptr);
  ~TKivRibbonQuickAccessBar() override;

  QObject *Owner() const;

  // 6 plus 28 for every visible child control, at least 42.
  float PreferredWidth() const;
  // Takes the preferred width and places every visible ribbon button as a 24 x 24 icon-only small
  // button; other children stay where they are. Nothing while the bar is being destroyed.
  void UpdateLayout();

  // Image lists, held weakly (a freed list reads as none); the bar's Images become the Images of a
  // button that has none when the bar lays out, and both are the last place a button of the bar
  // looks for its picture.
  TKivRibbonImageList *Images() const { return FImages.data(); }
  void SetImages(TKivRibbonImageList *AValue);
  TKivRibbonImageList *LargeImages() const { return FLargeImages.data(); }
  void SetLargeImages(TKivRibbonImageList *AValue);

  // Whether the bar sits in a ribbon's caption row (a ribbon holds it and ShowQATBelow is false).
  bool InTitleBar() const;

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void childEvent(QChildEvent *AEvent) override;

private:
  QPointer<TKivRibbonImageList> FImages;
  QPointer<TKivRibbonImageList> FLargeImages;
  bool FLayoutActive = false;
  bool FDestroying = false;
};

} // namespace kivRibbon
