#!/usr/bin/env python3
"""Mails of the mail binding's tests, written by Python's own e-mail package.
Usage: mail_bindung_fixtures.py DIR PICTURE_BASE_URL [BULK_COUNT] [bench]

  newsletter.eml   HTML with three inline pictures (two cids that name no file), an external
                   picture on the loopback picture server, a background attribute and a PDF
  schaufenster.eml the newsletter once more (its pictures are never stored)
  bildernews.eml   and once more, whose external pictures get stored
  feindlich.eml    inline and attached parts with hostile file names
  text.eml         plain text only
  ohnebetreff.eml  no subject
  emoji.eml        an emoji subject
  vertraut.eml     from a trusted sender, one external picture
  loeschen.eml     a mail without ticket or partner, for deleting
  bulk-NNN.eml     plain mails for paging, one minute apart
  with "bench": gross-200k.eml and gross-1m.eml, newsletters of about 200 KB and 1 MB of HTML
                   with 10 inline pictures each
"""
import os, sys
from datetime import datetime, timedelta, timezone
from email.headerregistry import Address
from email.message import EmailMessage
from email.utils import format_datetime, make_msgid

out, basis = sys.argv[1], sys.argv[2].rstrip("/")
anzahl = int(sys.argv[3]) if len(sys.argv) > 3 else 0
os.makedirs(out, exist_ok=True)
T0 = datetime(2026, 12, 1, 8, 0, 0, tzinfo=timezone.utc)
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082")


def farb_png(rgb, groesse=48):
    """A square PNG of one colour, written with zlib: the inline pictures must be seen on screen."""
    import struct, zlib
    def chunk(art, daten):
        return struct.pack(">I", len(daten)) + art + daten + struct.pack(">I", zlib.crc32(art + daten) & 0xffffffff)
    zeile = b"\0" + bytes(rgb) * groesse
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", groesse, groesse, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(zeile * groesse)) + chunk(b"IEND", b""))


ROT = farb_png((220, 30, 30))
GRUEN = farb_png((30, 170, 60))
GIF = b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;"


def schreiben(name, m):
    with open(os.path.join(out, name + ".eml"), "wb") as f:
        f.write(bytes(m))


def mail(betreff, von, minuten, msgid):
    m = EmailMessage()
    if betreff is not None:
        m["Subject"] = betreff
    m["From"] = Address(von[0], addr_spec=von[1])
    m["To"] = "Service <service@kiverp.test>"
    m["Date"] = format_datetime(T0 + timedelta(minutes=minuten))
    m["Message-ID"] = "<%s@kiverp.test>" % msgid
    return m


m = mail("Newsletter Dezember", ("Nachrichten GmbH", "news@nachrichten.example"), 500, "newsletter")
m["Cc"] = "Verteiler <verteiler@kiverp.test>"
m.set_content("Der Newsletter als Text.\n")
c1, c2, c3 = (make_msgid(domain="n.example") for _ in range(3))
html = ('<html><body><h1>Dezember</h1>'
        f'<img src="cid:{c1[1:-1]}" alt="eins"><img src=\'cid:{c2[1:-1]}\' alt="zwei">'
        f'<img src="cid:{c3[1:-1]}" alt="drei">'
        f'<p>Extern: <img src="{basis}/png?n=1&amp;x=2"></p>'
        f'<table background="{basis}/falschtyp"><tr><td>Zelle</td></tr></table>'
        '<p><a href="https://nachrichten.example/">Link</a> <a href="javascript:alert(1)">js</a></p>'
        '</body></html>')
