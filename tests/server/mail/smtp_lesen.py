#!/usr/bin/python3
"""Reads every message of a Maildir with Python's e-mail package (default policy) and prints one
JSON object per message (sorted by Message-ID): defects, headers, recipients, text and HTML part.

Usage: smtp_lesen.py MAILDIR
"""
import email
import email.policy
import email.utils
import json
import mailbox
import sys


def main():
    box = mailbox.Maildir(sys.argv[1], factory=None, create=True)
    aus = []
    for key in box.keys():
        with box.get_file(key) as f:
            roh = f.read()
        m = email.message_from_bytes(roh, policy=email.policy.default)
        defekte = [type(d).__name__ for d in m.defects]
        text = html = None
        teile = []
        for teil in m.walk():
            defekte += [type(d).__name__ for d in teil.defects]
            teile.append(teil.get_content_type())
            if teil.get_content_type() == "text/plain" and text is None:
                text = teil.get_content()
            elif teil.get_content_type() == "text/html" and html is None:
                html = teil.get_content()
        an = email.utils.getaddresses([str(v) for v in m.get_all("To", [])])
        kopf = {k: str(m[k]) if m[k] is not None else None
                for k in ("From", "To", "Subject", "Date", "Message-ID", "In-Reply-To", "References", "Auto-Submitted",
                          "X-MailFrom", "X-RcptTo")}
        aus.append({"defekte": defekte, "kopf": kopf, "an": [[n, a] for n, a in an], "teile": teile,
                    "text": text, "html": html, "datum_ok": email.utils.parsedate_to_datetime(kopf["Date"]) is not None if kopf["Date"] else False,
                    "nur_ascii": all(b < 128 for b in roh)})
    aus.sort(key=lambda x: x["kopf"]["Message-ID"] or "")
    print(json.dumps(aus, ensure_ascii=False))


if __name__ == "__main__":
    main()
