#!/usr/bin/python3
"""The Python side of the mail road: writes the customer's mail, reads what the sink received and
counts the colours of the inline pictures in a picture of the screen.

  strasse_mail.py schreiben MAILDIR ORDNER NAME ADRESSE
      writes the customer's mail (HTML with two inline PNGs of distinct colours, a PDF and an XLSX
      attachment) into the Maildir's new/ folder, the two attachments' bytes into ORDNER as
      Stoerung.pdf and Zaehlerstaende.xlsx, and prints its Message-ID
  strasse_mail.py senke MAILDIR ADRESSE MESSAGE-ID WORT
      checks the sink: exactly one message, read by the e-mail package without defects, addressed
      to ADRESSE, In-Reply-To MESSAGE-ID, with WORT bold in its HTML part; prints what it found
  strasse_mail.py farben PNG X Y W H
      counts the pixels of the two picture colours inside the rectangle; ends with 1 when either
      colour has fewer than the pixels of a third of its picture
"""
import email
import email.policy
import email.utils
import io
import json
import mailbox
import os
import re
import struct
import subprocess
import sys
import time
import zipfile
import zlib
from html.parser import HTMLParser
from datetime import datetime, timezone
from email.headerregistry import Address
from email.message import EmailMessage
from email.utils import format_datetime, make_msgid

# Two colours no part of the program's own surface uses.
BLAU = (20, 80, 230)
ORANGE = (250, 140, 10)
BILD_B, BILD_H = 120, 60


def farb_png(rgb, breite, hoehe):
    def chunk(art, daten):
        return struct.pack(">I", len(daten)) + art + daten + struct.pack(">I", zlib.crc32(art + daten) & 0xffffffff)
    zeile = b"\0" + bytes(rgb) * breite
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", breite, hoehe, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(zeile * hoehe)) + chunk(b"IEND", b""))


def pdf():
    """A one-page PDF with a line of text and a correct cross-reference table."""
    inhalt = b"BT /F1 18 Tf 72 720 Td (Fehlerbild Drucker 4711) Tj ET"
    objekte = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(inhalt) + inhalt + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    aus = io.BytesIO()
    aus.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    lagen = []
    for i, o in enumerate(objekte, 1):
        lagen.append(aus.tell())
        aus.write(b"%d 0 obj\n" % i + o + b"\nendobj\n")
    xref = aus.tell()
    aus.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objekte) + 1))
    for l in lagen:
        aus.write(b"%010d 00000 n \n" % l)
    aus.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objekte) + 1, xref))
    return aus.getvalue()


