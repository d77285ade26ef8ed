#pragma once
// The plain control that shows one dock site (the main area, a floating or an inner window);
// the manager places the site's tab groups and splitters on it and re-arranges on resize.
#include <QWidget>

namespace kivDockManager {

class TkivDockManagerBase;

class TkivDockSiteHost : public QWidget {
public:
  TkivDockSiteHost(QWidget *AParent, TkivDockManagerBase *AManager, const QString &ASiteId);
  QString SiteId() const { return FSiteId; }

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;

private:
  TkivDockManagerBase *FManager;
  QString FSiteId;
};

} // namespace kivDockManager
