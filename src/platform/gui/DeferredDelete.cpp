/*
 * Hides and disables a widget before queuing its deletion; other objects are just queued.
 */
#include "platform/gui/DeferredDelete.h"

#include <QWidget>

void DeferredDelete(QObject *AObject)
{
  if (AObject == nullptr)
    return;
  if (AObject->isWidgetType()) {
    auto *widget = static_cast<QWidget *>(AObject);
    widget->hide();
    widget->setEnabled(false);
  }
  AObject->deleteLater();
}
