#!/usr/bin/env bash
# Time of a second `scripts/run` to the sign-in window, per phase, with the peak memory of the
# client and the demo server beside it. Target: under 5 s.
#
#   bench/shell/run-startzeit.sh [RUNS]          (default 3 timed runs)
#
# Runs on a virtual screen of its own (xvfb-run) with a fresh HOME: one untimed run first sets
# up the demo server (scripts/run's own demo, scripts/demo-server) and builds what is missing;
# each timed run then starts scripts/run as a user would, notes when each phase line of
# scripts/run appears and when the window "kivERP - Anmeldung" is visible, reads the peak
# resident memory (VmHWM) of the client and of the demo server, and ends the client (SIGTERM),
# after which scripts/demo-server stops its server. Uses the build folder of
# KIV_BUILD_DIR (default build/). Not run by CI or ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runden="${1:-3}"

if [ -z "${KIV_STARTZEIT_INNEN:-}" ]; then
  export KIV_STARTZEIT_INNEN=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$0" "$@"
fi

home="$(mktemp -d "${TMPDIR:-/tmp}/kiv-startzeit-XXXXXX")"
trap 'rm -rf "$home"' EXIT
ms() { date +%s%3N; }

vmhwm_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# The demo server of this HOME: the kivERPServer whose data folder lies under it.
server_pid() {
  local p
  for p in $(pgrep -x kivERPServer || true); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -qF -- "$home/" && { echo "$p"; return; }
  done
}

lauf() { # LABEL: one scripts/run to the sign-in window; prints the phases and the memory
  local start log fenster="" id="" pid client_pid
  log="$home/lauf-$1.log"
  : >"$log"
  start=$(ms)
  (cd "$root" && exec env -u KIVERP_SERVER_URL -u KIVERP_SERVER_PIN -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
    -u XDG_CACHE_HOME -u XDG_STATE_HOME -u QT_QPA_PLATFORM HOME="$home" LANG=de_DE.UTF-8 scripts/run 2>&1 |
    while IFS= read -r z; do printf '%6d ms  %s\n' $(($(ms) - start)) "$z"; done >>"$log") &
  pid=$!
  local ende=$((SECONDS + 600))
  while [ -z "$id" ] && [ "$SECONDS" -lt "$ende" ]; do
    id="$(xdotool search --onlyvisible --name '^kivERP - Anmeldung$' 2>/dev/null | head -n 1 || true)"
    [ -n "$id" ] || sleep 0.05
  done
  fenster=$(($(ms) - start))
  if [ -z "$id" ]; then
    echo "kein Anmeldefenster; Protokoll:" >&2
    cat "$log" >&2
    exit 1
  fi
  client_pid="$(xdotool getwindowpid "$id" 2>/dev/null || true)"
  local srv
  srv="$(server_pid)"
  sleep 0.5
  local mem_client mem_server
  mem_client="$(vmhwm_kb "${client_pid:-0}")"
  mem_server="$(vmhwm_kb "${srv:-0}")"
  # Escape at the sign-in would go on offline; the client is ended instead.
  kill -TERM "$client_pid" 2>/dev/null || true
  wait "$pid" || true
  echo "== $1: Anmeldefenster nach ${fenster} ms; Spitzenspeicher Client $((mem_client / 1024)) MiB, Demo-Server $((mem_server / 1024)) MiB"
  grep -E 'ms  kivERP' "$log" | sed 's/^/   /'
  echo "$fenster" >>"$home/zeiten"
}

lauf einrichten >/dev/null
: >"$home/zeiten"
for ((i = 1; i <= runden; i++)); do
  lauf "$i"
done
sort -n "$home/zeiten" | awk '{a[NR]=$1} END {printf "Median: %d ms (Ziel: unter 5000 ms), %d Läufe\n", a[int((NR+1)/2)], NR}'
