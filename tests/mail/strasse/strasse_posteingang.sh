#!/usr/bin/env bash
# The road from the ribbon to a sent reply, the way a user goes it, on a virtual screen with a
# picture of every step.
#
#   strasse_posteingang.sh SERVER CLIENT BILDER
#
# SERVER and CLIENT are the built kivERPServer and kivERPClient, BILDER the folder for the pictures
# (NN_name.png, emptied first). The script
#   1. sets up a server with demo data (--init --beispieldaten), takes a demo customer's address
#      and lets Python's e-mail package write that customer's mail (HTML with two inline PNGs of
#      distinct colours, a PDF and an XLSX attachment) into the Maildir of a dovecot on loopback
#      (IMAPS with a certificate of its own, its pin stored for the mailbox),
#   2. starts an aiosmtpd sink and stores the mailbox "Kundendienst", a relay to the sink and the
#      template "eingang" in the tenant, then starts the server,
#   3. under xvfb-run (openbox as window manager) starts the client with a fresh HOME, the
#      server's address and pin in the environment and a desktop opener of its own first in PATH
#      (it keeps a copy of every file it is handed, with the file's mode), and drives it with
#      xdotool: sign-in, the ribbon's "Posteingang", "Jetzt abrufen", the mail clicked (header,
#      partner chip, both pictures painted: their colours are counted in a picture of the
#      reading pane; the strip with the PDF and XLSX badges), the PDF badge clicked (the opener
#      gets a 0600 file equal to the original), the mail read after its delay (database), the
#      row's menu "Ticket aus E-Mail erstellen", "..." on the description, a reply with one bold
#      word written in the rich-text dialog, Strg+S, "Ticket anlegen", "Senden",
#   4. checks the sink with Python's e-mail package: one message without defects, to the
#      customer, In-Reply-To the original, the bold word in its HTML part; and the list row shows
#      the ticket's number.
# Ends with 0 when every step came through and every check held, else with 1. Needs xvfb-run,
# xdotool, openbox, xprop, xwininfo, imagemagick (import, compare, convert), sqlite3, dovecot,
# openssl and python3 with aiosmtpd (/usr/bin/python3).
#
# Finding widgets: xdotool sees no widget tree. The main window is moved to the screen's top left
# corner and sized 1600x1000; every point is a screen point measured once on a picture of that
# screen. Dialogs are found by their window names, and every step waits for a condition (a
# window, the database, a calm screen) with a generous deadline, so a loaded machine only slows
# the road down.
set -euo pipefail

selbst="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
hier="$(dirname "$selbst")"
PY=/usr/bin/python3

warten_s="${KIV_WARTEN:-120}"
schritt_nr=0
fehler=0

meldung() { printf '%s\n' "mail-strasse: $*" >&2; }

