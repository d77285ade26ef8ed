#!/usr/bin/env bash
# Tries the mask designer the way a user does, on a virtual screen, and takes a picture of every
# step.
#
#   tools/designer-strasse.sh
#
# Uses the programs of a finished build (KIV_BUILD_DIR, default: the build folder of the checkout
# this script lies in). The script
#   1. sets up a server with demo data (kivERPServer --daten DIR --init --beispieldaten --admin
#      NAME) and starts it, reading the "Pin:" and "Bereit:" lines,
#   2. starts the client under xvfb-run (screen 1600x1000, openbox as window manager) with a fresh
#      HOME and the server's address and pin in KIVERP_SERVER_URL / KIVERP_SERVER_PIN, and drives
#      it with xdotool: sign-in, ribbon "Stammdaten" -> "Kunden", a customer opened (locked on
#      the server), the context toolbar's "Designer" (gear) -> "Maskendesigner öffnen" (the
#      design lock on the server),
#   3. in the designer, with real mouse drags: the field palette's splitter pulled aside, the
#      section "Zahlung" chosen on the surface, a field dragged to the right, a group box placed
#      from the object palette and widened by its handle, two fields dragged into it, the field
#      "USt-ID" dragged from the field palette onto the surface; F12 shows the code view, F9
#      checks the script, F12 back; Ctrl+Shift+S saves and activates; Alt+F4 closes,
#   4. shows the mask's section "Zahlung" with the changes, checks the server's database (the new
#      active version with the group box holding IBAN and BIC and the field USt-ID, the design
#      lock gone) and closes the program (no locks left).
# The pictures are NN_name.png in the output folder; it ends with 0 when every step came through
# and every check held, else with 1.
#
# Not run by CI or ctest. Needs, besides what scripts/install-deps installs (xvfb, xdotool,
# openbox, sqlite3): imagemagick (import, compare), python3.
#
# Environment:
#   KIV_BUILD_DIR  the build folder (with server/kivERPServer and bin/kivERPClient)
#   KIV_AUSGABE    folder for the pictures and logs (default: a new temporary folder)
#   KIV_WARTEN     seconds to wait for a window before giving up (default 60)
#
# Finding widgets: xdotool sees no widget tree. Both windows are moved to the screen's top left
# corner and sized 1600x1000, and every point is a screen point measured once on a picture of
# that screen; dialogs and commands are worked with the keyboard.
set -euo pipefail

selbst="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
. "$(dirname "$selbst")/fenstermanager.sh"

warten_s="${KIV_WARTEN:-60}"
schritt_nr=0
fehler=0

meldung() { printf '%s\n' "designer-strasse: $*" >&2; }

bild() { # NAME: the whole screen as NN_NAME.png
  schritt_nr=$((schritt_nr + 1))
  local datei
  datei="$(printf '%s/%02d_%s.png' "$KIV_BILDER" "$schritt_nr" "$1")"
  import -silent -window root "$datei"
  meldung "Bild $(basename "$datei")"
}

client_lebt() { [ -n "${client_pid:-}" ] && kill -0 "$client_pid" 2>/dev/null; }

fenster() { # NAME-PATTERN: waits until a visible window of that name exists, prints its id
  local id="" ende=$((SECONDS + warten_s))
  while [ -z "$id" ] && [ "$SECONDS" -lt "$ende" ]; do
    id="$(timeout 3 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)"
  done
  if [ -z "$id" ]; then
    bild "fehlt_$(printf '%s' "$1" | tr -c 'A-Za-z0-9' '_')"
    client_lebt || meldung "das Programm läuft nicht mehr (Protokoll: $KIV_AUSGABE/client.log)"
    meldung "kein Fenster \"$1\" nach $warten_s s"
    exit 1
  fi
  printf '%s\n' "$id"
}

fenster_weg() { # ID: waits until the window is gone or hidden
  local i
  for ((i = 0; i < warten_s * 10; i++)); do
    xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
    xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
    sleep 0.1
  done
  meldung "Fenster $1 bleibt offen"
  fehler=1
}

ruhig() { # waits until two pictures of the screen in a row differ in at most a text cursor
  local a="$KIV_AUSGABE/.ruhig_a.png" b="$KIV_AUSGABE/.ruhig_b.png" i n
  import -silent -window root "$a"
  for ((i = 0; i < 100; i++)); do
    sleep 0.3
    import -silent -window root "$b"
    n="$(compare -metric AE "$a" "$b" null: 2>&1 || true)"
    n="${n%% *}"
    if [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -le 80 ]; then
      return 0
    fi
    mv "$b" "$a"
  done
  meldung "der Bildschirm kommt nicht zur Ruhe"
}

sql() { sqlite3 -batch -noheader "$KIV_DATEN/kiverp.db" "$1"; }

pruefen() { # TEXT CONDITION-RESULT
  if [ "$2" = ok ]; then meldung "geprüft: $1"; else meldung "FEHLER: $1"; fehler=1; fi
}

klick() { xdotool mousemove "$1" "$2" click 1; } # X Y: a left click at a screen point

