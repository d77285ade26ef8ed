#!/usr/bin/env bash
# The rich-text road: a user edits a ticket's HTML description in the real program on a virtual
# screen (Xvfb, openbox as window manager, xdotool as the hand) against a fresh kivERPServer, and
# a picture is taken of every step.
#
#   richtext-strasse.sh <kivERPServer> <kivERPClient> <picture folder>
#
#  1. The server is set up (--init, an administrator whose password travels only through the
#     environment) with one ticket whose description is HTML, and a mask design of the ticket
#     module that shows the description as an HTML text field (a memo with the "html" option, as
#     an administrator would set it in the designer); then it is started on a free port.
#  2. First start (light theme): sign-in, the ticket list (--oeffne=ticket), the ticket opened
#     with Enter: the description shows its HTML preview. "..." opens the rich-text dialog. In
#     the description's paragraph written in capitals (text-transform) the user types an "e"
#     with a combining accent and a thumb with a skin tone, selects each with Shift+Left (the
#     copy, read back with xclip, must be the whole character), steps left over it and types a
#     mark, takes it back with Backspace and types it again, applies and saves: the row must hold
#     the marks, the two characters once and no stray part of one. The dialog opened again, the user selects everything
#     and types two paragraphs, the word "fett" in bold (Strg+B before and after it), a bullet list from the toolbar, a link on the word "Verweis" (the toolbar's link
#     button, the address typed into the prompt, Enter), and applies with Strg+S. Strg+S saves the
#     mask. The server's row is checked: the export HTML with both paragraphs, the bold word, the
#     list and the link, and no editor marker (data-kiv-editor-...).
#  3. Second start: a fresh sign-in shows the same preview (the preview area compared with the
#     first start's, pixel by pixel).
#  4. Third start in the dark theme: the dialog once more, closed with Esc (nothing changed, so no
#     question); the row is unchanged.
# It ends with 0 when every step came through and every check held, else with 1; the pictures
# (NN_name.png), the logs and the stored HTML lie in the picture folder.
#
# Finding widgets: xdotool sees no widget tree. Windows are found by their names, the main window
# is moved to the screen's top left corner and sized 1600x1000, the dialog stands where the window
# manager centres it; the few clicks go to points measured once on a picture, relative to their
# window (xdotool mousemove --window). Every wait is for a condition with a generous deadline
# (KIV_WARTEN seconds, default 120): a window, a calm screen, a row of the database.
set -euo pipefail

selbst="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
. "$(dirname "$selbst")/../../../tools/fenstermanager.sh"
warten_s="${KIV_WARTEN:-120}"

meldung() { printf '%s\n' "richtext-strasse: $*" >&2; }

