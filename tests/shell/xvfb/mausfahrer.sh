#!/usr/bin/env bash
# The outside hand of the self-tests' real-mouse probes (test-only). It waits for the window
# captions the program shows while a probe waits and plays the mouse on the fixed screen points:
#   "kivERP Mausprobe"       press at (500, 300), move to (1300, 600), release
#   "kivERP Gruppenprobe 1"  press at (600, 300), move to (600, 272), release
#   "kivERP Gruppenprobe 2"  click at (520, 420)
# Moves go in steps of at most 20 pixels so that the program sees a drag, not a jump.
# Usage: mausfahrer.sh dock|gruppen   (needs DISPLAY; ends after its probes or after 120 s each)
set -u
start=$SECONDS
log() { echo "$((SECONDS - start)) s: $*" >&2; }

ziehen() { # x0 y0 x1 y1
  # One xdotool process plays the whole drag: started once per step, as before, the drag of
  # 800 pixels took 27 s at a load of 35 and could outlast the program's wait for the drop.
  local x0=$1 y0=$2 x1=$3 y1=$4
  local zug=(mousemove --sync "$x0" "$y0" sleep 0.2 mousedown 1 sleep 0.2)
  local dx=$((x1 - x0)) dy=$((y1 - y0))
  local adx=${dx#-} ady=${dy#-}
  local weite=$(( adx > ady ? adx : ady ))
  local schritte=$(( (weite + 19) / 20 ))
  [ "$schritte" -lt 1 ] && schritte=1
  local i
  for ((i = 1; i <= schritte; i++)); do
    zug+=(mousemove --sync $((x0 + dx * i / schritte)) $((y0 + dy * i / schritte)) sleep 0.05)
  done
  # A busy machine may leave the program behind the pointer: a few small moves at the target
  # and a pause let it see the drop place before the release.
  for i in 1 2 3; do
    zug+=(mousemove --sync $((x1 - 2)) "$y1" sleep 0.2 mousemove --sync "$x1" "$y1" sleep 0.2)
  done
  zug+=(sleep 0.5 mouseup 1)
  xdotool "${zug[@]}"
  log "dragged from ($x0, $y0) to ($x1, $y1)"
}

warten() { # caption
  # A search ends with an X error when a window it looks at goes away meanwhile (the program
  # opens and closes windows throughout its self-test), so one failed search is asked again
  # until the caption is there or the two minutes are up.
  local ende=$((SECONDS + 120))
  until xdotool search --name "^$1\$" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$ende" ]; then
      log "caption \"$1\" not seen in 120 s"
      return 1
    fi
    sleep 0.2
  done
  log "caption \"$1\" seen"
}

case "${1:-}" in
  dock)
    warten "kivERP Mausprobe" || exit 1
    sleep 1.5
    ziehen 500 300 1300 600
    # The program takes its caption back once it sees the drop. A loaded machine can lose a drag
    # (the window raised late, the press missed); while the caption stays for 15 s, drag again.
    for versuch in 1 2; do
      for ((s = 0; s < 30; s++)); do
        # Gone means the program's own caption is back: a search that fails on a loaded X server
        # (a window that went away while it looked) must not end the probe.
        if ! xdotool search --name "^kivERP Mausprobe\$" >/dev/null 2>&1 &&
          xdotool search --name "^kivERP Client\$" >/dev/null 2>&1; then
          log "caption back to \"kivERP Client\": drop seen"
          exit 0
        fi
        sleep 0.5
      done
      log "drop not seen, drag again ($versuch)"
      ziehen 500 300 1300 600
    done
    ;;
  gruppen)
    warten "kivERP Gruppenprobe 1" || exit 1
    sleep 1.5
    ziehen 600 300 600 272
    warten "kivERP Gruppenprobe 2" || exit 1
    sleep 1.5
    xdotool mousemove --sync 520 420
    sleep 0.2
    xdotool click 1
    ;;
  *)
    echo "usage: $0 dock|gruppen" >&2
    exit 2
    ;;
esac
