#pragma once
// The window of the viewer's road test: a bar with the blocked-images note and "Bilder laden", the
// viewer, and a status line that shows the target of the link under the mouse, as a mail client
// would. It records every event the viewer raises so the road can tell what the user caused; it
// opens nothing itself (the host decides what a link click means, and this host decides nothing).
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include "html/viewer/uHtmlViewer.h"

namespace kivHtmlRoad {

class TRoadWindow : public QWidget {
public:
  TRoadWindow()
  {
    setWindowTitle(QStringLiteral("Newsletter - Strassentest"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    Note = new QLabel(QStringLiteral("Externe Bilder sind blockiert."), bar);
    LoadImagesButton = new QPushButton(QStringLiteral("Bilder laden"), bar);
    barLayout->addWidget(Note, 1);
    barLayout->addWidget(LoadImagesButton);
    layout->addWidget(bar);
    Viewer = new kivHtml::THtmlViewer(this);
    layout->addWidget(Viewer, 1);
    Status = new QLabel(this);
    Status->setContentsMargins(8, 2, 8, 2);
    Status->setMinimumHeight(22);
    layout->addWidget(Status);

    QObject::connect(LoadImagesButton, &QPushButton::clicked, this, [this] {
      Note->setText(QStringLiteral("Bilder werden geladen ..."));
      Viewer->LoadRemoteImages();
    });
    Viewer->OnLinkHover() = [this](QObject *, const QString &AHref) {
      Hovered << AHref;
      Status->setText(AHref);
    };
    Viewer->OnLinkClick() = [this](QObject *, const QString &AHref) { Clicked << AHref; };
    Viewer->OnLinkActivate() = [this](QObject *, kivHtml::THtmlViewerLinkActivation &ALink) {
      Activated << ALink.Href;
    };
    Viewer->OnRemoteImagesLoadComplete = [this](QObject *, bool ASucceeded) {
      LoadReports << ASucceeded;
      Note->setText(QStringLiteral("Externe Bilder geladen."));
    };
  }

  kivHtml::THtmlViewer *Viewer = nullptr;
  QLabel *Note = nullptr;
  QPushButton *LoadImagesButton = nullptr;
  QLabel *Status = nullptr;
  QStringList Hovered;
  QStringList Clicked;
  QStringList Activated;
  QList<bool> LoadReports;
};

} // namespace kivHtmlRoad