ziehen() { # X1 Y1 X2 Y2: press, move in ten steps as a hand does, release
  local i
  xdotool mousemove "$1" "$2" sleep 0.3 mousedown 1 sleep 0.2
  for i in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $(($1 + ($3 - $1) * i / 10)) $(($2 + ($4 - $2) * i / 10)) sleep 0.08
  done
  xdotool sleep 0.3 mouseup 1
}

ganzer_bildschirm() { # ID: the window to the top left corner, 1600x1000
  xdotool windowmove "$1" 0 0 windowsize "$1" 1600 1000
}


# The stored design of the customers that the server hands out now, as one line per object:
# field or kind, section, parent's kind (or "-").
aktives_design() {
  sql "SELECT d.json FROM kiv_design_state s JOIN kiv_designs d ON d.id = s.aktiv_id WHERE s.modul = 'kunden'" |
    python3 -c '
import json, sys
felder = json.loads(sys.stdin.read() or "{}").get("fields", [])
art = {f.get("key"): f.get("ct") for f in felder}
for f in felder:
    eltern = art.get((f.get("parent") or "").split("#")[0], "-")
    print("%s|%s|%s" % (f.get("field") or f.get("ct"), f.get("sektion", ""), eltern))
'
}

# ---------------------------------------------------------------------------------------------
# Under xvfb-run: the window manager, the program and the steps.
fahren() {
  trap 'client_lebt && kill "$client_pid" 2>/dev/null; kill "${fm_pid:-}" 2>/dev/null || true' EXIT
  mkdir -p "$KIV_HOME"
  fenstermanager_starten "$warten_s" || { meldung "der Fenstermanager meldet sich nicht"; exit 1; }

  (exec env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u LC_ALL HOME="$KIV_HOME" \
    LANG=de_DE.UTF-8 KIVERP_SERVER_URL="$KIV_URL" KIVERP_SERVER_PIN="$KIV_PIN" "$KIV_BUILD_DIR/bin/kivERPClient" \
    >>"$KIV_AUSGABE/client.log" 2>&1) &
  client_pid=$!

  local d w
  d="$(fenster '^kivERP - Anmeldung$')"
  ruhig
  xdotool type --delay 15 "$KIV_BENUTZER_NAME"
  xdotool key Tab
  xdotool type --delay 15 "$KIV_PASSWORT"
  bild anmeldung
  xdotool key Return
  fenster_weg "$d"

  w="$(fenster '^kivERP - 1 - Hauptmandant$')"
  ganzer_bildschirm "$w"
  ruhig
  klick 287 44 # ribbon page "Stammdaten"
  ruhig
  klick 122 92 # "Kunden": the upper part of the button opens the list
  ruhig
  bild kundenliste
  klick 346 516 # the sixth row
  xdotool key Return
  ruhig
  bild kunde_geoeffnet
  pruefen "der Kunde ist auf dem Server gesperrt" \
    "$([ "$(sql "SELECT count(*) FROM kiv_locks WHERE modul = 'kunden'")" = 1 ] && echo ok)"

  klick 1574 215 # the context toolbar's "Designer" (gear) button
  ruhig
  bild designer_menue
  klick 1452 250 # "Maskendesigner öffnen"
  d="$(fenster '^kivERP Maskendesigner  -  Kunden$')"
  ganzer_bildschirm "$d"
  ruhig
  bild designer
  pruefen "die Maske ist auf dem Server zum Entwerfen gesperrt" \
    "$([ "$(sql "SELECT count(*) FROM kiv_locks WHERE modul = 'design:kunden'")" = 1 ] && echo ok)"

  ziehen 808 600 1150 600 # the splitter before the field palette: more room for the surface
  ruhig
  klick 250 292 # the section "Zahlung" in the surface's section menu
  ruhig
  bild sektion_zahlung
  ziehen 600 401 850 401 # the field "Eigene Zahlungs Bedingung" to the right
  ruhig
  bild feld_verschoben
  klick 112 155 # the object palette's group box
  klick 369 484 # placed below the fields
  ruhig
  ziehen 691 568 1060 568 # widened by its right handle
  ruhig
  bild gruppenbox
  ziehen 461 265 501 535 # IBAN into the group box
  ruhig
  ziehen 461 300 501 585 # BIC into the group box
  ruhig
  bild felder_in_gruppenbox
  ziehen 1244 856 461 737 # "USt-ID (vat_id)" from the field palette onto the surface
  ruhig
  bild feld_aus_palette

  xdotool key F12 # the code view
  ruhig
  xdotool key F9 # check the script
  ruhig
  bild skript_geprueft
  xdotool key F12
  ruhig
  local vorher
  vorher="$(sql "SELECT count(*) FROM kiv_designs WHERE modul = 'kunden'")"
  xdotool key ctrl+shift+s # save as a new version and activate it
  ruhig
  bild gespeichert
  pruefen "eine neue Version ist gespeichert und aktiv" \
    "$([ "$(sql "SELECT count(*) FROM kiv_designs WHERE modul = 'kunden'")" = $((vorher + 1)) ] &&
      [ "$(sql "SELECT d.nummer FROM kiv_design_state s JOIN kiv_designs d ON d.id = s.aktiv_id WHERE s.modul = 'kunden'")" = \
        "$(sql "SELECT max(nummer) FROM kiv_designs WHERE modul = 'kunden'")" ] && echo ok)"
  local design
  design="$(aktives_design)"
  printf '%s\n' "$design" >"$KIV_AUSGABE/aktives-design.txt"
  pruefen "IBAN und BIC liegen in der Gruppenbox" \
    "$(grep -qx 'iban|Zahlung|groupbox' <<<"$design" && grep -qx 'bic|Zahlung|groupbox' <<<"$design" && echo ok)"
  pruefen "USt-ID liegt in der Sektion Zahlung" "$(grep -qx 'vat_id|Zahlung|-' <<<"$design" && echo ok)"

  xdotool key alt+F4 # closes the designer
  fenster_weg "$d"
  pruefen "der Designer gibt die Maske frei" \
    "$([ "$(sql "SELECT count(*) FROM kiv_locks WHERE modul = 'design:kunden'")" = 0 ] && echo ok)"
  ruhig
  klick 78 423 # the mask's section "Zahlung"
  ruhig
  bild maske_zahlung

  xdotool key alt+F4 # closes the program
  local i
  for ((i = 0; i < warten_s * 10; i++)); do
    client_lebt || break
    sleep 0.1
  done
  if client_lebt; then
    meldung "das Programm endet nicht nach dem Schließen"
    fehler=1
    kill "$client_pid" 2>/dev/null || true
  fi
  wait "$client_pid" 2>/dev/null || true
  client_pid=
  pruefen "nach dem Schließen keine Sperre mehr" "$([ "$(sql "SELECT count(*) FROM kiv_locks")" = 0 ] && echo ok)"
}

