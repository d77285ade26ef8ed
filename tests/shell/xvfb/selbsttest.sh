#!/usr/bin/env bash
# One built-in self-test of the real program on a fresh X server, the mouse driver beside it.
# Usage: selbsttest.sh dock|gruppen <kivERPClient> <artefact folder>
# Fresh HOME, XDG_* and TMPDIR; no window manager. Passes when the program ends with 0, the
# protocol's last line is "Ergebnis: bestanden" and every picture the test names is a PNG image.
# The protocol and the pictures are copied to the artefact folder for review. $KIV_XVFB_NUMMER, if
# set, is the first display number xvfb-run tries (a run beside ctest's own X tests).
set -u
art=$1 client=$2 artefakte=$3
hier="$(cd "$(dirname "$0")" && pwd)"
wurzel="$(mktemp -d)"
trap 'rm -rf "$wurzel"' EXIT
export HOME="$wurzel/home" XDG_CONFIG_HOME="$wurzel/home/.config" XDG_DATA_HOME="$wurzel/home/.local/share" \
  XDG_CACHE_HOME="$wurzel/home/.cache" XDG_RUNTIME_DIR="$wurzel/run" TMPDIR="$wurzel/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" "$wurzel/protokoll"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY

case "$art" in
  dock) bilder="dock-1-nebeneinander dock-2-fenster dock-3-angepinnt dock-4-zoom150 dock-5-vor-maus dock-6-nach-maus" ;;
  gruppen) bilder="gruppen-0-modulliste gruppen-1-zu gruppen-2-zwei-ebenen gruppen-3-server gruppen-4-server-ebenen gruppen-5-vor-maus gruppen-6-nach-ziehen gruppen-7-nach-klick" ;;
  *) echo "unknown test $art" >&2; exit 2 ;;
esac

cat > "$wurzel/lauf.sh" <<LAUF
#!/usr/bin/env bash
"$hier/mausfahrer.sh" "$art" 2>"$wurzel/protokoll/$art-mausfahrer.log" & fahrer=\$!
QT_QPA_PLATFORM=xcb "$client" "--$art-test=$wurzel/protokoll/protokoll.txt"
rc=\$?
kill \$fahrer 2>/dev/null
wait \$fahrer 2>/dev/null
exit \$rc
LAUF
chmod +x "$wurzel/lauf.sh"
(cd "$wurzel" && xvfb-run -a ${KIV_XVFB_NUMMER:+-n "$KIV_XVFB_NUMMER"} -s "-screen 0 1920x1080x24 -noreset" "$wurzel/lauf.sh")
rc=$?

mkdir -p "$artefakte"
# Straight to its own name: the other self-test copies into the same folder, maybe at the same time.
for f in "$wurzel/protokoll/"*; do
  [ -f "$f" ] || continue
  case "${f##*/}" in
    protokoll.txt) cp "$f" "$artefakte/$art-protokoll.txt" ;;
    *) cp "$f" "$artefakte/" ;;
  esac
done
cat "$wurzel/protokoll/protokoll.txt" 2>/dev/null
# What the mouse driver saw and did, with times: a probe that failed shows whether it dragged.
sed 's/^/mausfahrer: /' "$wurzel/protokoll/$art-mausfahrer.log" 2>/dev/null
fehler=0
if [ "$rc" -ne 0 ]; then echo "exit code $rc, expected 0"; fehler=1; fi
letzte="$(tail -n 1 "$wurzel/protokoll/protokoll.txt" 2>/dev/null | tr -d '\r')"
if [ "$letzte" != "Ergebnis: bestanden" ]; then echo "last line: '$letzte'"; fehler=1; fi
for b in $bilder; do
  if ! file -b "$wurzel/protokoll/$b.png" 2>/dev/null | grep -q '^PNG image data'; then echo "picture $b.png missing or no PNG"; fehler=1; fi
done
exit $fehler
