#!/usr/bin/env python3
"""The test's hand on the IMAP server, through Python's imaplib (a second, independent client).
  imap_werkzeug.py PORT USER PASSWORD FOLDER append FILE...   puts messages into FOLDER (made when missing)
  imap_werkzeug.py PORT USER PASSWORD FOLDER neu FILE...      deletes FOLDER, makes it anew (new UIDVALIDITY) and puts FILEs
  imap_werkzeug.py PORT USER PASSWORD FOLDER gesehen          prints how many messages carry \\Seen"""
import imaplib
import ssl
import sys

port, user, pw, folder, cmd, *files = sys.argv[1:]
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
elif cmd == "gesehen":
    m.select(folder, readonly=True)
    typ, data = m.search(None, "SEEN")
    print(len(data[0].split()))
m.logout()
