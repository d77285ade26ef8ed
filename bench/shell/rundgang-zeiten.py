#!/usr/bin/env python3
"""Per-module time of a function tour beyond its own waits.

Usage: rundgang-zeiten.py PROTOKOLL [LOG]

Reads the protocol of `kivERPClient --rundgang-test=` and, for every module of the module walk
and every document type view, adds up the times of its steps and subtracts the waits each step
makes by design (list 1200 ms, first record 900, section 450, back to the list 300, new and
discard 700 + 400, the closing 200 is outside the steps). Prints one line per module and the
slowest five, and writes the same into LOG (default: rundgang-zeiten.log beside the protocol).
The budget is 500 ms beyond the waits per module.
"""
import os
import re
import sys

WARTEN = [("Liste", 1200), ("erster Datensatz", 900), ("Sektion ", 450), ("zurueck zur Liste", 300),
          ("Neu und verwerfen", 1100)]
BUDGET_MS = 500


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    pfad = sys.argv[1]
    log = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(pfad)), "rundgang-zeiten.log")
    with open(pfad, encoding="utf-8-sig") as f:
        zeilen = [z.rstrip("\r\n") for z in f]
    module = {}
    schritt = re.compile(r"^OK    Modul (.+?): (.+) \((\d+) ms\)$")
    for z in zeilen:
        m = schritt.match(z)
        if not m:
            continue
        name, art, ms = m.group(1), m.group(2), int(m.group(3))
        warten = next((w for praefix, w in WARTEN if art.startswith(praefix)), 0)
        e = module.setdefault(name, [0, 0])
        e[0] += ms - warten
        e[1] += 1
    aus = ["%-40s %6d ms ueber den Wartezeiten (%d Schritte)%s" % (n, v[0], v[1], "  UEBER BUDGET" if v[0] > BUDGET_MS else "")
           for n, v in module.items()]
    langsam = sorted(module.items(), key=lambda kv: -kv[1][0])[:5]
    aus.append("")
    aus.append("Langsamste fuenf:")
    aus += ["  %-38s %6d ms" % (n, v[0]) for n, v in langsam]
    ueber = sum(1 for v in module.values() if v[0] > BUDGET_MS)
    aus.append("%d Module, %d ueber %d ms" % (len(module), ueber, BUDGET_MS))
    ende = [z for z in zeilen if z.startswith("Rundgang beendet:") or z.startswith("Ergebnis:")]
    aus += ende
    text = "\n".join(aus) + "\n"
    sys.stdout.write(text)
    with open(log, "w", encoding="utf-8") as f:
        f.write(text)
    return 0 if ueber == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
