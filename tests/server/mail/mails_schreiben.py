#!/usr/bin/env python3
"""Writes the mail fixtures of the server's mail tests with Python's own e-mail package, so the
messages come from a second, independent writer. Usage: mails_schreiben.py DIR [COUNT_FOR_BULK]"""
import sys
from email.message import EmailMessage
from email.headerregistry import Address
from email.utils import make_msgid, format_datetime
from datetime import datetime, timezone
import os

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
DATUM = format_datetime(datetime(2026, 3, 14, 9, 26, 53, tzinfo=timezone.utc))
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082")


def schreiben(name, msg):
    with open(os.path.join(out, name + ".eml"), "wb") as f:
        f.write(bytes(msg))


def basis(betreff, von=("Jörg Müller", "joerg@beispiel.de")):
    m = EmailMessage()
    m["Subject"] = betreff
    m["From"] = Address(von[0], addr_spec=von[1])
    m["To"] = "Service <service@kiverp.test>, zweite@kiverp.test"
    m["Date"] = DATUM
    return m


# UTF-8 text and an encoded subject.
m = basis("Grüße zur Bestellung – Nr. 4711")
m["Message-ID"] = "<utf8-1@beispiel.de>"
m.set_content("Hallo Team,\nbitte um Rückruf wegen der Lieferung.\nViele Grüße\n")
schreiben("utf8", m)

# A Latin-1 body in quoted-printable.
m = basis("Angebot für Köln", ("Zoë Åström", "zoe@latin.example"))
m["Message-ID"] = "<latin1-1@latin.example>"
m.set_content("Größe: 12 m², Preis 9,50 €? Nein: 9,50 Mark.\n".replace("€", "EUR"), charset="iso-8859-1", cte="quoted-printable")
schreiben("latin1", m)

# HTML with a related inline picture, a plain alternative and an attachment with an RFC 2231 name.
m = basis("Rechnung mit Logo")
m["Message-ID"] = "<related-1@beispiel.de>"
m["Cc"] = "Buchhaltung <buha@kiverp.test>"
m.set_content("Siehe HTML.\n")
cid = make_msgid(domain="beispiel.de")
m.add_alternative(f'<html><body><p>Unser Logo:</p><img src="cid:{cid[1:-1]}"><img src="https://bilder.example/kopf.png?a=1&amp;b=2"></body></html>', subtype="html")
m.get_payload()[1].add_related(PNG, "image", "png", cid=cid, filename="logo.png")
m.add_attachment(b"%PDF-1.4 Rechnung\n", maintype="application", subtype="pdf", filename="Rechnung März 2026.pdf")
schreiben("related", m)

# An answer to the first mail, with a nameless attachment and one whose name is a path.
m = basis("AW: Grüße zur Bestellung")
m["Message-ID"] = "<antwort-1@kiverp.test>"
m["In-Reply-To"] = "<utf8-1@beispiel.de>"
m["References"] = "<alt-0@beispiel.de> <utf8-1@beispiel.de>"
m.set_content("Danke!\n")
m.add_attachment(b"ohne Namen", maintype="application", subtype="octet-stream")
m.add_attachment(b"pfad", maintype="text", subtype="plain", filename="../../etc/passwd")
schreiben("antwort", m)

# HTML only.
m = basis("Nur HTML", ("", "newsletter@shop.example"))
m["Message-ID"] = "<html-1@shop.example>"
m.set_content("<html><head><style>p{color:red}</style></head><body><p>Neue&nbsp;Angebote &amp; mehr</p></body></html>", subtype="html")
schreiben("html", m)

# Bulk: numbered plain mails with equal dates.
n = int(sys.argv[2]) if len(sys.argv) > 2 else 0
for i in range(n):
    m = basis(f"Massenmail {i:04d}", (f"Absender {i % 7}", f"a{i % 7}@masse.example"))
    m["Message-ID"] = f"<masse-{i}@masse.example>"
    m.set_content(f"Text {i}\n" + ("Zeile mit etwas Inhalt.\n" * (i % 5)))
    schreiben(f"masse-{i:04d}", m)