# ---------------------------------------------------------------------------------------------
# Under xvfb-run: the window manager, the program and the steps.
if [ "${1:-}" = "--fahren" ]; then
  fehler=0
  schritt_nr="$(cat "$KIV_BILDER/.nummer" 2>/dev/null || echo 0)"

  bild() { # NAME: the whole screen as NN_NAME.png
    schritt_nr=$((schritt_nr + 1))
    echo "$schritt_nr" >"$KIV_BILDER/.nummer"
    local datei
    datei="$(printf '%s/%02d_%s.png' "$KIV_BILDER" "$schritt_nr" "$1")"
    import -silent -window root "$datei"
    meldung "Bild $(basename "$datei")"
  }
  client_lebt() { [ -n "${client_pid:-}" ] && kill -0 "$client_pid" 2>/dev/null; }
  abbruch() { # TEXT: a picture of the screen and the end of the run
    bild "abbruch"
    meldung "FEHLER: $1"
    client_lebt || meldung "das Programm läuft nicht mehr (Protokoll: $KIV_AUSGABE/client-$KIV_LAUF.log)"
    exit 1
  }
  pruefen() { # TEXT RESULT(ok or anything else)
    if [ "$2" = ok ]; then meldung "geprüft: $1"; else meldung "FEHLER: $1"; fehler=1; fi
  }
  fenster() { # NAME-PATTERN: waits until a visible window of that name exists, prints its id
    local id="" ende=$((SECONDS + warten_s))
    while [ -z "$id" ] && [ "$SECONDS" -lt "$ende" ]; do
      # --sync waits in short rounds: one long search was seen to miss a window that came later.
      id="$(timeout 3 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)"
      client_lebt || break
    done
    [ -n "$id" ] || abbruch "kein Fenster \"$1\" nach $warten_s s"
    printf '%s\n' "$id"
  }
  fenster_weg() { # ID: waits until the window is gone or hidden
    local ende=$((SECONDS + warten_s))
    while [ "$SECONDS" -lt "$ende" ]; do
      xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
      sleep 0.1
    done
    abbruch "Fenster $1 bleibt offen"
  }
  ruhig() { # waits until two pictures of the screen in a row differ in at most a text cursor
    # (80 pixels). The pictures are raw RGB bytes and cmp lists their differing bytes, at most
    # 241 of them read: encoding, decoding and comparing two whole-screen PNGs with ImageMagick at
    # every step took seconds on a loaded machine and let the road run past its time.
    local a="$KIV_AUSGABE/.ruhig_a.rgb" b="$KIV_AUSGABE/.ruhig_b.rgb" n ende=$((SECONDS + warten_s))
    import -silent -window root -depth 8 "rgb:$a"
    while [ "$SECONDS" -lt "$ende" ]; do
      sleep 0.3
      import -silent -window root -depth 8 "rgb:$b"
      if [ -s "$b" ] && [ "$(stat -c %s "$a")" = "$(stat -c %s "$b")" ]; then
        # pixels (three bytes each) with a differing byte; more than 240 bytes are more than 80
        n="$(cmp -l "$a" "$b" 2>/dev/null | head -n 241 |
          awk '{ p = int(($1 - 1) / 3); if (NR == 1 || p != l) { c++; l = p } } END { print (NR > 240 ? 81 : c + 0) }' || true)"
        if [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -le 80 ]; then
          return 0
        fi
      fi
      mv "$b" "$a"
    done
    meldung "der Bildschirm kommt nicht zur Ruhe"
  }
  sql() { sqlite3 -batch -noheader "$KIV_DATEN/kiverp.db" "$1"; }
  beschreibung() { sql "SELECT description FROM ticket WHERE id = 'rt-ticket-1'"; }
  klick() { xdotool mousemove --window "$1" "$2" "$3" click 1; } # WINDOW X Y
  tippen() { xdotool type --delay 40 "$1"; }
  tasten_fest() { # TEXT: each character of TEXT that the keymap lacks gets a spare keycode for good
    /usr/bin/python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
x.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
x.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit("no X display")
lo, hi, per = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
x.XDisplayKeycodes(d, ctypes.byref(lo), ctypes.byref(hi))
n = hi.value - lo.value + 1
m = x.XGetKeyboardMapping(d, lo.value, n, ctypes.byref(per))
syms = {m[i] for i in range(n * per.value)}
free = [lo.value + k for k in range(n) if not any(m[k * per.value + j] for j in range(per.value))]
for ch in sys.argv[1]:
    ks = ord(ch) if ord(ch) < 0x100 else 0x1000000 | ord(ch)
    if ks in syms:
        continue
    if not free:
        sys.exit("no spare keycode")
    x.XChangeKeyboardMapping(d, free.pop(), 2, (ctypes.c_ulong * 2)(ks, ks), 1)
    syms.add(ks)
x.XSync(d, 0)
x.XCloseDisplay(d)
PY
  }

  trap 'client_lebt && kill "$client_pid" 2>/dev/null; kill "${fm_pid:-}" 2>/dev/null || true' EXIT
  fenstermanager_starten "$warten_s" --sm-disable || { meldung "der Fenstermanager meldet sich nicht"; exit 1; }
  # The characters outside the keymap that the steps type keep keycodes of their own for the whole
  # run (openbox holds the display, so the server keeps them). xdotool would map each onto a spare
  # key for its press alone and take it back after its delay; a program that reads the new keymap
  # only after that, as on a loaded machine, loses the character (a skin tone, at a load of 30).
  tasten_fest "$(printf '\xcc\x81\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd')" || { meldung "keine freie Taste für die Zeichen"; exit 1; }

  mkdir -p "$KIV_HOME"
  (exec env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u LC_ALL HOME="$KIV_HOME" \
    LANG=de_DE.UTF-8 KIVERP_SERVER_URL="$KIV_URL" KIVERP_SERVER_PIN="$KIV_PIN" \
    "$KIV_CLIENT" --theme="$KIV_THEMA" --oeffne=ticket --no-update >>"$KIV_AUSGABE/client-$KIV_LAUF.log" 2>&1) &
  client_pid=$!

  d="$(fenster '^kivERP - Anmeldung$')"
  ruhig
  tippen "$KIV_BENUTZER_NAME"
  xdotool key Tab
  tippen "$KIV_PASSWORT"
  xdotool key Return
  fenster_weg "$d"

  w="$(fenster '^kivERP - 1 - ')"
  xdotool windowmove --sync "$w" 0 0 windowsize --sync "$w" 1600 1000 || true
  ruhig
  bild "${KIV_LAUF}_ticketliste"
  klick "$w" 300 "$KIV_ZEILE_Y" # the only row of the list
  xdotool key Return
  ende=$((SECONDS + warten_s))
  until [ "$(sql "SELECT count(*) FROM kiv_locks WHERE modul = 'ticket'")" = 1 ]; do
    [ "$SECONDS" -lt "$ende" ] || abbruch "der Ticket-Satz öffnet sich nicht (keine Sperre auf dem Server)"
    sleep 0.2
  done
  ruhig
  bild "${KIV_LAUF}_vorschau"
  import -silent -window root -crop "$KIV_VORSCHAU" +repage "$KIV_AUSGABE/vorschau-$KIV_LAUF.png"

  case "$KIV_LAUF" in
  bearbeiten)
    klick "$w" "$KIV_PUNKTE_X" "$KIV_PUNKTE_Y" # the text field's "..." button
    t="$(fenster '^Text bearbeiten: Beschreibung$')"
    ruhig
    bild dialog_geoeffnet
    # Characters of more than one code point in the paragraph written in capitals: "e" with a
    # combining acute (typed as two keys), then a thumb with a skin tone (two code points of
    # two UTF-16 units each). Shift+Left must select each as one character (the copy read back
    # with xclip), Left step over it (a mark typed there shows where the caret stood) and
    # Backspace take it whole; each is typed once more and kept, so the saved row tells whether
    # every key arrived.
    akut="$(printf '\xcc\x81')" daumen="$(printf '\xf0\x9f\x91\x8d')" hautton="$(printf '\xf0\x9f\x8f\xbd')"
    # The characters outside the keymap have keys of their own (tasten_fest above); one at a time.
    zeichen() { xdotool type --delay 400 "$1"; }
    kopie_links() { # EXPECTED NAME: Shift+Left, copy, the clipboard's text compared (the copy
      # is the text as shown, here in capitals: the case is not compared)
      local kopie
      xdotool key shift+Left ctrl+c
      sleep 0.5
      kopie="$(xclip -o -selection clipboard 2>/dev/null || true)"
      bild "$2"
      pruefen "Umschalt+Links wählt ein Zeichen ($(printf '%s' "$kopie" | od -An -tx1 | tr -s ' '), erwartet$(printf '%s' "$1" | od -An -tx1 | tr -s ' '))" \
        "$([ "${kopie,,}" = "${1,,}" ] && echo ok)"
      xdotool key End
    }
    # Right of the second paragraph's text (the caret at its end); the dialog stands where the
    # window manager centres it, so the point is one of the screen.
    xdotool mousemove "$KIV_ZEILE2_X" "$KIV_ZEILE2_Y" click 1
    ruhig
    tippen " Cafe"
    zeichen "$akut"
    ruhig
    bild versalien_kombiniert
    kopie_links "e$akut" versalien_auswahl
    xdotool key Left
    ruhig
    bild versalien_links
    tippen "-"
    ruhig
    bild versalien_strich
    xdotool key End BackSpace
    ruhig
    bild versalien_ruecktaste
    tippen "e"
    zeichen "$akut"
    tippen " "
    zeichen "$daumen"
    zeichen "$hautton"
    ruhig
    bild emoji_hautton
    kopie_links "$daumen$hautton" emoji_auswahl
    xdotool key Left
    ruhig
    bild emoji_links
    tippen "+"
    xdotool key End BackSpace
    ruhig
    bild emoji_ruecktaste
    zeichen "$daumen"
    zeichen "$hautton"
    ruhig
    bild emoji_behalten
    xdotool key ctrl+s # applies and closes the dialog
    fenster_weg "$t"
    ruhig
    vorher="$(beschreibung)"
    xdotool key ctrl+s # saves the mask
    ende=$((SECONDS + warten_s))
    until [ "$(beschreibung)" != "$vorher" ]; do
      [ "$SECONDS" -lt "$ende" ] || abbruch "die Maske speichert die Zeichen nicht"
      sleep 0.2
    done
    beschreibung >"$KIV_AUSGABE/beschreibung-zeichen.html"
    ruhig
    bild zeichen_gespeichert
    klick "$w" "$KIV_PUNKTE_X" "$KIV_PUNKTE_Y"
    t="$(fenster '^Text bearbeiten: Beschreibung$')"
    ruhig
    bild dialog_wieder_geoeffnet
    # A click into the text, as a user starts: the editor has the keys whether or not the
    # dialog's focus timer has fired yet on a busy machine.
    klick "$t" 600 450
    xdotool key ctrl+a
    tippen "Erster Absatz mit "
    xdotool key ctrl+b
    tippen "fett"
    xdotool key ctrl+b
    tippen " und Verweis."
    xdotool key Return
    tippen "Zweiter Absatz."
    xdotool key Return
    tippen "Punkt eins"
    ruhig
    bild zwei_absaetze_fett
    klick "$t" "$KIV_AUFZAEHLUNG_X" "$KIV_BAND3_Y" # toolbar: "Aufzählung" on the caret's paragraph
    ruhig
    bild aufzaehlung
    # "Verweis" selected with the keys: to the first paragraph's end, one step back over the
    # full stop, then the word.
    xdotool key ctrl+Home End Left ctrl+shift+Left
    klick "$t" "$KIV_LINK_X" "$KIV_BAND3_Y" # toolbar: "Link setzen / entfernen"
    l="$(fenster '^Link$')"
    ruhig
    bild link_abfrage
    xdotool key ctrl+a
    tippen "https://kiv.example/hilfe"
    xdotool key Return
    fenster_weg "$l"
    ruhig
    bild link_gesetzt
    xdotool key ctrl+s
    fenster_weg "$t"
    ruhig
    bild vorschau_uebernommen
    vorher="$(beschreibung)"
    xdotool key ctrl+s # saves the mask
    ende=$((SECONDS + warten_s))
    until [ "$(beschreibung)" != "$vorher" ]; do
      [ "$SECONDS" -lt "$ende" ] || abbruch "die Maske speichert die Beschreibung nicht"
      sleep 0.2
    done
    ruhig
    bild gespeichert
    import -silent -window root -crop "$KIV_VORSCHAU" +repage "$KIV_AUSGABE/vorschau-gespeichert.png"
    ;;
  dunkel)
    klick "$w" "$KIV_PUNKTE_X" "$KIV_PUNKTE_Y"
    t="$(fenster '^Text bearbeiten: Beschreibung$')"
    ruhig
    bild dialog_dunkel
    xdotool key Escape # nothing changed: closes without a question
    fenster_weg "$t"
    ruhig
    bild dialog_dunkel_geschlossen
    ;;
  esac

  xdotool key alt+F4 # closes the program
  ende=$((SECONDS + warten_s))
  while client_lebt && [ "$SECONDS" -lt "$ende" ]; do
    # A question about unsaved changes would be a fault of the run: it shows in the picture.
    sleep 0.2
  done
  if client_lebt; then
    bild "${KIV_LAUF}_endet_nicht"
    meldung "FEHLER: das Programm endet nicht nach dem Schließen"
    kill "$client_pid" 2>/dev/null || true
    fehler=1
  fi
  wait "$client_pid" 2>/dev/null || true
  client_pid=
  exit "$fehler"