m.add_alternative(html, subtype="html")
rel = m.get_payload()[1]
rel.add_related(ROT, "image", "png", cid=c1)  # nameless
rel.add_related(GIF, "image", "gif", cid=c2)  # nameless
rel.add_related(GRUEN, "image", "png", cid=c3, filename="kopf.png")
m.add_attachment(b"%PDF-1.4 Newsletter\n", maintype="application", subtype="pdf", filename="Newsletter.pdf")
schreiben("newsletter", m)
del m["Message-ID"]
m["Message-ID"] = "<schaufenster@kiverp.test>"
schreiben("schaufenster", m)  # the same newsletter, only for the pictures of the real view
del m["Message-ID"]
m["Message-ID"] = "<bildernews@kiverp.test>"
schreiben("bildernews", m)  # and once more, for storing its external pictures

m = mail("Feindliche Namen", ("Angreifer", "boese@angreifer.example"), 400, "feindlich")
m.set_content("Anhänge mit Pfaden.\n")
m.add_attachment(b"eins", maintype="application", subtype="octet-stream", filename="../../x")
m.add_attachment(b"zwei", maintype="application", subtype="octet-stream", filename="a/b")
m.add_attachment(b"drei", maintype="application", subtype="octet-stream", filename="n" * 300)
m.add_attachment(b"[Desktop Entry]\nType=Application\nExec=sh -c 'touch /tmp/kiv-boese'\n",
                 maintype="application", subtype="x-desktop", filename="evil.desktop")
schreiben("feindlich", m)

m = mail("Nur Text", ("Jörg Müller", "joerg@beispiel.de"), 300, "text")
m.set_content("Hallo Team,\nbitte um Rückruf <wegen> der Lieferung & Rechnung.\n")
schreiben("text", m)

m = mail(None, ("Ohne Betreff", "ohne@beispiel.de"), 200, "ohnebetreff")
m.set_content("Kein Betreff.\n")
schreiben("ohnebetreff", m)

m = mail("Feier 🎉 mit 👍🏽", ("Emoji", "emoji@beispiel.de"), 100, "emoji")
m.set_content("Emoji im Betreff.\n")
schreiben("emoji", m)

m = mail("Vertrauter Absender", ("Vertraut", "freund@vertraut.example"), 50, "vertraut")
m.set_content("Bild extern.\n")
m.add_alternative(f'<p>Bild: <img src="{basis}/png?vertraut=1"></p>', subtype="html")
schreiben("vertraut", m)

m = mail("Zum Löschen", ("Weg", "weg@beispiel.de"), 20, "loeschen")
m.set_content("Darf weg.\n")
schreiben("loeschen", m)

for i in range(anzahl):
    m = mail("Massenmail %03d" % i, ("Absender %d" % (i % 7), "a%d@masse.example" % (i % 7)), -i, "bulk-%03d" % i)
    m.set_content("Text %d\n" % i)
    schreiben("bulk-%03d" % i, m)

if len(sys.argv) > 4 and sys.argv[4] == "bench":
    for name, ziel in (("gross-200k", 200 * 1024), ("gross-1m", 1024 * 1024)):
        m = mail("Großer Newsletter " + name, ("Verlag", "verlag@gross.example"), 1000, name)
        m.set_content("Text.\n")
        cids = [make_msgid(domain="gross.example") for _ in range(10)]
        teile = ["<html><head><style>td{padding:4px}.k{color:#345}</style></head><body><table>"]
        i = 0
        while sum(len(t) for t in teile) < ziel:
            if i < 10:
                teile.append(f'<tr><td><img src="cid:{cids[i][1:-1]}" width="40" height="40"></td></tr>')
            teile.append(f'<tr><td class="k">Abschnitt {i}: Sehr geehrte Damen und Herren, <b>Angebot</b> Nummer {i} '
                         f'mit <a href="https://verlag.example/{i}">Details</a> und weiteren Zeilen Text für die Breite.</td></tr>')
            i += 1
        teile.append("</table></body></html>")
        m.add_alternative("".join(teile), subtype="html")
        rel = m.get_payload()[1]
        # Pictures that decode, so the view paints them as it would a real newsletter's.
        for k, c in enumerate(cids):
            rel.add_related(farb_png((20 * k, 200 - 15 * k, 90), 40), "image", "png", cid=c)
        schreiben(name, m)
