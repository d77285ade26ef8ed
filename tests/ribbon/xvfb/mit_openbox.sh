#!/bin/sh
# Starts openbox on the display xvfb-run made and waits (up to two minutes: on a machine at a load
# of 30 the manager was seen to take more than 30 s) until it is ready, then runs the test program;
# Qt learns about the window manager when it connects, so the manager must be there first.
# A manager that never gets ready fails the run: the programs would skip their window-manager
# cases, and a run that skipped them would prove less than it says.
. "$(dirname "$0")/../../../tools/fenstermanager.sh"
fenstermanager_starten 120 --sm-disable || { echo "mit_openbox.sh: no window manager" >&2; exit 1; }
QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill "$fm_pid" 2>/dev/null
exit $rc