fi

# ---------------------------------------------------------------------------------------------
# Outside: the server, then the three starts, then the checks.
if [ $# -ne 3 ]; then
  echo "usage: $0 <kivERPServer> <kivERPClient> <picture folder>" >&2
  exit 2
fi
for p in xvfb-run xdotool openbox xprop xwininfo import compare sqlite3 python3 xclip; do
  command -v "$p" >/dev/null || { meldung "$p fehlt"; exit 1; }
done
server_bin="$1"
export KIV_CLIENT="$2"
export KIV_BILDER="$3"
rm -rf "$KIV_BILDER"
mkdir -p "$KIV_BILDER"
export KIV_AUSGABE="$KIV_BILDER"
arbeit="$(mktemp -d "${TMPDIR:-/tmp}/kiv-richtext-strasse.XXXXXX")"
export KIV_DATEN="$arbeit/daten"
export KIV_BENUTZER_NAME=anna
export KIV_PASSWORT="Probe-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"

# Points measured on a picture of the 1600x1000 main window and of the dialog (1100x760).
export KIV_ZEILE_Y=405 KIV_PUNKTE_X=861 KIV_PUNKTE_Y=424 KIV_VORSCHAU=540x250+292+412
export KIV_BAND3_Y=90 KIV_AUFZAEHLUNG_X=175 KIV_LINK_X=652 KIV_ZEILE2_X=700 KIV_ZEILE2_Y=297

server_pid=
aufraeumen() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid"
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$arbeit"
}
trap aufraeumen EXIT