def xlsx():
    """A workbook with one sheet of meter readings, as an office program writes the minimum."""
    teile = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            '</Types>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
            '</Relationships>',
        "xl/workbook.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheets><sheet name="Zaehler" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
            '</Relationships>',
        "xl/worksheets/sheet1.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
            '<row r="1"><c r="A1" t="inlineStr"><is><t>Datum</t></is></c><c r="B1" t="inlineStr"><is><t>Seiten</t></is></c></row>'
            '<row r="2"><c r="A2" t="inlineStr"><is><t>2026-12-14</t></is></c><c r="B2"><v>18230</v></c></row>'
            '<row r="3"><c r="A3" t="inlineStr"><is><t>2026-12-15</t></is></c><c r="B3"><v>18411</v></c></row>'
            '</sheetData></worksheet>',
    }
    aus = io.BytesIO()
    with zipfile.ZipFile(aus, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in teile.items():
            z.writestr(zipfile.ZipInfo(name, (2026, 12, 15, 9, 0, 0)), text)
    return aus.getvalue()


def schreiben(maildir, ordner, name, adresse):
    m = EmailMessage()
    m["Subject"] = "Drucker 4711 druckt Streifen"
    m["From"] = Address(name, addr_spec=adresse)
    m["To"] = "Kundendienst <service@kiverp.test>"
    m["Date"] = format_datetime(datetime.now(timezone.utc))
    m["Message-ID"] = make_msgid(idstring="drucker4711", domain=adresse.split("@")[-1])
    m.set_content("Guten Tag,\nunser Drucker 4711 druckt seit gestern nur Streifen.\nFotos, Fehlerbericht und Zählerstände anbei.\n")
    c1, c2 = make_msgid(domain="kunde.example"), make_msgid(domain="kunde.example")
    m.add_alternative(
        "<html><body><p>Guten Tag,</p><p>unser Drucker <b>4711</b> druckt seit gestern nur Streifen.</p>"
        f'<p><img src="cid:{c1[1:-1]}" width="{BILD_B}" height="{BILD_H}" alt="Vorher"> '
        f'<img src="cid:{c2[1:-1]}" width="{BILD_B}" height="{BILD_H}" alt="Nachher"></p>'
        "<p>Fehlerbericht und Zählerstände hängen an.</p><p>Mit freundlichen Grüßen</p></body></html>",
        subtype="html")
    rel = m.get_payload()[1]
    rel.add_related(farb_png(BLAU, BILD_B, BILD_H), "image", "png", cid=c1, filename="vorher.png")
    rel.add_related(farb_png(ORANGE, BILD_B, BILD_H), "image", "png", cid=c2, filename="nachher.png")
    p, x = pdf(), xlsx()
    m.add_attachment(p, maintype="application", subtype="pdf", filename="Stoerung.pdf")
    m.add_attachment(x, maintype="application", subtype="vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                     filename="Zaehlerstaende.xlsx")
    for sub in ("new", "cur", "tmp"):
        os.makedirs(os.path.join(maildir, sub), exist_ok=True)
    with open(os.path.join(maildir, "new", "%d.strasse.kiverp" % int(time.time())), "wb") as f:
        f.write(bytes(m))
    with open(os.path.join(ordner, "Stoerung.pdf"), "wb") as f:
        f.write(p)
    with open(os.path.join(ordner, "Zaehlerstaende.xlsx"), "wb") as f:
        f.write(x)
    print(m["Message-ID"])


class FettLeser(HTMLParser):
    """Collects the text drawn bold: b and strong, and any element whose style sets font-weight,
    nested as a browser resolves them."""
    FETT = re.compile(r"font-weight\s*:\s*(bold|bolder|[6-9]00)", re.I)
    NORMAL = re.compile(r"font-weight\s*:\s*(normal|lighter|[1-5]00)", re.I)
    LEER = {"br", "img", "hr", "meta", "input", "link", "wbr"}

    def __init__(self):
        super().__init__()
        self.stapel = [False]
        self.fett = []

    def handle_starttag(self, tag, attrs):
        if tag in self.LEER:
            return
        stil = dict(attrs).get("style") or ""
        f = self.stapel[-1]
        if tag in ("b", "strong") or self.FETT.search(stil):
            f = True
        elif self.NORMAL.search(stil):
            f = False
        self.stapel.append(f)

    def handle_endtag(self, tag):
        if tag not in self.LEER and len(self.stapel) > 1:
            self.stapel.pop()

    def handle_data(self, data):
        self.fett.append(data if self.stapel[-1] else " ")


def fette_woerter(html):
    leser = FettLeser()
    leser.feed(html)
    return "".join(leser.fett).split()


def senke(box, adresse, msgid, wort):
    md = mailbox.Maildir(box, factory=None, create=True)
    schluessel = list(md.keys())
    befund = {"anzahl": len(schluessel)}
    fehler = []
    if len(schluessel) != 1:
        fehler.append("nicht genau eine Nachricht")
    else:
        with md.get_file(schluessel[0]) as f:
            m = email.message_from_bytes(f.read(), policy=email.policy.default)
        defekte = [type(d).__name__ for d in m.defects]
        html = None
        for teil in m.walk():
            defekte += [type(d).__name__ for d in teil.defects]
            if teil.get_content_type() == "text/html" and html is None:
                html = teil.get_content()
        an = [a for _, a in email.utils.getaddresses([str(v) for v in m.get_all("To", [])])]
        befund.update({"defekte": defekte, "an": an, "in_reply_to": str(m["In-Reply-To"]), "betreff": str(m["Subject"]),
                       "html": html})
        if defekte:
            fehler.append("Defekte")
        if an != [adresse]:
            fehler.append("Empfänger")
        if str(m["In-Reply-To"]).strip() != msgid:
            fehler.append("In-Reply-To")
        fett = fette_woerter(html or "")
        befund["fett"] = fett
        if fett != [wort]:
            fehler.append("fettes Wort")
    befund["fehler"] = fehler
    print(json.dumps(befund, ensure_ascii=False))
    return 0 if not fehler else 1


def farben(png, x, y, w, h):
    aus = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8", "txt:-"],
                         check=True, capture_output=True, text=True).stdout
    zahl = {"blau": 0, "orange": 0}
    muster = re.compile(r"^\d+,\d+: \((\d+),(\d+),(\d+)")
    for zeile in aus.splitlines():
        t = muster.match(zeile)
        if not t:
            continue
        rgb = tuple(int(v) for v in t.groups())
        for name, ziel in (("blau", BLAU), ("orange", ORANGE)):
            if all(abs(a - b) <= 12 for a, b in zip(rgb, ziel)):
                zahl[name] += 1
    print(json.dumps(zahl))
    return 0 if min(zahl.values()) >= BILD_B * BILD_H // 3 else 1


if __name__ == "__main__":
    art = sys.argv[1]
    if art == "schreiben":
        schreiben(*sys.argv[2:6])
    elif art == "senke":
        sys.exit(senke(*sys.argv[2:6]))
    elif art == "farben":
        sys.exit(farben(sys.argv[2], *(int(v) for v in sys.argv[3:7])))
    else:
        sys.exit("unbekannt: " + art)