bild() { # NAME: the whole screen as NN_NAME.png
  schritt_nr=$((schritt_nr + 1))
  local datei
  datei="$(printf '%s/%02d_%s.png' "$KIV_BILDER" "$schritt_nr" "$1")"
  import -silent -window root "$datei"
  meldung "Bild $(basename "$datei")"
  letztes_bild="$datei"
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

bis() { # TEXT COMMAND...: waits until the command succeeds (deadline warten_s), else a fault
  local text="$1" ende=$((SECONDS + warten_s))
  shift
  while ! "$@" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$ende" ]; then
      meldung "FEHLER: $text (nach $warten_s s nicht erreicht)"
      fehler=1
      return 1
    fi
    sleep 0.2
  done
  meldung "geprüft: $text"
}

sql() { sqlite3 -batch -noheader "$KIV_DATEN/kiverp.db" "$1"; }
sql_gleich() { [ "$(sql "$1")" = "$2" ]; }

pruefen() { # TEXT CONDITION-RESULT
  if [ "$2" = ok ]; then meldung "geprüft: $1"; else meldung "FEHLER: $1"; fehler=1; fi
}

klick() { xdotool mousemove "$1" "$2" sleep 0.2 click 1; }       # X Y: a left click at a screen point
rechtsklick() { xdotool mousemove "$1" "$2" sleep 0.2 click 3; } # X Y: a right click

# Waits by the clock, as long as for any window: on a loaded machine with other X tests starting
# beside it, openbox took more than the 30 s that 300 polls used to give it. Without it the steps
# would go on against unmanaged windows and fail far from the cause, so the run ends here, with
# openbox's own words.
wm_abwarten() {
  local ende=$((SECONDS + warten_s))
  until xprop -root _OB_THEME 2>/dev/null | grep -q " = "; do
    if ! kill -0 "$wm_pid" 2>/dev/null || [ "$SECONDS" -ge "$ende" ]; then
      meldung "FEHLER: der Fenstermanager meldet sich nicht (nach $warten_s s oder beendet):"
      cat "$KIV_AUSGABE/openbox.log" >&2 2>/dev/null
      fehler=1
      return 1
    fi
    sleep 0.1
  done
}

# ---------------------------------------------------------------------------------------------
# Under xvfb-run: the window manager, the program and the steps.
fahren() {
  openbox --sm-disable >"$KIV_AUSGABE/openbox.log" 2>&1 &
  wm_pid=$!
  trap 'client_lebt && kill "$client_pid" 2>/dev/null; kill "$wm_pid" 2>/dev/null || true' EXIT
  wm_abwarten || exit 1

  (exec env -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_CURRENT_DESKTOP -u LC_ALL \
    HOME="$KIV_HOME" PATH="$KIV_OEFFNER_PFAD:$PATH" LANG=de_DE.UTF-8 KIVERP_SERVER_URL="$KIV_URL" KIVERP_SERVER_PIN="$KIV_PIN" \
    KIV_OEFFNER_ABLAGE="$KIV_OEFFNER_ABLAGE" "$KIV_CLIENT" >>"$KIV_AUSGABE/client.log" 2>&1) &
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

  w="$(fenster '^kivERP - 1 - ')"
  xdotool windowmove "$w" 0 0 windowsize "$w" 1600 1000
  ruhig
  bild hauptfenster
  klick 192 44 # ribbon page "Ticket"
  ruhig
  bild ribbon_ticket
  klick 728 100 # "Posteingang"
  ruhig
  bild posteingang
  # "Jetzt abrufen (alle Postfächer)"; on a loaded machine the workspace may still be coming up
  # when the screen first looks calm, so the click is repeated while nothing arrived.
  local mal t0
  for mal in 1 2 3; do
    klick 23 215
    t0=$SECONDS
    while [ $((SECONDS - t0)) -lt 30 ] && ! sql_gleich "SELECT count(*) FROM posteingang WHERE account_id = 'service'" 1; do
      sleep 0.3
    done
    sql_gleich "SELECT count(*) FROM posteingang WHERE account_id = 'service'" 1 && break
  done
  bis "die Mail des Kunden ist abgerufen" sql_gleich "SELECT count(*) FROM posteingang WHERE account_id = 'service'" 1
  ruhig
  bild abgerufen
  mail_id="$(sql "SELECT id FROM posteingang WHERE account_id = 'service'")"
  pruefen "der Server ordnet die Mail dem Kunden zu" \
    "$([ "$(sql "SELECT partner_number FROM posteingang WHERE id = '$mail_id'")" = "$KIV_KUNDENNR" ] && echo ok)"
  klick 86 531 # the folder "Posteingang" of the mailbox "Kundendienst", whose first mail shows
  # The read mark comes only after the delay the server names (3 s by default) once it is shown.
  pruefen "die Mail ist beim Zeigen noch ungelesen" \
    "$([ "$(sql "SELECT coalesce(max(is_read), 0) FROM kiv_mail_zustand WHERE mail_id = '$mail_id'")" = 0 ] && echo ok)"
  bild ordner_angeklickt
  ruhig
  bild ordner_kundendienst
  klick 530 415 # the first row: the customer's mail
  ruhig
  bild mail_gezeigt
  # Both inline pictures painted in the reading pane: their colours counted there.
  local farben
  farben="$("$PY" "$hier/strasse_mail.py" farben "$letztes_bild" 1160 560 440 240)" && farben_ok=ok || farben_ok=
  pruefen "beide eingebetteten Bilder sind gemalt ($farben)" "$farben_ok"

  klick 1325 461 # the strip's PDF badge
  bis "der Öffner bekommt das PDF" test -s "$KIV_OEFFNER_ABLAGE/Stoerung.pdf.modus"
  pruefen "das geöffnete PDF gleicht dem Original Byte für Byte" \
    "$(cmp -s "$KIV_OEFFNER_ABLAGE/Stoerung.pdf" "$KIV_ORIGINAL/Stoerung.pdf" && echo ok)"
  pruefen "die Datei für den Öffner hat den Modus 0600 ($(cat "$KIV_OEFFNER_ABLAGE/Stoerung.pdf.modus" 2>/dev/null))" \
    "$([ "$(cat "$KIV_OEFFNER_ABLAGE/Stoerung.pdf.modus" 2>/dev/null)" = 600 ] && echo ok)"
  ruhig
  bild pdf_geoeffnet
  bis "die Mail ist nach ihrer Frist gelesen" sql_gleich "SELECT max(is_read) FROM kiv_mail_zustand WHERE mail_id = '$mail_id'" 1
  ruhig
  bild gelesen
  rechtsklick 530 415 # the row's menu
  ruhig
  bild zeilenmenue
  klick 655 469 # "Ticket aus E-Mail erstellen"
  t="$(fenster '^Ticket aus E-Mail erstellen$')"
  xdotool windowmove "$t" 210 90
  ruhig
  bild ticketdialog
  klick 303 213 # the mask's section "Beschreibung"
  ruhig
  bild sektion_beschreibung
  klick 826 175 # "..." beside the description
  e="$(fenster '^Text bearbeiten: Beschreibung$')"
  ruhig
  bild texteditor
  # A reply below the customer's text, one word of it bold.
  xdotool windowactivate --sync "$e" 2>/dev/null || true
  klick 550 321 # on the customer's last line: the caret in the text
  xdotool key ctrl+End Return
  xdotool type --delay 25 "Danke, ein "
  xdotool key ctrl+b
  xdotool type --delay 25 "$KIV_FETT"
  xdotool key ctrl+b
  xdotool type --delay 25 " kommt morgen vorbei."
  ruhig
  bild antwort_geschrieben
  xdotool key ctrl+s
  fenster_weg "$e"
  ruhig
  bild antwort_uebernommen

  klick 1303 885 # "Ticket anlegen"
  local f
  f="$(fenster '^Ticket-Eingang best.*tigen$')"
  ruhig
  bild eingang_bestaetigen
  pruefen "das Ticket ist gespeichert" \
    "$([ "$(sql "SELECT count(*) FROM ticket WHERE is_deleted = 0 AND is_draft = 0 AND subject = 'Drucker 4711 druckt Streifen'")" = 1 ] && echo ok)"
  xdotool key Return # "Senden", the default button
  fenster_weg "$f"
  f="$(fenster '^Eingangsbest.*tigung$')"
  ruhig
  bild versendet
  xdotool key Return
  fenster_weg "$f"
  fenster_weg "$t"
  ruhig
  bild posteingang_ohne_die_mail
  klick 70 559 # the folder "Tickets" of the mailbox "Kundendienst"
  ruhig
  bild liste_mit_ticket
  local nummer
  nummer="$(sql "SELECT ticket_number FROM ticket WHERE is_deleted = 0 AND subject = 'Drucker 4711 druckt Streifen'")"
  pruefen "die Mail gehört zum Ticket $nummer" \
    "$([ -n "$nummer" ] && [ "$(sql "SELECT ticket_number || '|' || status FROM posteingang WHERE id = '$mail_id'")" = "$nummer|ticket" ] && echo ok)"
  printf '%s\n' "$nummer" >"$KIV_AUSGABE/ticketnummer"

  local senke
  senke="$("$PY" "$hier/strasse_mail.py" senke "$KIV_SENKE" "$KIV_KUNDE_ADRESSE" "$KIV_MSGID" "$KIV_FETT")" && senke_ok=ok || senke_ok=
  pruefen "die Senke hält eine fehlerfreie Antwort an den Kunden mit dem fetten Wort ($senke)" "$senke_ok"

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
}

if [ "${1:-}" = "--fahren" ]; then
  fahren
  exit "$fehler"
fi

# ---------------------------------------------------------------------------------------------
# Outside: dovecot, the sink and the server, then the steps under xvfb-run.
if [ $# -lt 3 ]; then
  meldung "Aufruf: $0 SERVER CLIENT BILDER"
  exit 2
fi
server_bin="$1"
export KIV_CLIENT="$2"
export KIV_BILDER="$3"
for p in xvfb-run xdotool openbox xprop xwininfo import compare convert sqlite3 openssl; do
  command -v "$p" >/dev/null || { meldung "$p fehlt"; exit 1; }
done
dovecot_bin="$(command -v dovecot || ls /usr/sbin/dovecot 2>/dev/null || true)"
[ -x "$dovecot_bin" ] || { meldung "dovecot fehlt"; exit 1; }
"$PY" -c 'import aiosmtpd' 2>/dev/null || { meldung "python3-aiosmtpd fehlt"; exit 1; }

# In /tmp itself: dovecot's own users must reach the mail folder.
arbeit="$(mktemp -d /tmp/kiv-mail-strasse.XXXXXX)"
chmod 0755 "$arbeit"
export KIV_AUSGABE="$arbeit"
rm -rf "$KIV_BILDER"
mkdir -p "$KIV_BILDER"
export KIV_HOME="$arbeit/home"
export KIV_DATEN="$arbeit/daten"
mkdir -p "$KIV_HOME"
export KIV_BENUTZER_NAME=anna
export KIV_PASSWORT="Probe-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"

pids=()
aufraeumen() {
  local p
  for p in "${pids[@]}"; do
    kill -TERM "$p" 2>/dev/null || true
  done
  for p in "${pids[@]}"; do
    wait "$p" 2>/dev/null || true
  done
  [ -n "${KIV_BEHALTEN:-}" ] || rm -rf "$arbeit"
}
trap aufraeumen EXIT

frei_port() { "$PY" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
offen() { "$PY" -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$1" 2>/dev/null; }

KIVERP_ADMIN_PASSWORD="$KIV_PASSWORT" "$server_bin" --daten "$KIV_DATEN" --init --beispieldaten --admin "$KIV_BENUTZER_NAME" \
  >"$arbeit/server-init.log" 2>&1 || { meldung "--init fehlgeschlagen:"; cat "$arbeit/server-init.log" >&2; exit 1; }

mandant="$(sql "SELECT default_tenant_id FROM kiv_users WHERE login = 'anna'")"
kunde="$(sql "SELECT customer_number || '|' || trim(coalesce(first_name, '') || ' ' || coalesce(name, '')) || '|' || email
              FROM kunden WHERE tenant_id = '$mandant' AND is_deleted = 0 AND coalesce(email, '') LIKE '%@%'
              ORDER BY customer_number LIMIT 1")"
IFS="|" read -r kundennr kundenname kundenadresse <<<"$kunde"
export KIV_KUNDENNR="$kundennr" KIV_KUNDE_ADRESSE="$kundenadresse"
[ -n "$mandant" ] && [ -n "$kundenadresse" ] || { meldung "kein Mandant oder kein Kunde mit Adresse"; exit 1; }
meldung "Kunde $KIV_KUNDENNR $kundenname <$kundenadresse>"

# dovecot: IMAPS on a free port, one user "service" whose Maildir holds the customer's mail.
dove="$arbeit/dovecot"
mkdir -p "$dove/run" "$dove/mail/service/Maildir" "$arbeit/original"
imap_port="$(frei_port)"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dove/key.pem" -out "$dove/cert.pem" -days 2 -subj /CN=localhost \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" >/dev/null 2>&1
imap_pin="sha256//$(openssl x509 -in "$dove/cert.pem" -pubkey -noout | openssl pkey -pubin -outform der |
  openssl dgst -sha256 -binary | base64)"
export KIV_MSGID="$("$PY" "$hier/strasse_mail.py" schreiben "$dove/mail/service/Maildir" "$arbeit/original" "$kundenname" "$kundenadresse")"
if [ "$(id -u)" = 0 ]; then
  uid=65534 gid=65534 intern=dovecot login=dovenull
  chown -R 65534:65534 "$dove/mail/service"
else
  uid="$(id -u)" gid="$(id -g)" intern="$(id -un)" login="$(id -un)"
fi
imap_passwort="imap-$(head -c 8 /dev/urandom | od -An -tx1 | tr -d ' \n')"
printf 'service:{PLAIN}%s:%s:%s::%s/mail/service\n' "$imap_passwort" "$uid" "$gid" "$dove" >"$dove/passwd"
cat >"$dove/dovecot.conf" <<EOF
base_dir = $dove/run
state_dir = $dove/run
log_path = $dove/log
protocols = imap
listen = 127.0.0.1
auth_failure_delay = 0
ssl = required
ssl_cert = <$dove/cert.pem
ssl_key = <$dove/key.pem
auth_mechanisms = plain login
mail_location = maildir:~/Maildir
default_internal_user = $intern
default_login_user = $login
passdb {
  driver = passwd-file
  args = scheme=PLAIN $dove/passwd
}
userdb {
  driver = passwd-file
  args = $dove/passwd
}
service imap-login {
  chroot =
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = $imap_port
    ssl = yes
  }
}
service anvil {
  chroot =
}
EOF
"$dovecot_bin" -F -c "$dove/dovecot.conf" >"$arbeit/dovecot.out" 2>&1 &
pids+=($!)

# The sink: aiosmtpd writing into a Maildir.
smtp_port="$(frei_port)"
export KIV_SENKE="$arbeit/senke"
"$PY" -m aiosmtpd -n -l "127.0.0.1:$smtp_port" -c aiosmtpd.handlers.Mailbox "$KIV_SENKE" >"$arbeit/senke.log" 2>&1 &
pids+=($!)
for ((i = 0; i < 300; i++)); do
  offen "$imap_port" && offen "$smtp_port" && break
  sleep 0.1
done
offen "$imap_port" || { meldung "dovecot antwortet nicht:"; cat "$dove/log" "$arbeit/dovecot.out" >&2 2>/dev/null; exit 1; }
offen "$smtp_port" || { meldung "die Senke antwortet nicht"; cat "$arbeit/senke.log" >&2; exit 1; }

# The tenant's mail setup: the mailbox (its password given in the clear, as the record mask takes
# it; the server encrypts it on first use), its pin, the relay and the template "eingang".
jetzt="$(date -u +%Y-%m-%dT%H:%M:%SZ)"
sql "INSERT INTO postfaecher (id, tenant_id, row_version, is_deleted, created_at_utc, name, host, port, security, username, password_new,
       folder, enabled, mark_seen, owner_login, visibility)
     VALUES ('service', '$mandant', 1, 0, '$jetzt', 'Kundendienst', '127.0.0.1', '$imap_port', 'ssl', 'service', '$imap_passwort', '', '1', '0',
       'anna', 'team')"
sql "INSERT INTO relayserver (id, tenant_id, row_version, is_deleted, created_at_utc, name, host, port, security, from_address, from_name,
       groups_filter, enabled, username, password_new)
     VALUES ('senke', '$mandant', 1, 0, '$jetzt', 'Senke', '127.0.0.1', '$smtp_port', 'none', 'service@kiverp.test', 'Kundendienst', '', '1', '', '')"