KIVERP_ADMIN_PASSWORD="$KIV_PASSWORT" "$server_bin" --daten "$KIV_DATEN" --init --admin "$KIV_BENUTZER_NAME" \
  >"$KIV_AUSGABE/server-init.log" 2>&1 || { meldung "--init fehlgeschlagen: $KIV_AUSGABE/server-init.log"; exit 1; }

# The ticket and the mask design, written before the server starts.
/usr/bin/python3 - "$KIV_DATEN/kiverp.db" <<'PY'
import json, sqlite3, sys, uuid
db = sqlite3.connect(sys.argv[1])
mandant = db.execute("SELECT default_tenant_id FROM kiv_users WHERE login = 'anna'").fetchone()[0]
jetzt = "2026-01-05T09:00:00.000Z"
db.execute(
    "INSERT INTO ticket (id, tenant_id, row_version, is_deleted, created_at_utc, created_by, updated_at_utc, updated_by,"
    " ticket_number, subject, status_code, group_code, owner_login, source_code, description, last_activity_at_utc)"
    " VALUES ('rt-ticket-1', ?, 1, 0, ?, 'anna', ?, 'anna', 'T00001', 'Drucker druckt nicht', 'neu', '', 'anna', 'email', ?, ?)",
    (mandant, jetzt, jetzt, "<p>Der Drucker im <b>zweiten Stock</b> druckt nicht.</p>"
     "<p style=\"text-transform:uppercase\">laut Hausmeister</p>", jetzt))
