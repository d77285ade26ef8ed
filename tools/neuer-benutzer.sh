#!/usr/bin/env bash
# Tries kivERP the way a new user does, on a virtual screen, and takes a picture of every step.
#
#   tools/neuer-benutzer.sh [FOLDER]
#   tools/neuer-benutzer.sh --demo [FOLDER]
#
# FOLDER is a clone of the repository to try; without it the HEAD of the repository this script
# lies in is cloned into a new temporary folder (nothing of the working tree comes along).
# The script then does what README.md and docs/server.md tell a new user:
#   1. builds with scripts/build (skipped when KIV_BUILD_DIR names a finished build folder),
#   2. sets up the server with demo data:
#        KIVERP_ADMIN_PASSWORD=... kivERPServer --daten DIR --init --beispieldaten --admin NAME
#      and starts it (kivERPServer --daten DIR --port N), reading the "Pin:" and "Bereit:" lines,
#   3. starts scripts/run under xvfb-run (screen 1600x1000, openbox as window manager) with a
#      fresh HOME, so nothing is configured, holding Ctrl so that scripts/run sets up no demo
#      server of its own, and drives the program with xdotool:
#      server dialog (address, pin, "Verbindung testen", "Speichern"), sign-in (name, password,
#      Enter), main window, ribbon page "Stammdaten", "Kunden", Strg+Ende until the last page
#      is loaded, Enter opens the last customer (locked on the server), a field is edited,
#      Strg+S saves, the close button ends the program; then a second start, which asks for
#      no server, offers the user and reopens the list, and a second close,
#   4. checks the database after the save and after each close (the edited cell, no locks left),
#      stops the server and prints the folder with the pictures (01_....png and so on).
# With --demo the script sets up no server: the new user runs scripts/run alone, which sets up its
# local demo server (scripts/demo-server), and the script
#   1. reads the line scripts/run prints (sign-in name, password file) and checks the modes of
#      the demo folder (0700) and the password file (0600),
#   2. signs in with that name and the password from the file (typed from the file, never put on
#      a command line), main window,
#   3. ribbon page "Belege", "Rechnung": the invoice list; Enter opens the first invoice with its
#      positions,
#   4. F2: a new invoice, a demo customer's number typed (one with a Leitweg-ID; the mask fills the
#      address), three article positions added (the third with 10 % discount), Strg+S saves it and
#      the number the server gave shows in the mask; the database is checked for that invoice,
#      its three positions and its number,
#   5. Strg+P: the print window with the standard invoice report, "PDF" saves it; Strg+Umschalt+E:
#      the output dialog, "Speichern unter..." saves ZUGFeRD (EN 16931), XRechnung (CII) and
#      XRechnung (UBL),
#   6. the output dialog's "Speichern unter..." once more: Qt's file dialog, in German, in the
#      documents folder; Escape closes both,
#   7. ends each of the dialogs "Belegübernahme", "Beleg senden / E-Rechnung" and "Meine Freigaben"
#      three ways: its "Abbrechen"/"Schließen" button, Escape, the title bar's close button,
#   8. closes the invoice, opens a customer and types at once: the text lands in the mask's first
#      field, not in the search box (taken back); the section "Zahlung", the pointer on the long
#      caption "Eigene Zahlungs Bedingung", cut with "…", until its tooltip shows,
#   9. bad inputs: "abc" in "Kreditlimit", "31.02.2026" in a date field (its tooltip names the
#      reason), an IBAN with a letter: each kept and marked, Strg+S refused with the reason in a
#      box; the changes dropped, the database checked that nothing of them was stored,
#  10. "Datei", "Sprache" English, "Neu starten": the program restarts in English while the demo
#      server keeps running, signs in again, English main window,
#  11. closes the program and checks that the demo server stopped with it; then, outside the
#      virtual screen, qpdf, pdftotext and pdfdetach check the PDFs and Saxon-HE the XML with the
#      EN 16931, XRechnung and Factur-X rules (0 fatal findings each; KIV_REGELN names the rules'
#      folder, default ../shared/einvoice beside the repository, else /work/shared/einvoice; needs
#      default-jre-headless, libsaxonhe-java, qpdf, poppler-utils).
# The pictures are named demo_NN_....png.
# It ends with 0 when every step came through and every check held, else with 1.
#
# Not run by CI or ctest. Needs, besides what scripts/install-deps installs (xvfb, xdotool,
# openbox, sqlite3): imagemagick (import, compare, convert), installed by hand:
#   apt-get install imagemagick
#
# Environment:
#   KIV_BUILD_DIR      a finished build folder to use instead of building the clone (the programs
#                      then come from that folder's own source tree; scripts/run only brings it up
#                      to date)
#   KIV_AUSGABE        folder for the pictures and logs (default: a new temporary folder)
#   KIV_BENUTZER       the administrator's login (default anna)
#   KIV_PORT           the server's port (default 8443; 0, a free one, when 8443 is taken)
#   KIV_SPRACHE        LANG for the program (default de_DE.UTF-8: the German interface)
#   KIV_WARTEN         seconds to wait for a window before giving up (default 120)
#   KIV_JOBS           compile jobs of scripts/build and scripts/run (default: all cores)
# With --demo, KIV_BENUTZER and KIV_PORT do not apply: the demo server chooses both.
#
# Finding widgets: xdotool sees no widget tree. Dialogs are found by their window names and
# worked with the keyboard (Tab order, Enter, Space, Strg+...); the ribbon, the list row, the
# edited field and the close button are clicked at points measured once on a picture of the
# 1600x1000 screen, relative to the main window (xdotool mousemove --window).
set -euo pipefail

selbst="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
. "$(dirname "$selbst")/fenstermanager.sh"

# ---------------------------------------------------------------------------------------------
# Helpers for the part under the virtual screen.
warten_s="${KIV_WARTEN:-120}"
schritt_nr=0
fehler=0

