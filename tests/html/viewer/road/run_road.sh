#!/bin/sh
# The road on a fresh virtual screen (1280x800, as a notebook's) with openbox as window manager:
# the first free display at or above $KIV_XVFB_SERVERNUM (99 unless set).
#   run_road.sh <mit_openbox.sh> <test program> [arguments]
wm="$1"
shift
exec xvfb-run -n "${KIV_XVFB_SERVERNUM:-99}" -a -s "-screen 0 1280x800x24 -noreset" sh "$wm" "$@"