raum = uuid.UUID("6f1c3b7e-2d4a-4e8b-9a51-0c7d2e9f4b13")
def objekt(name, ct, x, y, w, h, **weiter):
    o = {"key": str(uuid.uuid5(raum, "ticket/" + name)), "ct": ct, "field": "", "caption": "", "options": "",
         "x": float(x), "y": float(y), "w": float(w), "h": float(h), "tabstop": True, "anchor": "none", "align": "left",
         "dec": -1, "parent": "", "sektion": ""}
    o.update(weiter)
    return o
felder = [
    objekt("kopfzeile", "kopfzeile", 0, 0, 600, 32, options="ticket_number|subject", anchor="top"),
    objekt("ticket_number", "edit", 170, 16, 300, 26, field="ticket_number", caption="Ticket-Nr.", lw=110.0, tab=1, readonly=True),
    objekt("subject", "edit", 170, 50, 700, 26, field="subject", caption="Betreff", lw=110.0, tab=2),
    objekt("description", "memo", 170, 84, 700, 260, field="description", caption="Beschreibung", lw=110.0, tab=3,
           options="html"),
]
design = json.dumps({"version": 6, "fields": felder})
kennung = str(uuid.uuid5(raum, "design/ticket"))
db.execute("INSERT INTO kiv_designs (id, tenant_id, modul, nummer, bezeichnung, json, freigegeben, created_at_utc, created_by)"
           " VALUES (?, ?, 'ticket', 1, 'Tickets mit HTML-Beschreibung', ?, 1, ?, 'anna')", (kennung, mandant, design, jetzt))
db.execute("INSERT INTO kiv_design_state (tenant_id, modul, aktiv_id, standard_id) VALUES (?, 'ticket', ?, ?)"
           " ON CONFLICT(tenant_id, modul) DO UPDATE SET aktiv_id = excluded.aktiv_id, standard_id = excluded.standard_id",
           (mandant, kennung, kennung))
db.execute("INSERT INTO kiv_design_stamp (tenant_id, stand) VALUES (?, 1) ON CONFLICT(tenant_id) DO UPDATE SET stand = stand + 1",
           (mandant,))