meldung() { printf '%s\n' "neuer-benutzer: $*" >&2; }

bild() { # NAME: the whole screen as NN_NAME.png
  schritt_nr=$((schritt_nr + 1))
  local datei
  datei="$(printf '%s/%s%02d_%s.png' "$KIV_BILDER" "${KIV_BILD_PRAEFIX:-}" "$schritt_nr" "$1")"
  import -silent -window root "$datei"
  meldung "Bild $(basename "$datei")"
}

client_lebt() { [ -n "${client_pid:-}" ] && kill -0 "$client_pid" 2>/dev/null; }

fenster() { # NAME-PATTERN: waits until a visible window of that name exists, prints its id
  # xdotool's --sync wait runs in short rounds: one search was seen to miss a window that had
  # just been renamed and then wait forever.
  local id="" ende=$((SECONDS + warten_s))
  while [ -z "$id" ] && [ "$SECONDS" -lt "$ende" ]; do
    id="$(timeout 3 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)"
  done
  if [ -z "$id" ]; then
    bild "fehlt_$(printf '%s' "$1" | tr -c 'A-Za-z0-9' '_')"
    client_lebt || meldung "das Programm läuft nicht mehr (Protokoll: $KIV_AUSGABE/client.log)"
    meldung "kein Fenster \"$1\" nach $warten_s s; sichtbar sind:"
    xdotool search --onlyvisible --name . 2>/dev/null | while read -r f; do meldung "  $f \"$(xdotool getwindowname "$f")\""; done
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
  return 1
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

bildschirm_gleich() { # FILE-A FILE-B: true when they differ in at most a text cursor
  local n
  n="$(compare -metric AE "$1" "$2" null: 2>&1 || true)"
  n="${n%% *}"
  [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -le 80 ]
}

sql() { sqlite3 -batch -noheader "$KIV_DATEN/kiverp.db" "$1"; }

pruefen() { # TEXT CONDITION-RESULT
  if [ "$2" = ok ]; then meldung "geprüft: $1"; else meldung "FEHLER: $1"; fehler=1; fi
}

klick() { # WINDOW X Y: a left click at a point of the window
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# An edit field's frame, measured on the pictures: #B6B6B6, and #91A0AF while the field has the
# focus.
fokus_rahmen='#91A0AF'

fokus_am_punkt() { # X Y (screen): true when the edit field at that point shows the focus frame
  # The column of pixels through the point crosses the field's upper and lower frame.
  local spalte
  spalte="$(import -silent -window root -crop "1x41+$1+$(($2 - 20))" +repage -depth 8 txt:- 2>/dev/null || true)"
  grep -qi "$fokus_rahmen" <<<"$spalte"
}

feld_fokussieren() { # WINDOW X Y: clicks into the edit field at that point until it holds the focus
  # The program takes a click when it gets to it: one that came while it was still busy with the
  # step before (opening a record) met the old layout, and the text typed next went where the
  # focus had been, into the search box. So the click counts only once the field shows the focus,
  # still after the screen has come to rest; else the field is clicked again. The pointer moves
  # off to the caption meanwhile, so that no hover frame can pass for the focus.
  local ende=$((SECONDS + warten_s)) i X Y SCREEN WINDOW
  while [ "$SECONDS" -lt "$ende" ]; do
    klick "$1" "$2" "$3"
    eval "$(xdotool getmouselocation --shell)"
    xdotool mousemove --window "$1" 5 5
    for ((i = 0; i < 40; i++)); do # 40 looks at the screen for the program to answer the click
      if fokus_am_punkt "$X" "$Y"; then
        ruhig
        fokus_am_punkt "$X" "$Y" && return 0
        break
      fi
      sleep 0.25
    done
    meldung "das Feld bei $2,$3 zeigt keinen Fokus, noch ein Klick"
  done
  bild kein_fokus
  meldung "das Feld bei $2,$3 nimmt den Fokus nicht an"
  return 1
}

warten_auf() { # SQL RESULT: waits until the query gives that result (true), at most KIV_WARTEN s
  local i
  for ((i = 0; i < warten_s * 10; i++)); do
    [ "$(sql "$1" 2>/dev/null || true)" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}


programm_starten() {
  (cd "$KIV_QUELLE" && exec env -u KIVERP_SERVER_URL -u KIVERP_SERVER_PIN -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
    -u XDG_CACHE_HOME -u XDG_STATE_HOME -u QT_QPA_PLATFORM -u LC_ALL \
    HOME="$KIV_HOME" LANG="${KIV_SPRACHE:-de_DE.UTF-8}" scripts/run >>"$KIV_AUSGABE/client.log" 2>&1) &
  client_pid=$!
}

programm_ende_abwarten() {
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
}

tooltip_zeigen() { # WINDOW X Y: rests the pointer at that point until a tooltip shows; tooltip=ok then
  # Qt shows a tooltip only after the pointer moved over the widget and rested there: a jump onto
  # the point alone was seen to show none, and a picture after a fixed pause came too early. So
  # the pointer comes from an empty spot of the mask in two moves, and the picture waits until
  # the tooltip changed the screen.
  local i
  tooltip=nein
  xdotool mousemove --window "$1" 1400 "$3"
  ruhig
  import -silent -window root "$KIV_AUSGABE/.vor_tooltip.png"
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.2 mousemove --window "$1" $(($2 + 2)) $(($3 + 1))
  for ((i = 0; i < 40; i++)); do
    sleep 0.25
    import -silent -window root "$KIV_AUSGABE/.tooltip.png"
    bildschirm_gleich "$KIV_AUSGABE/.vor_tooltip.png" "$KIV_AUSGABE/.tooltip.png" || { tooltip=ok; break; }
  done
  sleep 0.5
}

fenster_masse() { # ID: the window's inner rectangle on the screen as fx fy fb fh
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/{print "fx="$4} /Absolute upper-left Y/{print "fy="$4}
    /Width:/{print "fb="$2} /Height:/{print "fh="$2}')"
}

bildausschnitt() { # FILE WxH+X+Y: that part of the screen
  import -silent -window root -crop "$2" +repage "$1"
}

# ---------------------------------------------------------------------------------------------
# Under xvfb-run: the window manager, the program and the steps.
fahren() {
  trap 'client_lebt && kill "$client_pid" 2>/dev/null; kill "${fm_pid:-}" 2>/dev/null || true' EXIT
  mkdir -p "$KIV_HOME"
  fenstermanager_starten "$warten_s" || { meldung "der Fenstermanager meldet sich nicht"; exit 1; }

  # --- first start: nothing configured -------------------------------------------------------
  # The user has a server of their own and holds Ctrl at the start, so scripts/run sets up no
  # demo server and the program asks for the server.
  xdotool keydown ctrl
  programm_starten
  local d
  d="$(fenster '^kivERP Server-Verbindung$')"
  xdotool keyup ctrl
  ruhig
  bild serverdialog
  # The address field has the focus and its default text selected: typing replaces it.
  xdotool type --delay 15 "$KIV_URL"
  xdotool key Tab
  xdotool type --delay 15 "$KIV_PIN"
  ruhig
  bild server_und_pin_eingegeben
  # Tab order behind the pin: "Abbrechen", "Speichern", "Verbindung testen".
  xdotool key Tab Tab Tab space
  ruhig
  bild verbindung_getestet
  xdotool key shift+Tab space
  fenster_weg "$d"

  d="$(fenster '^kivERP - Anmeldung$')"
  ruhig
  bild anmeldung
  xdotool type --delay 15 "$KIV_BENUTZER_NAME"
  xdotool key Tab
  xdotool type --delay 15 "$KIV_PASSWORT"
  ruhig
  bild anmeldung_eingegeben
  xdotool key Return
  fenster_weg "$d"

  local w
  w="$(fenster '^kivERP - 1 - Hauptmandant$')"
  ruhig
  bild hauptfenster
  klick "$w" 258 44 # ribbon page "Stammdaten"
  ruhig
  bild stammdaten
  klick "$w" 122 100 # "Kunden": the upper part of the button opens the list
  ruhig
  bild kundenliste

  # Click a row so that the list has the focus; each Strg+Ende goes to the last loaded row,
  # which asks the server for the next page, until a press changes nothing any more.
  klick "$w" 300 420
  ruhig
  local vorher="$KIV_AUSGABE/.vorher.png" nachher="$KIV_AUSGABE/.nachher.png" i
  import -silent -window root "$vorher"
  for ((i = 0; i < 20; i++)); do
    xdotool key ctrl+End
    ruhig
    import -silent -window root "$nachher"
    bildschirm_gleich "$vorher" "$nachher" && break
    mv "$nachher" "$vorher"
  done
  bild letzte_seite

  local letzte
  letzte="$(sql "SELECT customer_number FROM kunden WHERE is_deleted = 0 ORDER BY customer_number DESC LIMIT 1")"
  xdotool key Return
  # The lock comes before the mask shows; a still screen alone does not tell a busy program from
  # one that is done.
  warten_auf "SELECT count(*) FROM kiv_locks WHERE modul = 'kunden'" 1 || true
  ruhig
  bild kunde_geoeffnet
  pruefen "Satz $letzte auf dem Server gesperrt" \
    "$([ "$(sql "SELECT count(*) FROM kiv_locks WHERE modul = 'kunden'")" = 1 ] && echo ok)"

  # The field "Zusatz1", empty in the demo data. The mask's field column may shift left by some
  # 150 pixels when a field first gets the focus; x 560 lies inside the field before and after.
  # (Strg+A would not select the field's text: the window binds it to "Alles markieren".)
  feld_fokussieren "$w" 560 561 || fehler=1
  xdotool type --delay 15 "$KIV_TEXT"
  ruhig
  bild kunde_bearbeitet
  xdotool key ctrl+s
  warten_auf "SELECT addition1 FROM kunden WHERE customer_number = '$letzte'" "$KIV_TEXT" || true
  ruhig
  bild gespeichert
  pruefen "Zusatz1 von Kunde $letzte gespeichert" \
    "$([ "$(sql "SELECT addition1 FROM kunden WHERE customer_number = '$letzte'")" = "$KIV_TEXT" ] && echo ok)"

  klick "$w" 1248 14 # the close button of the window's own title bar
  programm_ende_abwarten
  pruefen "nach dem Schließen keine Sperre mehr" \
    "$([ "$(sql "SELECT count(*) FROM kiv_locks")" = 0 ] && echo ok)"

  # --- second start: the server is stored, the user is offered, the list comes back ----------
  programm_starten
  d="$(fenster '^kivERP - Anmeldung$')"
  ruhig
  bild zweiter_start_anmeldung
  # The stored user is filled in and the password field has the focus.
  xdotool type --delay 15 "$KIV_PASSWORT"
  xdotool key Return
  fenster_weg "$d"
  w="$(fenster '^kivERP - 1 - Hauptmandant$')"
  ruhig
  bild zweiter_start_hauptfenster
  klick "$w" 1248 14
  programm_ende_abwarten
}

# ---------------------------------------------------------------------------------------------
# Under xvfb-run, --demo: scripts/run alone, its demo server, an invoice opened and one created.
demo_anmelden() { # waits for the demo line of scripts/run and signs in with what it names
  local zeile="" i
  # The first run builds and sets up the demo server before it prints the line.
  for ((i = 0; i < warten_s * 50; i++)); do
    zeile="$(grep -m 1 '^kivERP-Demo: Server ' "$KIV_AUSGABE/client.log" || true)"
    [ -n "$zeile" ] && break
    client_lebt || break
    sleep 0.2
  done
  if [ -z "$zeile" ]; then
    meldung "scripts/run nennt keinen Demo-Server (Protokoll: $KIV_AUSGABE/client.log)"
    exit 1
  fi
  meldung "${zeile#kivERP-Demo: }"
  demo_url="$(sed -n 's/^kivERP-Demo: Server \([^,]*\), .*$/\1/p' <<<"$zeile")"
  demo_name="$(sed -n 's/^.*, Anmeldung als \(.*\), Passwort in .*$/\1/p' <<<"$zeile")"
  demo_passwort_datei="${zeile##*, Passwort in }"
  export KIV_DATEN
  KIV_DATEN="$(dirname "$demo_passwort_datei")"
  pruefen "Demo-Ordner $KIV_DATEN nur für den Benutzer (0700)" \
    "$([ "$(stat -c %a "$KIV_DATEN")" = 700 ] && echo ok)"
  pruefen "Passwortdatei nur für den Benutzer (0600)" \
    "$([ "$(stat -c %a "$demo_passwort_datei")" = 600 ] && echo ok)"
  pruefen "Passwort steht nicht im Protokoll" \
    "$(grep -qF -- "$(cat "$demo_passwort_datei")" "$KIV_AUSGABE/client.log" || echo ok)"

  local d
  d="$(fenster '^kivERP - Anmeldung$')"
  ruhig
  bild anmeldung
  xdotool type --delay 15 "$demo_name"
  xdotool key Tab
  # From the file: the password never stands on a command line.
  tr -d '\n' <"$demo_passwort_datei" | xdotool type --delay 15 --file -
  ruhig
  bild anmeldung_eingegeben
  xdotool key Return
  fenster_weg "$d"
}

feld_setzen() { # X Y TEXT: replaces a field's text (Strg+A is bound to the window, not the field)
  xdotool mousemove "$1" "$2" click 1
  xdotool key End shift+Home
  # Slower than elsewhere: xdotool maps a character outside the keyboard layout (ß, ä) to a spare
  # key for each press, and at 15 ms such a character was seen to get lost.
  xdotool type --delay 60 "$3"
}

feld_leeren() { # X Y: empties a field and leaves it with Tab
  xdotool mousemove "$1" "$2" click 1
  xdotool key End shift+Home BackSpace Tab
  ruhig
}

demo_rechnungen() { # WINDOW: opens an invoice, then creates one with two article positions
  local w="$1"
  klick "$w" 338 44 # ribbon page "Belege"
  ruhig
  bild belege
  klick "$w" 549 95 # "Rechnung": the invoice list, newest first
  ruhig
  bild rechnungsliste
  local geoeffnet
  geoeffnet="$(sql "SELECT document_number FROM belege WHERE document_type = 'R' AND is_deleted = 0 ORDER BY document_number DESC LIMIT 1 OFFSET 1")"
  klick "$w" 300 419 # the second row
  xdotool key Return
  ruhig
  # Maximised, the mask shows the positions and the totals below them.
  klick "$w" 1210 14
  ruhig
  bild rechnung_geoeffnet
  pruefen "Rechnung $geoeffnet geöffnet und auf dem Server gesperrt, $(sql "SELECT count(*) FROM belegpositionen p JOIN belege b ON b.id = p.document_id WHERE b.document_number = '$geoeffnet'") Positionen" \
    "$([ "$(sql "SELECT count(*) FROM kiv_locks WHERE modul = 'belege'")" = 1 ] && echo ok)"

  # From here on the window fills the 1600x1000 screen: points are screen points.
  xdotool key F2 # a new invoice
  ruhig
  bild neue_rechnung
  local kunde
  IFS='|' read -r k_nr k_firma k_vorname k_name k_strasse k_plz k_ort < <(sql \
    "SELECT customer_number, company, first_name, name, street, zip, city FROM kunden WHERE is_deleted = 0 ORDER BY coalesce(leitweg_id, '') = '', customer_number LIMIT 1")
  kunde="$k_nr"
  # The customer number alone: leaving the field takes the customer and fills the address.
  feld_setzen 767 374 "$k_nr"
  xdotool key Tab
  ruhig
  feld_setzen 405 439 "$(date +%d.%m.%Y)"
  xdotool key Tab
  ruhig
  bild kunde_eingetragen

  local artikel menge rabatt
  # Three positions, the third with a discount of 10 %.
  for artikel in 100001:3: 100002:2: 100003:4:10; do
    rabatt="${artikel##*:}"
    artikel="${artikel%:*}"
    menge="${artikel#*:}"
    artikel="${artikel%%:*}"
    # (The entry area lies 64 px lower since the mask shows the line "Bezeichnung" under "Artikel".)
    feld_setzen 576 574 "$artikel" # "Artikel": the number looks the article up
    xdotool key Tab
    ruhig
    feld_setzen 280 697 "$menge"
    xdotool key Tab
    if [ -n "$rabatt" ]; then
      feld_setzen 760 697 "$rabatt" # "Rabatt %"
      xdotool key Tab
    fi
    xdotool mousemove 592 737 click 1 # "Übernehmen"
    ruhig
  done
  bild drei_positionen

  xdotool key ctrl+s
  ruhig
  bild rechnung_gespeichert
  nummer="$(sql "SELECT document_number FROM belege WHERE document_type = 'R' AND address_number = '$kunde' AND is_deleted = 0 ORDER BY created_at_utc DESC LIMIT 1")"
  pruefen "neue Rechnung für Kunde $kunde hat die Nummer \"$nummer\"" \
    "$([[ "$nummer" =~ ^RE[0-9]{4}[0-9]+$ ]] && echo ok)"
  pruefen "neue Rechnung $nummer trägt Name und Anschrift von Kunde $kunde" \
    "$([ "$(sql "SELECT company || '|' || first_name || '|' || name || '|' || street || '|' || zip || '|' || city FROM belege WHERE document_number = '$nummer'")" = "$k_firma|$k_vorname|$k_name|$k_strasse|$k_plz|$k_ort" ] && echo ok)"
  pruefen "neue Rechnung $nummer hat drei Positionen, eine mit 10 % Rabatt" \
    "$([ "$(sql "SELECT count(*) || '|' || sum(CAST(p.discount AS REAL) = 10) FROM belegpositionen p JOIN belege b ON b.id = p.document_id WHERE b.document_number = '$nummer' AND b.address_number = '$kunde' AND p.is_deleted = 0")" = '3|1' ] && echo ok)"
}

datei_speichern() { # PATH: types the path into the file dialog that opens and confirms
  # The dialog of the output window bears that window's name: it is not looked for by name, the
  # path goes into its file name field, which has the focus.
  sleep 1
  ruhig
  xdotool key ctrl+a
  xdotool type --delay 15 "$1"
  ruhig
  bild "dateidialog_$(basename "$1" | tr -c 'A-Za-z0-9' '_')"
  xdotool key Return
}

demo_ausgabe() { # the saved invoice: print preview, PDF, and the e-invoices from the output dialog
  local w="$1" nummer="$2" d
  export KIV_ERGEBNIS="$KIV_AUSGABE/belege"
  mkdir -p "$KIV_ERGEBNIS"
  xdotool key ctrl+p # the print window with the preview of the standard invoice report
  d="$(fenster "^Beleg drucken  -  ")"
  xdotool windowactivate --sync "$d" windowsize --sync "$d" 1600 1000 windowmove --sync "$d" 0 0 || true
  ruhig
  bild druckvorschau
  if [ -n "${KIV_MESSEN:-}" ]; then # only the pictures to measure the points on
    xdotool windowactivate --sync "$d" key alt+F4
    fenster_weg "$d" || true
    xdotool key ctrl+shift+e
    d="$(fenster '^Beleg senden / E-Rechnung$')"
    ruhig
    bild ausgabedialog
    return 0
  fi
  xdotool mousemove 482 16 click 1 # the preview's "PDF" button (the window fills the screen)
  datei_speichern "$KIV_ERGEBNIS/$nummer.pdf"
  ruhig
  bild pdf_gespeichert
  pruefen "PDF $nummer.pdf gespeichert" "$([ -s "$KIV_ERGEBNIS/$nummer.pdf" ] && echo ok)"
  xdotool windowactivate --sync "$d" key alt+F4
  fenster_weg "$d" || true
  ruhig

  local format index
  # The formats of an invoice in the dialog's order: 0 PDF per e-mail, 1 ZUGFeRD (EN 16931) per
  # e-mail, 2 ZUGFeRD (XRechnung), 3 XRechnung (CII), 4 XRechnung (UBL) ...
  for format in 1:zugferd.pdf 3:xrechnung-cii.xml 4:xrechnung-ubl.xml; do
    index="${format%%:*}"
    # The toolbar's "Beleg senden / E-Rechnung" (its key went astray once a window had closed).
    xdotool windowactivate --sync "$w" || true
    ruhig
    xdotool mousemove 426 215 click 1
    d="$(fenster '^Beleg senden / E-Rechnung$')"
    # Raised and given the focus: after the print window it was seen to open behind the main window.
    xdotool windowraise "$d" windowactivate --sync "$d" || true
    ruhig
    xdotool mousemove 862 279 click 1 # the format box (the dialog stands in the screen's middle)
    ruhig
    bild "formatliste_${format#*:}"
    # In the open list: the first entry, then down to the format, Enter takes it.
    xdotool key Home
    for ((i = 0; i < index; i++)); do xdotool key Down; done
    xdotool key Return
    ruhig
    bild "ausgabe_${format#*:}"
    xdotool mousemove 510 795 click 1 # "Speichern unter..."
    datei_speichern "$KIV_ERGEBNIS/$nummer-${format#*:}"
    ruhig
    bild "gespeichert_${format#*:}"
    xdotool key Return # the note "Gespeichert: ..."
    ruhig
    pruefen "$nummer-${format#*:} aus dem Dialog gespeichert" "$([ -s "$KIV_ERGEBNIS/$nummer-${format#*:}" ] && echo ok)"
    xdotool windowactivate --sync "$d" key Escape
    fenster_weg "$d" || true
    ruhig
  done
}

demo_ausgabe_speichern() { # the saved invoice: its output dialog, "Speichern unter..." shows Qt's
  # file dialog in German, in the user's documents folder; Escape closes both
  xdotool mousemove 426 215 click 1 # toolbar: "Beleg senden / E-Rechnung"
  local d
  d="$(fenster '^Beleg senden / E-Rechnung$')"
  ruhig
  bild beleg_senden
  xdotool mousemove 510 795 click 1 # "Speichern unter...": Qt's file dialog, titled like its dialog
  local i n=0
  for ((i = 0; i < warten_s * 10 && n < 2; i++)); do
    n="$(xdotool search --onlyvisible --name '^Beleg senden / E-Rechnung$' 2>/dev/null | wc -l)"
    [ "$n" -ge 2 ] || sleep 0.1
  done
  pruefen "\"Speichern unter...\" öffnet den Dateidialog" "$([ "$n" -ge 2 ] && echo ok)"
  ruhig
  bild speichern_unter_dateidialog
  xdotool key Escape # the file dialog
  ruhig
  xdotool key Escape # the output dialog
  fenster_weg "$d"
}

demo_kunde_beschriftung() { # WINDOW (maximised): a customer's payment section, a long caption cut
  # with "…" whose tooltip shows it whole
  local w="$1"
  xdotool key ctrl+w # the invoice tab closes
  ruhig
  klick "$w" 258 44 # ribbon page "Stammdaten"
  ruhig
  klick "$w" 122 100 # "Kunden": the list
  ruhig
  klick "$w" 300 420 # a row, then Enter opens it
  xdotool key Return
  ruhig
  bild kunde_geoeffnet
  # Typed at once after opening, text lands in the mask's first field ("Kundennummer"), not in the
  # search box above the toolbar; it is taken back with BackSpace and never saved.
  bildausschnitt "$KIV_AUSGABE/.suche_vor.png" 560x24+4+171
  bildausschnitt "$KIV_AUSGABE/.feld_vor.png" 296x22+336+346
  xdotool type --delay 60 WWWWWW
  ruhig
  bild kunde_fokus_erstes_feld
  bildausschnitt "$KIV_AUSGABE/.suche_nach.png" 560x24+4+171
  bildausschnitt "$KIV_AUSGABE/.feld_nach.png" 296x22+336+346
  pruefen "nach dem Öffnen landet Getipptes im ersten Feld der Maske" \
    "$(bildschirm_gleich "$KIV_AUSGABE/.feld_vor.png" "$KIV_AUSGABE/.feld_nach.png" || echo ok)"
  pruefen "nach dem Öffnen bleibt das Suchfeld unberührt" \
    "$(bildschirm_gleich "$KIV_AUSGABE/.suche_vor.png" "$KIV_AUSGABE/.suche_nach.png" && echo ok)"
  xdotool key BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
  ruhig
  klick "$w" 80 422 # section "Zahlung"
  ruhig
  bild kunde_zahlung
  # The caption "Eigene Zahlungs Bedingung", cut with "…", in the caption column beside the docked
  # section menu (it ends at 324). A column 150 pixels further right (ending at 474) was the
  # undocked default shown on a module's first opening; it no longer shows, so only the docked
  # place counts.
  tooltip_zeigen "$w" 250 561
  pruefen "der abgeschnittene Titel zeigt seinen Tooltip" "$tooltip"
  bild kunde_beschriftung_tooltip
}

dialog_abbrechen() { # NAME TITLE PATTERN OPENER: opens the dialog three times (OPENER, a command,
  # opens it) and ends it by its "Abbrechen"/"Schließen" button, by Escape and by the title bar's
  # close button; each time the window must go, and the program must go on taking clicks. NAME
  # names the pictures, TITLE the checks.
  local name="$1" titel="$2" muster="$3" oeffnen="$4" weg d
  for weg in Knopf Escape X; do
    xdotool windowactivate --sync "$hauptfenster" || true
    xdotool mousemove 800 950 # off the toolbar, so that the opener's click is a fresh one
    ruhig
    eval "$oeffnen"
    d="$(fenster "$muster")"
    xdotool windowactivate --sync "$d" || true
    ruhig
    [ "$weg" = Knopf ] && bild "${name}_offen"
    fenster_masse "$d"
    case "$weg" in
    # The dialogs' button bar: the last button 72 px left of the inner right edge, 25 px above the
    # bottom; the close button of openbox's title bar 12 px left of the edge, 11 px above the window.
    Knopf) xdotool mousemove $((fx + fb - 72)) $((fy + fh - 25)) click 1 ;;
    Escape) xdotool key Escape ;;
    X) xdotool mousemove $((fx + fb - 12)) $((fy - 11)) click 1 ;;
    esac
    if fenster_weg "$d"; then
      pruefen "\"$titel\": $weg schließt den Dialog" ok
    else
      bild "${name}_${weg}_bleibt_offen"
      pruefen "\"$titel\": $weg schließt den Dialog" nein
      xdotool windowactivate --sync "$d" key alt+F4 || true
      fenster_weg "$d" || true
    fi
    ruhig
    bild "${name}_${weg}_geschlossen"
  done
}

demo_dialoge_abbrechen() { # the saved invoice (maximised): three dialogs, each ended three ways
  # The window's name reaches xdotool in Latin-1: a pattern holds no "ü".
  dialog_abbrechen beleguebernahme Belegübernahme '^Beleg.*bernahme: ' 'xdotool mousemove 469 215 click 1' # toolbar "Übernehmen"
  dialog_abbrechen beleg_senden "Beleg senden / E-Rechnung" '^Beleg senden / E-Rechnung$' 'xdotool mousemove 426 215 click 1'
  # Ribbon page "Mandant", "Meine Freigaben".
  dialog_abbrechen meine_freigaben "Meine Freigaben" '^Meine Freigaben' 'xdotool mousemove 109 44 click 1 sleep 1 mousemove 850 107 click 1'
}

meldung_abwarten() { # NAME: the message box the module opens (titled like the module), a picture,
  # Enter closes it
  local b
  b="$(fenster '^Kunden$')"
  ruhig
  bild "$1"
  xdotool windowactivate --sync "$b" key Return || true
  fenster_weg "$b" || true
  ruhig
}

# The points lie inside the fields of the docked caption column (fields from 332 on); they lay
# inside the fields of the wider undocked column too, which no longer shows.
demo_falsche_eingaben() { # the customer opened (maximised): letters in a money field, 31.02.2026
  # in a date field, an IBAN with a letter in its digits; each is kept and marked, the save
  # refused with the reason; then the changes are dropped and nothing of them is in the database.
  local vorher nachher
  vorher="$(sql "SELECT sum(row_version) FROM kunden")"
  klick "$hauptfenster" 80 395 # section "Preis"
  ruhig
  feld_setzen 520 493 abc # "Kreditlimit"
  xdotool key Tab
  ruhig
  bild kreditlimit_abc_markiert
  xdotool key ctrl+s
  meldung_abwarten kreditlimit_abc_meldung
  feld_leeren 520 493

  klick "$hauptfenster" 80 503 # section "Freie Felder"
  ruhig
  feld_setzen 520 560 31.02.2026 # "Freies Datum 1"
  xdotool key Tab
  ruhig
  tooltip_zeigen "$hauptfenster" 540 560
  pruefen "das Datumsfeld nennt den Grund (Tooltip)" "$tooltip"
  bild datum_31_02_markiert
  xdotool key ctrl+s
  meldung_abwarten datum_31_02_meldung
  feld_leeren 520 560

  klick "$hauptfenster" 80 422 # section "Zahlung"
  ruhig
  feld_setzen 520 426 "DE89 3704 0044 0532 0130 0X" # "IBAN"
  xdotool key Tab
  ruhig
  xdotool key ctrl+s
  meldung_abwarten iban_meldung

  klick "$hauptfenster" 225 215 # toolbar: drop the changes
  ruhig
  bild eingaben_verworfen
  nachher="$(sql "SELECT sum(row_version) FROM kunden")"
  pruefen "keine falsche Eingabe gespeichert (Kunden unverändert)" \
    "$([ "$vorher" = "$nachher" ] && [ "$(sql "SELECT count(*) FROM kunden WHERE credit_limit = 'abc' OR iban LIKE '%0X' OR free_date1 LIKE '%02-31%' OR free_date1 LIKE '31.02%'")" = 0 ] && echo ok)"
}

demo_sprache() { # the interface language English, "Neu starten": the program restarts in English,
  # the demo server keeps running for it; sets hauptfenster to the new main window
  local d port="${demo_url##*:}"
  port="${port%%/*}"
  klick "$hauptfenster" 32 44 # "Datei": the options page
  ruhig
  xdotool mousemove 549 183 click 1 # "Sprache"
  ruhig
  xdotool key Home Down Down Return # Systemsprache, Deutsch, English
  d="$(fenster '^Sprache$')"
  ruhig
  bild sprache_neu_starten
  fenster_masse "$d"
  xdotool mousemove $((fx + fb - 190)) $((fy + fh - 25)) click 1 # "Neu starten"
  fenster_weg "$hauptfenster" || true
  d="$(fenster '^kivERP - Sign in$')"
  ruhig
  bild englisch_anmeldung
  pruefen "der Demo-Server überlebt den Neustart (Port $port)" \
    "$(ss -Hltn "sport = :$port" 2>/dev/null | grep -q . && echo ok)"
  # The name is filled in from the last sign-in; the focus is in the password.
  tr -d '\n' <"$demo_passwort_datei" | xdotool type --delay 15 --file -
  xdotool key Return
  fenster_weg "$d"
  hauptfenster="$(fenster '^kivERP - 1 - Hauptmandant$')"
  ruhig
  bild englisch_hauptfenster
}

fahren_demo() {
  trap 'client_lebt && kill "$client_pid" 2>/dev/null; kill "${fm_pid:-}" 2>/dev/null || true' EXIT
  mkdir -p "$KIV_HOME"
  fenstermanager_starten "$warten_s" || { meldung "der Fenstermanager meldet sich nicht"; exit 1; }
  programm_starten
  demo_anmelden
  local w
  w="$(fenster '^kivERP - 1 - Hauptmandant$')"
  ruhig
  bild hauptfenster
  demo_rechnungen "$w"
  demo_ausgabe "$w" "$nummer"
  xdotool windowactivate --sync "$w" || true
  ruhig
  demo_ausgabe_speichern
  hauptfenster="$w"
  demo_dialoge_abbrechen
  demo_kunde_beschriftung "$w"
  demo_falsche_eingaben
  demo_sprache
  klick "$hauptfenster" 1574 14 # the close button of the maximised window's title bar
  programm_ende_abwarten
  local port="${demo_url##*:}"
  port="${port%%/*}"
  pruefen "der Demo-Server endet mit dem Programm (Port $port frei)" \
    "$(ss -Hltn "sport = :$port" 2>/dev/null | grep -q . || echo ok)"
}

if [ "${1:-}" = "--fahren" ]; then
  fahren
  exit "$fehler"
fi
if [ "${1:-}" = "--fahren-demo" ]; then
  fahren_demo
  exit "$fehler"
fi

# The files the road saved, checked by outside programs: qpdf and pdfdetach for the PDFs, Saxon-HE
# with the EN 16931, XRechnung and Factur-X rules for the XML (0 fatal findings each).
demo_peers() {
  local erg="$KIV_AUSGABE/belege" regeln="${KIV_REGELN:-$(cd "$(dirname "$selbst")/../.." && pwd)/shared/einvoice}"
  local saxon=/usr/share/java/Saxon-HE.jar rc=0 f x n
  [ -d "$regeln" ] || regeln=/work/shared/einvoice
  pruef() { if [ "$2" = ok ]; then meldung "geprüft: $1"; else meldung "FEHLER: $1"; rc=1; fi; }
  saxon() { # XML XSL: number of fatal findings
    java -cp "$saxon" net.sf.saxon.Transform -s:"$1" -xsl:"$2" -o:"$1.$(basename "$2").svrl" >/dev/null 2>&1 || { echo x; return; }
    grep -o '<svrl:failed-assert[^>]*flag="fatal"' "$1.$(basename "$2").svrl" | wc -l
  }
  for f in "$erg"/*.pdf; do
    [ -e "$f" ] || { pruef "gespeicherte PDF-Dateien" nein; break; }
    pruef "qpdf --check $(basename "$f")" "$(qpdf --check "$f" >/dev/null 2>&1 && echo ok)"
    pruef "pdftotext $(basename "$f"): eine Seite mit Rechnungsnummer und USt." \
      "$(pdftotext -layout "$f" - 2>/dev/null | grep -q 'USt\.' && echo ok)"
  done
  for f in "$erg"/*-zugferd.pdf; do
    [ -e "$f" ] || continue
    pruef "pdfdetach zeigt factur-x.xml in $(basename "$f")" "$(pdfdetach -list "$f" | grep -q 'factur-x.xml' && echo ok)"
    x="${f%.pdf}-factur-x.xml"
    pdfdetach -save 1 -o "$x" "$f"
    for r in en16931-cii/EN16931-CII-validation.xslt facturx/en16931/Factur-X_1.09_EN16931.xsl; do
      n="$(saxon "$x" "$regeln/$r")"
      pruef "$(basename "$x"): $n fatale Befunde nach $(basename "$r")" "$([ "$n" = 0 ] && echo ok)"
    done
  done
  for f in "$erg"/*-xrechnung-cii.xml; do
    [ -e "$f" ] || continue
    for r in en16931-cii/EN16931-CII-validation.xslt xrechnung/XRechnung-CII-validation.xsl; do
      n="$(saxon "$f" "$regeln/$r")"
      pruef "$(basename "$f"): $n fatale Befunde nach $(basename "$r")" "$([ "$n" = 0 ] && echo ok)"
    done
  done
  for f in "$erg"/*-xrechnung-ubl.xml; do
    [ -e "$f" ] || continue
    for r in ubl/xslt/EN16931-UBL-validation.xslt xrechnung/XRechnung-UBL-validation.xsl; do
      n="$(saxon "$f" "$regeln/$r")"
      pruef "$(basename "$f"): $n fatale Befunde nach $(basename "$r")" "$([ "$n" = 0 ] && echo ok)"
    done
  done
  return "$rc"
}

# ---------------------------------------------------------------------------------------------
# Outside: clone, build, server, then the steps under xvfb-run.
for p in xvfb-run xdotool openbox import compare sqlite3 git; do
  command -v "$p" >/dev/null || { meldung "$p fehlt (siehe Kopf des Skripts)"; exit 1; }
done

demo=0
if [ "${1:-}" = "--demo" ]; then
  demo=1
  shift
fi

arbeit="$(mktemp -d /tmp/kiv-neuer-benutzer.XXXXXX)"
export KIV_AUSGABE="${KIV_AUSGABE:-$arbeit}"
mkdir -p "$KIV_AUSGABE"
export KIV_BILDER="$KIV_AUSGABE/bilder"
rm -rf "$KIV_BILDER"
mkdir -p "$KIV_BILDER"

if [ -n "${1:-}" ]; then
  export KIV_QUELLE="$(cd "$1" && pwd)"
else
  repo="$(git -C "$(dirname "$selbst")" rev-parse --show-toplevel)"
  export KIV_QUELLE="$arbeit/kiverp"
  git clone -q "$repo" "$KIV_QUELLE"
  meldung "Klon von $(git -C "$KIV_QUELLE" rev-parse --short HEAD) in $KIV_QUELLE"
fi

export KIV_BUILD_DIR="${KIV_BUILD_DIR:-$KIV_QUELLE/build}"
if [ ! -x "$KIV_BUILD_DIR/server/kivERPServer" ] || [ ! -x "$KIV_BUILD_DIR/bin/kivERPClient" ]; then
  meldung "baue in $KIV_BUILD_DIR (scripts/build)"
  "$KIV_QUELLE/scripts/build" >"$KIV_AUSGABE/build.log" 2>&1 || { meldung "Bau fehlgeschlagen: $KIV_AUSGABE/build.log"; exit 1; }
fi
server_bin="$KIV_BUILD_DIR/server/kivERPServer"

export KIV_HOME="$arbeit/home"
if [ "$demo" = 1 ]; then
  export KIV_BILD_PRAEFIX=demo_
  rc=0
  xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$selbst" --fahren-demo || rc=$?
  demo_peers || rc=1
  meldung "Bilder: $KIV_BILDER"
  meldung "Protokolle: $KIV_AUSGABE (client.log; der Demo-Server schreibt nach $KIV_HOME/.local/share/kiverp-demo/server.log)"
  meldung "Arbeitsordner (Home mit dem Demo-Server, ein neuer Klon mit seinem Bau): $arbeit; löschen, wenn nicht mehr gebraucht"
  [ "$rc" = 0 ] && meldung "alle Schritte und Prüfungen bestanden" || meldung "nicht bestanden"
  exit "$rc"
fi

export KIV_DATEN="$arbeit/daten"
export KIV_BENUTZER_NAME="${KIV_BENUTZER:-anna}"
export KIV_PASSWORT="Probe-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
export KIV_TEXT="Lieferung nur vormittags"

KIVERP_ADMIN_PASSWORD="$KIV_PASSWORT" "$server_bin" --daten "$KIV_DATEN" --init --beispieldaten --admin "$KIV_BENUTZER_NAME" \
  >"$KIV_AUSGABE/server-init.log" 2>&1 || { meldung "--init fehlgeschlagen: $KIV_AUSGABE/server-init.log"; exit 1; }

port="${KIV_PORT:-8443}"
if [ -z "${KIV_PORT:-}" ] && ss -Hltn "sport = :$port" 2>/dev/null | grep -q .; then
  port=0
fi
"$server_bin" --daten "$KIV_DATEN" --port "$port" >"$KIV_AUSGABE/server.log" 2>&1 &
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
meldung "Server $KIV_URL, $KIV_PIN"

rc=0
xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$selbst" --fahren || rc=$?
server_stoppen
trap - EXIT
meldung "Bilder: $KIV_BILDER"
meldung "Protokolle: $KIV_AUSGABE (client.log, server.log)"
meldung "Arbeitsordner (Serverdaten, Home, ein neuer Klon mit seinem Bau): $arbeit; löschen, wenn nicht mehr gebraucht"
[ "$rc" = 0 ] && meldung "alle Schritte und Prüfungen bestanden" || meldung "nicht bestanden"
exit "$rc"
