#pragma once
// The "Entwurf" panel: a scroll area whose content is the design surface, so surface pixels are
// the scroll area's content coordinates, and the rule that scrolls an element into view.
#include "report/designer/kivReport.Designer.Surface.h"

#include <QWidget>

class QScrollArea;

namespace kivReport {

class TkrSurfaceFrame : public QWidget {
  Q_OBJECT
public:
  explicit TkrSurfaceFrame(QWidget *AOwner = nullptr);
  TkrDesignSurface *Surface() const { return FSurface; }
  QScrollArea *SurfaceScroll() const { return FScroll; }
  void EnsureVisible(const TkrElement *AElement);

private:
  QScrollArea *FScroll = nullptr;
  TkrDesignSurface *FSurface = nullptr;
};

} // namespace kivReport
