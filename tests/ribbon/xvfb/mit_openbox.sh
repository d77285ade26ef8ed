#!/bin/sh
# Starts openbox on the display xvfb-run made and waits (polling, at most some 30 s: on a loaded
# machine the manager was seen to take several) until it is ready, then runs the test program; Qt
# learns about the window manager when it connects, so the manager must be there first. Ready is
# the theme named on the root window: openbox claims the screen before it loads its theme and
# takes up windows only after that, so a window shown in between waited for its map.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
ende=$(($(date +%s) + 30))
while [ "$(date +%s)" -lt $ende ]; do
  xprop -root _OB_THEME 2>/dev/null | grep -q " = " && break
  sleep 0.1
done
QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill $wm 2>/dev/null
exit $rc
