#pragma once
// Called by the program start before the QApplication is made. Qt's Wayland platform can neither
// place top-level windows nor tell where they are, which floating dock windows and the drag ghost
// need; so when an X display is available (XWayland) and neither the environment
// (QT_QPA_PLATFORM) nor the command line (-platform) chose a platform, xcb is asked for.
// Answers true when it chose xcb.
bool ChooseGuiPlatform(int argc, char **argv);
