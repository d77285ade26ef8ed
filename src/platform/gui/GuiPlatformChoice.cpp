/*
 * Puts xcb into the process environment, where Qt looks for its platform while the application
 * object is built, so a later call has no effect.
 */
#include "platform/gui/GuiPlatformChoice.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

bool ChooseGuiPlatform(int argc, char **argv)
{
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
    return false;
  for (int i = 1; i < argc; ++i)
    if (argv[i] && (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0))
      return false;
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
  return true;
}
