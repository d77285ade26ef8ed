#!/bin/sh
# Starts openbox on the display xvfb-run made and waits (polling, up to two minutes: on a machine
# at a load of 30 the manager was seen to take more than 30 s) until it is ready, then runs the
# test program; Qt learns about the window manager when it connects, so the manager must be there
# first. Ready is the theme named on the root window: openbox claims the screen before it loads its
# theme and takes up windows only after that, so a window shown in between waited for its map.
# A manager that never gets ready fails the run: the programs would skip their window-manager
# cases, and a run that skipped them would prove less than it says.
# openbox's own words are kept and shown when it fails to get ready (another manager on the
# display, a display that went away).
wmlog=$(mktemp)
openbox --sm-disable >"$wmlog" 2>&1 &
wm=$!
ende=$(($(date +%s) + 120))
until xprop -root _OB_THEME 2>/dev/null | grep -q " = "; do
  if ! kill -0 $wm 2>/dev/null; then
    echo "mit_openbox.sh: openbox ended before it was ready (display $DISPLAY):" >&2
    cat "$wmlog" >&2
    rm -f "$wmlog"
    exit 1
  fi
  if [ "$(date +%s)" -ge $ende ]; then
    echo "mit_openbox.sh: openbox not ready after 120 s (display $DISPLAY):" >&2
    kill $wm 2>/dev/null
    cat "$wmlog" >&2
    rm -f "$wmlog"
    exit 1
  fi
  sleep 0.1
done
rm -f "$wmlog"
QT_QPA_PLATFORM=xcb "$@"
rc=$?
kill $wm 2>/dev/null
exit $rc