sql "INSERT INTO mail_vorlagen (id, tenant_id, row_version, is_deleted, created_at_utc, code, description, subject, body_html, body_text, active)
     VALUES ('eingang', '$mandant', 1, 0, '$jetzt', 'eingang', 'Eingangsbestätigung', 'Ihr Anliegen {ticket_number}: {subject}',
       '<p>Guten Tag {contact_name},</p><p>Ihr Anliegen ist unter {ticket_number} eingegangen.</p><div>{description}</div>', '', '1')"

# The ticket mask as the tenant's administrator designed it: the description a text field (with
# "..." for the rich-text editor) instead of the built-in mask's one-line edit.
"$PY" - "$mandant" "$jetzt" <<'PYEOF' | sqlite3 -batch "$KIV_DATEN/kiverp.db"
import json, sys, uuid
mandant, jetzt = sys.argv[1], sys.argv[2]
def feld(name, ct, sektion, y, h=26):
    return {"key": str(uuid.uuid5(uuid.NAMESPACE_URL, "strasse/ticket/" + name)), "field": name, "caption": "", "ct": ct,
            "sektion": sektion, "align": "left", "dec": -1, "tabstop": True, "x": 170.0, "y": float(y), "w": 460.0, "h": float(h)}
felder = [
    {"key": "sektionsmenu", "field": "", "ct": "sektionsmenu", "sektionen": "Ticket|Kunde|Beschreibung", "x": 0.0, "y": 0.0,
     "w": 150.0, "h": 320.0},
    {"key": "kopfzeile", "field": "", "ct": "kopfzeile", "options": "ticket_number|subject", "align": "left", "dec": -1,
     "anchor": "top", "x": 0.0, "y": 0.0, "w": 600.0, "h": 32.0},
    feld("ticket_number", "edit", "Ticket", 16) | {"readonly": True},
    feld("subject", "edit", "Ticket", 50), feld("status_code", "lookup", "Ticket", 84), feld("priority_code", "lookup", "Ticket", 118),
    feld("group_code", "lookup", "Ticket", 152), feld("source_code", "lookup", "Ticket", 186),
    feld("customer_number", "lookup", "Kunde", 16), feld("contact_name", "lookup", "Kunde", 50), feld("contact_email", "edit", "Kunde", 84),
    feld("description", "memo", "Beschreibung", 16, 240),
]
entwurf = json.dumps({"version": 6, "fields": felder}).replace("'", "''")
i = str(uuid.uuid5(uuid.NAMESPACE_URL, "strasse/ticket"))
print(f"INSERT INTO kiv_designs (id, tenant_id, modul, nummer, bezeichnung, json, freigegeben, created_at_utc, created_by)"
      f" VALUES ('{i}', '{mandant}', 'ticket', 1, 'Ticketmaske', '{entwurf}', 1, '{jetzt}', 'anna');")