db.commit()
PY

"$server_bin" --daten "$KIV_DATEN" --port 0 >"$KIV_AUSGABE/server.log" 2>&1 &
server_pid=$!
ende=$((SECONDS + warten_s))
until grep -q '^Bereit: ' "$KIV_AUSGABE/server.log"; do
  kill -0 "$server_pid" 2>/dev/null || { meldung "der Server endete: $KIV_AUSGABE/server.log"; exit 1; }
  [ "$SECONDS" -lt "$ende" ] || { meldung "der Server meldet sich nicht"; exit 1; }
  sleep 0.1
done
export KIV_PIN="$(sed -n 's/^Pin: //p' "$KIV_AUSGABE/server.log" | head -n 1)"
export KIV_URL="$(sed -n 's/^Bereit: //p' "$KIV_AUSGABE/server.log" | head -n 1)"
[ -n "$KIV_PIN" ] && [ -n "$KIV_URL" ] || { meldung "der Server nennt keinen Pin oder keine Adresse"; exit 1; }

rc=0
lauf() { # NAME THEME: one start of the program with a fresh home
  export KIV_LAUF="$1" KIV_THEMA="$2" KIV_HOME="$arbeit/home-$1"
  xvfb-run -a ${KIV_XVFB_NUMMER:+-n "$KIV_XVFB_NUMMER"} -s "-screen 0 1600x1000x24 -noreset" "$selbst" --fahren || { meldung "Lauf $1 nicht bestanden"; rc=1; }
}
sql() { sqlite3 -batch -noheader "$KIV_DATEN/kiverp.db" "$1"; }
pruefen() {
  if [ "$2" = ok ]; then meldung "geprüft: $1"; else meldung "FEHLER: $1"; rc=1; fi
}

lauf bearbeiten hell
/usr/bin/python3 - "$KIV_AUSGABE/beschreibung-zeichen.html" >"$KIV_AUSGABE/zeichen-pruefung.txt" <<'PY' || rc=1
# After the steps with the composed characters: the capitals paragraph holds its text with the
# marks typed where Left stopped, nothing left of the characters Backspace took (a stray accent
# or thumb would show), and the two characters typed again at the end.
import sys
from html.parser import HTMLParser
text = open(sys.argv[1], encoding="utf-8").read()
class Leser(HTMLParser):
    def __init__(self):
        super().__init__()
        self.tiefe, self.stil, self.absaetze = 0, None, []
    def handle_starttag(self, tag, attrs):
        if tag == "p":
            self.stil = (dict(attrs).get("style") or "").replace(" ", "").lower()
            self.absaetze.append([self.stil, ""])
    def handle_data(self, data):
        if self.absaetze:
            self.absaetze[-1][1] += data
l = Leser()
l.feed(text)
gross = [t for s, t in l.absaetze if "text-transform:uppercase" in s]
fehler = []
if len(gross) != 1:
    fehler.append("capitals paragraph not found once: %r" % (l.absaetze,))
else:
    # The data after the paragraph's end tag (the row's line end) counts to it here: stripped.
    t = gross[0].replace("\u00a0", " ").rstrip()
    if t != "laut Hausmeister Caf-e\u0301 +\U0001f44d\U0001f3fd":
        fehler.append("capitals paragraph holds %r" % gross[0])
print("\n".join(fehler) or "ok")
sys.exit(1 if fehler else 0)
PY
pruefen "Pfeil links und Rücktaste nehmen zusammengesetzte Zeichen ganz ($(tr '\n' ' ' <"$KIV_AUSGABE/zeichen-pruefung.txt"))" \
  "$([ "$(cat "$KIV_AUSGABE/zeichen-pruefung.txt")" = ok ] && echo ok)"
