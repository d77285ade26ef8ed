#!/bin/sh
# Starts openbox on the display xvfb-run made and waits (polling, at most 5 s) until it manages
# the screen, then runs the test program; Qt learns about the window manager when it connects,
# so the manager must be there first.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
i=0
while [ $i -lt 50 ]; do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
  i=$((i + 1))
done
QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill $wm 2>/dev/null
exit $rc