print(f"INSERT INTO kiv_design_state (tenant_id, modul, aktiv_id, standard_id) VALUES ('{mandant}', 'ticket', '{i}', '{i}');")
print(f"INSERT INTO kiv_design_stamp (tenant_id, stand) VALUES ('{mandant}', 1) ON CONFLICT(tenant_id) DO UPDATE SET stand = stand + 1;")
PYEOF

# The key dovecot shows is trusted by its pin, as "Postfach testen" stores it.
sql "INSERT INTO kiv_mail_postfach (account_id, pin) VALUES ('service', '$imap_pin')"

"$server_bin" --daten "$KIV_DATEN" --port 0 >"$arbeit/server.log" 2>&1 &
server_pid=$!
pids=("$server_pid" "${pids[@]}")
for ((i = 0; i < 600; i++)); do
  grep -q '^Bereit: ' "$arbeit/server.log" && break
  kill -0 "$server_pid" 2>/dev/null || { meldung "der Server endete:"; cat "$arbeit/server.log" >&2; exit 1; }
  sleep 0.1
done
export KIV_PIN="$(sed -n 's/^Pin: //p' "$arbeit/server.log" | head -n 1)"
export KIV_URL="$(sed -n 's/^Bereit: //p' "$arbeit/server.log" | head -n 1)"
[ -n "$KIV_PIN" ] && [ -n "$KIV_URL" ] || { meldung "der Server nennt keinen Pin oder keine Adresse"; exit 1; }
meldung "Server $KIV_URL, IMAP $imap_port, SMTP $smtp_port"

