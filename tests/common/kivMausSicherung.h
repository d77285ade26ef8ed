#pragma once
// Qt and its test mouse keep the buttons of a mouse press for the whole process
// (QGuiApplication::mouseButtons, QTest's own record of held buttons): a test that presses with
// QTest and never releases leaves a button held for every later test of the process, so a move
// there is a drag and no button turns hot. A fixture holds a TMausSicherung; when it goes, every button still held is
// released on a window of its own.
#include <QGuiApplication>
#include <QTest>
#include <QWidget>

namespace kivTest {

class TMausSicherung {
public:
  TMausSicherung() = default;
  ~TMausSicherung()
  {
    const Qt::MouseButtons gehalten = QGuiApplication::mouseButtons() | QTestPrivate::qtestMouseButtons;
    if (gehalten == Qt::NoButton)
      return;
    QWidget fenster;
    fenster.resize(20, 20);
    fenster.show();
    if (!QTest::qWaitForWindowExposed(&fenster))
      return;
    for (const Qt::MouseButton taste : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
      if (gehalten.testFlag(taste))
        QTest::mouseRelease(&fenster, taste, {}, QPoint(10, 10));
  }
  TMausSicherung(const TMausSicherung &) = delete;
  TMausSicherung &operator=(const TMausSicherung &) = delete;
};

} // namespace kivTest
