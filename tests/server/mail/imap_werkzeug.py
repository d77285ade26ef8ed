#!/usr/bin/env python3
"""The test's hand on the IMAP server, through Python's imaplib (a second, independent client).
  imap_werkzeug.py PORT USER PASSWORD FOLDER append FILE...   puts messages into FOLDER (made when missing)
  imap_werkzeug.py PORT USER PASSWORD FOLDER neu FILE...      deletes FOLDER, makes it anew (new UIDVALIDITY) and puts FILEs
  imap_werkzeug.py PORT USER PASSWORD FOLDER gesehen          prints how many messages carry \\Seen
  imap_werkzeug.py PORT USER PASSWORD - liste                  prints every folder name as the server lists it
FOLDER is given in UTF-8 and sent in modified UTF-7 (RFC 3501 5.1.3), built here from Python's
UTF-16 codec and Base64, independently of the server's own encoder."""
import base64
import imaplib
import ssl
import sys



def mutf7(name):
    out, run = [], []

    def flush():
        if run:
            b = base64.b64encode("".join(run).encode("utf-16-be")).decode().rstrip("=").replace("/", ",")
            out.append("&" + b + "-")
            run.clear()
    for ch in name:
        if 0x20 <= ord(ch) <= 0x7e:
            flush()
            out.append("&-" if ch == "&" else ch)
        else:
            run.append(ch)
    flush()
    return '"' + "".join(out).replace("\\", "\\\\").replace('"', '\\"') + '"'


port, user, pw, folder, cmd, *files = sys.argv[1:]
folder = mutf7(folder)
ctx = ssl.create_default_context()
ctx.check_hostname = False
ctx.verify_mode = ssl.CERT_NONE  # the test's own certificate
m = imaplib.IMAP4_SSL("127.0.0.1", int(port), ssl_context=ctx)
m.login(user, pw)
if cmd == "neu":
    m.delete(folder)
if cmd in ("append", "neu"):
    m.create(folder)
    for f in files:
        with open(f, "rb") as h:
            typ, _ = m.append(folder, None, None, h.read())
            assert typ == "OK", typ
elif cmd == "liste":
    typ, data = m.list()
    for zeile in data:
        print(zeile.decode("ascii"))
elif cmd == "gesehen":
    m.select(folder, readonly=True)
    typ, data = m.search(None, "SEEN")
    print(len(data[0].split()))
m.logout()