if [ "${1:-}" = "--fahren" ]; then
  fahren
  exit "$fehler"
fi

# ---------------------------------------------------------------------------------------------
# Outside: server, then the steps under xvfb-run.
for p in xvfb-run xdotool openbox import compare sqlite3 python3; do
  command -v "$p" >/dev/null || { meldung "$p fehlt (siehe Kopf des Skripts)"; exit 1; }
done

quelle="$(cd "$(dirname "$selbst")/.." && pwd)"
export KIV_BUILD_DIR="${KIV_BUILD_DIR:-$quelle/build}"
server_bin="$KIV_BUILD_DIR/server/kivERPServer"
if [ ! -x "$server_bin" ] || [ ! -x "$KIV_BUILD_DIR/bin/kivERPClient" ]; then
  meldung "kein fertiger Bau in $KIV_BUILD_DIR (scripts/build)"
  exit 1
fi

arbeit="$(mktemp -d /tmp/kiv-designer-strasse.XXXXXX)"
export KIV_AUSGABE="${KIV_AUSGABE:-$arbeit}"
mkdir -p "$KIV_AUSGABE"
export KIV_BILDER="$KIV_AUSGABE/bilder"
rm -rf "$KIV_BILDER"
mkdir -p "$KIV_BILDER"
export KIV_HOME="$arbeit/home"
export KIV_DATEN="$arbeit/daten"
export KIV_BENUTZER_NAME=anna
export KIV_PASSWORT="Probe-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"

KIVERP_ADMIN_PASSWORD="$KIV_PASSWORT" "$server_bin" --daten "$KIV_DATEN" --init --beispieldaten --admin "$KIV_BENUTZER_NAME" \
  >"$KIV_AUSGABE/server-init.log" 2>&1 || { meldung "--init fehlgeschlagen: $KIV_AUSGABE/server-init.log"; exit 1; }
"$server_bin" --daten "$KIV_DATEN" --port 0 >"$KIV_AUSGABE/server.log" 2>&1 &
server_pid=$!
server_stoppen() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid"
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap server_stoppen EXIT
for ((i = 0; i < 300; i++)); do
  grep -q '^Bereit: ' "$KIV_AUSGABE/server.log" && break
  kill -0 "$server_pid" 2>/dev/null || { meldung "der Server endete: $KIV_AUSGABE/server.log"; exit 1; }
  sleep 0.1
done
export KIV_PIN="$(sed -n 's/^Pin: //p' "$KIV_AUSGABE/server.log" | head -n 1)"
export KIV_URL="$(sed -n 's/^Bereit: //p' "$KIV_AUSGABE/server.log" | head -n 1)"
[ -n "$KIV_PIN" ] && [ -n "$KIV_URL" ] || { meldung "der Server nennt keinen Pin oder keine Adresse"; exit 1; }
meldung "Server $KIV_URL"

rc=0
xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$selbst" --fahren || rc=$?
server_stoppen
trap - EXIT
meldung "Bilder: $KIV_BILDER"
meldung "Protokolle: $KIV_AUSGABE (client.log, server.log, aktives-design.txt)"
meldung "Arbeitsordner (Serverdaten, Home): $arbeit; löschen, wenn nicht mehr gebraucht"
[ "$rc" = 0 ] && meldung "alle Schritte und Prüfungen bestanden" || meldung "nicht bestanden"
exit "$rc"
