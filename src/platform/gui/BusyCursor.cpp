/*
 * Switches the wait cursor by a plain nesting counter, which both switches touch only on the UI
 * thread; it counts even without a GUI application, where just the cursor calls are skipped.
 */
#include "platform/gui/BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

#include "platform/gui/Forms.h"

namespace {

int &Depth()
{
  static int depth = 0;
  return depth;
}

bool HasGuiApplication() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr; }

} // namespace

void BusyCursorOn()
{
  if (!IsUiThread())
    return;
  if (Depth()++ == 0 && HasGuiApplication())
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void BusyCursorOff()
{
  if (!IsUiThread() || Depth() <= 0)
    return;
  if (--Depth() == 0 && HasGuiApplication())
    QGuiApplication::restoreOverrideCursor();
}

int BusyCursorDepth() { return Depth(); }