# The desktop opener the program finds first in PATH: keeps a copy of the file with its mode.
export KIV_OEFFNER_PFAD="$arbeit/oeffner"
export KIV_OEFFNER_ABLAGE="$arbeit/geoeffnet"
mkdir -p "$KIV_OEFFNER_PFAD" "$KIV_OEFFNER_ABLAGE"
cat >"$KIV_OEFFNER_PFAD/xdg-open" <<'EOF'
#!/bin/sh
# Keeps what the program hands over: the file's mode and a copy of its bytes.
p="$1"
case "$p" in file://*) p="$("/usr/bin/python3" -c 'import sys, urllib.parse; print(urllib.parse.unquote(urllib.parse.urlparse(sys.argv[1]).path))' "$p")" ;; esac
n="$(basename "$p")"
stat -c '%a' "$p" >"$KIV_OEFFNER_ABLAGE/$n.modus"
cp "$p" "$KIV_OEFFNER_ABLAGE/$n"
echo "$p" >>"$KIV_OEFFNER_ABLAGE/aufrufe"
EOF
chmod 0755 "$KIV_OEFFNER_PFAD/xdg-open"
export KIV_ORIGINAL="$arbeit/original"
export KIV_FETT=Techniker

rc=0
xvfb-run -a -s "-screen 0 1600x1000x24" "$selbst" --fahren || rc=$?
meldung "Bilder: $KIV_BILDER"
if [ "$rc" != 0 ]; then
  meldung "nicht bestanden; Protokolle:"
  tail -n 40 "$arbeit/client.log" >&2 2>/dev/null || true
  tail -n 20 "$arbeit/server.log" >&2 2>/dev/null || true
fi
exit "$rc"
