// Drives a modal dialog from a test: runs an action on the next dialog of type T that shows.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace kivTest {

// Runs AAktion on the next modal dialog of type T that shows; gives up after about five seconds.
template <typename T> void WennModal(std::function<void(T *)> AAktion)
{
  auto *timer = new QTimer;
  auto versuche = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, AAktion, versuche] {
    auto *d = dynamic_cast<T *>(QApplication::activeModalWidget());
    if (++*versuche > 1000 || (d != nullptr && d->isVisible())) {
      timer->stop();
      timer->deleteLater();
      if (d != nullptr && d->isVisible())
        AAktion(d);
    }
  });
  timer->start(5);
}

} // namespace kivTest
