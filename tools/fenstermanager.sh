# The window manager of the virtual-screen roads, sourced by their scripts (POSIX sh).
#
#   fenstermanager_starten SECONDS [openbox arguments]
#
# Starts openbox on $DISPLAY and waits until it is ready: the theme named on the root window,
# since openbox claims the screen before it loads its theme and takes up windows only after that.
# Sets fm_pid to the running manager. A manager that ends before it is ready is started again,
# three starts in all: on a loaded machine one was seen to end within a second of its start
# (a display that reset under it as the last of the first clients left), and a road that then
# waited out its whole deadline failed for nothing it tests. When no start gets ready within
# SECONDS, openbox's own words go to standard error and the function returns 1.
fenstermanager_starten() {
  fm_frist=$1
  shift
  fm_log=$(mktemp)
  fm_ende=$(($(date +%s) + fm_frist))
  fm_starts=0
  fm_pid=
  while :; do
    if [ -z "$fm_pid" ]; then
      fm_starts=$((fm_starts + 1))
      echo "--- start $fm_starts of openbox on display $DISPLAY" >>"$fm_log"
      openbox "$@" >>"$fm_log" 2>&1 &
      fm_pid=$!
    fi
    if xprop -root _OB_THEME 2>/dev/null | grep -q " = "; then
      rm -f "$fm_log"
      return 0
    fi
    if ! kill -0 "$fm_pid" 2>/dev/null; then
      wait "$fm_pid" 2>/dev/null
      echo "--- openbox ended with $? before it was ready" >>"$fm_log"
      fm_pid=
      if [ "$fm_starts" -ge 3 ]; then
        break
      fi
      sleep 0.5
      continue
    fi
    if [ "$(date +%s)" -ge "$fm_ende" ]; then
      echo "--- not ready after $fm_frist s" >>"$fm_log"
      kill "$fm_pid" 2>/dev/null
      fm_pid=
      break
    fi
    sleep 0.1
  done
  echo "the window manager did not get ready on display $DISPLAY; its output:" >&2
  cat "$fm_log" >&2
  rm -f "$fm_log"
  return 1
}