sql "SELECT description FROM ticket WHERE id = 'rt-ticket-1'" >"$KIV_AUSGABE/beschreibung.html"
/usr/bin/python3 - "$KIV_AUSGABE/beschreibung.html" >"$KIV_AUSGABE/beschreibung-pruefung.txt" <<'PY' || rc=1
# The stored text read by an HTML parser: what the user did must be there as elements.
import sys
from html.parser import HTMLParser
text = open(sys.argv[1], encoding="utf-8").read()
class Leser(HTMLParser):
    def __init__(self):
        super().__init__()
        self.offen, self.gefunden, self.marker = [], [], []
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.marker += [k for k in a if k.startswith("data-kiv-editor-")]
        stil = (a.get("style") or "").replace(" ", "").lower()
        # The weight an element sets (None: it sets none); the innermost one that sets it counts.
        fett = None
        if tag in ("b", "strong") or any("font-weight:" + w in stil for w in ("bold", "600", "700", "800", "900")):
            fett = True
        elif any("font-weight:" + w in stil for w in ("normal", "400", "lighter")):
            fett = False
        self.offen.append((tag, a, fett))
    def handle_endtag(self, tag):
        for i in range(len(self.offen) - 1, -1, -1):
            if self.offen[i][0] == tag:
                del self.offen[i:]
                break
    def handle_data(self, data):
        if data.strip():
            gewicht = [f for _, _, f in self.offen if f is not None]
            self.gefunden.append((data, [t for t, _, _ in self.offen], bool(gewicht and gewicht[-1]),
                                  [a.get("href") for t, a, _ in self.offen if t == "a"]))
l = Leser()
l.feed(text)
fehler = []
def stelle(wort):
    return next(((d, t, f, h) for d, t, f, h in l.gefunden if wort in d), None)
if l.marker:
    fehler.append("editor markers left: %s" % l.marker)
s = stelle("fett")
if not s or not s[2] or s[0].strip() != "fett":
    fehler.append("'fett' is not a bold word of its own: %r" % (s,))
for w in ("Erster Absatz mit", "Zweiter Absatz."):
    s = stelle(w)
    if not s or "p" not in s[1] or s[2]:
        fehler.append("%r is not a plain paragraph: %r" % (w, s))
s = stelle("Verweis")
if not s or s[3] != ["https://kiv.example/hilfe"] or s[0] != "Verweis":
    fehler.append("'Verweis' is not linked: %r" % (s,))
s = stelle("Punkt eins")
if not s or "li" not in s[1] or "ul" not in s[1]:
    fehler.append("'Punkt eins' is not a bullet item: %r" % (s,))
if stelle("zweiten Stock"):
    fehler.append("the old text is still there")
print("\n".join(fehler) or "ok")
sys.exit(1 if fehler else 0)
PY
pruefen "die Zeile des Servers hält das exportierte HTML ($(tr '\n' ' ' <"$KIV_AUSGABE/beschreibung-pruefung.txt"))" \
  "$([ "$(cat "$KIV_AUSGABE/beschreibung-pruefung.txt")" = ok ] && echo ok)"
pruefen "keine Sperre nach dem Schließen" "$([ "$(sql "SELECT count(*) FROM kiv_locks")" = 0 ] && echo ok)"

lauf neu_angemeldet hell
# The preview after a fresh sign-in is the one the first start showed after saving, and not the
# one it showed before the edit.
gleich() { # A B: number of pixels that differ
  local n
  n="$(compare -metric AE "$1" "$2" null: 2>&1 || true)"
  printf '%s\n' "${n%% *}"
}
n_neu="$(gleich "$KIV_AUSGABE/vorschau-gespeichert.png" "$KIV_AUSGABE/vorschau-neu_angemeldet.png")"
n_alt="$(gleich "$KIV_AUSGABE/vorschau-bearbeiten.png" "$KIV_AUSGABE/vorschau-neu_angemeldet.png")"
pruefen "die neue Anmeldung zeigt dieselbe Vorschau ($n_neu Pixel anders; zur alten $n_alt)" \
  "$([[ "$n_neu" =~ ^[0-9]+$ && "$n_alt" =~ ^[0-9]+$ ]] && [ "$n_neu" -le 40 ] && [ "$n_alt" -gt 1000 ] && echo ok)"

gespeichert="$(cat "$KIV_AUSGABE/beschreibung.html")"
lauf dunkel dunkel
pruefen "Esc ohne Änderung lässt die Zeile, wie sie war" \
  "$([ "$(sql "SELECT description FROM ticket WHERE id = 'rt-ticket-1'")" = "$gespeichert" ] && echo ok)"

kill -TERM "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=
rm -f "$KIV_BILDER/.nummer" "$KIV_AUSGABE/.ruhig_a.rgb" "$KIV_AUSGABE/.ruhig_b.rgb"
[ "$rc" = 0 ] && meldung "alle Schritte und Prüfungen bestanden" || meldung "nicht bestanden"
exit "$rc"
